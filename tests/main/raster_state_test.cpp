// Polygon, stipple, hint and multisample-coverage state through their entry
// points: refusals with nothing changed, values read back through glGet and
// glGetPolygonStipple, the unfilled-polygon bit, and redundant calls.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "main/bufferobj.h"
#include "main/get.h"
#include "main/hint.h"
#include "main/polygon.h"
#include "state_test_context.h"

namespace {

using hook_log::hooks;
using hook_log::note;

// Records each driver hook as a line of text in a shared log. Tests compare that log, the flush
// count and NewState to tell a real change from a redundant call, and compare snapshots to show
// that a refused call left the state alone.
class RasterState : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    // The hooks go in after the base class has set up the context that holds them.
    gl_driver_hooks &d = ctx->Driver;
    d.CullFace = [](gl_context *, GLenum mode) { note("CullFace 0x%x", mode); };
    d.FrontFace = [](gl_context *, GLenum mode) { note("FrontFace 0x%x", mode); };
    d.Hint = [](gl_context *, GLenum target, GLenum mode) { note("Hint 0x%x 0x%x", target, mode); };
    d.PolygonMode = [](gl_context *, GLenum face, GLenum mode) { note("PolygonMode 0x%x 0x%x", face, mode); };
    d.PolygonOffset = [](gl_context *, GLfloat f, GLfloat u) { note("PolygonOffset %g %g", f, u); };
    // Only whether the pointer was null is logged; the contents are checked by reading the pattern
    // back.
    d.PolygonStipple = [](gl_context *, const GLubyte *p) { note("PolygonStipple %s", p ? "pattern" : "null"); };
    // The log is shared between tests, so each one starts by emptying it.
    hooks.clear();
  }
  GLint get_int(GLenum pname) {
    // No state read here has this value, so a getter that writes nothing is noticed.
    GLint v = -99;
    _vorn_GetIntegerv(pname, &v);
    return v;
  }
  std::vector<GLfloat> get_floats(GLenum pname, int n) {
    // Room for four values whatever n is, so a getter that writes more than the caller asked for
    // stays inside the buffer. The extra ones are cut off afterwards.
    std::vector<GLfloat> v(4, -99.0f);
    _vorn_GetFloatv(pname, v.data());
    v.resize(n);
    return v;
  }
  void expect_refused(GLenum error, const std::string &message, const std::function<void()> &call,
                      bool flush_allowed = false) {
    // The snapshot is passed as a function so that the helper can take it around the call and
    // compare.
    expect_refused_call([this] { return snapshot(); }, error, message, call, flush_allowed);
  }
  // The groups these entry points write.
  std::vector<uint8_t> snapshot() const {
    // State that an entry point here writes outside these groups would go unnoticed in a refusal,
    // so a new group has to be added to this list.
    return state_bytes(ctx->Polygon, ctx->PolygonStipple, ctx->Hint, ctx->Multisample, ctx->RasterFeatures);
  }
};

TEST_F(RasterState, InitialValues) {
  EXPECT_EQ(get_int(GL_FRONT_FACE), GL_CCW);
  EXPECT_EQ(get_int(GL_CULL_FACE_MODE), GL_BACK);
  GLint modes[2];
  _vorn_GetIntegerv(GL_POLYGON_MODE, modes);
  EXPECT_EQ(modes[0], GL_FILL);
  EXPECT_EQ(modes[1], GL_FILL);
  EXPECT_EQ(get_floats(GL_POLYGON_OFFSET_FACTOR, 1)[0], 0.0f);
  // The stored coverage is a float, and its default of 1.0 reads back as the integer 1.
  EXPECT_EQ(get_int(GL_SAMPLE_COVERAGE_VALUE), 1);
  EXPECT_EQ(ctx->Multisample.Enabled, 1);
  const GLenum hints[] = {GL_PERSPECTIVE_CORRECTION_HINT, GL_POINT_SMOOTH_HINT, GL_LINE_SMOOTH_HINT,
                          GL_POLYGON_SMOOTH_HINT,         GL_FOG_HINT,          GL_GENERATE_MIPMAP_HINT};
  for (GLenum h : hints)
    EXPECT_EQ(get_int(h), GL_DONT_CARE) << h;
  GLubyte pattern[128];
  // Cleared first, so the 0xFF bytes must come from the getter.
  memset(pattern, 0, sizeof pattern);
  _vorn_GetPolygonStipple(pattern);
  for (GLubyte b : pattern)
    ASSERT_EQ(b, 0xFF);
}

