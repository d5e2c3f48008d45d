// Program rewrites on small programs: the fog blend of each mode, the
// position-invariant transform in both forms, pass-through programs,
// output reads moved to temporaries, and the texture counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "main/core_fixture.h"
#include "program/program_fixture.h"
#include "program/program_listing.h"
#include "program/programopt.h"

namespace {

using program_test::listing;
using program_test::set_dst;
using program_test::set_instructions;
using program_test::set_src;

// Fixture that builds a small program from a table of rows, lets one rewrite change it in place,
// and compares the listing text with the exact expected instructions. Each program a test makes is
// handed back through unref before the test ends.
class ProgramRewrite : public program_test::ProgramTest {
 protected:
  // A program of the given instructions (END appended); each row is
  // opcode, destination file and index, then up to two sources.
  struct row {
    prog_opcode op;
    prog_reg_file dst_file;
    uint32_t dst;
    // A source left out of a row keeps PROGRAM_UNDEFINED and index 0, so a one-operand MOV needs
    // only its first four values. The mask likewise defaults to all four components.
    prog_reg_file file0 = PROGRAM_UNDEFINED;
    int32_t src0 = 0;
    prog_reg_file file1 = PROGRAM_UNDEFINED;
    int32_t src1 = 0;
    uint32_t mask = WRITEMASK_XYZW;
  };
  // Asks for one instruction more than there are rows, the slot of the END that closes every
  // expected listing. The temps argument is stored as given, not worked out from the rows, so a
  // test picks which temporary number a rewrite sees as the first free one.
  gl_program *program(GLenum target, std::initializer_list<row> rows, uint32_t temps = 0) {
    gl_program *prog = make(target);
    set_instructions(prog, static_cast<uint32_t>(rows.size()) + 1);
    uint32_t i = 0;
    for (const row &r : rows) {
      prog_insn &inst = prog->Instructions[i++];
      inst.Opcode = r.op;
      set_dst(inst, r.dst_file, r.dst);
      inst.DstReg.WriteMask = r.mask;
      set_src(inst, 0, r.file0, r.src0);
      set_src(inst, 1, r.file1, r.src1);
    }
    prog->NumTemporaries = temps;
    return prog;
  }
  // Writes output 2 twice, the second time through an xyz mask only, so the blend has to gather
  // the colour over several instructions and still carry the first write's w. With one temporary
  // declared, the numbers the blend takes start at TEMP[1].
  gl_program *fragment_with_fog(GLenum mode) {
    gl_program *prog = program(GL_FRAGMENT_PROGRAM_ARB,
                               {{OPCODE_MOV, PROGRAM_OUTPUT, 2, PROGRAM_INPUT, 1},
                                {OPCODE_ADD, PROGRAM_OUTPUT, 2, PROGRAM_INPUT, 1, PROGRAM_INPUT, 4, WRITEMASK_XYZ}},
                               1);
    // The cast holds only because the program was made for the fragment target; FogOption belongs
    // to the fragment record, not to gl_program.
    reinterpret_cast<fragment_program_record *>(prog)->FogOption = mode;
    return prog;
  }
};

TEST_F(ProgramRewrite, FogBlendOfEachMode) {
  // The program's own two instructions after the rewrite: both output writes now go to TEMP[1] and
  // saturate, while their masks and sources stay as they were.
  const std::string colour =
      "MOV_SAT TEMP[1], IN[1]\n"
      "ADD_SAT TEMP[1].xyz, IN[1], IN[4]\n";
  // Fog touches xyz only. The factor in TEMP[2].x mixes the colour with the fog colour, and w is
  // copied over separately.
  const std::string blend =
      "LRP OUT[2].xyz, TEMP[2].xxxx, TEMP[1], {fog.color}\n"
      "MOV OUT[2].w, TEMP[1]\n"
      "END\n";
  // Each count is the 2 original instructions, the factor code, then LRP, MOV and END. Linear
  // needs 1 factor instruction (2 + 1 + 3 = 6), EXP needs 2 (7) and EXP2 needs 3, one of them the
  // squaring (8).
  const struct {
    GLenum mode;
    std::string factor;
    uint32_t count;
  } cases[] = {
      {GL_LINEAR,
       "MAD_SAT TEMP[2].x, IN[3].xxxx, {internal.fogParamsOptimized}.xxxx, {internal.fogParamsOptimized}.yyyy\n", 6},
      {GL_EXP,
       "MUL TEMP[2].x, {internal.fogParamsOptimized}.zzzz, IN[3].xxxx\n"
       "EX2_SAT TEMP[2].x, -TEMP[2].xxxx\n",
       7},
      {GL_EXP2,
       "MUL TEMP[2].x, {internal.fogParamsOptimized}.wwww, IN[3].xxxx\n"
       "MUL TEMP[2].x, TEMP[2].xxxx, TEMP[2].xxxx\n"
       "EX2_SAT TEMP[2].x, -TEMP[2].xxxx\n",
       8},
  };
  for (const auto &c : cases) {
    gl_program *prog = fragment_with_fog(c.mode);
    // Hung on the second instruction so that the check after the rewrite shows the text still
    // sitting at index 1.
    prog->Instructions[1].Comment = strdup("kept with its instruction");
    _vorn_append_fog_code(ctx(), prog);
    EXPECT_EQ(listing(prog), colour + c.factor + blend) << c.mode;
    EXPECT_EQ(prog->NumInstructions, c.count) << c.mode;
    // One declared temporary plus TEMP[1] for the colour and TEMP[2] for the factor.
    EXPECT_EQ(prog->NumTemporaries, 3u) << c.mode;
    // Bit 3 stands for IN[3], which the original program did not read and the factor code does.
    EXPECT_TRUE(prog->InputsRead & (1u << 3)) << c.mode;
    EXPECT_STREQ(prog->Instructions[1].Comment, "kept with its instruction");
    unref(prog);
  }
}

TEST_F(ProgramRewrite, FogWithoutAnOptionChangesNothing) {
  gl_program *prog = fragment_with_fog(GL_NONE);
  const std::string before = listing(prog);
  ::testing::internal::CaptureStderr();
  _vorn_append_fog_code(ctx(), prog);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Searched as a substring, so text printed before or after the message does not matter.
  EXPECT_NE(err.find("_vorn_append_fog_code() called for fragment program with FogOption == GL_NONE"),
            std::string::npos);
  EXPECT_EQ(listing(prog), before);
  EXPECT_EQ(prog->NumTemporaries, 1u);
  unref(prog);
}

TEST_F(ProgramRewrite, InstructionsAfterEndAreDroppedByTheBlend) {
  // The helper's two instructions are replaced below; what is kept from it is the linear fog
  // option.
  gl_program *prog = fragment_with_fog(GL_LINEAR);
  // END in the middle: what follows it is not part of the program.
  set_instructions(prog, 4);
  prog->Instructions[0].Opcode = OPCODE_MOV;
  set_dst(prog->Instructions[0], PROGRAM_OUTPUT, 2);
  set_src(prog->Instructions[0], 0, PROGRAM_INPUT, 1);
  prog->Instructions[1].Opcode = OPCODE_END;
  prog->Instructions[2].Opcode = OPCODE_MOV;
  prog->Instructions[2].Comment = strdup("after END");
  _vorn_append_fog_code(ctx(), prog);
  // One MOV survives from before the END, followed by MAD_SAT, LRP, MOV and a new END: 1 + 1 + 3 =
  // 5.
  EXPECT_EQ(prog->NumInstructions, 5u);
  EXPECT_EQ(prog->Instructions[4].Opcode, OPCODE_END);
  unref(prog);
}

TEST_F(ProgramRewrite, PositionInvariantTransformIsPrepended) {
  // With two temporaries declared, the transform must take TEMP[2] for its running sum. Its last
  // MAD writes OUT[0] directly, so no extra move is needed.
  gl_program *prog = program(GL_VERTEX_PROGRAM_ARB, {{OPCODE_MOV, PROGRAM_OUTPUT, 1, PROGRAM_INPUT, 3}}, 2);
  _vorn_prepend_position_transform(ctx(), prog);
  EXPECT_EQ(listing(prog),
            "MUL TEMP[2], IN[0].xxxx, {matrix.mvp.transpose.row[0]}\n"
            "MAD TEMP[2], IN[0].yyyy, {matrix.mvp.transpose.row[1]}, TEMP[2]\n"
            "MAD TEMP[2], IN[0].zzzz, {matrix.mvp.transpose.row[2]}, TEMP[2]\n"
            "MAD OUT[0], IN[0].wwww, {matrix.mvp.transpose.row[3]}, TEMP[2]\n"
            "MOV OUT[1], IN[3]\n"
            "END\n");
  EXPECT_EQ(prog->NumTemporaries, 3u);
  EXPECT_TRUE(prog->InputsRead & 1u);
  EXPECT_TRUE(prog->OutputsWritten & 1u);
  unref(prog);

  // Selects the other form, one dot product per component written straight to OUT[0]. It needs no
  // running sum, so the temporary count checked below stays at 2 where the first form raised it to
  // 3.
  ctx()->MvpWithDp4 = 1;
  prog = program(GL_VERTEX_PROGRAM_ARB, {{OPCODE_MOV, PROGRAM_OUTPUT, 1, PROGRAM_INPUT, 3}}, 2);
  _vorn_prepend_position_transform(ctx(), prog);
  EXPECT_EQ(listing(prog),
            "DP4 OUT[0].x, {matrix.mvp.row[0]}, IN[0]\n"
            "DP4 OUT[0].y, {matrix.mvp.row[1]}, IN[0]\n"
            "DP4 OUT[0].z, {matrix.mvp.row[2]}, IN[0]\n"
            "DP4 OUT[0].w, {matrix.mvp.row[3]}, IN[0]\n"
            "MOV OUT[1], IN[3]\n"
            "END\n");
  EXPECT_EQ(prog->NumTemporaries, 2u);
  unref(prog);
}

TEST_F(ProgramRewrite, PassThroughPrograms) {
  const struct {
    GLenum target;
    // The mask decides which input is copied. 0x12 has bits 1 and 4 set, and input 1 is taken,
    // leaving 0x2; with bit 4 alone, input 4 is used. For vertex programs 0x9 leads to IN[3] and
    // 0x101 to IN[8], with bit 0 set in both for the position.
    uint32_t inputs;
    std::string expected;
    uint32_t inputs_after;
  } cases[] = {
      {GL_FRAGMENT_PROGRAM_ARB, 0x12, "MOV OUT[2], IN[1]\nEND\n", 0x2},
      {GL_FRAGMENT_PROGRAM_ARB, 0x10, "MOV OUT[2], IN[4]\nEND\n", 0x10},
      {GL_VERTEX_PROGRAM_ARB, 0x9,
       "MUL TEMP[0], IN[0].xxxx, {matrix.mvp.transpose.row[0]}\n"
       "MAD TEMP[0], IN[0].yyyy, {matrix.mvp.transpose.row[1]}, TEMP[0]\n"
       "MAD TEMP[0], IN[0].zzzz, {matrix.mvp.transpose.row[2]}, TEMP[0]\n"
       "MAD OUT[0], IN[0].wwww, {matrix.mvp.transpose.row[3]}, TEMP[0]\n"
       "MOV OUT[1], IN[3]\nEND\n",
       0x9},
      {GL_VERTEX_PROGRAM_ARB, 0x101,
       "MUL TEMP[0], IN[0].xxxx, {matrix.mvp.transpose.row[0]}\n"
       "MAD TEMP[0], IN[0].yyyy, {matrix.mvp.transpose.row[1]}, TEMP[0]\n"
       "MAD TEMP[0], IN[0].zzzz, {matrix.mvp.transpose.row[2]}, TEMP[0]\n"
       "MAD OUT[0], IN[0].wwww, {matrix.mvp.transpose.row[3]}, TEMP[0]\n"
       "MOV OUT[1], IN[8]\nEND\n",
       0x101},
  };
  for (const auto &c : cases) {
    // This MUL appears in no expected listing: the old instructions must be replaced as a whole,
    // not extended.
    gl_program *prog = program(c.target, {{OPCODE_MUL, PROGRAM_TEMPORARY, 0, PROGRAM_INPUT, 1}});
    prog->InputsRead = c.inputs;
    if (c.target == GL_FRAGMENT_PROGRAM_ARB)
      _vorn_nop_fragment_program(ctx(), prog);
    else
      _vorn_nop_vertex_program(ctx(), prog);
    EXPECT_EQ(listing(prog), c.expected);
    EXPECT_EQ(prog->InputsRead, c.inputs_after);
    // 0x4 is OUT[2] alone; 0x3 is OUT[0], the position, and OUT[1].
    EXPECT_EQ(prog->OutputsWritten, c.target == GL_FRAGMENT_PROGRAM_ARB ? 0x4u : 0x3u);
    unref(prog);
  }
}

TEST_F(ProgramRewrite, OutputReadsBecomeTemporariesCopiedOutBeforeEnd) {
  // OUT[1] and OUT[4] are written and read later, OUT[3] is only written and so keeps its direct
  // write. The temporary count is left at 0 although TEMP[0] is in use, so the new temporaries
  // must avoid numbers found in the instructions and start at TEMP[1].
  gl_program *prog =
      program(GL_VERTEX_PROGRAM_ARB, {{OPCODE_MOV, PROGRAM_TEMPORARY, 0, PROGRAM_INPUT, 2},
                                      {OPCODE_MOV, PROGRAM_OUTPUT, 1, PROGRAM_INPUT, 0},
                                      {OPCODE_ADD, PROGRAM_OUTPUT, 4, PROGRAM_OUTPUT, 1, PROGRAM_TEMPORARY, 0},
                                      {OPCODE_MUL, PROGRAM_OUTPUT, 3, PROGRAM_OUTPUT, 4, PROGRAM_OUTPUT, 1}});
  prog->Instructions[4].Opcode = OPCODE_END;
  _vorn_remove_output_reads(prog, PROGRAM_OUTPUT);
  EXPECT_EQ(listing(prog),
            "MOV TEMP[0], IN[2]\n"
            "MOV TEMP[1], IN[0]\n"
            "ADD TEMP[2], TEMP[1], TEMP[0]\n"
            "MUL OUT[3], TEMP[2], TEMP[1]\n"
            "MOV OUT[1], TEMP[1]\n"
            "MOV OUT[4], TEMP[2]\n"
            "END\n");
  unref(prog);

  // Nothing read: nothing changes.
  prog = program(GL_FRAGMENT_PROGRAM_ARB, {{OPCODE_MOV, PROGRAM_OUTPUT, 2, PROGRAM_INPUT, 1}});
  _vorn_remove_output_reads(prog, PROGRAM_OUTPUT);
  EXPECT_EQ(listing(prog), "MOV OUT[2], IN[1]\nEND\n");
  unref(prog);
}

TEST_F(ProgramRewrite, OutputReadsPastTheMapAreLeftAlone) {
  // Output 40 is read but lies beyond the outputs the rewrite tracks, so the read stays and no
  // copy is added.
  gl_program *prog = program(GL_VERTEX_PROGRAM_ARB, {{OPCODE_MOV, PROGRAM_TEMPORARY, 0, PROGRAM_OUTPUT, 40}});
  _vorn_remove_output_reads(prog, PROGRAM_OUTPUT);
  EXPECT_EQ(listing(prog), "MOV TEMP[0], OUT[40]\nEND\n");
  unref(prog);
}

TEST_F(ProgramRewrite, TextureCounts) {
  const auto tex = [](uint32_t dst, prog_reg_file file, int32_t src) {
    return row{OPCODE_TEX, PROGRAM_TEMPORARY, dst, file, src};
  };
  const struct {
    const char *what;
    std::initializer_list<row> rows;
    // Indirections start at 1, even without a fetch. A fetch opens another when its coordinate is
    // a temporary written since the last one began, or when it writes a temporary that arithmetic
    // has already used. In the KIL case only the two TEX count as texture instructions, and
    // reading TEMP[0] in KIL opens nothing.
    uint32_t instructions, indirections;
  } cases[] = {
      {"no texture instruction", {{OPCODE_MOV, PROGRAM_OUTPUT, 2, PROGRAM_INPUT, 1}}, 0, 1},
      {"independent fetches", {tex(0, PROGRAM_INPUT, 4), tex(1, PROGRAM_INPUT, 5)}, 2, 1},
      {"a fetch at a fetched coordinate", {tex(0, PROGRAM_INPUT, 4), tex(1, PROGRAM_TEMPORARY, 0)}, 2, 2},
      {"a fetch into a temporary arithmetic used",
       {{OPCODE_MOV, PROGRAM_TEMPORARY, 3, PROGRAM_INPUT, 1}, tex(3, PROGRAM_INPUT, 4)},
       1,
       2},
      {"a fetch at an arithmetic result",
       {{OPCODE_ADD, PROGRAM_TEMPORARY, 2, PROGRAM_INPUT, 4, PROGRAM_INPUT, 5}, tex(0, PROGRAM_TEMPORARY, 2)},
       1,
       2},
      {"KIL writes nothing",
       {tex(0, PROGRAM_INPUT, 4), {OPCODE_KIL, PROGRAM_UNDEFINED, 0, PROGRAM_TEMPORARY, 0}, tex(1, PROGRAM_INPUT, 5)},
       2,
       1},
  };
  for (const auto &c : cases) {
    gl_program *prog = program(GL_FRAGMENT_PROGRAM_ARB, c.rows);
    _vorn_tally_tex_instructions(prog);
    _vorn_tally_tex_indirections(prog);
    EXPECT_EQ(prog->NumTexInstructions, c.instructions) << c.what;
    EXPECT_EQ(prog->NumTexIndirections, c.indirections) << c.what;
    unref(prog);
  }
}

}  // namespace
