// Depth-stencil wrappers: the depth and stencil views of a packed buffer
// change only their part of each word, through the packed buffer's memory
// or its row and point accessors, and the stencil conversions.
#include "main/depthstencil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core_fixture.h"
#include "main/formats.h"
#include "main/renderbuffer.h"

namespace {

// Holds one reference to a renderbuffer and gives it back on destruction, so a test that leaves
// early at a failed ASSERT still releases it. The code that stores a new buffer here sets RefCount
// to 1 itself; that is the reference the destructor drops. Copying a holder would drop the same
// reference twice.
struct rb_holder {
  gl_renderbuffer_record *rb = nullptr;
  ~rb_holder() { _vorn_reference_renderbuffer(&rb, nullptr); }
};

struct layout_case {
  const char *name;
  gl_texel_format format;
  bool addressable;  // the packed buffer gives direct pointers
};

// Two word layouts times two access paths: every TEST_P body below runs four times, and pack()
// supplies the word expected for the layout in use.
const layout_case kLayouts[] = {
    {"Z24_S8 addressed", VORN_FORMAT_Z24_S8, true},
    {"Z24_S8 by accessors", VORN_FORMAT_Z24_S8, false},
    {"S8_Z24 addressed", VORN_FORMAT_S8_Z24, true},
    {"S8_Z24 by accessors", VORN_FORMAT_S8_Z24, false},
};

class DepthStencilWrapper : public ::testing::TestWithParam<layout_case> {
 protected:
  // The packed buffer has to be complete, with storage, format and access hook in place, before
  // the two wrappers are built on it.
  void SetUp() override {
    vis_ = core_test::make_visual(24, 8);
    ctx_ = core_test::make_context(vis_);
    ASSERT_NE(ctx_, nullptr);
    packed_.rb = _vorn_default_new_renderbuffer(ctx_.get(), 7);
    packed_.rb->RefCount = 1;
    ASSERT_TRUE(packed_.rb->AllocStorage(ctx_.get(), packed_.rb, GL_DEPTH24_STENCIL8_EXT, 8, 4));
    packed_.rb->InternalFormat = GL_DEPTH24_STENCIL8_EXT;  // as glRenderbufferStorage records it
    // Both layouts store one 32-bit word per pixel; only the meaning of the
    // bits differs.
    packed_.rb->Format = GetParam().format;
    // With this hook the packed buffer offers no address, so the wrappers have to go through its
    // row and point accessors. Its Data stays set, which is why words() can still inspect the
    // result in both modes.
    if (!GetParam().addressable)
      packed_.rb->GetPointer = _vorn_rb_get_pointer_none;
    fill(0);
    z24_.rb = _vorn_new_z24_wrapper_renderbuffer(ctx_.get(), packed_.rb);
    s8_.rb = _vorn_new_s8_wrapper_renderbuffer(ctx_.get(), packed_.rb);
    ASSERT_NE(z24_.rb, nullptr);
    ASSERT_NE(s8_.rb, nullptr);
    // These are the wrappers' own counts, owned by z24_ and s8_; the references they hold on the
    // packed buffer are counted separately.
    z24_.rb->RefCount = s8_.rb->RefCount = 1;
  }
  uint32_t *words() { return static_cast<uint32_t *>(packed_.rb->Data); }
  // Uses the 8-pixel row of the storage made in SetUp: (2, 1) is word 10. After a resize the row
  // is no longer 8 words long and this index is wrong.
  uint32_t word(int x, int y) { return words()[y * 8 + x]; }
  // 32 is the whole 8 x 4 buffer, one word per pixel.
  void fill(uint32_t w) { std::fill(words(), words() + 32, w); }
  bool s_low() const { return GetParam().format == VORN_FORMAT_Z24_S8; }
  // Builds the word a pixel should hold. Depth 0x123456 with stencil 0xCD gives 0x123456CD when
  // the stencil is low and 0xCD123456 when it is high. The depth must fit in 24 bits, or it would
  // spill into the stencil or be cut off.
  uint32_t pack(uint32_t depth, uint8_t stencil) const {
    return s_low() ? depth << 8 | stencil : uint32_t(stencil) << 24 | depth;
  }

