// Register allocation of the GLSL fragment backend: values that are live
// at once get disjoint GRFs above the payload, the PLN deltas an even pair,
// and a list that does not fit spills to scratch (generations 4 and 5)
// and still computes its colours on the EU executor.
#include <algorithm>
#include <vector>

#include "fs_gen_fixture.h"

namespace fs_gen_test {
namespace {

class FsRegAllocTest : public FsGenTest {
 public:
  struct value {
    fs_operand reg;
    int size;
    std::vector<fs_instruction *> writes;  // one per register of the value
  };

  // Values of the given sizes, register j of value k holding x + 10k + j,
  // all live until one sum reads them; the sum goes to red.
  std::vector<value> live_together(const std::vector<int> &sizes) {
    std::vector<value> values;
    for (size_t k = 0; k < sizes.size(); k++) {
      value val{vgrf(sizes[k]), sizes[k], {}};
      for (int j = 0; j < val.size; j++)
        val.writes.push_back(
            emit(BRW_OPCODE_ADD, val.reg.at_offset(j), input(0), fs_operand(float(10 * k + size_t(j)))));
      values.push_back(val);
    }
    // The sum starts from the first single register and reads wide values
    // last, so no more than the values themselves are ever live.
    std::vector<fs_operand> regs;
    for (int pass = 0; pass < 2; pass++)
      for (const value &val : values)
        if ((val.size == 1) == (pass == 0))
          for (int j = 0; j < val.size; j++)
            regs.push_back(val.reg.at_offset(j));
    fs_operand sum = regs.empty() ? fs_operand(0.0f) : regs[0];
    for (size_t i = 1; i < regs.size(); i++) {
      const fs_operand next = vgrf();
      emit(BRW_OPCODE_ADD, next, sum, regs[i]);
      sum = next;
    }
    write_colour({sum, input(0), input(0), input(0)});
    return values;
  }

  static float expected_sum(const std::vector<int> &sizes, unsigned p) {
    double s = 0;
    for (size_t k = 0; k < sizes.size(); k++)
      for (int j = 0; j < sizes[k]; j++)
        s += double(input_value(0, p)) + double(10 * k + size_t(j));
    return float(s);
  }

  void check_sum(eu_exec::eu_machine &m, const std::vector<int> &sizes) {
    ASSERT_EQ(m.rt_writes.size(), 1u);
    for (unsigned p = 0; p < kPixels; p++) {
      const float want = expected_sum(sizes, p);
      EXPECT_NEAR(m.rt_writes[0].colours[p][0], want, 1e-6f * std::fabs(want)) << "pixel " << p;
    }
  }

