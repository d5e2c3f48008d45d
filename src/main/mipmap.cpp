// Software mipmap generation: each level halves every dimension above 1
// (not the layers of arrays) and averages the 2, 4 or 8 texels under each
// new texel, row by row straight from the level below. Compressed bases are
// decoded once to 8-bit texels, reduced, and encoded again per level.
#include "main/mipmap.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "main/errors.h"
#include "main/formats.h"
#include "main/image.h"
#include "util/imports.h"
#include "main/mtypes.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "main/texstore.h"

namespace {

// Gives the size in bytes of a whole texel. A packed type already holds all its channels in one
// element, so comps is ignored for it: 5_6_5 stays 2 bytes, while four floats make 16.
GLint bytes_per_pixel(GLenum datatype, GLuint comps) {
  const GLint b = _vorn_bytes_per_element(datatype);
  assert(b >= 0);
  return _vorn_type_is_packed(datatype) ? b : b * GLint(comps);
}

// ---- averaging of four (a 2x2 footprint) or eight (2x2x2) texels ----

template <typename T>
T load(const GLubyte *p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void store(GLubyte *p, T v) {
  memcpy(p, &v, sizeof v);
}

// Per data type: the element, what sums are accumulated in, and how a sum of
// four or eight becomes a value again.
template <typename T, typename Sum>
struct int_rule {
  using elem = T;
  using sum = Sum;
  static T four(Sum s) { return T(s >> 2); }
  static T eight(Sum s) { return T((s + 4) >> 3); }
};
// Division rounds toward zero where a shift would round down: a sum of -7 over four gives -1, not
// -2.
struct byte_rule {
  using elem = GLbyte;
  using sum = int32_t;
  static GLbyte four(int32_t s) { return GLbyte(s / 4); }
  static GLbyte eight(int32_t s) { return GLbyte((s + 4) / 8); }
};
struct short_rule {
  using elem = GLshort;
  using sum = int32_t;
  static GLshort four(int32_t s) { return GLshort(s / 4); }
  // Unlike byte_rule this shifts, so negative sums round down after the bias: -15 gives -11 >> 3 =
  // -2, where byte_rule gives -11 / 8 = -1.
  static GLshort eight(int32_t s) { return GLshort((s + 4) >> 3); }
};
struct float_rule {
  using elem = GLfloat;
  using sum = GLfloat;
  static GLfloat four(GLfloat s) { return s * 0.25f; }
  static GLfloat eight(GLfloat s) { return s * 0.125f; }
};
// Unsigned integers are averaged exactly: a trip through a float would drop
// the low bits of large values (and the stencil bits of depth-stencil words).
struct uint_rule {
  using elem = GLuint;
  using sum = uint64_t;
  static GLuint four(uint64_t s) { return GLuint(s >> 2); }
  static GLuint eight(uint64_t s) { return GLuint(s >> 3); }
};

// Channels are averaged independently. The same texel may appear more than once in texels: callers
// repeat it when a dimension is not halved, which keeps the divisor fixed at N.
template <typename Rule, int N>
void average_plain(GLuint comps, const GLubyte *const *texels, GLubyte *dst) {
  using T = typename Rule::elem;
  for (GLuint c = 0; c < comps; ++c) {
    // Each element is converted to the sum type before the addition, so nothing wraps in the
    // narrow element type.
    typename Rule::sum s{};
    for (int t = 0; t < N; ++t)
      s += typename Rule::sum(load<T>(texels[t] + c * sizeof(T)));
    store<T>(dst + c * sizeof(T), N == 4 ? Rule::four(s) : Rule::eight(s));
  }
}

// Halves are summed as floats and converted back once, so rounding to half precision happens a
// single time per channel. Four of the largest halves, 65504 each, still fit easily in a float.
template <int N>
void average_half(GLuint comps, const GLubyte *const *texels, GLubyte *dst) {
  for (GLuint c = 0; c < comps; ++c) {
    float s = 0.0f;
    for (int t = 0; t < N; ++t)
      s += _vorn_float_from_half(load<GLhalf>(texels[t] + c * 2));
    store<GLhalf>(dst + c * 2, _vorn_half_from_float(s * (N == 4 ? 0.25f : 0.125f)));
  }
}

// The shift counts from the least significant bit of the whole texel word, so red in 5_6_5 is 5
// bits at shift 11.
struct packed_field {
  uint8_t shift, bits;
};
struct packed_layout {
  GLenum type;
  // Number of valid entries in fields; three-channel layouts leave the fourth empty and
  // average_packed stops before it.
  uint8_t count;
  packed_field fields[4];
};
constexpr packed_layout packed_layouts[] = {
    {GL_UNSIGNED_SHORT_5_6_5, 3, {{11, 5}, {5, 6}, {0, 5}, {}}},
    {GL_UNSIGNED_SHORT_4_4_4_4, 4, {{12, 4}, {8, 4}, {4, 4}, {0, 4}}},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, 4, {{0, 5}, {5, 5}, {10, 5}, {15, 1}}},
    {GL_UNSIGNED_SHORT_5_5_5_1, 4, {{11, 5}, {6, 5}, {1, 5}, {0, 1}}},
    {GL_UNSIGNED_BYTE_3_3_2, 3, {{5, 3}, {2, 3}, {0, 2}, {}}},
};

// Returns null for a type with no row in the table, which average() turns into its false result. A
// new packed type needs a row here and the right word size chosen in average().
const packed_layout *packed_layout_of(GLenum type) {
  for (const packed_layout &l : packed_layouts)
    if (l.type == type)
      return &l;
  return nullptr;
}

// Averages each bit field on its own, so that carries from one channel cannot spill into its
// neighbour. T must be as wide as the packed word.
template <typename T, int N>
void average_packed(const packed_layout &l, const GLubyte *const *texels, GLubyte *dst) {
  uint32_t out = 0;
  for (unsigned f = 0; f < l.count; ++f) {
    // A 5-bit field gives (1 << 5) - 1 = 31.
    const uint32_t mask = (1u << l.fields[f].bits) - 1;
    uint32_t s = 0;
    for (int t = 0; t < N; ++t)
      s += (uint32_t(load<T>(texels[t])) >> l.fields[f].shift) & mask;
    // The average cannot exceed the mask: eight 31s give (248 + 4) >> 3 = 31. For a 1-bit field
    // the two sizes behave differently: with four texels all must be set to give 1, with eight
    // texels four are enough.
    out |= ((N == 4 ? s >> 2 : (s + 4) >> 3) & mask) << l.fields[f].shift;
  }
  store<T>(dst, T(out));
}

// Averages N texels into dst; false for a type this filter has no rule for.
template <int N>
bool average(GLenum datatype, GLuint comps, const GLubyte *const *texels, GLubyte *dst) {
  switch (datatype) {
  case GL_UNSIGNED_BYTE: average_plain<int_rule<GLubyte, uint32_t>, N>(comps, texels, dst); return true;
  case GL_UNSIGNED_SHORT: average_plain<int_rule<GLushort, uint32_t>, N>(comps, texels, dst); return true;
  case GL_BYTE: average_plain<byte_rule, N>(comps, texels, dst); return true;
  case GL_SHORT: average_plain<short_rule, N>(comps, texels, dst); return true;
  case GL_FLOAT: average_plain<float_rule, N>(comps, texels, dst); return true;
  case GL_HALF_FLOAT: average_half<N>(comps, texels, dst); return true;
  case GL_UNSIGNED_INT: average_plain<uint_rule, N>(comps, texels, dst); return true;
  default:
    // Packed types ignore comps, since the layout's own count drives the loop. In the table 3_3_2
    // is the one type stored in a byte; the rest are 16-bit words.
    if (const packed_layout *l = packed_layout_of(datatype)) {
      if (datatype == GL_UNSIGNED_BYTE_3_3_2)
        average_packed<GLubyte, N>(*l, texels, dst);
      else
        average_packed<GLushort, N>(*l, texels, dst);
      return true;
    }
    return false;
  }
}

// The common case, without the per-texel type switch; the component count is
// a constant so the compiler can vectorise the row.
template <GLuint C>
void do_row_ubyte(GLint src_width, const GLubyte *a, const GLubyte *b, GLint dst_width, GLubyte *dst) {
#ifdef __SSE2__
  // Four-byte texels halving the row: four results per step.
  if (C == 4 && src_width != dst_width) {
    const __m128i zero = _mm_setzero_si128();
    GLint i = 0;
    // Each step reads eight texels (32 bytes) from both rows and writes four (16 bytes). The loads
    // and stores are the unaligned kind, as rows may start at any address.
    for (; i + 4 <= dst_width; i += 4, a += 32, b += 32, dst += 16) {
      const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
      const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 16));
      const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
      const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 16));
      // Texels 0,1 | 2,3 | 4,5 | 6,7 as 16-bit channels, rows added.
      const __m128i s01 = _mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(b0, zero));
      // Widening to 16 bits leaves room for the sums: four 255s reach 1020, far below the lane
      // limit.
      const __m128i s23 = _mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(b0, zero));
      const __m128i s45 = _mm_add_epi16(_mm_unpacklo_epi8(a1, zero), _mm_unpacklo_epi8(b1, zero));
      const __m128i s67 = _mm_add_epi16(_mm_unpackhi_epi8(a1, zero), _mm_unpackhi_epi8(b1, zero));
      // Each pair's two texels added: the low halves with the high halves.
      const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
      // lo now holds results 0 and 1, hi results 2 and 3, each still four times too large.
      const __m128i hi = _mm_add_epi16(_mm_unpacklo_epi64(s45, s67), _mm_unpackhi_epi64(s45, s67));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(dst),
                       _mm_packus_epi16(_mm_srli_epi16(lo, 2), _mm_srli_epi16(hi, 2)));
    }
    // Finishes the zero to three results that do not fill a vector, with the same truncating
    // average, so a texel's value does not depend on which loop produced it.
    for (; i < dst_width; ++i, a += 8, b += 8, dst += 4)
      for (GLuint c = 0; c < 4; ++c)
        dst[c] = GLubyte((GLuint(a[c]) + a[4 + c] + b[c] + b[4 + c]) >> 2);
    return;
  }
