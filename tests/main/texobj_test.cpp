// Texture objects: entry points, references and deletion while bound, the
// shared lock, completeness and the fallback texture.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "main/framebuffer.h"
#include "main/hash.h"
#include "main/state_modules.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "state_test_context.h"

namespace {

// Pointers are pushed before the record is freed and may dangle afterwards, so they are only ever
// compared by address and never followed.
std::vector<const gl_texture_record *> deleted;
int bind_calls = 0;

// Stands in for the driver's delete hook. It notes the address and then chains to the default
// deleter, so a test sees the deletion and the record is still freed.
void record_delete(gl_context *ctx, gl_texture_record *tex) {
  deleted.push_back(tex);
  _vorn_default_delete_texture(ctx, tex);
}
void record_bind(gl_context *, GLenum, gl_texture_record *) { bind_calls++; }

// Fixture that puts recording hooks into the context's driver table. The tests call the real entry
// points and then look at two things: the hook records, and the reference counts and bindings in
// the context itself.
class TextureObjects : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    // The records are file-level globals and outlive a test, so every test has to start with them
    // empty and at zero.
    deleted.clear();
    bind_calls = 0;
    ctx->Driver.DeleteTexture = record_delete;
    ctx->Driver.BindTexture = record_bind;
  }

  GLuint gen() {
    GLuint name = 0;
    _vorn_GenTextures(1, &name);
    return name;
  }
  // Reads the unit's binding slot directly, so no reference is taken. The target must be one that
  // has an index, because the result is used as a subscript unchecked.
  gl_texture_record *bound(GLenum target, unsigned unit = 0) {
    return ctx->Texture.Unit[unit].CurrentTex[_vorn_texture_target_index(target)];
  }
  // Works for a record that is already freed, since it compares addresses and does not look
  // inside.
  bool was_deleted(const gl_texture_record *tex) {
    for (const gl_texture_record *d : deleted)
      if (d == tex)
        return true;
    return false;
  }
};

TEST_F(TextureObjects, EveryEntryPointRefusesInsideBeginEnd) {
  GLuint names[1] = {0};
  GLfloat priorities[1] = {0.5f};
  GLboolean residences[1];
  // The two queries also check their return value inside the call, because a refused query must
  // answer GL_FALSE as well as raise the error.
  const std::vector<std::function<void()>> calls = {
      [&] { _vorn_GenTextures(1, names); },
      [&] { _vorn_BindTexture(GL_TEXTURE_2D, 1); },
      [&] { _vorn_DeleteTextures(1, names); },
      [&] { EXPECT_EQ(_vorn_IsTexture(1), GL_FALSE); },
      [&] { _vorn_PrioritizeTextures(1, names, priorities); },
      [&] { EXPECT_EQ(_vorn_AreTexturesResident(1, names, residences), GL_FALSE); },
  };
  begin_primitive();
  for (const auto &call : calls)
    expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", call);
  end_primitive();
  // Still zero, so the refused glGenTextures wrote nothing to the caller's array.
  EXPECT_EQ(names[0], 0u);
}

// Generated names are taken but have no object until their first bind,
// which makes it for the bound target; deleting a name never bound frees it.
TEST_F(TextureObjects, GeneratedNamesAreTexturesOnlyOnceBound) {
  // The null array shows that the count is rejected before the array is touched.
  expect_error(GL_INVALID_VALUE, "glGenTextures", [&] { _vorn_GenTextures(-1, nullptr); });
  GLuint names[3] = {};
  _vorn_GenTextures(3, names);
  EXPECT_NE(names[0], 0u);
  EXPECT_EQ(names[1], names[0] + 1);
  EXPECT_EQ(names[2], names[0] + 2);
  // The name is reserved in the table, yet the finder reports no object for it. The raw hash
  // lookup further down does return an entry for a reserved name, so the two lookups must not be
  // swapped for each other.
  EXPECT_EQ(_vorn_find_texture_object(ctx, names[1]), nullptr);
  EXPECT_EQ(_vorn_IsTexture(names[1]), GL_FALSE);
  // If the first call returned 1, 2 and 3, this one has to return 4, although none of the three
  // has an object yet.
  EXPECT_EQ(gen(), names[2] + 1) << "generated names stay taken";
  _vorn_BindTexture(GL_TEXTURE_3D, names[1]);
  EXPECT_EQ(_vorn_IsTexture(names[1]), GL_TRUE);
  gl_texture_record *tex = _vorn_find_texture_object(ctx, names[1]);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->Target, static_cast<GLenum>(GL_TEXTURE_3D));
  EXPECT_EQ(tex->RefCount, 2) << "the name table's and the unit's";
  _vorn_DeleteTextures(1, &names[0]);
  EXPECT_EQ(_vorn_HashLookup(ctx->Shared->TexObjects, names[0]), nullptr) << "the name is free again";
  EXPECT_NE(_vorn_HashLookup(ctx->Shared->TexObjects, names[2]), nullptr) << "the others stay taken";
  EXPECT_EQ(_vorn_IsTexture(0), GL_FALSE);
  EXPECT_EQ(_vorn_IsTexture(names[2] + 100), GL_FALSE);
  // Deleting a name that was never bound frees only the name, so the driver's delete hook is not
  // reached.
  EXPECT_EQ(deleted.size(), 0u);
}

