// The exported gl* stubs: calls land in the calling thread's current table.
#include "vorn_dri/glapi.h"
#include "vorn_dri/glapi_slots.h"
#include "vorn_gl/vorn_gl.h"
#include "vorn_platform/glapi_test.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// What the fake entry points saw last.
thread_local GLenum last_mode;
thread_local GLuint last_list;
// Per-thread like the two values above, so calls made on the thread in EachThreadCallsItsOwnTable
// leave the main thread's count alone.
thread_local int calls;

void VORN_APIENTRY fake_begin(GLenum mode) {
  last_mode = mode;
  ++calls;
}
GLboolean VORN_APIENTRY fake_is_list(GLuint list) {
  last_list = list;
  ++calls;
  return GL_TRUE;
}
GLboolean VORN_APIENTRY fake_is_list_false(GLuint list) {
  last_list = list;
  ++calls;
  return GL_FALSE;
}
void VORN_APIENTRY fake_active_texture(GLenum texture) {
  last_mode = texture;
  ++calls;
}
// Writes 40, 41 and so on, so a test can tell that its ids came from here: with n = 2, ids[1]
// becomes 41.
void VORN_APIENTRY fake_gen_queries(GLsizei n, GLuint *ids) {
  for (GLsizei i = 0; i < n; ++i)
    ids[i] = 40 + i;
  ++calls;
}
GLboolean VORN_APIENTRY fake_is_query(GLuint) {
  ++calls;
  return GL_TRUE;
}

// Tables hold one generic pointer type, so a typed entry point is cast on the way in. Calling it
// is valid only through its original signature.
template <typename F>
_glapi_proc as_proc(F *f) {
  return reinterpret_cast<_glapi_proc>(f);
}

// A dispatch table of the layer's reported size, every entry null.
struct table {
  // The elements are value-initialized to null. Nothing resizes the vector, so the pointer from
  // get() stays good for as long as the table lives.
  std::vector<_glapi_proc> entries = std::vector<_glapi_proc>(VORN_GLAPI_DEFAULT_TABLE_SIZE);
  _glapi_table *get() { return reinterpret_cast<_glapi_table *>(entries.data()); }
};

class GlapiStubs : public ::testing::Test {
 protected:
  void SetUp() override {
    vorn_glapi_reset_dynamic_slots();
    // Zero does not mean an empty table: the tests expect filled entries to be served after this
    // call.
    vorn_glapi_set_table_size(0);
    calls = 0;
    t.entries[VORN_SLOT_glBegin] = as_proc(fake_begin);
    t.entries[VORN_SLOT_glIsList] = as_proc(fake_is_list);
    t.entries[VORN_SLOT_glActiveTexture] = as_proc(fake_active_texture);
    _glapi_set_dispatch(t.get());
  }
  void TearDown() override {
    // The table is a member of the fixture, so the thread has to let go of it before the fixture
    // is destroyed.
    _glapi_set_dispatch(nullptr);
    vorn_glapi_reset_dynamic_slots();
    vorn_glapi_set_table_size(0);
  }
  // Registers both spellings in one call so that they share a slot. The list ends with null, and
  // "ip" describes the parameters: an integer, then a pointer.
  static int register_queries() {
    const char *names[] = {"glGenQueries", "glGenQueriesARB", nullptr};
    return _glapi_add_dispatch(names, "ip");
  }
  table t;
};

TEST_F(GlapiStubs, StaticCommandsCallTheirSlot) {
  glBegin(GL_TRIANGLES);
  EXPECT_EQ(last_mode, static_cast<GLenum>(GL_TRIANGLES));
  EXPECT_EQ(glIsList(17), GL_TRUE);
  EXPECT_EQ(last_list, 17u);
  // The ARB name has to reach the entry stored under VORN_SLOT_glActiveTexture.
  glActiveTextureARB(GL_TEXTURE3);
  EXPECT_EQ(last_mode, static_cast<GLenum>(GL_TEXTURE3));
  EXPECT_EQ(calls, 3);
}

TEST_F(GlapiStubs, ExtensionCommandsCallTheSlotRegisteredForTheirName) {
  GLuint ids[2] = {0, 0};
  glGenQueries(2, ids);  // not registered yet: nothing happens
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(ids[0], 0u);

  int slot = register_queries();
  // Lower numbers belong to the static commands. The fatal check also keeps a negative result from
  // indexing the table below.
  ASSERT_GE(slot, VORN_GLAPI_STATIC_SLOTS);
  t.entries[slot] = as_proc(fake_gen_queries);
  glGenQueriesARB(2, ids);
  EXPECT_EQ(ids[1], 41u);
  // Cleared so that the 41 checked next can only come from the second call.
  ids[1] = 0;
  glGenQueries(2, ids);
  EXPECT_EQ(ids[1], 41u);
  EXPECT_EQ(calls, 2);
}

