// The transform stages through the draw entry: clip coordinates and flags
// against a double-precision reference, normals, texture matrices, point
// sizes and fog factors as the later stages see them.
#include <gtest/gtest.h>

#include <cmath>

#include "draw_fixture.h"

namespace {

// Draws small point lists and checks what the transform stages leave in the vertex buffer. The
// hook set in SetUp runs at the render stage and copies clip flags, clip coordinates, input slots
// and point sizes into the fixture, replacing what the draw before it left. Tests change the
// context state directly, draw, and then compare these copies with values worked out by hand or in
// doubles.
class StagesTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    me() = this;
    // Looks at the vertex buffer as the render stage gets it.
    tnl->render.build_vertices = [](gl_context *c, uint32_t, uint32_t, uint32_t) {
      StagesTest *t = me();
      const tnl_vertex_buffer &vb = tnl_context(c)->VB;
      t->clip_flags.assign(vb.ClipFlags, vb.ClipFlags + vb.VertexCount);
      t->inputs.clear();
      // Each slot is read, used by the draw or not, so InputPtr must be set for all of them;
      // inputs can then be indexed by attribute number.
      for (unsigned s = 0; s < TNL_INPUT_SLOTS; s++) {
        std::vector<Vec4> values;
        for (uint32_t i = 0; i < vb.VertexCount; i++) {
          const float *e = vec4_element(vb.InputPtr[s], i);
          Vec4 v = {0, 0, 0, 1};
          for (uint32_t k = 0; k < vb.InputPtr[s]->size; k++)
            v[k] = e[k];
          values.push_back(v);
        }
        t->inputs.push_back(values);
      }
      t->point_sizes.clear();
      // Without a point size block the loop does not start and point_sizes stays empty, which a
      // size check in the test then catches.
      for (uint32_t i = 0; vb.PointSizePtr && i < vb.VertexCount; i++)
        t->point_sizes.push_back(vec4_element(vb.PointSizePtr, i)[0]);
      t->clip.clear();
      for (uint32_t i = 0; i < vb.VertexCount; i++) {
        const float *e = vec4_element(vb.ClipCoordPtr, i);
        t->clip.push_back({e[0], e[1], e[2], e[3]});
      }
    };
  }
  static StagesTest *&me() {
    static StagesTest *t = nullptr;
    return t;
  }
  std::vector<uint8_t> clip_flags;
  std::vector<std::vector<Vec4>> inputs;
  std::vector<float> point_sizes;  // the point size of each vertex, where there is one
  std::vector<Vec4> clip;
};

// The matrix is column-major: row r of column c is m[4 * c + r], so m[12] to m[14] hold the
// translation. The sums are done in double.
void product(double out[4], const float m[16], const double v[4]) {
  for (int r = 0; r < 4; r++)
    out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
}

TEST_F(StagesTest, ClipCoordinatesAndFlagsMatchADoubleReference) {
  const float mv[16] = {0.8f, 0.1f, 0, 0, -0.1f, 0.9f, 0.2f, 0, 0, -0.2f, 1.1f, 0, 0.3f, -0.2f, -3, 1};
  // The -1 in the third column makes w the negated eye z, so the clip limits differ by vertex. The
  // object origin goes to eye (0.3, -0.2, -3) and clip (0.45, -0.3, 1.4, 3), which is inside.
  const float proj[16] = {1.5f, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, -1.2f, -1, 0, 0, -2.2f, 0};
  load_matrix(&ctx->ModelView, mv);
  load_matrix(&ctx->Projection, proj);
  std::vector<Vec4> pos;
  for (int i = 0; i < 40; i++)
    pos.push_back({std::sin(i * 0.7f) * 4, std::cos(i * 1.3f) * 4, std::sin(i * 0.3f) * 4, 1});
  for (int size : {2, 3, 4}) {
    SCOPED_TRACE(size);
    positions_ = pos;
    set_array(TNL_ATTRIB_POS, positions_.data(), size, GL_FLOAT, 16);
    draw({prim(GL_POINTS, 0, 40)});
    ASSERT_EQ(clip.size(), 40u);
    // The reference takes the context's own combined matrix, so this checks the vertex transform
    // and not the product of the two matrices.
    const float *mvp = ctx->ModelProjectMatrix->m;
    for (int i = 0; i < 40; i++) {
      // With size 2 the z in the array must be ignored and taken as 0, although the 16-byte stride
      // still steps over it.
      const double v[4] = {pos[i][0], pos[i][1], size > 2 ? pos[i][2] : 0.0, 1};
      double want[4];
      product(want, mvp, v);
      for (int k = 0; k < 4; k++)
        EXPECT_NEAR(clip[i][k], want[k], 1e-5 * (1 + std::fabs(want[k]))) << i << " " << k;
      const double w = want[3];
      // Each side is tested by itself, as some points lie behind the eye. For i = 5 with three
      // components, x is about -1.82 and w about -2.17, so x > w and x < -w both hold and bits
      // 0x01 and 0x02 are both set.
      const uint8_t flags = (want[0] > w ? 0x01 : 0) | (want[0] < -w ? 0x02 : 0) | (want[1] > w ? 0x04 : 0) |
                            (want[1] < -w ? 0x08 : 0) | (want[2] < -w ? 0x10 : 0) | (want[2] > w ? 0x20 : 0);
      EXPECT_EQ(clip_flags[i], flags) << i;
    }
  }
}