TEST_F(TextureObjects, BindTakesEachTargetIndexAndRejectsOthers) {
  // The order of the indices is fixed here: the same index selects the slot in a unit's CurrentTex
  // and the default object in the shared DefaultTex.
  const struct {
    GLenum target;
    unsigned index;
  } targets[] = {
      {GL_TEXTURE_2D_ARRAY_EXT, 0}, {GL_TEXTURE_1D_ARRAY_EXT, 1}, {GL_TEXTURE_CUBE_MAP, 2}, {GL_TEXTURE_3D, 3},
      {GL_TEXTURE_RECTANGLE, 4},    {GL_TEXTURE_2D, 5},           {GL_TEXTURE_1D, 6},
  };
  for (const auto &t : targets) {
    SCOPED_TRACE(t.target);
    EXPECT_EQ(_vorn_texture_target_index(t.target), int(t.index));
    EXPECT_EQ(bound(t.target), ctx->Shared->DefaultTex[t.index]);
    // A separate name per target, for example 105 for GL_TEXTURE_2D, makes each bind create a new
    // object and avoids a target mismatch with an earlier round.
    const GLuint name = 100 + t.index;
    _vorn_BindTexture(t.target, name);
    gl_texture_record *tex = _vorn_find_texture_object(ctx, name);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->Target, t.target);
    EXPECT_EQ(bound(t.target), tex);
    EXPECT_EQ(tex->RefCount, 2);  // name table and unit
    // Binding zero puts the default object back in the slot and drops the unit's reference, which
    // leaves the one held by the name table.
    _vorn_BindTexture(t.target, 0);
    EXPECT_EQ(bound(t.target), ctx->Shared->DefaultTex[t.index]);
    EXPECT_EQ(tex->RefCount, 1);
  }
  // A single cube face and a proxy are targets for specifying images, not for binding, so neither
  // has an index here.
  expect_error(GL_INVALID_ENUM, "glBindTexture(target)", [&] { _vorn_BindTexture(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 1); });
  expect_error(GL_INVALID_ENUM, "glBindTexture(target)", [&] { _vorn_BindTexture(GL_PROXY_TEXTURE_2D, 1); });
}

TEST_F(TextureObjects, BindToAnotherTargetIsAMismatch) {
  const GLuint name = gen();
  _vorn_BindTexture(GL_TEXTURE_RECTANGLE, name);
  gl_texture_record *tex = _vorn_find_texture_object(ctx, name);
  ASSERT_NE(tex, nullptr);
  // These values come from the rectangle target of the first bind. An ordinary target starts with
  // GL_REPEAT and a mipmap filter.
  EXPECT_EQ(tex->WrapModeS, static_cast<GLenum>(GL_CLAMP_TO_EDGE));
  EXPECT_EQ(tex->WrapModeT, static_cast<GLenum>(GL_CLAMP_TO_EDGE));
  EXPECT_EQ(tex->WrapModeR, static_cast<GLenum>(GL_CLAMP_TO_EDGE));
  EXPECT_EQ(tex->MinifyFilter, static_cast<GLenum>(GL_LINEAR));
  expect_error(GL_INVALID_OPERATION, "glBindTexture(target mismatch)", [&] { _vorn_BindTexture(GL_TEXTURE_2D, name); });
  // The failed bind must change neither side: the 2D slot keeps its default and the object keeps
  // its rectangle target.
  EXPECT_EQ(bound(GL_TEXTURE_2D), ctx->Shared->DefaultTex[TEXTURE_2D_INDEX]);
  EXPECT_EQ(tex->Target, static_cast<GLenum>(GL_TEXTURE_RECTANGLE));
}

TEST_F(TextureObjects, RebindingTheBoundObjectOfAnUnsharedStateChangesNothing) {
  // The first bind is a real change, so it flushes once, calls the driver once and flags texture
  // state. The repeat below must do none of the three.
  _vorn_BindTexture(GL_TEXTURE_2D, 5);
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(bind_calls, 1);
  EXPECT_NE(ctx->NewState & _NEW_TEXTURE, 0u);
  ctx->NewState = 0;
  _vorn_BindTexture(GL_TEXTURE_2D, 5);
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(bind_calls, 1);
  EXPECT_EQ(ctx->NewState, 0u);
  // The current unit is the one that changes.
  ctx->Texture.CurrentUnit = 2;
  // Unit 2 still holds the default, so the same name is a real change here and the driver is
  // called a second time.
  _vorn_BindTexture(GL_TEXTURE_2D, 5);
  EXPECT_EQ(bound(GL_TEXTURE_2D, 2), _vorn_find_texture_object(ctx, 5));
  EXPECT_EQ(bind_calls, 2);
}

