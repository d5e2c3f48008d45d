// Lighting and material state through its entry points: every refusal
// (code, message, nothing changed, no hook), values read back through
// glGetLight/glGetMaterial/glGet, redundant calls that do nothing, and the
// derived values (products, base colours, eye-space positions, pow()
// tables) against values computed here.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "main/enable.h"
#include "main/get.h"
#include "main/light.h"
#include "main/matrix.h"
#include "main/matrix_math.h"
#include "main/state.h"
#include "main/state_modules.h"
#include "state_test_context.h"

namespace {

using hook_log::hooks;
using hook_log::note;

// Kept apart from the hooks log so that exact comparisons of that log are not disturbed by space
// switches. It is global, so SetUp has to zero it for each test.
int space_changes = 0;

// Four values for a vector parameter, alive for the call they are passed to.
struct f4 {
  // The double braces at the call sites, as in f4{{1, 0, 0, 0}}, open the struct and then this
  // array.
  GLfloat v[4];
  // The pointer leads into the temporary itself, so it is good only until the end of the full
  // expression that makes the call. Storing it would leave it dangling.
  operator const GLfloat *() const { return v; }
};
struct i4 {
  GLint v[4];
  operator const GLint *() const { return v; }
};

// Vector parameters are logged by their first component only, since a scalar parameter supplies no
// more than that. Two calls that differ only in later components therefore leave the same text.
void install_recording_hooks(gl_driver_hooks &d) {
  d.Lightfv = [](gl_context *, GLenum light, GLenum pname, const GLfloat *p) {
    note("Lightfv 0x%x 0x%x %g", light, pname, p[0]);
  };
  d.LightModelfv = [](gl_context *, GLenum pname, const GLfloat *p) { note("LightModelfv 0x%x %g", pname, p[0]); };
  d.ColorMaterial = [](gl_context *, GLenum face, GLenum mode) { note("ColorMaterial 0x%x 0x%x", face, mode); };
  d.ShadeModel = [](gl_context *, GLenum mode) { note("ShadeModel 0x%x", mode); };
  d.LightingSpaceChanged = [](gl_context *) { space_changes++; };
}

// Fixture that logs driver hooks, counts lighting space switches and reads state back through the
// public queries. Derived state is brought up to date only when a test asks for it through
// validate() or one of the update functions.
class LightState : public StateTestContext {
 protected:
  // The base class goes first because ctx is needed for the hooks. The log and the counter are
  // cleared last, so each test starts from nothing whatever the set-up did.
  void SetUp() override {
    StateTestContext::SetUp();
    install_recording_hooks(ctx->Driver);
    ctx->Extensions.ARB_provoking_vertex = 1;
    hooks.clear();
    space_changes = 0;
  }

  // The -99 filling shows how many components a query wrote: a spot direction comes back as three
  // values followed by -99.
  std::vector<GLfloat> light_floats(GLenum light, GLenum pname) {
    std::vector<GLfloat> v(4, -99.0f);
    _vorn_GetLightfv(light, pname, v.data());
    return v;
  }
  std::vector<GLint> light_ints(GLenum light, GLenum pname) {
    std::vector<GLint> v(4, -99);
    _vorn_GetLightiv(light, pname, v.data());
    return v;
  }
  std::vector<GLint> material_ints(GLenum face, GLenum pname) {
    std::vector<GLint> v(4, -99);
    _vorn_GetMaterialiv(face, pname, v.data());
    return v;
  }
  // A result of -99 means that the query wrote nothing.
  GLint get_int(GLenum pname) {
    GLint v = -99;
    _vorn_GetIntegerv(pname, &v);
    return v;
  }
  void validate() { _vorn_validate_derived_state(ctx); }

