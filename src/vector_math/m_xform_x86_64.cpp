// Four-component point transforms vectorised for x86-64: SSE routines for
// the general, identity and 3D kinds, and routines for the kinds that
// processors reporting 3DNow! get in place of the generic ones. They give
// the generic results (the same products, summed in the same order).
#include "vector_math/m_xform_x86_64.h"

#include <cstring>

#include "util/imports.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#endif

void _tnl_x86_64_debug_message(const char *message) {
  if (_vorn_read_env("VORN_DEBUG"))
    _vorn_debug_log(nullptr, "%s", message);
}

#if defined(__x86_64__)

void _tnl_cpuid(uint32_t regs[4]) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(regs[0], regs[2], a, b, c, d);
  regs[0] = a, regs[1] = b, regs[2] = c, regs[3] = d;
}

namespace {

// Sets the result's shape; false when there is nothing to transform.
bool begin(vector4f_block *to, const vector4f_block *from) {
  to->count = from->count;
  to->size = 4;
  to->flags |= VEC4_COMPONENT_BITS;
  return from->count != 0;
}

const float *element(const vector4f_block *from, uint32_t i) {
  return reinterpret_cast<const float *>(reinterpret_cast<const char *>(from->first) + size_t(i) * from->stride);
}

// Matrix and elements are loaded and stored unaligned: a caller's matrix
// or a strided input need not sit on 16 bytes, and on these processors the
// unaligned forms cost nothing extra on aligned data.
template <bool ThreeD>
void xform_columns(vector4f_block *to, const float m[16], const vector4f_block *from) {
  if (!begin(to, from))
    return;
  __m128 c0 = _mm_loadu_ps(m), c1 = _mm_loadu_ps(m + 4), c2 = _mm_loadu_ps(m + 8), c3 = _mm_loadu_ps(m + 12);
  if constexpr (ThreeD) {
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    c0 = _mm_and_ps(c0, xyz), c1 = _mm_and_ps(c1, xyz), c2 = _mm_and_ps(c2, xyz);
    c3 = _mm_or_ps(_mm_and_ps(c3, xyz), _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f));
  }
  float *out = to->first;
  for (uint32_t i = 0; i < from->count; i++, out += 4) {
    const float *p = element(from, i);
    _mm_prefetch(reinterpret_cast<const char *>(p) + 16, _MM_HINT_T0);
    __m128 r = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[0]), c0), _mm_mul_ps(_mm_set1_ps(p[1]), c1));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(p[2]), c2));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(p[3]), c3));
    _mm_storeu_ps(out, r);
  }
}

// The sparse kinds: each output lane from the few products the kind keeps.
template <typename Fn>
void xform_each(vector4f_block *to, const vector4f_block *from, Fn fn) {
  if (!begin(to, from))
    return;
  float *out = to->first;
  for (uint32_t i = 0; i < from->count; i++, out += 4) {
    const float *p = element(from, i);
    _mm_prefetch(reinterpret_cast<const char *>(p) + 16, _MM_HINT_T0);
    fn(p[0], p[1], p[2], p[3], out);
  }
}

}  // namespace

void _tnl_sse_xform_points4_general(vector4f_block *to, const float m[16], const vector4f_block *from) {
  xform_columns<false>(to, m, from);
}

void _tnl_sse_xform_points4_3d(vector4f_block *to, const float m[16], const vector4f_block *from) {
  xform_columns<true>(to, m, from);
}

void _tnl_sse_xform_points4_identity(vector4f_block *to, const float *, const vector4f_block *from) {
  xform_each(to, from, [](float x, float y, float z, float w, float *o) { _mm_storeu_ps(o, _mm_set_ps(w, z, y, x)); });
}

void _tnl_3dnow_xform_points4_3d_no_rot(vector4f_block *to, const float m[16], const vector4f_block *from) {
  xform_each(to, from, [m](float x, float y, float z, float w, float *o) {
    o[0] = x * m[0] + w * m[12], o[1] = y * m[5] + w * m[13], o[2] = z * m[10] + w * m[14], o[3] = w;
  });
}

void _tnl_3dnow_xform_points4_perspective(vector4f_block *to, const float m[16], const vector4f_block *from) {
  xform_each(to, from, [m](float x, float y, float z, float w, float *o) {
    o[0] = x * m[0] + z * m[8], o[1] = y * m[5] + z * m[9], o[2] = z * m[10] + w * m[14], o[3] = -z;
  });
}

void _tnl_3dnow_xform_points4_2d_no_rot(vector4f_block *to, const float m[16], const vector4f_block *from) {
  xform_each(to, from, [m](float x, float y, float z, float w, float *o) {
    o[0] = x * m[0] + w * m[12], o[1] = y * m[5] + w * m[13], o[2] = z, o[3] = w;
  });
}

void _tnl_3dnow_xform_points4_2d(vector4f_block *to, const float m[16], const vector4f_block *from) {
  xform_each(to, from, [m](float x, float y, float z, float w, float *o) {
    o[0] = x * m[0] + y * m[4] + w * m[12], o[1] = x * m[1] + y * m[5] + w * m[13], o[2] = z, o[3] = w;
  });
}

void _tnl_init_x86_64_transforms() {
  if (_vorn_read_env("VORN_NO_ASM"))
    return;
  _tnl_x86_64_debug_message("Initializing x86-64 optimizations\n");
  tnl_xform_func *row = _tnl_point_transform_table[4];
  row[MATRIX_GENERAL] = _tnl_sse_xform_points4_general;
  row[MATRIX_IDENTITY] = _tnl_sse_xform_points4_identity;
  row[MATRIX_3D] = _tnl_sse_xform_points4_3d;
  uint32_t regs[4] = {0x80000001u, 0, 0, 0};
  _tnl_cpuid(regs);
  if (regs[3] & 0x80000000u) {
    _tnl_x86_64_debug_message("3Dnow! detected\n");
    row[MATRIX_3D_NO_ROT] = _tnl_3dnow_xform_points4_3d_no_rot;
    row[MATRIX_PERSPECTIVE] = _tnl_3dnow_xform_points4_perspective;
    row[MATRIX_2D_NO_ROT] = _tnl_3dnow_xform_points4_2d_no_rot;
    row[MATRIX_2D] = _tnl_3dnow_xform_points4_2d;
  }
}

#else

// Other processors keep the generic routines.
void _tnl_init_x86_64_transforms() {}

#endif
