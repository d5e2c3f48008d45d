// Extension slots handed out by _glapi_add_dispatch, and the layer's hooks.
#include "vorn_dri/glapi.h"
#include "vorn_dri/glapi_slots.h"
#include "vorn_platform/glapi_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int first = VORN_GLAPI_STATIC_SLOTS;

class GlapiAddDispatch : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    vorn_glapi_reset_dynamic_slots();
    vorn_glapi_set_table_size(0);
  }
  // Registers a null-terminated copy of names.
  static int add(std::vector<const char *> names) {
    names.push_back(nullptr);
    return _glapi_add_dispatch(names.data(), "i");
  }
};

TEST_F(GlapiAddDispatch, OneSlotPerFunctionFrom408) {
  EXPECT_EQ(add({"glGenQueries", "glGenQueriesARB"}), first);
  EXPECT_EQ(add({"glIsQuery", "glIsQueryARB"}), first + 1);
  // The same list, the names in another order, and either name alone.
  EXPECT_EQ(add({"glGenQueries", "glGenQueriesARB"}), first);
  EXPECT_EQ(add({"glGenQueriesARB", "glGenQueries"}), first);
  EXPECT_EQ(add({"glGenQueriesARB"}), first);
  EXPECT_EQ(add({"glIsQuery"}), first + 1);
  EXPECT_EQ(add({"glEndQuery"}), first + 2);
}

// A list sharing one name with a list seen before is the same function; its
// new names join that slot.
TEST_F(GlapiAddDispatch, ListSharingOneAliasGetsTheSameSlot) {
  EXPECT_EQ(add({"glPointParameterfARB", "glPointParameterfEXT"}), first);
  EXPECT_EQ(add({"glPointParameterf", "glPointParameterfEXT", "glPointParameterfSGIS"}), first);
  EXPECT_EQ(add({"glPointParameterfSGIS"}), first);
  EXPECT_EQ(add({"glPointParameterf"}), first);
  EXPECT_EQ(add({"glPointParameterfv"}), first + 1);
}

TEST_F(GlapiAddDispatch, StaticNameInAListAnswersItsFixedSlot) {
  EXPECT_EQ(add({"glActiveTextureARB"}), VORN_SLOT_glActiveTexture);
  EXPECT_EQ(add({"glVendorOnlyName", "glActiveTexture"}), VORN_SLOT_glActiveTexture);
  EXPECT_EQ(add({"glVendorOnlyName"}), VORN_SLOT_glActiveTexture);
  EXPECT_EQ(add({"glGenQueries"}), first);
}

TEST_F(GlapiAddDispatch, MalformedListsAreRefused) {
  EXPECT_EQ(_glapi_add_dispatch(nullptr, "i"), -1);
  const char *empty[] = {nullptr};
  EXPECT_EQ(_glapi_add_dispatch(empty, "i"), -1);
  EXPECT_EQ(add({"glGenQueries", ""}), -1);
  EXPECT_EQ(add({"glGenQueries"}), first);
}

TEST_F(GlapiAddDispatch, RefusedNameFailsEveryListNamingIt) {
  vorn_glapi_refuse_name("glGenQueriesARB");
  EXPECT_EQ(add({"glGenQueries", "glGenQueriesARB"}), -1);
  EXPECT_EQ(add({"glGenQueriesARB"}), -1);
  // Nothing was recorded and no slot was used up.
  EXPECT_EQ(add({"glIsQuery"}), first);
  EXPECT_EQ(add({"glGenQueries"}), first + 1);
  vorn_glapi_reset_dynamic_slots();
  EXPECT_EQ(add({"glGenQueriesARB"}), first);
}

TEST_F(GlapiAddDispatch, TableSizeHook) {
  EXPECT_EQ(_glapi_get_dispatch_table_size(), VORN_GLAPI_DEFAULT_TABLE_SIZE);
  vorn_glapi_set_table_size(500);
  EXPECT_EQ(_glapi_get_dispatch_table_size(), 500u);
  vorn_glapi_set_table_size(0);
  EXPECT_EQ(_glapi_get_dispatch_table_size(), VORN_GLAPI_DEFAULT_TABLE_SIZE);
}

// A table of the reported size has no room past it, so new lists are
// refused there; lists already seen keep their slots.
TEST_F(GlapiAddDispatch, NoSlotPastTheReportedSize) {
  vorn_glapi_set_table_size(first + 2);
  EXPECT_EQ(add({"glGenQueries"}), first);
  EXPECT_EQ(add({"glIsQuery"}), first + 1);
  EXPECT_EQ(add({"glEndQuery"}), -1);
  EXPECT_EQ(add({"glGenQueries"}), first);
  EXPECT_EQ(add({"glBlendColorEXT"}), VORN_SLOT_glBlendColor);
}

TEST_F(GlapiAddDispatch, ResetStartsAgainAt408) {
  EXPECT_EQ(add({"glGenQueries"}), first);
  EXPECT_EQ(add({"glIsQuery"}), first + 1);
  vorn_glapi_reset_dynamic_slots();
  EXPECT_EQ(add({"glIsQuery"}), first);
}

// Threads registering the same functions in different orders agree on one
// slot per function, and no slot is handed out twice.
TEST_F(GlapiAddDispatch, ConcurrentRegistrationAgrees) {
  constexpr int functions = 64;
  constexpr int threads = 8;
  std::vector<std::string> names;
  for (int f = 0; f < functions; ++f)
    names.push_back("glTestFunction" + std::to_string(f));
  std::vector<std::vector<int>> got(threads, std::vector<int>(functions));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (int i = 0; i < functions; ++i) {
        int f = (t % 2) ? functions - 1 - i : (i * 7 + t) % functions;
        std::string alias = names[f] + "EXT";
        const char *list[] = {(t % 3) ? names[f].c_str() : alias.c_str(), (t % 3) ? alias.c_str() : names[f].c_str(),
                              nullptr};
        got[t][f] = _glapi_add_dispatch(list, "i");
      }
    });
  for (std::thread &th : pool)
    th.join();
  std::vector<int> slots = got[0];
  for (int t = 1; t < threads; ++t)
    EXPECT_EQ(got[t], slots) << "thread " << t;
  std::sort(slots.begin(), slots.end());
  for (int f = 0; f < functions; ++f)
    EXPECT_EQ(slots[f], first + f);
}

}  // namespace
