// A sweep of small GLSL 1.10 / 1.20 programs, each drawn on the software
// path ("no_rast") and on the hardware path with the simulated device's
// 3D model on every chip family. Each case computes a vec4 from fixed
// uniforms (or built-in state, attributes, textures) once in the vertex
// shader, passed on as a varying, and once in the fragment shader; each
// program draws one 4 x 4 cell of a window, whose pixels are checked
// against the value GL defines (computed here) and the two paths' images
// against each other.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e/glsl_window.h"
#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

struct V4 {
  // w starts at 1, like the alpha of the r that each case begins with, so a value filled in for
  // three channels only (scene and back_scene of the built-in state test) still expects alpha 1.
  // Code that accumulates a sum has to start from an explicit V4{0, 0, 0, 0}, or its fourth
  // channel comes out 1 too large.
  float x = 0, y = 0, z = 0, w = 1;
  // Indices 0 to 2 pick x, y and z, and any other index gives w, so an index out of range is not
  // noticed here. Loops over the channels must stop at 4 themselves.
  float &operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
  float operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
};

// Gives 1 for true and 0 for false, the same conversion GLSL makes when a vec4 is constructed from
// a bvec4. The cases pass plain 0 and 1, so a row of expected booleans reads like the colour
// shown.
V4 b4(bool x, bool y, bool z, bool w) { return {float(x), float(y), float(z), float(w)}; }

