// The blitter on the simulated device: copies with raster operations and
// tiled pitches, refusals, byte-range copies, colour expansion, the
// aperture retry; and the Intel clear's split between blit, rectangle and
// software on a window framebuffer built in this process.
#include "dri/intel/intel_blit.h"

#include <cstring>
#include <vector>

#include "dri/intel/intel_buffers.h"
#include "dri/intel/intel_decode.h"
#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_mipmap_tree.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_tex.h"
#include "dri_intel/intel_fixture.h"
#include "main/buffers.h"
#include "main/framebuffer.h"
#include "main/renderbuffer.h"
#include "main/state.h"

namespace intel_test {
namespace {

// The words of every recorded batch, oldest first.
std::vector<uint32_t> recorded_words() {
  std::vector<uint32_t> words;
  for (unsigned i = 0; i < vorn_i915sim_batch_count(); ++i) {
    const vorn_i915sim_batch *b = vorn_i915sim_get_batch(i);
    // This check runs for every batch that passes through here, so a test that only looks at
    // command words still fails when the simulator objects to the batch.
    EXPECT_STREQ(b->problems, "");
    // The batch length is in bytes, so it is divided by four to give words. The vector grows
    // first, and the copy goes to the old end, which keeps the batches joined in submission order.
    const size_t at = words.size();
    words.resize(at + b->length / 4);
    std::memcpy(words.data() + at, b->bytes, b->length);
  }
  return words;
}

// The 2D commands of a batch with the given opcode, each as its words.
std::vector<std::vector<uint32_t>> commands(const std::vector<uint32_t> &words, uint32_t opcode) {
  // Walks from header to header. A wrong step would land inside a packet and could take a payload
  // word for a header. 2D and 3D headers store their total length minus two, so an eight-word copy
  // stores 6 and the walk moves on by 8. Other words count as one, except MI_FLUSH_DW, which takes
  // four.
  std::vector<std::vector<uint32_t>> found;
  for (size_t i = 0; i < words.size();) {
    const uint32_t h = words[i];
    size_t len = 1;
    if (cmd_client(h) == CMD_CLIENT_2D) {
      len = (h & CMD_LENGTH_MASK) + 2;
      if (blt_opcode(h) == opcode)
        found.emplace_back(words.begin() + long(i), words.begin() + long(i + len));
    } else if (cmd_client(h) == CMD_CLIENT_3D) {
      len = (h & CMD_LENGTH_MASK) + 2;
    } else if (h == MI_FLUSH_DW) {
      len = 4;
    }
    // The step is never zero, so the walk ends whatever the words are.
    i += len;
  }
  return found;
}

// The decoder reads the commands without a complaint and names `command`.
void expect_decodes(const std::vector<uint32_t> &words, const char *command) {
  // The capture has to start before the decoder runs, because its listing on stderr is what the
  // second check searches. The same text is attached to both checks to explain a failure.
  StderrCapture out;
  const int failures = intel_batch_decode(words.data(), uint32_t(words.size()), 0, vorn_i915sim_chip_id(), false);
  const std::string text = out.text();
  EXPECT_EQ(failures, 0) << text;
  EXPECT_NE(text.find(command), std::string::npos) << text;
}

// Holds what the blit and clear tests share. Regions come from region() and stay in regions_ until
// teardown; make_window() builds a framebuffer on top of such regions; submit() turns the pending
// commands into words that commands() can search.
class Blit : public IntelFixture {
 protected:
  // Width and height are in pixels, and so is the resulting pitch, which callers multiply by cpp
  // to get bytes. The whole buffer is filled, padding included, so stray writes show up against a
  // known value. The null check is an EXPECT because a gtest ASSERT cannot be used in a function
  // that returns a value.
  intel_region_record *region(uint32_t tiling, uint32_t cpp, uint32_t w, uint32_t h, uint8_t fill) {
    intel_region_record *r = intel_region_create(screen_, tiling, cpp, w, h, true);
    EXPECT_NE(r, nullptr);
    std::vector<uint8_t> bytes(r->bo->size, fill);
    drm_intel_bo_subdata(r->bo, 0, bytes.size(), bytes.data());
    regions_.push_back(r);
    return r;
  }
  void TearDown() override {
    // The window goes first because its renderbuffers are attached to the regions released next,
    // and the base teardown comes last because the regions belong to the screen.
    drop_window();
    for (intel_region_record *&r : regions_)
      intel_region_release(&r);
    IntelFixture::TearDown();
  }
  // A window framebuffer of Intel renderbuffers on regions made here,
  // bound to the fixture's context without a drawable.
  void make_window(uint32_t color_tiling, uint32_t depth_tiling, uint32_t w = 32, uint32_t h = 16) {
    ctx_ = &intel_->ctx;
    ctx_->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
    // The drawable is only a local carrier: intelCreateBuffer leaves the new framebuffer in
    // driverPrivate, fb_ takes it over, and drop_window() gives that reference up. A failing
    // ASSERT leaves only this function, so the calling test would carry on.
    dri_drawable_record drawable{};
    ASSERT_TRUE(intelCreateBuffer(psp_, &drawable, config_, false));
    fb_ = static_cast<gl_framebuffer_record *>(drawable.driverPrivate);
    _vorn_resize_framebuffer(ctx_, fb_, w, h);
    for (uint32_t slot : {BUFFER_FRONT_LEFT, BUFFER_BACK_LEFT, BUFFER_DEPTH}) {
      intel_renderbuffer_record *irb = intel_get_renderbuffer(fb_, slot);
      ASSERT_NE(irb, nullptr);
      // The front and back buffers share one tiling and the depth buffer has its own, which lets a
      // test make just the depth buffer unreachable for the blitter. All start as zero.
      intel_region_record *r = region(slot == BUFFER_DEPTH ? depth_tiling : color_tiling, 4, w, h, 0);
      intel_renderbuffer_attach_region(intel_, irb, r);
    }
    ASSERT_TRUE(_vorn_set_current_context(ctx_, fb_, fb_));
    // Derived state is brought up to date here because some tests call intelClearWithBlit
    // directly, without going through _vorn_Clear, and change DrawBounds by hand after this point.
    if (ctx_->NewState)
      _vorn_validate_derived_state(ctx_);
  }
  void drop_window() {
    // Teardown calls this for every test, including those that never made a window or have already
    // dropped it.
    if (!fb_)
      return;
    // The context is unbound before the fixture's own reference is dropped, so it does not keep a
    // framebuffer whose regions are about to be released.
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    _vorn_reference_framebuffer(&fb_, nullptr);
  }
  intel_region_record *region_at(uint32_t slot) { return intel_get_renderbuffer(fb_, slot)->region; }
  // The clear's path lines ("blit clear: ...", "tri clear: ...").
  std::string clear_paths(GLbitfield mask) {
    // INTEL_DEBUG is a global, so the flag is raised only around the clear and put back to zero
    // before the text is examined.
    INTEL_DEBUG = DEBUG_BLIT;
    StderrCapture out;
    _vorn_Clear(mask);
    INTEL_DEBUG = 0;
    std::string paths, text = out.text();
    for (size_t at = 0; at < text.size();) {
      // On a last line without a newline, find gives npos: substr then takes the rest of the text
      // and the step below moves to the end, which stops the loop.
      const size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      if (line.find(" clear:") != std::string::npos)
        paths += line + "\n";
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return paths;
  }
  std::vector<uint32_t> submit() {
    // Earlier records are thrown away first, so the result holds only what this flush sends. A
    // batch that already went out, for example to make room in the aperture, is not in it.
    vorn_i915sim_clear_batches();
    intel_flush_batch_here(intel_);
    return recorded_words();
  }
  static uint32_t pixel(const std::vector<uint8_t> &bytes, const intel_region_record *r, uint32_t x, uint32_t y) {
    // Starting from zero keeps the upper bytes clear when a pixel has only one or two bytes. The
    // address is that of linear rows: with a pitch of 64 and two bytes per pixel, pixel (5, 3) is
    // at 3 * 64 * 2 + 5 * 2 = 394.
    uint32_t v = 0;
    std::memcpy(&v, &bytes[size_t(y) * r->pitch * r->cpp + size_t(x) * r->cpp], r->cpp);
    return v;
  }
  std::vector<intel_region_record *> regions_;
  gl_context *ctx_ = nullptr;
  gl_framebuffer_record *fb_ = nullptr;
};

// One copy to try. expect works on whole 32-bit values and the test masks its result to the pixel
// size, so ~d needs no special case for 16-bit pixels.
struct CopyCase {
  const char *name;
  uint32_t cpp, src_tiling, dst_tiling;
  GLenum logic_op;
  uint32_t (*expect)(uint32_t s, uint32_t d);
};

// The cases mix pixel sizes, tilings on either side and operations that use the source, the
// destination, both or neither.
const CopyCase kCopies[] = {
    {"copy32", 4, INTEL_TILING_NONE, INTEL_TILING_NONE, GL_COPY, [](uint32_t s, uint32_t) { return s; }},
    {"copy16_tiled_dst", 2, INTEL_TILING_NONE, INTEL_TILING_X, GL_COPY, [](uint32_t s, uint32_t) { return s; }},
    {"xor8_tiled_both", 1, INTEL_TILING_X, INTEL_TILING_X, GL_XOR, [](uint32_t s, uint32_t d) { return s ^ d; }},
    {"and32_tiled_src", 4, INTEL_TILING_X, INTEL_TILING_NONE, GL_AND, [](uint32_t s, uint32_t d) { return s & d; }},
    {"invert16", 2, INTEL_TILING_NONE, INTEL_TILING_NONE, GL_INVERT, [](uint32_t, uint32_t d) { return ~d; }},
    {"clear32", 4, INTEL_TILING_NONE, INTEL_TILING_NONE, GL_CLEAR, [](uint32_t, uint32_t) { return 0u; }},
};

TEST_F(Blit, CopiesApplyTheRasterOperationWithTiledPitches) {
  for (const CopyCase &c : kCopies) {
    SCOPED_TRACE(c.name);
    // The fills 0x5a and 0x3c contain all four pairings of a source bit with a destination bit, so
    // a wrong raster operation cannot give the right byte by chance. XOR gives 0x66, AND gives
    // 0x18 and INVERT gives 0xc3.
    intel_region_record *src = region(c.src_tiling, c.cpp, 64, 16, 0x5a);
    intel_region_record *dst = region(c.dst_tiling, c.cpp, 64, 16, 0x3c);
    // Copies 7 by 4 pixels from (1, 2) to (5, 3). The destination therefore covers x 5 to 11 and y
    // 3 to 6, and the exclusive corner in the command is (12, 7).
    ASSERT_TRUE(intelEmitCopyBlit(intel_, c.cpp, int16_t(src->pitch), src->bo, 0, src->tiling, int16_t(dst->pitch),
                                  dst->bo, 0, dst->tiling, 1, 2, 5, 3, 7, 4, c.logic_op));
    const std::vector<uint32_t> words = submit();
    const auto blits = commands(words, OP_XY_SRC_COPY_BLT);
    ASSERT_EQ(blits.size(), 1u);
    expect_decodes(blits[0], ": XY_SRC_COPY_BLT");
    const std::vector<uint32_t> &w = blits[0];
    // The two write-enable bits are expected only for four-byte pixels. The 8 is the packet's full
    // length in words.
    uint32_t header = blt_cmd(OP_XY_SRC_COPY_BLT, 8) | (c.cpp == 4 ? XY_BLT_WRITE_ALPHA | XY_BLT_WRITE_RGB : 0);
    if (c.dst_tiling)
      header |= XY_DST_TILED;
    if (c.src_tiling)
      header |= XY_SRC_TILED;
    EXPECT_EQ(w[0], header);
    using blt = PKT_XY_SRC_COPY_BLT;
    // The pitch field counts bytes for a linear surface and dwords for a tiled one, so a tiled row
    // of 512 bytes is given as 128.
    EXPECT_EQ(intel_get(blt::dst_pitch, w.data()), dst->pitch * c.cpp / (c.dst_tiling ? 4 : 1));
    EXPECT_EQ(intel_get(blt::rop, w.data()), uint32_t(intel_translate_logic_op(c.logic_op)));
    EXPECT_EQ(intel_pack(blt::color_depth, intel_get(blt::color_depth, w.data())), intel_blit_color_depth(c.cpp));
    EXPECT_EQ(w[2], blt_point(5, 3));
    EXPECT_EQ(w[3], blt_point(12, 7));
    EXPECT_EQ(w[5], blt_point(1, 2));
    EXPECT_EQ(w[6], src->pitch * c.cpp / (c.src_tiling ? 4 : 1));

    const std::vector<uint8_t> bytes = read_bo(dst->bo, dst->bo->size);
    // Four bytes are handled apart because shifting a 32-bit value by 32 is undefined in C++. For
    // two bytes the mask is 0xffff.
    const uint32_t mask = c.cpp == 4 ? ~0u : (1u << (8 * c.cpp)) - 1;
    const uint32_t s = 0x5a5a5a5a & mask, d = 0x3c3c3c3c & mask;
    EXPECT_EQ(pixel(bytes, dst, 5, 3), c.expect(s, d) & mask);
    // The last pixel inside the rectangle, 5 + 7 - 1 across and 3 + 4 - 1 down.
    EXPECT_EQ(pixel(bytes, dst, 11, 6), c.expect(s, d) & mask);
    EXPECT_EQ(pixel(bytes, dst, 4, 3), d);   // left of the rectangle
    EXPECT_EQ(pixel(bytes, dst, 12, 6), d);  // its second corner is exclusive
    EXPECT_EQ(pixel(bytes, dst, 5, 7), d);
  }
}

TEST_F(Blit, LogicOpsMapToRasterOperations) {
  // Listed in the order of the GL enums, which run without gaps from GL_CLEAR to GL_SET. Each
  // entry is the operation applied to 0xcc for the source and 0xaa for the destination: GL_XOR, at
  // index 6, is 0xcc ^ 0xaa = 0x66.
  const uint8_t expected[16] = {0x00, 0x88, 0x44, 0xcc, 0x22, 0xaa, 0x66, 0xee,
                                0x11, 0x99, 0x55, 0xdd, 0x33, 0xbb, 0x77, 0xff};
  for (GLenum op = GL_CLEAR; op <= GL_SET; ++op)
    EXPECT_EQ(intel_translate_logic_op(op), expected[op - GL_CLEAR]);
  // Values just outside the range give 0, which is also the code for GL_CLEAR, so the result alone
  // does not tell a caller that the enum was invalid.
  EXPECT_EQ(intel_translate_logic_op(GL_CLEAR - 1), 0u);
  EXPECT_EQ(intel_translate_logic_op(GL_SET + 1), 0u);
  EXPECT_EQ(intel_blit_color_depth(1), BR13_8);
  EXPECT_EQ(intel_blit_color_depth(2), BR13_565);
  // Three bytes per pixel gets the 8-bit depth here, although the copy itself refuses that size in
  // the next test.
  EXPECT_EQ(intel_blit_color_depth(3), BR13_8);
  EXPECT_EQ(intel_blit_color_depth(4), BR13_8888);
}

TEST_F(Blit, UnusableCopiesAreRefusedAndEmptyOnesWriteNothing) {
  intel_region_record *lin = region(INTEL_TILING_NONE, 4, 64, 16, 0);
  intel_region_record *ytiled = region(INTEL_TILING_Y, 4, 64, 16, 0);
  intel_region_record *xtiled = region(INTEL_TILING_X, 4, 64, 16, 0);
  // Makes sure the region really is Y-tiled; with another tiling the refusals below would be
  // testing something else.
  ASSERT_EQ(ytiled->tiling, INTEL_TILING_Y);
  // The result separates two outcomes: false means the blitter cannot do this copy and the caller
  // needs another way, true with a zero width means there was nothing to do.
  auto copy = [&](intel_region_record *dst, uint32_t dst_offset, intel_region_record *src, uint32_t cpp, int16_t w) {
    return intelEmitCopyBlit(intel_, cpp, int16_t(src->pitch), src->bo, 0, src->tiling, int16_t(dst->pitch), dst->bo,
                             dst_offset, dst->tiling, 0, 0, 0, 0, w, 2, GL_COPY);
  };
  EXPECT_FALSE(copy(lin, 0, lin, 3, 2));       // three bytes per pixel
  EXPECT_FALSE(copy(ytiled, 0, lin, 4, 2));    // Y-tiled destination
  EXPECT_FALSE(copy(lin, 0, ytiled, 4, 2));    // Y-tiled source
  EXPECT_FALSE(copy(xtiled, 64, lin, 4, 2));   // tiled, not on a page
  EXPECT_TRUE(copy(xtiled, 4096, lin, 4, 0));  // on a page; nothing to copy
  EXPECT_TRUE(copy(lin, 64, lin, 4, 0));
  // Neither the refused copies nor the empty ones may leave a copy command behind.
  EXPECT_TRUE(commands(submit(), OP_XY_SRC_COPY_BLT).empty());
}

TEST_F(Blit, ByteRangesAreCutIntoAtMostTwoBlits) {
  drm_intel_bo *src = drm_intel_bo_alloc(screen_->bufmgr, "src", 80000, 4096);
  drm_intel_bo *dst = drm_intel_bo_alloc(screen_->bufmgr, "dst", 80000, 4096);
  std::vector<uint8_t> pattern(80000);
  // The division by 251 shifts the sequence slowly, so it does not simply repeat every 256 bytes
  // and a row copied from the wrong offset is noticed.
  for (size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = uint8_t(i * 7 + i / 251);
  drm_intel_bo_subdata(src, 0, pattern.size(), pattern.data());
  // The range is treated as rows of one-byte pixels, 32764 to a row. Two full rows move 65528
  // bytes, and a second blit of one row moves the remaining 4472. The source and destination
  // offsets differ to show that each is applied to its own buffer.
  intel_blit_bo_range(intel_, dst, 8, src, 4, 70000);
  const auto blits = commands(submit(), OP_XY_SRC_COPY_BLT);
  ASSERT_EQ(blits.size(), 2u);
  EXPECT_EQ(blits[0][1] & BR13_PITCH_MASK, 32764u);
  EXPECT_EQ(blits[0][3], blt_point(32764, 2));
  EXPECT_EQ(blits[1][1] & BR13_PITCH_MASK, 4472u);
  EXPECT_EQ(blits[1][3], blt_point(4472, 1));
  const std::vector<uint8_t> got = read_bo(dst, 80000);
  EXPECT_TRUE(std::equal(got.begin() + 8, got.begin() + 70008, pattern.begin() + 4));
  // The bytes just before and just after the range must still be zero: it starts at 8 and ends
  // before 8 + 70000 = 70008.
  EXPECT_EQ(got[7], 0);
  EXPECT_EQ(got[70008], 0);
  // A multiple of the pitch needs one blit.
  intel_blit_bo_range(intel_, dst, 0, src, 0, 32764);
  EXPECT_EQ(commands(submit(), OP_XY_SRC_COPY_BLT).size(), 1u);
  drm_intel_bo_unreference(src);
  drm_intel_bo_unreference(dst);
}

TEST_F(Blit, ColorExpansionDrawsTheSetBitsOnly) {
  for (uint32_t tiling : {INTEL_TILING_NONE, INTEL_TILING_X}) {
    SCOPED_TRACE(tiling);
    intel_region_record *dst = region(tiling, 4, 64, 8, 0x11);
    // 10 pixels wide, 2 rows, byte-packed rows: 4 bytes, padded to 8.
    const uint8_t bits[4] = {0x80, 0x40, 0xff, 0x40};
    // Each row takes two bytes, highest bit leftmost, and is drawn from x = 3. Row 0 sets bits 0
    // and 9, so pixels 3 and 12 are painted. Row 1 sets bits 0 to 7 and 9, so 3 to 10 and 12 are
    // painted and 11 is skipped.
    ASSERT_TRUE(intelEmitImmediateColorExpandBlit(intel_, 4, bits, 4, 0xff00ff00, int16_t(dst->pitch), dst->bo, 0,
                                                  dst->tiling, 3, 2, 10, 2, GL_COPY));
    const std::vector<uint32_t> words = submit();
    const auto setup = commands(words, OP_XY_SETUP_BLT);
    const auto text = commands(words, OP_XY_TEXT_IMMEDIATE_BLT);
    ASSERT_EQ(setup.size(), 1u);
    ASSERT_EQ(text.size(), 1u);
    // The text packet carries only the rectangle and the bits; colour, pitch and destination come
    // from the setup packet, so the two are decoded together and in this order.
    std::vector<uint32_t> pair = setup[0];
    pair.insert(pair.end(), text[0].begin(), text[0].end());
    expect_decodes(pair, ": XY_TEXT_IMMEDIATE_BLT");
    EXPECT_EQ(setup[0][0], tiling ? 0x40700806u : 0x40700006u);
    // In transparent mode a zero bit leaves the destination pixel alone, which the 0x11111111
    // checks below rely on.
    EXPECT_EQ(setup[0][1],
              BR13_MONO_TRANSPARENT | blt_br13(BR13_8888, ROP_SOURCE_COPY, dst->pitch * 4 / (tiling ? 4 : 1)));
    EXPECT_EQ(setup[0][3], 0x00640064u);
    EXPECT_EQ(setup[0][6], 0xff00ff00u);
    // The length field is 3: three fixed words plus two words of padded bits, minus two.
    EXPECT_EQ(text[0][0], (tiling ? 0x4c410800u : 0x4c410000u) | 3u);
    EXPECT_EQ(text[0][1], blt_point(3, 2));
    EXPECT_EQ(text[0][2], blt_point(13, 4));
    const std::vector<uint8_t> bytes = read_bo(dst->bo, dst->bo->size);
    EXPECT_EQ(pixel(bytes, dst, 3, 2), 0xff00ff00u);
    EXPECT_EQ(pixel(bytes, dst, 4, 2), 0x11111111u);  // transparent
    EXPECT_EQ(pixel(bytes, dst, 12, 2), 0xff00ff00u);
    EXPECT_EQ(pixel(bytes, dst, 3, 3), 0xff00ff00u);
    EXPECT_EQ(pixel(bytes, dst, 11, 3), 0x11111111u);
    EXPECT_EQ(pixel(bytes, dst, 12, 3), 0xff00ff00u);
    EXPECT_EQ(pixel(bytes, dst, 13, 2), 0x11111111u);
  }
  intel_region_record *ytiled = region(INTEL_TILING_Y, 4, 64, 8, 0);
  const uint8_t one = 0x80;
  EXPECT_FALSE(intelEmitImmediateColorExpandBlit(intel_, 4, &one, 1, 0, int16_t(ytiled->pitch), ytiled->bo, 0,
                                                 ytiled->tiling, 0, 0, 1, 1, GL_COPY));
  // The tiling passed in decides, not the buffer's own: the same buffer is accepted when described
  // as linear. A negative width counts as empty and succeeds without writing.
  EXPECT_TRUE(intelEmitImmediateColorExpandBlit(intel_, 4, &one, 1, 0, 64, ytiled->bo, 0, INTEL_TILING_NONE, 0, 0, -1,
                                                1, GL_COPY));
  // More data than the command's length field can count.
  std::vector<uint8_t> big(2048, 0xff);
  EXPECT_FALSE(intelEmitImmediateColorExpandBlit(intel_, 4, big.data(), uint32_t(big.size()), 0, 64, ytiled->bo, 0,
                                                 INTEL_TILING_NONE, 0, 0, 64, 32, GL_COPY));
  // Nothing since the last submit may have reached the batch, neither from the refusals nor from
  // the empty draw.
  EXPECT_EQ(batch_used(), 0u);
}

// A 1 MiB aperture: the batch and three 300 KiB surfaces do not fit.
class BlitAperture : public Blit {
 protected:
  void SetUp() override {
    // The limit has to be in the environment before the screen is opened, which is why this opens
    // the screen itself and does not call the base SetUp.
    setenv("VORN_I915SIM_APERTURE", "1M", 1);
    open_screen();
  }
  void TearDown() override {
    // The screen is closed under the small aperture first. Then the variable is removed and the
    // simulator reset, so the limit does not carry over to later tests in the same process.
    Blit::TearDown();
    unsetenv("VORN_I915SIM_APERTURE");
    vorn_i915sim_reset();
  }
};

TEST_F(BlitAperture, CopySubmitsWhenThePendingBatchFillsTheAperture) {
  // Each region is 256 * 4 * 300 = 307200 bytes. The different fills show afterwards which region
  // a pixel came from.
  intel_region_record *a = region(INTEL_TILING_NONE, 4, 256, 300, 1);
  intel_region_record *b = region(INTEL_TILING_NONE, 4, 256, 300, 2);
  intel_region_record *c = region(INTEL_TILING_NONE, 4, 256, 300, 3);
  auto copy = [&](intel_region_record *dst, intel_region_record *src) {
    return intelEmitCopyBlit(intel_, 4, int16_t(src->pitch), src->bo, 0, 0, int16_t(dst->pitch), dst->bo, 0, 0, 0, 0, 0,
                             0, 4, 4, GL_COPY);
  };
  vorn_i915sim_clear_batches();
  ASSERT_TRUE(copy(b, a));
  // The first copy fits and only waits in the batch. The second adds a third surface, which forces
  // the waiting batch out before its own commands are written.
  EXPECT_EQ(vorn_i915sim_batch_count(), 0u);
  ASSERT_TRUE(copy(a, c));  // a and b are pending: the batch goes first
  EXPECT_EQ(vorn_i915sim_batch_count(), 1u);
  intel_flush_batch_here(intel_);
  EXPECT_EQ(vorn_i915sim_batch_count(), 2u);
  // b holds the old contents of a, and a holds those of c, which proves that the first copy ran
  // before the second overwrote its source.
  EXPECT_EQ(pixel(read_bo(b->bo, 64), b, 0, 0), 0x01010101u);
  EXPECT_EQ(pixel(read_bo(a->bo, 64), a, 0, 0), 0x03030303u);
}

TEST_F(BlitAperture, CopyThatNeverFitsIsRefused) {
  // Each region is 600 KiB, so the pair exceeds 1 MiB even with an empty batch, and submitting
  // what is pending cannot help.
  intel_region_record *a = region(INTEL_TILING_NONE, 4, 512, 300, 1);
  intel_region_record *b = region(INTEL_TILING_NONE, 4, 512, 300, 2);
  // Something must be pending, or the submission made before the copy gives up could not be seen.
  pend_commands(8);
  vorn_i915sim_clear_batches();
  EXPECT_FALSE(intelEmitCopyBlit(intel_, 4, int16_t(a->pitch), a->bo, 0, 0, int16_t(b->pitch), b->bo, 0, 0, 0, 0, 0, 0,
                                 4, 4, GL_COPY));
  EXPECT_EQ(vorn_i915sim_batch_count(), 1u);  // what was pending went out
  EXPECT_EQ(batch_used(), 0u);
}

// A clear whose destination does not fit beside the pending batch submits
// the batch first.
TEST_F(BlitAperture, ClearSubmitsWhenThePendingBatchFillsTheAperture) {
  // The pending copy holds these two regions, so the window's back buffer becomes the third large
  // surface when the clear asks for room.
  intel_region_record *a = region(INTEL_TILING_NONE, 4, 256, 300, 1);
  intel_region_record *b = region(INTEL_TILING_NONE, 4, 256, 300, 2);
  make_window(INTEL_TILING_NONE, INTEL_TILING_NONE, 256, 300);
  ASSERT_TRUE(intelEmitCopyBlit(intel_, 4, int16_t(a->pitch), a->bo, 0, 0, int16_t(b->pitch), b->bo, 0, 0, 0, 0, 0, 0,
                                4, 4, GL_COPY));
  INTEL_DEBUG = DEBUG_BATCH;
  testing::internal::CaptureStderr();  // the flush notice and the batch listing
  // The return value is the set of buffers the blitter could not clear; zero means that all were
  // handled.
  EXPECT_EQ(intelClearWithBlit(ctx_, 1u << BUFFER_BACK_LEFT), 0u);
  INTEL_DEBUG = 0;
  // The number after intel_blit is part of the match, so a change in that number alone makes this
  // fail.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("intel_blit:352: Batchbuffer flush with "), std::string::npos);
  // submit() drops the record of the batch with the copy, leaving the one that holds the fill.
  EXPECT_EQ(commands(submit(), OP_XY_COLOR_BLT).size(), 1u);
}

// The clear's fixture: the window of the blit fixture.
class Clear : public Blit {};

// One clear and the exact path lines it must print. The lines show which buffers were given to the
// blitter and which to the rectangle.
struct SplitCase {
  const char *name;
  uint32_t depth_tiling;
  bool alpha_masked;
  uint32_t stencil_writemask;
  GLbitfield mask;
  const char *paths;
};

// Colour is filled by blit only when all its channels are written and no depth or stencil is
// cleared with it. Depth and stencil share a packed buffer, so a partial stencil mask sends both
// to the rectangle, as a Y-tiled depth buffer does for depth.
const SplitCase kSplits[] = {
    {"color", INTEL_TILING_NONE, false, 0xff, GL_COLOR_BUFFER_BIT, "blit clear: back\n"},
    {"color_alpha_masked", INTEL_TILING_NONE, true, 0xff, GL_COLOR_BUFFER_BIT, "tri clear: back\n"},
    {"depth_stencil", INTEL_TILING_NONE, false, 0xff, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
     "blit clear: depth stencil\n"},
    {"all_first_color_by_rectangle", INTEL_TILING_NONE, false, 0xff,
     GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, "blit clear: depth stencil\ntri clear: back\n"},
    {"y_tiled_depth", INTEL_TILING_Y, false, 0xff, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT,
     "tri clear: back depth\n"},
    {"partial_stencil_mask", INTEL_TILING_NONE, false, 0x7f, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
     "tri clear: depth stencil\n"},
};

TEST_F(Clear, BuffersSplitBetweenBlitAndRectangle) {
  for (const SplitCase &c : kSplits) {
    SCOPED_TRACE(c.name);
    make_window(INTEL_TILING_X, c.depth_tiling);
    ctx_->Color.ColorMask[0][3] = c.alpha_masked ? 0 : 0xff;
    ctx_->Stencil.WriteMask[0] = c.stencil_writemask;
    EXPECT_EQ(clear_paths(c.mask), c.paths);
    // The context lives on across the cases, so both masks go back to fully writable before the
    // next window is made.
    ctx_->Color.ColorMask[0][3] = 0xff;
    ctx_->Stencil.WriteMask[0] = ~0u;
    drop_window();
    for (intel_region_record *&r : regions_)
      intel_region_release(&r);
    // The entries were already released; an empty list keeps teardown from going over them again.
    regions_.clear();
  }
}

// Depth 1.0 and stencil 255 in one fill of the packed buffer; the colour
// fill on an X-tiled back buffer gives its pitch in dwords.
TEST_F(Clear, OneFillClearsDepthAndStencilAndTiledColor) {
  make_window(INTEL_TILING_X, INTEL_TILING_NONE);
  _vorn_ClearStencil(255);
  // Packed as alpha, red, green, blue bytes, the colour becomes 0x66ff3399: 0.4 * 255 = 102 =
  // 0x66, then 0xff, 0x33 and 0x99.
  _vorn_ClearColor(1.0f, 0.2f, 0.6f, 0.4f);
  // Cleared in two calls because a single call with all three bits would send the colour to the
  // rectangle, leaving only one fill to inspect.
  _vorn_Clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  _vorn_Clear(GL_COLOR_BUFFER_BIT);
  const auto fills = commands(submit(), OP_XY_COLOR_BLT);
  ASSERT_EQ(fills.size(), 2u);
  intel_region_record *ds = region_at(BUFFER_DEPTH), *back = region_at(BUFFER_BACK_LEFT);
  EXPECT_EQ(fills[0][0], blt_cmd(OP_XY_COLOR_BLT, 6) | XY_BLT_WRITE_RGB | XY_BLT_WRITE_ALPHA);
  EXPECT_EQ(fills[0][1], blt_br13(BR13_8888, ROP_PATTERN_COPY, ds->pitch * 4));
  EXPECT_EQ(fills[0][5], 0xffffffffu);
  ASSERT_EQ(back->tiling, INTEL_TILING_X);
  EXPECT_EQ(fills[1][0], blt_cmd(OP_XY_COLOR_BLT, 6) | XY_BLT_WRITE_RGB | XY_BLT_WRITE_ALPHA | XY_DST_TILED);
  // With four bytes per pixel, the pitch in pixels is already the pitch in dwords, so it is used
  // unscaled for the tiled buffer.
  EXPECT_EQ(fills[1][1], blt_br13(BR13_8888, ROP_PATTERN_COPY, back->pitch));
  EXPECT_EQ(fills[1][2], blt_point(0, 0));
  EXPECT_EQ(fills[1][3], blt_point(32, 16));
  EXPECT_EQ(fills[1][5], 0x66ff3399u);
  const std::vector<uint8_t> bytes = read_bo(back->bo, back->bo->size);
  EXPECT_EQ(pixel(bytes, back, 31, 15), 0x66ff3399u);
  EXPECT_EQ(pixel(read_bo(ds->bo, ds->bo->size), ds, 17, 9), 0xffffffffu);
}

// Only depth: the stencil byte is kept; only stencil: the depth bits are.
TEST_F(Clear, DepthOrStencilAloneKeepsTheOther) {
  make_window(INTEL_TILING_NONE, INTEL_TILING_NONE);
  _vorn_ClearDepth(0.5);
  _vorn_ClearStencil(0x42);
  _vorn_Clear(GL_DEPTH_BUFFER_BIT);
  _vorn_Clear(GL_STENCIL_BUFFER_BIT);
  const auto fills = commands(submit(), OP_XY_COLOR_BLT);
  ASSERT_EQ(fills.size(), 2u);
  // The colour write enable covers the low 24 bits, where depth lies, and the alpha enable covers
  // the top byte with the stencil. This is how one half is filled without touching the other.
  EXPECT_EQ(fills[0][0] & (XY_BLT_WRITE_RGB | XY_BLT_WRITE_ALPHA), XY_BLT_WRITE_RGB);
  // 0.5 x 0xffffff rounded to nearest.
  EXPECT_EQ(fills[0][5], 0x800000u);
  EXPECT_EQ(fills[1][0] & (XY_BLT_WRITE_RGB | XY_BLT_WRITE_ALPHA), XY_BLT_WRITE_ALPHA);
  EXPECT_EQ(fills[1][5], 0x42000000u);
  intel_region_record *ds = region_at(BUFFER_DEPTH);
  // Both fills land in the same word: 0x42 in the top byte and 0x800000 below it.
  EXPECT_EQ(pixel(read_bo(ds->bo, ds->bo->size), ds, 0, 0), 0x42800000u);
}

// A clear rectangle of zero width writes nothing.
TEST_F(Clear, EmptyRectangleWritesNothing) {
  make_window(INTEL_TILING_NONE, INTEL_TILING_NONE);
  ctx_->DrawBounds.XMax = ctx_->DrawBounds.XMin;
  // Zero means that nothing is left for another path, so an empty rectangle counts as done.
  EXPECT_EQ(intelClearWithBlit(ctx_, 1u << BUFFER_BACK_LEFT), 0u);
  EXPECT_EQ(batch_used(), 0u);
}

// Bounds larger than the buffers (a window that shrank since they were
// computed) are clipped to the destination.
TEST_F(Clear, FillIsClippedToTheDestination) {
  make_window(INTEL_TILING_NONE, INTEL_TILING_NONE);
  // Horizontally, -3 to 40 is cut to 0 to 32. Vertically, the flip turns YMax 20 into 16 - 20 =
  // -4, which is cut to 0. The fill must cover exactly the 32 by 16 buffer.
  ctx_->DrawBounds.XMin = -3;
  ctx_->DrawBounds.XMax = 40;
  ctx_->DrawBounds.YMax = 20;  // flipped: starts 4 rows above the top
  EXPECT_EQ(intelClearWithBlit(ctx_, 1u << BUFFER_BACK_LEFT), 0u);
  const auto fills = commands(submit(), OP_XY_COLOR_BLT);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0][2], blt_point(0, 0));
  EXPECT_EQ(fills[0][3], blt_point(32, 16));
}

// A colour format the fill cannot express is handed back.
TEST_F(Clear, UnfillableFormatIsReported) {
  make_window(INTEL_TILING_NONE, INTEL_TILING_NONE);
  intel_get_renderbuffer(fb_, BUFFER_BACK_LEFT)->Base.Format = VORN_FORMAT_RGBA_FLOAT32;
  // Only the back buffer's bit comes back; the front buffer keeps its format and is still filled,
  // which accounts for the single command below.
  EXPECT_EQ(intelClearWithBlit(ctx_, 1u << BUFFER_BACK_LEFT | 1u << BUFFER_FRONT_LEFT), 1u << BUFFER_BACK_LEFT);
  EXPECT_EQ(commands(submit(), OP_XY_COLOR_BLT).size(), 1u);
}

// The backend hook is a plain function pointer with no room for test data, so what it receives is
// kept in static members.
struct DrawRegions {
  static inline intel_region_record *color0;
  static inline unsigned count;
  static inline intel_region_record *depth;
  static void record(intel_context_record *, intel_region_record **color, unsigned n, intel_region_record *d,
                     intel_region_record *) {
    color0 = color[0], count = n, depth = d;
  }
};

TEST_F(Clear, DrawBufferStateHandsTheRegionsToTheBackend) {
  make_window(INTEL_TILING_NONE, INTEL_TILING_NONE);
  intel_->vtbl.set_draw_region = DrawRegions::record;
  intel_update_draw_buffer_state(ctx_, fb_);
  EXPECT_EQ(DrawRegions::color0, region_at(BUFFER_BACK_LEFT));
  EXPECT_EQ(DrawRegions::count, 1u);
  EXPECT_EQ(DrawRegions::depth, region_at(BUFFER_DEPTH));
  EXPECT_EQ(intel_draw_color_region(intel_), region_at(BUFFER_BACK_LEFT));
  EXPECT_EQ(intel_read_color_region(intel_), region_at(BUFFER_BACK_LEFT));
  // Larger than a renderbuffer may be: no colour region.
  ctx_->Const.MaxRenderbufferSize = 16;
  intel_update_draw_buffer_state(ctx_, fb_);
  // The window is 32 pixels wide and the limit is now 16, so the colour region is withheld while
  // the depth region is still passed on.
  EXPECT_EQ(DrawRegions::color0, nullptr);
  EXPECT_EQ(DrawRegions::depth, region_at(BUFFER_DEPTH));
  intel_update_draw_buffer_state(ctx_, nullptr);  // nothing to do
  // The hook is removed so that nothing after this point calls into the recorder.
  intel_->vtbl.set_draw_region = nullptr;
}

TEST_F(Clear, DebugMaskNamesEveryBuffer) {
  INTEL_DEBUG = DEBUG_BLIT;
  StderrCapture out;
  // Sixteen bits are set and sixteen names are expected, in bit order from the lowest.
  intel_clear_debug_mask("tri", 0xFFFF);
  INTEL_DEBUG = 0;
  // The debug flag is off again, so this call must add nothing to the captured text.
  intel_clear_debug_mask("none", 1);
  EXPECT_EQ(out.text(),
            "tri clear: front back front right back right depth stencil accum aux0 color0 color1 color2 color3 "
            "color4 color5 color6 color7\n");
}

// BR13's pitch is a signed 16-bit field: an untiled 32-bit surface 8192
// pixels wide (32768-byte rows) is refused by the copy and the colour
// expansion and handed back by the clear; an X-tiled one gives its pitch
// in dwords and fits.
TEST_F(Blit, PitchesBeyondTheSixteenBitFieldAreRefused) {
  intel_region_record *wide = region(INTEL_TILING_NONE, 4, 8192, 2, 0);
  intel_region_record *narrow = region(INTEL_TILING_NONE, 4, 64, 2, 0);
  intel_region_record *tiled = region(INTEL_TILING_X, 4, 8192, 8, 0);
  // The refusals below need a row of at least 32768 bytes, one more than a signed 16-bit field can
  // hold.
  ASSERT_GE(wide->pitch * 4, 32768u);
  // The source pitch is a separate argument so that a negative one, which reads the rows upwards,
  // can be passed too.
  auto copy = [&](intel_region_record *dst, intel_region_record *src, int32_t src_pitch) {
    return intelEmitCopyBlit(intel_, 4, src_pitch, src->bo, 0, src->tiling, int32_t(dst->pitch), dst->bo, 0,
                             dst->tiling, 0, 0, 0, 0, 4, 1, GL_COPY);
  };
  EXPECT_FALSE(copy(wide, narrow, int32_t(narrow->pitch)));
  EXPECT_FALSE(copy(narrow, wide, int32_t(wide->pitch)));
  // Flipped sources go down to -32768 bytes, not a pixel further.
  EXPECT_FALSE(copy(narrow, wide, -int32_t(wide->pitch) - 1));
  const GLubyte one = 0xff;
  EXPECT_FALSE(intelEmitImmediateColorExpandBlit(intel_, 4, &one, 1, 0, int32_t(wide->pitch), wide->bo, 0,
                                                 INTEL_TILING_NONE, 0, 0, 8, 1, GL_COPY));
  // Coordinates are signed 16-bit fields as well: no corner past 32767.
  EXPECT_FALSE(intelEmitCopyBlit(intel_, 4, int32_t(narrow->pitch), narrow->bo, 0, 0, int32_t(narrow->pitch),
                                 narrow->bo, 0, 0, 0, 0, 32760, 0, 16, 1, GL_COPY));
  // Here the source is out of range: y = 32760 plus 16 rows ends at 32776.
  EXPECT_FALSE(intelEmitCopyBlit(intel_, 4, int32_t(narrow->pitch), narrow->bo, 0, 0, int32_t(narrow->pitch),
                                 narrow->bo, 0, 0, 0, 32760, 0, 0, 1, 16, GL_COPY));
  // The start fits exactly at 32767, but the right edge, 8 pixels further, does not.
  EXPECT_FALSE(intelEmitImmediateColorExpandBlit(intel_, 4, &one, 1, 0, int32_t(narrow->pitch), narrow->bo, 0,
                                                 INTEL_TILING_NONE, 32767, 0, 8, 1, GL_COPY));
  // Cut to sixteen bits, 40000 would turn into -25536, so the range has to be checked before the
  // value is narrowed.
  EXPECT_FALSE(intel_region_copy(intel_, narrow, 0, 40000, 0, narrow, 0, 0, 0, 1, 1, false, GL_COPY));
  EXPECT_EQ(batch_used(), 0u);
  // The region may have been created with another tiling than the one asked for, and only an
  // X-tiled one gives its pitch in dwords: 8192 instead of 32768.
  if (tiled->tiling == INTEL_TILING_X) {
    EXPECT_TRUE(copy(tiled, narrow, int32_t(narrow->pitch)));
    const auto blits = commands(submit(), OP_XY_SRC_COPY_BLT);
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0][1] & BR13_PITCH_MASK, tiled->pitch);
  }
}

