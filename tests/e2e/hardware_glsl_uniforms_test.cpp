// GLSL programs that read uniforms the way large shaders do, drawn on the
// hardware path with the simulated device's 3D model and in software:
// arrays and matrices indexed by a value known only when the shader runs
// (so the vertex shader reads them from its constant buffer), fragment
// uniforms past what the push constants hold, every built-in matrix in
// both stages, indices outside their arrays and large temporary arrays.
//
// The window is drawn as vertical strips, one quad each: strip s carries
// texture coordinate 0 = s + 0.5 on all its vertices, and texture
// coordinate 1 = s + 0.5 on its even vertices and s + strips + 0.5 on its
// odd ones, so that the two vertices of a vertex thread index an array
// differently. Each strip's colour is worked out here from what GL
// defines, and both paths must draw it.
#include <algorithm>
#include <cctype>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e/glsl_window.h"
#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using Colour = std::array<float, 4>;

struct UniformCase {
  const char *name;
  std::string vs;  // empty: the position and texture coordinate 0 pass through
  std::string fs;  // empty: the varying colour c
  std::function<void(GLuint program)> setup;
  std::function<std::vector<Colour>()> strips;  // each strip's colour, left to right
  // Called before strip s; each strip is then a draw of its own.
  std::function<void(GLuint program, int s)> before_strip = nullptr;
};

std::ostream &operator<<(std::ostream &os, const UniformCase &c) { return os << c.name; }

constexpr char kPassVs[] = "void main() { gl_Position = gl_Vertex; gl_TexCoord[0] = gl_MultiTexCoord0; }\n";
constexpr char kColourFs[] = "varying vec4 c; void main() { gl_FragColor = c; }\n";

// A vertex shader whose body writes the varying c; `s` is the strip, `v`
// the vertex's own index (s, or s + strips on odd vertices). Texture
// coordinate 0 passes through.
std::string vs_colour(const std::string &decls, const std::string &body) {
  return "varying vec4 c;\n" + decls +
         "void main() {\n  gl_Position = gl_Vertex;\n  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
         "  int s = int(gl_MultiTexCoord0.x);\n"
         "  int v = int(gl_MultiTexCoord1.x);\n" +
         body + "}\n";
}

// A fragment shader whose colour may read the strip `s`.
std::string fs_colour(const std::string &decls, const std::string &body) {
  return decls + "void main() {\n  int s = int(gl_TexCoord[0].x);\n" + body + "}\n";
}

GLint location(GLuint program, const char *name) {
  const GLint at = glGetUniformLocation(program, name);
  EXPECT_GE(at, 0) << name;
  return at;
}

// Values n / 15 (exact in 8 bits), in an order that tells neighbours
// apart.
float value(int i) { return float((i * 7 + 3) % 16) / 15.0f; }

// `count` values of the sequence, repeating after `period` (0: never).
std::vector<float> pattern(int count, int period = 0) {
  std::vector<float> out(static_cast<size_t>(count));
  for (int i = 0; i < count; i++)
    out[size_t(i)] = value(period ? i % period : i);
  return out;
}

// Strip s's colour: four consecutive values of the sequence from first(s).
std::function<std::vector<Colour>()> runs(int strips, std::function<int(int)> first) {
  return [=] {
    std::vector<Colour> out;
    for (int s = 0; s < strips; s++)
      out.push_back({value(first(s)), value(first(s) + 1), value(first(s) + 2), value(first(s) + 3)});
    return out;
  };
}