TEST_F(TextureObjects, DeletingABoundTextureRebindsTheDefaultOnTheFirstSixteenUnits) {
  _vorn_BindTexture(GL_TEXTURE_CUBE_MAP, 7);
  gl_texture_record *tex = _vorn_find_texture_object(ctx, 7);
  // Units 15 and 16 lie on either side of the limit of sixteen units that deletion searches.
  for (unsigned u : {3u, 15u, 16u}) {
    ctx->Texture.CurrentUnit = u;
    _vorn_BindTexture(GL_TEXTURE_CUBE_MAP, 7);
  }
  // One reference from the name table and one each from units 0, 3, 15 and 16.
  EXPECT_EQ(tex->RefCount, 5);
  const uint32_t stamp = ctx->Shared->TextureStateStamp;
  ctx->NewState = 0;
  // Zero and the unknown 12345 are passed over without an error. Only 7 has an object, and the
  // shared stamp moves by one.
  const GLuint names[] = {0, 12345, 7};
  _vorn_DeleteTextures(3, names);
  EXPECT_EQ(ctx->Shared->TextureStateStamp, stamp + 1);
  EXPECT_NE(ctx->NewState & _NEW_TEXTURE, 0u);
  EXPECT_EQ(_vorn_find_texture_object(ctx, 7), nullptr);
  for (unsigned u : {0u, 3u, 15u})
    EXPECT_EQ(bound(GL_TEXTURE_CUBE_MAP, u), ctx->Shared->DefaultTex[TEXTURE_CUBE_INDEX]) << u;
  // Unit 16 keeps its binding, so the object stays alive.
  EXPECT_EQ(bound(GL_TEXTURE_CUBE_MAP, 16), tex);
  // Of the five references, the name table's and those of units 0, 3 and 15 are gone. Unit 16
  // holds the last.
  EXPECT_EQ(tex->RefCount, 1);
  EXPECT_FALSE(was_deleted(tex));
  ctx->Texture.CurrentUnit = 16;
  // Replacing the binding in unit 16 drops the last reference, and that is what finally calls the
  // delete hook.
  _vorn_BindTexture(GL_TEXTURE_CUBE_MAP, 0);
  EXPECT_TRUE(was_deleted(tex));
  // A negative count deletes nothing and is not an error.
  expect_error(GL_NO_ERROR, "", [&] { _vorn_DeleteTextures(-3, names); });
}

TEST_F(TextureObjects, DeletingAnUnboundTextureFreesItAndItsImages) {
  _vorn_BindTexture(GL_TEXTURE_2D, 9);
  gl_texture_record *tex = _vorn_find_texture_object(ctx, 9);
  gl_tex_image_record *image = _vorn_get_or_create_tex_image(ctx, tex, GL_TEXTURE_2D, 3);
  ASSERT_NE(image, nullptr);
  _vorn_init_tex_image_fields(ctx, GL_TEXTURE_2D, image, 4, 4, 1, 0, GL_RGBA, VORN_FORMAT_RGBA8888);
  // 64 bytes hold the 4 by 4 image at four bytes per texel.
  image->Data = _vorn_allocate_texture_memory(64);
  // Taking the object out of the unit first leaves the name table as its only holder, so deleting
  // the name has to free it at once.
  _vorn_BindTexture(GL_TEXTURE_2D, 0);
  const GLuint name = 9;
  _vorn_DeleteTextures(1, &name);
  EXPECT_TRUE(was_deleted(tex));  // LeakSanitizer checks the image and its data went with it
}

TEST_F(TextureObjects, DeletingATextureDetachesItFromTheUserDrawFramebuffer) {
  _vorn_BindTexture(GL_TEXTURE_2D, 4);
  gl_texture_record *tex = _vorn_find_texture_object(ctx, 4);
  gl_framebuffer_record *fb = _vorn_new_framebuffer(ctx, 77);
  ASSERT_NE(fb, nullptr);
  gl_fb_attachment_slot &slot = fb->Attachment[2];
  slot.Type = GL_TEXTURE;
  // The attachment holds a counted reference of its own, next to the name table's and the unit's.
  // Deletion has to drop all three before the object can go.
  _vorn_reference_texobj(&slot.Texture, tex);
  gl_framebuffer_record *saved = ctx->DrawBuffer;
  // Deletion looks for attachments in the current draw buffer, so the framebuffer is put there by
  // plain assignment. The old pointer goes back straight after the call, and no reference count is
  // touched by the swap.
  ctx->DrawBuffer = fb;
  const GLuint name = 4;
  _vorn_DeleteTextures(1, &name);
  ctx->DrawBuffer = saved;
  EXPECT_EQ(slot.Type, 0u);
  EXPECT_EQ(slot.Texture, nullptr);
  EXPECT_TRUE(was_deleted(tex));
  // Drops the reference the test got when it created the framebuffer.
  _vorn_reference_framebuffer(&fb, nullptr);
}

TEST_F(TextureObjects, ATextureBoundInASharingContextOutlivesItsName) {
  gl_visual_config vis{};
  ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
  // Passing ctx as the context to share with gives both the same texture names, and passing its
  // driver table gives the new context the recording hooks too.
  gl_context *other = _vorn_create_desktop_context(&vis, ctx, &ctx->Driver, nullptr);
  ASSERT_NE(other, nullptr);
  // Set by hand so that the entry points do not refuse calls on the new context as being inside
  // glBegin/glEnd.
  other->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
  _vorn_BindTexture(GL_TEXTURE_2D, 11);
  gl_texture_record *tex = _vorn_find_texture_object(ctx, 11);
  // The entry points act on the current context, so the second binding can only be made after
  // switching.
  ASSERT_TRUE(_vorn_set_current_context(other, nullptr, nullptr));
  _vorn_BindTexture(GL_TEXTURE_2D, 11);
  EXPECT_EQ(other->Texture.Unit[0].CurrentTex[TEXTURE_2D_INDEX], tex);
  ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
  const GLuint name = 11;
  _vorn_DeleteTextures(1, &name);
  EXPECT_FALSE(was_deleted(tex));
  // There were three holders: the name table and one unit in each context. Deletion removes the
  // table's and the current context's, but does not reach into the other context.
  EXPECT_EQ(tex->RefCount, 1);
  // The other context notices the change at its next lock.
  other->NewState = 0;
  _vorn_lock_shared_textures(other);
  EXPECT_NE(other->NewState & _NEW_TEXTURE, 0u);
  EXPECT_EQ(other->TextureStateTimestamp, ctx->Shared->TextureStateStamp);
  _vorn_unlock_context_textures(other);
  ASSERT_TRUE(_vorn_set_current_context(other, nullptr, nullptr));
  // The other context's unit was the last holder, so the object dies here, long after its name was
  // deleted.
  _vorn_BindTexture(GL_TEXTURE_2D, 0);
  EXPECT_TRUE(was_deleted(tex));
  ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
  _vorn_delete_context(other);
}

