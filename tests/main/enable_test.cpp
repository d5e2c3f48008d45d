// glEnable, glDisable, glIsEnabled, the client-array and indexed forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "main/arrayobj.h"
#include "main/dispatch.h"
#include "main/enable.h"
#include "main/get.h"
#include "main/matrix_math.h"
#include "main/remap.h"
#include "state_test_context.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// One call of the driver's Enable hook, with the arguments the switch passed to it.
struct enable_call {
  GLenum cap;
  GLboolean state;
};

// Fixture that puts a recorder in place of the driver's Enable hook, so a test can tell three
// effects of a switch call apart: the driver call (calls), the vertex flush (flushes) and the
// state marked as changed (ctx->NewState).
class EnableTest : public StateTestContext {
 protected:
  void SetUp() override {
    // The base goes first because it provides the ctx used below. The vector is static and
    // outlives a test, so it is emptied here for the next one.
    StateTestContext::SetUp();
    calls.clear();
    ctx->Driver.Enable = [](gl_context *, GLenum cap, GLboolean state) { calls.push_back({cap, state}); };
  }
  // Wipes the traces of earlier calls. Call it right before the step under test, after any setup,
  // or the setup's own flushes and driver calls are counted too.
  void reset_counts() {
    calls.clear();
    flushes = 0;
    ctx->NewState = 0;
  }
  // Static because the hook is a lambda without captures and so cannot reach a member of the
  // fixture object.
  static inline std::vector<enable_call> calls;
};

// Capabilities stored as a plain byte: where the byte is, its group's
// new-state bit and the extension it needs (null: none).
struct flag_case {
  GLenum cap;
  // Finds the byte in a given context; the table is constant and cannot hold addresses inside a
  // context that is created for each test.
  uint8_t *(*flag)(gl_context *);
  // Compared with the whole of ctx->NewState, so a row must give exactly the bits the switch sets,
  // no more and no fewer.
  GLbitfield new_state;
  // A pointer to member, which lets the test turn the extension on and off in its own context.
  // Null skips the part that expects a refusal.
  uint8_t gl_extension_flags::*extension;
};

// A pointer to member cannot name a field inside a nested struct, so this makes a small function
// instead: FLAG(Fog.Enabled) returns &c->Fog.Enabled. The fixed return type makes a field that is
// not a uint8_t fail to compile.
#define FLAG(field) [](gl_context *c) -> uint8_t * { return &c->field; }
// To cover another capability, add a row, provided it is a plain 0 or 1 byte that skips the driver
// on an unchanged call. Those with other rules have their own tests below.
const flag_case flag_cases[] = {
    {GL_ALPHA_TEST, FLAG(Color.AlphaEnabled), _NEW_COLOR, nullptr},
    {GL_COLOR_LOGIC_OP, FLAG(Color.ColorLogicOpEnabled), _NEW_COLOR, nullptr},
    {GL_DEPTH_TEST, FLAG(Depth.Test), _NEW_DEPTH, nullptr},
    {GL_DEPTH_BOUNDS_TEST_EXT, FLAG(Depth.BoundsTest), _NEW_DEPTH, &gl_extension_flags::EXT_depth_bounds_test},
    {GL_FOG, FLAG(Fog.Enabled), _NEW_FOG, nullptr},
    {GL_COLOR_SUM, FLAG(Fog.ColorSumEnabled), _NEW_FOG, &gl_extension_flags::EXT_secondary_color},
    {GL_POINT_SPRITE, FLAG(Point.PointSprite), _NEW_POINT, &gl_extension_flags::ARB_point_sprite},
    {GL_CULL_FACE, FLAG(Polygon.CullFlag), _NEW_POLYGON, nullptr},
    {GL_POLYGON_OFFSET_FILL, FLAG(Polygon.OffsetFill), _NEW_POLYGON, nullptr},
    {GL_SAMPLE_COVERAGE_INVERT, FLAG(Multisample.SampleCoverageInvert), _NEW_MULTISAMPLE, nullptr},
    {GL_SCISSOR_TEST, FLAG(Scissor.Enabled), _NEW_SCISSOR, nullptr},
    {GL_STENCIL_TEST, FLAG(Stencil.Enabled), _NEW_STENCIL, nullptr},
    {GL_NORMALIZE, FLAG(Transform.Normalize), _NEW_TRANSFORM, nullptr},
    {GL_RASTER_POSITION_UNCLIPPED_IBM, FLAG(Transform.RasterPositionUnclipped), _NEW_TRANSFORM,
     &gl_extension_flags::IBM_rasterpos_clip},
    {GL_AUTO_NORMAL, FLAG(Eval.AutoNormal), _NEW_EVAL, nullptr},
    {GL_MAP2_VERTEX_4, FLAG(Eval.Map2Vertex4), _NEW_EVAL, nullptr},
    {GL_SHARED_TEXTURE_PALETTE_EXT, FLAG(Texture.SharedPalette), _NEW_TEXTURE, nullptr},
    {GL_VERTEX_PROGRAM_TWO_SIDE, FLAG(VertexProgram.TwoSideEnabled), _NEW_PROGRAM,
     &gl_extension_flags::ARB_vertex_program},
    {GL_FRAGMENT_PROGRAM_NV, FLAG(FragmentProgram.Enabled), _NEW_PROGRAM, &gl_extension_flags::NV_fragment_program},
    {GL_FRAGMENT_SHADER_ATI, FLAG(ATIFragmentShader.Enabled), _NEW_PROGRAM, &gl_extension_flags::ATI_fragment_shader},
};
#undef FLAG