using F3 = std::array<float, 3>;
// These helpers restate the GLSL built-ins in plain C++ so that an expected value does not come
// from the shader compiler under test. They work in float, and the small differences to a shader's
// own rounding are absorbed by each case's tolerance.
float dot3(const F3 &a, const F3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
F3 scale3(const F3 &a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
F3 sub3(const F3 &a, const F3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// Divides by the length without a test for zero, so the vector must not be all zeros; the cases
// pass vectors with at least one component that is not 0.
F3 normalize3(const F3 &a) { return scale3(a, 1.0f / std::sqrt(dot3(a, a))); }
F3 cross3(const F3 &a, const F3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Computes i - 2 * dot(n, i) * n, which is a mirror image only for an n of length 1. Callers
// normalise n first, as GLSL asks of reflect's own argument.
F3 reflect3(const F3 &i, const F3 &n) { return sub3(i, scale3(n, 2 * dot3(n, i))); }
// Both i and n must have length 1. k is the squared cosine of the refracted angle; for i =
// normalize(1, 0, -0.2), n = (0, 0, 1) and eta = 1.5 it is 1 - 2.25 * 0.9615 = -1.16, so there is
// no refracted ray and GLSL defines the result as the zero vector. The early return also keeps a
// negative number out of the square root.
F3 refract3(const F3 &i, const F3 &n, float eta) {
  const float k = 1 - eta * eta * (1 - dot3(n, i) * dot3(n, i));
  if (k < 0)
    return {0, 0, 0};
  return sub3(scale3(i, eta), scale3(n, eta * dot3(n, i) + std::sqrt(k)));
}
V4 v3(const F3 &a, float w = 1) { return {a[0], a[1], a[2], w}; }

// Built on floor, not on truncation, so a negative input still gives a result from 0 up to 1:
// fract(-1.5) is -1.5 - (-2) = 0.5, as GLSL defines it.
float fract(float x) { return x - std::floor(x); }
// GLSL's mod rounds the quotient down, so the result takes the sign of y, unlike std::fmod, which
// follows x. mod(-1.5, 2) is -1.5 - 2 * (-1) = 0.5 and mod(0.75, -0.5) is 0.75 + 0.5 * (-2) =
// -0.25. A y of 0 divides by zero and is not handled.
float mod(float x, float y) { return x - y * std::floor(x / y); }
float clampf(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
float mixf(float x, float y, float a) { return x * (1 - a) + y * a; }
// The Hermite curve of smoothstep: t is clamped first, so an x outside the edges gives exactly 0
// or 1. For edges 0 and 1 and x = 0.25 the result is 0.0625 * 2.5 = 0.15625. The edges must
// differ, since their difference is the divisor.
float smooth(float e0, float e1, float x) {
  const float t = clampf((x - e0) / (e1 - e0), 0, 1);
  return t * t * (3 - 2 * t);
}
float radians(float d) { return d * 3.14159265f / 180.0f; }

// ---------------------------------------------------------------------------
// The fixed inputs every case may read: GLSL declarations and their values
// ---------------------------------------------------------------------------

constexpr float fa = 0.25f, fb = 0.5f, fc = 0.75f, fd = -1.5f, fe = 2.0f;
// The C++ constants carry the same names as the uniforms they are loaded into, so an expected
// value can be written much like the shader expression. Many cases still spell the numbers out,
// such as 0.3f and -0.6f for va2, so changing a value here also means changing those expectations.
constexpr float va2[2] = {0.3f, -0.6f};
constexpr F3 va3 = {0.2f, -0.4f, 0.6f}, vb3 = {-0.5f, 0.25f, 0.75f};
constexpr float va4[4] = {0.1f, 0.2f, 0.3f, 0.4f}, vb4[4] = {-0.7f, 0.35f, 1.25f, -2.5f};
// The cases build their array indices from these: ic is 2, ic - 1 is 1, ia - 6 is 1, ia - 7 is 0
// and ia - 4 is 3. As uniforms they are unknown when the shader is compiled, so the index stays a
// true run-time index. Other values would push such indices out of range.
constexpr int ia = 7, ib = -3, ic = 2;
constexpr int ia2[2] = {3, -5}, ia3[3] = {1, 2, 3}, ia4[4] = {4, -8, 12, -16};
// The values are all above 0.1, which nested_ifs relies on to make each of its conditions true,
// and they average 0.5, which the long loop case expects as its result.
constexpr float fa3[3] = {0.125f, 0.5f, 0.875f};
constexpr float va4s[3][4] = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 0.8f}, {0.9f, 0.15f, 0.25f, 0.35f}};
// Matrices column by column, as GL loads them.
constexpr float m2[4] = {0.5f, -1.0f, 2.0f, 0.25f};
// Written one column per group of three, so m3[1] in GLSL is (0.5, 2, -1) and the element of
// column c and row r sits at index c * 3 + r.
constexpr float m3[9] = {1.0f, -0.5f, 0.25f, 0.5f, 2.0f, -1.0f, -0.25f, 0.75f, 1.5f};
// Element i is (i + 1) / 16 with the odd indices negative, so the sixteen values all differ and
// stay within -1 to 1. A swapped row, column or sign therefore changes the colour shown.
constexpr float m4[16] = {0.0625f, -0.125f, 0.1875f, -0.25f, 0.3125f, -0.375f, 0.4375f, -0.5f,
                          0.5625f, -0.625f, 0.6875f, -0.75f, 0.8125f, -0.875f, 0.9375f, -1.0f};
// Column-major element (column c, row r) of a matrix of `rows` rows.
constexpr float at(const float *m, int rows, int c, int r) { return m[c * rows + r]; }
// The six non-square matrices: columns x rows, elements 0.1 * (index + 1)
// alternating in sign.
float nonsquare(int index) { return 0.1f * float(index + 1) * (index % 2 ? -1.0f : 1.0f); }

// Element (array element a, column c, row r) of the matrix arrays the
// variable-index cases read.
float indexed_value(int a, int c, int r) { return float(a * 16 + c * 4 + r + 1) / 64.0f; }

// Put in front of each test shader by header(), whether or not the shader uses the names. Adding a
// uniform here also needs a matching call in set_inputs, or the uniform stays at 0, the value GL
// gives after linking.
const char kInputs[] =
    "uniform float fa, fb, fc, fd, fe;\n"
    "uniform vec2 va2; uniform vec3 va3, vb3; uniform vec4 va4, vb4;\n"
    "uniform int ia, ib, ic;\n"
    "uniform ivec2 ia2; uniform ivec3 ia3; uniform ivec4 ia4;\n"
    "uniform bool bt, bf; uniform bvec2 bb2; uniform bvec3 bb3; uniform bvec4 bb4;\n"
    "uniform mat2 m2; uniform mat3 m3; uniform mat4 m4;\n"
    "uniform float fa3[3]; uniform vec4 va4s[3];\n";
const char kInputs120[] =
    "uniform mat2x3 m23; uniform mat3x2 m32; uniform mat2x4 m24; uniform mat4x2 m42;\n"
    "uniform mat3x4 m34; uniform mat4x3 m43;\n";

// Sets every fixed input the program has (a missing one is skipped).
void set_inputs(GLuint p) {
  // A uniform that the linker dropped or that was never declared has location -1, and GL ignores
  // glUniform calls on that location without an error. That is why none of the lookups below is
  // checked. The glUniform calls act on the program in use, so p must be current; build() leaves
  // it so.
  auto at_name = [p](const char *name) { return glGetUniformLocation(p, name); };
  glUniform1f(at_name("fa"), fa);
  glUniform1f(at_name("fb"), fb);
  glUniform1f(at_name("fc"), fc);
  glUniform1f(at_name("fd"), fd);
  glUniform1f(at_name("fe"), fe);
  glUniform2fv(at_name("va2"), 1, va2);
  glUniform3fv(at_name("va3"), 1, va3.data());
  glUniform3fv(at_name("vb3"), 1, vb3.data());
  glUniform4fv(at_name("va4"), 1, va4);
  glUniform4fv(at_name("vb4"), 1, vb4);
  glUniform1i(at_name("ia"), ia);
  glUniform1i(at_name("ib"), ib);
  glUniform1i(at_name("ic"), ic);
  glUniform2iv(at_name("ia2"), 1, ia2);
  glUniform3iv(at_name("ia3"), 1, ia3);
  glUniform4iv(at_name("ia4"), 1, ia4);
  // Booleans have no upload call of their own in GL: the integer calls set them, with 0 as false
  // and anything else as true. The cases rely on bb2 = (true, false), bb3 = (false, true, true)
  // and bb4 = (true, false, true, false).
  glUniform1i(at_name("bt"), 1);
  glUniform1i(at_name("bf"), 0);
  glUniform2i(at_name("bb2"), 1, 0);
  glUniform3i(at_name("bb3"), 0, 1, 1);
  glUniform4i(at_name("bb4"), 1, 0, 1, 0);
  glUniformMatrix2fv(at_name("m2"), 1, GL_FALSE, m2);
  glUniformMatrix3fv(at_name("m3"), 1, GL_FALSE, m3);
  glUniformMatrix4fv(at_name("m4"), 1, GL_FALSE, m4);
  // Array uniforms are uploaded from the location of the bare name, which is that of element 0,
  // with the element count as the second argument.
  glUniform1fv(at_name("fa3"), 3, fa3);
  glUniform4fv(at_name("va4s"), 3, &va4s[0][0]);
  // The matrix arrays of the variable-index cases: element (a, c, r).
  for (int n = 2; n <= 4; n++) {
    // Fills um2, um3 and um4 in turn, three matrices each, column by column. indexed_value counts
    // four rows per column whatever n is, so element (1, 1, 1) is (16 + 4 + 1 + 1) / 64 = 22/64 in
    // each of the sizes.
    std::vector<float> values;
    for (int e = 0; e < 3; e++)
      for (int c = 0; c < n; c++)
        for (int r = 0; r < n; r++)
          values.push_back(indexed_value(e, c, r));
    const std::string name = "um" + std::to_string(n);
    // Only the cases that declare the matrix array in their own decls have this name. For other
    // programs the location is -1 and the upload below has no effect.
    const GLint loc = at_name(name.c_str());
    if (n == 2)
      glUniformMatrix2fv(loc, 3, GL_FALSE, values.data());
    else if (n == 3)
      glUniformMatrix3fv(loc, 3, GL_FALSE, values.data());
    else
      glUniformMatrix4fv(loc, 3, GL_FALSE, values.data());
  }
  // One list of sixteen numbers serves the six non-square matrices. Each takes as many from the
  // start as it has elements: 6 for m23 and m32, 8 for m24 and m42, 12 for m34 and m43.
  float ns[16];
  for (int i = 0; i < 16; i++)
    ns[i] = nonsquare(i);
  // In GL as in GLSL the first digit is the number of columns and the second the number of rows,
  // so m23 holds two columns of three: its column 1 is elements 3 to 5 of ns.
  glUniformMatrix2x3fv(at_name("m23"), 1, GL_FALSE, ns);
  glUniformMatrix3x2fv(at_name("m32"), 1, GL_FALSE, ns);
  glUniformMatrix2x4fv(at_name("m24"), 1, GL_FALSE, ns);
  glUniformMatrix4x2fv(at_name("m42"), 1, GL_FALSE, ns);
  glUniformMatrix3x4fv(at_name("m34"), 1, GL_FALSE, ns);
  glUniformMatrix4x3fv(at_name("m43"), 1, GL_FALSE, ns);
}

// ---------------------------------------------------------------------------
// Cases and cells
// ---------------------------------------------------------------------------

enum Stages { kVertex = 1, kFragment = 2, kBoth = 3 };

// A value computed in either stage: `body` sets vec4 r (declared as
// vec4(0, 0, 0, 1)) after `decls`; the cell shows r * scale + offset.
struct Case {
  // The tables fill this struct by position, so the order of the fields is part of how each case
  // is written. A new field belongs at the end with a default, or the existing lists would set the
  // wrong members.
  const char *name;
  std::string body;
  // The value of r itself, before scale and offset; cells_of applies these to it in the same way
  // as the generated shader does.
  V4 want;
  // A colour buffer keeps only 0 to 1, so a result with a wider range is squeezed: with 0.5 and
  // 0.5, -1 to 1 becomes 0 to 1. Precision shrinks along with it: at a scale of 0.125 one step of
  // 1/255 in the colour stands for about 0.031 in r.
  float scale = 1, offset = 0;
  int tolerance = 1;  // in steps of 1/255 of the shown colour
  // A mask of Stages bits. Texture cases are limited to kFragment, and a case with both bits
  // becomes two separate programs.
  int stages = kBoth;
  std::string decls = "";
  int version = 110;
  // Lets a case call a function that is defined only after main, with just its prototype in decls.
  std::string after = "";  // definitions after main
};

// A pixel centre of a cell: in window coordinates, and in the cell's own
// (u, v) from (0, 0) at its lower left corner to (1, 1).
struct Pixel {
  // x and y have .5 fractions because they name pixel centres, so u and v take only the values
  // 0.125, 0.375, 0.625 and 0.875. No centre lies on 0.5, and expectations that split a cell in
  // half need not care whether they use < or <=.
  float x, y, u, v;
};

// One program drawing one cell: its two shaders (empty: fixed function),
// what it sets before it draws, how it draws the cell's rectangle (by
// default a counter-clockwise quad with texture coordinates (u, v) on
// unit 0), and the colour each pixel centre should show.
struct Cell {
  std::string name;
  std::string vs, fs;
  // Called for each of the sixteen pixels by check_cell. For a cell with software_differs, sweep()
  // also calls it once for the lower left pixel and takes that colour for the whole cell, so such
  // a cell has to be of one colour.
  std::function<V4(const Pixel &)> want;
  int tolerance = 1;
  // Runs after the fixed inputs are set and before the draw, with the program already in use, so
  // it can override any of them. A cell without shaders gets program 0.
  std::function<void(GLuint program)> setup = nullptr;
  // Receives the cell's rectangle in window coordinates. The cells of a table share one GL
  // context, so state that a draw changes and later cells depend on has to be put back before it
  // returns.
  std::function<void(float x0, float y0, float x1, float y1)> draw = nullptr;
  // Draws with the previous cell's program, still in use.
  bool same_program = false;
  // Where the software path draws the cell otherwise by design: the rule;
  // only the hardware's pixels are held to the value GL defines there.
  const char *software_differs = nullptr;
};

// GLSL 1.10 does not convert integers to floats, so a whole number needs its decimal point: 2
// becomes "2.0", while "0.5" and "1e-05" already read as floats. Nine significant digits are
// enough to carry a float through text unchanged.
std::string number(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", double(v));
  std::string s = buf;
  if (s.find_first_of(".e") == std::string::npos)
    s += ".0";
  return s;
}

// The #version directive has to come before everything else in a shader, so it goes ahead of the
// declarations. Version 110 gets none, since a shader without the directive is GLSL 1.10, and it
// leaves out the non-square matrices that 1.10 lacks.
std::string header(int version) {
  return version == 110 ? std::string(kInputs) : "#version " + std::to_string(version) + "\n" + kInputs + kInputs120;
}

// A case without scaling shows r untouched, so no extra multiply and add gets between the
// expression tested and the output. With scaling the text becomes, for example, "r * 0.5 + 0.5".
std::string shown(const Case &c) {
  if (c.scale == 1 && c.offset == 0)
    return "r";
  return "r * " + number(c.scale) + " + " + number(c.offset);
}

// Used for the fragment-stage cells. ftransform() gives the same position as the fixed-function
// path, so each cell lands on its own 4 x 4 pixels.
const char kPlainVertex[] = "void main() { gl_Position = ftransform(); }\n";
// The counterpart for the vertex-stage cells: it only passes on the value the vertex shader
// computed. As the four vertices compute the same value, interpolation leaves it as it is.
const char kVaryingFragment[] = "varying vec4 sweep_v;\nvoid main() { gl_FragColor = sweep_v; }\n";

// The case as a vertex-stage and a fragment-stage cell.
std::vector<Cell> cells_of(const Case &c) {
  std::vector<Cell> out;
  V4 want = c.want;
  for (int k = 0; k < 4; k++) {
    // Applies the same scale and offset as shown() puts into the shader, so the expectation and
    // the colour stay comparable.
    want[k] = want[k] * c.scale + c.offset;
    // Both the colour buffer and check_cell clamp to 0 to 1, so an expectation outside that range
    // could hide a wrong result. This check makes such a case fail while the table is being built.
    // The slack of 0.002 is about half of one 1/255 step and only lets rounding through.
    EXPECT_TRUE(want[k] >= -0.002f && want[k] <= 1.002f) << c.name << ": channel " << k << " shows " << want[k];
  }
  // Captures the value by copy, because the cell holds on to the function long after this call has
  // returned.
  const auto want_at = [want](const Pixel &) { return want; };
  const std::string main_start = "void main() {\n  vec4 r = vec4(0.0, 0.0, 0.0, 1.0);\n  ";
  if (c.stages & kVertex) {
    // The order matters: header first for the #version line, then the case's own declarations,
    // main with the body, and the late definitions last. The body runs before gl_Position is
    // written and assigns only r and its own locals.
    const std::string vs = header(c.version) + "varying vec4 sweep_v;\n" + c.decls + main_start + c.body +
                           "\n  gl_Position = ftransform();\n  sweep_v = " + shown(c) + ";\n}\n" + c.after;
    const std::string fs =
        (c.version == 110 ? std::string() : "#version " + std::to_string(c.version) + "\n") + kVaryingFragment;
    // Setup and draw keep their defaults, so the cell is drawn as the plain quad with the fixed
    // inputs only.
    out.push_back({std::string(c.name) + " (vertex)", vs, fs, want_at, c.tolerance});
  }
  if (c.stages & kFragment) {
    const std::string vs =
        (c.version == 110 ? std::string() : "#version " + std::to_string(c.version) + "\n") + kPlainVertex;
    // The same body as in the vertex stage, now run for each pixel and written straight to
    // gl_FragColor, with no varying in between.
    const std::string fs =
        header(c.version) + c.decls + main_start + c.body + "\n  gl_FragColor = " + shown(c) + ";\n}\n" + c.after;
    out.push_back({std::string(c.name) + " (fragment)", vs, fs, want_at, c.tolerance});
  }
  return out;
}

// Keeps the order of the table, the vertex cell of a case ahead of its fragment cell. A case that
// runs in both stages takes two cells, so one image holds 128 such cases.
std::vector<Cell> cells_of(const std::vector<Case> &cases) {
  std::vector<Cell> out;
  for (const Case &c : cases)
    for (Cell &cell : cells_of(c))
      out.push_back(std::move(cell));
  return out;
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

constexpr int kCell = 4;
// With cells of 4 pixels the window holds 16 columns and 16 rows, 256 cells. Tests rely on the
// width too: they divide gl_FragCoord by 64 to get a colour from 0 to 1.
constexpr int kWidth = 64, kHeight = 64;
constexpr int kColumns = kWidth / kCell;
constexpr int kCellsPerImage = kColumns * (kHeight / kCell);

struct Drawn {
  // The k-th cell of the table is in image k / 256 at position k % 256. Both paths split their
  // table the same way, so images with the same index can be compared.
  std::vector<path_compare::Image> images;  // one per kCellsPerImage cells
};

struct SweepChip {
  Chip chip;
};
// googletest finds this by argument lookup and prints the chip's family as the parameter, not the
// bytes of the struct.
void PrintTo(const SweepChip &c, std::ostream *os) { *os << c.chip.family; }
std::vector<SweepChip> sweep_chips() {
  std::vector<SweepChip> out;
  for (const Chip &c : kChips)
    out.push_back({c});
  return out;
}

// Each test builds its table of cells and hands it to sweep(). That gets the software images from
// software_drawn(), draws the table on the hardware path through draw_all() where the chip has a
// model, and compares the two sets of images. Within draw_all() the cells go through draw_cell(),
// which calls build(), and after the read-back through check_cell(). The only state shared between
// cells is the GL context and kept_, the program still in use.
class GlslSweep : public WindowTest, public testing::WithParamInterface<SweepChip> {
 protected:
  // The base class's TearDown has already run by then, once at the end of each draw_all(), so the
  // base must accept being called again. The 3D execution setting is put back to 0 afterwards, so
  // it does not carry over into the next test of the process.
  void TearDown() override {
    WindowTest::TearDown();
    vorn_i915sim_set_3d_execution(0);
  }

  // Draws the cells on both paths; each against its value, the hardware's
  // images against the software's.
  // What the images hold: the window's colours, or its depths as red
  // (alpha 1).
  enum class Shown { colours, depths };

  void sweep(const std::vector<Cell> &cells, const std::function<void()> &state = nullptr,
             Shown shown = Shown::colours) {
    // This also checks the software images against their expected values, but only when the first
    // chip of the process draws this table. The reference points into the static store of
    // software_drawn(), so nothing is copied.
    const Drawn &software = software_drawn(cells, state, shown);
    // A chip without a running 3D model has no pixels to compare, and its test ends after the
    // software part.
    if (!path_compare::model_runs(GetParam().chip.id))
      return;
    const Drawn hardware = draw_all(Path::hardware, cells, state, shown);
    // Stops at the shorter of the two lists. Both come from the same table, so their lengths
    // normally agree, and the bound keeps the indexing within both.
    for (size_t i = 0; i < software.images.size() && i < hardware.images.size(); i++) {
      // Starts empty for each image, so any differing pixel counts unless a cell of this same
      // image declares a difference below.
      path_compare::Rules rules;
      for (size_t k = 0; k < kCellsPerImage && i * kCellsPerImage + k < cells.size(); k++) {
        const Cell &cell = cells[i * kCellsPerImage + k];
        if (!cell.software_differs)
          continue;
        int x0, y0;
        cell_origin(int(k), &x0, &y0);
        // The centre of the cell's lower left pixel: half a pixel in, and 0.5 / 4 = 0.125 in both
        // u and v.
        const V4 want = cell.want({float(x0) + 0.5f, float(y0) + 0.5f, 0.125f, 0.125f});
        // The corners are inclusive, hence the - 1: a cell at x0 = 8 covers the columns 8 to 11.
        // The colour starts empty and is filled in by the loop below, rounded to bytes in the same
        // way as in check_cell.
        path_compare::DrawnAs area{cell.software_differs, x0, y0, x0 + kCell - 1, y0 + kCell - 1, {}};
        for (int c = 0; c < 4; c++)
          area.colour[c] = uint8_t(std::lround(clampf(want[c], 0, 1) * 255.0f));
        rules.drawn_as.push_back(area);
      }
      // unexplained_pixels receives both images and the allowed areas, and the test accepts no
      // pixel beyond those. A mismatch here can occur even when both paths are within tolerance of
      // the expected value.
      EXPECT_EQ(path_compare::unexplained_pixels(software.images[i], hardware.images[i], rules,
                                                 "image " + std::to_string(i) + " hardware against software"),
                0);
    }
  }

 private:
  // The software path draws the same on every chip (no compiler choice of
  // it depends on the generation): a process draws each table's software
  // images once, checked against their values then.
  const Drawn &software_drawn(const std::vector<Cell> &cells, const std::function<void()> &state, Shown shown) {
    // Being static, the store outlives the test objects, of which googletest makes a new one for
    // each chip.
    static std::map<std::string, Drawn> drawn;
    std::string table = testing::UnitTest::GetInstance()->current_test_info()->name();
    // The name of a parameterised test ends in "/" and the parameter's name, for example
    // "Swizzles/" and a family. Cutting it there gives all chips the same key. A name without a
    // slash is kept whole, since npos takes the entire string.
    table = table.substr(0, table.find('/'));
    // The key is the test's name alone, so a test may call sweep() only once: a second call with
    // another table would be given the images of the first.
    auto at = drawn.find(table);
    if (at == drawn.end())
      at = drawn.emplace(table, draw_all(Path::software, cells, state, shown)).first;
    // References to the values of a std::map stay valid when other entries are added, so the
    // caller may keep this one while it draws.
    return at->second;
  }

  // Draws the whole table on one path in a window of its own: open the window, set the matrices
  // and the test's state, then for each group of up to 256 cells clear, draw, read back and check.
  Drawn draw_all(Path path, const std::vector<Cell> &cells, const std::function<void()> &state, Shown shown) {
    const char *where = path == Path::software ? "software" : "hardware";
    Drawn out;
    // Selects the path for as long as the object lives, which is to the end of this function, so
    // the window is opened, drawn and closed under the same path.
    PathScope scope(path);
    {
      // The hardware path must draw every cell itself.
      ScopedEnv debug(path == Path::hardware ? "INTEL_DEBUG" : "VORN_SWEEP_UNUSED", "fall");
      // What the driver prints while the window opens is captured and thrown away. The environment
      // variable is set for this block only; on the software path an otherwise unused name is set
      // in its place.
      testing::internal::CaptureStderr();
      open_window(GetParam().chip.id, kModelWindowConfig, kWidth, kHeight);
      testing::internal::GetCapturedStderr();
    }
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel, so cells are drawn in window coordinates. Near and far of -1 and 1
    // turn an object z into the window depth (1 - z) / 2: a z of 0 gives 0.5, which several depth
    // tests expect.
    glOrtho(0, kWidth, 0, kHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Runs once per path, after the default matrices, so it can replace them, and before the first
    // clear, so a framebuffer object bound there is cleared as well. What it sets holds for all
    // images of the table.
    if (state)
      state();
    for (size_t first = 0; first < cells.size(); first += kCellsPerImage) {
      const size_t count = std::min(cells.size() - first, size_t(kCellsPerImage));
      // Opaque blue marks pixels that nothing was drawn to. Tests of discard, the alpha test and
      // small points expect exactly this colour, (0, 0, 1, 1), where a fragment was dropped. The
      // depth buffer is cleared along with it, to GL's default of 1.
      glClearColor(0, 0, 1, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      vorn_i915sim_clear_batches();
      // Collects the driver's messages from the first draw up to the read-back. The capture is
      // ended by the matching call further down, and googletest allows only one at a time.
      testing::internal::CaptureStderr();
      for (size_t i = 0; i < count; i++)
        draw_cell(cells[first + i], int(i), where);
      // GL only marks a program for deletion while it is in use, so it is first taken out of use.
      // This happens for each image, and the first cell of an image therefore cannot use
      // same_program: kept_ would be 0.
      glUseProgram(0);
      if (kept_)
        glDeleteProgram(kept_);
      kept_ = 0;
      // Makes sure that everything drawn so far has been carried out before the model's problems
      // are looked at.
      glFinish();
      expect_no_model_problems();
      path_compare::Image img{kWidth, kHeight, 4, std::vector<uint8_t>(size_t(kWidth) * kHeight * 4)};
      img.compared = 4;
      // Read while the messages are still being captured, because the driver may print a note
      // about its own read-back path; unexpected_lines() drops that one.
      glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, img.bytes.data());
      // The colours just read are overwritten by the depths: a depth of 0.75 becomes red 191 with
      // green and blue 0 and alpha 255. The usual cell check and the comparison of the images then
      // work on depths without any change.
      if (shown == Shown::depths) {
        std::vector<float> depths(size_t(kWidth) * kHeight);
        glReadPixels(0, 0, kWidth, kHeight, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        for (size_t k = 0; k < depths.size(); k++) {
          const uint8_t d = uint8_t(std::lround(clampf(depths[k], 0, 1) * 255.0f));
          img.bytes[4 * k] = d;
          img.bytes[4 * k + 1] = img.bytes[4 * k + 2] = 0;
          img.bytes[4 * k + 3] = 255;
        }
      }
      // With the "fall" debug setting the driver reports each fallback. A remaining line means
      // that some draw did not stay on the hardware path, even if its pixels are right.
      EXPECT_EQ(unexpected_lines(testing::internal::GetCapturedStderr()), "") << where;
      // A cell that declares software_differs is checked against its value on the hardware path
      // only.
      for (size_t i = 0; i < count; i++)
        if (path == Path::hardware || !cells[first + i].software_differs)
          check_cell(img, cells[first + i], int(i), where);
      out.images.push_back(std::move(img));
    }
    // Closes this path's window, so that the next path opens one with fresh GL state. The
    // fixture's own TearDown adds the reset of the 3D execution setting, which is not wanted here,
    // so the base version is called directly.
    WindowTest::TearDown();
    return out;
  }

  // What the driver printed beyond the notes INTEL_DEBUG "fall" asks for
  // that are no fallback of a draw: the URB partition, and the read-back's
  // own path.
  static std::string unexpected_lines(const std::string &printed) {
    std::string out;
    size_t start = 0;
    while (start < printed.size()) {
      size_t end = printed.find('\n', start);
      // Each line keeps its newline. A last line without one runs to the end of the text; it then
      // equals neither of the two allowed strings and is reported.
      end = end == std::string::npos ? printed.size() : end + 1;
      const std::string line = printed.substr(start, end - start);
      if (line != "URB CONSTRAINED\n" && line != "intelReadPixels: fallback to swrast\n")
        out += line;
      start = end;
    }
    return out;
  }

  GLuint kept_ = 0;  // the program of the last cell that built one

  static void cell_origin(int index, int *x, int *y) {
    *x = (index % kColumns) * kCell;
    *y = (index / kColumns) * kCell;
  }

  void draw_cell(const Cell &cell, int index, const char *where) {
    // A same_program cell carries on with the program that the last built cell left behind; the
    // others replace it below.
    GLuint program = kept_;
    if (!cell.same_program) {
      glUseProgram(0);
      if (kept_)
        glDeleteProgram(kept_);
      std::string log;
      // kept_ is set together with the local, so that the next cell can reuse or delete the
      // program. It becomes 0 for a fixed-function cell, which has nothing to delete.
      program = kept_ = build(cell, &log);
      EXPECT_EQ(log, "") << cell.name << " on " << where;
      // The fixed inputs are loaded only when a program was newly built. A same_program cell keeps
      // the uniforms as earlier cells changed them, which is what the test of state changes
      // between draws looks at.
      if (program)
        set_inputs(program);
    }
    // Called even when the cell has no program; it is then given 0.
    if (cell.setup)
      cell.setup(program);
    int x, y;
    cell_origin(index, &x, &y);
    if (cell.draw) {
      cell.draw(float(x), float(y), float(x + kCell), float(y + kCell));
    } else {
      // The corners run counter-clockwise from the lower left, the front face by GL's default,
      // with the texture coordinates going from 0 to 1 across the cell. A pixel's interpolated
      // coordinates are thus its u and v.
      glBegin(GL_QUADS);
      glTexCoord2f(0, 0);
      glVertex2f(float(x), float(y));
      glTexCoord2f(1, 0);
      glVertex2f(float(x + kCell), float(y));
      glTexCoord2f(1, 1);
      glVertex2f(float(x + kCell), float(y + kCell));
      glTexCoord2f(0, 1);
      glVertex2f(float(x), float(y + kCell));
      glEnd();
    }
    // Checked once per cell, so an error raised by the build, the setup or the draw is reported
    // under the name of that cell.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << cell.name << " on " << where;
  }

  // The cell's program in use, or 0 (fixed function) when it has no shader.
  static GLuint build(const Cell &cell, std::string *log) {
    // Both texts empty means fixed function for both stages; program 0 stands for that, and no
    // program object is made.
    if (cell.vs.empty() && cell.fs.empty()) {
      glUseProgram(0);
      return 0;
    }
    const GLuint program = glCreateProgram();
    for (auto [stage, text] :
         {std::pair{GLenum(GL_VERTEX_SHADER), &cell.vs}, std::pair{GLenum(GL_FRAGMENT_SHADER), &cell.fs}}) {
      // A stage without a text gets no shader, and GL then runs that stage as fixed function
      // beside the other one's shader.
      if (text->empty())
        continue;
      std::string compiled;
      const GLuint shader = GlslWindow::compile(stage, *text, &compiled);
      // The source is logged after the compiler's message, so that a failing case shows the
      // complete generated shader. Any text in the log makes draw_cell report a failure.
      if (!compiled.empty())
        *log += compiled + "\n" + *text;
      glAttachShader(program, shader);
      // The shader is still attached, so this only marks it; GL frees it once it is detached or
      // the program is deleted. That leaves no shader names to keep track of.
      glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    // Only a failed link writes to the log. The program is returned in that case too, and the cell
    // is already counted as failed through the log.
    if (!ok) {
      char buf[4096] = {};
      glGetProgramInfoLog(program, sizeof buf, nullptr, buf);
      *log += std::string("link: ") + buf;
    }
    glUseProgram(program);
    return program;
  }

  static void check_cell(const path_compare::Image &img, const Cell &cell, int index, const char *where) {
    int x0, y0;
    cell_origin(index, &x0, &y0);
    for (int y = y0; y < y0 + kCell; y++)
      for (int x = x0; x < x0 + kCell; x++) {
        // Window coordinates of the pixel centre, and its position within the cell: the four
        // columns have u = 0.125, 0.375, 0.625 and 0.875.
        const Pixel at{float(x) + 0.5f, float(y) + 0.5f, (float(x - x0) + 0.5f) / kCell,
                       (float(y - y0) + 0.5f) / kCell};
        const V4 want = cell.want(at);
        const uint8_t *p = img.pixel(x, y);
        bool ok = true;
        int w[4];
        for (int c = 0; c < 4; c++) {
          // The expectation is clamped and rounded as a fixed-point colour buffer would do it: 0.5
          // becomes 128, and -0.6 becomes 0. The tolerance is counted in these byte steps, so a
          // buffer that stores 127 for 0.5 still passes with a tolerance of 1.
          w[c] = int(std::lround(clampf(want[c], 0, 1) * 255.0f));
          ok &= std::abs(int(p[c]) - w[c]) <= cell.tolerance;
        }
        if (!ok) {
          // Reports the position within the cell, then returns, so one broken cell gives one
          // failure and not sixteen.
          ADD_FAILURE() << cell.name << " on " << where << ": pixel (" << x - x0 << ", " << y - y0 << ") is "
                        << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << "," << int(p[3]) << ", want " << w[0]
                        << "," << w[1] << "," << w[2] << "," << w[3];
          return;
        }
      }
  }
};

// Makes one instance of each test per chip and names it after the chip's family; software_drawn()
// cuts off this suffix again.
INSTANTIATE_TEST_SUITE_P(Chips, GlslSweep, testing::ValuesIn(sweep_chips()),
                         [](const auto &info) { return std::string(info.param.chip.family); });

// ---------------------------------------------------------------------------
// Built-in functions
// ---------------------------------------------------------------------------

TEST_P(GlslSweep, AngleAndTrigonometryFunctions) {
  const float pi = 3.14159265f;
  // The scales follow the range of each function: atan(y, x) reaches almost pi, so 0.125 and 0.5
  // map it to roughly 0.11 to 0.89. The larger angles, such as -7 and 20, lie outside -pi to pi,
  // so an implementation that approximates one period must reduce them first; they are allowed 2
  // steps. atan is tried in each quadrant, and on the axes with an x or a y of 0.
  sweep(cells_of(std::vector<Case>{
      {"radians, degrees",
       "r = vec4(radians(90.0 * fb), degrees(fa) / 90.0, radians(va2).xy);",
       {pi / 4, 0.25f * 57.2957795f / 90.0f, radians(va2[0]), radians(va2[1])},
       0.5f,
       0.5f},
      {"sin",
       "r = vec4(sin(fa), sin(fd), sin(vb3.yz));",
       {std::sin(fa), std::sin(fd), std::sin(vb3[1]), std::sin(vb3[2])},
       0.5f,
       0.5f},
      {"sin of larger angles",
       "r = vec4(sin(fe * 2.0), sin(-7.0), sin(10.0 * fc), sin(20.0));",
       {std::sin(4.0f), std::sin(-7.0f), std::sin(7.5f), std::sin(20.0f)},
       0.5f,
       0.5f,
       2},
      {"cos",
       "r = vec4(cos(fa), cos(fd), cos(vb3.yz));",
       {std::cos(fa), std::cos(fd), std::cos(vb3[1]), std::cos(vb3[2])},
       0.5f,
       0.5f},
      {"cos of larger angles",
       "r = vec4(cos(fe * 2.0), cos(-7.0), cos(10.0 * fc), cos(20.0));",
       {std::cos(4.0f), std::cos(-7.0f), std::cos(7.5f), std::cos(20.0f)},
       0.5f,
       0.5f,
       2},
      {"sin and cos of one vec4",
       "r = sin(vb4) * 0.25 + cos(vb4) * 0.25;",
       {0.25f * (std::sin(vb4[0]) + std::cos(vb4[0])), 0.25f * (std::sin(vb4[1]) + std::cos(vb4[1])),
        0.25f * (std::sin(vb4[2]) + std::cos(vb4[2])), 0.25f * (std::sin(vb4[3]) + std::cos(vb4[3]))},
       1,
       0.5f},
      {"tan",
       "r = vec4(tan(fa), tan(fd * 0.5), tan(va2));",
       {std::tan(fa), std::tan(fd * 0.5f), std::tan(va2[0]), std::tan(va2[1])},
       0.25f,
       0.5f},
      {"asin",
       "r = vec4(asin(fb), asin(-fc), asin(va2));",
       {std::asin(fb), std::asin(-fc), std::asin(va2[0]), std::asin(va2[1])},
       0.25f,
       0.5f,
       2},
      {"acos",
       "r = vec4(acos(fb), acos(-fc), acos(va2));",
       {std::acos(fb), std::acos(-fc), std::acos(va2[0]), std::acos(va2[1])},
       0.25f,
       0.0f,
       2},
      {"atan of one argument",
       "r = vec4(atan(fa), atan(fd), atan(va2 * 10.0));",
       {std::atan(fa), std::atan(fd), std::atan(3.0f), std::atan(-6.0f)},
       0.25f,
       0.5f,
       2},
      {"atan(y, x) in each quadrant",
       "r = vec4(atan(fb, fc), atan(fb, -fc), atan(-fb, -fc), atan(-fb, fc));",
       {std::atan2(fb, fc), std::atan2(fb, -fc), std::atan2(-fb, -fc), std::atan2(-fb, fc)},
       0.125f,
       0.5f,
       2},
      {"atan(y, x) on the axes",
       "r = vec4(atan(fb, 0.0), atan(-fb, 0.0), atan(0.0, fb), atan(va2, vec2(fc)).y);",
       {std::atan2(fb, 0.0f), std::atan2(-fb, 0.0f), 0, std::atan2(va2[1], fc)},
       0.125f,
       0.5f,
       2},
  }));
}

// The inputs include the exact ends, where an approximation shows most easily: log2(2) = 1,
// log2(0.25) = -2 and sqrt(0) = 0. With a scale of 0.25 and an offset of 0.5 that -2 lands exactly
// on colour 0. exp, which passes 1 for positive inputs, is halved.
TEST_P(GlslSweep, ExponentialFunctions) {
  sweep(cells_of(std::vector<Case>{
      {"pow",
       "r = vec4(pow(fe, fd), pow(fc, fe), pow(vec2(fa, fb), vec2(fe, 3.0)));",
       {std::pow(2.0f, -1.5f), 0.5625f, 0.0625f, 0.125f}},
      {"exp",
       "r = vec4(exp(fa), exp(fd), exp(va2));",
       {std::exp(fa), std::exp(fd), std::exp(va2[0]), std::exp(va2[1])},
       0.5f},
      {"log",
       "r = vec4(log(fe), log(fa), log(vec2(fc, 5.0)));",
       {std::log(2.0f), std::log(0.25f), std::log(0.75f), std::log(5.0f)},
       0.25f,
       0.5f},
      {"exp2",
       "r = vec4(exp2(fd), exp2(fe) / 4.0, exp2(va2));",
       {std::exp2(-1.5f), 1.0f, std::exp2(va2[0]), std::exp2(va2[1])},
       0.5f},
      {"log2",
       "r = vec4(log2(fe), log2(fa), log2(vec2(3.0, fc)));",
       {1.0f, -2.0f, std::log2(3.0f), std::log2(0.75f)},
       0.25f,
       0.5f},
      {"sqrt",
       "r = vec4(sqrt(fe), sqrt(fa), sqrt(vec2(fc, 0.0)));",
       {std::sqrt(2.0f), 0.5f, std::sqrt(0.75f), 0.0f},
       0.5f},
      {"inversesqrt",
       "r = vec4(inversesqrt(fa), inversesqrt(fe), inversesqrt(vec2(fc, 9.0)));",
       {2.0f, 1 / std::sqrt(2.0f), 1 / std::sqrt(0.75f), 1.0f / 3.0f},
       0.5f},
  }));
}

TEST_P(GlslSweep, CommonFunctions) {
  // Applies one C++ function to the four components of an input. The array is taken by reference
  // so that its length of 4 is part of the type, and the lambdas passed to it capture nothing,
  // which lets them convert to a plain function pointer.
  auto each = [](float (*f)(float), const float(&v)[4]) { return V4{f(v[0]), f(v[1]), f(v[2]), f(v[3])}; };
  // Many of these cases sit on an edge of their function: sign of 0 is 0, step(fa, fa) is 1
  // because equality counts as reached, clamp(fa, fb, fc) gives the lower bound, and smoothstep is
  // given an x on either side of its edges. Scalar and vector forms, and those mixing the two, are
  // tested separately, as they are different overloads.
  sweep(cells_of(std::vector<Case>{
      {"abs", "r = vec4(abs(fd), abs(fa), abs(va2));", {1.5f, 0.25f, 0.3f, 0.6f}, 0.5f},
      {"abs of a vec4", "r = abs(vb4);", {0.7f, 0.35f, 1.25f, 2.5f}, 0.25f},
      {"sign", "r = vec4(sign(fd), sign(0.0 * fa), sign(va2));", {-1, 0, 1, -1}, 0.5f, 0.5f},
      {"sign of a vec4", "r = sign(vb4);", {-1, 1, 1, -1}, 0.5f, 0.5f},
      {"floor", "r = floor(vb4);", each([](float x) { return std::floor(x); }, vb4), 0.125f, 0.5f},
      {"floor of scalars", "r = vec4(floor(fd), floor(fc), floor(-fc), floor(fe));", {-2, 0, -1, 2}, 0.125f, 0.5f},
      {"ceil", "r = ceil(vb4);", each([](float x) { return std::ceil(x); }, vb4), 0.125f, 0.5f},
      {"ceil of scalars", "r = vec4(ceil(fd), ceil(fc), ceil(-fc), ceil(fe));", {-1, 1, 0, 2}, 0.125f, 0.5f},
      {"fract", "r = fract(vb4);", each(fract, vb4)},
      {"fract of scalars", "r = vec4(fract(fd), fract(fe), fract(-fa), fract(fc + 3.0));", {0.5f, 0, 0.75f, 0.75f}},
      {"mod of scalars",
       "r = vec4(mod(fd, fe), mod(7.5, fe), mod(-fc, fb), mod(fc, -fb));",
       {mod(fd, fe), mod(7.5f, 2.0f), mod(-0.75f, 0.5f), mod(0.75f, -0.5f)},
       0.25f,
       0.5f},
      {"mod(vec, float)",
       "r = mod(vb4, 0.5);",
       {mod(vb4[0], 0.5f), mod(vb4[1], 0.5f), mod(vb4[2], 0.5f), mod(vb4[3], 0.5f)},
       1,
       0,
       2},
      {"mod(vec, vec)",
       "r = mod(vb4, vec4(0.3, -0.4, 0.5, 0.75));",
       {mod(vb4[0], 0.3f), mod(vb4[1], -0.4f), mod(vb4[2], 0.5f), mod(vb4[3], 0.75f)},
       0.5f,
       0.5f,
       2},
      {"min", "r = vec4(min(fd, fa), min(fa, fd), min(va2, vec2(0.0)));", {-1.5f, -1.5f, 0, -0.6f}, 0.25f, 0.5f},
      {"min(vec, float)", "r = min(vb4, fb);", {-0.7f, 0.35f, 0.5f, -2.5f}, 0.125f, 0.5f},
      {"min(vec, vec)", "r = min(va4, vb4);", {-0.7f, 0.2f, 0.3f, -2.5f}, 0.125f, 0.5f},
      {"max", "r = vec4(max(fd, fa), max(fa, fd), max(va2, vec2(0.0)));", {0.25f, 0.25f, 0.3f, 0}, 0.25f, 0.5f},
      {"max(vec, float)", "r = max(vb4, fb);", {0.5f, 0.5f, 1.25f, 0.5f}, 0.5f},
      {"max(vec, vec)", "r = max(va4, vb4);", {0.1f, 0.35f, 1.25f, 0.4f}, 0.5f},
      {"clamp",
       "r = vec4(clamp(fd, -1.0, 1.0), clamp(fa, fb, fc), clamp(va2, -0.5, 0.5));",
       {-1, 0.5f, 0.3f, -0.5f},
       0.5f,
       0.5f},
      {"clamp(vec, float, float)", "r = clamp(vb4, -0.5, 0.5);", {-0.5f, 0.35f, 0.5f, -0.5f}, 1, 0.5f},
      {"clamp(vec, vec, vec)", "r = clamp(vb4, -va4, va4 * 2.0);", {-0.1f, 0.35f, 0.6f, -0.4f}, 0.5f, 0.5f},
      {"clamp to [0, 1]", "r = clamp(vb4, 0.0, 1.0);", {0, 0.35f, 1, 0}},
      {"mix",
       "r = vec4(mix(fa, fc, fb), mix(fd, fe, fa), mix(va2, va2.yx, fc));",
       {0.5f, mixf(fd, fe, 0.25f), mixf(va2[0], va2[1], 0.75f), mixf(va2[1], va2[0], 0.75f)},
       0.5f,
       0.5f},
      {"mix(vec, vec, float)",
       "r = mix(va4, vb4, fa);",
       {mixf(va4[0], vb4[0], fa), mixf(va4[1], vb4[1], fa), mixf(va4[2], vb4[2], fa), mixf(va4[3], vb4[3], fa)},
       0.5f,
       0.5f},
      {"mix(vec, vec, vec)",
       "r = mix(va4, vb4, vec4(0.0, 0.25, 0.5, 1.0));",
       {va4[0], mixf(va4[1], vb4[1], 0.25f), mixf(va4[2], vb4[2], 0.5f), vb4[3]},
       0.25f,
       0.75f},
      {"step", "r = vec4(step(fb, fa), step(fa, fb), step(fa, fa), step(va2, vec2(0.0)).y);", {0, 1, 1, 1}},
      {"step(vec, vec)", "r = step(vb4, va4);", b4(1, 0, 0, 1)},
      {"step(float, vec)", "r = step(0.2, va4);", b4(0, 1, 1, 1)},
      {"smoothstep",
       "r = vec4(smoothstep(0.0, 1.0, fa), smoothstep(fa, fc, fb), smoothstep(0.0, 1.0, fd), "
       "smoothstep(-1.0, 1.0, fe));",
       {smooth(0, 1, 0.25f), 0.5f, 0, 1}},
      {"smoothstep(float, float, vec)",
       "r = smoothstep(0.0, 0.5, va4);",
       {smooth(0, 0.5f, va4[0]), smooth(0, 0.5f, va4[1]), smooth(0, 0.5f, va4[2]), smooth(0, 0.5f, va4[3])}},
      {"smoothstep(vec, vec, vec)",
       "r = smoothstep(vec4(0.0, 0.1, -1.0, 0.5), vec4(1.0, 0.3, 1.0, 0.6), va4);",
       {smooth(0, 1, va4[0]), smooth(0.1f, 0.3f, va4[1]), smooth(-1, 1, va4[2]), smooth(0.5f, 0.6f, va4[3])}},
  }));
}

TEST_P(GlslSweep, GeometricFunctions) {
  // reflect and refract are only defined as such for unit vectors, so the shaders normalise their
  // arguments and the expected values do the same.
  const F3 n3 = normalize3(va3), i3 = normalize3(vb3);
  const F3 refr = refract3(i3, n3, 0.8f), refl = reflect3(vb3, n3), cr = cross3(va3, vb3);
  const float len2 = std::hypot(va2[0], va2[1]);
  const float len4 = std::sqrt(vb4[0] * vb4[0] + vb4[1] * vb4[1] + vb4[2] * vb4[2] + vb4[3] * vb4[3]);
  // The sums for the four-component distance and dot product, which the three-component helpers do
  // not cover.
  float d4 = 0, dot4 = 0;
  for (int k = 0; k < 4; k++) {
    d4 += (va4[k] - vb4[k]) * (va4[k] - vb4[k]);
    dot4 += va4[k] * vb4[k];
  }
  // The ray meets the surface at a flat angle with eta = 1.5, past the critical angle, so refract3
  // returns zeros and the shader must do the same.
  const F3 tir = refract3(normalize3({1, 0, -0.2f}), {0, 0, 1}, 1.5f);
  // Scalars go through the vector functions too: length(-1.5) is 1.5 and normalize(-1.5) is -1.
  // faceforward returns its first argument when the dot product of the other two is negative:
  // dot(-va3, vb3) is -0.25, so va3 comes back, and with va3 as the reference its negative does.
  // refract(-1, 1, 0.5) has k = 1 and gives -0.5 - 0.5 = -1.
  sweep(cells_of(std::vector<Case>{
      {"length",
       "r = vec4(length(fd), length(va2), length(va3), length(vb4));",
       {1.5f, len2, std::sqrt(dot3(va3, va3)), len4},
       0.25f},
      {"distance",
       "r = vec4(distance(fa, fd), distance(va2, va2.yx), distance(va3, vb3), distance(va4, vb4));",
       {1.75f, std::sqrt(2.0f) * 0.9f, std::sqrt(dot3(sub3(va3, vb3), sub3(va3, vb3))), std::sqrt(d4)},
       0.25f},
      {"dot",
       "r = vec4(dot(fa, fd), dot(va2, va2), dot(va3, vb3), dot(va4, vb4));",
       {fa * fd, va2[0] * va2[0] + va2[1] * va2[1], dot3(va3, vb3), dot4},
       0.5f,
       0.5f},
      {"cross", "r.xyz = cross(va3, vb3); r.w = 0.0;", v3(cr, 0), 1, 0.5f},
      {"cross of swapped operands", "r.xyz = cross(vb3, va3) + cross(va3, va3); r.w = 0.0;", v3(scale3(cr, -1.0f), 0),
       1, 0.5f},
      {"normalize",
       "r = vec4(normalize(fd), normalize(va2), normalize(vec3(fe, 0.0, 0.0)).x);",
       {-1, va2[0] / len2, va2[1] / len2, 1},
       0.5f,
       0.5f},
      {"normalize vec3", "r.xyz = normalize(vb3);", v3(i3), 0.5f, 0.5f},
      {"normalize vec4",
       "r = normalize(vb4);",
       {vb4[0] / len4, vb4[1] / len4, vb4[2] / len4, vb4[3] / len4},
       0.5f,
       0.5f},
      {"faceforward",
       "r = vec4(faceforward(va3, vb3, -va3), faceforward(fa, fb, fd));",
       {va3[0], va3[1], va3[2], 0.25f},
       0.5f,
       0.5f},
      {"faceforward away",
       "r.xyz = faceforward(va3, vb3, va3); r.w = faceforward(fa, fb, fb);",
       {-va3[0], -va3[1], -va3[2], -0.25f},
       0.5f,
       0.5f},
      {"reflect", "r.xyz = reflect(vb3, normalize(va3)); r.w = reflect(fb, 1.0);", v3(refl, -0.5f), 0.5f, 0.5f},
      {"reflect vec2",
       "r.xy = reflect(va2, vec2(0.0, 1.0)); r.zw = reflect(va2.yx, vec2(1.0, 0.0));",
       {0.3f, 0.6f, 0.6f, 0.3f},
       0.5f,
       0.5f},
      {"refract", "r.xyz = refract(normalize(vb3), normalize(va3), 0.8);", v3(refr), 0.5f, 0.5f},
      {"refract past the critical angle", "r.xyz = refract(normalize(vec3(1.0, 0.0, -0.2)), vec3(0.0, 0.0, 1.0), 1.5);",
       v3(tir), 0.5f, 0.5f},
      {"refract vec2 and float",
       "r.xy = refract(vec2(0.6, -0.8), vec2(0.0, 1.0), fb); r.z = refract(-1.0, 1.0, fb);",
       {0.3f, -std::sqrt(1 - 0.25f * (1 - 0.64f)), -1, 1},
       0.5f,
       0.5f},
  }));
}

// A column-major n x n matrix times a vector, and a vector times it.
V4 mat_vec(const float *m, int n, const float *v) {
  // Starts from zeros, with w at 0 as well. For an n below 4 the components past n stay 0, and
  // callers that show a 1 there set it with with_w.
  V4 out{0, 0, 0, 0};
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++)
      out[r] += at(m, n, c, r) * v[c];
  return out;
}
// Component c of a row vector times a matrix is the dot product of the vector with column c, so
// the loops have the roles of row and column exchanged against mat_vec.
V4 vec_mat(const float *v, const float *m, int n) {
  V4 out{0, 0, 0, 0};
  for (int c = 0; c < n; c++)
    for (int r = 0; r < n; r++)
      out[c] += v[r] * at(m, n, c, r);
  return out;
}
// Column c of the product of two n x n matrices.
V4 mat_mat_column(const float *a, const float *b, int n, int c) {
  // Column c of a * b is a times column c of b; only that column is worked out, since the cases
  // show one column at a time.
  V4 out{0, 0, 0, 0};
  for (int r = 0; r < n; r++)
    for (int k = 0; k < n; k++)
      out[r] += at(a, n, k, r) * at(b, n, c, k);
  return out;
}
// Takes v by value and returns the changed copy, so the caller's value is left alone.
V4 with_w(V4 v, float w) {
  v.w = w;
  return v;
}

TEST_P(GlslSweep, MatrixFunctionsAndProducts) {
  float ns[16];
  for (int i = 0; i < 16; i++)
    ns[i] = nonsquare(i);
  // outerProduct(va3, vb3) column 1, vb3[1] * va3.
  const F3 outer1 = scale3(va3, vb3[1]);
  const float m3v[3] = {va3[0], va3[1], va3[2]};
  // The w of the four-component products is part of the result and is kept. The 3 x 3 product
  // below shows only three components, and its fourth is set to the 1.0 that the shader writes.
  V4 m4v = mat_vec(m4, 4, va4), v4m = vec_mat(vb4, m4, 4);
  V4 m3m3 = with_w(mat_mat_column(m3, m3, 3, 1), 1), m4m4 = mat_mat_column(m4, m4, 4, 2);
  V4 m2v = mat_vec(m2, 2, va2), v2m = vec_mat(va2, m2, 2);
  // m23 (2 columns of 3) * vec2, vec3 * m23, m32 * m23 (3 x 3).
  V4 m23v{0, 0, 0, 1};
  // m23 stores its two columns as elements 0 to 2 and 3 to 5, so row r of the product is ns[r] *
  // va2.x + ns[3 + r] * va2.y. For r = 0 this is 0.1 * 0.3 + (-0.4) * (-0.6) = 0.27.
  for (int r = 0; r < 3; r++)
    m23v[r] = ns[r] * va2[0] + ns[3 + r] * va2[1];
  // A vec3 times a matrix of two columns gives a vec2, one dot product per column; z keeps the 0
  // and w the 1 from the initialiser.
  V4 v3m23{0, 0, 0, 1};
  for (int c = 0; c < 2; c++)
    v3m23[c] = dot3(va3, {ns[3 * c], ns[3 * c + 1], ns[3 * c + 2]});
  V4 m34m43{0, 0, 0, 0};  // column 1 of m34 (3 columns of 4) * m43 (4 columns of 3): 4 x 4
  // k runs over the three columns of m34, which take 4 elements each, and over the three rows of
  // column 1 of m43, which starts at element 3. That inner length of 3 is what makes the two
  // matrices fit together.
  for (int r = 0; r < 4; r++)
    for (int k = 0; k < 3; k++)
      m34m43[r] += ns[4 * k + r] * ns[3 * 1 + k];
  // mat3(2.0) is a diagonal matrix, not one filled with 2, so the component-wise product with m3
  // keeps only the diagonal (2, 4, 3), and the sum of its columns is that vector. The operators
  // and matrixCompMult on square matrices run as GLSL 1.10, while outerProduct, transpose and the
  // non-square matrices need the 120 given at the end of their lists.
  sweep(cells_of(std::vector<Case>{
      {"matrixCompMult mat2", "mat2 p = matrixCompMult(m2, m2); r = vec4(p[0], p[1]);", {0.25f, 1, 4, 0.0625f}, 0.25f},
      {"matrixCompMult mat3",
       "mat3 p = matrixCompMult(m3, mat3(2.0)); r.xyz = p[1] + p[2] + p[0];",
       {2, 4, 3, 1},
       0.25f},
      {"matrixCompMult mat4",
       "r = matrixCompMult(m4, m4)[3];",
       {m4[12] * m4[12], m4[13] * m4[13], m4[14] * m4[14], m4[15] * m4[15]}},
      {"matrix times vector", "r = m4 * va4;", m4v, 0.5f, 0.5f},
      {"vector times matrix", "r = vb4 * m4;", v4m, 0.125f, 0.5f},
      {"mat3 times vector, vector times mat3", "r.xyz = m3 * va3 - va3 * m3;",
       with_w(
           [&] {
             // The shader subtracts the two orders of multiplication. Their difference would be
             // zero if vector times matrix were treated like matrix times vector, so the case
             // fails when the two are mixed up.
             V4 a = mat_vec(m3, 3, m3v), b = vec_mat(m3v, m3, 3);
             return V4{a.x - b.x, a.y - b.y, a.z - b.z, 1};
           }(),
           1),
       0.5f, 0.5f},
      {"mat2 times vector, vector times mat2",
       "r = vec4(m2 * va2, va2 * m2);",
       {m2v.x, m2v.y, v2m.x, v2m.y},
       0.25f,
       0.5f},
      {"matrix times matrix", "r = vec4((m3 * m3)[1], 1.0);", m3m3, 0.125f, 0.5f},
      {"mat4 times mat4", "r = (m4 * m4)[2];", m4m4, 0.125f, 0.5f},
      {"mat2 times mat2 and transposed operands",
       "mat2 p = m2 * mat2(va4); r = vec4(p[0], p[1]);",
       {m2[0] * 0.1f + m2[2] * 0.2f, m2[1] * 0.1f + m2[3] * 0.2f, m2[0] * 0.3f + m2[2] * 0.4f,
        m2[1] * 0.3f + m2[3] * 0.4f},
       0.5f,
       0.5f},
      {"outerProduct mat3", "r.xyz = outerProduct(va3, vb3)[1]; r.w = 0.0;", v3(outer1, 0), 1, 0.5f, 1, kBoth, "", 120},
      {"outerProduct mat2 and mat4",
       "r = vec4(outerProduct(va2, va2)[1], outerProduct(va4, vb4)[2].zw);",
       {va2[0] * va2[1], va2[1] * va2[1], va4[2] * vb4[2], va4[3] * vb4[2]},
       1,
       0.5f,
       1,
       kBoth,
       "",
       120},
      {"outerProduct non-square",
       "mat2x3 p = outerProduct(va3, va2); r = vec4(p[1], p[0].x);",
       {va3[0] * va2[1], va3[1] * va2[1], va3[2] * va2[1], va3[0] * va2[0]},
       1,
       0.5f,
       1,
       kBoth,
       "",
       120},
      {"transpose",
       "r = vec4(transpose(m2)[0], transpose(m3)[2].xy);",
       {m2[0], m2[2], m3[2], m3[5]},
       0.25f,
       0.5f,
       1,
       kBoth,
       "",
       120},
      {"transpose mat4", "r = transpose(m4)[1];", {m4[1], m4[5], m4[9], m4[13]}, 0.5f, 0.5f, 1, kBoth, "", 120},
      {"transpose non-square",
       "mat3x2 t = transpose(m23); r = vec4(t[1], t[2]);",
       {ns[1], ns[4], ns[2], ns[5]},
       0.5f,
       0.5f,
       1,
       kBoth,
       "",
       120},
      {"matrixCompMult non-square",
       "r.xyz = matrixCompMult(m23, m23)[1];",
       {ns[3] * ns[3], ns[4] * ns[4], ns[5] * ns[5], 1},
       1,
       0,
       1,
       kBoth,
       "",
       120},
      {"non-square times vector", "r.xyz = m23 * va2; r.w = (va3 * m23).y;", with_w(m23v, v3m23.y), 0.5f, 0.5f, 1,
       kBoth, "", 120},
      {"non-square times non-square", "r = (m34 * m43)[1];", m34m43, 0.5f, 0.5f, 1, kBoth, "", 120},
  }));
}

// The results are bvecs, converted to 0 and 1 by the vec4 constructor, so each channel of the
// colour is one comparison. Float, integer and boolean vectors are covered, and lessThanEqual and
// greaterThanEqual include equal components.
TEST_P(GlslSweep, VectorRelationalFunctions) {
  sweep(cells_of(std::vector<Case>{
      {"lessThan", "r = vec4(lessThan(va4, vb4));", b4(0, 1, 1, 0)},
      {"lessThanEqual", "r = vec4(lessThanEqual(va4, va4.xyxy));", b4(1, 1, 0, 0)},
      {"greaterThan", "r = vec4(greaterThan(va4, vb4));", b4(1, 0, 0, 1)},
      {"greaterThanEqual", "r = vec4(greaterThanEqual(va4.wzyx, va4));", b4(1, 1, 0, 0)},
      {"equal and notEqual", "r = vec4(equal(va4, va4.xxzz).xy, notEqual(va2, va2.yy));", b4(1, 0, 1, 0)},
      {"integer comparisons", "r = vec4(lessThan(ia4, ivec4(5)).xy, greaterThanEqual(ia2, ivec2(3)));", b4(1, 1, 1, 0)},
      {"integer equal", "r = vec4(equal(ia3, ivec3(1, 0, 3)), notEqual(ia2, ivec2(3, -5)).y);", b4(1, 0, 1, 0)},
      {"boolean equal", "r = vec4(equal(bb4, bvec4(true)).xyz, notEqual(bb2, bvec2(false)).x);", b4(1, 0, 1, 1)},
      {"any and all", "r = vec4(any(bb2), all(bb2), any(bvec3(bf)), all(bvec4(bt)));", b4(1, 0, 0, 1)},
      {"not", "r = vec4(not(bb4));", b4(0, 1, 0, 1)},
      {"any of a comparison",
       "r = vec4(any(lessThan(va4, vec4(0.0))), all(lessThan(va4, vec4(1.0))), "
       "any(not(bb3)), all(equal(ia3, ivec3(1, 2, 3))));",
       b4(0, 1, 1, 1)},
  }));
}

// GLSL leaves the actual values of the noise functions open, so no colour can be computed for
// them. What it does promise is tested: results from -1 to 1, and the same result for the same
// input.
TEST_P(GlslSweep, NoiseStaysInRangeAndRepeats) {
  sweep(cells_of(std::vector<Case>{
      {"noise1", "float n = noise1(va3); r = vec4(abs(n) <= 1.0, n == noise1(va3), 1.0, 1.0);", {1, 1, 1, 1}},
      {"noise2",
       "vec2 n = noise2(va4); r = vec4(all(lessThanEqual(abs(n), vec2(1.0))), n == noise2(va4), 1.0, 1.0);",
       {1, 1, 1, 1}},
      {"noise3",
       "vec3 n = noise3(fa); r = vec4(all(lessThanEqual(abs(n), vec3(1.0))), n == noise3(fa), 1.0, 1.0);",
       {1, 1, 1, 1}},
      {"noise4",
       "vec4 n = noise4(va2); r = vec4(all(lessThanEqual(abs(n), vec4(1.0))), n == noise4(va2), 1.0, 1.0);",
       {1, 1, 1, 1}},
  }));
}

// ---------------------------------------------------------------------------
// Operators
// ---------------------------------------------------------------------------

// Integers shown as n / 64 + 0.5.
constexpr float kInt = 1.0f / 64.0f;

// Shown as n / 64 + 0.5, integers from -32 to 32 fit into the colour, and neighbours lie about 4
// steps of 1/255 apart, so a result wrong by one cannot pass with a tolerance of 1. Division and
// conversion round towards zero: int(-1.5) is -1. Exact multiples such as (7 * 9) / 9 are tested
// because a division done through floats could land just below the whole number.
TEST_P(GlslSweep, IntegerOperators) {
  sweep(cells_of(std::vector<Case>{
      {"+ - * of ints",
       "r = vec4(float(ia + ib), float(ia - ib), float(ia * ib), float(-ia));",
       {4, 10, -21, -7},
       kInt,
       0.5f},
      {"int division",
       "r = vec4(float(ia / ic), float(ia4.y / ic), float((ia * 3) / 3), float(ib / ib));",
       {3, -4, 7, 1},
       kInt,
       0.5f},
      {"int division of exact multiples",
       "r = vec4(float((ia + ic) / 3), float((ia * 7) / ia), float((ia * 9) / 9), float(100 * ic / (ia + 3)));",
       {3, 7, 7, 20},
       kInt,
       0.5f},
      {"ivec arithmetic",
       "ivec4 v = ia4 / ic + ivec4(ia2, ia2) * ic - ivec4(1); r = vec4(v);",
       {2 + 6 - 1, -4 - 10 - 1, 6 + 6 - 1, -8 - 10 - 1},
       kInt,
       0.5f},
      {"ivec by ivec", "ivec4 v = ia4 / ivec4(2, 4, 3, 8) * ivec4(ia3, 1); r = vec4(v);", {2, -4, 12, -2}, kInt, 0.5f},
      {"int comparisons", "r = vec4(ia > ib, ia <= ic, ia == 7, ib != -3);", b4(1, 0, 1, 0)},
      {"int to float and back",
       "r = vec4(float(int(fd)), float(int(-fd)), float(int(fc)), float(int(vb4.w)));",
       {-1, 1, 0, -2},
       kInt,
       0.5f},
      {"int increments",
       "int i = ia; int j = i++; int k = ++i; int l = i--; r = vec4(float(i), float(j), float(k), float(l));",
       {8, 7, 9, 9},
       kInt,
       0.5f},
      {"int compound assignment",
       "int i = ia; i += ib; int j = ia; j -= ib; int k = ia; k *= ib; int l = ia * 4; l /= ic;\n"
       "  r = vec4(float(i), float(j), float(k), float(l));",
       {4, 10, -21, 14},
       kInt,
       0.5f},
      {"ivec compound assignment",
       "ivec3 v = ia3; v *= 3; v += ivec3(ic); v -= ia3; r = vec4(v, 0);",
       {1 * 3 + 2 - 1, 2 * 3 + 2 - 2, 3 * 3 + 2 - 3, 0},
       kInt,
       0.5f},
  }));
}

// Several cases count side effects. bf && and bt || must skip their right side, so of three ++n
// only the last runs and n ends as 1. In the case of selections evaluating one side q goes from 0
// to 0.25 and then to 0.75, as only the chosen side of each ?: may add to it. Increments are
// checked for both the value they return and the one they leave.
TEST_P(GlslSweep, FloatAndVectorOperators) {
  sweep(cells_of(std::vector<Case>{
      {"division", "r = vec4(fa / fb, fb / fd, va2 / fe);", {0.5f, -1.0f / 3.0f, 0.15f, -0.3f}, 0.5f, 0.5f},
      {"vector division",
       "r = va4 / vb4;",
       {va4[0] / vb4[0], va4[1] / vb4[1], va4[2] / vb4[2], va4[3] / vb4[3]},
       0.25f,
       0.5f},
      {"float by vector",
       "r = fe / va4 * 0.125 - fa * vb4;",
       {2 / va4[0] * 0.125f - fa * vb4[0], 2 / va4[1] * 0.125f - fa * vb4[1], 2 / va4[2] * 0.125f - fa * vb4[2],
        2 / va4[3] * 0.125f - fa * vb4[3]},
       0.25f,
       0.25f,
       2},
      {"negation", "r = -vb4 + vec4(-fa, -(-fb), 0.0, 0.0) * 0.0;", {0.7f, -0.35f, -1.25f, 2.5f}, 0.125f, 0.5f},
      {"comparisons", "r = vec4(fa < fb, fa > fb, fc <= fc, fd >= fa);", b4(1, 0, 1, 0)},
      {"equality of floats and vectors", "r = vec4(fa == 0.25, va4 == va4, va3 != vb3, va2 == va2.yx);",
       b4(1, 1, 1, 0)},
      {"equality of matrices", "r = vec4(m2 == m2, m3 != m3, m4 == mat4(1.0), mat2(fb) == mat2(0.5, 0.0, 0.0, 0.5));",
       b4(1, 0, 0, 1)},
      {"logical operators", "r = vec4(bt && bf, bt || bf, bt ^^ bf, !bf);", b4(0, 1, 1, 1)},
      {"logical operators of comparisons",
       "r = vec4(fa < fb && fc > fb, fa > fb || fd > 0.0, (fa < fb) ^^ (fc < fb), !(fa < fb) ^^ bt);", b4(1, 0, 1, 1)},
      {"logical operators skip their right side",
       "float n = 0.0; bool x = bf && (++n > 0.0); bool y = bt || (++n > 0.0); bool z = bt && (++n > 0.0);\n"
       "  r = vec4(x, y, z, n);",
       b4(0, 1, 1, 1)},
      {"selection",
       "r = vec4(bt ? fa : fb, bf ? fa : fb, fa > fb ? va2 : va2.yx) * 0.5 + 0.5;",
       {0.625f, 0.75f, 0.2f, 0.65f}},
      {"selection evaluates one side",
       "float q = 0.0; float t = bf ? (q += 1.0) : (q += 0.25); float u = bt ? (q += 0.5) : (q += 2.0); r = vec4(q, t, "
       "u, 1.0);",
       {0.75f, 0.25f, 0.75f, 1}},
      {"selection of vectors and matrices",
       "r = (bb2.y ? m4 : mat4(fb))[1] + (bt ? va4 : vb4);",
       {0.1f, 0.7f, 0.3f, 0.4f}},
      {"float increments",
       "float x = fa; float y = x++; float z = ++x; float w = x--; r = vec4(x, y, z, w);",
       {1.25f, 0.25f, 2.25f, 2.25f},
       0.25f},
      {"vector increments",
       "vec2 v = va2; vec2 w = v++; vec2 u = --v; --v; r = vec4(v, w + u);",
       {va2[0] - 1, va2[1] - 1, 2 * va2[0], 2 * va2[1]},
       0.25f,
       0.5f},
      {"matrix increments", "mat2 m = m2; mat2 n = m++; r = vec4(m[0], n[1]);", {1.5f, 0, 2, 0.25f}, 0.25f, 0.5f},
      {"compound assignment with scalars",
       "vec4 v = va4; v += fa; v -= 0.125; v *= fe; v /= fc; r = v;",
       {(0.1f + 0.125f) * 2 / 0.75f, (0.2f + 0.125f) * 2 / 0.75f, (0.3f + 0.125f) * 2 / 0.75f,
        (0.4f + 0.125f) * 2 / 0.75f},
       0.5f},
      {"compound assignment with vectors",
       "vec4 v = vb4; v += va4; v *= va4 + 1.0; v /= vec4(2.0, 4.0, 8.0, -2.0); v -= va4; r = v;",
       {(-0.6f) * 1.1f / 2 - 0.1f, 0.55f * 1.2f / 4 - 0.2f, 1.55f * 1.3f / 8 - 0.3f, (-2.1f) * 1.4f / -2 - 0.4f},
       0.25f,
       0.5f},
      {"matrix compound assignment",
       "mat2 m = m2; m *= mat2(va4); m += mat2(fa); m /= 2.0; r = vec4(m[0], m[1]);",
       {(0.45f + 0.25f) / 2, -0.05f / 2, 0.95f / 2, (-0.2f + 0.25f) / 2},
       0.5f,
       0.5f},
      {"vector times matrix assignment",
       "vec2 v = va2; v *= m2; r = vec4(v, 0.0, 0.0);",
       {va2[0] * m2[0] + va2[1] * m2[1], va2[0] * m2[2] + va2[1] * m2[3], 0, 0},
       0.5f,
       0.5f},
      {"matrix arithmetic",
       "mat2 m = m2 + mat2(va4) - m2 * 0.5; mat2 n = fb * m2 / mat2(fe, 1.0, 2.0, 0.5); "
       "r = vec4(m[0], n[1]);",
       {0.1f + 0.25f, 0.2f - 0.5f, 0.5f * 2 / 2, 0.5f * 0.25f / 0.5f},
       0.5f,
       0.5f},
      {"matrix negation and scalar",
       "mat3 m = -m3 + 1.0; r = vec4(m[1], m[2].z);",
       {-0.5f + 1, -2.0f + 1, 1.0f + 1, -1.5f + 1},
       0.25f,
       0.5f},
  }));
}
// ---------------------------------------------------------------------------
// Swizzles and constructors
// ---------------------------------------------------------------------------

TEST_P(GlslSweep, Swizzles) {
  // The components of va4 under their swizzle letters, so that an expectation such as {a.w, a.z,
  // a.y, a.x} reads like the .wzyx it belongs to.
  const V4 a{va4[0], va4[1], va4[2], va4[3]};
  // Reading and writing through a swizzle are different paths. r.zx = va2 puts 0.3 into z and -0.6
  // into x. r.xy = r.yx must read both components before it writes either, or one value would be
  // lost. In the increment case r.z receives 1.2, the value of r.y before its second increment.
  sweep(cells_of(std::vector<Case>{
      {"reversed", "r = va4.wzyx;", {a.w, a.z, a.y, a.x}},
      {"repeated", "r = va4.xxyy + va4.zwzw;", {a.x + a.z, a.x + a.w, a.y + a.z, a.y + a.w}},
      {"colour and texture names", "r = vec4(va4.bgr, va4.q) + va4.stpq * 0.0;", {a.z, a.y, a.x, a.w}},
      {"of a swizzle", "r = vec4(va4.zyx.yz, va4.wzyx.xy.yx);", {a.y, a.x, a.z, a.w}},
      {"of an expression",
       "r = vec4((va4 + vb4).wx, (va3 * 2.0).zy);",
       {a.w + vb4[3], a.x + vb4[0], 1.2f, -0.8f},
       0.125f,
       0.5f},
      {"of a call and a constructor",
       "r = vec4(normalize(vec2(fe, 0.0)).yx, vec3(fa, fb, fc).zx);",
       {0, 1, 0.75f, 0.25f}},
      {"of a matrix column and an array element",
       "r = vec4(m3[1].zx, va4s[2].wz);",
       {-1, 0.5f, 0.35f, 0.25f},
       0.5f,
       0.5f},
      {"written", "r.zx = va2; r.wy = va2.yx;", {-0.6f, 0.3f, 0.3f, -0.6f}, 0.5f, 0.5f},
      {"written one by one", "r.w = fa; r.z = fb; r.y = fc; r.x = r.w + r.z;", {0.75f, 0.75f, 0.5f, 0.25f}},
      {"swapped in place", "r = va4; r.xy = r.yx; r.zw = r.wz;", {a.y, a.x, a.w, a.z}},
      {"compound on a swizzle",
       "r = va4; r.yx += va2; r.zw *= vec2(fe, fd);",
       {a.x - 0.6f, a.y + 0.3f, a.z * 2, a.w * -1.5f},
       0.5f,
       0.5f},
      {"increment of a component",
       "r = va4; r.y++; --r.w; r.z += r.y++;",
       {a.x, a.y + 2, a.z + a.y + 1, a.w - 1},
       0.25f,
       0.25f},
      {"of a vec2 to four", "r = va2.yxyx * 0.5 + 0.5;", {0.2f, 0.65f, 0.2f, 0.65f}},
      {"constructed of a vector's components and 0, 1, -1",
       "r = vec4(va4.x, 0.0, 1.0, -va4.y) + vec4(-1.0, va2.y, 0.0, -va2.x);",
       {a.x - 1, -0.6f, 1, -a.y - 0.3f},
       0.5f,
       0.5f},
      {"constructed of components of one vector and constants",
       "vec3 v = vb3; r = vec4(-v.z, 1.0, v.x, -1.0) * vec4(1.0, 0.5, 1.0, 0.25);",
       {-0.75f, 0.5f, -0.5f, -0.25f},
       0.5f,
       0.5f},
      {"scalar expression replicated",
       "r = vec4(fa).xyzw + vec4(va3.y).wzyx;",
       {-0.15f, -0.15f, -0.15f, -0.15f},
       1,
       0.5f},
  }));
}

TEST_P(GlslSweep, Constructors) {
  // A constructor takes components in order and ignores what is left over in its last argument:
  // vec4(va3, vb3) uses only vb3.x. bool and int conversions treat any non-zero value as true and
  // cut fractions off, so int(-0.5) is 0. A larger matrix made from a smaller one is filled up
  // from the identity, which is why column 3 of mat4(m3) is (0, 0, 0, 1). Building a matrix from a
  // matrix needs version 120.
  sweep(cells_of(std::vector<Case>{
      {"vec4 of one float", "r = vec4(fc);", {0.75f, 0.75f, 0.75f, 0.75f}},
      {"vec4 of parts",
       "r = vec4(va2, fa, fb) + vec4(fa, va2, fb) * 0.5;",
       {0.3f + 0.125f, -0.6f + 0.15f, 0.25f - 0.3f, 0.75f},
       0.5f,
       0.5f},
      {"vec4 of vec3, vec3 of vec4, vec2 of vec4", "r = vec4(vec3(va4), vec2(vb4).y);", {0.1f, 0.2f, 0.3f, 0.35f}},
      {"vec4 of a mat2", "r = vec4(m2);", {0.5f, -1, 2, 0.25f}, 0.25f, 0.5f},
      {"vec4 of more components than it takes",
       "r = vec4(va3, vb3) + vec4(m3);",
       {0.2f + 1, -0.4f - 0.5f, 0.6f + 0.25f, -0.5f + 0.5f},
       0.25f,
       0.5f},
      {"vec of ints and bools",
       "r = vec4(ia4) * 0.0625 + vec4(bb4) * 0.25;",
       {0.25f + 0.25f, -0.5f, 0.75f + 0.25f, -1},
       0.5f,
       0.5f},
      {"ivec of floats", "ivec4 i = ivec4(vb4 * 4.0); r = vec4(i);", {-2, 1, 5, -10}, kInt, 0.5f},
      {"ivec of parts and bools", "ivec4 i = ivec4(bb2, ia2); r = vec4(i);", {1, 0, 3, -5}, kInt, 0.5f},
      {"bvec of floats and ints",
       "r = vec4(bvec4(vb4 + vec4(0.7, 0.0, 0.0, 0.0))) + vec4(bvec2(ia, 0), 0.0, 0.0);",
       {0 + 1, 1 + 0, 1, 1},
       0.5f},
      {"scalar conversions",
       "r = vec4(float(bt), float(ia) / 8.0, float(bool(fa)), float(bool(0)));",
       {1, 0.875f, 1, 0}},
      {"int of floats",
       "r = vec4(float(int(-0.5)), float(int(fd)), float(int(1.99)), float(int(bt)));",
       {0, -1, 1, 1},
       kInt,
       0.5f},
      {"int of large floats",
       "r = vec4(float(int(fe * 60000.0) - 120000), float(int(fe * 1.0e6) / 100000), 0.0, 0.0);",
       {0, 20, 0, 0},
       kInt,
       0.5f},
      {"bool of ints and floats", "r = vec4(bool(ib), bool(fa - 0.25), bool(ic), bool(0.0 * fa));", b4(1, 0, 1, 0)},
      {"mat2 of one float", "mat2 m = mat2(fd); r = vec4(m[0], m[1]);", {-1.5f, 0, 0, -1.5f}, 0.25f, 0.5f},
      {"mat2 of a vec4 and of columns",
       "mat2 m = mat2(va4) + mat2(va2, va2.yx); r = vec4(m[0], m[1]);",
       {0.4f, -0.4f, -0.3f, 0.7f},
       0.5f,
       0.5f},
      {"mat2 of four floats",
       "mat2 m = mat2(fa, fb, fc, fd); r = vec4(m[1], m[0]);",
       {0.75f, -1.5f, 0.25f, 0.5f},
       0.25f,
       0.5f},
      {"mat3 of columns",
       "mat3 m = mat3(va3, vb3, va3 + vb3); r = vec4(m[2], m[1].x);",
       {-0.3f, -0.15f, 1.35f, -0.5f},
       0.25f,
       0.5f},
      {"mat4 of one float and of ints",
       "mat4 m = mat4(fb) + mat4(ia4, ia4, ia4, ia4) * 0.0625; r = m[1];",
       {0.25f, -0.5f + 0.5f, 0.75f, -1},
       0.5f,
       0.5f},
      {"mat3 of a mat4",
       "mat3 m = mat3(m4); r = vec4(m[2], m[0].y);",
       {m4[8], m4[9], m4[10], m4[1]},
       0.5f,
       0.5f,
       1,
       kBoth,
       "",
       120},
      {"mat4 of a mat3",
       "mat4 m = mat4(m3); r = m[2] + m[3];",
       {m3[6], m3[7], m3[8], 1},
       0.25f,
       0.5f,
       1,
       kBoth,
       "",
       120},
      {"mat2 of a mat3, mat3 of a mat2",
       "mat2 a = mat2(m3); mat3 b = mat3(m2); r = vec4(a[1], b[2].z, b[1].z);",
       {m3[3], m3[4], 1, 0},
       0.25f,
       0.5f,
       1,
       kBoth,
       "",
       120},
      {"non-square of a square and back",
       "mat2x3 a = mat2x3(m4); mat4 b = mat4(m23); r = vec4(a[1], b[3].w) + b[1];",
       {m4[4] + nonsquare(3), m4[5] + nonsquare(4), m4[6] + nonsquare(5), 1},
       0.5f,
       0.5f,
       1,
       kBoth,
       "",
       120},
      {"vec of a non-square matrix",
       "r = vec4(m32);",
       {nonsquare(0), nonsquare(1), nonsquare(2), nonsquare(3)},
       1,
       0.5f,
       1,
       kBoth,
       "",
       120},
      {"array constructors",
       "float a[3] = float[3](fa, fb, fc); vec2 b[] = vec2[](va2, va2.yx); "
       "r = vec4(a[2], b[1], float(b.length()) * 0.25);",
       {0.75f, -0.6f, 0.3f, 0.5f},
       0.5f,
       0.5f,
       1,
       kBoth,
       "",
       120},
      {"implicit int to float",
       "float x = ia; vec2 v = ia2; r = vec4(x, v, ia * fa);",
       {7, 3, -5, 1.75f},
       0.0625f,
       0.5f,
       1,
       kBoth,
       "",
       120},
  }));
}
// ---------------------------------------------------------------------------
// Arrays and structures
// ---------------------------------------------------------------------------

const char kRecords[] =
    "struct Inner { float f; vec2 v; };\n"
    "struct Outer { Inner in1; vec3 c; Inner in2[2]; mat2 m; };\n"
    "struct Rec { float f; vec3 v; int i; bool b; mat2 m; };\n"
    "uniform Rec ur;\n"
    "uniform Rec urs[2];\n";

void set_records(GLuint p) {
  // The offset k makes the three records differ: 0 for ur, 0.125 for urs[0] and 0.25 for urs[1].
  // Reading the wrong element of the array therefore shows as another colour.
  for (const auto &[prefix, k] : {std::pair{"ur.", 0.0f}, std::pair{"urs[0].", 0.125f}, std::pair{"urs[1].", 0.25f}}) {
    // A structure uniform cannot be set as a whole: each member has a location of its own under
    // its full name, such as "urs[1].v". Members a program does not use give -1 and are ignored.
    auto at = [&](const char *member) { return glGetUniformLocation(p, (std::string(prefix) + member).c_str()); };
    glUniform1f(at("f"), 0.5f + k);
    glUniform3f(at("v"), 0.1f + k, 0.2f + k, 0.3f + k);
    // i becomes 3, 4 and 5 for the three records.
    glUniform1i(at("i"), 3 + int(k * 8));
    // True only for urs[0]. The comparison with == is exact here, since 0.125 has an exact float
    // value and k is that same constant.
    glUniform1i(at("b"), k == 0.125f);
    // Column by column: (k, 0.5) and (0.75, 1 - k), so ur.m is (0, 0.5) and (0.75, 1).
    const float m[4] = {k, 0.5f, 0.75f, 1.0f - k};
    glUniformMatrix2fv(at("m"), 1, GL_FALSE, m);
  }
}

// Cases that read the records' uniforms.
std::vector<Cell> with_records(std::vector<Case> cases) {
  std::vector<Cell> out;
  for (Case &c : cases) {
    // The structure types go first, because the case's own declarations may already use them, as
    // the functions taking an Inner do.
    c.decls = kRecords + c.decls;
    for (Cell &cell : cells_of(c)) {
      // Replaces the empty setup, so all members of all records are loaded for each cell after the
      // ordinary inputs.
      cell.setup = set_records;
      out.push_back(std::move(cell));
    }
  }
  return out;
}

TEST_P(GlslSweep, Arrays) {
  // Indices such as ia - 7 (0), ic - 1 (1) and ic (2) are known only at run time. The function
  // first() overwrites its own array parameter with 9.0 after reading it; as an in argument it is
  // a copy, and fa3 must not change. Array constructors, whole-array assignment and length() need
  // GLSL 1.20, and those cases carry that version.
  sweep(cells_of(std::vector<Case>{
      {"constant indices",
       "float a[3]; a[0] = fa; a[1] = fb; a[2] = a[0] + a[1]; r = vec4(a[2], a[1], a[0], 1.0);",
       {0.75f, 0.5f, 0.25f, 1}},
      {"a uniform array by a variable index",
       "r = vec4(fa3[ic], fa3[ic - 1], va4s[ic].xy);",
       {0.875f, 0.5f, 0.9f, 0.15f}},
      {"a uniform array in a loop",
       "for (int i = 0; i < 3; i++) r += vec4(fa3[i], va4s[i].yzw) * 0.25;",
       {0.375f, 0.2375f, 0.3125f, 1.3875f},
       0.5f},
      {"a local array written and read by variable indices",
       "vec4 a[4]; for (int i = 0; i < 4; i++) a[i] = vec4(float(i) * 0.25);\n"
       "  a[ic] = va4; a[ia - 6] += vb4 * 0.0; r = vec4(a[ic].w, a[ic + 1].x, a[1].y, a[ia - 7].z);",
       {0.4f, 0.75f, 0.25f, 0}},
      {"an index computed in a loop",
       "float a[4]; for (int i = 0; i < 4; i++) a[i] = float(i); int j = 0;\n"
       "  for (int i = 0; i < 4; i++) if (a[i] == 2.0) j = i;\n"
       "  r = vec4(a[j] * 0.25, float(j) * 0.25, a[3 - j] * 0.25, 1.0);",
       {0.5f, 0.5f, 0.25f, 1}},
      {"an index of an index",
       "int a[3]; a[0] = 2; a[1] = 0; a[2] = 1; r = vec4(fa3[a[a[ia - 7]]], fa3[a[1]], 0.0, 1.0);",
       {0.5f, 0.125f, 0, 1}},
      {"an array of matrices",
       "mat2 a[2]; a[0] = m2; a[1] = mat2(fa); r = vec4(a[ic - 1][1], a[ic - 2][ic - 1]);",
       {0, 0.25f, 2, 0.25f},
       0.25f,
       0.5f},
      {"arrays passed to functions",
       "r = vec4(sum(fa3), first(fa3), 0.0, 1.0);",
       {1.5f, 0.125f, 0, 1},
       0.5f,
       0.0f,
       1,
       kBoth,
       "float sum(float a[3]) { return a[0] + a[1] + a[2]; }\n"
       "float first(in float a[3]) { float b = a[0]; a[0] = 9.0; return b; }\n"},
      {"array out arguments",
       "float a[3]; fill(a, fa); r = vec4(a[0], a[1], a[2], 1.0);",
       {0.25f, 0.5f, 0.75f, 1},
       1,
       0,
       1,
       kBoth,
       "void fill(out float a[3], float x) { for (int i = 0; i < 3; i++) a[i] = x * float(i + 1); }\n",
       120},
      {"whole arrays assigned and compared",
       "float a[3] = float[3](fa, fb, fc); float b[3]; b = a; b[1] = fd; float c[3] = a;\n"
       "  r = vec4(b[1], b[2], float(a == c), float(a == b));",
       {-1.5f, 0.75f, 1, 0},
       0.25f,
       0.5f,
       1,
       kBoth,
       "",
       120},
      {"length of arrays",
       "float a[5]; r = vec4(float(a.length()), float(fa3.length()), 0.0, 1.0);",
       {5, 3, 0, 1},
       0.125f,
       0,
       1,
       kBoth,
       "",
       120},
      {"constant arrays",
       "r = vec4(k[ic], k[0], k[ia - 6], 1.0);",
       {0.75f, 0.25f, 0.5f, 1},
       1,
       0,
       1,
       kBoth,
       "const float k[3] = float[3](0.25, 0.5, 0.75);\n",
       120},
  }));
}

TEST_P(GlslSweep, Structures) {
  // The nested case changes one member through a variable index: in2[1].v starts as (-0.6, 0.3)
  // and becomes (0.4, 0.3), while in2[0] keeps what it was given before. The equality case keeps
  // the result of s == t from before t is changed. Functions receive structures by copy, so
  // twice() returns a doubled one without touching s, while halve() changes s through inout.
  sweep(with_records({
      {"local structure",
       "Inner s; s.f = fa; s.v = va2; r = vec4(s.v, s.f, 1.0);",
       {0.3f, -0.6f, 0.25f, 1},
       0.5f,
       0.5f},
      {"constructor and copy",
       "Inner s = Inner(fa, va2); Inner t = s; t.f = fc; r = vec4(s.f, t.f, t.v);",
       {0.25f, 0.75f, 0.3f, -0.6f},
       0.5f,
       0.5f},
      {"equality",
       "Inner s = Inner(fa, va2); Inner t = s; bool e = s == t; t.v.y = 0.0;\n"
       "  r = vec4(e, s != t, s == Inner(0.25, vec2(0.3, -0.6)), t == s);",
       b4(1, 1, 1, 0)},
      {"nested",
       "Outer o; o.in1 = Inner(fa, va2); o.c = va3; o.in2[0] = o.in1; o.in2[1] = Inner(fb, va2.yx);\n"
       "  o.m = m2; o.in2[ic - 1].v.x += 1.0; r = vec4(o.in2[1].v, o.in2[0].f + o.c.z, o.m[1].x);",
       {0.4f, 0.3f, 0.85f, 2},
       0.25f,
       0.25f},
      {"nested constructor",
       "Outer o = Outer(Inner(fa, va2), va3, Inner[2](Inner(fb, va2), Inner(fc, va2.yx)), m2);\n"
       "  r = vec4(o.in2[1].f, o.in2[1].v, 1.0).xyzw;",
       {0.75f, -0.6f, 0.3f, 1},
       0.5f,
       0.5f,
       1,
       kBoth,
       "",
       120},
      {"an array of structures by a variable index",
       "Inner a[3]; for (int i = 0; i < 3; i++) a[i] = Inner(float(i) * 0.25, vec2(float(i) * 0.125));\n"
       "  r = vec4(a[ic].f, a[ic - 1].v, a[ia - 7].f);",
       {0.5f, 0.125f, 0.125f, 0}},
      {"structure in and out of functions",
       "Inner s = Inner(fa, va2); Inner t = twice(s); halve(s);\n"
       "  r = vec4(t.f, t.v.x, s.f, s.v.y);",
       {0.5f, 0.6f, 0.125f, -0.3f},
       0.5f,
       0.5f,
       1,
       kBoth,
       "Inner twice(Inner s) { s.f *= 2.0; s.v *= 2.0; return s; }\n"
       "void halve(inout Inner s) { s.f *= 0.5; s.v *= 0.5; }\n"},
      {"uniform structure",
       "r = vec4(ur.f, ur.v.z, float(ur.i) * 0.125, float(ur.b)) + vec4(ur.m[1], ur.m[0]) * 0.0;",
       {0.5f, 0.3f, 0.375f, 0}},
      {"uniform structure's matrix", "r = vec4(ur.m[0], ur.m[1]);", {0, 0.5f, 0.75f, 1}},
      {"uniform array of structures",
       "r = vec4(urs[1].f, urs[0].v.y, float(urs[1].i) * 0.125, float(urs[0].b));",
       {0.75f, 0.325f, 0.625f, 1}},
      {"uniform array of structures by a variable index",
       "r = vec4(urs[ic - 1].f, urs[ic - 2].v.x, urs[ic - 1].m[1].y, float(urs[ic - 2].b));",
       {0.75f, 0.225f, 0.75f, 1}},
  }));
}

// ---------------------------------------------------------------------------
// Control flow and functions
// ---------------------------------------------------------------------------

TEST_P(GlslSweep, ControlFlow) {
  // The expected numbers count iterations. In the break case float(i) * 0.25 first exceeds 1 at i
  // = 5, so five steps of 0.125 give 0.625. In the continue case i = 1 and 3 are left out of the
  // seven, again five steps, and the last i of 6 gives 0.75. In the nested loops the inner body
  // runs 1 + 1 + 2 = 4 times before the outer break at i = 2.
  sweep(cells_of(std::vector<Case>{
      {"nested if and else",
       "if (fa > fb) r.x = 1.0; else if (fa > 0.0) { if (fd < 0.0) r.x = 0.5; else r.x = 0.25; } else r.x = 0.0;\n"
       "  if (bt) { r.y = 1.0; if (bf) r.y = 0.0; } else r.y = 0.5;",
       {0.5f, 1, 0, 1}},
      {"if on vector and logical conditions",
       "if (any(lessThan(va4, vb4)) && !all(bb4)) r.x = 1.0;\n"
       "  if (va2.x > 0.0 ^^ va2.y > 0.0) r.y = 1.0;\n"
       "  if (bf || fa == 0.25) r.z = 1.0; if (bb3.x) r.w = 0.0;",
       {1, 1, 1, 1}},
      {"for with break",
       "for (int i = 0; i < 10; i++) { if (float(i) * fa > 1.0) break; r.x += 0.125; }",
       {0.625f, 0, 0, 1}},
      {"for with continue",
       "for (int i = 0; i < ia; i++) { if (i == 1 || i == 3) continue; r.x += 0.125; r.y = float(i) * 0.125; }",
       {0.625f, 0.75f, 0, 1}},
      {"while", "float x = fe; while (x > 0.1) { x *= 0.5; r.x += 0.125; } r.y = x;", {0.625f, 0.0625f, 0, 1}},
      {"do while",
       "int i = 0; do { r.x += 0.25; i++; } while (i < ic); do r.y += 0.5; while (bf);",
       {0.5f, 0.5f, 0, 1}},
      {"nested loops with breaks and continues",
       "for (int i = 0; i < 4; i++) {\n"
       "    for (int j = 0; j < 4; j++) { if (j > i) break; if (j == 1) continue; r.x += 0.0625; }\n"
       "    if (i == ic) { r.y = float(i) * 0.25; break; }\n"
       "  }",
       {0.25f, 0.5f, 0, 1}},
      {"a loop of a uniform's count counting down",
       "for (int i = ia; i > 0; i -= 2) r.x += 0.125; r.y = float(ia) * 0.0;",
       {0.5f, 0, 0, 1}},
      {"a loop with a float counter", "for (float f = 0.0; f < fe; f += fb) r.x += 0.125;", {0.5f, 0, 0, 1}},
      {"a loop whose body writes its counter", "for (int i = 0; i < 8; i++) { r.x += 0.125; i++; }", {0.5f, 0, 0, 1}},
      {"a value leaving a loop by break",
       "float a = fa; for (int i = 0; i < ia; i++) { a += 0.125; if (a > fb) break; } r = vec4(a, 0.0, 0.0, 1.0);",
       {0.625f, 0, 0, 1}},
      {"loops and ifs in functions",
       "r = vec4(count(fe), count(fa), 0.0, 1.0);",
       {0.75f, 0.125f, 0, 1},
       1,
       0,
       1,
       kBoth,
       "float count(float x) { float n = 0.0; for (int i = 0; i < 8; i++) { if (x <= 0.0) break; x -= 0.25; n += "
       "0.125; }"
       " if (n > 0.5) n -= 0.25; return n; }\n"},
  }));
}

TEST_P(GlslSweep, Functions) {
  // The cases fix when arguments are read and written back. An in parameter is a copy, so a = 9.0
  // in f has no effect outside. For h(v.wx) the function gets (0.4, 0.1), swaps it, adds 0.1 and
  // returns (0.2, 0.5) into w and x. Arguments are evaluated from left to right, so two(n += 0.25,
  // n *= 2.0) receives 0.25 and 0.5.
  sweep(cells_of(std::vector<Case>{
      {"in, out and inout arguments",
       "float a = fa, b, c = fb; f(a, b, c); r = vec4(a, b, c, 1.0);",
       {0.25f, 0.5f, 0.75f, 1},
       1,
       0,
       1,
       kBoth,
       "void f(in float a, out float b, inout float c) { b = a * 2.0; c += a; a = 9.0; }\n"},
      {"out arguments of vectors and matrices",
       "vec3 v; mat2 m; g(v, m); r = vec4(v.zy, m[1]);",
       {0.6f, -0.4f, 2, 0.25f},
       0.25f,
       0.5f,
       1,
       kBoth,
       "void g(out vec3 v, out mat2 m) { v = va3; m = m2; }\n"},
      {"out arguments that are swizzles and elements",
       "vec4 v = vec4(0.0); float a[2]; g(v.zx, a[1]); g(v.yw, a[0]); r = vec4(v.xz, a[1], a[0]) + v.yyww * 0.0;",
       {0.25f, 0.5f, 0.25f, 0.25f},
       1,
       0,
       1,
       kBoth,
       "void g(out vec2 p, out float q) { p = vec2(fb, fa); q = fa; }\n"},
      {"inout of a swizzle",
       "vec4 v = va4; h(v.wx); r = v;",
       {0.5f, 0.2f, 0.3f, 0.2f},
       1,
       0,
       1,
       kBoth,
       "void h(inout vec2 p) { p = p.yx + vec2(0.1); }\n"},
      {"calls of calls",
       "r = vec4(f1(fa), f2(f1(fb)), f3(va2), 1.0);",
       {0.5f, 0.875f, 0.15f, 1},
       1,
       0,
       1,
       kBoth,
       "float f1(float x) { return x * 2.0; }\n"
       "float f2(float x) { return f1(x) * 0.25 + 0.375; }\n"
       "float f3(vec2 v) { return f2(v.x) - f1(v.y) * 0.0 - 0.375 - 0.0; }\n"},
      {"overloads",
       "r = vec4(o(fa), o(va2), o(ia), o(bt));",
       {0.125f, 0.3f, 0.875f, 1},
       1,
       0,
       1,
       kBoth,
       "float o(float x) { return x * 0.5; }\n"
       "float o(vec2 x) { return x.x; }\n"
       "float o(int x) { return float(x) * 0.125; }\n"
       "float o(bool x) { return x ? 1.0 : 0.0; }\n"},
      {"a prototype before main",
       "r = vec4(later(fa), 0.0, 0.0, 1.0);",
       {0.75f, 0, 0, 1},
       1,
       0,
       1,
       kBoth,
       "float later(float x);\n",
       110,
       "float later(float x) { return x * 3.0; }\n"},
      {"early returns",
       "r = vec4(early(fa), early(fd), early(fe), 1.0);",
       {0.25f, 0, 1, 1},
       1,
       0,
       1,
       kBoth,
       "float early(float x) { if (x < 0.0) return 0.0; if (x > 1.0) { return 1.0; } return x; }\n"},
      {"a call in a loop condition",
       "int n = 0; while (below(n)) n++; r = vec4(float(n) * 0.125, 0.0, 0.0, 1.0);",
       {0.375f, 0, 0, 1},
       1,
       0,
       1,
       kBoth,
       "bool below(int n) { return n < ia - 4; }\n"},
      {"arguments evaluated once in order",
       "float n = 0.0; float x = two(n += 0.25, n *= 2.0); r = vec4(x, n, 0.0, 1.0);",
       {0.75f, 0.5f, 0, 1},
       1,
       0,
       1,
       kBoth,
       "float two(float a, float b) { return a + b; }\n"},
  }));
}
// ---------------------------------------------------------------------------
// Varyings and the built-in inputs of the fragment stage
// ---------------------------------------------------------------------------

// A program of the two shaders, each after the fixed inputs (an empty
// shader: that stage's fixed function).
Cell program(std::string name, const std::string &vs, const std::string &fs, std::function<V4(const Pixel &)> want,
             int tolerance = 1, std::function<void(GLuint)> setup = nullptr,
             std::function<void(float, float, float, float)> draw = nullptr, int version = 110) {
  // The version applies to both stages. Fragment cells that need samplers do not fit this form and
  // replace the fs of the returned cell with a text of their own.
  const std::string head = header(version);
  // Filled by position in the order of Cell's fields. An empty text must stay empty: with the
  // header added it would no longer be recognised as fixed function by build().
  return {std::move(name),
          vs.empty() ? "" : head + vs,
          fs.empty() ? "" : head + fs,
          std::move(want),
          tolerance,
          std::move(setup),
          std::move(draw)};
}

// For cells of one colour: the returned function ignores the pixel and gives its own copy of v.
std::function<V4(const Pixel &)> everywhere(V4 v) {
  return [v](const Pixel &) { return v; };
}

// The cell as a quad of the given winding, each corner of colour `c`.
void quad(float x0, float y0, float x1, float y1, bool clockwise) {
  glBegin(GL_QUADS);
  // The corners run counter-clockwise from the lower left. For a clockwise quad the list is walked
  // backwards from the last corner, which turns the winding over while the area stays the same.
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int k = 0; k < 4; k++) {
    const float *c = corners[clockwise ? 3 - k : k];
    // Computed from the position, not from the order of the corners, so a pixel has the same
    // texture coordinates under either winding. The rectangle must not be empty, as its sides are
    // the divisors.
    glTexCoord2f((c[0] - x0) / (x1 - x0), (c[1] - y0) / (y1 - y0));
    glVertex2f(c[0], c[1]);
  }
  glEnd();
}
// Gives quad() the signature of Cell::draw, so that it can be passed directly as a cell's draw.
void clockwise_quad(float x0, float y0, float x1, float y1) { quad(x0, y0, x1, y1, true); }

TEST_P(GlslSweep, Varyings) {
  const char *vs_pos = "  gl_Position = ftransform();\n";
  // Writes the position first and then the cell's own assignments; the body has to bring its own
  // newline and semicolons.
  auto vs = [&](const std::string &decls, const std::string &body) {
    return decls + "void main() {\n" + vs_pos + body + "}\n";
  };
  auto fs = [](const std::string &decls, const std::string &colour) {
    return decls + "void main() { gl_FragColor = " + colour + "; }\n";
  };
  // Twelve vec4 are 48 components. Together with the built-in colours, texture coordinates and fog
  // coordinate of that cell they fill many interpolation slots at once.
  const std::string many_decls = "varying vec4 v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11;\n";
  std::string many_writes, many_sum = "(v0";
  for (int k = 0; k < 12; k++) {
    // Each varying gets its own mix: x and y change with k, while z is set only by v7 and w only
    // by v11. Losing one of these two or reading it twice shows up in a channel of its own.
    many_writes += "  v" + std::to_string(k) + " = vec4(" + number(float(k) / 64.0f) + ", " +
                   number(float(k % 3) / 32.0f) + ", " + number(k == 7 ? 0.5f : 0.0f) + ", " +
                   number(k == 11 ? 0.25f : 0.0f) + ");\n";
    // v0 is already in the string, so the plus sign is left out for k = 0.
    if (k)
      many_sum += " + v" + std::to_string(k);
  }
  many_sum += ")";
  float many_x = 0, many_y = 0;
  for (int k = 0; k < 12; k++) {
    // Adds up the same constants as the shader does, so the expectation follows if the pattern
    // changes. The y parts run 0, 1, 2 four times over, which makes 12 / 32 = 0.375.
    many_x += float(k) / 64.0f;
    many_y += float(k % 3) / 32.0f;
  }
  // Most values are the same at the four vertices, so the cells test that each varying arrives in
  // its own place; the cell named "interpolated" tests the interpolation itself and is allowed 2
  // steps. The shaders that index gl_TexCoord by a variable first declare it again with a size,
  // which GLSL asks for. The last cell expects the built-in colours clamped to 0 to 1 but the
  // texture coordinate of 2.0 intact, shown as 2.0 * 0.25.
  sweep(std::vector<Cell>{
      program("float, vec2, vec3",
              vs("varying float a; varying vec2 b; varying vec3 c;\n", "  a = fa; b = va2; c = va3;\n"),
              fs("varying float a; varying vec2 b; varying vec3 c;\n", "vec4(a, b.y, c.z, c.x) * 0.5 + 0.5"),
              everywhere({0.625f, 0.2f, 0.8f, 0.6f})),
      program("vec4 and mat2", vs("varying vec4 a; varying mat2 m;\n", "  a = vb4 * 0.25; m = m2;\n"),
              fs("varying vec4 a; varying mat2 m;\n", "vec4(a.w, m[0].y, m[1].x, m[1].y) * 0.25 + 0.5"),
              everywhere({vb4[3] * 0.0625f + 0.5f, 0.25f, 1.0f, 0.5625f})),
      program("mat3", vs("varying mat3 m;\n", "  m = m3;\n"),
              fs("varying mat3 m;\n", "vec4(m[0].z, m[1].y, m[2].x, m[2].z) * 0.25 + 0.5"),
              everywhere({0.5625f, 1.0f, 0.4375f, 0.875f})),
      program("mat4", vs("varying mat4 m;\n", "  m = m4;\n"),
              fs("varying mat4 m;\n", "vec4(m[0].x, m[1].y, m[2].z, m[3].w) * 0.5 + 0.5"),
              everywhere({m4[0] * 0.5f + 0.5f, m4[5] * 0.5f + 0.5f, m4[10] * 0.5f + 0.5f, m4[15] * 0.5f + 0.5f})),
      program("float array", vs("varying float a[3];\n", "  a[0] = fa; a[1] = fb; a[2] = fc;\n"),
              fs("varying float a[3];\n", "vec4(a[2], a[0], a[1], 1.0)"), everywhere({0.75f, 0.25f, 0.5f, 1})),
      program("array written by a variable index",
              vs("varying vec2 a[3];\n", "  for (int i = 0; i < 3; i++) a[i] = vec2(fa3[i]);\n  a[ic] = va2.yx;\n"),
              fs("varying vec2 a[3];\n", "vec4(a[2], a[1].x, a[0].y) * 0.5 + 0.5"),
              everywhere({0.2f, 0.65f, 0.75f, 0.5625f})),
      program("array read by a variable index",
              vs("varying vec2 a[3];\n", "  a[0] = va2; a[1] = va2.yx; a[2] = vec2(fa, fb);\n"),
              fs("varying vec2 a[3];\n", "vec4(a[ic], a[ic - 1]) * 0.5 + 0.5"),
              everywhere({0.625f, 0.75f, 0.2f, 0.65f})),
      program("non-square matrices and matrix arrays",
              vs("varying mat2x3 a; varying mat3x4 b; varying mat2 c[2];\n",
                 "  a = m23; b = m34; c[0] = m2; c[1] = mat2(fa);\n"),
              fs("varying mat2x3 a; varying mat3x4 b; varying mat2 c[2];\n",
                 "vec4(a[1].z, b[2].w, c[0][1].y, c[1][1].y) * 0.5 + 0.5"),
              everywhere({nonsquare(5) * 0.5f + 0.5f, nonsquare(11) * 0.5f + 0.5f, 0.625f, 0.625f}), 1, nullptr,
              nullptr, 120),
      program("twelve vec4 and the built-in varyings",
              vs(many_decls, many_writes +
                                 "  gl_TexCoord[0] = vec4(fa); gl_TexCoord[1] = vec4(fb);\n"
                                 "  gl_FrontColor = va4; gl_FrontSecondaryColor = vec4(fc); gl_FogFragCoord = fe;\n"),
              fs(many_decls, many_sum + " + vec4(gl_TexCoord[0].x + gl_TexCoord[1].y, gl_Color.w, gl_SecondaryColor.z, "
                                        "gl_FogFragCoord) * 0.125"),
              everywhere({many_x + 0.75f * 0.125f, many_y + 0.4f * 0.125f, 0.5f + 0.75f * 0.125f, 0.25f + 0.25f})),
      program("a varying written in part", vs("varying vec4 a;\n", "  a.yw = va2 * 0.5 + 0.5;\n"),
              fs("varying vec4 a;\n", "vec4(a.w, a.y, 0.0, 1.0)"), everywhere({0.2f, 0.65f, 0, 1})),
      program("a varying written in a loop and a branch",
              vs("varying vec4 a;\n",
                 "  a = vec4(0.0); for (int i = 0; i < ia; i++) a.x += 0.0625;\n"
                 "  if (fa > fb) a.y = 1.0; else a.y = 0.5; a.zw = vec2(fa);\n"),
              fs("varying vec4 a;\n", "a"), everywhere({0.4375f, 0.5f, 0.25f, 0.25f})),
      program(
          "interpolated",
          vs("varying vec4 a;\n", "  a = vec4(gl_MultiTexCoord0.xy, 1.0 - gl_MultiTexCoord0.x, 0.5);\n"),
          fs("varying vec4 a;\n", "a"),
          [](const Pixel &p) {
            return V4{p.u, p.v, 1 - p.u, 0.5f};
          },
          2),
      program("read in a function", vs("varying vec3 a;\n", "  a = va3;\n"),
              fs("varying vec3 a;\nvec4 f() { vec3 b = a.zyx; return vec4(b, 1.0); }\n", "f() * 0.5 + 0.5"),
              everywhere({0.8f, 0.3f, 0.6f, 1})),
      program("texture coordinates by constant indices",
              vs("", "  gl_TexCoord[2] = va4; gl_TexCoord[0] = vb4 * 0.25;\n"),
              fs("", "vec4(gl_TexCoord[2].xy, gl_TexCoord[0].zw) * 0.5 + 0.5"),
              everywhere({0.55f, 0.6f, 1.25f * 0.125f + 0.5f, -2.5f * 0.125f + 0.5f})),
      program("texture coordinates written by a variable index",
              vs("varying vec4 gl_TexCoord[3];\n",
                 "  for (int i = 0; i < 3; i++) gl_TexCoord[i] = vec4(0.0); gl_TexCoord[ic] = va4;\n"),
              fs("varying vec4 gl_TexCoord[3];\n", "gl_TexCoord[2] + gl_TexCoord[1] + gl_TexCoord[0]"),
              everywhere({0.1f, 0.2f, 0.3f, 0.4f})),
      program("texture coordinates read by a variable index",
              vs("varying vec4 gl_TexCoord[3];\n",
                 "  gl_TexCoord[0] = vec4(fa); gl_TexCoord[1] = va4; gl_TexCoord[2] = vec4(fb);\n"),
              fs("varying vec4 gl_TexCoord[3];\n", "gl_TexCoord[ic - 1] + gl_TexCoord[ic] * 0.5"),
              everywhere({0.35f, 0.45f, 0.55f, 0.65f})),
      program("outputs read back in the vertex shader",
              vs("varying vec4 v;\n",
                 "  v = va4; v.x += v.y; gl_FrontColor = v * 2.0; gl_TexCoord[0] = gl_FrontColor.wzyx;\n"
                 "  gl_FogFragCoord = gl_Position.w * 0.5 + gl_TexCoord[0].x;\n"),
              fs("varying vec4 v;\n", "vec4(v.x, gl_Color.y, gl_TexCoord[0].z, gl_FogFragCoord * 0.5)"),
              everywhere({0.3f, 0.4f, 0.4f, (0.5f + 0.8f) * 0.5f})),
      program("the fog coordinate", vs("", "  gl_FogFragCoord = fc;\n"), fs("", "vec4(gl_FogFragCoord, 0.0, 0.0, 1.0)"),
              everywhere({0.75f, 0, 0, 1})),
      program("colours clamped, texture coordinates not",
              vs("",
                 "  gl_FrontColor = vec4(1.5, -0.5, 0.25, 2.0); gl_FrontSecondaryColor = vec4(-1.0, 3.0, 0.5, 0.5);\n"
                 "  gl_TexCoord[0] = vec4(1.5, -0.5, 0.25, 2.0);\n"),
              fs("", "vec4(gl_Color.xy, gl_SecondaryColor.y, gl_TexCoord[0].w * 0.25)"), everywhere({1, 0, 1, 0.5f})),
  });
}

TEST_P(GlslSweep, FragmentInputs) {
  // Front and back colours differ in each of red, green and blue, so the sum of primary and
  // secondary colour tells which side was taken: (0.1, 0.45, 0.3) for the front and (1, 0.75,
  // 0.25) for the back.
  const std::string vs_colours =
      "void main() { gl_Position = ftransform(); gl_FrontColor = va4; gl_BackColor = vec4(fb, fc, fa, 1.0);\n"
      "  gl_FrontSecondaryColor = vec4(0.0, fa, 0.0, 1.0); gl_BackSecondaryColor = vec4(fc, 0.0, 0.0, 1.0); }\n";
  // GL uses the back colours of a vertex shader only while two-sided colour is enabled. It is
  // switched off again after the draw, since a later cell expects a back face to show the front
  // colours without it.
  auto two_sided = [](bool clockwise) {
    return [clockwise](float x0, float y0, float x1, float y1) {
      glEnable(GL_VERTEX_PROGRAM_TWO_SIDE);
      quad(x0, y0, x1, y1, clockwise);
      glDisable(GL_VERTEX_PROGRAM_TWO_SIDE);
    };
  };
  const std::string fs_colours = "void main() { gl_FragColor = gl_Color + gl_SecondaryColor; }\n";
  const std::string facing =
      "void main() { gl_FragColor = gl_FrontFacing ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0); }\n";
  // All four components are doubled, so after the division by w the quad lands on the same pixels
  // at the same depth. Only gl_FragCoord.w, which is 1 / w, changes to 0.5.
  const std::string wide_w = "void main() { gl_Position = ftransform() * 2.0; }\n";
  sweep(std::vector<Cell>{
      program("gl_FragCoord.xy", "",
              "void main() { gl_FragColor = vec4(fract(gl_FragCoord.xy / 4.0), gl_FragCoord.xy / 64.0); }\n",
              [](const Pixel &p) {
                // Cells start at multiples of 4 pixels, so fract(x / 4) is the pixel's u. x / 64
                // also tells the cells apart and shows whether the coordinate is that of the
                // window.
                return V4{fract(p.x / 4), fract(p.y / 4), p.x / 64, p.y / 64};
              }),
      program("gl_FragCoord.zw", "", "void main() { gl_FragColor = vec4(gl_FragCoord.zw, 0.0, 1.0); }\n",
              everywhere({0.5f, 1, 0, 1})),
      program("gl_FragCoord.w of a clip w of 2", wide_w,
              "void main() { gl_FragColor = vec4(gl_FragCoord.zw, 0.0, 1.0); }\n", everywhere({0.5f, 0.5f, 0, 1})),
      program("gl_FragCoord in a function and a condition", "",
              "vec2 at() { return gl_FragCoord.xy; }\n"
              "void main() { if (fract(at().x / 4.0) < 0.5) gl_FragColor = vec4(1.0); else gl_FragColor = vec4(0.0, "
              "0.0, 0.0, 1.0); }\n",
              [](const Pixel &p) {
                return p.u < 0.5f ? V4{1, 1, 1, 1} : V4{0, 0, 0, 1};
              }),
      program("gl_FrontFacing of a front face", "", facing, everywhere({0, 1, 0, 1})),
      program("gl_FrontFacing of a back face", "", facing, everywhere({1, 0, 0, 1}), 1, nullptr, clockwise_quad),
      program("gl_FrontFacing with clockwise fronts", "", facing, everywhere({0, 1, 0, 1}), 1, nullptr,
              [](float x0, float y0, float x1, float y1) {
                // With clockwise fronts, a clockwise quad counts as front-facing. The default of
                // counter-clockwise is restored at once, as later cells rely on it.
                glFrontFace(GL_CW);
                clockwise_quad(x0, y0, x1, y1);
                glFrontFace(GL_CCW);
              }),
      program("front colours of a front face", vs_colours, fs_colours, everywhere({0.1f, 0.45f, 0.3f, 1}), 1, nullptr,
              two_sided(false)),
      program("back colours of a back face", vs_colours, fs_colours, everywhere({1, 0.75f, 0.25f, 1}), 1, nullptr,
              two_sided(true)),
      program("front colours of a back face without two-sided colour", vs_colours, fs_colours,
              everywhere({0.1f, 0.45f, 0.3f, 1}), 1, nullptr, clockwise_quad),
      program("fixed-function colours", "", fs_colours, everywhere({0.5f, 0.375f, 0.25f, 1}), 1, nullptr,
              [](float x0, float y0, float x1, float y1) {
                // The current colour and secondary colour belong to the context, not to the
                // program, so after the quad they go back to GL's initial white and black. The sum
                // seen by the shader is (0.25 + 0.25, 0.125 + 0.25, 0.25 + 0), which is (0.5,
                // 0.375, 0.25).
                glColor4f(0.25f, 0.125f, 0.25f, 0.5f);
                glSecondaryColor3f(0.25f, 0.25f, 0.0f);
                quad(x0, y0, x1, y1, false);
                glColor4f(1, 1, 1, 1);
                glSecondaryColor3f(0, 0, 0);
              }),
      program(
          "fixed-function texture coordinates and matrix", "",
          "void main() { gl_FragColor = vec4(gl_TexCoord[0].xy, gl_TexCoord[1].zw); }\n",
          [](const Pixel &p) {
            // The texture matrix is a translation after a scale, so u becomes 0.5 * u + 0.25 and v
            // becomes 0.5 * v.
            return V4{p.u * 0.5f + 0.25f, p.v * 0.5f, 0.75f, 0.5f};
          },
          2, nullptr,
          [](float x0, float y0, float x1, float y1) {
            // Unit 0 is the active one, so only its matrix changes, and the coordinates of unit 1
            // pass through as given. The matrix is reset while the texture mode is still selected,
            // then the mode returns to modelview, and unit 1's coordinate goes back to its initial
            // (0, 0, 0, 1).
            glMatrixMode(GL_TEXTURE);
            glTranslatef(0.25f, 0, 0);
            glScalef(0.5f, 0.5f, 1);
            glMultiTexCoord4f(GL_TEXTURE1, 0, 0, 0.75f, 0.5f);
            quad(x0, y0, x1, y1, false);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            glMultiTexCoord4f(GL_TEXTURE1, 0, 0, 0, 1);
          }),
      program("gl_FragData[0]", "", "void main() { gl_FragData[0] = va4 + vec4(0.5); }\n",
              everywhere({0.6f, 0.7f, 0.8f, 0.9f})),
      program("gl_FragColor written twice and read", "",
              "void main() { gl_FragColor = va4; gl_FragColor.x += gl_FragColor.w; gl_FragColor *= 2.0; }\n",
              everywhere({1.0f, 0.4f, 0.6f, 0.8f})),
  });
}
// ---------------------------------------------------------------------------
// Built-in uniform state
// ---------------------------------------------------------------------------

// Column-major 4 x 4 matrices, as GL keeps them.
using M4 = std::array<float, 16>;
// The product a * b for column vectors, so b acts first. Element (c, r) is stored at c * 4 + r,
// and m starts from zeros because the loop only adds to it.
M4 mul(const M4 &a, const M4 &b) {
  M4 m{};
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++)
      for (int k = 0; k < 4; k++)
        m[size_t(c * 4 + r)] += a[size_t(k * 4 + r)] * b[size_t(c * 4 + k)];
  return m;
}
M4 translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }
// Scales x, y and z but leaves the last diagonal element at 1, so w is unchanged and scaling(0.5)
// is the inverse of scaling(2).
M4 scaling(float k) { return {k, 0, 0, 0, 0, k, 0, 0, 0, 0, k, 0, 0, 0, 0, 1}; }
// A quarter turn about z, and its inverse.
M4 quarter_turn(int sign) { return {0, float(sign), 0, 0, float(-sign), 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
// A plane (row vector) times a matrix.
V4 plane_times(const float (&p)[4], const M4 &m) {
  // GL turns a plane given under a modelview M into eye space as p * inverse(M). Callers pass
  // kInverse, not kModelView, to get what the shader reads from gl_ClipPlane and gl_EyePlaneS.
  V4 out{0, 0, 0, 0};
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++)
      out[c] += p[r] * m[size_t(c * 4 + r)];
  return out;
}
V4 column_times(const M4 &m, const float (&v)[4]) {
  // The transform for positions and directions. A w of 0 in v leaves out the translation in the
  // matrix's last column.
  V4 out{0, 0, 0, 0};
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      out[r] += m[size_t(c * 4 + r)] * v[c];
  return out;
}
V4 product(const float (&a)[4], const float (&b)[4]) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]}; }
V4 of(const float (&a)[4]) { return {a[0], a[1], a[2], a[3]}; }

// The state the built-in uniforms read: a modelview of a translation, a
// quarter turn and a scale by 2 (the projection undoes it, so the cells
// land where they are drawn), light 1, both materials, the light model,
// fog, points, the depth range, the clip plane 2 and the texture
// generation planes and environment colour of unit 1, the planes and the
// light's position and direction given under the modelview.
namespace state {
const M4 kModelView = mul(mul(translation(1, 2, 3), quarter_turn(1)), scaling(2));
// The inverses of the three factors in reverse order, since (T * R * S) is undone by S, R and T
// undone in that order. If a factor of kModelView changes, this line has to change with it, or the
// cells are no longer drawn in their places.
const M4 kInverse = mul(mul(scaling(0.5f), quarter_turn(-1)), translation(-1, -2, -3));
// Position and spot direction have a w of 0, so the translation does not touch them. The scale and
// the quarter turn take (0.3, 0, 0.4) to (0, 0.6, 0.8) and (0.5, 0, 0) to (0, 1, 0), which is what
// the shader is expected to read.
constexpr float kLightAmbient[4] = {0.1f, 0.2f, 0.3f, 0.4f}, kLightDiffuse[4] = {0.5f, 0.6f, 0.7f, 0.8f},
                kLightSpecular[4] = {0.9f, 0.8f, 0.7f, 0.6f}, kLightPosition[4] = {0.3f, 0, 0.4f, 0},
                kSpotDirection[4] = {0.5f, 0, 0, 0};
constexpr float kFrontAmbient[4] = {0.25f, 0.5f, 0.75f, 1}, kFrontDiffuse[4] = {0.75f, 0.5f, 0.25f, 0.5f},
                kFrontSpecular[4] = {0.5f, 0.25f, 0.5f, 0.75f}, kFrontEmission[4] = {0.125f, 0.25f, 0.375f, 0.5f};
constexpr float kBackAmbient[4] = {0.5f, 0.25f, 0.125f, 1}, kBackDiffuse[4] = {0.2f, 0.4f, 0.6f, 0.8f},
                kBackEmission[4] = {0.0625f, 0.125f, 0.1875f, 0.25f};
constexpr float kModelAmbient[4] = {0.4f, 0.3f, 0.2f, 0.1f};
constexpr float kFogColour[4] = {0.1f, 0.3f, 0.5f, 0.7f};
constexpr float kEnvColour[4] = {0.15f, 0.35f, 0.55f, 0.75f};
constexpr float kClipPlane[4] = {1, 0.5f, 0, -1}, kEyePlane[4] = {0, 1, 0.25f, 0.5f},
                kObjectPlane[4] = {0.5f, 0.25f, 0.125f, 1};
constexpr float kAttenuation[3] = {1, 0.25f, 0.125f};

void set() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, 0, kHeight, -1, 1);
  // The projection becomes ortho * inverse, and together with the modelview set next the product
  // is again the plain ortho matrix. gl_ModelViewMatrix and its relatives are therefore far from
  // the identity while the quads keep their window coordinates.
  glMultMatrixf(kInverse.data());
  glMatrixMode(GL_MODELVIEW);
  // Has to come before the light position, the spot direction, the clip plane and the eye plane
  // below, because GL transforms these with the modelview matrix in force at the moment of the
  // call.
  glLoadMatrixf(kModelView.data());
  glLightfv(GL_LIGHT1, GL_AMBIENT, kLightAmbient);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, kLightDiffuse);
  glLightfv(GL_LIGHT1, GL_SPECULAR, kLightSpecular);
  glLightfv(GL_LIGHT1, GL_POSITION, kLightPosition);
  glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, kSpotDirection);
  glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 16);
  glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 60);
  glLightf(GL_LIGHT1, GL_CONSTANT_ATTENUATION, 2);
  glLightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 0.5f);
  glLightf(GL_LIGHT1, GL_QUADRATIC_ATTENUATION, 0.25f);
  glMaterialfv(GL_FRONT, GL_AMBIENT, kFrontAmbient);
  glMaterialfv(GL_FRONT, GL_DIFFUSE, kFrontDiffuse);
  glMaterialfv(GL_FRONT, GL_SPECULAR, kFrontSpecular);
  glMaterialfv(GL_FRONT, GL_EMISSION, kFrontEmission);
  glMaterialf(GL_FRONT, GL_SHININESS, 32);
  glMaterialfv(GL_BACK, GL_AMBIENT, kBackAmbient);
  glMaterialfv(GL_BACK, GL_DIFFUSE, kBackDiffuse);
  glMaterialfv(GL_BACK, GL_EMISSION, kBackEmission);
  glMaterialf(GL_BACK, GL_SHININESS, 64);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kModelAmbient);
  glFogfv(GL_FOG_COLOR, kFogColour);
  glFogf(GL_FOG_DENSITY, 0.5f);
  // Start 2 and end 6 make gl_Fog.scale 1 / (6 - 2) = 0.25.
  glFogf(GL_FOG_START, 2);
  glFogf(GL_FOG_END, 6);
  glPointSize(4.5f);
  glPointParameterf(GL_POINT_SIZE_MIN, 1.5f);
  glPointParameterf(GL_POINT_SIZE_MAX, 6);
  glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, 0.75f);
  glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, kAttenuation);
  // Ordered so that near, far and their difference are 0.25, 0.75 and 0.5, three values that
  // differ.
  glDepthRange(0.25, 0.75);
  // glClipPlane takes doubles, so the float constants are converted first. The plane is only
  // defined and not enabled, so it clips nothing and can only be seen through gl_ClipPlane.
  const double clip[4] = {kClipPlane[0], kClipPlane[1], kClipPlane[2], kClipPlane[3]};
  glClipPlane(GL_CLIP_PLANE2, clip);
  // The environment colour and the generation planes belong to the active texture unit, and the
  // cases read them at index 1. Unit 0 is made active again afterwards.
  glActiveTexture(GL_TEXTURE1);
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, kEnvColour);
  glTexGenfv(GL_S, GL_EYE_PLANE, kEyePlane);
  glTexGenfv(GL_T, GL_OBJECT_PLANE, kObjectPlane);
  glActiveTexture(GL_TEXTURE0);
}
}  // namespace state

