// glGetTexImage and glGetCompressedTexImage: argument checks, and the
// default hooks that convert stored texels back into client pixels.
#include "main/texgetimage.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "main/bufferobj.h"
#include "main/context.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/formats.h"
#include "main/image.h"
#include "main/mtypes.h"
#include "main/pack.h"
#include "main/state_entry.h"
#include "main/state_modules.h"
#include "main/teximage.h"
#include "main/texobj.h"

namespace {

// Reads a texture image back into client memory or a pack buffer. The two entry points check
// target, level and format, look the image up inside a begin/end texture change, check the
// destination and then call the driver hook. The default hooks map the destination, copy or
// convert row by row, and unmap it. For uncompressed images a direct copy is tried first;
// otherwise the client format selects an index, word-copy or float-fetch path. The conversion code
// relies on the entry points having matched the client format to the stored one.
constexpr GLbitfield TRANSFER_CLAMP = 0x800;
constexpr GLuint INDEX_ROW = 16384;

// What a client format or a texel format's base format holds.
enum class pixel_kind { none, color, index, depth, depth_stencil, ycbcr, dudv, stencil };

// The special formats are picked out first; what remains counts as colour if it has a component
// count, and as none otherwise. The kind none later fails format_enabled, which gives
// GL_INVALID_ENUM.
pixel_kind client_kind(GLenum format) {
  switch (format) {
  case GL_COLOR_INDEX: return pixel_kind::index;
  case GL_STENCIL_INDEX: return pixel_kind::stencil;
  case GL_DEPTH_COMPONENT: return pixel_kind::depth;
  case GL_DEPTH_STENCIL: return pixel_kind::depth_stencil;
  case GL_YCBCR_VORN: return pixel_kind::ycbcr;
  case GL_DUDV_ATI:
  case GL_DU8DV8_ATI: return pixel_kind::dudv;
  default: return _vorn_pixel_format_component_count(format) > 0 ? pixel_kind::color : pixel_kind::none;
  }
}

// Unlike client_kind this has no none: a base format that is not listed, such as luminance or
// alpha, is treated as colour.
pixel_kind base_kind(GLenum base) {
  switch (base) {
  case GL_COLOR_INDEX: return pixel_kind::index;
  case GL_DEPTH_COMPONENT: return pixel_kind::depth;
  case GL_DEPTH_STENCIL: return pixel_kind::depth_stencil;
  case GL_YCBCR_VORN: return pixel_kind::ycbcr;
  case GL_DUDV_ATI: return pixel_kind::dudv;
  default: return pixel_kind::color;
  }
}

// Stencil and none fall to the default, so GL_STENCIL_INDEX is refused before a texture is looked
// up.
bool format_enabled(const gl_context *ctx, pixel_kind kind) {
  const gl_extension_flags &e = ctx->Extensions;
  switch (kind) {
  case pixel_kind::color: return true;
  case pixel_kind::index: return e.EXT_paletted_texture;
  case pixel_kind::depth: return e.ARB_depth_texture;
  case pixel_kind::ycbcr: return e.VORN_ycbcr_texture;
  case pixel_kind::depth_stencil: return e.EXT_packed_depth_stencil;
  case pixel_kind::dudv: return e.ATI_envmap_bumpmap;
  default: return false;
  }
}

// A colour client format also reads colour-index images (through the palette).
bool format_matches_base(pixel_kind format, pixel_kind base) {
  switch (format) {
  case pixel_kind::color: return base == pixel_kind::color || base == pixel_kind::index;
  // Depth can be read out of a depth-stencil image, but a depth-stencil request needs a
  // depth-stencil image, which the default case enforces.
  case pixel_kind::depth: return base == pixel_kind::depth || base == pixel_kind::depth_stencil;
  default: return format == base;
  }
}

// Buffer name 0 stands for no buffer: pixels is then a client address. With a real buffer it is an
// offset into that buffer, and 0 is a valid offset.
bool has_pack_buffer(const gl_context *ctx) { return ctx->Pack.BufferObj && ctx->Pack.BufferObj->Name != 0; }

// Array layers are images of the client image as well, so a 2D array reads
// back as a 3D image and a 1D array as a 2D one.
GLuint client_dims(GLenum target) {
  switch (target) {
  case GL_TEXTURE_1D: return 1;
  case GL_TEXTURE_3D:
  case GL_TEXTURE_2D_ARRAY_EXT: return 3;
  default: return 2;
  }
}

// SliceOffsets and RowStride count texels, so the sum is scaled to bytes only at the end. With a
// slice offset of 4096, row 2, a stride of 64 and 4-byte texels, the row starts at (4096 + 128) *
// 4 = 16896 bytes.
const GLubyte *texel_row(const gl_tex_image_record *image, GLint slice, GLint row, uint32_t texel_bytes) {
  const size_t first =
      size_t(image->SliceOffsets ? image->SliceOffsets[slice] : 0) + size_t(row) * size_t(image->RowStride);
  return static_cast<const GLubyte *>(image->Data) + first * texel_bytes;
}

// Bundles what is needed to address the destination. base must already be a usable pointer, mapped
// if it lies in a pack buffer; neither base nor image is owned.
struct client_image {
  GLuint dims;
  GLvoid *base;
  GLenum format, type;
  const gl_tex_image_record *image;
  // The pack state is applied on each call, so callers must ask for every row's address rather
  // than step by the row's size.
  GLubyte *row(const gl_pixel_store_state *pack, GLint slice, GLint row) const {
    return static_cast<GLubyte *>(const_cast<GLvoid *>(
        _vorn_image_address(dims, pack, base, image->Width, image->Height, format, type, slice, row, 0)));
  }
};

// Slices form the outer loop and rows the inner one; an image with zero height or depth makes no
// calls.
template <typename Fn>
void for_each_row(const gl_tex_image_record *image, Fn &&fn) {
  for (GLint slice = 0; slice < image->Depth; ++slice)
    for (GLint row = 0; row < image->Height; ++row)
      fn(slice, row);
}

// Reverses each word in place: with size 4, bytes 0 and 3 and then 1 and 2 change places. size
// must be at least 1, since size - 1 is unsigned; the callers pass 2 or 4.
void swap_bytes(GLubyte *p, size_t words, size_t size) {
  for (size_t w = 0; w < words; ++w, p += size)
    for (size_t a = 0, b = size - 1; a < b; ++a, --b) {
      const GLubyte t = p[a];
      p[a] = p[b];
      p[b] = t;
    }
}

// Depth-stencil words and YCbCr pairs go out as stored, byte-swapped on request.
void copy_words(const gl_pixel_store_state *pack, const client_image &dst, uint32_t size, bool swap) {
  const gl_tex_image_record *image = dst.image;
  for_each_row(image, [&](GLint slice, GLint row) {
    GLubyte *out = dst.row(pack, slice, row);
    memcpy(out, texel_row(image, slice, row, size), size_t(image->Width) * size);
    // Swapping happens in the destination after the copy, so the stored texels are left untouched.
    if (swap)
      swap_bytes(out, size_t(image->Width), size);
  });
}

// The four layouts the hardware stores as the client wants them.
bool straight_copy(const gl_context *ctx, const gl_texture_record *tex, const client_image &dst) {
  const gl_tex_image_record *image = dst.image;
  const GLenum t = tex->Target;
  // Only targets with a single slice qualify, because the copies below address slice 0 alone.
  if (t != GL_TEXTURE_1D && t != GL_TEXTURE_2D && t != GL_TEXTURE_RECTANGLE)
    return false;
  if (dst.type != GL_UNSIGNED_BYTE)
    return false;
  const gl_texel_format f = image->TexelFormat;
  // These texels are wider than a byte, so a request for byte swapping sends them down the general
  // path; the one-byte formats below have nothing to swap.
  const bool swappable = (dst.format == GL_BGRA && f == VORN_FORMAT_ARGB8888) ||
                         (dst.format == GL_LUMINANCE_ALPHA && f == VORN_FORMAT_AL88);
  const bool bytes =
      (dst.format == GL_LUMINANCE && f == VORN_FORMAT_L8) || (dst.format == GL_ALPHA && f == VORN_FORMAT_A8);
  if (!(bytes || (swappable && !ctx->Pack.SwapBytes)))
    return false;

  const size_t b = _vorn_format_bytes_per_block(f);
  const size_t row_bytes = size_t(image->Width) * b;
  const GLintptr dst_stride = _vorn_client_image_row_stride(&ctx->Pack, image->Width, dst.format, dst.type);
  const auto *src = static_cast<const GLubyte *>(image->Data);
  GLubyte *out = dst.row(&ctx->Pack, 0, 0);
  // One block copy works only if neither side pads its rows. An L8 image 5 texels wide has 5-byte
  // rows, but a pack alignment of 4 makes the client stride 8, so it goes row by row. The sign
  // test comes before the cast because a negative stride would become a huge unsigned value.
  if (image->Width == image->RowStride && dst_stride >= 0 && row_bytes == size_t(dst_stride)) {
    memcpy(out, src, row_bytes * size_t(image->Height));
    return true;
  }
  for (GLint row = 0; row < image->Height; ++row)
    memcpy(dst.row(&ctx->Pack, 0, row), src + size_t(row) * size_t(image->RowStride) * b, row_bytes);
  return true;
}

// Depth, sRGB and every other colour image: float fetch, then the packer.
void fetch_and_pack(gl_context *ctx, const client_image &dst, pixel_kind kind) {
  const gl_tex_image_record *image = dst.image;
  if (!image->TexelFetchFloat) {
    _vorn_report_internal_problem(ctx, "glGetTexImage: no texel fetch for %s", _vorn_format_name(image->TexelFormat));
    return;
  }
  auto *rgba = static_cast<GLfloat(*)[4]>(malloc(size_t(image->Width) * sizeof(GLfloat[4])));
  // malloc(0) may return null, so a null result is a failure only when the row has texels.
  if (!rgba && image->Width > 0) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glGetTexImage");
    return;
  }
  // _BaseFormat follows the internal format the application asked for, which the storage format
  // may not; the channel rules below go by the former.
  const GLenum base = image->_BaseFormat;
  const bool srgb = _vorn_format_color_encoding(image->TexelFormat) == GL_SRGB;
  GLbitfield ops = 0;
  if (kind == pixel_kind::color && !srgb) {
    const GLenum data = _vorn_format_gl_datatype(image->TexelFormat);
    const GLenum ty = dst.type;
    const bool signed_type = ty == GL_BYTE || ty == GL_SHORT || ty == GL_INT || ty == GL_FLOAT || ty == GL_HALF_FLOAT;
    // Luminance results are clamped whatever their type. Other colour formats are clamped only
    // when signed or float texels go to an unsigned type: float texels read as GL_RGBA bytes are
    // clamped, read as GL_RGBA floats they are not.
    if (dst.format == GL_LUMINANCE || dst.format == GL_LUMINANCE_ALPHA ||
        (!signed_type && (data == GL_SIGNED_NORMALIZED || data == GL_FLOAT)))
      ops = TRANSFER_CLAMP;
  }
  const GLsizei w = image->Width;
  for_each_row(image, [&](GLint slice, GLint row) {
    for (GLint i = 0; i < w; ++i)
      image->TexelFetchFloat(image, i, row, slice, rgba[i]);
    GLubyte *out = dst.row(&ctx->Pack, slice, row);
    if (kind == pixel_kind::depth) {
      // The depth fetch fills the first float; pack them tightly in place.
      auto *depth = reinterpret_cast<GLfloat *>(rgba);
      // Ascending order is essential: depth[i] lands on float i while its source is float 4 * i,
      // so a write never hits a value still to be read.
      for (GLint i = 0; i < w; ++i)
        depth[i] = rgba[i][0];
      _vorn_pack_depth_span(ctx, GLuint(w), out, dst.type, depth, &ctx->Pack);
      return;
    }
    for (GLint i = 0; i < w; ++i) {
      GLfloat *t = rgba[i];
      if (srgb) {
        // The client gets encoded values, so the colour channels are encoded again after the
        // fetch. Alpha carries no sRGB encoding and is left alone.
        t[0] = _vorn_linear_to_srgb(t[0]);
        if (base == GL_LUMINANCE || base == GL_LUMINANCE_ALPHA) {
          t[1] = t[2] = 0.0f;
        } else {
          t[1] = _vorn_linear_to_srgb(t[1]);
          t[2] = _vorn_linear_to_srgb(t[2]);
        }
      } else if (base == GL_ALPHA) {
        t[0] = t[1] = t[2] = 0.0f;
      } else if (base == GL_LUMINANCE_ALPHA) {
        t[1] = t[2] = 0.0f;
      } else if (base == GL_LUMINANCE || base == GL_INTENSITY) {
        // GL returns a one-channel image in red with green and blue zero, so a luminance of 0.5
        // becomes (0.5, 0, 0, 1) rather than a grey of three equal channels.
        t[1] = t[2] = 0.0f;
        t[3] = 1.0f;
      }
    }
    _vorn_pack_rgba_span_float(ctx, GLuint(w), rgba, dst.format, dst.type, out, &ctx->Pack, ops);
  });
  free(rgba);
}

