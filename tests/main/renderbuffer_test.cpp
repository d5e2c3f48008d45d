// Software renderbuffers: storage by internal format, the seven accessors
// of every software format (with and without masks), the alpha wrapper and
// the window-framebuffer fill.
#include "main/renderbuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "main/formats.h"

namespace {

// Exercises software renderbuffers through the function pointers each record carries: storage is
// allocated for a format, pixels are written, filled and read by row or by point, and the bytes
// are compared. Ownership goes by reference count, so this deleter drops the one reference that
// make_soft took instead of freeing the record itself. Other tests fill a whole window framebuffer
// and look at the attachments, where an alpha renderbuffer may wrap a colour one. Most accessors
// are called with a null context, which the software paths tested here accept.
struct rb_deleter {
  void operator()(gl_renderbuffer_record *rb) const {
    gl_renderbuffer_record *ref = rb;
    _vorn_reference_renderbuffer(&ref, nullptr);
  }
};
using rb_ptr = std::unique_ptr<gl_renderbuffer_record, rb_deleter>;

// The local pointer exists to take the first reference, which the returned rb_ptr then owns and
// later drops. A failed allocation is reported but does not stop the function, so the caller still
// gets a record.
rb_ptr make_soft(GLenum internal_format, GLuint w, GLuint h) {
  gl_renderbuffer_record *rb = _vorn_default_new_renderbuffer(nullptr, 0);
  gl_renderbuffer_record *ref = nullptr;
  _vorn_reference_renderbuffer(&ref, rb);
  EXPECT_TRUE(rb->AllocStorage(nullptr, rb, internal_format, w, h));
  return rb_ptr(rb);
}

// One requested internal format and the three properties the storage call must record for it.
struct storage_case {
  GLenum internal_format;
  gl_texel_format format;
  GLenum datatype;
  GLenum base;
};

// The request and the stored format need not match in size: GL_RGB5 is kept with 8 bits a channel,
// a 4-bit stencil is widened to 8 bits, and an unsized depth request gets 16 bits.
TEST(SoftRenderbuffer, StorageChoosesFormatAndType) {
  const storage_case cases[] = {
      {GL_RGBA8, VORN_FORMAT_RGBA8888, GL_UNSIGNED_BYTE, GL_RGBA},
      {GL_RGB5, VORN_FORMAT_RGB888, GL_UNSIGNED_BYTE, GL_RGB},
      {GL_STENCIL_INDEX4, VORN_FORMAT_S8, GL_UNSIGNED_BYTE, GL_STENCIL_INDEX},
      {GL_DEPTH_COMPONENT, VORN_FORMAT_Z16, GL_UNSIGNED_SHORT, GL_DEPTH_COMPONENT},
      {GL_DEPTH_COMPONENT24, VORN_FORMAT_X8_Z24, GL_UNSIGNED_INT, GL_DEPTH_COMPONENT},
      {GL_DEPTH_COMPONENT32, VORN_FORMAT_Z32, GL_UNSIGNED_INT, GL_DEPTH_COMPONENT},
      {GL_DEPTH24_STENCIL8_EXT, VORN_FORMAT_Z24_S8, GL_UNSIGNED_INT_24_8_EXT, GL_DEPTH_STENCIL_EXT},
      {GL_RGBA16_SNORM, VORN_FORMAT_SIGNED_RGBA_16, GL_SHORT, GL_RGBA},
  };
  for (const storage_case &c : cases) {
    SCOPED_TRACE(_vorn_format_name(c.format));
    rb_ptr rb = make_soft(c.internal_format, 5, 3);
    EXPECT_EQ(rb->Format, c.format);
    EXPECT_EQ(rb->DataType, c.datatype);
    EXPECT_EQ(rb->_BaseFormat, c.base);
    EXPECT_EQ(rb->Width, 5u);
    // The stride counts pixels, not bytes, so a width of 5 gives 5 for the one-byte stencil format
    // and the four-byte formats alike.
    EXPECT_EQ(rb->RowStride, 5);
    EXPECT_NE(rb->Data, nullptr);
    EXPECT_NE(rb->ReadRow, nullptr);
    EXPECT_NE(rb->FillPoints, nullptr);
  }
}

TEST(SoftRenderbuffer, ZeroSizeAndBadFormat) {
  // A zero width still counts as a successful allocation, since make_soft expects true, but leaves
  // no data and a stride of 0.
  rb_ptr rb = make_soft(GL_RGBA, 0, 7);
  EXPECT_EQ(rb->Data, nullptr);
  EXPECT_EQ(rb->RowStride, 0);
  EXPECT_EQ(rb->Width, 0u);

  // The refusal prints its message to stderr, so capture has to start before the call.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(rb->AllocStorage(nullptr, rb.get(), GL_ALPHA8, 4, 4));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Bad internalFormat in _vorn_soft_renderbuffer_storage"),
            std::string::npos);
  EXPECT_EQ(rb->Format, VORN_FORMAT_RGBA8888);  // unchanged
}

