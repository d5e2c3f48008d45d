// Texture images through the platform loader on the simulated device, for
// every generation: uploads land in the texture's tree as the hardware
// samples them, copies from the window go by blit (with alpha forced to one
// from XRGB buffers), busy trees on generations 4 and 5 are updated through
// a staging blit, unpack buffers are borrowed or blitted, and a window's
// front buffer is bound as a texture.
#include <dlfcn.h>
#include <libdrm/intel_bufmgr.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dri/common/dri_util.h"
#include "dri/intel/intel_buffer_objects.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_mipmap_tree.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_screen.h"
#include "dri/intel/intel_tex.h"
#include "dri_intel/loaded_fixture.h"
#include "main/mtypes.h"
#include "main/teximage.h"
#include "main/texcompress_fxt1.h"
#include "vorn_dri/dri_interface.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using vorn_platform::DriContext;
using vorn_platform::DriScreen;
using vorn_platform::DriWindow;

constexpr int kWidth = 32, kHeight = 16;

// A client image of width x height texels of `cpp` bytes, every byte
// telling its position.
std::vector<uint8_t> pattern(int width, int height, unsigned cpp, uint8_t seed) {
  std::vector<uint8_t> bytes(size_t(width) * height * cpp);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(i * 7 + seed + i / 61);
  return bytes;
}

// The decoder does not know the blit ring's MI_FLUSH_DW that ends every
// copy on generation 6 yet: commands are counted without asking it to know all.
std::string batches(uint32_t chip) { return decoded_batches(chip, false); }

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

struct WindowFormat {
  const char *name;
  unsigned red, alpha, cpp;
};
constexpr WindowFormat kRgb565 = {"rgb565", 5, 0, 2}, kXrgb = {"xrgb8888", 8, 0, 4}, kArgb = {"argb8888", 8, 8, 4};

class TextureWindow : public DriverTest {
 protected:
  void open(uint32_t chip, const WindowFormat &format = kArgb) {
    chip_ = chip;
    screen_ = make_screen(chip);
    ASSERT_NE(screen_, nullptr);
    config_ = screen_->find_config(
        {{kDoubleBuffer, 1}, {kRedSize, format.red}, {kAlphaSize, format.alpha}, {kDepthSize, 0}, {kAccumRedSize, 0}});
    ASSERT_NE(config_, nullptr);
    std::string error;
    context_ = DriContext::create(*screen_, config_, &error);
    ASSERT_NE(context_, nullptr) << error;
    window_ = DriWindow::create(*screen_, config_, kWidth, kHeight, &error);
    ASSERT_NE(window_, nullptr) << error;
    ASSERT_TRUE(context_->make_current(window_.get()));
    // The first clear fetches the window's buffers.
    glClear(GL_COLOR_BUFFER_BIT);
    glFlush();
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    vorn_i915sim_clear_batches();
  }
  void TearDown() override {
    vorn_i915sim_set_busy_polls(0);
    if (context_) {
      glDeleteTextures(1, &texture_);
      context_->release();
    }
    context_.reset();
    window_.reset();
    screen_.reset();
  }

  intel_context_record *intel() { return static_cast<intel_context_record *>(context_->handle()->driverPrivate); }
  gl_context *ctx() { return &intel()->ctx; }
  intel_texture_object_record *object(GLenum target = GL_TEXTURE_2D) {
    return intel_texture_object(_vorn_current_unit_tex_object(ctx(), target));
  }
  intel_texture_image_record *image(uint32_t level = 0, uint32_t face = 0, GLenum target = GL_TEXTURE_2D) {
    return intel_texture_image(object(target)->base.Image[face][level]);
  }

  // The texels of an image as the GPU samples them: its rectangle in its
  // tree's region, rows packed.
  std::vector<uint8_t> texels(const intel_texture_image_record *img, uint32_t slice = 0) {
    std::vector<uint8_t> out;
    EXPECT_NE(img->mt, nullptr);
    if (!img->mt)
      return out;
    const intel_region_record *region = img->mt->region;
    std::vector<uint8_t> all(size_t(region->pitch) * region->cpp * region->height);
    EXPECT_EQ(drm_intel_bo_get_subdata(region->bo, 0, all.size(), all.data()), 0);
    uint32_t x = 0, y = 0;
    intel_miptree_image_position(img->mt, img->level, img->face, slice, &x, &y);
    const size_t row = size_t(img->base.Width) * region->cpp;
    for (int r = 0; r < img->base.Height; ++r) {
      const size_t at = (size_t(y) + r) * region->pitch * region->cpp + size_t(x) * region->cpp;
      out.insert(out.end(), all.begin() + ptrdiff_t(at), all.begin() + ptrdiff_t(at + row));
    }
    return out;
  }

  intel_region_record *back_region() {
    intel_renderbuffer_record *irb = intel_get_renderbuffer(ctx()->DrawBuffer, BUFFER_BACK_LEFT);
    EXPECT_NE(irb, nullptr);
    return irb ? irb->region : nullptr;
  }
  // Fills the back buffer with a pattern (memory rows, top first) and
  // returns its bytes.
  std::vector<uint8_t> fill_back_buffer() {
    intel_region_record *region = back_region();
    if (!region)
      return {};
    std::vector<uint8_t> bytes = pattern(int(region->pitch), int(region->height), region->cpp, 0x31);
    EXPECT_EQ(drm_intel_bo_subdata(region->bo, 0, bytes.size(), bytes.data()), 0);
    return bytes;
  }

