// Assembly-style vertex programs compiled per chip and run on the EU
// executor for two vertices at a time: every arithmetic, math and
// flow-control opcode against the program interpreter, the colour clamp,
// constants pushed, read from the constant buffer and read relatively.
#include "dri_hx40/vs_test_util.h"

namespace vs_test {
namespace {

using VsEmit = VsTest;
// Runs assembly-style programs through compile() and the executor and compares the outputs with
// the program interpreter, or with values worked out in the test. A typical test builds a program
// whose first instruction copies the position, compiles it into c, runs it on a pair of vertices
// and passes the same data to expect_matches_reference. Some also look at the native instructions
// or the constant layout in c->eu and c->prog_data, to show which path the compiler took and not
// just that the result is right. The two vertices share one thread, so their data is often chosen
// to make them differ.
INSTANTIATE_TEST_SUITE_P(Chips, VsEmit, ::testing::ValuesIn(brw_test::kBrwChips), brw_test::brw_chip_name);

constexpr uint32_t XXXX = SWIZZLE_XXXX, YYYY = SWIZZLE_YYYY, WWWW = SWIZZLE_WWWW;
// Reverses the channels. No channel stays in place, so a dropped or misapplied swizzle changes the
// result.
constexpr uint32_t WZYX = MAKE_SWIZZLE4(SWIZZLE_W, SWIZZLE_Z, SWIZZLE_Y, SWIZZLE_X);
constexpr unsigned TEX0 = VERT_RESULT_TEX0;

// Vertex 0 positive, vertex 1 mixed signs and zeros.
const auto kInputs = inputs({{1, 2, 3, 4}, {0.5f, 2.5f, -1.25f, 3}, {2, -0.75f, 4, 0.5f}, {1.5f, 0.25f, -2, 8}},
                            {{-1, 0.5f, 2, 1}, {-3.5f, 0, 7, -2}, {-3.5f, 1, -6, 0}, {0.25f, -0.5f, 3, 2}});
// Positive first components, for the logarithms and powers.
const auto kPositive = inputs({{1, 2, 3, 4}, {0.5f, 2.5f, 1.25f, 3}, {2, 0.75f, 4, 0.5f}, {1.5f, 0.25f, 2, 8}},
                              {{-1, 0.5f, 2, 1}, {3.5f, 0.5f, 7, 2}, {6.5f, 1, 6, 1.5f}, {0.25f, 0.5f, 3, 2}});

// One instruction to test: its sources, its write mask, and whether it needs the inputs with
// positive first components because a logarithm or power is undefined elsewhere.
struct op_case {
  const char *name;
  prog_opcode op;
  std::vector<prog_src_register> s;
  uint32_t mask = WRITEMASK_XYZW;
  bool positive = false;
};

// The last argument of in() negates result channels, bit 0 being x. The swz entry, for example,
// turns (0.5, 2.5, -1.25, 3) into (0.5, 0, 1, -2.5). Attributes 1 and 2 of vertex 1 share x =
// -3.5, so the comparisons also meet equal operands, and the w of attribute 2 there is 0, a border
// case for cmp and ssg.
const op_case kOps[] = {
    {"abs", OPCODE_ABS, {in(1, WZYX, 0x5)}},
    {"add", OPCODE_ADD, {in(1), in(2, WZYX, 0x2)}},
    {"sub", OPCODE_SUB, {in(1), in(2)}},
    {"mul", OPCODE_MUL, {in(1, YYYY), in(2)}},
    {"mov_swizzle_negate", OPCODE_MOV, {in(1, WZYX, 0xF)}},
    {"mov_partial_mask", OPCODE_MOV, {in(2)}, WRITEMASK_XZ},
    {"mad", OPCODE_MAD, {in(1), in(2), in(3, WZYX, 0x1)}},
    {"lrp", OPCODE_LRP, {in(1), in(2), in(3)}},
    {"dp2", OPCODE_DP2, {in(1), in(2)}},
    {"dp3", OPCODE_DP3, {in(1), in(2, WZYX)}},
    {"dp4", OPCODE_DP4, {in(1), in(2)}},
    {"dph", OPCODE_DPH, {in(1), in(2)}},
    {"dst", OPCODE_DST, {in(1), in(2)}},
    {"xpd", OPCODE_XPD, {in(1), in(2)}, WRITEMASK_XYZ},
    {"nrm3", OPCODE_NRM3, {in(1)}, WRITEMASK_XYZ},
    {"nrm4", OPCODE_NRM4, {in(2)}},
    {"max", OPCODE_MAX, {in(1), in(2)}},
    {"min", OPCODE_MIN, {in(1), in(2, WZYX)}},
    {"cmp", OPCODE_CMP, {in(2), in(1), in(3)}},
    {"seq", OPCODE_SEQ, {in(1), in(2)}},
    {"sne", OPCODE_SNE, {in(1), in(2)}},
    {"slt", OPCODE_SLT, {in(1), in(2)}},
    {"sle", OPCODE_SLE, {in(1, XXXX), in(2)}},
    {"sgt", OPCODE_SGT, {in(1), in(2)}},
    {"sge", OPCODE_SGE, {in(1), in(2)}},
    {"ssg", OPCODE_SSG, {in(2)}},
    {"flr", OPCODE_FLR, {in(1, WZYX, 0x3)}},
    {"frc", OPCODE_FRC, {in(2)}},
    {"trunc", OPCODE_TRUNC, {in(2)}},
    {"rcp", OPCODE_RCP, {in(1, XXXX)}},
    {"rsq_of_negative", OPCODE_RSQ, {in(2, YYYY)}},
    {"ex2", OPCODE_EX2, {in(1, XXXX)}},
    {"lg2", OPCODE_LG2, {in(1, XXXX)}, WRITEMASK_XYZW, true},
    {"sin", OPCODE_SIN, {in(1, XXXX)}},
    {"cos", OPCODE_COS, {in(2, WWWW)}, WRITEMASK_XY},
    {"pow", OPCODE_POW, {in(1, XXXX), in(2, YYYY)}, WRITEMASK_XYZW, true},
    {"exp", OPCODE_EXP, {in(1, XXXX)}},
    {"exp_yz", OPCODE_EXP, {in(2, XXXX)}, WRITEMASK_YZ},
    {"log", OPCODE_LOG, {in(1, XXXX)}, WRITEMASK_XYZW, true},
    {"log_z", OPCODE_LOG, {in(2, XXXX)}, WRITEMASK_Z, true},
    {"lit", OPCODE_LIT, {in(3)}},
    {"lit_y_negative", OPCODE_LIT, {in(1, MAKE_SWIZZLE4(SWIZZLE_Y, SWIZZLE_Z, SWIZZLE_X, SWIZZLE_W), 0x2)}},
    {"swz", OPCODE_SWZ, {in(1, MAKE_SWIZZLE4(SWIZZLE_X, SWIZZLE_ZERO, SWIZZLE_ONE, SWIZZLE_Y), 0x8)}},
};

TEST_P(VsEmit, EveryOpcodeComputesWhatTheInterpreterDoes) {
  for (const op_case &t : kOps) {
    SCOPED_TRACE(t.name);
    // The result goes straight to a texture coordinate, which is not clamped, so negative and
    // large values reach the comparison unchanged.
    gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}}, {t.op, out(TEX0, t.mask), t.s}, {OPCODE_END}});
    ASSERT_TRUE(compile(prog));
    const auto &data = t.positive ? kPositive : kInputs;
    run(data);
    // The tolerance leaves room for the rounding of the math functions and of the opcodes that
    // expand to several instructions.
    expect_matches_reference(prog, data, 2e-5f);
  }
}

