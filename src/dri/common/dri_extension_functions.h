// The function lists of the driver's extensions (generated from the GL
// registry into the pool of the dispatch layer's function names).
#ifndef VORN_DRI_COMMON_DRI_EXTENSION_FUNCTIONS_H
#define VORN_DRI_COMMON_DRI_EXTENSION_FUNCTIONS_H

#include "main/remap.h"

#include "dri/common/dri_extension_functions.inc"

#endif
