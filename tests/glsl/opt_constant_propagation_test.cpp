// Constant propagation on small IR, before and after in printed form.
#include "opt_fixture.h"

namespace {

// body is the statement list placed in main and after is its full printed text, so a row also pins
// down what must stay unchanged. Floats are typed short but print with six decimals, so 1 has to
// be expected as 1.000000 even where nothing was propagated.
struct propagation_case {
  const char *name;
  const char *body;
  const char *after; /* printed body of main after the pass */
};

std::ostream &operator<<(std::ostream &os, const propagation_case &c) { return os << c.name; }

// u is a uniform that no row assigns, so the pass cannot know its value: storing u into a channel
// is how the rows kill a known constant.
#define DECLS                                                             \
  "(declare (uniform) float u) (declare () vec4 v) (declare () float y) " \
  "(declare () vec2 w) (declare () bool t)"
// Opens an assignment whose condition is constant true and leaves its parenthesis open; the text
// that follows must supply the write mask, the target, the value and the closing parenthesis.
#define T "(assign (constant bool (1)) "

class ConstantPropagation : public OptTest, public ::testing::WithParamInterface<propagation_case> {};

TEST_P(ConstantPropagation, PrintsPropagatedIr) {
  const propagation_case &c = GetParam();
  read_main(DECLS, c.body);
  run(do_constant_propagate);
  EXPECT_EQ(body(), c.after);
}

// Values are known per channel. With v = (1, 2, 3, 4) and then v.x = u, v.wz becomes (4, 3), but
// v.xw stays whole because x is unknown, even though w is still 4. In the first row v.y + v.x is 2
// + 1, printed as 3. Facts from before an if hold inside it, and a write in one branch ends them
// afterwards. Inside the loop y is not replaced, since the write below could reach the top of the
// next iteration. A conditional store may not run, so it teaches nothing.
const propagation_case propagation_cases[] = {
    {"swizzles_of_known_channels",
     T "(xy) (var_ref v) (constant vec2 (1 2))) " T
       "(x) (var_ref y) (expression float + (swiz y (var_ref v)) (swiz x (var_ref v))))",
     /* Folded where it is assigned, the value is known further on. */
     T "(xy) (var_ref v) (constant vec2 (1.000000 2.000000))) " T "(x) (var_ref y) (constant float (3.000000)))"},
    {"killed_channel_is_not_replaced",
     T "(xyzw) (var_ref v) (constant vec4 (1 2 3 4))) " T "(x) (var_ref v) (var_ref u)) " T
       "(xy) (var_ref w) (expression vec2 + (swiz xw (var_ref v)) (swiz wz (var_ref v))))",
     T "(xyzw) (var_ref v) (constant vec4 (1.000000 2.000000 3.000000 4.000000))) " T "(x) (var_ref v) (var_ref u)) " T
       "(xy) (var_ref w) (expression vec2 + (swiz xw (var_ref v))(constant vec2 (4.000000 "
       "3.000000))))"},
    {"write_through_a_variable_index_kills_every_channel",
     T "(xyzw) (var_ref v) (constant vec4 (1 2 3 4))) " T
       "(x) (array_ref (var_ref v) (expression int f2i (var_ref u))) (constant float (5))) " T
       "(xy) (var_ref w) (swiz zw (var_ref v)))",
     T "(xyzw) (var_ref v) (constant vec4 (1.000000 2.000000 3.000000 4.000000))) " T
       "(x) (array_ref (var_ref v) (expression int f2i (var_ref u))) (constant float (5.000000))) " T
       "(xy) (var_ref w) (swiz zw (var_ref v)))"},
    {"later_channels_after_partial_kill",
     T "(yz) (var_ref v) (constant vec2 (5 6))) " T "(y) (var_ref v) (var_ref u)) " T
       "(x) (var_ref y) (expression float neg (swiz z (var_ref v))))",
     T "(yz) (var_ref v) (constant vec2 (5.000000 6.000000))) " T "(y) (var_ref v) (var_ref u)) " T
       "(x) (var_ref y) (constant float (-6.000000)))"},
    {"available_in_both_branches_killed_after",
     T "(x) (var_ref y) (constant float (1))) "
       "(if (var_ref t) (" T "(xy) (var_ref w) (swiz xx (var_ref y)))) "
       "(" T "(x) (var_ref y) (var_ref u)))) " T "(xy) (var_ref w) (expression vec2 neg (swiz xx (var_ref y))))",
     T "(x) (var_ref y) (constant float (1.000000))) "
       "(if (var_ref t) (" T "(xy) (var_ref w) (constant vec2 (1.000000 1.000000)))) "
       "(" T "(x) (var_ref y) (var_ref u)))) " T "(xy) (var_ref w) (expression vec2 neg (swiz xx (var_ref y))))"},
    {"nothing_known_inside_loop_and_killed_after",
     T "(x) (var_ref y) (constant float (1))) "
       "(loop () () () () (" T "(xy) (var_ref w) (swiz xx (var_ref y))) " T "(x) (var_ref y) (var_ref u)) break)) " T
       "(xy) (var_ref w) (swiz xx (var_ref y)))",
     T "(x) (var_ref y) (constant float (1.000000))) "
       "(loop () () () () (" T "(xy) (var_ref w) (swiz xx (var_ref y))) " T "(x) (var_ref y) (var_ref u)) break)) " T
       "(xy) (var_ref w) (swiz xx (var_ref y)))"},
    {"conditional_constant_is_not_available",
     "(assign (var_ref t) (x) (var_ref y) (constant float (1))) " T "(xy) (var_ref w) (swiz xx (var_ref y)))",
     "(assign (var_ref t) (x) (var_ref y) (constant float (1.000000))) " T "(xy) (var_ref w) (swiz xx (var_ref y)))"},
};

// The row name becomes part of the test's name, so it must be unique in the table and use just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ConstantPropagation, ::testing::ValuesIn(propagation_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// y is a global, so calling a function of the shader may change it. The argument is read before
// the call and becomes 2; the negation after the call must go on reading y.
TEST_F(OptTest, ConstantPropagationForgetsAllAfterACall) {
  read(
      "((declare () float y) (declare () float z)"
      " (function f (signature void (parameters (declare (in) float a)) ()))"
      " (function main (signature void (parameters) (" T
      "(x) (var_ref y) (constant float (2))) "
      "(call f ((var_ref y))) " T "(x) (var_ref z) (expression float neg (var_ref y)))))))");
  /* Read from text, f counts as a built-in; a shader's own function may
   * write globals. */
  signature("f")->builtin = 0;
  EXPECT_TRUE(run(do_constant_propagate));
  EXPECT_EQ(body(), T
            "(x) (var_ref y) (constant float (2.000000))) "
            "(call f ((constant float (2.000000)))) " T "(x) (var_ref z) (expression float neg (var_ref y)))");
}

// f stays a built-in here, so y = 2 is known on both sides of the call. w = 3 is forgotten: f
// stores into it through the out parameter, so the argument must remain a variable, and the sum
// afterwards becomes 2 + w.
TEST_F(OptTest, ConstantPropagationKeepsAllButOutArgumentsAcrossABuiltin) {
  read(
      "((declare () float y) (declare () float z) (declare () float w)"
      " (function f (signature void (parameters (declare (in) float a) (declare (out) float b)) ()))"
      " (function main (signature void (parameters) (" T "(x) (var_ref y) (constant float (2))) " T
      "(x) (var_ref w) (constant float (3))) "
      "(call f ((var_ref y) (var_ref w))) " T "(x) (var_ref z) (expression float + (var_ref y) (var_ref w)))))))");
  EXPECT_TRUE(run(do_constant_propagate));
  EXPECT_EQ(body(),
            T "(x) (var_ref y) (constant float (2.000000))) " T
              "(x) (var_ref w) (constant float (3.000000))) (call f ((constant float (2.000000)) (var_ref w))) " T
              "(x) (var_ref z) (expression float + (constant float (2.000000)) (var_ref w)))");
}

// b.y is 1, so its negation prints as 0; bools print as integers, without decimals. b is declared
// inside main, which is why the expected text starts with its declaration.
TEST_F(OptTest, ConstantPropagationOfBools) {
  read_main(DECLS, "(declare () bvec2 b) " T "(xy) (var_ref b) (constant bvec2 (0 1))) " T
                   "(x) (var_ref t) (expression bool ! (swiz y (var_ref b))))");
  EXPECT_TRUE(run(do_constant_propagate));
  /* Both channels are known: the whole of b is replaced, then folded. */
  EXPECT_EQ(body(), "(declare () bvec2 b) " T "(xy) (var_ref b) (constant bvec2 (0 1))) " T
                    "(x) (var_ref t) (constant bool (0)))");
}

}  // namespace
