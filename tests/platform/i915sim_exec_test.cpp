// Submissions to the simulated device: relocation, the recorded batches,
// blitter commands producing pixels, ring checks and execbuffer errors.
#include "platform/i915sim_fixture.h"

namespace i915sim_test {
namespace {

// Runs each test on both chips. The parameter is the chip id, and gen6() is what the tests branch
// on where the two differ.
class Exec : public SimDevice, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override { open_device(GetParam()); }
  bool gen6() const { return GetParam() == kSandybridge; }
  // Generation 6 takes blits on a ring of their own, the earlier chip on the render ring. Tests
  // that only want pixels submit here to work on both.
  int blit_ring() const { return gen6() ? I915_EXEC_BLT : I915_EXEC_RENDER; }

  // Counts in 32-bit words from the start of the object. The check is non-fatal because a fatal
  // one cannot be used in a function that returns a value; a failed read is reported and the
  // caller goes on with the vector.
  std::vector<uint32_t> read_words(drm_intel_bo *bo, size_t count) {
    std::vector<uint32_t> w(count);
    EXPECT_EQ(0, drm_intel_bo_get_subdata(bo, 0, count * 4, w.data()));
    return w;
  }
};

INSTANTIATE_TEST_SUITE_P(Chips, Exec, ::testing::Values(kG4x, kSandybridge), chip_family);

TEST_P(Exec, RelocationsLandAtTheirOffsetsAndAreRecorded) {
  drm_intel_bo *a = drm_intel_bo_alloc(bufmgr_, "a", 8192, 4096);
  drm_intel_bo *b = drm_intel_bo_alloc(bufmgr_, "b", 4096, 4096);
  ASSERT_TRUE(a && b);
  BatchWriter batch(bufmgr_);
  // Fills word 0, so the three relocations below land at bytes 4, 8 and 12.
  batch.emit(kMiNoop);
  batch.reloc(a, 0x40, I915_GEM_DOMAIN_SAMPLER, 0);
  batch.reloc(b, 0, kDomainRender, kDomainRender);
  batch.reloc(a, 0x1000, kDomainRender, 0);
  ASSERT_EQ(0, batch.submit(I915_EXEC_RENDER));

  // libdrm copies the address an object was placed at back into offset64 after a submission, so
  // the batch words can be checked against it.
  EXPECT_NE(0u, a->offset64);
  EXPECT_NE(a->offset64, b->offset64);
  const std::vector<uint32_t> words = read_words(batch.bo(), 4);
  EXPECT_EQ(a->offset64 + 0x40, words[1]);
  EXPECT_EQ(b->offset64, words[2]);
  EXPECT_EQ(a->offset64 + 0x1000, words[3]);

  const vorn_i915sim_batch *rec = last_batch();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(I915_EXEC_RENDER), rec->ring);
  EXPECT_EQ(24u, rec->length);  // 4 words, MI_NOOP, MI_BATCH_BUFFER_END
  // The words were read back from the object after submission, so this shows that the record holds
  // the relocated batch and not the words as first written.
  EXPECT_EQ(0, memcmp(rec->bytes, words.data(), 16));
  EXPECT_EQ(batch.bo()->offset64, rec->gpu_address);
  EXPECT_STREQ("", rec->problems);
  // Two targets and the batch: a is listed once although two relocations point to it.
  ASSERT_EQ(3u, rec->object_count);
  EXPECT_EQ(static_cast<uint32_t>(batch.bo()->handle), rec->objects[2].handle);  // the batch goes last
  ASSERT_EQ(3u, rec->reloc_count);
  // The second relocation, the one to b at byte 8. Its target is an index into rec->objects, not a
  // handle.
  const vorn_i915sim_reloc &r = rec->relocs[1];
  EXPECT_EQ(8u, r.offset);
  EXPECT_EQ(rec->objects[r.target].gpu_address, b->offset64);
  EXPECT_EQ(kDomainRender, r.write_domain);

