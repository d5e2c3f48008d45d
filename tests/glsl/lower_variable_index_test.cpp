// Variable-index lowering on small IR, before and after in printed form:
// arrays and matrix columns by the variable modes chosen, vector components,
// and constant vector indices to swizzles.
#include "glsl/ir_hierarchical_visitor.h"
#include "opt_fixture.h"

namespace {

// One row pairs a pass with the body it is given and the text expected afterwards. It has no field
// for the reported progress, because the test derives that from whether the printed body changed.
struct index_case {
  const char *name;
  // The vector passes already have this signature and are stored directly; the array pass takes
  // four more flags and is reached through the wrappers below.
  bool (*pass)(exec_list *);
  const char *body;  /* of main */
  const char *after; /* printed body of main */
};

// GoogleTest prints a parameter through this operator when a case fails; without it the struct
// would be shown as raw bytes.
std::ostream &operator<<(std::ostream &os, const index_case &c) { return os << c.name; }

// These are passed to read_main apart from the body, so they do not appear in the expected text.
// The sizes decide the shape of the output: the eight elements of u are split by a test against 4,
// the three of a and the three columns of m fit one vector comparison, and the four channels of v
// and r are tested one by one.
#define DECLS                                                                                  \
  "(declare (uniform) (array vec4 8) u) (declare (uniform) int i) (declare (uniform) uint k) " \
  "(declare (uniform) vec4 v) (declare (uniform) mat3 m) (declare (uniform) bool p) "          \
  "(declare () (array float 3) a) (declare (in) (array float 2) in_no_location) "              \
  "(declare () vec4 r) (declare () float f) (declare () vec3 c) "
// Opens an unconditional assignment and leaves its parenthesis unclosed, so the text pasted after
// it has to supply the write mask, both sides and the final parenthesis.
#define A "(assign (constant bool (1)) "

// The flags choose which variable modes are lowered: the first covers inputs, the third
// temporaries and the fourth uniforms. The second stays false in these three wrappers.
bool uniforms_only(exec_list *ir) { return lower_variable_array_index(ir, false, false, false, true); }
// Variables declared with an empty mode, such as a and t, count as temporaries for this flag.
bool temporaries_only(exec_list *ir) { return lower_variable_array_index(ir, false, false, true, false); }
// Used with in_no_location, which must come through untouched: the pass treats an input without a
// location as a temporary, and the flag for those is off here.
bool inputs_only(exec_list *ir) { return lower_variable_array_index(ir, true, false, false, false); }

class VariableIndex : public OptTest, public ::testing::WithParamInterface<index_case> {};

TEST_P(VariableIndex, PrintsTheLoweredIndex) {
  const index_case &c = GetParam();
  read_main(DECLS, c.body);
  // Taken from the printer rather than from c.body, so that the two texts compared below can
  // differ only by what the pass did, not by spacing or number format.
  const std::string before = body();
  const bool progress = run(c.pass);
  EXPECT_EQ(body(), squeeze(c.after));
  // A pass that returns true without changing the printed body fails here, and so does one that
  // changes it and returns false.
  EXPECT_EQ(progress, body() != before);
}

/* a[i] = f over three elements, each write under `condition` too. */
#define ARRAY_WRITE(condition)                                                                 \
  "(declare (temporary) float dereference_array_value) " A                                     \
  "(x) (var_ref "                                                                              \
  "dereference_array_value) (var_ref f)) (declare (temporary) int dereference_array_index) " A \
  "(x) (var_ref dereference_array_index) (var_ref i)) (declare (temporary) bvec3 "             \
  "dereference_array_condition) " A                                                            \
  "(xyz) (var_ref dereference_array_condition) "                                               \
  "(expression bvec3 == (swiz xxx (var_ref dereference_array_index))(constant ivec3 (0 1 "     \
  "2)))) " ELEMENT_WRITE(condition, x, 0) ELEMENT_WRITE(condition, y, 1) ELEMENT_WRITE(condition, z, 2)
// Writes one element of a when its channel of the comparison is set. condition must be a string
// literal, while channel and n are bare tokens turned into text: (var_ref p), y and 1 give a write
// to a[1] guarded by p && dereference_array_condition.y. Element 0 is guarded like the others,
// since an unconditional first step, as the array reads have, would overwrite a[0] even when i is
// 1 or 2.
#define ELEMENT_WRITE(condition, channel, n)                                      \
  "(assign (expression bool && " condition " (swiz " #channel                     \
  " (var_ref "                                                                    \
  "dereference_array_condition))) (x) (array_ref (var_ref a) (constant uint (" #n \
  "))) "                                                                          \
  "(var_ref dereference_array_value)) "

// An array read loads a default element, then overwrites it where a comparison matches. For u[i]
// with i = 6, 6 < 4 is false, so the value starts as u[4]; comparing with (5 6 7) gives (false,
// true, false), and only the y write takes effect, loading u[6]. An index of 9 matches nothing and
// leaves u[4]. The index is copied to a temporary first, so its expression is evaluated once.
// Vector reads have no default, only four equality tests. A constant index of 7 names no channel
// of a vec4, so that dereference stays.
const index_case index_cases[] = {
    {"uniform_array_read", uniforms_only, A "(xyzw) (var_ref r) (array_ref (var_ref u) (var_ref i)))",
     "(declare (temporary) vec4 dereference_array_value) (declare (temporary) int "
     "dereference_array_index) (assign (constant bool (1)) (x) (var_ref "
     "dereference_array_index) (var_ref i)) (if (expression bool < (var_ref "
     "dereference_array_index) (constant int (4))) ((assign (constant bool (1)) (xyzw) "
     "(var_ref dereference_array_value) (array_ref (var_ref u) (constant uint (0)))) (declare "
     "(temporary) bvec3 dereference_array_condition) (assign (constant bool (1)) (xyz) "
     "(var_ref dereference_array_condition) (expression bvec3 == (swiz xxx (var_ref "
     "dereference_array_index))(constant ivec3 (1 2 3)))) (assign (swiz x (var_ref "
     "dereference_array_condition)) (xyzw) (var_ref dereference_array_value) (array_ref "
     "(var_ref u) (constant uint (1)))) (assign (swiz y (var_ref dereference_array_condition)) "
     "(xyzw) (var_ref dereference_array_value) (array_ref (var_ref u) (constant uint (2)))) "
     "(assign (swiz z (var_ref dereference_array_condition)) (xyzw) (var_ref "
     "dereference_array_value) (array_ref (var_ref u) (constant uint (3))))) ((assign "
     "(constant bool (1)) (xyzw) (var_ref dereference_array_value) (array_ref (var_ref u) "
     "(constant uint (4)))) (declare (temporary) bvec3 dereference_array_condition) (assign "
     "(constant bool (1)) (xyz) (var_ref dereference_array_condition) (expression bvec3 == "
     "(swiz xxx (var_ref dereference_array_index))(constant ivec3 (5 6 7)))) (assign (swiz x "
     "(var_ref dereference_array_condition)) (xyzw) (var_ref dereference_array_value) "
     "(array_ref (var_ref u) (constant uint (5)))) (assign (swiz y (var_ref "
     "dereference_array_condition)) (xyzw) (var_ref dereference_array_value) (array_ref "
     "(var_ref u) (constant uint (6)))) (assign (swiz z (var_ref dereference_array_condition)) "
     "(xyzw) (var_ref dereference_array_value) (array_ref (var_ref u) (constant uint (7)))))) "
     "(assign (constant bool (1)) (xyzw) (var_ref r) (var_ref dereference_array_value))"},
    {"temporary_array_write", temporaries_only, A "(x) (array_ref (var_ref a) (var_ref i)) (var_ref f))",
     ARRAY_WRITE("(constant bool (1))")},
    {"conditional_write_stays_conditional", temporaries_only,
     "(assign (var_ref p) (x) (array_ref (var_ref a) (var_ref i)) (var_ref f))", ARRAY_WRITE("(var_ref p)")},
    {"matrix_column_read", uniforms_only, A "(xyz) (var_ref c) (array_ref (var_ref m) (var_ref i)))",
     "(declare (temporary) vec3 dereference_array_value) (declare (temporary) int "
     "dereference_array_index) (assign (constant bool (1)) (x) (var_ref "
     "dereference_array_index) (var_ref i)) (assign (constant bool (1)) (xyz) (var_ref "
     "dereference_array_value) (array_ref (var_ref m) (constant uint (0)))) (declare "
     "(temporary) bvec2 dereference_array_condition) (assign (constant bool (1)) (xy) (var_ref "
     "dereference_array_condition) (expression bvec2 == (swiz xx (var_ref "
     "dereference_array_index))(constant ivec2 (1 2)))) (assign (swiz x (var_ref "
     "dereference_array_condition)) (xyz) (var_ref dereference_array_value) (array_ref "
     "(var_ref m) (constant uint (1)))) (assign (swiz y (var_ref dereference_array_condition)) "
     "(xyz) (var_ref dereference_array_value) (array_ref (var_ref m) (constant uint (2)))) "
     "(assign (constant bool (1)) (xyz) (var_ref c) (var_ref dereference_array_value))"},
    {"unsigned_index", uniforms_only, A "(xyz) (var_ref c) (array_ref (var_ref m) (var_ref k)))",
     "(declare (temporary) vec3 dereference_array_value) (declare (temporary) uint "
     "dereference_array_index) (assign (constant bool (1)) (x) (var_ref "
     "dereference_array_index) (var_ref k)) (assign (constant bool (1)) (xyz) (var_ref "
     "dereference_array_value) (array_ref (var_ref m) (constant uint (0)))) (declare "
     "(temporary) bvec2 dereference_array_condition) (assign (constant bool (1)) (xy) (var_ref "
     "dereference_array_condition) (expression bvec2 == (swiz xx (var_ref "
     "dereference_array_index))(constant uvec2 (1 2)))) (assign (swiz x (var_ref "
     "dereference_array_condition)) (xyz) (var_ref dereference_array_value) (array_ref "
     "(var_ref m) (constant uint (1)))) (assign (swiz y (var_ref dereference_array_condition)) "
     "(xyz) (var_ref dereference_array_value) (array_ref (var_ref m) (constant uint (2)))) "
     "(assign (constant bool (1)) (xyz) (var_ref c) (var_ref dereference_array_value))"},
    {"constant_index_stays", uniforms_only, A "(xyzw) (var_ref r) (array_ref (var_ref u) (constant int (2))))",
     "(assign (constant bool (1)) (xyzw) (var_ref r) (array_ref (var_ref u) (constant int "
     "(2))))"},
    {"input_without_location_is_a_temporary", inputs_only,
     A "(x) (var_ref f) (array_ref (var_ref in_no_location) (var_ref i)))",
     "(assign (constant bool (1)) (x) (var_ref f) (array_ref (var_ref in_no_location) (var_ref "
     "i)))"},
    {"vector_read", lower_variable_vector_index, A "(x) (var_ref f) (array_ref (var_ref v) (var_ref i)))",
     "(declare (temporary) int vec_index_tmp_i) (assign (constant bool (1)) (x) (var_ref "
     "vec_index_tmp_i) (var_ref i)) (declare (temporary) float vec_index_tmp_v) (assign "
     "(expression bool == (var_ref vec_index_tmp_i) (constant int (0))) (x) (var_ref "
     "vec_index_tmp_v) (swiz x (var_ref v))) (assign (expression bool == (var_ref "
     "vec_index_tmp_i) (constant int (1))) (x) (var_ref vec_index_tmp_v) (swiz y (var_ref v))) "
     "(assign (expression bool == (var_ref vec_index_tmp_i) (constant int (2))) (x) (var_ref "
     "vec_index_tmp_v) (swiz z (var_ref v))) (assign (expression bool == (var_ref "
     "vec_index_tmp_i) (constant int (3))) (x) (var_ref vec_index_tmp_v) (swiz w (var_ref v))) "
     "(assign (constant bool (1)) (x) (var_ref f) (var_ref vec_index_tmp_v))"},
    {"vector_write", lower_variable_vector_index, A "(x) (array_ref (var_ref r) (var_ref i)) (var_ref f))",
     "(declare (temporary) int vec_index_tmp_i) (assign (constant bool (1)) (x) (var_ref "
     "vec_index_tmp_i) (var_ref i)) (declare (temporary) float vec_index_tmp_v) (assign "
     "(constant bool (1)) (x) (var_ref vec_index_tmp_v) (var_ref f)) (assign (expression bool "
     "&& (constant bool (1)) (expression bool == (var_ref vec_index_tmp_i) (constant int "
     "(0)))) (x) (var_ref r) (swiz x (swiz x (var_ref vec_index_tmp_v)))) (assign (expression "
     "bool && (constant bool (1)) (expression bool == (var_ref vec_index_tmp_i) (constant int "
     "(1)))) (y) (var_ref r) (swiz y (swiz xx (var_ref vec_index_tmp_v)))) (assign (expression "
     "bool && (constant bool (1)) (expression bool == (var_ref vec_index_tmp_i) (constant int "
     "(2)))) (z) (var_ref r) (swiz z (swiz xxx (var_ref vec_index_tmp_v)))) (assign "
     "(expression bool && (constant bool (1)) (expression bool == (var_ref vec_index_tmp_i) "
     "(constant int (3)))) (w) (var_ref r) (swiz w (swiz xxxx (var_ref vec_index_tmp_v))))"},
    {"matrix_column_is_not_a_vector", lower_variable_vector_index,
     A "(xyz) (var_ref c) (array_ref (var_ref m) (var_ref i)))",
     "(assign (constant bool (1)) (xyz) (var_ref c) (array_ref (var_ref m) (var_ref i)))"},
    {"constant_vector_index", lower_constant_vector_index,
     A "(x) (var_ref f) (array_ref (var_ref v) (constant int (2))))",
     "(assign (constant bool (1)) (x) (var_ref f) (swiz z (var_ref v)))"},
    {"constant_vector_index_write", lower_constant_vector_index,
     A "(x) (array_ref (var_ref r) (expression int + (constant int (1)) (constant int (2)))) (var_ref f))",
     "(assign (constant bool (1)) (w) (var_ref r) (swiz w (swiz xxxx (var_ref f))))"},
    {"constant_vector_index_out_of_range", lower_constant_vector_index,
     A "(x) (var_ref f) (array_ref (var_ref v) (constant int (7))))",
     "(assign (constant bool (1)) (x) (var_ref f) (array_ref (var_ref v) (constant int (7))))"},
};

// The row name becomes the end of the test name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, VariableIndex, ::testing::ValuesIn(index_cases),
                         [](const auto &info) { return std::string(info.param.name); });

