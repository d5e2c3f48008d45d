// The set-up record, its render hooks and the vertex format the pipeline
// packs for the rasterizer.
#include "raster_setup/ss_context.h"

#include <cstdlib>
#include <cstring>

#include "main/context.h"
#include "main/errors.h"
#include "main/light.h"
#include "main/matrix_math.h"
#include "tnl/t_context.h"
#include "tnl/t_stages.h"
#include "util/imports.h"

namespace {

// Connects the vertex pipeline to the software rasterizer. Attaching fills the pipeline's hook
// table and marks all state dirty; the start of a render then picks the drawing hooks from the
// polygon state, points the position input at projected coordinates and settles how vertices are
// packed. The pipeline builds vertices into one store, and the drawing hooks find them there by
// index. A successful attach has to come before a begin, because the later steps use the set-up
// record and the pipeline without testing for them.
constexpr GLbitfield NEW_RENDER_FUNCTIONS = _NEW_POLYGON | _NEW_LIGHT | _NEW_PROGRAM;
// Pins the mask's numeric value, so a renumbered _NEW_ flag stops the build here.
static_assert(NEW_RENDER_FUNCTIONS == 0x8004400);
constexpr uint32_t UNKNOWN_INPUTS = ~0u;
// Packed store slots: the rasterizer's attribute rows by byte offset.
constexpr uint32_t OFFSET_COLOR0 = 16, OFFSET_COLOR1 = 32, OFFSET_FOG = 48, OFFSET_TEX0 = 64;
// Rows are 16 bytes, so sixteen generic rows starting at 224 end at 224 + 16 * 16 = 480, exactly
// where the four colour bytes begin; the point size follows them at 484.
constexpr uint32_t OFFSET_GENERIC0 = 224, OFFSET_COLOR_BYTES = 480, OFFSET_POINT_SIZE = 484;
// The pipeline receives these offsets as plain numbers, so the checks tie them to the struct the
// rasterizer reads: moving a member without its constant fails to compile.
static_assert(offsetof(sw_setup_vertex, attrib[FRAG_ATTRIB_VAR0]) == OFFSET_GENERIC0);
static_assert(offsetof(sw_setup_vertex, color) == OFFSET_COLOR_BYTES);
static_assert(offsetof(sw_setup_vertex, point_size) == OFFSET_POINT_SIZE);

// Puts a mask into the cache that ordinary inputs do not match, which makes the next format choice
// install the layout again.
void forget_inputs(sw_setup_context *ss) { ss->last_inputs[0] = ss->last_inputs[1] = UNKNOWN_INPUTS; }

// Bytes are packed for plain rendering without a fragment program or ATI fragment shader; feedback
// and selection get the float row.
bool wants_byte_colour(const gl_context *ctx) {
  return !ctx->FragmentProgram._Current && !ctx->ATIFragmentShader._Enabled && ctx->RenderMode == GL_RENDER;
}

// A draw without a vertex store goes nowhere: these hooks keep the
// pipeline from packing into it.
void no_render(gl_context *) {}
void no_build(gl_context *, uint32_t, uint32_t, uint32_t) {}
void no_prim(gl_context *, GLenum) {}
void no_points(gl_context *, uint32_t, uint32_t) {}
void no_triangle(gl_context *, uint32_t, uint32_t, uint32_t) {}
void no_quad(gl_context *, uint32_t, uint32_t, uint32_t, uint32_t) {}

// Points and lines can share a stub because their hooks have the same signature. The start hook is
// replaced as well, so _swsetup_begin_render does not run and put the real drawing functions back.
void install_no_render_hooks(tnl_render_hooks &h) {
  h.render_start = h.render_finish = no_render;
  h.prim_changed = no_prim;
  h.build_vertices = no_build;
  h.points = h.line = no_points;
  h.triangle = no_triangle;
  h.quad = no_quad;
}

}  // namespace

