// A current context with software colour (and optionally depth and
// stencil) renderbuffers and a rasterizer record, for writing spans and
// reading the pixels back.
#ifndef VORN_TESTS_SWRAST_FIXTURE_H
#define VORN_TESTS_SWRAST_FIXTURE_H

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "../main/core_fixture.h"
#include "main/framebuffer.h"
#include "main/renderbuffer.h"
#include "swrast/swrast.h"
#include "fill_convention.h"

namespace swrast_test {

using rgba8 = std::array<GLubyte, 4>;

// A current context drawing into a software RGBA8 window, with depth and
// stencil buffers when their bits are non-zero, and the rasterizer record.
inline void open_software_window(GLuint width, GLuint height, int depth_bits, gl_visual_config *vis,
                                 core_test::context_ptr *ctx, core_test::framebuffer_ptr *fb, int stencil_bits = 0) {
  *vis = core_test::make_visual(depth_bits, stencil_bits);
  *ctx = core_test::make_context(*vis);
  // An ASSERT returns from this helper only, not from its caller, so a caller has to wrap the call
  // in ASSERT_NO_FATAL_FAILURE, as SpanFixture::build does, or it runs on with a half-built
  // context.
  ASSERT_TRUE(*ctx);
  gl_context *c = ctx->get();
  *fb = core_test::make_window(*vis);
  ASSERT_TRUE(_vorn_add_color_renderbuffers(c, fb->get(), 8, 8, true, true, false, false));
  if (depth_bits) {
    ASSERT_TRUE(_vorn_add_depth_renderbuffer(c, fb->get(), GLuint(depth_bits)));
  }
  if (stencil_bits) {
    ASSERT_TRUE(_vorn_add_stencil_renderbuffer(c, fb->get(), GLuint(stencil_bits)));
  }
  // The resize follows the attachment of the renderbuffers, so the same width and height reach
  // colour, depth and stencil alike.
  _vorn_resize_framebuffer(c, fb->get(), width, height);
  ASSERT_TRUE(_vorn_set_current_context(c, fb->get(), fb->get()));
  _vorn_update_framebuffer(c);
  _vorn_compute_draw_bounds(c);
  _vorn_compute_depth_max(fb->get());
  // The rasterizer record comes last, on top of a context that is already current;
  // SpanFixture::release takes it down first.
  ASSERT_TRUE(_swrast_create_context(c));
}

// A colour renderbuffer of 16-bit or float channels (four per pixel)
// without direct addressing; its accessors find it through Data.
class FakeColorBuffer {
 public:
  // GL_UNSIGNED_SHORT gives 4 * 2 = 8 bytes per pixel, and any other type is laid out as floats, 4
  // * 4 = 16. A 64x8 float buffer therefore holds 8192 bytes, all zero at the start.
  FakeColorBuffer(GLenum type, GLuint width, GLuint height)
      : element_(type == GL_UNSIGNED_SHORT ? 8 : 16), width_(width), bytes_(size_t(width) * height * element_) {
    rb_.Width = width;
    rb_.Height = height;
    rb_.RowStride = GLint(width);
    rb_.DataType = type;
    rb_._BaseFormat = GL_RGBA;
    // The hooks are captureless lambdas, as plain function pointers must be, so the object travels
    // in Data. A copied or moved object would still carry the old address here, so keep it where
    // it was built.
    rb_.Data = this;
    rb_.GetPointer = [](gl_context *, gl_renderbuffer_record *, GLint, GLint) -> void * { return nullptr; };
    rb_.ReadRow = [](gl_context *, gl_renderbuffer_record *rb, GLuint n, GLint x, GLint y, void *values) {
      FakeColorBuffer *f = of(rb);
      memcpy(values, f->at(x, y), size_t(n) * f->element_);
    };
    // A null mask writes the whole run. A zero mask byte skips its pixel, but values is indexed by
    // i all the same: with mask {1, 0, 1}, the third source pixel goes to x + 2.
    rb_.WriteRow = [](gl_context *, gl_renderbuffer_record *rb, GLuint n, GLint x, GLint y, const void *values,
                      const GLubyte *mask) {
      FakeColorBuffer *f = of(rb);
      for (GLuint i = 0; i < n; i++)
        if (!mask || mask[i])
          memcpy(f->at(x + GLint(i), y), static_cast<const GLubyte *>(values) + size_t(i) * f->element_, f->element_);
    };
    rb_.FillRow = [](gl_context *, gl_renderbuffer_record *rb, GLuint n, GLint x, GLint y, const void *value,
                     const GLubyte *mask) {
      FakeColorBuffer *f = of(rb);
      for (GLuint i = 0; i < n; i++)
        if (!mask || mask[i])
          memcpy(f->at(x + GLint(i), y), value, f->element_);
    };
    rb_.ReadPoints = [](gl_context *, gl_renderbuffer_record *rb, GLuint n, const GLint xs[], const GLint ys[],
                        void *values) {
      FakeColorBuffer *f = of(rb);
      for (GLuint i = 0; i < n; i++)
        memcpy(static_cast<GLubyte *>(values) + size_t(i) * f->element_, f->at(xs[i], ys[i]), f->element_);
    };
    // Points are written in order, so when a position occurs twice the later unmasked value stays.
    rb_.WritePoints = [](gl_context *, gl_renderbuffer_record *rb, GLuint n, const GLint xs[], const GLint ys[],
                         const void *values, const GLubyte *mask) {
      FakeColorBuffer *f = of(rb);
      for (GLuint i = 0; i < n; i++)
        if (!mask || mask[i])
          memcpy(f->at(xs[i], ys[i]), static_cast<const GLubyte *>(values) + size_t(i) * f->element_, f->element_);
    };
  }
  gl_renderbuffer_record *rb() { return &rb_; }
  // T has to match the channel type given to the constructor, GLushort for 8-byte pixels and float
  // for 16-byte ones, because the copy is sized by T and not by element_.
  template <typename T>
  std::array<T, 4> get(GLint x, GLint y) {
    std::array<T, 4> v;
    memcpy(v.data(), at(x, y), sizeof(v));
    return v;
  }
  template <typename T>
  void set(GLint x, GLint y, std::array<T, 4> v) {
    memcpy(at(x, y), v.data(), sizeof(v));
  }

