// Dispatch tables: building the exec table, the remap table of extension
// slots, and installing vertex formats.
#ifndef VORN_MAIN_DISPATCH_H
#define VORN_MAIN_DISPATCH_H

struct gl_context;
struct gl_dispatch_table;
struct gl_vertex_format_table;

// Tables come from the standard allocator and are released with free().
gl_dispatch_table *_vorn_build_exec_table();
void _vorn_remap_init();
void _vorn_install_save_vertex_format(gl_context *ctx, const gl_vertex_format_table *vfmt);

#endif
