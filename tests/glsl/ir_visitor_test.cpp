/*
 * Checks the order in which the IR visitors walk a tree, how a walk reacts to the status a
 * callback returns, and how nodes can be swapped while it runs. LogVisitor turns each callback
 * into a token, appends it to a log and returns the status stored for that token, so a test steers
 * a walk by token and compares the whole log with an expected string. WalkTest builds one small
 * function that several tests share. OfferLog and Rewriter work on ir_rvalue_visitor, whose
 * handle_rvalue gets the address of an operand: the first records it, the second writes a new node
 * through it. Answers must be set before the walk starts; logs and state maps are read after it.
 */
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_rvalue_visitor.h"

#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "ir_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

/* A short label per node: variables and their dereferences by name,
 * constants by value, everything else by its class. */
std::string label(ir_instruction *ir) {
  // Null is a valid input: OfferLog passes on whatever operand it is offered, and an unset one
  // must show up in the log.
  if (ir == nullptr)
    return "null";
  // The prefix keeps a declaration apart from a read of the same variable: parameter p logs as
  // "var:p", a dereference of it would log as "p".
  if (ir_variable *v = ir->as_variable())
    return std::string("var:") + v->name;
  if (ir_dereference_variable *d = ir->as_dereference_variable())
    return d->variable->name;
  if (ir_constant *c = ir->as_constant()) {
    char buf[32];
    // Only the first component is printed, and %g drops trailing zeros, so the float 2.0 gives "2"
    // and the int 0 gives "0".
    snprintf(buf, sizeof(buf), "%g", c->component_as_float(0));
    return buf;
  }
  switch (ir->class_tag) {
  case ir_type_assignment: return "assign";
  case ir_type_call: return "call";
  case ir_type_dereference_array: return "arr";
  case ir_type_dereference_record: return "rec";
  case ir_type_discard: return "discard";
  case ir_type_expression: return ir->as_expression()->operation == ir_binop_add ? "add" : "expr";
  case ir_type_function: return static_cast<ir_function *>(ir)->name;
  case ir_type_function_signature: return "sig";
  case ir_type_if: return "if";
  case ir_type_loop: return "loop";
  // The label does not depend on the jump's mode; the loop jumps built in these tests are all
  // breaks.
  case ir_type_loop_jump: return "break";
  case ir_type_return: return "return";
  case ir_type_swizzle: return "swizzle";
  case ir_type_texture: return "tex";
  default: return "?";
  }
}

/* Logs every visit ("x"), enter ("+x") and leave ("-x") and answers with
 * the status chosen for that token (continue by default). */
class LogVisitor : public ir_hierarchical_visitor {
 public:
#define LOG_LEAF(name) \
  ir_visitor_status visit(name *ir) override { return note("", ir); }
  // The list macro expands LOG_LEAF once per leaf class, so each gets an override that logs the
  // bare label. Classes with children go through the second macro and get a "+" and a "-" token.
  IR_LEAF_CLASSES(LOG_LEAF)
#undef LOG_LEAF
#define LOG_ENTER_LEAVE(name)                                                \
  ir_visitor_status visit_enter(name *ir) override { return note("+", ir); } \
  ir_visitor_status visit_leave(name *ir) override { return note("-", ir); }
  IR_ENTER_LEAVE_CLASSES(LOG_ENTER_LEAVE)
#undef LOG_ENTER_LEAVE

  std::string log;
  // Keyed by token, not by node: an answer applies at every place where the token occurs. In the
  // WalkTest tree "x" is both the assignment's right side and an operand of the add, so one answer
  // acts on both.
  std::map<std::string, ir_visitor_status> answers;
  /* State seen at each token. */
  std::map<std::string, ir_instruction *> base_ir_at;
  // A token met twice keeps the state of its last visit, because note() overwrites the entry.
  std::map<std::string, bool> walking_lhs_at;

