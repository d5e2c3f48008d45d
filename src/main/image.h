// Client-image addressing, pixel format/type predicates, rectangle clipping
// and RGBA channel conversion: the layer every pixel transfer rests on.
#ifndef VORN_MAIN_IMAGE_H
#define VORN_MAIN_IMAGE_H

#include <cstdint>

#include "main/mtypes.h"

// Pixel-transfer operation bits (gl_context::ImageTransferOps).
constexpr GLbitfield TRANSFER_SCALE_BIAS_BIT = 0x1;
constexpr GLbitfield TRANSFER_SHIFT_OFFSET_BIT = 0x2;
constexpr GLbitfield TRANSFER_MAP_COLOR_BIT = 0x4;
constexpr GLbitfield TRANSFER_CLAMP_BIT = 0x800;

GLint _vorn_gl_type_size(GLenum type);
GLint _vorn_bytes_per_element(GLenum type);
bool _vorn_type_is_packed(GLenum type);
GLint _vorn_pixel_format_component_count(GLenum format);
GLint _vorn_pixel_size_in_bytes(GLenum format, GLenum type);
bool _vorn_format_type_combination_is_legal(const gl_context *ctx, GLenum format, GLenum type);

bool _vorn_is_color_internal_format(GLenum internal_format);
bool _vorn_is_color_index_internal_format(GLenum internal_format);
bool _vorn_is_depth_internal_format(GLenum internal_format);
bool _vorn_is_stencil_bearing_format(GLenum format);
bool _vorn_is_depth_stencil_format(GLenum format);
bool _vorn_is_depth_or_stencil_internal_format(GLenum internal_format);
bool _vorn_is_ycbcr_format(GLenum format);
bool _vorn_is_dudv_format(GLenum format);
bool _vorn_is_integer_pixel_format(GLenum format);
bool _vorn_is_compressed_format(const gl_context *ctx, GLenum internal_format);

// A pixel's address in a client image (for GL_BITMAP: the byte holding it).
// The base may be an offset into a pixel buffer object.
const GLvoid *_vorn_image_address(GLuint dimensions, const gl_pixel_store_state *packing, const GLvoid *image,
                                  GLsizei width, GLsizei height, GLenum format, GLenum type, GLint img, GLint row,
                                  GLint column);
const GLvoid *_vorn_image_address_1d(const gl_pixel_store_state *packing, const GLvoid *image, GLsizei width,
                                     GLenum format, GLenum type, GLint column);
const GLvoid *_vorn_image_address_2d(const gl_pixel_store_state *packing, const GLvoid *image, GLsizei width,
                                     GLsizei height, GLenum format, GLenum type, GLint row, GLint column);
const GLvoid *_vorn_image_address_3d(const gl_pixel_store_state *packing, const GLvoid *image, GLsizei width,
                                     GLsizei height, GLenum format, GLenum type, GLint img, GLint row, GLint column);
GLintptr _vorn_client_image_row_stride(const gl_pixel_store_state *packing, GLint width, GLenum format, GLenum type);
GLintptr _vorn_client_image_stride(const gl_pixel_store_state *packing, GLsizei width, GLsizei height, GLenum format,
                                   GLenum type);
// The bytes [*first, *end) relative to the image's base that a transfer of
// width x height x depth pixels touches (empty when a size is not
// positive); false when they cannot be told in 64 bits.
bool _vorn_image_access_range(GLuint dimensions, const gl_pixel_store_state *packing, GLsizei width, GLsizei height,
                              GLsizei depth, GLenum format, GLenum type, int64_t *first, int64_t *end);

// Walks the bits of a client bitmap row from a skip of `skip_pixels` bits,
// in the byte order LSB-first or MSB-first asks for.
class bitmap_bit_reader {
 public:
  bitmap_bit_reader(const GLubyte *row, GLint skip_pixels, bool lsb_first)
      : byte_(row), mask_(lsb_first ? 1u << (skip_pixels & 7) : 128u >> (skip_pixels & 7)), lsb_first_(lsb_first) {}

  // The current bit; then moves to the next one.
  bool next() {
    const bool bit = (*byte_ & mask_) != 0;
    if (lsb_first_) {
      mask_ <<= 1;
      if (mask_ == 0x100) {
        mask_ = 1;
        ++byte_;
      }
    } else {
      mask_ >>= 1;
      if (mask_ == 0) {
        mask_ = 128;
        ++byte_;
      }
    }
    return bit;
  }

 private:
  const GLubyte *byte_;
  unsigned mask_;
  bool lsb_first_;
};

void _vorn_swap_bytes_16(GLushort *p, GLuint n);
void _vorn_swap_bytes_32(GLuint *p, GLuint n);
void _vorn_reverse_bits_in_bytes(GLubyte *p, GLuint n);
void _vorn_bitmap_to_byte_mask(GLsizei width, GLsizei height, const gl_pixel_store_state *unpack, const GLubyte *bitmap,
                               GLubyte *dest, GLint dest_stride, GLubyte value);
void _vorn_convert_colors(GLenum src_type, const GLvoid *src, GLenum dst_type, GLvoid *dst, GLuint count,
                          const GLubyte mask[]);

bool _vorn_clip_draw_pixels_rect(const gl_context *ctx, GLint *dest_x, GLint *dest_y, GLsizei *width, GLsizei *height,
                                 gl_pixel_store_state *unpack);
bool _vorn_clip_read_pixels_rect(const gl_context *ctx, GLint *src_x, GLint *src_y, GLsizei *width, GLsizei *height,
                                 gl_pixel_store_state *pack);
bool _vorn_clip_rect_to_bounds(GLint xmin, GLint ymin, GLint xmax, GLint ymax, GLint *x, GLint *y, GLsizei *width,
                               GLsizei *height);
bool _vorn_clip_copy_tex_source_rect(const gl_context *ctx, GLint *dest_x, GLint *dest_y, GLint *src_x, GLint *src_y,
                                     GLsizei *width, GLsizei *height);
bool _vorn_clip_blit_rects(const gl_context *ctx, GLint *src_x0, GLint *src_y0, GLint *src_x1, GLint *src_y1,
                           GLint *dst_x0, GLint *dst_y0, GLint *dst_x1, GLint *dst_y1);
void _vorn_clip_blit_edge_max(GLint *f0, GLint *f1, GLint *c0, GLint *c1, GLint max);
void _vorn_clip_blit_edge_min(GLint *f0, GLint *f1, GLint *c0, GLint *c1, GLint min);

#endif
