// Span access: rows and points written and read through the span functions
// of every span format, on linear, X- and Y-tiled regions of window-system
// and framebuffer-object renderbuffers, checked against the bytes a GTT map
// shows; mapping of a framebuffer and the clearing of the hooks afterwards.
#include "dri/intel/intel_span.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <utility>
#include <cstring>

#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_regions.h"
#include "dri_intel/batch_fixture.h"
#include "dri_intel/intel_fixture.h"
#include "main/depthstencil.h"
#include "main/framebuffer.h"
#include "main/renderbuffer.h"
#include "main/state_modules.h"

namespace intel_test {
namespace {

using batch_test::chip_family;
using batch_test::k965;
using batch_test::kG4x;
using batch_test::kIronlake;
using batch_test::kSandybridge;

constexpr uint32_t kW = 40, kH = 20;

struct ColorCase {
  const char *name;
  gl_texel_format format;
  uint32_t cpp;
  std::array<GLubyte, 4> in;   // RGBA written
  uint32_t stored;             // the pixel in memory
  std::array<GLubyte, 4> out;  // RGBA read back
  uint32_t stored_rgb;         // the pixel an RGB row (alpha 255) leaves
};

// Pixel layouts of the six formats with their own span functions.
const ColorCase kColorCases[] = {
    {"argb8888", VORN_FORMAT_ARGB8888, 4, {0x11, 0x22, 0x33, 0x44}, 0x44112233, {0x11, 0x22, 0x33, 0x44}, 0xFF112233},
    {"sargb8", VORN_FORMAT_SARGB8, 4, {0x11, 0x22, 0x33, 0x44}, 0x44112233, {0x11, 0x22, 0x33, 0x44}, 0xFF112233},
    {"xrgb8888", VORN_FORMAT_XRGB8888, 4, {0x11, 0x22, 0x33, 0x00}, 0xFF112233, {0x11, 0x22, 0x33, 0xFF}, 0xFF112233},
    {"rgb565", VORN_FORMAT_RGB565, 2, {0xFF, 0xFF, 0xFF, 0x00}, 0xFFFF, {255, 255, 255, 255}, 0xFFFF},
    {"rgb565_low", VORN_FORMAT_RGB565, 2, {0x08, 0x08, 0x08, 0x00}, 0x0841, {8, 8, 8, 255}, 0x0841},
    {"argb4444", VORN_FORMAT_ARGB4444, 2, {0x1F, 0x2F, 0x3F, 0x4F}, 0x4123, {0x11, 0x22, 0x33, 0x44}, 0xF123},
    {"argb1555", VORN_FORMAT_ARGB1555, 2, {0xF8, 0x00, 0x08, 0x01}, 0xFC01, {255, 0, 8, 255}, 0xFC01},
    {"argb1555_clear", VORN_FORMAT_ARGB1555, 2, {0xF8, 0x00, 0x08, 0x00}, 0x7C01, {255, 0, 8, 0}, 0xFC01},
    {"a8", VORN_FORMAT_A8, 1, {0x11, 0x22, 0x33, 0x9A}, 0x9A, {0, 0, 0, 0x9A}, 0xFF},
};

struct Layout {
  const char *name;
  uint32_t tiling;
  bool window;  // name 0: stored top row first
};
const Layout kLayouts[] = {
    {"linear_fbo", INTEL_TILING_NONE, false},   {"x_fbo", INTEL_TILING_X, false},   {"y_fbo", INTEL_TILING_Y, false},
    {"linear_window", INTEL_TILING_NONE, true}, {"x_window", INTEL_TILING_X, true},
};

class SpanTest : public IntelFixture, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    open_screen(GetParam());
    ctx_ = &intel_->ctx;
  }
  void TearDown() override {
    _vorn_reference_renderbuffer(&rb_, nullptr);
    IntelFixture::TearDown();
  }

