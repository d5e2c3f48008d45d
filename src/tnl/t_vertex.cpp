// Installing a packed-vertex layout, the vertex store and the choosers that
// fix the emit, interpolation and provoking-vertex functions once per
// validation.
#include "tnl/t_vertex.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "main/errors.h"
#include "main/light.h"
#include "util/imports.h"
#include "tnl/t_context.h"

namespace {

// Packs the separate attribute arrays into interleaved vertices and chooses the routines that
// emit, interpolate and copy them. The three function slots start out holding choosers; the first
// call through a slot picks a routine, stores it there and forwards the call, so later calls go
// straight to it. Setup comes first, since it allocates the store and sets its limits, and a
// layout must be installed before anything is emitted. Before an emit the read pointers are aimed
// at the starting vertex, and the emitter then advances them itself.
constexpr char kWhere[] = "tnl/t_vertex";

tnl_vertex_layout &layout_of(gl_context *ctx) { return tnl_context(ctx)->layout; }

void reset_function_slots(tnl_vertex_layout &vtx) {
  vtx.emit_fn = _tnl_pick_emit_function;
  vtx.interp_fn = _tnl_pick_interp_function;
  vtx.copy_pv_fn = _tnl_pick_copy_pv_function;
}

void free_fastpaths(tnl_vertex_layout &vtx) {
  // The registered emitters are functions of this module or of whoever
  // registered them; only the records belong to the list.
  for (tnl_emit_fastpath *fp = vtx.fastpaths; fp;) {
    tnl_emit_fastpath *next = fp->next;
    std::free(fp->attrs);
    std::free(fp);
    fp = next;
  }
  vtx.fastpaths = nullptr;
}

// The block an entry reads: its input slot, or the point sizes, which have
// a pointer of their own.
const vector4f_block *source_of(const tnl_vertex_buffer &vb, uint32_t attrib) {
  return attrib == TNL_ATTRIB_POINTSIZE ? vb.PointSizePtr : vb.InputPtr[attrib];
}

void update_input_ptrs(gl_context *ctx, uint32_t start) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  tnl_vertex_layout &vtx = tnl->layout;
  // Stride and size are recorded by the emit chooser, so there is nothing to compare until it has
  // run.
  const bool chosen = vtx.emit_fn != _tnl_pick_emit_function;
  for (uint32_t j = 0; j < vtx.attr_used; j++) {
    tnl_layout_attr &a = vtx.attrs[j];
    const vector4f_block *vptr = source_of(tnl->VB, a.attrib);
    if (chosen) {
      VORN_CHECK(a.inputstride == vptr->stride, kWhere, 0, nullptr, "a[j].inputstride == vptr->stride");
      VORN_CHECK(a.inputsize == vptr->size, kWhere, 0, nullptr, "a[j].inputsize == vptr->size");
    }
    // Start 10 with stride 16 begins 160 bytes in; stride 0 stays on the one element.
    a.input_data = reinterpret_cast<const uint8_t *>(vptr->first) + static_cast<uintptr_t>(start) * vptr->stride;
  }
  // The matrix is column-major, with scale on the diagonal and translation in elements 12 to 14.
  // The w terms of 1 and 0 leave w unchanged.
  if (vtx.attr_used > 0 && vtx.attrs[0].viewport) {
    const float *m = vtx.attrs[0].viewport;
    vtx.viewport_scale[0] = m[0];
    vtx.viewport_scale[1] = m[5];
    vtx.viewport_scale[2] = m[10];
    vtx.viewport_scale[3] = 1.0f;
    vtx.viewport_translate[0] = m[12];
    vtx.viewport_translate[1] = m[13];
    vtx.viewport_translate[2] = m[14];
    vtx.viewport_translate[3] = 0.0f;
  }
}

