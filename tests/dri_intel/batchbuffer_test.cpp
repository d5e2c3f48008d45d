// The batch on the simulated device: closing and padding, space checks and
// the generation 6 ring split, relocations, cache flushes, throttle marker,
// the no-hardware flag and the "bat" dump.
#include "dri_intel/batch_fixture.h"

namespace batch_test {
namespace {

// Drives the driver's batch on four chips and compares what the simulator recorded with the
// expected words, ring, relocations and messages. Each test opens its own device, writes commands,
// flushes, and then reads the newest recorded batch. Commands reach the simulator only through a
// flush, which is explicit or forced by a space check or a ring change, so the batch count tells
// whether one happened. Later tests inject allocation and submission failures or turn on debug
// flags, and the last runs the group assertions in a child process.
class Batch : public BatchOnDevice, public testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override { open_device(GetParam()); }
  void TearDown() override { close_device(); }
};

INSTANTIATE_TEST_SUITE_P(Chips, Batch, testing::Values(k965, kG4x, kIronlake, kSandybridge), chip_family);

TEST_P(Batch, ClosesWithTheEndAndPadsToEightBytes) {
  struct closing {
    std::vector<uint32_t> commands;
    std::vector<uint32_t> submitted;
  };
  // A command other than MI_NOOP, so the padding can be told apart from the commands.
  const uint32_t A = mi_cmd(OP_MI_ARB_ON_OFF);
  // The end command takes one word and the total must be even, so an even number of commands needs
  // one MI_NOOP before the end: two commands give four words, and three also give four without
  // padding.
  const closing cases[] = {
      {{A}, {A, MI_BATCH_BUFFER_END}},
      {{A, A}, {A, A, MI_NOOP, MI_BATCH_BUFFER_END}},
      {{A, A, A}, {A, A, A, MI_BATCH_BUFFER_END}},
      {{A, A, A, A}, {A, A, A, A, MI_NOOP, MI_BATCH_BUFFER_END}},
  };
  for (const closing &c : cases) {
    intel_batch_copy_data(batch(), c.commands.data(), static_cast<uint32_t>(c.commands.size() * 4), false);
    flush();
    const vorn_i915sim_batch *b = last_batch();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(words_of(b), c.submitted);
    EXPECT_EQ(b->length % 8, 0u);
    EXPECT_EQ(b->ring, kRenderRing);
    EXPECT_STREQ(b->problems, "");
    // A fresh, mapped batch follows every submission.
    EXPECT_EQ(intel_batch_used(batch()), 0u);
    EXPECT_NE(batch()->map, nullptr);
  }
  // One submission for each case, so no flush split a batch or sent an extra one.
  EXPECT_EQ(vorn_i915sim_batch_count(), std::size(cases));
}

// A packet that must lie within a cache line gets MI_NOOPs before it when
// it would cross one, from every word of a line; the submitted batch
// decodes without failure.
TEST_P(Batch, UrbFenceIsPaddedToStayWithinACacheLine) {
  using URB = PKT_URB_FENCE;
  const uint32_t A = mi_cmd(OP_MI_ARB_ON_OFF);
  // Sixteen words make a 64-byte line, so the starts 0 to 15 cover every position in it.
  for (uint32_t before = 0; before < 16; before++) {
    SCOPED_TRACE(testing::Message() << before << " words before the fence");
    const std::vector<uint32_t> lead(before, A);
    if (before)
      intel_batch_copy_data(batch(), lead.data(), before * 4, false);
    intel_batch_emit_packet<URB>(
        batch(), {intel_header<URB>(), intel_pack(URB::vs_fence, 1), intel_pack(URB::sf_fence, 2)}, false);
    flush();
    const vorn_i915sim_batch *b = last_batch();
    ASSERT_NE(b, nullptr);
    const std::vector<uint32_t> words = words_of(b);
    // The fence is three words long. From word 13 it fills words 13 to 15 and fits; from 14 it
    // needs two words of padding and from 15 one, and then it starts the next line.
    const uint32_t pad = before % 16 > 13 ? 16 - before % 16 : 0;
    // Fatal, since the checks below index up to the fence's first word.
    ASSERT_GE(words.size(), before + pad + 3);
    for (uint32_t i = before; i < before + pad; i++)
      EXPECT_EQ(words[i], MI_NOOP) << i;
    EXPECT_EQ(words[before + pad], intel_header<URB>());
    // Uses the address the batch really ran at: the fence's offset in its line plus its 12 bytes
    // may reach 64 but not pass it.
    EXPECT_LE((b->gpu_address + 4 * (before + pad)) % 64 + 12, 64u);
    // The decoder prints to stderr; the capture only keeps the test's output quiet, and its text
    // is dropped.
    testing::internal::CaptureStderr();
    EXPECT_EQ(intel_batch_decode(words.data(), uint32_t(words.size()), uint32_t(b->gpu_address), GetParam(), false), 0);
    testing::internal::GetCapturedStderr();
  }
}

TEST_P(Batch, EmptyBatchIsNotSubmittedButBecomesTheThrottleMarker) {
  // Kept for comparison with the marker and with the batch's buffer after the flush.
  drm_intel_bo *bo = batch()->bo;
  flush();
  EXPECT_EQ(vorn_i915sim_batch_count(), 0u);
  // The empty flush still records its buffer as the marker, though nothing reaches the kernel.
  EXPECT_EQ(intel_->first_post_swapbuffers_batch, bo);
  EXPECT_EQ(batch()->bo, bo);  // not reset either

  // The marker stays the first batch until it is taken away.
  emit({MI_NOOP, MI_NOOP});
  flush();
  EXPECT_EQ(vorn_i915sim_batch_count(), 1u);
  EXPECT_EQ(intel_->first_post_swapbuffers_batch, bo);
}

TEST_P(Batch, ExactlyTheFreeSpaceFitsOneByteMoreSubmits) {
  intel_batch *b = batch();
  emit({MI_NOOP, MI_NOOP, MI_NOOP});
  const uint32_t free_bytes = static_cast<uint32_t>(intel_batch_space(b));
  // Sixteen bytes are held back for closing the batch and three words are used, which leaves
  // 16356.
  EXPECT_EQ(free_bytes, 16384u - 16 - 12);
  // A request equal to the free space must pass without a flush; the next, one byte larger, must
  // submit.
  intel_batch_require_space(b, free_bytes, false);
  EXPECT_EQ(vorn_i915sim_batch_count(), 0u);
  intel_batch_require_space(b, free_bytes + 1, false);
  EXPECT_EQ(vorn_i915sim_batch_count(), 1u);
  EXPECT_EQ(intel_batch_used(b), 0u);
}

TEST_P(Batch, IndirectStateFromTheEndShrinksTheCommandSpace) {
  intel_batch *b = batch();
  // Indirect state grows down from the end of the buffer, so lowering the offset stands for 1024
  // bytes of state.
  b->state_offset -= 1024;
  emit({MI_NOOP});
  // 15340 bytes remain after the state, the 16 held back and the one word written. The second
  // request asks for four more and has to flush.
  intel_batch_require_space(b, 16384 - 1024 - 16 - 4, false);
  EXPECT_EQ(vorn_i915sim_batch_count(), 0u);
  intel_batch_require_space(b, 16384 - 1024 - 16, false);
  EXPECT_EQ(vorn_i915sim_batch_count(), 1u);
  EXPECT_EQ(b->state_offset, 16384u);  // a new batch has no state yet
}

TEST_P(Batch, BlitAfterRenderSubmitsOnlyOnSandybridge) {
  emit({MI_NOOP, MI_NOOP});
  // Blit commands have a ring of their own on generation 6, so the render commands already written
  // must be submitted first. The older chips take both kinds in one batch.
  emit({MI_NOOP, MI_NOOP}, true);
  flush();
  if (GetParam() == kSandybridge) {
    ASSERT_EQ(vorn_i915sim_batch_count(), 2u);
    EXPECT_EQ(vorn_i915sim_get_batch(0)->ring, kRenderRing);
    EXPECT_EQ(vorn_i915sim_get_batch(1)->ring, kBlitRing);
  } else {
    ASSERT_EQ(vorn_i915sim_batch_count(), 1u);
    EXPECT_EQ(vorn_i915sim_get_batch(0)->ring, kRenderRing);
    // Four commands, one MI_NOOP of padding and the end make six words.
    EXPECT_EQ(vorn_i915sim_get_batch(0)->length, 24u);
  }
}

TEST_P(Batch, RelocationsPointAtTheirTargets) {
  drm_intel_bo *target = drm_intel_bo_alloc(intel_->bufmgr, "target", 8192, 4096);
  ASSERT_NE(target, nullptr);
  // The group promises three words: the MI_NOOP and one for each relocation, which puts the
  // relocations at bytes 4 and 8.
  intel_batch_begin(batch(), 3, false);
  intel_batch_emit(batch(), MI_NOOP);
  EXPECT_TRUE(intel_batch_emit_reloc(batch(), target, 0x2, 0x2, 0x40));
  EXPECT_TRUE(intel_batch_emit_reloc_fenced(batch(), target, 0x4, 0, 0x80));
  intel_batch_advance(batch());
  flush();
  const vorn_i915sim_batch *b = last_batch();
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->reloc_count, 2u);
  // The relocation names its target by index into the batch's object list, which gives the address
  // the target had when the batch ran.
  const uint64_t target_address = b->objects[b->relocs[0].target].gpu_address;
  const std::vector<uint32_t> words = words_of(b);
  EXPECT_EQ(b->relocs[0].offset, 4u);
  EXPECT_EQ(b->relocs[0].delta, 0x40u);
  EXPECT_EQ(b->relocs[0].read_domains, 0x2u);
  EXPECT_EQ(b->relocs[0].write_domain, 0x2u);
  // The word in the batch must already hold the target's address plus the delta, as the relocation
  // entry describes it.
  EXPECT_EQ(words[1], static_cast<uint32_t>(target_address + 0x40));
  EXPECT_EQ(b->relocs[1].offset, 8u);
  EXPECT_EQ(words[2], static_cast<uint32_t>(target_address + 0x80));
  EXPECT_EQ(b->relocs[1].read_domains, 0x4u);
  drm_intel_bo_unreference(target);
}