TEST_P(GlslSweep, BuiltinUniformState) {
  using namespace state;
  // The light's position as GL keeps it: transformed into eye space, here (0, 0.6, 0.8, 0).
  const V4 position = column_times(kModelView, kLightPosition);
  const F3 to_light = normalize3({position.x, position.y, position.z});
  // The half vector of a directional light and a viewer at infinity is the normalised sum of the
  // direction to the light and (0, 0, 1). Here it is (0, 0.6, 1.8) / 1.897, about (0, 0.316,
  // 0.949).
  const F3 half = normalize3({to_light[0], to_light[1], to_light[2] + 1});
  const V4 direction = column_times(kModelView, kSpotDirection);
  // For the clip plane (1, 0.5, 0, -1) the inverse scale gives (0.5, 0.25, 0, -1), the turn back
  // (-0.25, 0.5, 0, -1), and the translation changes the last element to 0.25 - 1 - 1 = -1.75.
  // Shown with a scale of 0.25 and an offset of 0.5, that still fits at 0.0625.
  const V4 clip = plane_times(kClipPlane, kInverse), eye = plane_times(kEyePlane, kInverse);
  // The scene colour is emission plus ambient times the light model's ambient, for red 0.125 +
  // 0.25 * 0.4 = 0.225. Only three channels are filled; the shaders write 1.0 as alpha themselves.
  V4 scene;
  for (int k = 0; k < 3; k++)
    scene[k] = kFrontEmission[k] + kFrontAmbient[k] * kModelAmbient[k];
  V4 back_scene;
  for (int k = 0; k < 3; k++)
    back_scene[k] = kBackEmission[k] + kBackAmbient[k] * kModelAmbient[k];
  const auto rgb = [](V4 v, float w) { return with_w(v, w); };
  const float pi = 3.14159265f;
  // gl_NormalMatrix is the inverse transpose of the modelview's upper 3 x 3 part, so the scale of
  // 2 turns into 0.5 and column 1 is (-0.5, 0, 0). gl_NormalScale is the factor that makes up for
  // it, 2. The case of unset planes checks GL's initial values, where only the S and T planes have
  // a 1. Arrays are read both by constant and by variable index, since the two may be loaded
  // differently.
  sweep(cells_of(std::vector<Case>{
            {"gl_DepthRange",
             "r = vec4(gl_DepthRange.near, gl_DepthRange.far, gl_DepthRange.diff, 1.0);",
             {0.25f, 0.75f, 0.5f, 1}},
            {"gl_Point",
             "r = vec4(gl_Point.size, gl_Point.sizeMin, gl_Point.sizeMax, gl_Point.fadeThresholdSize * 8.0) / 8.0;",
             {4.5f / 8, 1.5f / 8, 6.0f / 8, 0.75f}},
            {"gl_Point's attenuation",
             "r = vec4(gl_Point.distanceConstantAttenuation, gl_Point.distanceLinearAttenuation, "
             "gl_Point.distanceQuadraticAttenuation, 1.0);",
             {1, 0.25f, 0.125f, 1}},
            {"gl_Fog",
             "r = vec4(gl_Fog.density, gl_Fog.start / 8.0, gl_Fog.end / 8.0, gl_Fog.scale);",
             {0.5f, 0.25f, 0.75f, 0.25f}},
            {"gl_Fog.color", "r = gl_Fog.color;", of(kFogColour)},
            {"gl_LightModel", "r = gl_LightModel.ambient;", of(kModelAmbient)},
            {"gl_FrontMaterial colours",
             "r = vec4(gl_FrontMaterial.emission.x, gl_FrontMaterial.ambient.y, "
             "gl_FrontMaterial.diffuse.z, gl_FrontMaterial.specular.w);",
             {kFrontEmission[0], kFrontAmbient[1], kFrontDiffuse[2], kFrontSpecular[3]}},
            {"gl_FrontMaterial and gl_BackMaterial",
             "r = vec4(gl_FrontMaterial.shininess / 128.0, "
             "gl_BackMaterial.shininess / 128.0, gl_BackMaterial.diffuse.yw);",
             {0.25f, 0.5f, 0.4f, 0.8f}},
            {"gl_BackMaterial",
             "r = gl_BackMaterial.emission + gl_BackMaterial.ambient;",
             {0.5625f, 0.375f, 0.3125f, 1.25f},
             0.5f},
            {"gl_LightSource colours",
             "r = vec4(gl_LightSource[1].ambient.x, gl_LightSource[1].diffuse.y, "
             "gl_LightSource[1].specular.z, gl_LightSource[1].diffuse.w);",
             {0.1f, 0.6f, 0.7f, 0.8f}},
            {"gl_LightSource position", "r = gl_LightSource[1].position;", position, 0.5f, 0.5f},
            {"gl_LightSource halfVector", "r = vec4(gl_LightSource[1].halfVector.xyz, 1.0);", v3(half), 0.5f, 0.5f},
            {"gl_LightSource spot", "r = vec4(gl_LightSource[1].spotDirection, gl_LightSource[1].spotExponent / 32.0);",
             rgb(direction, 0.5f), 0.5f, 0.5f},
            {"gl_LightSource cut-off",
             "r = vec4(gl_LightSource[1].spotCutoff / 90.0, gl_LightSource[1].spotCosCutoff, "
             "gl_LightSource[1].spotExponent / 64.0, 1.0);",
             {60.0f / 90, std::cos(pi / 3), 0.25f, 1}},
            {"gl_LightSource attenuation",
             "r = vec4(gl_LightSource[1].constantAttenuation / 4.0, "
             "gl_LightSource[1].linearAttenuation, gl_LightSource[1].quadraticAttenuation, 1.0);",
             {0.5f, 0.5f, 0.25f, 1}},
            {"gl_LightSource by a variable index",
             "r = vec4(gl_LightSource[ic - 1].diffuse.xyz, "
             "gl_LightSource[ic - 1].spotCutoff / 90.0);",
             {0.5f, 0.6f, 0.7f, 60.0f / 90}},
            {"gl_FrontLightModelProduct", "r = vec4(gl_FrontLightModelProduct.sceneColor.rgb, 1.0);", rgb(scene, 1)},
            {"gl_BackLightModelProduct", "r = vec4(gl_BackLightModelProduct.sceneColor.rgb, 1.0);", rgb(back_scene, 1)},
            {"gl_FrontLightProduct",
             "r = vec4(gl_FrontLightProduct[1].ambient.x, gl_FrontLightProduct[1].diffuse.y, "
             "gl_FrontLightProduct[1].specular.z, 1.0);",
             {0.025f, 0.3f, 0.35f, 1}},
            {"gl_BackLightProduct by a variable index", "r = vec4(gl_BackLightProduct[ic - 1].diffuse.rgb, 1.0);",
             rgb(product(kBackDiffuse, kLightDiffuse), 1)},
            {"gl_TextureEnvColor", "r = gl_TextureEnvColor[1] + gl_TextureEnvColor[0];", of(kEnvColour)},
            {"gl_TextureEnvColor by a variable index", "r = gl_TextureEnvColor[ic - 1];", of(kEnvColour)},
            {"gl_ClipPlane", "r = gl_ClipPlane[2];", clip, 0.25f, 0.5f},
            {"gl_ClipPlane by a variable index", "r = gl_ClipPlane[ic] + gl_ClipPlane[ic + 1];", clip, 0.25f, 0.5f},
            {"gl_EyePlaneS and gl_ObjectPlaneT", "r = vec4(gl_EyePlaneS[1].xyz, gl_ObjectPlaneT[1].y);",
             with_w(eye, 0.25f), 0.5f, 0.5f},
            {"gl_EyePlaneS by a variable index", "r = gl_EyePlaneS[ic - 1];", eye, 0.5f, 0.5f},
            {"gl_ObjectPlaneT", "r = gl_ObjectPlaneT[1];", of(kObjectPlane)},
            {"unset planes",
             "r = vec4(gl_EyePlaneR[1].z, gl_EyePlaneQ[1].w, gl_ObjectPlaneS[1].x, gl_ObjectPlaneQ[1].w);",
             {0, 0, 1, 0}},
            {"gl_NormalScale and gl_NormalMatrix",
             "r = vec4(gl_NormalScale * 0.25, gl_NormalMatrix[1]);",
             {0.5f, -0.5f, 0, 0},
             1,
             0.5f},
        }),
        state::set);
}
// ---------------------------------------------------------------------------
// Texture lookups
// ---------------------------------------------------------------------------

