/*
 * Tests the library of built-in GLSL functions, which is held as one text profile per slot and
 * read into a cached shader on demand. The tests check which profiles a compile selects, how the
 * cache shares and releases them, and what a damaged text reports. Others examine the IR inside a
 * profile: overload resolution, the operands of texture lookups, and the arithmetic bodies. For
 * the bodies, parameters are filled with constants, a small interpreter runs the instructions, and
 * the result is compared with a table of reference functions written in double precision.
 */
#include "glsl/builtin_functions.h"
#include "glsl/glsl_symbol_table.h"
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_validate.h"
#include "main/shaderobj.h"
#include "parse_state_fixture.h"
#include "util/hash_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Fixture that brackets each case with a release of the profile cache, so a shader found in a slot
// was put there by the case itself. The base fixture comes up first and goes down last, so the
// library is released while the base is still set up.
class BuiltinLibrary : public ParseStateTest {
 protected:
  /* Other suites' compiles leave profiles cached; each case starts empty. */
  void SetUp() override {
    ParseStateTest::SetUp();
    _vorn_glsl_free_builtin_library();
  }
  void TearDown() override {
    _vorn_glsl_free_builtin_library();
    ParseStateTest::TearDown();
  }

  // Copies the state's live range of profile pointers into a vector, so that two compiles can be
  // compared by identity and order. It takes no reference on the shaders.
  std::vector<gl_shader *> linked(_vorn_glsl_parse_state *st) {
    return {st->linked_builtins, st->linked_builtins + st->linked_builtin_count};
  }

  // Looks the slots up in the cache without loading anything; a slot that has not been read yields
  // a null entry.
  std::vector<gl_shader *> slots(std::initializer_list<unsigned> list) {
    std::vector<gl_shader *> result;
    for (unsigned s : list)
      result.push_back(_vorn_glsl_builtin_profile_shader(s));
    return result;
  }

  // Reads one slot's texts directly, bypassing the choice by stage and version, so a fragment
  // profile and a vertex profile can be examined in the same case. The result comes from the cache
  // and is null if the text could not be read.
  gl_shader *profile(unsigned slot) {
    const builtin_profile_text &p = _vorn_builtin_profile_texts[slot];
    _vorn_glsl_parse_state *st = make_state();
    load_builtin_profile(st, slot, p.prototypes, p.bodies, p.function_count);
    return _vorn_glsl_builtin_profile_shader(slot);
  }
};

// What one slot must contain. The row's position in the table is the slot number, and `version` is
// 0 for rows whose condition is an extension rather than a language version.
struct profile_row {
  glsl_parse_target stage;
  builtin_profile_condition condition;
  unsigned version;
  unsigned functions;
  unsigned signatures;
};

// The order matters, because the tests name profiles by index: even slots are fragment and odd
// ones vertex, so slot 3 is vertex 1.10 and slot 9 is the vertex rectangle profile. A change to a
// profile's functions or overloads must be matched by the last two numbers of its row.
const profile_row expected_profiles[BUILTIN_PROFILE_COUNT] = {
    {FRAGMENT_TARGET, BUILTIN_PROFILE_VERSION, 100, 48, 224},
    {VERTEX_TARGET, BUILTIN_PROFILE_VERSION, 100, 51, 224},
    {FRAGMENT_TARGET, BUILTIN_PROFILE_VERSION, 110, 63, 270},
    {VERTEX_TARGET, BUILTIN_PROFILE_VERSION, 110, 72, 259},
    {FRAGMENT_TARGET, BUILTIN_PROFILE_VERSION, 120, 65, 294},
    {VERTEX_TARGET, BUILTIN_PROFILE_VERSION, 120, 74, 283},
    {FRAGMENT_TARGET, BUILTIN_PROFILE_VERSION, 130, 93, 587},
    {VERTEX_TARGET, BUILTIN_PROFILE_VERSION, 130, 91, 576},
    {FRAGMENT_TARGET, BUILTIN_PROFILE_TEXTURE_RECTANGLE, 0, 4, 5},
    {VERTEX_TARGET, BUILTIN_PROFILE_TEXTURE_RECTANGLE, 0, 4, 5},
    {FRAGMENT_TARGET, BUILTIN_PROFILE_TEXTURE_ARRAY, 0, 4, 7},
    {VERTEX_TARGET, BUILTIN_PROFILE_TEXTURE_ARRAY, 0, 7, 7},
};

// Checks the counts twice: first those recorded beside the text, then those obtained by walking
// the IR that was read. A wrong recorded count and a function lost in reading therefore show up
// separately.
TEST_F(BuiltinLibrary, EveryProfileReadsWithItsCounts) {
  for (unsigned slot = 0; slot < BUILTIN_PROFILE_COUNT; slot++) {
    SCOPED_TRACE(slot);
    const builtin_profile_text &p = _vorn_builtin_profile_texts[slot];
    const profile_row &want = expected_profiles[slot];
    EXPECT_EQ(p.stage, want.stage);
    EXPECT_EQ(p.condition, want.condition);
    EXPECT_EQ(p.version, want.version);
    EXPECT_EQ(p.function_count, want.functions);
    EXPECT_EQ(p.signature_count, want.signatures);

    gl_shader *shader = profile(slot);
    ASSERT_NE(shader, nullptr);
    // Holds for every slot, including those whose stage is FRAGMENT_TARGET; the stage is taken
    // from the text table and not from the shader's type.
    EXPECT_EQ(shader->Type, GLenum(GL_VERTEX_SHADER));
    unsigned functions = 0, signatures = 0;
    // Starts empty, which sorts before any function name, so the first comparison holds. The
    // strict less-than also rejects two functions of the same name in one profile.
    std::string previous;
    for (ir_instruction *ir : shader->ir->items<ir_instruction>()) {
      ir_function *f = ir->as_function();
      // Variable declarations share the list with the functions and are not counted.
      if (f == nullptr)
        continue;
      functions++;
      EXPECT_LT(previous, std::string(f->name)) << "ASCII order";
      previous = f->name;
      // The symbol table must lead to the very node in the instruction list, not to a second
      // function of the same name.
      EXPECT_EQ(shader->symbols->find_function(f->name), f);
      for (ir_function_signature *sig : f->signatures.items<ir_function_signature>()) {
        signatures++;
        EXPECT_TRUE(sig->builtin);
        EXPECT_TRUE(sig->defined) << f->name;
        EXPECT_EQ(sig->function, f);
        EXPECT_EQ(ralloc_parent(sig), shader) << "all IR lives under the shader";
      }
    }
    EXPECT_EQ(functions, want.functions);
    EXPECT_EQ(signatures, want.signatures);
    check_ir_tree(shader->ir);
  }
}

