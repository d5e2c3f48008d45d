// Polygon rasterisation state: culling, winding, fill modes, offset and the
// 32x32 stipple pattern.
#ifndef VORN_MAIN_POLYGON_H
#define VORN_MAIN_POLYGON_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;

// TriangleCaps (RasterFeatures) bit: a polygon mode is not GL_FILL.
constexpr unsigned RASTER_TRI_UNFILLED = 0x10;

void _vorn_init_polygon_state(gl_context *ctx);
// Unpacks a client pattern (through the unpack buffer when one is bound)
// into PolygonStipple; a refused pattern leaves it unchanged.
void _vorn_unpack_polygon_stipple_pattern(gl_context *ctx, const GLubyte *pattern);

void _vorn_CullFace(GLenum mode);
void _vorn_FrontFace(GLenum mode);
void _vorn_PolygonMode(GLenum face, GLenum mode);
void _vorn_PolygonOffset(GLfloat factor, GLfloat units);
void _vorn_PolygonOffsetEXT(GLfloat factor, GLfloat bias);
void _vorn_PolygonStipple(const GLubyte *pattern);
void _vorn_GetPolygonStipple(GLubyte *dest);

#endif
