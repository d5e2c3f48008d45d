// The instruction optimiser: small vertex programs run through the
// interpreter before and after optimisation over a table of inputs must
// give the same outputs, and lose the instructions and temporaries the
// passes remove. Listings are compared where the passes fix the result.
#include "program/prog_optimize.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "program/prog_execute.h"
#include "program_fixture.h"
#include "program_listing.h"

namespace {

// Builds small programs from a compact notation, optimises them and checks the result by running
// it, by listing it or by looking at single registers. The helpers make reg and insn_spec values,
// fill turns one spec into a prog_insn, and OptimizeTest::build assembles a program that the
// fixture releases in TearDown. optimise_and_compare clones the program first, because the
// optimiser works in place, then runs both versions on each row of input_table. Programs that
// cannot usefully be run go to the optimiser directly. Branch targets are indexes into the spec
// list, so inserting a spec means adjusting them.
struct reg {
  prog_reg_file file;
  int32_t index;
  uint32_t swizzle_or_mask;  // a source's swizzle, a destination's write mask
  uint32_t negate;
  bool relative;
};

// The default ~0u means "everything" and is resolved by fill: a full write mask if the register is
// the destination, the identity swizzle if it is a source. That lets T serve in either position.
reg T(int32_t i, uint32_t s = ~0u) { return {PROGRAM_TEMPORARY, i, s, 0, false}; }
reg IN(int32_t i, uint32_t s = ~0u) { return {PROGRAM_INPUT, i, s, 0, false}; }
reg OUT(int32_t i, uint32_t m = ~0u) { return {PROGRAM_OUTPUT, i, m, 0, false}; }
// One bit per channel, x lowest: the default 0xF negates all four and 0x1 only x. The register is
// taken by value, so the caller's copy is untouched.
reg neg(reg r, uint32_t mask = 0xF) {
  r.negate = mask;
  return r;
}
reg rel(reg r) {
  r.relative = true;
  return r;
}

constexpr uint32_t swz(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return MAKE_SWIZZLE4(a, b, c, d); }

struct insn_spec {
  prog_opcode op;
  std::vector<reg> regs;  // destination first when the opcode has one
  // An index into the program's instructions; -1 for an instruction that does not branch.
  int32_t target = -1;
  uint32_t cond_mask = COND_TR;
  bool cond_update = false;
};

insn_spec op(prog_opcode o, std::initializer_list<reg> regs) { return {o, regs}; }
insn_spec branch(prog_opcode o, int32_t target) { return {o, {}, target}; }
// Works on a copy and returns it, so cond and sets_cc can wrap op or branch, or each other, inside
// an initialiser list.
insn_spec cond(insn_spec s, uint32_t mask) {
  s.cond_mask = mask;
  return s;
}
insn_spec sets_cc(insn_spec s) {
  s.cond_update = true;
  return s;
}

// Sets only the fields a spec describes; the rest keep what the instruction array already held.
void fill(prog_insn &insn, const insn_spec &spec) {
  insn.Opcode = spec.op;
  insn.BranchTarget = spec.target;
  insn.CondUpdate = spec.cond_update;
  insn.DstReg.CondMask = spec.cond_mask;
  // Every channel tests the x condition code, so an instruction that updates only x is enough to
  // steer a later conditional write or BRK.
  insn.DstReg.CondSwizzle = SWIZZLE_XXXX;
  size_t r = 0;
  // The opcode decides what the first register is. ADD takes it as the destination, while IF has
  // none and its first register goes to source 0.
  if (_vorn_opcode_dest_count(spec.op) && r < spec.regs.size()) {
    const reg &d = spec.regs[r++];
    insn.DstReg.File = d.file;
    insn.DstReg.Index = static_cast<uint32_t>(d.index);
    insn.DstReg.WriteMask = d.swizzle_or_mask == ~0u ? uint32_t{WRITEMASK_XYZW} : d.swizzle_or_mask;
  }
  // r carries on after the destination while s starts at 0: for {T(2), T(1), IN(1)}, T(1) becomes
  // source 0 and IN(1) source 1.
  for (unsigned s = 0; r < spec.regs.size(); s++, r++) {
    const reg &src = spec.regs[r];
    insn.SrcReg[s].File = src.file;
    insn.SrcReg[s].Index = src.index;
    insn.SrcReg[s].Swizzle = src.swizzle_or_mask == ~0u ? SWIZZLE_NOOP : src.swizzle_or_mask;
    insn.SrcReg[s].NegateMask = src.negate;
    insn.SrcReg[s].RelAddr = src.relative;
  }
}

using vec4 = std::array<float, 4>;
struct inputs {
  vec4 in[3];
};

// The third vector steers control flow: its x is 0 in the first row and 1 in the others, so an IF
// on it goes both ways, and its y of -1 steps the loop counter. Changing these values can leave a
// branch untested or a loop running longer.
const inputs input_table[] = {
    {{{1.0f, 2.0f, 3.0f, 4.0f}, {0.5f, -1.0f, 8.0f, 2.0f}, {0.0f, -1.0f, -1.0f, -1.0f}}},
    {{{-3.0f, 0.25f, 10.0f, -2.0f}, {4.0f, 4.0f, -0.5f, 1.0f}, {1.0f, -1.0f, -1.0f, -1.0f}}},
    {{{10.0f, -7.0f, 0.0f, 6.0f}, {2.0f, 3.0f, 5.0f, -4.0f}, {1.0f, -1.0f, -1.0f, -1.0f}}},
};

class OptimizeTest : public program_test::ProgramTest {
 protected:
  void TearDown() override {
    // Includes the clones made by optimise_and_compare. They are released while the base fixture
    // is still set up.
    for (gl_program *p : programs_)
      unref(p);
    ProgramTest::TearDown();
  }
  // A vertex program of the given instructions (END appended) using
  // temporaries 0 .. temps - 1.
  gl_program *build(const std::vector<insn_spec> &specs, uint32_t temps = 16) {
    gl_program *prog = make(GL_VERTEX_PROGRAM_ARB);
    programs_.push_back(prog);
    // One more than the specs, for the closing END, which the loop below does not touch.
    program_test::set_instructions(prog, static_cast<uint32_t>(specs.size() + 1));
    for (size_t i = 0; i < specs.size(); i++)
      fill(prog->Instructions[i], specs[i]);
    prog->NumTemporaries = temps;
    return prog;
  }
  // Outputs 0-1 of a run for one row of inputs; temporaries start as NaN
  // so that a read of a temporary nothing wrote shows.
  std::array<vec4, 2> run(const gl_program *prog, const inputs &in) {
    auto m = std::make_unique<prog_exec_machine>();
    memset(m.get(), 0, sizeof(*m));
    // Set after the memset, which would otherwise wipe it. Starting from "equal" means a COND_GT
    // write does nothing until some instruction updates the codes.
    for (uint32_t &c : m->cond_codes)
      c = COND_EQ;
    for (auto &t : m->temporaries)
      for (float &f : t)
        f = -1234.5f;
    m->sampler_units = prog->SamplerUnits;
    for (int i = 0; i < 3; i++)
      memcpy(m->vertex_inputs[i], in.in[i].data(), sizeof(vec4));
    EXPECT_TRUE(_vorn_execute_program(ctx(), prog, m.get()));
    std::array<vec4, 2> out;
    for (int o = 0; o < 2; o++)
      memcpy(out[o].data(), m->outputs[o], sizeof(vec4));
    return out;
  }
  // Optimises prog and checks it still computes what it did; the
  // instruction count afterwards.
  uint32_t optimise_and_compare(gl_program *prog) {
    gl_program *before = _vorn_clone_program(ctx(), prog);
    // Not an ASSERT, because those return without a value and this function returns a count.
    EXPECT_NE(before, nullptr);
    programs_.push_back(before);
    _vorn_run_program_optimizer(ctx(), prog);
    for (const inputs &in : input_table) {
      const auto want = run(before, in), got = run(prog, in);
      for (int o = 0; o < 2; o++)
        for (int c = 0; c < 4; c++)
          EXPECT_EQ(want[o][c], got[o][c]) << "output " << o << " channel " << c << "\nbefore:\n"
                                           << program_test::listing(before) << "after:\n"
                                           << program_test::listing(prog);
    }
    return prog->NumInstructions;
  }

