/* Test hooks of the dispatch layer stand-in (libvorn_glapi.so).
 *
 * The layer reports a dispatch table size (VORN_GLAPI_DEFAULT_TABLE_SIZE
 * unless changed here); the gl* stubs never index a table at or beyond it,
 * and _glapi_add_dispatch refuses a new name list once the next slot would
 * reach it. */
#ifndef VORN_PLATFORM_GLAPI_TEST_H
#define VORN_PLATFORM_GLAPI_TEST_H

#include "vorn_dri/glapi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VORN_GLAPI_DEFAULT_TABLE_SIZE 1000u

/* What _glapi_get_dispatch_table_size reports; 0 restores the default. */
void vorn_glapi_set_table_size(unsigned int size);

/* _glapi_add_dispatch answers -1 for every name list that contains name,
 * until vorn_glapi_reset_dynamic_slots. */
void vorn_glapi_refuse_name(const char *name);

/* Forgets every registered name list and refused name; the next new list
 * gets slot 408 again. Stubs drop the extension slots they had cached. */
void vorn_glapi_reset_dynamic_slots(void);

/* The exported gl* stub of a GL command, or null for a name that is not one.
 * Static entry points call through their fixed slot, extension functions
 * through the slot registered for their name. */
_glapi_proc vorn_glapi_get_proc_address(const char *name);

#ifdef __cplusplus
}
#endif

#endif
