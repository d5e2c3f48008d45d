// The backend's program hooks: its own program records with the serial
// numbers the compile caches key on, dirty bits on bind and redefinition,
// and the refusal of what the compilers cannot translate.
#include "dri/hx40/brw_program.h"

#include <atomic>
#include <cassert>
#include <cstdlib>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_eu.h"
#include "dri/hx40/brw_shader.h"
#include "util/ralloc.h"
#include "main/dd.h"
#include "main/mtypes.h"
#include "main/shaderobj.h"
#include "main/state_modules.h"
#include "program/programopt.h"

namespace {

// Programs are shared between contexts, and each context's VS and WM caches
// key on the serial: serials come from one process-wide counter so that two
// programs made in different contexts never share one.
std::atomic<uint32_t> serial_counter{0};

uint32_t next_serial() { return serial_counter.fetch_add(1, std::memory_order_relaxed); }

bool is_relative_input(const prog_src_register &src) { return src.RelAddr && src.File == PROGRAM_INPUT; }
bool is_relative_temporary(uint32_t file, uint32_t rel_addr) { return rel_addr && file == PROGRAM_TEMPORARY; }

// The first reason an instruction cannot be translated, or null.
const char *unsupported_feature(GLenum target, const prog_insn &insn) {
  if (insn.Opcode == OPCODE_CAL)
    return "hx40 driver doesn't yet support uninlined function calls.  Move to using a single return statement at "
           "the end of the function to work around it.\n";
  if (insn.Opcode == OPCODE_RET)
    return "hx40 driver doesn't yet support \"return\" from main().\n";
  const uint32_t sources = _vorn_opcode_source_count(insn.Opcode);
  for (uint32_t i = 0; i < sources && i < 3; i++)
    if (is_relative_input(insn.SrcReg[i]))
      return "Variable indexing of shader inputs unsupported\n";
  if (target != GL_FRAGMENT_PROGRAM_ARB)
    return nullptr;
  if (insn.DstReg.RelAddr && insn.DstReg.File == PROGRAM_OUTPUT)
    return "Variable indexing of FS outputs unsupported\n";
  bool relative_temporary = is_relative_temporary(insn.DstReg.File, insn.DstReg.RelAddr);
  for (const prog_src_register &src : insn.SrcReg)
    relative_temporary |= is_relative_temporary(src.File, src.RelAddr);
  return relative_temporary ? "Variable indexing of variable arrays in the FS unsupported\n" : nullptr;
}

}  // namespace

void brw_bind_program(gl_context *ctx, GLenum target, gl_program *) {
  brw_context_record *brw = brw_context(ctx);
  if (target == GL_VERTEX_PROGRAM_ARB)
    brw->brw_dirty |= BRW_NEW_VERTEX_PROGRAM;
  else if (target == GL_FRAGMENT_PROGRAM_ARB)
    brw->brw_dirty |= BRW_NEW_FRAGMENT_PROGRAM;
}

gl_program *brw_new_program(gl_context *ctx, GLenum target, GLuint id) {
  if (target == GL_VERTEX_PROGRAM_ARB) {
    auto *prog = static_cast<brw_vertex_program_record *>(std::calloc(1, sizeof(brw_vertex_program_record)));
    if (!prog)
      return nullptr;
    prog->serial = next_serial();
    return _vorn_setup_vertex_program(ctx, &prog->base, target, id);
  }
  if (target == GL_FRAGMENT_PROGRAM_ARB) {
    auto *prog = static_cast<brw_fragment_program_record *>(std::calloc(1, sizeof(brw_fragment_program_record)));
    if (!prog)
      return nullptr;
    prog->serial = next_serial();
    return _vorn_setup_fragment_program(ctx, &prog->base, target, id);
  }
  return _vorn_new_program(ctx, target, id);
}

void brw_delete_program(gl_context *ctx, gl_program *prog) { _vorn_destroy_program(ctx, prog); }

GLboolean brw_is_program_native(gl_context *, GLenum, gl_program *) { return GL_TRUE; }

void brw_program_info_log(gl_context *ctx, const gl_program *prog, const char *message) {
  gl_shader_program *shader_program = _vorn_lookup_shader_program(ctx, prog->Id);
  if (!shader_program)
    return;
  // A program never linked has no log yet.
  if (!shader_program->InfoLog)
    shader_program->InfoLog = ralloc_copy_string(nullptr, message);
  else
    ralloc_append(&shader_program->InfoLog, message);
  shader_program->LinkStatus = 0;
}

GLboolean brw_program_string_notify(gl_context *ctx, GLenum target, gl_program *prog) {
  // An ATI fragment shader ends without a program: it runs in software,
  // there is nothing here to check.
  if (!prog)
    return GL_TRUE;
  brw_context_record *brw = brw_context(ctx);
  if (target == GL_FRAGMENT_PROGRAM_ARB) {
    auto *fp = brw_fragment_program(prog);
    if (fp->base.FogOption) {
      _vorn_append_fog_code(ctx, prog);
      fp->base.FogOption = 0;
    }
    if (prog == brw->current_fragment_program)
      brw->brw_dirty |= BRW_NEW_FRAGMENT_PROGRAM;
    fp->serial = next_serial();
    // GLSL fragment shaders compile from their kept IR, not from these
    // instructions.
    const gl_shader_program *shader_program = _vorn_lookup_shader_program(ctx, prog->Id);
    if (shader_program && shader_program->_LinkedShaders[VORN_STAGE_FRAGMENT])
      return GL_TRUE;
  } else if (target == GL_VERTEX_PROGRAM_ARB) {
    auto *vp = brw_vertex_program(prog);
    if (prog == brw->current_vertex_program)
      brw->brw_dirty |= BRW_NEW_VERTEX_PROGRAM;
    if (vp->base.PositionInvariant)
      _vorn_prepend_position_transform(ctx, prog);
    vp->serial = next_serial();
    _tnl_program_string(ctx, target, prog);
  }

  for (uint32_t i = 0; i < prog->NumInstructions; i++) {
    if (const char *message = unsupported_feature(target, prog->Instructions[i])) {
      brw_program_info_log(ctx, prog, message);
      return GL_FALSE;
    }
  }
  return GL_TRUE;
}

void brwInitFragProgFuncs(gl_driver_hooks *functions) {
  // The Intel layer's hooks come first: ours hands vertex programs on to
  // the software pipeline's.
  BRW_EU_ASSERT_AT(functions->ProgramStringNotify == _tnl_program_string, 236);  // fixed report line
  functions->BindProgram = brw_bind_program;
  functions->NewProgram = brw_new_program;
  functions->DeleteProgram = brw_delete_program;
  functions->QueryProgramNativeLimits = brw_is_program_native;
  functions->ProgramStringNotify = brw_program_string_notify;
  // The GLSL shader hooks work as a set: the link lowers the IR of shaders
  // that NewShader made.
  functions->NewShader = brw_fs_new_shader;
  functions->NewProgramObject = brw_fs_new_shader_program;
  functions->CompileShader = brw_fs_compile_shader;
  functions->LinkProgram = brw_fs_link_shader;
}
