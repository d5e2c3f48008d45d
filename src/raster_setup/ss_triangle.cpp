// The triangle and quad variants: one template per combination of polygon
// offset, two-sided colours and unfilled modes. Every change made to a
// vertex lasts only for the call, so vertices shared by strips and fans
// keep the pipeline's values.
#include <cmath>
#include <cstring>
#include <utility>

#include "raster_setup/ss_context.h"
#include "util/imports.h"
#include "tnl/t_context.h"

// Turns triangles and quads given as vertex indices into rasterizer calls. Each table slot is its
// own instantiation, whose index bits switch steps on at compile time. A triangle works out its
// facing, swaps in back colours, shifts its depth and is then drawn filled, or as edges or points
// through _swsetup_unfilled_polygon; a quad runs the triangle of the same index twice. The steps
// edit vertices in the shared store, so editing has to come before drawing and putting back after
// it. The tables must be filled before a render chooses from them.
ss_triangle_func _swsetup_tri_tab[SS_MAX_TRIFUNC];
ss_quad_func _swsetup_quad_tab[SS_MAX_TRIFUNC];

namespace {

// One back colour of a two-sided vector: stride 0 repeats the first.
const float *back_color(const vector4f_block *v, uint32_t n) { return vec4_element(v, v->stride ? n : 0); }

// Facing is found first because back colours and the polygon mode depend on it, and the mode in
// turn decides which offset enable applies.
template <unsigned Ind>
void triangle(gl_context *ctx, uint32_t e0, uint32_t e1, uint32_t e2) {
  constexpr bool kOffset = Ind & SS_OFFSET_BIT;
  constexpr bool kTwoside = Ind & SS_TWOSIDE_BIT;
  constexpr bool kUnfilled = Ind & SS_UNFILLED_BIT;
  sw_setup_context *ss = ctx->swsetup_context;
  sw_setup_vertex *v[3] = {swsetup_vertex(ss, e0), swsetup_vertex(ss, e1), swsetup_vertex(ss, e2)};
  const uint32_t e[3] = {e0, e1, e2};
  if constexpr (!kOffset && !kTwoside && !kUnfilled) {
    _swrast_draw_triangle(ctx, v[0], v[1], v[2]);
  } else {
    const tnl_vertex_buffer &vb = ctx->tnl_context->VB;
    // Edge vectors from v2 and their cross product, twice the signed area. Corners (0,0), (4,0),
    // (0,4) give e = (0,-4), f = (4,-4) and cc = 0 * -4 - (-4 * 4) = 16, positive for
    // counter-clockwise order with y pointing up.
    const float ex = v[0]->attrib[0][0] - v[2]->attrib[0][0], ey = v[0]->attrib[0][1] - v[2]->attrib[0][1];
    const float fx = v[1]->attrib[0][0] - v[2]->attrib[0][0], fy = v[1]->attrib[0][1] - v[2]->attrib[0][1];
    const float cc = ex * fy - ey * fx;
    GLuint facing = 0;
    GLenum mode = GL_FILL;
    if constexpr (kTwoside || kUnfilled) {
      // A negative area gives 1, meaning the back, and a FrontBit of 1 swaps the two sides. NaN
      // compares false with everything, so it is tested by name to count as negative.
      facing = GLuint(cc < 0.0f || std::isnan(cc)) ^ ctx->Polygon.FrontBit;
      if constexpr (kUnfilled)
        mode = facing ? ctx->Polygon.BackMode : ctx->Polygon.FrontMode;
    }

    float saved_color[3][4], saved_spec[3][4];
    GLubyte saved_bytes[3][4];
    bool colors_replaced = false, spec_replaced = false;
    if constexpr (kTwoside) {
      if (facing) {
        if (const vector4f_block *back = vb.BackfaceColorPtr) {
          colors_replaced = true;
          for (int i = 0; i < 3; i++) {
            const float *c = back_color(back, e[i]);
            // Only the form the current layout packs is replaced, the four bytes or the float row;
            // the same flag picks the form again after drawing.
            if (ss->byte_colour) {
              memcpy(saved_bytes[i], v[i]->color, 4);
              for (int k = 0; k < 4; k++)
                v[i]->color[k] = _vorn_float_to_ubyte(c[k]);
            } else {
              memcpy(saved_color[i], v[i]->attrib[FRAG_ATTRIB_COL0], sizeof(saved_color[i]));
              memcpy(v[i]->attrib[FRAG_ATTRIB_COL0], c, 4 * sizeof(float));
            }
          }
        }
        // The secondary colour is packed only as floats, so it needs no byte case.
        if (const vector4f_block *back = vb.BackfaceSecondaryColorPtr) {
          spec_replaced = true;
          for (int i = 0; i < 3; i++) {
            memcpy(saved_spec[i], v[i]->attrib[FRAG_ATTRIB_COL1], sizeof(saved_spec[i]));
            memcpy(v[i]->attrib[FRAG_ATTRIB_COL1], back_color(back, e[i]), 4 * sizeof(float));
          }
        }
      }
    }

    float saved_z[3];
    if constexpr (kOffset) {
      float offset = ctx->Polygon.OffsetUnits;
      // A triangle seen nearly edge-on, with cc no larger than about 1e-8, gets the constant units
      // alone, because dividing by so small an area would blow up the slope. Squaring as double
      // keeps a large cc from overflowing.
      if (double(cc) * double(cc) > 1e-16) {
        const float ez = v[0]->attrib[0][2] - v[2]->attrib[0][2], fz = v[1]->attrib[0][2] - v[2]->attrib[0][2];
        // slope1 is the depth change per pixel in y, slope2 in x. With the corners (0,0), (4,0),
        // (0,4) and depths 0, 0.4, 0, slope1 is 0 and slope2 is |-4 * 0.4| / 16 = 0.1, so a factor
        // of 2 adds 0.2 to the units.
        const float slope1 = std::fabs((fx * ez - ex * fz) / cc);
        const float slope2 = std::fabs((ey * fz - fy * ez) / cc);
        offset += std::fmax(slope1, slope2) * ctx->Polygon.OffsetFactor;
      }
      // The enable that counts is the one for the mode this triangle is drawn in; without the
      // unfilled bit the mode stays GL_FILL.
      const bool enabled = mode == GL_POINT  ? ctx->Polygon.OffsetPoint
                           : mode == GL_LINE ? ctx->Polygon.OffsetLine
                                             : ctx->Polygon.OffsetFill;
      // The offset moves the depth plane; the rasterizer clamps each
      // fragment's depth, so a plane leaving the range keeps its slope.
      for (int i = 0; i < 3; i++) {
        saved_z[i] = v[i]->attrib[0][2];
        if (enabled)
          v[i]->attrib[0][2] = saved_z[i] + offset;
      }
    }

    // The unfilled path takes indices and looks up the same store, so it sees the colours and
    // depths edited above.
    if (kUnfilled && mode == GL_POINT)
      _swsetup_unfilled_polygon(ctx, e0, e1, e2, facing, _swsetup_unfilled_points);
    else if (kUnfilled && mode == GL_LINE)
      _swsetup_unfilled_polygon(ctx, e0, e1, e2, facing, _swsetup_unfilled_edges);
    else
      _swrast_draw_triangle(ctx, v[0], v[1], v[2]);

    if constexpr (kOffset)
      for (int i = 0; i < 3; i++)
        v[i]->attrib[0][2] = saved_z[i];
    for (int i = 0; colors_replaced && i < 3; i++) {
      if (ss->byte_colour)
        memcpy(v[i]->color, saved_bytes[i], 4);
      else
        memcpy(v[i]->attrib[FRAG_ATTRIB_COL0], saved_color[i], sizeof(saved_color[i]));
    }
    for (int i = 0; spec_replaced && i < 3; i++)
      memcpy(v[i]->attrib[FRAG_ATTRIB_COL1], saved_spec[i], sizeof(saved_spec[i]));
  }
}

// Quads are two triangles; unfilled ones hide the shared diagonal.
template <unsigned Ind>
void quad(gl_context *ctx, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  uint8_t *edges = ctx->tnl_context->VB.EdgeFlags;
  if (!(Ind & SS_UNFILLED_BIT) || !edges) {
    triangle<Ind>(ctx, a, b, d);
    triangle<Ind>(ctx, b, c, d);
    return;
  }
  // An edge flag belongs to the edge that starts at its vertex. In a, b, d the diagonal starts at
  // b, and in b, c, d it starts at d, so each half clears one flag and puts it back.
  const uint8_t eb = edges[b], ed = edges[d];
  // In point mode the same clearing leaves b to the second half and d to the first, so neither
  // shared corner is drawn twice.
  edges[b] = 0;
  triangle<Ind>(ctx, a, b, d);
  edges[b] = eb;
  edges[d] = 0;
  triangle<Ind>(ctx, b, c, d);
  edges[d] = ed;
}

// Folds over the indices and stores each instantiation in the slot of its own number, so the bits
// tested in the template match the index built from the polygon state.
template <unsigned... Ind>
void fill_tables(std::integer_sequence<unsigned, Ind...>) {
  ((_swsetup_tri_tab[Ind] = triangle<Ind>), ...);
  ((_swsetup_quad_tab[Ind] = quad<Ind>), ...);
}

}  // namespace