  // An Intel renderbuffer of the format over a fresh region.
  gl_renderbuffer_record *make_rb(gl_texel_format format, uint32_t cpp, const Layout &layout, uint32_t w = kW,
                                  uint32_t h = kH) {
    _vorn_reference_renderbuffer(&rb_, nullptr);
    gl_renderbuffer_record *rb = intel_alloc_renderbuffer(ctx_, layout.window ? 0 : 5);
    _vorn_reference_renderbuffer(&rb_, rb);
    rb->Format = format;
    rb->DataType = intel_rb_datatype_for_format(format);
    rb->_BaseFormat = _vorn_get_format_info(format)->BaseFormat;
    rb->Width = w;
    rb->Height = h;
    intel_renderbuffer(rb)->region = intel_region_create(screen_, layout.tiling, cpp, w, h, false);
    EXPECT_NE(intel_renderbuffer(rb)->region, nullptr);
    return rb;
  }
  intel_region_record *region() { return intel_renderbuffer(rb_)->region; }

  // The pixel at memory row `row`, as a GTT map shows it.
  uint32_t stored(uint32_t x, uint32_t row) {
    intel_region_record *r = region();
    const std::vector<uint8_t> bytes = read_bo(r->bo, r->bo->size);
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + size_t(row) * r->pitch * r->cpp + size_t(x) * r->cpp, r->cpp);
    return v;
  }
  uint32_t memory_row(const Layout &layout, uint32_t y) const { return layout.window ? kH - 1 - y : y; }

  gl_context *ctx_ = nullptr;
  gl_renderbuffer_record *rb_ = nullptr;
};

TEST_P(SpanTest, ColorRowsAndPointsLandWhereTheLayoutSays) {
  for (const Layout &layout : kLayouts)
    for (const ColorCase &c : kColorCases) {
      SCOPED_TRACE(std::string(layout.name) + " " + c.name);
      gl_renderbuffer_record *rb = make_rb(c.format, c.cpp, layout);
      ASSERT_TRUE(intel_span_format_supported(c.format));
      intel_set_span_functions(intel_, rb);
      ASSERT_NE(rb->WriteRow, nullptr);

      // A row from x = -3 with count 10: 7 pixels from the fourth value on.
      std::vector<GLubyte> row(10 * 4, 0);
      for (int i = 3; i < 10; ++i)
        std::memcpy(&row[size_t(i) * 4], c.in.data(), 4);
      rb->WriteRow(ctx_, rb, 10, -3, 0, row.data(), nullptr);
      // A row passing the width is cut there.
      std::vector<GLubyte> tail(8 * 4);
      for (int i = 0; i < 8; ++i)
        std::memcpy(&tail[size_t(i) * 4], c.in.data(), 4);
      rb->WriteRow(ctx_, rb, 8, kW - 2, 5, tail.data(), nullptr);
      // Masked mono row, RGB row, scattered points (some outside).
      const GLubyte mask[4] = {1, 0, 1, 0};
      rb->FillRow(ctx_, rb, 4, 10, 7, c.in.data(), mask);
      const GLubyte rgb[3] = {c.in[0], c.in[1], c.in[2]};
      rb->WriteRowRGB(ctx_, rb, 1, 20, 8, rgb, nullptr);
      const GLint px[4] = {30, -1, 31, 35}, py[4] = {kH - 1, 3, 2, GLint(kH)};
      std::vector<GLubyte> pts(4 * 4);
      for (int i = 0; i < 4; ++i)
        std::memcpy(&pts[size_t(i) * 4], c.in.data(), 4);
      rb->WritePoints(ctx_, rb, 4, px, py, pts.data(), nullptr);
      rb->FillPoints(ctx_, rb, 1, px + 2, py + 2, c.in.data(), nullptr);
      rb->WriteRow(ctx_, rb, 3, 0, -1, row.data(), nullptr);         // below the buffer
      rb->WriteRow(ctx_, rb, 3, 0, GLint(kH), row.data(), nullptr);  // above it

      // Read back through the spans while mapped.
      std::array<GLubyte, 4> got{};
      rb->ReadRow(ctx_, rb, 1, 6, 0, got.data());
      EXPECT_EQ(got, c.out);
      std::array<GLubyte, 8> two{};
      two.fill(0xEE);
      rb->ReadRow(ctx_, rb, 2, -1, 0, two.data());  // the clipped first value stays
      EXPECT_EQ(two[0], 0xEE);
      EXPECT_EQ((std::array<GLubyte, 4>{two[4], two[5], two[6], two[7]}), c.out);
      std::array<GLubyte, 8> points{};
      points.fill(0xEE);
      const GLint rx[2] = {30, -5}, ry[2] = {kH - 1, 0};
      rb->ReadPoints(ctx_, rb, 2, rx, ry, points.data());
      EXPECT_EQ((std::array<GLubyte, 4>{points[0], points[1], points[2], points[3]}), c.out);
      EXPECT_EQ(points[4], 0xEE);
      intel_renderbuffer_unmap_spans(intel_, rb);
      EXPECT_EQ(rb->ReadRow, nullptr);
      EXPECT_EQ(rb->WriteRow, nullptr);
      EXPECT_EQ(rb->Data, nullptr);

      const uint32_t mask_bits = c.cpp == 4 ? 0xFFFFFFFFu : (1u << (8 * c.cpp)) - 1;
      const uint32_t pixel = c.stored & mask_bits;
      const uint32_t r0 = memory_row(layout, 0);
      for (uint32_t x = 0; x < 7; ++x)
        EXPECT_EQ(stored(x, r0), pixel) << x;
      EXPECT_EQ(stored(7, r0), 0u);
      EXPECT_EQ(stored(kW - 2, memory_row(layout, 5)), pixel);
      EXPECT_EQ(stored(kW - 1, memory_row(layout, 5)), pixel);
      EXPECT_EQ(stored(0, memory_row(layout, 6)), 0u);  // nothing spilled into the next row
      EXPECT_EQ(stored(10, memory_row(layout, 7)), pixel);
      EXPECT_EQ(stored(11, memory_row(layout, 7)), 0u);
      EXPECT_EQ(stored(12, memory_row(layout, 7)), pixel);
      EXPECT_EQ(stored(20, memory_row(layout, 8)), c.stored_rgb);
      EXPECT_EQ(stored(30, memory_row(layout, kH - 1)), pixel);
      EXPECT_EQ(stored(31, memory_row(layout, 2)), pixel);
    }
}