TEST_F(BuiltinLibrary, FtransformDeclaresTheVariablesItReads) {
  // Slot 3 is the vertex 1.10 profile. The body of ftransform refers to these variables, so the
  // profile itself has to declare them.
  gl_shader *shader = profile(3);
  ASSERT_NE(shader, nullptr);
  ir_variable *mvp = shader->symbols->find_variable("gl_ModelViewProjectionMatrix");
  ir_variable *vertex = shader->symbols->find_variable("gl_Vertex");
  ASSERT_NE(mvp, nullptr);
  ASSERT_NE(vertex, nullptr);
  EXPECT_EQ(mvp->mode, unsigned(ir_var_uniform));
  EXPECT_EQ(mvp->type, glsl_type::mat4_type);
  EXPECT_EQ(vertex->mode, unsigned(ir_var_in));
  /* Declarations precede the functions. */
  EXPECT_NE(static_cast<ir_instruction *>(shader->ir->get_head())->as_variable(), nullptr);
}

// One compile setup and the slots it must link, in the order in which they must appear in the
// state.
struct selection_case {
  const char *what;
  uint32_t api;
  GLenum shader_type;
  unsigned version;
  int rectangle; /* -1: as the context sets it */
  bool array;
  std::vector<unsigned> slots;
};

TEST_F(BuiltinLibrary, CompilesGetTheProfilesOfTheirStageVersionAndExtensions) {
  const selection_case cases[] = {
      {"vertex 1.10", API_OPENGL, GL_VERTEX_SHADER, 110, -1, false, {3, 9}},
      {"rectangle disabled", API_OPENGL, GL_VERTEX_SHADER, 110, 0, false, {3}},
      {"fragment 1.20, both extensions", API_OPENGL, GL_FRAGMENT_SHADER, 120, 1, true, {4, 8, 10}},
      {"fragment 1.30", API_OPENGL, GL_FRAGMENT_SHADER, 130, 0, false, {6}},
      {"vertex 1.30 with arrays", API_OPENGL, GL_VERTEX_SHADER, 130, 1, true, {7, 9, 11}},
      {"geometry", API_OPENGL, GL_GEOMETRY_SHADER, 120, -1, false, {}},
      {"ES fragment", API_OPENGLES2, GL_FRAGMENT_SHADER, 100, -1, false, {0}},
      {"ES vertex", API_OPENGLES2, GL_VERTEX_SHADER, 100, -1, false, {1}},
  };
  for (const selection_case &c : cases) {
    SCOPED_TRACE(c.what);
    // The context has to be set before the state is made, since a `rectangle` of -1 relies on the
    // default that the state takes from it. The first case shows that default to be on: slot 9 is
    // expected although nothing enabled it.
    set_context(c.api, 130, {});
    _vorn_glsl_parse_state *st = make_state(c.shader_type);
    // Sets the version directly on the state, so no shader source has to be parsed.
    st->glsl_version = c.version;
    if (c.rectangle >= 0)
      st->texture_rectangle_on = c.rectangle != 0;
    st->texture_array_on = c.array;
    st->linked_builtin_count = 5; /* reset by the selection */
    _vorn_glsl_select_builtin_profiles(nullptr, st);
    std::vector<gl_shader *> want;
    // The expected pointers are fetched after the selection, which is what loads them. The null
    // check is needed because an unloaded slot on both sides would otherwise compare equal and
    // hide a failed read. The geometry case has no slots and so expects an empty list.
    for (unsigned s : c.slots) {
      want.push_back(_vorn_glsl_builtin_profile_shader(s));
      EXPECT_NE(want.back(), nullptr);
    }
    EXPECT_EQ(linked(st), want);
  }
}

// Two compiles with the same settings must be given the same shader objects, not equal copies.
// After a release the slots are empty, and the next selection fills them again.
TEST_F(BuiltinLibrary, CompilesShareProfilesUntilTheLibraryIsReleased) {
  _vorn_glsl_parse_state *a = make_state(GL_VERTEX_SHADER);
  _vorn_glsl_parse_state *b = make_state(GL_VERTEX_SHADER);
  _vorn_glsl_select_builtin_profiles(nullptr, a);
  _vorn_glsl_select_builtin_profiles(nullptr, b);
  // Rules out a comparison of two empty lists. The two entries are the 1.10 vertex profile and its
  // rectangle companion, slots 3 and 9, as the last selection below confirms.
  ASSERT_EQ(a->linked_builtin_count, 2u);
  EXPECT_EQ(linked(a), linked(b));

  _vorn_glsl_release_compiler_caches();
  EXPECT_EQ(_vorn_glsl_builtin_profile_shader(3), nullptr);
  _vorn_glsl_parse_state *c = make_state(GL_VERTEX_SHADER);
  _vorn_glsl_select_builtin_profiles(nullptr, c);
  EXPECT_NE(_vorn_glsl_builtin_profile_shader(3), nullptr);
  EXPECT_EQ(linked(c), slots({3, 9}));

  // Destroying the compiler must empty the cache too, not just the explicit release above.
  _vorn_glsl_destroy_compiler();
  EXPECT_EQ(_vorn_glsl_builtin_profile_shader(3), nullptr);
}

