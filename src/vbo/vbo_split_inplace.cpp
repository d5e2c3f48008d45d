// In-place splitting: the primitive list, or a single primitive, is cut at
// vertex boundaries into draws that each cover at most the limit; no vertex
// is copied. Modes that cannot be cut go to the copy splitter.
#include <cstdlib>
#include <cstring>

#include "main/bufferobj.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "vbo/vbo_split.h"

namespace {

constexpr unsigned MAX_QUEUED = 31;

// Queues primitives and pieces while the span from min_start to max_end stays within limit; flush
// then draws them together. Positions count indices when ib is set and vertices otherwise, which
// is why the constructor picks the limit by ib.
struct in_place_splitter {
  in_place_splitter(gl_context *c, const gl_client_array_state *const *a, const vbo_index_buffer *i, vbo_draw_hook_fn d,
                    const vbo_split_limits *l)
      : ctx(c), arrays(a), ib(i), draw(d), limits(l), limit(i ? l->max_indices : l->max_vertices) {}
  gl_context *ctx;
  const gl_client_array_state *const *arrays;
  const vbo_index_buffer *ib;
  vbo_draw_hook_fn draw;
  const vbo_split_limits *limits;
  uint32_t limit;
  vbo_prim queue[MAX_QUEUED + 1];
  uint32_t queued = 0;
  uint32_t min_start = 0xFFFFFFFFu;
  uint32_t max_end = 0;

  // How many positions from p.start on can join the queue with the span kept within limit. With
  // limit 100 and 40 to 79 queued, a start of 80 gives 40 + 100 - 80 = 60, and a start of 140
  // gives 0. An empty queue gives the full limit.
  uint32_t room(const vbo_prim &p) const {
    const int64_t start = p.start;
    if (start - int64_t{min_start} >= int64_t{limit} || int64_t{max_end} - start >= int64_t{limit})
      return 0;
    const int64_t lowest = start < int64_t{min_start} ? start : int64_t{min_start};
    const int64_t r = lowest + limit - start;
    return r < 0 ? 0 : r > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(r);
  }

  void flush() {
    if (queued == 0)
      return;
    vbo_index_buffer piece_ib;
    const vbo_index_buffer *use_ib = nullptr;
    if (ib) {
      const uint32_t index_size = ib->type == GL_UNSIGNED_INT ? 4 : ib->type == GL_UNSIGNED_SHORT ? 2 : 1;
      piece_ib = *ib;
      // The draw sees just its own window of the index list, so data moves forward and the starts
      // are rebased: with min_start 300 and 16-bit indices, data advances 600 bytes and a start of
      // 320 becomes 20.
      piece_ib.count = max_end - min_start + 1;
      piece_ib.data = static_cast<const GLubyte *>(ib->data) + size_t{min_start} * index_size;
      for (uint32_t i = 0; i < queued; i++)
        queue[i].start -= min_start;
      use_ib = &piece_ib;
    }
    draw(ctx, arrays, queue, queued, use_ib, ib ? GL_FALSE : GL_TRUE, min_start, max_end);
    queued = 0;
    min_start = 0xFFFFFFFFu;
    max_end = 0;
  }

  // May flush and so reset the span, so callers must widen after taking the record, not before.
  vbo_prim *next_record() {
    if (queued == MAX_QUEUED)
      flush();
    vbo_prim *p = &queue[queued++];
    std::memset(p, 0, sizeof *p);
    return p;
  }

  void widen(uint32_t start, uint32_t count) {
    if (start < min_start)
      min_start = start;
    const uint32_t end = start + count - 1;
    if (end > max_end)
      max_end = end;
  }

