// 4x4 matrix module: products with affine shortcuts, the builders behind
// the transform entry points, classification and one inverse per kind.
#include "main/matrix_math.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "main/errors.h"
#include "util/imports.h"

// Computes with 4 x 4 float matrices stored by column: m[4 * c + r] is row r of column c, and the
// translation sits in m[12..14]. The rotate, scale, translate and projection builders multiply a
// record on the right and gather flags: property bits tell what went into the product, dirty bits
// what is out of date. _vorn_matrix_update_derived turns these into a kind, which selects the
// inverse routine. The short products and inverses rely on the flags, so code that writes m
// directly must set them to match.
const float _vorn_identity_floats[16] = {
    1, 0, 0, 0,  //
    0, 1, 0, 0,  //
    0, 0, 1, 0,  //
    0, 0, 0, 1,
};

namespace {

constexpr size_t kMatrixBytes = 16 * sizeof(float);
constexpr size_t kMatrixAlignment = 16;
// Compared with squared differences, so it allows an error of about 1e-6 in the value itself.
constexpr double kEpsilon = 1e-12;

// Indexed by kind, so the order must follow the MATRIX_ values; the same holds for kInverseTable.
const char *const kKindNames[MATRIX_KIND_COUNT] = {
    "MATRIX_GENERAL", "MATRIX_IDENTITY",  "MATRIX_3D_NO_ROT", "MATRIX_PERSPECTIVE",
    "MATRIX_2D",      "MATRIX_2D_NO_ROT", "MATRIX_3D",
};

using InvertFn = bool (*)(gl_matrix_record *);
// The 2D kind shares the 3D routine, being a 3D matrix whose z column is (0, 0, 1).
const InvertFn kInverseTable[MATRIX_KIND_COUNT] = {
    _vorn_matrix_invert_general,    // MATRIX_GENERAL
    _vorn_matrix_invert_identity,   // MATRIX_IDENTITY
    _vorn_matrix_invert_3d_no_rot,  // MATRIX_3D_NO_ROT
    _vorn_matrix_invert_general,    // MATRIX_PERSPECTIVE
    _vorn_matrix_invert_3d,         // MATRIX_2D
    _vorn_matrix_invert_2d_no_rot,  // MATRIX_2D_NO_ROT
    _vorn_matrix_invert_3d,         // MATRIX_3D
};

// Returns null when the allocation fails. Otherwise the array starts as identity, so the
// MATRIX_IDENTITY kind of a new record is true from the start.
float *alloc_matrix_floats() {
  auto *p = static_cast<float *>(_vorn_alloc_aligned(kMatrixBytes, kMatrixAlignment));
  if (p)
    memcpy(p, _vorn_identity_floats, kMatrixBytes);
  return p;
}

void set_identity(float *dst) { memcpy(dst, _vorn_identity_floats, kMatrixBytes); }

inline float sq(float v) { return v * v; }

// Pattern of exact zeros (bits 0-15) and diagonal ones (16, 21, 26, 31).
uint32_t element_pattern(const float *m) {
  // Negative zero counts as zero. A NaN sets no bit, so it rules out each kind that needs a 0 or 1
  // in its place.
  uint32_t pattern = 0;
  for (int i = 0; i < 16; i++)
    if (m[i] == 0.0F)
      pattern |= 1u << i;
  if (m[0] == 1.0F)
    pattern |= 1u << 16;
  if (m[5] == 1.0F)
    pattern |= 1u << 21;
  if (m[10] == 1.0F)
    pattern |= 1u << 26;
  if (m[15] == 1.0F)
    pattern |= 1u << 31;
  return pattern;
}

constexpr uint32_t kPatternIdentity = 0x84217BDE;
// The low half asks for zeros at 1-4, 6-9, 11 and 14, leaving scale (0, 5) and translation (12,
// 13) free; the high half asks for m[10] and m[15] to be 1.
constexpr uint32_t kPattern2DNoRot = 0x84004BDE;
constexpr uint32_t kPattern2D = 0x84004BCC;
constexpr uint32_t kPattern3DNoRot = 0x80000BDE;
constexpr uint32_t kPattern3D = 0x80000888;
// Asks for m[15] to be 0. The -1 needed in m[11] cannot be expressed in a pattern, so it is tested
// separately.
constexpr uint32_t kPatternPerspective = 0x0000B0DE;

inline bool has_all(uint32_t pattern, uint32_t mask) { return (pattern & mask) == mask; }

// Classification from the elements alone; sets type and property bits.
void analyse_from_scratch(gl_matrix_record *rec) {
  const float *m = rec->m;
  const uint32_t pattern = element_pattern(m);
  // Old property bits are dropped first, because products only add to them and they may describe
  // more than the elements now hold.
  uint32_t flags = rec->flags & ~MATRIX_PROPERTY_BITS;
  // 0x7000 covers elements 12, 13 and 14: no translation when all three are zero.
  if (!has_all(pattern, 0x7000))
    flags |= MATRIX_BIT_TRANSLATION;

  // Goes from narrow kinds to wide ones. A diagonal matrix with m[10] at 1 also fits the 2D and 3D
  // patterns, so the earlier match must win.
  if (pattern == kPatternIdentity) {
    rec->type = MATRIX_IDENTITY;
  } else if (has_all(pattern, kPattern2DNoRot)) {
    rec->type = MATRIX_2D_NO_ROT;
    if (!has_all(pattern, (1u << 16) | (1u << 21)))
      flags |= MATRIX_BIT_GENERAL_SCALE;
  } else if (has_all(pattern, kPattern2D)) {
    rec->type = MATRIX_2D;
    // Squared length of a column minus 1, squared again: a column of length 2 gives (4 - 1)^2 = 9,
    // a unit column about 0.
    const float len0 = sq(sq(m[0]) + sq(m[1]) - 1.0F);
    const float len1 = sq(sq(m[4]) + sq(m[5]) - 1.0F);
    if (len0 > kEpsilon || len1 > kEpsilon)
      flags |= MATRIX_BIT_GENERAL_SCALE;
    // A dot product other than 0 means the columns are not perpendicular. Mirroring columns such
    // as (0, 1) and (1, 0) also get MATRIX_BIT_ROTATION; for unit columns the transpose is the
    // inverse either way.
    if (sq(m[0] * m[4] + m[1] * m[5]) > kEpsilon)
      flags |= MATRIX_BIT_GENERAL_3D;
    else
      flags |= MATRIX_BIT_ROTATION;
  } else if (has_all(pattern, kPattern3DNoRot)) {
    rec->type = MATRIX_3D_NO_ROT;
    // Diagonal (2, 2, 2) gives a uniform scale and (2, 2, 3) a general one; (1, 1, 1) with a
    // translation gives neither bit.
    if (sq(m[0] - m[5]) >= kEpsilon || sq(m[0] - m[10]) >= kEpsilon) {
      flags |= MATRIX_BIT_GENERAL_SCALE;
    } else {
      const double d = static_cast<double>(m[0]) - 1.0;
      if (d * d > kEpsilon)
        flags |= MATRIX_BIT_UNIFORM_SCALE;
    }
  } else if (has_all(pattern, kPattern3D)) {
    rec->type = MATRIX_3D;
    // Squared column lengths, compared with each other first and then with 1, so equal lengths
    // other than 1 mean a uniform scale.
    const float c0 = sq(m[0]) + sq(m[1]) + sq(m[2]);
    const float c1 = sq(m[4]) + sq(m[5]) + sq(m[6]);
    const float c2 = sq(m[8]) + sq(m[9]) + sq(m[10]);
    if (sq(c0 - c1) >= kEpsilon || sq(c0 - c2) >= kEpsilon)
      flags |= MATRIX_BIT_GENERAL_SCALE;
    else if (sq(c0 - 1.0F) > kEpsilon)
      flags |= MATRIX_BIT_UNIFORM_SCALE;
    if (sq(m[0] * m[4] + m[1] * m[5] + m[2] * m[6]) >= kEpsilon) {
      flags |= MATRIX_BIT_GENERAL_3D;
    } else {
      // Orthogonal columns 0 and 1: a rotation when their cross product is
      // column 2.
      const float cx = m[1] * m[6] - m[2] * m[5] - m[8];
      const float cy = m[2] * m[4] - m[0] * m[6] - m[9];
      const float cz = m[0] * m[5] - m[1] * m[4] - m[10];
      // Only unit columns can pass: with columns of length 2 the cross product has length 4, so a
      // scaled rotation gets MATRIX_BIT_GENERAL_3D.
      if (sq(cx) + sq(cy) + sq(cz) >= kEpsilon)
        flags |= MATRIX_BIT_GENERAL_3D;
      else
        flags |= MATRIX_BIT_ROTATION;
    }
  } else {
    rec->type = (has_all(pattern, kPatternPerspective) && m[11] == -1.0F) ? MATRIX_PERSPECTIVE : MATRIX_GENERAL;
    flags |= MATRIX_BIT_GENERAL;
  }
  rec->flags = flags;
}

// Classification from the property bits the builders left.
void analyse_from_flags(gl_matrix_record *rec) {
  const float *m = rec->m;
  // Spares the element scan but may settle on a wider kind than needed: a turn of 30 degrees about
  // z and one back leave the rotation bit set, so the result is not called identity.
  const uint32_t flags = rec->flags;
  if ((flags & MATRIX_PROPERTY_BITS) == 0) {
    rec->type = MATRIX_IDENTITY;
  } else if ((flags & (MATRIX_BIT_GENERAL | MATRIX_BIT_ROTATION | MATRIX_BIT_GENERAL_3D | MATRIX_BIT_PERSPECTIVE |
                       MATRIX_BIT_SINGULAR)) == 0) {
    // Without rotation, shear or projection bits, only the z scale and z translation separate the
    // 2D kind from the 3D one.
    rec->type = (m[10] == 1.0F && m[14] == 0.0F) ? MATRIX_2D_NO_ROT : MATRIX_3D_NO_ROT;
  } else if ((flags & MATRIX_FULL_PRODUCT_BITS) == 0) {
    const bool flat = m[8] == 0.0F && m[9] == 0.0F && m[2] == 0.0F && m[6] == 0.0F && m[10] == 1.0F && m[14] == 0.0F;
    rec->type = flat ? MATRIX_2D : MATRIX_3D;
  } else {
    // The bits alone cannot settle this, as later products may fill other elements: a frustum
    // followed by a translation in x makes m[12] nonzero, and the kind is then MATRIX_GENERAL.
    const bool persp = m[4] == 0.0F && m[12] == 0.0F && m[1] == 0.0F && m[13] == 0.0F && m[2] == 0.0F && m[6] == 0.0F &&
                       m[3] == 0.0F && m[7] == 0.0F && m[11] == -1.0F && m[15] == 0.0F;
    rec->type = persp ? MATRIX_PERSPECTIVE : MATRIX_GENERAL;
  }
}

void product_by_flags(float *dst, const float *a, const float *b, uint32_t flags) {
  // The short product holds only when both factors have the bottom row (0, 0, 0, 1), so flags must
  // cover a as well as b.
  if (flags & MATRIX_FULL_PRODUCT_BITS)
    _vorn_matrix_product_4x4(dst, a, b);
  else
    _vorn_matrix_product_3x4(dst, a, b);
}

// inv[12..14] from the inverse's upper 3x3 and m's translation.
void inverse_translation(float *inv, const float *m) {
  // The upper 3x3 of inv must be filled in first. With scale 2 and x translation 4, inv[0] is 0.5
  // and inv[12] becomes -(4 * 0.5) = -2.
  for (int r = 0; r < 3; r++)
    inv[12 + r] = -(m[12] * inv[r] + m[13] * inv[4 + r] + m[14] * inv[8 + r]);
}

}  // namespace