#endif
  // When the row keeps its width, each texel is paired with itself (second is 0) and the step is
  // one texel. Otherwise columns 2i and 2i + 1 are paired, and the last column of an odd row is
  // not read.
  const GLuint step = src_width == dst_width ? C : 2 * C;
  const GLuint second = src_width == dst_width ? 0 : C;
  for (GLint i = 0; i < dst_width; ++i, a += step, b += step, dst += C)
    for (GLuint c = 0; c < C; ++c)
      dst[c] = GLubyte((GLuint(a[c]) + a[second + c] + b[c] + b[second + c]) >> 2);
}

using ubyte_row_fn = void (*)(GLint, const GLubyte *, const GLubyte *, GLint, GLubyte *);
// Indexed by comps - 1, so the order of the entries matters.
constexpr ubyte_row_fn ubyte_rows[] = {do_row_ubyte<1>, do_row_ubyte<2>, do_row_ubyte<3>, do_row_ubyte<4>};

// Reduces two source rows to one. Widths exclude any border, and the pointers already stand at the
// first texel to filter. Passing the same row as a and b averages along the row alone; equal
// widths average between the rows alone.
void do_row(GLenum datatype, GLuint comps, GLint src_width, const GLubyte *a, const GLubyte *b, GLint dst_width,
            GLubyte *dst) {
  if (datatype == GL_UNSIGNED_BYTE && comps >= 1 && comps <= 4) {
    ubyte_rows[comps - 1](src_width, a, b, dst_width, dst);
    return;
  }
  const size_t bpt = size_t(bytes_per_pixel(datatype, comps));
  const bool pairs = src_width != dst_width;
  for (GLint i = 0; i < dst_width; ++i) {
    // When halving, result 3 comes from columns 6 and 7 of both rows.
    const size_t k0 = pairs ? 2 * size_t(i) : size_t(i);
    const size_t k1 = pairs ? k0 + 1 : k0;
    const GLubyte *texels[4] = {a + k0 * bpt, a + k1 * bpt, b + k0 * bpt, b + k1 * bpt};
    // An unsupported type is reported at the row's first texel and the rest of the row stays
    // unwritten. The caller gets no result back, so it carries on with its next row.
    if (!average<4>(datatype, comps, texels, dst + size_t(i) * bpt)) {
      _vorn_report_internal_problem(nullptr, "bad format in do_row()");
      return;
    }
  }
}

