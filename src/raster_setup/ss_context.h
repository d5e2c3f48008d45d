// The triangle set-up layer between the software vertex pipeline and the
// rasterizer: the vertex format the pipeline packs, the render hooks, and
// the triangle and quad variants for offset, two-sided colour and unfilled
// polygons.
#ifndef VORN_RASTER_SETUP_SS_CONTEXT_H
#define VORN_RASTER_SETUP_SS_CONTEXT_H

#include <cstdint>

#include "main/mtypes.h"
#include "swrast/swrast.h"

// Defines the record, the table index bits and the vertex addressing that the set-up functions
// share. Vertices lie back to back in one store, each the size of a sw_setup_vertex, so an index
// is enough to name one. State changes gather in the record and are resolved into table entries
// and a vertex layout when a render begins; the drawing functions then work from those.
constexpr uint32_t SS_VERTEX_SIZE = sizeof(sw_setup_vertex);
// Table index bits of the triangle and quad variants.
constexpr unsigned SS_OFFSET_BIT = 0x1;
constexpr unsigned SS_TWOSIDE_BIT = 0x2;
constexpr unsigned SS_UNFILLED_BIT = 0x4;
// One more than the largest index, 1 + 2 + 4 = 7; another variant bit would have to double it.
constexpr unsigned SS_MAX_TRIFUNC = 0x8;

struct sw_setup_context {
  // _NEW_ flags gathered since the last begin, which acts on them and clears them.
  uint32_t dirty_bits;
  GLenum current_prim;
  uint32_t last_inputs[2];  // needed_attribs, low word first
  // Borrowed from the pipeline's layout, so it is not freed with this record.
  uint8_t *vertex_store;
  // Nonzero when colour 0 is packed as bytes. It is part of the key for reinstalling the layout
  // and tells the two-sided variants which form to replace.
  uint8_t byte_colour;
};

using ss_triangle_func = void (*)(gl_context *ctx, uint32_t a, uint32_t b, uint32_t c);
using ss_quad_func = void (*)(gl_context *ctx, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
using ss_unfilled_draw_func = void (*)(gl_context *ctx, const uint8_t *edge_flags, uint32_t a, uint32_t b, uint32_t c,
                                       sw_setup_vertex *va, sw_setup_vertex *vb, sw_setup_vertex *vc);

extern ss_triangle_func _swsetup_tri_tab[SS_MAX_TRIFUNC];
extern ss_quad_func _swsetup_quad_tab[SS_MAX_TRIFUNC];

inline sw_setup_context *swsetup_context(gl_context *ctx) { return ctx->swsetup_context; }
// Widening n first keeps large offsets from wrapping at 32 bits where size_t is wider. The index
// is not checked, so it must name a vertex inside a store that is already attached.
inline sw_setup_vertex *swsetup_vertex(const sw_setup_context *ss, uint32_t n) {
  return reinterpret_cast<sw_setup_vertex *>(ss->vertex_store + size_t(n) * SS_VERTEX_SIZE);
}

bool _swsetup_create_context(gl_context *ctx);
void _swsetup_destroy_context(gl_context *ctx);
void _swsetup_attach_to_tnl(gl_context *ctx);
void _swsetup_invalidate_state(gl_context *ctx, GLbitfield new_state);
void _swsetup_begin_render(gl_context *ctx);
void _swsetup_end_render(gl_context *ctx);
void _swsetup_note_primitive(gl_context *ctx, GLenum prim);
void _swsetup_choose_vertex_format(gl_context *ctx);
void _swsetup_choose_render_functions(gl_context *ctx);
void _swsetup_draw_points(gl_context *ctx, uint32_t first, uint32_t last);
void _swsetup_draw_line(gl_context *ctx, uint32_t a, uint32_t b);
void _swsetup_translate_vertex(gl_context *ctx, const uint8_t *packed, sw_setup_vertex *result);

// The variants (ss_triangle).
void _swsetup_init_triangle_tables();
// A facing of 0 means the front side, nonzero the back.
void _swsetup_unfilled_polygon(gl_context *ctx, uint32_t a, uint32_t b, uint32_t c, GLuint facing,
                               ss_unfilled_draw_func draw);
void _swsetup_unfilled_edges(gl_context *ctx, const uint8_t *edge_flags, uint32_t a, uint32_t b, uint32_t c,
                             sw_setup_vertex *va, sw_setup_vertex *vb, sw_setup_vertex *vc);
void _swsetup_unfilled_points(gl_context *ctx, const uint8_t *edge_flags, uint32_t a, uint32_t b, uint32_t c,
                              sw_setup_vertex *va, sw_setup_vertex *vb, sw_setup_vertex *vc);

#endif
