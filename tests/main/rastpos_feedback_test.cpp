// The raster position (glRasterPos through the driver hook, glWindowPos
// directly) and the render modes: feedback tokens, selection hit records
// and the name stack, read back through glGet* and the client buffers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "main/dispatch.h"
#include "main/feedback.h"
#include "main/get.h"
#include "main/matrix.h"
#include "main/rastpos.h"
#include "main/viewport.h"
#include "state_test_context.h"
#include "vorn_dri/glapi_slots.h"

namespace {

using hook_log::hooks;
using hook_log::note;

// Drives the raster position and render-mode calls against a test context and checks what comes
// out: the line logged by a replaced driver hook, values read back through glGet, and words left
// in client buffers. The fixture adds the logging hook, a float query and a byte snapshot, and the
// feedback tests inherit them. The render-mode tests mostly follow one order: hand over a buffer,
// enter the mode, generate output, then go back to GL_RENDER, whose return value is the number of
// words or hits, or -1 on overflow.
class RasterPos : public StateTestContext {
 protected:
  // The base set-up runs first because the next step writes through ctx. The replacement hook logs
  // NewState as it stands at that moment, which lets a test see whether state was validated before
  // the hook ran. The log is cleared last so that a test starts from an empty one.
  void SetUp() override {
    StateTestContext::SetUp();
    ctx->Driver.RasterPos = [](gl_context *c, const GLfloat v[4]) {
      note("RasterPos %g %g %g %g new=%x", v[0], v[1], v[2], v[3], c->NewState);
    };
    hooks.clear();
  }
  // The query gets room for 16 floats, enough for a matrix, and the result is then cut to n. Slots
  // the query leaves alone hold -99, so a value that was not written can't pass for a real 0 or 1.
  std::vector<GLfloat> get(GLenum pname, int n) {
    std::vector<GLfloat> v(16, -99.0f);
    _vorn_GetFloatv(pname, v.data());
    v.resize(n);
    return v;
  }
  // Covers Select as well as Current because a window position call in select mode also changes
  // the pending hit, so a refused call must leave both alone.
  std::vector<uint8_t> raster_bytes() { return state_bytes(ctx->Current, ctx->Select); }
};

using V = std::vector<GLfloat>;

TEST_F(RasterPos, InitialRasterState) {
  EXPECT_EQ(get(GL_CURRENT_RASTER_POSITION, 4), (V{0, 0, 0, 1}));
  EXPECT_EQ(get(GL_CURRENT_RASTER_COLOR, 4), (V{1, 1, 1, 1}));
  EXPECT_EQ(get(GL_CURRENT_RASTER_SECONDARY_COLOR, 4), (V{0, 0, 0, 1}));
  EXPECT_EQ(get(GL_CURRENT_RASTER_TEXTURE_COORDS, 4), (V{0, 0, 0, 1}));
  EXPECT_EQ(get(GL_CURRENT_RASTER_DISTANCE, 1), (V{0}));
  EXPECT_EQ(get(GL_CURRENT_RASTER_POSITION_VALID, 1), (V{1}));
}

// Coordinates that a form does not take are filled in as z = 0 and w = 1, whatever the argument
// type. The double 1e300 is too large for a float and arrives as inf.
TEST_F(RasterPos, RasterPosFormsReachTheHookWithDefaultsFilledIn) {
  const GLdouble d[4] = {1.5, 2.5, 3.5, 4.5};
  // INT_MAX becomes 2147483648 as a float, and %g prints six significant digits, hence 2.14748e+09
  // in the expected line.
  const GLint i[4] = {INT_MAX, -1, 3, 4};
  const GLshort s[4] = {-32768, 2, 3, 4};
  const GLfloat fv[4] = {1, 2, 3, 4};
  struct row {
    std::function<void()> call;
    const char *hook;
  } rows[] = {
      {[] { _vorn_RasterPos2f(1, 2); }, "RasterPos 1 2 0 1 new=0"},
      {[&] { _vorn_RasterPos2dv(d); }, "RasterPos 1.5 2.5 0 1 new=0"},
      {[] { _vorn_RasterPos3i(7, 8, 9); }, "RasterPos 7 8 9 1 new=0"},
      {[&] { _vorn_RasterPos3sv(s); }, "RasterPos -32768 2 3 1 new=0"},
      {[] { _vorn_RasterPos4d(1e300, 1, 2, 3); }, "RasterPos inf 1 2 3 new=0"},
      {[&] { _vorn_RasterPos4iv(i); }, "RasterPos 2.14748e+09 -1 3 4 new=0"},
      {[&] { _vorn_RasterPos4fv(fv); }, "RasterPos 1 2 3 4 new=0"},
      // Through the exec table, as an application calls it.
      {[this] {
         // The table hands back an untyped entry, so the cast has to spell out the exact signature
         // of glRasterPos2f.
         reinterpret_cast<void (*)(GLfloat, GLfloat)>(_vorn_get_dispatch_entry(ctx->Exec, VORN_SLOT_glRasterPos2f))(5,
                                                                                                                    6);
       },
       "RasterPos 5 6 0 1 new=0"},
  };
  for (const row &r : rows) {
    hooks.clear();
    // The counter is reset for each row so that the check below proves exactly one flush per call.
    flushes = 0;
    expect_error(GL_NO_ERROR, "", r.call);
    // This must be an ASSERT, since the next line reads hooks[0] and an empty log has no such
    // element.
    ASSERT_EQ(hooks.size(), 1u) << r.hook;
    EXPECT_EQ(hooks[0], r.hook);
    EXPECT_EQ(flushes, 1) << r.hook;
  }
}

TEST_F(RasterPos, PendingStateIsValidatedBeforeTheHook) {
  _vorn_MatrixMode(GL_MODELVIEW);
  _vorn_Translatef(1, 0, 0);
  // Guards the test itself: if the translation left nothing pending, new=0 in the log would prove
  // nothing.
  ASSERT_NE(ctx->NewState, 0u);
  _vorn_RasterPos2f(0, 0);
  ASSERT_EQ(hooks.size(), 1u);
  EXPECT_EQ(hooks[0], "RasterPos 0 0 0 1 new=0");
}

// The window z is clamped to [0, 1] and then mapped into the depth range as 0.25 + z * 0.5: 2
// gives 0.75, -3 gives 0.25 and 0.5 stays 0.5. NaN ends up at the near value, 0.25. Unlike z, w is
// stored as given, even when it is negative.
TEST_F(RasterPos, WindowPosSetsWindowCoordinates) {
  _vorn_DepthRange(0.25, 0.75);
  struct row {
    std::function<void()> call;
    V pos;
  } rows[] = {
      {[] { _vorn_WindowPos3f(10, 20, 2.0f); }, {10, 20, 0.75f, 1}},
      {[] { _vorn_WindowPos2i(5, 5); }, {5, 5, 0.25f, 1}},
      {[] { _vorn_WindowPos3d(1, 2, -3); }, {1, 2, 0.25f, 1}},
      {[] { _vorn_WindowPos3f(1, 2, NAN); }, {1, 2, 0.25f, 1}},
      {[] { _vorn_WindowPos3s(1, 2, 0); }, {1, 2, 0.25f, 1}},
      {[] { _vorn_WindowPos4fVORN(1, 2, 0.5f, 7); }, {1, 2, 0.5f, 7}},
      {[] {
         // INT_MIN is exact as a float while INT_MAX rounds up to 2147483648. The integer z of 1
         // is taken as 1.0, not normalised, and so maps to 0.75.
         const GLint v[4] = {INT_MIN, INT_MAX, 1, -2};
         _vorn_WindowPos4ivVORN(v);
       },
       {-2147483648.0f, 2147483648.0f, 0.75f, -2}},
  };
  for (const row &r : rows) {
    // Validity starts at 0 so that the 1 read back must come from the call, and NewState is
    // cleared so that the last check sees only what the call itself might flag.
    ctx->Current.RasterPosValid = 0;
    ctx->NewState = 0;
    hooks.clear();
    expect_error(GL_NO_ERROR, "", r.call);
    EXPECT_EQ(get(GL_CURRENT_RASTER_POSITION, 4), r.pos);
    EXPECT_EQ(get(GL_CURRENT_RASTER_POSITION_VALID, 1), (V{1}));
    // The window position is stored directly, without a trip through the driver hook.
    EXPECT_TRUE(hooks.empty());
    EXPECT_EQ(ctx->NewState, 0u);
  }
}

TEST_F(RasterPos, WindowPosTakesClampedColoursDistanceAndTexCoords) {
  GLfloat *cur_color = ctx->Current.Attrib[VERT_ATTRIB_COLOR0];
  // Two channels of each colour lie outside [0, 1] to show the clamp: 2 becomes 1 and -1 becomes 0
  // here, 9 becomes 1 and -9 becomes 0 in the secondary colour. The texture coordinates 3 to 6
  // come back unclamped.
  cur_color[0] = 2, cur_color[1] = -1, cur_color[2] = 0.5f, cur_color[3] = 1;
  GLfloat *sec = ctx->Current.Attrib[VERT_ATTRIB_COLOR1];
  sec[0] = 0.5f, sec[1] = 9, sec[2] = -9, sec[3] = 1;
  GLfloat *tc = ctx->Current.Attrib[VERT_ATTRIB_TEX0];
  tc[0] = 3, tc[1] = 4, tc[2] = 5, tc[3] = 6;
  ctx->Current.Attrib[VERT_ATTRIB_FOG][0] = 3.5f;

  // The fog source decides the raster distance: with GL_FOG_COORDINATE it is the current fog
  // coordinate, 3.5, and with GL_FRAGMENT_DEPTH it is 0 although that coordinate is still set.
  ctx->Fog.FogCoordinateSource = GL_FOG_COORDINATE;
  _vorn_WindowPos2f(0, 0);
  EXPECT_EQ(get(GL_CURRENT_RASTER_COLOR, 4), (V{1, 0, 0.5f, 1}));
  EXPECT_EQ(get(GL_CURRENT_RASTER_SECONDARY_COLOR, 4), (V{0.5f, 1, 0, 1}));
  EXPECT_EQ(get(GL_CURRENT_RASTER_TEXTURE_COORDS, 4), (V{3, 4, 5, 6}));
  EXPECT_EQ(get(GL_CURRENT_RASTER_DISTANCE, 1), (V{3.5f}));

  ctx->Fog.FogCoordinateSource = GL_FRAGMENT_DEPTH;
  _vorn_WindowPos2f(0, 0);
  EXPECT_EQ(get(GL_CURRENT_RASTER_DISTANCE, 1), (V{0}));
}

TEST_F(RasterPos, InsideBeginEndNothingChanges) {
  const GLfloat v[4] = {1, 2, 3, 4};
  const std::function<void()> calls[] = {
      [] { _vorn_WindowPos3f(1, 2, 0.5f); },
      [&] { _vorn_WindowPos4fvVORN(v); },
      [] { _vorn_RasterPos2f(1, 2); },
      [&] { _vorn_RasterPos4fv(v); },
  };
  for (const auto &call : calls) {
    // Each call gets its own begin/end pair, so a failure in one row does not carry over into the
    // next.
    begin_primitive();
    expect_refused_call([this] { return raster_bytes(); }, GL_INVALID_OPERATION, "Inside glBegin/glEnd", call);
    end_primitive();
  }
}

TEST_F(RasterPos, WindowPosInSelectModeWidensThePendingHit) {
  GLuint buf[8] = {};
  _vorn_SelectBuffer(8, buf);
  _vorn_RenderMode(GL_SELECT);
  _vorn_WindowPos3f(0, 0, 0.25f);
  _vorn_WindowPos3f(0, 0, 0.5f);
  EXPECT_EQ(_vorn_RenderMode(GL_RENDER), 1);
  EXPECT_EQ((std::vector<GLuint>(buf, buf + 4)), (std::vector<GLuint>{0, 1073741824u, 2147483648u, 0}));
}

class Feedback : public RasterPos {};

TEST_F(Feedback, VertexLayoutsPerType) {
  // The inputs count from 1 to 12 so that each output word shows which component it came from. The
  // w value, 4, appears just in the 4D layout, between z and the colour.
  const GLfloat win[4] = {1, 2, 3, 4}, color[4] = {5, 6, 7, 8}, tex[4] = {9, 10, 11, 12};
  struct row {
    GLenum type;
    V words;
  } rows[] = {
      {GL_2D, {1, 2}},
      {GL_3D, {1, 2, 3}},
      {GL_3D_COLOR, {1, 2, 3, 5, 6, 7, 8}},
      {GL_3D_COLOR_TEXTURE, {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12}},
      {GL_4D_COLOR_TEXTURE, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  for (const row &r : rows) {
    GLfloat buf[16];
    std::fill_n(buf, 16, -1.0f);
    expect_error(GL_NO_ERROR, "", [&] { _vorn_FeedbackBuffer(16, r.type, buf); });
    EXPECT_EQ(get(GL_FEEDBACK_BUFFER_TYPE, 1), (V{static_cast<GLfloat>(r.type)}));
    _vorn_RenderMode(GL_FEEDBACK);
    _vorn_write_feedback_vertex(ctx, win, color, tex);
    EXPECT_EQ(_vorn_RenderMode(GL_RENDER), static_cast<GLint>(r.words.size())) << r.type;
    EXPECT_EQ(V(buf, buf + r.words.size()), r.words) << r.type;
    // The longest layout has 12 words, so the 16-word buffer keeps at least one untouched -1 to
    // check behind the vertex.
    EXPECT_EQ(buf[r.words.size()], -1.0f);
  }
}

TEST_F(Feedback, OverflowIsReportedAndNothingIsWrittenPastTheBuffer) {
  GLfloat buf[6];
  std::fill_n(buf, 6, -1.0f);
  // The array has 6 floats but the call is told 4, so the last two act as guards. The first
  // pass-through takes two words (1792 and its value), x and y of the first vertex fill the rest,
  // and z and the whole second round are dropped.
  _vorn_FeedbackBuffer(4, GL_3D, buf);
  _vorn_RenderMode(GL_FEEDBACK);
  const GLfloat win[4] = {1, 2, 3, 4}, zero[4] = {};
  for (int i = 0; i < 2; ++i) {
    _vorn_PassThrough(static_cast<GLfloat>(GL_POINT_TOKEN));  // a token in front of each vertex
    _vorn_write_feedback_vertex(ctx, win, zero, zero);
  }
  EXPECT_EQ(_vorn_RenderMode(GL_RENDER), -1);
  EXPECT_EQ(V(buf, buf + 6), (V{1792, static_cast<GLfloat>(GL_POINT_TOKEN), 1, 2, -1, -1}));
}

TEST_F(Feedback, PassThroughOnlyInFeedbackMode) {
  GLfloat buf[4] = {-1, -1, -1, -1};
  _vorn_FeedbackBuffer(4, GL_2D, buf);
  _vorn_PassThrough(5);
  EXPECT_EQ(V(buf, buf + 4), (V{-1, -1, -1, -1}));
  _vorn_RenderMode(GL_FEEDBACK);
  _vorn_PassThrough(5);
  // The count of 2 is the token word plus the value, which also shows that the call made before
  // feedback mode was not stored.
  EXPECT_EQ(_vorn_RenderMode(GL_RENDER), 2);
  EXPECT_EQ(V(buf, buf + 3), (V{1792, 5, -1}));
}

TEST_F(Feedback, Refusals) {
  GLfloat fbuf[4];
  GLuint sbuf[4];
  // The snapshot spans both buffers' state and the render mode, since a refused call must not
  // disturb one while handling another.
  auto snap = [this] { return state_bytes(ctx->Feedback, ctx->Select, ctx->RenderMode); };
  expect_refused_call(snap, GL_INVALID_VALUE, "glFeedbackBuffer(size<0)",
                      [&] { _vorn_FeedbackBuffer(-1, GL_2D, fbuf); });
  expect_refused_call(snap, GL_INVALID_VALUE, "glFeedbackBuffer(size<0)",
                      [&] { _vorn_FeedbackBuffer(INT_MIN, GL_2D, fbuf); });
  expect_refused_call(snap, GL_INVALID_ENUM, "glFeedbackBuffer", [&] { _vorn_FeedbackBuffer(4, GL_3D + 0x10, fbuf); });
  expect_refused_call(snap, GL_INVALID_VALUE, "glSelectBuffer(size<0)", [&] { _vorn_SelectBuffer(-5, sbuf); });
  begin_primitive();
  // Every call in this list is refused between begin and end, and glRenderMode then returns 0
  // instead of a count.
  for (const std::function<void()> &call : std::vector<std::function<void()>>{
           [&] { _vorn_FeedbackBuffer(4, GL_2D, fbuf); }, [&] { _vorn_SelectBuffer(4, sbuf); },
           [] { EXPECT_EQ(_vorn_RenderMode(GL_SELECT), 0); }, [] { _vorn_InitNames(); }, [] { _vorn_PushName(1); },
           [] { _vorn_PopName(); }, [] { _vorn_LoadName(1); }, [] { _vorn_PassThrough(1); }})
    expect_refused_call(snap, GL_INVALID_OPERATION, "Inside glBegin/glEnd", call);
  end_primitive();

  _vorn_FeedbackBuffer(4, GL_3D, fbuf);
  // A null buffer is not a plain refusal: the error is raised and the stored size also drops from
  // 4 to 0. The valid buffer set just before makes that drop visible.
  expect_error(GL_INVALID_VALUE, "glFeedbackBuffer(buffer==NULL)", [] { _vorn_FeedbackBuffer(10, GL_3D, nullptr); });
  EXPECT_EQ(get(GL_FEEDBACK_BUFFER_SIZE, 1), (V{0}));

  _vorn_FeedbackBuffer(4, GL_3D, fbuf);
  _vorn_RenderMode(GL_FEEDBACK);
  // While feedback mode is active its buffer can't be replaced, even by the same pointer with a
  // valid type.
  expect_refused_call(
      snap, GL_INVALID_OPERATION, "glFeedbackBuffer", [&] { _vorn_FeedbackBuffer(4, GL_2D, fbuf); }, true);
  _vorn_RenderMode(GL_RENDER);
}

TEST_F(Feedback, RenderModeErrors) {
  // Entering a mode without a buffer raises an error, yet the mode still changes, as the read-back
  // shows. An unknown enum behaves differently: it is refused and GL_SELECT stays.
  expect_error(GL_INVALID_OPERATION, "glRenderMode", [] { EXPECT_EQ(_vorn_RenderMode(GL_SELECT), 0); });
  EXPECT_EQ(get(GL_RENDER_MODE, 1), (V{GL_SELECT}));
  expect_error(GL_INVALID_ENUM, "glRenderMode", [] { EXPECT_EQ(_vorn_RenderMode(0xFFFFFFFFu), 0); });
  EXPECT_EQ(get(GL_RENDER_MODE, 1), (V{GL_SELECT}));
  _vorn_RenderMode(GL_RENDER);
  expect_error(GL_INVALID_OPERATION, "glRenderMode", [] { _vorn_RenderMode(GL_FEEDBACK); });
  EXPECT_EQ(get(GL_RENDER_MODE, 1), (V{GL_FEEDBACK}));
  _vorn_RenderMode(GL_RENDER);
  GLuint buf[4];
  _vorn_SelectBuffer(4, buf);
  _vorn_RenderMode(GL_SELECT);
  expect_error(GL_INVALID_OPERATION, "glSelectBuffer", [&] { _vorn_SelectBuffer(4, buf); });
  _vorn_RenderMode(GL_RENDER);
}

// A record holds the name count, minimum depth, maximum depth and then the names from the bottom
// up. Changing the name stack writes the pending hit with the names as they were before the
// change.
TEST_F(Feedback, HitRecordsCarryTheNameStack) {
  GLuint buf[32];
  std::fill_n(buf, 32, 0xDEADu);
  _vorn_SelectBuffer(32, buf);
  _vorn_RenderMode(GL_SELECT);
  _vorn_InitNames();
  _vorn_PushName(7);
  _vorn_select_update_hit_depth(ctx, 0.5f);
  _vorn_select_update_hit_depth(ctx, 0.25f);
  _vorn_PushName(8);  // writes the pending hit with names {7}
  _vorn_LoadName(9);  // nothing pending: no record
  _vorn_select_update_hit_depth(ctx, 1.0f);
  _vorn_PopName();  // writes {7, 9}; a depth of 1.0 saturates
  EXPECT_EQ(get(GL_NAME_STACK_DEPTH, 1), (V{1}));
  // This hit is still pending when the mode ends, so glRenderMode writes it with the one remaining
  // name, 7. The result 3 counts records, not the 13 words they take.
  _vorn_select_update_hit_depth(ctx, 0.0f);
  EXPECT_EQ(_vorn_RenderMode(GL_RENDER), 3);
  const std::vector<GLuint> expected = {1,      1073741824u, 2147483648u, 7,     // hit 1
                                        2,      0xFFFFFFFFu, 0xFFFFFFFFu, 7, 9,  // hit 2
                                        1,      0,           0,           7,     // hit 3
                                        0xDEADu};
  EXPECT_EQ(std::vector<GLuint>(buf, buf + expected.size()), expected);
  EXPECT_EQ(get(GL_NAME_STACK_DEPTH, 1), (V{0}));
}

TEST_F(Feedback, SelectionOverflowAndNameStackLimits) {
  GLuint buf[4] = {};
  // A record without names needs three words but two are allowed, so the maximum depth would land
  // in buf[2], which has to stay 0.
  _vorn_SelectBuffer(2, buf);
  _vorn_RenderMode(GL_SELECT);
  _vorn_select_update_hit_depth(ctx, 0.5f);
  EXPECT_EQ(_vorn_RenderMode(GL_RENDER), -1);
  EXPECT_EQ(buf[2], 0u);  // past the size given

  GLuint big[200];
  _vorn_SelectBuffer(200, big);
  _vorn_RenderMode(GL_SELECT);
  // Names 0 to 63 fill the stack, so the next push overflows and leaves the depth at 64. Emptying
  // the stack then makes both pop and load fail, for want of a top name.
  for (int i = 0; i < 64; ++i)
    _vorn_PushName(i);
  expect_error(GL_STACK_OVERFLOW, "glPushName", [] { _vorn_PushName(64); });
  EXPECT_EQ(get(GL_NAME_STACK_DEPTH, 1), (V{64}));
  _vorn_InitNames();
  expect_error(GL_STACK_UNDERFLOW, "glPopName", [] { _vorn_PopName(); });
  expect_error(GL_INVALID_OPERATION, "glLoadName", [] { _vorn_LoadName(1); });
  _vorn_RenderMode(GL_RENDER);
  // Outside GL_SELECT the name stack calls do nothing and report nothing.
  expect_error(GL_NO_ERROR, "", [] { _vorn_LoadName(1); });
  expect_error(GL_NO_ERROR, "", [] { _vorn_PopName(); });
  expect_error(GL_NO_ERROR, "", [] { _vorn_PushName(1); });
  EXPECT_EQ(get(GL_NAME_STACK_DEPTH, 1), (V{0}));
}

TEST_F(Feedback, SelectBufferWithNullPointerStoresNothing) {
  // Here a null pointer raises no error, unlike the feedback call, but the size is kept as 0
  // instead of 100. A later hit therefore finds no room, and leaving the mode reports -1.
  expect_error(GL_NO_ERROR, "", [] { _vorn_SelectBuffer(100, nullptr); });
  EXPECT_EQ(get(GL_SELECTION_BUFFER_SIZE, 1), (V{0}));
  expect_error(GL_INVALID_OPERATION, "glRenderMode", [] { _vorn_RenderMode(GL_SELECT); });
  _vorn_select_update_hit_depth(ctx, 0.5f);
  EXPECT_EQ(_vorn_RenderMode(GL_RENDER), -1);
}

}  // namespace
