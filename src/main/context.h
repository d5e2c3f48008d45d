// GL context creation, make-current, flushing and destruction.
#ifndef VORN_MAIN_CONTEXT_H
#define VORN_MAIN_CONTEXT_H

#include "main/mtypes.h"
#include "vorn_dri/glapi.h"

// Initialises a zero-filled context; only desktop OpenGL (API 0) succeeds.
bool _vorn_initialize_context_for_api(gl_context *ctx, uint32_t api, const gl_visual_config *visual, gl_context *share,
                                      const gl_driver_hooks *driver, void *driver_ctx);
gl_context *_vorn_new_context_for_api(uint32_t api, const gl_visual_config *visual, gl_context *share,
                                      const gl_driver_hooks *driver, void *driver_ctx);
gl_context *_vorn_create_desktop_context(const gl_visual_config *visual, gl_context *share,
                                         const gl_driver_hooks *driver, void *driver_ctx);
bool _vorn_initialize_desktop_context(gl_context *ctx, const gl_visual_config *visual, gl_context *share,
                                      const gl_driver_hooks *driver, void *driver_ctx);

void _vorn_release_context_contents(gl_context *ctx);
void _vorn_delete_context(gl_context *ctx);

// Binds ctx (or nothing) to the calling thread with its framebuffers; false
// when the visuals do not agree, and then nothing changed.
bool _vorn_set_current_context(gl_context *ctx, gl_framebuffer_record *draw, gl_framebuffer_record *read);
gl_context *_vorn_get_current_context();
gl_dispatch_table *_vorn_get_current_dispatch(gl_context *ctx);

// The calling thread's context: the loader's fast-path variable first.
inline gl_context *VORN_CURRENT_CONTEXT() {
  void *ctx = _glapi_Context;
  return static_cast<gl_context *>(ctx ? ctx : _glapi_get_context());
}

// Byte-to-float table, entry i = i * (1/255), filled by the first creation.
extern float _vorn_ubyte_float_lut[256];

// VORN_NO_DITHER: switches dithering off for a new context.
void _vorn_init_debug_env(gl_context *ctx);

bool _vorn_visuals_compatible(const gl_context *ctx, const gl_framebuffer_record *fb);
// Asks the driver for a window framebuffer's size and resizes it.
void _vorn_query_drawable_size(gl_context *ctx, gl_framebuffer_record *fb);
// Sets viewport and scissor once, from the first drawable with a real size.
void _vorn_first_time_viewport(gl_context *ctx, GLuint width, GLuint height);

void _vorn_flush_rendering(gl_context *ctx);
void _vorn_finish_rendering(gl_context *ctx);
void _vorn_notify_swap_buffers(gl_context *ctx);

// glFlush and glFinish.
void _vorn_Flush();
void _vorn_Finish();

// The validation every draw runs; false (with a GL error) when it must not
// proceed. caller is the GL function's name for the messages.
bool _vorn_check_render_state(gl_context *ctx, const char *caller);

void _vorn_copy_context_state(const gl_context *src, gl_context *dst, GLbitfield mask);
bool _vorn_adopt_shared_objects(gl_context *ctx, gl_context *other);
void _vorn_set_mvp_with_dp4(gl_context *ctx, bool flag);
char *_vorn_get_cpu_string();

// Called with each step's name as context creation and destruction run the
// state modules; null unless a test or a debugger wants to watch.
extern void (*_vorn_context_step_observer)(gl_context *ctx, const char *step);

#endif
