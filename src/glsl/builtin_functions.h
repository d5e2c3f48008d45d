/* The GLSL built-in function library: twelve profiles of IR text (by stage,
 * language version and extension), each read into a shader object of its
 * own the first time a compile needs it and kept until the library is
 * released. */
#ifndef VORN_GLSL_BUILTIN_FUNCTIONS_H
#define VORN_GLSL_BUILTIN_FUNCTIONS_H

#include "glsl/glsl_parser_extras.h"
#include "vorn_gl/vorn_gl.h"

struct exec_list;
struct gl_shader;

constexpr unsigned BUILTIN_PROFILE_COUNT = 12;

/* What a compile must have for a profile to apply, besides its stage. */
enum builtin_profile_condition : unsigned {
  BUILTIN_PROFILE_VERSION,           /* glsl_version equals `version` */
  BUILTIN_PROFILE_TEXTURE_RECTANGLE, /* texture_rectangle_on */
  BUILTIN_PROFILE_TEXTURE_ARRAY,     /* texture_array_on */
};

struct builtin_profile_text {
  glsl_parse_target stage;
  builtin_profile_condition condition;
  unsigned version;
  const char *prototypes;
  const char *const *bodies; /* one per function, ASCII order of the names */
  unsigned function_count;
  unsigned signature_count;
};

/* Generated from tools/builtin_functions.txt. */
extern const builtin_profile_text _vorn_builtin_profile_texts[BUILTIN_PROFILE_COUNT];

/* Lists in `state->linked_builtins` the profiles the compile gets, in slot
 * order, reading each on first use. `instructions` is not read. */
void _vorn_glsl_select_builtin_profiles(exec_list *instructions, _vorn_glsl_parse_state *state);

/* Reads profile `slot` into the cache unless it is there, then appends the
 * cached shader (null after a reading error) to `state->linked_builtins`. */
void load_builtin_profile(_vorn_glsl_parse_state *state, unsigned slot, const char *prototypes,
                          const char *const *bodies, unsigned body_count);

/* A new shader holding the profile's IR and symbol table; null (after
 * printing the failing text and the log) when a text does not read. */
gl_shader *parse_builtin_profile(GLenum shader_type, const char *prototypes, const char *const *bodies,
                                 unsigned body_count);

/* The cached shader of a slot, null while it is not read. */
gl_shader *_vorn_glsl_builtin_profile_shader(unsigned slot);

/* A shader object that keeps a profile in its list holds a reference, so
 * that releasing the library does not free what the object still lists. */
void _vorn_glsl_reference_builtin_profile(gl_shader *profile);
void _vorn_glsl_unreference_builtin_profile(gl_shader *profile);

/* Releases every parsed profile (those still held live on with their
 * holders); the next compile reads them again. */
void _vorn_glsl_free_builtin_library();
/* glReleaseShaderCompiler. */
void _vorn_glsl_release_compiler_caches();
/* Screen destruction: the library, then the type caches. */
void _vorn_glsl_destroy_compiler();

#endif