  uint32_t chip_ = 0;
  GLuint texture_ = 0;
  std::unique_ptr<DriScreen> screen_;
  const gl_visual_config *config_ = nullptr;
  std::unique_ptr<DriContext> context_;
  std::unique_ptr<DriWindow> window_;
};

// ---- uploads of a table of formats on every generation ----

struct UploadFormat {
  const char *name;
  GLenum internal_format, format, type;
  unsigned cpp;
  gl_texel_format texel_format;
};
// Client layouts whose bytes are the hardware texels unchanged.
constexpr UploadFormat kUploads[] = {
    {"rgba8_bgra", GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, VORN_FORMAT_ARGB8888},
    {"rgba_8888_rev", GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, VORN_FORMAT_ARGB8888},
    {"rgb_565", GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, VORN_FORMAT_RGB565},
    {"rgba_4444_rev", GL_RGBA, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, VORN_FORMAT_ARGB4444},
    {"rgba_1555_rev", GL_RGBA, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, VORN_FORMAT_ARGB1555},
    {"luminance8", GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, VORN_FORMAT_L8},
    {"alpha8", GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE, 1, VORN_FORMAT_A8},
    {"luminance8_alpha8", GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2, VORN_FORMAT_AL88},
};

class TextureUpload : public TextureWindow, public testing::WithParamInterface<std::tuple<Chip, UploadFormat>> {
 protected:
  void SetUp() override {
    TextureWindow::SetUp();
    open(std::get<0>(GetParam()).id);
  }
  const UploadFormat &format() const { return std::get<1>(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(GenerationsAndFormats, TextureUpload,
                         testing::Combine(testing::ValuesIn(kChips), testing::ValuesIn(kUploads)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).family) + "_" + std::get<1>(info.param).name;
                         });

TEST_P(TextureUpload, UploadAndSubImageReadBackTheSameBytes) {
  const UploadFormat &f = format();
  constexpr int w = 16, h = 8;
  std::vector<uint8_t> want = pattern(w, h, f.cpp, 3);
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(f.internal_format), w, h, 0, f.format, f.type, want.data());
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(image()->base.TexelFormat, f.texel_format);
  EXPECT_EQ(texels(image()), want);

  // A sub-image changes its rectangle only.
  constexpr int sx = 5, sy = 2, sw = 8, sh = 3;  // rows of whole 4-byte units
  const std::vector<uint8_t> sub = pattern(sw, sh, f.cpp, 0x80);
  glTexSubImage2D(GL_TEXTURE_2D, 0, sx, sy, sw, sh, f.format, f.type, sub.data());
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  for (int r = 0; r < sh; ++r)
    std::memcpy(&want[((sy + r) * w + sx) * f.cpp], &sub[size_t(r) * sw * f.cpp], size_t(sw) * f.cpp);
  EXPECT_EQ(texels(image()), want);

  // glGetTexImage in the upload's own format and type gives the same bytes.
  std::vector<uint8_t> got(want.size() + 16, 0xEE);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, f.format, f.type, got.data());
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + long(want.size())), want);
  EXPECT_EQ(got[want.size()], 0xEE) << "wrote past the image";
}

// ---- copies from the window ----

enum class Copy { blit, alpha_to_one, fallback };
struct CopyCase {
  const char *name;
  WindowFormat window;
  GLenum internal_format, format, type;
  unsigned cpp;
  Copy how;
};
constexpr CopyCase kCopies[] = {
    {"rgb565_to_rgb565", kRgb565, GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, Copy::blit},
    {"argb_to_argb", kArgb, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, Copy::blit},
    {"argb_to_xrgb", kArgb, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 4, Copy::blit},
    {"xrgb_to_argb", kXrgb, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, Copy::alpha_to_one},
    {"rgb565_to_argb", kRgb565, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, Copy::fallback},
};

