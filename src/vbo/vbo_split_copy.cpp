// Splitting by copy: the indices of a draw are walked and the vertices they
// reference copied into a compact vertex buffer with a fresh index list,
// drawn whenever either fills. A 16-entry direct-mapped cache keeps a vertex
// that the next few indices repeat (strips, fans, shared corners) shared.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "main/bufferobj.h"
#include "main/dd.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "vbo/vbo_split.h"

namespace {

// An index picks its slot by its value modulo 16, so indices 3 and 19 evict each other. A vertex
// evicted this way is just copied again when it returns, which costs room but draws the same.
constexpr unsigned CACHE_SIZE = 16;
// close draws the output on reaching this count, so prims[prim_count] is a valid record whenever
// open is called.
constexpr unsigned MAX_OUT_PRIMS = 32;
// Room the walk needs in a fresh piece to make progress in every mode.
constexpr uint32_t MIN_CAPACITY = 9;

struct varying_input {
  unsigned attr;
  uint32_t size;    // bytes per element
  uint32_t offset;  // in the output vertex
  const gl_client_array_state *array;
  const GLubyte *src;        // element 0
  gl_buffer_record *mapped;  // mapped here, to unmap at the end
};

// One run over one group of primitives: set_up maps and allocates, walk sends positions through
// elt between an open and a close, and draw_output empties the buffers. There is no destructor, so
// tear_down must be called, also after a set_up that failed.
struct copy_splitter {
  copy_splitter(gl_context *c, const gl_client_array_state *const *a, vbo_draw_hook_fn d, const vbo_split_limits *l)
      : ctx(c), arrays(a), draw(d), limits(l) {}
  gl_context *ctx;
  const gl_client_array_state *const *arrays;
  vbo_draw_hook_fn draw;
  const vbo_split_limits *limits;

  varying_input varying[VBO_DRAW_INPUTS];
  unsigned varying_count = 0;
  gl_client_array_state out_arrays[VBO_DRAW_INPUTS];
  const gl_client_array_state *out_ptrs[VBO_DRAW_INPUTS];

  const GLuint *src_indices = nullptr;
  GLuint *widened = nullptr;
  gl_buffer_record *index_mapped = nullptr;
  int32_t base_vertex = 0;

  struct {
    uint32_t in, out;
  } cache[CACHE_SIZE];

  uint32_t vertex_size = 0;
  GLubyte *vertices = nullptr;
  uint32_t vertex_capacity = 0, vertex_count = 0;
  GLuint *indices = nullptr;
  uint32_t index_capacity = 0, index_count = 0;
  vbo_index_buffer out_ib{};
  vbo_prim prims[MAX_OUT_PRIMS];
  uint32_t prim_count = 0;

  void invalidate_cache() {
    for (auto &e : cache)
      e.in = 0xFFFFFFFFu;
  }

  // Without a named buffer ptr is an address; with one it is a byte offset into the mapping. A
  // buffer that is already mapped is reused and not recorded in mapped, so tear_down leaves it
  // alone. Two arrays in one buffer therefore map it once and unmap it once.
  const GLubyte *map(gl_buffer_record *obj, GLenum target, const void *ptr, gl_buffer_record **mapped) {
    if (!obj || obj->Name == 0)
      return static_cast<const GLubyte *>(ptr);
    if (!obj->Pointer) {
      ctx->Driver.MapBuffer(ctx, target, GL_READ_ONLY, obj);
      if (!obj->Pointer)
        return nullptr;
      *mapped = obj;
    }
    return static_cast<const GLubyte *>(obj->Pointer) + reinterpret_cast<uintptr_t>(ptr);
  }

