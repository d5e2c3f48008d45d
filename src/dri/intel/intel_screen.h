// The Intel screen: the driver's side of a DRI screen, the chip table, and
// the screen's extension records.
#ifndef VORN_DRI_INTEL_INTEL_SCREEN_H
#define VORN_DRI_INTEL_INTEL_SCREEN_H

#include <cstdint>

#include "dri/common/dri_util.h"
#include "dri/intel/intel_chipset.h"
#include "dri/common/xmlconfig.h"
#include "vorn_gl/vorn_gl.h"

#include <intel_bufmgr.h>

struct gl_name_table;
struct intel_region_record;

struct intel_screen_record {
  uint32_t deviceID;
  dri_screen_record *driScrnPriv;
  uint8_t no_hw;  // batches are built but never reach the kernel
  drm_intel_bufmgr *bufmgr;
  gl_name_table *named_regions;  // regions made from kernel names, by name
  dri_option_cache optionCache;  // option information of __driConfigOptions
};
static_assert(sizeof(void *) != 8 || sizeof(intel_screen_record) == 64);

struct dri_image_record {
  intel_region_record *region;  // one reference
  GLenum internal_format;       // GL_RGB or GL_RGBA
  uint32_t format;              // gl_texel_format
  GLenum data_type;             // GL_UNSIGNED_BYTE
  void *loader_private;
};

// The chip table's row for an id; unknown ids get the generation 2 row
// "Unknown Intel Chipset".
const intel_chip_info *intel_get_chip_info(uint32_t device_id);
// The ids contexts can be created for: generations 4 to 6.
bool intel_chip_has_contexts(uint32_t device_id);
// 4096 for 0x2572, else 16384.
uint32_t intel_chip_batch_size(uint32_t device_id);

// Get-parameters of the kernel.
constexpr int I915_PARAM_CHIPSET_ID = 4;
constexpr int I915_PARAM_NUM_FENCES_AVAIL = 6;
bool intel_query_kernel_param(dri_screen_record *psp, int param, int *value);

const gl_visual_config **intelInitScreen2(dri_screen_record *psp);
void intel_destroy_screen(dri_screen_record *psp);
bool intelCreateBuffer(dri_screen_record *psp, dri_drawable_record *drawable, const gl_visual_config *visual,
                       bool is_pixmap);
void intel_destroy_buffer(dri_drawable_record *drawable);
bool intel_create_context(int api, const gl_visual_config *visual, dri_context_record *context,
                          void *shared_driver_context);

void intel_dri2_flush(dri_drawable_record *drawable);
void intel_dri2_invalidate(dri_drawable_record *drawable);

dri_image_record *intel_image_from_name(dri_screen_record *psp, int width, int height, int format, int name, int pitch,
                                        void *loader_private);
dri_image_record *intel_image_from_renderbuffer(dri_context_record *context, int renderbuffer, void *loader_private);
void intel_image_release(dri_image_record *image);
dri_image_record *intel_image_new(dri_screen_record *psp, int width, int height, int format, unsigned use,
                                  void *loader_private);
int intel_image_query(dri_image_record *image, int attrib, int *value);

// The screen's extension list, null-terminated.
extern const dri_extension_record *const intel_screen_extensions[];

#endif