TEST_F(RasterState, BadArgumentsAreRefusedWithTheirMessages) {
  // Two rows have both arguments wrong and fix the order of the checks: glPolygonMode and glHint
  // each report the mode before looking at the face or target. The derivative hint is refused with
  // a valid mode because its extension is not enabled here.
  const state_refusal cases[] = {
      {GL_INVALID_ENUM, "glCullFace", [] { _vorn_CullFace(GL_LEFT); }},
      {GL_INVALID_ENUM, "glCullFace", [] { _vorn_CullFace(0); }},
      {GL_INVALID_ENUM, "glFrontFace", [] { _vorn_FrontFace(GL_CCW + 1); }},
      {GL_INVALID_ENUM, "glPolygonMode(mode)", [] { _vorn_PolygonMode(GL_FRONT_AND_BACK, 0x1B03); }},
      {GL_INVALID_ENUM, "glPolygonMode(mode)", [] { _vorn_PolygonMode(GL_LEFT, 0x1B03); }},
      {GL_INVALID_ENUM, "glPolygonMode(face)", [] { _vorn_PolygonMode(GL_LEFT, GL_LINE); }},
      {GL_INVALID_ENUM, "glHint(mode)", [] { _vorn_Hint(0x1234, 0); }},
      {GL_INVALID_ENUM, "glHint(mode)", [] { _vorn_Hint(GL_FOG_HINT, GL_NICEST + 1); }},
      {GL_INVALID_ENUM, "glHint(target)", [] { _vorn_Hint(0x1234, GL_NICEST); }},
      {GL_INVALID_ENUM, "glHint(target)", [] { _vorn_Hint(GL_FRAGMENT_SHADER_DERIVATIVE_HINT, GL_NICEST); }},
  };
  for (const state_refusal &c : cases)
    expect_refused(c.error, c.message, c.call);

  const GLubyte pattern[128] = {};
  GLubyte out[128];
  // All of these have valid arguments, so inside a primitive the only reason to refuse them is the
  // primitive itself.
  const std::function<void()> calls[] = {
      [] { _vorn_CullFace(GL_FRONT); },
      [] { _vorn_FrontFace(GL_CW); },
      [] { _vorn_PolygonMode(GL_FRONT, GL_LINE); },
      [] { _vorn_PolygonOffset(1, 2); },
      [] { _vorn_PolygonOffsetEXT(1, 2); },
      [&] { _vorn_PolygonStipple(pattern); },
      [&] { _vorn_GetPolygonStipple(out); },
      [] { _vorn_Hint(GL_FOG_HINT, GL_NICEST); },
      [] { _vorn_SampleCoverage(0.5f, GL_TRUE); },
  };
  begin_primitive();
  for (const auto &call : calls)
    expect_refused(GL_INVALID_OPERATION, "Inside glBegin/glEnd", call);
  end_primitive();
}

