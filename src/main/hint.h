// Hints and multisample coverage state.
#ifndef VORN_MAIN_HINT_H
#define VORN_MAIN_HINT_H

#include "vorn_gl/vorn_gl.h"

// The init functions set a context's defaults; the two entry points later change the current
// context's state.
struct gl_context;

void _vorn_init_hint_state(gl_context *ctx);
void _vorn_init_multisample_state(gl_context *ctx);

void _vorn_Hint(GLenum target, GLenum mode);
void _vorn_SampleCoverage(GLclampf value, GLboolean invert);

#endif
