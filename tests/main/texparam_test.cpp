// Texture parameters through the entry points: every setter's legal values
// and errors, what the getters read back, the driver hook, and the level
// getter on images with and without storage.
#include "main/texparam.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "main/teximage_api.h"
#include "main/texstate.h"
#include "state_test_context.h"

namespace {

// Calls the texture parameter entry points on a test context and judges a call by three traces:
// the GL error, the value read back, and the side effects on the context. The side effects are the
// _NEW_TEXTURE bit in NewState, the flushes counter and the driver hook, whose calls
// record_tex_parameter copies into hook_calls. SetUp empties that shared list and switches on
// extensions the tests rely on, so a test about a missing extension clears the flag itself. Traces
// add up across calls, so tests reset them before the call they measure.
struct hook_call {
  GLenum target, pname;
  GLfloat params[4];
};
// Lives outside the fixture because the hook is a plain function and has no pointer to the running
// test.
std::vector<hook_call> hook_calls;

// Reads four floats whatever the pname, so the setter has to pass a four-element array even for a
// scalar parameter. The copy lets a test look at the values after the setter has returned.
void record_tex_parameter(gl_context *, GLenum target, gl_texture_record *, GLenum pname, const GLfloat *params) {
  hook_calls.push_back({target, pname, {params[0], params[1], params[2], params[3]}});
}

class TexParameters : public StateTestContext {
 protected:
  void SetUp() override {
    // Must come first, since the lines below already write through ctx.
    StateTestContext::SetUp();
    hook_calls.clear();
    ctx->Driver.TexParameter = record_tex_parameter;
    ctx->Extensions.ARB_texture_rectangle = ctx->Extensions.ARB_texture_cube_map = 1;
    // ATI_texture_mirror_once is not set here; WrapModesFollowTheirExtensions turns it on halfway
    // through.
    ctx->Extensions.ARB_texture_border_clamp = ctx->Extensions.ARB_texture_mirrored_repeat = 1;
    ctx->Extensions.ARB_depth_texture = ctx->Extensions.ARB_shadow = ctx->Extensions.EXT_shadow_funcs = 1;
    ctx->Extensions.ARB_shadow_ambient = ctx->Extensions.ARB_texture_swizzle = 1;
    ctx->Extensions.EXT_texture_filter_anisotropic = ctx->Extensions.EXT_texture_lod_bias = 1;
    ctx->Extensions.VORN_texture_array = 1;
  }

