// The render stage: emits the vertex buffer and hands its primitives to the
// render hooks as points, lines, triangles and quads, through the clippers
// where a primitive crosses the view volume or a user plane.
#include "tnl/t_stages.h"

#include "main/errors.h"

namespace {

constexpr const char *kModule = "tnl/t_vb_render";
// Both flags lie above the low four bits that hold the primitive mode, so one word carries all
// three: a complete GL_POLYGON (9) is 0x39, and masking with 0x0f gives back 9.
constexpr uint32_t PRIM_BEGIN = 0x10;
constexpr uint32_t PRIM_END = 0x20;
// Clip flags that drop a primitive outright when all its vertices share
// one: the view-volume planes (a user-plane bit may stand for different
// planes at each vertex).
constexpr uint8_t kTrivialRejectBits = CLIP_FRUSTUM_BITS;

// One render-function call. Elt: vertices through ElementList; Clip: test
// clip flags per primitive. Positions are turned into vertex numbers once,
// at the primitive.
template <bool Elt, bool Clip>
struct renderer {
  gl_context *ctx;
  tnl_render_hooks &h;
  // Read only when Elt is true; it is null for draws without an element list.
  const uint32_t *elts;
  const uint8_t *clipmask;
  // May be null. Strips, fans and polygons change entries for the duration of a draw call and put
  // them back afterwards.
  uint8_t *edge;
  bool first;  // GL_FIRST_VERTEX_CONVENTION
  // True if either face is drawn as lines or points; only then do outline edges and stipple
  // restarts matter for filled primitives.
  bool unfilled;

  explicit renderer(gl_context *c)
      : ctx(c),
        h(tnl_context(c)->render),
        elts(tnl_context(c)->VB.ElementList),
        clipmask(tnl_context(c)->VB.ClipFlags),
        edge(tnl_context(c)->VB.EdgeFlags),
        first(c->Light.ProvokingVertex == GL_FIRST_VERTEX_CONVENTION),
        unfilled(c->Polygon.FrontMode != GL_FILL || c->Polygon.BackMode != GL_FILL) {}

  // Every index given to the hooks, the clip mask or the edge flags must be a vertex number from
  // here, never a raw position.
  uint32_t v(uint32_t pos) const {
    if constexpr (Elt)
      return elts[pos];
    else
      return pos;
  }
  void restart_stipple() { h.restart_line_stipple(ctx); }

  // Whether the primitive of these vertices goes to its hook as it is;
  // otherwise it has been clipped or dropped. Clipped primitives keep
  // their vertex order.
  template <size_t N, typename Clipper>
  bool unclipped(const uint32_t (&vs)[N], Clipper &&clip) {
    // Without Clip the whole test compiles away and every primitive goes to its hook.
    if constexpr (Clip) {
      uint8_t ormask = 0, andmask = 0xff;
      for (uint32_t x : vs) {
        // ormask gathers planes that some vertex is outside of, andmask those that all are. Two
        // vertices with flags 1 and 2 give 3 and 0, so the line is clipped; if both have the same
        // view-volume bit, it is dropped.
        ormask |= clipmask[x];
        andmask &= clipmask[x];
      }
      if (ormask) {
        if (!(andmask & kTrivialRejectBits))
          clip(ormask);
        // Returning false in both cases keeps the caller from drawing the primitive again after
        // the clipper has handled it.
        return false;
      }
    }
    return true;
  }

  // Either the clipper or the line hook draws the segment, never both. The clipper also receives
  // the combined flags, which tell it which planes to consider.
  void line(uint32_t a, uint32_t b) {
    const uint32_t vs[2] = {v(a), v(b)};
    if (unclipped(vs, [&](uint8_t m) { _tnl_clip_and_render_line(ctx, vs[0], vs[1], m); }))
      h.line(ctx, vs[0], vs[1]);
  }
  // A segment from a to b; the provoking vertex b goes last.
  void segment(uint32_t a, uint32_t b) { first ? line(b, a) : line(a, b); }

  // Callers pass positions already rotated so that the provoking vertex is last; the order is kept
  // through to the hook and the clipper.
  void triangle(uint32_t a, uint32_t b, uint32_t c, bool force_edges) {
    const uint32_t vs[3] = {v(a), v(b), v(c)};
    with_edges(vs, force_edges, [&] {
      if (unclipped(vs, [&](uint8_t m) { _tnl_clip_and_render_triangle(ctx, vs[0], vs[1], vs[2], m); }))
        h.triangle(ctx, vs[0], vs[1], vs[2]);
    });
  }

