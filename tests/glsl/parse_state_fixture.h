/* The compile options a GLSL compile reads (no GL context), and parse
 * states under one ralloc context that the fixture releases. */
#ifndef VORN_TESTS_GLSL_PARSE_STATE_FIXTURE_H
#define VORN_TESTS_GLSL_PARSE_STATE_FIXTURE_H

#include "glsl/glsl_parser_extras.h"
#include "util/ralloc.h"
#include "main/mtypes.h"  // the API numbers

#include <gtest/gtest.h>

#include <initializer_list>

class ParseStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mem_ctx = ralloc_new_context(nullptr);
    set_context(API_OPENGL, 120, {});
  }
  void TearDown() override { ralloc_release(mem_ctx); }

  void set_context(uint32_t api, unsigned glsl_version, std::initializer_list<glsl_context_extension> extensions) {
    options.api = api;
    options.glsl_version = glsl_version;
    for (bool &on : options.extensions)
      on = false;
    for (glsl_context_extension e : extensions)
      options.extensions[e] = true;
  }

  _vorn_glsl_parse_state *make_state(GLenum shader_type = GL_FRAGMENT_SHADER) {
    return new (mem_ctx) _vorn_glsl_parse_state(options, shader_type, mem_ctx);
  }

  void *mem_ctx = nullptr;
  glsl_compile_options options;
};

#endif