  // Returns the first component. The buffer starts at -7, which no table expects as a legal value,
  // so a query that writes nothing shows up as -7.
  GLint geti(GLenum pname, GLenum target = GL_TEXTURE_2D) {
    GLint v[4] = {-7, -7, -7, -7};
    _vorn_GetTexParameteriv(target, pname, v);
    return v[0];
  }
  GLfloat getf(GLenum pname, GLenum target = GL_TEXTURE_2D) {
    GLfloat v[4] = {-7, -7, -7, -7};
    _vorn_GetTexParameterfv(target, pname, v);
    return v[0];
  }
  // One element is enough here because level queries yield a single value. A refused query hands
  // back the -7, which the error tests below look for.
  GLint level_param(GLint level, GLenum pname, GLenum target = GL_TEXTURE_2D) {
    GLint v = -7;
    _vorn_GetTexLevelParameteriv(target, level, pname, &v);
    return v;
  }
  void bind_rectangle() {
    GLuint name = 0;
    _vorn_GenTextures(1, &name);
    _vorn_BindTexture(GL_TEXTURE_RECTANGLE, name);
  }
};

// The values differ from the GL defaults, for example GL_NEAREST against a default magnification
// filter of GL_LINEAR. That matters because setting an equal value is a no-op and would leave the
// hook and NewState without a trace.
TEST_F(TexParameters, IntegerParametersAcceptTheirValuesAndReadBack) {
  const struct {
    GLenum pname;
    GLint value;
  } rows[] = {
      {GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST},
      {GL_TEXTURE_MAG_FILTER, GL_NEAREST},
      {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER},
      {GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT},
      {GL_TEXTURE_WRAP_R, GL_CLAMP},
      {GL_TEXTURE_BASE_LEVEL, 3},
      {GL_TEXTURE_MAX_LEVEL, 7},
      {GL_GENERATE_MIPMAP, 1},
      {GL_DEPTH_TEXTURE_MODE_ARB, GL_INTENSITY},
      {GL_TEXTURE_COMPARE_MODE_ARB, GL_COMPARE_R_TO_TEXTURE_ARB},
      {GL_TEXTURE_COMPARE_FUNC_ARB, GL_GREATER},
      {GL_TEXTURE_SWIZZLE_G_EXT, GL_ONE},
  };
  for (const auto &row : rows) {
    hook_calls.clear();
    ctx->NewState = 0;
    expect_error(GL_NO_ERROR, "", [&] { _vorn_TexParameteri(GL_TEXTURE_2D, row.pname, row.value); });
    EXPECT_EQ(geti(row.pname), row.value) << std::hex << row.pname;
    // The enums are far below 2^24, so they pass through a float without rounding and can be
    // compared exactly.
    EXPECT_EQ(getf(row.pname), GLfloat(row.value)) << std::hex << row.pname;
    EXPECT_TRUE(ctx->NewState & _NEW_TEXTURE) << std::hex << row.pname;
    // ASSERT stops the test here if the hook did not run; the lines below would otherwise index an
    // empty vector.
    ASSERT_EQ(hook_calls.size(), 1u) << std::hex << row.pname;
    EXPECT_EQ(hook_calls[0].target, GLenum{GL_TEXTURE_2D});
    EXPECT_EQ(hook_calls[0].pname, row.pname);
    EXPECT_EQ(hook_calls[0].params[0], GLfloat(row.value));
  }
}

// Validation has to finish before the setter flushes, marks state or calls the driver. Note the
// split between the two levels: -1 as base level is GL_INVALID_VALUE, while -1 as max level is
// GL_INVALID_OPERATION.
TEST_F(TexParameters, BadValuesReportTheirErrorAndChangeNothing) {
  const struct {
    GLenum target, pname;
    GLint value;
    GLenum error;
    // The text quotes the refused value, enums in hex and levels in decimal: GL_REPEAT appears as
    // 0x2901, INT_MIN as -2147483648.
    std::string message;
  } rows[] = {
      {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR_MIPMAP_LINEAR, GL_INVALID_ENUM, "glTexParameter(param=0x2703)"},
      {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_REPEAT, GL_INVALID_ENUM, "glTexParameter(param=0x2901)"},
      {GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_LINEAR, GL_INVALID_ENUM, "glTexParameter(param=0x2601)"},
      {GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, -1, GL_INVALID_VALUE, "glTexParameter(param=-1)"},
      {GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, INT_MIN, GL_INVALID_VALUE, "glTexParameter(param=-2147483648)"},
      {GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, -1, GL_INVALID_OPERATION, "glTexParameter(param=-1)"},
      {GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE_ARB, GL_RED, GL_INVALID_ENUM, "glTexParameter(GL_DEPTH_TEXTURE_MODE_ARB)"},
      {GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE_ARB, GL_LEQUAL, GL_INVALID_ENUM,
       "glTexParameter(GL_TEXTURE_COMPARE_MODE_ARB)"},
      {GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC_ARB, GL_ZERO, GL_INVALID_ENUM,
       "glTexParameter(GL_TEXTURE_COMPARE_FUNC_ARB)"},
      {GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A_EXT, 7, GL_INVALID_OPERATION, "glTexParameter(swizzle 0x7)"},
      {GL_TEXTURE_2D, 0x1234, 0, GL_INVALID_ENUM, "glTexParameter(pname=0x1234)"},
      {GL_TEXTURE_2D, GL_TEXTURE_RESIDENT, 0, GL_INVALID_ENUM, "glTexParameter(pname=0x8067)"},
      {0x1234, GL_TEXTURE_MIN_FILTER, GL_LINEAR, GL_INVALID_ENUM, "glTexParameter(target)"},
      {GL_PROXY_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR, GL_INVALID_ENUM, "glTexParameter(target)"},
  };
  for (const auto &row : rows) {
    // The reset comes before the geti call below, so the zero checks at the end of the loop also
    // require that reading a parameter neither flushes nor sets state.
    hook_calls.clear();
    ctx->NewState = 0;
    flushes = 0;
    // Rows with a bad target or an unknown pname skip the getter, which would raise an error of
    // its own. GL_TEXTURE_RESIDENT is readable but cannot be set, so it has no stored value to
    // compare.
    const GLint before = row.pname == 0x1234 || row.target == 0x1234 || row.target == GL_PROXY_TEXTURE_2D ||
                                 row.pname == GL_TEXTURE_RESIDENT
                             ? 0
                             : geti(row.pname);
    expect_error(row.error, row.message, [&] { _vorn_TexParameteri(row.target, row.pname, row.value); });
    // Zero means there is nothing to compare, either because the getter was skipped or because the
    // parameter currently reads 0.
    if (before) {
      EXPECT_EQ(geti(row.pname), before) << row.message;
    }
    EXPECT_EQ(ctx->NewState, 0u) << row.message;
    EXPECT_EQ(flushes, 0) << row.message;
    EXPECT_TRUE(hook_calls.empty()) << row.message;
  }
}

// The pnames and target are legal here; it is the combination with the value that fails. A
// rectangle texture has a single level, so base level 1 and max level 4 are refused although a 2D
// texture takes 3 and 7.
TEST_F(TexParameters, RectangleTexturesRefuseRepeatMipmapsAndLevels) {
  bind_rectangle();
  expect_error(GL_INVALID_ENUM, "glTexParameter(param=0x2901)",
               [] { _vorn_TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_REPEAT); });
  expect_error(GL_INVALID_ENUM, "glTexParameter(param=0x2702)",
               [] { _vorn_TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR); });
  expect_error(GL_INVALID_VALUE, "glTexParameter(param=1)",
               [] { _vorn_TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_BASE_LEVEL, 1); });
  expect_error(GL_INVALID_OPERATION, "glTexParameter(param=4)",
               [] { _vorn_TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAX_LEVEL, 4); });
  // Shows that the wrap pname itself works on this target and that just the repeating mode was the
  // problem.
  expect_error(GL_NO_ERROR, "", [] { _vorn_TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP); });
  EXPECT_EQ(geti(GL_TEXTURE_WRAP_S, GL_TEXTURE_RECTANGLE), GL_CLAMP);
}

