// The software draw entry: binds a draw's arrays and indices to the vertex
// buffer and runs the pipeline once per run of primitives that share a base
// vertex.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "main/api_validate.h"
#include "main/bufferobj.h"
#include "main/errors.h"
#include "util/imports.h"
#include "main/state_modules.h"
#include "tnl/t_context.h"

namespace {

constexpr const char *kModule = "tnl/t_draw";

// The buffer objects one run mapped: 32 arrays and the index buffer.
struct mapped_list {
  gl_buffer_record *obj[TNL_INPUT_SLOTS + 1];
  uint32_t count = 0;
};

// A block that lives until the run ends; null (and GL_OUT_OF_MEMORY) when
// it cannot be had.
void *temp_block(gl_context *ctx, size_t bytes) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  void *block = tnl->temp_block_count < TNL_MAX_TEMP_BLOCKS ? std::malloc(bytes ? bytes : 1) : nullptr;
  if (!block) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glDraw (software vertex pipeline)");
    return nullptr;
  }
  tnl->temp_blocks[tnl->temp_block_count++] = block;
  return block;
}

// The address of a buffer object's data for a read, mapping it when the
// run has to; null (and GL_OUT_OF_MEMORY) when the map fails.
const GLubyte *buffer_data(gl_context *ctx, gl_buffer_record *obj, GLenum target, const void *offset,
                           mapped_list *mapped) {
  if (!obj || obj->Name == 0)
    return static_cast<const GLubyte *>(offset);
  if (!obj->Pointer) {
    ctx->Driver.MapBuffer(ctx, target, GL_READ_ONLY, obj);
    if (!obj->Pointer) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glDraw (software vertex pipeline)");
      return nullptr;
    }
    mapped->obj[mapped->count++] = obj;
  }
  return static_cast<const GLubyte *>(obj->Pointer) + reinterpret_cast<uintptr_t>(offset);
}

