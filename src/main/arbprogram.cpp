/*
 * Implements the entry points for assembly programs: parameters, queries, program text, names and
 * binding, plus the installer that puts them into a dispatch table. Entry points take the current
 * context, refuse calls between glBegin and glEnd, and flush stored vertices before changing
 * program state; double forms convert and go through the float forms. Local parameters live in the
 * bound program, environment parameters in the context. Program objects sit in the share group's
 * name table, which owns one reference, while a binding slot owns another, so a program can
 * outlive its name. References are taken and dropped under the shared mutex.
 */
#include "main/arbprogram.h"

#include <pthread.h>

#include <cstring>

#include "main/context.h"
#include "main/dd.h"
#include "main/dispatch.h"
#include "main/errors.h"
#include "main/hash.h"
#include "main/mtypes.h"
#include "main/remap.h"
#include "main/state_entry.h"
#include "program/arbprogparse.h"
#include "program/nvfragparse.h"
#include "program/nvvertparse.h"
#include "program/program.h"

namespace {

// Holds the share group's mutex for the length of a scope, so early returns and a continue inside
// a loop release it too. Helpers such as bind_to_slot take this lock themselves; calling one while
// a shared_lock is alive would deadlock unless the mutex is recursive.
class shared_lock {
 public:
  explicit shared_lock(gl_context *ctx) : mutex_(&ctx->Shared->Mutex) { pthread_mutex_lock(mutex_); }
  ~shared_lock() { pthread_mutex_unlock(mutex_); }
  shared_lock(const shared_lock &) = delete;
  shared_lock &operator=(const shared_lock &) = delete;

 private:
  // Kept from construction, so the destructor unlocks the very mutex that was locked, without
  // reading ctx->Shared again.
  pthread_mutex_t *mutex_;
};

// Must run before the state is written: vertices stored so far belong to the old parameters or
// program and have to go out with them. The bits are added after the flush, so they stand for the
// change that is about to follow.
void flush_and_mark(gl_context *ctx, GLbitfield bits) {
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= bits;
}

// The ARB and NV fragment targets share one binding slot, so code choosing a slot or a default
// program treats them alike.
bool is_fragment_target(GLenum target) { return target == GL_FRAGMENT_PROGRAM_ARB || target == GL_FRAGMENT_PROGRAM_NV; }

// One target's parameter store as the setters and getters address it.
struct parameter_store {
  float (*values)[4];
  uint32_t limit;
};

// The smaller of the context's advertised limit and the size of the array behind it, so an index
// that passes the limit check also stays inside the storage. For example, a limit of 256 over an
// array of 96 gives 96.
uint32_t clamp_limit(uint32_t limit, uint32_t capacity) { return limit < capacity ? limit : capacity; }

// Points into the program itself, so the result is meant for immediate use: after a rebind it
// would still address the old program's parameters.
parameter_store local_store(gl_program *prog, const gl_program_limits &limits) {
  return {prog->LocalParams, clamp_limit(limits.MaxLocalParams, MAX_PROGRAM_LOCAL_PARAMS)};
}

// Takes the array from the context rather than from a program, so environment values stay in place
// when another program is bound.
parameter_store env_store(float (*values)[4], const gl_program_limits &limits) {
  return {values, clamp_limit(limits.MaxEnvParams, MAX_PROGRAM_ENV_PARAMS)};
}

// The stores of the ARB targets whose extension is on; false otherwise.
bool arb_local_store(gl_context *ctx, GLenum target, parameter_store *store) {
  // The caller's store is filled in only on success. On false it is left as it was, possibly
  // uninitialized, and must not be read.
  if (target == GL_FRAGMENT_PROGRAM_ARB && ctx->Extensions.ARB_fragment_program) {
    *store = local_store(ctx->FragmentProgram.Current, ctx->Const.FragmentProgram);
    return true;
  }
  if (target == GL_VERTEX_PROGRAM_ARB && ctx->Extensions.ARB_vertex_program) {
    *store = local_store(ctx->VertexProgram.Current, ctx->Const.VertexProgram);
    return true;
  }
  return false;
}

// With nv_vertex_allowed, the vertex target is also accepted when NV_vertex_program is the sole
// vertex extension. The single-parameter setter passes true; the getter and the several-parameter
// setter pass false and insist on ARB_vertex_program. As with arb_local_store, store is untouched
// on false.
bool env_store_for(gl_context *ctx, GLenum target, bool nv_vertex_allowed, parameter_store *store) {
  if (target == GL_FRAGMENT_PROGRAM_ARB && ctx->Extensions.ARB_fragment_program) {
    *store = env_store(ctx->FragmentProgram.Parameters, ctx->Const.FragmentProgram);
    return true;
  }
  if (target == GL_VERTEX_PROGRAM_ARB &&
      (ctx->Extensions.ARB_vertex_program || (nv_vertex_allowed && ctx->Extensions.NV_vertex_program))) {
    *store = env_store(ctx->VertexProgram.Parameters, ctx->Const.VertexProgram);
    return true;
  }
  return false;
}

// The target and index messages of one parameter entry point.
struct param_messages {
  const char *target;
  const char *index;
};

// Common path of the environment setters that write one vec4. The target is checked before the
// index because the limit comes from the target's store, so a call wrong in both reports
// GL_INVALID_ENUM. The flush happens even if the call is then refused.
void set_env_parameter(GLenum target, GLuint index, const GLfloat *values, const param_messages &msg) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  flush_and_mark(ctx, _NEW_PROGRAM_CONSTANTS);
  parameter_store store;
  if (!env_store_for(ctx, target, true, &store)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", msg.target);
    return;
  }
  if (index >= store.limit) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s", msg.index);
    return;
  }
  // Null values write nothing, but by now the target and index have been checked and their errors
  // reported.
  if (values)
    std::memcpy(store.values[index], values, 4 * sizeof(GLfloat));
}

