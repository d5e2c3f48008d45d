// Shaders of extreme but valid shapes, compiled, linked and drawn as an
// application does them: deep nesting of indices and fields, very long
// chains of operators, huge declarations. Their compile time must grow
// linearly with their size (each would otherwise run for minutes or not
// end), and they draw the value GL defines on the software path and on the
// hardware path.
#include <array>
#include <functional>
#include <tuple>
#include <string>
#include <vector>

#include "e2e/glsl_window.h"

namespace e2e {
namespace {

constexpr char kPassThrough[] = "void main() { gl_Position = gl_Vertex; }\n";

// z[z[...z[0]...]] with `depth` indexings; z holds (1, 2, 0), so each
// indexing steps round the three: depth d reads d mod 3.
std::string nested_index(int depth) {
  std::string index = "0";
  for (int i = 0; i < depth; i++)
    index = "z[" + index + "]";
  return "uniform int z[3];\nvoid main() { gl_FragColor = vec4(float(" + index + ") / 4.0, 0.5, 0.0, 1.0); }\n";
}

// The innermost field of `depth` nested structures, as a uniform's name.
std::string field_path(int depth) {
  std::string chain = "q";
  for (int i = 0; i < depth; i++)
    chain += ".s";
  return chain + ".f";
}

// q.s.s...s.f through `depth` nested structures.
std::string field_chain(int depth) {
  std::string s = "struct S0 { float f; };\n";
  for (int i = 1; i <= depth; i++)
    s += "struct S" + std::to_string(i) + " { S" + std::to_string(i - 1) + " s; float f; };\n";
  return s + "uniform S" + std::to_string(depth) + " q;\nvoid main() { gl_FragColor = vec4(" + field_path(depth) +
         ", 0.5, 0.0, 1.0); }\n";
}

// One statement: x = first op term op term ... with `links` operators, all
// in one chain down the left operands.
std::string left_chain(const std::string &first, const std::string &op_term, int links) {
  std::string s = first;
  s.reserve(s.size() + op_term.size() * size_t(links));
  for (int i = 0; i < links; i++)
    s += op_term;
  return s;
}

struct ExtremeCase {
  const char *name;
  std::function<std::string()> fs;
  std::function<void(GLuint program)> setup;
  int red;  // of the colour drawn (green 128, blue 0, alpha 255)
};

void set_z(GLuint p) {
  const GLint z[3] = {1, 2, 0};
  glUniform1iv(glGetUniformLocation(p, "z"), 3, z);
}

void set_u(GLuint p) { glUniform1f(glGetUniformLocation(p, "u"), 0.5f); }

const ExtremeCase kCases[] = {
    // 200 mod 3 = 2: red 2 / 4.
    {"IndexNested200Deep", [] { return nested_index(200); }, set_z, 128},
    {"FieldChain200Deep", [] { return field_chain(200); },
     [](GLuint p) { glUniform1f(glGetUniformLocation(p, field_path(200).c_str()), 0.75f); }, 191},
    // 10,000 operators: u * 1.0001 and 4,999 more products of nothing.
    {"FiveThousandProductsInOneSum",
     [] {
       return "uniform float u;\nvoid main() {\n  float x = " + left_chain("u * 1.0001", " + 0.0 * 1.0001", 4999) +
              ";\n  gl_FragColor = vec4(x, 0.5, 0.0, 1.0);\n}\n";
     },
     set_u, 128},
    // Nothing to fold: 2,000 operators of the uniform, alternately added
    // and taken away, end where they started.
    {"TwoThousandTermsOfAUniform",
     [] {
       return "uniform float u;\nvoid main() {\n  float x = " + left_chain("u", " + u - u", 1000) +
              ";\n  gl_FragColor = vec4(x * 1.5, 0.5, 0.0, 1.0);\n}\n";
     },
     set_u, 191},
    // Comparisons and logic: 1,000 links of && and ==, each true.
    {"ThousandConditionsInOneTest",
     [] {
       return "uniform float u;\nvoid main() {\n  bool b = " + left_chain("u > 0.25", " && u < 0.75 == true", 500) +
              ";\n  gl_FragColor = vec4(b ? 0.75 : 0.25, 0.5, 0.0, 1.0);\n}\n";
     },
     set_u, 191},
    // A constant expression of 6,000 operators sizes an array.
    {"ArraySizedByALongConstantSum",
     [] {
       return "uniform float u;\nconst int n = " + left_chain("1", " + 1 - 1", 3000) +
              " + 2;\nvoid main() {\n  float a[n];\n  a[2] = u;\n  gl_FragColor = vec4(a[n - 1] * 1.5, 0.5, 0.0, "
              "1.0);\n}\n";
     },
     set_u, 191},
};

// A window on the path of the parameter's first member.
template <typename Param>
class OnDrawPath : public GlslWindow, public testing::WithParamInterface<Param> {
 protected:
  static const DrawPath &path_of(const DrawPath &p) { return p; }
  template <typename T>
  static const DrawPath &path_of(const T &p) {
    return std::get<0>(p);
  }
  const DrawPath &path() const { return path_of(this->GetParam()); }
  void SetUp() override {
    GlslWindow::SetUp();
    vorn_i915sim_set_3d_execution(!path().software);
    open(path().chip.id, path().software);
  }
  void TearDown() override {
    GlslWindow::TearDown();
    vorn_i915sim_set_3d_execution(0);
  }
  // Draws the window-covering quad; the colour at (x, 16).
  std::array<int, 4> draw_and_probe(int x) {
    vorn_i915sim_clear_batches();
    quad();
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    expect_no_model_problems();
    const std::vector<uint8_t> got = read_rgba();
    const uint8_t *g = &got[(size_t(16) * kSize + size_t(x)) * 4];
    return {g[0], g[1], g[2], g[3]};
  }
};

using ShaderExtremes = OnDrawPath<std::tuple<DrawPath, ExtremeCase>>;

INSTANTIATE_TEST_SUITE_P(ChipsAndPaths, ShaderExtremes,
                         testing::Combine(testing::ValuesIn(kDrawPaths), testing::ValuesIn(kCases)),
                         [](const auto &info) {
                           return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param).name;
                         });

TEST_P(ShaderExtremes, CompileAndDrawTheirValue) {
  const ExtremeCase &c = std::get<1>(GetParam());
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  std::string log;
  const GLuint program = build(kPassThrough, c.fs(), &log);
  EXPECT_EQ(log, "");
  c.setup(program);
  EXPECT_EQ(draw_and_probe(16), (std::array<int, 4>{c.red, 128, 0, 255}));
  glUseProgram(0);
  glDeleteProgram(program);
}

// A uniform array far past what a stage can hold, read with a variable
// index in either stage, is refused by the link at once (its lowering would
// cost in proportion to the array); one within the limits draws.
using UniformLimits = OnDrawPath<DrawPath>;

INSTANTIATE_TEST_SUITE_P(ChipsAndPaths, UniformLimits, testing::ValuesIn(kDrawPaths),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(UniformLimits, ArraysPastTheLimitsAreRefusedAtOnce) {
  const std::string vs_reads =
      "uniform vec4 u[100000];\nvarying vec4 c;\n"
      "void main() { gl_Position = gl_Vertex; c = u[int(gl_Vertex.x + 1.0)]; }\n";
  const std::string fs_colour = "varying vec4 c;\nvoid main() { gl_FragColor = c; }\n";
  const std::string fs_reads = "uniform vec4 u[100000];\nvoid main() { gl_FragColor = u[int(gl_FragCoord.x)]; }\n";
  for (const auto &[vs, fs] : {std::pair{vs_reads, fs_colour}, std::pair{std::string(kPassThrough), fs_reads}}) {
    std::string log;
    const GLuint program = build(vs, fs, &log);
    EXPECT_NE(log.find("needs more than 2048 registers"), std::string::npos) << log;
    GLint linked = 1;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_FALSE);
    glGetError();  // the build's glUseProgram of the unlinked program
    glDeleteProgram(program);
  }
  std::string log;
  const GLuint program = build(
      kPassThrough, "uniform vec4 u[1000];\nvoid main() { gl_FragColor = u[int(gl_FragCoord.x) + 900]; }\n", &log);
  EXPECT_EQ(log, "");
  const std::vector<float> colours(4 * 32, 0.75f);
  glUniform4fv(glGetUniformLocation(program, "u[900]"), 32, colours.data());
  EXPECT_EQ(draw_and_probe(20), (std::array<int, 4>{191, 191, 191, 191}));
  glUseProgram(0);
  glDeleteProgram(program);
}

}  // namespace
}  // namespace e2e
