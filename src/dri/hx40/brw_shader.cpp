// The backend's GLSL shader hooks. Linking keeps, beside the core's
// programs, a lowered copy of the linked fragment IR for the GLSL fragment
// backend: scalar expressions, split vectors, no returns, no variable
// indexing and, before generation 6, no deeply nested ifs.
#include "dri/hx40/brw_shader.h"

#include <algorithm>
#include <new>

#include "dri/hx40/brw_vs.h"
#include "dri/intel/intel_context.h"
#include "glsl/ir.h"
#include "glsl/ir_expression_flattening.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_validate.h"
#include "util/ralloc.h"
#include "main/errors.h"
#include "main/state_modules.h"
#include "program/ir_to_vorn.h"

namespace {

// Before generation 6, ifs nested deeper than this become conditional
// assignments.
constexpr int BRW_MAX_IF_DEPTH = 16;
constexpr int BRW_MAX_UNROLL_ITERATIONS = 32;

// Passes that run once, before the loop.
void lower_once(exec_list *ir, unsigned gen) {
  split_matrix_operations(ir);
  lower_selected_instructions(ir, LOWER_SUB | LOWER_DIV | LOWER_EXP | LOWER_LOG | LOWER_MOD);
  if (gen <= 5)
    lower_if_to_cond_assign(ir, BRW_MAX_IF_DEPTH);
  lower_texture_projection(ir);
  lower_variable_vector_index(ir);
  brw_normalize_cubemap_coordinates(ir);
}

// One round of the loop; true when a pass that counts made progress. The
// splitting passes only reshape what the others produce, so their own
// results do not keep the loop going. `kinds` holds what the list may hold
// on entry and receives what it may hold after the round; a pass with
// nothing of its kind to work on is skipped.
bool lower_round(exec_list *ir, ir_kinds_present *kinds) {
  /* Splitting channels moves vector operands into vector temporaries. */
  if (kinds->vector_operations && brw_split_channel_expressions(ir))
    kinds->vector_temporaries = true;
  if (kinds->vector_temporaries)
    brw_split_vector_variables(ir);
  bool progress = lower_jumps_to_flags(ir, true, true, true, false, false);
  progress = run_common_optimizations(ir, true, BRW_MAX_UNROLL_ITERATIONS, kinds) || progress;
  if (kinds->noise)
    progress = lower_noise_to_constant(ir) || progress;
  /* A lowered index leaves vector comparisons, their temporaries and
    * perhaps vector constructors; lowered constructors leave temporaries. */
  if (kinds->array_derefs && lower_variable_array_index(ir, true, true, true, true)) {
    progress = true;
    kinds->vector_operations = kinds->vector_temporaries = kinds->vector_constructors = true;
  }
  if (kinds->vector_constructors && lower_vector_constructors(ir, false)) {
    progress = true;
    kinds->vector_operations = kinds->vector_temporaries = true;
  }
  return progress;
}

// The height of the list's highest tree of values, each value one level
// below the value or statement that holds it. One walk without a table: the
// rounds leave trees under the generators' height nearly always, and the
// cutting pass is dear on long shaders.
class tree_height_visitor : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit;
  using ir_hierarchical_visitor::visit_enter;
  using ir_hierarchical_visitor::visit_leave;

#define VALUE_LEVEL(name)                          \
  ir_visitor_status visit_enter(name *) override { \
    highest = std::max(highest, ++depth);          \
    return visit_continue;                         \
  }                                                \
  ir_visitor_status visit_leave(name *) override { \
    depth--;                                       \
    return visit_continue;                         \
  }
  VALUE_LEVEL(ir_expression)
  VALUE_LEVEL(ir_texture)
  VALUE_LEVEL(ir_swizzle)
  VALUE_LEVEL(ir_dereference_array)
  VALUE_LEVEL(ir_dereference_record)
  VALUE_LEVEL(ir_call)
#undef VALUE_LEVEL
  ir_visitor_status visit(ir_dereference_variable *) override { return leaf(); }
  ir_visitor_status visit(ir_constant *) override { return leaf(); }

