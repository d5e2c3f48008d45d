// Context creation, make-current and destruction.
#include <cmath>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "main/errors.h"

using namespace core_test;

namespace {

// Points into the step_recorder that is alive, and is null otherwise. The observer signature
// carries no user pointer, so the destination has to be a file-level variable. That leaves room
// for one recorder at a time.
std::vector<std::string> *recorded_steps = nullptr;

// Matches the signature of _vorn_context_step_observer. The context argument is ignored, so steps
// of different contexts land in one list in call order. Each name is copied into a std::string, so
// the caller's pointer need not outlive the call.
void record_step(gl_context *, const char *step) {
  if (recorded_steps)
    recorded_steps->push_back(step);
}

// Records the steps of context creation and destruction while alive.
struct step_recorder {
  std::vector<std::string> steps;
  // The list is published before the observer is installed, so the first reported step already has
  // a destination. The global holds the address of this object's own member, so a recorder must
  // stay where it was constructed and not be copied or moved.
  step_recorder() {
    recorded_steps = &steps;
    _vorn_context_step_observer = record_step;
  }
  // Detaches the observer before dropping the list, the reverse of the constructor. Both go to
  // null and not to their former values, so a recorder nested inside another would end the outer
  // one's recording as well.
  ~step_recorder() {
    _vorn_context_step_observer = nullptr;
    recorded_steps = nullptr;
  }
  // Counts exact matches: the comparison yields 0 or 1, which is added to n. A step that was not
  // reported gives 0.
  size_t count(const std::string &step) const {
    size_t n = 0;
    for (const auto &s : steps)
      n += s == step;
    return n;
  }
};

using ContextCreation = CoreTest;

// Compares the limits of a fresh context, before any make-current has run, with fixed values. A
// change to a default in the core therefore needs the matching row here changed too.
TEST_F(ContextCreation, SetsEveryImplementationLimit) {
  const gl_visual_config vis = make_visual(24, 8);
  context_ptr ctx = make_context(vis);
  ASSERT_TRUE(ctx);
  const gl_constants &c = ctx->Const;
  // Integer and float limits share one table by being widened to double, which holds 32-bit
  // integers and floats exactly, so plain equality works. The two granularities are written 0.1f
  // because the float nearest 0.1 widens to a different double than the literal 0.1.
  const struct {
    const char *name;
    double actual, expected;
  } limits[] = {
      {"MaxTextureMbytes", double(c.MaxTextureMbytes), 1024},
      {"MaxTextureLevels", double(c.MaxTextureLevels), 15},
      {"Max3DTextureLevels", double(c.Max3DTextureLevels), 15},
      {"MaxCubeTextureLevels", double(c.MaxCubeTextureLevels), 15},
      {"MaxArrayTextureLayers", double(c.MaxArrayTextureLayers), 64},
      {"MaxTextureRectSize", double(c.MaxTextureRectSize), 16384},
      {"MaxTextureCoordUnits", double(c.MaxTextureCoordUnits), 8},
      {"MaxTextureImageUnits", double(c.MaxTextureImageUnits), 16},
      {"MaxVertexTextureImageUnits", double(c.MaxVertexTextureImageUnits), 16},
      {"MaxCombinedTextureImageUnits", double(c.MaxCombinedTextureImageUnits), 32},
      {"MaxTextureUnits", double(c.MaxTextureUnits), 8},
      {"MaxTextureMaxAnisotropy", c.MaxTextureMaxAnisotropy, 16.0},
      {"MaxTextureLodBias", c.MaxTextureLodBias, 14.0},
      {"MaxArrayLockSize", double(c.MaxArrayLockSize), 3000},
      {"SubPixelBits", double(c.SubPixelBits), 4},
      {"MinPointSize", c.MinPointSize, 1.0},
      {"MaxPointSize", c.MaxPointSize, 60.0},
      {"MinPointSizeAA", c.MinPointSizeAA, 1.0},
      {"MaxPointSizeAA", c.MaxPointSizeAA, 60.0},
      {"PointSizeGranularity", c.PointSizeGranularity, 0.1f},
      {"MinLineWidth", c.MinLineWidth, 1.0},
      {"MaxLineWidth", c.MaxLineWidth, 10.0},
      {"MinLineWidthAA", c.MinLineWidthAA, 1.0},
      {"MaxLineWidthAA", c.MaxLineWidthAA, 10.0},
      {"LineWidthGranularity", c.LineWidthGranularity, 0.1f},
      {"MaxColorTableSize", double(c.MaxColorTableSize), 256},
      {"MaxClipPlanes", double(c.MaxClipPlanes), 6},
      {"MaxLights", double(c.MaxLights), 8},
      {"MaxShininess", c.MaxShininess, 128.0},
      {"MaxSpotExponent", c.MaxSpotExponent, 128.0},
      {"MaxViewportWidth", double(c.MaxViewportWidth), 16384},
      {"MaxViewportHeight", double(c.MaxViewportHeight), 16384},
      {"MaxProgramMatrices", double(c.MaxProgramMatrices), 8},
      {"MaxProgramMatrixStackDepth", double(c.MaxProgramMatrixStackDepth), 4},
      {"CheckArrayBounds", double(c.CheckArrayBounds), 0},
      {"MaxDrawBuffers", double(c.MaxDrawBuffers), 8},
      {"MaxColorAttachments", double(c.MaxColorAttachments), 8},
      {"MaxRenderbufferSize", double(c.MaxRenderbufferSize), 16384},
      {"MaxSamples", double(c.MaxSamples), 0},
      {"MaxVarying", double(c.MaxVarying), 16},
      {"GLSLVersion", double(c.GLSLVersion), 120},
      {"SupportedBumpUnits", double(c.SupportedBumpUnits), 0xFF},
      {"QuadsFollowProvokingVertexConvention", double(c.QuadsFollowProvokingVertexConvention), 1},
      {"ContextFlags", double(c.ContextFlags), 0},
      {"ProfileMask", double(c.ProfileMask), 2},
      {"MaxTransformFeedbackSeparateAttribs", double(c.MaxTransformFeedbackSeparateAttribs), 32},
      {"MaxTransformFeedbackSeparateComponents", double(c.MaxTransformFeedbackSeparateComponents), 128},
      {"MaxTransformFeedbackInterleavedComponents", double(c.MaxTransformFeedbackInterleavedComponents), 128},
      {"MinProgramTexelOffset", double(c.MinProgramTexelOffset), -8},
      {"MaxProgramTexelOffset", double(c.MaxProgramTexelOffset), 7},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports all wrong limits, each by its
  // name.
  for (const auto &l : limits)
    EXPECT_EQ(l.actual, l.expected) << l.name;
  // Kept out of the table because a double has 53 significant bits. 2^64 - 1 would round up to
  // 2^64, and nearby wrong values would compare equal.
  EXPECT_EQ(c.MaxServerWaitTimeout, 0xFFFFFFFFFFFFFFFFull);

  // Vertex, fragment and geometry stage limits.
  const gl_program_limits *stages[] = {&c.VertexProgram, &c.FragmentProgram, &c.GeometryProgram};
  // These arrays run parallel to stages: index 0 is vertex, 1 fragment, 2 geometry. The fragment
  // stage, for example, is expected to have 12 attributes, no address registers and 64 parameters.
  // A new stage needs an entry in all four arrays and a higher loop bound.
  const uint32_t attribs[] = {16, 12, 16}, address_regs[] = {1, 0, 1}, params[] = {1024, 64, 96};
  for (int i = 0; i < 3; i++) {
    const gl_program_limits &p = *stages[i];
    // Adds the stage index to each failure message below, which would otherwise not tell which of
    // the three stages was wrong.
    SCOPED_TRACE(i);
    EXPECT_EQ(p.MaxInstructions, 16384u);
    EXPECT_EQ(p.MaxAluInstructions, 16384u);
    EXPECT_EQ(p.MaxTexInstructions, 16384u);
    EXPECT_EQ(p.MaxTexIndirections, 16384u);
    EXPECT_EQ(p.MaxAttribs, attribs[i]);
    EXPECT_EQ(p.MaxTemps, 256u);
    EXPECT_EQ(p.MaxAddressRegs, address_regs[i]);
    EXPECT_EQ(p.MaxParameters, params[i]);
    EXPECT_EQ(p.MaxLocalParams, 1024u);
    EXPECT_EQ(p.MaxEnvParams, 256u);
    // One sum stands for eight checks. The limits are unsigned counts, so a single non-zero one
    // makes the total non-zero, though the failure message does not say which it was.
    EXPECT_EQ(p.MaxNativeInstructions + p.MaxNativeAluInstructions + p.MaxNativeTexInstructions +
                  p.MaxNativeTexIndirections + p.MaxNativeAttribs + p.MaxNativeTemps + p.MaxNativeAddressRegs +
                  p.MaxNativeParameters,
              0u);
    EXPECT_EQ(p.MaxUniformComponents, 4096u);
    // The integer formats are expected to report the same range and precision as the float
    // formats, so all six go through one loop.
    for (const gl_precision &q : {p.LowFloat, p.MediumFloat, p.HighFloat, p.LowInt, p.MediumInt, p.HighInt}) {
      EXPECT_EQ(q.RangeMin, 127);
      EXPECT_EQ(q.RangeMax, 127);
      EXPECT_EQ(q.Precision, 23);
    }
  }
  // The geometry output limit is a field of the shared limits struct, so the vertex stage has one
  // too. It has to stay 0 there, while the geometry stage gets 256 below.
  EXPECT_EQ(c.VertexProgram.MaxGeometryOutputVertices, 0u);
  const gl_program_limits &g = c.GeometryProgram;
  EXPECT_EQ(g.MaxGeometryTextureImageUnits, 8u);
  EXPECT_EQ(g.MaxGeometryVaryingComponents, 32u);
  EXPECT_EQ(g.MaxVertexVaryingComponents, 32u);
  EXPECT_EQ(g.MaxGeometryUniformComponents, 512u);
  EXPECT_EQ(g.MaxGeometryOutputVertices, 256u);
  EXPECT_EQ(g.MaxGeometryTotalOutputComponents, 1024u);
}

// Calls the creation function directly instead of make_context, so that the test holds the very
// visual, hooks and driver pointer it passed in and can compare them with what the context stored.
TEST_F(ContextCreation, StartsWithEverythingDirtyAndTheGlDefaults) {
  const gl_visual_config vis = make_visual(24, 8);
  gl_driver_hooks hooks = default_hooks();
  // Only the address of this variable matters. The context has to hand back the same pointer in
  // DriverCtx.
  int driver_record = 0;
  context_ptr ctx(_vorn_create_desktop_context(&vis, nullptr, &hooks, &driver_record));
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->API, API_OPENGL);
  // memcmp covers each byte of the struct, padding included, so these two checks expect the
  // context to hold block copies of the visual and of the hook table.
  EXPECT_EQ(memcmp(&ctx->Visual, &vis, sizeof vis), 0);
  EXPECT_EQ(memcmp(&ctx->Driver, &hooks, sizeof hooks), 0);
  EXPECT_EQ(ctx->DriverCtx, &driver_record);
  EXPECT_NE(ctx->Exec, nullptr);
  EXPECT_NE(ctx->Save, nullptr);
  // Both tables exist from the start, but commands go through Exec until something selects Save.
  EXPECT_EQ(ctx->CurrentDispatch, ctx->Exec);
  // With all bits set, the first validation treats each state group as changed and derives it
  // afresh, so nothing depends on derived values being right at creation.
  EXPECT_EQ(ctx->NewState, 0xFFFFFFFFu);
  EXPECT_EQ(ctx->varying_vp_inputs, 0xFFFFFFFFu);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(ctx->FirstTimeCurrent, 1);
  // The context owns the one reference to shared objects that were made for it, as no share
  // context was passed.
  EXPECT_EQ(ctx->Shared->RefCount, 1);
  // Creation binds no framebuffer. Both pointers stay null until a make-current supplies windows.
  EXPECT_EQ(ctx->DrawBuffer, nullptr);
  EXPECT_EQ(ctx->ReadBuffer, nullptr);

  // Most rows are {0, 0, 0, 1} or differ from it in a few components; the weight is the one row
  // whose last component is 0. VERT_ATTRIB_TEX0 + 7 and VERT_ATTRIB_GENERIC0 + 15 probe the far
  // end of their ranges, in step with the limits of 8 coordinate units and 16 vertex attributes.
  const struct {
    int attrib;
    float value[4];
  } current[] = {
      {VERT_ATTRIB_POS, {0, 0, 0, 1}},         {VERT_ATTRIB_WEIGHT, {1, 0, 0, 0}},
      {VERT_ATTRIB_NORMAL, {0, 0, 1, 1}},      {VERT_ATTRIB_COLOR0, {1, 1, 1, 1}},
      {VERT_ATTRIB_COLOR1, {0, 0, 0, 1}},      {VERT_ATTRIB_FOG, {0, 0, 0, 1}},
      {VERT_ATTRIB_COLOR_INDEX, {1, 0, 0, 1}}, {VERT_ATTRIB_EDGEFLAG, {1, 0, 0, 1}},
      {VERT_ATTRIB_TEX0 + 7, {0, 0, 0, 1}},    {VERT_ATTRIB_GENERIC0 + 15, {0, 0, 0, 1}},
  };
  for (const auto &c : current)
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(ctx->Current.Attrib[c.attrib][i], c.value[i]) << "attribute " << c.attrib;

  // The table is global, not part of the context. The expected value multiplies by the float 1/255
  // because the comparison is exact: i / 255.0f can differ from it in the last bit.
  for (int i = 0; i < 256; i++)
    EXPECT_EQ(_vorn_ubyte_float_lut[i], static_cast<float>(i) * (1.0f / 255.0f)) << i;
}

// Compares whole vectors, so a missing, extra, repeated or moved step fails. A new state module
// has to be entered here at the place where it runs.
TEST_F(ContextCreation, RunsTheStateModulesInTheirFixedOrder) {
  const std::vector<std::string> expected_creation = {
      "_vorn_reset_extension_flags", "_vorn_init_accum_state",      "_vorn_init_attrib_stacks",
      "_vorn_init_buffer_bindings",  "_vorn_init_color_state",      "current values",
      "_vorn_init_depth_state",      "_vorn_init_debug_env",        "_vorn_init_list_state",
      "_vorn_init_evaluator_state",  "_vorn_init_fbobject_dummies", "_vorn_init_feedback_state",
      "_vorn_init_fog_state",        "_vorn_init_hint_state",       "_vorn_init_line_state",
      "_vorn_init_lighting_state",   "_vorn_init_matrix_state",     "_vorn_init_multisample_state",
      "_vorn_init_pixel_state",      "_vorn_init_pixelstore_state", "_vorn_init_point_state",
      "_vorn_init_polygon_state",    "_vorn_init_program",          "_vorn_init_query_state",
      "_vorn_init_sync_state",       "_vorn_init_rastpos_state",    "_vorn_init_scissor_state",
      "_vorn_init_shader_state",     "_vorn_init_stencil_state",    "_vorn_init_transform_state",
      "_vorn_init_xfb_state",        "_vorn_init_array_objects",    "_vorn_init_viewport_state",
      "_vorn_init_texture",          "_vorn_init_dxtn_library"};
  const std::vector<std::string> expected_destruction = {
      "first make-current",        "_vorn_free_attrib_stacks",   "_vorn_release_buffer_bindings",
      "_vorn_free_lighting_state", "_vorn_free_evaluator_state", "_vorn_free_texture_state",
      "_vorn_free_matrix_state",   "_vorn_free_viewport_state",  "_vorn_release_program_state",
      "_vorn_free_shader_state",   "_vorn_free_query_state",     "_vorn_free_sync_state",
      "_vorn_free_array_objects",  "_vorn_free_xfb_state",       "_vorn_free_array_object"};
  const gl_visual_config vis = make_visual(24, 8);
  // Declared outside the block so that the context outlives the creation recorder and is still
  // there to be destroyed under the second one.
  context_ptr ctx;
  {
    // The block ends this recorder before the next is constructed. If the two overlapped, the
    // destructor of one would switch off the other.
    step_recorder rec;
    ctx = make_context(vis);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(rec.steps, expected_creation);
  }
  // Destroying a context that was never current makes it current first,
  // so its one-time work runs before the modules are released.
  step_recorder rec;
  // Deletes the context through its smart pointer while the second recorder is alive. That
  // recorder began after creation, so its list holds destruction steps alone.
  ctx.reset();
  EXPECT_EQ(rec.steps, expected_destruction);
  // The context was made current during its own destruction, so this shows that the temporary
  // binding is undone and no dangling pointer stays on the thread.
  EXPECT_EQ(_vorn_get_current_context(), nullptr);
}

// Tries both ways to get a context: one function allocates the record and returns null on failure,
// the other fills a record the caller owns and returns false.
TEST_F(ContextCreation, RefusesEveryApiButDesktopGl) {
  const gl_visual_config vis = make_visual(24, 8);
  const gl_driver_hooks hooks = default_hooks();
  for (uint32_t api : {API_OPENGLES, API_OPENGLES2}) {
    // GoogleTest allows one stderr capture at a time, so each iteration has to end its capture
    // with GetCapturedStderr before the next begins.
    testing::internal::CaptureStderr();
    gl_context *ctx = _vorn_new_context_for_api(api, &vis, nullptr, &hooks, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx, nullptr) << "API " << api;
    // The first context of the process may warn of the S3TC plug-in first.
    EXPECT_NE(err.find("Vorn 0.1 implementation error: unknown or unsupported API\n"), std::string::npos) << err;
  }
  // A caller's own record is left without shared objects or tables.
  auto ctx = std::make_unique<gl_context>();
  // This capture keeps the expected error message out of the test log. Its text was checked above,
  // so the result is dropped. The record was value-initialised, so its pointers were null before
  // the call and have to be null after the refusal.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(_vorn_initialize_context_for_api(ctx.get(), API_OPENGLES2, &vis, nullptr, &hooks, nullptr));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ctx->Shared, nullptr);
  EXPECT_EQ(ctx->Exec, nullptr);
  EXPECT_EQ(ctx->Save, nullptr);
}

TEST_F(ContextCreation, SharedObjectsOutliveTheContextThatMadeThem) {
  const gl_visual_config vis = make_visual(24, 8);
  context_ptr first = make_context(vis);
  context_ptr second = make_context(vis, first.get());
  ASSERT_TRUE(first && second);
  // A raw pointer that takes no reference. It stays valid after first is deleted because second
  // still holds one, which is what the count of 1 below confirms.
  gl_shared_objects *shared = first->Shared;
  EXPECT_EQ(second->Shared, shared);
  EXPECT_EQ(shared->RefCount, 2);
  first.reset();
  EXPECT_EQ(shared->RefCount, 1);
  // Joins through second, although first, now gone, made the objects. The count goes 2, 1, 2 over
  // the test, and the record stays the same one throughout.
  context_ptr third = make_context(vis, second.get());
  EXPECT_EQ(third->Shared, shared);
  EXPECT_EQ(shared->RefCount, 2);
}

TEST_F(ContextCreation, AdoptsAnotherContextsSharedObjects) {
  const gl_visual_config vis = make_visual(24, 8);
  context_ptr a = make_context(vis);
  context_ptr b = make_context(vis);
  // A null source is refused by the return value. The successful call after it moves b onto a's
  // record, whose count rises from 1 to 2.
  EXPECT_FALSE(_vorn_adopt_shared_objects(a.get(), nullptr));
  EXPECT_TRUE(_vorn_adopt_shared_objects(b.get(), a.get()));
  EXPECT_EQ(b->Shared, a->Shared);
  EXPECT_EQ(a->Shared->RefCount, 2);
}

TEST_F(ContextCreation, AssertsTheRequiredTextureHooks) {
  // The threadsafe style runs the test binary again for each death statement instead of only
  // forking, so code before the statement is executed once more in the child. GoogleTest restores
  // the flag after the test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const gl_visual_config vis = make_visual(24, 8);
  // Each table lacks exactly one hook, so the message ties the abort to that hook. EXPECT_DEATH
  // matches its text against stderr, so renaming the driverFunctions parameter in the core changes
  // what has to be written here.
  gl_driver_hooks no_new = default_hooks();
  no_new.NewTextureObject = nullptr;
  gl_driver_hooks no_free = default_hooks();
  no_free.FreeTexImageData = nullptr;
  EXPECT_DEATH(_vorn_create_desktop_context(&vis, nullptr, &no_new, nullptr), "driverFunctions->NewTextureObject");
  EXPECT_DEATH(_vorn_create_desktop_context(&vis, nullptr, &no_free, nullptr), "driverFunctions->FreeTexImageData");
}

// Creation does not check limits a driver may have changed. The first make-current does, so the
// bad value is written between the two.
TEST_F(ContextCreation, FirstMakeCurrentChecksTheLimits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    // A pointer to member lets a table row name the field to spoil, and it is applied to the new
    // context's Const inside the death statement.
    uint32_t gl_constants::*limit;
    // The first three values lie one past the accepted maximum, such as 9 where the assertion
    // allows 8. The last is 0, for a limit that has a lower bound.
    uint32_t value;
    const char *assertion;
  } cases[] = {
      {&gl_constants::MaxTextureUnits, 9, "ctx->Const.MaxTextureUnits <= 8"},
      {&gl_constants::MaxTextureLevels, 16, "ctx->Const.MaxTextureLevels <= 15"},
      {&gl_constants::MaxDrawBuffers, 9, "ctx->Const.MaxDrawBuffers <= 8"},
      {&gl_constants::MaxTextureImageUnits, 0, "ctx->Const.MaxTextureImageUnits > 0"},
  };
  const gl_visual_config vis = make_visual(24, 8);
  for (const auto &c : cases) {
    // The block runs in the child process, so the parent neither creates the context nor sees the
    // spoiled limit. Make-current has to abort: if it returned, the statement would finish and the
    // death test would fail.
    EXPECT_DEATH(
        {
          context_ptr ctx = make_context(vis);
          ctx.get()->Const.*c.limit = c.value;
          _vorn_set_current_context(ctx.get(), nullptr, nullptr);
        },
        c.assertion);
  }
}

