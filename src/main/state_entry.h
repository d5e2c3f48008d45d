// The steps every state entry point shares: the glBegin/glEnd check and the
// flush of buffered vertices before state changes.
#ifndef VORN_MAIN_STATE_ENTRY_H
#define VORN_MAIN_STATE_ENTRY_H

#include "main/errors.h"
#include "main/mtypes.h"

// False, with GL_INVALID_OPERATION, between glBegin and glEnd.
inline bool _vorn_check_outside_begin_end(gl_context *ctx) {
  if (ctx->Driver.ExecPrimitiveMode == PRIM_OUTSIDE_BEGIN_END)
    return true;
  _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "Inside glBegin/glEnd");
  return false;
}

// Draws buffered immediate-mode vertices with the state they were given in.
inline void _vorn_flush_stored_vertices(gl_context *ctx) {
  if ((ctx->Driver.ExecFlushFlags & FLUSH_STORED_VERTICES) && ctx->Driver.FlushPendingVertices)
    ctx->Driver.FlushPendingVertices(ctx, FLUSH_STORED_VERTICES);
}

#endif
