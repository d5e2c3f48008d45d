// Utilities of the DRI layer shared by the driver layers.
#ifndef VORN_DRI_COMMON_DRI_UTIL_H
#define VORN_DRI_COMMON_DRI_UTIL_H

// With LIBGL_DEBUG set: "libGL: ", the formatted text and a newline on
// standard error. Silent otherwise.
void driDebugMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
