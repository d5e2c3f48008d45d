// Texture units: the initial state of every unit, glActiveTexture and
// glClientActiveTexture with their refusals, and the derived per-unit state
// (target and object in use, the classic environment as a combiner, the
// coordinate-generation and texture-matrix masks).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "driver_defaults/driver_defaults.h"
#include "main/enable.h"
#include "main/enums.h"
#include "main/get.h"
#include "main/matrix.h"
#include "main/state.h"
#include "main/teximage_api.h"
#include "main/texgen.h"
#include "main/texobj.h"
#include "main/texstate.h"
#include "program/program.h"
#include "state_test_context.h"

namespace {

// GL entry points and direct writes to ctx are mixed here. A direct write raises no dirty bit, so
// a test that changes unit or program fields by hand must set the matching _NEW_ bit itself before
// calling validate(), otherwise the underscore-prefixed derived fields may still hold the previous
// result.
class TexUnits : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    // Tests select units above 0 and one uploads a depth image, so both extensions are switched on
    // before any test body runs.
    ctx->Extensions.ARB_multitexture = 1;
    ctx->Extensions.ARB_depth_texture = 1;
  }

  // The -1 start value matches no texture unit enum, so a query that writes nothing fails the
  // comparison instead of passing by chance.
  GLint get_int(GLenum pname) {
    GLint v = -1;
    _vorn_GetIntegerv(pname, &v);
    return v;
  }

  // A complete 1x1 texture of the given internal format bound to target on
  // the active unit; its name.
  GLuint complete_texture(GLenum target, GLenum internal_format = GL_RGBA) {
    // The name stays bound to the active unit on return, so callers choose the unit with
    // _vorn_ActiveTexture first. One level is enough for completeness under the default mipmapping
    // filter, because a 1x1 image is its own whole mipmap chain.
    GLuint name = 0;
    _vorn_GenTextures(1, &name);
    _vorn_BindTexture(target, name);
    const GLubyte texel[4] = {10, 20, 30, 40};
    // The 1D target has its own upload call without a height; any other target passed here goes
    // through the 2D call.
    if (target == GL_TEXTURE_1D)
      _vorn_TexImage1D(target, 0, internal_format, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    else
      _vorn_TexImage2D(target, 0, internal_format, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    return name;
  }

  // Clearing NewState afterwards means the next call works only from bits raised since this one,
  // which lets a test check what a single change causes.
  void validate() {
    _vorn_validate_derived_state(ctx);
    ctx->NewState = 0;
  }

  // Returns a reference into the live context, so tests can both read derived fields and overwrite
  // settings through it.
  gl_texture_unit_state &unit(unsigned u) { return ctx->Texture.Unit[u]; }
};

TEST_F(TexUnits, EveryUnitStartsWithTheDefaultState) {
  EXPECT_EQ(get_int(GL_ACTIVE_TEXTURE), GLint(GL_TEXTURE0));
  EXPECT_EQ(get_int(GL_CLIENT_ACTIVE_TEXTURE), GLint(GL_TEXTURE0));
  // The loop runs to the compile-time array size, not to the context's runtime limit, so units the
  // application may be unable to select must be initialised too.
  for (unsigned u = 0; u < MAX_COMBINED_TEXTURE_IMAGE_UNITS; ++u) {
    const gl_texture_unit_state &t = unit(u);
    EXPECT_EQ(t.EnvMode, GLenum(GL_MODULATE)) << u;
    EXPECT_EQ(t.BumpTarget, GLenum(GL_TEXTURE0)) << u;
    EXPECT_EQ(t.RotMatrix[0], 1.0f) << u;
    EXPECT_EQ(t.RotMatrix[3], 1.0f) << u;
    // The comparison covers every byte of the record, including its argument counts, and not just
    // the fields a glGetTexEnv call would return.
    EXPECT_EQ(memcmp(&t.Combine, &_vorn_default_combine, sizeof t.Combine), 0) << u;
    // The pointer refers to a field inside the same unit. Copying a unit byte for byte would
    // therefore leave the copy pointing at the source unit's record.
    EXPECT_EQ(t._CurrentCombine, &t._EnvMode) << u;
    for (unsigned index = 0; index < NUM_TEXTURE_TARGETS; ++index)
      EXPECT_EQ(t.CurrentTex[index], ctx->Shared->DefaultTex[index]) << u << " " << index;
  }
  // One reference per unit plus the shared state's own.
  EXPECT_GE(ctx->Shared->DefaultTex[TEXTURE_1D_INDEX]->RefCount, 33);
  // Unlike the default textures, which the units point at in the shared state, each proxy has
  // exactly one holder, so a count of 1 is the exact expectation.
  for (unsigned index = 0; index < NUM_TEXTURE_TARGETS; ++index) {
    ASSERT_NE(ctx->Texture.ProxyTex[index], nullptr);
    EXPECT_EQ(ctx->Texture.ProxyTex[index]->RefCount, 1);
  }
  EXPECT_EQ(ctx->Texture.Palette.InternalFormat, GLenum(GL_RGBA));

  // The generation records through glGetTexGen on each coordinate unit.
  const float planes[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  // glGetTexGen reads the active unit, so each coordinate unit has to be selected before its
  // records are queried.
  for (unsigned u = 0; u < 8; ++u) {
    _vorn_ActiveTexture(GL_TEXTURE0 + u);
    // GL_S, GL_T, GL_R and GL_Q are consecutive values, so GL_S + c walks the four coordinates. S
    // starts with the x plane, T with the y plane, and R and Q with all zeros.
    for (unsigned c = 0; c < 4; ++c) {
      GLint mode = 0;
      _vorn_GetTexGeniv(GL_S + c, GL_TEXTURE_GEN_MODE, &mode);
      EXPECT_EQ(mode, GLint(GL_EYE_LINEAR));
      GLfloat object[4], eye[4];
      _vorn_GetTexGenfv(GL_S + c, GL_OBJECT_PLANE, object);
      _vorn_GetTexGenfv(GL_S + c, GL_EYE_PLANE, eye);
      EXPECT_EQ(memcmp(object, planes[c], sizeof object), 0) << u << " " << c;
      EXPECT_EQ(memcmp(eye, planes[c], sizeof eye), 0) << u << " " << c;
    }
  }
}

// Each row sets its own limit, returns to unit 2 and makes one call. An accepted call must change
// the unit, raise only _NEW_TEXTURE and flush once; a refused call must leave all three as they
// were.
TEST_F(TexUnits, ActiveTextureSelectsAUnitWithinTheLimits) {
  struct active_case {
    const char *what;
    unsigned combined_limit;
    GLenum texture;
    GLenum error;
  };
  // The rows sit on both sides of each limit. Values below GL_TEXTURE0 matter because the enum is
  // unsigned: GL_TEXTURE0 - 1 minus the base wraps to 0xFFFFFFFF, which must not be taken for a
  // valid index.
  const active_case cases[] = {
      {"last of 32", 32, GL_TEXTURE0 + 31, GL_NO_ERROR},
      {"past 32", 32, GL_TEXTURE0 + 32, GL_INVALID_ENUM},
      {"last of the 16 units of the generation 4-6 limit", 16, GL_TEXTURE0 + 15, GL_NO_ERROR},
      {"unit 16 of 16", 16, GL_TEXTURE0 + 16, GL_INVALID_ENUM},
      {"below GL_TEXTURE0", 32, GL_TEXTURE0 - 1, GL_INVALID_ENUM},
      {"zero", 32, 0, GL_INVALID_ENUM},
      {"INT_MAX", 32, GLenum(INT_MAX), GL_INVALID_ENUM},
      {"all bits", 32, 0xFFFFFFFFu, GL_INVALID_ENUM},
  };
  for (const active_case &c : cases) {
    ctx->Const.MaxCombinedTextureImageUnits = c.combined_limit;
    // Unit 2 is within both limits and is not the target of an accepted row, so success is always
    // a real change and a refusal has a known unit to preserve.
    _vorn_ActiveTexture(GL_TEXTURE0 + 2);
    // The counters are cleared after the reset above, since that call may itself raise a bit and
    // flush.
    ctx->NewState = 0;
    flushes = 0;
    // The expected text is built with the library's own enum printer, so the test does not depend
    // on how values without a name are spelled.
    const std::string message = std::string("glActiveTexture(texture=") + _vorn_enum_to_string(c.texture) + ")";
    expect_error(c.error, message, [&] { _vorn_ActiveTexture(c.texture); });
    if (c.error == GL_NO_ERROR) {
      EXPECT_EQ(get_int(GL_ACTIVE_TEXTURE), GLint(c.texture)) << c.what;
      EXPECT_EQ(ctx->NewState, GLbitfield(_NEW_TEXTURE)) << c.what;
      EXPECT_EQ(flushes, 1) << c.what;
    } else {
      EXPECT_EQ(get_int(GL_ACTIVE_TEXTURE), GLint(GL_TEXTURE0 + 2)) << c.what;
      EXPECT_EQ(ctx->NewState, 0u) << c.what;
      EXPECT_EQ(flushes, 0) << c.what;
    }
  }

  // The unit already active: nothing at all.
  ctx->NewState = 0;
  // The last table row was refused, so unit 2 is still the active one and the next call asks for
  // no change.
  flushes = 0;
  _vorn_ActiveTexture(GL_TEXTURE0 + 2);
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(flushes, 0);

  begin_primitive();
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [] { _vorn_ActiveTexture(GL_TEXTURE0 + 3); });
  end_primitive();
  // The query waits until the primitive has ended, because glGet is itself an error between
  // glBegin and glEnd.
  EXPECT_EQ(get_int(GL_ACTIVE_TEXTURE), GLint(GL_TEXTURE0 + 2));
}

// Client units are limited to the 8 coordinate units, so unit 8 is refused here although
// glActiveTexture accepts units up to 31. The change is reported as _NEW_ARRAY, because the client
// unit selects a vertex array and not a texture.
TEST_F(TexUnits, ClientActiveTextureSelectsACoordinateUnit) {
  const struct {
    GLenum texture;
    GLenum error;
  } cases[] = {
      {GL_TEXTURE0 + 7, GL_NO_ERROR},     {GL_TEXTURE0 + 8, GL_INVALID_ENUM}, {GL_TEXTURE0 - 1, GL_INVALID_ENUM},
      {GLenum(INT_MAX), GL_INVALID_ENUM}, {GL_TEXTURE0 + 1, GL_NO_ERROR},
  };
  for (const auto &c : cases) {
    // Rows build on each other, so the old value is read every time: the first row moves to unit
    // 7, three refusals must keep 7, and the last row moves to unit 1.
    const GLint before = get_int(GL_CLIENT_ACTIVE_TEXTURE);
    ctx->NewState = 0;
    expect_error(c.error, "glClientActiveTexture(texture)", [&] { _vorn_ClientActiveTexture(c.texture); });
    EXPECT_EQ(get_int(GL_CLIENT_ACTIVE_TEXTURE), c.error ? before : GLint(c.texture)) << std::hex << c.texture;
    EXPECT_EQ(ctx->NewState, c.error ? 0u : GLbitfield(_NEW_ARRAY)) << std::hex << c.texture;
  }
  // The table ended on unit 1, so this repeats the current selection and must raise nothing.
  ctx->NewState = 0;
  _vorn_ClientActiveTexture(GL_TEXTURE0 + 1);
  EXPECT_EQ(ctx->NewState, 0u) << "unchanged";
  begin_primitive();
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [] { _vorn_ClientActiveTexture(GL_TEXTURE0); });
  end_primitive();
}

