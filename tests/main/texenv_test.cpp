// The texture environment of the active unit through glTexEnv and
// glGetTexEnv, and the bump-mapping parameters: every refusal (code,
// message, nothing changed, no hook), values read back through the getters,
// and which repeated calls still flush or reach the driver.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "main/enums.h"
#include "main/texenv.h"
#include "state_test_context.h"

namespace {

using hook_log::hooks;
using hook_log::note;

// Builds the full text of an error that names an enum, closing bracket included, as in
// glTexEnv(param=GL_ADD).
std::string named(const char *prefix, GLenum value) { return std::string(prefix) + _vorn_enum_to_string(value) + ")"; }

// Fixture for these entry points. It logs each call of the driver's TexEnv hook and starts with
// all the extensions used here switched on, so that a test can take away just the one it is about.
class TexEnvState : public StateTestContext {
 protected:
  // The base class must run first, because ctx, used in the next statements, is set up there.
  void SetUp() override {
    StateTestContext::SetUp();
    // Only the first parameter is logged, which is enough to recognise scalar parameters. The
    // lambda captures nothing and can therefore be stored as a plain function pointer.
    ctx->Driver.TexEnv = [](gl_context *, GLenum target, GLenum pname, const GLfloat *p) {
      note("TexEnv 0x%x 0x%x %g", target, pname, p[0]);
    };
    gl_extension_flags &e = ctx->Extensions;
    e.ARB_texture_env_add = e.ARB_texture_env_combine = e.EXT_texture_env_combine = 1;
    e.ARB_texture_env_dot3 = e.EXT_texture_env_dot3 = e.ARB_texture_env_crossbar = 1;
    e.ATI_texture_env_combine3 = e.NV_texture_env_combine4 = e.ATI_envmap_bumpmap = 1;
    e.EXT_texture_lod_bias = e.ARB_point_sprite = e.NV_point_sprite = 1;
    // Drops anything logged during setup, so that tests can compare the whole log.
    hooks.clear();
  }

  // If the getter refuses the call, v keeps -99, a value no test expects to read, so the failure
  // shows at the comparison.
  GLint env_int(GLenum pname, GLenum target = GL_TEXTURE_ENV) {
    GLint v = -99;
    _vorn_GetTexEnviv(target, pname, &v);
    return v;
  }
  // Reads the same state through the float getter, with the same -99 for a call that was refused.
  GLfloat env_float(GLenum pname, GLenum target = GL_TEXTURE_ENV) {
    GLfloat v = -99;
    _vorn_GetTexEnvfv(target, pname, &v);
    return v;
  }

  // Supplies this fixture's snapshot to the shared check, which takes it as a callback so that the
  // state can be read around the call.
  void expect_refused(GLenum error, const std::string &message, const std::function<void()> &call,
                      bool flush_allowed = false) {
    expect_refused_call([this] { return snapshot(); }, error, message, call, flush_allowed);
  }
  // The groups these entry points write.
  std::vector<uint8_t> snapshot() const { return state_bytes(ctx->Texture.Unit, ctx->Point); }

