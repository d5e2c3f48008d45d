// Buffer objects through the loaded driver: data goes to GEM memory on the
// simulated device and comes back byte for byte through every path.
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using vorn_platform::DriContext;
using vorn_platform::DriScreen;
using vorn_platform::DriWindow;

// Runs the body once for each chip in kChips, on a fresh screen, context and 16x16 window. SetUp
// makes the context current, which the bare gl calls in the body depend on.
class BufferObjects : public DriverTest, public testing::WithParamInterface<Chip> {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    screen_ = make_screen(GetParam().id);
    ASSERT_NE(screen_, nullptr);
    const gl_visual_config *config = screen_->find_config({{kDoubleBuffer, 1}, {kDepthSize, 24}});
    ASSERT_NE(config, nullptr);
    std::string error;
    context_ = DriContext::create(*screen_, config, &error);
    ASSERT_NE(context_, nullptr) << error;
    window_ = DriWindow::create(*screen_, config, 16, 16, &error);
    ASSERT_NE(window_, nullptr) << error;
    ASSERT_TRUE(context_->make_current(window_.get()));
  }
  void TearDown() override {
    // TearDown also runs when an assertion ended SetUp early, so the context may be null. It is
    // released before its window goes, and the screen both were created from goes last.
    if (context_)
      context_->release();
    window_.reset();
    context_.reset();
    screen_.reset();
    DriverTest::TearDown();
  }

  std::unique_ptr<DriScreen> screen_;
  std::unique_ptr<DriContext> context_;
  std::unique_ptr<DriWindow> window_;
};

INSTANTIATE_TEST_SUITE_P(Generations, BufferObjects, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(BufferObjects, DataLivesInGemMemoryAndRoundTrips) {
  std::vector<uint8_t> data(4096);
  // The bytes wrap modulo 256, so data[255] is 255 and data[256] is 0 again.
  std::iota(data.begin(), data.end(), 0);
  GLuint name = 0;
  glGenBuffersARB(1, &name);
  glBindBufferARB(GL_ARRAY_BUFFER, name);
  // Counted after the name is generated and bound, so the increase of one belongs to
  // glBufferDataARB alone.
  const unsigned objects = vorn_i915sim_live_objects();
  glBufferDataARB(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size()), data.data(), GL_STATIC_DRAW);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  ASSERT_EQ(vorn_i915sim_live_objects(), objects + 1) << "the store is a GEM object";

  const uint8_t patch[4] = {0xde, 0xad, 0xbe, 0xef};
  glBufferSubDataARB(GL_ARRAY_BUFFER, 100, 4, patch);
  // data repeats each write made to the buffer and so stays the expected content: bytes 100 to 103
  // here, byte 7 below.
  std::memcpy(&data[100], patch, 4);
  auto *map = static_cast<uint8_t *>(glMapBufferARB(GL_ARRAY_BUFFER, GL_READ_WRITE));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(std::memcmp(map, data.data(), data.size()), 0);
  map[7] = 0x77;
  data[7] = 0x77;
  // GL refuses glGetBufferSubDataARB on a mapped buffer, so the unmap must come first; a false
  // result would mean the contents were lost.
  EXPECT_TRUE(glUnmapBufferARB(GL_ARRAY_BUFFER));

  std::vector<uint8_t> back(data.size());
  glGetBufferSubDataARB(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(back.size()), back.data());
  EXPECT_EQ(back, data);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glDeleteBuffersARB(1, &name);
}

}  // namespace
}  // namespace e2e