// ---- per-target reductions ----

// A level's texels: the start, the texel size and the row and image sizes in bytes.
struct level_view {
  GLubyte *base;
  size_t bpt, row, image;
  // Byte address of a texel. Indices count from the corner of the stored image, border included,
  // so callers add the border to reach the interior.
  GLubyte *at(GLint i, GLint j, GLint k = 0) const {
    return base + size_t(k) * image + size_t(j) * row + size_t(i) * bpt;
  }
};

// row_stride is in texels and becomes bytes here. Slices are taken to follow each other directly,
// height rows apart. The const is dropped so that one type serves both sides; the filters only
// read through the source view.
level_view view(const GLvoid *texels, GLint bpt, GLint row_stride, GLint height) {
  const size_t row = size_t(bpt) * size_t(row_stride);
  return {static_cast<GLubyte *>(const_cast<GLvoid *>(texels)), size_t(bpt), row, row * size_t(height)};
}

// Copies src.bpt bytes, so both views must have the same texel size.
void copy_texel(const level_view &dst, GLint di, GLint dj, GLint dk, const level_view &src, GLint si, GLint sj,
                GLint sk) {
  memcpy(dst.at(di, dj, dk), src.at(si, sj, sk), src.bpt);
}

// srow and drow select the row, which lets array textures reuse this for each layer. The same row
// is passed twice to do_row, so (2x + 2y) >> 2 is the plain average of a pair.
void make_1d_mipmap(GLenum datatype, GLuint comps, GLint border, GLint src_width, const level_view &src, GLint srow,
                    GLint dst_width, const level_view &dst, GLint drow) {
  const GLubyte *a = src.at(border, srow);
  do_row(datatype, comps, src_width - 2 * border, a, a, dst_width - 2 * border, dst.at(border, drow));
  // The two border texels are copied, not filtered, because the border stays one texel wide at
  // every level.
  if (border) {
    copy_texel(dst, 0, drow, 0, src, 0, srow, 0);
    copy_texel(dst, dst_width - 1, drow, 0, src, src_width - 1, srow, 0);
  }
}

