// The extension table, switching extensions by name, VORN_EXTENSION_OVERRIDE
// and the GL_EXTENSIONS string.
#ifndef VORN_MAIN_EXTENSIONS_H
#define VORN_MAIN_EXTENSIONS_H

#include <cstddef>
#include <cstdint>

#include "main/mtypes.h"

// API bits of an extension row: bit n is API kind n.
constexpr uint8_t API_BIT_GL = 1u << API_OPENGL;
constexpr uint8_t API_BIT_ES1 = 1u << API_OPENGLES;
constexpr uint8_t API_BIT_ES2 = 1u << API_OPENGLES2;

struct gl_extension_row {
  const char *Name;  // null in the row that ends the table
  uint16_t Flag;     // byte offset into gl_extension_flags
  uint8_t Apis;
};

// Ended by a row without a name.
extern const gl_extension_row _vorn_extension_table[];

// Offset of a flag member, for flag lists kept as data.
#define VORN_EXTENSION_FLAG(member) static_cast<uint16_t>(offsetof(gl_extension_flags, member))

inline uint8_t &_vorn_extension_flag_byte(gl_context *ctx, uint16_t offset) {
  return reinterpret_cast<uint8_t *>(&ctx->Extensions)[offset];
}
inline uint8_t _vorn_extension_flag_byte(const gl_context *ctx, uint16_t offset) {
  return reinterpret_cast<const uint8_t *>(&ctx->Extensions)[offset];
}

// Zeroes the block, then sets the always-on byte and the default features.
void _vorn_reset_extension_flags(gl_context *ctx);

// False (with an internal-problem report) once GL_EXTENSIONS exists, for an
// unknown name, and for clearing a permanently enabled row.
bool _vorn_set_extension_by_name(gl_context *ctx, const char *name, bool state);
void _vorn_switch_on_extension(gl_context *ctx, const char *name);
void _vorn_switch_off_extension(gl_context *ctx, const char *name);

void _vorn_enable_imaging_blend_extensions(gl_context *ctx);
void _vorn_enable_gl13_extensions(gl_context *ctx);
void _vorn_enable_gl14_extensions(gl_context *ctx);
void _vorn_enable_gl15_extensions(gl_context *ctx);
void _vorn_enable_gl20_extensions(gl_context *ctx);
void _vorn_enable_gl21_extensions(gl_context *ctx);
// Everything the software paths can do, FXT1, and S3TC when the codec
// library is present.
void _vorn_enable_sw_extensions(gl_context *ctx);

// The row's flag byte; 0 for a null or unknown name.
uint8_t _vorn_extension_is_enabled(const gl_context *ctx, const char *name);

// glGetStringi: every row whose flag is set, whatever its APIs.
GLuint _vorn_count_enabled_extensions(gl_context *ctx);
const char *_vorn_enabled_extension_name(const gl_context *ctx, GLuint index);

// Applies VORN_EXTENSION_OVERRIDE; returns the unknown names it asked for
// (blank-separated, owned by the caller) or null.
char *get_extension_override(gl_context *ctx);

// GL_EXTENSIONS for the context's API, override applied (caller owns it).
char *_vorn_build_extension_string(gl_context *ctx);

// A new zero-filled copy of first followed by second (either may be null);
// first is freed even when the allocation fails.
char *_vorn_concat_strings(char *first, const char *second);

#endif