class TextureCopy : public TextureWindow, public testing::WithParamInterface<std::tuple<Chip, CopyCase>> {
 protected:
  void SetUp() override {
    TextureWindow::SetUp();
    open(std::get<0>(GetParam()).id, copy().window);
  }
  const CopyCase &copy() const { return std::get<1>(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(GenerationsAndFormats, TextureCopy,
                         testing::Combine(testing::ValuesIn(kChips), testing::ValuesIn(kCopies)), [](const auto &info) {
                           return std::string(std::get<0>(info.param).family) + "_" + std::get<1>(info.param).name;
                         });

// GL row y of the window is memory row height - 1 - y.
TEST_P(TextureCopy, CopyTexSubImageBlitsTheWindowRows) {
  const CopyCase &c = copy();
  constexpr int w = 16, h = 8, dstx = 2, dsty = 1, x = 3, y = 4, cw = 8, ch = 4;
  std::vector<uint8_t> before = pattern(w, h, c.cpp, 9);
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(c.internal_format), w, h, 0, c.format, c.type, before.data());
  // An XRGB texture stores its X byte as 0xff.
  if (image()->base.TexelFormat == VORN_FORMAT_XRGB8888)
    for (size_t i = 3; i < before.size(); i += 4)
      before[i] = 0xff;
  const std::vector<uint8_t> window = fill_back_buffer();
  const uint32_t pitch = back_region()->pitch * c.cpp;
  vorn_i915sim_clear_batches();
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, dstx, dsty, x, y, cw, ch);
  glFlush();
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const std::string text = batches(chip_);

  std::vector<uint8_t> want = before;
  if (c.how != Copy::fallback) {
    for (int r = 0; r < ch; ++r)
      std::memcpy(&want[((dsty + r) * w + dstx) * c.cpp], &window[size_t(kHeight - 1 - (y + r)) * pitch + x * c.cpp],
                  size_t(cw) * c.cpp);
    EXPECT_EQ(count_of(text, ": XY_SRC_COPY_BLT ("), 1) << text;
  } else {
    EXPECT_EQ(count_of(text, ": XY_SRC_COPY_BLT ("), 0) << text;
    // The meta copy stores what glReadPixels reads of the rectangle.
    std::vector<uint8_t> read(size_t(cw) * ch * c.cpp, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, cw, ch, c.format, c.type, read.data());
    for (int r = 0; r < ch; ++r)
      std::memcpy(&want[((dsty + r) * w + dstx) * c.cpp], &read[size_t(r) * cw * c.cpp], size_t(cw) * c.cpp);
  }
  // From an XRGB buffer the whole image reads alpha one afterwards.
  if (c.how == Copy::alpha_to_one) {
    for (size_t i = 3; i < want.size(); i += 4)
      want[i] = 0xff;
    EXPECT_EQ(count_of(text, ": XY_COLOR_BLT ("), 1) << text;
  }
  EXPECT_EQ(texels(image()), want);
}

// The part of the source outside the window is dropped and the rest lands
// at the shifted offset; the image keeps the requested size.
TEST_P(TextureCopy, CopyTexImageClipsTheSourceToTheWindow) {
  const CopyCase &c = copy();
  const std::vector<uint8_t> window = fill_back_buffer();
  const uint32_t pitch = back_region()->pitch * c.cpp;
  constexpr int x = -4, y = -2, w = 16, h = 8;
  vorn_i915sim_clear_batches();
  glCopyTexImage2D(GL_TEXTURE_2D, 0, c.internal_format, x, y, w, h, 0);
  glFlush();
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(image()->base.Width, w);
  ASSERT_EQ(image()->base.Height, h);
  ASSERT_NE(image()->mt, nullptr);
  // A refused blit leaves the copy to the meta operation.
  EXPECT_EQ(count_of(batches(chip_), ": XY_SRC_COPY_BLT ("), c.how == Copy::fallback ? 0 : 1);
  if (c.how == Copy::fallback)
    return;
  const std::vector<uint8_t> got = texels(image());
  for (int r = 2; r < h; ++r)
    for (int col = 4; col < w; ++col) {
      std::vector<uint8_t> texel(&got[(size_t(r) * w + col) * c.cpp], &got[(size_t(r) * w + col + 1) * c.cpp]);
      std::vector<uint8_t> from(&window[size_t(kHeight - 1 - (y + r)) * pitch + size_t(x + col) * c.cpp],
                                &window[size_t(kHeight - 1 - (y + r)) * pitch + size_t(x + col + 1) * c.cpp]);
      if (c.how == Copy::alpha_to_one)
        from[3] = 0xff;
      ASSERT_EQ(texel, from) << "texel " << col << "," << r;
    }
}

// ---- one chip at a time ----

class TextureChip : public TextureWindow, public testing::WithParamInterface<Chip> {
 protected:
  void SetUp() override { TextureWindow::SetUp(); }
};

INSTANTIATE_TEST_SUITE_P(Generations, TextureChip, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

// The purgeable-object advice of a texture reaches the bo of its tree's
// region: its pages stay while the device has memory to spare and go at
// once under pressure; a texture without images has nothing to advise.
TEST_P(TextureChip, PurgeableTexturesAdviseTheirTreesBo) {
  struct Case {
    const char *name;
    bool image, pressure;
    GLenum purged, unpurged;
  } const cases[] = {
      {"kept", true, false, GL_VOLATILE_APPLE, GL_RETAINED_APPLE},
      {"released", true, true, GL_RELEASED_APPLE, GL_UNDEFINED_APPLE},
      {"no images", false, false, GL_RELEASED_APPLE, GL_UNDEFINED_APPLE},
  };
  open(GetParam().id);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    if (c.image) {
      const std::vector<uint8_t> texels = pattern(8, 8, 4, 3);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    }
    vorn_i915sim_set_memory_pressure(c.pressure);
    // Released as the option: the answer tells whether the pages stayed.
    EXPECT_EQ(glObjectPurgeableAPPLE(GL_TEXTURE, tex, GL_RELEASED_APPLE), c.purged);
    vorn_i915sim_set_memory_pressure(0);
    EXPECT_EQ(glObjectUnpurgeableAPPLE(GL_TEXTURE, tex, GL_RETAINED_APPLE), c.unpurged);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDeleteTextures(1, &tex);
  }
}

// A tree the GPU still uses is updated through a staging object and a blit
// on generations 4 and 5; generation 6 maps it directly.
TEST_P(TextureChip, BusyTextureSubImageGoesThroughAStagingBlit) {
  open(GetParam().id);
  constexpr int w = 16, h = 8;
  std::vector<uint8_t> want = pattern(w, h, 4, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, want.data());
  const std::vector<uint8_t> window = fill_back_buffer();
  // A blit into the tree puts it into a submission the GPU is still busy
  // with (reading the tree back would wait for it).
  vorn_i915sim_set_busy_polls(1000);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 1, 1);
  glFlush();
  std::memcpy(want.data(), &window[size_t(kHeight - 1) * back_region()->pitch * 4], 4);
  vorn_i915sim_clear_batches();

