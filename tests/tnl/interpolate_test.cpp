// New vertices between two packed vertices (the clipper's interpolation),
// the provoking-vertex copy, their choosers and the fast-path registry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "layout_fixture.h"

namespace {

// Checks how a packed vertex is made from two others and how colours are copied from a provoking
// vertex. SetUp packs sixteen vertices through an installed layout; a test then writes into a
// spare vertex slot and compares packed bytes or unpacked floats with values worked out from the
// sources. A derived fixture adds back-face arrays and edge flags, which live outside the packed
// vertex. The function pointers in tnl->layout are shared state: they start as choosers, replace
// themselves on first use and fall back to choosers after a relevant state change, so flags must
// be set before the call under test.
class InterpolateTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    // Window position, a byte colour, a float texture coordinate.
    install({{0, TNL_FORMAT_4F_VIEWPORT, 0}, {3, TNL_FORMAT_4UB_4F_RGBA, 0}, {8, TNL_FORMAT_2F, 0}});
    // Packing must follow install, because the interpolation tests use vertices 2 and 5 as packed
    // sources.
    build();
    // Clip coordinates differ per vertex and have a nonzero w, so the perspective divide is
    // defined. Vertex 12 gets (1.3, 1.4, 1.5, 1.6).
    for (unsigned i = 0; i < kVertices; i++)
      for (unsigned c = 0; c < 4; c++)
        clip_data[i][c] = 0.1f * (i + c + 1);
  }
  // The red channel of vertex n's packed colour, as a float.
  float f_of(uint32_t n) { return read(n, 3)[0]; }
  // The weight t runs from out to in: t = 0 gives out and t = 1 gives in.
  void interpolate(float t, uint32_t dst, uint32_t out, uint32_t in, bool boundary = false) {
    _tnl_interpolate_vertex(ctx, t, dst, out, in, boundary);
  }
};

TEST_F(InterpolateTest, EndpointsAndMidpoint) {
  // The comparison starts at byte 16, since the position in bytes 0 to 15 comes from the
  // destination's own clip coordinates. Bytes 16 to 19 hold the colour and 20 to 27 the texture
  // coordinate.
  interpolate(0.0f, 10, 2, 5);
  EXPECT_EQ(bytes(10, 16, 12), bytes(2, 16, 12)) << "t = 0 reproduces out, byte colours included";
  interpolate(1.0f, 11, 2, 5);
  EXPECT_EQ(bytes(11, 16, 12), bytes(5, 16, 12));
  interpolate(0.5f, 12, 2, 5);
  const std::vector<float> a = read(2, 8), b = read(5, 8), mid = read(12, 8);
  EXPECT_FLOAT_EQ(mid[0], (a[0] + b[0]) / 2);
  EXPECT_FLOAT_EQ(mid[1], (a[1] + b[1]) / 2);
  // Byte colours are unpacked, mixed as floats and packed again, so the expected byte is the
  // rounded mean of the unpacked channels.
  const float colour = (f_of(2) + f_of(5)) / 2;
  EXPECT_EQ(bytes(12, 16, 1)[0], _vorn_float_to_ubyte(colour));
  // The first call went through the chooser, which left the generic function installed.
  EXPECT_EQ(tnl->layout.interp_fn, _tnl_interp_any_layout);
}

TEST_F(InterpolateTest, PositionComesFromTheClipCoordinates) {
  const float *c = clip_data[12];
  interpolate(0.5f, 12, 2, 5);
  // With vertex 12, r = 1 / 1.6 = 0.625, so x becomes 1.3 * 0.625 * 10 + 5 = 13.125, and the
  // packed w holds r itself.
  const float r = 1.0f / c[3];
  EXPECT_FLOAT_EQ(float_at(12, 0), c[0] * r * kViewport[0] + kViewport[12]);
  EXPECT_FLOAT_EQ(float_at(12, 4), c[1] * r * kViewport[5] + kViewport[13]);
  EXPECT_FLOAT_EQ(float_at(12, 8), c[2] * r * kViewport[10] + kViewport[14]);
  EXPECT_FLOAT_EQ(float_at(12, 12), r);

  // Without the request for projected coordinates no divide takes place: x of vertex 13 is 1.4 *
  // 10 + 5 = 19 and w is stored unchanged.
  _tnl_request_projected_coords(ctx, false);
  interpolate(0.5f, 13, 2, 5);
  EXPECT_FLOAT_EQ(float_at(13, 0), clip_data[13][0] * kViewport[0] + kViewport[12]);
  EXPECT_FLOAT_EQ(float_at(13, 12), clip_data[13][3]);
}