void get_tex_image_into(gl_context *ctx, const gl_texture_record *tex, const client_image &dst) {
  const gl_tex_image_record *image = dst.image;
  // An image without texel storage leaves the destination unwritten and raises no error.
  if (!image->Data)
    return;
  if (straight_copy(ctx, tex, dst))
    return;
  const gl_pixel_store_state *pack = &ctx->Pack;
  switch (client_kind(dst.format)) {
  case pixel_kind::index: _vorn_get_tex_color_index(ctx, dst.dims, dst.format, dst.type, dst.base, image); return;
  case pixel_kind::depth: fetch_and_pack(ctx, dst, pixel_kind::depth); return;
  case pixel_kind::depth_stencil: copy_words(pack, dst, 4, pack->SwapBytes); return;
  case pixel_kind::ycbcr: {
    const gl_texel_format f = image->TexelFormat;
    // The layouts differ when the client type and the stored format have opposite byte orders.
    // That swap and the one asked for by SwapBytes cancel out, so copy_words swaps only if exactly
    // one of them applies.
    const bool reversed = (dst.type == GL_UNSIGNED_SHORT_8_8_REV_VORN && f == VORN_FORMAT_YCBCR) ||
                          (dst.type == GL_UNSIGNED_SHORT_8_8_VORN && f == VORN_FORMAT_YCBCR_REV);
    copy_words(pack, dst, 2, bool(pack->SwapBytes) != reversed);
    return;
  }
  default: fetch_and_pack(ctx, dst, pixel_kind::color); return;
  }
}

}  // namespace

