// Evaluator maps: control points, orders and domains per target, the map
// grids, glMap*, glMapGrid* and glGetMap*.
#include "main/eval.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "main/context.h"
#include "main/dispatch.h"
#include "main/state_entry.h"
#include "main/state_modules.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// Keeps each map's control points as a packed float array owned by its record in the context, and
// hands them back to queries. The float and double entry points meet in the templates map1, map2
// and get_map, which check the arguments, find the record by target and then replace or read it.
// Changes to maps and grids go through flush_and_mark before a field is written. Point arrays come
// from malloc and leave through free, either when a map is redefined or in
// _vorn_free_evaluator_state. _vorn_init_evaluator_state must have allocated the records first, as
// the lookups return null without them.
constexpr GLbitfield NEW_EVAL = 0x80;

// Tells get_map which of the two record types to read. It looks at the name's range alone, so an
// attribute target passes here even when the extension is off and the lookup returns null.
bool is_map1_target(GLenum target) {
  return (target >= GL_MAP1_COLOR_4 && target <= GL_MAP1_VERTEX_4) ||
         (target >= GL_MAP1_VERTEX_ATTRIB0_4_NV && target <= GL_MAP1_VERTEX_ATTRIB15_4_NV);
}

// Default control point of each target, COLOR_4 .. VERTEX_4.
constexpr GLfloat default_points[EVAL_TARGETS][4] = {
    {1, 1, 1, 1}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1},
};
// Shared by the attribute maps of both dimensions, which have four components each.
constexpr GLfloat default_attrib_point[4] = {0, 0, 0, 1};

// Allocates k + extra floats and fills the first k; the extra ones stay uninitialised, as scratch.
// Returns null when memory runs out, which leaves the map without points.
GLfloat *default_copy(const GLfloat *point, GLuint k, size_t extra) {
  auto *p = static_cast<GLfloat *>(malloc((k + extra) * sizeof(GLfloat)));
  if (p)
    memcpy(p, point, k * sizeof(GLfloat));
  return p;
}

// A map of order 1 holds a single control point, so the default is a constant over the domain 0 to
// 1.
void init_map1(gl_1d_map *m, const GLfloat *point, GLuint k) { *m = {1, 0.0f, 1.0f, 0.0f, default_copy(point, k, 0)}; }

// The scratch the surface evaluator uses after the control values.
size_t map2_scratch(GLuint uorder, GLuint vorder, GLuint k) {
  // The larger of two needs, in floats: one value per control point (none for a 2 x 2 map), or one
  // row of k-component points along the longer side. A 4 x 4 map with k = 3 gets max(16, 12) = 16;
  // a 2 x 2 map with k = 4 gets max(0, 8) = 8.
  const size_t d = uorder == 2 && vorder == 2 ? 0 : size_t{uorder} * vorder;
  return std::max(d, size_t{k} * std::max(uorder, vorder));
}

// With both orders 1 the scratch comes to k floats, so the array holds 2k: the default point and
// the room after it.
void init_map2(gl_2d_map *m, const GLfloat *point, GLuint k) {
  *m = {1, 1, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, default_copy(point, k, map2_scratch(1, 1, k))};
}

// Checks one direction of a map; surfaces call it once for u and once for v. A stride of at least
// k also rules out negative strides, which the casts to size_t in the copy loops depend on.
bool components_ok(GLenum target, GLint stride, GLint order) {
  const GLuint k = _vorn_eval_map_component_count(target);
  return k != 0 && order >= 1 && order <= MAX_EVAL_ORDER && stride >= static_cast<GLint>(k);
}

// Packs the points by dropping the gaps between them. With k = 3, stride 5 and order 4 it reads
// elements 0-2, 5-7, 10-12 and 15-17 and writes 12 consecutive floats. The caller owns the result
// and releases it with free.
template <typename T>
GLfloat *copy_points1d(GLenum target, GLint stride, GLint order, const T *points) {
  if (!points || !components_ok(target, stride, order))
    return nullptr;
  const GLuint k = _vorn_eval_map_component_count(target);
  auto *out = static_cast<GLfloat *>(malloc(size_t{k} * static_cast<size_t>(order) * sizeof(GLfloat)));
  if (!out)
    return nullptr;
  for (size_t i = 0; i < static_cast<size_t>(order); i++)
    for (GLuint c = 0; c < k; c++)
      out[i * k + c] = static_cast<GLfloat>(points[i * static_cast<size_t>(stride) + c]);
  return out;
}

