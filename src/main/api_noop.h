// The vertex format of a context outside glBegin/glEnd that buffers no
// vertices: attribute calls set the current values, draws are replayed as
// glBegin/glArrayElement/glEnd through the current dispatch.
#ifndef VORN_MAIN_API_NOOP_H
#define VORN_MAIN_API_NOOP_H

#include "main/dispatch.h"

// Leaves the integer-attribute and instanced-draw members as they were.
void _vorn_init_noop_vertex_format(gl_vertex_format_table *vfmt);

void _vorn_noop_Materialfv(GLenum face, GLenum pname, const GLfloat *params);

#endif