// Fails only when the record itself cannot be allocated. calloc leaves vertex_store null until an
// attach succeeds.
bool _swsetup_create_context(gl_context *ctx) {
  auto *ss = static_cast<sw_setup_context *>(calloc(1, sizeof(sw_setup_context)));
  if (!ss)
    return false;
  // All bits set makes the first begin choose the drawing hooks.
  ss->dirty_bits = ~0u;
  forget_inputs(ss);
  ctx->swsetup_context = ss;
  _swsetup_init_triangle_tables();
  // A store that cannot be had now is asked for again when the layer is
  // attached to a draw.
  if (ctx->tnl_context)
    _tnl_setup_vertex_layout(ctx, ctx->Const.MaxArrayLockSize + 12, SS_VERTEX_SIZE);
  return true;
}

// Accepts a context whose record was never made; clearing the pointer keeps a second call from
// freeing it twice. The vertex storage is released either way.
void _swsetup_destroy_context(gl_context *ctx) {
  if (ctx->swsetup_context) {
    free(ctx->swsetup_context);
    ctx->swsetup_context = nullptr;
  }
  _tnl_release_vertex_storage(ctx);
}

// With no pipeline there is no hook table to fill, so it returns silently. Otherwise the table
// ends up with either the working hooks or the stubs, the latter with a GL error when the record,
// the store or the rasterizer context is missing.
void _swsetup_attach_to_tnl(gl_context *ctx) {
  tnl_pipeline_context *tnl = ctx->tnl_context;
  sw_setup_context *ss = ctx->swsetup_context;
  if (!tnl)
    return;
  tnl_render_hooks &h = tnl->render;
  tnl_vertex_layout &vtx = tnl->layout;
  if (ss && !vtx.vertex_store)
    _tnl_setup_vertex_layout(ctx, ctx->Const.MaxArrayLockSize + 12, SS_VERTEX_SIZE);
  if (!ss || !vtx.vertex_store || !ctx->swrast_context) {
    install_no_render_hooks(h);
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glDraw (software rasterizer set-up)");
    return;
  }
  // The triangle, quad, line and point hooks are not set here. The full invalidation below makes
  // _swsetup_begin_render choose them, so render_start has to run before anything is drawn.
  h.render_start = _swsetup_begin_render;
  h.render_finish = _swsetup_end_render;
  h.prim_changed = _swsetup_note_primitive;
  h.interpolate = _tnl_interpolate_vertex;
  h.copy_provoking = _tnl_copy_provoking_vertex;
  h.clipped_polygon = _tnl_draw_clipped_polygon;
  h.clipped_line = _tnl_draw_clipped_line;
  h.vertex_order_table = _tnl_render_table_by_vertex;
  h.element_order_table = _tnl_render_table_by_element;
  h.restart_line_stipple = _swrast_reset_stipple_counter;
  h.build_vertices = _tnl_build_vertex_range;
  h.repeat_pass = nullptr;
  _tnl_mark_vertex_inputs_dirty(ctx, ~0u);
  _tnl_request_projected_coords(ctx, true);
  _swsetup_invalidate_state(ctx, ~0u);
  forget_inputs(ss);
  // swsetup_vertex indexes this copy of the pointer, so it must be taken again if the layout gets
  // a different store.
  ss->vertex_store = vtx.vertex_store;
}

// Bits accumulate until the next begin, so several state changes cost one new selection. The
// pipeline's layout is told even when there is no set-up record.
void _swsetup_invalidate_state(gl_context *ctx, GLbitfield new_state) {
  if (sw_setup_context *ss = ctx->swsetup_context)
    ss->dirty_bits |= new_state;
  _tnl_vertex_layout_state_changed(ctx, new_state);
}

void _swsetup_begin_render(gl_context *ctx) {
  sw_setup_context *ss = ctx->swsetup_context;
  tnl_pipeline_context *tnl = ctx->tnl_context;
  // This test and the next must precede the reset of dirty_bits, which discards what they look at.
  if (ss->dirty_bits & NEW_RENDER_FUNCTIONS)
    _swsetup_choose_render_functions(ctx);
  // The fog format depends on whether a fragment program is bound, but the cached key holds just
  // the input mask and the byte-colour choice. A program change therefore has to discard the key.
  if (ss->dirty_bits & _NEW_PROGRAM)
    forget_inputs(ss);
  ss->dirty_bits = 0;
  _swrast_set_point_line_facing(ctx, 0);
  _swrast_render_begin(ctx);
  // Position is packed through the window map, which expects coordinates already divided by w, so
  // the projected array becomes the position input before vertices are built.
  tnl->VB.InputPtr[TNL_ATTRIB_POS] = tnl->VB.ProjectedCoordPtr;
  _swsetup_choose_vertex_format(ctx);
}

