/* The GLSL syntax tree: what the parser builds and the conversion to IR
 * reads. Nodes live under the parse state and go with it, never one by
 * one; lists of nodes are exec_lists linked through `node_link`. */
#ifndef VORN_GLSL_AST_H
#define VORN_GLSL_AST_H

#include <algorithm>

#include "glsl/glsl_parser_extras.h"
#include "glsl/list.h"

#include <stddef.h>
#include <stdint.h>

class ir_rvalue;
class ir_function_signature;
class ir_loop;
struct glsl_type;

/* Operators with their written form; the last eight have none. */
// clang-format off
#define AST_OPERATORS(X)                                                                     \
   X(assign, "=") X(plus, "+") X(neg, "-") X(add, "+") X(sub, "-") X(mul, "*") X(div, "/")  \
   X(mod, "%") X(lshift, "<<") X(rshift, ">>") X(less, "<") X(greater, ">") X(lequal, "<=") \
   X(gequal, ">=") X(equal, "==") X(nequal, "!=") X(bit_and, "&") X(bit_xor, "^")           \
   X(bit_or, "|") X(bit_not, "~") X(logic_and, "&&") X(logic_xor, "^^") X(logic_or, "||")   \
   X(logic_not, "!") X(mul_assign, "*=") X(div_assign, "/=") X(mod_assign, "%=")            \
   X(add_assign, "+=") X(sub_assign, "-=") X(ls_assign, "<<=") X(rs_assign, ">>=")          \
   X(and_assign, "&=") X(xor_assign, "^=") X(or_assign, "|=") X(conditional, "?:")          \
   X(pre_inc, "++") X(pre_dec, "--") X(post_inc, "++") X(post_dec, "--")                    \
   X(field_selection, ".") X(array_index, nullptr) X(function_call, nullptr)                \
   X(identifier, nullptr) X(int_constant, nullptr) X(uint_constant, nullptr)                \
   X(float_constant, nullptr) X(bool_constant, nullptr) X(sequence, nullptr)
// clang-format on

enum ast_operators : unsigned {
#define AST_OPERATOR_ENUM(name, text) ast_##name,
  AST_OPERATORS(AST_OPERATOR_ENUM)
#undef AST_OPERATOR_ENUM
};

/* The type names a specifier can carry by kind, in kind order. */
// clang-format off
#define AST_TYPE_NAMES(X)                                                                   \
   X(void) X(float) X(int) X(uint) X(bool) X(vec2) X(vec3) X(vec4) X(bvec2) X(bvec3)       \
   X(bvec4) X(ivec2) X(ivec3) X(ivec4) X(uvec2) X(uvec3) X(uvec4) X(mat2) X(mat2x3)        \
   X(mat2x4) X(mat3x2) X(mat3) X(mat3x4) X(mat4x2) X(mat4x3) X(mat4) X(sampler1D)          \
   X(sampler2D) X(sampler2DRect) X(sampler3D) X(samplerCube) X(sampler1DShadow)            \
   X(sampler2DShadow) X(sampler2DRectShadow) X(samplerCubeShadow) X(sampler1DArray)        \
   X(sampler2DArray) X(sampler1DArrayShadow) X(sampler2DArrayShadow) X(isampler1D)         \
   X(isampler2D) X(isampler3D) X(isamplerCube) X(isampler1DArray) X(isampler2DArray)       \
   X(usampler1D) X(usampler2D) X(usampler3D) X(usamplerCube) X(usampler1DArray)            \
   X(usampler2DArray)
// clang-format on

enum ast_type_kind : unsigned {
#define AST_TYPE_KIND_ENUM(name) ast_##name,
  AST_TYPE_NAMES(AST_TYPE_KIND_ENUM)
#undef AST_TYPE_KIND_ENUM
      ast_struct, /* the specifier carries an ast_struct_specifier */
  ast_type_name,  /* a TYPE_IDENTIFIER */
};

enum ast_precision : unsigned {
  ast_precision_none = 0,
  ast_precision_high,
  ast_precision_medium,
  ast_precision_low,
};

