// Playback of vertex-list instructions: one draw-hook call straight from
// the vertex store's buffer object, or, when the list opens a primitive
// inside one already open (or replay is forced), the stored vertices sent
// again through the dispatch. Either way the list's last vertex becomes the
// current values.
#include <cassert>
#include <cstring>

#include "main/bufferobj.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/errors.h"
#include "main/remap.h"
#include "main/state.h"
#include "main/state_modules.h"
#include "vbo/vbo.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// Plays a compiled vertex list back and then brings the current attribute values up to date.
// vbo_save_replay_list_node is the entry: it flushes pending vertices, then picks between replay
// through the dispatch and a direct draw. The direct path validates state, points the draw inputs
// at the node's interleaved vertices and calls the draw hook, after which the last vertex is
// copied to the current values. The dispatch path skips that copy because its attribute calls set
// those values themselves. Both paths rely on attributes being packed in ascending slot order, as
// counted by attr_size.
constexpr GLbitfield NEW_CURRENT = 0x10000000;
constexpr GLbitfield NEW_LIGHT = 0x400;

using setter_fn = void (*)(gl_context *ctx, GLuint slot, const float *v);

// Sends an N-float attribute through the Exec table, whatever table is current. An entry that is
// not present is skipped.
template <unsigned N>
void set_attr(gl_context *ctx, GLuint slot, const float *v) {
  static constexpr vorn_remap_index index[4] = {VertexAttrib1fvNV_remap_index, VertexAttrib2fvNV_remap_index,
                                                VertexAttrib3fvNV_remap_index, VertexAttrib4fvNV_remap_index};
  if (_glapi_proc fn = _vorn_get_dispatch_entry(ctx->Exec, _vorn_remap_slot(index[N - 1])))
    reinterpret_cast<void (*)(GLuint, const GLfloat *)>(fn)(slot, v);
}

}  // namespace

// Indexed by component count minus one, so a count of 0 must be filtered out first.
const setter_fn vbo_replay_attrib_setters[4] = {set_attr<1>, set_attr<2>, set_attr<3>, set_attr<4>};

// Sends stored vertices again as glBegin, attribute calls and glEnd. vertex_size counts floats,
// not bytes, and data points at the list's first vertex.
void vbo_replay_vertex_list(gl_context *ctx, const float *data, const uint8_t *attr_size, const vbo_prim *prims,
                            uint32_t prim_count, uint32_t carried_in, uint32_t vertex_size) {
  struct entry {
    GLuint slot;
    uint32_t size;
    setter_fn set;
  } entries[VBO_ATTRIB_MAX];
  // Collects the slots in use in ascending order, which is also their order within a vertex, so
  // adding up the sizes finds each value.
  unsigned n = 0;
  for (unsigned s = 0; s < VBO_ATTRIB_MAX; s++)
    if (attr_size[s])
      entries[n++] = {s, attr_size[s], vbo_replay_attrib_setters[attr_size[s] - 1]};
  for (uint32_t p = 0; p < prim_count; p++) {
    const vbo_prim &prim = prims[p];
    uint32_t first = prim.start;
    if (prim.begin) {
      _vorn_call_current<PFNGLBEGINPROC>(VORN_SLOT_glBegin, static_cast<GLenum>(prim.mode));
    } else {
      assert(prim.start == 0 && "start == 0");
      // A primitive continued from earlier skips the vertices carried into this list: with
      // carried_in = 2 and count = 6, vertices 2 to 5 are sent.
      first = carried_in;
    }
    // Testing n keeps entries[0] from being read when the list has no attributes.
    for (uint32_t v = first; n && v < prim.start + prim.count; v++) {
      const float *vertex = data + size_t{v} * vertex_size;
      const float *values = vertex + entries[0].size;
      for (unsigned e = 1; e < n; e++) {
        entries[e].set(ctx, entries[e].slot, values);
        values += entries[e].size;
      }
      // The position is stored first but sent last, since it emits the vertex and the other
      // attributes must already be set.
      entries[0].set(ctx, entries[0].slot, vertex);
    }
    if (prim.end)
      _vorn_call_current<PFNGLENDPROC>(VORN_SLOT_glEnd);
  }
}