TEST(SoftRenderbuffer, Rgba8888RowsPointsAndMasks) {
  rb_ptr rb = make_soft(GL_RGBA8, 4, 2);
  const uint8_t zero[4] = {0, 0, 0, 0};
  const uint8_t red[4] = {255, 0, 0, 128};
  // A non-zero mask byte lets the pixel be written. The second fill therefore clears pixels 0 and
  // 2, and pixels 1 and 3 stay red.
  const GLubyte mask[4] = {1, 0, 1, 0};
  rb->FillRow(nullptr, rb.get(), 4, 0, 1, red, nullptr);
  rb->FillRow(nullptr, rb.get(), 4, 0, 1, zero, mask);
  uint8_t out[16];
  rb->ReadRow(nullptr, rb.get(), 4, 0, 1, out);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(std::memcmp(out + i * 4, (i % 2) ? red : zero, 4), 0) << i;

  const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
  // Three-byte pixels go to x = 1 and 2 of row 0 and gain an alpha of 255. Reading the points in
  // the order 2, 1 returns 4, 5, 6 before 1, 2, 3.
  rb->WriteRowRGB(nullptr, rb.get(), 2, 1, 0, rgb, nullptr);
  const GLint xs[2] = {2, 1}, ys[2] = {0, 0};
  rb->ReadPoints(nullptr, rb.get(), 2, xs, ys, out);
  const uint8_t expect[8] = {4, 5, 6, 255, 1, 2, 3, 255};
  EXPECT_EQ(std::memcmp(out, expect, 8), 0);

  const uint8_t pts[8] = {9, 9, 9, 9, 7, 7, 7, 7};
  const GLubyte pmask[2] = {0, 1};
  // The mask blocks the first point, so x = 2 keeps its 4, while x = 1 takes the 7s.
  rb->WritePoints(nullptr, rb.get(), 2, xs, ys, pts, pmask);
  rb->ReadPoints(nullptr, rb.get(), 2, xs, ys, out);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[4], 7);
  // Pixel 1 of row 0 starts four bytes into the data, one RGBA pixel after the start.
  EXPECT_EQ(rb->GetPointer(nullptr, rb.get(), 1, 0), static_cast<uint8_t *>(rb->Data) + 4);
}

TEST(SoftRenderbuffer, Rgb888DropsAndRestoresAlpha) {
  rb_ptr rb = make_soft(GL_RGB8, 3, 1);
  // This format offers no direct pointer, so callers must be ready for null and go through the row
  // and point accessors, which convert between three stored channels and four.
  EXPECT_EQ(rb->GetPointer(nullptr, rb.get(), 0, 0), nullptr);
  // The alphas 40, 80 and 120 have no place in the stored format, and each reads back as 255. The
  // fill further down gives the same result for an alpha of 0.
  const uint8_t rgba[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  rb->WriteRow(nullptr, rb.get(), 3, 0, 0, rgba, nullptr);
  uint8_t out[12];
  rb->ReadRow(nullptr, rb.get(), 3, 0, 0, out);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::memcmp(out + i * 4, rgba + i * 4, 3), 0) << i;
    EXPECT_EQ(out[i * 4 + 3], 255) << i;
  }
  const uint8_t grey[4] = {77, 77, 77, 0};
  rb->FillRow(nullptr, rb.get(), 3, 0, 0, grey, nullptr);
  rb->ReadRow(nullptr, rb.get(), 3, 0, 0, out);
  EXPECT_EQ(out[8], 77);
  EXPECT_EQ(out[11], 255);
}