bool fastpath_matches(const tnl_emit_fastpath *fp, const tnl_vertex_layout &vtx) {
  if (fp->attr_used != vtx.attr_used)
    return false;
  // Vertex size and input strides are compared only for emitters remembered as tied to them; the
  // others must agree just on attribute count, format, input size and offset.
  if (fp->strides_match && fp->vertex_size != vtx.vertex_size)
    return false;
  for (uint32_t j = 0; j < vtx.attr_used; j++) {
    const tnl_layout_attr &a = vtx.attrs[j];
    const uint32_t *f = fp->attrs[j];
    if (f[0] != a.format || f[1] != a.inputsize || f[3] != a.vertex_offset)
      return false;
    if (fp->strides_match && f[2] != a.inputstride)
      return false;
  }
  return true;
}

}  // namespace

bool _tnl_setup_vertex_layout(gl_context *ctx, uint32_t max_vertices, uint32_t max_vertex_size) {
  tnl_vertex_layout &vtx = layout_of(ctx);
  _tnl_install_attrs(ctx, nullptr, 0, nullptr, 0);
  vtx.extras_allowed = true;
  // A larger vertex count needs a larger store too: vertices are addressed
  // up to max_vertices - 1.
  if (max_vertex_size > vtx.max_vertex_size || max_vertices > vtx.max_vertices) {
    // Neither limit shrinks: a store of 100 vertices by 32 bytes asked for 50 by 64 becomes 100 by
    // 64.
    const uint32_t vertices = max_vertices > vtx.max_vertices ? max_vertices : vtx.max_vertices;
    const uint32_t size = max_vertex_size > vtx.max_vertex_size ? max_vertex_size : vtx.max_vertex_size;
    // This drops the remembered emitters along with the store, so they have to be registered again
    // after growth.
    _tnl_release_vertex_storage(ctx);
    vtx.vertex_store =
        static_cast<uint8_t *>(_vorn_calloc_aligned(static_cast<size_t>(vertices) * size, TNL_VERTEX_STORE_ALIGNMENT));
    if (!vtx.vertex_store) {
      vtx.max_vertex_size = 0;
      vtx.max_vertices = 0;
      return false;
    }
    vtx.max_vertex_size = size;
    vtx.max_vertices = vertices;
    reset_function_slots(vtx);
    vtx.stale_inputs = ~0u;
  }
  for (unsigned c = 0; c < 4; c++) {
    vtx.colour_scale[c] = 255.0f;
    vtx.colour_identity[c] = c == 3 ? 1.0f : 0.0f;
  }
  // A caller wanting generated emitters has to set this again after each setup.
  vtx.generate_emit = nullptr;
  return true;
}

