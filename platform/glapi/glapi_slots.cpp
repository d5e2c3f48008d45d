// Dispatch table size and extension slot numbering (static slots 0-407 are
// the layer's own ABI; extension functions get slots from 408 on).
#include "vorn_dri/glapi.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {
constexpr int first_dynamic_slot = 408;
std::mutex slot_mutex;
std::map<std::string, int> slot_by_name;
int next_slot = first_dynamic_slot;
unsigned table_size = 1000;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) unsigned int _glapi_get_dispatch_table_size(void) {
  std::lock_guard<std::mutex> lock(slot_mutex);
  return table_size;
}

__attribute__((visibility("default"))) int _glapi_add_dispatch(const char *const *function_names,
                                                                const char * /*parameter_signature*/) {
  if (!function_names || !function_names[0])
    return -1;
  std::lock_guard<std::mutex> lock(slot_mutex);
  for (const char *const *n = function_names; *n; ++n) {
    auto it = slot_by_name.find(*n);
    if (it != slot_by_name.end())
      return it->second;
  }
  int slot = next_slot++;
  for (const char *const *n = function_names; *n; ++n)
    slot_by_name[*n] = slot;
  return slot;
}

}  // extern "C"
