// Pixel-transfer operations on spans.
#include "main/pixeltransfer.h"

#include <cmath>
#include <cstdint>
#include <iterator>

#include "main/context.h"
#include "main/errors.h"
#include "main/image.h"

namespace {

// NaN goes to 0, so later integer conversions always see a number.
inline GLfloat clamp01(GLfloat v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Map sizes are powers of two up to the table length; a zero size (a
// context whose maps were never set) is treated as one entry so the
// look-ups stay inside the table.
inline GLint map_size(const gl_pixelmap &map) {
  // The capacity is taken from the Map array itself, so it follows any change of the array's
  // length.
  constexpr GLint capacity = static_cast<GLint>(std::size(gl_pixelmap{}.Map));
  return map.Size < 1 ? 1 : (map.Size > capacity ? capacity : map.Size);
}

// Round half away from zero.
inline int64_t round_away(GLfloat v) {
  // The half is added in double, and the cast then cuts toward zero: 2.5 becomes 3.0 and gives 3,
  // -2.5 becomes -3.0 and gives -3. The test below is written so that NaN fails it too; such
  // values, and those beyond the int64 range, give 0 rather than an undefined conversion.
  const double r = v >= 0.0f ? static_cast<double>(v) + 0.5 : static_cast<double>(v) - 0.5;
  if (!(r > -9.2e18 && r < 9.2e18))
    return 0;
  return static_cast<int64_t>(r);
}

// A positive shift moves left and a negative one right, with the count taken modulo 32 because a
// 32-bit shift by 32 or more is undefined. The count is negated in 64 bits so that the smallest
// int32 does not overflow. The offset is added as unsigned, so a negative one subtracts and the
// sum wraps.
inline GLuint shift_offset(GLuint v, GLint shift, GLint offset) {
  if (shift > 0)
    v <<= (static_cast<GLuint>(shift) & 31);
  else if (shift < 0)
    v >>= (static_cast<GLuint>(-static_cast<int64_t>(shift)) & 31);
  return v + static_cast<GLuint>(offset);
}

}  // namespace

// The result works as a mask only because sizes are powers of two: size 16 gives 15, and index 18
// & 15 selects entry 2.
GLuint _vorn_pixel_map_index_mask(const gl_pixelmap *map) { return static_cast<GLuint>(map_size(*map) - 1); }

void _vorn_rgba_span_scale_bias(GLuint n, GLfloat rgba[][4], GLfloat r_scale, GLfloat g_scale, GLfloat b_scale,
                                GLfloat a_scale, GLfloat r_bias, GLfloat g_bias, GLfloat b_bias, GLfloat a_bias) {
  const GLfloat scale[4] = {r_scale, g_scale, b_scale, a_scale};
  const GLfloat bias[4] = {r_bias, g_bias, b_bias, a_bias};
  for (int c = 0; c < 4; ++c) {
    // A channel with scale 1 and bias 0 is skipped, so its values stay bit for bit the same.
    if (scale[c] == 1.0f && bias[c] == 0.0f)
      continue;
    for (GLuint i = 0; i < n; ++i)
      rgba[i][c] = rgba[i][c] * scale[c] + bias[c];
  }
}

void _vorn_rgba_span_through_pixel_maps(const gl_context *ctx, GLuint n, GLfloat rgba[][4]) {
  const gl_pixelmap *maps[4] = {&ctx->PixelMaps.RtoR, &ctx->PixelMaps.GtoG, &ctx->PixelMaps.BtoB, &ctx->PixelMaps.AtoA};
  for (int c = 0; c < 4; ++c) {
    const gl_pixelmap &map = *maps[c];
    // Colours run from 0 to 1 across the whole table. With 256 entries top is 255, so 0.5 gives
    // 127.5 and rounds to entry 128. Clamping before the multiplication keeps the index within
    // 0..top, which is why no mask is needed here.
    const GLfloat top = static_cast<GLfloat>(map_size(map) - 1);
    for (GLuint i = 0; i < n; ++i)
      rgba[i][c] = map.Map[round_away(clamp01(rgba[i][c]) * top)];
  }
}

// The order matters because each step works on the previous one's output: the maps are indexed by
// scaled and biased colours. The map step clamps only its index, so map entries outside [0, 1]
// pass through unless the clamp bit is set as well.
void _vorn_rgba_span_transfer_ops(const gl_context *ctx, GLbitfield transfer_ops, GLuint n, GLfloat rgba[][4]) {
  const gl_pixel_state &p = ctx->Pixel;
  if (transfer_ops & TRANSFER_SCALE_BIAS_BIT)
    _vorn_rgba_span_scale_bias(n, rgba, p.RedScale, p.GreenScale, p.BlueScale, p.AlphaScale, p.RedBias, p.GreenBias,
                               p.BlueBias, p.AlphaBias);
  if (transfer_ops & TRANSFER_MAP_COLOR_BIT)
    _vorn_rgba_span_through_pixel_maps(ctx, n, rgba);
  if (transfer_ops & TRANSFER_CLAMP_BIT) {
    for (GLuint i = 0; i < n; ++i)
      for (int c = 0; c < 4; ++c)
        rgba[i][c] = clamp01(rgba[i][c]);
  }
}

namespace {

// Each channel from the entry its index map gives: the float table or its
// 8-bit copy.
template <typename Index, typename Out, typename Entry>
void map_index_to_rgba(const gl_context *ctx, GLuint n, const Index index[], Out rgba[][4], Entry entry) {
  const gl_pixelmap *maps[4] = {&ctx->PixelMaps.ItoR, &ctx->PixelMaps.ItoG, &ctx->PixelMaps.ItoB, &ctx->PixelMaps.ItoA};
  for (int c = 0; c < 4; ++c) {
    const gl_pixelmap &map = *maps[c];
    // The mask is taken for each map separately, since the four maps may differ in size; an index
    // past the end wraps round instead of being clamped.
    const GLuint mask = _vorn_pixel_map_index_mask(&map);
    for (GLuint i = 0; i < n; ++i)
      rgba[i][c] = entry(map, index[i] & mask);
  }
}

}  // namespace

void _vorn_map_index_to_rgba_float(const gl_context *ctx, GLuint n, const GLuint index[], GLfloat rgba[][4]) {
  map_index_to_rgba(ctx, n, index, rgba, [](const gl_pixelmap &m, GLuint i) { return m.Map[i]; });
}

void _vorn_map_index8_to_rgba8(const gl_context *ctx, GLuint n, const GLubyte index[], GLubyte rgba[][4]) {
  map_index_to_rgba(ctx, n, index, rgba, [](const gl_pixelmap &m, GLuint i) { return m.Map8[i]; });
}

void _vorn_index_span_shift_offset(const gl_context *ctx, GLuint n, GLuint indexes[]) {
  const GLint shift = ctx->Pixel.IndexShift, offset = ctx->Pixel.IndexOffset;
  for (GLuint i = 0; i < n; ++i)
    indexes[i] = shift_offset(indexes[i], shift, offset);
}

// The map look-up masks the shifted index, so any result of the shift and offset still lands
// inside the table. Entries are stored as floats and are rounded back to integers here.
void _vorn_index_span_transfer_ops(const gl_context *ctx, GLbitfield transfer_ops, GLuint n, GLuint indexes[]) {
  if (transfer_ops & TRANSFER_SHIFT_OFFSET_BIT)
    _vorn_index_span_shift_offset(ctx, n, indexes);
  if (transfer_ops & TRANSFER_MAP_COLOR_BIT) {
    const gl_pixelmap &map = ctx->PixelMaps.ItoI;
    const GLuint mask = _vorn_pixel_map_index_mask(&map);
    for (GLuint i = 0; i < n; ++i)
      indexes[i] = static_cast<GLuint>(round_away(map.Map[indexes[i] & mask]));
  }
}

// Unlike the colour and index spans this takes no operation bits; it reads the shift, the offset
// and MapStencilFlag directly from the context.
void _vorn_stencil_span_transfer_ops(const gl_context *ctx, GLuint n, GLubyte stencil[]) {
  const GLint shift = ctx->Pixel.IndexShift, offset = ctx->Pixel.IndexOffset;
  // The arithmetic is done in 32 bits and then cut to the low eight: 200 shifted left by 1 is 400,
  // which is stored as 144.
  if (shift != 0 || offset != 0) {
    for (GLuint i = 0; i < n; ++i)
      stencil[i] = static_cast<GLubyte>(shift_offset(stencil[i], shift, offset));
  }
  if (ctx->Pixel.MapStencilFlag) {
    const gl_pixelmap &map = ctx->PixelMaps.StoS;
    const GLuint mask = _vorn_pixel_map_index_mask(&map);
    for (GLuint i = 0; i < n; ++i) {
      const GLfloat v = map.Map[stencil[i] & mask];
      // Map entries are truncated here, not rounded as in the index span, so 2.9 gives 2. The
      // finite and magnitude tests keep the float conversion defined; an entry that fails them
      // gives 0.
      stencil[i] = static_cast<GLubyte>(std::isfinite(v) && std::fabs(v) < 2.0e9f ? static_cast<int64_t>(v) : 0);
    }
  }
}

// The clamp follows the scale and bias, so the result is within [0, 1] and a NaN becomes 0.
void _vorn_depth_span_scale_bias(const gl_context *ctx, GLuint n, GLfloat depth[]) {
  const GLfloat scale = ctx->Pixel.DepthScale, bias = ctx->Pixel.DepthBias;
  for (GLuint i = 0; i < n; ++i)
    depth[i] = clamp01(depth[i] * scale + bias);
}

void _vorn_depth_uint_span_scale_bias(const gl_context *ctx, GLuint n, GLuint depth[]) {
  // The bias is a fraction of the full depth range, so it is brought to 32-bit units first. With
  // scale 1 and bias 0.5, a depth of 0 becomes 2147483647.5 and is stored as 2147483647.
  const double scale = ctx->Pixel.DepthScale, bias = ctx->Pixel.DepthBias * 4294967295.0;
  for (GLuint i = 0; i < n; ++i) {
    const double d = depth[i] * scale + bias;
    // Saturating before the cast matters because converting an out-of-range double to GLuint is
    // undefined. A NaN fails the first comparison and gives 0.
    depth[i] = d > 0.0 ? (d < 4294967295.0 ? static_cast<GLuint>(d) : 4294967295u) : 0u;
  }
}

namespace {

// The base formats a colour table can have, as which channels read which
// component of an entry (-1: the channel is left alone).
struct lookup_layout {
  GLenum base;
  GLuint k;           // components per entry
  int component[4];   // entry component for R, G, B, A
  int index_from[4];  // the channel whose value indexes the table for R, G, B, A
};

// In GL_LUMINANCE_ALPHA, for example, R, G and B all take component 0 of the entry that red
// selects, while A takes component 1 of the entry that alpha selects. GL_RGB has -1 for A, so
// alpha passes through.
constexpr lookup_layout kLookupLayouts[] = {
    {GL_ALPHA, 1, {-1, -1, -1, 0}, {-1, -1, -1, 3}}, {GL_LUMINANCE, 1, {0, 0, 0, -1}, {0, 0, 0, -1}},
    {GL_INTENSITY, 1, {0, 0, 0, 0}, {0, 0, 0, 0}},   {GL_LUMINANCE_ALPHA, 2, {0, 0, 0, 1}, {0, 0, 0, 3}},
    {GL_RGB, 3, {0, 1, 2, -1}, {0, 1, 2, -1}},       {GL_RGBA, 4, {0, 1, 2, 3}, {0, 1, 2, 3}},
};

const lookup_layout *find_layout(GLenum base) {
  for (const lookup_layout &l : kLookupLayouts)
    if (l.base == base)
      return &l;
  return nullptr;
}

// Looks every pixel up; index_of maps a channel value to an entry.
template <typename T, typename IndexOf>
void lookup_span(const lookup_layout &l, const T *entries, GLuint n, T rgba[][4], IndexOf index_of) {
  for (GLuint i = 0; i < n; ++i) {
    // All four indices are worked out before any channel is written. The luminance and intensity
    // layouts index every covered channel by red, so writing red first would make the later
    // channels look up a replaced value.
    GLuint index[4] = {0, 0, 0, 0};
    for (int c = 0; c < 4; ++c)
      if (l.index_from[c] >= 0)
        index[c] = index_of(rgba[i][l.index_from[c]]);
    // Entries are packed k components apart: with GL_LUMINANCE_ALPHA, index 5 for alpha reads
    // element 5 * 2 + 1 = 11.
    for (int c = 0; c < 4; ++c)
      if (l.component[c] >= 0)
        rgba[i][c] = entries[index[c] * l.k + GLuint(l.component[c])];
  }
}

}  // namespace

void _vorn_lookup_rgba_float(const gl_color_table_record *table, GLuint n, GLfloat rgba[][4]) {
  // A table without float entries or with size 0 leaves the span unchanged, and the size test also
  // keeps Size - 1 below from going under zero.
  if (!table->TableF || table->Size == 0)
    return;
  const lookup_layout *l = find_layout(table->BaseFormat);
  if (!l) {
    _vorn_report_internal_problem(VORN_CURRENT_CONTEXT(), "Bad format in _vorn_lookup_rgba_float");
    return;
  }
  const GLfloat top = static_cast<GLfloat>(table->Size - 1);
  lookup_span(*l, table->TableF, n, rgba, [&](GLfloat c) {
    // The index is clamped after rounding instead of the colour before it. With 256 entries, 1.2
    // gives 306 and is cut to 255, and a negative colour ends at entry 0.
    const int64_t i = round_away(c * top);
    return static_cast<GLuint>(i < 0 ? 0 : (i > int64_t(table->Size - 1) ? table->Size - 1 : i));
  });
}

void _vorn_lookup_rgba_chan(const gl_color_table_record *table, GLuint n, GLubyte rgba[][4]) {
  if (!table->TableUB || table->Size == 0)
    return;
  const lookup_layout *l = find_layout(table->BaseFormat);
  if (!l) {
    _vorn_report_internal_problem(VORN_CURRENT_CONTEXT(), "Bad format in _vorn_lookup_rgba_chan");
    return;
  }
  const GLuint size = table->Size;
  // Scales a byte to the table's range: with 16 entries the factor is 15 / 255, so a channel of
  // 100 gives about 5.88 and selects entry 6.
  const GLfloat scale = static_cast<GLfloat>(size - 1) / 255.0f;
  lookup_span(*l, table->TableUB, n, rgba, [&](GLubyte c) {
    // With 256 entries the byte is already the index.
    if (size == 256)
      return GLuint(c);
    // Only the upper bound needs a check, since neither the byte nor the scale can be negative.
    const int64_t i = round_away(c * scale);
    return static_cast<GLuint>(i > int64_t(size - 1) ? size - 1 : i);
  });
}
