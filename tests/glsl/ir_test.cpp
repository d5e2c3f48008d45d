/*
 * Builds IR nodes by hand and checks what their constructors and queries give: class tags, casts,
 * result types, assignability, write masks, ownership and the move between contexts. Nodes are
 * allocated with new (ctx), so they belong to a ralloc context and are not deleted one by one. The
 * helpers var, deref, constant and type_named come with the IrTest fixture and keep the trees
 * short. Many tests are tables whose rows pair a node with its expected answer, with a trace
 * naming the row that failed. The last test releases one context on purpose to show that moved
 * nodes no longer depend on it.
 */
#include "glsl/ir.h"

#include "glsl/glsl_types.h"
#include "glsl/ir_visitor.h"
#include "util/ralloc.h"
#include "ir_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/* ---- class tags and casts ---- */

struct CastRow {
  // The node to ask. The casts column lists names separated by blanks, in the order in which
  // casts_of() tries them, because the two strings are compared as a whole.
  ir_instruction *node;
  ir_class_tag tag;
  const char *casts; /* the as_* that return the node */
};

// Tries the as_* casts one after another and joins the names of those that answer. A cast that
// answers wrongly therefore shows up in the string, just as a missing one does.
std::string casts_of(ir_instruction *ir) {
  std::string s;
  auto add = [&](const void *p, const char *name) {
    if (p == nullptr)
      return;
    // A cast must return the node's own address. Comparing as void pointers keeps the compiler
    // from adjusting either side to a common base class.
    EXPECT_EQ(p, static_cast<const void *>(ir)) << name;
    s += s.empty() ? name : std::string(" ") + name;
  };
  add(ir->as_variable(), "variable");
  add(ir->as_function(), "function");
  add(ir->as_rvalue(), "rvalue");
  add(ir->as_dereference(), "dereference");
  add(ir->as_dereference_array(), "dereference_array");
  add(ir->as_dereference_variable(), "dereference_variable");
  add(ir->as_expression(), "expression");
  add(ir->as_loop(), "loop");
  add(ir->as_assignment(), "assignment");
  add(ir->as_call(), "call");
  add(ir->as_return(), "return");
  add(ir->as_if(), "if");
  add(ir->as_swizzle(), "swizzle");
  add(ir->as_constant(), "constant");
  add(ir->as_discard(), "discard");
  return s;
}

TEST_F(IrTest, EveryClassCarriesItsTagAndAnswersItsOwnCasts) {
  ir_variable *v = var(glsl_type::vec4_type, "v");
  // Used twice in the table, once as the callee of the call and once as a node of its own.
  auto *sig = new (ctx) ir_function_signature(glsl_type::void_type);
  exec_list no_args;
  // The checks after the loop pick rows 1 and 11, the assignment and the if, by index, so a row
  // inserted earlier shifts them. An empty string means that none of the casts tried by casts_of()
  // fits, as with the signature and the loop jump. A texture answers only as an rvalue.
  const CastRow rows[] = {
      {v, ir_type_variable, "variable"},
      {new (ctx) ir_assignment(deref(v), deref(v), nullptr), ir_type_assignment, "assignment"},
      {new (ctx) ir_call(sig, &no_args), ir_type_call, "rvalue call"},
      {constant(1.0f), ir_type_constant, "rvalue constant"},
      {new (ctx) ir_dereference_array(v, constant(0)), ir_type_dereference_array,
       "rvalue dereference dereference_array"},
      {new (ctx) ir_dereference_record(v, "f"), ir_type_dereference_record, "rvalue dereference"},
      {deref(v), ir_type_dereference_variable, "rvalue dereference dereference_variable"},
      {new (ctx) ir_discard(), ir_type_discard, "discard"},
      {new (ctx) ir_expression(ir_unop_neg, deref(v)), ir_type_expression, "rvalue expression"},
      {new (ctx) ir_function("f"), ir_type_function, "function"},
      {sig, ir_type_function_signature, ""},
      {new (ctx) ir_if(constant(true)), ir_type_if, "if"},
      {new (ctx) ir_loop(), ir_type_loop, "loop"},
      {new (ctx) ir_loop_jump(ir_loop_jump_break), ir_type_loop_jump, ""},
      {new (ctx) ir_return(), ir_type_return, "return"},
      {new (ctx) ir_swizzle(deref(v), 0, 0, 0, 0, 1), ir_type_swizzle, "rvalue swizzle"},
      {new (ctx) ir_texture(ir_tex), ir_type_texture, "rvalue"},
  };
  for (const CastRow &r : rows) {
    SCOPED_TRACE(r.tag);
    EXPECT_EQ(r.node->class_tag, r.tag);
    EXPECT_EQ(casts_of(r.node), r.casts);
    // Placement new with ctx must make ctx the direct parent, and a new node must not be linked
    // into a list yet.
    EXPECT_EQ(ralloc_parent(r.node), ctx);
    EXPECT_EQ(r.node->next, nullptr);
  }
  /* Statements and functions carry no type. */
  EXPECT_EQ(rows[1].node->type, nullptr);
  EXPECT_EQ(sig->type, nullptr);
  EXPECT_EQ(rows[11].node->type, nullptr);
}

