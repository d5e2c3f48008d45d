%code top {
/* Grammar of the GLSL preprocessor. */
#define yyparse glcpp_grammar_parse
#define yylex glcpp_next_token
#define yyerror glcpp_grammar_error
}

%{
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

#include "glsl/glcpp/glcpp.h"

/* Nonterminals carry the span of their symbols and no source number. */
#define YYLLOC_DEFAULT(Current, Rhs, N)                                   \
   do {                                                                   \
      if (N) {                                                            \
         (Current).first_line = YYRHSLOC(Rhs, 1).first_line;              \
         (Current).first_column = YYRHSLOC(Rhs, 1).first_column;          \
         (Current).last_line = YYRHSLOC(Rhs, N).last_line;                \
         (Current).last_column = YYRHSLOC(Rhs, N).last_column;            \
      } else {                                                            \
         (Current).first_line = (Current).last_line = YYRHSLOC(Rhs, 0).last_line;       \
         (Current).first_column = (Current).last_column = YYRHSLOC(Rhs, 0).last_column; \
      }                                                                   \
      (Current).source = 0;                                               \
   } while (0)

static void glcpp_grammar_error(YYLTYPE *loc, glcpp_parser_state *parser, const char *msg);
static int64_t glcpp_integer_string_value(const char *text);
static int64_t glcpp_divide(glcpp_parser_state *parser, const YYLTYPE *loc, int64_t a, int64_t b,
                            int remainder);
static void glcpp_version_directive(glcpp_parser_state *parser, int64_t version);
static void glcpp_print_text_line(glcpp_parser_state *parser, glcpp_token_list *list);
static glcpp_token *glcpp_lexed_token(glcpp_parser_state *parser, const YYLTYPE *loc, int kind,
                                      char *text);

#define WRAP(op, a, b) ((int64_t)((uint64_t)(a) op (uint64_t)(b)))
%}

%define api.pure full
%define parse.error verbose
%locations
%parse-param {glcpp_parser_state *parser}
%lex-param {glcpp_parser_state *parser}
%expect 0

%initial-action {
   @$.first_line = 1;
   @$.first_column = 1;
   @$.last_line = 1;
   @$.last_column = 1;
   @$.source = 0;
}

/* Declaration order fixes the token numbers and the order in which syntax
 * errors name expected tokens. */
%token END 0 "$end"
%token COMMA_FINAL DEFINED ELIF_EXPANDED HASH HASH_DEFINE_FUNC HASH_DEFINE_OBJ
%token HASH_ELIF HASH_ELSE HASH_ENDIF HASH_IF HASH_IFDEF HASH_IFNDEF HASH_UNDEF
%token HASH_VERSION IDENTIFIER IF_EXPANDED INTEGER INTEGER_STRING NEWLINE OTHER
%token PLACEHOLDER SPACE PASTE
%left OR
%left AND
%left '|'
%left '^'
%left '&'
%left NOT_EQUAL EQUAL
%left '<' '>' GREATER_OR_EQUAL LESS_OR_EQUAL
%left RIGHT_SHIFT LEFT_SHIFT
%left '+' '-'
%left '*' '/' '%'
%precedence UNARY
%token '(' ')' '!' '~' ',' '[' ']' '{' '}' '.' ';' '='

%type <str> IDENTIFIER INTEGER_STRING OTHER HASH_VERSION
%type <ival> INTEGER expression integer_constant operator
%type <string_list> identifier_list
%type <token> preprocessing_token conditional_token
%type <token_list> pp_tokens replacement_list text_line conditional_tokens

%%

input:
   %empty
|  input line
;

line:
   control_line {
      glcpp_text_append(&parser->output_text, "\n", 1);
   }
|  text_line {
      glcpp_print_text_line(parser, $1);
   }
|  expanded_line
|  HASH non_directive
;

expanded_line:
   IF_EXPANDED expression NEWLINE {
      glcpp_cond_push(parser, &@1, $2 != 0);
   }
|  ELIF_EXPANDED expression NEWLINE {
      glcpp_cond_change(parser, &@1, "elif", $2 != 0);
   }
;

control_line:
   HASH_DEFINE_OBJ IDENTIFIER replacement_list NEWLINE {
      glcpp_define_object_macro(parser, &@2, $2, $3);
   }
|  HASH_DEFINE_FUNC IDENTIFIER '(' ')' replacement_list NEWLINE {
      glcpp_define_function_macro(parser, &@2, $2, NULL, $5);
   }
|  HASH_DEFINE_FUNC IDENTIFIER '(' identifier_list ')' replacement_list NEWLINE {
      glcpp_define_function_macro(parser, &@2, $2, $4, $6);
   }
