// Framebuffer records: creation, reference counting, resize and the
// derived values recomputed before drawing and reading.
#ifndef VORN_MAIN_FRAMEBUFFER_H
#define VORN_MAIN_FRAMEBUFFER_H

#include "main/mtypes.h"

gl_framebuffer_record *_vorn_create_framebuffer(const gl_visual_config *visual);
void _vorn_initialize_window_framebuffer(gl_framebuffer_record *fb, const gl_visual_config *visual);
gl_framebuffer_record *_vorn_new_framebuffer(gl_context *ctx, GLuint name);
void _vorn_initialize_user_framebuffer(gl_framebuffer_record *fb, GLuint name);
void _vorn_reference_framebuffer(gl_framebuffer_record **ptr, gl_framebuffer_record *fb);
void _vorn_free_framebuffer_data(gl_framebuffer_record *fb);
void _vorn_delete_framebuffer_record(gl_framebuffer_record *fb);
// A framebuffer's mutex is recursive: paths that hold it (a window
// framebuffer's buffer update, an attachment change) reach code that takes
// it again (resize, draw bounds).
void _vorn_init_framebuffer_mutex(pthread_mutex_t *mutex);

// Holds a framebuffer's mutex for a scope; null holds nothing.
class vorn_framebuffer_lock {
 public:
  explicit vorn_framebuffer_lock(gl_framebuffer_record *fb) : mutex_(fb ? &fb->Mutex : nullptr) {
    if (mutex_)
      pthread_mutex_lock(mutex_);
  }
  ~vorn_framebuffer_lock() {
    if (mutex_)
      pthread_mutex_unlock(mutex_);
  }
  vorn_framebuffer_lock(const vorn_framebuffer_lock &) = delete;
  vorn_framebuffer_lock &operator=(const vorn_framebuffer_lock &) = delete;

 private:
  pthread_mutex_t *mutex_;
};

void _vorn_update_framebuffer(gl_context *ctx);
void _vorn_derive_framebuffer_visual(gl_framebuffer_record *fb);
void _vorn_compute_draw_bounds(gl_context *ctx);
void _vorn_compute_depth_max(gl_framebuffer_record *fb);

void _vorn_resizebuffers(gl_context *ctx);
void _vorn_resize_framebuffer(gl_context *ctx, gl_framebuffer_record *fb, GLuint width, GLuint height);

bool _vorn_dest_buffer_exists(gl_context *ctx, GLenum format);
bool _vorn_source_buffer_exists(gl_context *ctx, GLenum format);
GLenum _vorn_impl_color_read_format(gl_context *ctx);
GLenum _vorn_impl_color_read_type(gl_context *ctx);
void _vorn_dump_framebuffer_record(const gl_framebuffer_record *fb);

#endif
