// GL sync objects over the busy state of the batch that carried the fence.
#ifndef VORN_DRI_INTEL_INTEL_SYNCOBJ_H
#define VORN_DRI_INTEL_INTEL_SYNCOBJ_H

#include <intel_bufmgr.h>

#include "main/syncobj.h"

struct gl_driver_hooks;

struct intel_sync_object_record {
  gl_sync_record Base;
  drm_intel_bo *bo;  // the fence's batch while it is pending; null once signalled
};

void intel_install_sync_hooks(gl_driver_hooks *driver);

#endif
