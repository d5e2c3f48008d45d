/*
 * Creates, counts, finds and destroys shader and shader program objects, and sets up and releases
 * a context's current-program slots. Both kinds share one name table, so a look-up checks the
 * leading type word before casting. A new object starts with one reference; later ones are taken
 * and dropped through the reference functions, which change counts under the shared mutex. When a
 * count reaches zero, the name leaves the table first and the driver's delete hook then frees the
 * record. Deleting a program in turn drops its references to the attached shaders.
 */
#include "main/shaderobj.h"

#include <cassert>
#include <cstdlib>

#include "glsl/builtin_functions.h"
#include "util/ralloc.h"
#include "main/dd.h"
#include "main/errors.h"
#include "main/hash.h"
#include "main/mtypes.h"
#include "main/shaderapi.h"
#include "main/shared.h"
#include "main/state_modules.h"
#include "program/prog_parameter.h"
#include "program/prog_uniform.h"
#include "program/program.h"

namespace {

// Both records begin with their type word.
GLenum object_type(const void *object) { return *static_cast<const GLenum *>(object); }

// Any type word other than the program marker counts as a shader, so a shader's Type must never
// hold that value.
bool is_program(const void *object) { return object_type(object) == VORN_SHADER_PROGRAM_TYPE; }

// Name 0 yields null without touching the table. The result is borrowed: no reference is taken.
void *lookup_object(gl_context *ctx, GLuint name) {
  return name == 0 ? nullptr : _vorn_HashLookup(ctx->Shared->ShaderObjects, name);
}

// The counting half of a reference change, under the shared mutex. Returns
// the old object when its count reached 0; its name is then gone from the
// table and the caller frees it.
template <typename T>
T *exchange_reference(gl_context *ctx, T **slot, T *object) {
  assert(slot);
  // The slot belongs to the caller (a context or a program), so it may be
  // read before locking.
  if (*slot == object)
    return nullptr;
  gl_shared_objects *shared = ctx->Shared;
  vorn_shared_lock guard(shared);
  // The old reference goes before the new one is taken. That order is fine because the two objects
  // differ here; equal pointers have already returned.
  T *old = *slot;
  T *dead = nullptr;
  if (old) {
    assert(old->RefCount > 0);
    if (--old->RefCount == 0) {
      // The name is removed only if it still maps to this very object. Doing so under the lock
      // that guards the count keeps lookup_reference from finding and reviving an object whose
      // count is already 0.
      if (old->Name != 0 && _vorn_HashLookup(shared->ShaderObjects, old->Name) == old)
        _vorn_HashRemove(shared->ShaderObjects, old->Name);
      dead = old;
    }
    *slot = nullptr;
  }
  if (object) {
    object->RefCount++;
    *slot = object;
  }
  return dead;
}

// T and want_program must agree, since the cast relies on the kind check alone. An unknown name or
// 0 gives GL_INVALID_VALUE, an existing object of the other kind GL_INVALID_OPERATION. The
// returned pointer carries no reference.
template <typename T>
T *lookup_err(gl_context *ctx, GLuint name, const char *caller, bool want_program) {
  void *object = lookup_object(ctx, name);
  if (!object) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s", caller);
    return nullptr;
  }
  if (is_program(object) != want_program) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", caller);
    return nullptr;
  }
  return static_cast<T *>(object);
}

// Look-up and increment happen under one lock, so another thread cannot drop the last reference
// between them. The caller owns the added reference and must give it back. A null caller makes
// failure silent; otherwise the error is raised once the lock is released.
template <typename T>
T *lookup_reference(gl_context *ctx, GLuint name, const char *caller, bool want_program) {
  void *object = nullptr;
  bool wrong_kind = false;
  if (name != 0) {
    vorn_shared_lock guard(ctx->Shared);
    object = _vorn_HashLookup(ctx->Shared->ShaderObjects, name);
    wrong_kind = object && is_program(object) != want_program;
    if (object && !wrong_kind)
      static_cast<T *>(object)->RefCount++;
  }
  if (object && !wrong_kind)
    return static_cast<T *>(object);
  if (caller)
    _vorn_report_gl_error(ctx, wrong_kind ? GL_INVALID_OPERATION : GL_INVALID_VALUE, "%s", caller);
  return nullptr;
}

}  // namespace

// VORN_STAGE_COUNT doubles as the answer for an unknown type, so check for it before using the
// result as an array index.
unsigned _vorn_shader_stage_index(GLenum type) {
  switch (type) {
  case GL_VERTEX_SHADER: return VORN_STAGE_VERTEX;
  case GL_FRAGMENT_SHADER: return VORN_STAGE_FRAGMENT;
  case GL_GEOMETRY_SHADER_ARB: return VORN_STAGE_GEOMETRY;
  default: return VORN_STAGE_COUNT;
  }
}

