// Per-texel stores for software rendering into textures: one writer per
// format, each taking the value type of its format.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "main/errors.h"
#include "util/imports.h"
#include "main/texel_pack.h"
#include "main/texfetch.h"
#include "main/texstore.h"
#include "main/texstore_texel.h"

namespace {

using vorn_texel::get;
using vorn_texel::put;
using vorn_texel::swap16;
using vorn_texel::word;

// RowStride is counted in texels, so the sum stays in texels until the last step multiplies it by
// the texel size. With a slice offset of 64, a row stride of 16, i = 3, j = 2 and 4-byte texels,
// the index is 64 + 32 + 3 = 99 and the byte offset 396. The coordinates are not compared with the
// image's dimensions here, so the caller has to pass ones that lie inside it.
GLubyte *texel_address(gl_tex_image_record *image, int32_t i, int32_t j, int32_t k, size_t bytes) {
  // An image without a SliceOffsets array has a single slice starting at 0, and k has no effect on
  // the address.
  const uint32_t slice = image->SliceOffsets ? image->SliceOffsets[k] : 0;
  const size_t index = size_t(slice) + size_t(uint32_t(image->RowStride)) * size_t(uint32_t(j)) + size_t(uint32_t(i));
  return static_cast<GLubyte *>(image->Data) + index * bytes;
}

// The packed colour words from RGBA bytes.
uint16_t rgb565(const GLubyte *c) { return vorn_texel::rgb565(c[0], c[1], c[2]); }
// Components arrive in RGBA order, so alpha is c[3] although the packer takes it first.
uint16_t argb4444(const GLubyte *c) { return vorn_texel::argb4444(c[3], c[0], c[1], c[2]); }
uint16_t argb1555(const GLubyte *c) { return vorn_texel::argb1555(c[3], c[0], c[1], c[2]); }
// Scales 0 to 1 onto 0 to 0xFFFFFF and truncates: 1.0 gives 16777215 and 0.5 gives 8388607. The
// value has to lie in that range, because the Z24_S8 and S8_Z24 writers OR the result next to the
// stencil byte without masking it.
uint32_t depth24(float d) { return uint32_t(d * 16777215.0f); }

// Copies N components bit for bit in source order, for formats whose memory layout equals the
// value array. put_n<GLshort, 3> copies 6 bytes. memcpy puts no alignment demand on dst.
template <typename T, int N>
void put_n(GLubyte *dst, const void *value) {
  memcpy(dst, value, sizeof(T) * N);
}
// Position n of the texel receives source component order[n], converted to a half. With la_order,
// c[0] lands at byte 0 and c[3] at byte 2. N is deduced from the table, so the table's length
// alone decides how many components are written.
template <int N>
void put_halves(GLubyte *dst, const float *c, const int (&order)[N]) {
  for (int n = 0; n < N; ++n)
    put<uint16_t>(dst + 2 * n, _vorn_half_from_float(c[order[n]]));
}
// The same selection as put_halves, but with unconverted 4-byte floats, so la_order puts c[3] at
// byte 4.
template <int N>
void put_floats(GLubyte *dst, const float *c, const int (&order)[N]) {
  for (int n = 0; n < N; ++n)
    put<float>(dst + 4 * n, c[order[n]]);
}

// Each table lists, in memory order, which component of the RGBA source a stored float comes from.
constexpr int rgba_order[4] = {0, 1, 2, 3};
constexpr int rgb_order[3] = {0, 1, 2};
constexpr int a_order[1] = {3};
// Serves luminance and intensity too, since both take their single value from c[0].
constexpr int r_order[1] = {0};
constexpr int la_order[2] = {0, 3};

}  // namespace

// Turns one row of the list into a writer. The row's statement sees only two locals, dst for the
// texel's address and c for the typed value. Both are marked maybe_unused because the YCBCR rows
// touch no component and store nothing.
#define VORN_DEFINE_TEXEL_PUT(UPPER, lower, type, statement)                                                      \
  void _vorn_texel_put_##lower(gl_tex_image_record *image, int32_t i, int32_t j, int32_t k, const void *value) {  \
    [[maybe_unused]] GLubyte *dst = texel_address(image, i, j, k, _vorn_format_texel_bytes(VORN_FORMAT_##UPPER)); \
    [[maybe_unused]] const type *c = static_cast<const type *>(value);                                            \
    statement;                                                                                                    \
  }
// The statements are expanded here, where the packers, order tables and put helpers they name are
// in scope.
VORN_TEXEL_PUTS(VORN_DEFINE_TEXEL_PUT)
#undef VORN_DEFINE_TEXEL_PUT

void _vorn_store_texel_null(gl_tex_image_record *, int32_t, int32_t, int32_t, const void *) {}

// The returned writer casts its void pointer to the value type of its row, so the caller has to
// supply that type: for example GLfloat for Z24_S8, GLuint for Z32 and GLushort for Z16. The check
// comes before the table read because format is used directly as the index.
gl_texel_store_func _vorn_get_texel_store_func(gl_texel_format format) {
  // Stops in every build: a caller's programming error, never application input.
  VORN_CHECK(format < VORN_FORMAT_COUNT, "main/texstore", 0, __func__, "format < VORN_FORMAT_COUNT");
  return _vorn_texfetch_table[format].StoreTexel;
}
