/* The GLSL lexer and parser as the compile entry and the tests drive them:
 * the token value both share, and the operations around one parse. The
 * token numbers are in the generated glsl_parser.h. */
#ifndef VORN_GLSL_GLSL_LEXER_H
#define VORN_GLSL_GLSL_LEXER_H

#include "glsl/ast.h"
#include "glsl/glsl_parser_extras.h"

#include <stdint.h>

/* Two results of one grammar symbol: then/else, condition/rest. */
struct glsl_node_pair {
  ast_node *first;
  ast_node *second;
};

/* The value of a token or grammar symbol on the parser's stack. Plain
 * data: the parser copies its stacks bytewise when they grow. */
union glsl_token_value {
  glsl_token_value() : number(0) {}

  int32_t number; /* INT/UINT/BOOLCONSTANT, type kinds, operators */
  float fnumber;
  const char *text;
  ast_qualifier_set quals;
  ast_node *node;
  glsl_node_pair node_pair;
};

/* Creates the scanner over a private copy of `text`, in `state->lexer`. */
void _vorn_glsl_lexer_setup(_vorn_glsl_parse_state *state, const char *text);
/* Next token number, 0 at the end of the text. */
int _vorn_glsl_lex(glsl_token_value *value, YYLTYPE *location, void *scanner);
void _vorn_glsl_lexer_teardown(_vorn_glsl_parse_state *state);

/* IDENTIFIER for a known variable or function, TYPE_IDENTIFIER for a known
 * type, NEW_IDENTIFIER otherwise. */
int _vorn_glsl_classify_identifier(_vorn_glsl_parse_state *state, const char *name);

/* 0: accepted; 1: a syntax error or a refused construct; 2: "memory
 * exhausted". The outcome for the compile is `state->failed`. */
int _vorn_glsl_parse(_vorn_glsl_parse_state *state);

#endif
