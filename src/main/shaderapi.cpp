/*
 * Implements the GL entry points for shader and program objects, from creation, source text and
 * compiling through attaching, linking and binding to queries and deletion. An entry point fetches
 * the current context, turns a name into a counted reference, checks its arguments and then
 * changes the object or hands it to the GLSL compiler or linker. Shader and program names live in
 * one shared table, guarded by the shared mutex on creation and deletion. Binding a program
 * flushes stored vertices before the per-stage slots change. _vorn_init_shader_dispatch puts the
 * entry points into a dispatch table.
 */
#include "main/shaderapi.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "glsl/builtin_functions.h"
#include "glsl/glsl_driver.h"
#include "util/ralloc.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/hash.h"
#include "main/mtypes.h"
#include "main/remap.h"
#include "main/shaderobj.h"
#include "main/shared.h"
#include "main/state_entry.h"
#include "main/transformfeedback.h"
#include "main/uniforms.h"
#include "program/prog_parameter.h"
#include "program/prog_uniform.h"
#include "program/program.h"

namespace {

// ---- held references ----

// An object found by name, kept alive by a reference until the entry point
// returns, whatever other contexts delete meanwhile.
template <typename T>
class held {
 public:
  // Takes over a reference the lookup has already counted and adds none itself. The constructor is
  // not explicit, so find_shader and find_program can return a braced pair; the object is built in
  // place at the caller, which is why it works with copying deleted.
  held(gl_context *ctx, T *object) : ctx_(ctx), object_(object) {}
  ~held() { drop(object_); }
  held(const held &) = delete;
  held &operator=(const held &) = delete;
  T *get() const { return object_; }
  T *operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  // The overloads pick the right release function for T at compile time. The pointer arrives by
  // value, so the release call clears this local copy and leaves the member alone, which is
  // harmless in a destructor.
  void drop(gl_shader *object) { _vorn_reference_shader(ctx_, &object, nullptr); }
  void drop(gl_shader_program *object) { _vorn_reference_shader_program(ctx_, &object, nullptr); }
  gl_context *ctx_;
  T *object_;
};

// The result may be empty, so callers test it before use. Entry points that want the lookup to
// name them pass caller; those that leave it out either report their own error or, like IsShader,
// treat a miss as a plain answer.
held<gl_shader> find_shader(gl_context *ctx, GLuint name, const char *caller = nullptr) {
  return {ctx, _vorn_lookup_shader_reference(ctx, name, caller)};
}

held<gl_shader_program> find_program(gl_context *ctx, GLuint name, const char *caller = nullptr) {
  return {ctx, _vorn_lookup_shader_program_reference(ctx, name, caller)};
}

// A stage counts as a valid enum when the context has its extension, so the same GLenum can be
// accepted in one context and give GL_INVALID_ENUM in another. Unknown types fall to false and
// take the same error path.
bool stage_enabled(const gl_context *ctx, GLenum type) {
  switch (type) {
  case GL_VERTEX_SHADER: return ctx->Extensions.ARB_vertex_shader;
  case GL_GEOMETRY_SHADER_ARB: return ctx->Extensions.ARB_geometry_shader4;
  case GL_FRAGMENT_SHADER: return ctx->Extensions.ARB_fragment_shader;
  default: return false;
  }
}

// Callers refuse to change or relink programs while this holds, since the feedback being recorded
// depends on the program in use. A context without a current feedback object counts as inactive.
bool feedback_active(const gl_context *ctx) {
  const gl_xfb_record *xfb = ctx->TransformFeedback.CurrentObject;
  return xfb && xfb->Active;
}

// Lengths reported to the application include the terminating NUL: "abc" gives 4, an empty string
// gives 1, and a missing text gives 0.
GLint log_length(const char *text) { return text ? static_cast<GLint>(strlen(text)) + 1 : 0; }

// ---- creation and deletion ----

// Name, record and filing in one step, so two contexts never get one name.
template <typename Make>
GLuint create_object(gl_context *ctx, Make make, const char *caller) {
  // The lock spans the search for a free name, the making of the object and its insertion.
  // Releasing it in between would let another context find the same unused name.
  vorn_shared_lock guard(ctx->Shared);
  const GLuint name = _vorn_HashFindUnusedKeys(ctx->Shared->ShaderObjects, 1);
  // A name of 0 means that no key was free, so make is skipped and both failures meet in one
  // out-of-memory report. Nothing has been inserted at that point, so there is nothing to undo.
  void *object = name ? make(name) : nullptr;
  if (!object) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "%s", caller);
    return 0;
  }
  // The reference the new object starts with now belongs to the table; delete_object is what gives
  // it up later.
  _vorn_HashInsert(ctx->Shared->ShaderObjects, name, object);
  return name;
}

// Checks the stage before a name is taken, so an unsupported type uses up no name. A return of 0
// means that an error has been reported.
GLuint _vorn_create_shader_object(gl_context *ctx, GLenum type) {
  if (!stage_enabled(ctx, type)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "CreateShader(type)");
    return 0;
  }
  return create_object(
      ctx, [&](GLuint name) -> void * { return ctx->Driver.NewShader(ctx, name, type); }, "glCreateShader");
}

GLuint create_shader_program(gl_context *ctx) {
  return create_object(
      ctx,
      [&](GLuint name) -> void * {
        // The lambda returns void pointers to suit the shared table, which stores both object
        // kinds. The assertion holds the driver to a single starting reference, the one that
        // passes to the name table.
        gl_shader_program *prog = ctx->Driver.NewProgramObject(ctx, name);
        assert(!prog || prog->RefCount == 1);
        return prog;
      },
      "glCreateProgram");
}

// Sets the pending flag once (under the shared mutex, as deletes may race),
// then drops the name table's reference.
template <typename T>
void delete_object(gl_context *ctx, held<T> &object) {
  // Remembers whether this call was the one that set the flag. A second delete of the same name,
  // for instance while the program is still in use, finds DeletePending set and must not drop the
  // table's reference again.
  bool first;
  {
    vorn_shared_lock guard(ctx->Shared);
    first = !object->DeletePending;
    object->DeletePending = 1;
  }
  if (first) {
    // A local copy of the pointer is released, so the held object keeps its own pointer and its
    // own reference. The object therefore outlives this step even when the table held the last
    // other reference, and goes away at the earliest when held is destroyed.
    T *name_ref = object.get();
    if constexpr (std::is_same_v<T, gl_shader>)
      _vorn_reference_shader(ctx, &name_ref, nullptr);
    else
      _vorn_reference_shader_program(ctx, &name_ref, nullptr);
  }
}

