// The small lowering passes on small IR, before and after in printed form:
// discards in ifs, ifs to conditional assignments, noise, projective
// texturing and vector constructors.
#include "opt_fixture.h"

#include <initializer_list>

namespace {

#define A "(assign (constant bool (1)) "
// Sets f as a statement of its own, with a trailing space so that more statements can follow. The
// value is pasted as written: 1.0 for input, 1.000000 for expected output.
#define F_IS(v) A "(x) (var_ref f) (constant float (" #v "))) "
#define G_IS(v) A "(x) (var_ref g) (constant float (" #v "))) "
// One set of globals serves all rows and the constructor tests. The function h is empty; it is
// there for the row that needs a call inside an if.
#define DECLS                                                                     \
  "(declare (uniform) bool p) (declare (uniform) bool q) (declare () float f) "   \
  "(declare () float g) (declare (uniform) float a) (declare (uniform) float b) " \
  "(declare (uniform) sampler2D tex) (declare (uniform) sampler2DShadow shadow) " \
  "(declare (in) vec3 coord) (declare (in) vec4 coord4) (declare () vec4 v) "     \
  "(function h (signature void (parameters) ())) "

struct pass_case {
  const char *name;
  // A plain function pointer, so a pass that takes more than the instruction list needs a small
  // wrapper with its argument fixed, like the two below.
  bool (*pass)(exec_list *);
  const char *before; /* body of main */
  const char *after;  /* printed body of main */
  // The value the pass must return. Where it is false, before and after differ at most in how
  // numbers are printed.
  bool progress;
};

std::ostream &operator<<(std::ostream &os, const pass_case &c) { return os << c.name; }

class SmallLowering : public OptTest, public ::testing::WithParamInterface<pass_case> {};

TEST_P(SmallLowering, PrintsTheLoweredIr) {
  const pass_case &c = GetParam();
  read_main(DECLS, c.before);
  EXPECT_EQ(run(c.pass), c.progress);
  EXPECT_EQ(body(), squeeze(c.after));
}

// With a depth of 0 every if may be flattened, including those at the top level of main.
bool if_to_cond_assign_all(exec_list *ir) { return lower_if_to_cond_assign(ir, 0); }
// With a depth of 1 the outermost ifs stay and only ifs inside them are flattened.
bool if_to_cond_assign_below_1(exec_list *ir) { return lower_if_to_cond_assign(ir, 1); }

// Declares the saved condition and opens its assignment; the row adds the value and the closing
// parenthesis. Saving it first means that both branches test the same value, whatever their
// assignments change.
#define COND "(declare (temporary) bool if_to_cond_assign_condition) " A "(x) (var_ref if_to_cond_assign_condition) "
#define IF_C "(var_ref if_to_cond_assign_condition) "
/* The IR reader gives every assignment the condition true. */
#define TRUE "(constant bool (1))"
// Condition for assignments from the else branch. It is joined by && with the condition the
// assignment already had, which is why TRUE or q follows it in the rows.
#define NOT_C "(expression bool ! (var_ref if_to_cond_assign_condition)) "

// Nested ifs are flattened from the inside: f first gets the inner condition, then the outer one
// around it, and saving q becomes conditional on p as well. A call or a loop cannot become a
// conditional assignment, so the whole if stays, even the plain assignment beside the call. For
// projection, coord = (2, 4, 2) gives projector 0.5 and the coordinate (1, 2, 1), with 1 left as
// the divisor; a shadow lookup scales its comparison value too.
const pass_case small_cases[] = {
    {"if_with_both_branches", if_to_cond_assign_all,
     "(if (var_ref p) (" F_IS(1.0) ") (" F_IS(2.0) "(assign (var_ref q) (x) (var_ref g) (constant "
                                                   "float (3.0)))))",
     COND "(var_ref p)) (assign (expression bool && " IF_C TRUE ") (x) (var_ref f) (constant float "
          "(1.000000))) (assign (expression bool && " NOT_C TRUE ") (x) (var_ref f) (constant float "
          "(2.000000))) (assign (expression bool && " NOT_C "(var_ref q)) (x) (var_ref g) (constant "
          "float (3.000000)))",
     true},
    {"nested_ifs_inside_out", if_to_cond_assign_all, "(if (var_ref p) ((if (var_ref q) (" F_IS(1.0) ") ())) ())",
     COND "(var_ref p)) (declare (temporary) bool if_to_cond_assign_condition) (assign " IF_C
          "(x) (var_ref if_to_cond_assign_condition) (var_ref q)) (assign (expression bool && " IF_C
          "(expression bool && " IF_C TRUE ")) (x) (var_ref f) (constant float (1.000000)))",
     true},
    {"only_below_the_depth", if_to_cond_assign_below_1,
     "(if (var_ref p) ((if (var_ref q) (" F_IS(1.0) ") ())) ()) (if (var_ref q) (" G_IS(2.0) ") ())",
     "(if (var_ref p) (" COND "(var_ref q)) (assign (expression bool && " IF_C TRUE
     ") (x) (var_ref f) (constant float (1.000000)))) ()) (if (var_ref q) (" G_IS(2.000000) ") ())",
     true},
    {"call_keeps_the_if", if_to_cond_assign_all, "(if (var_ref p) (" F_IS(1.0) "(call h ())) ())",
     "(if (var_ref p) (" F_IS(1.000000) "(call h ())) ())", false},
    {"loop_keeps_the_if", if_to_cond_assign_all, "(if (var_ref p) ((loop () () () () (break))) ())",
     "(if (var_ref p) ((loop () () () () (break))) ())", false},
    {"noise_becomes_zero", lower_noise_to_constant,
     A "(x) (var_ref f) (expression float + (var_ref a) (expression float noise (var_ref b))))",
     A "(x) (var_ref f) (expression float + (var_ref a) (constant float (0.000000))))", true},
    {"projective_lookup", lower_texture_projection,
     A "(xyzw) (var_ref v) (tex (var_ref tex) (var_ref coord) (0 0 0) (swiz z (var_ref coord)) ()))",
     "(declare () float projector) " A "(x) (var_ref projector) (expression float rcp (swiz z "
     "(var_ref coord)))) " A "(xyzw) (var_ref v) (tex (var_ref tex) (expression vec3 * (var_ref "
     "coord) (var_ref projector)) (0 0 0) 1 ()))",
     true},
    {"projective_shadow_lookup", lower_texture_projection,
     A "(xyzw) (var_ref v) (tex (var_ref shadow) (swiz xy (var_ref coord4)) (0 0 0) (swiz w "
       "(var_ref coord4)) (swiz z (var_ref coord4))))",
     "(declare () float projector) " A "(x) (var_ref projector) (expression float rcp (swiz w "
     "(var_ref coord4)))) " A "(xyzw) (var_ref v) (tex (var_ref shadow) (expression vec2 * (swiz xy "
     "(var_ref coord4))(var_ref projector)) (0 0 0) 1 (expression float * (swiz z (var_ref "
     "coord4))(var_ref projector))))",
     true},
    {"plain_lookup_stays", lower_texture_projection,
     A "(xyzw) (var_ref v) (tex (var_ref tex) (swiz xy (var_ref coord)) (0 0 0) 1 ()))",
     A "(xyzw) (var_ref v) (tex (var_ref tex) (swiz xy (var_ref coord)) (0 0 0) 1 ()))", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SmallLowering, ::testing::ValuesIn(small_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The inner if is handled first and leaves a conditional discard behind it, which the outer if
// then treats like any other. With p false and q true, the inner flag is set, copied to the outer
// one, and the final discard fires. With p and q both false, the flags keep their initial false
// and nothing is discarded. The two variables print under the same name, so the assignment of
// discard_cond_temp to itself is really the copy from inner to outer.
TEST_F(OptTest, DiscardsInBothBranchesBecomeOneAfterTheIf) {
  compile_valid(
      "#version 120\nuniform bool p; uniform bool q;\n"
      "void main() { if (p) { gl_FragColor = vec4(1.0); discard; } else { if (q) discard; } }\n");
  EXPECT_TRUE(run(lower_discard_in_ifs));
  EXPECT_EQ(body(), squeeze("(declare (temporary) bool discard_cond_temp) " A
                            "(x) (var_ref discard_cond_temp) (constant bool (0))) (if (var_ref p) ("
                            "(declare (temporary) vec4 assignment_tmp) " A "(xyzw) (var_ref "
                            "assignment_tmp) (constant vec4 (1.000000 1.000000 1.000000 1.000000))) " A
                            "(xyzw) (var_ref gl_FragColor) (var_ref assignment_tmp)) " A
                            "(x) (var_ref discard_cond_temp) (constant bool (1)))) ("
                            "(declare (temporary) bool discard_cond_temp) " A
                            "(x) (var_ref discard_cond_temp) (constant bool (0))) (if (var_ref q) (" A
                            "(x) (var_ref discard_cond_temp) (constant bool (1)))) ()) " A
                            "(x) (var_ref discard_cond_temp) (var_ref discard_cond_temp)))) "
                            "(discard (var_ref discard_cond_temp))"))
      << "the inner discard reaches the outer branch first";
  // The one discard left is outside any if, so a second run has nothing to do.
  EXPECT_FALSE(run(lower_discard_in_ifs));
}

/* The IR text has no four-operand expressions: the constructors are built
 * here, as the value assigned to v. */
class VectorConstructors : public OptTest {
 protected:
  // Needs exactly four operands. Each is read as the value of its own assignment to f, then taken
  // out of the tree and put into a single ir_quadop_vector expression.
  void read_constructor(std::initializer_list<const char *> operands) {
    std::string body;
    for (const char *op : operands)
      body += A "(x) (var_ref f) " + std::string(op) + ") ";
    // The closing assignment of v to itself is a placeholder: it already has the right target and
    // mask, and its value is replaced below.
    read_main(DECLS, body + A "(xyzw) (var_ref v) (var_ref v))");
    exec_list &main_body = signature("main")->body;
    ir_rvalue *ops[4];
    unsigned n = 0;
    for (ir_instruction *ir : main_body.items<ir_instruction>()) {
      ir_assignment *a = ir->as_assignment();
      // Four operands have been collected, so this is the fifth assignment, the placeholder.
      if (n == 4) {
        // The expression is allocated in the same ralloc context as the assignment that will hold
        // it, so the two have the same lifetime.
        a->rhs = new (ralloc_parent(a))
            ir_expression(ir_quadop_vector, glsl_type::vec4_type, ops[0], ops[1], ops[2], ops[3]);
        break;
      }
      ops[n++] = a->rhs;
      // Takes the assignment out of the list without freeing it, so the operand saved just before
      // stays valid.
      a->remove();
    }
  }
};

// The constants 0.0 and 1.0 sit in y and z and are written together as one vec2 under the mask yz.
// The other two channels follow with one assignment each, in the order x, w.
TEST_F(VectorConstructors, ConstantChannelsGoInTogether) {
  read_constructor({"(var_ref f)", "(constant float (0.0))", "(constant float (1.0))", "(var_ref g)"});
  EXPECT_TRUE(run([](exec_list *ir) { return lower_vector_constructors(ir, false); }));
  EXPECT_EQ(body(), squeeze("(declare (temporary) vec4 vecop_tmp) " A "(yz) (var_ref vecop_tmp) "
                            "(constant vec2 (0.000000 1.000000))) " A "(x) (var_ref vecop_tmp) "
                            "(var_ref f)) " A "(w) (var_ref vecop_tmp) (var_ref g)) " A
                            "(xyzw) (var_ref v) (var_ref vecop_tmp))"));
}

TEST_F(VectorConstructors, ExtendedSwizzlesStayWhenAsked) {
  // Every channel is 0, -1 or a channel of the same variable v, possibly negated. Such a
  // constructor counts as an extended swizzle and is kept when the second argument of the pass is
  // true.
  const char *const swizzle[] = {"(swiz y (var_ref v))", "(constant float (0.0))",
                                 "(expression float neg (swiz x (var_ref v)))", "(constant float (-1.0))"};
  read_constructor({swizzle[0], swizzle[1], swizzle[2], swizzle[3]});
  const std::string before = body();
  EXPECT_FALSE(run([](exec_list *ir) { return lower_vector_constructors(ir, true); }));
  EXPECT_EQ(body(), before);
  // The run before changed nothing, so the same IR is still there to be lowered once the exception
  // is switched off.
  EXPECT_TRUE(run([](exec_list *ir) { return lower_vector_constructors(ir, false); }));

  read_constructor({"(swiz y (var_ref v))", "(constant float (0.5))", "(var_ref f)", "(var_ref f)"});
  EXPECT_TRUE(run([](exec_list *ir) { return lower_vector_constructors(ir, true); }))
      << "0.5 and two variables are no extended swizzle";
  // A constant is written first even when there is only one: y comes before x, z and w.
  EXPECT_EQ(body(), squeeze("(declare (temporary) vec4 vecop_tmp) " A "(y) (var_ref vecop_tmp) "
                            "(constant float (0.500000))) " A "(x) (var_ref vecop_tmp) (swiz y "
                            "(var_ref v))) " A "(z) (var_ref vecop_tmp) (var_ref f)) " A
                            "(w) (var_ref vecop_tmp) (var_ref f)) " A "(xyzw) (var_ref v) (var_ref vecop_tmp))"));
}

}  // namespace
