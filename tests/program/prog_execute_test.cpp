// The program interpreter: one-instruction programs per opcode with results
// worked out from the instruction definitions, modifiers, condition codes,
// flow control, kill, texture fetches, derivatives and noise.
#include "program/prog_execute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "program/prog_parameter.h"
#include "program_fixture.h"

namespace {

using program_test::set_instructions;
using vec4 = std::array<float, 4>;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Comparing patterns instead of values lets a test tell -0.0 from 0.0 and check results that are
// integers held in a float register.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
// Builds operands for the pack, unpack and bitwise opcodes, which treat a float register as 32 raw
// bits. The inverse of bits().
float from_bits(uint32_t u) { return std::bit_cast<float>(u); }

// Sources read temporaries 0, 1 and 2; the result goes to temporary 3.
class ExecuteTest : public program_test::ProgramTest {
 protected:
  // The program has to exist before reset_machine(), which reads its SamplerUnits. If make()
  // fails, ASSERT_NE returns early and GoogleTest skips the test body, but TearDown still runs
  // with prog_ null.
  void SetUp() override {
    ProgramTest::SetUp();
    prog_ = make(GL_FRAGMENT_PROGRAM_ARB);
    ASSERT_NE(prog_, nullptr);
    machine_ = std::make_unique<prog_exec_machine>();
    reset_machine();
  }
  // Releases whatever program prog_ holds at the end of the test, before the base fixture is torn
  // down. A test that swaps prog_ has to release the old one itself.
  void TearDown() override {
    unref(prog_);
    ProgramTest::TearDown();
  }
  // Zeroing the machine clears the registers, call depth, runaway guard, input pointers and
  // texture callbacks together, so anything a test seeds there has to be set after this call. Two
  // members then need values other than zero: the condition codes and the sampler unit map.
  void reset_machine() {
    memset(machine_.get(), 0, sizeof(prog_exec_machine));
    // Zero is not one of the three codes GT, EQ and LT, which run from 1 to 3, so the memset alone
    // would leave the codes without a meaning. EQ is the code of a zero result.
    for (uint32_t &c : machine_->cond_codes)
      c = COND_EQ;
    // The machine refers to the program's own table, so a later write to prog_->SamplerUnits is
    // seen by the next run. After prog_ is replaced, this has to be assigned again.
    machine_->sampler_units = prog_->SamplerUnits;
  }
  // Program of count instructions, the last END; each reads temporaries 0-2
  // and writes all of temporary 3.
  prog_insn *program(uint32_t count) {
    set_instructions(prog_, count);
    // Stops one short of the end so that the final END keeps its fields. Writing the bound as i +
    // 1 < count also keeps a count of 0 from wrapping around.
    for (uint32_t i = 0; i + 1 < count; i++) {
      prog_insn &insn = prog_->Instructions[i];
      for (unsigned s = 0; s < 3; s++)
        program_test::set_src(insn, s, PROGRAM_TEMPORARY, int32_t(s));
      program_test::set_dst(insn, PROGRAM_TEMPORARY, 3);
    }
    return prog_->Instructions;
  }
  // Builds the opcode followed by END and returns the first instruction, so a test can adjust its
  // swizzles, masks or files before run(). Temporaries keep their values, since just the program
  // is rebuilt.
  prog_insn &single(prog_opcode op) {
    prog_insn &insn = program(2)[0];
    insn.Opcode = op;
    return insn;
  }
  void set_temp(uint32_t index, vec4 v) { memcpy(machine_->temporaries[index], v.data(), sizeof(v)); }
  vec4 temp(uint32_t index) const {
    vec4 v;
    memcpy(v.data(), machine_->temporaries[index], sizeof(v));
    return v;
  }
  // True means the run came to an end, false that the element was killed, by a KIL or by the
  // instruction budget. Nothing is reset here: registers, condition codes and the guard carry over
  // from one call to the next.
  bool run() { return _vorn_execute_program(ctx(), prog_, machine_.get()); }
  // Temporary 3 is filled with -99 first, so a component the opcode fails to write shows up in the
  // comparison. EXPECT_TRUE is used because the ASSERT macros return void and cannot appear in a
  // function with a result.
  vec4 run_single(prog_opcode op, vec4 a, vec4 b = {}, vec4 c = {}) {
    single(op);
    set_temp(0, a);
    set_temp(1, b);
    set_temp(2, c);
    set_temp(3, {-99.0f, -99.0f, -99.0f, -99.0f});
    EXPECT_TRUE(run());
    return temp(3);
  }

  // Owned by the fixture: created in SetUp and released in TearDown.
  gl_program *prog_ = nullptr;
  std::unique_ptr<prog_exec_machine> machine_;
};

// A NaN is accepted with any payload, since many patterns are NaN. Everything else has to match
// bit for bit, signed zeros included: TRUNC of -0.5 must give -0.0, while SSG of -0.0 must give
// +0.0.
void expect_vec(const vec4 &want, const vec4 &got, const char *what) {
  for (int i = 0; i < 4; i++) {
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(got[i])) << what << " component " << i;
    else
      EXPECT_EQ(bits(want[i]), bits(got[i])) << what << " component " << i << ": want " << want[i] << " got " << got[i];
  }
}

vec4 rep(float v) { return {v, v, v, v}; }

// One row of the opcode table: a, b and c go to temporaries 0, 1 and 2, and want is compared with
// temporary 3. An operand the opcode does not take is left as {}, which loads zeros.
struct float_case {
  const char *name;
  prog_opcode op;
  vec4 a, b, c, want;
};