namespace textures {
// Texel (i, j, k) of the 2D, 1D and 3D textures, as bytes.
std::array<uint8_t, 4> texel(int i, int j, int k = 0) {
  // Red follows the column, green the row, and blue and alpha mix the indices, so a wrong texel
  // shows in which direction it is off. texel(1, 2) is (96, 160, 56, 231). For indices up to 3, 3
  // and 1 the sums stay within a byte.
  return {uint8_t(i * 64 + 32), uint8_t(j * 64 + 32), uint8_t(k * 128 + (i + j) * 16 + 8),
          uint8_t(255 - i * 16 - j * 4)};
}
// Bytes to the 0 to 1 range by dividing by 255, the way GL reads a normalised 8-bit channel.
V4 colour(const std::array<uint8_t, 4> &t) {
  return {float(t[0]) / 255, float(t[1]) / 255, float(t[2]) / 255, float(t[3]) / 255};
}
V4 at(int i, int j, int k = 0) { return colour(texel(i, j, k)); }
// The colours of the mipmap levels and of the cube faces (+x, -x, +y, -y,
// +z, -z).
constexpr uint8_t kLevels[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 128}};
// Each face has a colour of its own, and -z also an alpha of 64, so a lookup tells which face was
// chosen.
constexpr uint8_t kFaces[6][4] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                                  {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 64}};
V4 level(int l) { return colour({kLevels[l][0], kLevels[l][1], kLevels[l][2], kLevels[l][3]}); }
V4 face(int f) { return colour({kFaces[f][0], kFaces[f][1], kFaces[f][2], kFaces[f][3]}); }
// The depth texture's 2 x 2 depths, and the 1D one's two.
constexpr float kDepths[4] = {0.25f, 0.5f, 0.75f, 1.0f};
// A texture the tests bind in place of another.
GLuint replacement = 0;
// The luminance-alpha, alpha and intensity textures' single texels.
constexpr uint8_t kLuminanceAlpha[2] = {64, 192}, kAlpha = 96, kIntensity = 160;

