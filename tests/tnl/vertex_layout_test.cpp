// Packed vertex layouts: attribute formats, offsets, emitter choice,
// interpolation of clipped vertices and the provoking-vertex copy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "layout_fixture.h"

namespace {

// ---- float to byte ----

TEST(FloatToUbyte, EdgeValues) {
  // Out-of-range values clamp to 0 or 255, and a NaN goes by its sign: 255 when positive, 0 when
  // negative. In between the result is rounded: 0.5 * 255 = 127.5 gives 128 and 0.996 * 255 =
  // 253.98 gives 254.
  const struct {
    float v;
    uint8_t b;
  } cases[] = {
      {1.0f, 255},   {0.5f, 128}, {-0.0f, 0}, {0.0f, 0},       {0.99609375f, 255},
      {0.996f, 254}, {2.0f, 255}, {-1.0f, 0}, {INFINITY, 255}, {-INFINITY, 0},
      {NAN, 255},    {-NAN, 0},   {0.2f, 51}, {1.0f / 255, 1}, {1e-30f, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(_vorn_float_to_ubyte(c.v), c.b) << c.v;
}

TEST(FloatToUbyte, RoundsToNearestAcrossTheRange) {
  // A hundred steps for each byte value, since v * 255 is i / 100; the loop stops just short of 1.
  for (unsigned i = 0; i < 25500; i++) {
    const float v = static_cast<float>(i) / 25500.0f;
    const double exact = static_cast<double>(v) * 255.0;
    // From 255/256 upwards the result is 255 at once, although 0.99609375 * 255 is about 254.004
    // and plain rounding would give 254.
    if (v >= 0.99609375f) {
      EXPECT_EQ(_vorn_float_to_ubyte(v), 255) << v;
      continue;
    }
    // Skips values within a thousandth of a half, such as i = 150, where v * 255 is 1.5.
    if (std::fabs(exact - std::floor(exact) - 0.5) < 1e-3)
      continue;  // ties are rounded through 255/256, not asserted here
    EXPECT_EQ(_vorn_float_to_ubyte(v), static_cast<int>(std::lround(exact))) << v;
  }
}

// ---- formats ----

struct format_case {
  const char *name;
  uint32_t format;
  // How many components the input declares. Those past it must be filled from 0, 0, 0, 1 and not
  // read from input: 4f_from1 stores w = 1 although input[3] is 0.
  uint32_t input_size;
  float input[4];
  std::vector<float> stored_floats;   // float formats
  std::vector<uint8_t> stored_bytes;  // byte formats
  // What reading back gives, always four values. Components that were not stored come back as 0,
  // 0, 0, 1, so 3f_from4 loses its w of 4, and clamped values stay clamped: 2 stored as a byte
  // returns 1.
  std::vector<float> extracted;
};

// Byte to float as reading back does it: f(51) is 0.2, while 0.5 is stored as 128 and returns as
// about 0.502.
constexpr float f(uint8_t b) { return static_cast<float>(b) * (1.0f / 255.0f); }

// The viewport rows agree on y as 20y + 6 (0 gives 6, 2 gives 46) and z as 0.5z + 0.5 (-1, 0 and 1
// give 0, 0.5 and 1). w is stored unchanged, and reading back undoes the mapping.
const format_case format_cases[] = {
    {"1f", TNL_FORMAT_1F, 3, {1.5f, 2, 3, 4}, {1.5f}, {}, {1.5f, 0, 0, 1}},
    {"2f_from1", TNL_FORMAT_2F, 1, {1.5f}, {1.5f, 0}, {}, {1.5f, 0, 0, 1}},
    {"3f_from2", TNL_FORMAT_3F, 2, {1, 2}, {1, 2, 0}, {}, {1, 2, 0, 1}},
    {"3f_from4", TNL_FORMAT_3F, 4, {1, 2, 3, 4}, {1, 2, 3}, {}, {1, 2, 3, 1}},
    {"4f_from1", TNL_FORMAT_4F, 1, {7}, {7, 0, 0, 1}, {}, {7, 0, 0, 1}},
    {"4f_from3", TNL_FORMAT_4F, 3, {7, 8, 9}, {7, 8, 9, 1}, {}, {7, 8, 9, 1}},
    {"2f_viewport_from1", TNL_FORMAT_2F_VIEWPORT, 1, {1}, {15, 6}, {}, {1, 0, 0, 1}},
    {"3f_viewport_from2", TNL_FORMAT_3F_VIEWPORT, 2, {1, 2}, {15, 46, 0.5f}, {}, {1, 2, 0, 1}},
    {"3f_viewport_from4", TNL_FORMAT_3F_VIEWPORT, 4, {1, 2, 1, 9}, {15, 46, 1}, {}, {1, 2, 1, 1}},
    {"4f_viewport_from2", TNL_FORMAT_4F_VIEWPORT, 2, {1, 2}, {15, 46, 0.5f, 1}, {}, {1, 2, 0, 1}},
    {"4f_viewport_from4", TNL_FORMAT_4F_VIEWPORT, 4, {1, 2, -1, 3}, {15, 46, 0, 3}, {}, {1, 2, -1, 3}},
    {"3f_xyw", TNL_FORMAT_3F_XYW, 4, {1, 2, 3, 4}, {1, 2, 4}, {}, {1, 2, 0, 4}},
    {"1ub_1f", TNL_FORMAT_1UB_1F, 2, {0.5f, 1}, {}, {128}, {f(128), 0, 0, 1}},
    {"3ub_rgb_from2", TNL_FORMAT_3UB_3F_RGB, 2, {1, 0.5f}, {}, {255, 128, 0}, {1, f(128), 0, 1}},
    {"3ub_bgr_from3", TNL_FORMAT_3UB_3F_BGR, 3, {0.2f, 0.4f, 0.6f}, {}, {153, 102, 51}, {f(51), f(102), f(153), 1}},
    {"3ub_bgr_from1", TNL_FORMAT_3UB_3F_BGR, 1, {0.2f}, {}, {0, 0, 51}, {f(51), 0, 0, 1}},
    {"4ub_rgba_from3",
     TNL_FORMAT_4UB_4F_RGBA,
     3,
     {0.2f, 0.4f, 0.6f},
     {},
     {51, 102, 153, 255},
     {f(51), f(102), f(153), 1}},
    {"4ub_bgra_from3",
     TNL_FORMAT_4UB_4F_BGRA,
     3,
     {0.2f, 0.4f, 0.6f},
     {},
     {153, 102, 51, 255},
     {f(51), f(102), f(153), 1}},
    {"4ub_argb_from4",
     TNL_FORMAT_4UB_4F_ARGB,
     4,
     {0.2f, 0.4f, 0.6f, 0.8f},
     {},
     {204, 51, 102, 153},
     {f(51), f(102), f(153), f(204)}},
    {"4ub_abgr_from4",
     TNL_FORMAT_4UB_4F_ABGR,
     4,
     {0.2f, 0.4f, 0.6f, 0.8f},
     {},
     {204, 153, 102, 51},
     {f(51), f(102), f(153), f(204)}},
    {"4ub_rgba_clamps", TNL_FORMAT_4UB_4F_RGBA, 4, {-1, 2, NAN, -0.0f}, {}, {0, 255, 255, 0}, {0, 1, 1, 0}},
    {"4chan_rgba_from1", TNL_FORMAT_4CHAN_4F_RGBA, 1, {1}, {}, {255, 0, 0, 255}, {1, 0, 0, 1}},
};

class FormatTest : public LayoutTest, public ::testing::WithParamInterface<format_case> {};

TEST_P(FormatTest, StoresAndReadsBack) {
  const format_case &c = GetParam();
  // data is indexed by attribute, vertex and component; the case goes into attribute 5 of vertex
  // 3.
  for (unsigned k = 0; k < 4; k++)
    data[5][3][k] = c.input[k];
  inputs[5].size = c.input_size;
  install({{0, TNL_FORMAT_4F, 0}, {5, c.format, 0}});
  // The position takes 16 bytes, so the tested attribute starts at offset 16, and nothing may be
  // added after it for alignment.
  EXPECT_EQ(tnl->layout.vertex_size, 16 + tnl_attr_format_table[c.format].attr_bytes);
  build();
  // A case fills either stored_floats or stored_bytes; the loop or the check below does nothing
  // for the empty one.
  for (size_t k = 0; k < c.stored_floats.size(); k++)
    EXPECT_FLOAT_EQ(float_at(3, 16 + 4 * static_cast<uint32_t>(k)), c.stored_floats[k]) << k;
  if (!c.stored_bytes.empty()) {
    EXPECT_EQ(bytes(3, 16, static_cast<uint32_t>(c.stored_bytes.size())), c.stored_bytes);
  }
  const std::vector<float> back = read(3, 5);
  for (unsigned k = 0; k < 4; k++)
    EXPECT_FLOAT_EQ(back[k], c.extracted[k]) << k;
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::ValuesIn(format_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LayoutTest, XywFromFewerThanFourComponentsEndsTheProcess) {
  inputs[5].size = 3;
  // Installing such a layout is accepted; the process ends only when vertices are packed.
  // EXPECT_EXIT runs build in a child process, so the test program itself goes on.
  install({{0, TNL_FORMAT_4F, 0}, {5, TNL_FORMAT_3F_XYW, 0}});
  EXPECT_EXIT(build(), ::testing::ExitedWithCode(1), "");
}

// ---- offsets and sizes ----

TEST_F(LayoutTest, PackedOffsetsPadsAndFixedSizes) {
  // The pad takes 4 bytes but no attribute entry: the colour becomes attrs[1] at 16 + 4 = 20, and
  // the vertex ends at 24.
  EXPECT_EQ(install({{0, TNL_FORMAT_4F, 0}, {0, TNL_FORMAT_PAD, 4}, {3, TNL_FORMAT_4UB_4F_RGBA, 0}}), 24u);
  EXPECT_EQ(tnl->layout.attr_used, 2u);
  EXPECT_EQ(tnl->layout.attrs[1].vertex_offset, 20u);
  build();
  EXPECT_EQ(bytes(2, 20, 4),
            (std::vector<uint8_t>{_vorn_float_to_ubyte(data[3][2][0]), _vorn_float_to_ubyte(data[3][2][1]),
                                  _vorn_float_to_ubyte(data[3][2][2]), _vorn_float_to_ubyte(data[3][2][3])}));
  EXPECT_EQ(float_at(2, 24), data[0][3][0]) << "vertex 3 follows at 24 bytes";

  // With a fixed vertex size the offsets come from the bindings, so attribute 8 lands at 100
  // rather than right after the position, and the pad adds nothing to the 488 bytes.
  EXPECT_EQ(install({{0, TNL_FORMAT_4F, 0}, {8, TNL_FORMAT_2F, 100}, {0, TNL_FORMAT_PAD, 50}}, 488), 488u);
  EXPECT_EQ(tnl->layout.attrs[1].vertex_offset, 100u);
  build();
  // Offset 588 counted from vertex 1 is offset 100 of vertex 2, which shows that vertices are 488
  // bytes apart.
  EXPECT_EQ(float_at(1, 488 + 100), data[8][2][0]);
  EXPECT_EQ(float_at(1, 100 + 4), data[8][1][1]);
}

TEST_F(LayoutTest, ReinstallingResetsTheChoosersAndPacksTheSame) {
  const std::vector<tnl_attr_binding> map = {{0, TNL_FORMAT_3F_VIEWPORT, 0}, {3, TNL_FORMAT_4UB_4F_RGBA, 0}};
  install(map);
  build();
  // Copied before the second install, because the next build writes over the same store.
  const std::vector<uint8_t> first = bytes(7, 0, 16);
  EXPECT_NE(tnl->layout.emit_fn, _tnl_pick_emit_function);
  install(map);
  // emit_fn starts out as a chooser that replaces itself with an emitter on the first build.
  // Installing must put the chooser back, or an emitter picked for an earlier layout could pack a
  // different one.
  EXPECT_EQ(tnl->layout.emit_fn, _tnl_pick_emit_function);
  build();
  EXPECT_EQ(bytes(7, 0, 16), first);
}

TEST_F(LayoutTest, SetUpAgainKeepsOrGrowsTheStore) {
  const uint8_t *store = tnl->layout.vertex_store;
  ASSERT_TRUE(_tnl_setup_vertex_layout(ctx, kVertices, kMaxVertexSize));
  // A request that fits keeps the same memory, but the installed layout is still cleared, so a
  // layout must be installed again after each setup.
  EXPECT_EQ(tnl->layout.vertex_store, store);
  EXPECT_EQ(tnl->layout.attr_used, 0u);
  // More vertices than the store holds would be packed past its end.
  ASSERT_TRUE(_tnl_setup_vertex_layout(ctx, 4 * kVertices, kMaxVertexSize));
  EXPECT_EQ(tnl->layout.max_vertices, 4 * kVertices);
  EXPECT_EQ(tnl->layout.max_vertex_size, kMaxVertexSize);
  // Each limit keeps the larger of its old and new value: asking for fewer vertices of twice the
  // size leaves the count at 4 * kVertices.
  ASSERT_TRUE(_tnl_setup_vertex_layout(ctx, kVertices, 2 * kMaxVertexSize));
  EXPECT_EQ(tnl->layout.max_vertices, 4 * kVertices);
  EXPECT_EQ(tnl->layout.max_vertex_size, 2 * kMaxVertexSize);
  // The store has to stay on a 32-byte boundary after it has been allocated anew.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(tnl->layout.vertex_store) % 32, 0u);
  EXPECT_EQ(tnl->layout.colour_scale[0], 255.0f);
  EXPECT_EQ(tnl->layout.colour_identity[3], 1.0f);
}

TEST_F(LayoutTest, InstallPreconditionsStopTheProcess) {
  // A layout that is not empty has to begin with the position. The bars and brackets are escaped
  // because the expected message is a regular expression.
  EXPECT_DEATH(install({{3, TNL_FORMAT_4F, 0}}), "nr == 0 \\|\\| map\\[0\\].attrib == VERT_ATTRIB_POS");
  EXPECT_DEATH(install(std::vector<tnl_attr_binding>(32, {0, TNL_FORMAT_1F, 0})), "nr < _TNL_ATTRIB_MAX");
  // A fixed vertex size may not exceed the size the store was set up for; here it is 4 bytes over.
  EXPECT_DEATH(install({{0, TNL_FORMAT_4F, 0}}, kMaxVertexSize + 4), "vtx->vertex_size <= vtx->max_vertex_size");
}

// ---- element order, reading and writing ----

TEST_F(LayoutTest, ElementsArePackedInListOrder) {
  install({{0, TNL_FORMAT_4F, 0}, {3, TNL_FORMAT_4UB_4F_RGBA, 0}, {8, TNL_FORMAT_2F, 0}});
  // The range 1 to 4 leaves out its end, so vertices 5, 3 and 9 are packed in that order; the
  // leading 99 would show up if packing began at entry 0.
  const uint32_t elts[] = {99, 5, 3, 9};
  std::vector<uint8_t> out(3 * tnl->layout.vertex_size);
  uint8_t *end = _tnl_emit_elements_into(ctx, elts, 1, 4, out.data());
  // The result points just past the last byte written, here 3 * 28 = 84 bytes in, so a caller can
  // go on packing from there.
  EXPECT_EQ(end, out.data() + out.size());
  for (unsigned i = 0; i < 3; i++) {
    float x, s;
    std::memcpy(&x, out.data() + i * 28, 4);
    // The position takes 16 bytes and the colour 4, so attribute 8 begins at offset 20 of each
    // 28-byte vertex.
    std::memcpy(&s, out.data() + i * 28 + 20, 4);
    EXPECT_EQ(x, data[0][elts[i + 1]][0]) << i;
    EXPECT_EQ(s, data[8][elts[i + 1]][0]) << i;
    EXPECT_EQ(out[i * 28 + 16], _vorn_float_to_ubyte(data[3][elts[i + 1]][0])) << i;
  }
  std::vector<uint8_t> range(2 * 28);
  // The end is left out here too: 6 to 8 packs vertices 6 and 7, and the second starts at byte 28.
  EXPECT_EQ(_tnl_emit_range_into(ctx, 6, 8, range.data()), range.data() + range.size());
  float x7;
  std::memcpy(&x7, range.data() + 28, 4);
  EXPECT_EQ(x7, data[0][7][0]);
}

TEST_F(LayoutTest, ReadingAnAttributeThatIsNotInstalled) {
  install({{0, TNL_FORMAT_4F, 0}});
  build();
  ctx->Point.Size = 7.5f;
  // An attribute outside the layout is answered from the context instead of the packed vertex; the
  // point size sets just the first component.
  EXPECT_EQ(read(0, TNL_ATTRIB_POINTSIZE), (std::vector<float>{7.5f, -5, -5, -5}));
  const float current[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  std::memcpy(ctx->Current.Attrib[VERT_ATTRIB_COLOR1], current, sizeof current);
  EXPECT_EQ(read(0, TNL_ATTRIB_COLOR1), std::vector<float>(current, current + 4));
  EXPECT_EQ(read(0, 0), std::vector<float>(data[0][0], data[0][0] + 4));
}

TEST_F(LayoutTest, WritingAnAttribute) {
  install({{0, TNL_FORMAT_4F, 0}, {3, TNL_FORMAT_4UB_4F_BGRA, 0}});
  build();
  uint8_t *v = _tnl_vertex_address(ctx, 2);
  const float colour[4] = {1, 0.5f, 0, 0.2f};
  _tnl_write_vertex_attribute(ctx, v, 3, colour);
  // Written in the packed byte order: blue 0, green 128, red 255, then alpha 0.2 * 255 = 51.
  EXPECT_EQ(bytes(2, 16, 4), (std::vector<uint8_t>{0, 128, 255, 51}));
  // Covers the whole 20-byte vertex, so a stray write to the position would be noticed as well.
  const std::vector<uint8_t> before = bytes(2, 0, 20);
  _tnl_write_vertex_attribute(ctx, v, 4, colour);  // not installed: nothing
  EXPECT_EQ(bytes(2, 0, 20), before);
}

// ---- emitter choice ----

struct emitter_case {
  const char *name;
  // Entry j describes the attribute in attribs[j] of the test, so the order is position, colour,
  // then the two texture sets.
  std::vector<std::pair<uint32_t, uint32_t>> entries;  // format, input size
  tnl_emit_func expected;                              // null: the generic emitter
};

// A fixed emitter is chosen only when the formats match in order and each input has enough
// components. A viewport position from 3 or 4 components will do, but an RGBA colour from 3, or a
// 2F from 1, falls back to the generic emitter.
const emitter_case emitter_cases[] = {
    {"3fvp_rgba", {{TNL_FORMAT_3F_VIEWPORT, 4}, {TNL_FORMAT_4UB_4F_RGBA, 4}}, _tnl_emit_fixed_3fvp_rgba},
    {"3fvp_rgba_from3", {{TNL_FORMAT_3F_VIEWPORT, 3}, {TNL_FORMAT_4UB_4F_RGBA, 4}}, _tnl_emit_fixed_3fvp_rgba},
    {"3fvp_rgb_colour", {{TNL_FORMAT_3F_VIEWPORT, 4}, {TNL_FORMAT_4UB_4F_RGBA, 3}}, nullptr},
    {"3fvp_bgra", {{TNL_FORMAT_3F_VIEWPORT, 4}, {TNL_FORMAT_4UB_4F_BGRA, 4}}, _tnl_emit_fixed_3fvp_bgra},
    {"3f_rgba", {{TNL_FORMAT_3F, 3}, {TNL_FORMAT_4UB_4F_RGBA, 4}}, _tnl_emit_fixed_3f_rgba},
    {"3f_bgra", {{TNL_FORMAT_3F, 4}, {TNL_FORMAT_4UB_4F_BGRA, 4}}, nullptr},
    {"4f_bgra", {{TNL_FORMAT_4F, 4}, {TNL_FORMAT_4UB_4F_BGRA, 4}}, nullptr},
    {"4fvp_rgba_2f",
     {{TNL_FORMAT_4F_VIEWPORT, 4}, {TNL_FORMAT_4UB_4F_RGBA, 4}, {TNL_FORMAT_2F, 3}},
     _tnl_emit_fixed_4fvp_rgba_2f},
    {"4fvp_rgba_2f_from1", {{TNL_FORMAT_4F_VIEWPORT, 4}, {TNL_FORMAT_4UB_4F_RGBA, 4}, {TNL_FORMAT_2F, 1}}, nullptr},
    {"4f_rgba_2f", {{TNL_FORMAT_4F, 4}, {TNL_FORMAT_4UB_4F_RGBA, 4}, {TNL_FORMAT_2F, 2}}, _tnl_emit_fixed_4f_rgba_2f},
    {"4fvp_bgra_2f",
     {{TNL_FORMAT_4F_VIEWPORT, 4}, {TNL_FORMAT_4UB_4F_BGRA, 4}, {TNL_FORMAT_2F, 4}},
     _tnl_emit_fixed_4fvp_bgra_2f},
    {"4fvp_rgba_2f_2f",
     {{TNL_FORMAT_4F_VIEWPORT, 4}, {TNL_FORMAT_4UB_4F_RGBA, 4}, {TNL_FORMAT_2F, 2}, {TNL_FORMAT_2F, 4}},
     _tnl_emit_fixed_4fvp_rgba_2f_2f},
    {"4f_rgba_2f_2f",
     {{TNL_FORMAT_4F, 4}, {TNL_FORMAT_4UB_4F_RGBA, 4}, {TNL_FORMAT_2F, 2}, {TNL_FORMAT_2F, 2}},
     _tnl_emit_fixed_4f_rgba_2f_2f},
    {"4fvp_bgra_2f_2f",
     {{TNL_FORMAT_4F_VIEWPORT, 4}, {TNL_FORMAT_4UB_4F_BGRA, 4}, {TNL_FORMAT_2F, 2}, {TNL_FORMAT_2F, 3}},
     _tnl_emit_fixed_4fvp_bgra_2f_2f},
    {"4fvp_rgba_2f_3f",
     {{TNL_FORMAT_4F_VIEWPORT, 4}, {TNL_FORMAT_4UB_4F_RGBA, 4}, {TNL_FORMAT_2F, 2}, {TNL_FORMAT_3F, 3}},
     nullptr},
    {"4fvp_3f_stride_12", {{TNL_FORMAT_4F_VIEWPORT, 4}, {TNL_FORMAT_3F, 3}}, nullptr},
};

class EmitterTest : public LayoutTest, public ::testing::WithParamInterface<emitter_case> {};

TEST_P(EmitterTest, ChoosesAndPacksLikeTheGenericEmitter) {
  const emitter_case &c = GetParam();
  std::vector<tnl_attr_binding> map;
  const uint32_t attribs[] = {0, 3, 8, 9};
  for (size_t j = 0; j < c.entries.size(); j++) {
    map.push_back({attribs[j], c.entries[j].first, 0});
    inputs[attribs[j]].size = c.entries[j].second;
  }
  // The emitters must step through each input by its own stride; one that assumed 16 bytes would
  // read wrong values from the second vertex on.
  inputs[9].stride = 12;  // the second texture set is a tight client array
  const uint32_t size = install(map);
  build();
  // Checked only after build, since the choice is made when the first vertices are packed.
  EXPECT_EQ(tnl->layout.emit_fn, c.expected ? c.expected : _tnl_emit_vertices_any_layout);
  // Copied out now, as the second pass packs into the same store.
  const std::vector<uint8_t> chosen(vertex(0), vertex(0) + kVertices * size);

  // Installing again drops the emitter chosen above, so that the second pass can pack the same
  // input generically.
  install(map);
  update_for_generic();
  const std::vector<uint8_t> generic(vertex(0), vertex(0) + kVertices * size);
  // Compared byte for byte over all vertices, so a fixed emitter may not differ from the generic
  // one even in rounding.
  EXPECT_EQ(chosen, generic);
}

INSTANTIATE_TEST_SUITE_P(Layouts, EmitterTest, ::testing::ValuesIn(emitter_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