// Builds the text expected in an error, in lowercase hex without leading zeros: "glEnable" with
// GL_FOG (0x0B60) gives "glEnable(0xb60)".
std::string hex_message(const char *func, GLenum cap) {
  char text[64];
  snprintf(text, sizeof text, "%s(0x%x)", func, cap);
  return text;
}

// Takes a row through a real change, a repeat, a disable and, if it names an extension, a refusal.
// The extension is left off afterwards, so a row turns its own on first and does not depend on the
// rows before it.
TEST_F(EnableTest, FlagCapabilitiesFollowTheStandardSteps) {
  for (const flag_case &c : flag_cases) {
    const std::string what = hex_message("cap", c.cap);
    if (c.extension)
      ctx->Extensions.*c.extension = 1;
    *c.flag(ctx) = 0;
    // The byte was written directly above, so from here the counts cover the glEnable call alone.
    reset_counts();
    expect_error(GL_NO_ERROR, what, [&] { _vorn_Enable(c.cap); });
    // Exactly 1 is expected, not just a nonzero byte.
    EXPECT_EQ(*c.flag(ctx), 1) << what;
    // Equality rather than a bit test, so marking another state group by mistake fails as well.
    EXPECT_EQ(ctx->NewState, c.new_state) << what;
    EXPECT_EQ(flushes, 1) << what;
    ASSERT_EQ(calls.size(), 1u) << what;
    EXPECT_EQ(calls[0].cap, c.cap);
    EXPECT_EQ(calls[0].state, GL_TRUE);
    EXPECT_EQ(_vorn_IsEnabled(c.cap), GL_TRUE) << what;

    // Redundant: no flush, no new-state bit, no driver call.
    reset_counts();
    _vorn_Enable(c.cap);
    EXPECT_EQ(flushes, 0) << what;
    EXPECT_EQ(ctx->NewState, 0u) << what;
    EXPECT_TRUE(calls.empty()) << what;

    // Also leaves the byte at 0, which the refusal part relies on: if it is still 0 after the
    // refused glEnable, nothing was written.
    _vorn_Disable(c.cap);
    EXPECT_EQ(*c.flag(ctx), 0) << what;
    EXPECT_EQ(_vorn_IsEnabled(c.cap), GL_FALSE) << what;

    if (c.extension) {
      // Without the extension glEnable and glIsEnabled refuse it.
      ctx->Extensions.*c.extension = 0;
      ctx->Extensions.ARB_vertex_program = 0;  // the colour sum's alternative
      reset_counts();
      expect_error(GL_INVALID_ENUM, hex_message("glEnable", c.cap), [&] { _vorn_Enable(c.cap); });
      EXPECT_EQ(*c.flag(ctx), 0) << what;
      EXPECT_TRUE(calls.empty()) << what;
      // The query names itself in the error, not glEnable, though both refuse the same value.
      expect_error(GL_INVALID_ENUM, hex_message("glIsEnabled", c.cap), [&] { _vorn_IsEnabled(c.cap); });
    }
  }
}