// The destination is also a source: multi-step expansions go through a
// temporary.
TEST_P(VsEmit, DestinationAliasingASource) {
  const prog_opcode ops[] = {OPCODE_SLT, OPCODE_SGE, OPCODE_DST, OPCODE_LRP, OPCODE_SSG, OPCODE_LIT, OPCODE_ADD};
  for (prog_opcode op : ops) {
    SCOPED_TRACE(_vorn_opcode_name(op));
    // Temporary 0 is the destination, the first source and, reversed, the third. An expansion that
    // wrote it early, say SLT storing its 0 before comparing, would then read its own result.
    // Opcodes with fewer operands ignore the extra sources.
    gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}},
                              {OPCODE_MOV, dtmp(0), {in(1)}},
                              {op, dtmp(0), {tmp(0), in(2), tmp(0, WZYX)}},
                              {OPCODE_MOV, out(TEX0), {tmp(0)}},
                              {OPCODE_END}});
    ASSERT_TRUE(compile(prog));
    run(kInputs);
    expect_matches_reference(prog, kInputs);
  }
}

TEST_P(VsEmit, ConstantsAsImmediatesPushedAndFromTheConstantBuffer) {
  const std::vector<vec4> constants = {{2, -3, 0.5f, 4}, {1, 2, 3, 4}};
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}},
                            {OPCODE_MUL, out(TEX0), {in(1), cst(0, YYYY, 0xF)}},  // immediate -(-3)
                            {OPCODE_MAD, out(TEX0 + 1), {in(1), cst(0), cst(1, WZYX)}},
                            {OPCODE_ADD, out(TEX0 + 2), {in(2), cst(1, WWWW)}},
                            {OPCODE_END}},
                           constants);
  ASSERT_TRUE(compile(prog));
  // Two constants fit beside the other registers, so no buffer read is needed.
  EXPECT_FALSE(c->vp->use_const_buffer);
  // Only the swizzled reads take push slots.
  EXPECT_EQ(c->prog_data.const_floats, 8u);
  run(kInputs);
  expect_matches_reference(prog, kInputs);

  // More parameters than fit beside the temporaries: the constant buffer.
  std::vector<vec4> many(120);
  for (size_t i = 0; i < many.size(); i++)
    many[i] = {float(i), float(i) * 0.5f, -float(i), 1};
  // The program reads just three of the 120 parameters, one near the start, one in the middle and
  // the very last, so the addressing of the buffer is checked across its range.
  gl_program *big = build({{OPCODE_MOV, out(0), {in(0)}},
                           {OPCODE_ADD, out(TEX0), {cst(7), cst(119, WZYX)}},
                           {OPCODE_MUL, out(TEX0 + 1), {in(1), cst(64)}},
                           {OPCODE_END}},
                          many);
  ASSERT_TRUE(compile(big));
  // Reading few parameters does not avoid the constant buffer here: the program would have room
  // for three, yet it must switch.
  EXPECT_TRUE(c->vp->use_const_buffer);
  run(kInputs);
  expect_matches_reference(big, kInputs);
}

