// Fog, point, line, user clip-plane and texture-generation state through
// their entry points: every refusal (code, message, nothing changed, no
// flush, no hook), every change read back through glGet* with the driver
// hook it calls, and repeated values that change nothing.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "main/clip.h"
#include "main/enable.h"
#include "main/fog.h"
#include "main/get.h"
#include "main/lines.h"
#include "main/matrix.h"
#include "main/points.h"
#include "main/texgen.h"
#include "main/texstate.h"
#include "state_test_context.h"
#include "vorn_platform/glapi_test.h"

namespace {

using hook_log::hooks;
using hook_log::note;

// Puts captureless lambdas into the driver table that turn each call into one text line in the
// shared hook log, so a test can compare a whole call as a string. The lines use %g, which keeps
// six significant digits: 2147483648.0 is logged as 2.14748e+09, and expected strings must be
// written that way.
void install_recording_hooks(gl_driver_hooks &d) {
  // Logs just the first component, so a fog colour shows up as its red value exactly as the driver
  // received it, and the other three components have to be checked through glGet.
  d.Fogfv = [](gl_context *, GLenum pname, const GLfloat *p) { note("Fogfv 0x%x %g", pname, p[0]); };
  d.PointSize = [](gl_context *, GLfloat size) { note("PointSize %g", size); };
  d.PointParameterfv = [](gl_context *, GLenum pname, const GLfloat *p) {
    note("PointParameterfv 0x%x %g", pname, p[0]);
  };
  d.LineWidth = [](gl_context *, GLfloat width) { note("LineWidth %g", width); };
  d.LineStipple = [](gl_context *, GLint factor, GLushort pattern) { note("LineStipple %d 0x%x", factor, pattern); };
  d.ClipPlane = [](gl_context *, GLenum plane, const GLfloat *e) {
    note("ClipPlane 0x%x %g %g %g %g", plane, e[0], e[1], e[2], e[3]);
  };
  // Reads four floats whatever the pname, so even a scalar such as the mode must reach the driver
  // in a four-element array. The expected line "34066 0 0 0" also fixes the unused elements at
  // zero.
  d.TexGen = [](gl_context *, GLenum coord, GLenum pname, const GLfloat *p) {
    note("TexGen 0x%x 0x%x %g %g %g %g", coord, pname, p[0], p[1], p[2], p[3]);
  };
}

// The bytes of every group these entry points write.
std::vector<uint8_t> snapshot(const gl_context *ctx) {
  // Copies raw object bytes, derived fields and padding included, so two snapshots match only if
  // nothing at all was written in these groups. State outside them, such as Extensions or
  // Texture.CurrentUnit, is not covered, which lets a case toggle an extension flag while it is
  // being checked.
  std::vector<uint8_t> out;
  auto add = [&](const auto &part) {
    const auto *p = reinterpret_cast<const uint8_t *>(&part);
    // sizeof on the reference gives the size of the referenced struct, so each group is appended
    // whole.
    out.insert(out.end(), p, p + sizeof part);
  };
  add(ctx->Fog);
  add(ctx->Point);
  add(ctx->Line);
  add(ctx->Transform);
  add(ctx->RasterFeatures);
  for (const gl_texture_unit_state &unit : ctx->Texture.Unit)
    add(unit.Gen);
  return out;
}

class FixedState : public StateTestContext {
 protected:
  // The base set-up has to come first because ctx is used straight after it. The log is cleared
  // last, since it is shared between tests and may hold lines from an earlier one.
  void SetUp() override {
    StateTestContext::SetUp();
    install_recording_hooks(ctx->Driver);
    gl_extension_flags &e = ctx->Extensions;
    // Turns on the extensions that the entry points ask for, so a refusal in a test comes from the
    // argument under test. Cases that need an extension missing switch it off themselves for one
    // call.
    e.ARB_point_parameters = e.NV_point_sprite = e.ARB_point_sprite = e.EXT_fog_coord = 1;
    hooks.clear();
  }

  // Reads into 16 slots, enough for a matrix, and then keeps the first count. A component that the
  // query did not write stays at -99 and fails the comparison.
  std::vector<GLfloat> get_floats(GLenum pname, int count) {
    std::vector<GLfloat> v(16, -99.0f);
    _vorn_GetFloatv(pname, v.data());
    v.resize(count);
    return v;
  }
  // Holds one integer, so pass only single-valued names; a colour or a matrix would write past it.
  GLint get_int(GLenum pname) {
    GLint v = -99;
    _vorn_GetIntegerv(pname, &v);
    return v;
  }
  std::vector<GLfloat> texgen_floats(GLenum coord, GLenum pname) {
    std::vector<GLfloat> v(4, -99.0f);
    _vorn_GetTexGenfv(coord, pname, v.data());
    return v;
  }
  std::vector<GLdouble> clip_plane(GLenum plane) {
    std::vector<GLdouble> v(4, -99.0);
    _vorn_GetClipPlane(plane, v.data());
    return v;
  }