|  HASH_UNDEF IDENTIFIER NEWLINE {
      glcpp_undefine_macro(parser, $2);
   }
|  HASH_IF conditional_tokens NEWLINE {
      if (parser->conditionals && parser->conditionals->state != COND_KEEP) {
         glcpp_cond_push(parser, &@1, 0);
         ralloc_release($2);
      } else {
         glcpp_parser_lex_from(parser, IF_EXPANDED, $2);
      }
   }
|  HASH_IF NEWLINE {
      if (!parser->conditionals || parser->conditionals->state == COND_KEEP)
         glcpp_report_error(&@1, parser, "#if with no expression");
      glcpp_cond_push(parser, &@1, 0);
   }
|  HASH_IFDEF IDENTIFIER junk NEWLINE {
      glcpp_cond_push(parser, &@1, glcpp_lookup_macro(parser, $2) != NULL);
   }
|  HASH_IFNDEF IDENTIFIER junk NEWLINE {
      glcpp_cond_push(parser, &@1, glcpp_lookup_macro(parser, $2) == NULL);
   }
|  HASH_ELIF conditional_tokens NEWLINE {
      if (parser->conditionals && parser->conditionals->state == COND_SEEK) {
         glcpp_parser_lex_from(parser, ELIF_EXPANDED, $2);
      } else {
         glcpp_cond_change(parser, &@1, "elif", 0);
         ralloc_release($2);
      }
   }
|  HASH_ELIF NEWLINE {
      if (parser->conditionals && parser->conditionals->state == COND_SEEK) {
         glcpp_report_error(&@1, parser, "#elif with no expression");
      } else {
         glcpp_cond_change(parser, &@1, "elif", 0);
         glcpp_report_warning(&@1, parser, "ignoring illegal #elif without expression");
      }
   }
|  HASH_ELSE NEWLINE {
      glcpp_cond_change(parser, &@1, "else", 1);
   }
|  HASH_ENDIF NEWLINE {
      glcpp_cond_entry *entry = parser->conditionals;
      if (entry) {
         parser->conditionals = entry->next;
         ralloc_release(entry);
      } else {
         glcpp_report_error(&@1, parser, "#endif without #if\n");
      }
   }
|  HASH_VERSION integer_constant NEWLINE {
      glcpp_version_directive(parser, $2);
   }
|  HASH NEWLINE
;

integer_constant:
   INTEGER_STRING { $$ = glcpp_integer_string_value($1); }
|  INTEGER { $$ = $1; }
;

expression:
   integer_constant
|  expression OR expression { $$ = ($1 != 0) || ($3 != 0); }
|  expression AND expression { $$ = ($1 != 0) && ($3 != 0); }
|  expression '|' expression { $$ = $1 | $3; }
|  expression '^' expression { $$ = $1 ^ $3; }
|  expression '&' expression { $$ = $1 & $3; }
|  expression NOT_EQUAL expression { $$ = $1 != $3; }
|  expression EQUAL expression { $$ = $1 == $3; }
|  expression '<' expression { $$ = $1 < $3; }
|  expression '>' expression { $$ = $1 > $3; }
|  expression GREATER_OR_EQUAL expression { $$ = $1 >= $3; }
|  expression LESS_OR_EQUAL expression { $$ = $1 <= $3; }
|  expression RIGHT_SHIFT expression { $$ = $1 >> ($3 & 63); }
|  expression LEFT_SHIFT expression { $$ = WRAP(<<, $1, $3 & 63); }
|  expression '+' expression { $$ = WRAP(+, $1, $3); }
|  expression '-' expression { $$ = WRAP(-, $1, $3); }
|  expression '*' expression { $$ = WRAP(*, $1, $3); }
|  expression '/' expression { $$ = glcpp_divide(parser, &@1, $1, $3, 0); }
|  expression '%' expression { $$ = glcpp_divide(parser, &@1, $1, $3, 1); }
|  '!' expression %prec UNARY { $$ = !$2; }
|  '~' expression %prec UNARY { $$ = ~$2; }
|  '-' expression %prec UNARY { $$ = WRAP(-, 0, $2); }
|  '+' expression %prec UNARY { $$ = $2; }
|  '(' expression ')' { $$ = $2; }
;

identifier_list:
   IDENTIFIER {
      $$ = glcpp_string_list_new(parser);
      glcpp_string_list_append($$, $1);
   }
|  identifier_list ',' IDENTIFIER {
      $$ = $1;
      glcpp_string_list_append($$, $3);
   }
