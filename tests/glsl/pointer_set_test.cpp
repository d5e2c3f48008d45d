// The flat pointer map against a reference map, through removals that
// shift members back along their probe paths.
#include "glsl/pointer_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

TEST(PointerMap, ErasingKeepsEveryOtherMemberFindable) {
  // 300 keys in tables of up to 1,024 slots: plenty of shared probe runs.
  std::vector<int> storage(300 * 4);
  auto key = [&](unsigned k) { return &storage[size_t(k) * 4]; };

  pointer_map<int, unsigned> map;
  std::map<const int *, unsigned> reference;
  uint32_t seed = 12345;
  for (unsigned step = 0; step < 20000; step++) {
    seed = seed * 1103515245u + 12345u;
    const unsigned k = (seed >> 8) % 300;
    if ((seed >> 20) % 3 == 0) {
      map.erase(key(k));
      reference.erase(key(k));
    } else {
      map[key(k)] = step;
      reference[key(k)] = step;
    }
    ASSERT_EQ(map.size(), reference.size());
    ASSERT_EQ(map.empty(), reference.empty());
  }
  for (unsigned k = 0; k < 300; k++) {
    const unsigned *found = map.find(key(k));
    const auto it = reference.find(key(k));
    ASSERT_EQ(found != nullptr, it != reference.end()) << k;
    if (found != nullptr) {
      EXPECT_EQ(*found, it->second) << k;
    }
  }
  for (unsigned k = 0; k < 300; k++)
    map.erase(key(k));
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find(key(0)), nullptr);
}

}  // namespace