TEST_F(RasterState, ChangesReadBackAndRepeatsDoNothing) {
  _vorn_CullFace(GL_FRONT_AND_BACK);
  _vorn_FrontFace(GL_CW);
  _vorn_PolygonOffset(1.5f, -4.0f);
  _vorn_Hint(GL_FOG_HINT, GL_NICEST);
  // The derivative hint is accepted only with this extension, as the refusals above show.
  ctx->Extensions.ARB_fragment_shader = 1;
  _vorn_Hint(GL_FRAGMENT_SHADER_DERIVATIVE_HINT, GL_FASTEST);
  EXPECT_EQ(get_int(GL_CULL_FACE_MODE), GL_FRONT_AND_BACK);
  EXPECT_EQ(get_int(GL_FRONT_FACE), GL_CW);
  // FrontBit follows the winding: 1 for clockwise and 0 for counter-clockwise.
  EXPECT_EQ(ctx->Polygon.FrontBit, 1);
  EXPECT_EQ(get_floats(GL_POLYGON_OFFSET_FACTOR, 1)[0], 1.5f);
  EXPECT_EQ(get_floats(GL_POLYGON_OFFSET_UNITS, 1)[0], -4.0f);
  EXPECT_EQ(get_int(GL_FOG_HINT), GL_NICEST);
  EXPECT_EQ(get_int(GL_FRAGMENT_SHADER_DERIVATIVE_HINT), GL_FASTEST);
  EXPECT_EQ(ctx->NewState, static_cast<GLbitfield>(_NEW_POLYGON | _NEW_HINT));
  // One flush for each of the five calls, since each changed something. Cull face, front face and
  // offset share the polygon flag, which is why only two flags are set.
  EXPECT_EQ(flushes, 5);
  EXPECT_EQ(hooks, (std::vector<std::string>{"CullFace 0x408", "FrontFace 0x900", "PolygonOffset 1.5 -4",
                                             "Hint 0xc54 0x1102", "Hint 0x8b8b 0x1101"}));
  // Resets all three records so that the repeated calls below have to leave them empty.
  ctx->NewState = 0;
  flushes = 0;
  hooks.clear();
  _vorn_CullFace(GL_FRONT_AND_BACK);
  _vorn_FrontFace(GL_CW);
  _vorn_PolygonOffset(1.5f, -4.0f);
  _vorn_Hint(GL_FOG_HINT, GL_NICEST);
  // Both faces are still at their initial GL_FILL, so this counts as a repeat as well.
  _vorn_PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(flushes, 0);
  EXPECT_TRUE(hooks.empty());
  _vorn_FrontFace(GL_CCW);
  EXPECT_EQ(ctx->Polygon.FrontBit, 0);
}

TEST_F(RasterState, PolygonModeKeepsTheUnfilledBit) {
  // The steps build on each other, as the state is not reset between them. The bit must be set
  // while either face is not filled: step three sets it through the back face alone, with the
  // front at GL_FILL, and it clears only once both faces are filled.
  struct {
    GLenum face, mode;
    GLint front, back;
    bool unfilled;
  } steps[] = {
      {GL_FRONT, GL_LINE, GL_LINE, GL_FILL, true},           {GL_FRONT, GL_FILL, GL_FILL, GL_FILL, false},
      {GL_BACK, GL_POINT, GL_FILL, GL_POINT, true},          {GL_FRONT_AND_BACK, GL_LINE, GL_LINE, GL_LINE, true},
      {GL_FRONT_AND_BACK, GL_FILL, GL_FILL, GL_FILL, false},
  };
  for (const auto &s : steps) {
    _vorn_PolygonMode(s.face, s.mode);
    GLint modes[2];
    _vorn_GetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], s.front);
    EXPECT_EQ(modes[1], s.back);
    EXPECT_EQ((ctx->RasterFeatures & RASTER_TRI_UNFILLED) != 0, s.unfilled);
  }
}

TEST_F(RasterState, OffsetExtScalesByTheDepthMaximum) {
  _vorn_PolygonOffsetEXT(1.0f, 2.0f);
  // The EXT call gives units as a fraction of the depth range, so they are multiplied by its
  // maximum before being stored. With a maximum of 65535, for example, 2.0 would be stored as
  // 131070. The factor is stored unscaled.
  const float depth_max = ctx->DrawBuffer ? ctx->DrawBuffer->DepthMaxFloat : 1.0f;
  EXPECT_EQ(ctx->Polygon.OffsetFactor, 1.0f);
  EXPECT_EQ(ctx->Polygon.OffsetUnits, 2.0f * depth_max);
}

