// GLSL fragment shaders compiled by the backend's compile entry and run on
// the EU executor for one 8-pixel dispatch.
#pragma once

#include <array>
#include <vector>

#include "vorn_platform/eu_exec.h"
#include "fs_visit_fixture.h"

namespace fs_run_test {

constexpr float kX0 = 10, kY0 = 20;
constexpr unsigned kPixels = 8;
// Two subspans of 2x2 pixels side by side.
inline float pixel_x(unsigned p) { return kX0 + 2.0f * float(p / 4) + float(p % 2); }

class FsRunTest : public fs_visit_test::FsVisitTest {
 protected:
  // Runs the compiled program with every attribute channel interpolating to
  // 1 (the constant terms, the position w included); the colours of its one
  // render-target write, and the write's pixel mask in header_mask.
  std::vector<std::array<float, 4>> run_compiled(uint16_t *header_mask = nullptr,
                                                 const eu_exec::callbacks &hooks = {}) {
    uint32_t size = 0;
    const brw_eu_insn *code = brw_eu_finish_program(&c->func, &size);
    eu_exec::eu_machine m(gen(), GetParam().id == 0x2a42);
    m.hooks = hooks;
    m.set_grf<uint32_t>(0, 0, 0xFF);
    m.set_grf<uint32_t>(1, 7, 0xFF);
    for (unsigned s = 0; s < 4; s++) {
      m.set_grf<uint16_t>(1, 4 + 2 * s, uint16_t(kX0 + 2 * s));
      m.set_grf<uint16_t>(1, 5 + 2 * s, uint16_t(kY0));
    }
    const unsigned setup = c->prog_data.first_const_grf + c->prog_data.const_read_regs;
    for (unsigned g = setup; g < setup + c->prog_data.attr_read_regs; g++) {
      m.set_grf<float>(g, 3, 1.0f);
      m.set_grf<float>(g, 7, 1.0f);
    }
    const eu_exec::eu_run_result r = m.run(code, size / 16, 8, 0xFF);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.end_of_thread);
    EXPECT_EQ(m.rt_writes.size(), 1u);
    if (m.rt_writes.size() != 1)
      return {};
    if (header_mask)
      *header_mask = m.rt_writes[0].header_mask;
    return m.rt_writes[0].colours;
  }
};

}  // namespace fs_run_test