// A getter's copy out of store (null: the target was refused).
void copy_parameter(gl_context *ctx, const parameter_store *store, GLuint index, GLfloat *params,
                    const param_messages &msg) {
  // Getters turn a failed store lookup into a null pointer, which keeps the target error and the
  // index error in one place.
  if (!store) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", msg.target);
    return;
  }
  if (index >= store->limit) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s", msg.index);
    return;
  }
  if (params)
    std::memcpy(params, store->values[index], 4 * sizeof(GLfloat));
}

// The messages of one several-parameter setter.
struct multi_messages {
  const char *count;
  const char *target;
  const char *range;
};

// Writes count consecutive vec4s in one copy, to the bound program's locals or to the context's
// environment array. It is all or nothing: a range that runs past the limit is refused before any
// value is stored. With a limit of 96, index 90 and count 6 fill 90 to 95, while count 7 is an
// error.
void set_parameters(GLenum target, GLuint index, GLsizei count, const GLfloat *params, bool local,
                    const multi_messages &msg) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  flush_and_mark(ctx, _NEW_PROGRAM_CONSTANTS);
  // Zero is an error here, not an empty update. Refusing negative counts at this point also keeps
  // the later conversions to unsigned types from turning them into huge sizes.
  if (count < 1) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s", msg.count);
    return;
  }
  parameter_store store;
  if (!(local ? arb_local_store(ctx, target, &store) : env_store_for(ctx, target, false, &store))) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", msg.target);
    return;
  }
  // Summed wide: a 32-bit sum could wrap past the limit check.
  if (uint64_t{index} + static_cast<uint64_t>(count) > store.limit) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s", msg.range);
    return;
  }
  if (params)
    std::memcpy(store.values[index], params, static_cast<size_t>(count) * 4 * sizeof(GLfloat));
}

// A double query through its float form: written only when no error is
// pending afterwards.
template <typename FloatQuery>
void widen_query(gl_context *ctx, GLdouble *params, FloatQuery query) {
  // The query writes to a local array instead of params, so a refused query leaves the caller's
  // doubles untouched and a null params still gets the float form's error checks.
  GLfloat values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  query(values);
  if (ctx->ErrorValue == GL_NO_ERROR && params) {
    for (int i = 0; i < 4; ++i)
      params[i] = static_cast<GLdouble>(values[i]);
  }
}

// glGetProgramivARB: the program's counts and the target's limits, as data.
enum class iv_source { program, limit };

// One pname and where its value comes from. Source tells which member pointer is set; the other is
// null and must not be applied. With fragment_only, the pname is an error for the vertex target.
struct iv_row {
  GLenum pname;
  iv_source source;
  uint32_t gl_program::*count;
  uint32_t gl_program_limits::*limit;
  bool fragment_only;
};

