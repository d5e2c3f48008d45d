/*
 * Implements the entry points of the NV vertex and fragment program extensions on top of the
 * driver's shared program objects, plus two instruction-level steps for the NV vertex parser. A
 * call fetches the current context, refuses to run between glBegin and glEnd, validates its
 * arguments, then reads or changes context state or a program object. Program names are resolved
 * through a reference that is held for the duration of the work and then released. Calls that
 * change rendering state flush stored vertices first, so geometry already issued keeps the old
 * state. The last function places the entry points in a dispatch table.
 */
#include "main/nvprogram.h"

#include <cstring>
#include <type_traits>

#include "main/arbprogram.h"
#include "main/arrayobj.h"
#include "main/bufferobj.h"
#include "main/context.h"
#include "main/dd.h"
#include "main/dispatch.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "main/remap.h"
#include "main/state_entry.h"
#include "program/arbprogparse.h"
#include "program/nvfragparse.h"
#include "program/nvvertparse.h"
#include "program/prog_instruction.h"
#include "program/prog_parameter.h"
#include "program/program.h"

namespace {

// Bounds every register index accepted here. The tracking arrays hold one entry per four
// registers, so an address below this limit divided by four also stays within them.
constexpr GLuint kNumParameterRegisters = NVVP_MAX_PARAMETERS;
constexpr GLuint kNumGenericAttribs = VORN_GENERIC_ARRAYS;

// The flush has to come before the caller's change: stored vertices were issued under the old
// state and must be processed with it. The bits are added with OR, so changes already pending in
// NewState survive.
void flush_and_mark(gl_context *ctx, GLbitfield bits) {
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= bits;
}

// The enum alone is not enough: without NV_vertex_program the target is treated as unknown, and
// callers report GL_INVALID_ENUM.
bool vertex_program_target(gl_context *ctx, GLenum target) {
  return target == GL_VERTEX_PROGRAM_NV && ctx->Extensions.NV_vertex_program;
}

// Tracked matrices: one per four parameter registers.
bool tracking_address_ok(GLuint address) { return (address & 3) == 0 && address < kNumParameterRegisters; }

// GL_NONE is accepted as a value like the others and is stored as such. The default case relies on
// the eight GL_MATRIXi_NV enums being consecutive.
bool trackable_matrix(GLenum matrix) {
  switch (matrix) {
  case GL_NONE:
  case GL_MODELVIEW:
  case GL_PROJECTION:
  case GL_TEXTURE:
  case GL_COLOR:
  case GL_MODELVIEW_PROJECTION_NV: return true;
  default: return matrix >= GL_MATRIX0_NV && matrix <= GL_MATRIX7_NV;
  }
}

// The referenced program object of id (none for free and reserved names).
struct program_ref {
  gl_context *ctx;
  gl_program *prog;
  // Looks up without creating: the final false means an unused name yields null instead of a new
  // object, so callers must test prog before use.
  program_ref(gl_context *c, GLuint id) : ctx(c), prog(_vorn_program_reference_for_id(c, GL_NONE, id, false)) {}
  ~program_ref() {
    if (prog)
      _vorn_release_program_reference(ctx, prog);
  }
  // Copying is disabled because two holders of one reference would both release it.
  program_ref(const program_ref &) = delete;
  program_ref &operator=(const program_ref &) = delete;
};

// Loads text into the object of id, made with target when the name has none.
void load_into(gl_context *ctx, GLenum target, GLuint id, GLsizei len, const GLubyte *text,
               void (*parse)(gl_context *, GLenum, const GLubyte *, GLsizei, gl_program *)) {
  // The lookup takes a reference that keeps the object alive while the parser fills it, and the
  // release at the end balances it. Passing true lets the lookup create the object, so null here
  // is reported as lack of memory. The parser returns nothing, so this function cannot tell its
  // caller whether the text was accepted.
  gl_program *prog = _vorn_program_reference_for_id(ctx, target, id, true);
  if (!prog) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glLoadProgramNV");
    return;
  }
  parse(ctx, target, text, len, prog);
  _vorn_release_program_reference(ctx, prog);
}

