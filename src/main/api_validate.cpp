// Draw-call validation shared by the array and element draws, the
// display-list compile path and the outside-begin/end vertex format.
#include "main/api_validate.h"

#include "main/arrayobj.h"
#include "main/bufferobj.h"
#include "main/context.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "main/state.h"
#include "vbo/vbo.h"

namespace {

// The adjacency modes need a geometry stage, which no path here has.
constexpr GLenum MAX_DRAW_MODE = GL_POLYGON;

bool outside_begin_end(gl_context *ctx) {
  // Callers return false straight after a failure here and add no error of their own, since this
  // function has already recorded one.
  if (ctx->Driver.ExecPrimitiveMode == PRIM_OUTSIDE_BEGIN_END)
    return true;
  _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "Inside glBegin/glEnd");
  return false;
}

// The element-buffer size test and the null-indices test of the element
// checks. An offset that puts the last index past the buffer's end is
// refused too, so that no draw reads beyond it; everything is compared
// unsigned and unwrapped, so no offset can pass by turning negative.
bool indices_in_buffer(gl_context *ctx, GLsizei count, GLenum type, const GLvoid *indices, const char *warning) {
  const gl_buffer_record *buffer = ctx->Array.ElementArrayBufferObj;
  if (buffer && buffer->Name != 0) {
    // For GL_UNSIGNED_INT, a 64-byte buffer and offset 56, only (64 - 56) / 4 = 2 indices fit, so
    // a count of 4 is refused. That raises a warning, not a GL error.
    if (_vorn_index_count_in_buffer(buffer, static_cast<GLuint>(count), type, indices) < static_cast<GLuint>(count)) {
      _vorn_report_warning(ctx, "%s", warning);
      return false;
    }
    return true;
  }
  // Without an element buffer the pointer itself must be usable, and a null one is refused
  // silently.
  return indices != nullptr;
}

// The glDrawElements steps after the count: mode, type, render readiness.
bool elements_mode_type_ready(gl_context *ctx, GLenum mode, GLenum type) {
  // The primitive modes are numbered consecutively from GL_POINTS, which is 0, up to GL_POLYGON,
  // so one unsigned comparison covers them.
  if (mode > MAX_DRAW_MODE) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glDrawElements(mode)");
    return false;
  }
  // A size of 0 marks a type that is not one of the three index types.
  if (!_vorn_index_type_size(type)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glDrawElements(type)");
    return false;
  }
  return _vorn_check_draw_ready(ctx, "glDrawElements");
}

// The smallest and largest index of a list (min above max when none could
// be read).
void index_bounds(gl_context *ctx, GLsizei count, GLenum type, const GLvoid *indices, GLuint *min, GLuint *max) {
  // The whole list is described as a single primitive of count indices, so one scan covers it.
  vbo_prim prim{};
  prim.count = static_cast<uint32_t>(count);
  vbo_index_buffer ib{0, type, ctx->Array.ElementArrayBufferObj, indices};
  vbo_get_minmax_index(ctx, &prim, &ib, min, max);
}

// Arrays in buffer objects are memory the driver owns: a draw that would
// read an element outside one is refused. Elements low to high (inclusive,
// base vertex added) are read; arrays in client memory stay the
// application's to keep valid.
bool elements_in_buffers(gl_context *ctx, int64_t low, int64_t high, const char *name) {
  const GLuint limit = _vorn_drawn_arrays_max_element(ctx);
  // limit is exclusive: with limit 100, elements 0 to 99 pass and a high of 100 is refused. low
  // can be negative when a negative base vertex outweighs the smallest index.
  if (limit >= ARRAY_CLIENT_MEMORY_MAX_ELEMENT || (low >= 0 && high < int64_t{limit}))
    return true;
  _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(vertex outside its buffer object)", name);
  return false;
}

// The same for an index list, whose smallest and largest index are only
// looked for when some array is in a buffer object.
bool indexed_elements_in_buffers(gl_context *ctx, GLsizei count, GLenum type, const GLvoid *indices, GLint basevertex,
                                 const char *name) {
  // Returning here spares the scan over the index list when no array limits the draw.
  if (_vorn_drawn_arrays_max_element(ctx) >= ARRAY_CLIENT_MEMORY_MAX_ELEMENT)
    return true;
  GLuint min = 0, max = 0;
  index_bounds(ctx, count, type, indices, &min, &max);
  if (min > max)  // no index could be read: nothing is fetched
    return true;
  // Adding in 64 bits keeps a negative result negative: index 3 with base vertex -5 gives -2 and
  // is refused, where a 32-bit unsigned sum would have wrapped to a large number.
  return elements_in_buffers(ctx, int64_t{basevertex} + min, int64_t{basevertex} + max, name);
}