// This helper and limit_row keep source and the non-null pointer in step, so new table entries
// should be built through them.
constexpr iv_row program_row(GLenum pname, uint32_t gl_program::*count, bool fragment_only = false) {
  return {pname, iv_source::program, count, nullptr, fragment_only};
}
constexpr iv_row limit_row(GLenum pname, uint32_t gl_program_limits::*limit, bool fragment_only = false) {
  return {pname, iv_source::limit, nullptr, limit, fragment_only};
}

using P = gl_program;
using L = gl_program_limits;
// Holds the pnames that are a plain field read. Those needing a computation or a driver call have
// their own cases in _vorn_GetProgramivARB, whose default case searches this table from the top
// and takes the first match.
constexpr iv_row kIvRows[] = {
    program_row(GL_PROGRAM_INSTRUCTIONS_ARB, &P::NumInstructions),
    program_row(GL_PROGRAM_TEMPORARIES_ARB, &P::NumTemporaries),
    program_row(GL_PROGRAM_PARAMETERS_ARB, &P::NumParameters),
    program_row(GL_PROGRAM_ATTRIBS_ARB, &P::NumAttributes),
    program_row(GL_PROGRAM_ADDRESS_REGISTERS_ARB, &P::NumAddressRegs),
    program_row(GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB, &P::NumNativeInstructions),
    program_row(GL_PROGRAM_NATIVE_TEMPORARIES_ARB, &P::NumNativeTemporaries),
    program_row(GL_PROGRAM_NATIVE_PARAMETERS_ARB, &P::NumNativeParameters),
    program_row(GL_PROGRAM_NATIVE_ATTRIBS_ARB, &P::NumNativeAttributes),
    program_row(GL_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB, &P::NumNativeAddressRegs),
    limit_row(GL_MAX_PROGRAM_INSTRUCTIONS_ARB, &L::MaxInstructions),
    limit_row(GL_MAX_PROGRAM_TEMPORARIES_ARB, &L::MaxTemps),
    limit_row(GL_MAX_PROGRAM_PARAMETERS_ARB, &L::MaxParameters),
    limit_row(GL_MAX_PROGRAM_ATTRIBS_ARB, &L::MaxAttribs),
    limit_row(GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB, &L::MaxAddressRegs),
    limit_row(GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, &L::MaxLocalParams),
    limit_row(GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, &L::MaxEnvParams),
    limit_row(GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, &L::MaxNativeInstructions),
    limit_row(GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB, &L::MaxNativeTemps),
    limit_row(GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB, &L::MaxNativeParameters),
    limit_row(GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB, &L::MaxNativeAttribs),
    limit_row(GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB, &L::MaxNativeAddressRegs),
    program_row(GL_PROGRAM_ALU_INSTRUCTIONS_ARB, &P::NumAluInstructions, true),
    program_row(GL_PROGRAM_TEX_INSTRUCTIONS_ARB, &P::NumTexInstructions, true),
    program_row(GL_PROGRAM_TEX_INDIRECTIONS_ARB, &P::NumTexIndirections, true),
    program_row(GL_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB, &P::NumNativeAluInstructions, true),
    program_row(GL_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB, &P::NumNativeTexInstructions, true),
    program_row(GL_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, &P::NumNativeTexIndirections, true),
    limit_row(GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB, &L::MaxAluInstructions, true),
    limit_row(GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB, &L::MaxTexInstructions, true),
    limit_row(GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB, &L::MaxTexIndirections, true),
    limit_row(GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB, &L::MaxNativeAluInstructions, true),
    limit_row(GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB, &L::MaxNativeTexInstructions, true),
    limit_row(GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, &L::MaxNativeTexIndirections, true),
};

// Counts the characters without the terminator, which is the number of bytes
// _vorn_GetProgramStringARB copies for the same program. A program without text has length 0.
GLint string_length(const gl_program *prog) { return prog->String ? static_cast<GLint>(std::strlen(prog->String)) : 0; }

// The length test comes before the comparison because the text is counted and need not be
// terminated: a 3-byte string must not be read for 5 bytes.
bool starts_with_arb(const GLvoid *string, GLsizei len) {
  return string && len >= 5 && std::memcmp(string, "!!ARB", 5) == 0;
}

