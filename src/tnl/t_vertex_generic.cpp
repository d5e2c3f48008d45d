// The attribute formats of packed vertices, the generic and hard-wired
// emitters, interpolation of clipped vertices and the provoking-vertex copy.
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "main/errors.h"
#include "util/imports.h"
#include "tnl/t_context.h"
#include "tnl/t_vertex.h"

namespace {

using F = tnl_attr_format;

inline float ub_to_f(uint8_t b) { return _vorn_ubyte_to_float_table[b]; }

// Goes through memcpy because a packed offset need not be a multiple of 4: a float placed after a
// 3-byte colour starts at an odd address, where a float pointer could not be used.
inline void store_floats(uint8_t *dest, const float *values, unsigned n) {
  std::memcpy(dest, values, n * sizeof(float));
}
inline void load_floats(float *values, const uint8_t *src, unsigned n) { std::memcpy(values, src, n * sizeof(float)); }

constexpr bool is_viewport(F f) {
  return f == TNL_FORMAT_2F_VIEWPORT || f == TNL_FORMAT_3F_VIEWPORT || f == TNL_FORMAT_4F_VIEWPORT;
}
// The number of floats a format stores. The 0 returned for the byte formats is what sends insert
// and extract down their byte path.
constexpr unsigned float_count(F f) {
  switch (f) {
  case TNL_FORMAT_1F: return 1;
  case TNL_FORMAT_2F:
  case TNL_FORMAT_2F_VIEWPORT: return 2;
  case TNL_FORMAT_3F:
  case TNL_FORMAT_3F_VIEWPORT:
  case TNL_FORMAT_3F_XYW: return 3;
  case TNL_FORMAT_4F:
  case TNL_FORMAT_4F_VIEWPORT: return 4;
  default: return 0;
  }
}
// Where R, G, B and A go among the stored bytes, for the byte formats.
struct byte_order {
  unsigned bytes;
  int r, g, b, a;  // byte index, -1 when not stored
};
// For BGRA the result is {4, 2, 1, 0, 3}: red goes to byte 2, green to 1, blue to 0 and alpha to
// 3. Red has an index in each byte format, so insert and extract use order.r without a test.
constexpr byte_order byte_layout(F f) {
  switch (f) {
  case TNL_FORMAT_1UB_1F: return {1, 0, -1, -1, -1};
  case TNL_FORMAT_3UB_3F_RGB: return {3, 0, 1, 2, -1};
  case TNL_FORMAT_3UB_3F_BGR: return {3, 2, 1, 0, -1};
  case TNL_FORMAT_4UB_4F_RGBA:
  case TNL_FORMAT_4CHAN_4F_RGBA: return {4, 0, 1, 2, 3};
  case TNL_FORMAT_4UB_4F_BGRA: return {4, 2, 1, 0, 3};
  case TNL_FORMAT_4UB_4F_ARGB: return {4, 1, 2, 3, 0};
  case TNL_FORMAT_4UB_4F_ABGR: return {4, 3, 2, 1, 0};
  default: return {0, -1, -1, -1, -1};
  }
}

// Writes an input of N components into format Fmt. Missing components are
// never read; each format fills them with its own defaults.
template <F Fmt, unsigned N>
void insert(const tnl_layout_attr *entry, uint8_t *dest, const float *src) {
  if constexpr (Fmt == TNL_FORMAT_3F_XYW) {
    // The format table serves sizes 1 to 3 with insert<TNL_FORMAT_3F_XYW, 1>, so a layout with too
    // few components ends the process at its first emit, not when it is installed.
    if constexpr (N < 4) {
      std::exit(1);  // the layout must feed this format 4 components
    } else {
      const float v[3] = {src[0], src[1], src[3]};
      store_floats(dest, v, 3);
    }
  } else if constexpr (constexpr unsigned n = float_count(Fmt); n > 0) {
    // Components the input lacks keep 0, 0, 1, so a two-component input in a four-float format is
    // stored as (x, y, 0, 1).
    float v[4] = {src[0], 0.0f, 0.0f, 1.0f};
    if constexpr (N > 1)
      v[1] = src[1];
    if constexpr (N > 2)
      v[2] = src[2];
    if constexpr (N > 3)
      v[3] = src[3];
    if constexpr (is_viewport(Fmt)) {
      // The map is a scale on the diagonal (m[0], m[5], m[10]) plus a translation (m[12] to
      // m[14]); w passes through unchanged. With m[0] = 320 and m[12] = 320, an x of 0.5 becomes
      // 480. The entry's viewport must not be null for these formats.
      const float *m = entry->viewport;
      v[0] = v[0] * m[0] + m[12];
      // A missing y or z counts as 0, which the map turns into the bare translation.
      v[1] = N > 1 ? v[1] * m[5] + m[13] : m[13];
      v[2] = N > 2 ? v[2] * m[10] + m[14] : m[14];
    }
    store_floats(dest, v, n);
  } else {
    constexpr byte_order order = byte_layout(Fmt);
    // Missing colour components become 0 and a missing alpha becomes 255, the byte forms of the 0,
    // 0, 1 used for floats.
    uint8_t rgba[4] = {_vorn_float_to_ubyte(src[0]), 0, 0, 255};
    if constexpr (N > 1)
      rgba[1] = _vorn_float_to_ubyte(src[1]);
    if constexpr (N > 2)
      rgba[2] = _vorn_float_to_ubyte(src[2]);
    if constexpr (N > 3)
      rgba[3] = _vorn_float_to_ubyte(src[3]);
    dest[order.r] = rgba[0];
    if constexpr (order.g >= 0)
      dest[order.g] = rgba[1];
    if constexpr (order.b >= 0)
      dest[order.b] = rgba[2];
    if constexpr (order.a >= 0)
      dest[order.a] = rgba[3];
  }
}

// The inverse of insert: it unpacks one attribute into four floats and gives components the format
// does not store 0, 0, 1. Interpolation relies on getting all four whatever the format.
template <F Fmt>
void extract(const tnl_layout_attr *entry, float result[4], const uint8_t *src) {
  float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  if constexpr (Fmt == TNL_FORMAT_3F_XYW) {
    float xyw[3];
    load_floats(xyw, src, 3);
    // The third stored float is w, so it goes to slot 3 and z stays 0.
    v[0] = xyw[0], v[1] = xyw[1], v[3] = xyw[2];
  } else if constexpr (constexpr unsigned n = float_count(Fmt); n > 0) {
    load_floats(v, src, n);
    if constexpr (is_viewport(Fmt)) {
      const float *m = entry->viewport;
      v[0] = (v[0] - m[12]) / m[0];
      v[1] = (v[1] - m[13]) / m[5];
      // The two-float viewport format stores no z. Undoing the map on the default 0 would give
      // -m[14] / m[10], so z is set to 0 directly.
      v[2] = n > 2 ? (v[2] - m[14]) / m[10] : 0.0f;
    }
  } else {
    constexpr byte_order order = byte_layout(Fmt);
    v[0] = ub_to_f(src[order.r]);
    if constexpr (order.g >= 0)
      v[1] = ub_to_f(src[order.g]);
    if constexpr (order.b >= 0)
      v[2] = ub_to_f(src[order.b]);
    if constexpr (order.a >= 0)
      v[3] = ub_to_f(src[order.a]);
  }
  std::memcpy(result, v, sizeof(v));
}

// One row of the format table; S1..S4 name the insert that serves each
// input size (rows share one function among the sizes it treats alike).
template <F Fmt, unsigned S1, unsigned S2, unsigned S3, unsigned S4>
constexpr tnl_attr_format_desc row(const char *name, uint32_t bytes) {
  // The insert array is indexed by input size minus 1. Sizes that share a function also share its
  // address: a 3F attribute fed 3 or 4 components gets the same pointer, and
  // _tnl_choose_hardwired_emit therefore treats both alike.
  return {name, extract<Fmt>, {insert<Fmt, S1>, insert<Fmt, S2>, insert<Fmt, S3>, insert<Fmt, S4>}, bytes};
}

}  // namespace