  // Follows the same rules as triangle, with the provoking vertex in the fourth place.
  void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d, bool force_edges) {
    const uint32_t vs[4] = {v(a), v(b), v(c), v(d)};
    with_edges(vs, force_edges, [&] {
      if (unclipped(vs, [&](uint8_t m) { _tnl_clip_and_render_quad(ctx, vs[0], vs[1], vs[2], vs[3], m); }))
        h.quad(ctx, vs[0], vs[1], vs[2], vs[3]);
    });
  }

  // Strip and fan members show all their edges while drawn.
  template <size_t N, typename F>
  void with_edges(const uint32_t (&vs)[N], bool force, F &&draw) {
    // Without an edge flag array there is nothing to override, so the primitive is drawn directly.
    if (!force || !edge) {
      draw();
      return;
    }
    uint8_t saved[N];
    for (size_t i = 0; i < N; i++) {
      saved[i] = edge[vs[i]];
      edge[vs[i]] = 1;
    }
    draw();
    // Restoring in reverse matters when an element list repeats a vertex. For vertices 5, 5, 6
    // with flag 0 on 5, the saved values are 0 and then 1; going backwards writes 1 first and the
    // original 0 last.
    for (size_t i = N; i-- > 0;)
      edge[vs[i]] = saved[i];
  }

  // The range goes to the hook as positions, without looking up elements or clip flags here.
  void points(uint32_t start, uint32_t end, uint32_t) {
    h.prim_changed(ctx, GL_POINTS);
    h.points(ctx, start, end);
  }

  void lines(uint32_t start, uint32_t end, uint32_t) {
    h.prim_changed(ctx, GL_LINES);
    // j is the second vertex of each pair, so an odd vertex at the end is ignored: positions 0 to
    // 4 give 0-1 and 2-3. The stipple pattern starts afresh for each separate line.
    for (uint32_t j = start + 1; j < end; j += 2) {
      restart_stipple();
      segment(j - 1, j);
    }
  }

  void line_strip(uint32_t start, uint32_t end, uint32_t flags) {
    h.prim_changed(ctx, GL_LINE_STRIP);
    // Only the piece that begins the strip restarts the pattern; a continued piece carries on
    // where the stipple left off.
    if (flags & PRIM_BEGIN)
      restart_stipple();
    for (uint32_t j = start + 1; j < end; j++)
      segment(j - 1, j);
  }

  void line_loop(uint32_t start, uint32_t end, uint32_t flags) {
    h.prim_changed(ctx, GL_LINE_LOOP);
    // A loop needs at least two vertices; this also keeps the closing segment below from joining a
    // vertex to itself.
    if (start + 1 >= end)
      return;
    // For a loop split over several calls, start must hold the loop's first vertex in each piece,
    // since the closing segment returns to it. A continued piece therefore skips start to start +
    // 1 and resumes at start + 1. A whole loop over 0 to 3 draws 0-1, 1-2, 2-3 and 3-0.
    if (flags & PRIM_BEGIN) {
      restart_stipple();
      segment(start, start + 1);
    }
    for (uint32_t j = start + 2; j < end; j++)
      segment(j - 1, j);
    if (flags & PRIM_END)
      segment(end - 1, start);
  }

  void triangles(uint32_t start, uint32_t end, uint32_t) {
    h.prim_changed(ctx, GL_TRIANGLES);
    // One or two vertices left over at the end form no triangle and are ignored.
    for (uint32_t i = start; i + 2 < end; i += 3) {
      if (unfilled)
        restart_stipple();
      // Under the first-vertex convention vertex i moves to the last, provoking place by rotation,
      // which keeps the winding.
      if (first)
        triangle(i + 1, i + 2, i, false);
      else
        triangle(i, i + 1, i + 2, false);
    }
  }

  void tri_strip(uint32_t start, uint32_t end, uint32_t flags) {
    h.prim_changed(ctx, GL_TRIANGLE_STRIP);
    uint32_t parity = 0;
    // Parity swaps two vertices in every second triangle so that all wind the same way. With start
    // 0 the first two are (0, 1, 2) and (2, 1, 3), or (1, 2, 0) and (3, 2, 1) under the
    // first-vertex convention. It begins at 0 on each call, so a continued piece must start on an
    // even triangle.
    for (uint32_t j = start + 2; j < end; j++, parity ^= 1) {
      if (unfilled && (flags & PRIM_BEGIN))
        restart_stipple();
      if (first)
        triangle(j - 1 + parity, j - parity, j - 2, unfilled);
      else
        triangle(j - 2 + parity, j - 1 - parity, j, unfilled);
    }
  }