class HardwareGlslUniforms : public ModelWindowTest, public testing::WithParamInterface<std::tuple<Chip, UniformCase>> {
 protected:
  // The case on a fresh window of the path: every pixel of a strip holds
  // the strip's colour.
  path_compare::Image draw(Path path) {
    SCOPED_TRACE(path == Path::software ? "software path" : "hardware path");
    const UniformCase &c = std::get<1>(GetParam());
    {
      ScopedEnv no_rast("no_rast", path == Path::software ? "true" : "false");
      testing::internal::CaptureStderr();
      open_model_window(std::get<0>(GetParam()).id);
      testing::internal::GetCapturedStderr();
    }
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // A valid program draws without a word, on whichever path.
    testing::internal::CaptureStderr();
    std::string log;
    const GLuint program = GlslWindow::build(c.vs.empty() ? kPassVs : c.vs, c.fs.empty() ? kColourFs : c.fs, &log);
    EXPECT_EQ(log, "");
    if (c.setup)
      c.setup(program);
    const std::vector<Colour> want = c.strips();
    const int strips = int(want.size());
    glBegin(GL_QUADS);
    for (int s = 0; s < strips; s++) {
      if (c.before_strip) {
        glEnd();
        c.before_strip(program, s);
        glBegin(GL_QUADS);
      }
      const float x0 = -1 + 2.0f * float(s) / float(strips), x1 = -1 + 2.0f * float(s + 1) / float(strips);
      const float at[4][2] = {{x0, -1}, {x1, -1}, {x1, 1}, {x0, 1}};
      for (int i = 0; i < 4; i++) {
        glMultiTexCoord1f(GL_TEXTURE0, float(s) + 0.5f);
        glMultiTexCoord1f(GL_TEXTURE1, float(s + (i % 2) * strips) + 0.5f);
        glVertex2f(at[i][0], at[i][1]);
      }
    }
    glEnd();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const path_compare::Image drawn = image(DRI_BUFFER_BACK_LEFT, kSize, kSize);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    int wrong = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        // Pixel centres on a strip's edge may go either way.
        const float centre = (float(x) + 0.5f) * float(strips) / float(kSize);
        if (std::fabs(centre - std::round(centre)) < 0.01f)
          continue;
        const Colour &w = want[size_t(std::min(int(centre), strips - 1))];
        const uint8_t *p = drawn.pixel(x, y);  // B, G, R, A
        const int have[4] = {p[2], p[1], p[0], p[3]};
        bool near = true;
        for (int k = 0; k < 4; k++)
          near = near && std::abs(have[k] - int(std::lround(255.0f * std::clamp(w[size_t(k)], 0.0f, 1.0f)))) <= 2;
        if (!near && wrong++ < 4)
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << have[0] << " " << have[1] << " " << have[2] << " "
                        << have[3] << ", not " << w[0] << " " << w[1] << " " << w[2] << " " << w[3];
      }
    glUseProgram(0);
    glDeleteProgram(program);
    WindowTest::TearDown();
    return drawn;
  }

  void draws_its_colours() {
    expect_paths_agree(
        std::get<0>(GetParam()), [&](Path path) { return draw(path); }, {}, std::get<1>(GetParam()).name);
  }
};

std::string case_name(const testing::TestParamInfo<std::tuple<Chip, UniformCase>> &info) {
  return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param).family;
}

// ---------------------------------------------------------------------------
// Uniform arrays and matrices read by an index known when the shader runs.
// ---------------------------------------------------------------------------

