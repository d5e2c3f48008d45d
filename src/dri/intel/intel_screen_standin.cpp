// Least stand-in for the chip table: the generation 4-6 ids; every other id
// is an unknown generation 2 chip. Deleted when the screen is built.
#include "dri/intel/intel_screen.h"

namespace {
constexpr intel_chip_info kChips[] = {
    {0x29a2, "965G", 4, 0}, {0x2a42, "GM45", 4, 0x2 | 0x8}, {0x0042, "Ironlake", 5, 0x9},
    {0x0046, "Ironlake", 5, 0x9}, {0x0102, "Sandybridge", 6, 0x9}, {0x0126, "Sandybridge", 6, 0x9},
};
constexpr intel_chip_info kUnknown = {0, "Unknown Intel Chipset", 2, 0};
}  // namespace

const intel_chip_info *intel_get_chip_info(uint32_t device_id) {
  for (const intel_chip_info &chip : kChips)
    if (chip.id == device_id) return &chip;
  return &kUnknown;
}
