// Shaders whose inputs are constants, run through the lowering passes and
// the common sweep: the result equals what the unoptimised IR computes
// (each value by the constant-expression evaluator), and where the loops
// unroll the result is folded to constants.
#include "ir_interpreter.h"
#include "opt_fixture.h"

#include <cmath>

namespace {

// A GLSL fragment that is run twice, once as compiled and once after lowering and sweeping; no
// expected value is written down, because the first run supplies it.
struct property_case {
  const char *name;
  const char *globals; /* functions before main */
  const char *body;    /* computes vec4 r */
  /* Every channel ends a constant. Constants are not propagated through
    * array elements and matrix columns, and a loop without a count is not
    * unrolled, so some results stay computed (and are run instead). */
  bool folds;
};

std::ostream &operator<<(std::ostream &os, const property_case &c) { return os << c.name; }

// Shares the lowering sequence between the value tests and the convergence test.
class FullLowering : public OptTest {
 protected:
  /* What a driver lowering for a vector-only code generator does before
    * its optimisation loop; the validator runs after each pass. */
  bool lower_everything(bool all_passes = false) {
    // Becomes true once a counted pass changes something. In each line below the call stands left
    // of `||`, so it runs even when progress is already true; with the operands swapped, later
    // passes would be skipped.
    bool progress = false;
    progress = run(split_matrix_operations) || progress;
    // A lambda without captures converts to the plain function pointer that run() takes, which is
    // how the extra arguments get fixed here.
    progress = run([](exec_list *ir) { return lower_variable_array_index(ir, true, true, true, true); }) || progress;
    progress = run(lower_variable_vector_index) || progress;
    // The result is left out of `progress`, so a caller looping on the returned value does not go
    // round again for a change made by this pass alone.
    run([](exec_list *ir) { return lower_jumps_to_flags(ir, true, true, true, true, false); });
    // Left out by default, so the value tests run the shorter sequence; only the convergence test
    // asks for these.
    if (all_passes) {
      // Differs from the call above in its last flag only.
      run([](exec_list *ir) { return lower_jumps_to_flags(ir, true, true, true, true, true); });
      progress = run(lower_discard_in_ifs) || progress;
      progress = run(lower_noise_to_constant) || progress;
      progress = run(lower_texture_projection) || progress;
      progress = run([](exec_list *ir) { return lower_if_to_cond_assign(ir, 0); }) || progress;
      progress = run([](exec_list *ir) { return lower_vector_constructors(ir, false); }) || progress;
    }
    return progress;
  }
};

class LoweredAndOptimised : public FullLowering, public ::testing::WithParamInterface<property_case> {};

// Pasted into main as initialised locals, not uniforms, so each input is a known constant that the
// sweeps can propagate. The case bodies rely on these names and values.
const char *const constant_inputs = "float x = 1.5; float y = -0.25; int n = 2; vec4 v = vec4(0.5, 2.0, -1.0, 3.0); ";

// Compares three results: the untouched IR interpreted, the optimised IR interpreted, and, where
// it folded, the constants read straight from the optimised IR.
TEST_P(LoweredAndOptimised, ComputesWhatTheUnoptimisedIrComputes) {
  const property_case &c = GetParam();
  compile_valid(std::string("#version 120\n") + c.globals + "\nvoid main() { " + constant_inputs + "vec4 r; " + c.body +
                " gl_FragColor = r; }\n");

  // Must run before the lowering, which rewrites the same `instructions`; afterwards there would
  // be no unoptimised IR left to compare with.
  ir_interpreter reference;
  ASSERT_TRUE(reference.run_main(&instructions)) << reference.error << "\n" << body();
  const ir_constant *want = reference.value_named("gl_FragColor");
  ASSERT_NE(want, nullptr);

  // The result is ignored because a body may hold nothing to lower.
  lower_everything();
  // optimise() gives the number of sweeps, at least 1, or -1 when the hundredth still reports
  // progress, so a positive result means a fixed point was reached.
  ASSERT_GT(optimise(true, 100), 0) << "the sweeps end";

  // Interpreting again covers the results that stay computed, which final_value_of cannot read.
  ir_interpreter optimised;
  ASSERT_TRUE(optimised.run_main(&instructions)) << optimised.error << "\n" << body();
  const ir_constant *got = optimised.value_named("gl_FragColor");
  ASSERT_NE(got, nullptr);
  float folded[4];
  const bool is_folded = final_value_of("gl_FragColor", folded);
  // Only a missing fold is an error. A case marked false may fold all the same, and its constants
  // are then checked below like the others.
  if (c.folds) {
    EXPECT_TRUE(is_folded) << "every channel folds: " << body();
  }
  for (unsigned i = 0; i < 4; i++) {
    const float w = want->value.f[i];
    // Relative above 1 and absolute below it: an expected 9.0 allows an error of about 9e-5, while
    // 0.0 still allows 1e-5 instead of demanding equality.
    const float tolerance = 1e-5f * std::fmax(1.0f, std::fabs(w));
    EXPECT_NEAR(got->value.f[i], w, tolerance) << "component " << i << ": " << body();
    if (is_folded) {
      EXPECT_NEAR(folded[i], w, tolerance) << "component " << i;
    }
  }
}

// With x = 1.5, counted_loop gives (0 + 1 + 2 + 3) * 1.5 = 9. truncating_step visits 0, 3, 6 and
// 9, four iterations although 10 / 3 is not whole, and gives 18. break_in_if adds 1 for i = 0 to
// 3, then 100 at i = 4, the first above 3.0, and gives 104. return_from_loop_in_main leaves at s =
// 4, so the final assignment of gl_FragColor must not overwrite vec4(4, 1, 2, 3).
const property_case property_cases[] = {
    {"counted_loop", "",
     "float s = 0.0; for (int i = 0; i < 4; i++) s += float(i) * x; "
     "r = vec4(s, x, y, 1.0);",
     true},
    {"float_counter", "",
     "float s = 0.0; for (float f = 0.0; f < 1.0; f += 0.25) s += f * x; "
     "r = vec4(s);",
     true},
    {"nested_loops", "",
     "float s = 0.0; for (int i = 0; i < 3; i++) for (int j = 0; j < 2; j++) "
     "s += float(i * 2 + j); r = vec4(s, 0.0, 0.0, 1.0);",
     true},
    {"truncating_step", "",
     "float s = 0.0; for (int i = 0; i < 10; i += 3) s += float(i); "
     "r = vec4(s);",
     true},
    {"decreasing_counter", "",
     "float s = 0.0; for (int i = 5; i > 0; i -= 2) s += float(i); "
     "r = vec4(s);",
     true},
    {"loop_not_entered", "", "float s = 1.0; for (int i = 5; i < 3; i++) s += 1.0; r = vec4(s);", true},
    {"loop_not_entered_counting_down", "", "float s = 1.0; for (int i = 10; i < 4; i--) s += 1.0; r = vec4(s);", true},
    {"break_in_if", "",
     "float s = 0.0; for (int i = 0; i < 8; i++) { if (float(i) > x * 2.0) "
     "{ s += 100.0; break; } s += 1.0; } r = vec4(s);",
     true},
    {"final_break", "",
     "float s = 0.0; for (int i = 0; i < 8; i++) { s += x; break; } "
     "r = vec4(s);",
     false},
    {"continue_lowered", "",
     "float s = 0.0; for (int i = 0; i < 4; i++) { if (i == n) continue; "
     "s += float(i); } r = vec4(s);",
     false},
    {"nested_break_and_continue", "",
     "float s = 0.0; for (int i = 0; i < 5; i++) { for (int j = 0; j < 5; j++) { if (j > i) break; "
     "if (j == n) continue; s += float(j); } if (s > 6.0) break; } r = vec4(s, float(n), 0.0, 1.0);",
     false},
    {"return_from_loop_in_main", "",
     "float s = 0.0; for (int i = 0; i < 6; i++) { s += 1.0; if (s > x * 2.0) "
     "{ gl_FragColor = vec4(s, 1.0, 2.0, 3.0); return; } } r = vec4(-1.0);",
     true},
    {"early_return_in_function",
     "float f(float a) { if (a > 1.0) return a * 2.0; return -a; }\n"
     "float g(float a) { for (int i = 0; i < 4; i++) { if (float(i) > a) return float(i); } "
     "return 10.0; }",
     "r = vec4(f(x), f(y), g(x), g(8.0));", true},
    {"matrix_ops", "",
     "mat2 m = mat2(x, 1.0, 2.0, y); mat2 p = m * m; vec2 a = m * vec2(1.0, 2.0); "
     "vec2 b = vec2(1.0, 2.0) * m; mat2 k = -m + p * 2.0 - m / 2.0; "
     "r = vec4(p[0][1] + k[1][0], a.y, b.x + b.y, (m == p) ? 1.0 : ((m != m) ? 2.0 : 3.0));",
     false},
    {"matrix_columns", "",
     "mat3 m = mat3(x); m[1] = vec3(y, 2.0, x); vec3 t = m * vec3(1.0, 2.0, 3.0); "
     "mat3 q = m * mat3(2.0); r = vec4(t.xy, q[1][1], (m == mat3(x)) ? 1.0 : 0.0);",
     false},
    {"variable_index", "",
     "float a[5]; for (int i = 0; i < 5; i++) a[i] = float(i) * x; vec3 w = vec3(1.0, 2.0, 3.0); "
     "w[n] = y; mat2 m = mat2(1.0, 2.0, 3.0, 4.0); "
     "r = vec4(a[n] + a[n + 2], v[n], w.z, m[n - 1][1]);",
     false},
    {"variable_index_in_loop", "", "float s = 0.0; for (int i = 0; i < 4; i++) s += v[i] * float(i); r = vec4(s);",
     true},
};

// Each case becomes its own test, named after it, so one shader can be run alone with a filter.
INSTANTIATE_TEST_SUITE_P(Shaders, LoweredAndOptimised, ::testing::ValuesIn(property_cases),
                         [](const auto &info) { return std::string(info.param.name); });

/* Every pass a driver may choose, with the sweeps, until nothing changes:
 * the IR stays valid throughout and the loop ends. */
TEST_F(FullLowering, EveryPassTogetherConverges) {
  // The inputs are uniforms and varyings, so there is no constant result to compare; only validity
  // and termination are checked. The first shader mixes discard, projective lookups, noise, out
  // and inout parameters and variable matrix indices; the second has a return inside a loop and
  // variable array indices.
  const char *const shaders[] = {
      "uniform sampler2D t; uniform sampler2DShadow sh; varying vec4 c; uniform int n;\n"
      "uniform mat4 mats[3];\n"
      "void f(out float o, inout vec2 q) { o = q.x; q = q.yx; }\n"
      "void main() { vec4 s = texture2DProj(t, c) + shadow2DProj(sh, c); float o; vec2 q = c.xy;\n"
      " for (int i = 0; i < 3; i++) { f(o, q); if (o > 0.5) discard; s += mats[i] * c;\n"
      "  s[n] += 1.0; }\n"
      " mat4 m = mats[n]; m[n][n] = 2.0; if (s.x > 0.0) { if (s.y > 0.0) s = m * s; else discard; }\n"
      " while (s.x < 10.0) { s.x += 1.0; if (s.y > 3.0) break; if (s.z > 2.0) continue; s.z += 0.5; }\n"
      " gl_FragColor = s * noise1(s.x); }\n",
      "uniform float u;\n"
      "float g(float x) { for (int i = 0; i < 10; i++) { if (x > float(i)) return x; x *= 2.0; }\n"
      " return -x; }\n"
      "void main() { float a[4]; for (int i = 0; i < 4; i++) a[i] = g(u + float(i)); int k = int(u);\n"
      " a[k] = a[3 - k]; for (int j = 0; j < 40; j++) { a[j / 10] += 1.0; }\n"
      " gl_FragColor = vec4(a[0], a[k], a[1] > a[2] ? 1.0 : 0.0, 1.0); }\n",
  };
  for (const char *source : shaders) {
    // Adds the shader text to any failure reported inside this iteration.
    SCOPED_TRACE(source);
    // Compiled afresh for each setting, because the passes have already rewritten the IR of the
    // previous one.
    for (bool linked : {false, true}) {
      compile_valid(std::string("#version 120\n") + source);
      int rounds = 0;
      // The round that reports no progress is counted too, so the shader must settle within 29
      // rounds, that last one included, to pass the check below.
      for (bool progress = true; progress && rounds < 30; rounds++) {
        progress = lower_everything(true);
        // Called first so that the sweep runs even when the lowering already made progress.
        progress = run_common_optimizations(&instructions, linked, 32) || progress;
        // The sweep takes more arguments than run() can pass and is called directly, so its
        // validation has to be asked for here.
        check_ir_tree(&instructions);
      }
      EXPECT_LT(rounds, 30) << body();
    }
  }
}

}  // namespace
