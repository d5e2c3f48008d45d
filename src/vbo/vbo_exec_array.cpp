// Array and element draws: validation, the draw inputs, the primitive
// lists and one draw-hook call per draw.
#include <cstring>
#include <cstdlib>

#include "main/api_validate.h"
#include "main/bufferobj.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "main/remap.h"
#include "main/state.h"
#include "main/state_entry.h"
#include "program/program.h"
#include "vbo/vbo.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// Passed as both bounds, together with a false valid flag, by draws whose index range is not
// known.
constexpr GLuint NO_BOUND = 0xFFFFFFFFu;

// Range draws past the arrays' end warn only this often per process.
unsigned range_warnings = 0;

// Asks the driver to bring the current values up to date, but only when it has flagged that need
// and has supplied the callback. The flush can change context state, so the draw paths call it
// before they gather inputs and derive state.
void flush_current_values(gl_context *ctx) {
  if ((ctx->Driver.ExecFlushFlags & FLUSH_UPDATE_CURRENT) && ctx->Driver.FlushPendingVertices)
    ctx->Driver.FlushPendingVertices(ctx, FLUSH_UPDATE_CURRENT);
}

// Builds one record that stands alone as a whole primitive, so begin and end are both 1. The
// merged multi draw is the one caller that rewrites those two flags afterwards.
vbo_prim make_prim(GLenum mode, bool indexed, GLuint start, GLuint count, GLint base_vertex, GLuint instances) {
  vbo_prim p{};
  p.mode = mode;
  p.indexed = indexed;
  p.begin = 1;
  p.end = 1;
  p.weak = 0;
  p.pad = 0;
  p.start = start;
  p.count = count;
  p.base_vertex = base_vertex;
  p.instance_count = instances;
  return p;
}

// Runs after the inputs are gathered on each submit path, so a state bit raised during gathering
// is still derived before the hook sees the draw.
void validate_if_needed(gl_context *ctx) {
  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);
}

// Hands the draw to the installed hook along with the gathered input list. vbo_gather_draw_inputs
// must have run for this draw first, or the hook would get the list of an earlier one. With no
// hook installed the draw is dropped without an error.
void call_hook(gl_context *ctx, const vbo_prim *prims, GLuint n, const vbo_index_buffer *ib, bool valid, GLuint min,
               GLuint max) {
  vbo_module_context *vbo = vbo_context(ctx);
  if (vbo->draw_hook)
    vbo->draw_hook(ctx, vbo->exec.array.inputs, prims, n, ib, valid, min, max);
}

// Sorts the current vertex program into the three ways that vbo_gather_draw_inputs lays out its
// list. A missing program and the context's own _TnlProgram count as no program at all.
vbo_program_mode program_mode(const gl_context *ctx) {
  const gl_program *vp = ctx->VertexProgram._Current;
  if (!vp || vp == ctx->VertexProgram._TnlProgram)
    return VBO_PROGRAM_NONE;
  // The target test must come first: only a program with that target is read as a
  // vertex_program_record.
  if (vp->Target == GL_VERTEX_PROGRAM_ARB && reinterpret_cast<const vertex_program_record *>(vp)->NvSyntax)
    return VBO_PROGRAM_NV;
  return VBO_PROGRAM_OTHER;
}

// Widens *min and *max in place, so the caller must seed them with 0xFFFFFFFF and 0. If count is 0
// or every index is the restart index, the seeds come back unchanged. For the shorts 5, 65535, 2
// with restart on at 65535, the result is min 2 and max 5.
template <typename T>
void scan_indices(const GLubyte *data, GLuint count, bool restart, GLuint restart_index, GLuint *min, GLuint *max) {
  // An element buffer offset need not be a multiple of the index size.
  for (GLuint i = 0; i < count; i++) {
    T index;
    std::memcpy(&index, data + size_t{i} * sizeof(T), sizeof(T));
    // Compared as a GLuint, so a restart index above the range of T matches nothing.
    const GLuint v = index;
    if (restart && v == restart_index)
      continue;
    if (v < *min)
      *min = v;
    if (v > *max)
      *max = v;
  }
}

}  // namespace