// Small values use the straight segment, so 0.001 gives 0.01292, and larger ones the power curve,
// so 0.5 gives about 0.735. The result is not clamped here.
float _vorn_linear_to_srgb(float x) {
  if (x < 0.0031308f)
    return 12.92f * x;
  return float(1.055 * pow(double(x), 0.41666) - 0.055);
}

void _vorn_get_tex_color_index(gl_context *ctx, GLuint dims, GLenum format, GLenum type, GLvoid *dest,
                               const gl_tex_image_record *image) {
  const GLint bits = _vorn_get_format_bits(image->TexelFormat, GL_TEXTURE_INDEX_SIZE_EXT);
  auto *indexes = static_cast<GLuint *>(malloc(INDEX_ROW * sizeof(GLuint)));
  if (!indexes) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glGetTexImage");
    return;
  }
  const client_image dst{dims, dest, format, type, image};
  const GLint pixel_bytes = _vorn_pixel_size_in_bytes(format, type);
  // Indexes wider than 8 bits are stored in two bytes; this size also sets the row addresses taken
  // from texel_row.
  const uint32_t texel_bytes = bits > 8 ? 2 : 1;
  for_each_row(image, [&](GLint slice, GLint row) {
    GLubyte *out = dst.row(&ctx->Pack, slice, row);
    const GLubyte *src = texel_row(image, slice, row, texel_bytes);
    // Rows wider than the index row (borders at the largest level limit) go
    // out in pieces.
    for (GLuint first = 0; first < GLuint(image->Width); first += INDEX_ROW) {
      // The last piece is whatever is left: a row of 16386 texels goes out as 16384 and then 2.
      const GLuint n = GLuint(image->Width) - first < INDEX_ROW ? GLuint(image->Width) - first : INDEX_ROW;
      // The buffer is cleared for each piece, so an index size other than 8 or 16 packs zeros
      // after the problem report instead of stale values.
      memset(indexes, 0, INDEX_ROW * sizeof(GLuint));
      if (bits == 8) {
        for (GLuint i = 0; i < n; ++i)
          indexes[i] = src[first + i];
      } else if (bits == 16) {
        for (GLuint i = 0; i < n; ++i) {
          GLushort v;
          // Copying byte by byte avoids assuming that src is aligned for a 16-bit read.
          memcpy(&v, src + size_t(first + i) * 2, 2);
          indexes[i] = v;
        }
      } else {
        _vorn_report_internal_problem(ctx, "Color index problem in _vorn_GetTexImage");
      }
      _vorn_pack_index_span(ctx, n, type, out + size_t(first) * size_t(pixel_bytes), indexes, &ctx->Pack, 0);
    }
  });
  free(indexes);
}

