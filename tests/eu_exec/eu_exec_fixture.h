// A program assembled through the project's assembler on each chip and run
// on the executor.
#pragma once

#include <gtest/gtest.h>

#include "dri_hx40/eu_test_util.h"
#include "vorn_platform/eu_exec.h"

namespace eu_exec_test {

using eu_test::chip;

class ExecTest : public eu_test::EuTest {
 protected:
  // Finishes the program and runs it; a fault fails the test with the
  // executor's message.
  eu_exec::eu_run_result run(unsigned width = 8, uint32_t dispatch_mask = 0xFFFF) {
    uint32_t size = 0;
    const brw_eu_insn *code = brw_eu_finish_program(p.get(), &size);
    eu_exec::eu_run_result r = m.run(code, size / 16, width, dispatch_mask);
    EXPECT_TRUE(r.ok) << r.error;
    return r;
  }
  // The same, expecting a fault.
  std::string run_fault(unsigned width = 8) {
    uint32_t size = 0;
    const brw_eu_insn *code = brw_eu_finish_program(p.get(), &size);
    eu_exec::eu_run_result r = m.run(code, size / 16, width);
    EXPECT_FALSE(r.ok);
    return r.error;
  }
  int br() const { return gen() == 4 ? 1 : 2; }

  template <typename T>
  void fill(unsigned nr, std::initializer_list<T> values) {
    unsigned i = 0;
    for (T v : values)
      m.set_grf<T>(nr + i / (32 / sizeof(T)), i % (32 / sizeof(T)), v), i++;
  }

  eu_exec::eu_machine m{GetParam().gen, GetParam().g4x};
};

inline brw_reg grf8(unsigned nr, unsigned type) { return brw_retype(brw_vec8_grf(nr, 0), type); }

}  // namespace eu_exec_test
