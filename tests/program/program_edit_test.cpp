// Instruction edits, register usage, cloning, combining, register-index
// limits and source-line lookup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "program/prog_parameter.h"
#include "program/prog_statevars.h"
#include "program/program_fixture.h"

namespace {

using program_test::ProgramTest;
using program_test::set_dst;
using program_test::set_instructions;
using program_test::set_src;

// ---- inserting and erasing ----

class InstructionEditTest : public ProgramTest {
 protected:
  // Builds seven MOVs followed by the END at index 7. Each instruction carries its original index
  // plus 100 in Aux, so the tests can follow it after its position has changed.
  void SetUp() override {
    ProgramTest::SetUp();
    prog_ = make();
    set_instructions(prog_, 8);
    for (uint32_t i = 0; i < 8; ++i) {
      if (i < 7)
        prog_->Instructions[i].Opcode = OPCODE_MOV;
      prog_->Instructions[i].Aux = static_cast<int32_t>(100 + i);  // identifies the original
    }
    // Heap copies, because the program owns its comments. One sits on an instruction that keeps
    // its place in most edits, the other on one that is moved or erased.
    prog_->Instructions[0].Comment = strdup("first");
    prog_->Instructions[4].Comment = strdup("moved");
    // Pairs of instruction and target. They cover a target before, at and after index 3, where
    // most edits take place, and a target of 0.
    targets({{1, 3}, {2, 2}, {5, 4}, {6, 6}, {7, 0}});
  }
  void TearDown() override {
    unref(prog_);
    ProgramTest::TearDown();
  }
  void targets(std::initializer_list<std::pair<uint32_t, int32_t>> list) {
    for (const auto &[at, target] : list)
      prog_->Instructions[at].BranchTarget = target;
  }
  // BranchTarget of the instruction that was originally at position original.
  int32_t target_of(uint32_t original) const {
    // Searches by tag because the index changes with each edit. If the instruction was erased, the
    // test is marked as failed and -1 is returned.
    for (uint32_t i = 0; i < prog_->NumInstructions; ++i)
      if (prog_->Instructions[i].Aux == static_cast<int32_t>(100 + original))
        return prog_->Instructions[i].BranchTarget;
    ADD_FAILURE() << "instruction " << original << " is gone";
    return -1;
  }
  gl_program *prog_ = nullptr;
};

// Inserting 2 at index 3 adds 2 to a nonzero target of 3 or more: 3 becomes 5, 4 becomes 6 and 6
// becomes 8, while 2 and 0 stay.
TEST_F(InstructionEditTest, InsertingMovesLaterTargets) {
  ASSERT_TRUE(_vorn_make_room_for_instructions(prog_, 3, 2));
  ASSERT_EQ(prog_->NumInstructions, 10u);
  EXPECT_EQ(target_of(5), 6);  // 4 was after the insertion point
  EXPECT_EQ(target_of(1), 5);  // a target at the insertion point moves too
  EXPECT_EQ(target_of(2), 2);
  EXPECT_EQ(target_of(6), 8);
  EXPECT_EQ(target_of(7), 0);  // 0 is never adjusted
  // The gap must hold initialized instructions, not leftovers of the ones that were moved away.
  for (uint32_t i = 3; i < 5; ++i) {
    const prog_insn &fresh = prog_->Instructions[i];
    EXPECT_EQ(fresh.Opcode, OPCODE_NOP);
    EXPECT_EQ(fresh.DstReg.File, PROGRAM_UNDEFINED);
    EXPECT_EQ(fresh.DstReg.WriteMask, static_cast<uint32_t>(WRITEMASK_XYZW));
    EXPECT_EQ(fresh.SrcReg[0].Swizzle, SWIZZLE_NOOP);
  }
  // The old instruction 3 now stands at 3 + 2 = 5.
  EXPECT_EQ(prog_->Instructions[5].Aux, 103);
  EXPECT_STREQ(prog_->Instructions[0].Comment, "first");
  // The comment has to travel with its instruction, from 4 to 6.
  EXPECT_STREQ(prog_->Instructions[6].Comment, "moved");
  EXPECT_EQ(prog_->Instructions[9].Opcode, OPCODE_END);
}

// Index 0 shifts the whole program by one. The second insertion uses the instruction count, 9, as
// its index, which is allowed and appends.
TEST_F(InstructionEditTest, InsertingAtTheEnds) {
  ASSERT_TRUE(_vorn_make_room_for_instructions(prog_, 0, 1));
  EXPECT_EQ(prog_->Instructions[1].Aux, 100);
  EXPECT_EQ(target_of(2), 3);
  ASSERT_TRUE(_vorn_make_room_for_instructions(prog_, prog_->NumInstructions, 3));
  EXPECT_EQ(prog_->NumInstructions, 12u);
  // Appending does not move END, so the three new NOPs at 9 to 11 stand behind it.
  EXPECT_EQ(prog_->Instructions[8].Opcode, OPCODE_END);
  EXPECT_EQ(prog_->Instructions[11].Opcode, OPCODE_NOP);
}

// A target greater than the start of the erased run goes back by its length, so 6 becomes 4. A
// target of 3, equal to the start, keeps its number and now names the old instruction 5, which has
// moved up to that place.
TEST_F(InstructionEditTest, ErasingMovesLaterTargetsBack) {
  ASSERT_TRUE(_vorn_erase_program_instructions(prog_, 3, 2));  // drops "moved" with instruction 4
  ASSERT_EQ(prog_->NumInstructions, 6u);
  EXPECT_EQ(target_of(6), 4);
  EXPECT_EQ(target_of(1), 3);  // not beyond the erase point: unchanged
  EXPECT_EQ(target_of(2), 2);
  EXPECT_EQ(target_of(7), 0);
  EXPECT_EQ(prog_->Instructions[3].Aux, 105);
  EXPECT_EQ(prog_->Instructions[5].Opcode, OPCODE_END);
  EXPECT_STREQ(prog_->Instructions[0].Comment, "first");
}

// Several runs at once move each target as erasing the runs one by one
// would: back by the erased instructions before it.
TEST_F(InstructionEditTest, ErasingFlaggedRunsMovesTargetsByWhatWentBeforeThem) {
  // One flag per instruction, nonzero for those to erase. Instructions 0, 1, 5 and 7 remain and
  // take the indices 0 to 3.
  const uint8_t flags[8] = {0, 0, 1, 1, 1, 0, 1, 0};  // "moved" at 4 goes with 2, 3 and 6
  EXPECT_EQ(_vorn_erase_flagged_program_instructions(prog_, flags), 4u);
  ASSERT_EQ(prog_->NumInstructions, 4u);
  // Of the instructions before target 3 only number 2 was erased, so the target becomes 3 - 1 = 2,
  // where the old instruction 5 now stands.
  EXPECT_EQ(target_of(1), 2);  // 3 was erased: the instruction after the run
  EXPECT_EQ(target_of(5), 2);  // at 4, erased, behind two erased ones
  EXPECT_EQ(target_of(7), 0);
  EXPECT_EQ(prog_->Instructions[2].Aux, 105);
  EXPECT_EQ(prog_->Instructions[3].Opcode, OPCODE_END);
  EXPECT_STREQ(prog_->Instructions[0].Comment, "first");
  // The array has to match the current length, which is 4 by now. With no flag set, the call
  // returns 0 and changes nothing.
  const uint8_t none[4] = {};
  EXPECT_EQ(_vorn_erase_flagged_program_instructions(prog_, none), 0u);
  EXPECT_EQ(prog_->NumInstructions, 4u);
}

// An emptied program must remain usable: index 0 then equals the instruction count and is accepted
// for an insertion.
TEST_F(InstructionEditTest, ErasingEverythingLeavesAnEmptyProgram) {
  ASSERT_TRUE(_vorn_erase_program_instructions(prog_, 0, 8));
  EXPECT_EQ(prog_->NumInstructions, 0u);
  ASSERT_TRUE(_vorn_make_room_for_instructions(prog_, 0, 1));
  EXPECT_EQ(prog_->NumInstructions, 1u);
}

// ---- register usage ----

TEST_F(ProgramTest, MarkRegisterFileUsage) {
  gl_program *prog = make();
  set_instructions(prog, 5);
  prog_insn *insn = prog->Instructions;
  insn[0].Opcode = OPCODE_ADD;  // TEMP[1] = TEMP[2] + INPUT[3]; third source slot ignored
  set_dst(insn[0], PROGRAM_TEMPORARY, 1);
  set_src(insn[0], 0, PROGRAM_TEMPORARY, 2);
  set_src(insn[0], 1, PROGRAM_INPUT, 3);
  // ADD reads two sources, so this register must not be marked, although the slot is filled in.
  set_src(insn[0], 2, PROGRAM_TEMPORARY, 4);
  insn[1].Opcode = OPCODE_MOV;  // relative source with a negative offset is skipped
  set_dst(insn[1], PROGRAM_OUTPUT, 0);
  set_src(insn[1], 0, PROGRAM_TEMPORARY, -1);
  insn[1].SrcReg[0].RelAddr = 1;
  insn[2].Opcode = OPCODE_KIL;  // no destination, but the field is examined anyway
  set_dst(insn[2], PROGRAM_TEMPORARY, 6);
  set_src(insn[2], 0, PROGRAM_TEMPORARY, 7);
  insn[3].Opcode = OPCODE_MOV;  // beyond the array size
  set_dst(insn[3], PROGRAM_TEMPORARY, 9);
  set_src(insn[3], 0, PROGRAM_TEMPORARY, 8);

  uint8_t used[8];
  // Filled with ones first, to show that the call clears the array itself before marking.
  std::memset(used, 0xFF, sizeof used);
  _vorn_mark_register_file_usage(prog, PROGRAM_TEMPORARY, used, sizeof used);
  // Registers 1 and 2 come from the ADD, 6 and 7 from the KIL. Register 4 sits in an unused source
  // slot, and 8 and 9 lie beyond the eight entries, which must not be written past.
  const uint8_t expected[8] = {0, 1, 1, 0, 0, 0, 1, 1};
  EXPECT_EQ(std::memcmp(used, expected, sizeof used), 0);

  // The same array is used again, so marks left over from the temporaries would show here.
  _vorn_mark_register_file_usage(prog, PROGRAM_INPUT, used, sizeof used);
  const uint8_t inputs[8] = {0, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(used, inputs, sizeof used), 0);
  unref(prog);
}

// Returns the first zero entry at or after the starting index and below the size, or -1. From 3 it
// skips the taken 3 and finds 4; with size 2 the free entry 2 is out of reach. The last row shows
// that the final entry, 4 of 5, is still examined.
TEST(FindFreeRegister, Cases) {
  const uint8_t used[6] = {1, 1, 0, 1, 0, 1};
  struct {
    uint32_t size, first;
    int32_t expected;
  } const cases[] = {
      {6, 0, 2}, {6, 2, 2}, {6, 3, 4}, {6, 5, -1}, {2, 0, -1}, {2, 1, -1}, {5, 4, 4},
  };
  for (const auto &c : cases)
    EXPECT_EQ(_vorn_find_free_register(used, c.size, c.first), c.expected) << c.size << " from " << c.first;
}

// ---- cloning ----

TEST_F(ProgramTest, CloneCopiesContentsAndStageFields) {
  // Fills the source with values that differ from the defaults, so that a field the clone leaves
  // out is noticed.
  gl_program *prog = make(GL_FRAGMENT_PROGRAM_ARB, 11);
  prog->String = strdup("!!ARBfp1.0\nKIL fragment.color;\nEND\n");
  set_instructions(prog, 2);
  prog->Instructions[0].Opcode = OPCODE_KIL;
  prog->Instructions[0].Comment = strdup("kill");
  // A negative index must keep its sign in the copy.
  prog->Instructions[0].SrcReg[0].Index = -2048;
  prog->Parameters = _vorn_create_parameter_list();
  const float one[4] = {1, 2, 3, 4};
  _vorn_add_parameter(prog->Parameters, PROGRAM_CONST, "c", 4, GL_FLOAT_VEC4, one, nullptr, 0);
  prog->InputsRead = 0x12;
  // Bit 40 lies outside the low 32 bits, so a mask copied through a narrower type would lose it.
  prog->OutputsWritten = uint64_t{1} << 40;
  prog->SamplersUsed = 0x5;
  prog->ShadowSamplers = 0x4;
  prog->TexturesUsed[3] = 0x20;
  // The last component of the last local parameter, so a copy that stops short is caught.
  prog->LocalParams[1023][3] = 7.5f;
  prog->IndirectRegisterFiles = 1u << PROGRAM_ENV;
  prog->NumTemporaries = 3;
  prog->NumNativeTexIndirections = 9;
  prog->SamplerUnits[0] = 9;
  // The stage fields live in the larger record that begins with the gl_program. The cast is valid
  // only for the target that was passed to make.
  auto *frag = reinterpret_cast<fragment_program_record *>(prog);
  frag->FogOption = GL_EXP2;
  frag->UsesKill = 1;
  frag->OriginUpperLeft = 1;
  frag->PixelCenterInteger = 1;

  gl_program *clone = _vorn_clone_program(ctx(), prog);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->Id, 11u);
  // The clone starts with a reference of its own, so it and the source are released separately at
  // the end.
  EXPECT_EQ(clone->RefCount, 1);
  // The text must be equal but the pointer different. A shared pointer would be freed twice when
  // both programs are released. The same holds for the comments and the parameter list below.
  ASSERT_NE(clone->String, prog->String);
  EXPECT_STREQ(clone->String, prog->String);
  ASSERT_EQ(clone->NumInstructions, 2u);
  EXPECT_EQ(clone->Instructions[0].Opcode, OPCODE_KIL);
  EXPECT_EQ(clone->Instructions[0].SrcReg[0].Index, -2048);
  ASSERT_NE(clone->Instructions[0].Comment, prog->Instructions[0].Comment);
  EXPECT_STREQ(clone->Instructions[0].Comment, "kill");
  ASSERT_NE(clone->Parameters, nullptr);
  ASSERT_NE(clone->Parameters, prog->Parameters);
  EXPECT_EQ(clone->Parameters->NumParameters, 1u);
  EXPECT_EQ(clone->Parameters->ParameterValues[0][3], 4.0f);
  // The source has no varying list, so the clone has none either.
  EXPECT_EQ(clone->Varying, nullptr);
  EXPECT_EQ(clone->InputsRead, 0x12u);
  EXPECT_EQ(clone->OutputsWritten, uint64_t{1} << 40);
  EXPECT_EQ(clone->SamplersUsed, 0x5u);
  EXPECT_EQ(clone->ShadowSamplers, 0x4u);
  EXPECT_EQ(clone->TexturesUsed[3], 0x20u);
  EXPECT_EQ(clone->LocalParams[1023][3], 7.5f);
  EXPECT_EQ(clone->IndirectRegisterFiles, 1u << PROGRAM_ENV);
  EXPECT_EQ(clone->NumTemporaries, 3u);
  EXPECT_EQ(clone->NumNativeTexIndirections, 9u);
  // The source holds 9 here. Sampler units are not carried over by the clone.
  EXPECT_EQ(clone->SamplerUnits[0], 0u);  // the new program's default
  const auto *cfrag = reinterpret_cast<const fragment_program_record *>(clone);
  EXPECT_EQ(cfrag->FogOption, static_cast<GLenum>(GL_EXP2));
  EXPECT_TRUE(cfrag->UsesKill);
  EXPECT_TRUE(cfrag->OriginUpperLeft);
  EXPECT_TRUE(cfrag->PixelCenterInteger);
  unref(clone);
  unref(prog);
}