void vbo_save_replay_through_dispatch(gl_context *ctx, vbo_vertex_list_node *node) {
  gl_buffer_record *buf = node->vertex_store->buffer;
  // A store the capture still holds mapped is read through its mapping.
  const bool map = buf->Pointer == nullptr;
  const auto *base =
      static_cast<const GLubyte *>(map ? ctx->Driver.MapBuffer(ctx, GL_ARRAY_BUFFER, GL_READ_ONLY, buf) : buf->Pointer);
  // buffer_offset is in bytes, so it is added before the cast to float. If mapping fails, nothing
  // is replayed.
  if (base)
    vbo_replay_vertex_list(ctx, reinterpret_cast<const float *>(base + node->buffer_offset), node->attr_size,
                           node->prims, node->prim_count, node->carried_in, node->vertex_size);
  // Undoes only a mapping made here; one held by the capture stays in place.
  if (map && base)
    ctx->Driver.UnmapBuffer(ctx, GL_ARRAY_BUFFER, buf);
}

void vbo_save_apply_list_current(gl_context *ctx, const vbo_vertex_list_node *node) {
  if (node->current_size == 0)
    return;
  float readback[VBO_SAVE_MAX_VERTEX];
  const float *values = node->current_data;
  // Without a saved copy, the last vertex is read back from the buffer, and the position at its
  // front is skipped because it has no current value to update.
  if (!values) {
    const uint32_t last = node->vertex_count ? node->vertex_count - 1 : 0;
    ctx->Driver.GetBufferSubData(ctx, 0, node->buffer_offset + GLintptr{last} * node->vertex_size * 4,
                                 node->vertex_size * 4, readback, node->vertex_store->buffer);
    values = readback + node->attr_size[0];
  }
  vbo_module_context *vbo = vbo_context(ctx);
  for (unsigned s = 1; s < VBO_ATTRIB_MAX; s++) {
    const unsigned n = node->attr_size[s];
    if (!n)
      continue;
    // Missing components take the defaults 0, 0, 0, 1: a three-float color (1, 0, 0) becomes (1,
    // 0, 0, 1).
    float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    memcpy(v, values, n * sizeof(float));
    values += n;
    gl_client_array_state &cur = vbo->currval[s];
    auto *dst = const_cast<float *>(reinterpret_cast<const float *>(cur.Ptr));
    // State is flagged only when a value changes, which spares needless validation. Material slots
    // also flag lighting.
    if (memcmp(dst, v, sizeof v) != 0) {
      memcpy(dst, v, sizeof v);
      cur.Size = static_cast<GLint>(n);
      ctx->NewState |= NEW_CURRENT | (s >= VBO_ATTRIB_MAT0 ? NEW_LIGHT : 0);
    }
  }
  if (ctx->Light.ColorMaterialEnabled)
    _vorn_apply_color_material(ctx, ctx->Current.Attrib[VERT_ATTRIB_COLOR0]);
  // A list whose last primitive was not ended leaves that mode open, so later calls continue it.
  if (node->prim_count) {
    const vbo_prim &last = node->prims[node->prim_count - 1];
    ctx->Driver.ExecPrimitiveMode = last.end ? PRIM_OUTSIDE_BEGIN_END : last.mode;
  }
}

