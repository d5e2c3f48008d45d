// State changed between draws of one batch: each row draws four strips of
// the window with no flush between them, changing one state before each,
// and every pixel is checked against the value GL's formulas give, on the
// software path and on the hardware path of every chip family. A state
// whose change never reaches the hardware (a dirty bit an atom does not
// listen to, a packet emitted only while some flag is on) leaves a strip
// drawn with the old value.
//
// A row with a capability runs: on with value A; off, value B set; on
// again (B must reach the hardware although it was set while off); A set
// while on. A row without one alternates A, B, A, B; a capability without
// a value alternates on and off.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "e2e/pixel_probe.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

constexpr int kSize = kModelWindowSize;
constexpr int kStrips = 4, kStripWidth = kSize / kStrips;

using Colour = std::array<float, 4>;
constexpr Colour kBackground = {0.2f, 0.4f, 0.6f, 0.8f};
constexpr Colour kInk = {1.0f, 0.5f, 0.25f, 1.0f};
constexpr Colour kInk2 = {0.25f, 0.75f, 0.5f, 1.0f};
constexpr Colour kA = {0.25f, 0.5f, 0.75f, 1.0f};
constexpr Colour kB = {1.0f, 0.25f, 0.5f, 1.0f};
// The stencil buffer before each row: 0x5a in the lower half, 0x33 in the
// upper; the depth buffer 0.6.
constexpr GLint kStencilLow = 0x5a, kStencilHigh = 0x33;
constexpr float kClearDepth = 0.6f;
constexpr ExpectedRgba kAny = {-1, -1, -1, -1};

ExpectedRgba px(const Colour &c) {
  ExpectedRgba out;
  for (size_t i = 0; i < 4; i++)
    out[i] = int(std::lround(probe::clamp01(c[i]) * 255.0f));
  return out;
}
ExpectedRgba ink_if(bool drawn, const Colour &ink = kInk) { return px(drawn ? ink : kBackground); }
const Colour &ab(int v) { return v == 0 ? kA : kB; }
Colour scaled(const Colour &c, float f) { return {c[0] * f, c[1] * f, c[2] * f, c[3]}; }
bool upper(int y) { return y >= kSize / 2; }
// Value A draws the strip's lower half, B its upper; off, both.
ExpectedRgba lower_for_a(int v, bool on, int, int y) { return ink_if(!on || (v == 0) != upper(y)); }

// Eye z for a window depth under the fixture's projection.
float eye_z(float window) { return 1 - 2 * window; }

// A counter-clockwise quad, texture coordinates s0..s1 by 0..1.
void quad_at(float x0, float y0, float x1, float y1, float z = 0, float s0 = 0, float s1 = 1) {
  glBegin(GL_QUADS);
  glTexCoord2f(s0, 0);
  glVertex3f(x0, y0, z);
  glTexCoord2f(s1, 0);
  glVertex3f(x1, y0, z);
  glTexCoord2f(s1, 1);
  glVertex3f(x1, y1, z);
  glTexCoord2f(s0, 1);
  glVertex3f(x0, y1, z);
  glEnd();
}
void quad_cw(float x0, float y0, float x1, float y1) {
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x0, y1);
  glVertex2f(x1, y1);
  glVertex2f(x1, y0);
  glEnd();
}
float left(int k) { return float(k * kStripWidth); }
float right(int k) { return float((k + 1) * kStripWidth); }
void strip(int k, float z = 0) { quad_at(left(k), 0, right(k), kSize, z); }
void ink_strip(int k) {
  glColor4fv(kInk.data());
  strip(k);
}
// The strip's lower and upper halves, `attr` called before each.
void halves(int k, const std::function<void(bool upper)> &attr) {
  attr(false);
  quad_at(left(k), 0, right(k), kSize / 2);
  attr(true);
  quad_at(left(k), kSize / 2, right(k), kSize);
}
// A second pass over the strip in kInk2, after a first in kInk; each pass's
// state set by its function.
void two_passes(int k, const std::function<void()> &first, const std::function<void()> &second, float z1 = 0,
                float z2 = 0) {
  first();
  glColor4fv(kInk.data());
  strip(k, z1);
  second();
  glColor4fv(kInk2.data());
  strip(k, z2);
}
// One-pixel-wide horizontal line through row 16 of the strip.
void strip_line(int k) {
  glColor4fv(kInk.data());
  glBegin(GL_LINES);
  glVertex2f(left(k) + 0.5f, 16.5f);
  glVertex2f(left(k) + 7.5f, 16.5f);
  glEnd();
}
void strip_point(int k) {
  glColor4fv(kInk.data());
  glBegin(GL_POINTS);
  glVertex2f(left(k) + 4.5f, 16.5f);
  glEnd();
}
// A square point of the size around pixel (4, 16) of the strip.
bool in_point(int size, int x, int y) {
  const int lo = 4 - (size - 1) / 2;
  return x >= lo && x < lo + size && y >= 16 - (size - 1) / 2 && y < 16 - (size - 1) / 2 + size;
}

// The 2 x 2 texture the texture rows draw, texel (column, row).
constexpr uint8_t kTexels[2][2][4] = {{{200, 40, 80, 255}, {40, 200, 120, 255}},
                                      {{60, 90, 220, 255}, {230, 210, 30, 255}}};
Colour texel(int col, int row) {
  const uint8_t *t = kTexels[row][col];
  return {float(t[0]) / 255, float(t[1]) / 255, float(t[2]) / 255, float(t[3]) / 255};
}
void use_texture() { use_2x2_texture(&kTexels[0][0][0]); }
// The texel a strip quad's pixel takes, nearest.
Colour strip_texel(int x, int y) { return texel(x >= kStripWidth / 2, upper(y)); }
// Linear filtering of the texture at (s, t), clamped to its edge.
Colour bilinear(float s, float t) {
  const float u = s * 2 - 0.5f, v = t * 2 - 0.5f;
  const int i = int(std::floor(u)), j = int(std::floor(v));
  const float a = u - float(i), b = v - float(j);
  auto at = [](int c, int r) { return texel(c < 0 ? 0 : c > 1 ? 1 : c, r < 0 ? 0 : r > 1 ? 1 : r); };
  Colour out;
  for (size_t c = 0; c < 4; c++)
    out[c] = (1 - a) * (1 - b) * at(i, j)[c] + a * (1 - b) * at(i + 1, j)[c] + (1 - a) * b * at(i, j + 1)[c] +
             a * b * at(i + 1, j + 1)[c];
  return out;
}