// The glDrawElements steps that concern one index list.
bool element_list_ok(gl_context *ctx, GLsizei count, GLenum type, const GLvoid *indices, GLint basevertex) {
  // The order matters. The list must be known to lie inside its buffer, or to have a non-null
  // pointer, before the later tests scan its indices; && stops at the first failure.
  return indices_in_buffer(ctx, count, type, indices, "glDrawElements index out of buffer bounds") &&
         _vorn_check_index_range(ctx, count, type, indices, basevertex) &&
         indexed_elements_in_buffers(ctx, count, type, indices, basevertex, "glDrawElements");
}

bool array_bounds_ok(gl_context *ctx, GLint first, GLsizei count) {
  if (!ctx->Const.CheckArrayBounds)
    return true;
  // The sum is one past the last element, so equality is allowed: first 10 and count 5 read
  // elements 10 to 14 and pass with _MaxElement 15. The 64-bit sum cannot overflow.
  return static_cast<int64_t>(first) + count <= static_cast<int64_t>(ctx->Array.ArrayObj->_MaxElement);
}

}  // namespace

GLuint _vorn_index_count_in_buffer(const gl_buffer_record *buffer, GLuint count, GLenum type, const GLvoid *offset) {
  // A negative size counts as empty, so it can't turn into a huge unsigned number.
  const uint64_t size = buffer->Size > 0 ? static_cast<uint64_t>(buffer->Size) : 0;
  const uint64_t start = reinterpret_cast<uintptr_t>(offset);
  const uint64_t index_size = _vorn_index_type_size(type);
  // Both tests protect the line below: a zero index size would divide by zero, and an offset past
  // the end would make the subtraction wrap.
  if (index_size == 0 || start >= size)
    return 0;
  // Division drops a partial index at the end: size 10, offset 3 and two-byte indices give 7 / 2 =
  // 3.
  const uint64_t fit = (size - start) / index_size;
  // The cast loses nothing, because fit is only narrowed when it is smaller than the 32-bit count.
  return fit < count ? static_cast<GLuint>(fit) : count;
}

GLuint _vorn_index_type_size(GLenum type) {
  switch (type) {
  case GL_UNSIGNED_BYTE: return 1;
  case GL_UNSIGNED_SHORT: return 2;
  case GL_UNSIGNED_INT: return 4;
  // Callers use this 0 as their test for an invalid type.
  default: return 0;
  }
}

bool _vorn_check_draw_ready(gl_context *ctx, const char *name) {
  if (!_vorn_check_render_state(ctx, name))
    return false;
  // An ES 2.0 context is ready without any particular array enabled, because positions come from
  // the vertex shader.
  if (ctx->API == API_OPENGLES2)
    return true;
  const gl_vertex_array_object *obj = ctx->Array.ArrayObj;
  // Other contexts need a source of positions, either the conventional vertex array or generic
  // attribute 0. Lacking both returns false without an error, so the draw is dropped.
  return obj->Vertex.enabled || obj->Attrib[0].enabled;
}

bool _vorn_check_index_range(gl_context *ctx, GLsizei count, GLenum type, const GLvoid *indices, GLint basevertex) {
  // The scan and comparison below run only when the context asks for array bounds checks;
  // otherwise every list is accepted here.
  if (!ctx->Const.CheckArrayBounds)
    return true;
  GLuint min = 0, max = 0;
  index_bounds(ctx, count, type, indices, &min, &max);
  const GLuint limit = ctx->Array.ArrayObj->_MaxElement;
  // The sum is formed unsigned, so it may wrap, and is then read as signed: index 2 with base
  // vertex -5 becomes -3 and is caught by low < 0.
  const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(basevertex) + min);
  const GLuint high = static_cast<uint32_t>(basevertex) + max;
  if (low < 0 || high >= limit) {
    // The index printed is the largest one in the list before the base vertex is added. No GL
    // error is set.
    _vorn_report_warning(ctx, "glDrawElements() index=%u is out of bounds (max=%u)", max, limit);
    return false;
  }
  return true;
}