// Turns the caller's bindings into layout entries and returns the vertex size in bytes. The
// entries are packed in order when fixed_size is 0, otherwise they sit at the offsets given.
uint32_t _tnl_install_attrs(gl_context *ctx, const tnl_attr_binding *map, uint32_t nr, const float *viewport,
                            uint32_t fixed_size) {
  tnl_vertex_layout &vtx = layout_of(ctx);
  VORN_CHECK(nr < TNL_ATTRIB_MAX, kWhere, 0, nullptr, "nr < _TNL_ATTRIB_MAX");
  // Position leads because update_input_ptrs takes the viewport from entry 0.
  VORN_CHECK(nr == 0 || map[0].attrib == TNL_ATTRIB_POS, kWhere, 0, nullptr,
             "nr == 0 || map[0].attrib == VERT_ATTRIB_POS");
  vtx.stale_inputs = ~0u;
  const uint32_t previous_used = vtx.attr_used;
  uint32_t offset = 0, j = 0;
  for (uint32_t i = 0; i < nr; i++) {
    VORN_CHECK(map[i].format < TNL_FORMAT_COUNT, kWhere, 0, nullptr, "map[i].format < EMIT_MAX");
    if (map[i].format == TNL_FORMAT_PAD) {
      // For padding, the offset field is a byte count and no entry is used. A 16-byte attribute, a
      // pad of 4 and a 4-byte attribute put the attributes at 0 and 20, for a size of 24.
      offset += map[i].offset;
      continue;
    }
    VORN_CHECK(map[i].attrib < TNL_INPUT_SLOTS || map[i].attrib == TNL_ATTRIB_POINTSIZE, kWhere, 0, nullptr,
               "map[i].attrib < _TNL_ATTRIB_MAX");
    const tnl_attr_format_desc &desc = tnl_attr_format_table[map[i].format];
    const uint32_t vertex_offset = fixed_size ? map[i].offset : offset;
    tnl_layout_attr &a = vtx.attrs[j];
    if (!(j == previous_used && a.attrib == map[i].attrib && a.format == map[i].format &&
          a.vertex_offset == vertex_offset)) {
      a.attrib = map[i].attrib;
      a.format = map[i].format;
      a.insert_fns = desc.insert;
      a.extract_fn = desc.extract;
      a.vertex_offset = vertex_offset;
      a.attr_bytes = desc.attr_bytes;
      reset_function_slots(vtx);
    }
    // Always the caller's matrix: an entry kept from an earlier layout
    // must not read that layout's viewport.
    a.viewport = viewport;
    offset += desc.attr_bytes;
    j++;
  }
  vtx.attr_used = j;
  vtx.vertex_size = fixed_size ? fixed_size : offset;
  // Vertices are addressed at multiples of this size, so a larger one would run past the store.
  VORN_CHECK(vtx.vertex_size <= vtx.max_vertex_size, kWhere, 0, nullptr, "vtx->vertex_size <= vtx->max_vertex_size");
  return vtx.vertex_size;
}

void _tnl_release_vertex_storage(gl_context *ctx) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  if (!tnl)
    return;
  _vorn_free_block(tnl->layout.vertex_store);
  tnl->layout.vertex_store = nullptr;
  free_fastpaths(tnl->layout);
}

void _tnl_reset_vertex_emitters(gl_context *ctx) {
  tnl_vertex_layout &vtx = layout_of(ctx);
  reset_function_slots(vtx);
  vtx.stale_inputs = ~0u;
}

// The emit function depends on the layout and inputs and is kept. Interpolation and
// provoking-vertex copies depend on two-sided colours and unfilled polygons, so those two choices
// are made anew.
void _tnl_vertex_layout_state_changed(gl_context *ctx, uint32_t new_state) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  if (!tnl || !(new_state & (_NEW_LIGHT | _NEW_POLYGON | _NEW_PROGRAM)))
    return;
  tnl->layout.interp_fn = _tnl_pick_interp_function;
  tnl->layout.copy_pv_fn = _tnl_pick_copy_pv_function;
  tnl->layout.stale_inputs = ~0u;
}

void _tnl_mark_vertex_inputs_dirty(gl_context *ctx, uint32_t bits) { layout_of(ctx).stale_inputs |= bits; }

void _tnl_build_vertex_range(gl_context *ctx, uint32_t start, uint32_t end, uint32_t) {
  tnl_vertex_layout &vtx = layout_of(ctx);
  update_input_ptrs(ctx, start);
  vtx.emit_fn(ctx, end - start, vtx.vertex_store + static_cast<size_t>(start) * vtx.vertex_size);
}

// Writes to the caller's memory, which must hold end - start vertices, and returns the byte after
// the last one: three vertices of 24 bytes advance dest by 72.
uint8_t *_tnl_emit_range_into(gl_context *ctx, uint32_t start, uint32_t end, uint8_t *dest) {
  tnl_vertex_layout &vtx = layout_of(ctx);
  update_input_ptrs(ctx, start);
  vtx.emit_fn(ctx, end - start, dest);
  return dest + static_cast<size_t>(end - start) * vtx.vertex_size;
}

