// The software rasterizer: its per-context record, lazy validation of the
// state it derives, and spans written through the per-fragment pipeline.
#ifndef VORN_SWRAST_SWRAST_H
#define VORN_SWRAST_SWRAST_H

#include <cstdint>

#include "main/mtypes.h"
#include "program/prog_execute.h"
#include "program/program.h"

constexpr uint32_t SW_MAX_SPAN = 16384;
constexpr uint32_t SW_FIXED_SHIFT = 11;

// A vertex as the set-up layer packs it for the rasterizer (488 bytes):
// the fragment attributes (window position first, w = 1 / clip w), the
// primary colour as bytes, and the point size.
struct sw_setup_vertex {
  float attrib[FRAG_ATTRIB_MAX][4];
  GLubyte color[4];
  float point_size;
};
static_assert(sizeof(sw_setup_vertex) == 488);

// raster_ops bits.
constexpr uint32_t RASTER_ALPHA = 0x1;
constexpr uint32_t RASTER_BLEND = 0x2;
constexpr uint32_t RASTER_DEPTH = 0x4;
constexpr uint32_t RASTER_FOG = 0x8;
constexpr uint32_t RASTER_LOGICOP = 0x10;
constexpr uint32_t RASTER_CLIP = 0x20;
constexpr uint32_t RASTER_STENCIL = 0x40;
constexpr uint32_t RASTER_COLORMASK = 0x80;
constexpr uint32_t RASTER_MULTIBUF = 0x400;
constexpr uint32_t RASTER_OCCLUSION = 0x800;
constexpr uint32_t RASTER_TEXTURE = 0x1000;
constexpr uint32_t RASTER_FRAGPROG = 0x2000;
constexpr uint32_t RASTER_ATIFS = 0x4000;

// interp_flags and array_flags bits.
constexpr uint32_t SW_RGBA = 0x1;
constexpr uint32_t SW_Z = 0x2;
constexpr uint32_t SW_FLAT = 0x4;
constexpr uint32_t SW_XY = 0x8;
constexpr uint32_t SW_MASK = 0x10;
constexpr uint32_t SW_LAMBDA = 0x20;
constexpr uint32_t SW_COVERAGE = 0x40;
// The interpolated depth leaves the depth range (a polygon offset moved the
// plane): z is signed and each fragment's is clamped to the range.
constexpr uint32_t SW_Z_CLAMP = 0x80;

// Whether a primitive with these window depths needs its fragments' depths
// clamped. Buffers of more than 24 bits keep unsigned depths.
inline bool sw_depth_leaves_range(const gl_framebuffer_record *fb, float zmin, float zmax) {
  return fb->Visual.depthBits <= 24 && !(zmin >= 0.0f && zmax <= fb->DepthMaxFloat);
}

struct sw_span_arrays {
  float attribs[FRAG_ATTRIB_MAX][SW_MAX_SPAN][4];
  GLubyte live[SW_MAX_SPAN];
  GLenum color_type;
  GLubyte color8[SW_MAX_SPAN][4];
  GLushort color16[SW_MAX_SPAN][4];
  void *color;
  GLint xs[SW_MAX_SPAN];
  GLint ys[SW_MAX_SPAN];
  GLuint zs[SW_MAX_SPAN];
  GLuint spare32[SW_MAX_SPAN];
  float lod[MAX_TEXTURE_COORD_UNITS][SW_MAX_SPAN];
  float coverage[SW_MAX_SPAN];
};

struct sw_span {
  GLint x, y;
  GLuint end;
  GLuint left_skip;
  GLubyte all_live;
  GLenum prim;
  GLuint back_facing;
  GLuint interp_flags;
  float attr_start[FRAG_ATTRIB_MAX][4];
  float attr_dx[FRAG_ATTRIB_MAX][4];
  float attr_dy[FRAG_ATTRIB_MAX][4];
  GLint fx_red, fx_red_step, fx_green, fx_green_step, fx_blue, fx_blue_step, fx_alpha, fx_alpha_step;
  GLint fx_index, fx_index_step, fx_z, fx_z_step;
  GLint fx_tex[2];
  GLint fx_tex_step[2];
  GLuint array_flags;
  GLuint array_attribs;
  sw_span_arrays *arrays;
};

