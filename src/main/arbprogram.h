// The GL_ARB_vertex_program / GL_ARB_fragment_program entry points (and
// the NV ones that alias them): program names, binding, program text, local
// and environment parameters and the program queries.
#ifndef VORN_MAIN_ARBPROGRAM_H
#define VORN_MAIN_ARBPROGRAM_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_program;

void _vorn_GetProgramLocalParameterfvARB(GLenum target, GLuint index, GLfloat *params);
void _vorn_GetProgramLocalParameterdvARB(GLenum target, GLuint index, GLdouble *params);
void _vorn_ProgramLocalParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
void _vorn_ProgramLocalParameter4dARB(GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w);
void _vorn_ProgramLocalParameter4dvARB(GLenum target, GLuint index, const GLdouble *params);
void _vorn_ProgramLocalParameter4fvARB(GLenum target, GLuint index, const GLfloat *params);
void _vorn_GetProgramEnvParameterfvARB(GLenum target, GLuint index, GLfloat *params);
void _vorn_GetProgramEnvParameterdvARB(GLenum target, GLuint index, GLdouble *params);
void _vorn_ProgramEnvParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
void _vorn_ProgramEnvParameter4dARB(GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w);
void _vorn_ProgramEnvParameter4dvARB(GLenum target, GLuint index, const GLdouble *params);
void _vorn_ProgramEnvParameter4fvARB(GLenum target, GLuint index, const GLfloat *params);
void _vorn_ProgramLocalParameters4fvEXT(GLenum target, GLuint index, GLsizei count, const GLfloat *params);
void _vorn_ProgramEnvParameters4fvEXT(GLenum target, GLuint index, GLsizei count, const GLfloat *params);
void _vorn_GetProgramivARB(GLenum target, GLenum pname, GLint *params);
void _vorn_GetProgramStringARB(GLenum target, GLenum pname, GLvoid *string);
void _vorn_ProgramStringARB(GLenum target, GLenum format, GLsizei len, const GLvoid *string);
GLboolean _vorn_IsProgramARB(GLuint id);
void _vorn_GenProgramsARB(GLsizei n, GLuint *ids);
void _vorn_BindProgramARB(GLenum target, GLuint id);
void _vorn_DeleteProgramsNV(GLsizei n, const GLuint *ids);

// The name table's program object for id with a reference to it, in one
// step under the shared lock. With create, a free or reserved name gets a
// new object of target from Driver.NewProgram, inserted under id (null when
// that fails); without, such a name gives null.
gl_program *_vorn_program_reference_for_id(gl_context *ctx, GLenum target, GLuint id, bool create);
// Drops a reference taken by _vorn_program_reference_for_id, under the lock.
void _vorn_release_program_reference(gl_context *ctx, gl_program *prog);

#endif
