// Pixel-transfer state (glPixelTransfer, glPixelZoom), the ten pixel maps
// (glPixelMap, glGetPixelMap) and the derived word of transfer operations.
#ifndef VORN_MAIN_PIXEL_H
#define VORN_MAIN_PIXEL_H

#include "main/mtypes.h"

struct gl_dispatch_table;

void _vorn_install_pixel_entry_points(gl_dispatch_table *exec);
void _vorn_init_pixel_state(gl_context *ctx);
// Recomputes ImageTransferOps (the TRANSFER_*_BIT of main/image.h) when
// _NEW_PIXEL is among the bits.
void _vorn_update_pixel_transfer_ops(gl_context *ctx, GLbitfield new_state);

// The map record of a GL_PIXEL_MAP_* enum, or null.
gl_pixelmap *_vorn_get_pixel_map_storage(gl_context *ctx, GLenum map);
// Stores count (1..256) values as the map keeps them; GL_INVALID_ENUM for
// an unknown map.
void _vorn_set_pixel_map_values(gl_context *ctx, GLenum map, GLsizei count, const GLfloat *values);
// Whether count one-component values of type at pointer fit the buffer bound
// to store; GL_INVALID_OPERATION when not.
bool _vorn_check_pixel_map_pbo_access(gl_context *ctx, const gl_pixel_store_state *store, GLsizei count, GLenum type,
                                      const GLvoid *pointer);

// A float truncated toward zero, saturated to the int32 range (NaN gives 0).
GLint _vorn_truncate_to_int(double value);

void _vorn_PixelZoom(GLfloat xfactor, GLfloat yfactor);
void _vorn_PixelTransferf(GLenum pname, GLfloat param);
void _vorn_PixelTransferi(GLenum pname, GLint param);
void _vorn_PixelMapfv(GLenum map, GLsizei mapsize, const GLfloat *values);
void _vorn_PixelMapuiv(GLenum map, GLsizei mapsize, const GLuint *values);
void _vorn_PixelMapusv(GLenum map, GLsizei mapsize, const GLushort *values);
void _vorn_GetPixelMapfv(GLenum map, GLfloat *values);
void _vorn_GetPixelMapuiv(GLenum map, GLuint *values);
void _vorn_GetPixelMapusv(GLenum map, GLushort *values);

#endif