  void cut(const vbo_prim &p, uint32_t count, uint32_t first, uint32_t increment) {
    uint32_t r = room(p);
    // With room for 3, n would start at 3, fall to 2 for the winding and leave j where it was, so
    // the loop would not advance.
    if (p.mode == GL_TRIANGLE_STRIP && r < 4) {  // no even-length piece fits
      flush();
      r = room(p);
    }
    for (uint32_t j = 0; j < count;) {
      const uint32_t remaining = count - j;
      uint32_t n = r < remaining ? r : remaining;
      n -= (n - first) % increment;
      // The next strip piece must start on an even triangle to keep its winding.
      if (p.mode == GL_TRIANGLE_STRIP && n < remaining && ((n - (first - increment)) & 1))
        n--;
      vbo_prim *piece = next_record();
      piece->mode = p.mode;
      piece->start = p.start + j;
      piece->count = n;
      piece->begin = j == 0 && p.begin;
      piece->end = n == remaining && p.end;
      piece->indexed = p.indexed;
      piece->base_vertex = p.base_vertex;
      piece->instance_count = p.instance_count;
      widen(piece->start, n);
      if (n == remaining)
        break;
      // Steps back over the vertices that neighbouring pieces share. A triangle strip of 20 with
      // limit 10 is cut into 0-9, 8-17 and 16-19, which give 8 + 8 + 2 = 18 triangles.
      j += n - (first - increment);
      flush();
      vbo_prim rest = p;
      rest.start = p.start + j;
      r = room(rest);
    }
  }

  // A primitive that cannot be cut, drawn alone through the copy splitter.
  void copy_alone(const vbo_prim &p, uint32_t count) {
    // What is queued goes out first to keep the draw order.
    flush();
    if (ib) {
      vbo_split_by_copy(ctx, arrays, &p, 1, ib, draw, limits);
      return;
    }
    // The copy splitter reads an index list, so a plain vertex range is spelled out as one: start
    // 7 and count 3 give 7, 8, 9, and the new primitive starts at 0.
    GLuint *indices = static_cast<GLuint *>(std::malloc(size_t{count} * sizeof(GLuint)));
    if (!indices) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glDraw (draw splitting)");
      return;
    }
    for (uint32_t i = 0; i < count; i++)
      indices[i] = p.start + i;
    const vbo_index_buffer list = {count, GL_UNSIGNED_INT, ctx->Shared->NullBufferObj, indices};
    vbo_prim single = p;
    single.indexed = 1;
    single.start = 0;
    single.count = count;
    vbo_split_by_copy(ctx, arrays, &single, 1, &list, draw, limits);
    std::free(indices);
  }

  void split(const vbo_prim &p) {
    uint32_t first, increment;
    const bool cuttable = vbo_split_mode_steps(p.mode, &first, &increment);
    if (p.count < first)
      return;
    const uint32_t count = p.count - (p.count - first) % increment;
    uint32_t r = room(p);
    // An uncuttable primitive gets an empty queue before the copy path is taken, while a cuttable
    // one needs room for its first step alone. cut relies on that room, as n - first would
    // otherwise wrap below zero.
    if ((!cuttable && r < count) || (cuttable && r < first)) {
      flush();
      r = room(p);
    }
    if (r >= count) {
      vbo_prim *whole = next_record();
      *whole = p;
      widen(p.start, p.count);
    } else if (cuttable) {
      cut(p, count, first, increment);
    } else {
      copy_alone(p, count);
    }
  }
};

}  // namespace

void vbo_split_in_place(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims,
                        GLuint nr_prims, const vbo_index_buffer *ib, GLuint, GLuint, vbo_draw_hook_fn draw,
                        const vbo_split_limits *limits) {
  in_place_splitter s(ctx, arrays, ib, draw, limits);
  // Below a quad no piece of every mode can be formed.
  if (s.limit < 4) {
    _vorn_report_internal_problem(ctx, "vbo_split_in_place: limit %u too small", s.limit);
    return;
  }
  for (GLuint i = 0; i < nr_prims; i++)
    s.split(prims[i]);
  // Draws what is still queued; without it the last pieces would be lost.
  s.flush();
}