;

text_line:
   NEWLINE { $$ = NULL; }
|  pp_tokens NEWLINE { $$ = $1; }
;

non_directive:
   pp_tokens NEWLINE {
      glcpp_report_error(&@1, parser, "Invalid tokens after #");
      ralloc_release($1);
   }
;

replacement_list:
   %empty { $$ = NULL; }
|  pp_tokens
;

junk:
   %empty
|  pp_tokens {
      glcpp_report_warning(&@1, parser, "extra tokens at end of directive");
      ralloc_release($1);
   }
;

conditional_token:
   DEFINED IDENTIFIER {
      $$ = glcpp_token_new_int(parser, INTEGER, glcpp_lookup_macro(parser, $2) != NULL);
      $$->loc = @1;
   }
|  DEFINED '(' IDENTIFIER ')' {
      $$ = glcpp_token_new_int(parser, INTEGER, glcpp_lookup_macro(parser, $3) != NULL);
      $$->loc = @1;
   }
|  preprocessing_token
;

conditional_tokens:
   conditional_token {
      $$ = glcpp_token_list_new(parser);
      glcpp_token_list_append($$, $1);
   }
|  conditional_tokens conditional_token {
      $$ = $1;
      glcpp_token_list_append($$, $2);
   }
;

pp_tokens:
   preprocessing_token {
      parser->keep_spaces = 1;
      $$ = glcpp_token_list_new(parser);
      glcpp_token_list_append($$, $1);
   }
|  pp_tokens preprocessing_token {
      $$ = $1;
      glcpp_token_list_append($$, $2);
   }
;

preprocessing_token:
   IDENTIFIER { $$ = glcpp_lexed_token(parser, &@1, IDENTIFIER, $1); }
|  INTEGER_STRING { $$ = glcpp_lexed_token(parser, &@1, INTEGER_STRING, $1); }
|  OTHER { $$ = glcpp_lexed_token(parser, &@1, OTHER, $1); }
|  operator { $$ = glcpp_lexed_token(parser, &@1, (int)$1, NULL); }
|  SPACE { $$ = glcpp_lexed_token(parser, &@1, SPACE, NULL); }
;

operator:
   '[' { $$ = '['; }
|  ']' { $$ = ']'; }
|  '(' { $$ = '('; }
|  ')' { $$ = ')'; }
|  '{' { $$ = '{'; }
|  '}' { $$ = '}'; }
|  '.' { $$ = '.'; }
|  '&' { $$ = '&'; }
|  '*' { $$ = '*'; }
|  '+' { $$ = '+'; }
|  '-' { $$ = '-'; }
|  '~' { $$ = '~'; }
|  '!' { $$ = '!'; }
|  '/' { $$ = '/'; }
|  '%' { $$ = '%'; }
|  LEFT_SHIFT { $$ = LEFT_SHIFT; }
|  RIGHT_SHIFT { $$ = RIGHT_SHIFT; }
|  '<' { $$ = '<'; }
|  '>' { $$ = '>'; }
|  LESS_OR_EQUAL { $$ = LESS_OR_EQUAL; }
|  GREATER_OR_EQUAL { $$ = GREATER_OR_EQUAL; }
|  EQUAL { $$ = EQUAL; }
|  NOT_EQUAL { $$ = NOT_EQUAL; }
|  '^' { $$ = '^'; }
|  '|' { $$ = '|'; }
|  AND { $$ = AND; }
|  OR { $$ = OR; }
|  ';' { $$ = ';'; }
|  ',' { $$ = ','; }
|  '=' { $$ = '='; }
|  PASTE { $$ = PASTE; }
;

%%

static void glcpp_grammar_error(YYLTYPE *loc, glcpp_parser_state *parser, const char *msg)
{
   glcpp_report_error(loc, parser, "%s", msg);
}

/* A token read by the grammar; string tokens take over the lexer's text. */
static glcpp_token *glcpp_lexed_token(glcpp_parser_state *parser, const YYLTYPE *loc, int kind,
                                      char *text)
{
   glcpp_token *token = text ? glcpp_token_new_string(parser, kind, text)
                             : glcpp_token_new_int(parser, kind, kind);
   token->loc = *loc;
   return token;
}

/* Digits of the base only; 'u' suffixes and anything else end the number,
 * and values beyond the signed 64-bit range saturate. */
static int64_t glcpp_integer_string_value(const char *text)
{
   int base = 10;
   if (strlen(text) > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      base = 16;
      text += 2;
   } else if (text[0] == '0') {
      base = 8;
   }
   return strtoll(text, NULL, base);
}