TEST_F(InterpolateTest, AZeroOrNanClipWLeavesThePosition) {
  // Neither value can be divided by usefully, so the position bytes packed by build must survive
  // while the other attributes are still interpolated.
  for (float w : {0.0f, NAN}) {
    clip_data[14][3] = w;
    const std::vector<uint8_t> before = bytes(14, 0, 16);
    interpolate(0.5f, 14, 2, 5);
    EXPECT_EQ(bytes(14, 0, 16), before) << w;
    EXPECT_EQ(bytes(14, 16, 1)[0], _vorn_float_to_ubyte((f_of(2) + f_of(5)) / 2)) << "the colour is still written";
  }
}

TEST_F(InterpolateTest, ProvokingVertexCopiesOnlyColours) {
  // The attributes lie back to back: position at 0 to 15, the 4-byte colour at 16 to 19, the
  // 3-byte colour at 20 to 22 and the texture coordinate at 23 to 30, 31 bytes in all.
  install(
      {{0, TNL_FORMAT_4F, 0}, {3, TNL_FORMAT_4UB_4F_RGBA, 0}, {4, TNL_FORMAT_3UB_3F_RGB, 0}, {8, TNL_FORMAT_2F, 0}});
  build();
  const std::vector<uint8_t> dst_before = bytes(1, 0, 31);
  _tnl_copy_provoking_vertex(ctx, 1, 6);
  // Seven bytes from offset 16 cover both colours; the two checks below cover the bytes on either
  // side.
  EXPECT_EQ(bytes(1, 16, 7), bytes(6, 16, 7));
  EXPECT_EQ(bytes(1, 0, 16), std::vector<uint8_t>(dst_before.begin(), dst_before.begin() + 16));
  EXPECT_EQ(bytes(1, 23, 8), std::vector<uint8_t>(dst_before.begin() + 23, dst_before.end()));
  EXPECT_EQ(tnl->layout.copy_pv_fn, _tnl_copy_pv_any_layout);
}

// ---- two-sided lighting and unfilled polygons ----

class InterpolateExtrasTest : public InterpolateTest {
 protected:
  // The back-face values depend on vertex and component, so a copy from a wrong vertex or channel
  // shows up in the comparison.
  void SetUp() override {
    InterpolateTest::SetUp();
    for (unsigned i = 0; i < kVertices; i++)
      for (unsigned c = 0; c < 4; c++) {
        back[i][c] = 0.01f * i + c;
        back2[i][c] = 0.02f * i + c;
        back_index[i][c] = 3.0f * i + c;
      }
    _tnl_vec4_init(&back_vec, 0, back);
    _tnl_vec4_init(&back2_vec, 0, back2);
    _tnl_vec4_init(&back_index_vec, 0, back_index);
    tnl->VB.BackfaceColorPtr = &back_vec;
    tnl->VB.BackfaceSecondaryColorPtr = &back2_vec;
    tnl->VB.BackfaceColorIndexPtr = &back_index_vec;
    std::memset(edge_flags, 0, sizeof edge_flags);
    tnl->VB.EdgeFlags = edge_flags;
  }
  // RasterFeatures belongs to the context, so the bits set by a test are cleared while the base
  // fixture is still up.
  void TearDown() override {
    ctx->RasterFeatures &= ~(TNL_TRI_LIGHT_TWOSIDE | TNL_TRI_UNFILLED);
    InterpolateTest::TearDown();
  }
  // Replaces just the two triangle bits. They are written directly, so the layout must be told
  // through _NEW_LIGHT; otherwise it would keep the functions chosen for the earlier flags.
  void set_triangle_flags(uint32_t flags) {
    ctx->RasterFeatures = (ctx->RasterFeatures & ~(TNL_TRI_LIGHT_TWOSIDE | TNL_TRI_UNFILLED)) | flags;
    _tnl_vertex_layout_state_changed(ctx, _NEW_LIGHT);
  }

