/*
 * Checks how the record shared by a group of contexts is created, released and rolled back when
 * creation fails. Driver hooks append a line of text to the global `events` before they free an
 * object, so a test can compare the whole order of deletion as a list of strings. The fixture
 * tests work on a zeroed context that has nothing but its hooks filled in, while the last test
 * builds two complete contexts. A new record has a reference count of 0, so a test that releases
 * one directly must first set the count; the release that brings it to 0 deletes the contents.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver_defaults/driver_defaults.h"
#include "main/context.h"
#include "main/bufferobj.h"
#include "main/dlist.h"
#include "main/hash.h"
#include "main/shared.h"
#include "main/shaderobj.h"
#include "main/syncobj.h"
#include "main/texobj.h"
#include "main/state_modules.h"
#include "program/atifragshader.h"

namespace {

std::vector<std::string> events;
int textures_until_failure = -1;  // NewTextureObject fails when this reaches 0

// Gives upper-case digits with no prefix or leading zeros, so GL_TEXTURE_2D, 0x0DE1, appears as
// "DE1" in the expected lists.
std::string hex(GLenum value) {
  char text[16];
  snprintf(text, sizeof text, "%X", value);
  return text;
}

gl_texture_record *new_texture(gl_context *ctx, GLuint name, GLenum target) {
  // A negative value switches the failure off. With 2, two calls succeed and count down to 0, the
  // third fails and leaves -1, and later calls succeed again, so exactly one creation fails.
  if (textures_until_failure >= 0 && textures_until_failure-- == 0)
    return nullptr;
  return _vorn_default_new_texture_object(ctx, name, target);
}
void delete_texture(gl_context *ctx, gl_texture_record *tex) {
  // The text is made first because the call below frees the texture.
  events.push_back("texture " + std::to_string(tex->Name) + " " + hex(tex->Target));
  _vorn_default_delete_texture(ctx, tex);
}
void delete_program(gl_context *ctx, gl_program *prog) {
  // The count is logged to show what the release code left in it before it called the hook.
  events.push_back("program " + std::to_string(prog->Id) + " " + hex(prog->Target) + " refs " +
                   std::to_string(prog->RefCount));
  _vorn_destroy_program(ctx, prog);
}
gl_buffer_record *new_buffer(gl_context *, GLuint name, GLenum) {
  // calloc leaves Pointer null, so a new buffer counts as unmapped, and it matches the free in
  // delete_buffer.
  auto *buf = static_cast<gl_buffer_record *>(calloc(1, sizeof(gl_buffer_record)));
  buf->Name = name;
  buf->RefCount = 1;
  return buf;
}
void delete_buffer(gl_context *, gl_buffer_record *buf) {
  // The suffix appears if Pointer is still set. The unmap hook does not clear it, so a plain
  // "buffer 5" shows that the releasing code did so between the two calls.
  events.push_back("buffer " + std::to_string(buf->Name) + (buf->Pointer ? " mapped" : ""));
  free(buf);
}
GLboolean unmap_buffer(gl_context *, GLenum target, gl_buffer_record *buf) {
  events.push_back("unmap " + std::to_string(buf->Name) + " target " + std::to_string(target));
  return GL_TRUE;
}
void delete_shader(gl_context *, gl_shader *shader) {
  events.push_back("shader " + hex(shader->Type));
  // A plain free is enough because the tests allocate these records with calloc through make().
  free(shader);
}
void delete_program_object(gl_context *, gl_shader_program *program) {
  events.push_back("program object " + std::to_string(program->Name));
  free(program);
}
void delete_sync(gl_context *, gl_sync_record *sync) {
  events.push_back("sync");
  free(sync);
}
// Framebuffers and renderbuffers are deleted through a Delete pointer in the record itself, so
// this function is stored there and not in the driver hooks.
void delete_framebuffer(gl_framebuffer_record *fb) {
  events.push_back("framebuffer refs " + std::to_string(fb->RefCount));
  free(fb);
}
void delete_renderbuffer(gl_renderbuffer_record *rb) {
  events.push_back("renderbuffer refs " + std::to_string(rb->RefCount));
  free(rb);
}

gl_driver_hooks recording_hooks() {
  gl_driver_hooks hooks;
  // The defaults are filled in first, and the recording hooks then replace some of them; in the
  // other order the defaults would overwrite the recorders.
  _vorn_init_driver_hooks(&hooks);
  hooks.NewTextureObject = new_texture;
  hooks.DeleteTexture = delete_texture;
  hooks.DeleteProgram = delete_program;
  hooks.NewBufferObject = new_buffer;
  hooks.DeleteBuffer = delete_buffer;
  hooks.UnmapBuffer = unmap_buffer;
  hooks.DeleteShader = delete_shader;
  hooks.DeleteProgramObject = delete_program_object;
  hooks.DeleteSyncObject = delete_sync;
  return hooks;
}

template <typename T>
T *make() {
  return static_cast<T *>(calloc(1, sizeof(T)));
}

// The order is that of the DefaultTex array, which CreationMakesTablesAndDefaultObjects checks by
// target: 2D array, 1D array, cube map, 3D, rectangle, 2D, 1D.
const std::vector<std::string> default_texture_deletions = {
    "texture 0 8C1A", "texture 0 8C18", "texture 0 8513", "texture 0 806F",
    "texture 0 84F5", "texture 0 DE1",  "texture 0 DE0",
};

struct SharedObjects : ::testing::Test {
  gl_context *ctx = static_cast<gl_context *>(calloc(1, sizeof(gl_context)));
  void SetUp() override {
    events.clear();
    textures_until_failure = -1;
    ctx->Driver = recording_hooks();
  }
  // This frees the context's memory alone, so a test has to release its shared record itself.
  void TearDown() override { free(ctx); }
};

TEST_F(SharedObjects, CreationMakesTablesAndDefaultObjects) {
  gl_shared_objects *shared = _vorn_alloc_shared_state(ctx);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->RefCount, 0);
  for (gl_name_table *t : {shared->DisplayList, shared->TexObjects, shared->Programs, shared->ATIShaders,
                           shared->ShaderObjects, shared->BufferObjects, shared->RenderBuffers, shared->FrameBuffers})
    EXPECT_NE(t, nullptr);
  const GLenum targets[] = {GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_1D_ARRAY_EXT, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D,
                            GL_TEXTURE_RECTANGLE,    GL_TEXTURE_2D,           GL_TEXTURE_1D};
  for (unsigned i = 0; i < NUM_TEXTURE_TARGETS; ++i) {
    ASSERT_NE(shared->DefaultTex[i], nullptr);
    EXPECT_EQ(shared->DefaultTex[i]->Target, targets[i]);
  }
  EXPECT_EQ(shared->DefaultVertexProgram->Target, static_cast<GLenum>(GL_VERTEX_PROGRAM_ARB));
  EXPECT_EQ(shared->DefaultFragmentProgram->Target, static_cast<GLenum>(GL_FRAGMENT_PROGRAM_ARB));
  EXPECT_EQ(shared->NullBufferObj->Name, 0u);
  EXPECT_EQ(shared->DefaultFragmentShader->Id, 0u);
  // An empty list is a ring in which the head points to itself in both directions.
  EXPECT_EQ(shared->SyncObjects.Next, &shared->SyncObjects);
  EXPECT_EQ(shared->SyncObjects.Prev, &shared->SyncObjects);
  // No context has claimed the record yet, so the count is raised from 0 to 1 to make the next
  // release the last one.
  shared->RefCount = 1;
  _vorn_release_shared_state(ctx, shared);
}

TEST_F(SharedObjects, LastReleaseDeletesEverythingInOrder) {
  gl_shared_objects *shared = _vorn_alloc_shared_state(ctx);
  ASSERT_NE(shared, nullptr);
  // Two makes the first release below a plain decrement and the second the one that deletes.
  shared->RefCount = 2;

  // The default function is called directly, past the recording hook, but the deletion still goes
  // through the hook and is logged.
  shared->FallbackTexture = _vorn_default_new_texture_object(ctx, 99, GL_TEXTURE_2D);
  _vorn_HashInsert(shared->TexObjects, 42, _vorn_default_new_texture_object(ctx, 42, GL_TEXTURE_3D));
  _vorn_HashInsert(shared->DisplayList, 1, _vorn_new_display_list(1, 1));
  auto *vs = make<gl_shader>();
  vs->Type = GL_VERTEX_SHADER;
  auto *gs = make<gl_shader>();
  gs->Type = 0x8DD9;  // geometry shader
  auto *po = make<gl_shader_program>();
  // Shaders and programs share one table, and Type is what tells the release code which of the two
  // delete hooks an entry needs.
  po->Type = VORN_SHADER_PROGRAM_TYPE;
  po->Name = 3;
  _vorn_HashInsert(shared->ShaderObjects, 1, vs);
  _vorn_HashInsert(shared->ShaderObjects, 2, gs);
  _vorn_HashInsert(shared->ShaderObjects, 3, po);
  gl_program *prog = _vorn_new_program(ctx, GL_VERTEX_PROGRAM_ARB, 7);
  // The counts of 5 here and of 3 and 2 below are references nobody will drop. The expected "refs
  // 0" lines show that the release forces the count to 0 and does not wait for them.
  prog->RefCount = 5;
  _vorn_HashInsert(shared->Programs, 7, prog);
  // The dummy is a static object that merely marks the name as taken, so no deletion of it is
  // expected in the events.
  _vorn_HashInsert(shared->Programs, 8, &_vorn_dummy_program);  // a reserved name
  _vorn_HashInsert(shared->ATIShaders, 4, _vorn_create_ati_fragment_shader(ctx, 4));
  gl_buffer_record *buf = new_buffer(ctx, 5, 0);
  // The mapping is never read or written; it makes Pointer non-null, which marks the buffer as
  // mapped.
  static char mapping[4];
  buf->Pointer = mapping;
  _vorn_HashInsert(shared->BufferObjects, 5, buf);
  auto *fb = make<gl_framebuffer_record>();
  fb->RefCount = 3;
  fb->Delete = delete_framebuffer;
  _vorn_HashInsert(shared->FrameBuffers, 6, fb);
  auto *rb = make<gl_renderbuffer_record>();
  rb->RefCount = 2;
  rb->Delete = delete_renderbuffer;
  _vorn_HashInsert(shared->RenderBuffers, 6, rb);
  auto *sync = make<gl_sync_record>();
  sync->RefCount = 1;  // the creation reference
  // The ring is closed by hand: the head and the one sync object point to each other both ways.
  sync->Link.Prev = sync->Link.Next = &shared->SyncObjects;
  shared->SyncObjects.Prev = shared->SyncObjects.Next = &sync->Link;

  _vorn_release_shared_state(ctx, shared);  // one context still uses it
  EXPECT_TRUE(events.empty());

  _vorn_release_shared_state(ctx, shared);
  // The display list and the ATI shader leave no line because they have no recording hook. Texture
  // 42 comes after the default textures, so the texture table is emptied last.
  std::vector<std::string> expected = {
      "texture 99 DE1",
      "shader 8B31",
      "shader 8DD9",
      "program object 3",
      "program 7 8620 refs 0",
      "program 0 8620 refs 0",
      "program 0 8804 refs 0",
      "unmap 5 target 0",
      "buffer 5",
      "framebuffer refs 0",
      "renderbuffer refs 0",
      "buffer 0",
      "sync",
  };
  expected.insert(expected.end(), default_texture_deletions.begin(), default_texture_deletions.end());
  expected.push_back("texture 42 806F");
  EXPECT_EQ(events, expected);
}

TEST_F(SharedObjects, FailedDefaultObjectUndoesTheCreation) {
  // Two textures are made and the third, the cube map, fails. The 3D and later targets still
  // appear in the deletions, so creation goes on past the failure and the undo must skip the null
  // entry.
  textures_until_failure = 2;
  EXPECT_EQ(_vorn_alloc_shared_state(ctx), nullptr);
  // Everything that was made is deleted again; the cube map default failed.
  EXPECT_EQ(events, (std::vector<std::string>{"program 0 8620 refs 0", "program 0 8804 refs 0", "buffer 0",
                                              "texture 0 8C1A", "texture 0 8C18", "texture 0 806F", "texture 0 84F5",
                                              "texture 0 DE1", "texture 0 DE0"}));
}

TEST(SharedObjectsContexts, SharingContextsReleaseTheRecordOnce) {
  // This test does not use the fixture, so it resets the shared variables itself.
  events.clear();
  textures_until_failure = -1;
  gl_driver_hooks hooks = recording_hooks();
  gl_visual_config vis{};
  ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
  gl_context *first = _vorn_create_desktop_context(&vis, nullptr, &hooks, nullptr);
  ASSERT_NE(first, nullptr);
  gl_context *second = _vorn_create_desktop_context(&vis, first, &hooks, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Shared, first->Shared);
  EXPECT_EQ(first->Shared->RefCount, 2);
  // A context deletes only its own proxy textures (name 0, one per target).
  _vorn_delete_context(first);
  EXPECT_EQ(events, default_texture_deletions);
  events.clear();
  _vorn_delete_context(second);
  std::vector<std::string> textures;
  // A complete context also deletes other objects, so just the texture lines are kept; rfind with
  // position 0 tests for a prefix.
  for (const auto &e : events)
    if (e.rfind("texture", 0) == 0)
      textures.push_back(e);
  std::vector<std::string> expected = default_texture_deletions;  // the second context's proxies
  // The same seven lines follow again for the group's default textures, which die with the last
  // context.
  expected.insert(expected.end(), default_texture_deletions.begin(), default_texture_deletions.end());
  EXPECT_EQ(textures, expected);
}

}  // namespace