using sw_point_func = void (*)(gl_context *ctx, const sw_setup_vertex *v);
using sw_line_func = void (*)(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1);
using sw_triangle_func = void (*)(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                  const sw_setup_vertex *v2);
using sw_blend_func = void (*)(gl_context *ctx, GLuint n, const GLubyte live[], void *src, const void *dst,
                               GLenum channel_type);
using sw_sample_func = void (*)(gl_context *ctx, const gl_texture_record *tex, GLuint n, const float texcoords[][4],
                                const float lambda[], float rgba[][4]);
using sw_state_func = void (*)(gl_context *ctx, GLbitfield new_state);
using sw_hook_func = void (*)(gl_context *ctx);
using sw_map_images_func = void (*)(gl_context *ctx, gl_texture_record *tex, GLuint face, GLuint level);

struct sw_rasterizer_context {
  sw_hook_func span_begin_hook, span_end_hook;
  GLubyte vertex_fog_ok, pixel_fog_ok;
  GLuint raster_ops;
  float facing_sign;
  float cull_sign;
  GLubyte fog_per_fragment;
  GLubyte combine_reads_primary;
  GLubyte fog_on;
  GLubyte shade_late;
  GLenum fog_mode;
  GLuint live_attribs[FRAG_ATTRIB_MAX];
  GLuint live_attrib_mask;
  GLuint live_attrib_count;
  GLenum attrib_shading[FRAG_ATTRIB_MAX];
  GLubyte _IntegerAccumMode;
  float _IntegerAccumScaler;
  GLuint stipple_count;
  GLuint prim_facing;
  GLuint dirty_bits;
  GLuint dirty_calls;
  GLenum current_prim;
  GLubyte add_specular_per_primitive;
  sw_state_func on_state_change;
  GLuint point_dirty_mask, line_dirty_mask, tri_dirty_mask;
  sw_hook_func pick_point, pick_line, pick_triangle;
  sw_point_func draw_point_fn;
  sw_line_func draw_line_fn;
  sw_triangle_func draw_triangle_fn;
  sw_point_func plain_point_fn;
  sw_line_func plain_line_fn;
  sw_triangle_func plain_triangle_fn;
  sw_span_arrays *span_arrays;
  sw_span_arrays *zoom_arrays;
  sw_span point_batch;
  sw_blend_func blend_fn;
  sw_sample_func sample_fn[16];
  float *texel_scratch;
  sw_map_images_func map_texture_images_hook;
  prog_exec_machine program_machine;  // reused by every fragment-program span
  prog_batch_machine *program_batch;  // made on first use
  // The right and upper neighbours of a fragment whose program takes
  // derivatives of computed values, and their inputs.
  prog_exec_machine neighbour_machines[2];
  float neighbour_inputs[2][FRAG_ATTRIB_MAX][4];
  bool reference_samplers;  // test-only: texel by texel through the fetch hooks, no fast paths
  bool portable_kernels;    // test-only: no kernel chosen by the processor's features
};

inline sw_rasterizer_context *swrast_context(gl_context *ctx) { return ctx->swrast_context; }

// Context, invalidation and validation.
bool _swrast_create_context(gl_context *ctx);
void _swrast_destroy_context(gl_context *ctx);
sw_rasterizer_context *_swrast_get_context(gl_context *ctx);
void _swrast_invalidate(gl_context *ctx, GLbitfield new_state);
void _swrast_collect_new_state(gl_context *ctx, GLbitfield new_state);
void _swrast_ignore_state_change(gl_context *ctx, GLbitfield new_state);
void _swrast_refresh_derived_state(gl_context *ctx);
void _swrast_choose_unit_samplers(gl_context *ctx);
void _swrast_draw_point(gl_context *ctx, const sw_setup_vertex *v);
void _swrast_draw_line(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1);
void _swrast_draw_triangle(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                           const sw_setup_vertex *v2);
void _swrast_draw_quad(gl_context *ctx, const sw_setup_vertex *q0, const sw_setup_vertex *q1, const sw_setup_vertex *q2,
                       const sw_setup_vertex *q3);