  constexpr int sx = 3, sy = 2, sw = 9, sh = 5;
  const std::vector<uint8_t> sub = pattern(sw, sh, 4, 0x55);
  glTexSubImage2D(GL_TEXTURE_2D, 0, sx, sy, sw, sh, GL_BGRA, GL_UNSIGNED_BYTE, sub.data());
  glFlush();
  vorn_i915sim_set_busy_polls(0);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const std::string text = batches(chip_);
  EXPECT_EQ(count_of(text, ": XY_SRC_COPY_BLT ("), intel()->gen <= 5 ? 1 : 0) << text;
  for (int r = 0; r < sh; ++r)
    std::memcpy(&want[(size_t(sy + r) * w + sx) * 4], &sub[size_t(r) * sw * 4], size_t(sw) * 4);
  EXPECT_EQ(texels(image()), want);
}

// An unpack buffer whose rows line up with the tree is the texture's
// storage; any other layout of the four kinds is blitted; a buffer too
// small for the image is refused.
TEST_P(TextureChip, UnpackBufferUploadsBorrowOrBlit) {
  ScopedEnv debug("INTEL_DEBUG", "tex");
  testing::internal::CaptureStderr();
  open(GetParam().id);
  constexpr int w = 16, h = 8;
  // One level, known pitch: the tree exists before the buffer upload.
  object()->base.MinifyFilter = GL_LINEAR;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  testing::internal::GetCapturedStderr();
  ASSERT_NE(image()->mt, nullptr);
  const uint32_t pitch = image()->mt->region->pitch;
  ctx()->Unpack.RowLength = GLint(pitch);

  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  const std::vector<uint8_t> bytes = pattern(int(pitch), h + 1, 4, 0x21);
  glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_STATIC_DRAW);
  auto rows_from = [&](size_t offset) {
    std::vector<uint8_t> want;
    for (int r = 0; r < h; ++r)
      want.insert(want.end(), bytes.begin() + ptrdiff_t(offset + size_t(r) * pitch * 4),
                  bytes.begin() + ptrdiff_t(offset + size_t(r) * pitch * 4 + w * 4));
    return want;
  };

  testing::internal::CaptureStderr();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  std::string out = testing::internal::GetCapturedStderr();
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_NE(out.find("pbo zcopy upload succeeded\n"), std::string::npos) << out;
  gl_buffer_record *buffer_record = ctx()->Unpack.BufferObj;
  EXPECT_EQ(image()->mt->region->bo, intel_buffer_object(buffer_record)->buffer);
  EXPECT_EQ(texels(image()), rows_from(0));

  // One row in, the buffer no longer lines up: a blit.
  testing::internal::CaptureStderr();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE,
               reinterpret_cast<const void *>(uintptr_t(pitch * 4)));
  glFlush();
  out = testing::internal::GetCapturedStderr();
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_NE(out.find("try_pbo_zcopy: failure 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("pbo upload succeeded\n"), std::string::npos) << out;
  EXPECT_NE(image()->mt->region->bo, intel_buffer_object(buffer_record)->buffer);
  EXPECT_EQ(texels(image()), rows_from(size_t(pitch) * 4));

  // Two rows in, the last row is past the buffer's end.
  const std::vector<uint8_t> kept = texels(image());
  testing::internal::CaptureStderr();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE,
               reinterpret_cast<const void *>(uintptr_t(pitch * 8)));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
  ctx()->Unpack.RowLength = 0;
}

