// The x86-64 point transforms that _tnl_init_x86_64_transforms installs in
// the four-component row of _tnl_point_transform_table (unless VORN_NO_ASM
// is set).
#ifndef VORN_VECTOR_MATH_M_XFORM_X86_64_H
#define VORN_VECTOR_MATH_M_XFORM_X86_64_H

#include <cstdint>

#include "vector_math/m_xform.h"

// With VORN_DEBUG set, the message goes to the debug log.
void _tnl_x86_64_debug_message(const char *message);

#if defined(__x86_64__)
// CPUID with the leaf in regs[0] and subleaf in regs[2]; EAX, EBX, ECX,
// EDX come back in regs[0..3].
void _tnl_cpuid(uint32_t regs[4]);

void _tnl_sse_xform_points4_general(vector4f_block *to, const float m[16], const vector4f_block *from);
void _tnl_sse_xform_points4_identity(vector4f_block *to, const float m[16], const vector4f_block *from);
void _tnl_sse_xform_points4_3d(vector4f_block *to, const float m[16], const vector4f_block *from);
void _tnl_3dnow_xform_points4_3d_no_rot(vector4f_block *to, const float m[16], const vector4f_block *from);
void _tnl_3dnow_xform_points4_perspective(vector4f_block *to, const float m[16], const vector4f_block *from);
void _tnl_3dnow_xform_points4_2d_no_rot(vector4f_block *to, const float m[16], const vector4f_block *from);
void _tnl_3dnow_xform_points4_2d(vector4f_block *to, const float m[16], const vector4f_block *from);
#endif

#endif
