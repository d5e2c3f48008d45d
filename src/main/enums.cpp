#include "main/enums.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

struct enum_record {
  uint32_t name_offset;
  uint32_t value;
};

#include "main/enums.inc"

// Per thread, so that concurrent messages cannot tear each other's text.
thread_local char unnamed_value_text[20];

const char *record_name(const enum_record &r) { return enum_name_pool + r.name_offset; }

}  // namespace

const char *_vorn_enum_to_string(uint32_t value) {
  size_t lo = 0, hi = std::size(enum_value_index);
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    const enum_record &r = enum_records[enum_value_index[mid]];
    // Compared as unsigned values: a subtraction overflows for values such
    // as 0xFFFFFFFF and would send the search the wrong way.
    if (r.value == value)
      return record_name(r);
    if (r.value < value)
      lo = mid + 1;
    else
      hi = mid;
  }
  std::snprintf(unnamed_value_text, sizeof unnamed_value_text, "0x%x", value);
  return unnamed_value_text;
}

int32_t _vorn_string_to_enum(const char *name) {
  if (!name)
    return -1;
  size_t lo = 0, hi = std::size(enum_records);
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    int cmp = std::strcmp(record_name(enum_records[mid]), name);
    if (cmp == 0)
      return static_cast<int32_t>(enum_records[mid].value);
    if (cmp < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return -1;
}

const char *_vorn_prim_mode_name(uint32_t mode) {
  static const char *const names[] = {
      "GL_POINTS",       "GL_LINES", "GL_LINE_LOOP",  "GL_LINE_STRIP", "GL_TRIANGLES",      "GL_TRIANGLE_STRIP",
      "GL_TRIANGLE_FAN", "GL_QUADS", "GL_QUAD_STRIP", "GL_POLYGON",    "OUTSIDE_BEGIN_END",
  };
  return mode < std::size(names) ? names[mode] : "<invalid>";
}