  // Presumed offsets now hold, and the addresses stay where they were.
  const uint64_t before = a->offset64;
  // The writer stores a->offset64 + 4 itself this time, so the word must come out right whether or
  // not the relocation is rewritten.
  BatchWriter again(bufmgr_);
  again.reloc(a, 4, kDomainRender, 0);
  ASSERT_EQ(0, again.submit(I915_EXEC_RENDER));
  EXPECT_EQ(before, a->offset64);
  EXPECT_EQ(before + 4, read_words(again.bo(), 1)[0]);
  drm_intel_bo_unreference(a);
  drm_intel_bo_unreference(b);
}

TEST_P(Exec, BlitFillsAndCopiesARectangle) {
  constexpr int kW = 64, kH = 32;
  uint32_t tiling = I915_TILING_X;
  unsigned long dst_pitch = 0;
  drm_intel_bo *src = drm_intel_bo_alloc(bufmgr_, "src", kW * 4 * kH, 4096);
  drm_intel_bo *dst = drm_intel_bo_alloc_tiled(bufmgr_, "dst", kW, kH, 4, &tiling, &dst_pitch, 0);
  ASSERT_TRUE(src && dst);
  // libdrm may hand back a weaker tiling than the one asked for, and the copy below is told that
  // dst is tiled.
  ASSERT_EQ(static_cast<uint32_t>(I915_TILING_X), tiling);
  BatchWriter b(bufmgr_);
  // Corners are exclusive at the lower right, so this fills 16 by 8 pixels. The copy then takes
  // exactly that block from (4,4) and puts it at (30,10).
  color_blt(b, src, kW * 4, 4, {4, 4, 20, 12}, 0xff112233);
  copy_blt(b, src, kW * 4, false, 4, 4, dst, static_cast<int>(dst_pitch), true, {30, 10, 46, 18}, 4);
  ASSERT_EQ(0, b.submit(blit_ring()));
  EXPECT_STREQ("", last_batch()->problems);

  // A GTT mapping presents a tiled surface as plain rows, so the pixels can be indexed by y *
  // stride + x.
  ASSERT_EQ(0, drm_intel_gem_bo_map_gtt(dst));
  const auto *px = static_cast<const uint32_t *>(dst->virt);
  const size_t stride = dst_pitch / 4;
  int inside = 0, wrong = 0;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      const bool in = x >= 30 && x < 46 && y >= 10 && y < 18;
      inside += in;
      // Pixels outside the rectangle must still be 0, the content of a new object, so a copy that
      // spills over is counted as well.
      wrong += px[y * stride + x] != (in ? 0xff112233u : 0u);
    }
  // Guards the test's own rectangle: 128 pixels must have been compared with the fill colour.
  EXPECT_EQ(16 * 8, inside);
  EXPECT_EQ(0, wrong);
  drm_intel_gem_bo_unmap_gtt(dst);
  drm_intel_bo_unreference(src);
  drm_intel_bo_unreference(dst);
}

