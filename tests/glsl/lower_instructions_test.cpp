// Instruction lowering on small IR, before and after in printed form.
#include "opt_fixture.h"

namespace {

struct lower_case {
  const char *name;
  // LOWER_* bits, handed to the pass unchanged. Both mod rows add LOWER_DIV, because lowering %
  // leaves a division behind that this bit then turns into a multiplication by rcp.
  int mask;
  const char *rhs;   /* assigned to the float y, or the int k */
  const char *after; /* printed body of main */
};

// GoogleTest prints a failing parameter through this operator; without it the raw bytes of the
// struct would be dumped.
std::ostream &operator<<(std::ostream &os, const lower_case &c) { return os << c.name; }

// OptTest is already a fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second ::testing::Test base.
class LowerInstructions : public OptTest, public ::testing::WithParamInterface<lower_case> {};

// Opens an unconditional assignment to y and leaves it unclosed: the value and the last
// parenthesis have to follow.
#define LHS_Y "(assign (constant bool (1)) (x) (var_ref y) "

TEST_P(LowerInstructions, PrintsLoweredIr) {
  const lower_case &c = GetParam();
  read_main(
      "(declare (uniform) float a) (declare (uniform) float b) (declare (uniform) int i) "
      "(declare (uniform) int j) (declare (uniform) uint u) (declare (uniform) uint v) (declare () float y)",
      LHS_Y + std::string(c.rhs) + ")");
  // The lambda captures nothing and gets the mask from the static GetParam() instead of c, so it
  // can still convert to a plain function pointer.
  EXPECT_TRUE(run([](exec_list *list) { return lower_selected_instructions(list, GetParam().mask); }));
  // The expected text is compared as it stands, without squeeze, so its spacing must be exactly
  // what body() returns.
  EXPECT_EQ(body(), c.after);
}

// The expected forms rest on identities: exp(a) = exp2(a * log2(e)), log(a) = log2(a) * ln(2),
// pow(a, b) = exp2(b * log2(a)). An operand that the lowered form reads twice is first copied to a
// temporary, mod_a or mod_b. For int % with i = 7 and j = 3, the float quotient 2.33 truncates to
// 2, and 7 - 3 * 2 gives 1. Integer rows wrap their value in i2f or u2f because y is a float.
const lower_case lower_cases[] = {
    {"sub", LOWER_SUB, "(expression float - (var_ref a) (var_ref b))",
     LHS_Y "(expression float + (var_ref a) (expression float neg (var_ref b))))"},
    {"float_div_gains_rcp", LOWER_DIV, "(expression float / (var_ref a) (var_ref b))",
     LHS_Y "(expression float * (var_ref a) (expression float rcp (var_ref b))))"},
    {"int_div_goes_through_float", LOWER_DIV, "(expression float i2f (expression int / (var_ref i) (var_ref j)))",
     LHS_Y "(expression float i2f (expression int f2i (expression float * (expression float i2f "
           "(var_ref i)) (expression float rcp (expression float i2f (var_ref j)))))))"},
    {"exp", LOWER_EXP, "(expression float exp (var_ref a))",
     LHS_Y "(expression float exp2 (expression float * (var_ref a) (constant float (1.442695)))))"},
    {"pow", LOWER_POW, "(expression float pow (var_ref a) (var_ref b))",
     LHS_Y "(expression float exp2 (expression float * (var_ref b) (expression float log2 "
           "(var_ref a)))))"},
    {"log", LOWER_LOG, "(expression float log (var_ref a))",
     LHS_Y "(expression float * (expression float log2 (var_ref a)) (constant float "
           "(0.693147))))"},
    {"mod_with_div", LOWER_MOD | LOWER_DIV, "(expression float % (var_ref a) (var_ref b))",
     "(declare (temporary) float mod_b) (assign (constant bool (1)) (x) (var_ref mod_b) (var_ref b)) " LHS_Y
     "(expression float * (var_ref mod_b) (expression float fract (expression float * "
     "(var_ref a) (expression float rcp (var_ref mod_b))))))"},
    /* The quotient converts back to unsigned. */
    {"uint_div_goes_through_float", LOWER_DIV, "(expression float u2f (expression uint / (var_ref u) (var_ref v)))",
     LHS_Y "(expression float u2f (expression uint f2i (expression float * (expression float u2f (var_ref u)) "
           "(expression float rcp (expression float u2f (var_ref v)))))))"},
    /* Integers keep no fraction: a - b * (a / b). */
    {"int_mod_subtracts_the_truncated_quotient", LOWER_MOD | LOWER_DIV,
     "(expression float i2f (expression int % (var_ref i) (var_ref j)))",
     "(declare (temporary) int mod_a) (assign (constant bool (1)) (x) (var_ref mod_a) (var_ref i)) "
     "(declare (temporary) int mod_b) (assign (constant bool (1)) (x) (var_ref mod_b) (var_ref j)) " LHS_Y
     "(expression float i2f (expression int - (var_ref mod_a) (expression int * (var_ref mod_b) (expression int f2i "
     "(expression float * (expression float i2f (var_ref mod_a)) (expression float rcp (expression float i2f "
     "(var_ref mod_b)))))))))"},
    {"only_selected_bits", LOWER_SUB,
     "(expression float / (expression float - (var_ref a) "
     "(var_ref b)) (var_ref b))",
     LHS_Y "(expression float / (expression float + (var_ref a) (expression float neg (var_ref "
           "b))) (var_ref b)))"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LowerInstructions, ::testing::ValuesIn(lower_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A mask of 0 selects no lowering, so even a subtraction, which LOWER_SUB would rewrite, has to be
// reported as no progress.
TEST_F(OptTest, LowerInstructionsWithNoBitsChangesNothing) {
  read_main("(declare (uniform) float a) (declare () float y)", LHS_Y "(expression float - (var_ref a) (var_ref a)))");
  EXPECT_FALSE(run([](exec_list *list) { return lower_selected_instructions(list, 0); }));
}

}  // namespace
