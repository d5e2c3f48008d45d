/* The whole-program linker: link status and exact logs for a table of
 * programs, and the uniform, attribute and varying locations of links that
 * succeed. */
#include "link_fixture.h"

#include "glsl/ir_print_visitor.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Neither of these has a #version line, so they count as GLSL 1.10 and pair with other shaders
// that leave it out. Cases written for 1.30 bring their own partner, because 1.30 does not link
// with earlier versions.
const char *const plain_vs = "void main() { gl_Position = gl_Vertex; }\n";
const char *const plain_fs = "void main() { gl_FragColor = vec4(1.0); }\n";

// One row of the table: the sources to compile and attach, whether the link must succeed, and its
// complete log.
struct link_case {
  // Serves as the failure message and also as the test's name, once every character that is not a
  // letter or digit has become an underscore. Two rows must therefore still differ after that
  // replacement.
  const char *what;
  std::vector<std::string> vertex;   /* vertex shaders, attachment order */
  std::vector<std::string> fragment; /* then fragment shaders */
  // Compared with LinkStatus reduced to true or false, so any nonzero status counts as linked.
  bool linked;
  // Matched in full, down to the last character. Some messages end in a newline, some do not, and
  // one ends in a newline followed by a full stop, so the strings must be kept exactly as they
  // are.
  const char *log;
};

/* The front end lists globals in the IR in the reverse order of their
 * declarations, and locations follow the IR order: the last declared input
 * is placed first. */
std::string many_inputs(unsigned n, const char *qualifier, const char *sink, const char *prefix = "a") {
  // The sum starts from a constant, so the source is valid even for n = 0, and it reads every
  // input, so none can be dropped as unused. For n = 2 with "attribute" and "gl_Position" the
  // result declares a0 and a1, and main holds gl_Position = vec4(0.0) + a0 + a1.
  std::string decl, sum = "vec4(0.0)";
  for (unsigned i = 0; i < n; i++) {
    decl += std::string(qualifier) + " vec4 " + prefix + std::to_string(i) + ";\n";
    sum += std::string(" + ") + prefix + std::to_string(i);
  }
  return decl + "void main() { " + sink + " = " + sum + "; }\n";
}

// Writes every varying it declares. The names v0, v1 and so on match those of many_inputs when
// that is called with the prefix "v", so the two sources form a pair in which each output has a
// reader and each input has a writer.
std::string many_varyings_vs(unsigned n) {
  std::string decl, body;
  for (unsigned i = 0; i < n; i++) {
    decl += "varying vec4 v" + std::to_string(i) + ";\n";
    body += " v" + std::to_string(i) + " = gl_Vertex;";
  }
  return decl + "void main() { gl_Position = gl_Vertex;" + body + " }\n";
}

