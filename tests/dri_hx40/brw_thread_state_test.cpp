// The SF, clip and GS programs as the state atoms find them in the state
// cache, and the unit states and SF viewport read back from their buffers
// for a table of GL states.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "brw_fixture.h"
#include "dri/hx40/brw_clip.h"
#include "dri/hx40/brw_gs.h"
#include "dri/hx40/brw_sf.h"
#include "dri/hx40/brw_vs.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_reg.h"
#include "main/matrix_math.h"

namespace brw_test {
namespace {

using GS = PKT_GS_UNIT_STATE;
using CLIP = PKT_CLIP_UNIT_STATE;
using SF = PKT_SF_UNIT_STATE;
using SFVP = PKT_SF_VIEWPORT;
// A scissor corner word.
constexpr uint32_t corner(uint32_t x, uint32_t y) {
  // The min fields serve for both corners. Comparing the result with a max word works because x
  // and y sit at the same places in both words.
  return intel_pack(SFVP::scissor_min_x, x) | intel_pack(SFVP::scissor_min_y, y);
}

class BrwThreadState : public BrwTest {
 protected:
  void SetUp() override {
    BrwTest::SetUp();
    ctx = &brw->intel.ctx;
    // The context is pointed at a framebuffer owned by the fixture, 300 by 200 with a 16-bit depth
    // range, so the expected numbers do not depend on the one the base class set up.
    saved_fb = ctx->DrawBuffer;
    fb = gl_framebuffer_record{};
    fb.Width = 300;
    fb.Height = 200;
    ctx->DrawBounds = {0, 300, 0, 200};
    fb.DepthMaxFloat = 65535.0f;
    ctx->DrawBuffer = &fb;
    saved_polygon = ctx->Polygon;
    saved_light = ctx->Light;
    saved_line = ctx->Line;
    saved_point = ctx->Point;
    brw->reduced_primitive = GL_TRIANGLES;
    brw->primitive = GL_TRIANGLES;
    // Fixed URB numbers behind the expected thread limits and entry fields. The unit states store
    // an entry size as one less: the VS size of 4 reads back as 3 in the GS unit, and the SF size
    // of 3 as 2.
    brw->urb.nr_sf_entries = 30;
    brw->urb.nr_clip_entries = 10;
    brw->urb.nr_gs_entries = 8;
    brw->urb.vs_entry_size = 4;
    brw->urb.sf_entry_size = 3;
  }
  void TearDown() override {
    // fb is a member of this fixture, so the context must have its own framebuffer back before the
    // base class tears it down.
    ctx->DrawBuffer = saved_fb;
    ctx->Polygon = saved_polygon;
    ctx->Light = saved_light;
    ctx->Line = saved_line;
    ctx->Point = saved_point;
    BrwTest::TearDown();
  }
  // A null bo fails the test but still yields zeros of the full length, so callers can index the
  // result without a crash.
  static std::vector<uint32_t> words(drm_intel_bo *bo, unsigned count) {
    std::vector<uint32_t> w(count);
    EXPECT_NE(bo, nullptr);
    if (bo) {
      EXPECT_EQ(drm_intel_bo_get_subdata(bo, 0, count * 4, w.data()), 0);
    }
    return w;
  }
  // Returns the field's value moved down to bit 0, whatever its word and position in the buffer.
  static uint32_t get(const std::vector<uint32_t> &words, intel_field f) { return intel_get(f, words.data()); }
  // A pointer field's address (the field in place).
  static uint32_t address(const std::vector<uint32_t> &words, intel_field f) { return intel_pack(f, get(words, f)); }
  std::vector<uint32_t> sf_unit() {
    // The viewport has to go first, because the unit state holds the address of the viewport's bo.
    brw_upload_sf_viewport(brw);
    brw_upload_sf_unit(brw);
    return words(brw->sf_unit_bo, 8);
  }

