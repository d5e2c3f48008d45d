// The GL_NV_vertex_program / GL_NV_fragment_program entry points without an
// ARB twin, and the two steps the NV vertex parser runs on what it builds.
#ifndef VORN_MAIN_NVPROGRAM_H
#define VORN_MAIN_NVPROGRAM_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_program;

void _vorn_LoadProgramNV(GLenum target, GLuint id, GLsizei len, const GLubyte *program);
void _vorn_TrackMatrixNV(GLenum target, GLuint address, GLenum matrix, GLenum transform);
void _vorn_GetTrackMatrixivNV(GLenum target, GLuint address, GLenum pname, GLint *params);
void _vorn_ProgramParameters4fvNV(GLenum target, GLuint index, GLsizei count, const GLfloat *params);
void _vorn_ProgramParameters4dvNV(GLenum target, GLuint index, GLsizei count, const GLdouble *params);
void _vorn_GetProgramParameterfvNV(GLenum target, GLuint index, GLenum pname, GLfloat *params);
void _vorn_GetProgramParameterdvNV(GLenum target, GLuint index, GLenum pname, GLdouble *params);
void _vorn_GetVertexAttribPointervNV(GLuint index, GLenum pname, GLvoid **pointer);
void _vorn_GetVertexAttribivNV(GLuint index, GLenum pname, GLint *params);
void _vorn_GetVertexAttribfvNV(GLuint index, GLenum pname, GLfloat *params);
void _vorn_GetVertexAttribdvNV(GLuint index, GLenum pname, GLdouble *params);
void _vorn_RequestResidentProgramsNV(GLsizei n, const GLuint *ids);
GLboolean _vorn_AreProgramsResidentNV(GLsizei n, const GLuint *ids, GLboolean *residences);
void _vorn_GetProgramivNV(GLuint id, GLenum pname, GLint *params);
void _vorn_GetProgramStringNV(GLuint id, GLenum pname, GLubyte *program);
void _vorn_GetProgramNamedParameterfvNV(GLuint id, GLsizei len, const GLubyte *name, GLfloat *params);
void _vorn_GetProgramNamedParameterdvNV(GLuint id, GLsizei len, const GLubyte *name, GLdouble *params);
void _vorn_ProgramNamedParameter4fNV(GLuint id, GLsizei len, const GLubyte *name, GLfloat x, GLfloat y, GLfloat z,
                                     GLfloat w);
void _vorn_ProgramNamedParameter4dNV(GLuint id, GLsizei len, const GLubyte *name, GLdouble x, GLdouble y, GLdouble z,
                                     GLdouble w);
void _vorn_ProgramNamedParameter4fvNV(GLuint id, GLsizei len, const GLubyte *name, const GLfloat *v);
void _vorn_ProgramNamedParameter4dvNV(GLuint id, GLsizei len, const GLubyte *name, const GLdouble *v);
void _vorn_ExecuteProgramNV(GLenum target, GLuint id, const GLfloat *params);

// The temporaries count: 1 + the highest temporary any instruction uses.
void _vorn_nv_vertex_program_scan_registers(gl_context *ctx, gl_program *prog);
// Where the program's stage asks for it, instructions at the start that
// clear every temporary and the address register.
void _vorn_nv_prepend_temporary_clears(gl_context *ctx, gl_program *prog);

#endif
