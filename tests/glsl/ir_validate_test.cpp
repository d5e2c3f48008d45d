/*
 * Exercises check_ir_tree from both sides: well-formed trees must pass without output or change,
 * and malformed ones must stop the process with a recognisable message. The fixture builds nodes
 * on the context of its base class and links them into an exec_list, in which a variable has to
 * come before its uses. Most faults are table rows: a callback fills a fresh list, then a gtest
 * death test runs the checker on it and searches its standard error for the row's pattern. An
 * unset node tag is the exception, since it is reported without ending the process, so that test
 * captures the output directly.
 */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_print_visitor.h"
#include "glsl/ir_validate.h"
#include "ir_value_test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// The dump is read back through a gtest capture of standard error. gtest permits one such capture
// at a time, so call this only while no other is open.
std::string printed_list(exec_list *list) {
  testing::internal::CaptureStderr();
  print_ir_list(list, nullptr);
  return testing::internal::GetCapturedStderr();
}

class IrValidate : public IrValueTest {
 protected:
  // The threadsafe style starts the test binary again for each death test and reruns the current
  // test up to that point. The child therefore builds its own nodes at its own addresses, which is
  // why patterns match pointers with 0x[0-9a-f]+ instead of a fixed value. gtest restores flags
  // after each test, so this is set again for every one.
  void SetUp() override {
    IrValueTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }

  // The result type is passed on as given and not derived from the operands, which lets a row pair
  // an operator with a type that does not fit it.
  ir_expression *expr(int op, const glsl_type *type, ir_rvalue *a, ir_rvalue *b = nullptr) {
    return new (ctx) ir_expression(op, type, a, b);
  }
  /* A declared variable dereference: the declaration goes into `list`. */
  ir_dereference_variable *declared(exec_list *list, const glsl_type *t, const char *name) {
    ir_variable *v = var(t, name);
    // The declaration is linked in before the caller can append a statement using the dereference.
    // The opposite order is what the undeclared-variable row provokes.
    list->push_tail(v);
    return deref(v);
  }
  // Gives the function one void signature without parameters and appends it to the list, so a
  // caller wanting it elsewhere has to unlink it first.
  ir_function *function(exec_list *list, const char *name) {
    auto *f = new (ctx) ir_function(name);
    auto *sig = new (ctx) ir_function_signature(glsl_type::void_type);
    // Membership is recorded twice, in this back pointer and in the signature list of the
    // function. The checker compares the two, so both must name the same function.
    sig->function = f;
    f->signatures.push_tail(sig);
    list->push_tail(f);
    return f;
  }
  // The cast is unchecked: the first entry must be a real signature. That holds even in the row
  // that adds a variable to the list, because the variable goes to the tail.
  static ir_function_signature *signature_of(ir_function *f) {
    return static_cast<ir_function_signature *>(f->signatures.get_head());
  }
  /* A statement evaluating `value` (as the condition of an if). */
  void use(exec_list *list, ir_rvalue *value) { list->push_tail(new (ctx) ir_return(value)); }
};

/* The checker prints on the standard error, where the expectation looks. */
#define EXPECT_REJECTED(list, pattern) EXPECT_DEATH(check_ir_tree(list), pattern)

