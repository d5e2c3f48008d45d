// Hardware enum translations, and fences carried by the batch on each chip
// family of the simulated device.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dri/intel/intel_decode.h"
#include "dri/intel/intel_state.h"
#include "dri/intel/intel_syncobj.h"
#include "intel_fixture.h"
#include "main/dd.h"

namespace {

struct code_case {
  GLenum gl;
  int code;
};

TEST(IntelTranslations, CompareFunctions) {
  const code_case rows[] = {{GL_NEVER, 1},   {GL_LESS, 2},     {GL_EQUAL, 3},  {GL_LEQUAL, 4},
                            {GL_GREATER, 5}, {GL_NOTEQUAL, 6}, {GL_GEQUAL, 7}, {GL_ALWAYS, 0}};
  for (const code_case &row : rows)
    EXPECT_EQ(intel_translate_compare_func(row.gl), row.code) << std::hex << row.gl;
}

// A shadow comparison takes the code of the negated function with swapped
// operands: "ref < texel" passes when "texel <= ref" fails.
TEST(IntelTranslations, ShadowCompareIsTheNegatedSwappedFunction) {
  const struct {
    GLenum func, negated_swapped;
  } rows[] = {{GL_NEVER, GL_ALWAYS},   {GL_LESS, GL_LEQUAL},    {GL_EQUAL, GL_NOTEQUAL}, {GL_LEQUAL, GL_LESS},
              {GL_GREATER, GL_GEQUAL}, {GL_NOTEQUAL, GL_EQUAL}, {GL_GEQUAL, GL_GREATER}, {GL_ALWAYS, GL_NEVER}};
  for (const auto &row : rows)
    EXPECT_EQ(intel_translate_shadow_compare_func(row.func), intel_translate_compare_func(row.negated_swapped))
        << std::hex << row.func;
  EXPECT_EQ(intel_translate_shadow_compare_func(GL_LEQUAL), 2);
}

TEST(IntelTranslations, StencilOps) {
  const code_case rows[] = {
      {GL_KEEP, 0},      {GL_ZERO, 1},      {GL_REPLACE, 2}, {GL_INCR, 3}, {GL_DECR, 4},
      {GL_INCR_WRAP, 5}, {GL_DECR_WRAP, 6}, {GL_INVERT, 7},  {GL_NEVER, 1} /* anything else, silently */};
  for (const code_case &row : rows)
    EXPECT_EQ(intel_stencil_op_to_hw(row.gl), row.code) << std::hex << row.gl;
}

// The hardware's logic op is the truth table of (source, destination): bit
// (2*s + d) of the code is the result. GL numbers its ops by the table read
// the other way round, (s, d) -> bit 3 - (2*s + d).
TEST(IntelTranslations, LogicOpsAsTruthTables) {
  for (GLenum op = GL_CLEAR; op <= GL_SET; op++) {
    const unsigned gl_table = op - GL_CLEAR;
    unsigned hw_table = 0;
    for (unsigned bit = 0; bit < 4; bit++)
      if (gl_table & (1u << (3 - bit)))
        hw_table |= 1u << bit;
    EXPECT_EQ(intel_logic_op_to_hw(op), int(hw_table)) << std::hex << op;
  }
  EXPECT_EQ(intel_logic_op_to_hw(GL_COPY), 12);
  EXPECT_EQ(intel_logic_op_to_hw(GL_XOR), 6);
  EXPECT_EQ(intel_logic_op_to_hw(GL_NOR), 1);
  EXPECT_EQ(intel_logic_op_to_hw(GL_OR_INVERTED), 11);
  EXPECT_EQ(intel_logic_op_to_hw(GL_CLEAR - 1), 15);
  EXPECT_EQ(intel_logic_op_to_hw(GL_SET + 1), 15);
}

// The hardware numbers blend factors 1-15 with each "one minus" factor right
// after the factor it complements.
TEST(IntelTranslations, BlendFactors) {
  EXPECT_EQ(intel_translate_blend_factor(GL_ZERO), 1);
  EXPECT_EQ(intel_translate_blend_factor(GL_ONE), 2);
  EXPECT_EQ(intel_translate_blend_factor(GL_SRC_ALPHA_SATURATE), 11);
  const struct {
    GLenum factor, complement;
  } pairs[] = {{GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR},           {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
               {GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA},           {GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR},
               {GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR}, {GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA}};
  std::set<int> codes = {1, 2, 11};
  for (const auto &p : pairs) {
    const int code = intel_translate_blend_factor(p.factor);
    EXPECT_EQ(intel_translate_blend_factor(p.complement), code + 1) << std::hex << p.factor;
    codes.insert(code);
    codes.insert(code + 1);
  }
  EXPECT_EQ(codes, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(intel_translate_blend_factor(GL_SRC_COLOR), 3);
  EXPECT_EQ(intel_translate_blend_factor(GL_CONSTANT_COLOR), 12);
}

TEST(IntelTranslations, UnknownValuesPrintAndTakeTheDefault) {
  const struct {
    int (*translate)(GLenum);
    const char *name;
    int fallback;
  } rows[] = {{intel_translate_compare_func, "intel_translate_compare_func", 0},
              {intel_translate_shadow_compare_func, "intel_translate_shadow_compare_func", 1},
              {intel_translate_blend_factor, "intel_translate_blend_factor", 1}};
  for (const auto &row : rows) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(row.translate(0x1234), row.fallback);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string("Unknown value in ") + row.name + ": 1234\n");
  }
}

// A fence on a real context: the batch carrying it is submitted with a
// cache flush, and the fence is signalled once the GPU is done with it.
class IntelFences : public intel_test::IntelFixture, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    open_screen(GetParam());
    ctx_ = &intel_->ctx;
    ASSERT_TRUE(_vorn_set_current_context(ctx_, nullptr, nullptr));
  }
  void TearDown() override {
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    IntelFixture::TearDown();
  }
  static drm_intel_bo *fence_bo(GLsync sync) { return reinterpret_cast<intel_sync_object_record *>(sync)->bo; }
  static GLint status(GLsync sync) {
    GLint value = 0;
    glGetSynciv(sync, GL_SYNC_STATUS, 1, nullptr, &value);
    return value;
  }
  gl_context *ctx_ = nullptr;
};

