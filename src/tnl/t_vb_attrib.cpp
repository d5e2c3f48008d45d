// Attribute converters: one loop per (destination kind, source type, source
// size) with the component rule inlined, so nothing dispatches per element.
#include "tnl/t_vb_attrib.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>

#include "main/errors.h"
#include "util/imports.h"
#include "tnl/t_context.h"
#include "tnl/t_vertex.h"

// Converts strided arrays of vertex attributes from a GL type and size into one packed destination
// format, using loops chosen from tables. _tnl_init_attribute_converters fills the tables and has
// to run before the conversion entry points are used. Each entry point then goes through lookup,
// which turns type and size into a table slot, and calls the loop found there. The rule structs
// supply the arithmetic, and convert supplies the walk over the elements.
tnl_convert_func tnl_convert_1f_table[TNL_CONVERT_TYPES];
tnl_convert_func tnl_convert_1ui_table[TNL_CONVERT_TYPES];
tnl_convert_func tnl_convert_1ub_table[TNL_CONVERT_TYPES];
tnl_convert_func tnl_convert_3fn_table[TNL_CONVERT_TYPES];
// The sized tables hold one row of types per source size. Rows and slots that fill_tables does not
// set stay null, as static storage starts zeroed, and lookup relies on that to detect unsupported
// combinations.
tnl_convert_func tnl_convert_4ub_table[TNL_CONVERT_SIZED];
tnl_convert_func tnl_convert_4us_table[TNL_CONVERT_SIZED];
tnl_convert_func tnl_convert_4f_table[TNL_CONVERT_SIZED];
tnl_convert_func tnl_convert_4fn_table[TNL_CONVERT_SIZED];

