// The pixel-rectangle entry points: glReadPixels, glDrawPixels,
// glCopyPixels and glBitmap validate and hand the work to the driver.
#ifndef VORN_MAIN_DRAWPIX_H
#define VORN_MAIN_DRAWPIX_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;

// True when an error was reported for format and type (the caller stops).
bool _vorn_check_pixels_format_type(gl_context *ctx, GLenum format, GLenum type, bool drawing);

void _vorn_ReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid *pixels);
void _vorn_DrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid *pixels);
void _vorn_CopyPixels(GLint srcx, GLint srcy, GLsizei width, GLsizei height, GLenum type);
void _vorn_Bitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                  const GLubyte *bitmap);

#endif