// Clearing two flags covers the border and mirrored modes. The two mirror-clamp modes are refused
// because SetUp enables no extension for them.
TEST_F(TexParameters, WrapModesFollowTheirExtensions) {
  ctx->Extensions.ARB_texture_border_clamp = ctx->Extensions.ARB_texture_mirrored_repeat = 0;
  for (GLenum wrap : {GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT, GL_MIRROR_CLAMP_EXT, GL_MIRROR_CLAMP_TO_BORDER_EXT})
    expect_error(
        GL_INVALID_ENUM,
        "glTexParameter(param=0x" +
            [&] {
              // Sixteen bytes hold the eight hex digits a 32-bit enum can need plus the
              // terminator. GL_MIRRORED_REPEAT gives "8370", in lower case like the setter's
              // message.
              char hex[16];
              snprintf(hex, sizeof hex, "%x", wrap);
              return std::string(hex);
            }() +
            ")",
        [&] { _vorn_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(wrap)); });
  // This flag alone is enough for the clamp-to-edge variant, with the border clamp and mirrored
  // repeat flags still off.
  ctx->Extensions.ATI_texture_mirror_once = 1;
  expect_error(GL_NO_ERROR, "",
               [] { _vorn_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRROR_CLAMP_TO_EDGE_EXT); });
  EXPECT_EQ(geti(GL_TEXTURE_WRAP_T), GL_MIRROR_CLAMP_TO_EDGE_EXT);
}

