// The raster position that glBitmap, glDrawPixels and glCopyPixels start
// from. glRasterPos hands an object-space position to the driver's hook,
// which transforms, lights and clips it; glWindowPos sets it directly.
#include "main/rastpos.h"

#include <algorithm>

#include "main/context.h"
#include "main/dispatch.h"
#include "main/feedback.h"
#include "main/mtypes.h"
#include "main/remap.h"
#include "main/state.h"
#include "main/state_entry.h"
#include "main/state_modules.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// Brings the current colour, normal and texture coordinates up to date.
void flush_vertices_and_current(gl_context *ctx) {
  _vorn_flush_stored_vertices(ctx);
  // The stored vertices go first, since they may still carry newer current values. The driver's
  // hook is called only if it exists and its flags say that current values are pending.
  if ((ctx->Driver.ExecFlushFlags & FLUSH_UPDATE_CURRENT) && ctx->Driver.FlushPendingVertices)
    ctx->Driver.FlushPendingVertices(ctx, FLUSH_UPDATE_CURRENT);
}

// Raster colours are kept in 0 to 1: a current colour of (1.5, -0.2, 0.5, 1) is stored as (1, 0,
// 0.5, 1).
void clamp_color(GLfloat out[4], const GLfloat in[4]) {
  for (int i = 0; i < 4; ++i)
    out[i] = std::clamp(in[i], 0.0f, 1.0f);
}

// Common end of the glWindowPos forms. It bypasses the driver's hook, so there is no transform,
// lighting or clipping, and the position is marked valid wherever it lies.
void window_pos4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Has to come before the reads of cur.Attrib below, which would otherwise copy stale colours,
  // fog and texture coordinates.
  flush_vertices_and_current(ctx);
  gl_current_state &cur = ctx->Current;
  const GLfloat near_z = ctx->Viewport.Near, far_z = ctx->Viewport.Far;
  // std::clamp would pass a NaN depth through to the depth buffer.
  const GLfloat depth = z > 0.0f ? std::min(z, 1.0f) : 0.0f;
  cur.RasterPos[0] = x;
  cur.RasterPos[1] = y;
  // Maps depth from 0..1 to the viewport's depth range: with near 0.25 and far 0.75, z = 0.5 gives
  // 0.5 and z = 2 gives 0.75.
  cur.RasterPos[2] = depth * (far_z - near_z) + near_z;
  cur.RasterPosValid = 1;
  // The current fog coordinate stands in for the distance when it is the fog source; otherwise the
  // distance is 0, as there is no eye-space position to measure.
  cur.RasterDistance = ctx->Fog.FogCoordinateSource == GL_FOG_COORDINATE ? cur.Attrib[VERT_ATTRIB_FOG][0] : 0.0f;
  clamp_color(cur.RasterColor, cur.Attrib[VERT_ATTRIB_COLOR0]);
  clamp_color(cur.RasterSecondaryColor, cur.Attrib[VERT_ATTRIB_COLOR1]);
  // The smaller limit bounds the loop, so a larger value in Const cannot carry it past
  // MAX_TEXTURE_COORD_UNITS.
  const unsigned units = std::min<unsigned>(ctx->Const.MaxTextureCoordUnits, MAX_TEXTURE_COORD_UNITS);
  for (unsigned u = 0; u < units; ++u)
    std::copy_n(cur.Attrib[VERT_ATTRIB_TEX0 + u], 4, cur.RasterTexCoords[u]);
  // In selection mode the position counts as a hit, with the mapped depth; RasterPos[2] must
  // therefore be set by now.
  if (ctx->RenderMode == GL_SELECT)
    _vorn_select_update_hit_depth(ctx, cur.RasterPos[2]);
  cur.RasterPos[3] = w;
}

// Integers and doubles lose precision beyond what a float holds: 16777217 becomes 16777216.
template <typename T>
GLfloat f(T v) {
  return static_cast<GLfloat>(v);
}

}  // namespace

void _vorn_init_rastpos_state(gl_context *ctx) {
  gl_current_state &cur = ctx->Current;
  // (0, 0, 0, 1) serves three times: as the position, as a black secondary colour with full alpha,
  // and as the texture coordinates of each unit.
  const GLfloat origin[4] = {0, 0, 0, 1};
  std::copy_n(origin, 4, cur.RasterPos);
  cur.RasterDistance = 0.0f;
  std::fill_n(cur.RasterColor, 4, 1.0f);
  std::copy_n(origin, 4, cur.RasterSecondaryColor);
  for (GLfloat *tc : cur.RasterTexCoords)
    std::copy_n(origin, 4, tc);
  cur.RasterPosValid = 1;
}

void _vorn_set_raster_pos4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  flush_vertices_and_current(ctx);
  // The driver's hook transforms and lights with derived state, so it must be valid by then. The
  // flush comes first because it can itself mark state as changed.
  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);
  const GLfloat v[4] = {x, y, z, w};
  ctx->Driver.RasterPos(ctx, v);
}