// Shared body of the float and double register queries. The messages array is ordered target,
// pname, index, matching the order of the checks; a wrong order in a caller would mislabel errors.
template <typename T>
void get_program_parameter(GLenum target, GLuint index, GLenum pname, T *params, const char *const messages[3]) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (target != GL_VERTEX_PROGRAM_NV) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", messages[0]);
    return;
  }
  if (pname != GL_PROGRAM_PARAMETER_NV) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", messages[1]);
    return;
  }
  if (index >= kNumParameterRegisters) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s", messages[2]);
    return;
  }
  // The null test sits in the loop condition, so a null params still goes through the argument
  // checks above but writes nothing.
  for (int i = 0; params && i < 4; ++i)
    params[i] = static_cast<T>(ctx->VertexProgram.Parameters[index][i]);
}

// Shared body of the float and double register uploads. The whole range is validated before the
// first write, so a rejected call leaves all registers as they were.
template <typename T>
void set_program_parameters(GLenum target, GLuint index, GLsizei count, const T *params, const char *message) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (!vertex_program_target(ctx, target)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", message);
    return;
  }
  // Summed wide, and a negative count is never a small one.
  if (count < 0 || uint64_t{index} + static_cast<uint64_t>(count) > kNumParameterRegisters) {
    // Example of why the sum is 64-bit: index 4294967295 with count 1 would wrap to 0 in 32 bits
    // and pass, while the wide sum is 4294967296 and is refused. A range ending exactly at the
    // last register passes, since the sum then equals the limit.
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s", message);
    return;
  }
  // An empty or null upload returns without an error and before the flush, so it does not disturb
  // batched vertices or mark constants as changed.
  if (!params || count == 0)
    return;
  // New values must reach the programs that read them.
  flush_and_mark(ctx, _NEW_PROGRAM_CONSTANTS);
  // The source is tightly packed, four components per register: with index 10 and count 2,
  // params[0..3] go to register 10 and params[4..7] to register 11. Doubles are narrowed to float,
  // the form the registers are stored in.
  for (GLsizei i = 0; i < count; ++i)
    for (int c = 0; c < 4; ++c)
      ctx->VertexProgram.Parameters[index + static_cast<GLuint>(i)][c] = static_cast<GLfloat>(params[4 * i + c]);
}

// The generic attribute queries; Convert turns a float into T.
template <typename T>
void get_vertex_attrib(GLuint index, GLenum pname, T *params, const char *current_message) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (index >= kNumGenericAttribs) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGetVertexAttribdvNV(index)");
    return;
  }
  // Array state comes from the currently bound array object, so the answer changes when another
  // array object is bound.
  const gl_client_array_state &array = ctx->Array.ArrayObj->Attrib[index];
  // Holds the single-value answers, which are written once after the switch. The current attribute
  // has four components, so its case writes params itself and returns.
  T value;
  switch (pname) {
  case GL_ATTRIB_ARRAY_SIZE_NV: value = static_cast<T>(array.Size); break;
  case GL_ATTRIB_ARRAY_STRIDE_NV: value = static_cast<T>(array.user_stride); break;
  case GL_ATTRIB_ARRAY_TYPE_NV: value = static_cast<T>(array.Type); break;
  case GL_CURRENT_ATTRIB_NV:
    // Generic attribute 0 is the vertex position: specifying it emits a vertex, so it has no
    // current value to query.
    if (index == 0) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", current_message);
      return;
    }
    // Recent attribute calls may still sit in the vertex batching code. They are copied back to
    // Current.Attrib first, otherwise the query could return an outdated value.
    if ((ctx->Driver.ExecFlushFlags & FLUSH_UPDATE_CURRENT) && ctx->Driver.FlushPendingVertices)
      ctx->Driver.FlushPendingVertices(ctx, FLUSH_UPDATE_CURRENT);
    for (int i = 0; params && i < 4; ++i)
      params[i] = static_cast<T>(ctx->Current.Attrib[index][i]);
    return;
  case GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING_ARB:
    // Only the integer query knows the buffer binding. For float and double this branch is
    // discarded at compile time and the case falls through to the GL_INVALID_ENUM below. An array
    // with no buffer object reports name 0.
    if constexpr (std::is_same_v<T, GLint>) {
      value = static_cast<GLint>(array.Buffer ? array.Buffer->Name : 0);
      break;
    }
    [[fallthrough]];
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetVertexAttribdvNV"); return;
  }
  if (params)
    *params = value;
}

