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

// The capabilities GL's state tables (and the extensions' own) put in the
// enable group, written out here rather than read from the record, so a
// row that forgets GL_ENABLE_BIT fails.
TEST_F(EnableRecordTest, TheEnableGroupHoldsWhatGlPutsInIt) {
  const GLenum caps[] = {
      GL_ALPHA_TEST,
      GL_AUTO_NORMAL,
      GL_BLEND,
      GL_CLIP_PLANE0,
      GL_CLIP_PLANE5,
      GL_COLOR_LOGIC_OP,
      GL_COLOR_MATERIAL,
      GL_CULL_FACE,
      GL_DEPTH_TEST,
      GL_DITHER,
      GL_FOG,
      GL_LIGHT0,
      GL_LIGHT7,
      GL_LIGHTING,
      GL_LINE_SMOOTH,
      GL_LINE_STIPPLE,
      GL_INDEX_LOGIC_OP,
      GL_MAP1_VERTEX_3,
      GL_MAP2_TEXTURE_COORD_4,
      GL_MULTISAMPLE,
      GL_NORMALIZE,
      GL_POINT_SMOOTH,
      GL_POLYGON_OFFSET_FILL,
      GL_POLYGON_OFFSET_LINE,
      GL_POLYGON_OFFSET_POINT,
      GL_POLYGON_SMOOTH,
      GL_POLYGON_STIPPLE,
      GL_RESCALE_NORMAL,
      GL_SAMPLE_ALPHA_TO_COVERAGE,
      GL_SAMPLE_ALPHA_TO_ONE,
      GL_SAMPLE_COVERAGE,
      GL_SCISSOR_TEST,
      GL_STENCIL_TEST,
      GL_TEXTURE_1D,
      GL_TEXTURE_2D,
      GL_TEXTURE_3D,
      GL_TEXTURE_CUBE_MAP,
      GL_TEXTURE_GEN_S,
      GL_TEXTURE_GEN_Q,
      GL_POINT_SPRITE,
      GL_VERTEX_PROGRAM_ARB,
      GL_VERTEX_PROGRAM_POINT_SIZE,
      GL_VERTEX_PROGRAM_TWO_SIDE,
      GL_COLOR_SUM,
      GL_DEPTH_CLAMP,
      GL_DEPTH_BOUNDS_TEST_EXT,
      GL_SHARED_TEXTURE_PALETTE_EXT,
      GL_TEXTURE_RECTANGLE,
      GL_FRAGMENT_PROGRAM_ARB,
      GL_FRAGMENT_SHADER_ATI,
  };
  for (const GLenum cap : caps) {
    SCOPED_TRACE(testing::Message() << "capability 0x" << std::hex << cap);
    _vorn_Disable(cap);
    _vorn_PushAttrib(GL_ENABLE_BIT);
    _vorn_Enable(cap);
    _vorn_PopAttrib();
    EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(_vorn_IsEnabled(cap), GL_FALSE);
  }
}

}  // namespace