  // A refused call: its error and message, and nothing else at all.
  void expect_refused(GLenum error, const std::string &message, const std::function<void()> &call) {
    // The snapshot and the three resets must come before the call. Leftover dirty bits, flushes or
    // hook lines from set-up or from the previous case would otherwise be blamed on this one.
    const std::vector<uint8_t> before = snapshot(ctx);
    ctx->NewState = 0;
    flushes = 0;
    hooks.clear();
    expect_error(error, message, call);
    // Compares inside EXPECT_TRUE rather than EXPECT_EQ, so a failure prints the message and not
    // two long byte dumps.
    EXPECT_TRUE(snapshot(ctx) == before) << message << ": state changed";
    EXPECT_EQ(ctx->NewState, 0u) << message;
    EXPECT_EQ(flushes, 0) << message;
    EXPECT_TRUE(hooks.empty()) << message << ": " << (hooks.empty() ? "" : hooks[0]);
  }
};

// One table row: the call, and the error and text it must raise. With GL_NO_ERROR as the error,
// the message merely names the call in failure output.
struct refusal {
  GLenum error;
  const char *message;
  std::function<void()> call;
};

// The rows share one context but do not depend on their order, because each must leave the state
// as it found it. Many sit right at a limit: size 0.0, GL_LINEAR + 1, GL_Q + 1.
TEST_F(FixedState, BadArgumentsAreRefusedWithTheirMessages) {
  // Every ordered comparison with NaN is false, so a range test written as "size <= 0" would let
  // it through. The NaN rows make sure that sizes, widths and enums passed as floats are refused
  // for it too.
  const float nan = std::nanf("");
  // Readable, non-null data, so that the bad pname is the one reason left for refusing the vector
  // calls.
  const GLint bad_ints[4] = {1, 2, 3, 4};
  const refusal cases[] = {
      {GL_INVALID_VALUE, "glFog", [] { _vorn_Fogf(GL_FOG_DENSITY, -0.5f); }},
      {GL_INVALID_ENUM, "glFog", [] { _vorn_Fogf(GL_FOG_MODE, 0.0f); }},
      {GL_INVALID_ENUM, "glFog", [] { _vorn_Fogf(GL_FOG_MODE, 1e30f); }},
      {GL_INVALID_ENUM, "glFog", [nan] { _vorn_Fogf(GL_FOG_MODE, nan); }},
      {GL_INVALID_ENUM, "glFog", [] { _vorn_Fogi(GL_FOG_MODE, GL_LINEAR + 1); }},
      {GL_INVALID_ENUM, "glFog", [] { _vorn_Fogi(GL_FOG_COORDINATE_SOURCE, GL_LINEAR); }},
      {GL_INVALID_ENUM, "glFog",
       [this] {
         // The source value is valid here, so the refusal comes from the missing extension alone.
         // The flag is put back inside the same lambda because later rows run in the same context.
         ctx->Extensions.EXT_fog_coord = 0;
         _vorn_Fogi(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE);
         ctx->Extensions.EXT_fog_coord = 1;
       }},
      {GL_INVALID_ENUM, "glFog", [] { _vorn_Fogf(GL_FOG_HINT, 1.0f); }},
      {GL_INVALID_ENUM, "glFog", [&bad_ints] { _vorn_Fogiv(0xFFFFFFFFu, bad_ints); }},
      {GL_INVALID_VALUE, "glPointSize", [] { _vorn_PointSize(0.0f); }},
      {GL_INVALID_VALUE, "glPointSize", [] { _vorn_PointSize(-FLT_MAX); }},
      {GL_INVALID_VALUE, "glPointSize", [nan] { _vorn_PointSize(nan); }},
      {GL_INVALID_VALUE, "glPointParameterf[v]{EXT,ARB}(param)",
       [] { _vorn_PointParameterf(GL_POINT_SIZE_MIN, -1.0f); }},
      {GL_INVALID_VALUE, "glPointParameterf[v]{EXT,ARB}(param)",
       [nan] { _vorn_PointParameterf(GL_POINT_SIZE_MAX, nan); }},
      {GL_INVALID_VALUE, "glPointParameterf[v]{EXT,ARB}(param)",
       [] { _vorn_PointParameteri(GL_POINT_FADE_THRESHOLD_SIZE, INT_MIN); }},
      {GL_INVALID_VALUE, "glPointParameterf[v]{EXT,ARB}(param)",
       [] { _vorn_PointParameteri(GL_POINT_SPRITE_R_MODE_NV, GL_T); }},
      {GL_INVALID_VALUE, "glPointParameterf[v]{EXT,ARB}(param)",
       [] { _vorn_PointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_ZERO); }},
      {GL_INVALID_ENUM, "glPointParameterf[v]{EXT,ARB}(pname)", [] { _vorn_PointParameterf(GL_POINT_SIZE, 2.0f); }},
      {GL_INVALID_ENUM, "glPointParameterf[v]{EXT,ARB}(pname)", [&bad_ints] { _vorn_PointParameteriv(0, bad_ints); }},
      {GL_INVALID_ENUM, "glPointParameterf[v]{EXT,ARB}(pname)",
       [this] {
         ctx->Extensions.ARB_point_parameters = 0;
         _vorn_PointParameterf(GL_POINT_SIZE_MIN, 2.0f);
         ctx->Extensions.ARB_point_parameters = 1;
       }},
      {GL_INVALID_ENUM, "glPointParameterf[v]{EXT,ARB}(pname)",
       [this] {
         // Clears just the sprite extension while ARB_point_parameters stays on, which shows that
         // the R mode has a check of its own. It yields the pname error, whereas a bad R mode
         // value yields the param error.
         ctx->Extensions.NV_point_sprite = 0;
         _vorn_PointParameteri(GL_POINT_SPRITE_R_MODE_NV, GL_S);
         ctx->Extensions.NV_point_sprite = 1;
       }},
      {GL_INVALID_VALUE, "glLineWidth", [] { _vorn_LineWidth(0.0f); }},
      {GL_INVALID_VALUE, "glLineWidth", [] { _vorn_LineWidth(-1.0f); }},
      {GL_INVALID_VALUE, "glLineWidth", [nan] { _vorn_LineWidth(nan); }},
      {GL_INVALID_ENUM, "glClipPlane",
       [] {
         // Index 6 is the first one refused; GL_CLIP_PLANE5 is accepted elsewhere in these tests.
         const GLdouble eq[4] = {1, 0, 0, 0};
         _vorn_ClipPlane(GL_CLIP_PLANE0 + 6, eq);
       }},
      {GL_INVALID_ENUM, "glClipPlane",
       [] {
         // One below the first plane. An index computed as plane - GL_CLIP_PLANE0 becomes -1, or
         // wraps to a huge unsigned value, so the range check has to catch it in either form.
         const GLdouble eq[4] = {1, 0, 0, 0};
         _vorn_ClipPlane(GL_CLIP_PLANE0 - 1, eq);
       }},
      {GL_INVALID_ENUM, "glGetClipPlane",
       [] {
         GLdouble eq[4];
         _vorn_GetClipPlane(GLenum(INT_MAX), eq);
       }},
      {GL_INVALID_ENUM, "glTexGenfv(param)", [] { _vorn_TexGeni(GL_Q, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }},
      {GL_INVALID_ENUM, "glTexGenfv(param)", [] { _vorn_TexGeni(GL_Q, GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP); }},
      {GL_INVALID_ENUM, "glTexGenfv(param)", [] { _vorn_TexGeni(GL_Q, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP); }},
      {GL_INVALID_ENUM, "glTexGenfv(param)", [] { _vorn_TexGend(GL_R, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }},
      {GL_INVALID_ENUM, "glTexGenfv(param)", [] { _vorn_TexGenf(GL_S, GL_TEXTURE_GEN_MODE, float(GL_LINEAR)); }},
      {GL_INVALID_ENUM, "glTexGenfv(param)", [] { _vorn_TexGenf(GL_S, GL_TEXTURE_GEN_MODE, 1e20f); }},
      {GL_INVALID_ENUM, "glTexGenfv(pname)", [] { _vorn_TexGenf(GL_S, GL_TEXTURE_GEN_S, 1.0f); }},
      {GL_INVALID_ENUM, "glTexGenfv(pname)", [&bad_ints] { _vorn_TexGeniv(GL_T, 0, bad_ints); }},
      {GL_INVALID_ENUM, "glTexGen(coord)", [] { _vorn_TexGeni(GL_S - 1, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR); }},
      {GL_INVALID_ENUM, "glTexGen(coord)", [] { _vorn_TexGeni(GL_Q + 1, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR); }},
      {GL_INVALID_ENUM, "glGetTexGenfv(coord)",
       [] {
         GLfloat v[4];
         _vorn_GetTexGenfv(GL_Q + 1, GL_TEXTURE_GEN_MODE, v);
       }},
      {GL_INVALID_ENUM, "glGetTexGendv(pname)",
       [] {
         // GL_TEXTURE_GEN_S is a capability for glEnable, not a texgen parameter, so the query
         // must reject it although its name looks related.
         GLdouble v[4];
         _vorn_GetTexGendv(GL_S, GL_TEXTURE_GEN_S, v);
       }},
      {GL_INVALID_ENUM, "glGetTexGeniv(coord)",
       [] {
         GLint v[4];
         _vorn_GetTexGeniv(0, GL_EYE_PLANE, v);
       }},
  };
  for (const refusal &c : cases)
    expect_refused(c.error, c.message, c.call);
}

TEST_F(FixedState, TextureGenerationNeedsACoordinateUnit) {
  // The arguments are valid in nearly every row, which leaves the current unit as the reason for
  // refusal.
  const GLfloat f[4] = {1, 2, 3, 4};
  const GLdouble d[4] = {1, 2, 3, 4};
  const GLint i[4] = {1, 2, 3, 4};
  GLfloat fo[4];
  GLdouble dout[4];
  GLint io[4];
  // The row with coordinate GL_Q + 7 and pname 0 is wrong in three ways and still expects the
  // current-unit error, so the unit check must run before the coord and pname checks.
  const refusal cases[] = {
      {GL_INVALID_OPERATION, "glTexGen(current unit)",
       [] { _vorn_TexGenf(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR); }},
      {GL_INVALID_OPERATION, "glTexGen(current unit)", [&] { _vorn_TexGenfv(GL_S, GL_OBJECT_PLANE, f); }},
      {GL_INVALID_OPERATION, "glTexGen(current unit)",
       [] { _vorn_TexGend(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR); }},
      {GL_INVALID_OPERATION, "glTexGen(current unit)", [&] { _vorn_TexGendv(GL_R, GL_EYE_PLANE, d); }},
      {GL_INVALID_OPERATION, "glTexGen(current unit)",
       [] { _vorn_TexGeni(GL_Q, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR); }},
      {GL_INVALID_OPERATION, "glTexGen(current unit)", [&] { _vorn_TexGeniv(GL_Q, GL_OBJECT_PLANE, i); }},
      {GL_INVALID_OPERATION, "glTexGen(current unit)", [] { _vorn_TexGeni(GL_Q + 7, 0, 0); }},
      {GL_INVALID_OPERATION, "glGetTexGenfv(current unit)", [&] { _vorn_GetTexGenfv(GL_S, GL_OBJECT_PLANE, fo); }},
      {GL_INVALID_OPERATION, "glGetTexGendv(current unit)", [&] { _vorn_GetTexGendv(GL_S, GL_EYE_PLANE, dout); }},
      {GL_INVALID_OPERATION, "glGetTexGeniv(current unit)", [&] { _vorn_GetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, io); }},
  };
  ctx->Extensions.ARB_multitexture = 1;
  _vorn_ActiveTexture(GL_TEXTURE8);
  // Unit 8 can be made current, yet texgen calls on it are refused. Stopping here if the switch
  // failed matters, because the rows would otherwise run against a unit that accepts them.
  ASSERT_EQ(ctx->Texture.CurrentUnit, 8u);
  for (const refusal &c : cases)
    expect_refused(c.error, c.message, c.call);
}

// Each setter gets a valid value that differs from the initial one, for example density 2 against
// 1. If an entry point stored first and checked later, the snapshot would show it. The two getters
// are refused as well.
TEST_F(FixedState, EverySetterIsRefusedInsideBeginEnd) {
  const GLdouble eq[4] = {1, 0, 0, 0};
  const std::function<void()> calls[] = {
      [] { _vorn_Fogf(GL_FOG_DENSITY, 2.0f); },
      [] { _vorn_PointSize(3.0f); },
      [] { _vorn_PointParameterf(GL_POINT_SIZE_MIN, 2.0f); },
      [] { _vorn_LineWidth(2.0f); },
      [] { _vorn_LineStipple(3, 0x0F0F); },
      [&eq] { _vorn_ClipPlane(GL_CLIP_PLANE2, eq); },
      [] {
        GLdouble out[4];
        _vorn_GetClipPlane(GL_CLIP_PLANE2, out);
      },
      [] { _vorn_TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR); },
      [] {
        GLfloat out[4];
        _vorn_GetTexGenfv(GL_S, GL_EYE_PLANE, out);
      },
  };
  // The primitive is opened once for the whole loop. Whatever opening it does to the dirty bits or
  // the flush count is wiped by the resets in expect_refused.
  begin_primitive();
  for (const auto &call : calls)
    expect_refused(GL_INVALID_OPERATION, "Inside glBegin/glEnd", call);
  end_primitive();
}