const char *_vorn_matrix_kind_name(uint32_t kind) { return kind < MATRIX_KIND_COUNT ? kKindNames[kind] : "<invalid>"; }

void _vorn_matrix_init(gl_matrix_record *rec) {
  rec->m = alloc_matrix_floats();
  rec->inv = nullptr;
  rec->type = MATRIX_IDENTITY;
  rec->flags = 0;
}

void _vorn_matrix_alloc_inverse(gl_matrix_record *rec) {
  // Storage that is already there is kept with its contents.
  if (!rec->inv)
    rec->inv = alloc_matrix_floats();
}

void _vorn_matrix_release(gl_matrix_record *rec) {
  // Frees the two arrays but not the record, since stack records live inside one shared array.
  _vorn_free_block(rec->m);
  _vorn_free_block(rec->inv);
  rec->m = nullptr;
  rec->inv = nullptr;
}

void _vorn_matrix_copy(gl_matrix_record *dst, const gl_matrix_record *src) {
  // dst must already own its element array. The dirty bits are copied too, so an outdated inverse
  // taken over here is still recomputed at the next update.
  memcpy(dst->m, src->m, kMatrixBytes);
  dst->flags = src->flags;
  dst->type = src->type;
  if (!dst->inv)
    return;
  if (src->inv)
    memcpy(dst->inv, src->inv, kMatrixBytes);
  else
    _vorn_matrix_invert(dst);
}

