/*
 * Merges the parameter positions a uniform has in the vertex, fragment and geometry programs into
 * one slot, matched by exact name. Appending searches first, so a name met in three stages still
 * takes one slot, with its three positions filled in turn. Slots sit in one array that grows by
 * four, and an index stays valid while slots are only added.
 */
#include "program/prog_uniform.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/imports.h"

int32_t _vorn_find_uniform_slot(const prog_uniform_table *table, const char *name) {
  if (!table)
    return -1;
  for (uint32_t i = 0; i < table->Count; i++)
    if (std::strcmp(table->Uniforms[i].Name, name) == 0)
      return static_cast<int32_t>(i);
  return -1;
}

uint32_t _vorn_max_uniform_name_length(const prog_uniform_table *table) {
  size_t longest = 0;
  if (table)
    for (uint32_t i = 0; i < table->Count; i++)
      longest = std::max(longest, std::strlen(table->Uniforms[i].Name));
  return static_cast<uint32_t>(longest);
}

namespace {

// Keeps the table struct itself, so a caller's pointer stays usable after a failed growth and the
// next append starts again from capacity 0.
void empty_table(prog_uniform_table *table) {
  for (uint32_t i = 0; i < table->Count; i++)
    std::free(table->Uniforms[i].Name);
  std::free(table->Uniforms);
  table->Uniforms = nullptr;
  table->Count = 0;
  table->Capacity = 0;
}

int32_t *stage_position(prog_uniform_slot &slot, GLenum target) {
  switch (target) {
  case GL_VERTEX_PROGRAM_ARB: return &slot.VertexPos;
  case GL_FRAGMENT_PROGRAM_ARB: return &slot.FragmentPos;
  case GL_GEOMETRY_PROGRAM_NV: return &slot.GeometryPos;
  default: return nullptr;
  }
}

}  // namespace

void _vorn_destroy_uniform_table(prog_uniform_table *table) {
  if (!table)
    return;
  empty_table(table);
  std::free(table);
}

prog_uniform_table *_vorn_create_uniform_table() {
  return static_cast<prog_uniform_table *>(std::calloc(1, sizeof(prog_uniform_table)));
}

prog_uniform_slot *_vorn_append_uniform(prog_uniform_table *table, const char *name, GLenum target,
                                        int32_t param_index) {
  assert(target == GL_VERTEX_PROGRAM_ARB || target == GL_FRAGMENT_PROGRAM_ARB || target == GL_GEOMETRY_PROGRAM_NV);
  if (!table || !name)
    return nullptr;
  int32_t index = _vorn_find_uniform_slot(table, name);
  if (index < 0) {
    if (table->Count + 1 > table->Capacity) {
      if (table->Capacity > UINT32_MAX - 4) {
        empty_table(table);
        return nullptr;
      }
      // Capacities run 0, 4, 8, so the fifth uniform moves the array; the test above keeps this
      // sum from wrapping.
      const uint32_t capacity = table->Capacity + 4;
      // The new array is made before the old one goes, so that a failure
      // still finds the names to free in the old one.
      auto *grown =
          static_cast<prog_uniform_slot *>(std::malloc(static_cast<size_t>(capacity) * sizeof(prog_uniform_slot)));
      if (!grown) {
        empty_table(table);
        return nullptr;
      }
      if (table->Count)
        std::memcpy(grown, table->Uniforms, table->Count * sizeof(prog_uniform_slot));
      std::free(table->Uniforms);
      table->Uniforms = grown;
      table->Capacity = capacity;
    }
    char *copy = strdup(name);
    if (!copy)
      return nullptr;
    // All three positions start at -1, so the check below passes for a new uniform, and a stage
    // that lacks it stays marked unused.
    table->Uniforms[table->Count] = prog_uniform_slot{copy, -1, -1, -1, 0, nullptr};
    index = static_cast<int32_t>(table->Count++);
  }
  prog_uniform_slot &slot = table->Uniforms[index];
  int32_t *position = stage_position(slot, target);
  if (!position || *position != -1)
    return nullptr;
  *position = param_index;
  // Points into Uniforms, so a later append that grows the array leaves it dangling; the index
  // survives such a move.
  return &slot;
}

void _vorn_dump_uniform_table(const prog_uniform_table *table) {
  fprintf(stderr, "Uniform list %p:\n", static_cast<const void *>(table));
  if (!table)
    return;
  for (uint32_t i = 0; i < table->Count; i++) {
    const prog_uniform_slot &u = table->Uniforms[i];
    fprintf(stderr, "%u: %s %d %d %d\n", i, u.Name, u.VertexPos, u.FragmentPos, u.GeometryPos);
  }
}