  void tri_fan(uint32_t start, uint32_t end, uint32_t flags) {
    h.prim_changed(ctx, GL_TRIANGLE_FAN);
    for (uint32_t j = start + 2; j < end; j++) {
      if (unfilled && (flags & PRIM_BEGIN))
        restart_stipple();
      // The hub is not the provoking vertex under either convention: with start 0 and j = 2 the
      // order is (2, 0, 1), provoked by 1, or (0, 1, 2), provoked by 2.
      if (first)
        triangle(j, start, j - 1, unfilled);
      else
        triangle(start, j - 1, j, unfilled);
    }
  }

  // Quads switch to their first vertex only if the context says they follow the convention;
  // otherwise the last vertex provokes even when the first-vertex convention is set.
  bool quads_rotate() const { return first && ctx->Const.QuadsFollowProvokingVertexConvention; }

  void quads(uint32_t start, uint32_t end, uint32_t) {
    h.prim_changed(ctx, GL_QUADS);
    // Needs four whole vertices, so up to three left over are ignored. Rotation turns (0, 1, 2, 3)
    // into (1, 2, 3, 0) without changing the winding.
    for (uint32_t i = start; i + 3 < end; i += 4) {
      if (unfilled)
        restart_stipple();
      if (quads_rotate())
        quad(i + 1, i + 2, i + 3, i, false);
      else
        quad(i, i + 1, i + 2, i + 3, false);
    }
  }

  void quad_strip(uint32_t start, uint32_t end, uint32_t flags) {
    h.prim_changed(ctx, GL_QUAD_STRIP);
    // Each step of two adds a quad that shares an edge with the one before. For j = 3 the orders
    // are (1, 3, 2, 0) and (2, 0, 1, 3); both walk the outline 0, 1, 3, 2 in the same direction,
    // so only the provoking vertex differs.
    for (uint32_t j = start + 3; j < end; j += 2) {
      if (unfilled && (flags & PRIM_BEGIN))
        restart_stipple();
      if (quads_rotate())
        quad(j - 2, j, j - 1, j - 3, unfilled);
      else
        quad(j - 1, j - 3, j - 2, j, unfilled);
    }
  }

  void polygon(uint32_t start, uint32_t end, uint32_t flags) {
    h.prim_changed(ctx, GL_POLYGON);
    if (end < start + 3)
      return;
    // Edge flags have no effect on a filled polygon, so a plain fan is enough. The polygon's first
    // vertex goes last in each triangle and provokes the colour under both conventions.
    if (!unfilled || !edge) {
      for (uint32_t j = start + 2; j < end; j++)
        triangle(j - 1, j, start, false);
      return;
    }
    if (flags & PRIM_BEGIN)
      restart_stipple();
    // Only the outer edges show: interior edges are hidden by clearing
    // the flag of the vertex that starts them for one triangle.
    const uint32_t vs = v(start), ve = v(end - 1);
    // Both flags are read before either is cleared, so the final restore is right even when the
    // element list names one vertex for both ends.
    const uint8_t start_flag = edge[vs], end_flag = edge[ve];
    // In a polygon split over several calls, the edge leaving start is interior for every piece
    // but the first, and the edge from the last vertex back to start is interior for every piece
    // but the last.
    if (!(flags & PRIM_BEGIN))
      edge[vs] = 0;
    if (!(flags & PRIM_END))
      edge[ve] = 0;
    if (end - start > 3) {
      // Hides the edge from j back to start. The flag has to return straight away, because j is
      // the first vertex of the next triangle, where its edge to j + 1 is an outer one.
      auto hidden_edge_triangle = [&](uint32_t j) {
        const uint32_t vj = v(j);
        const uint8_t saved = edge[vj];
        edge[vj] = 0;
        triangle(j - 1, j, start, false);
        edge[vj] = saved;
      };
      hidden_edge_triangle(start + 2);
      // After the first triangle the edge leaving start is interior. For five vertices the calls
      // are (1, 2, 0), (2, 3, 0) and (3, 4, 0), and only the first may show the edge from 0 to 1.
      edge[vs] = 0;
      for (uint32_t j = start + 3; j + 1 < end; j++)
        hidden_edge_triangle(j);
    }
    // The last triangle is drawn outside the helper because its edge back to start is the
    // polygon's closing edge. A three-vertex polygon is this triangle alone.
    triangle(end - 2, end - 1, start, false);
    edge[ve] = end_flag;
    edge[vs] = start_flag;
  }

  void noop(uint32_t, uint32_t, uint32_t) {}
};