// Covers values the switch does not know and calls made between glBegin and glEnd; both must leave
// state and driver alone.
TEST_F(EnableTest, UnknownCapabilitiesAndBeginEnd) {
  // A real enum, but one that belongs to glEnableClientState, which accepts it in the ClientArrays
  // test; glEnable has to refuse it.
  expect_error(GL_INVALID_ENUM, "glEnable(0x8558)", [&] { _vorn_Enable(GL_PRIMITIVE_RESTART_NV); });
  expect_error(GL_INVALID_ENUM, "glDisable(0x1234)", [&] { _vorn_Disable(0x1234); });
  // Besides raising the error, the query must still return a defined answer, GL_FALSE.
  expect_error(GL_INVALID_ENUM, "glIsEnabled(0x1234)", [&] { EXPECT_EQ(_vorn_IsEnabled(0x1234), GL_FALSE); });
  EXPECT_TRUE(calls.empty());
  begin_primitive();
  // The plain, client-array and indexed forms are tried in turn, since each entry point has to
  // make the begin/end check itself.
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [&] { _vorn_Enable(GL_FOG); });
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [&] { _vorn_EnableClientState(GL_VERTEX_ARRAY); });
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [&] { _vorn_DisableIndexed(GL_BLEND, 0); });
  end_primitive();
  EXPECT_EQ(ctx->Fog.Enabled, 0);
  // The switch itself has no begin/end check.
  begin_primitive();
  // Fog does turn on here, so code that calls the switch directly must make the begin/end check
  // beforehand.
  _vorn_apply_enable(ctx, GL_FOG, GL_TRUE);
  end_primitive();
  EXPECT_EQ(ctx->Fog.Enabled, 1);
}

// ctx->RasterFeatures gathers the features that affect rasterization as bits, and the switch has
// to keep it in step with the capabilities. The bit values are written out, so moving one fails
// here.
TEST_F(EnableTest, RasterFeatureBits) {
  const struct {
    GLenum cap;
    uint32_t bit;
  } cases[] = {{GL_LINE_SMOOTH, 0x100},
               {GL_LINE_STIPPLE, 0x200},
               {GL_POINT_SMOOTH, 0x400},
               {GL_POLYGON_SMOOTH, 0x20},
               {GL_POLYGON_STIPPLE, 0x40}};
  for (const auto &c : cases) {
    // Starting from 0 lets the checks compare the whole word, which also catches a stray bit from
    // another feature.
    ctx->RasterFeatures = 0;
    _vorn_Enable(c.cap);
    EXPECT_EQ(ctx->RasterFeatures, c.bit);
    // If the switch flipped the bit without first testing for a change, this second enable would
    // clear it again.
    _vorn_Enable(c.cap);
    EXPECT_EQ(ctx->RasterFeatures, c.bit) << "a redundant enable toggles nothing";
    _vorn_Disable(c.cap);
    EXPECT_EQ(ctx->RasterFeatures, 0u);
  }

  // Bit 0x8 depends on two states, two-sided lighting in the light model and GL_LIGHTING. TwoSide
  // is set directly, so it is the enable that has to bring the bit in, and the disable that drops
  // it while TwoSide stays 1.
  ctx->Light.Model.TwoSide = 1;
  _vorn_Enable(GL_LIGHTING);
  EXPECT_EQ(ctx->RasterFeatures, 0x8u);
  reset_counts();
  _vorn_Enable(GL_LIGHTING);
  EXPECT_EQ(flushes, 0);
  EXPECT_EQ(ctx->NewState & _NEW_LIGHT, 0u);
  EXPECT_TRUE(calls.empty());
  _vorn_Disable(GL_LIGHTING);
  EXPECT_EQ(ctx->RasterFeatures, 0u);

  ctx->Extensions.EXT_stencil_two_side = 1;
  _vorn_Enable(GL_STENCIL_TEST_TWO_SIDE_EXT);
  // BackFace is not a flag: it moves between 2 when two-sided stencil is on and 1 when it is off,
  // along with raster bit 0x1000.
  EXPECT_EQ(ctx->Stencil.BackFace, 2);
  EXPECT_EQ(ctx->RasterFeatures, 0x1000u);
  _vorn_Disable(GL_STENCIL_TEST_TWO_SIDE_EXT);
  EXPECT_EQ(ctx->Stencil.BackFace, 1);
  EXPECT_EQ(ctx->RasterFeatures, 0u);
}

