// What the parts of the dispatch layer share with each other.
#ifndef VORN_PLATFORM_GLAPI_INTERNAL_H
#define VORN_PLATFORM_GLAPI_INTERNAL_H

#include <cstdint>

namespace vorn_glapi {

// Static slot of an entry point or alias; -1 for any other name.
int static_slot(const char *name);

// Slot registered through _glapi_add_dispatch for name, or -1. *generation
// receives the registry generation the answer belongs to: a reset of the
// registry starts a new one, and slots of older generations are stale.
int dynamic_slot(const char *name, std::uint32_t *generation);
std::uint32_t registry_generation();

// The reported dispatch table size, without locking.
unsigned table_size();

}  // namespace vorn_glapi

#endif
