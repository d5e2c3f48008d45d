// Immediate-mode evaluators: glEvalCoord and glEvalPoint evaluate the
// enabled Bezier maps into the vertex template as if the application had
// set the attributes, and emit the position through the current dispatch.
#include <cmath>
#include <cstring>

#include "main/api_noop.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/eval.h"
#include "vbo/vbo_eval_bezier.h"
#include "vbo/vbo.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// Evaluates the enabled maps at a given coordinate and turns the result into one vertex. The
// coordinate entries rebuild the two map tables when eval_maps_stale is set, size the slots the
// active maps need, and only then evaluate: the other attributes go into the vertex template, and
// the position goes last because sending it completes the vertex. The template is restored
// afterwards. The grid-point entries work out a coordinate and pass it on through the dispatch
// table.
vbo_exec_state *exec_of(gl_context *ctx) { return &vbo_context(ctx)->exec; }

// The first map offered for a slot keeps it, so the callers' order is the priority. A null record
// or a slot outside the table changes nothing.
void set_active(vbo_eval_map_entry *table, unsigned slot, uint32_t dimension, const void *map) {
  if (slot < VERT_ATTRIB_MAX && !table[slot].map && map)
    table[slot] = {map, dimension};
}

// One direction's maps: the record getter and the enables of that direction.
template <typename Get>
void choose(gl_context *ctx, vbo_eval_map_entry *table, GLenum base, const uint8_t *enables, Get get) {
  // Enables in target order: colour 4, index, normal, texture 1-4, vertex 3, 4.
  enum { COLOR4, INDEX, NORMAL, TEX1, TEX2, TEX3, TEX4, VERTEX3, VERTEX4 };
  // The enum values double as offsets from base, because the GL map targets are consecutive:
  // GL_MAP1_COLOR_4 is 0x0D90, so base + TEX3 is 0x0D95, GL_MAP1_TEXTURE_COORD_3.
  if (enables[COLOR4])
    set_active(table, VERT_ATTRIB_COLOR0, 4, get(ctx, base + COLOR4));
  // The texture maps share one slot, so the widest enabled one is taken. With TEX2 and TEX4
  // enabled the loop stops at t = 6, and the dimension is 6 - 3 + 1 = 4.
  for (int t = TEX4; t >= TEX1; t--)
    if (enables[t]) {
      set_active(table, VERT_ATTRIB_TEX0, static_cast<uint32_t>(t - TEX1 + 1), get(ctx, base + t));
      break;
    }
  if (enables[NORMAL])
    set_active(table, VERT_ATTRIB_NORMAL, 3, get(ctx, base + NORMAL));
  if (enables[VERTEX4])
    set_active(table, VERT_ATTRIB_POS, 4, get(ctx, base + VERTEX4));
  else if (enables[VERTEX3])
    set_active(table, VERT_ATTRIB_POS, 3, get(ctx, base + VERTEX3));
}

void choose_maps(gl_context *ctx) {
  vbo_exec_state *exec = exec_of(ctx);
  // Both tables must be emptied first: set_active refuses a slot that holds a map, so an old entry
  // would outlive its enable.
  memset(exec->eval1_maps, 0, sizeof exec->eval1_maps);
  memset(exec->eval2_maps, 0, sizeof exec->eval2_maps);
  const gl_eval_state &e = ctx->Eval;
  const uint8_t map1[9] = {e.Map1Color4,        e.Map1Index,         e.Map1Normal,
                           e.Map1TextureCoord1, e.Map1TextureCoord2, e.Map1TextureCoord3,
                           e.Map1TextureCoord4, e.Map1Vertex3,       e.Map1Vertex4};
  const uint8_t map2[9] = {e.Map2Color4,        e.Map2Index,         e.Map2Normal,
                           e.Map2TextureCoord1, e.Map2TextureCoord2, e.Map2TextureCoord3,
                           e.Map2TextureCoord4, e.Map2Vertex3,       e.Map2Vertex4};
  choose(ctx, exec->eval1_maps, GL_MAP1_COLOR_4, map1,
         [](gl_context *c, GLenum t) -> const void * { return _vorn_get_map1_record(c, t); });
  choose(ctx, exec->eval2_maps, GL_MAP2_COLOR_4, map2,
         [](gl_context *c, GLenum t) -> const void * { return _vorn_get_map2_record(c, t); });
  // Generic maps are offered after the conventional ones, so generic map 0 supplies the position
  // only when no vertex map has taken slot 0.
  if (ctx->VertexProgram.Enabled) {
    for (unsigned i = 0; i < 16; i++) {
      if (e.Map1Attrib[i])
        set_active(exec->eval1_maps, i, 4, _vorn_get_map1_record(ctx, GL_MAP1_VERTEX_ATTRIB0_4_NV + i));
      if (e.Map2Attrib[i])
        set_active(exec->eval2_maps, i, 4, _vorn_get_map2_record(ctx, GL_MAP2_VERTEX_ATTRIB0_4_NV + i));
    }
  }
  exec->eval_maps_stale = 0;
}