// "DRI_TexBuffer": the window's front buffer becomes level 0 of the bound
// texture; what is drawn into the buffer is what the texture holds.
TEST_P(TextureChip, WindowFrontBufferBoundAsTexture) {
  open(GetParam().id);
  const auto *ext = reinterpret_cast<const dri_tex_buffer_record *>(screen_->find_extension(DRI_TEX_BUFFER));
  ASSERT_NE(ext, nullptr);
  glDrawBuffer(GL_FRONT);
  glClearColor(1.0f, 0.2f, 0.6f, 0.4f);
  glClear(GL_COLOR_BUFFER_BIT);
  glFlush();
  for (const auto &[format, texel_format, internal] :
       {std::tuple{0x20D9, VORN_FORMAT_XRGB8888, GL_RGB}, std::tuple{0x20DA, VORN_FORMAT_ARGB8888, GL_RGBA}}) {
    ext->setTexBuffer2(context_->handle(), GL_TEXTURE_2D, format, window_->handle());
    intel_texture_image_record *img = image();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->base.TexelFormat, texel_format);
    EXPECT_EQ(GLenum(img->base.InternalFormat), GLenum(internal));
    EXPECT_EQ(img->base.Width, kWidth);
    EXPECT_EQ(img->base.Height, kHeight);
    ASSERT_NE(img->mt, nullptr);
    EXPECT_EQ(img->mt, object()->mt);
    intel_renderbuffer_record *front = intel_get_renderbuffer(ctx()->DrawBuffer, BUFFER_FRONT_LEFT);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(img->mt->region, front->region);
    const std::vector<uint8_t> got = texels(img);
    uint32_t packed = 0;
    std::memcpy(&packed, got.data(), 4);
    EXPECT_EQ(packed, 0x66ff3399u);
  }
  // Version 1 means RGBA.
  ext->setTexBuffer(context_->handle(), GL_TEXTURE_2D, window_->handle());
  EXPECT_EQ(image()->base.TexelFormat, VORN_FORMAT_ARGB8888);
  glDrawBuffer(GL_BACK);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---- trees: the guess at the first upload, validation before drawing ----

class TextureTree : public TextureChip {
 protected:
  void TearDown() override {
    if (context_)
      _vorn_reference_texobj(&ctx()->Texture.Unit[0]._Current, nullptr);
    TextureChip::TearDown();
  }
  // What the backend does before drawing with the texture on unit 0 (the
  // unit's sampled object is set here as texture state will set it).
  bool validate() {
    _vorn_reference_texobj(&ctx()->Texture.Unit[0]._Current, &object()->base);
    return intel_validate_texture_tree(intel(), 0);
  }
};

INSTANTIATE_TEST_SUITE_P(Generations, TextureTree, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

// Filters are set in the object record: glTexParameter is not an entry
// point yet.
TEST_P(TextureTree, FirstUploadGuessesTheWholeChain) {
  open(GetParam().id);
  object()->base.MinifyFilter = GL_LINEAR_MIPMAP_LINEAR;
  const std::vector<uint8_t> level1 = pattern(64, 64, 4, 2);
  glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, level1.data());
  const intel_miptree_record *mt = object()->mt;
  ASSERT_NE(mt, nullptr);
  EXPECT_EQ(mt->first_level, 0u);
  EXPECT_EQ(mt->last_level, 7u);
  EXPECT_EQ(mt->width0, 128u);
  EXPECT_EQ(mt->height0, 128u);
  EXPECT_EQ(image(1)->mt, mt);
  EXPECT_EQ(texels(image(1)), level1);

  // Without mipmap filtering a base-level image gets a one-level tree.
  GLuint other = 0;
  glGenTextures(1, &other);
  glBindTexture(GL_TEXTURE_2D, other);
  object()->base.MinifyFilter = GL_LINEAR;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  ASSERT_NE(object()->mt, nullptr);
  EXPECT_EQ(object()->mt->first_level, 0u);
  EXPECT_EQ(object()->mt->last_level, 0u);
  glDeleteTextures(1, &other);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// An image that does not fit the object's tree lives in a tree of its own
// until validation gathers every level into one tree of the right shape.
TEST_P(TextureTree, ValidationGathersImagesIntoOneTree) {
  open(GetParam().id);
  object()->base.MinifyFilter = GL_LINEAR;
  const std::vector<uint8_t> level0 = pattern(16, 16, 4, 1), level1 = pattern(8, 8, 4, 0x40);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_BGRA, GL_UNSIGNED_BYTE, level0.data());
  object()->base.MinifyFilter = GL_LINEAR_MIPMAP_LINEAR;
  glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE, level1.data());
  ASSERT_NE(image(1)->mt, nullptr);
  EXPECT_NE(image(1)->mt, object()->mt);

  EXPECT_TRUE(validate());
  const intel_miptree_record *mt = object()->mt;
  ASSERT_NE(mt, nullptr);
  EXPECT_EQ(mt->first_level, 0u);
  EXPECT_EQ(mt->last_level, 4u);
  EXPECT_EQ(object()->needed_first_level, 0u);
  EXPECT_EQ(object()->needed_last_level, 4u);
  EXPECT_EQ(image(0)->mt, mt);
  EXPECT_EQ(image(1)->mt, mt);
  glFlush();
  EXPECT_EQ(texels(image(0)), level0);
  EXPECT_EQ(texels(image(1)), level1);
  // A second validation finds nothing to do.
  EXPECT_TRUE(validate());
  EXPECT_EQ(object()->mt, mt);
}

TEST_P(TextureTree, BorderedImageStaysInPlainMemory) {
  open(GetParam().id);
  const std::vector<uint8_t> bytes = pattern(18, 18, 4, 5);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 18, 18, 1, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(image()->mt, nullptr);
  ASSERT_NE(image()->base.Data, nullptr);
  EXPECT_EQ(std::memcmp(image()->base.Data, bytes.data(), bytes.size()), 0);
  EXPECT_FALSE(validate());
  EXPECT_EQ(object()->mt, nullptr);
}