// The first call makes the value known, so the second is certain to be equal. The border colour
// has no such early exit: the same colour sent twice flushes, marks state and reaches the driver
// both times.
TEST_F(TexParameters, EqualValuesAreNoOpsButBorderColourAlwaysMarks) {
  _vorn_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  hook_calls.clear();
  ctx->NewState = 0;
  flushes = 0;
  _vorn_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(flushes, 0);
  EXPECT_TRUE(hook_calls.empty());
  const GLfloat colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (int i = 0; i < 2; i++) {
    // State bits stay set until cleared, so without this the bit left by the first pass would
    // satisfy the check in the second.
    ctx->NewState = 0;
    _vorn_TexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, colour);
    EXPECT_TRUE(ctx->NewState & _NEW_TEXTURE);
  }
  EXPECT_EQ(hook_calls.size(), 2u);
  // The counter was still 0 after the no-op above, so the 2 comes from the two border colour
  // calls.
  EXPECT_EQ(flushes, 2);
}

TEST_F(TexParameters, ChangesMarkTheObjectIncomplete) {
  gl_texture_record *tex = ctx->Texture.Unit[0].CurrentTex[TEXTURE_2D_INDEX];
  // Set by hand so that the change is visible. The max level of 2 must differ from the current
  // one, or the setter could return before touching the flag.
  tex->_Complete = 1;
  _vorn_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 2);
  EXPECT_EQ(tex->_Complete, 0);
}

TEST_F(TexParameters, BorderColourIsStoredUnclampedAndReadClamped) {
  // The first two components lie outside 0 to 1, so the getters have to clamp 2.0 to 1.0 and -1.0
  // to 0.0.
  const GLfloat colour[4] = {2.0f, -1.0f, 0.5f, 1.0f};
  _vorn_TexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, colour);
  GLfloat f[4];
  _vorn_GetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, f);
  EXPECT_EQ(f[0], 1.0f);
  EXPECT_EQ(f[1], 0.0f);
  EXPECT_EQ(f[2], 0.5f);
  EXPECT_EQ(f[3], 1.0f);
  GLint i[4];
  _vorn_GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, i);
  EXPECT_EQ(i[0], INT_MAX);
  EXPECT_EQ(i[1], 0);
  // The integer getter scales 0 to 1 onto 0 to INT_MAX and truncates: 0.5 * 2147483647 is
  // 1073741823.5, which becomes 1073741823.
  EXPECT_EQ(i[2], 1073741823);
  // Integer colours map INT_MAX to 1 and INT_MIN to -1.
  const GLint ints[4] = {INT_MAX, INT_MIN, 0, INT_MAX};
  _vorn_TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, ints);
  _vorn_GetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, f);
  EXPECT_FLOAT_EQ(f[0], 1.0f);
  EXPECT_EQ(f[1], 0.0f);
  // The tolerance leaves room for the classic GL mapping (2c + 1) / (2^32 - 1), under which
  // integer 0 turns into about 2.3e-10 instead of exactly 0.
  EXPECT_NEAR(f[2], 0.0f, 1e-9);
  // The hook sees the colour before clamping: its second component is -1.0 where the getter above
  // returned 0.0. back() is needed because the first colour was recorded too.
  EXPECT_FLOAT_EQ(hook_calls.back().params[0], 1.0f);
  EXPECT_FLOAT_EQ(hook_calls.back().params[1], -1.0f);
}