TEST_F(RasterState, SampleCoverageClampsAndAlwaysFlushes) {
  // Values are clamped to the range 0 to 1 and NaN becomes 0. The invert flag is kept as given, so
  // 7 is stored as 7 and not turned into GL_TRUE.
  struct {
    float value;
    GLboolean invert;
    float stored;
  } rows[] = {{1.5f, GL_TRUE, 1.0f}, {-0.5f, GL_FALSE, 0.0f}, {0.25f, 7, 0.25f}, {NAN, GL_FALSE, 0.0f}};
  for (const auto &r : rows) {
    // Cleared for every row, so the flag and the single flush belong to this call.
    ctx->NewState = 0;
    flushes = 0;
    _vorn_SampleCoverage(r.value, r.invert);
    EXPECT_EQ(ctx->Multisample.SampleCoverageValue, r.stored);
    EXPECT_EQ(ctx->Multisample.SampleCoverageInvert, r.invert);
    EXPECT_EQ(ctx->NewState, static_cast<GLbitfield>(_NEW_MULTISAMPLE));
    EXPECT_EQ(flushes, 1);
  }
  _vorn_SampleCoverage(0.75f, GL_TRUE);
  EXPECT_EQ(get_floats(GL_SAMPLE_COVERAGE_VALUE, 1)[0], 0.75f);
  EXPECT_EQ(get_int(GL_SAMPLE_COVERAGE_INVERT), 1);
}

TEST_F(RasterState, StippleRoundTripsAndRefusesAShortBuffer) {
  GLubyte pattern[128];
  // 37 is odd, so the 128 bytes are all different modulo 256; i = 7, for instance, gives 260,
  // stored as 4. Swapped or shifted rows would therefore show up in the comparison.
  for (int i = 0; i < 128; ++i)
    pattern[i] = static_cast<GLubyte>(i * 37 + 1);
  _vorn_PolygonStipple(pattern);
  EXPECT_EQ(ctx->NewState, static_cast<GLbitfield>(_NEW_POLYGONSTIPPLE));
  GLubyte back[128] = {};
  _vorn_GetPolygonStipple(back);
  EXPECT_EQ(memcmp(pattern, back, sizeof back), 0);
  // Always reloaded: the same pattern flushes again.
  flushes = 0;
  _vorn_PolygonStipple(pattern);
  EXPECT_EQ(flushes, 1);
  // Null pointers without a buffer bound change nothing and do not crash.
  _vorn_PolygonStipple(nullptr);
  _vorn_GetPolygonStipple(nullptr);
  memset(back, 0, sizeof back);
  _vorn_GetPolygonStipple(back);
  // The pattern set earlier is still there, so the null upload did not clear it.
  EXPECT_EQ(memcmp(pattern, back, sizeof back), 0);

  GLuint name = 0;
  _vorn_GenBuffersARB(1, &name);
  _vorn_BindBufferARB(GL_PIXEL_UNPACK_BUFFER, name);
  // A stipple is 32 by 32 bits, 128 bytes, so this buffer holds only half of one. While a buffer
  // is bound the null pointer means offset 0, and a transfer from there would run past the end.
  _vorn_BufferDataARB(GL_PIXEL_UNPACK_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  ASSERT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  // Taken after the buffer is set up, so it differs later only if the refused upload changes the
  // state.
  const std::vector<uint8_t> before = snapshot();
  hooks.clear();
  expect_error(GL_INVALID_OPERATION, "glPolygonStipple(out of bounds PBO access)",
               [] { _vorn_PolygonStipple(nullptr); });
  // The hook still receives the pointer argument of the refused call, while the stored pattern
  // stays as it was.
  EXPECT_EQ(hooks, (std::vector<std::string>{"PolygonStipple null"}));
  EXPECT_TRUE(snapshot() == before);
  // Moves the short buffer to the pack side, where the read back would write past its end and is
  // refused in the same way.
  _vorn_BindBufferARB(GL_PIXEL_UNPACK_BUFFER, 0);
  _vorn_BindBufferARB(GL_PIXEL_PACK_BUFFER, name);
  expect_error(GL_INVALID_OPERATION, "glGetPolygonStipple(out of bounds PBO access)",
               [] { _vorn_GetPolygonStipple(nullptr); });
  // Unbinds the buffer so that pointers mean client memory again.
  _vorn_BindBufferARB(GL_PIXEL_PACK_BUFFER, 0);
}

}  // namespace
