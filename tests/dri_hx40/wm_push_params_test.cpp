// The push constants of a fragment program drawn through the GL entry points
// on every chip: a program found again in the state cache uploads the
// current values of its parameters after a compile under another key has
// grown (and moved) the program's parameter list.
#include "dri_intel/loaded_fixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "brw_fixture.h"
#include "dri/hx40/brw_wm.h"
#include "program/prog_parameter.h"
#include "program/program.h"

namespace brw_test {
namespace {

// A texture fetch scaled by a constant, biased by a local parameter and
// offset by the fog colour: constants, a local and a state parameter.
constexpr char kProgram[] =
    "!!ARBfp1.0\n"
    "PARAM scale = {0.25, 0.5, 0.75, 1.5};\n"
    "PARAM bias = program.local[0];\n"
    "PARAM fog = state.fog.color;\n"
    "TEMP t;\n"
    "TEX t, fragment.texcoord[0], texture[0], 2D;\n"
    "MAD t, t, scale, bias;\n"
    "ADD result.color, t, fog;\n"
    "END\n";

// Distinct values, so that a slot's source can be told by its value.
constexpr float kBias[2][4] = {{3, 5, 7, 9}, {11, 13, 17, 19}};
constexpr float kFog[2][4] = {{0.125f, 0.375f, 0.625f, 0.875f}, {0.0625f, 0.1875f, 0.3125f, 0.4375f}};

class WmPushParams : public e2e::WindowTest, public ::testing::WithParamInterface<brw_chip> {
 protected:
  void SetUp() override {
    e2e::DriverTest::SetUp();
    open_window(GetParam().id, {{e2e::kDoubleBuffer, 1}}, 8, 8);
    glGenTextures(2, textures);
    // Unit 0 samples an RGBA texture (key A) or a YCbCr one (key B), whose
    // conversion adds two constants to the program's parameter list.
    const uint32_t rgba[4] = {0xff102030, 0xff405060, 0xff708090, 0xffa0b0c0};
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_BGRA, GL_UNSIGNED_BYTE, rgba);
    const uint16_t ycbcr[4] = {0x8010, 0x80f0, 0x4080, 0xc080};
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_YCBCR_VORN, 2, 2, 0, GL_YCBCR_VORN, GL_UNSIGNED_SHORT_8_8_VORN, ycbcr);
    for (GLuint t : textures) {
      glBindTexture(GL_TEXTURE_2D, t);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glEnable(GL_TEXTURE_2D);

    glGenProgramsARB(1, &program);
    glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, program);
    glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(sizeof kProgram - 1), kProgram);
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    set_values(0);
    glVertexPointer(3, GL_FLOAT, 0, kPositions);
    glEnableClientState(GL_VERTEX_ARRAY);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  void TearDown() override {
    if (context_) {
      glDeleteProgramsARB(1, &program);
      glDeleteTextures(2, textures);
    }
    e2e::WindowTest::TearDown();
  }

  brw_context_record *brw() { return static_cast<brw_context_record *>(context_->handle()->driverPrivate); }
  const prog_param_list *parameters() { return brw()->intel.ctx.FragmentProgram._Current->Parameters; }

  static void set_values(int set) {
    glProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, 0, kBias[set]);
    glFogfv(GL_FOG_COLOR, kFog[set]);
  }

  // Draws a triangle sampling texture `t` and returns the fragment push
  // constants the draw uploaded: the fragment rows of the CURBE on
  // generations 4 and 5, the WM push-constant buffer on generation 6.
  std::vector<float> draw(int t) {
    glBindTexture(GL_TEXTURE_2D, textures[t]);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    brw_context_record *b = brw();
    EXPECT_FALSE(b->intel.Fallback) << "the hardware draws";
    const brw_wm_program_data *data = b->wm_prog_data;
    EXPECT_NE(data, nullptr);
    if (!data)
      return {};
    std::vector<float> values(data->push_param_count);
    if (GetParam().gen < 6) {
      EXPECT_GE(b->curbe.fp_rows * 16, values.size());
      values = curbe_floats(b->curbe.fp_base, data->push_param_count);
    } else {
      EXPECT_NE(b->wm_push_constant_bo, nullptr);
      if (b->wm_push_constant_bo) {
        EXPECT_EQ(drm_intel_bo_get_subdata(b->wm_push_constant_bo, b->wm_push_constant_offset, values.size() * 4,
                                           values.data()),
                  0);
      }
    }
    return values;
  }

  // `count` floats of the current CURBE contents from row `row` on
  // (generations 4 and 5).
  std::vector<float> curbe_floats(uint32_t row, uint32_t count) {
    brw_context_record *b = brw();
    std::vector<float> values(count);
    EXPECT_NE(b->curbe_bo, nullptr);
    EXPECT_LE(row * 16 + count, b->curbe.total_rows * 16);
    if (b->curbe_bo && row * 16 + count <= b->curbe.total_rows * 16)
      std::memcpy(values.data(), static_cast<const uint8_t *>(b->curbe_bo->virt) + b->curbe_offset + row * 64,
                  count * 4);
    return values;
  }

  // Adds entries to the current fragment program's parameter list until its
  // values move, as a compile under another key (or in another context)
  // would.
  void move_parameter_list() {
    prog_param_list *list = brw()->intel.ctx.FragmentProgram._Current->Parameters;
    ASSERT_NE(list, nullptr);
    const float(*before)[4] = list->ParameterValues;
    const float filler[4] = {0, 0, 0, 0};
    for (uint32_t spare = list->Capacity - list->NumParameters + 1; spare && list->ParameterValues == before; spare--)
      ASSERT_GE(_vorn_add_parameter(list, PROGRAM_CONST, nullptr, 4, GL_FLOAT_VEC4, filler, nullptr, 0), 0);
    ASSERT_NE(list->ParameterValues, before);
  }

  GLuint textures[2] = {};
  GLuint program = 0;
  static constexpr float kPositions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
};
INSTANTIATE_TEST_SUITE_P(Chips, WmPushParams, ::testing::ValuesIn(kBrwChips), brw_chip_name);

