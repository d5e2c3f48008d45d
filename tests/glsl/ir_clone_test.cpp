/*
 * Checks that cloning IR nodes gives an independent tree: same class, type and printed text, new
 * nodes owned by the requested ralloc context, and references resolved through an optional hash
 * table. The fixture keeps the source under `ctx` and sends copies to `copy_ctx`, so a node's
 * ralloc parent tells which tree it belongs to. Cloning a declaration with a table records source
 * and copy, and cloning a use looks the source up there. Tests that pass a table therefore clone
 * declarations before the code that names them; where no entry or no table exists, the source's
 * own object is expected.
 */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_print_visitor.h"
#include "ir_value_test_util.h"
#include "util/hash_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// The printer's output is taken by capturing stderr. gtest permits one stderr capture at a time,
// so a call must not be made while another capture is open.
std::string printed(ir_instruction *ir) {
  testing::internal::CaptureStderr();
  print_ir_node(ir);
  return testing::internal::GetCapturedStderr();
}

// Callback for visit_with_callback; `data` has to point to a vector of exactly this element type,
// since the cast is unchecked.
void collect(ir_instruction *ir, void *data) { static_cast<std::vector<ir_instruction *> *>(data)->push_back(ir); }

// Flattens a tree into the order in which the visitor reports its nodes. A node reported twice is
// stored twice, so sizes can be compared between two trees.
std::vector<ir_instruction *> nodes_of(ir_instruction *ir) {
  std::vector<ir_instruction *> nodes;
  visit_with_callback(ir, collect, &nodes);
  return nodes;
}

class IrClone : public IrValueTest {
 protected:
  // The base set-up goes first because copy_ctx is made a child of the inherited `ctx`. Being a
  // child, it is released together with `ctx` and needs no free of its own.
  void SetUp() override {
    IrValueTest::SetUp();
    copy_ctx = ralloc_new_context(ctx);
  }

  // Keys are compared as pointers, so two variables with equal names are separate entries. The
  // fixture holds on to the table and destroys it, so a test must not do so itself.
  hash_table *new_table() {
    hash_table *ht = hash_table_create(0, hash_table_pointer_shift_hash, hash_table_pointer_differs);
    tables.push_back(ht);
    return ht;
  }
  // No ralloc context is given when a table is created, so each one needs this explicit destroy,
  // done before the base class tears down its own state.
  void TearDown() override {
    for (hash_table *ht : tables)
      hash_table_destroy(ht);
    IrValueTest::TearDown();
  }

  // Builds a function with a single signature, linked in both directions: the signature points to
  // its function and sits in the function's list. It is marked defined even for an empty body. The
  // body nodes are linked in as they are, not copied, so a node must not be given to two
  // functions.
  ir_function *function_with(const char *name, const glsl_type *ret, std::initializer_list<ir_instruction *> body) {
    auto *f = new (ctx) ir_function(name);
    auto *sig = new (ctx) ir_function_signature(ret);
    sig->function = f;
    sig->defined = true;
    for (ir_instruction *ir : body)
      sig->body.push_tail(ir);
    f->signatures.push_tail(sig);
    return f;
  }
  // The cast is unchecked and the function must have a signature; the functions here come from
  // function_with or are clones of its result, so they have exactly one.
  static ir_function_signature *first_signature(ir_function *f) {
    return static_cast<ir_function_signature *>(f->signatures.get_head());
  }

  // Owner asked for by the clones. It differs from `ctx`, so a node left under the source's
  // context shows up in a ralloc_parent check.
  void *copy_ctx = nullptr;
  std::vector<hash_table *> tables;
};

/* Every node class: the copy is a new tree of the same shape under the new
 * context, sharing no node with the source. Without a table, dereferences
 * keep their variables, so the printed forms are the same text. */