// Deleting name 0 is silently ignored, as GL requires. CreateShaderProgramEXT also uses this to
// get rid of its temporary shader.
void delete_shader(gl_context *ctx, GLuint name) {
  if (name == 0)
    return;
  if (held<gl_shader> shader = find_shader(ctx, name, "glDeleteShader"))
    delete_object(ctx, shader);
}

void delete_program(gl_context *ctx, GLuint name) {
  if (name == 0)
    return;
  if (held<gl_shader_program> prog = find_program(ctx, name, "glDeleteProgram"))
    delete_object(ctx, prog);
}

GLuint CreateShader(GLenum type) { return _vorn_create_shader_object(_vorn_get_current_context(), type); }
GLuint CreateProgram() { return create_shader_program(_vorn_get_current_context()); }
void DeleteShader(GLuint name) { delete_shader(_vorn_get_current_context(), name); }
void DeleteProgram(GLuint name) { delete_program(_vorn_get_current_context(), name); }

// One ARB call serves both object kinds, so the kind is found by lookup first and the typed delete
// then looks the name up again to get its own reference.
void DeleteObjectARB(GLuint obj) {
  gl_context *ctx = _vorn_get_current_context();
  if (obj == 0)
    return;
  if (_vorn_lookup_shader_program(ctx, obj))
    delete_program(ctx, obj);
  else if (_vorn_lookup_shader(ctx, obj))
    delete_shader(ctx, obj);
}

GLboolean IsProgram(GLuint name) {
  gl_context *ctx = _vorn_get_current_context();
  return find_program(ctx, name) ? GL_TRUE : GL_FALSE;
}

GLboolean IsShader(GLuint name) {
  gl_context *ctx = _vorn_get_current_context();
  return find_shader(ctx, name) ? GL_TRUE : GL_FALSE;
}

// ---- sources and compiling ----

void _vorn_set_shader_source(gl_context *ctx, GLuint name, char *text) {
  // Takes ownership of text, which must come from malloc: it is either stored in the shader or
  // freed here when the name does not resolve. Callers must not touch it afterwards.
  held<gl_shader> shader = find_shader(ctx, name, "glShaderSource");
  if (!shader) {
    free(text);
    return;
  }
  free(shader->Source);
  shader->Source = text;
  // The old compile result belongs to the old text, so it is cleared until the shader is compiled
  // again.
  shader->CompileStatus = 0;
}

void _vorn_ShaderSourceARB(GLuint name, GLsizei count, const GLchar *const *strings, const GLint *lengths) {
  gl_context *ctx = _vorn_get_current_context();
  // A count below 1 has no text to store.
  if (name == 0 || !strings || count < 1) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glShaderSourceARB");
    return;
  }
  // Entry i holds the running end of string i in the joined text, not its own length. calloc also
  // guards the multiplication of count by the element size against overflow.
  auto *offsets = static_cast<size_t *>(calloc(static_cast<size_t>(count), sizeof(size_t)));
  if (!offsets) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glShaderSourceARB");
    return;
  }
  size_t total = 0;
  for (GLsizei i = 0; i < count; i++) {
    if (!strings[i]) {
      free(offsets);
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glShaderSourceARB(null string)");
      return;
    }
    // A missing lengths array or a negative entry means that the string ends at its NUL. With
    // strings "abcd" and "ef" and lengths 3 and -1, the ends become 3 and 5, and the joined text
    // is "abcef".
    total += lengths && lengths[i] >= 0 ? static_cast<size_t>(lengths[i]) : strlen(strings[i]);
    offsets[i] = total;
  }
  // Two extra bytes leave room for the double NUL written after the last piece; in the
  // five-character example the buffer takes 7 bytes.
  char *text = static_cast<char *>(malloc(total + 2));
  if (!text) {
    free(offsets);
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glShaderSourceARB");
    return;
  }
  for (GLsizei i = 0; i < count; i++) {
    // Each piece starts where the one before ended, so the pieces join without a separator. A
    // caller that wants a line break between strings has to supply it.
    const size_t start = i ? offsets[i - 1] : 0;
    memcpy(text + start, strings[i], offsets[i] - start);
  }
  text[total] = text[total + 1] = '\0';
  free(offsets);
  // The buffer now belongs to the callee, so it is not freed here even if the name turns out to be
  // unknown.
  _vorn_set_shader_source(ctx, name, text);
}

void _vorn_compile_shader_object(gl_context *ctx, GLuint name) {
  held<gl_shader> shader = find_shader(ctx, name, "glCompileShader");
  if (!shader)
    return;
  const unsigned stage = _vorn_shader_stage_index(shader->Type);
  if (stage < VORN_STAGE_COUNT)
    memcpy(&shader->Pragmas, ctx->Shader.Options[stage].default_pragmas, sizeof(shader->Pragmas));
  _vorn_compile_glsl_shader(ctx, shader.get());
}

void CompileShader(GLuint name) { _vorn_compile_shader_object(_vorn_get_current_context(), name); }

void GetShaderSource(GLuint name, GLsizei max, GLsizei *length, GLchar *source) {
  gl_context *ctx = _vorn_get_current_context();
  if (held<gl_shader> shader = find_shader(ctx, name, "glGetShaderSource"))
    _vorn_copy_string(source, max, length, shader->Source);
}

// ---- attachments ----

