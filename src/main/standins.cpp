// Least stand-ins for modules that are not built yet, under their final
// names. Each section belongs to one module; the work that builds the
// module deletes its section.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "glsl/ralloc.h"
#include "main/arrayobj.h"
#include "main/bufferobj.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/dlist.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/hash.h"
#include "main/imports.h"
#include "main/matrix.h"
#include "main/mipmap.h"
#include "main/renderbuffer.h"
#include "main/shaderobj.h"
#include "main/standin_records.h"
#include "main/texobj.h"
#include "main/texstore.h"
#include "main/state_modules.h"
#include "program/prog_parameter.h"
#include "program/program.h"
#include "tnl/t_context.h"
#include "tnl/t_stages.h"
#include "vector_math/m_xform.h"
#include "main/state_entry.h"
#include "main/viewport.h"
#include "vbo/vbo.h"
#include "swrast/swrast.h"
#include "vorn_dri/glapi_slots.h"

namespace {
void standin_noop_entry() {}

gl_dispatch_table *standin_new_table() {
  unsigned count = _glapi_get_dispatch_table_size();
  if (count < 886)
    count = 886;
  auto **table = static_cast<void (**)()>(malloc(count * sizeof(void (*)())));
  if (!table)
    return nullptr;
  for (unsigned i = 0; i < count; i++)
    table[i] = standin_noop_entry;
  return reinterpret_cast<gl_dispatch_table *>(table);
}
}  // namespace

// A stand-in that a GL call reaches and that drops the call's work says so,
// once per process, so the loss is never silent.
#define VORN_STANDIN_DROPS_WORK(ctx)                                                               \
  do {                                                                                             \
    static std::atomic<bool> reported{false};                                                      \
    if (!reported.exchange(true))                                                                  \
      _vorn_report_internal_problem(ctx, "%s is not built yet: the call does nothing", __func__);  \
  } while (0)


// ==== meta operations ====
void _vorn_meta_copy_tex_image_1d(gl_context *ctx, GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLint) { VORN_STANDIN_DROPS_WORK(ctx); }
void _vorn_meta_copy_tex_image_2d(gl_context *ctx, GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint) { VORN_STANDIN_DROPS_WORK(ctx); }
void _vorn_meta_copy_tex_sub_image_1d(gl_context *ctx, GLenum, GLint, GLint, GLint, GLint, GLsizei) { VORN_STANDIN_DROPS_WORK(ctx); }
void _vorn_meta_copy_tex_sub_image_2d(gl_context *ctx, GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei) { VORN_STANDIN_DROPS_WORK(ctx); }
void _vorn_meta_copy_tex_sub_image_3d(gl_context *ctx, GLenum, GLint, GLint, GLint, GLint, GLint, GLint, GLsizei,
                                      GLsizei) { VORN_STANDIN_DROPS_WORK(ctx); }
// Until the meta path draws levels, every level is built in software.
void _vorn_meta_generate_mipmap(gl_context *ctx, GLenum target, gl_texture_record *tex) {
  _vorn_generate_mipmap(ctx, target, tex);
}
bool _vorn_meta_mipmap_needs_fallback(gl_context *, GLenum, gl_texture_record *) { return false; }
void _vorn_meta_copy_color_table(gl_context *ctx, GLenum, GLenum, GLint, GLint, GLsizei) { VORN_STANDIN_DROPS_WORK(ctx); }
void _vorn_meta_copy_color_sub_table(gl_context *ctx, GLenum, GLsizei, GLint, GLint, GLsizei) { VORN_STANDIN_DROPS_WORK(ctx); }
void _vorn_meta_create_state(gl_context *) {}
void _vorn_meta_destroy_state(gl_context *) {}
void _vorn_meta_clear(gl_context *ctx, GLbitfield) { VORN_STANDIN_DROPS_WORK(ctx); }
// ==== end meta operations ====

