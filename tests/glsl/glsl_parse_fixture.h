/* Parses preprocessed source through the GLSL lexer and parser and keeps
 * what a compile would see: the parser's result, the failure flag, the
 * printed syntax tree and the compile log. */
#ifndef VORN_TESTS_GLSL_GLSL_PARSE_FIXTURE_H
#define VORN_TESTS_GLSL_GLSL_PARSE_FIXTURE_H

#include "glsl/ast.h"
#include "glsl/glsl_lexer.h"
#include "glsl/parse_state_fixture.h"

#include <gtest/gtest.h>

#include <string>

struct glsl_parse_result {
  int result = -1;
  bool failed = false;
  std::string tree; /* every unit node's print, in order */
  std::string log;
};

/* The contexts the tables compile for. */
enum class glsl_test_context {
  desktop130, /* GLSL 1.30, explicit locations, fragment-coordinate layouts */
  es2,        /* OpenGL ES 2: GLSL ES 1.00 only */
};

class GlslParseTest : public ParseStateTest {
 protected:
  void use_context(glsl_test_context c) {
    if (c == glsl_test_context::es2)
      set_context(API_OPENGLES2, 100, {});
    else
      set_context(API_OPENGL, 130, {GLSL_CTX_ARB_explicit_attrib_location, GLSL_CTX_ARB_fragment_coord_conventions});
  }

  /* The state stays for inspection until the next parse or the end. */
  glsl_parse_result parse(const std::string &source, GLenum stage = GL_FRAGMENT_SHADER) {
    state = make_state(stage);
    _vorn_glsl_lexer_setup(state, source.c_str());
    glsl_parse_result r;
    ::testing::internal::CaptureStderr();
    r.result = _vorn_glsl_parse(state);
    for (ast_node *node : ast_nodes(state->unit_nodes))
      node->print();
    r.tree = ::testing::internal::GetCapturedStderr();
    _vorn_glsl_lexer_teardown(state);
    r.failed = state->failed;
    r.log = state->log_text;
    return r;
  }

  _vorn_glsl_parse_state *state = nullptr;
};

#endif
