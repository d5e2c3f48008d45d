// Intel renderbuffers: core renderbuffers whose storage is a region, for
// window-system buffers (storage from the loader) and framebuffer objects
// (storage allocated here), and the framebuffer-object driver hooks.
#ifndef VORN_DRI_INTEL_INTEL_FBO_H
#define VORN_DRI_INTEL_INTEL_FBO_H

#include <cstdint>

#include "main/dd.h"
#include "main/formats.h"
#include "main/mtypes.h"

struct intel_context_record;
struct intel_region_record;
struct gl_tex_image_record;

// Every Intel renderbuffer carries this tag; any other renderbuffer is
// treated as absent by the Intel layer.
constexpr uint32_t INTEL_RB_CLASS = 0x12345678;

struct intel_renderbuffer_record {
  gl_renderbuffer_record Base;
  intel_region_record *region;  // the storage, or null
};

// The Intel renderbuffer behind rb, or null for any other renderbuffer.
inline intel_renderbuffer_record *intel_renderbuffer(gl_renderbuffer_record *rb) {
  return rb && rb->ClassTag == INTEL_RB_CLASS ? reinterpret_cast<intel_renderbuffer_record *>(rb) : nullptr;
}
// The Intel renderbuffer in a framebuffer slot, or null.
intel_renderbuffer_record *intel_get_renderbuffer(gl_framebuffer_record *fb, uint32_t slot);

GLenum intel_rb_datatype_for_format(gl_texel_format format);

void intel_install_fbo_hooks(gl_driver_hooks *driver);

// A window-system renderbuffer of the format, without storage yet.
gl_renderbuffer_record *intel_create_renderbuffer(gl_texel_format format);
// Replaces the renderbuffer's region with one more reference to region.
void intel_renderbuffer_attach_region(intel_context_record *intel, intel_renderbuffer_record *irb,
                                      intel_region_record *region);

gl_framebuffer_record *intel_alloc_framebuffer(gl_context *ctx, GLuint name);
gl_renderbuffer_record *intel_alloc_renderbuffer(gl_context *ctx, GLuint name);
bool intel_alloc_renderbuffer_storage(gl_context *ctx, gl_renderbuffer_record *rb, GLenum internal_format, GLuint width,
                                      GLuint height);
bool intel_alloc_window_rb_storage(gl_context *ctx, gl_renderbuffer_record *rb, GLenum internal_format, GLuint width,
                                   GLuint height);
void intel_renderbuffer_delete(gl_renderbuffer_record *rb);
void *intel_renderbuffer_get_pointer(gl_context *ctx, gl_renderbuffer_record *rb, GLint x, GLint y);

void intel_resize_window_buffers(gl_context *ctx, gl_framebuffer_record *fb, GLuint width, GLuint height);
void intel_bind_framebuffer_hook(gl_context *ctx, GLenum target, gl_framebuffer_record *draw_fb,
                                 gl_framebuffer_record *read_fb);
void intel_attach_renderbuffer_hook(gl_context *ctx, gl_framebuffer_record *fb, GLenum attachment,
                                    gl_renderbuffer_record *rb);
void intel_check_framebuffer_support(gl_context *ctx, gl_framebuffer_record *fb);
// Render to texture: the attached image's place in its tree becomes the
// drawing target of an Intel wrapper renderbuffer; images without a tree
// or without spans for their format go to the core's software wrapper.
void intel_begin_render_to_texture(gl_context *ctx, gl_framebuffer_record *fb, gl_fb_attachment_slot *att);
void intel_end_render_to_texture(gl_context *ctx, gl_fb_attachment_slot *att);
bool intel_refresh_texture_wrapper(gl_context *ctx, intel_renderbuffer_record *irb, gl_tex_image_record *image);
bool intel_op_alloc_storage(gl_context *ctx, gl_renderbuffer_record *rb, GLenum internal_format, GLuint width,
                            GLuint height);
void intel_renderbuffer_from_image(gl_context *ctx, gl_renderbuffer_record *rb, void *image);

#endif