TEST_F(TextureObjects, AContextDestroyedWhileNotCurrentDeletesWhatItHeldLast) {
  gl_visual_config vis{};
  ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
  gl_context *other = _vorn_create_desktop_context(&vis, ctx, &ctx->Driver, nullptr);
  ASSERT_NE(other, nullptr);
  other->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
  ASSERT_TRUE(_vorn_set_current_context(other, nullptr, nullptr));
  _vorn_BindTexture(GL_TEXTURE_1D, 21);
  gl_texture_record *tex = _vorn_find_texture_object(ctx, 21);
  ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
  const GLuint name = 21;
  _vorn_DeleteTextures(1, &name);
  // No context is current during the destruction below, so the texture that only the dying context
  // still holds must be deleted without the help of a current one.
  ASSERT_TRUE(_vorn_set_current_context(nullptr, nullptr, nullptr));
  ::testing::internal::CaptureStderr();
  _vorn_delete_context(other);
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(was_deleted(tex));
  // The texture must go without this complaint, so the output is searched as well as the delete
  // record.
  EXPECT_EQ(out.find("Unable to delete texture"), std::string::npos) << out;
  ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
}

TEST_F(TextureObjects, FreeingImagesKeepsTheRecordsAndMarkingIncompleteCanRaiseState) {
  // Made directly and not through a bind, so it is in no name table and the test has to delete it
  // itself at the end.
  gl_texture_record *tex = _vorn_default_new_texture_object(ctx, 0, GL_TEXTURE_2D);
  gl_tex_image_record *image = _vorn_get_or_create_tex_image(ctx, tex, GL_TEXTURE_2D, 1);
  _vorn_init_tex_image_fields(ctx, GL_TEXTURE_2D, image, 4, 4, 1, 0, GL_RGBA, VORN_FORMAT_RGBA8888);
  image->Data = _vorn_allocate_texture_memory(64);
  _vorn_free_texobj_images(ctx, tex);
  // The image record stays in its slot with its data, size and fetch function cleared, so pointers
  // to the record remain valid.
  EXPECT_EQ(tex->Image[0][1], image);
  EXPECT_EQ(image->Data, nullptr);
  EXPECT_EQ(image->Width, 0);
  EXPECT_EQ(image->TexelFetchFloat, nullptr);

  tex->_Complete = 1;
  ctx->NewState = 0;
  // The last argument decides whether texture state is flagged. With false only the object's own
  // flag is cleared.
  _vorn_mark_texobj_incomplete(ctx, tex, false);
  EXPECT_FALSE(tex->_Complete);
  EXPECT_EQ(ctx->NewState, 0u);
  _vorn_mark_texobj_incomplete(ctx, tex, true);
  EXPECT_EQ(ctx->NewState, _NEW_TEXTURE);
  _vorn_default_delete_texture(ctx, tex);
}

TEST_F(TextureObjects, PrioritiesAreClampedAndNameZeroIsSkipped) {
  _vorn_BindTexture(GL_TEXTURE_2D, 1);
  _vorn_BindTexture(GL_TEXTURE_1D, 2);
  _vorn_BindTexture(GL_TEXTURE_3D, 3);
  // Pairs with the array below by position: 1 gets 1.5 and ends at 1.0, 2 gets -0.5 and ends at
  // 0.0, 3 keeps 0.25. The unknown 999 raises no error.
  const GLuint names[] = {1, 0, 2, 3, 999};
  const GLclampf priorities[] = {1.5f, 0.2f, -0.5f, 0.25f, 0.5f};
  ctx->NewState = 0;
  _vorn_PrioritizeTextures(5, names, priorities);
  EXPECT_EQ(_vorn_find_texture_object(ctx, 1)->Priority, 1.0f);
  EXPECT_EQ(_vorn_find_texture_object(ctx, 2)->Priority, 0.0f);
  EXPECT_EQ(_vorn_find_texture_object(ctx, 3)->Priority, 0.25f);
  // The 0.2 given for name zero must not end up on the default texture.
  EXPECT_EQ(ctx->Shared->DefaultTex[TEXTURE_2D_INDEX]->Priority, 1.0f);
  EXPECT_NE(ctx->NewState & _NEW_TEXTURE, 0u);
  expect_error(GL_INVALID_VALUE, "glPrioritizeTextures", [&] { _vorn_PrioritizeTextures(-1, names, priorities); });
}

// The hook below has no parameter for test data, so the texture it should report as absent is
// passed through this global.
gl_texture_record *not_resident = nullptr;
GLboolean query_resident(gl_context *, gl_texture_record *tex) { return tex != not_resident; }