uint8_t *_tnl_emit_elements_into(gl_context *ctx, const uint32_t *elts, uint32_t first, uint32_t last, uint8_t *dest) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  tnl_vertex_layout &vtx = tnl->layout;
  // Tested before elts[first] is read, so an empty list is not touched.
  if (first >= last)
    return dest;
  update_input_ptrs(ctx, elts[first]);
  vtx.emit_fn(ctx, 1, dest);
  dest += vtx.vertex_size;
  for (uint32_t i = first + 1; i < last; i++) {
    // The emit of one vertex has already moved every input by one stride.
    const int64_t step = static_cast<int64_t>(elts[i]) - static_cast<int64_t>(elts[i - 1]) - 1;
    // Indices 7 then 8 give a step of 0, 7 then 3 give -5, and a repeated index gives -1, which is
    // why the arithmetic is signed.
    for (uint32_t j = 0; j < vtx.attr_used; j++) {
      tnl_layout_attr &a = vtx.attrs[j];
      const int64_t stride = source_of(tnl->VB, a.attrib)->stride;
      a.input_data = reinterpret_cast<const uint8_t *>(reinterpret_cast<intptr_t>(a.input_data) +
                                                       static_cast<intptr_t>(step * stride));
    }
    vtx.emit_fn(ctx, 1, dest);
    dest += vtx.vertex_size;
  }
  return dest;
}

uint8_t *_tnl_vertex_address(gl_context *ctx, uint32_t n) {
  tnl_vertex_layout &vtx = layout_of(ctx);
  return vtx.vertex_store + static_cast<size_t>(n) * vtx.vertex_size;
}

void _tnl_interpolate_vertex(gl_context *ctx, float t, uint32_t dst, uint32_t out, uint32_t in, bool boundary_flag) {
  layout_of(ctx).interp_fn(ctx, t, dst, out, in, boundary_flag);
}

void _tnl_copy_provoking_vertex(gl_context *ctx, uint32_t dst, uint32_t src) {
  layout_of(ctx).copy_pv_fn(ctx, dst, src);
}

void _tnl_read_vertex_attribute(gl_context *ctx, const uint8_t *vertex, uint32_t attrib, float result[4]) {
  const tnl_vertex_layout &vtx = layout_of(ctx);
  for (uint32_t j = 0; j < vtx.attr_used; j++) {
    const tnl_layout_attr &a = vtx.attrs[j];
    if (a.attrib == attrib) {
      a.extract_fn(&a, result, vertex + a.vertex_offset);
      return;
    }
  }
  // An attribute outside the layout has one value for all vertices, taken from current state. For
  // the point size only result[0] is written.
  if (attrib == TNL_ATTRIB_POINTSIZE)
    result[0] = ctx->Point.Size;
  else if (attrib < VERT_ATTRIB_MAX)
    std::memcpy(result, ctx->Current.Attrib[attrib], 4 * sizeof(float));
}

void _tnl_write_vertex_attribute(gl_context *ctx, uint8_t *vertex, uint32_t attrib, const float values[4]) {
  const tnl_vertex_layout &vtx = layout_of(ctx);
  for (uint32_t j = 0; j < vtx.attr_used; j++) {
    const tnl_layout_attr &a = vtx.attrs[j];
    if (a.attrib == attrib) {
      // Slot 3 is the four-component inserter, since values holds four floats.
      a.insert_fns[3](&a, vertex + a.vertex_offset, values);
      return;
    }
  }
}