  bool set_up(const vbo_index_buffer *ib) {
    invalidate_cache();
    for (unsigned i = 0; i < VBO_DRAW_INPUTS; i++) {
      const gl_client_array_state *a = arrays[i];
      out_ptrs[i] = a;
      // An array with stride 0 gives the same element to every vertex, so it is passed on as it is
      // and takes no room in the output vertex.
      if (a->Stride == 0)
        continue;
      varying_input &v = varying[varying_count++];
      v = {i, a->ElemSize, vertex_size, a, nullptr, nullptr};
      v.src = map(a->Buffer, GL_ARRAY_BUFFER, a->Ptr, &v.mapped);
      if (!v.src)
        return false;
      // Kept 4-byte aligned so that consumers read whole words.
      vertex_size += (a->ElemSize + 3) & ~3u;
    }
    const GLubyte *data = map(ib->buffer, GL_ELEMENT_ARRAY_BUFFER, ib->data, &index_mapped);
    if (!data)
      return false;
    if (ib->type == GL_UNSIGNED_INT) {
      src_indices = reinterpret_cast<const GLuint *>(data);
    } else {
      widened = static_cast<GLuint *>(std::malloc(std::max<size_t>(ib->count, 1) * sizeof(GLuint)));
      if (!widened)
        return false;
      for (uint32_t i = 0; i < ib->count; i++) {
        if (ib->type == GL_UNSIGNED_SHORT) {
          GLushort s;
          std::memcpy(&s, data + 2 * size_t{i}, 2);
          widened[i] = s;
        } else {
          widened[i] = data[i];
        }
      }
      src_indices = widened;
    }
    vertex_capacity = limits->max_vertices;
    // The product is taken in 64 bits because it can pass 32. With 32-byte vertices and 65536
    // buffer bytes the capacity drops to 2048 vertices.
    if (vertex_size && uint64_t{vertex_size} * vertex_capacity > limits->max_buffer_bytes)
      vertex_capacity = limits->max_buffer_bytes / vertex_size;
    index_capacity = std::min<uint32_t>(std::min<uint64_t>(uint64_t{ib->count} * 2 + 3, 65536), limits->max_indices);
    if (vertex_capacity < MIN_CAPACITY || index_capacity < MIN_CAPACITY) {
      _vorn_report_internal_problem(ctx, "vbo_split_by_copy: limits too small");
      return false;
    }
    vertices = static_cast<GLubyte *>(std::malloc(size_t{vertex_capacity} * std::max(vertex_size, 4u)));
    indices = static_cast<GLuint *>(std::malloc(size_t{index_capacity} * sizeof(GLuint)));
    if (!vertices || !indices)
      return false;
    for (unsigned k = 0; k < varying_count; k++) {
      const varying_input &v = varying[k];
      gl_client_array_state &o = out_arrays[v.attr];
      o = *v.array;
      o.Format = GL_RGBA;
      o.user_stride = o.Stride = GLsizei(vertex_size);
      o.Ptr = vertices + v.offset;
      o.enabled = 1;
      o.Buffer = ctx->Shared->NullBufferObj;
      o.MaxElem = vertex_capacity;
      out_ptrs[v.attr] = &o;
    }
    out_ib = {0, GL_UNSIGNED_INT, ctx->Shared->NullBufferObj, indices};
    return true;
  }

  // Copes with a set_up that stopped halfway: the pointers start null, free accepts null, and just
  // the buffers recorded as mapped here are unmapped.
  void tear_down() {
    std::free(widened);
    std::free(vertices);
    std::free(indices);
    for (unsigned k = 0; k < varying_count; k++)
      if (varying[k].mapped)
        ctx->Driver.UnmapBuffer(ctx, GL_ARRAY_BUFFER, varying[k].mapped);
    if (index_mapped)
      ctx->Driver.UnmapBuffer(ctx, GL_ELEMENT_ARRAY_BUFFER, index_mapped);
  }

  // Hands over the closed primitives and starts an empty piece. The buffers are refilled after
  // draw returns, so the hook must have finished with them by then. The cache is cleared because
  // its output numbers refer to the vertices just drawn.
  void draw_output() {
    if (prim_count) {
      out_ib.count = index_count;
      draw(ctx, out_ptrs, prims, prim_count, &out_ib, GL_TRUE, 0, vertex_count - 1);
    }
    prim_count = index_count = vertex_count = 0;
    invalidate_cache();
  }

  bool must_split() const {
    // A strip piece of odd length would start the next piece on an odd
    // triangle and flip its winding.
    const vbo_prim &open_prim = prims[prim_count];
    if (open_prim.mode == GL_TRIANGLE_STRIP && ((index_count - open_prim.start) & 1))
      return false;
    // The margin of 4 covers what can be emitted before the next test counts: a whole quad, the
    // vertex that evens out a strip, or the closing vertex of a loop.
    return vertex_count + 4 > vertex_capacity || index_count + 4 > index_capacity;
  }

  // Emits source position i; true when the output must be split.
  bool elt(uint32_t i) {
    const uint32_t v = src_indices[i];
    auto &entry = cache[v % CACHE_SIZE];
    if (entry.in != v) {
      GLubyte *dst = vertices + size_t{vertex_count} * vertex_size;
      // Added in 64 bits with sign, so a negative base vertex gives a negative position rather
      // than a wrapped one: index 2 with base -5 gives -3, which is written as zeros.
      const int64_t fetched = int64_t{v} + base_vertex;
      for (unsigned k = 0; k < varying_count; k++) {
        const varying_input &in = varying[k];
        if (fetched < 0)  // before the arrays: nothing valid to fetch
          std::memset(dst + in.offset, 0, in.size);
        else
          std::memcpy(dst + in.offset, in.src + size_t(fetched) * size_t(uint32_t(in.array->Stride)), in.size);
      }
      entry = {v, vertex_count++};
    }
    indices[index_count++] = entry.out;
    return must_split();
  }