// The tables are global: creating another context writes the same values again.
void _swsetup_init_triangle_tables() { fill_tables(std::make_integer_sequence<unsigned, SS_MAX_TRIFUNC>{}); }

void _swsetup_unfilled_polygon(gl_context *ctx, uint32_t a, uint32_t b, uint32_t c, GLuint facing,
                               ss_unfilled_draw_func draw) {
  // A back face is dropped unless the mode is GL_FRONT, and a front face unless it is GL_BACK, so
  // GL_FRONT_AND_BACK drops both. The test sits here because what follows is drawn as lines and
  // points, which GL does not cull.
  if (ctx->Polygon.CullFlag) {
    if (facing && ctx->Polygon.CullFaceMode != GL_FRONT)
      return;
    if (!facing && ctx->Polygon.CullFaceMode != GL_BACK)
      return;
  }
  sw_setup_context *ss = ctx->swsetup_context;
  const uint8_t *edges = ctx->tnl_context->VB.EdgeFlags;
  sw_setup_vertex *va = swsetup_vertex(ss, a), *vb = swsetup_vertex(ss, b), *vc = swsetup_vertex(ss, c);
  // Lines and points cannot show which side of a polygon they came from, so the rasterizer is
  // told; _swsetup_begin_render sets it back to 0.
  _swrast_set_point_line_facing(ctx, facing);
  if (ctx->Light.ShadeModel != GL_FLAT) {
    draw(ctx, edges, a, b, c, va, vb, vc);
    return;
  }
  // Flat edges and points take the provoking vertex's colours, float
  // colours as well as bytes.
  struct saved_colors {
    GLubyte bytes[4];
    float primary[4], secondary[4];
  } saved[2];
  // The provoking vertex is c, so just a and b need other colours.
  sw_setup_vertex *others[2] = {va, vb};
  for (int i = 0; i < 2; i++) {
    memcpy(saved[i].bytes, others[i]->color, 4);
    memcpy(saved[i].primary, others[i]->attrib[FRAG_ATTRIB_COL0], sizeof(saved[i].primary));
    memcpy(saved[i].secondary, others[i]->attrib[FRAG_ATTRIB_COL1], sizeof(saved[i].secondary));
    memcpy(others[i]->color, vc->color, 4);
    memcpy(others[i]->attrib[FRAG_ATTRIB_COL0], vc->attrib[FRAG_ATTRIB_COL0], sizeof(saved[i].primary));
    memcpy(others[i]->attrib[FRAG_ATTRIB_COL1], vc->attrib[FRAG_ATTRIB_COL1], sizeof(saved[i].secondary));
  }
  draw(ctx, edges, a, b, c, va, vb, vc);
  for (int i = 0; i < 2; i++) {
    memcpy(others[i]->color, saved[i].bytes, 4);
    memcpy(others[i]->attrib[FRAG_ATTRIB_COL0], saved[i].primary, sizeof(saved[i].primary));
    memcpy(others[i]->attrib[FRAG_ATTRIB_COL1], saved[i].secondary, sizeof(saved[i].secondary));
  }
}

