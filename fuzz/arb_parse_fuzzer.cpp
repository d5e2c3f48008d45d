/* Fuzzes the ARB assembly parser: the scanner, the grammar, the parameter
 * bindings and the layout, through the two entry operations. The first byte
 * chooses the target and the context's optional extensions; the rest is the
 * program text. An accepted program must end in END and read only
 * parameters that exist. */
#include <stddef.h>
#include <stdint.h>

#include "driver_defaults/driver_defaults.h"
#include "main/context.h"
#include "main/mtypes.h"
#include "main/state_modules.h"
#include "program/arbprogparse.h"
#include "program/prog_parameter.h"
#include "program/program.h"

namespace {

gl_context *fuzz_context() {
  static gl_context *ctx = [] {
    gl_visual_config vis{};
    _vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0);
    static gl_driver_hooks hooks;
    _vorn_init_driver_hooks(&hooks);
    gl_context *c = _vorn_create_desktop_context(&vis, nullptr, &hooks, nullptr);
    c->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
    return c;
  }();
  return ctx;
}

bool is_parameter_file(uint32_t file) { return file >= PROGRAM_LOCAL && file <= PROGRAM_UNIFORM; }

void check_accepted(const gl_program *prog) {
  if (!prog->Instructions || prog->NumInstructions == 0 ||
      prog->Instructions[prog->NumInstructions - 1].Opcode != OPCODE_END)
    __builtin_trap();
  const uint32_t count = prog->Parameters ? prog->Parameters->NumParameters : 0;
  for (uint32_t i = 0; i < prog->NumInstructions; ++i)
    for (const prog_src_register &src : prog->Instructions[i].SrcReg)
      if (is_parameter_file(src.File) && !src.RelAddr && (src.Index < 0 || static_cast<uint32_t>(src.Index) >= count))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > 1 << 16)
    return 0;
  gl_context *ctx = fuzz_context();
  const uint8_t select = data[0];
  gl_extension_flags &e = ctx->Extensions;
  e.EXT_secondary_color = e.EXT_fog_coord = (select >> 1) & 1;
  e.ARB_fragment_program_shadow = e.ARB_texture_rectangle = (select >> 2) & 1;
  e.NV_fragment_program_option = (select >> 3) & 1;
  e.VORN_texture_array = e.ARB_fragment_coord_conventions = (select >> 4) & 1;
  e.ARB_point_parameters = (select >> 5) & 1;
  const GLenum target = (select & 1) ? GL_FRAGMENT_PROGRAM_ARB : GL_VERTEX_PROGRAM_ARB;

  gl_program *prog = ctx->Driver.NewProgram(ctx, target, 0);
  const auto length = static_cast<GLsizei>(size - 1);
  if (target == GL_VERTEX_PROGRAM_ARB)
    _vorn_parse_arb_vertex_program_text(ctx, target, data + 1, length, prog);
  else
    _vorn_parse_arb_fragment_program_text(ctx, target, data + 1, length, prog);
  if (ctx->Program.ErrorPos == -1)
    check_accepted(prog);
  else if (prog->Instructions != nullptr)  // a refused text changes nothing
    __builtin_trap();
  ctx->ErrorValue = GL_NO_ERROR;
  _vorn_reference_program(ctx, &prog, nullptr);
  return 0;
}