// Rows stand in the order of the tnl_attr_format values, so a format can index the table; a new
// format needs its row at the matching place. The pad row has null functions and no bytes, so it
// cannot be emitted as an attribute.
const tnl_attr_format_desc tnl_attr_format_table[TNL_FORMAT_COUNT] = {
    row<TNL_FORMAT_1F, 1, 1, 1, 1>("1f", 4),
    row<TNL_FORMAT_2F, 1, 2, 2, 2>("2f", 8),
    row<TNL_FORMAT_3F, 1, 2, 3, 3>("3f", 12),
    row<TNL_FORMAT_4F, 1, 2, 3, 4>("4f", 16),
    row<TNL_FORMAT_2F_VIEWPORT, 1, 2, 2, 2>("2f_viewport", 8),
    row<TNL_FORMAT_3F_VIEWPORT, 1, 2, 3, 3>("3f_viewport", 12),
    row<TNL_FORMAT_4F_VIEWPORT, 1, 2, 3, 4>("4f_viewport", 16),
    row<TNL_FORMAT_3F_XYW, 1, 1, 1, 4>("3f_xyw", 12),
    row<TNL_FORMAT_1UB_1F, 1, 1, 1, 1>("1ub_1f", 1),
    row<TNL_FORMAT_3UB_3F_RGB, 1, 2, 3, 3>("3ub_3f_rgb", 3),
    row<TNL_FORMAT_3UB_3F_BGR, 1, 2, 3, 3>("3ub_3f_bgr", 3),
    row<TNL_FORMAT_4UB_4F_RGBA, 1, 2, 3, 4>("4ub_4f_rgba", 4),
    row<TNL_FORMAT_4UB_4F_BGRA, 1, 2, 3, 4>("4ub_4f_bgra", 4),
    row<TNL_FORMAT_4UB_4F_ARGB, 1, 2, 3, 4>("4ub_4f_argb", 4),
    row<TNL_FORMAT_4UB_4F_ABGR, 1, 2, 3, 4>("4ub_4f_abgr", 4),
    row<TNL_FORMAT_4CHAN_4F_RGBA, 1, 2, 3, 4>("4chan_4f_rgba", 4),
    {"pad", nullptr, {nullptr, nullptr, nullptr, nullptr}, 0},
};