// More parameters read than push slots: the rest come from the constant
// buffer, read again after each use in another operand position.
TEST_P(VsEmit, ParametersBeyondThePushSlotsComeFromTheConstantBuffer) {
  constexpr unsigned kParams = 112;
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}}, {OPCODE_END}});
  // Room for the position MOV, 112 accumulating instructions, the final MOV and the END: 115 in
  // all. The reset begins at 1, so the END from build() is cleared as well.
  prog->Instructions = _vorn_resize_instruction_array(prog->Instructions, 2, kParams + 3);
  _vorn_reset_instructions(prog->Instructions + 1, kParams + 2);
  for (unsigned k = 0; k < kParams; k++) {
    const vec4 v = {float(k), 0.5f * float(k), -float(k % 7), 1.0f / float(k + 1)};
    _vorn_add_parameter(prog->Parameters, PROGRAM_CONST, nullptr, 4, GL_FLOAT, v.data(), nullptr, 0);
    prog_insn &i = prog->Instructions[1 + k];
    // The first instruction loads parameter 0 and each later one adds parameter k times attribute
    // 1, so a wrong value for any parameter changes the sum that is written out. The reversed
    // swizzle keeps the reads from becoming immediates.
    i.Opcode = k == 0 ? OPCODE_MOV : OPCODE_MAD;
    i.DstReg = dtmp(0);
    i.SrcReg[0] = k == 0 ? cst(0, WZYX) : cst(int32_t(k), WZYX);
    i.SrcReg[1] = in(1);
    i.SrcReg[2] = tmp(0);
  }
  prog->Instructions[kParams + 1].Opcode = OPCODE_MOV;
  prog->Instructions[kParams + 1].DstReg = out(TEX0);
  prog->Instructions[kParams + 1].SrcReg[0] = tmp(0);
  prog->Instructions[kParams + 2].Opcode = OPCODE_END;
  prog->NumInstructions = kParams + 3;
  // The instructions were filled in by hand after build(), so the register use is counted again;
  // the compile depends on it.
  count_registers(prog);
  ASSERT_TRUE(compile(prog));
  EXPECT_TRUE(c->vp->use_const_buffer);
  // A map entry of -1 marks a parameter without a push slot. Checking the last one proves that the
  // program really mixes both ways of reading.
  EXPECT_EQ(c->constant_map[kParams - 1], -1) << "the last parameters are not pushed";
  const auto data = inputs({{1, 2, 3, 4}, {0.5f, -0.25f, 0.125f, 1}}, {{1, 1, 1, 1}, {-0.5f, 0.75f, 0.25f, -1}});
  run(data);
  // The looser tolerance allows for the rounding that 111 multiply-adds in a row pile up.
  expect_matches_reference(prog, data, 1e-4f);
}

