/* Fuzzes a whole glCompileShader and glLinkProgram: the compile driver on
 * each shader, then the linker, its optimisation loop, the stage lowering
 * and the translation to programs. A refused compile or link must say why in
 * its log; a linked stage's IR must validate.
 *
 * The first byte chooses the options:
 *   bits 0-1  stages: 0 fragment, 1 vertex, 2-3 vertex then fragment,
 *             their texts split at the first NUL
 *   bits 2-3  a #version line put in front: none, 110, 120, 130
 *   bit 4     the lowerings a stage can ask for: jumps, indirect
 *             indexing, noise and pow
 *   bit 5     no loop unrolling at link time
 *   bit 6     link the program a second time
 *   bit 7     ifs flattened into conditional assignments */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "glsl/glsl_driver.h"
#include "glsl/ir.h"
#include "glsl/ir_validate.h"
#include "main/context.h"
#include "main/mtypes.h"
#include "main/shaderobj.h"
#include "driver_defaults/driver_defaults.h"
#include "main/visual.h"

namespace {

gl_context *fuzz_context() {
  static gl_context *ctx = [] {
    static gl_visual_config visual{};
    if (!_vorn_initialize_visual(&visual, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0))
      __builtin_trap();
    gl_driver_hooks hooks;
    _vorn_init_driver_hooks(&hooks);
    gl_context *c = _vorn_create_desktop_context(&visual, nullptr, &hooks, nullptr);
    if (c == nullptr)
      __builtin_trap();
    c->Const.GLSLVersion = 130;
    return c;
  }();
  return ctx;
}

bool has_log(const char *log) { return log != nullptr && log[0] != '\0'; }

/* The stage options for the input; the driver's own stay untouched between
 * inputs. */
glsl_stage_options stage_options(const glsl_stage_options &base, uint8_t select) {
  glsl_stage_options o = base;
  if (select & 0x10) {
    o.lower_break = o.lower_continue = o.lower_main_return = 1;
    o.lower_noise = o.lower_pow = 1;
    o.lower_indirect_inputs = o.lower_indirect_outputs = 1;
    o.lower_indirect_temporaries = o.lower_indirect_uniforms = 1;
  }
  if (select & 0x20)
    o.max_unroll_iterations = 0;
  if (select & 0x80)
    o.lower_ifs = 1;
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  gl_context *ctx = fuzz_context();
  const uint8_t select = data[0];
  const std::string input(reinterpret_cast<const char *>(data) + 1, size - 1);

  static const char *const versions[] = {"", "#version 110\n", "#version 120\n", "#version 130\n"};
  const std::string prefix = versions[(select >> 2) & 3];
  std::vector<std::pair<GLenum, std::string>> sources;
  switch (select & 3) {
  case 0: sources.emplace_back(GL_FRAGMENT_SHADER, input); break;
  case 1: sources.emplace_back(GL_VERTEX_SHADER, input); break;
  default: {
    const size_t split = input.find('\0');
    sources.emplace_back(GL_VERTEX_SHADER, input.substr(0, split));
    sources.emplace_back(GL_FRAGMENT_SHADER, split == std::string::npos ? std::string() : input.substr(split + 1));
    break;
  }
  }

  glsl_stage_options saved[VORN_STAGE_COUNT];
  memcpy(saved, ctx->Shader.Options, sizeof saved);
  for (unsigned stage = 0; stage < VORN_STAGE_COUNT; stage++)
    ctx->Shader.Options[stage] = stage_options(saved[stage], select);

  gl_shader_program *prog = ctx->Driver.NewProgramObject(ctx, 0);
  prog->Shaders = static_cast<gl_shader **>(calloc(sources.size(), sizeof(gl_shader *)));
  bool compiled = true;
  for (const auto &[type, text] : sources) {
    gl_shader *sh = ctx->Driver.NewShader(ctx, 0, type);
    /* The compile reads up to the first NUL, as glShaderSource leaves it. */
    sh->Source = strdup((prefix + text).c_str());
    _vorn_compile_glsl_shader(ctx, sh);
    if (!sh->CompileStatus && !has_log(sh->InfoLog))
      __builtin_trap();
    compiled &= sh->CompileStatus != 0;
    _vorn_reference_shader(ctx, &prog->Shaders[prog->NumShaders++], sh);
    _vorn_reference_shader(ctx, &sh, nullptr);
  }

  if (compiled) {
    for (int round = 0; round < ((select & 0x40) ? 2 : 1); round++) {
      _vorn_link_glsl_program(ctx, prog);
      if (!prog->LinkStatus && !has_log(prog->InfoLog))
        __builtin_trap();
      if (prog->LinkStatus) {
        for (gl_shader *linked : prog->_LinkedShaders)
          if (linked != nullptr && linked->ir != nullptr)
            check_ir_tree(linked->ir);
      }
    }
  }

  _vorn_reference_shader_program(ctx, &prog, nullptr);
  memcpy(ctx->Shader.Options, saved, sizeof saved);
  return 0;
}