// ---- emitters ----

void _tnl_emit_vertices_any_layout(gl_context *ctx, uint32_t count, uint8_t *dest) {
  // Emitting consumes the input: each entry's input_data is left count strides further on, so a
  // second call continues with the following vertices. To emit the same range again, the pointers
  // must first be set back.
  tnl_vertex_layout &vtx = tnl_context(ctx)->layout;
  for (uint32_t i = 0; i < count; i++) {
    for (uint32_t j = 0; j < vtx.attr_used; j++) {
      tnl_layout_attr &a = vtx.attrs[j];
      const float *src = reinterpret_cast<const float *>(a.input_data);
      // A stride of 0 leaves the pointer in place, which repeats one constant value for every
      // vertex.
      a.input_data += a.inputstride;
      a.emit_fn(&a, dest + a.vertex_offset, src);
    }
    dest += vtx.vertex_size;
  }
}

namespace {

// The generic emitter for a layout known at compile time: entry j is
// packed by Inserts[j], called directly.
template <tnl_insert_func... Inserts>
void emit_fixed(gl_context *ctx, uint32_t count, uint8_t *dest) {
  // The layout must hold one entry per insert, in the same order; nothing checks that here, and
  // _tnl_choose_hardwired_emit establishes it. Offsets, strides and the vertex size are still read
  // at run time, so only formats and input sizes are fixed.
  tnl_vertex_layout &vtx = tnl_context(ctx)->layout;
  tnl_layout_attr *attrs = vtx.attrs;
  for (uint32_t i = 0; i < count; i++) {
    // The comma fold below runs its lambda once per insert, from left to right, so j pairs the
    // first insert with attrs[0], the second with attrs[1] and so on.
    unsigned j = 0;
    (
        [&] {
          tnl_layout_attr &a = attrs[j++];
          Inserts(&a, dest + a.vertex_offset, reinterpret_cast<const float *>(a.input_data));
          a.input_data += a.inputstride;
        }(),
        ...);
    dest += vtx.vertex_size;
  }
}

// These are the same instantiations the format table points to. That makes comparing an entry's
// emit_fn with them a test of both its format and its input-size class.
constexpr tnl_insert_func pos3vp = insert<TNL_FORMAT_3F_VIEWPORT, 3>;
constexpr tnl_insert_func pos3 = insert<TNL_FORMAT_3F, 3>;
constexpr tnl_insert_func pos4vp = insert<TNL_FORMAT_4F_VIEWPORT, 4>;
constexpr tnl_insert_func pos4 = insert<TNL_FORMAT_4F, 4>;
constexpr tnl_insert_func rgba = insert<TNL_FORMAT_4UB_4F_RGBA, 4>;
constexpr tnl_insert_func bgra = insert<TNL_FORMAT_4UB_4F_BGRA, 4>;
constexpr tnl_insert_func tex2 = insert<TNL_FORMAT_2F, 2>;

}  // namespace

