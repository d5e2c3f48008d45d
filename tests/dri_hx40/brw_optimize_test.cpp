// The peephole passes on small programs: the program computes the same
// before and after, and the passes drop what they may drop and keep the
// rest.
#include <cstring>
#include <vector>

#include "eu_exec/eu_exec_fixture.h"

namespace eu_exec_test {
namespace {

using eu_test::F;

class Optimize : public ExecTest {
 protected:
  // Runs a copy of the program as it stands on a fresh machine with the
  // given general registers, and returns the message registers m1-m7.
  std::vector<float> run_copy(const std::vector<std::pair<unsigned, float>> &grf_fill) {
    std::vector<brw_eu_insn> code(p->instructions, p->instructions + p->insn_count);
    eu_exec::eu_machine machine(gen(), GetParam().g4x);
    for (unsigned r = 0; r < 16; r++)
      for (unsigned e = 0; e < 8; e++)
        machine.set_grf<float>(r, e, float(r * 10 + e));
    for (const auto &[reg, v] : grf_fill)
      for (unsigned e = 0; e < 8; e++)
        machine.set_grf<float>(reg, e, v + float(e));
    const eu_exec::eu_run_result r = machine.run(code.data(), unsigned(code.size()), 16);
    EXPECT_TRUE(r.ok) << r.error;
    std::vector<float> out;
    for (unsigned reg = 1; reg < 8; reg++)
      for (unsigned e = 0; e < 8; e++)
        out.push_back(machine.mrf<float>(reg, e));
    return out;
  }
  brw_eu_program *q() { return p.get(); }
};
INSTANTIATE_TEST_SUITE_P(Chips, Optimize, ::testing::ValuesIn(eu_test::kChips), eu_test::chip_name);

brw_reg g(unsigned nr) { return brw_vec8_grf(nr, 0); }
brw_reg mr(unsigned nr) { return brw_message_reg(nr); }

void dp4(brw_eu_program *p, unsigned mask, brw_reg src0) { brw_eu_emit_dp4(p, brw_writemask(g(5), mask), src0, g(3)); }

TEST_P(Optimize, Dp4PairsIssueWithoutWaiting) {
  brw_eu_set_access_mode(q(), BRW_ALIGN_16);
  dp4(q(), BRW_WRITEMASK_X, g(2));
  dp4(q(), BRW_WRITEMASK_Y, g(2));
  dp4(q(), BRW_WRITEMASK_Z, g(4));
  dp4(q(), BRW_WRITEMASK_W, g(2));
  brw_eu_emit_mov(q(), g(7), g(2));
  // Not pairs: the same channel twice, then a second reading its own
  // destination.
  dp4(q(), BRW_WRITEMASK_X, g(2));
  dp4(q(), BRW_WRITEMASK_X, g(2));
  dp4(q(), BRW_WRITEMASK_Y, g(5));
  brw_mark_dp4_pairs(q());
  const unsigned want[8] = {1, 3, 3, 2, 0, 0, 0, 0};
  for (unsigned i = 0; i < 8; i++)
    EXPECT_EQ(insn(i).get(BRW_INSN_DEP_CONTROL), want[i]) << "instruction " << i;
  EXPECT_EQ(p->insn_count, 8u);
}

TEST_P(Optimize, RepeatedMessageWritesGo) {
  brw_eu_emit_mov(q(), mr(1), g(4));
  brw_eu_emit_add(q(), g(6), g(2), g(3));
  brw_eu_emit_mov(q(), mr(1), g(4));  // the same value: dropped
  brw_eu_emit_mov(q(), mr(2), g(6));
  brw_eu_emit_add(q(), g(5), g(2), g(2));  // writes the pair g4-g5
  brw_eu_emit_mov(q(), mr(1), g(4));       // kept
  brw_eu_emit_mov(q(), mr(4), g(6));
  brw_eu_emit_mov(q(), mr(2), g(6));  // m2 still holds it: dropped
  const auto before = run_copy({});
  const uint32_t count = p->insn_count;
  brw_drop_repeated_mrf_writes(q());
  EXPECT_EQ(p->insn_count, count - 2);
  EXPECT_EQ(run_copy({}), before);
}

// The ADD computes into m2-m3 directly when nothing between reads or
// writes what the move carries, and g10-g11 die before they are read again.
TEST_P(Optimize, ArithmeticWritesTheMessageRegisterDirectly) {
  struct move_case {
    const char *name;
    bool later_read;  // g11 read after the move
    bool between_write;
    bool rewritten;
  };
  const move_case cases[] = {
      {"clean", false, false, true},
      {"g11_read_later", true, false, false},
      {"m3_written_between", false, true, false},
  };
  for (const move_case &t : cases) {
    SCOPED_TRACE(t.name);
    SetUp();
    brw_eu_set_compression(q(), BRW_COMPRESSION_COMPRESSED);
    brw_eu_emit_add(q(), g(10), g(2), g(4));
    if (t.between_write) {
      brw_eu_set_compression(q(), BRW_COMPRESSION_NONE);
      brw_eu_emit_mov(q(), mr(3), g(6));
      brw_eu_set_compression(q(), BRW_COMPRESSION_COMPRESSED);
    }
    brw_eu_emit_mov(q(), mr(2), g(10));
    brw_eu_emit_mul(q(), g(12), g(6), g(6));
    if (t.later_read)
      brw_eu_emit_add(q(), g(14), brw_vec8_grf(11, 0), g(2));
    brw_eu_emit_mov(q(), mr(4), g(14));
    brw_eu_emit_add(q(), g(10), g(6), g(2));  // g10-g11 die here
    brw_eu_emit_mov(q(), mr(6), g(10));
    const auto before = run_copy({{2, 1.5f}, {4, -3.0f}});
    const std::vector<brw_eu_insn> original(p->instructions, p->instructions + p->insn_count);
    brw_remove_grf_to_mrf_moves(q());
    EXPECT_EQ(run_copy({{2, 1.5f}, {4, -3.0f}}), before);
    if (!t.rewritten) {
      // The first ADD and its move stay; the later pairs are rewritten.
      EXPECT_EQ(insn(0).get(BRW_INSN_DST_FILE), unsigned(BRW_GENERAL_REGISTER_FILE));
      EXPECT_EQ(std::memcmp(&insn(t.between_write ? 2 : 1), &original[t.between_write ? 2 : 1], 16), 0);
      EXPECT_LT(p->insn_count, original.size());
      continue;
    }
    EXPECT_EQ(p->insn_count, original.size() - 2);
    EXPECT_EQ(insn(0).get(BRW_INSN_OPCODE), unsigned(BRW_OPCODE_ADD));
    EXPECT_EQ(insn(0).get(BRW_INSN_DST_FILE), unsigned(BRW_MESSAGE_REGISTER_FILE));
    EXPECT_EQ(insn(0).get(BRW_INSN_DST_NR), 2u);
  }
}

}  // namespace
}  // namespace eu_exec_test
