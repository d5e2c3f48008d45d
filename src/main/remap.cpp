/*
 * Registers GL entry points with the loader and records the dispatch slot it gives each of them.
 * Signatures and names come from one string pool, addressed by byte offset. _vorn_remap_init walks
 * the remap elements once per process and fills _vorn_remap_table, which _vorn_remap_slot reads,
 * so it must run before dispatch tables are filled from those slots. Function lists take the same
 * path through _vorn_register_function_spec, but their slots are only compared with the expected
 * ones, not stored.
 */
#include "main/remap.h"

#include <array>
#include <cstring>
#include <mutex>

#include "main/errors.h"
#include "vorn_dri/glapi.h"

namespace {

#include "main/remap.inc"

// Elements and table share one index, so both must have the same length.
static_assert(std::size(remap_elements) == VORN_REMAP_COUNT);

constexpr int max_names_per_entry = 16;
constexpr int32_t pool_size = sizeof function_pool;

std::once_flag remap_once;

// A pool entry is a signature, then its names, each ended by a zero byte; another zero byte where
// a name would start ends the entry.
const char *entry_signature(const char *entry) { return entry; }
const char *entry_first_name(const char *entry) { return entry + std::strlen(entry) + 1; }

constexpr std::array<int32_t, VORN_REMAP_COUNT> all_slots_unset() {
  std::array<int32_t, VORN_REMAP_COUNT> slots{};
  for (int32_t &slot : slots)
    slot = -1;
  return slots;
}
}  // namespace

std::array<int32_t, VORN_REMAP_COUNT> _vorn_remap_table = all_slots_unset();

const char *_vorn_function_pool_entry(int32_t pool_offset) {
  // The pool's last byte is its closing zero, so an offset there could not start an entry.
  if (pool_offset < 0 || pool_offset >= pool_size - 1)
    return nullptr;
  return function_pool + pool_offset;
}

int _vorn_register_function_spec(const char *entry) {
  // One element more than the limit leaves room for the null that ends the list. Names past the
  // sixteenth are ignored.
  const char *names[max_names_per_entry + 1];
  int count = 0;
  for (const char *name = entry_first_name(entry); *name && count < max_names_per_entry; name += std::strlen(name) + 1)
    names[count++] = name;
  if (count == 0)
    return -1;
  names[count] = nullptr;
  return _glapi_add_dispatch(names, entry_signature(entry));
}

void _vorn_remap_function_list(const remap_element *list) {
  if (!list)
    return;
  for (const remap_element *e = list; e->pool_offset != -1; ++e) {
    const char *entry = _vorn_function_pool_entry(e->pool_offset);
    if (!entry) {
      _vorn_report_internal_problem(nullptr, "invalid function index %d", e->pool_offset);
      continue;
    }
    int slot = _vorn_register_function_spec(entry);
    if (slot < 0) {
      _vorn_report_warning(nullptr, "failed to remap %s", entry_first_name(entry));
      continue;
    }
    // A negative value accepts any slot. A mismatch is only reported; the registration stands.
    if (e->value >= 0 && e->value != slot)
      _vorn_report_internal_problem(nullptr, "%s should be mapped to %d, not %d", entry_first_name(entry), e->value,
                                    slot);
  }
}

void _vorn_remap_core_functions() { _vorn_remap_function_list(core_alias_list); }

void _vorn_remap_init() {
  // Once per process; context creation calls it under its set-up mutex.
  std::call_once(remap_once, [] {
    for (int i = 0; i < VORN_REMAP_COUNT; ++i) {
      int slot = _vorn_register_function_spec(function_pool + remap_elements[i].pool_offset);
      _vorn_remap_table[i] = slot;
      if (slot < 0)
        _vorn_report_warning(nullptr, "failed to remap index %d", i);
    }
  });
}

const remap_element *_vorn_remap_elements() { return remap_elements; }

const remap_element *_vorn_core_alias_list() { return core_alias_list; }
