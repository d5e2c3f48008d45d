// The driver hooks' defaults: the GL core's own operations, the software
// rasterizer's pixel paths, the software pipeline's raster position and the
// meta operations. A module of its own because it is the one place the core's
// hook table meets the modules built on the core.
#ifndef VORN_DRIVER_DEFAULTS_DRIVER_DEFAULTS_H
#define VORN_DRIVER_DEFAULTS_DRIVER_DEFAULTS_H

#include "main/dd.h"

// Fills a table with the defaults; drivers call it before installing their
// own hooks.
void _vorn_init_driver_hooks(gl_driver_hooks *driver);

// Pushes the context's current state to the driver's notification hooks.
void _vorn_init_driver_state(gl_context *ctx);

#endif