  // Runs call with one extension flag cleared.
  std::function<void()> without(uint8_t gl_extension_flags::*flag, std::function<void()> call) {
    // The flag is cleared only when the returned function runs, not while the case table is being
    // built. It is set back to 1 afterwards, which matches SetUp, so one case cannot affect the
    // next. Calls nest: without(A, without(B, call)) runs call with both flags off.
    return [this, flag, call] {
      ctx->Extensions.*flag = 0;
      call();
      ctx->Extensions.*flag = 1;
    };
  }
};

using E = gl_extension_flags;

TEST_F(TexEnvState, BadArgumentsAreRefusedWithTheirMessages) {
  // Both arrays hold -7 so that a refused getter that still writes its result is caught after the
  // loop.
  GLint iout[4] = {-7, -7, -7, -7};
  GLfloat out[4] = {-7, -7, -7, -7};
  const GLenum ENV = GL_TEXTURE_ENV;
  // Some messages don't follow the call. A bad GL_ALPHA_SCALE is reported as GL_RGB_SCALE, and a
  // bad pname on GL_TEXTURE_ENV names glGetTexEnvfv even for the integer getter. Bump targets fail
  // in two ways: GL_TEXTURE0 + 32 is 0x84e0, outside the accepted texture names, and gives
  // GL_INVALID_ENUM, while GL_TEXTURE0 + 8 is 0x84c8, a proper name past the usable units, and
  // gives GL_INVALID_VALUE.
  const state_refusal cases[] = {
      {GL_INVALID_VALUE, "glTexEnv(GL_RGB_SCALE not 1, 2 or 4)", [=] { _vorn_TexEnvi(ENV, GL_RGB_SCALE, 3); }},
      {GL_INVALID_VALUE, "glTexEnv(GL_RGB_SCALE not 1, 2 or 4)", [=] { _vorn_TexEnvf(ENV, GL_ALPHA_SCALE, 0.0f); }},
      {GL_INVALID_VALUE, "glTexEnv(GL_RGB_SCALE not 1, 2 or 4)", [=] { _vorn_TexEnvf(ENV, GL_ALPHA_SCALE, NAN); }},
      {GL_INVALID_ENUM, named("glTexEnv(param=", GL_ADD),
       without(&E::ARB_texture_env_add, [=] { _vorn_TexEnvi(ENV, GL_TEXTURE_ENV_MODE, GL_ADD); })},
      {GL_INVALID_ENUM, named("glTexEnv(param=", GL_COMBINE),
       without(&E::ARB_texture_env_combine,
               without(&E::EXT_texture_env_combine, [=] { _vorn_TexEnvi(ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE); }))},
      {GL_INVALID_ENUM, named("glTexEnv(param=", GL_COMBINE4_NV),
       without(&E::NV_texture_env_combine4, [=] { _vorn_TexEnvi(ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE4_NV); })},
      {GL_INVALID_ENUM, named("glTexEnv(param=", GL_LINEAR),
       [=] { _vorn_TexEnvi(ENV, GL_TEXTURE_ENV_MODE, GL_LINEAR); }},
      {GL_INVALID_ENUM, "glTexEnv(pname)",
       without(&E::ARB_texture_env_combine,
               without(&E::EXT_texture_env_combine, [=] { _vorn_TexEnvi(ENV, GL_COMBINE_RGB, GL_REPLACE); }))},
      {GL_INVALID_ENUM, named("glTexEnv(param=", GL_DOT3_RGB),
       [=] { _vorn_TexEnvi(ENV, GL_COMBINE_ALPHA, GL_DOT3_RGB); }},
      {GL_INVALID_ENUM, named("glTexEnv(param=", GL_BUMP_ENVMAP_ATI),
       [=] { _vorn_TexEnvi(ENV, GL_COMBINE_ALPHA, GL_BUMP_ENVMAP_ATI); }},
      {GL_INVALID_ENUM, named("glTexEnv(param=", GL_SUBTRACT),
       without(&E::ARB_texture_env_combine, [=] { _vorn_TexEnvi(ENV, GL_COMBINE_RGB, GL_SUBTRACT); })},
      {GL_INVALID_ENUM, named("glTexEnv(param=", GL_DOT3_RGBA_EXT),
       without(&E::EXT_texture_env_dot3, [=] { _vorn_TexEnvi(ENV, GL_COMBINE_RGB, GL_DOT3_RGBA_EXT); })},
      {GL_INVALID_ENUM, named("glTexEnv(param=", GL_MODULATE_ADD_ATI),
       without(&E::ATI_texture_env_combine3, [=] { _vorn_TexEnvi(ENV, GL_COMBINE_RGB, GL_MODULATE_ADD_ATI); })},
      {GL_INVALID_ENUM, named("glTexEnv(pname=", GL_SOURCE3_RGB_NV),
       without(&E::NV_texture_env_combine4, [=] { _vorn_TexEnvi(ENV, GL_SOURCE3_RGB_NV, GL_TEXTURE); })},
      {GL_INVALID_ENUM, named("glTexEnv(pname=", GL_OPERAND3_ALPHA_NV),
       without(&E::NV_texture_env_combine4, [=] { _vorn_TexEnvi(ENV, GL_OPERAND3_ALPHA_NV, GL_SRC_ALPHA); })},
      {GL_INVALID_ENUM, named("glTexEnv(param=", GL_TEXTURE0 + 8),
       [=] { _vorn_TexEnvi(ENV, GL_SOURCE1_RGB, GL_TEXTURE0 + 8); }},
      {GL_INVALID_ENUM, named("glTexEnv(param=", GL_TEXTURE1),
       without(&E::ARB_texture_env_crossbar, [=] { _vorn_TexEnvi(ENV, GL_SOURCE1_RGB, GL_TEXTURE1); })},
      {GL_INVALID_ENUM, named("glTexEnv(param=", GL_ONE),
       without(&E::ATI_texture_env_combine3, [=] { _vorn_TexEnvi(ENV, GL_SOURCE0_ALPHA, GL_ONE); })},
      {GL_INVALID_ENUM, named("glTexEnv(param=", GL_SRC_COLOR),
       without(&E::ARB_texture_env_combine,
               without(&E::NV_texture_env_combine4, [=] { _vorn_TexEnvi(ENV, GL_OPERAND2_RGB, GL_SRC_COLOR); }))},
      {GL_INVALID_ENUM, named("glTexEnv(param=", GL_SRC_COLOR),
       [=] { _vorn_TexEnvi(ENV, GL_OPERAND0_ALPHA, GL_SRC_COLOR); }},
      {GL_INVALID_ENUM, named("glTexEnv(param=", GL_ZERO), [=] { _vorn_TexEnvi(ENV, GL_OPERAND0_RGB, GL_ZERO); }},
      {GL_INVALID_ENUM, "glTexEnv(pname)", [=] { _vorn_TexEnvi(ENV, GL_SOURCE0_RGB + 4, GL_TEXTURE); }},
      {GL_INVALID_ENUM, "glTexEnv(pname)", [=] { _vorn_TexEnvi(ENV, GL_TEXTURE_LOD_BIAS, 1); }},
      {GL_INVALID_ENUM, "glTexEnv(pname=0x877c)",
       without(&E::ATI_envmap_bumpmap, [=] { _vorn_TexEnvi(ENV, GL_BUMP_TARGET_ATI, GL_TEXTURE0); })},
      {GL_INVALID_ENUM, "glTexEnv(param=0x84e0)", [=] { _vorn_TexEnvi(ENV, GL_BUMP_TARGET_ATI, GL_TEXTURE0 + 32); }},
      {GL_INVALID_ENUM, "glTexEnv(param=0x0)", [=] { _vorn_TexEnvi(ENV, GL_BUMP_TARGET_ATI, 0); }},
      {GL_INVALID_VALUE, "glTexEnv(param=0x84c8)", [=] { _vorn_TexEnvi(ENV, GL_BUMP_TARGET_ATI, GL_TEXTURE0 + 8); }},
      {GL_INVALID_ENUM, "glTexEnv(target=0x8500)",
       without(&E::EXT_texture_lod_bias, [] { _vorn_TexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, 1); })},
      {GL_INVALID_ENUM, named("glTexEnv(pname=", GL_TEXTURE_ENV_MODE),
       [] { _vorn_TexEnvi(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_ENV_MODE, GL_REPLACE); }},
      {GL_INVALID_ENUM, "glTexEnv(target=0x8861)",
       without(&E::ARB_point_sprite,
               without(&E::NV_point_sprite, [] { _vorn_TexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, 1); }))},
      {GL_INVALID_ENUM, "glTexEnv(pname=0x2200)", [] { _vorn_TexEnvi(GL_POINT_SPRITE, GL_TEXTURE_ENV_MODE, 1); }},
      {GL_INVALID_VALUE, "glTexEnv(param=0x2)", [] { _vorn_TexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, 2); }},
      {GL_INVALID_VALUE, "glTexEnv(param=0xffffffff)", [] { _vorn_TexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, -1); }},
      {GL_INVALID_ENUM, "glTexEnv(target=0x0)", [] { _vorn_TexEnvi(0, GL_TEXTURE_ENV_MODE, GL_REPLACE); }},
      {GL_INVALID_ENUM, "glGetTexEnvfv(pname)",
       without(&E::ARB_texture_env_combine,
               without(&E::EXT_texture_env_combine, [&] { _vorn_GetTexEnviv(GL_TEXTURE_ENV, GL_COMBINE_RGB, iout); }))},
      {GL_INVALID_ENUM, "glGetTexEnvfv(pname)",
       without(&E::NV_texture_env_combine4, [&] { _vorn_GetTexEnvfv(GL_TEXTURE_ENV, GL_OPERAND3_RGB_NV, out); })},
      {GL_INVALID_ENUM, "glGetTexEnvfv(pname)", [&] { _vorn_GetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_LOD_BIAS, out); }},
      {GL_INVALID_ENUM, "glGetTexEnvfv(pname)",
       without(&E::ATI_envmap_bumpmap, [&] { _vorn_GetTexEnvfv(GL_TEXTURE_ENV, GL_BUMP_TARGET_ATI, out); })},
      {GL_INVALID_ENUM, "glGetTexEnviv(target)", [&] { _vorn_GetTexEnviv(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, iout); }},
      {GL_INVALID_ENUM, "glGetTexEnvfv(target)",
       without(&E::EXT_texture_lod_bias,
               [&] { _vorn_GetTexEnvfv(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, out); })},
      {GL_INVALID_ENUM, "glGetTexEnviv(pname)", [&] { _vorn_GetTexEnviv(GL_POINT_SPRITE, GL_TEXTURE_LOD_BIAS, iout); }},
      {GL_INVALID_ENUM, "glGetTexEnvfv(pname)",
       [&] { _vorn_GetTexEnvfv(GL_TEXTURE_FILTER_CONTROL, GL_COORD_REPLACE, out); }},
      {GL_INVALID_OPERATION, "glTexBumpParameterfvATI",
       without(&E::ATI_envmap_bumpmap, [&] { _vorn_TexBumpParameterfvATI(GL_BUMP_ROT_MATRIX_ATI, out); })},
      {GL_INVALID_OPERATION, "glTexBumpParameterivATI",
       without(&E::ATI_envmap_bumpmap, [&] { _vorn_TexBumpParameterivATI(GL_BUMP_ROT_MATRIX_ATI, iout); })},
      {GL_INVALID_OPERATION, "glGetTexBumpParameterfvATI",
       without(&E::ATI_envmap_bumpmap, [&] { _vorn_GetTexBumpParameterfvATI(GL_BUMP_ROT_MATRIX_ATI, out); })},
      {GL_INVALID_OPERATION, "glGetTexBumpParameterivATI",
       without(&E::ATI_envmap_bumpmap, [&] { _vorn_GetTexBumpParameterivATI(GL_BUMP_ROT_MATRIX_ATI, iout); })},
      {GL_INVALID_ENUM, "glTexBumpParameter(pname)",
       [&] { _vorn_TexBumpParameterivATI(GL_BUMP_ROT_MATRIX_SIZE_ATI, iout); }},
      {GL_INVALID_ENUM, "glGetTexBumpParameter(pname)",
       [&] { _vorn_GetTexBumpParameterivATI(GL_BUMP_TARGET_ATI, iout); }},
  };
  // Each case starts from the same context with all extensions on, so the order of the table does
  // not matter.
  for (const state_refusal &c : cases)
    expect_refused(c.error, c.message, c.call);
  // The getter cases captured these arrays by reference, so one check here covers all of them.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i], -7.0f);
    EXPECT_EQ(iout[i], -7);
  }

  // Coordinate replacement counts coordinate units, the rest image units.
  ctx->Texture.CurrentUnit = 9;
  // Unit 9 is past the coordinate units but is still an image unit. The integer call reports
  // itself as glTexEnvfv, the float vector form.
  expect_refused(GL_INVALID_OPERATION, "glTexEnvfv(current unit)",
                 [] { _vorn_TexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, 1); });
  expect_refused(GL_INVALID_OPERATION, "glGetTexEnviv(current unit)",
                 [&] { _vorn_GetTexEnviv(GL_POINT_SPRITE, GL_COORD_REPLACE, iout); });
  // The same unit is accepted for the environment mode, and the two checks below confirm that the
  // value went into slot 9.
  expect_error(GL_NO_ERROR, "", [] { _vorn_TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL); });
  EXPECT_EQ(env_int(GL_TEXTURE_ENV_MODE), GL_DECAL);
  EXPECT_EQ(ctx->Texture.Unit[9].EnvMode, static_cast<GLenum>(GL_DECAL));
  // Back to unit 0, so that the calls inside the primitive are refused for being there and not for
  // the unit.
  ctx->Texture.CurrentUnit = 0;

  begin_primitive();
  // Each call would be valid outside a primitive, which leaves glBegin/glEnd as the only reason to
  // refuse it.
  const std::function<void()> calls[] = {
      [] { _vorn_TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL); },
      [&] { _vorn_GetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, iout); },
      [&] { _vorn_GetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, out); },
      [&] { _vorn_TexBumpParameterfvATI(GL_BUMP_ROT_MATRIX_ATI, out); },
      [&] { _vorn_GetTexBumpParameterivATI(GL_BUMP_ROT_MATRIX_ATI, iout); },
  };
  for (const auto &call : calls)
    expect_refused(GL_INVALID_OPERATION, "Inside glBegin/glEnd", call);
  end_primitive();
  // The refused integer getters must not have written to the array either.
  EXPECT_EQ(iout[0], -7);
}

