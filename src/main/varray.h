// Vertex-array entry points: gl*Pointer, glInterleavedArrays, the generic
// array switches and queries, and glLockArraysEXT.
#ifndef VORN_MAIN_VARRAY_H
#define VORN_MAIN_VARRAY_H

#include "vorn_gl/vorn_gl.h"

// Declares the calls that tell the GL where vertex data lies and how it is laid out. The pointer
// calls each describe one attribute by component type, stride and address, with a size where the
// component count can vary, while the interleaved form takes a single format and address for
// several attributes at once. Generic attributes are chosen by index, and that same index selects
// the array to switch on or off and the one to query.
void _vorn_VertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *ptr);
void _vorn_NormalPointer(GLenum type, GLsizei stride, const GLvoid *ptr);
void _vorn_ColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *ptr);
void _vorn_SecondaryColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *ptr);
void _vorn_FogCoordPointer(GLenum type, GLsizei stride, const GLvoid *ptr);
void _vorn_IndexPointer(GLenum type, GLsizei stride, const GLvoid *ptr);
void _vorn_EdgeFlagPointer(GLsizei stride, const GLvoid *ptr);
void _vorn_PointSizePointer(GLenum type, GLsizei stride, const GLvoid *ptr);
void _vorn_TexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *ptr);
// With normalized set, integer data is scaled to the unit range: an unsigned byte of 255 reads as
// 1.0, and as 255.0 without it.
void _vorn_VertexAttribPointerARB(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                  const GLvoid *ptr);
void _vorn_VertexAttribPointerNV(GLuint index, GLint size, GLenum type, GLsizei stride, const GLvoid *ptr);
// No normalized flag here, because the values stay integers: 255 reaches the shader as 255.
void _vorn_VertexAttribIPointer(GLuint index, GLint size, GLenum type, GLsizei stride, const GLvoid *ptr);

void _vorn_VertexPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei count, const GLvoid *ptr);
void _vorn_NormalPointerEXT(GLenum type, GLsizei stride, GLsizei count, const GLvoid *ptr);
void _vorn_ColorPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei count, const GLvoid *ptr);
void _vorn_IndexPointerEXT(GLenum type, GLsizei stride, GLsizei count, const GLvoid *ptr);
void _vorn_TexCoordPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei count, const GLvoid *ptr);
void _vorn_EdgeFlagPointerEXT(GLsizei stride, GLsizei count, const GLboolean *ptr);

void _vorn_InterleavedArrays(GLenum format, GLsizei stride, const GLvoid *ptr);

void _vorn_EnableVertexAttribArrayARB(GLuint index);
void _vorn_DisableVertexAttribArrayARB(GLuint index);
void _vorn_GetVertexAttribfvARB(GLuint index, GLenum pname, GLfloat *params);
void _vorn_GetVertexAttribdvARB(GLuint index, GLenum pname, GLdouble *params);
void _vorn_GetVertexAttribivARB(GLuint index, GLenum pname, GLint *params);
void _vorn_GetVertexAttribIiv(GLuint index, GLenum pname, GLint *params);
void _vorn_GetVertexAttribIuiv(GLuint index, GLenum pname, GLuint *params);
void _vorn_GetVertexAttribPointervARB(GLuint index, GLenum pname, GLvoid **pointer);

// The range runs from first to first + count - 1, so first 4 with count 10 covers elements 4 to
// 13.
void _vorn_LockArraysEXT(GLint first, GLsizei count);
void _vorn_UnlockArraysEXT();

#endif
