/* Runs optimisation passes over IR read from its printed form or compiled
 * from GLSL, checking the validator after every pass. */
#ifndef VORN_TESTS_GLSL_OPT_FIXTURE_H
#define VORN_TESTS_GLSL_OPT_FIXTURE_H

#include "ast_to_hir_fixture.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_reader.h"

#include <cstring>
#include <map>
#include <string>

typedef bool (*ir_pass)(exec_list *instructions);

class OptTest : public AstToHirTest {
 protected:
  /* Reads top-level IR text, `main` included; the reader must accept it. */
  void read(const std::string &text) {
    instructions.make_empty();
    state = make_state(GL_FRAGMENT_SHADER);
    state->glsl_version = 130;
    state->symtab->lang_version = 130;
    _vorn_glsl_populate_types(state);
    ::testing::internal::CaptureStderr();
    read_ir_from_text(state, &instructions, text.c_str(), true);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(state->failed) << said << (state->log_text ? state->log_text : "");
  }

  /* `main` with the given declarations before it and body statements. */
  void read_main(const std::string &globals, const std::string &body) {
    read("(" + globals + " (function main (signature void (parameters) (" + body + "))))");
  }

  /* One pass; the IR must still validate. */
  bool run(ir_pass pass) {
    const bool progress = pass(&instructions);
    check_ir_tree(&instructions);
    return progress;
  }

  /* Repeats the pass until it reports no progress; at most `limit` runs. */
  int run_to_no_progress(ir_pass pass, int limit = 20) {
    int runs = 1;
    while (run(pass) && runs < limit)
      runs++;
    return runs;
  }

  /* Sweeps until no progress; the number of sweeps, or -1 past the limit. */
  int optimise(bool linked, int limit = 50) {
    for (int sweep = 1; sweep <= limit; sweep++) {
      const bool progress = run_common_optimizations(&instructions, linked, 32);
      check_ir_tree(&instructions);
      if (!progress)
        return sweep;
    }
    return -1;
  }

  struct channels {
    float value[4] = {0, 0, 0, 0};
    unsigned known = 0;
  };

  /* Runs main's top-level assignments whose values are constants (or
    * whole copies of such variables); false when `name` does not end with
    * four known channels. Anything else left unfolded leaves channels
    * unknown; any statement left but declarations and assignments
    * fails. */
  bool final_value_of(const char *name, float out[4]) {
    std::map<ir_variable *, channels> vars;
    ir_function_signature *sig = signature("main");
    if (sig == nullptr)
      return false;
    ir_variable *target = nullptr;
    for (ir_instruction *ir : sig->body.items<ir_instruction>()) {
      ir_assignment *a = ir->as_assignment();
      if (a == nullptr) {
        /* Control flow left over may write anything. */
        if (ir->as_variable() == nullptr)
          return false;
        continue;
      }
      ir_variable *lhs = a->lhs->whole_variable();
      if (lhs == nullptr || a->condition != nullptr)
        return false;
      if (strcmp(lhs->name, name) == 0)
        target = lhs;
      channels &dst = vars[lhs];
      const ir_constant *c = a->rhs->as_constant();
      ir_dereference_variable *copy = a->rhs->as_dereference_variable();
      unsigned packed = 0;
      for (unsigned ch = 0; ch < 4; ch++) {
        if (!(a->write_mask & (1u << ch)))
          continue;
        dst.known &= ~(1u << ch);
        if (c != nullptr) {
          dst.value[ch] = c->component_as_float(packed++);
          dst.known |= 1u << ch;
        } else if (copy != nullptr && (vars[copy->variable].known & (1u << ch))) {
          dst.value[ch] = vars[copy->variable].value[ch];
          dst.known |= 1u << ch;
        }
      }
    }
    if (target == nullptr || vars[target].known != 0xf)
      return false;
    for (unsigned ch = 0; ch < 4; ch++)
      out[ch] = vars[target].value[ch];
    return true;
  }
};

#endif