const UniformCase kIndexedCases[] = {
    // m[v] and m[v + 4] hold the same values, so both vertices of a thread
    // read their strip's colour through indices of their own.
    {"VertexMatrixArray",
     vs_colour("uniform mat2 m[8]; uniform int k;\n", "  c = vec4(m[v][k], m[v][1 - k]);\n"),
     {},
     [](GLuint p) {
       glUniformMatrix2fv(location(p, "m"), 8, GL_FALSE, pattern(32, 16).data());
       glUniform1i(location(p, "k"), 0);
     },
     runs(4, [](int s) { return 4 * s; })},
    {"VertexMatrixArraySecondColumnFirst",
     vs_colour("uniform mat2 m[8]; uniform int k;\n", "  c = vec4(m[v][k], m[v][1 - k]);\n"),
     {},
     [](GLuint p) {
       glUniformMatrix2fv(location(p, "m"), 8, GL_FALSE, pattern(32, 16).data());
       glUniform1i(location(p, "k"), 1);
     },
     [] {
       std::vector<Colour> out;
       for (int s = 0; s < 4; s++)
         out.push_back({value(4 * s + 2), value(4 * s + 3), value(4 * s), value(4 * s + 1)});
       return out;
     }},
    {"VertexFloatArray",
     vs_colour("uniform float f[32];\n", "  c = vec4(f[4 * v], f[4 * v + 1], f[4 * v + 2], f[4 * v + 3]);\n"),
     {},
     [](GLuint p) { glUniform1fv(location(p, "f"), 32, pattern(32, 16).data()); },
     runs(4, [](int s) { return 4 * s; })},
    {"VertexMatrixArrayTimesVector",
     vs_colour("uniform mat4 m[8];\n", "  c = m[v] * vec4(0.0, 1.0, 0.0, 0.0);\n"),
     {},
     [](GLuint p) { glUniformMatrix4fv(location(p, "m"), 8, GL_FALSE, pattern(128, 64).data()); },
     runs(4, [](int s) { return 16 * s + 4; })},
    // More vectors than the push constants hold, read by constant and by
    // computed indices.
    {"VertexArrayPastThePushConstants",
     vs_colour("uniform vec4 big[300];\n", "  c = big[37 * v + 19] + big[250] + big[299];\n"),
     {},
     [](GLuint p) {
       std::vector<float> v(1200, 0.0f);
       for (int s = 0; s < 8; s++)
         for (int k = 0; k < 4; k++)
           v[size_t(4 * (37 * s + 19) + k)] = value(4 * (s % 4) + k);
       // Two that cancel.
       for (int k = 0; k < 4; k++) {
         v[size_t(4 * 250 + k)] = 0.125f * float(k + 1);
         v[size_t(4 * 299 + k)] = -0.125f * float(k + 1);
       }
       glUniform4fv(location(p, "big"), 300, v.data());
     },
     runs(4, [](int s) { return 4 * s; })},
    {"VertexLoopOverArray",
     vs_colour("uniform vec4 a[16]; uniform int n;\n",
               "  c = vec4(0.0);\n  for (int j = 0; j < n; j++) c += a[j + 4 * s];\n"),
     {},
     [](GLuint p) {
       std::vector<float> v(64, 0.0f);
       for (int s = 0; s < 4; s++)
         for (int k = 0; k < 4; k++)
           v[size_t(16 * s + 4 * (k % 2) + k)] = value(4 * s + k);
       glUniform4fv(location(p, "a"), 16, v.data());
       glUniform1i(location(p, "n"), 2);
     },
     runs(4, [](int s) { return 4 * s; })},
    {"VertexStructureArray",
     vs_colour("struct S { vec2 a; float b; mat2 m; };\nuniform S t[8];\n",
               "  c = vec4(t[v].a, t[v].b, t[v].m[1].y);\n"),
     {},
     [](GLuint p) {
       for (int i = 0; i < 8; i++) {
         const int s = i % 4;
         const std::string e = "t[" + std::to_string(i) + "].";
         glUniform2f(location(p, (e + "a").c_str()), value(4 * s), value(4 * s + 1));
         glUniform1f(location(p, (e + "b").c_str()), value(4 * s + 2));
         const float m[4] = {0.9f, 0.9f, 0.9f, value(4 * s + 3)};
         glUniformMatrix2fv(location(p, (e + "m").c_str()), 1, GL_FALSE, m);
       }
     },
     runs(4, [](int s) { return 4 * s; })},
    {"VertexMat3Array",
     vs_colour("uniform mat3 m[4];\n", "  c = vec4(m[s][1], m[3 - s][2].z);\n"),
     {},
     [](GLuint p) {
       std::vector<float> v(36, 0.0f);
       for (int s = 0; s < 4; s++) {
         for (int k = 0; k < 3; k++)
           v[size_t(9 * s + 3 + k)] = value(4 * s + k);
         v[size_t(9 * (3 - s) + 8)] = value(4 * s + 3);
       }
       glUniformMatrix3fv(location(p, "m"), 4, GL_FALSE, v.data());
     },
     runs(4, [](int s) { return 4 * s; })},
    {"VertexTwoArraysInOneExpression",
     vs_colour("uniform vec4 a[8]; uniform vec4 b[4];\n", "  c = a[v] * b[3 - s] + a[7 - v] * 0.5;\n"),
     {},
     [](GLuint p) {
       // a[v] for v < 4 (even vertices) and a[v] = a[v - 4] otherwise;
       // a[7 - v] zero but where it repeats a[v].
       std::vector<float> a(32, 0.0f), b(16, 1.0f);
       for (int s = 0; s < 4; s++)
         for (int k = 0; k < 4; k++) {
           a[size_t(4 * s + k)] = a[size_t(4 * (s + 4) + k)] = value(4 * s + k);
           b[size_t(4 * (3 - s) + k)] = 0.5f;
         }
       glUniform4fv(location(p, "a"), 8, a.data());
       glUniform4fv(location(p, "b"), 4, b.data());
     },
     [] {
       std::vector<Colour> out;
       for (int s = 0; s < 4; s++) {
         Colour c{};
         for (int k = 0; k < 4; k++)
           c[size_t(k)] = value(4 * s + k) * 0.5f + value(4 * (3 - s) + k) * 0.5f;
         out.push_back(c);
       }
       return out;
     }},
    {"VertexIntegerAndBooleanArrays",
     vs_colour("uniform int k[8]; uniform bool on[4];\n",
               "  c = vec4(float(k[v]) / 15.0, on[s] ? 1.0 : 0.0, float(k[7 - s]) / 15.0, 1.0);\n"),
     {},
     [](GLuint p) {
       const GLint k[8] = {3, 7, 11, 15, 3, 7, 11, 15};
       const GLint on[4] = {1, 0, 0, 1};
       glUniform1iv(location(p, "k"), 8, k);
       glUniform1iv(location(p, "on"), 4, on);
     },
     [] {
       const float k[8] = {3, 7, 11, 15, 3, 7, 11, 15};
       std::vector<Colour> out;
       for (int s = 0; s < 4; s++)
         out.push_back({k[s] / 15.0f, s == 0 || s == 3 ? 1.0f : 0.0f, k[7 - s] / 15.0f, 1.0f});
       return out;
     }},
    // A hundred and twenty vectors read by constant indices: more than
    // the push constants hold, the rest read from the constant buffer.
    {"VertexManyConstantIndices",
     [] {
       std::string sum = "  c = vec4(0.0);\n";
       for (int i = 0; i < 120; i++)
         sum += "  c += u[" + std::to_string(i) + "];\n";
       return vs_colour("uniform vec4 u[120];\n", sum + "  if (s > 1) c = c.wzyx;\n");
     }(),
     {},
     [](GLuint p) {
       std::vector<float> v(480, 0.0f);
       for (int i = 0; i < 120; i++)
         v[size_t(4 * i + i % 4)] = 1.0f / 120.0f * float(i % 4 + 1);
       glUniform4fv(location(p, "u"), 120, v.data());
     },
     [] {
       // Channel k sums 30 values of (k + 1) / 120.
       const Colour c{0.25f, 0.5f, 0.75f, 1.0f}, r{1.0f, 0.75f, 0.5f, 0.25f};
       return std::vector<Colour>{c, c, r, r};
     }},
    {"FragmentArrayPastThePushConstants",
     {},
     fs_colour("uniform vec4 big[40];\n", "  gl_FragColor = big[36 + s] + big[2];\n"),
     [](GLuint p) {
       std::vector<float> v(160, 0.0f);
       for (int i = 0; i < 16; i++)
         v[size_t(4 * 36 + i)] = value(i);
       glUniform4fv(location(p, "big"), 40, v.data());
     },
     runs(4, [](int s) { return 4 * s; })},
    {"FragmentFloatsPastThePushConstants",
     {},
     fs_colour("uniform float f[160];\n", "  gl_FragColor = vec4(f[130 + s], f[140 + s], f[150 + s], f[159]);\n"),
     [](GLuint p) {
       std::vector<float> v(160, 0.0f);
       for (int s = 0; s < 4; s++) {
         v[size_t(130 + s)] = value(3 * s);
         v[size_t(140 + s)] = value(3 * s + 1);
         v[size_t(150 + s)] = value(3 * s + 2);
       }
       v[159] = 1.0f;
       glUniform1fv(location(p, "f"), 160, v.data());
     },
     [] {
       std::vector<Colour> out;
       for (int s = 0; s < 4; s++)
         out.push_back({value(3 * s), value(3 * s + 1), value(3 * s + 2), 1.0f});
       return out;
     }},
    // Many more uniforms than the push constants hold, as single floats.
    {"FragmentThousandFloats",
     {},
     fs_colour("uniform float f[1000];\n", "  gl_FragColor = vec4(f[200 + s], f[600 + s], f[996 + s], f[7]);\n"),
     [](GLuint p) {
       std::vector<float> v(1000, 0.0f);
       for (int s = 0; s < 4; s++) {
         v[size_t(200 + s)] = value(3 * s);
         v[size_t(600 + s)] = value(3 * s + 1);
         v[size_t(996 + s)] = value(3 * s + 2);
       }
       v[7] = 1.0f;
       glUniform1fv(location(p, "f"), 1000, v.data());
     },
     [] {
       std::vector<Colour> out;
       for (int s = 0; s < 4; s++)
         out.push_back({value(3 * s), value(3 * s + 1), value(3 * s + 2), 1.0f});
       return out;
     }},
    // Every draw of one batch reads the constant buffers as they were
    // when it was drawn.
    {"EachDrawSeesItsOwnPulledConstants", vs_colour("uniform vec4 a[8]; uniform int k;\n", "  c = a[k + v - s];\n"),
     fs_colour("varying vec4 c; uniform float f[200];\n", "  gl_FragColor = c + vec4(0.0, 0.0, 0.0, f[180 + s]);\n"),
     [](GLuint p) { glUniform1i(location(p, "k"), 3); },
     [] {
       std::vector<Colour> out;
       for (int s = 0; s < 4; s++)
         out.push_back({value(4 * s), value(4 * s + 1), value(4 * s + 2), 0.25f * float(s + 1)});
       return out;
     },
     [](GLuint p, int s) {
       // a[3] and a[7] (odd vertices) hold the strip's colour but alpha;
       // f[180 + s] its alpha, the other floats nothing.
       std::vector<float> a(32, 0.0f);
       for (int k = 0; k < 3; k++)
         a[size_t(4 * 3 + k)] = a[size_t(4 * 7 + k)] = value(4 * s + k);
       glUniform4fv(location(p, "a"), 8, a.data());
       std::vector<float> f(200, 0.0f);
       f[size_t(180 + s)] = 0.25f * float(s + 1);
       glUniform1fv(location(p, "f"), 200, f.data());
     }},
    {"FragmentIntegersAndBooleansPastThePushConstants",
     {},
     fs_colour("uniform vec4 pad[32]; uniform int k[8]; uniform bool on[4];\n",
               "  gl_FragColor = vec4(float(k[s]) / 15.0, on[s] ? 1.0 : 0.0, float(k[7 - s]) / 15.0, 1.0) + pad[5];\n"),
     [](GLuint p) {
       const GLint k[8] = {3, 7, 11, 15, -1, 1, 5, 9};
       const GLint on[4] = {1, 0, 0, 1};
       glUniform1iv(location(p, "k"), 8, k);
       glUniform1iv(location(p, "on"), 4, on);
       const std::vector<float> zero(128, 0.0f);
       glUniform4fv(location(p, "pad"), 32, zero.data());
     },
     [] {
       const float k[8] = {3, 7, 11, 15, -1, 1, 5, 9};
       std::vector<Colour> out;
       for (int s = 0; s < 4; s++)
         out.push_back({k[s] / 15.0f, s == 0 || s == 3 ? 1.0f : 0.0f, k[7 - s] / 15.0f, 1.0f});
       return out;
     }},
    {"FragmentMatrixArrayPastThePushConstants",
     {},
     fs_colour("uniform mat4 m[12];\n", "  gl_FragColor = m[11][s] + m[0][s];\n"),
     [](GLuint p) {
       std::vector<float> v(192, 0.0f);
       for (int i = 0; i < 16; i++)
         v[size_t(16 * 11 + i)] = value(i);
       glUniformMatrix4fv(location(p, "m"), 12, GL_FALSE, v.data());
     },
     runs(4, [](int s) { return 4 * s; })},
};