/* The plain visitor: one call of the node's own class, no recursion. */
class RecordingVisitor : public ir_visitor {
 public:
// Expands to one visit override for each class in IR_NODE_CLASSES. The class name is turned into a
// string, so the record tells which overload was called, not just which node arrived. A class
// added to that list is recorded without further work here.
#define IR_RECORD_VISIT(name) \
  void visit(name *ir) override { seen.push_back({#name, ir}); }
  IR_NODE_CLASSES(IR_RECORD_VISIT)
#undef IR_RECORD_VISIT

  std::vector<std::pair<std::string, ir_instruction *>> seen;
};

TEST_F(IrTest, PlainAcceptCallsTheVisitOfTheNodesClassOnly) {
  ir_variable *v = var(glsl_type::float_type, "v");
  exec_list list;
  list.push_tail(v);
  // Has two children, a dereference and a constant. Neither may appear in the record, since the
  // plain visitor does not descend by itself.
  auto *assign = new (ctx) ir_assignment(deref(v), constant(1.0f), nullptr);
  list.push_tail(assign);
  auto *ret = new (ctx) ir_return(deref(v));
  list.push_tail(ret);

  RecordingVisitor rec;
  visit_ir_list(&list, &rec);
  // One entry for each list element, in list order. Visiting children would make the count larger.
  ASSERT_EQ(rec.seen.size(), 3u);
  EXPECT_EQ(rec.seen[0].first, "ir_variable");
  EXPECT_EQ(rec.seen[0].second, v);
  EXPECT_EQ(rec.seen[1].first, "ir_assignment");
  EXPECT_EQ(rec.seen[1].second, assign);
  EXPECT_EQ(rec.seen[2].first, "ir_return");
}

/* ---- variables and functions ---- */

TEST_F(IrTest, VariableStartsUnflaggedWithNameOwnedByIt) {
  // An array, not a literal, so that it can be changed after the variable is built. If the
  // variable kept the pointer, its name would change as well.
  char name[] = "colour";
  ir_variable *v = var(glsl_type::vec4_type, name, ir_var_out);
  name[0] = 'X';
  EXPECT_STREQ(v->name, "colour");
  // Being a ralloc child of the variable, the copy is freed with it and follows it when the
  // variable gets a new parent.
  EXPECT_EQ(ralloc_parent(v->name), v);
  EXPECT_EQ(v->type, glsl_type::vec4_type);
  EXPECT_EQ(v->mode, ir_var_out);
  // Zero could be mistaken for a real location, so a new variable starts at -1, with
  // location_given unset.
  EXPECT_EQ(v->location, -1);
  EXPECT_EQ(v->highest_array_index, 0u);
  EXPECT_FALSE(v->read_only || v->centroid || v->invariant || v->used || v->whole_array_assignable ||
               v->origin_upper_left || v->pixel_center_integer || v->location_given);
  EXPECT_STREQ(v->interpolation_spelling(), "smooth");
  EXPECT_EQ(v->extension_name, nullptr);
  EXPECT_EQ(v->const_value, nullptr);

  // A uniform sampler is read-only from the start, without the caller setting the flag. The next
  // line shows that a variable may also be built without a type.
  EXPECT_TRUE(var(type_named("sampler2D"), "s", ir_var_uniform)->read_only);
  EXPECT_FALSE(var(nullptr, "untyped")->read_only);

  // Indexed by the interpolation value: 0 is smooth, the default seen above. The value 3 lies past
  // the named modes and gives an empty string, not null.
  const char *const spellings[] = {"smooth", "flat", "noperspective", ""};
  for (unsigned i = 0; i < 4; i++) {
    v->interpolation = i;
    EXPECT_STREQ(v->interpolation_spelling(), spellings[i]);
  }
}

TEST_F(IrTest, SignatureParameterQualifiersAreComparedWithoutInvariance) {
  auto *sig = new (ctx) ir_function_signature(glsl_type::void_type);
  EXPECT_FALSE(sig->defined);
  EXPECT_FALSE(sig->builtin);
  EXPECT_TRUE(sig->parameters.is_empty() && sig->body.is_empty());
  sig->parameters.push_tail(var(glsl_type::float_type, "a", ir_var_in));
  sig->parameters.push_tail(var(glsl_type::float_type, "b", ir_var_in));

  // The change is a plain function pointer, so the lambdas in the rows cannot capture anything.
  // Each gets the second parameter of the other list.
  struct Row {
    const char *what;
    void (*change)(ir_variable *);
    const char *mismatch;
  };
  // Invariance is the one changed qualifier that must not count. The other rows change a single
  // property each, so a failure points to the comparison that was missed.
  const Row rows[] = {
      {"same", [](ir_variable *) {}, nullptr},
      {"invariant", [](ir_variable *p) { p->invariant = 1; }, nullptr},
      {"mode", [](ir_variable *p) { p->mode = ir_var_inout; }, "b"},
      {"read_only", [](ir_variable *p) { p->read_only = 1; }, "b"},
      {"interpolation", [](ir_variable *p) { p->interpolation = ir_var_flat; }, "b"},
      {"centroid", [](ir_variable *p) { p->centroid = 1; }, "b"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    exec_list other;
    // The first parameters always agree, so a mismatch can only be found by going on to the second
    // pair.
    other.push_tail(var(glsl_type::float_type, "x", ir_var_in));
    ir_variable *second = var(glsl_type::float_type, "y", ir_var_in);
    other.push_tail(second);
    r.change(second);
    // Parameters are paired by position, not by name: a and b stand against x and y. The name
    // returned comes from the signature's own list, hence b and not y.
    const char *got = sig->first_qualifier_mismatch(&other);
    if (r.mismatch == nullptr)
      EXPECT_EQ(got, nullptr);
    else
      EXPECT_STREQ(got, r.mismatch);
  }

  /* Lists of different length: only the common part is compared. */
  exec_list shorter;
  shorter.push_tail(var(glsl_type::float_type, "x", ir_var_in));
  EXPECT_EQ(sig->first_qualifier_mismatch(&shorter), nullptr);
}

TEST_F(IrTest, TakeParametersDropsTheOldOnes) {
  auto *sig = new (ctx) ir_function_signature(glsl_type::void_type);
  ir_variable *old = var(glsl_type::float_type, "old", ir_var_in);
  sig->parameters.push_tail(old);
  exec_list fresh;
  ir_variable *a = var(glsl_type::float_type, "a", ir_var_in);
  fresh.push_tail(a);
  fresh.push_tail(var(glsl_type::int_type, "b", ir_var_out));
  // The links are part of the nodes, so a node can be in one list only. The new parameters are
  // moved, not copied, which empties the source list and keeps a the same object.
  sig->take_parameters(&fresh);
  EXPECT_TRUE(fresh.is_empty());
  EXPECT_EQ(sig->parameters.length(), 2u);
  EXPECT_EQ(sig->parameters.get_head(), a);
  // The dropped parameter is unlinked as well. A link left in it would still point into a list it
  // no longer belongs to.
  EXPECT_EQ(old->next, nullptr);
}

TEST_F(IrTest, FunctionKnowsWhetherAllSignaturesAreBuiltin) {
  auto *f = new (ctx) ir_function("sin");
  EXPECT_STREQ(f->name, "sin");
  // With no signatures there is none that is not builtin, so the answer is false.
  EXPECT_FALSE(f->has_non_builtin_signature());
  auto *builtin = new (ctx) ir_function_signature(glsl_type::float_type);
  builtin->builtin = 1;
  f->signatures.push_tail(builtin);
  EXPECT_FALSE(f->has_non_builtin_signature());
  // One signature without the builtin flag is enough to turn the answer, even with a builtin one
  // in front of it.
  f->signatures.push_tail(new (ctx) ir_function_signature(glsl_type::vec2_type));
  EXPECT_TRUE(f->has_non_builtin_signature());
}

TEST_F(IrTest, LoopStartsWithoutControls) {
  auto *loop = new (ctx) ir_loop();
  EXPECT_TRUE(loop->body.is_empty());
  EXPECT_EQ(loop->from, nullptr);
  EXPECT_EQ(loop->to, nullptr);
  EXPECT_EQ(loop->increment, nullptr);
  EXPECT_EQ(loop->counter, nullptr);
  // ir_unop_neg is a negation and no comparison, so this starting value describes no loop test. It
  // has to be set together with the loop bounds.
  EXPECT_EQ(loop->comparitor, ir_unop_neg);
}

/* ---- dereference types ---- */

TEST_F(IrTest, DereferenceTypes) {
  // The type of a dereference is worked out when the node is built. Invalid ones get error_type,
  // so callers can go on and test the type.
  const glsl_record_field fields[] = {{glsl_type::vec3_type, "pos"}, {glsl_type::int_type, "n"}};
  const glsl_type *record = glsl_type::record_of(fields, 2, "rec");
  // An array of matrices shows that indexing removes one layer only: the element is a mat2, not
  // one of its columns.
  const glsl_type *array = glsl_type::array_of(glsl_type::mat2_type, 4);
  struct Row {
    const char *what;
    ir_rvalue *node;
    const glsl_type *type;
  };
  // Indexing a matrix gives a column, so mat2x3, with two columns of three rows, gives a vec3.
  // Indexing a vector gives its scalar type, and a scalar cannot be indexed. The cast of nullptr
  // in the last row picks the constructor that takes an rvalue over the one that takes a variable.
  const Row rows[] = {
      {"variable", deref(var(glsl_type::vec2_type, "v")), glsl_type::vec2_type},
      {"null variable", deref(nullptr), glsl_type::error_type},
      {"mat3[i]", new (ctx) ir_dereference_array(var(glsl_type::mat3_type, "m"), constant(1)), glsl_type::vec3_type},
      {"mat2x3[i]", new (ctx) ir_dereference_array(var(glsl_type::mat2x3_type, "m"), constant(1)),
       glsl_type::vec3_type},
      {"vec4[i]", new (ctx) ir_dereference_array(var(glsl_type::vec4_type, "v"), constant(1)), glsl_type::float_type},
      {"bvec2[i]", new (ctx) ir_dereference_array(var(type_named("bvec2"), "v"), constant(1)), glsl_type::bool_type},
      {"int[i]", new (ctx) ir_dereference_array(var(glsl_type::int_type, "i"), constant(0)), glsl_type::error_type},
      {"mat2[4][i]", new (ctx) ir_dereference_array(var(array, "a"), constant(0)), glsl_type::mat2_type},
      {"record.pos", new (ctx) ir_dereference_record(var(record, "r"), "pos"), glsl_type::vec3_type},
      {"record.missing", new (ctx) ir_dereference_record(var(record, "r"), "missing"), glsl_type::error_type},
      {"vec4.pos", new (ctx) ir_dereference_record(var(glsl_type::vec4_type, "v"), "pos"), glsl_type::error_type},
      {"null.pos", new (ctx) ir_dereference_record(static_cast<ir_rvalue *>(nullptr), "pos"), glsl_type::error_type},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.node->type, r.type);
  }
}

TEST_F(IrTest, VariableFormsDereferenceUnderTheVariablesParent) {
  // A child of ctx, so it needs no release of its own, yet it differs from ctx and the parent
  // checks can tell the two apart.
  void *other = ralloc_new_context(ctx);
  auto *v = new (other) ir_variable(glsl_type::mat2_type, "m", ir_var_auto);
  // Given a variable, the constructor makes the inner dereference itself. That hidden node is
  // placed under the variable's parent, not under the ctx used for the outer node.
  auto *elem = new (ctx) ir_dereference_array(v, constant(0));
  ASSERT_NE(elem->array->as_dereference_variable(), nullptr);
  EXPECT_EQ(ralloc_parent(elem->array), other);
  EXPECT_EQ(elem->referenced_variable(), v);
  // One column is only part of the matrix. The element can name its variable but does not stand
  // for the whole of it.
  EXPECT_EQ(elem->whole_variable(), nullptr);

  auto *field = new (ctx) ir_dereference_record(v, "x");
  EXPECT_EQ(ralloc_parent(field->record), other);
  // The field name is copied and owned by the node, as a variable owns its name.
  EXPECT_EQ(ralloc_parent(field->field), field);
  EXPECT_STREQ(field->field, "x");
}

TEST_F(IrTest, ReferencedAndWholeVariableFollowTheChain) {
  const glsl_record_field fields[] = {{glsl_type::vec4_type, "v"}};
  const glsl_type *record = glsl_type::record_of(fields, 1, "holder");
  // The chain built from here is r[1].v.zx: array element, record field, then a swizzle with two
  // components.
  ir_variable *r = var(glsl_type::array_of(record, 2), "r");
  auto *elem = new (ctx) ir_dereference_array(r, constant(1));
  auto *field = new (ctx) ir_dereference_record(elem, "v");
  auto *swiz = new (ctx) ir_swizzle(field, 2, 0, 0, 0, 2);
  for (ir_rvalue *node :
       {static_cast<ir_rvalue *>(elem), static_cast<ir_rvalue *>(field), static_cast<ir_rvalue *>(swiz)}) {
    // Each link passes the question on to the node below it until the plain dereference of r
    // answers.
    EXPECT_EQ(node->referenced_variable(), r);
    EXPECT_EQ(node->whole_variable(), nullptr);
  }
  EXPECT_EQ(deref(r)->whole_variable(), r);
  // A constant has no variable at the end of its chain, so the answer is null and callers must
  // allow for that.
  EXPECT_EQ(constant(1.0f)->referenced_variable(), nullptr);
}

/* ---- assignability ---- */

TEST_F(IrTest, Assignability) {
  // The sampler makes the record as a whole unassignable, while its float member can still be
  // written.
  const glsl_record_field with_sampler[] = {{glsl_type::float_type, "f"}, {type_named("sampler2D"), "s"}};
  const glsl_type *sampler_record = glsl_type::record_of(with_sampler, 2, "with_sampler");
  const glsl_type *record_array = glsl_type::array_of(sampler_record, 2);
  const glsl_type *float_array = glsl_type::array_of(glsl_type::float_type, 3);

  ir_variable *plain = var(glsl_type::vec4_type, "plain");
  ir_variable *constant_var = var(glsl_type::vec4_type, "constant_var");
  constant_var->read_only = 1;
  ir_variable *holder = var(sampler_record, "holder");
  ir_variable *holders = var(record_array, "holders");
  ir_variable *arr = var(float_array, "arr");
  ir_variable *arr_whole = var(float_array, "arr_whole");
  // Whether a whole array may be assigned depends on the language version. The variable carries
  // that as a flag, so the query needs no parse state.
  arr_whole->whole_array_assignable = 1;

  struct Row {
    const char *what;
    ir_rvalue *node;
    bool assignable;
  };
  // What counts is the type of the part being written. A float field of holder is fine, but
  // holders[0] is again a record with a sampler in it. An array element needs no whole-array flag.
  // A swizzle also needs an assignable value below it and no repeated component, since xx would
  // write x twice.
  const Row rows[] = {
      {"vector", deref(plain), true},
      {"read-only", deref(constant_var), false},
      {"sampler", deref(var(type_named("sampler2D"), "s")), false},
      {"record holding a sampler", deref(holder), false},
      {"its float field", new (ctx) ir_dereference_record(holder, "f"), true},
      {"array of such records, element", new (ctx) ir_dereference_array(holders, constant(0)), false},
      {"whole array, 1.10 rules", deref(arr), false},
      {"whole array, later versions", deref(arr_whole), true},
      {"array element", new (ctx) ir_dereference_array(arr, constant(0)), true},
      {"swizzle xy", new (ctx) ir_swizzle(deref(plain), 0, 1, 0, 0, 2), true},
      {"swizzle xx", new (ctx) ir_swizzle(deref(plain), 0, 0, 0, 0, 2), false},
      {"swizzle of read-only", new (ctx) ir_swizzle(deref(constant_var), 0, 1, 0, 0, 2), false},
      {"null variable", deref(nullptr), false},
      {"constant", constant(1.0f), false},
      {"expression", new (ctx) ir_expression(ir_unop_neg, deref(plain)), false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.node->is_assignable(), r.assignable);
  }
}

/* ---- swizzles ---- */

struct MaskRow {
  // The letters to parse for a vector with length components.
  const char *mask;
  unsigned length;
  bool accepted;
  // Expected component indexes. Those past count stay 0, and rejected rows leave the list empty
  // because they are never compared.
  unsigned components[4];
  unsigned count;
  bool repeats;
};

// Google Test finds this through the argument's namespace and uses it in failure messages; without
// it the struct would be shown as raw bytes.
void PrintTo(const MaskRow &r, std::ostream *os) { *os << '"' << r.mask << "\" on size " << r.length; }

class SwizzleMaskString : public IrTest, public ::testing::WithParamInterface<MaskRow> {};

TEST_P(SwizzleMaskString, ParsesOneLetterSet) {
  const MaskRow &r = GetParam();
  // Different from ctx, so that the parent check can show that the parser places the swizzle
  // beside its value.
  void *owner = ralloc_new_context(ctx);
  auto *value = new (owner) ir_dereference_variable(var(glsl_type::by_shape(GLSL_TYPE_FLOAT, r.length, 1), "v"));
  ir_swizzle *s = ir_swizzle::from_mask_string(value, r.mask, r.length);
  // A bad mask gives null and no half-built node, so there is nothing more to check.
  if (!r.accepted) {
    EXPECT_EQ(s, nullptr);
    return;
  }
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ralloc_parent(s), owner);
  EXPECT_EQ(s->value, value);
  EXPECT_EQ(s->mask.count, r.count);
  EXPECT_EQ(bool(s->mask.repeats), r.repeats);
  // All four channels are read, because channels past the count must report 0 and not leftover
  // data.
  for (unsigned i = 0; i < 4; i++)
    EXPECT_EQ(s->component(i), i < r.count ? r.components[i] : 0u) << "channel " << i;
  // The result has as many components as the mask has letters: three for wzy, and a plain float
  // for y.
  EXPECT_EQ(s->type, glsl_type::by_shape(GLSL_TYPE_FLOAT, r.count, 1));
}

// The accepted rows use one letter set each, and ts shows that the order is free: t is 1 and s is
// 0. The rejected ones mix two sets in either order, have no letters or more than four, or name a
// component the vector lacks, such as z on size 2. Capitals, digits and other letters are refused
// too.
INSTANTIATE_TEST_SUITE_P(
    IrTest, SwizzleMaskString,
    ::testing::Values(MaskRow{"xyzw", 4, true, {0, 1, 2, 3}, 4, false},
                      MaskRow{"rgba", 4, true, {0, 1, 2, 3}, 4, false},
                      MaskRow{"stpq", 4, true, {0, 1, 2, 3}, 4, false}, MaskRow{"xxxx", 4, true, {0, 0, 0, 0}, 4, true},
                      MaskRow{"wzy", 4, true, {3, 2, 1, 0}, 3, false}, MaskRow{"ts", 2, true, {1, 0, 0, 0}, 2, false},
                      MaskRow{"aga", 4, true, {3, 1, 3, 0}, 3, true}, MaskRow{"y", 2, true, {1, 0, 0, 0}, 1, false},
                      MaskRow{"xr", 4, false, {}, 0, false}, MaskRow{"rx", 4, false, {}, 0, false},
                      MaskRow{"xyzwx", 4, false, {}, 0, false}, MaskRow{"", 4, false, {}, 0, false},
                      MaskRow{"z", 2, false, {}, 0, false}, MaskRow{"xyz", 2, false, {}, 0, false},
                      MaskRow{"Xy", 4, false, {}, 0, false}, MaskRow{"x1", 4, false, {}, 0, false},
                      MaskRow{"e", 4, false, {}, 0, false}),
    [](const ::testing::TestParamInfo<MaskRow> &info) {
      // Test names must be unique and may hold only letters, digits and underscores. The size is
      // part of the name for that reason, and the leading m covers the empty mask, which becomes
      // m_size4.
      std::string name = std::string(info.param.mask) + "_size" + std::to_string(info.param.length);
      for (char &c : name) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can have.
        if (!isalnum(static_cast<unsigned char>(c)))
          c = '_';
      }
      return "m" + name;
    });

TEST_F(IrTest, SwizzleConstructorsSetMaskAndType) {
  ir_variable *iv = var(glsl_type::ivec4_type, "iv");
  // Only the first two components count, w and y. The other two arguments are also 3, but they
  // neither show up in component(2) nor set the repeats bit.
  auto *a = new (ctx) ir_swizzle(deref(iv), 3, 1, 3, 3, 2);
  EXPECT_EQ(a->type, type_named("ivec2"));
  EXPECT_EQ(a->component(0), 3u);
  EXPECT_EQ(a->component(1), 1u);
  EXPECT_EQ(a->component(2), 0u); /* beyond the count */
  EXPECT_FALSE(a->mask.repeats);

  // The same through an array: z, z, x. Here the repeat lies within the count, so the bit is set.
  const unsigned comps[] = {2, 2, 0};
  auto *b = new (ctx) ir_swizzle(deref(var(glsl_type::vec4_type, "v")), comps, 3);
  EXPECT_EQ(b->type, glsl_type::vec3_type);
  EXPECT_TRUE(b->mask.repeats);

  /* A packed mask is taken as it is, repeats bit included. */
  ir_swizzle_mask m{};
  m.x = 1;
  m.count = 1;
  // A single component cannot repeat, so a constructor that worked the bit out again would clear
  // it.
  m.repeats = 1;
  auto *c = new (ctx) ir_swizzle(deref(var(type_named("bvec3"), "b")), m);
  EXPECT_EQ(c->type, glsl_type::bool_type);
  EXPECT_TRUE(c->mask.repeats);
  EXPECT_EQ(c->component(0), 1u);
}

/* ---- assignments ---- */

TEST_F(IrTest, AssignmentWriteMaskFollowsTheRhs) {
  // A matrix on the left in each row shows that the default mask depends on the right-hand side
  // alone.
  ir_variable *m = var(glsl_type::mat3_type, "m");
  struct Row {
    const glsl_type *rhs;
    unsigned mask;
  };
  // A scalar or vector with n components gives the lowest n bits: 3 components give 0x7. Matrices
  // and arrays are written whole and have the mask 0.
  const Row rows[] = {
      {glsl_type::float_type, 0x1}, {glsl_type::vec2_type, 0x3}, {glsl_type::vec3_type, 0x7},
      {glsl_type::ivec4_type, 0xf}, {glsl_type::mat3_type, 0x0}, {glsl_type::array_of(glsl_type::float_type, 2), 0x0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.rhs->name);
    ir_rvalue *rhs = deref(var(r.rhs, "rhs"));
    auto *a = new (ctx) ir_assignment(deref(m), rhs, nullptr);
    EXPECT_EQ(a->write_mask, r.mask);
    EXPECT_EQ(a->rhs, rhs);
    EXPECT_EQ(a->condition, nullptr);
  }

  ir_rvalue *cond = constant(true);
  // A mask that is passed in is cut to four bits: 0x35 is 11 0101 in binary, and the low part 0101
  // is 0x5.
  auto *given = new (ctx) ir_assignment(deref(m), constant(1.0f), cond, 0x35);
  EXPECT_EQ(given->write_mask, 0x5);
  EXPECT_EQ(given->condition, cond);
}

/* The source component that channel `c` of a swizzle chain reads. */
unsigned source_of(ir_rvalue *rvalue, unsigned c) {
  // Starts at the outermost swizzle and translates the channel at each step. With an outer mask
  // (0, 2) and an inner one where z reads 0, channel 1 becomes 2 and then 0.
  while (ir_swizzle *s = rvalue->as_swizzle()) {
    c = s->component(c);
    rvalue = s->value;
  }
  return c;
}

TEST_F(IrTest, SwizzledLhsFoldsIntoMaskAndRhs) {
  ir_variable *v = var(glsl_type::vec4_type, "v");
  ir_variable *e = var(glsl_type::vec2_type, "e");
  // The two dereferences are kept in variables so that the checks can tell whether the assignment
  // uses these very nodes and not copies.
  ir_dereference_variable *e_ref = deref(e);
  ir_dereference_variable *v_ref = deref(v);
  // This is v.zx = e. An assignment keeps a plain dereference on the left, so the swizzle has to
  // move into the write mask and the right-hand side.
  auto *a = new (ctx) ir_assignment(new (ctx) ir_swizzle(v_ref, 2, 0, 0, 0, 2), e_ref, nullptr);

  EXPECT_EQ(a->lhs, v_ref);
  EXPECT_EQ(a->write_mask, 0x5); /* x and z */

  /* Gathering swizzle over the routing swizzle over e. */
  ir_swizzle *gather = a->rhs->as_swizzle();
  ASSERT_NE(gather, nullptr);
  // The right-hand side holds one component for each bit set in the mask, in the order x, y, z, w.
  // Here that means picking channels 0 and 2 of the swizzle below.
  EXPECT_EQ(gather->mask.count, 2u);
  EXPECT_EQ(gather->component(0), 0u);
  EXPECT_EQ(gather->component(1), 2u);
  ir_swizzle *route = gather->value->as_swizzle();
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->value, e_ref);
  // The routing swizzle places e's components at the positions of v they go to. It reaches up to
  // z, the highest one written, so it has three components. Its y channel is never used and is not
  // checked.
  EXPECT_EQ(route->mask.count, 3u);
  EXPECT_EQ(route->component(2), 0u); /* z reads e.x */
  EXPECT_EQ(route->component(0), 1u); /* x reads e.y */
  EXPECT_EQ(ralloc_parent(route), ctx);

