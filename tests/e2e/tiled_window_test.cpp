// Window buffers that are X-tiled, as X servers hand them out, or linear, on
// each chip family: the loaded driver's clears read back exactly through a
// GTT map, and the blitter finds nothing to complain about in the batches.
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "e2e/tiled_window.h"
#include "vorn_dri/dri_interface.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using namespace tiled_window;

class TiledWindowClear : public WindowTest, public testing::WithParamInterface<Param> {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    const Format &f = format();
    open_window(std::get<0>(GetParam()).id,
                {{kDoubleBuffer, 1},
                 {kRedSize, f.red},
                 {kAlphaSize, f.alpha},
                 {kDepthSize, f.depth},
                 {kStencilSize, f.stencil},
                 {kAccumRedSize, 0}},
                kWidth, kHeight, std::get<1>(GetParam()));
  }
  const Format &format() const { return std::get<2>(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Windows, TiledWindowClear,
                         testing::Combine(testing::ValuesIn(kChips), testing::ValuesIn(kTilings),
                                          testing::ValuesIn(kFormats)),
                         param_name);

// A whole clear, then a scissored one whose box crosses tile columns and
// rows, then depth and stencil.
TEST_P(TiledWindowClear, ClearsReadBackExactly) {
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(100, 3, 200, 10);
  glEnable(GL_SCISSOR_TEST);
  glClearColor(1.0f, 0.2f, 0.6f, 0.4f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glClearDepth(0.5);
  glClearStencil(0x42);
  glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glFlush();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  expect_clean_batches(std::get<1>(GetParam()));

  uint32_t pitch = 0;
  const Format &f = format();
  // Window rows are stored top first: GL rows 3-12 are memory rows 7-16.
  const std::vector<uint8_t> color = read(DRI_BUFFER_BACK_LEFT, &pitch);
  EXPECT_EQ(mismatches(color, pitch, f.cpp, [&](int x, int y) { return x >= 100 && y >= 7 && y < 17 ? f.packed : 0u; }),
            0);
  const std::vector<uint8_t> depth = read(f.depth_attachment, &pitch);
  EXPECT_EQ(mismatches(depth, pitch, f.depth_cpp, [&](int, int) { return f.depth_value; }), 0);
}

}  // namespace
}  // namespace e2e