class Indexed : public HardwareGlslUniforms {};

TEST_P(Indexed, DrawsItsColours) { draws_its_colours(); }

INSTANTIATE_TEST_SUITE_P(Uniforms, Indexed,
                         testing::Combine(testing::ValuesIn(kModelChips), testing::ValuesIn(kIndexedCases)), case_name);

// ---------------------------------------------------------------------------
// Built-in matrices: the vertex shader passes column s of the matrix on
// (the lower half of the window shows it), the fragment shader reads the
// same column itself (the upper half); each strip shows one column,
// mapped into colours as 0.5 + 0.25 x.
// ---------------------------------------------------------------------------

using Matrix = std::array<double, 16>;  // column major, as GL loads it

// Rows as written, stored column major.
Matrix rows(const std::array<std::array<double, 4>, 4> &r) {
  Matrix m{};
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      m[size_t(4 * j + i)] = r[size_t(i)][size_t(j)];
  return m;
}

Matrix multiply(const Matrix &a, const Matrix &b) {
  Matrix m{};
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      for (int k = 0; k < 4; k++)
        m[size_t(4 * j + i)] += a[size_t(4 * k + i)] * b[size_t(4 * j + k)];
  return m;
}

Matrix transpose(const Matrix &a) {
  Matrix m{};
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      m[size_t(4 * j + i)] = a[size_t(4 * i + j)];
  return m;
}