// The matrix mode is set once, and only the active unit changes after that. If glActiveTexture did
// not switch the current stack, the identity loaded for unit 0 would wipe out unit 1's
// translation.
TEST_F(TexUnits, ActiveTextureMovesTheTextureMatrixStack) {
  _vorn_MatrixMode(GL_TEXTURE);
  _vorn_ActiveTexture(GL_TEXTURE1);
  _vorn_Translatef(1, 2, 3);
  _vorn_ActiveTexture(GL_TEXTURE0);
  _vorn_LoadIdentity();
  GLfloat m[16];
  _vorn_ActiveTexture(GL_TEXTURE1);
  _vorn_GetFloatv(GL_TEXTURE_MATRIX, m);
  // Matrices are returned in column-major order, so a translation by (1, 2, 3) appears in elements
  // 12, 13 and 14.
  EXPECT_EQ(m[12], 1.0f);
  EXPECT_EQ(m[13], 2.0f);
  EXPECT_EQ(m[14], 3.0f);
  _vorn_ActiveTexture(GL_TEXTURE0);
  _vorn_GetFloatv(GL_TEXTURE_MATRIX, m);
  EXPECT_EQ(m[12], 0.0f);

  // Units past the texture stacks keep the current stack where it was.
  _vorn_ActiveTexture(GL_TEXTURE0 + 20);
  // Unit 0 was selected just before, so its stack must still be the current one.
  EXPECT_EQ(ctx->CurrentStack, &ctx->TextureMatrix[0]);
}