  // The order of these members matters: they are destroyed in reverse, so the three holders drop
  // their buffers while the context still exists.
  gl_visual_config vis_{};
  core_test::context_ptr ctx_;
  rb_holder packed_, z24_, s8_;
};

TEST_P(DepthStencilWrapper, FieldsFollowThePackedBuffer) {
  gl_renderbuffer_record *z = z24_.rb, *s = s8_.rb;
  EXPECT_EQ(z->WrappedRenderbuffer, packed_.rb);
  EXPECT_EQ(s->WrappedRenderbuffer, packed_.rb);
  // One reference set in SetUp plus one taken by each wrapper.
  EXPECT_EQ(packed_.rb->RefCount, 3);
  EXPECT_EQ(z->Name, 7u);
  // The same depth format is expected for both packed layouts: a user of the wrapper sees depth in
  // the low 24 bits wherever the packed word keeps it.
  EXPECT_EQ(z->Format, VORN_FORMAT_X8_Z24);
  EXPECT_EQ(z->InternalFormat, GLenum(GL_DEPTH_COMPONENT24));
  EXPECT_EQ(z->_BaseFormat, GLenum(GL_DEPTH_COMPONENT));
  EXPECT_EQ(z->DataType, GLenum(GL_UNSIGNED_INT));
  EXPECT_EQ(s->Format, VORN_FORMAT_S8);
  EXPECT_EQ(s->InternalFormat, GLenum(GL_STENCIL_INDEX8_EXT));
  EXPECT_EQ(s->_BaseFormat, GLenum(GL_STENCIL_INDEX));
  EXPECT_EQ(s->DataType, GLenum(GL_UNSIGNED_BYTE));
  for (gl_renderbuffer_record *w : {z, s}) {
    EXPECT_EQ(w->Width, 8u);
    EXPECT_EQ(w->Height, 4u);
    // A wrapper has no memory of its own and gives no pointer, even when the packed buffer is
    // addressable, because its values share words with the other part. Callers must use the
    // accessors.
    EXPECT_EQ(w->Data, nullptr);
    EXPECT_EQ(w->WriteRowRGB, nullptr);
    EXPECT_EQ(w->GetPointer(ctx_.get(), w, 0, 0), nullptr);
  }
}

TEST_P(DepthStencilWrapper, RowsChangeOnlyTheirPart) {
  fill(pack(0x123456, 0xCD));
  const GLubyte stencil[3] = {0xAB, 0xAC, 0xAD};
  const GLubyte mask[3] = {1, 0, 1};
  // Three pixels from column 2 of row 1, so columns 2 to 4; the mask leaves column 3 alone. Column
  // 1 is checked below for a write that starts too early.
  s8_.rb->WriteRow(ctx_.get(), s8_.rb, 3, 2, 1, stencil, mask);
  EXPECT_EQ(word(2, 1), pack(0x123456, 0xAB));
  EXPECT_EQ(word(3, 1), pack(0x123456, 0xCD));  // masked out
  EXPECT_EQ(word(4, 1), pack(0x123456, 0xAD));
  EXPECT_EQ(word(1, 1), pack(0x123456, 0xCD));

  // 0x0000FF has zero high bits, so a write that merged with the old depth 0x123456 instead of
  // replacing it would leave 0x1234FF and fail.
  const GLuint depth[2] = {0x654321, 0x0000FF};
  z24_.rb->WriteRow(ctx_.get(), z24_.rb, 2, 2, 1, depth, nullptr);
  EXPECT_EQ(word(2, 1), pack(0x654321, 0xAB));
  EXPECT_EQ(word(3, 1), pack(0x0000FF, 0xCD));

  // The reads cover written and untouched pixels alike: column 4 still has the depth of the first
  // fill, and column 3 the stencil that the mask protected.
  GLuint depth_back[3] = {};
  GLubyte stencil_back[3] = {};
  z24_.rb->ReadRow(ctx_.get(), z24_.rb, 3, 2, 1, depth_back);
  s8_.rb->ReadRow(ctx_.get(), s8_.rb, 3, 2, 1, stencil_back);
  EXPECT_EQ(depth_back[0], 0x654321u);
  EXPECT_EQ(depth_back[1], 0x0000FFu);
  EXPECT_EQ(depth_back[2], 0x123456u);
  EXPECT_EQ(stencil_back[0], 0xAB);
  EXPECT_EQ(stencil_back[1], 0xCD);
  EXPECT_EQ(stencil_back[2], 0xAD);

  const GLubyte mono = 0x5A;
  const GLubyte mono_mask[4] = {0, 1, 1, 0};
  // FillRow takes one value for the whole run; the mask still chooses pixels one by one, here
  // columns 1 and 2 of row 3.
  s8_.rb->FillRow(ctx_.get(), s8_.rb, 4, 0, 3, &mono, mono_mask);
  EXPECT_EQ(word(0, 3), pack(0x123456, 0xCD));
  EXPECT_EQ(word(1, 3), pack(0x123456, 0x5A));
  EXPECT_EQ(word(2, 3), pack(0x123456, 0x5A));
  EXPECT_EQ(word(3, 3), pack(0x123456, 0xCD));
  // The largest 24-bit depth: if it were shifted or masked wrongly it would overwrite stencil
  // bits. The run covers columns 6 and 7, up to the end of the row.
  const GLuint mono_depth = 0xFFFFFF;
  z24_.rb->FillRow(ctx_.get(), z24_.rb, 2, 6, 0, &mono_depth, nullptr);
  EXPECT_EQ(word(6, 0), pack(0xFFFFFF, 0xCD));
  EXPECT_EQ(word(7, 0), pack(0xFFFFFF, 0xCD));
}

TEST_P(DepthStencilWrapper, PointsChangeOnlyTheirPart) {
  fill(pack(0x000000, 0x00));
  // The points are the last word of the buffer (3 * 8 + 7 = 31), the first word and one in
  // between, in no memory order.
  const GLint xs[3] = {7, 0, 3}, ys[3] = {3, 0, 2};
  const GLuint depth[3] = {0x111111, 0x222222, 0x333333};
  const GLubyte mask[3] = {1, 1, 0};
  z24_.rb->WritePoints(ctx_.get(), z24_.rb, 3, xs, ys, depth, mask);
  const GLubyte stencil = 0x77;
  // A null mask means every point is written, so (3, 2) gets the stencil although its depth was
  // masked out just before.
  s8_.rb->FillPoints(ctx_.get(), s8_.rb, 3, xs, ys, &stencil, nullptr);
  EXPECT_EQ(word(7, 3), pack(0x111111, 0x77));
  EXPECT_EQ(word(0, 0), pack(0x222222, 0x77));
  EXPECT_EQ(word(3, 2), pack(0x000000, 0x77));

  const GLubyte stencils[2] = {0x01, 0x02};
  // Only the first two points are passed, so the third keeps 0x77 from the fill, as the read-back
  // confirms.
  s8_.rb->WritePoints(ctx_.get(), s8_.rb, 2, xs, ys, stencils, nullptr);
  const GLuint mono_depth = 0xABCDEF;
  const GLubyte mono_mask[3] = {0, 0, 1};
  z24_.rb->FillPoints(ctx_.get(), z24_.rb, 3, xs, ys, &mono_depth, mono_mask);

  GLuint depth_back[3] = {};
  GLubyte stencil_back[3] = {};
  z24_.rb->ReadPoints(ctx_.get(), z24_.rb, 3, xs, ys, depth_back);
  s8_.rb->ReadPoints(ctx_.get(), s8_.rb, 3, xs, ys, stencil_back);
  EXPECT_EQ(depth_back[0], 0x111111u);
  EXPECT_EQ(depth_back[1], 0x222222u);
  EXPECT_EQ(depth_back[2], 0xABCDEFu);
  EXPECT_EQ(stencil_back[0], 0x01);
  EXPECT_EQ(stencil_back[1], 0x02);
  EXPECT_EQ(stencil_back[2], 0x77);
}

// Storage is requested on the depth wrapper, yet the packed buffer behind it must take the new
// size. It also keeps its combined format, although the request names a depth-only one; otherwise
// the stencil half would be lost.
TEST_P(DepthStencilWrapper, ResizeThroughTheWrapperResizesThePackedBuffer) {
  ASSERT_TRUE(z24_.rb->AllocStorage(ctx_.get(), z24_.rb, GL_DEPTH_COMPONENT24, 640, 480));
  EXPECT_EQ(z24_.rb->Width, 640u);
  EXPECT_EQ(z24_.rb->Height, 480u);
  EXPECT_EQ(z24_.rb->RowStride, 640);
  EXPECT_EQ(packed_.rb->Width, 640u);
  EXPECT_EQ(packed_.rb->Height, 480u);
  EXPECT_EQ(packed_.rb->InternalFormat, GLenum(GL_DEPTH24_STENCIL8_EXT));
}

// Test names may hold only letters, digits and underscores, so the spaces are replaced: "S8_Z24
// addressed" becomes "S8_Z24_addressed".
INSTANTIATE_TEST_SUITE_P(Layouts, DepthStencilWrapper, ::testing::ValuesIn(kLayouts), [](const auto &info) {
  std::string n = info.param.name;
  for (char &c : n)
    if (c == ' ')
      c = '_';
  return n;
});

class StencilConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    vis_ = core_test::make_visual(24, 8);
    ctx_ = core_test::make_context(vis_);
    ASSERT_NE(ctx_, nullptr);
  }
  // Makes a software buffer whose single reference belongs to h. It uses EXPECT_TRUE because the
  // ASSERT macros need a function that returns void. The holders are locals of the tests and so go
  // away before the fixture's context.
  gl_renderbuffer_record *soft(rb_holder &h, GLenum internal_format, GLuint w, GLuint height) {
    h.rb = _vorn_default_new_renderbuffer(ctx_.get(), 0);
    h.rb->RefCount = 1;
    EXPECT_TRUE(h.rb->AllocStorage(ctx_.get(), h.rb, internal_format, w, height));
    return h.rb;
  }
  gl_visual_config vis_{};
  core_test::context_ptr ctx_;
};