  gl_context *ctx = nullptr;
  gl_framebuffer_record *saved_fb = nullptr;
  gl_framebuffer_record fb{};
  gl_polygon_state saved_polygon{};
  gl_light_state saved_light{};
  gl_line_state saved_line{};
  gl_point_state saved_point{};
};
INSTANTIATE_TEST_SUITE_P(Chips, BrwThreadState, ::testing::ValuesIn(kBrwChips), brw_chip_name);

TEST_P(BrwThreadState, SfProgramsAreCachedByKey) {
  if (gen() >= 6)
    GTEST_SKIP() << "generation 6 has no SF thread";
  brw_prepare_sf_prog(brw);
  drm_intel_bo *first = brw->sf_program_bo;
  ASSERT_NE(first, nullptr);
  // Checked as a difference, since the cache may already hold other items by now.
  const uint32_t items = brw->state_cache.n_items;
  brw->cache_dirty = 0;
  brw_prepare_sf_prog(brw);
  EXPECT_EQ(brw->sf_program_bo, first);
  EXPECT_EQ(brw->state_cache.n_items, items);
  EXPECT_EQ(brw->cache_dirty & CACHE_NEW_SF_PROG, 0u);

  // The reduced primitive is part of the key, so lines need a program of their own: one more item
  // and a raised bit.
  brw->reduced_primitive = GL_LINES;
  brw_prepare_sf_prog(brw);
  EXPECT_NE(brw->sf_program_bo, first);
  EXPECT_EQ(brw->state_cache.n_items, items + 1);
  EXPECT_NE(brw->cache_dirty & CACHE_NEW_SF_PROG, 0u);
  // Back to triangles, the first program is found again without a compile. Its program data has to
  // come back with it, or the SF entry size would still be that of the line program.
  brw->reduced_primitive = GL_TRIANGLES;
  brw_prepare_sf_prog(brw);
  EXPECT_EQ(brw->sf_program_bo, first);
  EXPECT_EQ(brw->sf_urb_entry_size, brw->sf_prog_data.out_entry_size);
}

TEST_P(BrwThreadState, ClipProgramsAreCachedByKey) {
  if (gen() >= 6)
    GTEST_SKIP() << "generation 6 clips in fixed function";
  brw_prepare_clip_prog(brw);
  drm_intel_bo *first = brw->clip_program_bo;
  ASSERT_NE(first, nullptr);
  const uint32_t items = brw->state_cache.n_items;
  brw_prepare_clip_prog(brw);
  EXPECT_EQ(brw->clip_program_bo, first);
  EXPECT_EQ(brw->state_cache.n_items, items);
  // An unfilled front face changes the key. The VS program is prepared before the clip program
  // because the clip program works on what the VS writes, here including the edge flag.
  ctx->Polygon.FrontMode = GL_LINE;
  brw_prepare_vs_program(brw);  // the VS now writes the edge flag
  brw_prepare_clip_prog(brw);
  EXPECT_NE(brw->clip_program_bo, first);
  EXPECT_EQ(brw->clip_prog_data.hw_clip_mode, unsigned(CLIP_MODE_CLIP_NON_REJECTED));
}

struct clip_key_case {
  const char *name;
  GLenum front_face, front_mode, back_mode, cull;  // cull 0: off
  bool offset_line, two_side;
  // Expected key values. From the rows below, a fill of 0 is line, 1 is point, 2 is filled and 3
  // is culled; cw and ccw name the winding, so which of them is the front depends on front_face.
  // When all is filled or rejected these fields stay 0.
  uint8_t hw_clip_mode, fill_cw, fill_ccw, bias_cw, bias_ccw, back_cw, back_ccw;
};

TEST_P(BrwThreadState, ClipKeyFromPolygonState) {
  if (gen() >= 6)
    GTEST_SKIP();
  // Plain filled triangles use the fixed normal mode except on generation 5, where the clip thread
  // does the work.
  const uint8_t normal = gen() == 5 ? CLIP_MODE_KERNEL_CLIP : CLIP_MODE_NORMAL;
  const clip_key_case cases[] = {
      {"filled", GL_CCW, GL_FILL, GL_FILL, 0, false, false, normal, 0, 0, 0, 0, 0, 0},
      {"cull_both", GL_CCW, GL_LINE, GL_POINT, GL_FRONT_AND_BACK, false, false, CLIP_MODE_REJECT_ALL, 0, 0, 0, 0, 0, 0},
      {"ccw_line_front_two_side", GL_CCW, GL_LINE, GL_FILL, 0, true, true, CLIP_MODE_CLIP_NON_REJECTED, 2, 0, 0, 1, 1,
       0},
      {"cw_point_front_cull_back", GL_CW, GL_POINT, GL_LINE, GL_BACK, false, true, CLIP_MODE_CLIP_NON_REJECTED, 1, 3, 0,
       0, 0, 0},
  };
  _vorn_matrix_viewport(ctx->Viewport.WindowMap, 0, 0, 300, 200, 0.0f, 0.5f, 65535.0f);
  for (const clip_key_case &t : cases) {
    SCOPED_TRACE(t.name);
    ctx->Polygon.FrontFace = t.front_face;
    ctx->Polygon.FrontMode = t.front_mode;
    ctx->Polygon.BackMode = t.back_mode;
    ctx->Polygon.CullFlag = t.cull != 0;
    // With culling off the mode still says GL_BACK, so a key built from the mode without looking
    // at CullFlag would fail.
    ctx->Polygon.CullFaceMode = t.cull ? t.cull : GL_BACK;
    ctx->Polygon.OffsetLine = t.offset_line;
    ctx->Polygon.OffsetUnits = 2.0f;
    ctx->Polygon.OffsetFactor = 3.0f;
    ctx->Light.Enabled = t.two_side;
    ctx->Light.Model.TwoSide = t.two_side;
    // Left uninitialised on purpose of the check: brw_clip_build_key has to set all the fields
    // compared below, zeros included.
    brw_clip_prog_key key;
    brw_clip_build_key(brw, &key);
    EXPECT_EQ(key.hw_clip_mode, t.hw_clip_mode);
    EXPECT_EQ(key.fill_cw, t.fill_cw);
    EXPECT_EQ(key.fill_ccw, t.fill_ccw);
    EXPECT_EQ(key.bias_cw, t.bias_cw);
    EXPECT_EQ(key.bias_ccw, t.bias_ccw);
    EXPECT_EQ(key.back_color_cw, t.back_cw);
    EXPECT_EQ(key.back_color_ccw, t.back_ccw);
    if (t.bias_ccw) {
      // Device z per window step: a 300 x 200 viewport, depth range 0-0.5
      // (a quarter of device z per unit), two 16-bit steps per unit.
      EXPECT_FLOAT_EQ(key.bias_factor, 3.0f);
      // Device x runs from -1 to 1 over 300 pixels, so one pixel is 2/300 = 1/150; y gives 2/200 =
      // 1/100. The units come to 2 x 2/65535 divided by 0.25, which is 16/65535.
      EXPECT_FLOAT_EQ(key.bias_pixel_x, 1.0f / 150.0f);
      EXPECT_FLOAT_EQ(key.bias_pixel_y, 1.0f / 100.0f);
      EXPECT_FLOAT_EQ(key.bias_units, 2.0f * 2.0f / 65535.0f / 0.25f);
    }
  }
}

TEST_P(BrwThreadState, GsProgramFollowsThePrimitive) {
  brw->primitive = GL_TRIANGLES;
  brw->gs_prog_active = false;
  brw->cache_dirty = 0;
  brw_prepare_gs_prog(brw);
  EXPECT_EQ(brw->cache_dirty & CACHE_NEW_GS_PROG, 0u);
  EXPECT_EQ(brw->gs_program_bo, nullptr);
  // Quads twice in a row: the first pass turns the GS thread on and raises the bit, the second
  // finds it on already and must not raise it again.
  for (GLenum mode : {GLenum(GL_QUADS), GLenum(GL_QUADS)}) {
    brw->cache_dirty = 0;
    brw->primitive = mode;
    // Read before the call, which updates the flag; afterwards the change could no longer be seen.
    const bool was_active = brw->gs_prog_active;
    brw_prepare_gs_prog(brw);
    if (gen() >= 6) {
      EXPECT_FALSE(brw->gs_prog_active);
      EXPECT_EQ(brw->gs_program_bo, nullptr);
      continue;
    }
    EXPECT_TRUE(brw->gs_prog_active);
    ASSERT_NE(brw->gs_program_bo, nullptr);
    // The switch to a thread marks the program dirty once.
    EXPECT_EQ((brw->cache_dirty & CACHE_NEW_GS_PROG) != 0, !was_active);
  }
  // These pass through without a thread on all generations, so the flag has to drop again after
  // the quads. The line loop below does need one before generation 6.
  for (GLenum mode : {GLenum(GL_POLYGON), GLenum(GL_LINE_STRIP)}) {
    brw->primitive = mode;
    brw_prepare_gs_prog(brw);
    EXPECT_FALSE(brw->gs_prog_active);
  }
  brw->primitive = GL_LINE_LOOP;
  brw_prepare_gs_prog(brw);
  EXPECT_EQ(brw->gs_prog_active, gen() < 6);
}

TEST_P(BrwThreadState, GsKeyKeepsQuadsInOrderWhenSmooth) {
  struct key_case {
    GLenum mode, shade, provoking;
    uint8_t prim, first_provoking;
  };
  // Smooth quads get first_provoking 1 even under the last-vertex convention, while flat quads and
  // quad strips follow the convention. GL_QUADS and GL_QUAD_STRIP keep their GL values 7 and 8;
  // the line strip and the polygon come out as 1 and 4, the values of GL_LINES and GL_TRIANGLES.
  const key_case cases[] = {
      {GL_QUADS, GL_SMOOTH, GL_LAST_VERTEX_CONVENTION, 7, 1},
      {GL_QUADS, GL_FLAT, GL_LAST_VERTEX_CONVENTION, 7, 0},
      {GL_QUAD_STRIP, GL_SMOOTH, GL_LAST_VERTEX_CONVENTION, 8, 0},
      {GL_QUAD_STRIP, GL_FLAT, GL_FIRST_VERTEX_CONVENTION, 8, 1},
      {GL_LINE_STRIP, GL_FLAT, GL_FIRST_VERTEX_CONVENTION, 1, 1},
      {GL_POLYGON, GL_SMOOTH, GL_LAST_VERTEX_CONVENTION, 4, 0},
  };
  for (const key_case &t : cases) {
    SCOPED_TRACE(t.mode);
    brw->primitive = t.mode;
    ctx->Light.ShadeModel = t.shade;
    ctx->Light.ProvokingVertex = t.provoking;
    brw_gs_prog_key key;
    brw_gs_build_key(brw, &key);
    EXPECT_EQ(key.prim, t.prim);
    EXPECT_EQ(key.first_provoking, t.first_provoking);
  }
}

TEST_P(BrwThreadState, ProgramListingsUnderTheirDebugFlags) {
  if (gen() >= 6)
    GTEST_SKIP();
  struct listing {
    uint32_t flag;
    const char *title;
    void (*prepare)(brw_context_record *);
  };
  // Quads are used because the GS has no program to list for triangles.
  brw->primitive = GL_QUADS;
  for (const listing &l :
       {listing{DEBUG_SF, "sf:\n", brw_prepare_sf_prog}, listing{DEBUG_CLIP, "clip:\n", brw_prepare_clip_prog},
        listing{DEBUG_GS, "gs:\n", brw_prepare_gs_prog}}) {
    SCOPED_TRACE(l.title);
    // Emptied for each listing, because a program found in the cache is not compiled and so not
    // printed.
    brw_clear_cache(brw, &brw->state_cache);
    INTEL_DEBUG = l.flag;
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    l.prepare(brw);
    // Pushes anything still in the stdio buffer into the capture, so stray output to stdout cannot
    // escape the check below.
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStderr();
    INTEL_DEBUG = 0;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the listing stays off the application's stdout";
    // rfind with position 0 returns 0 just when the text starts with the title; a title further
    // down does not count.
    EXPECT_EQ(out.rfind(l.title, 0), 0u) << out;
    EXPECT_NE(out.find("send"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
    // Found in the cache the second time: no listing.
    testing::internal::CaptureStderr();
    INTEL_DEBUG = l.flag;
    l.prepare(brw);
    INTEL_DEBUG = 0;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST_P(BrwThreadState, GsUnitState) {
  if (gen() >= 6)
    GTEST_SKIP();
  // The two counts sit on either side of the thread limit: 7 entries give a max_threads field of
  // 0, and 8 give 1.
  for (uint32_t entries : {7u, 8u}) {
    SCOPED_TRACE(entries);
    brw->urb.nr_gs_entries = entries;
    brw->primitive = GL_QUADS;
    // The program is prepared before the unit, which takes its kernel address and read length from
    // it.
    brw_prepare_gs_prog(brw);
    brw_upload_gs_unit(brw);
    const auto gs = words(brw->gs_unit_bo, 7);
    EXPECT_EQ(address(gs, GS::kernel_start), uint32_t(brw->gs_program_bo->offset64));
    EXPECT_EQ(get(gs, GS::single_program_flow), 1u);
    EXPECT_EQ(get(gs, GS::dispatch_grf_start_reg), 1u);
    EXPECT_EQ(get(gs, GS::urb_entry_read_length), brw->gs_prog_data.vert_regs_read);
    EXPECT_EQ(get(gs, GS::rendering_enable), gen() == 5 ? 1u : 0u);
    EXPECT_EQ(get(gs, GS::nr_urb_entries), entries);
    EXPECT_EQ(get(gs, GS::urb_entry_allocation_size), 3u);
    EXPECT_EQ(get(gs, GS::max_threads), entries >= 8 ? 1u : 0u);
  }
  // Triangles need no GS thread, so the kernel address is 0, yet the read length stays at 1 and
  // not 0.
  brw->primitive = GL_TRIANGLES;
  brw_prepare_gs_prog(brw);
  brw_upload_gs_unit(brw);
  const auto gs = words(brw->gs_unit_bo, 7);
  EXPECT_EQ(get(gs, GS::kernel_start), 0u);
  EXPECT_EQ(get(gs, GS::urb_entry_read_length), 1u);
}

TEST_P(BrwThreadState, ClipUnitState) {
  if (gen() >= 6)
    GTEST_SKIP();
  // 9 and 10 entries straddle the limit for more than one clip thread: below 10 the field is 0,
  // from 10 on it is 15 on generation 5 and 1 on generation 4.
  for (uint32_t entries : {9u, 10u}) {
    for (bool clamp : {false, true}) {
      SCOPED_TRACE(testing::Message() << entries << " entries, clamp " << clamp);
      brw->urb.nr_clip_entries = entries;
      ctx->Transform.DepthClamp = clamp;
      brw_prepare_clip_prog(brw);
      brw_upload_clip_unit(brw);
      const auto clip = words(brw->clip_unit_bo, 11);
      // Registers are counted in blocks of 16, rounded up and stored as one less: 16 registers
      // give 0 and 17 give 1.
      EXPECT_EQ(get(clip, CLIP::grf_reg_count), (brw->clip_prog_data.grf_used + 15) / 16 - 1);
      EXPECT_EQ(address(clip, CLIP::kernel_start), uint32_t(brw->clip_program_bo->offset64));
      EXPECT_EQ(get(clip, CLIP::floating_point_mode), 1u);
      EXPECT_EQ(get(clip, CLIP::single_program_flow), 1u);
      EXPECT_EQ(get(clip, CLIP::urb_entry_read_length), brw->clip_prog_data.vert_regs_read);
      EXPECT_EQ(get(clip, CLIP::nr_urb_entries), entries);
      EXPECT_EQ(get(clip, CLIP::max_threads), entries < 10 ? 0u : gen() == 5 ? 15u : 1u);
      EXPECT_EQ(get(clip, CLIP::clip_mode), brw->clip_prog_data.hw_clip_mode);
      EXPECT_EQ(get(clip, CLIP::userclip_enable_flags), 0x7Fu);
      EXPECT_EQ(get(clip, CLIP::negative_w_clip_test), GetParam().id == 0x2a42 ? 1u : 0u);
      // Depth clamping replaces clipping against near and far, so the z test goes off with it
      // while the xy test stays on.
      EXPECT_EQ(get(clip, CLIP::viewport_z_clip_enable), clamp ? 0u : 1u);
      EXPECT_EQ(get(clip, CLIP::viewport_xy_clip_enable), 1u);
      float bounds[4];
      // The four bounds are whole float words in a row, so they are copied from xmin onwards
      // instead of being read as bit fields.
      std::memcpy(bounds, &clip[CLIP::viewport_xmin.word], 16);
      EXPECT_EQ(bounds[0], -1.0f);
      EXPECT_EQ(bounds[1], 1.0f);
      EXPECT_EQ(bounds[2], -1.0f);
      EXPECT_EQ(bounds[3], 1.0f);
    }
  }
  // SetUp does not save the transform state, so this has to be undone by hand.
  ctx->Transform.DepthClamp = false;
}

TEST_P(BrwThreadState, SfUnitLinesPointsAndThreads) {
  if (gen() >= 6)
    GTEST_SKIP();
  brw_prepare_sf_prog(brw);
  struct line_case {
    float width;
    bool smooth;
    uint32_t field;
  };
  // The field counts half pixels of a width rounded to whole ones: 2.5 and 3.2 both become 3,
  // stored as 6. 7.0 stops at 10, which is 5 pixels. A width of 0.5 gives 0 when plain, but 2 with
  // smoothing.
  for (const line_case &t : {line_case{0.5f, false, 0}, line_case{2.5f, false, 6}, line_case{3.2f, false, 6},
                             line_case{7.0f, false, 10}, line_case{0.5f, true, 2}}) {
    SCOPED_TRACE(t.width);
    ctx->Line.Width = t.width;
    ctx->Line.SmoothFlag = t.smooth;
    const auto sf = sf_unit();
    EXPECT_EQ(get(sf, SF::line_width), t.field);
    EXPECT_EQ(get(sf, SF::aa_enable), t.smooth ? 1u : 0u);
  }
  ctx->Line.SmoothFlag = false;
  struct point_case {
    float size;
    uint32_t field;
  };
  // The GL range is opened wide, so the limits seen below are those of the unit state and not of
  // MinSize and MaxSize.
  ctx->Point.MinSize = 0.0f;
  ctx->Point.MaxSize = 1000.0f;
  // Eighths of a pixel after rounding: 0.3 is raised to 1, stored as 8; 2.5 becomes 3, stored as
  // 24; 300 stops at 255, stored as 2040.
  for (const point_case &t : {point_case{0.3f, 8}, point_case{2.5f, 24}, point_case{300.0f, 2040}}) {
    SCOPED_TRACE(t.size);
    ctx->Point.Size = t.size;
    EXPECT_EQ(get(sf_unit(), SF::point_width), t.field);
  }
  const auto sf = sf_unit();
  EXPECT_EQ(address(sf, SF::kernel_start), uint32_t(brw->sf_program_bo->offset64));
  EXPECT_EQ(get(sf, SF::dispatch_grf_start_reg), 3u);
  EXPECT_EQ(get(sf, SF::urb_entry_read_offset), gen() == 5 ? 3u : 1u);
  EXPECT_EQ(get(sf, SF::urb_entry_read_length), brw->sf_prog_data.vert_regs_read);
  EXPECT_EQ(get(sf, SF::nr_urb_entries), 30u);
  EXPECT_EQ(get(sf, SF::urb_entry_allocation_size), 2u);
  // Stored as one less than the thread count. With 30 SF entries generation 5 reaches 30 threads,
  // while generation 4 stops at 24.
  EXPECT_EQ(get(sf, SF::max_threads), gen() == 5 ? 29u : 23u);
  EXPECT_EQ(get(sf, SF::viewport_transform), 1u);
  EXPECT_EQ(address(sf, SF::sf_viewport), uint32_t(brw->sf_viewport_bo->offset64));
  EXPECT_EQ(get(sf, SF::dest_org_vbias), 8u);
  EXPECT_EQ(get(sf, SF::dest_org_hbias), 8u);
}

TEST_P(BrwThreadState, SfUnitWindingCullingAndProvoking) {
  if (gen() >= 6)
    GTEST_SKIP();
  brw_prepare_sf_prog(brw);
  struct case_row {
    GLenum front;
    bool fbo;
    GLenum cull;  // 0: off
    GLenum provoking;
    uint32_t winding, cull_mode, raster_rule, tri_fan, line_strip, tri_strip;
  };
  // Drawing to a framebuffer object flips the winding against a window: GL_CCW gives 1 in a window
  // and 0 in the object. Cull modes read 0 for both, 1 for none, 2 for front and 3 for back. The
  // provoking fields are vertex indices; the first one of a fan is 1, because vertex 0 is the
  // shared centre.
  const case_row rows[] = {
      {GL_CCW, false, 0, GL_LAST_VERTEX_CONVENTION, 1, 1, 1, 2, 1, 2},
      {GL_CCW, true, GL_FRONT, GL_LAST_VERTEX_CONVENTION, 0, 2, 3, 2, 1, 2},
      {GL_CW, false, GL_BACK, GL_FIRST_VERTEX_CONVENTION, 0, 3, 1, 1, 0, 0},
      {GL_CW, true, GL_FRONT_AND_BACK, GL_FIRST_VERTEX_CONVENTION, 1, 0, 3, 1, 0, 0},
  };
  for (const case_row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.front << " fbo " << r.fbo << " cull " << r.cull);
    ctx->Polygon.FrontFace = r.front;
    ctx->Polygon.CullFlag = r.cull != 0;
    ctx->Polygon.CullFaceMode = r.cull ? r.cull : GL_BACK;
    ctx->Light.ProvokingVertex = r.provoking;
    // A non-zero name stands for a framebuffer object, zero for the window.
    fb.Name = r.fbo ? 7 : 0;
    const auto sf = sf_unit();
    EXPECT_EQ(get(sf, SF::front_winding_ccw), r.winding);
    EXPECT_EQ(get(sf, SF::cull_mode), r.cull_mode);
    EXPECT_EQ(get(sf, SF::point_rast_rule), r.raster_rule);
    EXPECT_EQ(get(sf, SF::trifan_provoking_vertex), r.tri_fan);
    EXPECT_EQ(get(sf, SF::linestrip_provoking_vertex), r.line_strip);
    EXPECT_EQ(get(sf, SF::tristrip_provoking_vertex), r.tri_strip);
  }
  fb.Name = 0;
}

TEST_P(BrwThreadState, SfViewportTransformAndScissor) {
  if (gen() >= 6)
    GTEST_SKIP();
  _vorn_matrix_viewport(ctx->Viewport.WindowMap, 10, 20, 200, 100, 0.0f, 1.0f, 65535.0f);
  const float *m = ctx->Viewport.WindowMap->m;
  struct vp_case {
    const char *name;
    uint32_t name_of_fb;
    int32_t xmin, xmax, ymin, ymax;
    uint32_t scissor_min, scissor_max;
  };
  // The largest corner is inclusive, so xmax 105 becomes 104. In the window y is flipped over the
  // height of 200, and rows 10 to 60 become 140 to 189. An empty box cannot be told by inclusive
  // corners, so it gets a minimum of 1, 1 above a maximum of 0, 0.
  const vp_case cases[] = {
      {"window", 0, 5, 105, 10, 60, corner(5, 200 - 60), corner(104, 200 - 1 - 10)},
      {"fbo", 3, 5, 105, 10, 60, corner(5, 10), corner(104, 59)},
      {"empty", 0, 5, 5, 10, 60, corner(1, 1), 0},
  };
  for (const vp_case &t : cases) {
    SCOPED_TRACE(t.name);
    fb.Name = t.name_of_fb;
    ctx->DrawBounds = {t.xmin, t.xmax, t.ymin, t.ymax};
    brw_upload_sf_viewport(brw);
    const auto vp = words(brw->sf_viewport_bo, 8);
    // The buffer holds six floats, three scales and then three offsets, followed by the two
    // scissor words.
    float f[6];
    std::memcpy(f, vp.data(), sizeof f);
    const float ysign = t.name_of_fb ? 1.0f : -1.0f;
    EXPECT_FLOAT_EQ(f[0], m[0]);
    EXPECT_FLOAT_EQ(f[1], m[5] * ysign);
    EXPECT_FLOAT_EQ(f[2], m[10] / 65535.0f);
    EXPECT_FLOAT_EQ(f[3], m[12]);
    // The flip negates y and adds the height, so a centre at y = 70 lands at -70 + 200 = 130 in
    // the window. In a framebuffer object it stays as it is.
    EXPECT_FLOAT_EQ(f[4], m[13] * ysign + (t.name_of_fb ? 0.0f : 200.0f));
    EXPECT_FLOAT_EQ(f[5], m[14] / 65535.0f);
    EXPECT_EQ(vp[SFVP::scissor_min_x.word], t.scissor_min);
    EXPECT_EQ(vp[SFVP::scissor_max_x.word], t.scissor_max);
  }
  fb.Name = 0;
}

}  // namespace
}  // namespace brw_test
