// Span pixel-transfer operations.
#include "main/pixeltransfer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "main/image.h"
#include "pack_fixture.h"

namespace {

using pack_test::PackTest;

TEST_F(PackTest, ColourMapsRoundAndClamp) {
  // With two entries the clamped colour is scaled by 1 and rounded to an index: 0.2 gives entry 0,
  // 0.6 gives entry 1, where truncation would give 0, and -3.0 is clamped to 0 first.
  set_map(ctx->PixelMaps.RtoR, {1.0f, 0.0f});
  GLfloat rgba[3][4] = {{0.2f, 0, 0, 0}, {0.6f, 0, 0, 0}, {-3.0f, 0, 0, 0}};
  _vorn_rgba_span_through_pixel_maps(ctx.get(), 3, rgba);
  EXPECT_EQ(rgba[0][0], 1.0f);
  EXPECT_EQ(rgba[1][0], 0.0f);
  EXPECT_EQ(rgba[2][0], 1.0f);
}

TEST_F(PackTest, ClampAloneSendsNaNToZero) {
  // NaN fails every ordered comparison, so a clamp has to be written in a way that sends it to 0
  // rather than passing it through.
  GLfloat rgba[1][4] = {{1.5f, -0.5f, NAN, 0.25f}};
  _vorn_rgba_span_transfer_ops(ctx.get(), TRANSFER_CLAMP_BIT, 1, rgba);
  EXPECT_EQ(rgba[0][0], 1.0f);
  EXPECT_EQ(rgba[0][1], 0.0f);
  EXPECT_EQ(rgba[0][2], 0.0f);
  EXPECT_EQ(rgba[0][3], 0.25f);
}

// A map whose size was never set is read as one entry, inside the table.
TEST_F(PackTest, UnsetMapsStayInsideTheTable) {
  ctx->PixelMaps.ItoR.Size = 0;
  ctx->PixelMaps.ItoR.Map[0] = 0.5f;
  ctx->PixelMaps.RtoR.Size = 0;
  ctx->PixelMaps.RtoR.Map[0] = 0.75f;
  // The largest index must still land on entry 0.
  const GLuint index[1] = {0xFFFFFFFF};
  GLfloat rgba[1][4];
  _vorn_map_index_to_rgba_float(ctx.get(), 1, index, rgba);
  EXPECT_EQ(rgba[0][0], 0.5f);
  // Full intensity would select the last entry, which for an unset size must also be entry 0.
  rgba[0][0] = 1.0f;
  _vorn_rgba_span_through_pixel_maps(ctx.get(), 1, rgba);
  EXPECT_EQ(rgba[0][0], 0.75f);
}

TEST_F(PackTest, ContextDefaultsAreIdentity) {
  EXPECT_EQ(ctx->Pixel.RedScale, 1.0f);
  EXPECT_EQ(ctx->Pixel.DepthScale, 1.0f);
  EXPECT_EQ(ctx->Pixel.DepthBias, 0.0f);
  EXPECT_EQ(ctx->PixelMaps.StoS.Size, 1);
  EXPECT_EQ(ctx->Color.ClampReadColor, static_cast<GLenum>(GL_FIXED_ONLY));
}

}  // namespace