// Moves the target's binding to next (the caller holds a reference to it)
// unless it is bound already; flushes, marks and tells the driver.
void bind_to_slot(gl_context *ctx, GLenum target, gl_program *next) {
  gl_program **slot = is_fragment_target(target) ? &ctx->FragmentProgram.Current : &ctx->VertexProgram.Current;
  // Rebinding the current program costs no flush, sets no dirty bits and does not reach the driver
  // hook.
  if (*slot == next)
    return;
  // Parameters are marked along with the program because local parameters belong to the program,
  // so a new binding brings different values with it.
  flush_and_mark(ctx, _NEW_PROGRAM | _NEW_PROGRAM_CONSTANTS);
  {
    // The inner scope covers just the reference change. The flush before it and the driver hook
    // after it both run without the mutex.
    shared_lock lock(ctx);
    _vorn_reference_program(ctx, slot, next);
  }
  if (ctx->Driver.BindProgram)
    ctx->Driver.BindProgram(ctx, target, next);
}

}  // namespace

// Returns the program with a reference of its own for the caller, who must hand it back through
// _vorn_release_program_reference. Null means id 0, a failed creation, or, without create, a name
// that has no object yet. Takes the shared mutex, so it must not be called with it held.
gl_program *_vorn_program_reference_for_id(gl_context *ctx, GLenum target, GLuint id, bool create) {
  if (id == 0)
    return nullptr;
  shared_lock lock(ctx);
  gl_program *prog = _vorn_find_program_by_id(ctx, id);
  // The dummy program marks names that were generated but not yet bound. It counts as missing
  // here, and the insert below puts the real object under that name. Lookup, creation and insert
  // share one lock, so two contexts binding a new name at once end up with the same object.
  if (!prog || prog == &_vorn_dummy_program) {
    if (!create || !ctx->Driver.NewProgram)
      return nullptr;
    prog = ctx->Driver.NewProgram(ctx, target, id);
    if (!prog)
      return nullptr;
    // The creation reference belongs to the name table.
    _vorn_HashInsert(ctx->Shared->Programs, id, prog);
  }
  // Taken before the lock is dropped, so a delete in another context can remove the name but not
  // free the program while the caller uses it. The pointer starts out null because there is no
  // earlier program to let go.
  gl_program *ref = nullptr;
  _vorn_reference_program(ctx, &ref, prog);
  return ref;
}

// Clears just this function's copy of the pointer. The caller's own copy stays set and must not be
// used afterwards, as this may have been the last reference.
void _vorn_release_program_reference(gl_context *ctx, gl_program *prog) {
  shared_lock lock(ctx);
  _vorn_reference_program(ctx, &prog, nullptr);
}

// ---- local parameters ----

void _vorn_ProgramLocalParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  // The other local setters for a single vec4 end up here, so its target, index and glBegin/glEnd
  // checks serve them too.
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  flush_and_mark(ctx, _NEW_PROGRAM_CONSTANTS);
  parameter_store store;
  if (target == GL_FRAGMENT_PROGRAM_NV && ctx->Extensions.NV_fragment_program) {
    store = local_store(ctx->FragmentProgram.Current, ctx->Const.FragmentProgram);
  } else if (!arb_local_store(ctx, target, &store)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glProgramLocalParameterARB");
    return;
  }
  if (index >= store.limit) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glProgramLocalParameterARB");
    return;
  }
  float *p = store.values[index];
  p[0] = x;
  p[1] = y;
  p[2] = z;
  p[3] = w;
}

// Parameters are stored as floats, so the extra precision of the doubles is lost here.
void _vorn_ProgramLocalParameter4dARB(GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w) {
  _vorn_ProgramLocalParameter4fARB(target, index, static_cast<GLfloat>(x), static_cast<GLfloat>(y),
                                   static_cast<GLfloat>(z), static_cast<GLfloat>(w));
}

// A null array returns before any check, so such a call reports no error, even for a bad target.
void _vorn_ProgramLocalParameter4dvARB(GLenum target, GLuint index, const GLdouble *params) {
  if (!params)
    return;
  _vorn_ProgramLocalParameter4dARB(target, index, params[0], params[1], params[2], params[3]);
}

