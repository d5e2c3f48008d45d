// Loop controls and unrolling on small IR, before and after in printed
// form: iteration counts proven from exit tests, the controls recorded on
// the loop, and loops replaced by copies of their bodies.
#include "glsl/loop_analysis.h"
#include "opt_fixture.h"

#include <memory>

namespace {

struct unroll_case {
  const char *name;
  // Where the counter gets its start value. A count can be proven only if this is a constant
  // assigned without a condition and with no if between it and the loop.
  const char *before; /* statements of main before the loop */
  const char *body;   /* of the loop */
  // The largest iteration count that may be unrolled, inclusive: a count of 2 unrolls at limit 2,
  // while a count of 4 stays a loop at limit 3. A loop proven to run zero times is removed even at
  // limit 0.
  int limit;
  const char *after; /* printed body of main, declarations left out */
  // True if either pass changed something. Recording the controls is enough, even when the loop
  // then stays.
  bool progress;
};

std::ostream &operator<<(std::ostream &os, const unroll_case &c) { return os << c.name; }

// The uniforms n and p have no known value, so a limit of n cannot be counted and an if on p
// cannot be decided.
#define DECLS                                                                        \
  "(declare () int i) (declare () float f) (declare () int j) (declare () float s) " \
  "(declare (uniform) int n) (declare (uniform) bool p) "
// Opens an unconditional assignment and leaves it unclosed; the text after it must supply the
// write mask, the target, the value and the closing parenthesis.
#define A "(assign (constant bool (1)) "
#define I_IS(v) A "(x) (var_ref i) (constant int (" #v "))) "
// Both arguments are turned into text, so STEP_I(-, 2) reads i = i - 2, just as TEST_I(>=, 4)
// below reads as a break once i >= 4.
#define STEP_I(op, v) A "(x) (var_ref i) (expression int " #op " (var_ref i) (constant int (" #v ")))) "
#define TEST_I(op, v) "(if (expression bool " #op " (var_ref i) (constant int (" #v "))) (break) ()) "
#define S_GETS_I A "(x) (var_ref s) (expression float i2f (var_ref i))) "

// The P_ macros spell the expected printed form. They are kept apart from the input macros because
// the two can differ, as with a float read as 1.0 and printed as 1.000000.
#define P_I_IS(v) "(assign (constant bool (1)) (x) (var_ref i) (constant int (" #v "))) "
#define P_S_GETS_I "(assign (constant bool (1)) (x) (var_ref s) (expression float i2f (var_ref i))) "
#define P_STEP_I(v) \
  "(assign (constant bool (1)) (x) (var_ref i) (expression int + (var_ref i) (constant int (" #v ")))) "

class LoopUnroll : public OptTest, public ::testing::WithParamInterface<unroll_case> {
 protected:
  /* Analysis, controls and unrolling as one sweep runs them; the IR
    * validates after each. */
  bool controls_and_unroll(int limit) {
    // Built anew on every call, since the previous sweep may have changed or removed the loops an
    // older state describes.
    std::unique_ptr<loop_analysis_state> loops(do_loop_analysis(&instructions));
    // Has to run before unrolling: analysis leaves the iteration bound at -1, and this pass sets
    // it in the state that both share.
    bool progress = do_loop_controls(&instructions, loops.get());
    check_ir_tree(&instructions);
    // The call stands left of the ||, so unrolling runs even if the controls already made
    // progress. With the operands swapped it would be skipped.
    progress = do_loop_unroll(&instructions, loops.get(), limit) || progress;
    check_ir_tree(&instructions);
    return progress;
  }

