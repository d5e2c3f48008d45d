// Feedback and selection of points, lines and triangles: the tokens and
// values in the feedback buffer, overflow counting, culling and hits.
#include <cstring>
#include <vector>

#include "main/feedback.h"
#include "swrast_fixture.h"

namespace swrast_test {
namespace {

// Green and blue stay 0 from the value-initialisation and w is 1, so the colour words expected
// below read r, 0, 0, 1.
sw_setup_vertex vertex(float x, float y, float z, float r) {
  sw_setup_vertex v{};
  v.attrib[FRAG_ATTRIB_WPOS][0] = x;
  v.attrib[FRAG_ATTRIB_WPOS][1] = y;
  v.attrib[FRAG_ATTRIB_WPOS][2] = z;
  v.attrib[FRAG_ATTRIB_WPOS][3] = 1.0f;
  v.attrib[FRAG_ATTRIB_COL0][0] = r;
  v.attrib[FRAG_ATTRIB_COL0][3] = 1.0f;
  return v;
}

class FeedbackTest : public SpanFixture {
 protected:
  // The fill of -1 makes words that were not written stand out. The buffer is registered before
  // the mode switch because GL refuses to enter feedback mode without one, and after assign
  // because assign may move the storage.
  void start(GLsizei size, GLenum type = GL_3D_COLOR) {
    buffer_.assign(size_t(size), -1.0f);
    _vorn_FeedbackBuffer(size, type, buffer_.data());
    _vorn_RenderMode(GL_FEEDBACK);
  }
  // glRenderMode returns the result of the mode being left, here the number of feedback words, or
  // a negative value on overflow.
  GLint finish() { return _vorn_RenderMode(GL_RENDER); }
  // The tests write context fields directly, which marks nothing as changed, so all state is
  // flagged dirty and derived again before drawing.
  void refresh() {
    _swrast_invalidate(ctx(), ~0u);
    _swrast_refresh_derived_state(ctx());
  }
  std::vector<float> buffer_;
  // z is in depth-buffer units: DepthMaxFloat of the 16-bit window.
  const float zmax_ = 65535.0f;
};

struct PrimitiveCase {
  const char *name;
  GLenum shade;
  int vertices;  // 1, 2 or 3
  // When false, the stipple counter is set to a nonzero value, and a line then starts with token
  // 1794 instead of 1799.
  bool reset_stipple;
  std::vector<float> want;  // GL_3D_COLOR words: x y z r g b a per vertex
};

TEST_F(FeedbackTest, TokensForATableOfPrimitives) {
  // Window z comes back divided by 65535, so 0, 65535 and 32767.5 are expected as 0, 1 and 0.5.
  const sw_setup_vertex v[3] = {vertex(1, 2, 0, 0.25f), vertex(5, 2, 65535.0f, 0.5f), vertex(1, 6, 32767.5f, 1.0f)};
  const PrimitiveCase cases[] = {
      {"point", GL_SMOOTH, 1, true, {1793, 1, 2, 0, 0.25f, 0, 0, 1}},
      {"line after a reset", GL_SMOOTH, 2, true, {1799, 1, 2, 0, 0.25f, 0, 0, 1, 5, 2, 1, 0.5f, 0, 0, 1}},
      {"line, flat", GL_FLAT, 2, false, {1794, 1, 2, 0, 0.5f, 0, 0, 1, 5, 2, 1, 0.5f, 0, 0, 1}},
      {"triangle, smooth", GL_SMOOTH, 3, false, {1795, 3, 1, 2, 0, 0.25f, 0,    0, 1, 5, 2, 1,
                                                 0.5f, 0, 0, 1, 1, 6,     0.5f, 1, 0, 0, 1}},
      {"triangle, flat", GL_FLAT, 3, false, {1795, 3, 1, 2, 0, 1, 0,    0, 1, 5, 2, 1,
                                             1,    0, 0, 1, 1, 6, 0.5f, 1, 0, 0, 1}},
  };
  for (const PrimitiveCase &c : cases) {
    SCOPED_TRACE(c.name);
    build(16);
    ctx_->Light.ShadeModel = c.shade;
    refresh();
    if (!c.reset_stipple)
      ctx_->swrast_context->stipple_count = 3;
    start(64);
    if (c.vertices == 1)
      _swrast_point_feedback_mode(ctx(), &v[0]);
    if (c.vertices == 2)
      _swrast_line_feedback_mode(ctx(), &v[0], &v[1]);
    if (c.vertices == 3)
      _swrast_triangle_feedback_mode(ctx(), &v[0], &v[1], &v[2]);
    ASSERT_EQ(finish(), GLint(c.want.size()));
    for (size_t i = 0; i < c.want.size(); i++)
      EXPECT_FLOAT_EQ(buffer_[i], c.want[i]) << i;
  }
}

TEST_F(FeedbackTest, LineTokensFollowTheStippleCounter) {
  build(16);
  refresh();
  const sw_setup_vertex a = vertex(0, 0, 0, 0), b = vertex(1, 1, 0, 0);
  start(64, GL_2D);
  _swrast_reset_stipple_counter(ctx());
  // A GL_2D line is a token and two x, y pairs, 5 words, so three lines give 15 and their tokens
  // sit at 0, 5 and 10. The first line moves the counter off zero, which is why the other two get
  // the plain token.
  for (int i = 0; i < 3; i++)
    _swrast_line_feedback_mode(ctx(), &a, &b);
  ASSERT_EQ(finish(), 15);
  EXPECT_EQ(buffer_[0], 1799.0f);
  EXPECT_EQ(buffer_[5], 1794.0f);
  EXPECT_EQ(buffer_[10], 1794.0f);
}

TEST_F(FeedbackTest, OverflowStoresWhatFitsAndCountsEverything) {
  build(16);
  refresh();
  const sw_setup_vertex p = vertex(7, 8, 0, 0);
  // The point needs 8 words; the two that fit are its token and x.
  start(2);
  _swrast_point_feedback_mode(ctx(), &p);
  EXPECT_EQ(buffer_[0], 1793.0f);
  EXPECT_EQ(buffer_[1], 7.0f);
  // Too many words: glRenderMode reports -1.
  EXPECT_EQ(finish(), -1);
}

TEST_F(FeedbackTest, CulledTrianglesGiveNoFeedbackAndNoHit) {
  build(16);
  ctx_->Polygon.CullFlag = 1;
  ctx_->Polygon.CullFaceMode = GL_BACK;
  refresh();
  // Clockwise in window coordinates: back-facing.
  const sw_setup_vertex v[3] = {vertex(0, 0, 100, 0), vertex(0, 4, 200, 0), vertex(4, 0, 300, 0)};
  start(64);
  _swrast_triangle_feedback_mode(ctx(), &v[0], &v[1], &v[2]);
  EXPECT_EQ(finish(), 0);

  GLuint hits[16] = {};
  // As with feedback, the buffer has to be set before the mode is entered.
  _vorn_SelectBuffer(16, hits);
  _vorn_RenderMode(GL_SELECT);
  _vorn_InitNames();
  _vorn_PushName(7);
  _swrast_triangle_select_mode(ctx(), &v[0], &v[1], &v[2]);
  EXPECT_EQ(_vorn_RenderMode(GL_RENDER), 0);
  // Front-facing: one hit with its depth range.
  _vorn_RenderMode(GL_SELECT);
  _vorn_InitNames();
  _vorn_PushName(7);
  // Swapping the last two vertices turns the signed area from -16 to +16. The point at depth 100
  // is drawn under the same name stack, so it joins the triangle's hit record instead of adding a
  // second one.
  _swrast_triangle_select_mode(ctx(), &v[0], &v[2], &v[1]);
  _swrast_point_select_mode(ctx(), &v[0]);
  EXPECT_EQ(_vorn_RenderMode(GL_RENDER), 1);
  EXPECT_EQ(hits[0], 1u);
  // A hit record holds the name count, minimum depth, maximum depth and then the names. Depths are
  // scaled to the full 32-bit range, hence the division by 2^32 - 1.
  EXPECT_NEAR(double(hits[1]) / 4294967295.0, 100.0 / zmax_, 1e-6);
  EXPECT_NEAR(double(hits[2]) / 4294967295.0, 300.0 / zmax_, 1e-6);
  EXPECT_EQ(hits[3], 7u);
}

}  // namespace
}  // namespace swrast_test