// The limits in the rows follow from small sums. Of 17 attributes a0 is placed last, so the
// message names a0; reading gl_Vertex uses up one of the 16 slots and makes 16 attributes fail
// likewise. A mat4 at location 14 would need 14 to 17, past the last slot, 15. An array of
// 600000000 mat4 takes 2400000000 registers, more than 2^31 = 2147483648. In the 24-level chain
// each function calls the one below twice, so full inlining would give 2^24 = 16777216 copies of
// g0 against a limit of 2097152.
const link_case link_cases[] = {
    {"a plain pair", {plain_vs}, {plain_fs}, true, ""},
    {"1.10 with 1.20",
     {"#version 110\nvoid main() { gl_Position = gl_Vertex; }\n"},
     {"#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n"},
     true,
     ""},
    {"1.20 with 1.30",
     {"#version 120\nvoid main() { gl_Position = gl_Vertex; }\n"},
     {"#version 130\nvoid main() { gl_FragColor = vec4(1.0); }\n"},
     false,
     "error: all shaders must use same shading language version\n"},
    {"a vertex shader without main",
     {"float f() { return 1.0; }\n"},
     {plain_fs},
     false,
     "error: vertex shader lacks `main'\n"},
    {"a fragment shader without main",
     {plain_vs},
     {"float f() { return 1.0; }\n"},
     false,
     "error: fragment shader lacks `main'\n"},
    {"gl_Position only read",
     {"varying vec4 v;\nvoid main() { v = gl_Position; }\n"},
     {plain_fs},
     false,
     "error: vertex shader does not write to `gl_Position'\n"},
    {"gl_Position written in a called function",
     {"void put() { gl_Position = gl_Vertex; }\nvoid main() { put(); }\n"},
     {plain_fs},
     true,
     ""},
    {"gl_FragColor and gl_FragData",
     {plain_vs},
     {"void main() { gl_FragColor = vec4(1.0); gl_FragData[0] = vec4(0.0); }\n"},
     false,
     "error: fragment shader writes to both `gl_FragColor' and `gl_FragData'\n"},
    {"varying types differ",
     {"varying vec3 v;\nvoid main() { gl_Position = gl_Vertex; v = vec3(1.0); }\n"},
     {"varying vec4 v;\nvoid main() { gl_FragColor = v; }\n"},
     false,
     "error: vertex shader output `v' declared as type `vec3', but fragment shader input declared as type `vec4'\n"},
    {"centroid differs",
     {"#version 120\ncentroid varying vec4 v;\nvoid main() { gl_Position = gl_Vertex; v = gl_Vertex; }\n"},
     {"#version 120\nvarying vec4 v;\nvoid main() { gl_FragColor = v; }\n"},
     false,
     "error: vertex shader output `v' has centroid qualifier, but fragment shader input lacks centroid qualifier\n"},
    {"invariant differs",
     {"#version 120\ninvariant varying vec4 v;\nvoid main() { gl_Position = gl_Vertex; v = gl_Vertex; }\n"},
     {"#version 120\nvarying vec4 v;\nvoid main() { gl_FragColor = v; }\n"},
     false,
     "error: vertex shader output `v' has invariant qualifier, but fragment shader input lacks invariant qualifier\n"},
    {"interpolation differs",
     {"#version 130\nflat out vec4 v;\nvoid main() { gl_Position = gl_Vertex; v = gl_Vertex; }\n"},
     {"#version 130\nin vec4 v;\nvoid main() { gl_FragColor = v; }\n"},
     false,
     "error: vertex shader output `v' specifies flat interpolation qualifier, but fragment shader input specifies "
     "smooth interpolation qualifier\n"},
    {"uniform types differ across stages",
     {"uniform vec4 u;\nvoid main() { gl_Position = u; }\n"},
     {"uniform vec3 u;\nvoid main() { gl_FragColor = vec4(u, 1.0); }\n"},
     false,
     "error: uniform `u' declared as type `vec3' and type `vec4'\n"},
    {"global types differ within a stage",
     {"float g;\nvoid main() { g = 1.0; gl_Position = gl_Vertex * g; }\n", "int g;\nvoid f() { g = 1; }\n"},
     {plain_fs},
     false,
     "error: global variable `g' declared as type `int' and type `float'\n"},
    {"uniform initialisers differ",
     {"#version 120\nuniform float k = 1.0;\nvoid main() { gl_Position = gl_Vertex * k; }\n",
      "#version 120\nuniform float k = 2.0;\nfloat f() { return k; }\n"},
     {plain_fs},
     false,
     "error: initializers for uniform `k' have differing values\n"},
    {"equal uniform initialisers",
     {"#version 120\nuniform float k = 1.0;\nvoid main() { gl_Position = gl_Vertex * k; }\n",
      "#version 120\nuniform float k = 1.0;\nfloat f() { return k; }\n"},
     {plain_fs},
     true,
     ""},
    {"main defined twice",
     {plain_vs, "void main() { gl_Position = vec4(0.0); }\n"},
     {plain_fs},
     false,
     "error: function `main' is multiply defined"},
    {"explicit locations differ within a stage",
     {"#version 130\n#extension GL_ARB_explicit_attrib_location : require\n"
      "layout(location = 1) in vec4 a;\nvoid main() { gl_Position = a; }\n",
      "#version 130\n#extension GL_ARB_explicit_attrib_location : require\n"
      "layout(location = 2) in vec4 a;\nvec4 f() { return a; }\n"},
     {"#version 130\nvoid main() { gl_FragColor = vec4(1.0); }\n"},
     false,
     "error: explicit locations for shader input `a' have differing values\n"},
    {"invariant differs within a stage",
     {"#version 120\ninvariant varying vec4 v;\nvoid main() { gl_Position = gl_Vertex; v = gl_Vertex; }\n",
      "#version 120\nvarying vec4 v;\nvoid f() { v = vec4(0.0); }\n"},
     {plain_fs},
     false,
     "error: declarations for shader output `v' have mismatching invariant qualifiers\n"},
    {"centroid differs within a stage",
     {"#version 120\ncentroid varying vec4 v;\nvoid main() { gl_Position = gl_Vertex; v = gl_Vertex; }\n",
      "#version 120\nvarying vec4 v;\nvoid f() { v = vec4(0.0); }\n"},
     {plain_fs},
     false,
     "error: declarations for shader output `v' have mismatching centroid qualifiers\n"},
    {"a function defined twice",
     {"float f() { return 1.0; }\nvoid main() { gl_Position = gl_Vertex * f(); }\n", "float f() { return 2.0; }\n"},
     {plain_fs},
     false,
     "error: function `f' is multiply defined"},
    {"overloads defined in two shaders",
     {"float f(float x) { return x; }\nfloat f(int x);\nvoid main() { gl_Position = gl_Vertex * f(1.0) * f(2); }\n",
      "float f(int x) { return 2.0; }\n"},
     {plain_fs},
     true,
     ""},
    {"an unresolved function",
     {"float f();\nvoid main() { gl_Position = gl_Vertex * f(); }\n"},
     {plain_fs},
     false,
     "error: unresolved reference to function `f'\n"},
    {"a function defined in a second shader",
     {"float f();\nvoid main() { gl_Position = gl_Vertex * f(); }\n", "float f() { return 2.0; }\n"},
     {plain_fs},
     true,
     ""},
    {"a varying not written, 1.10",
     {plain_vs},
     {"varying vec4 v;\nvoid main() { gl_FragColor = v; }\n"},
     false,
     "error: fragment shader varying v not written by vertex shader\n."},
    {"an input not written, 1.30",
     {"#version 130\nvoid main() { gl_Position = gl_Vertex; }\n"},
     {"#version 130\nin vec4 v;\nvoid main() { gl_FragColor = v; }\n"},
     true,
     ""},
    {"17 vertex inputs",
     {many_inputs(17, "attribute", "gl_Position")},
     {plain_fs},
     false,
     "error: insufficient contiguous attribute locations available for vertex shader input `a0'"},
    {"16 vertex inputs", {many_inputs(16, "attribute", "gl_Position")}, {plain_fs}, true, ""},
    {"16 inputs and gl_Vertex",
     {"attribute vec4 a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15;\n"
      "void main() { gl_Position = gl_Vertex + a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11 + a12 + a13 "
      "+ a14 + a15; }\n"},
     {plain_fs},
     false,
     "error: insufficient contiguous attribute locations available for vertex shader input `a0'"},
    {"16 varyings", {many_varyings_vs(16)}, {many_inputs(16, "varying", "gl_FragColor", "v")}, true, ""},
    {"17 varyings",
     {many_varyings_vs(17)},
     {many_inputs(17, "varying", "gl_FragColor", "v")},
     false,
     "error: varying `v0' does not fit in the 16 varying slots available\n"},
    {"a layout location past the attributes",
     {"#version 130\n#extension GL_ARB_explicit_attrib_location : require\n"
      "layout(location = 16) in vec4 a;\nvoid main() { gl_Position = a; }\n"},
     {"#version 130\nvoid main() { gl_FragColor = vec4(1.0); }\n"},
     false,
     "error: invalid explicit location 16 specified for `a'\n"},
    {"a layout matrix running past the attributes",
     {"#version 130\n#extension GL_ARB_explicit_attrib_location : require\n"
      "layout(location = 14) in mat4 m;\nvoid main() { gl_Position = m[0]; }\n"},
     {"#version 130\nvoid main() { gl_FragColor = vec4(1.0); }\n"},
     false,
     "error: invalid explicit location 14 specified for `m'\n"},
    {"a vertex shader alone", {plain_vs}, {}, true, ""},
    {"a function calling itself",
     {plain_vs},
     {"float f(float x) { return x > 0.0 ? f(x - 1.0) : 0.0; }\n"
      "void main() { gl_FragColor = vec4(f(2.0)); }\n"},
     false,
     "error: function `f' calls itself (recursion is not allowed)\n"},
    {"functions of two shaders calling each other",
     {"float g(float x);\nfloat h(float x) { return g(x); }\nvoid main() { gl_Position = vec4(h(1.0)); }\n",
      "float h(float x);\nfloat g(float x) { return x < 1.0 ? x : h(x * 0.5); }\n"},
     {plain_fs},
     false,
     "error: function `g' calls itself (recursion is not allowed)\n"},
    {"a function reached by two paths",
     {plain_vs},
     {"float leaf(float x) { return x * 2.0; }\n"
      "float a(float x) { return leaf(x); }\nfloat b(float x) { return leaf(x) + a(x); }\n"
      "void main() { gl_FragColor = vec4(a(1.0) + b(2.0)); }\n"},
     true,
     ""},
    {"uniforms past 2^31 registers",
     {"uniform mat4 big[600000000];\nvoid main() { gl_Position = big[599999999][0]; }\n"},
     {plain_fs},
     false,
     "error: the uniforms of the vertex shader need more storage than there is\n"},
    {"calls that inlined would double at each of 24 levels",
     {plain_vs},
     {"float g0(float v) { return v * 0.5; }\n"
      "float g1(float v) { return g0(v) + g0(v + 1.0); }\nfloat g2(float v) { return g1(v) + g1(v + 1.0); }\n"
      "float g3(float v) { return g2(v) + g2(v + 1.0); }\nfloat g4(float v) { return g3(v) + g3(v + 1.0); }\n"
      "float g5(float v) { return g4(v) + g4(v + 1.0); }\nfloat g6(float v) { return g5(v) + g5(v + 1.0); }\n"
      "float g7(float v) { return g6(v) + g6(v + 1.0); }\nfloat g8(float v) { return g7(v) + g7(v + 1.0); }\n"
      "float g9(float v) { return g8(v) + g8(v + 1.0); }\nfloat g10(float v) { return g9(v) + g9(v + 1.0); }\n"
      "float g11(float v) { return g10(v) + g10(v + 1.0); }\nfloat g12(float v) { return g11(v) + g11(v + 1.0); }\n"
      "float g13(float v) { return g12(v) + g12(v + 1.0); }\nfloat g14(float v) { return g13(v) + g13(v + 1.0); }\n"
      "float g15(float v) { return g14(v) + g14(v + 1.0); }\nfloat g16(float v) { return g15(v) + g15(v + 1.0); }\n"
      "float g17(float v) { return g16(v) + g16(v + 1.0); }\nfloat g18(float v) { return g17(v) + g17(v + 1.0); }\n"
      "float g19(float v) { return g18(v) + g18(v + 1.0); }\nfloat g20(float v) { return g19(v) + g19(v + 1.0); }\n"
      "float g21(float v) { return g20(v) + g20(v + 1.0); }\nfloat g22(float v) { return g21(v) + g21(v + 1.0); }\n"
      "float g23(float v) { return g22(v) + g22(v + 1.0); }\nfloat g24(float v) { return g23(v) + g23(v + 1.0); }\n"
      "void main() { gl_FragColor = vec4(g24(0.25)); }\n"},
     false,
     "error: the program is too large once its function calls are inlined (over 2097152 instructions)\n"},
    /* Declarations of one name in the shaders of one stage. */
    {"global initialisers that differ",
     {plain_vs},
     {"float x = 1.0; float f();\nvoid main() { gl_FragColor = vec4(x, f(), 0.0, 1.0); }\n",
      "float x = 2.0; float f() { return x; }\n"},
     false,
     "error: initializers for global variable `x' have differing values\n"},
    {"global initialisers that agree",
     {plain_vs},
     {"float x = 1.0; float f();\nvoid main() { gl_FragColor = vec4(x, f(), 0.0, 1.0); }\n",
      "float x = 1.0; float f() { return x; }\n"},
     true,
     ""},
    {"a global initialised in one shader only",
     {plain_vs},
     {"float x; float f();\nvoid main() { gl_FragColor = vec4(x, f(), 0.0, 1.0); }\n",
      "float x = 2.0; float f() { return x; }\n"},
     true,
     ""},
    {"an unsized array indexed past the size another shader declares",
     {plain_vs},
     {"#version 120\nfloat a[]; float f();\nvoid main() { a[5] = 1.0; gl_FragColor = vec4(a[5], f(), 0.0, 1.0); }\n",
      "#version 120\nfloat a[3]; float f() { return a[0]; }\n"},
     false,
     "error: global variable `a' declared as type `float[3]' and accessed at index 5\n"},
    {"an unsized array within the size another shader declares",
     {plain_vs},
     {"#version 120\nfloat a[]; float f();\nvoid main() { a[2] = 1.0; gl_FragColor = vec4(a[2], f(), 0.0, 1.0); }\n",
      "#version 120\nfloat a[3]; float f() { return a[0]; }\n"},
     true,
     ""},
    {"unsized arrays indexed differently",
     {plain_vs},
     {"#version 120\nfloat a[]; float f();\nvoid main() { a[5] = 1.0; gl_FragColor = vec4(a[5], f(), 0.0, 1.0); }\n",
      "#version 120\nfloat a[]; float f() { return a[1]; }\n"},
     true,
     ""},
    {"a uniform and a global of one name",
     {plain_vs},
     {"uniform float x; float f();\nvoid main() { gl_FragColor = vec4(x, f(), 0.0, 1.0); }\n",
      "float x; float f() { return x; }\n"},
     false,
     "error: declarations for global variable `x' have mismatching storage qualifiers\n"},
    {"a constant and a global of one name",
     {plain_vs},
     {"float f(); const float c = 1.0;\nvoid main() { gl_FragColor = vec4(c, f(), 0.0, 1.0); }\n",
      "float c = 1.0; float f() { return c; }\n"},
     false,
     "error: declarations for global variable `c' have mismatching storage qualifiers\n"},
    {"a varying and a global of one name",
     {"varying float v; void main() { gl_Position = gl_Vertex; v = 1.0; }\n"},
     {"varying float v; float f();\nvoid main() { gl_FragColor = vec4(v, f(), 0.0, 1.0); }\n",
      "float v; float f() { return v; }\n"},
     false,
     "error: declarations for global variable `v' have mismatching storage qualifiers\n"},
    {"a prototype whose return type the definition does not have",
     {plain_vs},
     {"float f(float v);\nvoid main() { gl_FragColor = vec4(f(1.0)); }\n", "int f(float v) { return 1; }\n"},
     false,
     "error: function `f' return type doesn't match prototype\n"},
    {"a prototype whose parameter qualifiers the definition does not have",
     {plain_vs},
     {"void f(out float v);\nvoid main() { float x = 0.5; f(x); gl_FragColor = vec4(x); }\n",
      "void f(in float v) { v = 1.0; }\n"},
     false,
     "error: function `f' parameter `v' qualifiers don't match prototype\n"},
    {"one structure defined alike in two shaders",
     {plain_vs},
     {"struct S { float a; vec2 b; }; uniform S s; float f();\nvoid main() { gl_FragColor = vec4(s.a, f(), 0.0, 1.0); "
      "}\n",
      "struct S { float a; vec2 b; }; uniform S s; float f() { return s.b.y; }\n"},
     true,
     ""},
    {"structures of one name defined differently",
     {plain_vs},
     {"struct S { float a; vec2 b; }; uniform S s; float f();\nvoid main() { gl_FragColor = vec4(s.a, f(), 0.0, 1.0); "
      "}\n",
      "struct S { float a; vec3 b; }; uniform S s; float f() { return s.b.y; }\n"},
     false,
     "error: uniform `s' declared as type `S' and type `S'\n"},
    {"globals of a stage initialised by different expressions",
     {"uniform float u; float g = u * 2.0; float f();\nvoid main() { gl_Position = gl_Vertex * g * f(); }\n",
      "uniform float u; float g = u * 3.0; float f() { return g; }\n"},
     {plain_fs},
     false,
     "error: initializers for global variable `g' have differing values\n"},
    {"globals of a stage initialised by one expression",
     {"uniform float u; float g = u * 2.0; float f();\nvoid main() { gl_Position = gl_Vertex * g * f(); }\n",
      "uniform float u; float g = u * 2.0; float f() { return g; }\n"},
     {plain_fs},
     true,
     ""},
    {"a global initialised by a constant in one shader, an expression in the other",
     {"uniform float u; float g = 2.0; float f();\nvoid main() { gl_Position = gl_Vertex * g * f(); }\n",
      "uniform float u; float g = u * 2.0; float f() { return g; }\n"},
     {plain_fs},
     false,
     "error: initializers for global variable `g' have differing values\n"},
    {"invariant gl_Position in the vertex shader without main",
     {"void f();\nvoid main() { gl_Position = gl_Vertex; f(); }\n",
      "#version 120\ninvariant gl_Position;\nvoid f() { }\n"},
     {plain_fs},
     true,
     ""},
    {"an anonymous structure uniform declared alike in both stages",
     {"uniform struct { float a; vec2 b; } s;\nvoid main() { gl_Position = gl_Vertex * s.a; }\n"},
     {"uniform struct { float a; vec2 b; } s;\nvoid main() { gl_FragColor = vec4(s.b, 0.0, 1.0); }\n"},
     true,
     ""},
    {"an anonymous structure uniform declared alike in two shaders of a stage",
     {plain_vs},
     {"uniform struct { float a; vec2 b; } s; float f();\nvoid main() { gl_FragColor = vec4(s.a, f(), 0.0, 1.0); }\n",
      "uniform struct { float a; vec2 b; } s; float f() { return s.b.y; }\n"},
     true,
     ""},
    {"a uniform array of a million structures",
     {"struct S { float f; };\nuniform S s[1000000];\nvoid main() { gl_Position = vec4(s[999999].f); }\n"},
     {plain_fs},
     false,
     "error: the uniforms of the vertex shader need more storage than there is\n"},
};