  // The snapshot is handed over as a callable so that the state can be captured on both sides of
  // the call. flush_allowed is for calls that may flush pending vertices before they refuse, as
  // the glGetMaterial cases below do.
  void expect_refused(GLenum error, const std::string &message, const std::function<void()> &call,
                      bool flush_allowed = false) {
    expect_refused_call([this] { return snapshot(); }, error, message, call, flush_allowed);
  }
  // The groups these entry points write.
  std::vector<uint8_t> snapshot() const { return state_bytes(ctx->Light, ctx->RasterFeatures, ctx->_ShineTable); }
};

TEST_F(LightState, BadArgumentsAreRefusedWithTheirMessages) {
  // Comparisons with NaN are false, so a range check written as "below the minimum or above the
  // maximum" would let it through. The exponent and cutoff cases pin this down.
  const float nan = std::nanf("");
  const GLint ints[4] = {1, 2, 3, 4};
  // A refused query must leave the caller's memory alone; the -7 values are checked after the
  // table has run and again after the glBegin cases.
  GLfloat out[4] = {-7, -7, -7, -7};
  GLint iout[4] = {-7, -7, -7, -7};
  // Values sit just past each limit: GL_LIGHT0 + 8 is 0x4008, one beyond the eighth light, and
  // 128.5 is just over the largest exponent. A cutoff of 179 is refused although 180 is legal,
  // because the range is 0 to 90 plus the single value 180.
  const state_refusal cases[] = {
      {GL_INVALID_ENUM, "glLight(light=0x4008)", [] { _vorn_Lightf(GL_LIGHT0 + 8, GL_SPOT_EXPONENT, 1); }},
      {GL_INVALID_ENUM, "glLight(light=0x3fff)", [] { _vorn_Lightf(GL_LIGHT0 - 1, GL_SPOT_EXPONENT, 1); }},
      {GL_INVALID_ENUM, "glLight(light=0x7fffffff)", [] { _vorn_Lighti(GLenum(INT_MAX), GL_SPOT_EXPONENT, 1); }},
      {GL_INVALID_ENUM, "glLight(light=0xffffffff)", [&] { _vorn_Lightiv(0xFFFFFFFFu, GL_AMBIENT, ints); }},
      {GL_INVALID_ENUM, "glLight(pname=0x11ff)", [] { _vorn_Lightf(GL_LIGHT0, GL_AMBIENT - 1, 1); }},
      {GL_INVALID_ENUM, "glLight(pname=0x120a)", [&] { _vorn_Lightiv(GL_LIGHT1, GL_QUADRATIC_ATTENUATION + 1, ints); }},
      {GL_INVALID_VALUE, "glLight", [] { _vorn_Lightf(GL_LIGHT0, GL_SPOT_EXPONENT, -0.5f); }},
      {GL_INVALID_VALUE, "glLight", [] { _vorn_Lightf(GL_LIGHT0, GL_SPOT_EXPONENT, 128.5f); }},
      {GL_INVALID_VALUE, "glLight", [nan] { _vorn_Lightf(GL_LIGHT0, GL_SPOT_EXPONENT, nan); }},
      {GL_INVALID_VALUE, "glLight", [] { _vorn_Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, 91.0f); }},
      {GL_INVALID_VALUE, "glLight", [] { _vorn_Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, -1.0f); }},
      {GL_INVALID_VALUE, "glLight", [] { _vorn_Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, 179.0f); }},
      {GL_INVALID_VALUE, "glLight", [nan] { _vorn_Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, nan); }},
      {GL_INVALID_VALUE, "glLight", [] { _vorn_Lighti(GL_LIGHT0, GL_SPOT_CUTOFF, INT_MAX); }},
      {GL_INVALID_VALUE, "glLight", [] { _vorn_Lightf(GL_LIGHT2, GL_CONSTANT_ATTENUATION, -1.0f); }},
      {GL_INVALID_VALUE, "glLight", [] { _vorn_Lighti(GL_LIGHT2, GL_LINEAR_ATTENUATION, INT_MIN); }},
      {GL_INVALID_VALUE, "glLight", [] { _vorn_Lightf(GL_LIGHT7, GL_QUADRATIC_ATTENUATION, -FLT_MIN); }},
      {GL_INVALID_ENUM, "glLightModel(pname=0xb54)", [] { _vorn_LightModelf(GL_LIGHT_MODEL_AMBIENT + 1, 1); }},
      {GL_INVALID_ENUM, "glLightModel(pname=0x0)", [&] { _vorn_LightModeliv(0, ints); }},
      {GL_INVALID_ENUM, "glLightModel(param=0x05)", [] { _vorn_LightModelf(GL_LIGHT_MODEL_COLOR_CONTROL, 5.0f); }},
      {GL_INVALID_ENUM, "glLightModel(param=0x0811a)", [] { _vorn_LightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, 0x811A); }},
      {GL_INVALID_ENUM, "glColorMaterial", [] { _vorn_ColorMaterial(GL_FRONT, GL_SHININESS); }},
      {GL_INVALID_ENUM, "glColorMaterial", [] { _vorn_ColorMaterial(GL_BACK, GL_COLOR_INDEXES); }},
      {GL_INVALID_ENUM, "glColorMaterial", [] { _vorn_ColorMaterial(GL_LEFT, GL_DIFFUSE); }},
      {GL_INVALID_ENUM, "glColorMaterial", [] { _vorn_ColorMaterial(GL_FRONT, GL_POSITION); }},
      {GL_INVALID_ENUM, "glShadeModel", [] { _vorn_ShadeModel(GL_FLAT + 2); }},
      {GL_INVALID_ENUM, "glProvokingVertexEXT(0x0)", [] { _vorn_ProvokingVertexEXT(0); }},
      {GL_INVALID_ENUM, "glGetLightfv", [&] { _vorn_GetLightfv(GL_LIGHT0 + 8, GL_AMBIENT, out); }},
      {GL_INVALID_ENUM, "glGetLightfv", [&] { _vorn_GetLightfv(GL_LIGHT0, GL_SHININESS, out); }},
      {GL_INVALID_ENUM, "glGetLightiv", [&] { _vorn_GetLightiv(0xFFFFFFFFu, GL_AMBIENT, iout); }},
      {GL_INVALID_ENUM, "glGetLightiv", [&] { _vorn_GetLightiv(GL_LIGHT3, GL_EMISSION, iout); }},
      {GL_INVALID_ENUM, "glGetMaterialfv(face)", [&] { _vorn_GetMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, out); },
       true},
      {GL_INVALID_ENUM, "glGetMaterialiv(face)", [&] { _vorn_GetMaterialiv(0, GL_AMBIENT, iout); }, true},
      {GL_INVALID_ENUM, "glGetMaterialfv(pname)", [&] { _vorn_GetMaterialfv(GL_FRONT, GL_POSITION, out); }, true},
      {GL_INVALID_ENUM, "glGetMaterialfv(pname)", [&] { _vorn_GetMaterialiv(GL_BACK, GL_AMBIENT_AND_DIFFUSE, iout); },
       true},
  };
  for (const state_refusal &c : cases)
    expect_refused(c.error, c.message, c.call, c.flushes);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i], -7.0f);
    EXPECT_EQ(iout[i], -7);
  }

  // Every entry point refuses inside glBegin/glEnd.
  const std::function<void()> calls[] = {
      [] { _vorn_Lightf(GL_LIGHT0, GL_SPOT_EXPONENT, 2); },
      [&] { _vorn_Lightiv(GL_LIGHT0, GL_AMBIENT, ints); },
      [&] { _vorn_GetLightfv(GL_LIGHT0, GL_AMBIENT, out); },
      [&] { _vorn_GetLightiv(GL_LIGHT0, GL_AMBIENT, iout); },
      [] { _vorn_LightModelf(GL_LIGHT_MODEL_TWO_SIDE, 1); },
      [&] { _vorn_LightModeliv(GL_LIGHT_MODEL_AMBIENT, ints); },
      [&] { _vorn_GetMaterialfv(GL_FRONT, GL_AMBIENT, out); },
      [&] { _vorn_GetMaterialiv(GL_FRONT, GL_AMBIENT, iout); },
      [] { _vorn_ColorMaterial(GL_FRONT, GL_DIFFUSE); },
      [] { _vorn_ShadeModel(GL_FLAT); },
      [] { _vorn_ProvokingVertexEXT(GL_FIRST_VERTEX_CONVENTION_EXT); },
  };
  // The arguments in this list are legal ones, so the open primitive is the only reason left for a
  // refusal.
  begin_primitive();
  for (const auto &call : calls)
    expect_refused(GL_INVALID_OPERATION, "Inside glBegin/glEnd", call);
  end_primitive();
  EXPECT_EQ(out[0], -7.0f);
  EXPECT_EQ(iout[0], -7);
}