  // The first GRF of each value after allocation.
  static std::vector<int> first_grfs(const std::vector<value> &values) {
    std::vector<int> grfs;
    for (const value &val : values) {
      const int base = val.writes[0]->dst.hw_reg;
      for (int j = 0; j < val.size; j++)
        EXPECT_EQ(val.writes[size_t(j)]->dst.hw_reg, base + j) << "value registers are adjacent";
      grfs.push_back(base);
    }
    return grfs;
  }
};

TEST_P(FsRegAllocTest, LiveValuesGetDisjointRegistersAboveThePayload) {
  const std::vector<int> sizes = {1, 4, 1, 2, 3, 1, 4, 2};
  const std::vector<value> values = live_together(sizes);
  eu_exec::eu_machine m(gen(), GetParam().id == 0x2a42);
  ASSERT_TRUE(run(m).ok);
  check_sum(m, sizes);

  const std::vector<int> grfs = first_grfs(values);
  for (size_t a = 0; a < values.size(); a++) {
    EXPECT_GE(grfs[a], int(kFirstFree));
    EXPECT_LE(grfs[a] + values[a].size, 128);
    for (size_t b = 0; b < a; b++) {
      const bool apart = grfs[a] + values[a].size <= grfs[b] || grfs[b] + values[b].size <= grfs[a];
      EXPECT_TRUE(apart) << "values " << a << " and " << b;
    }
  }
  EXPECT_GE(v->grf_used, int(kFirstFree) + 18);
  EXPECT_LE(v->grf_used, 128);
}

// With the first free register at 10, 118 GRFs are left: a size-4 value
// and 114 single registers fill them exactly.
TEST_P(FsRegAllocTest, AFullRegisterFileUsesG10ToG127) {
  v->first_non_payload_grf = 10;
  std::vector<int> sizes(115, 1);
  sizes[0] = 4;
  const std::vector<value> values = live_together(sizes);
  eu_exec::eu_machine m(gen(), GetParam().id == 0x2a42);
  ASSERT_TRUE(run(m).ok);
  check_sum(m, sizes);
  const std::vector<int> grfs = first_grfs(values);
  EXPECT_EQ(*std::min_element(grfs.begin(), grfs.end()), 10);
  EXPECT_EQ(*std::max_element(grfs.begin(), grfs.end()), 127);
  EXPECT_LE(grfs[0], 124);
  EXPECT_EQ(v->grf_used, 128);
  EXPECT_EQ(c->spill_space, 0u);
}

TEST_P(FsRegAllocTest, PlaneDeltasLandOnAnEvenPair) {
  if (!brw->plane_insn || gen() == 6)
    GTEST_SKIP() << "PLN needs an even pair on G4x and Ironlake only";
  for (int before = 0; before < 4; before++) {
    SCOPED_TRACE(before);
    TearDown();
    SetUp();
    std::vector<int> sizes(size_t(before), 1);
    const fs_operand deltas = vgrf(2);
    v->delta_x = deltas;
    v->delta_y = deltas.at_offset(1);
    fs_instruction *dx = emit(BRW_OPCODE_MOV, deltas, fixed(kDeltaGrf));
    emit(BRW_OPCODE_MOV, deltas.at_offset(1), fixed(kDeltaGrf + 1));
    const fs_operand lit = vgrf();
    emit(FS_OP_LINEAR_INTERP, lit, deltas, deltas.at_offset(1), fs_operand(brw_vec1_grf(kSetupGrf, 0)));
    live_together(sizes);
    v->first_non_payload_grf = 11;  // odd
    ASSERT_TRUE(brw_fs_assign_registers(v.get()));
    EXPECT_EQ(dx->dst.hw_reg % 2, 0) << dx->dst.hw_reg;
    v->generate_native_code();
    bool pln = false;
    for (unsigned i = 0; i < c->func.insn_count; i++)
      pln |= c->func.instructions[i].get(BRW_INSN_OPCODE) == BRW_OPCODE_PLN;
    EXPECT_TRUE(pln);
  }
}

// 130 values live at once cannot fit in the 117 GRFs above g11.
TEST_P(FsRegAllocTest, PressureSpillsToScratchBelowGeneration6) {
  const std::vector<int> sizes(130, 1);
  live_together(sizes);
  if (gen() == 6) {
    EXPECT_FALSE(brw_fs_assign_registers(v.get()));
    EXPECT_TRUE(v->failed);
    return;
  }
  eu_exec::eu_machine m(gen(), GetParam().id == 0x2a42);
  ASSERT_TRUE(run(m).ok);
  check_sum(m, sizes);
  EXPECT_GE(c->spill_space, 13u * 32u);
  EXPECT_EQ(c->spill_space % 32, 0u);
  unsigned writes = 0, reads = 0;
  for (const fs_instruction *inst : v->instructions.items<fs_instruction>()) {
    writes += inst->opcode == FS_OP_SCRATCH_WRITE;
    reads += inst->opcode == FS_OP_SCRATCH_READ;
  }
  EXPECT_EQ(writes * 32, c->spill_space);  // one write per spilled register
  EXPECT_EQ(reads, writes);                // each read once, by the sum
}

TEST_P(FsRegAllocTest, SpillingGivesEveryUseItsOwnRegister) {
  const fs_operand r = vgrf(), wide = vgrf(2), t = vgrf();
  emit(BRW_OPCODE_MOV, r, input(0));
  emit(BRW_OPCODE_ADD, t, r, r);
  emit(BRW_OPCODE_MUL, t, t, r);
  emit_predicated(BRW_OPCODE_MOV, r, input(1));
  emit(BRW_OPCODE_MOV, wide.at_offset(1), r);
  c->spill_space = 64;
  v->spill_register(r.reg);
  EXPECT_EQ(c->spill_space, 96u);
  v->spill_register(wide.reg);
  EXPECT_EQ(c->spill_space, 160u);
  EXPECT_EQ(list(),
            "mov vgrf4:F, g5:F\n"
            "scratch_write null:F, vgrf4:F m14 mlen 2 offset 64\n"
            "scratch_read vgrf5:F m14 mlen 1 offset 64\n"
            "scratch_read vgrf6:F m14 mlen 1 offset 64\n"
            "add vgrf3:F, vgrf5:F, vgrf6:F\n"
            "scratch_read vgrf7:F m14 mlen 1 offset 64\n"
            "mul vgrf3:F, vgrf3:F, vgrf7:F\n"
            "scratch_read vgrf8:F m14 mlen 1 offset 64\n"
            "(+f0) mov vgrf8:F, g6:F\n"
            "scratch_write null:F, vgrf8:F m14 mlen 2 offset 64\n"
            "scratch_read vgrf9:F m14 mlen 1 offset 64\n"
            "scratch_read vgrf10:F m14 mlen 1 offset 96\n"
            "scratch_read vgrf10+1:F m14 mlen 1 offset 128\n"
            "mov vgrf10+1:F, vgrf9:F\n"
            "scratch_write null:F, vgrf10:F m14 mlen 2 offset 96\n"
            "scratch_write null:F, vgrf10+1:F m14 mlen 2 offset 128\n");
}

TEST_P(FsRegAllocTest, ValuesTooLargeForTheFileFailTheCompile) {
  const fs_operand big = vgrf(128 - int(kFirstFree));
  emit(BRW_OPCODE_MOV, big, input(0));
  emit(BRW_OPCODE_MOV, mrf(2), big);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(brw_fs_assign_registers(v.get()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Object too large to register allocate.\n");
  EXPECT_TRUE(v->failed);
}

INSTANTIATE_TEST_SUITE_P(Chips, FsRegAllocTest, ::testing::ValuesIn(brw_test::kBrwChips), brw_test::brw_chip_name);

}  // namespace
}  // namespace fs_gen_test
