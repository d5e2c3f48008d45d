// glRasterPos through the software path (the "no_rast" option) on every
// generation: glBitmap and glDrawPixels land where the transformed position
// falls in the window, in the raster colour, and not at all from a clipped
// position.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

class SoftwareRasterPos : public SoftwareWindowTest {};

INSTANTIATE_TEST_SUITE_P(Generations, SoftwareRasterPos, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(SoftwareRasterPos, BitmapAndDrawPixelsLandAtTheTransformedPosition) {
  open();
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kSize, 0, kSize, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  // An 8 x 2 bitmap at (5, 7) in the raster colour, taken when glRasterPos ran.
  const GLubyte bits[2] = {0xFF, 0xFF};
  glColor3f(1.0f, 0.0f, 0.0f);
  glRasterPos2i(5, 7);
  glColor3f(0.0f, 1.0f, 0.0f);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBitmap(8, 2, 0, 0, 0, 0, bits);

  // A 2 x 2 image at (3, 4) moved by the modelview to (13, 14).
  glTranslatef(10.0f, 10.0f, 0.0f);
  glRasterPos2i(3, 4);
  GLfloat pos[4] = {};
  glGetFloatv(GL_CURRENT_RASTER_POSITION, pos);
  EXPECT_EQ((std::array<float, 2>{pos[0], pos[1]}), (std::array<float, 2>{13, 14}));
  const uint8_t img[16] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
  glDrawPixels(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, img);

  // Outside the view volume: invalid, and the bitmap draws nothing.
  glRasterPos2i(40, 0);
  GLboolean valid = GL_TRUE;
  glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
  EXPECT_EQ(valid, GL_FALSE);
  glBitmap(8, 2, 0, 0, 0, 0, bits);
  glFinish();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  const std::vector<uint8_t> got = read_rgba();
  int wrong = 0;
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      std::array<uint8_t, 4> want{0, 0, 0, 255};
      if (x >= 5 && x < 13 && y >= 7 && y < 9)
        want = {255, 0, 0, 255};
      if (x >= 13 && x < 15 && y >= 14 && y < 16) {
        const uint8_t *p = &img[((y - 14) * 2 + (x - 13)) * 4];
        want = {p[0], p[1], p[2], p[3]};
      }
      const uint8_t *g = &got[(size_t(y) * kSize + x) * 4];
      if (memcmp(g, want.data(), 4) != 0 && ++wrong < 5)
        ADD_FAILURE() << x << "," << y << ": " << int(g[0]) << " " << int(g[1]) << " " << int(g[2]) << " " << int(g[3]);
    }
  EXPECT_EQ(wrong, 0);
  TearDown();
}

}  // namespace
}  // namespace e2e