void _tnl_emit_fixed_3fvp_rgba(gl_context *ctx, uint32_t count, uint8_t *dest) {
  emit_fixed<pos3vp, rgba>(ctx, count, dest);
}
void _tnl_emit_fixed_3fvp_bgra(gl_context *ctx, uint32_t count, uint8_t *dest) {
  emit_fixed<pos3vp, bgra>(ctx, count, dest);
}
void _tnl_emit_fixed_3f_rgba(gl_context *ctx, uint32_t count, uint8_t *dest) {
  emit_fixed<pos3, rgba>(ctx, count, dest);
}
void _tnl_emit_fixed_4fvp_rgba_2f(gl_context *ctx, uint32_t count, uint8_t *dest) {
  emit_fixed<pos4vp, rgba, tex2>(ctx, count, dest);
}
void _tnl_emit_fixed_4fvp_bgra_2f(gl_context *ctx, uint32_t count, uint8_t *dest) {
  emit_fixed<pos4vp, bgra, tex2>(ctx, count, dest);
}
void _tnl_emit_fixed_4f_rgba_2f(gl_context *ctx, uint32_t count, uint8_t *dest) {
  emit_fixed<pos4, rgba, tex2>(ctx, count, dest);
}
void _tnl_emit_fixed_4fvp_rgba_2f_2f(gl_context *ctx, uint32_t count, uint8_t *dest) {
  emit_fixed<pos4vp, rgba, tex2, tex2>(ctx, count, dest);
}
void _tnl_emit_fixed_4fvp_bgra_2f_2f(gl_context *ctx, uint32_t count, uint8_t *dest) {
  emit_fixed<pos4vp, bgra, tex2, tex2>(ctx, count, dest);
}
void _tnl_emit_fixed_4f_rgba_2f_2f(gl_context *ctx, uint32_t count, uint8_t *dest) {
  emit_fixed<pos4, rgba, tex2, tex2>(ctx, count, dest);
}

namespace {
// The layouts with a hard-wired emitter, by the insert function each entry
// chose (that is, its format and input-size class), first match wins.
struct hardwired_row {
  uint32_t entries;
  // Slots past entries are null and are not compared.
  tnl_insert_func inserts[4];
  tnl_emit_func emit;
};
const hardwired_row hardwired_rows[] = {
    {2, {pos3vp, bgra}, _tnl_emit_fixed_3fvp_bgra},
    {2, {pos3vp, rgba}, _tnl_emit_fixed_3fvp_rgba},
    {2, {pos3, rgba}, _tnl_emit_fixed_3f_rgba},
    {3, {pos4vp, rgba, tex2}, _tnl_emit_fixed_4fvp_rgba_2f},
    {3, {pos4, rgba, tex2}, _tnl_emit_fixed_4f_rgba_2f},
    {3, {pos4vp, bgra, tex2}, _tnl_emit_fixed_4fvp_bgra_2f},
    {4, {pos4vp, rgba, tex2, tex2}, _tnl_emit_fixed_4fvp_rgba_2f_2f},
    {4, {pos4, rgba, tex2, tex2}, _tnl_emit_fixed_4f_rgba_2f_2f},
    {4, {pos4vp, bgra, tex2, tex2}, _tnl_emit_fixed_4fvp_bgra_2f_2f},
};
}  // namespace

