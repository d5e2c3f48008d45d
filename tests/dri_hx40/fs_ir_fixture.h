// The backend's IR passes on IR read from its printed form (or compiled
// from GLSL), with the validator after every pass.
#pragma once

#include "dri/hx40/brw_shader.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/opt_fixture.h"

#include <cstring>
#include <initializer_list>
#include <regex>
#include <string>

namespace fs_ir_test {

// One row of a before/after table: main's body, and its printed form after.
struct pass_case {
  const char *name;
  const char *before;
  const char *after;
  bool progress;
};

inline std::ostream &operator<<(std::ostream &os, const pass_case &c) { return os << c.name; }

class FsIrTest : public OptTest {
 protected:
  // The reader gives every assignment the condition true; the front end
  // gives none, which is what the passes look for.
  void read_main_unconditional(const std::string &globals, const std::string &body) {
    read_main(globals, body);
    visit_with_callback_list(&instructions);
  }

  static void drop_true_condition(ir_instruction *ir, void *) {
    ir_assignment *a = ir->as_assignment();
    if (a == nullptr || a->condition == nullptr)
      return;
    ir_constant *c = a->condition->as_constant();
    if (c != nullptr && c->is_constant_one())
      a->condition = nullptr;
  }

  static void visit_with_callback_list(exec_list *list) {
    for (ir_instruction *ir : list->items<ir_instruction>())
      visit_with_callback(ir, drop_true_condition, nullptr);
  }

  // Passes give their temporaries one name each; numbering them in the
  // order of their declarations tells the copies apart in printed IR.
  void number_variables(std::initializer_list<const char *> names) {
    for (const char *name : names) {
      struct numbering {
        const char *name;
        unsigned next;
      } n = {name, 0};
      for (ir_instruction *ir : instructions.items<ir_instruction>()) {
        visit_with_callback(
            ir,
            [](ir_instruction *node, void *data) {
              auto *n = static_cast<numbering *>(data);
              ir_variable *var = node->as_variable();
              if (var != nullptr && strcmp(var->name, n->name) == 0)
                var->name = ralloc_format(var, "%s%u", n->name, n->next++);
            },
            &n);
      }
    }
  }

  // Printed IR with one blank between neighbouring lists, which the printer
  // leaves out between some operands.
  static std::string spaced(const std::string &text) {
    return std::regex_replace(squeeze(text), std::regex("\\)\\("), ") (");
  }

  // Runs one row of a before/after table through the pass.
  void expect_rewrite(const char *globals, ir_pass pass, const pass_case &c) {
    read_main_unconditional(globals, c.before);
    EXPECT_EQ(run(pass), c.progress);
    EXPECT_EQ(numbered_body(), spaced(c.after));
  }

  // The printed body after the temporaries of the backend passes are
  // numbered.
  std::string numbered_body() {
    number_variables({"channel_expressions", "flattening_tmp", "coordinate"});
    return spaced(body());
  }
};

}  // namespace fs_ir_test
