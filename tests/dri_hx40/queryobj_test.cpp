// Occlusion and timer queries through the GL entry points: the PIPE_CONTROL
// writes in the submitted batches, and the results read back after the test
// has written the counts the GPU would have written into the query's bo.
#include <cerrno>
#include <cstring>
#include <vector>

#include "brw_fixture.h"
#include "dri/intel/intel_reg.h"
#include "main/arrayobj.h"
#include "main/context.h"
#include "main/get.h"
#include "main/hash.h"
#include "main/queryobj.h"
#include "program/program.h"

namespace brw_test {
namespace {

using pc = PKT_PIPE_CONTROL;
// The domain expected for both reading and writing in the relocation of every query write.
constexpr uint32_t kInstructionDomain = 0x10;
// Values of the post-sync operation field that writes() collects; a PIPE_CONTROL with another
// operation is skipped.
constexpr uint32_t kDepthCount = 2, kTimestamp = 3;

// One post-sync write found in a submitted batch.
struct Write {
  uint32_t op;
  bool depth_stall;
  bool stalled;     // generation 6: a CS stall right before
  uint32_t delta;   // of the address relocation
  uint64_t target;  // GPU address of the written object
  uint32_t word;    // index of the header
};

// Fixture that drives queries through the GL entry points and stands in for the GPU. draw() and
// flush() produce batches, writes() decodes them, put() stores the counter values and result()
// reads the total back.
class BrwQuery : public BrwTest {
 protected:
  void SetUp() override {
    BrwTest::SetUp();
    ctx = &brw->intel.ctx;
    // The GL entry points take no context argument, so ctx must be current before a test calls
    // them.
    ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
    position.Size = 4;
    position.Type = GL_FLOAT;
    position.Stride = 16;
    position.Ptr = reinterpret_cast<const GLubyte *>(positions);
    // The context is pointed at a program that is a member of this fixture. The old pointer is
    // kept so that TearDown can put it back before the context is destroyed.
    saved_vp = ctx->VertexProgram._Current;
    program.InputsRead = 1;  // the position
    ctx->VertexProgram._Current = &program;
  }
  void TearDown() override {
    ctx->VertexProgram._Current = saved_vp;
    // The busy setting belongs to the simulator rather than to this context, so it is reset here
    // instead of being left for a later test.
    vorn_i915sim_set_busy_polls(0);
    BrwTest::TearDown();
  }

  // What a draw does for queries: the vertex atoms' prepare and emit.
  void draw() {
    // Inputs held from the previous draw are released before the array is filled again. All inputs
    // share the one position array of three vertices, hence a maximum index of 2.
    brw_release_vertex_inputs(brw);
    for (unsigned i = 0; i < BRW_VERTEX_INPUTS; i++) {
      brw->vertex_inputs[i].array = &position;
      brw->vertex_inputs[i].attribute = i;
    }
    brw->draw_max_index = 2;
    // Cleared first so that the check after the upload reports a failure of this draw and not an
    // earlier one.
    brw->intel.Fallback = 0;
    brw_upload_vertices(brw);
    ASSERT_EQ(brw->intel.Fallback, 0u);
    brw_emit_vertex_packets(brw);
    brw_release_validated_list(brw);
  }
  void flush() { intel_batch_flush_at(brw->intel.batch, "test", 1); }

  brw_query_record *record(GLuint id) {
    return reinterpret_cast<brw_query_record *>(_vorn_HashLookup(ctx->Query.Objects, id));
  }