// Chooses for each input slot either an enabled array or the current value, and records the second
// case as a bit in from_current. The list holds pointers to the arrays, not copies, so a new
// address or stride within an array needs no rebuild. Only the keys compared below force one.
void vbo_gather_draw_inputs(gl_context *ctx) {
  vbo_module_context *vbo = vbo_context(ctx);
  vbo_array_draw_inputs &in = vbo->exec.array;
  gl_vertex_array_object *obj = ctx->Array.ArrayObj;
  const vbo_program_mode mode = program_mode(ctx);
  // The choice depends only on the object, which of its arrays are
  // enabled and the program: unchanged, the last list stands.
  if (in.generation != 0 && in.object == obj && in.enabled == obj->_Enabled && in.program_mode == mode &&
      in.point_size == obj->PointSize.enabled) {
    // The varying mask is reported even when the list is reused, so it is noted for every draw and
    // not just after a rebuild.
    _vorn_note_varying_inputs(ctx, ~in.from_current);
    return;
  }
  // The arrays' addresses are the object's own: they change only with it.
  if (in.object != obj) {
    for (unsigned i = 0; i < VBO_ATTRIB_GENERIC0; i++) {
      in.legacy[i] = _vorn_array_object_array(obj, i);
      in.generic[i] = &obj->Attrib[i];
    }
    in.object = obj;
  }
  // This slot depends on the enable flag as well as on the object, so it is set on each rebuild
  // and replaces whatever the loop above put there. When the point size array is off, the slot
  // falls back to the object's Index array.
  in.legacy[VBO_ATTRIB_POINT_SIZE] = obj->PointSize.enabled ? &obj->PointSize : &obj->Index;
  in.name = obj->Name;
  in.enabled = obj->_Enabled;
  in.program_mode = mode;
  in.point_size = obj->PointSize.enabled;

  const gl_client_array_state *const currval = vbo->currval;
  const gl_client_array_state **inputs = in.inputs;
  // Inputs taken from the current values are the ones that do not vary.
  GLbitfield from_current = 0;
  // A null or disabled array yields the current value and sets bit i, so the bits of from_current
  // line up with the slots of inputs.
  auto pick = [&](unsigned i, const gl_client_array_state *array, const gl_client_array_state *current) {
    if (array && array->enabled) {
      inputs[i] = array;
    } else {
      inputs[i] = current;
      from_current |= 1u << i;
    }
  };
  // The first array wins when both are enabled. If neither is, pick sees the disabled second one
  // and takes the current value. The first array is read without a null test, so it must exist;
  // the generic arrays passed here are members of the object.
  auto pick_either = [&](unsigned i, const gl_client_array_state *first, const gl_client_array_state *second,
                         const gl_client_array_state *current) { pick(i, first->enabled ? first : second, current); };
  switch (in.program_mode) {
  case VBO_PROGRAM_NONE:
    for (unsigned i = 0; i < VBO_ATTRIB_GENERIC0; i++)
      pick(i, in.legacy[i], &currval[i]);
    // Without a program the generic slots carry the material values first, then the generic
    // current values for the slots left over. Enabled generic arrays are ignored in this mode.
    for (unsigned i = 0; i < VBO_MAT_ATTRIBS; i++)
      inputs[VBO_INPUT_MAT0 + i] = &vbo->mat_currval[i];
    for (unsigned i = VBO_MAT_ATTRIBS; i < VBO_GENERIC_ATTRIBS; i++)
      inputs[VBO_INPUT_MAT0 + i] = &vbo->generic_currval[i];
    // Bits 16 to 31 cover the generic slots, none of which reads an array here.
    from_current |= 0xffff0000u;
    break;
  case VBO_PROGRAM_NV:
    // Generic array i and legacy array i share slot i in this mode, with the generic one taking
    // precedence. The upper slots are filled with constants so that no stale pointer from another
    // mode stays in the list.
    for (unsigned i = 0; i < VBO_ATTRIB_GENERIC0; i++) {
      pick_either(i, in.generic[i], in.legacy[i], &currval[i]);
      inputs[VBO_ATTRIB_GENERIC0 + i] = &vbo->generic_currval[i];
    }
    from_current |= 0xffff0000u;
    break;
  case VBO_PROGRAM_OTHER:
    // Only slot 0 is shared here. An enabled generic array 0 therefore appears twice, in slot 0
    // and in the first generic slot, while the other legacy and generic arrays keep separate
    // slots.
    pick_either(0, in.generic[0], in.legacy[0], &currval[0]);
    for (unsigned i = 1; i < VBO_ATTRIB_GENERIC0; i++)
      pick(i, in.legacy[i], &currval[i]);
    for (unsigned i = 0; i < VBO_GENERIC_ATTRIBS; i++)
      pick(VBO_ATTRIB_GENERIC0 + i, in.generic[i], &vbo->generic_currval[i]);
    break;
  }
  in.from_current = from_current;
  // Zero is reserved for a list that was never gathered, so a counter that wraps goes on from 1.
  if (++in.generation == 0)
    in.generation = 1;
  _vorn_note_varying_inputs(ctx, ~from_current);
}