// ==== fixed-function state ====
void _vorn_init_evaluator_state(gl_context *) {}
void _vorn_free_evaluator_state(gl_context *) {}
void _vorn_install_evaluator_entry_points(gl_dispatch_table *) {}
GLuint _vorn_eval_map_component_count(GLenum target) {
  static constexpr GLuint counts[9] = {4, 1, 3, 1, 2, 3, 4, 3, 4};  // COLOR_4 .. VERTEX_4
  if (target >= GL_MAP1_COLOR_4 && target <= GL_MAP1_VERTEX_4)
    return counts[target - GL_MAP1_COLOR_4];
  if (target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4)
    return counts[target - GL_MAP2_COLOR_4];
  if (target >= GL_MAP1_VERTEX_ATTRIB0_4_NV && target <= GL_MAP2_VERTEX_ATTRIB15_4_NV)
    return 4;
  return 0;
}
void _vorn_install_eval_vertex_format_entries(gl_dispatch_table *table, const gl_vertex_format_table *vfmt) {
  _vorn_set_dispatch(table, VORN_SLOT_glEvalCoord1f, vfmt->EvalCoord1f);
  _vorn_set_dispatch(table, VORN_SLOT_glEvalCoord1fv, vfmt->EvalCoord1fv);
  _vorn_set_dispatch(table, VORN_SLOT_glEvalCoord2f, vfmt->EvalCoord2f);
  _vorn_set_dispatch(table, VORN_SLOT_glEvalCoord2fv, vfmt->EvalCoord2fv);
  _vorn_set_dispatch(table, VORN_SLOT_glEvalPoint1, vfmt->EvalPoint1);
  _vorn_set_dispatch(table, VORN_SLOT_glEvalPoint2, vfmt->EvalPoint2);
  _vorn_set_dispatch(table, VORN_SLOT_glEvalMesh1, vfmt->EvalMesh1);
  _vorn_set_dispatch(table, VORN_SLOT_glEvalMesh2, vfmt->EvalMesh2);
}
// ==== end fixed-function state ====

// ==== vertex arrays and display lists ====
// Until the compile entries exist, the compile table carries only the
// display-list module's own entries.
gl_dispatch_table *_vorn_build_compile_table() {
  gl_dispatch_table *table = standin_new_table();
  if (!table)
    return nullptr;
  _vorn_install_loopback_entries(table);  // first: later stores replace converters
  _vorn_set_dispatch(table, VORN_SLOT_glNewList, _vorn_list_NewList);
  _vorn_set_dispatch(table, VORN_SLOT_glEndList, _vorn_EndList);
  _vorn_set_dispatch(table, VORN_SLOT_glCallList, _vorn_list_CallList);
  _vorn_set_dispatch(table, VORN_SLOT_glCallLists, _vorn_list_CallLists);
  _vorn_set_dispatch(table, VORN_SLOT_glDeleteLists, _vorn_DeleteLists);
  _vorn_set_dispatch(table, VORN_SLOT_glGenLists, _vorn_GenLists);
  _vorn_set_dispatch(table, VORN_SLOT_glIsList, _vorn_IsList);
  return table;
}
void _vorn_install_arrayelt_entry(gl_dispatch_table *table, const gl_vertex_format_table *vfmt) {
  _vorn_set_dispatch(table, VORN_SLOT_glArrayElement, vfmt->ArrayElement);
}
// ==== end vertex arrays and display lists ====


// ==== glArrayElement emulation ====
struct gl_arrayelt_context {
  GLbitfield NewState;
};
bool _vorn_arrayelt_create(gl_context *ctx) {
  ctx->aelt_context = static_cast<gl_arrayelt_context *>(calloc(1, sizeof(gl_arrayelt_context)));
  return ctx->aelt_context != nullptr;
}
void _vorn_arrayelt_destroy(gl_context *ctx) {
  free(ctx->aelt_context);
  ctx->aelt_context = nullptr;
}
void _vorn_arrayelt_invalidate(gl_context *ctx, GLbitfield new_state) {
  if (ctx->aelt_context && (new_state & (_NEW_ARRAY | _NEW_PROGRAM)))
    ctx->aelt_context->NewState |= new_state;
}
void _vorn_ArrayElement(GLint) {}
// ==== end glArrayElement emulation ====


// ==== programs ====
// Accessors derived-state validation reads; the secondary-colour and ATI
// ones answer "no" until the program translators and the ATI shader exist.
gl_program *_vorn_lookup_fixed_function_vertex_program(gl_context *) { return nullptr; }
gl_program *_vorn_lookup_texenv_fragment_program(gl_context *) { return nullptr; }
GLuint _vorn_program_instruction_count(const gl_program *prog) { return prog->NumInstructions; }
bool _vorn_program_writes_secondary_color(const gl_program *) { return false; }
bool _vorn_program_reads_secondary_color(const gl_program *) { return false; }
bool _vorn_program_has_parameters(const gl_program *prog) {
  return prog->Parameters && prog->Parameters->NumParameters > 0;
}
GLbitfield _vorn_program_parameter_state_flags(const gl_program *prog) {
  return prog->Parameters ? prog->Parameters->StateFlags : 0;
}
bool _vorn_ati_fragment_shader_has_instructions(const ati_fragment_shader_object *) { return false; }
// ==== end programs ====

