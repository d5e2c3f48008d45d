/* Tokens, token lists, the macro table and macro expansion of the GLSL
 * preprocessor.
 *
 * Ownership: a list owns its nodes. Tokens made by the grammar are owned by
 * the list they were appended to; everything expansion creates (copies,
 * argument and replacement lists, pasted tokens) lives under the list being
 * expanded, so a text line takes all of it along when it is released. The
 * bodies of function-like macros are referenced, never moved or changed. */
#include <assert.h>
#include <inttypes.h>
#include <string.h>

#include "glsl/glcpp/glcpp.h"

namespace {

// The code relies on zeroed memory: a new list, node or argument starts with null links, and a new
// parser with zero counters.
template <typename T>
T *new_zeroed(const void *ctx) {
  return static_cast<T *>(ralloc_alloc_zeroed(ctx, sizeof(T)));
}

bool is_space(const glcpp_token_node *node) { return node->token->kind == SPACE; }

/* Node creation during expansion; every node counts against the run's
 * budget. Returns false once the budget is spent. */
bool budget_ok(glcpp_parser_state *parser, const YYLTYPE *loc) {
  // Once the flag is up, further requests fail at once, so an overflow is reported a single time.
  if (parser->expansion_overflow)
    return false;
  // The line count restarts in glcpp_expand_tokens, the run count does not. When the line limit is
  // hit, the && skips the run increment, so the run count is still within its own limit and the
  // message below names the line limit.
  if (++parser->line_expansion_tokens <= GLCPP_LINE_EXPANSION_LIMIT &&
      ++parser->expansion_tokens <= GLCPP_RUN_EXPANSION_LIMIT)
    return true;
  parser->expansion_overflow = 1;
  glcpp_report_error(
      loc, parser, "Macro expansion exceeds %u tokens\n",
      parser->expansion_tokens > GLCPP_RUN_EXPANSION_LIMIT ? GLCPP_RUN_EXPANSION_LIMIT : GLCPP_LINE_EXPANSION_LIMIT);
  return false;
}

/* Appends without taking ownership of the token. */
void list_push(glcpp_token_list *list, glcpp_token *token) {
  glcpp_token_node *node = new_zeroed<glcpp_token_node>(list);
  node->token = token;
  if (list->last)
    list->last->next = node;
  else
    list->first = node;
  list->last = node;
  // Kept so that glcpp_token_list_trim_spaces can cut trailing blanks without a walk.
  if (token->kind != SPACE)
    list->last_solid = node;
}

// Copies the value as it stands, so a text is shared with the model and has to outlive the copy.
glcpp_token *new_token_like(void *ctx, const glcpp_token *model, int kind) {
  glcpp_token *token = new_zeroed<glcpp_token>(ctx);
  token->kind = kind;
  token->value = model->value;
  token->loc = model->loc;
  return token;
}

glcpp_token *new_marker(void *ctx, int kind, const YYLTYPE *loc) {
  glcpp_token *token = glcpp_token_new_int(ctx, kind, kind);
  token->loc = *loc;
  return token;
}

glcpp_token_list *copy_counted(glcpp_parser_state *parser, void *ctx, const glcpp_token_list *list) {
  glcpp_token_list *copy = glcpp_token_list_new(ctx);
  for (const glcpp_token_node *node = list->first; node; node = node->next) {
    // A spent budget leaves a shortened copy; the loop in expand_list then stops on the overflow
    // flag.
    if (!budget_ok(parser, &node->token->loc))
      break;
    list_push(copy, new_token_like(copy, node->token, node->token->kind));
  }
  return copy;
}

// Closes the innermost expansion. The macro can be expanded again once its count is back at zero.
void expansion_pop(glcpp_parser_state *parser) {
  glcpp_expansion_entry *entry = parser->expanding;
  parser->expanding = entry->next;
  entry->macro->expanding--;
  ralloc_release(entry);
}

// Looks among the linked nodes from first to last, both included. A null target stands for an
// expansion that runs to the end of the list and is not found.
bool in_range(const glcpp_token_node *target, const glcpp_token_node *first, const glcpp_token_node *last) {
  if (!target)
    return false;
  for (const glcpp_token_node *node = first; node; node = node->next) {
    if (node == target)
      return true;
    if (node == last)
      break;
  }
  return false;
}

// Starts behind the given node, which must not be null; the result is null when nothing but blanks
// follow.
glcpp_token_node *next_solid(glcpp_token_node *node) {
  for (node = node->next; node && is_space(node); node = node->next) {}
  return node;
}

// The kinds whose value is read from value.text.
bool is_string_kind(int kind) { return kind == IDENTIFIER || kind == INTEGER_STRING || kind == OTHER; }

/* The two-character operators: printing and pasting both read this. */
struct operator_text {
  int kind;
  const char *text;
};

// Each text has exactly two characters, because paste matches them one by one against the kinds of
// two single-character tokens.
const operator_text operator_texts[] = {
    {OR, "||"},
    {AND, "&&"},
    {NOT_EQUAL, "!="},
    {EQUAL, "=="},
    {GREATER_OR_EQUAL, ">="},
    {LESS_OR_EQUAL, "<="},
    {RIGHT_SHIFT, ">>"},
    {LEFT_SHIFT, "<<"},
};

// Leaves both operands unchanged, since they may belong to a macro body. A placeholder stands for
// an empty argument, so the other operand is the result. Two '<' tokens give LEFT_SHIFT; the
// identifier x and the integer text 1 give the identifier x1, the kind coming from the left. A
// pair that fits neither rule is reported and the left operand stands.
glcpp_token *paste(glcpp_parser_state *parser, void *arena, glcpp_token *left, glcpp_token *right) {
  if (right->kind == PLACEHOLDER)
    return left;
  if (left->kind == PLACEHOLDER)
    return right;

  for (const operator_text &op : operator_texts) {
    if (left->kind == op.text[0] && right->kind == op.text[1])
      return new_marker(arena, op.kind, &left->loc);
  }

  if (is_string_kind(left->kind) && is_string_kind(right->kind)) {
    char *text = ralloc_format(arena, "%s%s", left->value.text, right->value.text);
    glcpp_token *token = glcpp_token_new_string(arena, left->kind, text);
    token->loc = left->loc;
    return token;
  }

  glcpp_report_error(&left->loc, parser, "%s", "");
  // The message is put together in the log piece by piece, because the operands are printed by
  // _token_print.
  glcpp_text_append_str(&parser->message_log, "Pasting \"");
  _token_print(&parser->message_log, left);
  glcpp_text_append_str(&parser->message_log, "\" and \"");
  _token_print(&parser->message_log, right);
  glcpp_text_append_str(&parser->message_log, "\" does not give a valid preprocessing token.\n");
  return left;
}

/* Applies every '##' of a replacement list, left to right: the pasted token
 * is the left operand of a '##' that follows it (a ## b ## c is abc), and
 * blanks around the operator are not operands. False when a '##' stands at
 * either end. */
bool paste_operands(glcpp_parser_state *parser, glcpp_token_list *list, void *arena) {
  auto at_end = [parser](const glcpp_token_node *node) {
    glcpp_report_error(&node->token->loc, parser, "%s", "'##' cannot appear at either end of a macro expansion\n");
    return false;
  };
  glcpp_token_node *cur = list->first;
  if (cur && is_space(cur))
    cur = next_solid(cur);
  if (cur && cur->token->kind == PASTE)
    return at_end(cur);
  while (cur) {
    glcpp_token_node *op = next_solid(cur);
    if (!op)
      break;
    if (op->token->kind != PASTE) {
      cur = op;
      continue;
    }
    glcpp_token_node *rhs = next_solid(op);
    if (!rhs)
      return at_end(cur);
    // The node gets another token instead of a changed one, so a token shared with a macro body
    // stays intact. The operator and the right operand are unlinked, and cur does not advance, so
    // the result meets the next '##'.
    cur->token = paste(parser, arena, cur->token, rhs->token);
    cur->next = rhs->next;
    // The unlinked node must not stay the list's end, or a later splice would hang its tokens on a
    // node that nothing reaches.
    if (rhs == list->last)
      list->last = cur;
  }
  list->last_solid = list->last;
  return true;
}

// Arguments form a chain in call order; param_index gives the number of steps to take along it.
struct argument {
  glcpp_token_list *tokens;
  argument *next;
};

void expand_list(glcpp_parser_state *parser, glcpp_token_list *list, void *arena);

// A missing parameter list gives -1, as does a name that is not a parameter.
int param_index(const glcpp_string_list *params, const char *name) {
  int i = 0;
  for (const glcpp_string_node *n = params ? params->first : nullptr; n; n = n->next, i++) {
    if (strcmp(n->text, name) == 0)
      return i;
  }
  return -1;
}

/* One call of a function-like macro at name_node; null when there is no
 * call or it fails. *last receives the closing parenthesis. */
glcpp_token_list *expand_function(glcpp_parser_state *parser, glcpp_token_node *name_node, glcpp_token_node **last,
                                  void *arena) {
  const glcpp_token *name = name_node->token;
  glcpp_macro *macro = glcpp_lookup_macro(parser, name->value.text);

  glcpp_token_node *node = name_node->next;
  // Blanks may stand between the name and the parenthesis. Without a parenthesis this is no call,
  // and the name stays in the text.
  while (node && is_space(node))
    node = node->next;
  if (!node || node->token->kind != '(')
    return nullptr;

  argument *args = new_zeroed<argument>(arena);
  args->tokens = glcpp_token_list_new(arena);
  argument *current = args;
  // Starts at 1 because an argument, perhaps empty, precedes the first comma: f() gives 1 and
  // f(a,b) gives 2.
  int arg_count = 1;
  int depth = 1;
  // Splits at commas of depth 1. In f((a,b),c) the inner comma is at depth 2, so there are two
  // arguments. A COMMA_FINAL is an ordinary token here and does not split.
  for (node = node->next; node; node = node->next) {
    const int kind = node->token->kind;
    if (kind == '(') {
      depth++;
    } else if (kind == ')') {
      if (--depth == 0)
        break;
    } else if (kind == ',' && depth == 1) {
      // The last argument gets no trim here; expand_list trims the copy made of it.
      glcpp_token_list_trim_spaces(current->tokens);
      current->next = new_zeroed<argument>(arena);
      current = current->next;
      current->tokens = glcpp_token_list_new(arena);
      arg_count++;
      continue;
    }
    // Dropping leading blanks also makes an argument of nothing but blanks an empty list, which
    // later becomes a placeholder.
    if (kind == SPACE && !current->tokens->first)
      continue;
    if (!budget_ok(parser, &node->token->loc))
      return nullptr;
    // The argument shares the token with the text being expanded; just the node is new.
    list_push(current->tokens, node->token);
  }

  // The list ended before the closing parenthesis. *last is left alone and the caller keeps the
  // name unexpanded.
  if (!node) {
    glcpp_report_error(&name->loc, parser, "Macro %s call has unbalanced parentheses\n", macro->name);
    return nullptr;
  }
  *last = node;

  // The blank keeps the neighbours of the call apart. *last is already set, so the whole call is
  // replaced and not the name alone.
  if (!macro->body)
    return glcpp_token_list_single_space(arena);

  int param_count = 0;
  for (const glcpp_string_node *n = macro->params ? macro->params->first : nullptr; n; n = n->next)
    param_count++;
  // An empty pair of parentheses counts as one empty argument, so 1 against 0 is accepted for a
  // macro without parameters. With one parameter the counts agree and that parameter is empty.
  const bool empty_call = param_count == 0 && arg_count == 1 && !args->tokens->first;
  if (arg_count != param_count && !empty_call) {
    glcpp_report_error(&name->loc, parser, "Error: macro %s invoked with %d arguments (expected %d)\n", macro->name,
                       arg_count, param_count);
    return nullptr;
  }

  // Arguments are expanded by recursion through expand_list, and this limit bounds the depth of
  // the C++ stack. Raising the overflow flag also ends the expansion loops already under way.
  if (parser->expansion_depth >= GLCPP_EXPANSION_DEPTH_LIMIT) {
    if (!parser->expansion_overflow)
      glcpp_report_error(&name->loc, parser, "Macro calls nested deeper than %u levels\n", GLCPP_EXPANSION_DEPTH_LIMIT);
    parser->expansion_overflow = 1;
    return nullptr;
  }

  glcpp_token_list *result = glcpp_token_list_new(arena);
  for (glcpp_token_node *b = macro->body->first; b; b = b->next) {
    const int i = b->token->kind == IDENTIFIER ? param_index(macro->params, b->token->value.text) : -1;
    if (i < 0) {
      if (!budget_ok(parser, &b->token->loc))
        return nullptr;
      list_push(result, b->token);
      continue;
    }
    const argument *arg = args;
    for (int k = 0; k < i; k++)
      arg = arg->next;
    if (!arg->tokens->first) {
      if (!budget_ok(parser, &b->token->loc))
        return nullptr;
      // Gives '##' an operand where the argument is empty: with x empty, a ## x is a.
      list_push(result, new_marker(arena, PLACEHOLDER, &b->token->loc));
      continue;
    }
    // Each use gets its own copy, because expansion relinks nodes and a parameter may occur more
    // than once in the body.
    glcpp_token_list *expanded = copy_counted(parser, arena, arg->tokens);
    parser->expansion_depth++;
    // The macro's own count is raised after this function returns, so in f(f(1)) the inner f is
    // expanded too.
    expand_list(parser, expanded, arena);
    parser->expansion_depth--;
    for (glcpp_token_node *e = expanded->first; e; e = e->next) {
      if (!budget_ok(parser, &e->token->loc))
        return nullptr;
      list_push(result, e->token);
    }
  }
  glcpp_token_list_trim_spaces(result);
  // Pasting follows substitution, so '##' works on the argument tokens; expand_list then scans the
  // pasted result for macro names.
  if (!paste_operands(parser, result, arena))
    return nullptr;
  return result;
}

// Expands the list in place. A macro is swapped for its replacement and the scan resumes at the
// replacement's first token, so names inside it are expanded as well. The stack in
// parser->expanding tells which macros are open and at which node each of them ends. Entries up to
// saved belong to outer calls: they still block their macros but are not popped here.
void expand_list(glcpp_parser_state *parser, glcpp_token_list *list, void *arena) {
  if (!list)
    return;
  glcpp_expansion_entry *const saved = parser->expanding;
  glcpp_token_list_trim_spaces(list);

  glcpp_token_node *prev = nullptr;
  glcpp_token_node *node = list->first;
  while (node && !parser->expansion_overflow) {
    // Arriving at the node behind a replacement closes it. Nested replacements can end at the same
    // node, hence the loop.
    while (parser->expanding != saved && parser->expanding->resume_at == node)
      expansion_pop(parser);

    glcpp_token *token = node->token;
    glcpp_macro *macro = nullptr;
    if (token->kind == ',') {
      /* A fresh token: the comma may belong to a macro body. */
      node->token = new_token_like(arena, token, COMMA_FINAL);
      node->token->value.number = COMMA_FINAL;
    } else if (token->kind == IDENTIFIER) {
      macro = glcpp_lookup_macro(parser, token->value.text);
    }
    if (!macro) {
      prev = node;
      node = node->next;
      continue;
    }

    glcpp_token_list *replacement;
    glcpp_token_node *last = node;
    /* No definition changes during expansion, so the newest macro of a
       * name is the one its entries were pushed for. */
    if (macro->expanding) {
      // A name met inside its own expansion becomes OTHER, which is not looked up again even after
      // the macro closes. With foo defined as foo + 1, the text foo becomes foo + 1 and goes no
      // further.
      replacement = glcpp_token_list_new(arena);
      if (budget_ok(parser, &token->loc))
        list_push(replacement, new_token_like(replacement, token, OTHER));
    } else if (!macro->is_function) {
      if (macro->body) {
        // Works on a copy, because pasting and splicing change nodes and the body has to serve the
        // next use.
        replacement = copy_counted(parser, arena, macro->body);
        // The misplaced '##' has been reported; the name stays in the text and the scan moves past
        // it.
        if (!paste_operands(parser, replacement, arena)) {
          prev = node;
          node = node->next;
          continue;
        }
      } else {
        replacement = glcpp_token_list_single_space(arena);
        // Called for the count alone; an overflow is noticed by the loop condition.
        budget_ok(parser, &token->loc);
      }
    } else {
      replacement = expand_function(parser, node, &last, arena);
      // Either this was no call or it failed, and in both cases the name stays and the scan goes
      // on behind it.
      if (!replacement) {
        prev = node;
        node = node->next;
        continue;
      }
    }

    // A call can take in tokens beyond the end of an open expansion, and the scan would then never
    // meet that end node. With g defined as f, the text g (1) opens g up to the blank; the call f
    // (1) swallows that blank, so g is closed here. This has to happen while the old links are
    // still in place.
    while (parser->expanding != saved && in_range(parser->expanding->resume_at, node, last))
      expansion_pop(parser);
    glcpp_expansion_entry *entry = new_zeroed<glcpp_expansion_entry>(parser);
    entry->name = ralloc_copy_string(entry, macro->name);
    // Null when the macro ends the list; such an entry is closed after the loop.
    entry->resume_at = last->next;
    entry->macro = macro;
    macro->expanding++;
    entry->next = parser->expanding;
    parser->expanding = entry;

    glcpp_token_node *after = last->next;
    glcpp_token_node *first = replacement->first ? replacement->first : after;
    // The nodes join this list but stay owned by the replacement, which is therefore not released
    // here and lives on under arena.
    if (replacement->first)
      replacement->last->next = after;
    if (prev)
      prev->next = first;
    else
      list->first = first;
    // The replaced tokens were the end of the list, so last moves to the replacement's end or,
    // with nothing put in, back to prev.
    if (!after)
      list->last = replacement->first ? replacement->last : prev;
    node = first;
  }

  while (parser->expanding != saved)
    expansion_pop(parser);
  list->last_solid = list->last;
}

// Integers compare by value and texts by spelling, so the integer texts 0x10 and 16 differ. For
// the remaining kinds the kind alone decides.
bool token_values_equal(const glcpp_token *a, const glcpp_token *b) {
  if (a->kind != b->kind)
    return false;
  if (a->kind == INTEGER)
    return a->value.number == b->value.number;
  if (is_string_kind(a->kind))
    return strcmp(a->value.text, b->value.text) == 0;
  return true;
}

// A null list counts as blank.
bool only_spaces(const glcpp_token_list *list) {
  for (const glcpp_token_node *node = list ? list->first : nullptr; node; node = node->next) {
    if (!is_space(node))
      return false;
  }
  return true;
}

// Takes over the macro. When an equal one exists, the old one stays and the new one is freed with
// its parameters and body. A differing one is entered even after the error has been reported.
void define_macro(glcpp_parser_state *parser, const YYLTYPE *loc, glcpp_macro *macro) {
  glcpp_macro *existing = glcpp_lookup_macro(parser, macro->name);
  if (existing) {
    if (glcpp_macros_equal(macro, existing)) {
      ralloc_release(macro);
      return;
    }
    /* Definitions of the run itself have no location to blame; a user
       * macro they replace already drew the reserved-name error. */
    if (loc)
      glcpp_report_error(loc, parser, "Redefinition of macro %s\n", macro->name);
  }
  hash_table_add(parser->macros, macro, macro->name);
}

// Copies the name and takes over params and body, so releasing the macro frees all three.
glcpp_macro *new_macro(glcpp_parser_state *parser, const char *name, int is_function, glcpp_string_list *params,
                       glcpp_token_list *body) {
  glcpp_macro *macro = new_zeroed<glcpp_macro>(parser);
  macro->is_function = is_function;
  macro->name = ralloc_copy_string(macro, name);
  macro->params = params;
  macro->body = body;
  if (params)
    ralloc_reparent(macro, params);
  if (body)
    ralloc_reparent(macro, body);
  return macro;
}

}  // namespace

