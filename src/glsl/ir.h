/* The GLSL intermediate representation: a tree of nodes, each an
 * `exec_node` so that it can sit in an instruction list.
 *
 * Nodes are allocated with `new (mem_ctx)` under a ralloc context and are
 * never deleted one by one: they have no destructor and die with their
 * context. Strings a node owns are ralloc copies under the node itself. */
#ifndef VORN_GLSL_IR_H
#define VORN_GLSL_IR_H

#include "glsl/ir_expression_operation.h"
#include "glsl/list.h"

#include <stddef.h>
#include <stdint.h>

struct glsl_type;
struct hash_table;
class ir_visitor;
class ir_hierarchical_visitor;

/* Every concrete node class, in the order of the plain visitor's slots. */
#define IR_NODE_CLASSES(X)   \
  X(ir_variable)             \
  X(ir_function_signature)   \
  X(ir_function)             \
  X(ir_expression)           \
  X(ir_texture)              \
  X(ir_swizzle)              \
  X(ir_dereference_variable) \
  X(ir_dereference_array)    \
  X(ir_dereference_record)   \
  X(ir_assignment)           \
  X(ir_constant)             \
  X(ir_call)                 \
  X(ir_return)               \
  X(ir_discard)              \
  X(ir_if)                   \
  X(ir_loop)                 \
  X(ir_loop_jump)

#define IR_FORWARD_DECLARE(name) class name;
IR_NODE_CLASSES(IR_FORWARD_DECLARE)
#undef IR_FORWARD_DECLARE
class ir_instruction;
class ir_rvalue;
class ir_dereference;

/* Concrete class of a node, in alphabetical order of the class names. */
enum ir_class_tag : uint32_t {
  ir_type_unset = 0,
  ir_type_variable,
  ir_type_assignment,
  ir_type_call,
  ir_type_constant,
  ir_type_dereference_array,
  ir_type_dereference_record,
  ir_type_dereference_variable,
  ir_type_discard,
  ir_type_expression,
  ir_type_function,
  ir_type_function_signature,
  ir_type_if,
  ir_type_loop,
  ir_type_loop_jump,
  ir_type_return,
  ir_type_swizzle,
  ir_type_texture,
};

enum ir_visitor_status : int {
  visit_continue = 0,
  /* Skip this node's (remaining) children and go on with the parent. */
  visit_continue_with_parent = 1,
  visit_stop = 2,
};

/* Both accept operations of a concrete class. */
#define IR_ACCEPT_OPERATIONS           \
  void accept(ir_visitor *v) override; \
  ir_visitor_status accept(ir_hierarchical_visitor *v) override;

/* The deep copy of a concrete class. */
#define IR_CLONE_OPERATION(name) name *clone(void *mem_ctx, hash_table *ht) const override;

class ir_instruction : public exec_node {
 public:
  virtual void accept(ir_visitor *v) = 0;
  virtual ir_visitor_status accept(ir_hierarchical_visitor *v) = 0;
  /* Deep copy with every new node under `mem_ctx`. `ht` (may be null) maps
    * source variables and signatures to their copies: variable and function
    * clones record into it, variable dereferences read from it. */
  virtual ir_instruction *clone(void *mem_ctx, hash_table *ht) const = 0;

  virtual ir_variable *as_variable() { return nullptr; }
  virtual ir_function *as_function() { return nullptr; }
  virtual ir_dereference *as_dereference() { return nullptr; }
  virtual ir_dereference_array *as_dereference_array() { return nullptr; }
  virtual ir_dereference_variable *as_dereference_variable() { return nullptr; }
  virtual ir_expression *as_expression() { return nullptr; }
  virtual ir_rvalue *as_rvalue() { return nullptr; }
  virtual ir_loop *as_loop() { return nullptr; }
  virtual ir_assignment *as_assignment() { return nullptr; }
  virtual ir_call *as_call() { return nullptr; }
  virtual ir_return *as_return() { return nullptr; }
  virtual ir_if *as_if() { return nullptr; }
  virtual ir_swizzle *as_swizzle() { return nullptr; }
  virtual ir_constant *as_constant() { return nullptr; }
  virtual ir_discard *as_discard() { return nullptr; }

  ir_class_tag class_tag;
  /* Value type of an rvalue, declared type of a variable, else null. */
  const glsl_type *type;