TEST_F(StencilConversion, ExtractInsertAndPromote) {
  rb_holder packed_h, stencil_h;
  gl_renderbuffer_record *packed = soft(packed_h, GL_DEPTH24_STENCIL8_EXT, 5, 3);
  gl_renderbuffer_record *stencil = soft(stencil_h, GL_STENCIL_INDEX8_EXT, 5, 3);
  auto *words = static_cast<uint32_t *>(packed->Data);
  auto *bytes = static_cast<uint8_t *>(stencil->Data);
  // Each pixel gets its own depth and stencil, word 0 being 0x10000040, so a swapped pixel or a
  // wrong shift shows up. The flat index over 15 pixels relies on rows of 5 without padding.
  for (uint32_t i = 0; i < 15; ++i)
    words[i] = (0x100000u + i) << 8 | (0x40 + i);
  _vorn_extract_stencil_buffer(ctx_.get(), packed, stencil);
  for (uint32_t i = 0; i < 15; ++i)
    EXPECT_EQ(bytes[i], 0x40 + i) << i;

  for (uint32_t i = 0; i < 15; ++i)
    bytes[i] = uint8_t(0xE0 + i);
  // The opposite direction: new stencil bytes go into the packed words, and the depth written
  // above must survive.
  _vorn_insert_stencil_buffer(ctx_.get(), packed, stencil);
  for (uint32_t i = 0; i < 15; ++i)
    EXPECT_EQ(words[i], (0x100000u + i) << 8 | (0xE0 + i)) << i;

  // Promotion changes the record in place from one byte to one word per pixel. The bytes pointer
  // taken earlier must not be used after this, so Data is read again below.
  _vorn_promote_stencil_buffer(ctx_.get(), stencil);
  ASSERT_EQ(stencil->Format, VORN_FORMAT_Z24_S8);
  EXPECT_EQ(stencil->Width, 5u);
  EXPECT_EQ(stencil->Height, 3u);
  const auto *promoted = static_cast<const uint32_t *>(stencil->Data);
  // The old stencil value ends up in the low byte and the depth bits are zero.
  for (uint32_t i = 0; i < 15; ++i)
    EXPECT_EQ(promoted[i], 0xE0 + i) << i;
}