// A profile is reference counted, so a holder can keep using one after the library has let go of
// it.
TEST_F(BuiltinLibrary, AHeldProfileOutlivesTheRelease) {
  _vorn_glsl_parse_state *st = make_state(GL_VERTEX_SHADER);
  _vorn_glsl_select_builtin_profiles(nullptr, st);
  gl_shader *held = st->linked_builtins[0];
  ASSERT_NE(held, nullptr);
  // Must be taken before the release; without it nothing would keep `held` alive for the reads
  // that follow.
  _vorn_glsl_reference_builtin_profile(held);

  _vorn_glsl_release_compiler_caches();
  /* Still readable (the sanitizer would catch a freed one). */
  EXPECT_NE(held->symbols->find_function("ftransform"), nullptr);
  // The library's hold is gone, and what remains is the reference taken above.
  EXPECT_EQ(held->RefCount, 1);

  // Selecting again on the same state must replace its stale pointers with profiles that are
  // alive.
  _vorn_glsl_select_builtin_profiles(nullptr, st);
  EXPECT_NE(st->linked_builtins[0], nullptr);
  EXPECT_NE(st->linked_builtins[0]->RefCount, 0);
  // Gives back the reference taken above, the last one on the old profile.
  _vorn_glsl_unreference_builtin_profile(held);
}

// A text that cannot be read must leave the slot empty instead of caching a failure, so that a
// later load of the same slot can succeed. The damaged body uses an unknown tag, `frob`, where an
// expression is expected.
TEST_F(BuiltinLibrary, ADamagedProfileIsReportedAndTriedAgain) {
  const char prototypes[] = "((function f (signature float (parameters) ())))";
  const char *const bad[] = {"((function f (signature float (parameters) ((return (frob)))))))"};
  const char *const good[] = {"((function f (signature float (parameters) ((return (constant float (1))))))))"};
  _vorn_glsl_parse_state *st = make_state();
  // Both streams are captured, so the test can tell that the report went to stderr and that
  // nothing leaked to stdout.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  load_builtin_profile(st, 4, prototypes, bad, 1);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "diagnostics belong on stderr";
  // The report quotes the first 35 characters of the text and then an ellipsis. Prototype and body
  // begin alike here, so this line does not tell which of them failed; the info log below does.
  EXPECT_NE(out.find("error reading builtin: ((function f (signature float (para ...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Info log:\nIn function f:\nerror: unrecognized rvalue tag: frob\n"), std::string::npos) << out;
  // A failed load still adds an entry to the state, a null one, so the count alone does not show
  // that a profile is usable.
  ASSERT_EQ(st->linked_builtin_count, 1u);
  EXPECT_EQ(st->linked_builtins[0], nullptr);
  EXPECT_EQ(_vorn_glsl_builtin_profile_shader(4), nullptr);

  // The same slot and state with a sound body: the new entry goes behind the null one, at index 1,
  // and is the shader now in the cache.
  load_builtin_profile(st, 4, prototypes, good, 1);
  ASSERT_EQ(st->linked_builtin_count, 2u);
  EXPECT_NE(st->linked_builtins[1], nullptr);
  EXPECT_EQ(st->linked_builtins[1], _vorn_glsl_builtin_profile_shader(4));
}

/* ---- lookups and overloads ---- */

ir_constant *constant_of(void *ctx, const glsl_type *type) { return ir_constant::make_zero(ctx, type); }

/* The signature a call of `name` with arguments of these types binds to in
 * profile `shader`, or null. */
ir_function_signature *resolve(void *ctx, gl_shader *shader, const char *name,
                               std::initializer_list<const char *> types) {
  // Builds one throwaway argument per type name and leaves the choice to the function's own
  // overload matching. The names are looked up in the profile's symbol table and must exist there,
  // since the type is used at once.
  ir_function *f = shader->symbols->find_function(name);
  if (f == nullptr)
    return nullptr;
  exec_list args;
  for (const char *t : types) {
    const glsl_type *type = shader->symbols->find_type(t);
    // A sampler has no constant value, so it is passed as a dereference of a uniform. For other
    // types a zero will do, as matching goes by type.
    if (type->base_type == GLSL_TYPE_SAMPLER_UNIT) {
      ir_variable *v = new (ctx) ir_variable(type, "s", ir_var_uniform);
      args.push_tail(new (ctx) ir_dereference_variable(v));
    } else {
      args.push_tail(constant_of(ctx, type));
    }
  }
  return f->best_signature(&args);
}

// The overload with a trailing float is a bias and exists in fragment 1.10 but not in vertex 1.10,
// while the vertex 1.30 profile has it. The Lod form is present in fragment 1.30 and missing from
// fragment 1.10.
TEST_F(BuiltinLibrary, BiasVariantsResolveWhereTheStageHasThem) {
  EXPECT_NE(resolve(mem_ctx, profile(2), "texture2D", {"sampler2D", "vec2", "float"}), nullptr);
  EXPECT_EQ(resolve(mem_ctx, profile(3), "texture2D", {"sampler2D", "vec2", "float"}), nullptr);
  EXPECT_NE(resolve(mem_ctx, profile(3), "texture2D", {"sampler2D", "vec2"}), nullptr);
  EXPECT_NE(resolve(mem_ctx, profile(7), "texture2D", {"sampler2D", "vec2", "float"}), nullptr);
  EXPECT_NE(resolve(mem_ctx, profile(6), "texture2DLod", {"sampler2D", "vec2", "float"}), nullptr);
  EXPECT_EQ(resolve(mem_ctx, profile(2), "texture2DLod", {"sampler2D", "vec2", "float"}), nullptr);
}