TEST_F(LightState, LightParametersReadBackInEyeSpace) {
  // Light 0 starts with a white diffuse colour, while light 1 starts black with alpha 1.
  EXPECT_EQ(light_floats(GL_LIGHT0, GL_DIFFUSE), (std::vector<GLfloat>{1, 1, 1, 1}));
  EXPECT_EQ(light_floats(GL_LIGHT1, GL_DIFFUSE), (std::vector<GLfloat>{0, 0, 0, 1}));
  EXPECT_EQ(light_floats(GL_LIGHT5, GL_POSITION), (std::vector<GLfloat>{0, 0, 1, 0}));
  EXPECT_EQ(light_floats(GL_LIGHT5, GL_SPOT_DIRECTION), (std::vector<GLfloat>{0, 0, -1, -99}));
  EXPECT_EQ(light_floats(GL_LIGHT5, GL_SPOT_CUTOFF)[0], 180.0f);
  EXPECT_EQ(light_floats(GL_LIGHT5, GL_CONSTANT_ATTENUATION), (std::vector<GLfloat>{1, -99, -99, -99}));

  _vorn_Translatef(10, 0, 0);
  const GLfloat pos[4] = {1, 2, 3, 1};
  // The modelview matrix in force at the time of the call is applied to the position: x = 1 moved
  // by 10 is stored as 11, and a later matrix change does not alter it.
  _vorn_Lightfv(GL_LIGHT0, GL_POSITION, pos);
  EXPECT_EQ(light_floats(GL_LIGHT0, GL_POSITION), (std::vector<GLfloat>{11, 2, 3, 1}));
  // The driver is given the transformed position, hence 11 and not the 1 that was passed in.
  EXPECT_EQ(hooks, (std::vector<std::string>{"Lightfv 0x4000 0x1203 11"}));
  // The flag follows from w = 1. The position with w = 0 set on light 3 further down leaves its
  // flags at 0.
  EXPECT_EQ(ctx->Light.Light[0]._Flags, LIGHT_POSITIONAL);
  // Directions ignore the translation and turn with the rotation.
  _vorn_LoadIdentity();
  _vorn_Rotatef(90, 0, 0, 1);
  // A quarter turn about z takes (1, 0, 0) to (0, 1, 0). The 99 must be ignored, since a spot
  // direction has three components.
  const GLfloat dir[4] = {1, 0, 0, 99};
  _vorn_Lightfv(GL_LIGHT0, GL_SPOT_DIRECTION, dir);
  const std::vector<GLfloat> d = light_floats(GL_LIGHT0, GL_SPOT_DIRECTION);
  EXPECT_NEAR(d[0], 0.0f, 1e-6f);
  EXPECT_NEAR(d[1], 1.0f, 1e-6f);
  EXPECT_NEAR(d[2], 0.0f, 1e-6f);
  EXPECT_EQ(d[3], -99.0f);
  _vorn_LoadIdentity();

  // Integer colours: (2c + 1) / (2^32 - 2), read back scaled and truncated.
  const GLint color[4] = {INT_MAX, 0, INT_MIN, -1};
  // INT_MAX gives 4294967295 / 4294967294, which is 1.0 as a float, and 0 gives 1 / 4294967294,
  // about 2.33e-10, so integer zero does not map to exact zero.
  _vorn_Lightiv(GL_LIGHT3, GL_SPECULAR, color);
  const std::vector<GLfloat> f = light_floats(GL_LIGHT3, GL_SPECULAR);
  EXPECT_FLOAT_EQ(f[0], 1.0f);
  EXPECT_FLOAT_EQ(f[1], 2.3283064e-10f);
  EXPECT_FLOAT_EQ(f[2], -1.0f);
  const std::vector<GLint> back = light_ints(GL_LIGHT3, GL_SPECULAR);
  EXPECT_EQ(back[0], INT_MAX);  // saturated: 1.0f x 2147483647.0 does not fit
  EXPECT_EQ(back[1], 0);
  // -1.0 times 2147483647 is -2147483647, one above INT_MIN, so the most negative integer does not
  // survive the round trip.
  EXPECT_EQ(back[2], INT_MIN + 1);
  // Positions are converted without colour scaling, so -3 and 4 come back unchanged. INT_MAX
  // becomes 2147483648 as a float, which is too large for an int and has to saturate on the way
  // back. The identity loaded above keeps the matrix out of it.
  const GLint ipos[4] = {-3, 4, INT_MAX, 0};
  _vorn_Lightiv(GL_LIGHT3, GL_POSITION, ipos);
  EXPECT_EQ(light_ints(GL_LIGHT3, GL_POSITION), (std::vector<GLint>{-3, 4, INT_MAX, 0}));
  EXPECT_EQ(ctx->Light.Light[3]._Flags, 0u);

  // Cutoff: 90 accepted, 180 accepted and clears the spot flag.
  _vorn_Lightf(GL_LIGHT2, GL_SPOT_CUTOFF, 90.0f);
  EXPECT_EQ(ctx->Light.Light[2]._Flags, LIGHT_SPOT);
  // The cosine is expected to be computed in double and narrowed once, which is why exact equality
  // is used here.
  EXPECT_EQ(ctx->Light.Light[2]._CosCutoff, static_cast<float>(std::cos(90 * 0.017453292519943295)));
  EXPECT_EQ(ctx->Light.Light[2]._CosCutoffClamped, ctx->Light.Light[2]._CosCutoff);
  _vorn_Lighti(GL_LIGHT2, GL_SPOT_CUTOFF, 180);
  EXPECT_EQ(ctx->Light.Light[2]._Flags, 0u);
  EXPECT_EQ(ctx->Light.Light[2]._CosCutoff, -1.0f);
  // The clamped copy is the cosine held at zero or above: -1 for 180 degrees becomes 0, while the
  // cosine for 90 degrees passed through unchanged.
  EXPECT_EQ(ctx->Light.Light[2]._CosCutoffClamped, 0.0f);
  EXPECT_EQ(light_ints(GL_LIGHT2, GL_SPOT_CUTOFF)[0], 180);
  // 128 is the largest exponent accepted; the refusal table above shows 128.5 failing.
  _vorn_Lightf(GL_LIGHT2, GL_SPOT_EXPONENT, 128.0f);
  _vorn_Lightf(GL_LIGHT2, GL_QUADRATIC_ATTENUATION, 2.75f);
  // Light values are truncated to integers, so 2.75 reads as 2. Material shininess is rounded
  // instead, as a later test shows.
  EXPECT_EQ(light_ints(GL_LIGHT2, GL_QUADRATIC_ATTENUATION)[0], 2);
  EXPECT_EQ(light_floats(GL_LIGHT2, GL_SPOT_EXPONENT)[0], 128.0f);
}