static int64_t glcpp_divide(glcpp_parser_state *parser, const YYLTYPE *loc, int64_t a, int64_t b,
                            int remainder)
{
   if (b == 0) {
      glcpp_report_error(loc, parser, remainder ? "zero modulus in preprocessor directive"
                                                : "division by 0 in preprocessor directive");
      return a;
   }
   /* The one quotient that does not fit wraps around. */
   if (a == INT64_MIN && b == -1)
      return remainder ? 0 : INT64_MIN;
   return remainder ? a % b : a / b;
}

static void glcpp_version_directive(glcpp_parser_state *parser, int64_t version)
{
   glcpp_undefine_macro(parser, "__VERSION__");
   glcpp_define_integer_macro(parser, "__VERSION__", version);
   if (version == 100)
      glcpp_define_integer_macro(parser, "GL_ES", 1);
   if (version == 100 || version >= 130)
      glcpp_define_integer_macro(parser, "GL_FRAGMENT_PRECISION_HIGH", 1);
   glcpp_text_format(&parser->output_text, "#version %" PRId64, version);
}

static void glcpp_print_text_line(glcpp_parser_state *parser, glcpp_token_list *list)
{
   if (list) {
      glcpp_expand_tokens(parser, list);
      glcpp_token_list_trim_spaces(list);
      for (glcpp_token_node *node = list->first; node; node = node->next)
         _token_print(&parser->output_text, node->token);
   }
   glcpp_text_append(&parser->output_text, "\n", 1);
   ralloc_release(list);
}

void glcpp_parser_run(glcpp_parser_state *parser)
{
   glcpp_grammar_parse(parser);
}

int glcpp_next_token(YYSTYPE *value, YYLTYPE *loc, glcpp_parser_state *parser)
{
   if (parser->lex_from_list) {
      glcpp_token_node *node = parser->lex_from_next;
      if (node) {
         parser->lex_from_next = node->next;
         if (node->token->kind == INTEGER)
            value->ival = node->token->value.number;
         else
            value->str = node->token->value.text;
         return node->token->kind;
      }
      ralloc_release(parser->lex_from_list);
      parser->lex_from_list = NULL;
      parser->lex_from_next = NULL;
      return NEWLINE;
   }

   int kind = glcpp_lex(value, loc, parser->lexer);
   if (parser->joining_call) {
      if (kind == '(') {
         parser->call_depth++;
      } else if (kind == ')') {
         /* Before any '(' no call is open: a ')' there ends the wait too. */
         if (parser->call_depth == 0 || --parser->call_depth == 0)
            parser->joining_call = 0;
      } else if (kind == NEWLINE) {
         kind = SPACE;
      } else if (kind != SPACE && parser->call_depth == 0) {
         parser->joining_call = 0;
      }
   } else if (parser->directive_open) {
      if (kind == NEWLINE)
         parser->directive_open = 0;
   } else if (kind == HASH || kind == HASH_DEFINE_FUNC || kind == HASH_DEFINE_OBJ ||
              kind == HASH_ELIF || kind == HASH_ELSE || kind == HASH_ENDIF || kind == HASH_IF ||
              kind == HASH_IFDEF || kind == HASH_IFNDEF || kind == HASH_UNDEF) {
      parser->directive_open = 1;
   } else if (kind == IDENTIFIER) {
      glcpp_macro *macro = glcpp_lookup_macro(parser, value->str);
      if (macro && macro->is_function) {
         parser->joining_call = 1;
         parser->call_depth = 0;
      }
   }
   return kind;
}

void glcpp_cond_push(glcpp_parser_state *parser, const YYLTYPE *loc, int condition)
{
   glcpp_cond_entry *entry = static_cast<glcpp_cond_entry *>(
      ralloc_alloc(parser, sizeof(glcpp_cond_entry)));
   if (parser->conditionals && parser->conditionals->state != COND_KEEP)
      entry->state = COND_DONE;
   else
      entry->state = condition ? COND_KEEP : COND_SEEK;
   entry->loc = *loc;
   entry->next = parser->conditionals;
   parser->conditionals = entry;
}

void glcpp_cond_change(glcpp_parser_state *parser, const YYLTYPE *loc, const char *word,
                       int condition)
{
   glcpp_cond_entry *entry = parser->conditionals;
   if (!entry) {
      glcpp_report_error(loc, parser, "%s without #if\n", word);
      return;
   }
   if (entry->state == COND_SEEK)
      entry->state = condition ? COND_KEEP : COND_SEEK;
   else
      entry->state = COND_DONE;
}
