// What context creation, destruction and the default driver hooks call in
// the other modules: their state initialisers and releasers and the
// functions stored as hook defaults. A module's own header may declare the
// same functions again.
#ifndef VORN_MAIN_STATE_MODULES_H
#define VORN_MAIN_STATE_MODULES_H

#include "main/mtypes.h"
#include "main/buffers.h"
#include "program/program.h"

// ---- shared objects ----
gl_shared_objects *_vorn_alloc_shared_state(gl_context *ctx);
void _vorn_release_shared_state(gl_context *ctx, gl_shared_objects *shared);

// ---- extensions and version ----
#include "main/extensions.h"
#include "main/version.h"

// ---- derived-state validation ----
#include "main/state.h"

// ---- glGet and glGetString ----
#include "main/get.h"

// ---- texture format choice and compressed formats ----
// The compressed internal formats the context supports (written to formats
// unless it is null); all adds the formats that are only for rendering.
GLuint _vorn_list_compressed_formats(gl_context *ctx, GLenum *formats, bool all);

// ---- attribute stacks ----
void _vorn_init_attrib_stacks(gl_context *ctx);
void _vorn_free_attrib_stacks(gl_context *ctx);

// ---- buffer objects ----
void _vorn_init_buffer_bindings(gl_context *ctx);
void _vorn_release_buffer_bindings(gl_context *ctx);
void _vorn_set_buffer_object_ref(gl_context *ctx, gl_buffer_record **ptr, gl_buffer_record *obj);
void _vorn_install_buffer_object_hooks(gl_driver_hooks *driver);
void _vorn_unbind_classic_buffer_targets(gl_context *ctx);

// ---- framebuffer and renderbuffer objects ----
void _vorn_init_fbobject_dummies(gl_context *ctx);
extern gl_framebuffer_record _vorn_dummy_framebuffer_object;
gl_framebuffer_record *_vorn_create_framebuffer(const gl_visual_config *visual);
void _vorn_initialize_window_framebuffer(gl_framebuffer_record *fb, const gl_visual_config *visual);
void _vorn_reference_framebuffer(gl_framebuffer_record **ptr, gl_framebuffer_record *fb);
void _vorn_delete_framebuffer_record(gl_framebuffer_record *fb);
void _vorn_resizebuffers(gl_context *ctx);
void _vorn_resize_framebuffer(gl_context *ctx, gl_framebuffer_record *fb, GLuint width, GLuint height);
gl_framebuffer_record *_vorn_new_framebuffer(gl_context *ctx, GLuint name);
gl_renderbuffer_record *_vorn_default_new_renderbuffer(gl_context *ctx, GLuint name);
GLenum _vorn_renderbuffer_base_format(gl_context *ctx, GLenum internal_format);
void _vorn_test_framebuffer_completeness(gl_context *ctx, gl_framebuffer_record *fb);
gl_renderbuffer_record *_vorn_new_z24_wrapper_renderbuffer(gl_context *ctx, gl_renderbuffer_record *dsrb);
gl_renderbuffer_record *_vorn_new_s8_wrapper_renderbuffer(gl_context *ctx, gl_renderbuffer_record *dsrb);
GLuint _vorn_texture_name(const gl_texture_record *tex);
void _vorn_framebuffer_renderbuffer(gl_context *ctx, gl_framebuffer_record *fb, GLenum attachment,
                                    gl_renderbuffer_record *rb);
void _vorn_default_render_texture(gl_context *ctx, gl_framebuffer_record *fb, gl_fb_attachment_slot *att);
void _vorn_default_finish_render_texture(gl_context *ctx, gl_fb_attachment_slot *att);
// Detaches a texture or renderbuffer from a framebuffer slot.
void _vorn_remove_attachment(gl_context *ctx, gl_fb_attachment_slot *slot);

// ---- transform feedback ----
void _vorn_init_xfb_state(gl_context *ctx);
void _vorn_free_xfb_state(gl_context *ctx);
void _vorn_install_xfb_hooks(gl_driver_hooks *driver);

// ---- textures ----
void _vorn_reference_texobj(gl_texture_record **ptr, gl_texture_record *tex);
void _vorn_init_dxtn_library(gl_context *ctx);
GLuint _vorn_choose_tex_format(gl_context *ctx, GLint internal_format, GLenum format, GLenum type);
void _vorn_default_tex_image_1d(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLint width,
                                GLint border, GLenum format, GLenum type, const GLvoid *pixels,
                                const gl_pixel_store_state *packing, gl_texture_record *tex,
                                gl_tex_image_record *image);