void AttachShader(GLuint program, GLuint name) {
  gl_context *ctx = _vorn_get_current_context();
  held<gl_shader_program> prog = find_program(ctx, program, "glAttachShader");
  if (!prog)
    return;
  held<gl_shader> shader = find_shader(ctx, name, "glAttachShader");
  if (!shader)
    return;
  // The same shader object may be attached once per program. The pointers are compared, not the
  // names.
  for (GLuint i = 0; i < prog->NumShaders; i++) {
    if (prog->Shaders[i] == shader.get()) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glAttachShader");
      return;
    }
  }
  // The result goes into a separate variable because a failed realloc leaves the old array valid;
  // the program then keeps its attachments unchanged. For a program with none, Shaders is null and
  // realloc acts like malloc.
  auto *grown = static_cast<gl_shader **>(realloc(prog->Shaders, (prog->NumShaders + 1) * sizeof(gl_shader *)));
  if (!grown) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glAttachShader");
    return;
  }
  prog->Shaders = grown;
  // realloc leaves the new slot uninitialised, and the reference call works on the pointer stored
  // there, so it has to be null first. The count goes up last, when the slot holds a counted
  // shader.
  grown[prog->NumShaders] = nullptr;
  _vorn_reference_shader(ctx, &grown[prog->NumShaders], shader.get());
  prog->NumShaders++;
}

void DetachShader(GLuint program, GLuint name) {
  gl_context *ctx = _vorn_get_current_context();
  held<gl_shader_program> prog = find_program(ctx, program, "glDetachShader");
  if (!prog)
    return;
  GLuint found = 0;
  // Searches by name among the attached shaders rather than in the name table, so what matters is
  // that the program still holds the shader.
  while (found < prog->NumShaders && prog->Shaders[found]->Name != name)
    found++;
  if (found == prog->NumShaders) {
    // The error tells two cases apart: a name that exists but is not attached here gives
    // GL_INVALID_OPERATION, a name unknown as shader or program gives GL_INVALID_VALUE.
    const bool exists = _vorn_lookup_shader(ctx, name) || _vorn_lookup_shader_program(ctx, name);
    _vorn_report_gl_error(ctx, exists ? GL_INVALID_OPERATION : GL_INVALID_VALUE, "glDetachProgram(shader)");
    return;
  }
  // A new array is built before the old one is touched, so running out of memory leaves the
  // program as it was. Removing the last shader stores a null array, which AttachShader can grow
  // again.
  const GLuint remaining = prog->NumShaders - 1;
  gl_shader **smaller = nullptr;
  if (remaining > 0) {
    smaller = static_cast<gl_shader **>(malloc(remaining * sizeof(gl_shader *)));
    if (!smaller) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glDetachShader");
      return;
    }
    // The pointers move with the references they stand for, so no counts change. With three
    // shaders and found at 1, remaining is 2: one pointer is copied from the front and one from
    // index 2.
    memcpy(smaller, prog->Shaders, found * sizeof(gl_shader *));
    memcpy(smaller + found, prog->Shaders + found + 1, (remaining - found) * sizeof(gl_shader *));
  }
  // Saved before the array is freed, because the program's reference still has to be dropped. That
  // happens last, when the array no longer shows a shader that may now disappear.
  gl_shader *detached = prog->Shaders[found];
  free(prog->Shaders);
  prog->Shaders = smaller;
  prog->NumShaders = remaining;
  _vorn_reference_shader(ctx, &detached, nullptr);
}

void GetAttachedShaders(GLuint program, GLsizei max, GLsizei *count, GLuint *shaders) {
  gl_context *ctx = _vorn_get_current_context();
  held<gl_shader_program> prog = find_program(ctx, program, "glGetAttachedShaders");
  if (!prog)
    return;
  // n stops at the smaller of max and the number attached; a max of 2 with three shaders stores
  // two names and reports 2. Without an output array the reported count is 0.
  GLsizei n = 0;
  for (; shaders && n < max && static_cast<GLuint>(n) < prog->NumShaders; n++)
    shaders[n] = prog->Shaders[n]->Name;
  if (count)
    *count = n;
}

// ---- linking and the current programs ----

void _vorn_link_program_object(gl_context *ctx, GLuint program) {
  held<gl_shader_program> prog = find_program(ctx, program, "glLinkProgram");
  if (!prog)
    return;
  const gl_shader_state &state = ctx->Shader;
  // Relinking would replace the code of a program that is feeding active transform feedback, so it
  // is refused if any of the three stages uses it. Other programs may still be linked meanwhile.
  if (feedback_active(ctx) && (prog.get() == state.CurrentVertexProgram || prog.get() == state.CurrentGeometryProgram ||
                               prog.get() == state.CurrentFragmentProgram)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glLinkProgram(transform feedback active");
    return;
  }
  // Vertices already stored were issued under the old link result, so they have to be drawn before
  // the linker changes the program.
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_PROGRAM;
  _vorn_link_glsl_program(ctx, prog.get());
}

void LinkProgram(GLuint program) { _vorn_link_program_object(_vorn_get_current_context(), program); }

const char *stage_word(GLenum type) {
  switch (type) {
  case GL_VERTEX_SHADER: return "vertex";
  case GL_GEOMETRY_SHADER_ARB: return "geometry";
  case GL_FRAGMENT_SHADER: return "fragment";
  default: return "";
  }
}

// Runs when the VORN_GLSL_USE_PROG flag is set. The checksums let a person match the bound shaders
// to their source texts; the stage programs are null until linking has made them, hence the tests.
void trace_use_program(const gl_shader_program *prog) {
  fprintf(stderr, "Vorn: glUseProgram(%u)\n", prog->Name);
  for (GLuint i = 0; i < prog->NumShaders; i++) {
    const gl_shader *sh = prog->Shaders[i];
    fprintf(stderr, "  %s shader %u, checksum %u\n", stage_word(sh->Type), sh->Name, sh->SourceChecksum);
  }
  if (prog->VertexProgram)
    fprintf(stderr, "  vert prog %u\n", prog->VertexProgram->Id);
  if (prog->FragmentProgram)
    fprintf(stderr, "  frag prog %u\n", prog->FragmentProgram->Id);
}

void _vorn_bind_program_to_all_stages(gl_context *ctx, gl_shader_program *prog) {
  // Each stage decides for itself whether the program has code for it; a program with vertex and
  // fragment code leaves the geometry slot empty. A null prog unbinds all three.
  for (GLenum type : {GL_VERTEX_SHADER, GL_GEOMETRY_SHADER_ARB, GL_FRAGMENT_SHADER})
    _vorn_set_stage_program(ctx, type, prog);
  // The driver hook comes last, when the slots and the active program already show the new state.
  _vorn_set_active_program(ctx, prog, "glUseProgram");
  if (ctx->Driver.UseProgram)
    ctx->Driver.UseProgram(ctx, prog);
}

// Binds one stage and leaves the other slots and the active program alone, in contrast to
// glUseProgram. The checks run before the lookup, so a refused call changes nothing.
void UseShaderProgramEXT(GLenum type, GLuint program) {
  gl_context *ctx = _vorn_get_current_context();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (!stage_enabled(ctx, type)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glUseShaderProgramEXT(type)");
    return;
  }
  if (feedback_active(ctx)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glUseShaderProgramEXT(transform feedback is active)");
    return;
  }
  // Program 0 unbinds the stage and needs neither a lookup nor a link check.
  if (program == 0) {
    _vorn_use_shader_program_for_stage(ctx, type, nullptr);
    return;
  }
  held<gl_shader_program> prog = find_program(ctx, program, "glUseShaderProgramEXT");
  if (!prog)
    return;
  if (!prog->LinkStatus) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glUseShaderProgramEXT(program not linked)");
    return;
  }
  _vorn_use_shader_program_for_stage(ctx, type, prog.get());
}