// Filters one slice: the interior first, then the border if there is one. The slice arguments let
// arrays and the end faces of bordered volumes use the same code.
void make_2d_mipmap(GLenum datatype, GLuint comps, GLint border, GLint src_width, GLint src_height,
                    const level_view &src, GLint dst_width, GLint dst_height, const level_view &dst,
                    GLint slice_src = 0, GLint slice_dst = 0) {
  const GLint b = border;
  const GLint src_w = src_width - 2 * b, src_h = src_height - 2 * b;
  const GLint dst_w = dst_width - 2 * b, dst_h = dst_height - 2 * b;
  // A height that is not halved, such as 1, uses each row twice instead of reading past the image.
  // When it is halved, result row 2 of a borderless image reads rows 4 and 5, and an odd last row
  // is left out.
  const bool shrink = src_h > dst_h && src_h > 1;
  const GLint step = shrink ? 2 : 1;
  for (GLint r = 0; r < dst_h; ++r) {
    const GLint sr = b + r * step;
    do_row(datatype, comps, src_w, src.at(b, sr, slice_src), src.at(b, shrink ? sr + 1 : sr, slice_src), dst_w,
           dst.at(b, b + r, slice_dst));
  }
  if (!b)
    return;
  // From here on a border of exactly one texel is assumed: the interior starts at index 1. Corners
  // are copied, while edges are filtered along their own direction so that they never mix with the
  // interior.
  const GLint sx = src_width - 1, sy = src_height - 1, dx = dst_width - 1, dy = dst_height - 1;
  copy_texel(dst, 0, 0, slice_dst, src, 0, 0, slice_src);
  copy_texel(dst, dx, 0, slice_dst, src, sx, 0, slice_src);
  copy_texel(dst, 0, dy, slice_dst, src, 0, sy, slice_src);
  copy_texel(dst, dx, dy, slice_dst, src, sx, sy, slice_src);
  // The first and last rows are reduced like 1D images.
  for (GLint y : {0, 1}) {
    const GLubyte *row = src.at(1, y ? sy : 0, slice_src);
    do_row(datatype, comps, src_w, row, row, dst_w, dst.at(1, y ? dy : 0, slice_dst));
  }
  // The side columns are averaged in vertical pairs: with the interior starting at row 1, result r
  // = 1 reads rows 1 and 2, and r = 2 reads rows 3 and 4. Widths of 1 on both sides switch off
  // horizontal pairing in do_row.
  for (GLint x : {0, 1}) {
    const GLint s = x ? sx : 0, d = x ? dx : 0;
    for (GLint r = 1; r <= dst_h; ++r) {
      if (src_height == dst_height)
        copy_texel(dst, d, r, slice_dst, src, s, r, slice_src);
      else
        do_row(datatype, comps, 1, src.at(s, 2 * r - 1, slice_src), src.at(s, 2 * r, slice_src), 1,
               dst.at(d, r, slice_dst));
    }
  }
}