  // The post-sync writes of submitted batch `index` (from the oldest kept).
  std::vector<Write> writes(unsigned index) {
    std::vector<Write> out;
    const vorn_i915sim_batch *b = vorn_i915sim_get_batch(index);
    EXPECT_NE(b, nullptr);
    if (!b)
      return out;
    std::vector<uint32_t> words(b->length / 4);
    std::memcpy(words.data(), b->bytes, words.size() * 4);
    const bool gen6 = gen() == 6;
    // The bound guarantees four readable words from i, the length of the packet decoded below.
    for (uint32_t i = 0; i + 4 <= words.size(); i++) {
      if (words[i] != PIPE_CONTROL && gen4_opcode(words[i]) != OP_CMD_PIPE_CONTROL)
        continue;
      const uint32_t *w = &words[i];
      const uint32_t op = gen6 ? intel_get(pc::post_sync_op_gen6, w) : intel_get(pc::post_sync_op, w);
      if (op == kDepthCount || op == kTimestamp) {
        Write wr{op, bool(gen6 ? intel_get(pc::depth_stall_gen6, w) : intel_get(pc::depth_stall, w)), false, 0, 0, i};
        // The stall must be the packet directly in front, four words back. The test on i keeps the
        // lookup inside the batch when the write is the first packet.
        wr.stalled = gen6 && i >= 4 && words[i - 4] == PIPE_CONTROL && intel_get(pc::cs_stall_gen6, &words[i - 4]);
        const uint32_t address_word = gen6 ? pc::dest_address_gen6.word : pc::dest_address.word;
        bool found = false;
        for (uint32_t r = 0; r < b->reloc_count; r++) {
          const vorn_i915sim_reloc &reloc = b->relocs[r];
          // Only a relocation located in this batch's own buffer, at the packet's address word,
          // belongs to this write. For a header at word 10 and an address word of 2, that is byte
          // offset 48.
          if (reloc.offset != 4 * (i + address_word) || b->objects[reloc.object].gpu_address != b->gpu_address)
            continue;
          EXPECT_EQ(reloc.read_domains, kInstructionDomain);
          EXPECT_EQ(reloc.write_domain, kInstructionDomain);
          EXPECT_EQ(reloc.value, w[address_word]);
          wr.delta = reloc.delta;
          wr.target = b->objects[reloc.target].gpu_address;
          found = true;
        }
        EXPECT_TRUE(found) << "the write's address is relocated";
        out.push_back(wr);
      }
      // Together with the loop's own increment this steps over four words, so a packet's payload
      // is not taken for another header.
      i += 3;
    }
    // Everything lies before the end of the batch.
    EXPECT_EQ(words.back(), MI_BATCH_BUFFER_END);
    return out;
  }

  // The address delta of a write at `offset`: in the global GTT.
  uint32_t delta(uint32_t offset) const {
    // The flag shares the address word with the offset, so it is expected in the relocation's
    // delta and not in the target address.
    return offset | intel_flag(gen() == 6 ? pc::global_gtt_gen6 : pc::global_gtt);
  }
  // Stores 64-bit values from a byte offset on. An occlusion slot takes two of them, the count at
  // its start and the count at its end.
  static void put(drm_intel_bo *bo, uint32_t offset, std::initializer_list<uint64_t> values) {
    std::vector<uint64_t> v(values);
    ASSERT_EQ(drm_intel_bo_subdata(bo, offset, v.size() * 8, v.data()), 0);
  }
  void expect_depth_write(const Write &w, uint32_t offset, uint64_t target) const {
    EXPECT_EQ(w.op, kDepthCount);
    EXPECT_TRUE(w.depth_stall);
    // Only generation 6 is expected to have a separate CS stall packet before the depth count
    // write.
    EXPECT_EQ(w.stalled, gen() == 6);
    EXPECT_EQ(w.delta, delta(offset));
    EXPECT_EQ(w.target, target);
  }
  GLuint64 result(GLuint id) {
    // Starts with all bits set, so a call that stores nothing cannot pass for a result of 0.
    // available() does the same.
    GLuint64 value = ~0ull;
    _vorn_GetQueryObjectui64vEXT(id, GL_QUERY_RESULT, &value);
    return value;
  }
  GLuint available(GLuint id) {
    GLuint value = ~0u;
    _vorn_GetQueryObjectuiv(id, GL_QUERY_RESULT_AVAILABLE, &value);
    return value;
  }

  gl_context *ctx = nullptr;
  gl_program *saved_vp = nullptr;
  gl_program program{};
  const float positions[12] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1};
  gl_client_array_state position{};
};

INSTANTIATE_TEST_SUITE_P(Chips, BrwQuery, ::testing::ValuesIn(kBrwChips), brw_chip_name);

TEST_P(BrwQuery, OcclusionQuerySpansBatches) {
  vorn_i915sim_clear_batches();
  _vorn_BeginQuery(GL_SAMPLES_PASSED, 7);
  EXPECT_EQ(brw->intel.active_occlusion_queries, 1u);
  draw();
  draw();  // one slot per batch, however many draws
  // Submitting the batch closes slot 0 while the query stays active; the next draw opens slot 1 in
  // the new batch.
  flush();
  draw();
  _vorn_EndQuery(GL_SAMPLES_PASSED);
  EXPECT_EQ(brw->intel.active_occlusion_queries, 0u);
  EXPECT_EQ(brw->query_bo, nullptr) << "the next query starts a bo of its own";
  EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));

  brw_query_record *q = record(7);
  ASSERT_NE(q, nullptr);
  ASSERT_NE(q->bo, nullptr);
  EXPECT_EQ(q->first_slot, 0);
  EXPECT_EQ(q->last_slot, 1);
  // No result has been asked for yet, so the second batch was submitted by ending the query.
  ASSERT_EQ(vorn_i915sim_batch_count(), 2u);
  const uint64_t bo = q->bo->offset64;
  for (unsigned batch = 0; batch < 2; batch++) {
    SCOPED_TRACE(batch);
    const std::vector<Write> w = writes(batch);
    ASSERT_EQ(w.size(), 2u);
    // A slot is 16 bytes, with the starting count at +0 and the final count at +8. Batch 1
    // therefore writes at offsets 16 and 24.
    expect_depth_write(w[0], 16 * batch, bo);
    expect_depth_write(w[1], 16 * batch + 8, bo);
  }
  // What the GPU would have counted: 150 - 100 and 1234 - 1000.
  put(q->bo, 0, {100, 150, 1000, 1234});
  EXPECT_EQ(result(7), 284u);
  EXPECT_EQ(available(7), 1u);
  GLint signed_value = -1;
  _vorn_GetQueryObjectiv(7, GL_QUERY_RESULT, &signed_value);
  EXPECT_EQ(signed_value, 284);
  // Once the slots have been summed the query no longer needs its bo; the later reads above return
  // the stored result.
  EXPECT_EQ(q->bo, nullptr);
}