// The buffers the blitter cannot reach are cleared through their mapping,
// every pixel, with no fill in any batch.
// Buffers the blitter cannot address are handed to the rectangle clear,
// which draws through the 3D pipeline.
TEST_F(Clear, TooWideBuffersGoToTheRectangleClear) {
  make_window(INTEL_TILING_NONE, INTEL_TILING_NONE, 8192, 2);
  constexpr GLbitfield kBackDepth = 1u << BUFFER_BACK_LEFT | 1u << BUFFER_DEPTH;
  // Both buffers are linear with 32768-byte rows, so the whole mask is handed back.
  EXPECT_EQ(intelClearWithBlit(ctx_, kBackDepth), kBackDepth);
  EXPECT_EQ(batch_used(), 0u);
  _vorn_ClearColor(1.0f, 0.2f, 0.6f, 0.4f);
  _vorn_ClearDepth(0.5);
  // The blit line names what was offered to the blitter, not what it managed. Depth is therefore
  // listed twice: it was tried there, refused, and then drawn by the rectangle along with the
  // colour.
  EXPECT_EQ(clear_paths(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT), "blit clear: depth\ntri clear: back depth\n");
  const std::vector<uint32_t> words = submit();
  // Confirms that the attempt announced by the blit line left no fill in the batch.
  EXPECT_TRUE(commands(words, OP_XY_COLOR_BLT).empty());
  expect_decodes(words, "3DPRIMITIVE: tri fan sequential");
}

