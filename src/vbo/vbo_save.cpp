// Display-list vertex capture: the vertices between a compiled glBegin and
// glEnd (and the draws compiled outside one) are stored as whole
// interleaved float vertices in a buffer object shared by many lists, with
// their primitive records in a shared store, and recorded as one vertex-list
// instruction per run of primitives.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "main/api_arrayelt.h"
#include "main/api_validate.h"
#include "main/bufferobj.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/dlist.h"
#include "main/dlist_table.h"
#include "main/errors.h"
#include "vbo/vbo.h"
#include "vbo/vbo_save.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// Packs the vertices of a display list under compilation into list nodes. Each attribute call
// writes into vertex_template, and slot 0 also appends the whole template to the mapped store.
// vbo_save_store_vertex_list closes the run into a node that shares the stores by reference count,
// and works out which vertices an unfinished primitive must repeat. A run has one layout and lies
// in one store, so a wider attribute or a full store splits it. list_begin must run first; a null
// list_start turns capture off.
constexpr GLuint STORE_BUFFER_NAME = 12345;
constexpr float DEFAULTS[4] = {0.0f, 0.0f, 0.0f, 1.0f};

vbo_save_state *save_of(gl_context *ctx) { return &vbo_context(ctx)->save; }

// The first reference belongs to the save state; each list node adds its own. On failure whatever
// was made is undone and null is returned.
vbo_list_vertex_store *new_vertex_store(gl_context *ctx) {
  auto *store = static_cast<vbo_list_vertex_store *>(calloc(1, sizeof(vbo_list_vertex_store)));
  if (!store)
    return nullptr;
  store->buffer = ctx->Driver.NewBufferObject(ctx, STORE_BUFFER_NAME, GL_ARRAY_BUFFER);
  if (!store->buffer || !ctx->Driver.BufferData(ctx, GL_ARRAY_BUFFER, VBO_SAVE_BUFFER_FLOATS * sizeof(float), nullptr,
                                                GL_STATIC_DRAW, store->buffer)) {
    if (store->buffer)
      _vorn_set_buffer_object_ref(ctx, &store->buffer, nullptr);
    free(store);
    return nullptr;
  }
  store->references = 1;
  return store;
}

vbo_list_prim_store *new_prim_store() {
  auto *store = static_cast<vbo_list_prim_store *>(calloc(1, sizeof(vbo_list_prim_store)));
  if (store)
    store->references = 1;
  return store;
}

// Writing resumes after the floats already used. A failed mapping leaves write null, and
// reset_counts then makes list_start null too.
void map_vertex_store(gl_context *ctx, vbo_save_state *save) {
  vbo_list_vertex_store *vs = save->vertex_store;
  vs->mapped = static_cast<float *>(ctx->Driver.MapBuffer(ctx, GL_ARRAY_BUFFER, GL_WRITE_ONLY, vs->buffer));
  save->write = vs->mapped ? vs->mapped + vs->used : nullptr;
}

void unmap_vertex_store(gl_context *ctx, vbo_save_state *save) {
  vbo_list_vertex_store *vs = save->vertex_store;
  if (vs && vs->mapped) {
    ctx->Driver.UnmapBuffer(ctx, GL_ARRAY_BUFFER, vs->buffer);
    vs->mapped = nullptr;
  }
}

// Opens an empty run at the fill level of both stores, which must exist. vertex_limit counts the
// whole vertices that still fit: 1000 free floats at 7 per vertex give 142. carried_count is left
// alone because a split still needs it.
void reset_counts(vbo_save_state *save) {
  save->prim_cursor = &save->prim_store->prims[save->prim_store->used];
  save->list_start = save->vertex_store->mapped ? save->vertex_store->mapped + save->vertex_store->used : nullptr;
  save->vertex_limit = save->vertex_size ? (VBO_SAVE_BUFFER_FLOATS - save->vertex_store->used) / save->vertex_size : 0;
  save->vertex_count = 0;
  save->prim_count = 0;
  save->prim_limit = VBO_SAVE_PRIMS - save->prim_store->used;
  save->replay_mark = 0;
  save->write = save->list_start;
}

