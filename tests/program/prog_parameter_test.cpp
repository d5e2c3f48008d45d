// Parameter lists: growth, multi-slot parameters, state references reused,
// constants found and packed through swizzles, copies and merges, look-ups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "main/mtypes.h"
#include "program/prog_parameter.h"
#include "program/prog_statevars.h"

namespace {

// Drives the parameter list through its public functions and checks the returned slot indices
// against the list's own arrays. A slot holds four floats, so a larger parameter spans consecutive
// slots, and the expected indices depend on the order of the adds. The wrapper below creates a
// list on construction and destroys it at scope exit, even when an `ASSERT_` returns early. Lists
// that come back from copy and merge are not wrapped, so the tests destroy those by hand.
struct list_ptr {
  prog_param_list *p = _vorn_create_parameter_list();
  ~list_ptr() { _vorn_destroy_parameter_list(p); }
  prog_param_list *operator->() const { return p; }
};

TEST(ParameterList, GrowthAndMultiSlotParameters) {
  list_ptr list;
  const float one[4] = {1, 2, 3, 4};
  EXPECT_EQ(_vorn_add_parameter(list.p, PROGRAM_UNIFORM, "u0", 4, GL_FLOAT_VEC4, one, nullptr, 0), 0);
  EXPECT_EQ(list->Capacity, 4u);
  for (int i = 1; i < 4; ++i)
    _vorn_add_parameter(list.p, PROGRAM_UNIFORM, "x", 1, GL_FLOAT, nullptr, nullptr, 0);
  // This call does not look for an existing name, so the repeated "x" takes slots 1, 2 and 3. That
  // fills the capacity of 4, and the next add has to grow the list to 8.
  EXPECT_EQ(list->Capacity, 4u);
  EXPECT_EQ(_vorn_add_parameter(list.p, PROGRAM_UNIFORM, "x", 1, GL_FLOAT, nullptr, nullptr, 0), 4);
  EXPECT_EQ(list->Capacity, 8u);

  // Twelve elements back the nine values, so three whole rows of four floats exist; the last three
  // are zero.
  float nine[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const int32_t first = _vorn_add_parameter(list.p, PROGRAM_UNIFORM, "m", 9, GL_FLOAT_MAT3, nine, nullptr, 0);
  ASSERT_EQ(first, 5);
  EXPECT_EQ(list->NumParameters, 8u);
  const uint32_t sizes[3] = {9, 5, 1};
  // Nine floats need three slots, and each slot records the size still left from there on: 9, then
  // 9 - 4 = 5, then 5 - 4 = 1. Slot k starts at `nine[4 * k]`, which gives 1, 5 and 9.
  for (int k = 0; k < 3; ++k) {
    const prog_param_entry &e = list->Parameters[first + k];
    EXPECT_EQ(e.Size, sizes[k]);
    EXPECT_STREQ(e.Name, "m");
    EXPECT_TRUE(e.Initialized);
    EXPECT_EQ(list->ParameterValues[first + k][0], nine[4 * k]);
  }
  // The text is equal but the pointers differ: the slots of one parameter hold separate name
  // strings.
  EXPECT_NE(list->Parameters[first].Name, list->Parameters[first + 1].Name);
  EXPECT_FALSE(list->Parameters[1].Initialized);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(list->ParameterValues) % 16, 0u);
  EXPECT_EQ(_vorn_count_parameters_in_file(list.p, PROGRAM_UNIFORM), 8u);
  // The longest name is "u0", so 2 shows that the terminating null is not counted.
  EXPECT_EQ(_vorn_max_parameter_name_length(list.p, PROGRAM_UNIFORM), 2u);
  EXPECT_EQ(_vorn_max_parameter_name_length(nullptr, PROGRAM_UNIFORM), 0u);

  prog_param_list *sized = _vorn_create_parameter_list_with_capacity(6);
  ASSERT_NE(sized, nullptr);
  EXPECT_EQ(sized->Capacity, 6u);
  EXPECT_EQ(sized->NumParameters, 0u);
  _vorn_destroy_parameter_list(sized);
}

TEST(ParameterList, HugeSizeFailsAndEmpties) {
  list_ptr list;
  _vorn_add_parameter(list.p, PROGRAM_UNIFORM, "a", 4, GL_FLOAT_VEC4, nullptr, nullptr, 0);
  // A size that cannot be allocated returns -1 and also drops what the list already held, here
  // "a". The list stays usable, and the next add starts again at slot 0.
  EXPECT_EQ(_vorn_add_parameter(list.p, PROGRAM_UNIFORM, "big", UINT32_MAX, GL_FLOAT, nullptr, nullptr, 0), -1);
  EXPECT_EQ(list->NumParameters, 0u);
  EXPECT_EQ(list->Capacity, 0u);
  EXPECT_EQ(_vorn_add_parameter(list.p, PROGRAM_UNIFORM, "b", 4, GL_FLOAT_VEC4, nullptr, nullptr, 0), 0);
}

TEST(ParameterList, StateReferencesAreSharedAndFlagged) {
  list_ptr list;
  const int32_t light[STATE_LENGTH] = {STATE_LIGHT, 0, STATE_DIFFUSE, 0, 0};
  const int32_t fog[STATE_LENGTH] = {STATE_FOG_PARAMS, 0, 0, 0, 0};
  EXPECT_EQ(_vorn_add_state_parameter(list.p, light), 0);
  EXPECT_EQ(_vorn_add_state_parameter(list.p, fog), 1);
  // Equal state tokens return the existing slot, so the count stays at 2 while `StateFlags` keeps
  // the union of both references' dirty bits.
  EXPECT_EQ(_vorn_add_state_parameter(list.p, light), 0);
  EXPECT_EQ(list->NumParameters, 2u);
  EXPECT_EQ(list->StateFlags, _NEW_LIGHT | _NEW_FOG);
  EXPECT_STREQ(list->Parameters[0].Name, "state.light[0].diffuse");
  EXPECT_EQ(list->Parameters[0].File, PROGRAM_STATE_VAR);
}

TEST(ParameterList, ConstantsPackAndReuseThroughSwizzles) {
  list_ptr list;
  uint32_t swz = 0;
  const float two[4] = {2}, three[4] = {3};
  EXPECT_EQ(_vorn_add_anonymous_constant(list.p, two, 1, &swz), 0);
  EXPECT_EQ(swz, SWIZZLE_XXXX);
  // The 3 goes into the free second component of slot 0 instead of a new slot. The caller has to
  // read it through the returned swizzle, because the index alone is the same as for the 2.
  EXPECT_EQ(_vorn_add_anonymous_constant(list.p, three, 1, &swz), 0);
  EXPECT_EQ(swz, SWIZZLE_REPLICATE(SWIZZLE_Y));
  EXPECT_EQ(list->Parameters[0].Size, 2u);
  EXPECT_EQ(_vorn_add_anonymous_constant(list.p, two, 1, &swz), 0);
  EXPECT_EQ(swz, SWIZZLE_XXXX);
  EXPECT_EQ(list->NumParameters, 1u);
  EXPECT_EQ(list->Parameters[0].Name, nullptr);

  const float vec[4] = {2, 1, 0, 0};
  const int32_t v = _vorn_add_anonymous_constant(list.p, vec, 4, &swz);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(swz, SWIZZLE_NOOP);

  struct {
    float values[4];
    uint32_t size;
    bool with_swizzle;
    int32_t index;
    uint32_t swizzle;
  } const cases[] = {
      {{1, 2}, 2, true, 1, MAKE_SWIZZLE4(1, 0, 0, 0)},
      {{0, 2, 1}, 3, true, 1, MAKE_SWIZZLE4(2, 0, 1, 1)},
      {{2, 1}, 2, false, 1, 0},
      {{2, 3}, 2, false, 0, 0},
      {{7}, 1, true, -1, 0},
      {{1, 2}, 2, false, -1, 0},
  };
  // Slot 0 holds {2, 3} and slot 1 holds {2, 1, 0, 0}. With a swizzle, components may match in any
  // order: {0, 2, 1} is found in slot 1 at components 2, 0 and 1, and the last selector is
  // repeated to give (2, 0, 1, 1). Without one the values must match in place, so {2, 1} hits slot
  // 1 but {1, 2} misses.
  for (const auto &c : cases) {
    // Starts at a value no case expects, so a miss must really store -1.
    int32_t index = 99;
    uint32_t out = 0;
    const bool found =
        _vorn_lookup_parameter_constant(list.p, c.values, c.size, &index, c.with_swizzle ? &out : nullptr);
    EXPECT_EQ(found, c.index >= 0) << c.values[0] << " " << c.size;
    EXPECT_EQ(index, c.index) << c.values[0] << " " << c.size;
    if (found && c.with_swizzle) {
      EXPECT_EQ(out, c.swizzle) << c.values[0] << " " << c.size;
    }
  }
  int32_t index = 5;
  EXPECT_FALSE(_vorn_lookup_parameter_constant(nullptr, two, 1, &index, nullptr));
  EXPECT_EQ(index, -1);
}

TEST(ParameterList, NamedLookupsAndAttributes) {
  list_ptr list;
  const float v[4] = {1, 2, 3, 4};
  _vorn_add_labelled_parameter(list.p, "abcd", v);
  _vorn_add_labelled_parameter(list.p, "abc", v);
  // Puts a slot without a name in the middle of the list, which the failing name searches below
  // have to step over.
  _vorn_add_anonymous_constant(list.p, v, 4, nullptr);
  // A length of 3 cuts the key to "abc", and the stored name must have exactly that length, so
  // "abcd" in slot 0 is passed over. A length of -1 uses the whole string.
  EXPECT_EQ(_vorn_find_parameter_index(list.p, 3, "abcdef"), 1);
  EXPECT_EQ(_vorn_find_parameter_index(list.p, -1, "abcd"), 0);
  EXPECT_EQ(_vorn_find_parameter_index(list.p, -1, "ab"), -1);
  EXPECT_EQ(_vorn_find_parameter_index(nullptr, -1, "abc"), -1);
  EXPECT_EQ(_vorn_find_parameter_values(list.p, -1, "abc"), list->ParameterValues[1]);
  EXPECT_EQ(_vorn_find_parameter_values(list.p, -1, "none"), nullptr);

  // Slot 2 already holds the same four values, yet "k" gets slot 3: labelled constants are matched
  // by name, not by value.
  EXPECT_EQ(_vorn_add_labelled_constant(list.p, "k", v, 4), 3);
  EXPECT_EQ(_vorn_add_labelled_constant(list.p, "k", v, 4), 3);
  EXPECT_EQ(list->Parameters[3].File, PROGRAM_CONST);

  // The name "abc" already exists in slot 1 under another register file, so the varying gets its
  // own slot. Adding it again returns that slot and leaves the first flags in place.
  EXPECT_EQ(_vorn_add_varying_parameter(list.p, "abc", 4, GL_FLOAT_VEC4, PARAM_FLAG_FLAT), 4);
  EXPECT_EQ(_vorn_add_varying_parameter(list.p, "abc", 4, GL_FLOAT_VEC4, 0), 4);
  EXPECT_EQ(list->Parameters[4].Flags, uint32_t{PARAM_FLAG_FLAT});

  list_ptr attrs;
  // A size of -1 is worked out from the type, here 4 for `GL_FLOAT_VEC4`. The attribute number is
  // kept in the first state token.
  EXPECT_EQ(_vorn_add_input_attribute_parameter(attrs.p, "pos", -1, GL_FLOAT_VEC4, 3), 0);
  EXPECT_EQ(attrs->Parameters[0].Size, 4u);
  EXPECT_EQ(attrs->Parameters[0].StateTokens[0], 3);
  EXPECT_EQ(_vorn_add_input_attribute_parameter(attrs.p, "n", 3, GL_FLOAT_VEC3, 1), 1);
  EXPECT_EQ(_vorn_add_input_attribute_parameter(attrs.p, "n", 3, GL_FLOAT_VEC3, -1), 1);
  EXPECT_EQ(attrs->Parameters[1].StateTokens[0], 1);
  EXPECT_EQ(attrs->NumParameters, 2u);
}

TEST(ParameterList, CopyAndMergeKeepSlots) {
  list_ptr a, b;
  const float v[4] = {1, 2, 3, 4};
  const int32_t clip[STATE_LENGTH] = {STATE_CLIP_PLANE, 2, 0, 0, 0};
  // Six floats take slots 0 and 1 with sizes 6 and 2, which puts the clip plane in slot 2.
  _vorn_add_parameter(a.p, PROGRAM_UNIFORM, "m", 6, GL_FLOAT_MAT2x3, nullptr, nullptr, PARAM_FLAG_CENTROID);
  _vorn_add_state_parameter(a.p, clip);
  _vorn_add_anonymous_constant(b.p, v, 3, nullptr);
  _vorn_add_labelled_parameter(b.p, "lbl", v);

  prog_param_list *copy = _vorn_copy_parameter_list(a.p);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->NumParameters, 3u);
  EXPECT_EQ(copy->Parameters[0].Size, 6u);
  EXPECT_EQ(copy->Parameters[1].Size, 2u);
  EXPECT_EQ(copy->Parameters[0].Flags, uint32_t{PARAM_FLAG_CENTROID});
  EXPECT_EQ(std::memcmp(copy->Parameters[2].StateTokens, clip, sizeof clip), 0);
  EXPECT_EQ(copy->StateFlags, _NEW_TRANSFORM);
  _vorn_destroy_parameter_list(copy);

  // The second list follows the first without repacking: its slots 0 and 1 become 3 + 0 = 3 and 3
  // + 1 = 4.
  prog_param_list *merged = _vorn_merge_parameter_lists(a.p, b.p);
  ASSERT_NE(merged, nullptr);
  ASSERT_EQ(merged->NumParameters, 5u);
  EXPECT_EQ(merged->Parameters[3].File, PROGRAM_CONST);
  EXPECT_EQ(merged->Parameters[3].Size, 3u);
  EXPECT_STREQ(merged->Parameters[4].Name, "lbl");
  EXPECT_EQ(merged->ParameterValues[4][3], 4.0f);
  _vorn_destroy_parameter_list(merged);

  EXPECT_EQ(_vorn_merge_parameter_lists(nullptr, nullptr), nullptr);
  // The result must be a separate list even with one input, since it is destroyed here and `b` is
  // destroyed again at scope exit.
  prog_param_list *only_b = _vorn_merge_parameter_lists(nullptr, b.p);
  ASSERT_NE(only_b, nullptr);
  EXPECT_EQ(only_b->NumParameters, 2u);
  _vorn_destroy_parameter_list(only_b);
}

}  // namespace