TEST_F(TexEnvState, ModesAndColourReadBack) {
  const GLenum modes[] = {GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE, GL_ADD, GL_COMBINE, GL_COMBINE4_NV};
  // Enum values are small enough for a float to hold exactly, so the float getter can be compared
  // for equality.
  for (GLenum mode : modes) {
    _vorn_TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(mode));
    EXPECT_EQ(env_int(GL_TEXTURE_ENV_MODE), static_cast<GLint>(mode));
    EXPECT_EQ(env_float(GL_TEXTURE_ENV_MODE), static_cast<GLfloat>(mode));
  }
  // The EXT name has a value of its own, but it is stored as the core mode, so the getter returns
  // GL_REPLACE and not what was passed in.
  _vorn_TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(GL_REPLACE_EXT));
  EXPECT_EQ(env_int(GL_TEXTURE_ENV_MODE), GL_REPLACE);

  // Colours are clamped to 0..1 when they are set: 2 reads back as 1 and -1 as 0, while the
  // components already in range are unchanged.
  const GLfloat color[4] = {2, -1, 0.5f, 1};
  _vorn_TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
  GLfloat f[4];
  _vorn_GetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, f);
  EXPECT_EQ(std::vector<GLfloat>(f, f + 4), (std::vector<GLfloat>{1, 0, 0.5f, 1}));
  // Integer colours are first mapped linearly onto -1..1 and then clamped. INT_MAX becomes 1.0 and
  // INT_MIN becomes -1.0, which clamps to 0.
  const GLint icolor[4] = {INT_MAX, -1, 0, INT_MIN};
  _vorn_TexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, icolor);
  GLint i[4];
  _vorn_GetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, i);
  EXPECT_EQ(i[0], INT_MAX);  // 1.0 x 2147483647.0 saturates
  EXPECT_EQ(i[1], 0);        // clamped from a tiny negative
  // Zero maps to 1 / 4294967295, about 2.3e-10, not to exactly 0. Scaled back up that is just
  // under a half, and the conversion to int cuts it to 0.
  EXPECT_EQ(i[2], static_cast<GLint>(2.3283064e-10 * 2147483647.0));
  EXPECT_EQ(i[3], 0);

  // The bias is not clamped to 0..1 like a colour, and reading it as an integer cuts toward zero,
  // so -2.75 gives -2.
  _vorn_TexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, -2.75f);
  EXPECT_EQ(env_float(GL_TEXTURE_LOD_BIAS, GL_TEXTURE_FILTER_CONTROL), -2.75f);
  EXPECT_EQ(env_int(GL_TEXTURE_LOD_BIAS, GL_TEXTURE_FILTER_CONTROL), -2);
  // Unit 7 is the last coordinate unit, the highest one for which coordinate replacement is
  // accepted.
  ctx->Texture.CurrentUnit = 7;
  // Cleared so that the flags checked below come from this one call.
  ctx->NewState = 0;
  _vorn_TexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, 1);
  // Coordinate replacement is kept with the point state although it is set through glTexEnv, so it
  // must raise _NEW_POINT and leave _NEW_TEXTURE alone.
  EXPECT_EQ(ctx->NewState & (_NEW_POINT | _NEW_TEXTURE), _NEW_POINT);
  EXPECT_EQ(env_int(GL_COORD_REPLACE, GL_POINT_SPRITE), 1);
  EXPECT_EQ(ctx->Point.CoordReplace[7], 1);
  ctx->Texture.CurrentUnit = 0;
  // The setting is held per unit: unit 0 still reads 0 after unit 7 was changed.
  EXPECT_EQ(env_int(GL_COORD_REPLACE, GL_POINT_SPRITE), 0);
}