// The inverse of the leading n x n block (the rest of an n = 3 result is
// the identity's), by Gauss-Jordan elimination with pivoting.
Matrix inverse(const Matrix &a, int n = 4) {
  double w[4][8] = {};
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++)
      w[i][j] = a[size_t(4 * j + i)];
    w[i][4 + i] = 1;
  }
  for (int c = 0; c < n; c++) {
    int pivot = c;
    for (int r = c + 1; r < n; r++)
      if (std::fabs(w[r][c]) > std::fabs(w[pivot][c]))
        pivot = r;
    std::swap(w[c], w[pivot]);
    const double d = w[c][c];
    for (double &x : w[c])
      x /= d;
    for (int r = 0; r < n; r++)
      if (r != c) {
        const double f = w[r][c];
        for (int k = 0; k < 8; k++)
          w[r][k] -= f * w[c][k];
      }
  }
  Matrix m = rows({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      m[size_t(4 * j + i)] = w[i][4 + j];
  return m;
}

// An affine modelview, a projective projection and the texture matrix of
// unit 1, none of them symmetric.
const Matrix kModelView =
    rows({{{0.8, -0.3, 0.2, 0.1}, {0.25, 0.9, -0.15, -0.2}, {-0.1, 0.2, 1.1, 0.3}, {0, 0, 0, 1}}});
const Matrix kProjection =
    rows({{{1.2, 0.1, -0.2, 0.05}, {0.0, 0.9, 0.3, -0.1}, {0.1, -0.2, 0.7, 0.2}, {0.05, 0.1, -0.3, 1.0}}});
const Matrix kTexture =
    rows({{{0.6, 0.2, 0.0, 0.3}, {-0.2, 0.7, 0.1, 0.0}, {0.1, 0.0, 0.9, -0.25}, {0.0, 0.15, 0.0, 1.1}}});

void load_matrices() {
  const auto load = [](GLenum mode, const Matrix &m) {
    float f[16];
    for (int i = 0; i < 16; i++)
      f[i] = float(m[size_t(i)]);
    glMatrixMode(mode);
    glLoadMatrixf(f);
  };
  load(GL_MODELVIEW, kModelView);
  load(GL_PROJECTION, kProjection);
  glActiveTexture(GL_TEXTURE1);
  load(GL_TEXTURE, kTexture);
  glActiveTexture(GL_TEXTURE0);
  glMatrixMode(GL_MODELVIEW);
}

// A case reading `value` (a vec4 expression of the strip s) in both
// stages: the vertex shader passes it on to the lower half of the window,
// the fragment shader computes it again for the upper half.
UniformCase both_stages(const char *name, const std::string &value, std::function<void(GLuint)> setup,
                        std::function<std::vector<Colour>()> strips) {
  const std::string decls = "varying vec4 c; uniform int unit;\n";
  return {name,
          decls +
              "void main() {\n  gl_Position = gl_Vertex;\n  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
              "  int s = int(gl_MultiTexCoord0.x);\n  c = " +
              value + ";\n}\n",
          decls + "void main() {\n  int s = int(gl_TexCoord[0].x);\n  gl_FragColor = gl_FragCoord.y < 16.0 ? c : " +
              value + ";\n}\n",
          std::move(setup), std::move(strips)};
}

struct BuiltinMatrix {
  std::string name;  // of the GLSL uniform, indexed as written
  Matrix value;
  int columns;  // 3: a mat3, the upper-left block
};

const std::vector<BuiltinMatrix> &builtin_matrices() {
  static const std::vector<BuiltinMatrix> matrices = [] {
    std::vector<BuiltinMatrix> out;
    const std::pair<std::string, Matrix> bases[] = {{"gl_ModelViewMatrix", kModelView},
                                                    {"gl_ProjectionMatrix", kProjection},
                                                    {"gl_ModelViewProjectionMatrix", multiply(kProjection, kModelView)},
                                                    {"gl_TextureMatrix", kTexture}};
    for (const auto &[base, m] : bases) {
      // The texture matrices of unit 1, by a uniform's index and by a
      // constant one.
      const std::vector<std::string> indices =
          base == "gl_TextureMatrix" ? std::vector<std::string>{"[unit]", "[1]"} : std::vector<std::string>{""};
      for (const std::string &index : indices) {
        out.push_back({base + index, m, 4});
        out.push_back({base + "Inverse" + index, inverse(m), 4});
        out.push_back({base + "Transpose" + index, transpose(m), 4});
        out.push_back({base + "InverseTranspose" + index, transpose(inverse(m)), 4});
      }
    }
    out.push_back({"gl_NormalMatrix", transpose(inverse(kModelView, 3)), 3});
    return out;
  }();
  return matrices;
}

void load_state(GLuint p) {
  load_matrices();
  if (const GLint unit = glGetUniformLocation(p, "unit"); unit >= 0)
    glUniform1i(unit, 1);
}

// Column s of the matrix, as 0.5 + 0.25 x (a mat3's fourth channel 1).
UniformCase builtin_case(const BuiltinMatrix &b) {
  const std::string column = b.columns == 4 ? b.name + "[s]" : "vec4(" + b.name + "[s], 2.0)";
  const Matrix m = b.value;
  const int columns = b.columns;
  return both_stages(b.name.c_str(), "0.5 + 0.25 * " + column, load_state, [m, columns] {
    std::vector<Colour> out;
    for (int s = 0; s < columns; s++) {
      Colour col{};
      for (int r = 0; r < 4; r++)
        col[size_t(r)] = r < columns ? float(0.5 + 0.25 * m[size_t(4 * s + r)]) : 1.0f;
      out.push_back(col);
    }
    return out;
  });
}

std::vector<UniformCase> builtin_cases() {
  std::vector<UniformCase> out;
  for (const BuiltinMatrix &b : builtin_matrices())
    out.push_back(builtin_case(b));
  // The members of a built-in structure each where its declaration puts
  // it: the spot parameters of light 1.
  out.push_back(both_stages(
      "gl_LightSource",
      "vec4(gl_LightSource[1].spotExponent / 64.0, gl_LightSource[1].spotCutoff / 90.0,\n"
      "       gl_LightSource[1].spotCosCutoff, gl_LightSource[1].constantAttenuation / 4.0)",
      [](GLuint p) {
        glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 16.0f);
        glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 60.0f);
        glLightf(GL_LIGHT1, GL_CONSTANT_ATTENUATION, 2.0f);
        (void)p;
      },
      [] {
        return std::vector<Colour>(4, Colour{0.25f, 60.0f / 90.0f, 0.5f, 0.5f});
      }));
  return out;
}