TEST_F(LightState, RedundantCallsDoNothing) {
  _vorn_Lightf(GL_LIGHT1, GL_SPOT_EXPONENT, 3.0f);
  _vorn_LightModelf(GL_LIGHT_MODEL_TWO_SIDE, 1);
  _vorn_ColorMaterial(GL_BACK, GL_SPECULAR);
  _vorn_ShadeModel(GL_FLAT);
  _vorn_ProvokingVertexEXT(GL_FIRST_VERTEX_CONVENTION_EXT);
  // Five calls change state but only four are logged, because no recording hook is installed for
  // the provoking vertex. Each of the five flushes once.
  EXPECT_EQ(hooks.size(), 4u);
  EXPECT_EQ(flushes, 5);
  // Clearing the dirty bits, the flush count and the log here means that whatever shows up below
  // comes from the repeated calls alone.
  ctx->NewState = 0;
  flushes = 0;
  hooks.clear();
  const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  _vorn_Lightf(GL_LIGHT1, GL_SPOT_EXPONENT, 3.0f);
  // This is the default ambient colour of a light, so the call is redundant although the test
  // never set it before. The model ambient and GL_SINGLE_COLOR below are defaults too.
  _vorn_Lightfv(GL_LIGHT1, GL_AMBIENT, f4{{0, 0, 0, 1}});
  // The switch is stored as a boolean, so 5 equals the 1 set earlier and must count as no change.
  _vorn_LightModelf(GL_LIGHT_MODEL_TWO_SIDE, 5);
  _vorn_LightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  _vorn_LightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR);
  _vorn_ColorMaterial(GL_BACK, GL_SPECULAR);
  _vorn_ShadeModel(GL_FLAT);
  _vorn_ProvokingVertexEXT(GL_FIRST_VERTEX_CONVENTION_EXT);
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(flushes, 0);
  EXPECT_TRUE(hooks.empty());
}