// BlendEnabled holds one bit per draw buffer. The plain calls set or clear all of them and the
// indexed calls change one.
TEST_F(EnableTest, BlendCoversEveryDrawBufferAndIndexedFormsPickOne) {
  ctx->Const.MaxDrawBuffers = 8;
  ctx->Extensions.EXT_draw_buffers2 = 1;
  _vorn_Enable(GL_BLEND);
  // Eight draw buffers give (1 << 8) - 1 = 0xFF.
  EXPECT_EQ(ctx->Color.BlendEnabled, 0xFFu);
  reset_counts();
  _vorn_Enable(GL_BLEND);  // unchanged, but the driver still hears of it
  EXPECT_EQ(flushes, 0);
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(calls.size(), 1u);

  reset_counts();
  _vorn_DisableIndexed(GL_BLEND, 3);
  // Clearing bit 3 of 0xFF leaves 0xF7. The indexed form marks the colour state as changed but
  // does not call the driver's Enable hook.
  EXPECT_EQ(ctx->Color.BlendEnabled, 0xF7u);
  EXPECT_EQ(ctx->NewState, _NEW_COLOR);
  EXPECT_TRUE(calls.empty());
  // With one buffer off the plain query still answers true; the state of buffer 3 shows up only in
  // the indexed queries below.
  EXPECT_EQ(_vorn_IsEnabled(GL_BLEND), GL_TRUE);
  EXPECT_EQ(_vorn_IsEnabledIndexed(GL_BLEND, 3), GL_FALSE);
  EXPECT_EQ(_vorn_IsEnabledIndexed(GL_BLEND, 4), GL_TRUE);
  GLboolean b = GL_TRUE;
  _vorn_GetBooleanIndexedv(GL_BLEND, 3, &b);
  EXPECT_EQ(b, GL_FALSE);

  // With eight buffers the last valid index is 7, so 8 is the first one refused.
  expect_error(GL_INVALID_VALUE, "glIsEnabledIndexed(index=8)", [&] { _vorn_IsEnabledIndexed(GL_BLEND, 8); });
  expect_error(GL_INVALID_ENUM, "glIsEnabledIndexed(cap=GL_FOG)", [&] { _vorn_IsEnabledIndexed(GL_FOG, 0); });
  // The name in the message depends on the error: a bad index is reported as glEnableIndexed, a
  // bad capability as glDisablei or glEnablei.
  expect_error(GL_INVALID_VALUE, "glEnableIndexed(index=8)", [&] { _vorn_EnableIndexed(GL_BLEND, 8); });
  expect_error(GL_INVALID_ENUM, "glDisablei(cap=GL_FOG)", [&] { _vorn_DisableIndexed(GL_FOG, 0); });
  ctx->Extensions.EXT_draw_buffers2 = 0;
  // Without the extension even GL_BLEND with a valid index is an invalid enum, so the capability
  // is refused rather than the index.
  expect_error(GL_INVALID_ENUM, "glEnablei(cap=GL_BLEND)", [&] { _vorn_EnableIndexed(GL_BLEND, 0); });

  // The mask follows the current limit: turned off and on again with four buffers, it becomes (1
  // << 4) - 1 = 0xF.
  ctx->Const.MaxDrawBuffers = 4;
  _vorn_Disable(GL_BLEND);
  _vorn_Enable(GL_BLEND);
  EXPECT_EQ(ctx->Color.BlendEnabled, 0xFu);
}

// Lists the enabled lights by index in list order. The list is circular and EnabledList is its
// head, not a light, so the walk starts after it and stops on coming back to it.
std::vector<int> enabled_lights(gl_context *ctx) {
  std::vector<int> order;
  const gl_light_record *head = &ctx->Light.EnabledList;
  // The null test ends the walk on a list that was not linked into a ring. The index is the node's
  // distance from the start of the Light array, so &Light[3] gives 3; the head lies outside that
  // array and must not be measured this way.
  for (const gl_light_record *l = head->next; l && l != head; l = l->next)
    order.push_back(static_cast<int>(l - ctx->Light.Light));
  return order;
}

// A light joins at the tail when enabled and is unlinked when disabled, so light 0 moves from the
// middle of 3, 0, 5 to the end of 3, 5, 0 once it is turned off and on again.
TEST_F(EnableTest, EnabledLightsKeepEnablingOrder) {
  _vorn_Enable(GL_LIGHT3);
  _vorn_Enable(GL_LIGHT0);
  _vorn_Enable(GL_LIGHT5);
  _vorn_Enable(GL_LIGHT0);  // no change, no second link
  EXPECT_EQ(enabled_lights(ctx), (std::vector<int>{3, 0, 5}));
  _vorn_Disable(GL_LIGHT0);
  EXPECT_EQ(enabled_lights(ctx), (std::vector<int>{3, 5}));
  _vorn_Enable(GL_LIGHT0);
  EXPECT_EQ(enabled_lights(ctx), (std::vector<int>{3, 5, 0}));
  EXPECT_EQ(_vorn_IsEnabled(GL_LIGHT5), GL_TRUE);
  EXPECT_EQ(_vorn_IsEnabled(GL_LIGHT1), GL_FALSE);
}