TEST_F(TextureObjects, ResidencyIsWrittenFromTheFirstNonResidentTexture) {
  for (GLuint name : {1u, 2u, 3u})
    _vorn_BindTexture(GL_TEXTURE_2D, name);
  const GLuint names[] = {1, 2, 3};
  // 7 is neither GL_TRUE nor GL_FALSE, so an entry that was not written can be told apart.
  GLboolean residences[3] = {7, 7, 7};
  EXPECT_EQ(_vorn_AreTexturesResident(3, names, residences), GL_TRUE);  // no hook: all resident
  // When all textures are resident the answer is the return value alone and the array is left as
  // it was.
  EXPECT_EQ(residences[0], 7);
  ctx->Driver.QueryTextureResident = query_resident;
  not_resident = _vorn_find_texture_object(ctx, 2);
  EXPECT_EQ(_vorn_AreTexturesResident(3, names, residences), GL_FALSE);
  // Texture 2 is the first one absent, at position 1. The entry before it is then filled in with
  // GL_TRUE and the later ones get their own answers, giving true, false, true.
  EXPECT_EQ(residences[0], GL_TRUE);
  EXPECT_EQ(residences[1], GL_FALSE);
  EXPECT_EQ(residences[2], GL_TRUE);

  const GLuint bad[] = {1, 0};
  expect_error(GL_INVALID_VALUE, "glAreTexturesResident",
               [&] { EXPECT_EQ(_vorn_AreTexturesResident(2, bad, residences), GL_FALSE); });
  const GLuint unknown[] = {4242};
  expect_error(GL_INVALID_VALUE, "glAreTexturesResident", [&] { _vorn_AreTexturesResident(1, unknown, residences); });
  expect_error(GL_INVALID_VALUE, "glAreTexturesResident(n)", [&] { _vorn_AreTexturesResident(-1, names, residences); });
  // Without an array for the answers the result is GL_FALSE, even though texture 1 is resident.
  EXPECT_EQ(_vorn_AreTexturesResident(1, names, nullptr), GL_FALSE);
}

TEST_F(TextureObjects, ReferencesCountAndRefuseDeadObjects) {
  gl_texture_record *tex = _vorn_default_new_texture_object(ctx, 0, GL_TEXTURE_2D);
  gl_texture_record *a = nullptr, *b = nullptr;
  _vorn_reference_texobj(&a, tex);
  _vorn_reference_texobj(&b, tex);
  // The creator's own reference plus a and b.
  EXPECT_EQ(tex->RefCount, 3);
  _vorn_reference_texobj(&a, tex);  // same object: nothing
  EXPECT_EQ(tex->RefCount, 3);
  _vorn_reference_texobj(&a, nullptr);
  EXPECT_EQ(tex->RefCount, 2);
  EXPECT_EQ(a, nullptr);

  // Forced to zero to imitate an object in the middle of deletion. Taking a reference must then
  // fail with a message and leave the pointer null, or a dying object could be brought back.
  tex->RefCount = 0;  // being deleted
  ::testing::internal::CaptureStderr();
  _vorn_reference_texobj(&a, tex);
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(a, nullptr);
  EXPECT_NE(out.find("referencing deleted texture object"), std::string::npos) << out;
  // Restores the two references that are really left: the one in b and the creator's.
  tex->RefCount = 2;
  // The creator's reference had no pointer variable for the release function to clear, so this one
  // takes it over without counting again.
  gl_texture_record *owner = tex;
  _vorn_reference_texobj(&b, nullptr);
  _vorn_reference_texobj(&owner, nullptr);
  EXPECT_TRUE(was_deleted(tex));
}

TEST_F(TextureObjects, TheLockRaisesTextureStateOnlyWhenTheStampMoved) {
  ctx->NewState = 0;
  // The stamp has not moved since the context last looked, so taking the lock flags nothing.
  _vorn_lock_shared_textures(ctx);
  _vorn_unlock_context_textures(ctx);
  EXPECT_EQ(ctx->NewState, 0u);
  _vorn_begin_texture_change(ctx);
  _vorn_end_texture_change(ctx);
  // The change above moved the shared stamp. This lock sees the difference, flags texture state
  // and copies the stamp, even though the change came from the same context.
  _vorn_lock_shared_textures(ctx);
  EXPECT_EQ(ctx->NewState, _NEW_TEXTURE);
  EXPECT_EQ(ctx->TextureStateTimestamp, ctx->Shared->TextureStateStamp);
  _vorn_unlock_context_textures(ctx);
}

TEST_F(TextureObjects, NewRecordsCarryTheDefaultsAndRectanglesTheirOwn) {
  // The records live on the stack and are initialised in place. They must not go through the
  // delete function, so only their mutexes are destroyed at the end.
  gl_texture_record plain, rect;
  _vorn_init_texture_object_record(&plain, 3, GL_TEXTURE_2D);
  _vorn_init_texture_object_record(&rect, 4, GL_TEXTURE_RECTANGLE);
  EXPECT_EQ(plain.RefCount, 1);
  EXPECT_EQ(plain.Name, 3u);
  EXPECT_EQ(plain.Priority, 1.0f);
  EXPECT_EQ(plain.WrapModeS, static_cast<GLenum>(GL_REPEAT));
  EXPECT_EQ(plain.MinifyFilter, static_cast<GLenum>(GL_NEAREST_MIPMAP_LINEAR));
  EXPECT_EQ(plain.MagnifyFilter, static_cast<GLenum>(GL_LINEAR));
  EXPECT_EQ(plain.LodMin, -1000.0f);
  EXPECT_EQ(plain.LodMax, 1000.0f);
  EXPECT_EQ(plain.LevelMax, 1000);
  EXPECT_EQ(plain.CompareFunc, static_cast<GLenum>(GL_LEQUAL));
  EXPECT_EQ(plain.DepthTextureMode, static_cast<GLenum>(GL_LUMINANCE));
  EXPECT_EQ(plain._PackedSwizzle, 0x688u);
  EXPECT_EQ(plain.SwizzleMode[3], static_cast<GLenum>(GL_ALPHA));
  EXPECT_EQ(rect.WrapModeT, static_cast<GLenum>(GL_CLAMP_TO_EDGE));
  EXPECT_EQ(rect.MinifyFilter, static_cast<GLenum>(GL_LINEAR));
  pthread_mutex_destroy(&plain.Mutex);
  pthread_mutex_destroy(&rect.Mutex);
}