// Lets a caller tell whether the inputs are the same as at an earlier draw by comparing one
// number. The list's generation fills the upper half and the context's array generation the lower:
// 3 and 7 give 0x0000000300000007. A result of 0 means no stamp exists, because the arrays are not
// the gathered list or nothing was gathered yet.
uint64_t vbo_array_inputs_stamp(gl_context *ctx, const gl_client_array_state *const *arrays) {
  const vbo_array_draw_inputs &in = vbo_context(ctx)->exec.array;
  if (arrays != in.inputs || in.generation == 0)
    return 0;
  return uint64_t{in.generation} << 32 | ctx->Array.Generation;
}

// Expects a checked, positive count, since the last element is computed as start + n - 1. The
// callers have already flushed the current values. With primitive restart on, the restart index is
// cut out of the range here, because an array draw has no index list in which it could appear.
void vbo_submit_array_draw(gl_context *ctx, GLenum mode, GLint first, GLsizei count, GLuint instances) {
  vbo_gather_draw_inputs(ctx);
  validate_if_needed(ctx);
  const auto start = static_cast<GLuint>(first);
  const auto n = static_cast<GLuint>(count);
  vbo_prim prims[2];
  prims[0] = make_prim(mode, false, start, n, 0, instances);
  GLuint nr = 1;
  const GLuint last = start + n - 1;
  const GLuint r = ctx->Array.RestartIndex;
  if (ctx->Array.PrimitiveRestart && r >= start && r <= last) {
    // A restart index at either edge only shortens the range. Elements 10 to 14 with restart at 10
    // become start 11, count 4; with restart at 14 they become start 10, count 4. A range of just
    // that one element leaves nothing to draw.
    if (r == start || r == last) {
      if (n <= 1)
        return;
      prims[0].count = n - 1;
      if (r == start)
        prims[0].start = start + 1;
    } else {
      // A restart index inside the range splits it in two. For start 10, count 5 and restart 12,
      // the first part is 10 with count 2 and the second is 13 with count 2.
      prims[0].count = r - start;
      // Copied after the count is set, so the second part inherits the mode and instance count and
      // only its start and count are replaced.
      prims[1] = prims[0];
      prims[1].start = r + 1;
      prims[1].count = start + n - r - 1;
      nr = 2;
    }
  }
  // The bounds describe the whole range before any cut, so they still enclose both parts.
  call_hook(ctx, prims, nr, nullptr, true, start, last);
}

// Common end of the single element draws, after their own validation. The flush comes first
// because it may change state, and the render state check then sees the result. If that check
// fails, nothing is gathered or drawn.
void vbo_submit_element_draw(gl_context *ctx, GLenum mode, bool index_bounds_valid, GLuint start, GLuint end,
                             GLsizei count, GLenum type, const GLvoid *indices, GLint basevertex, GLuint instances) {
  flush_current_values(ctx);
  if (!_vorn_check_render_state(ctx, "glDraw[Range]Elements"))
    return;
  vbo_gather_draw_inputs(ctx);
  validate_if_needed(ctx);
  // With a named element buffer, indices is a byte offset into it; otherwise it is a client
  // pointer. The primitive can start at 0 because the offset is carried here.
  const vbo_index_buffer ib{static_cast<uint32_t>(count), type, ctx->Array.ElementArrayBufferObj, indices};
  const vbo_prim prim = make_prim(mode, true, 0, static_cast<GLuint>(count), basevertex, instances);
  call_hook(ctx, &prim, 1, &ib, index_bounds_valid, start, end);
}

