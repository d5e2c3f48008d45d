/*
 * Checks the lookups from GL enum values to names and back, and the names of primitive modes,
 * including the results for values and names that have no entry.
 */
#include "main/enums.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Some values have several names, so the rows for 0 and 1 fix which one is returned. A value
// without a name comes back as lowercase hex.
TEST(EnumNames, ValueToName) {
  struct {
    uint32_t value;
    const char *name;
  } cases[] = {
      {0x0DE1, "GL_TEXTURE_2D"},
      {1, "GL_LINES"},
      {0, "GL_FALSE"},
      {0x884F, "GL_TEXTURE_CUBE_MAP_SEAMLESS"},
      {0x88F4, "GL_MAX_PROGRAM_EXEC_INSTRUCTIONS_NV"},
      {0x8D62, "GL_RGB565_OES"},
      {0x8757, "GL_YCBCR_VORN"},
      {0xFFFFFFFF, "GL_ALL_ATTRIB_BITS"},
      {0x12345, "0x12345"},
      {0x80000000, "0x80000000"},
  };
  for (const auto &c : cases)
    EXPECT_STREQ(_vorn_enum_to_string(c.value), c.name) << std::hex << c.value;
}

TEST(EnumNames, UnnamedValueTextBelongsToTheCallingThread) {
  const char *mine = _vorn_enum_to_string(0xABCDE);
  // The join makes sure the other thread has finished, so a shared text buffer would hold 0x54321
  // by now.
  std::thread([] { EXPECT_STREQ(_vorn_enum_to_string(0x54321), "0x54321"); }).join();
  EXPECT_STREQ(mine, "0xabcde");
}

TEST(EnumNames, NameToValue) {
  EXPECT_EQ(_vorn_string_to_enum("GL_TRUE"), 1);
  EXPECT_EQ(_vorn_string_to_enum("GL_PACK_INVERT_VORN"), 0x8758);
  EXPECT_EQ(_vorn_string_to_enum("GL_UNSIGNED_SHORT_8_8_REV_VORN"), 0x85BB);
  EXPECT_EQ(_vorn_string_to_enum("GL_NOT_A_NAME"), -1);
  EXPECT_EQ(_vorn_string_to_enum(""), -1);
  EXPECT_EQ(_vorn_string_to_enum(nullptr), -1);
}

TEST(EnumNames, PrimitiveModes) {
  EXPECT_STREQ(_vorn_prim_mode_name(0), "GL_POINTS");
  EXPECT_STREQ(_vorn_prim_mode_name(9), "GL_POLYGON");
  EXPECT_STREQ(_vorn_prim_mode_name(10), "OUTSIDE_BEGIN_END");
  EXPECT_STREQ(_vorn_prim_mode_name(11), "<invalid>");
  EXPECT_STREQ(_vorn_prim_mode_name(0xFFFFFFFF), "<invalid>");
}

}  // namespace