void _vorn_matrix_load_floats(gl_matrix_record *rec, const float *values) {
  memcpy(rec->m, values, kMatrixBytes);
  // Earlier flags are replaced, not merged, as nothing of the old matrix remains. type keeps its
  // old value until _vorn_matrix_update_derived runs.
  rec->flags = MATRIX_BIT_GENERAL | MATRIX_DIRTY_BITS;
}

void _vorn_matrix_load_identity(gl_matrix_record *rec) {
  set_identity(rec->m);
  if (rec->inv)
    set_identity(rec->inv);
  rec->type = MATRIX_IDENTITY;
  // Stale property bits only steer later work onto slower, correct paths.
  rec->flags &= ~MATRIX_DIRTY_BITS;
}

void _vorn_matrix_product_4x4(float *dst, const float *a, const float *b) {
  for (int i = 0; i < 4; i++) {
    // Row i of a is read before row i of dst is written, so dst may be a. It must not be b, whose
    // elements are needed again for each row.
    const float a0 = a[i], a1 = a[4 + i], a2 = a[8 + i], a3 = a[12 + i];
    for (int c = 0; c < 4; c++)
      dst[4 * c + i] = a0 * b[4 * c] + a1 * b[4 * c + 1] + a2 * b[4 * c + 2] + a3 * b[4 * c + 3];
  }
}

