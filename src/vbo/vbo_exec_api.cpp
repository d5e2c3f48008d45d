// Immediate mode: the attribute entry points, the vertex template and store,
// glBegin/glEnd, wrapping a full store and flushing it to the draw hook.
#include <cstdint>
#include <cstring>

#include "main/bufferobj.h"
#include "vorn_dri/glapi_slots.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/dlist.h"
#include "main/errors.h"
#include "util/imports.h"
#include "main/mtypes.h"
#include "main/state.h"
#include "main/state_modules.h"
#include "program/program.h"
#include "vbo/vbo.h"

namespace {

// Gathers glBegin/glEnd vertices in a store and hands them in batches to the draw hook. Attribute
// calls end in set_attr, which writes into a one-vertex template; writing slot 0, the position,
// also appends that template to the store. A wider attribute changes the layout through
// vbo_exec_grow_vertex, and a full store goes through vbo_exec_wrap; both draw what is stored and
// carry over the vertices an open primitive still needs. A flush outside glBegin/glEnd saves the
// template's values as current values and clears the layout. Stored vertices share one layout, so
// the store is emptied before the layout changes.
constexpr float DEFAULTS[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Must not be zero, since buffer_mode takes a store buffer named 0 to mean the heap store.
constexpr GLuint STORE_BUFFER_NAME = 0xAABBCCDD;
// 0x40 is a bit no map hook of this driver reads, kept for the record.
constexpr GLbitfield STORE_MAP_ACCESS =
    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT | GL_MAP_UNSYNCHRONIZED_BIT | 0x40;

inline vbo_exec_state *exec_of(gl_context *ctx) { return &vbo_context(ctx)->exec; }
// Tells the two kinds of store apart: the shared null buffer object, with name 0, stands for heap
// memory, and a named one must be mapped and unmapped around draws.
inline bool buffer_mode(const vbo_exec_state *exec) { return exec->store_buffer && exec->store_buffer->Name != 0; }
inline bool inside_begin_end(const gl_context *ctx) { return ctx->Driver.ExecPrimitiveMode != PRIM_OUTSIDE_BEGIN_END; }

// The hot path: a flag test, a size comparison and n stores; the position
// also appends the template to the store.
inline void set_attr(gl_context *ctx, unsigned s, unsigned n, const float *v) {
  vbo_exec_state *exec = exec_of(ctx);
  // A flush clears this flag, so the first attribute after it goes through PrepareVertices, which
  // maps the store again before anything is written.
  if (!(ctx->Driver.ExecFlushFlags & FLUSH_UPDATE_CURRENT))
    ctx->Driver.PrepareVertices(ctx, FLUSH_UPDATE_CURRENT);
  // Compares with the active size, not the allocated one: a three-component colour after a
  // four-component one keeps its four floats but needs alpha put back to 1.
  if (exec->attr_active_size[s] != n)
    vbo_exec_set_attr_size(ctx, s, n);
  // Read only after the size check, because growing the vertex can move the slot's place in the
  // template.
  float *dst = exec->attr_ptr[s];
  for (unsigned i = 0; i < n; i++)
    dst[i] = v[i];
  if (s == 0) {
    // Four floats per move: the store never overlaps the template.
    const uint32_t vs = exec->vertex_size;
    float *out = exec->store_write;
    const float *in = exec->vertex_template;
    uint32_t i = 0;
    for (; i + 4 <= vs; i += 4)
      memcpy(out + i, in + i, 4 * sizeof(float));
    for (; i < vs; i++)
      out[i] = in[i];
    exec->store_write = out + vs;
    ctx->Driver.ExecFlushFlags |= FLUSH_STORED_VERTICES;
    // Wrapping as soon as the last free place is taken means the next position can be copied
    // without a check first. With a capacity of 100, the hundredth vertex triggers the wrap.
    if (++exec->vertex_count >= exec->vertex_capacity)
      vbo_exec_wrap(exec);
  }
}

inline void attr4(unsigned s, unsigned n, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  set_attr(VORN_CURRENT_CONTEXT(), s, n, v);
}
inline void attrv(unsigned s, unsigned n, const float *v) { set_attr(VORN_CURRENT_CONTEXT(), s, n, v); }

// Generic attributes of the ARB and integer forms: 0 is the position.
inline bool generic_slot(gl_context *ctx, GLuint index, const char *name, unsigned *slot) {
  // The index is checked before it becomes a slot, as a larger one would run past the generic
  // slots into others.
  if (index >= VBO_GENERIC_ATTRIBS) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s", name);
    return false;
  }
  *slot = index == 0 ? 0 : VBO_ATTRIB_GENERIC0 + index;
  return true;
}

// Builds all four components, though set_attr reads just the first n; the rest only complete the
// array.
inline void generic4(const char *name, GLuint index, unsigned n, float x, float y, float z, float w) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  unsigned s;
  if (generic_slot(ctx, index, name, &s)) {
    const float v[4] = {x, y, z, w};
    set_attr(ctx, s, n, v);
  }
}
template <typename T>
inline void genericv(const char *name, GLuint index, unsigned n, const T *p) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  unsigned s;
  if (!generic_slot(ctx, index, name, &s))
    return;  // before reading the vector: a refused call reads nothing
  float v[4] = {0, 0, 0, 1};
  // Integers are converted by value, not normalized, so 7 becomes 7.0.
  for (unsigned i = 0; i < n; i++)
    v[i] = static_cast<float>(p[i]);
  set_attr(ctx, s, n, v);
}

// Here the index is the slot itself, so index 0 emits a vertex and index 3 sets the colour. An
// index out of range is ignored without raising an error.
inline void nv4(GLuint index, unsigned n, const float *v) {
  if (index < VBO_ATTRIB_MAX)
    attrv(index, n, v);
}

// Position offset of a slot inside a vertex, in floats.
inline uint32_t slot_offset(const vbo_exec_state *exec, unsigned s) {
  // Works because attr_ptr points into the template, and a stored vertex is a plain copy of the
  // template, so both share the same offsets.
  return static_cast<uint32_t>(exec->attr_ptr[s] - exec->vertex_template);
}

float *currval_ptr(vbo_exec_state *exec, unsigned s) {
  // The array's Ptr aliases the context's own floats, so casting away const lets a write here
  // update the context's current value or material directly.
  return const_cast<float *>(reinterpret_cast<const float *>(vbo_context(exec->ctx)->currval[s].Ptr));
}