// Records the present layout with its emit function. Call it once a real emitter has been chosen,
// or the chooser itself would be remembered.
bool _tnl_remember_emit_fastpath(tnl_vertex_layout *vtx, bool strides_match) {
  auto *fp = static_cast<tnl_emit_fastpath *>(std::calloc(1, sizeof(tnl_emit_fastpath)));
  if (!fp)
    return false;
  // At least one element is requested because a zero-sized calloc may return null, which would
  // look like a failure.
  fp->attrs = static_cast<uint32_t(*)[4]>(std::calloc(vtx->attr_used ? vtx->attr_used : 1, sizeof(*fp->attrs)));
  if (!fp->attrs) {
    std::free(fp);
    return false;
  }
  fp->vertex_size = vtx->vertex_size;
  fp->attr_used = vtx->attr_used;
  fp->strides_match = strides_match;
  for (uint32_t j = 0; j < vtx->attr_used; j++) {
    const tnl_layout_attr &a = vtx->attrs[j];
    fp->attrs[j][0] = a.format;
    fp->attrs[j][1] = a.inputsize;
    fp->attrs[j][2] = a.inputstride;
    fp->attrs[j][3] = a.vertex_offset;
  }
  fp->emit_fn = vtx->emit_fn;
  fp->next = vtx->fastpaths;
  vtx->fastpaths = fp;
  return true;
}

// Runs in place of the emitter on the first emit, after the caller has set the input pointers. It
// tries remembered emitters, then a generated one, then the hardwired set, and ends with the
// general routine.
void _tnl_pick_emit_function(gl_context *ctx, uint32_t count, uint8_t *dest) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  tnl_vertex_layout &vtx = tnl->layout;
  for (uint32_t j = 0; j < vtx.attr_used; j++) {
    tnl_layout_attr &a = vtx.attrs[j];
    const vector4f_block *vptr = source_of(tnl->VB, a.attrib);
    VORN_CHECK(vptr->size >= 1 && vptr->size <= 4, kWhere, 0, nullptr, "vptr->size >= 1 && vptr->size <= 4");
    // update_input_ptrs checks later batches against these, as the chosen emitter may rely on
    // them.
    a.inputstride = vptr->stride;
    a.inputsize = vptr->size;
    a.emit_fn = a.insert_fns[a.inputsize - 1];
  }
  // Null marks the search as unfinished, so generate_emit and the hardwired chooser report success
  // by filling this slot.
  vtx.emit_fn = nullptr;
  for (const tnl_emit_fastpath *fp = vtx.fastpaths; fp && !vtx.emit_fn; fp = fp->next)
    if (fastpath_matches(fp, vtx))
      vtx.emit_fn = fp->emit_fn;
  if (!vtx.emit_fn && vtx.generate_emit)
    vtx.generate_emit(ctx);
  if (!vtx.emit_fn)
    _tnl_choose_hardwired_emit(ctx);
  if (!vtx.emit_fn)
    vtx.emit_fn = _tnl_emit_vertices_any_layout;
  // Forwards the call that triggered the choice, so these vertices are emitted as well.
  vtx.emit_fn(ctx, count, dest);
}

namespace {
bool wants_extras(gl_context *ctx) {
  // Back colours, from two-sided lighting or a vertex program drawn two
  // sided, are cut along with the rest.
  return layout_of(ctx).extras_allowed &&
         ((ctx->RasterFeatures & (TNL_TRI_LIGHT_TWOSIDE | TNL_TRI_UNFILLED)) || _vorn_two_sided_colors(ctx));
}
}  // namespace

// The choice is made once and kept until the slot is reset, so a change in the raster features
// takes effect only after that.
void _tnl_pick_interp_function(gl_context *ctx, float t, uint32_t dst, uint32_t out, uint32_t in, bool boundary_flag) {
  tnl_vertex_layout &vtx = layout_of(ctx);
  vtx.interp_fn = wants_extras(ctx) ? _tnl_generic_interp_extras : _tnl_interp_any_layout;
  vtx.interp_fn(ctx, t, dst, out, in, boundary_flag);
}

void _tnl_pick_copy_pv_function(gl_context *ctx, uint32_t dst, uint32_t src) {
  tnl_vertex_layout &vtx = layout_of(ctx);
  vtx.copy_pv_fn = wants_extras(ctx) ? _tnl_copy_pv_with_backfaces : _tnl_copy_pv_any_layout;
  vtx.copy_pv_fn(ctx, dst, src);
}