class BuiltinUniforms : public HardwareGlslUniforms {};

TEST_P(BuiltinUniforms, DrawTheirValues) { draws_its_colours(); }

std::string builtin_name(const testing::TestParamInfo<std::tuple<Chip, UniformCase>> &info) {
  std::string name = std::get<1>(info.param).name;
  std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
  return name + "_" + std::get<0>(info.param).family;
}

INSTANTIATE_TEST_SUITE_P(Uniforms, BuiltinUniforms,
                         testing::Combine(testing::ValuesIn(kModelChips), testing::ValuesIn(builtin_cases())),
                         builtin_name);

// ---------------------------------------------------------------------------
// Indices outside their arrays: GL leaves the value read undefined and
// where a write lands among the array's elements, but nothing else may
// change and the draw goes on. `far` is -20 or 40; the colour never
// depends on what the reads give.
// ---------------------------------------------------------------------------

std::string outside_vs() {
  return vs_colour("varying vec4 gl_TexCoord[8];\nuniform vec4 a[4]; uniform mat4 m; uniform int far;\n",
                   "  float t[6];\n"
                   "  for (int j = 0; j < 6; j++) t[j] = 0.1 * float(j);\n"
                   "  vec4 keep = vec4(0.25, 0.5, 0.75, 1.0);\n"
                   "  t[far] = 9.0;\n"
                   "  gl_TexCoord[far] = vec4(9.0);\n"
                   "  gl_TexCoord[far + v] = vec4(8.0);\n"
                   "  float r = t[far + 1] + a[far].x + a[50 * v - 20].y + gl_TexCoord[far - v].z + m[far].w;\n"
                   "  c = vec4(t[2] * 1.25, keep.y, t[3] + 0.45, keep.w);\n"
                   "  if (r == 12345.0) c = vec4(1.0, 0.0, 0.0, 1.0);\n");
}