// The tiles really hold the pixel where the hardware looks for it: an
// X tile is 512 bytes by 8 rows, tiles row-major across the pitch.
TEST_P(SpanTest, XTiledPixelsSitInTheirTiles) {
  const Layout layout = {"x_fbo", INTEL_TILING_X, false};
  gl_renderbuffer_record *rb = make_rb(VORN_FORMAT_ARGB8888, 4, layout, 300, 20);
  ASSERT_EQ(region()->tiling, INTEL_TILING_X);
  intel_set_span_functions(intel_, rb);
  const GLubyte colour[4] = {0x01, 0x02, 0x03, 0x04};
  const GLint x[1] = {200}, y[1] = {13};
  rb->FillPoints(ctx_, rb, 1, x, y, colour, nullptr);
  intel_renderbuffer_unmap_spans(intel_, rb);

  intel_region_record *r = region();
  std::vector<uint8_t> tiled(r->bo->size);
  ASSERT_EQ(drm_intel_bo_get_subdata(r->bo, 0, tiled.size(), tiled.data()), 0);
  const size_t pitch = size_t(r->pitch) * 4, xb = 200 * 4;
  const size_t at = (13 / 8) * (pitch / 512) * 4096 + (xb / 512) * 4096 + (13 % 8) * 512 + xb % 512;
  uint32_t v = 0;
  std::memcpy(&v, tiled.data() + at, 4);
  EXPECT_EQ(v, 0x04010203u);
}

struct CoreCase {
  const char *name;
  gl_texel_format format;
  uint32_t cpp;
  uint32_t value;  // one exchanged value of the core accessors
};
// The formats that use the core's accessors over Data and RowStride.
const CoreCase kCoreCases[] = {
    {"s8_z24", VORN_FORMAT_S8_Z24, 4, 0xAB123456},
    {"x8_z24", VORN_FORMAT_X8_Z24, 4, 0x00654321},
    {"z16", VORN_FORMAT_Z16, 2, 0xBEEF},
    {"r8", VORN_FORMAT_R8, 1, 0x5C},
};

