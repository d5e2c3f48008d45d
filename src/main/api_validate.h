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
bool _vorn_check_DrawRangeElements(gl_context *ctx, GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                   const GLvoid *indices, GLint basevertex);
bool _vorn_check_DrawElementsInstanced(gl_context *ctx, GLenum mode, GLsizei count, GLenum type, const GLvoid *indices,
                                       GLsizei primcount);
// The element checks of glMultiDrawElements[BaseVertex] (the caller has
// checked glBegin/glEnd): GL errors refuse the whole call; a list with count 0
// or refused by a warning is dropped alone (keep[i] false). True when some
// list is kept.
bool _vorn_check_MultiDrawElements(gl_context *ctx, GLenum mode, const GLsizei *count, GLenum type,
                                   const GLvoid *const *indices, GLsizei primcount, const GLint *basevertex,
                                   bool *keep);
bool _vorn_check_draw_ready(gl_context *ctx, const char *name);
bool _vorn_check_index_range(gl_context *ctx, GLsizei count, GLenum type, const GLvoid *indices, GLint basevertex);
GLuint _vorn_largest_index_in_buffer(gl_context *ctx, GLuint count, GLenum type, const GLvoid *indices,
                                     gl_buffer_record *buffer);
// How many of count indices of the type, from offset, lie inside the buffer.
GLuint _vorn_index_count_in_buffer(const gl_buffer_record *buffer, GLuint count, GLenum type, const GLvoid *offset);
// Bytes per index of an index type, 0 for a type that is none.
GLuint _vorn_index_type_size(GLenum type);

#endif