// Copies the vertices of the last queued primitive the next batch needs to
// continue it.
void copy_carried(vbo_exec_state *exec) {
  exec->carried_count = 0;
  vbo_prim *last = &exec->prims[exec->prim_count - 1];
  const uint32_t nr = last->count;
  const uint32_t vs = exec->vertex_size;
  // Three entries are enough: the longest carry is three vertices, from an unfinished quad or an
  // odd strip.
  uint32_t idx[3];
  uint32_t n = 0;
  // Picks the last k vertices in their original order; with nr = 7 and k = 2 it picks 5 and 6.
  auto tail = [&](uint32_t k) {
    for (uint32_t i = 0; i < k; i++)
      idx[n++] = nr - k + i;
  };
  // The switch uses the open primitive's mode, so outside glBegin/glEnd it falls to the default
  // and nothing is carried. Points need no carry either.
  switch (exec->ctx->Driver.ExecPrimitiveMode) {
  // For separate primitives only the unfinished remainder moves on: 8 triangle vertices leave 8 %
  // 3 = 2, so vertices 6 and 7 are carried.
  case GL_LINES: tail(nr % 2); break;
  case GL_TRIANGLES: tail(nr % 3); break;
  case GL_QUADS: tail(nr % 4); break;
  case GL_LINE_STRIP:
    if (nr)
      tail(1);
    break;
  case GL_LINE_LOOP:
  case GL_TRIANGLE_FAN:
  case GL_POLYGON:
    // These modes keep referring to their first vertex, so it goes along with the latest one. A
    // single vertex is both, and is copied once.
    if (nr >= 1)
      idx[n++] = 0;
    if (nr >= 2)
      idx[n++] = nr - 1;
    break;
  case GL_TRIANGLE_STRIP:
  case GL_QUAD_STRIP:
    // An odd strip is cut at an even vertex so the triangles keep their winding. With 7 vertices
    // the batch draws 0 to 5 and carries 4, 5 and 6, so the next batch begins with triangle 4-5-6.
    if (exec->ctx->Driver.ExecPrimitiveMode == GL_TRIANGLE_STRIP && (nr & 1))
      last->count--;  // its last triangle is drawn in the next batch
    // One vertex is handled apart, because 2 + nr % 2 would ask for three and step before the
    // start of the primitive.
    if (nr == 1)
      tail(1);
    else if (nr >= 2)
      tail(2 + nr % 2);
    break;
  default: break;
  }
  const float *src = exec->store_base + static_cast<size_t>(last->start) * vs;
  // The copies are packed with the present vertex size; if the layout then changes,
  // vbo_exec_grow_vertex must read them with the old size and offsets.
  for (uint32_t i = 0; i < n; i++)
    memcpy(exec->carried + i * vs, src + static_cast<size_t>(idx[i]) * vs, vs * sizeof(float));
  exec->carried_count = n;
}

void bind_store_arrays(vbo_exec_state *exec, GLbitfield *fed) {
  gl_context *ctx = exec->ctx;
  vbo_module_context *vbo = vbo_context(ctx);
  const gl_program *vp = ctx->VertexProgram._Current;
  const uint32_t *map;
  // With no program, or with the one held in _TnlProgram, the generic inputs are fed from the
  // material values, matching map_vp_none.
  if (!vp || vp == ctx->VertexProgram._TnlProgram) {
    for (unsigned i = 0; i < VBO_ATTRIB_GENERIC0; i++)
      exec->store_inputs[i] = &vbo->legacy_currval[i];
    for (unsigned i = 0; i < VBO_MAT_ATTRIBS; i++)
      exec->store_inputs[VBO_ATTRIB_GENERIC0 + i] = &vbo->mat_currval[i];
    map = vbo->map_vp_none;
  } else {
    for (unsigned i = 0; i < VBO_ATTRIB_GENERIC0; i++) {
      exec->store_inputs[i] = &vbo->legacy_currval[i];
      exec->store_inputs[VBO_ATTRIB_GENERIC0 + i] = &vbo->generic_currval[i];
    }
    map = vbo->map_vp_arb;
    const unsigned pos = VERT_ATTRIB_POS, gen0 = VBO_ATTRIB_GENERIC0;
    if ((vp->InputsRead & (1u << gen0)) && !(vp->InputsRead & (1u << pos))) {
      // The position is handed over as generic attribute 0.
      exec->store_inputs[gen0] = exec->store_inputs[pos];
      exec->attr_size[gen0] = exec->attr_size[pos];
      exec->attr_ptr[gen0] = exec->attr_ptr[pos];
      exec->attr_size[pos] = 0;
    }
  }
  *fed = 0;
  // Inputs whose slot is absent from the vertex keep the current-value arrays chosen above; the
  // others are redirected to the interleaved store and recorded in the fed mask.
  for (unsigned i = 0; i < VBO_DRAW_INPUTS; i++) {
    const unsigned s = map[i];
    if (!exec->attr_size[s])
      continue;
    gl_client_array_state *a = &exec->store_arrays[i];
    a->Size = exec->attr_size[s];
    a->Type = GL_FLOAT;
    a->Format = GL_RGBA;
    // All attributes are interleaved, so they share one stride: a vertex of 7 floats gives 28
    // bytes.
    a->user_stride = a->Stride = static_cast<GLsizei>(exec->vertex_size * sizeof(float));
    a->ElemSize = a->Size * sizeof(float);
    // For a buffer object Ptr holds a byte offset into the buffer, not an address; for the heap
    // store it is a real pointer.
    const GLubyte *base = buffer_mode(exec)
                              ? reinterpret_cast<const GLubyte *>(static_cast<uintptr_t>(exec->store_buffer->Offset))
                              : reinterpret_cast<const GLubyte *>(exec->store_base);
    a->Ptr = base + slot_offset(exec, s) * sizeof(float);
    a->enabled = 1;
    _vorn_set_buffer_object_ref(ctx, &a->Buffer, exec->store_buffer);
    a->MaxElem = exec->vertex_count;
    exec->store_inputs[i] = a;
    *fed |= 1u << i;
  }
}

// Restarts the primitive list with the open primitive at vertex 0, where the carried vertices will
// be placed. Its count stays 0 until the next wrap or glEnd fills it in.
void reopen_after_wrap(vbo_exec_state *exec, bool begin) {
  vbo_prim &p = exec->prims[0];
  p = vbo_prim{};
  p.mode = exec->ctx->Driver.ExecPrimitiveMode;
  p.begin = begin;
  p.instance_count = 1;
  exec->prim_count = 1;
}

}  // namespace