// The 1D texture is bound last and enabled first, so neither order can be what picks the 2D
// target. The choice comes from the fixed target order, in which the lower bit wins.
TEST_F(TexUnits, TheFirstCompleteEnabledTargetIsUsed) {
  const GLuint tex_2d = complete_texture(GL_TEXTURE_2D);
  complete_texture(GL_TEXTURE_1D);
  _vorn_Enable(GL_TEXTURE_1D);
  _vorn_Enable(GL_TEXTURE_2D);
  validate();
  // _ReallyEnabled holds one bit per target index: 0x20 is bit 5 for 2D, and 0x40, seen further
  // down, is bit 6 for 1D.
  EXPECT_EQ(unit(0)._ReallyEnabled, 0x20u);
  ASSERT_NE(unit(0)._Current, nullptr);
  EXPECT_EQ(unit(0)._Current->Name, tex_2d);
  EXPECT_EQ(ctx->Texture._EnabledUnits, 1u);
  EXPECT_EQ(ctx->Texture._EnabledCoordUnits, 1u);

  _vorn_Disable(GL_TEXTURE_2D);
  validate();
  EXPECT_EQ(unit(0)._ReallyEnabled, 0x40u);

  // An enabled but incomplete texture turns the unit off.
  _vorn_ActiveTexture(GL_TEXTURE3);
  // Binding a new name creates the object, but no image is ever given to it, so it stays
  // incomplete.
  GLuint empty = 0;
  _vorn_GenTextures(1, &empty);
  _vorn_BindTexture(GL_TEXTURE_2D, empty);
  _vorn_Enable(GL_TEXTURE_2D);
  validate();
  EXPECT_EQ(unit(3)._ReallyEnabled, 0u);
  // Only unit 0, still using its 1D texture, remains in the mask; unit 3 does not add bit 3.
  EXPECT_EQ(ctx->Texture._EnabledUnits, 1u);
}