// Fixed-function lighting by light 0 from the viewer's direction, no
// ambient, a white diffuse material: the lit colour is the light's diffuse.
void lit_by(GLenum light) {
  const float zero[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1}, towards[4] = {0, 0, 1, 0};
  glEnable(GL_LIGHTING);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, zero);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
  glLightfv(light, GL_POSITION, towards);
  glEnable(light);
  glNormal3f(0, 0, 1);
}

GLuint arb_program(GLenum target, const char *text) {
  GLuint program = 0;
  glGenProgramsARB(1, &program);
  glBindProgramARB(target, program);
  glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(text)), text);
  return program;
}
constexpr const char *kPositionVp =
    "!!ARBvp1.0\n"
    "DP4 result.position.x, state.matrix.mvp.row[0], vertex.position;\n"
    "DP4 result.position.y, state.matrix.mvp.row[1], vertex.position;\n"
    "DP4 result.position.z, state.matrix.mvp.row[2], vertex.position;\n"
    "DP4 result.position.w, state.matrix.mvp.row[3], vertex.position;\n";

struct Row {
  explicit Row(std::string name_, GLenum cap_ = 0) : name(std::move(name_)), cap(cap_) {}
  std::string name;
  // The capability the value works under; 0 for a value alone.
  GLenum cap;
  // State every strip shares, set before the batch.
  std::function<void()> prepare;
  // Sets value v (0 for A, 1 for B) for strip k; none for a capability
  // alone.
  std::function<void(int v, int k)> set;
  bool per_strip = false;   // the value differs by strip
  bool ends_batch = false;  // the change submits the batch
  GLenum read_buffer = GL_BACK;
  // Draws strip k; by default a quad over it in kInk.
  std::function<void(int k)> draw = ink_strip;
  // The pixel (x within the strip, y) under value v, the capability on or
  // off.
  std::function<ExpectedRgba(int v, bool on, int x, int y)> want;
};

// A capability with no pixel effect in this window beside the draw: the
// strip is kInk (its edge pixels any colour where `edges`).
Row no_effect(std::string name, std::vector<GLenum> caps, bool edges = false) {
  Row r{std::move(name)};
  r.cap = caps[0];
  r.prepare = [caps] {
    for (size_t i = 1; i < caps.size(); i++)
      glEnable(caps[i]);
  };
  r.want = [edges](int, bool, int x, int y) {
    if (edges && (x == 0 || x == kStripWidth - 1 || y == 0 || y == kSize - 1))
      return kAny;
    return px(kInk);
  };
  return r;
}