template <typename T>
T load(const GLubyte *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// One stored component as a float (see the conversion table of the draw
// entry in docs/architecture.md).
template <typename T, bool Normalized>
float component(const GLubyte *p) {
  const T c = load<T>(p);
  if constexpr (!Normalized || std::is_same_v<T, GLdouble>) {
    return static_cast<float>(c);
  } else if constexpr (std::is_same_v<T, GLbyte>) {
    return (2.0f * c + 1.0f) * (1.0f / 255.0f);
  } else if constexpr (std::is_same_v<T, GLubyte>) {
    return _vorn_ubyte_to_float_table[c];
  } else if constexpr (std::is_same_v<T, GLshort>) {
    return (2.0f * c + 1.0f) * (1.0f / 65535.0f);
  } else if constexpr (std::is_same_v<T, GLushort>) {
    return c * (1.0f / 65535.0f);
  } else if constexpr (std::is_same_v<T, GLint>) {
    return static_cast<float>(static_cast<double>(2.0f * static_cast<float>(c) + 1.0f) * (1.0 / 4294967294.0));
  } else {
    static_assert(std::is_same_v<T, GLuint>);
    return static_cast<float>(c * (1.0 / 4294967295.0));
  }
}

float fixed_component(const GLubyte *p, bool normalized) {
  const GLint c = load<GLint>(p);
  return normalized ? (2.0f * static_cast<float>(c) + 1.0f) * (1.0f / 65535.0f) : c * (1.0f / 65536.0f);
}

template <typename F>
void convert_elements(float *dst, const GLubyte *src, size_t stride, uint32_t n, unsigned size, size_t csize, F &&one) {
  for (uint32_t k = 0; k < n; k++, src += stride)
    for (unsigned c = 0; c < size; c++)
      *dst++ = one(src + c * csize);
}

template <typename T>
void convert_typed(float *dst, const GLubyte *src, size_t stride, uint32_t n, unsigned size, bool normalized) {
  if (normalized)
    convert_elements(dst, src, stride, n, size, sizeof(T), component<T, true>);
  else
    convert_elements(dst, src, stride, n, size, sizeof(T), component<T, false>);
}

// Converts n elements of a non-float array to packed floats ("_tnl_import_array").
void import_array(float *dst, const gl_client_array_state *a, const GLubyte *src, uint32_t n) {
  const size_t stride = static_cast<size_t>(static_cast<uint32_t>(a->Stride));
  const unsigned size = static_cast<unsigned>(a->Size);
  const bool norm = a->normalized;
  if (a->Format == GL_BGRA && a->Type == GL_UNSIGNED_BYTE) {
    VORN_CHECK(a->normalized, kModule, __LINE__, "convert_bgra_to_float", "a->normalized");
    VORN_CHECK(a->Size == 4, kModule, __LINE__, "convert_bgra_to_float", "a->Size == 4");
    for (uint32_t k = 0; k < n; k++, src += stride, dst += 4) {
      dst[0] = _vorn_ubyte_to_float_table[src[2]];
      dst[1] = _vorn_ubyte_to_float_table[src[1]];
      dst[2] = _vorn_ubyte_to_float_table[src[0]];
      dst[3] = _vorn_ubyte_to_float_table[src[3]];
    }
    return;
  }
  switch (a->Type) {
  case GL_BYTE: return convert_typed<GLbyte>(dst, src, stride, n, size, norm);
  case GL_UNSIGNED_BYTE: return convert_typed<GLubyte>(dst, src, stride, n, size, norm);
  case GL_SHORT: return convert_typed<GLshort>(dst, src, stride, n, size, norm);
  case GL_UNSIGNED_SHORT: return convert_typed<GLushort>(dst, src, stride, n, size, norm);
  case GL_INT: return convert_typed<GLint>(dst, src, stride, n, size, norm);
  case GL_UNSIGNED_INT: return convert_typed<GLuint>(dst, src, stride, n, size, norm);
  case GL_DOUBLE: return convert_typed<GLdouble>(dst, src, stride, n, size, norm);
  case GL_HALF_FLOAT:
    return convert_elements(dst, src, stride, n, size, sizeof(GLhalf),
                            [](const GLubyte *p) { return _vorn_float_from_half(load<GLhalf>(p)); });
  case GL_FIXED:
    return convert_elements(dst, src, stride, n, size, sizeof(GLint),
                            [norm](const GLubyte *p) { return fixed_component(p, norm); });
  default: _vorn_check_failed(kModule, __LINE__, "_tnl_import_array", "0");
  }
}

// Binds slot i as a vector of n elements ("bind_inputs"); false when a map
// or an allocation failed.
bool bind_input(gl_context *ctx, unsigned i, const gl_client_array_state *a, uint32_t n, mapped_list *mapped) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  const GLubyte *src = buffer_data(ctx, a->Buffer, GL_ARRAY_BUFFER, a->Ptr, mapped);
  if (!src)
    return false;
  const uint32_t size = static_cast<uint32_t>(a->Size);
  const float *data;
  uint32_t stride;
  if (a->Type == GL_FLOAT) {
    data = reinterpret_cast<const float *>(src);
    stride = static_cast<uint32_t>(a->Stride);
  } else {
    auto *dst = static_cast<float *>(temp_block(ctx, static_cast<size_t>(n) * size * sizeof(float)));
    if (!dst)
      return false;
    import_array(dst, a, src, n);
    data = dst;
    stride = size * sizeof(float);
  }
  vector4f_block *vec = &tnl->input_store[i];
  vec->base = reinterpret_cast<float(*)[4]>(const_cast<float *>(data));
  vec->first = const_cast<float *>(data);
  vec->count = n;
  vec->stride = stride;
  vec->size = size;
  vec->flags = vec4_size_flags(size) | 0x40 | (stride != 4 * sizeof(float) ? 0x100 : 0);
  vec->storage = nullptr;
  vec->storage_count = 0;
  tnl->VB.InputPtr[i] = vec;
  return true;
}