TEST_F(IrClone, EveryClassCopiesDeeplyUnderTheNewContext) {
  ir_variable *v = var(glsl_type::vec4_type, "v");
  ir_variable *s = var(type_named("sampler2D"), "s", ir_var_uniform);
  ir_variable *arr = var(glsl_type::array_of(glsl_type::vec4_type, 3), "arr");
  static const glsl_record_field fields[] = {{glsl_type::float_type, "f"}, {glsl_type::vec2_type, "g"}};
  const glsl_type *rec = glsl_type::record_of(fields, 2, "R");
  ir_variable *r = var(rec, "r");

  auto texture = [&](ir_texture_op_kind op) {
    auto *t = new (ctx) ir_texture(op);
    t->bind_sampler(deref(s));
    t->coordinate = new (ctx) ir_swizzle(deref(v), 0, 1, 0, 0, 2);
    t->offsets[0] = -1;
    t->offsets[2] = 7;
    // lod_operands returns the number of operands this kind of lookup uses and the addresses of
    // their fields, so writing through the slots fills the right ones without a switch on `op`.
    // Operand i gets the value i + 1, so with two operands, 1.0 and 2.0, a swap would be visible.
    ir_rvalue **slots[2];
    const unsigned n = t->lod_operands(slots);
    for (unsigned i = 0; i < n; i++)
      *slots[i] = F({double(i + 1)});
    // Only the plain lookup gets a projector and a comparison value; the other kinds cover a
    // texture node without them.
    if (op == ir_tex) {
      t->proj_divisor = F({2});
      t->shadow_comparitor = F({0.5});
    }
    return t;
  };
  auto loop = [&]() {
    auto *l = new (ctx) ir_loop();
    l->body.push_tail(new (ctx) ir_loop_jump(ir_loop_jump_continue));
    l->body.push_tail(new (ctx) ir_loop_jump(ir_loop_jump_break));
    return l;
  };
  // The two discards differ on purpose, one with a condition and one without, so both forms are
  // copied inside one tree, next to a return that carries a value.
  auto branch = [&]() {
    auto *i = new (ctx) ir_if(B({1}));
    i->then_list.push_tail(new (ctx) ir_discard(B({0})));
    i->else_list.push_tail(new (ctx) ir_return(F({1})));
    i->else_list.push_tail(new (ctx) ir_discard());
    return i;
  };
  // The values must follow the field order of `rec`: one float for "f", then two floats for "g".
  auto structure = [&]() {
    exec_list values;
    values.push_tail(F({1}));
    values.push_tail(F({2, 3}));
    return new (ctx) ir_constant(rec, &values);
  };
  auto array = [&]() {
    exec_list values;
    values.push_tail(I({1}));
    values.push_tail(I({2}));
    return new (ctx) ir_constant(glsl_type::array_of(glsl_type::int_type, 2), &values);
  };

  struct Row {
    const char *what;
    std::function<ir_instruction *()> make;
  };
  const Row rows[] = {
      {"expression", [&] { return new (ctx) ir_expression(ir_binop_add, deref(v), F({1})); }},
      {"vector expression",
       [&] {
         // Three scalars make a vec3 and leave the fourth operand null, so the clone has to pass
         // over an absent operand.
         return new (ctx) ir_expression(ir_quadop_vector, glsl_type::vec3_type, F({1}), F({2}), F({3}), nullptr);
       }},
      {"tex", [&] { return texture(ir_tex); }},
      {"txb", [&] { return texture(ir_txb); }},
      {"txl", [&] { return texture(ir_txl); }},
      {"txf", [&] { return texture(ir_txf); }},
      {"txd", [&] { return texture(ir_txd); }},
      {"swizzle", [&] { return new (ctx) ir_swizzle(deref(v), 3, 3, 1, 0, 4); }},
      {"array dereference", [&] { return new (ctx) ir_dereference_array(arr, I({2})); }},
      {"record dereference", [&] { return new (ctx) ir_dereference_record(r, "g"); }},
      {"assignment",
       [&] {
         return new (ctx) ir_assignment(deref(v), F({1, 2, 3, 4}), B({1}));
       }},
      {"assignment with a mask",
       [&] {
         // Mask 0x9 is binary 1001, which selects channels 0 and 3. Two channels are written,
         // which is why the value has two components although the target has four.
         return new (ctx) ir_assignment(deref(v), F({1, 2}), nullptr, 0x9);
       }},
      {"numeric constant",
       [&] {
         return M(2, 2, {1, 2, 3, 4});
       }},
      {"bool constant",
       [&] {
         return B({1, 0, 1});
       }},
      {"structure constant", structure},
      {"array constant", array},
      {"if", branch},
      {"loop", loop},
      {"return without value", [&] { return new (ctx) ir_return(); }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ir_instruction *source = row.make();
    ir_instruction *copy = source->clone(copy_ctx, nullptr);
    // The lines below dereference the copy, so a null has to end the test here; the remaining rows
    // are then not run.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->class_tag, source->class_tag);
    EXPECT_EQ(copy->type, source->type);
    // Equal text shows equal shape and values but says nothing about identity, which the node walk
    // below checks.
    EXPECT_EQ(printed(copy), printed(source));

    const std::vector<ir_instruction *> source_nodes = nodes_of(source);
    const std::set<ir_instruction *> originals(source_nodes.begin(), source_nodes.end());
    const std::vector<ir_instruction *> copy_nodes = nodes_of(copy);
    // Both trees are walked by the same visitor, so a node dropped or added by the clone changes
    // the count.
    EXPECT_EQ(copy_nodes.size(), source_nodes.size());
    for (ir_instruction *node : copy_nodes) {
      // With a null table the copy names the source's own variables, so a variable met in the walk
      // is shared by design and keeps its old parent.
      if (node->as_variable() != nullptr)
        continue;
      EXPECT_EQ(originals.count(node), 0u) << "shares a node with the source";
      // The copied nodes are direct children of the context, not of the node above them in the
      // tree.
      EXPECT_EQ(ralloc_parent(node), copy_ctx);
    }
  }
}

// An array constant has two levels to copy, the element constants and the array holding their
// pointers. The elements must be new objects with equal values, and the pointer array must belong
// to the copied constant, so that it is released with it.
TEST_F(IrClone, ConstantPartsAreCopiesToo) {
  exec_list values;
  values.push_tail(I({1}));
  values.push_tail(I({2}));
  const glsl_type *arr = glsl_type::array_of(glsl_type::int_type, 2);
  auto *a = new (ctx) ir_constant(arr, &values);
  ir_constant *copy = a->clone(copy_ctx, nullptr);
  for (int i = 0; i < 2; i++) {
    EXPECT_NE(copy->array_element_at(i), a->array_element_at(i));
    EXPECT_TRUE(same_constant(copy->array_element_at(i), a->array_element_at(i)));
  }
  EXPECT_EQ(ralloc_parent(copy->elements), copy);
  EXPECT_TRUE(copy->same_value_as(a));
}

// Each property is set by hand on the source and read back from the copy. `used` is the exception:
// it is set on the source and must be clear in the copy, so uses of the copy are recorded afresh.
TEST_F(IrClone, VariableCopiesEveryFlagButUse) {
  void *decl_ctx = ralloc_new_context(ctx);
  auto *v = new (decl_ctx) ir_variable(glsl_type::vec4_type, "gl_FragCoord", ir_var_in);
  v->highest_array_index = 5;
  v->read_only = 1;
  v->centroid = 1;
  v->invariant = 1;
  v->used = 1;
  v->interpolation = ir_var_noperspective;
  v->whole_array_assignable = 1;
  v->origin_upper_left = 1;
  v->pixel_center_integer = 1;
  v->location_given = 1;
  v->location = 12;
  v->extension_name = "GL_ARB_fragment_coord_conventions";
  v->const_value = F({1, 2, 3, 4});

  ir_variable *copy = v->clone(copy_ctx, nullptr);
  EXPECT_STREQ(copy->name, "gl_FragCoord");
  // Compares pointers, not text: the copy has its own string, and the next check shows that it is
  // released with the copied variable.
  EXPECT_NE(copy->name, v->name);
  EXPECT_EQ(ralloc_parent(copy->name), copy);
  EXPECT_EQ(copy->type, v->type);
  EXPECT_EQ(copy->mode, unsigned(ir_var_in));
  EXPECT_EQ(copy->highest_array_index, 5u);
  EXPECT_TRUE(copy->read_only);
  EXPECT_TRUE(copy->centroid);
  EXPECT_TRUE(copy->invariant);
  EXPECT_FALSE(copy->used);
  EXPECT_EQ(copy->interpolation, unsigned(ir_var_noperspective));
  EXPECT_TRUE(copy->whole_array_assignable);
  EXPECT_TRUE(copy->origin_upper_left);
  EXPECT_TRUE(copy->pixel_center_integer);
  EXPECT_TRUE(copy->location_given);
  EXPECT_EQ(copy->location, 12);
  // Also a pointer comparison, but with the opposite expectation to the name: the extension string
  // is shared between source and copy.
  EXPECT_EQ(copy->extension_name, v->extension_name);
  ASSERT_NE(copy->const_value, nullptr);
  EXPECT_NE(copy->const_value, v->const_value);
  EXPECT_TRUE(same_constant(copy->const_value, v->const_value));

  /* A sampler variable copied from a writable one stays writable. */
  ir_variable *sampler = var(type_named("sampler2D"), "s");
  // Cleared after construction, so the expected value comes from the source's flag and not from
  // the sampler type.
  sampler->read_only = 0;
  EXPECT_FALSE(sampler->clone(copy_ctx, nullptr)->read_only);
}

TEST_F(IrClone, WithATableVariablesAreRemappedWithoutOneNot) {
  ir_variable *v = var(glsl_type::float_type, "v");
  ir_dereference_variable *d = deref(v);

  hash_table *ht = new_table();
  // Has to come before the dereference is cloned: this call stores the pair v and v_copy that the
  // dereference then finds.
  ir_variable *v_copy = v->clone(copy_ctx, ht);
  EXPECT_EQ(hash_table_lookup(ht, v), v_copy);
  EXPECT_EQ(d->clone(copy_ctx, ht)->variable, v_copy);

  // A table is present but has no entry for this variable, and the dereference falls back to the
  // source variable just as with a null table.
  ir_variable *unmapped = var(glsl_type::float_type, "elsewhere");
  EXPECT_EQ(deref(unmapped)->clone(copy_ctx, ht)->variable, unmapped);
  EXPECT_EQ(d->clone(copy_ctx, nullptr)->variable, v);
}

TEST_F(IrClone, ListCopyRefersToCopiedDeclarations) {
  ir_variable *global = var(glsl_type::float_type, "g");
  ir_variable *outside = var(glsl_type::float_type, "outside");
  ir_function *helper = function_with("helper", glsl_type::float_type, {new (ctx) ir_return(deref(global))});
  ir_function *external = function_with("external", glsl_type::float_type, {});

  // Shared by both calls, which works because it is empty and no argument node could end up in two
  // lists.
  exec_list no_args;
  auto *local_call = new (ctx) ir_call(first_signature(helper), &no_args);
  auto *external_call = new (ctx) ir_call(first_signature(external), &no_args);
  ir_function *main_fn = function_with("main", glsl_type::void_type,
                                       {new (ctx) ir_assignment(deref(global), local_call, nullptr),
                                        new (ctx) ir_assignment(deref(outside), external_call, nullptr)});

  // Declarations precede their uses. `outside` and `external` are left out, so references to them
  // have no copy to turn to.
  exec_list in;
  in.push_tail(global);
  in.push_tail(helper);
  in.push_tail(main_fn);
  exec_list out;
  clone_instruction_list(copy_ctx, &out, &in);
  ASSERT_EQ(out.length(), 3u);

  // The casts rely on the input order and on the length checked above; the class checks that
  // follow confirm them before class-specific fields are read.
  auto *global_copy = static_cast<ir_variable *>(out.get_head());
  auto *helper_copy = static_cast<ir_function *>(global_copy->next);
  auto *main_copy = static_cast<ir_function *>(helper_copy->next);
  ASSERT_NE(global_copy->as_variable(), nullptr);
  ASSERT_NE(helper_copy->as_function(), nullptr);
  ASSERT_NE(main_copy->as_function(), nullptr);
  EXPECT_NE(global_copy, global);

  ir_function_signature *helper_sig = first_signature(helper_copy);
  EXPECT_EQ(helper_sig->function, helper_copy);
  auto *ret = static_cast<ir_return *>(helper_sig->body.get_head());
  // No table was passed in, so the list clone itself has to carry the mapping from one instruction
  // to the next.
  EXPECT_EQ(ret->value->as_dereference_variable()->variable, global_copy);

  ir_function_signature *main_sig = first_signature(main_copy);
  auto *first = static_cast<ir_assignment *>(main_sig->body.get_head());
  auto *second = static_cast<ir_assignment *>(first->next);
  EXPECT_EQ(first->lhs->as_dereference_variable()->variable, global_copy);
  EXPECT_EQ(first->rhs->as_call()->callee, helper_sig) << "re-pointed at the copy";
  EXPECT_EQ(second->lhs->as_dereference_variable()->variable, outside);
  EXPECT_EQ(second->rhs->as_call()->callee, first_signature(external)) << "outside the list";
  EXPECT_NE(first->rhs, local_call);
}

// Cloning the function covers its signature, parameters and body with one table. The parameter's
// copy must be recorded before the body is cloned, or the return would still read the source's
// `p`.
TEST_F(IrClone, SignatureParametersAreRemappedInTheBody) {
  ir_variable *p = var(glsl_type::float_type, "p", ir_var_in);
  ir_function *f = function_with("f", glsl_type::float_type, {new (ctx) ir_return(deref(p))});
  ir_function_signature *sig = first_signature(f);
  sig->parameters.push_tail(p);
  sig->builtin = true;

  hash_table *ht = new_table();
  ir_function *copy = f->clone(copy_ctx, ht);
  ir_function_signature *sig_copy = first_signature(copy);
  // Signatures are entered in the table as well as variables, keyed by the source signature.
  EXPECT_EQ(hash_table_lookup(ht, sig), sig_copy);
  EXPECT_STREQ(copy->name, "f");
  EXPECT_TRUE(sig_copy->defined);
  EXPECT_TRUE(sig_copy->builtin);
  EXPECT_EQ(sig_copy->return_type, glsl_type::float_type);
  auto *p_copy = static_cast<ir_variable *>(sig_copy->parameters.get_head());
  EXPECT_NE(p_copy, p);
  auto *ret = static_cast<ir_return *>(sig_copy->body.get_head());
  EXPECT_EQ(ret->value->as_dereference_variable()->variable, p_copy);

  // A prototype keeps the parameters and the builtin flag but drops the body, so it is not
  // defined. It belongs to no function until a caller attaches it.
  ir_function_signature *proto = sig->clone_prototype(copy_ctx, nullptr);
  EXPECT_FALSE(proto->defined);
  EXPECT_TRUE(proto->builtin);
  EXPECT_TRUE(proto->body.is_empty());
  EXPECT_EQ(proto->parameters.length(), 1u);
  EXPECT_EQ(proto->function, nullptr);
}

TEST_F(IrClone, LoopKeepsItsCounterAndControls) {
  ir_variable *i = var(glsl_type::int_type, "i");
  auto *l = new (ctx) ir_loop();
  // The counter is a bare variable pointer, not a dereference node, so the loop's clone has to
  // look it up in the table itself.
  l->counter = i;
  l->from = I({0});
  l->to = I({4});
  l->increment = I({1});
  l->comparitor = ir_binop_less;
  l->body.push_tail(new (ctx) ir_assignment(deref(i), I({2}), nullptr));

  hash_table *ht = new_table();
  ir_variable *i_copy = i->clone(copy_ctx, ht);
  ir_loop *copy = l->clone(copy_ctx, ht);
  EXPECT_EQ(copy->counter, i_copy) << "a counter cloned with the code names its copy";
  // This table is new and empty, unlike `ht`, so the lookup misses and the source variable stays.
  EXPECT_EQ(l->clone(copy_ctx, new_table())->counter, i) << "one declared outside keeps the source";
  EXPECT_EQ(l->clone(copy_ctx, nullptr)->counter, i);
  EXPECT_EQ(copy->comparitor, int(ir_binop_less));
  EXPECT_TRUE(same_constant(copy->from->as_constant(), I({0})));
  EXPECT_TRUE(same_constant(copy->to->as_constant(), I({4})));
  EXPECT_TRUE(same_constant(copy->increment->as_constant(), I({1})));
  EXPECT_NE(copy->from, l->from);
  auto *body = static_cast<ir_assignment *>(copy->body.get_head());
  EXPECT_EQ(body->lhs->as_dereference_variable()->variable, i_copy) << "the body is";
}

// An error call has no callee, so cloning must cope with a null there. An ordinary call cloned
// without a table keeps its callee but gets new argument nodes.
TEST_F(IrClone, ErrorCallStaysAnErrorCall) {
  ir_call *copy = ir_call::make_error_call(ctx)->clone(copy_ctx, nullptr);
  EXPECT_EQ(copy->type, glsl_type::error_type);
  EXPECT_EQ(copy->callee, nullptr);
  EXPECT_TRUE(copy->arguments.is_empty());

  ir_call *call = builtin_call("max", glsl_type::float_type, {F({1}), F({2})});
  ir_call *call_copy = call->clone(copy_ctx, nullptr);
  EXPECT_EQ(call_copy->callee, call->callee);
  EXPECT_EQ(call_copy->arguments.length(), 2u);
  EXPECT_NE(call_copy->arguments.get_head(), call->arguments.get_head());
}

// The last constructor argument is the component count: only the selectors 2, 2 are used, giving a
// vec2 from a vec3. Reading component 2 twice is what sets `repeats`.
TEST_F(IrClone, SwizzleTypeFollowsTheCopiedOperand) {
  auto *s = new (ctx) ir_swizzle(F({1, 2, 3}), 2, 2, 0, 0, 2);
  ir_swizzle *copy = s->clone(copy_ctx, nullptr);
  EXPECT_EQ(copy->type, glsl_type::vec2_type);
  EXPECT_TRUE(copy->mask.repeats);
  EXPECT_EQ(copy->component(0), 2u);
}

TEST_F(IrClone, ConstantOfAnUnexpectedTypeIsFatal) {
  // The threadsafe style runs the test again from its start in a child process, so the set-up
  // before EXPECT_DEATH, make_zero included, has to succeed there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ir_constant *bad = ir_constant::make_zero(ctx, type_named("sampler2D"));
  EXPECT_DEATH(bad->clone(copy_ctx, nullptr), "unexpected base type");
}

}  // namespace
