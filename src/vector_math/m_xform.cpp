/*
 * Runs point transforms, clip tests, normal transforms, plane dot products and component copies
 * over whole vectors, reached through function tables. Templates make one loop per case, so the
 * component count, matrix kind or mask is settled at compile time and callers pick a loop by table
 * index. Input is stepped by its own byte stride, while vector output is written as packed 16-byte
 * elements. _tnl_init_transform_tables must run before the tables are used, since they start out
 * null. It fills the portable entries first and calls the x86-64 step last, so what that step
 * stores stands.
 */
#include "vector_math/m_xform.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

// Indexed by input component count, 1 to 4, then by matrix kind; row 0 is not filled here.
tnl_xform_func _tnl_point_transform_table[5][MATRIX_KIND_COUNT];
tnl_cliptest_func tnl_cliptest_project_table[5];
tnl_cliptest_func tnl_cliptest_plain_table[5];
tnl_normal_func tnl_normal_xform_table[NORM_TABLE_SIZE];
tnl_dotprod_func tnl_plane_dot_table[5];
tnl_copy_func _tnl_copy_components_table[16];

namespace {

using element4 = float[4];

inline const float *strided(const float *first, uint32_t stride, uint32_t i) {
  return reinterpret_cast<const float *>(reinterpret_cast<const char *>(first) + static_cast<uintptr_t>(i) * stride);
}

inline element4 *elements(const vector4f_block *vec) { return reinterpret_cast<element4 *>(vec->first); }

// ---- point transforms ----

// Row i of m applied to a point of N components, with only the matrix
// columns in Cols (bit j: column j); columns the kind guarantees to be zero
// and components the input lacks cost nothing.
template <unsigned N, unsigned Cols>
inline float row(const float *m, unsigned i, float x, float y, float z, float w) {
  // x, y and z drop out when the input lacks them, but the translation column stays, since a
  // missing w counts as 1. With N = 2 and Cols 0xf, row 0 is m[0] * x + m[4] * y + m[12].
  constexpr bool has_x = Cols & 1, has_y = (Cols & 2) && N > 1, has_z = (Cols & 4) && N > 2, has_t = Cols & 8;
  if constexpr (!has_x && !has_y && !has_z && !has_t)
    return 0.0f;
  // The first term starts the sum: adding to a zero would turn -0 into +0
  // and cost an addition.
  float r = 0.0f;
  bool first = true;
  auto add = [&](float term) {
    r = first ? term : r + term;
    first = false;
  };
  if constexpr (has_x)
    add(m[i] * x);
  if constexpr (has_y)
    add(m[4 + i] * y);
  if constexpr (has_z)
    add(m[8 + i] * z);
  if constexpr (has_t)
    add(N > 3 ? m[12 + i] * w : m[12 + i]);
  return r;
}

template <unsigned N, gl_matrix_kind Kind>
inline void xform_point(float *o, const float *p, const float *m) {
  // The input is read in full before the output is written, so o and p may be the same element.
  const float x = p[0];
  const float y = N > 1 ? p[1] : 0.0f;
  const float z = N > 2 ? p[2] : 0.0f;
  const float w = N > 3 ? p[3] : 1.0f;
  if constexpr (Kind == MATRIX_GENERAL) {
    for (unsigned r = 0; r < 4; r++)
      o[r] = row<N, 0xf>(m, r, x, y, z, w);
  } else if constexpr (Kind == MATRIX_IDENTITY) {
    o[0] = x;
    if constexpr (N > 1)
      o[1] = y;
    if constexpr (N > 2)
      o[2] = z;
    if constexpr (N > 3)
      o[3] = w;
  } else if constexpr (Kind == MATRIX_2D || Kind == MATRIX_2D_NO_ROT) {
    // Masks of the columns used: 0xb takes x, y and translation, 0x9 drops y and 0xa drops x. z
    // and w pass through if the input has them.
    constexpr unsigned cols0 = Kind == MATRIX_2D ? 0xb : 0x9;
    constexpr unsigned cols1 = Kind == MATRIX_2D ? 0xb : 0xa;
    o[0] = row<N, cols0>(m, 0, x, y, z, w);
    o[1] = row<N, cols1>(m, 1, x, y, z, w);
    if constexpr (N > 2)
      o[2] = z;
    if constexpr (N > 3)
      o[3] = w;
  } else if constexpr (Kind == MATRIX_3D) {
    for (unsigned r = 0; r < 3; r++)
      o[r] = row<N, 0xf>(m, r, x, y, z, w);
    if constexpr (N > 3)
      o[3] = w;
  } else if constexpr (Kind == MATRIX_3D_NO_ROT) {
    o[0] = row<N, 0x9>(m, 0, x, y, z, w);
    o[1] = row<N, 0xa>(m, 1, x, y, z, w);
    o[2] = row<N, 0xc>(m, 2, x, y, z, w);
    if constexpr (N > 3)
      o[3] = w;
  } else {
    static_assert(Kind == MATRIX_PERSPECTIVE);
    // 0x5 is columns 0 and 2, 0x6 is columns 1 and 2, and 0xc is columns 2 and 3. w is -z without
    // reading m, and 0 when the input has no z.
    o[0] = row<N, 0x5>(m, 0, x, y, z, w);
    o[1] = row<N, 0x6>(m, 1, x, y, z, w);
    o[2] = row<N, 0xc>(m, 2, x, y, z, w);
    o[3] = N > 2 ? -z : 0.0f;
  }
}

// Stride is a constant for the pipeline's own 16-byte vectors, so that
// loop can be vectorised; client data takes the run-time stride.
template <unsigned N, gl_matrix_kind Kind, uint32_t FixedStride>
void xform_loop(element4 *out, const float *src, uint32_t stride, uint32_t count, const float *mat) {
  float m[16];
  std::memcpy(m, mat, sizeof m);  // a local copy cannot alias the output
  if constexpr (FixedStride != 0)
    stride = FixedStride;
  for (uint32_t i = 0; i < count; i++)
    xform_point<N, Kind>(out[i], strided(src, stride, i), m);
}

// Runs the loop for one size and kind, then records size, flags and count of the result. Both
// arguments may be the same vector if its stride is 16. Flags are added but not cleared, so the
// bits of components beyond the new size stay as they were.
template <unsigned N, gl_matrix_kind Kind>
void xform_points(vector4f_block *to, const float m[16], const vector4f_block *from) {
  if constexpr (Kind == MATRIX_IDENTITY) {
    if (to == from)
      return;
  }
  const uint32_t count = from->count;
  if (from->stride == 4 * sizeof(float))
    xform_loop<N, Kind, 4 * sizeof(float)>(elements(to), from->first, 0, count, m);
  else
    xform_loop<N, Kind, 0>(elements(to), from->first, from->stride, count, m);
  // A 2-component point has size 2 after a 2D matrix, 3 after MATRIX_3D and 4 after a perspective
  // one. MATRIX_3D_NO_ROT gives each z of a 2-component input the same value, m[14], so the size
  // stays 2 if that is zero or NaN.
  uint32_t size;
  if constexpr (Kind == MATRIX_GENERAL || Kind == MATRIX_PERSPECTIVE)
    size = 4;
  else if constexpr (Kind == MATRIX_IDENTITY)
    size = N;
  else if constexpr (Kind == MATRIX_2D || Kind == MATRIX_2D_NO_ROT)
    size = N < 2 ? 2 : N;
  else if constexpr (Kind == MATRIX_3D_NO_ROT && N == 2)
    size = m[14] != 0.0f && !std::isnan(m[14]) ? 3 : 2;
  else
    size = N < 3 ? 3 : N;
  to->size = size;
  to->flags |= vec4_size_flags(size);
  to->count = count;
}

template <unsigned N>
void fill_point_row(tnl_xform_func *row_entries) {
  row_entries[MATRIX_GENERAL] = xform_points<N, MATRIX_GENERAL>;
  row_entries[MATRIX_IDENTITY] = xform_points<N, MATRIX_IDENTITY>;
  row_entries[MATRIX_3D_NO_ROT] = xform_points<N, MATRIX_3D_NO_ROT>;
  row_entries[MATRIX_PERSPECTIVE] = xform_points<N, MATRIX_PERSPECTIVE>;
  row_entries[MATRIX_2D] = xform_points<N, MATRIX_2D>;
  row_entries[MATRIX_2D_NO_ROT] = xform_points<N, MATRIX_2D_NO_ROT>;
  row_entries[MATRIX_3D] = xform_points<N, MATRIX_3D>;
}

// ---- clip tests ----

inline uint8_t clip_flags4(float x, float y, float z, float w, bool test_z) {
  uint8_t mask = 0;
  // Written as a negated >= so that NaN sets the bit, which w - x < 0 would not do. With x = 2 and
  // w = 1 the difference is -1 and the right bit is set; a NaN x sets both right and left.
  if (!(w - x >= 0))
    mask |= CLIP_RIGHT_BIT;
  if (!(w + x >= 0))
    mask |= CLIP_LEFT_BIT;
  if (!(w - y >= 0))
    mask |= CLIP_TOP_BIT;
  if (!(w + y >= 0))
    mask |= CLIP_BOTTOM_BIT;
  if (test_z) {
    if (!(w + z >= 0))
      mask |= CLIP_NEAR_BIT;
    if (!(w - z >= 0))
      mask |= CLIP_FAR_BIT;
  }
  return mask;
}

// The side bits of one axis against [-1, 1]; NaN counts as the low side.
inline uint8_t axis_flags(float v, uint8_t high, uint8_t low) {
  if (v > 1.0f)
    return high;
  return v >= -1.0f ? 0 : low;
}

// Flags each vertex against the clip volume and, with Project, writes x/w, y/w, z/w and 1/w to
// proj. The two masks are read as well as written, so results build up over calls. Projecting
// returns proj; otherwise proj is not touched and clip is returned.
template <bool Project>
vector4f_block *cliptest4(vector4f_block *clip, vector4f_block *proj, uint8_t flags_out[], uint8_t *or_mask,
                          uint8_t *and_mask, bool test_z) {
  const uint32_t count = clip->count;
  uint8_t tmp_or = *or_mask, tmp_and = *and_mask;
  // tmp_and is narrowed by flagged vertices alone, so this count is needed at the end: one
  // unflagged vertex makes the AND mask 0. An empty vector leaves both masks as they came in.
  uint32_t flagged = 0;
  element4 *out = Project ? elements(proj) : nullptr;
  for (uint32_t i = 0; i < count; i++) {
    const float *c = strided(clip->first, clip->stride, i);
    const float x = c[0], y = c[1], z = c[2], w = c[3];
    const uint8_t mask = clip_flags4(x, y, z, w, test_z);
    flags_out[i] = mask;
    if (mask) {
      flagged++;
      tmp_or |= mask;
      tmp_and &= mask;
    }
    if constexpr (Project) {
      float *o = out[i];
      // An unflagged w of 0 is the eye point itself (x, y and, when tested,
      // z are 0): it gets the same finite place as a flagged vertex.
      if (mask || w == 0.0f) {
        o[0] = o[1] = o[2] = 0.0f;
        o[3] = 1.0f;
      } else {
        const float r = 1.0f / w;
        o[0] = x * r;
        o[1] = y * r;
        o[2] = z * r;
        o[3] = r;
      }
    }
  }
  *or_mask = tmp_or;
  *and_mask = flagged < count ? 0 : tmp_and;
  if constexpr (Project) {
    proj->size = 4;
    proj->flags |= VEC4_COMPONENT_BITS;
    proj->count = count;
    return proj;
  }
  return clip;
}

// Tests points whose w is taken as 1, so the limits are plain -1 and 1 and the input itself is
// returned as the result. z is tested only for three components. The AND mask takes in every
// vertex, and one with no bits clears it.
template <unsigned N>
vector4f_block *cliptest_small(vector4f_block *clip, uint8_t flags_out[], uint8_t *or_mask, uint8_t *and_mask,
                               bool test_z) {
  const uint32_t count = clip->count;
  uint8_t tmp_or = *or_mask, tmp_and = *and_mask;
  for (uint32_t i = 0; i < count; i++) {
    const float *c = strided(clip->first, clip->stride, i);
    uint8_t mask = axis_flags(c[0], CLIP_RIGHT_BIT, CLIP_LEFT_BIT) | axis_flags(c[1], CLIP_TOP_BIT, CLIP_BOTTOM_BIT);
    if (N == 3 && test_z)
      mask |= axis_flags(c[2], CLIP_FAR_BIT, CLIP_NEAR_BIT);
    flags_out[i] = mask;
    tmp_or |= mask;
    tmp_and &= mask;
  }
  *or_mask = tmp_or;
  *and_mask = tmp_and;
  return clip;
}

// ---- normals ----

// The transposed inverse's upper 3x3, each element times scale.
struct normal_matrix {
  float r[3][3];
};
inline normal_matrix transposed_inverse(const gl_matrix_record *matrix, float scale) {
  // Matrices are stored by columns, as the point transforms read them, so inv[4 * i + j] is row j
  // of column i. Putting it at r[i][j] makes the transpose: r[0][1] is inv[1].
  const float *inv = matrix->inv;
  normal_matrix n;
  for (unsigned i = 0; i < 3; i++)
    for (unsigned j = 0; j < 3; j++)
      n.r[i][j] = inv[4 * i + j] * scale;
  return n;
}

// rescale and normalize use no matrix. The norot kinds multiply by the diagonal of the inverse
// alone, which is right just for matrices without rotation.
enum class normal_kind { rescale, normalize, full, full_normalize, norot, norot_normalize };

template <normal_kind Kind>
void transform_normals(const gl_matrix_record *matrix, float scale, const vector4f_block *in, const float *lengths,
                       vector4f_block *out) {
  const uint32_t count = in->count;
  element4 *dst = elements(out);
  normal_matrix n{};
  // lengths holds a ready factor for each normal, applied without measuring the result, so scale
  // has to be folded in here. Without lengths the result is measured afterwards and a scale would
  // cancel out, so 1 is used.
  if constexpr (Kind == normal_kind::full || Kind == normal_kind::norot)
    n = transposed_inverse(matrix, scale);
  else if constexpr (Kind == normal_kind::full_normalize || Kind == normal_kind::norot_normalize)
    n = transposed_inverse(matrix, lengths && scale != 1.0f ? scale : 1.0f);
  for (uint32_t i = 0; i < count; i++) {
    const float *v = strided(in->first, in->stride, i);
    const float x = v[0], y = v[1], z = v[2];
    float t[3];
    if constexpr (Kind == normal_kind::rescale || Kind == normal_kind::normalize) {
      t[0] = x, t[1] = y, t[2] = z;
      if constexpr (Kind == normal_kind::rescale)
        for (float &c : t)
          c *= scale;
    } else if constexpr (Kind == normal_kind::norot || Kind == normal_kind::norot_normalize) {
      t[0] = x * n.r[0][0], t[1] = y * n.r[1][1], t[2] = z * n.r[2][2];
    } else {
      for (unsigned r = 0; r < 3; r++)
        t[r] = x * n.r[r][0] + y * n.r[r][1] + z * n.r[r][2];
    }
    float *o = dst[i];
    if constexpr (Kind == normal_kind::rescale || Kind == normal_kind::full || Kind == normal_kind::norot) {
      o[0] = t[0], o[1] = t[1], o[2] = t[2];
    } else if (lengths) {
      const float len = lengths[i];
      o[0] = t[0] * len, o[1] = t[1] * len, o[2] = t[2] * len;
    } else {
      // l2 is the squared length: (3, 0, 4) gives 25, so the factor is 1 / 5 and the result (0.6,
      // 0, 0.8).
      const float l2 = t[0] * t[0] + t[1] * t[1] + t[2] * t[2];
      // Input normals are left alone when too short to normalise; a
      // transformed normal that short becomes the zero vector.
      constexpr bool plain = Kind == normal_kind::normalize;
      // Compared as double because 1e-50 lies below the smallest positive float; against it only a
      // zero or NaN l2 fails. The limit 1e-20 on the square stands for a length of 1e-10.
      constexpr double limit = plain ? 1e-50 : 1e-20;
      if (static_cast<double>(l2) > limit) {
        const double inv_len = 1.0f / std::sqrt(l2);
        for (unsigned c = 0; c < 3; c++)
          o[c] = static_cast<float>(t[c] * inv_len);
      } else {
        for (unsigned c = 0; c < 3; c++)
          o[c] = plain ? t[c] : 0.0f;
      }
    }
  }
  // Only the count is recorded; size and flags of out, and the fourth float of each element, stay
  // as they were.
  out->count = count;
}

// ---- plane dot products and copies ----

template <unsigned N>
void plane_dot(float *out, uint32_t out_stride, const vector4f_block *in, const float plane[4]) {
  const uint32_t count = in->count;
  for (uint32_t i = 0; i < count; i++) {
    const float *v = strided(in->first, in->stride, i);
    // Inputs of fewer than four components have w = 1, so plane[3] is added as it is: plane (0, 1,
    // 0, -2) and point (5, 7) give 7 - 2 = 5. out_stride is in bytes, so results can sit inside
    // larger records.
    float d = plane[0] * v[0] + plane[1] * v[1];
    if constexpr (N > 2)
      d += plane[2] * v[2];
    if constexpr (N > 3)
      d += plane[3] * v[3];
    else
      d += plane[3];
    *reinterpret_cast<float *>(reinterpret_cast<char *>(out) + static_cast<uintptr_t>(i) * out_stride) = d;
  }
}

// Bit c of Mask selects component c, so 0x9 copies x and w and leaves y and z of the destination
// alone; mask 0 does nothing.
template <unsigned Mask>
void copy_masked(vector4f_block *to, const vector4f_block *from) {
  if constexpr (Mask != 0) {
    // The count comes from the destination, so to->count must be set before the copy and from must
    // have that many elements. size and flags are left to the caller.
    const uint32_t count = to->count;
    element4 *dst = elements(to);
    for (uint32_t i = 0; i < count; i++) {
      const float *v = strided(from->first, from->stride, i);
      for (unsigned c = 0; c < 4; c++)
        if (Mask & (1u << c))
          dst[i][c] = v[c];
    }
  }
}

template <unsigned... Masks>
void fill_copy_table(std::integer_sequence<unsigned, Masks...>) {
  ((_tnl_copy_components_table[Masks] = copy_masked<Masks>), ...);
}

}  // namespace

