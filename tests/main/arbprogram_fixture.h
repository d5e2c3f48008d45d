// A current context with the ARB and NV program extensions on and program
// hooks that log their calls, for the program entry-point tests.
#ifndef VORN_TESTS_MAIN_ARBPROGRAM_FIXTURE_H
#define VORN_TESTS_MAIN_ARBPROGRAM_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/arbprogram.h"
#include "main/nvprogram.h"
#include "main/state_test_context.h"
#include "program/program.h"

// The hooks are static because the driver table takes plain function pointers. They share the
// hook_log with the tests and are steered by two static flags.
class ProgramApi : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    gl_extension_flags &ext = ctx->Extensions;
    ext.ARB_vertex_program = ext.ARB_fragment_program = 1;
    ext.NV_vertex_program = ext.NV_fragment_program = 1;
    ctx->Driver.NewProgram = new_program;
    ctx->Driver.BindProgram = bind_program;
    ctx->Driver.ProgramStringNotify = program_string_notify;
    // With no hook here, the native-limits query is answered without the driver; a test that wants
    // the driver's answer installs its own.
    ctx->Driver.QueryProgramNativeLimits = nullptr;
    // The flags and the log are static and survive from one test to the next, so they are reset
    // here.
    refuse_new = false;
    accept_programs = true;
    hook_log::hooks.clear();
  }

  static gl_program *new_program(gl_context *c, GLenum target, GLuint id) {
    // Logged before the refusal, so a failed creation leaves a trace too.
    hook_log::note("NewProgram 0x%x %u", target, id);
    return refuse_new ? nullptr : _vorn_new_program(c, target, id);
  }
  static void bind_program(gl_context *, GLenum target, gl_program *prog) {
    hook_log::note("BindProgram 0x%x %u", target, prog->Id);
  }
  static GLboolean program_string_notify(gl_context *, GLenum target, gl_program *prog) {
    hook_log::note("ProgramStringNotify 0x%x %u", target, prog->Id);
    // GL_FALSE makes glProgramStringARB report GL_INVALID_OPERATION although the text has parsed.
    return accept_programs ? GL_TRUE : GL_FALSE;
  }

  void program_string(GLenum target, const std::string &text) {
    // The length leaves out the terminator, so parsers get exactly the characters of the text.
    _vorn_ProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
  }
  void load_nv(GLenum target, GLuint id, const std::string &text) {
    _vorn_LoadProgramNV(target, id, static_cast<GLsizei>(text.size()), reinterpret_cast<const GLubyte *>(text.data()));
  }
  gl_program *lookup(GLuint id) { return _vorn_find_program_by_id(ctx, id); }
  gl_program *vertex() { return ctx->VertexProgram.Current; }
  gl_program *fragment() { return ctx->FragmentProgram.Current; }
  // Swapping hands over the log and leaves it empty, so each call returns just what was logged
  // since the last one.
  std::vector<std::string> take_hooks() {
    std::vector<std::string> out;
    out.swap(hook_log::hooks);
    return out;
  }

  static inline bool refuse_new = false;
  static inline bool accept_programs = true;
};

constexpr const char *kNvVertexText = "!!VP1.0 MOV o[HPOS], v[OPOS]; END";
constexpr const char *kNvStateText = "!!VSP1.0 MOV c[3], v[0]; END";
constexpr const char *kNvFragmentText = "!!FP1.0 DEFINE k = {1, 2, 3, 4}; DECLARE d; MOV o[COLR], f[COL0]; END";

#endif
