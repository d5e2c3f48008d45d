// Operand kinds of the opcode table (main/dlist_opcodes.def): how each kind
// lays a command's argument into nodes when a list is compiled, and reads it
// back for the command when the list runs.
#ifndef VORN_MAIN_DLIST_KINDS_H
#define VORN_MAIN_DLIST_KINDS_H

#include <array>
#include <cstddef>

#include "main/dlist.h"

namespace list_kind {

// Declared without a general definition: a kind can store only the types specialised below. GLenum
// is an unsigned int and uses the GLuint version.
template <typename T>
T node_value(const gl_list_node &n);
template <>
inline GLuint node_value<GLuint>(const gl_list_node &n) {
  return n.ui;
}
template <>
inline GLint node_value<GLint>(const gl_list_node &n) {
  return n.i;
}
template <>
inline GLfloat node_value<GLfloat>(const gl_list_node &n) {
  return n.f;
}
template <>
inline GLboolean node_value<GLboolean>(const gl_list_node &n) {
  return n.b;
}
template <>
inline GLushort node_value<GLushort>(const gl_list_node &n) {
  return n.us;
}

// These overloads pair with the node_value specialisations member for member. A value must be read
// back as the type it was written with, since each type uses its own node member.
inline void set_node(gl_list_node &n, GLuint v) { n.ui = v; }
inline void set_node(gl_list_node &n, GLint v) { n.i = v; }
inline void set_node(gl_list_node &n, GLfloat v) { n.f = v; }
inline void set_node(gl_list_node &n, GLboolean v) { n.b = v; }
inline void set_node(gl_list_node &n, GLushort v) { n.us = v; }

// T is the type the command takes and Stored the type the node holds. They differ for D, where a
// double is narrowed to float when compiled and widened again on replay, so precision beyond a
// float is lost.
template <typename T, typename Stored = T>
struct one {
  static constexpr unsigned nodes = 1;
  using value = T;
  using param = T;
  static value read(const gl_list_node *n) { return static_cast<T>(node_value<Stored>(*n)); }
  static param pass(const value &v) { return v; }
  static void store(gl_list_node *n, param v) { set_node(*n, static_cast<Stored>(v)); }
  static constexpr bool pointer = false;
};

template <typename T, unsigned N, typename Stored = T>
struct vec {
  // One node for each element, so the instruction holds a copy and the caller's array is not
  // needed after compiling.
  static constexpr unsigned nodes = N;
  using value = std::array<T, N>;
  using param = const T *;
  static value read(const gl_list_node *n) {
    value v;
    for (unsigned i = 0; i < N; i++)
      v[i] = static_cast<T>(node_value<Stored>(n[i]));
    return v;
  }
  // Points into v, so the value must outlive the command's call.
  static param pass(const value &v) { return v.data(); }
  static void store(gl_list_node *n, param v) {
    for (unsigned i = 0; i < N; i++)
      set_node(n[i], static_cast<Stored>(v[i]));
  }
  static constexpr bool pointer = true;
};

// Holds the address of data kept outside the instruction. There is no store(), so code that
// records such a command fills the data node itself.
template <typename Pointee>
struct ptr {
  static constexpr unsigned nodes = 1;
  using value = const Pointee *;
  using param = const Pointee *;
  static value read(const gl_list_node *n) { return static_cast<const Pointee *>(n->data); }
  static param pass(const value &v) { return v; }
  static constexpr bool pointer = true;
};

// Has a size but no read() or pass(), so it can be counted by instruction_nodes() but not replayed
// through direct.
struct text {
  static constexpr unsigned nodes = 1;
};

using E = one<GLenum>;
using U = one<GLuint>;
using I = one<GLint>;
using F = one<GLfloat>;
using B = one<GLboolean>;
using S = one<GLushort>;
using D = one<GLdouble, GLfloat>;
using T = text;
template <unsigned N>
using FV = vec<GLfloat, N>;
template <unsigned N>
using IV = vec<GLint, N>;
template <unsigned N>
using UV = vec<GLuint, N>;
template <unsigned N>
using EV = vec<GLenum, N>;
template <unsigned N>
using DV = vec<GLdouble, N, GLfloat>;
template <typename Pointee>
using P = ptr<Pointee>;

// The leading 1 is the opcode node: an enum and four floats take 6 nodes.
template <typename... K>
constexpr unsigned instruction_nodes() {
  return (1 + ... + K::nodes);
}

// Node of each operand after the opcode node.
template <typename... K>
constexpr std::array<unsigned, sizeof...(K) + 1> operand_offsets() {
  std::array<unsigned, sizeof...(K) + 1> o{};
  // The trailing 0 keeps the array from being empty for a command without operands.
  constexpr unsigned sizes[] = {K::nodes..., 0};
  o[0] = 1;
  for (size_t i = 0; i < sizeof...(K); i++)
    o[i + 1] = o[i] + sizes[i];
  return o;
}

}  // namespace list_kind

#endif
