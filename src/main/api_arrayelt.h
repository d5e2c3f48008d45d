// glArrayElement emulation: per enabled array, the immediate-mode command
// that sets its attribute from one element, called through the current
// dispatch so that immediate mode, list compilation and vertex capture all
// receive the element like direct calls.
#ifndef VORN_MAIN_API_ARRAYELT_H
#define VORN_MAIN_API_ARRAYELT_H

#include "main/mtypes.h"
#include "vorn_gl/vorn_gl.h"

bool _vorn_arrayelt_create(gl_context *ctx);
void _vorn_arrayelt_destroy(gl_context *ctx);
void _vorn_arrayelt_invalidate(gl_context *ctx, GLbitfield new_state);
void _vorn_arrayelt_rebuild(gl_context *ctx);
// Map the buffer objects the enabled arrays and the element buffer read,
// once around a loop of glArrayElement calls.
void _vorn_arrayelt_map_buffers(gl_context *ctx);
void _vorn_arrayelt_unmap_buffers(gl_context *ctx);
void _vorn_ArrayElement(GLint index);

#endif