// Draws several validated index lists, in one hook call if they can be seen as pieces of a single
// list. For shorts at offsets 100 and 140 with counts 10 and 6, the merged list begins at offset
// 100 and has (152 - 100) / 2 = 26 indices, and the primitives start at 0 and 20. Gaps between
// lists belong to the merged list but to no primitive.
void vbo_validated_multidrawelements(gl_context *ctx, GLenum mode, const GLsizei *count, GLenum type,
                                     const GLvoid *const *indices, GLsizei primcount, const GLint *basevertex) {
  // A negative count has nothing to draw either (never an allocation).
  if (primcount <= 0)
    return;
  flush_current_values(ctx);
  if (!_vorn_check_render_state(ctx, "glMultiDrawElements"))
    return;
  // Sized for the merged case, one record per list. The unmerged path reuses the first record for
  // each call.
  auto *prims = static_cast<vbo_prim *>(calloc(static_cast<size_t>(primcount), sizeof(vbo_prim)));
  if (!prims) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glMultiDrawElements");
    return;
  }
  vbo_gather_draw_inputs(ctx);
  validate_if_needed(ctx);
  const uint64_t size = _vorn_index_type_size(type);
  gl_buffer_record *buffer = ctx->Array.ElementArrayBufferObj;
  // Offsets into a buffer: the validation kept every list inside it, so
  // the sums below cannot wrap. Client pointers are never merged.
  bool mergeable = buffer->Name != 0;
  // Reading the first entry is valid because primcount is at least 1 here.
  uint64_t lowest = reinterpret_cast<uintptr_t>(indices[0]);
  uint64_t highest = 0;
  for (GLsizei i = 0; mergeable && i < primcount; i++) {
    const uint64_t p = reinterpret_cast<uintptr_t>(indices[i]);
    if (p < lowest)
      lowest = p;
    const uint64_t end = p + size * static_cast<uint64_t>(count[i]);
    if (end > highest)
      highest = end;
  }
  // A primitive's start counts whole indices, so each list must lie a multiple of the index size
  // above the lowest. Shorts at offsets 4 and 7 differ by 3 bytes and cannot be merged. Byte
  // indices always can, so they skip the loop.
  for (GLsizei i = 0; mergeable && i < primcount && size > 1; i++) {
    if ((reinterpret_cast<uintptr_t>(indices[i]) - lowest) % size)
      mergeable = false;
  }
  // The merged list and every start must fit the 32-bit records.
  if (mergeable && (highest - lowest) / size > 0xFFFFFFFFu)
    mergeable = false;
  if (!mergeable) {
    // Each list gets its own index buffer record and hook call, and keeps begin and end set as a
    // complete draw.
    for (GLsizei i = 0; i < primcount; i++) {
      prims[0] = make_prim(mode, true, 0, static_cast<GLuint>(count[i]), basevertex ? basevertex[i] : 0, 1);
      const vbo_index_buffer ib{static_cast<uint32_t>(count[i]), type, buffer, indices[i]};
      call_hook(ctx, prims, 1, &ib, false, NO_BOUND, NO_BOUND);
    }
  } else {
    const vbo_index_buffer ib{static_cast<uint32_t>((highest - lowest) / size), type, buffer,
                              reinterpret_cast<const GLvoid *>(static_cast<uintptr_t>(lowest))};
    for (GLsizei i = 0; i < primcount; i++) {
      const auto start = static_cast<GLuint>((reinterpret_cast<uintptr_t>(indices[i]) - lowest) / size);
      prims[i] = make_prim(mode, true, start, static_cast<GLuint>(count[i]), basevertex ? basevertex[i] : 0, 1);
      // Only the first record opens the run and only the last closes it. The base vertex stays per
      // record, so lists with different ones can still share the call.
      prims[i].begin = i == 0;
      prims[i].end = i == primcount - 1;
    }
    call_hook(ctx, prims, static_cast<GLuint>(primcount), &ib, false, NO_BOUND, NO_BOUND);
  }
  free(prims);
}