 private:
  // Copies base_ir and walking_lhs at the moment of the callback, since the walk changes both as
  // it moves on. The answer is looked up last, so a node that stops or cuts the walk is still
  // logged.
  ir_visitor_status note(const char *what, ir_instruction *ir) {
    const std::string token = what + label(ir);
    log += log.empty() ? token : " " + token;
    base_ir_at[token] = base_ir;
    walking_lhs_at[token] = walking_lhs;
    auto it = answers.find(token);
    return it == answers.end() ? visit_continue : it->second;
  }
};

/* function f(p) {
 *    a[i] = x (if k);
 *    if (c) { return x + 2.0; } else { discard (d); }
 *    loop (from 0, to n, increment 1) { break; }
 * } */
class WalkTest : public IrTest {
 protected:
  void SetUp() override {
    IrTest::SetUp();
    // The variables go into no instruction list, apart from p among the parameters. That is why
    // "var:p" is the only declaration in the logs, while a, x, i and the rest appear as
    // dereferences.
    ir_variable *a = var(glsl_type::array_of(glsl_type::float_type, 2), "a");
    ir_variable *x = var(glsl_type::float_type, "x");
    f = new (ctx) ir_function("f");
    sig = new (ctx) ir_function_signature(glsl_type::float_type);
    // The link is made in both directions: the signature names its function, and the function's
    // list holds the signature.
    sig->function = f;
    f->signatures.push_tail(sig);
    sig->parameters.push_tail(var(glsl_type::float_type, "p", ir_var_in));

    assign = new (ctx) ir_assignment(new (ctx) ir_dereference_array(deref(a), deref(var(glsl_type::int_type, "i"))),
                                     deref(x), deref(var(glsl_type::bool_type, "k")));
    sig->body.push_tail(assign);

    branch = new (ctx) ir_if(deref(var(glsl_type::bool_type, "c")));
    ret = new (ctx) ir_return(new (ctx) ir_expression(ir_binop_add, deref(x), constant(2.0f)));
    branch->then_list.push_tail(ret);
    branch->else_list.push_tail(new (ctx) ir_discard(deref(var(glsl_type::bool_type, "d"))));
    sig->body.push_tail(branch);

    loop = new (ctx) ir_loop();
    // The counter is set so that the tests can show it is not walked: no expected log contains
    // "var:counter".
    loop->counter = var(glsl_type::int_type, "counter");
    loop->from = constant(0);
    loop->to = deref(var(glsl_type::int_type, "n"));
    loop->increment = constant(1);
    loop->comparitor = ir_binop_less;
    loop->body.push_tail(new (ctx) ir_loop_jump(ir_loop_jump_break));
    sig->body.push_tail(loop);

    program.push_tail(f);
  }

  exec_list program;
  // Kept so that tests can compare node identity, for example base_ir against the exact statement,
  // where a label would not be enough.
  ir_function *f = nullptr;
  ir_function_signature *sig = nullptr;
  ir_assignment *assign = nullptr;
  ir_if *branch = nullptr;
  ir_return *ret = nullptr;
  ir_loop *loop = nullptr;
};

// The order that the other rows cut pieces from. An array's index comes before the array, an
// assignment goes left side, right side, condition, and a loop walks its body before from, to and
// increment.
const char *const full_walk =
    "+f +sig var:p +assign +arr i a -arr x k -assign +if c +return +add x 2 -add -return "
    "+discard d -discard -if +loop break 0 n 1 -loop -sig -f";

