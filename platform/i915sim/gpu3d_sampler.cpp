// The sampler: WM sampler messages answered from SAMPLER_STATE and the
// binding table's SURFACE_STATE over texture memory. 1D, 2D, 3D and cube
// surfaces with their mipmaps, slices and faces where the hardware's
// layouts put them; uncompressed, signed, sRGB, depth, YCrCb, DXT- and
// FXT1-compressed formats; nearest, linear and anisotropic filters,
// nearest and linear mipmap filters, the LOD from the differences across
// each 2x2 subspan plus the state's and the message's bias (or the
// message's LOD), clamped to the state's range; the wrap modes wrap,
// mirror, clamp, clamp to border and seamless cube; the shadow comparison
// of each texel with the message's reference before filtering.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu3d_state.h"

namespace vorn_i915sim {

namespace {

// The surface formats the sampler reads, by their hardware numbers: the
// bytes of a texel, or of a compressed block and the block's size in
// texels; how to unpack it and, for depth, which channels the depth lands
// in.
enum class Unpack : uint8_t {
  bgra8,
  bgrx8,
  rgba8,
  rgb565,
  bgra5551,
  bgra4444,
  a8,
  i8,
  l8,
  l8a8,
  r8,
  rgb8,
  rg8,
  r16,
  rg16,
  l16a16,
  rgba8_snorm,
  rg8_snorm,
  depth24,
  depth16,
  // Texels in pairs sharing their chroma: red V, green Y, blue U, as the
  // surface formats name them; the program converts to RGB.
  ycrcb_normal,   // bytes Y0 U Y1 V
  ycrcb_swapuvy,  // bytes V Y0 U Y1
  dxt1_rgb,
  dxt1_rgba,
  dxt3,
  dxt5,
  fxt1,
};
enum class Spread : uint8_t { none, intensity, luminance, alpha, red };

struct Block {
  uint8_t width, height, bytes;
};

struct TexFormat {
  uint32_t code;
  Block block;
  Unpack unpack;
  Spread spread = Spread::none;
  bool srgb = false;  // colour channels sRGB-encoded
  bool compressed() const { return block.width > 1; }
  bool depth() const { return unpack == Unpack::depth24 || unpack == Unpack::depth16 || unpack == Unpack::r16; }
};
constexpr Block kTexel1{1, 1, 1}, kTexel2{1, 1, 2}, kTexel3{1, 1, 3}, kTexel4{1, 1, 4};
constexpr Block kBc{4, 4, 8}, kBcAlpha{4, 4, 16}, kFxt{8, 4, 16};
constexpr TexFormat kTexFormats[] = {
    {0x0c0, kTexel4, Unpack::bgra8},                       // B8G8R8A8_UNORM
    {0x0e9, kTexel4, Unpack::bgrx8},                       // B8G8R8X8_UNORM
    {0x0c7, kTexel4, Unpack::rgba8},                       // R8G8B8A8_UNORM
    {0x100, kTexel2, Unpack::rgb565},                      // B5G6R5_UNORM
    {0x102, kTexel2, Unpack::bgra5551},                    // B5G5R5A1_UNORM
    {0x104, kTexel2, Unpack::bgra4444},                    // B4G4R4A4_UNORM
    {0x144, kTexel1, Unpack::a8},                          // A8_UNORM
    {0x145, kTexel1, Unpack::i8},                          // I8_UNORM
    {0x146, kTexel1, Unpack::l8},                          // L8_UNORM
    {0x114, kTexel2, Unpack::l8a8},                        // L8A8_UNORM
    {0x140, kTexel1, Unpack::r8},                          // R8_UNORM
    {0x193, kTexel3, Unpack::rgb8},                        // R8G8B8_UNORM
    {0x106, kTexel2, Unpack::rg8},                         // R8G8_UNORM
    {0x10a, kTexel2, Unpack::r16, Spread::red},            // R16_UNORM
    {0x0cc, kTexel4, Unpack::rg16},                        // R16G16_UNORM
    {0x0df, kTexel4, Unpack::l16a16},                      // L16A16_UNORM
    {0x0c9, kTexel4, Unpack::rgba8_snorm},                 // R8G8B8A8_SNORM
    {0x107, kTexel2, Unpack::rg8_snorm},                   // R8G8_SNORM
    {0x0e0, kTexel4, Unpack::depth24, Spread::intensity},  // I24X8_UNORM
    {0x0e1, kTexel4, Unpack::depth24, Spread::luminance},  // L24X8_UNORM
    {0x0e2, kTexel4, Unpack::depth24, Spread::alpha},      // A24X8_UNORM
    {0x0d9, kTexel4, Unpack::depth24, Spread::red},        // R24_UNORM_X8_TYPELESS
    {0x111, kTexel2, Unpack::depth16, Spread::intensity},  // I16_UNORM
    {0x112, kTexel2, Unpack::depth16, Spread::luminance},  // L16_UNORM
    {0x113, kTexel2, Unpack::depth16, Spread::alpha},      // A16_UNORM
    {0x0c1, kTexel4, Unpack::bgra8, Spread::none, true},   // B8G8R8A8_UNORM_SRGB
    {0x14c, kTexel1, Unpack::l8, Spread::none, true},      // L8_UNORM_SRGB
    {0x118, kTexel2, Unpack::l8a8, Spread::none, true},    // L8A8_UNORM_SRGB
    {0x182, kTexel2, Unpack::ycrcb_normal},                // YCRCB_NORMAL
    {0x183, kTexel2, Unpack::ycrcb_swapuvy},               // YCRCB_SWAPUVY
    {0x18b, kBc, Unpack::dxt1_rgb, Spread::none, true},    // DXT1_RGB_SRGB
    {0x191, kBc, Unpack::dxt1_rgb},                        // DXT1_RGB
    {0x186, kBc, Unpack::dxt1_rgba},                       // BC1_UNORM
    {0x187, kBcAlpha, Unpack::dxt3},                       // BC2_UNORM
    {0x188, kBcAlpha, Unpack::dxt5},                       // BC3_UNORM
    {0x192, kFxt, Unpack::fxt1},                           // FXT1
};

// Which colour of a border-colour block the sampler takes for a format
// from Ironlake on: the 8-bit unorm one for unorm channels of at most
// eight bits (packed, sRGB, compressed and YCrCb ones too), the 16-bit
// unorm one for sixteen, the 8-bit snorm one for signed bytes, the floats
// for the rest (the 24-bit depths).
enum class BorderEntry : uint8_t { unorm8, unorm16, snorm8, floats };
BorderEntry border_entry(Unpack u) {
  switch (u) {
  case Unpack::r16:
  case Unpack::rg16:
  case Unpack::l16a16:
  case Unpack::depth16: return BorderEntry::unorm16;
  case Unpack::rgba8_snorm:
  case Unpack::rg8_snorm: return BorderEntry::snorm8;
  case Unpack::depth24: return BorderEntry::floats;
  default: return BorderEntry::unorm8;
  }
}

enum : uint32_t { kNearest = 0, kLinear = 1, kAnisotropic = 2 };
enum : uint32_t { kWrap = 0, kMirror = 1, kClamp = 2, kCube = 3, kClampBorder = 4 };
enum : uint32_t { kType1d = 0, kType2d = 1, kType3d = 2, kTypeCube = 3 };

float bits(uint32_t v, unsigned shift, unsigned count) {
  return float(v >> shift & ((1u << count) - 1)) / float((1u << count) - 1);
}

// A signed normalised byte: -128 and -127 both give -1.
float snorm8(uint32_t v) { return std::max(-1.0f, float(int8_t(v & 0xff)) / 127.0f); }

// A 5:6:5 colour of a compressed block.
void rgb565(uint32_t v, float out[4]) {
  out[0] = bits(v, 11, 5), out[1] = bits(v, 5, 6), out[2] = bits(v, 0, 5), out[3] = 1;
}

// Texel (i, j) of a DXT colour block: two 5:6:5 end points and two bits a
// texel; fewer than four colours (the fourth transparent black) when the
// first end point is not the larger and the block may have them.
void dxt_colour(const uint8_t *block, unsigned i, unsigned j, bool three_colour_mode, bool black_transparent,
                float out[4]) {
  const uint32_t c0 = block[0] | block[1] << 8, c1 = block[2] | block[3] << 8;
  uint32_t indices;
  std::memcpy(&indices, block + 4, 4);
  const unsigned k = indices >> (2 * (4 * j + i)) & 3;
  float a[4], b[4];
  rgb565(c0, a);
  rgb565(c1, b);
  const bool four = !three_colour_mode || c0 > c1;
  for (int c = 0; c < 3; c++) {
    switch (k) {
    case 0: out[c] = a[c]; break;
    case 1: out[c] = b[c]; break;
    case 2: out[c] = four ? (2 * a[c] + b[c]) / 3 : (a[c] + b[c]) / 2; break;
    default: out[c] = four ? (a[c] + 2 * b[c]) / 3 : 0; break;
    }
  }
  out[3] = !four && k == 3 && black_transparent ? 0 : 1;
}

// The DXT5 alpha of texel (i, j): two 8-bit end points and three bits a
// texel; six interpolated values and 0 and 1 when the first end point is
// not the larger.
float dxt5_alpha(const uint8_t *block, unsigned i, unsigned j) {
  const float a0 = float(block[0]) / 255, a1 = float(block[1]) / 255;
  uint64_t indices = 0;
  for (int b = 0; b < 6; b++)
    indices |= uint64_t(block[2 + b]) << (8 * b);
  const unsigned k = unsigned(indices >> (3 * (4 * j + i)) & 7);
  if (k == 0)
    return a0;
  if (k == 1)
    return a1;
  if (block[0] > block[1])
    return (a0 * float(8 - k) + a1 * float(k - 1)) / 7;
  if (k == 6)
    return 0;
  if (k == 7)
    return 1;
  return (a0 * float(6 - k) + a1 * float(k - 1)) / 5;
}

// FXT1: a block of 128 bits, 8 x 4 texels in two 4 x 4 halves, in one
// of four modes (bits 125-127: 0 and 1 high colour, 2 chroma, 3 alpha, 4-7
// mixed). Colours are 15-bit fields, blue in the low five bits.
using Rgba8 = std::array<uint8_t, 4>;

// Bits lo .. lo + count - 1 of a block (bit n is bit n % 8 of byte n / 8).
uint32_t fxt1_bits(const uint8_t *block, unsigned lo, unsigned count) {
  uint32_t v = 0;
  for (unsigned k = 0; k < count; k++)
    v |= uint32_t(block[(lo + k) / 8] >> ((lo + k) % 8) & 1) << k;
  return v;
}

// A 5- and 6-bit channel widened to a byte, to the nearest.
uint8_t widen5(uint32_t v) { return uint8_t((v * 255 + 15) / 31); }
uint8_t widen6(uint32_t v) { return uint8_t((v * 255 + 31) / 63); }

Rgba8 fxt1_colour(uint32_t c15, uint8_t alpha = 255) {
  return {widen5(c15 >> 10 & 31), widen5(c15 >> 5 & 31), widen5(c15 & 31), alpha};
}

// ((n - k) a + k b + round) / n per channel: the high-colour mode's
// sixths to the nearest, the other modes' thirds with a third added.
Rgba8 fxt1_mix(const Rgba8 &a, const Rgba8 &b, unsigned k, unsigned n, unsigned round) {
  Rgba8 out;
  for (size_t c = 0; c < 4; c++)
    out[c] = uint8_t(((n - k) * a[c] + k * b[c] + round) / n);
  return out;
}

Rgba8 fxt1_texel(const uint8_t *block, unsigned i, unsigned j) {
  const bool right = i >= 4;
  const unsigned t = 4 * j + i % 4 + (right ? 16 : 0);
  const uint32_t mode = fxt1_bits(block, 125, 3);
  const Rgba8 none{0, 0, 0, 0};
  if (mode <= 1) {  // high colour: 3-bit indices, two colours, seven steps
    const unsigned k = fxt1_bits(block, 3 * t, 3);
    if (k == 7)
      return none;
    return fxt1_mix(fxt1_colour(fxt1_bits(block, 96, 15)), fxt1_colour(fxt1_bits(block, 111, 15)), k, 6, 3);
  }
  const unsigned k = fxt1_bits(block, 2 * t, 2);
  auto colour = [&](unsigned n) { return fxt1_bits(block, 64 + 15 * n, 15); };
  if (mode == 2)  // chroma: four colours
    return fxt1_colour(colour(k));
  const bool flag = fxt1_bits(block, 124, 1);
  if (mode == 3) {  // alpha: three colours with alphas
    auto with_alpha = [&](unsigned n) { return fxt1_colour(colour(n), widen5(fxt1_bits(block, 109 + 5 * n, 5))); };
    if (!flag)
      return k == 3 ? none : with_alpha(k);
    // Interpolated: each half from its own first colour to the shared
    // second.
    const Rgba8 from = with_alpha(right ? 2 : 0), to = with_alpha(1);
    return k == 0 ? from : k == 3 ? to : fxt1_mix(from, to, k, 3, 1);
  }
  // Mixed: each half its two colours, the second with a sixth green bit.
  const uint32_t first = colour(right ? 2 : 0), second = colour(right ? 3 : 1);
  const uint32_t extra = fxt1_bits(block, right ? 126 : 125, 1);
  auto with_green = [](uint32_t c15, uint32_t low_bit) {
    Rgba8 c = fxt1_colour(c15);
    c[1] = widen6((c15 >> 5 & 31) << 1 | low_bit);
    return c;
  };
  const Rgba8 b = with_green(second, extra);
  if (flag) {  // with transparency: three colours, the middle one their mean
    const Rgba8 a = fxt1_colour(first);
    if (k == 3)
      return none;
    return k == 0 ? a : k == 2 ? b : fxt1_mix(a, b, 1, 2, 0);
  }
  // Opaque: the first colour's sixth green bit is the extra bit flipped by
  // the high bit of the half's first index.
  const Rgba8 a = with_green(first, extra ^ fxt1_bits(block, right ? 33 : 1, 1));
  return k == 0 ? a : k == 3 ? b : fxt1_mix(a, b, k, 3, 1);
}

// A texel at `p`; (i, j) its place in its block for the compressed formats,
// i its place in its pair (at `p`) for YCrCb.
void unpack(Unpack u, const uint8_t *p, unsigned i, unsigned j, float out[4]) {
  uint32_t v = 0;
  switch (u) {
  case Unpack::bgra8:
  case Unpack::bgrx8:
  case Unpack::rgba8:
  case Unpack::rg16:
  case Unpack::l16a16:
  case Unpack::rgba8_snorm:
  case Unpack::depth24: std::memcpy(&v, p, 4); break;
  case Unpack::rgb565:
  case Unpack::bgra5551:
  case Unpack::bgra4444:
  case Unpack::l8a8:
  case Unpack::rg8:
  case Unpack::rg8_snorm:
  case Unpack::r16:
  case Unpack::depth16: std::memcpy(&v, p, 2); break;
  case Unpack::rgb8: std::memcpy(&v, p, 3); break;
  default: v = p[0]; break;
  }
  switch (u) {
  case Unpack::bgra8:
    out[0] = bits(v, 16, 8), out[1] = bits(v, 8, 8), out[2] = bits(v, 0, 8), out[3] = bits(v, 24, 8);
    break;
  case Unpack::bgrx8: out[0] = bits(v, 16, 8), out[1] = bits(v, 8, 8), out[2] = bits(v, 0, 8), out[3] = 1; break;
  case Unpack::rgba8:
    out[0] = bits(v, 0, 8), out[1] = bits(v, 8, 8), out[2] = bits(v, 16, 8), out[3] = bits(v, 24, 8);
    break;
  case Unpack::rgb8: out[0] = bits(v, 0, 8), out[1] = bits(v, 8, 8), out[2] = bits(v, 16, 8), out[3] = 1; break;
  case Unpack::rgb565: rgb565(v, out); break;
  case Unpack::bgra5551:
    out[0] = bits(v, 10, 5), out[1] = bits(v, 5, 5), out[2] = bits(v, 0, 5), out[3] = bits(v, 15, 1);
    break;
  case Unpack::bgra4444:
    out[0] = bits(v, 8, 4), out[1] = bits(v, 4, 4), out[2] = bits(v, 0, 4), out[3] = bits(v, 12, 4);
    break;
  case Unpack::a8: out[0] = out[1] = out[2] = 0, out[3] = bits(v, 0, 8); break;
  case Unpack::i8: out[0] = out[1] = out[2] = out[3] = bits(v, 0, 8); break;
  case Unpack::l8: out[0] = out[1] = out[2] = bits(v, 0, 8), out[3] = 1; break;
  case Unpack::l8a8: out[0] = out[1] = out[2] = bits(v, 0, 8), out[3] = bits(v, 8, 8); break;
  case Unpack::r8: out[0] = bits(v, 0, 8), out[1] = out[2] = 0, out[3] = 1; break;
  case Unpack::rg8: out[0] = bits(v, 0, 8), out[1] = bits(v, 8, 8), out[2] = 0, out[3] = 1; break;
  case Unpack::r16:
  case Unpack::depth16: out[0] = bits(v, 0, 16), out[1] = out[2] = 0, out[3] = 1; break;
  case Unpack::rg16: out[0] = bits(v, 0, 16), out[1] = bits(v, 16, 16), out[2] = 0, out[3] = 1; break;
  case Unpack::l16a16: out[0] = out[1] = out[2] = bits(v, 0, 16), out[3] = bits(v, 16, 16); break;
  case Unpack::depth24: out[0] = bits(v, 0, 24), out[1] = out[2] = 0, out[3] = 1; break;
  case Unpack::rgba8_snorm:
    for (int c = 0; c < 4; c++)
      out[c] = snorm8(v >> (8 * c));
    break;
  case Unpack::rg8_snorm: out[0] = snorm8(v), out[1] = snorm8(v >> 8), out[2] = 0, out[3] = 1; break;
  case Unpack::dxt1_rgb: dxt_colour(p, i, j, true, false, out); break;
  case Unpack::dxt1_rgba: dxt_colour(p, i, j, true, true, out); break;
  case Unpack::dxt3:
    dxt_colour(p + 8, i, j, false, false, out);
    out[3] = float(p[(4 * j + i) / 2] >> (4 * (i % 2)) & 0xf) / 15;
    break;
  case Unpack::dxt5:
    dxt_colour(p + 8, i, j, false, false, out);
    out[3] = dxt5_alpha(p, i, j);
    break;
  case Unpack::ycrcb_normal:
  case Unpack::ycrcb_swapuvy: {
    const bool normal = u == Unpack::ycrcb_normal;
    out[0] = float(p[normal ? 3 : 0]) / 255;
    out[1] = float(p[normal ? 2 * i : 2 * i + 1]) / 255;
    out[2] = float(p[normal ? 1 : 2]) / 255;
    out[3] = 1;
    break;
  }
  case Unpack::fxt1: {
    const Rgba8 t = fxt1_texel(p, i, j);
    for (int c = 0; c < 4; c++)
      out[c] = float(t[size_t(c)]) / 255;
    break;
  }
  }
}

// A depth value (or its comparison's result) in the channels of its
// format.
void spread(Spread how, float d, float out[4]) {
  switch (how) {
  case Spread::intensity: out[0] = out[1] = out[2] = out[3] = d; break;
  case Spread::luminance: out[0] = out[1] = out[2] = d, out[3] = 1; break;
  case Spread::alpha: out[0] = out[1] = out[2] = 0, out[3] = d; break;
  default: out[0] = d, out[1] = out[2] = 0, out[3] = 1; break;
  }
}

// A texel index under a wrap mode; -1 for the border.
int wrap(int i, int size, uint32_t mode) {
  switch (mode) {
  case kWrap: return ((i % size) + size) % size;
  case kMirror: {
    const int period = 2 * size, m = ((i % period) + period) % period;
    return m < size ? m : period - 1 - m;
  }
  case kClampBorder: return i < 0 || i >= size ? -1 : i;
  default: return std::clamp(i, 0, size - 1);
  }
}

// One image of a level: a 3D slice or a cube face.
struct Image {
  int64_t x, y;  // of its upper-left texel: texels across, layout rows down
};
struct Level {
  int width, height, depth;
  std::vector<Image> images;
};

// The images of every level as the surface lays them out. Rows count
// texel rows, or block rows of a compressed surface. 1D and 2D surfaces,
// and cube maps from generation 5 (each face a 2D layout, the faces a
// fixed pitch apart), put level 1 below level 0 and the later levels to
// the right of level 1, each aligned to 4x2 texels (to whole blocks of 4
// rows, compressed); 3D surfaces and generation 4's cube maps pack each
// level's images in rows that hold twice as many images a level down.
std::vector<Level> layout(const Surface3d &surf, const Block &block, int gen) {
  const bool compressed = block.width > 1;
  const int align_w = compressed ? block.width : 4, align_h = compressed ? 4 : 2;
  auto align = [](int64_t v, int64_t a) { return (v + a - 1) / a * a; };
  auto rows = [&](int h) { return compressed ? (int64_t(h) + 3) / 4 : align(h, align_h); };
  const bool cube = surf.type == kTypeCube;
  const int faces = cube ? 6 : 1;
  std::vector<Level> levels;
  int w = int(surf.width), h = surf.type == kType1d ? 1 : int(surf.height);
  int d = surf.type == kType3d ? int(surf.depth) : 1;
  if (surf.type == kType3d || (cube && gen == 4)) {
    int64_t y = 0, x_pitch = w, y_pitch = rows(h);
    int64_t per_row = 1;
    for (unsigned k = 0; k <= surf.mip_count; k++) {
      Level l{w, h, d, {}};
      const int images = cube ? 6 : d;
      for (int q = 0; q < images; q++)
        l.images.push_back({(q % per_row) * x_pitch, y + (q / per_row) * y_pitch});
      y += (images + per_row - 1) / per_row * y_pitch;
      w = std::max(1, w / 2), h = std::max(1, h / 2), d = std::max(1, d / 2);
      if (compressed) {
        y_pitch = (h + 3) / 4;
        if (x_pitch > align(w, align_w)) {
          x_pitch = align(w, align_w);
          per_row <<= 1;
        }
      } else {
        if (x_pitch > 4) {
          x_pitch >>= 1;
          per_row <<= 1;
        }
        if (y_pitch > 2)
          y_pitch = align(y_pitch / 2, align_h);
      }
      levels.push_back(std::move(l));
    }
    return levels;
  }
  const int64_t h0 = align(h, 2);
  const int64_t face_pitch = (h0 + align(std::max<int64_t>(h0 / 2, 1), 2) + 22) / (compressed ? 4 : 1);
  int64_t x = 0, y = 0;
  for (unsigned k = 0; k <= surf.mip_count; k++) {
    Level l{w, h, 1, {}};
    for (int f = 0; f < faces; f++)
      l.images.push_back({x, y + f * face_pitch});
    if (k == 1)
      x += align(w, align_w);
    else
      y += rows(h);
    w = std::max(1, w / 2), h = std::max(1, h / 2);
    levels.push_back(std::move(l));
  }
  return levels;
}

// The face a cube map's direction selects (+x, -x, +y, -y, +z, -z) and its
// coordinates on that face.
int cube_face(float rx, float ry, float rz, float *s, float *t) {
  const float ax = std::fabs(rx), ay = std::fabs(ry), az = std::fabs(rz);
  int face;
  float sc, tc, ma;
  if (ax >= ay && ax >= az) {
    face = rx >= 0 ? 0 : 1, sc = rx >= 0 ? -rz : rz, tc = -ry, ma = ax;
  } else if (ay >= az) {
    face = ry >= 0 ? 2 : 3, sc = rx, tc = ry >= 0 ? rz : -rz, ma = ay;
  } else {
    face = rz >= 0 ? 4 : 5, sc = rz >= 0 ? rx : -rx, tc = -ry, ma = az;
  }
  if (ma == 0)
    ma = 1;
  *s = (sc / ma + 1) / 2;
  *t = (tc / ma + 1) / 2;
  return face;
}

// The direction through face coordinates (sc, tc) of a face, in [-1, 1]
// on the face and beyond it past its edges: the inverse of cube_face.
void cube_direction(int face, float sc, float tc, float d[3]) {
  const float table[6][3] = {{1, -tc, -sc}, {-1, -tc, sc}, {sc, 1, tc}, {sc, -1, -tc}, {sc, -tc, 1}, {-sc, -tc, -1}};
  std::memcpy(d, table[face], sizeof table[face]);
}

}  // namespace

bool Gpu3d::sample(const eu_exec::sample_request &req, eu_exec::texel_result &out, uint32_t sampler_state) {
  Surface3d surf;
  if (!binding_surface(s->wm_bt, req.surface, &surf))
    return false;
  const TexFormat *f = nullptr;
  for (const TexFormat &k : kTexFormats)
    if (k.code == surf.format)
      f = &k;
  if (!f) {
    problem("texture surface %u: format 0x%03x is not modelled", req.surface, surf.format);
    return false;
  }
  if (surf.type > kTypeCube) {
    problem("texture surface %u: surface type %u is not modelled", req.surface, surf.type);
    return false;
  }
  surf.cpp = f->block.bytes;
  using SS = PKT_SAMPLER_STATE;
  const uint32_t *ss = state("SAMPLER_STATE", sampler_state + 16ull * req.sampler, SS::least);
  if (!ss)
    return false;
  const uint32_t mag = intel_get(SS::mag_filter, ss), min = intel_get(SS::min_filter, ss);
  const uint32_t mip = intel_get(SS::mip_filter, ss);
  // The LOD is clamped to the state's range before the mip filter, as GL
  // has it; clamped after it the levels differ.
  if (!intel_get(SS::lod_preclamp, ss)) {
    problem("sampler %u: LOD clamping after the mip filter is not modelled", req.sampler);
    return false;
  }
  const uint32_t wrap_mode[3] = {intel_get(SS::wrap_s, ss), intel_get(SS::wrap_t, ss), intel_get(SS::wrap_r, ss)};
  // The messages: generation 5 names them by type (sample, _b, _l, _c,
  // _b_c, _l_c), its reference after four parameters (u, v, r and the
  // array index); generation 4 by type and length: a 16-wide compare
  // (type 2) after three, an 8-wide one as its fifth parameter.
  const unsigned type = req.message_type;
  bool compare = false, lod_given = false, known = true;
  unsigned ref_param = 4, lod_param = 3;
  if (gen() >= 5) {  // generation 6's messages are generation 5's
    known = type <= 3 || type == 5 || type == 6;
    compare = type == 3 || type == 5 || type == 6;
    lod_given = type == 2 || type == 6;
    if (type == 2)
      lod_param = 4;
    if (type >= 5)
      lod_param = 5;
  } else if (req.width == 16) {
    known = type <= 2;
    compare = type == 2;
    lod_given = type == 1;
    ref_param = 3;
  } else {
    known = type <= 1;
    compare = req.coord_count >= 5;
    lod_given = type == 1;
  }
  const uint32_t shadow_func = intel_get(SS::shadow_function, ss);
  bool wraps_known = true;
  for (unsigned c = 0; c < 3; c++)
    wraps_known &= wrap_mode[c] == kWrap || wrap_mode[c] == kMirror || wrap_mode[c] == kClamp ||
                   wrap_mode[c] == kClampBorder || (wrap_mode[c] == kCube && surf.type == kTypeCube);
  // The LOD or bias of sample_b_c and sample_l_c follows the reference.
  const bool lod_missing = gen() == 5 && type >= 5 && req.coord_count <= lod_param;
  if (mag > kAnisotropic || min > kAnisotropic || mip == 2 || !known || !wraps_known || (compare && !f->depth()) ||
      (compare && req.coord_count <= ref_param) || lod_missing) {
    problem("sampler %u: a filter, wrap mode or message type 0x%x (%u parameters) on format 0x%03x not modelled",
            req.sampler, type, req.coord_count, surf.format);
    return false;
  }
  auto lod_field = [](uint32_t v, bool is_signed, unsigned width) {
    const int32_t sv = is_signed ? int32_t(v << (32 - width)) >> (32 - width) : int32_t(v);
    return float(sv) / 64.0f;
  };
  const float state_bias = lod_field(intel_get(SS::lod_bias, ss), true, 11);
  const float min_lod = lod_field(intel_get(SS::min_lod, ss), false, 10);
  const float max_lod = lod_field(intel_get(SS::max_lod, ss), false, 10);
  const unsigned base_level = intel_get(SS::base_level, ss);
  float border[4] = {0, 0, 0, 0};
  if (wrap_mode[0] == kClampBorder || wrap_mode[1] == kClampBorder || wrap_mode[2] == kClampBorder) {
    const uint32_t at = ss[SS::border_color.word] & intel_field_bits(SS::border_color);
    using B4 = PKT_SAMPLER_DEFAULT_COLOR;
    using B5 = PKT_SAMPLER_DEFAULT_COLOR_GEN5;
    const uint32_t *b = state("SAMPLER_DEFAULT_COLOR", at, gen() >= 5 ? B5::least : B4::least);
    if (!b)
      return false;
    const intel_field c4[4] = {B4::red, B4::green, B4::blue, B4::alpha},
                      c5[4] = {B5::red, B5::green, B5::blue, B5::alpha},
                      ub[4] = {B5::ub_red, B5::ub_green, B5::ub_blue, B5::ub_alpha},
                      us[4] = {B5::us_red, B5::us_green, B5::us_blue, B5::us_alpha},
                      sb[4] = {B5::b_red, B5::b_green, B5::b_blue, B5::b_alpha};
    const BorderEntry entry = gen() >= 5 ? border_entry(f->unpack) : BorderEntry::floats;
    for (int c = 0; c < 4; c++) {
      if (entry == BorderEntry::unorm8)
        border[c] = float(intel_get(ub[c], b)) / 255.0f;
      else if (entry == BorderEntry::unorm16)
        border[c] = float(intel_get(us[c], b)) / 65535.0f;
      else if (entry == BorderEntry::snorm8)
        border[c] = snorm8(intel_get(sb[c], b));
      else
        std::memcpy(&border[c], &b[(gen() >= 5 ? c5 : c4)[c].word], 4);
    }
  }

  const bool cube = surf.type == kTypeCube, volume = surf.type == kType3d, flat = surf.type == kType1d;
  const std::vector<Level> levels = layout(surf, f->block, gen());
  // Per pixel: its coordinates on the surface (a cube map's on the face
  // its direction selects) and the reference of a comparison.
  float u[16], v[16], w[16], ref[16];
  int face[16];
  for (unsigned p = 0; p < req.width; p++) {
    const float c0 = req.coords[0][p], c1 = req.coord_count > 1 ? req.coords[1][p] : 0.0f;
    const float c2 = req.coord_count > 2 ? req.coords[2][p] : 0.0f;
    face[p] = cube ? cube_face(c0, c1, c2, &u[p], &v[p]) : 0;
    if (!cube)
      u[p] = c0, v[p] = c1;
    w[p] = c2;
    ref[p] = compare ? std::clamp(req.coords[ref_param][p], 0.0f, 1.0f) : 0.0f;
  }
  const int block_w = f->block.width, block_h = f->block.height;
  const bool compressed = f->compressed();
  const bool pairs = f->unpack == Unpack::ycrcb_normal || f->unpack == Unpack::ycrcb_swapuvy;
  auto texel = [&](const Level &l, int image, int i, int j, int k, float ref_value, float rgba[4]) {
    // Seamless cube filtering: a texel past a face's edge is the one of
    // the neighbouring face in its direction.
    if (cube && wrap_mode[0] == kCube && (i < 0 || j < 0 || i >= l.width || j >= l.height)) {
      float d[3], s, t;
      cube_direction(image, 2 * (float(i) + 0.5f) / float(l.width) - 1, 2 * (float(j) + 0.5f) / float(l.height) - 1, d);
      image = cube_face(d[0], d[1], d[2], &s, &t);
      i = std::clamp(int(std::floor(s * float(l.width))), 0, l.width - 1);
      j = std::clamp(int(std::floor(t * float(l.height))), 0, l.height - 1);
    }
    const int x = wrap(i, l.width, wrap_mode[0]), y = flat ? 0 : wrap(j, l.height, wrap_mode[1]);
    const int z = volume ? wrap(k, l.depth, wrap_mode[2]) : 0;
    if (x < 0 || y < 0 || z < 0) {
      std::memcpy(rgba, border, sizeof border);
      return;
    }
    const Image &im = l.images[size_t(volume ? z : image)];
    Surface3d at = surf;
    at.width = at.height = 1u << 30;
    const uint8_t *p = compressed ? at.pixel(int((im.x + x) / block_w), int(im.y + y / block_h))
                       : pairs    ? at.pixel(int(im.x + (x & ~1)), int(im.y + y))
                                  : at.pixel(int(im.x + x), int(im.y + y));
    if (!p) {
      std::fill(rgba, rgba + 4, 0.0f);
      return;
    }
    unpack(f->unpack, p, unsigned(pairs ? x & 1 : x % block_w), unsigned(y % block_h), rgba);
    // sRGB texels are decoded to linear before filtering.
    if (f->srgb)
      for (int c = 0; c < 3; c++)
        rgba[c] = rgba[c] <= 0.04045f ? rgba[c] / 12.92f : std::pow((rgba[c] + 0.055f) / 1.055f, 2.4f);
    if (f->spread != Spread::none)
      spread(f->spread, compare ? (compare_function(shadow_func, rgba[0], ref_value) ? 0.0f : 1.0f) : rgba[0], rgba);
  };
  // Nearest takes the texel the coordinates fall in; linear mixes the
  // 2, 4 or 8 nearest by the distances from their centres.
  // (du, dv, dw) moves the coordinates, for the samples of anisotropic
  // filtering.
  auto filtered = [&](const Level &l, bool linear, unsigned p, const float d[3], float rgba[4]) {
    const float x = (u[p] + d[0]) * float(l.width), y = (v[p] + d[1]) * float(l.height),
                z = (w[p] + d[2]) * float(l.depth);
    const int image = face[p];
    if (!linear) {
      texel(l, image, int(std::floor(x)), int(std::floor(y)), int(std::floor(z)), ref[p], rgba);
      return;
    }
    const float fx = x - 0.5f, fy = flat ? 0.0f : y - 0.5f, fz = volume ? z - 0.5f : 0.0f;
    const int i0 = int(std::floor(fx)), j0 = int(std::floor(fy)), k0 = int(std::floor(fz));
    const float a = fx - float(i0), b = fy - float(j0), g = fz - float(k0);
    std::fill(rgba, rgba + 4, 0.0f);
    for (int n = 0; n < (volume ? 8 : 4); n++) {
      const int di = n & 1, dj = n >> 1 & 1, dk = n >> 2;
      const float weight = (di ? a : 1 - a) * (dj ? b : 1 - b) * (dk ? g : 1 - g);
      float t[4];
      texel(l, image, i0 + di, j0 + dj, k0 + dk, ref[p], t);
      for (int c = 0; c < 4; c++)
        rgba[c] += weight * t[c];
    }
  };

  // A bias: generation 5's after the reference, or its last parameter
  // without one; generation 4's as the fourth parameter.
  bool biased = false;
  unsigned bias_param = 3;
  if (gen() >= 5) {
    biased = type == 1 || type == 5;
    bias_param = type == 5 ? 5 : req.coord_count - 1;
  } else {
    biased = !lod_given && !(req.width == 16 && compare) && req.coord_count >= 4;
  }
  biased &= req.coord_count > bias_param;
  const Level &l0 = levels[std::min<size_t>(base_level, levels.size() - 1)];
  // One filtered sample at a LOD: magnified from the base level, or
  // minified from the levels the mip filter selects.
  auto at_lod = [&](float lod, unsigned p, const float d[3], float rgba[4]) {
    if (lod <= 0 || mip == 0) {
      filtered(l0, lod <= 0 ? mag != kNearest : min != kNearest, p, d, rgba);
      return;
    }
    const float last = float(levels.size() - 1 - std::min<size_t>(base_level, levels.size() - 1));
    const float level = std::min(lod, last);
    if (mip == 1) {
      const size_t k = base_level + size_t(std::min(std::floor(level + 0.5f), last));
      filtered(levels[k], min != kNearest, p, d, rgba);
      return;
    }
    const size_t k = base_level + size_t(std::floor(level));
    const float t = level - std::floor(level);
    float a[4], b[4];
    filtered(levels[k], min != kNearest, p, d, a);
    filtered(levels[std::min(k + 1, levels.size() - 1)], min != kNearest, p, d, b);
    for (int c = 0; c < 4; c++)
      rgba[c] = a[c] * (1 - t) + b[c] * t;
  };
  const bool anisotropic = min == kAnisotropic || mag == kAnisotropic;
  const float max_ratio = float(2 + 2 * intel_get(SS::max_aniso, ss));
  for (unsigned p = 0; p < req.width; p++) {
    float lod;
    // Anisotropic filtering's samples: how many, and the step between
    // them along the footprint's longer axis (surface coordinates).
    int samples = 1;
    float axis[3] = {0, 0, 0};
    if (lod_given) {
      lod = req.coord_count > lod_param ? req.coords[lod_param][p] : 0.0f;
    } else {
      // The LOD of the pixel's subspan: its x and y neighbours' differences.
      const unsigned s0 = p & ~3u;
      const float du[2] = {u[s0 + 1] - u[s0], u[s0 + 2] - u[s0]};
      const float dv[2] = {flat ? 0.0f : v[s0 + 1] - v[s0], flat ? 0.0f : v[s0 + 2] - v[s0]};
      const float dw[2] = {volume ? w[s0 + 1] - w[s0] : 0.0f, volume ? w[s0 + 2] - w[s0] : 0.0f};
      float length[2];
      for (int a = 0; a < 2; a++) {
        const float x = du[a] * float(l0.width), y = dv[a] * float(l0.height), z = dw[a] * float(l0.depth);
        length[a] = std::sqrt(x * x + y * y + z * z);
      }
      const int major = length[1] > length[0] ? 1 : 0;
      float rho = length[major];
      // An elongated footprint: up to the state's ratio of samples along
      // its length, each at the LOD of the length they divide it into.
      if (anisotropic && rho > 0) {
        const float minor = length[1 - major];
        const float ratio = minor > 0 ? std::min(std::ceil(rho / minor), max_ratio) : max_ratio;
        samples = int(ratio);
        rho /= ratio;
        axis[0] = du[major] / ratio, axis[1] = dv[major] / ratio, axis[2] = dw[major] / ratio;
      }
      lod = (rho > 0 ? std::log2(rho) : -100.0f) + (biased ? req.coords[bias_param][p] : 0.0f);
    }
    lod = std::clamp(lod + state_bias, min_lod, std::max(min_lod, max_lod));
    float rgba[4] = {0, 0, 0, 0};
    for (int k = 0; k < samples; k++) {
      const float at = float(k) + 0.5f - float(samples) / 2;
      const float d[3] = {axis[0] * at, axis[1] * at, axis[2] * at};
      float t[4];
      at_lod(lod, p, d, t);
      for (int c = 0; c < 4; c++)
        rgba[c] += t[c] / float(samples);
    }
    for (int c = 0; c < 4; c++)
      out[c][p] = rgba[c];
  }
  return true;
}

}  // namespace vorn_i915sim
