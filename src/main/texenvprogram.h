// Fragment programs generated from the texture environment of the enabled
// units, the colour sum and fog, cached by a key of 8 + 12 x units bytes.
#ifndef VORN_MAIN_TEXENVPROGRAM_H
#define VORN_MAIN_TEXENVPROGRAM_H

#include <cstdint>

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_program;

// Combine codes of the key.
enum : uint32_t {
  TEXENV_MODE_REPLACE,
  TEXENV_MODE_MODULATE,
  TEXENV_MODE_ADD,
  TEXENV_MODE_ADD_SIGNED,
  TEXENV_MODE_INTERPOLATE,
  TEXENV_MODE_SUBTRACT,
  TEXENV_MODE_DOT3_RGB,
  TEXENV_MODE_DOT3_RGB_EXT,
  TEXENV_MODE_DOT3_RGBA,
  TEXENV_MODE_DOT3_RGBA_EXT,
  TEXENV_MODE_MODULATE_ADD,
  TEXENV_MODE_MODULATE_SIGNED_ADD,
  TEXENV_MODE_MODULATE_SUBTRACT,
  TEXENV_MODE_ADD_PRODUCTS,
  TEXENV_MODE_ADD_SIGNED_PRODUCTS,
  TEXENV_MODE_BUMP_ENVMAP,
};
enum : uint32_t {
  TEXENV_SRC_TEXTURE = 0,
  TEXENV_SRC_TEXTURE0 = 1,  // .. 8: texture unit 0 .. 7
  TEXENV_SRC_CONSTANT = 9,
  TEXENV_SRC_PRIMARY_COLOR = 10,
  TEXENV_SRC_PREVIOUS = 11,
  TEXENV_SRC_ZERO = 12,
  TEXENV_SRC_ONE = 13,
};
enum : uint32_t {
  TEXENV_OPR_SRC_COLOR,
  TEXENV_OPR_ONE_MINUS_SRC_COLOR,
  TEXENV_OPR_SRC_ALPHA,
  TEXENV_OPR_ONE_MINUS_SRC_ALPHA,
  TEXENV_OPR_ZERO,
  TEXENV_OPR_ONE,
};

constexpr unsigned TEXENV_MAX_UNITS = 8;

struct texenv_arg {
  uint8_t source : 4;
  uint8_t operand : 3;
  uint8_t : 1;
};

struct texenv_unit_key {
  uint32_t enabled : 1;
  uint32_t target_index : 3;
  uint32_t shadow : 1;
  uint32_t scale_shift_rgb : 2;
  uint32_t scale_shift_a : 2;
  uint32_t num_args_rgb : 3;
  uint32_t mode_rgb : 5;
  uint32_t num_args_a : 3;
  uint32_t mode_a : 5;
  uint32_t cyl_wrap : 1;
  uint32_t : 6;
  texenv_arg rgb[4];
  texenv_arg alpha[4];
};
static_assert(sizeof(texenv_unit_key) == 12, "12 bytes per unit");

// Only the first texenv_key_length bytes are filled, hashed and compared.
struct texenv_state_key {
  uint32_t unit_count : 8;
  uint32_t enabled_units : 8;
  uint32_t secondary_color : 1;
  uint32_t fog : 1;
  uint32_t fog_mode : 2;
  uint32_t inputs_available : 12;
  uint32_t draw_buffers : 4;
  uint32_t : 28;
  texenv_unit_key unit[TEXENV_MAX_UNITS];
};
static_assert(sizeof(texenv_state_key) == 8 + 12 * TEXENV_MAX_UNITS, "key layout");

inline uint32_t texenv_key_length(const texenv_state_key &key) { return 8 + 12 * key.unit_count; }

// The key of the context's current state; returns its length in bytes.
uint32_t _vorn_make_texenv_state_key(gl_context *ctx, texenv_state_key *key);

// Generates the program for key into prog, a fresh fragment program.
void _vorn_generate_texenv_fragment_program(gl_context *ctx, const texenv_state_key *key, gl_program *prog);

// The cached or newly generated program for the current state; the cache
// owns it (no reference is added). Null when it cannot be made.
gl_program *_vorn_lookup_texenv_fragment_program(gl_context *ctx);

#endif
