// State references fetched from a context whose state was set through the
// GL entry points, compared with values worked out here; their state bits,
// their texts and the NV tracked matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "main/api_noop.h"
#include "main/clip.h"
#include "main/enable.h"
#include "main/core_fixture.h"
#include "main/fog.h"
#include "main/light.h"
#include "main/matrix.h"
#include "main/matrix_math.h"
#include "main/pixel.h"
#include "main/points.h"
#include "main/state.h"
#include "main/state_test_context.h"
#include "main/texenv.h"
#include "main/texgen.h"
#include "main/texstate.h"
#include "main/viewport.h"
#include "program/prog_parameter.h"
#include "program/prog_statevars.h"
#include "program/program.h"

namespace {

// A component that still reads 9 after the fetch was not written, which separates a refused
// reference from one that yields zeros.
constexpr float KEEP = 9.0f;  // what a slot held before the fetch

// Tokens left out of a row are zero by aggregate initialization, so {STATE_FOG_COLOR} reaches the
// fetch with zeros in the remaining places.
struct token_case {
  const char *what;
  int32_t tokens[STATE_LENGTH];
  float expected[4];
};

// SetUp binds a context to a window, sets GL state through the entry points and validates it.
// After that, check runs a row of tokens through fetch, which refreshes a list of one parameter
// and returns its four floats. Tests that change state later must validate again if they read
// derived values.
class StateVars : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    gl_visual_config vis{};
    ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
    // The size feeds two expected rows: the fb size is one less in each direction, 639 and 479,
    // and the window's y transform pairs -1 with 479, which maps row 0 to 479 and row 479 to 0.
    window_ = core_test::make_window(vis, 640, 480);
    ctx->Extensions.ARB_point_parameters = 1;
    // Has to come before set_state, because the entry points called there take no context argument
    // and act on the current one.
    ASSERT_TRUE(_vorn_set_current_context(ctx, window_.get(), window_.get()));
    set_state();
    // Runs after set_state so that derived values are worked out from the new state and not from
    // the defaults.
    _vorn_validate_derived_state(ctx);
  }
  // The context was bound to raw pointers from window_, so the window is released only after the
  // base class has finished its own teardown.
  void TearDown() override {
    StateTestContext::TearDown();
    window_.reset();
  }

  // Works on the current context. Values mostly differ between components and between properties,
  // so a swapped component or a wrong field shows up as a mismatch. The order matters for the
  // matrices: see the translation near the end.
  static void set_state() {
    const float amb[4] = {0.1f, 0.1f, 0.2f, 1}, dif[4] = {0.1f, 0.2f, 0.3f, 0.4f}, spec[4] = {0.5f, 0.6f, 0.7f, 0.8f};
    const float pos[4] = {0, 0, 5, 1};
    _vorn_Lightfv(GL_LIGHT1, GL_AMBIENT, amb);
    _vorn_Lightfv(GL_LIGHT1, GL_DIFFUSE, dif);
    _vorn_Lightfv(GL_LIGHT1, GL_SPECULAR, spec);
    // The light lies on the +z axis at distance 5. Its unit direction is (0, 0, 1), the same as
    // the direction to the eye, so the half vector also comes out as (0, 0, 1).
    _vorn_Lightfv(GL_LIGHT1, GL_POSITION, pos);
    _vorn_Lightf(GL_LIGHT1, GL_CONSTANT_ATTENUATION, 2);
    _vorn_Lightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 3);
    _vorn_Lightf(GL_LIGHT1, GL_QUADRATIC_ATTENUATION, 4);
    // The exponent has no reference of its own in the table; it is expected as the fourth
    // component of the attenuation, {2, 3, 4, 5}.
    _vorn_Lightf(GL_LIGHT1, GL_SPOT_EXPONENT, 5);
    // The fourth component of the spot direction is the cosine of this angle: cos 60° = 0.5. The
    // cutoff reference itself writes just the first component, 60, and leaves the other three
    // alone.
    _vorn_Lightf(GL_LIGHT1, GL_SPOT_CUTOFF, 60);
    const float mamb[4] = {0.5f, 0.5f, 0.5f, 1}, memi[4] = {0.1f, 0.2f, 0.3f, 1}, mdif[4] = {0.6f, 0.7f, 0.8f, 0.9f};
    const float shine = 10;
    // Only the front face is set. The back face keeps its default ambient of 0.2, so a mix-up of
    // faces would be seen.
    _vorn_noop_Materialfv(GL_FRONT, GL_AMBIENT, mamb);
    _vorn_noop_Materialfv(GL_FRONT, GL_EMISSION, memi);
    // The alpha of 0.9 is what both the scene colour and the light product must carry. For the
    // product it replaces 0.4 * 0.9 = 0.36, since alpha is not multiplied.
    _vorn_noop_Materialfv(GL_FRONT, GL_DIFFUSE, mdif);
    _vorn_noop_Materialfv(GL_FRONT, GL_SHININESS, &shine);
    const float model[4] = {0.2f, 0.4f, 0.6f, 1};
    _vorn_LightModelfv(GL_LIGHT_MODEL_AMBIENT, model);
    const float fog[4] = {0.25f, 0.5f, 0.75f, 1};
    _vorn_Fogfv(GL_FOG_COLOR, fog);
    _vorn_Fogf(GL_FOG_DENSITY, 0.5f);
    _vorn_Fogf(GL_FOG_START, 2);
    // With start 2 and end 6, the last fog parameter is 1 / (6 - 2) = 0.25. The optimized form
    // starts with -1 / (6 - 2) = -0.25 and 6 / (6 - 2) = 1.5.
    _vorn_Fogf(GL_FOG_END, 6);
    const double plane[4] = {1, 2, 3, 4};
    _vorn_ClipPlane(GL_CLIP_PLANE1, plane);
    _vorn_PointSize(3);
    _vorn_PointParameterf(GL_POINT_SIZE_MIN, 1);
    _vorn_PointParameterf(GL_POINT_SIZE_MAX, 8);
    _vorn_PointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, 2);
    const float atten[3] = {1, 0.5f, 0.25f};
    _vorn_PointParameterfv(GL_POINT_DISTANCE_ATTENUATION, atten);
    _vorn_DepthRange(0.25, 0.75);
    // The environment colour, the eye plane and the texture matrix set below belong to the active
    // unit, so they land in unit 1, the index the table asks for. Unit 1 also stays current for
    // TrackedMatrices, which reads the texture matrix without naming a unit.
    _vorn_ActiveTexture(GL_TEXTURE1);
    const float env[4] = {0.1f, 0.2f, 0.3f, 0.4f}, eye_s[4] = {1, 0, 0, 0.5f};
    _vorn_TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, env);
    _vorn_TexGenfv(GL_S, GL_EYE_PLANE, eye_s);
    _vorn_MatrixMode(GL_TEXTURE);
    _vorn_Scalef(3, 1, 1);
    _vorn_MatrixMode(GL_PROJECTION);
    // The mvp is projection times modelview, so its row 0 is twice the modelview row {1, 0, 0, 1},
    // that is {2, 0, 0, 2}.
    _vorn_Scalef(2, 2, 2);
    // Leaves the modelview stack selected. The derived light test depends on that when it loads
    // the identity without choosing a mode first.
    _vorn_MatrixMode(GL_MODELVIEW);
    // Must stay after the light position, the clip plane and the eye plane, because GL transforms
    // these by the modelview matrix in force when they are given. Set after this line, the
    // position would be stored as {1, 2, 8, 1} and the clip plane as {1, 2, 3, -10}.
    _vorn_Translatef(1, 2, 3);
    // One scale and one bias are changed, in different channels, so the other components must show
    // the defaults 1 and 0.
    _vorn_PixelTransferf(GL_RED_SCALE, 2);
    _vorn_PixelTransferf(GL_GREEN_BIAS, 0.5f);
  }

  // Fetches one reference into a slot that held KEEP.
  std::vector<float> fetch(const int32_t *tokens) {
    prog_param_list *list = _vorn_create_parameter_list();
    _vorn_add_parameter(list, PROGRAM_STATE_VAR, "s", 4, GL_NONE, nullptr, tokens, 0);
    // Filled between the add and the refresh: the slot exists only after the add, and whatever the
    // add stored there must not pass for a fetched value.
    std::fill_n(list->ParameterValues[0], 4, KEEP);
    _vorn_refresh_state_parameters(ctx, list);
    // The values belong to the list, so they are copied out before it is destroyed.
    std::vector<float> out(list->ParameterValues[0], list->ParameterValues[0] + 4);
    _vorn_destroy_parameter_list(list);
    return out;
  }

  // The tolerance is absolute and allows for rounding in products such as 0.2 * 0.7. At 639
  // neighbouring floats are about 0.00006 apart, so there it amounts to equality. A mismatch does
  // not stop the remaining components or rows.
  void check(const token_case &c) {
    const std::vector<float> got = fetch(c.tokens);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(got[i], c.expected[i], 1e-6) << c.what << " component " << i;
  }

  core_test::framebuffer_ptr window_;
};

