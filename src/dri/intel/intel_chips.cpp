// What the screen asks of a chip; the table itself is intel_chipset.h,
// which the decoder reads too.
#include "dri/intel/intel_screen.h"

const intel_chip_info *intel_get_chip_info(uint32_t device_id) { return intel_chip_lookup(device_id); }

bool intel_chip_has_contexts(uint32_t device_id) {
  const intel_chip_info *chip = intel_get_chip_info(device_id);
  return chip->id != 0 && chip->gen >= 4 && chip->gen <= 6;
}

uint32_t intel_chip_batch_size(uint32_t device_id) { return device_id == 0x2572 ? 4096 : 16384; }