void _vorn_ProgramLocalParameter4fvARB(GLenum target, GLuint index, const GLfloat *params) {
  if (!params)
    return;
  _vorn_ProgramLocalParameter4fARB(target, index, params[0], params[1], params[2], params[3]);
}

void _vorn_GetProgramLocalParameterfvARB(GLenum target, GLuint index, GLfloat *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  parameter_store store;
  bool found = true;
  if (target == GL_FRAGMENT_PROGRAM_NV && ctx->Extensions.NV_fragment_program)
    store = {ctx->FragmentProgram.Current->LocalParams, NVFP_MAX_LOCAL_PARAMETERS};
  else
    found = arb_local_store(ctx, target, &store);
  copy_parameter(ctx, found ? &store : nullptr, index, params,
                 {"glGetProgramLocalParameterARB(target)", "glGetProgramLocalParameterARB(index)"});
}

void _vorn_GetProgramLocalParameterdvARB(GLenum target, GLuint index, GLdouble *params) {
  widen_query(VORN_CURRENT_CONTEXT(), params,
              [&](GLfloat *values) { _vorn_GetProgramLocalParameterfvARB(target, index, values); });
}

// ---- environment parameters ----

void _vorn_ProgramEnvParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  const GLfloat values[4] = {x, y, z, w};
  set_env_parameter(target, index, values, {"glProgramEnvParameter(target)", "glProgramEnvParameter(index)"});
}

void _vorn_ProgramEnvParameter4dARB(GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w) {
  _vorn_ProgramEnvParameter4fARB(target, index, static_cast<GLfloat>(x), static_cast<GLfloat>(y),
                                 static_cast<GLfloat>(z), static_cast<GLfloat>(w));
}

void _vorn_ProgramEnvParameter4dvARB(GLenum target, GLuint index, const GLdouble *params) {
  if (!params)
    return;
  _vorn_ProgramEnvParameter4dARB(target, index, params[0], params[1], params[2], params[3]);
}

// Unlike the double vector form, a null array is passed on, so target and index errors are still
// reported before the write is skipped.
void _vorn_ProgramEnvParameter4fvARB(GLenum target, GLuint index, const GLfloat *params) {
  set_env_parameter(target, index, params, {"glProgramEnvParameter4fv(target)", "glProgramEnvParameter4fv(index)"});
}

void _vorn_GetProgramEnvParameterfvARB(GLenum target, GLuint index, GLfloat *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  parameter_store store;
  const bool found = env_store_for(ctx, target, false, &store);
  copy_parameter(ctx, found ? &store : nullptr, index, params,
                 {"glGetProgramEnvParameter(target)", "glGetProgramEnvParameter(index)"});
}

void _vorn_GetProgramEnvParameterdvARB(GLenum target, GLuint index, GLdouble *params) {
  widen_query(VORN_CURRENT_CONTEXT(), params,
              [&](GLfloat *values) { _vorn_GetProgramEnvParameterfvARB(target, index, values); });
}

void _vorn_ProgramLocalParameters4fvEXT(GLenum target, GLuint index, GLsizei count, const GLfloat *params) {
  set_parameters(target, index, count, params, true,
                 {"glProgramLocalParameters4fv(count)", "glProgramLocalParameters4fvEXT(target)",
                  "glProgramLocalParameters4fvEXT(index + count)"});
}

void _vorn_ProgramEnvParameters4fvEXT(GLenum target, GLuint index, GLsizei count, const GLfloat *params) {
  set_parameters(target, index, count, params, false,
                 {"glProgramEnvParameters4fv(count)", "glProgramEnvParameters4fv(target)",
                  "glProgramEnvParameters4fv(index + count)"});
}

// ---- queries ----