void _vorn_default_get_tex_image(gl_context *ctx, GLenum target, GLint, GLenum format, GLenum type, GLvoid *pixels,
                                 gl_texture_record *tex, gl_tex_image_record *image) {
  // Decides how a null mapping is read: with a pack buffer the map failed and GL_OUT_OF_MEMORY is
  // reported, without one the client simply passed null.
  const bool pbo = has_pack_buffer(ctx);
  GLvoid *dest = _vorn_map_pack_pbo(ctx, &ctx->Pack, pixels);
  if (!dest) {
    if (pbo)
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glGetTexImage(map PBO failed)");
    return;
  }
  get_tex_image_into(ctx, tex, client_image{client_dims(target), dest, format, type, image});
  _vorn_unmap_pack_pbo(ctx, &ctx->Pack);
}

void _vorn_default_get_compressed_tex_image(gl_context *ctx, GLenum, GLint, GLvoid *img, gl_texture_record *,
                                            gl_tex_image_record *image) {
  const gl_texel_format f = image->TexelFormat;
  // The stored row can be wider than the image, so its byte size comes from RowStride and the
  // client's from Width. Compressed data goes out with rows tightly packed.
  const size_t src_row = size_t(_vorn_format_bytes_per_row(f, uint32_t(image->RowStride)));
  const size_t dst_row = size_t(_vorn_format_bytes_per_row(f, uint32_t(image->Width)));
  const bool pbo = has_pack_buffer(ctx);
  auto *dest = static_cast<GLubyte *>(_vorn_map_pack_pbo(ctx, &ctx->Pack, img));
  if (!dest) {
    if (pbo)
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glGetCompresssedTexImage(map PBO failed)");
    return;
  }
  const auto *src = static_cast<const GLubyte *>(image->Data);
  if (src && dst_row == src_row) {
    memcpy(dest, src, size_t(_vorn_format_image_size64(f, image->Width, image->Height, image->Depth)));
  } else if (src) {
    uint32_t bw, bh;
    // Heights round up to whole blocks: height 10 with blocks 4 high gives (10 + 3) / 4 = 3 rows,
    // and a depth of 2 makes 6. The loop then runs straight through the slices, which must follow
    // each other in storage without gaps.
    _vorn_format_block_dimensions(f, &bw, &bh);
    // Every slice's rows of blocks, not just the first slice's.
    const size_t rows = (size_t(image->Height) + bh - 1) / bh * size_t(image->Depth);
    for (size_t r = 0; r < rows; ++r, src += src_row, dest += dst_row)
      memcpy(dest, src, dst_row);
  }
  // Reached even when the image has no data, because a successful mapping must be undone.
  _vorn_unmap_pack_pbo(ctx, &ctx->Pack);
}