// Fetches one reference per row and compares all four components, including rows that must be
// refused and leave the slot untouched. The messages printed by refused rows are collected over
// the whole loop and looked for at the end.
TEST_F(StateVars, EveryTokenFromTheState) {
  // The sizes 1 and 8 from set_state are narrowed to the context's own limits, so the clamped row
  // holds whatever those limits are. The impl clamp row expects the bare limits instead.
  const float lo = std::max(1.0f, ctx->Const.MinPointSize), hi = std::min(8.0f, ctx->Const.MaxPointSize);
  // No program-parameter entry points are built yet.
  const float env[4] = {7, 0, 0, 0}, local[4] = {0, 0, 0, 6}, current[4] = {0, 0.5f, 0, 1};
  // The indices used here, env 3, local 0 and attribute 3, are the ones named by the tokens in the
  // table.
  std::copy_n(env, 4, ctx->VertexProgram.Parameters[3]);
  std::copy_n(local, 4, ctx->FragmentProgram.Current->LocalParams[0]);
  std::copy_n(current, 4, ctx->Current.Attrib[3]);
  // The scene colour is emission plus model ambient times material ambient: 0.1 + 0.2 * 0.5 = 0.2,
  // 0.2 + 0.4 * 0.5 = 0.4 and 0.3 + 0.6 * 0.5 = 0.6. The light product multiplies the diffuse
  // colours: 0.1 * 0.6 = 0.06, 0.2 * 0.7 = 0.14 and 0.3 * 0.8 = 0.24.
  const token_case cases[] = {
      {"light ambient", {STATE_LIGHT, 1, STATE_AMBIENT}, {0.1f, 0.1f, 0.2f, 1}},
      {"light diffuse", {STATE_LIGHT, 1, STATE_DIFFUSE}, {0.1f, 0.2f, 0.3f, 0.4f}},
      {"light specular", {STATE_LIGHT, 1, STATE_SPECULAR}, {0.5f, 0.6f, 0.7f, 0.8f}},
      {"light position", {STATE_LIGHT, 1, STATE_POSITION}, {0, 0, 5, 1}},
      {"light attenuation", {STATE_LIGHT, 1, STATE_ATTENUATION}, {2, 3, 4, 5}},
      {"light spot direction", {STATE_LIGHT, 1, STATE_SPOT_DIRECTION}, {0, 0, -1, 0.5f}},
      {"light spot cutoff", {STATE_LIGHT, 1, STATE_SPOT_CUTOFF}, {60, KEEP, KEEP, KEEP}},
      {"light half", {STATE_LIGHT, 1, STATE_HALF}, {0, 0, 1, 1}},
      {"light half at the eye", {STATE_LIGHT, 0, STATE_HALF}, {0, 0, 1, 1}},
      {"light emission is no light state", {STATE_LIGHT, 1, STATE_EMISSION}, {KEEP, KEEP, KEEP, KEEP}},
      {"light past the last", {STATE_LIGHT, 99, STATE_AMBIENT}, {KEEP, KEEP, KEEP, KEEP}},
      {"material ambient", {STATE_MATERIAL, 0, STATE_AMBIENT}, {0.5f, 0.5f, 0.5f, 1}},
      {"material back ambient", {STATE_MATERIAL, 1, STATE_AMBIENT}, {0.2f, 0.2f, 0.2f, 1}},
      {"material shininess", {STATE_MATERIAL, 0, STATE_SHININESS}, {10, 0, 0, 1}},
      {"material bad property", {STATE_MATERIAL, 0, STATE_HALF}, {KEEP, KEEP, KEEP, KEEP}},
      {"light model ambient", {STATE_LIGHTMODEL_AMBIENT}, {0.2f, 0.4f, 0.6f, 1}},
      {"scene colour", {STATE_LIGHTMODEL_SCENECOLOR, 0}, {0.2f, 0.4f, 0.6f, 0.9f}},
      {"light product", {STATE_LIGHTPROD, 1, 0, STATE_DIFFUSE}, {0.06f, 0.14f, 0.24f, 0.9f}},
      {"light product bad", {STATE_LIGHTPROD, 1, 0, STATE_EMISSION}, {KEEP, KEEP, KEEP, KEEP}},
      {"texgen eye s", {STATE_TEXGEN, 1, STATE_EYE_S}, {1, 0, 0, 0.5f}},
      {"texgen object t", {STATE_TEXGEN, 1, STATE_OBJECT_T}, {0, 1, 0, 0}},
      {"texgen bad plane", {STATE_TEXGEN, 1, STATE_TEXENV}, {KEEP, KEEP, KEEP, KEEP}},
      {"fog colour", {STATE_FOG_COLOR}, {0.25f, 0.5f, 0.75f, 1}},
      {"fog params", {STATE_FOG_PARAMS}, {0.5f, 2, 6, 0.25f}},
      {"clip plane", {STATE_CLIP_PLANE, 1}, {1, 2, 3, 4}},
      {"point size", {STATE_POINT_SIZE}, {3, 1, 8, 2}},
      {"point attenuation", {STATE_POINT_ATTENUATION}, {1, 0.5f, 0.25f, 1}},
      {"modelview row 0", {STATE_MATRIX_MODELVIEW, 0, 0, 0, 0}, {1, 0, 0, 1}},
      {"modelview row 1", {STATE_MATRIX_MODELVIEW, 0, 1, 1, 0}, {0, 1, 0, 2}},
      {"modelview transpose row 0", {STATE_MATRIX_MODELVIEW, 0, 0, 0, STATE_TRANSPOSE}, {1, 0, 0, 0}},
      {"modelview transpose row 3", {STATE_MATRIX_MODELVIEW, 0, 3, 3, STATE_TRANSPOSE}, {1, 2, 3, 1}},
      {"modelview inverse row 0", {STATE_MATRIX_MODELVIEW, 0, 0, 0, STATE_INVERSE}, {1, 0, 0, -1}},
      {"modelview invtrans row 3", {STATE_MATRIX_MODELVIEW, 0, 3, 3, STATE_INVTRANS}, {-1, -2, -3, 1}},
      {"projection row 0", {STATE_MATRIX_PROJECTION, 0, 0, 0, 0}, {2, 0, 0, 0}},
      {"mvp row 0", {STATE_MATRIX_MVP, 0, 0, 0, 0}, {2, 0, 0, 2}},
      {"texture matrix", {STATE_MATRIX_TEXTURE, 1, 0, 0, 0}, {3, 0, 0, 0}},
      {"program matrix", {STATE_MATRIX_PROGRAM, 0, 2, 2, 0}, {0, 0, 1, 0}},
      {"bad matrix row", {STATE_MATRIX_MODELVIEW, 0, 2, 7, 0}, {KEEP, KEEP, KEEP, KEEP}},
      {"texenv colour", {STATE_TEXENV, 1}, {0.1f, 0.2f, 0.3f, 0.4f}},
      {"depth range", {STATE_DEPTH_RANGE}, {0.25f, 0.75f, 0.5f, 1}},
      {"vertex env", {STATE_VERTEX_PROGRAM, STATE_ENV, 3}, {7, 0, 0, 0}},
      {"fragment local", {STATE_FRAGMENT_PROGRAM, STATE_LOCAL, 0}, {0, 0, 0, 6}},
      {"bad program switch", {STATE_FRAGMENT_PROGRAM, STATE_TEXENV, 0}, {KEEP, KEEP, KEEP, KEEP}},
      {"normal scale", {STATE_NORMAL_SCALE}, {1, 0, 0, 1}},
      {"internal current", {STATE_INTERNAL, STATE_CURRENT, 3}, {0, 0.5f, 0, 1}},
      {"internal normal scale", {STATE_INTERNAL, STATE_NORMAL_SCALE}, {1, 1, 1, 1}},
      {"texrect without texture", {STATE_INTERNAL, STATE_TEXRECT_SCALE, 5}, {KEEP, KEEP, KEEP, KEEP}},
      {"fog optimized",
       {STATE_INTERNAL, STATE_FOG_PARAMS_OPTIMIZED},
       {-0.25f, 1.5f, static_cast<float>(0.5 * 1.4426950408889634), static_cast<float>(0.5 * 1.2011224087864498)}},
      {"point size clamped", {STATE_INTERNAL, STATE_POINT_SIZE_CLAMPED}, {3, lo, hi, 2}},
      {"point size impl clamp",
       {STATE_INTERNAL, STATE_POINT_SIZE_IMPL_CLAMP},
       {3, ctx->Const.MinPointSize, ctx->Const.MaxPointSize, 2}},
      {"pixel scale", {STATE_INTERNAL, STATE_PT_SCALE}, {2, 1, 1, 1}},
      {"pixel bias", {STATE_INTERNAL, STATE_PT_BIAS}, {0, 0.5f, 0, 0}},
      {"compare fail without texture", {STATE_INTERNAL, STATE_COMPARE_FAIL_VALUE, 5}, {KEEP, KEEP, KEEP, KEEP}},
      {"fb size", {STATE_INTERNAL, STATE_FB_SIZE}, {639, 479, 0, 0}},
      {"wpos transform of a window", {STATE_INTERNAL, STATE_FB_WPOS_Y_TRANSFORM}, {-1, 479, 1, 0}},
      {"rotation row 0", {STATE_INTERNAL, STATE_ROT_MATRIX_ROW0, 0}, {1, 0, 0, 0}},
      {"rotation row 1", {STATE_INTERNAL, STATE_ROT_MATRIX_ROW1, 0}, {0, 1, 0, 0}},
      {"driver token", {STATE_INTERNAL, STATE_DRIVER_STATE}, {KEEP, KEEP, KEEP, KEEP}},
      {"not a kind", {STATE_AMBIENT}, {KEEP, KEEP, KEEP, KEEP}},
  };
  ::testing::internal::CaptureStderr();
  for (const auto &c : cases)
    check(c);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Each text has to appear at least once somewhere in the output. Neither the order nor the row
  // that caused it is checked.
  for (const char *message : {"Invalid light state in fetch_state", "Invalid material state in fetch_state",
                              "Invalid lightprod state in fetch_state", "Invalid texgen state in fetch_state",
                              "Bad state switch in _vorn_fetch_state()", "Invalid state in _vorn_fetch_state"})
    EXPECT_NE(err.find(message), std::string::npos) << message;
}