// The program's fields are filled in by hand instead of compiling program text. It samples 2D on
// unit 2 and reads coordinate set 5, two different numbers that keep the image-unit mask and the
// coordinate mask apart.
TEST_F(TexUnits, AFragmentProgramSamplingAnIncompleteTextureGetsTheFallback) {
  gl_program *fp = ctx->FragmentProgram.Current;
  ASSERT_NE(fp, nullptr);
  // TexturesUsed is indexed by unit and holds a mask of target indices.
  fp->TexturesUsed[2] = 1u << TEXTURE_2D_INDEX;
  // Texture coordinates start at bit 4 of the input mask, so set 5 is bit 9.
  fp->InputsRead = 1u << (4 + 5);  // texture coordinate 5
  fp->NumInstructions = 1;
  ctx->FragmentProgram.Enabled = 1;
  // Writing the program fields directly raises no dirty bit, so it is set here for validation to
  // look at them.
  ctx->NewState |= _NEW_PROGRAM;
  validate();
  EXPECT_EQ(unit(2)._ReallyEnabled, 0x20u);
  // Unit 2 still has the imageless default 2D texture bound. A program must have something to
  // sample, so the unit stays on with the shared fallback instead of being turned off as under
  // fixed function.
  EXPECT_EQ(unit(2)._Current, ctx->Shared->FallbackTexture);
  EXPECT_EQ(ctx->Texture._EnabledUnits, 1u << 2);
  EXPECT_EQ(ctx->Texture._EnabledCoordUnits, 1u << 5);
  // The program, not the enables, decides: unit 0's enabled target is unused.
  _vorn_Enable(GL_TEXTURE_2D);
  complete_texture(GL_TEXTURE_2D);
  validate();
  EXPECT_EQ(unit(0)._ReallyEnabled, 0u);

  // With the program off, the enables decide again: unit 0 has a complete 2D texture and comes on,
  // while unit 2 drops out.
  ctx->FragmentProgram.Enabled = 0;
  ctx->NewState |= _NEW_PROGRAM;
  validate();
  EXPECT_EQ(ctx->Texture._EnabledUnits, 1u);
  // The context's own current program was edited, so its fields are put back before the fixture
  // tears the context down.
  fp->NumInstructions = 0;
  fp->TexturesUsed[2] = 0;
  fp->InputsRead = 0;
}