void _vorn_default_tex_image_2d(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLint width,
                                GLint height, GLint border, GLenum format, GLenum type, const GLvoid *pixels,
                                const gl_pixel_store_state *packing, gl_texture_record *tex,
                                gl_tex_image_record *image);
void _vorn_default_tex_image_3d(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLint width,
                                GLint height, GLint depth, GLint border, GLenum format, GLenum type,
                                const GLvoid *pixels, const gl_pixel_store_state *packing, gl_texture_record *tex,
                                gl_tex_image_record *image);
void _vorn_default_tex_sub_image_1d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLsizei width,
                                    GLenum format, GLenum type, const GLvoid *pixels,
                                    const gl_pixel_store_state *packing, gl_texture_record *tex,
                                    gl_tex_image_record *image);
void _vorn_default_tex_sub_image_2d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                    GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid *pixels,
                                    const gl_pixel_store_state *packing, gl_texture_record *tex,
                                    gl_tex_image_record *image);
void _vorn_default_tex_sub_image_3d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                    GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                                    GLenum type, const GLvoid *pixels, const gl_pixel_store_state *packing,
                                    gl_texture_record *tex, gl_tex_image_record *image);
void _vorn_default_get_tex_image(gl_context *ctx, GLenum target, GLint level, GLenum format, GLenum type,
                                 GLvoid *pixels, gl_texture_record *tex, gl_tex_image_record *image);
GLboolean _vorn_test_proxy_teximage(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLenum format,
                                    GLenum type, GLint width, GLint height, GLint depth, GLint border);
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
void _vorn_default_compressed_tex_sub_image_1d(gl_context *ctx, GLenum target, GLint level, GLint xoffset,
                                               GLsizei width, GLenum format, GLsizei image_size, const GLvoid *data,
                                               gl_texture_record *tex, gl_tex_image_record *image);
void _vorn_default_compressed_tex_sub_image_2d(gl_context *ctx, GLenum target, GLint level, GLint xoffset,
                                               GLint yoffset, GLsizei width, GLsizei height, GLenum format,
                                               GLsizei image_size, const GLvoid *data, gl_texture_record *tex,
                                               gl_tex_image_record *image);
void _vorn_default_compressed_tex_sub_image_3d(gl_context *ctx, GLenum target, GLint level, GLint xoffset,
                                               GLint yoffset, GLint zoffset, GLsizei width, GLsizei height,
                                               GLsizei depth, GLenum format, GLsizei image_size, const GLvoid *data,
                                               gl_texture_record *tex, gl_tex_image_record *image);
void _vorn_default_get_compressed_tex_image(gl_context *ctx, GLenum target, GLint level, GLvoid *img,
                                            gl_texture_record *tex, gl_tex_image_record *image);
gl_texture_record *_vorn_default_new_texture_object(gl_context *ctx, GLuint name, GLenum target);
void _vorn_default_delete_texture(gl_context *ctx, gl_texture_record *tex);
gl_tex_image_record *_vorn_default_new_tex_image(gl_context *ctx);
void _vorn_default_free_tex_image_data(gl_context *ctx, gl_tex_image_record *image);
// Takes the shared texture mutex; raises _NEW_TEXTURE when another context
// of the share group changed texture state since this one last looked.
void _vorn_lock_shared_textures(gl_context *ctx);
void _vorn_unlock_context_textures(gl_context *ctx);

// ---- meta operations ----
void _vorn_meta_copy_tex_image_1d(gl_context *ctx, GLenum target, GLint level, GLenum internal_format, GLint x, GLint y,
                                  GLsizei width, GLint border);
void _vorn_meta_copy_tex_image_2d(gl_context *ctx, GLenum target, GLint level, GLenum internal_format, GLint x, GLint y,
                                  GLsizei width, GLsizei height, GLint border);
void _vorn_meta_copy_tex_sub_image_1d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint x, GLint y,
                                      GLsizei width);
void _vorn_meta_copy_tex_sub_image_2d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                      GLint x, GLint y, GLsizei width, GLsizei height);
void _vorn_meta_copy_tex_sub_image_3d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                      GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height);
void _vorn_meta_generate_mipmap(gl_context *ctx, GLenum target, gl_texture_record *tex);
// True when the meta operation cannot build the texture's mipmaps.
bool _vorn_meta_mipmap_needs_fallback(gl_context *ctx, GLenum target, gl_texture_record *tex);
// The software mipmap generator: the levels above the base in plain memory.
void _vorn_generate_mipmap(gl_context *ctx, GLenum target, gl_texture_record *tex);
void _vorn_meta_copy_color_table(gl_context *ctx, GLenum target, GLenum internal_format, GLint x, GLint y,
                                 GLsizei width);