// The attr_ptr entries are lost here, so copy_to_list_current must run first if the values are to
// be kept.
void empty_layout(vbo_save_state *save) {
  memset(save->attr_size, 0, sizeof save->attr_size);
  memset(save->active_size, 0, sizeof save->active_size);
  memset(save->attr_ptr, 0, sizeof save->attr_ptr);
  save->vertex_size = 0;
}

void copy_to_list_current(vbo_save_state *save) {
  // Slot 0 is left out, as a position has no current value. A two-component value 0.5, 0.25 is
  // stored as 0.5, 0.25, 0, 1.
  for (unsigned s = 1; s < VBO_ATTRIB_MAX; s++) {
    const unsigned n = save->attr_size[s];
    if (!n)
      continue;
    *save->list_size[s] = static_cast<uint8_t>(n);
    float *v = save->list_value[s];
    memcpy(v, DEFAULTS, sizeof DEFAULTS);
    memcpy(v, save->attr_ptr[s], n * sizeof(float));
  }
}

void drop_vertex_store(gl_context *ctx, vbo_list_vertex_store *store) {
  if (store && --store->references == 0) {
    if (store->buffer)
      _vorn_set_buffer_object_ref(ctx, &store->buffer, nullptr);
    free(store);
  }
}

void drop_prim_store(vbo_list_prim_store *store) {
  if (store && --store->references == 0)
    free(store);
}

// The vertices the next list must repeat to continue the last record's
// primitive.
void compute_carried(vbo_save_state *save, const vbo_prim &last, const float *first_vertex) {
  const uint32_t c = last.count, vs = save->vertex_size;
  // Three is the most that is carried: the loose vertices of a quad, or the tail of an odd strip.
  // fix_attribute sizes its buffer by the same bound.
  uint32_t from[3];
  uint32_t n = 0;
  if (!last.end && last.mode <= GL_POLYGON) {
    switch (last.mode) {
    case GL_POINTS: break;
    case GL_LINES:
    case GL_TRIANGLES:
    case GL_QUADS: {
      const uint32_t step = last.mode == GL_LINES ? 2 : last.mode == GL_TRIANGLES ? 3 : 4;
      // Only the incomplete tail is repeated: 11 vertices of GL_TRIANGLES leave 11 % 3 = 2, so
      // vertices 9 and 10 are carried.
      for (uint32_t i = c - c % step; i < c; i++)
        from[n++] = i;
      break;
    }
    case GL_LINE_STRIP:
      if (c)
        from[n++] = c - 1;
      break;
    case GL_LINE_LOOP:
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
      // These modes refer back to their first vertex, so it is carried along with the latest one.
      if (c >= 1)
        from[n++] = 0;
      if (c >= 2)
        from[n++] = c - 1;
      break;
    default:  // triangle and quad strips
      if (c == 1) {
        from[n++] = 0;
      } else if (c >= 2) {
        // An odd count keeps three vertices so that the next run starts on an even one, which
        // preserves winding and pairing: 7 vertices carry 4, 5, 6, while 6 carry 4, 5.
        const uint32_t keep = 2 + c % 2;
        for (uint32_t i = c - (keep < c ? keep : c); i < c; i++)
          from[n++] = i;
      }
      break;
    }
  }
  for (uint32_t i = 0; i < n; i++)
    memcpy(save->carried + i * vs, first_vertex + size_t{from[i]} * vs, vs * sizeof(float));
  save->carried_count = n;
}

void renew_vertex_store(gl_context *ctx, vbo_save_state *save) {
  // The replacement is made before the old store is let go, so a failure changes nothing. Nodes
  // keep the old store alive through their references.
  vbo_list_vertex_store *fresh = new_vertex_store(ctx);
  if (!fresh)
    return;  // keep filling the old one; the room checks stop writes past its end
  unmap_vertex_store(ctx, save);
  drop_vertex_store(ctx, save->vertex_store);
  save->vertex_store = fresh;
  map_vertex_store(ctx, save);
}

