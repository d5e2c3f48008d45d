// Intel texture helpers that need no context: the cpp of compressed trees.
#include <gtest/gtest.h>

#include "dri/intel/intel_tex.h"
#include "main/formats.h"

namespace {

TEST(IntelTex, CompressedTreesCountBytesPerTexelColumn) {
  struct Case {
    gl_texel_format format;
    uint32_t cpp;
  } cases[] = {
      {VORN_FORMAT_RGB_DXT1, 2},  {VORN_FORMAT_RGBA_DXT1, 2}, {VORN_FORMAT_SRGB_DXT1, 2}, {VORN_FORMAT_RGB_FXT1, 2},
      {VORN_FORMAT_RGBA_FXT1, 2}, {VORN_FORMAT_RGBA_DXT3, 4}, {VORN_FORMAT_RGBA_DXT5, 4}, {VORN_FORMAT_SRGBA_DXT5, 4},
  };
  for (const Case &c : cases)
    EXPECT_EQ(intel_compressed_bytes_per_column(c.format), c.cpp) << c.format;
}

}  // namespace