TEST_P(Batch, RelocationOutsideTheBatchIsReportedAndDropped) {
  drm_intel_bo *target = drm_intel_bo_alloc(intel_->bufmgr, "target", 4096, 4096);
  intel_batch *b = batch();
  uint8_t *const saved = b->ptr;
  // Points just past the last byte, the first offset at which a relocation can no longer lie in
  // the buffer.
  b->ptr = b->map + b->size;
  testing::internal::CaptureStderr();
  // The call still returns true and leaves the pointer where it was; the message is the only sign
  // that the relocation was dropped.
  EXPECT_TRUE(intel_batch_emit_reloc(b, target, 0x2, 0, 0));
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("bad relocation ptr"), std::string::npos) << out;
  EXPECT_NE(out.find("offset 16384 size 16384"), std::string::npos) << out;
  EXPECT_EQ(b->ptr, b->map + b->size);
  // Restored so that closing the device sees the batch as it was.
  b->ptr = saved;
  drm_intel_bo_unreference(target);
}

// One expected flush. The write's address varies from run to run, so that word is checked by
// itself and compared as 0.
struct flush_case {
  uint32_t chip;
  bool blit;
  std::vector<uint32_t> words;  // a post-sync write's address word as 0
  const char *decoded;          // first line's text
  int write_address_word = -1;  // the word of a post-sync write's address
};