// Changes the active program without binding it to any stage. The link check sits in
// _vorn_set_active_program, which uses the caller's name in its error text.
void ActiveProgramEXT(GLuint program) {
  gl_context *ctx = _vorn_get_current_context();
  if (program == 0) {
    _vorn_set_active_program(ctx, nullptr, "glActiveProgramEXT");
    return;
  }
  if (held<gl_shader_program> prog = find_program(ctx, program, "glActiveProgramEXT"))
    _vorn_set_active_program(ctx, prog.get(), "glActiveProgramEXT");
}

// ---- validation and program parameters ----

constexpr unsigned kValidateUnits = 16;
// The longest message, with a two-digit unit and two 16-letter target names, takes 73 characters
// and a NUL, so it fits without being cut.
constexpr size_t kValidateMessageSize = 100;

// The order must follow the numbering of the values in SamplerTargets, because target_name uses
// them directly as an index.
const char *const kTargetNames[] = {"TEXTURE_2D_ARRAY", "TEXTURE_1D_ARRAY", "TEXTURE_CUBE", "TEXTURE_3D",
                                    "TEXTURE_RECT",     "TEXTURE_2D",       "TEXTURE_1D"};

const char *target_name(uint32_t index) {
  return index < sizeof(kTargetNames) / sizeof(kTargetNames[0]) ? kTargetNames[index] : "?";
}

// Two samplers of one unit must agree on the target. `targets` carries the
// units recorded by the stages validated before.
bool validate_samplers(const gl_program *prog, int32_t (&targets)[kValidateUnits], char *message) {
  // A stage without a program or without samplers cannot conflict, so it passes and leaves targets
  // as it was.
  if (!prog || !prog->SamplersUsed)
    return true;
  for (unsigned i = 0; i < MAX_SAMPLERS && i < 32; i++) {
    if (!(prog->SamplersUsed & (1u << i)))
      continue;
    const unsigned unit = prog->SamplerUnits[i];
    const int32_t target = static_cast<int32_t>(prog->SamplerTargets[i]);
    // targets has kValidateUnits entries, so a higher unit is skipped rather than written past the
    // end. Such units are not compared at all.
    if (unit >= kValidateUnits)
      continue;
    // An entry of -1 means that the unit has not been seen. If the vertex stage recorded target 5
    // for unit 3 and the fragment stage uses target 3 there, the message reads "Texture unit 3 is
    // accessed both as TEXTURE_2D and TEXTURE_3D".
    if (targets[unit] != -1 && targets[unit] != target) {
      snprintf(message, kValidateMessageSize, "Texture unit %d is accessed both as %s and %s", static_cast<int>(unit),
               target_name(static_cast<uint32_t>(targets[unit])), target_name(static_cast<uint32_t>(target)));
      return false;
    }
    targets[unit] = target;
  }
  return true;
}

void ValidateProgram(GLuint program) {
  gl_context *ctx = _vorn_get_current_context();
  held<gl_shader_program> prog = find_program(ctx, program, "glValidateProgram");
  if (!prog)
    return;
  char message[kValidateMessageSize] = "";
  int32_t targets[kValidateUnits];
  for (int32_t &t : targets)
    t = -1;
  // Both calls share targets, which is how a conflict between the stages is found and not just one
  // within a stage. An unlinked program fails at once, and the first failing stage ends the check.
  const bool valid = prog->LinkStatus && validate_samplers(prog->VertexProgram, targets, message) &&
                     validate_samplers(prog->FragmentProgram, targets, message);
  prog->Validated = valid;
  if (!valid) {
    // The new log is copied before the old one is released, so the old log survives if memory runs
    // out. It is allocated as a child of the program, which ties its lifetime to the program's.
    char *log = ralloc_copy_string(prog.get(), message);
    if (!log) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glValidateProgram");
      return;
    }
    ralloc_release(prog->InfoLog);
    prog->InfoLog = log;
  }
}

// The messages end without a closing parenthesis.
bool geometry_type_allowed(gl_context *ctx, GLenum value, std::initializer_list<GLenum> allowed, const char *what) {
  // Returns whether the value may be stored; the error has already been raised when it is false,
  // so the caller just skips the assignment.
  if (std::find(allowed.begin(), allowed.end(), value) != allowed.end())
    return true;
  _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glProgramParameteri(geometry %s type = %s", what,
                        _vorn_enum_to_string(value));
  return false;
}