// Checks the fields that belong to a single stage, one target at a time, and a target the clone
// function does not expect.
TEST_F(ProgramTest, CloneStageFieldsPerTarget) {
  gl_program *vertex = make(GL_VERTEX_PROGRAM_ARB);
  reinterpret_cast<vertex_program_record *>(vertex)->NvSyntax = 1;
  reinterpret_cast<vertex_program_record *>(vertex)->PositionInvariant = 1;
  gl_program *vclone = _vorn_clone_program(ctx(), vertex);
  ASSERT_NE(vclone, nullptr);
  EXPECT_TRUE(reinterpret_cast<vertex_program_record *>(vclone)->NvSyntax);
  EXPECT_TRUE(reinterpret_cast<vertex_program_record *>(vclone)->PositionInvariant);
  // Cloning a program without instructions leaves the pointer null and does not fail.
  EXPECT_EQ(vclone->Instructions, nullptr);

  gl_program *geometry = make(GL_GEOMETRY_PROGRAM_NV);
  auto *g = reinterpret_cast<geometry_program_record *>(geometry);
  g->VerticesOut = 12;
  g->InputType = GL_TRIANGLES;
  g->OutputType = GL_LINE_STRIP;
  gl_program *gclone = _vorn_clone_program(ctx(), geometry);
  ASSERT_NE(gclone, nullptr);
  const auto *gc = reinterpret_cast<geometry_program_record *>(gclone);
  EXPECT_EQ(gc->VerticesOut, 12u);
  EXPECT_EQ(gc->InputType, static_cast<uint32_t>(GL_TRIANGLES));
  EXPECT_EQ(gc->OutputType, static_cast<uint32_t>(GL_LINE_STRIP));

  // With this target the call prints a message and still returns a program, but the fragment
  // fields are not copied, so UsesKill stays off.
  gl_program *nv = make(GL_FRAGMENT_PROGRAM_NV);
  reinterpret_cast<fragment_program_record *>(nv)->UsesKill = 1;
  testing::internal::CaptureStderr();
  gl_program *nvclone = _vorn_clone_program(ctx(), nv);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Unexpected target in _vorn_clone_program"), std::string::npos);
  ASSERT_NE(nvclone, nullptr);
  EXPECT_FALSE(reinterpret_cast<fragment_program_record *>(nvclone)->UsesKill);

  for (gl_program *p : {vertex, vclone, geometry, gclone, nv, nvclone})
    unref(p);
}