// One overload, named by its exact parameter types, and the texture operation and operands its
// body must contain.
struct lookup_case {
  unsigned slot;
  const char *name;
  std::vector<const char *> types;
  ir_texture_op_kind op;
  const char *result;
  const char *coordinate; /* swizzle of P, "" for P itself */
  const char *projector;  /* "" for none */
  const char *shadow;     /* "" for none */
};

// Turns an operand into the notation of the table: a missing one gives an empty string, a plain
// variable gives "P", and a swizzle gives its letters, so components 0 and 1 read "xy". Anything
// else gives "?", which no row expects and so fails the comparison.
std::string swizzle_text(ir_rvalue *rv) {
  if (rv == nullptr)
    return "";
  ir_swizzle *s = rv->as_swizzle();
  if (s == nullptr)
    return rv->as_dereference_variable() != nullptr ? "P" : "?";
  std::string text;
  for (unsigned i = 0; i < s->mask.count; i++)
    text += "xyzw"[s->component(i)];
  return text;
}

TEST_F(BuiltinLibrary, LookupBodiesPickTheirOperandsFromP) {
  const lookup_case cases[] = {
      {2, "texture2DProj", {"sampler2D", "vec3"}, ir_tex, "vec4", "xy", "z", ""},
      {2, "texture2DProj", {"sampler2D", "vec4", "float"}, ir_txb, "vec4", "xy", "w", ""},
      {3, "shadow2DProjLod", {"sampler2DShadow", "vec4", "float"}, ir_txl, "vec4", "xy", "w", "z"},
      {3, "shadow1D", {"sampler1DShadow", "vec3"}, ir_tex, "vec4", "x", "", "z"},
      {6, "texture", {"isampler2DArray", "vec3"}, ir_tex, "ivec4", "P", "", ""},
      {6, "texture", {"samplerCubeShadow", "vec4", "float"}, ir_txb, "float", "xyz", "", "w"},
      {7, "textureProjGrad", {"usampler1D", "vec4", "float", "float"}, ir_txd, "uvec4", "x", "w", ""},
      {7, "texelFetch", {"sampler3D", "ivec3", "int"}, ir_txf, "vec4", "P", "", ""},
      {8, "shadow2DRectProj", {"sampler2DRectShadow", "vec4"}, ir_tex, "vec4", "xy", "w", "z"},
      {11, "shadow1DArrayLod", {"sampler1DArrayShadow", "vec3", "float"}, ir_txl, "vec4", "xy", "", "z"},
  };
  for (const lookup_case &c : cases) {
    SCOPED_TRACE(c.name);
    gl_shader *shader = profile(c.slot);
    ir_function *f = shader->symbols->find_function(c.name);
    ASSERT_NE(f, nullptr);
    ir_function_signature *sig = nullptr;
    // Looks for the overload whose types match exactly, where `resolve` would also accept a
    // converting match. The comparison covers the length too, so texture2DProj on a vec3 is not
    // confused with the form that adds a float.
    for (ir_function_signature *s : f->signatures.items<ir_function_signature>()) {
      std::vector<const char *> types;
      for (ir_variable *p : s->parameters.items<ir_variable>())
        types.push_back(p->type->name);
      if (std::equal(types.begin(), types.end(), c.types.begin(), c.types.end(),
                     [](const char *a, const char *b) { return strcmp(a, b) == 0; }))
        sig = s;
    }
    ASSERT_NE(sig, nullptr);
    EXPECT_STREQ(sig->return_type->name, c.result);
    // The body must begin with its return statement; a lookup built up through temporaries would
    // not be recognised here.
    auto *ret = static_cast<ir_instruction *>(sig->body.get_head())->as_return();
    ASSERT_NE(ret, nullptr);
    ir_rvalue *value = ret->value;
    // The returned value may be a swizzle of the lookup's result, so step through it to reach the
    // texture node.
    if (ir_swizzle *s = value->as_swizzle())
      value = s->value;
    // Guards the unchecked downcast that follows.
    ASSERT_EQ(value->class_tag, ir_type_texture);
    auto *tex = static_cast<ir_texture *>(value);
    EXPECT_EQ(tex->op, c.op);
    EXPECT_EQ(swizzle_text(tex->coordinate), c.coordinate);
    EXPECT_EQ(swizzle_text(tex->proj_divisor), c.projector);
    EXPECT_EQ(swizzle_text(tex->shadow_comparitor), c.shadow);
    EXPECT_EQ(tex->sampler->type->name, std::string(c.types[0]));
  }
}

/* ---- folding on constant arguments ---- */

using values = std::vector<double>;

/* Component c of an argument, a scalar standing for every component. */
double at(const values &v, unsigned c) { return v.size() == 1 ? v[0] : v[c]; }

// Takes its length from `a`, so `b` must have at least as many components.
double dot_of(const values &a, const values &b) {
  double sum = 0;
  for (unsigned c = 0; c < a.size(); c++)
    sum += a[c] * b[c];
  return sum;
}

/* Arguments, result components, rows of the first argument. */
using reference_fn = std::function<values(const std::vector<values> &, unsigned, unsigned)>;

// Lifts a scalar function to a component-wise one with `n` results. The function is captured by
// value because the returned closure stays in a static table.
reference_fn each(std::function<double(double)> f) {
  return [f](const std::vector<values> &a, unsigned n, unsigned) {
    values r(n);
    for (unsigned c = 0; c < n; c++)
      r[c] = f(at(a[0], c));
    return r;
  };
}

// The two-argument form. A scalar argument is repeated, so a vec3 combined with a float uses the
// same second operand three times.
reference_fn each2(std::function<double(double, double)> f) {
  return [f](const std::vector<values> &a, unsigned n, unsigned) {
    values r(n);
    for (unsigned c = 0; c < n; c++)
      r[c] = f(at(a[0], c), at(a[1], c));
    return r;
  };
}

reference_fn each3(std::function<double(double, double, double)> f) {
  return [f](const std::vector<values> &a, unsigned n, unsigned) {
    values r(n);
    for (unsigned c = 0; c < n; c++)
      r[c] = f(at(a[0], c), at(a[1], c), at(a[2], c));
    return r;
  };
}

