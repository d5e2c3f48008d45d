#include "program/prog_uniform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

void _vorn_destroy_uniform_table(prog_uniform_table *table) {
  if (!table)
    return;
  for (uint32_t i = 0; i < table->Count; i++)
    std::free(table->Uniforms[i].Name);
  std::free(table->Uniforms);
  std::free(table);
}