// The integer form stores the words as they are. Through glTexParameteriv they would be scaled to
// floats, and -5 would come back as 0 after clamping.
TEST_F(TexParameters, IntegerBorderColourKeepsTheBits) {
  const GLint words[4] = {-5, 70000, INT_MIN, 3};
  hook_calls.clear();
  ctx->NewState = 0;
  _vorn_TexParameterIivEXT(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, words);
  EXPECT_TRUE(ctx->NewState & _NEW_TEXTURE);
  // Unlike the float border colour, this path marks the state but does not call the driver hook.
  EXPECT_TRUE(hook_calls.empty());
  GLint back[4] = {};
  _vorn_GetTexParameterIivEXT(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, back);
  for (int c = 0; c < 4; c++)
    EXPECT_EQ(back[c], words[c]);
  GLuint ubits[4] = {};
  _vorn_GetTexParameterIuivEXT(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, ubits);
  // The unsigned getter returns the same 32 bits: -5 in two's complement is 0xFFFFFFFB.
  EXPECT_EQ(ubits[0], 0xFFFFFFFBu);
  // Other pnames go the glTexParameteriv way.
  const GLuint filter[1] = {GL_NEAREST};
  // filter holds one element, so a scalar pname may not make the setter read further; the same
  // goes for the getter writing to mag below.
  _vorn_TexParameterIuivEXT(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  GLint mag = 0;
  _vorn_GetTexParameterIivEXT(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
  EXPECT_EQ(mag, GL_NEAREST);
  GLint untouched[4] = {-7, -7, -7, -7};
  expect_error(GL_INVALID_ENUM, "glGetTexParameter(target)",
               [&] { _vorn_GetTexParameterIivEXT(0x1234, GL_TEXTURE_BORDER_COLOR, untouched); });
  EXPECT_EQ(untouched[0], -7);
}

TEST_F(TexParameters, FloatParametersClampAndStore) {
  // as_int shows two conversions. Priority and the compare fail value are scaled like colours, so
  // 1.0 reads INT_MAX. LOD and anisotropy values are truncated towards zero, -3.5 to -3, and
  // saturate, 1e30 to INT_MAX. Before storing, priority is clamped to 0 to 1 and an anisotropy of
  // 100.0 is cut to 16.0.
  const struct {
    GLenum pname;
    GLfloat value, stored;
    GLint as_int;
  } rows[] = {
      {GL_TEXTURE_PRIORITY, 1.5f, 1.0f, INT_MAX},
      {GL_TEXTURE_PRIORITY, -0.5f, 0.0f, 0},
      {GL_TEXTURE_COMPARE_FAIL_VALUE_ARB, 0.5f, 0.5f, 1073741823},
      {GL_TEXTURE_MIN_LOD, -3.5f, -3.5f, -3},
      {GL_TEXTURE_MAX_LOD, 1e30f, 1e30f, INT_MAX},
      {GL_TEXTURE_LOD_BIAS, 2.25f, 2.25f, 2},
      {GL_TEXTURE_MAX_ANISOTROPY_EXT, 4.0f, 4.0f, 4},
      {GL_TEXTURE_MAX_ANISOTROPY_EXT, 100.0f, 16.0f, 16},
  };
  for (const auto &row : rows) {
    expect_error(GL_NO_ERROR, "", [&] { _vorn_TexParameterf(GL_TEXTURE_2D, row.pname, row.value); });
    EXPECT_EQ(getf(row.pname), row.stored) << std::hex << row.pname;
    EXPECT_EQ(geti(row.pname), row.as_int) << std::hex << row.pname;
  }
  // Too much anisotropy is clamped but less than 1.0 is an error, and the 16.0 from the last table
  // row has to survive it.
  expect_error(GL_INVALID_VALUE, "glTexParameter(param)",
               [] { _vorn_TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 0.5f); });
  EXPECT_EQ(getf(GL_TEXTURE_MAX_ANISOTROPY_EXT), 16.0f);
  // The integer form takes the float pnames as floats.
  _vorn_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, -2);
  EXPECT_EQ(getf(GL_TEXTURE_MIN_LOD), -2.0f);
  // The float form truncates integer pnames.
  _vorn_TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 2.9f);
  EXPECT_EQ(geti(GL_TEXTURE_BASE_LEVEL), 2);
  // Casting -1e20 to int directly would be undefined in C++. The message shows it saturates to
  // INT_MIN first and is then refused as a negative level.
  expect_error(GL_INVALID_VALUE, "glTexParameter(param=-2147483648)",
               [] { _vorn_TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, -1e20f); });
}

