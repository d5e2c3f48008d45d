// Flow control and predication: nested IF/ELSE, a loop with BREAK and
// CONT, JMPI, single-program-flow branches and the predicate forms.
#include <cmath>

#include "eu_exec/eu_exec_fixture.h"

namespace eu_exec_test {
namespace {

using eu_test::D;
using eu_test::F;
using eu_test::UW;

using FlowTest = ExecTest;

brw_reg imm(int v) { return brw_eu_imm_d(v); }

// g4 = x < 2 ? 1 : x < 4 ? 2 : 3, and g5 = 7 where x == 3 (an IF without
// ELSE), over several inputs so that some branches run on no channel.
TEST_P(FlowTest, NestedIfElse) {
  // x = 3 takes the outer IF and the inner ELSE, so g4 = 2, and then the lone IF, so g5 = 7; x = 5
  // takes the outer ELSE, so g4 = 3 and g5 stays 0.
  const int inputs[][8] = {
      {0, 1, 2, 3, 4, 5, 6, 7},
      {0, 0, 1, 0, 1, 1, 0, 0},  // every channel takes the inner IF
      {9, 8, 7, 6, 5, 4, 9, 9},  // no channel takes the outer IF
      {3, 3, 3, 3, 3, 3, 3, 3},
  };
  for (const auto &in : inputs) {
    SetUp();
    for (unsigned i = 0; i < 8; i++) {
      m.set_grf<int32_t>(2, i, in[i]);
      m.set_grf<int32_t>(5, i, 0);
    }
    brw_eu_program *q = p.get();
    brw_eu_emit_cmp(q, brw_retype(brw_null_reg(), D), BRW_CONDITIONAL_L, grf8(2, D), imm(4));
    brw_eu_insn *outer = brw_eu_emit_if(q, BRW_EXECUTE_8);
    brw_eu_emit_cmp(q, brw_retype(brw_null_reg(), D), BRW_CONDITIONAL_L, grf8(2, D), imm(2));
    brw_eu_insn *inner = brw_eu_emit_if(q, BRW_EXECUTE_8);
    brw_eu_emit_mov(q, grf8(4, D), imm(1));
    // ELSE returns the instruction that ENDIF has to close, so the variable is reassigned; the
    // inner pair is closed before the outer ELSE is emitted.
    inner = brw_eu_emit_else(q, inner);
    brw_eu_emit_mov(q, grf8(4, D), imm(2));
    brw_eu_emit_endif(q, inner);
    outer = brw_eu_emit_else(q, outer);
    brw_eu_emit_mov(q, grf8(4, D), imm(3));
    brw_eu_emit_endif(q, outer);
    brw_eu_emit_cmp(q, brw_retype(brw_null_reg(), D), BRW_CONDITIONAL_Z, grf8(2, D), imm(3));
    brw_eu_insn *lone = brw_eu_emit_if(q, BRW_EXECUTE_8);
    brw_eu_emit_mov(q, grf8(5, D), imm(7));
    brw_eu_emit_endif(q, lone);
    brw_eu_emit_mov(q, grf8(6, D), imm(9));  // after everything, on every channel
    run();
    for (unsigned i = 0; i < 8; i++) {
      SCOPED_TRACE(testing::Message() << "input " << in[i] << " channel " << i);
      EXPECT_EQ(m.grf<int32_t>(4, i), in[i] < 2 ? 1 : in[i] < 4 ? 2 : 3);
      EXPECT_EQ(m.grf<int32_t>(5, i), in[i] == 3 ? 7 : 0);
      EXPECT_EQ(m.grf<int32_t>(6, i), 9);
    }
  }
}

// for (i = 0; i < 10;) { i++; if (i > limit) break; if (i & 1) continue;
// sum += i; } per channel, the limits differing.
TEST_P(FlowTest, LoopWithBreakAndContinue) {
  // Limit 5 gives the sum 2 + 4 = 6 and leaves at i = 6 through the second BREAK; limits 10 and 20
  // never trip that one and leave at i = 10 through the first BREAK with the sum 30.
  const int limits[8] = {0, 1, 2, 3, 5, 8, 10, 20};
  // 0x5E turns channels 0, 5 and 7 off; their g4 has to keep the -1 set below through the whole
  // program.
  for (uint32_t dispatch : {0xFFu, 0x5Eu}) {
    SetUp();
    m = eu_exec::eu_machine(gen(), GetParam().g4x);
    for (unsigned i = 0; i < 8; i++) {
      m.set_grf<int32_t>(2, i, limits[i]);
      m.set_grf<int32_t>(4, i, -1);
    }
    brw_eu_program *q = p.get();
    const brw_reg null_d = brw_retype(brw_null_reg(), D);
    brw_eu_emit_mov(q, grf8(4, D), imm(0));
    brw_eu_emit_mov(q, grf8(5, D), imm(0));
    brw_eu_insn *loop = brw_eu_emit_do(q, BRW_EXECUTE_8);
    // The compare leaves predication on, which the BREAK needs; it is then switched off, or the
    // ADD would depend on the same flag.
    brw_eu_emit_cmp(q, null_d, BRW_CONDITIONAL_GE, grf8(5, D), imm(10));
    brw_eu_insn *break1 = brw_eu_emit_break(q, 0);
    brw_eu_set_predicate_control(q, BRW_PREDICATE_NONE);
    brw_eu_emit_add(q, grf8(5, D), grf8(5, D), imm(1));
    brw_eu_emit_cmp(q, null_d, BRW_CONDITIONAL_G, grf8(5, D), grf8(2, D));
    brw_eu_insn *limit_if = brw_eu_emit_if(q, BRW_EXECUTE_8);
    // This BREAK sits inside one IF, hence the 1 where the first BREAK passes 0.
    brw_eu_insn *break2 = brw_eu_emit_break(q, 1);
    brw_eu_emit_endif(q, limit_if);
    brw_eu_emit_and(q, grf8(6, D), grf8(5, D), imm(1));
    brw_eu_emit_cmp(q, null_d, BRW_CONDITIONAL_NZ, grf8(6, D), imm(0));
    brw_eu_insn *cont = gen() == 6 ? brw_eu_emit_cont_jump(q, loop) : brw_eu_emit_cont_pop(q, 0);
    brw_eu_set_predicate_control(q, BRW_PREDICATE_NONE);
    brw_eu_emit_add(q, grf8(4, D), grf8(4, D), grf8(5, D));
    brw_eu_insn *w = brw_eu_emit_while(q, loop);
    // Placed after the WHILE, this copies i on the channels that broke out as well, so g7 shows
    // that they were enabled again at the loop's exit.
    brw_eu_emit_mov(q, grf8(7, D), grf8(5, D));
    if (gen() == 6) {
      brw_eu_patch_break_cont(q);
    } else {
      // What the compiler closing the loop fills in: BREAK past the WHILE,
      // CONT onto it.
      for (brw_eu_insn *b : {break1, break2})
        b->set(BRW_INSN_JUMP_COUNT, uint32_t(br() * (w - b + 1)));
      // Counts run from the branching instruction itself, br() units to an instruction: with the
      // ADD between CONT and WHILE the distance is 2, so the count is 2 on generation 4 and 4 on
      // generation 5.
      cont->set(BRW_INSN_JUMP_COUNT, uint32_t(br() * (w - cont)));
    }
    run(8, dispatch);
    for (unsigned c = 0; c < 8; c++) {
      SCOPED_TRACE(testing::Message() << "channel " << c << " dispatch " << dispatch);
      int i = 0, sum = 0;
      while (i < 10) {
        i++;
        if (i > limits[c])
          break;
        if (i & 1)
          continue;
        sum += i;
      }
      if (!(dispatch >> c & 1)) {
        EXPECT_EQ(m.grf<int32_t>(4, c), -1);
        continue;
      }
      EXPECT_EQ(m.grf<int32_t>(4, c), sum);
      EXPECT_EQ(m.grf<int32_t>(7, c), i);
    }
  }
}

// A predicated WHILE: do { x *= 2 } while (x < limit).
TEST_P(FlowTest, PredicatedWhile) {
  // The body runs before the test, so limits 1 and 0.5 still give 2; 64 stops at exactly 64
  // because the compare is strict, and 65 goes on to 128.
  const float limit[8] = {1, 2, 3, 10, 100, 0.5f, 64, 65};
  for (unsigned i = 0; i < 8; i++) {
    m.set_grf<float>(2, i, limit[i]);
    m.set_grf<float>(3, i, 1.0f);
  }
  brw_eu_program *q = p.get();
  brw_eu_insn *loop = brw_eu_emit_do(q, BRW_EXECUTE_8);
  brw_eu_emit_mul(q, grf8(3, F), grf8(3, F), brw_eu_imm_f(2.0f));
  // No predicate is set by hand: the compare leaves it on for the WHILE, and channels whose flag
  // is clear drop out while the rest go round again.
  brw_eu_emit_cmp(q, brw_null_reg(), BRW_CONDITIONAL_L, grf8(3, F), grf8(2, F));
  brw_eu_emit_while(q, loop);
  run();
  for (unsigned i = 0; i < 8; i++) {
    float x = 1;
    do
      x *= 2;
    while (x < limit[i]);
    EXPECT_EQ(m.grf<float>(3, i), x) << "channel " << i;
  }
}

// With 0 in g2 the jump is taken, both MOVs are skipped, g4 keeps the new machine's 0 and g5 = 10.
// With 5 it falls through, g4 ends as 3 and g5 = 13.
TEST_P(FlowTest, JmpiSkipsWhenItsPredicateHolds) {
  for (int start : {0, 5}) {
    SetUp();
    m = eu_exec::eu_machine(gen(), GetParam().g4x);
    m.set_grf<int32_t>(2, 0, start);
    brw_eu_program *q = p.get();
    brw_eu_emit_cmp(q, brw_vec1(brw_retype(brw_null_reg(), D)), BRW_CONDITIONAL_Z, brw_vec1(grf8(2, D)), imm(0));
    // The distance starts as 0 and is filled in by the patch call, which has to come before the
    // ADD is emitted so that the jump lands on the ADD.
    brw_eu_insn *jump = brw_eu_emit_jmpi(q, brw_ip_reg(), brw_ip_reg(), imm(0));
    brw_eu_emit_mov(q, grf8(4, D), imm(2));
    brw_eu_emit_mov(q, grf8(4, D), imm(3));
    brw_eu_patch_jump_to_end(q, jump);
    brw_eu_emit_add(q, grf8(5, D), grf8(4, D), imm(10));
    run();
    EXPECT_EQ(m.grf<int32_t>(4, 0), start == 0 ? 0 : 3);
    EXPECT_EQ(m.grf<int32_t>(5, 0), start == 0 ? 10 : 13);
  }
}

// Single program flow: IF, ELSE and WHILE as additions to IP.
TEST_P(FlowTest, SingleProgramFlowBranches) {
  if (gen() == 6)
    GTEST_SKIP() << "generation 6 branches carry their own jump counts";
  // x = 3 takes the IF, and its loop ends after one pass with g5 = 3; x = 7 takes the ELSE and
  // loops through 3, 6 and 9.
  for (int x : {3, 7}) {
    SetUp();
    m = eu_exec::eu_machine(gen(), GetParam().g4x);
    m.set_grf<int32_t>(2, 0, x);
    brw_eu_program *q = p.get();
    // Set before the branches are emitted, because it changes what the emitters produce for them.
    q->spf_mode = true;
    const brw_reg g4 = brw_vec1(grf8(4, D)), g5 = brw_vec1(grf8(5, D));
    brw_eu_emit_cmp(q, brw_vec1(brw_retype(brw_null_reg(), D)), BRW_CONDITIONAL_L, brw_vec1(grf8(2, D)), imm(5));
    brw_eu_insn *branch = brw_eu_emit_if(q, BRW_EXECUTE_1);
    brw_eu_emit_mov(q, g4, imm(1));
    branch = brw_eu_emit_else(q, branch);
    brw_eu_emit_mov(q, g4, imm(2));
    brw_eu_emit_endif(q, branch);
    // do { g5 += 3 } while (g5 < x)
    brw_eu_emit_mov(q, g5, imm(0));
    brw_eu_insn *loop = brw_eu_emit_do(q, BRW_EXECUTE_1);
    brw_eu_emit_add(q, g5, g5, imm(3));
    brw_eu_emit_cmp(q, brw_vec1(brw_retype(brw_null_reg(), D)), BRW_CONDITIONAL_L, g5, brw_vec1(grf8(2, D)));
    brw_eu_emit_while(q, loop)->set(BRW_INSN_PRED_CONTROL, BRW_PREDICATE_NORMAL);
    run();
    EXPECT_EQ(m.grf<int32_t>(4, 0), x < 5 ? 1 : 2);
    EXPECT_EQ(m.grf<int32_t>(5, 0), x == 3 ? 3 : 9);
  }
}

// SIMD16 IF/ELSE: the halves diverge differently.
TEST_P(FlowTest, Simd16IfElse) {
  // Channels 0, 3, 6, 9, 12 and 15 hold their own number and pass the compare with 50, the others
  // hold 100. In the second register that is elements 1, 4 and 7, so the two halves get different
  // masks.
  for (unsigned i = 0; i < 16; i++)
    m.set_grf<int32_t>(2 + i / 8, i % 8, int32_t(i % 3 == 0 ? i : 100));
  brw_eu_program *q = p.get();
  brw_eu_set_compression(q, BRW_COMPRESSION_COMPRESSED);
  brw_eu_emit_cmp(q, brw_retype(brw_null_reg(), D), BRW_CONDITIONAL_L, grf8(2, D), imm(50));
  brw_eu_insn *branch = brw_eu_emit_if(q, BRW_EXECUTE_16);
  brw_eu_emit_add(q, grf8(4, D), grf8(2, D), imm(1));
  branch = brw_eu_emit_else(q, branch);
  brw_eu_emit_mov(q, grf8(4, D), imm(-1));
  brw_eu_emit_endif(q, branch);
  // Channel 15 is left out of the dispatch although its value would take the IF; element 7 of g5
  // must therefore stay 0.
  run(16, 0x7FFF);
  for (unsigned i = 0; i < 15; i++)
    EXPECT_EQ(m.grf<int32_t>(4 + i / 8, i % 8), i % 3 == 0 ? int32_t(i) + 1 : -1) << i;
  EXPECT_EQ(m.grf<int32_t>(5, 7), 0);
}

// Generation 6 resumes broken channels at the BREAK's UIP: one that does
// not point past the loop's WHILE stops the run.
TEST_P(FlowTest, BreakResumingInsideTheLoopStops) {
  if (gen() != 6)
    GTEST_SKIP() << "UIP is generation 6's";
  brw_eu_program *q = p.get();
  brw_eu_insn *loop = brw_eu_emit_do(q, BRW_EXECUTE_8);
  brw_eu_emit_add(q, grf8(4, D), grf8(4, D), imm(1));
  brw_eu_emit_cmp(q, brw_retype(brw_null_reg(), D), BRW_CONDITIONAL_GE, grf8(4, D), imm(3));
  brw_eu_insn *brk = brw_eu_emit_break(q, 0);
  brw_eu_set_predicate_control(q, BRW_PREDICATE_NONE);
  brw_eu_emit_while(q, loop);
  brw_eu_patch_break_cont(q);
  // Two units are one instruction on generation 6, so BREAK, instruction 2 after ADD and CMP, now
  // resumes at 3, which is the WHILE itself and not past it. This has to follow the patch call,
  // which fills in the branch targets.
  brk->set(BRW_INSN_BRANCH_UIP, 2);
  const std::string error = run_fault();
  EXPECT_NE(error.find("BREAK resumes at instruction 3"), std::string::npos) << error;
}

// Nothing in the loop is predicated, so it has no exit of its own and the step limit has to end
// the run.
TEST_P(FlowTest, RunawayLoopStops) {
  brw_eu_program *q = p.get();
  brw_eu_insn *loop = brw_eu_emit_do(q, BRW_EXECUTE_8);
  brw_eu_emit_add(q, grf8(4, D), grf8(4, D), imm(1));
  brw_eu_emit_while(q, loop);
  m.step_limit = 1000;
  const std::string error = run_fault();
  EXPECT_NE(error.find("still running after 1000 instructions"), std::string::npos) << error;
}

// Predicate forms read from a fixed flag value.
struct predicate_case {
  const char *name;
  bool align16;
  unsigned control;
  // Inverts the outcome after the bits of a group are combined: all4h inverse holds when the four
  // bits are not all set.
  bool inverse;
  bool (*want)(uint16_t flag, unsigned ch);
};
// For flag 0x2F any2h holds on channels 0 to 5, since bit 5 alone carries the pair 4 and 5; all4h
// holds on 0 to 3; align16 .y reads bit 1 for channels 0 to 3 and bit 5 for 4 to 7, both set.
const predicate_case kPredicates[] = {
    {"normal", false, BRW_PREDICATE_NORMAL, false, [](uint16_t f, unsigned c) { return (f >> c & 1) != 0; }},
    {"inverse", false, BRW_PREDICATE_NORMAL, true, [](uint16_t f, unsigned c) { return (f >> c & 1) == 0; }},
    {"any2h", false, 4, false, [](uint16_t f, unsigned c) { return (f >> (c & ~1u) & 3) != 0; }},
    {"all4h", false, 7, false, [](uint16_t f, unsigned c) { return (f >> (c & ~3u) & 15) == 15; }},
    {"any8h", false, 8, false, [](uint16_t f, unsigned) { return (f & 0xFF) != 0; }},
    {"align16 .y", true, 3, false, [](uint16_t f, unsigned c) { return (f >> ((c & ~3u) + 1) & 1) != 0; }},
    {"align16 any4h", true, 6, false, [](uint16_t f, unsigned c) { return (f >> (c & ~3u) & 15) != 0; }},
    {"align16 all4h inverse", true, 7, true, [](uint16_t f, unsigned c) { return (f >> (c & ~3u) & 15) != 15; }},
};

TEST_P(FlowTest, PredicateForms) {
  for (uint16_t flag : {uint16_t(0x2F), uint16_t(0xF0), uint16_t(0x81)}) {
    for (const predicate_case &c : kPredicates) {
      SCOPED_TRACE(testing::Message() << c.name << " flag " << flag);
      SetUp();
      m = eu_exec::eu_machine(gen(), GetParam().g4x);
      brw_eu_program *q = p.get();
      brw_eu_emit_mov(q, brw_flag_reg(), brw_eu_imm_uw(flag));
      // g4 is cleared on all channels first, so a 0 after the run means that the predicated MOV
      // skipped the channel.
      brw_eu_emit_mov(q, grf8(4, D), imm(0));
      if (c.align16)
        brw_eu_set_access_mode(q, BRW_ALIGN_16);
      brw_eu_insn *mov = brw_eu_emit_mov(q, grf8(4, D), imm(1));
      mov->set(BRW_INSN_PRED_CONTROL, c.control);
      mov->set(BRW_INSN_PRED_INVERSE, c.inverse);
      // SEL chooses by the predicate on every channel.
      brw_eu_emit_mov(q, grf8(6, D), imm(10));
      brw_eu_insn *sel = brw_eu_emit_sel(q, grf8(5, D), grf8(6, D), imm(20));
      sel->set(BRW_INSN_PRED_CONTROL, c.control);
      sel->set(BRW_INSN_PRED_INVERSE, c.inverse);
      run();
      for (unsigned ch = 0; ch < 8; ch++) {
        EXPECT_EQ(m.grf<int32_t>(4, ch), c.want(flag, ch) ? 1 : 0) << "channel " << ch;
        EXPECT_EQ(m.grf<int32_t>(5, ch), c.want(flag, ch) ? 10 : 20) << "channel " << ch;
      }
    }
  }
}

// A conditional modifier on arithmetic flags its result; SEL with one
// picks the minimum.
TEST_P(FlowTest, ConditionalModifiers) {
  // The sums are 1, 0, 0, 5, -7, 1, NaN and 0, so the flag gets bits 0, 3 and 5, which is 0x29;
  // the NaN sum counts as not greater.
  const float a[8] = {1, -1, 0, 2, -3, 0.5f, NAN, 4};
  const float b[8] = {0, 1, 0, 3, -4, 0.5f, 1, -4};
  for (unsigned i = 0; i < 8; i++) {
    m.set_grf<float>(2, i, a[i]);
    m.set_grf<float>(3, i, b[i]);
  }
  brw_eu_program *q = p.get();
  // The modifier goes onto the ADD and leaves the instruction after it predicated, so g5 stays at
  // its initial 0 where the sum is not positive.
  brw_eu_set_conditional_mod(q, BRW_CONDITIONAL_G);
  brw_eu_emit_add(q, grf8(4, F), grf8(2, F), grf8(3, F));
  brw_eu_emit_mov(q, grf8(5, F), brw_eu_imm_f(1.0f));  // predicated on the flag
  brw_eu_set_predicate_control(q, BRW_PREDICATE_NONE);
  // The flag is copied to g6, where the final check reads it; execution size 1 makes that a single
  // word.
  brw_eu_emit_mov(q, brw_retype(brw_vec1(brw_vec8_grf(6, 0)), UW), brw_flag_reg())
      ->set(BRW_INSN_EXEC_SIZE, BRW_EXECUTE_1);
  if (gen() == 6) {
    brw_eu_insn *sel = brw_eu_emit_sel(q, grf8(7, F), grf8(2, F), grf8(3, F));
    sel->set(BRW_INSN_COND_MOD, BRW_CONDITIONAL_L);
  }
  run();
  uint16_t want = 0;
  for (unsigned i = 0; i < 8; i++) {
    const bool g = a[i] + b[i] > 0;
    want |= uint16_t(g << i);
    EXPECT_EQ(m.grf<float>(5, i), g ? 1.0f : 0.0f) << i;
    if (gen() == 6 && !std::isnan(a[i])) {
      EXPECT_EQ(m.grf<float>(7, i), a[i] < b[i] ? a[i] : b[i]) << i;
    }
  }
  EXPECT_EQ(m.grf<uint16_t>(6, 0), want);
}

INSTANTIATE_TEST_SUITE_P(Chips, FlowTest, testing::ValuesIn(eu_test::kChips), eu_test::chip_name);

}  // namespace
}  // namespace eu_exec_test