void make_3d_mipmap(GLenum datatype, GLuint comps, GLint border, GLint src_width, GLint src_height, GLint src_depth,
                    const level_view &src, GLint dst_width, GLint dst_height, GLint dst_depth, const level_view &dst) {
  const GLint b = border;
  const GLint dst_w = dst_width - 2 * b, dst_h = dst_height - 2 * b, dst_d = dst_depth - 2 * b;
  // Each offset is both the distance to the second sample and the extra stride. For a dimension
  // that stays the same it is 0, so the sample is repeated: reducing 4x4x1 to 2x2x1 counts four
  // texels twice and still divides by eight.
  const GLint image_off = src_depth == dst_depth ? 0 : 1;
  const GLint row_off = src_height == dst_height ? 0 : 1;
  const GLint col_off = src_width == dst_width ? 0 : 1;
  for (GLint k = 0; k < dst_d; ++k) {
    const GLint sk = b + k * (1 + image_off);
    for (GLint j = 0; j < dst_h; ++j) {
      const GLint sj = b + j * (1 + row_off);
      for (GLint i = 0; i < dst_w; ++i) {
        const GLint si = b + i * (1 + col_off);
        const GLubyte *texels[8] = {
            src.at(si, sj, sk),
            src.at(si + col_off, sj, sk),
            src.at(si, sj + row_off, sk),
            src.at(si + col_off, sj + row_off, sk),
            src.at(si, sj, sk + image_off),
            src.at(si + col_off, sj, sk + image_off),
            src.at(si, sj + row_off, sk + image_off),
            src.at(si + col_off, sj + row_off, sk + image_off),
        };
        if (!average<8>(datatype, comps, texels, dst.at(b + i, b + j, b + k))) {
          _vorn_report_internal_problem(nullptr, "bad format in do_row()");
          return;
        }
      }
    }
  }
  if (!b)
    return;
  // The first and last slices are the border faces across the depth; each is reduced as a bordered
  // 2D image, which also fills its corners and edges.
  make_2d_mipmap(datatype, comps, 1, src_width, src_height, src, dst_width, dst_height, dst, 0, 0);
  make_2d_mipmap(datatype, comps, 1, src_width, src_height, src, dst_width, dst_height, dst, src_depth - 1,
                 dst_depth - 1);
  const GLint sx = src_width - 1, sy = src_height - 1, dx = dst_width - 1, dy = dst_height - 1;
  // Each entry holds source x, source y, destination x and destination y of one of the four edges
  // that run along the depth.
  const GLint edges[4][4] = {{0, 0, 0, 0}, {sx, 0, dx, 0}, {0, sy, 0, dy}, {sx, sy, dx, dy}};
  for (const auto &e : edges)
    for (GLint k = 1; k <= dst_d; ++k) {
      // Depth is averaged in pairs as for the 2D sides: k = 1 reads slices 1 and 2.
      if (src_depth == dst_depth)
        copy_texel(dst, e[2], e[3], k, src, e[0], e[1], k);
      else
        do_row(datatype, comps, 1, src.at(e[0], e[1], 2 * k - 1), src.at(e[0], e[1], 2 * k), 1, dst.at(e[2], e[3], k));
    }
}

