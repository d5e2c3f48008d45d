// The vertex-submission module's per-context record: current-value arrays,
// input maps, setup and teardown.
#include <cstdlib>

#include "main/bufferobj.h"
#include "main/dispatch.h"
#include "main/mtypes.h"
#include "vbo/vbo_eval_bezier.h"
#include "vbo/vbo.h"

namespace {

// Builds the context's vertex-submission record, connects it to the driver hooks and takes it down
// again. vbo_context_create points the current-value arrays at floats the context already owns,
// fills the two input maps, and only then runs vbo_exec_setup, whose store setup copies those
// arrays. State changes arrive through vbo_state_changed, which marks evaluator maps stale when
// needed and invalidates the array-element state. Teardown drops the buffer references before the
// record holding them is freed.
constexpr GLbitfield EVAL_BIT = 0x80;
constexpr GLbitfield PROGRAM_BIT = 0x8000000;

// Finds the fewest components whose omitted tail equals 0, 0, 1, testing from w downward: (0.5, 0,
// 0, 1) gives 1, while (0, 0, 1, 1) stops at z and gives 3.
GLint size_of_value(const float *v) {
  if (v[3] != 1.0f)
    return 4;
  if (v[2] != 0.0f)
    return 3;
  if (v[1] != 0.0f)
    return 2;
  return 1;
}

void init_current_value(gl_context *ctx, gl_client_array_state *a, GLint size, const float *value) {
  a->Size = size;
  a->Type = GL_FLOAT;
  a->Format = GL_RGBA;
  a->user_stride = a->Stride = 0;
  // Ptr aliases the caller's floats instead of copying them, so a later write to the context's
  // value is seen here at once, and a write through Ptr changes the context.
  a->Ptr = reinterpret_cast<const GLubyte *>(value);
  a->ElemSize = static_cast<GLuint>(size) * sizeof(float);
  a->enabled = 1;
  _vorn_set_buffer_object_ref(ctx, &a->Buffer, ctx->Shared->NullBufferObj);
}

}  // namespace

bool vbo_context_create(gl_context *ctx) {
  // Zeroed memory is required: the Buffer pointers must start null before init_current_value sets
  // references through them.
  auto *vbo = static_cast<vbo_module_context *>(calloc(1, sizeof(vbo_module_context)));
  if (!vbo)
    return false;
  // Attached before any setup runs, because vbo_exec_setup finds the record through the context.
  ctx->vbo_context = vbo;
  if (!ctx->aelt_context && !_vorn_arrayelt_create(ctx))
    return false;

  vbo->legacy_currval = &vbo->currval[0];
  vbo->generic_currval = &vbo->currval[VBO_ATTRIB_GENERIC0];
  vbo->mat_currval = &vbo->currval[VBO_ATTRIB_MAT0];
  for (unsigned i = 0; i < VBO_ATTRIB_GENERIC0; i++) {
    const float *v = ctx->Current.Attrib[i];
    init_current_value(ctx, &vbo->legacy_currval[i], size_of_value(v), v);
  }
  for (unsigned i = 0; i < VBO_GENERIC_ATTRIBS; i++)
    init_current_value(ctx, &vbo->generic_currval[i], 1, ctx->Current.Attrib[VBO_ATTRIB_GENERIC0 + i]);
  for (unsigned i = 0; i < VBO_MAT_ATTRIBS; i++)
    init_current_value(ctx, &vbo->mat_currval[i], 4, ctx->Light.Material[i]);

  // Without a vertex program the draw's generic inputs carry the material;
  // the four inputs past the material repeat the first conventional ones.
  for (unsigned i = 0; i < VBO_ATTRIB_GENERIC0; i++)
    vbo->map_vp_none[i] = i;
  for (unsigned i = 0; i < VBO_MAT_ATTRIBS; i++)
    vbo->map_vp_none[VBO_ATTRIB_GENERIC0 + i] = VBO_ATTRIB_MAT0 + i;
  for (unsigned i = VBO_ATTRIB_GENERIC0 + VBO_MAT_ATTRIBS; i < VBO_DRAW_INPUTS; i++)
    vbo->map_vp_none[i] = i - (VBO_ATTRIB_GENERIC0 + VBO_MAT_ATTRIBS);
  for (unsigned i = 0; i < VBO_DRAW_INPUTS; i++)
    vbo->map_vp_arb[i] = i;

  vbo_exec_setup(ctx);
  if (ctx->API == API_OPENGL)
    vbo_save_setup(ctx);
  _tnl_init_eval_reciprocals();
  return true;
}

void vbo_exec_setup(gl_context *ctx) {
  vbo_exec_state *exec = &vbo_context(ctx)->exec;
  exec->ctx = ctx;
  if (!ctx->aelt_context && !_vorn_arrayelt_create(ctx))
    return;
  vbo_exec_store_init(exec);
  vbo_install_array_draw_entries(exec);
  _vorn_install_exec_vertex_format(ctx, &exec->vtxfmt);
  ctx->Driver.ExecFlushFlags = 0;
  ctx->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
  ctx->Driver.PrepareVertices = vbo_prepare_vertex_store;
  ctx->Driver.FlushPendingVertices = vbo_flush_pending_vertices;
  // With all bits set the evaluator maps start out stale, so nothing from before the setup is
  // relied on.
  vbo_exec_state_changed(ctx, ~0u);
}

void vbo_context_destroy(gl_context *ctx) {
  if (ctx->aelt_context)
    _vorn_arrayelt_destroy(ctx);
  vbo_module_context *vbo = ctx->vbo_context;
  if (!vbo)
    return;
  for (gl_client_array_state &a : vbo->currval)
    _vorn_set_buffer_object_ref(ctx, &a.Buffer, nullptr);
  if (ctx->API == API_OPENGL)
    vbo_save_teardown(ctx);
  // The exec state is embedded in the record, so its teardown has to finish before the free below.
  vbo_exec_teardown(ctx);
  free(vbo);
  ctx->vbo_context = nullptr;
}

void vbo_exec_teardown(gl_context *ctx) {
  if (ctx->aelt_context)
    _vorn_arrayelt_destroy(ctx);
  vbo_exec_store_destroy(&vbo_context(ctx)->exec);
  vbo_exec_array_destroy(ctx);
  // Whatever was buffered went with the store; nothing is left to flush.
  ctx->Driver.ExecFlushFlags = 0;
}

void vbo_set_draw_hook(gl_context *ctx, vbo_draw_hook_fn hook) { vbo_context(ctx)->draw_hook = hook; }

void vbo_state_changed(gl_context *ctx, GLbitfield new_state) {
  _vorn_arrayelt_invalidate(ctx, new_state);
  vbo_exec_state_changed(ctx, new_state);
}

void vbo_exec_state_changed(gl_context *ctx, GLbitfield new_state) {
  if (new_state & (EVAL_BIT | PROGRAM_BIT))
    vbo_context(ctx)->exec.eval_maps_stale = 1;
  _vorn_arrayelt_invalidate(ctx, new_state);
}
