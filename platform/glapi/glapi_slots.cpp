// Dispatch slot numbering: the fixed slots 0-407 and the extension slots
// that _glapi_add_dispatch hands out from 408 on.
#include "glapi_internal.h"
#include "vorn_dri/glapi.h"
#include "vorn_dri/glapi_slots.h"
#include "vorn_platform/glapi_test.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#define VORN_EXPORT __attribute__((visibility("default")))

namespace {

const std::unordered_map<std::string_view, int> &static_slots() {
  static const std::unordered_map<std::string_view, int> slots = [] {
    std::unordered_map<std::string_view, int> m;
#define VORN_GLAPI_SLOT(slot, name) m.emplace(#name, slot);
#define VORN_GLAPI_ALIAS(slot, name) m.emplace(#name, slot);
#include "vorn_platform/glapi_static_slots.inc"
    return m;
  }();
  return slots;
}

struct registry {
  std::mutex mutex;
  std::unordered_map<std::string, int> slot_by_name;
  std::set<std::string, std::less<>> refused;
  int next_slot = VORN_GLAPI_STATIC_SLOTS;
};

registry &dynamic() {
  static registry r;
  return r;
}

// Starts at 1 so that a stub's cache word of 0 can mean "not looked up".
std::atomic<std::uint32_t> generation{1};
std::atomic<unsigned> reported_size{VORN_GLAPI_DEFAULT_TABLE_SIZE};

}  // namespace

namespace vorn_glapi {

int static_slot(const char *name) {
  const auto &slots = static_slots();
  auto it = slots.find(name);
  return it == slots.end() ? -1 : it->second;
}

int dynamic_slot(const char *name, std::uint32_t *gen) {
  registry &r = dynamic();
  std::lock_guard<std::mutex> lock(r.mutex);
  *gen = generation.load(std::memory_order_relaxed);
  auto it = r.slot_by_name.find(name);
  return it == r.slot_by_name.end() ? -1 : it->second;
}

std::uint32_t registry_generation() { return generation.load(std::memory_order_acquire); }

unsigned table_size() { return reported_size.load(std::memory_order_relaxed); }

}  // namespace vorn_glapi

extern "C" {

VORN_EXPORT unsigned int _glapi_get_dispatch_table_size(void) { return vorn_glapi::table_size(); }

// One slot per function: a list naming a static entry point (or an alias of
// it) answers that slot, a list sharing any name with one seen before answers
// the slot given then, and only a wholly new list takes the next free slot.
// The list's other names join the slot found, so their stubs reach it too.
VORN_EXPORT int _glapi_add_dispatch(const char *const *function_names, const char * /*parameter_signature*/) {
  if (!function_names || !function_names[0])
    return -1;
  for (const char *const *n = function_names; *n; ++n)
    if (!**n)
      return -1;

  registry &r = dynamic();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const char *const *n = function_names; *n; ++n)
    if (r.refused.count(std::string_view(*n)))
      return -1;

  int slot = -1;
  for (const char *const *n = function_names; *n && slot < 0; ++n)
    slot = vorn_glapi::static_slot(*n);
  for (const char *const *n = function_names; *n && slot < 0; ++n) {
    auto it = r.slot_by_name.find(*n);
    if (it != r.slot_by_name.end())
      slot = it->second;
  }
  if (slot < 0) {
    // Beyond the reported size no stub could reach the slot.
    if (static_cast<unsigned>(r.next_slot) >= vorn_glapi::table_size())
      return -1;
    slot = r.next_slot++;
  }
  for (const char *const *n = function_names; *n; ++n)
    if (vorn_glapi::static_slot(*n) < 0)
      r.slot_by_name.emplace(*n, slot);
  return slot;
}

VORN_EXPORT void vorn_glapi_set_table_size(unsigned int size) {
  reported_size.store(size ? size : VORN_GLAPI_DEFAULT_TABLE_SIZE, std::memory_order_relaxed);
}

VORN_EXPORT void vorn_glapi_refuse_name(const char *name) {
  if (!name)
    return;
  registry &r = dynamic();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.refused.emplace(name);
}

VORN_EXPORT void vorn_glapi_reset_dynamic_slots(void) {
  registry &r = dynamic();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.slot_by_name.clear();
  r.refused.clear();
  r.next_slot = VORN_GLAPI_STATIC_SLOTS;
  generation.fetch_add(1, std::memory_order_release);
}

}  // extern "C"