// Halves the size without its border, rounding down: 5 gives 2, and 6 with a border of 1 gives 4 /
// 2 + 2 = 4. An interior of 1 returns the size unchanged, which the level loop uses to detect the
// end of the chain.
GLint next_size(GLint size, GLint border) {
  const GLint inner = size - 2 * border;
  return inner >= 2 ? inner / 2 + 2 * border : size;
}

// Relies on the six face enums being consecutive.
bool is_cube_face(GLenum target) {
  return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

// The two 8-bit working images of a compressed base.
struct decode_buffers {
  GLubyte *src = nullptr, *dst = nullptr;
  ~decode_buffers() {
    free(src);
    free(dst);
  }
};

}  // namespace

// Builds one level from the one above it in memory the caller has already allocated. Sizes include
// the border, row strides are in texels, and both images share one data type and component count.
void _vorn_build_mipmap_level(GLenum target, GLenum datatype, GLuint comps, GLint border, GLint src_width,
                              GLint src_height, GLint src_depth, const GLvoid *src_texels, GLint src_row_stride,
                              GLint dst_width, GLint dst_height, GLint dst_depth, GLvoid *dst_texels,
                              GLint dst_row_stride) {
  const GLint bpt = bytes_per_pixel(datatype, comps);
  const level_view src = view(src_texels, bpt, src_row_stride, src_height);
  const level_view dst = view(dst_texels, bpt, dst_row_stride, dst_height);
  switch (target) {
  case GL_TEXTURE_1D: make_1d_mipmap(datatype, comps, border, src_width, src, 0, dst_width, dst, 0); return;
  case GL_TEXTURE_2D:
    make_2d_mipmap(datatype, comps, border, src_width, src_height, src, dst_width, dst_height, dst);
    return;
  case GL_TEXTURE_3D:
    // The filter leaves the side faces of a bordered volume alone; give them
    // defined texels.
    if (border)
      memset(dst_texels, 0, dst.image * size_t(dst_depth));
    // Runs after the clearing above, which would otherwise wipe the filtered result.
    make_3d_mipmap(datatype, comps, border, src_width, src_height, src_depth, src, dst_width, dst_height, dst_depth,
                   dst);
    return;
  // Rectangle textures have no mipmaps, so the destination is left untouched.
  case GL_TEXTURE_RECTANGLE: return;
  case GL_TEXTURE_1D_ARRAY_EXT:
    // Each layer is a 1D image with its own border texels.
    for (GLint layer = 0; layer < dst_height; ++layer)
      make_1d_mipmap(datatype, comps, border, src_width, src, layer, dst_width, dst, layer);
    return;
  // Here depth is the layer count: layer n of the source feeds layer n of the result and layers
  // are not blended.
  case GL_TEXTURE_2D_ARRAY_EXT:
    for (GLint layer = 0; layer < dst_depth; ++layer)
      make_2d_mipmap(datatype, comps, border, src_width, src_height, src, dst_width, dst_height, dst, layer, layer);
    return;
  default:
    if (is_cube_face(target)) {
      make_2d_mipmap(datatype, comps, border, src_width, src_height, src, dst_width, dst_height, dst);
      return;
    }
    _vorn_report_internal_problem(nullptr, "bad dimensions in _vorn_generate_mipmaps");
  }
}

