// The clean-up passes and live intervals of the GLSL fragment backend on
// hand-built instruction lists: what each pass leaves of the list.
#include <algorithm>
#include <random>
#include <vector>

#include "fs_gen_fixture.h"
#include "util/ralloc.h"
#include "program/register_allocate.h"

namespace fs_gen_test {
namespace {

class FsOptimizeTest : public FsGenTest {
 protected:
  int def(const fs_operand &r) const { return v->virtual_grf_def[r.reg]; }
  int use(const fs_operand &r) const { return v->virtual_grf_use[r.reg]; }
};

TEST_P(FsOptimizeTest, SplittingKeepsSampleDestinationsAndThePlaneDeltas) {
  const fs_operand a = vgrf(3), s = vgrf(4), d = vgrf(2);
  v->delta_x = d;
  v->delta_y = d.at_offset(1);
  emit(BRW_OPCODE_MOV, a.at_offset(2), input(0));
  emit(BRW_OPCODE_MOV, a.at_offset(1), a.at_offset(2));
  emit(BRW_OPCODE_ADD, a, a.at_offset(1), s.at_offset(3));
  emit(FS_OP_SAMPLE, s)->mlen = 3;
  emit(BRW_OPCODE_ADD, d.at_offset(1), d, s.at_offset(2));
  v->split_multi_register_grfs();

  // a becomes vgrf1, vgrf4 and vgrf5; the delta pair splits only where PLN
  // is not used.
  const bool pln = brw->plane_insn;
  const std::string want = std::string("mov vgrf5:F, g5:F\n") + "mov vgrf4:F, vgrf5:F\n" +
                           "add vgrf1:F, vgrf4:F, vgrf2+3:F\n" + "tex vgrf2:F m0 mlen 3 sampler 0\n" +
                           (pln ? "add vgrf3+1:F, vgrf3:F, vgrf2+2:F\n" : "add vgrf6:F, vgrf3:F, vgrf2+2:F\n");
  EXPECT_EQ(list(), want);
  EXPECT_EQ(v->virtual_grf_sizes[a.reg], 1);
  EXPECT_EQ(v->virtual_grf_sizes[s.reg], 4);
  EXPECT_EQ(v->virtual_grf_sizes[d.reg], pln ? 2 : 1);
  EXPECT_EQ(v->virtual_grf_next, pln ? 6 : 7);
}

TEST_P(FsOptimizeTest, LiveIntervalsAcrossLoops) {
  const fs_operand before = vgrf(), inner = vgrf(), after = vgrf(), wide = vgrf(2), dead = vgrf(), unused = vgrf();
  emit(BRW_OPCODE_MOV, before, input(0));                  // 0
  emit(BRW_OPCODE_DO);                                     // 1
  emit(BRW_OPCODE_DO);                                     // 2
  emit(BRW_OPCODE_MOV, inner, input(1));                   // 3
  emit(BRW_OPCODE_ADD, dead, inner, before);               // 4
  emit_predicated(BRW_OPCODE_MOV, after, input(0));        // 5
  emit(BRW_OPCODE_MOV, wide.at_offset(1), input(0));       // 6
  emit(BRW_OPCODE_WHILE);                                  // 7
  emit(BRW_OPCODE_WHILE);                                  // 8
  emit(BRW_OPCODE_ADD, mrf(2), after, wide.at_offset(1));  // 9
  v->compute_live_intervals();

  // Written and read in one block of the loop: exact.
  EXPECT_EQ(def(inner), 3);
  EXPECT_EQ(use(inner), 4);
  // Read in the loop, written before it: live to the end of the outer loop.
  EXPECT_EQ(def(before), 0);
  EXPECT_EQ(use(before), 8);
  // Written (predicated, or wider than one register) in the loop and read
  // after it: live from the loop start.
  EXPECT_EQ(def(after), 1);
  EXPECT_EQ(use(after), 9);
  EXPECT_EQ(def(wide), 1);
  EXPECT_EQ(use(wide), 9);
  // Never read.
  EXPECT_EQ(def(dead), 4);
  EXPECT_EQ(use(dead), -1);
  EXPECT_EQ(def(unused), 1 << 30);
  EXPECT_EQ(use(unused), -1);

  EXPECT_TRUE(v->ranges_overlap(before.reg, inner.reg));
  EXPECT_TRUE(v->ranges_overlap(dead.reg, before.reg));  // written while before is live
  EXPECT_FALSE(v->ranges_overlap(dead.reg, inner.reg));  // written at inner's last read
  EXPECT_TRUE(v->ranges_overlap(after.reg, inner.reg));
  for (const fs_operand &r : {before, inner, after, wide, dead}) {
    EXPECT_FALSE(v->ranges_overlap(unused.reg, r.reg));
    EXPECT_FALSE(v->ranges_overlap(r.reg, unused.reg));
  }
}

// A value first written in a loop after a break and read after the loop:
// a break in a later iteration leaves with the earlier iteration's value,
// so a temporary of the loop's start must not share its register.
TEST_P(FsOptimizeTest, ValueLeavingALoopIsLiveFromTheLoopStart) {
  const fs_operand t = vgrf(), a = vgrf(), b = vgrf(), inner = vgrf();
  emit(BRW_OPCODE_DO);                                           // 0
  emit(BRW_OPCODE_MOV, t, input(0));                             // 1
  emit_cmp(reg_null_f, BRW_CONDITIONAL_G, t, fs_operand(0.5f));  // 2
  emit_predicated(BRW_OPCODE_BREAK);                             // 3
  emit(BRW_OPCODE_MOV, a, input(1));                             // 4
  emit(BRW_OPCODE_MOV, inner, input(1));                         // 5
  emit(BRW_OPCODE_ADD, b, inner, input(0));                      // 6
  emit(BRW_OPCODE_WHILE);                                        // 7
  emit(BRW_OPCODE_DO);                                           // 8
  emit(BRW_OPCODE_ADD, mrf(3), b, input(0));                     // 9
  emit(BRW_OPCODE_WHILE);                                        // 10
  emit(BRW_OPCODE_ADD, mrf(2), a, input(0));                     // 11
  v->compute_live_intervals();

  EXPECT_EQ(def(a), 0);
  EXPECT_EQ(use(a), 11);
  EXPECT_TRUE(v->ranges_overlap(a.reg, t.reg));
  // Read in a later loop: live from the first loop's start to the end of
  // the second.
  EXPECT_EQ(def(b), 0);
  EXPECT_EQ(use(b), 10);
  // Read only where it was written: exact.
  EXPECT_EQ(def(t), 1);
  EXPECT_EQ(use(t), 2);
  EXPECT_EQ(def(inner), 5);
  EXPECT_EQ(use(inner), 6);
}

TEST_P(FsOptimizeTest, InterferenceAndPressureFollowTheIntervals) {
  // Random intervals, with never-read, never-written and empty ones: the
  // edges the allocator gets are exactly the overlapping pairs, and the
  // pressure test says whether some instruction's live registers need more
  // GRFs than a bound.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; round++) {
    v = std::make_unique<fs_visitor>(c, nullptr);
    std::vector<fs_operand> regs;
    for (int r = 0; r < 80; r++)
      regs.push_back(vgrf(rng() % 5 == 0 ? 2 : 1));
    emit(BRW_OPCODE_MOV, regs[0], input(0));
    v->compute_live_intervals();
    const int count = v->virtual_grf_next;
    for (int r = 1; r < count; r++) {
      const int kind = int(rng() % 8);
      const int start = int(rng() % 60);
      v->virtual_grf_def[r] = kind == 0 ? 1 << 30 : start;
      v->virtual_grf_use[r] = kind <= 1 ? -1 : kind == 2 ? int(rng() % 60) : start + 1 + int(rng() % 20);
    }
    regalloc_set *set = regalloc_create_register_set(1);
    regalloc_put_register_in_class(set, uint32_t(regalloc_new_register_class(set)), 0);
    ASSERT_TRUE(regalloc_finalize_register_set(set));
    regalloc_graph *g = regalloc_create_graph(set, uint32_t(count));
    ASSERT_TRUE(v->add_interference_edges(g));
    for (int a = 1; a < count; a++) {
      for (int b = 1; b < count; b++) {
        if (a != b) {
          ASSERT_EQ(regalloc_nodes_adjacent(g, uint32_t(a), uint32_t(b)), v->ranges_overlap(a, b))
              << "round " << round << " registers " << a << " and " << b;
        }
      }
    }
    ralloc_release(set);

    // The most GRFs live at one instruction: the intervals holding it and
    // the widest register written there that nobody reads.
    int most = 0;
    for (int at = 0; at < 100; at++) {
      int live = 0, point = 0;
      for (int r = 1; r < count; r++) {
        const int def = v->virtual_grf_def[r], use = v->virtual_grf_use[r], size = v->virtual_grf_sizes[r];
        if (use == -1 && def == at)
          point = std::max(point, size);
        else if (use != -1 && def <= at && at < use)
          live += size;
      }
      most = std::max(most, live + point);
    }
    EXPECT_FALSE(v->live_registers_exceed(most)) << "round " << round;
    EXPECT_TRUE(v->live_registers_exceed(most - 1)) << "round " << round;
  }
}

TEST_P(FsOptimizeTest, ImmediateMovesFoldIntoSourceOne) {
  const fs_operand r = vgrf(), q = vgrf(), t = vgrf(), u = vgrf(), w = vgrf(), x = vgrf();
  emit(BRW_OPCODE_MOV, q, input(0));
  emit(BRW_OPCODE_MOV, r, fs_operand(5.0f));
  emit(BRW_OPCODE_ADD, t, r, q);                  // swapped: ADD t, q, 5
  emit(BRW_OPCODE_ADD, u, r, fs_operand(7.0f));   // source 1 is taken
  emit(BRW_OPCODE_MUL, w, q, r);                  // source 1
  emit(BRW_OPCODE_MOV, x, r.negated());           // a modifier keeps the register
  emit_cmp(reg_null_f, BRW_CONDITIONAL_L, r, q);  // CMP takes source 1 only
  emit(BRW_OPCODE_ENDIF);
  emit(BRW_OPCODE_ADD, x, q, r);  // past the ENDIF
  EXPECT_TRUE(v->fold_immediate_moves());
  EXPECT_EQ(list(),
            "mov vgrf2:F, g5:F\n"
            "mov vgrf1:F, 5F\n"
            "add vgrf3:F, vgrf2:F, 5F\n"
            "add vgrf4:F, vgrf1:F, 7F\n"
            "mul vgrf5:F, vgrf2:F, 5F\n"
            "mov vgrf6:F, -vgrf1:F\n"
            "cmp.l null:F, vgrf1:F, vgrf2:F\n"
            "endif\n"
            "add vgrf6:F, vgrf2:F, vgrf1:F\n");
  EXPECT_FALSE(v->fold_immediate_moves());
}

TEST_P(FsOptimizeTest, ImmediateMovesStopAtAnotherWrite) {
  const fs_operand r = vgrf(), t = vgrf(), s = vgrf(4);
  emit(BRW_OPCODE_MOV, r, fs_operand(2.0f));
  emit(BRW_OPCODE_MOV, t, r);
  emit(BRW_OPCODE_MOV, r, input(0));
  emit(BRW_OPCODE_MOV, t, r);
  emit(BRW_OPCODE_MOV, s.at_offset(1), fs_operand(1.0f));
  emit(FS_OP_SAMPLE, s)->mlen = 3;  // writes all four registers
  emit(BRW_OPCODE_MOV, t, s.at_offset(1));
  EXPECT_TRUE(v->fold_immediate_moves());
  EXPECT_EQ(list(),
            "mov vgrf1:F, 2F\n"
            "mov vgrf2:F, 2F\n"
            "mov vgrf1:F, g5:F\n"
            "mov vgrf2:F, vgrf1:F\n"
            "mov vgrf3+1:F, 1F\n"
            "tex vgrf3:F m0 mlen 3 sampler 0\n"
            "mov vgrf2:F, vgrf3+1:F\n");
}

TEST_P(FsOptimizeTest, RepeatedMessageMovesGo) {
  const fs_operand r = vgrf();
  emit(BRW_OPCODE_MOV, r, input(0));
  emit(BRW_OPCODE_MOV, mrf(2), r);
  emit(BRW_OPCODE_MOV, mrf(2), r);  // repeats: goes
  emit(BRW_OPCODE_MOV, mrf(3), r);
  emit(BRW_OPCODE_ADD, r, r, input(1));
  emit(BRW_OPCODE_MOV, mrf(3), r);  // r changed: stays
  emit(BRW_OPCODE_MOV, mrf(4), r);
  fs_instruction *pow = emit(FS_OP_MATH_POW, r, r);  // overwrites m3 and m4
  pow->base_mrf = 3;
  pow->mlen = 2;
  emit_predicated(BRW_OPCODE_MOV, mrf(4), r);
  emit(BRW_OPCODE_MOV, mrf(5), r);
  emit(BRW_OPCODE_IF);
  emit(BRW_OPCODE_MOV, mrf(5), r);  // a block later: stays
  emit(BRW_OPCODE_ENDIF);
  EXPECT_TRUE(v->drop_duplicate_message_moves());
  EXPECT_EQ(list(),
            "mov vgrf1:F, g5:F\n"
            "mov m2:F, vgrf1:F\n"
            "mov m3:F, vgrf1:F\n"
            "add vgrf1:F, vgrf1:F, g6:F\n"
            "mov m3:F, vgrf1:F\n"
            "mov m4:F, vgrf1:F\n"
            "pow vgrf1:F, vgrf1:F m3 mlen 2\n"
            "(+f0) mov m4:F, vgrf1:F\n"
            "mov m5:F, vgrf1:F\n"
            "if\n"
            "mov m5:F, vgrf1:F\n"
            "endif\n");
  EXPECT_FALSE(v->drop_duplicate_message_moves());
}

TEST_P(FsOptimizeTest, CopiesMergeIntoTheirReaders) {
  const fs_operand s = vgrf(), r = vgrf(), t = vgrf(), n = vgrf(), k = vgrf();
  emit(BRW_OPCODE_MOV, s, input(0));
  emit(BRW_OPCODE_MOV, r, s);
  emit(BRW_OPCODE_ADD, t, r, input(1));
  emit(BRW_OPCODE_MOV, n, s.negated());
  fs_instruction *abs_read = emit(BRW_OPCODE_ADD, k, n, n.negated());
  abs_read->src[0].abs = 1;
  emit(BRW_OPCODE_MOV, mrf(2), t);
  emit(BRW_OPCODE_MOV, mrf(3), k);
  v->compute_live_intervals();
  EXPECT_TRUE(v->merge_grf_copies());
  // |-s| is |s|; -(-s) is s.
  EXPECT_EQ(list(),
            "mov vgrf1:F, g5:F\n"
            "add vgrf3:F, vgrf1:F, g6:F\n"
            "add vgrf5:F, |vgrf1|:F, vgrf1:F\n"
            "mov m2:F, vgrf3:F\n"
            "mov m3:F, vgrf5:F\n");
  EXPECT_EQ(use(s), 4);  // took over the copies' last uses
}

TEST_P(FsOptimizeTest, CopiesStayWhenTheirValuesChange) {
  const fs_operand s = vgrf(), r = vgrf(), t = vgrf(), q = vgrf(), m = vgrf();
  emit(BRW_OPCODE_MOV, s, input(0));
  emit(BRW_OPCODE_MOV, r, s);
  emit(BRW_OPCODE_MOV, s, input(1));  // the source changes
  emit(BRW_OPCODE_ADD, t, r, s);
  emit(BRW_OPCODE_MOV, q, t);
  emit(BRW_OPCODE_DO);  // a loop ends the scan
  emit(BRW_OPCODE_ADD, t, q, q);
  emit(BRW_OPCODE_WHILE);
  emit(BRW_OPCODE_MOV, m, q.negated());
  emit(FS_OP_MATH_SQRT, t, m);
  emit(BRW_OPCODE_MOV, mrf(2), t);
  v->compute_live_intervals();
  // Generation 6 MATH takes no source modifiers: the negated copy stays.
  EXPECT_EQ(v->merge_grf_copies(), gen() != 6);
  const std::string head =
      "mov vgrf1:F, g5:F\n"
      "mov vgrf2:F, vgrf1:F\n"
      "mov vgrf1:F, g6:F\n"
      "add vgrf3:F, vgrf2:F, vgrf1:F\n"
      "mov vgrf4:F, vgrf3:F\n"
      "do\n"
      "add vgrf3:F, vgrf4:F, vgrf4:F\n"
      "while\n";
  EXPECT_EQ(list(), head +
                        (gen() == 6 ? "mov vgrf5:F, -vgrf4:F\nsqrt vgrf3:F, vgrf5:F\n" : "sqrt vgrf3:F, -vgrf4:F\n") +
                        "mov m2:F, vgrf3:F\n");
}

TEST_P(FsOptimizeTest, ResultsGoStraightToMessageRegisters) {
  const fs_operand t = vgrf(), u = vgrf(), w = vgrf(), s = vgrf(4);
  emit(BRW_OPCODE_ADD, t, input(0), input(1));
  fs_instruction *sat = emit(BRW_OPCODE_MOV, mrf(2), t);
  sat->saturate = 1;
  emit(BRW_OPCODE_MUL, u, input(0), input(1));
  emit(BRW_OPCODE_MOV, mrf(3), u);
  emit(BRW_OPCODE_ADD, w, u, input(0));  // u is read again: its move stays
  emit(FS_OP_SAMPLE, s)->mlen = 3;
  emit(BRW_OPCODE_MOV, mrf(4), s.at_offset(1));  // a send's result: stays
  emit(BRW_OPCODE_MOV, mrf(5), w);
  v->compute_live_intervals();
  EXPECT_TRUE(v->retarget_to_message_reg());
  EXPECT_EQ(list(),
            "add.sat m2:F, g5:F, g6:F\n"
            "mul vgrf2:F, g5:F, g6:F\n"
            "mov m3:F, vgrf2:F\n"
            "add m5:F, vgrf2:F, g5:F\n"
            "tex vgrf4:F m0 mlen 3 sampler 0\n"
            "mov m4:F, vgrf4+1:F\n");
}

TEST_P(FsOptimizeTest, RetargetingStopsAtReadsAndMessageWrites) {
  const fs_operand t = vgrf(), u = vgrf();
  emit(BRW_OPCODE_ADD, t, input(0), input(1));
  emit(BRW_OPCODE_MOV, mrf(3), fs_operand(1.0f));  // m3 written in between
  emit(BRW_OPCODE_MOV, mrf(3), t);
  emit(BRW_OPCODE_ADD, u, input(0), input(1));
  emit(BRW_OPCODE_MOV, mrf(6), u.retyped(D));  // another type
  v->compute_live_intervals();
  EXPECT_FALSE(v->retarget_to_message_reg());
}

TEST_P(FsOptimizeTest, UnreadResultsGo) {
  const fs_operand a = vgrf(), b = vgrf(), dead = vgrf();
  emit(BRW_OPCODE_MOV, a, input(0));
  emit(BRW_OPCODE_MUL, dead, a, a);
  emit(BRW_OPCODE_MOV, b, a);
  emit(BRW_OPCODE_MOV, mrf(2), a);
  v->compute_live_intervals();
  EXPECT_TRUE(v->drop_unread_results());
  EXPECT_EQ(list(),
            "mov vgrf1:F, g5:F\n"
            "mov m2:F, vgrf1:F\n");
}

// A list as the translation leaves it: copies of copies, an immediate and a
// result moved into the message.
TEST_P(FsOptimizeTest, TheLoopRunsUntilNothingChanges) {
  const fs_operand x = vgrf(), one = vgrf(), sum = vgrf(), tmp = vgrf(), colour = vgrf(4);
  emit(BRW_OPCODE_MOV, x, input(0));
  emit(BRW_OPCODE_MOV, one, fs_operand(1.0f));
  emit(BRW_OPCODE_ADD, tmp, x, one);
  emit(BRW_OPCODE_MOV, sum, tmp);
  for (int k = 0; k < 4; k++)
    emit(BRW_OPCODE_MOV, colour.at_offset(k), k == 3 ? one : sum);
  for (int k = 0; k < 4; k++)
    emit(BRW_OPCODE_MOV, mrf(2 + k), colour.at_offset(k));
  v->split_multi_register_grfs();
  brw_fs_optimize(v.get());
  EXPECT_EQ(list(),
            "mov vgrf1:F, g5:F\n"
            "add vgrf4:F, vgrf1:F, 1F\n"
            "mov m2:F, vgrf4:F\n"
            "mov m3:F, vgrf4:F\n"
            "mov m4:F, vgrf4:F\n"
            "mov m5:F, 1F\n");
}

// An operand past the end of its register (or naming none) is refused
// before the split could turn it into a register that does not exist; the
// passes that still run name only registers there are.
TEST_P(FsOptimizeTest, OperandsOutsideTheirRegisterAreRefused) {
  struct Case {
    const char *what;
    int reg_delta, offset;  // from the 3-register value's operand
  } cases[] = {{"offset at the size", 0, 3}, {"offset far past it", 0, 20}, {"negative offset", 0, -1},
               {"register past the last", 7, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    v = std::make_unique<fs_visitor>(this->c, nullptr);
    v->first_non_payload_grf = kFirstFree;
    const fs_operand value = vgrf(3), other = vgrf();
    fs_operand outside = value;
    outside.reg += k.reg_delta;
    outside.reg_offset = k.offset;
    emit(BRW_OPCODE_MOV, value.at_offset(2), input(0));
    emit(BRW_OPCODE_ADD, other, outside, value.at_offset(2));
    emit(BRW_OPCODE_MOV, outside, other);
    emit(BRW_OPCODE_MOV, mrf(2), other);
    v->split_multi_register_grfs();
    EXPECT_TRUE(v->failed);
    for (const fs_instruction *inst : v->instructions.items<fs_instruction>())
      for (const fs_operand *o : {&inst->dst, &inst->src[0], &inst->src[1], &inst->src[2]})
        if (o->file == FS_FILE_GENERAL) {
          EXPECT_GE(o->reg, 0);
          EXPECT_LT(o->reg, v->virtual_grf_next);
          EXPECT_GE(o->reg_offset, 0);
          EXPECT_LT(o->reg_offset, std::max(1, v->virtual_grf_sizes[o->reg]));
        }
    v->compute_live_intervals();
    brw_fs_optimize(v.get());
    brw_fs_assign_registers(v.get());
    EXPECT_TRUE(v->failed);
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, FsOptimizeTest, ::testing::ValuesIn(brw_test::kBrwChips), brw_test::brw_chip_name);

}  // namespace
}  // namespace fs_gen_test
