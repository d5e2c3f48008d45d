// The driver's three exported symbols. Everything else in hx40_dri.so is
// hidden (see hx40_dri.map).
#include "vorn_dri/dri_interface.h"

#define DRI_EXPORT extern "C" __attribute__((visibility("default")))

// Filled with "DRI_Core" and "DRI_DRI2" by the DRI layer.
DRI_EXPORT const dri_extension_record *const __driDriverExtensions[] = {nullptr};

DRI_EXPORT const char __driConfigOptions[] = "<driinfo>\n</driinfo>\n";

DRI_EXPORT const char __dri2ConfigOptions[] = "<driinfo>\n</driinfo>\n";