// ==== ARB program entry points ====
// Names, binding (created on first bind) and the program text, without the
// assembly parser: the text is kept, not translated.
namespace {
gl_program **standin_program_slot(gl_context *ctx, GLenum target) {
  if (target == GL_VERTEX_PROGRAM_ARB)
    return &ctx->VertexProgram.Current;
  if (target == GL_FRAGMENT_PROGRAM_ARB)
    return &ctx->FragmentProgram.Current;
  return nullptr;
}
}  // namespace
void _vorn_GenProgramsARB(GLsizei n, GLuint *ids) {
  gl_context *ctx = _vorn_get_current_context();
  if (n < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGenPrograms");
    return;
  }
  if (!ids || n == 0)
    return;
  const GLuint first = _vorn_HashFindUnusedKeys(ctx->Shared->Programs, static_cast<uint32_t>(n));
  for (GLsizei i = 0; i < n; i++) {
    _vorn_HashInsert(ctx->Shared->Programs, first + static_cast<GLuint>(i), &_vorn_dummy_program);
    ids[i] = first + static_cast<GLuint>(i);
  }
}
void _vorn_BindProgramARB(GLenum target, GLuint id) {
  gl_context *ctx = _vorn_get_current_context();
  gl_program **slot = standin_program_slot(ctx, target);
  if (!slot) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBindProgramNV/ARB(target)");
    return;
  }
  gl_program *prog = target == GL_VERTEX_PROGRAM_ARB ? ctx->Shared->DefaultVertexProgram
                                                     : ctx->Shared->DefaultFragmentProgram;
  if (id != 0) {
    prog = _vorn_find_program_by_id(ctx, id);
    if (!prog || prog == &_vorn_dummy_program) {
      prog = ctx->Driver.NewProgram(ctx, target, id);
      if (!prog) {
        _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glBindProgramNV/ARB");
        return;
      }
      _vorn_HashInsert(ctx->Shared->Programs, id, prog);
    } else if (prog->Target != target) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBindProgramNV/ARB(target mismatch)");
      return;
    }
  }
  _vorn_reference_program(ctx, slot, prog);
  if (ctx->Driver.BindProgram)
    ctx->Driver.BindProgram(ctx, target, prog);
}
void _vorn_ProgramStringARB(GLenum target, GLenum format, GLsizei len, const GLvoid *string) {
  gl_context *ctx = _vorn_get_current_context();
  gl_program **slot = standin_program_slot(ctx, target);
  if (!slot || format != GL_PROGRAM_FORMAT_ASCII_ARB) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glProgramStringARB");
    return;
  }
  if (len < 0 || (len > 0 && !string)) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glProgramStringARB");
    return;
  }
  char *text = static_cast<char *>(malloc(static_cast<size_t>(len) + 1));
  if (!text) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glProgramStringARB");
    return;
  }
  if (len > 0)
    memcpy(text, string, static_cast<size_t>(len));
  text[len] = '\0';
  gl_program *prog = *slot;
  free(prog->String);
  prog->String = text;
  prog->Format = format;
}
void _vorn_DeleteProgramsNV(GLsizei n, const GLuint *ids) {
  gl_context *ctx = _vorn_get_current_context();
  if (n < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDeleteProgramsNV");
    return;
  }
  for (GLsizei i = 0; ids && i < n; i++) {
    gl_program *prog = ids[i] ? _vorn_find_program_by_id(ctx, ids[i]) : nullptr;
    if (!prog)
      continue;
    _vorn_HashRemove(ctx->Shared->Programs, ids[i]);
    if (prog == &_vorn_dummy_program)
      continue;
    // A deleted current program gives way to the default one.
    if (ctx->VertexProgram.Current == prog)
      _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
    if (ctx->FragmentProgram.Current == prog)
      _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
    _vorn_reference_program(ctx, &prog, nullptr);
  }
}
// ==== end ARB program entry points ====

// ==== GLSL shader objects ====
// The shader and program API, the compile driver and the link hook.
void _vorn_copy_string(char *dst, GLsizei max, GLsizei *length, const char *src) {
  GLsizei len = 0;
  if (dst && src)
    for (; len + 1 < max && src[len]; len++)
      dst[len] = src[len];
  if (dst && max > 0)
    dst[len] = '\0';
  if (length)
    *length = len;
}
void _vorn_init_shader_dispatch(gl_dispatch_table *) {}
void _vorn_init_uniform_dispatch(gl_dispatch_table *) {}
GLboolean _vorn_ir_compile_shader(gl_context *, gl_shader *) { return GL_TRUE; }
GLboolean _vorn_ir_link_shader(gl_context *, gl_shader_program *) { return GL_TRUE; }
// ==== end GLSL shader objects ====