// Finds the lowest and highest index for draws that came without bounds. The values are as stored,
// with no base vertex added. If nothing could be read, or only restart indices were, min is
// 0xFFFFFFFF and max is 0, so min above max marks an empty result.
void vbo_get_minmax_index(gl_context *ctx, const vbo_prim *prim, const vbo_index_buffer *ib, GLuint *min_index,
                          GLuint *max_index) {
  const GLubyte *data = static_cast<const GLubyte *>(ib->data);
  bool mapped = false;
  GLuint count = prim->count;
  if (ib->buffer && ib->buffer->Name != 0) {
    // Never read past the buffer's end, whatever the offset.
    count = _vorn_index_count_in_buffer(ib->buffer, count, ib->type, ib->data);
    // The buffer is mapped only if at least one index lies inside it. A failed map leaves data
    // null, which skips the scan and gives the empty result.
    auto *map = count ? static_cast<const GLubyte *>(
                            ctx->Driver.MapBuffer(ctx, GL_ELEMENT_ARRAY_BUFFER, GL_READ_ONLY, ib->buffer))
                      : nullptr;
    // ib->data is an offset in this case and becomes an address only once the mapped base is
    // added.
    data = map ? map + reinterpret_cast<uintptr_t>(ib->data) : nullptr;
    mapped = map != nullptr;
  }
  GLuint min = 0xFFFFFFFFu, max = 0;
  if (data) {
    const bool restart = ctx->Array.PrimitiveRestart;
    const GLuint r = ctx->Array.RestartIndex;
    if (ib->type == GL_UNSIGNED_INT)
      scan_indices<GLuint>(data, count, restart, r, &min, &max);
    else if (ib->type == GL_UNSIGNED_SHORT)
      scan_indices<GLushort>(data, count, restart, r, &min, &max);
    else if (ib->type == GL_UNSIGNED_BYTE)
      scan_indices<GLubyte>(data, count, restart, r, &min, &max);
  }
  *min_index = min;
  *max_index = max;
  // Client memory and failed maps were never mapped here, so they must not be unmapped.
  if (mapped)
    ctx->Driver.UnmapBuffer(ctx, GL_ELEMENT_ARRAY_BUFFER, ib->buffer);
}

// Nothing to release: the gathered inputs are part of the vbo context and only point at arrays
// owned elsewhere.
void vbo_exec_array_destroy(gl_context *) {}

void vbo_install_array_draw_entries(vbo_exec_state *exec) {
  gl_vertex_format_table &v = exec->vtxfmt;
  v.DrawArrays = vbo_exec_DrawArrays;
  v.DrawElements = vbo_exec_DrawElements;
  v.DrawRangeElements = vbo_exec_DrawRangeElements;
  v.MultiDrawElementsEXT = vbo_exec_MultiDrawElements;
  v.DrawElementsBaseVertex = vbo_exec_DrawElementsBaseVertex;
  v.DrawRangeElementsBaseVertex = vbo_exec_DrawRangeElementsBaseVertex;
  v.MultiDrawElementsBaseVertex = vbo_exec_MultiDrawElementsBaseVertex;
  v.DrawArraysInstanced = vbo_exec_DrawArraysInstanced;
  v.DrawElementsInstanced = vbo_exec_DrawElementsInstanced;
}

// Validates, flushes, then submits. The flush belongs here because vbo_submit_array_draw, unlike
// the element version, does not do it.
void vbo_exec_DrawArrays(GLenum mode, GLint first, GLsizei count) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_DrawArrays(ctx, mode, first, count))
    return;
  flush_current_values(ctx);
  // Checked above: only what the flush changed can fail it now.
  if (ctx->NewState && !_vorn_check_render_state(ctx, "glDrawArrays"))
    return;
  vbo_submit_array_draw(ctx, mode, first, count, 1);
}

void vbo_exec_DrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei primcount) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_DrawArraysInstanced(ctx, mode, first, count, primcount))
    return;
  flush_current_values(ctx);
  // Checked above: only what the flush changed can fail it now.
  if (ctx->NewState && !_vorn_check_render_state(ctx, "glDrawArraysInstanced"))
    return;
  // The instance count travels in the primitive record, so an instanced draw is still one hook
  // call.
  vbo_submit_array_draw(ctx, mode, first, count, static_cast<GLuint>(primcount));
}

