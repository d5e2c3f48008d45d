// The current raster position: glRasterPos (through the driver's
// raster-position hook) and glWindowPos (window coordinates directly).
#ifndef VORN_MAIN_RASTPOS_H
#define VORN_MAIN_RASTPOS_H

#include "vorn_gl/vorn_gl.h"

// The _vorn_RasterPos forms all end here, after conversion to float. It works on the current
// context, gives up inside glBegin/glEnd, and otherwise flushes, validates and calls the driver's
// RasterPos hook.
void _vorn_set_raster_pos4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w);

// _vorn_RasterPos{2,3,4}{d,f,i,s}[v], _vorn_WindowPos{2,3}{d,f,i,s}[v] and
// _vorn_WindowPos4{d,f,i,s}[v]VORN.
#define VORN_RASTPOS_DECLARE(suffix, T)                    \
  void _vorn_RasterPos2##suffix(T x, T y);                 \
  void _vorn_RasterPos2##suffix##v(const T *v);            \
  void _vorn_RasterPos3##suffix(T x, T y, T z);            \
  void _vorn_RasterPos3##suffix##v(const T *v);            \
  void _vorn_RasterPos4##suffix(T x, T y, T z, T w);       \
  void _vorn_RasterPos4##suffix##v(const T *v);            \
  void _vorn_WindowPos2##suffix(T x, T y);                 \
  void _vorn_WindowPos2##suffix##v(const T *v);            \
  void _vorn_WindowPos3##suffix(T x, T y, T z);            \
  void _vorn_WindowPos3##suffix##v(const T *v);            \
  void _vorn_WindowPos4##suffix##VORN(T x, T y, T z, T w); \
  void _vorn_WindowPos4##suffix##v##VORN(const T *v);
// Each expansion declares twelve functions, 48 in all. The list must match VORN_RASTPOS_DEFINE in
// rastpos.cpp: a form declared here but not defined there fails at link time once it is used.
VORN_RASTPOS_DECLARE(d, GLdouble)
VORN_RASTPOS_DECLARE(f, GLfloat)
VORN_RASTPOS_DECLARE(i, GLint)
VORN_RASTPOS_DECLARE(s, GLshort)
#undef VORN_RASTPOS_DECLARE

#endif