TEST_F(TexEnvState, CombinerStateReadsBack) {
  struct row {
    GLenum pname;
    GLint value;
    // What both getters must return for pname once value has been set.
    GLint read;
  } rows[] = {
      {GL_COMBINE_RGB, GL_DOT3_RGBA, GL_DOT3_RGBA},
      {GL_COMBINE_RGB, GL_BUMP_ENVMAP_ATI, GL_BUMP_ENVMAP_ATI},
      {GL_COMBINE_ALPHA, GL_MODULATE_SIGNED_ADD_ATI, GL_MODULATE_SIGNED_ADD_ATI},
      {GL_COMBINE_ALPHA, GL_SUBTRACT, GL_SUBTRACT},
      {GL_SOURCE0_RGB, GL_CONSTANT, GL_CONSTANT},
      {GL_SOURCE1_ALPHA, GL_TEXTURE0 + 7, GL_TEXTURE0 + 7},
      {GL_SOURCE2_RGB, GL_ONE, GL_ONE},
      {GL_SOURCE3_RGB_NV, GL_ZERO, GL_ZERO},
      {GL_SOURCE3_ALPHA_NV, GL_PREVIOUS, GL_PREVIOUS},
      {GL_OPERAND0_RGB, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR},
      {GL_OPERAND2_RGB, GL_SRC_COLOR, GL_SRC_COLOR},
      {GL_OPERAND1_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
      {GL_OPERAND3_ALPHA_NV, GL_SRC_ALPHA, GL_SRC_ALPHA},
      {GL_RGB_SCALE, 2, 2},
      {GL_ALPHA_SCALE, 4, 4},
      {GL_BUMP_TARGET_ATI, GL_TEXTURE0 + 3, GL_TEXTURE0 + 3},
  };
  for (const row &r : rows) {
    // Adds the parameter's name to any failure in the loop, since the values alone would not tell
    // which row it was.
    SCOPED_TRACE(_vorn_enum_to_string(r.pname));
    // All rows write to unit 0 and nothing is reset between them, so where a pname appears twice
    // the later row decides what the record holds afterwards.
    expect_error(GL_NO_ERROR, "", [&] { _vorn_TexEnvi(GL_TEXTURE_ENV, r.pname, r.value); });
    EXPECT_EQ(env_int(r.pname), r.read);
    EXPECT_EQ(env_float(r.pname), static_cast<GLfloat>(r.read));
  }
  // The record keeps scales as shift counts, so a factor of 2 is stored as 1 and a factor of 4 as
  // 2. The getters above turn them back into factors.
  const gl_tex_combine_record &c = ctx->Texture.Unit[0].Combine;
  EXPECT_EQ(c.ScaleShiftRGB, 1u);
  EXPECT_EQ(c.ScaleShiftA, 2u);
  // Index 3 is the fourth source, which is set through the NV parameter name but kept in the same
  // array as the other three.
  EXPECT_EQ(c.SourceRGB[3], static_cast<GLenum>(GL_ZERO));
  EXPECT_EQ(c.OperandRGB[2], static_cast<GLenum>(GL_SRC_COLOR));
  // With only the EXT combiner, late colour operands are refused but the
  // early ones still work.
  ctx->Extensions.ARB_texture_env_combine = ctx->Extensions.NV_texture_env_combine4 = 0;
  // The EXT flag is still on from SetUp, so the parameter itself is recognised, and the error
  // names the value instead.
  expect_error(GL_INVALID_ENUM, named("glTexEnv(param=", GL_ONE_MINUS_SRC_ALPHA),
               [] { _vorn_TexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_ALPHA, GL_ONE_MINUS_SRC_ALPHA); });
  expect_error(GL_NO_ERROR, "", [] { _vorn_TexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR); });
}