// Results are compared bit for bit, so where rounding matters the expected values have to be
// formed with the same steps as the interpreter. NRM4, for instance, is written as a product with
// the reciprocal length, 2 * (1 / sqrt(16)) = 0.5, not as a division.
TEST_F(ExecuteTest, FloatOpcodesComputeTheirDefinitions) {
  // These values are short binary fractions, so their sums and products are exact in float and
  // need no tolerance. MAD in x, for example, is 1.5 * -0.5 + 0.75 = 0.
  const vec4 p = {1.5f, -2.0f, 0.25f, 4.0f}, q = {-0.5f, 3.0f, 2.0f, -1.0f}, s = {0.75f, 0.5f, -8.0f, 2.0f};
  // The base 2 logarithm of e, rounded to float. The expected LG2 and LOG values take the natural
  // logarithm in double, multiply by this constant and round once at the end; a direct log2 could
  // differ in the last bit.
  const float log2e = 1.4426950216293335f;
  // Some rows worth tracing: CMP takes b where a is negative and c elsewhere, so q = (-0.5, 3, 2,
  // -1) picks p.x, s.y, s.z and p.w. LOG splits |-12| into 1.5 * 2^3, giving 3 and 1.5. LIT raises
  // y to w, 0.25^2 = 0.0625. UP4B reads bytes from the lowest up and subtracts 128, so 0x40FF8000
  // gives -128, 0, 127 and -64 before scaling. At zero LG2 yields the most negative finite float,
  // LOG minus infinity.
  const float_case cases[] = {
      {"ABS", OPCODE_ABS, p, {}, {}, {1.5f, 2.0f, 0.25f, 4.0f}},
      {"ADD", OPCODE_ADD, p, q, {}, {1.0f, 1.0f, 2.25f, 3.0f}},
      {"SUB", OPCODE_SUB, p, q, {}, {2.0f, -5.0f, -1.75f, 5.0f}},
      {"MUL", OPCODE_MUL, p, q, {}, {-0.75f, -6.0f, 0.5f, -4.0f}},
      {"MAD", OPCODE_MAD, p, q, s, {0.0f, -5.5f, -7.5f, -2.0f}},
      {"LRP",
       OPCODE_LRP,
       {0.25f, 1.0f, 0.0f, 2.0f},
       q,
       s,
       {0.25f * -0.5f + 0.75f * 0.75f, 3.0f, -8.0f, 2.0f * -1.0f + (1.0f - 2.0f) * 2.0f}},
      {"MAX", OPCODE_MAX, p, q, {}, {1.5f, 3.0f, 2.0f, 4.0f}},
      {"MIN", OPCODE_MIN, p, q, {}, {-0.5f, -2.0f, 0.25f, -1.0f}},
      {"CMP", OPCODE_CMP, q, p, s, {1.5f, 0.5f, -8.0f, 4.0f}},
      {"MOV", OPCODE_MOV, p, {}, {}, p},
      {"FLR of negatives", OPCODE_FLR, {-1.5f, -0.25f, 2.75f, -3.0f}, {}, {}, {-2.0f, -1.0f, 2.0f, -3.0f}},
      {"FRC of negatives", OPCODE_FRC, {-1.25f, -0.5f, 2.75f, -3.0f}, {}, {}, {0.75f, 0.5f, 0.75f, 0.0f}},
      {"TRUNC", OPCODE_TRUNC, {-1.75f, 1.75f, 3e9f, -0.5f}, {}, {}, {-1.0f, 1.0f, 3e9f, -0.0f}},
      {"SSG", OPCODE_SSG, {-3.0f, 0.0f, 7.0f, -0.0f}, {}, {}, {-1.0f, 0.0f, 1.0f, 0.0f}},
      {"SEQ", OPCODE_SEQ, {1, 2, 3, 4}, {1, 0, 3, 5}, {}, {1, 0, 1, 0}},
      {"SNE", OPCODE_SNE, {1, 2, 3, 4}, {1, 0, 3, 5}, {}, {0, 1, 0, 1}},
      {"SGE", OPCODE_SGE, {1, 2, 3, 4}, {1, 0, 3, 5}, {}, {1, 1, 1, 0}},
      {"SGT", OPCODE_SGT, {1, 2, 3, 4}, {1, 0, 3, 5}, {}, {0, 1, 0, 0}},
      {"SLE", OPCODE_SLE, {1, 2, 3, 4}, {1, 0, 3, 5}, {}, {1, 0, 1, 1}},
      {"SLT", OPCODE_SLT, {1, 2, 3, 4}, {1, 0, 3, 5}, {}, {0, 0, 0, 1}},
      {"SFL", OPCODE_SFL, p, {}, {}, rep(0.0f)},
      {"STR", OPCODE_STR, p, {}, {}, rep(1.0f)},
      {"DP2", OPCODE_DP2, p, q, {}, rep(-0.75f - 6.0f)},
      {"DP2A", OPCODE_DP2A, p, q, s, rep(-0.75f - 6.0f + 0.75f)},
      {"DP3", OPCODE_DP3, p, q, {}, rep(-0.75f - 6.0f + 0.5f)},
      {"DP4", OPCODE_DP4, p, q, {}, rep(-0.75f - 6.0f + 0.5f - 4.0f)},
      {"DPH", OPCODE_DPH, p, q, {}, rep(-0.75f - 6.0f + -1.0f + 0.5f)},
      {"DST", OPCODE_DST, p, q, {}, {1.0f, -6.0f, 0.25f, -1.0f}},
      {"XPD",
       OPCODE_XPD,
       p,
       q,
       {},
       {-2.0f * 2.0f - 0.25f * 3.0f, 0.25f * -0.5f - 1.5f * 2.0f, 1.5f * 3.0f - -2.0f * -0.5f, 1.0f}},
      {"X2D",
       OPCODE_X2D,
       p,
       q,
       s,
       {1.5f + -0.5f * 0.75f + 3.0f * 0.5f, -2.0f + -0.5f * -8.0f + 3.0f * 2.0f, 0.25f + -0.5f * 0.75f + 3.0f * 0.5f,
        4.0f + -0.5f * -8.0f + 3.0f * 2.0f}},
      {"NRM3", OPCODE_NRM3, {3.0f, 0.0f, 4.0f, 9.0f}, {}, {}, {3.0f / 5.0f, 0.0f, 4.0f / 5.0f, 0.0f}},
      {"NRM3 of zero", OPCODE_NRM3, {0.0f, 0.0f, 0.0f, 9.0f}, {}, {}, rep(0.0f)},
      {"NRM4", OPCODE_NRM4, {2.0f, 2.0f, 2.0f, 2.0f}, {}, {}, rep(2.0f * (1.0f / std::sqrt(16.0f)))},
      {"RCP", OPCODE_RCP, {4.0f, 9, 9, 9}, {}, {}, rep(0.25f)},
      {"RCP of 0", OPCODE_RCP, {0.0f, 9, 9, 9}, {}, {}, rep(kInf)},
      {"RCC of 1", OPCODE_RCC, {1.0f, 9, 9, 9}, {}, {}, rep(1.0f)},
      {"RCC of a tiny value", OPCODE_RCC, {1e-30f, 0, 0, 0}, {}, {}, rep(from_bits(0x5F82C2DCu))},
      {"RCC of a huge negative value", OPCODE_RCC, {-1e30f, 0, 0, 0}, {}, {}, rep(-from_bits(0x1F7FFFFDu))},
      {"RSQ", OPCODE_RSQ, {-4.0f, 0, 0, 0}, {}, {}, rep(0.5f)},
      {"RSQ of 0", OPCODE_RSQ, {0.0f, 0, 0, 0}, {}, {}, rep(kInf)},
      {"EX2", OPCODE_EX2, {-2.5f, 0, 0, 0}, {}, {}, rep(float(std::pow(2.0, -2.5)))},
      {"EX2 past the float range", OPCODE_EX2, {129.0f, 0, 0, 0}, {}, {}, rep(kInf)},
      {"LG2", OPCODE_LG2, {10.0f, 0, 0, 0}, {}, {}, rep(float(std::log(10.0) * double(log2e)))},
      {"LG2 of 0", OPCODE_LG2, {0.0f, 0, 0, 0}, {}, {}, rep(-3.4028234663852886e38f)},
      {"POW", OPCODE_POW, {2.5f, 0, 0, 0}, {1.5f, 0, 0, 0}, {}, rep(float(std::pow(2.5, 1.5)))},
      {"EXP", OPCODE_EXP, {2.5f, 0, 0, 0}, {}, {}, {4.0f, 0.5f, float(std::pow(2.0, 2.5)), 1.0f}},
      {"EXP of 200", OPCODE_EXP, {200.0f, 0, 0, 0}, {}, {}, {kInf, 0.0f, kInf, 1.0f}},
      {"EXP of -200", OPCODE_EXP, {-200.0f, 0, 0, 0}, {}, {}, {0.0f, 0.0f, 0.0f, 1.0f}},
      {"LOG", OPCODE_LOG, {-12.0f, 0, 0, 0}, {}, {}, {3.0f, 1.5f, float(std::log(12.0) * double(log2e)), 1.0f}},
      {"LOG of 0", OPCODE_LOG, {0.0f, 0, 0, 0}, {}, {}, {-kInf, 1.0f, -kInf, 1.0f}},
      {"LOG of infinity", OPCODE_LOG, {-kInf, 0, 0, 0}, {}, {}, {kInf, 1.0f, kInf, 1.0f}},
      {"LIT", OPCODE_LIT, {0.5f, 0.25f, 7.0f, 2.0f}, {}, {}, {1.0f, 0.5f, 0.0625f, 1.0f}},
      {"LIT facing away", OPCODE_LIT, {-0.5f, 0.25f, 0.0f, 2.0f}, {}, {}, {1.0f, 0.0f, 0.0f, 1.0f}},
      {"LIT with y and w 0", OPCODE_LIT, {0.5f, 0.0f, 0.0f, 0.0f}, {}, {}, {1.0f, 0.5f, 1.0f, 1.0f}},
      {"LIT clamps the exponent",
       OPCODE_LIT,
       {1.0f, 0.5f, 0.0f, 500.0f},
       {},
       {},
       {1.0f, 1.0f, float(std::pow(0.5, 127.99609375)), 1.0f}},
      {"COS", OPCODE_COS, {1.25f, 0, 0, 0}, {}, {}, rep(std::cos(1.25f))},
      {"SIN", OPCODE_SIN, {-2.0f, 0, 0, 0}, {}, {}, rep(std::sin(-2.0f))},
      {"SCS", OPCODE_SCS, {0.5f, 0, 0, 0}, {}, {}, {std::cos(0.5f), std::sin(0.5f), 0.0f, 0.0f}},
      {"UP2US",
       OPCODE_UP2US,
       {from_bits(0xFFFF0001u), 0, 0, 0},
       {},
       {},
       {1.5259021893143654e-05f, 65535.0f * 1.5259021893143654e-05f, 1.5259021893143654e-05f,
        65535.0f * 1.5259021893143654e-05f}},
      {"UP4B",
       OPCODE_UP4B,
       {from_bits(0x40FF8000u), 0, 0, 0},
       {},
       {},
       {-128.0f * 0.007874015718698502f, 0.0f, 127.0f * 0.007874015718698502f, -64.0f * 0.007874015718698502f}},
      {"UP4UB",
       OPCODE_UP4UB,
       {from_bits(0x00FF8001u), 0, 0, 0},
       {},
       {},
       {0.003921568859368563f, 128.0f * 0.003921568859368563f, 255.0f * 0.003921568859368563f, 0.0f}},
      {"UP2H", OPCODE_UP2H, {from_bits(0x3C00C000u), 0, 0, 0}, {}, {}, {-2.0f, 1.0f, -2.0f, 1.0f}},
  };
  // The reset keeps each row independent of the registers and condition codes the row before it
  // left behind.
  for (const float_case &fc : cases) {
    reset_machine();
    expect_vec(fc.want, run_single(fc.op, fc.a, fc.b, fc.c), fc.name);
  }
}

// The axis in temporary 0 has length 2, not 1, so the division by a.a is exercised: without it k
// would be -4 instead of -1. The 7 put in temporary 3 beforehand has to survive in w, which the
// write mask excludes.
TEST_F(ExecuteTest, ReflectionLeavesWUnwritten) {
  prog_insn &insn = single(OPCODE_RFL);
  insn.DstReg.WriteMask = WRITEMASK_XYZ;
  set_temp(0, {0.0f, 2.0f, 0.0f, 0.0f});
  set_temp(1, {1.0f, -1.0f, 0.5f, 0.0f});
  set_temp(3, rep(7.0f));
  ASSERT_TRUE(run());
  // k = 2 (a.b) / (a.a) = 2 * -2 / 4 = -1; r = k a - b.
  expect_vec({-1.0f, -1.0f, -0.5f, 7.0f}, temp(3), "RFL");
}

// The expected results are integers because several are NaN patterns when read as floats, such as
// 0xFFFFFFFF, and expect_vec would accept any NaN in their place.
struct bits_case {
  const char *name;
  prog_opcode op;
  vec4 a, b;
  uint32_t want[4];
};