// Rows longer than one span go through the temporary arrays in pieces.
TEST_F(StencilConversion, RowsLongerThanOneSpan) {
  rb_holder packed_h;
  gl_renderbuffer_record *packed = soft(packed_h, GL_DEPTH24_STENCIL8_EXT, 20000, 1);
  packed->GetPointer = _vorn_rb_get_pointer_none;
  // Declared after packed_h, so the wrapper is released before the holder of the buffer it wraps.
  rb_holder wrap;
  wrap.rb = _vorn_new_s8_wrapper_renderbuffer(ctx_.get(), packed);
  wrap.rb->RefCount = 1;
  std::vector<GLubyte> in(20000), out(20000);
  for (size_t i = 0; i < in.size(); ++i)
    in[i] = GLubyte(i * 7);
  wrap.rb->WriteRow(ctx_.get(), wrap.rb, 20000, 0, 0, in.data(), nullptr);
  wrap.rb->ReadRow(ctx_.get(), wrap.rb, 20000, 0, 0, out.data());
  EXPECT_EQ(in, out);
  // Looks at the last pixel in the packed word itself, so that a wrong write matched by an equally
  // wrong read cannot pass. 19999 * 7 is 139993, whose low byte is 217.
  EXPECT_EQ(static_cast<const uint32_t *>(packed->Data)[19999] & 0xFF, GLubyte(19999 * 7));
}

}  // namespace