// One change: the new-state bit, one flush, the hook line and what glGet
// then reads; the same call again changes nothing.
struct change {
  const char *what;
  std::function<void()> setup;  // untracked preparation
  // Run twice in a row, so it must not depend on anything that its own first run alters.
  std::function<void()> call;
  // Compared with the whole of NewState, so a call that raises any further bit fails too.
  GLbitfield bit;
  const char *hook;  // null: the call reaches no hook
  // Runs only after a round that counts as a change, once the hook line has been compared.
  std::function<void()> check;
  // Out-of-range colours compare unequal to their stored clamped values,
  // so repeating them counts as a change again.
  bool changes_again = false;
};

TEST_F(FixedState, ChangesAreStoredReadBackAndReportedOnce) {
  using V = std::vector<GLfloat>;
  using D = std::vector<GLdouble>;
  // The rows run in order on one context and build on each other: "fog end" needs the start of 5
  // left by the row before it, and the plane rows need the matrices left by earlier set-ups.
  // Inserting or moving a row can change the expected values further down.
  const change cases[] = {
      {"fog end equal to start", [] { _vorn_Fogf(GL_FOG_END, 5.0f); }, [] { _vorn_Fogf(GL_FOG_START, 5.0f); }, _NEW_FOG,
       "Fogfv 0xb63 5",
       [this] {
         EXPECT_EQ(get_floats(GL_FOG_START, 1), V{5.0f});
         // Start and end are both 5, so 1 / (end - start) would divide by zero; the scale must be
         // 1 instead.
         EXPECT_EQ(ctx->Fog._Scale, 1.0f);
       }},
      {"fog end", nullptr, [] { _vorn_Fogf(GL_FOG_END, 10.0f); }, _NEW_FOG, "Fogfv 0xb64 10",
       [this] {
         EXPECT_EQ(get_floats(GL_FOG_END, 1), V{10.0f});
         // Start is still 5 from the previous row, so the scale is 1 / (10 - 5) = 0.2.
         EXPECT_FLOAT_EQ(ctx->Fog._Scale, 0.2f);
       }},
      {"fog mode", nullptr, [] { _vorn_Fogi(GL_FOG_MODE, GL_EXP2); }, _NEW_FOG, "Fogfv 0xb65 2049",
       [this] { EXPECT_EQ(get_int(GL_FOG_MODE), GLint(GL_EXP2)); }},
      {"fog density zero", nullptr, [] { _vorn_Fogf(GL_FOG_DENSITY, 0.0f); }, _NEW_FOG, "Fogfv 0xb62 0",
       [this] { EXPECT_EQ(get_floats(GL_FOG_DENSITY, 1), V{0.0f}); }},
      {"fog index", nullptr, [] { _vorn_Fogf(GL_FOG_INDEX, 3.0f); }, _NEW_FOG, "Fogfv 0xb61 3",
       [this] { EXPECT_EQ(get_floats(GL_FOG_INDEX, 1), V{3.0f}); }},
      {"fog colour, clamped", nullptr,
       [] {
         // Red and blue lie outside 0 to 1. The driver is handed -1 as passed, while glGet returns
         // the clamped {0, 0.5, 1, 1}.
         const GLfloat c[4] = {-1.0f, 0.5f, 2.0f, 1.0f};
         _vorn_Fogfv(GL_FOG_COLOR, c);
       },
       _NEW_FOG, "Fogfv 0xb66 -1",
       [this] {
         EXPECT_EQ(get_floats(GL_FOG_COLOR, 4), (V{0.0f, 0.5f, 1.0f, 1.0f}));
       },
       true},
      {"fog colour from signed integers", nullptr,
       [] {
         // Integer colours are scaled to the range -1 to 1, so INT_MAX becomes 1, INT_MIN becomes
         // -1 and half of INT_MAX about 0.5.
         const GLint c[4] = {INT_MAX, 0, INT_MIN, INT_MAX / 2};
         _vorn_Fogiv(GL_FOG_COLOR, c);
       },
       _NEW_FOG, "Fogfv 0xb66 1",
       [this] {
         const V c = get_floats(GL_FOG_COLOR, 4);
         EXPECT_EQ(c[0], 1.0f);
         // The classic conversion (2c + 1) / (2^32 - 1) maps 0 to about 2.3e-10 rather than to
         // exactly zero, hence the tolerance.
         EXPECT_NEAR(c[1], 0.0f, 1e-9);
         EXPECT_EQ(c[2], 0.0f);  // -1, clamped
         EXPECT_NEAR(c[3], 0.5f, 1e-6);
       },
       true},
      {"fog coordinate source", nullptr, [] { _vorn_Fogi(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE); }, _NEW_FOG,
       "Fogfv 0x8450 33873", [this] { EXPECT_EQ(get_int(GL_FOG_COORDINATE_SOURCE), GLint(GL_FOG_COORDINATE)); }},
      {"point size", nullptr, [] { _vorn_PointSize(4.0f); }, _NEW_POINT, "PointSize 4",
       [this] { EXPECT_EQ(get_floats(GL_POINT_SIZE, 1), V{4.0f}); }},
      {"attenuation on", nullptr,
       [] {
         const GLfloat a[3] = {1.0f, 0.5f, 0.0f};
         _vorn_PointParameterfv(GL_POINT_DISTANCE_ATTENUATION, a);
       },
       _NEW_POINT, "PointParameterfv 0x8129 1",
       [this] {
         EXPECT_EQ(get_floats(GL_POINT_DISTANCE_ATTENUATION, 3), (V{1.0f, 0.5f, 0.0f}));
         // Any factors other than {1, 0, 0} make the size depend on distance. The derived flag and
         // the raster feature bit have to follow within the same call.
         EXPECT_EQ(ctx->Point._Attenuated, 1);
         EXPECT_EQ(ctx->RasterFeatures & RASTER_POINT_ATTEN, RASTER_POINT_ATTEN);
       }},
      {"attenuation off", nullptr,
       [] {
         // Integer factors are converted by value, unlike integer colours: 1 arrives as 1.0, not
         // as a tiny fraction.
         const GLint a[3] = {1, 0, 0};
         _vorn_PointParameteriv(GL_POINT_DISTANCE_ATTENUATION, a);
       },
       _NEW_POINT, "PointParameterfv 0x8129 1",
       [this] {
         EXPECT_EQ(get_floats(GL_POINT_DISTANCE_ATTENUATION, 3), (V{1.0f, 0.0f, 0.0f}));
         EXPECT_EQ(ctx->Point._Attenuated, 0);
         // The feature bit must be cleared again as well as set, or points would go on being
         // treated as attenuated.
         EXPECT_EQ(ctx->RasterFeatures & RASTER_POINT_ATTEN, 0u);
       }},
      {"minimum size", nullptr, [] { _vorn_PointParameterf(GL_POINT_SIZE_MIN, 2.0f); }, _NEW_POINT,
       "PointParameterfv 0x8126 2", [this] { EXPECT_EQ(get_floats(GL_POINT_SIZE_MIN, 1), V{2.0f}); }},
      {"maximum size zero", nullptr, [] { _vorn_PointParameteri(GL_POINT_SIZE_MAX, 0); }, _NEW_POINT,
       "PointParameterfv 0x8127 0", [this] { EXPECT_EQ(get_floats(GL_POINT_SIZE_MAX, 1), V{0.0f}); }},
      {"fade threshold", nullptr, [] { _vorn_PointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, 0.25f); }, _NEW_POINT,
       "PointParameterfv 0x8128 0.25", [this] { EXPECT_EQ(get_floats(GL_POINT_FADE_THRESHOLD_SIZE, 1), V{0.25f}); }},
      {"sprite R mode", nullptr, [] { _vorn_PointParameteri(GL_POINT_SPRITE_R_MODE_NV, GL_R); }, _NEW_POINT,
       "PointParameterfv 0x8863 8194", [this] { EXPECT_EQ(get_int(GL_POINT_SPRITE_R_MODE_NV), GLint(GL_R)); }},
      {"sprite origin", nullptr, [] { _vorn_PointParameterf(GL_POINT_SPRITE_COORD_ORIGIN, float(GL_LOWER_LEFT)); },
       _NEW_POINT, "PointParameterfv 0x8ca0 36001",
       [this] { EXPECT_EQ(get_int(GL_POINT_SPRITE_COORD_ORIGIN), GLint(GL_LOWER_LEFT)); }},
      {"line width, kept unclamped", nullptr, [] { _vorn_LineWidth(1000.0f); }, _NEW_LINE, "LineWidth 1000",
       [this] { EXPECT_EQ(get_floats(GL_LINE_WIDTH, 1), V{1000.0f}); }},
      {"stipple factor 0 becomes 1", [] { _vorn_LineStipple(5, 0xFFFF); }, [] { _vorn_LineStipple(0, 0xAAAA); },
       _NEW_LINE, "LineStipple 1 0xaaaa",
       [this] {
         // The factor is clamped to 1..256 before it is compared with the stored one. That is why
         // repeating the call with 0 counts as no change: 0 becomes 1, and 1 is already stored.
         EXPECT_EQ(get_int(GL_LINE_STIPPLE_REPEAT), 1);
         EXPECT_EQ(get_int(GL_LINE_STIPPLE_PATTERN), 0xAAAA);
       }},
      {"stipple factor above 256", nullptr, [] { _vorn_LineStipple(INT_MAX, 0xAAAA); }, _NEW_LINE,
       "LineStipple 256 0xaaaa", [this] { EXPECT_EQ(get_int(GL_LINE_STIPPLE_REPEAT), 256); }},
      {"stipple factor below 1", nullptr, [] { _vorn_LineStipple(INT_MIN, 0x0001); }, _NEW_LINE, "LineStipple 1 0x1",
       [this] { EXPECT_EQ(get_int(GL_LINE_STIPPLE_PATTERN), 1); }},
      {"clip plane with the identity modelview", nullptr,
       [] {
         const GLdouble eq[4] = {1, 0, 0, 2};
         _vorn_ClipPlane(GL_CLIP_PLANE0, eq);
       },
       _NEW_TRANSFORM, "ClipPlane 0x3000 1 0 0 2",
       [this] {
         EXPECT_EQ(clip_plane(GL_CLIP_PLANE0), (D{1, 0, 0, 2}));
       }},
      {"clip plane in eye space", [] { _vorn_Translatef(3, 0, 0); },
       [] {
         // The plane is stored in eye space. With the modelview moving x by 3, x_obj + 2 equals
         // x_eye - 3 + 2, which gives {1, 0, 0, -1}. The hook receives this transformed plane, not
         // the one passed in.
         const GLdouble eq[4] = {1, 0, 0, 2};
         _vorn_ClipPlane(GL_CLIP_PLANE3, eq);
       },
       _NEW_TRANSFORM, "ClipPlane 0x3003 1 0 0 -1",
       [this] {
         EXPECT_EQ(clip_plane(GL_CLIP_PLANE3), (D{1, 0, 0, -1}));
       }},
      {"enabled clip plane also in clip space",
       [] {
         // Drops the translation by 3 from the previous row, so that the eye-space plane equals
         // the one passed in and only the projection matters here.
         _vorn_LoadIdentity();
         _vorn_MatrixMode(GL_PROJECTION);
         _vorn_Scalef(2, 1, 1);
         // Back to the modelview stack, because the later set-ups call Translatef and LoadIdentity
         // without choosing a matrix mode.
         _vorn_MatrixMode(GL_MODELVIEW);
         // Must precede the call under test, which is expected to work out the clip-space plane
         // for an enabled plane.
         _vorn_Enable(GL_CLIP_PLANE5);
       },
       [] {
         const GLdouble eq[4] = {1, 0, 0, 2};
         _vorn_ClipPlane(GL_CLIP_PLANE5, eq);
       },
       _NEW_TRANSFORM, "ClipPlane 0x3005 1 0 0 2",
       [this] {
         EXPECT_EQ(clip_plane(GL_CLIP_PLANE5), (D{1, 0, 0, 2}));
         const float *clip = ctx->Transform._ClipUserPlane[5];
         // The projection doubles x, so x_eye + 2 equals 0.5 * x_clip + 2 and the clip-space plane
         // is {0.5, 0, 0, 2}.
         EXPECT_EQ(std::vector<float>(clip, clip + 4), (V{0.5f, 0, 0, 2}));
       }},
      {"texgen mode", nullptr, [] { _vorn_TexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP); }, _NEW_TEXTURE,
       "TexGen 0x2002 0x2500 34066 0 0 0",
       [this] {
         // A mode query writes a single value, so one double is enough here; a plane query would
         // need four.
         GLdouble mode = 0;
         _vorn_GetTexGendv(GL_R, GL_TEXTURE_GEN_MODE, &mode);
         EXPECT_EQ(mode, double(GL_REFLECTION_MAP));
         // Gen is indexed from GL_S, so R is element 2 and T is element 1.
         EXPECT_EQ(ctx->Texture.Unit[0].Gen[2]._ModeBit, TEXGEN_REFLECTION_MAP_NV);
       }},
      {"sphere map for T", nullptr, [] { _vorn_TexGend(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }, _NEW_TEXTURE,
       "TexGen 0x2001 0x2500 9218 0 0 0",
       [this] { EXPECT_EQ(ctx->Texture.Unit[0].Gen[1]._ModeBit, TEXGEN_SPHERE_MAP); }},
      {"object plane", nullptr,
       [] {
         // These values show how a float plane reads back as integers: 1.9 and -1.9 are cut
         // towards zero to 1 and -1, 0.5 becomes 0, and 3e9 exceeds the integer range and is held
         // at INT_MAX.
         const GLdouble p[4] = {1.9, -1.9, 3e9, 0.5};
         _vorn_TexGendv(GL_Q, GL_OBJECT_PLANE, p);
       },
       _NEW_TEXTURE, "TexGen 0x2003 0x2501 1.9 -1.9 3e+09 0.5",
       [this] {
         GLint ints[4];
         _vorn_GetTexGeniv(GL_Q, GL_OBJECT_PLANE, ints);
         EXPECT_EQ(std::vector<GLint>(ints, ints + 4), (std::vector<GLint>{1, -1, INT_MAX, 0}));
       }},
      {"eye plane in eye space", [] { _vorn_Translatef(0, 0, -5); },
       [] {
         // The modelview moves z by -5, so z_obj equals z_eye + 5 and the stored plane is {0, 0,
         // 1, 5}. Unlike ClipPlane, the TexGen hook is given the plane as passed, so its line
         // still ends in 0.
         const GLfloat p[4] = {0, 0, 1, 0};
         _vorn_TexGenfv(GL_S, GL_EYE_PLANE, p);
       },
       _NEW_TEXTURE, "TexGen 0x2000 0x2502 0 0 1 0",
       [this] {
         EXPECT_EQ(texgen_floats(GL_S, GL_EYE_PLANE), (V{0, 0, 1, 5}));
       }},
      {"integer eye plane on unit 3",
       [] {
         // Removes the translation by -5, so the eye plane is stored unchanged.
         _vorn_LoadIdentity();
         _vorn_ActiveTexture(GL_TEXTURE3);
       },
       [] {
         // Plane integers are converted by value and not scaled like colours. INT_MAX has no exact
         // float and rounds up to 2147483648.
         const GLint p[4] = {INT_MAX, 0, 0, -1};
         _vorn_TexGeniv(GL_T, GL_EYE_PLANE, p);
       },
       _NEW_TEXTURE, "TexGen 0x2001 0x2502 2.14748e+09 0 0 -1",
       [this] {
         EXPECT_EQ(texgen_floats(GL_T, GL_EYE_PLANE), (V{2147483648.0f, 0, 0, -1}));
         // Unit 0 must keep its own T plane, which shows that the write went to the current unit 3
         // alone.
         EXPECT_EQ(ctx->Texture.Unit[0].Gen[1].EyePlane[0], 0.0f);
       }},
  };
  ctx->Extensions.ARB_multitexture = 1;
  for (const change &c : cases) {
    // Runs once per row, before both rounds. The dirty bits, flushes and hook lines it causes are
    // wiped at the start of round 0.
    if (c.setup)
      c.setup();
    // Round 0 makes the change and round 1 repeats the identical call, which must then be silent
    // unless the row says otherwise.
    for (int round = 0; round < 2; ++round) {
      ctx->NewState = 0;
      flushes = 0;
      hooks.clear();
      expect_error(GL_NO_ERROR, c.what, c.call);
      if (round == 0 || c.changes_again) {
        EXPECT_EQ(ctx->NewState, c.bit) << c.what;
        EXPECT_EQ(flushes, 1) << c.what;
        // Compares the entire log, so a second hook call fails just like a missing or different
        // one.
        EXPECT_EQ(hooks, std::vector<std::string>{c.hook}) << c.what;
        c.check();
      } else {
        EXPECT_EQ(ctx->NewState, 0u) << c.what << " again";
        EXPECT_EQ(flushes, 0) << c.what << " again";
        EXPECT_TRUE(hooks.empty()) << c.what << " again";
      }
    }
  }
}

