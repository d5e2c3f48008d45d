// Program objects: creation per target, reference counting, the context's
// program state and the shared defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "main/hash.h"
#include "program/atifragshader.h"
#include "program/prog_cache.h"
#include "program/prog_parameter.h"
#include "program/program_fixture.h"

namespace {

using program_test::deleted_programs;
using program_test::ProgramTest;

// Calls the constructor directly rather than through the driver hook, and destroys each program
// the same way, so the recording list plays no part here.
TEST_F(ProgramTest, NewProgramPerTarget) {
  struct {
    GLenum target;
    GLenum stored_target;
  } const cases[] = {
      {GL_VERTEX_PROGRAM_ARB, GL_VERTEX_PROGRAM_ARB},     {GL_VERTEX_STATE_PROGRAM_NV, GL_VERTEX_STATE_PROGRAM_NV},
      {GL_FRAGMENT_PROGRAM_ARB, GL_FRAGMENT_PROGRAM_ARB}, {GL_FRAGMENT_PROGRAM_NV, GL_FRAGMENT_PROGRAM_NV},
      {GL_GEOMETRY_PROGRAM_NV, GL_GEOMETRY_PROGRAM_NV},
  };
  for (const auto &c : cases) {
    gl_program *prog = _vorn_new_program(ctx(), c.target, 42);
    ASSERT_NE(prog, nullptr) << std::hex << c.target;
    EXPECT_EQ(prog->Target, c.stored_target);
    EXPECT_EQ(prog->Id, 42u);
    EXPECT_EQ(prog->RefCount, 1);
    EXPECT_EQ(prog->Format, static_cast<GLenum>(GL_PROGRAM_FORMAT_ASCII_ARB));
    EXPECT_TRUE(prog->Resident);
    EXPECT_EQ(prog->Instructions, nullptr);
    EXPECT_EQ(prog->String, nullptr);
    // Each sampler starts out mapped to the unit of the same number.
    for (unsigned i = 0; i < MAX_SAMPLERS; ++i)
      EXPECT_EQ(prog->SamplerUnits[i], i);
    _vorn_destroy_program(ctx(), prog);
  }
}

TEST_F(ProgramTest, NewProgramRefusesOtherTargets) {
  // Capture has to start before the call, since the refusal is reported on stderr as well as by
  // the null result.
  testing::internal::CaptureStderr();
  EXPECT_EQ(_vorn_new_program(ctx(), GL_TEXTURE_2D, 1), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("bad target in _vorn_new_program"), std::string::npos);
}

TEST_F(ProgramTest, SetupClearsTheHeadOfACallersRecord) {
  fragment_program_record record;
  // Filling the record with a non-zero pattern first means a field that setup fails to write shows
  // up as garbage instead of passing as zero by luck.
  std::memset(&record, 0xA5, sizeof record);
  EXPECT_EQ(_vorn_setup_fragment_program(ctx(), &record, GL_FRAGMENT_PROGRAM_ARB, 3), &record.Base);
  EXPECT_EQ(record.Base.RefCount, 1);
  EXPECT_EQ(record.Base.Parameters, nullptr);
  EXPECT_EQ(record.Base.NumInstructions, 0u);
  EXPECT_EQ(record.Base.SamplerUnits[15], 15u);
  // A null record passes through as a null result, for the common setup as well as the vertex one.
  EXPECT_EQ(_vorn_setup_program_record(ctx(), nullptr, GL_FRAGMENT_PROGRAM_ARB, 3), nullptr);
  EXPECT_EQ(_vorn_setup_vertex_program(ctx(), nullptr, GL_VERTEX_PROGRAM_ARB, 3), nullptr);
}

// Follows two programs through one slot. Each starts with the count of 1 that make() hands to the
// test, and the slot adds its own on top.
TEST_F(ProgramTest, ReferenceCounting) {
  gl_program *a = make();
  gl_program *b = make();
  gl_program *slot = nullptr;

  _vorn_reference_program(ctx(), &slot, a);
  EXPECT_EQ(a->RefCount, 2);
  _vorn_reference_program(ctx(), &slot, a);  // already held: unchanged
  EXPECT_EQ(a->RefCount, 2);

  unref(a);  // the creator's reference
  EXPECT_TRUE(deleted_programs().empty());

  // Retargeting the slot gives b its second reference and takes a from 1 to 0, which runs the
  // delete hook.
  _vorn_reference_program(ctx(), &slot, b);  // last reference to a
  EXPECT_EQ(slot, b);
  EXPECT_EQ(b->RefCount, 2);
  ASSERT_EQ(deleted_programs().size(), 1u);
  // The hook has already destroyed a, so only its address is compared and it must not be
  // dereferenced.
  EXPECT_EQ(deleted_programs()[0], a);

  // This takes b from 2 to 1, leaving the slot as sole holder; clearing the slot then deletes it.
  unref(b);
  _vorn_reference_program(ctx(), &slot, nullptr);
  EXPECT_EQ(slot, nullptr);
  ASSERT_EQ(deleted_programs().size(), 2u);
  EXPECT_EQ(deleted_programs()[1], b);
}

TEST_F(ProgramTest, DestroyFreesEverythingTheProgramOwns) {
  gl_program *prog = make();
  // The strings are heap copies because the program takes ownership of them and frees them; a
  // literal could not be handed over.
  prog->String = strdup("!!ARBfp1.0\nEND\n");
  // Must come before Comment and Data are set, because it replaces the whole instruction array.
  program_test::set_instructions(prog, 2);
  prog->Instructions[0].Comment = strdup("comment");
  prog->Instructions[0].Data = strdup("data");
  prog->Parameters = _vorn_create_parameter_list();
  prog->Varying = _vorn_create_parameter_list();
  prog->Attributes = _vorn_create_parameter_list();
  unref(prog);  // leak checking shows anything left behind
  EXPECT_EQ(deleted_programs().size(), 1u);
}

TEST_F(ProgramTest, DummyProgramIsNeverFreed) {
  // Destroying the dummy must leave it intact, as the same object goes into the name table next
  // and is looked up again.
  _vorn_destroy_program(ctx(), &_vorn_dummy_program);
  _vorn_HashInsert(ctx()->Shared->Programs, 7, &_vorn_dummy_program);
  EXPECT_EQ(_vorn_find_program_by_id(ctx(), 7), &_vorn_dummy_program);
  // Deleting the context empties the name table without freeing the dummy.
}

TEST_F(ProgramTest, FindProgramById) {
  gl_program *prog = make(GL_VERTEX_PROGRAM_ARB, 5);
  // The table takes over the count from make(), which is why the test never calls unref on this
  // program.
  _vorn_HashInsert(ctx()->Shared->Programs, 5, prog);
  EXPECT_EQ(_vorn_find_program_by_id(ctx(), 5), prog);
  EXPECT_EQ(_vorn_find_program_by_id(ctx(), 6), nullptr);
  EXPECT_EQ(_vorn_find_program_by_id(ctx(), 0), nullptr);  // 0 never names a program
  // The table's program goes when the share group does.
}

TEST_F(ProgramTest, ContextStartsOnTheSharedDefaults) {
  const gl_shared_objects *shared = ctx()->Shared;
  ASSERT_NE(shared->DefaultVertexProgram, nullptr);
  ASSERT_NE(shared->DefaultFragmentProgram, nullptr);
  EXPECT_EQ(shared->DefaultVertexProgram->Target, static_cast<GLenum>(GL_VERTEX_PROGRAM_ARB));
  EXPECT_EQ(shared->DefaultFragmentProgram->Target, static_cast<GLenum>(GL_FRAGMENT_PROGRAM_ARB));
  EXPECT_EQ(shared->DefaultVertexProgram->Id, 0u);

  EXPECT_EQ(ctx()->VertexProgram.Current, shared->DefaultVertexProgram);
  EXPECT_EQ(ctx()->FragmentProgram.Current, shared->DefaultFragmentProgram);
  // The count of 2 holds only while no second context shares the group; each further one adds 1.
  EXPECT_EQ(shared->DefaultVertexProgram->RefCount, 2);  // the share group and the context
  EXPECT_EQ(shared->DefaultFragmentProgram->RefCount, 2);
  EXPECT_EQ(ctx()->GeometryProgram.Current, nullptr);
  EXPECT_EQ(ctx()->ATIFragmentShader.Current, shared->DefaultFragmentShader);
  EXPECT_EQ(shared->DefaultFragmentShader->RefCount, 2);

  EXPECT_FALSE(ctx()->VertexProgram.Enabled);
  EXPECT_FALSE(ctx()->VertexProgram.PointSizeEnabled);
  EXPECT_FALSE(ctx()->VertexProgram.TwoSideEnabled);
  EXPECT_FALSE(ctx()->FragmentProgram.Enabled);
  EXPECT_FALSE(ctx()->GeometryProgram.Enabled);
  EXPECT_FALSE(ctx()->ATIFragmentShader.Enabled);
  for (unsigned i = 0; i < MAX_NV_TRACKED_MATRICES; ++i) {
    EXPECT_EQ(ctx()->VertexProgram.TrackMatrix[i], static_cast<GLenum>(GL_NONE));
    EXPECT_EQ(ctx()->VertexProgram.TrackMatrixTransform[i], static_cast<GLenum>(GL_IDENTITY_NV));
  }
  EXPECT_NE(ctx()->VertexProgram.Cache, nullptr);
  EXPECT_NE(ctx()->FragmentProgram.Cache, nullptr);
  EXPECT_NE(ctx()->GeometryProgram.Cache, nullptr);
  // With no error recorded the position is -1 and the string is empty but not null.
  EXPECT_EQ(ctx()->Program.ErrorPos, -1);
  EXPECT_STREQ(ctx()->Program.ErrorString, "");
}

TEST_F(ProgramTest, SharingContextsCountTheDefaults) {
  // Passing ctx() as the share context makes both use one share group, so each default gains a
  // third reference.
  core_test::context_ptr second = core_test::make_context(visual_, ctx(), program_test::recording_hooks());
  ASSERT_NE(second, nullptr);
  gl_shared_objects *shared = ctx()->Shared;
  EXPECT_EQ(second->VertexProgram.Current, shared->DefaultVertexProgram);
  EXPECT_EQ(shared->DefaultVertexProgram->RefCount, 3);
  EXPECT_EQ(shared->DefaultFragmentShader->RefCount, 3);
  // Dropping the second context gives back only its own references. The share group lives on
  // through the first context, so no program is deleted.
  second.reset();
  EXPECT_EQ(shared->DefaultVertexProgram->RefCount, 2);
  EXPECT_EQ(shared->DefaultFragmentShader->RefCount, 2);
  EXPECT_TRUE(deleted_programs().empty());
}

TEST_F(ProgramTest, AdoptingAnotherShareGroupRebindsTheDefaults) {
  core_test::context_ptr other = core_test::make_context(visual_, nullptr, program_test::recording_hooks());
  ASSERT_NE(other, nullptr);
  // The old defaults are noted before adoption, because afterwards ctx()->Shared points at the
  // other group and these programs are destroyed.
  gl_program *old_vertex = ctx()->Shared->DefaultVertexProgram;
  gl_program *old_fragment = ctx()->Shared->DefaultFragmentProgram;
  gl_program *geometry = make(GL_GEOMETRY_PROGRAM_NV);
  _vorn_reference_program(ctx(), &ctx()->GeometryProgram.Current, geometry);
  // Leaves the binding as the only holder, so unbinding during adoption must delete the geometry
  // program.
  unref(geometry);

  ASSERT_TRUE(_vorn_adopt_shared_objects(ctx(), other.get()));
  gl_shared_objects *shared = other->Shared;
  EXPECT_EQ(ctx()->VertexProgram.Current, shared->DefaultVertexProgram);
  EXPECT_EQ(ctx()->FragmentProgram.Current, shared->DefaultFragmentProgram);
  EXPECT_EQ(ctx()->GeometryProgram.Current, nullptr);
  EXPECT_EQ(ctx()->ATIFragmentShader.Current, shared->DefaultFragmentShader);
  // One reference each for the share group, the other context and the adopting one.
  EXPECT_EQ(shared->DefaultVertexProgram->RefCount, 3);
  EXPECT_EQ(shared->DefaultFragmentShader->RefCount, 3);
  // The bound geometry program and the old group's defaults are gone.
  ASSERT_EQ(deleted_programs().size(), 3u);
  // The geometry program has to go first, while the two old defaults may follow in either order
  // and are therefore searched for.
  EXPECT_EQ(deleted_programs()[0], geometry);
  EXPECT_NE(std::find(deleted_programs().begin(), deleted_programs().end(), old_vertex), deleted_programs().end());
  EXPECT_NE(std::find(deleted_programs().begin(), deleted_programs().end(), old_fragment), deleted_programs().end());
  // Without this, the local variable would be destroyed at the end of the test body, ahead of the
  // context that TearDown resets.
  ctx_.reset();  // before other, which owns the share group now
}

TEST_F(ProgramTest, ReleaseDropsCurrentProgramsAndCachedOnes) {
  gl_program *cached = make(GL_VERTEX_PROGRAM_ARB);
  const uint32_t key[11] = {1, 2, 3};
  // The cache takes over the creator's count: the test never drops cached itself, yet releasing
  // the state deletes it. The key is 11 words, with those after the first three zero.
  _vorn_program_cache_store(ctx(), ctx()->VertexProgram.Cache, key, sizeof key, cached);
  gl_program *bound = make(GL_VERTEX_PROGRAM_ARB);
  // Binding replaces the default vertex program, whose count falls from 2 to 1. Once the creator's
  // count is dropped as well, the binding alone keeps bound alive.
  _vorn_reference_program(ctx(), &ctx()->VertexProgram.Current, bound);
  unref(bound);

  _vorn_release_program_state(ctx());
  EXPECT_EQ(ctx()->VertexProgram.Current, nullptr);
  EXPECT_EQ(ctx()->FragmentProgram.Current, nullptr);
  EXPECT_EQ(ctx()->ATIFragmentShader.Current, nullptr);
  EXPECT_EQ(ctx()->VertexProgram.Cache, nullptr);
  EXPECT_EQ(ctx()->Program.ErrorString, nullptr);
  ASSERT_EQ(deleted_programs().size(), 2u);
  // The order shows that the current vertex program is let go before the cache is emptied.
  EXPECT_EQ(deleted_programs()[0], bound);
  EXPECT_EQ(deleted_programs()[1], cached);
  // Only the share group's own reference is left on each default.
  EXPECT_EQ(ctx()->Shared->DefaultVertexProgram->RefCount, 1);
  EXPECT_EQ(ctx()->Shared->DefaultFragmentShader->RefCount, 1);
  // Context deletion releases again: every slot is already empty.
}

TEST_F(ProgramTest, ReleaseFreesAnAtiShaderNobodyElseHolds) {
  ati_fragment_shader_object *shader = _vorn_create_ati_fragment_shader(ctx(), 9);
  // A reference to the context's slot, not a copy, so the assignment below rebinds it and the last
  // check sees what release wrote there.
  ati_fragment_shader_object *&current = ctx()->ATIFragmentShader.Current;
  // The slot is overwritten by hand, so the default's count must be lowered by hand too. It goes
  // from 2 to 1 and the share group still holds it.
  current->RefCount--;  // what binding another shader does to the default
  current = shader;     // held by the binding alone (count 1)
  _vorn_release_program_state(ctx());
  EXPECT_EQ(current, nullptr);  // freed: leak checking would show it otherwise
}

// The cases run in turn on one context, so each call also replaces the string stored by the one
// before. Null text is stored as an empty string, so ErrorString can be read without a null check.
TEST_F(ProgramTest, RecordProgramError) {
  struct {
    GLint position;
    const char *text;
    const char *stored;
  } const cases[] = {
      {12, "line 1, char 13: error: bad\n", "line 1, char 13: error: bad\n"},
      {-1, nullptr, ""},
      {3, "", ""},
  };
  for (const auto &c : cases) {
    _vorn_record_program_error(ctx(), c.position, c.text);
    EXPECT_EQ(ctx()->Program.ErrorPos, c.position);
    ASSERT_NE(ctx()->Program.ErrorString, nullptr);
    EXPECT_STREQ(ctx()->Program.ErrorString, c.stored);
    EXPECT_NE(ctx()->Program.ErrorString, c.text);  // a copy
  }
}

}  // namespace

namespace {

// A NewProgram hook that fails for one target only. Other targets still get a real program, so
// context creation gets part of the way before it fails.
gl_program *no_fragment_programs(gl_context *ctx, GLenum target, GLuint id) {
  return target == GL_FRAGMENT_PROGRAM_ARB ? nullptr : _vorn_new_program(ctx, target, id);
}

// Uses plain TEST because the fixture's SetUp insists on a working context. The recording list is
// shared by the whole test binary, so it is cleared by hand here.
TEST(SharedPrograms, ContextCreationFailsWithoutADefaultProgram) {
  gl_driver_hooks hooks = program_test::recording_hooks();
  hooks.NewProgram = no_fragment_programs;
  program_test::deleted_programs().clear();
  const gl_visual_config visual = core_test::make_visual(24, 8);
  EXPECT_EQ(core_test::make_context(visual, nullptr, hooks), nullptr);
  // The default vertex program made before the failure is released again.
  EXPECT_EQ(program_test::deleted_programs().size(), 1u);
}

}  // namespace