void _swsetup_end_render(gl_context *ctx) { _swrast_render_end(ctx); }

// Remembered for _swsetup_unfilled_edges, whose edge order depends on the primitive.
void _swsetup_note_primitive(gl_context *ctx, GLenum prim) {
  ctx->swsetup_context->current_prim = prim;
  _swrast_set_primitive(ctx, prim);
}

void _swsetup_choose_vertex_format(gl_context *ctx) {
  sw_setup_context *ss = ctx->swsetup_context;
  const tnl_pipeline_context *tnl = ctx->tnl_context;
  const uint64_t inputs = tnl->needed_attribs;
  const uint32_t lo = uint32_t(inputs), hi = uint32_t(inputs >> 32);
  const uint8_t byte_colour = wants_byte_colour(ctx);
  // Comparing the mask alone would not do: with the same inputs, a switch from byte to float
  // colours moves colour 0 from offset 480 to 16.
  if (byte_colour == ss->byte_colour && lo == ss->last_inputs[0] && hi == ss->last_inputs[1])
    return;
  ss->byte_colour = byte_colour;

  tnl_attr_binding map[TNL_ATTRIB_MAX - 1];
  uint32_t n = 0;
  auto add = [&](uint32_t attrib, uint32_t format, uint32_t offset) { map[n++] = {attrib, format, offset}; };
  auto has = [&](uint32_t attrib) { return (inputs >> attrib) & 1; };
  add(TNL_ATTRIB_POS, TNL_FORMAT_4F_VIEWPORT, 0);
  if (has(TNL_ATTRIB_COLOR0)) {
    if (byte_colour)
      add(TNL_ATTRIB_COLOR0, TNL_FORMAT_4CHAN_4F_RGBA, OFFSET_COLOR_BYTES);
    else
      add(TNL_ATTRIB_COLOR0, TNL_FORMAT_4F, OFFSET_COLOR0);
  }
  if (has(TNL_ATTRIB_COLOR1))
    add(TNL_ATTRIB_COLOR1, TNL_FORMAT_4F, OFFSET_COLOR1);
  if (has(TNL_ATTRIB_FOG))
    add(TNL_ATTRIB_FOG, ctx->FragmentProgram._Current ? TNL_FORMAT_4F : TNL_FORMAT_1F, OFFSET_FOG);
  // Each unit has a fixed row: unit 3 goes to 64 + 16 * 3 = 112 even when units 0 to 2 are unused.
  for (uint32_t u = 0; u < MAX_TEXTURE_COORD_UNITS; u++)
    if (has(TNL_ATTRIB_TEX0 + u))
      add(TNL_ATTRIB_TEX0 + u, TNL_FORMAT_4F, OFFSET_TEX0 + 16 * u);
  if (inputs & 0xffff0000u) {
    // The cap of 16 keeps the last generic row at 224 + 16 * 15 = 464, below the colour bytes at
    // 480.
    const uint32_t varyings = ctx->Const.MaxVarying < 16 ? ctx->Const.MaxVarying : 16;
    for (uint32_t i = 0; i < varyings; i++)
      if (has(TNL_ATTRIB_GENERIC0 + i))
        add(TNL_ATTRIB_GENERIC0 + i, TNL_FORMAT_4F, OFFSET_GENERIC0 + 16 * i);
  }
  if (has(TNL_ATTRIB_POINTSIZE))
    add(TNL_ATTRIB_POINTSIZE, TNL_FORMAT_1F, OFFSET_POINT_SIZE);
  _tnl_install_attrs(ctx, map, n, ctx->Viewport.WindowMap->m, SS_VERTEX_SIZE);
  ss->last_inputs[0] = lo;
  ss->last_inputs[1] = hi;
}