TEST_F(LightState, ModelColourMaterialAndShadingReadBackThroughGet) {
  _vorn_LightModeliv(GL_LIGHT_MODEL_AMBIENT, i4{{INT_MAX, 0, -1, INT_MAX}});
  GLfloat ambient[4];
  _vorn_GetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
  EXPECT_FLOAT_EQ(ambient[0], 1.0f);
  EXPECT_NEAR(ambient[2], 0.0f, 1e-9f);
  // Any non-zero value turns the switch on, even a negative fraction. The driver still receives
  // the raw -0.5, as the log at the end shows.
  _vorn_LightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, -0.5f);
  EXPECT_EQ(get_int(GL_LIGHT_MODEL_LOCAL_VIEWER), 1);
  _vorn_LightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  EXPECT_EQ(get_int(GL_LIGHT_MODEL_COLOR_CONTROL), GL_SEPARATE_SPECULAR_COLOR);

  // Two-sided lighting marks the triangle set-up only while lighting is on.
  _vorn_LightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  EXPECT_EQ(get_int(GL_LIGHT_MODEL_TWO_SIDE), 1);
  EXPECT_EQ(ctx->RasterFeatures & 0x8, 0u);
  _vorn_Enable(GL_LIGHTING);
  // Setting 1 again would be redundant and do nothing, so the switch goes to 0 and back to have
  // the raster bit worked out with lighting enabled.
  _vorn_LightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  _vorn_LightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  EXPECT_EQ(ctx->RasterFeatures & 0x8, 0x8u);

  EXPECT_EQ(get_int(GL_COLOR_MATERIAL_FACE), GL_FRONT_AND_BACK);
  EXPECT_EQ(get_int(GL_COLOR_MATERIAL_PARAMETER), GL_AMBIENT_AND_DIFFUSE);
  // Each attribute has a front bit and a back bit: ambient uses 0x1 and 0x2, diffuse 0x4 and 0x8,
  // which together make 0xF. Back emission alone is 0x80.
  EXPECT_EQ(ctx->Light.ColorMaterialBitmask, 0xFu);
  _vorn_ColorMaterial(GL_BACK, GL_EMISSION);
  EXPECT_EQ(get_int(GL_COLOR_MATERIAL_FACE), GL_BACK);
  EXPECT_EQ(get_int(GL_COLOR_MATERIAL_PARAMETER), GL_EMISSION);
  EXPECT_EQ(ctx->Light.ColorMaterialBitmask, 0x80u);

  _vorn_ShadeModel(GL_FLAT);
  EXPECT_EQ(get_int(GL_SHADE_MODEL), GL_FLAT);
  EXPECT_EQ(ctx->RasterFeatures & 0x1, 0x1u);
  _vorn_ShadeModel(GL_SMOOTH);
  EXPECT_EQ(ctx->RasterFeatures & 0x1, 0u);
  _vorn_ProvokingVertexEXT(GL_FIRST_VERTEX_CONVENTION_EXT);
  EXPECT_EQ(get_int(GL_PROVOKING_VERTEX), GL_FIRST_VERTEX_CONVENTION_EXT);
  // The log is compared as a whole, so order and absence count as well. 33274 is
  // GL_SEPARATE_SPECULAR_COLOR in decimal.
  EXPECT_EQ(hooks,
            (std::vector<std::string>{"LightModelfv 0xb53 1", "LightModelfv 0xb51 -0.5", "LightModelfv 0x81f8 33274",
                                      "LightModelfv 0xb52 1", "LightModelfv 0xb52 0", "LightModelfv 0xb52 1",
                                      "ColorMaterial 0x405 0x1600", "ShadeModel 0x1d00", "ShadeModel 0x1d01"}));
}

TEST_F(LightState, ColourMaterialCopiesTheCurrentColourWhenEnabled) {
  const GLfloat red[4] = {1, 0, 0, 0.5f};
  memcpy(ctx->Current.Attrib[VERT_ATTRIB_COLOR0], red, sizeof red);
  // With colour material disabled, choosing an attribute only records the choice; the front
  // specular colour keeps its default.
  _vorn_ColorMaterial(GL_FRONT, GL_SPECULAR);
  GLfloat v[4];
  _vorn_GetMaterialfv(GL_FRONT, GL_SPECULAR, v);
  EXPECT_EQ(std::vector<GLfloat>(v, v + 4), (std::vector<GLfloat>{0, 0, 0, 1}));
  _vorn_Enable(GL_COLOR_MATERIAL);
  // While enabled, changing the tracked attribute copies the current colour at once, without
  // waiting for a new colour. Only the chosen face takes it, so the back keeps its default 0.8
  // grey.
  _vorn_ColorMaterial(GL_FRONT, GL_DIFFUSE);
  _vorn_GetMaterialfv(GL_FRONT, GL_DIFFUSE, v);
  EXPECT_EQ(std::vector<GLfloat>(v, v + 4), (std::vector<GLfloat>(red, red + 4)));
  _vorn_GetMaterialfv(GL_BACK, GL_DIFFUSE, v);
  EXPECT_EQ(std::vector<GLfloat>(v, v + 4), (std::vector<GLfloat>{0.8f, 0.8f, 0.8f, 1.0f}));
}

TEST_F(LightState, MaterialIntegersScaleColoursAndRoundTheRest) {
  // The float is widened before scaling and the product is truncated, so the expected value has to
  // be formed in the same order.
  EXPECT_EQ(material_ints(GL_FRONT, GL_AMBIENT)[0], static_cast<GLint>(static_cast<double>(0.2f) * 2147483647.0));
  // Colour indexes are not colours: three values are written, unscaled.
  EXPECT_EQ(material_ints(GL_BACK, GL_COLOR_INDEXES), (std::vector<GLint>{0, 1, 1, -99}));
  struct {
    float shininess;
    GLint expected;
  } rows[] = {{2.5f, 3}, {-2.5f, -3}, {2.4f, 2}, {1e30f, INT_MAX}, {-1e30f, INT_MIN}};
  // Halves round away from zero in both directions, and values beyond the int range stop at its
  // ends. Slot 8 holds the front shininess and is written directly, as 1e30 is no legal shininess.
  for (const auto &r : rows) {
    ctx->Light.Material[8][0] = r.shininess;
    EXPECT_EQ(material_ints(GL_FRONT, GL_SHININESS), (std::vector<GLint>{r.expected, -99, -99, -99})) << r.shininess;
  }
  ctx->Light.Material[7][1] = 4.0f;  // outside [-1, 1]: saturates
  EXPECT_EQ(material_ints(GL_BACK, GL_EMISSION)[1], INT_MAX);
}