// Takes over text, which must be a ralloc allocation because it is moved under the token.
glcpp_token *glcpp_token_new_string(void *ctx, int kind, char *text) {
  glcpp_token *token = new_zeroed<glcpp_token>(ctx);
  token->kind = kind;
  token->value.text = text;
  ralloc_reparent(token, text);
  return token;
}

glcpp_token *glcpp_token_new_int(void *ctx, int kind, int64_t number) {
  glcpp_token *token = new_zeroed<glcpp_token>(ctx);
  token->kind = kind;
  token->value.number = number;
  return token;
}

glcpp_token_list *glcpp_token_list_new(void *ctx) { return new_zeroed<glcpp_token_list>(ctx); }

// Takes over the token, whereas list_push leaves its owner as it was.
void glcpp_token_list_append(glcpp_token_list *list, glcpp_token *token) {
  ralloc_reparent(list, token);
  list_push(list, token);
}

// Does not count against the expansion budget, unlike copy_counted. Texts stay shared with the
// source list.
glcpp_token_list *glcpp_token_list_copy(void *ctx, const glcpp_token_list *list) {
  if (!list)
    return nullptr;
  glcpp_token_list *copy = glcpp_token_list_new(ctx);
  for (const glcpp_token_node *node = list->first; node; node = node->next)
    list_push(copy, new_token_like(copy, node->token, node->token->kind));
  return copy;
}