TEST_F(FixedState, InitialValuesReadBack) {
  using V = std::vector<GLfloat>;
  EXPECT_EQ(get_floats(GL_FOG_COLOR, 4), (V{0, 0, 0, 0}));
  EXPECT_EQ(get_floats(GL_FOG_DENSITY, 1), V{1});
  EXPECT_EQ(get_floats(GL_FOG_START, 1), V{0});
  EXPECT_EQ(get_floats(GL_FOG_END, 1), V{1});
  EXPECT_EQ(get_int(GL_FOG_MODE), GLint(GL_EXP));
  EXPECT_EQ(get_int(GL_FOG_COORDINATE_SOURCE), GLint(GL_FRAGMENT_DEPTH));
  // With start 0 and end 1 the derived scale is 1 / (1 - 0) = 1, ready before any glFog call.
  EXPECT_EQ(ctx->Fog._Scale, 1.0f);
  EXPECT_EQ(get_floats(GL_POINT_SIZE, 1), V{1});
  EXPECT_EQ(get_floats(GL_POINT_DISTANCE_ATTENUATION, 3), (V{1, 0, 0}));
  EXPECT_EQ(get_floats(GL_POINT_SIZE_MIN, 1), V{0});
  // The initial maximum is the larger of the plain and the antialiased limit, so it is taken from
  // the context instead of being written as a number.
  EXPECT_EQ(get_floats(GL_POINT_SIZE_MAX, 1), V{std::max(ctx->Const.MaxPointSize, ctx->Const.MaxPointSizeAA)});
  EXPECT_EQ(get_floats(GL_POINT_FADE_THRESHOLD_SIZE, 1), V{1});
  EXPECT_EQ(get_int(GL_POINT_SPRITE_R_MODE_NV), GLint(GL_ZERO));
  EXPECT_EQ(get_int(GL_POINT_SPRITE_COORD_ORIGIN), GLint(GL_UPPER_LEFT));
  EXPECT_EQ(get_floats(GL_LINE_WIDTH, 1), V{1});
  EXPECT_EQ(get_int(GL_LINE_STIPPLE_PATTERN), 0xFFFF);
  EXPECT_EQ(get_int(GL_LINE_STIPPLE_REPEAT), 1);

  // A driver that lowers its limits runs the point initialiser again.
  ctx->Const.MaxPointSize = 255.0f;
  // The two limits differ on purpose: the larger, 255, must win, and picking the antialiased one
  // would read back as 3.
  ctx->Const.MaxPointSizeAA = 3.0f;
  _vorn_init_point_state(ctx);
  EXPECT_EQ(get_floats(GL_POINT_SIZE_MAX, 1), V{255.0f});
}