 protected:
  explicit ir_instruction(ir_class_tag tag, const glsl_type *type = nullptr) : class_tag(tag), type(type) {}
};

enum ir_variable_mode {
  ir_var_auto = 0,
  ir_var_uniform,
  ir_var_in,
  ir_var_out,
  ir_var_inout,
  ir_var_temporary,
};

enum ir_interpolation_kind {
  ir_var_smooth = 0,
  ir_var_flat,
  ir_var_noperspective,
};

class ir_variable : public ir_instruction {
 public:
  ir_variable(const glsl_type *type, const char *name, ir_variable_mode mode);

  IR_ACCEPT_OPERATIONS
  IR_CLONE_OPERATION(ir_variable)
  ir_variable *as_variable() override { return this; }

  const char *interpolation_spelling() const;

  const char *name;
  /* Largest constant index used on this array so far. */
  unsigned highest_array_index;
  uint16_t read_only : 1;
  uint16_t centroid : 1;
  uint16_t invariant : 1;
  uint16_t used : 1;
  uint16_t mode : 3;          /* ir_variable_mode */
  uint16_t interpolation : 2; /* ir_interpolation_kind */
  uint16_t whole_array_assignable : 1;
  uint16_t origin_upper_left : 1;
  uint16_t pixel_center_integer : 1;
  uint16_t location_given : 1;
  int location; /* -1: none assigned */
  const char *extension_name;
  ir_constant *const_value;
};

class ir_function : public ir_instruction {
 public:
  explicit ir_function(const char *name);

  IR_ACCEPT_OPERATIONS
  IR_CLONE_OPERATION(ir_function)
  ir_function *as_function() override { return this; }

  bool has_non_builtin_signature();

  /* The first signature whose parameter types are the very types of the
    * nodes of `params` (variables or rvalues), or null. */
  ir_function_signature *exact_signature(exec_list *params);
  /* The signature a call with the rvalues `actuals` binds to: an exact
    * match, else the only one reachable through implicit conversions; null
    * when none is or the choice is ambiguous. */
  ir_function_signature *best_signature(exec_list *actuals);

  const char *name;
  exec_list signatures; /* of ir_function_signature */
};

class ir_function_signature : public ir_instruction {
 public:
  explicit ir_function_signature(const glsl_type *return_type);

  IR_ACCEPT_OPERATIONS
  IR_CLONE_OPERATION(ir_function_signature)

  /* Name of the first parameter whose qualifiers differ from its partner
    * in `other_params` (invariance aside), or null. */
  const char *first_qualifier_mismatch(exec_list *other_params);
  /* Drops the current parameters (unlinked, not freed) and takes every node
    * of `list`, leaving it empty. */
  void take_parameters(exec_list *list);
  /* A copy without the body; the caller links it to a function. */
  ir_function_signature *clone_prototype(void *mem_ctx, hash_table *ht) const;

  const glsl_type *return_type;
  exec_list parameters; /* of ir_variable */
  uint8_t defined : 1;
  uint8_t builtin : 1;
  exec_list body;
  ir_function *function; /* set by whoever adds the signature */
};

class ir_if : public ir_instruction {
 public:
  explicit ir_if(ir_rvalue *condition);

  IR_ACCEPT_OPERATIONS
  IR_CLONE_OPERATION(ir_if)
  ir_if *as_if() override { return this; }

  ir_rvalue *condition;
  exec_list then_list;
  exec_list else_list;
};

class ir_loop : public ir_instruction {
 public:
  ir_loop();

  IR_ACCEPT_OPERATIONS
  IR_CLONE_OPERATION(ir_loop)
  ir_loop *as_loop() override { return this; }

  exec_list body;
  ir_rvalue *from;
  ir_rvalue *to;
  ir_rvalue *increment;
  ir_variable *counter;
  /* Comparison ending a controlled loop; ir_unop_neg stands for none. */
  int comparitor;
};

class ir_assignment : public ir_instruction {
 public:
  /* Write mask from the rhs shape; a swizzled lhs is folded into the mask
    * and the rhs (see attach_lhs). */
  ir_assignment(ir_rvalue *lhs, ir_rvalue *rhs, ir_rvalue *condition);
  /* Everything as given. */
  ir_assignment(ir_dereference *lhs, ir_rvalue *rhs, ir_rvalue *condition, unsigned write_mask);

