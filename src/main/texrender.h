// Software rendering into texture images: a renderbuffer wrapper whose
// accessors fetch and store texels of the attached image.
#ifndef VORN_MAIN_TEXRENDER_H
#define VORN_MAIN_TEXRENDER_H

#include "main/mtypes.h"
#include "main/texfetch.h"

struct gl_texture_wrapper_record {
  gl_renderbuffer_record Base;
  gl_tex_image_record *WrappedImage;
  gl_texel_store_func StoreFunction;
  int32_t RowOffset;    // the layer of a 1D-array texture, else 0
  int32_t SliceOffset;  // the slice of a 3D or 2D-array texture, else 0
};

void _vorn_default_render_texture(gl_context *ctx, gl_framebuffer_record *fb, gl_fb_attachment_slot *att);
void _vorn_default_finish_render_texture(gl_context *ctx, gl_fb_attachment_slot *att);

void _vorn_texture_wrapper_delete(gl_renderbuffer_record *rb);
void _vorn_texture_wrapper_store_none(gl_tex_image_record *image, int32_t i, int32_t j, int32_t k, const void *texel);
void _vorn_texture_wrapper_put_row_rgb(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y,
                                       const void *values, const GLubyte *mask);

#endif