glcpp_token_list *glcpp_token_list_single_space(void *ctx) {
  glcpp_token_list *list = glcpp_token_list_new(ctx);
  list_push(list, glcpp_token_new_int(list, SPACE, SPACE));
  return list;
}

// A list without a solid token keeps its blanks. Nodes are released but not their tokens, which
// may be shared with other lists.
void glcpp_token_list_trim_spaces(glcpp_token_list *list) {
  if (!list || !list->last_solid)
    return;
  glcpp_token_node *tail = list->last_solid->next;
  list->last_solid->next = nullptr;
  list->last = list->last_solid;
  while (tail) {
    glcpp_token_node *next = tail->next;
    ralloc_release(tail);
    tail = next;
  }
}

glcpp_string_list *glcpp_string_list_new(void *ctx) { return new_zeroed<glcpp_string_list>(ctx); }

// Stores a copy, so the caller keeps its own text.
void glcpp_string_list_append(glcpp_string_list *list, const char *text) {
  glcpp_string_node *node = new_zeroed<glcpp_string_node>(list);
  node->text = ralloc_copy_string(node, text);
  if (list->last)
    list->last->next = node;
  else
    list->first = node;
  list->last = node;
}

glcpp_parser_state *glcpp_new_parser(const gl_extensions *extensions, unsigned api) {
  glcpp_parser_state *parser = new_zeroed<glcpp_parser_state>(nullptr);
  glcpp_lex_init_extra(parser, &parser->lexer);
  parser->macros = hash_table_create(32, hash_table_string_djb2, hash_table_string_compare);
  parser->keep_spaces = 1;
  glcpp_text_init(&parser->output_text, parser);
  glcpp_text_init(&parser->message_log, parser);

  // The integer definitions bypass the reserved-name check, which the GL_ and __ prefixes would
  // fail.
  glcpp_define_integer_macro(parser, "GL_ARB_draw_buffers", 1);
  glcpp_define_integer_macro(parser, "GL_ARB_texture_rectangle", 1);
  if (api == GLCPP_API_OPENGLES2)
    glcpp_define_integer_macro(parser, "GL_ES", 1);
  if (extensions) {
    if (extensions->EXT_texture_array)
      glcpp_define_integer_macro(parser, "GL_EXT_texture_array", 1);
    if (extensions->ARB_fragment_coord_conventions)
      glcpp_define_integer_macro(parser, "GL_ARB_fragment_coord_conventions", 1);
    if (extensions->ARB_explicit_attrib_location)
      glcpp_define_integer_macro(parser, "GL_ARB_explicit_attrib_location", 1);
  }
  glcpp_define_integer_macro(parser, "__VERSION__", 110);
  return parser;
}

