// The compile entry of the GLSL fragment backend: GLSL programs linked
// through the real compiler, compiled at dispatch width 8 into the WM
// compile record and run on the EU executor; programs without a GLSL
// fragment shader are declined untouched.
#include <cmath>
#include <cstring>

#include "fs_run_fixture.h"

namespace fs_gen_test {
namespace {

using fs_run_test::kPixels;
using fs_run_test::pixel_x;
using FsCompileTest = fs_run_test::FsRunTest;

TEST_P(FsCompileTest, GlslShadersCompileAtWidth8AndRun) {
  gl_shader_program *prog = link(kVertexShader,
                                 "void main() {\n"
                                 "  float x = gl_FragCoord.x;\n"
                                 "  gl_FragColor = vec4(x * 0.5, sqrt(x), x > 11.0 ? 1.0 : 0.25, 0.75);\n"
                                 "}\n");
  ASSERT_TRUE(prog->LinkStatus);
  c = prepare(prog);
  // Starting from 16 makes the later check for 8 meaningful: the width can only read 8 there if it
  // was changed after this point.
  c->compile_width = 16;
  ASSERT_TRUE(brw_fs_compile(brw, c));
  EXPECT_EQ(c->compile_width, 8u);
  // The compiled code must use registers beyond those holding the payload, yet stay within 128 in
  // total.
  EXPECT_GT(c->prog_data.grf_count, c->payload_grf_count);
  EXPECT_LE(c->prog_data.grf_count, 128u);
  const auto colours = run_compiled();
  // The loop below indexes one colour per pixel, so a wrong count has to end the test here.
  ASSERT_EQ(colours.size(), kPixels);
  for (unsigned p = 0; p < kPixels; p++) {
    // gl_FragCoord is sampled at pixel centres, hence the half. Column 10 gives 10.5 and takes the
    // 0.25 branch, column 11 gives 11.5 and takes 1.0; no centre falls exactly on the 11.0
    // threshold.
    const float x = pixel_x(p) + 0.5f;
    EXPECT_FLOAT_EQ(colours[p][0], x * 0.5f) << p;
    // The square root gets an absolute tolerance, while the other channels must agree to within a
    // few units in the last place.
    EXPECT_NEAR(colours[p][1], std::sqrt(x), 1e-5f) << p;
    EXPECT_FLOAT_EQ(colours[p][2], x > 11.0f ? 1.0f : 0.25f) << p;
    EXPECT_FLOAT_EQ(colours[p][3], 0.75f) << p;
  }
}

TEST_P(FsCompileTest, LoopsAndDiscardCompile) {
  gl_shader_program *prog = link(kVertexShader,
                                 "void main() {\n"
                                 "  float s = 0.0;\n"
                                 "  for (int i = 0; i < 4; i++) s += gl_FragCoord.x;\n"
                                 "  if (gl_FragCoord.x > 12.0) discard;\n"
                                 "  gl_FragColor = vec4(s, 1.0, 0.0, 1.0);\n"
                                 "}\n");
  ASSERT_TRUE(prog->LinkStatus);
  c = prepare(prog);
  ASSERT_TRUE(brw_fs_compile(brw, c));
  uint16_t header_mask = 0;
  const auto colours = run_compiled(&header_mask);
  ASSERT_EQ(colours.size(), kPixels);
  for (unsigned p = 0; p < kPixels; p++) {
    // Column 11 has its centre at 11.5 and survives; column 12, at 12.5, is the first one
    // discarded.
    const bool killed = pixel_x(p) + 0.5f > 12.0f;
    // The shift binds tighter than the mask, so this reads bit p of the header mask. A clear bit
    // means the pixel was killed.
    EXPECT_EQ((header_mask >> p & 1) == 0, killed) << p;
    // Checked for discarded pixels too: the loop runs before the discard, and the colour is still
    // expected in their channels. Four additions at column 10 give 4 * 10.5 = 42.
    EXPECT_FLOAT_EQ(colours[p][0], 4.0f * (pixel_x(p) + 0.5f)) << p;
  }
}

// Shaders of every kind the backend translates compile without falling
// back.
TEST_P(FsCompileTest, ATableOfShadersCompiles) {
  static const char *const kShaders[] = {
      "varying vec4 v; void main() { gl_FragColor = v * 0.5 + vec4(0.25); }",
      "uniform vec4 u; uniform float k; varying vec4 v; void main() { gl_FragColor = u * k + v; }",
      "uniform sampler2D s; varying vec4 v; void main() { gl_FragColor = texture2D(s, v.xy); }",
      "uniform sampler2D s; varying vec4 v; void main() { gl_FragColor = texture2D(s, v.xy, 1.5) * v.z; }",
      "varying vec3 d; void main() { vec3 n = normalize(d); gl_FragColor = vec4(n, pow(abs(n.x), 2.5)); }",
      "varying vec4 v; void main() { gl_FragColor = vec4(sin(v.x), cos(v.y), exp2(v.z), log2(abs(v.w) + 1.0)); }",
      "varying vec4 v; void main() { gl_FragColor = vec4(dFdx(v.x), dFdy(v.y), fract(v.z), floor(v.w)); }",
      "varying vec4 v; void main() { vec4 c = vec4(0.0); for (int i = 0; i < 3; i++) { if (v.x > float(i)) c += v; "
      "else break; } gl_FragColor = c; }",
      "varying vec4 v; void main() { if (v.x < 0.5) discard; gl_FragColor = gl_FrontFacing ? v : -v; }",
      "varying vec4 v; void main() { gl_FragData[0] = v; gl_FragDepth = v.z; }",
  };
  // These shaders are compiled but not run. A failed compile is recorded and the loop moves on,
  // whereas a failed link ends the test because the steps after it need a linked program.
  for (const char *fragment : kShaders) {
    SCOPED_TRACE(fragment);
    gl_shader_program *prog = link(kVertexShader, fragment);
    ASSERT_TRUE(prog->LinkStatus);
    c = prepare(prog);
    EXPECT_TRUE(brw_fs_compile(brw, c));
    EXPECT_EQ(c->compile_width, 8u);
  }
}

TEST_P(FsCompileTest, ProgramsWithoutAGlslFragmentShaderAreDeclined) {
  brw_wm_compile_state *record = brw_wm_get_compile(brw);
  ASSERT_NE(record, nullptr);
  ctx->Shader.CurrentFragmentProgram = nullptr;
  // A marker value: finding 16 again after the call shows that declining left the width alone.
  record->compile_width = 16;
  EXPECT_FALSE(brw_fs_compile(brw, record));
  EXPECT_EQ(record->compile_width, 16u);

  // A vertex shader only.
  const GLuint name = _vorn_HashFindUnusedKeys(ctx->Shared->ShaderObjects, 1);
  gl_shader_program *prog = ctx->Driver.NewProgramObject(ctx, name);
  _vorn_HashInsert(ctx->Shared->ShaderObjects, name, prog);
  programs.push_back(prog);
  attach_shaders(ctx, prog, {compile(GL_VERTEX_SHADER, kVertexShader)});
  _vorn_link_glsl_program(ctx, prog);
  // Linking must succeed without a fragment stage, so that the refusal below comes from the
  // missing shader and not from a broken program.
  ASSERT_TRUE(prog->LinkStatus) << (prog->InfoLog ? prog->InfoLog : "");
  ctx->Shader.CurrentFragmentProgram = prog;
  // The record is reused with its width still 16 from the first half, so the same marker covers
  // this case.
  EXPECT_FALSE(brw_fs_compile(brw, record));
  EXPECT_EQ(record->compile_width, 16u);
}

INSTANTIATE_TEST_SUITE_P(Chips, FsCompileTest, ::testing::ValuesIn(brw_test::kBrwChips), brw_test::brw_chip_name);

}  // namespace
}  // namespace fs_gen_test