  /* Channel by channel: v.x = e.y, v.z = e.x. */
  EXPECT_EQ(source_of(a->rhs, 0), 1u);
  EXPECT_EQ(source_of(a->rhs, 1), 0u);
  // Two bits in the mask, two components in the value: the two must agree after the folding.
  EXPECT_EQ(a->rhs->type, glsl_type::vec2_type);
}

TEST_F(IrTest, NestedLhsSwizzlesFoldOneAfterAnother) {
  /* v.zyx.yx = e: the inner pair names v.y and v.z. */
  ir_variable *v = var(glsl_type::vec4_type, "v");
  ir_variable *e = var(glsl_type::vec2_type, "e");
  // The swizzle on v lists z, y, x. Taking .yx of it picks entry 1, which is y, and then entry 0,
  // which is z. So e.x goes to v.y and e.y to v.z.
  auto *zyx = new (ctx) ir_swizzle(deref(v), 2, 1, 0, 0, 3);
  auto *yx = new (ctx) ir_swizzle(zyx, 1, 0, 0, 0, 2);
  auto *a = new (ctx) ir_assignment(yx, deref(e), nullptr);
  // Both swizzles are gone from the left side; stopping after the outer one would leave a swizzle
  // here and the cast would give null.
  EXPECT_EQ(a->lhs->as_dereference_variable()->variable, v);
  EXPECT_EQ(a->write_mask, 0x6); /* y and z */
  /* v.y = e.x, v.z = e.y */
  EXPECT_EQ(source_of(a->rhs, 0), 0u);
  EXPECT_EQ(source_of(a->rhs, 1), 1u);
}