TEST_P(Batch, CacheFlushOfTheGeneration) {
  const bool blit = GetParam() == kSandybridge;
  const flush_case cases[] = {
      {kSandybridge, true, {MI_FLUSH_DW, 0, 0, 0}, "MI UNKNOWN"},
      {kSandybridge,
       false,
       {0x7a000002, 0x00004000, 0, 0, 0x7a000002, 0x00001801, 0, 0},
       "PIPE_CONTROL: no write, no depth stall, no RC write flush, no inst flush",
       2},
      {kIronlake,
       false,
       {0x7a001002, 0, 0, 0},
       "PIPE_CONTROL: no write, no depth stall, RC write flush, no inst flush"},
      {kG4x, false, {0x7a001002, 0, 0, 0}, "PIPE_CONTROL: no write, no depth stall, RC write flush, no inst flush"},
      {k965, false, {0x7a001002, 0, 0, 0}, "PIPE_CONTROL: no write, no depth stall, RC write flush, no inst flush"},
  };
  for (const flush_case &c : cases) {
    if (c.chip != GetParam() || (c.blit && !blit))
      continue;
    // Sets the batch's kind directly instead of writing a blit command, so the flush is the
    // batch's only content.
    batch()->is_blit = c.blit;
    intel_batch_emit_cache_flush(batch());
    flush();
    const vorn_i915sim_batch *b = last_batch();
    ASSERT_NE(b, nullptr);
    std::vector<uint32_t> words = words_of(b);
    // Cuts off the padding and the end command, leaving just the flush.
    words.resize(c.words.size());
    if (c.write_address_word >= 0) {
      // The write lands in an object of the driver's own, named by a
      // relocation, through the global GTT (bit 2).
      const uint32_t at = 4 * uint32_t(c.write_address_word), address = words[size_t(c.write_address_word)];
      const vorn_i915sim_reloc *reloc = nullptr;
      // Relocations of all objects are listed together, so the right one is found by the address
      // it patches: its object's address plus its offset must equal the address word's place in
      // the batch.
      for (uint32_t i = 0; i < b->reloc_count; i++)
        if (b->objects[b->relocs[i].object].gpu_address + b->relocs[i].offset == b->gpu_address + at)
          reloc = &b->relocs[i];
      ASSERT_NE(reloc, nullptr) << "no relocation at the write's address";
      const vorn_i915sim_object &target = b->objects[reloc->target];
      EXPECT_NE(target.gpu_address, b->gpu_address) << "the write goes into the batch";
      // The low three bits are flags and not part of the address, so they are masked off before
      // the range checks.
      EXPECT_EQ(address & 7u, 4u);
      EXPECT_GE(address & ~7u, target.gpu_address);
      // The write covers eight bytes, and all of them must lie inside the target.
      EXPECT_LE(uint64_t(address & ~7u) + 8, target.gpu_address + target.size);
      EXPECT_EQ(reloc->write_domain, reloc->read_domains);
      // Cleared after its own checks so the whole list can be compared at once.
      words[size_t(c.write_address_word)] = 0;
    }
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(b->ring, c.blit ? kBlitRing : kRenderRing);
    const std::string text = decode(b);
    EXPECT_NE(text.find(std::string(": ") + c.decoded + "\n"), std::string::npos) << text;
  }
}