void _swrast_reset_stipple_counter(gl_context *ctx);
void _swrast_set_point_line_facing(gl_context *ctx, GLuint facing);
void _swrast_set_vertex_fog_allowed(gl_context *ctx, bool allowed);
void _swrast_set_pixel_fog_allowed(gl_context *ctx, bool allowed);
void _swrast_set_primitive(gl_context *ctx, GLenum prim);
// Starts a software draw of any kind: its programs get a fresh loop guard,
// then the driver's span start runs.
void _swrast_span_begin(gl_context *ctx);
void _swrast_render_begin(gl_context *ctx);
void _swrast_render_end(gl_context *ctx);
void _swrast_flush_point_span(gl_context *ctx);
void _swrast_validate_then_point(gl_context *ctx, const sw_setup_vertex *v);
void _swrast_validate_then_line(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1);
void _swrast_validate_then_triangle(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                    const sw_setup_vertex *v2);
void _swrast_validate_then_blend(gl_context *ctx, GLuint n, const GLubyte live[], void *src, const void *dst,
                                 GLenum channel_type);

// Choosers and wrappers of the point, line, triangle, blend and texture
// stages.
void _swrast_pick_point_func(gl_context *ctx);
void _swrast_pick_line_func(gl_context *ctx);
void _swrast_pick_triangle_func(gl_context *ctx);
void _swrast_pick_blend_func(gl_context *ctx, GLenum channel_type);
sw_sample_func _swrast_choose_texture_sample_func(gl_context *ctx, const gl_texture_record *tex);
void _swrast_point_add_specular(gl_context *ctx, const sw_setup_vertex *v);
void _swrast_line_add_specular(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1);
void _swrast_tri_add_specular(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                              const sw_setup_vertex *v2);

// Triangles (s_triangle): the instances the triangle chooser picks from.
// V2 is the provoking vertex.
void _swrast_tri_flat_rgba(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                           const sw_setup_vertex *v2);
void _swrast_tri_smooth_rgba(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                             const sw_setup_vertex *v2);
void _swrast_tri_general(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                         const sw_setup_vertex *v2);
void _swrast_tri_occlusion_count(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                 const sw_setup_vertex *v2);
void _swrast_tri_culled(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                        const sw_setup_vertex *v2);
bool _swrast_triangle_is_culled(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                const sw_setup_vertex *v2);
// Feedback and selection (s_feedback): primitives reported to the render
// mode's buffer instead of drawn; anti-aliased and textured fast-path
// triangles.
void _swrast_emit_feedback_vertex(gl_context *ctx, const sw_setup_vertex *pos, const sw_setup_vertex *color);
void _swrast_point_feedback_mode(gl_context *ctx, const sw_setup_vertex *v);
void _swrast_line_feedback_mode(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1);
void _swrast_point_select_mode(gl_context *ctx, const sw_setup_vertex *v);
void _swrast_line_select_mode(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1);
void _swrast_triangle_feedback_mode(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                    const sw_setup_vertex *v2);
void _swrast_triangle_select_mode(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                  const sw_setup_vertex *v2);
void _swrast_pick_aa_triangle_func(gl_context *ctx);
void persp_textured_triangle(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                             const sw_setup_vertex *v2);
void affine_texture_triangle(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                             const sw_setup_vertex *v2);
void _swrast_tri_textured_nearest_rgb(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                      const sw_setup_vertex *v2);
void _swrast_tri_textured_nearest_rgb_zless(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                            const sw_setup_vertex *v2);

// Points (s_points): the functions the point chooser picks from.
void _swrast_point_pixel(gl_context *ctx, const sw_setup_vertex *v);
void large_point(gl_context *ctx, const sw_setup_vertex *v);
void _swrast_point_smooth(gl_context *ctx, const sw_setup_vertex *v);
void _swrast_point_sprite(gl_context *ctx, const sw_setup_vertex *v);
// Lines (s_lines, s_aaline): V1 is the provoking vertex.
void _swrast_line_simple(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1);
void _swrast_line_rgba(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1);
void _swrast_line_general(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1);
// A wide line's width in pixels: the width clamped to the aliased range,
// rounded, at least 1. The line is walked moved by (width - 1) / 2 down
// (left for a y-major one) and each fragment repeated up (right).
int32_t _swrast_line_drawn_width(const gl_context *ctx);
void _swrast_line_wide(gl_context *ctx, sw_span *span, bool x_major, int32_t width);
void _swrast_pick_aa_line_func(gl_context *ctx);
void _swrast_aa_line_rgba(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1);
void _swrast_aa_line_general(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1);
// Anti-aliased triangles (s_aatriangle).
void _swrast_aa_tri_rgba(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                         const sw_setup_vertex *v2);
void _swrast_aa_tri_general(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                            const sw_setup_vertex *v2);
// Points and lines in feedback and selection.
void _swrast_point_feedback_mode(gl_context *ctx, const sw_setup_vertex *v);
void _swrast_point_select_mode(gl_context *ctx, const sw_setup_vertex *v);
void _swrast_line_feedback_mode(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1);
void _swrast_line_select_mode(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1);

