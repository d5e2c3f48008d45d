/*
 * Checks the exact text the IR printer writes for declarations, constants, expressions, textures,
 * control flow, functions and whole lists. Tests build nodes in the fixture's `ctx`, print them
 * with stderr captured and compare the result with a literal, blanks and newlines included.
 * Variables and most structure types print with their address, so the expected strings are
 * formatted at run time, after the nodes exist. A change to the printer's spacing therefore shows
 * up here as a failure.
 */
#include "glsl/glsl_parser_extras.h"
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_print_visitor.h"
#include "ir_value_test_util.h"
#include "main/mtypes.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds expected text, mainly to insert addresses with %p; that conversion takes a void pointer,
// hence the casts at the calls. Text beyond 1023 characters would be cut off by vsnprintf.
std::string fmt(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[1024];
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// googletest allows one stderr capture at a time, so calls must not nest. The node is built before
// the capture starts, since it is an argument, and so nothing written during its construction ends
// up in the result.
std::string printed(ir_instruction *ir) {
  testing::internal::CaptureStderr();
  print_ir_node(ir);
  return testing::internal::GetCapturedStderr();
}

class IrPrint : public IrValueTest {
 protected:
  const glsl_type *record(const char *name) {
    // The two fields have different types so that the tests can tell them apart: `a` takes one
    // component and `b` two, and the structure constant and the preamble below rely on this order.
    static const glsl_record_field fields[] = {{glsl_type::float_type, "a"}, {glsl_type::vec2_type, "b"}};
    return glsl_type::record_of(fields, 2, name);
  }
  // Sets the qualifiers that var() takes no arguments for.
  ir_variable *flagged(const glsl_type *t, const char *name, ir_variable_mode mode, ir_interpolation_kind interp,
                       bool centroid, bool invariant) {
    ir_variable *v = var(t, name, mode);
    v->interpolation = interp;
    v->centroid = centroid;
    v->invariant = invariant;
    return v;
  }
};

TEST_F(IrPrint, Declarations) {
  ir_variable *plain = var(glsl_type::vec4_type, "v");
  // All four qualifier slots are filled here, which pins their order: centroid, invariant, mode,
  // interpolation. With no interpolation the blank after the mode remains, as in `(in )`.
  ir_variable *qualified = flagged(glsl_type::float_type, "x", ir_var_out, ir_var_flat, true, true);
  ir_variable *uniform = flagged(glsl_type::vec2_type, "u", ir_var_uniform, ir_var_noperspective, false, false);
  ir_variable *temp = var(glsl_type::float_type, "t", ir_var_temporary);
  ir_variable *in = var(glsl_type::float_type, "i", ir_var_in);
  ir_variable *inout = var(glsl_type::float_type, "io", ir_var_inout);
  ir_variable *array = var(glsl_type::array_of(glsl_type::vec4_type, 3), "a");
  const glsl_type *s = record("S");
  ir_variable *structure = var(s, "s");
  // A structure whose name starts with gl_ prints without an address, unlike S.
  ir_variable *builtin_structure = var(record("gl_Thing"), "g");

  struct Row {
    ir_variable *v;
    std::string want;
  };
  const Row rows[] = {
      {plain, fmt("(declare () vec4 v@%p)", (void *)plain)},
      {qualified, fmt("(declare (centroid invariant out flat) float x@%p)", (void *)qualified)},
      {uniform, fmt("(declare (uniform noperspective) vec2 u@%p)", (void *)uniform)},
      {temp, fmt("(declare (temporary ) float t@%p)", (void *)temp)},
      {in, fmt("(declare (in ) float i@%p)", (void *)in)},
      {inout, fmt("(declare (inout ) float io@%p)", (void *)inout)},
      {array, fmt("(declare () (array vec4 3) a@%p)", (void *)array)},
      {structure, fmt("(declare () S@%p s@%p)", (const void *)s, (void *)structure)},
      {builtin_structure, fmt("(declare () gl_Thing g@%p)", (void *)builtin_structure)},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(printed(r.v), r.want);
  }
}

TEST_F(IrPrint, Constants) {
  // Elements are linked through the nodes themselves, so each list needs constants of its own.
  exec_list elements;
  elements.push_tail(I({1}));
  elements.push_tail(I({2}));
  ir_constant *array = new (ctx) ir_constant(glsl_type::array_of(glsl_type::int_type, 2), &elements);
  const glsl_type *s = record("S");
  exec_list fields;
  fields.push_tail(F({1}));
  fields.push_tail(F({2, 3}));
  ir_constant *structure = new (ctx) ir_constant(s, &fields);

  struct Row {
    ir_constant *c;
    std::string want;
  };
  // Floats print with six decimals and bools as 0 or 1. The uint row uses the largest 32-bit
  // value, which would come out as -1 if printed as signed. Aggregates nest a complete constant
  // for each element, and the trailing blank belongs to the text.
  const Row rows[] = {
      {F({1.5}), "(constant float (1.500000)) "},
      {F({-0.25, 2}), "(constant vec2 (-0.250000 2.000000)) "},
      {I({-3}), "(constant int (-3)) "},
      {U({4294967295.0}), "(constant uint (4294967295)) "},
      {B({1, 0}), "(constant bvec2 (1 0)) "},
      {M(2, 2, {1, 0, 0, 1}), "(constant mat2 (1.000000 0.000000 0.000000 1.000000)) "},
      {array, "(constant (array int 2) ((constant int (1)) (constant int (2)) )) "},
      {structure, fmt("(constant S@%p ((a (constant float (1.000000)) )(b (constant vec2 (2.000000 "
                      "3.000000)) ))) ",
                      (const void *)s)},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(printed(r.c), r.want);
  }
}

TEST_F(IrPrint, ValuesAndSimpleStatements) {
  ir_variable *a = var(glsl_type::vec2_type, "a");
  ir_variable *arr = var(glsl_type::array_of(glsl_type::float_type, 2), "arr");
  const glsl_type *s = record("S");
  ir_variable *rec = var(s, "r");
  ir_variable *bv = var(glsl_type::bool_type, "c");
  const std::string A = fmt("(var_ref a@%p) ", (void *)a);
  const std::string ARR = fmt("(var_ref arr@%p) ", (void *)arr);
  const std::string REC = fmt("(var_ref r@%p) ", (void *)rec);
  const std::string C = fmt("(var_ref c@%p) ", (void *)bv);

  struct Row {
    // A function rather than a node, so each row builds its node only when its turn to be printed
    // comes. The lambdas capture the locals by reference and must not outlive the test body.
    std::function<ir_instruction *()> make;
    std::string want;
  };
  const Row rows[] = {
      {[&] { return deref(a); }, A},
      {[&] { return new (ctx) ir_expression(ir_binop_add, deref(a), F({1})); },
       "(expression vec2 + " + A + "(constant float (1.000000)) ) "},
      {[&] {
         // A vec2 needs only the first two operands; the null ones leave no trace in the text.
         return new (ctx) ir_expression(ir_quadop_vector, glsl_type::vec2_type, F({1}), F({2}), nullptr, nullptr);
       },
       "(expression vec2 vector (constant float (1.000000)) (constant float (2.000000)) ) "},
      {[&] { return new (ctx) ir_expression(ir_binop_logic_or, deref(bv), deref(bv)); },
       "(expression bool || " + C + C + ") "},
      {[&] { return new (ctx) ir_swizzle(deref(a), 1, 0, 0, 0, 2); }, "(swiz yx " + A + ")"},
      {[&] { return new (ctx) ir_swizzle(deref(a), 3, 3, 3, 3, 4); }, "(swiz wwww " + A + ")"},
      {[&] { return new (ctx) ir_dereference_array(arr, I({1})); }, "(array_ref " + ARR + "(constant int (1)) ) "},
      {[&] { return new (ctx) ir_dereference_record(rec, "b"); }, "(record_ref " + REC + " b) "},
      {[&] {
         // The null condition prints as a constant true. No mask is passed, so the expected xy
         // comes from the vec2 being assigned.
         return new (ctx) ir_assignment(deref(a), F({1, 2}), nullptr);
       },
       "(assign (constant bool (1)) (xy) " + A + " (constant vec2 (1.000000 2.000000)) ) "},
      {[&] {
         // Mask bits map to letters from the lowest up: 0x9 is 1 + 8, so x and w.
         return new (ctx) ir_assignment(deref(a), F({1, 2}), deref(bv), 0x9);
       },
       "(assign " + C + " (xw) " + A + " (constant vec2 (1.000000 2.000000)) ) "},
      {[&] {
         // Calls end with a newline of their own, unlike the other rows.
         return builtin_call("max", glsl_type::float_type, {F({1}), F({2})});
       },
       "(call max ((constant float (1.000000)) (constant float (2.000000)) ))\n"},
      {[&] { return ir_call::make_error_call(ctx); }, "(call (null) ())\n"},
      {[&] { return new (ctx) ir_return(); }, "(return)"},
      {[&] { return new (ctx) ir_return(F({1})); }, "(return (constant float (1.000000)) )"},
      {[&] { return new (ctx) ir_discard(); }, "(discard )"},
      {[&] { return new (ctx) ir_discard(deref(bv)); }, "(discard  " + C + ")"},
      {[&] { return new (ctx) ir_loop_jump(ir_loop_jump_break); }, "break"},
      {[&] { return new (ctx) ir_loop_jump(ir_loop_jump_continue); }, "continue"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(printed(r.make()), r.want);
  }
}

TEST_F(IrPrint, Textures) {
  ir_variable *sampler = var(type_named("sampler2D"), "s", ir_var_uniform);
  ir_variable *coord = var(glsl_type::vec2_type, "c");
  const std::string S = fmt("(var_ref s@%p) ", (void *)sampler);
  const std::string CO = fmt("(var_ref c@%p) ", (void *)coord);
  // Sets what all five operations share; the fields that differ are filled in afterwards.
  auto texture = [&](ir_texture_op_kind op) {
    auto *t = new (ctx) ir_texture(op);
    t->bind_sampler(deref(sampler));
    t->coordinate = deref(coord);
    return t;
  };

  ir_texture *tex = texture(ir_tex);
  ir_texture *txb = texture(ir_txb);
  // These two replace the placeholders seen in the plain tex output: the divisor stands where `1`
  // was and the comparison value where `()` was.
  txb->proj_divisor = F({2});
  txb->shadow_comparitor = F({0.5});
  txb->bias = F({1});
  ir_texture *txl = texture(ir_txl);
  txl->lod = F({3});
  ir_texture *txf = texture(ir_txf);
  // Three different offsets, one negative, show both the order and the sign. The other textures
  // leave them alone and print zeros.
  txf->offsets[0] = 1;
  txf->offsets[1] = -2;
  txf->offsets[2] = 3;
  txf->lod = I({0});
  ir_texture *txd = texture(ir_txd);
  txd->dPdx = F({1, 0});
  txd->dPdy = F({0, 1});

  // The slots after the coordinate are offsets, projection divisor and shadow comparison value;
  // what belongs to one operation only comes last.
  EXPECT_EQ(printed(tex), "(tex " + S + " " + CO + " (0 0 0) 1 () )");
  EXPECT_EQ(printed(txb), "(txb " + S + " " + CO +
                              " (0 0 0) (constant float (2.000000))  (constant float (0.500000))  "
                              "(constant float (1.000000)) )");
  EXPECT_EQ(printed(txl), "(txl " + S + " " + CO + " (0 0 0) 1 () (constant float (3.000000)) )");
  // A txf prints neither divisor nor comparison value, so its level of detail directly follows the
  // offsets.
  EXPECT_EQ(printed(txf), "(txf " + S + " " + CO + " (1 -2 3)  (constant int (0)) )");
  // Both derivatives share one extra pair of parentheses, x before y.
  EXPECT_EQ(printed(txd), "(txd " + S + " " + CO +
                              " (0 0 0) 1 () ((constant vec2 (1.000000 0.000000))  (constant vec2 "
                              "(0.000000 1.000000)) ))");
}

TEST_F(IrPrint, IfAndLoopBlocks) {
  ir_variable *b = var(glsl_type::bool_type, "b");
  const std::string B_ = fmt("(var_ref b@%p) ", (void *)b);

  auto *no_else = new (ctx) ir_if(deref(b));
  no_else->then_list.push_tail(new (ctx) ir_loop_jump(ir_loop_jump_break));
  // An empty else list shrinks to `()` on a line of its own, whereas an empty loop body still
  // opens and closes on separate lines.
  EXPECT_EQ(printed(no_else), "(if " + B_ + "(\n  break\n)\n())\n");

  auto *with_else = new (ctx) ir_if(deref(b));
  with_else->then_list.push_tail(new (ctx) ir_loop_jump(ir_loop_jump_break));
  with_else->else_list.push_tail(new (ctx) ir_loop_jump(ir_loop_jump_continue));
  EXPECT_EQ(printed(with_else), "(if " + B_ + "(\n  break\n)\n(\n  continue\n))\n");

  auto *plain = new (ctx) ir_loop();
  plain->body.push_tail(new (ctx) ir_loop_jump(ir_loop_jump_break));
  // The four empty groups stand for counter, start, limit and increment, in that order.
  EXPECT_EQ(printed(plain), "(loop () () () () (\n  break\n))\n");

  ir_variable *i = var(glsl_type::int_type, "i");
  auto *counted = new (ctx) ir_loop();
  counted->counter = i;
  counted->from = I({0});
  counted->to = I({4});
  counted->increment = I({1});
  // Set for completeness of the loop, but the expected text shows no comparison operator. The
  // counter appears as a full declaration, not as a reference.
  counted->comparitor = ir_binop_less;
  EXPECT_EQ(printed(counted), fmt("(loop ((declare () int i@%p)) ((constant int (0)) ) "
                                  "((constant int (4)) ) ((constant int (1)) ) (\n))\n",
                                  (void *)i));

  /* Nested blocks indent by two blanks per level. */
  auto *outer = new (ctx) ir_loop();
  auto *inner = new (ctx) ir_if(deref(b));
  inner->then_list.push_tail(new (ctx) ir_loop_jump(ir_loop_jump_break));
  outer->body.push_tail(inner);
  // The blank line comes from two newlines: the inner if ends with one and the loop body adds one
  // after each statement.
  EXPECT_EQ(printed(outer), "(loop () () () () (\n  (if " + B_ + "(\n    break\n  )\n  ())\n\n))\n");
}

TEST_F(IrPrint, FunctionsAndSignatures) {
  auto *f = new (ctx) ir_function("main");
  auto *bare = new (ctx) ir_function_signature(glsl_type::void_type);
  // Adding the signature to the list does not set this back pointer, so it is set by hand.
  bare->function = f;
  bare->body.push_tail(new (ctx) ir_return());
  f->signatures.push_tail(bare);
  EXPECT_EQ(printed(f),
            "(function main\n"
            "  (signature void\n"
            "    (parameters\n"
            "    )\n"
            "    (\n"
            "      (return)\n"
            "    ))\n"
            "\n"
            ")\n\n");

  // Printed on its own, a signature starts at the left margin; inside a function the same layout
  // moves in by two blanks. The parameter uses the ordinary declaration format.
  auto *with_param = new (ctx) ir_function_signature(glsl_type::float_type);
  ir_variable *p = var(glsl_type::float_type, "p", ir_var_in);
  with_param->parameters.push_tail(p);
  EXPECT_EQ(printed(with_param), fmt("(signature float\n"
                                     "  (parameters\n"
                                     "    (declare (in ) float p@%p)\n"
                                     "  )\n"
                                     "  (\n"
                                     "  ))\n",
                                     (void *)p));
}

TEST_F(IrPrint, WholeListWithStructurePreamble) {
  const glsl_type *s = record("S");
  ir_variable *v = var(s, "v");
  auto *f = new (ctx) ir_function("f");
  exec_list list;
  list.push_tail(v);
  list.push_tail(f);
  list.push_tail(new (ctx) ir_return());

  // The declaration and the return are each followed by one newline. The function gets none,
  // because its own text already ends with two. One more newline precedes the closing parenthesis.
  const std::string body =
      fmt("(\n(declare () S@%p v@%p)\n(function f\n)\n\n(return)\n\n)", (const void *)s, (void *)v);
  // Lists the name, the name with its address, the field count and then one tabbed line per field.
  const std::string preamble = fmt("(structure (S) (S@%p) (2) (\n\t((float)(a))\n\t((vec2)(b))\n)\n", (const void *)s);

  // The capture is written out because printed() handles a single node, not a list.
  testing::internal::CaptureStderr();
  print_ir_list(&list, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), body);

  glsl_compile_options options;
  options.api = API_OPENGL;
  // A parse state without structures must give the same text as no state at all.
  auto *state = new (ctx) _vorn_glsl_parse_state(options, GL_FRAGMENT_SHADER, ctx);
  testing::internal::CaptureStderr();
  print_ir_list(&list, state);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), body) << "no structures declared";

  // The array has two entries but the count is 1, so a single preamble shows that the printer goes
  // by the count. The state keeps only a pointer, so the array has to last until the list is
  // printed.
  const glsl_type *structures[] = {s, s};
  state->struct_types = structures;
  state->struct_type_count = 1;
  testing::internal::CaptureStderr();
  print_ir_list(&list, state);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), preamble + body);
}

}  // namespace
