// The end-to-end fixtures (windows, contexts and screens through the
// platform loader) over the driver linked into this program, for the tests
// that read the driver's own records: one copy of every driver global.
#pragma once

// Included after it, the fixture would open the shared object instead.
#ifdef VORN_E2E_FIXTURE_H
#error "include dri_intel/loaded_fixture.h before e2e/e2e_fixture.h"
#endif

#include "dri/common/dri_util.h"
#include "dri/hx40/brw_driver.h"

namespace loaded_driver {
inline const dri_extension_record *const kDriverExtensions[] = {&driCoreExtension.base, &driDRI2Extension.base,
                                                                nullptr};
// The extension list after the start-up call the shared object makes when
// it is opened.
inline const dri_extension_record *const *driver_extensions() {
  brw_register_driver();
  return kDriverExtensions;
}
}  // namespace loaded_driver

#define VORN_E2E_IN_PROCESS_DRIVER ::loaded_driver::driver_extensions()
#include "e2e/e2e_fixture.h"
