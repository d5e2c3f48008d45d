// Matrix-operation lowering on small IR, before and after in printed form.
#include "opt_fixture.h"

namespace {

// One matrix operation and the text expected after lowering. The operands are picked by name from
// the declarations that the test gives to every row.
struct matrix_case {
  const char *name;
  const char *result; /* type of r */
  // Types of the operands: a and b are mat2, c and d are mat3, m is mat4, v is vec4 and s is
  // float. The type of the whole expression has to agree with result.
  const char *rhs;    /* assigned to r */
  const char *after;  /* printed body of main */
};

// Lets GoogleTest show a failing row by its name instead of as the bytes of four pointers.
std::ostream &operator<<(std::ostream &os, const matrix_case &c) { return os << c.name; }

class MatOpToVec : public OptTest, public ::testing::WithParamInterface<matrix_case> {};

// Each row is read, lowered once and compared, then lowered again to show that the vector
// operations left behind are not taken for matrix operations.
TEST_P(MatOpToVec, PrintsColumnOperations) {
  const matrix_case &c = GetParam();
  // The write mask of the assignment to r depends on its type: x for float and bool, xy for vec2,
  // xyzw for vec4. Everything else falls through to an empty mask, which is how the IR text writes
  // the assignment of a whole matrix. A row with another vector type, such as vec3, needs its own
  // arm here, or it would be read with the mask of a matrix.
  read_main(std::string("(declare (uniform) mat2 a) (declare (uniform) mat2 b) "
                        "(declare (uniform) mat3 c) (declare (uniform) mat3 d) "
                        "(declare (uniform) mat4 m) (declare (uniform) vec4 v) "
                        "(declare (uniform) float s) (declare () ") +
                c.result + " r)",
            std::string("(assign (constant bool (1)) (") +
                (strcmp(c.result, "float") == 0 || strcmp(c.result, "bool") == 0 ? "x"
                 : strcmp(c.result, "vec4") == 0                                 ? "xyzw"
                 : strcmp(c.result, "vec2") == 0                                 ? "xy"
                                                                                 : "") +
                ") (var_ref r) " + c.rhs + ")");
  // No lambda is needed, since this pass takes nothing but the instruction list.
  EXPECT_TRUE(run(split_matrix_operations));
  // squeeze is applied to the expected text only, so that the literals can be broken and joined
  // freely in the table.
  EXPECT_EQ(body(), squeeze(c.after));
  EXPECT_FALSE(run(split_matrix_operations)) << "nothing left to lower";
}

/* c and d copied, then "mat_cmp_bvec" holds whether each column differs. */
#define MAT3_COMPARED                                                                         \
  "(declare (temporary) bool flattening_tmp) (declare (temporary) mat3 mat_op_to_vec) "       \
  "(assign (constant bool (1)) () (var_ref mat_op_to_vec) (var_ref c)) (declare (temporary) " \
  "mat3 mat_op_to_vec) (assign (constant bool (1)) () (var_ref mat_op_to_vec) (var_ref d)) "  \
  "(declare (temporary) bvec3 mat_cmp_bvec) " COLUMN_DIFFERS(x, 0) COLUMN_DIFFERS(y, 1) COLUMN_DIFFERS(z, 2)
// Sets one channel of mat_cmp_bvec to whether column n differs between the two matrices. Channel
// and number must go together: x with 0, y with 1, z with 2. MAT3_COMPARED uses this macro above
// its definition, which works because macros are expanded only where the outer one is used, in the
// table below.
#define COLUMN_DIFFERS(channel, n)                                   \
  "(assign (constant bool (1)) (" #channel                           \
  ") (var_ref mat_cmp_bvec) (expression bool "                       \
  "any_nequal (array_ref (var_ref mat_op_to_vec) (constant int (" #n \
  "))) (array_ref (var_ref "                                         \
  "mat_op_to_vec) (constant int (" #n "))))) "
// The last step of a lowered comparison: the finished bool is copied from flattening_tmp to r in a
// single assignment. The mask is x, so this fits scalar results only.
#define R_IS_FLAT "(assign (constant bool (1)) (x) (var_ref r) (var_ref flattening_tmp))"

/* m * v into "flattening_tmp": the sum of each column times its element. */
#define MAT4_TIMES_VEC4                                                                                 \
  "(declare (temporary) vec4 flattening_tmp) (declare (temporary) mat4 mat_op_to_vec) "                 \
  "(assign (constant bool (1)) () (var_ref mat_op_to_vec) (var_ref m)) (declare (temporary) "           \
  "vec4 mat_op_to_vec) (assign (constant bool (1)) (xyzw) (var_ref mat_op_to_vec) (var_ref "            \
  "v)) (assign (constant bool (1)) (xyzw) (var_ref flattening_tmp) (expression vec4 + "                 \
  "(expression vec4 + (expression vec4 + " COLUMN_TIMES(0, x) " " COLUMN_TIMES(1, y) ") " COLUMN_TIMES( \
      2, z) ") " COLUMN_TIMES(3, w) ")) "
// One term of the product: column n of the matrix, scaled by one element of the vector. Both
// copies print as mat_op_to_vec; the one under array_ref is the matrix, the one under swiz the
// vector. The text has no space at its end, so the user adds it between terms. The four terms add
// up from the left, ((c0 * x + c1 * y) + c2 * z) + c3 * w.
#define COLUMN_TIMES(n, element)                                                                   \
  "(expression vec4 * (array_ref (var_ref mat_op_to_vec) (constant int (" #n "))) (swiz " #element \
  " (var_ref mat_op_to_vec)))"

// Operands are copied once, left before right, and every column is then computed from the copies.
// For mat2 * mat2, column 0 is a[0] * b[0].x + a[1] * b[0].y: with a = (1, 2), (3, 4) and b[0] =
// (5, 6) that is (23, 34). A vector on the left gives one dot product per column instead; the
// scalar is widened first, to xx for channel y up to xxxx for w, so that the outer swizzle has
// that channel to pick. Equality is the negated any of the column differences.
const matrix_case matrix_cases[] = {
    {"mat2_times_mat2", "mat2", "(expression mat2 * (var_ref a) (var_ref b))",
     "(declare (temporary) mat2 flattening_tmp) (declare (temporary) mat2 mat_op_to_vec) "
     "(assign (constant bool (1)) () (var_ref mat_op_to_vec) (var_ref a)) (declare (temporary) "
     "mat2 mat_op_to_vec) (assign (constant bool (1)) () (var_ref mat_op_to_vec) (var_ref b)) "
     "(assign (constant bool (1)) (xy) (array_ref (var_ref flattening_tmp) (constant int (0))) "
     "(expression vec2 + (expression vec2 * (array_ref (var_ref mat_op_to_vec) (constant int "
     "(0))) (swiz x (array_ref (var_ref mat_op_to_vec) (constant int (0))))) (expression vec2 "
     "* (array_ref (var_ref mat_op_to_vec) (constant int (1))) (swiz y (array_ref (var_ref "
     "mat_op_to_vec) (constant int (0))))))) (assign (constant bool (1)) (xy) (array_ref "
     "(var_ref flattening_tmp) (constant int (1))) (expression vec2 + (expression vec2 * "
     "(array_ref (var_ref mat_op_to_vec) (constant int (0))) (swiz x (array_ref (var_ref "
     "mat_op_to_vec) (constant int (1))))) (expression vec2 * (array_ref (var_ref "
     "mat_op_to_vec) (constant int (1))) (swiz y (array_ref (var_ref mat_op_to_vec) (constant "
     "int (1))))))) (assign (constant bool (1)) () (var_ref r) (var_ref flattening_tmp))"},
    {"mat4_times_vec4", "vec4", "(expression vec4 * (var_ref m) (var_ref v))",
     MAT4_TIMES_VEC4 "(assign (constant bool (1)) (xyzw) (var_ref r) (var_ref flattening_tmp))"},
    {"vec4_times_mat4", "vec4", "(expression vec4 * (var_ref v) (var_ref m))",
     "(declare (temporary) vec4 flattening_tmp) (declare (temporary) vec4 mat_op_to_vec) "
     "(assign (constant bool (1)) (xyzw) (var_ref mat_op_to_vec) (var_ref v)) (declare "
     "(temporary) mat4 mat_op_to_vec) (assign (constant bool (1)) () (var_ref mat_op_to_vec) "
     "(var_ref m)) (assign (constant bool (1)) (x) (var_ref flattening_tmp) (swiz x (swiz x "
     "(expression float dot (var_ref mat_op_to_vec) (array_ref (var_ref mat_op_to_vec) "
     "(constant int (0))))))) (assign (constant bool (1)) (y) (var_ref flattening_tmp) (swiz y "
     "(swiz xx (expression float dot (var_ref mat_op_to_vec) (array_ref (var_ref "
     "mat_op_to_vec) (constant int (1))))))) (assign (constant bool (1)) (z) (var_ref "
     "flattening_tmp) (swiz z (swiz xxx (expression float dot (var_ref mat_op_to_vec) "
     "(array_ref (var_ref mat_op_to_vec) (constant int (2))))))) (assign (constant bool (1)) "
     "(w) (var_ref flattening_tmp) (swiz w (swiz xxxx (expression float dot (var_ref "
     "mat_op_to_vec) (array_ref (var_ref mat_op_to_vec) (constant int (3))))))) (assign "
     "(constant bool (1)) (xyzw) (var_ref r) (var_ref flattening_tmp))"},
    {"mat2_times_scalar", "mat2", "(expression mat2 * (var_ref a) (var_ref s))",
     "(declare (temporary) mat2 flattening_tmp) (declare (temporary) mat2 mat_op_to_vec) "
     "(assign (constant bool (1)) () (var_ref mat_op_to_vec) (var_ref a)) (declare (temporary) "
     "float mat_op_to_vec) (assign (constant bool (1)) (x) (var_ref mat_op_to_vec) (var_ref "
     "s)) (assign (constant bool (1)) (xy) (array_ref (var_ref flattening_tmp) (constant int "
     "(0))) (expression vec2 * (array_ref (var_ref mat_op_to_vec) (constant int (0))) (var_ref "
     "mat_op_to_vec))) (assign (constant bool (1)) (xy) (array_ref (var_ref flattening_tmp) "
     "(constant int (1))) (expression vec2 * (array_ref (var_ref mat_op_to_vec) (constant int "
     "(1))) (var_ref mat_op_to_vec))) (assign (constant bool (1)) () (var_ref r) (var_ref "
     "flattening_tmp))"},
    {"negated_mat3", "mat3", "(expression mat3 neg (var_ref c))",
     "(declare (temporary) mat3 flattening_tmp) (declare (temporary) mat3 mat_op_to_vec) "
     "(assign (constant bool (1)) () (var_ref mat_op_to_vec) (var_ref c)) (assign (constant "
     "bool (1)) (xyz) (array_ref (var_ref flattening_tmp) (constant int (0))) (expression vec3 "
     "neg (array_ref (var_ref mat_op_to_vec) (constant int (0))))) (assign (constant bool (1)) "
     "(xyz) (array_ref (var_ref flattening_tmp) (constant int (1))) (expression vec3 neg "
     "(array_ref (var_ref mat_op_to_vec) (constant int (1))))) (assign (constant bool (1)) "
     "(xyz) (array_ref (var_ref flattening_tmp) (constant int (2))) (expression vec3 neg "
     "(array_ref (var_ref mat_op_to_vec) (constant int (2))))) (assign (constant bool (1)) () "
     "(var_ref r) (var_ref flattening_tmp))"},
    {"mat2_minus_mat2", "mat2", "(expression mat2 - (var_ref a) (var_ref b))",
     "(declare (temporary) mat2 flattening_tmp) (declare (temporary) mat2 mat_op_to_vec) "
     "(assign (constant bool (1)) () (var_ref mat_op_to_vec) (var_ref a)) (declare (temporary) "
     "mat2 mat_op_to_vec) (assign (constant bool (1)) () (var_ref mat_op_to_vec) (var_ref b)) "
     "(assign (constant bool (1)) (xy) (array_ref (var_ref flattening_tmp) (constant int (0))) "
     "(expression vec2 - (array_ref (var_ref mat_op_to_vec) (constant int (0))) (array_ref "
     "(var_ref mat_op_to_vec) (constant int (0))))) (assign (constant bool (1)) (xy) "
     "(array_ref (var_ref flattening_tmp) (constant int (1))) (expression vec2 - (array_ref "
     "(var_ref mat_op_to_vec) (constant int (1))) (array_ref (var_ref mat_op_to_vec) (constant "
     "int (1))))) (assign (constant bool (1)) () (var_ref r) (var_ref flattening_tmp))"},
    {"mat3_equal", "bool", "(expression bool all_equal (var_ref c) (var_ref d))",
     MAT3_COMPARED "(assign (constant bool (1)) (x) (var_ref flattening_tmp) (expression bool ! "
                   "(expression bool any (var_ref mat_cmp_bvec)))) " R_IS_FLAT},
    {"mat3_not_equal", "bool", "(expression bool any_nequal (var_ref c) (var_ref d))",
     MAT3_COMPARED "(assign (constant bool (1)) (x) (var_ref flattening_tmp) (expression bool any "
                   "(var_ref mat_cmp_bvec))) " R_IS_FLAT},
    {"nested_in_a_swizzle", "vec2", "(swiz xy (expression vec4 * (var_ref m) (var_ref v)))",
     MAT4_TIMES_VEC4 "(assign (constant bool (1)) (xy) (var_ref r) (swiz xy (var_ref "
                     "flattening_tmp)))"},
};

// The row name becomes part of the test name, so it must be unique in the table and consist of
// letters, digits and underscores. A new row needs nothing beyond its entry above.
INSTANTIATE_TEST_SUITE_P(Cases, MatOpToVec, ::testing::ValuesIn(matrix_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