std::vector<Row> make_rows() {
  std::vector<Row> rows;
  auto add = [&](Row r) { rows.push_back(std::move(r)); };

  // Fragment operations.
  {
    Row r{"alpha_func", GL_ALPHA_TEST};
    r.set = [](int v, int) { glAlphaFunc(v == 0 ? GL_LESS : GL_GREATER, 0.5f); };
    r.draw = [](int k) { halves(k, [](bool up) { glColor4f(1, 0.5f, 0.25f, up ? 0.75f : 0.25f); }); };
    r.want = [](int v, bool on, int, int y) {
      const Colour c = {1, 0.5f, 0.25f, upper(y) ? 0.75f : 0.25f};
      return ink_if(!on || (v == 0) != upper(y), c);
    };
    add(r);
  }
  constexpr Colour kSource = {0.8f, 0.4f, 0.2f, 0.5f};
  auto source_strip = [kSource](int k) {
    glColor4fv(kSource.data());
    strip(k);
  };
  {
    Row r{"blend_func", GL_BLEND};
    r.set = [](int v, int) {
      v == 0 ? glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA) : glBlendFunc(GL_ONE, GL_ONE);
    };
    r.draw = source_strip;
    r.want = [kSource](int v, bool on, int, int) {
      Colour out;
      for (size_t c = 0; c < 4; c++)
        out[c] = !on ? kSource[c] : v == 0 ? kSource[c] * 0.5f + kBackground[c] * 0.5f : kSource[c] + kBackground[c];
      return px(out);
    };
    add(r);
  }
  {
    Row r{"blend_equation"};
    r.prepare = [] {
      glEnable(GL_BLEND);
      glBlendFunc(GL_ONE, GL_ONE);
    };
    r.set = [](int v, int) { glBlendEquation(v == 0 ? GL_FUNC_ADD : GL_FUNC_REVERSE_SUBTRACT); };
    r.draw = source_strip;
    r.want = [kSource](int v, bool, int, int) {
      Colour out;
      for (size_t c = 0; c < 4; c++)
        out[c] = v == 0 ? kSource[c] + kBackground[c] : kBackground[c] - kSource[c];
      return px(out);
    };
    add(r);
  }
  {
    Row r{"blend_func_separate"};
    r.prepare = [] { glEnable(GL_BLEND); };
    r.set = [](int v, int) {
      v == 0 ? glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ZERO, GL_ONE)
             : glBlendFuncSeparate(GL_ZERO, GL_ONE, GL_ONE, GL_ZERO);
    };
    r.draw = source_strip;
    r.want = [kSource](int v, bool, int, int) {
      const Colour &rgb = v == 0 ? kSource : kBackground, &alpha = v == 0 ? kBackground : kSource;
      return px({rgb[0], rgb[1], rgb[2], alpha[3]});
    };
    add(r);
  }
  {
    Row r{"blend_color"};
    r.prepare = [] {
      glEnable(GL_BLEND);
      glBlendFunc(GL_CONSTANT_COLOR, GL_ZERO);
    };
    r.set = [](int v, int) { glBlendColor(ab(v)[0], ab(v)[1], ab(v)[2], v == 0 ? 1.0f : 0.5f); };
    r.draw = [](int k) {
      glColor4f(1, 1, 1, 1);
      strip(k);
    };
    r.want = [](int v, bool, int, int) { return px({ab(v)[0], ab(v)[1], ab(v)[2], v == 0 ? 1.0f : 0.5f}); };
    add(r);
  }
  {
    Row r{"color_mask"};
    r.set = [](int v, int) { v == 0 ? glColorMask(1, 1, 1, 1) : glColorMask(1, 0, 1, 0); };
    r.want = [](int v, bool, int, int) {
      return v == 0 ? px(kInk) : px({kInk[0], kBackground[1], kInk[2], kBackground[3]});
    };
    add(r);
  }
  {
    static constexpr uint8_t kBytes[4] = {0xf0, 0x3c, 0xaa, 0xff};
    Row r{"logic_op", GL_COLOR_LOGIC_OP};
    r.set = [](int v, int) { glLogicOp(v == 0 ? GL_XOR : GL_AND_REVERSE); };
    r.draw = [](int k) {
      glColor4ubv(kBytes);
      strip(k);
    };
    r.want = [](int v, bool on, int, int) {
      ExpectedRgba out;
      for (size_t c = 0; c < 4; c++) {
        const int s = kBytes[c], d = int(std::lround(kBackground[c] * 255));
        out[c] = !on ? s : v == 0 ? s ^ d : s & ~d & 0xff;
      }
      return out;
    };
    add(r);
  }

  // Depth.
  auto depth_halves = [](int k) {
    glColor4fv(kInk.data());
    quad_at(left(k), 0, right(k), kSize / 2, eye_z(0.25f));
    quad_at(left(k), kSize / 2, right(k), kSize, eye_z(0.75f));
  };
  {
    Row r{"depth_func", GL_DEPTH_TEST};
    r.set = [](int v, int) { glDepthFunc(v == 0 ? GL_LESS : GL_GREATER); };
    r.draw = depth_halves;
    r.want = lower_for_a;
    add(r);
  }
  {
    Row r{"depth_mask"};
    r.prepare = [] { glEnable(GL_DEPTH_TEST); };
    r.set = [](int v, int) { glDepthMask(v == 0); };
    r.draw = [](int k) {
      two_passes(
          k, [] {}, [] {}, eye_z(0.25f), eye_z(0.375f));
    };
    r.want = [](int v, bool, int, int) { return px(v == 0 ? kInk : kInk2); };
    add(r);
  }
  {
    Row r{"depth_range"};
    r.prepare = [] { glEnable(GL_DEPTH_TEST); };
    r.set = [](int v, int) { glDepthRange(v == 0 ? 0.0 : 0.5, 1.0); };
    r.want = [](int v, bool, int, int) { return ink_if(v == 0); };  // window depth 0.5 or 0.75 against 0.6
    add(r);
  }
  {
    Row r{"depth_clamp", GL_DEPTH_CLAMP};
    r.draw = [](int k) {
      glColor4fv(kInk.data());
      strip(k, -1.5f);  // beyond the far plane
    };
    r.want = [](int, bool on, int, int) { return ink_if(on); };
    add(r);
  }

  // Stencil, front faces, then back faces.
  {
    Row r{"stencil_func_ref", GL_STENCIL_TEST};
    r.set = [](int v, int) { glStencilFunc(GL_EQUAL, v == 0 ? kStencilLow : kStencilHigh, 0xff); };
    r.want = lower_for_a;
    add(r);
  }
  {
    Row r{"stencil_value_mask"};
    r.prepare = [] { glEnable(GL_STENCIL_TEST); };
    r.set = [](int v, int) { glStencilFunc(GL_EQUAL, 0x3a, v == 0 ? 0x0f : 0xf0); };
    r.want = [](int v, bool, int, int y) {
      const int s = upper(y) ? kStencilHigh : kStencilLow, m = v == 0 ? 0x0f : 0xf0;
      return ink_if((0x3a & m) == (s & m));
    };
    add(r);
  }
  // The first pass draws with the row's operation, the second only where
  // the stencil became 0x77.
  auto second_where_77 = [](GLenum face) {
    return [face] {
      glStencilFuncSeparate(face, GL_EQUAL, 0x77, 0xff);
      glStencilOpSeparate(face, GL_KEEP, GL_KEEP, GL_KEEP);
    };
  };
  struct OpCase {
    const char *name;
    GLenum func;
    GLenum b_ops[3];
    bool first_drawn, depth_fails;
  };
  for (const OpCase &c : {OpCase{"stencil_pass_op", GL_ALWAYS, {GL_KEEP, GL_KEEP, GL_REPLACE}, true, false},
                          OpCase{"stencil_fail_op", GL_NEVER, {GL_REPLACE, GL_KEEP, GL_KEEP}, false, false},
                          OpCase{"stencil_depth_fail_op", GL_ALWAYS, {GL_KEEP, GL_REPLACE, GL_KEEP}, false, true}}) {
    Row r{c.name};
    r.prepare = [c] {
      glEnable(GL_STENCIL_TEST);
      if (c.depth_fails)
        glEnable(GL_DEPTH_TEST);
    };
    r.set = [c](int v, int) {
      v == 0 ? glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP) : glStencilOp(c.b_ops[0], c.b_ops[1], c.b_ops[2]);
    };
    r.draw = [c, second_where_77](int k) {
      two_passes(
          k, [c] { glStencilFunc(c.func, 0x77, 0xff); }, second_where_77(GL_FRONT_AND_BACK),
          eye_z(c.depth_fails ? 0.75f : 0.25f), eye_z(0.25f));
    };
    r.want = [c](int v, bool, int, int) { return v == 1 ? px(kInk2) : ink_if(c.first_drawn); };
    add(r);
  }
  {
    Row r{"stencil_write_mask"};
    r.prepare = [] {
      glEnable(GL_STENCIL_TEST);
      glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    };
    r.set = [](int v, int) { glStencilMask(v == 0 ? 0xff : 0x0f); };
    r.draw = [](int k) {
      two_passes(
          k, [] { glStencilFunc(GL_ALWAYS, 0xff, 0xff); }, [] { glStencilFunc(GL_EQUAL, 0xff, 0xff); });
    };
    r.want = [](int v, bool, int, int) { return px(v == 0 ? kInk2 : kInk); };
    add(r);
  }
  // Back faces: the front state would draw nothing or everything.
  auto back_strip = [](int k) {
    glColor4fv(kInk.data());
    quad_cw(left(k), 0, right(k), kSize);
  };
  {
    Row r{"stencil_back_func_ref"};
    r.prepare = [] {
      glEnable(GL_STENCIL_TEST);
      glStencilFuncSeparate(GL_FRONT, GL_NEVER, 0, 0xff);
    };
    r.set = [](int v, int) { glStencilFuncSeparate(GL_BACK, GL_EQUAL, v == 0 ? kStencilLow : kStencilHigh, 0xff); };
    r.draw = back_strip;
    r.want = lower_for_a;
    add(r);
  }
  {
    Row r{"stencil_back_value_mask"};
    r.prepare = [] {
      glEnable(GL_STENCIL_TEST);
      glStencilFuncSeparate(GL_FRONT, GL_NEVER, 0, 0xff);
    };
    r.set = [](int v, int) { glStencilFuncSeparate(GL_BACK, GL_EQUAL, 0x3a, v == 0 ? 0x0f : 0xf0); };
    r.draw = back_strip;
    r.want = lower_for_a;
    add(r);
  }
  auto back_passes = [](int k, const std::function<void()> &first, const std::function<void()> &second) {
    first();
    glColor4fv(kInk.data());
    quad_cw(left(k), 0, right(k), kSize);
    second();
    glColor4fv(kInk2.data());
    quad_cw(left(k), 0, right(k), kSize);
  };
  {
    Row r{"stencil_back_op"};
    r.prepare = [] {
      glEnable(GL_STENCIL_TEST);
      glStencilOpSeparate(GL_FRONT, GL_REPLACE, GL_REPLACE, GL_REPLACE);
    };
    r.set = [](int v, int) { glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, v == 0 ? GL_KEEP : GL_REPLACE); };
    r.draw = [back_passes, second_where_77](int k) {
      back_passes(
          k, [] { glStencilFuncSeparate(GL_BACK, GL_ALWAYS, 0x77, 0xff); }, second_where_77(GL_BACK));
    };
    r.want = [](int v, bool, int, int) { return px(v == 0 ? kInk : kInk2); };
    add(r);
  }
  {
    Row r{"stencil_back_write_mask"};
    r.prepare = [] {
      glEnable(GL_STENCIL_TEST);
      glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    };
    r.set = [](int v, int) { glStencilMaskSeparate(GL_BACK, v == 0 ? 0xff : 0x0f); };
    r.draw = [back_passes](int k) {
      back_passes(
          k, [] { glStencilFunc(GL_ALWAYS, 0xff, 0xff); }, [] { glStencilFunc(GL_EQUAL, 0xff, 0xff); });
    };
    r.want = [](int v, bool, int, int) { return px(v == 0 ? kInk2 : kInk); };
    add(r);
  }
  {
    // Off, back faces take the front state (the lower half passes); on,
    // the back state of glActiveStencilFaceEXT(GL_BACK).
    Row r{"stencil_two_side", GL_STENCIL_TEST_TWO_SIDE_EXT};
    r.prepare = [] {
      glEnable(GL_STENCIL_TEST);
      glActiveStencilFaceEXT(GL_FRONT);
      glStencilFunc(GL_EQUAL, kStencilLow, 0xff);
    };
    r.set = [](int v, int) {
      glActiveStencilFaceEXT(GL_BACK);
      glStencilFunc(v == 0 ? GL_EQUAL : GL_ALWAYS, kStencilHigh, 0xff);
      glActiveStencilFaceEXT(GL_FRONT);
    };
    r.draw = back_strip;
    r.want = [](int v, bool on, int, int y) { return ink_if(!on ? !upper(y) : v == 1 || upper(y)); };
    add(r);
  }

  // Where fragments go.
  {
    Row r{"scissor_box", GL_SCISSOR_TEST};
    r.per_strip = true;
    r.set = [](int v, int k) { glScissor(int(left(k)), v == 0 ? 0 : kSize / 2, kStripWidth, kSize / 2); };
    r.want = lower_for_a;
    add(r);
  }
  {
    Row r{"viewport"};
    r.per_strip = true;
    r.set = [](int v, int k) { glViewport(int(left(k)), v == 0 ? 0 : kSize / 2, kStripWidth, kSize / 2); };
    r.draw = [](int) {
      glColor4fv(kInk.data());
      quad_at(0, 0, kSize, kSize);
    };
    r.want = lower_for_a;
    add(r);
  }
  {
    Row r{"draw_buffer"};
    r.ends_batch = true;  // the front buffer is drawn at once
    r.set = [](int v, int) { glDrawBuffer(v == 0 ? GL_BACK : GL_FRONT); };
    r.want = [](int v, bool, int, int) { return ink_if(v == 0); };  // the back buffer is read
    add(r);
  }

  // A framebuffer object of two colour attachments, drawn into one at a
  // time: each row reads one of them back.
  for (GLenum read : {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1}) {
    Row r{read == GL_COLOR_ATTACHMENT0 ? "draw_buffers_attachment0" : "draw_buffers_attachment1"};
    r.read_buffer = read;
    r.prepare = [] {
      GLuint fbo = 0, colour[2] = {};
      glGenFramebuffers(1, &fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      glGenRenderbuffers(2, colour);
      for (GLuint i = 0; i < 2; i++) {
        glBindRenderbuffer(GL_RENDERBUFFER, colour[i]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_RENDERBUFFER, colour[i]);
      }
      const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
      glDrawBuffers(2, both);
      glClear(GL_COLOR_BUFFER_BIT);
    };
    r.set = [](int v, int) { glDrawBuffer(v == 0 ? GL_COLOR_ATTACHMENT0 : GL_COLOR_ATTACHMENT1); };
    r.want = [read](int v, bool, int, int) { return ink_if((v == 0) == (read == GL_COLOR_ATTACHMENT0)); };
    add(r);
  }

  // Polygons.
  for (GLenum mode : {GL_LINE, GL_POINT}) {
    Row r{mode == GL_LINE ? "polygon_mode_line" : "polygon_mode_point"};
    r.set = [mode](int v, int) { glPolygonMode(GL_FRONT_AND_BACK, v == 0 ? GL_FILL : mode); };
    r.draw = [](int k) {
      glColor4fv(kInk.data());
      quad_at(left(k) + 1.5f, 1.5f, left(k) + 6.5f, 30.5f);
    };
    r.want = [](int v, bool, int x, int y) {
      if (x == 0 || x == 7 || y == 0 || y == 31)
        return px(kBackground);
      if (x == 1 || x == 6 || y == 1 || y == 30)
        return kAny;  // the outline
      return ink_if(v == 0);
    };
    add(r);
  }
  {
    Row r{"polygon_offset_fill", GL_POLYGON_OFFSET_FILL};
    r.prepare = [] { glEnable(GL_DEPTH_TEST); };
    // 0.05 of the depth range either way at one unit per 2^-24.
    r.set = [](int v, int) { glPolygonOffset(0, v == 0 ? -838861.0f : 838861.0f); };
    r.draw = [](int k) {
      glColor4fv(kInk.data());
      quad_at(left(k), 0, right(k), kSize / 2, eye_z(0.58f));
      quad_at(left(k), kSize / 2, right(k), kSize, eye_z(0.62f));
    };
    r.want = [](int v, bool on, int, int y) { return ink_if(on ? v == 0 : !upper(y)); };
    add(r);
  }
  {
    // A face drawn as points takes its offset where unfilled faces are
    // set up (the clip program on generations 4 and 5): each quad's
    // corners as 3x3 points inside the strip, judged at their centres.
    Row r{"polygon_offset_point", GL_POLYGON_OFFSET_POINT};
    r.prepare = [] {
      glEnable(GL_DEPTH_TEST);
      glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
      glPointSize(3);
    };
    r.set = [](int v, int) { glPolygonOffset(0, v == 0 ? -838861.0f : 838861.0f); };
    r.draw = [](int k) {
      glColor4fv(kInk.data());
      quad_at(left(k) + 2.5f, 4.5f, left(k) + 5.5f, 11.5f, eye_z(0.58f));
      quad_at(left(k) + 2.5f, 20.5f, left(k) + 5.5f, 27.5f, eye_z(0.62f));
    };
    r.want = [](int v, bool on, int x, int y) {
      const bool centre_x = x == 2 || x == 5, centre_y = y == 4 || y == 11 || y == 20 || y == 27;
      const bool near_x = x >= 1 && x <= 6, near_y = std::abs(y - 4) <= 1 || std::abs(y - 11) <= 1 ||
                                                     std::abs(y - 20) <= 1 || std::abs(y - 27) <= 1;
      if (!near_x || !near_y)
        return px(kBackground);
      if (!centre_x || !centre_y)
        return kAny;
      return ink_if(on ? v == 0 : !upper(y));
    };
    add(r);
  }
  {
    Row r{"polygon_stipple", GL_POLYGON_STIPPLE};
    r.set = [](int v, int) {
      GLubyte pattern[128];
      for (int row = 0; row < 32; row++)
        for (int b = 0; b < 4; b++)
          pattern[row * 4 + b] = v == 0 ? 0xf0 : row % 2 ? 0x00 : 0xff;
      glPolygonStipple(pattern);
    };
    r.want = [](int v, bool on, int x, int y) { return ink_if(!on || (v == 0 ? x % 8 < 4 : y % 2 == 0)); };
    add(r);
  }
  auto both_windings = [](int k) {
    glColor4fv(kInk.data());
    quad_at(left(k), 0, right(k), kSize / 2);
    quad_cw(left(k), kSize / 2, right(k), kSize);
  };
  {
    Row r{"cull_face", GL_CULL_FACE};
    r.set = [](int v, int) { glCullFace(v == 0 ? GL_BACK : GL_FRONT); };
    r.draw = both_windings;
    r.want = lower_for_a;
    add(r);
  }
  {
    Row r{"front_face"};
    r.prepare = [] { glEnable(GL_CULL_FACE); };
    r.set = [](int v, int) { glFrontFace(v == 0 ? GL_CCW : GL_CW); };
    r.draw = both_windings;
    r.want = lower_for_a;
    add(r);
  }
  {
    Row r{"shade_model"};
    r.set = [](int v, int) { glShadeModel(v == 0 ? GL_SMOOTH : GL_FLAT); };
    r.draw = [](int k) {
      // Left vertices blue, right red: affine in x, so every split of the
      // quad interpolates alike; flat takes the last vertex's.
      glBegin(GL_QUADS);
      glColor3f(0, 0.5f, 1);
      glVertex2f(left(k), 0);
      glColor3f(1, 0.5f, 0);
      glVertex2f(right(k), 0);
      glVertex2f(right(k), kSize);
      glColor3f(0, 0.5f, 1);
      glVertex2f(left(k), kSize);
      glEnd();
    };
    r.want = [](int v, bool, int x, int) {
      const float f = v == 0 ? (float(x) + 0.5f) / kStripWidth : 0;
      return px({f, 0.5f, 1 - f, 1});
    };
    add(r);
  }

  // Lines and points.
  {
    Row r{"line_width"};
    r.set = [](int v, int) { glLineWidth(v == 0 ? 1.0f : 3.0f); };
    r.draw = strip_line;
    r.want = [](int v, bool, int x, int y) {
      if (x == 0 || x == 7)
        return (y >= 14 && y <= 18) ? kAny : px(kBackground);  // the ends
      return ink_if(v == 0 ? y == 16 : y >= 15 && y <= 17);
    };
    add(r);
  }
  {
    Row r{"line_stipple", GL_LINE_STIPPLE};
    r.set = [](int v, int) { v == 0 ? glLineStipple(1, 0x0f0f) : glLineStipple(2, 0x5555); };
    r.draw = strip_line;
    r.want = [](int v, bool on, int x, int y) {
      if (x == 0 || x == 7)
        return y == 16 ? kAny : px(kBackground);
      const int bit = v == 0 ? x : x / 2;
      const int pattern = v == 0 ? 0x0f0f : 0x5555;
      return ink_if(y == 16 && (!on || (pattern >> (bit & 15) & 1)));
    };
    add(r);
  }
  {
    Row r{"point_size"};
    r.set = [](int v, int) { glPointSize(v == 0 ? 1.0f : 5.0f); };
    r.draw = strip_point;
    r.want = [](int v, bool, int x, int y) { return ink_if(in_point(v == 0 ? 1 : 5, x, y)); };
    add(r);
  }
  {
    // An 8-pixel point over pixels 0..7 x 12..19 of the strip, its
    // coordinates replaced by the sprite's (origin by the value) or not.
    Row r{"point_sprite_origin", GL_POINT_SPRITE};
    r.prepare = [] {
      use_texture();
      glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
      glPointSize(8);
    };
    r.set = [](int v, int) { glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, v == 0 ? GL_UPPER_LEFT : GL_LOWER_LEFT); };
    r.draw = [](int k) {
      glBegin(GL_POINTS);
      glTexCoord2f(0.75f, 0.75f);
      glVertex2f(left(k) + 4, 16);
      glEnd();
    };
    r.want = [](int v, bool on, int x, int y) {
      if (y < 12 || y >= 20)
        return px(kBackground);
      if (!on)
        return px(texel(1, 1));
      return px(texel(x >= 4, upper(y) == (v == 1)));
    };
    add(r);
  }

  // Fog: vertices at eye distance 0.5.
  auto fogged_strip = [](int k) {
    glColor4fv(kInk.data());
    strip(k, -0.5f);
  };
  auto fogged = [](float f, const Colour &fog) {
    return px(
        {f * kInk[0] + (1 - f) * fog[0], f * kInk[1] + (1 - f) * fog[1], f * kInk[2] + (1 - f) * fog[2], kInk[3]});
  };
  {
    Row r{"fog_color", GL_FOG};
    r.prepare = [] {
      glFogi(GL_FOG_MODE, GL_LINEAR);
      glFogf(GL_FOG_START, 0);
      glFogf(GL_FOG_END, 1);
    };
    r.set = [](int v, int) { glFogfv(GL_FOG_COLOR, ab(v).data()); };
    r.draw = fogged_strip;
    r.want = [fogged](int v, bool on, int, int) { return on ? fogged(0.5f, ab(v)) : px(kInk); };
    add(r);
  }
  {
    Row r{"fog_mode"};
    r.prepare = [] {
      glEnable(GL_FOG);
      glFogfv(GL_FOG_COLOR, kA.data());
      glFogf(GL_FOG_START, 0);
      glFogf(GL_FOG_END, 1);
      glFogf(GL_FOG_DENSITY, 1);
    };
    r.set = [](int v, int) { glFogi(GL_FOG_MODE, v == 0 ? GL_LINEAR : GL_EXP); };
    r.draw = fogged_strip;
    r.want = [fogged](int v, bool, int, int) { return fogged(v == 0 ? 0.5f : std::exp(-0.5f), kA); };
    add(r);
  }
  {
    Row r{"fog_range"};
    r.prepare = [] {
      glEnable(GL_FOG);
      glFogfv(GL_FOG_COLOR, kA.data());
      glFogi(GL_FOG_MODE, GL_LINEAR);
      glFogf(GL_FOG_START, 0);
    };
    r.set = [](int v, int) { glFogf(GL_FOG_END, v == 0 ? 1.0f : 2.0f); };
    r.draw = fogged_strip;
    r.want = [fogged](int v, bool, int, int) { return fogged(v == 0 ? 0.5f : 0.75f, kA); };
    add(r);
  }

  // Clip planes: A keeps the lower half, B the upper.
  for (int i = 0; i < 6; i++) {
    Row r{"clip_plane" + std::to_string(i), GLenum(GL_CLIP_PLANE0 + i)};
    r.set = [i](int v, int) {
      const double lower[4] = {0, -1, 0, kSize / 2}, higher[4] = {0, 1, 0, -kSize / 2};
      glClipPlane(GL_CLIP_PLANE0 + i, v == 0 ? lower : higher);
    };
    r.want = lower_for_a;
    add(r);
  }

  // Lighting and the vertex colour.
  {
    Row r{"lighting", GL_LIGHTING};
    r.prepare = [] {
      lit_by(GL_LIGHT0);
      glDisable(GL_LIGHTING);
    };
    r.set = [](int v, int) { glLightfv(GL_LIGHT0, GL_DIFFUSE, ab(v).data()); };
    r.want = [](int v, bool on, int, int) { return px(on ? ab(v) : kInk); };
    add(r);
  }
  for (int i = 0; i < 8; i++) {
    Row r{"light" + std::to_string(i), GLenum(GL_LIGHT0 + i)};
    r.prepare = [i] { lit_by(GLenum(GL_LIGHT0 + i)); };
    r.set = [i](int v, int) { glLightfv(GLenum(GL_LIGHT0 + i), GL_DIFFUSE, ab(v).data()); };
    r.draw = [](int k) { strip(k); };
    r.want = [](int v, bool on, int, int) { return px(on ? ab(v) : Colour{0, 0, 0, 1}); };
    add(r);
  }
  {
    // Tracking the current colour: enabling takes the colour set while
    // off; off, the material keeps the colour it tracked last (A).
    Row r{"color_material", GL_COLOR_MATERIAL};
    r.prepare = [] {
      lit_by(GL_LIGHT0);
      glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    };
    r.set = [](int v, int) { glColor4fv(ab(v).data()); };
    r.draw = [](int k) { strip(k); };
    r.want = [](int v, bool on, int, int) { return px(on ? ab(v) : kA); };
    add(r);
  }
  {
    Row r{"normalize", GL_NORMALIZE};
    r.prepare = [] {
      lit_by(GL_LIGHT0);
      const float grey[4] = {0.4f, 0.4f, 0.4f, 1};
      glLightfv(GL_LIGHT0, GL_DIFFUSE, grey);
    };
    r.set = [](int v, int) { glNormal3f(0, 0, v == 0 ? 2.0f : 0.5f); };
    r.draw = [](int k) { strip(k); };
    r.want = [](int v, bool on, int, int) {
      const float f = on ? 0.4f : 0.4f * (v == 0 ? 2.0f : 0.5f);
      return px({f, f, f, 1});
    };
    add(r);
  }
  {
    // Positions and normals under a uniform scale of 2: the normal
    // shrinks to half unless rescaled.
    Row r{"rescale_normal", GL_RESCALE_NORMAL};
    r.prepare = [] {
      lit_by(GL_LIGHT0);
      glScalef(2, 2, 2);
    };
    r.set = [](int v, int) { glLightfv(GL_LIGHT0, GL_DIFFUSE, ab(v).data()); };
    r.draw = [](int k) {
      glNormal3f(0, 0, 1);
      quad_at(left(k) / 2, 0, right(k) / 2, kSize / 2);
    };
    r.want = [](int v, bool on, int, int) { return px(on ? ab(v) : scaled(ab(v), 0.5f)); };
    add(r);
  }
  {
    constexpr Colour kPrimary = {0.5f, 0.25f, 0.125f, 1};
    Row r{"color_sum", GL_COLOR_SUM};
    r.set = [](int v, int) { glSecondaryColor3f(ab(v)[0] / 2, ab(v)[1] / 2, ab(v)[2] / 2); };
    r.draw = [kPrimary](int k) {
      glColor4fv(kPrimary.data());
      strip(k);
    };
    r.want = [kPrimary](int v, bool on, int, int) {
      const float f = on ? 0.5f : 0;
      return px({kPrimary[0] + f * ab(v)[0], kPrimary[1] + f * ab(v)[1], kPrimary[2] + f * ab(v)[2], 1});
    };
    add(r);
  }

  // Textures.
  {
    const Colour kVertex = {0.5f, 1, 0.25f, 1};
    Row r{"texture_2d_env_mode", GL_TEXTURE_2D};
    r.prepare = use_texture;
    r.set = [](int v, int) { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, v == 0 ? GL_REPLACE : GL_MODULATE); };
    r.draw = [kVertex](int k) {
      glColor4fv(kVertex.data());
      strip(k);
    };
    r.want = [kVertex](int v, bool on, int x, int y) {
      if (!on)
        return px(kVertex);
      const Colour t = strip_texel(x, y);
      return px(v == 0 ? t : Colour{t[0] * kVertex[0], t[1] * kVertex[1], t[2] * kVertex[2], t[3] * kVertex[3]});
    };
    add(r);
  }
  {
    const Colour kVertex = {0.5f, 1, 0.25f, 1};
    Row r{"texture_env_color"};
    r.prepare = [] {
      use_texture();
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
    };
    r.set = [](int v, int) { glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, ab(v).data()); };
    r.draw = [kVertex](int k) {
      glColor4fv(kVertex.data());
      strip(k);
    };
    r.want = [kVertex](int v, bool, int x, int y) {
      const Colour t = strip_texel(x, y);
      Colour out;
      for (size_t c = 0; c < 3; c++)
        out[c] = kVertex[c] * (1 - t[c]) + ab(v)[c] * t[c];
      out[3] = kVertex[3] * t[3];
      return px(out);
    };
    add(r);
  }
  {
    Row r{"texture_wrap"};
    r.prepare = use_texture;
    r.set = [](int v, int) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, v == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    };
    r.draw = [](int k) { quad_at(left(k), 0, right(k), kSize, 0, -1, 1); };
    r.want = [](int v, bool, int x, int y) {
      const float s = -1 + (float(x) + 0.5f) / 4;
      const int col = v == 0 ? int((s - std::floor(s)) * 2) : s < 0 ? 0 : int(s * 2);
      return px(texel(col, upper(y)));
    };
    add(r);
  }
  {
    Row r{"texture_border_color"};
    r.prepare = [] {
      use_texture();
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    };
    r.set = [](int v, int) { glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, ab(v).data()); };
    r.draw = [](int k) { quad_at(left(k), 0, right(k), kSize, 0, -1, 1); };
    r.want = [](int v, bool, int x, int y) { return px(x < 4 ? ab(v) : texel(x >= 6, upper(y))); };
    add(r);
  }
  {
    Row r{"texture_filter"};
    r.prepare = use_texture;
    r.set = [](int v, int) { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, v == 0 ? GL_NEAREST : GL_LINEAR); };
    r.want = [](int v, bool, int x, int y) {
      return px(v == 0 ? strip_texel(x, y) : bilinear((float(x) + 0.5f) / kStripWidth, (float(y) + 0.5f) / kSize));
    };
    add(r);
  }
  {
    // Off, s comes from the quad (0..1 across the strip); A generates it
    // reversed, B as 0.25.
    Row r{"texture_gen_s", GL_TEXTURE_GEN_S};
    r.prepare = [] {
      use_texture();
      glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    };
    r.per_strip = true;
    r.set = [](int v, int k) {
      const float reversed[4] = {-1.0f / kStripWidth, 0, 0, float(k + 1)}, quarter[4] = {0, 0, 0, 0.25f};
      glTexGenfv(GL_S, GL_OBJECT_PLANE, v == 0 ? reversed : quarter);
    };
    r.draw = [](int k) { strip(k); };
    r.want = [](int v, bool on, int x, int y) {
      const bool right_half = x >= kStripWidth / 2;
      return px(texel(!on ? right_half : v == 0 ? !right_half : 0, upper(y)));
    };
    add(r);
  }

  // Programs.
  {
    Row r{"fragment_program", GL_FRAGMENT_PROGRAM_ARB};
    r.prepare = [] { arb_program(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, program.env[0];\nEND\n"); };
    r.set = [](int v, int) { glProgramEnvParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, 0, ab(v).data()); };
    r.want = [](int v, bool on, int, int) { return px(on ? ab(v) : kInk); };
    add(r);
  }
  {
    Row r{"vertex_program", GL_VERTEX_PROGRAM_ARB};
    r.prepare = [] {
      arb_program(GL_VERTEX_PROGRAM_ARB,
                  (std::string(kPositionVp) + "MOV result.color, program.env[0];\nEND\n").c_str());
    };
    r.set = [](int v, int) { glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 0, ab(v).data()); };
    r.want = [](int v, bool on, int, int) { return px(on ? ab(v) : kInk); };
    add(r);
  }
  {
    Row r{"vertex_program_point_size", GL_VERTEX_PROGRAM_POINT_SIZE};
    r.prepare = [] {
      arb_program(
          GL_VERTEX_PROGRAM_ARB,
          (std::string(kPositionVp) + "MOV result.color, vertex.color;\nMOV result.pointsize, program.env[1];\nEND\n")
              .c_str());
      glEnable(GL_VERTEX_PROGRAM_ARB);
    };
    r.set = [](int v, int) { glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 1, v == 0 ? 5.0f : 3.0f, 0, 0, 0); };
    r.draw = strip_point;
    r.want = [](int v, bool on, int x, int y) { return ink_if(in_point(!on ? 1 : v == 0 ? 5 : 3, x, y)); };
    add(r);
  }
  {
    Row r{"vertex_program_two_side", GL_VERTEX_PROGRAM_TWO_SIDE};
    r.prepare = [] {
      arb_program(GL_VERTEX_PROGRAM_ARB,
                  (std::string(kPositionVp) + "MOV result.color.front.primary, program.env[0];\n"
                                              "MOV result.color.back.primary, program.env[1];\nEND\n")
                      .c_str());
      glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 0, kInk.data());
      glEnable(GL_VERTEX_PROGRAM_ARB);
    };
    r.set = [](int v, int) { glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 1, ab(v).data()); };
    r.draw = [](int k) { quad_cw(left(k), 0, right(k), kSize); };
    r.want = [](int v, bool on, int, int) { return px(on ? ab(v) : kInk); };
    add(r);
  }

  // Capabilities that change nothing a strip quad shows here: sampling in
  // a single-sample window, colour-index logic, evaluators never
  // evaluated, offsets of lines and points, targets with no complete
  // texture, seamless cube maps with none, generated coordinates with
  // texturing off, a palette with no paletted texture; smoothing changes
  // only the quad's edge pixels.
  add(no_effect("multisample_caps", {GL_MULTISAMPLE, GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_ALPHA_TO_ONE,
                                     GL_SAMPLE_COVERAGE, GL_SAMPLE_COVERAGE_INVERT}));
  add(no_effect("dither", {GL_DITHER}));
  add(no_effect("index_logic_op", {GL_INDEX_LOGIC_OP}));
  add(no_effect(
      "evaluator_maps",
      {GL_AUTO_NORMAL, GL_MAP1_COLOR_4, GL_MAP1_INDEX, GL_MAP1_NORMAL, GL_MAP1_TEXTURE_COORD_1, GL_MAP1_TEXTURE_COORD_2,
       GL_MAP1_TEXTURE_COORD_3, GL_MAP1_TEXTURE_COORD_4, GL_MAP1_VERTEX_3, GL_MAP1_VERTEX_4, GL_MAP2_COLOR_4,
       GL_MAP2_INDEX, GL_MAP2_NORMAL, GL_MAP2_TEXTURE_COORD_1, GL_MAP2_TEXTURE_COORD_2, GL_MAP2_TEXTURE_COORD_3,
       GL_MAP2_TEXTURE_COORD_4, GL_MAP2_VERTEX_3, GL_MAP2_VERTEX_4}));
  {
    std::vector<GLenum> attribs;
    for (GLenum i = 0; i < 16; i++)
      attribs.insert(attribs.end(), {GLenum(GL_MAP1_VERTEX_ATTRIB0_4_NV + i), GLenum(GL_MAP2_VERTEX_ATTRIB0_4_NV + i)});
    add(no_effect("evaluator_attrib_maps", attribs));
  }
  add(no_effect("offset_line_point", {GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT}));
  add(no_effect("incomplete_texture_targets", {GL_TEXTURE_1D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_RECTANGLE,
                                               GL_TEXTURE_CUBE_MAP_SEAMLESS}));
  add(no_effect("texture_gen_untextured",
                {GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q, GL_SHARED_TEXTURE_PALETTE_EXT}));
  add(no_effect("line_point_smoothing", {GL_LINE_SMOOTH, GL_POINT_SMOOTH}));
  {
    // Coverage goes to alpha, and the software path takes the quad's two
    // triangles apart, so alpha is left open along the diagonal too.
    Row r = no_effect("polygon_smooth", {GL_POLYGON_SMOOTH}, true);
    r.want = [](int, bool, int x, int y) {
      if (x == 0 || x == kStripWidth - 1 || y == 0 || y == kSize - 1)
        return kAny;
      return ExpectedRgba{px(kInk)[0], px(kInk)[1], px(kInk)[2], -1};
    };
    add(r);
  }
  return rows;
}