TEST_P(Exec, RasterOperationsAndPixelSizes) {
  struct Case {
    uint8_t rop;
    uint32_t (*expect)(uint32_t s, uint32_t d);
  };
  // The operation byte is a truth table in which the source reads as 0xcc and the destination as
  // 0xaa. So 0xcc & 0xaa = 0x88 is AND, 0xcc ^ 0xaa = 0x66 is XOR, and ~0xaa gives 0x55.
  const Case ops[] = {
      {0xcc, [](uint32_t s, uint32_t) { return s; }},       {0x66, [](uint32_t s, uint32_t d) { return s ^ d; }},
      {0x88, [](uint32_t s, uint32_t d) { return s & d; }}, {0xee, [](uint32_t s, uint32_t d) { return s | d; }},
      {0x00, [](uint32_t, uint32_t) { return 0u; }},        {0x55, [](uint32_t, uint32_t d) { return ~d; }},
      {0x33, [](uint32_t s, uint32_t) { return ~s; }},      {0xaa, [](uint32_t, uint32_t d) { return d; }},
  };
  // The four bytes of each word differ, so a copy that is off by a byte shows at the smaller pixel
  // sizes.
  const uint32_t s_word = 0xf0c3a596, d_word = 0x3c5aff01;
  for (int cpp : {1, 2, 4}) {
    for (const Case &op : ops) {
      drm_intel_bo *src = drm_intel_bo_alloc(bufmgr_, "src", 4096, 4096);
      drm_intel_bo *dst = drm_intel_bo_alloc(bufmgr_, "dst", 4096, 4096);
      std::vector<uint32_t> s(1024, s_word), d(1024, d_word);
      drm_intel_bo_subdata(src, 0, 4096, s.data());
      drm_intel_bo_subdata(dst, 0, 4096, d.data());
      BatchWriter b(bufmgr_);
      // 8 pixels of each of 4 rows, pitch 64 bytes, written at x 2.
      copy_blt(b, src, 64, false, 0, 0, dst, 64, false, {2, 1, 10, 5}, cpp, op.rop);
      ASSERT_EQ(0, b.submit(blit_ring()));
      std::vector<uint8_t> got(4096);
      drm_intel_bo_get_subdata(dst, 0, 4096, got.data());
      // Inverting operations set the bits above the pixel, which have to be cut off: the mask is
      // 0xff for 1 byte and 0xffff for 2. Four bytes are handled apart because shifting a 32-bit
      // value by 32 is undefined.
      const uint32_t mask = cpp == 4 ? 0xffffffffu : (1u << (8 * cpp)) - 1;
      // The scan covers a border around the 8 by 4 rectangle, one row above and below and two
      // pixels to either side, to catch writes outside it.
      for (int y = 0; y < 6; y++)
        for (int x = 0; x < 12; x++) {
          uint32_t v = 0;
          memcpy(&v, &got[y * 64 + x * cpp], cpp);
          const bool in = x >= 2 && x < 10 && y >= 1 && y < 5;
          // Pixel values repeat the word's bytes from the pixel's own offset.
          uint32_t sv = 0, dv = 0;
          // The source starts at x 0 while the destination starts at x 2, hence x - 2. With 1-byte
          // pixels, x = 5 takes source byte 3, 0xf0, over destination byte 5 % 4 = 1, 0xff. Rows
          // are 64 bytes, a multiple of 4, so y does not shift the source pattern.
          if (in)
            memcpy(&sv, reinterpret_cast<const uint8_t *>(s.data()) + ((x - 2) * cpp) % 4, cpp);
          memcpy(&dv, reinterpret_cast<const uint8_t *>(d.data()) + (y * 64 + x * cpp) % 4, cpp);
          const uint32_t want = in ? op.expect(sv, dv) & mask : dv;
          ASSERT_EQ(want, v) << "cpp " << cpp << " rop 0x" << std::hex << int{op.rop} << " at " << std::dec << x << ","
                             << y;
        }
      drm_intel_bo_unreference(src);
      drm_intel_bo_unreference(dst);
    }
  }
}