void _vorn_GetTexImage(GLenum target, GLint level, GLenum format, GLenum type, GLvoid *pixels) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);

  const GLint levels = _vorn_max_tex_levels_for_target(ctx, target);
  // Zero levels means the target is unknown or its extension is off.
  if (levels == 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetTexImage(target=0x%x)", target);
    return;
  }
  if (level < 0 || level >= levels) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGetTexImage(level)");
    return;
  }
  if (_vorn_bytes_per_element(type) < 1) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetTexImage(type)");
    return;
  }
  const pixel_kind kind = client_kind(format);
  if (!format_enabled(ctx, kind)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetTexImage(format)");
    return;
  }
  gl_texture_record *tex = _vorn_current_unit_tex_object(ctx, target);
  // Proxy targets pass the level test above but hold no texels, so they are turned away here.
  if (!tex || _vorn_is_proxy_tex_target(target)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetTexImage(target)");
    return;
  }

  // Another context may redefine the image: look it up under the lock.
  _vorn_begin_texture_change(ctx);
  gl_tex_image_record *image = _vorn_tex_image_for_target_level(ctx, tex, target, level);
  // Each exit from here on must end the texture change; this helper does so for the error cases,
  // and the silent returns do it themselves.
  auto fail = [ctx](const char *message) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", message);
    _vorn_end_texture_change(ctx);
  };
  // Reading an undefined image is no error in this function: nothing is written and the call
  // returns.
  if (!image || image->TexelFormat == VORN_FORMAT_NONE) {
    _vorn_end_texture_change(ctx);
    return;
  }
  if (!format_matches_base(kind, base_kind(_vorn_format_base_gl_format(image->TexelFormat))))
    return fail("glGetTexImage(format mismatch)");
  // Without a pixel size there is no client image to address.
  if (!_vorn_format_type_combination_is_legal(ctx, format, type))
    return fail("glGetTexImage(format/type mismatch)");
  if (has_pack_buffer(ctx)) {
    // With a pack buffer, pixels is an offset, and the whole packed image from there on must fit
    // in the buffer.
    if (!_vorn_pbo_access_in_bounds(client_dims(target), &ctx->Pack, image->Width, image->Height, image->Depth, format,
                                    type, pixels))
      return fail("glGetTexImage(out of bounds PBO write)");
    // The default hook maps the buffer itself, so one the application still has mapped is refused.
    if (ctx->Pack.BufferObj->Pointer)
      return fail("glGetTexImage(PBO is mapped)");
  } else if (!pixels) {
    _vorn_end_texture_change(ctx);
    return;
  }
  ctx->Driver.GetTexImage(ctx, target, level, format, type, pixels, tex, image);
  _vorn_end_texture_change(ctx);
}

