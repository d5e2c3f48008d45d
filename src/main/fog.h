// Fog state: glFog in its four forms.
#ifndef VORN_MAIN_FOG_H
#define VORN_MAIN_FOG_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;

void _vorn_init_fog_state(gl_context *ctx);

void _vorn_Fogf(GLenum pname, GLfloat param);
void _vorn_Fogi(GLenum pname, GLint param);
void _vorn_Fogfv(GLenum pname, const GLfloat *params);
void _vorn_Fogiv(GLenum pname, const GLint *params);

#endif
