// Render to texture through the platform loader on the simulated device,
// for every generation and colour format with spans: a mip level attached
// to a framebuffer object is drawn at its place in the texture's (tiled)
// tree, by the clear and by the span functions, and the other levels keep
// their texels; binding the window again ends the render target.
#include <libdrm/intel_bufmgr.h>

#include <cstring>
#include <string>
#include <vector>

#include "dri/common/dri_util.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_mipmap_tree.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_span.h"
#include "dri/intel/intel_tex.h"
#include "dri_intel/loaded_fixture.h"
#include "main/mtypes.h"
#include "main/teximage.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using vorn_platform::DriContext;
using vorn_platform::DriScreen;
using vorn_platform::DriWindow;

// Each row ties an upload (internal_format, format, type) to the texel format the driver is
// expected to choose for it. The test asserts that choice before it draws, because cpp and magenta
// only hold for that layout.
struct RttFormat {
  const char *name;
  GLenum internal_format, format, type;
  unsigned cpp;
  gl_texel_format texel_format;
  uint32_t magenta;  // (1, 0, 1, 1) as the format stores it
};
// Each magenta value sets red, blue and alpha to full and green to zero: 565 gives 0xF800 | 0x001F
// = 0xF81F, and 1555 gives 0x8000 | 0x7C00 | 0x001F = 0xFC1F. Alpha8 keeps alpha alone, so 0xFF.
// The bordered-texture suite uses row 0, so that row has to stay the RGBA8 one.
constexpr RttFormat kFormats[] = {
    {"argb8888", GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, VORN_FORMAT_ARGB8888, 0xFFFF00FF},
    {"rgb565", GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, VORN_FORMAT_RGB565, 0xF81F},
    {"argb4444", GL_RGBA, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, VORN_FORMAT_ARGB4444, 0xFF0F},
    {"argb1555", GL_RGBA, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, VORN_FORMAT_ARGB1555, 0xFC1F},
    {"alpha8", GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE, 1, VORN_FORMAT_A8, 0xFF},
};

std::vector<uint8_t> pattern(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> out(bytes);
  // The i / 37 term breaks the 256-byte period of i * 5, so rows shifted against each other do not
  // compare equal. With seed 41, byte 0 is 41 and byte 37 is 185 + 41 + 1 = 227.
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = uint8_t(i * 5 + seed + i / 37);
  return out;
}

class RenderToTexture : public DriverTest, public testing::WithParamInterface<std::tuple<Chip, RttFormat>> {
 protected:
  // A failed ASSERT here leaves the later members null; the test body is then skipped, but
  // TearDown still runs.
  void SetUp() override {
    DriverTest::SetUp();
    screen_ = make_screen(std::get<0>(GetParam()).id);
    ASSERT_NE(screen_, nullptr);
    config_ = screen_->find_config({{kDoubleBuffer, 1}, {kRedSize, 8}, {kAlphaSize, 8}, {kAccumRedSize, 0}});
    ASSERT_NE(config_, nullptr);
    std::string error;
    context_ = DriContext::create(*screen_, config_, &error);
    ASSERT_NE(context_, nullptr) << error;
    // The window is narrower than the 64x16 level drawn later, so a clear still bounded by the
    // window would leave the level's right half untouched.
    window_ = DriWindow::create(*screen_, config_, 32, 16, &error);
    ASSERT_NE(window_, nullptr) << error;
    ASSERT_TRUE(context_->make_current(window_.get()));
  }
  // The context is released before it is destroyed, and the screen goes last because context and
  // window were both created from it. The null check covers a SetUp that stopped early.
  void TearDown() override {
    if (context_)
      context_->release();
    context_.reset();
    window_.reset();
    screen_.reset();
  }
  const RttFormat &format() const { return std::get<1>(GetParam()); }
  intel_context_record *intel() { return static_cast<intel_context_record *>(context_->handle()->driverPrivate); }
  gl_context *ctx() { return &intel()->ctx; }
  // Goes through the texture bound to the current unit, so the texture under test must stay bound
  // while the checks run. Only face 0 is looked up.
  intel_texture_image_record *image(GLuint level) {
    return intel_texture_image(_vorn_current_unit_tex_object(ctx(), GL_TEXTURE_2D)->Image[0][level]);
  }
  // The rows of an image in its tree, as a GTT map shows them.
  std::vector<uint8_t> texels(const intel_texture_image_record *img) {
    std::vector<uint8_t> out;
    // Without a tree the result is empty, so a comparison with expected texels fails instead of
    // dereferencing null.
    if (!img->mt)
      return out;
    const intel_region_record *region = img->mt->region;
    EXPECT_EQ(drm_intel_gem_bo_map_gtt(region->bo), 0);
    const auto *map = static_cast<const uint8_t *>(region->bo->virt);
    uint32_t x = 0, y = 0;
    intel_miptree_image_position(img->mt, img->level, img->face, 0, &x, &y);
    // The region's pitch counts pixels, hence the factor cpp. Only Width texels of each row are
    // copied, which keeps neighbouring levels and padding out: a 64-wide rgb565 level gives 128
    // bytes a row.
    const size_t row = size_t(img->base.Width) * region->cpp, pitch = size_t(region->pitch) * region->cpp;
    for (int r = 0; r < img->base.Height; ++r) {
      const uint8_t *at = map + (size_t(y) + r) * pitch + size_t(x) * region->cpp;
      out.insert(out.end(), at, at + row);
    }
    drm_intel_gem_bo_unmap_gtt(region->bo);
    return out;
  }

  std::unique_ptr<DriScreen> screen_;
  const gl_visual_config *config_ = nullptr;
  std::unique_ptr<DriContext> context_;
  std::unique_ptr<DriWindow> window_;
};

