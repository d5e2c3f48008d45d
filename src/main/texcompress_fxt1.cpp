// FXT1 decoding and encoding. A block is read as four little-endian words
// or as bits 0-127; texels 0-15 are the left 4 x 4 half, 16-31 the right.
#include "main/texcompress_fxt1.h"

#include <array>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "main/context.h"
#include "main/errors.h"
#include "main/image.h"
#include "util/imports.h"
#include "main/mipmap.h"
#include "main/mtypes.h"
#include "main/texcompress_fxt1_block.h"
#include "main/texformat.h"

namespace {

using vorn_fxt1::rgba_bytes;

// Decodes FXT1 texels to bytes or floats and compresses 8-bit images into 16-byte blocks. Decoding
// finds the block that holds a texel, leaves the bit work to the shared block decoder and narrows
// the result to bytes here. Encoding starts from a store function, which obtains byte pixels, pads
// the image to whole blocks and walks it eight by four texels at a time. Each block is gathered
// into 32 RGBA texels, and their alpha values decide which mode encoder fills the 128 bits. The
// encoders must place fields exactly where the block decoder reads them, so the two have to change
// together.
void put(GLubyte *out, const rgba_bytes &c) {
  for (int k = 0; k < 4; ++k)
    out[k] = GLubyte(c[k]);
}

}  // namespace

void _vorn_fxt1_decode_hi(const GLubyte *block, GLint t, GLubyte *rgba) { put(rgba, vorn_fxt1::decode_hi(block, t)); }

void _vorn_fxt1_decode_chroma(const GLubyte *block, GLint t, GLubyte *rgba) {
  put(rgba, vorn_fxt1::decode_chroma(block, t));
}

void _vorn_fxt1_decode_alpha(const GLubyte *block, GLint t, GLubyte *rgba) {
  put(rgba, vorn_fxt1::decode_alpha(block, t));
}

void _vorn_fxt1_decode_mixed(const GLubyte *block, GLint t, GLubyte *rgba) {
  put(rgba, vorn_fxt1::decode_mixed(block, t));
}

void _vorn_fxt1_decode_texel(const GLubyte *data, GLint row_stride, GLint i, GLint j, GLubyte *rgba) {
  // Rows of blocks hold whole blocks, so a row narrower than a block still
  // takes one.
  const size_t blocks_per_row = (size_t(row_stride) + 7) / 8;
  // Blocks are 16 bytes and cover 8 x 4 texels. With a row stride of 20 there are 3 blocks per
  // row, so texel (9, 5) lies in block row 1, column 1, at byte 16 * (1 * 3 + 1) = 64, and is
  // texel 5 of that block.
  const GLubyte *block = data + 16 * ((size_t(j) / 4) * blocks_per_row + size_t(i) / 8);
  put(rgba, vorn_fxt1::decode(block, vorn_fxt1::texel_in_block(i, j)));
}

namespace {

void fetch_floats(const gl_tex_image_record *image, int32_t i, int32_t j, GLfloat *texel) {
  GLubyte rgba[4];
  _vorn_fxt1_decode_texel(static_cast<const GLubyte *>(image->Data), image->RowStride, i, j, rgba);
  for (int c = 0; c < 4; ++c)
    texel[c] = _vorn_ubyte_to_float_table[rgba[c]];
}

}  // namespace

void _vorn_fxt1_fetch_rgb_2d(const gl_tex_image_record *image, int32_t i, int32_t j, int32_t, GLfloat *texel) {
  fetch_floats(image, i, j, texel);
  // Blocks can hold transparent texels that decode with alpha 0, so the RGB format overrides
  // whatever alpha came out.
  texel[3] = 1.0f;
}

void _vorn_fxt1_fetch_rgba_2d(const gl_tex_image_record *image, int32_t i, int32_t j, int32_t, GLfloat *texel) {
  fetch_floats(image, i, j, texel);
}

// ---- encoder ----

