// The pixel-rectangle entry points' refusals of bad sizes and types, which
// reach no driver hook and change no state.
#include <gtest/gtest.h>

#include <climits>

#include "main/drawpix.h"
#include "state_test_context.h"

namespace {

class DrawPix : public StateTestContext {};

TEST_F(DrawPix, BadSizesAndTypesAreRefused) {
  // A callable rather than a stored copy, so the state is read afresh each time it is invoked. It
  // covers Current, which holds the raster position, as well as Feedback.
  auto snap = [this] { return state_bytes(ctx->Current, ctx->Feedback); };
  // Each size row has at least one negative dimension, while the GL_RGBA row has a valid 1 by 1
  // size, so only its type can be refused.
  const state_refusal rows[] = {
      {GL_INVALID_VALUE, "glReadPixels(width=-1 height=0)",
       [] { _vorn_ReadPixels(0, 0, -1, 0, GL_RGBA, GL_FLOAT, nullptr); }, true},
      {GL_INVALID_VALUE, "glReadPixels(width=0 height=-2147483648)",
       [] { _vorn_ReadPixels(0, 0, 0, INT_MIN, GL_RGBA, GL_FLOAT, nullptr); }, true},
      {GL_INVALID_VALUE, "glDrawPixels(width or height < 0",
       [] { _vorn_DrawPixels(-1, 1, GL_RGBA, GL_FLOAT, nullptr); }, true},
      {GL_INVALID_VALUE, "glBitmap(width or height < 0)", [] { _vorn_Bitmap(1, INT_MIN, 0, 0, 5, 5, nullptr); }, true},
      {GL_INVALID_VALUE, "glCopyPixels(width or height < 0)", [] { _vorn_CopyPixels(0, 0, -1, 1, GL_COLOR); }, true},
      {GL_INVALID_ENUM, "glCopyPixels(type=GL_RGBA)", [] { _vorn_CopyPixels(0, 0, 1, 1, GL_RGBA); }, true},
  };
  for (const state_refusal &r : rows)
    expect_refused_call(snap, r.error, r.message, r.call, r.flushes);
  // The 0 by 0 bitmap has no negative size, which leaves the open primitive as the reason for the
  // refusal.
  begin_primitive();
  expect_refused_call(snap, GL_INVALID_OPERATION, "Inside glBegin/glEnd",
                      [] { _vorn_Bitmap(0, 0, 0, 0, 1, 1, nullptr); });
  end_primitive();
}

// Without a draw framebuffer nothing is drawn and the raster position stays.
TEST_F(DrawPix, WithoutAFramebufferNothingIsDrawn) {
  ctx->Driver.Bitmap = [](gl_context *, GLint, GLint, GLsizei, GLsizei, const gl_pixel_store_state *, const GLubyte *) {
    hook_log::note("Bitmap");
  };
  ctx->Driver.ReadPixels = [](gl_context *, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                              const gl_pixel_store_state *, GLvoid *) { hook_log::note("ReadPixels"); };
  // The hook log is shared outside this test, so it is emptied before the calls whose silence is
  // checked at the end.
  hook_log::hooks.clear();
  const GLubyte bits[1] = {0xFF};
  GLfloat out[4];
  // The x move of 5 would take the raster position from 0 to 5 if the refused call still applied
  // it.
  expect_error(GL_INVALID_FRAMEBUFFER_OPERATION, "glBitmap(incomplete framebuffer)",
               [&] { _vorn_Bitmap(1, 1, 0, 0, 5, 0, bits); });
  EXPECT_EQ(ctx->Current.RasterPos[0], 0.0f);
  expect_error(GL_INVALID_FRAMEBUFFER_OPERATION, "glCopyPixels(incomplete framebuffer)",
               [] { _vorn_CopyPixels(0, 0, 1, 1, GL_COLOR); });
  // Reset first, so that a non-zero error below can only come from glReadPixels.
  ctx->ErrorValue = GL_NO_ERROR;
  _vorn_ReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, out);
  EXPECT_NE(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_TRUE(hook_log::hooks.empty());
}

}  // namespace