 private:
  static FakeColorBuffer *of(gl_renderbuffer_record *rb) { return static_cast<FakeColorBuffer *>(rb->Data); }
  // Nothing is range-checked. In a 64-wide buffer of 8-byte pixels, (3, 2) is at byte (2 * 64 + 3)
  // * 8 = 1048.
  GLubyte *at(GLint x, GLint y) { return bytes_.data() + (size_t(y) * width_ + size_t(x)) * element_; }
  gl_renderbuffer_record rb_{};
  // Declared ahead of bytes_ because members are initialised in declaration order and the size of
  // bytes_ is computed from element_.
  GLuint element_, width_;
  std::vector<GLubyte> bytes_;
};

class SpanFixture : public core_test::CoreTest {
 protected:
  static constexpr GLuint W = 64, H = 8;

  void TearDown() override { release(); }

  // A fresh context and window; depth and stencil buffers when their bits
  // are non-zero. Every buffer starts cleared to zero.
  void build(int depth_bits = 0, int stencil_bits = 0) {
    // Lets a test call build again with other bits; the old rasterizer record and context go
    // before the new ones are made.
    release();
    ASSERT_NO_FATAL_FAILURE(open_software_window(W, H, depth_bits, &vis_, &ctx_, &fb_, stencil_bits));
    gl_context *ctx = ctx_.get();
    sw_ = _swrast_get_context(ctx);
    // Borrowed from the framebuffer, like sw_ from the context, so both are good only until the
    // next release or build.
    rb_ = ctx->DrawBuffer->DrawRenderbuffers[0];
    ASSERT_NE(rb_, nullptr);
    // One zero row serves every buffer: 64 * 16 = 1024 bytes covers pixels of up to 16 bytes.
    const std::vector<GLubyte> zero(W * 16, 0);
    for (GLuint y = 0; y < H; y++)
      rb_->WriteRow(ctx, rb_, W, 0, GLint(y), zero.data(), nullptr);
    for (gl_renderbuffer_record *rb : {depth_rb(), stencil_rb()})
      if (rb)
        for (GLuint y = 0; y < H; y++)
          rb->WriteRow(ctx, rb, W, 0, GLint(y), zero.data(), nullptr);
  }