  float back[kVertices][4], back2[kVertices][4], back_index[kVertices][4];
  vector4f_block back_vec{}, back2_vec{}, back_index_vec{};
  uint8_t edge_flags[kVertices];
};

TEST_F(InterpolateExtrasTest, TheChoosersFollowTheTriangleFlags) {
  const struct {
    uint32_t flags;
    bool extras_allowed;
    tnl_interp_func interp;
    tnl_copy_pv_func copy;
  } cases[] = {
      {0, true, _tnl_interp_any_layout, _tnl_copy_pv_any_layout},
      {TNL_TRI_LIGHT_TWOSIDE, true, _tnl_generic_interp_extras, _tnl_copy_pv_with_backfaces},
      {TNL_TRI_UNFILLED, true, _tnl_generic_interp_extras, _tnl_copy_pv_with_backfaces},
      {TNL_TRI_UNFILLED, false, _tnl_interp_any_layout, _tnl_copy_pv_any_layout},
  };
  for (const auto &c : cases) {
    // Must be set before the choosers run, because the choice depends on it: unfilled polygons
    // with extras disallowed get the plain functions.
    tnl->layout.extras_allowed = c.extras_allowed;
    set_triangle_flags(c.flags);
    EXPECT_EQ(tnl->layout.interp_fn, _tnl_pick_interp_function);
    // These two calls are what trigger the choice; until then the pointers still name the
    // choosers.
    interpolate(0.5f, 10, 1, 2);
    _tnl_copy_provoking_vertex(ctx, 10, 3);
    EXPECT_EQ(tnl->layout.interp_fn, c.interp) << c.flags;
    EXPECT_EQ(tnl->layout.copy_pv_fn, c.copy) << c.flags;
    // Other state changes keep the choice.
    _tnl_vertex_layout_state_changed(ctx, _NEW_FOG | _NEW_TEXTURE);
    EXPECT_EQ(tnl->layout.interp_fn, c.interp);
  }
}

TEST_F(InterpolateExtrasTest, BackFaceColoursAndEdgeFlags) {
  set_triangle_flags(TNL_TRI_UNFILLED);
  // A quarter of the way from vertex 1 to 5: back[10][0] becomes (0.05 - 0.01) * 0.25 + 0.01 =
  // 0.02.
  interpolate(0.25f, 10, 1, 5);
  for (unsigned c = 0; c < 4; c++)
    EXPECT_FLOAT_EQ(back[10][c], (back[5][c] - back[1][c]) * 0.25f + back[1][c]);
  // A vertex program's back secondary colour has an alpha of its own.
  for (unsigned c = 0; c < 4; c++)
    EXPECT_FLOAT_EQ(back2[10][c], (back2[5][c] - back2[1][c]) * 0.25f + back2[1][c]);
  EXPECT_FLOAT_EQ(back_index[10][0], (back_index[5][0] - back_index[1][0]) * 0.25f + back_index[1][0]);
  // A colour index has one component, so component 1 keeps its initial 3 * 10 + 1 = 31.
  EXPECT_EQ(back_index[10][1], 31.0f);

  const struct {
    uint8_t out_flag;
    bool boundary;
    uint8_t result;
  } flags[] = {{0, false, 0}, {1, false, 1}, {0, true, 1}, {1, true, 1}};
  for (const auto &e : flags) {
    edge_flags[1] = e.out_flag;
    // The value 7 is not a possible result, which proves that the flag is written even when the
    // outcome is 0. The result is the out vertex's flag or the boundary argument.
    edge_flags[10] = 7;
    interpolate(0.5f, 10, 1, 5, e.boundary);
    EXPECT_EQ(edge_flags[10], e.result);
  }
  EXPECT_FLOAT_EQ(read(10, 8)[0], (read(1, 8)[0] + read(5, 8)[0]) / 2) << "then the plain interpolation";
}

TEST_F(InterpolateExtrasTest, ProvokingCopyWithBackFaces) {
  set_triangle_flags(TNL_TRI_LIGHT_TWOSIDE);
  _tnl_copy_provoking_vertex(ctx, 1, 6);
  EXPECT_EQ(std::vector<float>(back[1], back[1] + 4), std::vector<float>(back[6], back[6] + 4));
  EXPECT_EQ(std::vector<float>(back2[1], back2[1] + 4), std::vector<float>(back2[6], back2[6] + 4));
  EXPECT_EQ(back_index[1][0], back_index[6][0]);
  // Component 1 of the index keeps 3 * 1 + 1 = 4, as just the first component is copied.
  EXPECT_EQ(back_index[1][1], 4.0f);
  EXPECT_EQ(bytes(1, 16, 4), bytes(6, 16, 4));
}

