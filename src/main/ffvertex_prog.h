// Vertex programs generated from fixed-function transform, lighting,
// texture-coordinate, fog and point-size state, cached by a 44-byte key.
#ifndef VORN_MAIN_FFVERTEX_PROG_H
#define VORN_MAIN_FFVERTEX_PROG_H

#include <cstdint>

struct gl_context;
struct gl_program;

// Bits from the lowest of each word; everything not named stays 0, so the
// key can be hashed and compared as bytes.
struct ffvp_state_key {
  uint32_t color_material_mask : 12;
  uint32_t lighting : 1;
  uint32_t local_viewer : 1;
  uint32_t two_sided : 1;
  uint32_t shininess_zero : 1;
  uint32_t eye_coords : 1;
  uint32_t normalize : 1;
  uint32_t rescale : 1;
  uint32_t fog_from_depth : 1;
  uint32_t separate_specular : 1;
  uint32_t point_attenuated : 1;
  uint32_t unused_bit22 : 1;
  uint32_t texturing : 1;
  uint32_t : 8;

  uint32_t fragment_inputs : 12;
  uint32_t : 20;

  uint32_t varying_inputs;

  // One per light and texture unit.
  struct unit_bits {
    uint32_t light_on : 1;
    uint32_t light_directional : 1;
    uint32_t spot_off : 1;
    uint32_t light_attenuated : 1;
    uint32_t unit_enabled : 1;
    uint32_t texmat_on : 1;
    uint32_t coord_replace : 1;
    uint32_t texgen_on : 4;
    uint32_t texgen_mode_s : 4;
    uint32_t texgen_mode_t : 4;
    uint32_t texgen_mode_r : 4;
    uint32_t texgen_mode_q : 4;
    uint32_t : 5;
  } unit[8];
};
static_assert(sizeof(ffvp_state_key) == 44, "the key is hashed as 44 bytes");

// Texture-generation codes of the key.
enum : uint32_t {
  FFVP_TEXGEN_NONE = 0,
  FFVP_TEXGEN_OBJECT_LINEAR = 1,
  FFVP_TEXGEN_EYE_LINEAR = 2,
  FFVP_TEXGEN_SPHERE_MAP = 3,
  FFVP_TEXGEN_REFLECTION_MAP = 4,
  FFVP_TEXGEN_NORMAL_MAP = 5,
};

// The key of the context's current state.
void _vorn_make_ffvp_state_key(gl_context *ctx, ffvp_state_key *key);

// Generates the program for key into prog, a fresh vertex program. False
// when memory ran out (GL_OUT_OF_MEMORY has been raised).
bool _vorn_build_tnl_program(gl_context *ctx, const ffvp_state_key *key, gl_program *prog);

// The cached or newly generated program for the current state; the cache
// owns it (no reference is added). Null when it cannot be made.
gl_program *_vorn_lookup_fixed_function_vertex_program(gl_context *ctx);

#endif
