#include "dri/intel/intel_context.h"

uint32_t INTEL_DEBUG = 0;