void _vorn_matrix_product_3x4(float *dst, const float *a, const float *b) {
  for (int i = 0; i < 3; i++) {
    const float a0 = a[i], a1 = a[4 + i], a2 = a[8 + i], a3 = a[12 + i];
    for (int c = 0; c < 3; c++)
      dst[4 * c + i] = a0 * b[4 * c] + a1 * b[4 * c + 1] + a2 * b[4 * c + 2];
    // The bottom row of b is taken as (0, 0, 0, 1): its 1 brings in a3, and its zeros drop a3 from
    // the other columns.
    dst[12 + i] = a0 * b[12] + a1 * b[13] + a2 * b[14] + a3;
  }
  dst[3] = 0.0F;
  dst[7] = 0.0F;
  dst[11] = 0.0F;
  dst[15] = 1.0F;
}

void _vorn_matrix_multiply_by_floats(gl_matrix_record *rec, const float *values, uint32_t flags) {
  // Merged before the product, which picks its path by old and new bits together.
  // MATRIX_BIT_FLAGS_DIRTY is not added, because the merged bits describe the result and the kind
  // can be found from them.
  rec->flags |= flags | MATRIX_BIT_TYPE_DIRTY | MATRIX_BIT_INVERSE_DIRTY;
  product_by_flags(rec->m, rec->m, values, rec->flags);
}

void _vorn_matrix_multiply(gl_matrix_record *dst, const gl_matrix_record *a, const gl_matrix_record *b) {
  // dst must be a different record from b, because the product writes dst while it still reads b.
  // A pending dirty bit in either factor passes to dst.
  dst->flags = a->flags | b->flags | MATRIX_BIT_TYPE_DIRTY | MATRIX_BIT_INVERSE_DIRTY;
  product_by_flags(dst->m, a->m, b->m, dst->flags);
}

void _vorn_matrix_multiply_general_floats(gl_matrix_record *rec, const float *values) {
  rec->flags |= MATRIX_BIT_GENERAL | MATRIX_DIRTY_BITS;
  _vorn_matrix_product_4x4(rec->m, rec->m, values);
}

void _vorn_matrix_rotate_degrees(gl_matrix_record *rec, float angle, float x, float y, float z) {
  const double radians = static_cast<double>(angle) * 0.017453292519943295;
  const float s = static_cast<float>(sin(radians));
  const float c = static_cast<float>(cos(radians));
  float m[16];
  // Each branch below fills in only the elements that differ from identity.
  set_identity(m);

  // Along a single axis only the sign matters, not the length. For 90 degrees about (0, 0, 1),
  // m[1] is 1 and m[4] is -1, turning x into y; about (0, 0, -1) both signs flip.
  if (x == 0.0F && y == 0.0F && z != 0.0F) {
    m[0] = m[5] = c;
    m[1] = z >= 0.0F ? s : -s;
    m[4] = -m[1];
  } else if (x == 0.0F && y != 0.0F && z == 0.0F) {
    m[0] = m[10] = c;
    m[8] = y >= 0.0F ? s : -s;
    m[2] = -m[8];
  } else if (x != 0.0F && y == 0.0F && z == 0.0F) {
    m[5] = m[10] = c;
    m[6] = x >= 0.0F ? s : -s;
    m[9] = -m[6];
  } else {
    // Only slanted and zero axes are measured, so (0, 0, 1e-6) still rotates. A NaN length fails
    // the test below as well.
    const float length = sqrtf(x * x + y * y + z * z);
    if (!(length > 1.0e-4F))
      return;  // no usable axis: nothing changes at all
    x /= length;
    y /= length;
    z /= length;
    // General axis-angle form. For 120 degrees about (1, 1, 1), k is 1.5 and each normalised
    // product is 1/3, so m[1] = 0.5 + 0.5 = 1 and m[4] = 0.5 - 0.5 = 0: x goes to y, y to z and z
    // to x.
    const float k = 1.0F - c;
    const float xy = x * y, yz = y * z, zx = z * x;
    const float xs = x * s, ys = y * s, zs = z * s;
    m[0] = x * x * k + c;
    m[5] = y * y * k + c;
    m[10] = z * z * k + c;
    m[4] = xy * k - zs;
    m[1] = xy * k + zs;
    m[8] = zx * k + ys;
    m[2] = zx * k - ys;
    m[9] = yz * k - xs;
    m[6] = yz * k + xs;
  }
  _vorn_matrix_multiply_by_floats(rec, m, MATRIX_BIT_ROTATION);
}

