/*
 * Works out which GL version a context can claim by testing its extension flags and a few limits
 * against per-version requirement tables. Desktop contexts climb a ladder of levels and keep the
 * last one reached before the first failure. The ES APIs instead test one mandatory list, and ES 1
 * has a second list that only decides the minor number. Every successful path ends in
 * store_version, which writes the numbers and the text together. A nonzero VersionMajor marks the
 * work as done, so the flags and limits must be final before the first successful call.
 */
#include "main/version.h"

#include <cstdio>
#include <cstdlib>

#include "main/errors.h"
#include "main/extensions.h"

namespace {

// clang-format off
#define F VORN_EXTENSION_FLAG

// Each desktop table holds only what its own level adds. Requirements of lower levels are not
// repeated, because derive_desktop has already passed them by the time it reads a later table.
constexpr uint16_t gl13_features[] = {
    F(ARB_multisample),      F(ARB_multitexture),    F(ARB_texture_border_clamp), F(ARB_texture_compression),
    F(ARB_texture_cube_map), F(ARB_texture_env_add), F(ARB_texture_env_combine),  F(ARB_texture_env_dot3),
};
constexpr uint16_t gl14_features[] = {
    F(ARB_depth_texture),    F(ARB_shadow),           F(ARB_texture_env_crossbar), F(ARB_texture_mirrored_repeat),
    F(ARB_window_pos),       F(EXT_blend_color),      F(EXT_blend_func_separate),  F(EXT_blend_minmax),
    F(EXT_blend_subtract),   F(EXT_fog_coord),        F(EXT_multi_draw_arrays),    F(ARB_point_parameters),
    F(EXT_secondary_color),  F(EXT_stencil_wrap),     F(EXT_texture_lod_bias),     F(SGIS_generate_mipmap),
};
constexpr uint16_t gl15_features[] = {F(ARB_occlusion_query), F(ARB_vertex_buffer_object), F(EXT_shadow_funcs)};
constexpr uint16_t gl20_features[] = {
    F(ARB_draw_buffers),   F(ARB_point_sprite),             F(ARB_shader_objects),          F(ARB_vertex_shader),
    F(ARB_fragment_shader), F(ARB_texture_non_power_of_two), F(EXT_blend_equation_separate),
};
constexpr uint16_t gl21_features[] = {F(ARB_pixel_buffer_object), F(EXT_texture_sRGB)};
constexpr uint16_t gl30_features[] = {
    F(ARB_half_float_pixel),       F(ARB_map_buffer_range),     F(VORNX_texture_float),
    F(ARB_texture_rg),             F(ARB_texture_compression_rgtc), F(APPLE_vertex_array_object),
    F(EXT_draw_buffers2),          F(EXT_framebuffer_blit),     F(EXT_framebuffer_multisample),
    F(EXT_framebuffer_object),     F(EXT_framebuffer_sRGB),     F(EXT_packed_depth_stencil),
    F(EXT_packed_float),           F(EXT_texture_array),        F(EXT_texture_integer),
    F(EXT_texture_shared_exponent), F(EXT_transform_feedback),  F(NV_conditional_render),
};
constexpr uint16_t gl31_features[] = {
    F(ARB_copy_buffer),          F(ARB_draw_instanced),   F(ARB_texture_buffer_object),
    F(ARB_uniform_buffer_object), F(NV_primitive_restart), F(ARB_texture_rectangle),
};
constexpr uint16_t gl32_features[] = {
    F(ARB_depth_clamp),       F(ARB_draw_elements_base_vertex), F(ARB_fragment_coord_conventions),
    F(ARB_geometry_shader4),  F(ARB_provoking_vertex),          F(ARB_seamless_cube_map),
    F(ARB_sync),              F(ARB_texture_multisample),       F(ARB_vertex_array_bgra),
};
constexpr uint16_t gl33_features[] = {
    F(ARB_blend_func_extended), F(ARB_explicit_attrib_location), F(ARB_instanced_arrays),
    F(ARB_occlusion_query2),    F(ARB_sampler_objects),          F(ARB_texture_rgb10_a2ui),
    F(ARB_shader_bit_encoding), F(ARB_vertex_type_2_10_10_10_rev), F(ARB_texture_swizzle),
};

// The ES tables stand apart from the desktop ladder, and the ES 2.0 list does not build on this
// one: it repeats shared entries such as ARB_multisample and leaves out the texture environment
// flags.
constexpr uint16_t es10_features[] = {
    F(ARB_multisample),      F(ARB_multitexture),       F(ARB_texture_compression),
    F(ARB_texture_env_add),  F(ARB_texture_env_combine), F(ARB_texture_env_dot3),
};
// Tested only after the ES 1.0 list has passed. A missing flag here lowers the minor version to 0
// and is not reported as a problem.
constexpr uint16_t es11_features[] = {F(ARB_point_parameters), F(SGIS_generate_mipmap), F(ARB_vertex_buffer_object)};
constexpr uint16_t es20_features[] = {
    F(ARB_multisample),        F(ARB_multitexture),          F(ARB_texture_compression),
    F(ARB_texture_cube_map),   F(ARB_texture_mirrored_repeat), F(EXT_blend_color),
    F(EXT_blend_func_separate), F(EXT_blend_minmax),         F(EXT_blend_subtract),
    F(EXT_stencil_wrap),       F(ARB_vertex_buffer_object),  F(ARB_shader_objects),
    F(ARB_vertex_shader),      F(ARB_fragment_shader),       F(ARB_texture_non_power_of_two),
    F(EXT_blend_equation_separate),
};

#undef F
// clang-format on

struct feature_list {
  // Borrowed pointer into one of the constant tables above, so nothing has to free it.
  const uint16_t *flags;
  size_t count;
};

// Taking the array by reference lets the compiler deduce N, so the count follows the table when
// entries are added or removed. For gl15_features it is 3.
template <size_t N>
constexpr feature_list list(const uint16_t (&flags)[N]) {
  return {flags, N};
}

// Stops at the first flag whose byte is zero. An empty list would pass.
bool has_all(const gl_context *ctx, feature_list features) {
  for (size_t i = 0; i < features.count; i++) {
    if (!_vorn_extension_flag_byte(ctx, features.flags[i]))
      return false;
  }
  return true;
}

// What a level needs besides its feature list.
bool gl20_extra(const gl_context *ctx) {
  // Either extension is enough, and a feature list can only express "all of these", so this choice
  // needs a function of its own.
  return ctx->Extensions.EXT_stencil_two_side || ctx->Extensions.ATI_separate_stencil;
}
// A numeric limit rather than a flag: 120 stands for GLSL 1.20, so a context at 110 stays at GL
// 2.0 even with every 2.1 flag set.
bool gl21_extra(const gl_context *ctx) { return ctx->Const.GLSLVersion >= 120; }
bool gl31_extra(const gl_context *ctx) { return ctx->Const.MaxVertexTextureImageUnits >= 16; }

struct gl_level {
  uint32_t major, minor;
  feature_list features;
  // Null when the feature list alone decides the level.
  bool (*extra)(const gl_context *ctx);
};

// Each level also needs every level above it in this list.
constexpr gl_level desktop_levels[] = {
    {1, 3, list(gl13_features), nullptr},    {1, 4, list(gl14_features), nullptr},
    {1, 5, list(gl15_features), nullptr},    {2, 0, list(gl20_features), gl20_extra},
    {2, 1, list(gl21_features), gl21_extra}, {3, 0, list(gl30_features), nullptr},
    {3, 1, list(gl31_features), gl31_extra}, {3, 2, list(gl32_features), nullptr},
    {3, 3, list(gl33_features), nullptr},
};

// The version texts fit easily; 100 bytes as every context allocates them.
constexpr size_t VERSION_TEXT_SIZE = 100;

void store_version(gl_context *ctx, uint32_t major, uint32_t minor, const char *fmt) {
  // The numbers are stored before the allocation. If malloc fails they remain valid, VersionString
  // is null, and later derivations return early because VersionMajor is set.
  ctx->VersionMajor = major;
  ctx->VersionMinor = minor;
  ctx->VersionString = static_cast<char *>(malloc(VERSION_TEXT_SIZE));
  if (ctx->VersionString)
    snprintf(ctx->VersionString, VERSION_TEXT_SIZE, fmt, major, minor, VORN_PRODUCT_VERSION);
}

void derive_desktop(gl_context *ctx) {
  // The floor is 1.2 and is not tested: a context lacking any 1.3 flag still reports 1.2.
  uint32_t major = 1, minor = 2;
  for (const gl_level &level : desktop_levels) {
    // Must leave the loop rather than skip the level, since versions are cumulative. If 1.3 to 1.5
    // pass but neither stencil extension is present, the result is 1.5 even when the 2.1 and 3.0
    // lists are complete.
    if (!has_all(ctx, level.features) || (level.extra && !level.extra(ctx)))
      break;
    major = level.major;
    minor = level.minor;
  }
  store_version(ctx, major, minor, "%u.%u Vorn %s");
}

}  // namespace

void _vorn_derive_gl_version(gl_context *ctx) {
  // Keeps a version that is already set, and keeps store_version from replacing its text with a
  // new allocation.
  if (ctx->VersionMajor)
    return;
  switch (ctx->API) {
  case API_OPENGL: derive_desktop(ctx); break;
  case API_OPENGLES:
    // On failure nothing is stored, so VersionMajor stays 0 and a later call runs the test again.
    if (!has_all(ctx, list(es10_features))) {
      _vorn_report_internal_problem(ctx, "Incomplete OpenGL ES 1.0 support.");
      break;
    }
    store_version(ctx, 1, has_all(ctx, list(es11_features)) ? 1 : 0, "OpenGL ES-CM %u.%u Vorn %s");
    break;
  case API_OPENGLES2:
    if (!has_all(ctx, list(es20_features))) {
      _vorn_report_internal_problem(ctx, "Incomplete OpenGL ES 2.0 support.");
      break;
    }
    // No higher ES 2 level is tested, so the numbers are constant here.
    store_version(ctx, 2, 0, "OpenGL ES %u.%u Vorn %s");
    break;
  default: break;
  }
}