TEST_P(IntelFences, TheFenceBatchIsSubmittedWithACacheFlush) {
  vorn_i915sim_clear_batches();
  pend_commands(16);
  GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  ASSERT_NE(sync, nullptr);
  ASSERT_EQ(vorn_i915sim_batch_count(), 1u);
  EXPECT_EQ(batch_used(), 0u);
  const vorn_i915sim_batch *batch = vorn_i915sim_get_batch(0);
  const uint32_t flush = intel_->gen >= 6 ? PIPE_CONTROL : PIPE_CONTROL | PIPE_CONTROL_RENDER_CACHE_FLUSH;
  bool flushed = false;
  for (uint32_t at = 0; at + 4 <= batch->length; at += 4) {
    uint32_t word;
    memcpy(&word, batch->bytes + at, 4);
    flushed |= word == flush;
  }
  EXPECT_TRUE(flushed);
  EXPECT_STREQ(batch->problems, "");
  // The simulated GPU finishes at once: the first poll signals.
  EXPECT_EQ(status(sync), GL_SIGNALED);
  EXPECT_EQ(fence_bo(sync), nullptr);
  glDeleteSync(sync);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

TEST_P(IntelFences, AZeroTimeoutWaitStillBlocksUntilTheBatchIsDone) {
  vorn_i915sim_set_busy_polls(1000);
  GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  EXPECT_EQ(status(sync), GL_UNSIGNALED);
  EXPECT_NE(fence_bo(sync), nullptr);
  EXPECT_EQ(glClientWaitSync(sync, 0, 0), GLenum{GL_CONDITION_SATISFIED});
  EXPECT_EQ(status(sync), GL_SIGNALED);
  EXPECT_EQ(fence_bo(sync), nullptr);
  EXPECT_EQ(glClientWaitSync(sync, 0, 0), GLenum{GL_ALREADY_SIGNALED});
  glDeleteSync(sync);
}

TEST_P(IntelFences, DeletingAPendingFenceReleasesItsBatch) {
  // The first batch stays held as the throttle marker; submit it first.
  pend_commands(16);
  intel_flush_batch_here(intel_);
  vorn_i915sim_set_busy_polls(1000);
  const unsigned before = vorn_i915sim_live_objects();
  GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  EXPECT_EQ(status(sync), GL_UNSIGNALED);
  // The fence holds the submitted batch object beside the context's new one.
  EXPECT_EQ(vorn_i915sim_live_objects(), before + 1);
  glDeleteSync(sync);
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
  EXPECT_EQ(vorn_i915sim_live_objects(), before);
}

INSTANTIATE_TEST_SUITE_P(Chips, IntelFences, ::testing::Values(0x2a02u, 0x2a42u, 0x0042u, 0x0102u),
                         [](const ::testing::TestParamInfo<uint32_t> &info) {
                           switch (info.param) {
                           case 0x2a02u: return std::string("965");
                           case 0x2a42u: return std::string("G4x");
                           case 0x0042u: return std::string("Ironlake");
                           default: return std::string("Sandybridge");
                           }
                         });

}  // namespace
