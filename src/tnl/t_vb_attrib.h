// Converters from strided vertex attribute arrays of any GL array type to
// packed arrays of one destination kind, looked up by type (and source size).
#ifndef VORN_TNL_T_VB_ATTRIB_H
#define VORN_TNL_T_VB_ATTRIB_H

#include "vorn_gl/vorn_gl.h"

// Element i is read at src + (start + i) * stride and written packed to
// dest + i * the destination element size.
using tnl_convert_func = void (*)(void *dest, const void *src, GLuint stride, GLuint start, GLuint count);

// Index = type & 0xf (GL_BYTE 0 ... GL_FLOAT 6, GL_DOUBLE 10); the sized
// tables are size * 11 + that, for sizes 0-4. Unsupported pairs are null.
constexpr unsigned TNL_CONVERT_TYPES = 11;
constexpr unsigned TNL_CONVERT_SIZED = 5 * TNL_CONVERT_TYPES;
extern tnl_convert_func tnl_convert_1f_table[TNL_CONVERT_TYPES];
extern tnl_convert_func tnl_convert_1ui_table[TNL_CONVERT_TYPES];
extern tnl_convert_func tnl_convert_1ub_table[TNL_CONVERT_TYPES];
extern tnl_convert_func tnl_convert_3fn_table[TNL_CONVERT_TYPES];
extern tnl_convert_func tnl_convert_4ub_table[TNL_CONVERT_SIZED];
extern tnl_convert_func tnl_convert_4us_table[TNL_CONVERT_SIZED];
extern tnl_convert_func tnl_convert_4f_table[TNL_CONVERT_SIZED];
extern tnl_convert_func tnl_convert_4fn_table[TNL_CONVERT_SIZED];

// Fills the tables (once per process; every context creation calls it).
void _tnl_init_attribute_converters();

void _tnl_convert_to_float1(void *dest, const void *src, GLuint stride, GLenum type, GLuint start, GLuint count);
void _tnl_convert_to_uint1(void *dest, const void *src, GLuint stride, GLenum type, GLuint start, GLuint count);
void _tnl_convert_to_ubyte1(void *dest, const void *src, GLuint stride, GLenum type, GLuint start, GLuint count);
void _tnl_convert_to_float3_normalized(void *dest, const void *src, GLuint stride, GLenum type, GLuint start,
                                       GLuint count);
void _tnl_convert_to_ubyte4(void *dest, const void *src, GLuint stride, GLenum type, GLuint size, GLuint start,
                            GLuint count);
void _tnl_convert_to_chan4(void *dest, const void *src, GLuint stride, GLenum type, GLuint size, GLuint start,
                           GLuint count);
void _tnl_convert_to_ushort4(void *dest, const void *src, GLuint stride, GLenum type, GLuint size, GLuint start,
                             GLuint count);
void _tnl_convert_to_float4(void *dest, const void *src, GLuint stride, GLenum type, GLuint size, GLuint start,
                            GLuint count);
void _tnl_convert_to_float4_normalized(void *dest, const void *src, GLuint stride, GLenum type, GLuint size,
                                       GLuint start, GLuint count);

#endif