template <typename T>
void check_single_value_format(GLenum internal_format, T a, T b) {
  // T must match the data type of the format, because the accessors take untyped pointers. The two
  // values must differ as well: row 1 is filled with b, then a, b, a is written with the first
  // pixel masked off, which leaves b, b, a. With equal values the mask check would prove nothing.
  rb_ptr rb = make_soft(internal_format, 3, 2);
  // Formats with one value per pixel have no RGB row writer, so callers have to test the pointer
  // before using it.
  EXPECT_EQ(rb->WriteRowRGB, nullptr);
  const T row[3] = {a, b, a};
  const GLubyte mask[3] = {0, 1, 1};
  rb->FillRow(nullptr, rb.get(), 3, 0, 1, &b, nullptr);
  rb->WriteRow(nullptr, rb.get(), 3, 0, 1, row, mask);
  T out[3];
  rb->ReadRow(nullptr, rb.get(), 3, 0, 1, out);
  EXPECT_EQ(out[0], b);
  EXPECT_EQ(out[1], b);
  EXPECT_EQ(out[2], a);
  // The points are (0, 0) and (2, 1), so this also reaches row 0, which the row calls above did
  // not touch.
  const GLint xs[2] = {0, 2}, ys[2] = {0, 1};
  rb->FillPoints(nullptr, rb.get(), 2, xs, ys, &a, nullptr);
  rb->ReadPoints(nullptr, rb.get(), 2, xs, ys, out);
  EXPECT_EQ(out[0], a);
  EXPECT_EQ(out[1], a);
}

TEST(SoftRenderbuffer, DepthAndStencilFormats) {
  check_single_value_format<uint8_t>(GL_STENCIL_INDEX8, 3, 200);
  check_single_value_format<uint16_t>(GL_DEPTH_COMPONENT16, 0x1234, 0xFFFF);
  // The 24-bit depth values keep their top byte clear. In the packed format below, depth takes the
  // upper 24 bits and stencil the lower 8, so 0xFFFFFF01 is full depth with stencil 1.
  check_single_value_format<uint32_t>(GL_DEPTH_COMPONENT24, 0x00ABCDEF, 0x00FFFFFF);
  check_single_value_format<uint32_t>(GL_DEPTH24_STENCIL8_EXT, 0xFFFFFF01, 0x00000080);
}

TEST(SoftRenderbuffer, AccumRgbRowsWriteFullAlpha) {
  rb_ptr rb = make_soft(GL_RGBA16_SNORM, 3, 1);
  const int16_t rgb[9] = {1, 2, 3, -4, -5, -6, 7, 8, 9};
  rb->WriteRowRGB(nullptr, rb.get(), 3, 0, 0, rgb, nullptr);
  int16_t out[12];
  rb->ReadRow(nullptr, rb.get(), 3, 0, 0, out);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i * 4 + 0], rgb[i * 3 + 0]);
    EXPECT_EQ(out[i * 4 + 2], rgb[i * 3 + 2]);
    // The alpha added to RGB rows has all 16 bits set, which a signed short reads as -1.
    EXPECT_EQ(out[i * 4 + 3], -1);
  }
}

TEST(SoftRenderbuffer, RedGreenFormatsReadAsRgba) {
  gl_renderbuffer_record *rb = _vorn_new_renderbuffer_record(nullptr, 0);
  gl_renderbuffer_record *ref = nullptr;
  _vorn_reference_renderbuffer(&ref, rb);
  // The format is set before the accessors are chosen, since the choice depends on it. Here they
  // convert RGBA to two stored bytes: blue and alpha are dropped on writing and read back as 0 and
  // 255.
  rb->Format = VORN_FORMAT_RG88;
  rb->_BaseFormat = GL_RGBA;
  _vorn_soft_rb_set_accessors(rb);
  uint8_t storage[4] = {};
  rb->Data = storage;
  rb->RowStride = 2;
  rb->Width = 2;
  rb->Height = 1;
  const uint8_t rgba[8] = {11, 22, 33, 44, 55, 66, 77, 88};
  rb->WriteRow(nullptr, rb, 2, 0, 0, rgba, nullptr);
  uint8_t out[8];
  rb->ReadRow(nullptr, rb, 2, 0, 0, out);
  const uint8_t expect[8] = {11, 22, 0, 255, 55, 66, 0, 255};
  EXPECT_EQ(std::memcmp(out, expect, 8), 0);
  // The pixel array belongs to this test's stack, so it is taken out of the record before the last
  // reference goes.
  rb->Data = nullptr;
  _vorn_reference_renderbuffer(&ref, nullptr);
}