// For functions that collapse their arguments to one value; the requested component count and the
// row count are ignored.
reference_fn reduce(std::function<double(const std::vector<values> &)> f) {
  return [f](const std::vector<values> &a, unsigned, unsigned) { return values{f(a)}; };
}

// Works for e0 below e1; equal edges would divide by zero. With edges 0 and 1 and x = 0.5, t is
// 0.5 and the result is 0.25 * 2 = 0.5.
double smooth(double e0, double e1, double x) {
  const double t = std::fmin(std::fmax((x - e0) / (e1 - e0), 0.0), 1.0);
  return t * t * (3 - 2 * t);
}

// Maps a function's name to its expected result, one entry serving all overloads of that name. The
// folding test fails on a name it does not find here, so a new built-in with foldable arguments
// needs an entry. The table is built on first use and lives until the program ends.
const std::map<std::string, reference_fn> &references() {
  static const std::map<std::string, reference_fn> table = {
      {"radians", each([](double x) { return x * M_PI / 180; })},
      {"degrees", each([](double x) { return x * 180 / M_PI; })},
      {"sin", each(::sin)},
      {"cos", each(::cos)},
      {"tan", each(::tan)},
      {"asin", each(::asin)},
      {"acos", each(::acos)},
      {"exp", each(::exp)},
      {"log", each(::log)},
      {"exp2", each(::exp2)},
      {"log2", each(::log2)},
      {"sqrt", each(::sqrt)},
      {"inversesqrt", each([](double x) { return 1 / std::sqrt(x); })},
      {"abs", each(::fabs)},
      {"sign", each([](double x) { return double((x > 0) - (x < 0)); })},
      {"floor", each(::floor)},
      {"ceil", each(::ceil)},
      {"fract", each([](double x) { return x - std::floor(x); })},
      {"trunc", each(::trunc)},
      {"round", each(::nearbyint)},
      {"roundEven", each(::nearbyint)},
      {"sinh", each(::sinh)},
      {"cosh", each(::cosh)},
      {"tanh", each(::tanh)},
      {"asinh", each(::asinh)},
      {"acosh", each(::acosh)},
      {"atanh", each(::atanh)},
      {"not", each([](double x) { return double(x == 0); })},
      {"dFdx", each([](double) { return 0.0; })},
      {"dFdy", each([](double) { return 0.0; })},
      {"fwidth", each([](double) { return 0.0; })},
      {"pow", each2(::pow)},
      {"mod", each2([](double x, double y) { return x - y * std::floor(x / y); })},
      {"min", each2(::fmin)},
      {"max", each2(::fmax)},
      {"step", each2([](double e, double x) { return x < e ? 0.0 : 1.0; })},
      {"lessThan", each2([](double x, double y) { return double(x < y); })},
      {"lessThanEqual", each2([](double x, double y) { return double(x <= y); })},
      {"greaterThan", each2([](double x, double y) { return double(x > y); })},
      {"greaterThanEqual", each2([](double x, double y) { return double(x >= y); })},
      {"equal", each2([](double x, double y) { return double(x == y); })},
      {"notEqual", each2([](double x, double y) { return double(x != y); })},
      {"matrixCompMult", each2([](double x, double y) { return x * y; })},
      {"clamp",
       each3([](double x, double lo, double hi) { return std::fmin(std::fmax(x, lo), hi); })},
      {"mix", each3([](double x, double y, double a) { return x * (1 - a) + y * a; })},
      {"smoothstep", each3(smooth)},
      {"any", reduce([](const std::vector<values> &a) {
          return double(std::any_of(a[0].begin(), a[0].end(), [](double x) { return x != 0; }));
       })},
      {"all", reduce([](const std::vector<values> &a) {
          return double(std::all_of(a[0].begin(), a[0].end(), [](double x) { return x != 0; }));
       })},
      {"length",
       reduce([](const std::vector<values> &a) { return std::sqrt(dot_of(a[0], a[0])); })},
      {"dot", reduce([](const std::vector<values> &a) { return dot_of(a[0], a[1]); })},
      {"distance", reduce([](const std::vector<values> &a) {
          values d(a[0].size());
          for (unsigned c = 0; c < d.size(); c++)
             d[c] = a[0][c] - a[1][c];
          return std::sqrt(dot_of(d, d));
       })},
      {"atan", [](const std::vector<values> &a, unsigned n, unsigned) {
          // One name covers two functions, told apart by the number of arguments; with two, the
          // first is y and the second x, as in atan2.
          values r(n);
          for (unsigned c = 0; c < n; c++)
             r[c] = a.size() == 1 ? std::atan(a[0][c]) : std::atan2(a[0][c], a[1][c]);
          return r;
       }},
      {"normalize", [](const std::vector<values> &a, unsigned n, unsigned) {
          values r(n);
          const double len = std::sqrt(dot_of(a[0], a[0]));
          for (unsigned c = 0; c < n; c++)
             r[c] = a[0][c] / len;
          return r;
       }},
      {"cross", [](const std::vector<values> &a, unsigned, unsigned) {
          const values &x = a[0], &y = a[1];
          return values{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2],
                        x[0] * y[1] - x[1] * y[0]};
       }},
      {"faceforward", [](const std::vector<values> &a, unsigned n, unsigned) {
          values r(n);
          // The sign depends on the third and second arguments, and the first is the vector
          // returned: a negative dot product keeps it, zero or a positive one flips it.
          const double s = dot_of(a[2], a[1]) < 0 ? 1 : -1;
          for (unsigned c = 0; c < n; c++)
             r[c] = s * a[0][c];
          return r;
       }},
      {"reflect", [](const std::vector<values> &a, unsigned n, unsigned) {
          values r(n);
          const double d = dot_of(a[1], a[0]);
          for (unsigned c = 0; c < n; c++)
             r[c] = a[0][c] - 2 * d * a[1][c];
          return r;
       }},
      {"refract", [](const std::vector<values> &a, unsigned n, unsigned) {
          // Starts at zero, so the case of a negative k, where no refracted ray exists, needs no
          // code of its own.
          values r(n, 0.0);
          const double d = dot_of(a[1], a[0]), eta = a[2][0];
          const double k = 1 - eta * eta * (1 - d * d);
          if (k >= 0) {
             for (unsigned c = 0; c < n; c++)
                r[c] = eta * a[0][c] - (eta * d + std::sqrt(k)) * a[1][c];
          }
          return r;
       }},
      {"outerProduct", [](const std::vector<values> &a, unsigned n, unsigned) {
          // Matrices are stored column by column: the first vector gives the rows and the second
          // the columns. With 3 and 2 components, the entry in column 1, row 0 lands at index 1 *
          // 3 + 0 = 3.
          const values &c = a[0], &r = a[1];
          values m(n);
          for (unsigned i = 0; i < r.size(); i++)
             for (unsigned j = 0; j < c.size(); j++)
                m[i * c.size() + j] = c[j] * r[i];
          return m;
       }},
      {"transpose", [](const std::vector<values> &a, unsigned n, unsigned rows) {
          // `rows` is that of the argument, so n / rows is its column count and becomes the column
          // length of the result. For 2 columns of 3 rows, entry i = 1, j = 0 moves from index 0 *
          // 3 + 1 = 1 to index 1 * 2 + 0 = 2.
          const unsigned cols = n / rows;
          values t(n);
          for (unsigned i = 0; i < rows; i++)
             for (unsigned j = 0; j < cols; j++)
                t[i * cols + j] = a[0][j * rows + i];
          return t;
       }},
      {"modf", each([](double x) { return x - std::trunc(x); })},
   };
  return table;
}