std::string outside_fs() {
  return fs_colour("varying vec4 gl_TexCoord[8];\nuniform vec4 a[4]; uniform mat4 m; uniform int far;\n",
                   "  float t[6];\n"
                   "  for (int j = 0; j < 6; j++) t[j] = 0.1 * float(j);\n"
                   "  t[far] = 9.0;\n"
                   "  t[far + s] = 8.0;\n"
                   "  float r = t[far + 1] + a[far].x + a[far - s].y + gl_TexCoord[far].z + m[far].w;\n"
                   "  gl_FragColor = vec4(t[2] * 1.25, 0.5, t[3] + 0.45, 1.0);\n"
                   "  if (r == 12345.0) gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);\n");
}

void outside_setup(GLuint p, int far) {
  const float a[16] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  glUniform4fv(location(p, "a"), 4, a);
  glUniformMatrix4fv(location(p, "m"), 1, GL_FALSE, a);
  glUniform1i(location(p, "far"), far);
}

const Colour kOutsideColour = {0.25f, 0.5f, 0.75f, 1.0f};

const UniformCase kOutsideCases[] = {
    {"VertexBelow",
     outside_vs(),
     {},
     [](GLuint p) { outside_setup(p, -20); },
     [] { return std::vector<Colour>(4, kOutsideColour); }},
    {"VertexAbove",
     outside_vs(),
     {},
     [](GLuint p) { outside_setup(p, 40); },
     [] { return std::vector<Colour>(4, kOutsideColour); }},
    {"FragmentBelow",
     {},
     outside_fs(),
     [](GLuint p) { outside_setup(p, -20); },
     [] { return std::vector<Colour>(4, kOutsideColour); }},
    {"FragmentAbove",
     {},
     outside_fs(),
     [](GLuint p) { outside_setup(p, 40); },
     [] { return std::vector<Colour>(4, kOutsideColour); }},
};

