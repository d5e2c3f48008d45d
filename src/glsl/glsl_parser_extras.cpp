/*
 * Builds the record that one GLSL compile carries, applies #version and #extension to it, and
 * writes its log. The options are first copied out of the GL context; the constructor then derives
 * the default version, the accepted versions and the limits from that copy. The directive handlers
 * depend on those results and change the same record as the parse goes on. Errors and warnings
 * share one log, but only an error marks the compile as failed. Extensions are handled through
 * tables of member pointers, so most changes to them are changes to a row.
 */
#include "glsl/glsl_parser_extras.h"

#include "glsl/glsl_symbol_table.h"
#include "util/ralloc.h"
#include "main/mtypes.h"

#include <assert.h>
#include <stdarg.h>
#include <string.h>

namespace {

/* The context's flags of the extensions, in `glsl_context_extension` order. */
constexpr uint8_t gl_extension_flags::*context_extension_member[] = {
    &gl_extension_flags::ARB_ES2_compatibility,
    &gl_extension_flags::ARB_explicit_attrib_location,
    &gl_extension_flags::ARB_fragment_coord_conventions,
    &gl_extension_flags::ARB_shader_stencil_export,
    &gl_extension_flags::EXT_texture_array,
};
// Catches a missing or surplus row at build time. It can't catch rows in the wrong order, which
// would silently swap two extensions.
static_assert(sizeof context_extension_member / sizeof context_extension_member[0] == GLSL_CTX_EXTENSION_COUNT);

bool context_has(const _vorn_glsl_parse_state *state, glsl_context_extension which) {
  return state->ctx_extensions[which];
}

/* "1.10, 1.20, and 1.30": every tenth version from first to last. */
const char *supported_versions_text(void *mem_ctx, unsigned first, unsigned last) {
  // Starts as an empty string because the appends extend it, and they take its address since the
  // text may move as it grows. If `last` is below `first`, the result stays empty.
  char *text = ralloc_copy_string(mem_ctx, "");
  for (unsigned v = first; v <= last; v += 10) {
    // The last version is the one whose successor would pass `last`. From 100 to 120 this gives
    // "1.00 ES, 1.10, and 1.20".
    const char *separator = v == first ? "" : (v + 10 > last ? ", and " : ", ");
    ralloc_format_append(&text, "%s%u.%02u%s", separator, v / 100, v % 100, v == 100 ? " ES" : "");
  }
  return text;
}

const char *version_name(void *mem_ctx, unsigned version, bool es) {
  // The minor part is padded to two digits: 130 gives "GLSL 1.30" and 100 with `es` gives "GLSL ES
  // 1.00".
  return ralloc_format(mem_ctx, "GLSL%s %u.%02u", es ? " ES" : "", version / 100, version % 100);
}

void report(const YYLTYPE *locp, _vorn_glsl_parse_state *state, const char *kind, const char *fmt, va_list args) {
  ralloc_format_append(&state->log_text, "%u:%u(%u): %s: ", locp->source, locp->first_line, locp->first_column, kind);
  ralloc_vasprintf_append(&state->log_text, fmt, args);
  ralloc_append(&state->log_text, "\n");
}

/* What an #extension name means to this compiler. */
struct directive_extension {
  const char *name;
  bool fragment_only; /* other stages: unsupported, nothing changes */
  int context_flag;   /* a glsl_context_extension, or -1: always supported */
  bool _vorn_glsl_parse_state::*on;
  bool _vorn_glsl_parse_state::*warns;
};

using S = _vorn_glsl_parse_state;

// One row per extension a shader can name. The name must match the directive exactly, and the last
// two members are the flags that the directive switches.
constexpr directive_extension directive_extensions[] = {
    {"GL_ARB_draw_buffers", true, -1, &S::draw_buffers_on, &S::draw_buffers_warns},
    {"GL_ARB_explicit_attrib_location", false, GLSL_CTX_ARB_explicit_attrib_location, &S::explicit_location_on,
     &S::explicit_location_warns},
    {"GL_ARB_fragment_coord_conventions", false, GLSL_CTX_ARB_fragment_coord_conventions, &S::coord_conventions_on,
     &S::coord_conventions_warns},
    {"GL_ARB_texture_rectangle", false, -1, &S::texture_rectangle_on, &S::texture_rectangle_warns},
    {"GL_EXT_texture_array", false, GLSL_CTX_EXT_texture_array, &S::texture_array_on, &S::texture_array_warns},
    {"GL_ARB_shader_stencil_export", true, GLSL_CTX_ARB_shader_stencil_export, &S::stencil_export_on,
     &S::stencil_export_warns},
};

enum class behavior { warn, require, enable, disable };

bool parse_behavior(const char *word, behavior *out) {
  static constexpr struct {
    const char *word;
    behavior value;
  } words[] = {{"warn", behavior::warn},
               {"require", behavior::require},
               {"enable", behavior::enable},
               {"disable", behavior::disable}};
  // The match is exact and case-sensitive; `out` is left unset when no word fits, so callers must
  // test the result first.
  for (const auto &w : words) {
    if (strcmp(word, w.word) == 0) {
      *out = w.value;
      return true;
    }
  }
  return false;
}

/* Sets the extension's bits when the stage allows it; true when the
 * extension is supported. */
bool apply_extension(const char *name, behavior b, _vorn_glsl_parse_state *state) {
  for (const directive_extension &ext : directive_extensions) {
    if (strcmp(name, ext.name) != 0)
      continue;
    // Leaves before any flag is written, so naming a fragment-only extension in another stage has
    // no effect on the state.
    if (ext.fragment_only && state->stage != FRAGMENT_TARGET)
      return false;
    // "warn" also switches the extension on: it gives on and warns, "enable" and "require" give on
    // without warns, and "disable" clears both.
    state->*ext.on = b != behavior::disable;
    state->*ext.warns = b == behavior::warn;
    // The sign test must come first, since -1 is no index into the context's switches.
    return ext.context_flag < 0 || context_has(state, static_cast<glsl_context_extension>(ext.context_flag));
  }
  return false;
}

}  // namespace