// ---- records and default hooks ----

void _vorn_init_shader(gl_context *, gl_shader *shader) { shader->RefCount = 1; }

gl_shader *_vorn_new_shader(gl_context *ctx, GLuint name, GLenum type) {
  assert(_vorn_shader_stage_index(type) != VORN_STAGE_COUNT);
  // Zeroed memory matters: deletion reads Source, Program and num_builtins_to_link even if the
  // shader was never compiled.
  auto *shader = static_cast<gl_shader *>(ralloc_alloc_zeroed(nullptr, sizeof(gl_shader)));
  if (!shader)
    return nullptr;
  shader->Type = type;
  shader->Name = name;
  _vorn_init_shader(ctx, shader);
  return shader;
}

// Frees the record whatever its count is. Source is released with free, so it must come from the
// malloc family rather than ralloc.
void _vorn_delete_shader(gl_context *ctx, gl_shader *shader) {
  std::free(shader->Source);
  shader->Source = nullptr;
  if (shader->Program)
    _vorn_reference_program(ctx, &shader->Program, nullptr);
  for (uint32_t i = 0; i < shader->num_builtins_to_link; i++)
    _vorn_glsl_unreference_builtin_profile(shader->builtins_to_link[i]);
  shader->num_builtins_to_link = 0;
  ralloc_release(shader);
}

void _vorn_init_shader_program(gl_context *, gl_shader_program *prog) {
  prog->Type = VORN_SHADER_PROGRAM_TYPE;
  prog->RefCount = 1;
  prog->Attributes = _vorn_create_parameter_list();
  prog->Geom.VerticesOut = 0;
  prog->Geom.InputType = GL_TRIANGLES;
  prog->Geom.OutputType = GL_TRIANGLE_STRIP;
}

gl_shader_program *_vorn_new_shader_program(gl_context *ctx, GLuint name) {
  auto *prog = static_cast<gl_shader_program *>(ralloc_alloc_zeroed(nullptr, sizeof(gl_shader_program)));
  if (!prog)
    return nullptr;
  prog->Name = name;
  _vorn_init_shader_program(ctx, prog);
  // The attribute list is the one allocation made during initialisation that is checked; without
  // it the half-built record is released and the caller gets null.
  if (!prog->Attributes) {
    ralloc_release(prog);
    return nullptr;
  }
  return prog;
}

// Drops the stage programs, uniforms and varyings but keeps the attributes, attached shaders, info
// log and linked shaders, so the program object itself stays usable.
void _vorn_clear_shader_program_data(gl_context *ctx, gl_shader_program *prog) {
  for (gl_program **stage : {&prog->VertexProgram, &prog->FragmentProgram, &prog->GeometryProgram})
    if (*stage)
      _vorn_reference_program(ctx, stage, nullptr);
  _vorn_destroy_uniform_table(prog->Uniforms);
  prog->Uniforms = nullptr;
  if (prog->Varying) {
    _vorn_destroy_parameter_list(prog->Varying);
    prog->Varying = nullptr;
  }
}

// Empties the program but leaves the record allocated; _vorn_delete_shader_program releases that
// afterwards.
void _vorn_free_shader_program_data(gl_context *ctx, gl_shader_program *prog) {
  assert(prog->Type == VORN_SHADER_PROGRAM_TYPE);
  _vorn_clear_shader_program_data(ctx, prog);
  if (prog->Attributes) {
    _vorn_destroy_parameter_list(prog->Attributes);
    prog->Attributes = nullptr;
  }
  // Each attached shader loses one reference: a count of 2 becomes 1 and the shader lives on,
  // while a count of 1 becomes 0 and it is deleted. The array must outlive this loop because the
  // slots lie inside it.
  for (GLuint i = 0; i < prog->NumShaders; i++)
    _vorn_reference_shader(ctx, &prog->Shaders[i], nullptr);
  prog->NumShaders = 0;
  std::free(prog->Shaders);
  prog->Shaders = nullptr;
  ralloc_release(prog->InfoLog);
  prog->InfoLog = nullptr;
  for (GLuint i = 0; i < prog->TransformFeedback.NumVarying; i++)
    std::free(prog->TransformFeedback.VaryingNames[i]);
  std::free(prog->TransformFeedback.VaryingNames);
  prog->TransformFeedback.VaryingNames = nullptr;
  prog->TransformFeedback.NumVarying = 0;
  // Linked shaders belong to the program alone and go straight to the delete hook, without regard
  // to their reference count.
  for (gl_shader *&linked : prog->_LinkedShaders) {
    if (linked) {
      ctx->Driver.DeleteShader(ctx, linked);
      linked = nullptr;
    }
  }
}