// DXT1 trees count bytes per texel column (2) and lay out block rows: the
// third level sits right of the second, which sits below the first.
TEST_P(TextureTree, CompressedImagesLandAsBlockRows) {
  ScopedEnv s3tc("force_s3tc_enable", "true");
  testing::internal::CaptureStderr();
  open(GetParam().id);
  testing::internal::GetCapturedStderr();
  const std::vector<uint8_t> blocks = pattern(16, 4, 2, 7);  // 4 x 4 blocks of 8 bytes
  glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 16, 16, 0, GLsizei(blocks.size()),
                         blocks.data());
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const intel_miptree_record *mt = object()->mt;
  ASSERT_NE(mt, nullptr);
  EXPECT_EQ(mt->cpp, 2u);
  EXPECT_TRUE(mt->compressed);
  uint32_t x = 0, y = 0;
  intel_miptree_image_position(mt, 1, 0, 0, &x, &y);
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(y, 4u);
  intel_miptree_image_position(mt, 2, 0, 0, &x, &y);
  EXPECT_EQ(x, 8u);
  EXPECT_EQ(y, 4u);
  // The block rows read back as given.
  const intel_region_record *region = mt->region;
  std::vector<uint8_t> all(size_t(region->pitch) * region->cpp * region->height);
  ASSERT_EQ(drm_intel_bo_get_subdata(region->bo, 0, all.size(), all.data()), 0);
  for (int row = 0; row < 4; ++row)
    EXPECT_EQ(std::memcmp(&all[size_t(row) * region->pitch * 2], &blocks[size_t(row) * 32], 32), 0) << row;

  // A sub-image of one block at block (1, 2).
  const std::vector<uint8_t> block = pattern(4, 1, 2, 0x90);
  glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 4, 8, 4, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, block.data());
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(drm_intel_bo_get_subdata(region->bo, 0, all.size(), all.data()), 0);
  EXPECT_EQ(std::memcmp(&all[size_t(2) * region->pitch * 2 + 8], block.data(), 8), 0);
}