// Builds one tree with many kinds of node, then compares its printed form before and after the
// check. A new rule in the checker that is too strict shows up here as output or as an abort.
TEST_F(IrValidate, ValidTreePassesSilentlyAndUnchanged) {
  exec_list list;
  ir_dereference_variable *v = declared(&list, glsl_type::vec4_type, "v");
  ir_dereference_variable *m = declared(&list, glsl_type::mat2_type, "m");
  ir_variable *i = var(glsl_type::int_type, "i");
  list.push_tail(i);
  ir_function *f = function(&list, "main");
  ir_function_signature *sig = signature_of(f);
  ir_variable *p = var(glsl_type::float_type, "p", ir_var_in);
  // Being in the parameter list is enough to declare p; it is not in the outer list, yet the
  // condition below may dereference it.
  sig->parameters.push_tail(p);

  auto *branch = new (ctx) ir_if(expr(ir_binop_less, glsl_type::bool_type, deref(p), F({1})));
  // The right side makes a new dereference of the same variable instead of reusing v, because a
  // node may occur only once in a tree. Variables may be shared this way, dereference nodes may
  // not.
  branch->then_list.push_tail(new (ctx)
                                  ir_assignment(v, new (ctx) ir_swizzle(deref(v->variable), 3, 2, 1, 0, 4), nullptr));
  /* A matrix times a vector is not checked whatever its operand types. */
  branch->else_list.push_tail(new (ctx) ir_assignment(new (ctx) ir_swizzle(deref(v->variable), 0, 1, 0, 0, 2),
                                                      expr(ir_binop_mul, glsl_type::vec2_type, m, F({1, 2})), nullptr));
  sig->body.push_tail(branch);
  auto *loop = new (ctx) ir_loop();
  // A counted loop needs counter, from, to and increment together, plus a comparison operator.
  // Here i runs from 0 while it is less than 4, in steps of 1. The counter was declared in the
  // outer list above.
  loop->counter = i;
  loop->from = I({0});
  loop->to = I({4});
  loop->increment = I({1});
  loop->comparitor = ir_binop_less;
  loop->body.push_tail(new (ctx) ir_loop_jump(ir_loop_jump_break));
  sig->body.push_tail(loop);
  // The helper lands after main in the outer list, so the call refers to a function placed later.
  // Unlike variables, callees need not come first.
  auto *callee_fn = function(&list, "helper");
  exec_list args;
  sig->body.push_tail(new (ctx) ir_call(signature_of(callee_fn), &args));
  sig->body.push_tail(new (ctx) ir_discard(expr(ir_unop_any, glsl_type::bool_type, B({0, 1}))));
  // A vec2 takes exactly two scalar operands and the remaining slots must be null. The enclosing
  // signature returns void, and the checker does not compare the two.
  sig->body.push_tail(new (ctx) ir_return(
      new (ctx) ir_expression(ir_quadop_vector, glsl_type::vec2_type, F({1}), F({2}), nullptr, nullptr)));

  // Taken before the capture below opens, so that the text of this dump cannot mix with what the
  // checker prints.
  const std::string before = printed_list(&list);
  testing::internal::CaptureStderr();
  check_ir_tree(&list);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(printed_list(&list), before);
}

// No death test here: the checker prints the complaint and the node, then returns. The comparison
// is exact, including the space before the final newline.
TEST_F(IrValidate, NodeWithUnsetTagIsReportedAndTheCheckGoesOn) {
  exec_list list;
  ir_constant *c = F({1});
  // Overwrites the tag after construction. The node still prints as a constant, so the dump does
  // not depend on the tag.
  c->class_tag = ir_type_unset;
  use(&list, c);
  testing::internal::CaptureStderr();
  check_ir_tree(&list);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Instruction node with unset type\n(constant float (1.000000)) \n");
}

// One row of a fault table. The label appears in failure traces, and the pattern is a regular
// expression that may match anywhere in the output, so literal parentheses need escaping.
struct Malformed {
  const char *what;
  std::function<void(exec_list *)> build;
  const char *pattern;
};

// The tree is built outside the death assertion, so only the check itself is expected to die.
// EXPECT_DEATH is not fatal to the test, so a row that fails does not keep later rows from
// running.
void expect_each_rejected(const std::vector<Malformed> &rows) {
  for (const Malformed &row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh list per row keeps the nodes of one malformed tree out of the next.
    exec_list list;
    row.build(&list);
    EXPECT_REJECTED(&list, row.pattern);
  }
}