// Each entry's emit_fn must already be chosen, since the match is made on those pointers. When no
// row fits, the layout's emit_fn stays null, and it must be given another emitter before it is
// called.
void _tnl_choose_hardwired_emit(gl_context *ctx) {
  tnl_vertex_layout &vtx = tnl_context(ctx)->layout;
  vtx.emit_fn = nullptr;
  for (const hardwired_row &r : hardwired_rows) {
    if (r.entries != vtx.attr_used)
      continue;
    bool fits = true;
    for (uint32_t j = 0; j < r.entries && fits; j++)
      fits = vtx.attrs[j].emit_fn == r.inserts[j];
    if (fits) {
      vtx.emit_fn = r.emit;
      return;
    }
  }
}

// ---- interpolation and provoking-vertex copy ----

namespace {

// Gives out at t = 0 and moves towards in as t grows: t = 0.25 between out = 2 and in = 6 gives 3.
inline float lerp(float t, float out, float in) { return (in - out) * t + out; }

// Element n of a back-face vector, which is always 16 bytes per vertex.
inline float *backface_element(const vector4f_block *vec, uint32_t n) {
  return reinterpret_cast<float *>(vec->base) + static_cast<size_t>(n) * 4;
}

}  // namespace

// Builds vertex dst on the edge between out and in. Position, which must be entry 0, is not
// blended from the packed vertices but rebuilt from dst's clip coordinates, because window
// coordinates after the divide by w do not vary linearly with t. The clip coordinates of dst must
// therefore be stored before this call.
void _tnl_interp_any_layout(gl_context *ctx, float t, uint32_t dst, uint32_t out, uint32_t in, bool) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  const tnl_vertex_layout &vtx = tnl->layout;
  if (vtx.attr_used == 0)
    return;
  uint8_t *vdst = _tnl_vertex_address(ctx, dst);
  const uint8_t *vout = _tnl_vertex_address(ctx, out);
  const uint8_t *vin = _tnl_vertex_address(ctx, in);

  const tnl_layout_attr &pos = vtx.attrs[0];
  const float *clip = vec4_element(tnl->VB.ClipCoordPtr, dst);
  if (tnl->want_projected_coords) {
    const float w = clip[3];
    // With a w of 0 or NaN there is no usable reciprocal: the packed position of dst keeps its old
    // bytes, while the other attributes are still interpolated.
    if (w != 0.0f && !std::isnan(w)) {
      const float r = 1.0f / w;
      // The fourth component carries 1/w, not 1: clip (2, 4, 6, 2) becomes (1, 2, 3, 0.5). A
      // viewport format then applies its map to x, y and z during the insert.
      const float projected[4] = {clip[0] * r, clip[1] * r, clip[2] * r, r};
      pos.insert_fns[3](&pos, vdst + pos.vertex_offset, projected);
    }
  } else {
    pos.insert_fns[3](&pos, vdst + pos.vertex_offset, clip);
  }

  for (uint32_t j = 1; j < vtx.attr_used; j++) {
    const tnl_layout_attr &a = vtx.attrs[j];
    float fin[4], fout[4], fdst[4];
    // Blending happens on unpacked floats, so byte colours and viewport-mapped values are
    // converted back first and packed again afterwards. Bytes 0 and 255 at t = 0.5 become 0.0 and
    // 1.0, blend to 0.5 and are stored as 128.
    a.extract_fn(&a, fin, vin + a.vertex_offset);
    a.extract_fn(&a, fout, vout + a.vertex_offset);
    for (unsigned c = 0; c < 4; c++)
      fdst[c] = lerp(t, fout[c], fin[c]);
    // Uses the four-component insert rather than emit_fn, which fits the size of the pipeline
    // input; the blended vector has four components in every case.
    a.insert_fns[3](&a, vdst + a.vertex_offset, fdst);
  }
}