TEST(Renderbuffer, ReleasingLastReferenceClearsMagicFirst) {
  // The variable is static because a lambda without captures can still reach it, and Delete needs
  // such a lambda.
  static uint32_t magic_seen;
  gl_renderbuffer_record *rb = _vorn_new_renderbuffer_record(nullptr, 0);
  rb->Delete = [](gl_renderbuffer_record *r) {
    magic_seen = r->Magic;
    _vorn_default_delete_renderbuffer(r);
  };
  gl_renderbuffer_record *a = nullptr, *b = nullptr;
  _vorn_reference_renderbuffer(&a, rb);
  _vorn_reference_renderbuffer(&b, rb);
  EXPECT_EQ(rb->RefCount, 2);
  _vorn_reference_renderbuffer(&a, rb);  // already there
  EXPECT_EQ(rb->RefCount, 2);
  // The value 1 stands for "Delete has not run": it survives the first release, and the second
  // replaces it with the Magic value found at deletion, 0.
  magic_seen = 1;
  _vorn_reference_renderbuffer(&a, nullptr);
  EXPECT_EQ(magic_seen, 1u);
  _vorn_reference_renderbuffer(&b, nullptr);
  EXPECT_EQ(magic_seen, 0u);
}

// One kind of window and what it should receive: the depth format chosen for its depth bits and
// the colour slots that should be filled.
struct fill_case {
  bool doublebuffer, stereo;
  int depth_bits;
  gl_texel_format depth_format;
  std::vector<uint32_t> colour_slots;
};

TEST(SoftRenderbuffer, WindowFramebufferFill) {
  const fill_case cases[] = {
      {false, false, 12, VORN_FORMAT_Z16, {BUFFER_FRONT_LEFT}},
      {true, false, 24, VORN_FORMAT_X8_Z24, {BUFFER_FRONT_LEFT, BUFFER_BACK_LEFT}},
      {true, true, 32, VORN_FORMAT_Z32, {BUFFER_FRONT_LEFT, BUFFER_BACK_LEFT, BUFFER_FRONT_RIGHT, BUFFER_BACK_RIGHT}},
  };
  for (const fill_case &c : cases) {
    gl_visual_config vis{};
    _vorn_initialize_visual(&vis, c.doublebuffer, c.stereo, 8, 8, 8, 0, c.depth_bits, 8, 16, 16, 16, 16, 0);
    core_test::framebuffer_ptr fb = core_test::make_window(vis);
    ASSERT_TRUE(_vorn_add_soft_renderbuffers(fb.get(), true, true, true, true, false, false));
    // The loop depends on the four colour slots having consecutive numbers from front left to back
    // right. It checks the unwanted slots for null as well as the wanted ones for a renderbuffer.
    for (uint32_t slot = BUFFER_FRONT_LEFT; slot <= BUFFER_BACK_RIGHT; ++slot) {
      const bool wanted = std::find(c.colour_slots.begin(), c.colour_slots.end(), slot) != c.colour_slots.end();
      EXPECT_EQ(fb->Attachment[slot].Renderbuffer != nullptr, wanted) << slot;
    }
    EXPECT_EQ(fb->Attachment[BUFFER_DEPTH].Renderbuffer->Format, c.depth_format);
    EXPECT_EQ(fb->Attachment[BUFFER_STENCIL].Renderbuffer->Format, VORN_FORMAT_S8);
    EXPECT_EQ(fb->Attachment[BUFFER_ACCUM].Renderbuffer->Format, VORN_FORMAT_SIGNED_RGBA_16);
    EXPECT_EQ(fb->Attachment[BUFFER_FRONT_LEFT].Renderbuffer->Format, VORN_FORMAT_RGB888);
    EXPECT_EQ(fb->Attachment[BUFFER_FRONT_LEFT].Type, static_cast<GLenum>(GL_RENDERBUFFER_EXT));
  }
}

