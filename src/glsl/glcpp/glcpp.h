/* The GLSL preprocessor: one run turns a shader's source text into
 * preprocessed text plus a message log. Everything of a run hangs under its
 * glcpp_parser_state, a root ralloc block. */
#ifndef VORN_GLSL_GLCPP_H
#define VORN_GLSL_GLCPP_H

#include <stddef.h>
#include <stdint.h>

#include "util/ralloc.h"
#include "util/hash_table.h"

/* The extension flags the preprocessor reads from a context (one byte per
 * extension, as in the context's flag block). Stands in for the context's
 * record until the GL core provides it. */
struct gl_extensions {
  uint8_t ARB_ES2_compatibility;
  uint8_t ARB_explicit_attrib_location;
  uint8_t ARB_fragment_coord_conventions;
  uint8_t ARB_shader_stencil_export;
  uint8_t EXT_texture_array;
};

/* API kinds of a context, as the GL core numbers them. */
enum { GLCPP_API_OPENGL = 0, GLCPP_API_OPENGLES = 1, GLCPP_API_OPENGLES2 = 2 };

/* The GLSL parse state's header declares the same record under the same
 * guard, so either may come first. */
#ifndef YYLTYPE_IS_DECLARED
struct YYLTYPE {
  unsigned first_line;
  unsigned first_column;
  unsigned last_line;
  unsigned last_column;
  unsigned source;
};
#define YYLTYPE_IS_DECLARED 1
#define YYLTYPE_IS_TRIVIAL 1
#endif

struct glcpp_token;
struct glcpp_token_list;
struct glcpp_string_list;

union YYSTYPE {
  int64_t ival;
  char *str;
  glcpp_string_list *string_list;
  glcpp_token *token;
  glcpp_token_list *token_list;
};
#define YYSTYPE_IS_DECLARED 1
#define YYSTYPE_IS_TRIVIAL 1

struct glcpp_parser_state;
#include "glcpp-parse.tab.h"

struct glcpp_token {
  int kind;
  union {
    char *text;
    int64_t number;
  } value;
  YYLTYPE loc;
};

struct glcpp_token_node {
  glcpp_token *token;
  glcpp_token_node *next;
};

struct glcpp_token_list {
  glcpp_token_node *first;
  glcpp_token_node *last;
  glcpp_token_node *last_solid;
};

struct glcpp_string_node {
  char *text;
  glcpp_string_node *next;
};

struct glcpp_string_list {
  glcpp_string_node *first;
  glcpp_string_node *last;
};

struct glcpp_macro {
  int is_function;
  glcpp_string_list *params;
  char *name;
  glcpp_token_list *body;
  /* Entries of `expanding` naming this macro, so that the recursion guard
    * need not search the list. */
  unsigned expanding;
};

struct glcpp_expansion_entry {
  char *name;
  glcpp_token_node *resume_at;
  glcpp_expansion_entry *next;
  glcpp_macro *macro;
};

enum glcpp_cond_state { COND_KEEP = 0, COND_SEEK = 1, COND_DONE = 2 };

struct glcpp_cond_entry {
  glcpp_cond_state state;
  YYLTYPE loc;
  glcpp_cond_entry *next;
};

/* A ralloc string that knows its length, so that appending stays linear. */
struct glcpp_text {
  char *str;
  size_t length;
  size_t capacity;
};

/* Expansion may create at most this many tokens for one line (memory) and
 * in one run (time); macro bombs stop there with an error. */
#define GLCPP_LINE_EXPANSION_LIMIT (1u << 20)
#define GLCPP_RUN_EXPANSION_LIMIT (1u << 22)
/* Function-like calls nested in arguments recurse; deeper nesting is an
 * error rather than a stack overflow. */
#define GLCPP_EXPANSION_DEPTH_LIMIT 256u

struct glcpp_parser_state {
  void *lexer;
  hash_table *macros;
  glcpp_expansion_entry *expanding;
  int conditional_line;
  int keep_spaces;
  int joining_call;
  int directive_open;
  int call_depth;
  glcpp_cond_entry *conditionals;
  glcpp_token_list *lex_from_list;
  glcpp_token_node *lex_from_next;
  glcpp_text output_text;
  glcpp_text message_log;
  int failed;

