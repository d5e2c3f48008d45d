// glGet, glGetString, glGetStringi, glGetPointerv and glGetError. Every
// parameter has one row in the descriptor table (main/get.def); a
// process-wide hash finds it, and the getters differ only in how they
// convert the row's value to their output type.
#ifndef VORN_MAIN_GET_H
#define VORN_MAIN_GET_H

#include <cstdint>

#include "main/mtypes.h"
#include "vorn_gl/vorn_gl.h"

// Where a row's value lives.
enum gl_get_location : uint8_t {
  GET_LOC_BUFFER = 0,   // member of the draw framebuffer
  GET_LOC_CONTEXT = 1,  // member of the context
  GET_LOC_ARRAY = 2,    // member of the bound array object
  GET_LOC_TEXUNIT = 3,  // member of the active texture unit's record
  GET_LOC_CUSTOM = 4,   // computed from the parameter name
};

// A row's value type.
enum gl_get_type : uint8_t {
  GET_TYPE_API_MASK = 1,  // section row: offset is the API mask of the rows that follow
  GET_TYPE_INT = 2,
  GET_TYPE_INT_2,
  GET_TYPE_INT_3,
  GET_TYPE_INT_4,
  GET_TYPE_INT_N,  // count, then that many ints
  GET_TYPE_INT64,
  GET_TYPE_ENUM,
  GET_TYPE_ENUM_2,
  GET_TYPE_BOOLEAN,  // one byte
  GET_TYPE_BIT_0,    // bit 0..5 of a 32-bit word
  GET_TYPE_BIT_1,
  GET_TYPE_BIT_2,
  GET_TYPE_BIT_3,
  GET_TYPE_BIT_4,
  GET_TYPE_BIT_5,
  GET_TYPE_FLOAT,
  GET_TYPE_FLOAT_2,
  GET_TYPE_FLOAT_3,
  GET_TYPE_FLOAT_4,
  GET_TYPE_FLOATN,  // normalized
  GET_TYPE_FLOATN_2,
  GET_TYPE_FLOATN_3,
  GET_TYPE_FLOATN_4,
  GET_TYPE_DOUBLEN,
  GET_TYPE_MATRIX,    // the location holds a gl_matrix_record pointer
  GET_TYPE_MATRIX_T,  // the same, transposed
  GET_TYPE_CONST,     // offset is the value
};

// Requirement codes: below GET_REQ_END an extension flag (byte offset in
// gl_extension_flags); versions are major x 10 + minor.
constexpr uint32_t GET_REQ_END = 0x8000;
constexpr uint32_t GET_REQ_VERSION_30 = 0x8001;
constexpr uint32_t GET_REQ_VERSION_31 = 0x8002;
constexpr uint32_t GET_REQ_VERSION_32 = 0x8003;
constexpr uint32_t GET_REQ_API_ES2 = 0x8004;
constexpr uint32_t GET_REQ_NEW_BUFFERS = 0x8005;
constexpr uint32_t GET_REQ_DRAW_BUFFER = 0x8006;
constexpr uint32_t GET_REQ_TEXTURE_UNIT = 0x8007;
constexpr uint32_t GET_REQ_FLUSH_CURRENT = 0x8008;

struct gl_get_descriptor {
  GLenum pname;
  uint8_t location;  // gl_get_location
  uint8_t type;      // gl_get_type
  int32_t offset;
  const uint32_t *requirements;  // ended by GET_REQ_END
};

// The constant table, section rows included.
const gl_get_descriptor *_vorn_get_descriptors(unsigned *count);
// Values a row yields (16 for matrices; a counted list its count).
unsigned _vorn_get_type_value_count(uint8_t type);

void _vorn_build_get_hash(gl_context *ctx);

void _vorn_GetBooleanv(GLenum pname, GLboolean *params);
void _vorn_GetIntegerv(GLenum pname, GLint *params);
void _vorn_GetInteger64v(GLenum pname, GLint64 *params);
void _vorn_GetFloatv(GLenum pname, GLfloat *params);
void _vorn_GetDoublev(GLenum pname, GLdouble *params);
void _vorn_GetBooleanIndexedv(GLenum pname, GLuint index, GLboolean *params);
void _vorn_GetIntegerIndexedv(GLenum pname, GLuint index, GLint *params);
void _vorn_GetInteger64Indexedv(GLenum pname, GLuint index, GLint64 *params);
void _vorn_GetPointerv(GLenum pname, GLvoid **params);
GLenum _vorn_GetError();
const GLubyte *_vorn_GetString(GLenum name);
const GLubyte *_vorn_GetStringi(GLenum name, GLuint index);

#endif