bool _vorn_glsl_context_has_extension(const gl_extension_flags *flags, glsl_context_extension which) {
  // Any nonzero byte counts as on.
  return flags != nullptr && flags->*context_extension_member[which] != 0;
}

uint8_t *_vorn_glsl_context_extension_flag(gl_extension_flags *flags, glsl_context_extension which) {
  // Unlike the query above, this has no answer for a null block: `flags` must point to one. The
  // result points into that block and lives as long as it does.
  return &(flags->*context_extension_member[which]);
}

void *_vorn_glsl_parse_state::operator new(size_t size, void *mem_ctx) {
  // `mem_ctx` owns the state, so releasing the owner frees the state with it.
  void *mem = ralloc_alloc_zeroed(mem_ctx, size);
  assert(mem != nullptr);
  return mem;
}

void _vorn_glsl_parse_state::operator delete(void *ptr) { ralloc_release(ptr); }

// The counterpart of the placement new, which the language calls if the constructor throws.
void _vorn_glsl_parse_state::operator delete(void *ptr, void *) { ralloc_release(ptr); }

glsl_compile_options _vorn_glsl_compile_options(const gl_context *ctx) {
  // Everything is copied by value, so later changes to the context don't reach a compile that
  // already has its options.
  glsl_compile_options o;
  o.api = ctx->API;
  o.glsl_version = ctx->Const.GLSLVersion;
  for (unsigned e = 0; e < GLSL_CTX_EXTENSION_COUNT; e++)
    o.extensions[e] = _vorn_glsl_context_has_extension(&ctx->Extensions, glsl_context_extension(e));
  const gl_constants &c = ctx->Const;
  o.max_lights = c.MaxLights;
  o.max_clip_planes = c.MaxClipPlanes;
  o.max_texture_units = c.MaxTextureUnits;
  o.max_texture_coords = c.MaxTextureCoordUnits;
  o.max_vertex_attribs = c.VertexProgram.MaxAttribs;
  o.max_vertex_uniform_components = c.VertexProgram.MaxUniformComponents;
  // The context counts varyings in vectors of four, the compiler in floats: 16 become 64.
  o.max_varying_floats = c.MaxVarying * 4;
  o.max_vertex_texture_image_units = c.MaxVertexTextureImageUnits;
  o.max_combined_texture_image_units = c.MaxCombinedTextureImageUnits;
  o.max_texture_image_units = c.MaxTextureImageUnits;
  o.max_fragment_uniform_components = c.FragmentProgram.MaxUniformComponents;
  o.max_draw_buffers = c.MaxDrawBuffers;
  return o;
}