// Each vertex reads the entry its own address register selects; one
// outside the parameters reads zeros, as in the interpreter, and the read
// stays inside the constant buffer (the executor refuses one past it).
TEST_P(VsEmit, RelativeConstantReadsPerVertex) {
  std::vector<vec4> table(8);
  for (size_t i = 0; i < table.size(); i++)
    table[i] = {float(i) * 10, float(i) + 0.5f, -float(i), float(i * i)};
  // The base is entry 2, so the entry read is 2 plus the address register.
  prog_src_register rel = cst(2);
  rel.RelAddr = 1;
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}},
                            {OPCODE_ARL, dst(PROGRAM_ADDR, 0, WRITEMASK_X), {in(1, XXXX)}},
                            {OPCODE_MOV, out(TEX0), {rel}},
                            {OPCODE_END}},
                           table);
  ASSERT_TRUE(compile(prog));
  // Eight parameters would fit in the push registers, but a relative read needs the buffer, since
  // the entry is known only at run time and differs per vertex.
  EXPECT_TRUE(c->vp->use_const_buffer);
  // a0 1 and -1: entries 3 and 1; then entries -1 and 7, 8 and -98, 1002
  // and 2.
  const float addresses[][2] = {{1.5f, -0.25f}, {-3, 5}, {6, -100}, {1000, 0}};
  for (const auto &a : addresses) {
    SCOPED_TRACE(testing::Message() << a[0] << ", " << a[1]);
    const auto data = inputs({{1, 2, 3, 4}, {a[0], 0, 0, 0}}, {{5, 6, 7, 8}, {a[1], 0, 0, 0}});
    ASSERT_TRUE(run(data));
    expect_matches_reference(prog, data);
  }
}

TEST_P(VsEmit, RelativeTemporaryReadsAndWrites) {
  prog_src_register rel_src = tmp(1);
  rel_src.RelAddr = 1;
  prog_dest_register rel_dst = dtmp(1);
  rel_dst.RelAddr = 1;
  // The base is temporary 1 and the addresses are 1 and -1, so vertex 0 writes temporary 2 and
  // vertex 1 temporary 0. The relative read must then find the value just written.
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}},
                            {OPCODE_MOV, dtmp(0), {in(2)}},
                            {OPCODE_MOV, dtmp(1), {in(2, WZYX)}},
                            {OPCODE_MOV, dtmp(2), {in(3)}},
                            {OPCODE_ARL, dst(PROGRAM_ADDR, 0, WRITEMASK_X), {in(1, XXXX)}},
                            {OPCODE_ADD, rel_dst, {in(1), in(3)}},  // temp 1 + a0
                            {OPCODE_MOV, out(TEX0), {rel_src}},
                            {OPCODE_MOV, out(TEX0 + 1), {tmp(0)}},
                            {OPCODE_MOV, out(TEX0 + 2), {tmp(1)}},
                            {OPCODE_MOV, out(TEX0 + 3), {tmp(2)}},
                            {OPCODE_END}});
  // Vertex 0 gets (10, 10, 11, 12) in temporary 2 and vertex 1 gets (0, 2, 3, 4) in temporary 0.
  // The last three outputs list all three temporaries, which shows that each vertex left the
  // other's target alone.
  const auto data = inputs({{1, 2, 3, 4}, {1, 0, 0, 0}, {5, 6, 7, 8}, {9, 10, 11, 12}},
                           {{5, 6, 7, 8}, {-1, 0, 0, 0}, {-5, 6, -7, 8}, {1, 2, 3, 4}});
  ASSERT_TRUE(compile(prog));
  run(data);
  expect_matches_reference(prog, data);
}

