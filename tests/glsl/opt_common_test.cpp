// The common optimisation sweep: it reaches no progress on real shaders
// with the validator passing after every sweep, and what it folds equals
// the constant evaluation of the unoptimised IR.
#include "opt_fixture.h"

#include <cmath>
#include <cstring>

namespace {

using CommonOptimizations = OptTest;

// The alias gives this suite its own name, so it can reuse test names found under OptTest. Nothing
// is compiled, so the list is empty for both the unlinked and the linked sweep.
TEST_F(CommonOptimizations, EmptyListMakesNoProgress) {
  EXPECT_FALSE(run_common_optimizations(&instructions, false, 32));
  EXPECT_FALSE(run_common_optimizations(&instructions, true, 32));
}

const char *const converging_shaders[] = {
    "uniform float u; uniform bool p;\n"
    "void main() { float a = u * 2.0; float b = a - 1.0; if (p) b = b + u; else b = 0.0;\n"
    "  gl_FragColor = vec4(b, a, b * a, 1.0); }\n",
    "uniform vec4 v; uniform int n;\n"
    "void main() { vec4 s = vec4(0.0); for (int i = 0; i < 4; i++) { if (i == n) continue;\n"
    "  s += v.wzyx * float(i); } gl_FragColor = s.xyzw; }\n",
    "uniform sampler2D t; varying vec2 c;\n"
    "void main() { vec4 x = texture2D(t, c); if (x.a < 0.5) discard; gl_FragColor = x * 1.0 + 0.0; }\n",
    "uniform float u;\n"
    "float f(float x) { return x * x; }\n"
    "void main() { float y = f(u); y = y; bool q = !(u < y); gl_FragColor = vec4(q ? y : -y); }\n",
};

TEST_F(CommonOptimizations, SweepsReachNoProgress) {
  for (const char *source : converging_shaders) {
    SCOPED_TRACE(source);
    for (bool linked : {false, true}) {
      // Compiled again for both settings, since the sweeps rewrite the instructions in place and
      // the second round would otherwise start from optimised code.
      compile_valid(std::string("#version 120\n") + source);
      const int sweeps = optimise(linked);
      EXPECT_GT(sweeps, 1) << "something was simplified";
      EXPECT_FALSE(run_common_optimizations(&instructions, linked, 32)) << "and stays done";
    }
  }
}

// Before linking, another compilation unit of the same stage may still call the function, so only
// a linked sweep may drop it.
TEST_F(CommonOptimizations, UnlinkedSweepsKeepUncalledFunctions) {
  compile_valid(
      "#version 120\nfloat unused(float x) { return x; }\n"
      "void main() { gl_FragColor = vec4(1.0); }\n");
  optimise(false);
  EXPECT_NE(signature("unused"), nullptr);
  bool listed = false;
  for (ir_instruction *ir : instructions.items<ir_instruction>())
    listed = listed || (ir->as_function() && strcmp(ir->as_function()->name, "unused") == 0);
  EXPECT_TRUE(listed);
  optimise(true);
  listed = false;
  for (ir_instruction *ir : instructions.items<ir_instruction>())
    listed = listed || (ir->as_function() && strcmp(ir->as_function()->name, "unused") == 0);
  EXPECT_FALSE(listed) << "a linked sweep removes it";
}

TEST_F(CommonOptimizations, LinkedSweepsInlineAndFold) {
  compile_valid(
      "#version 120\nfloat twice(float x) { return x * 2.0; }\n"
      "void main() { float a = 1.5; gl_FragColor = vec4(twice(a), twice(a + 1.0), 0.0, 1.0); }\n");
  ASSERT_GT(optimise(true), 0);
  float folded[4];
  // Has to stop the test on failure, since folded is not initialised. twice(1.5) is 3 and
  // twice(2.5) is 5, both exact in binary, so plain equality works below.
  ASSERT_TRUE(final_value_of("gl_FragColor", folded)) << body();
  EXPECT_EQ(folded[0], 3.0f);
  EXPECT_EQ(folded[1], 5.0f);
  EXPECT_EQ(folded[2], 0.0f);
  EXPECT_EQ(folded[3], 1.0f);
  for (ir_instruction *ir : instructions.items<ir_instruction>())
    EXPECT_TRUE(ir->as_function() == nullptr || strcmp(ir->as_function()->name, "twice") != 0);
}

/* Inputs declared once as constants (the front end evaluates the
 * initialiser of `result` on the unoptimised IR) and once as plain locals
 * (the optimiser must propagate and fold them). */
const char *const constant_inputs[] = {
    "float x = 1.5; float y = -0.25; vec3 v = vec3(0.5, 2.0, -1.0); int n = 3;",
};

// The operands are only x, y, v, n and literals, which makes these constant expressions once the
// inputs are const. n / 2 is integer division and gives 1.
const char *const folded_expressions[] = {
    "vec4(x * 2.0 + y, x - y, (x + 1.0) + 2.0, 1.0 / x)",
    "vec4(v.zyx * x, dot(v, v.yzx))",
    "vec4(max(x, y), clamp(v.y, 0.0, 1.0), sin(x) * cos(y), abs(y))",
    "vec4(float(n * 2 - 1), float(n / 2), x > y ? 1.0 : 0.0, !(x < y) ? v.x : v.y)",
    "vec4(v, 0.0) * 0.0 + vec4(v.xy, n == 3 ? x : y, 2.0) - vec4(0.0)",
    "vec4(normalize(v), length(v.xy)) * vec4(1.0, 1.0, 1.0, 1.0)",
    "vec4(sqrt(x) / x, pow(x, 2.0), exp2(y), (x * y) * (y * x))",
};

TEST_F(CommonOptimizations, FoldedResultEqualsConstantEvaluation) {
  for (const char *expression : folded_expressions) {
    SCOPED_TRACE(expression);
    std::string as_constants = constant_inputs[0];
    // The trailing space keeps the constructor call vec3( from matching, so only the declarations
    // get const.
    for (const char *word : {"float ", "vec3 ", "int "}) {
      // The inserted text is six characters long, so the search resumes after the word just moved;
      // otherwise it would find the same one for ever. The first float moves from 0 to 6, and the
      // search goes on from 12.
      for (size_t at = as_constants.find(word); at != std::string::npos;
           at = as_constants.find(word, at + 6 + strlen(word)))
        as_constants.insert(at, "const ");
    }
    compile_valid("#version 120\n" + as_constants + " const vec4 result = " + expression +
                  ";\nvoid main() { gl_FragColor = result; }\n");
    ir_variable *result = variable("result");
    ASSERT_NE(result, nullptr);
    ASSERT_NE(result->const_value, nullptr) << "the front end evaluates the initialiser";
    // Still read after the second compile, so the first shader's IR has to stay alive until the
    // end of the iteration.
    const ir_constant *expected = result->const_value;

    compile_valid(std::string("#version 120\nvoid main() { ") + constant_inputs[0] + " gl_FragColor = " + expression +
                  "; }\n");
    ASSERT_GT(optimise(false), 0);
    float folded[4];
    ASSERT_TRUE(final_value_of("gl_FragColor", folded)) << "every channel folds: " << body();
    for (unsigned i = 0; i < 4; i++) {
      const float want = expected->component_as_float(i);
      // The tolerance is relative above 1 and absolute below: 2.75 allows 2.75e-5 and -0.25 allows
      // 1e-5. Regrouped operations can round differently from the constant evaluation.
      EXPECT_NEAR(folded[i], want, 1e-5f * std::fmax(1.0f, std::fabs(want))) << "component " << i;
    }
  }
}

}  // namespace