// Turning on colour material must at once copy the current colour into the tracked material,
// without waiting for the next colour call.
TEST_F(EnableTest, ColorMaterialAppliesTheCurrentColour) {
  // Static so that the capture-free hook can reach it. The separate assignment matters when the
  // test runs more than once in a process, as the initializer runs only once.
  static int current_flushes;
  current_flushes = 0;
  // Both kinds of flush are marked as pending, but the hook counts just the calls that ask for the
  // current values alone. That flush is what brings the current colour up to date for the copy.
  ctx->Driver.ExecFlushFlags = FLUSH_STORED_VERTICES | FLUSH_UPDATE_CURRENT;
  ctx->Driver.FlushPendingVertices = [](gl_context *, GLuint flags) {
    if (flags == FLUSH_UPDATE_CURRENT)
      current_flushes++;
  };
  // Bit 2 of the mask stands for Material[2], the entry checked below.
  ctx->Light.ColorMaterialBitmask = 1u << 2;
  const float red[4] = {1, 0, 0, 1};
  memcpy(ctx->Current.Attrib[VERT_ATTRIB_COLOR0], red, sizeof red);
  _vorn_Enable(GL_COLOR_MATERIAL);
  EXPECT_EQ(current_flushes, 1);
  EXPECT_EQ(memcmp(ctx->Light.Material[2], red, sizeof red), 0);
  EXPECT_EQ(ctx->NewState & _NEW_LIGHT, _NEW_LIGHT);
}

// With NoDither set, glEnable(GL_DITHER) has no effect: the flag stays off, the query agrees and
// the driver is not told.
TEST_F(EnableTest, NoDitherKeepsDitheringOff) {
  ctx->NoDither = 1;
  ctx->Color.DitherFlag = 0;
  reset_counts();
  _vorn_Enable(GL_DITHER);
  EXPECT_EQ(ctx->Color.DitherFlag, 0);
  EXPECT_EQ(_vorn_IsEnabled(GL_DITHER), GL_FALSE);
  EXPECT_TRUE(calls.empty());
}

// Enabling a plane has to transform it to clip space with the inverse projection, which may be out
// of date at that point.
TEST_F(EnableTest, ClipPlanesUseTheCurrentInverseProjection) {
  gl_matrix_record *proj = ctx->Projection.Top;
  _vorn_matrix_scale(proj, 2.0f, 4.0f, 1.0f);  // marks the record dirty
  const float plane[4] = {1, 1, 1, 1};
  // The eye-space plane is written straight into the context, so the enable call alone is
  // responsible for the transformed one.
  memcpy(ctx->Transform.EyeUserPlane[2], plane, sizeof plane);
  _vorn_Enable(GL_CLIP_PLANE2);
  EXPECT_EQ(ctx->Transform.ClipPlanesEnabled, 0x4u);
  // The switch must refresh the matrix before using its inverse. For a scale by (2, 4, 1) the
  // inverse scales by (0.5, 0.25, 1), so plane (1, 1, 1, 1) becomes (0.5, 0.25, 1, 1).
  EXPECT_FALSE(_vorn_matrix_needs_update(proj));
  EXPECT_FLOAT_EQ(ctx->Transform._ClipUserPlane[2][0], 0.5f);
  EXPECT_FLOAT_EQ(ctx->Transform._ClipUserPlane[2][1], 0.25f);
  EXPECT_EQ(_vorn_IsEnabled(GL_CLIP_PLANE2), GL_TRUE);
  GLboolean b = GL_FALSE;
  _vorn_GetBooleanv(GL_CLIP_PLANE2, &b);
  EXPECT_EQ(b, GL_TRUE);
  _vorn_Disable(GL_CLIP_PLANE2);
  EXPECT_EQ(ctx->Transform.ClipPlanesEnabled, 0u);
}