TEST_P(SpanTest, CoreAccessorFormatsFlipWindowsToo) {
  for (const Layout &layout : kLayouts)
    for (const CoreCase &c : kCoreCases) {
      SCOPED_TRACE(std::string(layout.name) + " " + c.name);
      gl_renderbuffer_record *rb = make_rb(c.format, c.cpp, layout);
      intel_set_span_functions(intel_, rb);
      ASSERT_NE(rb->Data, nullptr);
      EXPECT_EQ(rb->RowStride, layout.window ? -int32_t(region()->pitch) : int32_t(region()->pitch));
      std::array<uint8_t, 16> values{};
      if (c.format == VORN_FORMAT_R8) {
        const GLubyte rgba[4] = {GLubyte(c.value), 0, 0, 255};
        rb->FillRow(ctx_, rb, 3, 4, 0, rgba, nullptr);
      } else {
        std::memcpy(values.data(), &c.value, c.cpp);
        rb->FillRow(ctx_, rb, 3, 4, 0, values.data(), nullptr);
      }
      intel_renderbuffer_unmap_spans(intel_, rb);
      EXPECT_EQ(rb->WriteRow, nullptr);
      for (uint32_t x = 4; x < 7; ++x)
        EXPECT_EQ(stored(x, memory_row(layout, 0)), c.value) << x;
      EXPECT_EQ(stored(7, memory_row(layout, 0)), 0u);
    }
}

// A packed depth-stencil buffer seen as depth alone and as stencil alone:
// each view changes its part of the words in the (Y-tiled) region.
TEST_P(SpanTest, DepthAndStencilViewsOfAPackedBuffer) {
  for (const Layout &layout : {kLayouts[0], kLayouts[2], kLayouts[3]}) {
    SCOPED_TRACE(layout.name);
    gl_renderbuffer_record *rb = make_rb(VORN_FORMAT_S8_Z24, 4, layout);
    gl_renderbuffer_record *depth = nullptr, *stencil = nullptr;
    _vorn_reference_renderbuffer(&depth, _vorn_new_z24_wrapper_renderbuffer(ctx_, rb));
    _vorn_reference_renderbuffer(&stencil, _vorn_new_s8_wrapper_renderbuffer(ctx_, rb));
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(stencil, nullptr);
    intel_set_span_functions(intel_, rb);
    const GLuint z[3] = {0x123456, 0x654321, 0xFFFFFF};
    depth->WriteRow(ctx_, depth, 3, 2, 4, z, nullptr);
    const GLubyte s = 0xAB;
    const GLubyte mask[3] = {0, 1, 1};
    stencil->FillRow(ctx_, stencil, 3, 2, 4, &s, mask);
    const GLint px[1] = {9}, py[1] = {kH - 1};
    const GLubyte s2 = 0x5C;
    stencil->FillPoints(ctx_, stencil, 1, px, py, &s2, nullptr);
    GLuint back[3] = {};
    depth->ReadRow(ctx_, depth, 3, 2, 4, back);
    EXPECT_EQ(back[1], 0x654321u);
    intel_renderbuffer_unmap_spans(intel_, rb);
    _vorn_reference_renderbuffer(&depth, nullptr);
    _vorn_reference_renderbuffer(&stencil, nullptr);
    const uint32_t row = memory_row(layout, 4);
    EXPECT_EQ(stored(2, row), 0x00123456u);
    EXPECT_EQ(stored(3, row), 0xAB654321u);
    EXPECT_EQ(stored(4, row), 0xABFFFFFFu);
    EXPECT_EQ(stored(9, memory_row(layout, kH - 1)), 0x5C000000u);
  }
}

// Coordinates at the ends of the int range write nothing and touch no
// memory outside the buffer.
TEST_P(SpanTest, ExtremeCoordinatesWriteNothing) {
  for (const Layout &layout : {kLayouts[1], kLayouts[4]}) {
    SCOPED_TRACE(layout.name);
    gl_renderbuffer_record *rb = make_rb(VORN_FORMAT_ARGB8888, 4, layout);
    intel_set_span_functions(intel_, rb);
    const GLubyte c[4] = {1, 2, 3, 4};
    std::vector<GLubyte> row(16 * 4, 7);
    for (const auto &[x, y] : {std::pair{INT32_MIN, 0}, std::pair{INT32_MAX - 2, 0}, std::pair{0, INT32_MIN},
                               std::pair{0, INT32_MAX}, std::pair{-16, 3}}) {
      rb->WriteRow(ctx_, rb, 16, x, y, row.data(), nullptr);
      rb->FillRow(ctx_, rb, 16, x, y, c, nullptr);
      const GLint px[1] = {x}, py[1] = {y};
      rb->FillPoints(ctx_, rb, 1, px, py, c, nullptr);
    }
    intel_renderbuffer_unmap_spans(intel_, rb);
    const std::vector<uint8_t> bytes = read_bo(region()->bo, region()->bo->size);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), std::ptrdiff_t(bytes.size()));
  }
}