// The pack opcodes put the first component in the lowest bits and replicate the word into all four
// components. PK2US turns 1.0 into 0xFFFF and 0.5 into 0x8000, giving 0x8000FFFF. PK2H places the
// half floats 0x3C00 for 1.0 and 0xC000 for -2.0 the same way.
TEST_F(ExecuteTest, BitOpcodesWorkOnPatterns) {
  const vec4 x = {from_bits(0xF0F0F0F0u), from_bits(0x0000FFFFu), from_bits(0x12345678u), from_bits(0u)};
  const vec4 y = {from_bits(0xFF00FF00u), from_bits(0x0F0F0F0Fu), from_bits(0xFFFFFFFFu), from_bits(0x80000000u)};
  const bits_case cases[] = {
      {"AND", OPCODE_AND, x, y, {0xF000F000u, 0x00000F0Fu, 0x12345678u, 0u}},
      {"OR", OPCODE_OR, x, y, {0xFFF0FFF0u, 0x0F0FFFFFu, 0xFFFFFFFFu, 0x80000000u}},
      {"XOR", OPCODE_XOR, x, y, {0x0FF00FF0u, 0x0F0FF0F0u, 0xEDCBA987u, 0x80000000u}},
      {"NOT", OPCODE_NOT, x, {}, {0x0F0F0F0Fu, 0xFFFF0000u, 0xEDCBA987u, 0xFFFFFFFFu}},
      // Bytes 255, 0, 128, 255.
      {"PK4UB", OPCODE_PK4UB, {1.0f, 0.0f, 0.5f, 2.0f}, {}, {0xFF8000FFu, 0xFF8000FFu, 0xFF8000FFu, 0xFF8000FFu}},
      // Bytes 0, 128, 255, 192: c clamped, times 127, plus 128.5, truncated.
      {"PK4B", OPCODE_PK4B, {-2.0f, 0.0f, 1.0f, 0.5f}, {}, {0xC0FF8000u, 0xC0FF8000u, 0xC0FF8000u, 0xC0FF8000u}},
      {"PK2US", OPCODE_PK2US, {1.0f, 0.5f, 9.0f, 9.0f}, {}, {0x8000FFFFu, 0x8000FFFFu, 0x8000FFFFu, 0x8000FFFFu}},
      {"PK2H", OPCODE_PK2H, {1.0f, -2.0f, 0.0f, 0.0f}, {}, {0xC0003C00u, 0xC0003C00u, 0xC0003C00u, 0xC0003C00u}},
  };
  for (const bits_case &bc : cases) {
    reset_machine();
    const vec4 got = run_single(bc.op, bc.a, bc.b);
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(bc.want[i], bits(got[i])) << bc.name << " component " << i;
  }
}

// Source modifiers apply in a fixed order: swizzle, then absolute value, then negation. For the
// MOV, a = (-1, 2, -3, 4) becomes (4, -3, -1, -1), then (4, 3, 1, 1), then (-4, -3, -1, -1).
// Negating before taking the absolute value would lose the sign.
TEST_F(ExecuteTest, SwizzleAbsoluteValueAndNegation) {
  prog_insn &insn = single(OPCODE_MOV);
  insn.SrcReg[0].Swizzle = MAKE_SWIZZLE4(SWIZZLE_W, SWIZZLE_Z, SWIZZLE_X, SWIZZLE_X);
  insn.SrcReg[0].Abs = 1;
  insn.SrcReg[0].NegateMask = 0x1;  // any bit negates all four
  set_temp(0, {-1.0f, 2.0f, -3.0f, 4.0f});
  ASSERT_TRUE(run());
  expect_vec({-4.0f, -3.0f, -1.0f, -1.0f}, temp(3), "MOV |a.wzxx| negated");

  // SWZ takes 0 and 1 selectors and negates per component, without abs.
  prog_insn &swz = single(OPCODE_SWZ);
  swz.SrcReg[0].Swizzle = MAKE_SWIZZLE4(SWIZZLE_ZERO, SWIZZLE_ONE, SWIZZLE_X, SWIZZLE_Y);
  // Bits 1 and 2 negate y and z alone. The selectors give (0, 1, a.x, a.y) = (0, 1, -1, 2), and
  // negation makes that (0, -1, 1, 2). Were Abs honoured here, z would come out as -1.
  swz.SrcReg[0].NegateMask = 0x6;
  swz.SrcReg[0].Abs = 1;
  ASSERT_TRUE(run());
  expect_vec({0.0f, -1.0f, 1.0f, 2.0f}, temp(3), "SWZ 0, -1, -x, y");

  // A scalar operand takes the first selector.
  prog_insn &rcp = single(OPCODE_RCP);
  // Selects a.w = 4, which the negation turns into -4. The reciprocal, -0.25, is then replicated
  // to the four components.
  rcp.SrcReg[0].Swizzle = SWIZZLE_WWWW;
  rcp.SrcReg[0].NegateMask = 0xF;
  ASSERT_TRUE(run());
  expect_vec(rep(-0.25f), temp(3), "RCP -a.w");
}

// Saturation clamps the result to 0..1: -0.5 becomes 0, 1.5 becomes 1 and 0.25 passes through. The
// masked y keeps its old 9, which shows that the clamp touches the new result and not the
// register's previous content.
TEST_F(ExecuteTest, SaturationAndWriteMask) {
  prog_insn &insn = single(OPCODE_MOV);
  insn.Saturate = 1;
  insn.DstReg.WriteMask = WRITEMASK_XZW;
  set_temp(0, {-0.5f, 0.5f, 1.5f, 0.25f});
  set_temp(3, rep(9.0f));
  ASSERT_TRUE(run());
  expect_vec({0.0f, 9.0f, 1.0f, 0.25f}, temp(3), "saturated MOV.xzw");
}

// Every temporary the index fields number is held; relative addressing
// reaches past them.
TEST_F(ExecuteTest, OutOfRangeRegistersReadZerosAndDiscardWrites) {
  // The highest temporary that exists. It is preset to 1 below, so a register index clamped to the
  // end of the file, rather than treated as out of range, would show up as a read of 1 or an
  // overwritten value.
  constexpr int32_t kLast = int32_t(PROG_EXEC_TEMPORARIES) - 1;
  prog_insn *insns = program(5);
  insns[0].Opcode = OPCODE_MOV;  // temp[a0.x + 2040] <- temp 0: past the end, discarded
  insns[0].DstReg.Index = 2040;
  insns[0].DstReg.RelAddr = 1;
  insns[1].Opcode = OPCODE_ADD;  // temp 3 <- temp[a0.x + 2040] + temp[a0.x - 15]
  insns[1].SrcReg[0].Index = 2040;
  insns[1].SrcReg[0].RelAddr = 1;
  insns[1].SrcReg[1].Index = -15;
  insns[1].SrcReg[1].RelAddr = 1;
  insns[2].Opcode = OPCODE_ADD;  // temp 4 <- temp[a0.x - 12] + temp[a0.x + 2040]
  insns[2].SrcReg[0].Index = -12;
  insns[2].SrcReg[0].RelAddr = 1;
  insns[2].SrcReg[1].Index = 2040;
  insns[2].SrcReg[1].RelAddr = 1;
  insns[2].DstReg.Index = 4;
  insns[3].Opcode = OPCODE_MOV;  // temp 5 <- the last temporary
  insns[3].SrcReg[0].Index = kLast;
  insns[3].DstReg.Index = 5;
  set_temp(0, rep(5.0f));
  set_temp(2, rep(6.0f));
  // RelAddr adds this to the index fields: 2040 + 10 = 2050 lies past the last temporary, while
  // -15 + 10 = -5 and -12 + 10 = -2 lie before the first. Out of range sources must read as zeros
  // and the out of range write must vanish.
  machine_->address_regs[0][0] = 10;
  set_temp(uint32_t(kLast), rep(1.0f));
  ASSERT_TRUE(run());
  expect_vec(rep(0.0f), temp(3), "reads past the end and before the start");
  expect_vec(rep(0.0f), temp(4), "relative read below zero");
  expect_vec(rep(1.0f), temp(uint32_t(kLast)), "last temporary untouched");
  expect_vec(rep(1.0f), temp(5), "the last temporary read");

  // With 14 in the address register, -12 + 14 = 2 is a real temporary, while 2040 + 14 is still
  // out of range and adds zero. Temporary 4 therefore receives exactly temporary 2, which shows
  // that a negative index field is valid once the sum is in range.
  machine_->address_regs[0][0] = 14;
  set_temp(3, rep(0.0f));
  set_temp(2, rep(6.0f));
  ASSERT_TRUE(run());
  EXPECT_EQ(6.0f, temp(4)[0]) << "temp[a0.x - 12] = temp 2";
}

// Local parameters come from the program, environment parameters from the context's set for the
// program's target. An index past the local parameters reads zeros, like an out of range
// temporary.
TEST_F(ExecuteTest, ParameterFilesReadTheirArrays) {
  prog_insn *insns = program(4);
  insns[0].Opcode = OPCODE_MOV;
  program_test::set_src(insns[0], 0, PROGRAM_LOCAL, 7);
  insns[1].Opcode = OPCODE_MOV;
  program_test::set_src(insns[1], 0, PROGRAM_ENV, 2);
  insns[1].DstReg.Index = 4;
  insns[2].Opcode = OPCODE_MOV;
  program_test::set_src(insns[2], 0, PROGRAM_LOCAL, 1500);  // past the local parameters
  insns[2].DstReg.Index = 5;
  prog_->LocalParams[7][1] = 3.5f;
  ctx()->FragmentProgram.Parameters[2][3] = -1.25f;
  // A decoy: the same slot in the vertex environment holds another value, so reading the other
  // target's parameters would give 8 instead of -1.25.
  ctx()->VertexProgram.Parameters[2][3] = 8.0f;
  // Filled with ones so that the zeros expected from the out of range read must have been written
  // by the run.
  set_temp(5, rep(1.0f));
  ASSERT_TRUE(run());
  EXPECT_EQ(3.5f, temp(3)[1]);
  EXPECT_EQ(-1.25f, temp(4)[3]) << "fragment programs read the fragment environment";
  expect_vec(rep(0.0f), temp(5), "local parameter 1500");
}

