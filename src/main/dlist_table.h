// The opcode table as the display-list walkers see it: per opcode its
// command's dispatch slot, the node of its owned copy, whether it replays
// under the default unpack state, and the function that replays it.
#ifndef VORN_MAIN_DLIST_TABLE_H
#define VORN_MAIN_DLIST_TABLE_H

#include <cstdint>

#include "main/dlist.h"
#include "main/mtypes.h"
#include "vorn_dri/glapi.h"

// Replays one instruction through fn, the exec table's entry of its command.
using list_exec_fn = void (*)(gl_context *ctx, _glapi_proc fn, const gl_list_node *instruction);

struct list_op_row {
  int32_t opcode;
  const char *name;    // the opcode's name without LIST_OP_
  int16_t slot;        // fixed dispatch offset, -1 for none
  int16_t remap;       // remap index of an extension command, -1 for none
  uint8_t owned_node;  // node holding the instruction's heap copy, 0 for none
  uint8_t unpack_swap;
  uint8_t nodes;      // opcode node and operands, from the operand kinds
  list_exec_fn exec;  // null for the opcodes the walker handles itself
};

// Makes table the context's current dispatch, here and in the loader.
inline void _vorn_list_install_dispatch(gl_context *ctx, gl_dispatch_table *table) {
  ctx->CurrentDispatch = table;
  _glapi_set_dispatch(reinterpret_cast<_glapi_table *>(table));
}

// Draws buffered vertices and brings the current values up to date.
inline void _vorn_list_flush_current(gl_context *ctx) {
  if ((ctx->Driver.ExecFlushFlags & FLUSH_UPDATE_CURRENT) && ctx->Driver.FlushPendingVertices)
    ctx->Driver.FlushPendingVertices(ctx, FLUSH_UPDATE_CURRENT);
}

// Ends a primitive the vertex capture still holds for the open list.
inline void _vorn_list_flush_save_vertices(gl_context *ctx) {
  if (ctx->Driver.SaveFlushFlags && ctx->Driver.FlushPendingSaveVertices)
    ctx->Driver.FlushPendingSaveVertices(ctx);
}

// The row of a command opcode, or null for an unassigned number.
const list_op_row *_vorn_list_op_row(int32_t opcode);
// The registration of an extension opcode, or null when it has none.
const gl_list_ext_opcode *_vorn_list_ext_entry(const gl_context *ctx, int32_t opcode);

#endif
