// What context creation, destruction and the default driver hooks call in
// the other modules: their state initialisers and releasers and the
// functions stored as hook defaults. What a module's own header declares
// comes from that header; the rest is declared here.
#ifndef VORN_MAIN_STATE_MODULES_H
#define VORN_MAIN_STATE_MODULES_H

#include "main/mtypes.h"

#include "glsl/builtin_functions.h"
#include "main/api_arrayelt.h"
#include "main/arrayobj.h"
#include "main/attrib.h"
#include "main/blend.h"
#include "main/bufferobj.h"
#include "main/buffers.h"
#include "main/depth.h"
#include "main/depthstencil.h"
#include "main/dlist.h"
#include "main/extensions.h"
#include "main/fbobject.h"
#include "main/fog.h"
#include "main/framebuffer.h"
#include "main/get.h"
#include "main/hint.h"
#include "main/light.h"
#include "main/lines.h"
#include "main/matrix.h"
#include "main/matrix_math.h"
#include "main/mipmap.h"
#include "main/pixel.h"
#include "main/pixelstore.h"
#include "main/points.h"
#include "main/polygon.h"
#include "main/queryobj.h"
#include "main/renderbuffer.h"
#include "main/scissor.h"
#include "main/shaderobj.h"
#include "main/shared.h"
#include "main/state.h"
#include "main/stencil.h"
#include "main/texcompress_s3tc.h"
#include "main/texformat.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "main/texrender.h"
#include "main/texstate.h"
#include "main/transformfeedback.h"
#include "main/version.h"
#include "main/viewport.h"
#include "program/ir_to_vorn.h"
#include "program/program.h"
#include "raster_setup/ss_context.h"
#include "swrast/swrast.h"
#include "tnl/t_context.h"
#include "tnl/t_vertex.h"
#include "vbo/vbo.h"

// ---- textures ----
void _vorn_default_tex_image_1d(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLint width,
                                GLint border, GLenum format, GLenum type, const GLvoid *pixels,
                                const gl_pixel_store_state *packing, gl_texture_record *tex,
                                gl_tex_image_record *image);
// Width, height and border are GLint here but GLsizei in the sub-image functions, so a hook's
// pointer type has to match its own default exactly; function pointers with different parameter
// types do not convert implicitly.
void _vorn_default_tex_image_2d(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLint width,
                                GLint height, GLint border, GLenum format, GLenum type, const GLvoid *pixels,
                                const gl_pixel_store_state *packing, gl_texture_record *tex,
                                gl_tex_image_record *image);
// The layout of pixels is described by the packing argument, so a caller can pass a layout other
// than the one current in the context. In GL a null pixels pointer with no unpack buffer asks for
// storage with undefined contents.
void _vorn_default_tex_image_3d(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLint width,
                                GLint height, GLint depth, GLint border, GLenum format, GLenum type,
                                const GLvoid *pixels, const gl_pixel_store_state *packing, gl_texture_record *tex,
                                gl_tex_image_record *image);
// The sub-image functions take no internal format or border because the existing image already
// fixes both. Offsets are signed since GL counts border texels below zero: with a border of 1,
// xoffset -1 addresses the left border texel.
void _vorn_default_tex_sub_image_1d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLsizei width,
                                    GLenum format, GLenum type, const GLvoid *pixels,
                                    const gl_pixel_store_state *packing, gl_texture_record *tex,
                                    gl_tex_image_record *image);
void _vorn_default_tex_sub_image_2d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                    GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid *pixels,
                                    const gl_pixel_store_state *packing, gl_texture_record *tex,
                                    gl_tex_image_record *image);
// Each offset and size pair gives a half-open range: zoffset 2 with depth 3 covers slices 2, 3 and
// 4.
void _vorn_default_tex_sub_image_3d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                    GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                                    GLenum type, const GLvoid *pixels, const gl_pixel_store_state *packing,
                                    gl_texture_record *tex, gl_tex_image_record *image);
// Unlike the upload functions, this one has no packing argument, so the layout of pixels can only
// come from the context. pixels is not const here because it is the destination.
void _vorn_default_get_tex_image(gl_context *ctx, GLenum target, GLint level, GLenum format, GLenum type,
                                 GLvoid *pixels, gl_texture_record *tex, gl_tex_image_record *image);
// image_size, the byte count of the data, stands where the uncompressed functions have format,
// type and packing. Compressed blocks have a layout fixed by their format, so there is no
// component type to describe.
void _vorn_default_compressed_tex_image_1d(gl_context *ctx, GLenum target, GLint level, GLint internal_format,
                                           GLsizei width, GLint border, GLsizei image_size, const GLvoid *data,
                                           gl_texture_record *tex, gl_tex_image_record *image);
void _vorn_default_compressed_tex_image_2d(gl_context *ctx, GLenum target, GLint level, GLint internal_format,
                                           GLsizei width, GLsizei height, GLint border, GLsizei image_size,
                                           const GLvoid *data, gl_texture_record *tex, gl_tex_image_record *image);
