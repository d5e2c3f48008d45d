#include "dri/intel/intel_standins.h"

#include <intel_bufmgr.h>

#include <cstdlib>

#include "dri/intel/intel_screen.h"
#include "main/context.h"
#include "main/dd.h"
#include "main/hash.h"
#include "main/renderbuffer.h"
#include "main/state_modules.h"

#include <cstdio>
#include <cstring>

// ==== services of regions and renderbuffers (temporary) ====
bool intel_context_texture_tiling(intel_context_record *intel) { return intel->use_texture_tiling; }

bool intel_span_format_supported(gl_texel_format format) {
  switch (format) {
    case VORN_FORMAT_ARGB8888:
    case VORN_FORMAT_SARGB8:
    case VORN_FORMAT_XRGB8888:
    case VORN_FORMAT_RGB565:
    case VORN_FORMAT_ARGB4444:
    case VORN_FORMAT_ARGB1555:
    case VORN_FORMAT_A8:
    case VORN_FORMAT_R8:
    case VORN_FORMAT_RG88:
    case VORN_FORMAT_R16:
    case VORN_FORMAT_RG1616:
    case VORN_FORMAT_S8_Z24:
    case VORN_FORMAT_X8_Z24:
    case VORN_FORMAT_Z16:
      return true;
    default:
      return false;
  }
}
// ==== end services of regions and renderbuffers ====

// ==== mipmap trees and Intel texture images (records) ====
void intel_miptree_image_position(const intel_miptree_record *mt, uint32_t level, uint32_t face, uint32_t slice,
                                  uint32_t *x, uint32_t *y) {
  const intel_miptree_level &l = mt->level[level];
  const uint32_t image = mt->target == GL_TEXTURE_CUBE_MAP ? face : mt->target == GL_TEXTURE_3D ? slice : 0;
  const bool listed = l.image_x && l.image_y && image < l.nr_images;
  *x = listed ? l.image_x[image] : l.x;
  *y = listed ? l.image_y[image] : l.y;
}
// ==== end mipmap trees and Intel texture images ====

// ==== services of the backend's draw path ====
void intel_validate_texture_tree(gl_context *, unsigned) {}
// ==== end services of the backend's draw path ====

// ==== texture from drawable ====
void intelSetTexBufferDefaultFormat(dri_context_record *dri_ctx, int target, dri_drawable_record *drawable) {
  intelSetTexBuffer2(dri_ctx, target, 0x20DA, drawable);
}
void intelSetTexBuffer2(dri_context_record *, int, int, dri_drawable_record *) {}
// ==== end texture from drawable ====