TEST_F(StagesTest, UserPlaneFlagsTheVerticesOutsideIt) {
  // Bit 2 enables plane 2, the index the plane is stored under below.
  ctx->Transform.ClipPlanesEnabled = 0x4;
  const float plane[4] = {1, 0, 0, -0.25f};  // keeps x >= 0.25
  std::memcpy(ctx->Transform._ClipUserPlane[2], plane, sizeof plane);
  draw_positions({{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0.25f, 0.5f, 0, 1}}, {prim(GL_POINTS, 0, 3)});
  // The plane distances are -0.25, 0.25 and 0: only a negative one sets 0x40, so a vertex exactly
  // on the plane counts as inside.
  EXPECT_EQ(clip_flags, (std::vector<uint8_t>{0x40, 0, 0}));
}

TEST_F(StagesTest, TwoComponentPositionsGetZZeroAndWOne) {
  const float xy[3][2] = {{0.5f, 0.25f}, {-0.5f, 0}, {0, 0.75f}};
  set_array(TNL_ATTRIB_POS, xy, 2);
  draw({prim(GL_POINTS, 0, 3)});
  ASSERT_EQ(clip.size(), 3u);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(clip[i], (Vec4{xy[i][0], xy[i][1], 0, 1}));
}

TEST_F(StagesTest, NormalizeWithAnIdentityModelview) {
  ctx->Light.Enabled = 1;
  ctx->Transform.Normalize = 1;
  // The lengths are 5 and 2, so (3, 0, 4) becomes (0.6, 0, 0.8) and (0, 2, 0) becomes (0, 1, 0).
  const float normals[2][3] = {{3, 0, 4}, {0, 2, 0}};
  set_array(TNL_ATTRIB_NORMAL, normals, 3);
  draw_positions({{0, 0, 0, 1}, {0.1f, 0, 0, 1}}, {prim(GL_POINTS, 0, 2)});
  ASSERT_EQ(inputs.size(), TNL_INPUT_SLOTS);
  EXPECT_NEAR(inputs[TNL_ATTRIB_NORMAL][0][0], 0.6f, 1e-6);
  EXPECT_NEAR(inputs[TNL_ATTRIB_NORMAL][0][2], 0.8f, 1e-6);
  EXPECT_NEAR(inputs[TNL_ATTRIB_NORMAL][1][1], 1.0f, 1e-6);
}

TEST_F(StagesTest, TextureMatrixTransformsItsUnitsCoordinates) {
  // Column-major, so s becomes 2s + 0.5 and t becomes 3t: (1, 1) gives (2.5, 3) and s = 0.25 gives
  // 1.
  const float scale[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
  _vorn_matrix_load_floats(ctx->TextureMatrix[1].Top, scale);
  const float tc[2][2] = {{1, 1}, {0.25f, 0}};
  set_array(TNL_ATTRIB_TEX0 + 1, tc, 2);
  // Unit 0 gets the same array, so a matrix applied to the wrong unit would show.
  set_array(TNL_ATTRIB_TEX0, tc, 2);
  draw_positions({{0, 0, 0, 1}, {0.1f, 0, 0, 1}}, {prim(GL_POINTS, 0, 2)});
  EXPECT_EQ(inputs[TNL_ATTRIB_TEX0 + 1][0][0], 2.5f);
  EXPECT_EQ(inputs[TNL_ATTRIB_TEX0 + 1][0][1], 3.0f);
  EXPECT_EQ(inputs[TNL_ATTRIB_TEX0 + 1][1][0], 1.0f);
  EXPECT_EQ(inputs[TNL_ATTRIB_TEX0][0][0], 1.0f);  // unit 0 keeps the identity
}

TEST_F(StagesTest, PointSizesAttenuateWithEyeDistance) {
  const float mv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -2, 1};
  load_matrix(&ctx->ModelView, mv);
  ctx->Transform.DepthClamp = 1;  // the eye distances put z outside the identity projection's range
  struct Case {
    float a, b, c;
    float want[2];  // eye distances 2 and 2.5
  };
  // The size is 4 * sqrt(1 / q) with q = a + b * d + c * d * d. In the second row, d = 2 gives q =
  // 1 + 4 = 5 and d = 2.5 gives 1 + 6.25 = 7.25.
  const Case cases[] = {
      {0, 0, 0, {4, 4}},  // q = 0: the point size
      {1, 0, 1, {4 * std::sqrt(1.0f / 5), 4 * std::sqrt(1.0f / 7.25f)}},
      {0, 2, 0, {4 * std::sqrt(1.0f / 4), 4 * std::sqrt(1.0f / 5)}},
  };
  for (const Case &c : cases) {
    ctx->Point.Size = 4;
    ctx->Point.Params[0] = c.a;
    ctx->Point.Params[1] = c.b;
    ctx->Point.Params[2] = c.c;
    ctx->Point._Attenuated = 1;
    // The second vertex is 0.1 off the axis on purpose: the distance used is the eye depth of 2.5,
    // not the slightly longer straight line to the eye.
    draw_positions({{0, 0, 0, 1}, {0.1f, 0, -0.5f, 1}}, {prim(GL_POINTS, 0, 2)});
    ASSERT_EQ(point_sizes.size(), 2u);
    EXPECT_FLOAT_EQ(point_sizes[0], c.want[0]);
    EXPECT_FLOAT_EQ(point_sizes[1], c.want[1]);
  }
}

