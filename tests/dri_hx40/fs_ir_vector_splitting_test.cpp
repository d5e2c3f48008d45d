// Splitting vector temporaries into scalars: printed IR before and after,
// and the values the split IR computes.
#include "fs_ir_fixture.h"
#include "glsl/ir_interpreter.h"

namespace fs_ir_test {
namespace {

// The vectors among these globals are uniforms, inputs and outputs, which the pass leaves alone,
// and f is a scalar. A plain global vector added here could itself be split, as g is in
// VariablesDeclaredInAnotherListStay, and change the result of each row. take has no body and is
// there to be called; helper reads one channel of its vec2 parameter for ParametersAreNotSplit.
#define DECLS                                                                                                  \
  "(declare (uniform) vec4 p) (declare (uniform) float b) (declare (in) vec3 dir) (declare (out) vec4 color) " \
  "(declare (uniform) sampler2D flat) (declare (uniform) bool cond) (declare () float f) "                     \
  "(declare (out) vec3 a) (function take (signature void (parameters (declare (in) float x)) ())) "            \
  "(function helper (signature void (parameters (declare (in) vec2 arg)) ((assign (constant bool (1)) (x) "    \
  "(var_ref f) (swiz x (var_ref arg)))))) "

// Leaves its parenthesis open: the text after it gives the write mask, the target, the value and
// the closing one. The expected texts use it too, although the condition is dropped before the
// pass runs, so the comparison relies on the printer writing a missing condition as constant true.
#define ASSIGN "(assign (constant bool (1)) "
// The declaration expected for one channel of a split variable. Its mode is temporary even where
// the vector was declared with an empty mode.
#define SCALAR(type, name) "(declare (temporary) " type " " name ") "

class VectorSplitting : public FsIrTest, public ::testing::WithParamInterface<pass_case> {};

// Globals are declared outside main: only what main declares can split.
TEST_P(VectorSplitting, PrintsTheSplitVariables) { expect_rewrite(DECLS, brw_split_vector_variables, GetParam()); }

// A variable splits when its uses are single channels or unconditional whole copies; a lookup, a
// vector expression, a conditional copy or a two-channel write keeps it whole, and such rows
// repeat their text with progress false. Copies become one assignment per channel, and the source
// channels are packed against the write mask: color.yw = s turns into color.y = s_x and color.w =
// s_y. In copy_into_a_split_variable x splits while y stays, because y is also negated as a whole.
const pass_case splitting_cases[] = {
    {"channel_by_channel",
     "(declare () vec4 v) " ASSIGN "(x) (var_ref v) (swiz x (var_ref p))) " ASSIGN
     "(y) (var_ref v) (swiz y (var_ref p))) " ASSIGN "(z) (var_ref v) (expression float neg (var_ref b))) " ASSIGN
     "(w) (var_ref v) (var_ref b)) " ASSIGN
     "(x) (var_ref f) (expression float + (swiz x (var_ref v)) (swiz y (var_ref v))))",
     SCALAR("float", "v_x") SCALAR("float", "v_y") SCALAR("float", "v_z") SCALAR("float", "v_w") ASSIGN
     "(x) (var_ref v_x) (swiz x (var_ref p))) " ASSIGN "(x) (var_ref v_y) (swiz y (var_ref p))) " ASSIGN
     "(x) (var_ref v_z) (expression float neg (var_ref b))) " ASSIGN
     // A whole copy of a scalar reads its only channel.
     "(x) (var_ref v_w) (swiz x (var_ref b))) " ASSIGN
     "(x) (var_ref f) (expression float + (var_ref v_x) (var_ref v_y)))",
     true},
    {"whole_use_in_a_lookup_keeps_it",
     "(declare () vec2 v) " ASSIGN "(x) (var_ref v) (var_ref b)) " ASSIGN "(y) (var_ref v) (var_ref b)) " ASSIGN
     "(xyzw) (var_ref color) (tex (var_ref flat) (var_ref v) (0 0 0) 1 ()))",
     "(declare () vec2 v) " ASSIGN "(x) (var_ref v) (var_ref b)) " ASSIGN "(y) (var_ref v) (var_ref b)) " ASSIGN
     "(xyzw) (var_ref color) (tex (var_ref flat) (var_ref v) (0 0 0) 1 ()))",
     false},
    {"whole_use_in_an_expression_keeps_it",
     "(declare () vec3 v) " ASSIGN "(x) (var_ref v) (var_ref b)) " ASSIGN
     "(xyz) (var_ref a) (expression vec3 neg (var_ref v)))",
     "(declare () vec3 v) " ASSIGN "(x) (var_ref v) (var_ref b)) " ASSIGN
     "(xyz) (var_ref a) (expression vec3 neg (var_ref v)))",
     false},
    {"copy_into_a_split_variable",
     "(declare () vec3 x) (declare () vec3 y) " ASSIGN "(xyz) (var_ref y) (var_ref dir)) " ASSIGN
     "(xyz) (var_ref x) (var_ref y)) " ASSIGN "(x) (var_ref f) (swiz z (var_ref x))) " ASSIGN
     "(xyz) (var_ref a) (expression vec3 neg (var_ref y)))",
     SCALAR("float", "x_x") SCALAR("float", "x_y") SCALAR(
         "float", "x_z") "(declare () vec3 y) " ASSIGN "(xyz) (var_ref y) (var_ref dir)) " ASSIGN
                         "(x) (var_ref x_x) (swiz x (var_ref y))) " ASSIGN
                         "(x) (var_ref x_y) (swiz y (var_ref y))) " ASSIGN
                         "(x) (var_ref x_z) (swiz z (var_ref y))) " ASSIGN "(x) (var_ref f) (var_ref x_z)) " ASSIGN
                         "(xyz) (var_ref a) (expression vec3 neg (var_ref y)))",
     true},
    {"copy_out_of_a_split_variable_packs_channels",
     "(declare () vec2 s) " ASSIGN "(x) (var_ref s) (var_ref b)) " ASSIGN
     "(y) (var_ref s) (swiz w (var_ref p))) " ASSIGN "(yw) (var_ref color) (var_ref s))",
     SCALAR("float", "s_x") SCALAR("float", "s_y") ASSIGN
     "(x) (var_ref s_x) (swiz x (var_ref b))) " ASSIGN "(x) (var_ref s_y) (swiz w (var_ref p))) " ASSIGN
     "(y) (var_ref color) (var_ref s_x)) " ASSIGN "(w) (var_ref color) (var_ref s_y))",
     true},
    {"conditional_copy_keeps_both",
     "(declare () vec2 x) (declare () vec2 y) " ASSIGN "(x) (var_ref y) (var_ref b)) " ASSIGN
     "(y) (var_ref y) (var_ref b)) (assign (var_ref cond) (xy) (var_ref x) (var_ref y)) " ASSIGN
     "(x) (var_ref f) (swiz x (var_ref x)))",
     "(declare () vec2 x) (declare () vec2 y) " ASSIGN "(x) (var_ref y) (var_ref b)) " ASSIGN
     "(y) (var_ref y) (var_ref b)) (assign (var_ref cond) (xy) (var_ref x) (var_ref y)) " ASSIGN
     "(x) (var_ref f) (swiz x (var_ref x)))",
     false},
    {"two_channel_write_keeps_it",
     "(declare () vec2 v) " ASSIGN "(xy) (var_ref v) (swiz xy (var_ref p))) " ASSIGN
     "(x) (var_ref f) (swiz y (var_ref v)))",
     "(declare () vec2 v) " ASSIGN "(xy) (var_ref v) (swiz xy (var_ref p))) " ASSIGN
     "(x) (var_ref f) (swiz y (var_ref v)))",
     false},
    {"uniforms_and_outputs_stay",
     ASSIGN "(x) (var_ref a) (var_ref b)) " ASSIGN "(x) (var_ref f) (expression float + (swiz x (var_ref a)) (swiz y "
            "(var_ref p))))",
     ASSIGN "(x) (var_ref a) (var_ref b)) " ASSIGN "(x) (var_ref f) (expression float + (swiz x (var_ref a)) (swiz y "
            "(var_ref p))))",
     false},
    {"reads_in_conditions_calls_and_ifs",
     "(declare () vec2 v) (declare () bvec2 k) " ASSIGN "(x) (var_ref v) (var_ref b)) " ASSIGN
     "(y) (var_ref v) (var_ref b)) " ASSIGN "(x) (var_ref k) (var_ref cond)) " ASSIGN
     "(y) (var_ref k) (var_ref cond)) (if (swiz y (var_ref k)) ((assign (swiz x (var_ref k)) (x) (var_ref f) (swiz y "
     "(var_ref v)))) ()) (call take ((swiz x (var_ref v))))",
     SCALAR("float", "v_x") SCALAR("float", "v_y") SCALAR("bool", "k_x") SCALAR("bool", "k_y") ASSIGN
     "(x) (var_ref v_x) (swiz x (var_ref b))) " ASSIGN "(x) (var_ref v_y) (swiz x (var_ref b))) " ASSIGN
     "(x) (var_ref k_x) (swiz x (var_ref cond))) " ASSIGN
     "(x) (var_ref k_y) (swiz x (var_ref cond))) (if (var_ref k_y) ((assign (var_ref k_x) (x) (var_ref f) (var_ref "
     "v_y))) ()) "
     "(call take ((var_ref v_x)))",
     true},
    {"nothing_to_split", ASSIGN "(x) (var_ref f) (var_ref b))", ASSIGN "(x) (var_ref f) (var_ref b))", false},
};
// Makes a separate test of each row, numbered by its place in the table, so inserting a row shifts
// the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Variables, VectorSplitting, ::testing::ValuesIn(splitting_cases));

// A parameter is no candidate, even when used one channel at a time.
TEST_F(FsIrTest, ParametersAreNotSplit) {
  // main holds just a scalar copy, so the one vector the pass could wrongly take is arg in helper.
  read_main_unconditional(DECLS, ASSIGN "(x) (var_ref f) (var_ref b))");
  EXPECT_FALSE(run(brw_split_vector_variables));
  // Compares helper rather than main, since that is where arg is read; the expected text is its
  // body from DECLS.
  EXPECT_EQ(spaced(body("helper")), spaced(ASSIGN "(x) (var_ref f) (swiz x (var_ref arg)))"));
}

// Loop controls and discard conditions are no operands the rvalue walk
// offers; reads there are rewritten too.
TEST_F(FsIrTest, ReadsInLoopControlsAndDiscardsAreRewritten) {
  // v and k are written one channel at a time, so both qualify. The loop is read with empty
  // controls, and the two reads under test are attached by hand below.
  read_main_unconditional("(declare (uniform) float b) (declare (uniform) bool cond)",
                          "(declare () vec2 v) (declare () bvec2 k) " ASSIGN "(x) (var_ref v) (var_ref b)) " ASSIGN
                          "(y) (var_ref v) (var_ref b)) " ASSIGN "(x) (var_ref k) (var_ref cond)) " ASSIGN
                          "(y) (var_ref k) (var_ref cond)) (loop () () () () (break))");
  ir_function_signature *main_sig = signature("main");
  ir_variable *v = nullptr;
  ir_variable *k = nullptr;
  ir_loop *loop = nullptr;
  // The nodes have to be found before the pass runs, because it replaces the declarations of v and
  // k with those of their channels.
  for (ir_instruction *ir : main_sig->body.items<ir_instruction>()) {
    // Any variable not named v is taken for k, which holds as long as main declares just these
    // two.
    if (ir_variable *var = ir->as_variable())
      (strcmp(var->name, "v") == 0 ? v : k) = var;
    if (ir->as_loop() != nullptr)
      loop = ir->as_loop();
  }
  ASSERT_TRUE(v != nullptr && k != nullptr && loop != nullptr);
  // New nodes go into the context that owns the loop, so they live as long as the IR they are
  // linked into.
  void *mem_ctx = ralloc_parent(loop);
  // The last argument is the channel count, and with a count of 1 only the first selector matters:
  // 1 picks y, so v_y is expected afterwards.
  loop->to = new (mem_ctx) ir_swizzle(new (mem_ctx) ir_dereference_variable(v), 1, 0, 0, 0, 1);
  // Selector 0 reads k.x. The discard goes at the end of main so that it can be found again as the
  // tail after the pass.
  main_sig->body.push_tail(
      new (mem_ctx) ir_discard(new (mem_ctx) ir_swizzle(new (mem_ctx) ir_dereference_variable(k), 0, 0, 0, 0, 1)));

  EXPECT_TRUE(run(brw_split_vector_variables));
  // The swizzle itself must be gone, replaced by a plain reference to the scalar. The assertion
  // also guards the next line against a null pointer.
  ASSERT_NE(loop->to->as_dereference_variable(), nullptr);
  EXPECT_STREQ(loop->to->as_dereference_variable()->variable->name, "v_y");
  auto *discard = static_cast<ir_instruction *>(main_sig->body.get_tail())->as_discard();
  ASSERT_NE(discard, nullptr);
  ASSERT_NE(discard->condition->as_dereference_variable(), nullptr);
  EXPECT_STREQ(discard->condition->as_dereference_variable()->variable->name, "k_x");
}

// A global walked only through the body of main has no declaration there.
TEST_F(FsIrTest, VariablesDeclaredInAnotherListStay) {
  // g is used one channel at a time and would qualify; what holds it back in the first call is
  // that main's list lacks its declaration.
  read_main_unconditional("(declare () vec2 g) (declare () float f)",
                          ASSIGN "(x) (var_ref g) (var_ref f)) " ASSIGN "(x) (var_ref f) (swiz x (var_ref g)))");
  const std::string before = spaced(body());
  // Called directly because run hands the pass the whole program. That also bypasses the
  // validation done by run, hence the explicit check of the tree.
  EXPECT_FALSE(brw_split_vector_variables(&signature("main")->body));
  check_ir_tree(&instructions);
  EXPECT_EQ(spaced(body()), before);
  // The whole program declares it.
  EXPECT_TRUE(run(brw_split_vector_variables));
  // The scalar f is now read as f.x, as in the table, and no declaration of g_x shows up because g
  // was not declared in main either.
  EXPECT_EQ(spaced(body()),
            spaced(ASSIGN "(x) (var_ref g_x) (swiz x (var_ref f))) " ASSIGN "(x) (var_ref f) (var_ref g_x))"));
}

// Shaders compiled by the front end, their inputs constants: after
// both splitting passes no expression has a vector operand, and the IR
// computes what it computed before.
struct value_case {
  const char *name;
  // Pasted after the declarations of p, q, s, k and r and before r is copied to gl_FragColor, so
  // it may use these names and must set all four channels of r.
  const char *body;  // computes vec4 r
};

// Lets a failing test show the row's name instead of the bytes of the struct.
std::ostream &operator<<(std::ostream &os, const value_case &c) { return os << c.name; }

class SplitValues : public FsIrTest, public ::testing::WithParamInterface<value_case> {
 protected:
  // Callback for visit_with_callback. data points to a bool that is set and never cleared, so one
  // flag can gather the result over several instructions.
  static void find_vector_operand(ir_instruction *ir, void *data) {
    ir_expression *expr = ir->as_expression();
    // The expression that assembles a vector is passed over, operands unchecked.
    if (expr == nullptr || expr->operation == ir_quadop_vector)
      return;
    for (unsigned i = 0; i < expr->get_num_operands(); i++) {
      // Looks at the operands and not at the result.
      if (expr->operands[i]->type->is_vector())
        *static_cast<bool *>(data) = true;
    }
  }
};

TEST_P(SplitValues, ComputeWhatTheShaderComputed) {
  // The inputs are constants inside main, so the interpreter needs no uniforms or varyings set up.
  // Their signs and sizes are mixed to make comparisons and clamps go both ways.
  compile_valid(std::string("#version 120\nvoid main() {"
                            "vec4 p = vec4(0.5, -2.0, 3.0, 1.25); vec4 q = vec4(4.0, 0.25, -1.0, 2.0);"
                            "float s = 1.5; bvec2 k = bvec2(true, false); vec4 r; ") +
                GetParam().body + " gl_FragColor = r; }\n");
  // The built-in bodies, so their vector expressions are split too.
  run(do_function_inline);
  // The reference run has to come before the splitting passes, which rewrite the same instruction
  // list in place.
  ir_interpreter reference;
  ASSERT_TRUE(reference.run_main(&instructions)) << reference.error << "\n" << body();
  const ir_constant *want = reference.value_named("gl_FragColor");
  ASSERT_NE(want, nullptr);

  // Expressions go first: a vector used whole in an expression is not split, so operations must be
  // broken into channels before the variables can be.
  run(brw_split_channel_expressions);
  // Repeats while the pass reports progress, at most four times, so a pass that keeps reporting
  // progress cannot hang the test.
  for (int round = 0; round < 4 && run(brw_split_vector_variables); round++) {}
  bool vector_operand = false;
  for (ir_instruction *ir : instructions.items<ir_instruction>())
    visit_with_callback(ir, find_vector_operand, &vector_operand);
  // Not an assertion, so the values are still compared when a vector operand is left over.
  EXPECT_FALSE(vector_operand) << body();

  // A second interpreter, so that no value of the first run can stand in for one the split IR
  // fails to compute.
  ir_interpreter split;
  ASSERT_TRUE(split.run_main(&instructions)) << split.error << "\n" << body();
  const ir_constant *got = split.value_named("gl_FragColor");
  ASSERT_NE(got, nullptr);
  // EXPECT_FLOAT_EQ accepts a difference of a few units in the last place, which leaves room for
  // rounding.
  for (unsigned c = 0; c < 4; c++)
    EXPECT_FLOAT_EQ(got->component_as_float(c), want->component_as_float(c)) << "channel " << c << "\n" << body();
}

// No results are listed, as the unsplit IR supplies them. In temporaries_by_channel t becomes (-2,
// -1.5, -0.5, -3.5), so r is (-3.5, -0.5, -1.5, -2); in comparisons c is (1, 1, 0, 1) and the
// second vector (1, 0, 0, 1), which gives (2, 1, 0, 2).
const value_case value_cases[] = {
    {"arithmetic", "vec3 a = p.xyz * s + q.xyz; r = vec4(a - p.yzw / q.x, s);"},
    {"dot_and_length", "r = vec4(dot(p, q), dot(p.xy, q.zw), length(q.yz), sqrt(abs(p.y)));"},
    {"comparisons",
     "bvec4 c = lessThan(p, q); r = vec4(c) + vec4(any(c), all(c), float(p == q), float(p.xy != q.xy));"},
    {"mixed_builtins", "r = clamp(p, -1.0, 1.0) * max(q, vec4(s)) + min(p, q) + step(0.5, p);"},
    {"bools", "bvec2 b = not(k); r = vec4(b, any(k), all(b));"},
    {"temporaries_by_channel", "vec4 t; t.x = p.y; t.y = q.z * s; t.z = -p.x; t.w = t.x + t.y; r = t.wzyx;"},
};
INSTANTIATE_TEST_SUITE_P(Shaders, SplitValues, ::testing::ValuesIn(value_cases));

}  // namespace
}  // namespace fs_ir_test