// Mapping a framebuffer maps each reach of a buffer once (draw and read
// buffer alike) and the buffer behind the depth and stencil views; the
// unmap undoes every map and clears the hooks.
TEST_P(SpanTest, FramebufferMapReachesEveryBufferOnce) {
  gl_framebuffer_record *fb = intel_alloc_framebuffer(ctx_, 3);
  ASSERT_NE(fb, nullptr);
  gl_renderbuffer_record *color = nullptr, *packed = nullptr;
  _vorn_reference_renderbuffer(&color, make_rb(VORN_FORMAT_XRGB8888, 4, kLayouts[1]));
  _vorn_reference_renderbuffer(&packed, make_rb(VORN_FORMAT_S8_Z24, 4, kLayouts[2]));
  fb->DrawBufferCount = 1;
  fb->DrawRenderbuffers[0] = color;
  fb->ReadRenderbuffer = color;
  _vorn_reference_renderbuffer(&fb->DepthRenderbuffer, _vorn_new_z24_wrapper_renderbuffer(ctx_, packed));
  _vorn_reference_renderbuffer(&fb->StencilRenderbuffer, _vorn_new_s8_wrapper_renderbuffer(ctx_, packed));
  intel_region_record *color_region = intel_renderbuffer(color)->region;
  intel_region_record *packed_region = intel_renderbuffer(packed)->region;

  intel_map_framebuffer_spans(intel_, fb, true);
  EXPECT_EQ(color_region->map_refcount, 2u);
  EXPECT_EQ(packed_region->map_refcount, 2u);
  EXPECT_NE(color->WriteRow, nullptr);
  EXPECT_NE(packed->Data, nullptr);
  const GLubyte s = 0x42;
  fb->StencilRenderbuffer->FillRow(ctx_, fb->StencilRenderbuffer, 2, 0, 0, &s, nullptr);
  intel_map_framebuffer_spans(intel_, fb, false);
  EXPECT_EQ(color_region->map_refcount, 0u);
  EXPECT_EQ(packed_region->map_refcount, 0u);
  EXPECT_EQ(color->ReadRow, nullptr);
  EXPECT_EQ(packed->WriteRow, nullptr);
  EXPECT_EQ(stored(1, 0), 0x42000000u);  // rb_ is the packed buffer

  fb->DrawRenderbuffers[0] = fb->ReadRenderbuffer = nullptr;
  _vorn_reference_renderbuffer(&fb->DepthRenderbuffer, nullptr);
  _vorn_reference_renderbuffer(&fb->StencilRenderbuffer, nullptr);
  _vorn_reference_renderbuffer(&color, nullptr);
  _vorn_reference_renderbuffer(&packed, nullptr);
  _vorn_reference_framebuffer(&fb, nullptr);
}

TEST_P(SpanTest, SupportedFormatsAreTheSpanTable) {
  size_t count = 0;
  for (uint32_t f = 0; f < VORN_FORMAT_COUNT; ++f)
    count += intel_span_format_supported(gl_texel_format(f));
  EXPECT_EQ(count, 14u);
  EXPECT_FALSE(intel_span_format_supported(VORN_FORMAT_RGBA8888));
  EXPECT_FALSE(intel_span_format_supported(VORN_FORMAT_Z24_S8));
  EXPECT_FALSE(intel_span_format_supported(gl_texel_format(VORN_FORMAT_COUNT)));
}

INSTANTIATE_TEST_SUITE_P(Chips, SpanTest, testing::Values(k965, kG4x, kIronlake, kSandybridge), chip_family);

}  // namespace
}  // namespace intel_test