// ---- combining ----

class CombineTest : public ProgramTest {
 protected:
  // Builds two fragment programs to be joined, A first. Both write the result colour, and B reads
  // the incoming colour, so B should receive what A wrote. The temporaries, constants, inputs and
  // samplers are chosen so that the combined values can be told apart.
  void SetUp() override {
    ProgramTest::SetUp();
    // A: MOV result.color, fragment.texcoord[0]; MOV TEMP[0], CONST[0]; END
    a_ = make();
    set_instructions(a_, 3);
    mov(a_->Instructions[0], PROGRAM_OUTPUT, FRAG_RESULT_COLOR, PROGRAM_INPUT, 4);
    // Occupies temporary 0, so the search for a free one has to pass over it.
    mov(a_->Instructions[1], PROGRAM_TEMPORARY, 0, PROGRAM_CONST, 0);
    a_->Parameters = _vorn_create_parameter_list();
    const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    _vorn_add_parameter(a_->Parameters, PROGRAM_CONST, nullptr, 4, 0, half, nullptr, 0);
    // A second entry with the same value, which makes the offset for B's parameters 2.
    _vorn_add_parameter(a_->Parameters, PROGRAM_CONST, nullptr, 4, 0, half, nullptr, 0);
    a_->InputsRead = 1u << 4;
    a_->OutputsWritten = uint64_t{1} << FRAG_RESULT_COLOR;
    a_->SamplersUsed = 0x1;

    // B: MUL result.color, fragment.color, CONST[0]; BRA 2; KIL; END
    b_ = make();
    set_instructions(b_, 4);
    prog_insn &mul = b_->Instructions[0];
    mul.Opcode = OPCODE_MUL;
    set_dst(mul, PROGRAM_OUTPUT, FRAG_RESULT_COLOR);
    set_src(mul, 0, PROGRAM_INPUT, FRAG_ATTRIB_COL0);
    set_src(mul, 1, PROGRAM_CONST, 0);
    b_->Instructions[1].Opcode = OPCODE_BRA;
    b_->Instructions[1].BranchTarget = 2;
    b_->Instructions[2].Opcode = OPCODE_KIL;
    // Temporary 1 is used by B alone, so a search that looked just at A would wrongly choose it.
    set_src(b_->Instructions[2], 0, PROGRAM_TEMPORARY, 1);
    b_->Parameters = _vorn_create_parameter_list();
    const float two[4] = {2, 2, 2, 2};
    _vorn_add_parameter(b_->Parameters, PROGRAM_CONST, nullptr, 4, 0, two, nullptr, 0);
    // Input 5 has nothing to do with the colour and must still be marked as read in the result.
    b_->InputsRead = (1u << FRAG_ATTRIB_COL0) | (1u << 5);
    b_->OutputsWritten = uint64_t{1} << FRAG_RESULT_COLOR;
    b_->SamplersUsed = 0x2;
    reinterpret_cast<fragment_program_record *>(b_)->UsesKill = 1;
  }
  void TearDown() override {
    unref(a_);
    unref(b_);
    ProgramTest::TearDown();
  }
  static void mov(prog_insn &insn, prog_reg_file dst_file, uint32_t dst, prog_reg_file src_file, int32_t src) {
    insn.Opcode = OPCODE_MOV;
    set_dst(insn, dst_file, dst);
    set_src(insn, 0, src_file, src);
  }
  // Uses EXPECT because an ASSERT cannot be placed in a function that returns a value. Callers
  // therefore test the pointer for null themselves before using it.
  gl_program *combine() {
    gl_program *c = _vorn_combine_programs(ctx(), a_, b_);
    EXPECT_NE(c, nullptr);
    return c;
  }
  gl_program *a_ = nullptr;
  gl_program *b_ = nullptr;
};