// The classic modes as combiner settings: modes, sources and operands.
TEST(DerivedTexEnv, ClassicModesBecomeCombinerSettings) {
  struct texenv_case {
    GLenum env, format;
    GLenum mode_rgb, mode_a;
    GLenum source_rgb[3], source_a[3];
    GLenum operand_rgb2, operand_a2;
  };
  // Short names keep each source triple on one line: T is the unit's texture, P the result of the
  // previous unit and K the constant environment colour.
  constexpr GLenum T = GL_TEXTURE, P = GL_PREVIOUS, K = GL_CONSTANT;
  // A channel the texture lacks passes the previous value through as GL_REPLACE from P: alpha for
  // RGB and luminance, colour for alpha-only textures. Blend interpolates K and P with the texture
  // colour as weight, K*T + P*(1-T), hence GL_SRC_COLOR on operand 2. Decal over RGBA weights T
  // against P by the texture's alpha.
  const texenv_case cases[] = {
      {GL_MODULATE, GL_RGBA, GL_MODULATE, GL_MODULATE, {T, P, K}, {T, P, K}, GL_SRC_ALPHA, GL_SRC_ALPHA},
      {GL_MODULATE, GL_LUMINANCE, GL_MODULATE, GL_REPLACE, {T, P, K}, {P, P, K}, GL_SRC_ALPHA, GL_SRC_ALPHA},
      {GL_MODULATE, GL_ALPHA, GL_REPLACE, GL_MODULATE, {P, P, K}, {T, P, K}, GL_SRC_ALPHA, GL_SRC_ALPHA},
      {GL_REPLACE, GL_RGB, GL_REPLACE, GL_REPLACE, {T, P, K}, {P, P, K}, GL_SRC_ALPHA, GL_SRC_ALPHA},
      {GL_REPLACE_EXT, GL_RGBA, GL_REPLACE, GL_REPLACE, {T, P, K}, {T, P, K}, GL_SRC_ALPHA, GL_SRC_ALPHA},
      {GL_ADD, GL_ALPHA, GL_REPLACE, GL_MODULATE, {P, P, K}, {T, P, K}, GL_SRC_ALPHA, GL_SRC_ALPHA},
      {GL_ADD, GL_INTENSITY, GL_ADD, GL_ADD, {T, P, K}, {T, P, K}, GL_SRC_ALPHA, GL_SRC_ALPHA},
      {GL_ADD, GL_RGBA, GL_ADD, GL_MODULATE, {T, P, K}, {T, P, K}, GL_SRC_ALPHA, GL_SRC_ALPHA},
      {GL_BLEND, GL_ALPHA, GL_REPLACE, GL_MODULATE, {P, P, K}, {T, P, K}, GL_SRC_ALPHA, GL_SRC_ALPHA},
      {GL_BLEND, GL_INTENSITY, GL_INTERPOLATE, GL_INTERPOLATE, {K, P, T}, {K, P, T}, GL_SRC_COLOR, GL_SRC_ALPHA},
      {GL_BLEND, GL_RGBA, GL_INTERPOLATE, GL_MODULATE, {K, P, T}, {T, P, T}, GL_SRC_COLOR, GL_SRC_ALPHA},
      {GL_BLEND, GL_RGB, GL_INTERPOLATE, GL_REPLACE, {K, P, T}, {P, P, T}, GL_SRC_COLOR, GL_SRC_ALPHA},
      {GL_DECAL, GL_RGB, GL_REPLACE, GL_REPLACE, {T, P, K}, {P, P, K}, GL_SRC_ALPHA, GL_SRC_ALPHA},
      {GL_DECAL, GL_RGBA, GL_INTERPOLATE, GL_REPLACE, {T, P, T}, {P, P, K}, GL_SRC_ALPHA, GL_SRC_ALPHA},
      {GL_DECAL, GL_LUMINANCE, GL_REPLACE, GL_REPLACE, {P, P, K}, {P, P, K}, GL_SRC_ALPHA, GL_SRC_ALPHA},
      {GL_DECAL, GL_YCBCR_VORN, GL_REPLACE, GL_REPLACE, {T, P, K}, {P, P, K}, GL_SRC_ALPHA, GL_SRC_ALPHA},
  };
  for (const texenv_case &c : cases) {
    // A fresh zeroed record per row keeps one row's result from satisfying the next.
    gl_tex_combine_record out{};
    // The derivation depends only on its mode and format arguments in these cases, so a null
    // context is enough.
    _vorn_derive_texenv_combine(nullptr, &out, c.env, c.format);
    const std::string what = std::string(_vorn_enum_to_string(c.env)) + " " + _vorn_enum_to_string(c.format);
    EXPECT_EQ(out.ModeRGB, c.mode_rgb) << what;
    EXPECT_EQ(out.ModeA, c.mode_a) << what;
    // All three slots are compared even where the mode reads fewer. Blend over RGBA, for example,
    // leaves T in the third alpha slot although GL_MODULATE uses only two.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(out.SourceRGB[i], c.source_rgb[i]) << what << " rgb source " << i;
      EXPECT_EQ(out.SourceA[i], c.source_a[i]) << what << " alpha source " << i;
    }
    EXPECT_EQ(out.OperandRGB[2], c.operand_rgb2) << what;
    EXPECT_EQ(out.OperandA[2], c.operand_a2) << what;
  }
}

// GL_COLOR_INDEX is 0x1900 and GL_COMBINE is 0x8570, the values quoted in the messages. GL_COMBINE
// does not belong in this derivation, because such units use their own combiner record.
TEST(DerivedTexEnv, StatesValidInputCannotMakeAreReportedAndKeepTheDefaults) {
  const struct {
    GLenum env, format;
    const char *text;
  } cases[] = {
      {GL_MODULATE, GL_COLOR_INDEX, "Invalid texBaseFormat 0x1900 in calculate_derived_texenv"},
      {GL_COMBINE, GL_RGBA, "Invalid texture env mode 0x8570 in calculate_derived_texenv"},
  };
  for (const auto &c : cases) {
    // The record starts as zeros, so matching the defaults afterwards proves that the function
    // wrote them even though it rejected the input.
    gl_tex_combine_record out{};
    ::testing::internal::CaptureStderr();
    _vorn_derive_texenv_combine(nullptr, &out, c.env, c.format);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.text), std::string::npos) << err;
    EXPECT_EQ(memcmp(&out, &_vorn_default_combine, sizeof out), 0) << c.text;
  }
}