// Values sent here are legal, so the missing extension causes each error. Compare mode and depth
// mode have messages of their own, while compare func and swizzle end up in the generic
// unknown-pname message.
TEST_F(TexParameters, ExtensionsGateTheirParameters) {
  ctx->Extensions.ARB_shadow_ambient = ctx->Extensions.EXT_texture_lod_bias = 0;
  ctx->Extensions.ARB_shadow = ctx->Extensions.ARB_texture_swizzle = 0;
  ctx->Extensions.ARB_depth_texture = 0;
  expect_error(GL_INVALID_ENUM, "glTexParameter(pname=GL_TEXTURE_COMPARE_FAIL_VALUE_ARB)",
               [] { _vorn_TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FAIL_VALUE_ARB, 0.5f); });
  // The setter still accepts the LOD bias with its extension off, whereas both getters in the loop
  // below refuse it.
  expect_error(GL_NO_ERROR, "", [] { _vorn_TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, 1.0f); });
  expect_error(GL_INVALID_ENUM, "glTexParameter(GL_TEXTURE_COMPARE_MODE_ARB)",
               [] { _vorn_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE_ARB, GL_NONE); });
  expect_error(GL_INVALID_ENUM, "glTexParameter(pname=0x884d)",
               [] { _vorn_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC_ARB, GL_LEQUAL); });
  expect_error(GL_INVALID_ENUM, "glTexParameter(GL_DEPTH_TEXTURE_MODE_ARB)",
               [] { _vorn_TexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE_ARB, GL_LUMINANCE); });
  expect_error(GL_INVALID_ENUM, "glTexParameter(pname=0x8e42)",
               [] { _vorn_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R_EXT, GL_RED); });
  for (GLenum pname : {GL_TEXTURE_COMPARE_FAIL_VALUE_ARB, GL_TEXTURE_LOD_BIAS, GL_TEXTURE_COMPARE_MODE_ARB,
                       GL_DEPTH_TEXTURE_MODE_ARB, GL_TEXTURE_SWIZZLE_RGBA_EXT}) {
    // The two getters put their own names in the message, so the text is built once for each form.
    char message[64];
    snprintf(message, sizeof message, "glGetTexParameteriv(pname=0x%x)", pname);
    GLint v[4] = {-7, -7, -7, -7};
    expect_error(GL_INVALID_ENUM, message, [&] { _vorn_GetTexParameteriv(GL_TEXTURE_2D, pname, v); });
    EXPECT_EQ(v[0], -7);
    snprintf(message, sizeof message, "glGetTexParameterfv(pname=0x%x)", pname);
    expect_error(GL_INVALID_ENUM, message, [&] { getf(pname); });
  }
}

// Checks ErrorValue directly instead of using expect_error, because whether a given call reports
// depends on how much of the limit earlier tests have used up.
TEST_F(TexParameters, AnisotropyWithoutTheExtensionIsReportedOnlyAFewTimes) {
  ctx->Extensions.EXT_texture_filter_anisotropic = 0;
  int reported = 0;
  for (int i = 0; i < 12; i++) {
    // GL keeps the first error until it is read, so a leftover value would be counted again in
    // later passes.
    ctx->ErrorValue = GL_NO_ERROR;
    ::testing::internal::CaptureStderr();
    _vorn_TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 2.0f);
    ::testing::internal::GetCapturedStderr();
    reported += ctx->ErrorValue == GL_INVALID_ENUM;
  }
  // The counter is process-wide: at most ten, whatever ran before.
  EXPECT_LE(reported, 10);
  EXPECT_LT(reported, 12);
}