// Walks from the base level down, creating each level from the previous one. For a cube map,
// target names a single face and the call builds that face's chain alone. Levels finished before a
// failure stay in place.
void _vorn_generate_mipmap(gl_context *ctx, GLenum target, gl_texture_record *tex) {
  gl_tex_image_record *base = _vorn_tex_image_for_target_level(ctx, tex, target, tex->LevelBase);
  if (!base || base->TexelFormat == VORN_FORMAT_NONE || !base->Data)
    return;
  const GLint limit = _vorn_max_tex_levels_for_target(ctx, tex->Target);
  const bool compressed = _vorn_format_is_block_compressed(base->TexelFormat);

  gl_texel_format working = base->TexelFormat;
  GLuint comps = 0;
  decode_buffers buffers;
  if (compressed) {
    // Only 2D images (and cube faces) can be compressed here; anything else
    // reaching this point is refused rather than trusted.
    if (tex->Target != GL_TEXTURE_2D && tex->Target != GL_TEXTURE_CUBE_MAP) {
      _vorn_report_internal_problem(ctx, "compressed %s images in _vorn_generate_mipmaps",
                                    _vorn_format_name(base->TexelFormat));
      return;
    }
    if (base->_BaseFormat == GL_RGB) {
      comps = 3, working = VORN_FORMAT_RGB888;
    } else if (base->_BaseFormat == GL_RGBA) {
      comps = 4, working = VORN_FORMAT_RGBA8888;
    } else {
      _vorn_report_internal_problem(ctx, "bad srcImage->_BaseFormat in _vorn_generate_mipmaps");
      return;
    }
    // The 8-bit fetch goes through the float one, which a codec may lack.
    if (!base->TexelFetchChan || !base->TexelFetchFloat) {
      _vorn_report_internal_problem(ctx, "no texel fetch for %s in _vorn_generate_mipmaps",
                                    _vorn_format_name(base->TexelFormat));
      return;
    }
    // The second buffer can be half the size because a borderless level has at most half the
    // texels of its parent.
    const size_t bytes = size_t(base->Width) * size_t(base->Height) * size_t(base->Depth) * comps + 20;
    buffers.src = static_cast<GLubyte *>(malloc(bytes));
    buffers.dst = static_cast<GLubyte *>(malloc(bytes / 2));
    if (!buffers.src || !buffers.dst) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "generate mipmaps");
      return;
    }
    // The decoded image is packed without row padding, which is why the loop below passes the
    // width as its row stride.
    GLubyte *p = buffers.src;
    for (GLint row = 0; row < base->Height; ++row)
      for (GLint col = 0; col < base->Width; ++col, p += comps) {
        // The fetch buffer has room for four channels; copying comps bytes drops the fourth for
        // RGB.
        GLubyte texel[4];
        base->TexelFetchChan(base, col, row, 0, texel);
        memcpy(p, texel, comps);
      }
  }
  GLenum datatype;
  GLuint type_comps;
  // For uncompressed textures working is the texture's own format, so levels are filtered in place
  // of any conversion.
  _vorn_format_to_type_and_comps(working, &datatype, &type_comps);

  GLint w = base->Width, h = base->Height, d = base->Depth;
  // Each pass reads level and writes level + 1, hence the limit - 1: with a limit of 10 the last
  // level written is 9. A LevelMax equal to LevelBase builds nothing.
  for (GLint level = tex->LevelBase; level < tex->LevelMax && level < limit - 1; ++level) {
    const gl_tex_image_record *s = _vorn_tex_image_for_target_level(ctx, tex, target, level);
    if (!s)
      return;
    const GLint b = s->Border;
    const GLint nw = next_size(w, b);
    // Layer counts stay the same down the chain; they sit in the height of 1D arrays and the depth
    // of 2D arrays.
    const GLint nh = target == GL_TEXTURE_1D_ARRAY_EXT ? h : next_size(h, b);
    const GLint nd = target == GL_TEXTURE_2D_ARRAY_EXT ? d : next_size(d, b);
    // Nothing left to halve: an 8x2 image gives 4x1, 2x1 and 1x1, then stops here.
    if (nw == w && nh == h && nd == d)
      return;
    gl_tex_image_record *n = _vorn_get_or_create_tex_image(ctx, tex, target, level + 1);
    if (!n) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "generating mipmaps");
      return;
    }
    // The old texels must go before Data is overwritten below, or they would leak.
    if (n->Data)
      ctx->Driver.FreeTexImageData(ctx, n);
    _vorn_init_tex_image_fields(ctx, target, n, nw, nh, nd, b, s->InternalFormat, s->TexelFormat);
    // The next pass treats this level as its source and copies these fetch functions on from it.
    n->TexelFetchChan = s->TexelFetchChan;
    n->TexelFetchFloat = s->TexelFetchFloat;
    n->Data = _vorn_allocate_texture_memory(_vorn_format_image_size(n->TexelFormat, nw, nh, nd));
    if (!n->Data) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "generating mipmaps");
      return;
    }
    if (!compressed) {
      _vorn_build_mipmap_level(target, datatype, type_comps, b, w, h, d, s->Data, s->RowStride, nw, nh, nd, n->Data,
                               n->RowStride);
    } else {
      // Filtering reads the decoded texels and not the compressed level above, so compression loss
      // does not add up from level to level.
      _vorn_build_mipmap_level(target, datatype, type_comps, b, w, h, d, buffers.src, w, nw, nh, nd, buffers.dst, nw);
      _vorn_texstore_by_format(ctx, 2, n->_BaseFormat, n->TexelFormat, n->Data, 0, 0, 0,
                               _vorn_format_bytes_per_row(n->TexelFormat, uint32_t(nw)), n->SliceOffsets, nw, nh, 1,
                               _vorn_format_base_gl_format(working), GL_UNSIGNED_BYTE, buffers.dst,
                               &ctx->DefaultUnpack);
      // The level just reduced becomes the next source. The larger buffer then serves as
      // destination, and later levels fit in either one.
      GLubyte *t = buffers.src;
      buffers.src = buffers.dst;
      buffers.dst = t;
    }
    // Kept in step with the level that the next pass reads.
    w = nw, h = nh, d = nd;
  }
}