void emit_position(const float *v, bool four) {
  if (four)
    _vorn_call_current<PFNGLVERTEX4FVPROC>(VORN_SLOT_glVertex4fv, v);
  else
    _vorn_call_current<PFNGLVERTEX3FVPROC>(VORN_SLOT_glVertex3fv, v);
}

// Copies as many components as the layout stores, which can be more than the map has; the callers
// start their result at 0, 0, 0, 1 to cover the rest.
void store_attr(vbo_exec_state *exec, unsigned slot, const float *v) {
  if (exec->attr_size[slot] && exec->attr_ptr[slot])
    memcpy(exec->attr_ptr[slot], v, exec->attr_size[slot] * sizeof(float));
}

void evaluate_coord1(vbo_exec_state *exec, float u) {
  for (unsigned s = 1; s < 16; s++) {
    const auto *m = static_cast<const gl_1d_map *>(exec->eval1_maps[s].map);
    if (!m || !m->Points)
      continue;
    float r[4] = {0, 0, 0, 1};
    // Each map can have its own domain, so u is shifted and scaled by this map's u1 and du.
    _tnl_eval_bezier_curve_horner(m->Points, r, (u - m->u1) * m->du, exec->eval1_maps[s].dimension, m->Order);
    store_attr(exec, s, r);
  }
  // Without a vertex map no vertex is sent, and with_saved_template undoes the attributes written
  // above.
  const auto *pos = static_cast<const gl_1d_map *>(exec->eval1_maps[0].map);
  if (pos && pos->Points) {
    float r[4] = {0, 0, 0, 1};
    _tnl_eval_bezier_curve_horner(pos->Points, r, (u - pos->u1) * pos->du, exec->eval1_maps[0].dimension, pos->Order);
    emit_position(r, exec->eval1_maps[0].dimension == 4);
  }
}

void evaluate_coord2(gl_context *ctx, vbo_exec_state *exec, float u, float v) {
  for (unsigned s = 1; s < 16; s++) {
    const auto *m = static_cast<const gl_2d_map *>(exec->eval2_maps[s].map);
    if (!m || !m->Points)
      continue;
    float r[4] = {0, 0, 0, 1};
    _tnl_eval_bezier_surface_horner(m->Points, r, (u - m->u1) * m->du, (v - m->v1) * m->dv,
                                    exec->eval2_maps[s].dimension, m->Uorder, m->Vorder);
    store_attr(exec, s, r);
  }
  const auto *pos = static_cast<const gl_2d_map *>(exec->eval2_maps[0].map);
  if (!pos || !pos->Points)
    return;
  const uint32_t dim = exec->eval2_maps[0].dimension;
  const float uu = (u - pos->u1) * pos->du, vv = (v - pos->v1) * pos->dv;
  float r[4] = {0, 0, 0, 1};
  if (ctx->Eval.AutoNormal) {
    float du[4] = {0, 0, 0, 0}, dv[4] = {0, 0, 0, 0};
    _tnl_eval_bezier_surface_casteljau(pos->Points, r, du, dv, uu, vv, dim, pos->Uorder, pos->Vorder);
    // The derivative of P / w is (P' w - P w') / w squared. The positive divisor is dropped
    // because only the direction matters: x = 2, w = 2, x' = 3, w' = 1 give 3 * 2 - 1 * 2 = 4.
    if (dim == 4) {
      for (unsigned k = 0; k < 3; k++) {
        du[k] = du[k] * r[3] - du[3] * r[k];
        dv[k] = dv[k] * r[3] - dv[3] * r[k];
      }
    }
    float n[4] = {du[1] * dv[2] - du[2] * dv[1], du[2] * dv[0] - du[0] * dv[2], du[0] * dv[1] - du[1] * dv[0], 1};
    const float len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    // Parallel or zero tangents give a zero cross product, which cannot be normalised and is
    // stored as it is.
    if (len2 != 0.0f) {
      const float inv = 1.0f / std::sqrt(len2);
      for (unsigned k = 0; k < 3; k++)
        n[k] *= inv;
    }
    store_attr(exec, VERT_ATTRIB_NORMAL, n);
  } else {
    _tnl_eval_bezier_surface_horner(pos->Points, r, uu, vv, dim, pos->Uorder, pos->Vorder);
  }
  // The layout's width for slot 0 picks the call here, while evaluate_coord1 goes by the map's
  // dimension.
  emit_position(r, exec->attr_size[0] == 4);
}

// Sizes a slot for an evaluated value; a slot that joins the layout starts
// from its current value, which the vertices after this one keep.
void size_for_evaluation(gl_context *ctx, vbo_exec_state *exec, unsigned s, unsigned n) {
  const bool joins = exec->attr_size[s] == 0;
  vbo_exec_set_attr_size(ctx, s, n);
  if (joins && s != 0 && exec->attr_ptr[s])
    memcpy(exec->attr_ptr[s], vbo_context(ctx)->currval[s].Ptr, exec->attr_size[s] * sizeof(float));
}