// The lexer and the table are reached through the parser, so its own release comes last; that also
// frees the macros allocated under it.
void glcpp_free_parser(glcpp_parser_state *parser) {
  glcpp_lex_destroy(parser->lexer);
  hash_table_destroy(parser->macros);
  ralloc_release(parser);
}

glcpp_macro *glcpp_lookup_macro(glcpp_parser_state *parser, const char *name) {
  return static_cast<glcpp_macro *>(hash_table_lookup(parser->macros, name));
}

void glcpp_define_integer_macro(glcpp_parser_state *parser, const char *name, int64_t value) {
  glcpp_token_list *body = glcpp_token_list_new(parser);
  glcpp_token_list_append(body, glcpp_token_new_int(parser, INTEGER, value));
  define_macro(parser, nullptr, new_macro(parser, name, 0, nullptr, body));
}

void glcpp_define_object_macro(glcpp_parser_state *parser, const YYLTYPE *loc, const char *name,
                               glcpp_token_list *body) {
  // A null location marks a definition of the run itself, which may use reserved names.
  if (loc)
    glcpp_check_reserved_name(parser, loc, name);
  define_macro(parser, loc, new_macro(parser, name, 0, nullptr, body));
}

void glcpp_define_function_macro(glcpp_parser_state *parser, const YYLTYPE *loc, const char *name,
                                 glcpp_string_list *params, glcpp_token_list *body) {
  glcpp_check_reserved_name(parser, loc, name);
  define_macro(parser, loc, new_macro(parser, name, 1, params, body));
}