TEST_F(IrTest, FullyWrittenVariable) {
  ir_variable *v = var(glsl_type::vec3_type, "v");
  ir_variable *f = var(glsl_type::float_type, "f");
  ir_variable *m = var(glsl_type::mat2_type, "m");
  struct Row {
    const char *what;
    ir_dereference *lhs;
    unsigned mask;
    ir_variable *expected;
  };
  // For a vector the mask must match its components exactly, so 0xf on a vec3 fails although it
  // covers x, y and z. Scalars and matrices ignore the mask. One column of a matrix is not the
  // whole variable, so the answer is null whatever the mask says.
  const Row rows[] = {
      {"all of a vec3", deref(v), 0x7, v},
      {"part of a vec3", deref(v), 0x3, nullptr},
      {"vec3 with a stray w", deref(v), 0xf, nullptr},
      {"scalar", deref(f), 0x1, f},
      {"scalar, any mask", deref(f), 0x0, f},
      {"matrix", deref(m), 0x0, m},
      {"one column", new (ctx) ir_dereference_array(m, constant(0)), 0x3, nullptr},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    // The mask is passed explicitly; otherwise it would follow from the float constant and be 0x1
    // in each row.
    auto *a = new (ctx) ir_assignment(r.lhs, constant(0.0f), nullptr, r.mask);
    EXPECT_EQ(a->fully_written_variable(), r.expected);
  }
}