// The declarations name more samplers than a single cell uses. The uniform names must match the
// list in samplers(), which assigns the units.
const char kSamplers[] =
    "uniform sampler2D s2d, smip; uniform sampler1D s1d; uniform sampler3D s3d; uniform samplerCube scube;\n"
    "uniform sampler2DShadow sshadow; uniform sampler1DShadow sshadow1; uniform sampler2DRect srect;\n"
    "uniform sampler2D sla, salpha, sintensity; uniform sampler2DShadow sshadowmip;\n";

// GL's default minification filter wants mipmaps, and a texture with only level 0 would then be
// incomplete and not give its texels. Nearest filtering also makes a lookup return one exact
// texel. Textures that do have mipmaps override the minification filter afterwards.
void nearest(GLenum target) {
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Unit 0 2D, 1 mipmapped 2D, 2 1D, 3 3D, 4 cube, 5 2D depth, 6 1D depth,
// 7 rectangle, 8 luminance-alpha, 9 alpha, 10 intensity, 11 mipmapped 2D
// depth (level 0 at depth 0.25, the smaller levels at 0.75).
void set() {
  // One buffer is used for all byte images in turn. It must be cleared before each one is filled,
  // as the fills only append.
  std::vector<uint8_t> bytes;
  // Leaves its unit active and the new texture bound, so the glTexParameteri and glTexImage calls
  // that follow apply to it until the next bind.
  auto bind = [](int unit, GLenum target) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(target, name);
    nearest(target);
  };
  bind(0, GL_TEXTURE_2D);
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++)
      for (uint8_t b : texel(i, j))
        bytes.push_back(b);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  bind(1, GL_TEXTURE_2D);
  // Picks a single level, the nearest one, with no blending between levels, so the colour seen is
  // exactly one entry of kLevels.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  for (int l = 0; l < 4; l++) {
    // Sizes 8, 4, 2 and 1 make a complete chain. A cell is 4 pixels wide, so texture coordinates
    // from 0 to 1 step over 2 texels per pixel, and that selects level 1.
    const int size = 8 >> l;
    bytes.clear();
    for (int n = 0; n < size * size; n++)
      bytes.insert(bytes.end(), kLevels[l], kLevels[l] + 4);
    glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  }
  bind(2, GL_TEXTURE_1D);
  bytes.clear();
  // The 1D texture is row 3 of the 4 x 4 pattern, which is why its expected values are written
  // at(i, 3).
  for (int i = 0; i < 4; i++)
    for (uint8_t b : texel(i, 3))
      bytes.push_back(b);
  glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  bind(3, GL_TEXTURE_3D);
  // nearest() sets the wrap modes for S and T only; a 3D texture has R as a third direction.
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  bytes.clear();
  for (int k = 0; k < 2; k++)
    for (int j = 0; j < 2; j++)
      for (int i = 0; i < 2; i++)
        for (uint8_t b : texel(i, j, k))
          bytes.push_back(b);
  glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 2, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  bind(4, GL_TEXTURE_CUBE_MAP);
  for (int f = 0; f < 6; f++)
    glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 kFaces[f]);
  bind(5, GL_TEXTURE_2D);
  // The lookup compares the third coordinate with the stored depth and gives 1 where it is less or
  // equal. At (0.75, 0.25) the depth is 0.5, so a reference of 0.45 passes, while at (0.25, 0.75)
  // a reference of 0.8 fails against 0.75.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 2, 2, 0, GL_DEPTH_COMPONENT, GL_FLOAT, kDepths);
  bind(6, GL_TEXTURE_1D);
  glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
  // The opposite sense to unit 5: the reference must be greater than the stored depth. The texture
  // gets the two depths from kDepths + 1, which are 0.5 and 0.75.
  glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_COMPARE_FUNC, GL_GREATER);
  glTexImage1D(GL_TEXTURE_1D, 0, GL_DEPTH_COMPONENT24, 2, 0, GL_DEPTH_COMPONENT, GL_FLOAT, kDepths + 1);
  // A rectangle texture is addressed in texels, not from 0 to 1, so its lookups use coordinates
  // such as (2.5, 1.5) for texel (2, 1).
  bind(7, GL_TEXTURE_RECTANGLE_ARB);
  bytes.clear();
  for (int j = 0; j < 2; j++)
    for (int i = 0; i < 4; i++)
      for (uint8_t b : texel(i, j))
        bytes.push_back(b);
  glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  bind(8, GL_TEXTURE_2D);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8_ALPHA8, 1, 1, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, kLuminanceAlpha);
  bind(9, GL_TEXTURE_2D);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, 1, 1, 0, GL_ALPHA, GL_UNSIGNED_BYTE, &kAlpha);
  bind(10, GL_TEXTURE_2D);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_INTENSITY8, 1, 1, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, &kIntensity);
  bind(11, GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  for (int l = 0; l < 3; l++) {
    // 16 >> (2 * l) is the number of texels of level l: 16, 4 and 1 for the sizes 4, 2 and 1.
    const std::vector<float> depths(size_t(16 >> (2 * l)), l == 0 ? 0.25f : 0.75f);
    glTexImage2D(GL_TEXTURE_2D, l, GL_DEPTH_COMPONENT24, 4 >> l, 4 >> l, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                 depths.data());
  }
  // Unit 0 is what later code takes for granted as the active unit.
  glActiveTexture(GL_TEXTURE0);
}

void samplers(GLuint p) {
  // The position in this list is the texture unit, so the order has to follow the bind() calls in
  // set().
  const char *names[] = {"s2d",      "smip",  "s1d", "s3d",    "scube",      "sshadow",
                         "sshadow1", "srect", "sla", "salpha", "sintensity", "sshadowmip"};
  for (int unit = 0; unit < 12; unit++)
    glUniform1i(glGetUniformLocation(p, names[unit]), unit);
  // spair[1] points at unit 2, where set() binds a 1D texture only. Its 2D target has no image,
  // and a lookup in an incomplete texture gives (0, 0, 0, 1); the sampler array case therefore
  // expects 0 from that element.
  const GLint pair[2] = {0, 2};
  glUniform1iv(glGetUniformLocation(p, "spair"), 2, pair);
}

// Fragment-stage cases of the samplers (the vertex stage has no texture
// units).
std::vector<Cell> cells(std::vector<Case> cases) {
  std::vector<Cell> out;
  for (Case &c : cases) {
    // The samplers come before the case's own declarations, whose functions may take a sampler as
    // argument.
    c.decls = kSamplers + c.decls;
    c.stages = kFragment;
    for (Cell &cell : cells_of(c)) {
      // The units are set for each cell anew, because sampler uniforms belong to the program and
      // each cell links its own.
      cell.setup = samplers;
      out.push_back(std::move(cell));
    }
  }
  return out;
}
}  // namespace textures

TEST_P(GlslSweep, TextureLookups) {
  using namespace textures;
  // A comparison that fails gives black with alpha 1, not zero in all channels, because the
  // default depth texture mode is luminance.
  const V4 shadow_pass{1, 1, 1, 1}, shadow_fail{0, 0, 0, 1};
  // The coordinates aim at texel centres: fa + 0.125 = 0.375 is the centre of texel 1 of 4.
  // Projective forms multiply all parts by a factor and divide it out again through the last
  // component, and unused components carry odd values such as 7.0 that would show if they were
  // read.
  std::vector<Cell> cells = textures::cells({
      {"texture2D", "r = texture2D(s2d, vec2(fa + 0.125, fb + 0.125));", at(1, 2)},
      {"texture2D swizzled", "r = texture2D(s2d, vec2(fc + 0.125, 0.125)).bgra;",
       [] {
         V4 t = at(3, 0);
         return V4{t.z, t.y, t.x, t.w};
       }()},
      {"texture2DProj vec3", "r = texture2DProj(s2d, vec3(vec2(fa + 0.125, fc + 0.125) * fe, fe));", at(1, 3)},
      {"texture2DProj vec4", "r = texture2DProj(s2d, vec4(vec2(fc + 0.125, fa + 0.125) * fb, 7.0, fb));", at(3, 1)},
      {"texture1D and texture1DProj",
       "r = vec4(texture1D(s1d, fb + 0.125).xy, texture1DProj(s1d, vec2(fe * 0.875, fe)).zw);",
       [] {
         V4 a = at(2, 3), b = at(3, 3);
         return V4{a.x, a.y, b.z, b.w};
       }()},
      {"texture1DProj vec4", "r = texture1DProj(s1d, vec4(0.125 * fe, 0.0, 0.0, fe));", at(0, 3)},
      {"texture3D", "r = texture3D(s3d, vec3(fa, fc, fc));", at(0, 1, 1)},
      {"texture3DProj", "r = texture3DProj(s3d, vec4(vec3(fc, fa, fa) * fe, fe));", at(1, 0, 0)},
      {"textureCube +x and -y",
       "r = vec4(textureCube(scube, vec3(1.0, 0.2, -0.3)).xyz, textureCube(scube, vec3(0.1, -fe, 0.2)).x);",
       with_w(face(0), face(3).x)},
      {"textureCube -x", "r = textureCube(scube, vec3(-fe, 0.1, 0.3));", face(1)},
      {"textureCube +y", "r = textureCube(scube, vec3(0.2, 3.0, -0.3));", face(2)},
      {"textureCube +z", "r = textureCube(scube, va3 * 0.1 + vec3(0.0, 0.0, fc));", face(4)},
      {"textureCube -z", "r = textureCube(scube, vec3(0.2, 0.1, -fb));", face(5)},
      {"shadow2D passes", "r = shadow2D(sshadow, vec3(0.75, 0.25, fb - 0.05));", shadow_pass},
      {"shadow2D fails", "r = shadow2D(sshadow, vec3(0.25, 0.75, 0.8));", shadow_fail},
      {"shadow2DProj",
       "r = vec4(shadow2DProj(sshadow, vec4(0.25, 0.25, 0.2, 1.0) * fe).x, "
       "shadow2DProj(sshadow, vec4(vec3(0.75, 0.75, 0.875) * fb, fb)).x, 0.0, 1.0);",
       {1, 1, 0, 1}},
      {"shadow1D",
       "r = vec4(shadow1D(sshadow1, vec3(0.25, 0.0, fb - 0.05)).x, shadow1D(sshadow1, vec3(0.75, 0.0, fb)).x, "
       "shadow1DProj(sshadow1, vec4(0.75, 0.0, 0.875, 1.0) * fe).x, 1.0);",
       {0, 0, 1, 1}},
      {"shadow1D greater",
       "r = vec4(shadow1D(sshadow1, vec3(0.25, 0.0, fc)).x, shadow1DProj(sshadow1, vec4(fc, 0.0, fe, fe) * fb).x, 0.0, "
       "1.0);",
       {1, 1, 0, 1}},
      {"texture1D bias", "r = texture1D(s1d, fa + 0.125, 1.0);", at(1, 3)},
      {"texture1DProj of a vec4", "r = texture1DProj(s1d, vec4(fb + 0.125, 7.0, 9.0, 1.0) * fe);", at(2, 3)},
      {"shadow1D bias", "r = vec4(shadow1D(sshadow1, vec3(0.25, 0.0, fc), 1.0).x, 0.0, 0.0, 1.0);", {1, 0, 0, 1}},
      {"texture2DRect", "r = texture2DRect(srect, vec2(2.5, fb + 1.0));", at(2, 1)},
      {"texture2DRectProj", "r = texture2DRectProj(srect, vec3(vec2(3.5, 0.5) * fe, fe));", at(3, 0)},
      {"luminance, alpha and intensity",
       "r = vec4(texture2D(sla, va2).xw, texture2D(salpha, va2).w, texture2D(sintensity, va2).w);",
       {64.0f / 255, 192.0f / 255, 96.0f / 255, 160.0f / 255}},
      {"luminance and alpha's colours",
       "r = vec4(texture2D(sla, va2).y, texture2D(salpha, va2).x, texture2D(sintensity, va2).z, 1.0);",
       {64.0f / 255, 0, 160.0f / 255, 1}},
      {"lookups in a loop and a branch",
       "for (int i = 0; i < 4; i++) r += texture2D(s2d, vec2(float(i) * 0.25 + 0.125, 0.125)) * 0.25;\n"
       "  if (texture2D(s2d, vec2(0.875)).x > fb) r.w = 0.5;",
       [] {
         // The shader adds a quarter of each texel of row 0. Its r starts with alpha 1, but the
         // branch afterwards sets alpha to 0.5, so the summed alpha is replaced here too.
         V4 sum{0, 0, 0, 0};
         for (int i = 0; i < 4; i++)
           for (int k = 0; k < 4; k++)
             sum[k] += at(i, 0)[k] * 0.25f;
         sum.w = 0.5f;
         return sum;
       }()},
      {"a sampler passed to a function", "r = look(s2d, vec2(0.375, 0.875)) + look(s1d, fa) * 0.0;", at(1, 3), 1, 0, 1,
       kFragment,
       "vec4 look(sampler2D s, vec2 c) { return texture2D(s, c); }\nvec4 look(sampler1D s, float c) { return "
       "texture1D(s, c); }\n"},
      {"a sampler array",
       "r = vec4(texture2D(spair[0], vec2(0.125, 0.625)).xy, texture2D(spair[1], vec2(0.125)).x, 1.0);",
       {at(0, 2).x, at(0, 2).y, 0, 1},
       1,
       0,
       1,
       kFragment,
       "uniform sampler2D spair[2];\n",
       120},
  });
  {
    // The case is limited to the fragment stage, so cells_of returns exactly one cell and [0] is
    // it.
    Cell c = cells_of(Case{"a sampler in a uniform structure", "r = texture2D(tu.s, vec2(0.375, 0.875)) * tu.k;",
                           at(1, 3), 1, 0, 1, kFragment,
                           std::string(kSamplers) + "struct T { sampler2D s; float k; }; uniform T tu;\n"})[0];
    // The sampler in the structure is set under its member name, like any other uniform; it reads
    // the 2D texture on unit 0.
    c.setup = [](GLuint p) {
      samplers(p);
      glUniform1i(glGetUniformLocation(p, "tu.s"), 0);
      glUniform1f(glGetUniformLocation(p, "tu.k"), 1.0f);
    };
    cells.push_back(std::move(c));
  }
  // Lookups at each pixel's own texture coordinates, through their
  // derivatives for the mipmap levels.
  const std::string head = header(110) + kSamplers;
  // The colour text is pasted in after "gl_FragColor = ", up to a closing semicolon. Some callers
  // use this to add further statements, such as a loop or a discard. The shader is replaced after
  // program() because it needs the sampler declarations and the local tc. The vertex stage is
  // fixed function, so tc runs from 0 to 1 over the cell.
  auto per_pixel = [&](std::string name, const std::string &colour, std::function<V4(const Pixel &)> want) {
    Cell c = program(std::move(name), "", "void main() { gl_FragColor = " + colour + "; }\n", std::move(want));
    c.fs = head + "void main() { vec2 tc = gl_TexCoord[0].xy; gl_FragColor = " + colour + "; }\n";
    c.setup = samplers;
    cells.push_back(std::move(c));
  };
  // Four texels over four pixels: each pixel centre falls on a texel centre, and int(u * 4) is the
  // texel's index.
  per_pixel("texture2D at each texel", "texture2D(s2d, tc)",
            [](const Pixel &p) { return at(int(p.u * 4), int(p.v * 4)); });
  per_pixel("texture2D level 1", "texture2D(smip, tc)", everywhere(level(1)));
  per_pixel("texture2D level 1 by a swizzle", "texture2D(smip, gl_TexCoord[0].yx)", everywhere(level(1)));
  per_pixel("texture2DProj level 1", "texture2DProj(smip, vec3(gl_TexCoord[0].xy, 1.0))", everywhere(level(1)));
  {
    // Projected by a q of 2: (2u, 2v), level 2.
    Cell c = program(
        "texture2DProj of a texture coordinate of q = 2",
        "void main() { gl_Position = ftransform(); gl_TexCoord[1] = vec4(gl_MultiTexCoord0.xy * 4.0, 0.0, 2.0); }\n",
        "", everywhere(level(2)));
    // The coordinate goes up to 4 with q = 2, so after the division it covers 0 to 2, 4 texels per
    // pixel, and level 2 is chosen. Taking the level from the undivided coordinates would give
    // level 3.
    c.fs = head + "void main() { gl_FragColor = texture2DProj(smip, gl_TexCoord[1]); }\n";
    c.setup = samplers;
    cells.push_back(std::move(c));
  }
  // Four times the coordinate means 8 texels per pixel, the size of the whole base level, so the
  // last level is used.
  per_pixel("texture2D level 3 by its coordinates", "texture2D(smip, tc * 4.0)", everywhere(level(3)));
  // Without a bias this lookup uses level 1, so a bias of 2.0 * 0.5 = 1 leads to level 2 and one
  // of -1 to level 0.
  per_pixel("texture2D bias", "texture2D(smip, tc, fe * 0.5)", everywhere(level(2)));
  per_pixel("texture2D negative bias", "texture2D(smip, tc, -1.0)", everywhere(level(0)));
  per_pixel("texture2DProj bias", "texture2DProj(smip, vec3(tc, 1.0) * 0.5, 1.0)", everywhere(level(2)));
  // Drawn where the other cells are, but at a clip w of 4: the levels as
  // at a w of 1, the derivatives being those of the values interpolated.
  const std::string at_w4 =
      "void main() { gl_Position = ftransform() * 4.0; gl_FrontColor = vec4(1.0); gl_TexCoord[0] = "
      "gl_MultiTexCoord0;\n"
      "  gl_TexCoord[1] = vec4(gl_MultiTexCoord0.xy * 4.0, 0.0, 2.0); }\n";
  // The expected level of each lookup is the one it has at w = 1. A level taken from values still
  // multiplied or divided by w would differ, as 4 is two levels off.
  for (const auto &[name, colour, l] :
       {std::tuple{"texture2D level 1 at w = 4", "texture2D(smip, tc)", 1},
        {"texture2D level 3 at w = 4 by its coordinates", "texture2D(smip, tc * 4.0)", 3},
        {"texture2DProj at w = 4 of a q of 2", "texture2DProj(smip, gl_TexCoord[1])", 2},
        {"texture2D bias at w = 4", "texture2D(smip, tc, 1.0)", 2}}) {
    Cell c = program(name, at_w4, "", everywhere(level(l)));
    c.fs = head + "void main() { vec2 tc = gl_TexCoord[0].xy; gl_FragColor = " + colour + "; }\n";
    c.setup = samplers;
    cells.push_back(std::move(c));
  }
  {
    // Fixed-function texturing of unit 1 (the mipmapped texture) at w = 4.
    Cell c = program("fixed texturing at w = 4", "", "", everywhere(level(1)));
    // The position is multiplied by 4 and given a w of 4, which lands on the same pixels. Unit 1
    // has to be active for the enable and the environment mode, and still be active when both are
    // put back. GL_REPLACE shows the texture's colour alone.
    c.draw = [](float x0, float y0, float x1, float y1) {
      glActiveTexture(GL_TEXTURE1);
      glEnable(GL_TEXTURE_2D);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
      glBegin(GL_QUADS);
      const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (const auto &[u, v] : corners) {
        glMultiTexCoord2f(GL_TEXTURE1, u, v);
        glVertex4f((x0 + u * (x1 - x0)) * 4.0f, (y0 + v * (y1 - y0)) * 4.0f, 0.0f, 4.0f);
      }
      glEnd();
      glDisable(GL_TEXTURE_2D);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
      glActiveTexture(GL_TEXTURE0);
    };
    cells.push_back(std::move(c));
  }
  // The depth texture's levels compared with 0.5: level 0 fails, level 1
  // passes.
  per_pixel("shadow2D at level 0", "shadow2D(sshadowmip, vec3(tc, 0.5))", everywhere({0, 0, 0, 1}));
  // The bias moves the lookup from level 0 with depth 0.25 to level 1 with depth 0.75, so the
  // reference of 0.5 now passes.
  per_pixel("shadow2D bias to level 1", "shadow2D(sshadowmip, vec3(tc, 0.5), 1.0)", everywhere({1, 1, 1, 1}));
  per_pixel("shadow2DProj bias to level 1", "shadow2DProj(sshadowmip, vec4(tc, 0.5, 1.0) * 2.0, fb * 2.0)",
            everywhere({1, 1, 1, 1}));
  // Computed coordinates under flow control: the neighbours follow the
  // fragment's loop, branch and discard.
  const auto mean = [](V4 a, V4 b) {
    // The two iterations use coordinates times 2 and times 4, levels 2 and 3, each weighted by one
    // half.
    return V4{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2, (a[3] + b[3]) / 2};
  };
  per_pixel("lookups in a loop at computed coordinates",
            "vec4(0.0); for (int i = 1; i <= 2; i++) gl_FragColor += texture2D(smip, tc * float(i * 2)) * 0.5",
            everywhere(mean(level(2), level(3))));
  per_pixel("a lookup at a computed coordinate and a discard", "texture2D(smip, tc * 2.0); if (tc.x > 0.5) discard",
            [](const Pixel &p) {
              // The kept pixels must still have level 2 although their neighbours in the 2 x 2
              // group were discarded, since the derivatives need the neighbours' coordinates. The
              // others show the clear colour.
              return p.u > 0.5f ? V4{0, 0, 1, 1} : level(2);
            });
  per_pixel("a lookup at a computed coordinate in a branch", "fa > 0.0 ? texture2D(smip, tc * 2.0) : vec4(0.0)",
            everywhere(level(2)));
  // The coordinate runs backwards in x, so the column is mirrored while the step per pixel keeps
  // its size.
  per_pixel("texture2D of a computed coordinate", "texture2D(s2d, vec2(1.0 - tc.x, tc.y))",
            [](const Pixel &p) { return at(3 - int(p.u * 4), int(p.v * 4)); });
  // The textures are made anew for each path, because each path opens a window of its own.
  sweep(cells, textures::set);
}
// ---------------------------------------------------------------------------
// Vertex inputs
// ---------------------------------------------------------------------------

