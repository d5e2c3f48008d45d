// Least stand-ins for the parts of the Intel layer and the backend that the
// screen, regions and renderbuffers call but that are not built yet: the
// texture-tiling option. Each block is deleted by the work that
// builds the real one.
#ifndef VORN_DRI_INTEL_INTEL_STANDINS_H
#define VORN_DRI_INTEL_INTEL_STANDINS_H

#include <cstdint>

#include "dri/common/dri_util.h"
#include "dri/intel/intel_context.h"
#include "main/formats.h"
#include "main/mtypes.h"
#include "main/standin_records.h"
#include "main/teximage.h"

#include <intel_bufmgr.h>

struct intel_screen_record;

#endif