void _vorn_meta_copy_color_sub_table(gl_context *ctx, GLenum target, GLsizei start, GLint x, GLint y, GLsizei width);

// ---- fixed-function state ----
void _vorn_init_color_state(gl_context *ctx);
void _vorn_init_depth_state(gl_context *ctx);
void _vorn_init_evaluator_state(gl_context *ctx);
void _vorn_init_feedback_state(gl_context *ctx);
void _vorn_init_fog_state(gl_context *ctx);
void _vorn_init_hint_state(gl_context *ctx);
void _vorn_init_line_state(gl_context *ctx);
void _vorn_init_lighting_state(gl_context *ctx);
void _vorn_init_matrix_state(gl_context *ctx);
void _vorn_init_multisample_state(gl_context *ctx);
void _vorn_init_pixel_state(gl_context *ctx);
void _vorn_init_pixelstore_state(gl_context *ctx);
void _vorn_init_point_state(gl_context *ctx);
void _vorn_init_polygon_state(gl_context *ctx);
void _vorn_init_query_state(gl_context *ctx);
void _vorn_init_sync_state(gl_context *ctx);
void _vorn_init_rastpos_state(gl_context *ctx);
void _vorn_init_scissor_state(gl_context *ctx);
void _vorn_init_stencil_state(gl_context *ctx);
void _vorn_init_transform_state(gl_context *ctx);
void _vorn_init_viewport_state(gl_context *ctx);
bool _vorn_init_texture(gl_context *ctx);
void _vorn_free_lighting_state(gl_context *ctx);
void _vorn_free_evaluator_state(gl_context *ctx);
// Control-point components of an evaluator map target, 0 for other values.
GLuint _vorn_eval_map_component_count(GLenum target);
void _vorn_free_texture_state(gl_context *ctx);
void _vorn_free_matrix_state(gl_context *ctx);
void _vorn_free_viewport_state(gl_context *ctx);
void _vorn_free_query_state(gl_context *ctx);
void _vorn_free_sync_state(gl_context *ctx);
void _vorn_install_query_driver_defaults(gl_driver_hooks *driver);
void _vorn_install_sync_driver_defaults(gl_driver_hooks *driver);
void _vorn_store_viewport(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height);
void _vorn_store_scissor(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height);
void _vorn_bind_shared_default_textures(gl_context *ctx);
void _vorn_copy_texture_unit_state(const gl_context *src, gl_context *dst);
void _vorn_update_texture_unit_state(gl_context *ctx, GLbitfield new_state);
void _vorn_update_lighting_derived(gl_context *ctx);
void _vorn_update_stencil_derived(gl_context *ctx);
void _vorn_update_pixel_transfer_ops(gl_context *ctx, GLbitfield new_state);
void _vorn_update_eye_space_lighting(gl_context *ctx, GLbitfield new_state);
void _vorn_apply_color_material(gl_context *ctx, const GLfloat color[4]);
// The material attributes (bit i: slot i of Light.Material) that face and
// pname name, within legal; 0 with GL_INVALID_ENUM (caller's text) if none.
GLbitfield _vorn_material_attribute_mask(gl_context *ctx, GLenum face, GLenum pname, GLbitfield legal,
                                         const char *caller);
// Recomputes the lighting values derived from the materials in mask.
void _vorn_update_light_material_products(gl_context *ctx, GLbitfield mask);
// Refreshes stale shininess and spot tables (the software pipeline's
// material-change hook).
void _vorn_validate_lighting_tables(gl_context *ctx);
// False when conditional rendering skips the draw.
bool _vorn_check_conditional_render(gl_context *ctx);

// ---- matrix math ----
void _vorn_matrix_copy(gl_matrix_record *dst, const gl_matrix_record *src);

// ---- vertex arrays and display lists ----
void _vorn_init_list_state(gl_context *ctx);
void _vorn_free_list_state(gl_context *ctx);
void _vorn_init_array_objects(gl_context *ctx);
void _vorn_free_array_objects(gl_context *ctx);
gl_vertex_array_object *_vorn_alloc_array_object(gl_context *ctx, GLuint name);
void _vorn_free_array_object(gl_context *ctx, gl_vertex_array_object *obj);
gl_dispatch_table *_vorn_build_compile_table();
// One array of an array object, numbered as its enabled mask (0 vertex, 1
// weight, ..., 7 edge flag, 8-15 texture coordinates, 16-31 generic);
// null for an object without such an array.
gl_client_array_state *_vorn_array_object_array(gl_vertex_array_object *obj, unsigned index);
void _vorn_client_array_extent(const gl_client_array_state *array, gl_client_array_extent *extent);
void _vorn_client_array_store_max_element(gl_client_array_state *array, GLuint max_element);
void _vorn_array_object_store_max_element(gl_vertex_array_object *obj, GLuint max_element);
void _vorn_arrayelt_invalidate(gl_context *ctx, GLbitfield new_state);
void _vorn_ArrayElement(GLint index);
void _vorn_CallList(GLuint list);
void _vorn_CallLists(GLsizei n, GLenum type, const GLvoid *lists);