TEST(Visual, InitialiseSetsOnlyItsWords) {
  gl_visual_config vis;
  // Fills the struct with a pattern so that fields the initialiser leaves alone can be told from
  // fields it sets to 0.
  memset(&vis, 0xAB, sizeof vis);
  ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 5, 6, 5, 0, 16, 0, 16, 16, 16, 0, 4));
  EXPECT_EQ(vis.rgbMode, 1);
  EXPECT_EQ(vis.doubleBufferMode, 1u);
  EXPECT_EQ(vis.stereoMode, 0u);
  // The sum of the red, green and blue bits passed in: 5 + 6 + 5 = 16.
  EXPECT_EQ(vis.rgbBits, 16);
  EXPECT_EQ(vis.indexBits, 0);
  // The three presence flags are derived from bit counts: 16 accumulation bits and 16 depth bits
  // give 1, 0 stencil bits give 0.
  EXPECT_EQ(vis.haveAccumBuffer, 1);
  EXPECT_EQ(vis.haveDepthBuffer, 1);
  EXPECT_EQ(vis.haveStencilBuffer, 0);
  EXPECT_EQ(vis.numAuxBuffers, 0);
  EXPECT_EQ(vis.level, 0);
  // Derived from the sample count: 4 samples mean one sample buffer, and 0 samples mean none, as
  // the zero-fill test below shows.
  EXPECT_EQ(vis.sampleBuffers, 1);
  EXPECT_EQ(vis.samples, 4);
  // These four must still hold the fill pattern: 0xAB in a one-byte field, 0xABABABAB in a 32-bit
  // one. The casts to int32_t give the same bits as a negative number for the signed fields.
  EXPECT_EQ(vis.floatMode, 0xAB);
  EXPECT_EQ(vis.redMask, 0xABABABABu);
  EXPECT_EQ(vis.visualRating, static_cast<int32_t>(0xABABABAB));
  EXPECT_EQ(vis.yInverted, static_cast<int32_t>(0xABABABAB));
}

