/*
 * Checks the function tables that GL calls are dispatched through: what a context's slots hold,
 * what an unfilled slot answers, where vertex formats are installed and how large a table is. Most
 * tests create a desktop context and compare slot contents with known function addresses. Tests
 * that call through a slot or a loader stub first make the context current and unbind it again
 * before the fixture deletes it. The refused-name test does its work in a child process and
 * reports through the exit code and stderr.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "driver_defaults/driver_defaults.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/drawpix.h"
#include "main/matrix.h"
#include "main/remap.h"
#include "main/state_modules.h"
#include "main/viewport.h"
#include "vorn_dri/glapi_slots.h"
#include "vorn_platform/glapi_test.h"

namespace {

// The address that marks a slot nobody has filled; tests compare against it rather than against
// null.
_glapi_proc noop() { return reinterpret_cast<_glapi_proc>(_vorn_noop_dispatch_entry); }

// The fakes are never called here. They only supply recognisable addresses to look for in a table.
void fake_begin(GLenum) {}
void fake_fog_coord(GLfloat) {}
void fake_fog_coordv(const GLfloat *) {}

// The hooks are a member so that they outlive the context, whose creation receives their address.
struct DesktopContext : ::testing::Test {
  gl_driver_hooks hooks;
  gl_context *ctx = nullptr;
  void SetUp() override {
    _vorn_init_driver_hooks(&hooks);
    gl_visual_config vis{};
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on ctx
    // being set.
    ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
    ctx = _vorn_create_desktop_context(&vis, nullptr, &hooks, nullptr);
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override { _vorn_delete_context(ctx); }
};

TEST_F(DesktopContext, ExecTableCarriesTheCoreEntryPoints) {
  EXPECT_EQ(_vorn_get_dispatch_entry(ctx->Exec, VORN_SLOT_glFinish), reinterpret_cast<_glapi_proc>(_vorn_Finish));
  EXPECT_EQ(_vorn_get_dispatch_entry(ctx->Exec, VORN_SLOT_glFlush), reinterpret_cast<_glapi_proc>(_vorn_Flush));
  EXPECT_EQ(_vorn_get_dispatch_entry(ctx->Exec, VORN_SLOT_glGetString), reinterpret_cast<_glapi_proc>(_vorn_GetString));
  EXPECT_EQ(_vorn_get_dispatch_entry(ctx->Exec, VORN_SLOT_glMatrixMode),
            reinterpret_cast<_glapi_proc>(_vorn_MatrixMode));
  EXPECT_EQ(_vorn_get_dispatch_entry(ctx->Exec, VORN_SLOT_glViewport), reinterpret_cast<_glapi_proc>(_vorn_Viewport));
  // This slot is not a compile-time constant; it is looked up through the remap table at run time.
  EXPECT_EQ(_vorn_get_dispatch_entry(ctx->Exec, _vorn_remap_slot(DepthRangef_remap_index)),
            reinterpret_cast<_glapi_proc>(_vorn_DepthRangef));
  EXPECT_EQ(_vorn_get_dispatch_entry(ctx->Exec, VORN_SLOT_glBitmap), reinterpret_cast<_glapi_proc>(_vorn_Bitmap));
}

TEST_F(DesktopContext, UnfilledExtensionSlotAnswersZeroWithoutAnError) {
  int slot = _vorn_remap_slot(CombinerInputNV_remap_index);
  ASSERT_GE(slot, 0);
  auto fn = reinterpret_cast<int (*)(void)>(_vorn_get_dispatch_entry(ctx->Exec, slot));
  // Confirms that the slot holds the no-op entry before it is called through a signature that is
  // not its own.
  ASSERT_EQ(reinterpret_cast<_glapi_proc>(fn), noop());
  // The context has to be current, or an error raised by the call could not show up in
  // ctx->ErrorValue.
  ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
  EXPECT_EQ(fn(), 0);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  _vorn_set_current_context(nullptr, nullptr, nullptr);
}

// Through the dispatch layer's own gl* stubs, as an application calls.
TEST_F(DesktopContext, LoaderStubsReachTheExecTable) {
  ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
  ctx->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;  // no vertex module: never inside glBegin/glEnd
  auto get_string = reinterpret_cast<const GLubyte *(*)(GLenum)>(vorn_glapi_get_proc_address("glGetString"));
  ASSERT_NE(get_string, nullptr);
  EXPECT_NE(get_string(GL_VENDOR), nullptr);  // the no-op would answer null

  // An extension function that no module provides yet.
  auto is_fence = reinterpret_cast<GLboolean (*)(GLuint)>(vorn_glapi_get_proc_address("glIsFenceNV"));
  ASSERT_NE(is_fence, nullptr);
  EXPECT_EQ(is_fence(1), GL_FALSE);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));

  // A remapped slot the exec table fills reaches the function stored there.
  static bool called;
  // The lambda must stay captureless to convert to a plain function pointer, so the flag is
  // static. It is cleared by hand because a static keeps its value when the test is repeated in
  // one process.
  called = false;
  _vorn_set_dispatch(
      ctx->Exec, _vorn_remap_slot(BlendFuncSeparate_remap_index),
      +[](GLenum, GLenum, GLenum, GLenum) { called = true; });
  // Looked up by the EXT name although the slot was filled through BlendFuncSeparate: both must
  // lead to the same slot.
  auto blend =
      reinterpret_cast<void (*)(GLenum, GLenum, GLenum, GLenum)>(vorn_glapi_get_proc_address("glBlendFuncSeparateEXT"));
  ASSERT_NE(blend, nullptr);
  blend(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
  EXPECT_TRUE(called);
  _vorn_set_current_context(nullptr, nullptr, nullptr);
}

TEST_F(DesktopContext, VertexFormatsAreInstalledForDesktopContextsOnly) {
  gl_vertex_format_table vfmt{};
  vfmt.Begin = fake_begin;
  // With API 1 neither install call may touch its table; with API 0 each one fills its own.
  ctx->API = 1;
  _vorn_install_exec_vertex_format(ctx, &vfmt);
  _vorn_install_save_vertex_format(ctx, &vfmt);
  EXPECT_NE(_vorn_get_dispatch_entry(ctx->Exec, VORN_SLOT_glBegin), reinterpret_cast<_glapi_proc>(vfmt.Begin));
  EXPECT_NE(_vorn_get_dispatch_entry(ctx->Save, VORN_SLOT_glBegin), reinterpret_cast<_glapi_proc>(vfmt.Begin));
  ctx->API = 0;
  _vorn_install_exec_vertex_format(ctx, &vfmt);
  EXPECT_EQ(_vorn_get_dispatch_entry(ctx->Exec, VORN_SLOT_glBegin), reinterpret_cast<_glapi_proc>(vfmt.Begin));
  // Installing into Exec must leave Save alone until the save variant is called.
  EXPECT_NE(_vorn_get_dispatch_entry(ctx->Save, VORN_SLOT_glBegin), reinterpret_cast<_glapi_proc>(vfmt.Begin));
  _vorn_install_save_vertex_format(ctx, &vfmt);
  EXPECT_EQ(_vorn_get_dispatch_entry(ctx->Save, VORN_SLOT_glBegin), reinterpret_cast<_glapi_proc>(vfmt.Begin));
}

// Each case pairs the loader's size with the entries expected, which is the larger of that size
// and 886: 500 gives 886, 1000 stays 1000.
TEST(DispatchTableSize, FollowsTheLoaderButNeverBelow886) {
  struct {
    unsigned loader_size;
    unsigned entries;
  } cases[] = {{1000, 1000}, {500, 886}, {886, 886}, {1500, 1500}};
  for (const auto &c : cases) {
    vorn_glapi_set_table_size(c.loader_size);
    gl_dispatch_table *table = _vorn_new_dispatch_table(0);
    ASSERT_NE(table, nullptr);
    // The allocator may round a block up, so normally only a lower bound holds. AddressSanitizer
    // reports the requested size, which allows the exact check.
    EXPECT_GE(malloc_usable_size(table), c.entries * sizeof(_glapi_proc)) << c.loader_size;
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(malloc_usable_size(table), c.entries * sizeof(_glapi_proc)) << c.loader_size;
#endif
    // The last entry shows that the no-op fill reaches the end of the table, also beyond 886.
    EXPECT_EQ(_vorn_get_dispatch_entry(table, c.entries - 1), noop()) << c.loader_size;
    free(table);
  }
  // The size is process-wide, so it is reset for the tests that follow.
  vorn_glapi_set_table_size(0);
}

// Body of the death test's child. Results are gathered in ok and returned as exit code 0 or 1,
// because the parent sees only the exit status and stderr.
void refused_fog_coord_child() {
  setenv("VORN_DEBUG", "1", 1);
  // The refusal has to be registered before _vorn_remap_init() asks for slots, or the name would
  // get one.
  vorn_glapi_refuse_name("glFogCoordfEXT");
  _vorn_remap_init();
  bool ok = _vorn_remap_slot(FogCoordf_remap_index) == -1 && _vorn_remap_slot(FogCoordfv_remap_index) >= 0;

  gl_dispatch_table *table = _vorn_new_dispatch_table(0);
  gl_vertex_format_table vfmt{};
  vfmt.FogCoordf = fake_fog_coord;
  vfmt.FogCoordfv = fake_fog_coordv;
  _vorn_install_vertex_format(table, &vfmt);
  // The refused member lands nowhere; its neighbour only at its own slot.
  int fog_slots = 0;
  for (int slot = 0; slot < 886; ++slot) {
    _glapi_proc fn = _vorn_get_dispatch_entry(table, slot);
    fog_slots += fn == reinterpret_cast<_glapi_proc>(fake_fog_coord);
    ok = ok &&
         (fn != reinterpret_cast<_glapi_proc>(fake_fog_coordv) || slot == _vorn_remap_slot(FogCoordfv_remap_index));
  }
  ok = ok && fog_slots == 0;
  free(table);

  // Asks for the refused function once more through a one-row list closed by {-1, -1}. This
  // produces the second warning, the one that carries the function's name.
  const remap_element list[] = {_vorn_remap_elements()[FogCoordf_remap_index], {-1, -1}};
  _vorn_remap_function_list(list);
  std::exit(ok ? 0 : 1);
}

// Slots are handed out once per process, so refusals run in a fresh process.
class RefusedRemap : public ::testing::Test {
 protected:
  // The threadsafe style runs the binary again instead of only forking, so the child does not
  // inherit slots already handed out in the parent.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RefusedRemap, RefusedEntryStaysNegativeAndIsSkipped) {
  // The two warnings must appear in this order: by index from the init, then by name from the
  // list. The (.|\n)* part allows other lines between them.
  const std::string warnings =
      "failed to remap index " + std::to_string(FogCoordf_remap_index) + "(.|\n)*failed to remap glFogCoordf";
  EXPECT_EXIT(refused_fog_coord_child(), ::testing::ExitedWithCode(0), warnings);
}

}  // namespace