// Reports and returns; the callers here go on to enter the macro.
void glcpp_check_reserved_name(glcpp_parser_state *parser, const YYLTYPE *loc, const char *name) {
  if (strncmp(name, "__", 2) == 0)
    glcpp_report_error(loc, parser, "Macro names starting with \"__\" are reserved.\n");
  if (strncmp(name, "GL_", 3) == 0)
    glcpp_report_error(loc, parser, "Macro names starting with \"GL_\" are reserved.\n");
}

// Decides whether a second definition may pass without a report: it needs the same form, the same
// parameter names in the same order and the same body tokens. Thus f(x) x and f(y) y differ.
// Blanks between tokens are skipped on both sides, so a + b equals a+b.
int glcpp_macros_equal(const glcpp_macro *a, const glcpp_macro *b) {
  if (a->is_function != b->is_function)
    return 0;

  if (a->is_function) {
    const glcpp_string_node *pa = a->params ? a->params->first : nullptr;
    const glcpp_string_node *pb = b->params ? b->params->first : nullptr;
    if ((a->params == nullptr) != (b->params == nullptr))
      return 0;
    for (; pa && pb; pa = pa->next, pb = pb->next) {
      if (strcmp(pa->text, pb->text) != 0)
        return 0;
    }
    // One list ran out before the other, so the parameter counts differ.
    if (pa || pb)
      return 0;
  }

  // At least one body is absent and counts as blank, so the macros are equal exactly when the
  // other body is blank too.
  if (!a->body || !b->body)
    return only_spaces(a->body) == only_spaces(b->body);

  const glcpp_token_node *na = a->body->first;
  const glcpp_token_node *nb = b->body->first;
  while (nb) {
    if (na && is_space(na)) {
      na = na->next;
      continue;
    }
    if (is_space(nb)) {
      nb = nb->next;
      continue;
    }
    if (!na || !token_values_equal(na->token, nb->token))
      return 0;
    na = na->next;
    nb = nb->next;
  }
  return na == nullptr;
}