// The cell drawn from arrays: positions, and the generic attribute the
// program names `a` from `values` (four vertices of `size` components of
// `type`, normalized or not); the rest of the attributes as `current`
// sets them.
std::function<void(float, float, float, float)> from_arrays(GLuint *program, const char *name, GLint size, GLenum type,
                                                            bool normalized, std::vector<uint8_t> values) {
  // Everything is captured by copy except the program, of which only the pointer is kept: the
  // program is linked after this function is created, so its name has to be read at the time of
  // the draw.
  return [=](float x0, float y0, float x1, float y1) {
    // glDrawArrays reads client arrays during the call, so this local array and the captured
    // values need to live only until it returns.
    const float positions[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    // -1 means that the linker did not keep the attribute; the test then fails here instead of
    // drawing with a meaningless index.
    const GLint at = glGetAttribLocation(*program, name);
    EXPECT_GE(at, 0) << name;
    glVertexPointer(2, GL_FLOAT, 0, positions);
    glEnableClientState(GL_VERTEX_ARRAY);
    // With fewer than four components GL fills the rest from (0, 0, 0, 1), which the cell with
    // three floats checks in its alpha. A stride of 0 means tightly packed values.
    glVertexAttribPointer(GLuint(at), size, type, normalized, 0, values.data());
    glEnableVertexAttribArray(GLuint(at));
    glDrawArrays(GL_QUADS, 0, 4);
    // Both arrays are switched off again, or the next cell's glBegin draws would run with them
    // enabled.
    glDisableVertexAttribArray(GLuint(at));
    glDisableClientState(GL_VERTEX_ARRAY);
  };
}

template <typename T>
std::vector<uint8_t> bytes_of(std::initializer_list<T> v) {
  // Copies the values in the machine's own byte order, which is also how GL reads client arrays.
  std::vector<uint8_t> out(v.size() * sizeof(T));
  std::memcpy(out.data(), std::data(v), out.size());
  return out;
}

TEST_P(GlslSweep, VertexInputs) {
  const std::string fs = "varying vec4 c; void main() { gl_FragColor = c; }\n";
  // The attribute expression is evaluated in the vertex shader and passed on as the varying c, so
  // the colours depend on the vertex inputs alone.
  auto vs = [](const std::string &decls, const std::string &value) {
    return decls + "varying vec4 c;\nvoid main() { gl_Position = ftransform(); c = " + value + "; }\n";
  };
  // The program each cell's draw reads its attribute locations from.
  static GLuint current = 0;
  // Used as the setup of these cells. draw_cell calls it with the newly built program just before
  // the draw, and a draw function, which is not given the program, can then look up its attributes
  // through `current`.
  auto remember = [](GLuint p) { current = p; };
  // Sets current attribute values and then draws the quad, so the four vertices share them. quad()
  // itself changes only the position and the coordinates of unit 0.
  auto with = [](std::function<void()> set) {
    return [set](float x0, float y0, float x1, float y1) {
      set();
      quad(x0, y0, x1, y1, false);
    };
  };
  auto generic = [](const char *name, std::function<void(GLint)> set) {
    return [name, set](float x0, float y0, float x1, float y1) {
      // The linker chooses the locations, so they are looked up at the time of the draw by the
      // attribute's name.
      const GLint at = glGetAttribLocation(current, name);
      EXPECT_GE(at, 0) << name;
      set(at);
      quad(x0, y0, x1, y1, false);
    };
  };
  sweep(std::vector<Cell>{
      program("gl_Color and gl_SecondaryColor", vs("", "vec4(gl_Color.xy, gl_SecondaryColor.zy)"), fs,
              everywhere({0.25f, 0.5f, 0.125f, 0.75f}), 1, remember, with([] {
                glColor4f(0.25f, 0.5f, 0.75f, 1);
                glSecondaryColor3f(0.5f, 0.75f, 0.125f);
              })),
      program("gl_Normal and gl_FogCoord", vs("", "vec4(gl_Normal * 0.5 + 0.5, gl_FogCoord)"), fs,
              everywhere({0.75f, 0.25f, 0.5f, 0.375f}), 1, remember, with([] {
                glNormal3f(0.5f, -0.5f, 0);
                glFogCoordf(0.375f);
              })),
      program("gl_MultiTexCoord1 to 7",
              vs("", "gl_MultiTexCoord1 * 0.5 + gl_MultiTexCoord7.wzyx * 0.25 + gl_MultiTexCoord4 * 0.25"), fs,
              everywhere({0.5f * 0.2f + 0.25f * 0.8f + 0.25f, 0.5f * 0.4f + 0.25f * 0.6f, 0.5f * 0.6f + 0.25f * 0.4f,
                          0.5f * 0.8f + 0.25f * 0.2f + 0.25f}),
              1, remember, with([] {
                glMultiTexCoord4f(GL_TEXTURE1, 0.2f, 0.4f, 0.6f, 0.8f);
                glMultiTexCoord4f(GL_TEXTURE7, 0.2f, 0.4f, 0.6f, 0.8f);
                glMultiTexCoord4f(GL_TEXTURE4, 1, 0, 0, 1);
              })),
      program(
          "gl_Vertex", vs("", "vec4(gl_Vertex.xy / 64.0, gl_Vertex.zw)"), fs,
          [](const Pixel &p) {
            // gl_Vertex is the position as given to glVertex2f, in window units here, with z and w
            // filled in as 0 and 1.
            return V4{p.x / 64, p.y / 64, 0, 1};
          },
          2),
      program("generic float, vec2 and vec3",
              vs("attribute float a1; attribute vec2 a2; attribute vec3 a3;\n", "vec4(a1, a2.y, a3.zx)"), fs,
              everywhere({0.25f, 0.5f, 0.75f, 0.125f}), 1, remember,
              [](float x0, float y0, float x1, float y1) {
                // The 0.9 in a2.x and a3.y is not used by the shader's expression, so it shows up
                // only if components get mixed up.
                glVertexAttrib1f(GLuint(glGetAttribLocation(current, "a1")), 0.25f);
                glVertexAttrib2f(GLuint(glGetAttribLocation(current, "a2")), 0.9f, 0.5f);
                glVertexAttrib3f(GLuint(glGetAttribLocation(current, "a3")), 0.125f, 0.9f, 0.75f);
                quad(x0, y0, x1, y1, false);
              }),
      program("generic vec4 defaults", vs("attribute vec4 a;\n", "a"), fs, everywhere({0.5f, 0.25f, 0, 1}), 1, remember,
              generic("a", [](GLint at) { glVertexAttrib2f(GLuint(at), 0.5f, 0.25f); })),
      program("generic mat2", vs("attribute mat2 m;\n", "vec4(m[0], m[1])"), fs, everywhere({0.1f, 0.2f, 0.3f, 0.4f}),
              1, remember,
              generic("m",
                      [](GLint at) {
                        // A matrix attribute takes one location per column, counted up from the
                        // one that GL reports.
                        glVertexAttrib2f(GLuint(at), 0.1f, 0.2f);
                        glVertexAttrib2f(GLuint(at + 1), 0.3f, 0.4f);
                      })),
      program("generic mat4", vs("attribute mat4 m;\n", "m * vec4(0.25, 0.5, 0.0, 1.0)"), fs,
              everywhere({0.25f * 0.1f + 0.5f * 0.2f + 0.4f, 0.25f * 0.1f + 0.5f * 0.2f + 0.3f,
                          0.25f * 0.1f + 0.5f * 0.2f + 0.2f, 0.25f * 0.1f + 0.5f * 0.2f + 0.1f}),
              1, remember,
              generic("m",
                      [](GLint at) {
                        glVertexAttrib4f(GLuint(at), 0.1f, 0.1f, 0.1f, 0.1f);
                        glVertexAttrib4f(GLuint(at + 1), 0.2f, 0.2f, 0.2f, 0.2f);
                        // Column 2 is multiplied by the 0.0 in the shader's vector, so its 0.9
                        // must not reach the result. The rest gives 0.25 * 0.1 + 0.5 * 0.2 plus
                        // the last column.
                        glVertexAttrib4f(GLuint(at + 2), 0.9f, 0.9f, 0.9f, 0.9f);
                        glVertexAttrib4f(GLuint(at + 3), 0.4f, 0.3f, 0.2f, 0.1f);
                      })),
      program(
          "generic arrays of normalized bytes", vs("attribute vec4 a;\n", "a"), fs,
          [](const Pixel &p) {
            // The bytes are normalised, so 255 reads as 1 and 128 as about 0.502, within the
            // tolerance of 2 steps around 0.5.
            return V4{p.u, p.v, 0.5f, 1};
          },
          2, remember,
          from_arrays(&current, "a", 4, GL_UNSIGNED_BYTE, true,
                      {0, 0, 128, 255, 255, 0, 128, 255, 255, 255, 128, 255, 0, 255, 128, 255})),
      program(
          "generic arrays of shorts", vs("attribute vec2 a;\n", "vec4(a / 8.0, 0.0, 1.0)"), fs,
          [](const Pixel &p) {
            // The shorts are not normalised: 8 arrives as 8.0, and the shader divides it by 8.
            return V4{p.u, p.v, 0, 1};
          },
          2, remember, from_arrays(&current, "a", 2, GL_SHORT, false, bytes_of<int16_t>({0, 0, 8, 0, 8, 8, 0, 8}))),
      program(
          "generic arrays of three floats", vs("attribute vec4 a;\n", "a"), fs,
          [](const Pixel &p) {
            return V4{p.u, 0.25f, p.v, 1};
          },
          2, remember,
          from_arrays(&current, "a", 3, GL_FLOAT, false,
                      bytes_of<float>({0, 0.25f, 0, 1, 0.25f, 0, 1, 0.25f, 1, 0, 0.25f, 1}))),
  });
}
// ---------------------------------------------------------------------------
// Fragment outputs, discard and derivatives
// ---------------------------------------------------------------------------

TEST_P(GlslSweep, Discard) {
  // The first colour is the one draw_all clears to, and is what a discarded fragment leaves
  // behind.
  const V4 clear{0, 0, 1, 1}, green{0, 1, 0, 1};
  auto fs = [](const std::string &decls, const std::string &body) {
    return decls + "void main() {\n  " + body + "\n}\n";
  };
  auto left_half = [=](const Pixel &p) { return p.u < 0.5f ? clear : green; };
  // The cells differ in where discard stands: before or after the colour is written, in a loop, in
  // a function and in both branches of an if. In each of them a discarded fragment must leave no
  // colour, even if gl_FragColor was already set.
  sweep(std::vector<Cell>{
      program("by a uniform", "", fs("", "if (bt) discard; gl_FragColor = vec4(1.0);"), everywhere(clear)),
      program("not taken", "", fs("", "if (bf) discard; gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);"), everywhere(green)),
      program("after the colour is written", "", fs("", "gl_FragColor = vec4(1.0); if (fa < fb) discard;"),
              everywhere(clear)),
      program("half of the cell", "",
              fs("", "if (fract(gl_FragCoord.x / 4.0) < 0.5) discard; gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);"),
              left_half),
      program("of the texture coordinate", "",
              fs("", "gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); if (gl_TexCoord[0].x < 0.5) discard;"), left_half),
      program("in a loop", "",
              fs("",
                 "gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);\n"
                 "  for (int i = 0; i < 4; i++) { if (float(i) * 0.25 + 0.125 > gl_TexCoord[0].x && i < 3) discard; }"),
              left_half),
      program("in a function", "",
              fs("void cut(float x) { if (x < 0.5) discard; }\n",
                 "cut(gl_TexCoord[0].x); gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);"),
              left_half),
      program("in both branches", "",
              fs("",
                 "if (gl_TexCoord[0].y < 0.5) { if (gl_TexCoord[0].x < 0.5) discard; } else { discard; }\n"
                 "  gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);"),
              [=](const Pixel &p) { return p.v < 0.5f && p.u >= 0.5f ? green : clear; }),
      program(
          "with a varying from the vertex shader",
          "varying float k; void main() { gl_Position = ftransform(); k = gl_MultiTexCoord0.y; }\n",
          fs("varying float k;\n", "if (k > 0.5) discard; gl_FragColor = vec4(k, 1.0, 0.0, 1.0);"),
          [=](const Pixel &p) {
            return p.v > 0.5f ? clear : V4{p.v, 1, 0, 1};
          },
          2),
  });
}

TEST_P(GlslSweep, FragmentDepth) {
  // Depths written with every test passing; the images show them.
  auto depth_state = [] {
    // GL writes depths only while the depth test is enabled, so it is switched on with a function
    // that lets each fragment pass.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
  };
  // The colour written is white, but the images show depths, so it plays no part in the result.
  auto fs = [](const std::string &body) { return "void main() {\n  gl_FragColor = vec4(1.0);\n  " + body + "\n}\n"; };
  auto red = [](float d) { return everywhere({d, 0, 0, 1}); };
  // A fragment without gl_FragDepth keeps its interpolated depth, 0.5 for the quad at z = 0. fe =
  // 2 is clamped to 1. In the loop seven steps of 0.0625 and one of 0.125 give 0.5625. A
  // gl_Position.z of 0.5 is a window depth of 0.75, and half of that is 0.375.
  sweep(
      std::vector<Cell>{
          program("a uniform", "", fs("gl_FragDepth = fc;"), red(0.75f)),
          program("computed", "", fs("gl_FragDepth = fa * fe - 0.125;"), red(0.375f)),
          program("of the texture coordinate", "", fs("gl_FragDepth = gl_TexCoord[0].x;"),
                  [](const Pixel &p) {
                    return V4{p.u, 0, 0, 1};
                  }),
          program("gl_FragCoord.z", "", fs("gl_FragDepth = gl_FragCoord.z;"), red(0.5f)),
          program("not written", "", fs(""), red(0.5f)),
          program("clamped", "", fs("gl_FragDepth = fe;"), red(1)),
          program("in a branch and a loop", "",
                  fs("gl_FragDepth = 0.0; for (int i = 0; i < ia; i++) gl_FragDepth += 0.0625; if (bt) gl_FragDepth += "
                     "0.125;"),
                  red(0.5625f)),
          program("with discard", "", fs("gl_FragDepth = 0.25; if (gl_TexCoord[0].x < 0.5) discard;"),
                  [](const Pixel &p) {
                    // Where the fragment is discarded, the depth must stay at the cleared 1 and
                    // not become the 0.25 assigned before.
                    return V4{p.u < 0.5f ? 1.0f : 0.25f, 0, 0, 1};
                  }),
          program("from a vertex shader's depth", "void main() { gl_Position = ftransform(); gl_Position.z = fb; }\n",
                  fs("gl_FragDepth = gl_FragCoord.z * 0.5;"), red(0.375f)),
      },
      depth_state, Shown::depths);
}

TEST_P(GlslSweep, Derivatives) {
  auto fs = [](const std::string &colour) {
    return "void main() { vec2 tc = gl_TexCoord[0].xy; gl_FragColor = " + colour + "; }\n";
  };
  // Texture coordinates grow by 0.25 per pixel, so dFdx(tc) is (0.25, 0) and dFdy(tc) is (0,
  // 0.25). The sum of two tc in the loop doubles that to 0.5. gl_FragCoord changes by 1 per pixel,
  // shown as 1 * 0.5 + 0.25 = 0.75. A uniform has the derivative 0.
  sweep(std::vector<Cell>{
      program("dFdx and dFdy of an input", "", fs("vec4(dFdx(tc) * 2.0, dFdy(tc) * 2.0)"),
              everywhere({0.5f, 0, 0, 0.5f})),
      program("fwidth of an input", "", fs("vec4(fwidth(tc), fwidth(gl_TexCoord[0].yx)) * 2.0"),
              everywhere({0.5f, 0.5f, 0.5f, 0.5f})),
      program("dFdx of a varying",
              "varying vec2 k; void main() { gl_Position = ftransform(); k = gl_MultiTexCoord0.yx * 2.0; }\n",
              "varying vec2 k; void main() { gl_FragColor = vec4(dFdx(k), dFdy(k)); }\n",
              everywhere({0, 0.5f, 0.5f, 0})),
      program("single channels", "", fs("vec4(dFdx(tc.x) * 0.5, dFdy(tc.y) * 0.5, fwidth(tc.x) * 0.5, 1.0)"),
              everywhere({0.125f, 0.125f, 0.125f, 1})),
      program("dFdx of a uniform", "", fs("vec4(dFdx(fa), dFdy(va2), 1.0)"), everywhere({0, 0, 0, 1})),
      program("dFdx and dFdy of computed values", "", fs("vec4(dFdx(tc * 2.0), dFdy(tc.yx * 3.0))"),
              everywhere({0.5f, 0, 0.75f, 0})),
      program("fwidth of a computed value", "", fs("vec4(fwidth(tc * 2.0 + fb), fwidth(-tc.x), 1.0)"),
              everywhere({0.5f, 0.5f, 0.25f, 1})),
      program("dFdx and dFdy of the window position", "",
              fs("vec4(dFdx(gl_FragCoord.xy), dFdy(gl_FragCoord.xy)) * 0.5 + 0.25"),
              everywhere({0.75f, 0.25f, 0.25f, 0.75f})),
      program("dFdx of a value computed in a loop", "",
              "void main() { vec2 r = vec2(0.0); for (int i = 0; i < 3; i++) { if (i > 0) r += gl_TexCoord[0].xy; }\n"
              "  gl_FragColor = vec4(dFdx(r), dFdy(r)); }\n",
              everywhere({0.5f, 0, 0, 0.5f})),
  });
}

TEST_P(GlslSweep, WithFixedFunction) {
  // A single texel, so any coordinate gives the same factors: about 0.5 for red, 1 for green and
  // 0.25 for blue. It is bound to unit 0, and only the cell that enables GL_TEXTURE_2D uses it.
  auto textured = [] {
    static const uint8_t texels[4] = {128, 255, 64, 255};
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    textures::nearest(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  };
  // Returns a draw function with one capability on around the quad. The same program is thus drawn
  // with texturing, colour sum, fog or lighting, each one alone.
  auto enabled = [](GLenum cap) {
    return [cap](float x0, float y0, float x1, float y1) {
      glEnable(cap);
      quad(x0, y0, x1, y1, false);
      glDisable(cap);
    };
  };
  // Sets each output that the fixed fragment stage can read: both colours, the texture coordinate
  // and the fog coordinate.
  const std::string vs_colour =
      "void main() { gl_Position = ftransform(); gl_FrontColor = vec4(fb, fa, fc, 1.0);\n"
      "  gl_FrontSecondaryColor = vec4(fa, fa, 0.0, 0.0); gl_TexCoord[0] = vec4(0.5);\n"
      "  gl_FogFragCoord = 4.0; }\n";
  const float m = 128.0f / 255;
  // With linear fog from 2 to 6 and a fog coordinate of 4 the factor is (6 - 4) / (6 - 2) = 0.5,
  // so red is 0.5 * 0.5 + 0.5 * 0.1 = 0.3. The lit cell has no light enabled, so only emission and
  // the light model's ambient remain: red is 0.125 + 0.1 * 0.25 = 0.15, halved by the fragment
  // shader.
  sweep(
      std::vector<Cell>{
          program("vertex shader and fixed fragment colour", vs_colour, "", everywhere({0.5f, 0.25f, 0.75f, 1})),
          program("vertex shader and fixed texturing", vs_colour, "",
                  everywhere({0.5f * m, 0.25f, 0.75f * 64 / 255, 1}), 1, nullptr, enabled(GL_TEXTURE_2D)),
          program("vertex shader and colour sum", vs_colour, "", everywhere({0.75f, 0.5f, 0.75f, 1}), 1, nullptr,
                  enabled(GL_COLOR_SUM)),
          program("vertex shader and fog", vs_colour, "",
                  everywhere({0.5f * 0.5f + 0.5f * 0.1f, 0.25f * 0.5f + 0.5f * 0.3f, 0.75f * 0.5f + 0.5f * 0.5f, 1}), 1,
                  nullptr, enabled(GL_FOG)),
          program("fixed vertex lighting and a fragment shader", "",
                  "void main() { gl_FragColor = gl_Color * 0.5 + vec4(0.0, 0.0, 0.0, 0.5); }\n",
                  everywhere({0.5f * (0.125f + 0.1f * 0.25f), 0.5f * (0.25f + 0.2f * 0.5f),
                              0.5f * (0.375f + 0.3f * 0.75f), 1}),
                  1, nullptr, enabled(GL_LIGHTING)),
      },
      [&] {
        textured();
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        const float fog[4] = {0.1f, 0.3f, 0.5f, 0.7f};
        glFogfv(GL_FOG_COLOR, fog);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogf(GL_FOG_START, 2);
        glFogf(GL_FOG_END, 6);
        const float ambient[4] = {0.1f, 0.2f, 0.3f, 1}, material[4] = {0.25f, 0.5f, 0.75f, 1},
                    emission[4] = {0.125f, 0.25f, 0.375f, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
      });
}
// ---------------------------------------------------------------------------
// State changed between the draws of one program
// ---------------------------------------------------------------------------

// The cell drawn with the previous cell's program after `change`.
Cell then(std::string name, std::function<void(GLuint)> change, V4 want) {
  // The empty shader texts are not used, since same_program makes draw_cell skip build(). The cell
  // has to stand right after the one whose program it uses, in the same image, and it sees the
  // changes of all such cells before it.
  Cell c{std::move(name), "", "", everywhere(want)};
  c.setup = std::move(change);
  c.same_program = true;
  return c;
}

// A shader of the stage compiled, or 0 with a test failure.
GLuint shader_of(GLenum stage, const std::string &source) {
  std::string log;
  const GLuint shader = GlslWindow::compile(stage, source, &log);
  EXPECT_EQ(log, "");
  return shader;
}

// The program's shader of a stage replaced by `source`, the program
// linked again, as it is in use.
void relink(GLuint program, GLenum stage, const std::string &source) {
  GLuint shaders[2] = {};
  // Two is enough, because build() attaches one vertex and one fragment shader at most.
  GLsizei count = 0;
  glGetAttachedShaders(program, 2, &count, shaders);
  for (GLsizei k = 0; k < count; k++) {
    GLint type = 0;
    glGetShaderiv(shaders[k], GL_SHADER_TYPE, &type);
    // Only the shader of the given stage is taken off. build() had already marked it for deletion,
    // so detaching it also frees it; the other stage's shader takes part in the new link
    // unchanged.
    if (GLenum(type) == stage)
      glDetachShader(program, shaders[k]);
  }
  const GLuint shader = shader_of(stage, source);
  glAttachShader(program, shader);
  glDeleteShader(shader);
  // Linking a program that is in use replaces the running code at once if it succeeds, without
  // another glUseProgram, and resets its uniforms to 0 or their initialisers. The cell after this
  // one expects exactly that.
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  EXPECT_EQ(ok, GL_TRUE);
}

TEST_P(GlslSweep, StateChangedBetweenDraws) {
  // An unfinished shader: the caller adds the expression and the closing "; }". The relinked
  // vertex shader below is built from the same beginning, so its varying still matches the
  // fragment shader.
  const std::string show_vs = "varying vec4 c;\nvoid main() { gl_Position = ftransform(); c = ";
  const std::string show_fs = "varying vec4 c;\nvoid main() { gl_FragColor = c; }\n";
  auto in_vertex = [&](std::string name, const std::string &value, V4 want) {
    return program(std::move(name), show_vs + value + "; }\n", show_fs, everywhere(want));
  };
  auto in_fragment = [&](std::string name, const std::string &value, V4 want, const std::string &decls = "") {
    return program(std::move(name), "", decls + "void main() { gl_FragColor = " + value + "; }\n", everywhere(want));
  };
  // Looks the uniform up by name on each call, which also allows an element name such as "fa3[1]".
  auto uniform1f = [](const char *name, float v) {
    return [=](GLuint p) { glUniform1f(glGetUniformLocation(p, name), v); };
  };
  std::vector<Cell> cells;
  // The same sequence runs with the uniforms read in the vertex shader and then in the fragment
  // shader, since constants reach the two stages separately.
  for (const bool vertex : {true, false}) {
    const std::string stage = vertex ? " (vertex)" : " (fragment)";
    auto cell = [&](std::string name, const std::string &value, V4 want) {
      return vertex ? in_vertex(name + stage, value, want) : in_fragment(name + stage, value, want);
    };
    cells.push_back(cell("uniforms", "vec4(fa, fb, 0.0, 1.0)", {0.25f, 0.5f, 0, 1}));
    // Changes a single uniform between two draws; the other must keep its value. The next cell
    // changes fb and expects this 0.75 to be still there.
    cells.push_back(then("one uniform changed" + stage, uniform1f("fa", 0.75f), {0.75f, 0.5f, 0, 1}));
    cells.push_back(then("another changed" + stage, uniform1f("fb", 0.125f), {0.75f, 0.125f, 0, 1}));
    cells.push_back(cell("a uniform array by a variable index", "vec4(fa3[ic - 1], fa3[ic], va4s[ic].w, 1.0)",
                         {0.5f, 0.875f, 0.35f, 1}));
    // Sets only element 1. With ic = 2 the expression fa3[ic - 1] now gives 0.3, while fa3[2]
    // keeps its 0.875.
    cells.push_back(then("its element changed by name" + stage, uniform1f("fa3[1]", 0.3f), {0.3f, 0.875f, 0.35f, 1}));
    cells.push_back(then("its elements changed from the start" + stage,
                         [](GLuint p) {
                           // An upload of two values from the array's start replaces elements 0
                           // and 1 and leaves element 2, so fa3[ic] still shows 0.875.
                           const float v[2] = {0.0f, 0.6f};
                           glUniform1fv(glGetUniformLocation(p, "fa3"), 2, v);
                           glUniform4f(glGetUniformLocation(p, "va4s[2]"), 0, 0, 0, 0.9f);
                         },
                         {0.6f, 0.875f, 0.9f, 1}));
    // Only the index changes, from 2 to 1, and the lookups now read elements 0 and 1 as the cell
    // before left them: 0.0 and 0.6, with 0.8 from va4s[1].
    cells.push_back(then("the index changed" + stage, [](GLuint p) { glUniform1i(glGetUniformLocation(p, "ic"), 1); },
                         {0.0f, 0.6f, 0.8f, 1}));
    cells.push_back(
        cell("a matrix given transposed", "vec4(m2[0], m2[1]) * 0.25 + 0.5", {0.625f, 1.0f, 0.25f, 0.5625f}));
    // Runs after set_inputs and so replaces the matrix loaded there. With GL_TRUE the four numbers
    // are read row by row, and the columns become (0.5, 2) and (-1, 0.25).
    cells.at(cells.size() - 1).setup = [](GLuint p) {
      glUniformMatrix2fv(glGetUniformLocation(p, "m2"), 1, GL_TRUE, m2);
    };
    cells.push_back(cell("booleans given as floats", "vec4(bt, bf, bb2)", {0, 1, 0, 1}));
    cells.at(cells.size() - 1).setup = [](GLuint p) {
      // GL accepts float calls for boolean uniforms and takes any value other than 0 as true, so
      // -2.0 and 0.5 both count as true.
      glUniform1f(glGetUniformLocation(p, "bt"), 0.0f);
      glUniform1f(glGetUniformLocation(p, "bf"), -2.0f);
      glUniform2f(glGetUniformLocation(p, "bb2"), 0.0f, 0.5f);
    };
    cells.push_back(cell("relinked", "vec4(fa, 0.0, 0.0, 1.0)", {0.25f, 0, 0, 1}));
    cells.push_back(then("after the link its uniforms are 0" + stage,
                         [vertex, show_vs](GLuint p) {
                           // Swaps the shader of the stage under test for one that reads fa and
                           // fb. As no inputs are loaded after the link, both must be 0, and the
                           // constant 0.5 in blue shows that the new shader is the one running.
                           if (vertex)
                             relink(p, GL_VERTEX_SHADER, header(110) + show_vs + "vec4(fa, fb, 0.5, 1.0); }\n");
                           else
                             relink(p, GL_FRAGMENT_SHADER,
                                    header(110) + "void main() { gl_FragColor = vec4(fa, fb, 0.5, 1.0); }\n");
                         },
                         {0, 0, 0.5f, 1}));
    // set_inputs looks up each location again. That is needed, as a new link may place the
    // uniforms elsewhere.
    cells.push_back(then("and set again" + stage, [](GLuint p) { set_inputs(p); }, {0.25f, 0.5f, 0.5f, 1}));
  }
  // Lookups: the sampler's unit, the texture bound and its texels changed.
  const std::string lookup = "texture2D(s2d, vec2(0.125, 0.125))";
  cells.push_back(in_fragment("a lookup", lookup, textures::at(0, 0), textures::kSamplers));
  cells.back().setup = textures::samplers;
  // Changes only the sampler's value. Unit 11 holds the single-texel texture that the state
  // function at the end of this test binds there.
  cells.push_back(then("its sampler on another unit", [](GLuint p) { glUniform1i(glGetUniformLocation(p, "s2d"), 11); },
                       {0.25f, 0.5f, 0.75f, 1}));
  // The replacement is read when the cell is drawn and not when the table is built, because its
  // name only exists after the state function has run for the path.
  cells.push_back(then("another texture bound to that unit",
                       [](GLuint) {
                         glActiveTexture(GL_TEXTURE11);
                         glBindTexture(GL_TEXTURE_2D, textures::replacement);
                         glActiveTexture(GL_TEXTURE0);
                       },
                       {1, 0.5f, 0, 1}));
  // Writes into the texture the cell before has bound, the replacement. Neither the sampler nor
  // the binding changes, so the new texels must be picked up by themselves.
  cells.push_back(then("its texels replaced",
                       [](GLuint) {
                         static const uint8_t texel[4] = {0, 64, 128, 255};
                         glActiveTexture(GL_TEXTURE11);
                         glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
                         glActiveTexture(GL_TEXTURE0);
                       },
                       {0, 64.0f / 255, 128.0f / 255, 1}));
  // Fixed function after the programs, and a program after it.
  cells.push_back({"fixed function", "", "", everywhere({1, 1, 1, 1})});
  cells.push_back(in_fragment("a program after fixed function", "va4", {0.1f, 0.2f, 0.3f, 0.4f}));
  sweep(cells, [] {
    // Comes first, as it binds its own mipmapped depth texture to unit 11, which the lines below
    // replace with a colour texture.
    textures::set();
    // Unit 11: a 2D texture of one colour; `replacement` another.
    static const uint8_t colour[4] = {64, 128, 191, 255}, other[4] = {255, 128, 0, 255};
    GLuint names[2] = {};
    glGenTextures(2, names);
    glActiveTexture(GL_TEXTURE11);
    glBindTexture(GL_TEXTURE_2D, names[0]);
    textures::nearest(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, colour);
    glBindTexture(GL_TEXTURE_2D, names[1]);
    textures::nearest(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, other);
    // Binds the first texture again, so that the first lookup on unit 11 sees it and the later
    // bind is a real change.
    glBindTexture(GL_TEXTURE_2D, names[0]);
    glActiveTexture(GL_TEXTURE0);
    // Set anew for each path, as each has its own context with its own texture names.
    textures::replacement = names[1];
  });
}
// ---------------------------------------------------------------------------
// Register pressure, variable indices of vectors and matrices, long loops
// ---------------------------------------------------------------------------

// n vec4 values live at once: each computed from the inputs, all read at
// the end in another order; their sum.
std::pair<std::string, V4> many_live(int n) {
  std::string body;
  V4 sum{0, 0, 0, 0};
  for (int k = 0; k < n; k++) {
    // The factors repeat with periods of 7 and 5 and the fa3 element with one of 3, so the
    // statements differ from each other and cannot simply be merged. They are also small enough
    // for the sum to fit into the colour once scaled.
    const float a = float(k % 7) / 64.0f, b = float(k % 5) / 128.0f;
    body += "vec4 t" + std::to_string(k) + " = va4 * " + number(a) + " + vec4(fa3[" + std::to_string(k % 3) + "]) * " +
            number(b) + ";\n  ";
    // Adds the same product in C++ while the text is generated, so the sum matches whatever n is.
    for (int c = 0; c < 4; c++)
      sum[c] += va4[c] * a + fa3[k % 3] * b;
  }
  // The sum starts only after the last value has been defined, so all n are needed at the same
  // time. The order (k * 7) % n visits each value once only if n is not a multiple of 7, which
  // holds for the 40 and 100 used here.
  body += "r = vec4(0.0)";
  for (int k = n - 1; k >= 0; k--)
    body += " + t" + std::to_string((k * 7) % n);
  body += ";";
  return {body, sum};
}

TEST_P(GlslSweep, PressureAndIndices) {
  const auto [live40, sum40] = many_live(40);
  const auto [live100, sum100] = many_live(100);
  // v[ic] = fd changes component 2 only, so v[1] and v[3] must still be 0.2 and 0.4. The long loop
  // runs 1000 times through the three fa3 elements, and their mean is 0.4996, within tolerance of
  // 0.5. The nested loops count 7 * 2 * 3 = 42.
  sweep(cells_of(std::vector<Case>{
      {"forty values live at once", live40, sum40, 0.25f},
      {"a hundred values live at once", live100, sum100, 0.125f},
      {"a vector's component by a variable index",
       "vec4 v = va4; v[ic] = fd; r = vec4(v[ic - 1], v[ic], v[ia - 4], va4[ic + 1]);",
       {0.2f, -1.5f, 0.4f, 0.4f},
       0.25f,
       0.5f},
      {"a vector's components in a loop",
       "vec4 v = vec4(0.0); for (int i = 0; i < 4; i++) v[i] = vb4[3 - i]; r = v;",
       {vb4[3], vb4[2], vb4[1], vb4[0]},
       0.125f,
       0.5f},
      {"a matrix column by a variable index",
       "mat3 m = m3; m[ic] = va3; r = vec4(m[ic - 1], m[ic].z);",
       {m3[3], m3[4], m3[5], 0.6f},
       0.25f,
       0.5f},
      {"a matrix element by variable indices",
       "mat4 m = m4; r = vec4(m[ic][ic - 1], m[ic + 1][ic], m4[ic - 2][ic + 1], m4[1][ic]);",
       {at(m4, 4, 2, 1), at(m4, 4, 3, 2), at(m4, 4, 0, 3), at(m4, 4, 1, 2)},
       0.5f,
       0.5f},
      {"a uniform matrix column by a variable index",
       "r = vec4(m4[ic].xy, m2[ic - 1]);",
       {m4[8], m4[9], m2[2], m2[3]},
       0.25f,
       0.5f},
      {"a long loop",
       "float s = 0.0; for (int i = 0; i < 1000; i++) s += fa3[int(mod(float(i), 3.0))]; r.x = s / 1000.0;",
       {0.5f, 0, 0, 1}},
      {"nested loops of uniform counts",
       "float s = 0.0;\n"
       "  for (int i = 0; i < ia; i++) for (int j = 0; j < ic; j++) for (int k = 0; k < 3; k++) s += 1.0;\n"
       "  r.x = s / 64.0;",
       {42.0f / 64, 0, 0, 1}},
      {"a loop carried value through a function",
       "vec2 v = va2; for (int i = 0; i < ia; i++) v = spin(v); r = vec4(v, 0.0, 1.0);",
       [] {
         // Repeats the seven quarter turns with their factor of 0.9 in C++. Both new components
         // are computed before either is stored, as the shader's vec2 constructor does.
         float x = va2[0], y = va2[1];
         for (int i = 0; i < ia; i++) {
           const float nx = -y * 0.9f, ny = x * 0.9f;
           x = nx;
           y = ny;
         }
         return V4{x, y, 0, 1};
       }(),
       0.5f, 0.5f, 1, kBoth, "vec2 spin(vec2 v) { return vec2(-v.y, v.x) * 0.9; }\n"},
  }));
}
// ---------------------------------------------------------------------------
// Drawn into framebuffer objects
// ---------------------------------------------------------------------------

// A framebuffer object of the window's size with `colours` RGBA8 texture
// attachments and a depth-stencil renderbuffer, bound for drawing and
// reading; its last attachment is read.
void bind_framebuffer(int colours) {
  GLuint fbo = 0, depth = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  // There is room for two attachments, so `colours` must be 1 or 2.
  GLenum buffers[2] = {};
  for (int k = 0; k < colours; k++) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    textures::nearest(GL_TEXTURE_2D);
    // Allocates storage without contents; the glClear in draw_all fills it before the first cell
    // is drawn.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    buffers[k] = GLenum(GL_COLOR_ATTACHMENT0 + k);
    glFramebufferTexture2D(GL_FRAMEBUFFER, buffers[k], GL_TEXTURE_2D, tex, 0);
  }
  // The texture just made is unbound, so it is not bound for lookups while it is being drawn into.
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenRenderbuffers(1, &depth);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
  // One packed renderbuffer serves as both depth and stencil attachment, hence the two calls with
  // the same name.
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  // Without this only the first attachment would be written. The order in `buffers` ties
  // gl_FragData[k] to attachment k, and the read buffer set next decides which one the images
  // show.
  glDrawBuffers(colours, buffers);
  glReadBuffer(buffers[colours - 1]);
}

TEST_P(GlslSweep, IntoAFramebufferObject) {
  // GL defines window coordinates and facing for a framebuffer object just as for a window, so
  // these cells expect the same colours as their counterparts among the fragment inputs. A path
  // that stores the two with different row orders has to correct for it in both.
  const std::string facing =
      "void main() { gl_FragColor = gl_FrontFacing ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0); }\n";
  sweep(
      std::vector<Cell>{
          program("gl_FragCoord.xy", "",
                  "void main() { gl_FragColor = vec4(fract(gl_FragCoord.xy / 4.0), gl_FragCoord.xy / 64.0); }\n",
                  [](const Pixel &p) {
                    return V4{fract(p.x / 4), fract(p.y / 4), p.x / 64, p.y / 64};
                  }),
          program("gl_FrontFacing of a front face", "", facing, everywhere({0, 1, 0, 1})),
          program("gl_FrontFacing of a back face", "", facing, everywhere({1, 0, 0, 1}), 1, nullptr, clockwise_quad),
          program(
              "a varying", "varying vec2 k; void main() { gl_Position = ftransform(); k = gl_MultiTexCoord0.xy; }\n",
              "varying vec2 k; void main() { gl_FragColor = vec4(k, va2); }\n",
              [](const Pixel &p) {
                // va2.y is -0.6, which the RGBA8 attachment clamps to 0.
                return V4{p.u, p.v, 0.3f, 0};
              },
              2),
          program("discard", "",
                  "void main() { if (gl_FragCoord.y - floor(gl_FragCoord.y / 4.0) * 4.0 < 2.0) discard; gl_FragColor = "
                  "va4; }\n",
                  [](const Pixel &p) {
                    // The expression is the window y within its cell, so the two lower pixel rows
                    // are discarded and keep the clear colour.
                    return p.v < 0.5f ? V4{0, 0, 1, 1} : V4{0.1f, 0.2f, 0.3f, 0.4f};
                  }),
      },
      [] { bind_framebuffer(1); });
}

TEST_P(GlslSweep, IntoTwoColourBuffers) {
  // The images show the second buffer.
  sweep(
      std::vector<Cell>{
          program("gl_FragData[1]", "", "void main() { gl_FragData[0] = vec4(1.0); gl_FragData[1] = va4 + fa; }\n",
                  everywhere({0.35f, 0.45f, 0.55f, 0.65f})),
          program("gl_FragData[1] by a variable index", "",
                  "void main() { for (int i = 0; i < ic; i++) gl_FragData[i] = vec4(float(i) * 0.5); }\n",
                  everywhere({0.5f, 0.5f, 0.5f, 0.5f})),
          program(
              "gl_FragColor goes to both", "", "void main() { gl_FragColor = vb4 * 0.25 + 0.5; }\n",
              everywhere({vb4[0] * 0.25f + 0.5f, vb4[1] * 0.25f + 0.5f, vb4[2] * 0.25f + 0.5f, vb4[3] * 0.25f + 0.5f})),
          program("gl_FragData[1] after a discard test", "",
                  "void main() { if (gl_TexCoord[0].x < 0.5) discard; gl_FragData[1] = vec4(fc); gl_FragData[0] = "
                  "vec4(0.0); }\n",
                  [](const Pixel &p) {
                    // A discard drops the fragment for both buffers, whichever of them would have
                    // been written first.
                    return p.u < 0.5f ? V4{0, 0, 1, 1} : V4{0.75f, 0.75f, 0.75f, 0.75f};
                  }),
      },
      [] { bind_framebuffer(2); });
}
// ---------------------------------------------------------------------------
// Deep and unusual control flow
// ---------------------------------------------------------------------------

// n if-statements nested, each on a uniform's comparison, the innermost
// writing r; and the count of levels entered.
std::string nested_ifs(int n) {
  std::string body = "float d = 0.0;\n  ";
  // The conditions are true for all levels, since the smallest fa3 element is 0.125 and the limits
  // are 0.0 and 0.1. d therefore counts up to n, and r.x ends as n / n = 1.
  for (int k = 0; k < n; k++)
    body += "if (fa3[" + std::to_string(k % 3) + "] > " + number(k % 2 ? 0.0f : 0.1f) + ") { d += 1.0;\n  ";
  body += "r.y = 1.0;\n  ";
  // One level in four closes with an else branch that is not meant to run. If it did, d would
  // become -100 and the colour would show 0.
  for (int k = 0; k < n; k++)
    body += k % 4 == 1 ? "} else { d = -100.0; }\n  " : "}\n  ";
  body += "r.x = d / " + number(float(n)) + ";";
  return body;
}

TEST_P(GlslSweep, DeepControlFlow) {
  // The case of breaks and continues at each depth adds up to 23: a = 0 leaves the inner loop at
  // once and adds 10, a = 1 is skipped, a = 2 adds 1 and 10, and a = 3 adds 2 and then breaks. In
  // the do-while, continue must go to the test of the condition and not to the top of the body, so
  // four of the five rounds add 0.125.
  sweep(cells_of(std::vector<Case>{
      {"ten nested ifs", nested_ifs(10), {1, 1, 0, 1}},
      {"forty nested ifs", nested_ifs(40), {1, 1, 0, 1}},
      {"a long else-if chain",
       "int k = ia + ic; if (k == 1) r.x = 0.1; else if (k == 3) r.x = 0.2; else if (k == 5) r.x = 0.3;\n"
       "  else if (k == 7) r.x = 0.4; else if (k == 9) r.x = 0.5; else if (k == 11) r.x = 0.6; else r.x = 0.7;",
       {0.5f, 0, 0, 1}},
      {"four nested loops",
       "float s = 0.0;\n"
       "  for (int a = 0; a < 3; a++) for (int b = 0; b < ic; b++) for (int c = 0; c < 2; c++)\n"
       "    for (int d = 0; d < ia - 4; d++) s += 1.0;\n"
       "  r.x = s / 64.0;",
       {36.0f / 64, 0, 0, 1}},
      {"breaks and continues at each depth",
       "float s = 0.0;\n"
       "  for (int a = 0; a < 4; a++) {\n"
       "    if (a == 1) continue;\n"
       "    for (int b = 0; b < 4; b++) {\n"
       "      if (b == a) break;\n"
       "      if (fa > 0.0) { if (b == 1) continue; }\n"
       "      s += 1.0;\n"
       "    }\n"
       "    if (a == 3) break;\n"
       "    s += 10.0;\n"
       "  }\n"
       "  r.x = s / 64.0;",
       {23.0f / 64, 0, 0, 1}},
      {"a loop ended by a break alone",
       "int i = 0; while (true) { i++; if (i >= ia) break; } r.x = float(i) / 8.0;",
       {0.875f, 0, 0, 1}},
      {"a loop of a compound condition",
       "int i = 0; float v = 0.0; while (i < 10 && v < fc) { v += fa; i++; }\n"
       "  r = vec4(v, float(i) / 8.0, 0.0, 1.0);",
       {0.75f, 0.375f, 0, 1}},
      {"a do-while with a continue",
       "int i = 0; float s = 0.0; do { i++; if (i == 2) continue; s += 0.125; } while (i < 5);\n"
       "  r.x = s;",
       {0.5f, 0, 0, 1}},
      {"a loop inside an if inside a loop",
       "float s = 0.0; for (int i = 0; i < 4; i++) { if (i != 2) { for (int j = 0; j < i; j++) s += 0.0625; } else { s "
       "+= 0.5; } }\n"
       "  r.x = s;",
       {0.5f + 4 * 0.0625f, 0, 0, 1}},
      {"selections nested in expressions",
       "r = vec4(bt ? (bf ? 0.1 : (fa > fb ? 0.2 : 0.3)) : 0.4, (fa < fb ? bb4 : bvec4(bf)).zw, 1.0) * vec4(1.0, 1.0, "
       "1.0, 1.0);",
       {0.3f, 1, 0, 1}},
  }));
}
// ---------------------------------------------------------------------------
// Globals, scopes, initialisers and conversions
// ---------------------------------------------------------------------------

TEST_P(GlslSweep, GlobalsAndScopes) {
  // A name refers to its innermost declaration: in the shadowing case g is 0.25 in the block, 0.75
  // after it, and still 0.125 for the function k(), which only sees the global. Globals start anew
  // with each run of a shader, so two calls of bump() give 0.5 and not a growing sum. Uniform
  // initialisers hold because set_inputs does not touch those names.
  sweep(cells_of(std::vector<Case>{
      {"a global written by a function",
       "bump(); bump(); r = vec4(g, 0.0, 0.0, 1.0);",
       {0.5f, 0, 0, 1},
       1,
       0,
       1,
       kBoth,
       "float g = 0.0;\nvoid bump() { g += fa; }\n"},
      {"a global read by a function after main writes it",
       "h = va2; r = vec4(twice_h(), 0.0, 1.0);",
       {0.6f, -1.2f, 0, 1},
       0.25f,
       0.5f,
       1,
       kBoth,
       "vec2 h;\nvec2 twice_h() { return h * 2.0; }\n"},
      {"a local shadowing a global",
       "float g = fc; { float g = fa; r.y = g; } r.x = g; r.z = k();",
       {0.75f, 0.25f, 0.125f, 1},
       1,
       0,
       1,
       kBoth,
       "float g = 0.125;\nfloat k() { return g; }\n"},
      {"a parameter shadowing a global",
       "r = vec4(p(fb), g, 0.0, 1.0);",
       {0.5f, 0.25f, 0, 1},
       1,
       0,
       1,
       kBoth,
       "float g = 0.25;\nfloat p(float g) { return g; }\n"},
      {"nested scopes in a loop",
       "float a = 0.0; for (int i = 0; i < 2; i++) { float a = fa; a += 0.5; r.x += a * 0.5; } r.y = a;",
       {0.75f, 0, 0, 1}},
      {"global initialisers of constants",
       "r = vec4(gk, gv.yx, 1.0);",
       {0.375f, 0.5f, 0.25f, 1},
       1,
       0,
       1,
       kBoth,
       "const float gk = 0.375;\nvec2 gv = vec2(0.25, 0.5);\n"},
      {"constant expressions of built-in functions",
       "r = vec4(ck, cv, 1.0);",
       {std::sin(0.5f), 0.75f, 0.5f, 1},
       1,
       0,
       1,
       kBoth,
       "const float ck = sin(0.5);\nconst vec2 cv = max(vec2(0.75, 0.25), vec2(0.5));\n",
       120},
      {"uniform initialisers",
       "r = vec4(ui, uv, 1.0);",
       {0.625f, 0.25f, 0.75f, 1},
       1,
       0,
       1,
       kBoth,
       "uniform float ui = 0.625;\nuniform vec2 uv = vec2(0.25, 0.75);\n",
       120},
      {"implicit conversions of arguments",
       "r = vec4(half_of(ia), half_of(fa), twice(ia2), 1.0);",
       {3.5f, 0.125f, 6, 1},
       0.125f,
       0.25f,
       1,
       kBoth,
       "float half_of(float x) { return x * 0.5; }\nfloat twice(vec2 v) { return v.x * 2.0; }\n",
       120},
      {"implicit conversions of operands",
       "float x = ia * 0.5 + ib; vec3 v = ia3 * fa; r = vec4(x, v);",
       {0.5f, 0.25f, 0.5f, 0.75f},
       0.125f,
       0.5f,
       1,
       kBoth,
       "",
       120},
      {"a sampler-free structure of arrays as a global",
       "st.a[1] = fc; st.a[0] = fa; st.b = va2; r = vec4(st.a[1], st.b, st.a[0]);",
       {0.75f, 0.3f, -0.6f, 0.25f},
       0.5f,
       0.5f,
       1,
       kBoth,
       "struct S { float a[2]; vec2 b; };\nS st;\n"},
  }));
}
// ---------------------------------------------------------------------------
// Interpolation, fixed-function fragment state beside a fragment shader,
// and the depth test of shaded fragments
// ---------------------------------------------------------------------------

// The cell's rectangle as the only pixels a draw reaches.
void scissored(float x0, float y0, const std::function<void()> &draw) {
  // The draw passed in may be larger than the cell; the scissor keeps it off the neighbouring
  // cells, which were drawn before or come after.
  glEnable(GL_SCISSOR_TEST);
  glScissor(GLint(x0), GLint(y0), kCell, kCell);
  draw();
  glDisable(GL_SCISSOR_TEST);
}

// A triangle of legs 2 cells from the cell's lower left corner, clip w 1,
// 2 and 4 at its corners (texture unit 1's s), texture coordinates (0, 0),
// (1, 0) and (0, 1); what GL's perspective-correct interpolation gives at
// a pixel of it.
void perspective_triangle(float x0, float y0, float, float) {
  scissored(x0, y0, [&] {
    glBegin(GL_TRIANGLES);
    // Each row is u, v and w. The legs are 8 pixels long, so the whole 4 x 4 cell lies inside the
    // triangle: the farthest pixel centre has u / 2 + v / 2 = 0.875, below 1.
    const float corners[3][3] = {{0, 0, 1}, {1, 0, 2}, {0, 1, 4}};
    for (const auto &c : corners) {
      // The vertex shader multiplies the whole position by this w, which leaves the corner where
      // it is on the screen but makes the interpolation a perspective one.
      glMultiTexCoord1f(GL_TEXTURE1, c[2]);
      glTexCoord2f(c[0], c[1]);
      glVertex2f(x0 + 2 * kCell * c[0], y0 + 2 * kCell * c[1]);
    }
    glEnd();
  });
}
V4 perspective_at(const Pixel &p) {
  // b1 and b2 are the pixel's weights for the second and third corner, measured on the screen.
  // They are half of u and v because the legs are two cells long.
  const float b1 = p.u / 2, b2 = p.v / 2, b0 = 1 - b1 - b2;
  // Perspective-correct interpolation divides the sum of weight * value / w by the sum of weight /
  // w. At u = v = 0.125 q is 0.875 + 0.03125 + 0.015625 = 0.9219, so the first coordinate is
  // 0.03125 / 0.9219 = 0.034. Plain linear interpolation would give 0.0625.
  const float q = b0 + b1 / 2 + b2 / 4;
  return {(b1 / 2) / q, (b2 / 4) / q, 0, 1};
}

TEST_P(GlslSweep, InterpolationAndFixedFragmentState) {
  const std::string vs_w =
      "varying vec2 k;\n"
      "void main() { gl_Position = ftransform() * gl_MultiTexCoord1.x; k = gl_MultiTexCoord0.xy;\n"
      "  gl_FrontColor = vec4(gl_MultiTexCoord0.xy, 0.0, 1.0); }\n";
  // Colours that differ at each corner: the last (fourth) vertex's is
  // (1, 1, 0, 1), the provoking one of a flat quad.
  const std::string vs_corners =
      "varying vec2 k;\n"
      "void main() { gl_Position = ftransform(); k = gl_MultiTexCoord0.xy;\n"
      "  gl_FrontColor = vec4(gl_MultiTexCoord0.xy, 1.0 - gl_MultiTexCoord0.x, 1.0); }\n";
  // Enables one capability, runs the extra state calls and draws; only the capability itself is
  // disabled afterwards.
  auto with = [](GLenum cap, std::function<void()> set = nullptr) {
    return [cap, set](float x0, float y0, float x1, float y1) {
      glEnable(cap);
      if (set)
        set();
      quad(x0, y0, x1, y1, false);
      glDisable(cap);
    };
  };
  sweep(std::vector<Cell>{
      program("a varying under perspective", vs_w,
              "varying vec2 k; void main() { gl_FragColor = vec4(k, 0.0, 1.0); }\n", perspective_at, 2, nullptr,
              perspective_triangle),
      program("gl_Color under perspective", vs_w, "void main() { gl_FragColor = gl_Color; }\n", perspective_at, 2,
              nullptr, perspective_triangle),
      program(
          "flat colours beside a smooth varying", vs_corners,
          "varying vec2 k; void main() { gl_FragColor = vec4(gl_Color.xyz, k.x); }\n",
          [](const Pixel &p) {
            // The last corner that quad() sends has the texture coordinates (0, 1), so the flat
            // colour is (0, 1, 1 - 0). The varying k is not a colour and stays smooth under
            // GL_FLAT, which the alpha of p.u shows.
            return V4{0, 1, 1, p.u};
          },
          2, nullptr,
          [](float x0, float y0, float x1, float y1) {
            glShadeModel(GL_FLAT);
            quad(x0, y0, x1, y1, false);
            glShadeModel(GL_SMOOTH);
          }),
      program("fog beside a fragment shader", "", "void main() { gl_FragColor = va4 + 0.5; }\n",
              everywhere({0.6f, 0.7f, 0.8f, 0.9f}), 1, nullptr,
              with(GL_FOG,
                   [] {
                     glFogi(GL_FOG_MODE, GL_LINEAR);
                     glFogf(GL_FOG_START, 0);
                     glFogf(GL_FOG_END, 0.001f);
                   })),
      program("colour sum and texturing beside a fragment shader", "",
              "void main() { gl_FragColor = gl_Color * 0.5; }\n", everywhere({0.5f, 0.5f, 0.5f, 0.5f}), 1, nullptr,
              with(GL_COLOR_SUM,
                   [] {
                     // A fragment shader replaces the fixed colour sum. If it were still applied,
                     // this secondary colour would raise red from 0.5 to 1.
                     glSecondaryColor3f(1, 0, 0);
                     glEnable(GL_TEXTURE_2D);
                   })),
      program("alpha test passes", "", "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, fc); }\n",
              everywhere({0, 1, 0, 0.75f}), 1, nullptr, with(GL_ALPHA_TEST, [] { glAlphaFunc(GL_GREATER, 0.5f); })),
      program("alpha test fails", "", "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, fa); }\n",
              everywhere({0, 0, 1, 1}), 1, nullptr, with(GL_ALPHA_TEST, [] { glAlphaFunc(GL_GREATER, 0.5f); })),
      program(
          "alpha test of each fragment", "", "void main() { gl_FragColor = vec4(1.0, 1.0, 0.0, gl_TexCoord[0].x); }\n",
          [](const Pixel &p) {
            // The shader's alpha is u, and the test keeps alphas greater than 0.5, so the two
            // right columns, 0.625 and 0.875, remain.
            return p.u > 0.5f ? V4{1, 1, 0, p.u} : V4{0, 0, 1, 1};
          },
          1, nullptr, with(GL_ALPHA_TEST, [] { glAlphaFunc(GL_GREATER, 0.5f); })),
  });
}

// Depths of shaded fragments against what is drawn first: a quad at window
// depth 0.5 (object z 0) in the cell, then the shaded one at `z` (object
// z, window depth (1 - z) / 2) with the depth test `func`.
std::function<void(float, float, float, float)> over_half(GLenum func, float z) {
  return [func, z](float x0, float y0, float x1, float y1) {
    GLint program = 0;
    // The first quad needs the fixed-function pipeline while the cell's program is already in use,
    // so its name is fetched from GL and put back before the second quad.
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glUseProgram(0);
    glEnable(GL_DEPTH_TEST);
    // The background quad must be written whatever depth is there, so that 0.5 is what the shaded
    // quad is compared with.
    glDepthFunc(GL_ALWAYS);
    glColor4f(1, 0, 1, 1);
    quad(x0, y0, x1, y1, false);
    glColor4f(1, 1, 1, 1);
    glUseProgram(GLuint(program));
    // Only the shaded quad is drawn with the function under test. A z of 0.5 gives depth 0.25, in
    // front of the background, and a z of -0.5 gives 0.75, behind it.
    glDepthFunc(func);
    glBegin(GL_QUADS);
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (const auto &c : corners) {
      glTexCoord2f((c[0] - x0) / (x1 - x0), (c[1] - y0) / (y1 - y0));
      glVertex3f(c[0], c[1], z);
    }
    glEnd();
    // Leaves the depth test off and its function at GL's default of GL_LESS. The last cell of the
    // depth table counts on that default when it enables the test again.
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
  };
}

TEST_P(GlslSweep, DepthTestOfShadedFragments) {
  const V4 magenta{1, 0, 1, 1}, green{0, 1, 0, 1};
  // An unfinished shader, completed by the depth value and a closing brace. The cells that write
  // no depth cut the text off before " gl_FragDepth", so both kinds share the same colour line.
  const std::string depth_fs = "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); gl_FragDepth = ";
  // In the written-depth cells the shader's depth decides and not the quad's: fa = 0.25 passes
  // although the quad lies at 0.75, and fc = 0.75 fails although it lies at 0.25. An early test
  // with the interpolated depth would get both wrong.
  sweep(std::vector<Cell>{
      program("interpolated depth in front", "", depth_fs.substr(0, depth_fs.find(" gl_FragDepth")) + " }\n",
              everywhere(green), 1, nullptr, over_half(GL_LESS, 0.5f)),
      program("interpolated depth behind", "", depth_fs.substr(0, depth_fs.find(" gl_FragDepth")) + " }\n",
              everywhere(magenta), 1, nullptr, over_half(GL_LESS, -0.5f)),
      program("a written depth in front of an interpolated one behind", "", depth_fs + "fa; }\n", everywhere(green), 1,
              nullptr, over_half(GL_LESS, -0.5f)),
      program("a written depth behind an interpolated one in front", "", depth_fs + "fc; }\n", everywhere(magenta), 1,
              nullptr, over_half(GL_LESS, 0.5f)),
      program(
          "a written depth of each fragment", "", depth_fs + "gl_TexCoord[0].x; }\n",
          [=](const Pixel &p) { return p.u < 0.5f ? green : magenta; }, 1, nullptr, over_half(GL_LESS, 0.0f)),
      program(
          "discarded fragments in front", "",
          "void main() { if (gl_TexCoord[0].x < 0.5) discard; gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n",
          [=](const Pixel &p) { return p.u < 0.5f ? magenta : green; }, 1, nullptr, over_half(GL_LESS, 0.5f)),
      // The discarding quad in front, then a cyan one between: drawn
      // where the first was discarded.
      program(
          "discarded fragments hide nothing behind", "",
          "void main() { if (gl_TexCoord[0].x < 0.5) discard; gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n",
          [=](const Pixel &p) {
            return p.u < 0.5f ? V4{0, 1, 1, 1} : green;
          },
          1, nullptr,
          [](float x0, float y0, float x1, float y1) {
            // The shaded quad has depth 0.125 and its left half is discarded, so there the
            // background's 0.5 must stay in the depth buffer. The cyan quad at z = 0.25 has depth
            // 0.375: it passes on the left and fails on the right. If discarded fragments had
            // written their depth, the left half would stay magenta.
            over_half(GL_LESS, 0.75f)(x0, y0, x1, y1);
            GLint program = 0;
            glGetIntegerv(GL_CURRENT_PROGRAM, &program);
            glUseProgram(0);
            glEnable(GL_DEPTH_TEST);
            glColor4f(0, 1, 1, 1);
            glBegin(GL_QUADS);
            glVertex3f(x0, y0, 0.25f);
            glVertex3f(x1, y0, 0.25f);
            glVertex3f(x1, y1, 0.25f);
            glVertex3f(x0, y1, 0.25f);
            glEnd();
            glColor4f(1, 1, 1, 1);
            glDisable(GL_DEPTH_TEST);
            glUseProgram(GLuint(program));
          }),
  });
}
// ---------------------------------------------------------------------------
// Matrices and arrays of matrices indexed by variables
// ---------------------------------------------------------------------------

// For each size n, a matrix or an array of three, local or uniform, read
// or written at array element 1, column 1 and row n - 1 given by uniforms.
std::vector<Case> variable_index_cases() {
  std::vector<Case> out;
  static std::vector<std::string> names;  // the cases' names live as long as the tables
  auto name = [](std::string s) {
    names.push_back(std::move(s));
    return names.back().c_str();
  };
  // Both are 1 at run time, as ia is 7. The parentheses keep the subtraction together wherever the
  // text is inserted.
  const std::string a = "(ia - 6)", c = "(ia - 6)";
  for (int n = 2; n <= 4; n++) {
    const std::string mat = "mat" + std::to_string(n), N = std::to_string(n);
    // The last row n - 1 written with ic = 2: 1 for a mat2, 2 for a mat3 and 3 for a mat4, so the
    // row index stays within each size.
    const std::string r = n == 2 ? "(ic - 1)" : n == 3 ? "ic" : "(ic + 1)";
    // For n = 2 these are 22/64 and 21/64. A neighbouring row differs by 1/64, about 4 steps of
    // the colour, and a neighbouring column or array element by more.
    const float element = indexed_value(1, 1, n - 1), column0 = indexed_value(1, 1, 0);
    for (const bool array : {false, true}) {
      const std::string decl = array ? mat + " m[3];" : mat + " m;";
      const std::string at = array ? "m[" + a + "]" : "m";
      // The uniform is an array in both variants. The one without a variable array index reads
      // element 1 by a constant, so the expected numbers are the same.
      const std::string uat = array ? "um" + N + "[" + a + "]" : "um" + N + "[1]";
      // Local, filled element by element through variable indices.
      std::string fill = decl + " for (int e = 0; e < 3; e++) for (int i = 0; i < " + N +
                         "; i++) for (int j = 0; j < " + N + "; j++) " + (array ? "m[e]" : "m") + "[i][j] = float((" +
                         (array ? "e" : "1") + ") * 16 + i * 4 + j + 1) / 64.0;\n  ";
      const std::string kind = (array ? mat + "[3] " : mat + " ");
      out.push_back(
          {name("local " + kind + "read by column and row"),
           fill + "r = vec4(" + at + "[" + c + "][" + r + "], " + at + "[" + c + "].x, " + at + "[0][0], 1.0);",
           {element, column0, indexed_value(array ? 1 : 1, 0, 0), 1}});
      // Writes 0.5 and 0.25 through variable indices into a matrix of zeros, and reads them back
      // by constant ones. The sum of all its elements must be 0.75, which shows that nothing else
      // in it was changed; for an array, the fourth channel also checks one element of each of its
      // neighbours for 0.
      out.push_back(
          {name("local " + kind + "written by column and row"),
           decl + " " + (array ? "for (int e = 0; e < 3; e++) m[e] = " + mat + "(0.0);" : "m = " + mat + "(0.0);") +
               "\n  " + at + "[" + c + "][" + r + "] = 0.5; " + at + "[0][" + c + "] = 0.25;\n  " +
               "float s = 0.0; for (int i = 0; i < " + N + "; i++) for (int j = 0; j < " + N +
               "; j++) s += " + (array ? "m[1]" : "m") + "[i][j];\n  " + "r = vec4(" + (array ? "m[1]" : "m") + "[1][" +
               std::to_string(n - 1) + "], " + (array ? "m[1]" : "m") + "[0][1], s, " +
               (array ? "m[0][1][" + std::to_string(n - 1) + "] + m[2][1][" + std::to_string(n - 1) + "]" : "0.0") +
               ");",
           {0.5f, 0.25f, 0.75f, 0}});
      // Assigns a whole column through a variable index. The first and last rows of column 1 must
      // hold 0.125, while column 0 stays 0.
      out.push_back({name("local " + kind + "column written"),
                     decl + " " +
                         (array ? "for (int e = 0; e < 3; e++) m[e] = " + mat + "(0.0);" : "m = " + mat + "(0.0);") +
                         "\n  " + at + "[" + c + "] = vec" + N + "(0.125); " + "r = vec4(" + (array ? "m[1]" : "m") +
                         "[1][0], " + (array ? "m[1]" : "m") + "[0][0], " + (array ? "m[1]" : "m") + "[1][" +
                         std::to_string(n - 1) + "], 1.0);",
                     {0.125f, 0, 0.125f, 1}});
      // The array is declared by the case itself, and set_inputs loads it under the name "um" and
      // n. The values are the same as in the local variants, computed by indexed_value.
      out.push_back({name("uniform " + kind + "read by column and row"),
                     "r = vec4(" + uat + "[" + c + "][" + r + "], " + uat + "[" + c + "].x, " + uat + "[0][0], 1.0);",
                     {element, column0, indexed_value(1, 0, 0), 1},
                     1,
                     0,
                     1,
                     kBoth,
                     "uniform " + mat + " um" + N + "[3];\n"});
    }
  }
  return out;
}

TEST_P(GlslSweep, MatricesIndexedByVariables) { sweep(cells_of(variable_index_cases())); }

TEST_P(GlslSweep, VaryingMatricesIndexedByVariables) {
  std::vector<Cell> cells;
  // The array of two mat4 takes eight vec4 of varyings. The vertex shader writes float(e * 16 + i
  // * 4 + j + 1) / 64, the formula of indexed_value.
  for (int n = 2; n <= 4; n++) {
    const std::string mat = "mat" + std::to_string(n), N = std::to_string(n);
    const std::string r = n == 2 ? "(ic - 1)" : n == 3 ? "ic" : "(ic + 1)";
    const std::string decl = "varying " + mat + " m[2];\n";
    // The vertex shader writes every element through variable indices; the
    // fragment shader reads one the same way.
    const std::string vs = decl +
                           "void main() { gl_Position = ftransform();\n"
                           "  for (int e = 0; e < 2; e++) for (int i = 0; i < " +
                           N + "; i++) for (int j = 0; j < " + N +
                           "; j++)\n    m[e][i][j] = float(e * 16 + i * 4 + j + 1) / 64.0; }\n";
    // Reads three elements with a variable index in the array, the column or the row position, so
    // an error in scaling one of them hits the wrong element. m[0][1][0], for example, is 5/64.
    const std::string fs = decl + "void main() { gl_FragColor = vec4(m[ia - 6][ia - 6][" + r + "], m[ic - 1][0][" + r +
                           "], m[0][ia - 6][0], 1.0); }\n";
    cells.push_back(
        program("varying " + mat + "[2]", vs, fs,
                everywhere({indexed_value(1, 1, n - 1), indexed_value(1, 0, n - 1), indexed_value(0, 1, 0), 1})));
  }
  sweep(cells);
}
// ---------------------------------------------------------------------------
// Sampler state and texture formats behind the lookups
// ---------------------------------------------------------------------------

namespace formats {
// Unit 12: a 4 x 4 RGBA8 texture of textures::texel, its wrap modes,
// filters and comparison set by each cell; unit 13: one texel of each
// format a cell loads.
void set() {
  // Sets up units 0 to 11 first; the shadow cells below use its depth texture on unit 5. Units 12
  // and 13 are added after them.
  textures::set();
  std::vector<uint8_t> bytes;
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++)
      for (uint8_t b : textures::texel(i, j))
        bytes.push_back(b);
  GLuint names[2] = {};
  glGenTextures(2, names);
  glActiveTexture(GL_TEXTURE12);
  glBindTexture(GL_TEXTURE_2D, names[0]);
  textures::nearest(GL_TEXTURE_2D);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
  glActiveTexture(GL_TEXTURE13);
  glBindTexture(GL_TEXTURE_2D, names[1]);
  // Unit 13 gets no image here. Each cell that reads it loads its own texel through texel_of.
  textures::nearest(GL_TEXTURE_2D);
  glActiveTexture(GL_TEXTURE0);
}

const char kSamplers[] = "uniform sampler2D swrap, sformat; uniform sampler2DShadow sshadow;\n";

// Matches the units used by set(): 12 and 13 from this namespace and 5 from textures::set.
void samplers(GLuint p) {
  glUniform1i(glGetUniformLocation(p, "swrap"), 12);
  glUniform1i(glGetUniformLocation(p, "sformat"), 13);
  glUniform1i(glGetUniformLocation(p, "sshadow"), 5);
}

// On `unit` (0-15), the texture of `target` bound there gets the
// parameter.
std::function<void(GLuint)> parameters(int unit, std::vector<std::pair<GLenum, GLint>> values) {
  // Texture parameters belong to the texture object and outlast the cell, so a cell sees what
  // earlier ones set on the same unit unless it sets that parameter itself. Keep this in mind when
  // cells are moved or added.
  return [unit, values](GLuint p) {
    samplers(p);
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    for (const auto &[name, value] : values)
      glTexParameteri(GL_TEXTURE_2D, name, value);
    glActiveTexture(GL_TEXTURE0);
  };
}

// Unit 13's texture becomes one texel of the format from the given pixels.
std::function<void(GLuint)> texel_of(GLenum internal, GLenum format, GLenum type, std::vector<uint8_t> pixel) {
  // The pixel is given as raw bytes. For the packed 16-bit types the low byte comes first, as a
  // little-endian machine stores it: {0x48, 0x12} is 0x1248, which RGBA4 splits into 1, 2, 4 and 8
  // fifteenths. The setup replaces the image that the cell before had loaded on the unit.
  return [=](GLuint p) {
    samplers(p);
    glActiveTexture(GL_TEXTURE13);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), 1, 1, 0, format, type, pixel.data());
    glActiveTexture(GL_TEXTURE0);
  };
}
}  // namespace formats