// Equal fog start and end would make the divisor zero. The fetch has to give 1 in place of the
// quotient, and the second optimized value is then -end times that, -1.
TEST_F(StateVars, FogEndAtStartAndRowRanges) {
  // No validation follows these two calls, so the fetches below must read the fog range as it
  // stands at that moment.
  _vorn_Fogf(GL_FOG_START, 1);
  _vorn_Fogf(GL_FOG_END, 1);
  const int32_t params[STATE_LENGTH] = {STATE_FOG_PARAMS};
  const int32_t optimized[STATE_LENGTH] = {STATE_INTERNAL, STATE_FOG_PARAMS_OPTIMIZED};
  EXPECT_EQ(fetch(params)[3], 1.0f);
  EXPECT_EQ(fetch(optimized)[0], 1.0f);
  EXPECT_EQ(fetch(optimized)[1], -1.0f);

  // A range writes consecutive rows, and never past the list's end.
  prog_param_list *list = _vorn_create_parameter_list();
  // The third and fourth tokens are the first and last row, so this one parameter asks for rows 0
  // to 3.
  const int32_t rows[STATE_LENGTH] = {STATE_MATRIX_MODELVIEW, 0, 0, 3, 0};
  _vorn_add_parameter(list, PROGRAM_STATE_VAR, "m", 4, GL_NONE, nullptr, rows, 0);
  // Gives the list a second slot, which the range overwrites with row 1 although it belongs to a
  // uniform. Rows 2 and 3 have no slot left and must be dropped.
  _vorn_add_parameter(list, PROGRAM_UNIFORM, "u", 4, GL_FLOAT_VEC4, nullptr, nullptr, 0);
  _vorn_refresh_state_parameters(ctx, list);
  // The fourth components are the translation, 1 in row 0 and 2 in row 1, so they tell which row
  // went into which slot.
  EXPECT_EQ(list->ParameterValues[0][3], 1.0f);
  EXPECT_EQ(list->ParameterValues[1][3], 2.0f);
  EXPECT_EQ(list->NumParameters, 2u);
  _vorn_destroy_parameter_list(list);
  // A null list has to be accepted and do nothing.
  _vorn_refresh_state_parameters(ctx, nullptr);
}