const std::vector<Row> &rows() {
  static const std::vector<Row> all = make_rows();
  return all;
}

struct StateParam {
  const Row *row;
  ChipPath where;
};

std::string param_name(const testing::TestParamInfo<StateParam> &info) {
  return info.param.row->name + "_" + chip_path_name({info.param.where, 0});
}

void PrintTo(const StateParam &p, std::ostream *os) { *os << param_name({p, 0}); }

std::vector<StateParam> params() {
  std::vector<StateParam> out;
  for (const Row &row : rows())
    for (const ChipPath &where : chip_paths(kChips))
      out.push_back({&row, where});
  return out;
}

// Rows the driver is known to get wrong, by chip family on the hardware
// path: each must still fail; delete its entry when the fix lands.
struct KnownFailure {
  const char *row, *family;
};
const std::vector<KnownFailure> kKnownFailures = {};

// The first line of a failure's own text (after gtest's "Failed").
std::string first_line(std::string text) {
  if (text.rfind("Failed\n", 0) == 0)
    text = text.substr(7);
  return text.substr(0, text.find('\n'));
}

bool known_failure(const StateParam &p) {
  if (p.where.path != Path::hardware)
    return false;
  for (const KnownFailure &k : kKnownFailures)
    if (p.row->name == k.row && std::string(p.where.chip.family) == k.family)
      return true;
  return false;
}

