// Renderbuffer records, reference counting and renderbuffers kept in
// ordinary memory with their pixel accessors.
#ifndef VORN_MAIN_RENDERBUFFER_H
#define VORN_MAIN_RENDERBUFFER_H

#include "main/mtypes.h"

// The counterpart calls that create and delete work on the same record type, so a field added to
// gl_renderbuffer_record has to be given its starting value here.
void _vorn_init_renderbuffer_record(gl_renderbuffer_record *rb, GLuint name);
gl_renderbuffer_record *_vorn_new_renderbuffer_record(gl_context *ctx, GLuint name);
gl_renderbuffer_record *_vorn_default_new_renderbuffer(gl_context *ctx, GLuint name);
gl_renderbuffer_record *_vorn_new_packed_depth_stencil_renderbuffer(gl_context *ctx, GLuint name);
void _vorn_default_delete_renderbuffer(gl_renderbuffer_record *rb);
// Takes the address of the holder's pointer, so that the pointer and the reference count can
// change in one call. Assigning such a pointer directly would leave the count out of step with its
// holders.
void _vorn_reference_renderbuffer(gl_renderbuffer_record **ptr, gl_renderbuffer_record *rb);
void *_vorn_rb_get_pointer_none(gl_context *ctx, gl_renderbuffer_record *rb, GLint x, GLint y);

void _vorn_add_renderbuffer(gl_framebuffer_record *fb, uint32_t slot, gl_renderbuffer_record *rb);
void _vorn_remove_renderbuffer(gl_framebuffer_record *fb, uint32_t slot);

// The bool is the result a caller has to test before it relies on pixels of the requested size.
bool _vorn_soft_renderbuffer_storage(gl_context *ctx, gl_renderbuffer_record *rb, GLenum internal_format, GLuint width,
                                     GLuint height);
void _vorn_soft_rb_set_accessors(gl_renderbuffer_record *rb);
// Bytes one pixel occupies in a values array of the renderbuffer.
uint32_t get_datatype_bytes(const gl_renderbuffer_record *rb);

// Unlike the functions below, this takes neither a context nor bit counts, just a choice of buffer
// kinds. The six flags are all bool, so the compiler accepts them in the wrong order.
bool _vorn_add_soft_renderbuffers(gl_framebuffer_record *fb, bool color, bool depth, bool stencil, bool accum,
                                  bool alpha, bool aux);
bool _vorn_add_color_renderbuffers(gl_context *ctx, gl_framebuffer_record *fb, GLuint rgb_bits, GLuint alpha_bits,
                                   bool front_left, bool back_left, bool front_right, bool back_right);
bool _vorn_add_depth_renderbuffer(gl_context *ctx, gl_framebuffer_record *fb, GLuint depth_bits);
bool _vorn_add_stencil_renderbuffer(gl_context *ctx, gl_framebuffer_record *fb, GLuint stencil_bits);
bool _vorn_add_accum_renderbuffer(gl_context *ctx, gl_framebuffer_record *fb, GLuint red_bits, GLuint green_bits,
                                  GLuint blue_bits, GLuint alpha_bits);
// Both color_bits and count are GLuint, so a call with the two exchanged still compiles.
bool _vorn_add_aux_renderbuffers(gl_context *ctx, gl_framebuffer_record *fb, GLuint color_bits, GLuint count);
bool _vorn_add_alpha_renderbuffers(gl_context *ctx, gl_framebuffer_record *fb, GLuint alpha_bits, bool front_left,
                                   bool back_left, bool front_right, bool back_right);
void _vorn_copy_back_alpha_to_front(gl_context *ctx, gl_framebuffer_record *fb);

#endif
