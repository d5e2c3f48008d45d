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
