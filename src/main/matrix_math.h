// 4x4 matrices with a lazily kept inverse and a classification that lets
// consumers pick cheap transforms. Column-major: row r, column c at 4c + r.
// Nothing here touches a GL context.
#ifndef VORN_MAIN_MATRIX_MATH_H
#define VORN_MAIN_MATRIX_MATH_H

#include <cstdint>

enum gl_matrix_kind : uint32_t {
  MATRIX_GENERAL = 0,
  MATRIX_IDENTITY = 1,
  MATRIX_3D_NO_ROT = 2,
  MATRIX_PERSPECTIVE = 3,
  MATRIX_2D = 4,
  MATRIX_2D_NO_ROT = 5,
  MATRIX_3D = 6,
};
constexpr uint32_t MATRIX_KIND_COUNT = 7;

// Property bits.
constexpr uint32_t MATRIX_BIT_GENERAL = 0x1;
constexpr uint32_t MATRIX_BIT_ROTATION = 0x2;
constexpr uint32_t MATRIX_BIT_TRANSLATION = 0x4;
constexpr uint32_t MATRIX_BIT_UNIFORM_SCALE = 0x8;
constexpr uint32_t MATRIX_BIT_GENERAL_SCALE = 0x10;
constexpr uint32_t MATRIX_BIT_GENERAL_3D = 0x20;
constexpr uint32_t MATRIX_BIT_PERSPECTIVE = 0x40;
constexpr uint32_t MATRIX_BIT_SINGULAR = 0x80;
// Dirty bits.
constexpr uint32_t MATRIX_BIT_TYPE_DIRTY = 0x100;
constexpr uint32_t MATRIX_BIT_FLAGS_DIRTY = 0x200;
constexpr uint32_t MATRIX_BIT_INVERSE_DIRTY = 0x400;

constexpr uint32_t MATRIX_PROPERTY_BITS = 0xFF;
constexpr uint32_t MATRIX_DIRTY_BITS = 0x700;
// Any of these forces the full 16-term product.
constexpr uint32_t MATRIX_FULL_PRODUCT_BITS = 0xC1;
constexpr uint32_t MATRIX_NON_ANGLE_PRESERVING_BITS = 0xF1;
constexpr uint32_t MATRIX_LENGTH_CHANGING_BITS = 0xF9;
constexpr uint32_t MATRIX_ROTATING_BITS = 0x63;

struct gl_matrix_record {
  float *m;    // 16 floats, 16-byte aligned
  float *inv;  // 16 floats, 16-byte aligned, or null until asked for
  uint32_t flags;
  gl_matrix_kind type;
};

extern const float _vorn_identity_floats[16];

// Construction and release.
void _vorn_matrix_init(gl_matrix_record *rec);
void _vorn_matrix_alloc_inverse(gl_matrix_record *rec);
void _vorn_matrix_release(gl_matrix_record *rec);
// A constructed record on the heap (identity, no inverse), or null; freed
// with its arrays by _vorn_matrix_free_record.
gl_matrix_record *_vorn_matrix_new_record();
void _vorn_matrix_free_record(gl_matrix_record *rec);
void _vorn_matrix_copy(gl_matrix_record *dst, const gl_matrix_record *src);
void _vorn_matrix_load_floats(gl_matrix_record *rec, const float *values);
void _vorn_matrix_load_identity(gl_matrix_record *rec);

// Products; a on the left. dst may alias a, never b.
void _vorn_matrix_product_4x4(float *dst, const float *a, const float *b);
void _vorn_matrix_product_3x4(float *dst, const float *a, const float *b);
void _vorn_matrix_multiply_by_floats(gl_matrix_record *rec, const float *values, uint32_t flags);
void _vorn_matrix_multiply(gl_matrix_record *dst, const gl_matrix_record *a, const gl_matrix_record *b);
void _vorn_matrix_multiply_general_floats(gl_matrix_record *rec, const float *values);

// Builders: multiply rec on the right (scale and translate in place); the
// viewport overwrites rec.
void _vorn_matrix_rotate_degrees(gl_matrix_record *rec, float angle, float x, float y, float z);
void _vorn_matrix_frustum(gl_matrix_record *rec, float left, float right, float bottom, float top, float nearval,
                          float farval);
void _vorn_matrix_ortho(gl_matrix_record *rec, float left, float right, float bottom, float top, float nearval,
                        float farval);
void _vorn_matrix_scale(gl_matrix_record *rec, float x, float y, float z);
void _vorn_matrix_translate(gl_matrix_record *rec, float x, float y, float z);
void _vorn_matrix_viewport(gl_matrix_record *rec, int32_t x, int32_t y, int32_t width, int32_t height, float nearval,
                           float farval, float depth_max);

// Classification and inverse.
void _vorn_matrix_update_derived(gl_matrix_record *rec);
bool _vorn_matrix_invert(gl_matrix_record *rec);
bool _vorn_matrix_invert_general(gl_matrix_record *rec);
bool _vorn_matrix_invert_3d(gl_matrix_record *rec);
bool _vorn_matrix_invert_3d_no_rot(gl_matrix_record *rec);
bool _vorn_matrix_invert_2d_no_rot(gl_matrix_record *rec);
bool _vorn_matrix_invert_identity(gl_matrix_record *rec);

// Flag queries; they read flags only.
inline bool _vorn_matrix_preserves_length(const gl_matrix_record *rec) {
  return (rec->flags & MATRIX_LENGTH_CHANGING_BITS) == 0;
}
inline bool _vorn_matrix_may_rotate(const gl_matrix_record *rec) { return (rec->flags & MATRIX_ROTATING_BITS) != 0; }
inline bool _vorn_matrix_has_general_scale(const gl_matrix_record *rec) {
  return (rec->flags & MATRIX_BIT_GENERAL_SCALE) != 0;
}
inline bool _vorn_matrix_needs_update(const gl_matrix_record *rec) { return (rec->flags & MATRIX_DIRTY_BITS) != 0; }

// Array routines.
void _vorn_transpose_floats(float dst[16], const float src[16]);
void _vorn_transpose_doubles(double dst[16], const double src[16]);
void _vorn_transpose_doubles_to_floats(float dst[16], const double src[16]);
// dst = src (a row vector) x matrix; dst may alias src.
void _vorn_transform_vector4(float dst[4], const float src[4], const float matrix[16]);

const char *_vorn_matrix_kind_name(uint32_t kind);
void _vorn_matrix_dump(const gl_matrix_record *rec);
void _vorn_matrix_dump_floats(const float *values);

#endif