/* ---- calls and textures ---- */

TEST_F(IrTest, CallTakesTheArgumentsAndTheReturnType) {
  auto *sig = new (ctx) ir_function_signature(glsl_type::vec3_type);
  exec_list args;
  ir_constant *a = constant(1.0f);
  args.push_tail(a);
  args.push_tail(constant(2.0f));
  // The arguments are moved into the call, not copied. The caller's list is empty afterwards and
  // can be used again.
  auto *call = new (ctx) ir_call(sig, &args);
  EXPECT_TRUE(args.is_empty());
  EXPECT_EQ(call->arguments.length(), 2u);
  EXPECT_EQ(call->arguments.get_head(), a);
  EXPECT_EQ(call->type, glsl_type::vec3_type);
  EXPECT_EQ(call->callee, sig);

  auto *other = new (ctx) ir_function_signature(glsl_type::float_type);
  call->retarget_callee(other);
  EXPECT_EQ(call->callee, other);
  // Retargeting changes the callee only. The call keeps its vec3 type even though the new
  // signature returns a float.
  EXPECT_EQ(call->type, glsl_type::vec3_type);

  // An error call has no callee, so code that meets one has to look at the type before following
  // the pointer.
  ir_call *error = ir_call::make_error_call(ctx);
  EXPECT_EQ(error->type, glsl_type::error_type);
  EXPECT_EQ(error->callee, nullptr);
  EXPECT_TRUE(error->arguments.is_empty());
  EXPECT_EQ(ralloc_parent(error), ctx);
}