// ==== software vertex pipeline ====
// Stages that do nothing yet: the record, stage runner, draw entry,
// transform stages, render stage, vector math and vertex layout are real
// (src/tnl, src/vector_math).
namespace {
bool standin_stage_run(gl_context *, tnl_stage_desc *) { return true; }
// Nothing runs vertex programs yet: such draws draw nothing rather than
// render stale clip coordinates. The fixed-function stages around this one
// compute what a generated fixed-function program would.
bool standin_vertex_program_stage_run(gl_context *ctx, tnl_stage_desc *) {
  const gl_program *vp = ctx->VertexProgram._Current;
  return !vp || vp == ctx->VertexProgram._TnlProgram;
}
}  // namespace
const tnl_stage_desc _tnl_lighting_stage = {"lighting", nullptr, nullptr, nullptr, nullptr, standin_stage_run};
const tnl_stage_desc _tnl_texgen_stage = {"texgen", nullptr, nullptr, nullptr, nullptr, standin_stage_run};
const tnl_stage_desc _tnl_vertex_program_stage = {"vertex-program", nullptr, nullptr, nullptr, nullptr,
                                                  standin_vertex_program_stage_run};
void _tnl_refresh_fixed_function_vertex_program(gl_context *) {}
void _tnl_init_attribute_converters() {}
void _tnl_compute_raster_position(gl_context *, const GLfloat *) {}
GLboolean _tnl_program_string(gl_context *, GLenum, gl_program *) { return GL_TRUE; }
// ==== end software vertex pipeline ====


// ==== software rasterizer and triangle set-up ====
// Until the point, line, triangle and texture stages exist, the choosers
// pick functions that draw nothing.
namespace {
void standin_sw_point(gl_context *ctx, const sw_setup_vertex *) { VORN_STANDIN_DROPS_WORK(ctx); }
void standin_sw_line(gl_context *ctx, const sw_setup_vertex *, const sw_setup_vertex *) {
  VORN_STANDIN_DROPS_WORK(ctx);
}
}  // namespace
void _swrast_pick_point_func(gl_context *ctx) { ctx->swrast_context->draw_point_fn = standin_sw_point; }
void _swrast_pick_line_func(gl_context *ctx) { ctx->swrast_context->draw_line_fn = standin_sw_line; }
sw_sample_func _swrast_choose_texture_sample_func(gl_context *, const gl_texture_record *) { return nullptr; }
// Texturing and fragment programs over spans leave the colours as they are.
void _swrast_texture_env_span(gl_context *ctx, sw_span *) { VORN_STANDIN_DROPS_WORK(ctx); }
void _swrast_run_fragment_program_span(gl_context *ctx, sw_span *) { VORN_STANDIN_DROPS_WORK(ctx); }
void _swrast_run_ati_fragment_shader_span(gl_context *ctx, sw_span *) { VORN_STANDIN_DROPS_WORK(ctx); }
void _swrast_point_add_specular(gl_context *ctx, const sw_setup_vertex *v) { ctx->swrast_context->plain_point_fn(ctx, v); }
void _swrast_line_add_specular(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1) {
  ctx->swrast_context->plain_line_fn(ctx, v0, v1);
}
// Anti-aliased triangles draw nothing yet; the textured fast paths are the
// general triangle until they exist.
namespace {
void standin_aa_triangle(gl_context *ctx, const sw_setup_vertex *, const sw_setup_vertex *, const sw_setup_vertex *) {
  VORN_STANDIN_DROPS_WORK(ctx);
}
}  // namespace
void _swrast_pick_aa_triangle_func(gl_context *ctx) { ctx->swrast_context->draw_triangle_fn = standin_aa_triangle; }
void persp_textured_triangle(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                             const sw_setup_vertex *v2) { _swrast_tri_general(ctx, v0, v1, v2); }
void affine_texture_triangle(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                             const sw_setup_vertex *v2) { _swrast_tri_general(ctx, v0, v1, v2); }
void _swrast_tri_textured_nearest_rgb(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                      const sw_setup_vertex *v2) { _swrast_tri_general(ctx, v0, v1, v2); }
void _swrast_tri_textured_nearest_rgb_zless(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                            const sw_setup_vertex *v2) { _swrast_tri_general(ctx, v0, v1, v2); }
// ==== end software rasterizer and triangle set-up ====
