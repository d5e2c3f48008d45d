// The steps every state entry point shares: the glBegin/glEnd check and the
// flush of buffered vertices before state changes.
#ifndef VORN_MAIN_STATE_ENTRY_H
#define VORN_MAIN_STATE_ENTRY_H

#include "main/errors.h"
#include "main/mtypes.h"
#include "main/pixel.h"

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

// A signed integer colour component as a float: (2c + 1) / (2^32 - 2).
inline GLfloat _vorn_int_to_float_color(GLint c) {
  const float twice_plus_one = 2.0f * static_cast<float>(c) + 1.0f;
  return static_cast<GLfloat>(twice_plus_one * 2.3283064376228985e-10);
}

// A float colour component as a signed integer, saturating where the scaled
// value does not fit.
inline GLint _vorn_float_color_to_int(GLfloat f) {
  return _vorn_truncate_to_int(static_cast<double>(f) * 2147483647.0);
}

#endif
