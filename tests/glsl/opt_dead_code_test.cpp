// Dead code, basic blocks and the small simplifications on small IR,
// before and after in printed form.
#include "glsl/ir_variable_refcount.h"
#include "opt_fixture.h"

#include <vector>

namespace {

#define T "(assign (constant bool (1)) "
#define DECLS                                                                    \
  "(declare (uniform) float u) (declare (uniform) bool p) (declare () float x) " \
  "(declare () float y) (declare () vec4 v) (declare () vec2 w)"

struct simplify_case {
  const char *name;
  ir_pass pass;
  const char *body;
  const char *after; /* printed body of main */
  bool progress;
};

std::ostream &operator<<(std::ostream &os, const simplify_case &c) { return os << c.name; }

class Simplify : public OptTest, public ::testing::WithParamInterface<simplify_case> {};

TEST_P(Simplify, PrintsSimplifiedIr) {
  const simplify_case &c = GetParam();
  // g exists so that rows can put a call on the right-hand side of an assignment. The four closing
  // parentheses end main's statement list, its signature, the function and the whole list, so a
  // row's own text must be balanced.
  read("(" DECLS
       " (function g (signature float (parameters) ((return (constant float (1))))))"
       " (function main (signature void (parameters) (" +
       std::string(c.body) + "))))");
  EXPECT_EQ(run(c.pass), c.progress);
  EXPECT_EQ(body(), c.after);
}

// In one block, x = 1 followed by x = 2 loses the first store unless x is read between them. x =
// g() makes an earlier store dead but is itself kept when overwritten, because deleting it would
// also delete the call. Writing v.x leaves the earlier store to v.xyzw untouched, as y, z and w
// still come from it. An if, continue or break closes the block, so stores on its two sides are
// not matched.
const simplify_case simplify_cases[] = {
    {"overwritten_in_block", do_dead_code_in_blocks,
     T "(x) (var_ref x) (constant float (1))) " T "(x) (var_ref x) (constant float (2)))",
     T "(x) (var_ref x) (constant float (2.000000)))", true},
    {"read_between_keeps_it", do_dead_code_in_blocks,
     T "(x) (var_ref x) (constant float (1))) " T "(x) (var_ref y) (var_ref x)) " T
       "(x) (var_ref x) (constant float (2)))",
     T "(x) (var_ref x) (constant float (1.000000))) " T "(x) (var_ref y) (var_ref x)) " T
       "(x) (var_ref x) (constant float (2.000000)))",
     false},
    {"call_in_rhs_still_kills_earlier", do_dead_code_in_blocks,
     T "(x) (var_ref x) (constant float (1))) " T "(x) (var_ref x) (call g ())) " T
       "(x) (var_ref x) (constant float (2)))",
     T "(x) (var_ref x) (call g ())) " T "(x) (var_ref x) (constant float (2.000000)))", true},
    {"partial_write_does_not_kill", do_dead_code_in_blocks,
     T "(xyzw) (var_ref v) (constant vec4 (1 2 3 4))) " T "(x) (var_ref v) (var_ref u))",
     T "(xyzw) (var_ref v) (constant vec4 (1.000000 2.000000 3.000000 4.000000))) " T "(x) (var_ref v) (var_ref u))",
     false},
    {"blocks_end_at_an_if", do_dead_code_in_blocks,
     T "(x) (var_ref x) (constant float (1))) (if (var_ref p) () ()) " T "(x) (var_ref x) (constant float (2)))",
     T "(x) (var_ref x) (constant float (1.000000))) (if (var_ref p) () ()) " T
       "(x) (var_ref x) (constant float (2.000000)))",
     false},
    /* What follows a jump in its list never runs after the store. */
    {"blocks_end_at_a_continue", do_dead_code_in_blocks,
     "(loop () () () () (" T "(x) (var_ref x) (constant float (1))) continue " T
     "(x) (var_ref x) (constant float (2)))))",
     "(loop () () () () (" T "(x) (var_ref x) (constant float (1.000000))) continue " T
     "(x) (var_ref x) (constant float (2.000000)))))",
     false},
    {"blocks_end_at_a_break", do_dead_code_in_blocks,
     "(loop () () () () (" T "(x) (var_ref x) (constant float (1))) break " T "(x) (var_ref x) (constant float (2)))))",
     "(loop () () () () (" T "(x) (var_ref x) (constant float (1.000000))) break " T
     "(x) (var_ref x) (constant float (2.000000)))))",
     false},
    {"true_if_becomes_then_branch", do_if_simplify,
     T "(x) (var_ref y) (var_ref u)) (if (constant bool (1)) (" T "(x) (var_ref x) (var_ref u)) " T
       "(x) (var_ref y) (var_ref x))) (" T "(x) (var_ref y) (constant float (0)))))",
     T "(x) (var_ref y) (var_ref u)) " T "(x) (var_ref x) (var_ref u)) " T "(x) (var_ref y) (var_ref x))", true},
    {"false_if_becomes_else_branch", do_if_simplify,
     "(if (expression bool ! (constant bool (1))) (" T "(x) (var_ref x) (var_ref u))) "
     "(" T "(x) (var_ref y) (constant float (0)))))",
     T "(x) (var_ref y) (constant float (0.000000)))", true},
    {"variable_condition_stays", do_if_simplify, "(if (var_ref p) (" T "(x) (var_ref x) (var_ref u))) ())",
     "(if (var_ref p) (" T "(x) (var_ref x) (var_ref u))) ())", false},
    {"same_jump_in_both_branches", do_redundant_jump_removal, "(loop () () () () ((if (var_ref p) (break) (break))))",
     "(loop () () () () (break))", true},
    {"different_jumps_stay", do_redundant_jump_removal,
     "(loop () () () () ((if (var_ref p) (break) (" T "(x) (var_ref x) (var_ref u)) continue)) "
     "break))",
     "(loop () () () () ((if (var_ref p) (break) (" T "(x) (var_ref x) (var_ref u)) continue)) "
     "break))",
     false},
    {"continue_ending_loop", do_redundant_jump_removal,
     "(loop () () () () (" T "(x) (var_ref x) (var_ref u)) continue))",
     "(loop () () () () (" T "(x) (var_ref x) (var_ref u))))", true},
    {"noop_swizzle", do_noop_swizzle_removal, T "(xyzw) (var_ref v) (swiz xyzw (var_ref v)))",
     T "(xyzw) (var_ref v) (var_ref v))", true},
    {"partial_swizzle_stays", do_noop_swizzle_removal, T "(xy) (var_ref w) (swiz xy (var_ref v)))",
     T "(xy) (var_ref w) (swiz xy (var_ref v)))", false},
    {"swizzle_of_swizzle", do_swizzle_swizzle_merge, T "(xy) (var_ref w) (swiz yx (swiz zyx (var_ref v))))",
     T "(xy) (var_ref w) (swiz yz (var_ref v)))", true},
};

// The table's later rows rewrite code instead of dropping stores. In the nested swizzle, zyx of v
// is taken first; the y of that is v.y and the x is v.z, so the pair merges to yz of v. A full
// xyzw of a vec4 changes nothing and goes, while xy of a vec4 narrows it and has to stay. !true
// puts the else branch in place of the if. Two breaks merge into one, but a break and a continue
// cannot.
INSTANTIATE_TEST_SUITE_P(Cases, Simplify, ::testing::ValuesIn(simplify_cases),
                         [](const auto &info) { return std::string(info.param.name); });

/* All of a dead variable's assignments and its declaration go in one run:
 * one per run made an unrolled loop's counter cost a sweep of every pass
 * per copy, and a sweep of its own for the declaration. */
TEST_F(OptTest, DeadVariableLosesEveryAssignmentAndItsDeclaration) {
  // d is written twice and read nowhere; o is not read here either. The difference is that o is an
  // output declared outside main, so its value may leave the shader.
  read_main("(declare (uniform) float u) (declare (out) float o)",
            "(declare () float d) " T "(x) (var_ref d) (var_ref u)) " T "(x) (var_ref d) (var_ref u)) " T
            "(x) (var_ref o) (var_ref u))");
  EXPECT_TRUE(run(do_dead_code_per_function));
  EXPECT_EQ(body(), T "(x) (var_ref o) (var_ref u))") << "the output keeps its assignment";
  EXPECT_FALSE(run(do_dead_code_per_function));
}

TEST_F(OptTest, DeadCodeKeepsReadVariablesAndCalls) {
  // a is unread, but its value comes from a call that has to stay; b is read by the store to k; k
  // is unread but declared outside main. Once the whole list is walked, k goes together with its
  // store. b = u remains in the expected text although its last reader has just gone: it is left
  // for a later run.
  read(
      "((declare (uniform) float u) (declare () float k)"
      " (function g (signature float (parameters) ((return (constant float (1))))))"
      " (function main (signature void (parameters) ((declare () float a) (declare () float b)" T
      "(x) (var_ref a) (call g ())) " T "(x) (var_ref b) (var_ref u)) " T "(x) (var_ref k) (var_ref b))))))");
  EXPECT_FALSE(run(do_dead_code_per_function)) << "k is declared outside the walked body";
  EXPECT_TRUE(run(do_dead_code)) << "the whole list sees k's declaration";
  EXPECT_EQ(body(), "(declare () float a) (declare () float b) " T "(x) (var_ref a) (call g ())) " T
                    "(x) (var_ref b) (var_ref u))");
}

TEST_F(OptTest, DeadFunctionsGoMainStays) {
  // main calls h and nothing calls f, so f alone goes. main has no caller either and stays because
  // it is the entry point.
  read(
      "((function f (signature void (parameters) ()))"
      " (function h (signature void (parameters) ()))"
      " (function main (signature void (parameters) ((call h ())))))");
  EXPECT_TRUE(run(do_dead_function_removal));
  std::string names;
  for (ir_instruction *ir : instructions.items<ir_instruction>()) {
    if (ir->as_function() != nullptr)
      names += std::string(ir->as_function()->name) + " ";
  }
  EXPECT_EQ(names, "h main ");
  EXPECT_FALSE(run(do_dead_function_removal));
}

// The input here is GLSL source while the expected text is IR, so after also holds what the
// compiler makes of the source: the while becomes a loop that starts with a break on !p, and the
// store to gl_FragDepth goes through assignment_tmp.
struct discard_case {
  const char *name;
  const char *main_body; /* GLSL */
  const char *after;     /* printed IR body of main */
  bool progress;
};

std::ostream &operator<<(std::ostream &os, const discard_case &c) { return os << c.name; }

class DiscardSimplify : public OptTest, public ::testing::WithParamInterface<discard_case> {};

TEST_P(DiscardSimplify, PrintsSimplifiedIr) {
  const discard_case &c = GetParam();
  compile_valid(std::string("#version 110\nuniform bool p; uniform float u;\nvoid main() {") + c.main_body + "}\n");
  EXPECT_EQ(run(do_discard_simplify), c.progress);
  EXPECT_EQ(body(), c.after);
}

// A discarded fragment writes no outputs, so stores in the same list go, whether they stand before
// or after the discard. When both branches discard, the whole if shrinks to one discard. A do loop
// runs its body at least once and so reaches its discard, even though p is unknown. A while may
// break first, and an early return may skip the discard, so those bodies have to stay as they are.
const discard_case discard_cases[] = {
    {"discard_clears_its_branch", "if (p) { gl_FragColor = vec4(u); discard; gl_FragDepth = u; }",
     "(if (var_ref p) ((discard)) ())", true},
    {"discard_in_both_branches_replaces_if", "if (p) { discard; } else { gl_FragDepth = u; discard; }", "(discard)",
     true},
    {"do_loop_with_discard_becomes_discard", "do { gl_FragDepth = u; discard; } while (p);", "(discard)", true},
    {"discard_after_possible_break_stays", "while (p) { discard; }",
     "(loop () () () () ((if (expression bool ! (var_ref p)) (break) ()) (discard)))", false},
    {"discard_after_possible_return_stays", "if (p) return; gl_FragDepth = u; discard;",
     "(if (var_ref p) ((return)) ()) (declare (temporary) float assignment_tmp) (assign "
     "(constant bool (1)) (x) (var_ref assignment_tmp) (var_ref u)) (assign (constant bool (1)) "
     "(x) (var_ref gl_FragDepth) (var_ref assignment_tmp)) (discard)",
     false},
};

TEST_F(OptTest, DiscardInTheWalkedListIsAllThatRemains) {
  read("((declare () float a) (declare () float b))");
  // The new discard sits between a and b, so the run has to remove something on both sides of it.
  instructions.get_head()->insert_after(new (mem_ctx) ir_discard);
  EXPECT_TRUE(run(do_discard_simplify));
  EXPECT_EQ(print_list(&instructions), "(discard)");
  // A lone discard must not count as progress, or a caller that repeats the pass until nothing
  // changes would not end.
  EXPECT_FALSE(run(do_discard_simplify));
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscardSimplify, ::testing::ValuesIn(discard_cases),
                         [](const auto &info) { return std::string(info.param.name); });

/* (first, last) of each block, printed as the index in a flat numbering. */
void record_block(ir_instruction *first, ir_instruction *last, void *data) {
  // data is the vector given to visit_basic_blocks as its last argument, so the type in this cast
  // must match that vector's type exactly. Blocks are kept in the order they are visited, which
  // the indexed checks in the test depend on.
  static_cast<std::vector<std::pair<ir_instruction *, ir_instruction *>> *>(data)->push_back({first, last});
}

TEST_F(OptTest, BasicBlocksEndAtCallsBranchesAndLoops) {
  // main's five statements are x = u, x = g(), x = -u, the if and x = u. A block includes the
  // statement that ends it, so the expected pairs are (0, 1), (2, 3), the single store in the then
  // branch, and (4, 4).
  read(
      "((declare (uniform) float u) (declare () float x) (declare (uniform) bool p)"
      " (function g (signature float (parameters) ((return (constant float (1))))))"
      " (function main (signature void (parameters) (" T "(x) (var_ref x) (var_ref u)) " T
      "(x) (var_ref x) (call g ())) " T
      "(x) (var_ref x) (expression float neg (var_ref u))) "
      "(if (var_ref p) (" T "(x) (var_ref x) (var_ref u))) ()) " T "(x) (var_ref x) (var_ref u))))))");
  ir_function_signature *main_sig = signature("main");
  ASSERT_NE(main_sig, nullptr);
  std::vector<ir_instruction *> stmts;
  for (ir_instruction *ir : main_sig->body.items<ir_instruction>())
    stmts.push_back(ir);
  // The code below indexes stmts up to 4, so the test must stop here if there are fewer
  // statements.
  ASSERT_EQ(stmts.size(), 5u);

  std::vector<std::pair<ir_instruction *, ir_instruction *>> blocks;
  visit_basic_blocks(&main_sig->body, record_block, &blocks);
  /* The top-level block (the declarations and both functions) comes first;
    * g's body, then main's. */
  std::vector<std::pair<ir_instruction *, ir_instruction *>> in_main;
  for (const auto &b : blocks) {
    // The store inside the if is not in stmts, so it is picked up by being an assignment. The same
    // condition leaves out the top-level block, which starts with a declaration, and g's body,
    // which starts with a return.
    if (b.first == stmts[0] || b.first == stmts[2] || b.first == stmts[4] || b.first->as_assignment() != nullptr)
      in_main.push_back(b);
  }
  ASSERT_EQ(in_main.size(), 4u);
  EXPECT_EQ(in_main[0], std::make_pair(stmts[0], stmts[1])) << "ends at the call";
  EXPECT_EQ(in_main[1], std::make_pair(stmts[2], stmts[3])) << "ends at the if";
  EXPECT_EQ(in_main[2].first->as_assignment()->rhs->as_dereference_variable() != nullptr, true)
      << "the then-branch is a block of its own";
  EXPECT_EQ(in_main[3], std::make_pair(stmts[4], stmts[4]));
  // The call is nested in the right-hand side of the assignment, so the whole tree has to be
  // searched, not just the statement itself.
  EXPECT_TRUE(tree_has_call(stmts[1]));
  EXPECT_FALSE(tree_has_call(stmts[2]));
}

}  // namespace