bool _vorn_check_DrawArrays(gl_context *ctx, GLenum mode, GLint first, GLsizei count) {
  if (!outside_begin_end(ctx))
    return false;
  if (count < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDrawArrays(count)");
    return false;
  }
  if (first < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDrawArrays(first)");
    return false;
  }
  // A zero count is no error and ends the check before mode is looked at, so an empty draw with a
  // bad mode reports nothing.
  if (count == 0)
    return false;
  if (mode > MAX_DRAW_MODE) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glDrawArrays(mode)");
    return false;
  }
  if (!_vorn_check_draw_ready(ctx, "glDrawArrays"))
    return false;
  // count is at least 1 here, so the inclusive upper element is never below first: first 4 and
  // count 3 cover elements 4 to 6.
  return array_bounds_ok(ctx, first, count) &&
         elements_in_buffers(ctx, first, int64_t{first} + count - 1, "glDrawArrays");
}

bool _vorn_check_DrawArraysInstanced(gl_context *ctx, GLenum mode, GLint first, GLsizei count, GLsizei primcount) {
  if (!outside_begin_end(ctx))
    return false;
  if (count < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDrawArraysInstanced(count=%d)", count);
    return false;
  }
  if (first < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDrawArraysInstanced(first=%d)", first);
    return false;
  }
  if (count == 0)
    return false;
  if (mode > MAX_DRAW_MODE) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glDrawArraysInstanced(mode=0x%x)", mode);
    return false;
  }
  if (primcount < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDrawArraysInstanced(primcount=%d)", primcount);
    return false;
  }
  // Zero instances is a valid request with nothing to draw, so it returns false without an error,
  // as a zero count does.
  if (primcount == 0)
    return false;
  if (!_vorn_check_draw_ready(ctx, "glDrawArraysInstanced(invalid to render)"))
    return false;
  // Instanced array draws can't be recorded in a display list, so they are refused while one is
  // being compiled.
  if (ctx->ListState.list_compile_flag) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glDrawArraysInstanced(display list");
    return false;
  }
  return array_bounds_ok(ctx, first, count) &&
         elements_in_buffers(ctx, first, int64_t{first} + count - 1, "glDrawArraysInstanced");
}

bool _vorn_check_DrawElements(gl_context *ctx, GLenum mode, GLsizei count, GLenum type, const GLvoid *indices,
                              GLint basevertex) {
  if (!outside_begin_end(ctx))
    return false;
  if (count < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDrawElements(count)");
    return false;
  }
  if (count == 0)
    return false;
  // Mode, type and readiness are settled before the index list is touched, so a bad type is
  // reported as an error before any size is derived from it.
  return elements_mode_type_ready(ctx, mode, type) && element_list_ok(ctx, count, type, indices, basevertex);
}

bool _vorn_check_MultiDrawElements(gl_context *ctx, GLenum mode, const GLsizei *count, GLenum type,
                                   const GLvoid *const *indices, GLsizei primcount, const GLint *basevertex,
                                   bool *keep) {
  if (primcount < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glMultiDrawElements(primcount=%d)", primcount);
    return false;
  }
  // The first pass only looks at the counts. One negative count rejects the whole call, and keep
  // may then be partly written, so its contents matter only when true is returned. keep needs room
  // for primcount entries.
  bool any = false;
  for (GLsizei i = 0; i < primcount; i++) {
    if (count[i] < 0) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDrawElements(count)");
      return false;
    }
    keep[i] = count[i] > 0;
    any = any || keep[i];
  }
  // Mode and type are shared by all the lists, so they are tested once, and only if at least one
  // list has something to draw.
  if (!any || !elements_mode_type_ready(ctx, mode, type))
    return false;
  any = false;
  for (GLsizei i = 0; i < primcount; i++) {
    // The second pass tests each list by itself, and a failing list clears only its own flag.
    // Counts {3, 0, 6} whose last list runs past the buffer leave keep as {true, false, false},
    // and the call still returns true. A null basevertex array means 0 for each list.
    keep[i] = keep[i] && element_list_ok(ctx, count[i], type, indices[i], basevertex ? basevertex[i] : 0);
    any = any || keep[i];
  }
  return any;
}