// ---- programs ----
GLuint _vorn_program_instruction_count(const gl_program *prog);
bool _vorn_program_writes_secondary_color(const gl_program *prog);  // vertex programs
bool _vorn_program_reads_secondary_color(const gl_program *prog);   // fragment programs
bool _vorn_program_has_parameters(const gl_program *prog);
// The union of the state flags of the program's state parameters.
GLbitfield _vorn_program_parameter_state_flags(const gl_program *prog);
bool _vorn_ati_fragment_shader_has_instructions(const ati_fragment_shader_object *shader);

// ---- GLSL compiler ----
void _vorn_glsl_destroy_compiler();

// ---- GLSL shader objects ----
void _vorn_init_shader_state(gl_context *ctx);
void _vorn_free_shader_state(gl_context *ctx);
void _vorn_init_shader_object_functions(gl_driver_hooks *driver);
GLboolean _vorn_ir_compile_shader(gl_context *ctx, gl_shader *shader);
GLboolean _vorn_ir_link_shader(gl_context *ctx, gl_shader_program *prog);
// Whether the program object's last link succeeded.
bool _vorn_shader_program_link_status(const gl_shader_program *prog);
// The linked program of one stage (GL_VERTEX_SHADER, GL_GEOMETRY_SHADER,
// GL_FRAGMENT_SHADER), or null.
gl_program *_vorn_shader_program_stage_program(const gl_shader_program *prog, GLenum stage);

// ---- per-context records of the software modules (created and destroyed
// by the driver) ----
bool vbo_context_create(gl_context *ctx);
void vbo_context_destroy(gl_context *ctx);
bool _tnl_setup_context_state(gl_context *ctx);
void _tnl_free_context_state(gl_context *ctx);
bool _swrast_create_context(gl_context *ctx);
void _swrast_destroy_context(gl_context *ctx);
bool _swsetup_create_context(gl_context *ctx);
void _swsetup_destroy_context(gl_context *ctx);
// Installs the set-up layer's render hooks into the software pipeline.
void _swsetup_attach_to_tnl(gl_context *ctx);
// What those modules are told of state changes.
void vbo_state_changed(gl_context *ctx, GLbitfield new_state);
void _tnl_note_state_change(gl_context *ctx, GLbitfield new_state);
void _tnl_vertex_layout_state_changed(gl_context *ctx, GLbitfield new_state);
void _swrast_invalidate(gl_context *ctx, GLbitfield new_state);
void _swsetup_invalidate_state(gl_context *ctx, GLbitfield new_state);
void _swrast_flush_point_span(gl_context *ctx);
void _swrast_set_pixel_fog_allowed(gl_context *ctx, bool allowed);
void _swrast_set_vertex_fog_allowed(gl_context *ctx, bool allowed);
// The meta operations' per-context state.
void _vorn_meta_create_state(gl_context *ctx);
void _vorn_meta_destroy_state(gl_context *ctx);
// Clears the buffers of the mask (attachment-slot bits) by drawing a rectangle.
void _vorn_meta_clear(gl_context *ctx, GLbitfield buffers);

// ---- software vertex pipeline ----
void _tnl_compute_raster_position(gl_context *ctx, const GLfloat v[4]);
GLboolean _tnl_program_string(gl_context *ctx, GLenum target, gl_program *prog);

// ---- software rasterizer ----
void _swrast_clear_buffers(gl_context *ctx, GLbitfield buffers);
void _swrast_Accum(gl_context *ctx, GLenum op, GLfloat value);
void _swrast_draw_pixels(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                         const gl_pixel_store_state *unpack, const GLvoid *pixels);
void _swrast_read_pixels(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                         const gl_pixel_store_state *pack, GLvoid *pixels);
void _swrast_CopyPixels(gl_context *ctx, GLint srcx, GLint srcy, GLsizei width, GLsizei height, GLint dstx, GLint dsty,
                        GLenum type);
void _swrast_rasterize_bitmap(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height,
                              const gl_pixel_store_state *unpack, const GLubyte *bitmap);
void _swrast_blit_framebuffer(gl_context *ctx, GLint src_x0, GLint src_y0, GLint src_x1, GLint src_y1, GLint dst_x0,
                              GLint dst_y0, GLint dst_x1, GLint dst_y1, GLbitfield mask, GLenum filter);

#endif