void _vorn_matrix_frustum(gl_matrix_record *rec, float left, float right, float bottom, float top, float nearval,
                          float farval) {
  float m[16] = {};
  m[0] = (2.0F * nearval) / (right - left);
  m[5] = (2.0F * nearval) / (top - bottom);
  m[8] = (right + left) / (right - left);
  m[9] = (top + bottom) / (top - bottom);
  // With near 1 and far 3, m[10] is -2 and m[14] is -3. A point at z = -1 gets clip z -1 and w 1,
  // one at z = -3 gets 3 and 3, so depth runs from -1 to 1 after the divide.
  m[10] = (farval + nearval) / (nearval - farval);
  m[11] = -1.0F;
  m[14] = -(2.0F * nearval * farval) / (farval - nearval);
  _vorn_matrix_multiply_by_floats(rec, m, MATRIX_BIT_PERSPECTIVE);
}

void _vorn_matrix_ortho(gl_matrix_record *rec, float left, float right, float bottom, float top, float nearval,
                        float farval) {
  float m[16] = {};
  // With left 0 and right 800, m[0] is 0.0025 and m[12] is -1, which takes x = 0 to -1 and x = 800
  // to 1.
  m[0] = 2.0F / (right - left);
  m[5] = 2.0F / (top - bottom);
  m[10] = -2.0F / (farval - nearval);
  m[12] = (right + left) / (left - right);
  m[13] = (top + bottom) / (bottom - top);
  m[14] = (farval + nearval) / (nearval - farval);
  m[15] = 1.0F;
  _vorn_matrix_multiply_by_floats(rec, m, MATRIX_BIT_GENERAL_SCALE | MATRIX_BIT_TRANSLATION);
}

void _vorn_matrix_scale(gl_matrix_record *rec, float x, float y, float z) {
  float *m = rec->m;
  // Multiplying by a diagonal matrix on the right scales whole columns, so it can be done in
  // place. The fourth row is included because it need not be (0, 0, 0, 1) after a projection.
  for (int r = 0; r < 4; r++) {
    m[r] *= x;
    m[4 + r] *= y;
    m[8 + r] *= z;
  }
  // (2, 2, 2) adds the uniform bit and (2, 2, 1) the general one; bits from earlier steps stay
  // set.
  if (fabsf(x - y) >= 1e-8F || fabsf(x - z) >= 1e-8F)
    rec->flags |= MATRIX_BIT_GENERAL_SCALE;
  else
    rec->flags |= MATRIX_BIT_UNIFORM_SCALE;
  rec->flags |= MATRIX_BIT_TYPE_DIRTY | MATRIX_BIT_INVERSE_DIRTY;
}

