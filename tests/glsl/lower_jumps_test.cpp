// Jump lowering on small IR, before and after in printed form, under each
// choice of options.
#include "ir_interpreter.h"
#include "opt_fixture.h"

namespace {

struct jump_options {
  // The order matches the arguments of lower_jumps_to_flags, and the tests fill the struct by
  // position. All five are bools, so the compiler does not notice two that are swapped.
  bool hoist, sub_returns, main_returns, continues, breaks;
};

// A row tests either f or main. With a function, main is left empty and f is compared; with a null
// function, the loop or branch under test sits in main itself.
struct jumps_case {
  const char *name;
  jump_options options;
  const char *function; /* the body of f(float x), or null */
  // Read only when function is set, so rows without a function can leave it null.
  const char *returns;  /* f's return type */
  const char *main;     /* the body of main */
  const char *after;    /* printed body of f, or of main when f is null */
};

std::ostream &operator<<(std::ostream &os, const jumps_case &c) { return os << c.name; }

// Hoisting merges or moves jumps without adding flags: a jump that ends a branch may move behind
// the if when the other branch cannot fall through.
constexpr jump_options only_hoisting = {true, false, false, false, false};
// Lowers returns in functions other than main. A return in main stays where it is, as VoidReturns
// shows.
constexpr jump_options common_loop = {true, true, false, false, false};
// Even with every option on, a loop may keep a break as its last step, alone or in a final if;
// that is the shape the pass lowers other breaks to.
constexpr jump_options everything = {true, true, true, true, true};
constexpr jump_options only_continues = {true, false, false, true, false};
// With every option off the pass still drops statements that follow a jump in the same list, since
// they cannot run.
constexpr jump_options nothing = {false, false, false, false, false};

// Opens an assignment whose condition is true; the write mask, the target, the value and the
// closing parenthesis come from the user of the macro.
#define A "(assign (constant bool (1)) "
// The argument is pasted as text, so its spelling counts: input may say 1.0, but expected output
// needs 1.000000, the way the printer writes floats.
#define S_IS(v) A "(x) (var_ref s) (constant float (" #v "))) "
#define P "(var_ref p) "
#define Q "(var_ref q) "
/* s = v as the front end writes it. */
#define GLSL_S_IS(v)                              \
  "(declare (temporary) float assignment_tmp) " A \
  "(x) (var_ref assignment_tmp) (constant "       \
  "float (" #v "))) " A "(x) (var_ref s) (var_ref assignment_tmp)) "

class LowerJumps : public OptTest, public ::testing::WithParamInterface<jumps_case> {
 protected:
  // Builds the program of a row. The definition of f goes in with the globals, ahead of main, and
  // is left out when the row has none.
  void read_case(const jumps_case &c) {
    std::string globals =
        "(declare (uniform) bool p) (declare (uniform) bool q) "
        "(declare () float s) ";
    if (c.function != nullptr) {
      globals += std::string("(function f (signature ") + c.returns + " (parameters (declare (in) float x)) (" +
                 c.function + "))) ";
    }
    read_main(globals, c.main);
  }

