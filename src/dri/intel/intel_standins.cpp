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
// ==== end services of regions and renderbuffers ====
