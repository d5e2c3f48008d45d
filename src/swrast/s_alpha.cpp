// The alpha test of a span, compared in the span's colour type.
#include <bit>
#include <cmath>

#include "main/errors.h"
#include "swrast/s_compare.h"
#include "swrast/swrast.h"

namespace {

// Keeps the live fragments whose alpha(i) passes against ref.
template <typename Alpha, typename Ref>
void test_alphas(GLenum func, sw_span *span, Alpha alpha, Ref ref) {
  // The test only clears entries: a fragment that is already dead stays dead, whatever its alpha.
  GLubyte *live = span->arrays->live;
  with_gl_compare(func, [&](auto cmp) {
    for (GLuint i = 0; i < span->end; i++)
      live[i] = live[i] && cmp(alpha(i), ref);
  });
}

}  // namespace

// Returns false when the whole span is rejected. True does not promise survivors, since the
// comparison may have cleared the entire live mask.
bool _swrast_alpha_test(gl_context *ctx, sw_span *span) {
  const GLenum func = ctx->Color.AlphaFunc;
  switch (func) {
  case GL_ALWAYS: return true;
  case GL_NEVER: span->all_live = 0; return false;
  case GL_LESS:
  case GL_EQUAL:
  case GL_LEQUAL:
  case GL_GREATER:
  case GL_NOTEQUAL:
  case GL_GEQUAL: break;
  default: _vorn_report_internal_problem(ctx, "Invalid alpha test in _swrast_alpha_test"); return false;
  }
  const float ref = ctx->Color.AlphaRef;
  sw_span_arrays *a = span->arrays;
  const GLenum type = a->color_type;
  // The reference in the channel units of the colour type.
  const GLuint ref8 = std::bit_cast<GLuint>(0.99609375f * ref + 32768.0f) & 0xFF;
  // Rounded to nearest with halves going up: 0.5 gives 32767.5 and so 32768.
  const GLuint ref16 = GLuint(std::lround(ref * 65535.0f));
  if (span->array_flags & SW_RGBA) {
    if (type == GL_UNSIGNED_BYTE)
      test_alphas(
          func, span, [&](GLuint i) { return GLuint(a->color8[i][3]); }, ref8);
    else if (type == GL_UNSIGNED_SHORT)
      test_alphas(
          func, span, [&](GLuint i) { return GLuint(a->color16[i][3]); }, ref16);
    else
      test_alphas(
          func, span, [&](GLuint i) { return a->attribs[FRAG_ATTRIB_COL0][i][3]; }, ref);
  } else {
    // 64-bit arithmetic keeps step * i from overflowing 32 bits far along the span.
    const int64_t start = span->fx_alpha, step = span->fx_alpha_step;
    auto fixed = [&](GLuint i) { return start + step * int64_t(i); };
    // For float colours a fixed-point 1024 is compared as 0.5; the integer types shift the
    // fraction away and compare whole channel units.
    if (type == GL_FLOAT)
      test_alphas(
          func, span, [&](GLuint i) { return float(fixed(i)) * (1.0f / 2048.0f); }, ref);
    else
      test_alphas(
          func, span, [&](GLuint i) { return fixed(i) >> SW_FIXED_SHIFT; },
          int64_t(type == GL_UNSIGNED_BYTE ? ref8 : ref16));
  }
  // The mask may have holes now, so the span can no longer be treated as fully live, even if all
  // fragments passed.
  span->all_live = 0;
  return true;
}
