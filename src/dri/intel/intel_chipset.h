// The chip table: one row per device id (name, generation, flags), as data
// in a plain header, so that the batch decoder needs nothing else of the
// Intel layer.
#ifndef VORN_DRI_INTEL_INTEL_CHIPSET_H
#define VORN_DRI_INTEL_INTEL_CHIPSET_H

#include <cstdint>

// Chip flags.
enum : uint8_t {
  INTEL_CHIP_URB_SYNC = 0x1,        // U: thread programs synchronise with the URB first
  INTEL_CHIP_G4X = 0x2,             // G
  INTEL_CHIP_945 = 0x4,             // N
  INTEL_CHIP_LUMINANCE_SRGB = 0x8,  // L
  INTEL_CHIP_NO_XRGB = 0x10,        // X: XRGB textures unavailable
};

struct intel_chip_info {
  uint32_t id;  // 0 for the row of unknown chips
  const char *name;
  uint8_t gen;
  uint8_t flags;
};

namespace intel_chipset_rows {

inline constexpr uint8_t U = INTEL_CHIP_URB_SYNC, G = INTEL_CHIP_G4X, N = INTEL_CHIP_945, L = INTEL_CHIP_LUMINANCE_SRGB,
                         X = INTEL_CHIP_NO_XRGB;

inline constexpr const char kSandybridgeDesktop[] = "Intel(R) Sandybridge Desktop";
inline constexpr const char kSandybridgeMobile[] = "Intel(R) Sandybridge Mobile";
inline constexpr const char k965G[] = "Intel(R) 965G";
inline constexpr const char kB43[] = "Intel(R) B43";
inline constexpr const char kIGD[] = "Intel(R) IGD";

inline constexpr intel_chip_info kIntelChips[] = {
    {0x0102, kSandybridgeDesktop, 6, U | L},
    {0x0112, kSandybridgeDesktop, 6, U | L},
    {0x0122, kSandybridgeDesktop, 6, U | L},
    {0x0106, kSandybridgeMobile, 6, U | L},
    {0x0116, kSandybridgeMobile, 6, U | L},
    {0x0126, kSandybridgeMobile, 6, U | L},
    {0x010a, "Intel(R) Sandybridge Server", 6, U | L},
    {0x0042, "Intel(R) Ironlake Desktop", 5, U | L},
    {0x0046, "Intel(R) Ironlake Mobile", 5, U | L},
    {0x2972, "Intel(R) 946GZ", 4, 0},
    {0x2982, k965G, 4, 0},
    {0x29a2, k965G, 4, 0},
    {0x2992, "Intel(R) 965Q", 4, 0},
    {0x2a02, "Intel(R) 965GM", 4, 0},
    {0x2a12, "Intel(R) 965GME/GLE", 4, 0},
    {0x2a42, "Mobile Intel\u00ae GM45 Express Chipset", 4, G | L},
    {0x2e02, "Intel(R) Integrated Graphics Device", 4, G | L},
    {0x2e12, "Intel(R) Q45/Q43", 4, G | L},
    {0x2e22, "Intel(R) G45/G43", 4, G | L},
    {0x2e32, "Intel(R) G41", 4, G | L},
    {0x2e42, kB43, 4, G | L},
    {0x2e92, kB43, 4, G | L},
    {0x2582, "Intel(R) 915G", 3, 0},
    {0x258a, "Intel (R) E7221G (hx30)", 3, 0},
    {0x2592, "Intel(R) 915GM", 3, 0},
    {0x2772, "Intel(R) 945G", 3, N},
    {0x27a2, "Intel(R) 945GM", 3, N},
    {0x27ae, "Intel(R) 945GME", 3, N},
    {0x29b2, "Intel(R) Q35", 3, N},
    {0x29c2, "Intel(R) G33", 3, N},
    {0x29d2, "Intel(R) Q33", 3, N},
    {0xa001, kIGD, 3, N},
    {0xa011, kIGD, 3, N},
    {0x2562, "Intel(R) 845G", 2, X},
    {0x3577, "Intel(R) 830M", 2, X},
    {0x2572, "Intel(R) 865G", 2, 0},
    {0x3582, "Intel(R) 852GM/855GM", 2, 0},
};
inline constexpr intel_chip_info kIntelUnknownChip = {0, "Unknown Intel Chipset", 2, 0};

}  // namespace intel_chipset_rows

// The chip table's row for an id; unknown ids get the generation 2 row
// "Unknown Intel Chipset".
constexpr const intel_chip_info *intel_chip_lookup(uint32_t device_id) {
  for (const intel_chip_info &chip : intel_chipset_rows::kIntelChips)
    if (chip.id == device_id)
      return &chip;
  return &intel_chipset_rows::kIntelUnknownChip;
}

#endif
