// The atom lists and the prepare and emit loops: which atoms run for which
// dirty bits, on each generation's list.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "brw_fixture.h"
#include "program/program.h"

namespace {

using namespace brw_test;
using list = std::vector<unsigned>;

class BrwAtoms : public BrwTest {
 protected:
  void SetUp() override {
    BrwTest::SetUp();
    // Settle what creation left pending, then watch.
    brw_run_prepare_atoms(brw);
    brw_run_emit_atoms(brw);
    // The observer lambda captures nothing and reaches the running fixture through this static
    // pointer, so it has to be set before the first watched pass.
    self = this;
    // Phase 0 is prepare and the other value is emit. The optional hook runs after the index is
    // recorded and gets the context, so a test can raise bits in the middle of a pass.
    brw_atom_observer = [](brw_context_record *b, int phase, unsigned index) {
      (phase == 0 ? self->prepared : self->emitted).push_back(index);
      if (self->on_atom)
        self->on_atom(b, phase, index);
    };
  }
  void TearDown() override {
    self = nullptr;
    BrwTest::TearDown();
  }
  // Bits are added to what is pending, not assigned, so draw(0, 0, 0) still runs whatever an
  // earlier step left behind. The two recorded lists cover one call alone.
  void draw(uint32_t core, uint32_t brw_bits, uint32_t cache) {
    prepared.clear();
    emitted.clear();
    brw->core_dirty |= core;
    brw->brw_dirty |= brw_bits;
    brw->cache_dirty |= cache;
    brw_run_prepare_atoms(brw);
    brw_run_emit_atoms(brw);
  }
  // Atoms are compared by address, and ~0u stands for an atom that this chip's list does not have.
  unsigned index_of(const brw_state_atom *atom) const {
    for (unsigned i = 0; i < brw->atom_count; i++)
      if (brw->atoms[i] == atom)
        return i;
    return ~0u;
  }

