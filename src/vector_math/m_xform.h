// Point transforms per (component count, matrix kind), clip tests, normal
// transforms, plane dot products and masked copies, reached through
// process-wide tables that _tnl_init_transform_tables fills.
#ifndef VORN_VECTOR_MATH_M_XFORM_H
#define VORN_VECTOR_MATH_M_XFORM_H

#include <cstdint>

#include "main/matrix_math.h"
#include "vector_math/m_vector.h"

// Clip flag bits, one byte per vertex.
constexpr uint8_t CLIP_RIGHT_BIT = 0x01;
constexpr uint8_t CLIP_LEFT_BIT = 0x02;
constexpr uint8_t CLIP_TOP_BIT = 0x04;
constexpr uint8_t CLIP_BOTTOM_BIT = 0x08;
constexpr uint8_t CLIP_NEAR_BIT = 0x10;
constexpr uint8_t CLIP_FAR_BIT = 0x20;
constexpr uint8_t CLIP_USER_BIT = 0x40;

// to = m x from, for from->count elements; m column-major.
using tnl_xform_func = void (*)(vector4f_block *to, const float m[16], const vector4f_block *from);
// Returns the vector that holds the projected coordinates.
using tnl_cliptest_func = vector4f_block *(*)(vector4f_block *clip, vector4f_block *proj, uint8_t flags_out[],
                                              uint8_t *or_mask, uint8_t *and_mask, bool test_z);
// Normals by the transpose of the matrix's inverse (which must exist).
using tnl_normal_func = void (*)(const gl_matrix_record *matrix, float scale, const vector4f_block *in,
                                 const float *lengths, vector4f_block *out);
using tnl_dotprod_func = void (*)(float *out, uint32_t out_stride, const vector4f_block *in, const float plane[4]);
using tnl_copy_func = void (*)(vector4f_block *to, const vector4f_block *from);

// Normal-transform table indexes: the sum of one of the first three and
// one of the last two.
constexpr unsigned NORM_RESCALE = 0x1;
constexpr unsigned NORM_NORMALIZE = 0x2;
constexpr unsigned NORM_TRANSFORM = 0x4;
constexpr unsigned NORM_TRANSFORM_NO_ROT = 0x8;
constexpr unsigned NORM_TABLE_SIZE = 11;

// Row 0 (and column 0 or 1 of the clip and dot tables) is unused.
extern tnl_xform_func _tnl_point_transform_table[5][MATRIX_KIND_COUNT];
extern tnl_cliptest_func tnl_cliptest_project_table[5];
extern tnl_cliptest_func tnl_cliptest_plain_table[5];
extern tnl_normal_func tnl_normal_xform_table[NORM_TABLE_SIZE];
extern tnl_dotprod_func tnl_plane_dot_table[5];
extern tnl_copy_func _tnl_copy_components_table[16];

void _tnl_init_transform_tables();
void _tnl_init_generic_cliptests();
// Replaces point-transform entries with the processor's vector routines.
void _tnl_init_x86_64_transforms();
// The portable four-component row, for comparing the vector routines.
void _tnl_portable_point_transforms4(tnl_xform_func row[MATRIX_KIND_COUNT]);

vector4f_block *_tnl_cliptest_points4_projecting(vector4f_block *clip, vector4f_block *proj, uint8_t flags_out[],
                                                 uint8_t *or_mask, uint8_t *and_mask, bool test_z);
vector4f_block *_tnl_cliptest_points4(vector4f_block *clip, vector4f_block *proj, uint8_t flags_out[], uint8_t *or_mask,
                                      uint8_t *and_mask, bool test_z);
vector4f_block *_tnl_cliptest_points3(vector4f_block *clip, vector4f_block *proj, uint8_t flags_out[], uint8_t *or_mask,
                                      uint8_t *and_mask, bool test_z);
vector4f_block *_tnl_cliptest_points2(vector4f_block *clip, vector4f_block *proj, uint8_t flags_out[], uint8_t *or_mask,
                                      uint8_t *and_mask, bool test_z);

void _tnl_rescale_normals(const gl_matrix_record *, float scale, const vector4f_block *in, const float *lengths,
                          vector4f_block *out);
void _tnl_normalize_normals(const gl_matrix_record *, float scale, const vector4f_block *in, const float *lengths,
                            vector4f_block *out);
void _tnl_xform_normals(const gl_matrix_record *matrix, float scale, const vector4f_block *in, const float *lengths,
                        vector4f_block *out);
void _tnl_xform_normals_rescale(const gl_matrix_record *matrix, float scale, const vector4f_block *in,
                                const float *lengths, vector4f_block *out);
void _tnl_xform_normals_normalize(const gl_matrix_record *matrix, float scale, const vector4f_block *in,
                                  const float *lengths, vector4f_block *out);
void _tnl_xform_normals_norot(const gl_matrix_record *matrix, float scale, const vector4f_block *in,
                              const float *lengths, vector4f_block *out);
void _tnl_xform_normals_norot_rescale(const gl_matrix_record *matrix, float scale, const vector4f_block *in,
                                      const float *lengths, vector4f_block *out);
void _tnl_xform_normals_norot_normalize(const gl_matrix_record *matrix, float scale, const vector4f_block *in,
                                        const float *lengths, vector4f_block *out);

void _tnl_plane_dot2(float *out, uint32_t out_stride, const vector4f_block *in, const float plane[4]);
void _tnl_plane_dot3(float *out, uint32_t out_stride, const vector4f_block *in, const float plane[4]);
void _tnl_plane_dot4(float *out, uint32_t out_stride, const vector4f_block *in, const float plane[4]);

#endif