  IR_ACCEPT_OPERATIONS
  IR_CLONE_OPERATION(ir_assignment)
  ir_assignment *as_assignment() override { return this; }
  virtual ir_constant *evaluate_constant() { return nullptr; }

  void attach_lhs(ir_rvalue *lhs);
  /* The lhs variable when every component of it is written, else null. */
  ir_variable *fully_written_variable();

  ir_rvalue *lhs;
  ir_rvalue *rhs;
  ir_rvalue *condition; /* null: always */
  uint8_t write_mask;   /* bit i enables channel i */
};

class ir_jump : public ir_instruction {
 protected:
  explicit ir_jump(ir_class_tag tag) : ir_instruction(tag) {}
};

class ir_return : public ir_jump {
 public:
  explicit ir_return(ir_rvalue *value = nullptr) : ir_jump(ir_type_return), value(value) {}

  IR_ACCEPT_OPERATIONS
  IR_CLONE_OPERATION(ir_return)
  ir_return *as_return() override { return this; }

  ir_rvalue *value; /* null: void return */
};

class ir_discard : public ir_jump {
 public:
  explicit ir_discard(ir_rvalue *condition = nullptr) : ir_jump(ir_type_discard), condition(condition) {}

  IR_ACCEPT_OPERATIONS
  IR_CLONE_OPERATION(ir_discard)
  ir_discard *as_discard() override { return this; }

  ir_rvalue *condition; /* null: unconditional */
};

enum ir_loop_jump_mode {
  ir_loop_jump_break = 0,
  ir_loop_jump_continue,
};

class ir_loop_jump : public ir_jump {
 public:
  explicit ir_loop_jump(ir_loop_jump_mode mode) : ir_jump(ir_type_loop_jump), mode(mode) {}

  IR_ACCEPT_OPERATIONS
  IR_CLONE_OPERATION(ir_loop_jump)

  ir_loop_jump_mode mode;
};

class ir_rvalue : public ir_instruction {
 public:
  ir_rvalue *as_rvalue() override { return this; }
  ir_rvalue *clone(void *mem_ctx, hash_table *ht) const override = 0;

  /* The value as a new constant, or null when it is not constant. */
  virtual ir_constant *evaluate_constant() = 0;
  virtual bool is_assignable() { return false; }
  /* The variable an lvalue chain ends in. */
  virtual ir_variable *referenced_variable() { return nullptr; }
  /* The variable when this names all of it. */
  virtual ir_variable *whole_variable() { return nullptr; }
  virtual bool is_constant_zero() const { return false; }
  virtual bool is_constant_one() const { return false; }
  virtual bool is_constant_minus_one() const { return false; }

  /* x for max(min(x, 1), 0) or min(max(x, 0), 1), constants on either side;
    * else null. */
  ir_rvalue *match_saturate();

 protected:
  explicit ir_rvalue(ir_class_tag tag = ir_type_unset);
};

class ir_expression : public ir_rvalue {
 public:
  ir_expression(int op, const glsl_type *type, ir_rvalue *op0);
  ir_expression(int op, const glsl_type *type, ir_rvalue *op0, ir_rvalue *op1);
  ir_expression(int op, const glsl_type *type, ir_rvalue *op0, ir_rvalue *op1, ir_rvalue *op2, ir_rvalue *op3);
  /* Result type derived from the operands. */
  ir_expression(int op, ir_rvalue *op0);
  ir_expression(int op, ir_rvalue *op0, ir_rvalue *op1);

  IR_ACCEPT_OPERATIONS
  IR_CLONE_OPERATION(ir_expression)
  ir_expression *as_expression() override { return this; }
  ir_constant *evaluate_constant() override;

  /* Operand slots of an operation (4 for ir_quadop_vector); 0 when the
    * value is no operation. */
  static unsigned get_num_operands(int op);
  /* Operands this node uses: a "vector" node uses its type's size. */
  unsigned get_num_operands() const;

  const char *operator_string() const;
  static const char *operator_string(int op);
  /* -1 when no operation is spelt so. */
  static int operation_from_spelling(const char *text);

  int operation; /* ir_expression_operation */
  ir_rvalue *operands[4];
};