void vbo_exec_DrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices) {
  vbo_exec_DrawElementsBaseVertex(mode, count, type, indices, 0);
}

void vbo_exec_DrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices, GLint basevertex) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // No range comes with this call, so the hook is told that the bounds are unknown.
  if (_vorn_check_DrawElements(ctx, mode, count, type, indices, basevertex))
    vbo_submit_element_draw(ctx, mode, false, NO_BOUND, NO_BOUND, count, type, indices, basevertex, 1);
}

void vbo_exec_DrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices, GLsizei primcount) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (_vorn_check_DrawElementsInstanced(ctx, mode, count, type, indices, primcount))
    vbo_submit_element_draw(ctx, mode, false, NO_BOUND, NO_BOUND, count, type, indices, 0,
                            static_cast<GLuint>(primcount));
}

void vbo_exec_DrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                const GLvoid *indices) {
  vbo_exec_DrawRangeElementsBaseVertex(mode, start, end, count, type, indices, 0);
}

// Trims the range given by the application before passing it on as valid bounds. With byte
// indices, an end of 0xFFFFFFFF first becomes 255; if the arrays hold 100 elements, it then
// becomes 99, and a start of 120 is pulled down to 99 as well.
void vbo_exec_DrawRangeElementsBaseVertex(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                          const GLvoid *indices, GLint basevertex) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_DrawRangeElements(ctx, mode, start, end, count, type, indices, basevertex))
    return;
  // No index can exceed what its type holds, so clamping to that limit loses nothing.
  const GLuint type_max = type == GL_UNSIGNED_BYTE ? 255u : type == GL_UNSIGNED_SHORT ? 65535u : 0xFFFFFFFFu;
  if (start > type_max)
    start = type_max;
  if (end > type_max)
    end = type_max;
  const GLuint max_element = ctx->Array.ArrayObj->_MaxElement;
  if (end >= max_element) {
    if (++range_warnings <= 9) {
      const gl_buffer_record *eb = ctx->Array.ElementArrayBufferObj;
      _vorn_report_warning(ctx,
                           "glDraw[Range]Elements(start %u, end %u, count %d, type 0x%x, indices=%p)\n"
                           "\tend is out of bounds (max=%u)  Element Buffer %u (size %d)\n"
                           "\tThis should probably be fixed in the application.",
                           start, end, count, type, indices, max_element - 1, eb->Name, static_cast<int>(eb->Size));
    }
    // No element is valid: nothing can be drawn without reading past the
    // arrays, and an end below start would break the hook's contract.
    if (max_element == 0)
      return;
    end = max_element - 1;
    if (start > end)
      start = end;
  }
  vbo_submit_element_draw(ctx, mode, true, start, end, count, type, indices, basevertex, 1);
}

namespace {
// Shared body of both multi element draws. The check marks the lists worth drawing in keep; those
// are copied together so that vbo_validated_multidrawelements gets dense arrays without skipped
// entries. If the check fails, none of the lists is drawn.
void multi_draw_elements(GLenum mode, const GLsizei *count, GLenum type, const GLvoid *const *indices,
                         GLsizei primcount, const GLint *basevertex) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  if (primcount == 0)
    return;
  // The kept lists, compacted: keep flags, counts, index pointers, base vertices.
  const size_t n = primcount > 0 ? static_cast<size_t>(primcount) : 0;
  // One block holds four arrays, ordered from the strictest alignment to the loosest, so none
  // needs padding. With 8-byte pointers and n = 3, they begin at bytes 0, 24, 36 and 48, for 51
  // bytes in total. A single free releases them all.
  void *block = malloc(n * (sizeof(const GLvoid *) + sizeof(GLsizei) + sizeof(GLint) + sizeof(bool)));
  if (!block) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glMultiDrawElements");
    return;
  }
  auto *kept_indices = static_cast<const GLvoid **>(block);
  auto *kept_count = reinterpret_cast<GLsizei *>(kept_indices + n);
  auto *kept_base = reinterpret_cast<GLint *>(kept_count + n);
  auto *keep = reinterpret_cast<bool *>(kept_base + n);
  if (_vorn_check_MultiDrawElements(ctx, mode, count, type, indices, primcount, basevertex, keep)) {
    GLsizei kept = 0;
    for (size_t i = 0; i < n; i++) {
      if (!keep[i])
        continue;
      kept_indices[kept] = indices[i];
      kept_count[kept] = count[i];
      kept_base[kept] = basevertex ? basevertex[i] : 0;
      kept++;
    }
    // A null basevertex is passed on as null, not as an array of zeros. If no list was kept, the
    // callee returns at once.
    vbo_validated_multidrawelements(ctx, mode, kept_count, type, kept_indices, kept, basevertex ? kept_base : nullptr);
  }
  free(block);
}