// The accepted maximum is 32 depth bits and 8 stencil bits, so 32/8 passes while 33 and 9 each
// fail alone. A negative count is refused as well.
TEST(Visual, RefusesTooManyDepthOrStencilBits) {
  const struct {
    int depth, stencil;
    bool ok;
  } cases[] = {{32, 8, true}, {33, 0, false}, {0, 9, false}, {-1, 0, false}};
  for (const auto &c : cases) {
    gl_visual_config vis{};
    EXPECT_EQ(_vorn_initialize_visual(&vis, false, false, 8, 8, 8, 8, c.depth, c.stencil, 0, 0, 0, 0, 0), c.ok)
        << c.depth << "/" << c.stencil;
    // The allocating variant must agree with the in-place one on each case, returning null where
    // that one returns false. The free below therefore also gets null for the refused cases.
    gl_visual_config *made = _vorn_new_visual_config(false, false, 8, 8, 8, 8, c.depth, c.stencil, 0, 0, 0, 0, 0);
    EXPECT_EQ(made != nullptr, c.ok);
    _vorn_free_visual_config(made);
  }
}

// Unlike the in-place initialiser, which leaves other fields as they were, the allocating one
// gives fields without an argument, such as redMask and swapMethod, the value 0.
TEST(Visual, NewVisualIsZeroFilledBeyondItsWords) {
  gl_visual_config *vis = _vorn_new_visual_config(false, true, 8, 8, 8, 0, 24, 8, 0, 0, 0, 0, 0);
  ASSERT_NE(vis, nullptr);
  EXPECT_EQ(vis->stereoMode, 1u);
  EXPECT_EQ(vis->redMask, 0u);
  EXPECT_EQ(vis->swapMethod, 0);
  EXPECT_EQ(vis->sampleBuffers, 0);
  _vorn_free_visual_config(vis);
}