// Resizes by picking single texels, without blending. src_row_stride counts texels and is
// multiplied by the texel size, while dst_row_stride is already in bytes.
void _vorn_rescale_teximage2d(GLuint bytes_per_pixel, GLuint src_row_stride, GLuint dst_row_stride, GLint src_width,
                              GLint src_height, GLint dst_width, GLint dst_height, const GLvoid *src, GLvoid *dst) {
  if (bytes_per_pixel != 1 && bytes_per_pixel != 2 && bytes_per_pixel != 4) {
    _vorn_report_internal_problem(nullptr, "unexpected bytes/pixel in _vorn_rescale_teximage2d");
    return;
  }
  // Also keeps the divisions in source_index away from zero.
  if (src_width <= 0 || src_height <= 0 || dst_width <= 0 || dst_height <= 0)
    return;
  // Going from 8 to 4 picks texels 0, 2, 4 and 6; going from 2 to 8 uses each texel four times in
  // a row.
  auto source_index = [](GLint i, GLint src_size, GLint dst_size) {
    return src_size >= dst_size ? i * (src_size / dst_size) : i / (dst_size / src_size);
  };
  const auto *s = static_cast<const GLubyte *>(src);
  auto *d = static_cast<GLubyte *>(dst);
  for (GLint row = 0; row < dst_height; ++row) {
    const GLubyte *srow = s + size_t(source_index(row, src_height, dst_height)) * src_row_stride * bytes_per_pixel;
    GLubyte *drow = d + size_t(row) * dst_row_stride;
    for (GLint col = 0; col < dst_width; ++col)
      memcpy(drow + size_t(col) * bytes_per_pixel,
             srow + size_t(source_index(col, src_width, dst_width)) * bytes_per_pixel, bytes_per_pixel);
  }
}

// Fills the larger image by repeating the small one as tiles: a width of 2 stretched to 5 reads
// columns 0, 1, 0, 1, 0. Components are single bytes, src_row_stride is in bytes and the
// destination rows are packed tightly.
void _vorn_upscale_teximage2d(GLsizei src_width, GLsizei src_height, GLsizei dst_width, GLsizei dst_height, GLint comps,
                              const GLubyte *src, GLint src_row_stride, GLubyte *dst) {
  // The source sizes are divisors in the modulo below, so zero has to be turned away; a
  // destination size of zero just skips the loops.
  if (src_width <= 0 || src_height <= 0 || comps <= 0)
    return;
  for (GLsizei y = 0; y < dst_height; ++y) {
    const GLubyte *srow = src + size_t(y % src_height) * size_t(src_row_stride);
    GLubyte *drow = dst + size_t(y) * size_t(dst_width) * size_t(comps);
    for (GLsizei x = 0; x < dst_width; ++x)
      memcpy(drow + size_t(x) * size_t(comps), srow + size_t(x % src_width) * size_t(comps), size_t(comps));
  }
}