// A condition set by one instruction and tested by IF, BRK and CONT; the
// two vertices take different paths.
TEST_P(VsEmit, IfElseAndLoopsWithDivergentVertices) {
  // The flag before the condition says whether an instruction updates the condition code, which is
  // false for these. They test it: not equal to zero, in the replicated channel named at the end.
  const insn_spec if_x = {OPCODE_IF, none(), {}, nullptr, false, COND_NE, XXXX};
  const insn_spec brk_x = {OPCODE_BRK, none(), {}, nullptr, false, COND_NE, XXXX};
  const insn_spec cont_y = {OPCODE_CONT, none(), {}, nullptr, false, COND_NE, YYYY};
  // t0 counts, t1 accumulates odd counts, until t0 >= in1.x; out = t1,
  // then if in2.x < 0 out1 = -in2 else out1 = in2.
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}},
                            {OPCODE_MOV, dtmp(0), {src(PROGRAM_CONST, 0, XXXX)}},
                            {OPCODE_MOV, dtmp(1), {src(PROGRAM_CONST, 0, XXXX)}},
                            {OPCODE_BGNLOOP},
                            {OPCODE_ADD, dtmp(0), {tmp(0), src(PROGRAM_CONST, 0, YYYY)}},
                            {OPCODE_SGE, dtmp(2, WRITEMASK_X), {tmp(0), in(1)}, nullptr, true},
                            brk_x,
                            {OPCODE_FRC, dtmp(3), {tmp(0, SWIZZLE_XXXX)}},  // 0 or 0.5 after halving
                            {OPCODE_MUL, dtmp(3), {tmp(0), src(PROGRAM_CONST, 0, SWIZZLE_ZZZZ)}},
                            {OPCODE_FRC, dtmp(3), {tmp(3)}},
                            {OPCODE_SEQ, dtmp(4, WRITEMASK_Y), {tmp(3), src(PROGRAM_CONST, 0, XXXX)}, nullptr, true},
                            cont_y,
                            {OPCODE_ADD, dtmp(1), {tmp(1), tmp(0)}},
                            {OPCODE_ENDLOOP},
                            {OPCODE_MOV, out(TEX0), {tmp(1)}},
                            {OPCODE_SLT, dtmp(5, WRITEMASK_X), {in(2), src(PROGRAM_CONST, 0, XXXX)}, nullptr, true},
                            if_x,
                            {OPCODE_MOV, out(TEX0 + 1), {in(2, SWIZZLE_NOOP, 0xF)}},
                            {OPCODE_ELSE},
                            {OPCODE_MOV, out(TEX0 + 1), {in(2)}},
                            {OPCODE_ENDIF},
                            {OPCODE_END}},
                           {{0, 1, 0.5f, 0}});
  // Vertex 0 adds 1 + 3 and breaks at 5; vertex 1 adds 1 + 3 + 5 + 7 = 16 and breaks at 8. The
  // loop goes on for vertex 1 after vertex 0 has left it, so the sum of vertex 0 must stay at 4.
  // The signs of attribute 2 then send the two through different branches.
  const auto data = inputs({{1, 2, 3, 4}, {5, 0, 0, 0}, {-2, 1, 1, 1}}, {{1, 1, 1, 1}, {8, 0, 0, 0}, {3, -1, 2, 1}});
  ASSERT_TRUE(compile(prog));
  run(data);
  expect_matches_reference(prog, data);
}

