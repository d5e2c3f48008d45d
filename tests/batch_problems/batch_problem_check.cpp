// Fails every test after which the simulated device holds batch problems
// nobody took: a batch the hardware would refuse, or one the model cannot
// run, fails the test that submitted it, whatever the test checks itself.
// A batch submitted outside any test (a suite's or the program's set-up
// and tear-down, a static object's destructor after the last test) fails
// the program: it exits non-zero.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "vorn_platform/i915sim.h"

namespace {

std::atomic<bool> outside_a_test{false};

void report_outside(const char *when) {
  if (char *problems = vorn_i915sim_take_problems()) {
    std::fprintf(stderr, "batch problems of the simulated device %s:\n%s", when, problems);
    std::free(problems);
    outside_a_test = true;
  }
}

class BatchProblemCheck : public testing::EmptyTestEventListener {
  // What the previous test left was taken at its end: anything here came
  // from between the two.
  void OnTestStart(const testing::TestInfo &info) override {
    if (char *problems = vorn_i915sim_take_problems()) {
      std::fprintf(stderr, "batch problems of the simulated device outside a test, before %s.%s:\n%s",
                   info.test_suite_name(), info.name(), problems);
      std::free(problems);
      outside_a_test = true;
    }
  }
  // Listeners hear of a test's end in reverse order, so this one speaks
  // before the result printer: the failure counts for the test.
  void OnTestEnd(const testing::TestInfo &) override {
    if (char *problems = vorn_i915sim_take_problems()) {
      ADD_FAILURE() << "batch problems of the simulated device:\n" << problems;
      std::free(problems);
    }
  }
  void OnTestProgramEnd(const testing::UnitTest &) override { report_outside("outside a test, after the last one"); }
};

// Runs after the destructors of the static objects made after it was
// registered, that is of every one a test made.
void check_at_exit() {
  report_outside("outside a test, at exit");
  if (outside_a_test) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
  }
}

const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new BatchProblemCheck);
  std::atexit(check_at_exit);
  return true;
}();

}  // namespace