void _vorn_GetProgramivARB(GLenum target, GLenum pname, GLint *params) {
  // Target and extension pick a program and its limits together, so a later table read cannot mix
  // vertex counts with fragment limits.
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  const gl_program *prog;
  const gl_program_limits *limits;
  if (target == GL_VERTEX_PROGRAM_ARB && ctx->Extensions.ARB_vertex_program) {
    prog = ctx->VertexProgram.Current;
    limits = &ctx->Const.VertexProgram;
  } else if (target == GL_FRAGMENT_PROGRAM_ARB && ctx->Extensions.ARB_fragment_program) {
    prog = ctx->FragmentProgram.Current;
    limits = &ctx->Const.FragmentProgram;
  } else {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetProgramivARB(target)");
    return;
  }
  GLint value;
  switch (pname) {
  case GL_PROGRAM_LENGTH_ARB: value = string_length(prog); break;
  case GL_PROGRAM_BINDING_ARB: value = static_cast<GLint>(prog->Id); break;
  case GL_PROGRAM_FORMAT_ARB: value = static_cast<GLint>(prog->Format); break;
  case GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB:
    // The program with id 0 reports 0. For others the driver hook decides, and without a hook the
    // program counts as within native limits.
    if (prog->Id == 0)
      value = 0;
    else if (ctx->Driver.QueryProgramNativeLimits)
      value = ctx->Driver.QueryProgramNativeLimits(ctx, target, const_cast<gl_program *>(prog));
    else
      value = 1;
    break;
  default: {
    const iv_row *row = nullptr;
    for (const iv_row &r : kIvRows) {
      // A fragment-only row does not match for the vertex target, so asking a vertex program for
      // GL_PROGRAM_ALU_INSTRUCTIONS_ARB ends as an unknown pname with GL_INVALID_ENUM.
      if (r.pname == pname && (!r.fragment_only || target == GL_FRAGMENT_PROGRAM_ARB)) {
        row = &r;
        break;
      }
    }
    if (!row) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetProgramivARB(pname)");
      return;
    }
    // The member pointer is applied to the program or to the limits according to source.
    // GL_PROGRAM_TEMPORARIES_ARB, for instance, reads prog->NumTemporaries, and
    // GL_MAX_PROGRAM_TEMPORARIES_ARB reads limits->MaxTemps.
    value = static_cast<GLint>(row->source == iv_source::program ? prog->*(row->count) : limits->*(row->limit));
  }
  }
  if (params)
    *params = value;
}

void _vorn_GetProgramStringARB(GLenum target, GLenum pname, GLvoid *string) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  const gl_program *prog;
  if (target == GL_VERTEX_PROGRAM_ARB) {
    prog = ctx->VertexProgram.Current;
  } else if (target == GL_FRAGMENT_PROGRAM_ARB) {
    prog = ctx->FragmentProgram.Current;
  } else {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetProgramStringARB(target)");
    return;
  }
  if (pname != GL_PROGRAM_STRING_ARB) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetProgramStringARB(pname)");
    return;
  }
  if (!string)
    return;
  // The text is copied without a terminator, so callers need GL_PROGRAM_LENGTH_ARB to size the
  // buffer and to know where the text ends.
  if (prog->String)
    std::memcpy(string, prog->String, std::strlen(prog->String));
  else
    *static_cast<GLubyte *>(string) = 0;
}

// ---- program text ----

void _vorn_ProgramStringARB(GLenum target, GLenum format, GLsizei len, const GLvoid *string) {
  // Replaces the text of the currently bound program. Target, enabled extensions and, for the
  // vertex target, the start of the text choose one of four parsers, which fills in the program;
  // the driver is then asked to accept it.
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  flush_and_mark(ctx, _NEW_PROGRAM);
  const gl_extension_flags &ext = ctx->Extensions;
  if (!ext.ARB_vertex_program && !ext.ARB_fragment_program) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glProgramStringARB()");
    return;
  }
  if (format != GL_PROGRAM_FORMAT_ASCII_ARB) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glProgramStringARB(format)");
    return;
  }
  // The parsers read len bytes of string.
  if (len < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glProgramStringARB(len)");
    return;
  }
  if (!string && len > 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glProgramStringARB(string)");
    return;
  }
  const auto *text = static_cast<const GLubyte *>(string);
  gl_program *prog;
  // With both vertex extensions on, the prefix decides: text starting with !!ARB goes to the ARB
  // parser, other text falls through to the NV one. Without NV_vertex_program the ARB parser gets
  // whatever was passed, so a bad header is its to judge.
  if (target == GL_VERTEX_PROGRAM_ARB && ext.ARB_vertex_program &&
      (starts_with_arb(string, len) || !ext.NV_vertex_program)) {
    prog = ctx->VertexProgram.Current;
    _vorn_parse_arb_vertex_program_text(ctx, target, text, len, prog);
  } else if ((target == GL_VERTEX_PROGRAM_ARB || target == GL_VERTEX_STATE_PROGRAM_NV) && ext.NV_vertex_program) {
    prog = ctx->VertexProgram.Current;
    _vorn_parse_nv_vertex_program(ctx, target, text, len, prog);
  } else if (target == GL_FRAGMENT_PROGRAM_ARB && ext.ARB_fragment_program) {
    prog = ctx->FragmentProgram.Current;
    _vorn_parse_arb_fragment_program_text(ctx, target, text, len, prog);
  } else if (target == GL_FRAGMENT_PROGRAM_NV && ext.NV_fragment_program) {
    prog = ctx->FragmentProgram.Current;
    _vorn_parse_nv_fragment_program(ctx, target, text, len, prog);
  } else {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glProgramStringARB(target)");
    return;
  }
  // An ErrorPos other than -1 means the parser refused the text, so the driver is not told about
  // it.
  if (ctx->Program.ErrorPos != -1)
    return;
  if (ctx->Driver.ProgramStringNotify && !ctx->Driver.ProgramStringNotify(ctx, target, prog))
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glProgramStringARB(rejected by driver");
}