// Looks up a function in the context's Exec table. The cast is unchecked, so Fn must match the
// slot's real signature. The callers treat a null entry as nothing to draw.
template <typename Fn>
Fn exec_entry(gl_context *ctx, int slot) {
  return reinterpret_cast<Fn>(_vorn_get_dispatch_entry(ctx->Exec, slot));
}
}  // namespace

void vbo_exec_MultiDrawElements(GLenum mode, const GLsizei *count, GLenum type, const GLvoid *const *indices,
                                GLsizei primcount) {
  multi_draw_elements(mode, count, type, indices, primcount, nullptr);
}

void vbo_exec_MultiDrawElementsBaseVertex(GLenum mode, const GLsizei *count, GLenum type, const GLvoid *const *indices,
                                          GLsizei primcount, const GLint *basevertex) {
  multi_draw_elements(mode, count, type, indices, primcount, basevertex);
}

void _vorn_MultiDrawArraysEXT(GLenum mode, const GLint *first, const GLsizei *count, GLsizei primcount) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Vertices stored earlier are flushed before the draws, which keeps them in call order.
  _vorn_flush_stored_vertices(ctx);
  if (primcount < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glMultiDrawArrays(primcount=%d)", primcount);
    return;
  }
  // Each list goes through the table's glDrawArrays entry as a separate draw. Lists with a count
  // of zero or less are skipped here, so they never reach that entry.
  auto draw = exec_entry<PFNGLDRAWARRAYSPROC>(ctx, VORN_SLOT_glDrawArrays);
  for (GLsizei i = 0; draw && i < primcount; i++) {
    if (count[i] > 0)
      draw(mode, first[i], count[i]);
  }
}

void _vorn_MultiModeDrawArraysIBM(const GLenum *mode, const GLint *first, const GLsizei *count, GLsizei primcount,
                                  GLint modestride) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  auto draw = exec_entry<PFNGLDRAWARRAYSPROC>(ctx, VORN_SLOT_glDrawArrays);
  // The stride is in bytes, so the mode pointer advances as a byte pointer. A stride of 4 walks
  // packed GLenum values, and a stride of 0 uses the same mode for every list.
  const auto *m = reinterpret_cast<const GLubyte *>(mode);
  for (GLsizei i = 0; draw && i < primcount; i++, m += modestride) {
    if (count[i] > 0)
      draw(*reinterpret_cast<const GLenum *>(m), first[i], count[i]);
  }
}

// Element counterpart of the function above: the mode is strided in the same way, while one index
// type serves all the lists.
void _vorn_MultiModeDrawElementsIBM(const GLenum *mode, const GLsizei *count, GLenum type, const GLvoid *const *indices,
                                    GLsizei primcount, GLint modestride) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  auto draw = exec_entry<PFNGLDRAWELEMENTSPROC>(ctx, VORN_SLOT_glDrawElements);
  const auto *m = reinterpret_cast<const GLubyte *>(mode);
  for (GLsizei i = 0; draw && i < primcount; i++, m += modestride) {
    if (count[i] > 0)
      draw(*reinterpret_cast<const GLenum *>(m), count[i], type, indices[i]);
  }
}

void _vorn_PrimitiveRestartIndexNV(GLuint index) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // Available with the extension or from version 3.1 on; major 3 and minor 1 combine to 31.
  if (!ctx->Extensions.NV_primitive_restart && ctx->VersionMajor * 10 + ctx->VersionMinor < 31) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glPrimitiveRestartIndexNV()");
    return;
  }
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Stored vertices must be flushed before the index changes, so they are drawn under the old
  // value. The state bit then makes the next draw derive its state again.
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_TRANSFORM;
  ctx->Array.RestartIndex = index;
}
