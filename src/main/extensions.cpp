/*
 * Tracks which GL extensions a context offers as flag bytes inside ctx->Extensions, and derives
 * the extension string, the count and the name by index from those bytes. The table expanded from
 * extensions.def ties a public name to a byte offset and a mask of APIs, so switching by name and
 * raising a whole list by offset write the same bytes. The reset wipes the block, so it has to run
 * before any enabling. The environment override is applied while the string is being built. Once
 * ctx->ExtensionString is set, switching by name is refused; a successful switch discards the
 * cached count.
 */
#include "main/extensions.h"

#include <cstdlib>
#include <cstring>

#include "main/errors.h"
#include "util/imports.h"

// The rows come from extensions.def through the VORN_EXTENSION macro, which turns the member name
// into a byte offset at compile time. The loops below stop at the null Name and use no row count,
// so that row must stay last.
const gl_extension_row _vorn_extension_table[] = {
#define VORN_EXTENSION(name, flag, apis) {name, VORN_EXTENSION_FLAG(flag), static_cast<uint8_t>(apis)},
#include "main/extensions.def"
#undef VORN_EXTENSION
    {nullptr, 0, 0},
};

static_assert(VORN_EXTENSION_FLAG(dummy_true) == 1 && VORN_EXTENSION_FLAG(dummy_false) == 2,
              "other modules read the always-on and never-listed bytes by position");

