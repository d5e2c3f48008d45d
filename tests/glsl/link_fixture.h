/* A GL context, shaders compiled through the front end as the compile
 * driver does, and programs linked with the whole-program linker. */
#ifndef VORN_TESTS_GLSL_LINK_FIXTURE_H
#define VORN_TESTS_GLSL_LINK_FIXTURE_H

/* Before the parser's headers: both declare the location record. */
#include "driver_defaults/driver_defaults.h"
#include "glsl/glcpp/glcpp.h"

#include "glsl/ast.h"
#include "glsl/ast_to_hir.h"
#include "glsl/builtin_functions.h"
#include "glsl/glsl_lexer.h"
#include "glsl/glsl_symbol_table.h"
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_validate.h"
#include "glsl/linker.h"
#include "util/ralloc.h"
#include "main/context.h"
#include "main/shaderobj.h"
#include "main/state_modules.h"
#include "program/prog_parameter.h"
#include "program/prog_uniform.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

/* Attaches the shaders to the program, which takes over their references. */
inline void attach_shaders(gl_context *ctx, gl_shader_program *prog, std::initializer_list<gl_shader *> shaders) {
  /* The entries must start out zeroed, since each slot is handed to the reference call as a
     pointer that holds no shader yet. The array replaces whatever Shaders held, so the program
     must not own one already, and NumShaders must be zero on entry. */
  prog->Shaders = static_cast<gl_shader **>(calloc(shaders.size(), sizeof(gl_shader *)));
  for (gl_shader *sh : shaders) {
    _vorn_reference_shader(ctx, &prog->Shaders[prog->NumShaders++], sh);
    /* Dropping the creation reference through a local copy leaves the program as the holder, while
       the caller's own pointer stays usable for as long as the program lives. */
    gl_shader *own = sh;
    _vorn_reference_shader(ctx, &own, nullptr);
  }
}

/* Gives each test its own context and GLSL options. compile() builds single shaders, program() and
   link() attach them and record the program, and TearDown releases what was recorded, so tests do
   not free programs themselves. */
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(_vorn_initialize_visual(&visual, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
    gl_driver_hooks hooks;
    _vorn_init_driver_hooks(&hooks);
    ctx = _vorn_create_desktop_context(&visual, nullptr, &hooks, nullptr);
    ASSERT_NE(ctx, nullptr);
    /* The context's options are taken first and then overridden, so later compiles run as desktop
       GL with these two extensions on, whatever the context reported. */
    options = _vorn_glsl_compile_options(ctx);
    options.api = API_OPENGL;
    options.glsl_version = 130;
    options.extensions[GLSL_CTX_ARB_explicit_attrib_location] = true;
    options.extensions[GLSL_CTX_ARB_ES2_compatibility] = true;
  }

  void TearDown() override {
    /* Programs go before the context, because releasing them needs it. */
    for (gl_shader_program *&p : programs)
      _vorn_reference_shader_program(ctx, &p, nullptr);
    _vorn_delete_context(ctx);
  }

  /* A compiled shader, as the compile driver leaves it; the source must
    * compile. */
  gl_shader *compile(GLenum type, const std::string &source) {
    gl_shader *sh = ctx->Driver.NewShader(ctx, 0, type);
    /* The state is allocated under the shader but released at the end of this method, so whatever
       must outlive it is handed to the shader first. */
    auto *state = new (sh) _vorn_glsl_parse_state(options, type, sh);
    gl_extensions ext = {};
    ext.ARB_explicit_attrib_location = 1;
    const char *text = source.c_str();
    /* Preprocessing replaces text with its output and shares the parser's log; a nonzero result
       skips lexing, parsing and lowering. */
    if (glcpp_preprocess_source(state, &text, &state->log_text, &ext, GLCPP_API_OPENGL) != 0)
      state->failed = true;
    if (!state->failed) {
      _vorn_glsl_lexer_setup(state, text);
      _vorn_glsl_parse(state);
      _vorn_glsl_lexer_teardown(state);
    }
    /* Made even after a failure, so that later steps find an empty list and not a null pointer. */
    sh->ir = new (sh) exec_list;
    if (!state->failed)
      _vorn_ast_translation_unit_to_hir(sh->ir, state);
    EXPECT_FALSE(state->failed) << state->log_text << "\n" << source;
    if (!state->failed && !sh->ir->is_empty()) {
      check_ir_tree(sh->ir);
      while (run_common_optimizations(sh->ir, false, 32)) {}
    }
    sh->symbols = state->symtab;
    sh->CompileStatus = !state->failed;
    sh->InfoLog = state->log_text;
    sh->Version = state->glsl_version;
    for (unsigned i = 0; i < state->linked_builtin_count; i++) {
      _vorn_glsl_reference_builtin_profile(state->linked_builtins[i]);
      sh->builtins_to_link[sh->num_builtins_to_link++] = state->linked_builtins[i];
    }
    /* Reparents the instructions to their own list, which belongs to the shader; they must leave
       the state before it is released. */
    move_ir_to_context(sh->ir, sh->ir);
    ralloc_release(state);
    return sh;
  }

  /* A program with the shaders attached (it takes over their
    * references), not yet linked. */
  gl_shader_program *program(std::initializer_list<gl_shader *> shaders) {
    gl_shader_program *prog = ctx->Driver.NewProgramObject(ctx, 0);
    programs.push_back(prog);
    attach_shaders(ctx, prog, shaders);
    return prog;
  }

  gl_shader_program *link(std::initializer_list<gl_shader *> shaders) {
    gl_shader_program *prog = program(shaders);
    link_program_shaders(ctx, prog);
    return prog;
  }

  gl_shader_program *link_pair(const std::string &vs, const std::string &fs) {
    return link({compile(GL_VERTEX_SHADER, vs), compile(GL_FRAGMENT_SHADER, fs)});
  }

  /* Null both when the stage has no linked shader and when that shader has no variable of the
     name. */
  static ir_variable *linked_variable(gl_shader_program *prog, unsigned stage, const char *name) {
    gl_shader *sh = prog->_LinkedShaders[stage];
    return sh != nullptr ? sh->symbols->find_variable(name) : nullptr;
  }

  /* Returns -999 for a missing variable, which keeps it apart from -1, the location of a variable
     that is present but has none assigned. */
  static int location(gl_shader_program *prog, unsigned stage, const char *name) {
    ir_variable *var = linked_variable(prog, stage, name);
    return var != nullptr ? var->location : -999;
  }

  /* A null log reads as an empty string, so tests can compare a successful link with "". */
  static std::string log_of(const gl_shader_program *prog) { return prog->InfoLog != nullptr ? prog->InfoLog : ""; }

  gl_visual_config visual{};
  gl_context *ctx = nullptr;
  glsl_compile_options options;
  std::vector<gl_shader_program *> programs;
};

#endif