namespace {

constexpr float kInv255 = 1.0f / 255.0f;
constexpr float kInv65535 = 1.5259022e-05f;  // 65537 * 2^-32
constexpr double kSignedIntScale = 2.3283064376228985e-10;
// This is 1 / (2^32 - 1), so the largest GLuint maps to 1.
constexpr double kUnsignedIntScale = 2.3283064370807974e-10;

// Signed sources map [-2^(n-1), 2^(n-1) - 1] onto [-1, 1].
float signed_byte_to_float(GLbyte v) { return (2.0f * v + 1.0f) * kInv255; }
// The argument is already a float, so integers beyond 24 bits are rounded before scaling. As with
// bytes, where -128 gives -1, 127 gives 1 and 0 gives 1/255, zero does not map to exactly 0.
float signed_int_to_float(float v) { return static_cast<float>((2.0f * v + 1.0f) * kSignedIntScale); }

// Truncation toward zero that saturates instead of leaving NaN or values
// outside the 32-bit range undefined.
int32_t truncate_to_int(double v) {
  // The bound is one below the smallest int because truncation goes toward zero: -2147483648.9
  // still becomes -2147483648. The negated comparison also sends NaN into this branch.
  if (!(v > -2147483649.0))
    return v != v ? 0 : std::numeric_limits<int32_t>::min();
  if (v >= 2147483648.0)
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

template <typename Real>
uint16_t real_to_ushort(Real v) {
  if (!(v >= Real(0)))  // negative or NaN
    return 0;
  // Adding a half rounds to nearest: 0.5 becomes 32767.5, then 32768. Values above 1 are capped
  // first, so the largest sum is 65535.5, which still truncates to 65535.
  return static_cast<uint16_t>((v < Real(1) ? v : Real(1)) * Real(65535) + Real(0.5));
}

// The component rules, one overload per source type. `full` is what a
// four-wide destination gets in the components the source lacks (the last).
struct raw_float {
  using dst = float;
  static constexpr float full = 1.0f;
  // Bytes are the exception in this rule. A GLbyte of 127 becomes 1.0, while the template below
  // casts other types unscaled, so a GLshort of 127 becomes 127.0. Overload resolution prefers
  // this non-template for GLbyte.
  static float conv(GLbyte v) { return signed_byte_to_float(v); }
  template <typename T>
  static float conv(T v) {
    return static_cast<float>(v);
  }
};

struct normalized_float4 {
  using dst = float;
  static constexpr float full = 1.0f;
  static float conv(GLbyte v) { return signed_byte_to_float(v); }
  static float conv(GLubyte v) { return _vorn_ubyte_to_float_table[v]; }
  static float conv(GLshort v) { return (2.0f * v + 1.0f) * kInv65535; }
  static float conv(GLushort v) { return v * kInv65535; }
  static float conv(GLint v) { return signed_int_to_float(static_cast<float>(v)); }
  static float conv(GLuint v) { return static_cast<float>(v * kUnsignedIntScale); }
  static float conv(GLfloat v) { return v; }
  static float conv(GLdouble v) { return static_cast<float>(v); }
};

// Three-component normals take unsigned integers through the signed rule.
struct normalized_float3 : normalized_float4 {
  using normalized_float4::conv;
  // Declaring conv here would hide the inherited overloads without the using line above. This one
  // replaces the base's GLuint rule.
  static float conv(GLuint v) { return signed_int_to_float(static_cast<float>(v)); }
};

struct to_ubyte {
  using dst = uint8_t;
  static constexpr uint8_t full = 255;
  static uint8_t conv(GLbyte v) { return v < 0 ? 0 : static_cast<uint8_t>(v); }
  static uint8_t conv(GLubyte v) { return v; }
  // A non-negative short has 15 value bits, and dropping 7 keeps the top 8: 32767 gives 255. The
  // GLint shift by 23 does the same with 31 bits.
  static uint8_t conv(GLshort v) { return v < 0 ? 0 : static_cast<uint8_t>(v >> 7); }
  static uint8_t conv(GLushort v) { return static_cast<uint8_t>(v >> 8); }
  static uint8_t conv(GLint v) { return v < 0 ? 0 : static_cast<uint8_t>(v >> 23); }
  static uint8_t conv(GLuint v) { return static_cast<uint8_t>(v >> 24); }
  static uint8_t conv(GLfloat v) { return _vorn_float_to_ubyte(v); }
  static uint8_t conv(GLdouble v) { return _vorn_float_to_ubyte(static_cast<float>(v)); }
};

struct to_ushort {
  using dst = uint16_t;
  static constexpr uint16_t full = 65535;
  static uint16_t conv(GLbyte v) { return v < 0 ? 0 : static_cast<uint16_t>(v * 257); }
  // Multiplying by 257 repeats the byte in both halves, so 255 becomes exactly 65535.
  static uint16_t conv(GLubyte v) { return static_cast<uint16_t>(v * 257); }
  // Widened before multiplying. The largest product, 32767 * 65535 = 2147385345, still fits a
  // signed 32-bit integer.
  static uint16_t conv(GLshort v) { return v < 0 ? 0 : static_cast<uint16_t>(int32_t(v) * 65535 / 32767); }
  static uint16_t conv(GLushort v) { return v; }
  static uint16_t conv(GLint v) { return v < 0 ? 0 : static_cast<uint16_t>(v >> 15); }
  static uint16_t conv(GLuint v) { return static_cast<uint16_t>(v >> 16); }
  static uint16_t conv(GLfloat v) { return real_to_ushort(v); }
  static uint16_t conv(GLdouble v) { return real_to_ushort(v); }
};

struct to_uint {
  using dst = uint32_t;
  static constexpr uint32_t full = 0;  // one-wide only
  template <typename T>
  static uint32_t conv(T v) {
    // Floating sources pass through a signed integer: 3.7 gives 3 and -1.0 wraps to 4294967295,
    // whereas negative integer sources give 0.
    if constexpr (std::is_floating_point_v<T>)
      return static_cast<uint32_t>(truncate_to_int(v));
    else if constexpr (std::is_signed_v<T>)
      return v < 0 ? 0u : static_cast<uint32_t>(v);
    else
      return v;
  }
};

// Sources may sit at any alignment the application's stride gives.
template <typename T>
T load(const uint8_t *p, unsigned component) {
  T v;
  // Copying the bytes avoids a misaligned read through a T pointer.
  std::memcpy(&v, p + component * sizeof(T), sizeof(T));
  return v;
}

// Width destination components, N of them from the source; a four-wide
// destination gets `full` in component 3 when the source lacks it, and the
// components between keep what they held.
template <typename Rule, typename Src, unsigned Width, unsigned N>
void convert(void *dest, const void *src, GLuint stride, GLuint start, GLuint count) {
  using Dst = typename Rule::dst;
  auto *out = static_cast<Dst *>(dest);
  // start skips source elements only; output always begins at dest. The product is widened to
  // size_t so that a large start times stride does not wrap at 32 bits. A stride of 0 repeats one
  // source element for the whole count.
  const auto *in = static_cast<const uint8_t *>(src) + size_t(start) * stride;
  for (GLuint i = 0; i < count; ++i, in += stride, out += Width) {
    for (unsigned c = 0; c < N; ++c)
      out[c] = Rule::conv(load<Src>(in, c));
    // For N of 1 or 2, the caller must already have put the values it wants into the middle
    // components.
    if constexpr (Width == 4 && N < 4)
      out[3] = Rule::full;
  }
}

// Four unsigned bytes to four unsigned bytes is a copy.
void copy_ubyte4(void *dest, const void *src, GLuint stride, GLuint start, GLuint count) {
  auto *out = static_cast<uint8_t *>(dest);
  const auto *in = static_cast<const uint8_t *>(src) + size_t(start) * stride;
  // Tightly packed input needs just one block copy. Any other stride goes element by element.
  if (stride == 4) {
    std::memcpy(out, in, size_t(count) * 4);
    return;
  }
  for (GLuint i = 0; i < count; ++i, in += stride, out += 4)
    std::memcpy(out, in, 4);
}

// The low four bits of the GL type constants serve as the column: GL_BYTE (0x1400) is 0, GL_FLOAT
// (0x1406) is 6 and GL_DOUBLE (0x140A) is 10. Columns 7 to 9 have no type here and stay null.
template <typename T>
constexpr unsigned type_index() {
  if constexpr (std::is_same_v<T, GLbyte>)
    return GL_BYTE & 0xf;
  else if constexpr (std::is_same_v<T, GLubyte>)
    return GL_UNSIGNED_BYTE & 0xf;
  else if constexpr (std::is_same_v<T, GLshort>)
    return GL_SHORT & 0xf;
  else if constexpr (std::is_same_v<T, GLushort>)
    return GL_UNSIGNED_SHORT & 0xf;
  else if constexpr (std::is_same_v<T, GLint>)
    return GL_INT & 0xf;
  else if constexpr (std::is_same_v<T, GLuint>)
    return GL_UNSIGNED_INT & 0xf;
  else if constexpr (std::is_same_v<T, GLfloat>)
    return GL_FLOAT & 0xf;
  else
    return GL_DOUBLE & 0xf;
}

template <typename... T>
struct type_list {};
using all_types = type_list<GLbyte, GLubyte, GLshort, GLushort, GLint, GLuint, GLfloat, GLdouble>;

// Instantiates one convert loop for each listed type and stores it in that type's column.
template <typename Rule, unsigned Width, unsigned N, typename... T>
void fill_row(tnl_convert_func *row, type_list<T...>) {
  ((row[type_index<T>()] = convert<Rule, T, Width, N>), ...);
}

// Each N fills the row that starts N * TNL_CONVERT_TYPES slots in, the same offset lookup computes
// from size.
template <typename Rule, unsigned... N>
void fill_sized(tnl_convert_func *table) {
  (fill_row<Rule, 4, N>(table + N * TNL_CONVERT_TYPES, all_types{}), ...);
}

void fill_tables() {
  // Only the two floating types are supported here, so the other columns stay null.
  fill_row<raw_float, 1, 1>(tnl_convert_1f_table, type_list<GLfloat, GLdouble>{});
  fill_row<to_uint, 1, 1>(tnl_convert_1ui_table, all_types{});
  fill_row<to_ubyte, 1, 1>(tnl_convert_1ub_table, all_types{});
  fill_row<normalized_float3, 3, 3>(tnl_convert_3fn_table, all_types{});
  // The byte and short tables accept sizes 3 and 4 only, while the two float tables below take 1
  // to 4.
  fill_sized<to_ubyte, 3, 4>(tnl_convert_4ub_table);
  // Must follow the fill above, which would otherwise overwrite the copy with the generic loop.
  tnl_convert_4ub_table[4 * TNL_CONVERT_TYPES + type_index<GLubyte>()] = copy_ubyte4;
  fill_sized<to_ushort, 3, 4>(tnl_convert_4us_table);
  fill_sized<raw_float, 1, 2, 3, 4>(tnl_convert_4f_table);
  fill_sized<normalized_float4, 1, 2, 3, 4>(tnl_convert_4fn_table);
}

tnl_convert_func lookup(const tnl_convert_func *table, unsigned entries, GLenum type, GLuint size) {
  const GLenum column = type - GL_BYTE;  // wraps for types below GL_BYTE
  // For GL_FLOAT and size 3 this is 3 * TNL_CONVERT_TYPES + 6. Both bounds are tested before the
  // table is read, so an unknown type or an oversized size yields null, not a stray slot.
  const size_t index = size_t(size) * TNL_CONVERT_TYPES + column;
  const tnl_convert_func fn = column < TNL_CONVERT_TYPES && index < entries ? table[index] : nullptr;
  // The entry points call the result without testing it, so an unsupported combination has to be
  // caught here.
  VORN_CHECK(fn != nullptr, "tnl/t_vb_attrib", __LINE__, "lookup", "fn != nullptr");
  return fn;
}

}  // namespace

// Once per process: refilling while another context's thread converts
// would let it see a half-filled table.
void _tnl_init_attribute_converters() {
  static std::once_flag filled;
  // Threads that arrive during the first fill wait until it is done.
  std::call_once(filled, fill_tables);
}

void _tnl_convert_to_float1(void *dest, const void *src, GLuint stride, GLenum type, GLuint start, GLuint count) {
  // Size is 0 because the tables for one and three components have a single row, whatever the
  // source size.
  lookup(tnl_convert_1f_table, TNL_CONVERT_TYPES, type, 0)(dest, src, stride, start, count);
}

void _tnl_convert_to_uint1(void *dest, const void *src, GLuint stride, GLenum type, GLuint start, GLuint count) {
  lookup(tnl_convert_1ui_table, TNL_CONVERT_TYPES, type, 0)(dest, src, stride, start, count);
}

void _tnl_convert_to_ubyte1(void *dest, const void *src, GLuint stride, GLenum type, GLuint start, GLuint count) {
  lookup(tnl_convert_1ub_table, TNL_CONVERT_TYPES, type, 0)(dest, src, stride, start, count);
}

void _tnl_convert_to_float3_normalized(void *dest, const void *src, GLuint stride, GLenum type, GLuint start,
                                       GLuint count) {
  lookup(tnl_convert_3fn_table, TNL_CONVERT_TYPES, type, 0)(dest, src, stride, start, count);
}

void _tnl_convert_to_ubyte4(void *dest, const void *src, GLuint stride, GLenum type, GLuint size, GLuint start,
                            GLuint count) {
  // size selects the row and must be 3 or 4, for this table and the ushort one.
  lookup(tnl_convert_4ub_table, TNL_CONVERT_SIZED, type, size)(dest, src, stride, start, count);
}

void _tnl_convert_to_chan4(void *dest, const void *src, GLuint stride, GLenum type, GLuint size, GLuint start,
                           GLuint count) {
  // Channels are stored as unsigned bytes, so the same converters and size limits apply.
  _tnl_convert_to_ubyte4(dest, src, stride, type, size, start, count);
}

void _tnl_convert_to_ushort4(void *dest, const void *src, GLuint stride, GLenum type, GLuint size, GLuint start,
                             GLuint count) {
  lookup(tnl_convert_4us_table, TNL_CONVERT_SIZED, type, size)(dest, src, stride, start, count);
}

void _tnl_convert_to_float4(void *dest, const void *src, GLuint stride, GLenum type, GLuint size, GLuint start,
                            GLuint count) {
  // Integer values other than GLbyte keep their magnitude here; the normalized variant below
  // scales them to the unit range.
  lookup(tnl_convert_4f_table, TNL_CONVERT_SIZED, type, size)(dest, src, stride, start, count);
}

void _tnl_convert_to_float4_normalized(void *dest, const void *src, GLuint stride, GLenum type, GLuint size,
                                       GLuint start, GLuint count) {
  lookup(tnl_convert_4fn_table, TNL_CONVERT_SIZED, type, size)(dest, src, stride, start, count);
}
