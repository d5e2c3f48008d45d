// Pixel-transfer arithmetic on one span, in place: scale and bias, colour
// and index maps, index shift and offset, stencil and depth adjustments.
// They read the context's Pixel group and PixelMaps and change nothing else.
#ifndef VORN_MAIN_PIXELTRANSFER_H
#define VORN_MAIN_PIXELTRANSFER_H

#include "main/mtypes.h"

// The AND mask that keeps an index inside a map (size - 1); a map whose
// size was never set counts as one entry.
GLuint _vorn_pixel_map_index_mask(const gl_pixelmap *map);

void _vorn_rgba_span_scale_bias(GLuint n, GLfloat rgba[][4], GLfloat r_scale, GLfloat g_scale, GLfloat b_scale,
                                GLfloat a_scale, GLfloat r_bias, GLfloat g_bias, GLfloat b_bias, GLfloat a_bias);
void _vorn_rgba_span_through_pixel_maps(const gl_context *ctx, GLuint n, GLfloat rgba[][4]);
// Scale and bias (0x1), then colour maps (0x4), then clamp to [0, 1] (0x800).
void _vorn_rgba_span_transfer_ops(const gl_context *ctx, GLbitfield transfer_ops, GLuint n, GLfloat rgba[][4]);
void _vorn_map_index_to_rgba_float(const gl_context *ctx, GLuint n, const GLuint index[], GLfloat rgba[][4]);

// The same look-up in the maps' 8-bit copies.
void _vorn_map_index8_to_rgba8(const gl_context *ctx, GLuint n, const GLubyte index[], GLubyte rgba[][4]);

void _vorn_index_span_shift_offset(const gl_context *ctx, GLuint n, GLuint indexes[]);
// Shift and offset (0x2), then the I_TO_I map (0x4).
void _vorn_index_span_transfer_ops(const gl_context *ctx, GLbitfield transfer_ops, GLuint n, GLuint indexes[]);
void _vorn_stencil_span_transfer_ops(const gl_context *ctx, GLuint n, GLubyte stencil[]);
void _vorn_depth_span_scale_bias(const gl_context *ctx, GLuint n, GLfloat depth[]);
// 32-bit depths scaled and biased in double precision, saturated.
void _vorn_depth_uint_span_scale_bias(const gl_context *ctx, GLuint n, GLuint depth[]);

// Colour-table look-up: each channel the table's base format covers is
// replaced by the entry its value selects.
void _vorn_lookup_rgba_float(const gl_color_table_record *table, GLuint n, GLfloat rgba[][4]);
// The same on 8-bit channels with the table's byte entries.
void _vorn_lookup_rgba_chan(const gl_color_table_record *table, GLuint n, GLubyte rgba[][4]);

#endif