// Faults in how nodes are linked, owned or tagged. Each row should break one rule and keep the
// others, otherwise a different message may come first and the pattern will not match.
TEST_F(IrValidate, StructuralFaults) {
  expect_each_rejected({
      {"a constant linked into two expressions",
       [&](exec_list *l) {
         // Both sums are correctly typed, so the repeated pointer is the one thing wrong.
         ir_constant *shared = F({1});
         use(l, expr(ir_binop_add, glsl_type::float_type, shared, F({2})));
         use(l, expr(ir_binop_add, glsl_type::float_type, shared, F({3})));
       },
       "Instruction node present twice in ir tree:\n\\(constant float \\(1.000000\\)\\) "},
      {"a dereference before the declaration",
       [&](exec_list *l) {
         ir_variable *x = var(glsl_type::float_type, "x");
         use(l, deref(x));
         // The variable does reach the list, but after its use, so this shows that order counts
         // and not mere presence.
         l->push_tail(x);
       },
       "ir_dereference_variable @ 0x[0-9a-f]+ specifies undeclared variable `x' @ 0x"},
      {"a dereference of nothing", [&](exec_list *l) { use(l, deref(nullptr)); },
       "ir_dereference_variable @ 0x[0-9a-f]+ does not specify a variable"},
      {"a dereference of a constant",
       [&](exec_list *l) {
         // The dereference is created empty and the pointer is filled in afterwards, so the
         // constructor is not handed a constant posing as a variable. Because the pointer is not
         // null, the message ends with an address, unlike in the row above.
         ir_dereference_variable *d = deref(nullptr);
         d->variable = reinterpret_cast<ir_variable *>(F({1}));
         use(l, d);
       },
       "ir_dereference_variable @ 0x[0-9a-f]+ does not specify a variable 0x"},
      {"a variable whose name it does not own",
       [&](exec_list *l) {
         ir_variable *x = var(glsl_type::float_type, "x");
         // The new string belongs to the context, not to the variable, so ralloc_parent no longer
         // returns the node.
         x->name = ralloc_copy_string(ctx, "x");
         l->push_tail(x);
       },
       "Assertion `ralloc_parent\\(ir->name\\) == ir' failed"},
      {"a function whose name it does not own",
       [&](exec_list *l) { function(l, "f")->name = ralloc_copy_string(ctx, "f"); },
       "visit_leave\\(ir_function\\*\\).*Assertion `ralloc_parent\\(ir->name\\) == ir' failed"},
      {"a function inside a function",
       [&](exec_list *l) {
         exec_list inner;
         ir_function *g = function(&inner, "g");
         // The helper always appends to a list, and a node can sit in only one list at a time. It
         // is taken out of the scratch list before going into the body of f.
         g->remove();
         signature_of(function(l, "f"))->body.push_tail(g);
       },
       "Function definition nested inside another function definition:\ng 0x[0-9a-f]+ inside f "
       "0x"},
      {"a variable among the signatures",
       [&](exec_list *l) { function(l, "f")->signatures.push_tail(var(glsl_type::float_type, "x")); },
       "Non-signature in signature list of function `f'"},
      {"a signature linked to another function",
       [&](exec_list *l) {
         ir_function *f = function(l, "f");
         ir_function *g = function(l, "g");
         // The signature stays in the list of f while its back pointer names g, which gives the
         // "inside f instead of g" wording.
         signature_of(f)->function = g;
       },
       "Function signature nested inside wrong function definition:\n0x[0-9a-f]+ inside f "
       "0x[0-9a-f]+ instead of g 0x"},
      {"a signature without return type", [&](exec_list *l) { signature_of(function(l, "f"))->return_type = nullptr; },
       "Function signature 0x[0-9a-f]+ for function f has NULL return type."},
      {"an int condition", [&](exec_list *l) { l->push_tail(new (ctx) ir_if(I({1}))); },
       "ir_if condition int type instead of bool.\n\\(if \\(constant int \\(1\\)\\) "},
      {"a call of something else",
       [&](exec_list *l) {
         ir_call *call = builtin_call("f", glsl_type::float_type, {});
         // The callee is still a signature object with another tag, so the rejection shows that
         // the checker goes by the tag.
         call->callee->class_tag = ir_type_function;
         use(l, call);
       },
       "IR called by ir_call is not ir_function_signature!"},
      {"a call of a function",
       [&](exec_list *l) {
         ir_call *call = builtin_call("f", glsl_type::float_type, {});
         exec_list unused;
         // The reverse of the previous row: the callee is a genuine function node, passed off as a
         // signature by the cast.
         call->retarget_callee(reinterpret_cast<ir_function_signature *>(function(&unused, "f")));
         use(l, call);
       },
       "IR called by ir_call is not ir_function_signature!"},
      {"a call of nothing", [&](exec_list *l) { use(l, ir_call::make_error_call(ctx)); },
       "IR called by ir_call is not ir_function_signature!"},
      {"a node of the error type", [&](exec_list *l) { use(l, new (ctx) ir_constant()); },
       "Assertion `ir->type != glsl_type::error_type' failed"},
  });
}