#ifndef NDEBUG
// The check is an assert, which does not exist when NDEBUG is defined, so the test is built only
// without it. The expected text has NULL in its expanded form, __null, which ties it to compilers
// that define it that way.
TEST_F(IrTest, CallOfASignatureWithoutReturnTypeStops) {
  auto *sig = new (ctx) ir_function_signature(nullptr);
  exec_list args;
  EXPECT_DEATH(new (ctx) ir_call(sig, &args), "callee->return_type != __null");
}
#endif

TEST_F(IrTest, TextureTypeFollowsTheSamplerResult) {
  struct Row {
    const char *sampler;
    const glsl_type *type;
  };
  // The result is always a vector of four, also for the shadow sampler. Only the base type follows
  // the sampler: float, int or unsigned.
  const Row rows[] = {
      {"sampler2D", glsl_type::vec4_type},
      {"sampler2DShadow", glsl_type::vec4_type},
      {"isampler2D", glsl_type::ivec4_type},
      {"usampler2DArray", glsl_type::uvec4_type},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.sampler);
    auto *tex = new (ctx) ir_texture(ir_txl);
    // A new texture node has no usable type until bind_sampler() has run, so the sampler must be
    // bound before the type is read.
    EXPECT_EQ(tex->type, glsl_type::error_type);
    EXPECT_EQ(tex->coordinate, nullptr);
    EXPECT_EQ(tex->lod, nullptr);
    ir_dereference_variable *s = deref(var(type_named(r.sampler), "s"));
    tex->bind_sampler(s);
    EXPECT_EQ(tex->sampler, s);
    EXPECT_EQ(tex->type, r.type);
  }
  /* Not a sampler: the sampler is stored, the type left alone. */
  auto *tex = new (ctx) ir_texture(ir_tex);
  tex->bind_sampler(deref(var(glsl_type::vec4_type, "v")));
  EXPECT_EQ(tex->type, glsl_type::error_type);
}

