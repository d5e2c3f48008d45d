// The bytes of a list of values in memory order, for tables of client
// pixels and stored texels.
#ifndef VORN_TESTS_MAIN_RAW_BYTES_H
#define VORN_TESTS_MAIN_RAW_BYTES_H

#include <cstring>
#include <initializer_list>
#include <vector>

#include "vorn_gl/vorn_gl.h"

template <typename T>
std::vector<GLubyte> raw_bytes(std::initializer_list<T> values) {
  std::vector<GLubyte> out(values.size() * sizeof(T));
  if (!out.empty())
    memcpy(out.data(), std::data(values), out.size());
  return out;
}

#endif
