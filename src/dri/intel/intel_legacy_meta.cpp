// Every state change goes through the GL entry points, so that the driver
// hears of it like of the application's own; what is changed is saved
// first and restored by the matching "off" call.
#include "dri/intel/intel_legacy_meta.h"

#include <cstring>

#include "dri/intel/intel_context.h"
#include "main/arrayobj.h"
#include "main/bufferobj.h"
#include "main/context.h"
#include "main/enable.h"
#include "main/matrix.h"
#include "main/arbprogram.h"
#include "main/texstate.h"
#include "main/varray.h"
#include "main/viewport.h"
#include "program/program.h"

namespace {

// Takes the place of fixed-function vertex processing. The position is multiplied by the current
// modelview-projection matrix, so it follows the matrices set by intel_legacy_meta_window_coords;
// texture coordinate 0 and the colour pass through without lighting or a texture matrix.
const char kVertexProgram[] =
    "!!ARBvp1.0\n"
    "TEMP vertexClip;\n"
    "DP4 vertexClip.x, state.matrix.mvp.row[0], vertex.position;\n"
    "DP4 vertexClip.y, state.matrix.mvp.row[1], vertex.position;\n"
    "DP4 vertexClip.z, state.matrix.mvp.row[2], vertex.position;\n"
    "DP4 vertexClip.w, state.matrix.mvp.row[3], vertex.position;\n"
    "MOV result.position, vertexClip;\n"
    "MOV result.texcoord[0], vertex.texcoord[0];\n"
    "MOV result.color, vertex.color;\n"
    "END\n";

gl_context *context_of(intel_legacy_meta_record *meta) { return &meta->intel->ctx; }

// Lets program_on and program_off serve both program targets. The members are references, so
// writing through a pair changes the context or the record itself. The initialisers in vertex_pair
// and fragment_pair follow member order; the program slots share one type, so swapping two of them
// would still compile.
struct program_pair {
  GLenum target;
  gl_program *&current;
  uint8_t &enabled;
  gl_program *&saved;
  uint8_t &saved_enable;
  gl_program *&own;
};

// Binds a program object held by reference only, as glBindProgramARB would.
void bind_program(gl_context *ctx, const program_pair &p, gl_program *prog) {
  _vorn_reference_program(ctx, &p.current, prog);
  // The hook is optional and runs after the swap, when the context already names prog.
  if (ctx->Driver.BindProgram)
    ctx->Driver.BindProgram(ctx, p.target, prog);
}

void program_on(gl_context *ctx, const program_pair &p, const char *text) {
  _vorn_reference_program(ctx, &p.saved, p.current);
  p.saved_enable = p.enabled;
  if (!p.own) {
    // Created once, then deleted by name: only our reference keeps it.
    GLuint id = 0;
    _vorn_GenProgramsARB(1, &id);
    _vorn_BindProgramARB(p.target, id);
    _vorn_ProgramStringARB(p.target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(strlen(text)), text);
    _vorn_reference_program(ctx, &p.own, p.current);
    _vorn_DeleteProgramsNV(1, &id);
  }
  // Deleting a bound program puts the default one back in its place, so ours has to be bound again
  // even right after its creation.
  bind_program(ctx, p, p.own);
  _vorn_Enable(p.target);
}

void program_off(gl_context *ctx, const program_pair &p) {
  // The context takes its reference before the saved one is dropped, so the program stays alive in
  // between.
  bind_program(ctx, p, p.saved);
  _vorn_reference_program(ctx, &p.saved, nullptr);
  // program_on leaves the target enabled, so a call is needed only if it was disabled before.
  if (!p.saved_enable)
    _vorn_Disable(p.target);
}

program_pair vertex_pair(gl_context *ctx, intel_legacy_meta_record *m) {
  return {GL_VERTEX_PROGRAM_ARB, ctx->VertexProgram.Current, ctx->VertexProgram.Enabled,
          m->saved_vp,           m->saved_vp_enable,         m->vp};
}

program_pair fragment_pair(gl_context *ctx, intel_legacy_meta_record *m) {
  return {GL_FRAGMENT_PROGRAM_ARB,      ctx->FragmentProgram.Current,
          ctx->FragmentProgram.Enabled, m->saved_fp,
          m->saved_fp_enable,           m->fp};
}

void set_viewport(intel_legacy_meta_record *meta, GLint x, GLint y, GLsizei w, GLsizei h) {
  meta->internal_viewport_call = 1;
  _vorn_Viewport(x, y, w, h);
  meta->internal_viewport_call = 0;
}

}  // namespace

void intel_legacy_meta_init(intel_context_record *intel, intel_legacy_meta_record *meta) { meta->intel = intel; }

// The objects the routines made are released with the context.
void intel_legacy_meta_fini(intel_legacy_meta_record *meta) {
  if (!meta->intel)
    return;
  gl_context *ctx = context_of(meta);
  _vorn_reference_program(ctx, &meta->vp, nullptr);
  _vorn_reference_program(ctx, &meta->fp, nullptr);
  // The off calls leave these saved slots null; dropping them here covers a context torn down
  // between an on call and its off call.
  _vorn_reference_program(ctx, &meta->saved_vp, nullptr);
  _vorn_reference_program(ctx, &meta->saved_fp, nullptr);
  _vorn_set_buffer_object_ref(ctx, &meta->texcoord_buffer, nullptr);
  _vorn_set_buffer_object_ref(ctx, &meta->saved_array_buffer, nullptr);
  _vorn_set_buffer_object_ref(ctx, &meta->saved_texcoord_buffer, nullptr);
}