// Joins the context and helpers of LinkTest with a row of link_cases as the test's parameter, so
// each row runs with a context of its own.
class LinkCases : public LinkTest, public ::testing::WithParamInterface<link_case> {
 protected:
  // Turns the shaders' IR into one string by capturing stderr, where print_ir_list writes. Calling
  // it before and after a link with the same shaders in the same order gives two texts that can be
  // compared directly. The capture must be ended before another one starts, so nothing in the loop
  // may capture stderr itself.
  static std::string printed(const std::vector<gl_shader *> &shaders) {
    ::testing::internal::CaptureStderr();
    for (gl_shader *sh : shaders)
      print_ir_list(sh->ir, nullptr);
    return ::testing::internal::GetCapturedStderr();
  }
};

// Compiles the row's sources, attaches them, prints their IR, links, and then checks the status,
// the log, the untouched inputs and the linked IR. Attaching is written out here because an
// initializer_list cannot be built from a vector whose length is known only at run time.
TEST_P(LinkCases, StatusAndLog) {
  const link_case &c = GetParam();
  gl_shader_program *prog = program({});
  // Attaching the empty list still assigned an array from calloc. It holds no references and
  // NumShaders is still 0, so it can be freed, and it has to be before the pointer is replaced
  // below.
  free(prog->Shaders);
  std::vector<gl_shader *> shaders;
  // Vertex shaders are compiled and attached ahead of fragment shaders, each group in table order.
  // The order within a stage can decide which declaration a message mentions first, so changing it
  // may change the expected logs.
  for (const std::string &s : c.vertex)
    shaders.push_back(compile(GL_VERTEX_SHADER, s));
  for (const std::string &s : c.fragment)
    shaders.push_back(compile(GL_FRAGMENT_SHADER, s));
  // The extra entry keeps the allocation from being empty even for a row without sources, and the
  // zero fill gives each reference call an empty slot to start from.
  prog->Shaders = static_cast<gl_shader **>(calloc(shaders.size() + 1, sizeof(gl_shader *)));
  for (gl_shader *sh : shaders) {
    _vorn_reference_shader(ctx, &prog->Shaders[prog->NumShaders++], sh);
    // The vector's pointers stay usable after this release, because the program now holds a
    // reference to each shader; they are needed again for printing once the link is done.
    gl_shader *own = sh;
    _vorn_reference_shader(ctx, &own, nullptr);
  }
  // Taken right before the link, so that any later difference in the text comes from the linker
  // and not from compiling or attaching.
  const std::string before = printed(shaders);
  link_program_shaders(ctx, prog);
  // The log goes into the failure message, because an unexpected status is hard to explain without
  // it.
  EXPECT_EQ(prog->LinkStatus != 0, c.linked) << c.what << "\n" << log_of(prog);
  EXPECT_EQ(log_of(prog), c.log) << c.what;
  /* The link worked on copies: the attached shaders' IR is as it was. */
  EXPECT_EQ(printed(shaders), before) << c.what;
  // Runs for failed links too. A stage may have no linked shader, so null entries are skipped, but
  // a shader that is present must hold valid IR.
  for (gl_shader *sh : prog->_LinkedShaders)
    if (sh != nullptr)
      check_ir_tree(sh->ir);
}

