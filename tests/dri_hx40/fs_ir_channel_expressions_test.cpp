// The cube-map coordinate and channel-expression passes: printed IR before
// and after, and the values the rewritten IR computes.
#include <algorithm>
#include <cmath>

#include "fs_ir_fixture.h"
#include "glsl/ir_expression_flattening.h"
#include "glsl/ir_interpreter.h"

namespace fs_ir_test {
namespace {

// Shared prefix of each program the tests below read. The variables v, f and t have an empty mode
// list, so they are ordinary variables, while color is the shader output. Each piece ends in a
// space or a closing bracket so that a statement can be pasted straight after it.
#define DECLS                                                                                               \
  "(declare (uniform) samplerCube cube) (declare (uniform) sampler2D flat) (declare (in) vec3 dir) "        \
  "(declare (in) vec2 st) (declare (out) vec4 color) (declare (uniform) vec3 a) (declare (uniform) float "  \
  "b) (declare (uniform) vec4 p) (declare (uniform) vec4 q) (declare (uniform) vec2 u) (declare (uniform) " \
  "vec2 w) (declare (uniform) bvec3 bv) (declare () vec3 v) (declare () float f) (declare () bool t) "      \
  "(declare (uniform) mat3 m) "

// Opens an assignment whose condition is constant true and leaves its bracket open: the user
// supplies the write mask, the target, the value and the closing bracket. Cases that need a real
// condition spell out the whole assign instead.
#define ASSIGN "(assign (constant bool (1)) "
// Expected declaration of the temporary for lookup n, followed by the assignment that fills it.
// The trailing space lets the lookup itself, or another COORD, follow directly.
#define COORD(n, value) "(declare () vec3 coordinate" #n ") " ASSIGN "(xyz) (var_ref coordinate" #n ") " value ") "
#define C(n) "(var_ref coordinate" #n ")"
#define ABS(c, n) "(expression float abs (swiz " #c " " C(n) "))"
// Expected form of the new coordinate: the temporary times the reciprocal of max(max(|x|, |y|),
// |z|). It reads the temporary four times, once whole and once for each channel, which is why the
// original coordinate is stored first and not evaluated at each read.
#define NORM(n)                                                                                              \
  "(expression vec3 * " C(n) " (expression float rcp (expression float max (expression float max " ABS(x, n) \
      ABS(y, n) ") " ABS(z, n) ")))"

class Cubemap : public FsIrTest, public ::testing::WithParamInterface<pass_case> {};

// The same DECLS go in front of both the input and the expected text, so a case holds just the
// statements that differ.
TEST_P(Cubemap, PrintsTheRewrittenLookups) { expect_rewrite(DECLS, brw_normalize_cubemap_coordinates, GetParam()); }

// Each case gives a name, the statements before the pass, the statements expected after it, and
// the pass result that goes with them. In the nested case the inner lookup takes coordinate0 and
// its swizzled result is what coordinate1 stores, so the inner temporary has to be filled before
// the outer one. The 2D lookup checks that the sampler type decides: its coordinate gets no
// temporary and the result is false. The bias case checks that the operand after the coordinate
// survives the rewrite.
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
// No name generator is passed, so gtest labels the cases by their index in the array; inserting a
// case in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Lookups, Cubemap, ::testing::ValuesIn(cubemap_cases));

// The lookup's new coordinate, evaluated with the value the pass's
// temporary is given.
TEST_F(FsIrTest, CubeCoordinateIsDividedByItsLargestMagnitude) {
  // The coordinate is a constant so that the rewritten expression can be folded to numbers. Its
  // largest magnitude is the negative y channel, so the test also covers the abs: a plain maximum
  // would pick 2 and not 4.
  read_main_unconditional(DECLS, ASSIGN
                          "(xyzw) (var_ref color) (tex (var_ref cube) (constant vec3 (2.0 -4.0 1.0)) "
                          "(0 0 0) 1 ()))");
  ASSERT_TRUE(run(brw_normalize_cubemap_coordinates));
  ir_texture *lookup = nullptr;
  ir_assignment *temporary = nullptr;
  // Finds the two statements of interest by the kind of their right-hand side: the constant one
  // fills the temporary and the texture one is the lookup. Other instructions, such as
  // declarations, give a null assignment and are passed over.
  for (ir_instruction *ir : signature("main")->body.items<ir_instruction>()) {
    ir_assignment *a = ir->as_assignment();
    if (a != nullptr && a->rhs->as_constant() != nullptr)
      temporary = a;
    else if (a != nullptr && a->rhs->class_tag == ir_type_texture)
      lookup = static_cast<ir_texture *>(a->rhs);
  }
  ASSERT_NE(lookup, nullptr);
  ASSERT_NE(temporary, nullptr);
  // The coordinate expression reads the temporary through a variable reference, so the variable
  // must carry the constant before evaluate_constant runs. Nothing executes the assignment itself
  // here.
  temporary->lhs->whole_variable()->const_value = temporary->rhs->as_constant();
  ir_constant *coordinate = lookup->coordinate->evaluate_constant();
  ASSERT_NE(coordinate, nullptr);
  // The scale is 1 / max(2, 4, 1) = 0.25, so (2, -4, 1) becomes (0.5, -1, 0.25). The sign survives
  // because only the divisor uses magnitudes.
  const float want[3] = {0.5f, -1.0f, 0.25f};
  for (unsigned c = 0; c < 3; c++)
    EXPECT_FLOAT_EQ(coordinate->component_as_float(c), want[c]) << c;
}

class ChannelExpressions : public FsIrTest, public ::testing::WithParamInterface<pass_case> {};

TEST_P(ChannelExpressions, PrintsTheSplitAssignments) {
  expect_rewrite(DECLS, brw_split_channel_expressions, GetParam());
}

// Reference to the n-th temporary made by the split pass, as opposed to flattening_tmp0, which F0
// names and which receives the flattened expression.
#define E(n) "(var_ref channel_expressions" #n ")"
#define SW(c, n) "(swiz " #c " " E(n) ")"
// Declares temporary n and assigns it in one go. The mask has to match the width of the type, for
// example "x" for a float.
#define TEMP(type, mask, n, value) \
  "(declare (temporary) " type " channel_expressions" #n ") " ASSIGN "(" mask ") " E(n) " " value ") "
#define FLAT(type) "(declare (temporary) " type " flattening_tmp0) "
// One write to the flattening temporary. A split expression shows up as one of these for each
// channel, each with a single-letter mask and a scalar value.
#define TO_FLAT(mask, value) ASSIGN "(" mask ") (var_ref flattening_tmp0) " value ") "
#define F0 "(var_ref flattening_tmp0)"
#define OP(type, op, a, b) "(expression " type " " op " " a " " b ")"

// Channel c of a variable read in place.
#define R(c, var) "(swiz " #c " (var_ref " #var "))"

// Expected text where an expression is flattened: the temporary's declaration, one scalar write
// per channel, then a copy that keeps the original mask and condition. With the mask (yz), u.x +
// w.x goes to the temporary's x and the copy moves it to color.y. Reductions are compared with
// their exact nesting: dot is w + (z + (y + x)) over the channel products, so p = (1, 2, 3, 4) and
// q = (1, 1, 1, 1) give 4 + (3 + (2 + 1)) = 10, whereas any on a bvec3 is z || (x || y). The last
// flag is not "text changed": the noise case is flattened yet expects false.
const pass_case channel_cases[] = {
    {"vector_plus_scalar", ASSIGN "(xyz) (var_ref v) (expression vec3 + (var_ref a) (var_ref b)))",
     FLAT("vec3") TO_FLAT("x", OP("float", "+", R(x, a), "(var_ref b)"))
         TO_FLAT("y", OP("float", "+", R(y, a), "(var_ref b)")) TO_FLAT("z", OP("float", "+", R(z, a), "(var_ref b)"))
             ASSIGN "(xyz) (var_ref v) " F0 ")",
     true},
    {"dot_of_vec4", ASSIGN "(x) (var_ref f) (expression float dot (var_ref p) (var_ref q)))",
     FLAT("float")
         TO_FLAT("x", OP("float", "+", OP("float", "*", R(w, p), R(w, q)),
                         OP("float", "+", OP("float", "*", R(z, p), R(z, q)),
                            OP("float", "+", OP("float", "*", R(y, p), R(y, q)), OP("float", "*", R(x, p), R(x, q))))))
             ASSIGN "(x) (var_ref f) " F0 ")",
     true},
    {"all_equal_of_vec2", ASSIGN "(x) (var_ref t) (expression bool all_equal (var_ref u) (var_ref w)))",
     FLAT("bool") TO_FLAT("x", OP("bool", "&&", OP("bool", "all_equal", R(y, u), R(y, w)),
                                  OP("bool", "all_equal", R(x, u), R(x, w)))) ASSIGN "(x) (var_ref t) " F0 ")",
     true},
    {"any_nequal_of_vec2", ASSIGN "(x) (var_ref t) (expression bool any_nequal (var_ref u) (var_ref w)))",
     FLAT("bool") TO_FLAT("x", OP("bool", "||", OP("bool", "any_nequal", R(y, u), R(y, w)),
                                  OP("bool", "any_nequal", R(x, u), R(x, w)))) ASSIGN "(x) (var_ref t) " F0 ")",
     true},
    {"any_of_bvec3", ASSIGN "(x) (var_ref t) (expression bool any (var_ref bv)))",
     FLAT("bool") TO_FLAT("x", OP("bool", "||", R(z, bv), OP("bool", "||", R(x, bv), R(y, bv)))) ASSIGN
     "(x) (var_ref t) " F0 ")",
     true},
    // A swizzled operand reads the swizzle's channels.
    {"swizzle_read_in_place",
     ASSIGN "(xy) (var_ref u) (expression vec2 * (swiz yx (var_ref w)) (swiz zz (var_ref a))))",
     FLAT("vec2") TO_FLAT("x", OP("float", "*", R(y, w), R(z, a))) TO_FLAT("y", OP("float", "*", R(x, w), R(z, a)))
         ASSIGN "(xy) (var_ref u) " F0 ")",
     true},
    // A constant operand reads its channel's component in place.
    {"constant_read_in_place",
     ASSIGN "(xy) (var_ref u) (expression vec2 + (var_ref w) (constant vec2 (1.000000 2.000000))))",
     FLAT("vec2") TO_FLAT("x", OP("float", "+", R(x, w), "(constant float (1.000000))"))
         TO_FLAT("y", OP("float", "+", R(y, w), "(constant float (2.000000))")) ASSIGN "(xy) (var_ref u) " F0 ")",
     true},
    // A tree of channel-wise operations becomes one tree per channel, with
    // no temporary for the inner operation.
    {"tree_per_channel", ASSIGN "(xyz) (var_ref v) (expression vec3 * (expression vec3 abs (var_ref a)) (var_ref a)))",
     FLAT("vec3") TO_FLAT("x", OP("float", "*", "(expression float abs " R(x, a) ")", R(x, a)))
         TO_FLAT("y", OP("float", "*", "(expression float abs " R(y, a) ")", R(y, a))) TO_FLAT(
             "z", OP("float", "*", "(expression float abs " R(z, a) ")", R(z, a))) ASSIGN "(xyz) (var_ref v) " F0 ")",
     true},
    // The channels go to the temporary, so the tree may read the variable
    // the assignment writes.
    {"tree_reads_the_written_variable",
     ASSIGN "(xy) (var_ref u) (expression vec2 + (expression vec2 neg (swiz yx (var_ref u))) (var_ref w)))",
     FLAT("vec2") TO_FLAT("x", OP("float", "+", "(expression float neg " R(y, u) ")", R(x, w))) TO_FLAT(
         "y", OP("float", "+", "(expression float neg " R(x, u) ")", R(y, w))) ASSIGN "(xy) (var_ref u) " F0 ")",
     true},
    // A scalar operation inside a vector tree is computed once, into a
    // temporary, not once per channel.
    {"scalar_inside_the_tree_first",
     ASSIGN "(xyz) (var_ref v) (expression vec3 * (var_ref a) (expression float + (var_ref b) (var_ref f))))",
     FLAT("vec3") TEMP("float", "x", 0, OP("float", "+", "(var_ref b)", "(var_ref f)"))
         TO_FLAT("x", OP("float", "*", R(x, a), E(0))) TO_FLAT("y", OP("float", "*", R(y, a), E(0)))
             TO_FLAT("z", OP("float", "*", R(z, a), E(0))) ASSIGN "(xyz) (var_ref v) " F0 ")",
     true},
    {"comparison_to_bvec", ASSIGN "(xy) (var_ref u) (expression bvec2 < (var_ref u) (var_ref w)))",
     FLAT("bvec2") TO_FLAT("x", OP("bool", "<", R(x, u), R(x, w))) TO_FLAT("y", OP("bool", "<", R(y, u), R(y, w)))
         ASSIGN "(xy) (var_ref u) " F0 ")",
     true},
    {"scalar_operands_untouched", ASSIGN "(x) (var_ref f) (expression float + (var_ref b) (var_ref b)))",
     ASSIGN "(x) (var_ref f) (expression float + (var_ref b) (var_ref b)))", false},
    {"plain_copy_untouched", ASSIGN "(xyz) (var_ref v) (var_ref a))", ASSIGN "(xyz) (var_ref v) (var_ref a))", false},
    // Noise becomes a constant later in the same round; the assignment stays.
    {"noise_left_for_its_lowering", ASSIGN "(x) (var_ref f) (expression float noise (var_ref a)))",
     FLAT("float") TO_FLAT("x", "(expression float noise (var_ref a))") ASSIGN "(x) (var_ref f) " F0 ")", false},
    {"partial_write_mask", ASSIGN "(yz) (var_ref color) (expression vec2 + (var_ref u) (var_ref w)))",
     FLAT("vec2") TO_FLAT("x", OP("float", "+", R(x, u), R(x, w))) TO_FLAT("y", OP("float", "+", R(y, u), R(y, w)))
         ASSIGN "(yz) (var_ref color) " F0 ")",
     true},
    {"condition_stays_on_the_copy", "(assign (var_ref t) (xyz) (var_ref v) (expression vec3 neg (var_ref a)))",
     FLAT("vec3") TO_FLAT("x", "(expression float neg " R(x, a) ")") TO_FLAT("y", "(expression float neg " R(y, a) ")")
         TO_FLAT("z", "(expression float neg " R(z, a) ")") "(assign (var_ref t) (xyz) (var_ref v) " F0 ")",
     true},
};
INSTANTIATE_TEST_SUITE_P(Expressions, ChannelExpressions, ::testing::ValuesIn(channel_cases));

// A tree stays whole per channel only while its channel trees fit the
// height the code generators walk; one level more (a whole-vector read
// becomes a swizzle) takes the flattening path instead.
TEST_F(FsIrTest, ChannelTreesStayWithinTheGeneratorsHeight) {
  // The two counts sit on either side of the limit. Splitting wraps the read of a in a swizzle,
  // which adds a level under the negations, so MAX_EXPRESSION_HEIGHT - 2 is the largest count
  // expected to stay whole.
  for (const unsigned negations : {MAX_EXPRESSION_HEIGHT - 2, MAX_EXPRESSION_HEIGHT - 1}) {
    SCOPED_TRACE(negations);
    // Built from the inside out: each turn wraps the previous text in one more negation, so the
    // tree holds exactly that many operations above the read of a.
    std::string tree = "(var_ref a)";
    for (unsigned i = 0; i < negations; i++)
      tree = "(expression vec3 neg " + tree + ")";
    read_main_unconditional(DECLS, ASSIGN "(xyz) (var_ref v) " + tree + ")");
    ASSERT_TRUE(run(brw_split_channel_expressions));
    unsigned highest = 0, assignments = 0;
    // Looks at each assignment at the top level of main, the copies included, so a single tree
    // that is too high anywhere among them fails the height check.
    for (ir_instruction *ir : signature("main")->body.items<ir_instruction>()) {
      if (ir_assignment *a = ir->as_assignment()) {
        highest = std::max(highest, ir_tree_height(a->rhs));
        assignments++;
      }
    }
    // The height bound must hold for both counts. The number of assignments then tells which path
    // was taken, since the bound alone would also accept needless flattening of the smaller tree.
    EXPECT_LE(highest, MAX_EXPRESSION_HEIGHT);
    // Three channel trees and the copy, or a statement per operation.
    if (negations == MAX_EXPRESSION_HEIGHT - 2)
      EXPECT_EQ(assignments, 4u);
    else
      EXPECT_GT(assignments, negations);
  }
}

// Statements outside any function are not flattened, so the split meets
// write masks and conditions there: channel c goes to the c-th written
// channel, under the same condition.
TEST_F(FsIrTest, UnflattenedAssignmentKeepsItsMaskAndCondition) {
  // The text is a whole instruction list, hence the extra outer brackets, and it has no main
  // function. The condition is the variable t and not a constant, so its survival on both split
  // assignments can be seen in the print.
  read("(" DECLS ASSIGN
       "(x) (var_ref t) (constant bool (1))) "
       "(assign (var_ref t) (yz) (var_ref color) (expression vec2 + (var_ref u) (var_ref w))))");
  visit_with_callback_list(&instructions);
  EXPECT_TRUE(run(brw_split_channel_expressions));
  std::string assignments;
  for (ir_instruction *ir : instructions.items<ir_instruction>()) {
    ir_assignment *a = ir->as_assignment();
    // Keeps only writes to color, which leaves out the assignment that sets t.
    if (a != nullptr && strcmp(a->lhs->whole_variable()->name, "color") == 0)
      assignments += print(a) + " ";
  }
  // The mask (yz) has two channels, so value channel x lands in color.y and value channel y in
  // color.z. The operands u and w are not written here and are read in place, with no temporary.
  EXPECT_EQ(spaced(assignments), spaced("(assign (var_ref t) (y) (var_ref color) " OP(
                                     "float", "+", R(x, u), R(x, w)) ") "
                                                                     "(assign (var_ref t) (z) (var_ref color) " OP(
                                                                         "float", "+", R(y, u), R(y, w)) ")"));
}

// An operand that reads the variable being written goes to a temporary
// first: the write of channel x must not change what channel y reads.
TEST_F(FsIrTest, OperandOfTheWrittenVariableIsCopiedFirst) {
  // The swizzle makes channel z read v.x, which the first split assignment overwrites. With v =
  // (1, 2, 3) and a = (10, 10, 10) the result must be (13, 12, 11); without the copy, z would read
  // the new x and become 23.
  read("(" DECLS ASSIGN "(xyz) (var_ref v) (expression vec3 + (swiz zyx (var_ref v)) (var_ref a))))");
  visit_with_callback_list(&instructions);
  EXPECT_TRUE(run(brw_split_channel_expressions));
  // Has to come before printing, because the expected text refers to the temporary with an index
  // after its name, as E(0) spells it.
  number_variables({"channel_expressions"});
  std::string printed;
  // Prints assignments only, so the declaration of the temporary does not appear in the expected
  // text.
  for (ir_instruction *ir : instructions.items<ir_instruction>())
    if (ir->as_assignment() != nullptr)
      printed += print(ir) + " ";
  // The copy takes the operand with its swizzle already applied, so each later statement reads its
  // own channel of the temporary. The other operand, a, is not the written variable and stays in
  // place.
  EXPECT_EQ(spaced(printed),
            spaced(ASSIGN "(xyz) " E(
                0) " (swiz zyx (var_ref v))) " ASSIGN
                   "(x) (var_ref v) " OP("float", "+", SW(x, 0), R(x, a)) ") " ASSIGN "(y) (var_ref v) " OP(
                       "float", "+", SW(y, 0), R(y, a)) ") " ASSIGN
                                                        "(z) (var_ref v) " OP("float", "+", SW(z, 0), R(z, a)) ")"));
}

}  // namespace
}  // namespace fs_ir_test