// Texture targets and coordinate generation are kept as bit masks per texture unit, and the calls
// act on the current unit, here unit 1.
TEST_F(EnableTest, TextureTargetsAndGeneration) {
  ctx->Extensions.VORN_texture_array = 1;
  ctx->Texture.CurrentUnit = 1;
  reset_counts();
  _vorn_Enable(GL_TEXTURE_2D_ARRAY_EXT);
  EXPECT_EQ(ctx->Texture.Unit[1].Enabled, 0x01u);
  EXPECT_EQ(ctx->NewState, _NEW_TEXTURE);
  EXPECT_EQ(_vorn_IsEnabled(GL_TEXTURE_2D_ARRAY_EXT), GL_TRUE);
  GLboolean b = GL_FALSE;
  _vorn_GetBooleanv(GL_TEXTURE_2D_ARRAY_EXT, &b);
  EXPECT_EQ(b, GL_TRUE);
  reset_counts();
  _vorn_Enable(GL_TEXTURE_2D_ARRAY_EXT);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(flushes, 0);
  ctx->Extensions.VORN_texture_array = 0;
  expect_error(GL_INVALID_ENUM, "glEnable(0x8c1a)", [&] { _vorn_Enable(GL_TEXTURE_2D_ARRAY_EXT); });
  expect_error(GL_INVALID_ENUM, "glIsEnabled(0x8c1a)", [&] { _vorn_IsEnabled(GL_TEXTURE_2D_ARRAY_EXT); });

  _vorn_Enable(GL_TEXTURE_GEN_T);
  EXPECT_EQ(ctx->Texture.Unit[1].TexGenEnabled, 0x2u);
  // Units are counted from 0, so this selects the first one past the units with texture
  // coordinates. Coordinate generation must be refused there and the unit's mask left alone.
  ctx->Texture.CurrentUnit = ctx->Const.MaxTextureCoordUnits;
  reset_counts();
  expect_error(GL_INVALID_OPERATION, "glEnable/Disable(texcoord unit)", [&] { _vorn_Enable(GL_TEXTURE_GEN_S); });
  EXPECT_EQ(ctx->Texture.Unit[ctx->Const.MaxTextureCoordUnits].TexGenEnabled, 0u);
  EXPECT_EQ(calls.size(), 1u) << "the driver is told even so";
  // The query shares the error text of the switch and still returns GL_FALSE.
  expect_error(GL_INVALID_OPERATION, "glEnable/Disable(texcoord unit)",
               [&] { EXPECT_EQ(_vorn_IsEnabled(GL_TEXTURE_GEN_S), GL_FALSE); });
}

// Capabilities that depart from the standard steps in FlagCapabilitiesFollowTheStandardSteps, in
// when they flush, tell the driver or check an extension.
TEST_F(EnableTest, SpecialStorageRules) {
  // Seamless cube maps reach the samplers, and the driver hears unchanged
  // calls too.
  ctx->Extensions.ARB_seamless_cube_map = 1;
  // The first pass turns the flag on and the second changes nothing, yet both must give the same
  // flush, state bit and driver call.
  for (int call = 0; call < 2; call++) {
    reset_counts();
    _vorn_Enable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    EXPECT_EQ(ctx->Texture.CubeMapSeamless, 1);
    EXPECT_EQ(ctx->NewState, GLbitfield(_NEW_TEXTURE));
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(calls.size(), 1u);
  }

  // Disabling depth clamp where it is off is silent even without the extension.
  ctx->Extensions.ARB_depth_clamp = 0;
  expect_error(GL_NO_ERROR, "", [&] { _vorn_Disable(GL_DEPTH_CLAMP); });
  expect_error(GL_INVALID_ENUM, "glEnable(0x864f)", [&] { _vorn_Enable(GL_DEPTH_CLAMP); });

  // Primitive restart needs 3.1; unchanged calls only tell the driver.
  ctx->VersionMajor = 3;
  ctx->VersionMinor = 0;
  expect_error(GL_INVALID_ENUM, "glEnable(0x8f9d)", [&] { _vorn_Enable(GL_PRIMITIVE_RESTART); });
  ctx->VersionMinor = 1;
  reset_counts();
  // Restart is off already, so this tests the unchanged path: no flush, but one driver call.
  _vorn_Disable(GL_PRIMITIVE_RESTART);
  EXPECT_EQ(flushes, 0);
  EXPECT_EQ(calls.size(), 1u);
  _vorn_Enable(GL_PRIMITIVE_RESTART);
  EXPECT_EQ(ctx->Array.PrimitiveRestart, 1);
  // The flag lives in ctx->Array but is reported as a transform change, not an array change.
  EXPECT_EQ(ctx->NewState, _NEW_TRANSFORM);

  // Rasterizer discard: an unchanged call only tells the driver.
  ctx->Extensions.EXT_transform_feedback = 1;
  reset_counts();
  _vorn_Disable(GL_RASTERIZER_DISCARD);
  EXPECT_EQ(flushes, 0);
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(calls.size(), 1u);
  _vorn_Enable(GL_RASTERIZER_DISCARD);
  EXPECT_EQ(ctx->TransformFeedback.RasterDiscard, 1);
  EXPECT_EQ(ctx->NewState, _NEW_TRANSFORM);

  ctx->Extensions.ARB_depth_clamp = 1;
  _vorn_Enable(GL_DEPTH_CLAMP);
  EXPECT_EQ(_vorn_IsEnabled(GL_DEPTH_CLAMP), GL_TRUE);

  // Generic evaluator maps have no no-change test.
  ctx->Extensions.NV_vertex_program = 1;
  // Sets the map first, so the enable after the reset changes nothing and still has to flush and
  // mark the evaluator state.
  _vorn_Enable(GL_MAP1_VERTEX_ATTRIB3_4_NV);
  reset_counts();
  _vorn_Enable(GL_MAP1_VERTEX_ATTRIB3_4_NV);
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(ctx->NewState, _NEW_EVAL);
  EXPECT_EQ(ctx->Eval.Map1Attrib[3], 1);

  // The ARB fragment-program flag is answered whatever the extensions.
  ctx->Extensions.ARB_fragment_program = 0;
  // Written directly because the extension is off; the query then has to report the stored flag
  // without an error.
  ctx->FragmentProgram.Enabled = 1;
  expect_error(GL_NO_ERROR, "", [&] { EXPECT_EQ(_vorn_IsEnabled(GL_FRAGMENT_PROGRAM_ARB), GL_TRUE); });
}