// Source pixels are numbered y * 16 + x on a 16x16 32-bit surface.
TEST_P(Exec, ClippedAndNegativePitchCopies) {
  std::vector<uint32_t> numbered(256);
  // The stored value is one more than the pixel number, which keeps 0 free to mean untouched.
  for (uint32_t i = 0; i < 256; i++)
    numbered[i] = i + 1;
  struct Case {
    const char *what;
    bool clip;
    bool flip;
    uint32_t (*expect)(int x, int y);  // 0: untouched
  };
  // With the clip, destination (2,2) must hold 2 * 16 + 2 + 1 = 35, its own source pixel, and not
  // 1 as if the source restarted at the clip corner. In the flipped copy (0,0) must hold 49, the
  // first pixel of source row 3.
  const Case cases[] = {
      {"clip (2,2)-(6,5) moves the source with the destination", true, false,
       [](int x, int y) -> uint32_t { return x >= 2 && x < 6 && y >= 2 && y < 5 ? y * 16 + x + 1 : 0; }},
      {"negative pitch from the last row turns the copy upside down", false, true,
       [](int x, int y) -> uint32_t { return x < 8 && y < 4 ? (3 - y) * 16 + x + 1 : 0; }},
  };
  for (const Case &c : cases) {
    drm_intel_bo *src = drm_intel_bo_alloc(bufmgr_, "src", 1024, 4096);
    drm_intel_bo *dst = drm_intel_bo_alloc(bufmgr_, "dst", 1024, 4096);
    drm_intel_bo_subdata(src, 0, 1024, numbered.data());
    BatchWriter b(bufmgr_);
    // The clip rectangle is set by a command of its own, but the copy obeys it only with bit 30 in
    // its second word, passed below as br13_extra. The lower right corner (6,5) is exclusive.
    if (c.clip) {
      b.emit(0x40c00001);  // XY_SETUP_CLIP_BLT
      b.emit(xy(2, 2));
      b.emit(xy(6, 5));
    }
    // The destination base moves to row 3, byte 192, and the pitch is -64, so destination row y
    // lies at 192 - 64 * y and source row 0 ends up in row 3.
    if (c.flip)
      copy_blt(b, src, 64, false, 0, 0, dst, -64, false, {0, 0, 8, 4}, 4, 0xcc, 0, 3 * 64);
    else
      copy_blt(b, src, 64, false, 0, 0, dst, 64, false, {0, 0, 8, 8}, 4, 0xcc, c.clip ? 1u << 30 : 0);
    ASSERT_EQ(0, b.submit(blit_ring()));
    EXPECT_STREQ("", last_batch()->problems) << c.what;
    std::vector<uint32_t> got(256);
    drm_intel_bo_get_subdata(dst, 0, 1024, got.data());
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++)
        ASSERT_EQ(c.expect(x, y), got[y * 16 + x]) << c.what << " at " << x << "," << y;
    drm_intel_bo_unreference(src);
    drm_intel_bo_unreference(dst);
  }
}

// Pixel (1,1) is both written and a source for (2,2). A plain forward copy would read the new
// value 0 there, where the old value 17 is wanted.
TEST_P(Exec, OverlappingCopyInOneObjectReadsTheOldPixels) {
  drm_intel_bo *bo = drm_intel_bo_alloc(bufmgr_, "scroll", 4096, 4096);
  std::vector<uint32_t> px(1024);
  for (uint32_t i = 0; i < 1024; i++)
    px[i] = i;
  drm_intel_bo_subdata(bo, 0, 4096, px.data());
  BatchWriter b(bufmgr_);
  // Rows of 16 pixels: move an 8x8 block one row down and one pixel right.
  copy_blt(b, bo, 64, false, 0, 0, bo, 64, false, {1, 1, 9, 9}, 4);
  ASSERT_EQ(0, b.submit(blit_ring()));
  std::vector<uint32_t> got(1024);
  drm_intel_bo_get_subdata(bo, 0, 4096, got.data());
  for (int y = 1; y < 9; y++)
    for (int x = 1; x < 9; x++)
      ASSERT_EQ(static_cast<uint32_t>((y - 1) * 16 + x - 1), got[y * 16 + x]) << x << "," << y;
  // The pixels just outside opposite corners of the destination block keep their numbers.
  EXPECT_EQ(0u, got[0]);
  EXPECT_EQ(9u * 16 + 9, got[9 * 16 + 9]);
  drm_intel_bo_unreference(bo);
}

