// Loop analysis on small IR: how the variables of a loop are classified,
// which ifs are its exit tests and how many jumps belong to it.
#include "glsl/loop_analysis.h"
#include "opt_fixture.h"

#include <memory>

namespace {

// The order matters: ClassifiesTheVariable uses these values as indexes into its names array,
// whose strings must match those class_of() returns.
enum variable_class { invariant, inductor, neither };

struct analysis_case {
  const char *name;
  const char *body;     /* of the one loop in main */
  const char *variable; /* looked up in that loop */
  // An invariant keeps one value through all turns, an inductor changes by the same step on each
  // turn, and neither covers everything the analysis cannot prove to be one of these.
  variable_class expected;
  const char *step; /* printed step of an inductor */
  // Only leading ifs with a lone break and an empty else count. The search stops at the first
  // other statement, so an exit test placed after the increment gives 0.
  unsigned exit_tests;
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
std::ostream &operator<<(std::ostream &os, const analysis_case &c) { return os << c.name; }

// The uniforms n, a and b are never written by the loops, so they serve as loop constants.
// Function f writes 1 to its out parameter and g has an empty body, which gives the call cases one
// callee that changes its argument and one that changes nothing.
#define DECLS                                                                                    \
  "(declare () int i) (declare () int k) (declare () float t) (declare (uniform) int n) "        \
  "(declare (uniform) float a) (declare (uniform) float b) "                                     \
  "(function f (signature void (parameters (declare (out) int o)) ((assign (constant bool (1)) " \
  "(x) (var_ref o) (constant int (1)))))) "                                                      \
  "(function g (signature void (parameters) ())) "
// Leaves the loop once i >= n. Since n is a uniform, the test is recognised although no iteration
// count can be worked out from it.
#define EXIT_TEST "(if (expression bool >= (var_ref i) (var_ref n)) (break) ()) "
#define I_PLUS_1 "(assign (constant bool (1)) (x) (var_ref i) (expression int + (var_ref i) (constant int (1)))) "

class LoopAnalysis : public OptTest, public ::testing::WithParamInterface<analysis_case> {
 protected:
  // Looks only at the top level of main, so a nested loop is not found; the result is null if main
  // has no loop there.
  ir_loop *first_loop() {
    for (ir_instruction *ir : signature("main")->body.items<ir_instruction>()) {
      if (ir_loop *loop = ir->as_loop())
        return loop;
    }
    return nullptr;
  }

