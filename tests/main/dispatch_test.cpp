/*
 * Checks the dispatch tables, the pool of function signatures and names, and the remap step that
 * gives pool entries their table slots. Tables are created, filled and read through the library's
 * accessors, or viewed as a flat array of function pointers, and freed by the test. The pool tests
 * follow a remap index to a pool offset and from there to the strings. The remap slots are state
 * of the whole process, so tests that read them call _vorn_remap_init first, and problems are
 * looked for in captured stderr.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "main/dispatch.h"
#include "main/remap.h"

namespace {

// An entry is a run of strings: the signature, then each name, then an empty string that ends it.
// The walk starts behind the signature's terminator, which also works when the signature is empty.
std::vector<std::string> entry_names(const char *entry) {
  std::vector<std::string> names;
  for (const char *n = entry + std::strlen(entry) + 1; *n; n += std::strlen(n) + 1)
    names.emplace_back(n);
  return names;
}

const char *remap_entry(vorn_remap_index index) {
  return _vorn_function_pool_entry(_vorn_remap_elements()[index].pool_offset);
}

TEST(DispatchTable, EveryEntryStartsAsTheNoOp) {
  unsigned loader_size = _glapi_get_dispatch_table_size();
  // The table must cover the loader's size as well as the library's minimum, so the larger of the
  // two is checked.
  unsigned count = std::max(loader_size, VORN_MIN_DISPATCH_ENTRIES);
  gl_dispatch_table *table = _vorn_new_dispatch_table(0);
  ASSERT_NE(table, nullptr);
  auto *slots = reinterpret_cast<_glapi_proc *>(table);
  for (unsigned i = 0; i < count; ++i)
    ASSERT_EQ(slots[i], reinterpret_cast<_glapi_proc>(_vorn_noop_dispatch_entry)) << i;
  std::free(table);
}

TEST(DispatchTable, RequestedCountAboveTheLoaderSizeIsHonoured) {
  gl_dispatch_table *table = _vorn_new_dispatch_table(1200);
  auto noop = reinterpret_cast<_glapi_proc>(_vorn_noop_dispatch_entry);
  EXPECT_EQ(_vorn_get_dispatch_entry(table, 1199), noop);
  // Any function address different from the no-op will do as a marker; it is stored and compared
  // but not called.
  auto marker = reinterpret_cast<_glapi_proc>(&entry_names);
  _vorn_set_dispatch_entry(table, 1199, marker);
  EXPECT_EQ(_vorn_get_dispatch_entry(table, 1199), marker);
  _vorn_set_dispatch_entry(table, 100000, marker);  // past the end: ignored
  EXPECT_EQ(_vorn_get_dispatch_entry(table, 100000), nullptr);
  std::free(table);
}

TEST(DispatchTable, NegativeSlotsAreSkipped) {
  gl_dispatch_table *table = _vorn_new_dispatch_table(0);
  auto marker = reinterpret_cast<_glapi_proc>(&entry_names);
  _vorn_set_dispatch_entry(table, -1, marker);
  _vorn_set_dispatch_entry(table, 12, marker);
  auto *slots = reinterpret_cast<_glapi_proc *>(table);
  // Checks both halves at once: slot 12 holds the marker, and the write to slot -1 has not landed
  // in any other slot.
  for (unsigned i = 0; i < VORN_MIN_DISPATCH_ENTRIES; ++i)
    EXPECT_EQ(slots[i] == marker, i == 12) << i;
  std::free(table);
}

// VORN_DEBUG is read once per process: the warning is checked in a fresh one.
void call_noop_in_debug_mode() {
  // Must come before the first library call in this process, since the variable is read only once.
  setenv("VORN_DEBUG", "1", 1);
  gl_dispatch_table *table = _vorn_new_dispatch_table(0);
  auto fn = reinterpret_cast<int (*)(void)>(_vorn_get_dispatch_entry(table, 500));
  int result = fn();
  std::free(table);
  // The no-op's return value becomes the exit code, which lets the parent test check that it was
  // zero.
  std::exit(result);
}

TEST(DispatchTable, NoOpAnswersZeroAndWarnsInDebugMode) {
  // The threadsafe style runs the test binary again for the child, so VORN_DEBUG has not been read
  // there yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(call_noop_in_debug_mode(), ::testing::ExitedWithCode(0),
              "User called no-op dispatch function \\(an unsupported extension function\\?\\)");
}

TEST(FunctionPool, EntriesCarrySignatureAndNames) {
  const char *entry = remap_entry(CompressedTexImage3D_remap_index);
  ASSERT_NE(entry, nullptr);
  // One letter per parameter: eight integers or enums and a pointer for this call. Functions
  // without parameters, such as glCreateProgram below, have an empty signature.
  EXPECT_STREQ(entry, "iiiiiiiip");
  EXPECT_EQ(entry_names(entry), (std::vector<std::string>{"glCompressedTexImage3D", "glCompressedTexImage3DARB"}));

  entry = remap_entry(CreateProgram_remap_index);
  EXPECT_STREQ(entry, "");
  EXPECT_EQ(entry_names(entry), std::vector<std::string>{"glCreateProgram"});

  EXPECT_EQ(entry_names(remap_entry(WindowPos3fv_remap_index)),
            (std::vector<std::string>{"glWindowPos3fv", "glWindowPos3fvARB", "glWindowPos3fvVORN"}));
  EXPECT_STREQ(remap_entry(ClearDepthf_remap_index), "f");
  EXPECT_STREQ(remap_entry(ProgramEnvParameter4dARB_remap_index), "iidddd");
  EXPECT_STREQ(remap_entry(ResizeBuffersVORN_remap_index), "");
  // Offsets before and beyond the pool give null instead of a pointer outside it.
  EXPECT_EQ(_vorn_function_pool_entry(-1), nullptr);
  EXPECT_EQ(_vorn_function_pool_entry(1 << 20), nullptr);
}

TEST(FunctionPool, RemapElementsAreInRemapOrder) {
  const remap_element *elements = _vorn_remap_elements();
  // remap_entry() indexes this array directly by remap index, which is right only while element i
  // carries value i.
  for (int i = 0; i < VORN_REMAP_COUNT; ++i)
    EXPECT_EQ(elements[i].value, i);
  EXPECT_EQ(entry_names(remap_entry(AttachShader_remap_index))[0], "glAttachShader");
  EXPECT_EQ(entry_names(remap_entry(EGLImageTargetTexture2DOES_remap_index))[0], "glEGLImageTargetTexture2DOES");
  EXPECT_EQ(EGLImageTargetTexture2DOES_remap_index, 477);
}

TEST(FunctionPool, CoreAliasListPairsAliasesWithTheirFixedSlots) {
  std::vector<std::pair<std::vector<std::string>, int>> pairs;
  const remap_element *e = _vorn_core_alias_list();
  // The list ends at an element whose pool offset is -1.
  for (; e->pool_offset != -1; ++e)
    pairs.emplace_back(entry_names(_vorn_function_pool_entry(e->pool_offset)), e->value);
  EXPECT_EQ(pairs.size(), 91u);
  // A pair matches only if the complete name list, in order, and the slot both agree.
  auto has = [&](std::vector<std::string> names, int slot) {
    for (const auto &p : pairs)
      if (p.first == names && p.second == slot)
        return true;
    return false;
  };
  EXPECT_TRUE(has({"glBlendColor", "glBlendColorEXT"}, 336));
  EXPECT_TRUE(has({"glMultiTexCoord4f", "glMultiTexCoord4fARB"}, 402));
  EXPECT_TRUE(has({"glActiveTexture", "glActiveTextureARB"}, 374));
  EXPECT_TRUE(has({"glClientActiveTexture", "glClientActiveTextureARB"}, 375));
  for (const auto &p : pairs) {
    EXPECT_GE(p.second, 306);
    EXPECT_LE(p.second, 407);
  }
}

TEST(Remap, InitGivesEveryEntryItsOwnSlot) {
  _vorn_remap_init();
  _vorn_remap_init();  // once per process: the second call changes nothing
  std::set<int32_t> slots;
  for (int i = 0; i < VORN_REMAP_COUNT; ++i) {
    EXPECT_GE(_vorn_remap_table[i], 0) << i;
    slots.insert(_vorn_remap_table[i]);
  }
  // The set drops duplicates, so an equal size proves that no two entries share a slot.
  EXPECT_EQ(slots.size(), static_cast<size_t>(VORN_REMAP_COUNT));
  // Registering an entry again answers the slot it already has.
  EXPECT_EQ(_vorn_register_function_spec(remap_entry(BindBuffer_remap_index)),
            _vorn_remap_slot(BindBuffer_remap_index));
}

TEST(Remap, CoreAliasesGetTheirFixedSlots) {
  // The remap function reports mismatches on stderr, so the test passes when neither message
  // appears there.
  testing::internal::CaptureStderr();
  _vorn_remap_core_functions();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("should be mapped"), std::string::npos) << err;
  EXPECT_EQ(err.find("failed to remap"), std::string::npos) << err;
}

TEST(Remap, EntryWithoutNamesIsNotRegistered) {
  // The literal's own terminator follows the written one: the signature "ii" is followed directly
  // by the empty string that ends the names.
  static const char nameless[] = "ii\0";
  EXPECT_EQ(_vorn_register_function_spec(nameless), -1);
}

TEST(Remap, FunctionListReportsBadOffsetsAndWrongSlots) {
  _vorn_remap_init();
  int32_t attach = _vorn_remap_elements()[AttachShader_remap_index].pool_offset;
  int32_t slot = _vorn_remap_slot(AttachShader_remap_index);
  // In order: an offset outside the pool, the right slot, no particular slot wanted, a slot that
  // is off by one, and the end marker. Only the first and fourth may be reported.
  const remap_element list[] = {{1 << 20, -1}, {attach, slot}, {attach, -1}, {attach, slot + 1}, {-1, -1}};
  testing::internal::CaptureStderr();
  _vorn_remap_function_list(list);
  // A null list is accepted and does nothing.
  _vorn_remap_function_list(nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("invalid function index 1048576"), std::string::npos) << err;
  std::string wrong =
      "glAttachShader should be mapped to " + std::to_string(slot + 1) + ", not " + std::to_string(slot);
  size_t at = err.find(wrong);
  EXPECT_NE(at, std::string::npos) << err;
  // Searching on from the end of the first message shows that the matching element and the one
  // with -1 were not reported.
  EXPECT_EQ(err.find("should be mapped", at + wrong.size()), std::string::npos) << err;
}

}  // namespace