// Client arrays belong to the current array object, which keeps a flag per array and the _Enabled
// mask that sums them up. Both have to change together.
TEST_F(EnableTest, ClientArrays) {
  gl_vertex_array_object *obj = ctx->Array.ArrayObj;
  ASSERT_NE(obj, nullptr);
  reset_counts();
  // glEnable passes values it does not handle itself to the client-array switch, so an array can
  // be turned on from either entry point.
  _vorn_Enable(GL_VERTEX_ARRAY);
  EXPECT_EQ(obj->Vertex.enabled, 1);
  EXPECT_EQ(obj->_Enabled, 0x1u);
  EXPECT_EQ(ctx->Array.NewState, 0x1u);
  EXPECT_EQ(ctx->NewState, _NEW_ARRAY);
  EXPECT_EQ(calls.size(), 1u);
  reset_counts();
  _vorn_EnableClientState(GL_VERTEX_ARRAY);  // the same switch: already on
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(_vorn_IsEnabled(GL_VERTEX_ARRAY), GL_TRUE);

  // The texture coordinate array is picked by the active client unit: unit 3 has bit 0x100 << 3 =
  // 0x800, which with the vertex array's 0x1 makes 0x801.
  ctx->Array.ActiveTexture = 3;
  _vorn_EnableClientState(GL_TEXTURE_COORD_ARRAY);
  EXPECT_EQ(obj->_Enabled, 0x1u | (0x100u << 3));
  GLboolean b = GL_FALSE;
  _vorn_GetBooleanv(GL_TEXTURE_COORD_ARRAY, &b);
  EXPECT_EQ(b, GL_TRUE);
  _vorn_DisableClientState(GL_TEXTURE_COORD_ARRAY);
  EXPECT_EQ(obj->_Enabled, 0x1u);

  ctx->Extensions.NV_primitive_restart = 1;
  // Sets the same ctx->Array.PrimitiveRestart flag as GL_PRIMITIVE_RESTART, though it comes in
  // through the client-array switch.
  _vorn_EnableClientState(GL_PRIMITIVE_RESTART_NV);
  EXPECT_EQ(ctx->Array.PrimitiveRestart, 1);
  EXPECT_EQ(_vorn_IsEnabled(GL_PRIMITIVE_RESTART_NV), GL_TRUE);
  ctx->Extensions.NV_vertex_program = 1;
  _vorn_EnableClientState(GL_VERTEX_ATTRIB_ARRAY5_NV);
  // Generic attribute bits start at 0x10000, so attribute 5 is 0x10000 << 5 = 0x200000. The mask
  // keeps the vertex array's bit out of the comparison.
  EXPECT_EQ(obj->_Enabled & (0x10000u << 5), 0x10000u << 5);
  EXPECT_EQ(_vorn_IsEnabled(GL_VERTEX_ATTRIB_ARRAY5_NV), GL_TRUE);

  // The error names glEnableClientState although glEnable was called, because the client-array
  // switch is what rejects the value.
  expect_error(GL_INVALID_ENUM, "glEnableClientState(0x8b9c)", [&] { _vorn_Enable(GL_POINT_SIZE_ARRAY_OES); });
  expect_error(GL_INVALID_ENUM, "glDisableClientState(0x8b9c)", [&] { _vorn_Disable(GL_POINT_SIZE_ARRAY_OES); });
  expect_error(GL_INVALID_ENUM, "glIsEnabled(0x8b9c)", [&] { _vorn_IsEnabled(GL_POINT_SIZE_ARRAY_OES); });
  expect_error(GL_INVALID_ENUM, "glEnableClientState(0xbe2)", [&] { _vorn_EnableClientState(GL_BLEND); });

  // glEnable does not check the fog-coordinate extension, glIsEnabled does.
  ctx->Extensions.EXT_fog_coord = 0;
  expect_error(GL_NO_ERROR, "", [&] { _vorn_Enable(GL_FOG_COORDINATE_ARRAY); });
  EXPECT_EQ(obj->FogCoord.enabled, 1);
  expect_error(GL_INVALID_ENUM, "glIsEnabled(0x8457)", [&] { _vorn_IsEnabled(GL_FOG_COORDINATE_ARRAY); });
}

