// The backend's program hooks on a real backend context: serial numbers,
// dirty bits on bind and redefinition, the refusals with their messages in
// the GLSL program's log, and the fog and position rewrites.
#include <string>

#include "dri/hx40/brw_program.h"
#include "dri_hx40/brw_fixture.h"
#include "util/ralloc.h"
#include "main/dd.h"
#include "main/hash.h"
#include "main/mtypes.h"
#include "main/shaderobj.h"
#include "main/state_modules.h"

namespace brw_test {
namespace {

// Fixture that runs each test once per chip in kBrwChips. Programs from make() are collected in
// programs_ and stay valid until TearDown, so a test can keep raw pointers to them without
// releasing anything itself.
class ProgramHooks : public BrwTest {
 protected:
  void SetUp() override {
    BrwTest::SetUp();
    ctx = &brw->intel.ctx;
  }
  void TearDown() override {
    // Each p is a copy of the pointer, so dropping the reference nulls the copy and leaves the
    // vector's entries stale. The loop must run before the base TearDown, because releasing a
    // program still needs ctx, which lives inside brw.
    for (gl_program *p : programs_)
      _vorn_reference_program(ctx, &p, nullptr);
    BrwTest::TearDown();
  }
  // A program of target with the instruction and END.
  gl_program *make(GLenum target, GLuint id, const prog_insn *first = nullptr) {
    // The id ties a program to the GLSL program object registered under the same name; with id 0
    // it counts as an assembly program. The caller's instruction is copied, so it may be a local
    // or a table entry.
    gl_program *p = ctx->Driver.NewProgram(ctx, target, id);
    programs_.push_back(p);
    p->Instructions = _vorn_calloc_instruction_array(2);
    _vorn_reset_instructions(p->Instructions, 2);
    p->NumInstructions = 2;
    if (first)
      p->Instructions[0] = *first;
    else
      p->Instructions[0].Opcode = OPCODE_NOP;
    p->Instructions[1].Opcode = OPCODE_END;
    return p;
  }
  // A GLSL program object under name, as glCreateProgram leaves it.
  gl_shader_program *glsl_program(GLuint name) {
    gl_shader_program *sp = ctx->Driver.NewProgramObject(ctx, name);
    // The hook receives only a gl_program, so it has to find the GLSL object through this shared
    // table. LinkStatus starts at 1 so that a refusal shows up as a change to 0.
    _vorn_HashInsert(ctx->Shared->ShaderObjects, name, sp);
    sp->LinkStatus = 1;
    return sp;
  }
  // True means the driver accepts the program's instructions, false that it refuses them.
  bool notify(GLenum target, gl_program *p) { return ctx->Driver.ProgramStringNotify(ctx, target, p); }