enum ir_texture_op_kind {
  ir_tex = 0,
  ir_txb,
  ir_txl,
  ir_txd,
  ir_txf,
};

class ir_texture : public ir_rvalue {
 public:
  explicit ir_texture(ir_texture_op_kind op);

  IR_ACCEPT_OPERATIONS
  IR_CLONE_OPERATION(ir_texture)
  ir_constant *evaluate_constant() override { return nullptr; }

  /* Stores the sampler; the type becomes the 4-vector of its result type. */
  void bind_sampler(ir_dereference *deref);

  const char *op_spelling() const;
  /* -1 when absent. */
  static int op_from_spelling(const char *text);

  /* Fills the addresses of the operands `op` uses besides the sampler,
    * coordinate, divisor and comparitor (bias, lod or the gradients) and
    * returns how many there are. */
  unsigned lod_operands(ir_rvalue **slots[2]);

  ir_texture_op_kind op;
  ir_dereference *sampler;
  ir_rvalue *coordinate;
  ir_rvalue *proj_divisor;      /* null: no projection */
  ir_rvalue *shadow_comparitor; /* null: no comparison */
  int8_t offsets[3];
  union {
    ir_rvalue *bias; /* txb */
    ir_rvalue *lod;  /* txl, txf */
    ir_rvalue *dPdx; /* txd */
  };
  ir_rvalue *dPdy; /* txd */
};

struct ir_swizzle_mask {
  uint16_t x : 2;
  uint16_t y : 2;
  uint16_t z : 2;
  uint16_t w : 2;
  uint16_t count : 3;
  /* Some source component feeds two channels: not assignable. */
  uint16_t repeats : 1;
};

class ir_swizzle : public ir_rvalue {
 public:
  ir_swizzle(ir_rvalue *value, unsigned x, unsigned y, unsigned z, unsigned w, unsigned count);
  ir_swizzle(ir_rvalue *value, const unsigned *components, unsigned count);
  ir_swizzle(ir_rvalue *value, ir_swizzle_mask mask);

  IR_ACCEPT_OPERATIONS
  IR_CLONE_OPERATION(ir_swizzle)
  ir_swizzle *as_swizzle() override { return this; }
  ir_constant *evaluate_constant() override;
  bool is_assignable() override;
  ir_variable *referenced_variable() override;

  /* From 1-4 letters of one of the sets xyzw, rgba, stpq, each naming a
    * component below `length`; null otherwise. */
  static ir_swizzle *from_mask_string(ir_rvalue *value, const char *mask, unsigned length);

  /* Source component of result channel i. */
  unsigned component(unsigned i) const;

  ir_rvalue *value;
  ir_swizzle_mask mask;

 private:
  void init_mask(const unsigned *components, unsigned count);
};

class ir_call : public ir_rvalue {
 public:
  /* Takes the nodes of `arguments`, leaving that list empty. */
  ir_call(ir_function_signature *callee, exec_list *arguments);

  IR_ACCEPT_OPERATIONS
  IR_CLONE_OPERATION(ir_call)
  ir_call *as_call() override { return this; }
  ir_constant *evaluate_constant() override;

  /* Stands for a call that could not be resolved. */
  static ir_call *make_error_call(void *mem_ctx);

  void retarget_callee(ir_function_signature *signature) { callee = signature; }

  /* Copies the callee's body, with parameter copies and the return value
    * assigned to "_ret_val", before `next`. Returns a dereference of
    * "_ret_val", null for a void callee, or the call itself when nothing
    * was inlined (out of memory). */
  ir_rvalue *generate_inline(ir_instruction *next);

  exec_list arguments; /* of ir_rvalue */
  ir_function_signature *callee;

 private:
  ir_call();
};

class ir_dereference : public ir_rvalue {
 public:
  ir_dereference *as_dereference() override { return this; }
  ir_dereference *clone(void *mem_ctx, hash_table *ht) const override = 0;
  bool is_assignable() override;
  ir_variable *referenced_variable() override = 0;

 protected:
  explicit ir_dereference(ir_class_tag tag) : ir_rvalue(tag) {}
};

class ir_dereference_variable : public ir_dereference {
 public:
  explicit ir_dereference_variable(ir_variable *variable);

