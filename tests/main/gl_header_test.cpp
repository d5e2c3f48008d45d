// The generated GL header: registry values, vendor additions, and that it
// compiles as C (gl_header_c.c) as well as C++.
#include "vorn_gl/vorn_gl.h"

#include <gtest/gtest.h>

extern "C" unsigned vorn_test_c_enum(int which);

TEST(GlHeader, RegistryValues) {
  EXPECT_EQ(GL_TEXTURE_2D, 0x0DE1u);
  EXPECT_EQ(GL_TEXTURE_CUBE_MAP_SEAMLESS, 0x884Fu);
  EXPECT_EQ(GL_MAX_PROGRAM_EXEC_INSTRUCTIONS_NV, 0x88F4u);
  EXPECT_EQ(GL_INVALID_ENUM, 0x0500u);
  EXPECT_EQ(GL_TIMEOUT_IGNORED, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(sizeof(GLsizeiptr), sizeof(void *));
  EXPECT_EQ(sizeof(GLuint64), 8u);
}

TEST(GlHeader, VendorAdditions) {
  EXPECT_EQ(GL_YCBCR_VORN, 0x8757u);
  EXPECT_EQ(GL_PACK_INVERT_VORN, 0x8758u);
  EXPECT_EQ(GL_UNSIGNED_SHORT_8_8_REV_VORN, 0x85BBu);
  PFNGLWINDOWPOS2FVORNPROC p = nullptr;
  EXPECT_EQ(p, nullptr);
}

TEST(GlHeader, CompilesAsC) {
  EXPECT_EQ(vorn_test_c_enum(0), 0x0DE1u);
  EXPECT_EQ(vorn_test_c_enum(1), 0x8757u);
}
