/* Runs optimisation passes over IR read from its printed form or compiled
 * from GLSL, checking the validator after every pass. */
#ifndef VORN_TESTS_GLSL_OPT_FIXTURE_H
#define VORN_TESTS_GLSL_OPT_FIXTURE_H

#include "ast_to_hir_fixture.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_reader.h"

#include <string>

typedef bool (*ir_pass)(exec_list *instructions);

class OptTest : public AstToHirTest {
protected:
   /* Reads top-level IR text, `main` included; the reader must accept it. */
   void read(const std::string &text)
   {
      instructions.make_empty();
      state = make_state(GL_FRAGMENT_SHADER);
      state->glsl_version = 130;
      state->symtab->lang_version = 130;
      _vorn_glsl_populate_types(state);
      ::testing::internal::CaptureStdout();
      read_ir_from_text(state, &instructions, text.c_str(), true);
      const std::string said = ::testing::internal::GetCapturedStdout();
      ASSERT_FALSE(state->failed) << said << (state->log_text ? state->log_text : "");
   }

   /* `main` with the given declarations before it and body statements. */
   void read_main(const std::string &globals, const std::string &body)
   {
      read("(" + globals + " (function main (signature void (parameters) (" + body + "))))");
   }

   /* One pass; the IR must still validate. */
   bool run(ir_pass pass)
   {
      const bool progress = pass(&instructions);
      check_ir_tree(&instructions);
      return progress;
   }

   /* Repeats the pass until it reports no progress; at most `limit` runs. */
   int run_to_no_progress(ir_pass pass, int limit = 20)
   {
      int runs = 1;
      while (run(pass) && runs < limit)
         runs++;
      return runs;
   }
};

#endif