// One expansion defines the twelve forms of one type. Missing coordinates are filled in as z = 0
// and w = 1, so glRasterPos2i(10, 20) becomes (10, 20, 0, 1). The v forms read as many elements
// from the array as their number says.
#define VORN_RASTPOS_DEFINE(suffix, T)                                                                         \
  void _vorn_RasterPos2##suffix(T x, T y) { _vorn_set_raster_pos4f(f(x), f(y), 0.0f, 1.0f); }                  \
  void _vorn_RasterPos2##suffix##v(const T *v) { _vorn_set_raster_pos4f(f(v[0]), f(v[1]), 0.0f, 1.0f); }       \
  void _vorn_RasterPos3##suffix(T x, T y, T z) { _vorn_set_raster_pos4f(f(x), f(y), f(z), 1.0f); }             \
  void _vorn_RasterPos3##suffix##v(const T *v) { _vorn_set_raster_pos4f(f(v[0]), f(v[1]), f(v[2]), 1.0f); }    \
  void _vorn_RasterPos4##suffix(T x, T y, T z, T w) { _vorn_set_raster_pos4f(f(x), f(y), f(z), f(w)); }        \
  void _vorn_RasterPos4##suffix##v(const T *v) { _vorn_set_raster_pos4f(f(v[0]), f(v[1]), f(v[2]), f(v[3])); } \
  void _vorn_WindowPos2##suffix(T x, T y) { window_pos4f(f(x), f(y), 0.0f, 1.0f); }                            \
  void _vorn_WindowPos2##suffix##v(const T *v) { window_pos4f(f(v[0]), f(v[1]), 0.0f, 1.0f); }                 \
  void _vorn_WindowPos3##suffix(T x, T y, T z) { window_pos4f(f(x), f(y), f(z), 1.0f); }                       \
  void _vorn_WindowPos3##suffix##v(const T *v) { window_pos4f(f(v[0]), f(v[1]), f(v[2]), 1.0f); }              \
  void _vorn_WindowPos4##suffix##VORN(T x, T y, T z, T w) { window_pos4f(f(x), f(y), f(z), f(w)); }            \
  void _vorn_WindowPos4##suffix##v##VORN(const T *v) { window_pos4f(f(v[0]), f(v[1]), f(v[2]), f(v[3])); }
// Four types of twelve forms make 48 functions; VORN_RASTPOS_DECLARE and VORN_RASTPOS_INSTALL have
// to list the same forms.
VORN_RASTPOS_DEFINE(d, GLdouble)
VORN_RASTPOS_DEFINE(f, GLfloat)
VORN_RASTPOS_DEFINE(i, GLint)
VORN_RASTPOS_DEFINE(s, GLshort)
#undef VORN_RASTPOS_DEFINE

void _vorn_install_rastpos_entry_points(gl_dispatch_table *table) {
// The glRasterPos forms have fixed slots, while the glWindowPos forms take theirs from the remap
// table, so _vorn_remap_init must have run before this.
#define VORN_RASTPOS_INSTALL(suffix)                                                                                 \
  _vorn_set_dispatch(table, VORN_SLOT_glRasterPos2##suffix, _vorn_RasterPos2##suffix);                               \
  _vorn_set_dispatch(table, VORN_SLOT_glRasterPos2##suffix##v, _vorn_RasterPos2##suffix##v);                         \
  _vorn_set_dispatch(table, VORN_SLOT_glRasterPos3##suffix, _vorn_RasterPos3##suffix);                               \
  _vorn_set_dispatch(table, VORN_SLOT_glRasterPos3##suffix##v, _vorn_RasterPos3##suffix##v);                         \
  _vorn_set_dispatch(table, VORN_SLOT_glRasterPos4##suffix, _vorn_RasterPos4##suffix);                               \
  _vorn_set_dispatch(table, VORN_SLOT_glRasterPos4##suffix##v, _vorn_RasterPos4##suffix##v);                         \
  _vorn_set_dispatch(table, _vorn_remap_slot(WindowPos2##suffix##_remap_index), _vorn_WindowPos2##suffix);           \
  _vorn_set_dispatch(table, _vorn_remap_slot(WindowPos2##suffix##v_remap_index), _vorn_WindowPos2##suffix##v);       \
  _vorn_set_dispatch(table, _vorn_remap_slot(WindowPos3##suffix##_remap_index), _vorn_WindowPos3##suffix);           \
  _vorn_set_dispatch(table, _vorn_remap_slot(WindowPos3##suffix##v_remap_index), _vorn_WindowPos3##suffix##v);       \
  _vorn_set_dispatch(table, _vorn_remap_slot(WindowPos4##suffix##VORN_remap_index), _vorn_WindowPos4##suffix##VORN); \
  _vorn_set_dispatch(table, _vorn_remap_slot(WindowPos4##suffix##vVORN_remap_index), _vorn_WindowPos4##suffix##v##VORN);
  VORN_RASTPOS_INSTALL(d)
  VORN_RASTPOS_INSTALL(f)
  VORN_RASTPOS_INSTALL(i)
  VORN_RASTPOS_INSTALL(s)
#undef VORN_RASTPOS_INSTALL
}