// A component is written only if the code its condition swizzle selects passes the mask, and the
// code update is limited to the written components too. The second MOV is tested against the codes
// left by the first, before it changes them itself.
TEST_F(ExecuteTest, ConditionMaskSelectsWrittenComponentsAndUpdates) {
  prog_insn *insns = program(3);
  insns[0].Opcode = OPCODE_MOV;  // codes from (-1, 0, 2, 0): LT EQ GT EQ
  insns[0].CondUpdate = 1;
  insns[0].DstReg.Index = 5;
  insns[1].Opcode = OPCODE_MOV;  // MOV temp3 (EQ.xyzw), temp 1 with CC update
  insns[1].SrcReg[0].Index = 1;
  insns[1].DstReg.CondMask = COND_EQ;
  insns[1].DstReg.CondSwizzle = SWIZZLE_NOOP;
  insns[1].CondUpdate = 1;
  // Gives the codes LT, EQ, GT, EQ, so y and w alone pass the EQ test of the second MOV. Their new
  // values, 8 and -10, then turn those two codes into GT and LT.
  set_temp(0, {-1.0f, 0.0f, 2.0f, 0.0f});
  set_temp(1, {7.0f, 8.0f, 9.0f, -10.0f});
  set_temp(3, rep(0.5f));
  ASSERT_TRUE(run());
  expect_vec({0.5f, 8.0f, 0.5f, -10.0f}, temp(3), "only EQ components written");
  // Written y and w set GT and LT; x and z keep LT and GT from the first MOV.
  EXPECT_EQ(COND_LT, machine_->cond_codes[0]);
  EXPECT_EQ(COND_GT, machine_->cond_codes[1]);
  EXPECT_EQ(COND_GT, machine_->cond_codes[2]);
  EXPECT_EQ(COND_LT, machine_->cond_codes[3]);
}

TEST_F(ExecuteTest, ConditionTestsPerMask) {
  // KIL_NV with a replicated condition swizzle: killed exactly when the
  // test passes for the code in x.
  struct row {
    uint32_t mask;
    bool passes[3];  // for codes GT, EQ, LT
  };
  // The three results in a row are for the codes GT, EQ and LT in that order. TR and UN pass for
  // each of them and FL for none.
  const row rows[] = {
      {COND_GT, {true, false, false}}, {COND_EQ, {false, true, false}},  {COND_LT, {false, false, true}},
      {COND_GE, {true, true, false}},  {COND_LE, {false, true, true}},   {COND_NE, {true, false, true}},
      {COND_TR, {true, true, true}},   {COND_FL, {false, false, false}}, {COND_UN, {true, true, true}}};
  for (const row &r : rows)
    for (uint32_t code = COND_GT; code <= COND_LT; code++) {
      // The reset has to come before the code is stored, as it sets every code back to EQ. The
      // code is placed in x because the replicated swizzle makes x the one that counts.
      prog_insn &insn = single(OPCODE_KIL_NV);
      insn.DstReg.CondMask = r.mask;
      insn.DstReg.CondSwizzle = SWIZZLE_XXXX;
      reset_machine();
      machine_->cond_codes[0] = code;
      // Relies on GT, EQ and LT being numbered 1, 2 and 3, so code - 1 indexes the table. The
      // negation is there because a passing test kills the element, and a killed run returns
      // false.
      EXPECT_EQ(!r.passes[code - 1], run()) << "mask " << r.mask << " code " << code;
    }
}

TEST_F(ExecuteTest, KillOnAnyNegativeComponent) {
  single(OPCODE_KIL);
  set_temp(0, {0.0f, 1.0f, 2.0f, 3.0f});
  EXPECT_TRUE(run());
  set_temp(0, {0.0f, 1.0f, -0.001f, 3.0f});
  EXPECT_FALSE(run());
}

// Branch targets are instruction indices, and the test has to fill them in by hand. Between them
// the two programs cover leaving a loop from inside an IF, and a call that returns to the
// instruction after the CAL.
TEST_F(ExecuteTest, LoopsBranchesAndSubroutines) {
  // temp3 += temp2 until temp3 >= temp1, then temp5 = 2 temp3.
  prog_insn *insns = program(9);
  insns[0].Opcode = OPCODE_BGNLOOP;
  // BGNLOOP names its ENDLOOP at 6, and ENDLOOP names index 0 to go round again. BRK also names
  // the ENDLOOP, yet execution must carry on after it, at 7, or the loop would start over.
  insns[0].BranchTarget = 6;
  insns[1].Opcode = OPCODE_SGE;  // temp4 = temp3 >= temp1
  insns[1].SrcReg[0].Index = 3;
  insns[1].DstReg.Index = 4;
  insns[2].Opcode = OPCODE_IF;
  insns[2].SrcReg[0].Index = 4;
  insns[2].BranchTarget = 4;
  insns[3].Opcode = OPCODE_BRK;
  insns[3].BranchTarget = 6;
  insns[4].Opcode = OPCODE_ENDIF;
  insns[5].Opcode = OPCODE_ADD;
  insns[5].SrcReg[0].Index = 3;
  insns[5].SrcReg[1].Index = 2;
  insns[6].Opcode = OPCODE_ENDLOOP;
  insns[6].BranchTarget = 0;
  insns[7].Opcode = OPCODE_ADD;
  insns[7].SrcReg[0].Index = 3;
  insns[7].SrcReg[1].Index = 3;
  insns[7].DstReg.Index = 5;
  // Temporary 3 climbs 0, 1, 2, 3, 4, 5; on the sixth pass SGE gives 1 and the BRK is taken before
  // another ADD. The instruction after the loop doubles 5 to 10.
  set_temp(1, rep(5.0f));
  set_temp(2, rep(1.0f));
  set_temp(3, rep(0.0f));
  ASSERT_TRUE(run());
  expect_vec(rep(5.0f), temp(3), "loop counter");
  expect_vec(rep(10.0f), temp(5), "after the loop");

  // CAL into a subroutine that writes temp3 and returns; then END.
  insns = program(5);
  insns[0].Opcode = OPCODE_CAL;
  insns[0].BranchTarget = 3;
  insns[1].Opcode = OPCODE_ADD;
  insns[1].SrcReg[0].Index = 3;
  insns[1].SrcReg[1].Index = 3;
  // Ends the main program before it can run on into the subroutine at 3. The order of execution is
  // 0, 3, 4, 1, 2: the MOV sets temporary 3 to 4, and the ADD after the return doubles it to 8.
  insns[2].Opcode = OPCODE_END;
  insns[3].Opcode = OPCODE_MOV;
  insns[3].SrcReg[0].Index = 2;
  insns[4].Opcode = OPCODE_RET;
  reset_machine();
  set_temp(2, rep(4.0f));
  ASSERT_TRUE(run());
  expect_vec(rep(8.0f), temp(3), "returned from the subroutine");
  // The RET must have popped the entry the CAL pushed, leaving the stack empty.
  EXPECT_EQ(0u, machine_->call_depth);
}

// Both ways of breaking the stack limits end the run without killing the element. In each program
// a KIL on a negative operand sits behind the failing instruction, so run() would return false if
// execution went on past it.
TEST_F(ExecuteTest, CallStackLimitsEndTheRunAndTheElementSurvives) {
  // RET with an empty stack.
  prog_insn *insns = program(3);
  insns[0].Opcode = OPCODE_RET;
  insns[1].Opcode = OPCODE_KIL;  // never reached
  set_temp(0, rep(-1.0f));
  EXPECT_TRUE(run());

  // A subroutine calling itself: the ninth CAL ends the run.
  insns = program(4);
  // The ADD runs once on entry and once for each of the eight calls that fit, so temporary 3 ends
  // at 9. Refusing the ninth call does not unwind the stack, hence the full call_depth afterwards.
  insns[0].Opcode = OPCODE_ADD;  // temp3 += temp2
  insns[0].SrcReg[0].Index = 3;
  insns[0].SrcReg[1].Index = 2;
  insns[1].Opcode = OPCODE_CAL;
  insns[1].BranchTarget = 0;
  insns[2].Opcode = OPCODE_KIL;
  reset_machine();
  set_temp(0, rep(-1.0f));
  set_temp(2, rep(1.0f));
  EXPECT_TRUE(run());
  EXPECT_EQ(9.0f, temp(3)[0]) << "eight calls entered, the ninth refused";
  EXPECT_EQ(PROG_EXEC_CALL_DEPTH, machine_->call_depth);
}