vector4f_block *_tnl_cliptest_points4_projecting(vector4f_block *clip, vector4f_block *proj, uint8_t flags_out[],
                                                 uint8_t *or_mask, uint8_t *and_mask, bool test_z) {
  return cliptest4<true>(clip, proj, flags_out, or_mask, and_mask, test_z);
}
vector4f_block *_tnl_cliptest_points4(vector4f_block *clip, vector4f_block *proj, uint8_t flags_out[], uint8_t *or_mask,
                                      uint8_t *and_mask, bool test_z) {
  return cliptest4<false>(clip, proj, flags_out, or_mask, and_mask, test_z);
}
vector4f_block *_tnl_cliptest_points3(vector4f_block *clip, vector4f_block *, uint8_t flags_out[], uint8_t *or_mask,
                                      uint8_t *and_mask, bool test_z) {
  return cliptest_small<3>(clip, flags_out, or_mask, and_mask, test_z);
}
vector4f_block *_tnl_cliptest_points2(vector4f_block *clip, vector4f_block *, uint8_t flags_out[], uint8_t *or_mask,
                                      uint8_t *and_mask, bool test_z) {
  return cliptest_small<2>(clip, flags_out, or_mask, and_mask, test_z);
}

void _tnl_rescale_normals(const gl_matrix_record *m, float scale, const vector4f_block *in, const float *lengths,
                          vector4f_block *out) {
  transform_normals<normal_kind::rescale>(m, scale, in, lengths, out);
}
void _tnl_normalize_normals(const gl_matrix_record *m, float scale, const vector4f_block *in, const float *lengths,
                            vector4f_block *out) {
  transform_normals<normal_kind::normalize>(m, scale, in, lengths, out);
}
// Drops the scale it is given and passes 1, so the result keeps whatever length the matrix
// produces.
void _tnl_xform_normals(const gl_matrix_record *m, float, const vector4f_block *in, const float *lengths,
                        vector4f_block *out) {
  transform_normals<normal_kind::full>(m, 1.0f, in, lengths, out);
}
void _tnl_xform_normals_rescale(const gl_matrix_record *m, float scale, const vector4f_block *in, const float *lengths,
                                vector4f_block *out) {
  transform_normals<normal_kind::full>(m, scale, in, lengths, out);
}
void _tnl_xform_normals_normalize(const gl_matrix_record *m, float scale, const vector4f_block *in,
                                  const float *lengths, vector4f_block *out) {
  transform_normals<normal_kind::full_normalize>(m, scale, in, lengths, out);
}
void _tnl_xform_normals_norot(const gl_matrix_record *m, float, const vector4f_block *in, const float *lengths,
                              vector4f_block *out) {
  transform_normals<normal_kind::norot>(m, 1.0f, in, lengths, out);
}
void _tnl_xform_normals_norot_rescale(const gl_matrix_record *m, float scale, const vector4f_block *in,
                                      const float *lengths, vector4f_block *out) {
  transform_normals<normal_kind::norot>(m, scale, in, lengths, out);
}
void _tnl_xform_normals_norot_normalize(const gl_matrix_record *m, float scale, const vector4f_block *in,
                                        const float *lengths, vector4f_block *out) {
  transform_normals<normal_kind::norot_normalize>(m, scale, in, lengths, out);
}

