// Dispatch tables: arrays of entry points in the loader's slot order.
#ifndef VORN_MAIN_DISPATCH_H
#define VORN_MAIN_DISPATCH_H

#include "vorn_dri/glapi.h"

// Opaque: an array of _glapi_proc, at least as long as the loader's table.
struct gl_dispatch_table;

// The smallest table ever built, whatever the loader reports.
constexpr unsigned VORN_MIN_DISPATCH_ENTRIES = 886;

extern "C" int _vorn_noop_dispatch_entry(void);

gl_dispatch_table *_vorn_new_dispatch_table(unsigned requested_count);
// Stores fn at slot; a negative slot (no slot from the loader) and a slot
// past every table built so far are skipped.
void _vorn_set_dispatch_entry(gl_dispatch_table *table, int slot, _glapi_proc fn);
_glapi_proc _vorn_get_dispatch_entry(const gl_dispatch_table *table, int slot);

template <typename Fn>
inline void _vorn_set_dispatch(gl_dispatch_table *table, int slot, Fn fn) {
  _vorn_set_dispatch_entry(table, slot, reinterpret_cast<_glapi_proc>(fn));
}

#endif