TEST_F(IrTest, TextureOpSpellings) {
  // The order is that of the enum, since the loop casts the index to the operation. Spelling and
  // lookup are checked as inverses of each other.
  const char *const spellings[] = {"tex", "txb", "txl", "txd", "txf"};
  for (int op = 0; op < 5; op++) {
    auto *tex = new (ctx) ir_texture(static_cast<ir_texture_op_kind>(op));
    EXPECT_STREQ(tex->op_spelling(), spellings[op]);
    EXPECT_EQ(ir_texture::op_from_spelling(spellings[op]), op);
  }
  // Unknown names give -1, which is no valid operation. The comparison is case-sensitive, and the
  // empty string matches nothing.
  EXPECT_EQ(ir_texture::op_from_spelling("txs"), -1);
  EXPECT_EQ(ir_texture::op_from_spelling("TEX"), -1);
  EXPECT_EQ(ir_texture::op_from_spelling(""), -1);
}

/* ---- saturate ---- */

TEST_F(IrTest, MatchSaturateInEitherOrderAndOnEitherSide) {
  ir_variable *v = var(glsl_type::float_type, "x");
  auto ex = [&](int op, ir_rvalue *a, ir_rvalue *b) { return new (ctx) ir_expression(op, a, b); };
  // One shared node, because the match must return the inner operand itself and the rows compare
  // its address.
  ir_dereference_variable *x = deref(v);
  struct Row {
    const char *what;
    ir_rvalue *node;
    bool matches;
  };
  // A match needs one min with 1 and one max with 0, nested either way and with the constant on
  // either side. The failing rows miss one part each: a bound of 2, the same operation twice, or
  // only one of the two operations.
  const Row rows[] = {
      {"max(min(x, 1), 0)", ex(ir_binop_max, ex(ir_binop_min, x, constant(1.0f)), constant(0.0f)), true},
      {"max(0, min(1, x))", ex(ir_binop_max, constant(0.0f), ex(ir_binop_min, constant(1.0f), x)), true},
      {"min(max(x, 0), 1)", ex(ir_binop_min, ex(ir_binop_max, x, constant(0.0f)), constant(1.0f)), true},
      {"min(1, max(0, x))", ex(ir_binop_min, constant(1.0f), ex(ir_binop_max, constant(0.0f), x)), true},
      {"max(min(x, 2), 0)", ex(ir_binop_max, ex(ir_binop_min, x, constant(2.0f)), constant(0.0f)), false},
      {"max(max(x, 1), 0)", ex(ir_binop_max, ex(ir_binop_max, x, constant(1.0f)), constant(0.0f)), false},
      {"min(min(x, 0), 1)", ex(ir_binop_min, ex(ir_binop_min, x, constant(0.0f)), constant(1.0f)), false},
      {"max(x, 0)", ex(ir_binop_max, x, constant(0.0f)), false},
      {"x", x, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.node->match_saturate(), r.matches ? x : nullptr);
  }
}

