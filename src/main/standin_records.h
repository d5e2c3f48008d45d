// Least heads of records whose modules are not built yet: only the fields
// that the shared-objects record and its tests touch. Each block belongs to
// one module; the work that builds the module's record deletes its block.
#ifndef VORN_MAIN_STANDIN_RECORDS_H
#define VORN_MAIN_STANDIN_RECORDS_H

#include <pthread.h>

#include <cstdint>

#include "main/mtypes.h"
#include "vorn_gl/vorn_gl.h"

// ---- ARB program entry points ----
void _vorn_GenProgramsARB(GLsizei n, GLuint *ids);
void _vorn_BindProgramARB(GLenum target, GLuint id);
void _vorn_ProgramStringARB(GLenum target, GLenum format, GLsizei len, const GLvoid *string);
void _vorn_DeleteProgramsNV(GLsizei n, const GLuint *ids);
void _vorn_ProgramLocalParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
void _vorn_ProgramLocalParameter4fvARB(GLenum target, GLuint index, const GLfloat *params);

#endif