_vorn_glsl_parse_state::_vorn_glsl_parse_state(const glsl_compile_options &options, GLenum shader_type, void *mem_ctx) {
  switch (shader_type) {
  case GL_VERTEX_SHADER: stage = VERTEX_TARGET; break;
  case GL_GEOMETRY_SHADER: stage = GEOMETRY_TARGET; break;
  case GL_FRAGMENT_SHADER: stage = FRAGMENT_TARGET; break;
  // Any other shader type keeps the member's initial value, the vertex stage.
  default: break;
  }

  // The table and the log belong to `mem_ctx`, not to this state, so they can outlive it. The
  // version texts made below belong to the state and go with it.
  symtab = new (mem_ctx) glsl_symbol_table;
  log_text = ralloc_copy_string(mem_ctx, "");

  const bool es2 = options.api == API_OPENGLES2;
  const bool desktop = options.api == API_OPENGL;
  // The version in force until a #version directive changes it. `is_es` is set with it because
  // version_name needs both.
  glsl_version = es2 ? 100 : 110;
  is_es = es2;
  texture_rectangle_on = !es2;
  version_text = version_name(this, glsl_version, is_es);

  for (unsigned e = 0; e < GLSL_CTX_EXTENSION_COUNT; e++)
    ctx_extensions[e] = options.extensions[e];
  // Copies only the base part with the limits; the API, version and extension members of the
  // options are not part of it.
  static_cast<glsl_compile_limits &>(*this) = options;

  // Reads `ctx_extensions`, so the loop that fills it has to run first.
  const bool es2_compat = context_has(this, GLSL_CTX_ARB_ES2_compatibility);
  supports_es100 = es2 || es2_compat;
  supports_110 = desktop;
  supports_120 = desktop && options.glsl_version >= 120;
  supports_130 = desktop && options.glsl_version >= 130;

  // The range only feeds the error text. An ES2 context gives 100 to 100, and a desktop context at
  // 130 gives 110 to 130, or 100 to 130 with ES2 compatibility.
  const unsigned first = es2 || es2_compat ? 100 : 110;
  const unsigned last = es2 ? 100 : (desktop ? options.glsl_version : 100);
  supported_text = supported_versions_text(this, first, last);
}

void _vorn_glsl_report_error(const YYLTYPE *locp, _vorn_glsl_parse_state *state, const char *fmt, ...) {
  // Only the flag records the failure. Control returns to the caller, so one compile can collect
  // several errors.
  state->failed = true;
  va_list args;
  va_start(args, fmt);
  report(locp, state, "error", fmt, args);
  va_end(args);
}

void _vorn_glsl_report_warning(const YYLTYPE *locp, _vorn_glsl_parse_state *state, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  report(locp, state, "warning", fmt, args);
  va_end(args);
}

const char *_vorn_glsl_stage_name(glsl_parse_target stage) {
  switch (stage) {
  case VERTEX_TARGET: return "vertex";
  case GEOMETRY_TARGET: return "geometry";
  case FRAGMENT_TARGET: return "fragment";
  }
  // Reached by values outside the enumeration, which the switch lets through.
  return "unknown";
}

void _vorn_glsl_handle_version_directive(int version, const YYLTYPE *locp, _vorn_glsl_parse_state *state) {
  bool supported = false;
  switch (version) {
  case 100:
    state->is_es = true;
    supported = state->supports_es100;
    break;
  case 110: supported = state->supports_110; break;
  case 120: supported = state->supports_120; break;
  case 130: supported = state->supports_130; break;
  default: break;
  }
  // Recorded even when the version is refused, since the parse goes on and the message needs the
  // name. The name comes after the switch because 100 sets `is_es`.
  state->glsl_version = static_cast<unsigned>(version);
  state->version_text = version_name(state, state->glsl_version, state->is_es);
  if (!supported)
    _vorn_glsl_report_error(locp, state, "%s is not supported. Supported versions are: %s\n", state->version_text,
                            state->supported_text);
}

bool _vorn_glsl_handle_extension_directive(const char *name, const YYLTYPE *name_locp, const char *behavior_word,
                                           const YYLTYPE *behavior_locp, _vorn_glsl_parse_state *state) {
  behavior b;
  // The behaviour is checked before the name, so a bad word is an error even for an extension that
  // is unknown.
  if (!parse_behavior(behavior_word, &b)) {
    _vorn_glsl_report_error(behavior_locp, state, "Unknown extension behavior `%s'", behavior_word);
    return false;
  }

  if (strcmp(name, "all") == 0) {
    if (b == behavior::enable || b == behavior::require) {
      _vorn_glsl_report_error(name_locp, state, "Cannot %s all extensions",
                              b == behavior::enable ? "enable" : "require");
      return false;
    }
    return true;
  }

  if (apply_extension(name, b, state))
    return true;

  const char *stage = _vorn_glsl_stage_name(state->stage);
  // Only "require" makes a missing extension an error that stops the parse. The other behaviours
  // log a warning and go on.
  if (b == behavior::require) {
    _vorn_glsl_report_error(name_locp, state, "extension `%s' unsupported in %s shader", name, stage);
    return false;
  }
  _vorn_glsl_report_warning(name_locp, state, "extension `%s' unsupported in %s shader", name, stage);
  return true;
}
