// Every capability of main/enable.def through the switch, its queries and
// the attribute groups its row names: a group that forgets to save or
// restore a capability leaves it changed after glPopAttrib.
#include <gtest/gtest.h>

#include <cstring>

#include "main/attrib.h"
#include "main/enable.h"
#include "main/enable_caps.h"
#include "main/errors.h"
#include "main/get.h"
#include "core_fixture.h"
#include "state_test_context.h"

namespace {

class EnableRecordTest : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    // Every extension and GL 3.1, so that every capability is accepted.
    std::memset(&ctx->Extensions, 1, sizeof ctx->Extensions);
    ctx->VersionMajor = 3;
    ctx->VersionMinor = 1;
    window_ = core_test::make_window(ctx->Visual, 16, 16);
    ASSERT_TRUE(_vorn_set_current_context(ctx, window_.get(), window_.get()));
  }
  void TearDown() override {
    StateTestContext::TearDown();
    window_.reset();
  }
  void set(const gl_enable_cap &row, bool on) {
    if (on)
      _vorn_Enable(row.cap);
    else
      _vorn_Disable(row.cap);
  }

 private:
  core_test::framebuffer_ptr window_;
};

// Every glPushAttrib group, one bit each.
constexpr GLbitfield kAllGroups = 0xFFFFF | GL_MULTISAMPLE_BIT;

TEST_F(EnableRecordTest, EveryCapabilityThroughSwitchQueriesAndItsGroups) {
  for (const gl_enable_cap &row : gl_enable_caps) {
    SCOPED_TRACE(testing::Message() << "capability 0x" << std::hex << row.cap);
    if (row.cap == GL_POINT_SIZE_ARRAY_OES) {
      // glEnable hands it to the client switch, whose table lacks it.
      _vorn_Enable(row.cap);
      EXPECT_EQ(_vorn_GetError(), GLenum(GL_INVALID_ENUM));
      continue;
    }
    for (bool on : {true, false}) {
      set(row, on);
      EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(_vorn_IsEnabled(row.cap), on ? GL_TRUE : GL_FALSE);
      if (row.get != gl_cap_get::ABSENT) {
        GLboolean value = on ? GL_FALSE : GL_TRUE;
        _vorn_GetBooleanv(row.cap, &value);
        EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(value, on ? GL_TRUE : GL_FALSE);
      }
    }
    for (GLbitfield left = kAllGroups; left; left &= left - 1) {
      const GLbitfield group = left & -left;
      const bool recorded = row.groups & group;
      for (bool before : {false, true}) {
        SCOPED_TRACE(testing::Message() << "group 0x" << std::hex << group << ", on before push " << before);
        set(row, before);
        _vorn_PushAttrib(group);
        set(row, !before);
        _vorn_PopAttrib();
        EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
        // A group that does not record the capability leaves it alone.
        EXPECT_EQ(_vorn_IsEnabled(row.cap), (recorded ? before : !before) ? GL_TRUE : GL_FALSE);
      }
    }
    set(row, false);
  }
}

}  // namespace