void _vorn_matrix_translate(gl_matrix_record *rec, float x, float y, float z) {
  float *m = rec->m;
  // A translation on the right changes only the last column. Each row reads its own old m[12 + r]
  // before replacing it, so no copy is needed.
  for (int r = 0; r < 4; r++)
    m[12 + r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
  rec->flags |= MATRIX_BIT_TRANSLATION | MATRIX_BIT_TYPE_DIRTY | MATRIX_BIT_INVERSE_DIRTY;
}

// Writes just six elements and multiplies nothing, so the other elements must already be those of
// the identity for the kind set at the end to be true.
void _vorn_matrix_viewport(gl_matrix_record *rec, int32_t x, int32_t y, int32_t width, int32_t height, float nearval,
                           float farval, float depth_max) {
  float *m = rec->m;
  const float half_depth = (farval - nearval) / 2.0F;
  // Width 800 at x = 0 gives m[0] = m[12] = 400, taking -1 to 0 and 1 to 800.
  m[0] = static_cast<float>(width) / 2.0F;
  m[12] = static_cast<float>(x) + m[0];
  m[5] = static_cast<float>(height) / 2.0F;
  m[13] = static_cast<float>(y) + m[5];
  // Depth range 0 to 1 with depth_max 65535 makes both elements 32767.5, taking -1 to 0 and 1 to
  // 65535.
  m[10] = depth_max * half_depth;
  m[14] = depth_max * (half_depth + nearval);
  rec->flags = MATRIX_BIT_GENERAL_SCALE | MATRIX_BIT_TRANSLATION;
  rec->type = MATRIX_3D_NO_ROT;
}

void _vorn_matrix_update_derived(gl_matrix_record *rec) {
  // The kind has to be settled before the inverse, whose routine is chosen by type and reads the
  // property bits set here.
  if (rec->flags & MATRIX_BIT_TYPE_DIRTY) {
    if (rec->flags & MATRIX_BIT_FLAGS_DIRTY)
      analyse_from_scratch(rec);
    else
      analyse_from_flags(rec);
  }
  // Without storage the dirty bit stays, so the first analysis after the
  // inverse is allocated computes it.
  if (rec->inv && (rec->flags & MATRIX_BIT_INVERSE_DIRTY)) {
    _vorn_matrix_invert(rec);
    rec->flags &= ~MATRIX_BIT_INVERSE_DIRTY;
  }
  rec->flags &= ~(MATRIX_BIT_TYPE_DIRTY | MATRIX_BIT_FLAGS_DIRTY);
}

bool _vorn_matrix_invert(gl_matrix_record *rec) {
  // An out-of-range type falls back to the general routine, which assumes nothing about the
  // elements. rec->inv must have storage.
  const InvertFn fn = rec->type < MATRIX_KIND_COUNT ? kInverseTable[rec->type] : _vorn_matrix_invert_general;
  if (fn(rec)) {
    rec->flags &= ~MATRIX_BIT_SINGULAR;
    return true;
  }
  // A singular matrix gets the identity as its inverse, so readers of inv find defined values; the
  // flag tells it from a real inverse.
  rec->flags |= MATRIX_BIT_SINGULAR;
  set_identity(rec->inv);
  return false;
}

// Gaussian elimination with partial pivoting on a 4 x 8 augmented array.
bool _vorn_matrix_invert_general(gl_matrix_record *rec) {
  const float *m = rec->m;
  float wtmp[4][8];
  float *r0 = wtmp[0], *r1 = wtmp[1], *r2 = wtmp[2], *r3 = wtmp[3];
  // Swaps below exchange the pointers r0 to r3 and move no data, while rows keeps the original
  // order for filling.
  float *rows[4] = {r0, r1, r2, r3};
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      rows[i][j] = m[4 * j + i];
      rows[i][4 + j] = i == j ? 1.0F : 0.0F;
    }
  }

  // Eliminates column col from row r using pivot row p; augmented columns
  // are skipped where the pivot row holds 0 unless skip_zero is false.
  auto eliminate = [](float *r, const float *p, int col, bool skip_zero) {
    // The entry in column col is not cleared, because no later step reads it below the pivot.
    const float factor = r[col] / p[col];
    for (int j = col + 1; j < 4; j++)
      r[j] -= factor * p[j];
    for (int j = 4; j < 8; j++)
      if (!skip_zero || p[j] != 0.0F)
        r[j] -= factor * p[j];
  };

  // Column 0.
  if (fabsf(r3[0]) > fabsf(r2[0]))
    std::swap(r3, r2);
  if (fabsf(r2[0]) > fabsf(r1[0]))
    std::swap(r2, r1);
  if (fabsf(r1[0]) > fabsf(r0[0]))
    std::swap(r1, r0);
  // r0 now has the largest magnitude in the column, so a 0 here means the whole column is 0 and
  // there is no inverse.
  if (r0[0] == 0.0F)
    return false;
  eliminate(r1, r0, 0, true);
  eliminate(r2, r0, 0, true);
  eliminate(r3, r0, 0, true);

  // Column 1.
  if (fabsf(r3[1]) > fabsf(r2[1]))
    std::swap(r3, r2);
  if (fabsf(r2[1]) > fabsf(r1[1]))
    std::swap(r2, r1);
  // r0 is finished, so only r1 to r3 compete for this pivot.
  if (r1[1] == 0.0F)
    return false;
  eliminate(r2, r1, 1, true);
  eliminate(r3, r1, 1, true);

  // Column 2.
  if (fabsf(r3[2]) > fabsf(r2[2]))
    std::swap(r3, r2);
  if (r2[2] == 0.0F)
    return false;
  eliminate(r3, r2, 2, false);

  if (r3[3] == 0.0F)
    return false;

  // Back substitution on the augmented columns.
  const float s3 = 1.0F / r3[3];
  for (int j = 4; j < 8; j++)
    r3[j] *= s3;
  const float s2 = 1.0F / r2[2];
  for (int j = 4; j < 8; j++)
    r2[j] = (r2[j] - r3[j] * r2[3]) * s2;
  const float s1 = 1.0F / r1[1];
  for (int j = 4; j < 8; j++)
    r1[j] = (r1[j] - r3[j] * r1[3] - r2[j] * r1[2]) * s1;
  const float s0 = 1.0F / r0[0];
  for (int j = 4; j < 8; j++)
    r0[j] = (r0[j] - r3[j] * r0[3] - r2[j] * r0[2] - r1[j] * r0[1]) * s0;

  // Read through r0 to r3 rather than rows: after the swaps, r0 holds the first row of the inverse
  // wherever it began.
  const float *out[4] = {r0, r1, r2, r3};
  for (int i = 0; i < 4; i++)
    for (int c = 0; c < 4; c++)
      rec->inv[4 * c + i] = out[i][4 + c];
  return true;
}