// Bit positions match the rows of the Material array: even for the front, odd for the back, one
// pair per attribute. Back ambient and diffuse are bits 1 and 3, giving 0xA.
TEST_F(LightState, MaterialAttributeMasks) {
  struct {
    GLenum face, pname;
    uint32_t legal, expected;
  } rows[] = {
      {GL_FRONT, GL_AMBIENT, 0xFFF, 0x1},
      {GL_BACK, GL_AMBIENT, 0xFFF, 0x2},
      {GL_FRONT_AND_BACK, GL_DIFFUSE, 0xFFF, 0xC},
      {GL_FRONT, GL_SPECULAR, 0xFFF, 0x10},
      {GL_BACK, GL_EMISSION, 0xFFF, 0x80},
      {GL_FRONT_AND_BACK, GL_SHININESS, 0xFFF, 0x300},
      {GL_BACK, GL_AMBIENT_AND_DIFFUSE, 0xFFF, 0xA},
      {GL_FRONT, GL_COLOR_INDEXES, 0xFFF, 0x400},
      {GL_FRONT, GL_SHININESS, 0xFF, 0},
      {GL_FRONT, GL_POSITION, 0xFFF, 0},
      {GL_FRONT_LEFT, GL_AMBIENT, 0xFFF, 0},
  };
  for (const auto &r : rows) {
    // An expected mask of 0 marks a row that must be refused. Front shininess is bit 0x100, so it
    // is a valid name that still fails when the legal mask is 0xFF.
    expect_error(r.expected ? GL_NO_ERROR : GL_INVALID_ENUM, "caller", [&] {
      EXPECT_EQ(_vorn_material_attribute_mask(ctx, r.face, r.pname, r.legal, "caller"), r.expected);
    });
  }
}

// The products and base colours of the enabled lights, computed here.
void expect_products(const gl_context *ctx, const gl_light_record &l, int side, bool updated) {
  // Rows come in front and back pairs: ambient 0 and 1, diffuse 2 and 3, specular 4 and 5,
  // emission 6 and 7. Adding side picks the face.
  const float(*m)[4] = ctx->Light.Material;
  for (int i = 0; i < 3; ++i) {
    // The trace number joins side and component: 12 is the blue component of the back.
    SCOPED_TRACE(side * 10 + i);
    // A side that was not refreshed still holds the zero it started with; checking the ambient
    // product is enough to notice an unwanted update.
    if (!updated) {
      EXPECT_EQ(l._MatAmbient[side][i], 0.0f);
      continue;
    }
    EXPECT_EQ(l._MatAmbient[side][i], m[side][i] * l.Ambient[i]);
    EXPECT_EQ(l._MatDiffuse[side][i], m[2 + side][i] * l.Diffuse[i]);
    EXPECT_EQ(l._MatSpecular[side][i], m[4 + side][i] * l.Specular[i]);
    EXPECT_EQ(ctx->Light._BaseColor[side][i], ctx->Light.Model.Ambient[i] * m[side][i] + m[6 + side][i]);
  }
}

TEST_F(LightState, LightingUpdateRefreshesProductsOfTheLitSides) {
  // Every slot gets a different value, so a product built from the wrong row or component cannot
  // match by accident. Row 4, component 2 is 0.52, for example.
  for (int i = 0; i < 12; ++i)
    for (int c = 0; c < 4; ++c)
      ctx->Light.Material[i][c] = 0.1f * static_cast<float>(i + 1) + 0.01f * static_cast<float>(c);
  _vorn_Lightfv(GL_LIGHT4, GL_AMBIENT, f4{{0.5f, 0.25f, 2.0f, 1}});
  _vorn_Lightfv(GL_LIGHT4, GL_DIFFUSE, f4{{3.0f, 0.75f, 0.5f, 1}});
  _vorn_Lightfv(GL_LIGHT4, GL_SPECULAR, f4{{0.125f, 1.5f, 4.0f, 1}});
  _vorn_Enable(GL_LIGHT4);
  _vorn_Enable(GL_LIGHTING);
  validate();
  const gl_light_record &l = ctx->Light.Light[4];
  expect_products(ctx, l, 0, true);
  expect_products(ctx, l, 1, false);  // one-sided: the back is left alone
  _vorn_LightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  validate();
  expect_products(ctx, l, 0, true);
  expect_products(ctx, l, 1, true);

  // Colour material refreshes only its own attributes.
  _vorn_ColorMaterial(GL_BACK, GL_SPECULAR);
  const GLfloat c[4] = {0.5f, 0.5f, 0.5f, 1};
  // The tracked attribute is back specular, so row 5 takes the colour and the product is redone:
  // 0.5 times the light's 4.0 gives 2.0.
  _vorn_apply_color_material(ctx, c);
  EXPECT_EQ(l._MatSpecular[1][2], 0.5f * 4.0f);
  EXPECT_EQ(std::vector<GLfloat>(ctx->Light.Material[5], ctx->Light.Material[5] + 4), std::vector<GLfloat>(c, c + 4));

  // Derived flags: a positional spot light needs vertex positions.
  EXPECT_FALSE(ctx->Light._NeedEyeCoords);
  _vorn_Lightf(GL_LIGHT4, GL_SPOT_CUTOFF, 45);
  validate();
  // Light 4 keeps its default position with w = 0, so the spot flag stands alone, and that is
  // enough to require vertex positions and eye coordinates.
  EXPECT_EQ(ctx->Light._Flags, LIGHT_SPOT);
  EXPECT_TRUE(ctx->Light._NeedVertices);
  EXPECT_TRUE(ctx->Light._NeedEyeCoords);
}