TEST_F(TextureObjects, CopyingStateLeavesCountsImagesAndRenderTargetAlone) {
  gl_texture_record src, dst;
  _vorn_init_texture_object_record(&src, 5, GL_TEXTURE_3D);
  _vorn_init_texture_object_record(&dst, 6, GL_TEXTURE_2D);
  src.Priority = 0.5f;
  src.LevelBase = 2;
  src._LodSpan = 3.0f;
  src.AutoMipmap = 1;
  src._Complete = 1;
  src.SwizzleMode[0] = GL_ONE;
  src._PackedSwizzle = 0x5;
  // This count, the render target flag and the image slot below belong to the record itself, so
  // they get values that would show up in dst if they were copied.
  src.RefCount = 9;
  src.IsRenderTarget = 1;
  // Only its address matters. It is a stack object, so nothing may free it as an image.
  gl_tex_image_record marker{};
  src.Image[0][0] = &marker;
  _vorn_copy_texture_object_state(&dst, &src);
  EXPECT_EQ(dst.Target, static_cast<GLenum>(GL_TEXTURE_3D));
  EXPECT_EQ(dst.Name, 5u);
  EXPECT_EQ(dst.Priority, 0.5f);
  EXPECT_EQ(dst.LevelBase, 2);
  EXPECT_EQ(dst._LodSpan, 3.0f);
  EXPECT_EQ(dst.AutoMipmap, 1);
  EXPECT_EQ(dst._Complete, 1);
  EXPECT_EQ(dst.SwizzleMode[0], static_cast<GLenum>(GL_ONE));
  EXPECT_EQ(dst._PackedSwizzle, 0x5u);
  // Still the one reference from initialisation, not the 9 in the source, because the copy gains
  // no new holders.
  EXPECT_EQ(dst.RefCount, 1);
  EXPECT_EQ(dst.IsRenderTarget, 0);
  EXPECT_EQ(dst.Image[0][0], nullptr);
  pthread_mutex_destroy(&src.Mutex);
  pthread_mutex_destroy(&dst.Mutex);
}

TEST_F(TextureObjects, TheFallbackTextureIsAnOpaqueBlackEightByEightMadeOnce) {
  // Static because the hook is a lambda without captures and could not reach an ordinary local. It
  // is reset below since it keeps its value if the test is repeated in one process.
  static int uploads = 0;
  uploads = 0;
  ctx->Driver.TexImage2D = [](gl_context *, GLenum target, GLint level, GLint internal_format, GLint width,
                              GLint height, GLint border, GLenum format, GLenum type, const GLvoid *pixels,
                              const gl_pixel_store_state *, gl_texture_record *, gl_tex_image_record *) {
    uploads++;
    EXPECT_EQ(target, static_cast<GLenum>(GL_TEXTURE_2D));
    EXPECT_EQ(level, 0);
    EXPECT_EQ(internal_format, GL_RGBA);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 8);
    EXPECT_EQ(border, 0);
    EXPECT_EQ(format, static_cast<GLenum>(GL_RGBA));
    EXPECT_EQ(type, static_cast<GLenum>(GL_UNSIGNED_BYTE));
    const auto *texels = static_cast<const GLubyte *>(pixels);
    // 8 by 8 gives 64 texels of four bytes each. The first and last byte of a texel are checked,
    // so for texel 63 these are bytes 252 and 255.
    for (int i = 0; i < 64; ++i) {
      EXPECT_EQ(texels[4 * i], 0);
      EXPECT_EQ(texels[4 * i + 3], 255);
    }
  };
  gl_texture_record *tex = _vorn_get_fallback_texture(ctx);
  ASSERT_NE(tex, nullptr);
  // The second call returns the stored object, so the upload count stays at one.
  EXPECT_EQ(_vorn_get_fallback_texture(ctx), tex);
  EXPECT_EQ(uploads, 1);
  EXPECT_EQ(tex->Name, 0u);
  EXPECT_EQ(tex->Target, static_cast<GLenum>(GL_TEXTURE_2D));
  EXPECT_EQ(tex->MinifyFilter, static_cast<GLenum>(GL_NEAREST));
  EXPECT_EQ(tex->MagnifyFilter, static_cast<GLenum>(GL_NEAREST));
  EXPECT_TRUE(tex->_Complete);
  // The replaced upload hook does not fill in the image record, so the size and format found here
  // were set by the fallback code itself.
  const gl_tex_image_record *image = tex->Image[0][0];
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Width, 8);
  EXPECT_EQ(image->Height, 8);
  EXPECT_EQ(image->InternalFormat, GL_RGBA);
}