  // Runs the pass directly on the instruction list and hands the result to check_ir_tree each
  // time, so every test that lowers also has its tree checked. The result is the pass's own
  // progress value, which does not tell whether the IR changed.
  bool lower(const jump_options &o) {
    const bool progress =
        lower_jumps_to_flags(&instructions, o.hoist, o.sub_returns, o.main_returns, o.continues, o.breaks);
    check_ir_tree(&instructions);
    return progress;
  }
};

TEST_P(LowerJumps, PrintsTheLoweredJumps) {
  const jumps_case &c = GetParam();
  read_case(c);
  // A caller cannot use the return value to repeat the pass until it settles, so the test looks at
  // the text instead, after one run and again after a second.
  EXPECT_FALSE(lower(c.options)) << "the pass never reports progress";
  EXPECT_EQ(body(c.function != nullptr ? "f" : "main"), squeeze(c.after));
  lower(c.options);
  EXPECT_EQ(body(c.function != nullptr ? "f" : "main"), squeeze(c.after)) << "a second run is a no-op";
}

// In early_return_in_a_function the rest of the body moves into the else branch. With x = 3 and p
// true, return_value becomes 3 and the squaring is skipped; with p false, x becomes 9 and 9 is
// returned. The one return left reads return_value. In break_lowered, break_flag is cleared before
// the loop and tested at the end of its body, while execute_flag is declared and set anew in each
// iteration. Jumps already in final position gain no flags at all.
const jumps_case jumps_cases[] = {
    /* Not unified, but the other branch cannot fall through: the first
    * return moves after the if. */
    {"value_returns_are_not_unified", only_hoisting,
     "(if " P "((return (var_ref x))) ((return (constant float (0.0)))))", "float", "",
     "(if " P "() ((return (constant float (0.000000))))) (return (var_ref x))"},
    {"statements_after_a_jump_disappear", nothing, nullptr, nullptr,
     "(loop () () () () ((if " P "(continue " S_IS(1.0) ") ()) " S_IS(2.0) "break " S_IS(3.0) "))",
     "(loop () () () () ((if " P "(continue) ()) " S_IS(2.000000) "break))"},
    {"break_and_continue_branches_leave_the_break_after", only_hoisting, nullptr, nullptr,
     "(loop () () () () ((if " P "(break) (continue)) " S_IS(1.0) "))",
     "(loop () () () () ((if " P "() (continue)) break))"},
    {"early_return_in_a_function", common_loop,
     "(if " P "((return (var_ref x))) ()) " A "(x) (var_ref x) (expression float * (var_ref x) "
     "(var_ref x))) (return (var_ref x))",
     "float", "",
     "(declare (temporary) bool execute_flag) " A "(x) (var_ref execute_flag) (constant bool (1))) "
     "(declare (temporary) float return_value) (declare (temporary) bool return_flag) " A
     "(x) (var_ref return_flag) (constant bool (0))) "
     "(if " P "(" A "(x) (var_ref return_value) (var_ref x)) " A "(x) (var_ref return_flag) (constant bool (1))) " A
     "(x) (var_ref execute_flag) (constant bool "
     "(0)))) (" A "(x) (var_ref x) (expression float * (var_ref x) (var_ref x))) " A
     "(x) (var_ref return_value) (var_ref x)) " A "(x) (var_ref return_flag) (constant bool (1))) " A
     "(x) (var_ref execute_flag) (constant bool (0))))) "
     "(return (var_ref return_value))"},
    {"final_return_stays", common_loop, A "(x) (var_ref x) (constant float (1.0))) (return (var_ref x))", "float", "",
     A "(x) (var_ref x) (constant float (1.000000))) (return (var_ref x))"},
    {"continue_lowered", only_continues, nullptr, nullptr,
     "(loop () () () () ((if " P "(continue) ()) " S_IS(1.0) "(if " Q "(break) ())))",
     "(loop () () () () ((declare (temporary) bool execute_flag) " A
     "(x) (var_ref execute_flag) (constant bool (1))) (if " P "(" A
     "(x) (var_ref execute_flag) (constant bool (0)))) (" S_IS(1.000000) "(if " Q "(break) ())))))"},
    {"break_lowered", everything, nullptr, nullptr, "(loop () () () () ((if " P "(break) ()) " S_IS(1.0) "))",
     "(declare (temporary) bool break_flag) " A "(x) (var_ref break_flag) (constant bool (0))) "
     "(loop () () () () ((declare (temporary) bool execute_flag) " A
     "(x) (var_ref execute_flag) (constant bool (1))) (if " P "(" A "(x) (var_ref break_flag) (constant bool (1))) " A
     "(x) (var_ref execute_flag) (constant bool (0)))) (" S_IS(1.000000) ")) (if (var_ref break_flag) "
                                                                         "(break) ())))"},
    {"final_breaks_stay", everything, nullptr, nullptr,
     "(loop () () () () (" S_IS(1.0) "(if " P "(" S_IS(2.0) "break) ()))) "
                                                            "(loop () () () () (" S_IS(3.0) "break))",
     "(loop () () () () (" S_IS(1.000000) "(if " P "(" S_IS(2.000000) "break) ()))) "
                                                                      "(loop () () () () (" S_IS(3.000000) "break))"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LowerJumps, ::testing::ValuesIn(jumps_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A return two loops deep cannot be reached by clearing a flag alone: it becomes a break from the
// inner loop, and a test of return_flag behind that loop breaks the outer one. With p true and x =
// 3, both loops end, the assignment of 0.0 is skipped and 3 is returned. With p false, the plain
// breaks leave both loops and return_value becomes 0.0.
TEST_F(LowerJumps, ReturnFromNestedLoopsLeavesEveryLoop) {
  // The name is empty because this row is built in place and never becomes a test parameter; the
  // options that count are those given to lower below.
  read_case({"", common_loop,
             "(loop () () () () ((loop () () () () ((if " P "((return (var_ref x))) ()) break)) "
             "break)) (return (constant float (0.0)))",
             "float", "", ""});
  lower(common_loop);
  EXPECT_EQ(body("f"),
            squeeze("(declare (temporary) bool execute_flag) " A "(x) (var_ref execute_flag) "
                    "(constant bool (1))) (declare (temporary) float return_value) "
                    "(declare (temporary) bool return_flag) " A "(x) (var_ref return_flag) (constant bool (0))) "
                    "(loop () () () () ((loop () () () () ((if " P "(" A "(x) (var_ref return_value) (var_ref x)) " A
                    "(x) (var_ref return_flag) (constant bool (1))) break) ()) break)) "
                    "(if (var_ref return_flag) (break) ()) break)) "
                    "(if (var_ref return_flag) () (" A "(x) (var_ref return_value) (constant float "
                    "(0.000000))) " A "(x) (var_ref return_flag) (constant bool (1))) " A
                    "(x) (var_ref execute_flag) (constant bool (0))))) "
                    "(return (var_ref return_value))"));
}

/* Void returns, compiled from GLSL (the IR text has no void return). */
TEST_F(LowerJumps, VoidReturns) {
  // Both branches end in a return without a value, so the two are equal and can be merged. The
  // returns in value_returns_are_not_unified carry different values and cannot.
  const char *const source =
      "#version 120\nuniform bool p; float s;\n"
      "void main() { if (p) { s = 1.0; return; } else { s = 2.0; return; } }\n";
  compile_valid(source);
  lower(only_hoisting);
  EXPECT_EQ(body(), squeeze("(if " P "(" GLSL_S_IS(1.000000) ") (" GLSL_S_IS(2.000000) ")) (return)"))
      << "both returns become one after the if";

  // Only one branch returns here, so the assignment of 2.0 must be kept from running after it once
  // the return is gone.
  const char *const early =
      "#version 120\nuniform bool p; float s;\n"
      "void main() { if (p) { s = 1.0; return; } s = 2.0; }\n";
  compile_valid(early);
  lower(common_loop);
  EXPECT_EQ(body(), squeeze("(if " P "(" GLSL_S_IS(1.000000) "(return)) ()) " GLSL_S_IS(2.000000)))
      << "the common loop keeps returns of main";
  // Works on the IR that the common loop has just left, with no new compile between. Since that
  // run kept the return in place, there is still one to lower. No return_value is declared, as
  // main returns nothing, and the assignment of 2.0 ends up in the else branch.
  lower(everything);
  EXPECT_EQ(body(), squeeze("(declare (temporary) bool execute_flag) " A "(x) (var_ref execute_flag) "
                            "(constant bool (1))) (declare (temporary) bool return_flag) " A
                            "(x) (var_ref return_flag) (constant bool (0))) (if " P "(" GLSL_S_IS(1.000000) A
                            "(x) (var_ref return_flag) (constant bool (1))) " A
                            "(x) (var_ref execute_flag) (constant bool (0)))) (" GLSL_S_IS(2.000000) "))"));
}

/* What the lowered IR computes, for every choice of the two uniforms. */
TEST_F(LowerJumps, LoweredJumpsComputeTheSame) {
  // Mixes the kinds of jump so that a wrong flag changes the colour. In main, i = 0 adds 0, i = 1
  // is skipped, i = 2 brings s to 3, and i = 3 takes it through 3, 4 and 6 to 9, which is above 7.
  // The early return then writes f(9.0) = 18 and f(0.5) = -3.5, so the colour is (9, 18, -3.5, 1).
  // An alpha of 0 would mean that the return was missed.
  const char *const shaders[] = {
      "float f(float x) { if (x > 1.0) return x * 2.0; for (int i = 0; i < 3; i++) { x += 1.0; "
      "if (x > 2.5) return -x; } return x; }\n"
      "void main() { float s = 0.0; for (int i = 0; i < 5; i++) { if (i == 1) continue; "
      "for (int j = 0; j < 4; j++) { if (j > i) break; s += float(j); if (s > 7.0) { "
      "gl_FragColor = vec4(s, f(s), f(0.5), 1.0); return; } } } gl_FragColor = vec4(s, f(2.0), "
      "f(1.0), 0.0); }\n",
  };
  for (const char *source : shaders) {
    compile_valid(std::string("#version 120\n") + source);
    // Runs before the lowering, which changes the instructions in place; the object is kept so
    // that its colour can be compared afterwards.
    ir_interpreter before;
    // ASSERT rather than EXPECT, because the values read further down mean nothing if the run
    // failed.
    ASSERT_TRUE(before.run_main(&instructions)) << before.error;
    lower({true, true, true, true, true});
    ir_interpreter after;
    ASSERT_TRUE(after.run_main(&instructions)) << after.error << body();
    EXPECT_TRUE(after.value_named("gl_FragColor")->same_value_as(before.value_named("gl_FragColor"))) << body();
    EXPECT_EQ(body().find("continue"), std::string::npos);
    // The searched text is 31 characters long, so its first occurrence must also be the very end
    // of f: there is one such return and nothing follows it.
    EXPECT_EQ(body("f").find("(return (var_ref return_value))"), body("f").size() - 31);
  }
}

/* Returns inside loops, in a function and in main: once lowered, no
 * return is left in a loop (the backends cannot leave a loop by one), and
 * the shader computes what it did before. */
class returns_in_loops : public ir_hierarchical_visitor {
 public:
  // depth is the number of loops around the instruction being visited. Enter and leave have to
  // stay paired, or a return behind a loop would count as one inside it.
  ir_visitor_status visit_enter(ir_loop *) override {
    depth++;
    return visit_continue;
  }
  ir_visitor_status visit_leave(ir_loop *) override {
    depth--;
    return visit_continue;
  }
  // Adds 1 inside a loop and 0 elsewhere, and lets the walk go on so that every return is counted
  // and not just the first.
  ir_visitor_status visit_leave(ir_return *) override {
    found += depth > 0;
    return visit_continue;
  }
  // found is not reset between walks, which is why the test makes a new visitor for each shader.
  int depth = 0, found = 0;
};

TEST_F(LowerJumps, NoReturnIsLeftInALoop) {
  // Values that tell the paths apart: f(5.5) in the nested loops returns 6, the first index above
  // 5.5, while f(20.0) finds none and returns -1. With g, a = 2 returns early with r = 2, and a =
  // 9 runs to the end, 1 + 4 * 0.5 + 3 = 6. In the shaders where main itself returns, a colour of
  // 9.0 would show that code behind the return ran.
  const char *const shaders[] = {
      /* directly in the loop body */
      "float f(float x) { for (int i = 0; i < 4; i++) { x += 0.25; return x; } return 0.0; }\n"
      "void main() { gl_FragColor = vec4(f(0.25)); }\n",
      /* in an if, in nested loops */
      "float f(float x) { for (int i = 0; i < 4; i++) for (int j = 0; j < 4; j++) "
      "if (float(i * 4 + j) > x) return float(i * 4 + j); return -1.0; }\n"
      "void main() { gl_FragColor = vec4(f(5.5), f(20.0), 0.0, 0.0); }\n",
      /* directly in an inner loop's body, after a test that leaves it */
      "float f(float x) { for (int i = 0; i < 3; i++) { x += 1.0; while (true) { if (x > 2.0) break; return x; } } "
      "return x * 10.0; }\n"
      "void main() { gl_FragColor = vec4(f(0.0), f(5.0), 0.0, 0.0); }\n",
      /* main's own, in a loop body and in an if in a loop */
      "void main() { gl_FragColor = vec4(0.0); for (int i = 0; i < 3; i++) { gl_FragColor.x += 1.0; "
      "if (i == 1) return; } gl_FragColor = vec4(9.0); }\n",
      "void main() { gl_FragColor = vec4(0.0); for (int i = 0; i < 3; i++) { gl_FragColor.y += 1.0; return; } "
      "gl_FragColor = vec4(9.0); }\n",
      /* in loops that ifs enclose: nothing after the ifs runs */
      "float f(int a) { if (a >= 1) { for (int i = 0; i < a; i++) { return 1.0; } } return 2.0; }\n"
      "void main() { gl_FragColor = vec4(f(2), f(0), 0.0, 0.0); }\n",
      "float f(int a) { float r = 0.0; if (a > 0) { if (a > 1) { for (int i = 0; i < 10; i++) { "
      "if (i == a) return 0.25 + r; r += 0.125; } } r = 0.875; } return r; }\n"
      "void main() { gl_FragColor = vec4(f(2), f(1), f(0), f(20)); }\n",
      "void g(out float r, int a) { r = 1.0; if (a >= 1) { for (int i = 0; i < 4; i++) { if (i == a) { r = 2.0; "
      "return; } } for (int j = 0; j < 4; j++) r += 0.5; } r += 3.0; }\n"
      "void main() { float x, y; g(x, 2); g(y, 9); gl_FragColor = vec4(x, y, 0.0, 0.0); }\n",
      "void main() { gl_FragColor = vec4(1.0); if (gl_FragColor.x > 0.0) { for (int i = 0; i < 3; i++) { "
      "if (i == 1) return; } } gl_FragColor = vec4(9.0); }\n",
  };
  for (const char *source : shaders) {
    SCOPED_TRACE(source);
    compile_valid(std::string("#version 120\n") + source);
    ir_interpreter before;
    ASSERT_TRUE(before.run_main(&instructions)) << before.error;
    // Continues and breaks stay as they are: the lowered returns themselves need breaks to leave
    // their loops.
    lower({true, true, true, false, false});
    returns_in_loops left;
    left.run(&instructions);
    EXPECT_EQ(left.found, 0) << body("f") << body();
    ir_interpreter after;
    ASSERT_TRUE(after.run_main(&instructions)) << after.error << body();
    EXPECT_TRUE(after.value_named("gl_FragColor")->same_value_as(before.value_named("gl_FragColor"))) << body();
  }
}

}  // namespace