namespace {

using vec4 = std::array<float, 4>;

// The 128 bits of a block being written.
struct block_bits_out {
  // Starts as all zeros, and set only ORs bits in, so a field can be written just once and any
  // field left out reads as 0.
  uint32_t w[4]{};
  // Goes bit by bit so that a field may straddle two words: the blue of colour 2 starts at bit 94
  // and puts two bits in word 2 and three in word 3. Bits of v above n are ignored.
  void set(unsigned pos, unsigned n, uint32_t v) {
    for (unsigned b = 0; b < n; ++b)
      if (v >> b & 1)
        w[(pos + b) / 32] |= 1u << ((pos + b) % 32);
  }
  // Writes the low byte of each word first whatever the host's byte order, matching how block_word
  // reads them.
  void store(GLubyte *dest) const {
    for (unsigned n = 0; n < 4; ++n)
      for (unsigned b = 0; b < 4; ++b)
        dest[4 * n + b] = GLubyte(w[n] >> (8 * b));
  }
};

bool is_transparent_black(const GLubyte *t) { return !(t[0] | t[1] | t[2] | t[3]); }

// With n = 3 the alpha stays 0, so it adds nothing to the distances and projections made from the
// vector.
vec4 to_vec(const GLubyte *t, int n = 4) {
  vec4 v{};
  for (int c = 0; c < n; ++c)
    v[c] = float(t[c]);
  return v;
}

float dot(const vec4 &a, const vec4 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

vec4 minus(const vec4 &a, const vec4 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; }

// Index of a texel projected onto from -> to, scaled to 0-max_index.
uint32_t project_index(const vec4 &texel, const vec4 &from, const vec4 &to, float steps, uint32_t max_index) {
  const vec4 d = minus(to, from);
  const float len2 = dot(d, d);
  // Equal endpoints have no direction to project on and would divide by zero.
  if (len2 == 0.0f)
    return 0;
  const float s = steps / len2;
  // This is the texel's fraction of the way along the line, times steps, plus a half for rounding.
  // From red 0 to red 200 with 3 steps, a texel of red 130 gives 1.95 + 0.5 = 2.45, so index 2.
  const float v = s * (dot(texel, d) - dot(from, d)) + 0.5f;
  // Tested before the conversion, because turning a negative float into an unsigned integer is
  // undefined.
  if (v <= 0.0f)
    return 0;
  const auto i = uint32_t(v);
  return i > max_index ? max_index : i;
}

// The 5-bit red, green and blue of colour n (0-3) at bits 64 + 15n.
void set_colour(block_bits_out &out, unsigned n, const vec4 &c) {
  const unsigned pos = 64 + 15 * n;
  // Multiplying by 0.125 and truncating keeps the top five of eight bits: 200 becomes 25 and 255
  // becomes 31.
  out.set(pos + 10, 5, uint32_t(c[0] * 0.125f));
  out.set(pos + 5, 5, uint32_t(c[1] * 0.125f));
  out.set(pos, 5, uint32_t(c[2] * 0.125f));
}

// Fits three RGBA colours to the block: the left half blends from colour 0 to colour 1, the right
// half from colour 2 to the same colour 1. Each half offers its darkest and brightest texel; the
// closest pair across the halves is merged into colour 1 and the remaining two become the outer
// ends.
void encode_alpha_lerp(block_bits_out &out, const GLubyte texels[32][4]) {
  struct half_endpoints {
    int dark = 0, bright = 0;
    float total = 0;
  } h[2];
  for (int half = 0; half < 2; ++half) {
    const GLubyte(*tx)[4] = texels + 16 * half;
    // The sum first covers all four channels, then drops the last one while it cannot tell the
    // texels apart. Colours (10, 20, 0, 255) and (20, 10, 0, 255) tie until only red is left, and
    // then differ as 10 and 20.
    for (int k = 4; k >= 1; --k) {
      int min_sum = 1 << 30, max_sum = -1;
      for (int t = 0; t < 16; ++t) {
        int sum = 0;
        for (int c = 0; c < k; ++c)
          sum += tx[t][c];
        if (sum < min_sum) {
          min_sum = sum;
          h[half].dark = t;
        }
        if (sum > max_sum) {
          max_sum = sum;
          h[half].bright = t;
        }
        h[half].total += float(sum);
      }
      if (h[half].dark != h[half].bright)
        break;
    }
  }
  const vec4 cand[2][2] = {{to_vec(texels[h[0].dark]), to_vec(texels[h[0].bright])},
                           {to_vec(texels[16 + h[1].dark]), to_vec(texels[16 + h[1].bright])}};
  // Larger than any possible distance, which is at most 4 * 255 * 255 = 260100, so the first pair
  // is always taken.
  float best = 1e9f;
  int lp = 0, rp = 0;
  for (int l = 0; l < 2; ++l)
    for (int r = 0; r < 2; ++r) {
      const vec4 d = minus(cand[0][l], cand[1][r]);
      const float dist = dot(d, d);
      if (dist < best) {
        best = dist;
        lp = l;
        rp = r;
      }
    }
  const vec4 c0 = cand[0][1 - lp], c2 = cand[1][1 - rp];
  vec4 c1;
  // The shared colour is an average weighted by the halves' brightness totals: reds 40 and 80 with
  // totals 300 and 100 give 50. The divisor is not zero because this encoder is chosen only when
  // some texel is not transparent black.
  for (int c = 0; c < 4; ++c)
    c1[c] = (cand[1][rp][c] * h[1].total + cand[0][lp][c] * h[0].total) / (h[0].total + h[1].total);

  const vec4 *far_end[2] = {&c0, &c2};
  for (int half = 0; half < 2; ++half) {
    // A half that never separated has 16 identical texels. Its index word stays 0, which selects
    // its own outer colour.
    if (h[half].dark == h[half].bright)
      continue;
    uint32_t word = 0;
    for (int t = 0; t < 16; ++t)
      word |= project_index(to_vec(texels[16 * half + t]), *far_end[half], c1, 3.0f, 3) << (2 * t);
    out.w[half] = word;
  }
  // Three set bits cover the interpolation flag at 124 and the two low mode bits; bit 127 stays 0,
  // so the top three bits read 3, the ALPHA mode.
  out.set(124, 3, 7);  // mode 011, interpolation
  const vec4 *colours[3] = {&c0, &c1, &c2};
  for (unsigned n = 0; n < 3; ++n) {
    out.set(109 + 5 * n, 5, uint32_t((*colours[n])[3] * 0.125f));
    set_colour(out, n, *colours[n]);
  }
}

// The MIXED-mode fields common to both variants: the colours of both halves
// with the extra green bits, and the mode bits.
void set_mixed_colours(block_bits_out &out, const vec4 colours[4], bool alpha) {
  for (unsigned n = 0; n < 4; ++n)
    set_colour(out, n, colours[n]);
  out.set(124, 1, alpha ? 1 : 0);
  // Bit 2 of the second colour's green is the sixth bit, just below the five already stored. Green
  // 100 stores 12 in five bits and 1 here, which the decoder joins to 25 of 63.
  out.set(125, 1, uint32_t(colours[1][1]) >> 2 & 1);
  out.set(126, 1, uint32_t(colours[3][1]) >> 2 & 1);
  // This bit alone selects MIXED, since the decoder takes mode values 4 to 7 alike; that frees
  // bits 125 and 126 for the green data.
  out.set(127, 1, 1);
}

void encode_mixed_alpha(block_bits_out &out, const GLubyte texels[32][4]) {
  vec4 colours[4]{};
  for (int half = 0; half < 2; ++half) {
    const GLubyte(*tx)[4] = texels + 16 * half;
    // RGB sums reach at most 765, so the first visible texel replaces both limits; dark stays -1
    // only if there is none.
    int dark = -1, bright = -1, min_sum = 2000, max_sum = -1;
    for (int t = 0; t < 16; ++t) {
      if (is_transparent_black(tx[t]))
        continue;
      const int sum = tx[t][0] + tx[t][1] + tx[t][2];
      if (sum < min_sum) {
        min_sum = sum;
        dark = t;
      }
      if (sum > max_sum) {
        max_sum = sum;
        bright = t;
      }
    }
    if (dark < 0) {
      // Index 3 for all 16 texels, which is transparent in this variant, so the half's colours may
      // stay zero.
      out.w[half] = 0xFFFFFFFFu;
      continue;
    }
    const vec4 first = to_vec(tx[dark], 3), second = to_vec(tx[bright], 3);
    colours[2 * half] = first;
    colours[2 * half + 1] = second;
    if (dark == bright)
      continue;
    uint32_t word = 0;
    for (int t = 0; t < 16; ++t) {
      // Index 3 is reserved for transparent texels, so visible ones are limited to 0, 1 for the
      // midpoint and 2.
      const uint32_t i = is_transparent_black(tx[t]) ? 3 : project_index(to_vec(tx[t], 3), first, second, 2.0f, 2);
      word |= i << (2 * t);
    }
    out.w[half] = word;
  }
  set_mixed_colours(out, colours, true);
}

void encode_mixed_opaque(block_bits_out &out, const GLubyte texels[32][4]) {
  vec4 colours[4]{};
  for (int half = 0; half < 2; ++half) {
    const GLubyte(*tx)[4] = texels + 16 * half;
    const GLint ch = _vorn_fxt1_best_channel(tx);
    int lo = 0, hi = 0;
    for (int t = 1; t < 16; ++t) {
      if (tx[t][ch] < tx[lo][ch])
        lo = t;
      if (tx[t][ch] > tx[hi][ch])
        hi = t;
    }
    vec4 first = to_vec(tx[lo], 3), second = to_vec(tx[hi], 3);
    // If lo equals hi, the chosen channel, and so all three, is flat. Both colours are then the
    // same and index 0 already satisfies the green bit rule below.
    uint32_t word = 0;
    if (lo != hi) {
      for (int t = 0; t < 16; ++t)
        word |= project_index(to_vec(tx[t], 3), first, second, 3.0f, 3) << (2 * t);
      // The first colour's low green bit is the extra bit XOR the high bit
      // of texel 0's index: pick the orientation that makes it right.
      const uint32_t green_bit = (uint32_t(first[1]) ^ uint32_t(second[1])) >> 2 & 1;
      if ((word >> 1 & 1) != green_bit) {
        std::swap(first, second);
        // Swapping the ends turns index i into 3 - i, which for two bits is the complement: 1 (01)
        // becomes 2 (10). Texel 0's high bit flips as well, while the XOR of the two greens stays
        // the same, so the rule now holds.
        word = ~word;
      }
    }
    out.w[half] = word;
    colours[2 * half] = first;
    colours[2 * half + 1] = second;
  }
  set_mixed_colours(out, colours, false);
}

}  // namespace

GLint _vorn_fxt1_best_channel(const GLubyte texels[16][4]) {
  GLint best = 0;
  double best_var = -1.0;
  for (GLint c = 0; c < 3; ++c) {
    double sum = 0, sq = 0;
    for (int t = 0; t < 16; ++t) {
      sum += texels[t][c];
      sq += double(texels[t][c]) * texels[t][c];
    }
    // Mean of squares less the square of the mean, with 0.0625 as 1/16. Eight texels of 0 and
    // eight of 16 give (2048 - 1024) / 16 = 64. Ties keep the lower channel, and the start of -1
    // lets a flat block choose channel 0.
    const double var = (sq - sum * sum * 0.0625) * 0.0625;
    if (var > best_var) {
      best_var = var;
      best = c;
    }
  }
  return best;
}

void _vorn_fxt1_encode_block(GLubyte *dest, const GLubyte *rows[4], GLint comps) {
  GLubyte texels[32][4];
  for (int r = 0; r < 4; ++r) {
    for (int col = 0; col < 8; ++col) {
      // Reorders raster columns into the two halves: row 1, column 5 becomes texel 4 + 1 + 16 =
      // 21.
      GLubyte *t = texels[r * 4 + (col % 4) + (col >= 4 ? 16 : 0)];
      const GLubyte *s = rows[r] + col * comps;
      t[0] = s[0];
      t[1] = s[1];
      t[2] = s[2];
      t[3] = comps == 4 ? s[3] : 255;
    }
    rows[r] += 8 * comps;
  }

  block_bits_out out;
  if (comps == 4) {
    int opaque = 0;
    bool translucent = false;
    for (const auto &t : texels) {
      if (is_transparent_black(t))
        continue;
      ++opaque;
      // Alpha 253 to 255 counts as opaque; one visible texel at 252 or less sends the whole block
      // to the interpolated ALPHA mode.
      translucent = translucent || t[3] <= 252;
    }
    if (translucent) {
      encode_alpha_lerp(out, texels);
    } else if (opaque == 0) {
      // The 32 indices of 3 bits fill exactly these three words; word 3 stays 0, which selects HI,
      // where index 7 is transparent.
      out.w[0] = out.w[1] = out.w[2] = 0xFFFFFFFFu;  // HI, every index 7
    } else if (opaque < 32) {
      // Here some texels are transparent black and the rest nearly opaque, which suits the variant
      // with a transparent index.
      encode_mixed_alpha(out, texels);
    } else {
      encode_mixed_opaque(out, texels);
    }
  } else {
    encode_mixed_opaque(out, texels);
  }
  out.store(dest);
}

void fxt1_encode(GLint width, GLint height, GLint comps, const GLubyte *source, GLint src_row_stride, GLubyte *dest,
                 GLint dst_row_stride) {
  if (comps != 3 && comps != 4) {
    std::fprintf(stderr, "main/texcompress_fxt1: fxt1_encode: Assertion `comps == 3 || comps == 4' failed.\n");
    std::abort();
  }
  if (width <= 0 || height <= 0)
    return;
  GLubyte *padded = nullptr;
  if (width % 8 || height % 4) {
    // Rounds up to whole blocks: 10 x 6 becomes 16 x 8. The padded copy is tightly packed, so the
    // source stride is replaced along with the size.
    const GLint new_width = (width + 7) & ~7, new_height = (height + 3) & ~3;
    padded = static_cast<GLubyte *>(malloc(size_t(new_width) * size_t(new_height) * size_t(comps)));
    if (!padded) {
      if (gl_context *ctx = _vorn_get_current_context())
        _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "texture compression");
      return;
    }
    _vorn_upscale_teximage2d(width, height, new_width, new_height, comps, source, src_row_stride, padded);
    source = padded;
    width = new_width;
    height = new_height;
    src_row_stride = new_width * comps;
  }
  // A row of blocks takes 16 bytes per 8 texels, or 2 * width. With width 16 and a stride of 40,
  // the 8 bytes left over are skipped after each block row.
  const ptrdiff_t skip = (ptrdiff_t(dst_row_stride) - 2 * ptrdiff_t(width)) / 4 * 4;
  for (GLint y = 0; y < height; y += 4) {
    const GLubyte *rows[4];
    // Set up again for each row of blocks, because encoding a block moves these pointers along.
    for (int r = 0; r < 4; ++r)
      rows[r] = source + size_t(y + r) * size_t(src_row_stride);
    for (GLint x = 0; x < width; x += 8) {
      _vorn_fxt1_encode_block(dest, rows, comps);
      dest += 16;
    }
    dest += skip;
  }
  free(padded);
}