/* ---- moving IR between contexts ---- */

TEST_F(IrTest, MoveIrToContextTakesEveryNodeAlong) {
  // Has no parent, so releasing it below frees whatever is still attached to it and leaves ctx
  // alone.
  void *parse_ctx = ralloc_new_context(nullptr);
  void *shader_ctx = ctx;

  auto *v = new (parse_ctx) ir_variable(glsl_type::vec2_type, "k", ir_var_auto);
  exec_list parts;
  parts.push_tail(new (parse_ctx) ir_constant(1.0f));
  parts.push_tail(new (parse_ctx) ir_constant(2.0f));
  // Allocated beside the variable and not below it. The move has to find it through the pointer,
  // since walking v's ralloc children would miss it.
  v->const_value = new (parse_ctx) ir_constant(glsl_type::vec2_type, &parts);

  const glsl_record_field fields[] = {{glsl_type::float_type, "a"}};
  const glsl_type *record = glsl_type::record_of(fields, 1, "r1");
  exec_list field_values;
  // The record constant keeps its field values in a list, another place the move has to follow.
  ir_constant *field = new (parse_ctx) ir_constant(3.0f);
  field_values.push_tail(field);
  auto *record_const = new (parse_ctx) ir_constant(record, &field_values);

  exec_list list;
  list.push_tail(v);
  // The tree for k = k + 1.0. Only the assignment itself goes into the list; the nodes under it
  // are reached through it.
  auto *assign = new (parse_ctx) ir_assignment(
      new (parse_ctx) ir_dereference_variable(v),
      new (parse_ctx)
          ir_expression(ir_binop_add, new (parse_ctx) ir_dereference_variable(v), new (parse_ctx) ir_constant(1.0f)),
      nullptr);
  list.push_tail(assign);
  auto *ret = new (parse_ctx) ir_return(record_const);
  list.push_tail(ret);

  move_ir_to_context(&list, shader_ctx);

  EXPECT_EQ(ralloc_parent(v), shader_ctx);
  // A constant value ends up under its variable and a record's field under its constant, whereas
  // the nodes of an expression tree hang directly under the new context.
  EXPECT_EQ(ralloc_parent(v->const_value), v);
  EXPECT_EQ(ralloc_parent(assign), shader_ctx);
  EXPECT_EQ(ralloc_parent(assign->lhs), shader_ctx);
  auto *sum = assign->rhs->as_expression();
  EXPECT_EQ(ralloc_parent(sum), shader_ctx);
  // The deepest node of the sum. If only the list elements were moved, this one would still belong
  // to the parse context.
  EXPECT_EQ(ralloc_parent(sum->operands[1]), shader_ctx);
  EXPECT_EQ(ralloc_parent(record_const), shader_ctx);
  EXPECT_EQ(ralloc_parent(field), record_const);

  /* Nothing that was moved may die with the parse context. */
  ralloc_release(parse_ctx);
  // The name was never moved by itself; it came along as a ralloc child of the variable. The lines
  // from here on read memory that would be gone if its owner had stayed behind.
  EXPECT_STREQ(v->name, "k");
  EXPECT_EQ(v->const_value->value.f[1], 2.0f);
  EXPECT_EQ(static_cast<ir_constant *>(record_const->fields.get_head())->value.f[0], 3.0f);
  EXPECT_EQ(sum->operation, ir_binop_add);
}

}  // namespace