INSTANTIATE_TEST_SUITE_P(Programs, LinkCases, ::testing::ValuesIn(link_cases),
                         [](const ::testing::TestParamInfo<link_case> &info) {
                           // Test names may contain only letters, digits and underscores, so "1.10
                           // with 1.20" becomes "1_10_with_1_20".
                           std::string name;
                           // The cast matters because isalnum is undefined for negative values,
                           // which a plain char outside ASCII can have.
                           for (const char *p = info.param.what; *p; p++)
                             name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// Links one program twice without changing it. If the linker kept the old log, the second
// comparison would see the message two times over; if it kept old linked shaders, the vertex stage
// might not be null after the failure.
TEST_F(LinkTest, RelinkStartsAFreshLogAndLinkedShaders) {
  gl_shader_program *prog =
      program({compile(GL_VERTEX_SHADER, "void main() { }\n"), compile(GL_FRAGMENT_SHADER, plain_fs)});
  link_program_shaders(ctx, prog);
  EXPECT_EQ(log_of(prog), "error: vertex shader does not write to `gl_Position'\n");
  // Nothing was attached or detached in between, so the same error must come back, once.
  link_program_shaders(ctx, prog);
  EXPECT_EQ(log_of(prog), "error: vertex shader does not write to `gl_Position'\n");
  EXPECT_EQ(prog->_LinkedShaders[VORN_STAGE_VERTEX], nullptr);
  EXPECT_FALSE(prog->LinkStatus);
}

/* A built-in output declared invariant in one shader of a stage is
 * invariant in the linked shader. */
TEST_F(LinkTest, InvarianceOfABuiltInOutputHoldsForTheStage) {
  // Only the second vertex shader marks gl_Position invariant, and it neither writes the variable
  // nor contains main. The qualifier therefore has to be carried over from a declaration outside
  // the shader that does the writing.
  gl_shader_program *prog =
      link({compile(GL_VERTEX_SHADER, "void f();\nvoid main() { gl_Position = gl_Vertex; f(); }\n"),
            compile(GL_VERTEX_SHADER, "#version 120\ninvariant gl_Position;\nvoid f() { }\n"),
            compile(GL_FRAGMENT_SHADER, plain_fs)});
  ASSERT_TRUE(prog->LinkStatus) << log_of(prog);
  ir_variable *position = linked_variable(prog, VORN_STAGE_VERTEX, "gl_Position");
  // Asserted, not expected, because the next line dereferences the pointer.
  ASSERT_NE(position, nullptr);
  EXPECT_TRUE(position->invariant);
}

/* Structures without a name match by their members; the type names in the
 * message are the compiler's own and differ from compile to compile. */
TEST_F(LinkTest, AnonymousStructureUniformsMatchByTheirMembers) {
  // Each string takes the place of the second member in the fragment shader's structure, while the
  // vertex shader keeps "vec2 b". In turn the rows give the same member, another type, another
  // name, and one member too many: "vec2 b; float d" adds a third member because the text is
  // spliced in as it stands.
  struct {
    const char *fs_member;
    bool links;
  } cases[] = {{"vec2 b", true}, {"vec3 b", false}, {"vec2 c", false}, {"vec2 b; float d", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fs_member);
    gl_shader_program *prog =
        link_pair("uniform struct { float a; vec2 b; } s;\nvoid main() { gl_Position = gl_Vertex * s.a; }\n",
                  std::string("uniform struct { float a; ") + c.fs_member +
                      "; } s;\nvoid main() { gl_FragColor = vec4(s.a); }\n");
    // Both shaders read only s.a, which is alike in every row, so a mismatch has to be found in
    // the declarations and not in the members that are used.
    EXPECT_EQ(prog->LinkStatus != 0, c.links);
    if (c.links) {
      EXPECT_EQ(log_of(prog), "");
      // A location of zero or more shows that the uniform was really numbered; a missing variable
      // would give -999.
      EXPECT_GE(location(prog, VORN_STAGE_FRAGMENT, "s"), 0);
    } else {
      // With a start position of 0, rfind can match only at the beginning, so this tests for a
      // prefix and ignores the varying rest of the type name.
      EXPECT_EQ(log_of(prog).rfind("error: uniform `s' declared as type `#anon_struct", 0), 0u) << log_of(prog);
    }
  }
}

// A uniform used by two stages has one entry in the table, with a separate register position for
// each stage. Here a is shared, m belongs to the vertex shader and c to the fragment shader, which
// makes three entries for four declarations.
TEST_F(LinkTest, UniformsGetOneSlotAndAPositionPerStage) {
  gl_shader_program *prog =
      link_pair("uniform mat4 m;\nuniform vec4 a;\nvoid main() { gl_Position = m * a; }\n",
                "uniform vec3 c;\nuniform vec4 a;\nvoid main() { gl_FragColor = a + vec4(c, 1.0); }\n");
  ASSERT_TRUE(prog->LinkStatus) << log_of(prog);
  const prog_uniform_table *t = prog->Uniforms;
  ASSERT_NE(t, nullptr);
  // Has to hold before the loop, which indexes three entries without looking at the count again.
  ASSERT_EQ(t->Count, 3u);
  // The rows are in table order. Globals are listed in reverse, so a precedes m in the vertex
  // shader and c in the fragment shader, and a gets position 0 in both. The next position, 1, goes
  // to m in one stage and to c in the other. -1 means that the stage does not have the uniform.
  struct expected {
    const char *name;
    int vertex, fragment;
  } rows[] = {{"a", 0, 0}, {"m", 1, -1}, {"c", -1, 1}};
  for (unsigned i = 0; i < 3; i++) {
    EXPECT_STREQ(t->Uniforms[i].Name, rows[i].name);
    EXPECT_EQ(t->Uniforms[i].VertexPos, rows[i].vertex) << rows[i].name;
    EXPECT_EQ(t->Uniforms[i].FragmentPos, rows[i].fragment) << rows[i].name;
    // No geometry shader is attached, so no uniform may have a position there.
    EXPECT_EQ(t->Uniforms[i].GeometryPos, -1);
    EXPECT_FALSE(t->Uniforms[i].Initialized);
    // Looking a name up must give the index of its entry in the table, which is not the same as
    // its position in a stage: c is entry 2 but sits at fragment position 1.
    EXPECT_EQ(_vorn_find_uniform_slot(t, rows[i].name), int(i));
  }
  // No uniform is called b, and an unknown name gives -1 and not a valid index.
  EXPECT_EQ(_vorn_find_uniform_slot(t, "b"), -1);
  EXPECT_EQ(t->Uniforms[1].Type, glsl_type::mat4_type);
  EXPECT_EQ(location(prog, VORN_STAGE_VERTEX, "m"), 1);
  // The variable's location is its position within the stage. For c that is 1, although its table
  // index is 2.
  EXPECT_EQ(location(prog, VORN_STAGE_FRAGMENT, "c"), 1);
}

// An array of structures is split into one entry for each member of each element, while an array
// of a basic type, such as tex, stays a single entry under its plain name.
TEST_F(LinkTest, StructureArraysFlattenToTheirMemberNames) {
  gl_shader_program *prog = link_pair(
      "struct S { vec4 a; mat3 b; };\nuniform float w;\nuniform sampler2D tex[3];\nuniform S s[2];\n"
      "void main() { gl_Position = s[0].a + s[1].a + vec4(s[0].b[0] + s[1].b[2], w)"
      " + texture2DLod(tex[2], vec2(0.0), 0.0); }\n",
      plain_fs);
  ASSERT_TRUE(prog->LinkStatus) << log_of(prog);
  const prog_uniform_table *t = prog->Uniforms;
  // Positions add up the registers of the entries before. s[0].a takes 0, the three columns of
  // s[0].b take 1 to 3, s[1].a takes 4 and s[1].b takes 5 to 7. The three samplers of tex follow
  // at 8 to 10 and w is at 11. The order s, tex, w is the reverse of the declarations.
  const struct {
    const char *name;
    int position;
  } rows[] = {{"s[0].a", 0}, {"s[0].b", 1}, {"s[1].a", 4}, {"s[1].b", 5}, {"tex", 8}, {"w", 11}};
  ASSERT_EQ(t->Count, std::size(rows));
  for (unsigned i = 0; i < std::size(rows); i++) {
    EXPECT_STREQ(t->Uniforms[i].Name, rows[i].name);
    EXPECT_EQ(t->Uniforms[i].VertexPos, rows[i].position) << rows[i].name;
  }
  // "s[0].a" and the other member names have six characters; the terminating null is not counted.
  EXPECT_EQ(_vorn_max_uniform_name_length(t), 6u);
}

// Size decides before declaration order. In IR order p would come first, but the mat4 needs four
// slots in a row and is placed ahead of it. p and q both need one slot and keep their IR order,
// the reverse of their declaration.
TEST_F(LinkTest, AttributesFillTheLowestFreeRunsLargestFirst) {
  gl_shader_program *prog = link_pair(
      "attribute float q;\nattribute mat4 m;\nattribute vec4 p;\n"
      "void main() { gl_Position = m * p * q; }\n",
      plain_fs);
  ASSERT_TRUE(prog->LinkStatus) << log_of(prog);
  // Generic attribute 0 has location 16, so m fills 16 to 19, which leaves 20 for p and 21 for q.
  EXPECT_EQ(location(prog, VORN_STAGE_VERTEX, "m"), 16);
  EXPECT_EQ(location(prog, VORN_STAGE_VERTEX, "p"), 20);
  EXPECT_EQ(location(prog, VORN_STAGE_VERTEX, "q"), 21);
}

// When a shader reads gl_Vertex, generic slot 0 is kept out of automatic placement. p, declared
// last, is placed first and gets slot 1, location 17, and q follows at 18. Without gl_Vertex they
// would start at 16.
TEST_F(LinkTest, GlVertexSharesGenericAttributeZero) {
  gl_shader_program *prog =
      link_pair("attribute vec4 q;\nattribute vec4 p;\nvoid main() { gl_Position = gl_Vertex + p + q; }\n", plain_fs);
  ASSERT_TRUE(prog->LinkStatus) << log_of(prog);
  EXPECT_EQ(location(prog, VORN_STAGE_VERTEX, "p"), 17);
  EXPECT_EQ(location(prog, VORN_STAGE_VERTEX, "q"), 18);
  // The built-in keeps its own location, 0, which is below the generic range that starts at 16.
  EXPECT_EQ(location(prog, VORN_STAGE_VERTEX, "gl_Vertex"), 0);
}

// Attributes bound by name are placed first and the others fill what is left. A binding that does
// not fit makes the link fail, while one whose name is no input of the shader has no effect.
TEST_F(LinkTest, BindingsComeFirstAndMustFit) {
  // Reading gl_Vertex keeps slot 0 from automatic placement. With no binding that applies, m
  // therefore takes slots 1 to 4, locations 17 to 20, and p gets location 21, which is what the
  // two rows with ignored names expect.
  const char *vs = "attribute vec4 p;\nattribute mat4 m;\nvoid main() { gl_Position = gl_Vertex + m * p; }\n";
  // A row gives the bound name and index, then the expected status, locations and log. m bound at
  // 12 covers 12 to 15, locations 28 to 31, and just fits; at 13 it would need slot 16, which does
  // not exist. Index 2147483647 is the largest int, so adding even one slot to it would overflow;
  // it has to end in the ordinary error, as -1 does. Failing rows give -999 for both locations,
  // which are not looked at.
  struct {
    const char *name;
    int index;
    bool linked;
    int p, m;
    const char *log;
  } cases[] = {
      {"p", 0, true, 16, 17, ""}, /* index 0 may be bound while gl_Vertex is read */
      {"m", 12, true, 17, 28, ""},
      {"m", 13, false, -999, -999,
       "error: insufficient contiguous attribute locations available for vertex shader input `m'"},
      {"m", 14, false, -999, -999,
       "error: insufficient contiguous attribute locations available for vertex shader input `m'"},
      {"p", 16, false, -999, -999,
       "error: insufficient contiguous attribute locations available for vertex shader input `p'"},
      {"p", -1, false, -999, -999,
       "error: insufficient contiguous attribute locations available for vertex shader input `p'"},
      {"p", 2147483647, false, -999, -999,
       "error: insufficient contiguous attribute locations available for vertex shader input `p'"},
      {"nothing", 3, true, 21, 17, ""}, /* names that are no input are ignored */
      {"gl_Position", 3, true, 21, 17, ""},
  };
  for (const auto &c : cases) {
    // Each row needs a new program, because a binding is stored in the program's Attributes and
    // would still be there for the next row.
    gl_shader_program *prog = program({compile(GL_VERTEX_SHADER, vs), compile(GL_FRAGMENT_SHADER, plain_fs)});
    // The binding must be recorded before linking. The same size and type are passed for every
    // name, even for the mat4, so the number of slots has to come from the shader's declaration: p
    // bound at 0 leaves slot 1 free, while m needs four slots.
    _vorn_add_input_attribute_parameter(prog->Attributes, c.name, 4, GL_FLOAT_VEC4, c.index);
    link_program_shaders(ctx, prog);
    EXPECT_EQ(prog->LinkStatus != 0, c.linked) << c.name << " " << c.index;
    EXPECT_EQ(log_of(prog), c.log) << c.name << " " << c.index;
    // Locations are compared only after a successful link, since the rows that fail state none
    // worth checking.
    if (c.linked) {
      EXPECT_EQ(location(prog, VORN_STAGE_VERTEX, "p"), c.p) << c.name << " " << c.index;
      EXPECT_EQ(location(prog, VORN_STAGE_VERTEX, "m"), c.m) << c.name << " " << c.index;
    }
  }
}

// Outputs and inputs of one name get matching slots, and an output that the fragment shader does
// not read gets none. The two stages declare their varyings in opposite orders, so the shared
// numbering cannot simply follow each stage's own order.
TEST_F(LinkTest, VaryingsPairUpAndUnreadOutputsAreDemoted) {
  gl_shader_program *prog = link_pair(
      "varying vec2 c[3];\nvarying float unread;\nvarying mat2 b;\nvarying vec4 a;\n"
      "void main() { gl_Position = gl_Vertex; a = gl_Vertex; b = mat2(1.0); unread = 1.0;"
      " c[0] = c[1] = c[2] = vec2(0.0); gl_TexCoord[1] = gl_Vertex; }\n",
      "varying vec4 a;\nvarying mat2 b;\nvarying vec2 c[3];\n"
      "void main() { gl_FragColor = a + vec4(b[0], c[2]) + gl_TexCoord[1]; }\n");
  ASSERT_TRUE(prog->LinkStatus) << log_of(prog);
  // Outputs count from 16 and inputs from 14, so the two columns differ by 2 in every row. a takes
  // one slot, b two because it has two columns, and c three, one for each element: outputs 16, 17
  // to 18 and 19 to 21. In the vertex shader's IR unread lies between b and c; if it used up a
  // slot, c would be at 20.
  const struct {
    const char *name;
    int out, in;
  } rows[] = {{"a", 16, 14}, {"b", 17, 15}, {"c", 19, 17}};
  for (const auto &r : rows) {
    EXPECT_EQ(location(prog, VORN_STAGE_VERTEX, r.name), r.out) << r.name;
    EXPECT_EQ(location(prog, VORN_STAGE_FRAGMENT, r.name), r.in) << r.name;
  }
  ir_variable *unread = linked_variable(prog, VORN_STAGE_VERTEX, "unread");
  if (unread != nullptr) { /* dead code may have removed it */
    // Without a reader the output becomes an ordinary global, and its location goes back to -1.
    EXPECT_EQ(unread->location, -1);
    EXPECT_EQ(unread->mode, ir_var_auto);
  }
  /* Built-in varyings keep their slots; the arrays are cut to what is used. */
  ir_variable *tex = linked_variable(prog, VORN_STAGE_FRAGMENT, "gl_TexCoord");
  ASSERT_NE(tex, nullptr);
  // The built-in array is still an input after the link; unlike unread it has both a writer and a
  // reader.
  EXPECT_EQ(tex->mode, ir_var_in);
  // Only gl_TexCoord[1] is used, so the array keeps elements 0 and 1 and no more. The vertex
  // shader's copy is cut to the same length.
  EXPECT_EQ(tex->type->length, 2u);
  EXPECT_EQ(linked_variable(prog, VORN_STAGE_VERTEX, "gl_TexCoord")->type->length, 2u);
}

// An input that nothing writes makes a 1.10 program fail to link, as the table above shows, but
// under 1.30 the program links and the input turns into a plain global.
TEST_F(LinkTest, FragmentInputsWithoutWriterBecomeGlobalsIn130) {
  gl_shader_program *prog = link_pair("#version 130\nvoid main() { gl_Position = gl_Vertex; }\n",
                                      "#version 130\nin vec4 v;\nvoid main() { gl_FragColor = v; }\n");
  ASSERT_TRUE(prog->LinkStatus) << log_of(prog);
  // The program takes on the version that its shaders share.
  EXPECT_EQ(prog->Version, 130u);
  ir_variable *v = linked_variable(prog, VORN_STAGE_FRAGMENT, "v");
  // The shader reads v, so the variable must still be there after the link, and the next line
  // depends on it.
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->mode, ir_var_auto);
}

// The vertex shader leaves w unsized and indexes element 3, so it needs four elements, while the
// fragment shader declares two. Both linked copies must end up with the larger size, even though
// the link itself fails.
TEST_F(LinkTest, UniformArraysTakeTheLargestIndexOfAnyStage) {
  gl_shader_program *prog = link_pair("uniform float w[];\nvoid main() { gl_Position = gl_Vertex * w[3]; }\n",
                                      "uniform float w[2];\nvoid main() { gl_FragColor = vec4(w[1]); }\n");
  // The highest index used is 3, which gives a length of 3 + 1 = 4.
  EXPECT_EQ(linked_variable(prog, VORN_STAGE_VERTEX, "w")->type->length, 4u);
  EXPECT_EQ(linked_variable(prog, VORN_STAGE_FRAGMENT, "w")->type->length, 4u);
  /* The declarations disagreed, but numbering went on. */
  EXPECT_FALSE(prog->LinkStatus);
  // The unsized array has already taken its size from the index when the types are compared, so
  // the message says float[4] for it and not an array without a size.
  EXPECT_EQ(log_of(prog), "error: uniform `w' declared as type `float[2]' and type `float[4]'\n");
  ASSERT_NE(prog->Uniforms, nullptr);
  // Both stages' declarations share one entry despite the mismatch.
  EXPECT_EQ(prog->Uniforms->Count, 1u);
}

/* An array keeps the elements the linked code can read, however it reads
 * them: shrinking to the largest constant index main uses is only sound
 * where every other use names its element. */
TEST_F(LinkTest, UniformArraysKeepEveryElementTheStageReads) {
  // Each row gives one or two fragment shaders and the length the array must have afterwards. a is
  // declared with three elements in all of them. The first row uses only a[1], so elements 0 and 1
  // are enough. In the others main itself names just a[0], but element 2 is read through a
  // parameter, a copy or another shader; going by main alone would cut the array to one element.
  struct sizing_case {
    const char *name;
    // A row with a single source leaves the second pointer out, and aggregate initialisation sets
    // it to null.
    const char *fragment[2]; /* the second may be null */
    unsigned length;
  } const cases[] = {
      {"indexed by constants only", {"uniform float a[3]; void main() { gl_FragColor = vec4(a[1]); }\n"}, 2},
      {"passed whole",
       {"uniform float a[3]; float last(float x[3]) { return x[2]; }\n"
        "void main() { gl_FragColor = vec4(last(a), a[0], 0.0, 0.0); }\n"},
       3},
      {"passed whole to a function defined after main",
       {"uniform float a[3]; float last(float x[3]);\n"
        "void main() { gl_FragColor = vec4(last(a), a[0], 0.0, 0.0); }\n"
        "float last(float x[3]) { return x[2]; }\n"},
       3},
      {"read by a function of another shader of the stage",
       {"uniform float a[3]; float last();\nvoid main() { gl_FragColor = vec4(last(), a[0], 0.0, 0.0); }\n",
        "uniform float a[3]; float last() { return a[2]; }\n"},
       3},
      {"copied whole",
       {"#version 120\nuniform float a[3];\n"
        "void main() { float b[3] = a; gl_FragColor = vec4(b[2], a[0], 0.0, 0.0); }\n"},
       3},
  };
  for (const sizing_case &c : cases) {
    SCOPED_TRACE(c.name);
    gl_shader *vs = compile(GL_VERTEX_SHADER, "void main() { gl_Position = gl_Vertex; }\n");
    gl_shader *fs = compile(GL_FRAGMENT_SHADER, c.fragment[0]);
    // The second fragment shader is compiled only if the row has one, since compile() builds a
    // string from its argument and a null pointer must not get that far.
    gl_shader_program *prog =
        c.fragment[1] ? link({vs, fs, compile(GL_FRAGMENT_SHADER, c.fragment[1])}) : link({vs, fs});
    // Reported without stopping here, so the log is shown even if the variable turns out to be
    // missing below.
    EXPECT_TRUE(prog->LinkStatus) << log_of(prog);
    ir_variable *a = linked_variable(prog, VORN_STAGE_FRAGMENT, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->type->length, c.length);
  }
}

// Calls the step that merges the shaders of one stage directly, with no fragment shader and
// without linking the whole program. main calls scale, which is defined in the other shader, and
// scale calls two built-in functions, so both kinds of lookup are covered.
TEST_F(LinkTest, CallsResolveAgainstTheStageAndTheLibrary) {
  gl_shader *shaders[] = {
      compile(GL_VERTEX_SHADER, "float scale(vec4 v);\nvoid main() { gl_Position = gl_Vertex * scale(gl_Vertex); }\n"),
      compile(GL_VERTEX_SHADER, "float scale(vec4 v) { return length(normalize(v)); }\n"),
  };
  // The program takes over the references, and the local array still points at the same shaders,
  // so it can be passed on below.
  gl_shader_program *prog = program({shaders[0], shaders[1]});
  // Holds what the merge allocates. It is a separate context, so releasing it later shows whether
  // the linked shader depends on anything left in it.
  void *mem_ctx = ralloc_new_context(nullptr);
  gl_shader *linked = link_intrastage_shaders(mem_ctx, ctx, prog, shaders, 2);
  ASSERT_NE(linked, nullptr) << log_of(prog);
  /* Every call, also those inside the copied bodies, lands on a defined
    * signature of the linked shader's own functions. */
  struct call_check : ir_hierarchical_visitor {
    // Entered for each call in the tree, including calls within other functions' bodies. Comparing
    // the callee's function with the one in the linked shader's symbol table catches a call that
    // still points into one of the attached shaders.
    ir_visitor_status visit_enter(ir_call *ir) override {
      const char *name = ir->callee->function->name;
      EXPECT_TRUE(ir->callee->defined) << name;
      EXPECT_EQ(ir->callee->function, linked->symbols->find_function(name)) << name;
      called.push_back(name);
      return visit_continue;
    }
    gl_shader *linked = nullptr;
    std::vector<std::string> called;
  } check;
  // Has to be set before the walk, because the visitor dereferences it at each call.
  check.linked = linked;
  check.run(linked->ir);
  // Sorted because the test is about which functions are called and not about the order in which
  // the walk meets them.
  std::sort(check.called.begin(), check.called.end());
  // Each name appears once: main calls scale, and scale calls normalize and length. A call missing
  // from the list would mean that a body was not copied or not visited.
  EXPECT_EQ(check.called, (std::vector<std::string>{"length", "normalize", "scale"}));
  // The instructions must be moved to the linked shader's own list before mem_ctx is released.
  // Checking the tree after the release shows that nothing in it still points into the freed
  // context.
  move_ir_to_context(linked->ir, linked->ir);
  ralloc_release(mem_ctx);
  check_ir_tree(linked->ir);
  // This shader was not stored in the program, so TearDown does not reach it and the test deletes
  // it itself.
  ctx->Driver.DeleteShader(ctx, linked);
}

// Initialisers from several shaders are moved into the one main, in the order of the shaders. The
// order matters to the program's meaning: main calls g3, which returns g2, so g2 must have its
// value before main's own statements run.
TEST_F(LinkTest, GlobalInitialisersRunAtTheStartOfMainInShaderOrder) {
  gl_shader *shaders[] = {
      compile(GL_VERTEX_SHADER,
              "#version 120\nfloat g3();\nfloat g1 = 1.0;\n"
              "void main() { gl_Position = gl_Vertex * g1 * g3(); }\n"),
      compile(GL_VERTEX_SHADER, "#version 120\nfloat g2 = 2.0;\nfloat g3() { return g2; }\n"),
  };
  gl_shader_program *prog = program({shaders[0], shaders[1]});
  void *mem_ctx = ralloc_new_context(nullptr);
  gl_shader *linked = link_intrastage_shaders(mem_ctx, ctx, prog, shaders, 2);
  ASSERT_NE(linked, nullptr) << log_of(prog);
  // Collects the targets of the assignments that stand directly in main's body. Those nested in
  // branches or in other functions are not included.
  std::vector<std::string> assigned;
  for (ir_instruction *ir : find_main_signature(linked)->body.items<ir_instruction>())
    if (ir_assignment *a = ir->as_assignment())
      assigned.push_back(a->lhs->referenced_variable()->name);
  /* Then main's own statements (the call's result first). */
  ASSERT_GE(assigned.size(), 2u);
  // g1 comes from the first shader and g2 from the second, so this follows the order of the array
  // passed to the merge.
  EXPECT_EQ(assigned[0], "g1");
  EXPECT_EQ(assigned[1], "g2");
  // Only the last entry is compared, since main may first assign the result of the call to a
  // temporary.
  EXPECT_EQ(assigned.back(), "gl_Position");
  /* g2 is the linked shader's own global, and g3 came with its body. */
  EXPECT_EQ(linked->symbols->find_variable("g2")->mode, ir_var_auto);
  // The names are the same but the variables must not be: linking works on a copy, and sharing the
  // variable would let a change to the linked shader reach the attached one.
  EXPECT_NE(linked->symbols->find_variable("g2"), shaders[1]->symbols->find_variable("g2"));
  ir_function *g3 = linked->symbols->find_function("g3");
  ASSERT_NE(g3, nullptr);
  // The first shader has only a prototype of g3. A defined signature here means that the body from
  // the second shader was brought along.
  EXPECT_TRUE(g3->signatures.get_head() != nullptr &&
              static_cast<ir_function_signature *>(g3->signatures.get_head())->defined);
  /* The attached shader keeps its initialiser. */
  bool kept = false;
  // An initialiser is an assignment at the top level of the IR, and this loop looks at that level
  // alone. The second shader has just one global with an initialiser, so finding an assignment
  // means that g2 = 2.0 was copied and not moved.
  for (ir_instruction *ir : shaders[1]->ir->items<ir_instruction>())
    kept = kept || ir->as_assignment() != nullptr;
  EXPECT_TRUE(kept);
  // The order is again to move the instructions, release the context and then check the tree, so
  // that a pointer into the freed memory would be met by the check.
  move_ir_to_context(linked->ir, linked->ir);
  ralloc_release(mem_ctx);
  check_ir_tree(linked->ir);
  ctx->Driver.DeleteShader(ctx, linked);
}

// With #version 100 a single stage is not enough, whichever one it is, whereas the table has a
// desktop vertex shader that links alone. Each message names the stage that is absent, not the one
// that is attached.
TEST_F(LinkTest, EsProgramsNeedBothStages) {
  gl_shader_program *prog =
      link({compile(GL_VERTEX_SHADER, "#version 100\nvoid main() { gl_Position = vec4(0.0); }\n")});
  EXPECT_FALSE(prog->LinkStatus);
  EXPECT_EQ(log_of(prog), "error: program lacks a fragment shader\n");
  // Reusing the variable loses nothing, because link() recorded the first program for TearDown.
  prog = link({compile(GL_FRAGMENT_SHADER, "#version 100\nvoid main() { gl_FragColor = vec4(0.0); }\n")});
  EXPECT_FALSE(prog->LinkStatus);
  EXPECT_EQ(log_of(prog), "error: program lacks a vertex shader\n");
}

// Tests two slot helpers on plain numbers and types. It needs no context, so it does not use the
// LinkTest fixture.
TEST(LinkSlots, FirstFreeRunAndSlotCounts) {
  // A set bit in used marks a taken slot, and the result is the lowest start of n clear bits in a
  // row, or -1 if there is none. With 0x5, slots 0 and 2 are taken; slot 1 is free but stands
  // alone, so a run of 2 starts at 3. With 0xFFFF0000 the upper half is taken, so 16 slots fit at
  // 0 and 17 do not. Asking for 0 or for 33 slots gives -1 even when all 32 are free.
  const struct {
    unsigned used, n;
    int run;
  } runs[] = {
      {0u, 1, 0},  {1u, 1, 1},   {0x0Fu, 4, 4}, {0xFFFF0000u, 16, 0}, {0xFFFF0000u, 17, -1}, {0u, 0, -1},
      {0u, 32, 0}, {0u, 33, -1}, {0x5u, 2, 3},  {0xFFFFFFFEu, 1, 0},  {0xFFFFFFFFu, 1, -1},
  };
  for (const auto &r : runs)
    EXPECT_EQ(first_free_slot_run(r.used, r.n), r.run) << std::hex << r.used << " " << r.n;

  EXPECT_EQ(attribute_slot_count(glsl_type::vec4_type), 1u);
  // A matrix takes one slot for each column, so mat3 needs 3 and mat2x4, with two columns of four
  // rows, needs 2.
  EXPECT_EQ(attribute_slot_count(glsl_type::mat3_type), 3u);
  EXPECT_EQ(attribute_slot_count(glsl_type::mat2x4_type), 2u);
  // Three elements of four columns each give 3 * 4 = 12.
  EXPECT_EQ(attribute_slot_count(glsl_type::array_of(glsl_type::mat4_type, 3)), 12u);
  // The count stops at 33 and does not grow with the array. That is one more than the 32 bits of
  // the mask, so first_free_slot_run answers -1 for it, and a huge array cannot wrap round to a
  // small count that would seem to fit.
  EXPECT_EQ(attribute_slot_count(glsl_type::array_of(glsl_type::float_type, 4000000000u)), 33u);
}

}  // namespace