bool _vorn_check_DrawRangeElements(gl_context *ctx, GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                   const GLvoid *indices, GLint basevertex) {
  if (!outside_begin_end(ctx))
    return false;
  if (count < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDrawRangeElements(count)");
    return false;
  }
  if (count == 0)
    return false;
  if (mode > MAX_DRAW_MODE) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glDrawRangeElements(mode)");
    return false;
  }
  // start and end are compared only with each other, and equal values are accepted. The indices
  // are not tested against this range; the checks further down use the bounds found in the list
  // itself.
  if (end < start) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDrawRangeElements(end<start)");
    return false;
  }
  if (!_vorn_index_type_size(type)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glDrawRangeElements(type)");
    return false;
  }
  if (!_vorn_check_draw_ready(ctx, "glDrawRangeElements"))
    return false;
  // This has to precede the next two tests, which may read the indices to find their smallest and
  // largest value.
  if (!indices_in_buffer(ctx, count, type, indices, "glDrawRangeElements index out of buffer bounds"))
    return false;
  return _vorn_check_index_range(ctx, count, type, indices, basevertex) &&
         indexed_elements_in_buffers(ctx, count, type, indices, basevertex, "glDrawRangeElements");
}

bool _vorn_check_DrawElementsInstanced(gl_context *ctx, GLenum mode, GLsizei count, GLenum type, const GLvoid *indices,
                                       GLsizei primcount) {
  if (!outside_begin_end(ctx))
    return false;
  if (count < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDrawElementsInstanced(count=%d)", count);
    return false;
  }
  if (count == 0)
    return false;
  if (mode > MAX_DRAW_MODE) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glDrawElementsInstanced(mode = 0x%x)", mode);
    return false;
  }
  if (!_vorn_index_type_size(type)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glDrawElementsInstanced(type=0x%x)", type);
    return false;
  }
  if (primcount < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDrawElementsInstanced(primcount=%d)", primcount);
    return false;
  }
  // Returning before the readiness and buffer tests means a draw of zero instances yields no
  // warning from them.
  if (primcount == 0)
    return false;
  if (!_vorn_check_draw_ready(ctx, "glDrawElementsInstanced"))
    return false;
  if (!indices_in_buffer(ctx, count, type, indices, "glDrawElementsInstanced index out of buffer bounds"))
    return false;
  // Instanced element draws take no base vertex, so the indices are tested as they stand.
  return _vorn_check_index_range(ctx, count, type, indices, 0) &&
         indexed_elements_in_buffers(ctx, count, type, indices, 0, "glDrawElementsInstanced");
}

GLuint _vorn_largest_index_in_buffer(gl_context *ctx, GLuint count, GLenum type, const GLvoid *indices,
                                     gl_buffer_record *buffer) {
  const GLubyte *base = static_cast<const GLubyte *>(indices);
  bool mapped = false;
  if (buffer && buffer->Name != 0) {
    // Only the indices inside the buffer are read.
    const GLenum read_type = type == GL_UNSIGNED_INT || type == GL_UNSIGNED_SHORT ? type : GL_UNSIGNED_BYTE;
    // A type that is neither int nor short is measured as bytes, matching how the loop below reads
    // it, so the clamp and the reads use the same width.
    count = _vorn_index_count_in_buffer(buffer, count, read_type, indices);
    // Zero is also the result when no index can be read or the mapping fails, so the caller can't
    // tell those cases from a list holding only zeros.
    if (count == 0)
      return 0;
    auto *map = static_cast<const GLubyte *>(ctx->Driver.MapBuffer(ctx, GL_ELEMENT_ARRAY_BUFFER, GL_READ_ONLY, buffer));
    if (!map)
      return 0;
    // indices is a byte offset into the buffer here, while without a buffer it is used directly as
    // the address of the list.
    base = map + reinterpret_cast<uintptr_t>(indices);
    mapped = true;
  }
  GLuint largest = 0;
  for (GLuint i = 0; i < count; i++) {
    GLuint v;
    if (type == GL_UNSIGNED_INT)
      v = reinterpret_cast<const GLuint *>(base)[i];
    else if (type == GL_UNSIGNED_SHORT)
      v = reinterpret_cast<const GLushort *>(base)[i];
    else
      v = base[i];
    if (v > largest)
      largest = v;
  }
  // Only a mapping made by this call is released, once the last index has been read.
  if (mapped)
    ctx->Driver.UnmapBuffer(ctx, GL_ELEMENT_ARRAY_BUFFER, buffer);
  return largest;
}