// Makes vertex positions equal window pixels. In a 640 pixel wide buffer, x = 320 becomes 2 * 320
// / 640 - 1 = 0 under the projection, and the viewport turns that back into 320. Each on call
// pushes both matrix stacks, so it needs exactly one off call.
void intel_legacy_meta_window_coords(intel_legacy_meta_record *meta, bool on) {
  gl_context *ctx = context_of(meta);
  if (on) {
    const gl_viewport_state &vp = ctx->Viewport;
    meta->saved_viewport[0] = vp.X;
    meta->saved_viewport[1] = vp.Y;
    meta->saved_viewport[2] = vp.Width;
    meta->saved_viewport[3] = vp.Height;
    meta->saved_matrix_mode = ctx->Transform.MatrixMode;
    const GLsizei w = ctx->DrawBuffer ? static_cast<GLsizei>(ctx->DrawBuffer->Width) : 0;
    const GLsizei h = ctx->DrawBuffer ? static_cast<GLsizei>(ctx->DrawBuffer->Height) : 0;
    set_viewport(meta, 0, 0, w, h);
    _vorn_MatrixMode(GL_PROJECTION);
    _vorn_PushMatrix();
    _vorn_LoadIdentity();
    // Near 1 and far -1 give a z scale of -2 / (-1 - 1) = 1 and no offset, so z passes unchanged.
    _vorn_Ortho(0, w, 0, h, 1, -1);
    _vorn_MatrixMode(GL_MODELVIEW);
    _vorn_PushMatrix();
    _vorn_LoadIdentity();
    return;
  }
  // A pop acts on the stack of the current mode, so the application's mode returns only after both
  // pops.
  _vorn_MatrixMode(GL_PROJECTION);
  _vorn_PopMatrix();
  _vorn_MatrixMode(GL_MODELVIEW);
  _vorn_PopMatrix();
  _vorn_MatrixMode(meta->saved_matrix_mode);
  set_viewport(meta, meta->saved_viewport[0], meta->saved_viewport[1], meta->saved_viewport[2],
               meta->saved_viewport[3]);
}

void intel_legacy_meta_vertex_program(intel_legacy_meta_record *meta, bool on) {
  gl_context *ctx = context_of(meta);
  if (on)
    program_on(ctx, vertex_pair(ctx, meta), kVertexProgram);
  else
    program_off(ctx, vertex_pair(ctx, meta));
}

void intel_legacy_meta_fragment_program(intel_legacy_meta_record *meta, const char *text, bool on) {
  gl_context *ctx = context_of(meta);
  if (on)
    program_on(ctx, fragment_pair(ctx, meta), text);
  else
    program_off(ctx, fragment_pair(ctx, meta));
}

// The on and off calls must see the same array object bound, as tc is looked up afresh in each.
void intel_legacy_meta_texcoord_array(intel_legacy_meta_record *meta, bool on) {
  gl_context *ctx = context_of(meta);
  gl_client_array_state &tc = ctx->Array.ArrayObj->TexCoord[0];
  if (on) {
    _vorn_set_buffer_object_ref(ctx, &meta->saved_array_buffer, ctx->Array.ArrayBufferObj);
    _vorn_set_buffer_object_ref(ctx, &meta->saved_texcoord_buffer, tc.Buffer);
    meta->saved_texcoord_size = tc.Size;
    meta->saved_texcoord_type = tc.Type;
    meta->saved_texcoord_stride = tc.user_stride;
    meta->saved_texcoord_ptr = tc.Ptr;
    meta->saved_texcoord_enable = tc.enabled;
    meta->saved_active_texture = ctx->Array.ActiveTexture;
    if (!meta->texcoord_buffer) {
      GLuint name = 0;
      _vorn_GenBuffersARB(1, &name);
      _vorn_BindBufferARB(GL_ARRAY_BUFFER, name);
      // Room for four vertices of two floats; the null data leaves the contents undefined until
      // they are written.
      _vorn_BufferDataARB(GL_ARRAY_BUFFER, 8 * sizeof(GLfloat), nullptr, GL_STATIC_DRAW);
      _vorn_set_buffer_object_ref(ctx, &meta->texcoord_buffer, ctx->Array.ArrayBufferObj);
    } else {
      _vorn_set_buffer_object_ref(ctx, &ctx->Array.ArrayBufferObj, meta->texcoord_buffer);
    }
    _vorn_ClientActiveTexture(GL_TEXTURE0);
    // With a buffer bound, the null pointer means offset 0 into it.
    _vorn_TexCoordPointer(2, GL_FLOAT, 2 * sizeof(GLfloat), nullptr);
    _vorn_EnableClientState(GL_TEXTURE_COORD_ARRAY);
    return;
  }
  _vorn_ClientActiveTexture(GL_TEXTURE0);
  // The pointer call latches the buffer bound at that moment, so the array's old buffer must be
  // bound first; the application's own binding, which may differ, follows afterwards.
  _vorn_set_buffer_object_ref(ctx, &ctx->Array.ArrayBufferObj, meta->saved_texcoord_buffer);
  _vorn_TexCoordPointer(meta->saved_texcoord_size, meta->saved_texcoord_type, meta->saved_texcoord_stride,
                        meta->saved_texcoord_ptr);
  if (meta->saved_texcoord_enable)
    _vorn_EnableClientState(GL_TEXTURE_COORD_ARRAY);
  else
    _vorn_DisableClientState(GL_TEXTURE_COORD_ARRAY);
  _vorn_set_buffer_object_ref(ctx, &ctx->Array.ArrayBufferObj, meta->saved_array_buffer);
  _vorn_ClientActiveTexture(GL_TEXTURE0 + meta->saved_active_texture);
  _vorn_set_buffer_object_ref(ctx, &meta->saved_array_buffer, nullptr);
  _vorn_set_buffer_object_ref(ctx, &meta->saved_texcoord_buffer, nullptr);
}