void vbo_draw_vertex_store(vbo_exec_state *exec, bool unmap) {
  gl_context *ctx = exec->ctx;
  // With no primitive or no vertex there is nothing to draw, but the unmap and the resets below
  // still take place.
  if (exec->prim_count > 0 && exec->vertex_count > 0) {
    // Has to come first: unmapping clears store_base, which this reads, and it may shorten a
    // strip's count that the hook must see.
    copy_carried(exec);
    // If every vertex is carried, no primitive is complete yet, as with two vertices of a
    // triangle, so the draw is skipped and they all wait for the next batch.
    if (exec->carried_count != exec->vertex_count) {
      GLbitfield fed;
      bind_store_arrays(exec, &fed);
      _vorn_note_varying_inputs(ctx, fed);
      if (ctx->NewState)
        _vorn_validate_derived_state(ctx);
      // The buffer is unmapped before the hook draws from it; this also moves store_used past the
      // vertices just written.
      vbo_exec_unmap_store(exec);
      vbo_module_context *vbo = vbo_context(ctx);
      if (vbo->draw_hook)
        vbo->draw_hook(ctx, exec->store_inputs, exec->prims, exec->prim_count, nullptr, GL_TRUE, 0,
                       exec->vertex_count - 1);
      // Vertex submission may go on right after this call, so a store that is to stay open is
      // mapped again for the next batch.
      if (!unmap)
        vbo_exec_map_store(exec);
    }
  }
  // Covers the case where nothing was drawn; after a draw from a buffer object store_base is
  // already null here.
  if (unmap && exec->store_base)
    vbo_exec_unmap_store(exec);
  // Capacity is the remaining bytes divided by the vertex's bytes: 2800 bytes left at 7 floats
  // give 100 vertices. It is 0 while unmapped or without a layout, and vbo_exec_grow_vertex
  // computes it anew once a layout forms.
  exec->vertex_capacity =
      (unmap || exec->vertex_size == 0) ? 0 : (VBO_STORE_BYTES - exec->store_used) / (exec->vertex_size * 4);
  exec->store_write = exec->store_base;
  exec->prim_count = 0;
  exec->vertex_count = 0;
}

// Draws and empties the store, leaving the vertices an open primitive needs in the carried buffer.
// Putting them back is left to the caller, as vbo_exec_wrap keeps the layout while
// vbo_exec_grow_vertex converts them to a new one.
void vbo_exec_wrap_store(vbo_exec_state *exec) {
  gl_context *ctx = exec->ctx;
  // Vertices that belong to no primitive cannot be drawn, so they are dropped here.
  if (exec->prim_count == 0) {
    exec->carried_count = 0;
    exec->vertex_count = 0;
    exec->store_write = exec->store_base;
    return;
  }
  vbo_prim *last = &exec->prims[exec->prim_count - 1];
  // Saved now because reopening the primitive overwrites the first entry of the list, which may be
  // this one.
  const bool was_begin = last->begin;
  const bool inside = inside_begin_end(ctx);
  uint32_t open_count = 0;
  if (inside) {
    // An open primitive has no count yet, since glEnd normally sets it, so it is filled in before
    // the draw.
    last->count = exec->vertex_count - last->start;
    open_count = last->count;
  }
  if (exec->vertex_count != 0) {
    vbo_draw_vertex_store(exec, false);
  } else {
    exec->prim_count = 0;
    exec->carried_count = 0;
  }
  if (inside)
    reopen_after_wrap(exec, was_begin && exec->carried_count == open_count);
}

void vbo_exec_wrap(vbo_exec_state *exec) {
  vbo_exec_wrap_store(exec);
  const uint32_t vs = exec->vertex_size;
  for (uint32_t i = 0; i < exec->carried_count; i++) {
    // A plain copy is enough here because the layout has not changed since the vertices were
    // saved.
    memcpy(exec->store_write, exec->carried + i * vs, vs * sizeof(float));
    exec->store_write += vs;
    exec->vertex_count++;
  }
  exec->carried_count = 0;
}

// The slot's value in the vertex being built, padded with the defaults,
// becomes its current value.
static void store_current_value(vbo_exec_state *exec, unsigned s) {
  gl_context *ctx = exec->ctx;
  vbo_module_context *vbo = vbo_context(ctx);
  const unsigned n = exec->attr_size[s];
  float v[4];
  memcpy(v, DEFAULTS, sizeof(v));
  // Overwrites just the components the slot has, so a texture coordinate (0.5, 0.25) of size 2
  // becomes (0.5, 0.25, 0, 1).
  memcpy(v, exec->attr_ptr[s], n * sizeof(float));
  float *cur = currval_ptr(exec, s);
  // An unchanged value raises no state flag, which spares a needless validation before the next
  // draw.
  if (memcmp(v, cur, sizeof(v)) != 0) {
    memcpy(cur, v, sizeof(v));
    vbo->currval[s].Size = static_cast<GLint>(n);
    vbo->currval[s].ElemSize = n * sizeof(float);
    ctx->NewState |= _NEW_CURRENT_ATTRIB;
    // Material slots alias the light state's material, so lighting has to be derived again as
    // well.
    if (s >= VBO_ATTRIB_MAT0)
      ctx->NewState |= _NEW_LIGHT;
  }
}

// Saves the template's attributes as the context's current values. It must run before the layout
// is cleared, since the sizes tell which slots hold a value.
void vbo_exec_store_current_values(vbo_exec_state *exec) {
  gl_context *ctx = exec->ctx;
  // Most slots are unused: eight sizes are read at once, and only the
  // slots with one visited (the position, slot 0, has no current value).
  static_assert(VBO_ATTRIB_MAX % 4 == 0);
  for (unsigned base = 0; base < VBO_ATTRIB_MAX; base += 8) {
    uint64_t sizes = 0;
    if (base + 8 <= VBO_ATTRIB_MAX)
      memcpy(&sizes, &exec->attr_size[base], 8);
    else
      memcpy(&sizes, &exec->attr_size[base], 4);
    if (!sizes)
      continue;
    constexpr uint64_t low7 = 0x7f7f7f7f7f7f7f7full;
    // Masking to seven bits keeps a carry from spilling into the next byte. A size of 3 gives 0x03
    // + 0x7f = 0x82, whose top bit is set, while 0 gives 0x7f, whose top bit is clear.
    uint64_t used = (((sizes & low7) + low7) | sizes) & ~low7;  // the top bit of each nonzero byte
    if (base == 0)
      used &= ~uint64_t{0x80};
    // Each pass handles the lowest marked byte and then clears its bit. A mark at bit 31 gives 31
    // / 8 = 3, so slot base + 3.
    for (; used; used &= used - 1)
      store_current_value(exec, base + unsigned(__builtin_ctzll(used)) / 8);
  }
  // Colour material copies the current colour into the material, so it has to follow the loop that
  // has just stored that colour, slot 3.
  if (ctx->Light.ColorMaterialEnabled && exec->attr_size[3])
    _vorn_apply_color_material(ctx, ctx->Current.Attrib[3]);
}

// Forgets which attributes form a vertex but leaves attr_ptr alone; a slot gets a new pointer when
// vbo_exec_grow_vertex gives it a size again.
static void clear_layout(vbo_exec_state *exec) {
  memset(exec->attr_size, 0, sizeof(exec->attr_size));
  memset(exec->attr_active_size, 0, sizeof(exec->attr_active_size));
  exec->vertex_size = 0;
}