// Byte i is 1 exactly where the edge-flag input is 1.0.
bool bind_edge_flags(gl_context *ctx, uint32_t n) {
  tnl_vertex_buffer &vb = tnl_context(ctx)->VB;
  if (ctx->Polygon.FrontMode == GL_FILL && ctx->Polygon.BackMode == GL_FILL) {
    vb.EdgeFlags = nullptr;
    return true;
  }
  // Room past n for the vertices the clipper makes.
  auto *flags = static_cast<uint8_t *>(temp_block(ctx, static_cast<size_t>(n) + 24));
  if (!flags)
    return false;
  const vector4f_block *ef = vb.InputPtr[TNL_ATTRIB_EDGEFLAG];
  for (uint32_t i = 0; i < n; i++)
    flags[i] = vec4_element(ef, i)[0] == 1.0f;
  std::memset(flags + n, 0, 24);
  vb.EdgeFlags = flags;
  return true;
}

template <typename T>
bool rebase_indices(uint32_t *dst, const GLubyte *src, uint32_t count, int64_t base, uint32_t n) {
  for (uint32_t k = 0; k < count; k++) {
    const int64_t e = static_cast<int64_t>(load<T>(src + k * sizeof(T))) + base;
    if (e < 0 || e >= n)
      return false;
    dst[k] = static_cast<uint32_t>(e);
  }
  return true;
}

// Binds the index list of the run ("bind_indices"). False when a map or an
// allocation failed, or when an index lies outside the n bound vertices
// (the caller's bounds were wrong): the run is then not drawn.
bool bind_indices(gl_context *ctx, const vbo_index_buffer *ib, int32_t base, uint32_t n, mapped_list *mapped) {
  tnl_vertex_buffer &vb = tnl_context(ctx)->VB;
  vb.ElementList = nullptr;
  if (!ib)
    return true;
  const GLubyte *src = buffer_data(ctx, ib->buffer, GL_ELEMENT_ARRAY_BUFFER, ib->data, mapped);
  if (!src)
    return false;
  if (ib->type == GL_UNSIGNED_INT && base == 0) {
    const auto *elts = reinterpret_cast<const uint32_t *>(src);
    for (uint32_t k = 0; k < ib->count; k++)
      if (load<uint32_t>(src + 4 * k) >= n)
        return false;
    vb.ElementList = const_cast<uint32_t *>(elts);
    return true;
  }
  auto *elts = static_cast<uint32_t *>(temp_block(ctx, static_cast<size_t>(ib->count) * sizeof(uint32_t)));
  if (!elts)
    return false;
  bool ok;
  if (ib->type == GL_UNSIGNED_INT)
    ok = rebase_indices<GLuint>(elts, src, ib->count, base, n);
  else if (ib->type == GL_UNSIGNED_SHORT)
    ok = rebase_indices<GLushort>(elts, src, ib->count, base, n);
  else
    ok = rebase_indices<GLubyte>(elts, src, ib->count, base, n);
  vb.ElementList = elts;
  return ok;
}

// Every primitive of the run stays inside what was bound.
bool prims_in_range(const vbo_prim *prims, uint32_t count, const vbo_index_buffer *ib, uint32_t n) {
  const uint64_t limit = ib ? ib->count : n;
  for (uint32_t i = 0; i < count; i++)
    if (uint64_t{prims[i].start} + prims[i].count > limit)
      return false;
  return true;
}

void end_run(gl_context *ctx, mapped_list *mapped) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  for (uint32_t i = 0; i < mapped->count; i++)
    ctx->Driver.UnmapBuffer(ctx, 0, mapped->obj[i]);
  mapped->count = 0;
  for (uint32_t i = 0; i < tnl->temp_block_count; i++)
    std::free(tnl->temp_blocks[i]);
  tnl->temp_block_count = 0;
}