INSTANTIATE_TEST_SUITE_P(GenerationsAndFormats, RenderToTexture,
                         testing::Combine(testing::ValuesIn(kChips), testing::ValuesIn(kFormats)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).family) + "_" + std::get<1>(info.param).name;
                         });

TEST_P(RenderToTexture, ClearsAndSpansLandAtTheAttachedLevel) {
  const RttFormat &f = format();
  GLuint tex = 0, fb = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  std::vector<std::vector<uint8_t>> levels;
  // Levels are 128x32, 64x16 and 32x8, with pattern seeds 1, 41 and 81, so texels of one level are
  // not mistaken for another's.
  for (GLint level = 0, w = 128, h = 32; level < 3; ++level, w /= 2, h /= 2) {
    levels.push_back(pattern(size_t(w) * h * f.cpp, uint8_t(level * 40 + 1)));
    glTexImage2D(GL_TEXTURE_2D, level, GLint(f.internal_format), w, h, 0, f.format, f.type, levels.back().data());
  }
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(image(1)->base.TexelFormat, f.texel_format);
  ASSERT_NE(image(1)->mt, nullptr);
  // Levels 0 and 1 must share one tree; otherwise a draw at the wrong offset could not show up as
  // damage to level 0.
  ASSERT_EQ(image(1)->mt, image(0)->mt);

  glGenFramebuffersEXT(1, &fb);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb);
  glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 1);
  ASSERT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), GLenum(GL_FRAMEBUFFER_COMPLETE_EXT));
  intel_renderbuffer_record *irb = intel_get_renderbuffer(ctx()->DrawBuffer, BUFFER_COLOR0);
  ASSERT_NE(irb, nullptr);
  // The renderbuffer draws into the tree's own region, not a copy, and the region's draw offset
  // has to equal the position of level 1 in the tree.
  EXPECT_EQ(irb->region, image(1)->mt->region);
  uint32_t x = 0, y = 0;
  intel_miptree_image_position(image(1)->mt, 1, 0, 0, &x, &y);
  EXPECT_EQ(irb->region->draw_x, x);
  EXPECT_EQ(irb->region->draw_y, y);
  EXPECT_TRUE(image(1)->is_render_target);

  glViewport(0, 0, 64, 16);
  glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // The clear must have been executed before the batches are inspected and the texels read back.
  glFinish();
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  for (unsigned i = 0; i < vorn_i915sim_batch_count(); ++i)
    EXPECT_STREQ(vorn_i915sim_get_batch(i)->problems, "");
  // Expected texels take the low cpp bytes of magenta as they lie in little-endian memory: rgb565
  // repeats 1F F8.
  std::vector<uint8_t> want(levels[1].size());
  for (size_t i = 0; i < want.size(); i += f.cpp)
    std::memcpy(&want[i], &f.magenta, f.cpp);
  EXPECT_EQ(texels(image(1)), want);
  EXPECT_EQ(texels(image(0)), levels[0]);
  EXPECT_EQ(texels(image(2)), levels[2]);

  // The span functions of the wrapper address the same place, unflipped.
  intel_set_span_functions(intel(), &irb->Base);
  ASSERT_NE(irb->Base.WriteRow, nullptr);
  // All four channels are zero, alpha included, so the filled texels are zero bytes in every
  // format of the table.
  const GLubyte black[4] = {0, 0, 0, 0};
  irb->Base.FillRow(ctx(), &irb->Base, 2, 3, 0, black, nullptr);
  intel_renderbuffer_unmap_spans(intel(), &irb->Base);
  // The fill covered two pixels from x = 3 in row 0, which for argb8888 is bytes 12 to 19.
  // Unflipped, row 0 is the first row of the image; a flipped write would land in the last one.
  std::memset(&want[3 * f.cpp], 0, 2 * f.cpp);
  EXPECT_EQ(texels(image(1)), want);
  EXPECT_EQ(texels(image(0)), levels[0]);

  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  // The image is fetched through the texture binding, which the framebuffer change leaves alone,
  // so the flag can still be read here.
  EXPECT_FALSE(image(1)->is_render_target);
  glDeleteFramebuffersEXT(1, &fb);
  glDeleteTextures(1, &tex);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// An image with a border has no tree: the core's software wrapper takes
// the attachment, which the hardware path does not support.
class RenderToBorderedTexture : public RenderToTexture {};
INSTANTIATE_TEST_SUITE_P(Generations, RenderToBorderedTexture,
                         testing::Combine(testing::ValuesIn(kChips), testing::Values(kFormats[0])),
                         [](const auto &info) { return std::string(std::get<0>(info.param).family); });

TEST_P(RenderToBorderedTexture, GoesToTheSoftwareWrapper) {
  GLuint tex = 0, fb = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  // Width and height include the border: 18 = 16 + 2 * 1.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 18, 18, 1, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(image(0)->mt, nullptr);
  glGenFramebuffersEXT(1, &fb);
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb);
  glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0);
  gl_renderbuffer_record *rb = ctx()->DrawBuffer->Attachment[BUFFER_COLOR0].Renderbuffer;
  ASSERT_NE(rb, nullptr);
  // The driver's cast gives null for a renderbuffer that is not its own, which shows that the core
  // made this wrapper.
  EXPECT_EQ(intel_renderbuffer(rb), nullptr);
  EXPECT_EQ(rb->Width, 18u);
  EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), GLenum(GL_FRAMEBUFFER_UNSUPPORTED_EXT));
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  glDeleteFramebuffersEXT(1, &fb);
  glDeleteTextures(1, &tex);
}

}  // namespace
}  // namespace e2e