// One walk: the token to answer specially, the status to give there, and the log and final result
// expected. An empty token means that nothing is answered specially. The name becomes part of the
// test name, so it must be unique and made of letters, digits and underscores.
struct StatusRow {
  const char *name;
  const char *token;
  ir_visitor_status status;
  const char *log;
  ir_visitor_status result;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of the row type;
// without it a failure would print the raw bytes of the row.
void PrintTo(const StatusRow &r, std::ostream *os) { *os << r.name; }

class WalkStatus : public WalkTest, public ::testing::WithParamInterface<StatusRow> {};

TEST_P(WalkStatus, ChildrenOrderAndStatusHandling) {
  const StatusRow &r = GetParam();
  LogVisitor v;
  if (r.token[0] != '\0')
    v.answers[r.token] = r.status;
  EXPECT_EQ(v.run(&program), r.result);
  EXPECT_EQ(v.log, r.log);
}

// What a skip cuts depends on who answers it. From an enter callback it drops the node's children
// and its leave: with "+if" the log goes straight from "+if" to "+loop". From a child it can end
// the parent, or have no effect at all.
constexpr ir_visitor_status skip = visit_continue_with_parent;
constexpr ir_visitor_status stop = visit_stop;

// Similar nodes differ in whether the parent's leave still runs. A skip at "break" drops the loop
// controls but still logs "-loop"; one at "n" drops the increment and "-loop" too. A skip at "i"
// drops both a and "-arr", while one at "a" changes nothing. At "x" the assignment loses k and
// "-assign", yet the add only loses its second operand and still leaves. A skip never shows in the
// result of run, which stays visit_continue; a stop is returned, even from the very last leave.
INSTANTIATE_TEST_SUITE_P(
    IrHierarchicalVisitor, WalkStatus,
    ::testing::Values(StatusRow{"full_walk", "", visit_continue, full_walk, visit_continue},
                      StatusRow{"enter_skip_suppresses_children_and_leave", "+if", skip,
                                "+f +sig var:p +assign +arr i a -arr x k -assign +if +loop break 0 n 1 -loop -sig -f",
                                visit_continue},
                      StatusRow{"array_enter_skip_goes_on_with_the_rhs", "+arr", skip,
                                "+f +sig var:p +assign +arr x k -assign +if c +return +add x 2 -add -return "
                                "+discard d -discard -if +loop break 0 n 1 -loop -sig -f",
                                visit_continue},
                      StatusRow{"index_skip_ends_the_array", "i", skip,
                                "+f +sig var:p +assign +arr i x k -assign +if c +return +add x 2 -add -return "
                                "+discard d -discard -if +loop break 0 n 1 -loop -sig -f",
                                visit_continue},
                      StatusRow{"array_operand_skip_still_leaves", "a", skip, full_walk, visit_continue},
                      StatusRow{"condition_skip_is_ignored", "k", skip, full_walk, visit_continue},
                      StatusRow{"rhs_skip_ends_assignment_operand_skip_ends_expression", "x", skip,
                                "+f +sig var:p +assign +arr i a -arr x +if c +return +add x -add -return "
                                "+discard d -discard -if +loop break 0 n 1 -loop -sig -f",
                                visit_continue},
                      StatusRow{"parameter_skip_still_walks_the_body", "var:p", skip, full_walk, visit_continue},
                      StatusRow{"leave_skip_ends_the_enclosing_list", "-assign", skip,
                                "+f +sig var:p +assign +arr i a -arr x k -assign -sig -f", visit_continue},
                      StatusRow{"return_enter_skip", "+return", skip,
                                "+f +sig var:p +assign +arr i a -arr x k -assign +if c +return "
                                "+discard d -discard -if +loop break 0 n 1 -loop -sig -f",
                                visit_continue},
                      StatusRow{"then_list_skip_skips_the_else_list", "-return", skip,
                                "+f +sig var:p +assign +arr i a -arr x k -assign +if c +return +add x 2 -add "
                                "-return -if +loop break 0 n 1 -loop -sig -f",
                                visit_continue},
                      StatusRow{"if_condition_skip", "c", skip,
                                "+f +sig var:p +assign +arr i a -arr x k -assign +if c "
                                "+loop break 0 n 1 -loop -sig -f",
                                visit_continue},
                      StatusRow{"loop_body_skip_goes_to_leave", "break", skip,
                                "+f +sig var:p +assign +arr i a -arr x k -assign +if c +return +add x 2 -add "
                                "-return +discard d -discard -if +loop break -loop -sig -f",
                                visit_continue},
                      StatusRow{"loop_control_skip_ends_the_loop", "n", skip,
                                "+f +sig var:p +assign +arr i a -arr x k -assign +if c +return +add x 2 -add "
                                "-return +discard d -discard -if +loop break 0 n -sig -f",
                                visit_continue},
                      StatusRow{"stop_in_an_operand", "2", stop,
                                "+f +sig var:p +assign +arr i a -arr x k -assign +if c +return +add x 2", stop},
                      StatusRow{"stop_in_a_discard_condition", "d", stop,
                                "+f +sig var:p +assign +arr i a -arr x k -assign +if c +return +add x 2 -add "
                                "-return +discard d",
                                stop},
                      StatusRow{"stop_on_enter", "+sig", stop, "+f +sig", stop},
                      StatusRow{"stop_on_the_last_leave", "-f", stop, full_walk, stop}),
    [](const ::testing::TestParamInfo<StatusRow> &info) { return info.param.name; });

TEST_F(WalkTest, BaseIrIsTheStatementOfTheInnermostList) {
  LogVisitor v;
  EXPECT_EQ(v.run(&program), visit_continue);
  EXPECT_EQ(v.base_ir_at["+f"], f);
  EXPECT_EQ(v.base_ir_at["+sig"], sig);
  EXPECT_EQ(v.base_ir_at["i"], assign);
  EXPECT_EQ(v.base_ir_at["c"], branch);
  // The constant sits two levels down, inside the add inside the return, yet the statement
  // recorded is the return, since expressions do not change base_ir.
  EXPECT_EQ(v.base_ir_at["2"], ret);
  // The then and else lists have set base_ir to their own statements by now, so this shows that it
  // is put back before the if is left.
  EXPECT_EQ(v.base_ir_at["-if"], branch);
  EXPECT_EQ(v.base_ir_at["n"], loop);
  EXPECT_EQ(v.base_ir_at["-sig"], sig);
  EXPECT_EQ(v.base_ir, nullptr); /* restored after the walk */

  /* A stop leaves it on the statement where the walk ended. */
  LogVisitor stopped;
  // The constant 2 is an operand within the return, so the walk ends with base_ir still on that
  // statement.
  stopped.answers["2"] = visit_stop;
  EXPECT_EQ(stopped.run(&program), visit_stop);
  EXPECT_EQ(stopped.base_ir, ret);
}

TEST_F(WalkTest, OnlyTheAssignedArrayIsWalkedAsLhs) {
  LogVisitor v;
  v.walking_lhs = true; /* not restored: the assignment clears it */
  v.run(&program);
  EXPECT_TRUE(v.walking_lhs_at["+arr"]);
  EXPECT_TRUE(v.walking_lhs_at["a"]);
  // An index is read even when the element is written, so the flag is off for i. It is on again
  // for a and "-arr", which come later in the walk.
  EXPECT_FALSE(v.walking_lhs_at["i"]);
  EXPECT_TRUE(v.walking_lhs_at["-arr"]);
  EXPECT_FALSE(v.walking_lhs_at["x"]);
  EXPECT_FALSE(v.walking_lhs_at["k"]);
  EXPECT_FALSE(v.walking_lhs_at["-assign"]);
  EXPECT_FALSE(v.walking_lhs);
}

/* Removes every assignment from its list while the list is walked, and
 * replaces every discard. */
class Remover : public LogVisitor {
 public:
  using LogVisitor::visit_enter;
  // These two overrides bypass note(), so neither node is logged. Skipping keeps the walk out of
  // the children of a node that has just left its list, and also suppresses its leave callback.
  ir_visitor_status visit_enter(ir_assignment *ir) override {
    ir->remove();
    return visit_continue_with_parent;
  }
  ir_visitor_status visit_enter(ir_discard *ir) override {
    // The new node is allocated under the same ralloc parent as the old one, so it lives as long.
    // It is not walked in this pass: the expected log has no "break" between "-return" and "-if".
    ir->replace_with(new (ralloc_parent(ir)) ir_loop_jump(ir_loop_jump_break));
    return visit_continue_with_parent;
  }
};

TEST_F(WalkTest, RemovingTheCurrentNodeKeepsTheWalkGoing) {
  // Placed right after the first assignment, so two neighbours are removed in a row and the walk
  // has to find its next node after each removal.
  auto *second = new (ctx) ir_assignment(deref(var(glsl_type::float_type, "y")), constant(3.0f), nullptr);
  assign->insert_after(second);
  Remover v;
  EXPECT_EQ(v.run(&program), visit_continue);
  EXPECT_EQ(v.log,
            "+f +sig var:p +if c +return +add x 2 -add -return -if "
            "+loop break 0 n 1 -loop -sig -f");
  // Four statements went in; the if and the loop remain.
  EXPECT_EQ(sig->body.length(), 2u);
  EXPECT_EQ(sig->body.get_head(), branch);
  ASSERT_EQ(branch->else_list.length(), 1u);
  EXPECT_EQ(static_cast<ir_instruction *>(branch->else_list.get_head())->class_tag, ir_type_loop_jump);
}

// The callback gets its state through an untyped pointer, so data must be the address of a vector
// of strings, as the test below passes.
void count_node(ir_instruction *ir, void *data) { static_cast<std::vector<std::string> *>(data)->push_back(label(ir)); }

TEST_F(WalkTest, VisitWithCallbackReachesEveryNodeOnceParentsFirst) {
  std::vector<std::string> seen;
  // x shows up twice in the result because the tree has two separate dereferences of it, not
  // because a node is visited twice.
  visit_with_callback(f, count_node, &seen);
  std::string joined;
  for (const std::string &s : seen)
    joined += joined.empty() ? s : " " + s;
  /* No leaves; neither the loop counter nor a callee is reached. */
  EXPECT_EQ(joined,
            "f sig var:p assign arr i a x k if c return add x 2 discard d "
            "loop break 0 n 1");
}

TEST_F(IrTest, CallsSwizzlesRecordsAndTexturesWalkTheirOperands) {
  const glsl_record_field fields[] = {{glsl_type::vec4_type, "v"}};
  const glsl_type *record = glsl_type::record_of(fields, 1, "holder_t");
  auto *callee = new (ctx) ir_function_signature(glsl_type::float_type);
  // The callee gets a body so that the log can prove it is not entered: a 9 would appear if the
  // walk followed the call.
  callee->body.push_tail(new (ctx) ir_return(constant(9.0f)));
  exec_list args;
  // Selects components 0 and 1 of the record's vec4 field; the last argument is the count, so the
  // two zeros before it are unused.
  args.push_tail(new (ctx) ir_swizzle(new (ctx) ir_dereference_record(var(record, "r"), "v"), 0, 1, 0, 0, 2));
  args.push_tail(deref(var(glsl_type::float_type, "y")));
  exec_list list;
  list.push_tail(new (ctx) ir_call(callee, &args));

  LogVisitor v;
  v.run(&list);
  EXPECT_EQ(v.log, "+call +swizzle +rec r -rec -swizzle y -call");
}

// walk is the log of the hierarchical visitor, offered that of the rvalue visitor. They differ in
// two ways: the sampler is walked but not offered, and an unset divisor or comparitor is offered
// as null but does not appear in the walk.
struct TextureRow {
  const char *name;
  ir_texture_op_kind op;
  bool projected;
  const char *walk;
  const char *offered;
};

void PrintTo(const TextureRow &r, std::ostream *os) { *os << r.name; }

class TextureOperands : public IrTest, public ::testing::WithParamInterface<TextureRow> {
 protected:
  ir_texture *build() {
    const TextureRow &r = GetParam();
    auto *tex = new (ctx) ir_texture(r.op);
    tex->bind_sampler(deref(var(type_named("sampler2DShadow"), "s")));
    tex->coordinate = deref(var(glsl_type::vec2_type, "co"));
    if (r.projected) {
      tex->proj_divisor = deref(var(glsl_type::float_type, "pd"));
      tex->shadow_comparitor = deref(var(glsl_type::float_type, "sc"));
    }
    // Sets just the operands that belong to the op. Those of other ops stay unset and are not
    // offered, so plain tex ends after "co null null" while txd adds "dx dy".
    switch (r.op) {
    case ir_txb: tex->bias = deref(var(glsl_type::float_type, "bias")); break;
    case ir_txl:
    case ir_txf: tex->lod = deref(var(glsl_type::float_type, "lod")); break;
    case ir_txd:
      tex->dPdx = deref(var(glsl_type::vec2_type, "dx"));
      tex->dPdy = deref(var(glsl_type::vec2_type, "dy"));
      break;
    case ir_tex: break;
    }
    return tex;
  }
};

/* Records what handle_rvalue is offered. */
class OfferLog : public ir_rvalue_visitor {
 public:
  // Reads through the pointer and stores nothing, so the tree is unchanged and the same texture
  // can serve both visitors in one test.
  void handle_rvalue(ir_rvalue **rvalue) override {
    const std::string token = label(*rvalue);
    offered += offered.empty() ? token : " " + token;
    lhs_state[token] = walking_lhs;
  }
  std::string offered;
  std::map<std::string, bool> lhs_state;
};

TEST_P(TextureOperands, WalkedAndOfferedByOp) {
  ir_texture *tex = build();
  LogVisitor walk;
  // The node is visited directly through accept, without a list around it.
  tex->accept(&walk);
  EXPECT_EQ(walk.log, GetParam().walk);

  OfferLog offers;
  tex->accept(&offers);
  EXPECT_EQ(offers.offered, GetParam().offered);
}

INSTANTIATE_TEST_SUITE_P(
    IrRvalueVisitor, TextureOperands,
    ::testing::Values(TextureRow{"tex", ir_tex, false, "+tex s co -tex", "co null null"},
                      TextureRow{"tex_projected", ir_tex, true, "+tex s co pd sc -tex", "co pd sc"},
                      TextureRow{"txb", ir_txb, false, "+tex s co bias -tex", "co null null bias"},
                      TextureRow{"txl", ir_txl, true, "+tex s co pd sc lod -tex", "co pd sc lod"},
                      TextureRow{"txf", ir_txf, false, "+tex s co lod -tex", "co null null lod"},
                      TextureRow{"txd", ir_txd, false, "+tex s co dx dy -tex", "co null null dx dy"}),
    [](const ::testing::TestParamInfo<TextureRow> &info) { return info.param.name; });

/* ---- rvalue visitor ---- */

TEST_F(WalkTest, RvalueVisitorOffersOperandsBottomUpNeverTheLhs) {
  // Starts as true to show that the assignment sets the flag itself: x, read after it, must still
  // see false.
  OfferLog offers;
  offers.walking_lhs = true;
  offers.run(&program);
  /* Array index before the array (both inside the lhs), then the rhs and
    * condition; loop controls and the discard condition are not offered. */
  EXPECT_EQ(offers.offered, "i a x k x 2 add c");
  EXPECT_FALSE(offers.lhs_state["i"]);
  // The array inside the left side is offered, with walking_lhs set so that a handler can tell it
  // from a read. The element dereference as a whole is not offered.
  EXPECT_TRUE(offers.lhs_state["a"]);
  EXPECT_FALSE(offers.lhs_state["x"]);
}

TEST_F(IrTest, RvalueVisitorOffersNullFields) {
  exec_list list;
  ir_variable *v = var(glsl_type::float_type, "v");
  list.push_tail(new (ctx) ir_assignment(deref(v), constant(1.0f), nullptr));
  list.push_tail(new (ctx) ir_return());
  OfferLog offers;
  offers.run(&list);
  // The 1 is the assigned value, the first null the missing condition, and the second the return
  // without a value.
  EXPECT_EQ(offers.offered, "1 null null");
}

/* Replaces every read of one variable by a constant, and folds negations of
 * constants. */
class Rewriter : public ir_rvalue_visitor {
 public:
  explicit Rewriter(ir_variable *target) : target(target) {}
  void handle_rvalue(ir_rvalue **rvalue) override {
    // Unset operands are offered too, so this test must come before ralloc_parent and the casts.
    if (*rvalue == nullptr)
      return;
    // A replacement is allocated where the old node was, so it shares that node's lifetime.
    void *mem_ctx = ralloc_parent(*rvalue);
    if (ir_dereference_variable *d = (*rvalue)->as_dereference_variable()) {
      // Assigning through the pointer changes the operand in the parent node. Other variables are
      // left alone, and the return below ends the work for any dereference.
      if (d->variable == target)
        *rvalue = new (mem_ctx) ir_constant(5.0f);
      return;
    }
    ir_expression *e = (*rvalue)->as_expression();
    // Only a negation whose operand is already a constant is folded, which relies on the operand
    // having been offered first. The fold reads component 0 as a float, so it suits float scalars.
    if (e == nullptr || e->operation != ir_unop_neg || e->operands[0]->as_constant() == nullptr)
      return;
    *rvalue = new (mem_ctx) ir_constant(-e->operands[0]->as_constant()->value.f[0]);
    folds++;
  }
  ir_variable *target;
  int folds = 0;
};

TEST_F(IrTest, RvalueVisitorRewritesOperandsInPlace) {
  ir_variable *x = var(glsl_type::float_type, "x");
  ir_variable *y = var(glsl_type::float_type, "y");
  ir_variable *arr = var(glsl_type::array_of(glsl_type::float_type, 4), "arr");
  ir_variable *vec = var(glsl_type::vec4_type, "vec");
  auto *callee = new (ctx) ir_function_signature(glsl_type::float_type);

  exec_list list;
  /* y = neg(neg(x)); */
  auto *a1 = new (ctx) ir_assignment(
      deref(y), new (ctx) ir_expression(ir_unop_neg, new (ctx) ir_expression(ir_unop_neg, deref(x))), nullptr);
  list.push_tail(a1);
  /* x = arr[x]; the lhs stays. */
  auto *a2 = new (ctx) ir_assignment(deref(x), new (ctx) ir_dereference_array(arr, deref(x)), nullptr);
  list.push_tail(a2);
  /* if (x) return f(x, y, vec.x); */
  exec_list args;
  args.push_tail(deref(x));
  // Kept to check later that the list around it was relinked when its neighbour was replaced.
  ir_dereference_variable *y_arg = deref(y);
  args.push_tail(y_arg);
  args.push_tail(new (ctx) ir_swizzle(deref(vec), 0, 0, 0, 0, 1));
  auto *call = new (ctx) ir_call(callee, &args);
  auto *branch = new (ctx) ir_if(deref(x));
  auto *ret = new (ctx) ir_return(call);
  branch->then_list.push_tail(ret);
  list.push_tail(branch);

  Rewriter rw(x);
  EXPECT_EQ(rw.run(&list), visit_continue);

  /* Both negations folded in one walk: operands are offered before the
    * node holding them is. */
  ASSERT_NE(a1->rhs->as_constant(), nullptr);
  // Traced from the inside: x becomes 5, the inner negation -5, the outer one 5 again.
  EXPECT_EQ(a1->rhs->as_constant()->value.f[0], 5.0f);
  EXPECT_EQ(rw.folds, 2);

  // A plain variable on the left side is not offered, so it stays a dereference of x even though x
  // is the target.
  EXPECT_EQ(a2->lhs->as_dereference_variable()->variable, x);
  auto *index = a2->rhs->as_dereference_array()->array_index->as_constant();
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->value.f[0], 5.0f);

  ASSERT_NE(branch->condition->as_constant(), nullptr);
  // Rewriter handles dereferences and negations only, so the call stays the same node while its
  // arguments change.
  EXPECT_EQ(ret->value, call);
  ASSERT_EQ(call->arguments.length(), 3u);
  auto *first = static_cast<ir_rvalue *>(call->arguments.get_head());
  ASSERT_NE(first->as_constant(), nullptr);
  // Arguments are list nodes, so replacing one takes more than a pointer write: the new constant
  // and y_arg must link to each other, and the count must stay at 3.
  EXPECT_EQ(first->next, y_arg);
  EXPECT_EQ(y_arg->prev, first);
  EXPECT_EQ(static_cast<ir_rvalue *>(call->arguments.get_tail())->as_swizzle()->value->type, glsl_type::vec4_type);
}

}  // namespace