// ---- names and binding ----

GLboolean _vorn_IsProgramARB(GLuint id) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return GL_FALSE;
  if (id == 0)
    return GL_FALSE;
  const gl_program *prog = _vorn_find_program_by_id(ctx, id);
  // A name that was generated but not yet bound still maps to the dummy program and is therefore
  // not a program.
  return prog && prog != &_vorn_dummy_program ? GL_TRUE : GL_FALSE;
}

void _vorn_GenProgramsARB(GLsizei n, GLuint *ids) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (n < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGenPrograms");
    return;
  }
  if (!ids || n == 0)
    return;
  // One step, so that two contexts of a share group never get the same names.
  shared_lock lock(ctx);
  // Finds a block of n consecutive free names, with 0 meaning there is none, then reserves it with
  // the dummy program so later searches pass it over. For n = 3 and first = 7 the caller gets 7, 8
  // and 9. The array is written after both steps succeed, so a failure leaves it unchanged.
  const GLuint first = _vorn_HashFindUnusedKeys(ctx->Shared->Programs, static_cast<uint32_t>(n));
  if (first == 0 || !_vorn_HashReserveKeys(ctx->Shared->Programs, first, uint32_t(n), &_vorn_dummy_program)) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glGenPrograms");
    return;
  }
  for (GLsizei i = 0; i < n; i++)
    ids[i] = first + static_cast<GLuint>(i);
}

void _vorn_BindProgramARB(GLenum target, GLuint id) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  const gl_extension_flags &ext = ctx->Extensions;
  const bool target_ok = (target == GL_VERTEX_PROGRAM_ARB && (ext.NV_vertex_program || ext.ARB_vertex_program)) ||
                         (target == GL_FRAGMENT_PROGRAM_NV && ext.NV_fragment_program) ||
                         (target == GL_FRAGMENT_PROGRAM_ARB && ext.ARB_fragment_program);
  if (!target_ok) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBindProgramNV/ARB(target)");
    return;
  }
  // Id 0 selects the share group's default program, which is not looked up in the name table.
  if (id == 0) {
    bind_to_slot(ctx, target,
                 is_fragment_target(target) ? ctx->Shared->DefaultFragmentProgram : ctx->Shared->DefaultVertexProgram);
    return;
  }
  // Creation is requested, so a name that was never generated is accepted and gets its object on
  // first bind. With a nonzero id, null can then only mean that no object could be made.
  gl_program *next = _vorn_program_reference_for_id(ctx, target, id, true);
  if (!next) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glBindProgramNV/ARB");
    return;
  }
  // A program made for one fragment target may be bound through the other, as both use the same
  // slot. Any other difference, such as a vertex program on a fragment target, is refused.
  const bool fragment_pair = is_fragment_target(target) && is_fragment_target(next->Target);
  if (next->Target != target && !fragment_pair) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBindProgramNV/ARB(target mismatch)");
  } else {
    bind_to_slot(ctx, target, next);
  }
  // Pairs with the lookup above on both paths. After a successful bind the slot has its own
  // reference, so dropping this one does not free the program.
  _vorn_release_program_reference(ctx, next);
}