void fix_attribute(gl_context *ctx, vbo_save_state *save, unsigned s, unsigned n);

}  // namespace

// Turns the pending run into a node of the list being compiled. The caller must have set the last
// primitive's count, which compute_carried reads. The layout stays in force for the next run.
void vbo_save_store_vertex_list(gl_context *ctx) {
  vbo_save_state *save = save_of(ctx);
  gl_list_state &ls = ctx->ListState;
  auto *node =
      static_cast<vbo_vertex_list_node *>(_vorn_alloc_list_payload(ctx, save->opcode, sizeof(vbo_vertex_list_node)));
  if (!node) {
    // Nothing can hold these vertices: drop them rather than overrun the store.
    save->carried_count = 0;
    reset_counts(save);
    return;
  }
  const uint32_t vs = save->vertex_size;
  memcpy(node->attr_size, save->attr_size, sizeof node->attr_size);
  node->vertex_size = vs;
  // A byte offset, which stays valid after the store is unmapped: with 700 floats used before this
  // run it is 2800.
  node->buffer_offset = static_cast<uint32_t>(reinterpret_cast<const char *>(save->list_start) -
                                              reinterpret_cast<const char *>(save->vertex_store->mapped));
  node->vertex_count = save->vertex_count;
  // Read before compute_carried replaces it: this is the number of vertices repeated at the head
  // of this run, not the next.
  node->carried_in = save->carried_count;
  node->replay_mark = save->replay_mark;
  node->prims = save->prim_cursor;
  node->prim_count = save->prim_count;
  node->vertex_store = save->vertex_store;
  node->prim_store = save->prim_store;
  node->current_data = nullptr;
  save->vertex_store->references++;
  save->prim_store->references++;
  // Everything but the position, which is first in the vertex: sizes 3 + 3 + 4 give 7 floats. If
  // the allocation fails, current_data stays null although current_size is not 0.
  node->current_size = vs - save->attr_size[0];
  if (node->current_size) {
    node->current_data = static_cast<float *>(malloc(node->current_size * sizeof(float)));
    if (node->current_data) {
      const uint32_t last = save->vertex_count ? save->vertex_count - 1 : 0;
      memcpy(node->current_data, save->list_start + size_t{last} * vs + save->attr_size[0],
             node->current_size * sizeof(float));
    }
  }
  if (save->replay_mark && ls.compiling_list)
    ls.compiling_list->flags |= 1;
  save->vertex_store->used += save->vertex_count * vs;
  save->prim_store->used += save->prim_count;
  if (save->prim_count) {
    const vbo_prim &last = save->prim_cursor[save->prim_count - 1];
    compute_carried(save, last, save->list_start + size_t{last.start} * vs);
  } else {
    save->carried_count = 0;
  }
  // For compile-and-execute, the Exec table is made current so that the replayed calls are not
  // compiled into the list again. The replay reads from list_start, so it must come before the
  // store can be renewed.
  if (ls.list_execute_flag) {
    _glapi_table *saved = _glapi_get_dispatch();
    _glapi_set_dispatch(reinterpret_cast<_glapi_table *>(ctx->Exec));
    vbo_replay_vertex_list(ctx, save->list_start, node->attr_size, node->prims, node->prim_count, node->carried_in, vs);
    _glapi_set_dispatch(saved);
  }
  // Renewal waits for the end of a run, because its vertices must be contiguous. At 10 floats per
  // vertex the store is replaced once more than 16 * 498 = 7968 floats are used.
  if (save->vertex_store->used > 16 * (508 - vs))
    renew_vertex_store(ctx, save);
  if (save->prim_store->used > VBO_SAVE_PRIMS - 6) {
    if (vbo_list_prim_store *fresh = new_prim_store()) {
      drop_prim_store(save->prim_store);
      save->prim_store = fresh;
    }
  }
  reset_counts(save);
}