bool contains(const std::vector<float> &values, float v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

// Each slot of `uploaded` holding a value of the first set holds it in the
// second: the slot reads the same parameter component after the change.
std::vector<float> with_second_values(std::vector<float> values) {
  for (float &v : values)
    for (unsigned k = 0; k < 4; k++) {
      if (v == kBias[0][k])
        v = kBias[1][k];
      else if (v == kFog[0][k])
        v = kFog[1][k];
    }
  return values;
}

TEST_P(WmPushParams, CachedProgramReadsTheMovedParameterList) {
  // Key A: the constants, the local and the state parameter are pushed.
  const std::vector<float> first = draw(0);
  for (unsigned k = 0; k < 4; k++) {
    EXPECT_TRUE(contains(first, kBias[0][k])) << k;
    EXPECT_TRUE(contains(first, kFog[0][k])) << k;
  }

  // Key B compiles the program again; its YCbCr constants outgrow the
  // parameter list, which moves.
  const float(*before)[4] = parameters()->ParameterValues;
  const uint32_t entries = parameters()->NumParameters;
  const std::vector<float> ycbcr = draw(1);
  ASSERT_GT(parameters()->NumParameters, entries);
  ASSERT_NE(parameters()->ParameterValues, before) << "the list must move for the test to show anything";
  EXPECT_TRUE(contains(ycbcr, 1.164f)) << "the conversion's constants are pushed";
  EXPECT_TRUE(contains(ycbcr, kBias[0][0]));

  // New values, then key A again from the state cache: it uploads them.
  set_values(1);
  EXPECT_EQ(draw(0), with_second_values(first));
  // Key B again, with no value changed: its own layout, not key A's.
  const std::vector<float> ycbcr_again = draw(1);
  EXPECT_EQ(ycbcr_again, with_second_values(ycbcr));
  EXPECT_EQ(draw(0), with_second_values(first));
}

// The vertex program's constants fill the vertex rows of the CURBE on
// generations 4 and 5, each at the slot its compile gave it.
TEST_P(WmPushParams, VertexProgramConstantsFillTheirCurbeRows) {
  if (GetParam().gen >= 6)
    GTEST_SKIP() << "generation 6 pushes them in the VS constant buffer";
  constexpr char kVertexProgram[] =
      "!!ARBvp1.0\n"
      "PARAM scale = program.local[0];\n"
      "PARAM offset = {0.5, 0.25, 0.125, 0.0625};\n"
      "MAD result.position, vertex.position, scale, offset;\n"
      "MOV result.texcoord[0], vertex.position;\n"
      "END\n";
  GLuint vp = 0;
  glGenProgramsARB(1, &vp);
  glBindProgramARB(GL_VERTEX_PROGRAM_ARB, vp);
  glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(sizeof kVertexProgram - 1),
                     kVertexProgram);
  glEnable(GL_VERTEX_PROGRAM_ARB);
  const float scales[2][4] = {{2, 4, 6, 8}, {10, 12, 14, 16}};
  const float offset[4] = {0.5f, 0.25f, 0.125f, 0.0625f};
  for (const auto &scale : scales) {
    glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 0, scale);
    draw(0);
    const brw_context_record *b = brw();
    ASSERT_GT(b->curbe.vp_rows, 0u);
    const std::vector<float> rows = curbe_floats(b->curbe.vp_base, b->curbe.vp_rows * 16);
    bool found_scale = false, found_offset = false;
    for (size_t v = 0; v + 4 <= rows.size(); v += 4) {
      found_scale |= std::equal(scale, scale + 4, rows.begin() + long(v));
      found_offset |= std::equal(offset, offset + 4, rows.begin() + long(v));
    }
    EXPECT_TRUE(found_scale) << scale[0];
    EXPECT_TRUE(found_offset);
  }
  glDisable(GL_VERTEX_PROGRAM_ARB);
  glDeleteProgramsARB(1, &vp);
}