// Reorders any source layout to u-major, with v running fastest. For a 4 x 4 map with k = 3,
// ustride 3 and vstride 12, point i = 1, j = 2 is read from element 3 + 24 = 27 and lands at (1 *
// 4 + 2) * 3 = 18.
template <typename T>
GLfloat *copy_points2d(GLenum target, GLint ustride, GLint uorder, GLint vstride, GLint vorder, const T *points) {
  if (!points || !components_ok(target, ustride, uorder) || !components_ok(target, vstride, vorder))
    return nullptr;
  const GLuint k = _vorn_eval_map_component_count(target);
  const auto uo = static_cast<GLuint>(uorder), vo = static_cast<GLuint>(vorder);
  const size_t values = size_t{k} * uo * vo;
  // The evaluator's scratch follows the values in the same block, so a 4 x 4 map with k = 3 takes
  // 48 + 16 = 64 floats. An array without that room must not be stored in a gl_2d_map.
  auto *out = static_cast<GLfloat *>(malloc((values + map2_scratch(uo, vo, k)) * sizeof(GLfloat)));
  if (!out)
    return nullptr;
  GLfloat *p = out;
  for (size_t i = 0; i < uo; i++)
    for (size_t j = 0; j < vo; j++)
      for (GLuint c = 0; c < k; c++)
        *p++ = static_cast<GLfloat>(points[i * static_cast<size_t>(ustride) + j * static_cast<size_t>(vstride) + c]);
  return out;
}

// Call this before writing any evaluator field: vertices already stored were issued under the old
// state and have to be flushed while it still holds.
void flush_and_mark(gl_context *ctx) {
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= NEW_EVAL;
}

// Shared body of glMap1f and glMap1d. The record is left alone until every check has passed, so a
// refused call keeps the previous map.
template <typename T>
void map1(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const T *points) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (u1 == u2) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glMap1(u1,u2)");
    return;
  }
  if (order < 1 || order > MAX_EVAL_ORDER) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glMap1(order)");
    return;
  }
  if (!points) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glMap1(points)");
    return;
  }
  const GLint k = static_cast<GLint>(_vorn_eval_map_component_count(target));
  if (k == 0)
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glMap1(target)");
  if (stride < k) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glMap1(stride)");
    return;
  }
  if (ctx->Texture.CurrentUnit != 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glMap2(ACTIVE_TEXTURE != 0)");
    return;
  }
  // Catches targets that do have a component count but no one-dimensional record: the GL_MAP2
  // names, and attribute maps when NV_vertex_program is off.
  gl_1d_map *map = _vorn_get_map1_record(ctx, target);
  if (!map) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glMap1(target)");
    return;
  }
  if (k == 0)
    return;
  // The points are converted to float and copied now, so the map does not depend on the
  // application's array after the call.
  GLfloat *copy = copy_points1d(target, stride, order, points);
  flush_and_mark(ctx);
  map->Order = static_cast<GLuint>(order);
  map->u1 = u1;
  map->u2 = u2;
  // The reciprocal of the domain's width, used to scale u to 0..1: a domain of 0 to 4 gives 0.25.
  // The u1 == u2 test above keeps the divisor from being zero.
  map->du = 1.0f / (u2 - u1);
  // The record owns its array, so the old one is released before the pointer is replaced. It may
  // be null after an earlier failed copy, which free accepts.
  free(map->Points);
  map->Points = copy;
}