// Gives slot s room for n components, n being larger than its present size. An old size of 0 means
// the slot joins the vertex; otherwise it is widened, the template is packed anew and its values
// are reloaded. Vertices carried from an open primitive are rewritten at the new size.
void vbo_exec_grow_vertex(vbo_exec_state *exec, unsigned s, unsigned n) {
  gl_context *ctx = exec->ctx;
  const unsigned o = exec->attr_size[s];
  const uint32_t old_size = exec->vertex_size;
  const uint32_t old_count = exec->vertex_count;

  // Stored vertices have the old stride, so they must be drawn before vertex_size changes.
  vbo_exec_wrap_store(exec);

  float *old_ptr[VBO_ATTRIB_MAX];
  // Carried vertices are still in the old layout, and these pointers are the only record of where
  // each attribute lies in them.
  if (exec->carried_count)
    memcpy(old_ptr, exec->attr_ptr, sizeof(old_ptr));

  if (o != 0) {
    // Repacking moves the slots, so their values are parked in the current values here and read
    // back after the new pointers are set.
    vbo_exec_store_current_values(exec);
  } else if (!inside_begin_end(ctx) && old_count > 8 && exec->vertex_size != 0) {
    // Attributes set outside glBegin/glEnd must not widen every later vertex.
    vbo_exec_store_current_values(exec);
    clear_layout(exec);
  }

  exec->attr_size[s] = static_cast<uint8_t>(n);
  // Grows by the difference: widening a colour from 3 to 4 floats adds 1, and a new slot adds all
  // n.
  exec->vertex_size += n - o;
  exec->vertex_capacity = (VBO_STORE_BYTES - exec->store_used) / (exec->vertex_size * 4);
  exec->vertex_count = 0;
  exec->store_write = exec->store_base;

  if (o != 0) {
    float *p = exec->vertex_template;
    for (unsigned i = 0; i < VBO_ATTRIB_MAX; i++) {
      if (exec->attr_size[i]) {
        exec->attr_ptr[i] = p;
        p += exec->attr_size[i];
      } else {
        exec->attr_ptr[i] = nullptr;
      }
    }
    // Starts at 1 because the position has no current value to reload; set_attr writes it anew for
    // each vertex.
    for (unsigned i = 1; i < VBO_ATTRIB_MAX; i++)
      if (exec->attr_size[i])
        memcpy(exec->attr_ptr[i], currval_ptr(exec, i), exec->attr_size[i] * sizeof(float));
  } else {
    // A new slot goes at the end of the template, so the others keep their places and values. With
    // 7 floats before and n = 2, vertex_size is now 9 and the slot starts at float 7.
    exec->attr_ptr[s] = exec->vertex_template + exec->vertex_size - n;
  }

  if (exec->carried_count) {
    float *dst = exec->store_write;
    for (uint32_t v = 0; v < exec->carried_count; v++) {
      const float *src = exec->carried + v * old_size;
      for (unsigned i = 0; i < VBO_ATTRIB_MAX; i++) {
        const unsigned sz = exec->attr_size[i];
        if (!sz)
          continue;
        if (i == s && o != 0) {
          // A widened attribute keeps its old components and takes defaults for the added ones, so
          // a carried three-component colour gets an alpha of 1.
          const float *from = src + (old_ptr[i] - exec->vertex_template);
          for (unsigned c = 0; c < n; c++)
            dst[c] = c < o ? from[c] : DEFAULTS[c];
        } else if (i == s) {
          // Vertices issued before the attribute joined the layout get its current value, which
          // was in force when they were sent; the new value counts from the next vertex on.
          memcpy(dst, currval_ptr(exec, i), n * sizeof(float));
        } else {
          memcpy(dst, src + (old_ptr[i] - exec->vertex_template), sz * sizeof(float));
        }
        dst += sz;
      }
    }
    exec->store_write = dst;
    exec->vertex_count += exec->carried_count;
    exec->carried_count = 0;
  }
}

// Only a size beyond the slot's room changes the layout. A smaller size keeps the room and refills
// the tail with defaults, and going back up within the room just updates the active size.
void vbo_exec_set_attr_size(gl_context *ctx, unsigned s, unsigned n) {
  vbo_exec_state *exec = exec_of(ctx);
  if (n > exec->attr_size[s]) {
    vbo_exec_grow_vertex(exec, s, n);
  } else if (n < exec->attr_active_size[s]) {
    // Also resets component n - 1, which set_attr overwrites right after. With room for 4 and n =
    // 2, components 1 to 3 become 0, 0, 1.
    for (unsigned i = n; i <= exec->attr_size[s]; i++)
      exec->attr_ptr[s][i - 1] = DEFAULTS[i - 1];
  }
  exec->attr_active_size[s] = static_cast<uint8_t>(n);
  if (s == 0)
    ctx->Driver.ExecFlushFlags |= FLUSH_STORED_VERTICES;
}

// Draws first and clears afterwards, because the draw needs the attribute sizes that clear_layout
// wipes. With unmap set, the draw function is called even for an empty store, so that the mapping
// is released.
void vbo_flush_buffered_store(gl_context *ctx, bool unmap) {
  vbo_exec_state *exec = exec_of(ctx);
  if (unmap || exec->vertex_count != 0)
    vbo_draw_vertex_store(exec, unmap);
  if (exec->vertex_size != 0) {
    vbo_exec_store_current_values(exec);
    clear_layout(exec);
  }
}

void vbo_flush_pending_vertices(gl_context *ctx, GLuint flags) {
  if (inside_begin_end(ctx))
    return;  // the open primitive must not be cut
  vbo_flush_buffered_store(ctx, true);
  // Makes the next attribute call prepare the store again, now that it is unmapped and the layout
  // is gone.
  ctx->Driver.ExecFlushFlags &= ~FLUSH_UPDATE_CURRENT;
  ctx->Driver.ExecFlushFlags &= ~flags;
}

void vbo_prepare_vertex_store(gl_context *ctx, GLuint) {
  vbo_exec_map_store(exec_of(ctx));
  // Tells set_attr that the store is ready, so later attributes skip this step until a flush.
  ctx->Driver.ExecFlushFlags |= FLUSH_UPDATE_CURRENT;
}

void vbo_exec_map_store(vbo_exec_state *exec) {
  if (!buffer_mode(exec))
    return;  // the heap store is always there
  gl_context *ctx = exec->ctx;
  gl_buffer_record *buf = exec->store_buffer;
  exec->store_base = exec->store_write = nullptr;
  // Reuses the rest of the buffer only while more than 1024 bytes remain. Mapping from store_used
  // on keeps new writes away from vertices that earlier draws may still be reading, which the
  // unsynchronized access depends on.
  if (exec->store_used + 1024 <= VBO_STORE_BYTES - 1 && ctx->Driver.MapBufferRange)
    exec->store_base = static_cast<float *>(ctx->Driver.MapBufferRange(
        ctx, GL_ARRAY_BUFFER, exec->store_used, VBO_STORE_BYTES - exec->store_used, STORE_MAP_ACCESS, buf));
  if (!exec->store_base) {
    // Too little left, or no mapping: start on fresh storage.
    exec->store_used = 0;
    ctx->Driver.BufferData(ctx, GL_ARRAY_BUFFER, VBO_STORE_BYTES, nullptr, GL_STREAM_DRAW_ARB, buf);
    if (ctx->Driver.MapBufferRange)
      exec->store_base = static_cast<float *>(
          ctx->Driver.MapBufferRange(ctx, GL_ARRAY_BUFFER, 0, VBO_STORE_BYTES, STORE_MAP_ACCESS, buf));
    // Last resort for drivers without range mapping, or when it fails: map the whole buffer for
    // writing.
    if (!exec->store_base)
      exec->store_base = static_cast<float *>(ctx->Driver.MapBuffer(ctx, GL_ARRAY_BUFFER, GL_WRITE_ONLY, buf));
  }
  exec->store_write = exec->store_base;
}

