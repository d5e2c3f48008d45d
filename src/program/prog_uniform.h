// The active uniforms of a linked GLSL program, by name, each with its
// parameter position in every stage's program.
#ifndef VORN_PROGRAM_PROG_UNIFORM_H
#define VORN_PROGRAM_PROG_UNIFORM_H

#include <cstdint>

#include "vorn_gl/vorn_gl.h"

struct glsl_type;

struct prog_uniform_slot {
  char *Name;         // owned
  int32_t VertexPos;  // first parameter position in that stage, -1 when unused
  int32_t FragmentPos;
  int32_t GeometryPos;
  uint8_t Initialized;
  const glsl_type *Type;
};

struct prog_uniform_table {
  uint32_t Capacity;
  uint32_t Count;
  prog_uniform_slot *Uniforms;  // owned, Capacity entries
};

// Index of the uniform called `name`, -1 when none (or no table).
int32_t _vorn_find_uniform_slot(const prog_uniform_table *table, const char *name);
// Length of the longest name; 0 for no table.
uint32_t _vorn_max_uniform_name_length(const prog_uniform_table *table);
// Frees the names, the slots and the table; null is ignored.
void _vorn_destroy_uniform_table(prog_uniform_table *table);
// An empty table (no slots allocated); null when out of memory.
prog_uniform_table *_vorn_create_uniform_table();
// Records that `name` sits at `param_index` in the `target` stage's program,
// appending the uniform when new. Null when the stage's position was already
// set (nothing changes) or on allocation failure (the table is then empty).
prog_uniform_slot *_vorn_append_uniform(prog_uniform_table *table, const char *name, GLenum target,
                                        int32_t param_index);
// Index, name and the three stage positions per uniform, to stderr.
void _vorn_dump_uniform_table(const prog_uniform_table *table);

#endif