namespace {

// clang-format off
#define F VORN_EXTENSION_FLAG

// Offsets that _vorn_reset_extension_flags raises for every context before any other list is
// applied. An entry is an offset and not a pointer, so one constant list serves all contexts.
constexpr uint16_t default_on_flags[] = {
    F(ARB_copy_buffer),         F(ARB_draw_buffers),       F(ARB_multisample),
    F(ARB_texture_compression), F(ARB_transpose_matrix),   F(ARB_vertex_buffer_object),
    F(ARB_window_pos),          F(EXT_abgr),               F(EXT_bgra),
    F(EXT_compiled_vertex_array), F(EXT_copy_texture),     F(EXT_draw_range_elements),
    F(EXT_multi_draw_arrays),   F(EXT_packed_pixels),      F(EXT_polygon_offset),
    F(EXT_rescale_normal),      F(EXT_separate_specular_color), F(EXT_subtexture),
    F(EXT_texture),             F(EXT_texture3D),          F(EXT_texture_object),
    F(EXT_vertex_array),        F(OES_read_format),        F(OES_standard_derivatives),
    F(APPLE_packed_pixels),     F(IBM_multimode_draw_arrays), F(IBM_rasterpos_clip),
    F(NV_light_max_exponent),   F(NV_texgen_reflection),   F(SGIS_generate_mipmap),
    F(EXT_texture_edge_clamp),  F(SGIS_texture_lod),
};

// Three of these four also stand in the 1.4 list. Such overlaps do no harm, because set_flags
// stores 1 whatever the byte held before.
constexpr uint16_t imaging_blend_flags[] = {
    F(EXT_blend_color), F(EXT_blend_logic_op), F(EXT_blend_minmax), F(EXT_blend_subtract),
};

constexpr uint16_t gl13_flags[] = {
    F(ARB_multitexture),        F(ARB_texture_border_clamp), F(ARB_texture_cube_map),
    F(ARB_texture_env_combine), F(ARB_texture_env_dot3),     F(ARB_texture_env_add),
};

constexpr uint16_t gl14_flags[] = {
    F(ARB_depth_texture),   F(ARB_shadow),          F(ARB_texture_env_crossbar), F(ARB_texture_mirrored_repeat),
    F(ARB_window_pos),      F(EXT_blend_color),     F(EXT_blend_func_separate),  F(EXT_blend_minmax),
    F(EXT_blend_subtract),  F(EXT_fog_coord),       F(ARB_point_parameters),     F(EXT_secondary_color),
    F(EXT_stencil_wrap),    F(EXT_texture_lod_bias),
};

constexpr uint16_t gl15_flags[] = {F(ARB_occlusion_query), F(EXT_shadow_funcs)};

constexpr uint16_t gl20_flags[] = {
    F(ARB_fragment_shader),         F(ARB_point_sprite),   F(EXT_blend_equation_separate),
    F(ARB_texture_non_power_of_two), F(ARB_shader_objects), F(ARB_shading_language_100),
    F(EXT_stencil_two_side),        F(ARB_vertex_shader),
};

constexpr uint16_t gl21_flags[] = {F(ARB_pixel_buffer_object), F(EXT_texture_sRGB)};

// FXT1 and S3TC are left out on purpose: _vorn_enable_sw_extensions switches them on by name, and
// S3TC depends on a library found at run time.
constexpr uint16_t sw_flags[] = {
    F(ARB_depth_clamp), F(ARB_depth_texture), F(ARB_draw_elements_base_vertex), F(ARB_explicit_attrib_location),
    F(ARB_fragment_coord_conventions), F(ARB_fragment_program), F(ARB_fragment_program_shadow),
    F(ARB_fragment_shader), F(ARB_framebuffer_object), F(ARB_half_float_pixel), F(ARB_half_float_vertex),
    F(ARB_map_buffer_range), F(ARB_multitexture), F(ARB_occlusion_query), F(ARB_point_sprite),
    F(ARB_shader_objects), F(EXT_separate_shader_objects), F(ARB_shading_language_100), F(ARB_shadow),
    F(ARB_shadow_ambient), F(ARB_texture_border_clamp), F(ARB_texture_cube_map), F(ARB_texture_env_combine),
    F(ARB_texture_env_crossbar), F(ARB_texture_env_dot3), F(ARB_texture_mirrored_repeat),
    F(ARB_texture_non_power_of_two), F(ARB_texture_rg), F(ARB_vertex_array_object), F(ARB_vertex_program),
    F(ARB_vertex_shader), F(ARB_sync), F(APPLE_vertex_array_object), F(APPLE_object_purgeable),
    F(ATI_envmap_bumpmap), F(ATI_fragment_shader), F(ATI_texture_env_combine3), F(ATI_texture_mirror_once),
    F(ATI_separate_stencil), F(EXT_blend_color), F(EXT_blend_equation_separate), F(EXT_blend_func_separate),
    F(EXT_blend_logic_op), F(EXT_blend_minmax), F(EXT_blend_subtract), F(EXT_depth_bounds_test),
    F(EXT_draw_buffers2), F(EXT_fog_coord), F(EXT_framebuffer_object), F(EXT_framebuffer_blit),
    F(EXT_framebuffer_multisample), F(EXT_packed_depth_stencil), F(EXT_paletted_texture),
    F(ARB_pixel_buffer_object), F(ARB_point_parameters), F(ARB_provoking_vertex), F(EXT_shadow_funcs),
    F(EXT_secondary_color), F(EXT_shared_texture_palette), F(EXT_stencil_wrap), F(EXT_stencil_two_side),
    F(EXT_texture_array), F(ARB_texture_env_add), F(EXT_texture_env_combine), F(EXT_texture_env_dot3),
    F(EXT_texture_mirror_clamp), F(EXT_texture_lod_bias), F(EXT_texture_sRGB), F(ARB_texture_swizzle),
    F(ARB_vertex_array_bgra), F(VORN_pack_invert), F(VORN_resize_buffers), F(VORN_texture_array),
    F(VORN_ycbcr_texture), F(NV_blend_square), F(NV_conditional_render), F(NV_point_sprite),
    F(NV_texture_env_combine4), F(ARB_texture_rectangle), F(NV_vertex_program), F(NV_vertex_program1_1),
    F(NV_fragment_program), F(NV_fragment_program_option), F(SGI_texture_color_table),
    F(EXT_texture_edge_clamp), F(EXT_gpu_program_parameters),
};

#undef F
// clang-format on

template <size_t N>
void set_flags(gl_context *ctx, const uint16_t (&flags)[N]) {
  // The array length is deduced as N, so a list can grow or shrink without a count to keep in
  // step.
  for (uint16_t flag : flags)
    _vorn_extension_flag_byte(ctx, flag) = 1;
}

// Exact, case-sensitive search in table order. A null name and an unknown name both give null, so
// callers need a single test.
const gl_extension_row *find_row(const char *name) {
  if (!name)
    return nullptr;
  for (const gl_extension_row *row = _vorn_extension_table; row->Name; row++) {
    if (strcmp(row->Name, name) == 0)
      return row;
  }
  return nullptr;
}

// Space and tab separate the tokens of the override; any other character, a newline included,
// becomes part of a token.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Longest name an override token may hold.
constexpr size_t MAX_OVERRIDE_TOKEN = 999;

}  // namespace