namespace {

bool uses_fixed_function_inputs(const gl_context *ctx) {
  const gl_program *prog = ctx->VertexProgram._Current;
  return !prog || prog == ctx->VertexProgram._TnlProgram;
}

// Points the draw inputs at the node's interleaved vertices in the store.
void bind_vertices(gl_context *ctx, vbo_save_state *save, const vbo_vertex_list_node *node) {
  vbo_module_context *vbo = vbo_context(ctx);
  // Sizes and offsets are local copies because the generic 0 case below changes them, and the node
  // must stay intact for later replays.
  uint8_t size[VBO_ATTRIB_MAX];
  memcpy(size, node->attr_size, sizeof size);
  uint32_t offset[VBO_ATTRIB_MAX];
  uint32_t at = 0;
  // Byte offsets are running sums: sizes of 3, 3 and 4 floats start at 0, 12 and 24, with a stride
  // of 40.
  for (unsigned s = 0; s < VBO_ATTRIB_MAX; s++) {
    offset[s] = at;
    at += 4 * node->attr_size[s];
  }
  const uint32_t *map;
  // Every input first points at a current value, so attributes the list lacks are constant over
  // the draw. Slots from VBO_ATTRIB_GENERIC0 on hold materials for fixed function and generics for
  // a vertex program.
  if (uses_fixed_function_inputs(ctx)) {
    for (unsigned i = 0; i < VBO_ATTRIB_GENERIC0; i++)
      save->inputs[i] = &vbo->legacy_currval[i];
    for (unsigned i = 0; i < VBO_MAT_ATTRIBS; i++)
      save->inputs[VBO_ATTRIB_GENERIC0 + i] = &vbo->mat_currval[i];
    map = vbo->map_vp_none;
  } else {
    for (unsigned i = 0; i < VBO_ATTRIB_GENERIC0; i++)
      save->inputs[i] = &vbo->legacy_currval[i];
    for (unsigned i = 0; i < VBO_GENERIC_ATTRIBS; i++)
      save->inputs[VBO_ATTRIB_GENERIC0 + i] = &vbo->generic_currval[i];
    map = vbo->map_vp_arb;
    const uint32_t reads = ctx->VertexProgram._Current->InputsRead;
    if ((reads & (1u << VBO_ATTRIB_GENERIC0)) && !(reads & 1u)) {
      // Stored positions feed generic attribute 0.
      save->inputs[VBO_ATTRIB_GENERIC0] = save->inputs[0];
      size[VBO_ATTRIB_GENERIC0] = size[0];
      offset[VBO_ATTRIB_GENERIC0] = offset[0];
      // Clearing this size keeps the position from being bound a second time.
      size[0] = 0;
    }
  }
  GLbitfield varying = 0;
  for (unsigned a = 0; a < VBO_DRAW_INPUTS; a++) {
    const uint32_t src = map[a];
    if (!size[src])
      continue;
    gl_client_array_state &arr = save->arrays[a];
    // An offset into the buffer object, not an address.
    arr.Ptr = reinterpret_cast<const GLubyte *>(uintptr_t{node->buffer_offset} + offset[src]);
    arr.Size = size[src];
    arr.Type = GL_FLOAT;
    arr.Format = GL_RGBA;
    arr.user_stride = arr.Stride = static_cast<GLsizei>(node->vertex_size * 4);
    arr.enabled = 1;
    _vorn_set_buffer_object_ref(ctx, &arr.Buffer, node->vertex_store->buffer);
    arr.MaxElem = node->vertex_count;
    save->inputs[a] = &arr;
    varying |= 1u << a;
  }
  _vorn_note_varying_inputs(ctx, varying);
}

}  // namespace

void vbo_save_replay_list_node(gl_context *ctx, void *payload) {
  auto *node = static_cast<vbo_vertex_list_node *>(payload);
  vbo_module_context *vbo = vbo_context(ctx);
  vbo_save_state *save = &vbo->save;
  // Vertices still pending belong before this list and may alter current values, so they are
  // flushed before NewState is read.
  if ((ctx->Driver.ExecFlushFlags & FLUSH_UPDATE_CURRENT) && ctx->Driver.FlushPendingVertices)
    ctx->Driver.FlushPendingVertices(ctx, FLUSH_UPDATE_CURRENT);
  if (node->prim_count) {
    const GLbitfield pending = ctx->NewState;
    // A list that begins a primitive inside an open one must go through glBegin, so that the
    // nesting is handled as for direct calls.
    if ((ctx->Driver.ExecPrimitiveMode != PRIM_OUTSIDE_BEGIN_END && node->prims[0].begin) || save->replay_flags) {
      vbo_save_replay_through_dispatch(ctx, node);
      return;
    }
    // Must precede the program checks and bind_vertices, which read derived fields such as
    // _Enabled and _Current.
    if (pending)
      _vorn_validate_derived_state(ctx);
    if ((ctx->VertexProgram.Enabled && !ctx->VertexProgram._Enabled) ||
        (ctx->FragmentProgram.Enabled && !ctx->FragmentProgram._Enabled)) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBegin (invalid vertex/fragment program)");
      return;
    }
    bind_vertices(ctx, save, node);
    // Binding reports which inputs vary, after the first validation has run, so derived state is
    // validated again before drawing.
    if (pending)
      _vorn_validate_derived_state(ctx);
    // The last argument is the highest vertex index, so an empty list must not get here: 0 - 1
    // would wrap.
    if (node->vertex_count && vbo->draw_hook)
      vbo->draw_hook(ctx, save->inputs, node->prims, node->prim_count, nullptr, GL_TRUE, 0, node->vertex_count - 1);
  }
  vbo_save_apply_list_current(ctx, node);
}