void glcpp_undefine_macro(glcpp_parser_state *parser, const char *name) {
  glcpp_macro *macro = glcpp_lookup_macro(parser, name);
  if (!macro)
    return;
  // The table is keyed by the macro's own name, so the entry goes before that string is freed.
  hash_table_delete_key(parser->macros, name);
  ralloc_release(macro);
}

// Starts a fresh line budget. Nested arguments go through expand_list instead, so that they draw
// on the budget of their line.
void glcpp_expand_tokens(glcpp_parser_state *parser, glcpp_token_list *list) {
  parser->line_expansion_tokens = 0;
  expand_list(parser, list, list);
}

// Expands a directive's tokens and queues them for the lexer behind the marker token. One list can
// be queued at a time, which the assertion checks.
void glcpp_parser_lex_from(glcpp_parser_state *parser, int marker, glcpp_token_list *list) {
  assert(parser->lex_from_list == nullptr);

  /* The fed list takes the directive's tokens along: expanded tokens may
    * share their texts. */
  glcpp_token_list *fed = glcpp_token_list_new(parser);
  ralloc_reparent(fed, list);
  // Read before the expansion, which may trim or replace the last token. An empty list gives a
  // zeroed location.
  YYLTYPE loc = list->last ? list->last->token->loc : YYLTYPE{};
  list_push(fed, new_marker(fed, marker, &loc));

  glcpp_expand_tokens(parser, list);
  // Blanks are left out, so the queue holds the marker and solid tokens.
  for (glcpp_token_node *node = list->first; node; node = node->next) {
    if (!is_space(node))
      list_push(fed, node->token);
  }

  parser->lex_from_list = fed;
  parser->lex_from_next = fed->first;
  if (!fed->first) {
    ralloc_release(fed);
    parser->lex_from_list = nullptr;
    parser->lex_from_next = nullptr;
  }
}

// Kinds below 256 are the characters themselves. COMMA_FINAL prints as a plain comma and
// PLACEHOLDER as nothing, so the marks that expansion leaves do not show in the output.
void _token_print(glcpp_text *out, const glcpp_token *token) {
  const int kind = token->kind;
  if (kind >= 0 && kind < 256) {
    const char c = static_cast<char>(kind);
    glcpp_text_append(out, &c, 1);
    return;
  }
  switch (kind) {
  case COMMA_FINAL: glcpp_text_append_str(out, ","); break;
  case IDENTIFIER:
  case INTEGER_STRING:
  case OTHER: glcpp_text_append_str(out, token->value.text); break;
  case INTEGER: glcpp_text_format(out, "%" PRId64, token->value.number); break;
  case PLACEHOLDER: break;
  case SPACE: glcpp_text_append_str(out, " "); break;
  case PASTE: glcpp_text_append_str(out, "##"); break;
  default:
    for (const operator_text &op : operator_texts) {
      if (op.kind == kind) {
        glcpp_text_append_str(out, op.text);
        return;
      }
    }
    assert(!"unexpected token kind in _token_print");
    break;
  }
}
