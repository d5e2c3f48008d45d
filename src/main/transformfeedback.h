// Transform-feedback objects: the per-context objects with their buffer
// binding points, begin/end/pause/resume state, the varyings recorded in a
// shader program, and the default driver hooks (which capture nothing).
#ifndef VORN_MAIN_TRANSFORMFEEDBACK_H
#define VORN_MAIN_TRANSFORMFEEDBACK_H

#include <cstdint>

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_buffer_record;
struct gl_dispatch_table;
struct gl_driver_hooks;

// Length of the per-object binding arrays. check_binding refuses larger indices whatever limit the
// context reports, so raising that limit above 32 also requires raising this one.
constexpr unsigned VORN_MAX_FEEDBACK_BUFFERS = 32;

// One feedback object. It starts zeroed with a count of 1, owned by the context's table or by its
// default slot, and being the current object adds another. Entry i of the four arrays describes
// binding point i, and _vorn_bind_xfb_buffer_range writes all four together.
struct gl_xfb_record {
  GLuint Name;  // 0 for the context's default object
  int32_t RefCount;
  // Set by begin and cleared by end. It remains set during a pause.
  uint8_t Active;
  // Changed by pause and resume, both of which require Active.
  uint8_t Paused;
  // The buffer's name at the time it was bound.
  GLuint BufferNames[VORN_MAX_FEEDBACK_BUFFERS];
  gl_buffer_record *Buffers[VORN_MAX_FEEDBACK_BUFFERS];  // each holds a reference
  // In bytes from the start of the buffer.
  int64_t Offset[VORN_MAX_FEEDBACK_BUFFERS];
  // In bytes. The binding entry points record multiples of 4, and 0 is possible for small buffers.
  int64_t Size[VORN_MAX_FEEDBACK_BUFFERS];
};

// Call after the hooks are installed, as the default object is created through them.
void _vorn_init_xfb_state(gl_context *ctx);
void _vorn_free_xfb_state(gl_context *ctx);
void _vorn_install_xfb_hooks(gl_driver_hooks *driver);
void _vorn_install_xfb_entry_points(gl_dispatch_table *table);

gl_xfb_record *_vorn_default_new_xfb_object(gl_context *ctx, GLuint name);
void _vorn_default_delete_xfb_object(gl_context *ctx, gl_xfb_record *obj);
void _vorn_default_xfb_begin(gl_context *ctx, GLenum mode, gl_xfb_record *obj);
void _vorn_default_xfb_end(gl_context *ctx, gl_xfb_record *obj);
void _vorn_default_xfb_pause(gl_context *ctx, gl_xfb_record *obj);
void _vorn_default_xfb_resume(gl_context *ctx, gl_xfb_record *obj);
void _vorn_default_xfb_draw(gl_context *ctx, GLenum mode, gl_xfb_record *obj);

// Reference counting without a mutex: objects belong to one context.
void _vorn_set_xfb_object_ref(gl_xfb_record **ptr, gl_xfb_record *obj);
// Expects checked arguments and a buffer that is not null. The entry points below do the checking.
void _vorn_bind_xfb_buffer_range(gl_context *ctx, GLuint index, gl_buffer_record *buffer, GLintptr offset,
                                 GLsizeiptr size);
// True also when no feedback is active, so a draw call can test it unconditionally.
bool _vorn_xfb_primitive_mode_matches(gl_context *ctx, GLenum primitive);

void _vorn_BeginTransformFeedback(GLenum mode);
void _vorn_EndTransformFeedback(void);
void _vorn_BindBufferRange(GLenum target, GLuint index, GLuint buffer, GLintptr offset, GLsizeiptr size);
void _vorn_BindBufferBase(GLenum target, GLuint index, GLuint buffer);
void _vorn_BindBufferOffsetEXT(GLenum target, GLuint index, GLuint buffer, GLintptr offset);
void _vorn_TransformFeedbackVaryings(GLuint program, GLsizei count, const char *const *varyings, GLenum buffer_mode);
void _vorn_GetTransformFeedbackVarying(GLuint program, GLuint index, GLsizei buf_size, GLsizei *length, GLsizei *size,
                                       GLenum *type, char *name);
void _vorn_GenTransformFeedbacks(GLsizei n, GLuint *names);
void _vorn_DeleteTransformFeedbacks(GLsizei n, const GLuint *names);
GLboolean _vorn_IsTransformFeedback(GLuint name);
void _vorn_BindTransformFeedback(GLenum target, GLuint name);
void _vorn_PauseTransformFeedback(void);
void _vorn_ResumeTransformFeedback(void);
void _vorn_DrawTransformFeedback(GLenum mode, GLuint name);

#endif