template <bool Elt, bool Clip, void (renderer<Elt, Clip>::*Fn)(uint32_t, uint32_t, uint32_t)>
void render(gl_context *ctx, uint32_t start, uint32_t end, uint32_t flags) {
  // A new renderer for each call picks up the current element list, clip flags and polygon state,
  // so no pointer is held between draws.
  renderer<Elt, Clip> r(ctx);
  (r.*Fn)(start, end, flags);
}

}  // namespace

// The named render functions of the four tables.
#define TNL_RENDER_FUNCS(SUFFIX, ELT, CLIP)                                                \
  void _tnl_render_points##SUFFIX(gl_context *c, uint32_t s, uint32_t e, uint32_t f) {     \
    render<ELT, CLIP, &renderer<ELT, CLIP>::points>(c, s, e, f);                           \
  }                                                                                        \
  void _tnl_render_lines##SUFFIX(gl_context *c, uint32_t s, uint32_t e, uint32_t f) {      \
    render<ELT, CLIP, &renderer<ELT, CLIP>::lines>(c, s, e, f);                            \
  }                                                                                        \
  void _tnl_render_line_loop##SUFFIX(gl_context *c, uint32_t s, uint32_t e, uint32_t f) {  \
    render<ELT, CLIP, &renderer<ELT, CLIP>::line_loop>(c, s, e, f);                        \
  }                                                                                        \
  void _tnl_render_line_strip##SUFFIX(gl_context *c, uint32_t s, uint32_t e, uint32_t f) { \
    render<ELT, CLIP, &renderer<ELT, CLIP>::line_strip>(c, s, e, f);                       \
  }                                                                                        \
  void _tnl_render_triangles##SUFFIX(gl_context *c, uint32_t s, uint32_t e, uint32_t f) {  \
    render<ELT, CLIP, &renderer<ELT, CLIP>::triangles>(c, s, e, f);                        \
  }                                                                                        \
  void _tnl_render_tri_strip##SUFFIX(gl_context *c, uint32_t s, uint32_t e, uint32_t f) {  \
    render<ELT, CLIP, &renderer<ELT, CLIP>::tri_strip>(c, s, e, f);                        \
  }                                                                                        \
  void _tnl_render_tri_fan##SUFFIX(gl_context *c, uint32_t s, uint32_t e, uint32_t f) {    \
    render<ELT, CLIP, &renderer<ELT, CLIP>::tri_fan>(c, s, e, f);                          \
  }                                                                                        \
  void _tnl_render_quads##SUFFIX(gl_context *c, uint32_t s, uint32_t e, uint32_t f) {      \
    render<ELT, CLIP, &renderer<ELT, CLIP>::quads>(c, s, e, f);                            \
  }                                                                                        \
  void _tnl_render_quad_strip##SUFFIX(gl_context *c, uint32_t s, uint32_t e, uint32_t f) { \
    render<ELT, CLIP, &renderer<ELT, CLIP>::quad_strip>(c, s, e, f);                       \
  }                                                                                        \
  void _tnl_render_polygon##SUFFIX(gl_context *c, uint32_t s, uint32_t e, uint32_t f) {    \
    render<ELT, CLIP, &renderer<ELT, CLIP>::polygon>(c, s, e, f);                          \
  }                                                                                        \
  void _tnl_render_noop##SUFFIX(gl_context *, uint32_t, uint32_t, uint32_t) {}

// Each expansion gives one function per primitive mode for a fixed choice of element lookup and
// clip testing, so neither is decided again per vertex.
TNL_RENDER_FUNCS(_by_vertex, false, false)
TNL_RENDER_FUNCS(_by_element, true, false)
TNL_RENDER_FUNCS(_clipped_by_vertex, false, true)
TNL_RENDER_FUNCS(_clipped_by_element, true, true)
#undef TNL_RENDER_FUNCS

#define TNL_RENDER_TABLE(SUFFIX, TRIANGLES)                                                                    \
  {                                                                                                            \
    _tnl_render_points##SUFFIX, _tnl_render_lines##SUFFIX, _tnl_render_line_loop##SUFFIX,                      \
        _tnl_render_line_strip##SUFFIX, TRIANGLES, _tnl_render_tri_strip##SUFFIX, _tnl_render_tri_fan##SUFFIX, \
        _tnl_render_quads##SUFFIX, _tnl_render_quad_strip##SUFFIX, _tnl_render_polygon##SUFFIX,                \
        _tnl_render_noop##SUFFIX                                                                               \
  }

tnl_render_func _tnl_render_table_by_vertex[TNL_RENDER_TABLE_SIZE] =
    TNL_RENDER_TABLE(_by_vertex, _tnl_render_triangles_by_vertex);