// Endless loops stop once a run has executed its budget of instructions,
// whatever an iteration holds: the run counts as killed, the outputs it
// wrote keep their values and the rest read (0, 0, 0, 1). Every run of a
// draw gets the whole budget until the draw's cut runs have spent its
// bound; its later runs get twice the most a run of the draw needed to end.
// A new draw starts afresh. The report comes at most once in the process.
TEST_F(ExecuteTest, EndlessLoopsStopAtTheirBudget) {
  // The two shapes differ in how many instructions lie between backward branches, 2 against 301.
  // The budget therefore has to be counted in instructions, not in iterations.
  struct endless_case {
    const char *name;
    uint32_t adds;  // an iteration: this many temp3 += temp2, then BRA 1
  };
  const endless_case cases[] = {{"tight", 1}, {"fat", 300}};
  // Long enough that twice this figure is the budget expected once the draw's bound is spent.
  constexpr uint32_t kEnded = 10000;  // instructions of the run that ends
  // The number of runs, each cut after a whole budget, that spends the draw's bound. The first run
  // after these should get the reduced budget.
  constexpr uint32_t kRunsToBound = uint32_t(PROG_EXEC_DRAW_RUNAWAY_WORK / PROG_EXEC_MAX_INSTRUCTIONS);
  testing::internal::CaptureStderr();
  for (const endless_case &c : cases) {
    SCOPED_TRACE(c.name);
    // temp3 once the loop has run n instructions.
    auto added = [&](uint32_t n) { return float(n / (c.adds + 1) * c.adds + std::min(n % (c.adds + 1), c.adds)); };
    // Builds a MOV, the ADDs, an unconditional BRA back to 1 and an END that is not reached.
    // Rebuilding the program leaves the machine's guard alone, so the history of the draw carries
    // over from the program that ran before.
    auto endless = [&] {
      prog_insn *insns = program(c.adds + 3);
      insns[0].Opcode = OPCODE_MOV;  // output 1.x <- temp2, before the loop
      program_test::set_dst(insns[0], PROGRAM_OUTPUT, 1);
      // Writing x alone leaves y, z and w of output 1 to the defaults, which checks that unwritten
      // components are filled in one by one and not just for whole registers.
      insns[0].DstReg.WriteMask = WRITEMASK_X;
      insns[0].SrcReg[0].Index = 2;
      for (uint32_t i = 1; i <= c.adds; i++) {
        insns[i].Opcode = OPCODE_ADD;
        insns[i].SrcReg[0].Index = 3;
        insns[i].SrcReg[1].Index = 2;
      }
      insns[c.adds + 1].Opcode = OPCODE_BRA;
      insns[c.adds + 1].BranchTarget = 1;
    };
    // A run of the endless program: cut, temp3 as its budget leaves it.
    auto cut_run = [&](uint32_t budget, const char *what) {
      // Starts the count of ADDs from zero for each run, since registers persist from one run to
      // the next.
      set_temp(3, rep(0.0f));
      // The 7s stand for values left by an earlier element. They have to be replaced by (0, 0, 0,
      // 1) wherever the cut run did not write.
      for (uint32_t o = 0; o < 2; o++)
        for (float &v : machine_->outputs[o])
          v = 7.0f;
      EXPECT_FALSE(run()) << what;
      // added() turns an instruction count into ADDs executed, including a partial last iteration.
      // With 300 ADDs per iteration, 1000 instructions are 3 whole iterations of 301 plus 97 more,
      // so 900 + 97 = 997.
      EXPECT_EQ(added(budget), temp(3)[0]) << what;
      expect_vec(
          {0.0f, 0.0f, 0.0f, 1.0f},
          vec4{machine_->outputs[0][0], machine_->outputs[0][1], machine_->outputs[0][2], machine_->outputs[0][3]},
          "an output the run did not write");
      expect_vec(
          {1.0f, 0.0f, 0.0f, 1.0f},
          vec4{machine_->outputs[1][0], machine_->outputs[1][1], machine_->outputs[1][2], machine_->outputs[1][3]},
          "an output the run wrote in part");
    };
    // Covers both sources of the reduced budget: PROG_EXEC_LEAN_BUDGET when no run of the draw has
    // ended yet, and twice the longest ended run otherwise.
    for (bool ended_first : {false, true}) {
      SCOPED_TRACE(ended_first ? "after a run that ended" : "no run ended");
      // Also zeroes the guard, so each combination starts as a new draw with its whole bound to
      // spend.
      reset_machine();
      set_temp(2, rep(1.0f));
      if (ended_first) {
        // A straight run of 10000 ADDs and an END, which the guard records as the most a run has
        // needed. The expected budget afterwards, 20000, counts the ADDs and not the END.
        prog_insn *insns = program(kEnded + 1);
        for (uint32_t i = 0; i < kEnded; i++) {
          insns[i].Opcode = OPCODE_ADD;
          insns[i].SrcReg[0].Index = 3;
          insns[i].SrcReg[1].Index = 2;
        }
        EXPECT_TRUE(run());
      }
      endless();
      for (uint32_t r = 0; r < kRunsToBound; r++)
        cut_run(PROG_EXEC_MAX_INSTRUCTIONS, "within the draw's bound");
      cut_run(ended_first ? 2 * kEnded : PROG_EXEC_LEAN_BUDGET, "past the draw's bound");
      // Clearing the guard is what marks the start of a new draw; the registers and callbacks stay
      // as they are. The full budget has to be back for the next run.
      machine_->guard = {};
      cut_run(PROG_EXEC_MAX_INSTRUCTIONS, "the next draw");
    }
  }
  const std::string err = testing::internal::GetCapturedStderr();
  size_t count = 0;
  // Counts the occurrences of the message. Restarting the search one character past each hit keeps
  // it from finding the same one again.
  for (size_t at = err.find("Infinite loop detected in fragment program"); at != std::string::npos;
       at = err.find("Infinite loop detected in fragment program", at + 1))
    count++;
  // The bound is one at most, not exactly one, because an earlier test in the same process may
  // already have used up the single report.
  EXPECT_LE(count, 1u) << "reported at most once per process";
}