TEST_F(InterpolateExtrasTest, AConstantBackColourIsLeftAlone) {
  set_triangle_flags(TNL_TRI_LIGHT_TWOSIDE);
  // A zero stride means one element shared by all vertices, so there is no per-vertex back colour
  // to write.
  back_vec.stride = 0;
  const float before10 = back[10][0], before11 = back[11][0];
  interpolate(0.5f, 10, 1, 5);
  _tnl_copy_provoking_vertex(ctx, 11, 5);
  EXPECT_EQ(back[10][0], before10);
  EXPECT_EQ(back[11][0], before11);
}

TEST_F(InterpolateExtrasTest, BackColoursMustBeTightlyPacked) {
  set_triangle_flags(TNL_TRI_LIGHT_TWOSIDE);
  back2_vec.stride = 0;
  // The statement runs in a child process, so the parent's vectors stay as set here and the test
  // can go on.
  EXPECT_DEATH(interpolate(0.5f, 10, 1, 5), "VB->BackfaceSecondaryColorPtr->stride == 4 \\* sizeof\\(GLfloat\\)");
  // Restoring this stride leaves the primary back colour as the sole cause of the second failure.
  back2_vec.stride = 16;
  back_vec.stride = 32;
  EXPECT_DEATH(interpolate(0.5f, 10, 1, 5), "VB->BackfaceColorPtr->stride == 4 \\* sizeof\\(GLfloat\\)");
}

// ---- emitter choice by the registry ----

int registered_calls = 0;
// Counts its calls and delegates to the generic emitter, so its output must match byte for byte.
void registered_emitter(gl_context *ctx, uint32_t count, uint8_t *dest) {
  registered_calls++;
  _tnl_emit_vertices_any_layout(ctx, count, dest);
}

TEST_F(LayoutTest, ARegisteredFastPathIsPreferred) {
  const std::vector<tnl_attr_binding> map = {{0, TNL_FORMAT_4F, 0}, {3, TNL_FORMAT_1UB_1F, 0}};
  install(map);
  build();
  // A packed vertex takes 16 + 1 = 17 bytes; the bytes are copied out because the next build
  // overwrites the store.
  const std::vector<uint8_t> expected(vertex(0), vertex(0) + kVertices * 17);
  tnl->layout.emit_fn = registered_emitter;
  ASSERT_TRUE(_tnl_remember_emit_fastpath(&tnl->layout, true));

  registered_calls = 0;
  // Puts the chooser back, so the next build has to find the function through the registry instead
  // of a leftover pointer.
  _tnl_reset_vertex_emitters(ctx);
  build();
  EXPECT_EQ(tnl->layout.emit_fn, registered_emitter);
  EXPECT_EQ(registered_calls, 1);
  EXPECT_EQ(std::vector<uint8_t>(vertex(0), vertex(0) + kVertices * 17), expected);

  // A record that demands equal strides does not match another stride.
  inputs[3].stride = 0;
  _tnl_reset_vertex_emitters(ctx);
  build();
  EXPECT_EQ(tnl->layout.emit_fn, _tnl_emit_vertices_any_layout);
  // Nor one of another input size.
  inputs[3].stride = 16;
  inputs[3].size = 2;
  _tnl_reset_vertex_emitters(ctx);
  build();
  EXPECT_EQ(tnl->layout.emit_fn, _tnl_emit_vertices_any_layout);
}

TEST_F(LayoutTest, AChangedInputTripsTheEmitterCheck) {
  install({{0, TNL_FORMAT_4F, 0}});
  build();
  // The stride is changed without resetting the emitters, so the layout still holds the one
  // recorded by the first build and the assertion fires.
  inputs[0].stride = 32;
  EXPECT_DEATH(build(), "a\\[j\\].inputstride == vptr->stride");
  inputs[0].stride = 16;
  inputs[0].size = 3;
  EXPECT_DEATH(build(), "a\\[j\\].inputsize == vptr->size");
}

}  // namespace
