/* Syntax-tree nodes: allocation, construction, rings and the vocabulary
 * tables. Printing is in ast_print.cpp. */
#include "glsl/ast.h"

#include "util/ralloc.h"

#include <assert.h>

#include <atomic>

namespace {

// Supplies what the syntax-tree classes share: allocation under the parse state, source positions,
// text lookup by enum value, and constructors that only record their parts. Items of a list that
// has no owner yet are collected in a ring, begun with ast_ring_start and grown with
// ast_ring_append. The struct and compound-statement constructors then splice that ring into their
// own list with ast_ring_move_to. Expression constructors also keep `depth` current, which the
// conversion to IR checks before it recurses. The two tables expand from the same macros as their
// enums, so an enum value is directly the index of its text.
constexpr const char *operator_texts[] = {
#define AST_OPERATOR_TEXT(name, text) text,
    AST_OPERATORS(AST_OPERATOR_TEXT)
#undef AST_OPERATOR_TEXT
};

constexpr const char *type_names[] = {
#define AST_TYPE_NAME_TEXT(name) #name,
    AST_TYPE_NAMES(AST_TYPE_NAME_TEXT)
#undef AST_TYPE_NAME_TEXT
};

// ast_sequence is the last operator and ast_struct directly follows the last named type, so these
// hold only while each table has one entry per enum value. An operator added after ast_sequence
// must change the first check.
static_assert(sizeof operator_texts / sizeof operator_texts[0] == ast_sequence + 1);
static_assert(sizeof type_names / sizeof type_names[0] == ast_struct);

/* Names anonymous structures for the whole process; compiles of several
 * threads draw from it at once. */
std::atomic<unsigned> anon_struct_count{0};

}  // namespace

void *ast_node::operator new(size_t size, void *state) {
  void *node = ralloc_alloc_zeroed(state, size);
  assert(node != nullptr);
  return node;
}

ir_rvalue *ast_node::hir(exec_list *, _vorn_glsl_parse_state *) { return nullptr; }

YYLTYPE ast_node::get_location() const {
  YYLTYPE loc = {};
  loc.source = src_location.source_no;
  loc.first_line = src_location.line_no;
  loc.first_column = src_location.column_no;
  loc.last_line = src_location.line_no;
  loc.last_column = src_location.column_no;
  return loc;
}

void ast_node::set_location(const YYLTYPE &locp) {
  src_location.source_no = locp.source;
  src_location.line_no = locp.first_line;
  src_location.column_no = locp.first_column;
}

// The link must sit inside a real node. A list's sentinel gives a meaningless pointer, so
// iterators compare with the end before they dereference.
ast_node *ast_node::from_link(exec_node *link) {
  /* Every node derives from ast_node alone, without virtual bases, so the
    * link sits at one fixed offset. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  constexpr size_t offset = offsetof(ast_node, node_link);
#pragma GCC diagnostic pop
  return reinterpret_cast<ast_node *>(reinterpret_cast<char *>(link) - offset);
}

// A ring of one item points to itself both ways, which lets append and move work without an empty
// case.
void ast_ring_start(ast_node *first) {
  first->node_link.next = &first->node_link;
  first->node_link.prev = &first->node_link;
}

void ast_ring_append(ast_node *ring, ast_node *item) {
  /* Before the first item of a ring is after its last. */
  ring->node_link.insert_before(&item->node_link);
}

// Splices in constant time. For a ring A, B, C the last item is A's `prev`, so it must be read
// before that link is overwritten. With one item, first and last are the same node and the steps
// still hold. Afterwards the items are an ordinary part of the list and `ring` no longer names a
// ring.
void ast_ring_move_to(ast_node *ring, exec_list *list) {
  exec_node *first = &ring->node_link;
  exec_node *last = first->prev;
  exec_node *old_tail = list->get_tail();
  old_tail->next = first;
  first->prev = old_tail;
  last->next = &list->tail_sentinel;
  list->tail_sentinel.prev = last;
}

ast_expression::ast_expression(int oper, ast_expression *a, ast_expression *b, ast_expression *c)
    : oper(static_cast<ast_operators>(oper)), operand{a, b, c} {
  for (const ast_expression *e : operand)
    if (e != nullptr)
      holds(e);
}