TEST_P(GlslSweep, SamplerStateAndFormats) {
  using textures::at;
  auto cell = [](std::string name, const std::string &colour, V4 want, std::function<void(GLuint)> setup,
                 int tolerance = 1) {
    // The samplers are declared in the shader text itself, after the header that program() adds.
    // The setup is filled in separately, as it is what differs from cell to cell.
    Cell c = program(std::move(name), "",
                     formats::kSamplers + std::string("void main() { gl_FragColor = ") + colour + "; }\n",
                     everywhere(want), tolerance);
    c.setup = std::move(setup);
    return c;
  };
  // Texels (i, j) at texel centres outside the texture: 2.5 texels past
  // either end.
  const std::string outside =
      "vec4(texture2D(swrap, vec2(-0.375, 1.625)).xy, texture2D(swrap, vec2(1.375, -0.625)).xy)";
  // The first lookup gives red and green and the second blue and alpha, so one cell covers both
  // directions on both sides of the texture.
  auto pair_of = [](V4 a, V4 b) { return V4{a.x, a.y, b.x, b.y}; };
  const V4 border{0.25f, 0.5f, 0.75f, 1.0f};
  // The first lookup hits texel (-2, 6) and the second (5, -3). Repeating takes these modulo 4 to
  // (2, 2) and (1, 1), mirroring folds them back to (1, 1) and (2, 2), and clamping ends at the
  // corners (0, 3) and (3, 0). The shadow cells keep one lookup and vary the comparison and the
  // depth mode, which decides the channels that receive the result.
  sweep(
      std::vector<Cell>{
          cell("repeat", outside, pair_of(at(2, 2), at(1, 1)),
               formats::parameters(12, {{GL_TEXTURE_WRAP_S, GL_REPEAT}, {GL_TEXTURE_WRAP_T, GL_REPEAT}})),
          cell("mirrored repeat", outside, pair_of(at(1, 1), at(2, 2)),
               formats::parameters(12,
                                   {{GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT}, {GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT}})),
          cell("clamp to edge", outside, pair_of(at(0, 3), at(3, 0)),
               formats::parameters(12, {{GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE}, {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}})),
          cell("clamp to border", "texture2D(swrap, vec2(-0.375, 0.5))", border,
               [](GLuint p) {
                 formats::parameters(12, {{GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER}})(p);
                 const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
                 glActiveTexture(GL_TEXTURE12);
                 // The border colour is a vector and does not fit the integer parameters that
                 // formats::parameters sets, so it gets a call of its own with unit 12 made active
                 // again.
                 glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, colour);
                 glActiveTexture(GL_TEXTURE0);
               }),
          cell("clamp, nearest", outside, pair_of(at(0, 3), at(3, 0)),
               formats::parameters(12, {{GL_TEXTURE_WRAP_S, GL_CLAMP}, {GL_TEXTURE_WRAP_T, GL_CLAMP}})),
          cell(
              "linear between four texels", "texture2D(swrap, vec2(0.5, 0.5))",
              [] {
                // The coordinate (0.5, 0.5) is the corner where texels 1 and 2 of both directions
                // meet, so linear filtering weights each of the four with 0.25.
                V4 sum{0, 0, 0, 0};
                for (int i = 1; i <= 2; i++)
                  for (int j = 1; j <= 2; j++)
                    for (int c = 0; c < 4; c++)
                      sum[c] += at(i, j)[c] * 0.25f;
                return sum;
              }(),
              formats::parameters(12, {{GL_TEXTURE_MIN_FILTER, GL_LINEAR},
                                       {GL_TEXTURE_MAG_FILTER, GL_LINEAR},
                                       {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
                                       {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}}),
              2),
          cell("shadow, intensity", "shadow2D(sshadow, vec3(0.25, 0.25, 0.1))", {1, 1, 1, 1},
               formats::parameters(5, {{GL_DEPTH_TEXTURE_MODE, GL_INTENSITY}, {GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL}})),
          cell("shadow, alpha", "shadow2D(sshadow, vec3(0.25, 0.25, 0.1))", {0, 0, 0, 1},
               formats::parameters(5, {{GL_DEPTH_TEXTURE_MODE, GL_ALPHA}, {GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL}})),
          cell("shadow, luminance, greater", "shadow2D(sshadow, vec3(0.25, 0.25, 0.1))", {0, 0, 0, 1},
               formats::parameters(5, {{GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE}, {GL_TEXTURE_COMPARE_FUNC, GL_GREATER}})),
          cell("shadow, always and never", "vec4(shadow2D(sshadow, vec3(0.25, 0.25, 0.9)).x, 0.0, 0.0, 1.0)",
               {1, 0, 0, 1},
               formats::parameters(5, {{GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE}, {GL_TEXTURE_COMPARE_FUNC, GL_ALWAYS}})),
          cell("shadow, not equal", "vec4(shadow2D(sshadow, vec3(0.75, 0.75, 0.9)).x, 0.0, 0.0, 1.0)", {1, 0, 0, 1},
               formats::parameters(5, {{GL_TEXTURE_COMPARE_FUNC, GL_NOTEQUAL}})),
          cell("depth without comparison", "texture2D(sformat, vec2(0.5))", {0.75f, 0.75f, 0.75f, 1},
               [](GLuint p) {
                 static const float depth = 0.75f;
                 // Used here for the sampler units and for a first image of the right format; the
                 // call below then loads the actual depth of 0.75. No comparison mode is set on
                 // this texture, so the lookup returns the depth itself as luminance, with alpha
                 // 1.
                 formats::texel_of(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_FLOAT, {})(p);
                 glActiveTexture(GL_TEXTURE13);
                 glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 1, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
                 glActiveTexture(GL_TEXTURE0);
               }),
          cell("RGB8", "texture2D(sformat, vec2(0.5))", {64 / 255.0f, 128 / 255.0f, 192 / 255.0f, 1},
               formats::texel_of(GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, {64, 128, 192})),
          cell("RGB565", "texture2D(sformat, vec2(0.5))", {1, 32 / 63.0f, 0, 1},
               formats::texel_of(GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {0x00, 0xfc})),
          cell("RGBA4", "texture2D(sformat, vec2(0.5))", {1 / 15.0f, 2 / 15.0f, 4 / 15.0f, 8 / 15.0f},
               formats::texel_of(GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, {0x48, 0x12}), 2),
          cell("RGB5_A1", "texture2D(sformat, vec2(0.5))", {1, 0, 16 / 31.0f, 1},
               formats::texel_of(GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, {0x21, 0xf8}), 2),
          cell("luminance", "texture2D(sformat, vec2(0.5))", {0.5f, 0.5f, 0.5f, 1},
               formats::texel_of(GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, {128}), 2),
      },
      formats::set);
}
// ---------------------------------------------------------------------------
// Points
// ---------------------------------------------------------------------------