  std::vector<gl_program *> programs_;
};

struct optimise_case {
  const char *name;
  std::vector<insn_spec> program;
  // Counts the END that build appends, so a program reduced to a single ADD has 2.
  uint32_t instructions_after;
  const char *listing_after;  // null where the passes leave the order open
};

const uint32_t YXZW = swz(SWIZZLE_Y, SWIZZLE_X, SWIZZLE_Z, SWIZZLE_W);

// Later tests pick entry 7, temporaries_renumbered_over_intervals, by position, so new cases
// belong after it. In swizzled_move_folded_into_multiply, output x is T(0).y, which is IN[0].y *
// IN[1].y, so the swizzle moves onto both sources; the channels not written are filled with x. In
// the renumbering case T(5) is last read by the MUL that writes T(9), so those two need registers
// 0 and 1, and T(12) can take 0 again.
const optimise_case optimise_cases[] = {
    {"move_forwarded_then_folded",
     {op(OPCODE_MOV, {T(1), IN(0)}), op(OPCODE_ADD, {T(2), T(1), IN(1)}), op(OPCODE_MOV, {OUT(0), T(2)})},
     2,
     "ADD OUT[0], IN[0], IN[1]\nEND\n"},
    {"swizzled_move_folded_into_multiply",
     {op(OPCODE_MUL, {T(0), IN(0), IN(1)}), op(OPCODE_MOV, {OUT(0, WRITEMASK_XY), T(0, YXZW)})},
     2,
     "MUL OUT[0].xy, IN[0].yxxx, IN[1].yxxx\nEND\n"},
    {"move_of_dot_product_folded_unchanged",
     {op(OPCODE_DP3, {T(4, WRITEMASK_X), IN(0), IN(1)}), op(OPCODE_MOV, {OUT(1), T(4, SWIZZLE_XXXX)})},
     2,
     "DP3 OUT[1], IN[0], IN[1]\nEND\n"},
    {"unread_write_removed",
     {op(OPCODE_MUL, {T(3), IN(0), IN(1)}), op(OPCODE_ADD, {T(1), IN(0), IN(1)}),
      op(OPCODE_MUL, {OUT(0), T(1), IN(0)})},
     3,
     "ADD TEMP[1], IN[0], IN[1]\nMUL OUT[0], TEMP[1], IN[0]\nEND\n"},
    {"unread_channels_cleared",
     {op(OPCODE_ADD, {T(1), IN(0), IN(1)}), op(OPCODE_MUL, {OUT(0, WRITEMASK_X), T(1), IN(0)})},
     3,
     "ADD TEMP[1].x, IN[0], IN[1]\nMUL OUT[0].x, TEMP[1], IN[0]\nEND\n"},
    {"overwritten_write_removed",
     {op(OPCODE_MUL, {T(0), IN(0), IN(1)}), op(OPCODE_ADD, {T(0), IN(0), IN(1)}),
      op(OPCODE_MUL, {OUT(0), T(0), IN(0)})},
     3,
     "ADD TEMP[0], IN[0], IN[1]\nMUL OUT[0], TEMP[0], IN[0]\nEND\n"},
    {"move_inside_if_not_folded",
     {{OPCODE_IF, {IN(2, SWIZZLE_XXXX)}, 3},
      op(OPCODE_MUL, {T(0), IN(0), IN(1)}),
      op(OPCODE_MOV, {OUT(0), T(0)}),
      op(OPCODE_ENDIF, {})},
     5,
     nullptr},
    {"temporaries_renumbered_over_intervals",
     {op(OPCODE_ADD, {T(5), IN(0), IN(1)}), op(OPCODE_MUL, {T(9), T(5), IN(0)}), op(OPCODE_ADD, {T(12), T(9), IN(1)}),
      op(OPCODE_MUL, {OUT(0), T(12), T(12)})},
     5,
     "ADD TEMP[0], IN[0], IN[1]\nMUL TEMP[1], TEMP[0], IN[0]\nADD TEMP[0], TEMP[1], IN[1]\n"
     "MUL OUT[0], TEMP[0], TEMP[0]\nEND\n"},
    {"dense_temporaries_keep_their_numbers",
     {op(OPCODE_ADD, {T(0), IN(0), IN(1)}), op(OPCODE_SUB, {T(1), IN(0), IN(1)}), op(OPCODE_MUL, {OUT(0), T(0), T(1)})},
     4,
     "ADD TEMP[0], IN[0], IN[1]\nSUB TEMP[1], IN[0], IN[1]\nMUL OUT[0], TEMP[0], TEMP[1]\nEND\n"},
    {"relative_temporary_disables_dead_code_and_renumbering",
     {op(OPCODE_MOV, {T(4), IN(0)}), op(OPCODE_MOV, {T(5), IN(1)}),
      op(OPCODE_ARL, {reg{PROGRAM_ADDR, 0, WRITEMASK_X, 0, false}, IN(2, SWIZZLE_XXXX)}),
      op(OPCODE_MOV, {OUT(0), rel(T(4))}), op(OPCODE_MUL, {T(9), IN(0), IN(1)})},
     6,
     nullptr},
    // A write that sets condition codes stays, and a conditional write does
    // not make the write before it dead.
    {"condition_codes_keep_their_writers",
     {sets_cc(op(OPCODE_SLT, {T(1), IN(0), IN(1)})), op(OPCODE_MOV, {T(0), IN(0)}),
      cond(op(OPCODE_MOV, {T(0), IN(1)}), COND_GT), op(OPCODE_ADD, {OUT(0), T(0), IN(0)}),
      cond(op(OPCODE_MOV, {OUT(1), IN(1)}), COND_GT)},
     6,
     nullptr},
    {"producer_setting_condition_codes_not_folded",
     {sets_cc(op(OPCODE_SLT, {T(0, WRITEMASK_X), IN(0), IN(1)})),
      op(OPCODE_MOV, {OUT(1, WRITEMASK_Y), T(0, SWIZZLE_XXXX)}), cond(op(OPCODE_MOV, {OUT(0), IN(0)}), COND_GT)},
     4,
     nullptr},
    {"log_not_folded_through_a_swizzle",
     {op(OPCODE_LOG, {T(0), IN(0, SWIZZLE_ZZZZ)}), op(OPCODE_MOV, {OUT(0, WRITEMASK_X), T(0, SWIZZLE_ZZZZ)})},
     3,
     nullptr},
    {"partial_negation_follows_the_swizzle",
     {op(OPCODE_ADD, {T(0), neg(IN(0), 0x1), IN(1)}), op(OPCODE_MOV, {OUT(0, WRITEMASK_YZ), T(0, SWIZZLE_XXXX)})},
     2,
     nullptr},
    {"move_over_its_own_source_not_forwarded",
     {op(OPCODE_ADD, {T(0), IN(0), IN(1)}), op(OPCODE_MOV, {T(0), T(0, YXZW)}), op(OPCODE_MUL, {OUT(0), T(0), IN(0)})},
     4,
     nullptr},
    // A copy of a copy reads the first source.
    {"chain_of_moves_forwarded",
     {op(OPCODE_MOV, {T(1), IN(0)}), op(OPCODE_MOV, {T(2), T(1)}), op(OPCODE_ADD, {OUT(0), T(2), IN(1)})},
     2,
     "ADD OUT[0], IN[0], IN[1]\nEND\n"},
    // Once its source is written, a copy keeps its own register.
    {"move_whose_source_changes_not_forwarded",
     {op(OPCODE_ADD, {T(0), IN(0), IN(1)}), op(OPCODE_MOV, {T(1), T(0)}), op(OPCODE_MUL, {T(0), IN(1), IN(1)}),
      op(OPCODE_ADD, {OUT(0), T(1), T(0)})},
     4,
     "ADD TEMP[1], IN[0], IN[1]\nMUL TEMP[0], IN[1], IN[1]\nADD OUT[0], TEMP[1], TEMP[0]\nEND\n"},
    // Each half of a register copied in two moves forwards to the readers of
    // that half.
    {"two_partial_moves_forward_their_halves",
     {op(OPCODE_MOV, {T(0, WRITEMASK_XY), IN(0)}), op(OPCODE_MOV, {T(0, WRITEMASK_ZW), IN(1)}),
      op(OPCODE_ADD, {OUT(0, WRITEMASK_XY), T(0), IN(2)}), op(OPCODE_ADD, {OUT(1, WRITEMASK_ZW), T(0), IN(2)})},
     3,
     "ADD OUT[0].xy, IN[0], IN[2]\nADD OUT[1].zw, IN[1], IN[2]\nEND\n"},
    {"constant_selector_not_folded",
     {op(OPCODE_MUL, {T(0), IN(0), IN(1)}),
      op(OPCODE_MOV, {OUT(0), T(0, swz(SWIZZLE_X, SWIZZLE_ZERO, SWIZZLE_ONE, SWIZZLE_W))})},
     3,
     nullptr},
};

// Joins the fixture's build and compare helpers to a table parameter, so each entry runs as a test
// of its own.
class OptimiseCases : public OptimizeTest, public ::testing::WithParamInterface<optimise_case> {};

TEST_P(OptimiseCases, SameOutputsFewerInstructions) {
  const optimise_case &c = GetParam();
  gl_program *prog = build(c.program);
  EXPECT_EQ(optimise_and_compare(prog), c.instructions_after) << program_test::listing(prog);
  // The outputs have already been compared by now; the text is checked only where the passes leave
  // a single possible result.
  if (c.listing_after) {
    EXPECT_EQ(program_test::listing(prog), c.listing_after);
  }
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, OptimiseCases, ::testing::ValuesIn(optimise_cases),
                         [](const ::testing::TestParamInfo<optimise_case> &info) { return info.param.name; });

TEST_F(OptimizeTest, RenumberingSetsTheTemporaryCount) {
  gl_program *prog = build(optimise_cases[7].program, 13);
  optimise_and_compare(prog);
  // Registers 0 and 1 are the ones left in use, so the count falls from 13 to 2.
  EXPECT_EQ(prog->NumTemporaries, 2u);
}

TEST_F(OptimizeTest, CallAnywhereKeepsTheNumbering) {
  // 0-2 compute, 3 calls the empty subroutine at 6.
  std::vector<insn_spec> specs = optimise_cases[7].program;
  // The final order is 0-2 compute, 3 CAL, 4 MUL, 5 END, 6 BGNSUB, 7 RET and 8 the END from build.
  // The END at 5 keeps the main program from running on into the subroutine.
  specs.insert(specs.begin() + 3, branch(OPCODE_CAL, 6));
  specs.push_back(op(OPCODE_END, {}));
  specs.push_back(op(OPCODE_BGNSUB, {}));
  specs.push_back(op(OPCODE_RET, {}));
  gl_program *prog = build(specs, 13);
  EXPECT_EQ(optimise_and_compare(prog), 9u);
  EXPECT_EQ(prog->NumTemporaries, 13u);
  // Temporary 12 would become 0 without the call, as the renumbering case in the table shows.
  EXPECT_EQ(prog->Instructions[2].DstReg.Index, 12u) << program_test::listing(prog);
}

// A counter loop: t3 counts down from in[0].x; t7 is written in the loop
// and read after it, t8 lives only inside it.
TEST_F(OptimizeTest, TemporaryWrittenInALoopKeepsItsRegisterAcrossIt) {
  // Row one starts t3 at 0 + 2 = 2 and row two at 1 + 1 = 2, so both go round twice; row three
  // starts at 1 - 4 = -3 and leaves on the first pass. Every row therefore ends, and both a
  // repeated and a single pass are covered.
  const std::vector<insn_spec> specs = {
      op(OPCODE_MOV, {T(3), IN(2, SWIZZLE_XXXX)}),                              // 0: 0 or 1
      op(OPCODE_ADD, {T(3), T(3), IN(1, SWIZZLE_WWWW)}),                        // 1: + 2, 1 or -4
      branch(OPCODE_BGNLOOP, 9),                                                // 2
      op(OPCODE_MUL, {T(7), T(3), IN(0)}),                                      // 3
      op(OPCODE_ADD, {T(8), T(7), IN(1)}),                                      // 4
      op(OPCODE_ADD, {OUT(1), T(8), T(3)}),                                     // 5
      sets_cc(op(OPCODE_ADD, {T(3, WRITEMASK_X), T(3), IN(2, SWIZZLE_YYYY)})),  // 6: - 1
      cond(branch(OPCODE_BRK, 9), COND_LE),                                     // 7
      op(OPCODE_NOP, {}),                                                       // 8
      branch(OPCODE_ENDLOOP, 2),                                                // 9
      op(OPCODE_MUL, {OUT(0), T(7), T(7)}),                                     // 10
  };
  gl_program *prog = build(specs);
  optimise_and_compare(prog);
  uint32_t mul = 0;
  // Instructions may have moved, so the write of t7 is found by opcode: it is the first MUL, with
  // the other one after the loop.
  while (mul < prog->NumInstructions && prog->Instructions[mul].Opcode != OPCODE_MUL)
    mul++;
  ASSERT_LT(mul, prog->NumInstructions);
  const uint32_t t7 = prog->Instructions[mul].DstReg.Index;
  for (uint32_t i = 0; i < prog->NumInstructions; i++)
    if (i != mul && prog->Instructions[i].DstReg.File == PROGRAM_TEMPORARY) {
      // If t8 or the counter shared t7's new register, its writes inside the loop would destroy
      // the value read after it.
      EXPECT_NE(prog->Instructions[i].DstReg.Index, t7) << i << "\n" << program_test::listing(prog);
    }
}

// The first write of t0 is what a taken BRK leaves for the read after the
// loop, however the rest of the body overwrites it.
TEST_F(OptimizeTest, WriteBeforeABreakIsNotOverwritten) {
  // In rows two and three the first BRK is taken with t0 = in[0] * in[1]; in row one it is not,
  // and the ADD replaces t0. Looking only at straight-line order, the MUL would seem dead because
  // of that ADD.
  gl_program *prog = build({
      sets_cc(op(OPCODE_MOV, {T(3), IN(2, SWIZZLE_XXXX)})),  // 0: GT when in[2].x is 1
      branch(OPCODE_BGNLOOP, 6),                             // 1
      op(OPCODE_MUL, {T(0), IN(0), IN(1)}),                  // 2
      cond(branch(OPCODE_BRK, 6), COND_GT),                  // 3
      op(OPCODE_ADD, {T(0), IN(0), IN(0)}),                  // 4
      branch(OPCODE_BRK, 6),                                 // 5
      branch(OPCODE_ENDLOOP, 1),                             // 6
      op(OPCODE_MUL, {OUT(0), T(0), IN(1)}),                 // 7
  });
  // All eight specs and the END remain. The MOV to t3 stays although t3 is never read, because it
  // sets the condition codes for the BRK.
  EXPECT_EQ(optimise_and_compare(prog), 9u);
}

// Temporaries the tables do not cover leave the program as it is.
TEST_F(OptimizeTest, TemporaryBeyondTheTablesLeavesTheProgram) {
  gl_program *prog = build({op(OPCODE_MUL, {T(2046), IN(0), IN(1)}), op(OPCODE_MUL, {T(5), IN(0), IN(1)}),
                            op(OPCODE_MOV, {OUT(0), T(2046)})},
                           2047);
  // One past the declared 2047 temporaries, so the program is only listed and never run. Its MUL
  // and MOV through T(2046) would otherwise be a pair to fold, so an unchanged listing shows that
  // the passes held back.
  prog->Instructions[1].DstReg.Index = 2047;
  const std::string before = program_test::listing(prog);
  _vorn_run_program_optimizer(ctx(), prog);
  EXPECT_EQ(program_test::listing(prog), before);
}

TEST_F(OptimizeTest, LoopsNestedTooDeeplyKeepTheNumbering) {
  std::vector<insn_spec> specs = {op(OPCODE_ADD, {T(5), IN(0), IN(1)}), op(OPCODE_MUL, {T(9), T(5), IN(0)}),
                                  op(OPCODE_ADD, {T(12), T(9), IN(1)}), op(OPCODE_MUL, {OUT(0), T(12), T(12)})};
  const int depth = PROGOPT_MAX_LOOP_DEPTH + 1;
  const int n = static_cast<int>(specs.size());
  // Each round wraps one more loop around the body. Loop d ends up with its BGNLOOP at depth - 1 -
  // d and its ENDLOOP at depth + n + d, and the targets are computed for those final places. With
  // depth 3 and n 4, loop 0 spans 2 to 7 and loop 2 spans 0 to 9.
  for (int d = 0; d < depth; d++) {
    specs.insert(specs.begin(), branch(OPCODE_BGNLOOP, depth + n + d));
    specs.push_back(branch(OPCODE_ENDLOOP, depth - 1 - d));
  }
  gl_program *prog = build(specs);
  // Called directly, without comparing outputs: none of these loops has a BRK, so the program
  // would never finish.
  _vorn_run_program_optimizer(ctx(), prog);
  // The first body instruction follows the depth BGNLOOPs. It still writes temporary 5, which
  // renumbering would have turned into 0.
  EXPECT_EQ(prog->Instructions[depth].DstReg.Index, 5u) << program_test::listing(prog);
}

// The channels needed are traced from the result back through the swizzle to the source register.
// MUL writing xy through WWWW reads only w, and the constant selectors in the MOV case read
// nothing. The mask narrows a per-channel opcode, so ADD with mask z reads z, but DP4 still needs
// all four channels for one result. XPD writing x reports xyz, a superset of the yz its formula
// uses, which can only keep more writes alive.
TEST(ProgoptChannels, ChannelsReadPerOpcode) {
  struct channel_case {
    prog_opcode op;
    uint32_t write_mask, swizzle, mask, want;
  } cases[] = {
      {OPCODE_ADD, WRITEMASK_XY, SWIZZLE_NOOP, WRITEMASK_XYZW, WRITEMASK_XY},
      {OPCODE_ADD, WRITEMASK_XYZW, SWIZZLE_NOOP, WRITEMASK_Z, WRITEMASK_Z},
      {OPCODE_MUL, WRITEMASK_XY, SWIZZLE_WWWW, WRITEMASK_XYZW, WRITEMASK_W},
      {OPCODE_DP2, WRITEMASK_X, SWIZZLE_NOOP, WRITEMASK_XYZW, WRITEMASK_XY},
      {OPCODE_DP3, WRITEMASK_X, SWIZZLE_NOOP, WRITEMASK_XYZW, WRITEMASK_XYZ},
      {OPCODE_XPD, WRITEMASK_X, SWIZZLE_NOOP, WRITEMASK_XYZW, WRITEMASK_XYZ},
      {OPCODE_RCP, WRITEMASK_XYZW, MAKE_SWIZZLE4(SWIZZLE_Z, 0, 0, 0), WRITEMASK_XYZW, WRITEMASK_Z},
      {OPCODE_DP4, WRITEMASK_X, SWIZZLE_NOOP, WRITEMASK_X, WRITEMASK_XYZW},
      {OPCODE_MOV, WRITEMASK_XYZW, MAKE_SWIZZLE4(SWIZZLE_ZERO, SWIZZLE_ONE, SWIZZLE_X, SWIZZLE_X), WRITEMASK_XYZW,
       WRITEMASK_X},
  };
  for (const channel_case &c : cases) {
    prog_insn insn;
    _vorn_reset_instructions(&insn, 1);
    insn.Opcode = c.op;
    insn.DstReg.WriteMask = c.write_mask;
    insn.SrcReg[0].Swizzle = c.swizzle;
    EXPECT_EQ(progopt_channels_read(&insn, 0, c.mask), c.want) << _vorn_opcode_name(c.op);
    insn.CondUpdate = 1;
    // Condition codes depend on all the written channels, so the narrow mask must no longer reduce
    // the answer: ADD writing xy still reads xy with mask x. Extra channels are accepted, since
    // only those in want are compared.
    EXPECT_EQ(progopt_channels_read(&insn, 0, WRITEMASK_X) & c.want, c.want) << "condition update";
  }
}

}  // namespace
