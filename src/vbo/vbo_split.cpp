// Draw splitting, in its least form: every primitive of a draw that covers
// more vertices than the consumer holds is walked by its mode and its
// vertices are copied, piece by piece, into a compact buffer that is drawn
// as a non-indexed draw of at most max_vertices vertices. Pieces overlap as
// their mode needs (strips by their shared vertices, fans and polygons by
// repeating the centre, line loops become strips closed by the first
// vertex). Indexed primitives fetch index + base vertex.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "main/bufferobj.h"
#include "main/errors.h"
#include "vbo/vbo.h"

namespace {

// First-piece size and increment per mode; first 0: the mode is not cut
// by its own steps.
struct mode_steps {
  uint32_t first, increment;
};
mode_steps steps_of(GLenum mode) {
  switch (mode) {
    case GL_POINTS: return {1, 1};
    case GL_LINES: return {2, 2};
    case GL_LINE_STRIP: return {2, 1};
    case GL_TRIANGLES: return {3, 3};
    case GL_TRIANGLE_STRIP: return {3, 1};
    case GL_QUADS: return {4, 4};
    case GL_QUAD_STRIP: return {4, 2};
    default: return {0, 1};
  }
}

struct varying_input {
  const GLubyte *src;  // element 0
  uint32_t stride;
  uint32_t size;  // bytes per element
  uint32_t offset;  // in the output vertex
};

struct splitter {
  gl_context *ctx = nullptr;
  vbo_draw_hook_fn draw = nullptr;
  uint32_t capacity = 0;  // vertices per piece
  const vbo_index_buffer *ib = nullptr;
  const GLubyte *indices = nullptr;
  varying_input varying[VBO_DRAW_INPUTS];
  uint32_t varying_count = 0;
  uint32_t vertex_size = 0;
  gl_client_array_state out_arrays[VBO_DRAW_INPUTS];
  const gl_client_array_state *out_ptrs[VBO_DRAW_INPUTS];
  GLubyte *out = nullptr;
  uint32_t out_count = 0;
  gl_buffer_record *mapped[VBO_DRAW_INPUTS + 1];
  GLenum mapped_target[VBO_DRAW_INPUTS + 1];
  uint32_t mapped_count = 0;

  // Source vertex of position j of a primitive.
  int64_t source(const vbo_prim &p, uint32_t j) const {
    const uint32_t pos = p.start + j;
    if (!indices)
      return pos;
    uint32_t v;
    if (ib->type == GL_UNSIGNED_INT) {
      std::memcpy(&v, indices + 4 * size_t{pos}, 4);
    } else if (ib->type == GL_UNSIGNED_SHORT) {
      GLushort s;
      std::memcpy(&s, indices + 2 * size_t{pos}, 2);
      v = s;
    } else {
      v = indices[pos];
    }
    return int64_t{v} + p.base_vertex;
  }

  void copy_vertex(int64_t v) {
    GLubyte *dst = out + size_t{out_count++} * vertex_size;
    if (v < 0) {  // before the arrays: nothing valid to fetch
      std::memset(dst, 0, vertex_size);
      return;
    }
    for (uint32_t i = 0; i < varying_count; i++)
      std::memcpy(dst + varying[i].offset, varying[i].src + static_cast<size_t>(v) * varying[i].stride,
                  varying[i].size);
  }

  void emit_piece(GLenum mode, bool begin, bool end) {
    if (out_count == 0)
      return;
    vbo_prim piece{};
    piece.mode = mode;
    piece.begin = begin;
    piece.end = end;
    piece.count = out_count;
    piece.instance_count = 1;
    draw(ctx, out_ptrs, &piece, 1, nullptr, GL_TRUE, 0, out_count - 1);
    out_count = 0;
  }

  void copy_range(const vbo_prim &p, uint32_t from, uint32_t n) {
    for (uint32_t j = from; j < from + n; j++)
      copy_vertex(source(p, j));
  }

  void split_by_steps(const vbo_prim &p, mode_steps st) {
    if (p.count < st.first)
      return;
    const uint32_t count = p.count - (p.count - st.first) % st.increment;
    const uint32_t overlap = st.first - st.increment;
    for (uint32_t j = 0; j < count;) {
      const uint32_t remaining = count - j;
      uint32_t n = std::min(capacity, remaining);
      n -= (n - st.first) % st.increment;
      // A strip piece must start on an even triangle to keep its winding.
      if (p.mode == GL_TRIANGLE_STRIP && n < remaining && ((n - overlap) & 1))
        n--;
      copy_range(p, j, n);
      emit_piece(p.mode, j == 0 && p.begin, n == remaining && p.end);
      if (n == remaining)
        break;
      j += n - overlap;
    }
  }