void vbo_exec_unmap_store(vbo_exec_state *exec) {
  if (!buffer_mode(exec))
    return;
  gl_context *ctx = exec->ctx;
  gl_buffer_record *buf = exec->store_buffer;
  // The bytes written since mapping follow from the two pointers, and the mask rounds them down to
  // whole floats.
  const uint32_t written = static_cast<uint32_t>(
      (reinterpret_cast<uintptr_t>(exec->store_write) - reinterpret_cast<uintptr_t>(exec->store_base)) & ~uintptr_t{3});
  // The flush offset counts from the start of the mapping, not of the buffer, so the mapping's own
  // offset is subtracted. The store was mapped with explicit flushing, so the written range must
  // be announced.
  if (ctx->Driver.FlushMappedBufferRange && written)
    ctx->Driver.FlushMappedBufferRange(ctx, GL_ARRAY_BUFFER, exec->store_used - buf->Offset, written, buf);
  // The next mapping starts after these vertices, so they are not overwritten while a draw uses
  // them.
  exec->store_used += written;
  ctx->Driver.UnmapBuffer(ctx, GL_ARRAY_BUFFER, buf);
  exec->store_base = exec->store_write = nullptr;
  exec->vertex_capacity = 0;
}

// Moves the store from heap memory into a buffer object. The memory is allocated here but not
// mapped; that waits until vbo_exec_map_store runs.
void vbo_exec_store_in_buffer_object(gl_context *ctx) {
  vbo_exec_state *exec = exec_of(ctx);
  // In buffer mode store_base is a mapping owned by the driver, so only a heap block is freed. The
  // test must precede the release of store_buffer, which it reads.
  if (exec->store_base && !buffer_mode(exec))
    _vorn_free_block(exec->store_base);
  exec->store_base = exec->store_write = nullptr;
  _vorn_set_buffer_object_ref(ctx, &exec->store_buffer, nullptr);
  exec->store_buffer = ctx->Driver.NewBufferObject(ctx, STORE_BUFFER_NAME, GL_ARRAY_BUFFER);
  if (exec->store_buffer)
    ctx->Driver.BufferData(ctx, GL_ARRAY_BUFFER, VBO_STORE_BYTES, nullptr, GL_STREAM_DRAW_ARB, exec->store_buffer);
}

void vbo_exec_Begin(GLenum mode) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (inside_begin_end(ctx)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBegin");
    return;
  }
  // Modes past GL_POLYGON would reach the draw hook unhandled.
  if (mode > GL_POLYGON) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBegin(mode)");
    return;
  }
  if (ctx->NewState) {
    _vorn_validate_derived_state(ctx);
    // Validation can change the dispatch table, so the call is made again through the table's
    // present glBegin instead of going on here.
    auto begin = reinterpret_cast<PFNGLBEGINPROC>(_vorn_get_dispatch_entry(ctx->Exec, VORN_SLOT_glBegin));
    begin(mode);
    return;
  }
  if (!_vorn_check_render_state(ctx, "glBegin"))
    return;
  vbo_exec_state *exec = exec_of(ctx);
  // A layout without a position holds only attributes set outside glBegin. Turning them into
  // current values keeps them from taking room in each vertex that follows.
  if (exec->vertex_size != 0 && exec->attr_size[0] == 0)
    vbo_flush_buffered_store(ctx, false);
  // There is room for one more entry because vbo_exec_End draws as soon as the list is full.
  vbo_prim &p = exec->prims[exec->prim_count++];
  p = vbo_prim{};
  p.mode = mode;
  p.begin = 1;
  // Several primitives can share the store; if 6 vertices are already in it, this one starts at 6.
  p.start = exec->vertex_count;
  p.instance_count = 1;
  ctx->Driver.ExecPrimitiveMode = mode;
}

void vbo_exec_End() {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!inside_begin_end(ctx)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glEnd");
    return;
  }
  vbo_exec_state *exec = exec_of(ctx);
  if (exec->prim_count > 0) {
    vbo_prim &p = exec->prims[exec->prim_count - 1];
    p.end = 1;
    p.count = exec->vertex_count - p.start;
  }
  // Set before any draw below, so that copy_carried sees no open primitive and carries nothing
  // over.
  ctx->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
  // Empties a full list at once, which keeps a free entry for the next glBegin.
  if (exec->prim_count == VBO_MAX_PRIMS)
    vbo_draw_vertex_store(exec, false);
}

void vbo_exec_PrimitiveRestartNV() {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!inside_begin_end(ctx)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glPrimitiveRestartNV");
    return;
  }
  // Kept in a local because vbo_exec_End resets the mode before the new glBegin needs it.
  const GLenum mode = ctx->Driver.ExecPrimitiveMode;
  vbo_exec_End();
  vbo_exec_Begin(mode);
}

// Treats material changes as vertex attributes, so they may vary between vertices inside
// glBegin/glEnd. An unknown property raises an error before params is read.
void vbo_Materialfv(GLenum face, GLenum pname, const GLfloat *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  unsigned first, n = 4, groups = 1;
  switch (pname) {
  case GL_AMBIENT: first = VBO_MAT_FRONT_AMBIENT; break;
  case GL_DIFFUSE: first = VBO_MAT_FRONT_DIFFUSE; break;
  case GL_SPECULAR: first = VBO_MAT_FRONT_SPECULAR; break;
  case GL_EMISSION: first = VBO_MAT_FRONT_EMISSION; break;
  case GL_SHININESS:
    first = VBO_MAT_FRONT_SHININESS;
    n = 1;
    break;
  case GL_COLOR_INDEXES:
    first = VBO_MAT_FRONT_INDEXES;
    n = 3;
    break;
  // Relies on the diffuse pair following the ambient pair directly, so the second group lies two
  // slots further on.
  case GL_AMBIENT_AND_DIFFUSE:
    first = VBO_MAT_FRONT_AMBIENT;
    groups = 2;
    break;
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "vbo_Materialfv"); return;
  }
  for (unsigned g = 0; g < groups; g++) {
    // Each property is a front/back pair; ambient-and-diffuse is two of them.
    const unsigned slot = VBO_ATTRIB_MAT0 + first + 2 * g;
    // The front slot comes first and the back slot right after it; GL_FRONT_AND_BACK passes both
    // tests and sets both.
    if (face != GL_BACK)
      set_attr(ctx, slot, n, params);
    if (face != GL_FRONT)
      set_attr(ctx, slot + 1, n, params);
  }
}

