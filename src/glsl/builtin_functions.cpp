/*
 * Parses the built-in function library from IR text on demand and shares the parsed profiles
 * between compiles. A compile enters through the selection function, which tests the profile texts
 * against the parse state, reads the missing ones into shader objects and lists the results in the
 * state. The cache and the retired context are guarded by one mutex that is not recursive, so the
 * internal helpers expect the caller to hold it. Freeing the library gives up its own reference to
 * a profile; one that is still held elsewhere moves to the retired context until its last holder
 * lets go.
 */
#include "glsl/builtin_functions.h"

#include "glsl/glsl_symbol_table.h"
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_reader.h"
#include "util/ralloc.h"
#include "main/mtypes.h"
#include "main/shaderobj.h"

#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <mutex>

namespace {

/* The parsed profiles, owned by `library_ctx`. Contexts of different
 * threads may compile at once: the mutex serialises first readings and
 * the release. */
struct builtin_profile_cache {
  // Null marks a profile that is not read, including one whose text failed to parse.
  gl_shader *slots[BUILTIN_PROFILE_COUNT];
  void *library_ctx;
};

builtin_profile_cache cache;
std::mutex cache_mutex;
/* Profiles released from the library while shader objects still held
 * them; each goes when its last holder lets go. */
void *retired_ctx;

/* At process exit nothing will let go of what is still held. */
void release_at_exit() {
  // This call takes cache_mutex itself, so it has to finish before the lock below is taken.
  _vorn_glsl_free_builtin_library();
  std::lock_guard<std::mutex> lock(cache_mutex);
  ralloc_release(retired_ctx);
  retired_ctx = nullptr;
}

// The caller holds cache_mutex, which also guards the static flag. A null library_ctx means there
// is no library, at the start or after a release; the context is then made anew, while the exit
// handler is registered once per process.
void ensure_library_context() {
  static bool exit_handler_set = false;
  if (cache.library_ctx != nullptr)
    return;
  cache.library_ctx = ralloc_new_context(nullptr);
  for (gl_shader *&slot : cache.slots)
    slot = nullptr;
  if (!exit_handler_set) {
    exit_handler_set = true;
    atexit(release_at_exit);
  }
}

bool profile_applies(const builtin_profile_text &p, const _vorn_glsl_parse_state *state) {
  if (p.stage != state->stage)
    return false;
  switch (p.condition) {
  // Versions match exactly: a profile for 110 is not given to a compile at 120.
  case BUILTIN_PROFILE_VERSION: return state->glsl_version == p.version;
  case BUILTIN_PROFILE_TEXTURE_RECTANGLE: return state->texture_rectangle_on;
  case BUILTIN_PROFILE_TEXTURE_ARRAY: return state->texture_array_on;
  }
  return false;
}

void load_locked(_vorn_glsl_parse_state *state, unsigned slot, const char *prototypes, const char *const *bodies,
                 unsigned body_count) {
  ensure_library_context();
  // A text that fails to read leaves the slot null, so the next compile that needs it tries again.
  if (cache.slots[slot] == nullptr) {
    gl_shader *shader = parse_builtin_profile(GL_VERTEX_SHADER, prototypes, bodies, body_count);
    if (shader != nullptr) {
      // Under the library context the shader is freed together with the library.
      ralloc_reparent(cache.library_ctx, shader);
      cache.slots[slot] = shader;
    }
  }
  if (state->linked_builtin_count < GLSL_MAX_LINKED_BUILTINS)
    state->linked_builtins[state->linked_builtin_count++] = cache.slots[slot];
}

}  // namespace