// A program object of GL_FRAGMENT_PROGRAM_NV, else null.
gl_program *nv_fragment_program(const program_ref &ref) {
  return ref.prog && ref.prog->Target == GL_FRAGMENT_PROGRAM_NV ? ref.prog : nullptr;
}

}  // namespace

// ---- program text ----

void _vorn_LoadProgramNV(GLenum target, GLuint id, GLsizei len, const GLubyte *program) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  const gl_extension_flags &ext = ctx->Extensions;
  if (!ext.NV_vertex_program && !ext.NV_fragment_program) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glLoadProgramNV()");
    return;
  }
  if (id == 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glLoadProgramNV(id)");
    return;
  }
  if (len < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glLoadProgramNV(len)");
    return;
  }
  // The parsers read len bytes of program.
  if (!program && len > 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glLoadProgramNV(program)");
    return;
  }
  // Done before the object is touched, because loading may replace the text of a program that
  // stored vertices still depend on.
  flush_and_mark(ctx, _NEW_PROGRAM);
  {
    // This lookup only checks for a target conflict. The inner block ends its reference before
    // load_into takes one of its own. A name with no object, or an object whose target is still 0,
    // may take on any target handled below.
    program_ref existing(ctx, id);
    if (existing.prog && existing.prog->Target != 0 && existing.prog->Target != target) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glLoadProgramNV(target)");
      return;
    }
  }
  if ((target == GL_VERTEX_PROGRAM_NV || target == GL_VERTEX_STATE_PROGRAM_NV) && ext.NV_vertex_program) {
    // The length test comes first so the comparison never reads past a short text, or through a
    // null program of length 0. Text beginning with !!ARB goes to the ARB parser even though the
    // call came through the NV entry point.
    const bool arb_text = ext.ARB_vertex_program && len >= 5 && std::memcmp(program, "!!ARB", 5) == 0;
    load_into(ctx, target, id, len, program,
              arb_text ? _vorn_parse_arb_vertex_program_text : _vorn_parse_nv_vertex_program);
  } else if (target == GL_FRAGMENT_PROGRAM_NV && ext.NV_fragment_program) {
    load_into(ctx, target, id, len, program, _vorn_parse_nv_fragment_program);
  } else if (target == GL_FRAGMENT_PROGRAM_ARB && ext.ARB_fragment_program) {
    load_into(ctx, target, id, len, program, _vorn_parse_arb_fragment_program_text);
  } else {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glLoadProgramNV(target)");
  }
}

// ---- matrix tracking ----

void _vorn_TrackMatrixNV(GLenum target, GLuint address, GLenum matrix, GLenum transform) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // The flush comes ahead of the argument checks, so a rejected call also flushes and marks
  // program state. The tracking arrays themselves change only after all checks have passed.
  flush_and_mark(ctx, _NEW_PROGRAM);
  if (!vertex_program_target(ctx, target)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTrackMatrixNV(target)");
    return;
  }
  if (!tracking_address_ok(address)) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glTrackMatrixNV(address)");
    return;
  }
  if (!trackable_matrix(matrix)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTrackMatrixNV(matrix)");
    return;
  }
  // A range test suffices because the four transform enums, from identity to inverse transpose,
  // have consecutive values.
  if (transform < GL_IDENTITY_NV || transform > GL_INVERSE_TRANSPOSE_NV) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTrackMatrixNV(transform)");
    return;
  }
  // One slot covers four registers: address 8 selects slot 2, which stands for registers 8 to 11.
  // Address 6 was refused earlier, since 6 & 3 is 2. Matrix and transform share the slot number
  // and are set together.
  ctx->VertexProgram.TrackMatrix[address / 4] = matrix;
  ctx->VertexProgram.TrackMatrixTransform[address / 4] = transform;
}

