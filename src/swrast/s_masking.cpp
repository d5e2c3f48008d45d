// The colour write mask of one draw buffer: masked channels take the
// destination's value.
#include <cstring>

#include "swrast/swrast.h"

namespace {

// Works in place, and any nonzero mask byte keeps the source channel. Used for the wider channel
// types, where a mask byte does not line up with a channel.
template <typename T>
void mask_channels(GLuint n, const uint8_t mask[4], T (*src)[4], const T (*dst)[4]) {
  for (GLuint i = 0; i < n; i++)
    for (int c = 0; c < 4; c++)
      if (!mask[c])
        src[i][c] = dst[i][c];
}

}  // namespace

void _swrast_apply_color_mask(gl_context *ctx, gl_renderbuffer_record *rb, sw_span *span, GLuint buffer) {
  sw_span_arrays *a = span->arrays;
  const uint8_t *mask = ctx->Color.ColorMask[buffer];
  const void *dst = _swrast_read_dest_colors(ctx, rb, span);
  const GLuint n = span->end;
  switch (a->color_type) {
  case GL_UNSIGNED_BYTE: {
    // Whole pixels: the four mask bytes are one word.
    uint32_t m;
    // The bitwise merge relies on each mask byte being 0 or 0xff; a value of 1 would mix bits of
    // both colours. With mask ff 00 ff ff, the second channel comes from the destination and the
    // rest from the span. Byte order does not matter, since all three words are loaded alike.
    memcpy(&m, mask, 4);
    auto *src = static_cast<GLubyte *>(a->color);
    const auto *d = static_cast<const GLubyte *>(dst);
    for (GLuint i = 0; i < n; i++) {
      uint32_t s, dv;
      memcpy(&s, src + size_t(i) * 4, 4);
      memcpy(&dv, d + size_t(i) * 4, 4);
      s = (s & m) | (dv & ~m);
      memcpy(src + size_t(i) * 4, &s, 4);
    }
    break;
  }
  case GL_UNSIGNED_SHORT:
    mask_channels(n, mask, static_cast<GLushort(*)[4]>(a->color), static_cast<const GLushort(*)[4]>(dst));
    break;
  // Any other type is handled as four floats per pixel.
  default: mask_channels(n, mask, static_cast<float(*)[4]>(a->color), static_cast<const float(*)[4]>(dst));
  }
}
