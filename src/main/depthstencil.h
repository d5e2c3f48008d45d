// Depth and stencil views of a packed depth-stencil renderbuffer, and
// conversions between packed and separate stencil buffers.
#ifndef VORN_MAIN_DEPTHSTENCIL_H
#define VORN_MAIN_DEPTHSTENCIL_H

#include "main/mtypes.h"

// Wrappers hold a reference on the packed renderbuffer; null when the
// driver cannot make a renderbuffer record.
gl_renderbuffer_record *_vorn_new_z24_wrapper_renderbuffer(gl_context *ctx, gl_renderbuffer_record *dsrb);
gl_renderbuffer_record *_vorn_new_s8_wrapper_renderbuffer(gl_context *ctx, gl_renderbuffer_record *dsrb);

bool _vorn_ds_wrapper_alloc_storage(gl_context *ctx, gl_renderbuffer_record *rb, GLenum internal_format, GLuint width,
                                    GLuint height);
void *_vorn_ds_wrapper_get_pointer(gl_context *ctx, gl_renderbuffer_record *rb, GLint x, GLint y);
void _vorn_ds_wrapper_delete(gl_renderbuffer_record *rb);

// Copies the stencil part of every packed word into the stencil buffer.
void _vorn_extract_stencil_buffer(gl_context *ctx, gl_renderbuffer_record *dsrb, gl_renderbuffer_record *stencil_rb);
// Copies the stencil buffer into the stencil part of every packed word.
void _vorn_insert_stencil_buffer(gl_context *ctx, gl_renderbuffer_record *dsrb, gl_renderbuffer_record *stencil_rb);
// Turns an S8 renderbuffer into a packed one of the same size, depth 0.
void _vorn_promote_stencil_buffer(gl_context *ctx, gl_renderbuffer_record *stencil_rb);

#endif
