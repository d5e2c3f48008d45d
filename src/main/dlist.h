// Display lists: the node stream of a compiled list, the opcode table,
// the list-management entry points and execution.
#ifndef VORN_MAIN_DLIST_H
#define VORN_MAIN_DLIST_H

#include <atomic>
#include <cstdint>

#include "main/mtypes.h"
#include "vorn_gl/vorn_gl.h"

// One 8-byte node; every operand takes a whole node whatever its width.
union gl_list_node {
  int32_t opcode;
  GLint i;
  GLuint ui;
  GLenum e;
  GLfloat f;
  GLboolean b;
  GLushort us;
  void *data;        // heap copy owned by the instruction, or the next block
  const char *text;  // message with static lifetime
};
static_assert(sizeof(gl_list_node) == 8, "a list node is 8 bytes");

constexpr unsigned LIST_BLOCK_NODES = 256;

enum gl_list_opcode : int32_t {
#define LIST_OP(num, name, ...) LIST_OP_##name = num,
#include "main/dlist_opcodes.def"
#undef LIST_OP
  LIST_OP_EXT_BASE = 211,
};
constexpr unsigned LIST_OP_COUNT = 211;  // 0 .. LIST_OP_END_OF_LIST
constexpr unsigned LIST_EXT_OPCODES = 16;

struct gl_display_list {
  uint32_t name;
  uint32_t flags;  // bit 0: replay through the dispatch (the vertex capture's)
  gl_list_node *head;
  int32_t refcount;  // the name table's reference and every walk's (atomic_ref)
};

using gl_list_ext_fn = void (*)(gl_context *ctx, void *payload);
struct gl_list_ext_opcode {
  int32_t nodes;  // opcode node included
  gl_list_ext_fn execute;
  gl_list_ext_fn destroy;
  gl_list_ext_fn print;
};
struct gl_list_ext_table {
  gl_list_ext_opcode entries[LIST_EXT_OPCODES];
  uint32_t count;
};

// Node count of each opcode's instructions (opcode node included), set by
// the allocator at the opcode's first use; 0 while not yet known.
extern std::atomic<uint32_t> list_opcode_nodes[LIST_OP_COUNT];

// ---- node storage ----
gl_list_node *_vorn_alloc_list_instruction(gl_context *ctx, int32_t opcode, uint32_t bytes);
gl_list_node *_vorn_alloc_list_operands(gl_context *ctx, int32_t opcode, uint32_t n);
void *_vorn_alloc_list_payload(gl_context *ctx, int32_t opcode, uint32_t bytes);
int32_t _vorn_register_list_opcode(gl_context *ctx, uint32_t bytes, gl_list_ext_fn execute, gl_list_ext_fn destroy,
                                   gl_list_ext_fn print);
// A record with one reference and a first block of `nodes` nodes holding
// the end of the list; null when either allocation fails.
gl_display_list *_vorn_new_display_list(uint32_t name, uint32_t nodes);

// ---- management ----
void _vorn_NewList(GLuint list, GLenum mode);
void _vorn_EndList();
GLuint _vorn_GenLists(GLsizei range);
void _vorn_DeleteLists(GLuint list, GLsizei range);
GLboolean _vorn_IsList(GLuint list);
void _vorn_ListBase(GLuint base);
void _vorn_list_NewList(GLuint list, GLenum mode);

void _vorn_record_compile_error(gl_context *ctx, GLenum error, const char *message);
void _vorn_reset_list_current_cache(gl_context *ctx);
void _vorn_destroy_list(gl_context *ctx, gl_display_list *list);
void _vorn_delete_list_by_name(gl_context *ctx, GLuint name);
// The list of that name with a reference taken under the shared mutex, or
// null; _vorn_unreference_list drops it (the last reference destroys).
gl_display_list *_vorn_lookup_list(gl_context *ctx, GLuint name);
void _vorn_unreference_list(gl_context *ctx, gl_display_list *list);
void _vorn_init_list_state(gl_context *ctx);
void _vorn_free_list_state(gl_context *ctx);

// ---- execution ----
void _vorn_execute_list(gl_context *ctx, GLuint name);
void _vorn_CallList(GLuint list);
void _vorn_CallLists(GLsizei n, GLenum type, const GLvoid *lists);
void _vorn_list_CallList(GLuint list);
void _vorn_list_CallLists(GLsizei n, GLenum type, const GLvoid *lists);
GLuint _vorn_list_name_at(GLuint index, GLenum type, const GLvoid *lists);

// ---- printing ----
// Prints the instructions of a list of the current context on stderr.
void _vorn_dump_list(uint32_t name);

#endif