// Adds up a table index from three independent bits: offset with unfilled polygons gives 1 + 4 =
// 5, and 0 is the plain variant. An offset enable for any mode sets the bit, since the mode that
// applies is known only once a triangle's facing is.
void _swsetup_choose_render_functions(gl_context *ctx) {
  tnl_render_hooks &h = ctx->tnl_context->render;
  const gl_polygon_state &p = ctx->Polygon;
  unsigned index = 0;
  if (p.OffsetPoint || p.OffsetLine || p.OffsetFill)
    index |= SS_OFFSET_BIT;
  if (_vorn_two_sided_colors(ctx))
    index |= SS_TWOSIDE_BIT;
  if (p.FrontMode != GL_FILL || p.BackMode != GL_FILL || (ctx->Stencil.Enabled && ctx->Stencil.TwoSideInEffect))
    index |= SS_UNFILLED_BIT;
  h.triangle = _swsetup_tri_tab[index];
  h.quad = _swsetup_quad_tab[index];
  h.line = _swsetup_draw_line;
  h.points = _swsetup_draw_points;
}

// The range is half open. With an element list, each position is first turned into a vertex
// number, and both the clip flags and the store are indexed by that number. Any clip flag drops
// the point whole; a null flag array means nothing is clipped.
void _swsetup_draw_points(gl_context *ctx, uint32_t first, uint32_t last) {
  const sw_setup_context *ss = ctx->swsetup_context;
  const tnl_vertex_buffer &vb = ctx->tnl_context->VB;
  for (uint32_t i = first; i < last; i++) {
    const uint32_t n = vb.ElementList ? vb.ElementList[i] : i;
    if (!vb.ClipFlags || !vb.ClipFlags[n])
      _swrast_draw_point(ctx, swsetup_vertex(ss, n));
  }
}

void _swsetup_draw_line(gl_context *ctx, uint32_t a, uint32_t b) {
  const sw_setup_context *ss = ctx->swsetup_context;
  _swrast_draw_line(ctx, swsetup_vertex(ss, a), swsetup_vertex(ss, b));
}

void _swsetup_translate_vertex(gl_context *ctx, const uint8_t *packed, sw_setup_vertex *result) {
  const float *m = ctx->Viewport.WindowMap->m;
  float t[4];
  _tnl_read_vertex_attribute(ctx, packed, TNL_ATTRIB_POS, t);
  // The window map acts as one scale and one shift per axis: with m[0] = 320 and m[12] = 320, an x
  // of 0.5 becomes 480. The fourth component passes through unmapped.
  result->attrib[FRAG_ATTRIB_WPOS][0] = m[0] * t[0] + m[12];
  result->attrib[FRAG_ATTRIB_WPOS][1] = m[5] * t[1] + m[13];
  result->attrib[FRAG_ATTRIB_WPOS][2] = m[10] * t[2] + m[14];
  result->attrib[FRAG_ATTRIB_WPOS][3] = t[3];
  for (uint32_t u = 0; u < ctx->Const.MaxTextureCoordUnits && u < MAX_TEXTURE_COORD_UNITS; u++)
    _tnl_read_vertex_attribute(ctx, packed, TNL_ATTRIB_TEX0 + u, result->attrib[FRAG_ATTRIB_TEX0 + u]);
  for (uint32_t i = 0; i < ctx->Const.MaxVarying && i < 16; i++)
    _tnl_read_vertex_attribute(ctx, packed, TNL_ATTRIB_GENERIC0 + i, result->attrib[FRAG_ATTRIB_VAR0 + i]);
  _tnl_read_vertex_attribute(ctx, packed, TNL_ATTRIB_COLOR0, result->attrib[FRAG_ATTRIB_COL0]);
  // The bytes are derived from the float row just read, so both forms of the colour agree.
  for (int c = 0; c < 4; c++)
    result->color[c] = _vorn_float_to_ubyte(result->attrib[FRAG_ATTRIB_COL0][c]);
  _tnl_read_vertex_attribute(ctx, packed, TNL_ATTRIB_COLOR1, result->attrib[FRAG_ATTRIB_COL1]);
  _tnl_read_vertex_attribute(ctx, packed, TNL_ATTRIB_FOG, result->attrib[FRAG_ATTRIB_FOGC]);
  float size[4];
  _tnl_read_vertex_attribute(ctx, packed, TNL_ATTRIB_POINTSIZE, size);
  result->point_size = size[0];
}