  /* Lexer state: the source number of #line, where the open comment began. */
  unsigned source;
  YYLTYPE comment_loc;

  /* Guards against runaway expansion (see the limits above). */
  uint32_t expansion_tokens;
  uint32_t line_expansion_tokens;
  uint32_t expansion_depth;
  int expansion_overflow;
};

int glcpp_preprocess_source(void *ralloc_ctx, const char **shader, char **info_log, const gl_extensions *extensions,
                            unsigned api);

void glcpp_report_error(const YYLTYPE *locp, glcpp_parser_state *parser, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
void glcpp_report_warning(const YYLTYPE *locp, glcpp_parser_state *parser, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

/* Carriage returns, vertical tabs and form feeds separate tokens as blanks
 * do, in the lexer and in the joining of directive lines alike. */
static inline bool glcpp_is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

/* Appending to output_text and message_log. */
void glcpp_text_init(glcpp_text *text, void *ctx);
void glcpp_text_append(glcpp_text *text, const char *str, size_t n);
void glcpp_text_append_str(glcpp_text *text, const char *str);
void glcpp_text_format(glcpp_text *text, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* Lexer (generated). */
int glcpp_lex(YYSTYPE *value, YYLTYPE *loc, void *lexer);
int glcpp_lex_init_extra(glcpp_parser_state *extra, void **lexer);
int glcpp_lex_destroy(void *lexer);
void glcpp_set_lineno(int line, void *lexer);
void glcpp_set_column(int column, void *lexer);
void glcpp_lexer_set_source(glcpp_parser_state *parser, const char *text);

/* Grammar (generated). */
int glcpp_grammar_parse(glcpp_parser_state *parser);
void glcpp_parser_run(glcpp_parser_state *parser);
int glcpp_next_token(YYSTYPE *value, YYLTYPE *loc, glcpp_parser_state *parser);
void glcpp_cond_push(glcpp_parser_state *parser, const YYLTYPE *loc, int condition);
void glcpp_cond_change(glcpp_parser_state *parser, const YYLTYPE *loc, const char *word, int condition);

/* Runs, tokens, macros and expansion. */
glcpp_parser_state *glcpp_new_parser(const gl_extensions *extensions, unsigned api);
void glcpp_free_parser(glcpp_parser_state *parser);

glcpp_token *glcpp_token_new_string(void *ctx, int kind, char *text);
glcpp_token *glcpp_token_new_int(void *ctx, int kind, int64_t number);
glcpp_token_list *glcpp_token_list_new(void *ctx);
/* Appends a node for the token; the list becomes the token's owner. */
void glcpp_token_list_append(glcpp_token_list *list, glcpp_token *token);
glcpp_token_list *glcpp_token_list_copy(void *ctx, const glcpp_token_list *list);
glcpp_token_list *glcpp_token_list_single_space(void *ctx);
void glcpp_token_list_trim_spaces(glcpp_token_list *list);

glcpp_string_list *glcpp_string_list_new(void *ctx);
void glcpp_string_list_append(glcpp_string_list *list, const char *text);

glcpp_macro *glcpp_lookup_macro(glcpp_parser_state *parser, const char *name);
void glcpp_define_integer_macro(glcpp_parser_state *parser, const char *name, int64_t value);
void glcpp_define_object_macro(glcpp_parser_state *parser, const YYLTYPE *loc, const char *name,
                               glcpp_token_list *body);
void glcpp_define_function_macro(glcpp_parser_state *parser, const YYLTYPE *loc, const char *name,
                                 glcpp_string_list *params, glcpp_token_list *body);
void glcpp_check_reserved_name(glcpp_parser_state *parser, const YYLTYPE *loc, const char *name);
int glcpp_macros_equal(const glcpp_macro *a, const glcpp_macro *b);
void glcpp_undefine_macro(glcpp_parser_state *parser, const char *name);

void glcpp_expand_tokens(glcpp_parser_state *parser, glcpp_token_list *list);
void glcpp_parser_lex_from(glcpp_parser_state *parser, int marker, glcpp_token_list *list);
void _token_print(glcpp_text *out, const glcpp_token *token);

#endif
