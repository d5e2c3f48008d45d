// A current context with the software pipeline record, and stages that
// record when they are created, validated, run and destroyed.
#ifndef VORN_TESTS_TNL_TNL_FIXTURE_H
#define VORN_TESTS_TNL_TNL_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../main/state_test_context.h"
#include "tnl/t_context.h"

// Builds a context with the pipeline record attached for each test and takes both down again, the
// record first. Its static stage hooks can be put into a stage list, and each adds a line to one
// shared event list, so a test can check which stages ran and in what order.
class TnlTest : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    ASSERT_TRUE(_tnl_setup_context_state(ctx));
    tnl = tnl_context(ctx);
    ASSERT_NE(tnl, nullptr);
    // The list is static and outlives each test, so entries from an earlier one are dropped here.
    events().clear();
  }
  void TearDown() override {
    _tnl_free_context_state(ctx);
    EXPECT_EQ(ctx->tnl_context, nullptr);
    StateTestContext::TearDown();
  }

  tnl_pipeline_context *tnl = nullptr;

 public:
  // Stage hooks for test stage lists.
  static std::vector<std::string> &events() {
    static std::vector<std::string> e;
    return e;
  }
  static bool record_create(gl_context *, tnl_stage_desc *s) {
    events().push_back(std::string("create ") + s->name);
    s->private_data = &events();
    return true;
  }
  static void record_destroy(tnl_stage_desc *s) {
    events().push_back(std::string("destroy ") + s->name);
    s->private_data = nullptr;
  }
  static void record_validate(gl_context *, tnl_stage_desc *s) {
    events().push_back(std::string("validate ") + s->name);
  }
  static bool record_run(gl_context *, tnl_stage_desc *s) {
    events().push_back(std::string("run ") + s->name);
    return true;
  }
  // Logs the same text as record_run; only the false result differs.
  static bool record_run_and_stop(gl_context *, tnl_stage_desc *s) {
    events().push_back(std::string("run ") + s->name);
    return false;
  }
};

#endif