// A stub caches its extension slot; a reset of the registry must not leave
// it calling the old one.
TEST_F(GlapiStubs, CachedExtensionSlotFollowsARegistryReset) {
  int first = register_queries();
  t.entries[first] = as_proc(fake_gen_queries);
  GLuint id = 0;
  glGenQueries(1, &id);
  EXPECT_EQ(id, 40u);

  // The table still holds fake_gen_queries at the old slot, so a stub that kept its cached number
  // would write 40 into id again.
  vorn_glapi_reset_dynamic_slots();
  id = 0;
  glGenQueries(1, &id);
  EXPECT_EQ(id, 0u);

  // Another name takes the freed slot first, which forces the query commands onto a different one.
  // A stale stub would now land in fake_is_query and leave id at 0.
  const char *is_query[] = {"glIsQuery", nullptr};
  int is_query_slot = _glapi_add_dispatch(is_query, "i");
  EXPECT_EQ(is_query_slot, first);
  t.entries[is_query_slot] = as_proc(fake_is_query);
  int second = register_queries();
  EXPECT_NE(second, first);
  t.entries[second] = as_proc(fake_gen_queries);
  glGenQueries(1, &id);
  EXPECT_EQ(id, 40u);
  EXPECT_EQ(glIsQuery(5), GL_TRUE);
}

// No table, a null entry, or a slot past the reported size: the call does
// nothing and returns zero.
TEST_F(GlapiStubs, UnservedCallsAreNoOpsReturningZero) {
  EXPECT_EQ(glGetString(GL_VENDOR), nullptr);  // null entry
  EXPECT_EQ(glGetError(), 0u);

  int slot = register_queries();
  t.entries[slot] = as_proc(fake_gen_queries);
  // A table of this size has indices 0 to slot - 1, so the entry just filled lies one past the
  // end.
  vorn_glapi_set_table_size(slot);
  GLuint id = 0;
  glGenQueries(1, &id);
  EXPECT_EQ(id, 0u);
  vorn_glapi_set_table_size(0);

  _glapi_set_dispatch(nullptr);
  glBegin(GL_POINTS);
  EXPECT_EQ(glIsList(1), GL_FALSE);
  glGenQueries(1, &id);
  EXPECT_EQ(calls, 0);
}

TEST_F(GlapiStubs, EachThreadCallsItsOwnTable) {
  table other;
  other.entries[VORN_SLOT_glIsList] = as_proc(fake_is_list_false);
  // Both start as GL_TRUE, so the GL_FALSE expected below must come from the calls.
  GLboolean there = GL_TRUE, unset = GL_TRUE;
  std::thread([&] {
    // The new thread has set no table yet, and the main thread's table must not serve it.
    unset = glIsList(1);
    _glapi_set_dispatch(other.get());
    there = glIsList(2);
    _glapi_set_dispatch(nullptr);
  }).join();
  EXPECT_EQ(unset, GL_FALSE);
  EXPECT_EQ(there, GL_FALSE);
  EXPECT_EQ(glIsList(3), GL_TRUE);
}

TEST_F(GlapiStubs, GetProcAddressReturnsTheStubs) {
  EXPECT_EQ(vorn_glapi_get_proc_address("glBegin"), as_proc(&glBegin));
  // Nothing has registered this name here, so the lookup must hand out the stub without needing a
  // slot.
  EXPECT_EQ(vorn_glapi_get_proc_address("glGenQueriesARB"), as_proc(&glGenQueriesARB));
  EXPECT_EQ(vorn_glapi_get_proc_address("glResizeBuffersVORN"), as_proc(&glResizeBuffersVORN));
  EXPECT_EQ(vorn_glapi_get_proc_address("glNoSuchFunction"), nullptr);
  EXPECT_EQ(vorn_glapi_get_proc_address(""), nullptr);
  EXPECT_EQ(vorn_glapi_get_proc_address(nullptr), nullptr);

  auto is_list = reinterpret_cast<PFNGLISLISTPROC>(vorn_glapi_get_proc_address("glIsList"));
  ASSERT_NE(is_list, nullptr);
  EXPECT_EQ(is_list(9), GL_TRUE);
  EXPECT_EQ(last_list, 9u);
}

}  // namespace
