// The compile dispatch table: the loader's current table between glNewList
// and glEndList. Built in layers: no-op entries, the loopback converters,
// the compile entries, the pass-through and direct commands; the vertex
// formats are installed over it afterwards.
#include <cstdlib>

#include "main/dlist_compile.h"
#include "main/state_entry.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// Runs the command at once through the exec table; buffered immediate-mode
// vertices are drawn first so that the command sees their effect.
template <int Fixed, int Remap, typename Fn>
struct pass;
template <int Fixed, int Remap, typename R, typename... A>
struct pass<Fixed, Remap, R (*)(A...)> {
  static int slot() { return Remap >= 0 ? _vorn_remap_slot(static_cast<vorn_remap_index>(Remap)) : Fixed; }
  static R entry(A... args) {
    gl_context *ctx = VORN_CURRENT_CONTEXT();
    _vorn_flush_stored_vertices(ctx);
    const _glapi_proc fn = _vorn_get_dispatch_entry(ctx->Exec, slot());
    if (!fn)
      return R();
    return reinterpret_cast<R (*)(A...)>(fn)(args...);
  }
};

struct table_row {
  int (*slot)();
  _glapi_proc fn;
};

template <int Fixed, int Remap>
int slot_of() {
  return Remap >= 0 ? _vorn_remap_slot(static_cast<vorn_remap_index>(Remap)) : Fixed;
}

#define PASS_F(cmd)                \
  {slot_of<VORN_SLOT_gl##cmd, -1>, \
   reinterpret_cast<_glapi_proc>(&pass<VORN_SLOT_gl##cmd, -1, decltype(&gl##cmd)>::entry)},
#define PASS_R(cmd)                \
  {slot_of<-1, cmd##_remap_index>, \
   reinterpret_cast<_glapi_proc>(&pass<-1, cmd##_remap_index, decltype(&gl##cmd)>::entry)},
#define DIRECT_F(cmd)
#define DIRECT_R(cmd)
const table_row pass_through_rows[] = {
#include "main/dlist_compile_table.def"
};
#undef PASS_F
#undef PASS_R
#undef DIRECT_F
#undef DIRECT_R

#define PASS_F(cmd)
#define PASS_R(cmd)
#define DIRECT_F(cmd) slot_of<VORN_SLOT_gl##cmd, -1>,
#define DIRECT_R(cmd) slot_of<-1, cmd##_remap_index>,
int (*const direct_slots[])() = {
#include "main/dlist_compile_table.def"
};
#undef PASS_F
#undef PASS_R
#undef DIRECT_F
#undef DIRECT_R

}  // namespace

gl_dispatch_table *_vorn_build_compile_table() {
  gl_dispatch_table *table = _vorn_new_dispatch_table(VORN_MIN_DISPATCH_ENTRIES);
  if (!table)
    return nullptr;
  // The direct entries are the exec table's own functions.
  gl_dispatch_table *exec = _vorn_build_exec_table();
  if (!exec) {
    free(table);
    return nullptr;
  }
  _vorn_install_loopback_entries(table);  // first: later stores replace converters
  _vorn_install_list_state_entries(table);
  _vorn_install_list_image_entries(table);
  _vorn_set_dispatch(table, VORN_SLOT_glNewList, _vorn_list_NewList);
  _vorn_set_dispatch(table, VORN_SLOT_glEndList, _vorn_EndList);
  _vorn_set_dispatch(table, VORN_SLOT_glCallList, _vorn_list_CallList);
  _vorn_set_dispatch(table, VORN_SLOT_glCallLists, _vorn_list_CallLists);
  _vorn_set_dispatch(table, VORN_SLOT_glDeleteLists, _vorn_DeleteLists);
  _vorn_set_dispatch(table, VORN_SLOT_glGenLists, _vorn_GenLists);
  _vorn_set_dispatch(table, VORN_SLOT_glIsList, _vorn_IsList);
  for (const table_row &row : pass_through_rows)
    _vorn_set_dispatch_entry(table, row.slot(), row.fn);
  for (int (*slot)() : direct_slots)
    _vorn_set_dispatch_entry(table, slot(), _vorn_get_dispatch_entry(exec, slot()));
  free(exec);
  return table;
}