class Outside : public HardwareGlslUniforms {};

TEST_P(Outside, DrawsItsColours) { draws_its_colours(); }

INSTANTIATE_TEST_SUITE_P(Indices, Outside,
                         testing::Combine(testing::ValuesIn(kModelChips), testing::ValuesIn(kOutsideCases)), case_name);

// Temporary arrays indexed by a variable keep a register each: one the
// stage can hold draws (through software where the VS's registers cannot
// hold it), one larger than the stage's temporaries fails its link with a
// message.
const UniformCase kLargeArrayCases[] = {
    {"VertexArrayOfTwoHundred",
     vs_colour("uniform int n, pick;\n",
               "  float array[200];\n"
               "  for (int j = 0; j < n; j++) array[j] = float(j);\n"
               "  c = vec4(array[pick] / 198.0, array[n - 1] / 199.0, array[s] / 3.0, 1.0);\n"),
     {},
     [](GLuint p) {
       glUniform1i(location(p, "n"), 200);
       glUniform1i(location(p, "pick"), 99);
     },
     [] {
       std::vector<Colour> out;
       for (int s = 0; s < 4; s++)
         out.push_back({0.5f, 1.0f, float(s) / 3.0f, 1.0f});
       return out;
     }},
    // Each vertex of a thread writes and reads elements of its own.
    {"VertexVec4ArrayOfTwoHundred",
     vs_colour("uniform int n;\n",
               "  vec4 a[200];\n"
               "  for (int j = 0; j < n; j++) a[j] = vec4(float(j) / 199.0, 0.5, mod(float(j), 4.0) / 3.0, 1.0);\n"
               "  a[v + 100] = vec4(0.25, float(s) / 3.0, 0.75, 1.0);\n"
               "  c = vec4(a[v + 100].xyz, a[199].x) * vec4(1.0, 1.0, 1.0, 0.5) + vec4(0.0, 0.0, 0.0, 0.5);\n"),
     {},
     [](GLuint p) { glUniform1i(location(p, "n"), 200); },
     [] {
       std::vector<Colour> out;
       for (int s = 0; s < 4; s++)
         out.push_back({0.25f, float(s) / 3.0f, 0.75f, 1.0f});
       return out;
     }},
};

class LargeArrays : public HardwareGlslUniforms {};

TEST_P(LargeArrays, DrawsItsColours) { draws_its_colours(); }

INSTANTIATE_TEST_SUITE_P(Temporaries, LargeArrays,
                         testing::Combine(testing::ValuesIn(kModelChips), testing::ValuesIn(kLargeArrayCases)),
                         case_name);

// Larger arrays than a vertex program's temporaries: the link fails with
// a message, and the program draws nothing.
class LargeArrayLink : public ModelChipTest {};

TEST_P(LargeArrayLink, FailsWithAMessage) {
  const struct {
    const char *declaration, *element, *read;
  } arrays[] = {{"int array[512]", "j", "float(array[pick])"},
                {"vec4 array[300]", "vec4(float(j))", "array[pick].x"},
                {"mat4 array[70]", "mat4(float(j))", "array[pick][1].y"}};
  for (const auto &a : arrays) {
    SCOPED_TRACE(a.declaration);
    const std::string vs =
        vs_colour("uniform int n, pick;\n", std::string("  ") + a.declaration +
                                                ";\n  for (int j = 0; j < n; j++) array[j] = " + a.element +
                                                ";\n  c = vec4(" + a.read + ");\n");
    std::string log;
    const GLuint program = GlslWindow::build(vs, kColourFs, &log);
    GLint linked = 1;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_FALSE);
    EXPECT_NE(log.find("vertex shader needs"), std::string::npos) << log;
    // Using it is refused.
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
    glDeleteProgram(program);
  }
  window_quad();
  glFinish();
  expect_no_model_problems();
}

INSTANTIATE_TEST_SUITE_P(Temporaries, LargeArrayLink, testing::ValuesIn(kModelChips),
                         [](const auto &info) { return std::string(info.param.family); });

}  // namespace
}  // namespace e2e
