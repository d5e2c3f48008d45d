// Fields the hardware reads, changed on the batch's way to the simulated
// device: the pixels follow each field by the hardware's rule, not a copy
// of its value elsewhere in the batch.
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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
  std::array<Rgba, 2> drawn(const std::function<void()> &draw, const std::function<bool(const Batch &)> &change, int x,
                            int y) {
    std::array<Rgba, 2> out;
    for (int changed = 0; changed < 2; changed++) {
      // The clear in a batch of its own: the change is the draw's.
      glClear(GL_COLOR_BUFFER_BIT);
      glFinish();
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

// The border colour of a texture clamped to its border, through the entry
// of the border-colour block the sampler takes for the texture's format
// (from Ironlake on the 8-bit unorm colour for unorm channels of eight
// bits or fewer, the 16-bit one for sixteen, the signed 8-bit one for
// signed bytes; the floats on the 965 and G4x): the block's float colour zeroed on the way leaves those formats
// their border, and their own entry zeroed takes it away. Each change in a
// fresh context: the block stays changed in the driver's state cache.
TEST_P(HardwareFields, BorderColoursComeFromTheEntryOfTheTexturesFormat) {
  const bool floats_only = GetParam().id == 0x2982 || GetParam().id == 0x2a42;
  struct Case {
    const char *what;
    GLenum internal, format, type;
    unsigned entry_word, entry_words;  // the format's own entry in Ironlake's block
    float border[4];
    Rgba want;  // GL's colour of the border
  } cases[] = {
      {"RGBA8", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 0, 1, {0.25f, 0.5f, 0.75f, 0.5f}, {64, 128, 191, 128}},
      {"RGB565", GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0, 1, {0.25f, 0.5f, 0.75f, 0.5f}, {64, 128, 191, 255}},
      {"LUMINANCE16_ALPHA16",
       GL_LUMINANCE16_ALPHA16,
       GL_LUMINANCE_ALPHA,
       GL_UNSIGNED_SHORT,
       7,
       2,
       {0.25f, 0.25f, 0.25f, 0.5f},
       {64, 64, 64, 128}},
      {"RGBA8_SNORM", GL_RGBA8_SNORM, GL_RGBA, GL_UNSIGNED_BYTE, 11, 1, {1.0f, 0.0f, 1.0f, 0.0f}, {255, 0, 255, 0}},
  };
  // The first sampler's border-colour block, from its dword 2.
  const auto block = [&](const Batch &b) -> uint32_t * {
    const uint32_t *sampler = b.wm_sampler(gen6());
    return sampler ? b.memory(sampler[2] & ~31u, floats_only ? 4 : 12) : nullptr;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Rgba none = {0, 0, 0, c.want[3] == 255 ? 255 : 0};
    struct Zeroed {
      const char *what;
      unsigned word, words;
      Rgba want;
    };
    std::vector<Zeroed> changes = {{"the float colour", floats_only ? 0u : 1u, 4, floats_only ? none : c.want}};
    if (!floats_only)
      changes.push_back({"the format's own entry", c.entry_word, c.entry_words, none});
    for (const Zeroed &z : changes) {
      SCOPED_TRACE(z.what);
      WindowTest::TearDown();
      open_blue_window(GetParam().id);
      GLuint tex = use_border_texture(c.internal, c.format, c.type, c.border);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
      glEnable(GL_TEXTURE_2D);
      // Every pixel's coordinates lie past the texture's edge.
      const auto draw = [] {
        glBegin(GL_QUADS);
        glTexCoord2f(2, 2);
        glVertex2f(0, 0);
        glTexCoord2f(3, 2);
        glVertex2f(kModelWindowSize, 0);
        glTexCoord2f(3, 3);
        glVertex2f(kModelWindowSize, kModelWindowSize);
        glTexCoord2f(2, 3);
        glVertex2f(0, kModelWindowSize);
        glEnd();
      };
      const auto zero = [&](const Batch &b) {
        uint32_t *w = block(b);
        if (w)
          std::memset(w + z.word, 0, 4 * z.words);
        return w != nullptr;
      };
      const std::array<Rgba, 2> got = drawn(draw, zero, 16, 16);
      EXPECT_EQ(got[0], c.want) << "unchanged";
      EXPECT_EQ(got[1], z.want);
      glDeleteTextures(1, &tex);
    }
  }
}

}  // namespace
}  // namespace e2e