TEST_F(LightState, ShininessTablesAreComputedAndCached) {
  const float exponents[] = {0.0f, 1.0f, 10.0f, 128.0f};
  for (float n : exponents) {
    SCOPED_TRACE(n);
    ctx->Light.Material[8][0] = n;
    _vorn_update_light_material_products(ctx, 0x100);
    _vorn_validate_lighting_tables(ctx);
    const gl_shininess_table *t = ctx->_ShineTable[0];
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Shininess, n);
    // The first entry is 0 even for exponent 0, where the remaining entries are 1.
    EXPECT_EQ(t->Table[0], 0.0f);
    EXPECT_EQ(t->Table[256], 1.0f);
    for (int i = 1; i < 256; ++i) {
      double expected = 1.0;
      if (n != 0.0f) {
        // Entry i stands for i / 255, with a floor of 0.005 that only changes i = 1, since 1 / 255
        // is about 0.0039. Results of 1e-20 or less become 0: with exponent 10, the first entry
        // would be about 9.8e-24.
        expected = std::pow(static_cast<double>(std::max(i * (1.0f / 255.0f), 0.005f)), static_cast<double>(n));
        if (expected <= 1e-20)
          expected = 0.0;
      }
      ASSERT_EQ(t->Table[i], static_cast<float>(expected)) << i;
    }
  }
  // Alternating between two materials recomputes nothing: the same tables
  // come back.
  ctx->Light.Material[8][0] = 5.0f;
  ctx->Light.Material[9][0] = 7.0f;
  _vorn_update_light_material_products(ctx, 0x300);
  _vorn_validate_lighting_tables(ctx);
  const gl_shininess_table *five = ctx->_ShineTable[0];
  const gl_shininess_table *seven = ctx->_ShineTable[1];
  EXPECT_NE(five, seven);
  // One reference, because only the front side uses this table.
  EXPECT_EQ(five->RefCount, 1u);
  ctx->Light.Material[8][0] = 7.0f;
  ctx->Light.Material[9][0] = 5.0f;
  _vorn_update_light_material_products(ctx, 0x300);
  _vorn_validate_lighting_tables(ctx);
  // Comparing addresses, not contents, proves that the cached tables were found again; a rebuilt
  // table could hold equal numbers.
  EXPECT_EQ(ctx->_ShineTable[0], seven);
  EXPECT_EQ(ctx->_ShineTable[1], five);
  // Ten tables in the cache: many exponents recycle the free ones only.
  for (int k = 0; k < 30; ++k) {
    // Thirty exponents, 20 to 49, outnumber the tables, so released ones must be reused. The table
    // for 5 is held by the back side throughout and must be neither moved nor overwritten.
    ctx->Light.Material[8][0] = 20.0f + static_cast<float>(k);
    _vorn_validate_lighting_tables(ctx);
    ASSERT_NE(ctx->_ShineTable[0], nullptr);
    EXPECT_EQ(ctx->_ShineTable[0]->Shininess, 20.0f + static_cast<float>(k));
    EXPECT_EQ(ctx->_ShineTable[1], five);
    EXPECT_EQ(five->Shininess, 5.0f);
  }
}

TEST_F(LightState, SpotTablesAreRebuiltWhenStale) {
  _vorn_validate_lighting_tables(ctx);
  const gl_light_record &l = ctx->Light.Light[6];
  // Column 0 holds the power and column 1 the step to the next entry, for interpolation. With
  // exponent 0 the values jump from 0 to 1 at once, so the first step is 1; the last entry has no
  // successor and its step is 0.
  EXPECT_EQ(l._SpotExpTable[0][0], 0.0f);
  for (int j = 1; j < 512; ++j)
    ASSERT_EQ(l._SpotExpTable[j][0], 1.0f) << j;
  EXPECT_EQ(l._SpotExpTable[0][1], 1.0f);
  EXPECT_EQ(l._SpotExpTable[511][1], 0.0f);

  _vorn_Lightf(GL_LIGHT6, GL_SPOT_EXPONENT, 100.0f);
  // -1 in the first entry marks the table as stale. A built table has 0 there, so the two cannot
  // be confused.
  EXPECT_EQ(l._SpotExpTable[0][0], -1.0f);
  _vorn_validate_lighting_tables(ctx);
  bool zero = false;
  // The walk goes downwards because powers shrink with j: once one falls below the threshold, the
  // rest are zero too. For exponent 100 that happens at about j = 223.
  for (int j = 511; j >= 1; --j) {
    const double p = std::pow(j * (1.0 / 511.0), 100.0);
    zero = zero || p < 1.1754943508222875e-36;
    ASSERT_NEAR(l._SpotExpTable[j][0], zero ? 0.0f : static_cast<float>(p), 1e-12f * std::max(1.0, p)) << j;
  }
  // Makes sure that the cut to zero was really reached, so the loop above tested both branches.
  EXPECT_TRUE(zero);
  for (int j = 0; j < 511; ++j)
    ASSERT_EQ(l._SpotExpTable[j][1], l._SpotExpTable[j + 1][0] - l._SpotExpTable[j][0]);
  // The same exponent again leaves the built table alone.
  hooks.clear();
  _vorn_Lightf(GL_LIGHT6, GL_SPOT_EXPONENT, 100.0f);
  // Had the repeated call marked the table stale again, this entry would be -1.
  EXPECT_EQ(l._SpotExpTable[0][0], 0.0f);
  EXPECT_TRUE(hooks.empty());
}