TEST_P(Exec, AlphaOnlyFillKeepsColour) {
  drm_intel_bo *dst = drm_intel_bo_alloc(bufmgr_, "dst", 4096, 4096);
  std::vector<uint32_t> d(1024, 0x00aabbcc);
  drm_intel_bo_subdata(dst, 0, 4096, d.data());
  BatchWriter b(bufmgr_);
  // Bit 21 alone enables the alpha byte, where color_blt's default of 3 << 20 also writes colour.
  // The fill is white, so a colour write would show as 0xffffffff. The rectangle is two pixels
  // wide, and the third one read below must stay as it was.
  color_blt(b, dst, 64, 4, {0, 0, 2, 1}, 0xffffffff, 0xf0, false, 1 << 21);
  ASSERT_EQ(0, b.submit(blit_ring()));
  uint32_t got[3];
  drm_intel_bo_get_subdata(dst, 0, sizeof got, got);
  EXPECT_EQ(0xffaabbccu, got[0]);
  EXPECT_EQ(0xffaabbccu, got[1]);
  EXPECT_EQ(0x00aabbccu, got[2]);
  drm_intel_bo_unreference(dst);
}

// XY_SETUP_BLT + XY_TEXT_IMMEDIATE_BLT: a 12x2 bitmap, MSB first, rows
// starting on byte boundaries.
TEST_P(Exec, ImmediateBitmapExpandsToTheForegroundColour) {
  struct Case {
    bool transparent;
    bool clip;
  };
  for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}}) {
    drm_intel_bo *dst = drm_intel_bo_alloc(bufmgr_, "dst", 4096, 4096);
    std::vector<uint32_t> d(1024, 0x11111111);
    drm_intel_bo_subdata(dst, 0, 4096, d.data());
    BatchWriter b(bufmgr_);
    // The low bits give the command's length in words minus two: eight words up to the zero below,
    // hence 6.
    b.emit(0x40700006);
    // Bit 29 leaves the pixels of clear bits alone instead of painting the background, and bit 30
    // turns on the clip rectangle. The pitch of 128 bytes makes 32 pixels a row, which is the 32
    // in the index below.
    b.emit(0x03000000 | 0xcc << 16 | (c.transparent ? 1u << 29 : 0) | (c.clip ? 1u << 30 : 0) | 128);
    b.emit(xy(0, 0));
    // The clip lets through x 0 to 3 of both rows. The other corner lies well past the bitmap, and
    // the clip bit is off in that case.
    b.emit(c.clip ? xy(4, 2) : xy(100, 100));
    b.reloc(dst, 0, kDomainRender, kDomainRender);
    b.emit(0x22222222);  // background
    b.emit(0xff0000ff);  // foreground
    b.emit(0);
    // Five words, a header, two corners and two words of bitmap, again counted minus two.
    b.emit(0x4c410000 | (2 + 1));
    b.emit(xy(0, 0));
    b.emit(xy(12, 2));
    // Row 0 is 0x80, 0x10, which sets pixels 0 and 11; row 1 is 0xff, 0xf0, which sets all twelve.
    // The last four bytes are padding to whole words.
    const uint8_t bits[8] = {0x80, 0x10, 0xff, 0xf0};
    uint32_t data[2];
    memcpy(data, bits, sizeof data);
    b.emit(data[0]);
    b.emit(data[1]);
    ASSERT_EQ(0, b.submit(blit_ring()));
    ASSERT_STREQ("", last_batch()->problems);
    std::vector<uint32_t> got(64);
    drm_intel_bo_get_subdata(dst, 0, 256, got.data());
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 20; x++) {
        // Twelve pixels take two bytes a row, so row y starts at byte 2 * y. For x = 11 in row 0
        // this is byte 1, 0x10, tested with 0x80 >> 3 = 0x10. Beyond x = 11 the byte read belongs
        // to a later row or the padding, and the x < 12 test discards it.
        const uint8_t byte = bits[y * 2 + x / 8];
        const bool set = x < 12 && (byte & (0x80 >> (x % 8)));
        const bool clipped = c.clip && (x >= 4);
        uint32_t want = 0x11111111;
        if (x < 12 && !clipped)
          want = set ? 0xff0000ff : c.transparent ? 0x11111111 : 0x22222222;
        EXPECT_EQ(want, got[y * 32 + x]) << x << "," << y << " transparent " << c.transparent << " clip " << c.clip;
      }
    drm_intel_bo_unreference(dst);
  }
}

