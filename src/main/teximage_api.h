// The GL entry points that define or change texture images.
#ifndef VORN_MAIN_TEXIMAGE_API_H
#define VORN_MAIN_TEXIMAGE_API_H

#include "vorn_gl/vorn_gl.h"

// Declares the calls that define whole texture levels, write into parts of them, copy them from
// the framebuffer, load compressed data or attach an EGL image. The TexImage calls set a level's
// size and internal format, and the Sub calls write a box, given by offsets and sizes, into a
// level that has to be defined before. None takes a context or returns a value, so a context must
// be current first and errors are read back with glGetError.
void _vorn_TexImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border, GLenum format,
                      GLenum type, const GLvoid *pixels);
void _vorn_TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                      GLenum format, GLenum type, const GLvoid *pixels);
void _vorn_TexImage3D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLsizei depth,
                      GLint border, GLenum format, GLenum type, const GLvoid *pixels);
// There is no internalFormat or border here, because the existing level keeps its own; format and
// type describe just the caller's pixels.
void _vorn_TexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type,
                         const GLvoid *pixels);
void _vorn_TexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                         GLenum format, GLenum type, const GLvoid *pixels);
void _vorn_TexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                         GLsizei height, GLsizei depth, GLenum format, GLenum type, const GLvoid *pixels);
// x and y are the lower left corner of the source in the read buffer, so no pixel pointer, format
// or type is passed.
void _vorn_CopyTexImage1D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width,
                          GLint border);
void _vorn_CopyTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width,
                          GLsizei height, GLint border);
void _vorn_CopyTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width);
void _vorn_CopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width,
                             GLsizei height);
// The source is two-dimensional, so one call fills one slice, the one zoffset picks; a deeper box
// takes a call for each slice.
void _vorn_CopyTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLint x, GLint y,
                             GLsizei width, GLsizei height);
// imageSize counts bytes and must agree with the format and size: an 8x8 DXT1 image has four 4x4
// blocks of 8 bytes, so 32.
void _vorn_CompressedTexImage1DARB(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLint border,
                                   GLsizei imageSize, const GLvoid *data);
void _vorn_CompressedTexImage2DARB(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLsizei height,
                                   GLint border, GLsizei imageSize, const GLvoid *data);
void _vorn_CompressedTexImage3DARB(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLsizei height,
                                   GLsizei depth, GLint border, GLsizei imageSize, const GLvoid *data);
void _vorn_CompressedTexSubImage1DARB(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                                      GLsizei imageSize, const GLvoid *data);
void _vorn_CompressedTexSubImage2DARB(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                      GLsizei height, GLenum format, GLsizei imageSize, const GLvoid *data);
void _vorn_CompressedTexSubImage3DARB(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                      GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLsizei imageSize,
                                      const GLvoid *data);
// Size and format come from the EGL image, hence no dimensions here.
void _vorn_EGLImageTargetTexture2DOES(GLenum target, GLeglImageOES image);

#endif