ast_expression::ast_expression(const char *identifier) : oper(ast_identifier) { primary.ident = identifier; }

const char *ast_expression::operator_string(ast_operators op) {
  // From ast_array_index on the table holds null pointers, which no caller should receive.
  assert(op < ast_array_index);
  return operator_texts[op];
}

ast_expression_bin::ast_expression_bin(int oper, ast_expression *a, ast_expression *b)
    : ast_expression(oper, a, b, nullptr) {
  // The base constructor has already set depth to one more than the deepest operand. For a chain
  // that is taken back: a + b has depth 2, and (a + b) + c gets max(2, 1 + 1) = 2, so long sums
  // stay within the depth limit.
  assert(oper >= int(ast_plus) && oper <= int(ast_logic_not));
  if (a != nullptr && b != nullptr && ast_chains_left(this) && ast_chains_left(a))
    depth = std::max(a->depth, b->depth + 1);
}

ast_function_expression::ast_function_expression(ast_expression *callee)
    : ast_expression(ast_function_call, callee, nullptr, nullptr), is_ctor(false) {}

ast_function_expression::ast_function_expression(ast_type_specifier *type)
    : ast_expression(ast_function_call, nullptr, nullptr, nullptr), is_ctor(true) {
  /* Stored, never used, as an expression pointer; see callee(). */
  operand[0] = reinterpret_cast<ast_expression *>(static_cast<ast_node *>(type));
}

ast_node *ast_function_expression::callee() const {
  if (is_ctor)
    return reinterpret_cast<ast_node *>(operand[0]);
  return operand[0];
}

ast_type_specifier *ast_function_expression::constructor_type() const {
  assert(is_ctor);
  return static_cast<ast_type_specifier *>(callee());
}

const char *ast_type_specifier::type_name(ast_type_kind kind) {
  assert(kind < ast_struct);
  return type_names[kind];
}

ast_type_specifier::ast_type_specifier(ast_type_kind kind) : spec_kind(kind), spec_name(type_name(kind)) {}

ast_type_specifier::ast_type_specifier(ast_struct_specifier *s)
    : spec_kind(ast_struct), spec_name(s->struct_name), struct_spec(s) {}

ast_type_specifier::ast_type_specifier(const char *name) : spec_kind(ast_type_name), spec_name(name) {}

ast_declaration::ast_declaration(const char *ident, int32_t array_flag, ast_expression *array_len_expr,
                                 ast_expression *init_expr)
    : ident(ident), array_flag(array_flag), array_len_expr(array_len_expr), init_expr(init_expr) {}

ast_declarator_list::ast_declarator_list(ast_fully_specified_type *type) : decl_type(type) {}

ast_struct_specifier::ast_struct_specifier(const char *name, ast_node *member_ring) : struct_name(name) {
  // The '#' cannot occur in a GLSL identifier, so a generated name never equals one from the
  // source. The first is "#anon_struct_0001". Relaxed order is enough because only distinct
  // numbers matter. The string is allocated under this node and goes with it.
  if (struct_name == nullptr)
    struct_name =
        ralloc_format(this, "#anon_struct_%04x", anon_struct_count.fetch_add(1, std::memory_order_relaxed) + 1);
  if (member_ring != nullptr)
    ast_ring_move_to(member_ring, &member_list);
}

ast_expression_statement::ast_expression_statement(ast_expression *expr) : expr(expr) {}

ast_compound_statement::ast_compound_statement(int32_t scoped, ast_node *statement_ring) : scoped(scoped) {
  if (statement_ring != nullptr)
    ast_ring_move_to(statement_ring, &stmt_list);
}

ast_selection_statement::ast_selection_statement(ast_expression *cond, ast_node *then_stmt, ast_node *else_stmt)
    : cond(cond), then_stmt(then_stmt), else_stmt(else_stmt) {}

ast_iteration_statement::ast_iteration_statement(kind loop_kind, ast_node *init_stmt, ast_node *cond,
                                                 ast_expression *step_expr, ast_node *body_stmt)
    : loop_kind(loop_kind), init_stmt(init_stmt), cond(cond), step_expr(step_expr), body_stmt(body_stmt) {}

ast_jump_statement::ast_jump_statement(kind jump_kind, ast_expression *value) : jump_kind(jump_kind) {
  if (jump_kind == ast_return)
    ret_value = value;
}