TEST_F(IrValidate, LoopAssignmentAndSwizzleShapes) {
  // Returns a builder for one combination of loop controls. The flags are captured by value
  // because the builder runs after this call has returned.
  auto loop = [&](bool counter, bool from, bool increment, int comparitor) {
    return [=, this](exec_list *l) {
      auto *lp = new (ctx) ir_loop();
      if (counter) {
        ir_variable *i = var(glsl_type::int_type, "i");
        // Declares the counter ahead of the loop, so that the complaint is about the controls and
        // not about an undeclared variable.
        l->push_tail(i);
        lp->counter = i;
      }
      if (from)
        lp->from = I({0});
      if (increment)
        lp->increment = I({1});
      // The limit is set in every row, whatever the flags say.
      lp->to = I({4});
      // A unary operator serves as "not a comparison". Rows without a counter pass it too and
      // still expect the message about the controls, so that one must be reported first.
      lp->comparitor = comparitor;
      l->push_tail(lp);
    };
  };
  // The mask is given explicitly, one bit per written channel. For example, 0x3 enables x and y,
  // which makes two channels against the three of a vec3 value and yields "2 LHS, 3 RHS".
  auto assign = [&](const glsl_type *lhs, ir_constant *rhs, unsigned mask) {
    return [=, this](exec_list *l) {
      ir_dereference_variable *d = declared(l, lhs, "x");
      l->push_tail(new (ctx) ir_assignment(d, rhs, nullptr, mask));
    };
  };
  expect_each_rejected({
      {"a counted loop without a comparison", loop(true, true, true, ir_unop_neg), "ir_loop has invalid comparitor 2"},
      {"a counted loop comparing with &&", loop(true, true, true, ir_binop_logic_and),
       "ir_loop has invalid comparitor 50"},
      {"a counter without a start", loop(true, false, true, ir_binop_less),
       "ir_loop has invalid loop controls:\n    counter:   0x[0-9a-f]+\n    from:      "
       "\\(nil\\)\n    to:        0x[0-9a-f]+\n    increment: 0x"},
      {"a counter without an increment", loop(true, true, false, ir_binop_less), "ir_loop has invalid loop controls:"},
      {"a start without a counter", loop(false, true, false, ir_unop_neg), "ir_loop has invalid loop controls:"},
      {"an increment without a counter", loop(false, false, true, ir_unop_neg), "ir_loop has invalid loop controls:"},
      {"a scalar written with no channel", assign(glsl_type::float_type, F({1}), 0),
       "Assignment LHS is scalar, but write mask is 0:\n\\(assign "},
      {"a vector written with no channel", assign(glsl_type::vec3_type, F({1, 2, 3}), 0),
       "Assignment LHS is vector, but write mask is 0:"},
      {"two channels from a vec3", assign(glsl_type::vec3_type, F({1, 2, 3}), 0x3),
       "Assignment count of LHS write mask channels enabled not\nmatching RHS vector size \\(2 "
       "LHS, 3 RHS\\).\n\\(assign"},
      {"a swizzle reading z of a vec2",
       [&](exec_list *l) {
         // Channels count from zero, so 2 is z, while a vec2 has just 0 and 1.
         const unsigned z[1] = {2};
         use(l, new (ctx) ir_swizzle(F({1, 2}), z, 1));
       },
       "ir_swizzle @ 0x[0-9a-f]+ specifies a channel not present in the value.\n\\(swiz z "},
  });
}