  static BrwAtoms *self;
  list prepared, emitted;
  std::function<void(brw_context_record *, int, unsigned)> on_atom;
};
BrwAtoms *BrwAtoms::self;

struct dirty_case {
  const char *what;
  uint32_t core, brw, cache;
  // Expected atom indices in running order. The lists ending in 45 are used for the chips before
  // generation 6.
  list prepare45, emit45, prepare6, emit6;
};

// The numbers are positions in the atom lists, so adding or moving an atom shifts the ones after
// it. brw_vertices, for example, is at 36 before generation 6 and at 40 on it, which is where the
// lists of the row with new vertices end.
const dirty_case kDirtyCases[] = {
    {"line state", _NEW_LINE, 0, 0, {6, 17, 19}, {30, 31}, {4}, {26, 27, 35, 36}},
    {"a draw without state change", 0, BRW_NEW_VERTICES | BRW_NEW_INDICES, 0, {34, 36}, {36}, {38, 40}, {40}},
    {"a new VS program", 0, 0, CACHE_NEW_VS_PROG, {3, 4, 5, 6, 8, 20}, {}, {3, 4, 9}, {9, 23, 26}},
    {"viewport", _NEW_VIEWPORT, 0, 0, {4, 18}, {}, {5, 6, 28}, {}},
    {"a new batch only",
     0,
     BRW_NEW_BATCH,
     0,
     {9, 12, 14, 27, 32, 36, 37},
     {9, 12, 13, 14, 15, 24, 25, 27, 32, 35, 36, 37},
     {8, 13, 17, 19, 22, 29, 32, 40},
     {8, 13, 17, 18, 19, 20, 22, 27, 29, 30, 31, 32, 39, 40}},
    {"a new context only",
     0,
     BRW_NEW_CONTEXT,
     0,
     {7},
     {23, 26, 28, 29, 30, 31, 33},
     {9},
     {7, 9, 23, 24, 25, 26, 33, 34, 35, 36, 37}},
    {"the replaced data store of a buffer", _NEW_BUFFER_OBJECT, 0, 0, {}, {29}, {}, {34}},
    // The pipelined pointers raise BRW_NEW_PSP, which the constant buffer
    // follows.
    {"generation 6 cache bits",
     0,
     0,
     CACHE_NEW_DEPTH_STENCIL_STATE | CACHE_NEW_SF_UNIT,
     {32},
     {32, 37},
     {13, 29},
     {13, 29}},
};

TEST_P(BrwAtoms, OnlyAtomsMeetingTheDirtyBitsRun) {
  for (const dirty_case &c : kDirtyCases) {
    SCOPED_TRACE(c.what);
    draw(c.core, c.brw, c.cache);
    EXPECT_EQ(prepared, gen() == 6 ? c.prepare6 : c.prepare45);
    EXPECT_EQ(emitted, gen() == 6 ? c.emit6 : c.emit45);
    // After a full pass no bit may be left in the three masks; a leftover would run extra atoms in
    // the next row.
    EXPECT_EQ(brw->core_dirty | brw->brw_dirty | brw->cache_dirty, 0u);
  }
}

TEST_P(BrwAtoms, ListsPerGeneration) {
  ASSERT_EQ(brw->atom_count, gen() == 6 ? 41u : 38u);
  // Atoms both lists have are the same records.
  EXPECT_EQ(gen4_atoms[0], gen6_atoms[0]);
  EXPECT_EQ(gen4_atoms[36], gen6_atoms[40]);
  // The fallback check has to come first, because it can stop the pass before other atoms run. In
  // the last two lines ~0u says the atom is absent from that generation's list.
  EXPECT_EQ(index_of(&brw_check_fallback), 0u);
  EXPECT_EQ(index_of(&brw_vertices), gen() == 6 ? 40u : 36u);
  EXPECT_EQ(index_of(&brw_constant_buffer), gen() == 6 ? ~0u : 37u);
  EXPECT_EQ(index_of(&brw_gen6_urb), gen() == 6 ? 9u : ~0u);
}

TEST_P(BrwAtoms, NothingPendingRunsNothing) {
  draw(0, 0, 0);
  EXPECT_TRUE(prepared.empty());
  EXPECT_TRUE(emitted.empty());
  // Only the batch is listed for the aperture check, and the emit phase
  // empties the list.
  brw_run_prepare_atoms(brw);
  ASSERT_EQ(brw->validated_bo_count, 1u);
  EXPECT_EQ(brw->validated_bos[0], brw->intel.batch->bo);
  brw_run_emit_atoms(brw);
  EXPECT_EQ(brw->validated_bo_count, 0u);
}

TEST_P(BrwAtoms, AfterABatchFlushEveryAtomRuns) {
  uint32_t word = 0;
  // One word goes in so that the batch has something to flush.
  intel_batch_copy_data(brw->intel.batch, &word, 4, false);
  intel_batch_flush_at(brw->intel.batch, __FILE__, __LINE__);
  draw(0, 0, 0);
  list with_prepare, with_emit;
  // The expectation comes from the atom table itself: with everything dirty after the flush, an
  // atom is missing from a phase just when it has no function for it.
  for (unsigned i = 0; i < brw->atom_count; i++) {
    if (brw->atoms[i]->prepare)
      with_prepare.push_back(i);
    if (brw->atoms[i]->emit)
      with_emit.push_back(i);
  }
  EXPECT_EQ(prepared, with_prepare);
  EXPECT_EQ(emitted, with_emit);
}

// Bits an atom raises reach the atoms after it in the same pass.
TEST_P(BrwAtoms, BitsRaisedByEarlierAtomsReachLaterOnes) {
  // Raises the bits by hand during the prepare loop, so the result does not depend on whether
  // these atoms find a real change. On generation 6 the atoms after 2 are 3, 4 and 9, the same
  // ones the row for a new VS program lists in kDirtyCases.
  on_atom = [this](brw_context_record *b, int phase, unsigned i) {
    if (phase != 0)
      return;
    if (brw->atoms[i] == &brw_vs_prog)
      b->cache_dirty |= CACHE_NEW_VS_PROG;
    if (brw->atoms[i] == &brw_curbe_offsets)
      b->brw_dirty |= BRW_NEW_CURBE_OFFSETS;
    if (brw->atoms[i] == &brw_recalculate_urb_fence)
      b->brw_dirty |= BRW_NEW_URB_FENCE;
  };
  draw(_NEW_TRANSFORM, 0, 0);
  if (gen() == 6)
    EXPECT_EQ(prepared, (list{2, 3, 4, 9}));
  else
    EXPECT_EQ(prepared, (list{2, 3, 4, 5, 6, 7, 8, 17, 19, 20, 21, 22, 32, 37}));
}

// A fallback stops both loops and keeps the bits for the next draw.
TEST_P(BrwAtoms, FallbackStopsTheLoops) {
  brw->intel.no_rast = 1;  // the first atom falls back
  draw(_NEW_BUFFERS, BRW_NEW_VERTICES, 0);
  // The atom that falls back is itself recorded, so the list holds 0 and nothing after it.
  EXPECT_EQ(prepared, (list{0}));
  EXPECT_TRUE(emitted.empty());
  EXPECT_EQ(brw->core_dirty, _NEW_BUFFERS);
  EXPECT_EQ(brw->brw_dirty, BRW_NEW_VERTICES);
  // The next draw starts again from a cleared fallback flag.
  brw->intel.no_rast = 0;
  // Adds no bits of its own. The two kept from the stopped draw bring these atoms in, with
  // brw_vertices as the last index.
  draw(0, 0, 0);
  EXPECT_EQ(prepared, gen() == 6 ? (list{0, 4, 6, 10, 11, 12, 19, 28, 40}) : (list{0, 4, 5, 6, 9, 14, 17, 18, 19, 36}));
  EXPECT_EQ(brw->intel.Fallback, 0u);
}

TEST_P(BrwAtoms, PendingCoreBitsAndProgramChanges) {
  // Core bits can also wait in NewGLState. The pass takes them over and zeroes the field, so the
  // emitted atoms equal those of the line state row.
  brw->intel.NewGLState = _NEW_LINE;
  draw(0, 0, 0);
  EXPECT_EQ(brw->intel.NewGLState, 0u);
  EXPECT_EQ(emitted, gen() == 6 ? (list{26, 27, 35, 36}) : (list{30, 31}));

  // A different current program is noticed by pointer.
  gl_context *ctx = &brw->intel.ctx;
  gl_program *saved_fp = ctx->FragmentProgram._Current, *saved_vp = ctx->VertexProgram._Current;
  // The backend's own records, as every program of its context is.
  gl_program *other_fp = ctx->Driver.NewProgram(ctx, GL_FRAGMENT_PROGRAM_ARB, 0);
  gl_program *other_vp = ctx->Driver.NewProgram(ctx, GL_VERTEX_PROGRAM_ARB, 0);
  ctx->FragmentProgram._Current = other_fp;
  brw_run_prepare_atoms(brw);
  // Looked at between the two loops, because the emit loop clears the bits that prepare raised.
  EXPECT_EQ(brw->brw_dirty, BRW_NEW_FRAGMENT_PROGRAM);
  EXPECT_EQ(brw->current_fragment_program, other_fp);
  brw_run_emit_atoms(brw);
  ctx->VertexProgram._Current = other_vp;
  brw_run_prepare_atoms(brw);
  // Its compile may also change the constant and URB layouts.
  EXPECT_EQ(brw->brw_dirty & ~(BRW_NEW_CURBE_OFFSETS | BRW_NEW_URB_FENCE), BRW_NEW_VERTEX_PROGRAM);
  brw_run_emit_atoms(brw);
  // The saved programs go back before the new ones are released; the other way round the context
  // would for a moment point at freed records.
  ctx->FragmentProgram._Current = saved_fp;
  ctx->VertexProgram._Current = saved_vp;
  _vorn_reference_program(ctx, &other_fp, nullptr);
  _vorn_reference_program(ctx, &other_vp, nullptr);
}

TEST_P(BrwAtoms, NewContextForgetsTheEmittedCommands) {
  // The memory of emitted commands outlasts an ordinary draw, so the third call writes nothing.
  // BRW_NEW_CONTEXT drops it: a new context has not seen the command, and skipping it there would
  // leave its state unset.
  const uint32_t cmd[] = {0x79050000, 7};
  EXPECT_TRUE(brw_emit_if_changed(brw, cmd, sizeof cmd));
  EXPECT_FALSE(brw_emit_if_changed(brw, cmd, sizeof cmd));
  draw(0, BRW_NEW_VERTICES, 0);
  EXPECT_FALSE(brw_emit_if_changed(brw, cmd, sizeof cmd));
  draw(0, BRW_NEW_CONTEXT, 0);
  EXPECT_TRUE(brw_emit_if_changed(brw, cmd, sizeof cmd));
}

TEST_P(BrwAtoms, ValidatedList) {
  brw_run_prepare_atoms(brw);
  drm_intel_bo *bo = drm_intel_bo_alloc(bufmgr(), "vertices", 4096, 64);
  brw_add_validated_bo(brw, bo);
  brw_add_validated_bo(brw, nullptr);
  // The batch has slot 0 from the prepare loop and the new bo takes slot 1. The null is skipped,
  // so the count is 2 and not 3.
  ASSERT_EQ(brw->validated_bo_count, 2u);
  EXPECT_EQ(brw->validated_bos[1], bo);
  drm_intel_bo_unreference(bo);  // the list keeps its own reference
  brw_release_validated_list(brw);
  EXPECT_EQ(brw->validated_bo_count, 0u);
}

using BrwAtomsDeathTest = BrwAtoms;

// The DeathTest suffix makes googletest run this suite ahead of the ordinary ones.
TEST_P(BrwAtomsDeathTest, ValidatedListIsBounded) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are compiled out";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  brw_run_prepare_atoms(brw);
  // Starts at 1 because the batch already fills slot 0, so the loop leaves the list exactly full.
  // Adding the same bo again takes a new slot, which is what makes one bo enough here.
  for (unsigned i = 1; i < BRW_MAX_VALIDATED_BOS; i++)
    brw_add_validated_bo(brw, brw->intel.batch->bo);
  // The pattern names the header and the place of the assertion, so editing that header above the
  // assertion changes the text to match.
  EXPECT_DEATH(brw_add_validated_bo(brw, brw->intel.batch->bo), "brw_state.h:41");
}

