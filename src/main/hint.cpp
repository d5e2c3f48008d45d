// Hints and multisample coverage. Hints are stored for the driver to read;
// the coverage value is clamped to [0, 1].
#include "main/hint.h"

#include <algorithm>
#include <iterator>

#include "main/context.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "main/state_entry.h"

namespace {

// A single table pairs hint targets with the gl_hint_state fields that hold them, and both the
// initializer and _vorn_Hint go through it, so a row added there gets its default and is accepted
// at once. The two setters first refuse calls between begin and end, then flush stored vertices
// before they touch the context, so that queued vertices are drawn with the old state. A NewState
// bit then marks what changed.
struct hint_row {
  GLenum target;
  GLenum gl_hint_state::*member;
  // When set, the target is an invalid enum unless ARB_fragment_shader is on.
  bool needs_fragment_shader;
};

constexpr hint_row hint_rows[] = {
    {GL_PERSPECTIVE_CORRECTION_HINT, &gl_hint_state::PerspectiveCorrection, false},
    {GL_POINT_SMOOTH_HINT, &gl_hint_state::PointSmooth, false},
    {GL_LINE_SMOOTH_HINT, &gl_hint_state::LineSmooth, false},
    {GL_POLYGON_SMOOTH_HINT, &gl_hint_state::PolygonSmooth, false},
    {GL_FOG_HINT, &gl_hint_state::Fog, false},
    {GL_CLIP_VOLUME_CLIPPING_HINT_EXT, &gl_hint_state::ClipVolumeClipping, false},
    {GL_TEXTURE_COMPRESSION_HINT, &gl_hint_state::TextureCompression, false},
    {GL_GENERATE_MIPMAP_HINT, &gl_hint_state::GenerateMipmap, false},
    {GL_FRAGMENT_SHADER_DERIVATIVE_HINT, &gl_hint_state::FragmentShaderDerivative, true},
};

}  // namespace

void _vorn_init_hint_state(gl_context *ctx) {
  for (const hint_row &row : hint_rows)
    ctx->Hint.*row.member = GL_DONT_CARE;
}

void _vorn_init_multisample_state(gl_context *ctx) {
  gl_multisample_state &m = ctx->Multisample;
  // Resets the whole record, so the assignments below must follow it or be lost.
  m = gl_multisample_state{};
  m.Enabled = 1;
  m.SampleCoverageValue = 1.0f;
}

void _vorn_Hint(GLenum target, GLenum mode) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (mode != GL_DONT_CARE && mode != GL_FASTEST && mode != GL_NICEST) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glHint(mode)");
    return;
  }
  const hint_row *row = std::find_if(std::begin(hint_rows), std::end(hint_rows),
                                     [target](const hint_row &r) { return r.target == target; });
  // The end test comes first, so row is never read when no target matched.
  if (row == std::end(hint_rows) || (row->needs_fragment_shader && !ctx->Extensions.ARB_fragment_shader)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glHint(target)");
    return;
  }
  GLenum &stored = ctx->Hint.*row->member;
  // An unchanged hint leaves before the flush, so repeating one costs no draw and no driver call.
  if (stored == mode)
    return;
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_HINT;
  stored = mode;
  if (ctx->Driver.Hint)
    ctx->Driver.Hint(ctx, target, mode);
}

void _vorn_SampleCoverage(GLclampf value, GLboolean invert) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_MULTISAMPLE;
  ctx->Multisample.SampleCoverageInvert = invert;
  // NaN is no coverage value; it becomes 0 like any value below the range.
  ctx->Multisample.SampleCoverageValue = value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
}
