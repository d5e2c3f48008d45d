// Function inlining of shaders compiled from GLSL, before and after in
// printed form.
#include "opt_fixture.h"

namespace {

// Opens an assignment whose condition is constantly true, as the printer writes it. The compiler
// joins adjacent string literals, so the macro can stand in the middle of an expected text. The
// trailing space must stay, because the write mask follows directly.
#define A "(assign (constant bool (1)) "

// One shader and what the pass should leave of its main; `name` also ends up in the test's name.
struct inline_case {
  const char *name;
  const char *source; /* after "#version 120" */
  const char *after;  /* printed body of main, or null: not inlined */
};

// Googletest prints a failing parameter through this operator, so a report shows the case's name
// instead of the raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const inline_case &c) { return os << c.name; }

class FunctionInline : public OptTest, public ::testing::WithParamInterface<inline_case> {};

// Runs the pass once and compares main's printed body. run() also validates the tree, so a case
// can fail on malformed IR even where the text matches.
TEST_P(FunctionInline, PrintsInlinedIr) {
  const inline_case &c = GetParam();
  compile_valid(std::string("#version 120\n") + c.source);
  // Taken first because the pass rewrites `instructions` in place; the message below could not
  // show the input otherwise.
  const std::string before = body();
  const bool progress = run(do_function_inline);
  // The pass works on the whole instruction list, so a shader with a null `after` must not hold
  // another call that could be inlined, even outside main.
  if (c.after == nullptr) {
    EXPECT_FALSE(progress);
    EXPECT_NE(body().find("(call "), std::string::npos) << body();
  } else {
    EXPECT_TRUE(progress) << before;
    // The comparison is exact: declaration order, temporary names and spacing all count.
    EXPECT_EQ(body(), c.after);
    EXPECT_EQ(body().find("(call "), std::string::npos) << "no call is left in main";
  }
}

// In the first case x receives the argument a, _ret_val receives x * 2.0, and flattening_tmp
// carries that to f_retval, from which y is set. An out parameter runs the other way: r gets no
// value on entry and is copied to b after the body. Printed names may repeat, as assignment_tmp
// does, since each declaration is a variable of its own.
const inline_case inline_cases[] = {
    /* The front end's own "f_retval" temporary is flattened once more. */
    {"return_becomes_ret_val",
     "uniform float a; float f(float x) { return x * 2.0; }\n"
     "void main() { float y = f(a); gl_FragDepth = y; }\n",
     "(declare () float y) (declare (temporary) float f_retval) (declare (temporary) float "
     "flattening_tmp) (declare () float _ret_val) (declare () float x) " A "(x) (var_ref x) "
     "(var_ref a)) " A "(x) (var_ref _ret_val) (expression float * (var_ref x) (constant float "
     "(2.000000)))) " A "(x) (var_ref flattening_tmp) (var_ref _ret_val)) " A "(x) (var_ref "
     "f_retval) (var_ref flattening_tmp)) (declare (temporary) float assignment_tmp) " A "(x) "
     "(var_ref assignment_tmp) (var_ref f_retval)) " A "(x) (var_ref y) (var_ref assignment_tmp)) "
     "(declare (temporary) float assignment_tmp) " A "(x) (var_ref assignment_tmp) (var_ref y)) " A
     "(x) (var_ref gl_FragDepth) (var_ref assignment_tmp))"},
    {"out_parameter_is_copied_back",
     "void g(out float r) { r = 1.0; }\n"
     "void main() { float b; g(b); gl_FragDepth = b; }\n",
     "(declare () float b) (declare () float r) (declare (temporary) float assignment_tmp) " A "(x) "
     "(var_ref assignment_tmp) (constant float (1.000000))) " A "(x) (var_ref r) (var_ref "
     "assignment_tmp)) " A "(x) (var_ref b) (var_ref r)) (declare (temporary) float assignment_tmp) " A
     "(x) (var_ref assignment_tmp) (var_ref b)) " A "(x) (var_ref gl_FragDepth) (var_ref "
     "assignment_tmp))"},
    {"early_return_is_not_inlined",
     "uniform bool p; float f(float x) { if (p) return 1.0; return x; }\n"
     "void main() { gl_FragDepth = f(0.5); }\n",
     nullptr},
    {"nested_call_is_flattened_first",
     "uniform float a; float f(float x) { return x; }\n"
     "void main() { gl_FragDepth = f(a) + 1.0; }\n",
     "(declare (temporary) float f_retval) (declare (temporary) float flattening_tmp) (declare () "
     "float _ret_val) (declare () float x) " A "(x) (var_ref x) (var_ref a)) " A "(x) (var_ref "
     "_ret_val) (var_ref x)) " A "(x) (var_ref flattening_tmp) (var_ref _ret_val)) " A "(x) "
     "(var_ref f_retval) (var_ref flattening_tmp)) (declare (temporary) float assignment_tmp) " A
     "(x) (var_ref assignment_tmp) (expression float + (var_ref f_retval) (constant float "
     "(1.000000)))) " A "(x) (var_ref gl_FragDepth) (var_ref assignment_tmp))"},
    /* look's own call of texture2D was inlined when look was walked. */
    {"sampler_parameter_uses_callers_sampler",
     "uniform sampler2D s; vec4 look(sampler2D t) { return texture2D(t, vec2(0.5)); }\n"
     "void main() { gl_FragColor = look(s); }\n",
     "(declare (temporary) vec4 look_retval) (declare (temporary) vec4 flattening_tmp) (declare () "
     "vec4 _ret_val) (declare (temporary) vec4 texture2D_retval) (declare (temporary) vec4 "
     "flattening_tmp) (declare () vec4 _ret_val) (declare () vec2 P) " A "(xy) (var_ref P) "
     "(constant vec2 (0.500000 0.500000))) " A "(xyzw) (var_ref _ret_val) (tex (var_ref s) "
     "(var_ref P) (0 0 0) 1 ())) " A "(xyzw) (var_ref flattening_tmp) (var_ref _ret_val)) " A
     "(xyzw) (var_ref texture2D_retval) (var_ref flattening_tmp)) " A "(xyzw) (var_ref _ret_val) "
     "(var_ref texture2D_retval)) " A "(xyzw) (var_ref flattening_tmp) (var_ref _ret_val)) " A
     "(xyzw) (var_ref look_retval) (var_ref flattening_tmp)) (declare (temporary) vec4 "
     "assignment_tmp) " A "(xyzw) (var_ref assignment_tmp) (var_ref look_retval)) " A "(xyzw) "
     "(var_ref gl_FragColor) (var_ref assignment_tmp))"},
    {"undefined_signature_is_not_inlined", "float h(float x);\nvoid main() { gl_FragDepth = h(1.0); }\n", nullptr},
};

// The case name becomes the test's suffix, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FunctionInline, ::testing::ValuesIn(inline_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