void ProgramParameteriARB(GLuint program, GLenum pname, GLint value) {
  gl_context *ctx = _vorn_get_current_context();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  held<gl_shader_program> prog = find_program(ctx, program, "glProgramParameteri");
  if (!prog)
    return;
  const GLenum v = static_cast<GLenum>(value);
  switch (pname) {
  case GL_GEOMETRY_INPUT_TYPE_ARB:
    if (geometry_type_allowed(
            ctx, v, {GL_POINTS, GL_LINES, GL_TRIANGLES, GL_LINES_ADJACENCY_ARB, GL_TRIANGLES_ADJACENCY_ARB}, "input"))
      prog->Geom.InputType = v;
    return;
  case GL_GEOMETRY_OUTPUT_TYPE_ARB:
    if (geometry_type_allowed(ctx, v, {GL_POINTS, GL_LINE_STRIP, GL_TRIANGLE_STRIP}, "output"))
      prog->Geom.OutputType = v;
    return;
  case GL_GEOMETRY_VERTICES_OUT_ARB:
    // The accepted range runs from 1 to the context's maximum, both included. Values below 1 are
    // sorted out first, so the cast to unsigned sees positive numbers.
    if (value < 1 || static_cast<uint32_t>(value) > ctx->Const.GeometryProgram.MaxGeometryOutputVertices) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glProgramParameteri(GL_GEOMETRY_VERTICES_OUT_ARB=%d", value);
      return;
    }
    prog->Geom.VerticesOut = value;
    return;
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glProgramParameteriARB(pname=%s)", _vorn_enum_to_string(pname));
  }
}

// ---- queries ----

bool _vorn_get_shader_param(gl_context *ctx, GLuint name, GLenum pname, GLint *params) {
  // Returns false when an error was raised, and params is then left unwritten. get_object_param
  // passes this on so that the float variant knows whether there is a value to convert.
  held<gl_shader> shader = find_shader(ctx, name, "glGetShaderiv");
  if (!shader)
    return false;
  switch (pname) {
  case GL_SHADER_TYPE: *params = static_cast<GLint>(shader->Type); return true;
  case GL_DELETE_STATUS: *params = shader->DeletePending; return true;
  case GL_COMPILE_STATUS: *params = shader->CompileStatus; return true;
  case GL_INFO_LOG_LENGTH: *params = log_length(shader->InfoLog); return true;
  case GL_SHADER_SOURCE_LENGTH: *params = log_length(shader->Source); return true;
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetShaderiv(pname)"); return false;
  }
}

// Longest name of the list's entries (INPUT entries only when asked) + 1.
GLint longest_name(const prog_param_list *list, bool inputs_only) {
  // A null list is treated like an empty one, and both give 1, the room for the NUL alone. Names
  // "pos" and "normal" give 7.
  size_t longest = 0;
  for (uint32_t i = 0; list && i < list->NumParameters; i++) {
    const prog_param_entry &e = list->Parameters[i];
    if (e.Name && (!inputs_only || e.File == PROGRAM_INPUT))
      longest = std::max(longest, strlen(e.Name));
  }
  return static_cast<GLint>(longest) + 1;
}

bool _vorn_get_program_param(gl_context *ctx, GLuint name, GLenum pname, GLint *params) {
  // The lookup gets no caller name, since the error is raised here with this query's own text.
  held<gl_shader_program> prog = find_program(ctx, name);
  if (!prog) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGetProgramiv(program)");
    return false;
  }
  // Attribute queries read the list of the vertex program, which is null as long as there is no
  // vertex program; they do not read the bindings requested through glBindAttribLocation.
  const prog_param_list *attribs = prog->VertexProgram ? prog->VertexProgram->Attributes : nullptr;
  switch (pname) {
  case GL_PROGRAM_BINARY_LENGTH: *params = 0; return true;
  case GL_DELETE_STATUS: *params = prog->DeletePending; return true;
  case GL_LINK_STATUS: *params = prog->LinkStatus; return true;
  case GL_VALIDATE_STATUS: *params = prog->Validated; return true;
  case GL_INFO_LOG_LENGTH: *params = log_length(prog->InfoLog); return true;
  case GL_ATTACHED_SHADERS: *params = static_cast<GLint>(prog->NumShaders); return true;
  case GL_ACTIVE_UNIFORMS: *params = prog->Uniforms ? static_cast<GLint>(prog->Uniforms->Count) : 0; return true;
  case GL_ACTIVE_UNIFORM_MAX_LENGTH: {
    // Keeps 0 for a program without uniform names and otherwise adds one for the NUL, so a longest
    // name of 9 characters is reported as 10.
    const uint32_t longest = _vorn_max_uniform_name_length(prog->Uniforms);
    *params = longest ? static_cast<GLint>(longest) + 1 : 0;
    return true;
  }
  case GL_ACTIVE_ATTRIBUTES: *params = attribs ? static_cast<GLint>(attribs->NumParameters) : 0; return true;
  case GL_ACTIVE_ATTRIBUTE_MAX_LENGTH: *params = longest_name(attribs, true); return true;
  case GL_TRANSFORM_FEEDBACK_VARYING_MAX_LENGTH: {
    size_t longest = 0;
    for (GLuint i = 0; i < prog->TransformFeedback.NumVarying; i++)
      longest = std::max(longest, strlen(prog->TransformFeedback.VaryingNames[i]));
    *params = static_cast<GLint>(longest) + 1;
    return true;
  }
  case GL_TRANSFORM_FEEDBACK_BUFFER_MODE: *params = static_cast<GLint>(prog->TransformFeedback.BufferMode); return true;
  case GL_TRANSFORM_FEEDBACK_VARYINGS: *params = static_cast<GLint>(prog->TransformFeedback.NumVarying); return true;
  case GL_GEOMETRY_VERTICES_OUT_ARB: *params = prog->Geom.VerticesOut; return true;
  case GL_GEOMETRY_INPUT_TYPE_ARB: *params = static_cast<GLint>(prog->Geom.InputType); return true;
  case GL_GEOMETRY_OUTPUT_TYPE_ARB: *params = static_cast<GLint>(prog->Geom.OutputType); return true;
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetProgramiv(pname)"); return false;
  }
}

void GetShaderiv(GLuint name, GLenum pname, GLint *params) {
  _vorn_get_shader_param(_vorn_get_current_context(), name, pname, params);
}

void GetProgramiv(GLuint name, GLenum pname, GLint *params) {
  _vorn_get_program_param(_vorn_get_current_context(), name, pname, params);
}

