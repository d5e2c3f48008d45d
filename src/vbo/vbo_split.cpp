// Draw splitting for consumers with fixed limits: a draw whose vertex range
// or index list is too large is redrawn in pieces, cut in place where the
// vertices can stay where they are, else copied into compact buffers.
#include "vbo/vbo_split.h"

bool vbo_split_mode_steps(GLenum mode, uint32_t *first, uint32_t *increment) {
  struct steps {
    GLenum mode;
    uint32_t first, increment;
  };
  static constexpr steps table[] = {
      {GL_POINTS, 1, 1},         {GL_LINES, 2, 2}, {GL_LINE_STRIP, 2, 1}, {GL_TRIANGLES, 3, 3},
      {GL_TRIANGLE_STRIP, 3, 1}, {GL_QUADS, 4, 4}, {GL_QUAD_STRIP, 4, 2},
  };
  for (const steps &s : table) {
    if (s.mode == mode) {
      *first = s.first;
      *increment = s.increment;
      return true;
    }
  }
  *first = 0;
  *increment = 1;
  return false;
}

void vbo_split_prims(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims,
                     GLuint nr_prims, const vbo_index_buffer *ib, GLuint min_index, GLuint max_index,
                     vbo_draw_hook_fn draw, const vbo_split_limits *limits) {
  const bool range_too_large = max_index - min_index >= limits->max_vertices;
  if (ib) {
    if (range_too_large)
      vbo_split_by_copy(ctx, arrays, prims, nr_prims, ib, draw, limits);
    else if (ib->count > limits->max_indices)
      vbo_split_in_place(ctx, arrays, prims, nr_prims, ib, min_index, max_index, draw, limits);
  } else if (range_too_large) {
    vbo_split_in_place(ctx, arrays, prims, nr_prims, ib, min_index, max_index, draw, limits);
  }
}
