// The pipeline record, its stage lists, the stage runner and what it
// derives from GL state.
#include <gtest/gtest.h>

#include <functional>

#include "main/state_modules.h"
#include "program/program.h"
#include "tnl_fixture.h"

namespace {

// Drives the stage runner with small stages that append their calls to an event list, so the order
// of create, destroy, validate and run can be compared as strings. The fixture loads a
// null-terminated list, binds vertices and runs the pipeline. Later tests look at what the record
// derives from GL state: the fog decision and the set of needed attributes. Pending state bits and
// the stride and size of the inputs decide whether a run validates first, so many tests do one run
// to settle these before they change something.
const tnl_stage_desc stage_a = {
    "a", nullptr, TnlTest::record_create, TnlTest::record_destroy, TnlTest::record_validate, TnlTest::record_run};
// Has no create or destroy callback, which shows that missing ones are skipped.
const tnl_stage_desc stage_b = {"b", nullptr, nullptr, nullptr, TnlTest::record_validate, TnlTest::record_run};
// Its run callback records the call and then returns false.
const tnl_stage_desc stage_stop = {"stop", nullptr, nullptr, nullptr, nullptr, TnlTest::record_run_and_stop};
// Has no validate callback, so "validate c" must not appear in any event list.
const tnl_stage_desc stage_c = {
    "c", nullptr, TnlTest::record_create, TnlTest::record_destroy, nullptr, TnlTest::record_run};

const tnl_stage_desc *const three_stages[] = {&stage_a, &stage_b, &stage_c, nullptr};

using Events = std::vector<std::string>;

class PipelineTest : public TnlTest {
 protected:
  // Drops the events of loading, so a test sees just what follows.
  void load(const tnl_stage_desc *const *list) {
    _tnl_load_pipeline_stages(ctx, list);
    events().clear();
  }
  // A buffer of n vertices whose inputs all point at one vector.
  void bind_vertices(uint32_t n) {
    _tnl_vec4_init(&input, 0, data);
    input.size = 4;
    input.count = n;
    for (auto &ptr : tnl->VB.InputPtr)
      ptr = &input;
    tnl->VB.VertexCount = n;
  }
  // Returns the events of this run alone, in call order.
  Events run() {
    events().clear();
    _tnl_execute_pipeline(ctx);
    return events();
  }

