// The two draw splitters behind vbo_split_prims.
#ifndef VORN_VBO_VBO_SPLIT_H
#define VORN_VBO_VBO_SPLIT_H

#include "vbo/vbo.h"

// Whether a mode can be cut at vertex boundaries, with its first-piece
// size and the increment of each further primitive.
bool vbo_split_mode_steps(GLenum mode, uint32_t *first, uint32_t *increment);

void vbo_split_in_place(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims,
                        GLuint nr_prims, const vbo_index_buffer *ib, GLuint min_index, GLuint max_index,
                        vbo_draw_hook_fn draw, const vbo_split_limits *limits);
void vbo_split_by_copy(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims,
                       GLuint nr_prims, const vbo_index_buffer *ib, vbo_draw_hook_fn draw,
                       const vbo_split_limits *limits);

#endif