// Affine matrices (kinds 2D and 3D): the bottom row of the result is (0, 0, 0, 1).
bool _vorn_matrix_invert_3d(gl_matrix_record *rec) {
  const float *m = rec->m;
  float *inv = rec->inv;

  // Shear or uneven scale rules out the transpose, so the inverse is the adjugate divided by the
  // determinant.
  if (rec->flags & MATRIX_NON_ANGLE_PRESERVING_BITS) {
    const float terms[6] = {
        m[0] * m[5] * m[10], m[1] * m[6] * m[8],   m[2] * m[4] * m[9],
        -m[2] * m[5] * m[8], -m[1] * m[4] * m[10], -m[0] * m[6] * m[9],
    };
    // Positive and negative terms are summed apart, so they cancel in a single addition.
    float pos = 0.0F, neg = 0.0F;
    for (float t : terms) {
      if (t >= 0.0F)
        pos += t;
      else
        neg += t;
    }
    const float det = pos + neg;
    // Treats a determinant smaller than about 3.2e-13 in magnitude as singular.
    if (static_cast<double>(det) * det < 1e-25)
      return false;
    const float s = 1.0F / det;
    inv[0] = (m[5] * m[10] - m[6] * m[9]) * s;
    inv[4] = (m[8] * m[6] - m[10] * m[4]) * s;
    inv[8] = (m[9] * m[4] - m[8] * m[5]) * s;
    inv[1] = (m[9] * m[2] - m[10] * m[1]) * s;
    inv[5] = (m[10] * m[0] - m[8] * m[2]) * s;
    inv[9] = (m[8] * m[1] - m[9] * m[0]) * s;
    inv[2] = (m[6] * m[1] - m[5] * m[2]) * s;
    inv[6] = (m[4] * m[2] - m[6] * m[0]) * s;
    inv[10] = (m[5] * m[0] - m[4] * m[1]) * s;
    inverse_translation(inv, m);
  } else if (rec->flags & (MATRIX_BIT_UNIFORM_SCALE | MATRIX_BIT_ROTATION)) {
    float scale = 1.0F;
    if (rec->flags & MATRIX_BIT_UNIFORM_SCALE) {
      // The matrix is a rotation times s, so its inverse is the transpose divided by s squared,
      // which is the squared length of row 0. Scale 2 gives len 4 and factor 0.25, turning an
      // element 2 into 0.5.
      const float len = m[0] * m[0] + m[4] * m[4] + m[8] * m[8];
      if (len == 0.0F)
        return false;
      scale = 1.0F / len;
    }
    for (int r = 0; r < 3; r++)
      for (int c = 0; c < 3; c++)
        inv[4 * c + r] = m[4 * r + c] * scale;
    // inv may still hold an earlier result, so its translation is cleared when there is none to
    // invert.
    if (rec->flags & MATRIX_BIT_TRANSLATION)
      inverse_translation(inv, m);
    else
      inv[12] = inv[13] = inv[14] = 0.0F;
  } else {
    // Translation only.
    set_identity(inv);
    inv[12] = -m[12];
    inv[13] = -m[13];
    inv[14] = -m[14];
    return true;
  }
  inv[3] = inv[7] = inv[11] = 0.0F;
  inv[15] = 1.0F;
  return true;
}