// Programs that end run whole, however many instructions that takes:
// straight-line code of any length, and loops of many iterations whose
// bodies are long.
TEST_F(ExecuteTest, LongRunsThatEndAreNotCut) {
  testing::internal::CaptureStderr();
  // 30000 ADDs and the END. Each adds 1, and the total stays far below 2^24, up to which float
  // holds every integer exactly, so the sum counts the instructions precisely.
  prog_insn *insns = program(30001);
  for (uint32_t i = 0; i < 30000; i++) {
    insns[i].Opcode = OPCODE_ADD;  // temp3 += temp2
    insns[i].SrcReg[0].Index = 3;
    insns[i].SrcReg[1].Index = 2;
  }
  set_temp(2, rep(1.0f));
  EXPECT_TRUE(run());
  EXPECT_EQ(30000.0f, temp(3)[0]);

  // 0: BGNLOOP; 1-40: temp3 += temp2; 41: temp1 = temp3 - temp0 (the
  // iteration count left, negated); 42: BRK when temp1.x >= 0; 43: ENDLOOP.
  const uint32_t body = 40, count = 1000;
  // The constant part of the size covers BGNLOOP, SUB, BRK, ENDLOOP and END. With 40 ADDs, a SUB
  // and a BRK per pass, 1000 passes execute at least 42000 instructions.
  insns = program(body + 5);
  insns[0].Opcode = OPCODE_BGNLOOP;
  insns[0].BranchTarget = int32_t(body + 3);
  for (uint32_t i = 1; i <= body; i++) {
    insns[i].Opcode = OPCODE_ADD;
    insns[i].SrcReg[0].Index = 3;
    insns[i].SrcReg[1].Index = 2;
  }
  prog_insn &sub = insns[body + 1];
  sub.Opcode = OPCODE_SUB;
  sub.SrcReg[0].Index = 3;
  sub.SrcReg[1].Index = 0;
  sub.DstReg.Index = 1;
  // Sets the codes that the BRK tests. The difference is 40 - 40000 = -39960 after the first pass,
  // which is LT, and reaches 0 after pass 1000. That is EQ, which satisfies GE and leaves the
  // loop.
  sub.CondUpdate = 1;
  prog_insn &brk = insns[body + 2];
  brk.Opcode = OPCODE_BRK;
  brk.BranchTarget = int32_t(body + 3);
  brk.DstReg.CondMask = COND_GE;
  insns[body + 3].Opcode = OPCODE_ENDLOOP;
  insns[body + 3].BranchTarget = 0;
  // Temporary 3 still holds 30000 from the straight-line program and would end the loop early if
  // it were not cleared.
  reset_machine();
  set_temp(0, rep(float(body * count)));
  set_temp(2, rep(1.0f));
  EXPECT_TRUE(run());
  EXPECT_EQ(float(body * count), temp(3)[0]);
  // Nothing may be printed, the endless loop report included, as both programs end by themselves.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Neither kind of error kills the element. A bad opcode stops the run where it stands, so the KIL
// behind it has no effect, while a bad register file is reported and the run still completes.
TEST_F(ExecuteTest, BadOpcodesAndFilesAreReported) {
  testing::internal::CaptureStderr();
  prog_insn *insns = program(3);
  insns[0].Opcode = OPCODE_EMIT_VERTEX;
  insns[1].Opcode = OPCODE_KIL;
  set_temp(0, rep(-1.0f));
  EXPECT_TRUE(run()) << "the run ends at the bad opcode";
  prog_insn &mov = single(OPCODE_MOV);
  // One MOV with both a source file and a destination file the interpreter does not accept, so a
  // single run has to produce both messages.
  mov.SrcReg[0].File = PROGRAM_VARYING;
  mov.DstReg.File = PROGRAM_LOCAL;
  EXPECT_TRUE(run());
  const std::string err = testing::internal::GetCapturedStderr();
  // The numbers in these messages are the enum values of the opcode and the register files, so
  // renumbering either enum means changing the expected text.
  EXPECT_NE(std::string::npos, err.find("Bad opcode 25 in _vorn_execute_program"));
  EXPECT_NE(std::string::npos, err.find("Invalid src register file 3 in get_src_register_pointer()"));
  EXPECT_NE(std::string::npos, err.find("Invalid dest register file 4 in get_dst_register_pointer()"));
}

// The negative cases separate rounding down from truncation: -2.3 must give -3 and -0.5 must give
// -1, where a plain cast to int would give -2 and 0. The whole number -7 has to stay as it is.
TEST_F(ExecuteTest, AddressRegisterRoundsDown) {
  const float cases[][2] = {{2.7f, 2}, {-2.3f, -3}, {-0.5f, -1}, {0.0f, 0}, {1000.5f, 1000}, {-7.0f, -7}};
  for (const auto &c : cases) {
    single(OPCODE_ARL);
    set_temp(0, rep(c[0]));
    ASSERT_TRUE(run());
    EXPECT_EQ(int32_t(c[1]), machine_->address_regs[0][0]) << c[0];
  }
}

// Texture callbacks that echo what they were asked.
struct fetch_log {
  // The counters add up over a run, while the other fields hold what the most recent call
  // received.
  int lod_calls = 0, deriv_calls = 0;
  vec4 coord{}, ddx{}, ddy{};
  // Filled by both callbacks: the level of detail from echo_lod, the bias from echo_derivs.
  float lambda = 0.0f;
  unsigned unit = 0;
};
// Global because the callbacks are plain functions with no argument for test data. Each check
// resets it before running, or the call counts would include earlier fetches.
fetch_log g_fetch;

// Returns the coordinate as the colour, so the destination register shows the coordinate that was
// sampled. The copy length is spelled out as 16 bytes because an array parameter is a pointer,
// whose sizeof would be that of the pointer.
void echo_lod(gl_context *, const float coord[4], float lambda, unsigned unit, float color[4]) {
  g_fetch.lod_calls++;
  memcpy(g_fetch.coord.data(), coord, 16);
  g_fetch.lambda = lambda;
  g_fetch.unit = unit;
  for (int i = 0; i < 4; i++)
    color[i] = coord[i];
}

// Returns the negated coordinate, so the sign of the colour alone tells which of the two callbacks
// served a lookup.
void echo_derivs(gl_context *, const float coord[4], const float ddx[4], const float ddy[4], float bias, unsigned unit,
                 float color[4]) {
  g_fetch.deriv_calls++;
  memcpy(g_fetch.coord.data(), coord, 16);
  memcpy(g_fetch.ddx.data(), ddx, 16);
  memcpy(g_fetch.ddy.data(), ddy, 16);
  g_fetch.lambda = bias;
  g_fetch.unit = unit;
  for (int i = 0; i < 4; i++)
    color[i] = -coord[i];
}

TEST_F(ExecuteTest, TextureFetchesProjectBiasAndMapUnits) {
  machine_->fetch_texel_lod = echo_lod;
  machine_->fetch_texel_derivs = echo_derivs;
  // Instruction unit 1 maps to texture unit 5. The two numbers differ so that a lookup which skips
  // the mapping is noticed.
  prog_->SamplerUnits[1] = 5;
  struct row {
    const char *name;
    prog_opcode op;
    uint32_t target;
    vec4 a;
    vec4 want_coord;
    float want_lambda;
    unsigned want_unit;
  };
  // TXP divides x, y and z by w and passes w on unchanged: (1, 2, 3, 4) becomes (0.25, 0.5, 0.75,
  // 4). With w = 0 there is no division, and TXP_NV does not divide for target 2 either. TXB and
  // TXL hand w to the callback as lambda.
  const row rows[] = {
      {"TEX", OPCODE_TEX, 1, {1, 2, 3, 4}, {1, 2, 3, 4}, 0.0f, 5},
      {"TXB", OPCODE_TXB, 1, {1, 2, 3, 4}, {1, 2, 3, 4}, 4.0f, 5},
      {"TXP", OPCODE_TXP, 1, {1, 2, 3, 4}, {0.25f, 0.5f, 0.75f, 4}, 0.0f, 5},
      {"TXP with w 0", OPCODE_TXP, 1, {1, 2, 3, 0}, {1, 2, 3, 0}, 0.0f, 5},
      {"TXP_NV on a cube map", OPCODE_TXP_NV, 2, {1, 2, 3, 4}, {1, 2, 3, 4}, 0.0f, 5},
      {"TXP_NV", OPCODE_TXP_NV, 1, {2, 2, 2, 2}, {1, 1, 1, 2}, 0.0f, 5},
      {"TXL", OPCODE_TXL, 1, {1, 2, 3, -1.5f}, {1, 2, 3, -1.5f}, -1.5f, 5},
  };
  for (const row &r : rows) {
    prog_insn &insn = single(r.op);
    insn.TexSrcUnit = 1;
    insn.TexSrcTarget = r.target;
    set_temp(0, r.a);
    g_fetch = {};
    ASSERT_TRUE(run());
    // The coordinate is a temporary and the run has no neighbours, so there are no derivatives to
    // pass and the lookup goes to the lod callback.
    EXPECT_EQ(1, g_fetch.lod_calls) << r.name;
    expect_vec(r.want_coord, g_fetch.coord, r.name);
    EXPECT_EQ(r.want_lambda, g_fetch.lambda) << r.name;
    EXPECT_EQ(r.want_unit, g_fetch.unit) << r.name;
    expect_vec(r.want_coord, temp(3), r.name);
  }

  // TXD passes its derivatives and the unit field unmapped.
  prog_insn &txd = single(OPCODE_TXD);
  txd.TexSrcUnit = 1;
  set_temp(0, {1, 2, 3, 4});
  // Temporaries 1 and 2 are the second and third operands of TXD, its x and y derivatives. They
  // differ in both value and component, so a swap would show.
  set_temp(1, {0.5f, 0, 0, 0});
  set_temp(2, {0, 0.25f, 0, 0});
  g_fetch = {};
  ASSERT_TRUE(run());
  EXPECT_EQ(1, g_fetch.deriv_calls);
  EXPECT_EQ(1u, g_fetch.unit);
  EXPECT_EQ(0.5f, g_fetch.ddx[0]);
  EXPECT_EQ(0.25f, g_fetch.ddy[1]);
  expect_vec({-1, -2, -3, -4}, temp(3), "TXD colour");
}

// Fragment inputs for one element, with derivatives.
struct fragment_inputs {
  // Values are stored per input and element, derivatives per input alone. The machine points
  // straight into these arrays.
  float attribs[PROG_EXEC_FRAG_INPUTS][PROG_EXEC_MAX_ELEMENTS][4];
  float dx[PROG_EXEC_FRAG_INPUTS][4];
  float dy[PROG_EXEC_FRAG_INPUTS][4];
};

// Zeroed inputs the machine reads for element e, sampled through the echo
// callbacks.
std::unique_ptr<fragment_inputs> fragment_of(prog_exec_machine *m, int e) {
  // The machine keeps plain pointers into this block, so the caller has to hold the returned
  // pointer for as long as the machine runs with these inputs.
  auto in = std::make_unique<fragment_inputs>();
  memset(in.get(), 0, sizeof(*in));
  m->fragment_inputs = in->attribs;
  m->x_derivs = in->dx;
  m->y_derivs = in->dy;
  m->derivative_count = PROG_EXEC_FRAG_INPUTS;
  m->element = e;
  m->fetch_texel_lod = echo_lod;
  m->fetch_texel_derivs = echo_derivs;
  return in;
}

TEST_F(ExecuteTest, DerivativesAndCoordinateTexturesUseTheInputs) {
  // An element other than 0, so that reading the inputs without the element index would find
  // zeros.
  const int e = 3;
  auto in = fragment_of(machine_.get(), e);
  in->attribs[0][e][3] = 2.0f;  // window w
  in->attribs[5][e][0] = 0.5f;
  in->dx[5][0] = 4.0f;
  in->dx[5][1] = -2.0f;
  in->dy[5][1] = 6.0f;

  // The stored derivatives are divided by the window w of 2: DDX gives (4, -2, 0, 0) / 2 = (2, -1,
  // 0, 0), which negation turns into (-2, 1, -0, -0). DDY in y is 6 / 2 = 3.
  prog_insn *insns = program(4);
  insns[0].Opcode = OPCODE_DDX;
  program_test::set_src(insns[0], 0, PROGRAM_INPUT, 5);
  insns[0].SrcReg[0].NegateMask = 0xF;
  insns[1].Opcode = OPCODE_DDY;
  program_test::set_src(insns[1], 0, PROGRAM_INPUT, 5);
  insns[1].DstReg.Index = 4;
  insns[2].Opcode = OPCODE_DDX;  // a temporary has no derivative
  insns[2].DstReg.Index = 5;
  // The negation is set but must not show: the result is +0.0 in each component, and expect_vec
  // would reject -0.0.
  insns[2].SrcReg[0].NegateMask = 0xF;
  ASSERT_TRUE(run());
  expect_vec({-2.0f, 1.0f, -0.0f, -0.0f}, temp(3), "-DDX of input 5 over w");
  expect_vec({0.0f, 3.0f, 0.0f, 0.0f}, temp(4), "DDY of input 5 over w");
  expect_vec(rep(0.0f), temp(5), "DDX of a temporary, without negation");

  // TEX of texture coordinate 1 on unit 1 uses that input's derivatives,
  // over w as well.
  prog_insn &tex = single(OPCODE_TEX);
  program_test::set_src(tex, 0, PROGRAM_INPUT, 5);
  tex.TexSrcUnit = 1;
  prog_->SamplerUnits[1] = 1;
  g_fetch = {};
  ASSERT_TRUE(run());
  EXPECT_EQ(1, g_fetch.deriv_calls);
  EXPECT_EQ(2.0f, g_fetch.ddx[0]);
  EXPECT_EQ(3.0f, g_fetch.ddy[1]);
  // The minus sign comes from echo_derivs, confirming that the lookup took the path with
  // derivatives.
  EXPECT_EQ(-0.5f, temp(3)[0]);
  // Any unit sampling at an interpolated input takes its derivatives, in
  // the order the coordinate's swizzle reads the input; q has none.
  tex.TexSrcUnit = 0;
  // With x and y exchanged, the derivatives have to follow: ddx becomes (-2 / 2, 4 / 2) = (-1, 2),
  // and the 3 of ddy moves from y to x.
  tex.SrcReg[0].Swizzle = MAKE_SWIZZLE4(SWIZZLE_Y, SWIZZLE_X, SWIZZLE_Z, SWIZZLE_W);
  // Gives q a slope. TEX must ignore it and pass 0 in ddx[3], but the projected lookup further
  // down needs it.
  in->dx[5][3] = 1.0f;
  g_fetch = {};
  ASSERT_TRUE(run());
  EXPECT_EQ(1, g_fetch.deriv_calls);
  EXPECT_EQ(-1.0f, g_fetch.ddx[0]);
  EXPECT_EQ(2.0f, g_fetch.ddx[1]);
  EXPECT_EQ(3.0f, g_fetch.ddy[0]);
  EXPECT_EQ(0.0f, g_fetch.ddx[3]);
  // A projected one takes the derivatives of its quotients by q.
  tex.Opcode = OPCODE_TXP;
  tex.SrcReg[0].Swizzle = SWIZZLE_NOOP;
  // Now q = 2 and steps by 1 / 2 per pixel. One pixel on, s / q is (0.5 + 2) / 2.5 = 1 against 0.5
  // / 2 = 0.25 here, so ddx[0] is 0.75. Dividing the slope of s by q alone would give 1.
  in->attribs[5][e][3] = 2.0f;
  g_fetch = {};
  ASSERT_TRUE(run());
  EXPECT_EQ(1, g_fetch.deriv_calls);
  EXPECT_FLOAT_EQ((0.5f + 4.0f / 2.0f) / (2.0f + 1.0f / 2.0f) - 0.25f, g_fetch.ddx[0]);
  EXPECT_FLOAT_EQ((-2.0f / 2.0f) / (2.0f + 1.0f / 2.0f), g_fetch.ddx[1]);
  // Where w steps too, the input one pixel on is its stepped value over
  // the stepped w.
  in->dx[0][3] = 2.0f;
  tex.Opcode = OPCODE_TEX;
  g_fetch = {};
  ASSERT_TRUE(run());
  EXPECT_FLOAT_EQ((0.5f * 2.0f + 4.0f) / 4.0f - 0.5f, g_fetch.ddx[0]);
  EXPECT_FLOAT_EQ((0.0f * 2.0f - 2.0f) / 4.0f, g_fetch.ddx[1]);
  // Restores the constant w so that the next check differs in its coordinate alone.
  in->dx[0][3] = 0.0f;
  // The window position has no derivatives of x and y.
  program_test::set_src(tex, 0, PROGRAM_INPUT, 0);
  g_fetch = {};
  ASSERT_TRUE(run());
  EXPECT_EQ(1, g_fetch.lod_calls);
}

// A run with its right and upper neighbours: derivatives of computed values
// are the differences to theirs, shared by all three, and each lane keeps
// its own registers.
TEST_F(ExecuteTest, NeighboursGiveTheDerivativesOfComputedValues) {
  // The program doubles input 5 into temporary 4, giving (1, 2, 0, 2) here, (1.5, 2, 0, 2) to the
  // right and (1, 3, 0, 2) above. DDX is therefore 0.5 in x and DDY 1 in y.
  const int e = 2;
  auto in = fragment_of(machine_.get(), e);
  const float own[4] = {0.5f, 1.0f, 0.0f, 1.0f};
  memcpy(in->attribs[5][e], own, sizeof(own));
  float lane_inputs[2][PROG_EXEC_FRAG_INPUTS][4] = {};
  const float right[4] = {0.75f, 1.0f, 0.0f, 1.0f}, up[4] = {0.5f, 1.5f, 0.0f, 1.0f};
  memcpy(lane_inputs[0][5], right, sizeof(right));
  memcpy(lane_inputs[1][5], up, sizeof(up));
  auto lanes = std::make_unique<prog_exec_machine[]>(2);
  for (int l = 0; l < 2; l++) {
    // The copy gives each neighbour the same callbacks, sampler map and derivative pointers as the
    // element, with registers of its own.
    lanes[l] = *machine_;
    // With fragment_inputs null, the lane takes its inputs from element_inputs, an array holding
    // one element and thus indexed by input alone.
    lanes[l].fragment_inputs = nullptr;
    lanes[l].element_inputs = lane_inputs[l];
  }
  // The order matters: the right neighbour comes first and supplies the x differences, the upper
  // one second and supplies those in y.
  const prog_exec_neighbours neighbours{{&lanes[0], &lanes[1]}};

  prog_insn *insns = program(5);
  insns[0].Opcode = OPCODE_ADD;  // temporary 4 = 2 * input 5
  program_test::set_src(insns[0], 0, PROGRAM_INPUT, 5);
  program_test::set_src(insns[0], 1, PROGRAM_INPUT, 5);
  insns[0].DstReg.Index = 4;
  insns[1].Opcode = OPCODE_DDX;
  program_test::set_src(insns[1], 0, PROGRAM_TEMPORARY, 4);
  insns[1].DstReg.Index = 5;
  insns[2].Opcode = OPCODE_DDY;
  program_test::set_src(insns[2], 0, PROGRAM_TEMPORARY, 4);
  insns[2].DstReg.Index = 6;
  insns[3].Opcode = OPCODE_TXP;
  program_test::set_src(insns[3], 0, PROGRAM_TEMPORARY, 4);
  insns[3].DstReg.Index = 7;
  EXPECT_TRUE(_vorn_program_takes_neighbour_derivatives(prog_));
  g_fetch = {};
  ASSERT_TRUE(_vorn_execute_program_with_neighbours(ctx(), prog_, machine_.get(), neighbours));
  expect_vec({0.5f, 0.0f, 0.0f, 0.0f}, temp(5), "DDX of a temporary");
  expect_vec({0.0f, 1.0f, 0.0f, 0.0f}, temp(6), "DDY of a temporary");
  expect_vec(
      {0.5f, 0.0f, 0.0f, 0.0f},
      {lanes[1].temporaries[5][0], lanes[1].temporaries[5][1], lanes[1].temporaries[5][2], lanes[1].temporaries[5][3]},
      "the upper neighbour's DDX");
  // The lookup: one per lane, the upper neighbour's last, each at its own
  // projected coordinate with the shared derivatives of the quotients.
  EXPECT_EQ(3, g_fetch.deriv_calls);
  expect_vec({0.5f, 1.5f, 0.0f, 2.0f}, g_fetch.coord, "the upper neighbour's coordinate");
  // After projection the s coordinates are 1 / 2 = 0.5 here and 1.5 / 2 = 0.75 to the right, a
  // difference of 0.25. In t the upper neighbour has 3 / 2 against 2 / 2, hence the 0.5 in ddy[1].
  EXPECT_FLOAT_EQ(0.25f, g_fetch.ddx[0]);
  EXPECT_FLOAT_EQ(0.0f, g_fetch.ddx[1]);
  EXPECT_FLOAT_EQ(0.5f, g_fetch.ddy[1]);
  EXPECT_EQ(-0.75f, lanes[0].temporaries[7][0]);
  EXPECT_EQ(-0.5f, temp(7)[0]);

  // Lookups and derivatives of interpolated inputs need no neighbours.
  insns[1].SrcReg[0] = insns[0].SrcReg[0];
  insns[2].SrcReg[0] = insns[0].SrcReg[0];
  insns[3].SrcReg[0] = insns[0].SrcReg[0];
  // The program still holds a DDX, a DDY and a lookup, so the answer depends on what their
  // operands read, not on the opcodes.
  EXPECT_FALSE(_vorn_program_takes_neighbour_derivatives(prog_));
  // The window position has no derivatives of its own.
  program_test::set_src(insns[1], 0, PROGRAM_INPUT, 0);
  EXPECT_TRUE(_vorn_program_takes_neighbour_derivatives(prog_));
}

// The neighbours run only what can reach a derivative: the element's own
// results are those of a run where they run everything, a lookup whose
// neighbour results nothing reads is made once, and a relative read of a
// temporary among what they run makes them run every computing
// instruction again.
TEST_F(ExecuteTest, NeighboursRunOnlyWhatReachesADerivative) {
  const int e = 1;
  auto in = fragment_of(machine_.get(), e);
  const float own[4] = {0.5f, 1.0f, 0.25f, 1.0f};
  memcpy(in->attribs[5][e], own, sizeof(own));
  float lane_inputs[2][PROG_EXEC_FRAG_INPUTS][4] = {};
  const float right[4] = {0.75f, 1.0f, 0.25f, 1.0f}, up[4] = {0.5f, 1.5f, 0.25f, 1.0f};
  memcpy(lane_inputs[0][5], right, sizeof(right));
  memcpy(lane_inputs[1][5], up, sizeof(up));

  prog_insn *insns = program(5);
  insns[0].Opcode = OPCODE_ADD;  // temporary 4 = 2 * input 5: the lookup's coordinate
  program_test::set_src(insns[0], 0, PROGRAM_INPUT, 5);
  program_test::set_src(insns[0], 1, PROGRAM_INPUT, 5);
  insns[0].DstReg.Index = 4;
  insns[1].Opcode = OPCODE_MUL;  // temporary 8 = input 5 squared: no derivative reads it
  program_test::set_src(insns[1], 0, PROGRAM_INPUT, 5);
  program_test::set_src(insns[1], 1, PROGRAM_INPUT, 5);
  insns[1].DstReg.Index = 8;
  insns[2].Opcode = OPCODE_TXP;  // temporary 7 = the lookup at temporary 4
  program_test::set_src(insns[2], 0, PROGRAM_TEMPORARY, 4);
  insns[2].DstReg.Index = 7;
  insns[3].Opcode = OPCODE_ADD;  // temporary 9 = temporary 7 + temporary 8
  program_test::set_src(insns[3], 0, PROGRAM_TEMPORARY, 7);
  program_test::set_src(insns[3], 1, PROGRAM_TEMPORARY, 8);
  insns[3].DstReg.Index = 9;
  // One entry for each instruction, END included. As the checks below show, 0 has the neighbours
  // skip the instruction, 1 has them run it and 2 has them copy the element's result.
  uint8_t steps[5];
  EXPECT_TRUE(_vorn_program_neighbour_steps(prog_, steps));
  // The neighbours need temporary 4, the lookup's coordinate, and nothing more. Even the lookup is
  // skipped, because its result in temporary 7 reaches just temporary 9, which no derivative
  // reads.
  EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0, 0}), std::vector<uint8_t>(steps, steps + 5));

  // The same run with the neighbours running everything, then only their
  // steps, from the same registers.
  const prog_exec_machine start = *machine_;
  std::vector<vec4> results[2];
  std::unique_ptr<prog_exec_machine[]> lanes;
  for (int pass = 0; pass < 2; pass++) {
    *machine_ = start;
    lanes = std::make_unique<prog_exec_machine[]>(2);
    for (int l = 0; l < 2; l++) {
      lanes[l] = start;
      lanes[l].fragment_inputs = nullptr;
      lanes[l].element_inputs = lane_inputs[l];
      // A marker in the register the MUL writes. It survives in the second pass, where the
      // neighbours skip the MUL, and is overwritten in the first, where they run it.
      lanes[l].temporaries[8][0] = 7.0f;
    }
    prog_exec_neighbours neighbours{{&lanes[0], &lanes[1]}};
    // Left unset in the first pass, which makes the neighbours run everything and provides the
    // reference results.
    if (pass == 1)
      neighbours.steps = steps;
    g_fetch = {};
    ASSERT_TRUE(_vorn_execute_program_with_neighbours(ctx(), prog_, machine_.get(), neighbours));
    for (uint32_t t : {4u, 7u, 8u, 9u})
      results[pass].push_back(temp(t));
    // Three lookups when each lane makes its own, one when the neighbours supply just their
    // coordinates.
    EXPECT_EQ(pass == 0 ? 3 : 1, g_fetch.deriv_calls) << "pass " << pass;
  }
  for (size_t i = 0; i < results[0].size(); i++)
    for (int c = 0; c < 4; c++)
      EXPECT_EQ(bits(results[0][i][size_t(c)]), bits(results[1][i][size_t(c)])) << "temporary " << i << "." << c;
  EXPECT_EQ(7.0f, lanes[0].temporaries[8][0]) << "the neighbour skipped what no derivative reads";
  // lanes is declared outside the loop so that the state after the second pass can be examined
  // here. Input 5 is 0.75 in x for the right neighbour, and doubled it gives 1.5.
  EXPECT_EQ(1.5f, lanes[0].temporaries[4][0]) << "and ran the coordinate";

  // A write from parameters alone gives the neighbours the element's
  // result: they copy it.
  prog_insn saved = insns[1];
  insns[1].Opcode = OPCODE_MOV;  // temporary 2 = local parameter 7, then added to the coordinate
  program_test::set_src(insns[1], 0, PROGRAM_LOCAL, 7);
  insns[1].DstReg.Index = 2;
  insns[0].Opcode = OPCODE_ADD;
  program_test::set_src(insns[0], 1, PROGRAM_TEMPORARY, 2);
  // The two were filled in at each other's place. After the swap the MOV to temporary 2 comes
  // first and the ADD that reads it second, as the data flow requires.
  std::swap(insns[0], insns[1]);
  EXPECT_TRUE(_vorn_program_neighbour_steps(prog_, steps));
  // The MOV reads a parameter, which is the same for the three lanes, so its entry is 2. The ADD
  // reads an input that differs from lane to lane and has to be run, hence 1.
  EXPECT_EQ((std::vector<uint8_t>{2, 1, 0, 0, 0}), std::vector<uint8_t>(steps, steps + 5));
  prog_->LocalParams[7][0] = 0.125f;
  {
    *machine_ = start;
    prog_exec_neighbours neighbours{{&lanes[0], &lanes[1]}, steps};
    ASSERT_TRUE(_vorn_execute_program_with_neighbours(ctx(), prog_, machine_.get(), neighbours));
    EXPECT_EQ(0.125f, lanes[1].temporaries[2][0]) << "the copied parameter";
    // The neighbour's own input plus the copied parameter: 0.75 + 0.125 = 0.875.
    EXPECT_EQ(0.875f, lanes[0].temporaries[4][0]) << "the right neighbour's coordinate";
  }
  // Undoes the edits step by step, swap first, so that the checks below start from the original
  // program.
  std::swap(insns[0], insns[1]);
  insns[1] = saved;
  program_test::set_src(insns[0], 1, PROGRAM_INPUT, 5);

  // What no derivative reads may read relatively; what one reads may not.
  insns[3].SrcReg[1].RelAddr = 1;
  EXPECT_TRUE(_vorn_program_neighbour_steps(prog_, steps));
  program_test::set_src(insns[0], 1, PROGRAM_TEMPORARY, 2);
  // This ADD computes the lookup's coordinate, and a relative index could name any temporary. What
  // reaches it can no longer be told, so the function returns false and marks the four computing
  // instructions to be run.
  insns[0].SrcReg[1].RelAddr = 1;
  EXPECT_FALSE(_vorn_program_neighbour_steps(prog_, steps));
  EXPECT_EQ((std::vector<uint8_t>{1, 1, 1, 1, 0}), std::vector<uint8_t>(steps, steps + 5));

  // An instruction that writes nothing copies nothing, whatever its
  // destination fields hold.
  insns[0].SrcReg[1].RelAddr = 0;
  insns[1].Opcode = OPCODE_NOP;
  // Temporary 4 is the lookup's coordinate, so an entry of 2 here would have the neighbours copy
  // the element's coordinate over their own.
  insns[1].DstReg.Index = 4;
  EXPECT_TRUE(_vorn_program_neighbour_steps(prog_, steps));
  EXPECT_NE(2, steps[1]);
}

