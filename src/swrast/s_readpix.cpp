// glReadPixels from the software renderbuffers: direct row reads into the
// client image where nothing changes on the way, float rows packed with the
// pixel-transfer operations otherwise.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "main/bufferobj.h"
#include "main/byte_swizzle.h"
#include "main/formats.h"
#include "main/image.h"
#include "main/pack.h"
#include "main/state.h"
#include "swrast/swrast.h"

namespace {

// Answers a read-back request either by copying renderbuffer rows straight into client memory or
// by fetching them into a row buffer and repacking them. The entry point refreshes derived state,
// clips the rectangle, maps the destination and picks a reader by format. The readers share one
// request record and walk it in pieces no longer than a span, the fixed size of their row buffers.
// When a needed renderbuffer is missing, the reader returns and leaves the client memory as it
// was.
struct read_rect {
  GLint x, y;
  GLsizei width, height;
  GLenum format, type;
  const gl_pixel_store_state *pack;
  GLvoid *pixels;

  void *address(GLint row, GLint column = 0) const {
    return const_cast<GLvoid *>(_vorn_image_address_2d(pack, pixels, width, height, format, type, row, column));
  }
  // Calls fn(row, column, count) for each piece of at most one span.
  template <typename Fn>
  void for_each_piece(Fn fn) const {
    // A width of SW_MAX_SPAN + 5 gives two calls per row: column 0 with SW_MAX_SPAN pixels, then
    // column SW_MAX_SPAN with 5.
    for (GLint row = 0; row < height; row++)
      for (GLint col = 0; col < width; col += GLint(SW_MAX_SPAN))
        fn(row, col, GLuint(std::min<GLint>(width - col, GLint(SW_MAX_SPAN))));
  }
};

void read_stencil(gl_context *ctx, const read_rect &r) {
  gl_renderbuffer_record *rb = ctx->ReadBuffer->StencilRenderbuffer;
  if (!rb)
    return;
  GLubyte stencil[SW_MAX_SPAN];
  r.for_each_piece([&](GLint row, GLint col, GLuint n) {
    _swrast_fetch_stencil_row(ctx, rb, n, r.x + col, r.y + row, stencil);
    _vorn_pack_stencil_row(ctx, n, r.type, r.address(row, col), stencil, r.pack);
  });
}

void read_depth(gl_context *ctx, const read_rect &r) {
  const gl_framebuffer_record *fb = ctx->ReadBuffer;
  gl_renderbuffer_record *rb = fb->DepthRenderbuffer;
  if (!rb)
    return;
  const GLuint bits = fb->Visual.depthBits;
  // ReadRow writes into the client's memory on this path, so it is open only when no byte swap and
  // no depth scale or bias has to be applied.
  if (!r.pack->SwapBytes && !_swrast_depth_scale_or_bias(ctx)) {
    // The client type must be wide enough for the stored depth and read without rescaling floats:
    // a 16-bit buffer read as GL_UNSIGNED_INT, for example, takes the float path below.
    const bool direct =
        (r.type == GL_UNSIGNED_SHORT && bits == 16) || (r.type == GL_UNSIGNED_INT && (bits == 24 || bits == 32));
    if (direct) {
      const bool z24_low = rb->Format == VORN_FORMAT_S8_Z24 || rb->Format == VORN_FORMAT_X8_Z24;
      r.for_each_piece([&](GLint row, GLint col, GLuint n) {
        void *dst = r.address(row, col);
        rb->ReadRow(ctx, rb, n, r.x + col, r.y + row, dst);
        if (bits != 24)
          return;
        // 24-bit depths widened to the full 32-bit range.
        auto *words = static_cast<GLuint *>(dst);
        for (GLuint i = 0; i < n; i++) {
          const GLuint v = words[i];
          words[i] = z24_low ? (v << 8) | ((v >> 16) & 0xFF) : v | ((v >> 8) & 0xFF);
        }
      });
      return;
    }
  }
  float depth[SW_MAX_SPAN];
  r.for_each_piece([&](GLint row, GLint col, GLuint n) {
    _swrast_fetch_depth_row_float(ctx, rb, n, r.x + col, r.y + row, depth);
    _vorn_pack_depth_span(ctx, n, r.address(row, col), r.type, depth, r.pack);
  });
}

void read_depth_stencil(gl_context *ctx, const read_rect &r) {
  const gl_framebuffer_record *fb = ctx->ReadBuffer;
  gl_renderbuffer_record *depth_rb = fb->DepthRenderbuffer, *stencil_rb = fb->StencilRenderbuffer;
  // A pixel needs both parts, so nothing is written when either buffer is missing.
  if (!depth_rb || !stencil_rb)
    return;
  const bool stencil_transfer = ctx->Pixel.IndexShift || ctx->Pixel.IndexOffset || ctx->Pixel.MapStencilFlag;
  const bool scale_bias = _swrast_depth_scale_or_bias(ctx);
  // One buffer attached at both points already holds depth and stencil in the same words, so a
  // single read per piece is enough, provided no transfer operation changes either part.
  gl_renderbuffer_record *packed = fb->Attachment[BUFFER_DEPTH].Renderbuffer;
  if (packed && packed == fb->Attachment[BUFFER_STENCIL].Renderbuffer && packed->_BaseFormat == GL_DEPTH_STENCIL &&
      !stencil_transfer && !scale_bias) {
    r.for_each_piece([&](GLint row, GLint col, GLuint n) {
      packed->ReadRow(ctx, packed, n, r.x + col, r.y + row, r.address(row, col));
    });
    return;
  }
  // The integer merge below suits only 24-bit depths that no transfer operation touches; the rest
  // go through float depths.
  const bool floats = stencil_transfer || scale_bias || fb->Visual.depthBits != 24;
  GLubyte stencil[SW_MAX_SPAN];
  float depth[SW_MAX_SPAN];
  GLuint zs[SW_MAX_SPAN];
  r.for_each_piece([&](GLint row, GLint col, GLuint n) {
    const GLint x = r.x + col, y = r.y + row;
    auto *dst = static_cast<GLuint *>(r.address(row, col));
    _swrast_fetch_stencil_row(ctx, stencil_rb, n, x, y, stencil);
    if (floats) {
      _swrast_fetch_depth_row_float(ctx, depth_rb, n, x, y, depth);
      _vorn_pack_depth_stencil_row(ctx, n, dst, depth, stencil, r.pack);
    } else {
      // Depth word 0x12345678 with stencil 0xAB becomes 0x123456AB.
      _swrast_fetch_depth_row_uint(ctx, depth_rb, n, x, y, zs);
      // The rows come scaled to 32 bits: the top 24 are the depth.
      for (GLuint i = 0; i < n; i++)
        dst[i] = (zs[i] & 0xFFFFFF00u) | stencil[i];
    }
  });
}

// Returns true once the whole rectangle is written. False means that nothing was written and the
// caller has to take the float path.
bool read_rgba_fast(gl_context *ctx, gl_renderbuffer_record *rb, const read_rect &r, GLbitfield ops,
                    bool low_precision) {
  if (ops || r.pack->SwapBytes || r.pack->LsbFirst)
    return false;
  if (r.format == GL_RGBA && r.type == rb->DataType) {
    r.for_each_piece(
        [&](GLint row, GLint col, GLuint n) { rb->ReadRow(ctx, rb, n, r.x + col, r.y + row, r.address(row, col)); });
    return true;
  }
  // Eight-bit channels go through floats and back unchanged: the row is
  // read where it stays in cache and written once with red and blue traded.
  if (r.format == GL_BGRA && r.type == GL_UNSIGNED_BYTE && rb->DataType == GL_UNSIGNED_BYTE && !low_precision) {
    alignas(16) static thread_local GLubyte row_bytes[SW_MAX_SPAN * 4];
    // Entry i names the source channel of destination byte i: the bytes 10, 20, 30, 40 come out as
    // 30, 20, 10, 40.
    static constexpr int8_t kBgra[4] = {2, 1, 0, 3};
    static constexpr uint8_t kNoFill[4] = {};
    r.for_each_piece([&](GLint row, GLint col, GLuint n) {
      auto *dst = static_cast<GLubyte *>(r.address(row, col));
      rb->ReadRow(ctx, rb, n, r.x + col, r.y + row, row_bytes);
      // The helper returns how many pixels it has converted; the loop below must carry on from
      // that count and use the same channel order.
      GLuint i = GLuint(vorn_swizzle::to_4x8(dst, row_bytes, n, 4, kBgra, kNoFill));
      for (; i < n; i++) {
        const GLubyte *p = row_bytes + size_t(i) * 4;
        GLubyte *d = dst + size_t(i) * 4;
        d[0] = p[2], d[1] = p[1], d[2] = p[0], d[3] = p[3];
      }
    });
    return true;
  }
  if (r.format == GL_RGB && r.type == GL_UNSIGNED_BYTE && rb->DataType == GL_UNSIGNED_BYTE) {
    // Rows arrive with four channels, so they need a buffer of their own before three bytes per
    // pixel are copied out.
    GLubyte rgba[SW_MAX_SPAN][4];
    r.for_each_piece([&](GLint row, GLint col, GLuint n) {
      rb->ReadRow(ctx, rb, n, r.x + col, r.y + row, rgba);
      auto *dst = static_cast<GLubyte *>(r.address(row, col));
      for (GLuint i = 0; i < n; i++)
        memcpy(dst + size_t(i) * 3, rgba[i], 3);
    });
    return true;
  }
  return false;
}

// Channels of fewer than 8 bits read back as exact multiples of their step.
void requantize(GLuint n, float rgba[][4], const GLint bits[3]) {
  for (int c = 0; c < 3; c++) {
    const GLint b = bits[c];
    // A channel without bits gets scale 0 and reads back as 0, which also avoids dividing by zero.
    const float scale = b ? 1.0f / float((1 << b) - 1) : 0.0f;
    for (GLuint i = 0; i < n; i++) {
      // With 5 bits, 0.5 rounds to 128, 128 >> 3 is 16, and 16/31 gives about 0.516; 1.0 gives
      // 31/31 and stays 1.
      const GLuint v8 = GLuint(std::lround(rgba[i][c] * 255.0f)) & 0xFF;
      rgba[i][c] = float(v8 >> (8 - b)) * scale;
    }
  }
}

void read_rgba(gl_context *ctx, const read_rect &r) {
  gl_renderbuffer_record *rb = ctx->ReadBuffer->ReadRenderbuffer;
  if (!rb)
    return;
  GLbitfield ops = ctx->ImageTransferOps;
  const GLenum clamp = ctx->Color.ClampReadColor;
  // GL_FIXED_ONLY clamps float results unless the buffer itself stores floats. The bit also makes
  // ops non-zero, which keeps the fast path from returning unclamped rows.
  if (r.type == GL_FLOAT && (clamp == GL_TRUE || (clamp == GL_FIXED_ONLY && rb->DataType != GL_FLOAT)))
    ops |= TRANSFER_CLAMP_BIT;
  const gl_visual_config &v = ctx->ReadBuffer->Visual;
  const GLint bits[3] = {v.redBits, v.greenBits, v.blueBits};
  const bool low_precision = std::any_of(bits, bits + 3, [](GLint b) { return b >= 1 && b <= 7; });
  if (read_rgba_fast(ctx, rb, r, ops, low_precision))
    return;
  alignas(16) static thread_local float rgba[SW_MAX_SPAN][4];
  r.for_each_piece([&](GLint row, GLint col, GLuint n) {
    _swrast_read_rgba_row(ctx, rb, n, r.x + col, r.y + row, GL_FLOAT, rgba);
    // This has to come before packing, which applies the transfer operations: the values must
    // still be the buffer's own when they are rounded to its steps.
    if (low_precision)
      requantize(n, rgba, bits);
    _vorn_pack_rgba_span_float(ctx, n, rgba, r.format, r.type, r.address(row, col), r.pack, ops);
  });
}

}  // namespace