namespace {

// Cuts the open primitive in two, which needs at least one pending primitive. The second part has
// begin = 0, marking it as a continuation; the callers write the carried vertices themselves.
void split_list(gl_context *ctx, vbo_save_state *save) {
  vbo_prim &last = save->prim_cursor[save->prim_count - 1];
  last.count = save->vertex_count - last.start;
  const uint32_t mode = last.mode, weak = last.weak;
  vbo_save_store_vertex_list(ctx);
  vbo_prim &next = save->prim_cursor[0];
  next = vbo_prim{};
  next.mode = mode;
  next.weak = weak;
  next.instance_count = 1;
  save->prim_count = 1;
}

void split_full_list(gl_context *ctx, vbo_save_state *save) {
  split_list(ctx, save);
  for (uint32_t i = 0; i < save->carried_count && save->vertex_count < save->vertex_limit; i++) {
    memcpy(save->write, save->carried + i * save->vertex_size, save->vertex_size * sizeof(float));
    save->write += save->vertex_size;
    save->vertex_count++;
  }
}

// Slots are packed in ascending order, so the position is first: sizes 3, 3 and 4 start at floats
// 0, 3 and 6.
void lay_out_template(vbo_save_state *save) {
  float *p = save->vertex_template;
  for (unsigned s = 0; s < VBO_ATTRIB_MAX; s++) {
    save->attr_ptr[s] = save->attr_size[s] ? p : nullptr;
    p += save->attr_size[s];
  }
}

// attr_size is the stored width and only grows here; active_size is the width last asked for.
// Growing changes the layout and so ends a run that has vertices, while a smaller n keeps the
// layout and resets the unused components.
void fix_attribute(gl_context *ctx, vbo_save_state *save, unsigned s, unsigned n) {
  if (n > save->attr_size[s]) {
    const bool split = save->vertex_count > 0 && save->prim_count > 0;
    if (split)
      split_list(ctx, save);
    // The values go out to the list's current arrays through the old pointers and come back below
    // at their new offsets, padded with defaults.
    copy_to_list_current(save);
    uint8_t old_sizes[VBO_ATTRIB_MAX];
    memcpy(old_sizes, save->attr_size, sizeof old_sizes);
    const uint32_t old_vs = save->vertex_size;
    const unsigned old = save->attr_size[s];
    save->attr_size[s] = static_cast<uint8_t>(n);
    save->vertex_size += n - old;
    save->vertex_count = 0;
    save->vertex_limit = (VBO_SAVE_BUFFER_FLOATS - save->vertex_store->used) / save->vertex_size;
    save->write = save->list_start;
    lay_out_template(save);
    for (unsigned t = 1; t < VBO_ATTRIB_MAX; t++)
      if (save->attr_size[t])
        memcpy(save->attr_ptr[t], save->list_value[t], save->attr_size[t] * sizeof(float));
    if (split && save->carried_count) {
      // The list has recorded no value for this attribute, so the one given to the carried
      // vertices may differ from what is current when the list is called.
      if (s != 0 && *save->list_size[s] == 0)
        save->replay_mark = 1;
      // Rewrite the carried vertices in the new layout.
      float rewritten[3 * VBO_SAVE_MAX_VERTEX];
      float *dst = rewritten;
      for (uint32_t v = 0; v < save->carried_count; v++) {
        const float *src = save->carried + v * old_vs;
        for (unsigned t = 0; t < VBO_ATTRIB_MAX; t++) {
          if (!save->attr_size[t])
            continue;
          if (t == s) {
            // A new attribute takes the list's current value; a widened one keeps its components
            // and gains defaults, so going from 2 to 4 turns 0.5, 0.25 into 0.5, 0.25, 0, 1.
            if (old == 0) {
              memcpy(dst, save->list_value[s], n * sizeof(float));
            } else {
              memcpy(dst, src, old * sizeof(float));
              memcpy(dst + old, DEFAULTS + old, (n - old) * sizeof(float));
            }
            dst += n;
            src += old;
          } else {
            memcpy(dst, src, old_sizes[t] * sizeof(float));
            dst += old_sizes[t];
            src += old_sizes[t];
          }
        }
      }
      memcpy(save->carried, rewritten, save->carried_count * save->vertex_size * sizeof(float));
      for (uint32_t v = 0; v < save->carried_count && save->vertex_count < save->vertex_limit; v++) {
        memcpy(save->write, save->carried + v * save->vertex_size, save->vertex_size * sizeof(float));
        save->write += save->vertex_size;
        save->vertex_count++;
      }
    }
  } else if (n < save->active_size[s]) {
    // With a stored width of 4 and n = 2, components 1 to 3 become 0, 0, 1; vbo_save_attribute
    // then writes components 0 and 1.
    for (unsigned i = n ? n - 1 : 0; i < save->attr_size[s]; i++)
      save->attr_ptr[s][i] = DEFAULTS[i];
  }
  save->active_size[s] = static_cast<uint8_t>(n);
}

// A new vertex store when the next vertex would not fit in this one.
bool room_for_vertex(gl_context *ctx, vbo_save_state *save) {
  if (save->vertex_count < save->vertex_limit)
    return true;
  // The store can be replaced only while the run is empty, since vertices already written would
  // stay behind. This serves the case where less than one vertex of space is left.
  if (save->vertex_count != 0 || !save->vertex_store)
    return false;
  vbo_list_vertex_store *before = save->vertex_store;
  renew_vertex_store(ctx, save);
  if (save->vertex_store == before || !save->vertex_store->mapped)
    return false;
  save->list_start = save->write = save->vertex_store->mapped;
  save->vertex_limit = VBO_SAVE_BUFFER_FLOATS / save->vertex_size;
  return save->vertex_limit > 0;
}

}  // namespace