// The three groups below differ on purpose: a repeated mode skips the flush but reaches the
// driver, a repeated source flushes again, and a repeated bias, replacement flag or matrix does
// neither.
TEST_F(TexEnvState, RepeatedValuesFlushOrCallTheDriverAsEachParameterDoes) {
  _vorn_TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  // The mode really changes here, so exactly one flush is due. The counters are then cleared to
  // isolate the repeat.
  EXPECT_EQ(flushes, 1);
  ctx->NewState = 0;
  flushes = 0;
  hooks.clear();
  // Same mode: no flush, no new state, but the driver still hears of it.
  _vorn_TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(flushes, 0);
  // The log shows target GL_TEXTURE_ENV, pname GL_TEXTURE_ENV_MODE and the mode as a float:
  // GL_DECAL is 0x2101, or 8449.
  EXPECT_EQ(hooks, (std::vector<std::string>{"TexEnv 0x2300 0x2200 8449"}));
  // Sources are stored with their flush every time.
  _vorn_TexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
  // Two calls with an equal value give two flushes, so this parameter is not compared with what is
  // already stored.
  _vorn_TexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
  EXPECT_EQ(flushes, 2);
  EXPECT_EQ(ctx->NewState, static_cast<GLbitfield>(_NEW_TEXTURE));
  // Same bias or coordinate replacement: nothing at all.
  ctx->NewState = 0;
  flushes = 0;
  hooks.clear();
  // These calls repeat values the context starts with: no bias, no replacement on unit 0, and the
  // identity matrix. If those initial values change, the values here must change with them.
  _vorn_TexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, 0.0f);
  _vorn_TexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, 0);
  const GLfloat identity[4] = {1, 0, 0, 1};
  _vorn_TexBumpParameterfvATI(GL_BUMP_ROT_MATRIX_ATI, identity);
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(flushes, 0);
  EXPECT_TRUE(hooks.empty());
}