  /* main's body without its declarations. */
  std::string statements() {
    std::string text;
    // Skips only declarations that are direct statements of main. One printed inside a loop, such
    // as its counter, stays in the text.
    for (ir_instruction *ir : signature("main")->body.items<ir_instruction>()) {
      if (ir->as_variable() == nullptr)
        text += print(ir) + " ";
    }
    return squeeze(text);
  }
};

TEST_P(LoopUnroll, PrintsTheLoweredLoop) {
  const unroll_case &c = GetParam();
  read_main(DECLS, std::string(c.before) + "(loop () () () () (" + c.body + "))");
  // The passes change the IR in place, so this call must come before the statements are printed.
  EXPECT_EQ(controls_and_unroll(c.limit), c.progress);
  EXPECT_EQ(statements(), squeeze(c.after));
}

// Counts come from the values that pass the exit test. With start 0, limit 10 and step 3, i takes
// 0, 3, 6 and 9, giving four copies; from 5 down by 2 until below 0 it takes 5, 3 and 1, giving
// three. With two tests, i needs 5 turns and j only 3, so j becomes the counter and both tests go.
// A final break leaves one copy without the break. A break inside an if puts the following copy in
// the else branch, so that it is skipped once the break would have been taken. Two remaining jumps
// prevent unrolling.
const unroll_case unroll_cases[] = {
    {"counted_loop_unrolls", I_IS(0), TEST_I(>=, 4) S_GETS_I STEP_I(+, 1), 32,
     P_I_IS(0) P_S_GETS_I P_STEP_I(1) P_S_GETS_I P_STEP_I(1) P_S_GETS_I P_STEP_I(1) P_S_GETS_I P_STEP_I(1), true},
    {"count_equal_to_the_limit_unrolls", I_IS(0), TEST_I(>=, 2) S_GETS_I STEP_I(+, 1), 2,
     P_I_IS(0) P_S_GETS_I P_STEP_I(1) P_S_GETS_I P_STEP_I(1), true},
    {"count_above_the_limit_keeps_the_controls", I_IS(0), TEST_I(>=, 4) S_GETS_I STEP_I(+, 1), 3,
     P_I_IS(0) "(loop ((declare () int i)) ((constant int (0))) ((constant int (4))) ((constant int "
               "(1))) (" P_S_GETS_I P_STEP_I(1) "))",
     true},
    {"limit_zero_unrolls_nothing", I_IS(0), TEST_I(>=, 4) S_GETS_I STEP_I(+, 1), 0,
     P_I_IS(0) "(loop ((declare () int i)) ((constant int (0))) ((constant int (4))) ((constant int "
               "(1))) (" P_S_GETS_I P_STEP_I(1) "))",
     true},
    {"mirrored_exit_test", I_IS(0),
     "(if (expression bool <= (constant int (4)) (var_ref i)) (break) ()) " S_GETS_I STEP_I(+, 1), 0,
     P_I_IS(0) "(loop ((declare () int i)) ((constant int (0))) ((constant int (4))) ((constant int "
               "(1))) (" P_S_GETS_I P_STEP_I(1) "))",
     true},
    {"truncating_quotient", I_IS(0), TEST_I(>=, 10) STEP_I(+, 3), 32,
     P_I_IS(0) P_STEP_I(3) P_STEP_I(3) P_STEP_I(3) P_STEP_I(3), true},
    {"decreasing_counter", I_IS(5), TEST_I(<, 0) STEP_I(-, 2), 32,
     P_I_IS(5) "(assign (constant bool (1)) (x) (var_ref i) (expression int - (var_ref i) (constant "
               "int (2)))) (assign (constant bool (1)) (x) (var_ref i) (expression int - (var_ref i) "
               "(constant int (2)))) (assign (constant bool (1)) (x) (var_ref i) (expression int - "
               "(var_ref i) (constant int (2))))",
     true},
    {"zero_iterations_remove_the_loop", I_IS(4), TEST_I(>=, 4) S_GETS_I STEP_I(+, 1), 0, P_I_IS(4), true},
    /* The counter runs away from a limit it has already passed: the loop
    * never runs. */
    {"exit_test_holding_at_once", I_IS(10), TEST_I(>=, 4) S_GETS_I STEP_I(-, 1), 32, P_I_IS(10), true},
    {"counter_running_away_keeps_the_loop", I_IS(0), TEST_I(>=, 4) S_GETS_I STEP_I(-, 1), 32,
     P_I_IS(0) "(loop () () () () (" TEST_I(>=, 4) P_S_GETS_I
     "(assign (constant bool (1)) (x) (var_ref i) (expression int - (var_ref i) (constant "
     "int (1))))))",
     false},
    {"two_exit_tests_the_smaller_count_wins", I_IS(0) A "(x) (var_ref j) (constant int (0))) ",
     TEST_I(>=, 5) "(if (expression bool >= (var_ref j) (constant int (6))) (break) ()) " STEP_I(+, 1) A
     "(x) (var_ref j) (expression int + (var_ref j) (constant int (2)))) ",
     1,
     P_I_IS(0) "(assign (constant bool (1)) (x) (var_ref j) (constant int (0))) (loop ((declare () "
               "int j)) ((constant int (0))) ((constant int (6))) ((constant int (2))) (" P_STEP_I(
                   1) "(assign (constant bool (1)) (x) (var_ref j) (expression int + (var_ref j) (constant "
                      "int (2))))))",
     true},
    {"initial_value_under_a_condition", "(assign (var_ref p) (x) (var_ref i) (constant int (0))) ",
     TEST_I(>=, 4) STEP_I(+, 1), 32,
     "(assign (var_ref p) (x) (var_ref i) (constant int (0))) (loop () () () () (" TEST_I(>=, 4) P_STEP_I(1) "))",
     false},
    {"initial_value_before_an_if", I_IS(0) "(if (var_ref p) (" A "(x) (var_ref s) (constant float (1.0)))) ()) ",
     TEST_I(>=, 4) STEP_I(+, 1), 32,
     P_I_IS(0) "(if (var_ref p) ((assign (constant bool (1)) (x) (var_ref s) (constant float "
               "(1.000000)))) ()) (loop () () () () (" TEST_I(>=, 4) P_STEP_I(1) "))",
     false},
    {"limit_not_constant", I_IS(0), "(if (expression bool >= (var_ref i) (var_ref n)) (break) ()) " STEP_I(+, 1), 32,
     P_I_IS(0) "(loop () () () () ((if (expression bool >= (var_ref i) (var_ref n)) (break) ()) " P_STEP_I(1) "))",
     false},
    {"final_break_runs_once", I_IS(0), TEST_I(>=, 4) S_GETS_I STEP_I(+, 1) "break", 32,
     P_I_IS(0) P_S_GETS_I P_STEP_I(1), true},
    {"break_in_an_if_nests_the_copies", I_IS(0), TEST_I(>=, 2) "(if (var_ref p) (" S_GETS_I "break) ()) " STEP_I(+, 1),
     32,
     P_I_IS(0) "(if (var_ref p) (" P_S_GETS_I ") (" P_STEP_I(1) "(if (var_ref p) (" P_S_GETS_I ") (" P_STEP_I(1) "))))",
     true},
    {"two_jumps_stay", I_IS(0),
     TEST_I(>=, 2) "(if (var_ref p) (break) ()) (if (var_ref p) (continue) ()) " STEP_I(+, 1), 32,
     P_I_IS(0) "(loop ((declare () int i)) ((constant int (0))) ((constant int (2))) ((constant int "
               "(1))) ((if (var_ref p) (break) ()) (if (var_ref p) (continue) ()) " P_STEP_I(1) "))",
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, LoopUnroll, ::testing::ValuesIn(unroll_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LoopUnroll, FloatCounterCountsThroughConversion) {
  // The count is 1.0 / 0.25 = 4, and all values of f on the way are exact in binary floating
  // point.
  read_main(DECLS, A
            "(x) (var_ref f) (constant float (0.0))) (loop () () () () ((if (expression "
            "bool >= (var_ref f) (constant float (1.0))) (break) ()) " A
            "(x) (var_ref f) "
            "(expression float + (var_ref f) (constant float (0.25))))))");
  // Four turns exceed the limit of 3, so this sweep only records the controls and drops the exit
  // test.
  EXPECT_TRUE(controls_and_unroll(3));
  EXPECT_EQ(statements(),
            "(assign (constant bool (1)) (x) (var_ref f) (constant float (0.000000))) (loop "
            "((declare () float f)) ((constant float (0.000000))) ((constant float (1.000000))) "
            "((constant float (0.250000))) ((assign (constant bool (1)) (x) (var_ref f) "
            "(expression float + (var_ref f) (constant float (0.250000))))))");
  // The same loop is swept again, now without an exit test; the count has to come from its
  // recorded controls.
  EXPECT_TRUE(controls_and_unroll(4)) << "four iterations";
  EXPECT_EQ(statements().find("loop"), std::string::npos);
}

TEST_F(LoopUnroll, LaterSweepsCountFromTheRecordedControls) {
  read_main(DECLS, I_IS(0) "(loop () () () () (" TEST_I(>=, 4) S_GETS_I STEP_I(+, 1) "))");
  EXPECT_TRUE(controls_and_unroll(2));
  // The first sweep reported progress for the controls alone, so the loop must still be there.
  EXPECT_NE(statements().find("loop"), std::string::npos);
  // Repeating a sweep under the same limit must report no progress, or a caller that repeats
  // sweeps until nothing changes would not stop.
  EXPECT_FALSE(controls_and_unroll(2)) << "nothing more to do";
  EXPECT_TRUE(controls_and_unroll(4)) << "the recorded count is 4";
  EXPECT_EQ(statements().find("loop"), std::string::npos);
}

/* Copies of a large body would outgrow what later sweeps can afford (nested
 * loops multiply): such a loop stays, a smaller one with the same count goes. */
TEST_F(LoopUnroll, BodiesTooLargeToCopyStayLoops) {
  // Both bodies run 32 times, which is within the limit, so size alone decides. With the
  // increment, unrolling makes 32 * 11 = 352 statements in the first case and would make 32 * 101
  // = 3232 in the second.
  for (const auto &[statements_in_body, unrolled] : {std::pair{10, true}, std::pair{100, false}}) {
    std::string body = TEST_I(>=, 32);
    for (int k = 0; k < statements_in_body; k++)
      body += S_GETS_I;
    read_main(DECLS, I_IS(0) "(loop () () () () (" + body + STEP_I(+, 1) "))");
    // The result is not checked because it cannot tell the cases apart: recording the controls
    // counts as progress even if the loop stays.
    controls_and_unroll(32);
    EXPECT_EQ(statements().find("loop") == std::string::npos, unrolled) << statements_in_body << " statements";
  }
}

TEST_F(LoopUnroll, CopiesOfAnInnerLoopCountWithTheirOwnCounters) {
  // The outer loop runs twice and unrolls, while the inner one runs 40 times, above the limit of
  // 32, and stays. Since k is declared inside the outer body, each copy brings its own
  // declaration, and the counter of the copied loop must refer to that one.
  read_main("(declare () float s) ",
            "(declare () int i) " A "(x) (var_ref i) (constant int (0))) (loop () () () () (" TEST_I(
                >=, 2) "(declare () int k) " A
                       "(x) (var_ref k) (constant int (0))) "
                       "(loop () () () () ((if (expression bool >= (var_ref k) (constant int (40))) (break) ()) " A
                       "(x) (var_ref k) (expression int + (var_ref k) (constant int (1)))))) " STEP_I(+, 1) "))");
  EXPECT_TRUE(controls_and_unroll(32));
  unsigned loops = 0;
  // After the outer loop is gone, both copies of the inner loop are direct statements of main, so
  // a walk of the top level finds them.
  for (ir_instruction *ir : signature("main")->body.items<ir_instruction>()) {
    ir_loop *loop = ir->as_loop();
    if (loop == nullptr)
      continue;
    loops++;
    // Each copy follows its declaration of k and the assignment k = 0, so two steps back from the
    // loop is the declaration.
    ASSERT_NE(loop->counter, nullptr);
    /* The counter is the copy declared just before this copy of the
       * inner loop. */
    EXPECT_EQ(loop->counter, loop->prev->prev) << "copy " << loops << ": " << statements();
  }
  // Without this count the checks above would pass unnoticed if no loop were left.
  EXPECT_EQ(loops, 2u);
}

}  // namespace

namespace {

struct count_case {
  const char *name;
  // Doubles hold every value of the table exactly, including 2147483647, so one row type serves
  // all three bases.
  double from, to, increment;
  glsl_type_base base;
  // The comparison that ends the loop, with the counter on the left and the limit on the right.
  int op;
  // The number of turns, or -1 if no usable count exists.
  int iterations;
};

// In the unsigned row, 0, 2, 4, 6 and 8 are not greater than 8, so five turns run before 10 ends
// the loop. A test that holds at the start gives 0 whichever way the counter moves, but if it does
// not hold yet, a zero step or one leading away from the limit gives -1. The last two rows would
// need 2147483647 turns, which is also refused.
const count_case count_cases[] = {
    {"exact", 0, 4, 1, GLSL_TYPE_INT, ir_binop_gequal, 4},
    {"truncated_quotient", 0, 10, 3, GLSL_TYPE_INT, ir_binop_gequal, 4},
    {"float_steps", 0, 1, 0.25, GLSL_TYPE_FLOAT, ir_binop_gequal, 4},
    {"unsigned", 0, 8, 2, GLSL_TYPE_UINT, ir_binop_greater, 5},
    {"counting_down", 5, 0, -2, GLSL_TYPE_INT, ir_binop_less, 3},
    {"holds_at_once", 4, 4, 1, GLSL_TYPE_INT, ir_binop_gequal, 0},
    {"holds_at_once_counting_away", 10, 4, -1, GLSL_TYPE_INT, ir_binop_gequal, 0},
    {"never_holds", 0, 4, -1, GLSL_TYPE_INT, ir_binop_gequal, -1},
    {"no_step", 0, 4, 0, GLSL_TYPE_INT, ir_binop_gequal, -1},
    {"count_too_large", 0, 2147483647, 1, GLSL_TYPE_INT, ir_binop_gequal, -1},
    {"largest_start", 2147483647, 0, -1, GLSL_TYPE_INT, ir_binop_lequal, -1},
};

TEST(CalculateIterations, CountsOrGivesUp) {
  // Owns all constants made below. The checks use EXPECT, which does not return from the test, so
  // the release at the end is reached even after a failure.
  void *ctx = ralloc_new_context(nullptr);
  for (const count_case &c : count_cases) {
    SCOPED_TRACE(c.name);
    // Gives start, limit and step the type of the row. Rows of the unsigned base must not hold
    // negative numbers, as converting those from double is undefined.
    auto value = [&](double v) {
      switch (c.base) {
      case GLSL_TYPE_FLOAT: return new (ctx) ir_constant(static_cast<float>(v));
      case GLSL_TYPE_UINT: return new (ctx) ir_constant(static_cast<unsigned>(v));
      default: return new (ctx) ir_constant(static_cast<int>(v));
      }
    };
    EXPECT_EQ(calculate_iterations(value(c.from), value(c.to), value(c.increment), c.op), c.iterations);
  }
  // A null start stands for an unknown initial value and has to give -1 instead of being
  // dereferenced.
  EXPECT_EQ(calculate_iterations(nullptr, new (ctx) ir_constant(4), new (ctx) ir_constant(1), ir_binop_gequal), -1);
  ralloc_release(ctx);
}

}  // namespace