// Shared body of glMap2f and glMap2d, with the same flow as map1 and a check for each direction.
template <typename T>
void map2(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2, GLint vstride,
          GLint vorder, const T *points) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // The chain stops at the first bad argument, so one call reports at most one of these four
  // problems.
  const char *bad = nullptr;
  if (u1 == u2)
    bad = "glMap2(u1,u2)";
  else if (v1 == v2)
    bad = "glMap2(v1,v2)";
  else if (uorder < 1 || uorder > MAX_EVAL_ORDER)
    bad = "glMap2(uorder)";
  else if (vorder < 1 || vorder > MAX_EVAL_ORDER)
    bad = "glMap2(vorder)";
  if (bad) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s", bad);
    return;
  }
  const GLint k = static_cast<GLint>(_vorn_eval_map_component_count(target));
  if (k == 0)
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glMap2(target)");
  if (ustride < k) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glMap2(ustride)");
    return;
  }
  if (vstride < k) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glMap2(vstride)");
    return;
  }
  if (ctx->Texture.CurrentUnit != 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glMap2(ACTIVE_TEXTURE != 0)");
    return;
  }
  // A GL_MAP1 target has a component count and gets this far; it is refused here because it has no
  // two-dimensional record.
  gl_2d_map *map = _vorn_get_map2_record(ctx, target);
  if (!map) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glMap2(target)");
    return;
  }
  if (k == 0)
    return;
  GLfloat *copy = copy_points2d(target, ustride, uorder, vstride, vorder, points);
  flush_and_mark(ctx);
  // The orders and Points belong together: get_map reads k * Uorder * Vorder values from the
  // array, so changing an order without a matching array would make it read the wrong extent.
  map->Uorder = static_cast<GLuint>(uorder);
  map->Vorder = static_cast<GLuint>(vorder);
  map->u1 = u1;
  map->u2 = u2;
  map->du = 1.0f / (u2 - u1);
  map->v1 = v1;
  map->v2 = v2;
  // A reversed domain is accepted and gives a negative factor: v1 = 1 and v2 = 0 make dv = -1.
  map->dv = 1.0f / (v2 - v1);
  free(map->Points);
  map->Points = copy;
}

// Rounds to nearest with halves away from zero, saturating.
GLint round_to_int(GLfloat f) {
  // Only NaN differs from itself. It needs its own answer because converting it to an integer is
  // undefined.
  if (!(f == f))
    return 0;
  // Done in double because 2147483647 has no exact float form; the bounds below are then exact.
  // 2.5 becomes 3, -2.5 becomes -3, and 3e9 stops at 2147483647.
  const double r = std::round(static_cast<double>(f));
  if (r >= 2147483647.0)
    return 2147483647;
  if (r <= -2147483648.0)
    return -2147483647 - 1;
  return static_cast<GLint>(r);
}

// Integer queries round; float and double queries take the stored value as it is.
template <typename T>
T convert(GLfloat f) {
  if constexpr (std::is_same_v<T, GLint>)
    return round_to_int(f);
  else
    return static_cast<T>(f);
}

// Shared body of the three glGetMap calls, which pass in their own error texts. The target is
// checked before the query, and a null v is ignored only after both were found valid, so a wrong
// enum is still reported.
template <typename T>
void get_map(const char *target_msg, const char *query_msg, GLenum target, GLenum query, T *v) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  const GLuint k = _vorn_eval_map_component_count(target);
  if (k == 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", target_msg);
    return;
  }
  if (query != GL_ORDER && query != GL_DOMAIN && query != GL_COEFF) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", query_msg);
    return;
  }
  if (!v)
    return;
  if (is_map1_target(target)) {
    const gl_1d_map *m = _vorn_get_map1_record(ctx, target);
    if (!m) {
      // An attribute map without the vertex-program extension has no record.
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", target_msg);
      return;
    }
    if (query == GL_ORDER) {
      v[0] = static_cast<T>(m->Order);
    } else if (query == GL_DOMAIN) {
      v[0] = convert<T>(m->u1);
      v[1] = convert<T>(m->u2);
    } else if (m->Points) {
      // Writes k values per control point, so an order 4 map with k = 3 fills 12 elements of v.
      // When Points is null, v is left untouched.
      for (size_t i = 0; i < size_t{k} * m->Order; i++)
        v[i] = convert<T>(m->Points[i]);
    }
    return;
  }
  const gl_2d_map *m = _vorn_get_map2_record(ctx, target);
  if (!m) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", target_msg);
    return;
  }
  if (query == GL_ORDER) {
    v[0] = static_cast<T>(m->Uorder);
    v[1] = static_cast<T>(m->Vorder);
  } else if (query == GL_DOMAIN) {
    v[0] = convert<T>(m->u1);
    v[1] = convert<T>(m->u2);
    v[2] = convert<T>(m->v1);
    v[3] = convert<T>(m->v2);
  } else if (m->Points) {
    // The count stops at the control values, leaving out the scratch that follows them: a 4 x 4
    // map with k = 3 returns 48 values.
    for (size_t i = 0; i < size_t{k} * m->Uorder * m->Vorder; i++)
      v[i] = convert<T>(m->Points[i]);
  }
}

}  // namespace