// A's colour output and B's colour input are both redirected to one temporary that neither program
// uses. B's instructions follow A's, with their branch targets and parameter indices shifted to
// fit.
TEST_F(CombineTest, ColourPassesThroughAFreeTemporary) {
  gl_program *c = combine();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Target, static_cast<GLenum>(GL_FRAGMENT_PROGRAM_ARB));
  EXPECT_EQ(c->Id, 0u);
  // 3 - 1 + 4 = 6. Had A's END stayed, B would not be reached.
  ASSERT_EQ(c->NumInstructions, 6u);  // A without its END, then B
  const prog_insn *insn = c->Instructions;
  // Temporaries 0 (A) and 1 (B) are taken: the colour goes through 2.
  EXPECT_EQ(insn[0].DstReg.File, PROGRAM_TEMPORARY);
  EXPECT_EQ(insn[0].DstReg.Index, 2u);
  EXPECT_EQ(insn[0].DstReg.WriteMask, static_cast<uint32_t>(WRITEMASK_XYZW));
  EXPECT_EQ(insn[2].SrcReg[0].File, PROGRAM_TEMPORARY);
  EXPECT_EQ(insn[2].SrcReg[0].Index, 2);
  EXPECT_EQ(insn[2].DstReg.File, PROGRAM_OUTPUT);  // B's result stays
  // B's constants follow A's two.
  EXPECT_EQ(insn[1].SrcReg[0].Index, 0);
  EXPECT_EQ(insn[2].SrcReg[1].File, PROGRAM_CONST);
  // B's constant 0 moves behind A's two: 0 + 2 = 2.
  EXPECT_EQ(insn[2].SrcReg[1].Index, 2);
  // B begins at instruction 2, so its branch to 2 becomes 2 + 2 = 4, still the KIL.
  EXPECT_EQ(insn[3].BranchTarget, 4);
  EXPECT_EQ(insn[5].Opcode, OPCODE_END);
  ASSERT_NE(c->Parameters, nullptr);
  ASSERT_EQ(c->Parameters->NumParameters, 3u);
  EXPECT_EQ(c->Parameters->ParameterValues[2][0], 2.0f);
  EXPECT_EQ(c->InputsRead, (1u << 4) | (1u << 5));  // B's colour input now comes from A
  EXPECT_EQ(c->OutputsWritten, uint64_t{1} << FRAG_RESULT_COLOR);
  EXPECT_EQ(c->SamplersUsed, 0x3u);
  EXPECT_TRUE(reinterpret_cast<fragment_program_record *>(c)->UsesKill);
  unref(c);
}