TEST(Noise, IntegersGiveZeroAndValuesStayBounded) {
  // At a whole number the offset to the lower lattice point is 0, which zeroes its term, and the
  // offset to the upper one is -1, for which the falloff 1 - f * f is 0. Both contributions
  // vanish, whatever the gradients.
  for (float x : {-3.0f, -1.0f, 0.0f, 1.0f, 2.0f, 17.0f, 255.0f, 256.0f, 1000.0f}) {
    EXPECT_EQ(0.0f, _vorn_noise_1d(x)) << x;
  }
  // 1D: a worked value at 0.5: i = 0, f0 = 0.5, f1 = -0.5; perm[0] = 151
  // and perm[1] = 160 give gradients 8 and 1.
  const float t = 0.75f * 0.75f;
  // The falloff 1 - 0.5 * 0.5 = 0.75 is the same on both sides and enters as its fourth power,
  // 0.31640625. The gradient terms are 4 and -0.5, so the result is 0.25 * 0.31640625 * 3.5, about
  // 0.2769.
  const float want = 0.25f * (t * t * (8.0f * 0.5f) + t * t * (1.0f * -0.5f));
  EXPECT_FLOAT_EQ(want, _vorn_noise_1d(0.5f));
  float lo = 0.0f, hi = 0.0f;
  for (int i = -200; i <= 200; i++) {
    const float v = float(i) * 0.173f;
    // The further coordinates are different linear functions of v, so the samples cut across the
    // lattice instead of following one axis or diagonal.
    const float n[4] = {_vorn_noise_1d(v), _vorn_noise_2d(v, 0.37f * v + 1.1f), _vorn_noise_3d(v, 2.3f - v, 0.61f * v),
                        _vorn_noise_4d(v, 0.5f * v, 3.1f - v, -0.25f * v)};
    for (float x : n) {
      EXPECT_TRUE(std::isfinite(x));
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  }
  EXPECT_GE(lo, -1.1f);
  EXPECT_LE(hi, 1.1f);
  // A function that returned zero throughout would pass the limits above, so the extremes also
  // have to reach a minimum size.
  EXPECT_LT(lo, -0.2f) << "noise varies";
  EXPECT_GT(hi, 0.2f);
  // Coordinates far outside int range stay defined.
  EXPECT_TRUE(std::isfinite(_vorn_noise_4d(1e30f, -1e30f, 3e20f, 0.0f)));
  (void)_vorn_noise_1d(-1e30f);
}

// NOISE1 to NOISE4 pass the first one to four components of the operand to the matching function
// and replicate the single result. None of the components is a whole number, where the noise could
// be zero.
TEST_F(ExecuteTest, NoiseOpcodesReplicateTheFunctions) {
  const vec4 a = {0.3f, 1.7f, -2.2f, 0.9f};
  expect_vec(rep(_vorn_noise_1d(a[0])), run_single(OPCODE_NOISE1, a), "NOISE1");
  expect_vec(rep(_vorn_noise_2d(a[0], a[1])), run_single(OPCODE_NOISE2, a), "NOISE2");
  expect_vec(rep(_vorn_noise_3d(a[0], a[1], a[2])), run_single(OPCODE_NOISE3, a), "NOISE3");
  expect_vec(rep(_vorn_noise_4d(a[0], a[1], a[2], a[3])), run_single(OPCODE_NOISE4, a), "NOISE4");
}

TEST_F(ExecuteTest, VertexProgramsReadVertexInputsAndTheirEnvironment) {
  // Releases the fragment program from SetUp before the pointer is overwritten; TearDown will
  // release the vertex program instead.
  unref(prog_);
  prog_ = make(GL_VERTEX_PROGRAM_ARB);
  prog_insn *insns = program(3);
  insns[0].Opcode = OPCODE_ADD;
  program_test::set_src(insns[0], 0, PROGRAM_INPUT, 31);
  program_test::set_src(insns[0], 1, PROGRAM_ENV, 0);
  insns[0].DstReg.File = PROGRAM_OUTPUT;
  insns[0].DstReg.Index = 63;
  insns[1].Opcode = OPCODE_MOV;
  program_test::set_src(insns[1], 0, PROGRAM_OUTPUT, 63);
  // Has to follow the change of program, so that sampler_units points into the new one, and to
  // come before the input is seeded, because it zeroes the machine.
  reset_machine();
  machine_->vertex_inputs[31][0] = 2.0f;
  ctx()->VertexProgram.Parameters[0][0] = 0.5f;
  // A decoy in the fragment environment: reading it in place of the vertex one would give 102
  // rather than 2 + 0.5 = 2.5.
  ctx()->FragmentProgram.Parameters[0][0] = 100.0f;
  ASSERT_TRUE(run());
  EXPECT_EQ(2.5f, machine_->outputs[63][0]);
  EXPECT_EQ(2.5f, temp(3)[0]) << "outputs read back as sources";
}

}  // namespace