void _vorn_GetTrackMatrixivNV(GLenum target, GLuint address, GLenum pname, GLint *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (!vertex_program_target(ctx, target)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetTrackMatrixivNV");
    return;
  }
  if (!tracking_address_ok(address)) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGetTrackMatrixivNV(address)");
    return;
  }
  // Both queries return an enum, passed back as an integer. It is written only at the end, so an
  // error leaves params untouched.
  GLenum value;
  if (pname == GL_TRACK_MATRIX_NV) {
    value = ctx->VertexProgram.TrackMatrix[address / 4];
  } else if (pname == GL_TRACK_MATRIX_TRANSFORM_NV) {
    value = ctx->VertexProgram.TrackMatrixTransform[address / 4];
  } else {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetTrackMatrixivNV");
    return;
  }
  if (params)
    *params = static_cast<GLint>(value);
}

// ---- parameter registers ----

void _vorn_ProgramParameters4fvNV(GLenum target, GLuint index, GLsizei count, const GLfloat *params) {
  set_program_parameters(target, index, count, params, "glProgramParameters4fvNV");
}

void _vorn_ProgramParameters4dvNV(GLenum target, GLuint index, GLsizei count, const GLdouble *params) {
  set_program_parameters(target, index, count, params, "glProgramParameters4dvNV");
}

void _vorn_GetProgramParameterfvNV(GLenum target, GLuint index, GLenum pname, GLfloat *params) {
  static const char *const messages[3] = {"glGetProgramParameterfvNV(target)", "glGetProgramParameterfvNV(pname)",
                                          "glGetProgramParameterfvNV(index)"};
  get_program_parameter(target, index, pname, params, messages);
}

void _vorn_GetProgramParameterdvNV(GLenum target, GLuint index, GLenum pname, GLdouble *params) {
  static const char *const messages[3] = {"glGetProgramParameterdvNV(target)", "glGetProgramParameterdvNV(pname)",
                                          "glGetProgramParameterdvNV(index)"};
  get_program_parameter(target, index, pname, params, messages);
}

// ---- vertex attributes ----

void _vorn_GetVertexAttribPointervNV(GLuint index, GLenum pname, GLvoid **pointer) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (index >= kNumGenericAttribs) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGetVertexAttribPointerNV(index)");
    return;
  }
  if (pname != GL_ATTRIB_ARRAY_POINTER_NV) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetVertexAttribPointerNV(pname)");
    return;
  }
  // The array state keeps a pointer to const bytes, while the GL signature hands out a plain void
  // pointer, hence the cast. The address is returned as stored; nothing is read through it.
  if (pointer)
    *pointer = const_cast<GLubyte *>(ctx->Array.ArrayObj->Attrib[index].Ptr);
}

void _vorn_GetVertexAttribivNV(GLuint index, GLenum pname, GLint *params) {
  get_vertex_attrib(index, pname, params, "glGetVertexAttribivNV(index == 0)");
}

void _vorn_GetVertexAttribfvNV(GLuint index, GLenum pname, GLfloat *params) {
  get_vertex_attrib(index, pname, params, "glGetVertexAttribfvNV(index == 0)");
}

void _vorn_GetVertexAttribdvNV(GLuint index, GLenum pname, GLdouble *params) {
  get_vertex_attrib(index, pname, params, "glGetVertexAttribdvNV(index == 0)");
}

// ---- residency ----

void _vorn_RequestResidentProgramsNV(GLsizei n, const GLuint *ids) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (n < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glRequestResidentProgramsNV(n)");
    return;
  }
  // Names are handled in order, and the first one without an object ends the call. With ids {5, 6,
  // 99} and no object 99, programs 5 and 6 stay marked resident although an error is raised. Each
  // reference is dropped at the end of its iteration.
  for (GLsizei i = 0; ids && i < n; ++i) {
    program_ref ref(ctx, ids[i]);
    if (!ref.prog) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glRequestResidentProgramsNV(id)");
      return;
    }
    ref.prog->Resident = 1;
  }
}