class StateChange : public ChipPathTest<StateParam> {
 protected:
  void run() {
    const Row &row = *GetParam().row;
    const bool hardware = GetParam().where.path == Path::hardware;
    open_on(GetParam().where);
    glClearColor(kBackground[0], kBackground[1], kBackground[2], kBackground[3]);
    glClearDepth(kClearDepth);
    glClearStencil(kStencilLow);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, kSize / 2, kSize, kSize / 2);
    glClearStencil(kStencilHigh);
    glClear(GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glScissor(0, 0, kSize, kSize);
    if (row.prepare)
      row.prepare();
    // A point outside the window puts the textures in place (a blit batch
    // of their own on some chips) before the strips' batch.
    glBegin(GL_POINTS);
    glVertex2f(-100, -100);
    glEnd();
    if (row.cap)
      glDisable(row.cap);
    glFinish();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "preparing";
    expect_no_model_problems();
    vorn_i915sim_clear_batches();

    // The four strips, nothing between them that flushes.
    struct Step {
      int value;
      bool on;
    };
    std::array<Step, kStrips> steps;
    if (row.cap && row.set)
      steps = {Step{0, true}, Step{1, false}, Step{1, true}, Step{0, true}};
    else if (row.cap)
      steps = {Step{0, true}, Step{0, false}, Step{0, true}, Step{0, false}};
    else
      steps = {Step{0, true}, Step{1, true}, Step{0, true}, Step{1, true}};
    testing::internal::CaptureStderr();
    for (int k = 0; k < kStrips; k++) {
      const Step &s = steps[size_t(k)];
      if (row.cap && s.on)
        glEnable(row.cap);
      else if (row.cap && k > 0 && steps[size_t(k) - 1].on)
        glDisable(row.cap);
      // The value changes only where it differs from the strip before.
      if (row.set && (k == 0 || s.value != steps[size_t(k) - 1].value || row.per_strip))
        row.set(s.value, k);
      row.draw(k);
    }
    glFlush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    if (hardware && !row.ends_batch) {
      EXPECT_EQ(vorn_i915sim_batch_count(), 1u) << "the strips were drawn in more than one batch";
    }
    expect_no_model_problems();

    glReadBuffer(row.read_buffer);
    std::vector<uint8_t> bytes(size_t(kSize) * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    int wrong = 0;
    std::string map;
    for (int y = kSize - 1; y >= 0; y--, map += '\n')
      for (int x = 0; x < kSize; x++) {
        const int k = x / kStripWidth;
        const ExpectedRgba w = row.want(steps[size_t(k)].value, steps[size_t(k)].on, x % kStripWidth, y);
        const uint8_t *p = &bytes[(size_t(y) * kSize + size_t(x)) * 4];
        bool ok = true;
        for (size_t c = 0; c < 4; c++)
          ok = ok && (w[c] < 0 || std::abs(int(p[c]) - w[c]) <= 2);
        map += ok ? '.' : 'x';
        if (!ok && wrong++ < 4)
          ADD_FAILURE() << row.name << ": strip " << k << ", pixel (" << x << ", " << y << ") is " << int(p[0]) << " "
                        << int(p[1]) << " " << int(p[2]) << " " << int(p[3]) << ", not " << w[0] << " " << w[1] << " "
                        << w[2] << " " << w[3];
      }
    if (wrong)
      ADD_FAILURE() << row.name << ": " << wrong << " pixels wrong ('x'), top row first:\n" << map;
  }
};

TEST_P(StateChange, ReachesTheDrawAfterIt) {
  if (!known_failure(GetParam())) {
    run();
    return;
  }
  testing::TestPartResultArray failures;
  {
    testing::ScopedFakeTestPartResultReporter quiet(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    run();
  }
  EXPECT_GT(failures.size(), 0) << "listed in kKnownFailures but passes now: delete its entry";
  if (failures.size() > 0)
    std::printf("[ KNOWN FAILURE ] %s on %s: %s\n", GetParam().row->name.c_str(), GetParam().where.chip.family,
                first_line(failures.GetTestPartResult(0).message()).c_str());
}

INSTANTIATE_TEST_SUITE_P(Rows, StateChange, testing::ValuesIn(params()), param_name);

}  // namespace
}  // namespace e2e