/* Bits of ast_qualifier_set::flags. An inout parameter has in and out. */
enum ast_qualifier_bit : uint32_t {
  ast_qual_invariant = 1u << 0,
  ast_qual_const = 1u << 1,
  ast_qual_attribute = 1u << 2,
  ast_qual_varying = 1u << 3,
  ast_qual_in = 1u << 4,
  ast_qual_out = 1u << 5,
  ast_qual_centroid = 1u << 6,
  ast_qual_uniform = 1u << 7,
  ast_qual_smooth = 1u << 8,
  ast_qual_flat = 1u << 9,
  ast_qual_noperspective = 1u << 10,
  ast_qual_origin_upper_left = 1u << 11,
  ast_qual_pixel_center_integer = 1u << 12,
  ast_qual_explicit_location = 1u << 13, /* `location` is valid */
};

struct ast_qualifier_set {
  uint32_t flags = 0;
  int32_t location = 0;

  bool has(uint32_t bits) const { return (flags & bits) == bits; }
};

class ast_node {
 public:
  /* Zero-filled under the parse state; a failed allocation ends the
    * process. */
  static void *operator new(size_t size, void *state);
  /* Only reached when a constructor throws; the block goes with the
    * parse state. */
  static void operator delete(void *, void *) {}

  ast_node() = default;

  virtual void print() const;
  virtual ir_rvalue *hir(exec_list *instructions, _vorn_glsl_parse_state *state);

  /* first_line/first_column of the location, as messages want it. */
  YYLTYPE get_location() const;
  void set_location(const YYLTYPE &locp);

  /* The node whose `node_link` this is. */
  static ast_node *from_link(exec_node *link);

  struct {
    unsigned source_no = 0;
    unsigned line_no = 0;
    unsigned column_no = 0;
  } src_location;
  exec_node node_link;
};

/* Iterates a list of nodes as T. */
template <typename T>
class ast_node_iterator {
 public:
  explicit ast_node_iterator(exec_node *link) : link(link) {}
  T *operator*() const { return static_cast<T *>(ast_node::from_link(link)); }
  ast_node_iterator &operator++() {
    link = link->next;
    return *this;
  }
  bool operator!=(const ast_node_iterator &other) const { return link != other.link; }

 private:
  exec_node *link;
};

template <typename T>
struct ast_node_range {
  const exec_list *list;
  ast_node_iterator<T> begin() const { return ast_node_iterator<T>(list->get_head()); }
  ast_node_iterator<T> end() const { return ast_node_iterator<T>(const_cast<exec_node *>(&list->tail_sentinel)); }
};

template <typename T = ast_node>
ast_node_range<T> ast_nodes(const exec_list &list) {
  return ast_node_range<T>{&list};
}

/* A ring gathers list items before their owner exists: a circular list
 * through `node_link`, named by its first item. */
void ast_ring_start(ast_node *first);
/* Adds `item` at the end of the ring. */
void ast_ring_append(ast_node *ring, ast_node *item);
/* Moves the ring's items, first item first, to the end of `list`. */
void ast_ring_move_to(ast_node *ring, exec_list *list);

class ast_type_specifier;
class ast_struct_specifier;

class ast_expression : public ast_node {
 public:
  ast_expression(int oper, ast_expression *a, ast_expression *b, ast_expression *c);
  /* A name (operator ast_identifier). */
  explicit ast_expression(const char *identifier);

  /* The written form; only operators below ast_array_index have one. */
  static const char *operator_string(ast_operators op);

  void print() const override;
  ir_rvalue *hir(exec_list *instructions, _vorn_glsl_parse_state *state) override;
  /* The conversion of this node alone, operand 0 given as `left` when it
   * is converted already (null: convert it here). */
  ir_rvalue *hir_after_left(exec_list *instructions, _vorn_glsl_parse_state *state, ir_rvalue *left);

