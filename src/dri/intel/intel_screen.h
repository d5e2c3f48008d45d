// The Intel screen record and the chip table (least form: what the batch
// and the context need until the screen itself is built).
#ifndef VORN_DRI_INTEL_INTEL_SCREEN_H
#define VORN_DRI_INTEL_INTEL_SCREEN_H

#include <cstdint>

#include "dri/common/xmlconfig.h"

#include <intel_bufmgr.h>

struct dri_screen_record;
struct gl_name_table;

struct intel_screen_record {
  uint32_t deviceID;
  dri_screen_record *driScrnPriv;
  uint8_t no_hw;  // batches are built but never reach the kernel
  drm_intel_bufmgr *bufmgr;
  gl_name_table *named_regions;
  dri_option_cache optionCache;
};

struct intel_chip_info {
  uint32_t id;  // 0 for the row of unknown chips
  const char *name;
  uint8_t gen;
  uint8_t flags;
};

const intel_chip_info *intel_get_chip_info(uint32_t device_id);

#endif