TEST_P(Exec, BlitRingOnlyOnGeneration6) {
  BatchWriter b(bufmgr_);
  b.emit(kMiFlush);
  const int r = b.submit(I915_EXEC_BLT);
  if (gen6()) {
    EXPECT_EQ(0, r);
    EXPECT_EQ(static_cast<uint32_t>(I915_EXEC_BLT), last_batch()->ring);
  } else {
    EXPECT_EQ(-EINVAL, r);
    // A refused submission must leave no record behind.
    EXPECT_EQ(0u, vorn_i915sim_batch_count());
  }
}

// Run only by the ctest platform.an_untaken_batch_problem_fails_the_test,
// which requires it to fail: the problem is left for the check every test
// program runs after each test.
TEST_P(Exec, DISABLED_LeavesABatchProblemUntaken) {
  drm_intel_bo *dst = drm_intel_bo_alloc(bufmgr_, "dst", 4096, 4096);
  BatchWriter outside(bufmgr_);
  color_blt(outside, dst, 64, 4, {0, 60, 4, 70}, 0xffffffff);  // rows 60-69 end past 4096 bytes
  // The submission succeeds all the same: a command that leaves its object is noted as a batch
  // problem, not returned as an error.
  ASSERT_EQ(0, outside.submit(blit_ring()));
  drm_intel_bo_unreference(dst);
}

TEST_P(Exec, CommandsOutsideTheirRingOrObjectAreReportedNotRun) {
  drm_intel_bo *dst = drm_intel_bo_alloc(bufmgr_, "dst", 4096, 4096);
  BatchWriter b(bufmgr_);
  color_blt(b, dst, 64, 4, {0, 0, 4, 4}, 0xffffffff);
  // Deliberately the render ring on both chips. Generation 6 must refuse the fill there and leave
  // the pixel at 0, while the earlier chip runs it.
  ASSERT_EQ(0, b.submit(I915_EXEC_RENDER));
  uint32_t px = 0;
  drm_intel_bo_get_subdata(dst, 0, 4, &px);
  if (gen6()) {
    // Taking the text also clears the problem; left in place it would fail the check that runs
    // after the test.
    EXPECT_NE(batch_problems::take().find("render ring"), std::string::npos);
    EXPECT_EQ(0u, px);
  } else {
    EXPECT_EQ(0xffffffffu, px);
  }
  BatchWriter outside(bufmgr_);
  color_blt(outside, dst, 64, 4, {0, 60, 4, 70}, 0xffffffff);  // rows 60-69 end past 4096 bytes
  ASSERT_EQ(0, outside.submit(blit_ring()));
  EXPECT_NE(batch_problems::take().find("leaves its object"), std::string::npos);
  drm_intel_bo_unreference(dst);
}

TEST_P(Exec, ThreeDCommandsAreSteppedOverByLength) {
  drm_intel_bo *dst = drm_intel_bo_alloc(bufmgr_, "dst", 4096, 4096);
  BatchWriter b(bufmgr_);
  // One-word commands whose low bits would read as a length, each followed
  // by a PIPE_CONTROL whose payload is no command: a wrong length lands in it.
  for (uint32_t one_word : {0x780b0001u, 0x61040000u, 0x69040000u}) {
    b.emit(one_word);
    b.emit(0x7a000002);
    b.emit(0);
    b.emit(0xe0000000);
    b.emit(0x54f00004);
  }
  // Before generation 6 the blitter shares the render ring.
  if (!gen6())
    color_blt(b, dst, 64, 4, {0, 0, 1, 1}, 0x01020304);
  ASSERT_EQ(0, b.submit(I915_EXEC_RENDER));
  EXPECT_STREQ("", last_batch()->problems);
  uint32_t px[2];
  drm_intel_bo_get_subdata(dst, 0, sizeof px, px);
  // The fill comes last, so its pixel shows that the parser was still in step after the three
  // commands. Generation 6 got no fill, and its pixel stays 0.
  EXPECT_EQ(gen6() ? 0u : 0x01020304u, px[0]);
  EXPECT_EQ(0u, px[1]);
  drm_intel_bo_unreference(dst);
}