// The number of scalars a value holds, for instance 16 for a mat4.
unsigned components(const glsl_type *t) { return t->vector_elements * t->matrix_cols; }

/* Argument values in each function's domain. */
values argument_values(const char *name, unsigned index, const glsl_type *type) {
  // One row per argument position, which limits functions to three input arguments, and 16 columns
  // for a mat4. The first row stays between -1 and 1 for asin, acos and atanh; the third stays
  // between 0 and 1, which suits the weight of mix.
  static const double plain[3][16] = {
      {0.3, -0.7, 0.55, 0.45, 0.1, -0.2, 0.35, 0.8, -0.6, 0.25, 0.15, -0.05, 0.65, 0.4, -0.3, 0.2},
      {0.8, 0.25, -1.5, 2.0, 0.6, 0.3, -0.4, 1.1, 0.9, -0.8, 0.7, 0.5, -0.25, 1.3, 0.45, -0.9},
      {0.5, 0.1, 0.9, 0.6, 0.2, 0.3, 0.4, 0.7, 0.8, 0.35, 0.15, 0.25, 0.45, 0.55, 0.65, 0.75},
  };
  // All above 1, because acosh needs at least 1; that also satisfies the logarithms, the roots and
  // the base of pow.
  static const double positive[16] = {1.3, 2.7, 1.55, 3.45, 1.1, 1.9, 2.2, 4.0,
                                      1.6, 2.4, 3.1,  1.2,  1.7, 2.9, 3.3, 1.05};
  // Lower bounds first, each below its upper bound. With the first row of `plain`, 0.3 and 0.55
  // pass unchanged, -0.7 is raised to -0.5 and 0.45 is cut to 0.3, so both bounds take effect.
  static const double clamp_bounds[2][4] = {{-0.2, -0.5, 0.0, 0.1}, {0.4, 0.6, 1.0, 0.3}};
  // The lower edge is below the upper one in each column, which keeps the division in the
  // reference defined.
  static const double edges[2][4] = {{0.0, -1.0, 0.2, 0.5}, {1.0, 1.0, 0.8, 1.5}};
  static const double ints[3][4] = {{3, -7, 12, 4}, {8, 2, -15, 20}, {5, 6, 10, 3}};
  static const double uints[3][4] = {{3, 7, 12, 4}, {8, 2, 15, 20}, {5, 6, 10, 3}};
  // Read column by column, the two rows give all four combinations of true and false.
  static const double bools[2][4] = {{1, 0, 1, 0}, {1, 1, 0, 0}};

  const std::string n = name;
  const unsigned count = components(type);
  values v(count);
  for (unsigned c = 0; c < count; c++) {
    double x = plain[index][c];
    // Only the base of pow is restricted; its exponent keeps the plain values, negative ones
    // included.
    if (n == "log" || n == "log2" || n == "sqrt" || n == "inversesqrt" || n == "acosh" || (n == "pow" && index == 0))
      x = positive[c];
    if (n == "clamp" && index > 0)
      x = clamp_bounds[index - 1][c % 4];
    if (n == "smoothstep" && index < 2)
      x = edges[index][c % 4];
    // Integer and boolean types replace the value chosen so far; floats keep it.
    switch (type->base_type) {
    case GLSL_TYPE_INT:
      // For clamp the bounds are -5 and 9 in every component, which turns 3, -7, 12, 4 into 3, -5,
      // 9, 4. Other functions read the row of their argument.
      x = n == "clamp" && index == 1 ? -5 : (index < 2 || n != "clamp" ? ints[index][c % 4] : 9);
      break;
    case GLSL_TYPE_UINT:
      // The same scheme with bounds 4 and 9: 3, 7, 12, 4 becomes 4, 7, 9, 4.
      x = n == "clamp" && index == 1 ? 4 : (index < 2 || n != "clamp" ? uints[index][c % 4] : 9);
      break;
    case GLSL_TYPE_BOOL: x = bools[index % 2][c % 4]; break;
    default: break;
    }
    v[c] = x;
  }
  return v;
}