// Alpha to one: one alpha-only fill over the image's place in its tree's
// region (the pitch in dwords when tiled); a region too wide for the
// blitter is written through its mapping instead.
struct AlphaCase {
  const char *name;
  uint32_t tiling, width;
  bool blit;
};
const AlphaCase kAlphaCases[] = {
    {"linear", INTEL_TILING_NONE, 64, true},
    {"x_tiled", INTEL_TILING_X, 64, true},
    {"beyond_the_pitch_field", INTEL_TILING_NONE, 8192, false},
};

TEST_F(Blit, TextureImageAlphaBecomesOne) {
  for (const AlphaCase &c : kAlphaCases) {
    SCOPED_TRACE(c.name);
    intel_region_record *r = region(c.tiling, 4, c.width, 16, 0x11);
    intel_miptree_record mt = {};
    mt.target = GL_TEXTURE_2D;
    mt.region = r;
    // The image sits at (8, 4) inside a larger region and is 6 by 3 pixels, so the fill must run
    // from (8, 4) to the exclusive corner (14, 7). An offset other than zero shows whether the
    // level's position is used.
    mt.level[1].level_x = 8, mt.level[1].level_y = 4, mt.level[1].nr_images = 1;
    intel_texture_image_record image = {};
    image.base.Width = 6, image.base.Height = 3;
    image.level = 1;
    image.mt = &mt;
    intel_set_teximage_alpha_to_one(&intel_->ctx, &image);
    const auto fills = commands(submit(), OP_XY_COLOR_BLT);
    ASSERT_EQ(fills.size(), c.blit ? 1u : 0u);
    if (c.blit) {
      const bool tiled = r->tiling != INTEL_TILING_NONE;
      EXPECT_EQ(fills[0][0], 0x54200004u | (tiled ? XY_DST_TILED : 0));
      EXPECT_EQ(fills[0][1], blt_br13(BR13_8888, ROP_PATTERN_COPY, tiled ? r->pitch : r->pitch * 4));
      EXPECT_EQ(fills[0][2], blt_point(8, 4));
      EXPECT_EQ(fills[0][3], blt_point(14, 7));
      // The fill value is all ones, but only the alpha byte is written, so 0x11111111 becomes
      // 0xff111111.
      EXPECT_EQ(fills[0][5], 0xffffffffu);
    }
    // Reading through the mapping after the submit checks the blit path and the mapped path with
    // the same code.
    const auto *map = intel_region_map(intel_, r);
    ASSERT_NE(map, nullptr);
    auto at = [&](uint32_t x, uint32_t y) {
      uint32_t v;
      std::memcpy(&v, map + size_t(y) * r->pitch * 4 + x * 4, 4);
      return v;
    };
    EXPECT_EQ(at(8, 4), 0xff111111u);
    EXPECT_EQ(at(13, 6), 0xff111111u);
    // One pixel beyond each edge of the image, left, right, above and below, must keep its old
    // alpha.
    for (auto [x, y] : {std::pair{7u, 4u}, {14u, 4u}, {8u, 3u}, {8u, 7u}})
      EXPECT_EQ(at(x, y), 0x11111111u) << x << "," << y;
    intel_region_unmap(intel_, r);
  }
}

}  // namespace
}  // namespace intel_test