TEST_P(Exec, InjectedExecbufferFailureHitsOnlyTheNextOne) {
  // The error is armed as a positive errno and comes back negated from libdrm.
  vorn_i915sim_fail_next_execbuffer(EIO);
  BatchWriter b(bufmgr_);
  EXPECT_EQ(-EIO, b.submit(I915_EXEC_RENDER));
  EXPECT_EQ(0u, vorn_i915sim_batch_count());
  BatchWriter again(bufmgr_);
  // An empty writer still submits a valid batch, because submit() adds a no-op and the end
  // command, 8 bytes together.
  EXPECT_EQ(0, again.submit(I915_EXEC_RENDER));
  EXPECT_EQ(1u, vorn_i915sim_batch_count());
}

TEST_P(Exec, ContextsAndTimestamp) {
  drm_intel_context *ctx = drm_intel_gem_context_create(bufmgr_);
  // Context creation must fail on the earlier chip, so the part below runs on generation 6 alone.
  EXPECT_EQ(gen6(), ctx != nullptr);
  if (ctx) {
    BatchWriter b(bufmgr_);
    b.emit(kMiFlush);
    b.emit(kMiBatchBufferEnd);
    // submit() has no way to pass a context, so the two words are uploaded directly and run with
    // their length of 8 bytes given by hand.
    drm_intel_bo_subdata(b.bo(), 0, 8, std::vector<uint32_t>{kMiFlush, kMiBatchBufferEnd}.data());
    EXPECT_EQ(0, drm_intel_gem_bo_context_exec(b.bo(), ctx, 8, I915_EXEC_RENDER));
    EXPECT_NE(0u, last_batch()->context);
    drm_intel_gem_context_destroy(ctx);
  }
  uint64_t t1 = 0, t2 = 0;
  ASSERT_EQ(0, drm_intel_reg_read(bufmgr_, 0x2358, &t1));
  // The pause gives the timestamp time to advance, since the comparison below is strict.
  usleep(1000);
  ASSERT_EQ(0, drm_intel_reg_read(bufmgr_, 0x2358, &t2));
  EXPECT_GT(t2, t1);
}