TEST_P(Batch, AlwaysFlushCacheEndsEveryBatchWithTheFlush) {
  intel_->always_flush_cache = 1;
  // The batch was made before the flag was set, so it is started anew with the flag in force
  // before its space is measured.
  intel_batch_reset(batch());
  // Filled to the last byte that the space check allows: the flush and the
  // end still fit inside the object.
  const uint32_t fill = static_cast<uint32_t>(intel_batch_space(batch()));
  const std::vector<uint32_t> noops(fill / 4, MI_NOOP);
  intel_batch_copy_data(batch(), noops.data(), fill, false);
  EXPECT_EQ(vorn_i915sim_batch_count(), 0u);
  flush();
  const vorn_i915sim_batch *b = last_batch();
  ASSERT_NE(b, nullptr);
  EXPECT_LE(b->length, 16384u);
  const std::vector<uint32_t> words = words_of(b);
  EXPECT_EQ(words.back(), MI_BATCH_BUFFER_END);
  const size_t flush_at = fill / 4;
  // The flush begins right after the filler. Generation 6 has no flush bit in the first word, as
  // its flags sit in the second.
  EXPECT_EQ(words[flush_at], PIPE_CONTROL | (GetParam() == kSandybridge ? 0u : PIPE_CONTROL_RENDER_CACHE_FLUSH));
}