// Spans.
void _swrast_run_span_pipeline(gl_context *ctx, sw_span *span);
void _swrast_span_convert_colors(sw_span *span, GLenum channel_type, GLuint output);
void _swrast_read_scattered_values(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, const GLint xs[],
                                   const GLint ys[], void *values, GLuint element_size);
void _swrast_read_clipped_row(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, void *values,
                              GLuint element_size);
void _swrast_write_clipped_row(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y,
                               const void *values, GLuint element_size);
void _swrast_read_rgba_row(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y,
                           GLenum channel_type, void *values);
// Bytes of one RGBA element of the channel type.
GLuint _swrast_color_element_size(GLenum channel_type);

// Span interpolation, shading and spans from the raster position.
void _swrast_init_span_from_state(gl_context *ctx, sw_span *span);
void _swrast_interpolate_attribs_persp(gl_context *ctx, sw_span *span, GLbitfield attr_mask);
// One attribute, whether live or not.
void _swrast_interpolate_attrib_persp(sw_span *span, GLuint attr);
void _swrast_fill_z_array(gl_context *ctx, sw_span *span);
void interpolate_int_colors(gl_context *ctx, sw_span *span);
void _swrast_shade_span(gl_context *ctx, sw_span *span);
float _swrast_compute_lod(float dsdx, float dsdy, float dtdx, float dtdy, float dqdx, float dqdy, float width_scale,
                          float height_scale, float s, float t, float q, float inv_q);
// Shading steps of the texture environment and of fragment programs.
void _swrast_texture_env_span(gl_context *ctx, sw_span *span);
void _swrast_run_fragment_program_span(gl_context *ctx, sw_span *span);
// Texture look-ups of the program interpreter; a unit without a texture or
// sampler gives (0, 0, 0, 1).
void _swrast_program_texel_at_lod(gl_context *ctx, const float coord[4], float lod, unsigned unit, float color[4]);
void _swrast_program_texel_with_derivs(gl_context *ctx, const float coord[4], const float ddx[4], const float ddy[4],
                                       float lod_bias, unsigned unit, float color[4]);
// A texture object's packed component swizzle (selectors R, G, B, A, 0, 1).
void _swrast_apply_texture_swizzle(const float src[4], float dst[4], GLuint swizzle);
void _swrast_run_ati_fragment_shader_span(gl_context *ctx, sw_span *span);
// The ATI shader's coordinate swizzle, and its destination scale, clamp and
// write mask (the alpha part writes alpha only).
void _swrast_ati_apply_swizzle(const float coords[4], GLenum swizzle, float out[4]);
void _swrast_ati_apply_dst_mod(bool alpha_part, GLuint mod, GLuint mask, const float value[4], float dst[4]);

// Depth buffer.
GLuint _swrast_depth_test_span(gl_context *ctx, sw_span *span);
GLuint _swrast_span_depth_test(gl_context *ctx, sw_span *span);
bool _swrast_span_depth_bounds(gl_context *ctx, sw_span *span);
void _swrast_clamp_span_depths(gl_context *ctx, sw_span *span);
void _swrast_clear_depth_buffer(gl_context *ctx, gl_renderbuffer_record *rb);
void _swrast_fetch_depth_row_float(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y,
                                   float values[]);
void _swrast_fetch_depth_row_uint(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y,
                                  GLuint values[]);

// Stencil buffer.
bool _swrast_stencil_and_depth_span(gl_context *ctx, sw_span *span);
bool _swrast_span_stencil_test(gl_context *ctx, sw_span *span, GLuint face);
void _swrast_fetch_stencil_row(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y,
                               GLubyte values[]);
void _swrast_put_stencil_row_masked(gl_context *ctx, GLuint count, GLint x, GLint y, const GLubyte values[]);
void _swrast_stencil_clear(gl_context *ctx, gl_renderbuffer_record *rb);

