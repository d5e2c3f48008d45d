// Parameter lists: creation, growth, copying and merging.
#include "program/prog_parameter.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "util/imports.h"
#include "program/prog_statevars.h"

namespace {

// One slot is four floats, exactly 16 bytes, so with an aligned base every slot starts on an
// aligned address too.
constexpr size_t VALUE_ALIGNMENT = 16;

// Resets each pointer after freeing it, so a second pass over the same entries finds null. The
// arrays themselves stay with the caller.
void free_entry_names(prog_param_list *list) {
  for (uint32_t i = 0; i < list->NumParameters; ++i) {
    std::free(list->Parameters[i].Name);
    list->Parameters[i].Name = nullptr;
  }
}

// Grows both arrays to capacity slots; on failure the list is emptied.
bool grow(prog_param_list *list, uint64_t wanted) {
  // The cast can truncate, but a request above UINT32_MAX skips both allocations and falls into
  // the failure branch, so the truncated number is not used.
  const auto capacity = static_cast<uint32_t>(wanted);
  prog_param_entry *entries = nullptr;
  float(*values)[4] = nullptr;
  if (wanted <= UINT32_MAX) {
    entries = static_cast<prog_param_entry *>(std::calloc(capacity, sizeof(prog_param_entry)));
    values = static_cast<float(*)[4]>(_vorn_alloc_aligned(size_t{capacity} * sizeof(float[4]), VALUE_ALIGNMENT));
  }
  // Either allocation may have failed alone, so whatever was obtained is released before the list
  // is emptied. Indexes handed out earlier are invalid after this.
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
  // An empty list may have null arrays, which memcpy must not receive even for zero bytes. The
  // entry copy carries the Name pointers over, so the old array is freed below without freeing the
  // names.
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
  // Passing 4 instead of entry.Size takes exactly one slot and reads four floats. An entry of Size
  // 16 would otherwise append four slots and read past its own row; the real Size is put back
  // afterwards.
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

// Zeroed memory is already a valid empty list: null arrays, no capacity, and the first add grows
// it. Returns null when the allocation fails.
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

// Appends one slot per started group of four floats and returns the index of the first, or -1 if
// growing failed, which also empties the list. Size 9 takes three slots whose Size fields read 9,
// 5 and 1.
int32_t _vorn_add_parameter(prog_param_list *list, prog_reg_file file, const char *name, uint32_t size,
                            GLenum data_type, const float *values, const int32_t *state_tokens, uint32_t flags) {
  assert(size > 0);
  // The sum is done in 64 bits because adding 3 to a size near UINT32_MAX would wrap to a tiny
  // slot count.
  const auto slots = static_cast<uint32_t>((uint64_t{size} + 3) / 4);
  const uint32_t first = list->NumParameters;
  // Growing by four times the request leaves room for later adds: size 16 on an empty list needs 4
  // slots and gets 16. Growth replaces both arrays, so entry and value pointers taken before this
  // call become stale.
  if (uint64_t{list->Capacity} < uint64_t{first} + slots && !grow(list, list->Capacity + 4 * uint64_t{slots}))
    return -1;
  list->NumParameters = first + slots;
  for (uint32_t k = 0; k < slots; ++k) {
    prog_param_entry &entry = list->Parameters[first + k];
    entry = prog_param_entry{};
    // Every slot of a multi-slot parameter owns a string of its own, so the names can be freed
    // slot by slot.
    entry.Name = _vorn_duplicate_string(name);
    entry.File = file;
    entry.DataType = data_type;
    entry.Size = size - 4 * k;
    entry.Flags = flags;
    float *slot = list->ParameterValues[first + k];
    if (values) {
      // Whole slots are copied whatever the size, so values must hold size rounded up to a
      // multiple of four; a scalar still needs four readable floats.
      std::memcpy(slot, values + 4 * k, sizeof(float[4]));
      entry.Initialized = 1;
    } else {
      std::memset(slot, 0, sizeof(float[4]));
    }
  }
  // Only the first slot carries the tokens; the following ones keep zeros.
  if (state_tokens)
    std::memcpy(list->Parameters[first].StateTokens, state_tokens, sizeof(int32_t[STATE_LENGTH]));
  return static_cast<int32_t>(first);
}

prog_param_list *_vorn_create_parameter_list_with_capacity(uint32_t n) {
  prog_param_list *list = _vorn_create_parameter_list();
  // With n of 0 the list keeps null arrays, because calloc may return null for zero elements and
  // that would look like a failure.
  if (!list || n == 0)
    return list;
  list->Parameters = static_cast<prog_param_entry *>(std::calloc(n, sizeof(prog_param_entry)));
  list->ParameterValues = static_cast<float(*)[4]>(_vorn_alloc_aligned(size_t{n} * sizeof(float[4]), VALUE_ALIGNMENT));
  // NumParameters is still 0 here, so the destroy call does not walk an entry array that may be
  // null.
  if (!list->Parameters || !list->ParameterValues) {
    _vorn_destroy_parameter_list(list);
    return nullptr;
  }
  list->Capacity = n;
  return list;
}

// All STATE_LENGTH tokens must agree for reuse. The search is linear, and the name string is built
// only when it misses.
int32_t _vorn_add_state_parameter(prog_param_list *list, const int32_t state_tokens[STATE_LENGTH]) {
  for (uint32_t i = 0; i < list->NumParameters; ++i)
    if (std::memcmp(list->Parameters[i].StateTokens, state_tokens, sizeof(int32_t[STATE_LENGTH])) == 0)
      return static_cast<int32_t>(i);
  char *name = _vorn_state_token_string(state_tokens);
  const int32_t index = _vorn_add_parameter(list, PROGRAM_STATE_VAR, name, 4, GL_NONE, nullptr, state_tokens, 0);
  std::free(name);
  // A failed add must not mark state as used, so the flags are merged only once the entry is in
  // the list.
  if (index >= 0)
    list->StateFlags |= make_state_flags(state_tokens);
  return index;
}

// Without swizzle the values must match the slot's leading components in order. With it, a
// component may be found anywhere in the slot: {2, 1} against {1, 2} matches with selectors y, x,
// x, x.
bool _vorn_lookup_parameter_constant(const prog_param_list *list, const float values[4], uint32_t size, int32_t *index,
                                     uint32_t *swizzle) {
  assert(size >= 1 && size <= 4);
  *index = -1;
  if (!list)
    return false;
  for (uint32_t i = 0; i < list->NumParameters; ++i) {
    const prog_param_entry &entry = list->Parameters[i];
    if (entry.File != PROGRAM_CONST)
      continue;
    const float *slot = list->ParameterValues[i];
    // Limits the swizzled search to components in use. Unused ones may be overwritten later when a
    // scalar is packed there, so a match on them would not last.
    const uint32_t have = entry.Size < 4 ? entry.Size : 4;
    if (!swizzle) {
      if (std::equal(values, values + size, slot)) {
        *index = static_cast<int32_t>(i);
        return true;
      }
      continue;
    }
    if (size == 1) {
      for (uint32_t j = 0; j < have; ++j)
        if (slot[j] == values[0]) {
          *index = static_cast<int32_t>(i);
          *swizzle = SWIZZLE_REPLICATE(j);
          return true;
        }
      continue;
    }
    if (entry.Size < size)
      continue;
    uint32_t sel[4];
    bool all = true;
    for (uint32_t k = 0; k < size && all; ++k) {
      // The same position is tried first, so {1, 1} against {1, 1} yields x, y and not x, x.
      if (slot[k] == values[k]) {
        sel[k] = k;
        continue;
      }
      all = false;
      for (uint32_t j = 0; j < have; ++j)
        if (slot[j] == values[k]) {
          sel[k] = j;
          all = true;
          break;
        }
    }
    if (!all)
      continue;
    // Unrequested components repeat the last selector, so a two-component match at x, y reads as
    // x, y, y, y.
    for (uint32_t k = size; k < 4; ++k)
      sel[k] = sel[size - 1];
    *index = static_cast<int32_t>(i);
    *swizzle = MAKE_SWIZZLE4(sel[0], sel[1], sel[2], sel[3]);
    return true;
  }
  return false;
}

// Tries reuse, then packing, then a new slot. A null swizzle goes straight to a new slot, since
// the caller could not learn which components to read.
int32_t _vorn_add_anonymous_constant(prog_param_list *list, const float values[4], uint32_t size, uint32_t *swizzle) {
  if (swizzle) {
    int32_t found;
    if (_vorn_lookup_parameter_constant(list, values, size, &found, swizzle))
      return found;
    if (size == 1)
      for (uint32_t i = 0; i < list->NumParameters; ++i) {
        prog_param_entry &entry = list->Parameters[i];
        if (entry.File != PROGRAM_CONST || entry.Size >= 4)
          continue;
        // With {3, 4} and Size 2, a new 5 lands in z, the swizzle becomes z everywhere and Size
        // becomes 3. The selector has to be taken before Size is raised.
        list->ParameterValues[i][entry.Size] = values[0];
        *swizzle = SWIZZLE_REPLICATE(entry.Size);
        entry.Size += 1;
        return static_cast<int32_t>(i);
      }
  }
  const int32_t index = _vorn_add_parameter(list, PROGRAM_CONST, nullptr, size, 0, values, nullptr, 0);
  if (swizzle && index >= 0)
    *swizzle = size == 1 ? SWIZZLE_XXXX : SWIZZLE_NOOP;
  return index;
}

// Does not search first, so adding a name twice gives two entries, and lookups by name return the
// earlier one.
int32_t _vorn_add_labelled_parameter(prog_param_list *list, const char *name, const float values[4]) {
  return _vorn_add_parameter(list, PROGRAM_NAMED, name, 4, GL_NONE, values, nullptr, 0);
}

int32_t _vorn_add_labelled_constant(prog_param_list *list, const char *name, const float values[4], uint32_t size) {
  for (uint32_t i = 0; i < list->NumParameters; ++i) {
    const char *entry = list->Parameters[i].Name;
    // Name and all four floats must agree, even when size is smaller, so values must hold four.
    // One name with different values gets separate entries, and a null name is appended each time.
    if (entry && name && std::strcmp(entry, name) == 0 && std::equal(values, values + 4, list->ParameterValues[i]))
      return static_cast<int32_t>(i);
  }
  return _vorn_add_parameter(list, PROGRAM_CONST, name, size, GL_NONE, values, nullptr, 0);
}

// A varying is identified by its name alone; on a match the stored size, type and flags stay and
// the arguments are ignored.
int32_t _vorn_add_varying_parameter(prog_param_list *list, const char *name, uint32_t size, GLenum data_type,
                                    uint32_t flags) {
  for (uint32_t i = 0; i < list->NumParameters; ++i) {
    const prog_param_entry &entry = list->Parameters[i];
    if (entry.File == PROGRAM_VARYING && entry.Name && name && std::strcmp(entry.Name, name) == 0)
      return static_cast<int32_t>(i);
  }
  return _vorn_add_parameter(list, PROGRAM_VARYING, name, size, data_type, nullptr, nullptr, flags);
}

int32_t _vorn_add_input_attribute_parameter(prog_param_list *list, const char *name, int32_t size, GLenum data_type,
                                            int32_t attribute) {
  const int32_t found = _vorn_find_parameter_index(list, -1, name);
  if (found >= 0) {
    // StateTokens[0] holds the attribute number for inputs, and rebinding changes nothing else in
    // the entry.
    list->Parameters[found].StateTokens[0] = attribute < 0 ? found : attribute;
    return found;
  }
  const int32_t tokens[STATE_LENGTH] = {attribute, 0, 0, 0, 0};
  return _vorn_add_parameter(list, PROGRAM_INPUT, name, size < 0 ? 4 : static_cast<uint32_t>(size), data_type, nullptr,
                             tokens, 0);
}

// The result points into the list's own value array, so it lasts only until the list grows or is
// destroyed.
float *_vorn_find_parameter_values(const prog_param_list *list, int32_t length, const char *name) {
  const int32_t index = _vorn_find_parameter_index(list, length, name);
  return index < 0 ? nullptr : list->ParameterValues[index];
}

uint32_t _vorn_max_parameter_name_length(const prog_param_list *list, prog_reg_file file) {
  size_t longest = 0;
  for (uint32_t i = 0; list && i < list->NumParameters; ++i)
    if (list->Parameters[i].File == file && list->Parameters[i].Name)
      longest = std::max(longest, std::strlen(list->Parameters[i].Name));
  return static_cast<uint32_t>(longest);
}

// Counts slots, not declarations: a 16-float uniform adds 4. A null list gives 0.
uint32_t _vorn_count_parameters_in_file(const prog_param_list *list, prog_reg_file file) {
  uint32_t count = 0;
  for (uint32_t i = 0; list && i < list->NumParameters; ++i)
    count += list->Parameters[i].File == file;
  return count;
}

prog_param_list *_vorn_copy_parameter_list(const prog_param_list *list) {
  prog_param_list *copy = _vorn_create_parameter_list();
  if (!copy)
    return nullptr;
  for (uint32_t i = 0; i < list->NumParameters; ++i) {
    const prog_param_entry &entry = list->Parameters[i];
    // Clamping to 1-4 makes each add produce one slot, so entry i of the source becomes entry i of
    // the copy and register indexes stay usable.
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

// Entries of a keep their indexes, and entry i of b lands at a->NumParameters + i. Equal entries
// are not combined. With a null, the result is a copy of b.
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
    // Comparing lengths first rules out prefixes: "abc" with length 2 finds "ab" but not "abc".
    // For a multi-slot parameter the first slot is returned.
    if (entry && strlen(entry) == n && strncmp(entry, name, n) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}
