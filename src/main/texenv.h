// Texture environment of the active unit: glTexEnv, glGetTexEnv and the
// GL_ATI_envmap_bumpmap rotation parameters.
#ifndef VORN_MAIN_TEXENV_H
#define VORN_MAIN_TEXENV_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_texture_unit_state;

// The integer value of one GL_TEXTURE_ENV parameter, or -1 after reporting
// GL_INVALID_ENUM.
GLint _vorn_get_texenv_value(gl_context *ctx, const gl_texture_unit_state *unit, GLenum pname);

void _vorn_TexEnvf(GLenum target, GLenum pname, GLfloat param);
void _vorn_TexEnvfv(GLenum target, GLenum pname, const GLfloat *params);
void _vorn_TexEnvi(GLenum target, GLenum pname, GLint param);
void _vorn_TexEnviv(GLenum target, GLenum pname, const GLint *params);
void _vorn_GetTexEnvfv(GLenum target, GLenum pname, GLfloat *params);
void _vorn_GetTexEnviv(GLenum target, GLenum pname, GLint *params);
void _vorn_TexBumpParameterfvATI(GLenum pname, const GLfloat *params);
void _vorn_TexBumpParameterivATI(GLenum pname, const GLint *params);
void _vorn_GetTexBumpParameterfvATI(GLenum pname, GLfloat *params);
void _vorn_GetTexBumpParameterivATI(GLenum pname, GLint *params);

#endif
