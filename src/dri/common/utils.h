// Framebuffer configurations: building the lists a screen offers the loader
// and answering the loader's attribute queries on them.
#ifndef VORN_DRI_COMMON_UTILS_H
#define VORN_DRI_COMMON_UTILS_H

#include <cstdint>

#include "main/visual.h"
#include "vorn_gl/vorn_gl.h"

// GLX values stored in configurations.
constexpr int32_t GLX_NONE = 0x8000;
constexpr int32_t GLX_SLOW_CONFIG = 0x8001;
constexpr int32_t GLX_NON_CONFORMANT_CONFIG = 0x800d;
constexpr int32_t GLX_DONT_CARE = -1;
constexpr GLenum GLX_SWAP_COPY_OML = 0x8062;
constexpr GLenum GLX_SWAP_UNDEFINED_OML = 0x8063;

// Number of rows of the attribute table the index query walks.
constexpr unsigned DRI_CONFIG_ATTRIB_COUNT = 42;

// A new null-terminated list: for each depth/stencil pair, back-buffer mode,
// sample count and (with enable_accum) without and with an accumulation
// buffer. Null for an unknown format or type, or when memory runs out.
gl_visual_config **driCreateConfigs(GLenum fb_format, GLenum fb_type, const uint8_t *depth_bits,
                                    const uint8_t *stencil_bits, unsigned num_depth_stencil_bits,
                                    const GLenum *db_modes, unsigned num_db_modes, const uint8_t *msaa_samples,
                                    unsigned num_msaa_modes, bool enable_accum);

// a's configurations followed by b's in a new list; the two pointer arrays
// are freed, the configurations move over. Either list may be null. When
// the new array cannot be allocated both lists are destroyed and null is
// returned, so the caller never holds half a result.
gl_visual_config **driConcatConfigList(gl_visual_config **a, gl_visual_config **b);

// Frees every configuration of a list and the list.
void driDestroyConfigs(gl_visual_config **configs);

// The loader's attribute queries ("DRI_Core"): by token, and by row of the
// attribute table. Both return false when there is nothing to answer.
bool driGetConfigAttrib(const gl_visual_config *config, unsigned attrib, unsigned *value);
bool driIndexConfigAttrib(const gl_visual_config *config, unsigned index, unsigned *attrib, unsigned *value);

#endif