  // Room for four elements is enough, as no test here binds more than three vertices.
  float data[4][4] = {};
  vector4f_block input{};
  vector4f_block colour{};
};

TEST_F(PipelineTest, CreationInstallsTheFixedFunctionList) {
  // The capacity is the array lock limit plus 25, here 3000 + 25.
  EXPECT_EQ(tnl->VB.Capacity, ctx->Const.MaxArrayLockSize + 25);
  EXPECT_EQ(tnl->VB.Capacity, 3025u);
  const char *const names[] = {"modelview/project/cliptest/divide",
                               "normal transform",
                               "lighting",
                               "texgen",
                               "texture transform",
                               "point size attenuation",
                               "vertex-program",
                               "build fog coordinates",
                               "render"};
  ASSERT_EQ(tnl->stage_count, 9u);
  for (unsigned i = 0; i < 9; i++)
    EXPECT_STREQ(tnl->stages[i].name, names[i]);
  EXPECT_TRUE(tnl->want_projected_coords);
  EXPECT_TRUE(tnl->vertex_fog_permitted);
  EXPECT_TRUE(tnl->pixel_fog_permitted);
  // A new record counts as fully changed, so its first run validates the stages.
  EXPECT_EQ(tnl->pending_state, ~0u);
  EXPECT_EQ(tnl->render.vertex_order_table, _tnl_render_table_by_vertex);
  EXPECT_EQ(tnl->render.element_order_table, _tnl_render_table_by_element);
  EXPECT_EQ(tnl->render.material_changed, _vorn_validate_lighting_tables);
}

TEST_F(PipelineTest, AContextThatKeepsAGeneratedProgramGetsTheProgramList) {
  // The list is picked when the record is created, so the old record must go before the flag is
  // set and a new one made.
  _tnl_free_context_state(ctx);
  ctx->VertexProgram._MaintainTnlProgram = 1;
  ASSERT_TRUE(_tnl_setup_context_state(ctx));
  // The fixture's pointer still names the freed record and has to be fetched again before use.
  tnl = tnl_context(ctx);
  ASSERT_EQ(tnl->stage_count, 2u);
  EXPECT_STREQ(tnl->stages[0].name, "vertex-program");
  EXPECT_STREQ(tnl->stages[1].name, "render");
  ctx->VertexProgram._MaintainTnlProgram = 0;
}

TEST_F(PipelineTest, StagesAreCreatedAndDestroyedInListOrder) {
  _tnl_load_pipeline_stages(ctx, three_stages);
  EXPECT_EQ(events(), (Events{"create a", "create c"}));
  // The create callback stored this pointer, which shows that private data is kept in the
  // installed stage.
  EXPECT_EQ(tnl->stages[0].private_data, &events());
  EXPECT_EQ(tnl->pending_state, ~0u);
  events().clear();
  // Loading again releases the stages installed first.
  _tnl_load_pipeline_stages(ctx, three_stages);
  // The old stages are destroyed before the new ones are created, so the two sets don't exist at
  // the same time.
  EXPECT_EQ(events(), (Events{"destroy a", "destroy c", "create a", "create c"}));
  events().clear();
  _tnl_release_pipeline_stages(ctx);
  EXPECT_EQ(events(), (Events{"destroy a", "destroy c"}));
  EXPECT_EQ(tnl->stage_count, 0u);
}

TEST_F(PipelineTest, AListLongerThanThirtyInstallsTheFirstThirty) {
  std::vector<const tnl_stage_desc *> list(40, &stage_b);
  // Index 29 is the thirtieth entry and the last to be installed; index 30 is already beyond the
  // limit. A single "create c" therefore pins the limit from both sides.
  list[29] = &stage_c;
  list[30] = &stage_a;
  list.push_back(nullptr);
  _tnl_load_pipeline_stages(ctx, list.data());
  EXPECT_EQ(tnl->stage_count, 30u);
  EXPECT_EQ(events(), (Events{"create c"}));
}

TEST_F(PipelineTest, AnEmptyBufferRunsAndValidatesNothing) {
  load(three_stages);
  bind_vertices(0);
  EXPECT_EQ(run(), Events{});
  // The pending bits must survive an empty run, or the next run with vertices would skip
  // validation.
  EXPECT_EQ(tnl->pending_state, ~0u);
}

uint32_t changed_inputs_seen = 0;
// Copies changed_inputs during validation, because the runner has cleared it again by the time the
// run returns.
void watch_validate(gl_context *ctx, tnl_stage_desc *) { changed_inputs_seen = tnl_context(ctx)->changed_inputs; }
const tnl_stage_desc stage_watch = {"watch", nullptr, nullptr, nullptr, watch_validate, TnlTest::record_run};

TEST_F(PipelineTest, ValidationHappensOnceAfterEachChange) {
  const tnl_stage_desc *const list[] = {&stage_a, &stage_b, &stage_c, &stage_watch, nullptr};
  load(list);
  bind_vertices(3);
  // "validate watch" is missing because watch_validate adds no event.
  const Events validate_and_run = {"validate a", "validate b", "run a", "run b", "run c", "run watch"};
  const Events run_only = {"run a", "run b", "run c", "run watch"};
  EXPECT_EQ(run(), validate_and_run);
  EXPECT_EQ(tnl->pending_state, 0u);
  EXPECT_EQ(run(), run_only);

  const struct {
    const char *what;
    std::function<void()> change;
    uint32_t changed_inputs;
  } changes[] = {
      {"a state change", [&] { _tnl_note_state_change(ctx, _NEW_LINE); }, 0},
      {"the colour stride",
       [&] {
         // The changed vector is a copy, so the other slots, which share input, keep their stride.
         // The runner finds the difference by itself: nobody reports it, and slot 3 gives bit 1 <<
         // 3 = 0x8.
         colour = input;
         colour.stride = 0;
         tnl->VB.InputPtr[3] = &colour;
       },
       0x8},
      {"the texture size",
       [&] {
         colour = input;
         colour.size = 2;
         tnl->VB.InputPtr[8] = &colour;
       },
       0x100},
  };
  for (const auto &c : changes) {
    c.change();
    // Poisoned first, so an expected 0 proves that validation really stored it.
    changed_inputs_seen = ~0u;
    EXPECT_EQ(run(), validate_and_run) << c.what;
    EXPECT_EQ(changed_inputs_seen, c.changed_inputs) << c.what;
    EXPECT_EQ(tnl->changed_inputs, 0u);
    EXPECT_EQ(run(), run_only) << c.what;
    // Restoring the pointers is itself a change of stride or size, so the extra run absorbs it
    // before the next case.
    tnl->VB.InputPtr[3] = tnl->VB.InputPtr[8] = &input;
    run();
  }
}

TEST_F(PipelineTest, SlotsAboveTwentySevenAreNotWatched) {
  load(three_stages);
  bind_vertices(2);
  run();
  colour = input;
  colour.stride = 4;
  // A different stride in slot 28 goes unnoticed, while the same vector in slot 27 below triggers
  // validation.
  tnl->VB.InputPtr[28] = &colour;
  EXPECT_EQ(run(), (Events{"run a", "run b", "run c"}));
  tnl->VB.InputPtr[27] = &colour;
  EXPECT_EQ(run()[0], "validate a");
}

TEST_F(PipelineTest, ValidationResetsTheVertexEmitters) {
  load(three_stages);
  bind_vertices(1);
  // Installs concrete functions first, so the choosers seen after the run must have been put there
  // by validation.
  tnl->layout.emit_fn = _tnl_emit_vertices_any_layout;
  tnl->layout.interp_fn = _tnl_interp_any_layout;
  run();
  EXPECT_EQ(tnl->layout.emit_fn, _tnl_pick_emit_function);
  EXPECT_EQ(tnl->layout.interp_fn, _tnl_pick_interp_function);
  EXPECT_EQ(tnl->layout.copy_pv_fn, _tnl_pick_copy_pv_function);
}

TEST_F(PipelineTest, AStageReturningFalseEndsTheRun) {
  const tnl_stage_desc *const list[] = {&stage_b, &stage_stop, &stage_c, nullptr};
  load(list);
  bind_vertices(1);
  // The list ends at "run stop": stage_c comes later and is not run, although validation had
  // already been done for the stages.
  EXPECT_EQ(run(), (Events{"validate b", "run b", "run stop"}));
}

// ---- derived decisions ----

TEST_F(PipelineTest, FogPerVertexDecision) {
  gl_program *fp = ctx->FragmentProgram.Current;
  // The table spells out the rule. A fragment program rules out fog per vertex. Otherwise fog is
  // per pixel when that is permitted and either the hint is GL_NICEST or vertex fog is forbidden;
  // in the remaining cases, including both forbidden, it is per vertex.
  const struct {
    bool vertex_permitted, pixel_permitted;
    GLenum hint;
    bool fragment_program;
    bool per_vertex;
  } cases[] = {
      {true, true, GL_DONT_CARE, false, true},   {true, true, GL_NICEST, false, false},
      {false, true, GL_FASTEST, false, false},   {false, false, GL_NICEST, false, true},
      {true, false, GL_NICEST, false, true},     {true, true, GL_DONT_CARE, true, false},
      {false, false, GL_DONT_CARE, true, false},
  };
  for (const auto &c : cases) {
    // Hint and program are written directly, so the two setters below must come afterwards: they
    // recompute the decision from them.
    ctx->Hint.Fog = c.hint;
    ctx->FragmentProgram._Current = c.fragment_program ? fp : nullptr;
    _tnl_set_pixel_fog_permitted(ctx, c.pixel_permitted);
    _tnl_set_vertex_fog_permitted(ctx, c.vertex_permitted);
    EXPECT_EQ(tnl->fog_per_vertex, c.per_vertex) << c.vertex_permitted << c.pixel_permitted << c.hint;
    // Only hint and program changes recompute it.
    ctx->Hint.Fog = c.hint == GL_NICEST ? GL_FASTEST : GL_NICEST;
    _tnl_note_state_change(ctx, _NEW_FOG | _NEW_LIGHT);
    EXPECT_EQ(tnl->fog_per_vertex, c.per_vertex);
    // The original hint is back before _NEW_HINT is reported, so the recomputed decision must
    // equal the first one.
    ctx->Hint.Fog = c.hint;
    _tnl_note_state_change(ctx, _NEW_HINT);
    EXPECT_EQ(tnl->fog_per_vertex, c.per_vertex);
  }
  ctx->FragmentProgram._Current = nullptr;
}

TEST_F(PipelineTest, StateChangesAccumulateUntilTheNextRun) {
  load(three_stages);
  bind_vertices(1);
  run();
  _tnl_note_state_change(ctx, _NEW_LIGHT);
  _tnl_note_state_change(ctx, _NEW_FOG);
  // Bits are combined with OR and wait for the next run.
  EXPECT_EQ(tnl->pending_state, _NEW_LIGHT | _NEW_FOG);
  _tnl_invalidate_everything(ctx);
  EXPECT_EQ(tnl->pending_state, ~0u);
}

// The shift is done in 64 bits to match needed_attribs; shifting a plain int by 32 or more would
// be undefined.
constexpr uint64_t bit(unsigned attrib) { return uint64_t{1} << attrib; }

TEST_F(PipelineTest, NeededAttributesFollowTheState) {
  gl_program *fp = ctx->FragmentProgram.Current;
  gl_program *vp = ctx->VertexProgram.Current;
  // Slots 0 and 3 are needed in the default state; a fragment program that doesn't read the colour
  // drops slot 3.
  const uint64_t base = bit(0) | bit(3);
  ctx->Polygon.FrontMode = ctx->Polygon.BackMode = GL_FILL;  // the GL defaults
  const struct {
    const char *what;
    std::function<void()> set;
    uint64_t needed;
  } cases[] = {
      {"nothing", [] {}, base},
      {"separate specular",
       [&] {
         ctx->Light.Enabled = 1;
         ctx->Light.Model.ColorControl = GL_SEPARATE_SPECULAR_COLOR;
       },
       base | bit(4)},
      {"single colour lighting",
       [&] {
         ctx->Light.Enabled = 1;
         ctx->Light.Model.ColorControl = GL_SINGLE_COLOR;
       },
       base},
      {"colour sum", [&] { ctx->Fog.ColorSumEnabled = 1; }, base | bit(4)},
      {"texture units 0 and 5",
       [&] {
         // Any nonzero enable mask counts, and unit n asks for slot 8 + n: units 0 and 5 give
         // slots 8 and 13.
         ctx->Texture.Unit[0].Enabled = 0x20;
         ctx->Texture.Unit[5].Enabled = 1;
       },
       base | bit(8) | bit(13)},
      {"fog", [&] { ctx->Fog.Enabled = 1; }, base | bit(5)},
      {"unfilled back faces", [&] { ctx->Polygon.BackMode = GL_LINE; }, base | bit(7)},
      {"feedback", [&] { ctx->RenderMode = GL_FEEDBACK; }, base | bit(8)},
      {"point attenuation", [&] { ctx->Point._Attenuated = 1; }, base | bit(TNL_ATTRIB_POINTSIZE)},
      {"program point size",
       [&] {
         ctx->VertexProgram._Current = vp;
         ctx->VertexProgram.PointSizeEnabled = 1;
         vp->OutputsWritten = 0x1;
       },
       base | bit(TNL_ATTRIB_POINTSIZE)},
      // The size of fixed function is glPointSize's: nothing to carry.
      {"program point size without a program", [&] { ctx->VertexProgram.PointSizeEnabled = 1; }, base},
      // A program's generic output 0 and point size both.
      {"a program's point size beside its generic output 0",
       [&] {
         ctx->VertexProgram._Current = vp;
         ctx->VertexProgram.PointSizeEnabled = 1;
         // Output bit 0 is the point size and has its own slot, so it must not be confused with
         // generic output 0 at bit 16.
         vp->OutputsWritten = bit(16) | 0x1;
       },
       base | bit(16) | bit(TNL_ATTRIB_POINTSIZE)},
      {"fragment program without colour",
       [&] {
         ctx->FragmentProgram._Current = fp;
         fp->InputsRead = 0;
       },
       bit(0)},
      {"fragment program reading colours, fog and texcoord 2",
       [&] {
         ctx->FragmentProgram._Current = fp;
         // The read bits are numbered differently from the slots: texture coordinate 2 is bit 4 +
         // 2 = 6 here and slot 8 + 2 = 10 in the needed set.
         fp->InputsRead = 0x2 | 0x4 | 0x8 | (1u << 6);
       },
       base | bit(4) | bit(5) | bit(10)},
      {"fragment program with a fog option",
       [&] {
         ctx->FragmentProgram._Current = fp;
         fp->InputsRead = 0x2;
         // The cast reaches the enclosing record, which requires the gl_program to sit at its
         // start. The fog option asks for slot 5 although InputsRead doesn't mention fog.
         reinterpret_cast<fragment_program_record *>(fp)->FogOption = GL_EXP;
       },
       base | bit(5)},
      {"the texture-environment program's secondary colour does not count",
       [&] {
         // Making both pointers equal is what marks the program as the generated one; its
         // secondary colour bit 0x4 then adds nothing.
         ctx->FragmentProgram._Current = ctx->FragmentProgram._TexEnvProgram = fp;
         fp->InputsRead = 0x6;
       },
       base},
      {"vertex program writing generic 5 and reading secondary colour",
       [&] {
         ctx->VertexProgram._Current = vp;
         vp->OutputsWritten = bit(21) | 0x1;
         vp->InputsRead = 0x10;
       },
       base | bit(4) | bit(21)},
      {"the generated vertex program's inputs do not count",
       [&] {
         // The same comparison for vertex programs: input bit 0x10 would add slot 4 if the program
         // were the application's own.
         ctx->VertexProgram._Current = ctx->VertexProgram._TnlProgram = vp;
         vp->InputsRead = 0x10;
       },
       base},
  };
  for (const auto &c : cases) {
    c.set();
    // The cases write the context directly, so this call is what makes the record look at them.
    _tnl_note_state_change(ctx, _NEW_TEXTURE);  // any bits rebuild the set
    EXPECT_EQ(tnl->needed_attribs, c.needed) << c.what;
    // Back to the default state.
    ctx->Light.Enabled = 0;
    ctx->Fog.ColorSumEnabled = ctx->Fog.Enabled = 0;
    ctx->Texture.Unit[0].Enabled = ctx->Texture.Unit[5].Enabled = 0;
    ctx->Polygon.BackMode = GL_FILL;
    ctx->RenderMode = GL_RENDER;
    ctx->Point._Attenuated = 0;
    ctx->VertexProgram._Enabled = ctx->VertexProgram.PointSizeEnabled = 0;
    ctx->FragmentProgram._Current = ctx->FragmentProgram._TexEnvProgram = nullptr;
    ctx->VertexProgram._Current = ctx->VertexProgram._TnlProgram = nullptr;
    fp->InputsRead = 0;
    reinterpret_cast<fragment_program_record *>(fp)->FogOption = 0;
    vp->InputsRead = 0;
    vp->OutputsWritten = 0;
  }
}

TEST_F(PipelineTest, ProjectedCoordinateRequest) {
  // True is the value from creation, so the test switches it off first to make both directions
  // visible.
  _tnl_request_projected_coords(ctx, false);
  EXPECT_FALSE(tnl->want_projected_coords);
  _tnl_request_projected_coords(ctx, true);
  EXPECT_TRUE(tnl->want_projected_coords);
}

}  // namespace