void _vorn_reset_extension_flags(gl_context *ctx) {
  // This also clears dummy_true, so the next line must raise it again; otherwise all the rows tied
  // to that byte would drop out of the advertised set.
  memset(&ctx->Extensions, 0, sizeof ctx->Extensions);
  ctx->Extensions.dummy_true = 1;
  set_flags(ctx, default_on_flags);
  // Zero stands for "not counted yet", so the next request for the count walks the table again.
  ctx->ExtensionCount = 0;
}

bool _vorn_set_extension_by_name(gl_context *ctx, const char *name, bool state) {
  const char *shown = name ? name : "(null)";
  // The application may already hold the string, and a later change would make the flags disagree
  // with what it was told.
  if (ctx->ExtensionString) {
    _vorn_report_internal_problem(ctx, "Trying to enable/disable extension after glGetString(GL_EXTENSIONS): %s",
                                  shown);
    return false;
  }
  const gl_extension_row *row = find_row(name);
  if (!row) {
    _vorn_report_internal_problem(ctx, "Trying to enable/disable unknown extension %s", shown);
    return false;
  }
  // Permanently enabled rows share one byte, so clearing it for one name would switch off the
  // others too. Asking to enable such a row succeeds without a write.
  if (row->Flag == VORN_EXTENSION_FLAG(dummy_true)) {
    if (state)
      return true;
    _vorn_report_internal_problem(ctx, "Trying to disable a permanently enabled extension: %s", shown);
    return false;
  }
  _vorn_extension_flag_byte(ctx, row->Flag) = state ? 1 : 0;
  // The cached count may no longer match the flags, so it is dropped and rebuilt on demand.
  ctx->ExtensionCount = 0;
  return true;
}

void _vorn_switch_on_extension(gl_context *ctx, const char *name) {
  if (!_vorn_set_extension_by_name(ctx, name, true))
    _vorn_report_internal_problem(ctx, "Trying to enable unknown extension: %s", name ? name : "(null)");
}

void _vorn_switch_off_extension(gl_context *ctx, const char *name) {
  if (!_vorn_set_extension_by_name(ctx, name, false))
    _vorn_report_internal_problem(ctx, "Trying to disable unknown extension: %s", name ? name : "(null)");
}

void _vorn_enable_imaging_blend_extensions(gl_context *ctx) { set_flags(ctx, imaging_blend_flags); }
void _vorn_enable_gl13_extensions(gl_context *ctx) { set_flags(ctx, gl13_flags); }
void _vorn_enable_gl14_extensions(gl_context *ctx) { set_flags(ctx, gl14_flags); }
void _vorn_enable_gl15_extensions(gl_context *ctx) { set_flags(ctx, gl15_flags); }
void _vorn_enable_gl20_extensions(gl_context *ctx) { set_flags(ctx, gl20_flags); }
void _vorn_enable_gl21_extensions(gl_context *ctx) { set_flags(ctx, gl21_flags); }

void _vorn_enable_sw_extensions(gl_context *ctx) {
  set_flags(ctx, sw_flags);
  // Going by name takes the flag from the table row and drops the cached count. It also means the
  // call is refused, with a report, once the extension string exists.
  _vorn_switch_on_extension(ctx, "GL_3DFX_texture_compression_FXT1");
  if (ctx->DxtnLibraryLoaded) {
    _vorn_switch_on_extension(ctx, "GL_EXT_texture_compression_s3tc");
    _vorn_switch_on_extension(ctx, "GL_S3_s3tc");
  }
}

// Gives the raw flag byte and ignores the API mask, so it can be nonzero for a row that
// advertised() leaves out for this context.
uint8_t _vorn_extension_is_enabled(const gl_context *ctx, const char *name) {
  const gl_extension_row *row = find_row(name);
  return row ? _vorn_extension_flag_byte(ctx, row->Flag) : 0;
}

namespace {

// A row the context advertises: its flag is set and it is listed for the
// context's API. GL_EXTENSIONS, GL_NUM_EXTENSIONS and glGetStringi agree
// through this one test.
bool advertised(const gl_context *ctx, const gl_extension_row *row) {
  // Bit n of Apis belongs to API kind n. With ctx->API equal to 2 the mask is 1u << 2 = 4, and a
  // row whose Apis is 3 is hidden even if its flag is set.
  return (row->Apis & (1u << ctx->API)) && _vorn_extension_flag_byte(ctx, row->Flag);
}

}  // namespace