// ---- stores ----

namespace {

bool store_fxt1(VORN_TEXSTORE_PARAMS, GLint comps, GLenum direct_format) {
  (void)dst_z;
  (void)dst_slice_offsets;
  const GLubyte *pixels;
  GLint src_stride;
  GLubyte *temp = nullptr;
  // The client's pixels are read in place only when they are already bytes in the wanted channel
  // order and need no transfer operation or swapping; otherwise a converted temporary copy is
  // made.
  if (src_type == GL_UNSIGNED_BYTE && src_format == direct_format && !ctx->ImageTransferOps &&
      !src_packing->SwapBytes) {
    pixels = static_cast<const GLubyte *>(
        _vorn_image_address(dims, src_packing, src_addr, src_width, src_height, src_format, src_type, 0, 0, 0));
    src_stride = GLint(_vorn_client_image_row_stride(src_packing, src_width, src_format, src_type));
  } else {
    const GLenum base = _vorn_format_base_gl_format(dst_format);
    temp = _vorn_make_temp_ubyte_image(ctx, dims, base_internal_format, base, src_width, src_height, src_depth,
                                       src_format, src_type, src_addr, src_packing);
    if (!temp)
      return false;
    pixels = temp;
    src_stride = src_width * comps;
  }
  // Halving the byte stride gives the row length in texels, since a block row spends 2 bytes per
  // texel of width: 128 bytes stand for 64 texels.
  GLubyte *dst = _vorn_compressed_texel_block_address(dst_x, dst_y, dst_format, dst_row_stride / 2,
                                                      static_cast<const GLubyte *>(dst_addr));
  fxt1_encode(src_width, src_height, comps, pixels, src_stride, dst, dst_row_stride);
  free(temp);
  return true;
}

}  // namespace

bool _vorn_texstore_rgb_fxt1(VORN_TEXSTORE_PARAMS) { return store_fxt1(VORN_TEXSTORE_ARGS, 3, GL_RGB); }
bool _vorn_texstore_rgba_fxt1(VORN_TEXSTORE_PARAMS) { return store_fxt1(VORN_TEXSTORE_ARGS, 4, GL_RGBA); }