TEST_P(BrwQuery, AvailabilityWaitsForTheGpu) {
  // One poll reports the bo as busy and the next as idle, which gives the two different answers
  // below.
  vorn_i915sim_set_busy_polls(1);
  _vorn_BeginQuery(GL_SAMPLES_PASSED, 3);
  draw();
  _vorn_EndQuery(GL_SAMPLES_PASSED);
  EXPECT_EQ(available(3), 0u) << "the batch is still running";
  EXPECT_EQ(available(3), 1u);
  EXPECT_EQ(result(3), 0u) << "the bo was zero-filled";
}

TEST_P(BrwQuery, QueryWithoutDrawsIsReadyAtOnce) {
  vorn_i915sim_clear_batches();
  _vorn_BeginQuery(GL_SAMPLES_PASSED, 4);
  _vorn_EndQuery(GL_SAMPLES_PASSED);
  EXPECT_EQ(vorn_i915sim_batch_count(), 0u) << "nothing to flush";
  EXPECT_EQ(available(4), 1u);
  EXPECT_EQ(result(4), 0u);
  // Drawing after the end counts nothing and writes nothing.
  draw();
  flush();
  ASSERT_EQ(vorn_i915sim_batch_count(), 1u);
  EXPECT_TRUE(writes(0).empty());
}

TEST_P(BrwQuery, FullBoFoldsIntoTheResultAtTheNextBeginWrite) {
  _vorn_BeginQuery(GL_SAMPLES_PASSED, 9);
  // One draw per batch uses one slot each time, and 256 slots of 16 bytes take up 4096 bytes.
  for (int i = 0; i < 256; i++) {
    draw();
    flush();
  }
  brw_query_record *q = record(9);
  ASSERT_NE(q->bo, nullptr);
  drm_intel_bo *first = q->bo;
  // The extra reference keeps the bo alive after the query lets go of it. Its address then cannot
  // be reused, which keeps the comparison with the replacement meaningful.
  drm_intel_bo_reference(first);
  EXPECT_EQ(q->last_slot, 255);
  // The index names the next free slot, so it is now one past the last slot and the next begin
  // write has to take a new bo.
  EXPECT_EQ(brw->query_index, 256u);
  for (uint32_t slot = 0; slot < 256; slot++)
    put(first, 16 * slot, {slot, slot + 1});  // one sample each
  vorn_i915sim_clear_batches();
  // This draw triggers the folding. Each of the 256 old slots contributes slot + 1 - slot = 1, and
  // numbering restarts at slot 0 in the new bo.
  draw();
  EXPECT_NE(brw->query_bo, first) << "a full bo is replaced";
  EXPECT_EQ(q->bo, brw->query_bo);
  EXPECT_EQ(q->first_slot, 0);
  EXPECT_EQ(q->base.Result, 256u) << "the old slots are folded in";
  drm_intel_bo *second = brw->query_bo;
  // Ending the query and reading its result both drop references, while the test still uses this
  // bo to check addresses and store counts.
  drm_intel_bo_reference(second);
  _vorn_EndQuery(GL_SAMPLES_PASSED);
  const std::vector<Write> w = writes(0);
  ASSERT_EQ(w.size(), 2u);
  expect_depth_write(w[0], 0, second->offset64);
  expect_depth_write(w[1], 8, second->offset64);
  put(second, 0, {10, 20});
  // The folded 256 plus 20 - 10 from the new bo.
  EXPECT_EQ(result(9), 266u);
  drm_intel_bo_unreference(first);
  drm_intel_bo_unreference(second);
}