  gl_context *ctx = nullptr;
  std::vector<gl_program *> programs_;
};
INSTANTIATE_TEST_SUITE_P(Chips, ProgramHooks, ::testing::ValuesIn(kBrwChips), brw_chip_name);

TEST_P(ProgramHooks, InstalledInTheContext) {
  EXPECT_EQ(ctx->Driver.BindProgram, brw_bind_program);
  EXPECT_EQ(ctx->Driver.NewProgram, brw_new_program);
  EXPECT_EQ(ctx->Driver.DeleteProgram, brw_delete_program);
  EXPECT_EQ(ctx->Driver.QueryProgramNativeLimits, brw_is_program_native);
  EXPECT_EQ(ctx->Driver.ProgramStringNotify, brw_program_string_notify);
}

TEST_P(ProgramHooks, InstallationNeedsTheSoftwarePipelinesHookFirst) {
  // A zeroed table has no software pipeline hook in it, so the precondition in
  // brwInitFragProgFuncs aborts. The expected text contains a source line number and must follow
  // when that assertion moves within brw_program.cpp.
  gl_driver_hooks hooks{};
  hooks.ProgramStringNotify = nullptr;
  EXPECT_DEATH(brwInitFragProgFuncs(&hooks),
               "brw_program.cpp:236: .*functions->ProgramStringNotify == "
               "_tnl_program_string");
}

TEST_P(ProgramHooks, SerialsAreUniqueAndRenewedWithNewInstructions) {
  gl_program *vp = make(GL_VERTEX_PROGRAM_ARB, 0);
  gl_program *fp = make(GL_FRAGMENT_PROGRAM_ARB, 0);
  // The serials are copied before notify() replaces them. Comparing with the larger of the two
  // afterwards shows that a new serial is above both old ones, not merely different from its own
  // predecessor.
  const uint32_t v0 = brw_vertex_program(vp)->serial, f0 = brw_fragment_program(fp)->serial;
  EXPECT_NE(v0, f0);
  EXPECT_EQ(vp->Target, GLenum(GL_VERTEX_PROGRAM_ARB));
  EXPECT_EQ(fp->Target, GLenum(GL_FRAGMENT_PROGRAM_ARB));
  EXPECT_TRUE(notify(GL_VERTEX_PROGRAM_ARB, vp));
  EXPECT_TRUE(notify(GL_FRAGMENT_PROGRAM_ARB, fp));
  EXPECT_GT(brw_vertex_program(vp)->serial, std::max(v0, f0));
  EXPECT_GT(brw_fragment_program(fp)->serial, brw_vertex_program(vp)->serial);
  // Other targets are the core's own records.
  gl_program *nv = ctx->Driver.NewProgram(ctx, GL_VERTEX_STATE_PROGRAM_NV, 0);
  ASSERT_NE(nv, nullptr);
  EXPECT_EQ(nv->Target, GLenum(GL_VERTEX_STATE_PROGRAM_NV));
  programs_.push_back(nv);
  EXPECT_TRUE(ctx->Driver.QueryProgramNativeLimits(ctx, GL_VERTEX_PROGRAM_ARB, vp));
}

TEST_P(ProgramHooks, BindingAndRedefiningTheCurrentProgramDirtyTheState) {
  // Pairs a bind target with the whole dirty mask expected after it; 0 means that binding to this
  // target flags nothing.
  struct bind_case {
    GLenum target;
    uint32_t bit;
  };
  for (const bind_case &t :
       {bind_case{GL_VERTEX_PROGRAM_ARB, BRW_NEW_VERTEX_PROGRAM},
        bind_case{GL_FRAGMENT_PROGRAM_ARB, BRW_NEW_FRAGMENT_PROGRAM}, bind_case{GL_VERTEX_STATE_PROGRAM_NV, 0}}) {
    brw->brw_dirty = 0;
    // A null program is enough here, since the expected bit depends on the target alone. The mask
    // is reset before each bind and compared exactly, so a stray extra bit also fails.
    ctx->Driver.BindProgram(ctx, t.target, nullptr);
    EXPECT_EQ(brw->brw_dirty, t.bit) << t.target;
  }
  gl_program *vp = make(GL_VERTEX_PROGRAM_ARB, 0);
  gl_program *fp = make(GL_FRAGMENT_PROGRAM_ARB, 0);
  // With neither program current, redefining them must leave the mask at 0: a program that is not
  // in use needs no state upload until it is bound.
  brw->current_vertex_program = nullptr;
  brw->current_fragment_program = nullptr;
  brw->brw_dirty = 0;
  notify(GL_VERTEX_PROGRAM_ARB, vp);
  notify(GL_FRAGMENT_PROGRAM_ARB, fp);
  EXPECT_EQ(brw->brw_dirty, 0u);
  brw->current_vertex_program = vp;
  brw->current_fragment_program = fp;
  notify(GL_VERTEX_PROGRAM_ARB, vp);
  EXPECT_EQ(brw->brw_dirty, BRW_NEW_VERTEX_PROGRAM);
  notify(GL_FRAGMENT_PROGRAM_ARB, fp);
  // The mask is not cleared after the vertex notify, so this expects both bits together and shows
  // that the second notify adds to the first.
  EXPECT_EQ(brw->brw_dirty, BRW_NEW_VERTEX_PROGRAM | BRW_NEW_FRAGMENT_PROGRAM);
  // The pointers were stored without taking a reference, so they are cleared before TearDown
  // releases the programs they point to.
  brw->current_vertex_program = nullptr;
  brw->current_fragment_program = nullptr;
}

// Builds an instruction from the core's default register fields, so that a test case differs from
// an ordinary instruction only in what it sets.
prog_insn instruction(prog_opcode op) {
  prog_insn i{};
  _vorn_reset_instructions(&i, 1);
  i.Opcode = op;
  return i;
}
// Puts relative addressing on one source slot. The slot may lie beyond those the opcode reads,
// which is how the unused-slot cases are made.
prog_insn relative_source(prog_opcode op, unsigned slot, uint32_t file) {
  prog_insn i = instruction(op);
  i.SrcReg[slot].File = file;
  i.SrcReg[slot].RelAddr = 1;
  return i;
}
// The source is a plain temporary without relative addressing, so only the destination can cause a
// refusal.
prog_insn relative_dest(uint32_t file) {
  prog_insn i = instruction(OPCODE_MOV);
  i.DstReg.File = file;
  i.DstReg.RelAddr = 1;
  i.SrcReg[0].File = PROGRAM_TEMPORARY;
  return i;
}

// These strings are compared with the complete log, including the final newline, so any change to
// the driver's wording has to be made here too.
constexpr const char *kCalls =
    "hx40 driver doesn't yet support uninlined function calls.  Move to using a single return statement at the end "
    "of the function to work around it.\n";
constexpr const char *kReturn = "hx40 driver doesn't yet support \"return\" from main().\n";
constexpr const char *kInputs = "Variable indexing of shader inputs unsupported\n";
constexpr const char *kFsOutputs = "Variable indexing of FS outputs unsupported\n";
constexpr const char *kFsArrays = "Variable indexing of variable arrays in the FS unsupported\n";

TEST_P(ProgramHooks, RefusalsNameTheReasonInTheGlslProgramsLog) {
  struct refusal_case {
    const char *name;
    GLenum target;
    prog_insn insn;
    const char *message;  // null: accepted
  };
  // ADD reads two sources, so slot 1 is checked for inputs, while MOV reads one and slot 2 is
  // ignored. The same slot 2 holding a temporary is refused in a fragment program, whose check
  // covers all slots.
  const refusal_case cases[] = {
      {"vs_call", GL_VERTEX_PROGRAM_ARB, instruction(OPCODE_CAL), kCalls},
      {"fs_return", GL_FRAGMENT_PROGRAM_ARB, instruction(OPCODE_RET), kReturn},
      {"vs_relative_input", GL_VERTEX_PROGRAM_ARB, relative_source(OPCODE_ADD, 1, PROGRAM_INPUT), kInputs},
      {"fs_relative_input", GL_FRAGMENT_PROGRAM_ARB, relative_source(OPCODE_MOV, 0, PROGRAM_INPUT), kInputs},
      // Beyond the opcode's sources the input check does not look.
      {"vs_relative_input_unused_slot", GL_VERTEX_PROGRAM_ARB, relative_source(OPCODE_MOV, 2, PROGRAM_INPUT), nullptr},
      {"vs_relative_temporary", GL_VERTEX_PROGRAM_ARB, relative_source(OPCODE_MOV, 0, PROGRAM_TEMPORARY), nullptr},
      {"vs_relative_output", GL_VERTEX_PROGRAM_ARB, relative_dest(PROGRAM_OUTPUT), nullptr},
      {"fs_relative_output", GL_FRAGMENT_PROGRAM_ARB, relative_dest(PROGRAM_OUTPUT), kFsOutputs},
      {"fs_relative_temporary_dest", GL_FRAGMENT_PROGRAM_ARB, relative_dest(PROGRAM_TEMPORARY), kFsArrays},
      // Every source slot counts for temporaries, whatever the opcode reads.
      {"fs_relative_temporary_unused_slot", GL_FRAGMENT_PROGRAM_ARB, relative_source(OPCODE_MOV, 2, PROGRAM_TEMPORARY),
       kFsArrays},
      {"fs_plain", GL_FRAGMENT_PROGRAM_ARB, instruction(OPCODE_MOV), nullptr},
  };
  // Incremented before use, so the cases get names 101, 102 and so on. A name of its own gives
  // each case an empty log and a fresh LinkStatus.
  GLuint name = 100;
  for (const refusal_case &t : cases) {
    SCOPED_TRACE(t.name);
    // An assembly program: refused without a log to write to.
    EXPECT_EQ(notify(t.target, make(t.target, 0, &t.insn)), t.message == nullptr);
    // A GLSL program's stage: the message lands in its log.
    gl_shader_program *sp = glsl_program(++name);
    EXPECT_EQ(notify(t.target, make(t.target, name, &t.insn)), t.message == nullptr);
    // An accepted program may leave InfoLog null, which is read as an empty string to match a null
    // message.
    EXPECT_EQ(std::string(sp->InfoLog ? sp->InfoLog : ""), std::string(t.message ? t.message : ""));
    EXPECT_EQ(sp->LinkStatus, t.message ? 0 : 1);
  }
}

// A GLSL fragment shader compiles from its kept IR: its instructions are
// not checked.
TEST_P(ProgramHooks, LinkedFragmentShaderSkipsTheChecks) {
  // CAL is refused in both stages when checked, so acceptance below can only come from skipping
  // the check.
  const prog_insn call = instruction(OPCODE_CAL);
  gl_shader_program *sp = glsl_program(7);
  // A shader in the fragment slot is what makes the hook skip the check; the vertex slot stays
  // empty.
  sp->_LinkedShaders[VORN_STAGE_FRAGMENT] = ctx->Driver.NewShader(ctx, 0, GL_FRAGMENT_SHADER);
  EXPECT_TRUE(notify(GL_FRAGMENT_PROGRAM_ARB, make(GL_FRAGMENT_PROGRAM_ARB, 7, &call)));
  EXPECT_EQ(sp->InfoLog == nullptr || sp->InfoLog[0] == 0, true);
  // The vertex stage of the same program is still checked.
  EXPECT_FALSE(notify(GL_VERTEX_PROGRAM_ARB, make(GL_VERTEX_PROGRAM_ARB, 7, &call)));
  EXPECT_EQ(std::string(sp->InfoLog), kCalls);
}

TEST_P(ProgramHooks, FogCodeIsAddedOnceAndPositionInvariantProgramsGetTheTransform) {
  gl_program *fp = make(GL_FRAGMENT_PROGRAM_ARB, 0);
  fp->OutputsWritten = uint64_t(1) << FRAG_RESULT_COLOR;
  // FogOption belongs to the larger fragment record that the driver allocates around gl_program,
  // hence the cast.
  reinterpret_cast<fragment_program_record *>(fp)->FogOption = GL_LINEAR;
  EXPECT_TRUE(notify(GL_FRAGMENT_PROGRAM_ARB, fp));
  const uint32_t with_fog = fp->NumInstructions;
  EXPECT_GT(with_fog, 2u);
  // Clearing the option is what makes the rewrite happen once: the second notify finds no fog to
  // add and the instruction count stays the same.
  EXPECT_EQ(reinterpret_cast<fragment_program_record *>(fp)->FogOption, 0u);
  EXPECT_TRUE(notify(GL_FRAGMENT_PROGRAM_ARB, fp));
  EXPECT_EQ(fp->NumInstructions, with_fog);

  gl_program *vp = make(GL_VERTEX_PROGRAM_ARB, 0);
  reinterpret_cast<vertex_program_record *>(vp)->PositionInvariant = 1;
  EXPECT_TRUE(notify(GL_VERTEX_PROGRAM_ARB, vp));
  // Fatal on failure, because the lines below index backwards from the end and need at least three
  // instructions.
  ASSERT_GT(vp->NumInstructions, 2u);
  // The transform comes first and ends in the position.
  const prog_dest_register &last = vp->Instructions[vp->NumInstructions - 3].DstReg;
  EXPECT_EQ(last.File, uint32_t(PROGRAM_OUTPUT));
  EXPECT_EQ(last.Index, 0u);
  EXPECT_EQ(vp->Instructions[vp->NumInstructions - 1].Opcode, OPCODE_END);
}

}  // namespace
}  // namespace brw_test