void _tnl_plane_dot2(float *out, uint32_t out_stride, const vector4f_block *in, const float plane[4]) {
  plane_dot<2>(out, out_stride, in, plane);
}
void _tnl_plane_dot3(float *out, uint32_t out_stride, const vector4f_block *in, const float plane[4]) {
  plane_dot<3>(out, out_stride, in, plane);
}
void _tnl_plane_dot4(float *out, uint32_t out_stride, const vector4f_block *in, const float plane[4]) {
  plane_dot<4>(out, out_stride, in, plane);
}

// Sizes 2 and 3 use the same function in both tables, because without a w there is nothing to
// divide by.
void _tnl_init_generic_cliptests() {
  tnl_cliptest_project_table[4] = _tnl_cliptest_points4_projecting;
  tnl_cliptest_project_table[3] = _tnl_cliptest_points3;
  tnl_cliptest_project_table[2] = _tnl_cliptest_points2;
  tnl_cliptest_plain_table[4] = _tnl_cliptest_points4;
  tnl_cliptest_plain_table[3] = _tnl_cliptest_points3;
  tnl_cliptest_plain_table[2] = _tnl_cliptest_points2;
}

namespace {
void fill_transform_tables() {
  fill_point_row<1>(_tnl_point_transform_table[1]);
  fill_point_row<2>(_tnl_point_transform_table[2]);
  fill_point_row<3>(_tnl_point_transform_table[3]);
  fill_point_row<4>(_tnl_point_transform_table[4]);
  _tnl_init_generic_cliptests();
  tnl_normal_xform_table[NORM_RESCALE] = _tnl_rescale_normals;
  tnl_normal_xform_table[NORM_NORMALIZE] = _tnl_normalize_normals;
  tnl_normal_xform_table[NORM_TRANSFORM] = _tnl_xform_normals;
  tnl_normal_xform_table[NORM_TRANSFORM | NORM_RESCALE] = _tnl_xform_normals_rescale;
  tnl_normal_xform_table[NORM_TRANSFORM | NORM_NORMALIZE] = _tnl_xform_normals_normalize;
  tnl_normal_xform_table[NORM_TRANSFORM_NO_ROT] = _tnl_xform_normals_norot;
  tnl_normal_xform_table[NORM_TRANSFORM_NO_ROT | NORM_RESCALE] = _tnl_xform_normals_norot_rescale;
  tnl_normal_xform_table[NORM_TRANSFORM_NO_ROT | NORM_NORMALIZE] = _tnl_xform_normals_norot_normalize;
  tnl_plane_dot_table[2] = _tnl_plane_dot2;
  tnl_plane_dot_table[3] = _tnl_plane_dot3;
  tnl_plane_dot_table[4] = _tnl_plane_dot4;
  fill_copy_table(std::make_integer_sequence<unsigned, 16>{});
  _tnl_init_x86_64_transforms();
}
}  // namespace

// Fills the caller's row straight from the templates, so it gets the portable loops whatever the
// shared table holds by then.
void _tnl_portable_point_transforms4(tnl_xform_func row[MATRIX_KIND_COUNT]) { fill_point_row<4>(row); }

// Filled once per process: a context created in one thread must not write
// the tables while another thread's context transforms through them.
void _tnl_init_transform_tables() {
  // Concurrent callers wait in call_once until the first has finished, so on return the tables are
  // filled whichever thread did the work.
  static std::once_flag filled;
  std::call_once(filled, fill_transform_tables);
}
