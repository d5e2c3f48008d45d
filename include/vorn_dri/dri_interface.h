/* Records shared between the DRI loader and the driver. Every extension
 * record begins with its name and version; the operations follow in slot
 * order with natural C alignment. */
#ifndef VORN_DRI_INTERFACE_H
#define VORN_DRI_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct dri_extension_record {
  const char *name;
  int32_t version;
};

#ifdef __cplusplus
}
#endif

#endif