TEST_P(VsEmit, BreakPopCountsAndLoopJumps) {
  const insn_spec if_x = {OPCODE_IF, none(), {}, nullptr, false, COND_NE, XXXX};
  const insn_spec brk = {OPCODE_BRK};
  // The first BREAK sits inside two IFs and the second directly in the loop, so they must pop a
  // different number of mask levels when they leave. Each inner MOV sets the condition again
  // before the IF that tests it.
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}},
                            {OPCODE_BGNLOOP},
                            {OPCODE_MOV, dtmp(0, WRITEMASK_X), {in(1)}, nullptr, true},
                            if_x,
                            {OPCODE_MOV, dtmp(0, WRITEMASK_X), {in(1)}, nullptr, true},
                            if_x,
                            brk,
                            {OPCODE_ENDIF},
                            {OPCODE_ENDIF},
                            brk,
                            {OPCODE_ENDLOOP},
                            {OPCODE_MOV, out(TEX0), {in(1)}},
                            {OPCODE_END}});
  ASSERT_TRUE(compile(prog));
  // Below generation 6 the WHILE fills the jumps: the inner BREAK is four
  // instructions before it, the outer one just before it.
  std::vector<uint32_t> pops, jumps;
  // Collects the fields in program order, so the inner BREAK comes first in both vectors. On
  // generation 6 they stay empty, and just the result of the run is checked.
  for (uint32_t i = 0; i < c->eu.insn_count; i++)
    if (c->eu.instructions[i].get(BRW_INSN_OPCODE) == BRW_OPCODE_BREAK && gen() < 6) {
      pops.push_back(c->eu.instructions[i].get(BRW_INSN_POP_COUNT));
      jumps.push_back(c->eu.instructions[i].get(BRW_INSN_JUMP_COUNT));
    }
  if (gen() < 6) {
    // Generation 5 counts jumps in half instructions, so its numbers are twice those of generation
    // 4.
    const uint32_t unit = gen() == 5 ? 2 : 1;
    EXPECT_EQ(pops, (std::vector<uint32_t>{2, 0}));
    // The jump goes one past the WHILE: 4 + 1 = 5 for the inner BREAK and 1 + 1 = 2 for the outer,
    // which generation 5 stores as 10 and 4.
    EXPECT_EQ(jumps, (std::vector<uint32_t>{5 * unit, 2 * unit}));
  }
  // Vertex 0 enters both IFs and leaves by the inner BREAK; vertex 1 skips them and leaves by the
  // outer one.
  const auto data = inputs({{1, 2, 3, 4}, {1, 0, 0, 0}}, {{1, 1, 1, 1}, {0, 0, 0, 0}});
  run(data);
  expect_matches_reference(prog, data);
}

TEST_P(VsEmit, SubroutineCallsReturnToTheCaller) {
  // The subroutine adds attribute 1 to temporary 0, so the outputs are one and two times the
  // attribute. Different results from the two calls show that each returned to its own place; a
  // return to the wrong one would repeat or skip an output. The END before BGNSUB keeps the main
  // program from running into the subroutine.
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}},
                            {OPCODE_CAL, none(), {}, "twice"},
                            {OPCODE_MOV, out(TEX0), {tmp(0)}},
                            {OPCODE_CAL, none(), {}, "twice"},
                            {OPCODE_MOV, out(TEX0 + 1), {tmp(0)}},
                            {OPCODE_END},
                            {OPCODE_BGNSUB, none(), {}, "twice"},
                            {OPCODE_ADD, dtmp(0), {in(1), tmp(0)}},
                            {OPCODE_RET},
                            {OPCODE_ENDSUB}});
  prog->NumTemporaries = 1;
  ASSERT_TRUE(compile(prog));
  const auto data = inputs({{1, 2, 3, 4}, {1, 2, 3, 4}}, {{1, 1, 1, 1}, {-1, 0.5f, 0, 2}});
  run(data);
  // t0 starts at zero in the interpreter and in the register file.
  expect_matches_reference(prog, data);
}

TEST_P(VsEmit, CallToAMissingSubroutineFailsTheCompile) {
  // No BGNSUB carries this label, so the call has no target to jump to and the compile must report
  // failure.
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}}, {OPCODE_CAL, none(), {}, "nowhere"}, {OPCODE_END}});
  EXPECT_FALSE(compile(prog));
}

TEST_P(VsEmit, ColoursAreClampedTextureCoordinatesAreNot) {
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}},
                            {OPCODE_MOV, out(VERT_RESULT_COL0), {in(1)}},
                            {OPCODE_MOV, out(VERT_RESULT_COL1), {in(1)}},
                            {OPCODE_MOV, out(TEX0), {in(1)}},
                            {OPCODE_END}});
  ASSERT_TRUE(compile(prog));
  const auto data = inputs({{1, 2, 3, 4}, {2.5f, -1, 0.25f, 1}}, {{1, 1, 1, 1}, {0.5f, 7, -3, 0}});
  run(data);
  // Rows depend on the generation and on which outputs are written, so they are looked up from the
  // compiled mask instead of being fixed here.
  const auto slots = vue_slots(gen(), 0, c->prog_data.outputs_written);
  for (unsigned v = 0; v < 2; v++) {
    const auto vue = m->vue(v);
    for (unsigned k = 0; k < 4; k++) {
      const float x = data[v][1][k];
      // Vertex 0 turns (2.5, -1, 0.25, 1) into (1, 0, 0.25, 1). The comparison is exact because a
      // clamp either copies a value or replaces it with a bound.
      EXPECT_EQ(vue[slots[VERT_RESULT_COL0]][k], std::clamp(x, 0.0f, 1.0f));
      EXPECT_EQ(vue[slots[VERT_RESULT_COL1]][k], std::clamp(x, 0.0f, 1.0f));
      EXPECT_EQ(vue[slots[TEX0]][k], x);
    }
  }
}

