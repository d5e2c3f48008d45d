// glEnable, glDisable and glIsEnabled with their client-array and
// per-draw-buffer forms. _vorn_apply_enable is the one capability switch:
// modules that change a capability on the application's behalf call it
// rather than writing the flag.
#ifndef VORN_MAIN_ENABLE_H
#define VORN_MAIN_ENABLE_H

#include "main/mtypes.h"
#include "vorn_gl/vorn_gl.h"

void _vorn_apply_enable(gl_context *ctx, GLenum cap, GLboolean state);
void _vorn_set_client_state(gl_context *ctx, GLenum cap, GLboolean state);
void _vorn_set_enable_indexed(gl_context *ctx, GLenum cap, GLuint index, GLboolean state);
// True when the active unit's target-enable mask changed.
bool _vorn_enable_texture_target(gl_context *ctx, GLboolean state, GLbitfield target_bit);
// The active unit's record, or null (with GL_INVALID_OPERATION) when the
// unit has no texture coordinates.
gl_texture_unit_state *_vorn_get_texcoord_unit(gl_context *ctx);

void _vorn_Enable(GLenum cap);
void _vorn_Disable(GLenum cap);
void _vorn_EnableClientState(GLenum cap);
void _vorn_DisableClientState(GLenum cap);
void _vorn_EnableIndexed(GLenum cap, GLuint index);
void _vorn_DisableIndexed(GLenum cap, GLuint index);
GLboolean _vorn_IsEnabled(GLenum cap);
GLboolean _vorn_IsEnabledIndexed(GLenum cap, GLuint index);

#endif