GLboolean _vorn_AreProgramsResidentNV(GLsizei n, const GLuint *ids, GLboolean *residences) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return GL_FALSE;
  if (n < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glAreProgramsResidentNV(n)");
    return GL_FALSE;
  }
  if (!ids || !residences)
    return GL_FALSE;
  // Stays true while no non-resident program has been met, and during that time residences is not
  // written. If all programs are resident the function returns GL_TRUE and leaves the array alone;
  // that includes n equal to 0 with non-null pointers.
  bool all_resident = true;
  for (GLsizei i = 0; i < n; ++i) {
    program_ref ref(ctx, ids[i]);
    if (!ref.prog) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glAreProgramsResidentNV");
      return GL_FALSE;
    }
    if (ref.prog->Resident) {
      // Entries are filled in one by one only after the first non-resident program has been found.
      if (!all_resident)
        residences[i] = GL_TRUE;
      continue;
    }
    if (all_resident) {
      all_resident = false;
      // The first non-resident program makes the array meaningful, so the skipped earlier entries
      // are filled in now. For resident, resident, non-resident, resident: i = 2 sets entries 0
      // and 1 to GL_TRUE and entry 2 to GL_FALSE, then i = 3 sets its own entry to GL_TRUE.
      for (GLsizei j = 0; j < i; ++j)
        residences[j] = GL_TRUE;
    }
    residences[i] = GL_FALSE;
  }
  return all_resident ? GL_TRUE : GL_FALSE;
}

// ---- program queries ----

void _vorn_GetProgramivNV(GLuint id, GLenum pname, GLint *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  program_ref ref(ctx, id);
  if (!ref.prog) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glGetProgramivNV");
    return;
  }
  GLint value;
  switch (pname) {
  case GL_PROGRAM_TARGET_NV: value = static_cast<GLint>(ref.prog->Target); break;
  case GL_PROGRAM_RESIDENT_NV: value = ref.prog->Resident; break;
  // The length excludes the terminating zero, and a program without text has length 0.
  case GL_PROGRAM_LENGTH_NV: value = ref.prog->String ? static_cast<GLint>(std::strlen(ref.prog->String)) : 0; break;
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetProgramivNV(pname)"); return;
  }
  if (params)
    *params = value;
}

void _vorn_GetProgramStringNV(GLuint id, GLenum pname, GLubyte *program) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (pname != GL_PROGRAM_STRING_NV) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetProgramStringNV(pname)");
    return;
  }
  program_ref ref(ctx, id);
  if (!ref.prog) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glGetProgramStringNV");
    return;
  }
  if (!program)
    return;
  // Copies exactly the number of bytes reported for GL_PROGRAM_LENGTH_NV, without a terminating
  // zero, so the caller has to take the length from that query.
  if (ref.prog->String)
    std::memcpy(program, ref.prog->String, std::strlen(ref.prog->String));
  else
    program[0] = 0;
}

// ---- named parameters ----

void _vorn_ProgramNamedParameter4fNV(GLuint id, GLsizei len, const GLubyte *name, GLfloat x, GLfloat y, GLfloat z,
                                     GLfloat w) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  flush_and_mark(ctx, _NEW_PROGRAM_CONSTANTS);
  program_ref ref(ctx, id);
  // The result is borrowed from ref, which must stay in scope until the last use of prog. A
  // missing object and one with another target both give null and share one error.
  gl_program *prog = nv_fragment_program(ref);
  if (!prog) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glProgramNamedParameterNV");
    return;
  }
  if (len < 1) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glProgramNamedParameterNV(len)");
    return;
  }
  // The pointer leads into the program's own parameter list, so the four assignments below update
  // the program directly, with no separate store step. It relies on ref keeping the program alive.
  float *values = _vorn_find_parameter_values(prog->Parameters, len, reinterpret_cast<const char *>(name));
  if (!values) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glProgramNamedParameterNV(name)");
    return;
  }
  values[0] = x;
  values[1] = y;
  values[2] = z;
  values[3] = w;
}

void _vorn_ProgramNamedParameter4dNV(GLuint id, GLsizei len, const GLubyte *name, GLdouble x, GLdouble y, GLdouble z,
                                     GLdouble w) {
  // Narrows to float and delegates, so the checks, the flush and the error texts are those of the
  // float version.
  _vorn_ProgramNamedParameter4fNV(id, len, name, static_cast<GLfloat>(x), static_cast<GLfloat>(y),
                                  static_cast<GLfloat>(z), static_cast<GLfloat>(w));
}

