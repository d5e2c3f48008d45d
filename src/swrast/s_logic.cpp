// The colour logic op over a span, on whole 32-bit words of every live
// fragment: one word per pixel for bytes, two for 16-bit channels, four for
// float bit patterns.
#include <cstring>

#include "main/errors.h"
#include "swrast/swrast.h"

namespace {

template <typename Op>
void logic_words(GLuint n, GLuint words, const GLubyte live[], GLubyte *src, const GLubyte *dst, Op op) {
  for (GLuint i = 0; i < n; i++) {
    if (!live[i])
      continue;
    for (GLuint w = 0; w < words; w++) {
      uint32_t s, d;
      const size_t at = (size_t(i) * words + w) * 4;
      memcpy(&s, src + at, 4);
      memcpy(&d, dst + at, 4);
      const uint32_t r = op(s, d);
      memcpy(src + at, &r, 4);
    }
  }
}

// Calls f with the operation of op; false for a value that is none.
template <typename F>
bool with_logic_op(GLenum op, F f) {
  switch (op) {
  case GL_CLEAR: f([](uint32_t, uint32_t) { return 0u; }); break;
  case GL_AND: f([](uint32_t s, uint32_t d) { return s & d; }); break;
  case GL_AND_REVERSE: f([](uint32_t s, uint32_t d) { return s & ~d; }); break;
  case GL_COPY: break;
  case GL_AND_INVERTED: f([](uint32_t s, uint32_t d) { return ~s & d; }); break;
  case GL_NOOP: f([](uint32_t, uint32_t d) { return d; }); break;
  case GL_XOR: f([](uint32_t s, uint32_t d) { return s ^ d; }); break;
  case GL_OR: f([](uint32_t s, uint32_t d) { return s | d; }); break;
  case GL_NOR: f([](uint32_t s, uint32_t d) { return ~(s | d); }); break;
  case GL_EQUIV: f([](uint32_t s, uint32_t d) { return ~(s ^ d); }); break;
  case GL_INVERT: f([](uint32_t, uint32_t d) { return ~d; }); break;
  case GL_OR_REVERSE: f([](uint32_t s, uint32_t d) { return s | ~d; }); break;
  case GL_COPY_INVERTED: f([](uint32_t s, uint32_t) { return ~s; }); break;
  case GL_OR_INVERTED: f([](uint32_t s, uint32_t d) { return ~s | d; }); break;
  case GL_NAND: f([](uint32_t s, uint32_t d) { return ~(s & d); }); break;
  case GL_SET: f([](uint32_t, uint32_t) { return ~0u; }); break;
  default: return false;
  }
  return true;
}

}  // namespace

void _swrast_apply_logicop_to_span(gl_context *ctx, gl_renderbuffer_record *rb, sw_span *span) {
  sw_span_arrays *a = span->arrays;
  const auto *dst = static_cast<const GLubyte *>(_swrast_read_dest_colors(ctx, rb, span));
  const GLuint words = _swrast_color_element_size(a->color_type) / 4;
  auto *src = static_cast<GLubyte *>(a->color);
  if (!with_logic_op(ctx->Color.LogicOp, [&](auto op) { logic_words(span->end, words, a->live, src, dst, op); }))
    _vorn_report_internal_problem(ctx, "bad logicop mode");
}