// Slot 0 completes a vertex; other slots only update the template, so an attribute that is not set
// again repeats in the following vertices.
void vbo_save_attribute(gl_context *ctx, unsigned s, unsigned n, const float *v) {
  vbo_save_state *save = save_of(ctx);
  if (!save->list_start)
    return;  // the store could not be mapped: nothing is captured
  if (save->active_size[s] != n)
    fix_attribute(ctx, save, s, n);
  memcpy(save->attr_ptr[s], v, n * sizeof(float));
  if (s != 0)
    return;
  if (!room_for_vertex(ctx, save))
    return;
  memcpy(save->write, save->vertex_template, save->vertex_size * sizeof(float));
  save->write += save->vertex_size;
  if (++save->vertex_count >= save->vertex_limit)
    split_full_list(ctx, save);
}

GLboolean vbo_save_begin_notify(gl_context *ctx, GLenum mode) {
  vbo_save_state *save = save_of(ctx);
  if (!save->list_start || !save->prim_store)
    return GL_FALSE;  // no store: the list records plain instructions
  if (save->prim_count >= save->prim_limit)
    vbo_save_store_vertex_list(ctx);
  // count stays 0 until vbo_save_end or a split fills it in.
  vbo_prim &p = save->prim_cursor[save->prim_count++];
  p = vbo_prim{};
  p.mode = mode & ~VBO_SAVE_WEAK;
  p.begin = 1;
  p.weak = (mode & VBO_SAVE_WEAK) != 0;
  p.start = save->vertex_count;
  p.instance_count = 1;
  _vorn_install_save_vertex_format(ctx, &save->vtxfmt);
  ctx->Driver.SaveFlushFlags = 1;
  return GL_TRUE;
}