/* Counts the array dereferences whose index is not a constant. */
class VariableIndexCount : public ir_hierarchical_visitor {
 public:
  // Returning visit_continue lets the traversal go on into the operands, so t[i][j], one
  // dereference inside another, adds two while both indices are variable.
  ir_visitor_status visit_enter(ir_dereference_array *ir) override {
    // The comparison adds 1 or 0. as_constant() recognises a constant node and evaluates nothing,
    // so an index such as 1 + 2 would count as variable until it is folded.
    count += ir->array_index->as_constant() == nullptr;
    return visit_continue;
  }
  int count = 0;
};

/* A write through two variable indices, t[i][j] = w into an array of
 * matrices, becomes a write of every constant element (the inner index
 * lies under the outer one's constant elements once the outer is lowered),
 * and nothing is left that a code generator would have to index. */
TEST_F(OptTest, WritesThroughNestedVariableIndicesAreLoweredWhole) {
  read_main("(declare () (array mat2 2) t) (declare (uniform) int i) (declare (uniform) int j) (declare () vec2 w)",
            A "(xy) (array_ref (array_ref (var_ref t) (var_ref i)) (var_ref j)) (var_ref w))");
  // Lowering one index leaves dereferences that still use the other, so the pass is repeated until
  // it reports no change, and a single run must not have been enough.
  EXPECT_GT(run_to_no_progress(temporaries_only), 1);
  VariableIndexCount left;
  left.run(&instructions);
  EXPECT_EQ(left.count, 0) << body();
  // The first constant in a string picks the matrix and the second its column, so the second
  // string stands for t[0][1]. The constants print as uint although i and j are int, because the
  // pass numbers the elements itself.
  for (const char *element : {"(constant uint (0))) (constant uint (0)))", "(constant uint (0))) (constant uint (1)))",
                              "(constant uint (1))) (constant uint (0)))", "(constant uint (1))) (constant uint (1)))"})
    EXPECT_NE(body().find(std::string("(array_ref (array_ref (var_ref t) ") + element), std::string::npos)
        << element << " in " << body();
}

}  // namespace