TEST_P(Batch, BackendOperationsRunAroundEverySubmission) {
  // Static because the callbacks are plain function pointers and cannot capture. They are zeroed
  // by hand since the test runs once for each chip.
  static int finished, started;
  finished = started = 0;
  intel_->vtbl.finish_batch = [](intel_context_record *) {
    // Equal counts here mean that the previous batch's start has already run and this one's has
    // not, which fixes the order as finish, then start.
    EXPECT_EQ(started, finished);
    ++finished;
  };
  intel_->vtbl.new_batch = [](intel_context_record *) { ++started; };
  emit({MI_NOOP});
  flush();
  flush();  // empty: nothing runs
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(started, 1);
}

TEST_P(Batch, NoHardwareBuildsAndDropsTheBatch) {
  screen_.no_hw = 1;
  // The marker must be this buffer even though the batch never reaches the kernel.
  drm_intel_bo *first = batch()->bo;
  emit({MI_NOOP});
  flush();
  EXPECT_EQ(vorn_i915sim_batch_count(), 0u);
  EXPECT_NE(batch()->bo, nullptr);
  EXPECT_EQ(intel_batch_used(batch()), 0u);
  EXPECT_EQ(intel_->first_post_swapbuffers_batch, first);
}

TEST_P(Batch, BatDebuggingPrintsTheFlushLineAndTheDecodedBatch) {
  INTEL_DEBUG = DEBUG_BATCH;
  emit({MI_NOOP, mi_cmd(OP_MI_ARB_ON_OFF), MI_NOOP});
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  intel_batch_flush_at(batch(), "intel_context", 554);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // The size is that of the three commands alone, printed before the end command is added. File
  // and line are the ones passed to the flush.
  const std::string flush_line = "intel_context:554: Batchbuffer flush with 12b used\n";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(err.rfind(flush_line, 0), 0u) << err;
  EXPECT_EQ(out, "");
  const vorn_i915sim_batch *b = last_batch();
  ASSERT_NE(b, nullptr);
  char first[64];
  std::snprintf(first, sizeof first, "0x%08x:      0x00000000: MI_NOOP\n", static_cast<uint32_t>(b->gpu_address));
  // The first decoded line must follow the flush line directly, with nothing printed between them.
  EXPECT_EQ(err.find(first), flush_line.size()) << err;
  EXPECT_NE(err.find(": MI_ARB_ON_OFF\n"), std::string::npos) << err;
  EXPECT_NE(err.find(": MI_BATCH_BUFFER_END\n"), std::string::npos) << err;
}