// Uncompressed pixels given for a compressed internal format are encoded
// on upload: the tree holds blocks that decode to the pixels (FXT1 by the
// driver, DXT5 by the build's codec plug-in).
TEST_P(TextureTree, UncompressedUploadsAreEncodedIntoBlocks) {
  const std::string build = std::getenv("VORN_BUILD_DIR") ? std::getenv("VORN_BUILD_DIR") : ".";
  ScopedEnv codec("VORN_DXTN_LIBRARY_DIR", (build + "/platform/dxtn").c_str());
  open(GetParam().id);
  // The driver's codec is its own; the test decodes with a copy of the same.
  void *lib = dlopen((build + "/platform/dxtn/libtxc_dxtn.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr);
  const auto dxt5 =
      reinterpret_cast<void (*)(int, const uint8_t *, int, int, void *)>(dlsym(lib, "fetch_2d_texel_rgba_dxt5"));
  ASSERT_NE(dxt5, nullptr);
  // 8 x 4 texels: the left half red, the right half blue, all opaque.
  std::vector<uint8_t> pixels;
  for (int n = 0; n < 32; ++n)
    pixels.insert(pixels.end(), {uint8_t(n % 8 < 4 ? 255 : 0), 0, uint8_t(n % 8 < 4 ? 0 : 255), 255});
  struct Upload {
    GLenum internal_format;
    gl_texel_format format;
  } uploads[] = {{GL_COMPRESSED_RGBA_FXT1_3DFX, VORN_FORMAT_RGBA_FXT1},
                 {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, VORN_FORMAT_RGBA_DXT5}};
  for (const Upload &u : uploads) {
    glTexImage2D(GL_TEXTURE_2D, 0, u.internal_format, 8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(image()->base.TexelFormat, u.format);
    const intel_miptree_record *mt = image()->mt;
    ASSERT_NE(mt, nullptr);
    std::vector<uint8_t> blocks(size_t(mt->region->pitch) * mt->region->cpp * mt->region->height);
    ASSERT_EQ(drm_intel_bo_get_subdata(mt->region->bo, 0, blocks.size(), blocks.data()), 0);
    for (int n = 0; n < 32; ++n) {
      uint8_t t[4] = {};
      if (u.format == VORN_FORMAT_RGBA_FXT1)
        _vorn_fxt1_decode_texel(blocks.data(), GLint(mt->region->pitch), n % 8, n / 8, t);
      else
        dxt5(GLint(mt->region->pitch), blocks.data(), n % 8, n / 8, t);
      EXPECT_EQ(t[0], n % 8 < 4 ? 255 : 0) << u.internal_format << " texel " << n;
      EXPECT_EQ(t[2], n % 8 < 4 ? 0 : 255) << u.internal_format << " texel " << n;
      EXPECT_EQ(t[3], 255);
    }
  }
  dlclose(lib);
}

// ---- the hardware texel format of each internal format ----

struct FormatChoice {
  GLenum internal_format, type;
  gl_texel_format on_965, on_later;  // first generation 4 chips; G4x and later
};
constexpr FormatChoice kChoices[] = {
    {GL_RGBA, GL_UNSIGNED_BYTE, VORN_FORMAT_ARGB8888, VORN_FORMAT_ARGB8888},
    {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4_REV, VORN_FORMAT_ARGB4444, VORN_FORMAT_ARGB4444},
    {4, GL_UNSIGNED_SHORT_1_5_5_5_REV, VORN_FORMAT_ARGB1555, VORN_FORMAT_ARGB1555},
    {GL_RGBA16, GL_UNSIGNED_SHORT_4_4_4_4_REV, VORN_FORMAT_ARGB8888, VORN_FORMAT_ARGB8888},
    {GL_RGBA2, GL_UNSIGNED_BYTE, VORN_FORMAT_ARGB4444, VORN_FORMAT_ARGB4444},
    {GL_RGB5_A1, GL_UNSIGNED_BYTE, VORN_FORMAT_ARGB1555, VORN_FORMAT_ARGB1555},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, VORN_FORMAT_RGB565, VORN_FORMAT_RGB565},
    {GL_RGB, GL_UNSIGNED_BYTE, VORN_FORMAT_XRGB8888, VORN_FORMAT_XRGB8888},
    {GL_RGB8, GL_UNSIGNED_SHORT_5_6_5, VORN_FORMAT_XRGB8888, VORN_FORMAT_XRGB8888},
    {GL_R3_G3_B2, GL_UNSIGNED_BYTE, VORN_FORMAT_RGB565, VORN_FORMAT_RGB565},
    {GL_ALPHA12, GL_UNSIGNED_BYTE, VORN_FORMAT_A8, VORN_FORMAT_A8},
    {1, GL_UNSIGNED_BYTE, VORN_FORMAT_L8, VORN_FORMAT_L8},
    {GL_LUMINANCE6_ALPHA2, GL_UNSIGNED_BYTE, VORN_FORMAT_AL88, VORN_FORMAT_AL88},
    {GL_LUMINANCE16_ALPHA16, GL_UNSIGNED_BYTE, VORN_FORMAT_AL1616, VORN_FORMAT_AL1616},
    {GL_INTENSITY4, GL_UNSIGNED_BYTE, VORN_FORMAT_I8, VORN_FORMAT_I8},
    {GL_YCBCR_VORN, GL_UNSIGNED_SHORT_8_8_VORN, VORN_FORMAT_YCBCR, VORN_FORMAT_YCBCR},
    {GL_YCBCR_VORN, GL_UNSIGNED_SHORT_8_8_REV_VORN, VORN_FORMAT_YCBCR_REV, VORN_FORMAT_YCBCR_REV},
    {GL_COMPRESSED_RGBA_FXT1_3DFX, 0, VORN_FORMAT_RGBA_FXT1, VORN_FORMAT_RGBA_FXT1},
    {GL_RGB4_S3TC, 0, VORN_FORMAT_RGB_DXT1, VORN_FORMAT_RGB_DXT1},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, VORN_FORMAT_RGBA_DXT1, VORN_FORMAT_RGBA_DXT1},
    {GL_RGBA_S3TC, 0, VORN_FORMAT_RGBA_DXT3, VORN_FORMAT_RGBA_DXT3},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, VORN_FORMAT_RGBA_DXT5, VORN_FORMAT_RGBA_DXT5},
    {GL_DEPTH_COMPONENT16, GL_UNSIGNED_SHORT, VORN_FORMAT_S8_Z24, VORN_FORMAT_S8_Z24},
    {GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, VORN_FORMAT_S8_Z24, VORN_FORMAT_S8_Z24},
    {GL_DU8DV8_ATI, GL_BYTE, VORN_FORMAT_DUDV8, VORN_FORMAT_DUDV8},
    {GL_COMPRESSED_RED, GL_UNSIGNED_BYTE, VORN_FORMAT_R8, VORN_FORMAT_R8},
    {GL_RG8, GL_UNSIGNED_BYTE, VORN_FORMAT_RG88, VORN_FORMAT_RG88},
    {GL_R16, GL_UNSIGNED_SHORT, VORN_FORMAT_R16, VORN_FORMAT_R16},
    {GL_RG16, GL_UNSIGNED_SHORT, VORN_FORMAT_RG1616, VORN_FORMAT_RG1616},
    {GL_COMPRESSED_SLUMINANCE_ALPHA, GL_UNSIGNED_BYTE, VORN_FORMAT_SARGB8, VORN_FORMAT_SARGB8},
    {GL_SLUMINANCE8, GL_UNSIGNED_BYTE, VORN_FORMAT_SARGB8, VORN_FORMAT_SL8},
    {GL_SLUMINANCE_ALPHA, GL_UNSIGNED_BYTE, VORN_FORMAT_SARGB8, VORN_FORMAT_SLA8},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, VORN_FORMAT_SRGB_DXT1, VORN_FORMAT_SRGB_DXT1},
    {GL_RGBA8_SNORM, GL_BYTE, VORN_FORMAT_SIGNED_RGBA8888_REV, VORN_FORMAT_SIGNED_RGBA8888_REV},
};

