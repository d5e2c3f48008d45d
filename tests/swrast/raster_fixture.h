// A small software window with the rasterizer, for tests that draw
// points, lines and triangles through the rasterizer's hooks and read the
// pixels back.
#ifndef VORN_TESTS_SWRAST_RASTER_FIXTURE_H
#define VORN_TESTS_SWRAST_RASTER_FIXTURE_H

#include <array>
#include <cstring>
#include <vector>

#include "swrast_fixture.h"

namespace swrast_test {

using rgba8 = std::array<GLubyte, 4>;

inline sw_setup_vertex make_vertex(float x, float y, rgba8 c = {255, 255, 255, 255}, float z = 0.0f) {
  sw_setup_vertex v{};
  v.attrib[0][0] = x;
  v.attrib[0][1] = y;
  v.attrib[0][2] = z;
  v.attrib[0][3] = 1.0f;
  std::memcpy(v.color, c.data(), 4);
  for (int i = 0; i < 4; i++)
    v.attrib[FRAG_ATTRIB_COL0][i] = c[i] / 255.0f;
  v.point_size = 1.0f;
  return v;
}

// A state and the function a chooser must pick under it.
template <typename Fn>
struct pick_case {
  const char *name;
  void (*set)(gl_context *);
  Fn want;
};

class RasterTest : public core_test::CoreTest {
 protected:
  static constexpr GLint W = 32, H = 24;
  void SetUp() override { open(0); }
  void open(int depth_bits) {
    ASSERT_NO_FATAL_FAILURE(open_software_window(W, H, depth_bits, &vis_, &ctx_, &fb_));
    ctx_->Light.ShadeModel = GL_SMOOTH;
    changed();
    rb_ = ctx_->DrawBuffer->DrawRenderbuffers[0];
    ASSERT_NE(rb_, nullptr);
    clear();
  }
  void TearDown() override {
    _swrast_destroy_context(ctx_.get());
    core_test::CoreTest::TearDown();
    ctx_.reset();
    fb_.reset();
  }
  void reopen() {
    TearDown();
    SetUp();
  }
  // A cleared window of another size in place of the default one.
  void open_sized(GLint width, GLint height) {
    TearDown();
    ASSERT_NO_FATAL_FAILURE(open_software_window(GLuint(width), GLuint(height), 0, &vis_, &ctx_, &fb_));
    rb_ = ctx_->DrawBuffer->DrawRenderbuffers[0];
    const std::vector<GLubyte> zero(size_t(width) * 4, 0);
    for (GLint y = 0; y < height; y++)
      rb_->WriteRow(ctx_.get(), rb_, GLuint(width), 0, y, zero.data(), nullptr);
  }
  // Line stipple on with a fresh counter.
  void stipple(GLushort pattern, int factor) {
    ctx_->Line.StippleFlag = 1;
    ctx_->Line.StipplePattern = pattern;
    ctx_->Line.StippleFactor = factor;
    changed();
    _swrast_reset_stipple_counter(ctx_.get());
  }
  gl_context *ctx() { return ctx_.get(); }
  sw_rasterizer_context *sw() { return _swrast_get_context(ctx_.get()); }
  void clear() {
    const std::vector<GLubyte> zero(W * 4, 0);
    for (GLint y = 0; y < H; y++)
      rb_->WriteRow(ctx_.get(), rb_, W, 0, y, zero.data(), nullptr);
  }
  void changed(GLbitfield bits = ~0u) { _swrast_invalidate(ctx_.get(), bits); }
  rgba8 pixel(GLint x, GLint y) {
    rgba8 p{};
    rb_->ReadRow(ctx_.get(), rb_, 1, x, y, p.data());
    return p;
  }
  // Alpha of every pixel, row-major.
  std::vector<int> alphas() {
    std::vector<int> a(W * H);
    for (GLint y = 0; y < H; y++)
      for (GLint x = 0; x < W; x++)
        a[y * W + x] = pixel(x, y)[3];
    return a;
  }
  void point(const sw_setup_vertex &v) { _swrast_draw_point(ctx_.get(), &v); }
  void line(const sw_setup_vertex &a, const sw_setup_vertex &b) { _swrast_draw_line(ctx_.get(), &a, &b); }
  void triangle(const sw_setup_vertex &a, const sw_setup_vertex &b, const sw_setup_vertex &c) {
    _swrast_draw_triangle(ctx_.get(), &a, &b, &c);
  }

  // Each case on a fresh context: the chooser fills the slot with the
  // function the case wants.
  template <typename Fn, size_t N>
  void expect_picks(const pick_case<Fn> (&cases)[N], void (*pick)(gl_context *), Fn sw_rasterizer_context::*slot) {
    for (const pick_case<Fn> &k : cases) {
      reopen();
      k.set(ctx());
      changed();
      _swrast_refresh_derived_state(ctx());
      pick(ctx());
      EXPECT_EQ(sw()->*slot, k.want) << k.name;
    }
  }

  gl_visual_config vis_{};
  core_test::context_ptr ctx_;
  core_test::framebuffer_ptr fb_;
  gl_renderbuffer_record *rb_ = nullptr;
};

// The alpha the span writer leaves for full alpha times a coverage.
inline int covered_alpha(float coverage) { return int(255.0f * coverage); }

}  // namespace swrast_test

#endif