TEST_F(TexUnits, ValidationDerivesTheEnvironmentFromTheTexture) {
  struct env_case {
    const char *what;
    GLenum internal_format;
    GLenum depth_mode;  // 0: not a depth texture
    GLenum env;
    GLenum mode_rgb, mode_a, source_a0;
    GLuint args_rgb, args_a;
  };
  // The argument counts follow the derived mode: GL_REPLACE reads 1 source, GL_MODULATE and GL_ADD
  // read 2, and GL_INTERPOLATE reads 3. Blend over RGBA therefore expects 3 for colour and 2 for
  // alpha.
  const env_case cases[] = {
      {"decal over RGB", GL_RGB, 0, GL_DECAL, GL_REPLACE, GL_REPLACE, GL_PREVIOUS, 1, 1},
      {"modulate over luminance", GL_LUMINANCE, 0, GL_MODULATE, GL_MODULATE, GL_REPLACE, GL_PREVIOUS, 2, 1},
      {"add over an intensity depth texture", GL_DEPTH_COMPONENT, GL_INTENSITY, GL_ADD, GL_ADD, GL_ADD, GL_TEXTURE, 2,
       2},
      {"blend over RGBA", GL_RGBA, 0, GL_BLEND, GL_INTERPOLATE, GL_MODULATE, GL_TEXTURE, 3, 2},
  };
  _vorn_Enable(GL_TEXTURE_2D);
  for (const env_case &c : cases) {
    GLuint name = 0;
    _vorn_GenTextures(1, &name);
    _vorn_BindTexture(GL_TEXTURE_2D, name);
    if (c.depth_mode) {
      const GLuint depth = 0;
      _vorn_TexImage2D(GL_TEXTURE_2D, 0, c.internal_format, 1, 1, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, &depth);
      // For a depth texture the environment follows this mode instead of the depth format, so
      // GL_INTENSITY makes GL_ADD apply to alpha as well as colour.
      unit(0).CurrentTex[TEXTURE_2D_INDEX]->DepthTextureMode = c.depth_mode;
    } else {
      const GLubyte texel[4] = {};
      _vorn_TexImage2D(GL_TEXTURE_2D, 0, c.internal_format, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    }
    unit(0).EnvMode = c.env;
    ctx->NewState |= _NEW_TEXTURE;
    validate();
    // Stops the test if the unit is off, since the combiner checks below would then say nothing
    // about the texture.
    ASSERT_EQ(unit(0)._ReallyEnabled, 0x20u) << c.what;
    const gl_tex_combine_record *combine = unit(0)._CurrentCombine;
    ASSERT_EQ(combine, &unit(0)._EnvMode) << c.what;
    EXPECT_EQ(combine->ModeRGB, c.mode_rgb) << c.what;
    EXPECT_EQ(combine->ModeA, c.mode_a) << c.what;
    EXPECT_EQ(combine->SourceA[0], c.source_a0) << c.what;
    EXPECT_EQ(combine->_NumArgsRGB, c.args_rgb) << c.what;
    EXPECT_EQ(combine->_NumArgsA, c.args_a) << c.what;
  }
}

TEST_F(TexUnits, CombineModesUseTheUnitsCombinerWithItsArgumentCounts) {
  struct args_case {
    GLenum env, mode_rgb, mode_a;
    GLuint args_rgb, args_a;
    const char *problem;
  };
  // GL_COMBINE4_NV takes four arguments where GL_COMBINE takes two for the same modes. Bump
  // mapping counts no colour arguments. An invalid alpha mode sets the alpha count to 0, while an
  // invalid colour mode ends the update before the alpha count is touched.
  const args_case cases[] = {
      {GL_COMBINE, GL_REPLACE, GL_REPLACE, 1, 1, nullptr},
      {GL_COMBINE, GL_DOT3_RGBA, GL_SUBTRACT, 2, 2, nullptr},
      {GL_COMBINE, GL_ADD_SIGNED, GL_ADD, 2, 2, nullptr},
      {GL_COMBINE4_NV, GL_ADD_SIGNED, GL_ADD, 4, 4, nullptr},
      {GL_COMBINE, GL_MODULATE_SUBTRACT_ATI, GL_INTERPOLATE, 3, 3, nullptr},
      {GL_COMBINE, GL_BUMP_ENVMAP_ATI, GL_MODULATE, 0, 2, nullptr},
      {GL_COMBINE, GL_MODULATE, GL_DOT3_RGB, 2, 0, "invalid Alpha combine mode in update_texture_state"},
      {GL_COMBINE, GL_ZERO, GL_MODULATE, 0, 99, "invalid RGB combine mode in update_texture_state"},
  };
  complete_texture(GL_TEXTURE_2D);
  _vorn_Enable(GL_TEXTURE_2D);
  for (const args_case &c : cases) {
    gl_texture_unit_state &u = unit(0);
    u.EnvMode = c.env;
    // The modes are written straight into the record, because values such as GL_ZERO are not legal
    // combine modes for glTexEnv.
    u.Combine.ModeRGB = c.mode_rgb;
    u.Combine.ModeA = c.mode_a;
    u.Combine._NumArgsA = 99;  // left alone when the RGB mode is refused
    ctx->NewState |= _NEW_TEXTURE;
    ::testing::internal::CaptureStderr();
    validate();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(u._CurrentCombine, &u.Combine);
    EXPECT_EQ(u.Combine._NumArgsRGB, c.args_rgb) << std::hex << c.mode_rgb;
    EXPECT_EQ(u.Combine._NumArgsA, c.args_a) << std::hex << c.mode_a;
    if (c.problem)
      EXPECT_NE(err.find(c.problem), std::string::npos) << err;
    else
      EXPECT_EQ(err, "");
  }
}

// Unit 0 has sphere mapping on S and the untouched eye-linear default on T, unit 1 has reflection
// mapping on R, and unit 2 has generation but no texturing.
TEST_F(TexUnits, GenerationAndMatrixMasksFollowTheEnabledUnits) {
  complete_texture(GL_TEXTURE_2D);
  _vorn_Enable(GL_TEXTURE_2D);
  _vorn_TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  _vorn_Enable(GL_TEXTURE_GEN_S);
  _vorn_Enable(GL_TEXTURE_GEN_T);
  _vorn_ActiveTexture(GL_TEXTURE1);
  complete_texture(GL_TEXTURE_2D);
  _vorn_Enable(GL_TEXTURE_2D);
  _vorn_TexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
  _vorn_Enable(GL_TEXTURE_GEN_R);
  _vorn_ActiveTexture(GL_TEXTURE2);  // generation without texturing counts for nothing
  _vorn_Enable(GL_TEXTURE_GEN_S);
  // Texture matrix mode is entered before the units are selected again, so the scale lands on unit
  // 0's stack and the translation on unit 1's.
  _vorn_MatrixMode(GL_TEXTURE);
  _vorn_ActiveTexture(GL_TEXTURE0);
  _vorn_Scalef(2, 2, 2);
  _vorn_ActiveTexture(GL_TEXTURE1);
  _vorn_Translatef(1, 0, 0);
  validate();
  const gl_texture_state &t = ctx->Texture;
  EXPECT_EQ(t._EnabledUnits, 0x3u);
  EXPECT_EQ(t._TexGenEnabled, 0x3u);
  EXPECT_EQ(unit(0)._GenFlags, GLuint(TEXGEN_SPHERE_MAP | TEXGEN_EYE_LINEAR));
  EXPECT_EQ(unit(1)._GenFlags, GLuint(TEXGEN_REFLECTION_MAP_NV));
  EXPECT_EQ(unit(2)._GenFlags, 0u);
  // The context-wide flags are the union of the flags of the units in use.
  EXPECT_EQ(t._GenFlags, GLuint(TEXGEN_SPHERE_MAP | TEXGEN_EYE_LINEAR | TEXGEN_REFLECTION_MAP_NV));
  EXPECT_EQ(t._TexMatEnabled, 0x3u);

  // Changing only unit 0's matrix keeps unit 1's bit.
  _vorn_ActiveTexture(GL_TEXTURE0);
  _vorn_LoadIdentity();
  ASSERT_EQ(ctx->NewState & _NEW_TEXTURE_MATRIX, GLbitfield(_NEW_TEXTURE_MATRIX));
  // Assigning instead of adding drops every other dirty bit, so the mask has to be right when only
  // texture matrices are re-derived. Unit 0 is now identity and loses bit 0; unit 1's translation
  // keeps bit 1.
  ctx->NewState = _NEW_TEXTURE_MATRIX;
  validate();
  EXPECT_EQ(t._TexMatEnabled, 0x2u);
}

// Copying texture state between contexts of one share group takes the
// bindings too.
TEST_F(TexUnits, CopyingTextureStateTakesUnitsAndSharedBindings) {
  gl_driver_hooks hooks;
  _vorn_init_driver_hooks(&hooks);
  gl_visual_config vis{};
  ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
  // The second context is created with ctx as its share partner, so a texture object bound in one
  // can also be bound in the other.
  gl_context *other = _vorn_create_desktop_context(&vis, ctx, &hooks, nullptr);
  ASSERT_NE(other, nullptr);
  _vorn_ActiveTexture(GL_TEXTURE3);
  const GLuint name = complete_texture(GL_TEXTURE_2D);
  // These fields are set by hand to non-default values, so equality in the other context can only
  // come from the copy.
  unit(3).EnvMode = GL_DECAL;
  unit(3).Gen[1].Mode = GL_OBJECT_LINEAR;
  unit(3).LodBias = 0.5f;
  _vorn_copy_context_state(ctx, other, GL_TEXTURE_BIT);
  const gl_texture_unit_state &copied = other->Texture.Unit[3];
  EXPECT_EQ(other->Texture.CurrentUnit, 3u);
  EXPECT_EQ(copied.EnvMode, GLenum(GL_DECAL));
  EXPECT_EQ(copied.Gen[1].Mode, GLenum(GL_OBJECT_LINEAR));
  EXPECT_EQ(copied.LodBias, 0.5f);
  ASSERT_NE(copied.CurrentTex[TEXTURE_2D_INDEX], nullptr);
  EXPECT_EQ(copied.CurrentTex[TEXTURE_2D_INDEX]->Name, name);
  // The count must be read before the second context is deleted, since deletion drops that unit's
  // reference.
  EXPECT_EQ(copied.CurrentTex[TEXTURE_2D_INDEX]->RefCount, 3);  // name table and two units
  _vorn_delete_context(other);
  // GL entry points act on the current context, so ctx has to be current again for whatever runs
  // after this body.
  _vorn_set_current_context(ctx, nullptr, nullptr);
}

TEST_F(TexUnits, TheDebugPrinterDumpsOneUnitsEnvironment) {
  unit(1).EnvMode = GL_COMBINE;
  unit(1).Combine.ModeRGB = GL_INTERPOLATE;
  // The printer shows a factor, not the stored shift: 2 is printed as 1 << 2 = 4, and the
  // untouched alpha shift of 0 as 1.
  unit(1).Combine.ScaleShiftRGB = 2;
  unit(1).EnvColor[2] = 0.5f;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  _vorn_print_texture_unit_state(ctx, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  const std::string out = ::testing::internal::GetCapturedStderr();
  // Unchanged settings such as the third colour source are checked as well, so the dump has to
  // include defaults and not only what this test set.
  for (const char *line :
       {"Texture Unit 1\n", "  GL_TEXTURE_ENV_MODE = GL_COMBINE\n", "  GL_COMBINE_RGB = GL_INTERPOLATE\n",
        "  GL_SOURCE2_RGB = GL_CONSTANT\n", "  GL_OPERAND0_ALPHA = GL_SRC_ALPHA\n", "  GL_RGB_SCALE = 4\n",
        "  GL_ALPHA_SCALE = 1\n", "  GL_TEXTURE_ENV_COLOR = (0.000000, 0.000000, 0.500000, 0.000000)\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "in:\n" << out;
}

// A proxy that cannot be allocated fails context creation, with every
// reference taken so far dropped (the leak checker watches).
TEST(TexUnitsCreation, AFailedProxyAllocationFailsTheContext) {
  // The driver hook is a plain function pointer, so the lambda cannot capture anything; static
  // variables carry the counter, the failing call number and the real allocator.
  static int calls, fail_at;
  static gl_texture_record *(*real_new)(gl_context *, GLuint, GLenum);
  gl_driver_hooks hooks;
  _vorn_init_driver_hooks(&hooks);
  real_new = hooks.NewTextureObject;
  hooks.NewTextureObject = [](gl_context *c, GLuint name, GLenum target) -> gl_texture_record * {
    // Calls are counted from 1 and every other call goes to the real allocator. A fail_at of -1
    // never matches, which gives the first run a count of all allocations.
    return ++calls == fail_at ? nullptr : real_new(c, name, target);
  };
  gl_visual_config vis{};
  ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
  calls = 0;
  fail_at = -1;
  gl_context *ctx = _vorn_create_desktop_context(&vis, nullptr, &hooks, nullptr);
  ASSERT_NE(ctx, nullptr);
  _vorn_delete_context(ctx);
  // The seven proxies are the last objects creation makes.
  const int total = calls;
  ASSERT_GE(total, 7);
  for (int proxy : {0, 3, 6}) {
    calls = 0;
    // The last seven calls are total - 6 to total. With a total of 17, proxies 0, 3 and 6 are
    // calls 11, 14 and 17: the first, the middle and the last.
    fail_at = total - 6 + proxy;
    ctx = _vorn_create_desktop_context(&vis, nullptr, &hooks, nullptr);
    EXPECT_EQ(ctx, nullptr) << proxy;
    // Reached only if creation wrongly succeeded; deleting the context then keeps the leak checker
    // from reporting a second problem.
    if (ctx)
      _vorn_delete_context(ctx);
  }
}

}  // namespace
