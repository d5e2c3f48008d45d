/* A context record with only what a GLSL compile reads, and parse states
 * under one ralloc context that the fixture releases. */
#ifndef VORN_TESTS_GLSL_PARSE_STATE_FIXTURE_H
#define VORN_TESTS_GLSL_PARSE_STATE_FIXTURE_H

#include "glsl/glsl_parser_extras.h"
#include "glsl/ralloc.h"
#include "main/mtypes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

class ParseStateTest : public ::testing::Test {
protected:
   void SetUp() override
   {
      mem_ctx = ralloc_new_context(nullptr);
      ctx = std::make_unique<gl_context>();
      set_context(API_OPENGL, 120, {});
   }
   void TearDown() override { ralloc_release(mem_ctx); }

   void set_context(uint32_t api, unsigned glsl_version,
                    std::initializer_list<glsl_context_extension> extensions)
   {
      ctx->API = api;
      ctx->Const.GLSLVersion = glsl_version;
      ctx->Extensions = gl_extension_flags{};
      for (glsl_context_extension e : extensions)
         *_vorn_glsl_context_extension_flag(&ctx->Extensions, e) = 1;
   }

   _vorn_glsl_parse_state *make_state(GLenum shader_type = GL_FRAGMENT_SHADER)
   {
      return new (mem_ctx) _vorn_glsl_parse_state(ctx.get(), shader_type, mem_ctx);
   }

   void *mem_ctx = nullptr;
   std::unique_ptr<gl_context> ctx;
};

#endif