// Also interpolates what lies outside the packed vertex, in the vertex buffer's own arrays:
// back-face colours, colour index and edge flags. The packed attributes follow through
// _tnl_interp_any_layout.
void _tnl_generic_interp_extras(gl_context *ctx, float t, uint32_t dst, uint32_t out, uint32_t in, bool boundary_flag) {
  tnl_vertex_buffer &vb = tnl_context(ctx)->VB;
  auto interpolate = [&](const vector4f_block *vec, unsigned components) {
    float *d = backface_element(vec, dst);
    const float *o = backface_element(vec, out);
    const float *i = backface_element(vec, in);
    for (unsigned c = 0; c < components; c++)
      d[c] = lerp(t, o[c], i[c]);
  };
  // A stride of 0 means one colour shared by all vertices, so there is no element of dst to write.
  // Otherwise the stride must be 16 bytes, because backface_element steps by four floats without
  // looking at it.
  if (vb.BackfaceColorPtr && vb.BackfaceColorPtr->stride != 0) {
    VORN_CHECK(vb.BackfaceColorPtr->stride == 4 * sizeof(float), "tnl/t_vertex", 0, nullptr,
               "VB->BackfaceColorPtr->stride == 4 * sizeof(GLfloat)");
    interpolate(vb.BackfaceColorPtr, 4);
  }
  if (vb.BackfaceSecondaryColorPtr) {
    VORN_CHECK(vb.BackfaceSecondaryColorPtr->stride == 4 * sizeof(float), "tnl/t_vertex", 0, nullptr,
               "VB->BackfaceSecondaryColorPtr->stride == 4 * sizeof(GLfloat)");
    interpolate(vb.BackfaceSecondaryColorPtr, 4);  // a vertex program's alpha too
  }
  // Only the first float of each 16-byte element holds the index.
  if (vb.BackfaceColorIndexPtr)
    interpolate(vb.BackfaceColorIndexPtr, 1);
  // The new vertex starts a drawn edge if out did, or if the caller says the edge lies on the
  // boundary.
  if (vb.EdgeFlags)
    vb.EdgeFlags[dst] = vb.EdgeFlags[out] || boundary_flag ? 1 : 0;
  _tnl_interp_any_layout(ctx, t, dst, out, in, boundary_flag);
}

// Gives dst the two colours of src and leaves its position and other attributes alone, as flat
// shading needs. Both vertices share one layout, so the packed bytes are copied without
// conversion.
void _tnl_copy_pv_any_layout(gl_context *ctx, uint32_t dst, uint32_t src) {
  const tnl_vertex_layout &vtx = tnl_context(ctx)->layout;
  uint8_t *vdst = _tnl_vertex_address(ctx, dst);
  const uint8_t *vsrc = _tnl_vertex_address(ctx, src);
  for (uint32_t j = 0; j < vtx.attr_used; j++) {
    const tnl_layout_attr &a = vtx.attrs[j];
    if (a.attrib == TNL_ATTRIB_COLOR0 || a.attrib == TNL_ATTRIB_COLOR1)
      std::memcpy(vdst + a.vertex_offset, vsrc + a.vertex_offset, a.attr_bytes);
  }
}

// Copies the back-face colours and index kept outside the packed vertex, then the packed front
// colours. A shared colour with stride 0 is already the same for both vertices and is skipped.
void _tnl_copy_pv_with_backfaces(gl_context *ctx, uint32_t dst, uint32_t src) {
  tnl_vertex_buffer &vb = tnl_context(ctx)->VB;
  if (vb.BackfaceColorPtr && vb.BackfaceColorPtr->stride != 0)
    std::memcpy(backface_element(vb.BackfaceColorPtr, dst), backface_element(vb.BackfaceColorPtr, src),
                4 * sizeof(float));
  if (vb.BackfaceSecondaryColorPtr)
    std::memcpy(backface_element(vb.BackfaceSecondaryColorPtr, dst),
                backface_element(vb.BackfaceSecondaryColorPtr, src), 4 * sizeof(float));
  if (vb.BackfaceColorIndexPtr)
    backface_element(vb.BackfaceColorIndexPtr, dst)[0] = backface_element(vb.BackfaceColorIndexPtr, src)[0];
  _tnl_copy_pv_any_layout(ctx, dst, src);
}