// A user clip plane's new value reaches the CURBE's plane rows though the
// enabled planes, and so the layout, stay the same (generations 4 and 5).
TEST_P(WmPushParams, ClipPlaneValuesFollowGlClipPlane) {
  if (GetParam().gen >= 6)
    GTEST_SKIP() << "generation 6 has no CURBE";
  glEnable(GL_CLIP_PLANE0);
  // Identity matrices: the clip-space plane is the plane given.
  const double planes[2][4] = {{1, 0, 0, 0.5}, {0, 1, 0, 0.25}};
  for (const auto &plane : planes) {
    glClipPlane(GL_CLIP_PLANE0, plane);
    draw(0);
    const brw_context_record *b = brw();
    ASSERT_GT(b->curbe.plane_rows, 0u);
    // Six fixed planes come first; user plane 0 is the seventh vec4.
    const std::vector<float> rows = curbe_floats(b->curbe.plane_base, 7 * 4);
    for (unsigned k = 0; k < 4; k++)
      EXPECT_FLOAT_EQ(rows[6 * 4 + k], float(plane[k])) << plane[0] << " " << k;
  }
  glDisable(GL_CLIP_PLANE0);
}

// Push constants follow a parameter list that moved while this context's
// WM program atom had no reason to run (a compile of the shared program in
// another context, played here by adding entries directly); only a value
// changes before the next draw.
TEST_P(WmPushParams, UploadsFollowAListMovedBehindTheProgramAtom) {
  const std::vector<float> first = draw(0);
  move_parameter_list();
  set_values(1);
  EXPECT_EQ(draw(0), with_second_values(first));
}

// A GLSL program whose uniforms overflow the push constants reads the rest
// as pull constants, which follow a moved parameter list as the push
// constants do. Another compile adding to the list (as the fix-ups of the
// fragment-program compiler do) is played here by adding entries directly.
TEST_P(WmPushParams, PullConstantsFollowTheMovedParameterList) {
  std::string source = "uniform vec4 u[33];\nvoid main() {\n  gl_FragColor = u[0]";
  for (int i = 1; i < 33; i++)
    source += " + u[" + std::to_string(i) + "]";
  source += ";\n}\n";
  const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
  const char *text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  const GLuint glsl = glCreateProgram();
  glAttachShader(glsl, shader);
  glLinkProgram(glsl);
  GLint linked = 0;
  glGetProgramiv(glsl, GL_LINK_STATUS, &linked);
  ASSERT_TRUE(linked);
  glUseProgram(glsl);
  const GLint location = glGetUniformLocation(glsl, "u");
  auto set_uniforms = [&](float base) {
    std::vector<float> values(132);
    for (size_t i = 0; i < values.size(); i++)
      values[i] = base + float(i);
    glUniform4fv(location, 33, values.data());
  };
  auto pulled = [&] {
    const brw_context_record *b = brw();
    EXPECT_NE(b->wm_prog_data, nullptr);
    const uint32_t count = b->wm_prog_data ? b->wm_prog_data->pull_param_count : 0;
    std::vector<float> values(count);
    EXPECT_NE(b->wm_constant_bo, nullptr);
    if (b->wm_constant_bo && count) {
      EXPECT_EQ(drm_intel_bo_get_subdata(b->wm_constant_bo, 0, count * 4, values.data()), 0);
    }
    return values;
  };

  set_uniforms(0);
  draw(0);
  std::vector<float> first = pulled();
  ASSERT_FALSE(first.empty()) << "uniforms past the push constants are pulled";
  glShadeModel(GL_FLAT);
  draw(0);

  move_parameter_list();

  // New values, then the smooth-shaded program again from the state cache.
  set_uniforms(1000);
  glShadeModel(GL_SMOOTH);
  draw(0);
  for (float &v : first)
    v += 1000;
  EXPECT_EQ(pulled(), first);

  glUseProgram(0);
  glDeleteProgram(glsl);
  glDeleteShader(shader);
}

}  // namespace
}  // namespace brw_test
