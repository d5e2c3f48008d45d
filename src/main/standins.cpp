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

// A stand-in that a GL call reaches and that drops the call's work says so,
// once per process, so the loss is never silent.
#define VORN_STANDIN_DROPS_WORK(ctx)                                                              \
  do {                                                                                            \
    static std::atomic<bool> reported{false};                                                     \
    if (!reported.exchange(true))                                                                 \
      _vorn_report_internal_problem(ctx, "%s is not built yet: the call does nothing", __func__); \
  } while (0)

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
  gl_program *prog =
      target == GL_VERTEX_PROGRAM_ARB ? ctx->Shared->DefaultVertexProgram : ctx->Shared->DefaultFragmentProgram;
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
void _vorn_ProgramLocalParameter4fvARB(GLenum target, GLuint index, const GLfloat *params) {
  gl_context *ctx = _vorn_get_current_context();
  gl_program **slot = standin_program_slot(ctx, target);
  if (!slot) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glProgramLocalParameterARB");
    return;
  }
  if (index >= MAX_PROGRAM_LOCAL_PARAMS) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glProgramLocalParameterARB");
    return;
  }
  memcpy((*slot)->LocalParams[index], params, 4 * sizeof(GLfloat));
  ctx->NewState |= _NEW_PROGRAM_CONSTANTS;
}
void _vorn_ProgramLocalParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  const GLfloat params[4] = {x, y, z, w};
  _vorn_ProgramLocalParameter4fvARB(target, index, params);
}
// ==== end ARB program entry points ====