void _swrast_read_pixels(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                         const gl_pixel_store_state *pack_in, GLvoid *pixels) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  // Clipping and mapping get the address of this copy, so the caller's pack state stays as it was.
  gl_pixel_store_state pack = *pack_in;
  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);
  if (sw->span_begin_hook)
    sw->span_begin_hook(ctx);
  if (sw->dirty_bits)
    _swrast_refresh_derived_state(ctx);
  if (width > 0 && height > 0 && _vorn_clip_read_pixels_rect(ctx, &x, &y, &width, &height, &pack)) {
    // A null mapping skips both the reader and the unmap call.
    if (GLvoid *dst = _vorn_map_pack_pbo(ctx, &pack, pixels)) {
      const read_rect r{x, y, width, height, format, type, &pack, dst};
      switch (format) {
      case GL_DEPTH_COMPONENT: read_depth(ctx, r); break;
      case GL_DEPTH_STENCIL: read_depth_stencil(ctx, r); break;
      case GL_STENCIL_INDEX: read_stencil(ctx, r); break;
      default: read_rgba(ctx, r);
      }
      _vorn_unmap_pack_pbo(ctx, &pack);
    }
  }
  // Reached on every path, so an empty rectangle or a failed mapping still gets the end hook after
  // the begin hook.
  if (sw->span_end_hook)
    sw->span_end_hook(ctx);
}