// B can also take the colour from a state parameter that names the current primary colour. That
// source must be linked to A's output in the same way as the input register.
TEST_F(CombineTest, ColourReadThroughAStateReference) {
  // B reads the current colour as state parameter 1, after its constant.
  const int32_t tokens[STATE_LENGTH] = {STATE_INTERNAL, STATE_CURRENT, VERT_ATTRIB_COLOR0, 0, 0};
  _vorn_add_parameter(b_->Parameters, PROGRAM_STATE_VAR, "state.color", 4, 0, nullptr, tokens, 0);
  set_src(b_->Instructions[0], 0, PROGRAM_STATE_VAR, 1);
  // The colour bit is cleared, since B no longer reads the colour as an input.
  b_->InputsRead = 1u << 5;

  gl_program *c = combine();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Instructions[0].DstReg.File, PROGRAM_TEMPORARY);
  EXPECT_EQ(c->Instructions[2].SrcReg[0].File, PROGRAM_TEMPORARY);
  // As a state reference, index 1 would have become 1 + 2 = 3 through the offset. The expected 2
  // is the number of the temporary.
  EXPECT_EQ(c->Instructions[2].SrcReg[0].Index, 2);  // rewritten before the parameter offset
  EXPECT_EQ(c->Instructions[2].SrcReg[1].Index, 2);
  // The state reference itself stays in the merged list, B's entry 1 moving to 1 + 2 = 3, even
  // though the instruction no longer uses it.
  ASSERT_EQ(c->Parameters->NumParameters, 4u);
  EXPECT_EQ(c->Parameters->Parameters[3].StateTokens[1], STATE_CURRENT);
  unref(c);
}