void _swsetup_unfilled_edges(gl_context *ctx, const uint8_t *edge_flags, uint32_t a, uint32_t b, uint32_t c,
                             sw_setup_vertex *va, sw_setup_vertex *vb, sw_setup_vertex *vc) {
  // A null flag array counts as all flags set.
  auto flag = [edge_flags](uint32_t n) { return !edge_flags || edge_flags[n]; };
  // The order matters for line stipple, whose pattern can run on from one edge to the next. If a
  // polygon's vertex 0 is passed as c, with 1 and 2 as a and b, starting at c walks the outline as
  // 0-1, 1-2, 2-0.
  if (ctx->swsetup_context->current_prim == GL_POLYGON) {
    if (flag(c))
      _swrast_draw_line(ctx, vc, va);
    if (flag(a))
      _swrast_draw_line(ctx, va, vb);
    if (flag(b))
      _swrast_draw_line(ctx, vb, vc);
  } else {
    if (flag(a))
      _swrast_draw_line(ctx, va, vb);
    if (flag(b))
      _swrast_draw_line(ctx, vb, vc);
    if (flag(c))
      _swrast_draw_line(ctx, vc, va);
  }
}

void _swsetup_unfilled_points(gl_context *ctx, const uint8_t *edge_flags, uint32_t a, uint32_t b, uint32_t c,
                              sw_setup_vertex *va, sw_setup_vertex *vb, sw_setup_vertex *vc) {
  // A corner's flag here decides about its point, the same flag that governs the edge leaving it
  // in line mode.
  auto flag = [edge_flags](uint32_t n) { return !edge_flags || edge_flags[n]; };
  if (flag(a))
    _swrast_draw_point(ctx, va);
  if (flag(b))
    _swrast_draw_point(ctx, vb);
  if (flag(c))
    _swrast_draw_point(ctx, vc);
  _swrast_flush_point_span(ctx);
}