// Alpha test, blending, logic op and colour mask.
bool _swrast_alpha_test(gl_context *ctx, sw_span *span);
void _swrast_apply_blend_to_span(gl_context *ctx, gl_renderbuffer_record *rb, sw_span *span);
void _swrast_apply_logicop_to_span(gl_context *ctx, gl_renderbuffer_record *rb, sw_span *span);
void _swrast_apply_color_mask(gl_context *ctx, gl_renderbuffer_record *rb, sw_span *span, GLuint buffer);
void _swrast_blend_replace(gl_context *ctx, GLuint n, const GLubyte live[], void *src, const void *dst,
                           GLenum channel_type);
void _swrast_blend_noop(gl_context *ctx, GLuint n, const GLubyte live[], void *src, const void *dst,
                        GLenum channel_type);
void _swrast_blend_src_alpha_ubyte(gl_context *ctx, GLuint n, const GLubyte live[], void *src, const void *dst,
                                   GLenum channel_type);
void _swrast_blend_src_alpha_ushort(gl_context *ctx, GLuint n, const GLubyte live[], void *src, const void *dst,
                                    GLenum channel_type);
void _swrast_blend_src_alpha_float(gl_context *ctx, GLuint n, const GLubyte live[], void *src, const void *dst,
                                   GLenum channel_type);
void _swrast_blend_add(gl_context *ctx, GLuint n, const GLubyte live[], void *src, const void *dst,
                       GLenum channel_type);
void _swrast_blend_min(gl_context *ctx, GLuint n, const GLubyte live[], void *src, const void *dst,
                       GLenum channel_type);
void _swrast_blend_max(gl_context *ctx, GLuint n, const GLubyte live[], void *src, const void *dst,
                       GLenum channel_type);
void _swrast_blend_modulate(gl_context *ctx, GLuint n, const GLubyte live[], void *src, const void *dst,
                            GLenum channel_type);
void blend_general(gl_context *ctx, GLuint n, const GLubyte live[], void *src, const void *dst, GLenum channel_type);
void blend_general_float(gl_context *ctx, GLuint n, const GLubyte live[], float rgba[][4], const float dest[][4]);

// Fog.
void _swrast_fog_rgba_span(gl_context *ctx, sw_span *span);
float _swrast_z_to_fogfactor(gl_context *ctx, float z);

// Clear, bitmap and the accumulation buffer.
void _swrast_clear_color_rb_masked(gl_context *ctx, gl_renderbuffer_record *rb, GLuint buffer);
void _swrast_clear_accum_buffer(gl_context *ctx, gl_renderbuffer_record *rb);

// Pixel zoom (s_zoom): rows of an image drawn at (img_x, img_y), replicated
// by the zoom factors. The colour writers take the unzoomed row's colours in
// the span's colour type, four or three channels per pixel.
void *_swrast_span_color_array(sw_span_arrays *a, GLenum type);
// A GL_BITMAP span at the raster position's state, for image rows.
sw_span _swrast_pixel_span(gl_context *ctx, GLuint array_flags);
bool _swrast_pixel_zoom_on(const gl_context *ctx);
bool _swrast_depth_scale_or_bias(const gl_context *ctx);
bool _swrast_zoom_bounds(gl_context *ctx, GLint img_x, GLint img_y, GLint span_x, GLint span_y, GLint width, GLint *x0,
                         GLint *x1, GLint *y0, GLint *y1);
GLint _swrast_zoom_source_x(GLint img_x, GLint zoomed_x, float zoom_x);
void _swrast_zoom_rgba_row(gl_context *ctx, GLint img_x, GLint img_y, const sw_span *span, const void *rgba);
void _swrast_zoom_rgb_row(gl_context *ctx, GLint img_x, GLint img_y, const sw_span *span, const void *rgb);
void _swrast_zoom_depth_row(gl_context *ctx, GLint img_x, GLint img_y, const sw_span *span);
void _swrast_zoom_stencil_row(gl_context *ctx, GLint img_x, GLint img_y, GLint width, GLint span_x, GLint span_y,
                              const GLubyte stencil[]);
void _swrast_zoom_z_row(gl_context *ctx, GLint img_x, GLint img_y, GLint width, GLint span_x, GLint span_y,
                        const void *z);

// glCopyPixels: whether the destination rows could overwrite source rows
// not yet read.
bool _swrast_copy_rects_overlap(GLint srcx, GLint srcy, GLint dstx, GLint dsty, GLint width, GLint height, float zoom_x,
                                float zoom_y);

// The destination colours of a span's fragments, in the span's colour type.
void *_swrast_read_dest_colors(gl_context *ctx, gl_renderbuffer_record *rb, sw_span *span);

#endif