  IR_ACCEPT_OPERATIONS
  IR_CLONE_OPERATION(ir_dereference_variable)
  ir_dereference_variable *as_dereference_variable() override { return this; }
  ir_constant *evaluate_constant() override;
  ir_variable *referenced_variable() override { return variable; }
  ir_variable *whole_variable() override { return variable; }

  ir_variable *variable;
};

class ir_dereference_array : public ir_dereference {
 public:
  ir_dereference_array(ir_rvalue *array, ir_rvalue *array_index);
  /* Dereferences the variable first, under the variable's parent. */
  ir_dereference_array(ir_variable *variable, ir_rvalue *array_index);

  IR_ACCEPT_OPERATIONS
  IR_CLONE_OPERATION(ir_dereference_array)
  ir_dereference_array *as_dereference_array() override { return this; }
  ir_constant *evaluate_constant() override;
  ir_variable *referenced_variable() override;

  /* Stores the operand; the type is what one index of it gives. */
  void bind_array_operand(ir_rvalue *value);

  /* The element a constant index selects, clamped into the operand: GL
   * leaves an access outside the array undefined, but no compiler reads or
   * writes beside it. */
  unsigned element_in_bounds(const ir_constant *index) const;

  ir_rvalue *array;
  ir_rvalue *array_index;
};

class ir_dereference_record : public ir_dereference {
 public:
  ir_dereference_record(ir_rvalue *record, const char *field);
  ir_dereference_record(ir_variable *variable, const char *field);

  IR_ACCEPT_OPERATIONS
  IR_CLONE_OPERATION(ir_dereference_record)
  ir_constant *evaluate_constant() override;
  ir_variable *referenced_variable() override;

  ir_rvalue *record;
  const char *field;

 private:
  void init(ir_rvalue *record, const char *field);
};

/* 16 components of 32 bits; bool constants use one byte per component. */
union ir_constant_data {
  unsigned u[16];
  int i[16];
  float f[16];
  bool b[16];
};

class ir_constant : public ir_rvalue {
 public:
  ir_constant(); /* the error type; filled in by cloning */
  explicit ir_constant(float f);
  explicit ir_constant(unsigned u);
  explicit ir_constant(int i);
  explicit ir_constant(bool b);
  /* The scalar holding component i of c. */
  ir_constant(const ir_constant *c, unsigned i);
  ir_constant(const glsl_type *type, const ir_constant_data *data);
  /* From a list of constants: an array keeps them as its elements (they
    * stay linked where they are), a structure takes the nodes as its fields,
    * a numeric or bool value is built from their components. */
  ir_constant(const glsl_type *type, exec_list *values);

  static ir_constant *make_zero(void *mem_ctx, const glsl_type *type);

  IR_ACCEPT_OPERATIONS
  IR_CLONE_OPERATION(ir_constant)
  ir_constant *as_constant() override { return this; }
  /* The constant itself, not a copy. */
  ir_constant *evaluate_constant() override { return this; }
  bool is_constant_zero() const override;
  bool is_constant_one() const override;
  bool is_constant_minus_one() const override;

  unsigned component_as_uint(unsigned i) const;
  int component_as_int(unsigned i) const;
  float component_as_float(unsigned i) const;
  bool component_as_bool(unsigned i) const;

  /* Index clamped to the array; null when this is no array. */
  ir_constant *array_element_at(int i) const;
  ir_constant *field_constant_named(const char *name);
  bool same_value_as(const ir_constant *other) const;

  ir_constant_data value;
  ir_constant **elements; /* arrays: `length` element constants */
  exec_list fields;       /* structures: one constant per field */

 private:
  /* A scalar or vector whose every component has this integer value
    * (bools: false 0, true 1). */
  bool every_component_is(int integer) const;
  void fill_from_list(exec_list *values);
};

/* Copies every instruction of `in` to the end of `out`. Variables and
 * functions declared in `in` are remapped: the copies refer to the copied
 * declarations, while references to anything outside `in` stay as they are. */
void clone_instruction_list(void *mem_ctx, exec_list *out, const exec_list *in);

/* Plain-visitor accept of every instruction of the list, in order. */
void visit_ir_list(exec_list *instructions, ir_visitor *visitor);

/* Moves every node of the list's instructions under `new_ctx`. */
void move_ir_to_context(exec_list *instructions, void *new_ctx);

#endif