namespace {

// In these entry points the first number is the slot and the second the component count: 0 is the
// position, 2 the normal, 3 the colour, 4 the secondary colour, 5 fog, 6 the colour index, 7 the
// edge flag and 8 onward the texture coordinates.
void vbo_Vertex2f(GLfloat x, GLfloat y) { attr4(0, 2, x, y, 0, 1); }
// Vector forms pass the caller's pointer straight on, and only the stated number of floats is read
// from it.
void vbo_Vertex2fv(const GLfloat *v) { attrv(0, 2, v); }
void vbo_Vertex3f(GLfloat x, GLfloat y, GLfloat z) { attr4(0, 3, x, y, z, 1); }
void vbo_Vertex3fv(const GLfloat *v) { attrv(0, 3, v); }
void vbo_Vertex4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) { attr4(0, 4, x, y, z, w); }
void vbo_Vertex4fv(const GLfloat *v) { attrv(0, 4, v); }
void vbo_Normal3f(GLfloat x, GLfloat y, GLfloat z) { attr4(2, 3, x, y, z, 1); }
void vbo_Normal3fv(const GLfloat *v) { attrv(2, 3, v); }
void vbo_Color3f(GLfloat r, GLfloat g, GLfloat b) { attr4(3, 3, r, g, b, 1); }
void vbo_Color3fv(const GLfloat *v) { attrv(3, 3, v); }
void vbo_Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { attr4(3, 4, r, g, b, a); }
void vbo_Color4fv(const GLfloat *v) { attrv(3, 4, v); }
void vbo_SecondaryColor3fEXT(GLfloat r, GLfloat g, GLfloat b) { attr4(4, 3, r, g, b, 1); }
void vbo_SecondaryColor3fvEXT(const GLfloat *v) { attrv(4, 3, v); }
void vbo_FogCoordfEXT(GLfloat f) { attr4(5, 1, f, 0, 0, 1); }
void vbo_FogCoordfvEXT(const GLfloat *v) { attrv(5, 1, v); }
void vbo_Indexf(GLfloat i) { attr4(6, 1, i, 0, 0, 1); }
void vbo_Indexfv(const GLfloat *v) { attrv(6, 1, v); }
// Stored as a float like the other attributes, so GL_TRUE becomes 1.0.
void vbo_EdgeFlag(GLboolean b) { attr4(7, 1, static_cast<float>(b), 0, 0, 1); }
void vbo_TexCoord1f(GLfloat s) { attr4(8, 1, s, 0, 0, 1); }
void vbo_TexCoord1fv(const GLfloat *v) { attrv(8, 1, v); }
void vbo_TexCoord2f(GLfloat s, GLfloat t) { attr4(8, 2, s, t, 0, 1); }
void vbo_TexCoord2fv(const GLfloat *v) { attrv(8, 2, v); }
void vbo_TexCoord3f(GLfloat s, GLfloat t, GLfloat r) { attr4(8, 3, s, t, r, 1); }
void vbo_TexCoord3fv(const GLfloat *v) { attrv(8, 3, v); }
void vbo_TexCoord4f(GLfloat s, GLfloat t, GLfloat r, GLfloat q) { attr4(8, 4, s, t, r, q); }
void vbo_TexCoord4fv(const GLfloat *v) { attrv(8, 4, v); }

// The low three bits of the GL_TEXTUREi values give the unit: GL_TEXTURE3 is 0x84C3, so the slot
// is 8 + 3 = 11. The mask keeps the slot between 8 and 15 for any target.
inline unsigned tex_slot(GLenum target) { return 8 + (target & 7); }
void vbo_MultiTexCoord1fARB(GLenum t, GLfloat s) { attr4(tex_slot(t), 1, s, 0, 0, 1); }
void vbo_MultiTexCoord1fvARB(GLenum t, const GLfloat *v) { attrv(tex_slot(t), 1, v); }
void vbo_MultiTexCoord2fARB(GLenum t, GLfloat s, GLfloat u) { attr4(tex_slot(t), 2, s, u, 0, 1); }
void vbo_MultiTexCoord2fvARB(GLenum t, const GLfloat *v) { attrv(tex_slot(t), 2, v); }
void vbo_MultiTexCoord3fARB(GLenum t, GLfloat s, GLfloat u, GLfloat r) { attr4(tex_slot(t), 3, s, u, r, 1); }
void vbo_MultiTexCoord3fvARB(GLenum t, const GLfloat *v) { attrv(tex_slot(t), 3, v); }
void vbo_MultiTexCoord4fARB(GLenum t, GLfloat s, GLfloat u, GLfloat r, GLfloat q) { attr4(tex_slot(t), 4, s, u, r, q); }
void vbo_MultiTexCoord4fvARB(GLenum t, const GLfloat *v) { attrv(tex_slot(t), 4, v); }

void vbo_VertexAttrib1fNV(GLuint i, GLfloat x) {
  const float v[4] = {x, 0, 0, 1};
  nv4(i, 1, v);
}
void vbo_VertexAttrib1fvNV(GLuint i, const GLfloat *v) { nv4(i, 1, v); }
void vbo_VertexAttrib2fNV(GLuint i, GLfloat x, GLfloat y) {
  const float v[4] = {x, y, 0, 1};
  nv4(i, 2, v);
}
void vbo_VertexAttrib2fvNV(GLuint i, const GLfloat *v) { nv4(i, 2, v); }
void vbo_VertexAttrib3fNV(GLuint i, GLfloat x, GLfloat y, GLfloat z) {
  const float v[4] = {x, y, z, 1};
  nv4(i, 3, v);
}
void vbo_VertexAttrib3fvNV(GLuint i, const GLfloat *v) { nv4(i, 3, v); }
void vbo_VertexAttrib4fNV(GLuint i, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  const float v[4] = {x, y, z, w};
  nv4(i, 4, v);
}
void vbo_VertexAttrib4fvNV(GLuint i, const GLfloat *v) { nv4(i, 4, v); }

