// Display lists through the loaded driver: names, compilation through the
// compile table, errors recorded in a list raised when it runs, and lists
// shared with a second context.
#include <string>

#include "e2e/e2e_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

class DisplayLists : public WindowTest, public testing::WithParamInterface<Chip> {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    open_window(GetParam().id, {{kDoubleBuffer, 1}}, 8, 8);
  }
};

INSTANTIATE_TEST_SUITE_P(Generations, DisplayLists, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(DisplayLists, CompileCallAndShareThroughTheDriver) {
  const GLuint base = glGenLists(3);
  ASSERT_NE(base, 0u);
  EXPECT_TRUE(glIsList(base + 2));

  GLint value = -1;
  glNewList(base, GL_COMPILE);
  glEndList();
  glNewList(base + 1, GL_COMPILE);
  glCallList(base);
  const GLuint names[] = {1, 2};
  glCallLists(2, 0x1234, names);    // recorded; raised when the list runs
  glNewList(base + 2, GL_COMPILE);  // refused at once
  glEndList();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "the nested glNewList";
  glGetIntegerv(GL_LIST_INDEX, &value);
  EXPECT_EQ(value, 0);

  glCallList(base + 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
  glCallList(0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
  glListBase(7);
  glGetIntegerv(GL_LIST_BASE, &value);
  EXPECT_EQ(value, 7);

  std::string error;
  auto other = vorn_platform::DriContext::create(*screen_, config_, &error, DRI_API_OPENGL, context_.get());
  ASSERT_NE(other, nullptr) << error;
  ASSERT_TRUE(other->make_current(window_.get()));
  EXPECT_TRUE(glIsList(base + 1));
  glCallList(base + 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM)) << "the shared list runs here too";
  glDeleteLists(base, 2);
  other->release();
  other.reset();

  ASSERT_TRUE(context_->make_current(window_.get()));
  EXPECT_FALSE(glIsList(base));
  EXPECT_FALSE(glIsList(base + 1));
  EXPECT_TRUE(glIsList(base + 2));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The single-precision clear depth is recorded: a compiled list leaves the
// value alone until it runs; compiling and executing sets it at once too.
TEST_P(DisplayLists, ClearDepthfIsRecorded) {
  const GLuint list = glGenLists(2);
  glNewList(list, GL_COMPILE);
  glClearDepthf(0.125f);
  glEndList();
  GLfloat depth = 0;
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
  EXPECT_EQ(depth, 1.0f) << "nothing ran while compiling";
  glCallList(list);
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
  EXPECT_EQ(depth, 0.125f);

  glClearDepth(1.0);
  glNewList(list + 1, GL_COMPILE_AND_EXECUTE);
  glClearDepthf(0.25f);
  glEndList();
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
  EXPECT_EQ(depth, 0.25f);
  glClearDepth(1.0);
  glCallList(list + 1);
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
  EXPECT_EQ(depth, 0.25f);
  glDeleteLists(list, 2);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace e2e
