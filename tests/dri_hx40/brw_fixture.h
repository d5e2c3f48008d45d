// A backend context on the simulated device, one per chip of the
// parameter list.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "../dri_intel/intel_fixture.h"
#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "vorn_platform/i915sim.h"

namespace brw_test {

struct brw_chip {
  const char *name;
  uint32_t id;
  int gen;
};

inline const brw_chip kBrwChips[] = {
    {"965", 0x29a2, 4},
    {"G4x", 0x2a42, 4},
    {"Ironlake", 0x0042, 5},
    {"Sandybridge", 0x0102, 6},
    {"Sandybridge_GT2", 0x0126, 6},
};

inline std::string brw_chip_name(const ::testing::TestParamInfo<brw_chip> &info) { return info.param.name; }

class BrwTest : public intel_test::IntelFixture, public ::testing::WithParamInterface<brw_chip> {
 protected:
  void SetUp() override {
    open_screen(GetParam().id);
    brw = reinterpret_cast<brw_context_record *>(intel_);
  }
  void TearDown() override {
    brw_atom_observer = nullptr;
    intel_test::IntelFixture::TearDown();
  }
  int gen() const { return GetParam().gen; }
  drm_intel_bufmgr *bufmgr() const { return brw->intel.bufmgr; }

  // A program atom whose upload the device refuses: GL_OUT_OF_MEMORY with
  // no program current (*bo null) and the draw sent to software; run again,
  // it uploads.
  void expect_failed_upload_recovers(void (*prepare)(brw_context_record *), drm_intel_bo *const *bo) {
    brw->intel.Fallback = 0;
    vorn_i915sim_fail_create(1, ENOMEM);
    prepare(brw);
    vorn_i915sim_fail_create(0, 0);
    // What glGetError would return (not every fixture has the context current).
    gl_context *ctx = &brw->intel.ctx;
    EXPECT_EQ(ctx->ErrorValue, GLenum(GL_OUT_OF_MEMORY));
    ctx->ErrorValue = GL_NO_ERROR;
    EXPECT_EQ(*bo, nullptr);
    EXPECT_EQ(brw->intel.Fallback, 1u);
    brw->intel.Fallback = 0;
    prepare(brw);
    EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
    EXPECT_NE(*bo, nullptr);
  }

  brw_context_record *brw = nullptr;
};

}  // namespace brw_test