// An output the program reads back keeps its unclamped value in its
// shadow register.
TEST_P(VsEmit, OutputsReadBackThroughTheirShadow) {
  // The MUL writes the colour and the ADD reads it back as a source, which a message register
  // cannot serve.
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}},
                            {OPCODE_MUL, out(VERT_RESULT_COL0), {in(1), in(1)}},
                            {OPCODE_ADD, out(TEX0), {src(PROGRAM_OUTPUT, VERT_RESULT_COL0), in(1)}},
                            {OPCODE_END}});
  ASSERT_TRUE(compile(prog));
  EXPECT_TRUE(c->output_copies[VERT_RESULT_COL0].read_back);
  const auto data = inputs({{1, 2, 3, 4}, {2, 0.5f, -1, 0}}, {{1, 1, 1, 1}, {0.25f, 3, 1, -2}});
  run(data);
  const auto slots = vue_slots(gen(), 0, c->prog_data.outputs_written);
  for (unsigned v = 0; v < 2; v++)
    for (unsigned k = 0; k < 4; k++) {
      const float x = data[v][1][k];
      // For vertex 0, x = 2 gives 4 + 2 = 6 in the texture coordinate, while the colour in the VUE
      // is clamped to 1. Reading back the clamped value would give 3 instead.
      EXPECT_EQ(m->vue(v)[slots[TEX0]][k], x * x + x);
      EXPECT_EQ(m->vue(v)[slots[VERT_RESULT_COL0]][k], std::clamp(x * x, 0.0f, 1.0f));
    }
}

// MAD right after the MUL that produced its third source uses the
// accumulator as it stands.
TEST_P(VsEmit, MadReusesTheAccumulator) {
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}},
                            {OPCODE_MUL, dtmp(0), {in(1), in(2)}},
                            {OPCODE_MAD, out(TEX0), {in(2), in(3), tmp(0)}},
                            {OPCODE_END}});
  ASSERT_TRUE(compile(prog));
  unsigned mac = 0;
  // Finds the first MAC, the instruction that adds the accumulator to its product. The MUL must
  // come directly before it: a load of the accumulator would stand between the two.
  while (mac < c->eu.insn_count && c->eu.instructions[mac].get(BRW_INSN_OPCODE) != BRW_OPCODE_MAC)
    mac++;
  ASSERT_LT(mac, c->eu.insn_count);
  EXPECT_EQ(c->eu.instructions[mac - 1].get(BRW_INSN_OPCODE), unsigned(BRW_OPCODE_MUL));
  run(kInputs);
  expect_matches_reference(prog, kInputs);

  // The accumulator holds the product as written: an addend that negates
  // or swizzles it (s * n - t after t = s * n) is loaded.
  const struct {
    const char *what;
    prog_src_register addend;
  } loaded[] = {{"negated", tmp(0, SWIZZLE_NOOP, 0xF)},
                {"one channel negated", tmp(0, SWIZZLE_NOOP, 0x4)},
                {"swizzled", tmp(0, WZYX)},
                {"replicated", tmp(0, MAKE_SWIZZLE4(SWIZZLE_Y, SWIZZLE_Y, SWIZZLE_Y, SWIZZLE_Y))}};
  // The MAD multiplies the same attributes as the MUL, so a wrong reuse is easy to see. With the
  // negated addend the result must be 0 in each channel, and reusing the accumulator would give
  // twice the product.
  for (const auto &l : loaded) {
    SCOPED_TRACE(l.what);
    gl_program *after_mul = build({{OPCODE_MOV, out(0), {in(0)}},
                                   {OPCODE_MUL, dtmp(0), {in(1), in(2)}},
                                   {OPCODE_MAD, out(TEX0), {in(1), in(2), l.addend}},
                                   {OPCODE_END}});
    ASSERT_TRUE(compile(after_mul));
    run(kInputs);
    expect_matches_reference(after_mul, kInputs);
  }

  // A MOV leaves nothing in the accumulator: the MAD loads it.
  gl_program *after_mov = build({{OPCODE_MOV, out(0), {in(0)}},
                                 {OPCODE_MOV, dtmp(0), {in(2)}},
                                 {OPCODE_MAD, out(TEX0), {in(1), in(3), tmp(0)}},
                                 {OPCODE_END}});
  // Here temporary 0 was not made by a multiplication. Taking the accumulator as it stood would
  // add an unrelated value, so the comparison with the interpreter fails if the load is missing.
  ASSERT_TRUE(compile(after_mov));
  run(kInputs);
  expect_matches_reference(after_mov, kInputs);
}