bool get_object_param(gl_context *ctx, GLuint obj, GLenum pname, GLint *params) {
  // The kind of object decides which query applies, and programs are tried first.
  // GL_OBJECT_TYPE_ARB is answered here because neither typed query knows it.
  const bool program = _vorn_lookup_shader_program(ctx, obj) != nullptr;
  if (!program && !_vorn_lookup_shader(ctx, obj)) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGetObjectParameterivARB");
    return false;
  }
  if (pname == GL_OBJECT_TYPE_ARB) {
    *params = program ? GL_PROGRAM_OBJECT_ARB : GL_SHADER_OBJECT_ARB;
    return true;
  }
  return program ? _vorn_get_program_param(ctx, obj, pname, params) : _vorn_get_shader_param(ctx, obj, pname, params);
}

void GetObjectParameterivARB(GLuint obj, GLenum pname, GLint *params) {
  get_object_param(_vorn_get_current_context(), obj, pname, params);
}

void GetObjectParameterfvARB(GLuint obj, GLenum pname, GLfloat *params) {
  // The integer query writes to a local first. On an error the application's float is left
  // untouched.
  GLint value = 0;
  if (get_object_param(_vorn_get_current_context(), obj, pname, &value))
    *params = static_cast<GLfloat>(value);
}

void get_shader_info_log(gl_context *ctx, GLuint name, GLsizei max, GLsizei *length, GLchar *log) {
  held<gl_shader> shader = find_shader(ctx, name);
  if (!shader) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGetShaderInfoLog(shader)");
    return;
  }
  _vorn_copy_string(log, max, length, shader->InfoLog);
}

void get_program_info_log(gl_context *ctx, GLuint name, GLsizei max, GLsizei *length, GLchar *log) {
  held<gl_shader_program> prog = find_program(ctx, name);
  if (!prog) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGetProgramInfoLog(program)");
    return;
  }
  _vorn_copy_string(log, max, length, prog->InfoLog);
}

void GetShaderInfoLog(GLuint name, GLsizei max, GLsizei *length, GLchar *log) {
  get_shader_info_log(_vorn_get_current_context(), name, max, length, log);
}

void GetProgramInfoLog(GLuint name, GLsizei max, GLsizei *length, GLchar *log) {
  get_program_info_log(_vorn_get_current_context(), name, max, length, log);
}

// Finds out whether the handle names a program or a shader and passes the call on; the typed
// function then takes a counted reference for the copy.
void GetInfoLogARB(GLuint obj, GLsizei max, GLsizei *length, GLchar *log) {
  gl_context *ctx = _vorn_get_current_context();
  if (_vorn_lookup_shader_program(ctx, obj))
    get_program_info_log(ctx, obj, max, length, log);
  else if (_vorn_lookup_shader(ctx, obj))
    get_shader_info_log(ctx, obj, max, length, log);
  else
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glGetInfoLogARB");
}

GLuint GetHandleARB(GLenum pname) {
  gl_context *ctx = _vorn_get_current_context();
  if (pname != GL_PROGRAM_OBJECT_ARB) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetHandleARB");
    return 0;
  }
  // With no active program the handle is 0, which names no object.
  return ctx->Shader.ActiveProgram ? ctx->Shader.ActiveProgram->Name : 0;
}

void GetShaderPrecisionFormat(GLenum shadertype, GLenum precisiontype, GLint *range, GLint *precision) {
  gl_context *ctx = _vorn_get_current_context();
  // Limits are chosen for vertex and fragment shaders; other types, geometry included, end in
  // GL_INVALID_ENUM.
  const gl_program_limits *limits = shadertype == GL_VERTEX_SHADER     ? &ctx->Const.VertexProgram
                                    : shadertype == GL_FRAGMENT_SHADER ? &ctx->Const.FragmentProgram
                                                                       : nullptr;
  if (!limits) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetShaderPrecisionFormat(shadertype)");
    return;
  }
  // The order matches the consecutive GL enums from GL_LOW_FLOAT to GL_HIGH_INT, so the distance
  // from GL_LOW_FLOAT is the index. GL_LOW_INT lies 3 above it and picks LowInt. Reordering the
  // entries would return the wrong precision without any error.
  const gl_precision *records[] = {&limits->LowFloat, &limits->MediumFloat, &limits->HighFloat,
                                   &limits->LowInt,   &limits->MediumInt,   &limits->HighInt};
  if (precisiontype < GL_LOW_FLOAT || precisiontype > GL_HIGH_INT) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetShaderPrecisionFormat(precisiontype)");
    return;
  }
  const gl_precision &p = *records[precisiontype - GL_LOW_FLOAT];
  if (range) {
    range[0] = p.RangeMin;
    range[1] = p.RangeMax;
  }
  if (precision)
    *precision = p.Precision;
}

void ReleaseShaderCompiler() { _vorn_glsl_release_compiler_caches(); }

// ---- vertex attributes ----

void BindAttribLocation(GLuint program, GLuint index, const GLchar *name) {
  gl_context *ctx = _vorn_get_current_context();
  held<gl_shader_program> prog = find_program(ctx, program, "glBindAttribLocation");
  if (!prog || !name)
    return;
  // Names starting with "gl_" are reserved for built-in variables, which cannot be given a
  // location by the application.
  if (strncmp(name, "gl_", 3) == 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBindAttribLocation(illegal name)");
    return;
  }
  if (index >= ctx->Const.VertexProgram.MaxAttribs) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glBindAttribLocation(index)");
    return;
  }
  // The request is stored in the program's own Attributes list. GetAttribLocation reads the vertex
  // program's list instead, so a binding does not show there through this call alone. A negative
  // result means that the entry could not be added.
  if (_vorn_add_input_attribute_parameter(prog->Attributes, name, -1, GL_FLOAT_VEC4, static_cast<int32_t>(index)) < 0)
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glBindAttribLocation");
}

// Returns -1 both for errors and for a name that is not found. An unlinked program raises
// GL_INVALID_OPERATION, while a missing name or attribute list gives -1 without an error.
GLint _vorn_get_attrib_location_body(gl_context *ctx, GLuint program, const GLchar *name) {
  held<gl_shader_program> prog = find_program(ctx, program, "glGetAttribLocation");
  if (!prog)
    return -1;
  if (!prog->LinkStatus) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glGetAttribLocation(program not linked)");
    return -1;
  }
  const prog_param_list *attribs = prog->VertexProgram ? prog->VertexProgram->Attributes : nullptr;
  if (!name || !attribs)
    return -1;
  // Compares whole names, case included, and returns the location kept in the entry's first state
  // token.
  for (uint32_t i = 0; i < attribs->NumParameters; i++)
    if (attribs->Parameters[i].Name && strcmp(attribs->Parameters[i].Name, name) == 0)
      return attribs->Parameters[i].StateTokens[0];
  return -1;
}

