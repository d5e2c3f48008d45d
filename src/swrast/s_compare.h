// The eight GL comparison functions shared by the depth, stencil and alpha
// tests, as comparator objects so that each test loop is compiled once per
// function without a branch on state inside it.
#ifndef VORN_SWRAST_S_COMPARE_H
#define VORN_SWRAST_S_COMPARE_H

#include <functional>

#include "vorn_gl/vorn_gl.h"

// Calls f with the comparator of func: f(cmp) where cmp(a, b) says whether
// "a func b" holds (a the incoming value, b the stored or reference one).
// Returns false, calling nothing, for a value that is no comparison.
template <typename F>
bool with_gl_compare(GLenum func, F &&f) {
  switch (func) {
  case GL_NEVER: f([](auto, auto) { return false; }); return true;
  case GL_LESS: f(std::less<>{}); return true;
  case GL_EQUAL: f(std::equal_to<>{}); return true;
  case GL_LEQUAL: f(std::less_equal<>{}); return true;
  case GL_GREATER: f(std::greater<>{}); return true;
  case GL_NOTEQUAL: f(std::not_equal_to<>{}); return true;
  case GL_GEQUAL: f(std::greater_equal<>{}); return true;
  case GL_ALWAYS: f([](auto, auto) { return true; }); return true;
  default: return false;
  }
}

#endif