TEST_P(TextureChip, HardwareFormatOfEachInternalFormat) {
  open(GetParam().id);
  const bool first_gen4 = GetParam().id == 0x2982;
  for (const FormatChoice &c : kChoices)
    EXPECT_EQ(ctx()->Driver.ChooseTextureFormat(ctx(), GLint(c.internal_format), GL_RGBA, c.type),
              GLuint(first_gen4 ? c.on_965 : c.on_later))
        << std::hex << c.internal_format << " type " << c.type;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ctx()->Driver.ChooseTextureFormat(ctx(), GL_RGBA32F, GL_RGBA, GL_FLOAT), GLuint(VORN_FORMAT_NONE));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "unexpected texture format GL_RGBA32F in intelChooseTextureFormat\n");
}

// Each cube face lands in its own image of the object's tree, each slice
// of a 3D image at its own place.
TEST_P(TextureTree, CubeFacesAndVolumeSlicesLandInPlace) {
  open(GetParam().id);
  GLuint cube = 0, volume = 0;
  glGenTextures(1, &cube);
  glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
  std::vector<std::vector<uint8_t>> faces;
  for (uint32_t face = 0; face < 6; ++face) {
    faces.push_back(pattern(8, 8, 4, uint8_t(face * 40)));
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA8, 8, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 faces.back().data());
  }
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  for (uint32_t face = 0; face < 6; ++face) {
    const intel_texture_image_record *img = image(0, face, GL_TEXTURE_CUBE_MAP);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->face, face);
    EXPECT_EQ(img->mt, object(GL_TEXTURE_CUBE_MAP)->mt);
    EXPECT_EQ(texels(img), faces[face]) << "face " << face;
  }

  glGenTextures(1, &volume);
  glBindTexture(GL_TEXTURE_3D, volume);
  const std::vector<uint8_t> slices = pattern(8, 8 * 4, 4, 3);
  glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 8, 8, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, slices.data());
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const intel_texture_image_record *img = image(0, 0, GL_TEXTURE_3D);
  ASSERT_NE(img, nullptr);
  for (uint32_t slice = 0; slice < 4; ++slice)
    EXPECT_EQ(texels(img, slice),
              std::vector<uint8_t>(slices.begin() + slice * 256, slices.begin() + (slice + 1) * 256))
        << "slice " << slice;
  glDeleteTextures(1, &cube);
  glDeleteTextures(1, &volume);
}

// A DRI image bound as a texture: level 0 over the image's region.
TEST_P(TextureTree, DriImageBecomesLevelZero) {
  open(GetParam().id);
  const auto *ops = reinterpret_cast<const dri_image_ops_record *>(screen_->find_extension(DRI_IMAGE));
  ASSERT_NE(ops, nullptr);
  dri_image_record *dri_image = ops->createImage(screen_->handle(), 8, 4, DRI_IMAGE_FORMAT_ARGB8888, 0, nullptr);
  ASSERT_NE(dri_image, nullptr);
  gl_tex_image_record *core = _vorn_get_or_create_tex_image(ctx(), &object()->base, GL_TEXTURE_2D, 0);
  ASSERT_NE(core, nullptr);
  ctx()->Driver.EGLImageTargetTexture2D(ctx(), GL_TEXTURE_2D, &object()->base, core, dri_image);
  const intel_texture_image_record *img = image();
  EXPECT_EQ(img->base.Width, 8);
  EXPECT_EQ(img->base.Height, 4);
  EXPECT_EQ(img->base.TexelFormat, VORN_FORMAT_ARGB8888);
  ASSERT_NE(img->mt, nullptr);
  EXPECT_EQ(img->mt, object()->mt);
  EXPECT_EQ(img->mt->region, dri_image->region);
  // A handle the loader does not know leaves the texture as it was.
  ops->destroyImage(dri_image);
  EXPECT_NE(object()->mt, nullptr);
}

// A copy the blitter cannot do says why under INTEL_DEBUG "fall" and goes
// to the meta operation; source rectangles far outside the window or the
// blitter's range never reach the blitter.
TEST_P(TextureChip, RefusedCopiesFallBack) {
  ScopedEnv debug("INTEL_DEBUG", "fall");
  open(GetParam().id, kRgb565);
  const std::vector<uint8_t> before = pattern(16, 8, 4, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE, before.data());
  vorn_i915sim_clear_batches();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 4, 4);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(err.find("do_copy_texsubimage mismatched formats VORN_FORMAT_ARGB8888, VORN_FORMAT_RGB565\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("intelCopyTexSubImage2D - fallback to swrast\n"), std::string::npos) << err;
  EXPECT_EQ(out, "");
  // The meta copy stores what glReadPixels reads of the rectangle.
  std::vector<uint8_t> want = before, read(4 * 4 * 4, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 4, 4, GL_BGRA, GL_UNSIGNED_BYTE, read.data());
  for (int r = 0; r < 4; ++r)
    std::memcpy(&want[size_t(r) * 16 * 4], &read[size_t(r) * 4 * 4], 4 * 4);
  EXPECT_EQ(texels(image()), want);

  // Texels copied from outside the window are undefined; no blit is made.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (const auto &[x, y] : {std::pair{40000, 0}, std::pair{0, -100000}, std::pair{-70000, 40000}})
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, 4, 4);
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  glGetError();
  glFlush();
  EXPECT_EQ(count_of(batches(chip_), ": XY_SRC_COPY_BLT ("), 0);
}

}  // namespace
}  // namespace e2e
