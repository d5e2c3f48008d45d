// The vertex-submission module's record: current-value arrays, input maps,
// setup and teardown.
#include "draw_fixture.h"
#include "main/bufferobj.h"
#include "main/dispatch.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// These tests create the module's record on a context, then read back its arrays, maps, dispatch
// entries and hook. Each test calls vbo_context_create itself, after setting any context state
// that creation reads or overwrites. TearDown destroys the record before the base fixture takes
// down the context. It also runs after a test that destroyed the record itself, so the destroy
// call has to accept a context whose record is gone.
class VboContextTest : public StateTestContext {
 protected:
  void TearDown() override {
    vbo_context_destroy(ctx);
    StateTestContext::TearDown();
  }
};

TEST_F(VboContextTest, ConventionalCurrentValueSizes) {
  const struct {
    float v[4];
    GLint size;
  } cases[] = {{{0, 0, 0, 1}, 1}, {{1, 1, 1, 1}, 3}, {{0, 0, 1, 1}, 3}, {{0, 0, 0, 0}, 4}, {{0, 2, 0, 1}, 2}};
  // The expected size is the shortest prefix that still gives the value once missing components
  // default to 0, 0, 0, 1. So {0, 2, 0, 1} needs 2, while {0, 0, 0, 0} needs 4 because its last
  // component is not 1.
  for (unsigned i = 0; i < 5; i++)
    for (int c = 0; c < 4; c++)
      ctx->Current.Attrib[i][c] = cases[i].v[c];
  ASSERT_TRUE(vbo_context_create(ctx));
  vbo_module_context *vbo = vbo_context(ctx);
  for (unsigned i = 0; i < 5; i++)
    EXPECT_EQ(vbo->legacy_currval[i].Size, cases[i].size) << i;
  for (unsigned i = 0; i < 16; i++) {
    // Generic arrays point into the context's own storage from slot 16 on, so entry 3 reads
    // Current.Attrib[19].
    const gl_client_array_state &g = vbo->generic_currval[i];
    EXPECT_EQ(g.Size, 1);
    EXPECT_EQ(g.Ptr, reinterpret_cast<const GLubyte *>(ctx->Current.Attrib[16 + i]));
  }
  for (unsigned i = 0; i < 12; i++) {
    const gl_client_array_state &m = vbo->mat_currval[i];
    EXPECT_EQ(m.Size, 4);
    EXPECT_EQ(m.Ptr, reinterpret_cast<const GLubyte *>(ctx->Light.Material[i]));
  }
  for (const gl_client_array_state &a : vbo->currval) {
    EXPECT_EQ(a.Type, static_cast<GLenum>(GL_FLOAT));
    EXPECT_EQ(a.Format, static_cast<GLenum>(GL_RGBA));
    EXPECT_EQ(a.Stride, 0);
    EXPECT_TRUE(a.enabled);
    EXPECT_EQ(a.Buffer, ctx->Shared->NullBufferObj);
  }
}

TEST_F(VboContextTest, InputMapsAndDriverWords) {
  // Arbitrary non-default values, so the checks below prove that creation overwrote them.
  ctx->Driver.ExecFlushFlags = 3;
  ctx->Driver.ExecPrimitiveMode = 4;
  ASSERT_TRUE(vbo_context_create(ctx));
  vbo_module_context *vbo = vbo_context(ctx);
  // Slots 0 to 15 map to themselves, 16 to 27 map to 32 to 43, and the last four wrap to 0 to 3.
  const uint32_t none[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                             32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 0,  1,  2,  3};
  for (unsigned i = 0; i < 32; i++) {
    EXPECT_EQ(vbo->map_vp_none[i], none[i]) << i;
    EXPECT_EQ(vbo->map_vp_arb[i], i);
  }
  EXPECT_EQ(ctx->Driver.ExecPrimitiveMode, PRIM_OUTSIDE_BEGIN_END);
  EXPECT_EQ(ctx->Driver.ExecFlushFlags, 0u);
  EXPECT_NE(ctx->aelt_context, nullptr);
  EXPECT_EQ(vbo->exec.ctx, ctx);
  EXPECT_EQ(_vorn_get_dispatch_entry(ctx->Exec, VORN_SLOT_glDrawArrays),
            reinterpret_cast<_glapi_proc>(vbo_exec_DrawArrays));
  EXPECT_EQ(_vorn_get_dispatch_entry(ctx->Exec, VORN_SLOT_glDrawElements),
            reinterpret_cast<_glapi_proc>(vbo_exec_DrawElements));
}

TEST_F(VboContextTest, DestroyReleasesEverythingAndToleratesRepeats) {
  ASSERT_TRUE(vbo_context_create(ctx));
  gl_buffer_record *null_obj = ctx->Shared->NullBufferObj;
  // Read after creation, so it includes the references that destruction must drop: 44 + 1 + 32 +
  // 32 = 109.
  const int32_t held = null_obj->RefCount;
  vbo_context_destroy(ctx);
  // 44 current values, the immediate-mode store and its 32 draw arrays, and
  // the 32 draw arrays of the display-list capture.
  EXPECT_EQ(null_obj->RefCount, held - 44 - 1 - 32 - 32);
  EXPECT_EQ(ctx->vbo_context, nullptr);
  EXPECT_EQ(ctx->aelt_context, nullptr);
  vbo_context_destroy(ctx);
}

TEST_F(VboContextTest, StateChangesMarkTheEvaluatorsStale) {
  ASSERT_TRUE(vbo_context_create(ctx));
  vbo_module_context *vbo = vbo_context(ctx);
  vbo->exec.eval_maps_stale = 0;
  vbo_state_changed(ctx, _NEW_LIGHT);
  EXPECT_FALSE(vbo->exec.eval_maps_stale);
  vbo_state_changed(ctx, _NEW_EVAL);
  EXPECT_TRUE(vbo->exec.eval_maps_stale);
  // Cleared again, or the flag left by _NEW_EVAL would let the _NEW_PROGRAM check pass by itself.
  vbo->exec.eval_maps_stale = 0;
  vbo_state_changed(ctx, _NEW_PROGRAM);
  EXPECT_TRUE(vbo->exec.eval_maps_stale);
}

TEST_F(VboContextTest, DrawHookIsTheLastInstalled) {
  ASSERT_TRUE(vbo_context_create(ctx));
  EXPECT_EQ(vbo_context(ctx)->draw_hook, nullptr);
  // The lambda captures nothing, which is what lets it convert to the plain function pointer type
  // of the hook.
  auto first = [](gl_context *, const gl_client_array_state *const *, const vbo_prim *, GLuint,
                  const vbo_index_buffer *, GLboolean, GLuint, GLuint) {};
  vbo_set_draw_hook(ctx, first);
  EXPECT_EQ(vbo_context(ctx)->draw_hook, static_cast<vbo_draw_hook_fn>(first));
}

}  // namespace