  ast_operators oper;
  ast_expression *operand[3] = {};
  union {
    const char *ident;
    int int_val;
    unsigned uint_val;
    float float_val;
    bool bool_val;
  } primary = {};
  exec_list expr_list; /* call arguments, sequence members */
  /* How many postfix operators (field selections, indexing, increments,
   * method calls) stand one on another down operand 0. The parser bounds
   * it, since converting the chain recurses once per link. */
  unsigned postfix_depth = 0;
  /* Levels of expressions from this one down to its deepest leaf; the
   * conversion to IR recurses once per level, and refuses a deeper tree. */
  unsigned depth = 1;
  void holds(const ast_node *child) { depth = std::max(depth, static_cast<const ast_expression *>(child)->depth + 1); }
};

constexpr unsigned MAX_AST_EXPRESSION_DEPTH = 2500;

/* A two-operand operator ((a + b) - c, a < b, a && b ...). A chain of them
 * down the left operands is converted and printed in a loop: a link adds
 * no level to the depth of its left operand, only to its right one's. */
inline bool ast_chains_left(const ast_expression *e) {
  switch (e->oper) {
  case ast_mul:
  case ast_div:
  case ast_mod:
  case ast_add:
  case ast_sub:
  case ast_lshift:
  case ast_rshift:
  case ast_less:
  case ast_greater:
  case ast_lequal:
  case ast_gequal:
  case ast_equal:
  case ast_nequal:
  case ast_bit_and:
  case ast_bit_xor:
  case ast_bit_or:
  case ast_logic_and:
  case ast_logic_xor:
  case ast_logic_or: return e->operand[1] != nullptr;
  default: return false;
  }
}

/* A two-operand operator, ast_plus to ast_logic_not. */
class ast_expression_bin : public ast_expression {
 public:
  ast_expression_bin(int oper, ast_expression *a, ast_expression *b);

  void print() const override;
};

/* A call (operator ast_function_call). A constructor's callee is a type
 * specifier, held in operand 0 as a node: read it only through the
 * accessors. */
class ast_function_expression : public ast_expression {
 public:
  explicit ast_function_expression(ast_expression *callee);
  explicit ast_function_expression(ast_type_specifier *type);

  void print() const override;
  ir_rvalue *hir(exec_list *instructions, _vorn_glsl_parse_state *state) override;

  ast_node *callee() const;
  ast_type_specifier *constructor_type() const; /* is_ctor only */

  bool is_ctor;
};

class ast_type_specifier : public ast_node {
 public:
  explicit ast_type_specifier(ast_type_kind kind); /* below ast_struct */
  explicit ast_type_specifier(ast_struct_specifier *s);
  explicit ast_type_specifier(const char *type_name);

  void print() const override;
  ir_rvalue *hir(exec_list *instructions, _vorn_glsl_parse_state *state) override;

  /* The named type, an array of it when the specifier has brackets; null
    * when the name is no type. `*name` receives the name in any case. */
  const glsl_type *resolve_type(const char **name, _vorn_glsl_parse_state *state) const;

  static const char *type_name(ast_type_kind kind);

  ast_type_kind spec_kind;
  const char *spec_name = nullptr;
  ast_struct_specifier *struct_spec = nullptr;
  int32_t array_flag = 0;
  ast_expression *array_len_expr = nullptr;
  unsigned prec : 2 = ast_precision_none;
  bool is_prec_stmt = false;
};

class ast_fully_specified_type : public ast_node {
 public:
  void print() const override;

  bool carries_qualifiers() const { return quals.flags != 0; }

  ast_qualifier_set quals;
  ast_type_specifier *spec = nullptr;
};

class ast_declaration : public ast_node {
 public:
  ast_declaration(const char *ident, int32_t array_flag, ast_expression *array_len_expr, ast_expression *init_expr);

  void print() const override;

  const char *ident;
  int32_t array_flag;
  ast_expression *array_len_expr;
  ast_expression *init_expr;
};

class ast_declarator_list : public ast_node {
 public:
  /* No type: an invariant re-declaration. */
  explicit ast_declarator_list(ast_fully_specified_type *type);

  void print() const override;
  ir_rvalue *hir(exec_list *instructions, _vorn_glsl_parse_state *state) override;

