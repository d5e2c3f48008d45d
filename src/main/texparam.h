// Texture parameters: the glTexParameter setters and the texture and
// texture-level getters.
#ifndef VORN_MAIN_TEXPARAM_H
#define VORN_MAIN_TEXPARAM_H

#include "main/mtypes.h"
#include "main/texobj.h"

// Declares the calls that change and read texture parameters. Those that take a context leave
// finding it to their caller, while those that take only GL arguments look up the current context
// themselves.
gl_texture_record *_vorn_get_texparam_object(gl_context *ctx, GLenum target, bool is_get);
void _vorn_texparam_mark_dirty(gl_context *ctx, gl_texture_record *tex);
// True means a value was stored and the driver should be told; false covers both an unchanged
// value and an error already reported. params must hold four values for the RGBA swizzle, and for
// the border colour in the float version.
bool _vorn_set_tex_parameter_int(gl_context *ctx, gl_texture_record *tex, GLenum pname, const GLint *params);
bool _vorn_set_tex_parameter_float(gl_context *ctx, gl_texture_record *tex, GLenum pname, const GLfloat *params);
bool _vorn_check_wrap_mode(gl_context *ctx, GLenum target, GLenum wrap);

void _vorn_TexParameterf(GLenum target, GLenum pname, GLfloat param);
void _vorn_TexParameterfv(GLenum target, GLenum pname, const GLfloat *params);
void _vorn_TexParameteri(GLenum target, GLenum pname, GLint param);
void _vorn_TexParameteriv(GLenum target, GLenum pname, const GLint *params);
void _vorn_TexParameterIivEXT(GLenum target, GLenum pname, const GLint *params);
void _vorn_TexParameterIuivEXT(GLenum target, GLenum pname, const GLuint *params);
void _vorn_GetTexParameterfv(GLenum target, GLenum pname, GLfloat *params);
void _vorn_GetTexParameteriv(GLenum target, GLenum pname, GLint *params);
void _vorn_GetTexParameterIivEXT(GLenum target, GLenum pname, GLint *params);
void _vorn_GetTexParameterIuivEXT(GLenum target, GLenum pname, GLuint *params);
void _vorn_GetTexLevelParameterfv(GLenum target, GLint level, GLenum pname, GLfloat *params);
void _vorn_GetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint *params);

#endif