GLuint _vorn_count_enabled_extensions(gl_context *ctx) {
  // A context that advertises nothing also stores 0 here; it is then recounted on each call, with
  // the same result.
  if (ctx->ExtensionCount == 0) {
    GLuint count = 0;
    for (const gl_extension_row *row = _vorn_extension_table; row->Name; row++)
      count += advertised(ctx, row) ? 1 : 0;
    ctx->ExtensionCount = count;
  }
  return ctx->ExtensionCount;
}

const char *_vorn_enabled_extension_name(const gl_context *ctx, GLuint index) {
  for (const gl_extension_row *row = _vorn_extension_table; row->Name; row++) {
    // The index counts advertised rows only, in table order. For index 1 and rows on, off, on: the
    // first compares 1 and lowers it to 0, the second fails the test before the decrement, and the
    // third is returned.
    if (advertised(ctx, row) && index-- == 0)
      return row->Name;
  }
  return nullptr;
}

// The extra byte from calloc is the terminator. Since first is freed on success and on failure
// alike, a caller must replace its pointer with the result and not use the old one again.
char *_vorn_concat_strings(char *first, const char *second) {
  const size_t a = first ? strlen(first) : 0;
  const size_t b = second ? strlen(second) : 0;
  auto *text = static_cast<char *>(calloc(a + b + 1, 1));
  if (text) {
    if (a)
      memcpy(text, first, a);
    if (b)
      memcpy(text + a, second, b);
  }
  free(first);
  return text;
}

// Reads the variable in one pass, collecting characters until a blank or the end closes a token.
// For "-GL_EXT_bgra GL_foo" the first token clears a flag, and the second, if no row has that
// name, comes back as "GL_foo" for the caller to append.
char *get_extension_override(gl_context *ctx) {
  const char *value = _vorn_read_env("VORN_EXTENSION_OVERRIDE");
  if (!value)
    return nullptr;

  char *unknown = nullptr;
  char token[MAX_OVERRIDE_TOKEN + 1];
  size_t length = 0;
  bool disable = false;
  bool too_long = false;
  for (const char *p = value;; p++) {
    if (*p && !is_blank(*p)) {
      if (*p == '-')
        disable = true;
      else if (length < MAX_OVERRIDE_TOKEN)
        token[length++] = *p;
      else
        too_long = true;
      continue;
    }
    token[length] = '\0';
    if (too_long) {
      // A cut-off name could match some other row: drop the whole token.
      _vorn_report_internal_problem(ctx, "Ignoring an extension name longer than %zu characters: %.40s...",
                                    MAX_OVERRIDE_TOKEN, token);
    } else if (length > 0 && !_vorn_set_extension_by_name(ctx, token, !disable) && !disable) {
      // Only names to turn on are advertised; a refused removal must not
      // add the name it tried to remove.
      if (unknown)
        unknown = _vorn_concat_strings(unknown, " ");
      unknown = _vorn_concat_strings(unknown, token);
    }
    // The last token has no blank behind it, so the end of the text is tested only after that
    // token has been applied.
    if (!*p)
      break;
    length = 0;
    disable = false;
    too_long = false;
  }
  return unknown;
}

char *_vorn_build_extension_string(gl_context *ctx) {
  // The override has to come first, because it changes the flags that both passes below read. The
  // passes share the advertised() test, so the size measured by one fits what the other writes.
  char *extra = get_extension_override(ctx);

  size_t length = extra ? strlen(extra) : 0;
  for (const gl_extension_row *row = _vorn_extension_table; row->Name; row++) {
    if (advertised(ctx, row))
      length += strlen(row->Name) + 1;
  }

  // Names are counted with one trailing blank: lengths 6 and 8 give 7 + 9 = 16, plus 1 for the
  // terminator that calloc leaves. The override's names follow directly after the last blank.
  auto *text = static_cast<char *>(calloc(length + 1, 1));
  if (text) {
    char *out = text;
    for (const gl_extension_row *row = _vorn_extension_table; row->Name; row++) {
      if (advertised(ctx, row)) {
        const size_t n = strlen(row->Name);
        memcpy(out, row->Name, n);
        out[n] = ' ';
        out += n + 1;
      }
    }
    if (extra)
      memcpy(out, extra, strlen(extra));
  }
  free(extra);
  return text;
}
