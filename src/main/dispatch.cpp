#include "main/dispatch.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>

#include "main/errors.h"

namespace {
// Slots are checked against the shortest table built: a slot the loader
// handed out is always below its table size, and every table has at least
// that many entries.
std::atomic<unsigned> shortest_table{UINT_MAX};

_glapi_proc *slots_of(gl_dispatch_table *table) { return reinterpret_cast<_glapi_proc *>(table); }
const _glapi_proc *slots_of(const gl_dispatch_table *table) { return reinterpret_cast<const _glapi_proc *>(table); }
}  // namespace

extern "C" int _vorn_noop_dispatch_entry(void) {
  _vorn_report_warning(nullptr, "User called no-op dispatch function (an unsupported extension function?)");
  return 0;
}

gl_dispatch_table *_vorn_new_dispatch_table(unsigned requested_count) {
  unsigned count = std::max({_glapi_get_dispatch_table_size(), VORN_MIN_DISPATCH_ENTRIES, requested_count});
  auto *slots = static_cast<_glapi_proc *>(std::malloc(count * sizeof(_glapi_proc)));
  if (!slots)
    return nullptr;
  std::fill(slots, slots + count, reinterpret_cast<_glapi_proc>(_vorn_noop_dispatch_entry));
  unsigned seen = shortest_table.load();
  while (count < seen && !shortest_table.compare_exchange_weak(seen, count)) {
  }
  return reinterpret_cast<gl_dispatch_table *>(slots);
}

void _vorn_set_dispatch_entry(gl_dispatch_table *table, int slot, _glapi_proc fn) {
  if (slot < 0 || static_cast<unsigned>(slot) >= shortest_table.load())
    return;
  slots_of(table)[slot] = fn;
}

_glapi_proc _vorn_get_dispatch_entry(const gl_dispatch_table *table, int slot) {
  if (slot < 0 || static_cast<unsigned>(slot) >= shortest_table.load())
    return nullptr;
  return slots_of(table)[slot];
}