TEST_P(Batch, FullBatchAndRingChangeNameTheirLines) {
  INTEL_DEBUG = DEBUG_BATCH;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  emit({MI_NOOP, MI_NOOP});
  // Four bytes more than the free space forces the flush with two words, or 8 bytes, in the batch.
  intel_batch_require_space(batch(), static_cast<uint32_t>(intel_batch_space(batch())) + 4, false);
  emit({MI_NOOP, MI_NOOP});
  // Only generation 6 flushes here, so the line for the ring change must be present there and
  // absent on the other chips.
  emit({MI_NOOP, MI_NOOP}, true);
  const std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_NE(err.find("../intel/intel_batchbuffer:132: Batchbuffer flush with 8b used\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("../intel/intel_batchbuffer:123:") != std::string::npos, GetParam() == kSandybridge) << err;
}

TEST_P(Batch, SyncDebuggingWaitsForEachBatch) {
  INTEL_DEBUG = DEBUG_SYNC;
  emit({MI_NOOP});
  testing::internal::CaptureStderr();
  flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "waiting for idle\n");
}

// Each failure to get a batch object is one line and GL_OUT_OF_MEMORY;
// commands written meanwhile are dropped (and reported again when they
// are), and the first command of an empty batch tries for an object again.
TEST_P(Batch, WithoutABatchObjectCommandsAreDroppedAndReported) {
  const std::string line = "intel: cannot allocate and map a 16384-byte batch buffer\n";
  drm_intel_bo *target = drm_intel_bo_alloc(intel_->bufmgr, "target", 4096, 4096);
  auto failed_reset = [&] {
    intel_->ctx.ErrorValue = GL_NO_ERROR;
    // Makes just the next object creation fail; the one after it works again unless another
    // failure is set.
    vorn_i915sim_fail_create(1, ENOMEM);
    testing::internal::CaptureStderr();
    intel_batch_reset(batch());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    EXPECT_EQ(intel_->ctx.ErrorValue, GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(batch()->bo, nullptr);
  };

  // The second try fails too: the commands go to plain memory.
  failed_reset();
  // The error is cleared before each step so that a later check sees only what that step raised.
  intel_->ctx.ErrorValue = GL_NO_ERROR;
  vorn_i915sim_fail_create(1, ENOMEM);
  testing::internal::CaptureStderr();
  emit({MI_NOOP});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
  EXPECT_EQ(batch()->bo, nullptr);
  // The batch already holds a word, so this does not count as a first command and makes no new try
  // for an object. The relocation has no buffer to be recorded against.
  intel_batch_begin(batch(), 1, false);
  intel_batch_emit_reloc(batch(), target, 2, 0, 0);
  intel_batch_advance(batch());
  intel_->ctx.ErrorValue = GL_NO_ERROR;
  // Drops the words with an error of its own, then resets. The injected failures are used up by
  // now, so the reset gets an object.
  flush();
  EXPECT_EQ(vorn_i915sim_batch_count(), 0u);
  EXPECT_EQ(intel_->ctx.ErrorValue, GLenum(GL_OUT_OF_MEMORY));
  ASSERT_NE(batch()->bo, nullptr);  // the reset after the drop got one

  // The second try succeeds: nothing is lost.
  failed_reset();
  intel_->ctx.ErrorValue = GL_NO_ERROR;
  // The batch is empty, so this first command asks for an object again and lands in a real buffer.
  emit({MI_NOOP});
  ASSERT_NE(batch()->bo, nullptr);
  flush();
  EXPECT_EQ(vorn_i915sim_batch_count(), 1u);
  EXPECT_EQ(intel_->ctx.ErrorValue, GLenum(GL_NO_ERROR));
  drm_intel_bo_unreference(target);
}

TEST_P(Batch, RefusedSubmissionIsReportedAndTheNextBatchGoesThrough) {
  // Fails a single submission, which lets the second half show that the driver recovers without
  // help.
  vorn_i915sim_fail_next_execbuffer(EINVAL);
  emit({MI_NOOP});
  testing::internal::CaptureStderr();
  flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "intel: the kernel refused a 8-byte batch: " + std::string(std::strerror(EINVAL)) + "\n");
  EXPECT_EQ(intel_->ctx.ErrorValue, GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(vorn_i915sim_batch_count(), 0u);
  intel_->ctx.ErrorValue = GL_NO_ERROR;
  emit({MI_NOOP});
  testing::internal::CaptureStderr();
  flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(vorn_i915sim_batch_count(), 1u);
  EXPECT_EQ(intel_->ctx.ErrorValue, GLenum(GL_NO_ERROR));
}

// A command group must write exactly the words it promised: one short or
// one long would leave a hole or run into the next command's space.
using BatchDeathTest = Batch;
// One chip is enough, as the check counts words and does not depend on the generation.
INSTANTIATE_TEST_SUITE_P(Chips, BatchDeathTest, testing::Values(kSandybridge), chip_family);

TEST_P(BatchDeathTest, GroupsWriteExactlyWhatTheyPromise) {
#ifdef NDEBUG
  // Without assertions the child would not die, and every row would fail.
  GTEST_SKIP() << "assertions are compiled out";
#endif
  // Runs the child by starting the test program anew instead of only forking it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char *what;
    uint32_t promised, written;
    const char *message;
  } rows[] = {
      {"one word short", 3, 2, "fewer words than it promised"},
      {"one word long", 2, 3, "a word outside its command group"},
  };
  for (const auto &row : rows) {
    // The statement runs in the child process, so the parent's batch never sees the broken group
    // and the next row starts from a clean one.
    EXPECT_DEATH(
        {
          intel_batch_begin(batch(), row.promised, false);
          for (uint32_t i = 0; i < row.written; i++)
            intel_batch_emit(batch(), MI_NOOP);
          intel_batch_advance(batch());
        },
        row.message)
        << row.what;
  }
}

}  // namespace
}  // namespace batch_test
