// Fragment-operation state through the platform loader on each chip
// family: scissored clears change exactly the box (GL rows counted from the
// bottom of the window), the state reads back through glGet, refused calls
// report their errors, and colour and stencil write masks steer the
// driver's clear between the blitter and the rectangle clear.
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "vorn_dri/dri_interface.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using vorn_platform::DriContext;
using vorn_platform::DriWindow;

constexpr int kWidth = 32, kHeight = 16;
constexpr uint32_t kPacked = 0x66ff3399;        // (1.0, 0.2, 0.6, 0.4) as ARGB8888
constexpr uint32_t kDepthStencil = 0x42800000;  // depth 0.5, stencil 0x42

// A box in GL window coordinates: x from the left, y from the bottom.
struct Box {
  const char *name;
  int x, y, width, height;
};

// Pixels of a 4-byte buffer that break "inside the box holds `in`, outside
// holds `out`"; memory row r holds GL row kHeight - 1 - r.
int wrong_pixels(const std::vector<uint8_t> &bytes, uint32_t pitch, const Box &box, uint32_t in, uint32_t out) {
  int wrong = 0;
  for (int row = 0; row < kHeight; ++row) {
    const long long gl_y = kHeight - 1 - row;
    for (int x = 0; x < kWidth; ++x) {
      uint32_t v;
      std::memcpy(&v, &bytes[size_t(row) * pitch + size_t(x) * 4], 4);
      const bool inside =
          x >= box.x && x < (long long)box.x + box.width && gl_y >= box.y && gl_y < (long long)box.y + box.height;
      if (v != (inside ? in : out))
        ++wrong;
    }
  }
  return wrong;
}

// The lines of INTEL_DEBUG "blit" output that name each clear path's buffers.
std::string split_lines(const std::string &out) {
  std::string kept;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    end = end == std::string::npos ? out.size() : end + 1;
    const std::string line = out.substr(start, end - start);
    for (const char *path : {"blit clear:", "tri clear:", "swrast clear:"})
      if (line.rfind(path, 0) == 0)
        kept += line;
    start = end;
  }
  return kept;
}

class FragmentOps : public WindowTest, public testing::WithParamInterface<Chip> {
 protected:
  void open() {
    screen_ = make_screen(GetParam().id);
    ASSERT_NE(screen_, nullptr);
    config_ = screen_->find_config(
        {{kDoubleBuffer, 1}, {kRedSize, 8}, {kAlphaSize, 8}, {kDepthSize, 24}, {kStencilSize, 8}, {kAccumRedSize, 0}});
    ASSERT_NE(config_, nullptr);
    std::string error;
    context_ = DriContext::create(*screen_, config_, &error);
    ASSERT_NE(context_, nullptr) << error;
    window_ = DriWindow::create(*screen_, config_, kWidth, kHeight, &error);
    ASSERT_NE(window_, nullptr) << error;
    ASSERT_TRUE(context_->make_current(window_.get()));
  }
  std::vector<uint8_t> read(unsigned attachment, uint32_t *pitch) {
    glFlush();
    const dri2_buffer_record *b = window_->buffer(attachment);
    EXPECT_NE(b, nullptr);
    *pitch = b ? b->pitch : 0;
    std::vector<uint8_t> bytes = window_->read_buffer(attachment);
    EXPECT_GE(bytes.size(), size_t(*pitch) * kHeight);
    if (bytes.size() < size_t(*pitch) * kHeight)
      bytes.resize(size_t(*pitch) * kHeight);
    return bytes;
  }
  // glClear with the scissor test off, then on with the box.
  void clear_box(GLbitfield buffers, const Box &box) {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(buffers);
    glScissor(box.x, box.y, box.width, box.height);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(1.0f, 0.2f, 0.6f, 0.4f);
    glClearDepth(0.5);
    glClearStencil(0x42);
    glClear(buffers);
  }
};

INSTANTIATE_TEST_SUITE_P(Generations, FragmentOps, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

const Box kBoxes[] = {
    {"inside", 4, 2, 8, 5},
    {"bottom row", 0, 0, kWidth, 1},
    {"top right corner", 28, 12, 100, 100},
    {"negative origin", -5, -3, 8, 6},
    {"empty", 10, 10, 0, 4},
    {"whole window", 0, 0, kWidth, kHeight},
    {"far outside", INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    {"wide", INT_MIN, 3, INT_MAX, 2},
};

TEST_P(FragmentOps, ScissoredColorClearChangesOnlyTheBox) {
  open();
  for (const Box &box : kBoxes) {
    SCOPED_TRACE(box.name);
    clear_box(GL_COLOR_BUFFER_BIT, box);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    GLint read_back[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, read_back);
    EXPECT_EQ(std::vector<GLint>(read_back, read_back + 4), (std::vector<GLint>{box.x, box.y, box.width, box.height}));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    uint32_t pitch;
    const std::vector<uint8_t> bytes = read(DRI_BUFFER_BACK_LEFT, &pitch);
    EXPECT_EQ(wrong_pixels(bytes, pitch, box, kPacked, 0), 0);
  }
}

TEST_P(FragmentOps, ScissoredDepthStencilClearChangesOnlyTheBox) {
  open();
  const Box box = {"box", 3, 9, 20, 4};
  clear_box(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, box);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  uint32_t pitch;
  const std::vector<uint8_t> bytes = read(DRI_BUFFER_DEPTH_STENCIL, &pitch);
  EXPECT_EQ(wrong_pixels(bytes, pitch, box, kDepthStencil, 0x00ffffff), 0);
}

// Refused calls report their error through the loader and leave the state.
TEST_P(FragmentOps, StateReadsBackAndRefusalsKeepIt) {
  open();
  glScissor(1, 2, 3, 4);
  glScissor(0, 0, -1, 5);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  GLint box[4] = {};
  glGetIntegerv(GL_SCISSOR_BOX, box);
  EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{1, 2, 3, 4}));

  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBlendFunc(GL_ONE, GL_SRC_ALPHA_SATURATE);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  GLint value = 0;
  glGetIntegerv(GL_BLEND_DST, &value);
  EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);

  glStencilFunc(GL_LEQUAL, 1000, 0x0f);  // eight stencil bits
  glGetIntegerv(GL_STENCIL_REF, &value);
  EXPECT_EQ(value, 255);
  glStencilOp(GL_KEEP, GL_KEEP, 0x1234);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &value);
  EXPECT_EQ(value, GL_KEEP);

  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  GLboolean mask[4] = {};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(std::vector<int>(mask, mask + 4), (std::vector<int>{1, 0, 1, 0}));
  glDepthFunc(GL_GREATER);
  glGetIntegerv(GL_DEPTH_FUNC, &value);
  EXPECT_EQ(value, GL_GREATER);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 3);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glGetIntegerv(GL_PACK_ALIGNMENT, &value);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