// Entry k of the exponential table, exp(-k * 10 / 256). The expected values interpolate between
// neighbouring entries as the stage does, since the exact exponential would differ by more than
// the tolerance allows.
float fog_table(int k) { return std::exp(-static_cast<float>(k) * 0.0390625f); }

TEST_F(StagesTest, FogFactorsPerVertex) {
  ctx->Fog.Enabled = 1;
  ctx->Fog.FogCoordinateSource = GL_FOG_COORDINATE;
  // Makes the stage turn the coordinate into a blend factor; with false the slot keeps the
  // distance, as the next test shows.
  tnl->fog_per_vertex = true;
  struct Case {
    GLenum mode;
    float density, start, end;
    float coord;
    float want;
  };
  // Linear fog is (end - coord) / (end - start) clamped at 0: (10 - 2.5) / 10 = 0.75. Exponential
  // fog looks up coord * density * 25.6: 0.25 * 2 * 25.6 = 12.8, which is entry 12 plus 0.8 of the
  // step to 13. GL_EXP2 squares the product first: (2 * 0.5) squared * 25.6 = 25.6.
  const Case cases[] = {
      {GL_LINEAR, 1, 2, 2, 1.5f, 0.5f},  // start = end: s = 1
      {GL_LINEAR, 1, 0, 10, 2.5f, 0.75f},
      {GL_LINEAR, 1, 0, 10, 20, 0},
      {GL_EXP, 1, 0, 0, 10, 0.0006595f},  // t' = 256
      {GL_EXP, 1, 0, 0, 254.5f / 25.6f, fog_table(254) + 0.5f * (fog_table(255) - fog_table(254))},
      {GL_EXP, 2, 0, 0, 0.25f, fog_table(12) + 0.8f * (fog_table(13) - fog_table(12))},
      {GL_EXP, 1, 0, 0, -3, 1},  // a negative coordinate fogs as 0
      {GL_EXP2, 0.5f, 0, 0, 2, fog_table(25) + 0.6f * (fog_table(26) - fog_table(25))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.coord);
    ctx->Fog.Mode = c.mode;
    ctx->Fog.Density = c.density;
    ctx->Fog.Start = c.start;
    ctx->Fog.End = c.end;
    // The coordinate comes in as a current value instead of an array, so the stage must also cope
    // with a constant input.
    current_values[TNL_ATTRIB_FOG][0] = c.coord;
    draw_positions({{0, 0, 0, 1}}, {prim(GL_POINTS, 0, 1)});
    ASSERT_EQ(inputs.size(), TNL_INPUT_SLOTS);
    EXPECT_NEAR(inputs[TNL_ATTRIB_FOG][0][0], c.want, 2e-6);
  }
}

TEST_F(StagesTest, FogFromEyeDepthGoesOnWhenFoggedPerPixel) {
  const float mv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -3, 1};
  load_matrix(&ctx->ModelView, mv);
  ctx->Transform.DepthClamp = 1;
  ctx->Fog.Enabled = 1;
  ctx->Fog.FogCoordinateSource = GL_FRAGMENT_DEPTH;
  tnl->fog_per_vertex = false;
  // The depth has to come out the same whether or not eye coordinates are asked for: z = 0.5 moved
  // back by 3 is -2.5, which gives a distance of 2.5.
  for (bool eye : {false, true}) {
    ctx->NeedEyeCoords = eye;
    draw_positions({{0, 0, 0.5f, 1}, {0, 0, -0.5f, 1}}, {prim(GL_POINTS, 0, 2)});
    ASSERT_EQ(inputs.size(), TNL_INPUT_SLOTS);
    EXPECT_FLOAT_EQ(inputs[TNL_ATTRIB_FOG][0][0], 2.5f);
    EXPECT_FLOAT_EQ(inputs[TNL_ATTRIB_FOG][1][0], 3.5f);
  }
}

TEST_F(StagesTest, BadFogModeIsReportedAndDrawingGoesOn) {
  ctx->Fog.Enabled = 1;
  ctx->Fog.FogCoordinateSource = GL_FOG_COORDINATE;
  ctx->Fog.Mode = GL_NONE;
  tnl->fog_per_vertex = true;
  ::testing::internal::CaptureStderr();
  draw_positions({{0, 0, 0, 1}}, {prim(GL_POINTS, 0, 1)});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Bad fog mode in make_fog_coord"), std::string::npos) << err;
  // The primitive must still reach the render stage after the message, so a bad mode does not drop
  // the draw.
  EXPECT_EQ(prims.size(), 1u);
}

}  // namespace
