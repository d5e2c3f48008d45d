// Derived-state validation: which updates run for which pending bits, what
// the driver hears, and the derived values computed here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core_fixture.h"
#include "main/state.h"
#include "program/program.h"
#include "program/prog_instruction.h"

namespace {

using namespace core_test;

// Holds what one validation produced. The program pointers in `binds` carry no reference and are
// there to be compared.
struct notifications {
  std::vector<GLbitfield> bits;
  std::vector<std::string> steps;
  std::vector<std::pair<GLenum, gl_program *>> binds;
};
// The hooks are plain functions with no argument for the test object, so they reach the running
// test's log through this pointer.
notifications *heard = nullptr;

void record_notify(gl_context *, GLbitfield bits) { heard->bits.push_back(bits); }
void record_bind(gl_context *, GLenum target, gl_program *prog) { heard->binds.emplace_back(target, prog); }
void record_step(gl_context *, const char *step) { heard->steps.emplace_back(step); }

// What the driver hears for the pending bits: the texture-unit update
// raises _NEW_TEXTURE whenever texture or program state was pending.
GLbitfield notified_bits(GLbitfield bits) { return bits & (_NEW_TEXTURE | _NEW_PROGRAM) ? bits | _NEW_TEXTURE : bits; }

// A current context whose driver records every state notification, and a
// step observer; the state left by creation is validated away first.
class Validation : public CoreTest {
 protected:
  void SetUp() override {
    // Set before the context exists, because the hooks write through it without a null check and
    // any call during creation would need it.
    heard = &log;
    gl_driver_hooks hooks = default_hooks();
    hooks.StateChangedNotify = record_notify;
    hooks.BindProgram = record_bind;
    ctx = make_context(vis, nullptr, hooks);
    ASSERT_TRUE(ctx);
    ASSERT_TRUE(_vorn_set_current_context(ctx.get(), window.get(), window.get()));
    _vorn_validate_derived_state(ctx.get());
    // Drops what creation and the first validation reported. The step observer is installed after
    // this, so the log of a test starts empty.
    log = {};
    _vorn_validation_step_observer = record_step;
  }
  void TearDown() override {
    // The observer writes through `heard`, so it is removed before `heard` is cleared. The context
    // goes before that too, since destroying it may still call the recording hooks.
    _vorn_validation_step_observer = nullptr;
    CoreTest::TearDown();
    ctx.reset();
    heard = nullptr;
  }

  // Validates with exactly these bits pending; the steps that ran.
  std::vector<std::string> validate(GLbitfield bits) {
    log = {};
    // The bits are assigned, not added, so anything left pending by earlier set-up cannot start
    // further updates.
    ctx->NewState = bits;
    _vorn_validate_derived_state(ctx.get());
    return log.steps;
  }

