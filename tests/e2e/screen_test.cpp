// Screens, configurations and contexts of the real driver through the
// platform loader.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "e2e/glsl_window.h"

namespace e2e {
namespace {

using vorn_platform::DriContext;
using vorn_platform::DriScreen;
using vorn_platform::DriWindow;

// The record list is read by position and ends at a null entry, so the test fixes order and count
// as well as names and versions. Each entry is asserted non-null before its name is read, because
// a shorter list would otherwise be dereferenced at its end.
TEST(DriverRecords, ExportsCoreAndDri2InOrder) {
  const dri_extension_record *const *ext = driver().extensions();
  ASSERT_NE(ext[0], nullptr);
  EXPECT_STREQ(ext[0]->name, "DRI_Core");
  EXPECT_EQ(ext[0]->version, 1);
  ASSERT_NE(ext[1], nullptr);
  EXPECT_STREQ(ext[1]->name, "DRI_DRI2");
  EXPECT_EQ(ext[1]->version, 2);
  EXPECT_EQ(ext[2], nullptr);

  // The legacy slots are empty; every other operation is there.
  const dri_core_record *core = driver().core();
  EXPECT_EQ(core->createNewScreen, nullptr);
  EXPECT_EQ(core->createNewDrawable, nullptr);
  EXPECT_EQ(core->createNewContext, nullptr);
  for (const void *op :
       {(const void *)core->destroyScreen, (const void *)core->getExtensions, (const void *)core->getConfigAttrib,
        (const void *)core->indexConfigAttrib, (const void *)core->destroyDrawable, (const void *)core->swapBuffers,
        (const void *)core->copyContext, (const void *)core->destroyContext, (const void *)core->bindContext,
        (const void *)core->unbindContext})
    EXPECT_NE(op, nullptr);
  // The slot is filled, yet the call has to return 0 even for null contexts, so it may not
  // dereference its arguments before answering.
  EXPECT_EQ(core->copyContext(nullptr, nullptr, 0), 0);
  const dri_dri2_record *dri2 = driver().dri2();
  for (const void *op : {(const void *)dri2->createNewScreen, (const void *)dri2->createNewDrawable,
                         (const void *)dri2->createNewContext, (const void *)dri2->getAPIMask,
                         (const void *)dri2->createNewContextForAPI})
    EXPECT_NE(op, nullptr);
}

// The open must return null and name the path it tried in the error. The checks are EXPECTs, so a
// failure still reaches the last line, which puts the driver path back for the tests that run
// later in this process.
TEST(DriverRecords, MissingDriverFileIsReported) {
  vorn_platform::set_driver_path("/nonexistent/hx40_dri.so");
  std::string error;
  EXPECT_EQ(vorn_platform::DriDriver::open(&error), nullptr);
  EXPECT_NE(error.find("/nonexistent/hx40_dri.so"), std::string::npos) << error;
  vorn_platform::set_driver_path(std::getenv("VORN_BUILD_DIR") ? std::getenv("VORN_BUILD_DIR") : "");
}

// Parameterized on a chip: its id picks the simulated device and its family names the test
// instance.
class ContextChipTest : public DriverTest, public ::testing::WithParamInterface<Chip> {};

TEST_P(ContextChipTest, ScreenAndContextOnEachGeneration) {
  auto screen = make_screen(GetParam().id);
  ASSERT_NE(screen, nullptr);
  // 24 is three colour formats times eight: six from no depth or depth with three buffer modes
  // each, and two more for accumulation off and on. expected_configs() spells out the same rows.
  EXPECT_EQ(screen->configs().size(), 24u);

  // Names and versions are gathered as pairs and compared as one list, so a reordered, added or
  // re-versioned extension fails just as a missing one does.
  std::vector<std::pair<std::string, int>> names;
  for (const dri_extension_record *ext : screen->extensions())
    names.emplace_back(ext->name, ext->version);
  const std::vector<std::pair<std::string, int>> expected = {
      {"DRI_ReadDrawable", 1}, {"DRI_TexBuffer", 2}, {"DRI2_Flush", 3}, {"DRI_IMAGE", 1}, {"DRI_CONFIG_QUERY", 1}};
  EXPECT_EQ(names, expected);

  std::string error;
  const gl_visual_config *config = screen->find_config({{kDoubleBuffer, 1}, {kDepthSize, 24}});
  ASSERT_NE(config, nullptr);
  auto context = DriContext::create(*screen, config, &error);
  ASSERT_NE(context, nullptr) << error;
  auto window = DriWindow::create(*screen, config, 32, 16, &error);
  ASSERT_NE(window, nullptr) << error;
  EXPECT_TRUE(context->make_current(window.get()));
  // Released while the window still exists. The locals then go in reverse order: window, context,
  // and last the screen both were made on.
  EXPECT_TRUE(context->release());
}

// Closing one screen leaves the shaders of another whole: a shader compiled
// before the close and one compiled after it declare the same array and
// structure uniforms, and the program of the two links.
TEST_F(DriverTest, ClosingAScreenKeepsTheTypesOfAnotherScreensShaders) {
  // Two screens on the same chip id. The context, its configuration and its window all come from
  // the one that stays, so closing the other pulls nothing from under the current context.
  auto closing = make_screen(0x0102);
  auto staying = make_screen(0x0102);
  ASSERT_NE(closing, nullptr);
  ASSERT_NE(staying, nullptr);
  std::string error;
  const gl_visual_config *config = staying->find_config({{kDoubleBuffer, 1}, {kDepthSize, 24}});
  ASSERT_NE(config, nullptr);
  auto context = DriContext::create(*staying, config, &error);
  ASSERT_NE(context, nullptr) << error;
  auto window = DriWindow::create(*staying, config, 16, 16, &error);
  ASSERT_NE(window, nullptr) << error;
  ASSERT_TRUE(context->make_current(window.get()));

  // Both shaders are built from the same declarations, so the linker must find the types of glow
  // and weights equal across the two stages. Each shader reads the last elements, weights[12] and
  // k[3], which keeps both uniforms in use.
  const char *decls = "struct Glow { float k[4]; };\nuniform Glow glow;\nuniform float weights[13];\n";
  const std::string vs = std::string(decls) + "void main() { gl_Position = vec4(weights[12] + glow.k[3]); }\n";
  const std::string fs = std::string(decls) + "void main() { gl_FragColor = vec4(weights[12] + glow.k[3]); }\n";
  std::string log;
  const GLuint program = glCreateProgram();
  glAttachShader(program, GlslWindow::compile(GL_VERTEX_SHADER, vs, &log));
  // The close has to fall between the two compiles: the vertex shader then holds types made before
  // it and the fragment shader types made after it. Moved before or after both compiles, it would
  // no longer test that mix.
  closing.reset();
  glAttachShader(program, GlslWindow::compile(GL_FRAGMENT_SHADER, fs, &log));
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  // Fetched whether or not the link succeeded, so that the check of the status below can print the
  // reason.
  char link_log[256] = {};
  glGetProgramInfoLog(program, sizeof link_log, nullptr, link_log);
  EXPECT_EQ(log, "");
  EXPECT_EQ(linked, GL_TRUE) << link_log;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glDeleteProgram(program);
  EXPECT_TRUE(context->release());
}

INSTANTIATE_TEST_SUITE_P(Generations, ContextChipTest, ::testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

// The device cannot be a generation 2 chip: that one comes through
// INTEL_DEVID_OVERRIDE on a Sandybridge device.
struct RefusedChip {
  const char *family;
  // The id the driver is expected to act on and to print in its refusal.
  uint32_t id;
  // Null where the device itself reports the id; otherwise the text put in the environment while
  // the device reports 0x0102.
  const char *override_id;
};

class RefusedChipTest : public DriverTest, public ::testing::WithParamInterface<RefusedChip> {};

// The refusal belongs to context creation: the screen still comes up with its full set of
// configurations, and only then does DriContext::create return null and print the chip's id.
TEST_P(RefusedChipTest, ScreenButNoContext) {
  // The pointer lets the override be set for some rows only, and holds it through both screen and
  // context creation.
  std::unique_ptr<ScopedEnv> env;
  if (GetParam().override_id)
    env = std::make_unique<ScopedEnv>("INTEL_DEVID_OVERRIDE", GetParam().override_id);
  auto screen = make_screen(GetParam().override_id ? 0x0102 : GetParam().id);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->configs().size(), 24u);
  std::string error;
  ::testing::internal::CaptureStderr();
  auto context = DriContext::create(*screen, screen->configs()[1], &error);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(context, nullptr);
  char message[64];
  std::snprintf(message, sizeof message, "Unrecognized deviceID 0x%x\n", GetParam().id);
  // The whole of stderr is compared, so any extra line fails too. For the 865G row it is
  // "Unrecognized deviceID 0x2572", the override's id and not the device's 0x0102.
  EXPECT_EQ(err, message);
}

INSTANTIATE_TEST_SUITE_P(OlderGenerations, RefusedChipTest,
                         ::testing::Values(RefusedChip{"945G", 0x2772, nullptr}, RefusedChip{"865G", 0x2572, "0x2572"}),
                         [](const auto &info) { return std::string(info.param.family); });

// What a clear on a context of the screen shows: the chip the renderer
// string names, and how many batches reached the device.
struct SeenByAClear {
  std::string renderer;
  unsigned batches = 0;
};
// Binds a temporary window, clears, flushes and records the result. The function returns a value,
// which rules out gtest's ASSERT macros, so a failed setup returns an empty record instead. Its
// empty renderer then fails the callers' search for a chip name, even where they expect 0 batches.
SeenByAClear clear_window(DriScreen &screen, const gl_visual_config *config, DriContext &context) {
  SeenByAClear seen;
  std::string error;
  auto window = DriWindow::create(screen, config, 16, 16, &error);
  EXPECT_NE(window, nullptr) << error;
  if (!window || !context.make_current(window.get()))
    return seen;
  // Reset after the window is bound, so that batches sent while setting up are not counted as the
  // clear's.
  vorn_i915sim_clear_batches();
  glClear(GL_COLOR_BUFFER_BIT);
  // Without the flush the clear could still be queued when the batches are counted.
  glFlush();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // Read and copied while the context is current, since glGetString needs one.
  seen.renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
  seen.batches = vorn_i915sim_batch_count();
  // The window is destroyed on return, so the context must let go of it first.
  context.release();
  return seen;
}

// INTEL_DEVID_OVERRIDE decides the chip whatever the device says.
TEST_F(DriverTest, DevidOverrideDecidesContextCreation) {
  std::string error;
  {
    ScopedEnv env("INTEL_DEVID_OVERRIDE", "0x2a42");
    // Device 0x2772 is refused when nothing overrides it, as RefusedChipTest shows, so a context
    // here can only be owed to the override.
    auto screen = make_screen(0x2772);
    ASSERT_NE(screen, nullptr);
    auto context = DriContext::create(*screen, screen->configs()[0], &error);
    ASSERT_NE(context, nullptr) << error;
    // A G4x chip, and nothing reaches the kernel.
    const SeenByAClear seen = clear_window(*screen, screen->configs()[0], *context);
    EXPECT_NE(seen.renderer.find("GM45"), std::string::npos) << seen.renderer;
    EXPECT_EQ(seen.batches, 0u);
  }
  {
    ScopedEnv env("INTEL_DEVID_OVERRIDE", "10098.9");  // 0x2772 in decimal, the fraction dropped
    // The reverse case: 0x0102 gets a context in the other tests, and the override alone turns it
    // into a refused chip.
    auto screen = make_screen(0x0102);
    ASSERT_NE(screen, nullptr);
    ::testing::internal::CaptureStderr();
    auto context = DriContext::create(*screen, screen->configs()[0], &error);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unrecognized deviceID 0x2772\n");
    EXPECT_EQ(context, nullptr);
  }
}

// The device's chip, and with INTEL_NO_HW batches that never reach it.
TEST_F(DriverTest, NoHardwareFlag) {
  for (const bool no_hw : {false, true}) {
    SCOPED_TRACE(no_hw);
    // Null on the first pass, so the variable is set by this test only on the second, and before
    // the screen is created.
    std::unique_ptr<ScopedEnv> env = no_hw ? std::make_unique<ScopedEnv>("INTEL_NO_HW", "1") : nullptr;
    auto screen = make_screen(0x0102);
    ASSERT_NE(screen, nullptr);
    std::string error;
    auto context = DriContext::create(*screen, screen->configs()[0], &error);
    ASSERT_NE(context, nullptr) << error;
    const SeenByAClear seen = clear_window(*screen, screen->configs()[0], *context);
    EXPECT_NE(seen.renderer.find("Sandybridge Desktop"), std::string::npos) << seen.renderer;
    // One check for both passes: batches must be counted without the flag and must be zero with
    // it. The renderer string has to name the same chip either way.
    EXPECT_EQ(seen.batches != 0, !no_hw);
  }
}

TEST_F(DriverTest, KernelWithoutFencesIsRefused) {
  // Overridden before the screen is created, because the refusal is expected from
  // DriScreen::create itself.
  vorn_i915sim_override_param(6, 0);
  std::string error;
  ::testing::internal::CaptureStderr();
  auto screen = DriScreen::create(driver(), 0x0102, &error);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[intel_init_bufmgr: 475] Kernel 2.6.29 required.\n");
  EXPECT_EQ(screen, nullptr);
}

TEST_F(DriverTest, FailedChipQueryIsRefused) {
  vorn_i915sim_fail_param(4, EINVAL);
  std::string error;
  EXPECT_EQ(DriScreen::create(driver(), 0x0102, &error), nullptr);
  // Lifts the failure. The same create call then succeeds, which shows that the failed query was
  // the sole cause of the refusal.
  vorn_i915sim_fail_param(4, 0);
  EXPECT_NE(DriScreen::create(driver(), 0x0102, &error), nullptr) << error;
}

TEST_F(DriverTest, OnlyDesktopGLContexts) {
  auto screen = make_screen(0x0102);
  ASSERT_NE(screen, nullptr);
  // A mask of 1 has just bit 0 set, matching API 0, the one value accepted below; 1, 2, 3 and the
  // out-of-range -1 each give no context.
  EXPECT_EQ(driver().dri2()->getAPIMask(screen->handle()), 1u);
  std::string error;
  for (int api : {1, 2, 3, -1})
    EXPECT_EQ(DriContext::create(*screen, screen->configs()[0], &error, api), nullptr);
  EXPECT_NE(DriContext::create(*screen, screen->configs()[0], &error, 0), nullptr);
}

// ---- configurations through "DRI_Core" ----

struct ConfigRow {
  // One configuration as the test reads it: bits is the whole colour buffer's size, and accum the
  // red accumulation channel's alone. The swap method has no column, so the two double-buffered
  // rows of a group are identical here.
  unsigned bits, depth, stencil, double_buffer, accum;
};

// Per colour format: no depth and the format's depth/stencil pair, each
// single, double (undefined swap) and double (copy swap); then the pair with
// undefined swap, without and with accumulation.
std::vector<ConfigRow> expected_configs() {
  struct Format {
    unsigned bits, depth, stencil;
  };
  const Format formats[] = {{16, 16, 0}, {24, 24, 8}, {32, 24, 8}};
  // The first loop puts format f at rows 6f to 6f + 5, the second at 18 + 2f and 19 + 2f. Row 15
  // is thus format 2 (from row 12), with depth (+3), single-buffered: 32 bits, depth 24, stencil
  // 8.
  std::vector<ConfigRow> rows;
  for (const Format &f : formats)
    for (unsigned with_depth = 0; with_depth < 2; with_depth++)
      for (unsigned db : {0u, 1u, 1u})
        rows.push_back({f.bits, with_depth ? f.depth : 0, with_depth ? f.stencil : 0, db, 0});
  for (const Format &f : formats)
    for (unsigned accum : {0u, 16u})
      rows.push_back({f.bits, f.depth, f.stencil, 1, accum});
  return rows;
}

TEST_F(DriverTest, ConfigurationsInOrder) {
  auto screen = make_screen(0x0102);
  ASSERT_NE(screen, nullptr);
  const std::vector<ConfigRow> expected = expected_configs();
  // Must hold before the loop, which indexes both lists by the same i.
  ASSERT_EQ(screen->configs().size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    const gl_visual_config *c = screen->configs()[i];
    ConfigRow got{};
    ASSERT_TRUE(screen->config_attrib(c, kBufferSize, &got.bits));
    ASSERT_TRUE(screen->config_attrib(c, kDepthSize, &got.depth));
    ASSERT_TRUE(screen->config_attrib(c, kStencilSize, &got.stencil));
    ASSERT_TRUE(screen->config_attrib(c, kDoubleBuffer, &got.double_buffer));
    ASSERT_TRUE(screen->config_attrib(c, kAccumRedSize, &got.accum));
    EXPECT_EQ(got.bits, expected[i].bits) << "configuration " << i;
    EXPECT_EQ(got.depth, expected[i].depth) << "configuration " << i;
    EXPECT_EQ(got.stencil, expected[i].stencil) << "configuration " << i;
    EXPECT_EQ(got.double_buffer, expected[i].double_buffer) << "configuration " << i;
    EXPECT_EQ(got.accum, expected[i].accum) << "configuration " << i;
  }
}

TEST_F(DriverTest, ConfigurationAttributeQueries) {
  auto screen = make_screen(0x2a42);
  ASSERT_NE(screen, nullptr);
  const dri_core_record *core = driver().core();
  // The index relies on the order ConfigurationsInOrder checks; a change to the configuration list
  // moves this row.
  const gl_visual_config *argb = screen->configs()[15];  // ARGB8888, depth 24, stencil 8, single
  unsigned attrib = 0, value = 0;
  EXPECT_TRUE(core->getConfigAttrib(argb, kAlphaSize, &value));
  EXPECT_EQ(value, 8u);
  EXPECT_TRUE(core->getConfigAttrib(argb, kRenderType, &value));
  EXPECT_EQ(value, 1u);
  EXPECT_FALSE(core->getConfigAttrib(argb, 9999, &value));
  // Index 0 is the buffer size row; 41 the last; 42 is past the table.
  ASSERT_TRUE(core->indexConfigAttrib(argb, 0, &attrib, &value));
  EXPECT_EQ(attrib, kBufferSize);
  EXPECT_EQ(value, 32u);
  EXPECT_TRUE(core->indexConfigAttrib(argb, 41, &attrib, &value));
  // The table has 42 rows, 0 to 41, and an index off either end must return false.
  EXPECT_FALSE(core->indexConfigAttrib(argb, 42, &attrib, &value));
  EXPECT_FALSE(core->indexConfigAttrib(argb, -1, &attrib, &value));
}

TEST_F(DriverTest, ConfigQueryReadsTheDri2Options) {
  auto screen = make_screen(0x0102);
  ASSERT_NE(screen, nullptr);
  auto query = reinterpret_cast<const dri_config_query_record *>(screen->find_extension("DRI_CONFIG_QUERY"));
  ASSERT_NE(query, nullptr);
  // Starting values that differ from the expected answer, so a query that writes when it should
  // not, or fails to write when it should, is noticed.
  int i = -7;
  unsigned char b = 7;
  float f = -7.0f;
  EXPECT_EQ(query->configQueryi(screen->handle(), "vblank_mode", &i), 0);
  EXPECT_EQ(i, 2);
  // Wrong type or unknown option: -1 and nothing written.
  EXPECT_EQ(query->configQueryb(screen->handle(), "vblank_mode", &b), -1);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(query->configQueryf(screen->handle(), "vblank_mode", &f), -1);
  EXPECT_EQ(f, -7.0f);
  // Set again because the successful query above left 2 in it.
  i = -7;
  EXPECT_EQ(query->configQueryi(screen->handle(), "no_such_option", &i), -1);
  EXPECT_EQ(i, -7);
}

}  // namespace
}  // namespace e2e
