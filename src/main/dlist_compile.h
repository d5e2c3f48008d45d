// Compile entries of display lists: what the compile dispatch table stores
// for the commands it records, and the steps those entries share.
#ifndef VORN_MAIN_DLIST_COMPILE_H
#define VORN_MAIN_DLIST_COMPILE_H

#include "main/context.h"
#include "main/dispatch.h"
#include "main/dlist.h"
#include "main/dlist_table.h"
#include "main/remap.h"

namespace list_compile {

inline bool inside_compiled_begin_end(const gl_context *ctx) {
  const uint32_t mode = ctx->Driver.SavePrimitiveMode;
  return mode <= 9 || mode == PRIM_INSIDE_UNKNOWN_PRIM;
}

// The first steps of a state-command entry: inside a compiled glBegin/glEnd
// the error is recorded instead and the entry stops (false); otherwise
// vertices the capture holds are stored first.
inline bool open_entry(gl_context *ctx) {
  if (inside_compiled_begin_end(ctx)) {
    _vorn_record_compile_error(ctx, GL_INVALID_OPERATION, "begin/end");
    return false;
  }
  _vorn_list_flush_save_vertices(ctx);
  return true;
}

// The dispatch slot of an opcode's command (-1 when the loader gave none).
inline int op_slot(int32_t opcode) {
  const list_op_row *row = _vorn_list_op_row(opcode);
  if (!row)
    return -1;
  return row->remap >= 0 ? _vorn_remap_slot(static_cast<vorn_remap_index>(row->remap)) : row->slot;
}

// Runs the exec table's entry at slot with the arguments, in
// compile-and-execute mode only.
template <typename Fn, typename... A>
inline void execute_slot(gl_context *ctx, int slot, A... args) {
  if (!ctx->ListState.list_execute_flag)
    return;
  if (_glapi_proc fn = _vorn_get_dispatch_entry(ctx->Exec, slot))
    reinterpret_cast<Fn>(fn)(args...);
}

template <typename Fn, typename... A>
inline void execute_op(gl_context *ctx, int32_t opcode, A... args) {
  execute_slot<Fn>(ctx, op_slot(opcode), args...);
}

inline int remap_slot(vorn_remap_index index) { return _vorn_remap_slot(index); }

}  // namespace list_compile

// Installers of the compile table's layer 3 (dlist_compile*.cpp).
void _vorn_install_list_state_entries(gl_dispatch_table *table);
void _vorn_install_list_image_entries(gl_dispatch_table *table);
// Fills the display-list vertex format with the vertex-command entries.
void _vorn_init_list_vertex_format(gl_vertex_format_table *vfmt);

// Entries other compile entries hand converted values to.
void _vorn_list_EvalMesh1(GLenum mode, GLint i1, GLint i2);
void _vorn_list_EvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2);
void _vorn_list_RasterPos4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w);
void _vorn_list_WindowPos4fVORN(GLfloat x, GLfloat y, GLfloat z, GLfloat w);
// A tightly packed copy of the image under unpack (read from the bound
// unpack buffer when there is one), or null.
void *_vorn_list_unpack_image(gl_context *ctx, GLuint dims, GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                              GLenum type, const GLvoid *pixels, const gl_pixel_store_state *unpack);
void _vorn_list_PixelMapfv(GLenum map, GLint mapsize, const GLfloat *values);
void _vorn_list_ProgramNamedParameter4fNV(GLuint id, GLsizei len, const GLubyte *name, GLfloat x, GLfloat y, GLfloat z,
                                          GLfloat w);

#endif