// Answers from the target name alone and ignores extensions, so a non-zero count does not mean
// that a record exists. Zero marks a name that is no map target.
GLuint _vorn_eval_map_component_count(GLenum target) {
  static constexpr GLuint counts[EVAL_TARGETS] = {4, 1, 3, 1, 2, 3, 4, 3, 4};  // COLOR_4 .. VERTEX_4
  if (target >= GL_MAP1_COLOR_4 && target <= GL_MAP1_VERTEX_4)
    return counts[target - GL_MAP1_COLOR_4];
  if (target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4)
    return counts[target - GL_MAP2_COLOR_4];
  // One range covers both dimensions because the sixteen GL_MAP2 attribute names directly follow
  // the sixteen GL_MAP1 ones.
  if (target >= GL_MAP1_VERTEX_ATTRIB0_4_NV && target <= GL_MAP2_VERTEX_ATTRIB15_4_NV)
    return 4;
  return 0;
}

// Returns a pointer into the context's own storage, valid until _vorn_free_evaluator_state. Null
// means no maps were allocated, the target is not one-dimensional, or it is an attribute map
// without NV_vertex_program.
gl_1d_map *_vorn_get_map1_record(gl_context *ctx, GLenum target) {
  gl_evaluator_map *maps = ctx->Eval.Maps;
  if (!maps)
    return nullptr;
  if (target >= GL_MAP1_COLOR_4 && target <= GL_MAP1_VERTEX_4)
    return &maps->Map1[target - GL_MAP1_COLOR_4];
  if (target >= GL_MAP1_VERTEX_ATTRIB0_4_NV && target <= GL_MAP1_VERTEX_ATTRIB15_4_NV &&
      ctx->Extensions.NV_vertex_program)
    return &maps->Map1Attrib[target - GL_MAP1_VERTEX_ATTRIB0_4_NV];
  return nullptr;
}

// The two-dimensional twin of _vorn_get_map1_record, with the same reasons for returning null.
gl_2d_map *_vorn_get_map2_record(gl_context *ctx, GLenum target) {
  gl_evaluator_map *maps = ctx->Eval.Maps;
  if (!maps)
    return nullptr;
  if (target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4)
    return &maps->Map2[target - GL_MAP2_COLOR_4];
  if (target >= GL_MAP2_VERTEX_ATTRIB0_4_NV && target <= GL_MAP2_VERTEX_ATTRIB15_4_NV &&
      ctx->Extensions.NV_vertex_program)
    return &maps->Map2Attrib[target - GL_MAP2_VERTEX_ATTRIB0_4_NV];
  return nullptr;
}

// These four wrappers give other modules the copy templates under plain names. The arrays they
// return come from malloc and belong to the caller.
GLfloat *_vorn_eval_copy_points1d_float(GLenum target, GLint stride, GLint order, const GLfloat *points) {
  return copy_points1d(target, stride, order, points);
}
GLfloat *_vorn_eval_copy_points1d_double(GLenum target, GLint stride, GLint order, const GLdouble *points) {
  return copy_points1d(target, stride, order, points);
}
GLfloat *_vorn_eval_copy_points2d_float(GLenum target, GLint ustride, GLint uorder, GLint vstride, GLint vorder,
                                        const GLfloat *points) {
  return copy_points2d(target, ustride, uorder, vstride, vorder, points);
}
GLfloat *_vorn_eval_copy_points2d_double(GLenum target, GLint ustride, GLint uorder, GLint vstride, GLint vorder,
                                         const GLdouble *points) {
  return copy_points2d(target, ustride, uorder, vstride, vorder, points);
}