TEST_P(BrwQuery, TimerQueryScalesTheUpperTimestampWords) {
  struct Case {
    const char *name;
    // Only the upper 32 bits count. The first case gives (0xc - 0x5) x 1000 = 7000, and in the
    // last 1 - 0xffffffff wraps to 2 in 32 bits, giving 2000.
    uint64_t begin, end, result;
  } const cases[] = {
      {"difference of upper words x 1000", 0x00000005'ffffffffull, 0x0000000c'00000001ull, 7000},
      {"low words do not count", 0x00000005'00000000ull, 0x00000005'ffffffffull, 0},
      {"the upper word wraps", 0xffffffff'00000000ull, 0x00000001'00000000ull, 2000},
  };
  if (gen() < 5) {
    _vorn_BeginQuery(GL_TIME_ELAPSED, 5);
    EXPECT_EQ(_vorn_GetError(), GLenum(GL_INVALID_ENUM)) << "no timer queries before Ironlake";
    return;
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vorn_i915sim_clear_batches();
    _vorn_BeginQuery(GL_TIME_ELAPSED, 5);
    _vorn_EndQuery(GL_TIME_ELAPSED);
    brw_query_record *q = record(5);
    ASSERT_NE(q->bo, nullptr);
    EXPECT_EQ(q->bo->size, 4096u);
    ASSERT_EQ(vorn_i915sim_batch_count(), 1u) << "the end flushes";
    const std::vector<Write> w = writes(0);
    ASSERT_EQ(w.size(), 2u);
    // The begin timestamp is at offset 0 and the end at 8. Unlike depth counts, neither is
    // expected to carry a stall.
    for (unsigned i = 0; i < 2; i++) {
      EXPECT_EQ(w[i].op, kTimestamp);
      EXPECT_FALSE(w[i].depth_stall);
      EXPECT_FALSE(w[i].stalled);
      EXPECT_EQ(w[i].delta, delta(8 * i));
      EXPECT_EQ(w[i].target, q->bo->offset64);
    }
    put(q->bo, 0, {c.begin, c.end});
    EXPECT_EQ(result(5), c.result);
  }
  // Timer queries must stay out of this counter, which tracks occlusion queries alone.
  EXPECT_EQ(brw->intel.active_occlusion_queries, 0u);
}

TEST_P(BrwQuery, OcclusionQueryTurnsOnStatistics) {
  if (gen() >= 6)
    GTEST_SKIP() << "generation 6 has no CC unit state";
  uint32_t cc[8];
  // Uploads the unit state afresh on each call and reads the bit from the batch memory at the
  // offset just written, so each check sees the current query state.
  auto statistics = [&] {
    brw_upload_cc_unit(brw);
    std::memcpy(cc, brw->intel.batch->map + brw->cc_unit_offset, sizeof cc);
    return intel_get(PKT_CC_UNIT_STATE::statistics_enable, cc);
  };
  EXPECT_EQ(statistics(), 0u);
  _vorn_BeginQuery(GL_SAMPLES_PASSED, 2);
  EXPECT_EQ(statistics(), 1u);
  _vorn_EndQuery(GL_SAMPLES_PASSED);
  EXPECT_EQ(statistics(), 0u);
}

TEST_P(BrwQuery, FailedAllocationsAreOutOfMemory) {
  // The timer query's bo.
  if (gen() >= 5) {
    // Makes the next bo creation fail, which is the one for the timestamps. Ending and reading the
    // query must then still work and give 0.
    vorn_i915sim_fail_create(1, ENOMEM);
    _vorn_BeginQuery(GL_TIME_ELAPSED, 1);
    EXPECT_EQ(_vorn_GetError(), GLenum(GL_OUT_OF_MEMORY));
    _vorn_EndQuery(GL_TIME_ELAPSED);
    EXPECT_EQ(result(1), 0u);
  }
  // The slot bo of an occlusion query: the draw counts nothing.
  _vorn_BeginQuery(GL_SAMPLES_PASSED, 2);
  vorn_i915sim_fail_create(2, ENOMEM);  // after the vertex upload's bo
  vorn_i915sim_clear_batches();
  draw();
  // Reading the error also clears it, so the later check for no error covers just the end of the
  // query and the reading of its result.
  EXPECT_EQ(_vorn_GetError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(brw->query_bo, nullptr);
  _vorn_EndQuery(GL_SAMPLES_PASSED);
  EXPECT_EQ(result(2), 0u);
  EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
  // Submits whatever the draw left in the batch, so the loop can confirm that no depth count was
  // written without a bo to hold it.
  flush();
  for (unsigned i = 0; i < vorn_i915sim_batch_count(); i++)
    EXPECT_TRUE(writes(i).empty());
}

TEST_P(BrwQuery, DeletingQueriesWithTheContext) {
  // A query still active when the context goes is freed with it.
  _vorn_BeginQuery(GL_SAMPLES_PASSED, 11);
  draw();
  if (gen() >= 5)
    _vorn_BeginQuery(GL_TIME_ELAPSED, 12);
  // The timer query, where there is one, does not displace the occlusion query as the active one.
  // Neither is ended, so TearDown has to free both while they are still running.
  EXPECT_EQ(brw->active_query, record(11));
}

}  // namespace
}  // namespace brw_test