// Stores the values in the member of the constant's data that fits the type. Floats are narrowed
// from double here, one source of the small differences the comparison allows for.
ir_constant *make_constant(void *ctx, const glsl_type *type, const values &v) {
  ir_constant_data data = {};
  for (unsigned c = 0; c < v.size(); c++) {
    switch (type->base_type) {
    case GLSL_TYPE_UINT: data.u[c] = unsigned(v[c]); break;
    case GLSL_TYPE_INT: data.i[c] = int(v[c]); break;
    case GLSL_TYPE_BOOL: data.b[c] = v[c] != 0; break;
    default: data.f[c] = float(v[c]); break;
    }
  }
  return new (ctx) ir_constant(type, &data);
}

// The way back from `make_constant`: any base type becomes a double, with true as 1 to agree with
// the comparison references.
double component(const ir_constant *c, unsigned i) {
  switch (c->type->base_type) {
  case GLSL_TYPE_UINT: return c->value.u[i];
  case GLSL_TYPE_INT: return c->value.i[i];
  case GLSL_TYPE_BOOL: return c->value.b[i] ? 1 : 0;
  default: return c->value.f[i];
  }
}

/* Runs a body on constants: every value goes through the constant
 * evaluator, variables hold theirs in `const_value`. */
class body_runner {
 public:
  explicit body_runner(void *ctx) : ctx(ctx) {}

  // Returns the value of the first return statement reached, or null if the list ends without one.
  // Nested lists rely on that null to let execution go on after an if. Instructions of other kinds
  // are passed over.
  ir_constant *run(exec_list *list) {
    for (ir_instruction *ir : list->items<ir_instruction>()) {
      if (ir_variable *var = ir->as_variable()) {
        // A local needs a value before its first assignment, because `assign` writes components
        // into an existing constant.
        var->const_value = ir_constant::make_zero(ctx, var->type);
      } else if (ir_assignment *a = ir->as_assignment()) {
        assign(a);
      } else if (ir_if *iff = ir->as_if()) {
        // Uses EXPECT and an explicit return because the fatal ASSERT macros work only in
        // functions that return void.
        ir_constant *cond = iff->condition->evaluate_constant();
        EXPECT_NE(cond, nullptr);
        if (cond == nullptr)
          return nullptr;
        // A return inside the branch taken ends the whole body; otherwise carry on with the next
        // instruction.
        if (ir_constant *r = run(cond->value.b[0] ? &iff->then_list : &iff->else_list))
          return r;
      } else if (ir_return *ret = ir->as_return()) {
        ir_constant *r = ret->value->evaluate_constant();
        EXPECT_NE(r, nullptr);
        return r;
      }
    }
    return nullptr;
  }

 private:
  // Writes the masked components into the target variable's constant in place, so that constant
  // must not be shared with anything that needs the old value. A fatal failure here leaves only
  // this method, and `run` goes on.
  void assign(ir_assignment *a) {
    ir_constant *cond = a->condition->evaluate_constant();
    ASSERT_NE(cond, nullptr);
    // An assignment carries its own condition, and a false one leaves the target untouched.
    if (!cond->value.b[0])
      return;
    ir_constant *rhs = a->rhs->evaluate_constant();
    ASSERT_NE(rhs, nullptr);
    unsigned offset = 0;
    ir_rvalue *target = a->lhs;
    // A target such as one column of a matrix: the index times the column length gives the first
    // component, so column 1 of a mat3 starts at 3. One level of indexing is handled; what lies
    // beneath must be a variable.
    if (ir_dereference_array *column = target->as_dereference_array()) {
      ir_constant *index = column->array_index->evaluate_constant();
      ASSERT_NE(index, nullptr);
      offset = unsigned(index->value.i[0]) * column->array->type->vector_elements;
      target = column->array;
    }
    ir_dereference_variable *deref = target->as_dereference_variable();
    ASSERT_NE(deref, nullptr);
    ir_constant *value = deref->variable->const_value;
    ASSERT_NE(value, nullptr);
    // The right side is packed and holds only the components written. With a mask for y and w, its
    // component 0 goes to y and its component 1 to w.
    unsigned k = 0;
    for (unsigned i = 0; i < 4; i++) {
      if (!(a->write_mask & (1u << i)))
        continue;
      // Booleans have their own array in the constant. Float, int and uint values are 32 bits
      // wide, so copying them as unsigned keeps their bits whatever the type.
      if (value->type->base_type == GLSL_TYPE_BOOL)
        value->value.b[offset + i] = rhs->value.b[k++];
      else
        value->value.u[offset + i] = rhs->value.u[k++];
    }
  }

  void *ctx;
};

// Picks out the signatures the folding test cannot feed with constants: those that take a sampler
// and those without parameters. The caller also depends on a first parameter being there when it
// reads the row count.
bool has_sampler_or_no_parameter(ir_function_signature *sig) {
  if (sig->parameters.is_empty())
    return true;
  for (ir_variable *p : sig->parameters.items<ir_variable>()) {
    if (p->type->base_type == GLSL_TYPE_SAMPLER_UNIT)
      return true;
  }
  return false;
}

void expect_values(const ir_constant *got, const values &want, const std::string &what) {
  ASSERT_NE(got, nullptr) << what;
  // Has to be fatal, as the loop below indexes both sides by the size of `want`.
  ASSERT_EQ(components(got->type), want.size()) << what;
  for (unsigned c = 0; c < want.size(); c++) {
    /* The asin approximation bounds the tolerance. */
    const double tolerance = 2e-4 * std::fmax(1.0, std::fabs(want[c]));
    // The tolerance is absolute up to a magnitude of 1 and relative above it: 0.0002 for an
    // expected 0.1, but 0.0016 for an expected 8.
    EXPECT_NEAR(component(got, c), want[c], tolerance) << what << " component " << c;
  }
}