// ---- completeness ----

struct level_spec {
  // Added to the positive X face for cube maps and ignored for other targets.
  unsigned face;
  int level;
  int width, height, depth;
  // Included in the width and height. A 4 by 4 image with border 1 has a 2 by 2 interior, so as
  // level 1 of a 4 by 4 base it has the right size and only its border is wrong.
  int border;
  GLint internal_format;
  gl_texel_format format;
};

// One row of the table below: the filter and level limits to set, the images to create, and the
// outcome expected.
struct completeness_case {
  const char *name;
  GLenum target;
  // Decides how much is examined. A level 1 in another format makes the texture incomplete with a
  // mipmap filter, but does no harm with GL_LINEAR.
  GLenum min_filter;
  // A maximum of 1000 is the default and sets no limit in practice. A base above the maximum is
  // incomplete.
  int level_base, level_max;
  std::vector<level_spec> images;
  bool complete;
  int level_last;  // checked when complete
};

// A full chain of square-ish images from (w, h, d) at level first, on faces.
std::vector<level_spec> chain(int w, int h, int d, int first, int last, unsigned faces = 1, bool layers = false,
                              gl_texel_format format = VORN_FORMAT_RGBA8888, GLint internal = GL_RGBA) {
  // The size given belongs to the first level, not to level 0, so a 4 by 4 chain from level 2 to 4
  // has its 4 by 4 image at level 2.
  std::vector<level_spec> out;
  for (int level = first; level <= last; ++level) {
    // All faces of a level come before the next level. With six faces entry 3 is face 3 of the
    // first level, and with one face entry 1 is the second level, which the table's edits rely on.
    for (unsigned face = 0; face < faces; ++face)
      out.push_back({face, level, w, h, d, 0, internal, format});
    // Halving stops at 1, so 8 by 2 goes to 4 by 1, 2 by 1 and 1 by 1, which makes four levels.
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
    // The depth of an array texture counts layers, which stay the same at every level.
    if (!layers)
      d = d > 1 ? d / 2 : 1;
  }
  return out;
}

// Works on its own copy of the list, so a row of the table can take a chain and spoil one entry
// within a single expression.
std::vector<level_spec> with(std::vector<level_spec> images, const std::function<void(std::vector<level_spec> &)> &f) {
  f(images);
  return images;
}

constexpr GLenum MIP = GL_LINEAR_MIPMAP_LINEAR;

// Adds only the parameter interface, because the fixture already derives from the test base class.
class TextureCompleteness : public TextureObjects, public ::testing::WithParamInterface<completeness_case> {};

TEST_P(TextureCompleteness, FollowsTheMipmapAndCubeRules) {
  const completeness_case &c = GetParam();
  // Needed for the rows that use GL_DEPTH_COMPONENT images.
  ctx->Extensions.ARB_depth_texture = 1;
  gl_texture_record *tex = _vorn_default_new_texture_object(ctx, 1, c.target);
  tex->MinifyFilter = c.min_filter;
  tex->LevelBase = c.level_base;
  tex->LevelMax = c.level_max;
  // Images of a cube map are addressed by face, so the cube target itself cannot be used to create
  // them.
  const GLenum image_target = c.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : c.target;
  for (const level_spec &s : c.images) {
    const GLenum face_target = c.target == GL_TEXTURE_CUBE_MAP ? image_target + s.face : image_target;
    gl_tex_image_record *image = _vorn_get_or_create_tex_image(ctx, tex, face_target, s.level);
    ASSERT_NE(image, nullptr);
    _vorn_init_tex_image_fields(ctx, image_target, image, s.width, s.height, s.depth, s.border, s.internal_format,
                                s.format);
  }
  _vorn_test_texobj_completeness(ctx, tex);
  EXPECT_EQ(bool(tex->_Complete), c.complete);
  if (c.complete) {
    EXPECT_EQ(tex->_LevelLast, c.level_last);
    // The span is counted from the base level: base 2 with last level 3 gives 1.
    EXPECT_EQ(tex->_LodSpan, float(c.level_last - c.level_base));
  }
  _vorn_default_delete_texture(ctx, tex);
}