// MAX and MIN: a SEL with its own condition on generation 6, a CMP and a
// predicated SEL before.
TEST_P(VsEmit, MaxIsOneSelOnGeneration6) {
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}}, {OPCODE_MAX, out(TEX0), {in(1), in(2)}}, {OPCODE_END}});
  ASSERT_TRUE(compile(prog));
  std::vector<unsigned> ops;
  // Up to the vertex write.
  for (uint32_t i = 0; i < c->eu.insn_count; i++) {
    // The scan stops at the first SEND, the vertex write, so nothing after it can be counted.
    // Other opcodes, such as the moves for the position, are passed over because the test is about
    // the CMP and SEL pair alone.
    const unsigned op = c->eu.instructions[i].get(BRW_INSN_OPCODE);
    if (op == BRW_OPCODE_SEND)
      break;
    if (op == BRW_OPCODE_SEL || op == BRW_OPCODE_CMP)
      ops.push_back(op);
  }
  const std::vector<unsigned> want =
      gen() == 6 ? std::vector<unsigned>{BRW_OPCODE_SEL} : std::vector<unsigned>{BRW_OPCODE_CMP, BRW_OPCODE_SEL};
  EXPECT_EQ(ops, want);
}

TEST_P(VsEmit, UnsupportedOpcodesEmitNothing) {
  gl_program *with = build({{OPCODE_MOV, out(0), {in(0)}}, {OPCODE_NOISE1, out(TEX0), {in(1)}}, {OPCODE_END}});
  // The unsupported opcode does not fail the compile; it is dropped and the rest of the program is
  // still built.
  ASSERT_TRUE(compile(with));
  // Saved now, because the second compile replaces the contents of c.
  const uint32_t n = c->eu.insn_count;
  gl_program *without = build({{OPCODE_MOV, out(0), {in(0)}}, {OPCODE_NOP}, {OPCODE_END}});
  // The program with the NOP does not write TEX0. Giving it the same output mask keeps the VUE
  // layout of the two equal, so a difference in the count could come from the dropped opcode
  // alone.
  without->OutputsWritten = with->OutputsWritten;
  ASSERT_TRUE(compile(without));
  EXPECT_EQ(c->eu.insn_count, n);
}

// INTEL_DEBUG "vs" lists the program and the native code on stderr, never
// on the application's stdout.
TEST_P(VsEmit, DebugListingsGoToStderr) {
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}}, {OPCODE_END}});
  INTEL_DEBUG = DEBUG_VS;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const bool ok = compile(prog);
  const std::string out_text = ::testing::internal::GetCapturedStdout();
  const std::string err_text = ::testing::internal::GetCapturedStderr();
  // Reset before the first assertion, since a failing ASSERT returns from the test at once and
  // would leave the listings on for the tests that follow.
  INTEL_DEBUG = 0;
  ASSERT_TRUE(ok);
  EXPECT_EQ(out_text, "");
  EXPECT_NE(err_text.find("vs-vorn:\n"), std::string::npos);
  EXPECT_NE(err_text.find("brw_vs_alloc_regs reg = "), std::string::npos);
  EXPECT_NE(err_text.find("vs-native:\n"), std::string::npos);
  // The vertex write at the end of the program is a send, so finding the word shows that the
  // native listing holds real instructions and not just its heading.
  EXPECT_NE(err_text.find("send"), std::string::npos);
}

}  // namespace
}  // namespace vs_test