// The run is stored here only when its primitive records are used up, so several primitives can
// share one node.
void vbo_save_end(gl_context *ctx) {
  vbo_save_state *save = save_of(ctx);
  ctx->Driver.SavePrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
  if (save->prim_count) {
    vbo_prim &last = save->prim_cursor[save->prim_count - 1];
    last.end = 1;
    last.count = save->vertex_count - last.start;
    if (save->prim_count == save->prim_limit)
      vbo_save_store_vertex_list(ctx);
  }
  _vorn_install_save_vertex_format(ctx, ctx->ListState.ListVtxfmt);
}

// Stores what is pending and returns to the list's own format. replay_mark must be set before the
// store call, which copies it into the node and then clears it through reset_counts.
void vbo_save_fall_back(gl_context *ctx) {
  vbo_save_state *save = save_of(ctx);
  if (save->vertex_count || save->prim_count) {
    if (save->prim_count) {
      vbo_prim &last = save->prim_cursor[save->prim_count - 1];
      last.count = save->vertex_count - last.start;
    }
    save->replay_mark = 1;
    vbo_save_store_vertex_list(ctx);
  }
  copy_to_list_current(save);
  empty_layout(save);
  reset_counts(save);
  _vorn_install_save_vertex_format(ctx, ctx->ListState.ListVtxfmt);
  ctx->Driver.SaveFlushFlags = 0;
}

namespace {

void flush_pending(gl_context *ctx) {
  vbo_save_state *save = save_of(ctx);
  const uint32_t mode = ctx->Driver.SavePrimitiveMode;
  // Nothing is flushed inside a primitive; 9 is GL_POLYGON, the highest of the classic modes.
  if (mode <= 9 || mode == PRIM_INSIDE_UNKNOWN_PRIM)
    return;
  if (save->vertex_count || save->prim_count)
    vbo_save_store_vertex_list(ctx);
  copy_to_list_current(save);
  empty_layout(save);
  if (save->vertex_store && save->prim_store)
    reset_counts(save);
  ctx->Driver.SaveFlushFlags = 0;
}

// Stores are kept from one list to the next and made only when absent. If either is missing,
// list_start is null and the capture functions decline.
void list_begin(gl_context *ctx, GLuint, GLenum) {
  vbo_save_state *save = save_of(ctx);
  if (!save->prim_store)
    save->prim_store = new_prim_store();
  if (!save->vertex_store)
    save->vertex_store = new_vertex_store(ctx);
  empty_layout(save);
  save->carried_count = 0;
  ctx->Driver.SaveFlushFlags = 0;
  if (!save->prim_store || !save->vertex_store) {
    save->list_start = save->write = nullptr;
    return;
  }
  map_vertex_store(ctx, save);
  reset_counts(save);
}

void list_end(gl_context *ctx) {
  vbo_save_state *save = save_of(ctx);
  if (ctx->Driver.SavePrimitiveMode != PRIM_OUTSIDE_BEGIN_END) {
    if (save->prim_count) {
      // flush_pending returns early while the mode names a primitive, so the mode is changed
      // first. end = 0 records that the list leaves its primitive open.
      ctx->Driver.SavePrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
      vbo_prim &last = save->prim_cursor[save->prim_count - 1];
      last.end = 0;
      last.count = save->vertex_count - last.start;
    }
    save->replay_mark = 1;
    flush_pending(ctx);
    _vorn_install_save_vertex_format(ctx, ctx->ListState.ListVtxfmt);
  }
  unmap_vertex_store(ctx, save);
  save->list_start = save->write = nullptr;
}

// Flags add up through nested calls; call_list_leave clears all but the forced bit when the
// outermost list returns.
void call_list_enter(gl_context *ctx, gl_display_list *list) { save_of(ctx)->replay_flags |= list->flags; }

void call_list_leave(gl_context *ctx) {
  if (ctx->ListState.list_call_depth == 1)
    save_of(ctx)->replay_flags &= VBO_SAVE_FORCE_REPLAY;
}

void free_vertex_list(gl_context *ctx, void *payload) {
  auto *node = static_cast<vbo_vertex_list_node *>(payload);
  drop_vertex_store(ctx, node->vertex_store);
  drop_prim_store(node->prim_store);
  free(node->current_data);
  node->current_data = nullptr;
}

void dump_vertex_list(gl_context *, void *payload) {
  const auto *node = static_cast<const vbo_vertex_list_node *>(payload);
  fprintf(stderr, "VBO-VERTEX-LIST, %u vertices %d primitives, %d vertsize\n", node->vertex_count,
          static_cast<int>(node->prim_count), static_cast<int>(node->vertex_size));
}

}  // namespace

