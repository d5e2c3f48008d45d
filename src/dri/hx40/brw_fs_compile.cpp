// The entry of the GLSL fragment backend: translates the lowered fragment
// IR of the current GLSL program at dispatch width 8, optimises, allocates
// and emits it into the WM compile record. False hands the program to the
// fragment-program compiler.
#include <cstdio>

#include "dri/hx40/brw_fs.h"
#include "dri/hx40/brw_fs_gen.h"
#include "glsl/ir_print_visitor.h"
#include "main/mtypes.h"
#include "main/shaderobj.h"

bool brw_fs_compile(brw_context_record *brw, brw_wm_compile_state *c) {
  const gl_shader_program *prog = brw->intel.ctx.Shader.CurrentFragmentProgram;
  if (!prog || !prog->_LinkedShaders[VORN_STAGE_FRAGMENT])
    return false;
  auto *shader = reinterpret_cast<brw_glsl_shader_record *>(prog->_LinkedShaders[VORN_STAGE_FRAGMENT]);
  // A link whose lowering could not keep the IR leaves nothing to compile.
  if (!shader->lowered_ir)
    return false;
  // The render-target writes here always carry the antialiasing register;
  // a program whose primitives come with or without it (smooth lines with
  // one face's polygons in line mode) goes to the fragment-program
  // compiler, whose write tests for it as it runs.
  if (c->aa_runtime_test)
    return false;

  c->compile_width = 8;
  if (INTEL_DEBUG & DEBUG_WM) {
    std::fprintf(stderr, "GLSL IR for native fragment shader %d:\n", int(prog->Name));
    print_ir_list(shader->lowered_ir, nullptr);
    std::fprintf(stderr, "\n");
  }

  fs_visitor v(c, shader);
  v.layout_input_slots();
  if (brw->intel.gen < 6)
    v.setup_interpolation_gen4();
  else
    v.setup_interpolation_gen6();
  for (ir_instruction *ir : shader->lowered_ir->items<ir_instruction>()) {
    v.base_ir = ir;
    ir->accept(&v);
  }
  v.base_ir = nullptr;
  v.emit_render_target_writes();
  v.split_multi_register_grfs();
  v.bind_push_parameters();
  v.move_uniforms_to_pull();
  v.place_curbe_constants();
  v.relocate_interpolation_sources();

  brw_fs_optimize(&v);
  // Tried even after a failure: a failure is only reported at the end.
  brw_fs_assign_registers(&v);
  if (!v.failed)
    v.generate_native_code();
  if (v.failed)
    return false;
  c->prog_data.grf_count = uint32_t(v.grf_used);
  return true;
}
