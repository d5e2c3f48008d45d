#include "main/dispatch.h"

#include <algorithm>
#include <cstdlib>
#include <malloc.h>

#include "main/errors.h"
#include "main/remap.h"
#include "vorn_dri/glapi_slots.h"

namespace {
_glapi_proc *slots_of(gl_dispatch_table *table) { return reinterpret_cast<_glapi_proc *>(table); }
const _glapi_proc *slots_of(const gl_dispatch_table *table) { return reinterpret_cast<const _glapi_proc *>(table); }

// Tables are plain allocations (their contexts free them with free()), so
// the allocation itself is the only record of a table's length.
size_t entry_count(const gl_dispatch_table *table) {
  return malloc_usable_size(const_cast<gl_dispatch_table *>(table)) / sizeof(_glapi_proc);
}

bool slot_in_table(const gl_dispatch_table *table, int slot) {
  return table && slot >= 0 && static_cast<size_t>(slot) < entry_count(table);
}
}  // namespace

extern "C" int _vorn_noop_dispatch_entry(void) {
  _vorn_report_warning(nullptr, "User called no-op dispatch function (an unsupported extension function?)");
  return 0;
}

gl_dispatch_table *_vorn_new_dispatch_table(unsigned requested_count) {
  unsigned count = std::max({_glapi_get_dispatch_table_size(), VORN_MIN_DISPATCH_ENTRIES, requested_count});
  auto *table = static_cast<gl_dispatch_table *>(std::malloc(count * sizeof(_glapi_proc)));
  if (!table)
    return nullptr;
  // Fill the whole allocation: slot checks go by its usable size.
  _glapi_proc *slots = slots_of(table);
  std::fill(slots, slots + entry_count(table), reinterpret_cast<_glapi_proc>(_vorn_noop_dispatch_entry));
  return table;
}

void _vorn_set_dispatch_entry(gl_dispatch_table *table, int slot, _glapi_proc fn) {
  if (slot_in_table(table, slot))
    slots_of(table)[slot] = fn;
}

_glapi_proc _vorn_get_dispatch_entry(const gl_dispatch_table *table, int slot) {
  return slot_in_table(table, slot) ? slots_of(table)[slot] : nullptr;
}

void _vorn_install_vertex_format(gl_dispatch_table *table, const gl_vertex_format_table *vfmt) {
  if (!table || !vfmt)
    return;  // a module that has no vertex format yet
#define VORN_VTXFMT_FIXED(member, slot) _vorn_set_dispatch(table, slot, vfmt->member);
#define VORN_VTXFMT_REMAPPED(member, remap_index) \
  _vorn_set_dispatch(table, _vorn_remap_slot(remap_index), vfmt->member);
#define VORN_VTXFMT_MODULE(installer) installer(table, vfmt);
#include "main/vtxfmt.inc"
}