TEST_F(BuiltinLibrary, BodiesFoldToTheReferenceValues) {
  /* The evaluator folds neither noise nor round_even. */
  static const char *const no_reference[] = {"noise1", "noise2", "noise3", "noise4", "round", "roundEven"};
  // The fragment 1.10 profile and both 1.30 profiles.
  for (unsigned slot : {2u, 6u, 7u}) {
    gl_shader *shader = profile(slot);
    ASSERT_NE(shader, nullptr);
    for (ir_instruction *ir : shader->ir->items<ir_instruction>()) {
      ir_function *f = ir->as_function();
      if (f == nullptr || std::any_of(std::begin(no_reference), std::end(no_reference),
                                      [&](const char *n) { return strcmp(n, f->name) == 0; }))
        continue;
      for (ir_function_signature *sig : f->signatures.items<ir_function_signature>()) {
        if (has_sampler_or_no_parameter(sig))
          continue;
        const auto ref = references().find(f->name);
        // A function without a reference is a failure and not a skip, so additions to the library
        // cannot go untested unnoticed.
        ASSERT_NE(ref, references().end()) << f->name;

        /* A copy of the signature, so that the cached profile keeps no
             * values. */
        hash_table *ht = hash_table_create(0, hash_table_pointer_shift_hash, hash_table_pointer_differs);
        // The table maps each original variable to its clone, so the copied body reads the copied
        // parameters. It serves only the cloning and can be destroyed straight after.
        ir_function_signature *copy = sig->clone(mem_ctx, ht);
        hash_table_destroy(ht);

        std::vector<values> args;
        exec_list call_args;
        std::string what = f->name;
        // Counts input parameters only, so an out parameter does not use up a row of argument
        // values.
        unsigned index = 0;
        for (ir_variable *p : copy->parameters.items<ir_variable>()) {
          what += std::string(" ") + p->type->name;
          // An out parameter is given storage for the body to write to, but no entry in the
          // argument lists.
          if (p->mode == ir_var_out) {
            p->const_value = ir_constant::make_zero(mem_ctx, p->type);
            continue;
          }
          args.push_back(argument_values(f->name, index++, p->type));
          p->const_value = make_constant(mem_ctx, p->type, args.back());
          // A separate constant with the same values, since the body may assign to its parameter
          // and change the one above.
          call_args.push_tail(make_constant(mem_ctx, p->type, args.back()));
        }
        // Lets the transpose reference work out the shape of its flat argument.
        const unsigned rows = static_cast<ir_variable *>(copy->parameters.get_head())->type->vector_elements;
        const values want = ref->second(args, components(sig->return_type), rows);

        body_runner runner(mem_ctx);
        expect_values(runner.run(&copy->body), want, what + " (body)");
        // modf gives two results: the fraction is returned, and the whole part is left in the
        // second parameter by the run above, so 0.3 splits into 0.3 and 0.
        if (strcmp(f->name, "modf") == 0) {
          auto *out = static_cast<ir_variable *>(copy->parameters.get_head()->next);
          values whole(args[0].size());
          for (unsigned c = 0; c < whole.size(); c++)
            whole[c] = std::trunc(args[0][c]);
          expect_values(out->const_value, whole, what + " (out)");
        }

        /* The call itself, where the evaluator folds the name. */
        ir_call *call = new (mem_ctx) ir_call(sig, &call_args);
        // A null result means that the evaluator does not fold this function, which is no failure
        // here.
        if (ir_constant *folded = call->evaluate_constant())
          expect_values(folded, want, what + " (call)");
      }
    }
  }
}

/* refract's total internal reflection branch: k below 0 gives 0. */
TEST_F(BuiltinLibrary, RefractBeyondTheCriticalAngleIsZero) {
  gl_shader *shader = profile(2);
  ir_function *f = shader->symbols->find_function("refract");
  ASSERT_NE(f, nullptr);
  for (ir_function_signature *sig : f->signatures.items<ir_function_signature>()) {
    hash_table *ht = hash_table_create(0, hash_table_pointer_shift_hash, hash_table_pointer_differs);
    ir_function_signature *copy = sig->clone(mem_ctx, ht);
    hash_table_destroy(ht);
    // Incident vector, normal and ratio of indices, chosen to give a negative k at every vector
    // size. With three or four components the dot product is 0.8 and k = 1 - 9 * (1 - 0.64) =
    // -2.24; with one or two it is 0 and k = -8.
    const values vals[3] = {{0.6, 0.0, 0.8, 0.0}, {0.0, 0.0, 1.0, 0.0}, {3.0}};
    unsigned i = 0;
    for (ir_variable *p : copy->parameters.items<ir_variable>()) {
      // Takes as many leading values as the parameter has components, which is a single one for
      // the ratio.
      values v(vals[i].begin(), vals[i].begin() + components(p->type));
      p->const_value = make_constant(mem_ctx, p->type, v);
      i++;
    }
    body_runner runner(mem_ctx);
    ir_constant *r = runner.run(&copy->body);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->is_constant_zero()) << sig->return_type->name;
  }
}

// The folding test leaves these two names out, so the IR is checked instead: each body must return
// one round-to-even expression of the signature's own type. Under that rule 2.5 rounds to 2 and
// 3.5 to 4, for `round` as well.
TEST_F(BuiltinLibrary, RoundingIsRoundEven) {
  gl_shader *shader = profile(6);
  for (const char *name : {"round", "roundEven"}) {
    ir_function *f = shader->symbols->find_function(name);
    ASSERT_NE(f, nullptr);
    for (ir_function_signature *sig : f->signatures.items<ir_function_signature>()) {
      auto *ret = static_cast<ir_instruction *>(sig->body.get_head())->as_return();
      ASSERT_NE(ret, nullptr);
      ir_expression *e = ret->value->as_expression();
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->operation, int(ir_unop_round_even));
      EXPECT_EQ(e->type, sig->return_type);
    }
  }
}

}  // namespace