namespace {

struct graft_case {
  const char *name;
  const char *body;
  const char *after;
  bool progress;
};

std::ostream &operator<<(std::ostream &os, const graft_case &c) { return os << c.name; }

class TreeGraft : public OptTest, public ::testing::WithParamInterface<graft_case> {};

TEST_P(TreeGraft, PrintsGraftedIr) {
  const graft_case &c = GetParam();
  // a, b and c are uniforms, so the operands of a grafted value can change just where a row stores
  // into m. f has one in and one inout parameter, to compare how the two kinds of argument are
  // treated.
  read(
      "((declare (uniform) float a) (declare (uniform) float b) (declare (uniform) float c)"
      " (declare (uniform) bool p) (declare (out) float o)"
      " (function f (signature void (parameters (declare (in) float i) (declare (inout) float j)) ()))"
      " (function main (signature void (parameters) ((declare () float x) (declare () float m) " +
      std::string(c.body) + ")))))");
  EXPECT_EQ(run(do_tree_graft), c.progress);
  // x and m stay declared in every result, so their declarations are added here and the rows leave
  // them out.
  EXPECT_EQ(body(), std::string("(declare () float x) (declare () float m) ") + c.after);
}

/* A grafted variable's declaration goes with it (t's below). */
#define TAB \
  "(declare () float t) (assign (constant bool (1)) (x) (var_ref t) (expression float * (var_ref a) (var_ref b))) "

// t = a * b moves into its single read, so x = t + c becomes x = (a * b) + c. A move must not
// cross a write to an operand: with m = 2, b = 3 and c = 5, t is 6 and x is 11, but after m = c
// the moved product would be 15 and x 20. An if condition can take the value, a statement in its
// branch cannot. With two reads the product would be computed twice. An inout argument needs a
// variable that the function can write back to.
const graft_case graft_cases[] = {
    {"into_the_one_read",
     TAB "(assign (constant bool (1)) (x) (var_ref x) (expression float + (var_ref t) (var_ref c)))",
     "(assign (constant bool (1)) (x) (var_ref x) (expression float + (expression float * (var_ref a) (var_ref b)) "
     "(var_ref c)))",
     true},
    {"not_past_a_write_of_an_operand",
     "(declare () float t) (assign (constant bool (1)) (x) (var_ref t) (expression float * (var_ref m) (var_ref b))) "
     "(assign (constant bool (1)) (x) (var_ref m) (var_ref c)) "
     "(assign (constant bool (1)) (x) (var_ref x) (expression float + (var_ref t) (var_ref c)))",
     "(declare () float t) (assign (constant bool (1)) (x) (var_ref t) (expression float * (var_ref m) (var_ref b))) "
     "(assign (constant bool (1)) (x) (var_ref m) (var_ref c)) "
     "(assign (constant bool (1)) (x) (var_ref x) (expression float + (var_ref t) (var_ref c)))",
     false},
    {"into_if_condition",
     "(declare () bool q) (assign (constant bool (1)) (x) (var_ref q) (expression bool < (var_ref a) (var_ref b))) "
     "(if (var_ref q) () ())",
     "(if (expression bool < (var_ref a) (var_ref b)) () ())", true},
    {"not_into_a_branch",
     TAB "(if (var_ref p) ((assign (constant bool (1)) (x) (var_ref x) (expression float neg (var_ref t)))) ())",
     TAB "(if (var_ref p) ((assign (constant bool (1)) (x) (var_ref x) (expression float neg (var_ref t)))) ())",
     false},
    {"read_twice_stays",
     TAB "(assign (constant bool (1)) (x) (var_ref x) (expression float + (var_ref t) (var_ref t)))",
     TAB "(assign (constant bool (1)) (x) (var_ref x) (expression float + (var_ref t) (var_ref t)))", false},
    {"output_stays",
     "(assign (constant bool (1)) (x) (var_ref o) (var_ref a)) "
     "(assign (constant bool (1)) (x) (var_ref x) (expression float neg (var_ref o)))",
     "(assign (constant bool (1)) (x) (var_ref o) (var_ref a)) "
     "(assign (constant bool (1)) (x) (var_ref x) (expression float neg (var_ref o)))",
     false},
    {"into_in_argument", TAB "(call f ((var_ref t) (var_ref x)))",
     "(call f ((expression float * (var_ref a) (var_ref b)) (var_ref x)))", true},
    {"not_into_inout_argument", TAB "(call f ((var_ref c) (var_ref t)))", TAB "(call f ((var_ref c) (var_ref t)))",
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, TreeGraft, ::testing::ValuesIn(graft_cases),
                         [](const auto &info) { return std::string(info.param.name); });

/* Outside a function body a variable may be read by another shader of the
 * program: grafting moves its one assignment but keeps the declaration. */
TEST_F(OptTest, TreeGraftKeepsDeclarationsOutsideFunctionBodies) {
  read_main("(declare (uniform) float a) (declare () float g) (declare () float x)",
            T "(x) (var_ref g) (var_ref a)) " T "(x) (var_ref x) (expression float neg (var_ref g)))");
  EXPECT_TRUE(run(do_tree_graft));
  EXPECT_EQ(body(), T "(x) (var_ref x) (expression float neg (var_ref a)))");
  // The body text covers main alone, so the kept declaration is looked for in the print of the
  // whole list.
  EXPECT_NE(print_list(&instructions).find("(declare () float g)"), std::string::npos);
}

}  // namespace