void _vorn_GetCompressedTexImageARB(GLenum target, GLint level, GLvoid *img) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);

  const GLint levels = _vorn_max_tex_levels_for_target(ctx, target);
  if (levels == 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetCompressedTexImage(target=0x%x)", target);
    return;
  }
  if (level < 0 || level >= levels) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGetCompressedTexImageARB(bad level = %d)", level);
    return;
  }
  if (_vorn_is_proxy_tex_target(target)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetCompressedTexImageARB(bad target = %s)",
                          _vorn_enum_to_string(target));
    return;
  }
  gl_texture_record *tex = _vorn_current_unit_tex_object(ctx, target);
  if (!tex) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetCompressedTexImageARB(target)");
    return;
  }

  _vorn_begin_texture_change(ctx);
  gl_tex_image_record *image = _vorn_tex_image_for_target_level(ctx, tex, target, level);
  auto fail = [ctx](GLenum code, const char *message) {
    _vorn_report_gl_error(ctx, code, "%s", message);
    _vorn_end_texture_change(ctx);
  };
  // An undefined image is an error here, unlike in _vorn_GetTexImage, where it is passed over
  // silently.
  if (!image || image->TexelFormat == VORN_FORMAT_NONE)
    return fail(GL_INVALID_VALUE, "glGetCompressedTexImageARB(level)");
  if (!_vorn_format_is_block_compressed(image->TexelFormat))
    return fail(GL_INVALID_OPERATION, "glGetCompressedTexImageARB(texture is not compressed)");
  if (has_pack_buffer(ctx)) {
    const gl_buffer_record *buffer = ctx->Pack.BufferObj;
    if (buffer->Pointer)
      return fail(GL_INVALID_OPERATION, "glGetCompressedTexImage(PBO is mapped)");
    const uint64_t offset = reinterpret_cast<uintptr_t>(img);
    const uint64_t size = _vorn_format_image_size64(image->TexelFormat, image->Width, image->Height, image->Depth);
    // Testing the offset first keeps limit - offset from wrapping, and the form avoids an overflow
    // in offset + size. With a limit of 1000 and an offset of 900, a size of 200 exceeds the 100
    // bytes left and is refused.
    const uint64_t limit = buffer->Size > 0 ? uint64_t(buffer->Size) : 0;
    if (offset > limit || size > limit - offset)
      return fail(GL_INVALID_OPERATION, "glGetCompressedTexImage(out of bounds PBO write)");
  } else if (!img) {
    _vorn_end_texture_change(ctx);
    return;
  }
  ctx->Driver.GetCompressedTexImage(ctx, target, level, img, tex, image);
  _vorn_end_texture_change(ctx);
}