TEST(SoftRenderbuffer, AlphaWrapperKeepsAlphaBesideRgb) {
  gl_visual_config vis{};
  _vorn_initialize_visual(&vis, false, false, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0);
  core_test::framebuffer_ptr fb = core_test::make_window(vis);
  ASSERT_TRUE(_vorn_add_color_renderbuffers(nullptr, fb.get(), 8, 0, true, false, false, false));
  // The colour renderbuffer has to be in place first, because this call puts an alpha renderbuffer
  // in its slot and keeps the colour one behind it as WrappedRenderbuffer.
  ASSERT_TRUE(_vorn_add_alpha_renderbuffers(nullptr, fb.get(), 8, true, false, false, false));
  gl_renderbuffer_record *arb = fb->Attachment[BUFFER_FRONT_LEFT].Renderbuffer;
  ASSERT_EQ(arb->Format, VORN_FORMAT_A8);
  ASSERT_NE(arb->WrappedRenderbuffer, arb);
  // Storage is allocated through the wrapper for both parts. After that, RGB comes from the
  // wrapped buffer and alpha from the wrapper, and a row read joins them again.
  ASSERT_TRUE(arb->AllocStorage(nullptr, arb, GL_RGBA, 2, 1));
  const uint8_t rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  arb->WriteRow(nullptr, arb, 2, 0, 0, rgba, nullptr);
  uint8_t out[8];
  arb->ReadRow(nullptr, arb, 2, 0, 0, out);
  EXPECT_EQ(std::memcmp(out, rgba, 8), 0);
  const uint8_t fill[4] = {9, 9, 9, 200};
  // The mask applies to alpha too: pixel 0 keeps its 4 and pixel 1 takes 200. The RGB write that
  // follows then raises pixel 0 to 255.
  const GLubyte mask[2] = {0, 1};
  arb->FillRow(nullptr, arb, 2, 0, 0, fill, mask);
  arb->ReadRow(nullptr, arb, 2, 0, 0, out);
  EXPECT_EQ(out[3], 4);
  EXPECT_EQ(out[7], 200);
  const uint8_t rgb[3] = {7, 7, 7};
  arb->WriteRowRGB(nullptr, arb, 1, 0, 0, rgb, nullptr);
  arb->ReadRow(nullptr, arb, 1, 0, 0, out);
  EXPECT_EQ(out[3], 255);
}

TEST(SoftRenderbuffer, UnsupportedDepthsAreRefused) {
  gl_visual_config vis{};
  _vorn_initialize_visual(&vis, false, false, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0);
  core_test::framebuffer_ptr fb = core_test::make_window(vis);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(_vorn_add_color_renderbuffers(nullptr, fb.get(), 17, 0, true, false, false, false));
  EXPECT_FALSE(_vorn_add_depth_renderbuffer(nullptr, fb.get(), 33));
  EXPECT_FALSE(_vorn_add_stencil_renderbuffer(nullptr, fb.get(), 17));
  EXPECT_FALSE(_vorn_add_accum_renderbuffer(nullptr, fb.get(), 8, 8, 8, 17));
  EXPECT_FALSE(_vorn_add_alpha_renderbuffers(nullptr, fb.get(), 9, true, false, false, false));
  const std::string err = testing::internal::GetCapturedStderr();
  for (const char *text : {"Unsupported bit depth in _vorn_add_color_renderbuffers",
                           "Unsupported depthBits in _vorn_add_depth_renderbuffer",
                           "Unsupported stencilBits in _vorn_add_stencil_renderbuffer",
                           "Unsupported accumBits in _vorn_add_accum_renderbuffer",
                           "Unsupported bit depth in _vorn_add_alpha_renderbuffers"})
    EXPECT_NE(err.find(text), std::string::npos) << text;
  // A refused request must not leave a partly built renderbuffer behind, so no slot may be filled.
  for (const gl_fb_attachment_slot &att : fb->Attachment)
    EXPECT_EQ(att.Renderbuffer, nullptr);
}

}  // namespace
