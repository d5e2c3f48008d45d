// A desktop context whose DeleteProgram hook records what it deletes, and
// small builders for programs and instructions.
#ifndef VORN_TESTS_PROGRAM_PROGRAM_FIXTURE_H
#define VORN_TESTS_PROGRAM_PROGRAM_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "main/core_fixture.h"
#include "main/mtypes.h"
#include "program/program.h"

namespace program_test {

// Every program the recording hook deleted, in order.
inline std::vector<gl_program *> &deleted_programs() {
  static std::vector<gl_program *> deleted;
  return deleted;
}

inline void recording_delete_program(gl_context *ctx, gl_program *prog) {
  deleted_programs().push_back(prog);
  _vorn_destroy_program(ctx, prog);
}

inline gl_driver_hooks recording_hooks() {
  gl_driver_hooks hooks = core_test::default_hooks();
  hooks.DeleteProgram = recording_delete_program;
  return hooks;
}

class ProgramTest : public core_test::CoreTest {
 protected:
  void SetUp() override {
    deleted_programs().clear();
    ctx_ = core_test::make_context(visual_, nullptr, recording_hooks());
    ASSERT_NE(ctx_, nullptr);
  }
  void TearDown() override {
    ctx_.reset();
    core_test::CoreTest::TearDown();
  }
  gl_context *ctx() { return ctx_.get(); }

  // A program of target whose count the test owns; dropped with unref.
  gl_program *make(GLenum target = GL_FRAGMENT_PROGRAM_ARB, GLuint id = 0) {
    return ctx()->Driver.NewProgram(ctx(), target, id);
  }
  void unref(gl_program *prog) { _vorn_reference_program(ctx(), &prog, nullptr); }

  gl_visual_config visual_ = core_test::make_visual(24, 8);
  core_test::context_ptr ctx_;
};

// Gives prog count fresh instructions, the last one END.
inline void set_instructions(gl_program *prog, uint32_t count) {
  _vorn_free_instruction_array(prog->Instructions, prog->NumInstructions);
  prog->Instructions = _vorn_calloc_instruction_array(count);
  _vorn_reset_instructions(prog->Instructions, count);
  prog->NumInstructions = count;
  if (count)
    prog->Instructions[count - 1].Opcode = OPCODE_END;
}

inline void set_dst(prog_insn &insn, prog_reg_file file, uint32_t index) {
  insn.DstReg.File = file;
  insn.DstReg.Index = index;
}

inline void set_src(prog_insn &insn, unsigned slot, prog_reg_file file, int32_t index) {
  insn.SrcReg[slot].File = file;
  insn.SrcReg[slot].Index = index;
}

}  // namespace program_test

#endif