// Needs no context, because both the dirty bits and the text follow from the tokens alone. The
// bits are compared for equality, so a surplus bit fails as well as a missing one. A matrix range
// prints as row[0..3], while equal first and last rows print as a single index.
TEST(StateTokens, FlagsAndTexts) {
  struct {
    int32_t tokens[STATE_LENGTH];
    uint32_t flags;
    const char *text;
  } const cases[] = {
      {{STATE_MATERIAL, 0, STATE_AMBIENT}, _NEW_LIGHT, "state.material.front.ambient"},
      {{STATE_MATERIAL, 1, STATE_SHININESS}, _NEW_LIGHT, "state.material.back.shininess"},
      {{STATE_LIGHT, 0, STATE_SPOT_DIRECTION}, _NEW_LIGHT, "state.light[0].spot.direction"},
      {{STATE_TEXGEN, 1, STATE_EYE_S}, _NEW_TEXTURE, "state.texgen[1].eye.s"},
      {{STATE_LIGHTMODEL_AMBIENT}, _NEW_LIGHT, "state.lightmodel.ambient"},
      {{STATE_LIGHTMODEL_SCENECOLOR, 1}, _NEW_LIGHT, "state.lightmodel.back.scenecolor"},
      {{STATE_LIGHTPROD, 2, 0, STATE_DIFFUSE}, _NEW_LIGHT, "state.lightprod[2].front.diffuse"},
      {{STATE_CLIP_PLANE, 3}, _NEW_TRANSFORM, "state.clip[3].plane"},
      {{STATE_TEXENV, 0}, _NEW_TEXTURE, "state.texenv[0].color"},
      {{STATE_FOG_PARAMS}, _NEW_FOG, "state.fog.params"},
      {{STATE_POINT_SIZE}, _NEW_POINT, "state.point.size"},
      {{STATE_MATRIX_MVP, 0, 0, 0, 0}, _NEW_MODELVIEW | _NEW_PROJECTION, "state.matrix.mvp.row[0]"},
      {{STATE_MATRIX_TEXTURE, 0, 2, 2, STATE_INVTRANS}, _NEW_TEXTURE_MATRIX, "state.matrix.texture[0].invtrans.row[2]"},
      {{STATE_MATRIX_MODELVIEW, 1, 0, 3, 0}, _NEW_MODELVIEW, "state.matrix.modelview[1].row[0..3]"},
      {{STATE_MATRIX_PROGRAM, 0, 1, 1, 0}, _NEW_TRACK_MATRIX, "state.matrix.program[0].row[1]"},
      {{STATE_DEPTH_RANGE}, _NEW_VIEWPORT, "state.depth.range"},
      {{STATE_VERTEX_PROGRAM, STATE_ENV, 3}, _NEW_PROGRAM, "state.env[3]"},
      {{STATE_FRAGMENT_PROGRAM, STATE_LOCAL, 0}, _NEW_PROGRAM, "state.local[0]"},
      {{STATE_NORMAL_SCALE}, _NEW_MODELVIEW, "state.normalScale"},
      {{STATE_INTERNAL, STATE_CURRENT, 3}, _NEW_CURRENT_ATTRIB, "state.internal.current[3]"},
      {{STATE_INTERNAL, STATE_NORMAL_SCALE}, _NEW_MODELVIEW, "state.internal.normalScale"},
      {{STATE_INTERNAL, STATE_POINT_SIZE_CLAMPED}, _NEW_POINT | _NEW_MULTISAMPLE, "state.internal.pointSizeClamped"},
      {{STATE_INTERNAL, STATE_LIGHT_HALF_VECTOR, 1}, _NEW_LIGHT, "state.internal.lightHalfVector"},
      {{STATE_INTERNAL, STATE_PT_BIAS}, _NEW_PIXEL, "state.internal.PTbias"},
      {{STATE_INTERNAL, STATE_FB_WPOS_Y_TRANSFORM}, _NEW_BUFFERS, "state.internal.FbWposYTransform"},
      {{STATE_INTERNAL, STATE_ROT_MATRIX_ROW1, 0}, _NEW_TEXTURE, "state.internal.rotMatrixRow1"},
      {{STATE_INTERNAL, STATE_DRIVER_STATE + 2}, 0, "state.internal.driverState"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(make_state_flags(c.tokens), c.flags) << c.text;
    char *text = _vorn_state_token_string(c.tokens);
    EXPECT_STREQ(text, c.text);
    // The string is allocated for the caller, who releases it with free.
    std::free(text);
  }
  // STATE_AMBIENT is a valid token but not one that can begin a reference. The flags must be 0,
  // while the text function still returns a string that has to be freed.
  const int32_t bad[STATE_LENGTH] = {STATE_AMBIENT};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(make_state_flags(bad), 0u);
  char *text = _vorn_state_token_string(bad);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_STREQ(text, "state..ambient");
  std::free(text);
  EXPECT_NE(err.find("unexpected state[0] in make_state_flags()"), std::string::npos);
  EXPECT_NE(err.find("Invalid state in _vorn_program_state_string"), std::string::npos);

  // Two characters are already in the buffer and one byte is needed for the terminator, so 8 - 2 -
  // 1 = 5 characters of the word fit: "light".
  char buffer[8] = "ab";
  _vorn_append_state_token_word(buffer, sizeof buffer, STATE_LIGHTMODEL_AMBIENT);
  EXPECT_STREQ(buffer, "ablight");
}

// Tracked slot i fills the four parameters from 4 * i on, one per matrix row. Slots 0, 1, 3 and 4
// are set up here, and slot 2 is left alone to show that its parameters survive the load.
TEST_F(StateVars, TrackedMatrices) {
  gl_vertex_program_state &vp = ctx->VertexProgram;
  vp.Parameters[8][0] = KEEP;
  vp.TrackMatrix[0] = GL_MODELVIEW;
  vp.TrackMatrixTransform[0] = GL_IDENTITY_NV;
  // The inverse of the translation has -1, -2, -3 in its last column. Transposed, that becomes row
  // 3, so -1 is expected in parameter 4 * 1 + 3 = 7.
  vp.TrackMatrix[1] = GL_MODELVIEW;
  vp.TrackMatrixTransform[1] = GL_INVERSE_TRANSPOSE_NV;
  vp.TrackMatrix[3] = GL_TEXTURE;
  vp.TrackMatrixTransform[3] = GL_TRANSPOSE_NV;
  // The mvp maps x to 2 * (x + 1), so its inverse maps x to 0.5 * x - 1. That gives row 0 as {0.5,
  // 0, 0, -1} in parameter 16.
  vp.TrackMatrix[4] = GL_MODELVIEW_PROJECTION_NV;
  vp.TrackMatrixTransform[4] = GL_INVERSE_NV;
  _vorn_load_tracked_matrices(ctx);
  EXPECT_EQ(vp.Parameters[0][3], 1.0f);   // row 0 of the translation
  EXPECT_EQ(vp.Parameters[7][0], -1.0f);  // inverse, stored as columns
  EXPECT_EQ(vp.Parameters[8][0], KEEP);   // slot 2 is not tracked
  EXPECT_EQ(vp.Parameters[12][0], 3.0f);  // texture matrix of unit 1
  EXPECT_EQ(vp.Parameters[16][0], 0.5f);  // inverse of the mvp, row 0
  EXPECT_EQ(vp.Parameters[16][3], -1.0f);
}

}  // namespace