// Unlike the NV forms, these number the generic attributes: index 0 emits a vertex, index 5 goes
// to VBO_ATTRIB_GENERIC0 + 5, and an index out of range raises GL_INVALID_VALUE.
void vbo_VertexAttrib1fARB(GLuint i, GLfloat x) { generic4("vbo_VertexAttrib1fARB", i, 1, x, 0, 0, 1); }
void vbo_VertexAttrib1fvARB(GLuint i, const GLfloat *v) { genericv("vbo_VertexAttrib1fvARB", i, 1, v); }
void vbo_VertexAttrib2fARB(GLuint i, GLfloat x, GLfloat y) { generic4("vbo_VertexAttrib2fARB", i, 2, x, y, 0, 1); }
void vbo_VertexAttrib2fvARB(GLuint i, const GLfloat *v) { genericv("vbo_VertexAttrib2fvARB", i, 2, v); }
void vbo_VertexAttrib3fARB(GLuint i, GLfloat x, GLfloat y, GLfloat z) {
  generic4("vbo_VertexAttrib3fARB", i, 3, x, y, z, 1);
}
void vbo_VertexAttrib3fvARB(GLuint i, const GLfloat *v) { genericv("vbo_VertexAttrib3fvARB", i, 3, v); }
void vbo_VertexAttrib4fARB(GLuint i, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  generic4("vbo_VertexAttrib4fARB", i, 4, x, y, z, w);
}
void vbo_VertexAttrib4fvARB(GLuint i, const GLfloat *v) { genericv("vbo_VertexAttrib4fvARB", i, 4, v); }

template <typename T>
inline float f(T v) {
  // Integers travel as floats, which are exact up to 16777216; 16777217 would be stored as
  // 16777216.
  return static_cast<float>(v);
}
void vbo_VertexAttribI1i(GLuint i, GLint x) { generic4("vbo_VertexAttribI1i", i, 1, f(x), 0, 0, 1); }
void vbo_VertexAttribI2i(GLuint i, GLint x, GLint y) { generic4("vbo_VertexAttribI2i", i, 2, f(x), f(y), 0, 1); }
void vbo_VertexAttribI3i(GLuint i, GLint x, GLint y, GLint z) {
  generic4("vbo_VertexAttribI3i", i, 3, f(x), f(y), f(z), 1);
}
void vbo_VertexAttribI4i(GLuint i, GLint x, GLint y, GLint z, GLint w) {
  generic4("vbo_VertexAttribI4i", i, 4, f(x), f(y), f(z), f(w));
}
void vbo_VertexAttribI2iv(GLuint i, const GLint *v) { genericv("vbo_VertexAttribI2iv", i, 2, v); }
void vbo_VertexAttribI3iv(GLuint i, const GLint *v) { genericv("vbo_VertexAttribI3iv", i, 3, v); }
void vbo_VertexAttribI4iv(GLuint i, const GLint *v) { genericv("vbo_VertexAttribI4iv", i, 4, v); }
void vbo_VertexAttribI1ui(GLuint i, GLuint x) { generic4("vbo_VertexAttribI1ui", i, 1, f(x), 0, 0, 1); }
void vbo_VertexAttribI2ui(GLuint i, GLuint x, GLuint y) { generic4("vbo_VertexAttribI2ui", i, 2, f(x), f(y), 0, 1); }
void vbo_VertexAttribI3ui(GLuint i, GLuint x, GLuint y, GLuint z) {
  generic4("vbo_VertexAttribI3ui", i, 3, f(x), f(y), f(z), 1);
}
void vbo_VertexAttribI4ui(GLuint i, GLuint x, GLuint y, GLuint z, GLuint w) {
  generic4("vbo_VertexAttribI4ui", i, 4, f(x), f(y), f(z), f(w));
}
void vbo_VertexAttribI2uiv(GLuint i, const GLuint *v) { genericv("vbo_VertexAttribI2uiv", i, 2, v); }
void vbo_VertexAttribI3uiv(GLuint i, const GLuint *v) { genericv("vbo_VertexAttribI3uiv", i, 3, v); }
void vbo_VertexAttribI4uiv(GLuint i, const GLuint *v) { genericv("vbo_VertexAttribI4uiv", i, 4, v); }

}  // namespace