// Under INTEL_DEBUG "state" the tables are printed at the first emission
// and at every thousandth after it.
TEST_P(BrwAtomsDeathTest, DirtyStatistics) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The draws run in a child process, where _Exit flushes no stdio buffers, hence the flush by
  // hand. The first draw prints counts of 1 and the 1001st, a thousand later, counts of 1001. In
  // the patterns the plus after a space matches the padding before a count; it is not a literal
  // plus sign.
  EXPECT_EXIT(
      {
        INTEL_DEBUG = DEBUG_STATE;
        for (int i = 0; i < 1001; i++)
          draw(_NEW_MODELVIEW, BRW_NEW_BATCH, CACHE_NEW_CLIP_PROG);
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "0x00000001: +1 \\(_NEW_MODELVIEW\\)\n0x00000002: +0 \\(_NEW_PROJECTION\\)\n"
      ".*0x00010000: +1 \\(BRW_NEW_BATCH\\)\n.*0x00040000: +1 \\(CACHE_NEW_CLIP_PROG\\)\n\n"
      "0x00000001: +1001 \\(_NEW_MODELVIEW\\)\n.*0x00040000: +1001 \\(CACHE_NEW_CLIP_PROG\\)\n\n");
}

TEST(BrwDirtyTotals, PrintsEveryNamedRowUpToTheEnd) {
  // The row with a zero bit prints nothing, and the row with a null name ends the table, so AFTER
  // is not reached. Counts are right-aligned: 3 and 12345 end in the same column.
  brw_dirty_row rows[] = {{0x1, "ONE", 3}, {0, "HOLE", 0}, {0x20, "SIX", 12345}, {0, nullptr, 0}, {0x40, "AFTER", 1}};
  ::testing::internal::CaptureStderr();
  brw_report_dirty_totals(rows);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "0x00000001:            3 (ONE)\n0x00000020:        12345 (SIX)\n");
}

INSTANTIATE_TEST_SUITE_P(Chips, BrwAtoms, ::testing::ValuesIn(kBrwChips), brw_chip_name);
INSTANTIATE_TEST_SUITE_P(Chips, BrwAtomsDeathTest, ::testing::ValuesIn(kBrwChips), brw_chip_name);

}  // namespace
