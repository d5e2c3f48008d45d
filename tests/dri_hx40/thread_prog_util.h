// Running the SF, clip and GS thread programs on the EU executor: the
// chips they exist on, a backend naming the chip's flags, and a URB that
// hands out entry handles the way the fixed-function units do.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dri_hx40/eu_test_util.h"
#include "vorn_platform/eu_exec.h"

namespace thread_prog_test {

struct thread_chip {
  const char *name;
  int gen;
  bool g4x;
  bool rhw_workaround;  // the 965's negative 1/w outcodes
  bool urb_sync;        // FF_SYNC before the first URB write
};

inline const thread_chip kThreadChips[] = {
    {"965", 4, false, true, false},
    {"G4x", 4, true, false, false},
    {"Ironlake", 5, false, false, true},
};

inline std::string thread_chip_name(const ::testing::TestParamInfo<thread_chip> &info) { return info.param.name; }

class ThreadProgTest : public ::testing::TestWithParam<thread_chip> {
 protected:
  void SetUp() override { reset(); }
  // A fresh thread for the next case of a table.
  void reset() {
    m = eu_exec::eu_machine(GetParam().gen, GetParam().g4x);
    next_handle = 0x100;
    brw->intel.gen = uint32_t(GetParam().gen);
    brw->intel.is_g4x = GetParam().g4x;
    brw->intel.needs_urb_sync = GetParam().urb_sync;
    brw->negative_rhw_workaround = GetParam().rhw_workaround;
    // Allocating writes and FF_SYNC answer with a new handle in g0.0;
    // the rest of the header comes back as sent.
    m.hooks.urb = [this](const eu_exec::urb_message &msg, std::vector<std::array<uint32_t, 8>> &response) {
      if (response.empty())
        return;
      response[0] = msg.header;
      response[0][0] = next_handle++;
    };
  }
  int gen() const { return GetParam().gen; }

  // Finishes and runs the program; it must end its thread.
  void run(brw_eu_program *p) {
    uint32_t size = 0;
    const brw_eu_insn *code = brw_eu_finish_program(p, &size);
    const eu_exec::eu_run_result r = m.run(code, size / 16, 8);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.end_of_thread);
  }
  // The URB writes (FF_SYNC left out).
  std::vector<const eu_exec::urb_message *> writes() const {
    std::vector<const eu_exec::urb_message *> out;
    for (const auto &msg : m.urb_messages)
      if (msg.opcode == BRW_URB_OPCODE_WRITE)
        out.push_back(&msg);
    return out;
  }
  unsigned ff_syncs() const {
    unsigned n = 0;
    for (const auto &msg : m.urb_messages)
      n += msg.opcode == BRW_URB_OPCODE_FF_SYNC;
    return n;
  }

  eu_test::eu_backend backend_{0, false};
  brw_context_record *brw = backend_.rec;
  eu_exec::eu_machine m{GetParam().gen, GetParam().g4x};
  uint32_t next_handle = 0x100;
};

}  // namespace thread_prog_test