void vbo_exec_store_init(vbo_exec_state *exec) {
  gl_context *ctx = exec->ctx;
  vbo_module_context *vbo = vbo_context(ctx);
  // Setup may run again on a live context: keep the store it has.
  _vorn_set_buffer_object_ref(ctx, &exec->store_buffer, ctx->Shared->NullBufferObj);
  // Allocated once; later setups find the pointer set and keep the block, as allocating again
  // would leak it.
  if (!exec->store_base)
    exec->store_base = static_cast<float *>(_vorn_alloc_aligned(VBO_STORE_BYTES, 64));
  exec->store_write = exec->store_base;

  gl_vertex_format_table &v = exec->vtxfmt;
  // Members other modules own stay no-ops until those modules fill them.
#define VORN_VTXFMT_MEMBER(member, pfn) \
  v.member = reinterpret_cast<pfn>(reinterpret_cast<void (*)()>(_vorn_noop_dispatch_entry));
#include "main/vtxfmt.inc"
#define VBO_ENTRY(member, fn) v.member = fn;
// clang-format off
#define VBO_ENTRIES(X)                                                                                        \
  X(Vertex2f, vbo_Vertex2f) X(Vertex2fv, vbo_Vertex2fv) X(Vertex3f, vbo_Vertex3f) X(Vertex3fv, vbo_Vertex3fv) \
  X(Vertex4f, vbo_Vertex4f) X(Vertex4fv, vbo_Vertex4fv) X(Normal3f, vbo_Normal3f) X(Normal3fv, vbo_Normal3fv) \
  X(Color3f, vbo_Color3f) X(Color3fv, vbo_Color3fv) X(Color4f, vbo_Color4f) X(Color4fv, vbo_Color4fv)         \
  X(SecondaryColor3f, vbo_SecondaryColor3fEXT) X(SecondaryColor3fv, vbo_SecondaryColor3fvEXT)                 \
  X(FogCoordf, vbo_FogCoordfEXT) X(FogCoordfv, vbo_FogCoordfvEXT) X(Indexf, vbo_Indexf)                       \
  X(Indexfv, vbo_Indexfv) X(EdgeFlag, vbo_EdgeFlag) X(TexCoord1f, vbo_TexCoord1f)                             \
  X(TexCoord1fv, vbo_TexCoord1fv) X(TexCoord2f, vbo_TexCoord2f) X(TexCoord2fv, vbo_TexCoord2fv)               \
  X(TexCoord3f, vbo_TexCoord3f) X(TexCoord3fv, vbo_TexCoord3fv) X(TexCoord4f, vbo_TexCoord4f)                 \
  X(TexCoord4fv, vbo_TexCoord4fv) X(MultiTexCoord1f, vbo_MultiTexCoord1fARB)                                  \
  X(MultiTexCoord1fv, vbo_MultiTexCoord1fvARB) X(MultiTexCoord2f, vbo_MultiTexCoord2fARB)                     \
  X(MultiTexCoord2fv, vbo_MultiTexCoord2fvARB) X(MultiTexCoord3f, vbo_MultiTexCoord3fARB)                     \
  X(MultiTexCoord3fv, vbo_MultiTexCoord3fvARB) X(MultiTexCoord4f, vbo_MultiTexCoord4fARB)                     \
  X(MultiTexCoord4fv, vbo_MultiTexCoord4fvARB) X(Materialfv, vbo_Materialfv)                                  \
  X(VertexAttrib1fNV, vbo_VertexAttrib1fNV) X(VertexAttrib1fvNV, vbo_VertexAttrib1fvNV)                       \
  X(VertexAttrib2fNV, vbo_VertexAttrib2fNV) X(VertexAttrib2fvNV, vbo_VertexAttrib2fvNV)                       \
  X(VertexAttrib3fNV, vbo_VertexAttrib3fNV) X(VertexAttrib3fvNV, vbo_VertexAttrib3fvNV)                       \
  X(VertexAttrib4fNV, vbo_VertexAttrib4fNV) X(VertexAttrib4fvNV, vbo_VertexAttrib4fvNV)                       \
  X(VertexAttrib1fARB, vbo_VertexAttrib1fARB) X(VertexAttrib1fvARB, vbo_VertexAttrib1fvARB)                   \
  X(VertexAttrib2fARB, vbo_VertexAttrib2fARB) X(VertexAttrib2fvARB, vbo_VertexAttrib2fvARB)                   \
  X(VertexAttrib3fARB, vbo_VertexAttrib3fARB) X(VertexAttrib3fvARB, vbo_VertexAttrib3fvARB)                   \
  X(VertexAttrib4fARB, vbo_VertexAttrib4fARB) X(VertexAttrib4fvARB, vbo_VertexAttrib4fvARB)                   \
  X(VertexAttribI1iEXT, vbo_VertexAttribI1i) X(VertexAttribI2iEXT, vbo_VertexAttribI2i)                       \
  X(VertexAttribI3iEXT, vbo_VertexAttribI3i) X(VertexAttribI4iEXT, vbo_VertexAttribI4i)                       \
  X(VertexAttribI2ivEXT, vbo_VertexAttribI2iv) X(VertexAttribI3ivEXT, vbo_VertexAttribI3iv)                   \
  X(VertexAttribI4ivEXT, vbo_VertexAttribI4iv) X(VertexAttribI1uiEXT, vbo_VertexAttribI1ui)                   \
  X(VertexAttribI2uiEXT, vbo_VertexAttribI2ui) X(VertexAttribI3uiEXT, vbo_VertexAttribI3ui)                   \
  X(VertexAttribI4uiEXT, vbo_VertexAttribI4ui) X(VertexAttribI2uivEXT, vbo_VertexAttribI2uiv)                 \
  X(VertexAttribI3uivEXT, vbo_VertexAttribI3uiv) X(VertexAttribI4uivEXT, vbo_VertexAttribI4uiv)               \
  X(Begin, vbo_exec_Begin) X(End, vbo_exec_End) X(PrimitiveRestartNV, vbo_exec_PrimitiveRestartNV)      \
  X(CallList, _vorn_CallList) X(CallLists, _vorn_CallLists) X(ArrayElement, _vorn_ArrayElement)
  // clang-format on
  VBO_ENTRIES(VBO_ENTRY)
#undef VBO_ENTRIES
#undef VBO_ENTRY
  vbo_exec_install_eval_entries(&v);
  // Installed after the table is complete, so the dispatch receives these entries and not the
  // no-op placeholders they replace.
  _vorn_install_exec_vertex_format(ctx, &v);

  clear_layout(exec);
  exec->prim_count = 0;
  exec->vertex_count = 0;
  // Zero until the first attribute arrives: with no layout there is no vertex size to divide by,
  // and vbo_exec_grow_vertex sets the real value.
  exec->vertex_capacity = 0;
  exec->carried_count = 0;
  for (unsigned i = 0; i < VBO_DRAW_INPUTS; i++) {
    exec->store_inputs[i] = &exec->store_arrays[i];
    const gl_client_array_state &src =
        i < VBO_ATTRIB_GENERIC0 ? vbo->legacy_currval[i] : vbo->generic_currval[i - VBO_ATTRIB_GENERIC0];
    // A plain structure copy would overwrite the Buffer pointer without adjusting reference
    // counts. The old pointer is put back after the copy, and the change then goes through the
    // reference function.
    gl_buffer_record *held = exec->store_arrays[i].Buffer;
    exec->store_arrays[i] = src;
    exec->store_arrays[i].Buffer = held;
    _vorn_set_buffer_object_ref(ctx, &exec->store_arrays[i].Buffer, src.Buffer);
  }
}

void vbo_exec_store_destroy(vbo_exec_state *exec) {
  gl_context *ctx = exec->ctx;
  // Only heap memory is freed here; the test reads store_buffer, so it has to run before that
  // reference is dropped at the end.
  if (exec->store_base && (!exec->store_buffer || exec->store_buffer->Name == 0))
    _vorn_free_block(exec->store_base);
  exec->store_base = exec->store_write = nullptr;
  for (gl_client_array_state &a : exec->store_arrays)
    _vorn_set_buffer_object_ref(ctx, &a.Buffer, nullptr);
  // A non-null Pointer means the buffer is still mapped, and it must be unmapped while the
  // reference is still held.
  if (exec->store_buffer && exec->store_buffer->Pointer)
    ctx->Driver.UnmapBuffer(ctx, GL_ARRAY_BUFFER, exec->store_buffer);
  _vorn_set_buffer_object_ref(ctx, &exec->store_buffer, nullptr);
}

// GL ES generic attributes: always four components, never a vertex.
void VertexAttrib4f_nopos(GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (index >= VBO_GENERIC_ATTRIBS) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "VertexAttrib4f_nopos");
    return;
  }
  const float v[4] = {x, y, z, w};
  // Index 0 goes to the first generic slot and not to slot 0, so no vertex is appended. The
  // constant size of 4 also means that mixing the shorter forms never resizes the slot.
  set_attr(ctx, VBO_ATTRIB_GENERIC0 + index, 4, v);
}
void VertexAttrib1f_nopos(GLuint index, GLfloat x) { VertexAttrib4f_nopos(index, x, 0, 0, 1); }
void VertexAttrib2f_nopos(GLuint index, GLfloat x, GLfloat y) { VertexAttrib4f_nopos(index, x, y, 0, 1); }
void VertexAttrib3f_nopos(GLuint index, GLfloat x, GLfloat y, GLfloat z) { VertexAttrib4f_nopos(index, x, y, z, 1); }
// Reads only the components this form has and fills in the rest, so the caller's array may be that
// short.
void VertexAttrib1fv_nopos(GLuint index, const GLfloat *v) { VertexAttrib4f_nopos(index, v[0], 0, 0, 1); }
void VertexAttrib2fv_nopos(GLuint index, const GLfloat *v) { VertexAttrib4f_nopos(index, v[0], v[1], 0, 1); }
void VertexAttrib3fv_nopos(GLuint index, const GLfloat *v) { VertexAttrib4f_nopos(index, v[0], v[1], v[2], 1); }
void VertexAttrib4fv_nopos(GLuint index, const GLfloat *v) { VertexAttrib4f_nopos(index, v[0], v[1], v[2], v[3]); }