// Uses raw ioctls, because libdrm builds its own execbuffer structures and would not let a test
// send these broken ones.
TEST_P(Exec, BadExecbuffersGetKernelErrors) {
  drm_i915_gem_create create{};
  create.size = 8192;
  ASSERT_EQ(0, ioctl_errno(DRM_IOCTL_I915_GEM_CREATE, &create));
  // The smallest batch the device accepts: an end command padded to 8 bytes.
  const uint32_t end[2] = {kMiBatchBufferEnd, 0};
  drm_i915_gem_pwrite pw{};
  pw.handle = create.handle;
  pw.size = sizeof end;
  pw.data_ptr = reinterpret_cast<uintptr_t>(end);
  ASSERT_EQ(0, ioctl_errno(DRM_IOCTL_I915_GEM_PWRITE, &pw));

  // A case makes one change to an otherwise valid submission. The error is a positive errno, with
  // 0 for success.
  struct Case {
    const char *what;
    void (*change)(drm_i915_gem_execbuffer2 &, drm_i915_gem_exec_object2 &, drm_i915_gem_relocation_entry &);
    int error;
  };
  // The unchanged submission comes first to show that the base is accepted, so the later errors
  // are due to their change. The object has 8192 bytes, which a length of 16384 exceeds, and write
  // domain 6 is the two bits 2 and 4 together.
  const Case cases[] = {
      {"valid", [](auto &, auto &, auto &) {}, 0},
      {"unknown handle", [](auto &, auto &o, auto &) { o.handle = 999; }, ENOENT},
      {"no buffers", [](auto &e, auto &, auto &) { e.buffer_count = 0; }, EINVAL},
      {"length not a multiple of 8", [](auto &e, auto &, auto &) { e.batch_len = 12; }, EINVAL},
      {"length past the object", [](auto &e, auto &, auto &) { e.batch_len = 16384; }, EINVAL},
      {"unknown ring", [](auto &e, auto &, auto &) { e.flags = 5; }, EINVAL},
      {"unknown flag", [](auto &e, auto &, auto &) { e.flags = 1ull << 40; }, EINVAL},
      {"unknown context", [](auto &e, auto &, auto &) { e.rsvd1 = 42; }, ENOENT},
      {"bad buffer pointer", [](auto &e, auto &, auto &) { e.buffers_ptr = 16; }, EFAULT},
      {"relocation target not submitted", [](auto &, auto &, auto &r) { r.target_handle = 999; }, ENOENT},
      {"relocation past the object", [](auto &, auto &, auto &r) { r.offset = 8190; }, EINVAL},
      {"relocation offset unaligned", [](auto &, auto &, auto &r) { r.offset = 2; }, EINVAL},
      {"relocation into the CPU domain", [](auto &, auto &, auto &r) { r.read_domains = I915_GEM_DOMAIN_CPU; }, EINVAL},
      {"two write domains", [](auto &, auto &, auto &r) { r.write_domain = 6; }, EINVAL},
      {"bad relocation pointer", [](auto &, auto &o, auto &) { o.relocs_ptr = 16; }, EFAULT},
  };
  for (const Case &c : cases) {
    // All three structures are built anew for each case, so neither a change nor anything the
    // ioctl writes back carries over to the next.
    drm_i915_gem_relocation_entry reloc{};
    reloc.target_handle = create.handle;
    // The object is both the batch and its own relocation target, which lets one buffer do. The
    // patched word sits in the second page, away from the commands at its start.
    reloc.offset = 4096;
    reloc.read_domains = kDomainRender;
    drm_i915_gem_exec_object2 obj{};
    obj.handle = create.handle;
    obj.relocation_count = 1;
    obj.relocs_ptr = reinterpret_cast<uintptr_t>(&reloc);
    drm_i915_gem_execbuffer2 eb{};
    eb.buffers_ptr = reinterpret_cast<uintptr_t>(&obj);
    eb.buffer_count = 1;
    eb.batch_len = 8;
    eb.flags = I915_EXEC_RENDER;
    c.change(eb, obj, reloc);
    EXPECT_EQ(c.error, ioctl_errno(DRM_IOCTL_I915_GEM_EXECBUFFER2_WR, &eb)) << c.what;
  }

  // A submission larger than the aperture cannot be placed.
  ASSERT_EQ(0, vorn_i915sim_set_aperture_size(1 << 20));
  drm_i915_gem_create big{};
  big.size = 2 << 20;
  ASSERT_EQ(0, ioctl_errno(DRM_IOCTL_I915_GEM_CREATE, &big));
  drm_i915_gem_exec_object2 objs[2] = {};
  objs[0].handle = big.handle;
  objs[1].handle = create.handle;
  drm_i915_gem_execbuffer2 eb{};
  eb.buffers_ptr = reinterpret_cast<uintptr_t>(objs);
  eb.buffer_count = 2;
  eb.batch_len = 8;
  EXPECT_EQ(ENOSPC, ioctl_errno(DRM_IOCTL_I915_GEM_EXECBUFFER2_WR, &eb));
  // libdrm's buffer manager knows nothing of these handles, so the test closes them itself.
  for (uint32_t h : {big.handle, create.handle}) {
    drm_gem_close gc{};
    gc.handle = h;
    EXPECT_EQ(0, ioctl_errno(DRM_IOCTL_GEM_CLOSE, &gc));
  }
}

}  // namespace
}  // namespace i915sim_test
