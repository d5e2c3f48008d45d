// Draw and read buffer selection, clears and accumulation.
#ifndef VORN_MAIN_BUFFERS_H
#define VORN_MAIN_BUFFERS_H

#include "main/mtypes.h"
// glClearDepth and glClearStencil live with their groups.
#include "main/depth.h"
#include "main/stencil.h"

// Declares the functions that choose which colour buffers are drawn to and read from, clear them,
// and drive the accumulation buffer. They fall into two groups: helpers that are handed a context
// or framebuffer explicitly, and entry points with plain GL signatures, which carry no context
// argument. Selection and clearing share a vocabulary of GLbitfield buffer masks, which the
// helpers produce from GL enums or from a draw buffer number. The dispatch table is used just
// through a pointer, so this forward declaration is enough.
struct gl_dispatch_table;

GLbitfield _vorn_draw_buffer_enum_to_mask(GLenum buffer);
GLbitfield _vorn_supported_buffer_mask(const gl_context *ctx, const gl_framebuffer_record *fb);
void _vorn_store_draw_buffers(gl_context *ctx, GLuint count, const GLenum *buffers, const GLbitfield *masks);
void _vorn_store_read_buffer(gl_context *ctx, GLenum buffer, GLint slot);
GLbitfield _vorn_clear_buffer_color_mask(gl_context *ctx, GLint drawbuffer);
void _vorn_init_accum_state(gl_context *ctx);
void _vorn_install_accum_entry_points(gl_dispatch_table *exec);

void _vorn_DrawBuffer(GLenum buffer);
void _vorn_DrawBuffersARB(GLsizei n, const GLenum *buffers);
void _vorn_ReadBuffer(GLenum buffer);

void _vorn_Clear(GLbitfield mask);
void _vorn_ClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
void _vorn_ClearColorIiEXT(GLint red, GLint green, GLint blue, GLint alpha);
void _vorn_ClearColorIuiEXT(GLuint red, GLuint green, GLuint blue, GLuint alpha);
void _vorn_ClearIndex(GLfloat c);
void _vorn_ClearBufferiv(GLenum buffer, GLint drawbuffer, const GLint *value);
void _vorn_ClearBufferuiv(GLenum buffer, GLint drawbuffer, const GLuint *value);
void _vorn_ClearBufferfv(GLenum buffer, GLint drawbuffer, const GLfloat *value);
void _vorn_ClearBufferfi(GLenum buffer, GLint drawbuffer, GLfloat depth, GLint stencil);

void _vorn_Accum(GLenum op, GLfloat value);
void _vorn_ClearAccum(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);

#endif