// ---- make-current ----

using MakeCurrent = CoreTest;

TEST_F(MakeCurrent, EachThreadSeesItsOwnContextAndTable) {
  const gl_visual_config vis = make_visual(24, 8);
  context_ptr contexts[2] = {make_context(vis), make_context(vis)};
  framebuffer_ptr windows[2] = {make_window(vis, 32, 32), make_window(vis, 64, 64)};
  // The first latch holds both threads until both have bound, so one process-wide slot would give
  // at least one of them the wrong context. The second keeps either from unbinding while the other
  // is still checking.
  std::latch both_current(2), both_checked(2);
  // Each thread writes its own element, and the main thread reads them after the joins, so no lock
  // is needed.
  bool saw_own[2] = {false, false};
  auto run = [&](int i) {
    gl_context *ctx = contexts[i].get();
    // EXPECT and not ASSERT: an early return here would skip the latch, and the other thread would
    // wait on it forever.
    EXPECT_TRUE(_vorn_set_current_context(ctx, windows[i].get(), windows[i].get()));
    both_current.arrive_and_wait();
    // Asks for the binding by different routes, the accessor, the macro and the glapi dispatch
    // slot, which must all agree on this thread's context. The cast is needed because glapi uses
    // its own type for the table.
    saw_own[i] = _vorn_get_current_context() == ctx && VORN_CURRENT_CONTEXT() == ctx &&
                 _glapi_get_dispatch() == reinterpret_cast<_glapi_table *>(ctx->Exec) &&
                 _vorn_get_current_dispatch(ctx) == ctx->Exec && ctx->DrawBuffer == windows[i].get();
    both_checked.arrive_and_wait();
    // Unbinds on the same thread that bound, before it ends, so the main thread later destroys
    // contexts that are current nowhere.
    EXPECT_TRUE(_vorn_set_current_context(nullptr, nullptr, nullptr));
    EXPECT_EQ(_glapi_get_context(), nullptr);
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_TRUE(saw_own[0]);
  EXPECT_TRUE(saw_own[1]);
  // The main thread bound nothing, so the bindings made on the two workers must not show up here.
  EXPECT_EQ(_vorn_get_current_context(), nullptr);
}

TEST_F(MakeCurrent, NullContextClearsContextAndDispatch) {
  const gl_visual_config vis = make_visual(24, 8);
  context_ptr ctx = make_context(vis);
  // Null framebuffers are allowed: the context becomes current without windows. This gives the
  // later null call something to clear.
  ASSERT_TRUE(_vorn_set_current_context(ctx.get(), nullptr, nullptr));
  EXPECT_EQ(_glapi_get_dispatch(), reinterpret_cast<_glapi_table *>(ctx->Exec));
  EXPECT_TRUE(_vorn_set_current_context(nullptr, nullptr, nullptr));
  EXPECT_EQ(_glapi_get_context(), nullptr);
  // The dispatch slot becomes null as well, so it does not go on pointing at the table of a
  // context that is no longer current.
  EXPECT_EQ(_glapi_get_dispatch(), nullptr);
}

// The visuals have to be checked before anything is changed, because a refused call must leave the
// thread, the context and both framebuffers as they were.
TEST_F(MakeCurrent, RefusesIncompatibleVisualsAndKeepsTheBinding) {
  const gl_visual_config vis = make_visual(24, 8);
  context_ptr ctx = make_context(vis);
  framebuffer_ptr good = make_window(vis, 16, 16);
  ASSERT_TRUE(_vorn_set_current_context(ctx.get(), good.get(), good.get()));

  const struct {
    const char *what;
    gl_visual_config fb_visual;
    bool as_draw;
  } cases[] = {
      {"no depth (draw)", make_visual(0, 8), true},
      {"no depth (read)", make_visual(0, 8), false},
      {"no stencil", make_visual(24, 0), true},
  };
  for (const auto &c : cases) {
    framebuffer_ptr bad = make_window(c.fb_visual, 16, 16);
    // One side gets the bad window and the other the good one, so the draw and read framebuffers
    // are each shown to be checked on their own.
    gl_framebuffer_record *draw = c.as_draw ? bad.get() : good.get();
    gl_framebuffer_record *read = c.as_draw ? good.get() : bad.get();
    EXPECT_FALSE(_vorn_set_current_context(ctx.get(), draw, read)) << c.what;
    EXPECT_EQ(_vorn_get_current_context(), ctx.get());
    EXPECT_EQ(ctx->WinSysDrawBuffer, good.get());
    EXPECT_EQ(ctx->WinSysReadBuffer, good.get());
    // Just the creator's reference is left, so the refused call did not keep one on the window it
    // turned down.
    EXPECT_EQ(bad->RefCount, 1);
  }
}

TEST(VisualsCompatible, ComparesWhatTheFramebufferMustProvide) {
  const gl_visual_config base = make_visual(24, 8, 16);
  // Buffering and depth size may differ, such as 24 against 16 depth bits, but a missing buffer,
  // another stencil size or stereo on the context side alone is refused. Colour masks count only
  // when both sides set them: 0xFF0000 against 0xF800 fails, while a blue mask set on the
  // framebuffer alone passes.
  const struct {
    const char *what;
    void (*change_context)(gl_visual_config &);
    void (*change_fb)(gl_visual_config &);
    bool compatible;
  } cases[] = {
      {"same", [](gl_visual_config &) {}, [](gl_visual_config &) {}, true},
      {"single-buffered fb", [](gl_visual_config &) {}, [](gl_visual_config &v) { v.doubleBufferMode = 0; }, true},
      {"other depth bits", [](gl_visual_config &) {}, [](gl_visual_config &v) { v.depthBits = 16; }, true},
      {"stereo context", [](gl_visual_config &v) { v.stereoMode = 1; }, [](gl_visual_config &) {}, false},
      {"fb lacks accum", [](gl_visual_config &) {}, [](gl_visual_config &v) { v.haveAccumBuffer = 0; }, false},
      {"fb lacks depth", [](gl_visual_config &) {}, [](gl_visual_config &v) { v.haveDepthBuffer = 0; }, false},
      {"fb lacks stencil", [](gl_visual_config &) {}, [](gl_visual_config &v) { v.haveStencilBuffer = 0; }, false},
      {"red mask differs", [](gl_visual_config &v) { v.redMask = 0xFF0000; },
       [](gl_visual_config &v) { v.redMask = 0xF800; }, false},
      {"context mask unset", [](gl_visual_config &) {}, [](gl_visual_config &v) { v.blueMask = 0x1F; }, true},
      {"stencil bits differ", [](gl_visual_config &) {}, [](gl_visual_config &v) { v.stencilBits = 4; }, false},
  };
  const gl_driver_hooks hooks = default_hooks();
  for (const auto &c : cases) {
    // Fresh copies for each case, so a change made by one row does not carry over into the next.
    gl_visual_config ctx_vis = base, fb_vis = base;
    c.change_context(ctx_vis);
    c.change_fb(fb_vis);
    context_ptr ctx(_vorn_create_desktop_context(&ctx_vis, nullptr, &hooks, nullptr));
    framebuffer_ptr fb = make_window(fb_vis);
    EXPECT_EQ(_vorn_visuals_compatible(ctx.get(), fb.get()), c.compatible) << c.what;
    // The dummy framebuffer has to pass for each context visual in the table, including those
    // whose own window is refused.
    EXPECT_TRUE(_vorn_visuals_compatible(ctx.get(), &_vorn_dummy_framebuffer_object));
  }
}

// Counts driver calls for the context that owns the hooks.
struct call_counts {
  // One counter per hook. flush_vertex_flags also keeps the argument of each FlushPendingVertices
  // call in order, so tests can check the sequence and not just the number.
  int flush = 0, finish = 0, flush_vertices = 0;
  std::vector<GLuint> flush_vertex_flags;
};
// Hooks are plain function pointers, so their lambdas cannot capture a test's local counters and
// reach them through this pointer. A test sets it before driving a context with these hooks and
// resets it before the counters go out of scope.
call_counts *counts = nullptr;

gl_driver_hooks counting_hooks() {
  gl_driver_hooks hooks = default_hooks();
  hooks.Flush = [](gl_context *) { counts->flush++; };
  hooks.Finish = [](gl_context *) { counts->finish++; };
  // Records the call but leaves ExecFlushFlags as it is, so a bit set by a test stays pending and
  // is reported again at the next flush.
  hooks.FlushPendingVertices = [](gl_context *, GLuint flags) {
    counts->flush_vertices++;
    counts->flush_vertex_flags.push_back(flags);
  };
  return hooks;
}

TEST_F(MakeCurrent, FlushesThePreviousContextWithWindows) {
  call_counts c;
  counts = &c;
  const gl_visual_config vis = make_visual(24, 8);
  context_ptr first = make_context(vis, nullptr, counting_hooks());
  context_ptr second = make_context(vis);
  framebuffer_ptr window = make_window(vis, 8, 8);
  // Marks current values as pending, so that leaving this context must also call
  // FlushPendingVertices.
  first->Driver.ExecFlushFlags = FLUSH_UPDATE_CURRENT;

  ASSERT_TRUE(_vorn_set_current_context(first.get(), window.get(), window.get()));
  ASSERT_TRUE(_vorn_set_current_context(first.get(), window.get(), window.get()));
  EXPECT_EQ(c.flush, 0) << "binding the same context again flushes nothing";
  ASSERT_TRUE(_vorn_set_current_context(second.get(), window.get(), window.get()));
  // The switch to another context gives the first flush. The flag list below has exactly one
  // entry, so the earlier rebinding of the same context did not flush vertices either.
  EXPECT_EQ(c.flush, 1);
  EXPECT_EQ(c.flush_vertex_flags, std::vector<GLuint>{FLUSH_UPDATE_CURRENT});
  // Releasing the thread's context flushes it too.
  ASSERT_TRUE(_vorn_set_current_context(first.get(), window.get(), window.get()));
  ASSERT_TRUE(_vorn_set_current_context(nullptr, nullptr, nullptr));
  // Going back to first left second, whose default hooks are not counted, so the step from 1 to 2
  // comes from releasing first alone.
  EXPECT_EQ(c.flush, 2);
  counts = nullptr;
}

// The counterpart of the test above: same hooks and same switch, but first was bound without
// framebuffers, so its Flush hook must not run.
TEST_F(MakeCurrent, PreviousContextWithoutWindowsIsNotFlushed) {
  call_counts c;
  counts = &c;
  const gl_visual_config vis = make_visual(24, 8);
  context_ptr first = make_context(vis, nullptr, counting_hooks());
  context_ptr second = make_context(vis);
  ASSERT_TRUE(_vorn_set_current_context(first.get(), nullptr, nullptr));
  ASSERT_TRUE(_vorn_set_current_context(second.get(), nullptr, nullptr));
  EXPECT_EQ(c.flush, 0);
  counts = nullptr;
}

TEST_F(MakeCurrent, FirstMakeCurrentRunsItsOneTimeWorkOnce) {
  const gl_visual_config vis = make_visual(24, 8);
  context_ptr ctx = make_context(vis);
  framebuffer_ptr a = make_window(vis, 8, 8), b = make_window(vis, 8, 8);
  step_recorder rec;
  ASSERT_TRUE(_vorn_set_current_context(ctx.get(), a.get(), a.get()));
  EXPECT_EQ(ctx->FirstTimeCurrent, 0);
  // The pointer is kept, not just the text. Finding the same address after the second bind shows
  // that the string was not built again.
  char *extensions = ctx->ExtensionString;
  EXPECT_NE(extensions, nullptr);
  EXPECT_NE(ctx->VersionMajor, 0u);
  ASSERT_TRUE(_vorn_set_current_context(nullptr, nullptr, nullptr));
  // A null bind in between and a different draw window make this a real rebind, which still must
  // not repeat the first-time step.
  ASSERT_TRUE(_vorn_set_current_context(ctx.get(), b.get(), a.get()));
  EXPECT_EQ(rec.count("first make-current"), 1u);
  EXPECT_EQ(ctx->ExtensionString, extensions);
}

TEST_F(MakeCurrent, DrawWithoutReadBindsNoFramebuffers) {
  const gl_visual_config vis = make_visual(24, 8);
  context_ptr ctx = make_context(vis);
  framebuffer_ptr window = make_window(vis, 8, 8);
  // The call succeeds and binds the context and its dispatch table, but half a pair counts as no
  // framebuffers: the window gets neither a binding nor a reference.
  ASSERT_TRUE(_vorn_set_current_context(ctx.get(), window.get(), nullptr));
  EXPECT_EQ(_vorn_get_current_context(), ctx.get());
  EXPECT_EQ(_glapi_get_dispatch(), reinterpret_cast<_glapi_table *>(ctx->Exec));
  EXPECT_EQ(ctx->DrawBuffer, nullptr);
  EXPECT_EQ(ctx->WinSysDrawBuffer, nullptr);
  EXPECT_EQ(window->RefCount, 1);
}

TEST_F(MakeCurrent, BindsWindowFramebuffersAndAppliesTheDrawBuffers) {
  const gl_visual_config vis = make_visual(24, 8);
  context_ptr ctx = make_context(vis);
  framebuffer_ptr draw = make_window(vis, 8, 8), read = make_window(vis, 8, 8);
  // Cleared because a new context starts with all bits set. Otherwise the _NEW_BUFFERS check below
  // would pass without the bind doing anything.
  ctx->NewState = 0;
  // Gives the window a draw buffer that differs from the context's, so the bind has something
  // visible to overwrite. It ends as GL_BACK.
  draw->DrawBufferEnums[0] = GL_FRONT;
  ASSERT_TRUE(_vorn_set_current_context(ctx.get(), draw.get(), read.get()));
  EXPECT_EQ(ctx->DrawBuffer, draw.get());
  EXPECT_EQ(ctx->ReadBuffer, read.get());
  EXPECT_EQ(ctx->WinSysDrawBuffer, draw.get());
  EXPECT_EQ(ctx->WinSysReadBuffer, read.get());
  // The creator's reference plus two from the context, DrawBuffer and WinSysDrawBuffer. The read
  // window gets its two from the matching read pointers.
  EXPECT_EQ(draw->RefCount, 3);
  EXPECT_EQ(read->RefCount, 3);
  EXPECT_TRUE(ctx->NewState & _NEW_BUFFERS);
  EXPECT_EQ(draw->DrawBufferEnums[0], static_cast<GLenum>(GL_BACK)) << "the context's draw buffer is applied";
}

TEST_F(MakeCurrent, UserFramebufferStaysBound) {
  const gl_visual_config vis = make_visual(24, 8);
  context_ptr ctx = make_context(vis);
  framebuffer_ptr window = make_window(vis, 8, 8);
  framebuffer_ptr user(ctx->Driver.NewFramebuffer(ctx.get(), 7));
  // Binds the user framebuffer for drawing only, before make-current, and leaves ReadBuffer null.
  // The bind must then keep the former and fill the latter from the window, while the WinSys
  // pointers take the window in any case.
  _vorn_reference_framebuffer(&ctx->DrawBuffer, user.get());
  ASSERT_TRUE(_vorn_set_current_context(ctx.get(), window.get(), window.get()));
  EXPECT_EQ(ctx->DrawBuffer, user.get());
  EXPECT_EQ(ctx->WinSysDrawBuffer, window.get());
  EXPECT_EQ(ctx->ReadBuffer, window.get());
}

TEST_F(MakeCurrent, SizesTheViewportOnceFromTheFirstRealDrawable) {
  const gl_visual_config vis = make_visual(24, 8);
  context_ptr ctx = make_context(vis);
  framebuffer_ptr empty = make_window(vis, 0, 0), real = make_window(vis, 100, 50), larger = make_window(vis, 200, 200);
  // A 0 by 0 drawable must not use up the one-time sizing, or the viewport would stay empty once a
  // real window arrives.
  ASSERT_TRUE(_vorn_set_current_context(ctx.get(), empty.get(), empty.get()));
  EXPECT_EQ(ctx->ViewportInitialized, 0);
  EXPECT_EQ(ctx->Viewport.Width, 0);
  ASSERT_TRUE(_vorn_set_current_context(ctx.get(), real.get(), real.get()));
  EXPECT_EQ(ctx->ViewportInitialized, 1);
  EXPECT_EQ(ctx->Viewport.Width, 100);
  EXPECT_EQ(ctx->Viewport.Height, 50);
  EXPECT_EQ(ctx->Scissor.Width, 100);
  EXPECT_EQ(ctx->Scissor.Height, 50);
  // The viewport now belongs to the application, so a 200 by 200 window leaves it at 100.
  ASSERT_TRUE(_vorn_set_current_context(ctx.get(), larger.get(), larger.get()));
  EXPECT_EQ(ctx->Viewport.Width, 100);
}

TEST_F(MakeCurrent, SizesTheWindowOnceAndResizesOnlyOnChange) {
  // Static because the hooks below cannot capture locals. Both are assigned again in the body,
  // since the initialisers run once per process and the test may be repeated.
  static int resizes = 0;
  static GLuint window_w = 64;
  resizes = 0;
  window_w = 64;
  const gl_visual_config vis = make_visual(24, 8);
  gl_driver_hooks hooks = default_hooks();
  hooks.QueryWindowSize = [](gl_framebuffer_record *, GLuint *w, GLuint *h) {
    *w = window_w;
    *h = 32;
  };
  // Counts the call and also does the resize. Without that the stored size would not match the
  // queried one, and the next bind would ask for a resize again.
  hooks.ResizeBuffers = [](gl_context *ctx, gl_framebuffer_record *fb, GLuint w, GLuint h) {
    resizes++;
    _vorn_resize_framebuffer(ctx, fb, w, h);
  };
  context_ptr ctx = make_context(vis, nullptr, hooks);
  framebuffer_ptr window = make_window(vis);
  ASSERT_TRUE(_vorn_set_current_context(ctx.get(), window.get(), window.get()));
  ASSERT_TRUE(_vorn_set_current_context(ctx.get(), window.get(), window.get()));
  // The first bind sizes the new window to 64 by 32. The second finds the same size and must not
  // call the hook.
  EXPECT_EQ(resizes, 1);
  EXPECT_EQ(window->Initialized, 1);
  EXPECT_EQ(window->Width, 64u);
  EXPECT_EQ(ctx->Viewport.Width, 64);
  EXPECT_EQ(ctx->Viewport.Height, 32);
  window_w = 80;  // the window grew: the next bind resizes it
  ASSERT_TRUE(_vorn_set_current_context(ctx.get(), window.get(), window.get()));
  EXPECT_EQ(resizes, 2);
  EXPECT_EQ(window->Width, 80u);
}

// ---- destruction ----

using Destruction = CoreTest;

TEST_F(Destruction, DropsEveryFramebufferReferenceAndUnbinds) {
  const gl_visual_config vis = make_visual(24, 8);
  context_ptr ctx = make_context(vis);
  framebuffer_ptr window = make_window(vis, 8, 8);
  ASSERT_TRUE(_vorn_set_current_context(ctx.get(), window.get(), window.get()));
  // One reference from the creator and four from the context: the draw and read pointers, each in
  // its current and its window-system form, all name this window.
  EXPECT_EQ(window->RefCount, 5);
  ctx.reset();
  EXPECT_EQ(window->RefCount, 1);
  EXPECT_EQ(_vorn_get_current_context(), nullptr);
  EXPECT_EQ(_glapi_get_dispatch(), nullptr);
}

// The deleted context is not the one bound here, so its destruction must leave the thread's
// binding alone.
TEST_F(Destruction, LeavesAnotherCurrentContextBound) {
  const gl_visual_config vis = make_visual(24, 8);
  context_ptr doomed = make_context(vis);
  context_ptr current = make_context(vis);
  ASSERT_TRUE(_vorn_set_current_context(current.get(), nullptr, nullptr));
  doomed.reset();
  EXPECT_EQ(_vorn_get_current_context(), current.get());
}

// Has no expectation to check: it passes if the call returns.
TEST_F(Destruction, DeleteIgnoresNull) { _vorn_delete_context(nullptr); }

// ---- flush, finish and draw validation ----

using FlushFinish = CoreTest;

TEST_F(FlushFinish, InsideBeginEndReportsAndCallsNoHook) {
  // Each entry point gets its own context, because GL keeps the first error until it is read and
  // an error from the first pass would hide a missing one in the second.
  for (void (*entry)() : {_vorn_Flush, _vorn_Finish}) {
    call_counts c;
    counts = &c;
    const gl_visual_config vis = make_visual(24, 8);
    context_ptr ctx = make_context(vis, nullptr, counting_hooks());
    ASSERT_TRUE(_vorn_set_current_context(ctx.get(), nullptr, nullptr));
    // Set directly to imitate an open glBegin. With work also marked as pending below, a hook
    // count of 0 shows that the error check comes before any flushing.
    ctx->Driver.ExecPrimitiveMode = GL_TRIANGLES;
    ctx->Driver.ExecFlushFlags = FLUSH_STORED_VERTICES | FLUSH_UPDATE_CURRENT;
    entry();
    EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(c.flush + c.finish + c.flush_vertices, 0);
    counts = nullptr;
  }
}

TEST_F(FlushFinish, FlushVerticesThenCurrentValuesThenTheDriver) {
  const struct {
    void (*entry)();
    int flush, finish;
  } cases[] = {{_vorn_Flush, 1, 0}, {_vorn_Finish, 0, 1}};
  for (const auto &e : cases) {
    call_counts c;
    counts = &c;
    const gl_visual_config vis = make_visual(24, 8);
    context_ptr ctx = make_context(vis, nullptr, counting_hooks());
    ASSERT_TRUE(_vorn_set_current_context(ctx.get(), nullptr, nullptr));
    ctx->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
    ctx->Driver.ExecFlushFlags = FLUSH_STORED_VERTICES | FLUSH_UPDATE_CURRENT;
    e.entry();
    EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
    // Stored vertices go first and current values second, in two calls with one bit each. A single
    // call with both bits would fail this comparison.
    EXPECT_EQ(c.flush_vertex_flags, (std::vector<GLuint>{FLUSH_STORED_VERTICES, FLUSH_UPDATE_CURRENT}));
    EXPECT_EQ(c.flush, e.flush);
    EXPECT_EQ(c.finish, e.finish);
    counts = nullptr;
  }
}

TEST_F(FlushFinish, WithoutAFlushHookCurrentValuesAreStillFlushed) {
  call_counts c;
  counts = &c;
  const gl_visual_config vis = make_visual(24, 8);
  gl_driver_hooks hooks = counting_hooks();
  // Flush is an optional hook, so the entry point has to skip it without an error and still push
  // out the current values.
  hooks.Flush = nullptr;
  context_ptr ctx = make_context(vis, nullptr, hooks);
  ASSERT_TRUE(_vorn_set_current_context(ctx.get(), nullptr, nullptr));
  ctx->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
  ctx->Driver.ExecFlushFlags = FLUSH_UPDATE_CURRENT;
  _vorn_Flush();
  EXPECT_EQ(c.flush_vertex_flags, std::vector<GLuint>{FLUSH_UPDATE_CURRENT});
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  _vorn_notify_swap_buffers(ctx.get());
  // The swap notification adds the second call. The counting hook does not clear ExecFlushFlags,
  // so the bit set above is still pending.
  EXPECT_EQ(c.flush_vertices, 2);
  counts = nullptr;
}

TEST_F(FlushFinish, CheckRenderStateRefusesWhatCannotBeDrawn) {
  const struct {
    const char *what;
    // Runs after make-current, so it spoils the context that is already bound. The program cases
    // turn on Enabled with no program to back it, which is what makes them invalid.
    void (*setup)(gl_context *);
    bool ok;
    GLenum error;
  } cases[] = {
      {"complete window", [](gl_context *) {}, true, GL_NO_ERROR},
      {"incomplete framebuffer",
       [](gl_context *ctx) { ctx->DrawBuffer->CompletenessStatus = GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT; }, false,
       GL_INVALID_FRAMEBUFFER_OPERATION},
      {"no draw framebuffer", [](gl_context *ctx) { _vorn_reference_framebuffer(&ctx->DrawBuffer, nullptr); }, false,
       GL_INVALID_FRAMEBUFFER_OPERATION},
      {"invalid vertex program", [](gl_context *ctx) { ctx->VertexProgram.Enabled = 1; }, false, GL_INVALID_OPERATION},
      {"valid vertex program",
       [](gl_context *ctx) {
         // No program records exist yet: keep validation from deriving the
         // effective enable again.
         ctx->VertexProgram.Enabled = ctx->VertexProgram._Enabled = 1;
         ctx->NewState &= ~_NEW_PROGRAM;
       },
       true, GL_NO_ERROR},
      {"invalid fragment program", [](gl_context *ctx) { ctx->FragmentProgram.Enabled = 1; }, false,
       GL_INVALID_OPERATION},
      {"integer colour without a fragment shader", [](gl_context *ctx) { ctx->DrawBuffer->IntegerColor = 1; }, false,
       GL_INVALID_OPERATION},
  };
  const gl_visual_config vis = make_visual(24, 8);
  for (const auto &c : cases) {
    // A new context and window for each case, so no error or changed state from one row reaches
    // the next.
    context_ptr ctx = make_context(vis);
    framebuffer_ptr window = make_window(vis, 8, 8);
    ASSERT_TRUE(_vorn_set_current_context(ctx.get(), window.get(), window.get()));
    c.setup(ctx.get());
    EXPECT_EQ(_vorn_check_render_state(ctx.get(), "glDrawArrays"), c.ok) << c.what;
    EXPECT_EQ(ctx->ErrorValue, c.error) << c.what;
    // Expected for refused cases too, so validation has to come before the checks, which rely on
    // the state it derives.
    EXPECT_EQ(ctx->NewState, 0u) << "pending state was validated first: " << c.what;
    // The context's reference was dropped in one case; keep the counts even.
    _vorn_set_current_context(nullptr, nullptr, nullptr);
  }
}

// ---- copying state ----

TEST_F(CoreTest, CopyContextStateCopiesTheSelectedGroups) {
  const gl_visual_config vis = make_visual(24, 8);
  context_ptr src = make_context(vis), dst = make_context(vis);
  src->Line.Width = 5.0f;
  src->Fog.Density = 2.0f;
  // Sets the flag on the light record directly, without touching src's own linked list, and takes
  // light 3 before light 1. The order expected below therefore follows the light index and not the
  // order of enabling.
  src->Light.Light[3].Enabled = 1;
  src->Light.Light[1].Enabled = 1;
  src->PolygonStipple[31] = 0xF0F0F0F0;
  src->ListState.list_base = 9;
  // Cleared so that the full mask found after the copy must come from the copy itself.
  dst->NewState = 0;
  // Fog is left out of the mask on purpose: its density was changed in src and has to stay at the
  // default of 1 in dst.
  _vorn_copy_context_state(src.get(), dst.get(),
                           GL_LINE_BIT | GL_LIGHTING_BIT | GL_POLYGON_STIPPLE_BIT | GL_LIST_BIT | GL_ENABLE_BIT);
  EXPECT_EQ(dst->Line.Width, 5.0f);
  EXPECT_EQ(dst->Fog.Density, 1.0f) << "fog was not selected";
  EXPECT_EQ(dst->PolygonStipple[31], 0xF0F0F0F0u);
  EXPECT_EQ(dst->ListState.list_base, 9u);
  EXPECT_EQ(dst->NewState, 0xFFFFFFFFu);
  // The enabled-light list is the destination's own: lights 1 then 3.
  const gl_light_record *head = &dst->Light.EnabledList;
  // The list is circular with the head as its sentinel: head, light 1, light 3, head. A plain
  // struct copy would leave these pointers aimed at src's lights, so the links have to be rebuilt
  // for dst. ASSERT guards the dereferences that follow.
  ASSERT_EQ(head->next, &dst->Light.Light[1]);
  EXPECT_EQ(head->next->next, &dst->Light.Light[3]);
  EXPECT_EQ(head->next->next->next, head);
  EXPECT_EQ(head->prev, &dst->Light.Light[3]);
}

TEST(CpuString, IsAnEmptyOwnedText) {
  // The caller owns the result and releases it with free, so it has to come from malloc or a
  // relative and cannot be a string literal.
  char *text = _vorn_get_cpu_string();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  free(text);
}

}  // namespace