bool _vorn_matrix_invert_3d_no_rot(gl_matrix_record *rec) {
  const float *m = rec->m;
  float *inv = rec->inv;
  // Each axis is inverted on its own, so a single zero scale is enough to make the matrix
  // singular.
  if (m[0] == 0.0F || m[5] == 0.0F || m[10] == 0.0F)
    return false;
  set_identity(inv);
  inv[0] = 1.0F / m[0];
  inv[5] = 1.0F / m[5];
  inv[10] = 1.0F / m[10];
  if (rec->flags & MATRIX_BIT_TRANSLATION) {
    // For x scale 2 and translation 6, inv[0] is 0.5 and inv[12] is -3. Without the flag, the
    // zeros from set_identity stand.
    inv[12] = -m[12] * inv[0];
    inv[13] = -m[13] * inv[5];
    inv[14] = -m[14] * inv[10];
  }
  return true;
}

bool _vorn_matrix_invert_2d_no_rot(gl_matrix_record *rec) {
  const float *m = rec->m;
  float *inv = rec->inv;
  // z needs no test or work, because this kind has m[10] at 1 and m[14] at 0.
  if (m[0] == 0.0F || m[5] == 0.0F)
    return false;
  set_identity(inv);
  inv[0] = 1.0F / m[0];
  inv[5] = 1.0F / m[5];
  if (rec->flags & MATRIX_BIT_TRANSLATION) {
    inv[12] = -m[12] * inv[0];
    inv[13] = -m[13] * inv[5];
  }
  return true;
}

bool _vorn_matrix_invert_identity(gl_matrix_record *rec) {
  set_identity(rec->inv);
  return true;
}

void _vorn_transpose_floats(float dst[16], const float src[16]) {
  // dst must not be src: dst[1] is written before src[1] is read for dst[4].
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      dst[4 * i + j] = src[4 * j + i];
}

void _vorn_transpose_doubles(double dst[16], const double src[16]) {
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      dst[4 * i + j] = src[4 * j + i];
}

void _vorn_transpose_doubles_to_floats(float dst[16], const double src[16]) {
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      dst[4 * i + j] = static_cast<float>(src[4 * j + i]);
}

void _vorn_transform_vector4(float dst[4], const float src[4], const float matrix[16]) {
  // Copied first so that dst may be src. The vector is a row on the left of the matrix, as plane
  // equations need: plane (1, 0, 0, 0) with x translation 5 becomes (1, 0, 0, 5).
  const float s0 = src[0], s1 = src[1], s2 = src[2], s3 = src[3];
  for (int i = 0; i < 4; i++)
    dst[i] = s0 * matrix[4 * i] + s1 * matrix[4 * i + 1] + s2 * matrix[4 * i + 2] + s3 * matrix[4 * i + 3];
}

void _vorn_matrix_dump_floats(const float *values) {
  // Prints one row per line, so the translation shows up as the last column.
  for (int r = 0; r < 4; r++)
    _vorn_debug_log(nullptr, "\t%f %f %f %f\n", static_cast<double>(values[r]), static_cast<double>(values[4 + r]),
                    static_cast<double>(values[8 + r]), static_cast<double>(values[12 + r]));
}

void _vorn_matrix_dump(const gl_matrix_record *rec) {
  _vorn_debug_log(nullptr, "Matrix type: %s, flags: %x\n", _vorn_matrix_kind_name(rec->type), rec->flags);
  _vorn_matrix_dump_floats(rec->m);
  _vorn_debug_log(nullptr, "Inverse: \n");
  if (!rec->inv) {
    _vorn_debug_log(nullptr, "  - not available\n");
    return;
  }
  _vorn_matrix_dump_floats(rec->inv);
  float product[16];
  // For an invertible matrix with an up-to-date inverse, this product comes out close to identity.
  _vorn_matrix_product_4x4(product, rec->m, rec->inv);
  _vorn_debug_log(nullptr, "Mat * Inverse:\n");
  _vorn_matrix_dump_floats(product);
}

// The caller owns the result and releases it with _vorn_matrix_free_record. It is null when the
// record cannot be allocated, and its inverse has no storage yet.
gl_matrix_record *_vorn_matrix_new_record() {
  auto *rec = static_cast<gl_matrix_record *>(calloc(1, sizeof(gl_matrix_record)));
  if (rec)
    _vorn_matrix_init(rec);
  return rec;
}

void _vorn_matrix_free_record(gl_matrix_record *rec) {
  if (!rec)
    return;
  // The arrays go first, while the record that points to them still exists.
  _vorn_matrix_release(rec);
  free(rec);
}