void _vorn_init_evaluator_state(gl_context *ctx) {
  gl_eval_state &e = ctx->Eval;
  // The pointer is set aside because assigning a fresh gl_eval_state overwrites it.
  gl_evaluator_map *keep = e.Maps;
  e = gl_eval_state{};
  e.Maps = keep;
  // Both grids start as a single segment running from 0 to 1.
  e.MapGrid1un = 1;
  e.MapGrid1u2 = 1.0f;
  e.MapGrid2un = e.MapGrid2vn = 1;
  e.MapGrid2u2 = e.MapGrid2v2 = 1.0f;
  if (!e.Maps)
    e.Maps = static_cast<gl_evaluator_map *>(calloc(1, sizeof(gl_evaluator_map)));
  if (!e.Maps)
    return;  // every map query and glMap* then refuses its target
  for (unsigned t = 0; t < EVAL_TARGETS; t++) {
    // The GL_MAP1 name is enough for both calls below, since the matching GL_MAP2 target has the
    // same component count.
    const GLuint k = _vorn_eval_map_component_count(GL_MAP1_COLOR_4 + t);
    init_map1(&e.Maps->Map1[t], default_points[t], k);
    init_map2(&e.Maps->Map2[t], default_points[t], k);
  }
  for (unsigned a = 0; a < EVAL_ATTRIB_MAPS; a++) {
    init_map1(&e.Maps->Map1Attrib[a], default_attrib_point, 4);
    init_map2(&e.Maps->Map2Attrib[a], default_attrib_point, 4);
  }
}

// Frees each point array before the block that holds the pointers to them. Clearing Maps makes a
// second call return at once and makes the record lookups answer null.
void _vorn_free_evaluator_state(gl_context *ctx) {
  gl_evaluator_map *maps = ctx->Eval.Maps;
  if (!maps)
    return;
  for (gl_1d_map &m : maps->Map1)
    free(m.Points);
  for (gl_1d_map &m : maps->Map1Attrib)
    free(m.Points);
  for (gl_2d_map &m : maps->Map2)
    free(m.Points);
  for (gl_2d_map &m : maps->Map2Attrib)
    free(m.Points);
  free(maps);
  ctx->Eval.Maps = nullptr;
}

void _vorn_Map1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat *points) {
  map1(target, u1, u2, stride, order, points);
}
void _vorn_Map1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble *points) {
  // The domain is narrowed before map1 compares its ends, so two doubles that round to the same
  // float, such as 1.0 and 1.0 + 1e-9, are refused with GL_INVALID_VALUE.
  map1(target, static_cast<GLfloat>(u1), static_cast<GLfloat>(u2), stride, order, points);
}
void _vorn_Map2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2,
                 GLint vstride, GLint vorder, const GLfloat *points) {
  map2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}
void _vorn_Map2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1, GLdouble v2,
                 GLint vstride, GLint vorder, const GLdouble *points) {
  map2(target, static_cast<GLfloat>(u1), static_cast<GLfloat>(u2), ustride, uorder, static_cast<GLfloat>(v1),
       static_cast<GLfloat>(v2), vstride, vorder, points);
}

void _vorn_MapGrid1f(GLint un, GLfloat u1, GLfloat u2) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (un < 1) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glMapGrid1f");
    return;
  }
  flush_and_mark(ctx);
  gl_eval_state &e = ctx->Eval;
  e.MapGrid1un = un;
  e.MapGrid1u1 = u1;
  e.MapGrid1u2 = u2;
  // The step between neighbouring grid points, unlike a map's du, which is a reciprocal: 0 to 1 in
  // 20 segments gives 0.05. Equal ends are allowed and give a step of 0; un is at least 1 here, so
  // the division is defined.
  e.MapGrid1du = (u2 - u1) / static_cast<GLfloat>(un);
}
void _vorn_MapGrid1d(GLint un, GLdouble u1, GLdouble u2) {
  _vorn_MapGrid1f(un, static_cast<GLfloat>(u1), static_cast<GLfloat>(u2));
}