void draw_run(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims, uint32_t count,
              const vbo_index_buffer *ib, GLuint max_index) {
  tnl_pipeline_context *tnl = tnl_context(ctx);
  tnl_vertex_buffer &vb = tnl->VB;
  const int32_t base = prims[0].base_vertex;
  const int64_t vertices = int64_t{max_index} + 1 + base;
  // A negative base vertex would make index 0 (always used after the
  // rebase) address a vertex before the arrays.
  if (base < 0 || vertices <= 0)
    return;
  const auto n = static_cast<uint32_t>(vertices);
  vb.PrimList = prims;
  vb.PrimListCount = count;

  mapped_list mapped;
  bool ok = true;
  for (unsigned i = 0; i < TNL_INPUT_SLOTS && ok; i++)
    ok = bind_input(ctx, i, arrays[i], n, &mapped);
  if (ok) {
    vb.VertexCount = n;
    vb.BackfaceColorIndexPtr = nullptr;
    vb.BackfaceColorPtr = nullptr;
    vb.BackfaceSecondaryColorPtr = nullptr;
    vb.PointSizePtr = nullptr;
    ok = bind_edge_flags(ctx, n) && bind_indices(ctx, ib, base, n, &mapped) && prims_in_range(prims, count, ib, n);
  }
  if (ok)
    tnl->render.run_pipeline(ctx);
  end_run(ctx, &mapped);
}

}  // namespace

void _tnl_draw_prims(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims,
                     GLuint nr_prims, const vbo_index_buffer *ib, GLuint min_index, GLuint max_index) {
  VORN_CHECK(ctx->NewState == 0x0, kModule, __LINE__, "_tnl_draw_prims", "ctx->NewState == 0x0");
  if (!_vorn_check_conditional_render(ctx))
    return;
  // No primitive, or bounds of an empty index list: nothing to draw.
  if (nr_prims == 0 || min_index > max_index)
    return;
  int32_t largest_base = prims[0].base_vertex;
  for (GLuint i = 1; i < nr_prims; i++)
    largest_base = std::max(largest_base, prims[i].base_vertex);

  if (min_index != 0) {
    vbo_rebase_prims(ctx, arrays, prims, nr_prims, ib, min_index, max_index, _tnl_draw_prims_with_bounds);
    return;
  }
  tnl_pipeline_context *tnl = tnl_context(ctx);
  const uint32_t limit = tnl->VB.Capacity - TNL_VB_EXTRA_VERTICES;
  if (int64_t{max_index} + largest_base > limit) {
    const vbo_split_limits limits = {limit, ~0u, ~0u};
    const int64_t split_max = std::max<int64_t>(0, int64_t{max_index} + prims[0].base_vertex);
    vbo_split_prims(ctx, arrays, prims, nr_prims, ib, 0, static_cast<GLuint>(std::min<int64_t>(split_max, ~0u)),
                    _tnl_draw_prims_with_bounds, &limits);
    return;
  }
  for (GLuint first = 0; first < nr_prims;) {
    GLuint last = first + 1;
    while (last < nr_prims && prims[last].base_vertex == prims[first].base_vertex)
      last++;
    draw_run(ctx, arrays, prims + first, last - first, ib, max_index);
    first = last;
  }
}

void _tnl_draw_prims_with_bounds(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims,
                                 GLuint nr_prims, const vbo_index_buffer *ib, GLboolean index_bounds_valid,
                                 GLuint min_index, GLuint max_index) {
  if (!index_bounds_valid) {
    // Over every primitive: bounds of the first alone would let the others
    // index past the bound vertices.
    min_index = ~0u;
    max_index = 0;
    for (GLuint i = 0; i < nr_prims; i++) {
      if (prims[i].count == 0)
        continue;
      GLuint lo = prims[i].start, hi = prims[i].start + prims[i].count - 1;
      if (ib) {
        // The scan reads from the list's start: point it at this primitive.
        vbo_index_buffer part = *ib;
        part.data = static_cast<const GLubyte *>(ib->data) + size_t{prims[i].start} * _vorn_index_type_size(ib->type);
        vbo_get_minmax_index(ctx, &prims[i], &part, &lo, &hi);
      }
      min_index = std::min(min_index, lo);
      max_index = std::max(max_index, hi);
    }
  }
  _tnl_draw_prims(ctx, arrays, prims, nr_prims, ib, min_index, max_index);
}
