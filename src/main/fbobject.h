// Framebuffer and renderbuffer objects: names, binding, storage,
// attachments, completeness, attachment queries, blits and mipmap
// generation.
#ifndef VORN_MAIN_FBOBJECT_H
#define VORN_MAIN_FBOBJECT_H

#include <cstdint>

#include "main/formats.h"
#include "main/mtypes.h"
#include "vorn_gl/vorn_gl.h"

// What generated but never bound names point at in the name tables.
extern gl_framebuffer_record _vorn_framebuffer_name_reservation;
// The renderbuffer counterpart of the reservation above. A table entry with this address marks a
// name that is taken but has no renderbuffer of its own yet, so it must not be treated as one with
// storage.
extern gl_renderbuffer_record _vorn_renderbuffer_name_reservation;
// Bound by the context code when there is no window framebuffer.
extern gl_framebuffer_record _vorn_dummy_framebuffer_object;
void _vorn_init_fbobject_dummies(gl_context *ctx);
void _vorn_dummy_object_delete(gl_renderbuffer_record *rb);
// Takes a framebuffer, while the function before it takes a renderbuffer, so the two cannot share
// one delete hook.
void _vorn_dummy_object_delete_other(gl_framebuffer_record *fb);

gl_fb_attachment_slot *_vorn_get_attachment(gl_context *ctx, gl_framebuffer_record *fb, GLenum attachment);
gl_framebuffer_record *_vorn_find_framebuffer_by_name(gl_context *ctx, GLuint name);
gl_renderbuffer_record *_vorn_find_renderbuffer_by_name(gl_context *ctx, GLuint name);
GLenum _vorn_renderbuffer_base_format(gl_context *ctx, GLenum internal_format);

void _vorn_remove_attachment(gl_context *ctx, gl_fb_attachment_slot *slot);
void _vorn_set_renderbuffer_attachment(gl_context *ctx, gl_fb_attachment_slot *slot, gl_renderbuffer_record *rb);
void _vorn_set_texture_attachment(gl_context *ctx, gl_framebuffer_record *fb, gl_fb_attachment_slot *slot,
                                  gl_texture_record *tex, GLenum textarget, GLint level, GLint zoffset);
void _vorn_framebuffer_renderbuffer(gl_context *ctx, gl_framebuffer_record *fb, GLenum attachment,
                                    gl_renderbuffer_record *rb);
void _vorn_check_end_render_texture(gl_context *ctx, gl_framebuffer_record *fb);
// Name-table walk callback: user_data is the renderbuffer.
void _vorn_invalidate_fb_using_renderbuffer(uint32_t key, void *fb, void *user_data);
GLint _vorn_attachment_component_size(GLenum pname, GLenum base_format, gl_texel_format format);

void _vorn_test_framebuffer_completeness(gl_context *ctx, gl_framebuffer_record *fb);

// GL entry points.
GLboolean _vorn_IsRenderbufferEXT(GLuint renderbuffer);
void _vorn_BindRenderbufferEXT(GLenum target, GLuint renderbuffer);
// By GL rules a deleted renderbuffer is detached from the currently bound framebuffers only; other
// framebuffers that use it are left as they are.
void _vorn_DeleteRenderbuffersEXT(GLsizei n, const GLuint *renderbuffers);
// By GL rules this only reserves names: glIsRenderbuffer answers false for a new name until its
// first bind creates the object.
void _vorn_GenRenderbuffersEXT(GLsizei n, GLuint *renderbuffers);
void _vorn_RenderbufferStorageEXT(GLenum target, GLenum internal_format, GLsizei width, GLsizei height);
// A sample count of 0 asks for single-sampled storage. A higher count is a minimum, so the storage
// may have more samples than requested.
void _vorn_RenderbufferStorageMultisample(GLenum target, GLsizei samples, GLenum internal_format, GLsizei width,
                                          GLsizei height);
void _vorn_es_renderbuffer_storage(GLenum target, GLenum internal_format, GLsizei width, GLsizei height);
void _vorn_GetRenderbufferParameterivEXT(GLenum target, GLenum pname, GLint *params);
GLboolean _vorn_IsFramebufferEXT(GLuint framebuffer);
// GL_FRAMEBUFFER sets the draw and the read binding together, and name 0 goes back to the window's
// framebuffer.
void _vorn_BindFramebufferEXT(GLenum target, GLuint framebuffer);
// Zeros and unused names are ignored without an error, and deleting a bound framebuffer returns
// that binding to 0.
void _vorn_DeleteFramebuffersEXT(GLsizei n, const GLuint *framebuffers);
void _vorn_GenFramebuffersEXT(GLsizei n, GLuint *framebuffers);
void _vorn_FramebufferTexture1DEXT(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level);
void _vorn_FramebufferTexture2DEXT(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level);
// zoffset picks the one slice of the 3D texture that is attached.
void _vorn_FramebufferTexture3DEXT(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level,
                                   GLint zoffset);
void _vorn_FramebufferTextureLayerEXT(GLenum target, GLenum attachment, GLuint texture, GLint level, GLint layer);
// A renderbuffer name of 0 detaches whatever the attachment point holds.
void _vorn_FramebufferRenderbufferEXT(GLenum target, GLenum attachment, GLenum renderbuffer_target,
                                      GLuint renderbuffer);
void _vorn_EGLImageTargetRenderbufferStorageOES(GLenum target, GLeglImageOES image);
void _vorn_FramebufferTextureARB(GLenum target, GLenum attachment, GLuint texture, GLint level);
void _vorn_FramebufferTextureFaceARB(GLenum target, GLenum attachment, GLuint texture, GLint level, GLenum face);
// The answer holds only until an attachment or an attached image changes, so it has to be asked
// again after that.
GLenum _vorn_CheckFramebufferStatusEXT(GLenum target);
void _vorn_GetFramebufferAttachmentParameterivEXT(GLenum target, GLenum attachment, GLenum pname, GLint *params);
// The rectangles are given by opposite corners, so swapping x0 and x1 on one side mirrors the
// image. Depth and stencil can only be copied with GL_NEAREST.
void _vorn_BlitFramebufferEXT(GLint src_x0, GLint src_y0, GLint src_x1, GLint src_y1, GLint dst_x0, GLint dst_y0,
                              GLint dst_x1, GLint dst_y1, GLbitfield mask, GLenum filter);
// Works on the texture bound to target, deriving the smaller levels from its base level.
void _vorn_GenerateMipmapEXT(GLenum target);

#endif