void _vorn_delete_shader_program(gl_context *ctx, gl_shader_program *prog) {
  _vorn_free_shader_program_data(ctx, prog);
  ralloc_release(prog);
}

// Installs the default hooks. Final releases go through ctx->Driver, so a replaced New hook needs
// a Delete hook that can free what it allocates.
void _vorn_init_shader_object_functions(gl_driver_hooks *driver) {
  driver->NewShader = _vorn_new_shader;
  driver->DeleteShader = _vorn_delete_shader;
  driver->NewProgramObject = _vorn_new_shader_program;
  driver->DeleteProgramObject = _vorn_delete_shader_program;
  driver->CompileShader = _vorn_ir_compile_shader;
  driver->LinkProgram = _vorn_ir_link_shader;
}

// ---- references and look-up ----

void _vorn_reference_shader(gl_context *ctx, gl_shader **slot, gl_shader *shader) {
  // The hook runs after exchange_reference has released the mutex, because deleting a program
  // comes back here for its shaders and locks again.
  if (gl_shader *dead = exchange_reference(ctx, slot, shader))
    ctx->Driver.DeleteShader(ctx, dead);
}

void _vorn_reference_shader_program(gl_context *ctx, gl_shader_program **slot, gl_shader_program *prog) {
  if (gl_shader_program *dead = exchange_reference(ctx, slot, prog))
    ctx->Driver.DeleteProgramObject(ctx, dead);
}

// Returns null without a GL error for 0, an unknown name or a program's name; the result is
// borrowed.
gl_shader *_vorn_lookup_shader(gl_context *ctx, GLuint name) {
  void *object = lookup_object(ctx, name);
  return object && !is_program(object) ? static_cast<gl_shader *>(object) : nullptr;
}

gl_shader_program *_vorn_lookup_shader_program(gl_context *ctx, GLuint name) {
  void *object = lookup_object(ctx, name);
  return object && is_program(object) ? static_cast<gl_shader_program *>(object) : nullptr;
}

gl_shader *_vorn_lookup_shader_err(gl_context *ctx, GLuint name, const char *caller) {
  return lookup_err<gl_shader>(ctx, name, caller, false);
}

gl_shader_program *_vorn_lookup_shader_program_err(gl_context *ctx, GLuint name, const char *caller) {
  return lookup_err<gl_shader_program>(ctx, name, caller, true);
}

gl_shader *_vorn_lookup_shader_reference(gl_context *ctx, GLuint name, const char *caller) {
  return lookup_reference<gl_shader>(ctx, name, caller, false);
}

gl_shader_program *_vorn_lookup_shader_program_reference(gl_context *ctx, GLuint name, const char *caller) {
  return lookup_reference<gl_shader_program>(ctx, name, caller, true);
}

// ---- per-context state ----

void _vorn_init_shader_state(gl_context *ctx) {
  // The slots are overwritten, not released, so this is for a context that holds no programs yet;
  // otherwise their references would be lost.
  gl_shader_state &state = ctx->Shader;
  state.CurrentVertexProgram = nullptr;
  state.CurrentGeometryProgram = nullptr;
  state.CurrentFragmentProgram = nullptr;
  state.ActiveProgram = nullptr;
  state.Flags = _vorn_glsl_debug_flags(getenv("VORN_GLSL"));
  for (glsl_stage_options &o : state.Options) {
    o = {};
    o.max_unroll_iterations = 32;
    o.default_pragmas[2] = 1;
  }
}

// Each slot holds its own reference. A program in all four slots with a count of 5 ends at 1 and
// survives; with a count of 4 the last slot deletes it.
void _vorn_free_shader_state(gl_context *ctx) {
  gl_shader_state &state = ctx->Shader;
  for (gl_shader_program **slot : {&state.CurrentVertexProgram, &state.CurrentGeometryProgram,
                                   &state.CurrentFragmentProgram, &state.ActiveProgram})
    _vorn_reference_shader_program(ctx, slot, nullptr);
}

bool _vorn_shader_program_link_status(const gl_shader_program *prog) { return prog->LinkStatus != 0; }

// The result is borrowed from the program, and is null for an unknown stage or one that has no
// program.
gl_program *_vorn_shader_program_stage_program(const gl_shader_program *prog, GLenum stage) {
  switch (stage) {
  case GL_VERTEX_SHADER: return prog->VertexProgram;
  case GL_FRAGMENT_SHADER: return prog->FragmentProgram;
  case GL_GEOMETRY_SHADER_ARB: return prog->GeometryProgram;
  default: return nullptr;
  }
}