struct MaskCase {
  const char *what;
  GLboolean red, green, blue, alpha;
  GLuint stencil_mask;
  GLbitfield buffers;
  const char *line;
};
const MaskCase kMaskCases[] = {
    {"all colour", 1, 1, 1, 1, 0xff, GL_COLOR_BUFFER_BIT, "blit clear: back\n"},
    {"no alpha", 1, 1, 1, 0, 0xff, GL_COLOR_BUFFER_BIT, "tri clear: back\n"},
    {"red only", 1, 0, 0, 0, 0xff, GL_COLOR_BUFFER_BIT, "tri clear: back\n"},
    {"full stencil mask", 1, 1, 1, 1, 0xff, GL_STENCIL_BUFFER_BIT, "blit clear: stencil\n"},
    {"partial stencil mask", 1, 1, 1, 1, 0x0f, GL_STENCIL_BUFFER_BIT, "tri clear: stencil\n"},
    {"stencil mask takes depth along", 1, 1, 1, 1, 0x7f, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
     "tri clear: depth stencil\n"},
    {"full masks again", 1, 1, 1, 1, 0xff, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
     "blit clear: stencil\ntri clear: back\n"},
};

// A partial colour mask or stencil write mask takes the buffer off the
// blitter to the rectangle clear; full masks bring it back.
TEST_P(FragmentOps, WriteMasksReachTheClearSplit) {
  ScopedEnv debug("INTEL_DEBUG", "blit");
  testing::internal::CaptureStderr();
  open();
  testing::internal::GetCapturedStderr();
  for (const MaskCase &c : kMaskCases) {
    SCOPED_TRACE(c.what);
    glColorMask(c.red, c.green, c.blue, c.alpha);
    glStencilMask(c.stencil_mask);
    testing::internal::CaptureStderr();
    glClear(c.buffers);
    EXPECT_EQ(split_lines(testing::internal::GetCapturedStderr()), c.line);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

// The masked clears leave the same colours and depth-stencil words on the
// hardware path (the rectangle clear drawn through the 3D pipeline) as on
// the software path, over a scissored box of other values.
TEST_P(FragmentOps, MaskedClearsLeaveTheSoftwarePathsPixels) {
  for (const MaskCase &c : kMaskCases) {
    SCOPED_TRACE(c.what);
    for (const unsigned attachment : {unsigned(DRI_BUFFER_BACK_LEFT), unsigned(DRI_BUFFER_DEPTH_STENCIL)}) {
      auto draw = [&](Path) {
        testing::internal::CaptureStderr();
        open();
        testing::internal::GetCapturedStderr();
        clear_box(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, kBoxes[0]);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(c.red, c.green, c.blue, c.alpha);
        glStencilMask(c.stencil_mask);
        glClearColor(0.3f, 0.7f, 0.1f, 0.9f);
        glClearDepth(0.25);
        glClearStencil(0xa5);
        glClear(c.buffers);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        path_compare::Image out = image(attachment, kWidth, kHeight);
        TearDown();
        return out;
      };
      expect_paths_agree(GetParam(), draw, {}, c.what);
    }
  }
}

// glClearBuffer passes its values unclamped; the driver must still fill
// something sensible without overflowing a conversion.
TEST_P(FragmentOps, ClearBufferTakesExtremeValues) {
  open();
  const GLfloat color[4] = {1e30f, -1e30f, 0.5f, 2.0f};
  glClearBufferfv(GL_COLOR, GL_BACK, color);
  uint32_t pitch = 0;
  std::vector<uint8_t> bytes = read(DRI_BUFFER_BACK_LEFT, &pitch);
  EXPECT_EQ(wrong_pixels(bytes, pitch, kBoxes[5], 0xffff0080, 0), 0);
  // Depth outside [0, 1] fills with the nearest end of the range.
  const struct {
    GLfloat depth;
    uint32_t filled;
  } depths[] = {{1e10f, 0x00ffffff}, {-3.0f, 0}, {NAN, 0}, {0.5f, 0x00800000}};
  for (const auto &d : depths) {
    SCOPED_TRACE(d.depth);
    glClearBufferfv(GL_DEPTH, 0, &d.depth);
    bytes = read(DRI_BUFFER_DEPTH_STENCIL, &pitch);
    EXPECT_EQ(wrong_pixels(bytes, pitch, kBoxes[5], d.filled, 0), 0);
  }
  glClearBufferfi(GL_DEPTH_STENCIL, 0, 7.0f, 0x1ff);
  bytes = read(DRI_BUFFER_DEPTH_STENCIL, &pitch);
  EXPECT_EQ(wrong_pixels(bytes, pitch, kBoxes[5], 0xffffffff, 0), 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace e2e