  unsigned highest = 0;

 private:
  ir_visitor_status leaf() {
    highest = std::max(highest, depth + 1);
    return visit_continue;
  }
  unsigned depth = 0;
};

// Replaces the shader's lowered copy with a new one of its linked IR.
bool keep_lowered_fragment_ir(brw_glsl_shader_record *shader, unsigned gen) {
  void *mem_ctx = ralloc_new_context(nullptr);
  if (mem_ctx == nullptr)
    return false;
  if (shader->lowered_ir != nullptr) {
    ralloc_release(shader->lowered_ir);
    shader->lowered_ir = nullptr;
  }
  // The list's own operator new cannot report a failed allocation.
  void *block = ralloc_alloc(shader, sizeof(exec_list));
  if (block == nullptr) {
    ralloc_release(mem_ctx);
    return false;
  }
  exec_list *ir = ::new (block) exec_list;
  shader->lowered_ir = ir;
  if (shader->base.ir != nullptr)
    clone_instruction_list(mem_ctx, ir, shader->base.ir);

  lower_once(ir, gen);
  ir_kinds_present kinds = find_ir_kinds(ir);
  while (lower_round(ir, &kinds)) {}
  tree_height_visitor heights;
  heights.run(ir);
  if (heights.highest >= MAX_EXPRESSION_HEIGHT)
    flatten_deep_expressions(ir, MAX_EXPRESSION_HEIGHT);

  check_ir_tree(ir);
  move_ir_to_context(ir, ir);
  ralloc_release(mem_ctx);
  return true;
}

}  // namespace

gl_shader *brw_fs_new_shader(gl_context *ctx, GLuint name, GLenum type) {
  auto *shader = static_cast<brw_glsl_shader_record *>(ralloc_alloc_zeroed(nullptr, sizeof(brw_glsl_shader_record)));
  if (shader == nullptr)
    return nullptr;
  shader->base.Type = type;
  shader->base.Name = name;
  _vorn_init_shader(ctx, &shader->base);
  return &shader->base;
}

gl_shader_program *brw_fs_new_shader_program(gl_context *ctx, GLuint name) {
  auto *prog = static_cast<gl_shader_program *>(ralloc_alloc_zeroed(nullptr, sizeof(gl_shader_program)));
  if (prog == nullptr)
    return nullptr;
  prog->Name = name;
  _vorn_init_shader_program(ctx, prog);
  if (prog->Attributes == nullptr) {
    ralloc_release(prog);
    return nullptr;
  }
  return prog;
}

GLboolean brw_fs_compile_shader(gl_context *ctx, gl_shader *shader) {
  return _vorn_ir_compile_shader(ctx, shader) ? GL_TRUE : GL_FALSE;
}

GLboolean brw_fs_link_shader(gl_context *ctx, gl_shader_program *prog) {
  if (!_vorn_ir_uniforms_fit(prog))
    return GL_FALSE;
  gl_shader *fragment = prog->_LinkedShaders[VORN_STAGE_FRAGMENT];
  if (fragment != nullptr) {
    auto *shader = reinterpret_cast<brw_glsl_shader_record *>(fragment);
    if (!keep_lowered_fragment_ir(shader, intel_context(ctx)->gen)) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glLinkProgram");
      return GL_FALSE;
    }
  }
  // The vertex translation's IF stack holds BRW_VS_MAX_IF_DEPTH ifs, the
  // tests of its loops among them: ifs nested deeper than half of it
  // become conditional assignments.
  if (gl_shader *vertex = prog->_LinkedShaders[VORN_STAGE_VERTEX]; vertex && vertex->ir)
    lower_if_to_cond_assign(vertex->ir, int(BRW_VS_MAX_IF_DEPTH / 2));
  return _vorn_ir_link_shader(ctx, prog) ? GL_TRUE : GL_FALSE;
}