namespace {

// COUNT is plain text for with_count to replace, not a macro, so this source does not compile as
// it stands.
const char *const counted_loop_shader =
    "#version 120\nuniform float u;\n"
    "void main() { float s = 0.0; for (int i = 0; i < COUNT; i++) s += u * float(i); "
    "gl_FragColor = vec4(s); }\n";

// Returns the first loop at the top level of main, or null; a loop nested in an if is not found.
ir_loop *loop_in_main(ir_function_signature *main_sig) {
  for (ir_instruction *ir : main_sig->body.items<ir_instruction>()) {
    if (ir_loop *loop = ir->as_loop())
      return loop;
  }
  return nullptr;
}

std::string with_count(int count) {
  std::string source = counted_loop_shader;
  source.replace(source.find("COUNT"), 5, std::to_string(count));
  return source;
}

TEST_F(CommonOptimizations, LoopsUnrollUpToTheLimit) {
  for (bool linked : {false, true}) {
    compile_valid(with_count(4));
    ASSERT_GT(optimise(linked), 0);
    EXPECT_EQ(loop_in_main(signature("main")), nullptr) << body();
    // The counter runs from 0 to 3, so the last copy must hold u * 3.0 with float(i) already
    // folded.
    EXPECT_EQ(body().find("(expression float * (var_ref u) (constant float (3.000000)))") != std::string::npos, true)
        << "the last copy's counter is folded: " << body();
  }
}

TEST_F(CommonOptimizations, LongLoopsKeepTheirCountAndCounter) {
  compile_valid(with_count(100));
  ASSERT_GT(optimise(true), 0);
  ir_loop *loop = loop_in_main(signature("main"));
  ASSERT_NE(loop, nullptr) << body();
  ASSERT_NE(loop->counter, nullptr) << "the controls are recorded";
  EXPECT_EQ(print(loop->to), "(constant int (100))");
  EXPECT_EQ(print(loop->increment), "(constant int (1))");
  // The recorded comparison is the one that ends the loop, the opposite of i < 100: with step 1 it
  // stops when i reaches 100, after iterations 0 to 99.
  EXPECT_EQ(loop->comparitor, int(ir_binop_gequal));
  bool declared = false;
  // Compared by pointer, since the counter variable is itself the declaration in the list.
  // Removing it as unused would leave the loop naming an undeclared variable.
  for (ir_instruction *ir : signature("main")->body.items<ir_instruction>())
    declared = declared || ir == loop->counter;
  EXPECT_TRUE(declared) << "the counter stays declared: " << body();
}

TEST_F(CommonOptimizations, LimitZeroUnrollsNothingButEmptyLoopsGo) {
  compile_valid(with_count(4));
  // Calls the sweep directly to pass a limit of 0. The cap of 50 keeps sweeps that never settle
  // from hanging the test, and the tree is checked after each one that reports progress.
  for (int sweep = 0; sweep < 50 && run_common_optimizations(&instructions, true, 0); sweep++)
    check_ir_tree(&instructions);
  EXPECT_NE(loop_in_main(signature("main")), nullptr);

  // 0 < 0 is false at the start, so the body never runs and the loop can go without being
  // unrolled.
  compile_valid(with_count(0));
  for (int sweep = 0; sweep < 50 && run_common_optimizations(&instructions, true, 0); sweep++)
    check_ir_tree(&instructions);
  EXPECT_EQ(loop_in_main(signature("main")), nullptr) << body();
}

}  // namespace
