// The cube-map coordinate and channel-expression passes: printed IR before
// and after, and the values the rewritten IR computes.
#include <cmath>

#include "fs_ir_fixture.h"
#include "glsl/ir_interpreter.h"

namespace fs_ir_test {
namespace {

#define DECLS                                                                                               \
  "(declare (uniform) samplerCube cube) (declare (uniform) sampler2D flat) (declare (in) vec3 dir) "        \
  "(declare (in) vec2 st) (declare (out) vec4 color) (declare (uniform) vec3 a) (declare (uniform) float "  \
  "b) (declare (uniform) vec4 p) (declare (uniform) vec4 q) (declare (uniform) vec2 u) (declare (uniform) " \
  "vec2 w) (declare (uniform) bvec3 bv) (declare () vec3 v) (declare () float f) (declare () bool t) "      \
  "(declare (uniform) mat3 m) "

#define ASSIGN "(assign (constant bool (1)) "
#define COORD(n, value) "(declare () vec3 coordinate" #n ") " ASSIGN "(xyz) (var_ref coordinate" #n ") " value ") "
#define C(n) "(var_ref coordinate" #n ")"
#define ABS(c, n) "(expression float abs (swiz " #c " " C(n) "))"
#define NORM(n)                                                                                              \
  "(expression vec3 * " C(n) " (expression float rcp (expression float max (expression float max " ABS(x, n) \
      ABS(y, n) ") " ABS(z, n) ")))"

class Cubemap : public FsIrTest, public ::testing::WithParamInterface<pass_case> {};

TEST_P(Cubemap, PrintsTheRewrittenLookups) { expect_rewrite(DECLS, brw_normalize_cubemap_coordinates, GetParam()); }

const pass_case cubemap_cases[] = {
    {"cube_lookup", ASSIGN "(xyzw) (var_ref color) (tex (var_ref cube) (var_ref dir) (0 0 0) 1 ()))",
     COORD(0, "(var_ref dir)") ASSIGN "(xyzw) (var_ref color) (tex (var_ref cube) " NORM(0) " (0 0 0) 1 ()))", true},
    {"two_d_lookup_untouched", ASSIGN "(xyzw) (var_ref color) (tex (var_ref flat) (var_ref st) (0 0 0) 1 ()))",
     ASSIGN "(xyzw) (var_ref color) (tex (var_ref flat) (var_ref st) (0 0 0) 1 ()))", false},
    {"inner_lookup_first",
     ASSIGN "(xyzw) (var_ref color) (tex (var_ref cube) (swiz xyz (tex (var_ref cube) (var_ref dir) (0 0 0) 1 ())) "
            "(0 0 0) 1 ()))",
     COORD(0, "(var_ref dir)") COORD(1, "(swiz xyz (tex (var_ref cube) " NORM(0) " (0 0 0) 1 ()))") ASSIGN
     "(xyzw) (var_ref color) (tex (var_ref cube) " NORM(1) " (0 0 0) 1 ()))",
     true},
    {"bias_kept", ASSIGN "(xyzw) (var_ref color) (txb (var_ref cube) (var_ref dir) (0 0 0) 1 () (var_ref b)))",
     COORD(0, "(var_ref dir)") ASSIGN
     "(xyzw) (var_ref color) (txb (var_ref cube) " NORM(0) " (0 0 0) 1 () (var_ref b)))",
     true},
};
INSTANTIATE_TEST_SUITE_P(Lookups, Cubemap, ::testing::ValuesIn(cubemap_cases));

// The lookup's new coordinate, evaluated with the value the pass's
// temporary is given.
TEST_F(FsIrTest, CubeCoordinateIsDividedByItsLargestMagnitude) {
  read_main_unconditional(DECLS, ASSIGN
                          "(xyzw) (var_ref color) (tex (var_ref cube) (constant vec3 (2.0 -4.0 1.0)) "
                          "(0 0 0) 1 ()))");
  ASSERT_TRUE(run(brw_normalize_cubemap_coordinates));
  ir_texture *lookup = nullptr;
  ir_assignment *temporary = nullptr;
  for (ir_instruction *ir : signature("main")->body.items<ir_instruction>()) {
    ir_assignment *a = ir->as_assignment();
    if (a != nullptr && a->rhs->as_constant() != nullptr)
      temporary = a;
    else if (a != nullptr && a->rhs->class_tag == ir_type_texture)
      lookup = static_cast<ir_texture *>(a->rhs);
  }
  ASSERT_NE(lookup, nullptr);
  ASSERT_NE(temporary, nullptr);
  temporary->lhs->whole_variable()->const_value = temporary->rhs->as_constant();
  ir_constant *coordinate = lookup->coordinate->evaluate_constant();
  ASSERT_NE(coordinate, nullptr);
  const float want[3] = {0.5f, -1.0f, 0.25f};
  for (unsigned c = 0; c < 3; c++)
    EXPECT_FLOAT_EQ(coordinate->component_as_float(c), want[c]) << c;
}

class ChannelExpressions : public FsIrTest, public ::testing::WithParamInterface<pass_case> {};

TEST_P(ChannelExpressions, PrintsTheSplitAssignments) {
  expect_rewrite(DECLS, brw_split_channel_expressions, GetParam());
}

#define E(n) "(var_ref channel_expressions" #n ")"
#define SW(c, n) "(swiz " #c " " E(n) ")"
#define TEMP(type, mask, n, value) \
  "(declare (temporary) " type " channel_expressions" #n ") " ASSIGN "(" mask ") " E(n) " " value ") "
#define FLAT(type) "(declare (temporary) " type " flattening_tmp0) "
#define TO_FLAT(mask, value) ASSIGN "(" mask ") (var_ref flattening_tmp0) " value ") "
#define F0 "(var_ref flattening_tmp0)"
#define OP(type, op, a, b) "(expression " type " " op " " a " " b ")"

const pass_case channel_cases[] = {
    {"vector_plus_scalar", ASSIGN "(xyz) (var_ref v) (expression vec3 + (var_ref a) (var_ref b)))",
     FLAT("vec3") TEMP("vec3", "xyz", 0, "(var_ref a)") TEMP("float", "x", 1, "(var_ref b)")
         TO_FLAT("x", OP("float", "+", SW(x, 0), E(1))) TO_FLAT("y", OP("float", "+", SW(y, 0), E(1)))
             TO_FLAT("z", OP("float", "+", SW(z, 0), E(1))) ASSIGN "(xyz) (var_ref v) " F0 ")",
     true},
    {"dot_of_vec4", ASSIGN "(x) (var_ref f) (expression float dot (var_ref p) (var_ref q)))",
     FLAT("float") TEMP("vec4", "xyzw", 0, "(var_ref p)") TEMP("vec4", "xyzw", 1, "(var_ref q)") TO_FLAT(
         "x", OP("float", "+", OP("float", "*", SW(w, 0), SW(w, 1)),
                 OP("float", "+", OP("float", "*", SW(z, 0), SW(z, 1)),
                    OP("float", "+", OP("float", "*", SW(y, 0), SW(y, 1)), OP("float", "*", SW(x, 0), SW(x, 1))))))
         ASSIGN "(x) (var_ref f) " F0 ")",
     true},
    {"all_equal_of_vec2", ASSIGN "(x) (var_ref t) (expression bool all_equal (var_ref u) (var_ref w)))",
     FLAT("bool") TEMP("vec2", "xy", 0, "(var_ref u)") TEMP("vec2", "xy", 1, "(var_ref w)")
         TO_FLAT("x", OP("bool", "&&", OP("bool", "all_equal", SW(y, 0), SW(y, 1)),
                         OP("bool", "all_equal", SW(x, 0), SW(x, 1)))) ASSIGN "(x) (var_ref t) " F0 ")",
     true},
    {"any_nequal_of_vec2", ASSIGN "(x) (var_ref t) (expression bool any_nequal (var_ref u) (var_ref w)))",
     FLAT("bool") TEMP("vec2", "xy", 0, "(var_ref u)") TEMP("vec2", "xy", 1, "(var_ref w)")
         TO_FLAT("x", OP("bool", "||", OP("bool", "any_nequal", SW(y, 0), SW(y, 1)),
                         OP("bool", "any_nequal", SW(x, 0), SW(x, 1)))) ASSIGN "(x) (var_ref t) " F0 ")",
     true},
    {"any_of_bvec3", ASSIGN "(x) (var_ref t) (expression bool any (var_ref bv)))",
     FLAT("bool") TEMP("bvec3", "xyz", 0, "(var_ref bv)") TO_FLAT(
         "x", OP("bool", "||", SW(z, 0), OP("bool", "||", SW(x, 0), SW(y, 0)))) ASSIGN "(x) (var_ref t) " F0 ")",
     true},
    {"inner_expression_first",
     ASSIGN "(xyz) (var_ref v) (expression vec3 * (expression vec3 abs (var_ref a)) (var_ref a)))",
     FLAT("vec3") TEMP("vec3", "xyz", 0, "(var_ref a)") TO_FLAT("x", "(expression float abs " SW(x, 0) ")")
         TO_FLAT("y", "(expression float abs " SW(y, 0) ")")
             TO_FLAT("z", "(expression float abs " SW(z, 0) ")") "(declare (temporary) vec3 flattening_tmp1) " TEMP(
                 "vec3", "xyz", 1, F0) TEMP("vec3", "xyz", 2, "(var_ref a)") ASSIGN
     "(x) (var_ref flattening_tmp1) " OP(
         "float", "*", SW(x, 1), SW(x, 2)) ") " ASSIGN
                                           "(y) (var_ref flattening_tmp1) " OP(
                                               "float", "*", SW(y, 1),
                                               SW(y, 2)) ") " ASSIGN
                                                         "(z) (var_ref flattening_tmp1) " OP(
                                                             "float", "*", SW(z, 1),
                                                             SW(z, 2)) ") " ASSIGN
                                                                       "(xyz) (var_ref v) (var_ref flattening_tmp1))",
     true},
    {"comparison_to_bvec", ASSIGN "(xy) (var_ref u) (expression bvec2 < (var_ref u) (var_ref w)))",
     FLAT("bvec2") TEMP("vec2", "xy", 0, "(var_ref u)") TEMP("vec2", "xy", 1, "(var_ref w)")
         TO_FLAT("x", OP("bool", "<", SW(x, 0), SW(x, 1))) TO_FLAT("y", OP("bool", "<", SW(y, 0), SW(y, 1))) ASSIGN
     "(xy) (var_ref u) " F0 ")",
     true},
    {"scalar_operands_untouched", ASSIGN "(x) (var_ref f) (expression float + (var_ref b) (var_ref b)))",
     ASSIGN "(x) (var_ref f) (expression float + (var_ref b) (var_ref b)))", false},
    {"plain_copy_untouched", ASSIGN "(xyz) (var_ref v) (var_ref a))", ASSIGN "(xyz) (var_ref v) (var_ref a))", false},
    // Noise becomes a constant later in the same round; the assignment stays.
    {"noise_left_for_its_lowering", ASSIGN "(x) (var_ref f) (expression float noise (var_ref a)))",
     FLAT("float") TO_FLAT("x", "(expression float noise (var_ref a))") ASSIGN "(x) (var_ref f) " F0 ")", false},
    {"partial_write_mask", ASSIGN "(yz) (var_ref color) (expression vec2 + (var_ref u) (var_ref w)))",
     FLAT("vec2") TEMP("vec2", "xy", 0, "(var_ref u)") TEMP("vec2", "xy", 1, "(var_ref w)")
         TO_FLAT("x", OP("float", "+", SW(x, 0), SW(x, 1))) TO_FLAT("y", OP("float", "+", SW(y, 0), SW(y, 1))) ASSIGN
     "(yz) (var_ref color) " F0 ")",
     true},
    {"condition_stays_on_the_copy", "(assign (var_ref t) (xyz) (var_ref v) (expression vec3 neg (var_ref a)))",
     FLAT("vec3") TEMP("vec3", "xyz", 0, "(var_ref a)") TO_FLAT("x", "(expression float neg " SW(x, 0) ")")
         TO_FLAT("y", "(expression float neg " SW(y, 0) ")")
             TO_FLAT("z", "(expression float neg " SW(z, 0) ")") "(assign (var_ref t) (xyz) (var_ref v) " F0 ")",
     true},
};
INSTANTIATE_TEST_SUITE_P(Expressions, ChannelExpressions, ::testing::ValuesIn(channel_cases));

// Statements outside any function are not flattened, so the split meets
// write masks and conditions there: channel c goes to the c-th written
// channel, under the same condition.
TEST_F(FsIrTest, UnflattenedAssignmentKeepsItsMaskAndCondition) {
  read("(" DECLS ASSIGN
       "(x) (var_ref t) (constant bool (1))) "
       "(assign (var_ref t) (yz) (var_ref color) (expression vec2 + (var_ref u) (var_ref w))))");
  visit_with_callback_list(&instructions);
  EXPECT_TRUE(run(brw_split_channel_expressions));
  number_variables({"channel_expressions"});
  std::string assignments;
  for (ir_instruction *ir : instructions.items<ir_instruction>()) {
    ir_assignment *a = ir->as_assignment();
    if (a != nullptr && strcmp(a->lhs->whole_variable()->name, "color") == 0)
      assignments += print(a) + " ";
  }
  EXPECT_EQ(spaced(assignments), spaced("(assign (var_ref t) (y) (var_ref color) " OP(
                                     "float", "+", SW(x, 0), SW(x, 1)) ") "
                                                                       "(assign (var_ref t) (z) (var_ref color) " OP(
                                                                           "float", "+", SW(y, 0), SW(y, 1)) ")"));
}

}  // namespace
}  // namespace fs_ir_test
