// The scissor box. Enabling the test is glEnable's; the drawing bounds the
// box clips are derived from it in the state update.
#include "main/scissor.h"

#include "main/context.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "main/state_entry.h"

void _vorn_init_scissor_state(gl_context *ctx) {
  gl_scissor_state &s = ctx->Scissor;
  s.Enabled = 0;
  s.X = s.Y = 0;
  s.Width = s.Height = 0;
}

void _vorn_store_scissor(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height) {
  gl_scissor_state &s = ctx->Scissor;
  if (s.X == x && s.Y == y && s.Width == width && s.Height == height)
    return;
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_SCISSOR;
  s.X = x;
  s.Y = y;
  s.Width = width;
  s.Height = height;
  if (ctx->Driver.Scissor)
    ctx->Driver.Scissor(ctx, x, y, width, height);
}

void _vorn_Scissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (width < 0 || height < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glScissor");
    return;
  }
  _vorn_store_scissor(ctx, x, y, width, height);
}
