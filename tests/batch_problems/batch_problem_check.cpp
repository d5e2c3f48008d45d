// Fails every test after which the simulated device holds batch problems
// nobody took: a batch the hardware would refuse, or one the model cannot
// run, fails the test that submitted it, whatever the test checks itself.
#include <gtest/gtest.h>

#include <cstdlib>

#include "vorn_platform/i915sim.h"

namespace {

class BatchProblemCheck : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo &) override { std::free(vorn_i915sim_take_problems()); }
  // Listeners hear of a test's end in reverse order, so this one speaks
  // before the result printer: the failure counts for the test.
  void OnTestEnd(const testing::TestInfo &) override {
    if (char *problems = vorn_i915sim_take_problems()) {
      ADD_FAILURE() << "batch problems of the simulated device:\n" << problems;
      std::free(problems);
    }
  }
};

const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new BatchProblemCheck);
  return true;
}();

}  // namespace