// Typing rules of the operators, enforced by assertions. The patterns quote pieces of the
// assertion text, where t0 and t1 are the operand types and result is the type of the expression.
// Rewording an assertion in the checker means updating its rows, and a build with assertions
// disabled would not die here.
TEST_F(IrValidate, ExpressionTyping) {
  const glsl_type *fl = glsl_type::float_type;
  const glsl_type *bl = glsl_type::bool_type;
  const glsl_type *in = glsl_type::int_type;
  const glsl_type *v2 = glsl_type::vec2_type;
  const glsl_type *v3 = glsl_type::vec3_type;
  const glsl_type *bv2 = type_named("bvec2");
  // Takes a function that makes the operand, not the operand itself, so the node is created when
  // the row runs.
  auto unary = [&](int op, const glsl_type *type, std::function<ir_constant *()> a) {
    return [=, this](exec_list *l) { use(l, expr(op, type, a())); };
  };
  // Calling a and b separately matters when a row passes the same maker twice: "<" on f1 and f1
  // gets two distinct constants, where a shared one would be rejected as present twice.
  auto binary = [&](int op, const glsl_type *type, std::function<ir_constant *()> a, std::function<ir_constant *()> b) {
    return [=, this](exec_list *l) { use(l, expr(op, type, a(), b())); };
  };
  auto f1 = [&] { return F({1}); };
  auto f2 = [&] { return F({1, 2}); };
  auto f3 = [&] { return F({1, 2, 3}); };
  auto i1 = [&] { return I({1}); };
  auto u1 = [&] { return U({1}); };
  auto b1 = [&] { return B({1}); };
  auto b2 = [&] { return B({1, 0}); };

  expect_each_rejected({
      {"~ changing the type", unary(ir_unop_bit_not, fl, i1), "Assertion `t0 == result'"},
      {"! of a float", unary(ir_unop_logic_not, bl, f1), "GLSL_TYPE_BOOL"},
      {"neg changing the type", unary(ir_unop_neg, v2, f1), "Assertion `result == t0'"},
      {"sqrt changing the type", unary(ir_unop_sqrt, fl, f2), "Assertion `result == t0'"},
      {"exp of an int", unary(ir_unop_exp, in, i1), "GLSL_TYPE_FLOAT"},
      {"f2i of an int", unary(ir_unop_f2i, in, i1), "t0->base_type == GLSL_TYPE_FLOAT"},
      {"i2f giving a bool", unary(ir_unop_i2f, bl, i1), "result->base_type == GLSL_TYPE_FLOAT"},
      {"u2f of an int", unary(ir_unop_u2f, fl, i1), "t0->base_type == GLSL_TYPE_UINT"},
      {"b2i of a float", unary(ir_unop_b2i, in, f1), "t0->base_type == GLSL_TYPE_BOOL"},
      {"f2b of an int", unary(ir_unop_f2b, bl, i1), "t0->base_type == GLSL_TYPE_FLOAT"},
      {"b2f giving an int", unary(ir_unop_b2f, in, b1), "result->base_type == GLSL_TYPE_FLOAT"},
      {"i2b giving an int", unary(ir_unop_i2b, in, i1), "result->base_type == GLSL_TYPE_BOOL"},
      {"any giving a bvec2", unary(ir_unop_any, bv2, b2), "result == glsl_type::bool_type"},
      {"floor of an int", unary(ir_unop_floor, in, i1), "t0->base_type == GLSL_TYPE_FLOAT"},
      {"dFdx changing the type", unary(ir_unop_dFdx, v2, f1), "t0 == result"},
      {"vec2 + vec3", binary(ir_binop_add, v2, f2, f3), "Assertion `t0 == t1'"},
      {"float * vec2 giving a float", binary(ir_binop_mul, fl, f1, f2), "Assertion `t1 == result'"},
      {"vec2 / float giving a float", binary(ir_binop_div, fl, f2, f1), "Assertion `t0 == result'"},
      {"< giving a float", binary(ir_binop_less, fl, f1, f1), "GLSL_TYPE_BOOL"},
      {"== of differing types", binary(ir_binop_equal, bl, f1, i1), "Assertion `t0 == t1'"},
      {"< of vec2 giving a bool", binary(ir_binop_less, bl, f2, f2), "t0->vector_elements == result->vector_elements"},
      {"< of matrices",
       binary(
           ir_binop_less, bl,
           [&] {
             // Both operands have the same matrix type, so the equal-type rule is met and the
             // shape rule is the one that fails.
             return M(2, 2, {1, 2, 3, 4});
           },
           [&] {
             return M(2, 2, {1, 2, 3, 4});
           }),
       "is_scalar_or_vector\\(t0\\)"},
      {"all_equal giving a bvec2", binary(ir_binop_all_equal, bv2, f2, f2), "result == glsl_type::bool_type"},
      {"any_nequal of differing types", binary(ir_binop_any_nequal, bl, f2, f3), "Assertion `t0 == t1'"},
      {"<< of a float", binary(ir_binop_lshift, fl, f1, i1), "is_integer"},
      {"<< of an int by a vector",
       binary(ir_binop_lshift, in, i1,
              [&] {
                // The left operand is a scalar, so the shift count must be one as well; two
                // components break that.
                return I({1, 2});
              }),
       "t1->is_scalar"},
      {">> of differing sizes",
       binary(
           ir_binop_rshift, type_named("ivec2"),
           [&] {
             // An ivec2 shifted by an ivec3 has 2 components against 3. The result type matches
             // the left operand, leaving the sizes as the sole mismatch.
             return I({1, 2});
           },
           [&] {
             return I({1, 2, 3});
           }),
       "t0->vector_elements == t1->vector_elements"},
      {"<< changing the type", binary(ir_binop_lshift, type_named("ivec2"), i1, i1), "Assertion `result == t0'"},
      {"& of int and uint", binary(ir_binop_bit_and, in, i1, u1), "t0->base_type == t1->base_type"},
      {"| giving a float", binary(ir_binop_bit_or, fl, i1, i1), "result->is_integer"},
      {"^ of differing sizes",
       binary(
           ir_binop_bit_xor, type_named("ivec2"),
           [&] {
             return I({1, 2});
           },
           [&] {
             // Bitwise operators on two vectors need equal sizes too; the base types agree here,
             // so that earlier condition passes.
             return I({1, 2, 3});
           }),
       "t0->vector_elements == t1->vector_elements"},
      {"|| of an int", binary(ir_binop_logic_or, bl, i1, b1), "t0 == glsl_type::bool_type"},
      {"&& of bvec2", binary(ir_binop_logic_and, bv2, b2, b2), "result == glsl_type::bool_type"},
      {"^^ of a float", binary(ir_binop_logic_xor, bl, b1, f1), "t1 == glsl_type::bool_type"},
      {"dot of scalars", binary(ir_binop_dot, fl, f1, f1), "t0->is_vector"},
      {"dot of differing types", binary(ir_binop_dot, fl, f2, f3), "Assertion `t0 == t1'"},
      {"dot giving a vec2", binary(ir_binop_dot, v2, f2, f2), "result == glsl_type::float_type"},
      {"vector of a float and an int",
       [&](exec_list *l) { use(l, new (ctx) ir_expression(ir_quadop_vector, v2, F({1}), I({2}), nullptr, nullptr)); },
       "base_type == result->base_type"},
      {"vector of a vec2 and a float",
       [&](exec_list *l) {
         // The operand count suits a vec3, but each slot must hold a scalar and the first holds a
         // vec2.
         use(l, new (ctx) ir_expression(ir_quadop_vector, v3, F({1, 2}), F({2}), F({3}), nullptr));
       },
       "is_scalar"},
      {"vector with an extra operand",
       [&](exec_list *l) { use(l, new (ctx) ir_expression(ir_quadop_vector, v2, F({1}), F({2}), F({3}), nullptr)); },
       "operands\\[i\\] == nullptr"},
      {"vector giving a scalar",
       [&](exec_list *l) { use(l, new (ctx) ir_expression(ir_quadop_vector, fl, F({1}), nullptr, nullptr, nullptr)); },
       "result->is_vector"},
  });
}

}  // namespace
