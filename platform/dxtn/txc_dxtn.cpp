// A small S3TC codec with the five entry points the driver binds: texel
// decoders for DXT1 (opaque and with 1-bit alpha), DXT3 and DXT5, and a
// block compressor that picks bounding-box endpoints and nearest indices.
#include <cstdint>
#include <cstring>

namespace {

using u8 = uint8_t;

constexpr unsigned kRgbDxt1 = 0x83F0, kRgbaDxt1 = 0x83F1, kRgbaDxt3 = 0x83F2, kRgbaDxt5 = 0x83F3;

struct rgba {
  int c[4];
};

// Widens each field by repeating its top bits at the bottom, so both ends of the range are exact:
// red 31 becomes 248 + 7 = 255, and red 16 becomes 128 + 4 = 132.
rgba from565(unsigned v) {
  const int r = int(v >> 11 & 31), g = int(v >> 5 & 63), b = int(v & 31);
  return {{r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2, 255}};
}

// The four colours of a colour block; with c0 <= c1 and three_colour
// allowed, the third is the midpoint and the fourth transparent black.
void palette(unsigned c0, unsigned c1, bool three_colour_allowed, rgba out[4]) {
  out[0] = from565(c0);
  out[1] = from565(c1);
  // The order of the endpoints selects the mode. For channel values 255 and 0, four-colour mode
  // gives 170 and 85 in between, while three-colour mode gives 127 and then black.
  const bool four = c0 > c1 || !three_colour_allowed;
  for (int k = 0; k < 3; ++k) {
    const int a = out[0].c[k], b = out[1].c[k];
    out[2].c[k] = four ? (2 * a + b) / 3 : (a + b) / 2;
    out[3].c[k] = four ? (a + 2 * b) / 3 : 0;
  }
  out[2].c[3] = 255;
  out[3].c[3] = four ? 255 : 0;
}

const u8 *block_at(int row_stride, const u8 *data, int i, int j, int block_bytes) {
  // row_stride counts texels and is rounded up to whole blocks. With a stride of 10 there are 3
  // blocks per row, so texel (5, 6) lies in block 1 * 3 + 1 = 4, at byte 32 for 8-byte blocks.
  const size_t blocks_per_row = (size_t(row_stride) + 3) / 4;
  return data + size_t(block_bytes) * ((size_t(j) / 4) * blocks_per_row + size_t(i) / 4);
}

unsigned le16(const u8 *p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
uint32_t le32(const u8 *p) { return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16; }

void colour_texel(const u8 *block, int i, int j, bool three_colour_allowed, u8 *out) {
  rgba pal[4];
  palette(le16(block), le16(block + 2), three_colour_allowed, pal);
  // Each texel has two bits, row by row from the lowest. Texel (5, 6) is number 2 * 4 + 1 = 9 in
  // its block, so its index starts at bit 18.
  const unsigned index = le32(block + 4) >> (2 * ((j % 4) * 4 + i % 4)) & 3;
  for (int k = 0; k < 4; ++k)
    out[k] = u8(pal[index].c[k]);
}

// The eight alphas of a DXT5 alpha block.
void alpha_palette(int a0, int a1, int out[8]) {
  out[0] = a0;
  out[1] = a1;
  // Endpoints 255 and 0 give six steps between them, from 218 down to 36. In the other order, 0
  // and 255 give only four, 51 to 204, plus fixed entries for 0 and 255.
  if (a0 > a1) {
    for (int n = 2; n < 8; ++n)
      out[n] = ((8 - n) * a0 + (n - 1) * a1) / 7;
  } else {
    for (int n = 2; n < 6; ++n)
      out[n] = ((6 - n) * a0 + (n - 1) * a1) / 5;
    out[6] = 0;
    out[7] = 255;
  }
}

// Gathers the 48 index bits that follow the two endpoints, lowest byte first. Texel 15 starts at
// bit 45, hence the 64-bit type.
uint64_t alpha_indices(const u8 *block) {
  uint64_t v = 0;
  for (int n = 0; n < 6; ++n)
    v |= uint64_t(block[2 + n]) << (8 * n);
  return v;
}

// ---- compressor ----
#ifndef VORN_DXTN_NO_COMPRESS

unsigned to565(const int c[3]) {
  // Adding 127 rounds to nearest: 128 becomes 4095 / 255 = 16 in five bits. Channels must be
  // within 0 to 255 or they would spill into the neighbouring field.
  return unsigned((c[0] * 31 + 127) / 255) << 11 | unsigned((c[1] * 63 + 127) / 255) << 5 |
         unsigned((c[2] * 31 + 127) / 255);
}

int dist2(const rgba &a, const int *b) {
  int d = 0;
  for (int k = 0; k < 3; ++k)
    d += (a.c[k] - b[k]) * (a.c[k] - b[k]);
  return d;
}

void put16(u8 *p, unsigned v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
}

void encode_colour(const int texels[16][4], bool punch_through, u8 *out) {
  // The endpoints are the two visible texels farthest apart.
  int first = -1, second = -1, widest = -1;
  bool any_transparent = false;
  for (int t = 0; t < 16; ++t) {
    if (punch_through && texels[t][3] < 128) {
      any_transparent = true;
      continue;
    }
    // Starting at t itself lets a lone visible texel, at distance 0, beat the initial -1 and
    // become both endpoints. Only a fully transparent block leaves first at -1 and both endpoints
    // at 0.
    for (int u = t; u < 16; ++u) {
      if (punch_through && texels[u][3] < 128)
        continue;
      int d = 0;
      for (int k = 0; k < 3; ++k)
        d += (texels[t][k] - texels[u][k]) * (texels[t][k] - texels[u][k]);
      if (d > widest) {
        widest = d;
        first = t;
        second = u;
      }
    }
  }
  unsigned c0 = 0, c1 = 0;
  if (first >= 0) {
    c0 = to565(texels[first]);
    c1 = to565(texels[second]);
  }
  // Transparency needs the three-colour order, everything else the four.
  if (any_transparent ? c0 > c1 : c0 < c1) {
    const unsigned t = c0;
    c0 = c1;
    c1 = t;
  }
  rgba pal[4];
  palette(c0, c1, punch_through, pal);
  // With equal endpoints an opaque punch-through block still decodes in three-colour mode, so
  // index 3, which is transparent there, must not be offered.
  const int usable = punch_through && c0 <= c1 ? 3 : 4;
  uint32_t indices = 0;
  for (int t = 0; t < 16; ++t) {
    unsigned best = 0;
    if (any_transparent && texels[t][3] < 128) {
      best = 3;
    } else {
      int best_d = dist2(pal[0], texels[t]);
      for (int n = 1; n < usable; ++n) {
        const int d = dist2(pal[n], texels[t]);
        // Ties keep the lower index. When both endpoints are equal every texel therefore gets
        // index 0, which decodes the same in either mode.
        if (d < best_d) {
          best_d = d;
          best = unsigned(n);
        }
      }
    }
    indices |= uint32_t(best) << (2 * t);
  }
  put16(out, c0);
  put16(out + 2, c1);
  for (int n = 0; n < 4; ++n)
    out[4 + n] = u8(indices >> (8 * n));
}

void encode_dxt3_alpha(const int texels[16][4], u8 *out) {
  // Cleared first because the loop ORs two texels into each byte, the even one in the low half.
  memset(out, 0, 8);
  for (int t = 0; t < 16; ++t)
    out[t / 2] |= u8(((texels[t][3] * 15 + 127) / 255) << (4 * (t % 2)));
}

void encode_dxt5_alpha(const int texels[16][4], u8 *out) {
  // The endpoints become the largest and smallest alpha, which selects the eight-step palette. If
  // all alphas are equal, entry 0 matches exactly and the uniform value is stored without loss.
  int a0 = 0, a1 = 255;
  for (int t = 0; t < 16; ++t) {
    a0 = texels[t][3] > a0 ? texels[t][3] : a0;
    a1 = texels[t][3] < a1 ? texels[t][3] : a1;
  }
  int pal[8];
  alpha_palette(a0, a1, pal);
  uint64_t indices = 0;
  for (int t = 0; t < 16; ++t) {
    int best = 0;
    for (int n = 1; n < 8; ++n) {
      const int d = pal[n] - texels[t][3], bd = pal[best] - texels[t][3];
      if (d * d < bd * bd)
        best = n;
    }
    indices |= uint64_t(best) << (3 * t);
  }
  out[0] = u8(a0);
  out[1] = u8(a1);
  for (int n = 0; n < 6; ++n)
    out[2 + n] = u8(indices >> (8 * n));
}
#endif

}  // namespace

#define VORN_DXTN_EXPORT extern "C" __attribute__((visibility("default")))

VORN_DXTN_EXPORT void fetch_2d_texel_rgb_dxt1(int row_stride, const u8 *data, int i, int j, void *texel) {
  // Three-colour blocks are honoured here too, so index 3 may yield black; the alpha is then
  // forced to 255 to keep the format opaque.
  colour_texel(block_at(row_stride, data, i, j, 8), i, j, true, static_cast<u8 *>(texel));
  static_cast<u8 *>(texel)[3] = 255;
}

VORN_DXTN_EXPORT void fetch_2d_texel_rgba_dxt1(int row_stride, const u8 *data, int i, int j, void *texel) {
  colour_texel(block_at(row_stride, data, i, j, 8), i, j, true, static_cast<u8 *>(texel));
}

VORN_DXTN_EXPORT void fetch_2d_texel_rgba_dxt3(int row_stride, const u8 *data, int i, int j, void *texel) {
  const u8 *block = block_at(row_stride, data, i, j, 16);
  u8 *out = static_cast<u8 *>(texel);
  // Alpha fills the first 8 bytes and colour the rest. colour_texel writes all four channels, so
  // the real alpha has to be stored after it.
  colour_texel(block + 8, i, j, false, out);
  const int t = (j % 4) * 4 + i % 4;
  // Multiplying by 17 stretches four bits to the full range: 15 becomes 255 and 8 becomes 136.
  out[3] = u8((block[t / 2] >> (4 * (t % 2)) & 15) * 17);
}

VORN_DXTN_EXPORT void fetch_2d_texel_rgba_dxt5(int row_stride, const u8 *data, int i, int j, void *texel) {
  const u8 *block = block_at(row_stride, data, i, j, 16);
  u8 *out = static_cast<u8 *>(texel);
  colour_texel(block + 8, i, j, false, out);
  int pal[8];
  alpha_palette(block[0], block[1], pal);
  out[3] = u8(pal[alpha_indices(block) >> (3 * ((j % 4) * 4 + i % 4)) & 7]);
}

#ifndef VORN_DXTN_NO_COMPRESS
VORN_DXTN_EXPORT void tx_compress_dxtn(int comps, int width, int height, const u8 *source, unsigned dest_format,
                                       u8 *dest, int dst_row_stride) {
  // Bad component counts, empty images and unknown formats return with dest untouched.
  if ((comps != 3 && comps != 4) || width <= 0 || height <= 0)
    return;
  const int block_bytes = dest_format == kRgbDxt1 || dest_format == kRgbaDxt1 ? 8 : 16;
  if (dest_format != kRgbDxt1 && dest_format != kRgbaDxt1 && dest_format != kRgbaDxt3 && dest_format != kRgbaDxt5)
    return;
  for (int by = 0; by < height; by += 4) {
    for (int bx = 0; bx < width; bx += 4) {
      // Texels past the image edge repeat the last row and column.
      int texels[16][4];
      for (int t = 0; t < 16; ++t) {
        // For a width of 6, the block at bx = 4 wants columns 4 to 7 and reads 4, 5, 5, 5.
        const int x = bx + t % 4 < width ? bx + t % 4 : width - 1;
        const int y = by + t / 4 < height ? by + t / 4 : height - 1;
        // Source rows are taken as tightly packed, with no padding between them. Three-component
        // texels get an alpha of 255 below.
        const u8 *s = source + (size_t(y) * size_t(width) + size_t(x)) * size_t(comps);
        for (int k = 0; k < 4; ++k)
          texels[t][k] = k < comps ? s[k] : 255;
      }
      // dst_row_stride is the byte distance between rows of blocks, not rows of texels.
      u8 *out = dest + size_t(by / 4) * size_t(dst_row_stride) + size_t(bx / 4) * size_t(block_bytes);
      switch (dest_format) {
      case kRgbDxt1: encode_colour(texels, false, out); break;
      case kRgbaDxt1: encode_colour(texels, true, out); break;
      case kRgbaDxt3:
        encode_dxt3_alpha(texels, out);
        encode_colour(texels, false, out + 8);
        break;
      default:
        encode_dxt5_alpha(texels, out);
        encode_colour(texels, false, out + 8);
        break;
      }
    }
  }
}
#endif
