// The pipeline record of a driver context: made by the Intel context
// initialiser, told of every state change through the driver's hook.
#include <gtest/gtest.h>

#include "../dri_intel/intel_fixture.h"
#include "main/state.h"
#include "tnl/t_context.h"

namespace {

using DriverPipelineTest = intel_test::IntelFixture;

TEST_F(DriverPipelineTest, TheContextCarriesThePipeline) {
  gl_context *ctx = &intel_->ctx;
  tnl_pipeline_context *tnl = tnl_context(ctx);
  ASSERT_NE(tnl, nullptr);
  EXPECT_EQ(tnl->render.run_pipeline, _tnl_execute_pipeline);
  // The backend asks for the generated program only after the pipeline
  // exists, so the list chosen at creation is the fixed-function one.
  EXPECT_EQ(tnl->stage_count, 9u);
  EXPECT_STREQ(tnl->stages[0].name, "modelview/project/cliptest/divide");
  EXPECT_EQ(tnl->VB.Capacity, 3025u);
}

TEST_F(DriverPipelineTest, StateChangesReachThePipeline) {
  gl_context *ctx = &intel_->ctx;
  tnl_pipeline_context *tnl = tnl_context(ctx);
  ASSERT_NE(ctx->Driver.StateChangedNotify, nullptr);
  tnl->pending_state = 0;
  ctx->Fog.Enabled = 1;
  ctx->Driver.StateChangedNotify(ctx, _NEW_FOG);
  EXPECT_EQ(tnl->pending_state, _NEW_FOG);
  EXPECT_TRUE(tnl->needed_attribs & (uint64_t{1} << TNL_ATTRIB_FOG));

  tnl->layout.interp_fn = _tnl_interp_any_layout;
  ctx->Driver.StateChangedNotify(ctx, _NEW_POLYGON);
  EXPECT_EQ(tnl->layout.interp_fn, _tnl_pick_interp_function);
  EXPECT_EQ(tnl->pending_state, _NEW_FOG | _NEW_POLYGON);
}

}  // namespace