gl_shader *parse_builtin_profile(GLenum shader_type, const char *prototypes, const char *const *bodies,
                                 unsigned body_count) {
  /* Only the API, the version and ES2 compatibility matter here. */
  glsl_compile_options options;
  options.api = API_OPENGL;
  options.glsl_version = 130;
  options.extensions[GLSL_CTX_ARB_ES2_compatibility] = true;

  gl_shader *shader = _vorn_new_shader(nullptr, 0, shader_type);
  auto *state = new (shader) _vorn_glsl_parse_state(options, shader_type, shader);
  state->glsl_version = 130;
  state->symtab->lang_version = 130;
  // Both are on so that one setup reads the rectangle and array profiles as well as the plain
  // ones.
  state->texture_rectangle_on = true;
  state->texture_array_on = true;
  _vorn_glsl_populate_types(state);

  shader->ir = new (shader) exec_list;
  shader->symbols = state->symtab;

  // Prototypes come first so that a body can call a function whose own body is read later.
  read_ir_from_text(state, shader->ir, prototypes, true);
  for (unsigned i = 0; i < body_count; i++) {
    read_ir_from_text(state, shader->ir, bodies[i], false);
    if (state->failed) {
      fprintf(stderr, "error reading builtin: %.35s ...\n", bodies[i]);
      // The state was allocated under the shader, so its log has to be printed before the release.
      fprintf(stderr, "Info log:\n%s\n", state->log_text);
      ralloc_release(shader);
      return nullptr;
    }
  }

  // Moves the IR out first, because what still hangs under the state goes with it.
  move_ir_to_context(shader->ir, shader);
  ralloc_release(state);
  return shader;
}

void load_builtin_profile(_vorn_glsl_parse_state *state, unsigned slot, const char *prototypes,
                          const char *const *bodies, unsigned body_count) {
  std::lock_guard<std::mutex> lock(cache_mutex);
  load_locked(state, slot, prototypes, bodies, body_count);
}

void _vorn_glsl_select_builtin_profiles(exec_list *, _vorn_glsl_parse_state *state) {
  std::lock_guard<std::mutex> lock(cache_mutex);
  ensure_library_context();
  state->linked_builtin_count = 0;
  for (unsigned slot = 0; slot < BUILTIN_PROFILE_COUNT; slot++) {
    const builtin_profile_text &p = _vorn_builtin_profile_texts[slot];
    // Uses load_locked, since load_builtin_profile would lock the mutex a second time.
    if (profile_applies(p, state))
      load_locked(state, slot, p.prototypes, p.bodies, p.function_count);
  }
}

// The result carries no new reference; a user that must outlast a release of the library takes
// one.
gl_shader *_vorn_glsl_builtin_profile_shader(unsigned slot) {
  std::lock_guard<std::mutex> lock(cache_mutex);
  return slot < BUILTIN_PROFILE_COUNT && cache.library_ctx != nullptr ? cache.slots[slot] : nullptr;
}

void _vorn_glsl_reference_builtin_profile(gl_shader *profile) {
  std::lock_guard<std::mutex> lock(cache_mutex);
  if (profile != nullptr)
    profile->RefCount++;
}

void _vorn_glsl_unreference_builtin_profile(gl_shader *profile) {
  std::lock_guard<std::mutex> lock(cache_mutex);
  // The library counts as one holder, so with balanced calls zero is reached after the profile was
  // retired.
  if (profile != nullptr && --profile->RefCount == 0)
    ralloc_release(profile);
}

void _vorn_glsl_free_builtin_library() {
  std::lock_guard<std::mutex> lock(cache_mutex);
  for (gl_shader *&slot : cache.slots) {
    // A count of 1 is the library's own, and such a profile is freed with library_ctx below. At 3,
    // two outside holders remain and the count becomes 2.
    if (slot != nullptr && slot->RefCount > 1) {
      /* The library's own reference goes; the holders keep theirs. */
      if (retired_ctx == nullptr)
        retired_ctx = ralloc_new_context(nullptr);
      slot->RefCount--;
      ralloc_reparent(retired_ctx, slot);
    }
    slot = nullptr;
  }
  ralloc_release(cache.library_ctx);
  cache.library_ctx = nullptr;
}

void _vorn_glsl_release_compiler_caches() { _vorn_glsl_free_builtin_library(); }

void _vorn_glsl_destroy_compiler() {
  _vorn_glsl_free_builtin_library();
  _vorn_glsl_free_type_caches();
}