  // Matches by variable pointer, as each list holds loop_variable records and not the variables
  // themselves.
  static const char *class_of(loop_summary *ls, ir_variable *var) {
    for (loop_variable *lv : ls->invariants.items<loop_variable>()) {
      if (lv->var == var)
        return "invariant";
    }
    for (loop_variable *lv : ls->inductors.items<loop_variable>()) {
      if (lv->var == var)
        return "inductor";
    }
    return "neither";
  }
};

TEST_P(LoopAnalysis, ClassifiesTheVariable) {
  const analysis_case &c = GetParam();
  // The four empty lists of the loop are its counter, start, limit and step. They stay empty until
  // the loop controls pass fills them in.
  read_main(DECLS, std::string("(loop () () () () (") + c.body + "))");
  /* The reader marks its functions built in; these are the shader's. */
  signature("f")->builtin = false;
  signature("g")->builtin = false;
  // The caller owns the returned state, and the summaries are looked up in it, so it has to stay
  // alive until the last expectation.
  std::unique_ptr<loop_analysis_state> loops(do_loop_analysis(&instructions));
  check_ir_tree(&instructions);
  loop_summary *ls = loops->get(first_loop());
  ASSERT_NE(ls, nullptr);
  loop_variable *lv = ls->get(variable(c.variable));
  ASSERT_NE(lv, nullptr) << "every variable the loop touches has a record";
  const char *names[] = {"invariant", "inductor", "neither"};
  EXPECT_STREQ(class_of(ls, lv->var), names[c.expected]);
  if (c.expected == inductor) {
    // A plain counter is its own base and has no scale.
    EXPECT_EQ(lv->base_counter, lv->var);
    EXPECT_EQ(lv->step_scale, nullptr);
    // The step is compared as printed IR and is not folded: i - 2 yields the negation of the
    // constant 2, not the constant -2.
    EXPECT_EQ(print(lv->step), c.step);
  }
  EXPECT_EQ(ls->exit_tests.length(), c.exit_tests);
  EXPECT_EQ(ls->iteration_bound, -1) << "the loop controls set it";
}

// Each row changes one detail of the canonical loop. For example, 3 + i is still a counter, but 2
// - i is not: from 0 it goes 2, 0, 2, with no fixed step. A uniform n will do as a step because it
// is constant within the loop. Assigning t = a * b once gives an invariant, unless t is read
// earlier in the body, where the first turn still sees the value from before the loop. A second,
// conditional or nested write to i, or a call, spoils the counter.
const analysis_case analysis_cases[] = {
    {"canonical_counter", EXIT_TEST I_PLUS_1, "i", inductor, "(constant int (1))", 1},
    {"canonical_limit", EXIT_TEST I_PLUS_1, "n", invariant, "", 1},
    {"counter_minus_two",
     EXIT_TEST "(assign (constant bool (1)) (x) (var_ref i) (expression int - (var_ref i) (constant int (2))))", "i",
     inductor, "(expression int neg (constant int (2)))", 1},
    {"counter_on_the_right",
     EXIT_TEST "(assign (constant bool (1)) (x) (var_ref i) (expression int + (constant int (3)) (var_ref i)))", "i",
     inductor, "(constant int (3))", 1},
    {"two_minus_counter_is_not",
     EXIT_TEST "(assign (constant bool (1)) (x) (var_ref i) (expression int - (constant int (2)) (var_ref i)))", "i",
     neither, "", 1},
    {"loop_constant_step",
     EXIT_TEST "(assign (constant bool (1)) (x) (var_ref i) (expression int + (var_ref i) (var_ref n)))", "i", inductor,
     "(var_ref n)", 1},
    {"assigned_twice", EXIT_TEST I_PLUS_1 I_PLUS_1, "i", neither, "", 1},
    {"assigned_in_an_if", EXIT_TEST "(if (expression bool < (var_ref a) (var_ref b)) (" I_PLUS_1 ") ())", "i", neither,
     "", 1},
    {"conditional_assignment",
     EXIT_TEST "(assign (expression bool < (var_ref a) (var_ref b)) (x) (var_ref i) (expression int + "
               "(var_ref i) (constant int (1))))",
     "i", neither, "", 1},
    {"product_of_constants",
     EXIT_TEST "(assign (constant bool (1)) (x) (var_ref t) (expression float * (var_ref a) (var_ref b))) " I_PLUS_1,
     "t", invariant, "", 1},
    {"read_before_its_assignment",
     EXIT_TEST "(assign (constant bool (1)) (x) (var_ref k) (expression int f2i (var_ref t))) "
               "(assign (constant bool (1)) (x) (var_ref t) (expression float * (var_ref a) (var_ref b))) " I_PLUS_1,
     "t", neither, "", 1},
    {"exit_test_after_a_statement", I_PLUS_1 EXIT_TEST, "i", inductor, "(constant int (1))", 0},
    {"if_with_else_ends_the_search",
     "(if (expression bool >= (var_ref i) (var_ref n)) (break) ((assign (constant bool (1)) (x) "
     "(var_ref k) (constant int (0))))) " EXIT_TEST I_PLUS_1,
     "i", inductor, "(constant int (1))", 0},
    {"two_exit_tests", EXIT_TEST "(if (expression bool < (var_ref a) (var_ref b)) (break) ()) " I_PLUS_1, "i", inductor,
     "(constant int (1))", 2},
    // Writes the analysis cannot see as plain assignments.
    {"assigned_in_a_nested_loop", EXIT_TEST "(loop () () () () (" I_PLUS_1 "break)) " I_PLUS_1, "i", neither, "", 1},
    {"out_argument_of_a_call", EXIT_TEST "(call f ((var_ref i))) " I_PLUS_1, "i", neither, "", 1},
    {"call_of_a_function_with_a_body", EXIT_TEST "(call g ()) " I_PLUS_1, "i", neither, "", 1},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LoopAnalysis, ::testing::ValuesIn(analysis_cases),
                         [](const auto &info) { return std::string(info.param.name); });

/* A constant declared in a branch of the loop body is set again on every
 * turn that takes the branch: assigned conditionally, not invariant. */
TEST_F(LoopAnalysis, ReadOnlyVariableAssignedInABranch) {
  // A TEST_F on this parameterized fixture runs once without a parameter, so it must not call
  // GetParam().
  read_main(DECLS, "(loop () () () () (" EXIT_TEST
                   "(if (expression bool < (var_ref a) (var_ref b)) ("
                   "(assign (constant bool (1)) (x) (var_ref t) (constant float (0.25)))) ()) " I_PLUS_1 "))");
  // The flag is set by hand on the finished IR. It must not be enough to make t an invariant,
  // since the assignment is skipped on turns where a < b is false.
  variable("t")->read_only = 1;
  std::unique_ptr<loop_analysis_state> loops(do_loop_analysis(&instructions));
  loop_summary *ls = loops->get(first_loop());
  ASSERT_NE(ls, nullptr);
  EXPECT_STREQ(class_of(ls, variable("t")), "neither");
}

TEST_F(OptTest, LoopJumpsCountForTheirInnermostLoop) {
  read_main(DECLS, "(loop () () () () (" EXIT_TEST
                   "(loop () () () () ((if (expression bool < "
                   "(var_ref a) (var_ref b)) (break) ()) continue)) " I_PLUS_1 "))");
  std::unique_ptr<loop_analysis_state> loops(do_loop_analysis(&instructions));
  // The loop is the last statement of main, so the tail of the body is the loop itself.
  auto *outer = static_cast<ir_instruction *>(signature("main")->body.get_tail())->as_loop();
  ASSERT_NE(outer, nullptr);
  // Keeps the first loop found in the outer body; later statements do not overwrite it.
  ir_loop *inner = nullptr;
  for (ir_instruction *ir : outer->body.items<ir_instruction>())
    inner = inner ? inner : ir->as_loop();
  ASSERT_NE(inner, nullptr);
  // Only the break of the outer exit test counts here. The inner loop holds the other two jumps,
  // its break and its continue, and that break also makes its if an exit test.
  EXPECT_EQ(loops->get(outer)->num_loop_jumps, 1);
  EXPECT_EQ(loops->get(inner)->num_loop_jumps, 2);
  EXPECT_EQ(loops->get(inner)->exit_tests.length(), 1u);
}

TEST_F(OptTest, LoopAnalysisOfAListWithoutLoops) {
  read_main(DECLS, I_PLUS_1);
  std::unique_ptr<loop_analysis_state> loops(do_loop_analysis(&instructions));
  // With no loop recorded, looking up a null loop has to give null rather than fail.
  EXPECT_EQ(loops->get(nullptr), nullptr);
}

}  // namespace