// Serves glDeleteProgramsARB as well, through the table at the end. Zeros and unknown names are
// skipped without an error, and so is the second occurrence of a name within the list, since the
// first one removed it.
void _vorn_DeleteProgramsNV(GLsizei n, const GLuint *ids) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  if (n < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDeleteProgramsNV");
    return;
  }
  for (GLsizei i = 0; ids && i < n; i++) {
    const GLuint id = ids[i];
    if (id == 0)
      continue;
    gl_program *prog;
    {
      shared_lock lock(ctx);
      prog = _vorn_find_program_by_id(ctx, id);
      // A name that was reserved but not bound has no object of its own, so its table entry goes
      // and no reference is dropped.
      if (prog == &_vorn_dummy_program) {
        _vorn_HashRemove(ctx->Shared->Programs, id);
        continue;
      }
    }
    if (!prog)
      continue;
    GLenum slot_target;
    // Maps the program's own target to one that names a binding slot: vertex state programs use
    // the vertex slot.
    switch (prog->Target) {
    case GL_VERTEX_PROGRAM_ARB:
    case GL_VERTEX_STATE_PROGRAM_NV: slot_target = GL_VERTEX_PROGRAM_ARB; break;
    case GL_FRAGMENT_PROGRAM_ARB:
    case GL_FRAGMENT_PROGRAM_NV: slot_target = prog->Target; break;
    // Leaves the whole call, so names later in the list are not deleted.
    default: _vorn_report_internal_problem(ctx, "bad target in glDeleteProgramsNV"); return;
    }
    // A deleted current program gives way to the target's default one.
    gl_program *current = is_fragment_target(slot_target) ? ctx->FragmentProgram.Current : ctx->VertexProgram.Current;
    if (current == prog)
      bind_to_slot(
          ctx, slot_target,
          is_fragment_target(slot_target) ? ctx->Shared->DefaultFragmentProgram : ctx->Shared->DefaultVertexProgram);
    // Taken after the rebinding, because bind_to_slot locks the same mutex. What is dropped below
    // is the name table's reference; a program still bound in another context lives on through
    // that slot's reference.
    shared_lock lock(ctx);
    // Another context may have deleted the name meanwhile.
    if (_vorn_find_program_by_id(ctx, id) == prog) {
      _vorn_HashRemove(ctx->Shared->Programs, id);
      _vorn_reference_program(ctx, &prog, nullptr);
    }
  }
}

// Fills the table with this group's functions by remap index. ENTRY builds both the index and the
// function name from one token, so the two cannot get out of step. The delete entry is spelled out
// because its function carries the NV name.
void _vorn_install_arb_program_entry_points(gl_dispatch_table *table) {
  const struct {
    vorn_remap_index index;
    _glapi_proc fn;
  } entries[] = {
#define ENTRY(name) {name##_remap_index, reinterpret_cast<_glapi_proc>(_vorn_##name)}
      ENTRY(GetProgramLocalParameterfvARB),
      ENTRY(GetProgramLocalParameterdvARB),
      ENTRY(ProgramLocalParameter4fARB),
      ENTRY(ProgramLocalParameter4dARB),
      ENTRY(ProgramLocalParameter4dvARB),
      ENTRY(ProgramLocalParameter4fvARB),
      ENTRY(GetProgramEnvParameterfvARB),
      ENTRY(GetProgramEnvParameterdvARB),
      ENTRY(ProgramEnvParameter4fARB),
      ENTRY(ProgramEnvParameter4dARB),
      ENTRY(ProgramEnvParameter4dvARB),
      ENTRY(ProgramEnvParameter4fvARB),
      ENTRY(ProgramLocalParameters4fvEXT),
      ENTRY(ProgramEnvParameters4fvEXT),
      ENTRY(GetProgramivARB),
      ENTRY(GetProgramStringARB),
      ENTRY(ProgramStringARB),
      ENTRY(IsProgramARB),
      ENTRY(GenProgramsARB),
      ENTRY(BindProgramARB),
      {DeleteProgramsARB_remap_index, reinterpret_cast<_glapi_proc>(_vorn_DeleteProgramsNV)},
#undef ENTRY
  };
  for (const auto &entry : entries)
    _vorn_set_dispatch_entry(table, _vorn_remap_slot(entry.index), entry.fn);
}