TEST_F(TexEnvState, BumpParameters) {
  // Integers are mapped linearly onto -1..1, so INT_MAX becomes 1 and INT_MIN becomes -1. Unlike
  // the environment colour the matrix is not clamped at 0. The two middle elements land near zero
  // and are not compared.
  const GLint rot[4] = {INT_MAX, 0, -1, INT_MIN};
  _vorn_TexBumpParameterivATI(GL_BUMP_ROT_MATRIX_ATI, rot);
  // Setting the matrix must reach the driver exactly once, not once for each element.
  EXPECT_EQ(hooks.size(), 1u);
  GLfloat f[4];
  _vorn_GetTexBumpParameterfvATI(GL_BUMP_ROT_MATRIX_ATI, f);
  EXPECT_FLOAT_EQ(f[0], 1.0f);
  EXPECT_FLOAT_EQ(f[3], -1.0f);
  // The -9 fill shows how many elements a query writes.
  GLint i[8] = {-9, -9, -9, -9, -9, -9, -9, -9};
  _vorn_GetTexBumpParameterivATI(GL_BUMP_ROT_MATRIX_SIZE_ATI, i);
  // The size counts the elements of the 2 x 2 matrix, not its rows.
  EXPECT_EQ(i[0], 4);
  ctx->Const.SupportedBumpUnits = 0x8000000A;  // units 1, 3 and one past the image-unit limit
  _vorn_GetTexBumpParameterivATI(GL_BUMP_NUM_TEX_UNITS_ATI, i);
  // Three bits are set in the mask, but the one for unit 31 lies past the limit and is not
  // counted.
  EXPECT_EQ(i[0], 2);
  _vorn_GetTexBumpParameterivATI(GL_BUMP_TEX_UNITS_ATI, i);
  // Set bits turn into texture names from the lowest unit up. The third element is still -9, so
  // the list has the same length as the count returned above.
  EXPECT_EQ(std::vector<GLint>(i, i + 3), (std::vector<GLint>{GL_TEXTURE1, GL_TEXTURE3, -9}));
  // The float query returns the same list with each enum converted to a float, which holds
  // GL_TEXTURE3 exactly.
  _vorn_GetTexBumpParameterfvATI(GL_BUMP_TEX_UNITS_ATI, f);
  EXPECT_EQ(f[1], static_cast<GLfloat>(GL_TEXTURE3));
}

}  // namespace
