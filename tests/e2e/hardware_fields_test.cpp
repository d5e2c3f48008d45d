// Fields the hardware reads, changed on the batch's way to the simulated
// device: the pixels follow each field by the hardware's rule, not a copy
// of its value elsewhere in the batch.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "e2e/hardware_fixture.h"
#include "e2e/submitted_batch.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using Rgba = std::array<int, 4>;

class HardwareFields : public ModelChipTest {
 protected:
  Rgba pixel(int x, int y) {
    uint8_t p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }
  // `draw` as the driver made it, then with `change` made to its batch:
  // pixel (x, y) of each.
  std::array<Rgba, 2> drawn(const std::function<void()> &draw, const std::function<bool(const Batch &)> &change,
                            int x, int y) {
    std::array<Rgba, 2> out;
    for (int changed = 0; changed < 2; changed++) {
      glClear(GL_COLOR_BUFFER_BIT);
      Change c{&change};
      if (changed)
        vorn_i915sim_set_submit_hook(change_the_draw, &c);
      draw();
      glFinish();
      vorn_i915sim_set_submit_hook(nullptr, nullptr);
      EXPECT_EQ(bool(changed), c.changed) << "the draw's batch lacks the field";
      out[size_t(changed)] = pixel(x, y);
    }
    return out;
  }
};

INSTANTIATE_TEST_SUITE_P(Chips, HardwareFields, testing::ValuesIn(kModelChips),
                         [](const auto &info) { return std::string(info.param.family); });

constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

// Sandybridge: a flat attribute of a primitive the SF sets up whole comes
// from the vertex the SF's provoking-vertex select names (3DSTATE_SF
// dword 4: strips and lists bits 29-30, lines 27-28, fans 25-26), whatever
// 3DSTATE_CLIP's selects say.
TEST_P(HardwareFields, FlatAttributesComeFromTheSfsProvokingVertex) {
  if (!gen6())
    GTEST_SKIP() << "the SF's selects of the 965 to Ironlake are read by their SF threads";
  struct Case {
    const char *what;
    GLenum mode;
    unsigned lo, hi, select;
    Rgba want;  // the changed draw's; GL's last vertex gives blue (green for the line)
  } cases[] = {
      {"a triangle list's first vertex", GL_TRIANGLES, 29, 30, 0, kRed},
      {"a triangle list's second vertex", GL_TRIANGLES, 29, 30, 1, kGreen},
      {"a fan's first vertex", GL_TRIANGLE_FAN, 25, 26, 0, kRed},
      {"a fan's second vertex", GL_TRIANGLE_FAN, 25, 26, 1, kGreen},
      {"a line's first vertex", GL_LINES, 27, 28, 0, kRed},
  };
  glShadeModel(GL_FLAT);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const bool line = c.mode == GL_LINES;
    const auto draw = [&] {
      glBegin(c.mode);
      glColor3f(1, 0, 0);
      glVertex2f(1, line ? 8.5f : 1);
      glColor3f(0, 1, 0);
      glVertex2f(31, line ? 8.5f : 1);
      if (!line) {
        glColor3f(0, 0, 1);
        glVertex2f(1, 31);
      }
      glEnd();
    };
    const auto change = [&](const Batch &b) { return set(b.command(0x7813), 4, c.lo, c.hi, c.select); };
    const std::array<Rgba, 2> got = drawn(draw, change, 8, 8);
    EXPECT_EQ(got[0], line ? kGreen : kBlue) << "unchanged";
    EXPECT_EQ(got[1], c.want);
  }
}

}  // namespace
}  // namespace e2e
