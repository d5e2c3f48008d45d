/*
 * Checks that installing a vertex format writes each member of the format into its own dispatch
 * slot. The fixture fills the format with fake pointers that encode the member index, so the index
 * can be read back from whatever slot the pointer ends up in. Some slots are fixed numbers and
 * others are found through the remap table, which has to be initialised before an installation.
 * The tests cover the full mapping, a function without a slot, and a second format installed over
 * the first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "main/dispatch.h"
#include "main/remap.h"

namespace {

constexpr size_t member_count = 90;
// The fixture treats the table as a plain array of member_count pointers. A member added to the
// table stops the build here until the count follows.
static_assert(sizeof(gl_vertex_format_table) == member_count * sizeof(_glapi_proc));

// A vertex format whose member i is the distinct fake pointer marker + i.
struct VertexFormat : ::testing::Test {
  // Only the addresses of these bytes matter; they are never called as functions.
  char markers[member_count] = {};
  gl_vertex_format_table vfmt{};
  gl_dispatch_table *table = nullptr;

  void SetUp() override {
    _vorn_remap_init();
    _glapi_proc members[member_count];
    for (size_t i = 0; i < member_count; ++i)
      members[i] = reinterpret_cast<_glapi_proc>(&markers[i]);
    // The members have differing function pointer types, so the whole array is copied over them
    // instead of assigning one by one.
    std::memcpy(&vfmt, members, sizeof vfmt);
    table = _vorn_new_dispatch_table(0);
  }
  void TearDown() override { std::free(table); }

  // Slot -> member index of every slot the installation changed.
  std::map<int, size_t> installed() const {
    std::map<int, size_t> out;
    auto noop = reinterpret_cast<_glapi_proc>(_vorn_noop_dispatch_entry);
    for (int slot = 0; slot < static_cast<int>(VORN_MIN_DISPATCH_ENTRIES); ++slot) {
      _glapi_proc fn = _vorn_get_dispatch_entry(table, slot);
      // Untouched slots still hold the no-op entry. For the rest, the distance from the start of
      // markers is the member index, so a pointer to markers[5] yields 5.
      if (fn != noop)
        out[slot] = reinterpret_cast<const char *>(fn) - markers;
    }
    return out;
  }
};

TEST_F(VertexFormat, MembersGoToTheirSlots) {
  _vorn_install_vertex_format(table, &vfmt);
  auto slots = installed();
  // The full count shows that no member was left out and that no two landed in the same slot.
  EXPECT_EQ(slots.size(), member_count);
  struct {
    int slot;
    _glapi_proc member;
  } cases[] = {
      {306, reinterpret_cast<_glapi_proc>(vfmt.ArrayElement)},
      {13, reinterpret_cast<_glapi_proc>(vfmt.Color3f)},
      {7, reinterpret_cast<_glapi_proc>(vfmt.Begin)},
      {43, reinterpret_cast<_glapi_proc>(vfmt.End)},
      {2, reinterpret_cast<_glapi_proc>(vfmt.CallList)},
      {136, reinterpret_cast<_glapi_proc>(vfmt.Vertex3f)},
      {402, reinterpret_cast<_glapi_proc>(vfmt.MultiTexCoord4f)},
      {310, reinterpret_cast<_glapi_proc>(vfmt.DrawArrays)},
      {238, reinterpret_cast<_glapi_proc>(vfmt.EvalMesh2)},
      {_vorn_remap_slot(FogCoordf_remap_index), reinterpret_cast<_glapi_proc>(vfmt.FogCoordf)},
      {_vorn_remap_slot(VertexAttrib4fvNV_remap_index), reinterpret_cast<_glapi_proc>(vfmt.VertexAttrib4fvNV)},
      {_vorn_remap_slot(VertexAttrib4fv_remap_index), reinterpret_cast<_glapi_proc>(vfmt.VertexAttrib4fvARB)},
      {_vorn_remap_slot(DrawElementsInstancedARB_remap_index),
       reinterpret_cast<_glapi_proc>(vfmt.DrawElementsInstanced)},
  };
  for (const auto &c : cases)
    EXPECT_EQ(_vorn_get_dispatch_entry(table, c.slot), c.member) << c.slot;
}

TEST_F(VertexFormat, MemberWithoutALoaderSlotIsSkipped) {
  // A remap entry of -1 means the function has no slot. The table is global, so the old value goes
  // back right after the installation, and it also names the slot that must stay untouched.
  int32_t saved = _vorn_remap_table[SecondaryColor3f_remap_index];
  _vorn_remap_table[SecondaryColor3f_remap_index] = -1;
  _vorn_install_vertex_format(table, &vfmt);
  _vorn_remap_table[SecondaryColor3f_remap_index] = saved;

  auto slots = installed();
  EXPECT_EQ(slots.size(), member_count - 1);
  EXPECT_EQ(slots.count(saved), 0u);
  auto secondary = reinterpret_cast<const char *>(vfmt.SecondaryColor3f) - markers;
  for (const auto &[slot, member] : slots)
    EXPECT_NE(member, static_cast<size_t>(secondary)) << slot;
}

TEST_F(VertexFormat, LaterFormatReplacesTheSameSlots) {
  _vorn_install_vertex_format(table, &vfmt);
  gl_vertex_format_table other = vfmt;
  // A null member is written like any other, so slot 136 becomes null instead of keeping the
  // earlier pointer, while its neighbour 137 gets the same member again.
  other.Vertex3f = nullptr;
  _vorn_install_vertex_format(table, &other);
  EXPECT_EQ(_vorn_get_dispatch_entry(table, 136), nullptr);
  EXPECT_EQ(_vorn_get_dispatch_entry(table, 137), reinterpret_cast<_glapi_proc>(vfmt.Vertex3fv));
}

}  // namespace