  // Fans and polygons: every piece repeats the centre.
  void split_fan(const vbo_prim &p) {
    if (p.count < 3)
      return;
    const int64_t centre = source(p, 0);
    for (uint32_t j = 1; j + 1 < p.count;) {
      const uint32_t n = std::min(capacity - 1, p.count - j);
      copy_vertex(centre);
      copy_range(p, j, n);
      const bool last = j + n == p.count;
      emit_piece(p.mode, j == 1 && p.begin, last && p.end);
      if (last)
        break;
      j += n - 1;
    }
  }

  // Line loops become strips; the last one closes with the first vertex.
  void split_loop(const vbo_prim &p) {
    if (p.count < 2)
      return;
    for (uint32_t j = 0;;) {
      const uint32_t n = std::min(capacity - 1, p.count - j);
      copy_range(p, j, n);
      const bool last = j + n == p.count;
      if (last && p.end)
        copy_vertex(source(p, 0));
      emit_piece(GL_LINE_STRIP, j == 0 && p.begin, last && p.end);
      if (last)
        break;
      j += n - 1;
    }
  }

  void split(const vbo_prim &p) {
    if (p.count <= capacity) {
      copy_range(p, 0, p.count);
      emit_piece(p.mode, p.begin, p.end);
      return;
    }
    const mode_steps st = steps_of(p.mode);
    if (st.first)
      split_by_steps(p, st);
    else if (p.mode == GL_LINE_LOOP)
      split_loop(p);
    else
      split_fan(p);
  }

  // The data address of a buffer-backed pointer, mapping when needed;
  // null when the map fails.
  const GLubyte *data_of(gl_buffer_record *obj, GLenum target, const void *ptr) {
    if (!obj || obj->Name == 0)
      return static_cast<const GLubyte *>(ptr);
    if (!obj->Pointer) {
      ctx->Driver.MapBuffer(ctx, target, GL_READ_ONLY, obj);
      if (!obj->Pointer)
        return nullptr;
      mapped_target[mapped_count] = target;
      mapped[mapped_count++] = obj;
    }
    return static_cast<const GLubyte *>(obj->Pointer) + reinterpret_cast<uintptr_t>(ptr);
  }

  bool set_up(const gl_client_array_state *const *arrays) {
    for (unsigned i = 0; i < VBO_DRAW_INPUTS; i++) {
      const gl_client_array_state *a = arrays[i];
      out_ptrs[i] = a;
      if (a->Stride == 0)
        continue;
      const GLubyte *src = data_of(a->Buffer, GL_ARRAY_BUFFER, a->Ptr);
      if (!src)
        return false;
      varying[varying_count++] = {src, static_cast<uint32_t>(a->Stride), a->ElemSize, vertex_size};
      vertex_size += (a->ElemSize + 3) & ~3u;
    }
    if (ib) {
      indices = data_of(ib->buffer, GL_ELEMENT_ARRAY_BUFFER, ib->data);
      if (!indices)
        return false;
    }
    out = static_cast<GLubyte *>(std::malloc(size_t{capacity} * std::max(vertex_size, 4u)));
    if (!out)
      return false;
    for (unsigned i = 0, k = 0; i < VBO_DRAW_INPUTS; i++) {
      if (arrays[i]->Stride == 0)
        continue;
      gl_client_array_state &o = out_arrays[i];
      o = *arrays[i];
      o.user_stride = o.Stride = static_cast<GLsizei>(vertex_size);
      o.Ptr = out + varying[k++].offset;
      o.Buffer = ctx->Shared->NullBufferObj;
      o.MaxElem = capacity;
      out_ptrs[i] = &o;
    }
    return true;
  }

  void finish() {
    std::free(out);
    for (uint32_t i = 0; i < mapped_count; i++)
      ctx->Driver.UnmapBuffer(ctx, mapped_target[i], mapped[i]);
  }
};

}  // namespace

void vbo_split_prims(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims,
                     GLuint nr_prims, const vbo_index_buffer *ib, GLuint, GLuint, vbo_draw_hook_fn draw,
                     const vbo_split_limits *limits) {
  // A piece needs room for the largest first step (a quad) and a fan's centre.
  if (limits->max_vertices < 4)
    return;
  splitter s{};
  s.ctx = ctx;
  s.draw = draw;
  s.capacity = limits->max_vertices;
  s.ib = ib;
  if (s.set_up(arrays)) {
    for (GLuint i = 0; i < nr_prims; i++)
      s.split(prims[i]);
  } else {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glDraw (draw splitting)");
  }
  s.finish();
}