// A point at the cell's centre, with program point sizes on.
void point_at_centre(float x0, float y0, float x1, float y1) {
  // The size written to gl_PointSize only counts while this is enabled; otherwise GL uses the one
  // from glPointSize. The centre lies 2 pixels from each edge of the cell, so a point of size 4
  // covers exactly its sixteen pixels.
  glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
  glBegin(GL_POINTS);
  glTexCoord2f(0.5f, 0.5f);
  glVertex2f((x0 + x1) / 2, (y0 + y1) / 2);
  glEnd();
  glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
}

TEST_P(GlslSweep, Points) {
  const V4 clear{0, 0, 1, 1};
  sweep(std::vector<Cell>{
      program(
          "a point of the vertex shader's size",
          "void main() { gl_Position = ftransform(); gl_PointSize = fe * 2.0; }\n",
          "void main() { gl_FragColor = vec4(fract(gl_FragCoord.xy / 4.0), 0.0, 1.0); }\n",
          [](const Pixel &p) {
            return V4{p.u, p.v, 0, 1};
          },
          1, nullptr, point_at_centre),
      program(
          "a point of the vertex shader's size 2", "void main() { gl_Position = ftransform(); gl_PointSize = fe; }\n",
          "void main() { gl_FragColor = va4 + 0.5; }\n",
          [=](const Pixel &p) {
            // A size of 2 covers the middle four pixels, whose centres lie 0.125 from the middle
            // of the cell in u and v. The outer ones are 0.375 away and keep the clear colour.
            const bool in = std::fabs(p.u - 0.5f) < 0.25f && std::fabs(p.v - 0.5f) < 0.25f;
            return in ? V4{0.6f, 0.7f, 0.8f, 0.9f} : clear;
          },
          1, nullptr, point_at_centre),
      program("a quad's varyings beside a point size",
              "varying vec4 c; void main() { gl_Position = ftransform(); gl_PointSize = 4.0; c = va4; }\n",
              "varying vec4 c; void main() { gl_FragColor = c * 2.0; }\n", everywhere({0.2f, 0.4f, 0.6f, 0.8f})),
      program("a point's texture coordinate and colour",
              "void main() { gl_Position = ftransform(); gl_PointSize = 4.0; gl_TexCoord[0] = va4; gl_FrontColor = "
              "vb4; }\n",
              "void main() { gl_FragColor = vec4(gl_TexCoord[0].xy, gl_Color.yz) * 2.0; }\n",
              everywhere({0.2f, 0.4f, 0.7f, 1}), 1, nullptr, point_at_centre),
      program("fixed function's point of glPointSize's size, program sizes on", "", "", everywhere({1, 1, 1, 1}), 1,
              nullptr,
              [](float x0, float y0, float x1, float y1) {
                // Without a vertex shader there is no gl_PointSize, so glPointSize decides even
                // though program sizes are enabled. The size goes back to the default of 1 after
                // the draw.
                glPointSize(4);
                point_at_centre(x0, y0, x1, y1);
                glPointSize(1);
              }),
      program("a point of glPointSize's size", "varying vec4 c; void main() { gl_Position = ftransform(); c = va4; }\n",
              "varying vec4 c; void main() { gl_FragColor = c * 2.0; }\n", everywhere({0.2f, 0.4f, 0.6f, 0.8f}), 1,
              nullptr,
              [](float x0, float y0, float x1, float y1) {
                glPointSize(4);
                glBegin(GL_POINTS);
                glVertex2f((x0 + x1) / 2, (y0 + y1) / 2);
                glEnd();
                glPointSize(1);
              }),
      program("a point's varyings",
              "varying vec4 c; void main() { gl_Position = ftransform(); gl_PointSize = 4.0; c = va4; }\n",
              "varying vec4 c; void main() { gl_FragColor = c * 2.0; }\n", everywhere({0.2f, 0.4f, 0.6f, 0.8f}), 1,
              nullptr, point_at_centre),
  });
}
// GLSL 1.20 operators on non-square matrices, matrix assignments and
// comparisons, and arrays of structures.
TEST_P(GlslSweep, MatrixAndStructureOperators) {
  auto ns = [](int i) { return nonsquare(i); };
  // m32: 3 columns of 2 rows; m23: 2 columns of 3 rows.
  const float p00 = ns(0) * ns(0) + ns(2) * ns(1) + ns(4) * ns(2);
  // Element (0, 0) of m32 * m23 is the sum over three products, 0.01 - 0.06 + 0.15 = 0.1.
  // Multiplying in the other order would give a 3 x 3 matrix, so the shapes check the operand
  // order as well. For v *= m3 the vector stands on the left, and v.x is its dot product with
  // column 0: 0.2 + 0.2 + 0.15 = 0.55, shown as 0.6375.
  std::vector<Case> cases = {
      {"non-square matrix product",
       "mat2 p = m32 * m23; r = vec4(p[0][0], p[1][1], 0.0, 1.0) * 0.5 + 0.5;",
       {p00 * 0.5f + 0.5f, (ns(1) * ns(3) + ns(3) * ns(4) + ns(5) * ns(5)) * 0.5f + 0.5f, 0.5f, 1},
       1,
       0,
       1,
       kBoth,
       "",
       120},
      {"matrix increment and negation",
       "mat2x3 a = m23; a++; mat2x3 b = -a; r = vec4(a[0][0], b[1][2], (a / 2.0)[1][0], 1.0) * 0.25 + 0.5;",
       {(ns(0) + 1) * 0.25f + 0.5f, -(ns(5) + 1) * 0.25f + 0.5f, (ns(3) + 1) * 0.125f + 0.5f, 0.75f},
       1,
       0,
       1,
       kBoth,
       "",
       120},
      {"vector times matrix assignment",
       "vec3 v = va3; v *= m3; vec2 w = va2; w *= m2; r = vec4(v.x, v.z, w.x, w.y) * 0.25 + 0.5;",
       {0.6375f, 0.6375f, 0.6875f, 0.6125f},
       1,
       0,
       1,
       kBoth,
       "",
       120},
      {"matrix equality",
       "mat2x3 a = m23; r = vec4(float(a == m23), float(a != m23), float(m2 == mat2(m2[0], m2[1] + 1.0)), 1.0);",
       {1, 0, 0, 1},
       1,
       0,
       1,
       kBoth,
       "",
       120},
      {"struct array equality",
       "S a[2] = S[2](S(fa, va2), S(fb, va2)); S b = S(fb, va2); r = vec4(float(a[1] == b), float(a[0] == b), 0.0, "
       "1.0);",
       {1, 0, 0, 1},
       1,
       0,
       1,
       kBoth,
       "struct S { float f; vec2 v; };\n",
       120},
      {"matrixCompMult of non-square",
       "mat3x2 c = matrixCompMult(m32, m32); r = vec4(c[2][1], c[0][0], 0.0, 1.0);",
       {ns(5) * ns(5), ns(0) * ns(0), 0, 1},
       1,
       0,
       1,
       kBoth,
       "",
       120},
  };
  sweep(cells_of(cases));
}

// gl_PointCoord (GLSL 1.20) of a point sprite, by either origin.
TEST_P(GlslSweep, PointSpriteCoordinates) {
  auto sprite = [](GLenum origin) {
    return [origin](float x0, float y0, float x1, float y1) {
      glEnable(GL_POINT_SPRITE);
      // The origin decides whether gl_PointCoord.y grows downwards or upwards. After the draw it
      // returns to GL's default, the upper left.
      glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GLint(origin));
      // A sprite of size 4 in the middle covers the whole cell, so gl_PointCoord runs from 0 to 1
      // over the same pixels as u and v do.
      glPointSize(4);
      glBegin(GL_POINTS);
      glVertex2f((x0 + x1) / 2, (y0 + y1) / 2);
      glEnd();
      glPointSize(1);
      glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_UPPER_LEFT);
      glDisable(GL_POINT_SPRITE);
    };
  };
  sweep(
      std::vector<Cell>{
          program(
              "gl_PointCoord, upper left", "void main() { gl_Position = ftransform(); }\n",
              "void main() { gl_FragColor = vec4(gl_PointCoord, 0.0, 1.0); }\n",
              [](const Pixel &p) {
                // From the upper left y grows downwards, while v grows upwards, hence 1 - v. In
                // the texture lookup further down the row is reversed in the same way, 3 - int(v *
                // 4).
                return V4{p.u, 1 - p.v, 0, 1};
              },
              1, nullptr, sprite(GL_UPPER_LEFT), 120),
          program(
              "gl_PointCoord, lower left", "void main() { gl_Position = ftransform(); }\n",
              "void main() { gl_FragColor = vec4(gl_PointCoord, 0.0, 1.0); }\n",
              [](const Pixel &p) {
                return V4{p.u, p.v, 0, 1};
              },
              1, nullptr, sprite(GL_LOWER_LEFT), 120),
          program(
              "gl_PointCoord and a texture lookup", "void main() { gl_Position = ftransform(); }\n",
              "uniform sampler2D s2d; void main() { gl_FragColor = texture2D(s2d, gl_PointCoord); }\n",
              [](const Pixel &p) { return textures::at(int(p.u * 4), 3 - int(p.v * 4)); }, 1, textures::samplers,
              sprite(GL_UPPER_LEFT), 120),
      },
      textures::set);
}

}  // namespace
}  // namespace e2e
