// Checks every array and element draw passes before it reaches the draw
// hook. True: draw; false: an error or warning was reported, or there is
// silently nothing to draw.
#ifndef VORN_MAIN_API_VALIDATE_H
#define VORN_MAIN_API_VALIDATE_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_buffer_record;

bool _vorn_check_DrawArrays(gl_context *ctx, GLenum mode, GLint first, GLsizei count);
bool _vorn_check_DrawArraysInstanced(gl_context *ctx, GLenum mode, GLint first, GLsizei count, GLsizei primcount);
bool _vorn_check_DrawElements(gl_context *ctx, GLenum mode, GLsizei count, GLenum type, const GLvoid *indices,
                              GLint basevertex);
bool _vorn_check_DrawRangeElements(gl_context *ctx, GLenum mode, GLuint start, GLuint end, GLsizei count,
                                   GLenum type, const GLvoid *indices, GLint basevertex);
bool _vorn_check_DrawElementsInstanced(gl_context *ctx, GLenum mode, GLsizei count, GLenum type,
                                       const GLvoid *indices, GLsizei primcount);
bool _vorn_check_draw_ready(gl_context *ctx, const char *name);
bool _vorn_check_index_range(gl_context *ctx, GLsizei count, GLenum type, const GLvoid *indices, GLint basevertex);
GLuint _vorn_largest_index_in_buffer(gl_context *ctx, GLuint count, GLenum type, const GLvoid *indices,
                                     gl_buffer_record *buffer);
// Bytes per index of an index type, 0 for a type that is none.
GLuint _vorn_index_type_size(GLenum type);

#endif
