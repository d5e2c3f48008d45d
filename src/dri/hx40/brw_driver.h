// The driver's one start-up call: the generation 4-6 backend registers with
// the Intel layer, and the Intel screen with the DRI utilities. The shared
// object makes it when the loader opens it; tests that make screens of the
// linked modules make it first.
#ifndef VORN_DRI_HX40_BRW_DRIVER_H
#define VORN_DRI_HX40_BRW_DRIVER_H

void brw_register_driver();

#endif
