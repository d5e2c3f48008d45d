// Texture-coordinate generation of the active unit: glTexGen, glGetTexGen.
#ifndef VORN_MAIN_TEXGEN_H
#define VORN_MAIN_TEXGEN_H

#include "vorn_gl/vorn_gl.h"

// The setters for floats, doubles and integers all end in _vorn_TexGenfv, which checks and stores
// the state; the getters read it back from the active unit's record.
// _vorn_install_texgen_entry_points puts both groups into a dispatch table.
struct gl_dispatch_table;

void _vorn_install_texgen_entry_points(gl_dispatch_table *table);

void _vorn_TexGenfv(GLenum coord, GLenum pname, const GLfloat *params);
void _vorn_TexGenf(GLenum coord, GLenum pname, GLfloat param);
void _vorn_TexGend(GLenum coord, GLenum pname, GLdouble param);
void _vorn_TexGendv(GLenum coord, GLenum pname, const GLdouble *params);
void _vorn_TexGeni(GLenum coord, GLenum pname, GLint param);
void _vorn_TexGeniv(GLenum coord, GLenum pname, const GLint *params);
void _vorn_GetTexGenfv(GLenum coord, GLenum pname, GLfloat *params);
void _vorn_GetTexGendv(GLenum coord, GLenum pname, GLdouble *params);
void _vorn_GetTexGeniv(GLenum coord, GLenum pname, GLint *params);

#endif
