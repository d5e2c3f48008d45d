// For tests that provoke batch problems on purpose: what the simulated
// device reported since the last take, claimed so that the check of every
// test (batch_problem_check.cpp) does not fail the test for them.
#pragma once

#include <cstdlib>
#include <string>

#include "vorn_platform/i915sim.h"

namespace batch_problems {

inline std::string take() {
  char *p = vorn_i915sim_take_problems();
  std::string out = p ? p : "";
  std::free(p);
  return out;
}

}  // namespace batch_problems