TEST_F(CombineTest, WithoutAColourFromATheInputStays) {
  mov(a_->Instructions[0], PROGRAM_OUTPUT, 3, PROGRAM_INPUT, 4);  // a draw-buffer result instead
  // The mask is changed along with the instruction, so both say that A does not write the result
  // colour. There is then nothing to hand over, and B keeps its own input.
  a_->OutputsWritten = uint64_t{1} << 3;
  gl_program *c = combine();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Instructions[0].DstReg.File, PROGRAM_OUTPUT);
  EXPECT_EQ(c->Instructions[2].SrcReg[0].File, PROGRAM_INPUT);
  EXPECT_EQ(c->Instructions[2].SrcReg[0].Index, static_cast<int32_t>(FRAG_ATTRIB_COL0));
  EXPECT_EQ(c->InputsRead, (1u << 4) | (1u << FRAG_ATTRIB_COL0) | (1u << 5));
  unref(c);
}

// Uses up the 256 temporaries in A, so that the search fails. Combining has to go on with register
// 31 after printing a message, although 31 is in use.
TEST_F(CombineTest, NoFreeTemporaryFallsBackTo31) {
  set_instructions(a_, 257);
  for (uint32_t i = 0; i < 256; ++i)
    mov(a_->Instructions[i], PROGRAM_TEMPORARY, i, PROGRAM_INPUT, 4);
  // Takes the place of the MOV that wrote temporary 100, but reads that register, so it still
  // counts as used.
  mov(a_->Instructions[100], PROGRAM_OUTPUT, FRAG_RESULT_COLOR, PROGRAM_TEMPORARY, 100);
  testing::internal::CaptureStderr();
  gl_program *c = combine();
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("No free temp regs found in _vorn_combine_programs(), using 31"), std::string::npos);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Instructions[100].DstReg.File, PROGRAM_TEMPORARY);
  EXPECT_EQ(c->Instructions[100].DstReg.Index, 31u);
  // A contributes 256 instructions without its END, so B's first instruction is at 256.
  EXPECT_EQ(c->Instructions[256].SrcReg[0].Index, 31);
  unref(c);
}