TEST_F(TexParameters, SwizzleVectorIsValidatedBeforeAnythingIsStored) {
  const GLint good[4] = {GL_ALPHA, GL_ZERO, GL_ONE, GL_RED};
  _vorn_TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA_EXT, good);
  GLint back[4];
  _vorn_GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA_EXT, back);
  for (int c = 0; c < 4; c++)
    EXPECT_EQ(back[c], good[c]);
  const gl_texture_record *tex = ctx->Texture.Unit[0].CurrentTex[TEXTURE_2D_INDEX];
  // Three bits per component, first component lowest: alpha is 3, zero 4, one 5 and red 0, giving
  // 3 + 32 + 320 + 0 = 355.
  EXPECT_EQ(tex->_PackedSwizzle, 3u | 4u << 3 | 5u << 6 | 0u << 9);
  // The bad entry is third, behind two good ones. A setter that stored while checking would
  // already have replaced GL_ALPHA with GL_RED in the first component.
  const GLint bad[4] = {GL_RED, GL_GREEN, 7, GL_ONE};
  expect_error(GL_INVALID_OPERATION, "glTexParameter(swizzle 0x7)",
               [&] { _vorn_TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA_EXT, bad); });
  _vorn_GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA_EXT, back);
  for (int c = 0; c < 4; c++)
    EXPECT_EQ(back[c], good[c]);
  // The float setters do not know the swizzles.
  expect_error(GL_INVALID_ENUM, "glTexParameter(pname=0x8e42)",
               [] { _vorn_TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R_EXT, GLfloat(GL_RED)); });
}

TEST_F(TexParameters, EntryPointsRefuseBeginEndAndBadUnits) {
  begin_primitive();
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd",
               [] { _vorn_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST); });
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [&] { geti(GL_TEXTURE_MAG_FILTER); });
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [&] { level_param(0, GL_TEXTURE_WIDTH); });
  // Has to happen before the unit checks, as the begin/end error would hide theirs.
  end_primitive();
  // Units count from 0, so the maximum itself is the first index out of range.
  ctx->Texture.CurrentUnit = ctx->Const.MaxCombinedTextureImageUnits;
  expect_error(GL_INVALID_OPERATION, "glTexParameter(current unit)",
               [] { _vorn_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST); });
  expect_error(GL_INVALID_OPERATION, "glGetTexParameter(current unit)", [&] { geti(GL_TEXTURE_MAG_FILTER); });
  expect_error(GL_INVALID_OPERATION, "glGetTexLevelParameteriv(current unit)",
               [&] { level_param(0, GL_TEXTURE_WIDTH); });
  // Puts a valid unit back so that teardown does not run with the bad one.
  ctx->Texture.CurrentUnit = 0;
}

TEST_F(TexParameters, ResidencyAsksTheDriver) {
  EXPECT_EQ(geti(GL_TEXTURE_RESIDENT), 1);
  // A lambda without captures converts to the plain function pointer the driver table holds.
  ctx->Driver.QueryTextureResident = [](gl_context *, gl_texture_record *) -> GLboolean { return GL_FALSE; };
  EXPECT_EQ(geti(GL_TEXTURE_RESIDENT), 0);
}