TEST_F(FixedState, NullPointersChangeNothing) {
  // Names, planes and coordinates are all valid, so the null pointer is the one unusual input.
  // Each call must return without an error, a write, a flush or a hook.
  const refusal cases[] = {
      {GL_NO_ERROR, "glFogfv", [] { _vorn_Fogfv(GL_FOG_COLOR, nullptr); }},
      {GL_NO_ERROR, "glFogiv", [] { _vorn_Fogiv(GL_FOG_COLOR, nullptr); }},
      {GL_NO_ERROR, "glPointParameterfv", [] { _vorn_PointParameterfv(GL_POINT_DISTANCE_ATTENUATION, nullptr); }},
      {GL_NO_ERROR, "glPointParameteriv", [] { _vorn_PointParameteriv(GL_POINT_SIZE_MIN, nullptr); }},
      {GL_NO_ERROR, "glClipPlane", [] { _vorn_ClipPlane(GL_CLIP_PLANE0, nullptr); }},
      {GL_NO_ERROR, "glGetClipPlane", [] { _vorn_GetClipPlane(GL_CLIP_PLANE0, nullptr); }},
      {GL_NO_ERROR, "glTexGenfv", [] { _vorn_TexGenfv(GL_S, GL_EYE_PLANE, nullptr); }},
      {GL_NO_ERROR, "glTexGendv", [] { _vorn_TexGendv(GL_S, GL_EYE_PLANE, nullptr); }},
      {GL_NO_ERROR, "glTexGeniv", [] { _vorn_TexGeniv(GL_S, GL_EYE_PLANE, nullptr); }},
      {GL_NO_ERROR, "glGetTexGenfv", [] { _vorn_GetTexGenfv(GL_S, GL_EYE_PLANE, nullptr); }},
  };
  for (const refusal &c : cases)
    expect_refused(c.error, c.message, c.call);
}