void _vorn_default_compressed_tex_image_3d(gl_context *ctx, GLenum target, GLint level, GLint internal_format,
                                           GLsizei width, GLsizei height, GLsizei depth, GLint border,
                                           GLsizei image_size, const GLvoid *data, gl_texture_record *tex,
                                           gl_tex_image_record *image);
// format names the compressed format of the incoming data. GL requires it to match the image's own
// format, because blocks are stored as they come and are not converted.
void _vorn_default_compressed_tex_sub_image_1d(gl_context *ctx, GLenum target, GLint level, GLint xoffset,
                                               GLsizei width, GLenum format, GLsizei image_size, const GLvoid *data,
                                               gl_texture_record *tex, gl_tex_image_record *image);
// Block formats restrict the region. S3TC packs 4x4 texels per block, so offsets are multiples of
// 4, and so are sizes except where the region reaches the image edge. A 16x8 region is 4 * 2 = 8
// blocks, which at 8 bytes per DXT1 block makes an image_size of 64.
void _vorn_default_compressed_tex_sub_image_2d(gl_context *ctx, GLenum target, GLint level, GLint xoffset,
                                               GLint yoffset, GLsizei width, GLsizei height, GLenum format,
                                               GLsizei image_size, const GLvoid *data, gl_texture_record *tex,
                                               gl_tex_image_record *image);
void _vorn_default_compressed_tex_sub_image_3d(gl_context *ctx, GLenum target, GLint level, GLint xoffset,
                                               GLint yoffset, GLint zoffset, GLsizei width, GLsizei height,
                                               GLsizei depth, GLenum format, GLsizei image_size, const GLvoid *data,
                                               gl_texture_record *tex, gl_tex_image_record *image);
// No size is passed for img, so the caller must provide room for the whole compressed image of
// that level.
void _vorn_default_get_compressed_tex_image(gl_context *ctx, GLenum target, GLint level, GLvoid *img,
                                            gl_texture_record *tex, gl_tex_image_record *image);

// ---- meta operations ----
void _vorn_meta_copy_tex_image_1d(gl_context *ctx, GLenum target, GLint level, GLenum internal_format, GLint x, GLint y,
                                  GLsizei width, GLint border);
// The copy functions receive no texture or image pointer, so the destination has to be found
// through the context from target and level. x and y locate the source rectangle in the read
// framebuffer.
void _vorn_meta_copy_tex_image_2d(gl_context *ctx, GLenum target, GLint level, GLenum internal_format, GLint x, GLint y,
                                  GLsizei width, GLsizei height, GLint border);
void _vorn_meta_copy_tex_sub_image_1d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint x, GLint y,
                                      GLsizei width);
// The destination offsets come before the source position. All four are GLint, so the compiler
// accepts a call that swaps the pairs.
void _vorn_meta_copy_tex_sub_image_2d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                      GLint x, GLint y, GLsizei width, GLsizei height);
// The source is a flat rectangle that lands in the single slice zoffset, which is why there is a
// width and a height but no depth.
void _vorn_meta_copy_tex_sub_image_3d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                      GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height);
// This path can serve only textures for which _vorn_meta_mipmap_needs_fallback returns false with
// the same target and texture.
void _vorn_meta_generate_mipmap(gl_context *ctx, GLenum target, gl_texture_record *tex);
// True when the meta operation cannot build the texture's mipmaps.
bool _vorn_meta_mipmap_needs_fallback(gl_context *ctx, GLenum target, gl_texture_record *tex);
// This defines the whole table and so names an internal format; the sub-table copy below takes a
// start index instead and leaves the table's format as it is.
void _vorn_meta_copy_color_table(gl_context *ctx, GLenum target, GLenum internal_format, GLint x, GLint y,
                                 GLsizei width);
// The entries written run from start to start + width - 1: start 16 with width 8 covers entries 16
// to 23.
void _vorn_meta_copy_color_sub_table(gl_context *ctx, GLenum target, GLsizei start, GLint x, GLint y, GLsizei width);

// ---- fixed-function state ----
void _vorn_init_evaluator_state(gl_context *ctx);
void _vorn_init_feedback_state(gl_context *ctx);
void _vorn_init_lighting_state(gl_context *ctx);
void _vorn_init_sync_state(gl_context *ctx);
void _vorn_init_rastpos_state(gl_context *ctx);
// Of the five initialisers above, evaluator, lighting and sync state have a matching release
// function in this group. Feedback and raster position state have none here, so memory added to
// either would need a release call of its own.
void _vorn_free_lighting_state(gl_context *ctx);
void _vorn_free_evaluator_state(gl_context *ctx);
// Control-point components of an evaluator map target, 0 for other values.
GLuint _vorn_eval_map_component_count(GLenum target);
void _vorn_free_sync_state(gl_context *ctx);
// This takes the hook table rather than a context, so it can fill a table with no context at hand.
void _vorn_install_sync_driver_defaults(gl_driver_hooks *driver);
void _vorn_update_lighting_derived(gl_context *ctx);
// The changed-state bits arrive as an argument, unlike in _vorn_update_lighting_derived, so the
// caller chooses which changes are taken into account.
void _vorn_update_eye_space_lighting(gl_context *ctx, GLbitfield new_state);
// The 4 in color[4] is not enforced: the parameter is a plain pointer, and the caller must supply
// four floats.
void _vorn_apply_color_material(gl_context *ctx, const GLfloat color[4]);
// Refreshes stale shininess and spot tables (the software pipeline's
// material-change hook).
void _vorn_validate_lighting_tables(gl_context *ctx);
// False when conditional rendering skips the draw.
bool _vorn_check_conditional_render(gl_context *ctx);