GLint GetAttribLocation(GLuint program, const GLchar *name) {
  return _vorn_get_attrib_location_body(_vorn_get_current_context(), program, name);
}

void GetActiveAttrib(GLuint program, GLuint index, GLsizei max, GLsizei *length, GLint *size, GLenum *type,
                     GLchar *name) {
  gl_context *ctx = _vorn_get_current_context();
  held<gl_shader_program> prog = find_program(ctx, program, "glGetActiveAttrib");
  if (!prog)
    return;
  const prog_param_list *attribs = prog->VertexProgram ? prog->VertexProgram->Attributes : nullptr;
  // Covers a program without a vertex program too: it has no attributes, so no index is valid.
  if (!attribs || index >= attribs->NumParameters) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGetActiveAttrib(index)");
    return;
  }
  const prog_param_entry &e = attribs->Parameters[index];
  _vorn_copy_string(name, max, length, e.Name);
  if (size) {
    // Size counts components while the application expects array elements. An entry with Size 12
    // whose type takes 4 gives 3; the test avoids a division by zero for a type without a size.
    const GLint per_value = _vorn_sizeof_glsl_type(e.DataType);
    *size = per_value > 0 ? static_cast<GLint>(e.Size) / per_value : 0;
  }
  if (type)
    *type = e.DataType;
}

void BindFragDataLocation(GLuint, GLuint, const GLchar *) {
  _vorn_report_internal_problem(_vorn_get_current_context(), "bind_frag_data_location() not implemented yet");
}

GLint GetFragDataLocation(GLuint, const GLchar *) {
  _vorn_report_internal_problem(_vorn_get_current_context(), "get_frag_data_location() not implemented yet");
  return -1;
}

// ---- separate shader objects ----

GLuint CreateShaderProgramEXT(GLenum type, const GLchar *string) {
  gl_context *ctx = _vorn_get_current_context();
  // The shader is a temporary helper: it is deleted on each path below, and the program is what
  // the caller gets. An unsupported type has already raised its error here.
  const GLuint shader_name = _vorn_create_shader_object(ctx, type);
  if (!shader_name)
    return 0;
  // A null string is compiled as empty text, so memcpy is not called with a null source.
  const size_t len = string ? strlen(string) : 0;
  char *text = static_cast<char *>(malloc(len + 1));
  if (!text) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glCreateShaderProgramEXT");
    delete_shader(ctx, shader_name);
    return 0;
  }
  if (len)
    memcpy(text, string, len);
  text[len] = '\0';
  // Hands the buffer over to the shader, so text must not be used or freed below.
  _vorn_set_shader_source(ctx, shader_name, text);
  _vorn_compile_shader_object(ctx, shader_name);
  const GLuint program = create_shader_program(ctx);
  if (program) {
    // References are held on both objects because the calls below work by name, and the compile
    // status and logs are read directly from the objects.
    held<gl_shader_program> prog = find_program(ctx, program);
    held<gl_shader> shader = find_shader(ctx, shader_name);
    if (prog && shader) {
      // Linking needs the shader attached, and detaching afterwards lets the delete at the end
      // release it. If compiling failed, the program is still returned, unlinked, with the compile
      // log to explain why.
      if (shader->CompileStatus) {
        AttachShader(program, shader_name);
        _vorn_link_program_object(ctx, program);
        DetachShader(program, shader_name);
      }
      // The compile log goes behind a link log that is already there or becomes the program's log.
      // It is copied, since the shader and its own log are about to go.
      if (shader->InfoLog) {
        if (prog->InfoLog)
          ralloc_append(&prog->InfoLog, shader->InfoLog);
        else
          prog->InfoLog = ralloc_copy_string(prog.get(), shader->InfoLog);
      }
    }
  }
  delete_shader(ctx, shader_name);
  return program;
}

}  // namespace

// Words are found as substrings anywhere in the value, so the separator does not matter and
// unknown words are ignored. "dump,nopt" gives VORN_GLSL_DUMP and VORN_GLSL_NO_OPT; a null value
// gives 0.
uint32_t _vorn_glsl_debug_flags(const char *value) {
  if (!value)
    return 0;
  struct keyword {
    const char *word;
    uint32_t bit;
  };
  static constexpr keyword kKeywords[] = {
      {"dump", VORN_GLSL_DUMP},        {"log", VORN_GLSL_LOG},          {"nopt", VORN_GLSL_NO_OPT},
      {"uniform", VORN_GLSL_UNIFORMS}, {"nopvert", VORN_GLSL_NOP_VERT}, {"nopfrag", VORN_GLSL_NOP_FRAG},
      {"useprog", VORN_GLSL_USE_PROG},
  };
  uint32_t flags = 0;
  for (const keyword &k : kKeywords)
    if (strstr(value, k.word))
      flags |= k.bit;
  // "nopt" contains "opt": optimising is only asked for without it.
  if (strstr(value, "opt") && !(flags & VORN_GLSL_NO_OPT))
    flags |= VORN_GLSL_OPT;
  return flags;
}

void _vorn_copy_string(char *dst, GLsizei max, GLsizei *length, const char *src) {
  // Copies at most max - 1 characters and ends the text with a NUL. With max 4, "hello" becomes
  // "hel" and length is 3, as the NUL is not counted. A null src gives an empty string; with max 0
  // or a null dst nothing is written and length is 0.
  GLsizei len = 0;
  if (dst && src)
    for (; len + 1 < max && src[len]; len++)
      dst[len] = src[len];
  if (dst && max > 0)
    dst[len] = '\0';
  if (length)
    *length = len;
}