void vbo_save_setup(gl_context *ctx) {
  vbo_module_context *vbo = vbo_context(ctx);
  vbo_save_state *save = &vbo->save;
  save->ctx = ctx;
  save->opcode = _vorn_register_list_opcode(ctx, sizeof(vbo_vertex_list_node), vbo_save_replay_list_node,
                                            free_vertex_list, dump_vertex_list);
  ctx->Driver.SaveBeginNotify = vbo_save_begin_notify;
  vbo_save_init_capture_format(&save->vtxfmt);
  gl_list_state &ls = ctx->ListState;
  for (unsigned s = 0; s < VBO_ATTRIB_MAX; s++) {
    // list_value and list_size point straight into ListState, so copy_to_list_current updates the
    // list's own values. Slot VBO_ATTRIB_MAT0 + 2 uses saved_material[2].
    if (s < VBO_ATTRIB_MAT0) {
      save->list_value[s] = ls.saved_attrib[s];
      save->list_size[s] = &ls.saved_attrib_size[s];
    } else {
      save->list_value[s] = ls.saved_material[s - VBO_ATTRIB_MAT0];
      save->list_size[s] = &ls.saved_material_size[s - VBO_ATTRIB_MAT0];
    }
    save->inputs[s] = &save->arrays[s];
  }
  if (ls.ListVtxfmt) {
    vbo_save_init_list_draws(ls.ListVtxfmt);
    _vorn_install_save_vertex_format(ctx, ls.ListVtxfmt);
  }
  ctx->Driver.NewList = list_begin;
  ctx->Driver.EndList = list_end;
  ctx->Driver.FlushPendingSaveVertices = flush_pending;
  ctx->Driver.EnterCallList = call_list_enter;
  ctx->Driver.LeaveCallList = call_list_leave;
  for (unsigned i = 0; i < VBO_DRAW_INPUTS; i++) {
    gl_client_array_state &a = save->arrays[i];
    a = vbo->currval[i];
    // The struct copy brought the buffer pointer without a reference. It is cleared first, or the
    // next call would release a reference this array never took.
    a.Buffer = nullptr;
    _vorn_set_buffer_object_ref(ctx, &a.Buffer, vbo->currval[i].Buffer);
  }
  ctx->Driver.SavePrimitiveMode = PRIM_UNKNOWN;
}

// Only the save state's references are dropped; a store that list nodes still use lives until the
// last of them is freed.
void vbo_save_teardown(gl_context *ctx) {
  vbo_save_state *save = save_of(ctx);
  if (save->prim_store) {
    drop_prim_store(save->prim_store);
    save->prim_store = nullptr;
    unmap_vertex_store(ctx, save);
    drop_vertex_store(ctx, save->vertex_store);
    save->vertex_store = nullptr;
  } else if (save->vertex_store) {
    unmap_vertex_store(ctx, save);
    drop_vertex_store(ctx, save->vertex_store);
    save->vertex_store = nullptr;
  }
  for (gl_client_array_state &a : save->arrays)
    _vorn_set_buffer_object_ref(ctx, &a.Buffer, nullptr);
}

// The forced bit survives call_list_leave, so it lasts until it is cleared here.
void vbo_save_force_replay(gl_context *ctx, bool force) {
  vbo_save_state *save = save_of(ctx);
  if (force)
    save->replay_flags |= VBO_SAVE_FORCE_REPLAY;
  else
    save->replay_flags &= ~VBO_SAVE_FORCE_REPLAY;
}
