// The exec table of a desktop GL context and the vertex-format installers
// that work on a context's tables.
#include "main/arrayobj.h"
#include "main/blend.h"
#include "main/bufferobj.h"
#include "main/buffers.h"
#include "main/clip.h"
#include "main/condrender.h"
#include "main/context.h"
#include "main/depth.h"
#include "main/dispatch.h"
#include "main/enable.h"
#include "main/fbobject.h"
#include "main/fog.h"
#include "main/get.h"
#include "main/hint.h"
#include "main/light.h"
#include "main/lines.h"
#include "main/matrix.h"
#include "main/mtypes.h"
#include "main/pixel.h"
#include "main/pixelstore.h"
#include "main/points.h"
#include "main/polygon.h"
#include "main/remap.h"
#include "main/scissor.h"
#include "main/state_modules.h"
#include "main/stencil.h"
#include "main/texgetimage.h"
#include "main/teximage_api.h"
#include "main/texenv.h"
#include "main/texgen.h"
#include "main/texobj.h"
#include "main/texparam.h"
#include "main/texstate.h"
#include "main/varray.h"
#include "main/viewport.h"
#include "vbo/vbo.h"
#include "vorn_dri/glapi_slots.h"

namespace {

using module_installer = void (*)(gl_dispatch_table *);

// In this order; loopback converters come first so that any real entry
// point stored later replaces them.
constexpr module_installer module_installers[] = {
    _vorn_install_loopback_entries,
    _vorn_install_accum_entry_points,
    _vorn_install_list_entry_points,
    _vorn_install_drawpix_entry_points,
    _vorn_install_feedback_entry_points,
    _vorn_install_evaluator_entry_points,
    _vorn_install_pixel_entry_points,
    _vorn_install_attrib_entries,
    _vorn_install_rastpos_entry_points,
    _vorn_install_texgen_entry_points,
    _vorn_install_colortable_entry_points,
    _vorn_install_convolution_stubs,
    _vorn_init_shader_dispatch,
    _vorn_init_uniform_dispatch,
    _vorn_install_xfb_entry_points,
    _vorn_install_query_entry_points,
    _vorn_install_sync_entry_points,
    _vorn_install_ati_fragment_shader_entry_points,
    _vorn_install_arb_program_entry_points,
    _vorn_install_nv_program_entry_points,
};

// Stores the functions listed in api_exec.inc. The two macros give each entry its meaning: a slot
// known at compile time, or one looked up in the remap table.
void install_core_entry_points(gl_dispatch_table *exec) {
#define VORN_EXEC_FIXED(function, slot) _vorn_set_dispatch(exec, slot, function);
// The slot is looked up while the table is being built, so the remap table must be filled by then.
// The macro ends in its own semicolon, so the included entries need none.
#define VORN_EXEC_REMAPPED(function, remap_index) _vorn_set_dispatch(exec, _vorn_remap_slot(remap_index), function);
#include "main/api_exec.inc"
#undef VORN_EXEC_FIXED
#undef VORN_EXEC_REMAPPED
}

}  // namespace

// Builds a new table and returns it without attaching it to a context. Returns null, with nothing
// installed, if the table cannot be allocated.
gl_dispatch_table *_vorn_build_exec_table() {
  gl_dispatch_table *exec = _vorn_new_dispatch_table(VORN_MIN_DISPATCH_ENTRIES);
  if (!exec)
    return nullptr;
  // Each installer writes straight into the same table, so a later one replaces what an earlier
  // one stored in a shared slot.
  for (module_installer install : module_installers)
    install(exec);
  // Runs after all the modules, so where a module has filled the same slot, the function from the
  // core list is the one that stays.
  install_core_entry_points(exec);
  return exec;
}

// Puts the vertex format into the context's Save table and leaves Exec alone. A context whose API
// is not 0 is left unchanged.
void _vorn_install_save_vertex_format(gl_context *ctx, const gl_vertex_format_table *vfmt) {
  if (ctx->API == 0)
    _vorn_install_vertex_format(ctx->Save, vfmt);
}

// The counterpart for the Exec table, under the same API condition; a format needed in both tables
// takes both calls.
void _vorn_install_exec_vertex_format(gl_context *ctx, const gl_vertex_format_table *vfmt) {
  if (ctx->API == 0)
    _vorn_install_vertex_format(ctx->Exec, vfmt);
}
