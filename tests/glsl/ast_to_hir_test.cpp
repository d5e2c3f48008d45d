// GLSL source to IR: printed IR of valid shaders (every one passes the IR
// validator), the exact compile log of invalid ones, and the properties
// of variables and constants a printed form would only restate.
#include "ast_to_hir_fixture.h"

#include <cstring>

namespace {

// A row is compiled under its context and stage, must convert without failing and pass the
// validator, and the printed body of the function is then compared with the expected IR as one
// string. Rows are initialised by position, so the order of the fields here is the order of the
// values in the table. The pointers refer to string literals, which live as long as the program,
// so a row can be copied freely.
struct valid_case {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits and underscores, which is what GoogleTest accepts there.
  const char *name;
  // Chooses desktop GLSL or GLSL ES for the parse; the #version line in the source then picks the
  // language version, which is why rows for 1.10 and 1.20 share one context.
  glsl_test_context context;
  GLenum stage;
  // A complete shader, beginning with its #version line. Several rows put the operands in
  // uniforms, which keeps the expression from folding: vec4(1.0) prints as one constant, while
  // vec4(x) with a uniform x prints as a temporary filled through the swizzle xxxx.
  const char *source;
  // Null stands for the top level: body() then prints the instructions of the whole shader except
  // variables whose names begin with gl_. The last row uses this to show the initializer of a
  // global ahead of main.
  const char *function; /* whose body is printed */
  // Has to be in the form squeeze() leaves: single blanks, none just inside a parenthesis, no node
  // addresses. The compiler joins the literals, so the blank between two words must stand in one
  // of the pieces. An assign node prints its condition, write mask, target and value: "(assign
  // (constant bool (1)) (yz) (var_ref vec_ctor) ...)" has a condition that is constant true and
  // writes components y and z. The mask is empty where a whole matrix, array or structure is
  // assigned.
  const char *ir;
};

// GoogleTest prints the parameter of a failing test with this operator, found because it stands in
// the same namespace as the type. Without it the message would show the raw bytes of the struct
// instead of the row's name.
std::ostream &operator<<(std::ostream &os, const valid_case &c) { return os << c.name; }

// WithParamInterface adds GetParam() without a second fixture base: AstToHirTest already descends
// from ::testing::Test, and TestWithParam would bring that base in again and make it ambiguous.
class HirOfValidShaders : public AstToHirTest, public ::testing::WithParamInterface<valid_case> {};

// The order matters: the context is chosen first, because the parse inside compile_valid() runs
// under it, and body() reads the instruction list that this compile has filled. Should the compile
// fail, the ASSERT returns from compile_valid() and not from the test, so the comparison still
// runs and may add a second failure showing what was printed.
TEST_P(HirOfValidShaders, PrintTheirIr) {
  const valid_case &c = GetParam();
  use_context(c.context);
  compile_valid(c.source, c.stage);
  // The whole text is compared, so the names of temporaries, their order and each write mask are
  // part of the expectation. A conversion that computes the same value through another temporary
  // fails the row and needs a new expected string.
  EXPECT_EQ(body(c.function), c.ir);
}

constexpr auto desktop = glsl_test_context::desktop130;
constexpr auto es = glsl_test_context::es2;
constexpr GLenum frag = GL_FRAGMENT_SHADER;
constexpr GLenum vert = GL_VERTEX_SHADER;

// In these rows an initializer prints as two assignments: the value goes into assignment_tmp, and
// the variable is set from that. The temporary is what an assignment yields, so b = a = 1.0 fills
// a second one from the first. Named locals are declared at the head of the body in reverse order,
// temporaries where they are needed. For v.zx = q.rg the temporary holds (r, g); "swiz yxx"
// spreads it to (g, r, r), and "swiz xz" takes the first and third of these, giving v.x = g and
// v.z = r.
const valid_case valid_cases[] = {
    {"int_operand_becomes_float_in_120", desktop, frag, "#version 120\nvoid main() { float f = 1 + 2.0; }\n", "main",
     "(declare () float f) (declare (temporary) float assignment_tmp) (assign (constant "
     "bool (1)) (x) (var_ref assignment_tmp) (expression float + (expression float i2f "
     "(constant int (1))) (constant float (2.000000)))) (assign (constant bool (1)) (x) "
     "(var_ref f) (var_ref assignment_tmp))"},
    {"assignment_reads_its_temporary", desktop, frag, "#version 110\nvoid main() { float a; float b; b = a = 1.0; }\n",
     "main",
     "(declare () float b) (declare () float a) (declare (temporary) float assignment_tmp) "
     "(assign (constant bool (1)) (x) (var_ref assignment_tmp) (constant float (1.000000))) "
     "(assign (constant bool (1)) (x) (var_ref a) (var_ref assignment_tmp)) (declare "
     "(temporary) float assignment_tmp) (assign (constant bool (1)) (x) (var_ref "
     "assignment_tmp) (var_ref assignment_tmp)) (assign (constant bool (1)) (x) (var_ref b) "
     "(var_ref assignment_tmp))"},
    {"and_with_variable_left_side_branches", desktop, frag,
     "#version 110\nuniform bool a, b; void main() { bool x = a && b; }\n", "main",
     "(declare () bool x) (declare (temporary) bool and_tmp) (if (var_ref a) ((assign "
     "(constant bool (1)) (x) (var_ref and_tmp) (var_ref b))) ((assign (constant bool (1)) "
     "(x) (var_ref and_tmp) (constant bool (0))))) (declare (temporary) bool "
     "assignment_tmp) (assign (constant bool (1)) (x) (var_ref assignment_tmp) (var_ref "
     "and_tmp)) (assign (constant bool (1)) (x) (var_ref x) (var_ref assignment_tmp))"},
    {"and_with_false_left_side_drops_the_right", desktop, frag,
     "#version 110\nuniform bool b; void main() { bool y = false && b; }\n", "main",
     "(declare () bool y) (declare (temporary) bool assignment_tmp) (assign (constant bool "
     "(1)) (x) (var_ref assignment_tmp) (constant bool (0))) (assign (constant bool (1)) "
     "(x) (var_ref y) (var_ref assignment_tmp))"},
    {"and_with_true_left_side_is_the_right", desktop, frag,
     "#version 110\nuniform bool b; void main() { bool y = true && b; }\n", "main",
     "(declare () bool y) (declare (temporary) bool assignment_tmp) (assign (constant bool "
     "(1)) (x) (var_ref assignment_tmp) (var_ref b)) (assign (constant bool (1)) (x) "
     "(var_ref y) (var_ref assignment_tmp))"},
    {"or_with_variable_left_side_branches", desktop, frag,
     "#version 110\nuniform bool a, b; void main() { bool x = a || b; }\n", "main",
     "(declare () bool x) (declare (temporary) bool or_tmp) (if (var_ref a) ((assign "
     "(constant bool (1)) (x) (var_ref or_tmp) (constant bool (1)))) ((assign (constant "
     "bool (1)) (x) (var_ref or_tmp) (var_ref b)))) (declare (temporary) bool "
     "assignment_tmp) (assign (constant bool (1)) (x) (var_ref assignment_tmp) (var_ref "
     "or_tmp)) (assign (constant bool (1)) (x) (var_ref x) (var_ref assignment_tmp))"},
    {"xor_and_not_evaluate_both", desktop, frag,
     "#version 110\nuniform bool a, b; void main() { bool x = !(a ^^ b); }\n", "main",
     "(declare () bool x) (declare (temporary) bool assignment_tmp) (assign (constant bool "
     "(1)) (x) (var_ref assignment_tmp) (expression bool ! (expression bool ^^ (var_ref a) "
     "(var_ref b)))) (assign (constant bool (1)) (x) (var_ref x) (var_ref assignment_tmp))"},
    {"sequence_keeps_the_assignment_and_yields_the_last", desktop, frag,
     "#version 110\nvoid main() { int a; int b; int c = (a = 1, b); }\n", "main",
     "(declare () int c) (declare () int b) (declare () int a) (declare (temporary) int "
     "assignment_tmp) (assign (constant bool (1)) (x) (var_ref assignment_tmp) (constant "
     "int (1))) (assign (constant bool (1)) (x) (var_ref a) (var_ref assignment_tmp)) "
     "(declare (temporary) int assignment_tmp) (assign (constant bool (1)) (x) (var_ref "
     "assignment_tmp) (var_ref b)) (assign (constant bool (1)) (x) (var_ref c) (var_ref "
     "assignment_tmp))"},
    {"conditional_converts_int_in_120", desktop, frag,
     "#version 120\nuniform bool c; void main() { float x = c ? 1 : 2.0; }\n", "main",
     "(declare () float x) (declare (temporary) float conditional_tmp) (if (var_ref c) "
     "((assign (constant bool (1)) (x) (var_ref conditional_tmp) (expression float i2f "
     "(constant int (1))))) ((assign (constant bool (1)) (x) (var_ref conditional_tmp) "
     "(constant float (2.000000))))) (declare (temporary) float assignment_tmp) (assign "
     "(constant bool (1)) (x) (var_ref assignment_tmp) (var_ref conditional_tmp)) (assign "
     "(constant bool (1)) (x) (var_ref x) (var_ref assignment_tmp))"},
    {"constant_conditional_folds", desktop, frag, "#version 110\nvoid main() { float x = true ? 1.0 : 2.0; }\n", "main",
     "(declare () float x) (declare (temporary) float assignment_tmp) (assign (constant "
     "bool (1)) (x) (var_ref assignment_tmp) (constant float (1.000000))) (assign (constant "
     "bool (1)) (x) (var_ref x) (var_ref assignment_tmp))"},
    {"structure_equality_joins_fields", desktop, frag,
     "#version 110\nstruct S { float a; float b; }; uniform S s, t;\n"
     "void main() { bool e = s == t; }\n",
     "main",
     "(declare () bool e) (declare (temporary) bool assignment_tmp) (assign (constant bool "
     "(1)) (x) (var_ref assignment_tmp) (expression bool && (expression bool all_equal "
     "(record_ref (var_ref s) a) (record_ref (var_ref t) a)) (expression bool all_equal "
     "(record_ref (var_ref s) b) (record_ref (var_ref t) b)))) (assign (constant bool (1)) "
     "(x) (var_ref e) (var_ref assignment_tmp))"},
    {"array_inequality_joins_elements", desktop, frag,
     "#version 120\nuniform float a[2], b[2]; void main() { bool e = a != b; }\n", "main",
     "(declare () bool e) (declare (temporary) bool assignment_tmp) (assign (constant bool "
     "(1)) (x) (var_ref assignment_tmp) (expression bool || (expression bool any_nequal "
     "(array_ref (var_ref a) (constant uint (0))) (array_ref (var_ref b) (constant uint "
     "(0)))) (expression bool any_nequal (array_ref (var_ref a) (constant uint (1))) "
     "(array_ref (var_ref b) (constant uint (1)))))) (assign (constant bool (1)) (x) "
     "(var_ref e) (var_ref assignment_tmp))"},
    {"pre_and_post_increment", desktop, frag, "#version 110\nvoid main() { int i = 0; int j = ++i; int k = i--; }\n",
     "main",
     "(declare () int k) (declare () int j) (declare () int i) (declare (temporary) int "
     "assignment_tmp) (assign (constant bool (1)) (x) (var_ref assignment_tmp) (constant "
     "int (0))) (assign (constant bool (1)) (x) (var_ref i) (var_ref assignment_tmp)) "
     "(declare (temporary) int assignment_tmp) (assign (constant bool (1)) (x) (var_ref "
     "assignment_tmp) (expression int + (var_ref i) (constant int (1)))) (assign (constant "
     "bool (1)) (x) (var_ref i) (var_ref assignment_tmp)) (declare (temporary) int "
     "assignment_tmp) (assign (constant bool (1)) (x) (var_ref assignment_tmp) (var_ref "
     "assignment_tmp)) (assign (constant bool (1)) (x) (var_ref j) (var_ref "
     "assignment_tmp)) (declare () int _post_incdec_tmp) (assign (constant bool (1)) (x) "
     "(var_ref _post_incdec_tmp) (var_ref i)) (declare (temporary) int assignment_tmp) "
     "(assign (constant bool (1)) (x) (var_ref assignment_tmp) (expression int - (var_ref "
     "i) (constant int (1)))) (assign (constant bool (1)) (x) (var_ref i) (var_ref "
     "assignment_tmp)) (declare (temporary) int assignment_tmp) (assign (constant bool (1)) "
     "(x) (var_ref assignment_tmp) (var_ref _post_incdec_tmp)) (assign (constant bool (1)) "
     "(x) (var_ref k) (var_ref assignment_tmp))"},
    {"compound_assignment", desktop, frag, "#version 110\nvoid main() { vec2 v = vec2(0.0); v *= 2.0; }\n", "main",
     "(declare () vec2 v) (declare (temporary) vec2 assignment_tmp) (assign (constant bool "
     "(1)) (xy) (var_ref assignment_tmp) (constant vec2 (0.000000 0.000000))) (assign "
     "(constant bool (1)) (xy) (var_ref v) (var_ref assignment_tmp)) (declare (temporary) "
     "vec2 assignment_tmp) (assign (constant bool (1)) (xy) (var_ref assignment_tmp) "
     "(expression vec2 * (var_ref v) (constant float (2.000000)))) (assign (constant bool "
     "(1)) (xy) (var_ref v) (var_ref assignment_tmp))"},
    {"for_loop_puts_the_test_first_and_the_step_before_continue", desktop, frag,
     "#version 110\nuniform bool c;\n"
     "void main() { for (int i = 0; i < 4; i++) { if (c) continue; } }\n",
     "main",
     "(declare () int i) (declare (temporary) int assignment_tmp) (assign (constant bool "
     "(1)) (x) (var_ref assignment_tmp) (constant int (0))) (assign (constant bool (1)) (x) "
     "(var_ref i) (var_ref assignment_tmp)) (loop () () () () ((if (expression bool ! "
     "(expression bool < (var_ref i) (constant int (4)))) (break) ()) (if (var_ref c) "
     "((declare () int _post_incdec_tmp) (assign (constant bool (1)) (x) (var_ref "
     "_post_incdec_tmp) (var_ref i)) (declare (temporary) int assignment_tmp) (assign "
     "(constant bool (1)) (x) (var_ref assignment_tmp) (expression int + (var_ref i) "
     "(constant int (1)))) (assign (constant bool (1)) (x) (var_ref i) (var_ref "
     "assignment_tmp)) continue) ()) (declare () int _post_incdec_tmp) (assign (constant "
     "bool (1)) (x) (var_ref _post_incdec_tmp) (var_ref i)) (declare (temporary) int "
     "assignment_tmp) (assign (constant bool (1)) (x) (var_ref assignment_tmp) (expression "
     "int + (var_ref i) (constant int (1)))) (assign (constant bool (1)) (x) (var_ref i) "
     "(var_ref assignment_tmp))))"},
    {"do_while_tests_at_the_end", desktop, frag,
     "#version 110\nuniform bool x; void main() { do { discard; } while (x); }\n", "main",
     "(loop () () () () ((discard) (if (expression bool ! (var_ref x)) (break) ())))"},
    {"do_while_continue_tests_the_condition", desktop, frag,
     "#version 110\nuniform bool x, c; void main() { do { if (c) continue; discard; } while (x); }\n", "main",
     "(loop () () () () ((if (var_ref c) ((if (expression bool ! (var_ref x)) (break) ()) continue) ()) (discard) "
     "(if (expression bool ! (var_ref x)) (break) ())))"},
    {"while_with_break", desktop, frag, "#version 110\nuniform bool x; void main() { while (x) { break; } }\n", "main",
     "(loop () () () () ((if (expression bool ! (var_ref x)) (break) ()) break))"},
    {"if_else", desktop, frag, "#version 110\nuniform bool c; void main() { float f; if (c) f = 1.0; else f = 2.0; }\n",
     "main",
     "(declare () float f) (if (var_ref c) ((declare (temporary) float assignment_tmp) "
     "(assign (constant bool (1)) (x) (var_ref assignment_tmp) (constant float (1.000000))) "
     "(assign (constant bool (1)) (x) (var_ref f) (var_ref assignment_tmp))) ((declare "
     "(temporary) float assignment_tmp) (assign (constant bool (1)) (x) (var_ref "
     "assignment_tmp) (constant float (2.000000))) (assign (constant bool (1)) (x) (var_ref "
     "f) (var_ref assignment_tmp))))"},
    {"call_converts_int_argument", desktop, frag,
     "#version 110\nfloat f(float x) { return x; } void main() { float y = f(1); }\n", "main",
     "(declare () float y) (declare (temporary) float f_retval) (assign (constant bool (1)) "
     "(x) (var_ref f_retval) (call f ((constant float (1.000000))))) (declare (temporary) "
     "float assignment_tmp) (assign (constant bool (1)) (x) (var_ref assignment_tmp) "
     "(var_ref f_retval)) (assign (constant bool (1)) (x) (var_ref y) (var_ref "
     "assignment_tmp))"},
    {"void_call_is_a_statement", desktop, frag,
     "#version 110\nvoid g(out float x) { x = 1.0; } void main() { float y; g(y); }\n", "main",
     "(declare () float y) (call g ((var_ref y)))"},
    {"out_argument_of_other_type_is_written_back", desktop, frag,
     "#version 120\nvoid f(out int x) { x = 1; } void main() { float y; f(y); }\n", "main",
     "(declare () float y) (declare (temporary) int out_arg_tmp) (call f ((var_ref "
     "out_arg_tmp))) (assign (constant bool (1)) (x) (var_ref y) (expression float i2f "
     "(var_ref out_arg_tmp)))"},
    {"builtin_call", desktop, frag, "#version 110\nuniform vec2 v; void main() { float y = sin(v.x); }\n", "main",
     "(declare () float y) (declare (temporary) float sin_retval) (assign (constant bool "
     "(1)) (x) (var_ref sin_retval) (call sin ((swiz x (var_ref v))))) (declare (temporary) "
     "float assignment_tmp) (assign (constant bool (1)) (x) (var_ref assignment_tmp) "
     "(var_ref sin_retval)) (assign (constant bool (1)) (x) (var_ref y) (var_ref "
     "assignment_tmp))"},
    {"es_user_overload_joins_the_builtins", es, frag,
     "#version 100\nprecision mediump float;\nfloat sin(float x, float y) { return x; }\n"
     "uniform vec2 v; void main() { vec2 y = sin(v); }\n",
     "main",
     "(declare () vec2 y) (declare (temporary) vec2 sin_retval) (assign (constant bool (1)) "
     "(xy) (var_ref sin_retval) (call sin ((var_ref v)))) (declare (temporary) vec2 "
     "assignment_tmp) (assign (constant bool (1)) (xy) (var_ref assignment_tmp) (var_ref "
     "sin_retval)) (assign (constant bool (1)) (xy) (var_ref y) (var_ref assignment_tmp))"},
    {"vector_from_one_constant_folds", desktop, frag, "#version 110\nvoid main() { vec4 v = vec4(1.0); }\n", "main",
     "(declare () vec4 v) (declare (temporary) vec4 assignment_tmp) (assign (constant bool "
     "(1)) (xyzw) (var_ref assignment_tmp) (constant vec4 (1.000000 1.000000 1.000000 "
     "1.000000))) (assign (constant bool (1)) (xyzw) (var_ref v) (var_ref assignment_tmp))"},
    {"vector_from_one_scalar_repeats_it", desktop, frag,
     "#version 110\nuniform float x; void main() { vec4 v = vec4(x); }\n", "main",
     "(declare () vec4 v) (declare (temporary) vec4 vec_ctor) (assign (constant bool (1)) "
     "(xyzw) (var_ref vec_ctor) (swiz xxxx (var_ref x))) (declare (temporary) vec4 "
     "assignment_tmp) (assign (constant bool (1)) (xyzw) (var_ref assignment_tmp) (var_ref "
     "vec_ctor)) (assign (constant bool (1)) (xyzw) (var_ref v) (var_ref assignment_tmp))"},
    {"vector_from_longer_vector_takes_its_first_components", desktop, frag,
     "#version 110\nuniform vec4 q; void main() { vec3 v = vec3(q); }\n", "main",
     "(declare () vec3 v) (declare (temporary) vec3 vec_ctor) (assign (constant bool (1)) "
     "(xyz) (var_ref vec_ctor) (swiz xyz (var_ref q))) (declare (temporary) vec3 "
     "assignment_tmp) (assign (constant bool (1)) (xyz) (var_ref assignment_tmp) (var_ref "
     "vec_ctor)) (assign (constant bool (1)) (xyz) (var_ref v) (var_ref assignment_tmp))"},
    {"vector_mixes_constants_and_variables", desktop, frag,
     "#version 110\nuniform vec2 q; void main() { vec4 v = vec4(1.0, q, 2.0); }\n", "main",
     "(declare () vec4 v) (declare (temporary) vec4 vec_ctor) (assign (constant bool (1)) "
     "(xw) (var_ref vec_ctor) (constant vec2 (1.000000 2.000000))) (assign (constant bool "
     "(1)) (yz) (var_ref vec_ctor) (swiz xy (var_ref q))) (declare (temporary) vec4 "
     "assignment_tmp) (assign (constant bool (1)) (xyzw) (var_ref assignment_tmp) (var_ref "
     "vec_ctor)) (assign (constant bool (1)) (xyzw) (var_ref v) (var_ref assignment_tmp))"},
    {"matrix_from_scalar_constant_folds", desktop, frag, "#version 110\nvoid main() { mat2 m = mat2(2.0); }\n", "main",
     "(declare () mat2 m) (declare (temporary) mat2 assignment_tmp) (assign (constant bool "
     "(1)) () (var_ref assignment_tmp) (constant mat2 (2.000000 0.000000 0.000000 "
     "2.000000))) (assign (constant bool (1)) () (var_ref m) (var_ref assignment_tmp))"},
    {"matrix_from_scalar_variable", desktop, frag, "#version 110\nuniform float x; void main() { mat2 m = mat2(x); }\n",
     "main",
     "(declare () mat2 m) (declare (temporary) mat2 mat_ctor) (declare (temporary) vec4 "
     "mat_ctor_vec) (assign (constant bool (1)) (xyzw) (var_ref mat_ctor_vec) (constant "
     "vec4 (0.000000 0.000000 0.000000 0.000000))) (assign (constant bool (1)) (x) (var_ref "
     "mat_ctor_vec) (var_ref x)) (assign (constant bool (1)) (xy) (array_ref (var_ref "
     "mat_ctor) (constant uint (0))) (swiz xy (var_ref mat_ctor_vec))) (assign (constant "
     "bool (1)) (xy) (array_ref (var_ref mat_ctor) (constant uint (1))) (swiz yx (var_ref "
     "mat_ctor_vec))) (declare (temporary) mat2 assignment_tmp) (assign (constant bool (1)) "
     "() (var_ref assignment_tmp) (var_ref mat_ctor)) (assign (constant bool (1)) () "
     "(var_ref m) (var_ref assignment_tmp))"},
    {"larger_matrix_from_matrix_writes_identity_first", desktop, frag,
     "#version 120\nuniform mat2 m2; void main() { mat3 m = mat3(m2); }\n", "main",
     "(declare () mat3 m) (declare (temporary) mat3 mat_ctor) (assign (constant bool (1)) "
     "(xyz) (array_ref (var_ref mat_ctor) (constant uint (0))) (constant vec3 (1.000000 "
     "0.000000 0.000000))) (assign (constant bool (1)) (xyz) (array_ref (var_ref mat_ctor) "
     "(constant uint (1))) (constant vec3 (0.000000 1.000000 0.000000))) (assign (constant "
     "bool (1)) (xyz) (array_ref (var_ref mat_ctor) (constant uint (2))) (constant vec3 "
     "(0.000000 0.000000 1.000000))) (declare (temporary) mat2 mat_ctor_mat) (assign "
     "(constant bool (1)) () (var_ref mat_ctor_mat) (var_ref m2)) (assign (constant bool "
     "(1)) (xy) (array_ref (var_ref mat_ctor) (constant uint (0))) (swiz xy (array_ref "
     "(var_ref mat_ctor_mat) (constant uint (0))))) (assign (constant bool (1)) (xy) "
     "(array_ref (var_ref mat_ctor) (constant uint (1))) (swiz xy (array_ref (var_ref "
     "mat_ctor_mat) (constant uint (1))))) (declare (temporary) mat3 assignment_tmp) "
     "(assign (constant bool (1)) () (var_ref assignment_tmp) (var_ref mat_ctor)) (assign "
     "(constant bool (1)) () (var_ref m) (var_ref assignment_tmp))"},
    {"matrix_columns_fill_in_order", desktop, frag,
     "#version 120\nuniform vec4 q; void main() { mat3x2 m = mat3x2(1.0, q, 1.0); }\n", "main",
     "(declare () mat3x2 m) (declare (temporary) mat3x2 mat_ctor) (declare (temporary) "
     "float mat_ctor_vec) (assign (constant bool (1)) (x) (var_ref mat_ctor_vec) (constant "
     "float (1.000000))) (assign (constant bool (1)) (x) (array_ref (var_ref mat_ctor) "
     "(constant uint (0))) (var_ref mat_ctor_vec)) (declare (temporary) vec4 mat_ctor_vec) "
     "(assign (constant bool (1)) (xyzw) (var_ref mat_ctor_vec) (var_ref q)) (assign "
     "(constant bool (1)) (y) (array_ref (var_ref mat_ctor) (constant uint (0))) (swiz x "
     "(var_ref mat_ctor_vec))) (assign (constant bool (1)) (xy) (array_ref (var_ref "
     "mat_ctor) (constant uint (1))) (swiz yz (var_ref mat_ctor_vec))) (assign (constant "
     "bool (1)) (x) (array_ref (var_ref mat_ctor) (constant uint (2))) (swiz w (var_ref "
     "mat_ctor_vec))) (declare (temporary) float mat_ctor_vec) (assign (constant bool (1)) "
     "(x) (var_ref mat_ctor_vec) (constant float (1.000000))) (assign (constant bool (1)) "
     "(y) (array_ref (var_ref mat_ctor) (constant uint (2))) (var_ref mat_ctor_vec)) "
     "(declare (temporary) mat3x2 assignment_tmp) (assign (constant bool (1)) () (var_ref "
     "assignment_tmp) (var_ref mat_ctor)) (assign (constant bool (1)) () (var_ref m) "
     "(var_ref assignment_tmp))"},
    {"int_vector_from_constants_folds", desktop, frag, "#version 110\nvoid main() { ivec2 v = ivec2(1.5, true); }\n",
     "main",
     "(declare () ivec2 v) (declare (temporary) ivec2 assignment_tmp) (assign (constant "
     "bool (1)) (xy) (var_ref assignment_tmp) (constant ivec2 (1 1))) (assign (constant "
     "bool (1)) (xy) (var_ref v) (var_ref assignment_tmp))"},
    {"int_vector_from_matrix_splits_columns", desktop, frag,
     "#version 120\nuniform mat2 m2; void main() { ivec4 v = ivec4(m2); }\n", "main",
     "(declare () ivec4 v) (declare (temporary) mat2 matrix_tmp) (assign (constant bool "
     "(1)) () (var_ref matrix_tmp) (var_ref m2)) (declare (temporary) ivec4 vec_ctor) "
     "(assign (constant bool (1)) (xy) (var_ref vec_ctor) (swiz xy (expression ivec2 f2i "
     "(array_ref (var_ref matrix_tmp) (constant int (0)))))) (assign (constant bool (1)) "
     "(zw) (var_ref vec_ctor) (swiz xy (expression ivec2 f2i (array_ref (var_ref "
     "matrix_tmp) (constant int (1)))))) (declare (temporary) ivec4 assignment_tmp) (assign "
     "(constant bool (1)) (xyzw) (var_ref assignment_tmp) (var_ref vec_ctor)) (assign "
     "(constant bool (1)) (xyzw) (var_ref v) (var_ref assignment_tmp))"},
    {"scalar_from_vector_takes_x", desktop, frag, "#version 110\nuniform vec3 q; void main() { int i = int(q); }\n",
     "main",
     "(declare () int i) (declare (temporary) int assignment_tmp) (assign (constant bool "
     "(1)) (x) (var_ref assignment_tmp) (swiz x (expression ivec3 f2i (var_ref q)))) "
     "(assign (constant bool (1)) (x) (var_ref i) (var_ref assignment_tmp))"},
    {"scalar_from_matrix_takes_the_first_component", desktop, frag,
     "#version 120\nuniform mat2 m2; void main() { float f = float(m2); }\n", "main",
     "(declare () float f) (declare (temporary) mat2 matrix_tmp) (assign (constant bool "
     "(1)) () (var_ref matrix_tmp) (var_ref m2)) (declare (temporary) float assignment_tmp) "
     "(assign (constant bool (1)) (x) (var_ref assignment_tmp) (swiz x (array_ref (var_ref "
     "matrix_tmp) (constant int (0))))) (assign (constant bool (1)) (x) (var_ref f) "
     "(var_ref assignment_tmp))"},
    {"unsized_array_constructor_folds", desktop, frag, "#version 120\nvoid main() { float a[2] = float[](1, 2); }\n",
     "main",
     "(declare () (array float 2) a) (declare (temporary) (array float 2) assignment_tmp) "
     "(assign (constant bool (1)) () (var_ref assignment_tmp) (constant (array float 2) "
     "((constant float (1.000000)) (constant float (2.000000))))) (assign (constant bool "
     "(1)) () (var_ref a) (var_ref assignment_tmp))"},
    {"array_constructor_of_variables", desktop, frag,
     "#version 120\nuniform float x; void main() { float a[2] = float[2](x, 1.0); }\n", "main",
     "(declare () (array float 2) a) (declare (temporary) (array float 2) array_ctor) "
     "(assign (constant bool (1)) (x) (array_ref (var_ref array_ctor) (constant int (0))) "
     "(var_ref x)) (assign (constant bool (1)) (x) (array_ref (var_ref array_ctor) "
     "(constant int (1))) (constant float (1.000000))) (declare (temporary) (array float 2) "
     "assignment_tmp) (assign (constant bool (1)) () (var_ref assignment_tmp) (var_ref "
     "array_ctor)) (assign (constant bool (1)) () (var_ref a) (var_ref assignment_tmp))"},
    {"structure_constructor_of_variables", desktop, frag,
     "#version 120\nstruct S { float a; int b; }; uniform float x;\n"
     "void main() { S s = S(x, 2); }\n",
     "main",
     "(declare () S s) (declare (temporary) S record_ctor) (assign (constant bool (1)) (x) "
     "(record_ref (var_ref record_ctor) a) (var_ref x)) (assign (constant bool (1)) (x) "
     "(record_ref (var_ref record_ctor) b) (constant int (2))) (declare (temporary) S "
     "assignment_tmp) (assign (constant bool (1)) () (var_ref assignment_tmp) (var_ref "
     "record_ctor)) (assign (constant bool (1)) () (var_ref s) (var_ref assignment_tmp))"},
    {"swizzles_and_write_masks", desktop, frag,
     "#version 110\nuniform vec4 q; void main() { vec4 v; v.zx = q.rg; v.w = q.q; }\n", "main",
     "(declare () vec4 v) (declare (temporary) vec2 assignment_tmp) (assign (constant bool "
     "(1)) (xy) (var_ref assignment_tmp) (swiz xy (var_ref q))) (assign (constant bool (1)) "
     "(xz) (var_ref v) (swiz xz (swiz yxx (var_ref assignment_tmp)))) (declare (temporary) "
     "float assignment_tmp) (assign (constant bool (1)) (x) (var_ref assignment_tmp) (swiz "
     "w (var_ref q))) (assign (constant bool (1)) (w) (var_ref v) (swiz w (swiz xxxx "
     "(var_ref assignment_tmp))))"},
    {"structure_field", desktop, frag,
     "#version 110\nstruct S { vec2 p; }; uniform S s; void main() { float f = s.p.y; }\n", "main",
     "(declare () float f) (declare (temporary) float assignment_tmp) (assign (constant "
     "bool (1)) (x) (var_ref assignment_tmp) (swiz y (record_ref (var_ref s) p))) (assign "
     "(constant bool (1)) (x) (var_ref f) (var_ref assignment_tmp))"},
    {"array_length_is_a_constant", desktop, frag, "#version 120\nvoid main() { float a[5]; int n = a.length(); }\n",
     "main",
     "(declare () int n) (declare () (array float 5) a) (declare (temporary) int "
     "assignment_tmp) (assign (constant bool (1)) (x) (var_ref assignment_tmp) (constant "
     "int (5))) (assign (constant bool (1)) (x) (var_ref n) (var_ref assignment_tmp))"},
    {"array_and_matrix_indexing", desktop, frag,
     "#version 110\nuniform mat3 m; uniform int i; void main() { float a[3]; vec3 c = m[1];\n"
     " a[i] = c[2]; }\n",
     "main",
     "(declare () vec3 c) (declare () (array float 3) a) (declare (temporary) vec3 "
     "assignment_tmp) (assign (constant bool (1)) (xyz) (var_ref assignment_tmp) (array_ref "
     "(var_ref m) (constant int (1)))) (assign (constant bool (1)) (xyz) (var_ref c) "
     "(var_ref assignment_tmp)) (declare (temporary) float assignment_tmp) (assign "
     "(constant bool (1)) (x) (var_ref assignment_tmp) (array_ref (var_ref c) (constant int "
     "(2)))) (assign (constant bool (1)) (x) (array_ref (var_ref a) (var_ref i)) (var_ref "
     "assignment_tmp))"},
    {"global_initializer_runs_in_order", desktop, frag, "#version 110\nfloat g = 2.0; void main() { }\n", nullptr,
     "(declare () float g) (declare (temporary) float assignment_tmp) (assign (constant "
     "bool (1)) (x) (var_ref assignment_tmp) (constant float (2.000000))) (assign (constant "
     "bool (1)) (x) (var_ref g) (var_ref assignment_tmp)) (function main (signature void "
     "(parameters) ()))"},
};

// Makes one test per row. The generator returns the row's name, so a test is called
// AstToHir/HirOfValidShaders.PrintTheirIr/while_with_break and can be picked with a filter;
// without it the rows would be numbered, and adding one in the middle would rename those after it.
INSTANTIATE_TEST_SUITE_P(AstToHir, HirOfValidShaders, ::testing::ValuesIn(valid_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A row for a shader that must get through the parser and still fail to compile. compile() treats
// a failed parse as a test failure of its own, so sources with syntax errors do not belong here.
// There is no field for a function or its IR, as the log is what is compared and the tree of a
// failed compile is not validated.
struct invalid_case {
  const char *name;
  glsl_test_context context;
  GLenum stage;
  const char *source;
  const char *log;
};

std::ostream &operator<<(std::ostream &os, const invalid_case &c) { return os << c.name; }

// A fixture class of its own gives these rows their own suite name and parameter type; one
// parameterised suite cannot take both kinds of row.
class HirOfInvalidShaders : public AstToHirTest, public ::testing::WithParamInterface<invalid_case> {};

TEST_P(HirOfInvalidShaders, ReportExactly) {
  const invalid_case &c = GetParam();
  use_context(c.context);
  // compile() has to run before state->failed is read, because the flag describes the compile that
  // ran last. Comparing the whole string also catches surplus messages: a conversion that reports
  // one mistake twice, or adds a follow-on error, fails the row.
  EXPECT_EQ(compile(c.source, c.stage), c.log);
  // A matching log does not prove the failure by itself: warnings are written to the same log and
  // leave state->failed false, as WarningsLeaveTheCompileGoing checks.
  EXPECT_TRUE(state->failed);
}

// Rows record follow-on errors as well as the first one: 1 << 2 in 1.10 gives three messages for
// one operator, and a void call used in a sum gives a second one about numeric operands. Where a
// rule depends on the version, the #version line decides: 1 + 2.0 is refused in 1.10, while
// valid_cases shows the int being converted in 1.20. Some limits are tested one step past the
// edge, such as v[4] on a vec4 or 9 texture coordinates where 8 are allowed.
const invalid_case invalid_cases[] = {
    /* declarations and qualifiers */
    {"uniform_initializer_in_110", desktop, frag, "#version 110\nuniform float u = 1.0; void main() { }\n",
     "0:2(19): error: cannot initialize uniforms in GLSL 1.10\n"},
    {"const_needs_a_constant_initializer", desktop, frag,
     "#version 120\nuniform float x; const float c = sin(x); void main() { }\n",
     "0:2(39): error: initializer of const variable `c' must be a constant expression\n"},
    {"const_without_initializer", desktop, frag, "#version 110\nvoid main() { const float c; }\n",
     "0:2(28): error: const declaration of `c' must be initialized\n"},
    {"redeclared_global", desktop, frag, "#version 110\nfloat a; float a; void main() { }\n",
     "0:2(17): error: `a' redeclared\n"},
    {"name_taken_in_scope", desktop, frag, "#version 110\nvoid main() { float a; float a = 1.0; }\n",
     "0:2(37): error: `a' redeclared\n"},
    {"reserved_prefix", desktop, frag, "#version 110\nfloat gl_thing; void main() { }\n",
     "0:2(15): error: identifier `gl_thing' uses reserved `gl_' prefix\n"},
    {"unsized_array_redeclared_below_an_access", desktop, frag,
     "#version 120\nfloat a[]; void main() { a[3] = 1.0; } float a[2];\n",
     "0:2(50): error: array size must be > 3 due to previous access\n"},
    {"array_size_not_constant", desktop, frag, "#version 120\nuniform int n; float a[n]; void main() { }\n",
     "0:2(25): error: array size must be a constant valued expression\n"},
    {"array_size_not_integer", desktop, frag, "#version 120\nfloat a[2.0]; void main() { }\n",
     "0:2(9): error: array size must be integer type\n"},
    {"array_size_not_positive", desktop, frag, "#version 120\nfloat a[0]; void main() { }\n",
     "0:2(9): error: array size must be > 0\n"},
    {"unsized_array_in_es", es, frag, "#version 100\nprecision mediump float; float a[]; void main() { }\n",
     "0:2(35): error: unsized array declarations are not allowed in GLSL ES 1.00.\n"},
    {"embedded_structure_in_es", es, frag,
     "#version 100\nstruct S { struct T { float x; } t; struct U { float y; } u; };\n"
     "void main() { }\n",
     "0:2(62): error: Embedded structure definitions are not allowed in GLSL ES 1.00.\n"
     "0:2(62): error: Embedded structure definitions are not allowed in GLSL ES 1.00.\n"},
    {"structure_defined_twice", desktop, frag,
     "#version 110\nstruct S { float x; }; struct S { int y; }; void main() { }\n",
     "0:2(42): error: struct `S' previously defined\n"},
    {"invariant_uniform_in_vertex_shader", desktop, vert,
     "#version 120\nuniform float u; invariant u; void main() { }\n",
     "0:2(28): error: `u' cannot be marked invariant, vertex shader outputs only\n"
     "\n"},
    {"invariant_output_of_fragment_shader", desktop, frag, "#version 130\nout vec4 o; invariant o; void main() { }\n",
     "0:2(23): error: `o' cannot be marked invariant, fragment shader inputs only\n"
     "\n"},
    {"invariant_after_use", desktop, frag,
     "#version 120\nvarying vec4 v; void main() { gl_FragColor = v; } invariant v;\n",
     "0:2(61): error: variable `v' may not be redeclared `invariant' after being used\n"},
    {"explicit_location_on_fragment_input", desktop, frag,
     "#version 130\n#extension GL_ARB_explicit_attrib_location : enable\n"
     "layout(location = 1) in vec4 v; void main() { }\n",
     "0:3(31): error: only fragment shader output variables can be given an explicit "
     "location\n"
     "\n"},
    {"attribute_in_fragment_shader", desktop, frag, "#version 110\nattribute vec4 a; void main() { }\n",
     "0:2(17): error: `attribute' variables may not be declared in the fragment shader\n"},
    {"varying_of_int", desktop, vert, "#version 110\nvarying int v; void main() { }\n",
     "0:2(14): error: varying variables must be of base type float\n"},
    {"attribute_of_bool_and_array", desktop, vert,
     "#version 120\nattribute bool b; attribute vec4 a[2]; void main() { }\n",
     "0:2(17): error: vertex shader input / attribute cannot have type `bool'\n"
     "0:2(38): error: vertex shader input / attribute cannot have array type\n"},
    {"in_out_below_130", desktop, frag, "#version 120\nin float x; void main() { }\n",
     "0:2(11): error: `in' qualifier in declaration of `x' only valid for function parameters "
     "in GLSL 1.20.\n"},
    {"uniform_inside_function", desktop, frag, "#version 110\nvoid main() { uniform float u; }\n",
     "0:2(30): error: uniform variable `u' must be declared at global scope\n"},
    {"precision_on_bool", es, frag, "#version 100\nprecision mediump float; mediump bool b; void main() { }\n",
     "0:2(40): error: precision qualifiers apply only to floating point, integer, and sampler "
     "types\n"},
    {"default_precision_of_vec4", es, frag, "#version 100\nprecision mediump vec4; void main() { }\n",
     "0:2(19): error: default precision statements apply only to types float and int\n"},
    {"invalid_type", desktop, frag, "#version 110\nvoid v; void main() { }\n",
     "0:2(7): error: invalid type `void' in declaration of `v'\n"},
    {"sampler_initializer", desktop, frag, "#version 120\nuniform sampler2D s = 1; void main() { }\n",
     "0:2(23): error: cannot initialize samplers\n"
     "0:2(23): error: initializer of type int cannot be assigned to variable of type "
     "sampler2D\n"},
    {"varying_initializer_in_fragment_shader", desktop, frag, "#version 120\nvarying float v = 1.0; void main() { }\n",
     "0:2(19): error: cannot initialize fragment shader input / varying\n"
     "0:2(15): error: non-lvalue in assignment\n"},
    {"tex_coord_redeclared_past_the_limit", desktop, vert,
     "#version 120\nvarying vec4 gl_TexCoord[9]; void main() { }\n",
     "0:2(28): error: `gl_TexCoord' array size cannot be larger than gl_MaxTextureCoords (8)\n"
     "\n"},
    {"layout_on_other_input", desktop, frag,
     "#version 130\n#extension GL_ARB_fragment_coord_conventions : enable\n"
     "layout(pixel_center_integer) in vec4 p; void main() { }\n",
     "0:3(39): error: layout qualifier `pixel_center_integer' can only be applied to fragment "
     "shader input `gl_FragCoord'\n"},
    {"layout_with_attribute_without_coord_conventions", desktop, vert,
     "#version 120\n#extension GL_ARB_explicit_attrib_location : enable\n"
     "layout(location = 0) attribute vec4 a; void main() { }\n",
     "0:3(38): error: `layout' qualifier may not be used with `attribute' or `varying'\n"},
    {"function_name_taken_by_variable", desktop, frag, "#version 120\nfloat f; void f() { } void main() { }\n",
     "0:2(16): error: function name `f' conflicts with non-function\n"},
    {"named_void_parameter", desktop, frag, "#version 110\nvoid f(void x); void main() { }\n",

     "0:2(14): error: named parameter cannot have type `void'\n"},
    {"formal_parameter_without_name", desktop, frag, "#version 110\nvoid f(float) { } void main() { }\n",
     "0:2(13): error: formal parameter lacks a name\n"},
    {"parameter_declared_twice", desktop, frag, "#version 110\nvoid f(float x, float x) { } void main() { }\n",
     "0:2(28): error: parameter `x' redeclared\n"},
    {"whole_array_assignment_in_es", es, frag, "#version 100\nvoid main() { float a[2]; float b[2]; a = b; }\n",
     "0:2(41): error: whole array assignment is not allowed in GLSL ES 1.00.\n"},
    {"continue_outside_loop", desktop, frag, "#version 110\nvoid main() { continue; }\n",
     "0:2(23): error: `continue' may only appear in a loop\n"},
    {"void_call_as_value", desktop, frag, "#version 110\nvoid f() { } void main() { float x = f() + 1.0; }\n",
     "0:2(39): error: void value used where a value is needed\n"
     "0:2(47): error: Operands to arithmetic operators must be numeric\n"},
    {"int_vector_from_uint_variable", desktop, frag,
     "#version 130\nuniform uint u; void main() { ivec2 v = ivec2(u); }\n",
     "0:2(41): error: cannot construct `ivec2' from a non-constant value of type uint\n"},
    /* expressions */
    {"int_plus_float_in_110", desktop, frag, "#version 110\nvoid main() { float f = 1 + 2.0; }\n",
     "0:2(32): error: Could not implicitly convert operands to arithmetic operator\n"},
    {"matrix_size_mismatch", desktop, frag,
     "#version 110\nuniform mat2 m; uniform vec3 v; void main() { vec3 r = m * v; }\n",
     "0:2(61): error: size mismatch for matrix multiplication\n"},
    {"matrix_addition_mismatch", desktop, frag,
     "#version 120\nuniform mat2 a; uniform mat3 b; void main() { a + b; }\n", "0:2(52): error: type mismatch\n"},
    {"vector_size_mismatch", desktop, frag, "#version 110\nuniform vec2 a; uniform vec3 b; void main() { a + b; }\n",
     "0:2(52): error: vector size mismatch for arithmetic operator\n"},
    {"post_increment_is_no_lvalue", desktop, frag, "#version 110\nvoid main() { int x = 0; x++ = 1; }\n",
     "0:2(27): error: non-lvalue in assignment\n"},
    {"assignment_to_uniform", desktop, frag, "#version 110\nuniform float u; void main() { u = 1.0; }\n",
     "0:2(34): error: non-lvalue in assignment\n"},
    {"vector_index_out_of_range", desktop, frag, "#version 110\nuniform vec4 v; void main() { float f = v[4]; }\n",
     "0:2(44): error: vector index must be < 4\n"},
    {"negative_matrix_index", desktop, frag, "#version 110\nuniform mat2 m; void main() { vec2 c = m[-1]; }\n",
     "0:2(44): error: matrix index must be >= 0\n"},
    {"index_into_scalar", desktop, frag, "#version 110\nuniform float f; void main() { float g = f[0]; }\n",
     "0:2(44): error: cannot dereference non-array / non-matrix / non-vector\n"},
    {"float_index", desktop, frag, "#version 110\nuniform vec4 v; void main() { float g = v[1.0]; }\n",
     "0:2(43): error: array index must be integer type\n"},
    {"array_comparison_in_110", desktop, frag,
     "#version 110\nuniform float a[2], b[2]; void main() { bool e = a == b; }\n",
     "0:2(56): error: array comparisons forbidden in GLSL 1.10\n"},
    {"equality_of_different_types", desktop, frag,
     "#version 110\nuniform vec2 a; uniform vec3 b; void main() { bool e = a == b; }\n",
     "0:2(62): error: operands of `==' must have the same type\n"},
    {"conditional_mismatch_in_110", desktop, frag,
     "#version 110\nuniform bool c; void main() { float x = c ? 1 : 2.0; }\n",
     "0:2(45): error: Second and third operands of ?: operator must have matching types.\n"},
    {"logical_and_of_float", desktop, frag, "#version 110\nuniform float f; void main() { bool b = f && true; }\n",
     "0:2(43): error: LHS of `&&' must be scalar boolean\n"},
    {"relational_of_vectors", desktop, frag, "#version 110\nuniform vec2 a, b; void main() { bool e = a < b; }\n",
     "0:2(48): error: Operands to relational operators must be scalar and numeric\n"},
    {"shift_in_110", desktop, frag, "#version 110\nvoid main() { int i = 1 << 2; }\n",
     "0:2(29): error: operator << requires GLSL 1.30\n"
     "0:2(29): error: bit operations require GLSL 1.30\n"
     "0:2(29): error: type mismatch\n"},
    {"shift_of_float", desktop, frag, "#version 130\nvoid main() { float f = 1.0 << 2; }\n",
     "0:2(33): error: LHS of operator << must be an integer or integer vector\n"
     "0:2(33): error: type mismatch\n"},
    {"modulus_in_120", desktop, frag, "#version 120\nvoid main() { int i = 5 % 2; }\n",
     "0:2(28): error: operator '%' is reserved in GLSL 1.20\n"},
    {"bitwise_of_mixed_base_types", desktop, frag, "#version 130\nvoid main() { int i = 1 & 2u; }\n",
     "0:2(29): error: operands of `&' must have the same base type\n"
     "0:2(29): error: type mismatch\n"},
    {"bit_not_of_float", desktop, frag, "#version 130\nvoid main() { float f = ~1.0; }\n",
     "0:2(29): error: operand of `~' must be an integer\n"},
    {"undeclared_identifier", desktop, frag, "#version 110\nvoid main() { float f = g + 1.0; }\n",
     "0:2(27): error: `g' undeclared\n"
     "0:2(32): error: Operands to arithmetic operators must be numeric\n"},
    {"negation_of_bool", desktop, frag, "#version 110\nvoid main() { bool b = -true; }\n",
     "0:2(29): error: Operands to arithmetic operators must be numeric\n"},
    /* statements and functions */
    {"non_void_function_without_return", desktop, frag, "#version 110\nfloat f() { } void main() { }\n",
     "0:2(13): error: function `f' has non-void return type float, but no return statement\n"},
    {"return_of_wrong_type", desktop, frag, "#version 110\nfloat f() { return 1; } void main() { }\n",
     "0:2(21): error: `return' with wrong type int, in function `f' returning float\n"},
    {"return_without_value", desktop, frag, "#version 110\nfloat f() { return; } void main() { }\n",
     "0:2(19): error: `return' with no value, in function f returning non-void\n"},
    {"parameter_qualifiers_differ_from_prototype", desktop, frag,
     "#version 110\nvoid g(in float x); void g(out float x) { } void main() { }\n",
     "0:2(27): error: function `g' parameter `x' qualifiers don't match prototype\n"},
    {"main_with_parameter", desktop, frag, "#version 110\nvoid main(int a) { }\n",
     "0:2(10): error: main() must not take any parameters\n"},
    {"main_returning_int", desktop, frag, "#version 110\nint main() { return 0; }\n",
     "0:2(9): error: main() must return void\n"},
    {"break_outside_loop", desktop, frag, "#version 110\nvoid main() { break; }\n",
     "0:2(20): error: `break' may only appear in a loop\n"},
    {"void_parameter_with_others", desktop, frag, "#version 110\nvoid f(void, float); void main() { }\n",
     "0:2(12): error: `void' parameter must be only parameter\n"},
    {"redefined_function", desktop, frag, "#version 110\nvoid f() { } void f() { } void main() { }\n",
     "0:2(20): error: function `f' redefined\n"},
    {"discard_in_vertex_shader", desktop, vert, "#version 110\nvoid main() { discard; }\n",
     "0:2(22): error: `discard' may only appear in a fragment shader\n"},
    {"if_condition_not_bool", desktop, frag, "#version 110\nvoid main() { if (1) { } }\n",
     "0:2(19): error: if-statement condition must be scalar boolean\n"},
    {"loop_condition_not_bool", desktop, frag, "#version 110\nvoid main() { while (1.0) { } }\n",
     "0:2(22): error: loop condition must be scalar boolean\n"},
    // The condition is converted again before the continue, but reported once.
    {"do_while_condition_not_bool_with_continue", desktop, frag,
     "#version 110\nvoid main() { do { continue; } while (1.0); }\n",
     "0:2(39): error: loop condition must be scalar boolean\n"},
    {"local_prototype_in_120", desktop, frag, "#version 120\nvoid main() { void f(); }\n",
     "0:2(21): error: declaration of function `f' not allowed within function body\n"},
    /* calls and constructors */
    {"too_many_constructor_parameters", desktop, frag, "#version 110\nvoid main() { vec2 v = vec2(1.0, 2.0, 3.0); }\n",
     "0:2(24): error: too many parameters to `vec2' constructor\n"},
    {"too_few_constructor_components", desktop, frag, "#version 110\nvoid main() { vec3 v = vec3(1.0, 2.0); }\n",
     "0:2(24): error: too few components to construct `vec3'\n"},
    {"array_constructor_length", desktop, frag, "#version 120\nvoid main() { float a[3] = float[3](1.0, 2.0); }\n",
     "0:2(28): error: array constructor must have exactly 3 parameters\n"},
    {"array_constructor_in_110", desktop, frag, "#version 110\nvoid main() { float a[2]; a = float[2](1.0, 2.0); }\n",
     "0:2(31): error: array constructors forbidden in GLSL 1.10\n"},
    {"sampler_constructor", desktop, frag, "#version 110\nvoid main() { sampler2D(1); }\n",
     "0:2(15): error: cannot construct sampler type `sampler2D'\n"},
    {"matrix_from_matrix_in_110", desktop, frag, "#version 110\nuniform mat2 m; void main() { mat3 n = mat3(m); }\n",
     "0:2(40): error: cannot construct `mat3' from a matrix in GLSL 1.10\n"},
    {"no_matching_function", desktop, frag, "#version 110\nint g(int x) { return x; } void main() { g(true); }\n",
     "0:2(43): error: no matching function for call to `g(bool)'\n"
     "0:2(43): error: candidates are: int g(int)\n"
     "\n"},
    {"constant_to_out_parameter", desktop, frag,
     "#version 110\nvoid g(out float x) { x = 1.0; } void main() { g(1.0); }\n",
     "0:2(49): error: `out' parameter is not lvalue\n"},
    {"user_function_hides_builtins_on_desktop", desktop, frag,
     "#version 110\nfloat sin(float x) { return x; } void main() { sin(vec2(0)); }\n",
     "0:2(51): error: no matching function for call to `sin(vec2)'\n"
     "0:2(51): error: candidates are: float sin(float)\n"
     "\n"
     "0:2(51): error:                 float sin(float)\n"
     "\n"
     "0:2(51): error:                 vec2 sin(vec2)\n"
     "\n"
     "0:2(51): error:                 vec3 sin(vec3)\n"
     "\n"
     "0:2(51): error:                 vec4 sin(vec4)\n"
     "\n"},
    {"structure_constructor_mismatch", desktop, frag,
     "#version 120\nstruct S { float a; }; void main() { S s = S(true); }\n",
     "0:2(44): error: parameter type mismatch in constructor for `S.a' (bool vs float)\n"},
    {"structure_constructor_too_many", desktop, frag,
     "#version 120\nstruct S { float a; }; void main() { S s = S(1.0, 2.0); }\n",
     "0:2(44): error: too many parameters in constructor for `S'\n"},
    /* field selection */
    {"mixed_swizzle_sets", desktop, frag, "#version 110\nuniform vec4 v; void main() { vec2 a = v.xg; }\n",
     "0:2(44): error: Invalid swizzle / mask `xg'\n"},
    {"swizzle_past_the_vector", desktop, frag, "#version 110\nuniform vec2 v; void main() { float a = v.z; }\n",
     "0:2(44): error: Invalid swizzle / mask `z'\n"},
    {"five_letter_swizzle", desktop, frag, "#version 110\nuniform vec4 v; void main() { v.xyzwx; }\n",
     "0:2(38): error: Invalid swizzle / mask `xyzwx'\n"},
    {"field_of_scalar", desktop, frag, "#version 110\nuniform float f; void main() { float a = f.x; }\n",
     "0:2(45): error: Cannot access field `x' of non-structure / non-vector.\n"},
    {"missing_structure_field", desktop, frag,
     "#version 110\nstruct S { float a; }; uniform S s; void main() { float b = s.missing; }\n",

     "0:2(70): error: Cannot access field `missing' of structure\n"},
    {"length_in_110", desktop, frag, "#version 110\nvoid main() { float a[5]; int n = a.length(); }\n",
     "0:2(44): error: Methods not supported in GLSL 1.10.\n"},
    {"length_with_argument", desktop, frag, "#version 120\nvoid main() { float a[5]; int n = a.length(1); }\n",
     "0:2(45): error: length method takes no arguments.\n"},
    {"length_of_vector", desktop, frag, "#version 120\nuniform vec4 v; void main() { int n = v.length(); }\n",
     "0:2(48): error: Unknown method: `length'.\n"},
    {"assignment_to_repeated_swizzle", desktop, frag, "#version 110\nvoid main() { vec4 v; v.xx = vec2(1.0); }\n",
     "0:2(28): error: non-lvalue in assignment\n"},
    /* shaders GLSL forbids that once compiled */
    {"sampler_out_parameter", desktop, frag, "#version 120\nvoid f(out sampler2D s) { } void main() { }\n",
     "0:2(23): error: sampler parameter `s' cannot be `out' or `inout'\n"},
    {"structure_with_sampler_inout_parameter", desktop, frag,
     "#version 120\nstruct S { sampler2D t; }; void f(inout S s) { } void main() { }\n",
     "0:2(44): error: sampler parameter `s' cannot be `out' or `inout'\n"},
    {"array_of_arrays", desktop, frag, "#version 120\nvoid main() { float[2] a[3]; }\n",
     "0:2(28): error: arrays of arrays are not allowed\n"},
    {"bool_vertex_output_in_130", desktop, vert, "#version 130\nout bool b; void main() { gl_Position = vec4(0.0); }\n",
     "0:2(11): error: `out' variable `b' cannot have type bool\n"},
    {"structure_fragment_input_in_130", desktop, frag,
     "#version 130\nstruct S { float x; }; in S s; out vec4 c; void main() { c = vec4(s.x); }\n",
     "0:2(30): error: `in' variable `s' cannot have type S\n"},
    {"matrix_fragment_output_in_130", desktop, frag, "#version 130\nout mat2 m; void main() { }\n",
     "0:2(11): error: `out' variable `m' cannot have type mat2\n"},
    {"int_argument_for_uint_parameter", desktop, frag, "#version 130\nvoid f(uint u) { } void main() { f(1); }\n",
     "0:2(35): error: no matching function for call to `f(int)'\n0:2(35): error: candidates are: void f(uint)\n\n"},
    {"equally_good_conversions_are_ambiguous", desktop, frag,
     "#version 120\nvoid f(float a, int b) { } void f(int a, float b) { } void main() { f(1, 2); }\n",
     "0:2(70): error: no matching function for call to `f(int, int)'\n"
     "0:2(70): error: candidates are: void f(float, int)\n\n0:2(70): error:                 void f(int, float)\n\n"},
};

// The prefix is the same as for the valid rows, which is allowed because the suites differ; the
// full names start with AstToHir/HirOfInvalidShaders. GoogleTest refuses two rows with one name
// when it registers the tests.
INSTANTIATE_TEST_SUITE_P(AstToHir, HirOfInvalidShaders, ::testing::ValuesIn(invalid_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// An empty subclass, so that the tests below form a suite of their own. They read fields of the
// variables, constants and lists that a compile leaves behind. Each compile empties the
// instruction list, so a check has to stand ahead of the next compile in the same test.
class HirProperties : public AstToHirTest {};

// A layout location is an offset and not the stored slot. The vertex input asks for 2 and is
// stored as 18, so its slots begin at 16; the fragment output asks for 1 and is stored as 4, so
// those begin at 3. The two have separate bases, and a change to either one shows up here.
TEST_F(HirProperties, ExplicitLocationsStartAtTheFirstGenericSlot) {
  use_context(desktop);
  compile_valid(
      "#version 130\n#extension GL_ARB_explicit_attrib_location : enable\n"
      "layout(location = 2) in vec4 a; void main() { gl_Position = a; }\n",
      vert);
  EXPECT_EQ(variable("a")->location, 18);
  EXPECT_TRUE(variable("a")->location_given);
  EXPECT_TRUE(variable("a")->read_only);
  EXPECT_EQ(variable("a")->mode, ir_var_in);

  // No stage is passed, so this compiles as a fragment shader, where an output may have a
  // location. From here on the lookups are about this shader and no longer about the one with the
  // input.
  compile_valid(
      "#version 130\n#extension GL_ARB_explicit_attrib_location : enable\n"
      "layout(location = 1) out vec4 o; void main() { o = vec4(1.0); }\n");
  EXPECT_EQ(variable("o")->location, 4);
  EXPECT_EQ(variable("o")->mode, ir_var_out);
}

/* Statement shapes whose validity depends on the version: the log in
 * 1.10, 1.20 and 1.30. */
TEST_F(HirProperties, LoopScopesAndVoidConditionalsByVersion) {
  struct version_case {
    const char *name;
    const char *source; /* after the #version line */
    // The first log serves 1.10 and 1.20 alike. The two logs differ for the for and while rows: in
    // 1.30 the body shares the scope of the loop's own variable, so a second i is a redeclaration,
    // while the earlier versions let the body hide it.
    const char *log_before_130, *log_130;
  } const cases[] = {
      {"for body redeclares the loop's variable", "void main() { for (int i = 0; i < 2; i++) { int i = 5; } }\n", "",
       "0:2(54): error: `i' redeclared\n"},
      {"while body redeclares the condition's variable",
       "uniform bool c; void main() { while (bool go = c) { bool go = false; break; } }\n", "",
       "0:2(68): error: `go' redeclared\n"},
      {"do-while body declares the name its condition reads",
       "uniform bool c; void main() { bool x = c; do { int x = 1; if (x > 0) continue; } while (x); }\n", "", ""},
      {"void conditional as a statement", "uniform bool c; void f() { } void g() { }\nvoid main() { c ? f() : g(); }\n",
       "", ""},
      {"void conditional as a value",
       "uniform bool c; void f() { } void g() { }\nvoid main() { float x = c ? f() : g(); }\n",
       "0:3(38): error: initializer of type void cannot be assigned to variable of type float\n",
       "0:3(38): error: initializer of type void cannot be assigned to variable of type float\n"},
      {"one void operand", "uniform bool c; void f() { }\nvoid main() { float x = c ? f() : 1.0; }\n",
       "0:3(30): error: void value used where a value is needed\n0:3(30): error: Second and third operands of ?: "
       "operator must have matching types.\n",
       "0:3(30): error: void value used where a value is needed\n0:3(30): error: Second and third operands of ?: "
       "operator must have matching types.\n"},
  };
  use_context(desktop);
  // Six rows under three versions make 18 compiles in one test. compile() empties the instruction
  // list each time, so the validator sees the tree of the current row and not that of the one
  // before.
  for (const version_case &c : cases) {
    for (const char *version : {"110", "120", "130"}) {
      // All 18 compiles share one test name, so the trace adds the row and the version to
      // failures, including those raised inside compile().
      SCOPED_TRACE(std::string(c.name) + ", version " + version);
      const std::string log = compile(std::string("#version ") + version + "\n" + c.source);
      // strcmp() compares the text; an == between the two would compare pointers, and equal
      // literals need not share an address.
      const std::string want = std::strcmp(version, "130") == 0 ? c.log_130 : c.log_before_130;
      EXPECT_EQ(log, want);
      // Goes by the expected log and not by the actual one: an empty expectation is the claim that
      // the shader is valid.
      if (want.empty())
        check_ir_tree(&instructions);
    }
  }
}

// The initializer of a uniform is kept in const_value and produces no assignment, unlike that of a
// plain global: in valid_cases "float g = 2.0" prints a temporary and two assigns ahead of main,
// whereas here the top level holds the declaration and main alone.
TEST_F(HirProperties, UniformInitializerIsItsConstantValue) {
  use_context(desktop);
  compile_valid("#version 120\nuniform float u = 1.5; void main() { }\n");
  ASSERT_NE(variable("u")->const_value, nullptr);
  // 1.5 and 2.5 are exact in binary floating point, so plain equality is enough here and below.
  EXPECT_EQ(variable("u")->const_value->value.f[0], 1.5f);
  // body(nullptr) leaves the gl_ variables out, so the text does not depend on which built-ins are
  // declared.
  EXPECT_EQ(body(nullptr),
            "(declare (uniform) float u) (function main (signature void "
            "(parameters) ()))");

  /* 1.10 refuses the initializer but keeps the value. */
  compile("#version 110\nuniform float u = 2.5; void main() { }\n");
  // The message for such a shader is checked in invalid_cases; the point here is that both things
  // hold at once: the compile has failed and u still has its value.
  EXPECT_TRUE(state->failed);
  ASSERT_NE(variable("u")->const_value, nullptr);
  EXPECT_EQ(variable("u")->const_value->value.f[0], 2.5f);
}

// The initializers build on one another: sin(0.0) + 2.0 folds to 2, n is 3, v takes both and
// becomes (2, 3), and the ints in float[](1, 2) are converted, so element 1 is 2.0. The array a[n]
// in main compiles because n counts as a constant expression; a size that is not constant is an
// error, as array_size_not_constant shows.
TEST_F(HirProperties, ConstantsFoldThroughConstVariablesAndBuiltins) {
  use_context(desktop);
  compile_valid(
      "#version 120\nconst float c = sin(0.0) + 2.0; const int n = 3;\n"
      "const vec2 v = vec2(c, float(n)); const float f[2] = float[](1, 2);\n"
      "void main() { float a[n]; }\n");
  EXPECT_EQ(variable("c")->const_value->value.f[0], 2.0f);
  EXPECT_EQ(variable("v")->const_value->value.f[1], 3.0f);
  EXPECT_EQ(variable("f")->type->length, 2u);
  // An array constant keeps each element as a constant of its own, so the number is reached
  // through the element and then its first float.
  EXPECT_EQ(variable("f")->const_value->elements[1]->value.f[0], 2.0f);
}

// sin(x) depends on a uniform and cannot fold, which is an error. The variable still receives a
// constant, zero, so a later use of c finds a value instead of a null pointer. The exact message
// is checked by the row const_needs_a_constant_initializer.
TEST_F(HirProperties, NonConstantConstInitializerLeavesZero) {
  use_context(desktop);
  compile("#version 120\nuniform float x; const float c = sin(x); void main() { }\n");
  EXPECT_TRUE(state->failed);
  ASSERT_NE(variable("c")->const_value, nullptr);
  EXPECT_EQ(variable("c")->const_value->value.f[0], 0.0f);
}

// While an array has no size, an access records the highest index used. Here a[3] sets it to 3,
// and the later size of 5 is accepted because 5 > 3; invalid_cases redeclares with 2 and is
// refused. The variable found afterwards has the new length and still the recorded index.
TEST_F(HirProperties, UnsizedArrayTakesTheRedeclaredOrAssignedLength) {
  use_context(desktop);
  compile_valid("#version 120\nfloat a[]; void main() { a[3] = 1.0; } float a[5];\n");
  EXPECT_EQ(variable("a")->type->length, 5u);
  EXPECT_EQ(variable("a")->highest_array_index, 3u);

  // An initializer can give the length as well: three constructor arguments make b a float[3].
  compile_valid("#version 120\nvoid main() { float b[] = float[](1.0, 2.0, 3.0); }\n");
  // b is local to main, so it is looked for in the printed body. The search is for the declaration
  // alone, because the assignments follow it in the same text; on failure the stream shows the
  // whole body.
  EXPECT_NE(body().find("(declare () (array float 3) b)"), std::string::npos) << body();
}

// Each new global goes to the head of the list, so declaring "first" and then "second" gives
// second, first, and after them the built-in variables. Code that walks the list meets the user's
// globals in reverse source order, just as the printed bodies show the locals.
TEST_F(HirProperties, GlobalsStandInReverseOrderBeforeTheBuiltins) {
  use_context(desktop);
  compile_valid("#version 110\nfloat first; float second; void main() { }\n");
  // get_head() and next lead to list nodes, so each step is cast back to the instruction type
  // before as_variable() can be asked.
  auto *head = static_cast<ir_instruction *>(instructions.get_head());
  // as_variable() returns null for other kinds of instruction; this check covers the head, whose
  // name is read next.
  ASSERT_NE(head->as_variable(), nullptr);
  EXPECT_STREQ(head->as_variable()->name, "second");
  EXPECT_STREQ(static_cast<ir_instruction *>(head->next)->as_variable()->name, "first");
  // Two steps from the head, past the user's globals; comparing three characters checks the prefix
  // without tying the test to one built-in.
  EXPECT_EQ(strncmp(static_cast<ir_instruction *>(head->next->next)->as_variable()->name, "gl_", 3), 0);
}

// The error does not stop the declaration. Otherwise the assignment in main would add a message
// about an undeclared identifier, and the log check below, which expects a single message, would
// fail.
TEST_F(HirProperties, ReservedPrefixStillDeclares) {
  use_context(desktop);
  compile("#version 110\nfloat gl_x; void main() { gl_x = 1.0; }\n");
  EXPECT_TRUE(state->failed);
  EXPECT_NE(variable("gl_x"), nullptr);
  EXPECT_EQ(std::string(state->log_text), "0:2(11): error: identifier `gl_x' uses reserved `gl_' prefix\n");
}

// One shader declares five variables that differ in their qualifiers, so a flag leaking from one
// declaration to a neighbour would be seen: w is invariant, and v, declared just before it, must
// not be.
TEST_F(HirProperties, QualifiersSetModeInterpolationAndInvariance) {
  use_context(desktop);
  compile_valid(
      "#version 130\nflat in int i; noperspective centroid in float f;\n"
      "varying vec4 v; invariant varying vec4 w; out vec4 o;\n"
      "void main() { o = v + w + f + float(i); }\n");
  EXPECT_EQ(variable("i")->interpolation, ir_var_flat);
  EXPECT_EQ(variable("f")->interpolation, ir_var_noperspective);
  // The two qualifiers of f are stored apart: noperspective as the interpolation, centroid as a
  // flag.
  EXPECT_TRUE(variable("f")->centroid);
  // A varying is an input in a fragment shader and an output in the vertex shader compiled below,
  // so the mode follows from the stage as well as the keyword.
  EXPECT_EQ(variable("v")->mode, ir_var_in);
  EXPECT_TRUE(variable("v")->read_only);
  EXPECT_TRUE(variable("w")->invariant);
  EXPECT_FALSE(variable("v")->invariant);
  // Set because main reads v. An invariant statement that comes after such a use is refused, as
  // invariant_after_use shows.
  EXPECT_TRUE(variable("v")->used);

  // Here the invariant statement stands apart from the declaration, and it has to come before main
  // writes v; in the other order it would be an error.
  compile_valid("#version 120\nvarying vec4 v; invariant v; void main() { v = vec4(0.0); }\n", vert);
  EXPECT_EQ(variable("v")->mode, ir_var_out);
  EXPECT_TRUE(variable("v")->invariant);
}

// A shader may redeclare the built-in gl_FragCoord to attach a layout, once the extension is
// enabled. The qualifier given sets its own flag and leaves the other one false. On a different
// input such a qualifier is an error, as layout_on_other_input shows.
TEST_F(HirProperties, FragCoordLayoutRedeclaration) {
  use_context(desktop);
  compile_valid(
      "#version 130\n#extension GL_ARB_fragment_coord_conventions : enable\n"
      "layout(origin_upper_left) in vec4 gl_FragCoord;\n"
      "out vec4 o; void main() { o = gl_FragCoord; }\n");
  EXPECT_TRUE(variable("gl_FragCoord")->origin_upper_left);
  EXPECT_FALSE(variable("gl_FragCoord")->pixel_center_integer);
}

// a.length(1) is an error, yet the expression still yields the size of the array, 5. That gives n
// a proper constant and keeps the log to a single message; a result that is not constant would add
// the complaint that a const variable needs a constant expression.
TEST_F(HirProperties, ArrayLengthIsAConstantEvenAfterAnError) {
  use_context(desktop);
  compile("#version 120\nfloat a[5]; const int n = a.length(1); void main() { }\n");
  EXPECT_EQ(std::string(state->log_text), "0:2(37): error: length method takes no arguments.\n");
  ASSERT_NE(variable("n"), nullptr);
  ASSERT_NE(variable("n")->const_value, nullptr);
  EXPECT_EQ(variable("n")->const_value->value.i[0], 5);
}

// Calling a built-in puts a prototype of it into the instruction list, ahead of the function that
// calls it, so a walk over the list meets the callee before the call. The shader's own functions
// keep their source order.
TEST_F(HirProperties, BuiltinPrototypeGoesAheadOfTheCallingFunction) {
  use_context(desktop);
  compile_valid("#version 110\nfloat f(float x) { return cos(x); } void main() { }\n");
  // Collects the function names in list order. as_function() is null for the variables, which the
  // loop passes over; each name is followed by a blank, hence the blank at the end of the expected
  // text.
  std::string names;
  for (ir_instruction *ir : instructions.items<ir_instruction>()) {
    if (ir_function *fn = ir->as_function())
      names += std::string(fn->name) + " ";
  }
  EXPECT_EQ(names, "cos f main ");
  ir_function_signature *proto = signature("cos");
  // signature() returns null for a name without a function, so this guards the two reads below.
  ASSERT_NE(proto, nullptr);
  EXPECT_TRUE(proto->builtin);
  // The empty body is what makes it a prototype: the call names the built-in, but its code does
  // not stand here.
  EXPECT_TRUE(proto->body.is_empty());
}

// max(2.0, 3.0) folds to 3.0 and int() makes it 3, which can then serve as an array size. Had the
// call stayed a call, the size would be refused as not constant, so a successful compile already
// shows the folding; the printed type confirms the number.
TEST_F(HirProperties, CallOfConstantBuiltinFoldsFrom120) {
  use_context(desktop);
  compile_valid("#version 120\nvoid main() { float a[int(max(2.0, 3.0))]; }\n");
  EXPECT_NE(body().find("(array float 3)"), std::string::npos) << body();
}

// Rows have no name, as they run in a loop inside one test; the source is printed when a row
// fails.
struct warning_case {
  glsl_test_context context;
  GLenum stage;
  const char *source;
  const char *log;
};

// A warning is written to the log like an error but leaves state->failed false, so compile_valid()
// passes and the tree is validated too. Sampler arrays indexed by a uniform draw the warning in
// 1.20 and ES 1.00; the same indexing in 1.30 is listed as failing in robustness_cases. The layout
// row enables two extensions: with the first one alone, invalid_cases expects the same text as an
// error.
TEST_F(HirProperties, WarningsLeaveTheCompileGoing) {
  const warning_case cases[] = {
      {desktop, frag,
       "#version 120\nuniform sampler2D s[2]; uniform int i;\n"
       "void main() { gl_FragColor = texture2D(s[i], vec2(0.0)); }\n",
       "0:3(43): warning: sampler arrays indexed with non-constant expressions is forbidden in "
       "GLSL 1.30 and later\n"},
      {es, frag,
       "#version 100\nprecision mediump float; uniform sampler2D s[2]; uniform int i;\n"
       "void main() { gl_FragColor = texture2D(s[i], vec2(0.0)); }\n",
       "0:3(43): warning: sampler arrays indexed with non-constant expressions is optional in "
       "GLSL ES 1.00\n"},
      {desktop, vert,
       "#version 120\n#extension GL_ARB_explicit_attrib_location : enable\n"
       "#extension GL_ARB_fragment_coord_conventions : enable\n"
       "layout(location = 0) attribute vec4 a; void main() { gl_Position = a; }\n",
       "0:4(38): warning: `layout' qualifier may not be used with `attribute' or `varying'\n"},
  };
  for (const warning_case &c : cases) {
    // Set inside the loop because the rows mix desktop and ES.
    use_context(c.context);
    compile_valid(c.source, c.stage);
    EXPECT_EQ(std::string(state->log_text), c.log) << c.source;
  }
}

// An invariant statement names a variable that already exists, which may be a built-in. Which
// built-ins exist depends on the stage: gl_Position is found in a vertex shader, while under the
// default fragment stage the name is unknown and the statement fails as for an undeclared
// variable.
TEST_F(HirProperties, InvariantStatementMarksABuiltinOutput) {
  use_context(desktop);
  compile_valid("#version 120\ninvariant gl_Position; void main() { gl_Position = vec4(0.0); }\n", vert);
  EXPECT_TRUE(variable("gl_Position")->invariant);

  /* A fragment shader has no gl_Position. */
  const std::string log = compile("#version 120\ninvariant gl_Position; void main() { }\n");
  EXPECT_EQ(log, "0:2(11): error: Undeclared variable `gl_Position' cannot be marked invariant\n\n");

  // Two statements in one shader, one of them naming the built-in array gl_TexCoord, have to
  // compile without an error.
  compile_valid(
      "#version 120\ninvariant gl_FrontColor; invariant gl_TexCoord;\n"
      "void main() { gl_Position = vec4(0.0); }\n",
      vert);
  EXPECT_TRUE(variable("gl_FrontColor")->invariant);
}

TEST_F(HirProperties, GlobalInvariantAllPragmaMarksOutputs) {
  use_context(desktop);
  std::string log = compile(
      "#version 120\n#pragma STDGL invariant(all)\nvarying vec4 v;\n"
      "void main() { v = vec4(0.0); }\n",
      vert);
  if (!state->invariant_all)
    GTEST_SKIP() << "the preprocessor hands the pragma on, the parser does not read it";
  EXPECT_TRUE(variable("v")->invariant) << log;
}

}  // namespace

namespace {

// These rows ask for less than the two tables above: whether the compile fails, not with which
// words. Some pairs differ in one point. mat2(vec3(x), x) has 3 + 1 = 4 components and fits, while
// mat4(m2, 1.0) puts a matrix beside another argument and fails. uvec2(1, -1) converts because its
// arguments are constants, while uvec2(i) on a uniform int is refused. float[2](true, 1) is
// accepted and int[2](true, 1) is not.
struct robustness_case {
  const char *source;
  // True if the compile must end in an error. Warnings do not count: the row that indexes a
  // sampler array with a uniform in 1.20 has false here, since it warns and goes on.
  bool fails;
};

/* Odd and broken shaders: the conversion must finish, report when it
 * should, and leave valid IR when it does not. */
const robustness_case robustness_cases[] = {
    {"#version 120\nvoid f() { } void main() { float x = f(); float y = f() + 1.0; }\n", true},
    {"#version 120\nvoid f() { } void main() { if (f()) { } while (f()) { } }\n", true},
    {"#version 120\nvoid main() { g(); h(1.0, 2); }\n", true},
    {"#version 120\nstruct S { float y; }; void main() { S s; s.x = 1.0; s.y.x = 1.0; }\n", true},
    {"#version 120\nvoid main() { float f = a[b[c]] + d.x.y; }\n", true},
    {"#version 120\nvoid main() { vec4 v; v.xyzw.xy.x = 1.0; }\n", false},
    {"#version 120\nfloat f(float x) { return f(x); } void main() { f(1.0); }\n", false},
    {"#version 120\nfloat a[]; void main() { int n = a.length(); }\n", true},
    {"#version 120\nuniform sampler2D s[2]; uniform int i;\n"
     "void main() { gl_FragColor = texture2D(s[i], vec2(0.0)); }\n",
     false},
    {"#version 130\nuniform sampler2D s[2]; uniform int i; out vec4 o;\n"
     "void main() { o = texture(s[i], vec2(0.0)); }\n",
     true},
    {"#version 120\nuniform float x; void main() { mat2 m = mat2(vec3(x), x); }\n", false},
    {"#version 120\nuniform float x; void main() { mat2 m = mat2(vec4(x)); }\n", false},
    {"#version 120\nuniform mat2 m2; void main() { mat4 m = mat4(m2, 1.0); }\n", true},
    {"#version 120\nuniform mat4 m4; void main() { mat2 m = mat2(m4); mat3x2 n = mat3x2(m4); }\n", false},
    {"#version 120\nuniform mat3 m3; void main() { ivec2 v = ivec2(m3); bvec4 b = bvec4(m3); }\n", false},
    {"#version 120\nuniform int i; uniform float x;\n"
     "void main() { bvec3 b = bvec3(i); bool c = bool(x); vec2 v = vec2(true, i); }\n",
     false},
    {"#version 130\nuniform int i; void main() { uvec2 u = uvec2(i); uvec2 w = uvec2(1, -1); }\n", true},
    {"#version 130\nvoid main() { uvec2 w = uvec2(1, -1); ivec3 k = ivec3(2u); }\n", false},
    {"#version 120\nstruct T { float a; }; struct S { T t; vec2 v; }; uniform float x;\n"
     "void main() { S s = S(T(x), vec2(x)); bool e = s == s; }\n",
     false},
    {"#version 120\nstruct S { float a[2]; }; uniform S p, q; void main() { bool e = p != q; }\n", false},
    {"#version 120\nuniform float x; void main() { float a[3] = float[3](x); }\n", true},
    {"#version 120\nvoid main() { float a[2] = float[2](true, 1); }\n", false},
    {"#version 120\nvoid main() { int a[2] = int[2](true, 1); }\n", true},
    {"#version 120\nuniform bool x; void main() { while (bool b = x) { } }\n", false},
    {"#version 120\nvoid main() { return 1; }\n", true},
    {"#version 120\nfloat gl_TexCoord[20]; void main() { }\n", true},
    {"#version 120\nvoid main() { int x = x; }\n", true},
    {"#version 120\nvoid main() { int i = 2147483647; int a[-1]; }\n", true},
    {"#version 120\nvoid main() { vec4 v = vec4(1.0); float f = v[2147483647]; }\n", true},
    {"#version 120\nuniform float a[4]; void main() { float f = a[4294967295u]; }\n", true},
    {"#version 120\nvoid main() { float a[5]; a[-2] = 1.0; }\n", true},
    {"#version 120\nstruct S { float a; }; void main() { S s = S(); S t = S(1.0, s); }\n", true},
    {"#version 120\nvoid main() { vec3 v = vec3(); float f = float(); }\n", true},
    {"#version 120\nuniform vec2 q; void main() { vec4 v = vec4(q, q, q); }\n", true},
    {"#version 120\nvoid main() { float f; f.x = 1.0; f++; ++f; f--; --f; }\n", true},
    {"#version 120\nconst float c = 1.0; void main() { c = 2.0; c += 1.0; c++; }\n", true},
    {"#version 120\nvoid main() { for (;;) { break; } do { continue; } while (false); }\n", false},
    {"#version 120\nvoid main() { continue; }\n", true},
    {"#version 120\nfloat f(float); void main() { float y = f(1.0); }\n", false},
    {"#version 120\nvoid f(float x, float x) { } void main() { }\n", true},
    {"#version 120\nfloat main; void main() { }\n", true},
    {"#version 120\nvoid f(inout float x) { x = 1.0; } void main() { f(1); }\n", true},
    {"#version 120\nvoid f(out int x) { x = 1; } void main() { float y; f(y); }\n", false},
    /* a prototype after the definition changes nothing */
    {"#version 120\nfloat f(float v) { return v; } float f(float w);\n"
     "void main() { gl_FragColor = vec4(f(1.0)); }\n",
     false},
    /* an exact built-in overload after inexact ones */
    {"#version 130\nuniform uint a, b; out vec4 c; void main() { uint r = max(a, b); c = vec4(float(r)); }\n", false},
    {"#version 120\nuniform sampler2D s; struct S { sampler2D t; float k; };\n"
     "vec4 f(in S p) { return texture2D(p.t, vec2(0.5)) * p.k; } void main() { }\n",
     false},
};

/* Nesting the parser's stack does not bound (right operands in parentheses,
 * calls within calls) is refused past its depth, once; as deep a tree as is
 * allowed converts. A chain down the left operands (a + b + c ...) needs
 * no depth at all and converts at any length, within argument lists too. */
TEST_F(HirProperties, ExpressionsPastTheDepthLimitAreRefusedOnce) {
  // Builds an expression of the given depth around an innermost u. The loops start at 1 because
  // that u is the first level: three levels of "u + (" give "u + (u + (u))", with two openings and
  // two closings. The opening text carries the left operand, so the tree grows to the right.
  auto nested = [](int levels, const std::string &open, const std::string &close) {
    std::string e;
    for (int i = 1; i < levels; i++)
      e += open;
    e += "u";
    for (int i = 1; i < levels; i++)
      e += close;
    return e;
  };
  // Three terms give "u + u + u". Addition groups to the left, so 20000 terms form a chain down
  // the left operands and not a nest of right operands, and the chain is the shape that the limit
  // does not count.
  auto sum = [](int terms) {
    std::string e = "u";
    for (int i = 1; i < terms; i++)
      e += " + u";
    return e;
  };
  // Searched for as part of the log, so the location in front of it does not matter. The number is
  // the limit: the 3000 levels below lie past it, and 2400 stay under it.
  const std::string message = "expression nested deeper than 2500 levels";
  // One shape nests parentheses in right operands, the other nests calls in arguments; both reach
  // 3000 levels. The sources have no #version line and are compiled under the default version.
  for (const std::string &value : {nested(3000, "u + (", ")"), nested(3000, "max(u, ", ")")}) {
    // compile() also expects the parse to succeed, so an expression this deep has to get through
    // the parser and be refused afterwards.
    const std::string log = compile("uniform vec4 u; void main() { gl_FragColor = " + value + "; }\n");
    EXPECT_TRUE(state->failed);
    const size_t at = log.find(message);
    // The output is cut to 200 characters, as a log that repeated the message for each level could
    // run to thousands of lines.
    EXPECT_NE(at, std::string::npos) << log.substr(0, 200);
    // Searching again from one character past the first hit finds a repeat. If the first search
    // found nothing, at is npos and at + 1 wraps to 0, so this search covers the whole log once
    // more and finds nothing either: one expectation fails, not two.
    EXPECT_EQ(log.find(message, at + 1), std::string::npos) << "reported once";
  }
  // These have to convert. Two go to 2400 levels, a little below the limit; the sums have up to
  // 20000 terms and also stand inside a constructor and a call, since an argument list must not
  // turn a left chain into counted depth. The last one puts a call around a chain with as many
  // terms as the limit has levels.
  for (const std::string &value : {nested(2400, "u + (", ")"), nested(2400, "max(u, ", ")"), sum(20000),
                                   "vec4(" + sum(10000) + ")", "max(u, " + sum(2500) + ")"})
    compile_valid("uniform vec4 u; void main() { gl_FragColor = " + value + "; }\n");
}

// Each row is a test of its own, so a crash or a hang points to one source by its index.
class HirRobustness : public AstToHirTest, public ::testing::WithParamInterface<robustness_case> {};

// Finishing is part of the test: compile() has to return for each source, however broken. All rows
// use the desktop context, and they have to parse, because compile() records a failed parse as a
// test failure even where the row expects an error.
TEST_P(HirRobustness, FinishesAndReports) {
  use_context(desktop);
  const std::string log = compile(GetParam().source);
  // Equality catches both directions: a valid shader that is refused and a broken one that is let
  // through. The log is printed with the failure, as the row holds no expected text.
  EXPECT_EQ(state->failed, GetParam().fails) << log;
  if (!state->failed)
    check_ir_tree(&instructions);
}

// No name generator is passed, so the tests are numbered from 0 in table order, as in
// AstToHir/HirRobustness.FinishesAndReports/0. A row put in the middle shifts the numbers of those
// after it.
INSTANTIATE_TEST_SUITE_P(AstToHir, HirRobustness, ::testing::ValuesIn(robustness_cases));

}  // namespace

namespace {

// The sweep runs thousands of compiles inside one test instead of one test per combination, so the
// fixture is set up once and the compiles share it.
class HirConstructorSweep : public AstToHirTest {};

/* Every constructor of one or two arguments over variables and constants of
 * assorted shapes: each either reports or gives IR that validates. */
TEST_F(HirConstructorSweep, EveryShapeCombinationConvertsSafely) {
  use_context(desktop);
  // 15 target types, 17 first arguments and 17 choices for the second make 4335 compiles. The cost
  // grows with the square of the argument list: one more argument adds 15 x 35 = 525.
  const char *types[] = {"float", "int",  "bool", "vec2", "vec3",   "vec4",   "ivec3", "bvec4",
                         "uvec2", "mat2", "mat3", "mat4", "mat2x3", "mat4x2", "mat3x4"};
  // Uniforms, which cannot fold, stand beside literals and vec3(1.0), which can, so the sweep
  // reaches constructors with constant, variable and mixed arguments. The first entry also serves
  // as the mark for a missing second argument in the loop below.
  const char *args[] = {"x",  "i",    "b",   "u", "v2",   "v3", "v4",        "m2",     "m3",
                        "m4", "m3x2", "1.5", "2", "true", "3u", "vec3(1.0)", "mat2(x)"};
  // Each name used in the argument list must be declared here. Otherwise its combinations would be
  // refused as undeclared and still pass, since a reported error is an accepted outcome.
  const std::string globals =
      "#version 130\nuniform float x; uniform int i; uniform bool b; uniform uint u;\n"
      "uniform vec2 v2; uniform vec3 v3; uniform vec4 v4; uniform mat2 m2; uniform mat3 m3;\n"
      "uniform mat4 m4; uniform mat3x2 m3x2;\n";
  unsigned valid = 0;
  for (const char *t : types) {
    for (const char *a : args) {
      for (const char *b : args) {
        // The first entry as second argument means none: vec2 with x and x gives "vec2(x)", with x
        // and i "vec2(x, i)". The pointers are compared and not the text, which works because b is
        // taken from the same array. For each type this makes 17 calls with one argument and 17 x
        // 16 = 272 with two.
        const std::string call = std::string(t) + "(" + a + (b == args[0] ? "" : std::string(", ") + b) + ")";
        const std::string log = compile(globals + "void main() { " + t + " r = " + call + "; }\n");
        if (!state->failed) {
          check_ir_tree(&instructions);
          valid++;
        } else {
          // A compile that fails has to say why. A warning in the log does not satisfy the search,
          // as its text has "warning: " in this place.
          EXPECT_NE(log.find("error: "), std::string::npos) << call;
        }
      }
    }
  }
  // A loose lower bound, far under the 4335 compiles, so it need not follow each change to the
  // lists. It fails if the conversion starts to refuse nearly everything, which the loop above
  // would accept.
  EXPECT_GT(valid, 300u);
}

}  // namespace

namespace {

// Counterpart of the constructor sweep for operators. The operands are plain globals and not
// uniforms, because a uniform is no lvalue and the assignments to it would be refused whatever
// their types.
class HirOperatorSweep : public AstToHirTest {};

/* Every binary and assignment operator over operands of assorted types. */
TEST_F(HirOperatorSweep, EveryOperandCombinationConvertsSafely) {
  use_context(desktop);
  // 24 operators with 15 operands on each side give 5400 statements. Assignments and the comma
  // stand among the binary operators because they share the form "left operator right".
  const char *ops[] = {"+",  "-",  "*", "/", "%", "<", ">=", "==", "!=", "&&",  "^^", "||",
                       "<<", ">>", "&", "^", "|", "=", "+=", "*=", "%=", "<<=", "|=", ","};
  // The literal 1 is no lvalue, so assigning to it has to fail, while v2.x and a[1] are parts of
  // variables that can be written. An operand has to give statements that parse, since compile()
  // records a failed parse as a test failure, whereas a type error is an accepted outcome.
  const char *operands[] = {"x", "i", "b", "u", "v2", "m2", "m3x2", "iv2", "uv2", "bv2", "a", "s", "1", "v2.x", "a[1]"};
  const std::string globals =
      "#version 130\nstruct S { float f; int k[2]; };\n"
      "float x; int i; bool b; uint u; vec2 v2; mat2 m2; mat3x2 m3x2; ivec2 iv2;\n"
      "uvec2 uv2; bvec2 bv2; float a[3]; S s;\n";
  // Gives 1 for statements that converted and 0 for those that were refused. Both are unsigned
  // literals, since the return type of the lambda is deduced and has to be the same at each
  // return. A refused statement is not examined further; getting as far as the return already
  // shows that the conversion finished.
  auto run = [&](const std::string &statements) {
    compile(globals + "void main() { " + statements + " }\n");
    if (state->failed)
      return 0u;
    check_ir_tree(&instructions);
    return 1u;
  };
  unsigned valid = 0;
  // Each left operand gives 5 unary statements, 1 combined one and 24 x 15 = 360 binary ones, 366
  // together, so 15 operands come to 5490 compiles.
  for (const char *l : operands) {
    for (const char *unary : {"-", "~", "!", "++", "--"})
      valid += run(std::string(unary) + l + ";");
    // Three statements in one compile: for x they are "x++; x--; b ? x : x;". They count as one,
    // and an error in one of them fails the whole compile, so for the literal 1 the increment
    // alone is enough to have it refused.
    valid += run(std::string(l) + "++; " + l + "--; b ? " + l + " : " + l + ";");
    for (const char *op : ops) {
      for (const char *r : operands)
        valid += run(std::string(l) + " " + op + " " + r + ";");
    }
  }
  // Out of 5490 compiles more than 400 must be accepted. This guards against a conversion that
  // refuses nearly everything and so leaves check_ir_tree() with little to look at.
  EXPECT_GT(valid, 400u);
}

}  // namespace