// Evaluated attributes leave the values the application set untouched.
template <typename Evaluate>
void with_saved_template(vbo_exec_state *exec, Evaluate evaluate) {
  float saved[VBO_ATTRIB_MAX * 4];
  const uint32_t n = exec->vertex_size;
  memcpy(saved, exec->vertex_template, n * sizeof(float));
  evaluate();
  // The layout cannot change while the position is emitted: every slot was
  // sized above.
  memcpy(exec->vertex_template, saved, (n < exec->vertex_size ? n : exec->vertex_size) * sizeof(float));
}

void vbo_exec_EvalCoord1f(GLfloat u) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  vbo_exec_state *exec = exec_of(ctx);
  if (exec->eval_maps_stale)
    choose_maps(ctx);
  // Sizing must be finished before the template is saved: a resize can move attributes within the
  // vertex, and the saved floats would go back to the wrong places.
  for (unsigned s = 0; s < 16; s++)
    if (exec->eval1_maps[s].map && exec->eval1_maps[s].dimension != exec->attr_active_size[s])
      size_for_evaluation(ctx, exec, s, exec->eval1_maps[s].dimension);
  with_saved_template(exec, [&] { evaluate_coord1(exec, u); });
}

void vbo_exec_EvalCoord2f(GLfloat u, GLfloat v) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  vbo_exec_state *exec = exec_of(ctx);
  if (exec->eval_maps_stale)
    choose_maps(ctx);
  for (unsigned s = 0; s < 16; s++)
    if (exec->eval2_maps[s].map && exec->eval2_maps[s].dimension != exec->attr_active_size[s])
      size_for_evaluation(ctx, exec, s, exec->eval2_maps[s].dimension);
  // store_attr skips a slot of size 0, so the automatic normal needs its three floats even when no
  // normal map is active.
  if (ctx->Eval.AutoNormal && exec->attr_active_size[VERT_ATTRIB_NORMAL] != 3)
    size_for_evaluation(ctx, exec, VERT_ATTRIB_NORMAL, 3);
  with_saved_template(exec, [&] { evaluate_coord2(ctx, exec, u, v); });
}

void vbo_exec_EvalCoord1fv(const GLfloat *u) {
  if (u)
    vbo_exec_EvalCoord1f(u[0]);
}
void vbo_exec_EvalCoord2fv(const GLfloat *u) {
  if (u)
    vbo_exec_EvalCoord2f(u[0], u[1]);
}

// Grid point i lies at u1 + i * (u2 - u1) / un: with 4 steps from 0 to 1, i = 3 gives 0.75. Going
// through the dispatch table lets whichever glEvalCoord1f is current handle it.
void vbo_exec_EvalPoint1(GLint i) {
  const gl_eval_state &e = VORN_CURRENT_CONTEXT()->Eval;
  const GLfloat du = (e.MapGrid1u2 - e.MapGrid1u1) / static_cast<GLfloat>(e.MapGrid1un);
  _vorn_call_current<PFNGLEVALCOORD1FPROC>(VORN_SLOT_glEvalCoord1f, static_cast<GLfloat>(i) * du + e.MapGrid1u1);
}

void vbo_exec_EvalPoint2(GLint i, GLint j) {
  const gl_eval_state &e = VORN_CURRENT_CONTEXT()->Eval;
  const GLfloat du = (e.MapGrid2u2 - e.MapGrid2u1) / static_cast<GLfloat>(e.MapGrid2un);
  const GLfloat dv = (e.MapGrid2v2 - e.MapGrid2v1) / static_cast<GLfloat>(e.MapGrid2vn);
  _vorn_call_current<PFNGLEVALCOORD2FPROC>(VORN_SLOT_glEvalCoord2f, static_cast<GLfloat>(i) * du + e.MapGrid2u1,
                                           static_cast<GLfloat>(j) * dv + e.MapGrid2v1);
}

}  // namespace

void vbo_exec_install_eval_entries(gl_vertex_format_table *vfmt) {
  vfmt->EvalCoord1f = vbo_exec_EvalCoord1f;
  vfmt->EvalCoord1fv = vbo_exec_EvalCoord1fv;
  vfmt->EvalCoord2f = vbo_exec_EvalCoord2f;
  vfmt->EvalCoord2fv = vbo_exec_EvalCoord2fv;
  vfmt->EvalPoint1 = vbo_exec_EvalPoint1;
  vfmt->EvalPoint2 = vbo_exec_EvalPoint2;
  // Meshes and rectangles replay as glBegin, evaluations or vertices, glEnd.
  gl_vertex_format_table noop;
  // The temporary table only supplies function pointers, so it may go out of scope once the three
  // are copied.
  _vorn_init_noop_vertex_format(&noop);
  vfmt->EvalMesh1 = noop.EvalMesh1;
  vfmt->EvalMesh2 = noop.EvalMesh2;
  vfmt->Rectf = noop.Rectf;
}
