// Parameter lists: creation, growth, copying and merging.
#include "program/prog_parameter.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "main/imports.h"

namespace {

constexpr size_t VALUE_ALIGNMENT = 16;

void free_entry_names(prog_param_list *list) {
  for (uint32_t i = 0; i < list->NumParameters; ++i) {
    std::free(list->Parameters[i].Name);
    list->Parameters[i].Name = nullptr;
  }
}

// Grows both arrays to capacity slots; on failure the list is emptied.
bool grow(prog_param_list *list, uint32_t capacity) {
  auto *entries = static_cast<prog_param_entry *>(std::calloc(capacity, sizeof(prog_param_entry)));
  auto *values = static_cast<float(*)[4]>(_vorn_alloc_aligned(capacity * sizeof(float[4]), VALUE_ALIGNMENT));
  if (!entries || !values) {
    std::free(entries);
    _vorn_free_block(values);
    free_entry_names(list);
    std::free(list->Parameters);
    _vorn_free_block(list->ParameterValues);
    list->Parameters = nullptr;
    list->ParameterValues = nullptr;
    list->NumParameters = 0;
    list->Capacity = 0;
    return false;
  }
  if (list->NumParameters) {
    std::memcpy(entries, list->Parameters, list->NumParameters * sizeof(prog_param_entry));
    std::memcpy(values, list->ParameterValues, list->NumParameters * sizeof(float[4]));
  }
  std::free(list->Parameters);
  _vorn_free_block(list->ParameterValues);
  list->Parameters = entries;
  list->ParameterValues = values;
  list->Capacity = capacity;
  return true;
}

// Appends one slot carrying entry's file, name, type, values, tokens, flags
// and size.
bool append_slot(prog_param_list *list, const prog_param_entry &entry, const float *values) {
  const int32_t index = _vorn_add_parameter(list, entry.File, entry.Name, 4, entry.DataType, values, nullptr, 0);
  if (index < 0)
    return false;
  prog_param_entry &added = list->Parameters[index];
  added.Size = entry.Size;
  added.Flags = entry.Flags;
  std::memcpy(added.StateTokens, entry.StateTokens, sizeof added.StateTokens);
  return true;
}

}  // namespace

prog_param_list *_vorn_create_parameter_list() {
  return static_cast<prog_param_list *>(std::calloc(1, sizeof(prog_param_list)));
}

void _vorn_destroy_parameter_list(prog_param_list *list) {
  if (!list)
    return;
  free_entry_names(list);
  std::free(list->Parameters);
  _vorn_free_block(list->ParameterValues);
  std::free(list);
}

int32_t _vorn_add_parameter(prog_param_list *list, prog_reg_file file, const char *name, uint32_t size,
                            GLenum data_type, const float *values, const int32_t *state_tokens, uint32_t flags) {
  assert(size > 0);
  const uint32_t slots = (size + 3) / 4;
  const uint32_t first = list->NumParameters;
  if (list->Capacity < first + slots && !grow(list, list->Capacity + 4 * slots))
    return -1;
  list->NumParameters = first + slots;
  for (uint32_t k = 0; k < slots; ++k) {
    prog_param_entry &entry = list->Parameters[first + k];
    entry = prog_param_entry{};
    entry.Name = _vorn_duplicate_string(name);
    entry.File = file;
    entry.DataType = data_type;
    entry.Size = size - 4 * k;
    entry.Flags = flags;
    float *slot = list->ParameterValues[first + k];
    if (values) {
      std::memcpy(slot, values + 4 * k, sizeof(float[4]));
      entry.Initialized = 1;
    } else {
      std::memset(slot, 0, sizeof(float[4]));
    }
  }
  if (state_tokens)
    std::memcpy(list->Parameters[first].StateTokens, state_tokens, sizeof(int32_t[STATE_LENGTH]));
  return static_cast<int32_t>(first);
}

prog_param_list *_vorn_copy_parameter_list(const prog_param_list *list) {
  prog_param_list *copy = _vorn_create_parameter_list();
  if (!copy)
    return nullptr;
  for (uint32_t i = 0; i < list->NumParameters; ++i) {
    const prog_param_entry &entry = list->Parameters[i];
    const uint32_t size = entry.Size < 4 ? entry.Size : 4;
    const int32_t index = _vorn_add_parameter(copy, entry.File, entry.Name, size ? size : 1, entry.DataType,
                                              list->ParameterValues[i], nullptr, 0);
    if (index < 0)
      break;
    prog_param_entry &added = copy->Parameters[index];
    added.Flags = entry.Flags;
    if (entry.File == PROGRAM_STATE_VAR)
      std::memcpy(added.StateTokens, entry.StateTokens, sizeof added.StateTokens);
    else
      added.Size = entry.Size;
  }
  copy->StateFlags = list->StateFlags;
  return copy;
}

prog_param_list *_vorn_merge_parameter_lists(const prog_param_list *a, const prog_param_list *b) {
  if (!a)
    return b ? _vorn_copy_parameter_list(b) : nullptr;
  prog_param_list *merged = _vorn_copy_parameter_list(a);
  if (!merged || !b)
    return merged;
  for (uint32_t i = 0; i < b->NumParameters; ++i)
    if (!append_slot(merged, b->Parameters[i], b->ParameterValues[i]))
      break;
  return merged;
}

int32_t _vorn_find_parameter_index(const prog_param_list *list, int32_t length, const char *name) {
  if (!list || !name)
    return -1;
  const size_t n = length < 0 ? strlen(name) : static_cast<size_t>(length);
  for (uint32_t i = 0; i < list->NumParameters; i++) {
    const char *entry = list->Parameters[i].Name;
    if (entry && strlen(entry) == n && strncmp(entry, name, n) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}