// ---- vertex arrays and display lists ----
gl_dispatch_table *_vorn_build_compile_table();
// The result goes into extent, which _vorn_array_extent_max_element turns into a limit without
// needing the array's definition. For example, in a 100-byte buffer with offset 4, stride 16 and
// 12-byte elements, element 5 ends at byte 4 + 80 + 12 = 96 and fits, while element 6 would end at
// 112 and does not.
void _vorn_client_array_extent(const gl_client_array_state *array, gl_client_array_extent *extent);
// This is the writing counterpart of _vorn_client_array_extent, which takes the array as const.
// Keeping them apart lets a limit be computed without changing the array, as
// _vorn_drawn_arrays_max_element promises.
void _vorn_client_array_store_max_element(gl_client_array_state *array, GLuint max_element);
// An element is usable for a draw only if each array it reads can supply it, so limits combine as
// a minimum: arrays limited to 5, 9 and 3 give 3.
void _vorn_array_object_store_max_element(gl_vertex_array_object *obj, GLuint max_element);

// ---- programs ----
GLuint _vorn_program_instruction_count(const gl_program *prog);
// Both secondary colour queries take the common gl_program type, so passing a program of the wrong
// stage still compiles; the caller has to pick the right one.
bool _vorn_program_writes_secondary_color(const gl_program *prog);  // vertex programs
bool _vorn_program_reads_secondary_color(const gl_program *prog);   // fragment programs
bool _vorn_program_has_parameters(const gl_program *prog);
// The union of the state flags of the program's state parameters.
GLbitfield _vorn_program_parameter_state_flags(const gl_program *prog);
bool _vorn_ati_fragment_shader_has_instructions(const ati_fragment_shader_object *shader);

// ---- GLSL shader objects ----
void _vorn_init_shader_state(gl_context *ctx);
void _vorn_free_shader_state(gl_context *ctx);
GLboolean _vorn_ir_compile_shader(gl_context *ctx, gl_shader *shader);
// Whether the program object's last link succeeded.
bool _vorn_shader_program_link_status(const gl_shader_program *prog);
// The linked program of one stage (GL_VERTEX_SHADER, GL_GEOMETRY_SHADER,
// GL_FRAGMENT_SHADER), or null.
gl_program *_vorn_shader_program_stage_program(const gl_shader_program *prog, GLenum stage);

// ---- meta operations' per-context state ----
void _vorn_meta_create_state(gl_context *ctx);
// The meta operations depend on the state made by _vorn_meta_create_state, so none may run on this
// context after this call.
void _vorn_meta_destroy_state(gl_context *ctx);
// Clears the buffers of the mask (attachment-slot bits) by drawing a rectangle.
void _vorn_meta_clear(gl_context *ctx, GLbitfield buffers);

// ---- software vertex pipeline ----
void _tnl_compute_raster_position(gl_context *ctx, const GLfloat v[4]);
GLboolean _tnl_program_string(gl_context *ctx, GLenum target, gl_program *prog);

// ---- software rasterizer ----
void _swrast_clear_buffers(gl_context *ctx, GLbitfield buffers);
void _swrast_Accum(gl_context *ctx, GLenum op, GLfloat value);
// x and y are passed in rather than taken from the raster position, so the caller has to resolve
// the window position first.
void _swrast_draw_pixels(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                         const gl_pixel_store_state *unpack, const GLvoid *pixels);
void _swrast_read_pixels(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                         const gl_pixel_store_state *pack, GLvoid *pixels);
// The size sits between the source and destination positions, so the argument order needs care. In
// GL's pixel copies type selects what is copied, such as GL_COLOR or GL_DEPTH, and is not a
// component type.
void _swrast_CopyPixels(gl_context *ctx, GLint srcx, GLint srcy, GLsizei width, GLsizei height, GLint dstx, GLint dsty,
                        GLenum type);
// The bitmap holds one bit per pixel, with rows padded to the unpack alignment. A row 10 pixels
// wide needs 2 bytes, and GL's default alignment of 4 makes the next row start 4 bytes on.
void _swrast_rasterize_bitmap(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height,
                              const gl_pixel_store_state *unpack, const GLubyte *bitmap);
// Rectangles are given by corners, not sizes, so reversed corners express mirroring: source x 0 to
// 10 onto destination x 10 to 0 flips the image horizontally. Code that computes a width from them
// must expect a negative result.
void _swrast_blit_framebuffer(gl_context *ctx, GLint src_x0, GLint src_y0, GLint src_x1, GLint src_y1, GLint dst_x0,
                              GLint dst_y0, GLint dst_x1, GLint dst_y1, GLbitfield mask, GLenum filter);

#endif