// The expected last level follows from the size of the base image, not from the levels present. A
// lone 4 by 4 level 0 with GL_LINEAR still gives 2. From base level 2 the same size gives 4, or 3
// when the maximum is 3. Rectangles always end at level 0. For incomplete rows the last number is
// a filler and is not checked.
const completeness_case completeness_cases[] = {
    {"full_2d_chain", GL_TEXTURE_2D, MIP, 0, 1000, chain(4, 4, 1, 0, 2), true, 2},
    {"missing_level_1", GL_TEXTURE_2D, MIP, 0, 1000,
     with(chain(4, 4, 1, 0, 2), [](auto &v) { v.erase(v.begin() + 1); }), false, 0},
    {"missing_level_without_mipmaps", GL_TEXTURE_2D, GL_LINEAR, 0, 1000, chain(4, 4, 1, 0, 0), true, 2},
    {"base_level_2", GL_TEXTURE_2D, MIP, 2, 1000, chain(4, 4, 1, 2, 4), true, 4},
    {"base_level_2_max_3", GL_TEXTURE_2D, MIP, 2, 3, chain(4, 4, 1, 2, 3), true, 3},
    {"level_1_other_format", GL_TEXTURE_2D, MIP, 0, 1000,
     with(chain(4, 4, 1, 0, 2), [](auto &v) { v[1].format = VORN_FORMAT_ARGB8888; }), false, 0},
    {"level_1_other_format_linear", GL_TEXTURE_2D, GL_LINEAR, 0, 1000,
     with(chain(4, 4, 1, 0, 2), [](auto &v) { v[1].format = VORN_FORMAT_ARGB8888; }), true, 2},
    {"level_1_other_border", GL_TEXTURE_2D, MIP, 0, 1000,
     with(chain(4, 4, 1, 0, 2), [](auto &v) { v[1] = {0, 1, 4, 4, 1, 1, GL_RGBA, VORN_FORMAT_RGBA8888}; }), false, 0},
    {"level_1_wrong_size", GL_TEXTURE_2D, MIP, 0, 1000, with(chain(4, 4, 1, 0, 2), [](auto &v) { v[1].width = 4; }),
     false, 0},
    {"non_square_2d", GL_TEXTURE_2D, MIP, 0, 1000, chain(8, 2, 1, 0, 3), true, 3},
    {"full_1d_chain", GL_TEXTURE_1D, MIP, 0, 1000, chain(8, 1, 1, 0, 3), true, 3},
    {"2d_array_layers_not_halved", GL_TEXTURE_2D_ARRAY_EXT, MIP, 0, 1000, chain(4, 4, 3, 0, 2, 1, true), true, 2},
    {"full_3d_chain", GL_TEXTURE_3D, MIP, 0, 1000, chain(4, 4, 2, 0, 2), true, 2},
    {"3d_depth_levels", GL_TEXTURE_3D, MIP, 0, 1000,
     chain(4, 4, 2, 0, 2, 1, false, VORN_FORMAT_Z32, GL_DEPTH_COMPONENT), false, 0},
    {"full_cube", GL_TEXTURE_CUBE_MAP, MIP, 0, 1000, chain(4, 4, 1, 0, 2, 6), true, 2},
    {"cube_depth_levels", GL_TEXTURE_CUBE_MAP, MIP, 0, 1000,
     chain(4, 4, 1, 0, 2, 6, false, VORN_FORMAT_Z32, GL_DEPTH_COMPONENT), false, 0},
    {"cube_faces_differ", GL_TEXTURE_CUBE_MAP, GL_LINEAR, 0, 1000,
     with(chain(4, 4, 1, 0, 0, 6), [](auto &v) { v[3].width = v[3].height = 8; }), false, 0},
    {"cube_face_missing", GL_TEXTURE_CUBE_MAP, GL_LINEAR, 0, 1000,
     with(chain(4, 4, 1, 0, 0, 6), [](auto &v) { v.pop_back(); }), false, 0},
    {"rectangle", GL_TEXTURE_RECTANGLE, GL_LINEAR, 0, 1000, chain(6, 3, 1, 0, 0), true, 0},
    {"base_level_15", GL_TEXTURE_2D, GL_LINEAR, 15, 1000, chain(4, 4, 1, 0, 2), false, 0},
    {"negative_base_level", GL_TEXTURE_2D, GL_LINEAR, -1, 1000, chain(4, 4, 1, 0, 2), false, 0},
    {"no_base_image", GL_TEXTURE_2D, GL_LINEAR, 1, 1000, chain(4, 4, 1, 0, 0), false, 0},
    {"zero_width_base", GL_TEXTURE_2D, GL_LINEAR, 0, 1000, with(chain(4, 4, 1, 0, 0), [](auto &v) { v[0].width = 0; }),
     false, 0},
    {"base_above_max", GL_TEXTURE_2D, MIP, 2, 1, chain(4, 4, 1, 0, 2), false, 0},
};

// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TextureCompleteness, ::testing::ValuesIn(completeness_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TextureObjects, CubeBaseCompletenessNeedsSixEqualSquareFaces) {
  gl_texture_record *tex = _vorn_default_new_texture_object(ctx, 1, GL_TEXTURE_CUBE_MAP);
  // With no images at all the answer is false, so empty face slots must be tolerated.
  EXPECT_FALSE(_vorn_test_cube_base_complete(tex));
  for (unsigned face = 0; face < 6; ++face) {
    gl_tex_image_record *image = _vorn_get_or_create_tex_image(ctx, tex, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0);
    _vorn_init_tex_image_fields(ctx, GL_TEXTURE_CUBE_MAP_POSITIVE_X, image, 8, 8, 1, 0, GL_RGBA, VORN_FORMAT_RGBA8888);
  }
  EXPECT_TRUE(_vorn_test_cube_base_complete(tex));
  // Only the format of one face differs while all sizes still match. It is put back before the
  // next check so that the size is then the only difference.
  tex->Image[4][0]->TexelFormat = VORN_FORMAT_ARGB8888;
  EXPECT_FALSE(_vorn_test_cube_base_complete(tex));
  tex->Image[4][0]->TexelFormat = VORN_FORMAT_RGBA8888;
  tex->Image[0][0]->Height = 4;
  EXPECT_FALSE(_vorn_test_cube_base_complete(tex));
  tex->Target = GL_TEXTURE_2D;
  EXPECT_FALSE(_vorn_test_cube_base_complete(tex));
  // The record gets its real target back before it is deleted.
  tex->Target = GL_TEXTURE_CUBE_MAP;
  _vorn_default_delete_texture(ctx, tex);
}

}  // namespace