  void release() {
    // With no context there is nothing to undo, which makes the first build and a repeated release
    // harmless.
    if (!ctx_)
      return;
    _swrast_destroy_context(ctx_.get());
    EXPECT_EQ(ctx_->swrast_context, nullptr);
    // The qualified call bypasses virtual dispatch. A plain TearDown() would come back through the
    // override into release without end.
    core_test::CoreTest::TearDown();
    ctx_.reset();
    fb_.reset();
  }

  // The state is written straight into the context, so the draw bounds derived from it must be
  // recomputed before the next span.
  void set_scissor(bool on, GLint x, GLint y, GLint width, GLint height) {
    gl_scissor_state &sc = ctx_->Scissor;
    sc.Enabled = on;
    sc.X = x;
    sc.Y = y;
    sc.Width = width;
    sc.Height = height;
    bounds_changed();
  }

  // After a scissor or size change.
  void bounds_changed() {
    _vorn_update_framebuffer(ctx_.get());
    _vorn_compute_draw_bounds(ctx_.get());
  }

  gl_context *ctx() { return ctx_.get(); }
  gl_renderbuffer_record *depth_rb() { return ctx_->DrawBuffer->DepthRenderbuffer; }
  gl_renderbuffer_record *stencil_rb() { return ctx_->DrawBuffer->StencilRenderbuffer; }

  rgba8 pixel(GLint x, GLint y) {
    rgba8 p{};
    rb_->ReadRow(ctx_.get(), rb_, 1, x, y, p.data());
    return p;
  }
  void set_pixel(GLint x, GLint y, rgba8 c) { rb_->WriteRow(ctx_.get(), rb_, 1, x, y, c.data(), nullptr); }
  // A 16-bit buffer fills only two of the four bytes of v, hence the zero start and the mask.
  GLuint depth_at(GLint x, GLint y) {
    GLuint v = 0;
    depth_rb()->ReadRow(ctx_.get(), depth_rb(), 1, x, y, &v);
    return depth_rb()->DataType == GL_UNSIGNED_SHORT ? (v & 0xFFFF) : v;
  }
  GLubyte stencil_at(GLint x, GLint y) {
    GLubyte v = 0;
    stencil_rb()->ReadRow(ctx_.get(), stencil_rb(), 1, x, y, &v);
    return v;
  }

  // A horizontal run with colours from fixed-point start values and steps
  // and 1/w = 1.
  sw_span run(GLint x, GLint y, GLuint n, rgba8 c, GLint red_step = 0) {
    // Zeroing the span leaves the green, blue and alpha steps at 0. Only red can vary: c[0] = 10
    // with red_step = 2 gives 16 at the fourth pixel.
    sw_span s{};
    s.x = x;
    s.y = y;
    s.end = n;
    s.prim = GL_POLYGON;
    s.interp_flags = SW_RGBA;
    s.fx_red = GLint(c[0]) << SW_FIXED_SHIFT;
    s.fx_green = GLint(c[1]) << SW_FIXED_SHIFT;
    s.fx_blue = GLint(c[2]) << SW_FIXED_SHIFT;
    s.fx_alpha = GLint(c[3]) << SW_FIXED_SHIFT;
    s.fx_red_step = red_step << SW_FIXED_SHIFT;
    s.attr_start[FRAG_ATTRIB_WPOS][3] = 1.0f;
    // Every span from run shares this one block, and run neither fills nor clears it, so values of
    // an earlier span are still there.
    s.arrays = sw_->span_arrays;
    return s;
  }

  // Back to byte colours after a test that left the block in floats.
  void reset_color_type() {
    // The type and the pointer describe the same storage and have to change together.
    sw_->span_arrays->color_type = GL_UNSIGNED_BYTE;
    sw_->span_arrays->color = sw_->span_arrays->color8;
  }

  gl_visual_config vis_{};
  core_test::context_ptr ctx_;
  core_test::framebuffer_ptr fb_;
  sw_rasterizer_context *sw_ = nullptr;
  gl_renderbuffer_record *rb_ = nullptr;
};

}  // namespace swrast_test

#endif