TEST_F(TexParameters, LevelParametersOfAnImage) {
  // Four bytes for each of 8 x 2 texels, 64 in total.
  const std::vector<GLubyte> texels(4 * 8 * 2, 0);
  // Level 1 is filled while level 0 stays empty, so the getter has to look at the requested level
  // alone and not at whether the texture is complete.
  _vorn_TexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  const struct {
    GLenum pname;
    GLint value;
  } rows[] = {
      {GL_TEXTURE_WIDTH, 8},
      {GL_TEXTURE_HEIGHT, 2},
      {GL_TEXTURE_DEPTH, 1},
      {GL_TEXTURE_BORDER, 0},
      {GL_TEXTURE_INTERNAL_FORMAT, GL_RGBA8},
      {GL_TEXTURE_RED_SIZE, 8},
      {GL_TEXTURE_ALPHA_SIZE, 8},
      {GL_TEXTURE_LUMINANCE_SIZE, 0},
      {GL_TEXTURE_INTENSITY_SIZE, 0},
      {GL_TEXTURE_INDEX_SIZE_EXT, 0},
      {GL_TEXTURE_DEPTH_SIZE_ARB, 0},
      {GL_TEXTURE_COMPRESSED, 0},
  };
  for (const auto &row : rows) {
    expect_error(GL_NO_ERROR, "", [&] { EXPECT_EQ(level_param(1, row.pname), row.value) << std::hex << row.pname; });
    GLfloat f = -7;
    _vorn_GetTexLevelParameterfv(GL_TEXTURE_2D, 1, row.pname, &f);
    EXPECT_EQ(f, GLfloat(row.value)) << std::hex << row.pname;
  }
  // The pname is known, but the image is not compressed, so this is an operation error and the
  // output stays at -7.
  expect_error(GL_INVALID_OPERATION, "glGetTexLevelParameter[if]v(pname)",
               [&] { EXPECT_EQ(level_param(1, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), -7); });
  expect_error(GL_INVALID_ENUM, "glGetTexLevelParameter[if]v(pname)",
               [&] { EXPECT_EQ(level_param(1, GL_TEXTURE_MAG_FILTER), -7); });
  ctx->Extensions.VORNX_texture_float = 0;
  expect_error(GL_INVALID_ENUM, "glGetTexLevelParameter[if]v(pname)", [&] { level_param(1, GL_TEXTURE_RED_TYPE_ARB); });
  ctx->Extensions.VORNX_texture_float = 1;
  // RGBA8 has a red channel in unsigned normalized form and no depth channel, hence GL_NONE for
  // the latter.
  EXPECT_EQ(level_param(1, GL_TEXTURE_RED_TYPE_ARB), GL_UNSIGNED_NORMALIZED);
  EXPECT_EQ(level_param(1, GL_TEXTURE_DEPTH_TYPE_ARB), GL_NONE);
}

TEST_F(TexParameters, LevelParametersWithoutAnImageAndBadLevels) {
  EXPECT_EQ(level_param(0, GL_TEXTURE_WIDTH), 0);
  // The internal format of a missing image reads 1, not 0 like the width.
  EXPECT_EQ(level_param(0, GL_TEXTURE_INTERNAL_FORMAT), 1);
  EXPECT_EQ(level_param(0, GL_TEXTURE_MAG_FILTER), 0);  // no image: no pname check
  // Covers both sides of the range and the extreme integers, so the level must be checked before
  // it is used as an index.
  for (GLint level : {-1, 20, INT_MAX, INT_MIN})
    expect_error(GL_INVALID_VALUE, "glGetTexLevelParameter[if]v",
                 [&] { EXPECT_EQ(level_param(level, GL_TEXTURE_WIDTH), -7); });
  expect_error(GL_INVALID_ENUM, "glGetTexLevelParameter[if]v(target=0x1234)",
               [&] { EXPECT_EQ(level_param(0, GL_TEXTURE_WIDTH, 0x1234), -7); });
  GLfloat f = -7;
  expect_error(GL_INVALID_VALUE, "glGetTexLevelParameter[if]v",
               [&] { _vorn_GetTexLevelParameterfv(GL_TEXTURE_2D, -1, GL_TEXTURE_WIDTH, &f); });
  EXPECT_EQ(f, -7.0f);
}

}  // namespace
