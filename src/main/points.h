// Point state: glPointSize and glPointParameter.
#ifndef VORN_MAIN_POINTS_H
#define VORN_MAIN_POINTS_H

#include <cstdint>

#include "vorn_gl/vorn_gl.h"

struct gl_context;

// RasterFeatures bit: point-size attenuation is in effect.
constexpr uint32_t RASTER_POINT_ATTEN = 0x800;

// Whether a point's size comes with its vertex: the size an application's
// vertex program writes where GL_VERTEX_PROGRAM_POINT_SIZE is on, or the
// attenuated size of fixed function; else it is glPointSize's.
bool _vorn_point_size_from_vertex(const gl_context *ctx);

// The pixels across of an aliased point or line of `size`: the nearest
// integer, halves up, at least 1 (a size that is not a number gives 1).
// Every path draws its sizes by it.
int32_t _vorn_aliased_size(float size);

// Also run again by drivers after they set their point-size limits.
void _vorn_init_point_state(gl_context *ctx);

void _vorn_PointSize(GLfloat size);
void _vorn_PointParameterf(GLenum pname, GLfloat param);
void _vorn_PointParameterfv(GLenum pname, const GLfloat *params);
void _vorn_PointParameteri(GLenum pname, GLint param);
void _vorn_PointParameteriv(GLenum pname, const GLint *params);

#endif
