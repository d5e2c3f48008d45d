// Constant folding and algebraic simplification on small IR, before and
// after in printed form.
#include "opt_fixture.h"

namespace {

// Shared by the folding and the algebraic tables. The expected text is compared with the printed
// body character by character, so its spacing and float format must match the printer's.
struct pass_case {
  const char *name;
  const char *globals;
  const char *body;
  const char *after; /* printed body of main after the pass */
  // Stated by hand because the text cannot show it: variable_rhs_only_loses_true_condition prints
  // the same before and after, yet the pass reports a change.
  bool progress;
};

std::ostream &operator<<(std::ostream &os, const pass_case &c) { return os << c.name; }

// Pastes string literals into one unconditional scalar assignment. It builds expected output as
// well as input, so its single spaces have to match what the printer writes.
#define ASSIGN_X(lhs, rhs) "(assign (constant bool (1)) (x) " lhs " " rhs ")"

class ConstantFold : public OptTest, public ::testing::WithParamInterface<pass_case> {};

TEST_P(ConstantFold, PrintsFoldedIr) {
  const pass_case &c = GetParam();
  read_main(c.globals, c.body);
  EXPECT_EQ(run(do_constant_fold), c.progress);
  EXPECT_EQ(body(), c.after);
  // A pass that went on reporting changes on settled IR would never release a caller that loops
  // until there is no progress.
  EXPECT_FALSE(run(do_constant_fold)) << "a second run finds nothing more";
}

// Folding reaches as far up the tree as its operands are constant: 2 * 3 + 1 becomes 7, while in u
// + 2 * 3 only the product folds, to 6. A constant condition is settled too: 2 < 1 removes the
// assignment and leaves an empty body, 1 < 2 leaves it unconditional. The array a is not constant,
// so its dereference stays and just the index 1 + 2 becomes 3. In the last row the condition is
// dropped from the node, but an absent condition still prints as (constant bool (1)), so the text
// is equal.
const pass_case fold_cases[] = {
    {"nested_expression_folds_whole", "(declare () float y)",
     ASSIGN_X("(var_ref y)",
              "(expression float + (expression float * (constant float (2)) "
              "(constant float (3))) (constant float (1)))"),
     "(assign (constant bool (1)) (x) (var_ref y) (constant float (7.000000)))", true},
    {"variable_operand_stops_folding", "(declare (uniform) float u) (declare () float y)",
     ASSIGN_X("(var_ref y)",
              "(expression float + (var_ref u) (expression float * (constant "
              "float (2)) (constant float (3))))"),
     "(assign (constant bool (1)) (x) (var_ref y) (expression float + (var_ref u) (constant "
     "float (6.000000))))",
     true},
    {"false_condition_removes_assignment", "(declare () float y)",
     "(assign (expression bool < (constant float (2)) (constant float (1))) (x) (var_ref y) "
     "(constant float (1)))",
     "", true},
    {"true_condition_is_dropped", "(declare () float y)",
     "(assign (expression bool < (constant float (1)) (constant float (2))) (x) (var_ref y) "
     "(constant float (1)))",
     "(assign (constant bool (1)) (x) (var_ref y) (constant float (1.000000)))", true},
    {"array_index_inside_dereference_folds", "(declare () (array float 4) a) (declare () float y)",
     ASSIGN_X("(var_ref y)",
              "(array_ref (var_ref a) (expression int + (constant int (1)) "
              "(constant int (2))))"),
     "(assign (constant bool (1)) (x) (var_ref y) (array_ref (var_ref a) (constant int (3))))", true},
    {"swizzle_of_constant_folds", "(declare () float y)", ASSIGN_X("(var_ref y)", "(swiz y (constant vec2 (1 2)))"),
     "(assign (constant bool (1)) (x) (var_ref y) (constant float (2.000000)))", true},
    /* The reader spells "always" as a constant true condition. */
    {"variable_rhs_only_loses_true_condition", "(declare (uniform) float u) (declare () float y)",
     ASSIGN_X("(var_ref y)", "(var_ref u)"), "(assign (constant bool (1)) (x) (var_ref y) (var_ref u))", true},
};

// The lambda names the tests after the rows, so two rows of this table may not share a name.
INSTANTIATE_TEST_SUITE_P(Cases, ConstantFold, ::testing::ValuesIn(fold_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// An out argument has to remain something f can write to, so r must stay a variable reference
// while the in argument 1 + 2 folds to 3.
TEST_F(OptTest, ConstantFoldTouchesOnlyInArguments) {
  // Reads a complete function list instead of a main body, since the call needs f to be defined as
  // well.
  read(
      "((function f (signature void (parameters (declare (in) float a) (declare (out) float b))"
      " ()))"
      " (function main (signature void (parameters) ((declare () float r)"
      " (call f ((expression float + (constant float (1)) (constant float (2))) (var_ref r)))))))");
  EXPECT_TRUE(run(do_constant_fold));
  EXPECT_EQ(body(), "(declare () float r) (call f ((constant float (3.000000)) (var_ref r)))");
}

TEST_F(OptTest, EmptyListMakesNoProgress) {
  EXPECT_FALSE(do_constant_fold(&instructions));
  EXPECT_FALSE(do_algebraic_simplify(&instructions));
}

class Algebraic : public OptTest, public ::testing::WithParamInterface<pass_case> {};

// Makes no second run, unlike the folding test: a rewrite may leave constants side by side that
// another pass has to combine.
TEST_P(Algebraic, PrintsSimplifiedIr) {
  const pass_case &c = GetParam();
  read_main(c.globals, c.body);
  EXPECT_EQ(run(do_algebraic_simplify), c.progress);
  EXPECT_EQ(body(), c.after);
}

// The operands are uniforms, whose values the pass cannot know, so a rewrite has to follow from
// the operators or from a constant beside them. The variables with an empty mode are the
// destinations, one for each result type the rows produce.
#define VARS                                                                                  \
  "(declare (uniform) float a) (declare (uniform) float b) (declare (uniform) vec3 v) "       \
  "(declare (uniform) int i) (declare (uniform) bool p) (declare (uniform) bool q) "          \
  "(declare (uniform) mat2 m) (declare () float y) (declare () vec3 w) (declare () vec4 w4) " \
  "(declare () int k) (declare () bool t) (declare () vec2 w2)"

// A rewrite must keep the type of the expression: a * vec4(1) is a vec4, so the float a is widened
// with xxxx rather than used bare. rcp is for floats, so 1 / i in integers stays a division,
// though i / 1 still becomes i. (a + 1) + 2 turns into (2 + 1) + a, which brings the constants
// together without adding them. A matrix operand blocks the rules even beside a zero vector, since
// * is then not componentwise; that row's text differs only in how floats are printed, so progress
// is false.
const pass_case algebraic_cases[] = {
    {"not_less_becomes_gequal", VARS,
     ASSIGN_X("(var_ref t)", "(expression bool ! (expression bool < (var_ref a) (var_ref b)))"),
     ASSIGN_X("(var_ref t)", "(expression bool >= (var_ref a) (var_ref b))"), true},
    {"not_equal_becomes_nequal", VARS,
     ASSIGN_X("(var_ref t)", "(expression bool ! (expression bool == (var_ref a) (var_ref b)))"),
     ASSIGN_X("(var_ref t)", "(expression bool != (var_ref a) (var_ref b))"), true},
    {"rcp_of_rcp", VARS, ASSIGN_X("(var_ref y)", "(expression float rcp (expression float rcp (var_ref a)))"),
     ASSIGN_X("(var_ref y)", "(var_ref a)"), true},
    {"rcp_of_sqrt_is_rsq", VARS, ASSIGN_X("(var_ref y)", "(expression float rcp (expression float sqrt (var_ref a)))"),
     ASSIGN_X("(var_ref y)", "(expression float rsq (var_ref a))"), true},
    {"vec3_plus_zero", VARS,
     "(assign (constant bool (1)) (xyz) (var_ref w) (expression vec3 + (var_ref v) (constant "
     "vec3 (0 0 0))))",
     "(assign (constant bool (1)) (xyz) (var_ref w) (var_ref v))", true},
    {"scalar_times_one_vector_is_widened", VARS,
     "(assign (constant bool (1)) (xyzw) (var_ref w4) (expression vec4 * (var_ref a) (constant "
     "vec4 (1 1 1 1))))",
     "(assign (constant bool (1)) (xyzw) (var_ref w4) (swiz xxxx (var_ref a)))", true},
    {"times_zero_is_zero", VARS,
     ASSIGN_X("(var_ref y)",
              "(expression float * (expression float sin (var_ref a)) (constant "
              "float (0)))"),
     ASSIGN_X("(var_ref y)", "(constant float (0.000000))"), true},
    {"zero_minus_is_negation", VARS, ASSIGN_X("(var_ref y)", "(expression float - (constant float (0)) (var_ref a))"),
     ASSIGN_X("(var_ref y)", "(expression float neg (var_ref a))"), true},
    {"one_over_float_is_rcp", VARS, ASSIGN_X("(var_ref y)", "(expression float / (constant float (1)) (var_ref a))"),
     ASSIGN_X("(var_ref y)", "(expression float rcp (var_ref a))"), true},
    {"one_over_int_stays_division", VARS, ASSIGN_X("(var_ref k)", "(expression int / (constant int (1)) (var_ref i))"),
     ASSIGN_X("(var_ref k)", "(expression int / (constant int (1)) (var_ref i))"), false},
    {"divide_by_one", VARS, ASSIGN_X("(var_ref k)", "(expression int / (var_ref i) (constant int (1)))"),
     ASSIGN_X("(var_ref k)", "(var_ref i)"), true},
    {"and_true", VARS, ASSIGN_X("(var_ref t)", "(expression bool && (constant bool (1)) (var_ref p))"),
     ASSIGN_X("(var_ref t)", "(var_ref p)"), true},
    {"and_false", VARS, ASSIGN_X("(var_ref t)", "(expression bool && (var_ref q) (constant bool (0)))"),
     ASSIGN_X("(var_ref t)", "(constant bool (0))"), true},
    {"xor_true_is_not", VARS, ASSIGN_X("(var_ref t)", "(expression bool ^^ (var_ref p) (constant bool (1)))"),
     ASSIGN_X("(var_ref t)", "(expression bool ! (var_ref p))"), true},
    {"xor_false", VARS, ASSIGN_X("(var_ref t)", "(expression bool ^^ (constant bool (0)) (var_ref p))"),
     ASSIGN_X("(var_ref t)", "(var_ref p)"), true},
    {"or_true", VARS, ASSIGN_X("(var_ref t)", "(expression bool || (var_ref p) (constant bool (1)))"),
     ASSIGN_X("(var_ref t)", "(constant bool (1))"), true},
    {"or_false", VARS, ASSIGN_X("(var_ref t)", "(expression bool || (constant bool (0)) (var_ref q))"),
     ASSIGN_X("(var_ref t)", "(var_ref q)"), true},
    {"constants_are_moved_together", VARS,
     ASSIGN_X("(var_ref y)",
              "(expression float + (expression float + (var_ref a) (constant "
              "float (1))) (constant float (2)))"),
     ASSIGN_X("(var_ref y)",
              "(expression float + (expression float + (constant float "
              "(2.000000)) (constant float (1.000000))) (var_ref a))"),
     true},
    {"matrix_operand_disables_rewrites", VARS,
     "(assign (constant bool (1)) (xy) (var_ref w2) (expression vec2 * (var_ref m) (constant "
     "vec2 (0 0))))",
     "(assign (constant bool (1)) (xy) (var_ref w2) (expression vec2 * (var_ref m) (constant "
     "vec2 (0.000000 0.000000))))",
     false},
};

// The prefix Cases can be used again because the suite name after it differs.
INSTANTIATE_TEST_SUITE_P(Cases, Algebraic, ::testing::ValuesIn(algebraic_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(OptTest, SunkConstantsFoldToOneConstant) {
  read_main(VARS, ASSIGN_X("(var_ref y)",
                           "(expression float + (expression float + (var_ref a) "
                           "(constant float (1))) (constant float (2)))"));
  // The order matters: folding first would combine nothing, because neither a + 1 nor the sum
  // around it is constant. Moving the constants gives (2 + 1) + a, and folding then turns the
  // inner sum into 3.
  EXPECT_TRUE(run(do_algebraic_simplify));
  EXPECT_TRUE(run(do_constant_fold));
  EXPECT_EQ(body(), ASSIGN_X("(var_ref y)",
                             "(expression float + (constant float (3.000000)) "
                             "(var_ref a))"));
}

}  // namespace