// The query and switch entry points are in the exec table at their
// static or remapped slots.
TEST_F(EnableTest, ExecTableHoldsTheEntryPoints) {
  // Pairs a dispatch slot with the function expected there; the functions are cast to one pointer
  // type so they can be compared, and are not called through it.
  const struct {
    int slot;
    _glapi_proc function;
  } entries[] = {
      {VORN_SLOT_glEnable, reinterpret_cast<_glapi_proc>(_vorn_Enable)},
      {VORN_SLOT_glDisable, reinterpret_cast<_glapi_proc>(_vorn_Disable)},
      {VORN_SLOT_glIsEnabled, reinterpret_cast<_glapi_proc>(_vorn_IsEnabled)},
      {VORN_SLOT_glEnableClientState, reinterpret_cast<_glapi_proc>(_vorn_EnableClientState)},
      {VORN_SLOT_glDisableClientState, reinterpret_cast<_glapi_proc>(_vorn_DisableClientState)},
      {VORN_SLOT_glGetBooleanv, reinterpret_cast<_glapi_proc>(_vorn_GetBooleanv)},
      {VORN_SLOT_glGetIntegerv, reinterpret_cast<_glapi_proc>(_vorn_GetIntegerv)},
      {VORN_SLOT_glGetFloatv, reinterpret_cast<_glapi_proc>(_vorn_GetFloatv)},
      {VORN_SLOT_glGetDoublev, reinterpret_cast<_glapi_proc>(_vorn_GetDoublev)},
      {VORN_SLOT_glGetPointerv, reinterpret_cast<_glapi_proc>(_vorn_GetPointerv)},
      {_vorn_remap_slot(GetInteger64v_remap_index), reinterpret_cast<_glapi_proc>(_vorn_GetInteger64v)},
      {_vorn_remap_slot(GetStringi_remap_index), reinterpret_cast<_glapi_proc>(_vorn_GetStringi)},
      {_vorn_remap_slot(EnableIndexedEXT_remap_index), reinterpret_cast<_glapi_proc>(_vorn_EnableIndexed)},
      {_vorn_remap_slot(DisableIndexedEXT_remap_index), reinterpret_cast<_glapi_proc>(_vorn_DisableIndexed)},
      {_vorn_remap_slot(IsEnabledIndexedEXT_remap_index), reinterpret_cast<_glapi_proc>(_vorn_IsEnabledIndexed)},
      {_vorn_remap_slot(GetBooleanIndexedvEXT_remap_index), reinterpret_cast<_glapi_proc>(_vorn_GetBooleanIndexedv)},
      {_vorn_remap_slot(GetIntegerIndexedvEXT_remap_index), reinterpret_cast<_glapi_proc>(_vorn_GetIntegerIndexedv)},
  };
  for (const auto &e : entries) {
    // Stops the test before a negative slot can be used to index the dispatch table.
    ASSERT_GE(e.slot, 0);
    EXPECT_EQ(_vorn_get_dispatch_entry(ctx->Exec, e.slot), e.function) << "slot " << e.slot;
  }
}

}  // namespace
