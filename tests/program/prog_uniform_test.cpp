// The uniform list: look-up, append per stage, growth and dump.
#include "program/prog_uniform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Owns the table for one test, so that it is destroyed even when a failed ASSERT leaves the test
// early.
struct table_holder {
  prog_uniform_table *t = _vorn_create_uniform_table();
  ~table_holder() { _vorn_destroy_uniform_table(t); }
};

// A null table must behave like an empty one in the look-ups, and destroying null must be
// harmless. A new table holds no slot array until the first append.
TEST(ProgUniform, NullAndEmptyLists) {
  EXPECT_EQ(_vorn_find_uniform_slot(nullptr, "a"), -1);
  EXPECT_EQ(_vorn_max_uniform_name_length(nullptr), 0u);
  _vorn_destroy_uniform_table(nullptr);
  table_holder list;
  ASSERT_NE(list.t, nullptr);
  EXPECT_EQ(list.t->Capacity, 0u);
  EXPECT_EQ(list.t->Count, 0u);
  EXPECT_EQ(list.t->Uniforms, nullptr);
  EXPECT_EQ(_vorn_find_uniform_slot(list.t, "a"), -1);
  EXPECT_EQ(_vorn_max_uniform_name_length(list.t), 0u);
}

// Appending a known name from another stage fills in that stage's position in the same slot. A
// position of -1 means the stage does not use the uniform, while 0 is a real position.
TEST(ProgUniform, OneUniformPerNameWithAPositionPerStage) {
  table_holder list;
  prog_uniform_slot *slot = _vorn_append_uniform(list.t, "light", GL_VERTEX_PROGRAM_ARB, 3);
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(slot->Name, "light");
  EXPECT_EQ(slot->VertexPos, 3);
  EXPECT_EQ(slot->FragmentPos, -1);
  EXPECT_EQ(slot->GeometryPos, -1);
  EXPECT_FALSE(slot->Initialized);

  // Compared with the array itself and not with slot, since a pointer kept from an earlier append
  // may go stale when the array grows.
  EXPECT_EQ(_vorn_append_uniform(list.t, "light", GL_FRAGMENT_PROGRAM_ARB, 5), &list.t->Uniforms[0]);
  EXPECT_EQ(_vorn_append_uniform(list.t, "light", GL_GEOMETRY_PROGRAM_NV, 0), &list.t->Uniforms[0]);
  // The same stage again changes nothing.
  EXPECT_EQ(_vorn_append_uniform(list.t, "light", GL_VERTEX_PROGRAM_ARB, 9), nullptr);
  ASSERT_EQ(list.t->Count, 1u);
  EXPECT_EQ(list.t->Uniforms[0].VertexPos, 3);
  EXPECT_EQ(list.t->Uniforms[0].FragmentPos, 5);
  EXPECT_EQ(list.t->Uniforms[0].GeometryPos, 0);

  ASSERT_NE(_vorn_append_uniform(list.t, "colourScale", GL_FRAGMENT_PROGRAM_ARB, 1), nullptr);
  EXPECT_EQ(_vorn_find_uniform_slot(list.t, "colourScale"), 1);
  EXPECT_EQ(_vorn_find_uniform_slot(list.t, "light"), 0);
  // The length of "colourScale" without its terminator.
  EXPECT_EQ(_vorn_max_uniform_name_length(list.t), 11u);
}

TEST(ProgUniform, GrowsByFourSlots) {
  table_holder list;
  const char *names[] = {"a", "b", "c", "d", "e"};
  uint32_t capacities[5];
  // The fifth append exceeds the first four slots and raises the capacity to 8. The loop below
  // checks that entries made before the growth are still there.
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(_vorn_append_uniform(list.t, names[i], GL_VERTEX_PROGRAM_ARB, i), nullptr);
    capacities[i] = list.t->Capacity;
  }
  EXPECT_EQ(capacities[0], 4u);
  EXPECT_EQ(capacities[3], 4u);
  EXPECT_EQ(capacities[4], 8u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(_vorn_find_uniform_slot(list.t, names[i]), i);
    EXPECT_EQ(list.t->Uniforms[i].VertexPos, i);
  }
}

TEST(ProgUniform, DumpGoesToStderr) {
  table_holder list;
  _vorn_append_uniform(list.t, "mvp", GL_VERTEX_PROGRAM_ARB, 0);
  _vorn_append_uniform(list.t, "tint", GL_FRAGMENT_PROGRAM_ARB, 2);
  _vorn_append_uniform(list.t, "mvp", GL_FRAGMENT_PROGRAM_ARB, 4);
  char header[64];
  // Formats the address with the same %p, because its look depends on the C library.
  snprintf(header, sizeof header, "Uniform list %p:\n", static_cast<void *>(list.t));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  _vorn_dump_uniform_table(list.t);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // After the name come the vertex, fragment and geometry positions, so mvp, used by two stages,
  // prints 0 4 -1.
  EXPECT_EQ(err, std::string(header) + "0: mvp 0 4 -1\n1: tint -1 2 -1\n");
}

}  // namespace