TEST_F(LightState, NonUniformScaleMovesLightingToEyeSpaceOnce) {
  _vorn_Enable(GL_LIGHTING);
  _vorn_Enable(GL_LIGHT0);
  validate();
  EXPECT_EQ(space_changes, 0);
  EXPECT_FALSE(ctx->NeedEyeCoords);
  EXPECT_EQ(ctx->ModelViewInvScale, 1.0f);
  // Directional light in object space under the identity: its direction is
  // its position, the half vector adds the viewer axis.
  const gl_light_record &l = ctx->Light.Light[0];
  EXPECT_EQ(std::vector<float>(l._VP_inf_norm, l._VP_inf_norm + 3), (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(std::vector<float>(l._h_inf_norm, l._h_inf_norm + 3), (std::vector<float>{0, 0, 1}));

  // Stretching one axis changes the lengths of normals unevenly, so object space lighting no
  // longer holds and validation switches to eye space.
  _vorn_Scalef(1, 1, 2);
  validate();
  EXPECT_EQ(space_changes, 1);
  EXPECT_TRUE(ctx->NeedEyeCoords);
  EXPECT_FLOAT_EQ(ctx->ModelViewInvScale, 2.0f);  // 1 / |third row of the inverse|
  EXPECT_EQ(std::vector<float>(ctx->_EyeZDir, ctx->_EyeZDir + 3), (std::vector<float>{0, 0, 1}));
  _vorn_Scalef(1, 1, 2);
  validate();
  // The matrix changed again but lighting was already in eye space. The hook reports switches, not
  // matrix changes, while the scale still follows: 2 times 2 is 4.
  EXPECT_EQ(space_changes, 1);
  EXPECT_FLOAT_EQ(ctx->ModelViewInvScale, 4.0f);
  // Loaded values are analysed afresh (an identity load keeps stale bits).
  const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  _vorn_LoadMatrixf(identity);
  validate();
  EXPECT_EQ(space_changes, 2);
  EXPECT_FALSE(ctx->NeedEyeCoords);

  // A rotated directional light in object space: its position is carried
  // back through the modelview inverse.
  _vorn_Rotatef(90, 0, 0, 1);
  // The rotation stores this as (0, 1, 0) in eye space. Taking it back through the inverse must
  // give the original (1, 0, 0).
  _vorn_Lightfv(GL_LIGHT0, GL_POSITION, f4{{1, 0, 0, 0}});
  EXPECT_EQ(light_floats(GL_LIGHT0, GL_POSITION)[1], 1.0f);
  validate();
  EXPECT_FALSE(ctx->NeedEyeCoords);
  EXPECT_NEAR(l._VP_inf_norm[0], 1.0f, 1e-6f);
  EXPECT_NEAR(l._VP_inf_norm[1], 0.0f, 1e-6f);
  EXPECT_NEAR(ctx->_EyeZDir[2], 1.0f, 1e-6f);
  // The half vector is (1, 0, 0) plus the viewer axis (0, 0, 1), normalised, so both components
  // are 1 / sqrt(2).
  const float h = 1.0f / std::sqrt(2.0f);
  EXPECT_NEAR(l._h_inf_norm[0], h, 1e-6f);
  EXPECT_NEAR(l._h_inf_norm[2], h, 1e-6f);

  // A spot needs vertex positions and so eye space; straight down its cone
  // the directional spot attenuation is the table's last value.
  _vorn_Lightfv(GL_LIGHT0, GL_SPOT_DIRECTION, f4{{-1, 0, 0, 0}});
  _vorn_Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, 30);
  _vorn_Lightf(GL_LIGHT0, GL_SPOT_EXPONENT, 2);
  // The new exponent made the spot table stale. It is rebuilt before validate(), which takes the
  // directional attenuation from it.
  _vorn_validate_lighting_tables(ctx);
  validate();
  EXPECT_TRUE(ctx->NeedEyeCoords);
  EXPECT_EQ(space_changes, 3);
  // Lighting is now in eye space, so the same light reads as (0, 1, 0) and the spot direction as
  // (0, -1, 0), exactly opposed. Their negated dot product is 1, which selects the last table
  // entry.
  EXPECT_NEAR(l._VP_inf_norm[1], 1.0f, 1e-6f);
  EXPECT_NEAR(l._NormSpotDirection[1], -1.0f, 1e-6f);
  EXPECT_EQ(l._VP_inf_spot_attenuation, l._SpotExpTable[511][0]);
  EXPECT_EQ(l._VP_inf_spot_attenuation, 1.0f);
  // Off the cone: nothing.
  _vorn_LoadMatrixf(identity);
  // The light keeps its stored eye-space direction (0, 1, 0) although the matrix is now the
  // identity. The spot points along x, so the cosine is 0, below the 0.866 of the 30 degree
  // cutoff.
  _vorn_Lightfv(GL_LIGHT0, GL_SPOT_DIRECTION, f4{{1, 0, 0, 0}});
  validate();
  EXPECT_EQ(l._VP_inf_spot_attenuation, 0.0f);
}

TEST_F(LightState, ForcedEyeSpaceAndTexgenChooseEyeSpace) {
  // Neither lighting nor a light is enabled here, so the request alone must bring about the switch
  // to eye space.
  _vorn_allow_object_space_lighting(ctx, false);
  EXPECT_TRUE(ctx->NewState & _NEW_POINT);
  validate();
  EXPECT_TRUE(ctx->NeedEyeCoords);
  EXPECT_EQ(space_changes, 1);
  _vorn_allow_object_space_lighting(ctx, true);
  validate();
  EXPECT_FALSE(ctx->NeedEyeCoords);
  // Going back to object space is a switch as well, so the hook runs a second time.
  EXPECT_EQ(space_changes, 2);
}

}  // namespace