namespace {

TEST_F(CoreTest, EnvironmentSwitchesAreReadAtCreation) {
  // The first row is the baseline with no variable set. VORN_NO_DITHER also turns the dither flag
  // off, and VORN_TNL_PROG turns on both program switches, while VORN_TEX_PROG turns on the
  // texture one alone.
  const struct {
    const char *variable;
    uint8_t no_dither, dither, tnl, texenv;
  } cases[] = {
      {nullptr, 0, 1, 0, 0},
      {"VORN_NO_DITHER", 1, 0, 0, 0},
      {"VORN_TEX_PROG", 0, 1, 0, 1},
      {"VORN_TNL_PROG", 0, 1, 1, 1},
  };
  const gl_visual_config vis = make_visual(24, 8);
  for (const auto &c : cases) {
    if (c.variable)
      setenv(c.variable, "", 1);
    // Creation is the one call made while the variable is set. It is unset straight after, so
    // neither the next row nor a later test inherits it, and the checks below read what the
    // context stored.
    context_ptr ctx = make_context(vis);
    if (c.variable)
      unsetenv(c.variable);
    const char *name = c.variable ? c.variable : "none";
    EXPECT_EQ(ctx->NoDither, c.no_dither) << name;
    EXPECT_EQ(ctx->Color.DitherFlag, c.dither) << name;
    EXPECT_EQ(ctx->VertexProgram._MaintainTnlProgram, c.tnl) << name;
    EXPECT_EQ(ctx->FragmentProgram._MaintainTexEnvProgram, c.texenv) << name;
  }
}

}  // namespace
