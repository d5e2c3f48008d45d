// GL enums in the hardware encodings the generation 4-6 state packets use,
// and the render-mode notification.
#ifndef VORN_DRI_INTEL_INTEL_STATE_H
#define VORN_DRI_INTEL_INTEL_STATE_H

#include "vorn_gl/vorn_gl.h"

struct gl_driver_hooks;

int intel_translate_compare_func(GLenum func);
int intel_translate_shadow_compare_func(GLenum func);
int intel_stencil_op_to_hw(GLenum op);
int intel_logic_op_to_hw(GLenum opcode);
int intel_translate_blend_factor(GLenum factor);

// The fallback bit a render mode other than GL_RENDER raises.
constexpr unsigned INTEL_FALLBACK_RENDERMODE = 0x20;
void intel_install_render_mode_hook(gl_driver_hooks *driver);

#endif
