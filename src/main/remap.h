// Run-time dispatch slots of extension entry points (the remap table) and
// the function-name pool they are registered from.
#ifndef VORN_MAIN_REMAP_H
#define VORN_MAIN_REMAP_H

#include <array>
#include <cstdint>

// One entry of a function list: a pool offset and either the remap index
// (remap elements) or the slot the loader must answer (-1: any slot).
struct remap_element {
  int32_t pool_offset;
  int32_t value;
};

// Remap indexes, named after the entry's first GL name without "gl":
// AttachShader_remap_index, ...
enum vorn_remap_index : int {
#define VORN_REMAP_ENTRY(name) name##_remap_index,
#include "main/remap_names.inc"
#undef VORN_REMAP_ENTRY
  VORN_REMAP_COUNT
};

// Slot per remap index, negative when the loader gave none. Filled once per
// process by _vorn_remap_init; -1 before that.
extern std::array<int32_t, VORN_REMAP_COUNT> _vorn_remap_table;

inline int32_t _vorn_remap_slot(vorn_remap_index index) { return _vorn_remap_table[index]; }

void _vorn_remap_init();
const char *_vorn_function_pool_entry(int32_t pool_offset);
int _vorn_register_function_spec(const char *entry);
void _vorn_remap_function_list(const remap_element *list);
void _vorn_remap_core_functions();
// The remap elements (remap order) and the core alias list (ended by pool
// offset -1), for the DRI layer's function lists.
const remap_element *_vorn_remap_elements();
const remap_element *_vorn_core_alias_list();

#endif
