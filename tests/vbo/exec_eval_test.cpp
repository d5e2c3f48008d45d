// Immediate-mode evaluators: glEvalCoord and glEvalPoint emit the Bezier
// values of the enabled maps as vertices (exact at dyadic parameters),
// leave the application's current values alone, and pick one map per slot.
#include <gtest/gtest.h>

#include <vector>

#include "../main/list_compile_fixture.h"

namespace {

// Each test draws GL_POINTS, so a draw's input arrays list the emitted vertices one after another
// and can be compared with literal float lists.
class EvalTest : public ListCompileTest {
 protected:
  // Flushes first, because the vertices stay queued after glEnd. If there was not exactly one draw
  // it returns an empty vector, so the caller's comparison fails instead of indexing a draw that
  // is not there.
  std::vector<float> drawn(unsigned slot) {
    GLF(Flush)();
    if (draws().size() != 1)
      return {};
    return draws()[0].inputs[slot];
  }
};

// A quadratic curve: B(0.5) = P0/4 + P1/2 + P2/4.
const GLfloat curve[9] = {0, 0, 0, 1, 2, 0, 2, 0, 4};

TEST_F(EvalTest, CurvePointsAreTheBezierValues) {
  fresh();
  // The domain is 0 to 2, so parameters are rescaled before evaluation: u = 1 becomes 0.5 and
  // gives x = 0/4 + 1/2 + 2/4 = 1, and likewise y = 1 and z = 1.
  GLF(Map1f)(GL_MAP1_VERTEX_3, 0, 2, 3, 3, curve);
  GLF(Enable)(GL_MAP1_VERTEX_3);
  GLF(Begin)(GL_POINTS);
  GLF(EvalCoord1f)(0);
  GLF(EvalCoord1f)(1);
  const GLfloat u = 2;
  GLF(EvalCoord1fv)(&u);
  GLF(End)();
  EXPECT_EQ(drawn(0), (std::vector<float>{0, 0, 0, 1, 1, 1, 2, 0, 4}));
}

TEST_F(EvalTest, GridPointsRunFromTheFirstToTheLastValue) {
  fresh();
  GLF(Map1f)(GL_MAP1_VERTEX_3, 0, 1, 3, 3, curve);
  GLF(Enable)(GL_MAP1_VERTEX_3);
  // Four steps over 0 to 1 put grid point 2 at u = 0.5 and point 4 exactly on the end of the
  // domain.
  GLF(MapGrid1f)(4, 0, 1);
  GLF(Begin)(GL_POINTS);
  GLF(EvalPoint1)(0);
  GLF(EvalPoint1)(2);
  GLF(EvalPoint1)(4);
  GLF(End)();
  EXPECT_EQ(drawn(0), (std::vector<float>{0, 0, 0, 1, 1, 1, 2, 0, 4}));
}

TEST_F(EvalTest, EvaluatedColoursLeaveTheCurrentColour) {
  fresh();
  // Two RGBA control points make a linear map, so u = 0.5 gives their average, (0.5, 0, 0.5, 0.5).
  const GLfloat colors[8] = {1, 0, 0, 1, 0, 0, 1, 0};
  GLF(Map1f)(GL_MAP1_COLOR_4, 0, 1, 4, 2, colors);
  GLF(Map1f)(GL_MAP1_VERTEX_3, 0, 1, 3, 3, curve);
  GLF(Enable)(GL_MAP1_COLOR_4);
  GLF(Enable)(GL_MAP1_VERTEX_3);
  GLF(Color4f)(0.25f, 0.25f, 0.25f, 0.25f);
  GLF(Begin)(GL_POINTS);
  GLF(EvalCoord1f)(0.5f);
  // A plain vertex after the evaluated one must take the 0.25 colour set before glBegin, not the
  // colour the map produced.
  GLF(Vertex3f)(7, 7, 7);
  GLF(End)();
  GLF(Flush)();
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(draws()[0].inputs[VERT_ATTRIB_COLOR0],
            (std::vector<float>{0.5f, 0, 0.5f, 0.5f, 0.25f, 0.25f, 0.25f, 0.25f}));
  GLfloat c[4];
  GLF(GetFloatv)(GL_CURRENT_COLOR, c);
  EXPECT_EQ(c[0], 0.25f);
}

TEST_F(EvalTest, WithoutAVertexMapNothingIsEmitted) {
  fresh();
  GLF(Map1f)(GL_MAP1_VERTEX_3, 0, 1, 3, 3, curve);
  // The vertex map is defined but was not enabled, so the evaluation has no position to emit.
  GLF(Begin)(GL_POINTS);
  GLF(EvalCoord1f)(0.5f);
  GLF(End)();
  GLF(Flush)();
  EXPECT_TRUE(draws().empty());
}

TEST_F(EvalTest, TheWidestTextureMapWins) {
  fresh();
  const GLfloat tex2[4] = {0, 0, 1, 1};
  // Both maps give s = t = 0.5 at the midpoint; the size of 4 and r = 0.5 tell which one was used.
  const GLfloat tex4[8] = {0, 0, 0, 1, 1, 1, 1, 1};
  GLF(Map1f)(GL_MAP1_TEXTURE_COORD_2, 0, 1, 2, 2, tex2);
  GLF(Map1f)(GL_MAP1_TEXTURE_COORD_4, 0, 1, 4, 2, tex4);
  GLF(Map1f)(GL_MAP1_VERTEX_3, 0, 1, 3, 3, curve);
  GLF(Enable)(GL_MAP1_TEXTURE_COORD_2);
  GLF(Enable)(GL_MAP1_TEXTURE_COORD_4);
  GLF(Enable)(GL_MAP1_VERTEX_3);
  GLF(Begin)(GL_POINTS);
  GLF(EvalCoord1f)(0.5f);
  GLF(End)();
  GLF(Flush)();
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(draws()[0].sizes[VERT_ATTRIB_TEX0], 4);
  EXPECT_EQ(draws()[0].inputs[VERT_ATTRIB_TEX0], (std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
}

TEST_F(EvalTest, FlatSurfaceWithAutoNormalHasAUnitNormal) {
  fresh();
  // (i, j) u-major: P00, P01, P10, P11 of the unit square in z = 0.
  const GLfloat square[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
  // The u stride is 6 floats and the v stride 3, so stepping in u goes from P00 to P10 and the
  // surface is x = u, y = v.
  GLF(Map2f)(GL_MAP2_VERTEX_3, 0, 1, 6, 2, 0, 1, 3, 2, square);
  GLF(Enable)(GL_MAP2_VERTEX_3);
  GLF(Enable)(GL_AUTO_NORMAL);
  GLF(MapGrid2f)(4, 0, 1, 2, 0, 1);
  GLF(Begin)(GL_POINTS);
  GLF(EvalCoord2f)(0.25f, 0.5f);
  GLF(EvalPoint2)(4, 2);
  GLF(End)();
  GLF(Flush)();
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(draws()[0].inputs[0], (std::vector<float>{0.25f, 0.5f, 0, 1, 1, 0}));
  // The tangents are (1, 0, 0) along u and (0, 1, 0) along v; their cross product in that order is
  // (0, 0, 1).
  EXPECT_EQ(draws()[0].inputs[VERT_ATTRIB_NORMAL], (std::vector<float>{0, 0, 1, 0, 0, 1}));
}

}  // namespace