void _vorn_ProgramNamedParameter4fvNV(GLuint id, GLsizei len, const GLubyte *name, const GLfloat *v) {
  // A null vector is ignored without an error, before the other arguments are looked at.
  if (v)
    _vorn_ProgramNamedParameter4fNV(id, len, name, v[0], v[1], v[2], v[3]);
}

void _vorn_ProgramNamedParameter4dvNV(GLuint id, GLsizei len, const GLubyte *name, const GLdouble *v) {
  if (v)
    _vorn_ProgramNamedParameter4dNV(id, len, name, v[0], v[1], v[2], v[3]);
}

void _vorn_GetProgramNamedParameterfvNV(GLuint id, GLsizei len, const GLubyte *name, GLfloat *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  program_ref ref(ctx, id);
  const gl_program *prog = nv_fragment_program(ref);
  if (!prog) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glGetProgramNamedParameterNV");
    return;
  }
  // A length below 1 skips the lookup and yields null, so it ends in the same GL_INVALID_VALUE as
  // an unknown name.
  const float *values =
      len > 0 ? _vorn_find_parameter_values(prog->Parameters, len, reinterpret_cast<const char *>(name)) : nullptr;
  if (!values) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGetProgramNamedParameterNV");
    return;
  }
  if (params)
    std::memcpy(params, values, 4 * sizeof(GLfloat));
}

void _vorn_GetProgramNamedParameterdvNV(GLuint id, GLsizei len, const GLubyte *name, GLdouble *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  GLfloat values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  _vorn_GetProgramNamedParameterfvNV(id, len, name, values);
  if (ctx->ErrorValue == GL_NO_ERROR && params) {
    for (int i = 0; i < 4; ++i)
      params[i] = static_cast<GLdouble>(values[i]);
  }
}

// ---- vertex state programs ----

void _vorn_ExecuteProgramNV(GLenum target, GLuint id, const GLfloat *) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (target != GL_VERTEX_STATE_PROGRAM_NV) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glExecuteProgramNV");
    return;
  }
  flush_and_mark(ctx, _NEW_PROGRAM);
  program_ref ref(ctx, id);
  if (ref.prog && ref.prog->Target == GL_VERTEX_STATE_PROGRAM_NV)
    _vorn_report_internal_problem(ctx, "glExecuteProgramNV() not supported");
  else
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glExecuteProgramNV");
}

// ---- steps of the NV vertex parser ----

void _vorn_nv_vertex_program_scan_registers(gl_context *, gl_program *prog) {
  // Computes the highest temporary index used plus one, not the number of distinct temporaries: a
  // program using only temporaries 0 and 5 gets 6. A program using none gets 0.
  uint32_t count = 0;
  auto note = [&count](uint32_t file, int32_t index) {
    // Negative indices are skipped; cast to unsigned they would become huge and ruin the count.
    if (file == PROGRAM_TEMPORARY && index >= 0 && static_cast<uint32_t>(index) + 1 > count)
      count = static_cast<uint32_t>(index) + 1;
  };
  for (uint32_t i = 0; i < prog->NumInstructions; ++i) {
    const prog_insn &insn = prog->Instructions[i];
    note(insn.DstReg.File, static_cast<int32_t>(insn.DstReg.Index));
    // Sources count as well as destinations, because a temporary may be read without ever being
    // written.
    for (const prog_src_register &src : insn.SrcReg)
      note(src.File, src.Index);
  }
  prog->NumTemporaries = count;
}