// As an application calls: through the loader's stubs, aliases included.
TEST_F(FixedState, LoaderStubsReachTheEntryPoints) {
  // Looks an entry point up by name and returns it as a generic function pointer. Each caller has
  // to cast it to the exact signature, since calling through a mismatched type is undefined.
  auto proc = [](const char *name) {
    _glapi_proc fn = vorn_glapi_get_proc_address(name);
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  };
  reinterpret_cast<void (*)(GLenum, GLfloat)>(proc("glFogf"))(GL_FOG_DENSITY, 0.75f);
  reinterpret_cast<void (*)(GLfloat)>(proc("glPointSize"))(6.0f);
  // The EXT, NV and ARB suffixed names are aliases; the values set through them are read back
  // below through the ordinary state queries.
  reinterpret_cast<void (*)(GLenum, GLfloat)>(proc("glPointParameterfEXT"))(GL_POINT_SIZE_MIN, 1.5f);
  reinterpret_cast<void (*)(GLenum, GLint)>(proc("glPointParameteriNV"))(GL_POINT_SPRITE_R_MODE_NV, GL_S);
  reinterpret_cast<void (*)(GLfloat)>(proc("glLineWidth"))(3.0f);
  reinterpret_cast<void (*)(GLint, GLushort)>(proc("glLineStipple"))(2, 0x00FF);
  const GLdouble eq[4] = {0, 1, 0, 1};
  reinterpret_cast<void (*)(GLenum, const GLdouble *)>(proc("glClipPlane"))(GL_CLIP_PLANE1, eq);
  // The server and client units get different numbers, 2 and 4, so a stub wired to the wrong one
  // of the two shows up in the reads below.
  reinterpret_cast<void (*)(GLenum)>(proc("glActiveTextureARB"))(GL_TEXTURE2);
  reinterpret_cast<void (*)(GLenum)>(proc("glClientActiveTexture"))(GL_TEXTURE4);
  // Acts on unit 2, which was just made current; the mode query at the end relies on that unit
  // still being selected.
  reinterpret_cast<void (*)(GLenum, GLenum, GLint)>(proc("glTexGeni"))(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
  // GL keeps the first error until it is read, so a single check here covers all the stub calls
  // above.
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));

  EXPECT_EQ(get_floats(GL_FOG_DENSITY, 1), std::vector<GLfloat>{0.75f});
  EXPECT_EQ(get_floats(GL_POINT_SIZE, 1), std::vector<GLfloat>{6.0f});
  EXPECT_EQ(get_floats(GL_POINT_SIZE_MIN, 1), std::vector<GLfloat>{1.5f});
  EXPECT_EQ(get_int(GL_POINT_SPRITE_R_MODE_NV), GLint(GL_S));
  EXPECT_EQ(get_floats(GL_LINE_WIDTH, 1), std::vector<GLfloat>{3.0f});
  EXPECT_EQ(get_int(GL_LINE_STIPPLE_PATTERN), 0x00FF);
  EXPECT_EQ(clip_plane(GL_CLIP_PLANE1), (std::vector<GLdouble>{0, 1, 0, 1}));
  // Set before the two unit queries that follow; the units themselves were chosen earlier.
  ctx->Extensions.ARB_multitexture = 1;
  EXPECT_EQ(get_int(GL_ACTIVE_TEXTURE), GLint(GL_TEXTURE2));
  EXPECT_EQ(get_int(GL_CLIENT_ACTIVE_TEXTURE), GLint(GL_TEXTURE4));
  GLint mode = 0;
  reinterpret_cast<void (*)(GLenum, GLenum, GLint *)>(proc("glGetTexGeniv"))(GL_S, GL_TEXTURE_GEN_MODE, &mode);
  EXPECT_EQ(mode, GLint(GL_OBJECT_LINEAR));
}

}  // namespace
