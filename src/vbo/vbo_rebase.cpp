// Index rebasing: a draw whose smallest index is not 0 becomes one that
// starts at 0, by re-addressing the arrays and rewriting the indices or the
// primitive starts. The vertex data itself is never copied.
#include <cstdlib>
#include <cstring>

#include "main/bufferobj.h"
#include "main/errors.h"
#include "vbo/vbo.h"

namespace {

// Shifts a draw down so that its smallest vertex index becomes 0. vbo_rebase_prims copies the
// indices with min_index subtracted or, without an index buffer, copies the primitives with
// lowered starts. It then advances each array by min_index elements, so the same vertices are
// fetched, and calls the draw hook. The two functions at the end report whether arrays lie in
// buffer objects.
template <typename T>
void rebase_indices(void *dst, const GLubyte *src, uint32_t count, GLuint min_index) {
  for (uint32_t k = 0; k < count; k++) {
    T v;
    // memcpy is used because src need not be aligned for T. With min_index 100, the indices 100,
    // 102, 101 become 0, 2, 1.
    std::memcpy(&v, src + k * sizeof(T), sizeof v);
    v = static_cast<T>(v - static_cast<T>(min_index));
    std::memcpy(static_cast<GLubyte *>(dst) + k * sizeof(T), &v, sizeof v);
  }
}

size_t index_size(GLenum type) { return type == GL_UNSIGNED_INT ? 4 : type == GL_UNSIGNED_SHORT ? 2 : 1; }

// Rewritten indices in a new block, or null (GL_OUT_OF_MEMORY reported).
void *rebased_index_copy(gl_context *ctx, const vbo_index_buffer *ib, GLuint min_index) {
  gl_buffer_record *obj = ib->buffer;
  bool mapped = false;
  const GLubyte *src = static_cast<const GLubyte *>(ib->data);
  if (obj && obj->Name != 0) {
    // A buffer that is already mapped is used and left mapped; only a mapping made here is undone
    // below. For a named buffer, ib->data is an offset, not an address.
    if (!obj->Pointer) {
      ctx->Driver.MapBuffer(ctx, GL_ELEMENT_ARRAY_BUFFER, GL_READ_ONLY, obj);
      mapped = obj->Pointer != nullptr;
    }
    src = obj->Pointer ? static_cast<const GLubyte *>(obj->Pointer) + reinterpret_cast<uintptr_t>(ib->data) : nullptr;
  }
  // The extra byte avoids a malloc of zero bytes, which may return null and would look like a
  // failure.
  void *copy = src ? std::malloc(ib->count * index_size(ib->type) + 1) : nullptr;
  if (copy) {
    if (ib->type == GL_UNSIGNED_INT)
      rebase_indices<GLuint>(copy, src, ib->count, min_index);
    else if (ib->type == GL_UNSIGNED_SHORT)
      rebase_indices<GLushort>(copy, src, ib->count, min_index);
    else
      rebase_indices<GLubyte>(copy, src, ib->count, min_index);
  } else {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glDrawElements (index rebase)");
  }
  if (mapped)
    ctx->Driver.UnmapBuffer(ctx, GL_ELEMENT_ARRAY_BUFFER, obj);
  return copy;
}

}  // namespace

void vbo_rebase_prims(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims,
                      GLuint nr_prims, const vbo_index_buffer *ib, GLuint min_index, GLuint max_index,
                      vbo_draw_hook_fn draw) {
  void *block;
  vbo_index_buffer new_ib;
  const vbo_prim *new_prims = prims;
  if (ib) {
    block = rebased_index_copy(ctx, ib, min_index);
    if (!block)
      return;
    // The block is client memory, hence the null buffer object. Primitive starts count places in
    // the index list, so they stay unchanged.
    new_ib = {ib->count, ib->type, ctx->Shared->NullBufferObj, block};
  } else {
    auto *copy = static_cast<vbo_prim *>(std::malloc(sizeof(vbo_prim) * (nr_prims ? nr_prims : 1)));
    if (!copy) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glDrawArrays (index rebase)");
      return;
    }
    for (GLuint i = 0; i < nr_prims; i++) {
      copy[i] = prims[i];
      // A primitive below the minimum breaks the caller's promise: it is
      // dropped rather than wrapped round.
      if (copy[i].start >= min_index)
        copy[i].start -= min_index;
      else
        copy[i].count = 0;
    }
    block = copy;
    new_prims = copy;
  }

  gl_client_array_state moved[VBO_DRAW_INPUTS];
  const gl_client_array_state *moved_ptrs[VBO_DRAW_INPUTS];
  for (unsigned i = 0; i < VBO_DRAW_INPUTS; i++) {
    // With min_index 100 and stride 32 the pointer advances 3200 bytes; stride 0 leaves a constant
    // array in place.
    moved[i] = *arrays[i];
    // In address width: min_index x stride can pass 4 GiB.
    moved[i].Ptr = reinterpret_cast<const GLubyte *>(reinterpret_cast<uintptr_t>(moved[i].Ptr) +
                                                     uintptr_t{min_index} * static_cast<uint32_t>(moved[i].Stride));
    moved_ptrs[i] = &moved[i];
  }
  // The block is freed as soon as the hook returns, so the hook must not keep a pointer to it.
  draw(ctx, moved_ptrs, new_prims, nr_prims, ib ? &new_ib : nullptr, GL_TRUE, 0, max_index - min_index);
  std::free(block);
}

namespace {
bool in_buffer(const gl_client_array_state *array) { return array && array->Buffer && array->Buffer->Name != 0; }
}  // namespace

// Null arrays and arrays with stride 0 are passed over, so a constant attribute in client memory
// does not make the result false.
bool vbo_arrays_all_in_buffers(const gl_client_array_state *const *arrays) {
  for (unsigned i = 0; i < VBO_DRAW_INPUTS; i++)
    if (arrays[i] && arrays[i]->Stride != 0 && !in_buffer(arrays[i]))
      return false;
  return true;
}

bool vbo_arrays_any_in_buffer(const gl_client_array_state *const *arrays) {
  for (unsigned i = 0; i < VBO_DRAW_INPUTS; i++)
    if (in_buffer(arrays[i]))
      return true;
  return false;
}