// Returns true when the slot really changed. An unknown type returns false like an unchanged slot,
// without raising an error.
bool _vorn_set_stage_program(gl_context *ctx, GLenum type, gl_shader_program *prog) {
  gl_shader_state &state = ctx->Shader;
  gl_shader_program **slot = type == GL_VERTEX_SHADER         ? &state.CurrentVertexProgram
                             : type == GL_GEOMETRY_SHADER_ARB ? &state.CurrentGeometryProgram
                             : type == GL_FRAGMENT_SHADER     ? &state.CurrentFragmentProgram
                                                              : nullptr;
  if (!slot)
    return false;
  const unsigned stage = _vorn_shader_stage_index(type);
  // A program without linked code for this stage is bound as null. This comes before the
  // comparison, so binding such a program to an empty slot counts as no change and costs no flush.
  if (prog && !prog->_LinkedShaders[stage])
    prog = nullptr;
  if (*slot == prog)
    return false;
  // Stored vertices belong to the old program and must be drawn before the slot changes. The
  // constants are flagged too, because another program brings its own uniform values.
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_PROGRAM | _NEW_PROGRAM_CONSTANTS;
  // The slot takes its own reference, so the program stays alive after the caller's held object is
  // gone and even after its name is deleted.
  _vorn_reference_shader_program(ctx, slot, prog);
  return true;
}

void _vorn_set_active_program(gl_context *ctx, gl_shader_program *prog, const char *caller) {
  // The link check lives here so that glActiveProgramEXT gets it as well; on failure the old
  // active program stays. A null prog skips the check and clears the slot.
  if (prog && !prog->LinkStatus) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(program %u not linked)", caller, prog->Name);
    return;
  }
  if (ctx->Shader.ActiveProgram != prog)
    _vorn_reference_shader_program(ctx, &ctx->Shader.ActiveProgram, prog);
}

void _vorn_use_shader_program_for_stage(gl_context *ctx, GLenum type, gl_shader_program *prog) {
  // The result is ignored: the driver hook below runs even when the slot did not change, and it
  // receives the program that was asked for, not the null that may have been stored.
  _vorn_set_stage_program(ctx, type, prog);
  if (ctx->Driver.UseProgram)
    ctx->Driver.UseProgram(ctx, prog);
}

void _vorn_UseProgram(GLuint program) {
  gl_context *ctx = _vorn_get_current_context();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Checked before the lookup, so that even program 0 cannot unbind the stages while feedback is
  // recording.
  if (feedback_active(ctx)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glUseProgram(transform feedback active)");
    return;
  }
  if (program == 0) {
    _vorn_bind_program_to_all_stages(ctx, nullptr);
    return;
  }
  held<gl_shader_program> prog = find_program(ctx, program, "glUseProgram");
  if (!prog)
    return;
  // Tested before any slot is touched. The check in _vorn_set_active_program would come too late,
  // as the three stages would already be bound.
  if (!prog->LinkStatus) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glUseProgram(program %u not linked)", program);
    return;
  }
  if (ctx->Shader.Flags & VORN_GLSL_USE_PROG)
    trace_use_program(prog.get());
  _vorn_bind_program_to_all_stages(ctx, prog.get());
}

void _vorn_init_shader_dispatch(gl_dispatch_table *table) {
  // The slot of a function is looked up through the remap table instead of being fixed at compile
  // time. Several ARB names and their core counterparts are given the same function, so a change
  // to AttachShader, for example, also affects AttachObjectARB.
  auto set = [table](vorn_remap_index index, auto fn) { _vorn_set_dispatch(table, _vorn_remap_slot(index), fn); };
  set(DeleteObjectARB_remap_index, DeleteObjectARB);
  set(GetHandleARB_remap_index, GetHandleARB);
  set(DetachObjectARB_remap_index, DetachShader);
  set(CreateShaderObjectARB_remap_index, CreateShader);
  set(ShaderSource_remap_index, _vorn_ShaderSourceARB);
  set(CompileShader_remap_index, CompileShader);
  set(CreateProgramObjectARB_remap_index, CreateProgram);
  set(AttachObjectARB_remap_index, AttachShader);
  set(LinkProgram_remap_index, LinkProgram);
  set(UseProgram_remap_index, _vorn_UseProgram);
  set(ValidateProgram_remap_index, ValidateProgram);
  set(GetObjectParameterfvARB_remap_index, GetObjectParameterfvARB);
  set(GetObjectParameterivARB_remap_index, GetObjectParameterivARB);
  set(GetInfoLogARB_remap_index, GetInfoLogARB);
  set(GetAttachedObjectsARB_remap_index, GetAttachedShaders);
  set(GetShaderSource_remap_index, GetShaderSource);
  set(AttachShader_remap_index, AttachShader);
  set(CreateProgram_remap_index, CreateProgram);
  set(CreateShader_remap_index, CreateShader);
  set(DeleteProgram_remap_index, DeleteProgram);
  set(DeleteShader_remap_index, DeleteShader);
  set(DetachShader_remap_index, DetachShader);
  set(GetAttachedShaders_remap_index, GetAttachedShaders);
  set(GetProgramiv_remap_index, GetProgramiv);
  set(GetProgramInfoLog_remap_index, GetProgramInfoLog);
  set(GetShaderiv_remap_index, GetShaderiv);
  set(GetShaderInfoLog_remap_index, GetShaderInfoLog);
  set(IsProgram_remap_index, IsProgram);
  set(IsShader_remap_index, IsShader);
  set(BindAttribLocation_remap_index, BindAttribLocation);
  set(GetActiveAttrib_remap_index, GetActiveAttrib);
  set(GetAttribLocation_remap_index, GetAttribLocation);
  set(ProgramParameteriARB_remap_index, ProgramParameteriARB);
  set(UseShaderProgramEXT_remap_index, UseShaderProgramEXT);
  set(ActiveProgramEXT_remap_index, ActiveProgramEXT);
  set(CreateShaderProgramEXT_remap_index, CreateShaderProgramEXT);
  set(BindFragDataLocationEXT_remap_index, BindFragDataLocation);
  set(GetFragDataLocationEXT_remap_index, GetFragDataLocation);
  set(ReleaseShaderCompiler_remap_index, ReleaseShaderCompiler);
  set(GetShaderPrecisionFormat_remap_index, GetShaderPrecisionFormat);
}
