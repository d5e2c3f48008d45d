// Dispatch tables: arrays of entry points in the loader's slot order.
#ifndef VORN_MAIN_DISPATCH_H
#define VORN_MAIN_DISPATCH_H

#include "main/remap.h"
#include "vorn_dri/glapi.h"
#include "vorn_gl/vorn_gl.h"

struct gl_context;

// Opaque: an array of _glapi_proc, at least as long as the loader's table.
struct gl_dispatch_table;

// The smallest table ever built, whatever the loader reports.
constexpr unsigned VORN_MIN_DISPATCH_ENTRIES = 886;

extern "C" int _vorn_noop_dispatch_entry(void);

gl_dispatch_table *_vorn_new_dispatch_table(unsigned requested_count);
// Stores fn at slot; a negative slot (no slot from the loader) and a slot
// past the end of the table are skipped.
void _vorn_set_dispatch_entry(gl_dispatch_table *table, int slot, _glapi_proc fn);
_glapi_proc _vorn_get_dispatch_entry(const gl_dispatch_table *table, int slot);

// Calls the entry at slot of the calling thread's current table (the
// loader's fast-path variable first); nothing for a negative slot (an
// extension the loader gave none) or without a table.
template <typename Fn, typename... Args>
inline void _vorn_call_current(int slot, Args... args) {
  if (slot < 0)
    return;
  _glapi_table *table = _glapi_Dispatch;
  if (!table)
    table = _glapi_get_dispatch();
  if (!table)
    return;
  reinterpret_cast<Fn>(reinterpret_cast<_glapi_proc *>(table)[slot])(args...);
}

template <typename Fn>
inline void _vorn_set_dispatch(gl_dispatch_table *table, int slot, Fn fn) {
  _vorn_set_dispatch_entry(table, slot, reinterpret_cast<_glapi_proc>(fn));
}

// The per-vertex entry points that the vertex-submission module and
// display-list compilation swap in and out as a group.
struct gl_vertex_format_table {
#define VORN_VTXFMT_MEMBER(member, pfn) pfn member;
#include "main/vtxfmt.inc"
};

// Stores every member at its slot; members at remapped slots only when the
// loader gave them one.
void _vorn_install_vertex_format(gl_dispatch_table *table, const gl_vertex_format_table *vfmt);
// The same into the compile or exec table of a desktop GL context.
void _vorn_install_save_vertex_format(gl_context *ctx, const gl_vertex_format_table *vfmt);
void _vorn_install_exec_vertex_format(gl_context *ctx, const gl_vertex_format_table *vfmt);

// Tables come from the standard allocator and are released with free().
gl_dispatch_table *_vorn_build_exec_table();

// Installers of the modules whose entry points the exec table carries, in
// the order the builder calls them.
void _vorn_install_loopback_entries(gl_dispatch_table *table);
void _vorn_install_accum_entry_points(gl_dispatch_table *table);
void _vorn_install_list_entry_points(gl_dispatch_table *table);
void _vorn_install_drawpix_entry_points(gl_dispatch_table *table);
void _vorn_install_feedback_entry_points(gl_dispatch_table *table);
void _vorn_install_evaluator_entry_points(gl_dispatch_table *table);
void _vorn_install_pixel_entry_points(gl_dispatch_table *table);
void _vorn_install_attrib_entries(gl_dispatch_table *table);
void _vorn_install_rastpos_entry_points(gl_dispatch_table *table);
void _vorn_install_texgen_entry_points(gl_dispatch_table *table);
void _vorn_install_colortable_entry_points(gl_dispatch_table *table);
void _vorn_install_convolution_stubs(gl_dispatch_table *table);
void _vorn_init_shader_dispatch(gl_dispatch_table *table);
void _vorn_init_uniform_dispatch(gl_dispatch_table *table);
void _vorn_install_xfb_entry_points(gl_dispatch_table *table);
void _vorn_install_query_entry_points(gl_dispatch_table *table);
void _vorn_install_sync_entry_points(gl_dispatch_table *table);
void _vorn_install_ati_fragment_shader_entry_points(gl_dispatch_table *table);
void _vorn_install_arb_program_entry_points(gl_dispatch_table *table);
void _vorn_install_nv_program_entry_points(gl_dispatch_table *table);

// Members that their own modules store (array elements, evaluators,
// display lists).
void _vorn_install_arrayelt_entry(gl_dispatch_table *table, const gl_vertex_format_table *vfmt);
void _vorn_install_eval_vertex_format_entries(gl_dispatch_table *table, const gl_vertex_format_table *vfmt);
void _vorn_install_list_vertex_entries(gl_dispatch_table *table, const gl_vertex_format_table *vfmt);

#endif