// Entries follow the numeric order of the GL modes, from GL_POINTS at 0 to GL_POLYGON at 9,
// because run_render indexes with the mode; the no-op fills the slot after them.
tnl_render_func _tnl_render_table_by_element[TNL_RENDER_TABLE_SIZE] =
    TNL_RENDER_TABLE(_by_element, _tnl_render_triangles_by_element);
// Used when some vertex has a clip flag set; a draw without any goes through the driver's own
// tables instead.
tnl_render_func _tnl_clip_render_table_by_vertex[TNL_RENDER_TABLE_SIZE] =
    TNL_RENDER_TABLE(_clipped_by_vertex, _tnl_render_triangles_clipped_by_vertex);
// Runs of unclipped element triangles go to the driver's element function
// in one call.
tnl_render_func _tnl_clip_render_table_by_element[TNL_RENDER_TABLE_SIZE] =
    TNL_RENDER_TABLE(_clipped_by_element, _tnl_render_triangles_clipped_batched);
#undef TNL_RENDER_TABLE

void _tnl_render_triangles_clipped_batched(gl_context *ctx, uint32_t start, uint32_t end, uint32_t) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  tnl->render.prim_changed(ctx, GL_TRIANGLES);
  const uint32_t *elts = tnl->VB.ElementList;
  const uint8_t *mask = tnl->VB.ClipFlags;
  // Positions from run up to j are unclipped triangles not yet drawn. With triangles at 0, 3, 6
  // and 9 and only the one at 6 needing a clip, 0 to 6 is drawn in one call, then 6 is clipped,
  // then 9 to 12 is drawn.
  uint32_t run = start, j = start;
  for (; j + 2 < end; j += 3) {
    const uint32_t a = elts[j], b = elts[j + 1], c = elts[j + 2];
    const uint8_t ormask = mask[a] | mask[b] | mask[c];
    if (!ormask)
      continue;
    // The waiting run is drawn before the clipped triangle so that primitives keep their
    // submission order.
    if (run < j)
      tnl->render.element_order_table[GL_TRIANGLES](ctx, run, j, 0);
    // A triangle wholly outside one view-volume plane is dropped, but it still ends the run.
    if (!(mask[a] & mask[b] & mask[c] & kTrivialRejectBits))
      _tnl_clip_and_render_triangle(ctx, a, b, c, ormask);
    run = j + 3;
  }
  // Draws the run still waiting at the end. j stops at the last whole triangle, so a range of 8
  // positions ends at 6 and the two spare ones are left out.
  if (run < j)
    tnl->render.element_order_table[GL_TRIANGLES](ctx, run, j, 0);
}

bool run_render(gl_context *ctx, tnl_stage_desc *) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  tnl_render_hooks &h = tnl->render;
  const tnl_vertex_buffer &vb = tnl->VB;
  h.render_start(ctx);
  // All vertices are built once, before any primitive, since the tables refer to them by number;
  // repeated passes reuse them.
  h.build_vertices(ctx, 0, vb.VertexCount, ~0u);
  const tnl_render_func *table;
  // Nonzero combined flags select the clipping tables of this stage. Otherwise the hooks' tables
  // are used, which lets a driver draw unclipped primitives its own way.
  if (vb.ClipFlagsOr)
    table = vb.ElementList ? _tnl_clip_render_table_by_element : _tnl_clip_render_table_by_vertex;
  else
    table = vb.ElementList ? h.element_order_table : h.vertex_order_table;
  // The pass number starts at 1, so repeat_pass first sees 1 after the initial pass. Without that
  // hook the primitives are drawn once.
  for (uint32_t pass = 1;; pass++) {
    for (uint32_t i = 0; i < vb.PrimListCount; i++) {
      const vbo_prim &p = vb.PrimList[i];
      const uint32_t prim = p.mode | (p.begin ? PRIM_BEGIN : 0) | (p.end ? PRIM_END : 0);
      if (p.mode > GL_POLYGON)
        _vorn_check_failed(kModule, __LINE__, "run_render", "(prim & 0x0f) <= 0x0009");
      // Empty primitives are skipped, so the render functions get ranges of at least one vertex.
      if (p.count)
        table[prim & 0x0f](ctx, p.start, p.start + p.count, prim);
    }
    if (!h.repeat_pass || !h.repeat_pass(ctx, pass))
      break;
  }
  h.render_finish(ctx);
  // Drawing is finished, so false ends the pipeline here.
  return false;
}

const tnl_stage_desc _tnl_render_stage = {"render", nullptr, nullptr, nullptr, nullptr, run_render};
