// The rasterizer record and the span writer: spans written into software
// renderbuffers and read back pixel by pixel.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "swrast/swrast.h"
#include "swrast_fixture.h"

namespace {

using swrast_test::rgba8;

// Builds spans by hand, sends them through _swrast_run_span_pipeline and reads the pixels back;
// later tests exercise the row helpers and the rasterizer record itself. For the record they
// follow one cycle: _swrast_invalidate marks state as changed and puts validating functions in the
// draw slots, and a draw or _swrast_refresh_derived_state brings the derived values up to date.
// State is written straight into ctx_, so the tests of the record announce it through
// _swrast_invalidate. A span's arrays belong to its caller, and several tests check that the
// pipeline hands them back as it found them.
class SwrastTest : public swrast_test::SpanFixture {
 protected:
  // Some tests also call this once per case, to start from a new, empty window.
  void SetUp() override { build(); }
};

// Alpha is zero as well, so an untouched pixel differs from one drawn in opaque black.
const rgba8 kBlack{0, 0, 0, 0};

TEST_F(SwrastTest, HorizontalRunsAreClippedToTheDrawingBounds) {
  struct clip_case {
    bool scissor;
    GLint x, y;
    GLuint n;
    GLint first, last;  // expected written columns, inclusive; first > last: none
  };
  const clip_case cases[] = {
      {false, 4, 2, 10, 4, 13},              // inside
      {false, -5, 3, 10, 0, 4},              // left of the buffer
      {false, 60, 1, 10, 60, 63},            // past the right edge
      {false, 64, 1, 10, 1, 0},              // wholly right
      {false, -10, 1, 10, 1, 0},             // wholly left
      {false, 0, 8, 10, 1, 0},               // above
      {false, 0, -1, 10, 1, 0},              // below
      {false, INT32_MAX - 2, 1, 100, 1, 0},  // the end does not wrap round
      {true, 0, 2, 40, 10, 19},              // scissor 10..19
      {true, 0, 6, 40, 1, 0},                // above the scissor box
  };
  for (const clip_case &c : cases) {
    SetUp();
    // The box covers columns 10 to 19 and rows 0 to 4, so of the scissored runs the one in row 2
    // is cut to ten pixels and the one in row 6 vanishes.
    set_scissor(c.scissor, 10, 0, 10, 5);
    // Red rises by one per fragment, so each pixel tells from which step it came.
    sw_span s = run(c.x, c.y, c.n, {0, 50, 60, 255}, 1);
    _swrast_run_span_pipeline(ctx_.get(), &s);
    for (GLint y = 0; y < GLint(H); y++)
      for (GLint x = 0; x < GLint(W); x++) {
        const bool written = y == c.y && x >= c.first && x <= c.last;
        // Red counts from the unclipped start. The run at -5 must show red 5 in column 0; a clip
        // that moved the start without advancing the colour would show 0.
        const rgba8 want = written ? rgba8{GLubyte(x - c.x), 50, 60, 255} : kBlack;
        ASSERT_EQ(pixel(x, y), want) << "run at " << c.x << "," << c.y << " pixel " << x << "," << y;
      }
  }
}

TEST_F(SwrastTest, LeftClippedAttributesStartAtTheFirstSurvivingFragment) {
  // Without the colour sum the secondary colour would not reach the pixels, and the clipped
  // interpolation could not be seen.
  ctx_->Fog.ColorSumEnabled = 1;
  _swrast_invalidate(ctx_.get(), ~0u);
  sw_span s = run(-4, 0, 8, {10, 10, 10, 255});
  // Secondary colour is interpolated in floats: 0.1 per step in red.
  s.attr_start[FRAG_ATTRIB_COL1][0] = 0.0f;
  s.attr_dx[FRAG_ATTRIB_COL1][0] = 0.1f;
  // The run covers columns -4 to 3, so four of its eight fragments are cut off and every
  // interpolated attribute has to advance by four steps.
  _swrast_run_span_pipeline(ctx_.get(), &s);
  // Column 0 is step 4: 10 + 0.4 x 255.
  EXPECT_EQ(pixel(0, 0)[0], 10 + 102);
  EXPECT_EQ(pixel(1, 0)[0], 138);  // 10 + 127.5, rounded
  EXPECT_EQ(pixel(0, 0)[1], 10);
}

TEST_F(SwrastTest, PolygonStippleTopBitPassesEveryThirtySecondColumn) {
  for (uint32_t &row : ctx_->PolygonStipple)
    row = 0x80000000u;
  ctx_->Polygon.StippleFlag = 1;
  sw_span s = run(0, 1, W, {200, 0, 0, 255});
  _swrast_run_span_pipeline(ctx_.get(), &s);
  // Fragments with their own coordinates, in row 3.
  sw_span p = run(0, 0, W, {0, 200, 0, 255});
  // With this flag the position comes from xs and ys, so the run's own row 0 is not used and the
  // stipple must be looked up with each fragment's coordinates.
  p.array_flags = SW_XY;
  for (GLuint i = 0; i < W; i++) {
    p.arrays->xs[i] = GLint(i);
    p.arrays->ys[i] = 3;
  }
  _swrast_run_span_pipeline(ctx_.get(), &p);
  for (GLint x = 0; x < GLint(W); x++) {
    // The pattern repeats after 32 columns, so columns 0 and 32 of the 64 pass.
    const bool pass = x % 32 == 0;
    EXPECT_EQ(pixel(x, 1), (pass ? rgba8{200, 0, 0, 255} : kBlack)) << x;
    EXPECT_EQ(pixel(x, 3), (pass ? rgba8{0, 200, 0, 255} : kBlack)) << x;
  }
  // Points and lines are not stippled.
  sw_span line = run(0, 2, 4, {1, 2, 3, 4});
  line.prim = GL_LINE;
  _swrast_run_span_pipeline(ctx_.get(), &line);
  EXPECT_EQ(pixel(3, 2), (rgba8{1, 2, 3, 4}));
}

TEST_F(SwrastTest, MaskedOutSingleBufferWritesNoColour) {
  // Clears all four components of the only draw buffer. The span's alpha is 9, so even a write of
  // alpha alone would show.
  std::memset(ctx_->Color.ColorMask[0], 0, 4);
  sw_span s = run(0, 0, 8, {9, 9, 9, 9});
  _swrast_run_span_pipeline(ctx_.get(), &s);
  for (GLint x = 0; x < 8; x++)
    EXPECT_EQ(pixel(x, 0), kBlack);
}

TEST_F(SwrastTest, CallerMaskAndCoverageAndFlagsRestored) {
  sw_span s = run(0, 0, 4, {100, 100, 100, 200});
  s.array_flags = SW_MASK | SW_COVERAGE;
  const GLubyte live[4] = {1, 0, 1, 1};
  // Coverage scales alpha and leaves the other channels: 200 * 0.5 gives 100, and 200 * 2.0 is
  // held at 255. The second fragment is dead in the mask, so its coverage does not matter.
  const float cov[4] = {1.0f, 1.0f, 0.5f, 2.0f};
  std::memcpy(s.arrays->live, live, 4);
  std::memcpy(s.arrays->coverage, cov, sizeof(cov));
  _swrast_run_span_pipeline(ctx_.get(), &s);
  EXPECT_EQ(pixel(0, 0), (rgba8{100, 100, 100, 200}));
  EXPECT_EQ(pixel(1, 0), kBlack);
  EXPECT_EQ(pixel(2, 0), (rgba8{100, 100, 100, 100}));
  EXPECT_EQ(pixel(3, 0), (rgba8{100, 100, 100, 255}));
  // Whatever the pipeline changes on the way, the flags, colour type and colour pointer must end
  // as they began, so that the caller can go on using the span.
  EXPECT_EQ(s.array_flags, SW_MASK | SW_COVERAGE);
  EXPECT_EQ(s.interp_flags, SW_RGBA);
  EXPECT_EQ(s.arrays->color_type, static_cast<GLenum>(GL_UNSIGNED_BYTE));
  EXPECT_EQ(s.arrays->color, s.arrays->color8);
}

TEST_F(SwrastTest, FloatColoursConvertAndClampOnlyWhenAsked) {
  for (GLenum clamp : {GLenum(GL_TRUE), GLenum(GL_FIXED_ONLY)}) {
    ctx_->Color.ClampFragmentColor = clamp;
    sw_span s = run(0, 0, 1, kBlack);
    s.array_flags = SW_RGBA;
    // The flag, the attribute bit, the type and the pointer have to agree: together they say that
    // the colours are floats stored in the COL0 array and are not interpolated.
    s.array_attribs = 1u << FRAG_ATTRIB_COL0;
    s.arrays->color_type = GL_FLOAT;
    s.arrays->color = s.arrays->attribs[FRAG_ATTRIB_COL0];
    const float c[4] = {2.0f, -1.0f, 0.5f, 1.0f};
    std::memcpy(s.arrays->attribs[FRAG_ATTRIB_COL0][0], c, sizeof(c));
    _swrast_run_span_pipeline(ctx_.get(), &s);
    EXPECT_EQ(s.arrays->color_type, static_cast<GLenum>(GL_FLOAT));
    // With GL_TRUE the clamp is done in the span's array, so 2.0 turns into 1.0 there. With
    // GL_FIXED_ONLY the array keeps 2.0, and the values are limited only when converted to the
    // buffer's bytes, so the pixel is the same.
    if (clamp == GL_TRUE)
      EXPECT_EQ(s.arrays->attribs[FRAG_ATTRIB_COL0][0][0], 1.0f);
    else
      EXPECT_EQ(s.arrays->attribs[FRAG_ATTRIB_COL0][0][0], 2.0f);
    const rgba8 p = pixel(0, 0);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    EXPECT_NEAR(p[2], 128, 1);
    // The pipeline leaves the colour type as the caller set it, so the test has to undo its own
    // change before the next span.
    reset_color_type();
  }
}

TEST_F(SwrastTest, EveryColourDrawBufferReceivesTheSpan) {
  gl_framebuffer_record *fb = ctx_->DrawBuffer;
  gl_renderbuffer_record *front = fb->Attachment[BUFFER_FRONT_LEFT].Renderbuffer;
  ASSERT_NE(front, nullptr);
  // If both slots named one buffer, the second write could not be told from the first.
  ASSERT_NE(front, rb_);
  fb->DrawRenderbuffers[1] = front;
  fb->DrawBufferCount = 2;
  // Float colours: each buffer converts from the same values.
  sw_span s = run(2, 1, 3, kBlack);
  s.array_flags = SW_RGBA;
  s.array_attribs = 1u << FRAG_ATTRIB_COL0;
  s.arrays->color_type = GL_FLOAT;
  s.arrays->color = s.arrays->attribs[FRAG_ATTRIB_COL0];
  for (GLuint i = 0; i < 3; i++)
    for (int c = 0; c < 4; c++)
      s.arrays->attribs[FRAG_ATTRIB_COL0][i][c] = c == 3 ? 1.0f : float(i) * 0.5f;
  _swrast_run_span_pipeline(ctx_.get(), &s);
  for (gl_renderbuffer_record *rb : {rb_, front})
    for (GLint i = 0; i < 3; i++) {
      rgba8 p{};
      rb->ReadRow(ctx_.get(), rb, 1, 2 + i, 1, p.data());
      // The fragments hold 0, 0.5 and 1; the middle one is 127.5 in bytes, hence the tolerance of
      // one.
      const GLubyte v = i == 0 ? 0 : i == 1 ? 128 : 255;
      EXPECT_NEAR(p[0], v, 1) << i;
      EXPECT_EQ(p[3], 255) << i;
    }
  // Were the byte conversion for the first buffer left in the span, the second buffer would be
  // given bytes instead of the original floats.
  EXPECT_EQ(s.arrays->color_type, static_cast<GLenum>(GL_FLOAT));
  reset_color_type();
  // Slot 1 was filled by plain assignment, so it is emptied again before the fixture takes the
  // framebuffer down.
  fb->DrawBufferCount = 1;
  fb->DrawRenderbuffers[1] = nullptr;
}

TEST_F(SwrastTest, ClippedRowsAndRgbaRowReads) {
  // Each byte holds its own index, so source pixel k starts with the value 4k and shows where it
  // landed.
  std::vector<GLubyte> row(W * 4);
  for (GLuint i = 0; i < row.size(); i++)
    row[i] = GLubyte(i);
  // Two of the eight pixels lie left of the buffer. Source pixel 2, starting at byte 8, therefore
  // lands in column 0 and pixel 7 in column 5, and column 6 is not reached.
  _swrast_write_clipped_row(ctx_.get(), rb_, 8, -2, 4, row.data(), 4);
  EXPECT_EQ(pixel(0, 4), (rgba8{8, 9, 10, 11}));
  EXPECT_EQ(pixel(5, 4), (rgba8{28, 29, 30, 31}));
  EXPECT_EQ(pixel(6, 4), kBlack);
  _swrast_write_clipped_row(ctx_.get(), rb_, 8, 0, H, row.data(), 4);  // above: nothing
  std::vector<GLubyte> back(16, 0xee);
  _swrast_read_clipped_row(ctx_.get(), rb_, 4, -1, 4, back.data(), 4);
  EXPECT_EQ(back[0], 0xee);  // outside entries untouched
  EXPECT_EQ(back[4], 8);
  std::vector<float> f(8, 7.0f);
  // Unlike the clipped read above, this one fills what lies outside the buffer with zeros; the 7.0
  // put there first shows that the entries really are written.
  _swrast_read_rgba_row(ctx_.get(), rb_, 2, 0, -1, GL_FLOAT, f.data());
  for (float v : f)
    EXPECT_EQ(v, 0.0f);
  _swrast_read_rgba_row(ctx_.get(), rb_, 2, 0, 4, GL_FLOAT, f.data());
  EXPECT_FLOAT_EQ(f[0], 8 / 255.0f);
  // The second and fourth positions, -1 and 70, are outside the columns 0 to 63, and their entries
  // must keep the 0xee.
  std::array<GLint, 4> xs{0, -1, 5, 70}, ys{4, 4, 4, 4};
  std::array<rgba8, 4> vals{};
  vals.fill({0xee, 0xee, 0xee, 0xee});
  _swrast_read_scattered_values(ctx_.get(), rb_, 4, xs.data(), ys.data(), vals.data(), 4);
  EXPECT_EQ(vals[0], (rgba8{8, 9, 10, 11}));
  EXPECT_EQ(vals[1][0], 0xee);
  EXPECT_EQ(vals[2], (rgba8{28, 29, 30, 31}));
  EXPECT_EQ(vals[3][0], 0xee);
}

// Serves only as a non-null pointer for the test that looks for its removal; the test never
// samples through it.
void dummy_sample(gl_context *, const gl_texture_record *, GLuint, const float (*)[4], const float *, float (*)[4]) {}

int picks = 0;
// Counts the calls and still passes them on, so a real triangle function ends up in the slot.
void counting_pick(gl_context *ctx) {
  picks++;
  _swrast_pick_triangle_func(ctx);
}

TEST_F(SwrastTest, ValidationIsLazyAndSaturates) {
  sw_->pick_triangle = counting_pick;
  const sw_setup_vertex v{};  // a degenerate triangle: nothing is drawn
  // The counter is a global, so it is set to zero before use.
  picks = 0;
  EXPECT_EQ(sw_->draw_triangle_fn, _swrast_validate_then_triangle);
  _swrast_draw_triangle(ctx_.get(), &v, &v, &v);
  EXPECT_EQ(picks, 1);
  EXPECT_NE(sw_->draw_triangle_fn, _swrast_validate_then_triangle);
  // The slot now holds the chosen function itself, so a second draw goes straight to it without
  // another pick.
  _swrast_draw_triangle(ctx_.get(), &v, &v, &v);
  EXPECT_EQ(picks, 1);
  _swrast_invalidate(ctx_.get(), 0x800);  // line state: triangles stay chosen
  EXPECT_NE(sw_->draw_triangle_fn, _swrast_validate_then_triangle);
  EXPECT_EQ(sw_->draw_line_fn, _swrast_validate_then_line);
  // This bit does concern triangles: the validating function returns to the slot, and the next
  // draw picks once more.
  _swrast_invalidate(ctx_.get(), 0x4000);
  EXPECT_EQ(sw_->draw_triangle_fn, _swrast_validate_then_triangle);
  _swrast_draw_triangle(ctx_.get(), &v, &v, &v);
  EXPECT_EQ(picks, 2);
  for (int i = 0; i < 10; i++)
    _swrast_invalidate(ctx_.get(), 0x1);
  EXPECT_EQ(sw_->on_state_change, _swrast_collect_new_state);
  // Past ten changes the record stops collecting single bits: it marks everything as dirty and
  // installs a handler that ignores further changes, since nothing could be added. The refresh
  // below clears the bits again.
  _swrast_invalidate(ctx_.get(), 0x1);  // the eleventh
  EXPECT_EQ(sw_->dirty_bits, ~0u);
  EXPECT_EQ(sw_->on_state_change, _swrast_ignore_state_change);
  EXPECT_EQ(sw_->draw_triangle_fn, _swrast_validate_then_triangle);
  _swrast_refresh_derived_state(ctx_.get());
  EXPECT_EQ(sw_->dirty_bits, 0u);
  sw_->sample_fn[0] = dummy_sample;
  // A cached sampling function may not outlive the state it was chosen for, so the slot has to
  // become null.
  _swrast_invalidate(ctx_.get(), 0x40000);
  EXPECT_EQ(sw_->sample_fn[0], nullptr);
}

TEST_F(SwrastTest, DerivedFacingCullingAndRasterOps) {
  struct face_case {
    GLenum front;
    bool cull;
    GLenum mode;
    float facing, cull_sign;
  };
  const face_case cases[] = {
      {GL_CCW, false, GL_BACK, 1.0f, 0.0f},
      {GL_CW, true, GL_BACK, -1.0f, -1.0f},
      {GL_CCW, true, GL_FRONT, 1.0f, 1.0f},
      {GL_CCW, true, GL_FRONT_AND_BACK, 1.0f, 0.0f},
  };
  for (const face_case &c : cases) {
    ctx_->Polygon.FrontFace = c.front;
    ctx_->Polygon.CullFlag = c.cull;
    ctx_->Polygon.CullFaceMode = c.mode;
    _swrast_invalidate(ctx_.get(), 0x4000);
    _swrast_refresh_derived_state(ctx_.get());
    // The facing sign is 1 for counter-clockwise fronts and -1 for clockwise ones. The cull sign
    // is 0 when culling is off, and also for GL_FRONT_AND_BACK, where a single sign could not
    // reject both windings.
    EXPECT_EQ(sw_->facing_sign, c.facing);
    EXPECT_EQ(sw_->cull_sign, c.cull_sign);
  }
  ctx_->Depth.Test = 1;
  // One cleared component, in a buffer other than the first, is enough to require the colour mask
  // operation.
  ctx_->Color.ColorMask[1][2] = 0;
  // A viewport that begins left of the window can produce fragments outside it, so clipping has to
  // be on.
  ctx_->Viewport.X = -1;
  _swrast_invalidate(ctx_.get(), 0x40);
  _swrast_refresh_derived_state(ctx_.get());
  EXPECT_EQ(sw_->raster_ops, RASTER_DEPTH | RASTER_COLORMASK | RASTER_CLIP);
  ctx_->Light.Enabled = 1;
  ctx_->Light.Model.ColorControl = GL_SEPARATE_SPECULAR_COLOR;
  _swrast_invalidate(ctx_.get(), 0x400);
  _swrast_refresh_derived_state(ctx_.get());
  EXPECT_TRUE(sw_->add_specular_per_primitive);
  // The mask and the list describe the same set of attributes, so they must change together.
  EXPECT_EQ(sw_->live_attrib_mask, 1u << FRAG_ATTRIB_COL1);
  ASSERT_EQ(sw_->live_attrib_count, 1u);
  EXPECT_EQ(sw_->live_attribs[0], FRAG_ATTRIB_COL1);
  // The secondary colour is then added at the vertices, behind the chosen function.
  _swrast_invalidate(ctx_.get(), 0x400);
  sw_setup_vertex v{};  // a degenerate triangle: nothing is drawn
  _swrast_draw_triangle(ctx_.get(), &v, &v, &v);
  // The slot holds a function that adds the secondary colour first, while plain_triangle_fn keeps
  // the ordinary choice behind it.
  EXPECT_EQ(sw_->draw_triangle_fn, _swrast_tri_add_specular);
  EXPECT_NE(sw_->plain_triangle_fn, nullptr);
  // With a texture unit enabled the span writer adds it per fragment instead.
  ctx_->Texture._EnabledUnits = 1;
  _swrast_invalidate(ctx_.get(), 0x40000);
  _swrast_draw_triangle(ctx_.get(), &v, &v, &v);
  EXPECT_NE(sw_->draw_triangle_fn, _swrast_tri_add_specular);
  // The texture coordinates join the secondary colour, which stays in the mask because it now has
  // to be interpolated across the span.
  EXPECT_EQ(sw_->live_attrib_mask, (1u << FRAG_ATTRIB_COL1) | (1u << FRAG_ATTRIB_TEX0));
}

TEST_F(SwrastTest, PointBatchIsWrittenWhenLeavingPoints) {
  struct prim_case {
    GLenum from, to;
    bool flushed;
  };
  const prim_case cases[] = {{GL_POINTS, GL_LINES, true}, {GL_LINES, GL_POINTS, false}};
  for (const prim_case &c : cases) {
    SetUp();
    _swrast_set_primitive(ctx_.get(), c.from);
    // Taken anew in each case, because SetUp has just replaced the context that owns the batch.
    sw_span &b = sw_->point_batch;
    b.array_flags = SW_XY | SW_RGBA;
    b.arrays->xs[0] = 7;
    b.arrays->ys[0] = 5;
    const GLubyte col[4] = {1, 2, 3, 4};
    std::memcpy(b.arrays->color8[0], col, 4);
    // The batch is filled by hand with one point at (7, 5); end counts the points waiting in it,
    // so it is set once the arrays hold the data.
    b.end = 1;
    _swrast_set_primitive(ctx_.get(), c.to);
    // Only the change away from GL_POINTS writes the batch. Going from lines to points leaves the
    // entry waiting and the pixel empty.
    EXPECT_EQ(pixel(7, 5), (c.flushed ? rgba8{1, 2, 3, 4} : kBlack));
    EXPECT_EQ(b.end, c.flushed ? 0u : 1u);
    // Rendering starts with an empty batch in both cases, even where the primitive change left a
    // point in it.
    _swrast_render_begin(ctx_.get());
    EXPECT_EQ(b.end, 0u);
  }
}

}  // namespace
