// The chip table: which ids get contexts, their generation, flags and names.
#include "dri/intel/intel_screen.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(IntelChipTable, ContextsForTheGeneration4To6IdsOnly) {
  const std::set<uint32_t> with_contexts = {0x0102, 0x0112, 0x0122, 0x0106, 0x0116, 0x0126, 0x010a, 0x0042,
                                            0x0046, 0x2972, 0x2982, 0x29a2, 0x2992, 0x2a02, 0x2a12, 0x2a42,
                                            0x2e02, 0x2e12, 0x2e22, 0x2e32, 0x2e42, 0x2e92};
  // A std::set drops repeats, so an id typed twice above would leave fewer than 22 entries and
  // stop the test here.
  ASSERT_EQ(with_contexts.size(), 22u);
  // Sweeps all 65536 16-bit ids, so an id wrongly accepted fails just like one wrongly refused;
  // EXPECT carries on and prints each bad id in hex.
  for (uint32_t id = 0; id < 0x10000; id++)
    EXPECT_EQ(intel_chip_has_contexts(id), with_contexts.count(id) == 1) << std::hex << id;
}

TEST(IntelChipTable, RowsByFamily) {
  struct Case {
    uint32_t id;
    const char *name;
    unsigned gen;
    uint8_t flags;
  } cases[] = {
      {0x0126, "Intel(R) Sandybridge Mobile", 6, INTEL_CHIP_URB_SYNC | INTEL_CHIP_LUMINANCE_SRGB},
      {0x010a, "Intel(R) Sandybridge Server", 6, INTEL_CHIP_URB_SYNC | INTEL_CHIP_LUMINANCE_SRGB},
      {0x0042, "Intel(R) Ironlake Desktop", 5, INTEL_CHIP_URB_SYNC | INTEL_CHIP_LUMINANCE_SRGB},
      {0x29a2, "Intel(R) 965G", 4, 0},
      {0x2a42, "Mobile Intel\u00ae GM45 Express Chipset", 4, INTEL_CHIP_G4X | INTEL_CHIP_LUMINANCE_SRGB},
      {0x2e92, "Intel(R) B43", 4, INTEL_CHIP_G4X | INTEL_CHIP_LUMINANCE_SRGB},
      {0x258a, "Intel (R) E7221G (hx30)", 3, 0},
      {0x2772, "Intel(R) 945G", 3, INTEL_CHIP_945},
      {0xa011, "Intel(R) IGD", 3, INTEL_CHIP_945},
      {0x3577, "Intel(R) 830M", 2, INTEL_CHIP_NO_XRGB},
      {0x2572, "Intel(R) 865G", 2, 0},
      {0x1234, "Unknown Intel Chipset", 2, 0},
  };
  for (const Case &c : cases) {
    // The result is dereferenced unchecked, so the lookup must return a record even for an unknown
    // id: 0x1234 has to give generation 2 with no flags.
    const intel_chip_info *chip = intel_get_chip_info(c.id);
    EXPECT_STREQ(chip->name, c.name) << std::hex << c.id;
    EXPECT_EQ(chip->gen, c.gen) << std::hex << c.id;
    // Compares the whole flag byte, so a stray extra bit fails as well as a missing one.
    EXPECT_EQ(chip->flags, c.flags) << std::hex << c.id;
  }
}

TEST(IntelChipTable, BatchSize) {
  EXPECT_EQ(intel_chip_batch_size(0x2572), 4096u);
  EXPECT_EQ(intel_chip_batch_size(0x0102), 16384u);
  // Same generation and flags as 0x2572 in the rows above, yet 16384 instead of 4096: those two
  // fields alone cannot decide the size.
  EXPECT_EQ(intel_chip_batch_size(0x1234), 16384u);
}

}  // namespace