  ast_fully_specified_type *decl_type;
  exec_list decl_list; /* of ast_declaration */
  int32_t invariant_decl = 0;
};

class ast_struct_specifier : public ast_node {
 public:
  /* A null name becomes "#anon_struct_%04x" of a process-wide counter. */
  ast_struct_specifier(const char *name, ast_node *member_ring);

  void print() const override;
  ir_rvalue *hir(exec_list *instructions, _vorn_glsl_parse_state *state) override;

  const char *struct_name;
  exec_list member_list; /* of ast_declarator_list */
};

class ast_parameter_declarator : public ast_node {
 public:
  void print() const override;
  ir_rvalue *hir(exec_list *instructions, _vorn_glsl_parse_state *state) override;
  /* Converts every declarator of `parameters` into `ir_parameters`. */
  static void hir_parameter_list(exec_list *ir_parameters, exec_list *parameters, bool formal,
                                 _vorn_glsl_parse_state *state);

  ast_fully_specified_type *param_type = nullptr;
  const char *ident = nullptr;
  int32_t array_flag = 0;
  ast_expression *array_len_expr = nullptr;
  bool formal_flag = false;
  bool void_flag = false;
};

class ast_function : public ast_node {
 public:
  void print() const override;
  ir_rvalue *hir(exec_list *instructions, _vorn_glsl_parse_state *state) override;

  ast_fully_specified_type *ret_type = nullptr;
  const char *ident = nullptr;
  exec_list param_list; /* of ast_parameter_declarator */
  bool is_defined = false;
  ir_function_signature *sig = nullptr;
};

class ast_expression_statement : public ast_node {
 public:
  explicit ast_expression_statement(ast_expression *expr);

  void print() const override;
  ir_rvalue *hir(exec_list *instructions, _vorn_glsl_parse_state *state) override;

  ast_expression *expr;
};

class ast_compound_statement : public ast_node {
 public:
  ast_compound_statement(int32_t scoped, ast_node *statement_ring);

  void print() const override;
  ir_rvalue *hir(exec_list *instructions, _vorn_glsl_parse_state *state) override;

  int32_t scoped;
  exec_list stmt_list;
};

class ast_selection_statement : public ast_node {
 public:
  ast_selection_statement(ast_expression *cond, ast_node *then_stmt, ast_node *else_stmt);

  void print() const override;
  ir_rvalue *hir(exec_list *instructions, _vorn_glsl_parse_state *state) override;

  ast_expression *cond;
  ast_node *then_stmt;
  ast_node *else_stmt;
};

class ast_iteration_statement : public ast_node {
 public:
  enum kind : unsigned { ast_for = 0, ast_while, ast_do_while };

  ast_iteration_statement(kind loop_kind, ast_node *init_stmt, ast_node *cond, ast_expression *step_expr,
                          ast_node *body_stmt);

  void print() const override;
  ir_rvalue *hir(exec_list *instructions, _vorn_glsl_parse_state *state) override;
  /* Appends the negated condition with its break to `list` (the loop body,
   * or before a do-while's continue). */
  void loop_condition_to_hir(exec_list *list, _vorn_glsl_parse_state *state);

  kind loop_kind;
  ast_node *init_stmt;
  ast_node *cond; /* an expression, or in while and for a declarator list */
  ast_expression *step_expr;
  ast_node *body_stmt;
};

class ast_jump_statement : public ast_node {
 public:
  enum kind : unsigned { ast_continue = 0, ast_break, ast_return, ast_discard };

  /* The value is kept for return only. */
  ast_jump_statement(kind jump_kind, ast_expression *value);

  void print() const override;
  ir_rvalue *hir(exec_list *instructions, _vorn_glsl_parse_state *state) override;

  kind jump_kind;
  ast_expression *ret_value = nullptr;
};

class ast_function_definition : public ast_node {
 public:
  void print() const override;
  ir_rvalue *hir(exec_list *instructions, _vorn_glsl_parse_state *state) override;

  ast_function *proto = nullptr;
  ast_compound_statement *body_block = nullptr;
};

#endif