// Both segment counts are checked before anything is written, so a bad vn leaves the u half of the
// grid unchanged as well.
void _vorn_MapGrid2f(GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (un < 1) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glMapGrid2f(un)");
    return;
  }
  if (vn < 1) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glMapGrid2f(vn)");
    return;
  }
  flush_and_mark(ctx);
  gl_eval_state &e = ctx->Eval;
  e.MapGrid2un = un;
  e.MapGrid2u1 = u1;
  e.MapGrid2u2 = u2;
  e.MapGrid2du = (u2 - u1) / static_cast<GLfloat>(un);
  e.MapGrid2vn = vn;
  e.MapGrid2v1 = v1;
  e.MapGrid2v2 = v2;
  e.MapGrid2dv = (v2 - v1) / static_cast<GLfloat>(vn);
}
void _vorn_MapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2) {
  _vorn_MapGrid2f(un, static_cast<GLfloat>(u1), static_cast<GLfloat>(u2), vn, static_cast<GLfloat>(v1),
                  static_cast<GLfloat>(v2));
}

void _vorn_GetMapiv(GLenum target, GLenum query, GLint *v) {
  get_map("glGetMapiv(target)", "glGetMapiv(query)", target, query, v);
}
void _vorn_GetMapfv(GLenum target, GLenum query, GLfloat *v) {
  get_map("glGetMapfv(target)", "glGetMapfv(query)", target, query, v);
}
void _vorn_GetMapdv(GLenum target, GLenum query, GLdouble *v) {
  get_map("glGetMapdv(target)", "glGetMapdv(query)", target, query, v);
}

// Only the calls that define or query maps and grids are set here; the ones that evaluate them
// come from _vorn_install_eval_vertex_format_entries.
void _vorn_install_evaluator_entry_points(gl_dispatch_table *table) {
  _vorn_set_dispatch(table, VORN_SLOT_glMap1d, _vorn_Map1d);
  _vorn_set_dispatch(table, VORN_SLOT_glMap1f, _vorn_Map1f);
  _vorn_set_dispatch(table, VORN_SLOT_glMap2d, _vorn_Map2d);
  _vorn_set_dispatch(table, VORN_SLOT_glMap2f, _vorn_Map2f);
  _vorn_set_dispatch(table, VORN_SLOT_glMapGrid1d, _vorn_MapGrid1d);
  _vorn_set_dispatch(table, VORN_SLOT_glMapGrid1f, _vorn_MapGrid1f);
  _vorn_set_dispatch(table, VORN_SLOT_glMapGrid2d, _vorn_MapGrid2d);
  _vorn_set_dispatch(table, VORN_SLOT_glMapGrid2f, _vorn_MapGrid2f);
  _vorn_set_dispatch(table, VORN_SLOT_glGetMapdv, _vorn_GetMapdv);
  _vorn_set_dispatch(table, VORN_SLOT_glGetMapfv, _vorn_GetMapfv);
  _vorn_set_dispatch(table, VORN_SLOT_glGetMapiv, _vorn_GetMapiv);
}

// Takes the evaluating calls from vfmt as it stands now. After switching to another vertex format
// table this has to be called again, or the dispatch table keeps the earlier functions.
void _vorn_install_eval_vertex_format_entries(gl_dispatch_table *table, const gl_vertex_format_table *vfmt) {
  _vorn_set_dispatch(table, VORN_SLOT_glEvalCoord1f, vfmt->EvalCoord1f);
  _vorn_set_dispatch(table, VORN_SLOT_glEvalCoord1fv, vfmt->EvalCoord1fv);
  _vorn_set_dispatch(table, VORN_SLOT_glEvalCoord2f, vfmt->EvalCoord2f);
  _vorn_set_dispatch(table, VORN_SLOT_glEvalCoord2fv, vfmt->EvalCoord2fv);
  _vorn_set_dispatch(table, VORN_SLOT_glEvalPoint1, vfmt->EvalPoint1);
  _vorn_set_dispatch(table, VORN_SLOT_glEvalPoint2, vfmt->EvalPoint2);
  _vorn_set_dispatch(table, VORN_SLOT_glEvalMesh1, vfmt->EvalMesh1);
  _vorn_set_dispatch(table, VORN_SLOT_glEvalMesh2, vfmt->EvalMesh2);
}