// ---- register-index limits ----

TEST_F(ProgramTest, ValidRegisterIndex) {
  // Limits of a new context: 256 temporaries and environment parameters,
  // 1024 locals, parameters 1024 (vertex) / 64 (fragment), address
  // registers 1 / 0, 4096 uniform components, 16 vertex attributes, 16
  // varyings, 8 draw buffers.
  struct {
    // Stage 0 is the vertex stage and 1 the fragment stage, as their different parameter and
    // address register limits show.
    unsigned stage;
    prog_reg_file file;
    // Mostly given as the last valid index and the first invalid one. Uniforms end at 4096 / 4 =
    // 1024 registers, and vertex inputs at 16 attributes + 16 varyings = 32. Constants accept
    // negative indices down to -1023, while environment parameters, state variables and outputs
    // refuse -1.
    int index;
    bool valid;
  } const cases[] = {
      {0, PROGRAM_UNDEFINED, -5000, true}, {0, PROGRAM_TEMPORARY, 255, true}, {0, PROGRAM_TEMPORARY, 256, false},
      {1, PROGRAM_ENV, 255, true},         {1, PROGRAM_ENV, 256, false},      {1, PROGRAM_ENV, -1, false},
      {0, PROGRAM_LOCAL, 1023, true},      {0, PROGRAM_LOCAL, 1024, false},   {0, PROGRAM_NAMED, 1023, true},
      {1, PROGRAM_NAMED, 64, false},       {0, PROGRAM_ADDR, 0, true},        {1, PROGRAM_ADDR, 0, false},
      {0, PROGRAM_UNIFORM, 1023, true},    {0, PROGRAM_UNIFORM, 1024, false}, {0, PROGRAM_STATE_VAR, -1, false},
      {0, PROGRAM_CONST, -1023, true},     {0, PROGRAM_CONST, -1024, false},  {0, PROGRAM_CONST, 1024, false},
      {0, PROGRAM_INPUT, 31, true},        {0, PROGRAM_INPUT, 32, false},     {1, PROGRAM_INPUT, 29, true},
      {1, PROGRAM_INPUT, 30, false},       {2, PROGRAM_INPUT, 31, true},      {2, PROGRAM_INPUT, 32, false},
      {0, PROGRAM_OUTPUT, 31, true},       {0, PROGRAM_OUTPUT, 32, false},    {0, PROGRAM_OUTPUT, -1, false},
      {1, PROGRAM_OUTPUT, 10, true},       {1, PROGRAM_OUTPUT, 11, false},    {2, PROGRAM_OUTPUT, 33, true},
      {2, PROGRAM_OUTPUT, 34, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(_vorn_valid_register_index(ctx(), c.stage, c.file, c.index), c.valid)
        << "stage " << c.stage << " file " << c.file << " index " << c.index;
}

// The index passed is 0, so a refusal is due to the register file or the stage, not to a limit.
TEST_F(ProgramTest, ValidRegisterIndexRefusesUnknownFilesAndStages) {
  struct {
    unsigned stage;
    prog_reg_file file;
    const char *message;
  } const cases[] = {
      {0, PROGRAM_SAMPLER, "unexpected register file in _vorn_valid_register_index()"},
      {1, PROGRAM_WRITE_ONLY, "unexpected register file in _vorn_valid_register_index()"},
      {3, PROGRAM_TEMPORARY, "unexpected shader type in _vorn_valid_register_index()"},
  };
  for (const auto &c : cases) {
    // Captured anew for each row, which ties each message to the row that caused it.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(_vorn_valid_register_index(ctx(), c.stage, c.file, 0));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos) << c.message;
  }
}

// ---- source lines ----

TEST(LocateLineInSource, Cases) {
  // The lines begin at offsets 0, 11, 32 and 33, and the text ends at 36. The third line is empty,
  // so offset 32 is its newline.
  const char *text = "!!ARBfp1.0\nMOV result.color, c;\n\nEND";
  struct {
    GLint position;
    GLint line, column;
    const char *line_text;
  } const cases[] = {
      {0, 1, 1, "!!ARBfp1.0"},
      {10, 1, 11, "!!ARBfp1.0"},  // the newline itself ends line 1
      {11, 2, 1, "MOV result.color, c;"},
      {15, 2, 5, "MOV result.color, c;"},
      {32, 3, 1, ""},
      {34, 4, 2, "END"},
      {1000, 4, 4, "END"},  // past the end: stops at the end of the text
  };
  for (const auto &c : cases) {
    // Zero is not a possible result, so an output the call failed to set would be noticed.
    GLint line = 0, column = 0;
    char *found = _vorn_locate_line_in_source(text, c.position, &line, &column);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(line, c.line) << c.position;
    EXPECT_EQ(column, c.column) << c.position;
    EXPECT_STREQ(found, c.line_text) << c.position;
    // The line comes back as a separate string without its newline, and the caller has to free it.
    std::free(found);
  }
}

}  // namespace
