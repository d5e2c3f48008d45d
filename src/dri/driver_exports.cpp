// The driver's three exported symbols. Everything else in hx40_dri.so is
// hidden (see hx40_dri.map).
#include "dri/common/dri_option_descriptions.h"
#include "dri/common/dri_util.h"
#include "dri/hx40/brw_driver.h"
#include "vorn_dri/dri_interface.h"

#define DRI_EXPORT extern "C" __attribute__((visibility("default")))

DRI_EXPORT const dri_extension_record *const __driDriverExtensions[] = {&driCoreExtension.base, &driDRI2Extension.base,
                                                                        nullptr};

// Configuration tools read the option descriptions through the symbol table,
// so their objects stay in the link even when no driver code refers to them.
[[gnu::used]] static const char *const kExportedOptionDescriptions[] = {__driConfigOptions, __dri2ConfigOptions};

// The backend and the screen register before the loader asks for a screen.
[[gnu::used]] static const bool kRegistered = (brw_register_driver(), true);