namespace {

TEST_F(StateVars, DerivedLightValuesAndTheClampedTextureUnit) {
  // Removes the translation made in set_state. The light position was stored in eye space before
  // that translation, so it is still {0, 0, 5, 1}.
  _vorn_LoadIdentity();
  _vorn_Enable(GL_LIGHTING);
  _vorn_Enable(GL_LIGHT1);
  // Needed again because the validation in SetUp ran with the translation in place and before
  // lighting and light 1 were enabled here.
  _vorn_validate_derived_state(ctx);
  // With an identity modelview eye and object space agree.
  const token_case cases[] = {
      {"light position", {STATE_INTERNAL, STATE_LIGHT_POSITION, 1}, {0, 0, 5, 1}},
      {"light position normalized", {STATE_INTERNAL, STATE_LIGHT_POSITION_NORMALIZED, 1}, {0, 0, 1, 1}},
      {"light half vector", {STATE_INTERNAL, STATE_LIGHT_HALF_VECTOR, 1}, {0, 0, 1, 1}},
      {"spot direction normalized", {STATE_INTERNAL, STATE_LIGHT_SPOT_DIR_NORMALIZED, 1}, {0, 0, -1, 0.5f}},
      {"light past the last", {STATE_INTERNAL, STATE_LIGHT_POSITION, 8}, {KEEP, KEEP, KEEP, KEEP}},
  };
  ::testing::internal::CaptureStderr();
  // The row with light 8 is refused. The output is captured around the loop just to keep it out of
  // the test log, and its text is not checked.
  for (const auto &c : cases)
    check(c);
  ::testing::internal::GetCapturedStderr();

  // Units past the last texture matrix stack read the last one.
  ctx->TextureMatrix[MAX_TEXTURE_MATRIX_STACKS - 1].Top->m[0] = 4;
  // Set directly in the context, not through the entry point. The 4 put into the last stack
  // differs from the 3 of unit 1 and from the 1 of an identity matrix, so the result shows which
  // stack was read.
  ctx->Texture.CurrentUnit = 20;
  ctx->VertexProgram.TrackMatrix[0] = GL_TEXTURE;
  ctx->VertexProgram.TrackMatrixTransform[0] = GL_IDENTITY_NV;
  _vorn_load_tracked_matrices(ctx);
  EXPECT_EQ(ctx->VertexProgram.Parameters[0][0], 4.0f);
}

}  // namespace
