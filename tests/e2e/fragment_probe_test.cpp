// Per-fragment operations by their pixels on both paths, against GL's
// definitions: the alpha test's functions, every blend factor and
// equation with the constant colour and separate colour and alpha
// functions and equations, logic ops, colour masks, stencil functions and
// operations (wrapping ones, write masks, two-sided by the core calls and
// by the EXT_stencil_two_side ones), depth functions, the depth range and
// write mask, polygon offset and the scissor box.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "e2e/pixel_probe.h"

namespace e2e::probe {
namespace {

constexpr float kWindow = kModelWindowSize;

// A pixel's centre over the window's width: the value a quad whose
// attribute runs 0..1 from the left edge to the right edge has there.
float across(int x) { return (float(x) + 0.5f) / kWindow; }

// ---- Alpha test: a quad whose alpha runs 0..1 from left to right.

const std::pair<const char *, GLenum> kFuncs[] = {
    {"Never", GL_NEVER},     {"Less", GL_LESS},         {"Equal", GL_EQUAL},   {"Lequal", GL_LEQUAL},
    {"Greater", GL_GREATER}, {"Notequal", GL_NOTEQUAL}, {"Gequal", GL_GEQUAL}, {"Always", GL_ALWAYS}};

Probe alpha_probe(const char *name, GLenum func, float ref) {
  Probe p;
  p.name = std::string("AlphaTest") + name;
  p.draw = [func, ref] {
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(func, ref);
    glBegin(GL_QUADS);
    glColor4f(0, 1, 0, 0);
    glVertex2f(0, 0);
    glColor4f(0, 1, 0, 1);
    glVertex2f(kWindow, 0);
    glVertex2f(kWindow, kWindow);
    glColor4f(0, 1, 0, 0);
    glVertex2f(0, kWindow);
    glEnd();
  };
  p.want = [func, ref](int x, int) -> std::optional<Rgba> {
    const float a = across(x);
    // Both sides of the reference may take a fragment within 2/255 of it.
    if (std::fabs(a - ref) < 2 / 255.0f && func != GL_NEVER && func != GL_ALWAYS)
      return std::nullopt;
    return gl_compares(func, a, ref) ? Rgba{0, 1, 0, a} : Rgba{0, 0, 0, 0};
  };
  return p;
}

// ---- Blending: the window cleared to the destination colour, a quad of
// the source colour over it.

constexpr Rgba kSource{u8(204), u8(102), u8(51), u8(153)}, kDestination{u8(77), u8(179), u8(230), u8(102)},
    kConstant{u8(26), u8(128), u8(230), u8(191)};

float factor(GLenum f, const Rgba &s, const Rgba &d, int c) {
  switch (f) {
  case GL_ZERO: return 0;
  case GL_ONE: return 1;
  case GL_SRC_COLOR: return s[c];
  case GL_ONE_MINUS_SRC_COLOR: return 1 - s[c];
  case GL_DST_COLOR: return d[c];
  case GL_ONE_MINUS_DST_COLOR: return 1 - d[c];
  case GL_SRC_ALPHA: return s[3];
  case GL_ONE_MINUS_SRC_ALPHA: return 1 - s[3];
  case GL_DST_ALPHA: return d[3];
  case GL_ONE_MINUS_DST_ALPHA: return 1 - d[3];
  case GL_CONSTANT_COLOR: return kConstant[c];
  case GL_ONE_MINUS_CONSTANT_COLOR: return 1 - kConstant[c];
  case GL_CONSTANT_ALPHA: return kConstant[3];
  case GL_ONE_MINUS_CONSTANT_ALPHA: return 1 - kConstant[3];
  default:  // GL_SRC_ALPHA_SATURATE
    return c == 3 ? 1 : std::min(s[3], 1 - d[3]);
  }
}

float equation(GLenum e, float s, float d, float fs, float fd) {
  switch (e) {
  case GL_FUNC_ADD: return s * fs + d * fd;
  case GL_FUNC_SUBTRACT: return s * fs - d * fd;
  case GL_FUNC_REVERSE_SUBTRACT: return d * fd - s * fs;
  case GL_MIN: return std::min(s, d);
  default: return std::max(s, d);
  }
}

struct BlendCase {
  std::string name;
  GLenum src_rgb, dst_rgb, src_alpha, dst_alpha;
  GLenum eq_rgb = GL_FUNC_ADD, eq_alpha = GL_FUNC_ADD;
};

Probe blend_probe(const BlendCase &b) {
  Probe p;
  p.name = "Blend" + b.name;
  p.draw = [b] {
    glClearColor(kDestination[0], kDestination[1], kDestination[2], kDestination[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendColor(kConstant[0], kConstant[1], kConstant[2], kConstant[3]);
    glBlendFuncSeparate(b.src_rgb, b.dst_rgb, b.src_alpha, b.dst_alpha);
    glBlendEquationSeparate(b.eq_rgb, b.eq_alpha);
    glColor4fv(kSource.data());
    window_quad();
  };
  Rgba want{};
  for (int c = 0; c < 4; c++) {
    const bool alpha = c == 3;
    want[c] = clamp01(equation(alpha ? b.eq_alpha : b.eq_rgb, kSource[c], kDestination[c],
                               factor(alpha ? b.src_alpha : b.src_rgb, kSource, kDestination, c),
                               factor(alpha ? b.dst_alpha : b.dst_rgb, kSource, kDestination, c)));
  }
  p.want = everywhere(want);
  p.tolerance = 2.5f;
  return p;
}

const std::pair<const char *, GLenum> kFactors[] = {{"Zero", GL_ZERO},
                                                    {"One", GL_ONE},
                                                    {"SrcColor", GL_SRC_COLOR},
                                                    {"OneMinusSrcColor", GL_ONE_MINUS_SRC_COLOR},
                                                    {"DstColor", GL_DST_COLOR},
                                                    {"OneMinusDstColor", GL_ONE_MINUS_DST_COLOR},
                                                    {"SrcAlpha", GL_SRC_ALPHA},
                                                    {"OneMinusSrcAlpha", GL_ONE_MINUS_SRC_ALPHA},
                                                    {"DstAlpha", GL_DST_ALPHA},
                                                    {"OneMinusDstAlpha", GL_ONE_MINUS_DST_ALPHA},
                                                    {"ConstantColor", GL_CONSTANT_COLOR},
                                                    {"OneMinusConstantColor", GL_ONE_MINUS_CONSTANT_COLOR},
                                                    {"ConstantAlpha", GL_CONSTANT_ALPHA},
                                                    {"OneMinusConstantAlpha", GL_ONE_MINUS_CONSTANT_ALPHA},
                                                    {"SrcAlphaSaturate", GL_SRC_ALPHA_SATURATE}};

std::vector<BlendCase> blend_cases() {
  std::vector<BlendCase> out;
  // Each factor on the source with a zero destination, and on the
  // destination with a zero source; then against each other.
  for (auto [name, f] : kFactors)
    out.push_back({std::string("Source") + name, f, GL_ZERO, f, GL_ZERO});
  for (auto [name, f] : kFactors)
    if (f != GL_SRC_ALPHA_SATURATE)
      out.push_back({std::string("Destination") + name, GL_ZERO, f, GL_ZERO, f});
  out.push_back(
      {"SrcAlphaOneMinusSrcAlpha", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
  out.push_back({"SaturateOne", GL_SRC_ALPHA_SATURATE, GL_ONE, GL_SRC_ALPHA_SATURATE, GL_ONE});
  out.push_back(
      {"ConstantPair", GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_COLOR, GL_CONSTANT_ALPHA});
  out.push_back({"DstColorSrcColor", GL_DST_COLOR, GL_SRC_COLOR, GL_DST_ALPHA, GL_SRC_ALPHA});
  // Equations, with factors that leave them something to do.
  const std::pair<const char *, GLenum> equations[] = {{"Add", GL_FUNC_ADD},
                                                       {"Subtract", GL_FUNC_SUBTRACT},
                                                       {"ReverseSubtract", GL_FUNC_REVERSE_SUBTRACT},
                                                       {"Min", GL_MIN},
                                                       {"Max", GL_MAX}};
  for (auto [name, e] : equations)
    out.push_back({std::string("Equation") + name, GL_ONE, GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, e, e});
  // Separate colour and alpha functions and equations.
  out.push_back({"SeparateFunctions", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO});
  out.push_back({"SeparateFunctionsConstant", GL_ONE_MINUS_DST_ALPHA, GL_CONSTANT_COLOR, GL_ZERO, GL_DST_ALPHA});
  out.push_back({"SeparateEquationsAddMax", GL_ONE, GL_ONE, GL_ONE, GL_ONE, GL_FUNC_ADD, GL_MAX});
  out.push_back({"SeparateEquationsMinSubtract", GL_SRC_COLOR, GL_DST_COLOR, GL_ONE, GL_ONE_MINUS_DST_ALPHA, GL_MIN,
                 GL_FUNC_SUBTRACT});
  out.push_back({"SeparateEquationsReverseAdd", GL_DST_ALPHA, GL_ONE, GL_CONSTANT_ALPHA, GL_ONE,
                 GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD});
  out.push_back({"SeparateEquationsSubtractReverse", GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE,
                 GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT});
  return out;
}

// ---- Logic ops and colour masks, over the destination colour.

uint8_t byte_of(float v) { return uint8_t(std::lround(v * 255)); }

uint8_t logic(GLenum op, uint8_t s, uint8_t d) {
  switch (op) {
  case GL_CLEAR: return 0;
  case GL_AND: return s & d;
  case GL_AND_REVERSE: return s & ~d;
  case GL_COPY: return s;
  case GL_AND_INVERTED: return ~s & d;
  case GL_NOOP: return d;
  case GL_XOR: return s ^ d;
  case GL_OR: return s | d;
  case GL_NOR: return ~(s | d);
  case GL_EQUIV: return ~(s ^ d);
  case GL_INVERT: return ~d;
  case GL_OR_REVERSE: return s | ~d;
  case GL_COPY_INVERTED: return ~s;
  case GL_OR_INVERTED: return ~s | d;
  case GL_NAND: return ~(s & d);
  default: return 0xff;
  }
}

Probe logic_probe(const char *name, GLenum op) {
  Probe p;
  p.name = std::string("LogicOp") + name;
  p.draw = [op] {
    glClearColor(kDestination[0], kDestination[1], kDestination[2], kDestination[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_COLOR_LOGIC_OP);
    glLogicOp(op);
    glColor4fv(kSource.data());
    window_quad();
  };
  Rgba want{};
  for (int c = 0; c < 4; c++)
    want[c] = u8(logic(op, byte_of(kSource[c]), byte_of(kDestination[c])));
  p.want = everywhere(want);
  p.tolerance = 0;
  return p;
}

const std::pair<const char *, GLenum> kLogicOps[] = {{"Clear", GL_CLEAR},
                                                     {"And", GL_AND},
                                                     {"AndReverse", GL_AND_REVERSE},
                                                     {"Copy", GL_COPY},
                                                     {"AndInverted", GL_AND_INVERTED},
                                                     {"Noop", GL_NOOP},
                                                     {"Xor", GL_XOR},
                                                     {"Or", GL_OR},
                                                     {"Nor", GL_NOR},
                                                     {"Equiv", GL_EQUIV},
                                                     {"Invert", GL_INVERT},
                                                     {"OrReverse", GL_OR_REVERSE},
                                                     {"CopyInverted", GL_COPY_INVERTED},
                                                     {"OrInverted", GL_OR_INVERTED},
                                                     {"Nand", GL_NAND},
                                                     {"Set", GL_SET}};

Probe mask_probe(const char *name, std::array<bool, 4> mask, bool blend) {
  Probe p;
  p.name = std::string("ColourMask") + name;
  p.draw = [mask, blend] {
    glClearColor(kDestination[0], kDestination[1], kDestination[2], kDestination[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    if (blend) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_ONE, GL_ONE);
    }
    glColor4fv(kSource.data());
    window_quad();
  };
  Rgba want{};
  for (int c = 0; c < 4; c++)
    want[c] = mask[c] ? clamp01(kSource[c] + (blend ? kDestination[c] : 0)) : kDestination[c];
  p.want = everywhere(want);
  return p;
}

// ---- Stencil, read back as indices.

uint8_t stencil_op(GLenum op, uint8_t s, uint8_t ref) {
  switch (op) {
  case GL_KEEP: return s;
  case GL_ZERO: return 0;
  case GL_REPLACE: return ref;
  case GL_INCR: return s == 255 ? 255 : s + 1;
  case GL_DECR: return s == 0 ? 0 : s - 1;
  case GL_INVERT: return ~s;
  case GL_INCR_WRAP: return uint8_t(s + 1);
  default:  // GL_DECR_WRAP
    return uint8_t(s - 1);
  }
}

const std::pair<const char *, GLenum> kStencilOps[] = {
    {"Keep", GL_KEEP}, {"Zero", GL_ZERO},     {"Replace", GL_REPLACE},    {"Incr", GL_INCR},
    {"Decr", GL_DECR}, {"Invert", GL_INVERT}, {"IncrWrap", GL_INCR_WRAP}, {"DecrWrap", GL_DECR_WRAP}};

// The window's stencil cleared to `clear`, then `passes` quads drawn with
// the op on whichever of stencil fail, depth fail and depth pass `where`
// names (0, 1, 2): the stencil test fails where it must (GL_NEVER), the
// depth test where it must (GL_NEVER).
Probe stencil_op_probe(const char *name, GLenum op, int where, uint8_t clear, int passes = 1,
                       GLuint write_mask = 0xff) {
  Probe p;
  static const char *const kWhere[] = {"StencilFail", "DepthFail", "DepthPass"};
  p.name = std::string("Stencil") + kWhere[where] + name + std::to_string(clear) + (passes > 1 ? "Twice" : "") +
           (write_mask != 0xff ? "Masked" : "");
  p.readback = Readback::stencil;
  p.tolerance = 0;
  constexpr uint8_t kRef = 0x3c;
  p.draw = [=] {
    glClearStencil(clear);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(where == 0 ? GL_NEVER : GL_ALWAYS, kRef, 0xff);
    glStencilMask(write_mask);
    const GLenum keep = GL_KEEP;
    glStencilOp(where == 0 ? op : keep, where == 1 ? op : keep, where == 2 ? op : keep);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(where == 1 ? GL_NEVER : GL_ALWAYS);
    for (int i = 0; i < passes; i++)
      window_quad();
  };
  uint8_t s = clear;
  for (int i = 0; i < passes; i++)
    s = uint8_t((stencil_op(op, s, kRef) & write_mask) | (s & ~write_mask));
  p.want = everywhere({float(s), 0, 0, 0});
  return p;
}

// The stencil test's function of the reference and the cleared value,
// both under the mask: where it passes the value becomes the reference,
// where it fails zero.
Probe stencil_func_probe(const char *name, GLenum func, uint8_t ref, uint8_t clear, uint8_t mask) {
  Probe p;
  p.name = std::string("StencilFunc") + name + std::to_string(ref) + "Over" + std::to_string(clear) + "Mask" +
           std::to_string(mask);
  p.readback = Readback::stencil;
  p.tolerance = 0;
  p.draw = [=] {
    glClearStencil(clear);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(func, ref, mask);
    glStencilOp(GL_ZERO, GL_KEEP, GL_REPLACE);
    window_quad();
  };
  const bool pass = gl_compares(func, float(ref & mask), float(clear & mask));
  p.want = everywhere({pass ? float(ref) : 0, 0, 0, 0});
  return p;
}

// A counter-clockwise quad over the window's left half and a clockwise one
// over its right half, each with the stencil state of its face: by
// glStencilFuncSeparate and glStencilOpSeparate, or by the two-sided
// enable and glActiveStencilFaceEXT.
Probe two_sided_stencil_probe(bool ext) {
  Probe p;
  p.name = ext ? "StencilTwoSideExt" : "StencilSeparate";
  p.readback = Readback::stencil;
  p.tolerance = 0;
  p.draw = [ext] {
    glClearStencil(100);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    if (ext) {
      glEnable(GL_STENCIL_TEST_TWO_SIDE_EXT);
      glActiveStencilFaceEXT(GL_BACK);
      glStencilFunc(GL_LESS, 50, 0xff);  // 50 < 100: passes
      glStencilOp(GL_KEEP, GL_KEEP, GL_DECR_WRAP);
      glStencilMask(0xff);
      glActiveStencilFaceEXT(GL_FRONT);
      glStencilFunc(GL_GREATER, 50, 0xff);  // fails
      glStencilOp(GL_INVERT, GL_KEEP, GL_ZERO);
      glStencilMask(0x0f);
    } else {
      glStencilFuncSeparate(GL_FRONT, GL_GREATER, 50, 0xff);
      glStencilOpSeparate(GL_FRONT, GL_INVERT, GL_KEEP, GL_ZERO);
      glStencilMaskSeparate(GL_FRONT, 0x0f);
      glStencilFuncSeparate(GL_BACK, GL_LESS, 50, 0xff);
      glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
      glStencilMaskSeparate(GL_BACK, 0xff);
    }
    const float h = kWindow / 2, w = kWindow;
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(h, 0);
    glVertex2f(h, w);
    glVertex2f(0, w);
    glVertex2f(h, 0);
    glVertex2f(h, w);
    glVertex2f(w, w);
    glVertex2f(w, 0);
    glEnd();
  };
  // Front: 100 = 0b01100100 inverted under mask 0x0f: 0b01101011 = 107.
  p.want = [](int x, int) -> std::optional<Rgba> { return Rgba{x < kModelWindowSize / 2 ? 107.0f : 99.0f, 0, 0, 0}; };
  return p;
}

// ---- Depth: a quad whose window depth runs 0..1 from left to right, or a
// flat one at window depth 0.5, over the depth buffer cleared to 0.5.

Probe depth_func_probe(const char *name, GLenum func, bool flat) {
  Probe p;
  p.name = std::string(flat ? "DepthAgainstClear" : "DepthFunc") + name;
  p.draw = [func, flat] {
    glClearDepth(0.5);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(func);
    glColor4f(1, 1, 0, 1);
    const float left = flat ? 0 : 1, right = flat ? 0 : -1;
    glBegin(GL_QUADS);
    glVertex3f(0, 0, left);
    glVertex3f(kWindow, 0, right);
    glVertex3f(kWindow, kWindow, right);
    glVertex3f(0, kWindow, left);
    glEnd();
  };
  p.want = [func, flat](int x, int) -> std::optional<Rgba> {
    return gl_compares(func, flat ? 0.5f : across(x), 0.5f) ? Rgba{1, 1, 0, 1} : Rgba{0, 0, 0, 0};
  };
  return p;
}

// The depths a gradient quad leaves under a depth range, a depth offset,
// or a write mask, read back.
Probe depth_value_probe(const char *name, double near, double far, float factor, float units, bool write = true) {
  Probe p;
  p.name = std::string("DepthValue") + name;
  p.readback = Readback::depth;
  // The 24-bit buffer's step, and the interpolation's rounding.
  p.tolerance = 2e-6f;
  p.draw = [=] {
    glDepthRange(near, far);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(write);
    if (factor != 0 || units != 0) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(factor, units);
    }
    glBegin(GL_QUADS);
    glVertex3f(0, 0, 0.5f);
    glVertex3f(kWindow, 0, -0.5f);
    glVertex3f(kWindow, kWindow, -0.5f);
    glVertex3f(0, kWindow, 0.5f);
    glEnd();
  };
  // Object z 0.5..-0.5 is window depth 0.25..0.75 of the range; the slope
  // is half the range over the window's width. GL leaves the step r that
  // a unit offsets by to the implementation: one step of the 24-bit buffer
  // or two.
  auto depth = [=](double r) {
    return [=](int x, int) -> std::optional<Rgba> {
      if (!write)
        return Rgba{1, 0, 0, 0};
      const double z = 0.25 + 0.5 * across(x);
      const double slope = std::fabs(far - near) * 0.5 / kWindow;
      const double d = near + (far - near) * z + factor * slope + units * r;
      return Rgba{float(std::min(1.0, std::max(0.0, d))), 0, 0, 0};
    };
  };
  p.want = depth(1.0 / double(1 << 24));
  if (units != 0)
    p.or_else = depth(2.0 / double(1 << 24));
  return p;
}

// ---- Scissor.

Probe scissor_probe(const char *name, int x0, int y0, int w, int h) {
  Probe p;
  p.name = std::string("Scissor") + name;
  p.draw = [=] {
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, y0, w, h);
    glColor4f(0, 1, 1, 1);
    window_quad();
  };
  p.want = [=](int x, int y) -> std::optional<Rgba> {
    const bool in = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
    return in ? Rgba{0, 1, 1, 1} : Rgba{0, 0, 0, 0};
  };
  return p;
}

std::vector<Probe> fragment_probes() {
  std::vector<Probe> out;
  for (auto [name, f] : kFuncs)
    out.push_back(alpha_probe(name, f, 0.5f));
  out.push_back(alpha_probe("GreaterQuarter", GL_GREATER, 0.25f));
  out.push_back(alpha_probe("LessZero", GL_LESS, 0));
  out.push_back(alpha_probe("GequalOne", GL_GEQUAL, 1));
  for (const BlendCase &b : blend_cases())
    out.push_back(blend_probe(b));
  for (auto [name, op] : kLogicOps)
    out.push_back(logic_probe(name, op));
  out.push_back(mask_probe("RedOnly", {true, false, false, false}, false));
  out.push_back(mask_probe("GreenAlpha", {false, true, false, true}, false));
  out.push_back(mask_probe("NoAlpha", {true, true, true, false}, false));
  out.push_back(mask_probe("None", {false, false, false, false}, false));
  out.push_back(mask_probe("BlueAlphaBlended", {false, false, true, true}, true));
  for (auto [name, op] : kStencilOps) {
    out.push_back(stencil_op_probe(name, op, 2, 0));
    out.push_back(stencil_op_probe(name, op, 2, 255));
    out.push_back(stencil_op_probe(name, op, 2, 0x81, 2));
  }
  for (GLenum op : {GL_INCR_WRAP, GL_REPLACE, GL_INVERT, GL_DECR})
    for (int where : {0, 1}) {
      const char *name = op == GL_INCR_WRAP ? "IncrWrap"
                         : op == GL_REPLACE ? "Replace"
                         : op == GL_INVERT  ? "Invert"
                                            : "Decr";
      out.push_back(stencil_op_probe(name, op, where, 0x81));
    }
  out.push_back(stencil_op_probe("Invert", GL_INVERT, 2, 0x5a, 1, 0x3c));
  out.push_back(stencil_op_probe("IncrWrap", GL_INCR_WRAP, 2, 0xff, 1, 0x0f));
  for (auto [name, f] : kFuncs) {
    out.push_back(stencil_func_probe(name, f, 0x30, 0x50, 0xff));
    out.push_back(stencil_func_probe(name, f, 0x35, 0x75, 0x0f));
  }
  out.push_back(two_sided_stencil_probe(false));
  out.push_back(two_sided_stencil_probe(true));
  for (auto [name, f] : kFuncs)
    out.push_back(depth_func_probe(name, f, false));
  for (auto [name, f] : kFuncs)
    if (f != GL_NEVER && f != GL_ALWAYS)
      out.push_back(depth_func_probe(name, f, true));
  out.push_back(depth_value_probe("Plain", 0, 1, 0, 0));
  out.push_back(depth_value_probe("Range", 0.25, 0.75, 0, 0));
  out.push_back(depth_value_probe("RangeReversed", 0.9, 0.1, 0, 0));
  out.push_back(depth_value_probe("WriteMaskOff", 0, 1, 0, 0, false));
  out.push_back(depth_value_probe("OffsetFactor", 0, 1, 2, 0));
  out.push_back(depth_value_probe("OffsetUnits", 0, 1, 0, 5000));
  out.push_back(depth_value_probe("OffsetNegative", 0, 1, -1.5f, -20000));
  out.push_back(depth_value_probe("OffsetUnderRange", 0.2, 0.6, 1, 3000));
  out.push_back(scissor_probe("Box", 5, 7, 11, 13));
  out.push_back(scissor_probe("PastTheWindow", 20, 24, 100, 100));
  out.push_back(scissor_probe("Empty", 8, 8, 0, 10));
  return out;
}

const std::vector<Probe> kFragmentProbes = fragment_probes();

class FragmentProbe : public PixelProbe {};
TEST_P(FragmentProbe, MatchesGl) { run(); }
INSTANTIATE_TEST_SUITE_P(Fragment, FragmentProbe, testing::ValuesIn(on_model_chips(kFragmentProbes)), probe_name);

// ---- Occlusion queries count the fragments that pass the depth and
// stencil tests: those the scissor, the polygon stipple, the alpha test, a
// program's KIL, the stencil or the depth test removes are not counted;
// the colour and depth write masks change nothing. Each case draws the
// window quad (alpha and texture coordinate s running 0..1 from left to
// right, window depth 0..1 likewise where it asks) inside the query.

struct CountCase {
  const char *name;
  std::function<void()> state;  // before the query
  GLuint want;
  bool gradient_depth = false;
};

void gradient_quad(bool gradient_depth) {
  const float left = gradient_depth ? 1 : 0, right = gradient_depth ? -1 : 0;
  glBegin(GL_QUADS);
  glColor4f(1, 1, 1, 0);
  glTexCoord2f(0, 0);
  glVertex3f(0, 0, left);
  glColor4f(1, 1, 1, 1);
  glTexCoord2f(1, 0);
  glVertex3f(kWindow, 0, right);
  glTexCoord2f(1, 1);
  glVertex3f(kWindow, kWindow, right);
  glColor4f(1, 1, 1, 0);
  glTexCoord2f(0, 1);
  glVertex3f(0, kWindow, left);
  glEnd();
}

void kill_below_quarter() {
  use_fragment_program(
      "!!ARBfp1.0\nTEMP t;\nSUB t, fragment.texcoord[0], 0.25;\nKIL t.x;\n"
      "MOV result.color, fragment.color;\nEND\n");
}

const CountCase kCountCases[] = {
    {"Everything", [] {}, 1024},
    {"Scissored",
     [] {
       glEnable(GL_SCISSOR_TEST);
       glScissor(4, 5, 10, 7);
     },
     70},
    {"Stippled",
     [] {
       GLubyte mask[128];
       for (int i = 0; i < 128; i++)
         mask[i] = (i / 4) % 2 ? 0xAA : 0x55;
       glPolygonStipple(mask);
       glEnable(GL_POLYGON_STIPPLE);
     },
     512},
    {"AlphaTested",
     [] {
       glEnable(GL_ALPHA_TEST);
       glAlphaFunc(GL_GREATER, 0.5f);
     },
     512},
    {"AlphaTestedWithTheDepthTest",
     [] {
       glEnable(GL_DEPTH_TEST);
       glEnable(GL_ALPHA_TEST);
       glAlphaFunc(GL_LESS, 0.75f);
     },
     768},
    {"Killed", kill_below_quarter, 768},
    {"KilledWithTheDepthTest",
     [] {
       glEnable(GL_DEPTH_TEST);
       kill_below_quarter();
     },
     768},
    {"DepthTested",
     [] {
       glClearDepth(0.5);
       glClear(GL_DEPTH_BUFFER_BIT);
       glEnable(GL_DEPTH_TEST);
       glDepthFunc(GL_LESS);
     },
     512, true},
    {"DepthTestedMasked",
     [] {
       glClearDepth(0.5);
       glClear(GL_DEPTH_BUFFER_BIT);
       glEnable(GL_DEPTH_TEST);
       glDepthFunc(GL_GREATER);
       glDepthMask(GL_FALSE);
       glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
     },
     512, true},
    {"StencilTested",
     [] {
       // The stencil of the lower 12 rows set to 1 first.
       glEnable(GL_STENCIL_TEST);
       glStencilFunc(GL_ALWAYS, 1, 0xFF);
       glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
       glRectf(0, 0, kWindow, 12);
       glStencilFunc(GL_EQUAL, 1, 0xFF);
       glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
     },
     384},
    {"ColourMaskedOff", [] { glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE); }, 1024},
};

class OcclusionCount : public ModelWindowTest, public testing::WithParamInterface<Chip> {};

TEST_P(OcclusionCount, CountsTheFragmentsThatPass) {
  for (const CountCase &k : kCountCases)
    for (Path path : {Path::software, Path::hardware}) {
      SCOPED_TRACE(std::string(k.name) + (path == Path::hardware ? " on the hardware path" : " in software"));
      PathScope scope(path);
      WindowTest::TearDown();
      testing::internal::CaptureStderr();
      open_model_window(GetParam().id);
      testing::internal::GetCapturedStderr();
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      k.state();
      GLuint query = 0;
      glGenQueries(1, &query);
      glBeginQuery(GL_SAMPLES_PASSED, query);
      gradient_quad(k.gradient_depth);
      glEndQuery(GL_SAMPLES_PASSED);
      GLuint samples = 0;
      glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
      EXPECT_EQ(samples, k.want);
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      expect_no_model_problems();
      glDeleteQueries(1, &query);
    }
}

INSTANTIATE_TEST_SUITE_P(Chips, OcclusionCount, testing::ValuesIn(kModelChips),
                         [](const auto &info) { return std::string(info.param.family); });

}  // namespace
}  // namespace e2e::probe
