// Conversion of client pixel spans in both directions: colour, colour
// index, stencil, depth, bitmaps, polygon stipples and whole images, with
// the pixel-transfer operations that belong to each kind of data.
#ifndef VORN_MAIN_PACK_H
#define VORN_MAIN_PACK_H

#include "main/image.h"
#include "main/mtypes.h"

// ---- colour unpacking ----
// Element index within a source pixel of R, G, B, A (-1 when absent) and the
// working slot that receives each packed field c1 .. c4 (-1 for formats
// that take no packed type). False, with an internal problem, for formats
// outside the table.
bool get_component_mapping(GLenum format, GLint *r, GLint *g, GLint *b, GLint *a, GLint *c1, GLint *c2, GLint *c3,
                           GLint *c4);
// Position of R, G, B, A, luminance and intensity within a destination
// pixel; any other format is a caller error.
void get_component_indexes(GLenum format, GLint *r, GLint *g, GLint *b, GLint *a, GLint *l, GLint *i);

GLuint _vorn_half_to_uint_rounded(GLhalf h);

// Any colour format/type into working RGBA; false (with an internal
// problem, nothing filled) for a format or type outside the tables.
bool _vorn_read_float_rgba_components(GLuint n, GLfloat rgba[][4], GLenum src_format, GLenum src_type,
                                      const GLvoid *src, bool swap_bytes);
bool _vorn_read_uint_rgba_components(GLuint n, GLuint rgba[][4], GLenum src_format, GLenum src_type, const GLvoid *src,
                                     bool swap_bytes);

void _vorn_unpack_color_span_float(gl_context *ctx, GLuint n, GLenum dst_format, GLfloat dest[], GLenum src_format,
                                   GLenum src_type, const GLvoid *source, const gl_pixel_store_state *unpack,
                                   GLbitfield transfer_ops);
void _vorn_unpack_color_span_chan(gl_context *ctx, GLuint n, GLenum dst_format, GLubyte dest[], GLenum src_format,
                                  GLenum src_type, const GLvoid *source, const gl_pixel_store_state *unpack,
                                  GLbitfield transfer_ops);
void _vorn_unpack_color_span_uint(gl_context *ctx, GLuint n, GLenum dst_format, GLuint dest[], GLenum src_format,
                                  GLenum src_type, const GLvoid *source, const gl_pixel_store_state *unpack);
void _vorn_unpack_dudv_span_byte(gl_context *ctx, GLuint n, GLenum dst_format, GLbyte dest[], GLenum src_format,
                                 GLenum src_type, const GLvoid *source, const gl_pixel_store_state *unpack,
                                 GLbitfield transfer_ops);

// ---- colour packing ----
// rgba is changed in place by the transfer operations and clamps.
void _vorn_pack_rgba_span_float(gl_context *ctx, GLuint n, GLfloat rgba[][4], GLenum dst_format, GLenum dst_type,
                                GLvoid *dest, const gl_pixel_store_state *pack, GLbitfield transfer_ops);

// ---- index, stencil, depth, bitmap and image unpacking ----
void extract_uint_indexes(GLuint n, GLuint indexes[], GLenum src_format, GLenum src_type, const GLvoid *src,
                          const gl_pixel_store_state *unpack);
void _vorn_unpack_index_span(gl_context *ctx, GLuint n, GLenum dst_type, GLvoid *dest, GLenum src_type,
                             const GLvoid *source, const gl_pixel_store_state *unpack, GLbitfield transfer_ops);
void _vorn_unpack_stencil_span(gl_context *ctx, GLuint n, GLenum dst_type, GLvoid *dest, GLenum src_type,
                               const GLvoid *source, const gl_pixel_store_state *unpack, GLbitfield transfer_ops);
void _vorn_unpack_depth_span(gl_context *ctx, GLuint n, GLenum dst_type, GLvoid *dest, GLuint depth_max,
                             GLenum src_type, const GLvoid *source, const gl_pixel_store_state *unpack);
// Tightly packed, most-significant-bit-first rows, released with free.
GLubyte *_vorn_unpack_bitmap_rows(GLsizei width, GLsizei height, const GLubyte *pixels,
                                  const gl_pixel_store_state *unpack);
void _vorn_unpack_polygon_stipple_image(const GLubyte *pattern, GLuint dest[32], const gl_pixel_store_state *unpack);
// A tightly packed copy in the machine's byte order, released with free.
GLvoid *_vorn_unpack_image(GLuint dimensions, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                           const GLvoid *pixels, const gl_pixel_store_state *unpack);

// ---- index, stencil, depth and bitmap packing ----
void _vorn_pack_index_span(gl_context *ctx, GLuint n, GLenum dst_type, GLvoid *dest, const GLuint *source,
                           const gl_pixel_store_state *pack, GLbitfield transfer_ops);
void _vorn_pack_stencil_row(gl_context *ctx, GLuint n, GLenum dst_type, GLvoid *dest, const GLubyte *source,
                            const gl_pixel_store_state *pack);
void _vorn_pack_depth_span(gl_context *ctx, GLuint n, GLvoid *dest, GLenum dst_type, const GLfloat *depth_span,
                           const gl_pixel_store_state *pack);
void _vorn_pack_depth_stencil_row(gl_context *ctx, GLuint n, GLuint *dest, const GLfloat *depth_vals,
                                  const GLubyte *stencil_vals, const gl_pixel_store_state *pack);
void _vorn_pack_bitmap_rows(GLsizei width, GLsizei height, const GLubyte *source, GLubyte *dest,
                            const gl_pixel_store_state *pack);
void _vorn_pack_polygon_stipple_image(const GLuint pattern[32], GLubyte *dest, const gl_pixel_store_state *pack);

#endif