// Inserts instructions at the start that set all temporaries to zero and load the address
// register. It works from NumTemporaries, the count the register scan stores; a count that is too
// low would leave the higher temporaries uncleared.
void _vorn_nv_prepend_temporary_clears(gl_context *ctx, gl_program *prog) {
  unsigned stage;
  switch (prog->Target) {
  case GL_VERTEX_PROGRAM_ARB: stage = PROGRAM_STAGE_VERTEX; break;
  case GL_FRAGMENT_PROGRAM_ARB: stage = PROGRAM_STAGE_FRAGMENT; break;
  case GL_GEOMETRY_PROGRAM_NV: stage = PROGRAM_STAGE_GEOMETRY; break;
  default: return;  // vertex state programs have no stage of their own
  }
  // The clears are added only if the stage's options ask for them; otherwise the program is left
  // unchanged.
  if (!ctx->Shader.Options[stage].zero_temporaries)
    return;
  // The address load below reads temporary 0, so at least one temporary must exist even if the
  // program uses none.
  if (prog->NumTemporaries == 0)
    prog->NumTemporaries = 1;
  const uint32_t temps = prog->NumTemporaries;
  // Room is made for one clear per temporary plus the address load. With 3 temporaries,
  // instructions 0 to 2 are clears, 3 is the address load and the original program begins at 4.
  if (!_vorn_make_room_for_instructions(prog, 0, temps + 1)) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glLoadProgramNV");
    return;
  }
  for (uint32_t i = 0; i < temps; ++i) {
    prog_insn &swz = prog->Instructions[i];
    swz.Opcode = OPCODE_SWZ;
    swz.DstReg.File = PROGRAM_TEMPORARY;
    swz.DstReg.Index = i;
    swz.DstReg.WriteMask = WRITEMASK_XYZW;
    swz.SrcReg[0].File = PROGRAM_TEMPORARY;
    swz.SrcReg[0].Index = 0;
    // The swizzle picks the constant zero for all four components, so the value held in the source
    // register does not matter; index 0 is merely a valid register to name.
    swz.SrcReg[0].Swizzle = SWIZZLE_REPLICATE(SWIZZLE_ZERO);
  }
  // Must follow the clears: it copies temporary 0 into the address register, which gives zero only
  // once that temporary has been cleared.
  prog_insn &arl = prog->Instructions[temps];
  arl.Opcode = OPCODE_ARL;
  arl.DstReg.File = PROGRAM_ADDR;
  arl.DstReg.Index = 0;
  arl.DstReg.WriteMask = WRITEMASK_XYZW;
  arl.SrcReg[0].File = PROGRAM_TEMPORARY;
  arl.SrcReg[0].Index = 0;
  arl.SrcReg[0].Swizzle = SWIZZLE_XXXX;
  // The inserted load writes address register 0, so the program has to declare at least one even
  // if its own text used none.
  if (prog->NumAddressRegs == 0)
    prog->NumAddressRegs = 1;
}

void _vorn_install_nv_program_entry_points(gl_dispatch_table *table) {
  // glGetVertexAttribPointervNV shares its slot with the ARB query, which
  // the array module installs.
  const struct {
    // Holds an index into the remap table, not a dispatch slot. The loop below turns it into the
    // actual slot when the table is filled.
    vorn_remap_index index;
    _glapi_proc fn;
  } entries[] = {
#define ENTRY(name) {name##_remap_index, reinterpret_cast<_glapi_proc>(_vorn_##name)}
      ENTRY(LoadProgramNV),
      ENTRY(TrackMatrixNV),
      ENTRY(GetTrackMatrixivNV),
      ENTRY(ProgramParameters4fvNV),
      ENTRY(ProgramParameters4dvNV),
      ENTRY(GetProgramParameterfvNV),
      ENTRY(GetProgramParameterdvNV),
      ENTRY(GetVertexAttribivNV),
      ENTRY(GetVertexAttribfvNV),
      ENTRY(GetVertexAttribdvNV),
      ENTRY(RequestResidentProgramsNV),
      ENTRY(AreProgramsResidentNV),
      ENTRY(GetProgramivNV),
      ENTRY(GetProgramStringNV),
      ENTRY(GetProgramNamedParameterfvNV),
      ENTRY(GetProgramNamedParameterdvNV),
      ENTRY(ProgramNamedParameter4fNV),
      ENTRY(ProgramNamedParameter4dNV),
      ENTRY(ProgramNamedParameter4fvNV),
      ENTRY(ProgramNamedParameter4dvNV),
      ENTRY(ExecuteProgramNV),
#undef ENTRY
  };
  // The macro builds both the index name and the function name from one word, so a new entry needs
  // a matching _remap_index constant and a _vorn_ function. The cast stores functions of differing
  // signatures under one pointer type, so the compiler does not check that a signature fits its
  // slot.
  for (const auto &entry : entries)
    _vorn_set_dispatch_entry(table, _vorn_remap_slot(entry.index), entry.fn);
}
