// Copy propagation and constant-variable detection on small IR, before
// and after in printed form.
#include "opt_fixture.h"

namespace {

#define T "(assign (constant bool (1)) "
#define DECLS                                                              \
  "(declare (uniform) float u) (declare () float a) (declare () float b) " \
  "(declare () float c) (declare () bool p)"

// progress is the value the pass has to return. In the rows with false, after repeats body word
// for word, so both the report and the text must show that nothing was touched.
struct copy_case {
  const char *name;
  const char *body;
  const char *after;
  bool progress;
};

// GoogleTest shows a failing parameter through this operator and would otherwise dump the struct's
// bytes. It has to be in the struct's own namespace to be found.
std::ostream &operator<<(std::ostream &os, const copy_case &c) { return os << c.name; }

class CopyPropagation : public OptTest, public ::testing::WithParamInterface<copy_case> {};

TEST_P(CopyPropagation, PrintsPropagatedIr) {
  const copy_case &c = GetParam();
  read_main(DECLS, c.body);
  EXPECT_EQ(run(do_copy_propagate), c.progress);
  EXPECT_EQ(body(), c.after);
}

// After a = b, a read of a may become a read of b while neither has changed. Take b = 3: once b =
// u runs, a still holds 3 but b may not, so c = -a must keep reading a. A copy made in a branch is
// dropped after the if, as the branch may not have run. The loop row expects no replacement inside
// the loop, although its body writes just c. a = a is not deleted: its condition turns into
// constant false, which counts as progress.
const copy_case copy_cases[] = {
    {"copy_is_read_through", T "(x) (var_ref a) (var_ref b)) " T "(x) (var_ref c) (expression float neg (var_ref a)))",
     T "(x) (var_ref a) (var_ref b)) " T "(x) (var_ref c) (expression float neg (var_ref b)))", true},
    {"write_to_source_ends_the_copy",
     T "(x) (var_ref a) (var_ref b)) " T "(x) (var_ref b) (var_ref u)) " T
       "(x) (var_ref c) (expression float neg (var_ref a)))",
     T "(x) (var_ref a) (var_ref b)) " T "(x) (var_ref b) (var_ref u)) " T
       "(x) (var_ref c) (expression float neg (var_ref a)))",
     false},
    {"self_assignment_gets_false_condition", T "(x) (var_ref a) (var_ref a))",
     "(assign (constant bool (0)) (x) (var_ref a) (var_ref a))", true},
    {"copy_inside_branch_is_gone_after",
     "(if (var_ref p) (" T "(x) (var_ref a) (var_ref b))) ()) " T "(x) (var_ref c) (expression float neg (var_ref a)))",
     "(if (var_ref p) (" T "(x) (var_ref a) (var_ref b))) ()) " T "(x) (var_ref c) (expression float neg (var_ref a)))",
     false},
    {"copy_before_branch_is_used_inside",
     T "(x) (var_ref a) (var_ref b)) "
       "(if (var_ref p) (" T "(x) (var_ref c) (expression float neg (var_ref a)))) ())",
     T "(x) (var_ref a) (var_ref b)) "
       "(if (var_ref p) (" T "(x) (var_ref c) (expression float neg (var_ref b)))) ())",
     true},
    {"copy_before_loop_is_not_used_inside",
     T "(x) (var_ref a) (var_ref b)) "
       "(loop () () () () (" T "(x) (var_ref c) (expression float neg (var_ref a))) break))",
     T "(x) (var_ref a) (var_ref b)) "
       "(loop () () () () (" T "(x) (var_ref c) (expression float neg (var_ref a))) break))",
     false},
    {"conditional_copy_is_not_recorded",
     "(assign (var_ref p) (x) (var_ref a) (var_ref b)) " T "(x) (var_ref c) (expression float neg (var_ref a)))",
     "(assign (var_ref p) (x) (var_ref a) (var_ref b)) " T "(x) (var_ref c) (expression float neg (var_ref a)))",
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, CopyPropagation, ::testing::ValuesIn(copy_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// f is handed c, not a or b, yet the copy a = b must not be used after the call: c = a stays and
// the pass reports no change.
TEST_F(OptTest, CopyPropagationForgetsAllAfterACall) {
  read(
      "((declare () float a) (declare () float b) (declare () float c)"
      " (function f (signature void (parameters (declare (inout) float x)) ()))"
      " (function main (signature void (parameters) (" T "(x) (var_ref a) (var_ref b)) (call f ((var_ref c))) " T
      "(x) (var_ref c) (var_ref a))))))");
  EXPECT_FALSE(run(do_copy_propagate));
}

// Detection has to come before folding: it finds that 1 + 2 makes k a constant, and the fold can
// then turn k * 2 into 6. The assignment to k stays, with its value folded to 3.
TEST_F(OptTest, ConstantVariableFoldsThroughItsValue) {
  read_main(DECLS, "(declare () float k) " T
                   "(x) (var_ref k) (expression float + (constant "
                   "float (1)) (constant float (2)))) " T
                   "(x) (var_ref c) (expression float * (var_ref k) (constant float (2))))");
  EXPECT_TRUE(run(do_constant_variable_replacement));
  EXPECT_TRUE(run(do_constant_fold));
  EXPECT_EQ(body(), "(declare () float k) " T "(x) (var_ref k) (constant float (3.000000))) " T
                    "(x) (var_ref c) (constant float (6.000000)))");
}

struct constant_variable_case {
  const char *name;
  const char *body;
};

std::ostream &operator<<(std::ostream &os, const constant_variable_case &c) { return os << c.name; }

class ConstantVariableRejects : public OptTest, public ::testing::WithParamInterface<constant_variable_case> {};

TEST_P(ConstantVariableRejects, KeepsTheVariable) {
  read(
      "((declare () float g) (function f (signature void (parameters (declare (out) float x)) ()))"
      " (function main (signature void (parameters) ((declare () float k) " +
      std::string(GetParam().body) + ")))))");
  EXPECT_FALSE(run(do_constant_variable_replacement_per_function));
}

// Each row breaks one condition for treating a variable as a constant. Two stores of the same 1
// are still two, so equal values do not help, and passing k as an out argument counts as a store
// too. Whether g < 0 holds is not known beforehand, so that store may not run. g itself is
// declared outside the body being walked.
const constant_variable_case constant_variable_rejects[] = {
    {"assigned_twice", T "(x) (var_ref k) (constant float (1))) " T "(x) (var_ref k) (constant float (1)))"},
    {"conditional",
     "(assign (expression bool < (var_ref g) (constant float (0))) (x) (var_ref k) (constant float (1)))"},
    {"out_argument_counts", T "(x) (var_ref k) (constant float (1))) (call f ((var_ref k)))"},
    {"declared_outside_the_body", T "(x) (var_ref g) (constant float (1)))"},
    {"not_constant", T "(x) (var_ref k) (var_ref g))"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConstantVariableRejects, ::testing::ValuesIn(constant_variable_rejects),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(OptTest, ConstantVariableWholeListSeesGlobals) {
  read("((declare () float g) (function main (signature void (parameters) (" T
       "(x) (var_ref g) (constant float (1))))))) ");
  // The per-function run goes first, while g has no recorded value yet; it must refuse because g's
  // declaration lies outside main. The pass over the whole list sees both the declaration and the
  // single store.
  EXPECT_FALSE(run(do_constant_variable_replacement_per_function));
  EXPECT_TRUE(run(do_constant_variable_replacement));
  // ASSERT leaves the test on failure, so the read of the value further down cannot go through a
  // null pointer.
  ASSERT_NE(variable("g"), nullptr);
  ASSERT_NE(variable("g")->const_value, nullptr);
  EXPECT_EQ(variable("g")->const_value->component_as_float(0), 1.0f);
}

}  // namespace