  notifications log;
  // Members are initialised in the order of declaration, and the window is built from this visual,
  // so it must stay above the window.
  gl_visual_config vis = make_visual(24, 8);
  framebuffer_ptr window = make_window(vis, 16, 16);
  context_ptr ctx;
};

TEST_F(Validation, NothingPendingDoesNothing) {
  EXPECT_TRUE(validate(0).empty());
  EXPECT_TRUE(log.bits.empty());
  EXPECT_EQ(ctx->NewState, 0u);
}

// The "everything" row gives the full order of steps, and the other rows are that list with steps
// left out. In each row "notify" comes last, so the driver hears of a change after the derived
// values are up to date.
TEST_F(Validation, RunsOnlyTheUpdatesOfThePendingGroupsInOrder) {
  using steps = std::vector<std::string>;
  const struct {
    const char *what;
    GLbitfield bits;
    // With texenv set, a buffer change also runs the two program steps; with tnl set, a modelview
    // change does. Current values alone run no update even with both flags set.
    uint8_t texenv, tnl;  // the generators' upkeep flags
    steps expected;
    // Rows that leave this out get 0. In the buffers row with texenv set, the driver hears
    // _NEW_BUFFERS | _NEW_PROGRAM although only _NEW_BUFFERS was pending.
    GLbitfield added = 0;  // raised by binding a newly generated program
  } cases[] = {
      {"current values only", _NEW_CURRENT_ATTRIB, 0, 0, {"notify"}},
      {"current values with upkeep", _NEW_CURRENT_ATTRIB, 1, 1, {"notify"}},
      {"hint", _NEW_HINT, 0, 0, {"notify"}},
      {"pixel", _NEW_PIXEL, 0, 0, {"_vorn_update_pixel_transfer_ops", "notify"}},
      {"polygon", _NEW_POLYGON, 0, 0, {"polygon features", "_vorn_update_eye_space_lighting", "notify"}},
      {"scissor", _NEW_SCISSOR, 0, 0, {"_vorn_compute_draw_bounds", "notify"}},
      {"viewport", _NEW_VIEWPORT, 0, 0, {"_vorn_compute_draw_bounds", "_vorn_update_window_map", "notify"}},
      {"buffers",
       _NEW_BUFFERS,
       0,
       0,
       {"_vorn_update_framebuffer", "_vorn_compute_draw_bounds", "_vorn_update_stencil_derived",
        "_vorn_update_window_map", "notify"}},
      {"buffers with the texenv generator",
       _NEW_BUFFERS,
       1,
       0,
       {"program enables", "_vorn_update_framebuffer", "_vorn_compute_draw_bounds", "_vorn_update_stencil_derived",
        "_vorn_update_window_map", "program choice", "notify"},
       _NEW_PROGRAM},
      {"modelview",
       _NEW_MODELVIEW,
       0,
       0,
       {"_vorn_update_derived_matrices", "_vorn_update_eye_space_lighting", "notify"}},
      {"modelview with the fixed-function vertex generator",
       _NEW_MODELVIEW,
       0,
       1,
       {"program enables", "_vorn_update_derived_matrices", "_vorn_update_eye_space_lighting", "program choice",
        "notify"},
       _NEW_PROGRAM | _NEW_PROGRAM_CONSTANTS},  // its transform reads the modelview matrix
      {"light",
       _NEW_LIGHT,
       0,
       0,
       {"_vorn_update_lighting_derived", "_vorn_update_eye_space_lighting", "separate specular", "notify"}},
      {"fog", _NEW_FOG, 0, 0, {"separate specular", "notify"}},
      {"colour", _NEW_COLOR, 0, 0, {"logic op enable", "notify"}},
      {"multisample", _NEW_MULTISAMPLE, 0, 0, {"multisample enable", "notify"}},
      {"array", _NEW_ARRAY, 0, 0, {"array max element", "notify"}},
      {"buffer data", _NEW_BUFFER_OBJECT, 0, 0, {"array max element", "notify"}},
      {"program",
       _NEW_PROGRAM,
       0,
       0,
       {"program enables", "_vorn_update_texture_unit_state", "_vorn_update_eye_space_lighting", "program choice",
        "separate specular", "array max element", "notify"}},
      {"everything",
       _NEW_ALL,
       0,
       0,
       {"program enables", "_vorn_update_derived_matrices", "_vorn_update_texture_unit_state",
        "_vorn_update_framebuffer", "_vorn_compute_draw_bounds", "polygon features", "_vorn_update_lighting_derived",
        "_vorn_update_stencil_derived", "_vorn_update_pixel_transfer_ops", "_vorn_update_window_map",
        "multisample enable", "logic op enable", "_vorn_update_eye_space_lighting", "program choice",
        "separate specular", "array max element", "notify"}},
  };
  for (const auto &c : cases) {
    // Both flags are written for each row, so a row with zeros is not affected by the generators
    // switched on in the row before.
    ctx->FragmentProgram._MaintainTexEnvProgram = c.texenv;
    ctx->VertexProgram._MaintainTnlProgram = c.tnl;
    EXPECT_EQ(validate(c.bits), c.expected) << c.what;
    // The assertion stops the test here if there was no notification, since the next line reads
    // the first entry.
    ASSERT_EQ(log.bits.size(), 1u) << c.what;
    // The texture bit is derived from the row's own bits, not from the added ones: a program
    // generated in this validation adds _NEW_PROGRAM but not _NEW_TEXTURE.
    EXPECT_EQ(log.bits[0], notified_bits(c.bits) | c.added) << c.what;
    EXPECT_EQ(ctx->NewState, 0u) << c.what;
  }
}

TEST_F(Validation, ClearsTheArrayChangeMask) {
  // The mask is set while no array group is pending, which shows that validation clears it
  // whichever group it was called for.
  ctx->Array.NewState = 0xFFFF;
  validate(_NEW_CURRENT_ATTRIB);
  EXPECT_EQ(ctx->Array.NewState, 0u);
}

TEST_F(Validation, ADriverWithoutTheNotifyHookStillValidates) {
  context_ptr plain = make_context(vis);
  ASSERT_TRUE(plain);
  // The test means nothing if the default hooks ever gain a notify function, so that is checked
  // first.
  ASSERT_EQ(plain->Driver.StateChangedNotify, nullptr);
  _vorn_validate_derived_state(plain.get());
  EXPECT_EQ(plain->NewState, 0u);
}

TEST_F(Validation, TextureChangesInTheShareGroupRaiseTextureState) {
  context_ptr other = make_context(vis, ctx.get());
  ASSERT_TRUE(other);
  ASSERT_EQ(other->Shared, ctx->Shared);
  // What a texture respecification in the other context leaves behind.
  pthread_mutex_lock(&ctx->Shared->TextureMutex);
  // The stamp belongs to the whole group, hence the mutex. A context notices a change when the
  // stamp differs from the TextureStateTimestamp it saved.
  ctx->Shared->TextureStateStamp++;
  pthread_mutex_unlock(&ctx->Shared->TextureMutex);

  // No bits are passed, so whatever runs here was started by the stamp alone.
  const std::vector<std::string> steps = validate(0);
  ASSERT_EQ(log.bits.size(), 1u);
  EXPECT_EQ(log.bits[0], _NEW_TEXTURE);
  EXPECT_EQ(steps.front(), "_vorn_update_texture_unit_state");
  // Saving the new stamp is what keeps the next validation idle; without it texture state would be
  // raised again on each call.
  EXPECT_EQ(ctx->TextureStateTimestamp, ctx->Shared->TextureStateStamp);
  EXPECT_TRUE(validate(0).empty()) << "the stamp is seen once";
}

TEST_F(Validation, PolygonRasterFeatures) {
  const struct {
    const char *what;
    // The set-up functions are lambdas without captures, which convert to plain function pointers.
    void (*setup)(gl_polygon_state &);
    uint32_t expected;
  } cases[] = {
      {"defaults", [](gl_polygon_state &) {}, 0},
      {"cull front and back",
       [](gl_polygon_state &p) {
         p.CullFlag = 1;
         p.CullFaceMode = GL_FRONT_AND_BACK;
       },
       RASTER_CULL_ALL},
      {"cull back only",
       [](gl_polygon_state &p) {
         p.CullFlag = 1;
         p.CullFaceMode = GL_BACK;
       },
       0},
      {"front and back without culling", [](gl_polygon_state &p) { p.CullFaceMode = GL_FRONT_AND_BACK; }, 0},
      {"offset point", [](gl_polygon_state &p) { p.OffsetPoint = 1; }, RASTER_TRI_OFFSET},
      {"offset line", [](gl_polygon_state &p) { p.OffsetLine = 1; }, RASTER_TRI_OFFSET},
      {"offset fill", [](gl_polygon_state &p) { p.OffsetFill = 1; }, RASTER_TRI_OFFSET},
  };
  // These two bits, together 0x18, belong to other code. They are set before each validation and
  // must come through unchanged.
  constexpr uint32_t others = 0x8 | 0x10;  // kept by the enable and polygon-mode code
  for (const auto &c : cases) {
    ctx->Polygon = gl_polygon_state{};
    c.setup(ctx->Polygon);
    // Both result bits start out set, so the rows that expect 0 prove that the update clears them
    // as well as setting them. Culling needs the flag and GL_FRONT_AND_BACK together; one without
    // the other gives 0.
    ctx->RasterFeatures = others | RASTER_CULL_ALL | RASTER_TRI_OFFSET;
    validate(_NEW_POLYGON);
    EXPECT_EQ(ctx->RasterFeatures, others | c.expected) << c.what;
  }
}

TEST_F(Validation, SeparateSpecularFeature) {
  const struct {
    const char *what;
    void (*setup)(gl_context *);
    GLbitfield bits;
    bool expected;
  } cases[] = {
      {"lighting with separate specular",
       [](gl_context *c) {
         c->Light.Enabled = 1;
         c->Light.Model.ColorControl = GL_SEPARATE_SPECULAR_COLOR;
       },
       _NEW_LIGHT, true},
      {"separate specular without lighting",
       [](gl_context *c) { c->Light.Model.ColorControl = GL_SEPARATE_SPECULAR_COLOR; }, _NEW_LIGHT, false},
      {"lighting with a single colour",
       [](gl_context *c) {
         c->Light.Enabled = 1;
         c->Light.Model.ColorControl = GL_SINGLE_COLOR;
       },
       _NEW_LIGHT, false},
      {"colour sum", [](gl_context *c) { c->Fog.ColorSumEnabled = 1; }, _NEW_FOG, true},
      {"colour sum noticed on a program change", [](gl_context *c) { c->Fog.ColorSumEnabled = 1; }, _NEW_PROGRAM, true},
  };
  for (const auto &c : cases) {
    // The context is reused from row to row, so the inputs are put back to off before the set-up
    // function runs.
    ctx->Light.Enabled = 0;
    ctx->Light.Model.ColorControl = GL_SINGLE_COLOR;
    ctx->Fog.ColorSumEnabled = 0;
    // The feature starts at the opposite of what the row expects, so a row cannot pass if the
    // update did not run.
    ctx->RasterFeatures = c.expected ? 0 : RASTER_SEPARATE_SPECULAR;
    c.setup(ctx.get());
    validate(c.bits);
    EXPECT_EQ((ctx->RasterFeatures & RASTER_SEPARATE_SPECULAR) != 0, c.expected) << c.what;
  }
  // Untouched while none of its groups is pending.
  ctx->RasterFeatures = RASTER_SEPARATE_SPECULAR;
  // A colour change does not run the specular step, so the bit stays set although lighting, colour
  // sum and programs might now say otherwise.
  validate(_NEW_COLOR);
  EXPECT_EQ(ctx->RasterFeatures, RASTER_SEPARATE_SPECULAR);

  // An application's programs: a vertex program writing result 2 or a
  // fragment program reading input 2 (the secondary colour) needs it.
  struct program_case {
    GLenum target;
    bool secondary;
  } programs[] = {{GL_VERTEX_PROGRAM_ARB, true},
                  {GL_VERTEX_PROGRAM_ARB, false},
                  {GL_FRAGMENT_PROGRAM_ARB, true},
                  {GL_FRAGMENT_PROGRAM_ARB, false}};
  // With colour sum and lighting off, a program is the one thing left that can ask for the
  // feature.
  ctx->Fog.ColorSumEnabled = 0;
  ctx->Light.Enabled = 0;
  for (const program_case &c : programs) {
    const bool vertex = c.target == GL_VERTEX_PROGRAM_ARB;
    gl_program *prog = ctx->Driver.NewProgram(ctx.get(), c.target, 1);
    ASSERT_NE(prog, nullptr);
    // One END instruction makes the program usable; with none, an enabled program is ignored and
    // the row would test the fixed-function path.
    prog_insn end{};
    end.Opcode = OPCODE_END;
    // The program keeps the pointer, so it needs a heap copy; `end` is gone after this pass of the
    // loop.
    prog->Instructions = static_cast<prog_insn *>(malloc(sizeof end));
    memcpy(prog->Instructions, &end, sizeof end);
    prog->NumInstructions = 1;
    // Bit n stands for result or input n. The vertex masks are 5 with the secondary colour and 1
    // without; the fragment masks are 6 and 2, and bit 2 makes the difference.
    if (vertex)
      prog->OutputsWritten = c.secondary ? (1u << 0 | 1u << 2) : 1u << 0;
    else
      prog->InputsRead = c.secondary ? (1u << 1 | 1u << 2) : 1u << 1;
    auto &state_current = vertex ? ctx->VertexProgram.Current : ctx->FragmentProgram.Current;
    _vorn_reference_program(ctx.get(), &state_current, prog);
    // The state slot now holds its own reference, so the creation reference can go and the program
    // stays alive through the slot.
    _vorn_reference_program(ctx.get(), &prog, nullptr);
    (vertex ? ctx->VertexProgram.Enabled : ctx->FragmentProgram.Enabled) = 1;
    ctx->RasterFeatures = c.secondary ? 0 : RASTER_SEPARATE_SPECULAR;
    validate(_NEW_PROGRAM);
    EXPECT_EQ((ctx->RasterFeatures & RASTER_SEPARATE_SPECULAR) != 0, c.secondary) << c.target;
    (vertex ? ctx->VertexProgram.Enabled : ctx->FragmentProgram.Enabled) = 0;
    // Validating again with the program off takes it out of effect, so that the next row starts
    // from the fixed-function path.
    validate(_NEW_PROGRAM);
  }
}

TEST_F(Validation, EffectiveMultisampleNeedsSampleBuffers) {
  for (int sample_buffers : {0, 1}) {
    for (uint8_t enabled : {0, 1}) {
      // The count is changed in the visual of the bound draw buffer, where the update looks for
      // it. Of the four combinations, just enabled with one sample buffer gives 1.
      ctx->DrawBuffer->Visual.sampleBuffers = sample_buffers;
      ctx->Multisample.Enabled = enabled;
      validate(_NEW_MULTISAMPLE);
      EXPECT_EQ(ctx->Multisample._Enabled, static_cast<uint8_t>(enabled && sample_buffers))
          << sample_buffers << enabled;
    }
  }
}

TEST_F(Validation, EffectiveLogicOp) {
  // Logic op applies in two ways: through its own enable, or through blending with GL_LOGIC_OP as
  // the equation. The third row shows that the equation has no effect while blending is off.
  const struct {
    const char *what;
    uint8_t logic_op, blend;
    GLenum equation;
    uint8_t expected;
  } cases[] = {
      {"colour logic op", 1, 0, GL_FUNC_ADD, 1},
      {"blending through GL_LOGIC_OP", 0, 1, GL_LOGIC_OP, 1},
      {"GL_LOGIC_OP without blending", 0, 0, GL_LOGIC_OP, 0},
      {"ordinary blending", 0, 1, GL_FUNC_ADD, 0},
  };
  for (const auto &c : cases) {
    ctx->Color.ColorLogicOpEnabled = c.logic_op;
    ctx->Color.BlendEnabled = c.blend;
    ctx->Color.BlendEquationRGB = c.equation;
    validate(_NEW_COLOR);
    EXPECT_EQ(ctx->Color.LogicOpInEffect, c.expected) << c.what;
  }
}

TEST_F(Validation, AProgramEnableWithoutAUsableProgramStaysOff) {
  ctx->VertexProgram.Enabled = 1;
  // Enabled is the application's request and _Enabled the derived result. The derived flags start
  // at 1 so that the zeros expected below must come from validation.
  ctx->VertexProgram._Enabled = 1;
  ctx->FragmentProgram.Enabled = 1;
  ctx->FragmentProgram._Enabled = 1;
  ctx->ATIFragmentShader.Enabled = 1;
  ctx->ATIFragmentShader._Enabled = 1;
  validate(_NEW_PROGRAM);
  EXPECT_EQ(ctx->VertexProgram._Enabled, 0);
  EXPECT_EQ(ctx->FragmentProgram._Enabled, 0);
  EXPECT_EQ(ctx->ATIFragmentShader._Enabled, 0);
  EXPECT_EQ(ctx->VertexProgram._Current, nullptr);
  EXPECT_EQ(ctx->FragmentProgram._Current, nullptr);
  ASSERT_EQ(log.bits.size(), 1u);
  // _NEW_TEXTURE is added by the texture-unit update, which runs for pending program state, as in
  // notified_bits.
  EXPECT_EQ(log.bits[0], _NEW_PROGRAM | _NEW_TEXTURE);
}

TEST_F(Validation, EffectiveProgramChangesAreBoundAndReported) {
  using bind = std::pair<GLenum, gl_program *>;
  gl_program *prog = _vorn_new_program(ctx.get(), GL_VERTEX_PROGRAM_ARB, 1);
  ASSERT_NE(prog, nullptr);
  // The program now has two references, the test's own and the state slot's; both are dropped at
  // the end of the test.
  _vorn_reference_program(ctx.get(), &ctx->VertexProgram.Current, prog);
  ctx->VertexProgram.Enabled = 1;

  // Without instructions the fixed-function path stays in effect.
  validate(_NEW_PROGRAM);
  EXPECT_EQ(ctx->VertexProgram._Enabled, 0);
  EXPECT_EQ(ctx->VertexProgram._Current, nullptr);
  EXPECT_TRUE(log.binds.empty());

  // Changing the count is enough to make the program usable here, as nothing in this test executes
  // its instructions.
  prog->NumInstructions = 3;
  validate(_NEW_PROGRAM);
  EXPECT_EQ(ctx->VertexProgram._Enabled, 1);
  EXPECT_EQ(ctx->VertexProgram._Current, prog);
  // The effective program changed from null to prog, so the driver is told once. The next
  // validation finds no difference and binds nothing.
  EXPECT_EQ(log.binds, (std::vector<bind>{{GL_VERTEX_PROGRAM_ARB, prog}}));

  validate(_NEW_PROGRAM);
  EXPECT_TRUE(log.binds.empty()) << "unchanged programs are not bound again";

  // A change found while validating another group is reported as a
  // program change.
  ctx->FragmentProgram._MaintainTexEnvProgram = 1;
  // This change is made without raising _NEW_PROGRAM. It is found because the texenv generator
  // depends on fog, so a fog change runs the program steps as well.
  ctx->VertexProgram.Enabled = 0;
  validate(_NEW_FOG);
  EXPECT_EQ(ctx->VertexProgram._Current, nullptr);
  ASSERT_NE(ctx->FragmentProgram._TexEnvProgram, nullptr);
  // The fragment bind comes before the vertex bind, and a null program tells the driver that the
  // fixed-function path is back.
  EXPECT_EQ(log.binds, (std::vector<bind>{{GL_FRAGMENT_PROGRAM_ARB, ctx->FragmentProgram._TexEnvProgram},
                                          {GL_VERTEX_PROGRAM_ARB, nullptr}}));
  ASSERT_EQ(log.bits.size(), 1u);
  EXPECT_EQ(log.bits[0], _NEW_FOG | _NEW_PROGRAM);

  // The state slot still refers to the program although it is disabled, so its reference has to be
  // dropped along with the test's own.
  _vorn_reference_program(ctx.get(), &ctx->VertexProgram.Current, nullptr);
  _vorn_reference_program(ctx.get(), &prog, nullptr);
}

// In the first row a buffer of 100 bytes with stride 16, elements of 12 bytes and offset 4 holds
// (100 - 4 - 12) / 16 + 1 = 6 elements; the last element needs its 12 bytes but not a whole
// stride. With stride 0 the element size serves as the stride: 84 / 12 + 1 = 8. Client memory has
// no known size, so a fixed maximum is returned.
TEST(ArrayMaxElement, FromTheArraysPlaceInItsBuffer) {
  const struct {
    const char *what;
    gl_client_array_extent extent;
    GLuint expected;
  } cases[] = {
      {"in a buffer", {true, 1, 100, 16, 12, 4}, 6},
      {"offset at the end", {true, 1, 100, 16, 12, 100}, 0},
      {"offset past the end", {true, 1, 100, 16, 12, 160}, 0},
      {"client memory", {true, 0, 0, 16, 12, 4}, ARRAY_CLIENT_MEMORY_MAX_ELEMENT},
      {"exactly one element", {true, 1, 16, 16, 16, 0}, 1},
      // A negative quotient would wrap to a huge unsigned bound.
      {"no element fits", {true, 1, 100, 4, 12, 96}, 0},
      // Stride 0 must not divide by zero.
      {"tightly packed, stride 0", {true, 1, 100, 0, 12, 4}, 8},
  };
  for (const auto &c : cases)
    EXPECT_EQ(_vorn_array_extent_max_element(c.extent), c.expected) << c.what;
}

TEST_F(Validation, VaryingInputsAndTheVertexProgramOverrideRaiseTheirGroups) {
  ctx->NewState = 0;
  // Passing the mask that is already stored must raise nothing; a different mask is stored and
  // raises _NEW_ARRAY.
  _vorn_note_varying_inputs(ctx.get(), ctx->varying_vp_inputs);
  EXPECT_EQ(ctx->NewState, 0u);
  _vorn_note_varying_inputs(ctx.get(), 0x5);
  EXPECT_EQ(ctx->NewState, _NEW_ARRAY);
  EXPECT_EQ(ctx->varying_vp_inputs, 0x5u);

  ctx->NewState = 0;
  // The override reports changes and not calls: switching it off while off, or on while on, leaves
  // NewState at 0, and both real changes raise _NEW_PROGRAM.
  _vorn_override_vertex_program(ctx.get(), false);
  EXPECT_EQ(ctx->NewState, 0u);
  _vorn_override_vertex_program(ctx.get(), true);
  EXPECT_EQ(ctx->NewState, _NEW_PROGRAM);
  ctx->NewState = 0;
  _vorn_override_vertex_program(ctx.get(), true);
  EXPECT_EQ(ctx->NewState, 0u);
  _vorn_override_vertex_program(ctx.get(), false);
  EXPECT_EQ(ctx->NewState, _NEW_PROGRAM);
}

TEST_F(Validation, DrawValidationValidatesOnlyWhatIsPending) {
  // Uses up anything still pending, such as an unseen texture stamp, and empties the log, so the
  // draw check below starts with nothing to do.
  validate(0);
  ctx->NewState = 0;
  EXPECT_TRUE(_vorn_check_render_state(ctx.get(), "glDrawArrays"));
  EXPECT_TRUE(log.bits.empty());
  ctx->NewState = _NEW_DEPTH;
  EXPECT_TRUE(_vorn_check_render_state(ctx.get(), "glDrawArrays"));
  // The log was not cleared between the two draw checks, so one entry in total shows that the
  // first check did not validate.
  ASSERT_EQ(log.bits.size(), 1u);
  EXPECT_EQ(log.bits[0], _NEW_DEPTH);
}

}  // namespace