  void open(GLenum mode, bool begin) {
    vbo_prim &p = prims[prim_count];
    std::memset(&p, 0, sizeof p);
    p.mode = mode;
    p.begin = begin;
    p.start = index_count;
    p.indexed = 1;
    p.instance_count = 1;
  }

  // Applies the same room test as must_split, so a primitive that elt cut goes on in empty
  // buffers.
  void close(bool end) {
    vbo_prim &p = prims[prim_count];
    p.end = end;
    p.count = index_count - p.start;
    prim_count++;
    if (prim_count == MAX_OUT_PRIMS || must_split_after_close())
      draw_output();
  }

  bool must_split_after_close() const { return vertex_count + 4 > vertex_capacity || index_count + 4 > index_capacity; }

  // Turns a loop into line strips. A cut steps j back by one so that the next strip starts at the
  // vertex the last one ended on. The closing line comes from emitting the first vertex again when
  // p.end is set: 5 vertices uncut go out as 0 1 2 3 4 0.
  void walk_loop(const vbo_prim &p) {
    const uint32_t s = p.start, c = p.count;
    for (uint32_t j = 0; j != c;) {
      open(GL_LINE_STRIP, j == 0 && p.begin);
      bool split = false;
      while (j != c && !split)
        split = elt(s + j++);
      if (j == c) {
        if (p.end)
          elt(s);
        close(p.end);
      } else {
        close(false);
        j--;
      }
    }
  }

  // A piece opens with the centre and the vertex before j. After a cut at j = 6 the next piece
  // holds 0, 5, 6 and on, so it starts with triangle 0-5-6.
  void walk_fan(const vbo_prim &p) {
    const uint32_t s = p.start, c = p.count;
    for (uint32_t j = 2; j != c;) {
      open(p.mode, j == 2 && p.begin);
      elt(s);
      bool split = elt(s + j - 1);
      while (j != c && !split)
        split = elt(s + j++);
      // The next piece resumes with the last vertex emitted: no step back,
      // which would draw one triangle twice.
      close(j == c && p.end);
    }
  }

  // c must be first plus a multiple of increment, or j would step past it and the loop would not
  // stop. After a cut, first - increment vertices are repeated: a triangle strip cut at j = 6
  // resumes at 4 with triangle 4-5-6, an even one.
  void walk_steps(const vbo_prim &p, uint32_t c, uint32_t first, uint32_t increment) {
    const uint32_t s = p.start;
    for (uint32_t j = 0; j != c;) {
      open(p.mode, j == 0 && p.begin);
      bool split = false;
      for (uint32_t k = 0; k < first; k++)
        split = elt(s + j++);
      while (j != c && !split)
        for (uint32_t k = 0; k < increment; k++)
          split = elt(s + j++);
      close(j == c && p.end);
      if (j != c)
        j -= first - increment;
    }
  }

  // Malformed primitives are trimmed to whole steps, or dropped, so that
  // every walk ends at its count.
  void walk(const vbo_prim &p) {
    uint32_t first, increment;
    if (vbo_split_mode_steps(p.mode, &first, &increment)) {
      if (p.count < first)
        return;
      walk_steps(p, p.count - (p.count - first) % increment, first, increment);
    } else if (p.mode == GL_LINE_LOOP) {
      if (p.count >= 2)
        walk_loop(p);
    } else if (p.count >= 3) {
      walk_fan(p);
    }
  }
};

// The primitives [first, last) share one base vertex.
bool split_group(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims, GLuint first,
                 GLuint last, const vbo_index_buffer *ib, vbo_draw_hook_fn draw, const vbo_split_limits *limits) {
  copy_splitter s(ctx, arrays, draw, limits);
  // The cache key leaves out the base vertex, so one splitter can serve a single base only.
  s.base_vertex = prims[first].base_vertex;
  const bool ready = s.set_up(ib);
  if (ready) {
    for (GLuint i = first; i < last; i++) {
      // Positions past the index list are not walked.
      if (uint64_t{prims[i].start} + prims[i].count <= ib->count)
        s.walk(prims[i]);
    }
    s.draw_output();
  }
  s.tear_down();
  return ready;
}

}  // namespace

// Only neighbours with equal base vertices share a group: bases 0, 0, 5, 0 make three groups,
// which keeps the draw order. A group that fails raises the error and ends the call, with the
// earlier groups already drawn.
void vbo_split_by_copy(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims,
                       GLuint nr_prims, const vbo_index_buffer *ib, vbo_draw_hook_fn draw,
                       const vbo_split_limits *limits) {
  for (GLuint first = 0; first < nr_prims;) {
    GLuint last = first + 1;
    while (last < nr_prims && prims[last].base_vertex == prims[first].base_vertex)
      last++;
    if (!split_group(ctx, arrays, prims, first, last, ib, draw, limits)) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glDraw (draw splitting)");
      return;
    }
    first = last;
  }
}
