// Display-list storage and management: the block allocator, extension
// opcodes, glNewList/glEndList, list names shared between contexts, and the
// destruction of lists with everything their instructions own.
#include "main/dlist.h"

#include <pthread.h>

#include <algorithm>
#include <cassert>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "main/context.h"
#include "main/dispatch.h"
#include "main/dlist_compile.h"
#include "main/dlist_table.h"
#include "main/errors.h"
#include "main/hash.h"
#include "main/state_entry.h"
#include "vorn_dri/glapi.h"
#include "vorn_dri/glapi_slots.h"

// Instructions are written one after another into 256-node blocks, and a CONTINUE node links each
// full block to the next. glNewList opens a private list and switches dispatch to the save table,
// the allocators advance compile_block and compile_pos, and glEndList terminates the stream and
// only then publishes it under its name. Published lists live in a name table shared between
// contexts; its mutex guards look-ups and changes, and reference counts keep a list alive while it
// is in use. Destruction walks the same stream, so it depends on the instruction sizes that the
// allocator stores in this array.
std::atomic<uint32_t> list_opcode_nodes[LIST_OP_COUNT];

namespace {

// Two nodes of every block stay reserved for the CONTINUE opcode and its pointer, which leaves 254
// for the largest instruction.
constexpr uint32_t LIST_MAX_INSTRUCTION_NODES = LIST_BLOCK_NODES - 2;
// Up to this many names glDeleteLists looks up one by one.
constexpr GLuint LIST_DELETE_PROBE_LIMIT = 4096;

// One opcode node plus the payload rounded up to whole nodes: 12 bytes give 1 + 19 / 8 = 3. The
// sum is 64-bit so that a size near the 32-bit limit cannot wrap to a small count.
uint64_t nodes_for_bytes(uint32_t bytes) { return 1 + (uint64_t{bytes} + 7) / 8; }

// The nodes are uninitialised, so a walk must meet a CONTINUE or END_OF_LIST before it runs past
// what was written.
gl_list_node *new_block(uint32_t nodes) {
  return static_cast<gl_list_node *>(malloc(uint64_t{nodes} * sizeof(gl_list_node)));
}

pthread_mutex_t *shared_mutex(gl_context *ctx) { return &ctx->Shared->Mutex; }

}  // namespace

// Maps an opcode back to its registration: 213 is entry 2 and is found only once three opcodes are
// registered. Built-in opcodes, unregistered ones and a context without a table all give null.
const gl_list_ext_opcode *_vorn_list_ext_entry(const gl_context *ctx, int32_t op) {
  const gl_list_ext_table *ext = ctx->ListState.list_ext_opcodes;
  if (!ext || op < static_cast<int32_t>(LIST_OP_EXT_BASE) || static_cast<uint32_t>(op - LIST_OP_EXT_BASE) >= ext->count)
    return nullptr;
  return &ext->entries[op - LIST_OP_EXT_BASE];
}

// ---- node storage ----

gl_list_node *_vorn_alloc_list_instruction(gl_context *ctx, int32_t opcode, uint32_t bytes) {
  // Reserves the opcode node and room for the payload, and returns the opcode node; the caller
  // fills in the rest. Without an open list it returns null and raises no error, while a lack of
  // memory is reported here, so callers need only test for null.
  gl_list_state &ls = ctx->ListState;
  const uint64_t nodes = nodes_for_bytes(bytes);
  if (!ls.compile_block)
    return nullptr;
  if (nodes > LIST_MAX_INSTRUCTION_NODES) {
    // No block could hold it with room for the link after it.
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "Building display list");
    return nullptr;
  }
  if (opcode >= 0 && opcode < static_cast<int32_t>(LIST_OP_COUNT)) {
    // The first size stored serves every list of the process.
    assert(!_vorn_list_op_row(opcode) || _vorn_list_op_row(opcode)->nodes == nodes);
    // Only the first caller changes the entry from 0; later exchanges fail and leave it alone.
    // Every instruction of one built-in opcode must therefore have the same size, because
    // destruction steps over it by this number. Relaxed order is enough since no other data is
    // published through the entry.
    uint32_t expected = 0;
    list_opcode_nodes[opcode].compare_exchange_strong(expected, static_cast<uint32_t>(nodes),
                                                      std::memory_order_relaxed);
  }
  // Keeps compile_pos at 254 or below after each allocation, so a link or terminator still fits.
  // At position 250, four nodes end at 254 and fit, but five would need 257 with the link, so the
  // link goes into nodes 250 and 251 and the instruction starts a new block.
  if (ls.compile_pos + nodes + 2 > LIST_BLOCK_NODES) {
    gl_list_node *link = &ls.compile_block[ls.compile_pos];
    link[0].opcode = LIST_OP_CONTINUE;
    gl_list_node *block = new_block(LIST_BLOCK_NODES);
    // compile_pos has not moved, so the half-written link is harmless: the next instruction, link
    // or terminator overwrites the same node.
    if (!block) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "Building display list");
      return nullptr;
    }
    link[1].data = block;
    ls.compile_block = block;
    ls.compile_pos = 0;
  }
  gl_list_node *n = &ls.compile_block[ls.compile_pos];
  n[0].opcode = opcode;
  ls.compile_pos += static_cast<uint32_t>(nodes);
  return n;
}

gl_list_node *_vorn_alloc_list_operands(gl_context *ctx, int32_t opcode, uint32_t n) {
  // Tested before the multiplication below, which is 32-bit: 0x20000000 operands times 8 bytes
  // would wrap to 0 and yield a bare opcode node. The allocator applies the exact limit, which is
  // 253 operands once the opcode node is counted.
  if (n > LIST_MAX_INSTRUCTION_NODES) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "Building display list");
    return nullptr;
  }
  return _vorn_alloc_list_instruction(ctx, opcode, n * static_cast<uint32_t>(sizeof(gl_list_node)));
}

// Returns the address just after the opcode node, the same address that an extension's destroy
// callback receives.
void *_vorn_alloc_list_payload(gl_context *ctx, int32_t opcode, uint32_t bytes) {
  gl_list_node *n = _vorn_alloc_list_instruction(ctx, opcode, bytes);
  return n ? n + 1 : nullptr;
}

// Gives the caller an opcode of its own, numbered from 211 in order of registration, or -1 when
// the table is missing, all 16 entries are taken or the payload cannot fit in a block. The size is
// fixed here, so each instruction of this opcode must be allocated with the same number of bytes.
int32_t _vorn_register_list_opcode(gl_context *ctx, uint32_t bytes, gl_list_ext_fn execute, gl_list_ext_fn destroy,
                                   gl_list_ext_fn print) {
  gl_list_ext_table *ext = ctx->ListState.list_ext_opcodes;
  const uint64_t nodes = nodes_for_bytes(bytes);
  if (!ext || ext->count >= LIST_EXT_OPCODES || nodes > LIST_MAX_INSTRUCTION_NODES)
    return -1;
  const uint32_t i = ext->count++;
  ext->entries[i] = {static_cast<int32_t>(nodes), execute, destroy, print};
  return static_cast<int32_t>(LIST_OP_EXT_BASE + i);
}

gl_display_list *_vorn_new_display_list(uint32_t name, uint32_t nodes) {
  auto *list = static_cast<gl_display_list *>(calloc(1, sizeof(gl_display_list)));
  if (!list)
    return nullptr;
  // A request for 0 nodes still gets one, because the terminator needs a place.
  list->head = new_block(nodes ? nodes : 1);
  if (!list->head) {
    free(list);
    return nullptr;
  }
  list->name = name;
  // Makes the list a valid empty stream at once, so it can be walked or destroyed before anything
  // is compiled into it.
  list->head[0].opcode = LIST_OP_END_OF_LIST;
  // This first reference passes to the name table when the list is stored there.
  std::atomic_ref<int32_t>(list->refcount).store(1, std::memory_order_relaxed);
  return list;
}

// ---- destruction and shared names ----

void _vorn_destroy_list(gl_context *ctx, gl_display_list *list) {
  if (!list)
    return;
  // Walks the stream with n while block remembers the start of the allocation that holds n, since
  // only that address can be freed.
  gl_list_node *block = list->head;
  gl_list_node *n = block;
  while (n) {
    const int32_t op = n[0].opcode;
    if (op == LIST_OP_CONTINUE) {
      // The link lies inside the block about to be freed, so it is read first.
      gl_list_node *next = static_cast<gl_list_node *>(n[1].data);
      free(block);
      block = n = next;
      continue;
    }
    if (op == LIST_OP_END_OF_LIST)
      break;
    uint32_t size = 0;
    if (op >= static_cast<int32_t>(LIST_OP_EXT_BASE)) {
      const gl_list_ext_opcode *entry = _vorn_list_ext_entry(ctx, op);
      if (entry) {
        // The callback releases what the payload owns, and must run while the block still exists.
        if (entry->destroy)
          entry->destroy(ctx, n + 1);
        size = static_cast<uint32_t>(entry->nodes);
      }
    } else if (op >= 0) {
      const list_op_row *row = _vorn_list_op_row(op);
      // Node 0 is the opcode, so an owned_node of 0 can stand for an instruction that owns no heap
      // copy.
      if (row && row->owned_node)
        free(n[row->owned_node].data);
      size = list_opcode_nodes[op].load(std::memory_order_relaxed);
    }
    if (size == 0)
      break;  // a stream no allocator wrote: free what is reachable
    n += size;
  }
  // Earlier blocks were freed as the walk left them, so only the current one remains.
  free(block);
  free(list);
}

gl_display_list *_vorn_lookup_list(gl_context *ctx, GLuint name) {
  if (name == 0)
    return nullptr;
  // The reference is taken before the mutex is released. Otherwise another context could delete
  // the name in between and free the list before the count went up.
  pthread_mutex_lock(shared_mutex(ctx));
  auto *list = static_cast<gl_display_list *>(_vorn_HashLookup(ctx->Shared->DisplayList, name));
  if (list)
    std::atomic_ref<int32_t>(list->refcount).fetch_add(1, std::memory_order_relaxed);
  pthread_mutex_unlock(shared_mutex(ctx));
  return list;
}

void _vorn_unreference_list(gl_context *ctx, gl_display_list *list) {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
  // acquire-release order makes other threads' earlier use of the list complete before it is
  // destroyed.
  if (list && std::atomic_ref<int32_t>(list->refcount).fetch_sub(1, std::memory_order_acq_rel) == 1)
    _vorn_destroy_list(ctx, list);
}

namespace {

// Puts list under name (null: removes the name) and hands back the list it
// replaced; the look-up and the change are one step for every context.
gl_display_list *exchange_list(gl_context *ctx, GLuint name, gl_display_list *list) {
  pthread_mutex_lock(shared_mutex(ctx));
  gl_name_table *table = ctx->Shared->DisplayList;
  auto *old = static_cast<gl_display_list *>(_vorn_HashLookup(table, name));
  // Removing a name that is not in the table changes nothing and returns null.
  if (list)
    _vorn_HashInsert(table, name, list);
  else if (old)
    _vorn_HashRemove(table, name);
  pthread_mutex_unlock(shared_mutex(ctx));
  // The table's reference to the old list passes to the caller, who must drop it. That happens
  // after the unlock, so destruction does not run under the shared mutex.
  return old;
}

}  // namespace

// Frees the name at once, but a list that someone still holds a reference to lives on until that
// reference is dropped. Name 0 and unused names are ignored.
void _vorn_delete_list_by_name(gl_context *ctx, GLuint name) {
  if (name != 0)
    _vorn_unreference_list(ctx, exchange_list(ctx, name, nullptr));
}

// ---- per-context state ----

void _vorn_reset_list_current_cache(gl_context *ctx) {
  // Runs at every glNewList so that nothing remembered while compiling an earlier list carries
  // over into the new one.
  gl_list_state &ls = ctx->ListState;
  memset(ls.saved_attrib_size, 0, sizeof ls.saved_attrib_size);
  memset(ls.saved_material_size, 0, sizeof ls.saved_material_size);
  ls.saved_shade_model = 0;
  ctx->Driver.SavePrimitiveMode = PRIM_UNKNOWN;
}

// With GL_COMPILE the error is only stored in the list; with GL_COMPILE_AND_EXECUTE it is stored
// and also raised now; with no list open it is only raised. The node keeps the pointer and not a
// copy, so message must have static lifetime.
void _vorn_record_compile_error(gl_context *ctx, GLenum error, const char *message) {
  gl_list_state &ls = ctx->ListState;
  if (ls.list_compile_flag) {
    gl_list_node *n = _vorn_alloc_list_operands(ctx, LIST_OP_ERROR, 2);
    if (n) {
      n[1].e = error;
      n[2].text = message;
    }
  }
  if (ls.list_execute_flag)
    _vorn_report_gl_error(ctx, error, "%s", message);
}

// Starts in immediate mode, executing and not compiling. A failed allocation leaves its pointer
// null: without the extension table, registration returns -1 and look-ups find nothing.
void _vorn_init_list_state(gl_context *ctx) {
  gl_list_state &ls = ctx->ListState;
  ls.list_ext_opcodes = static_cast<gl_list_ext_table *>(calloc(1, sizeof(gl_list_ext_table)));
  ls.compiling_list = nullptr;
  ls.list_call_depth = 0;
  ls.list_execute_flag = 1;
  ls.list_compile_flag = 0;
  ls.compile_block = nullptr;
  ls.compile_pos = 0;
  ls.list_base = 0;
  ls.ListVtxfmt = static_cast<gl_vertex_format_table *>(calloc(1, sizeof(gl_vertex_format_table)));
  if (ls.ListVtxfmt)
    _vorn_init_list_vertex_format(ls.ListVtxfmt);
}

void _vorn_free_list_state(gl_context *ctx) {
  gl_list_state &ls = ctx->ListState;
  // A list still open when the context goes was never made visible.
  if (ls.compiling_list) {
    // The open stream has no end yet, and the walk in _vorn_destroy_list needs one to stop at.
    if (ls.compile_block)
      ls.compile_block[ls.compile_pos].opcode = LIST_OP_END_OF_LIST;
    _vorn_destroy_list(ctx, ls.compiling_list);
    ls.compiling_list = nullptr;
    ls.compile_block = nullptr;
  }
  // Freed only after the open list is destroyed, because that walk takes extension sizes and
  // destroy callbacks from this table.
  free(ls.list_ext_opcodes);
  ls.list_ext_opcodes = nullptr;
  free(ls.ListVtxfmt);
  ls.ListVtxfmt = nullptr;
}

// ---- entry points ----

void _vorn_NewList(GLuint name, GLenum mode) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gl_list_state &ls = ctx->ListState;
  _vorn_list_flush_current(ctx);
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (name == 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glNewList");
    return;
  }
  if (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glNewList");
    return;
  }
  if (ls.compiling_list) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glNewList");
    return;
  }
  // Without a save table there is nothing to switch dispatch to, so that case is reported like a
  // failed allocation, before any state changes.
  gl_display_list *list = ctx->Save ? _vorn_new_display_list(name, LIST_BLOCK_NODES) : nullptr;
  if (!list) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glNewList");
    return;
  }
  ls.list_execute_flag = mode == GL_COMPILE_AND_EXECUTE;
  ls.list_compile_flag = 1;
  _vorn_reset_list_current_cache(ctx);
  // The list is not in the name table yet, so an existing list of this name stays in place and
  // callable until glEndList replaces it.
  ls.compiling_list = list;
  ls.compile_block = list->head;
  ls.compile_pos = 0;
  if (ctx->Driver.NewList)
    ctx->Driver.NewList(ctx, name, mode);
  // Comes last so that the save entry points find an open block and the right flags from their
  // first call.
  _vorn_list_install_dispatch(ctx, ctx->Save);
}

// Raises the error for any arguments and leaves the list state untouched.
void _vorn_list_NewList(GLuint, GLenum) {
  _vorn_report_gl_error(VORN_CURRENT_CONTEXT(), GL_INVALID_OPERATION, "glNewList");
}

void _vorn_EndList() {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gl_list_state &ls = ctx->ListState;
  // Runs while the list is still open, ahead of the check and of the terminator.
  _vorn_list_flush_save_vertices(ctx);
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  if (!ls.compiling_list) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glEndList");
    return;
  }
  // The block is still open here, so instructions added by the driver land before the terminator.
  if (ctx->Driver.EndList)
    ctx->Driver.EndList(ctx);
  // The allocator keeps room for this node after every instruction.
  ls.compile_block[ls.compile_pos].opcode = LIST_OP_END_OF_LIST;
  gl_display_list *list = ls.compiling_list;
  ls.compiling_list = nullptr;
  ls.compile_block = nullptr;
  ls.compile_pos = 0;
  // Publishes the finished list, handing its first reference to the table, and drops the table's
  // reference to the list it replaces. The result is null for a new name, which
  // _vorn_unreference_list accepts.
  _vorn_unreference_list(ctx, exchange_list(ctx, list->name, list));
  ls.list_execute_flag = 1;
  ls.list_compile_flag = 0;
  _vorn_list_install_dispatch(ctx, ctx->Exec);
}

GLuint _vorn_GenLists(GLsizei range) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  _vorn_flush_stored_vertices(ctx);
  if (!_vorn_check_outside_begin_end(ctx))
    return 0;
  if (range < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGenLists");
    return 0;
  }
  if (range == 0)
    return 0;
  gl_name_table *table = ctx->Shared->DisplayList;
  // Held from the search to the last insertion, so that no other context can claim a name of the
  // run in between.
  pthread_mutex_lock(shared_mutex(ctx));
  const GLuint base = _vorn_HashFindUnusedKeys(table, static_cast<uint32_t>(range));
  GLuint made = 0;
  if (base != 0) {
    for (; made < static_cast<GLuint>(range); made++) {
      // Each name gets an empty list of one node, which marks it as used until glNewList and
      // glEndList supply a real one.
      gl_display_list *list = _vorn_new_display_list(base + made, 1);
      if (!list)
        break;
      _vorn_HashInsert(table, base + made, list);
    }
  }
  // With base 5 and range 3, a failure at name 7 leaves made at 2, and names 5 and 6 are removed
  // again. When no run was found made stays 0, which also counts as incomplete.
  const bool complete = made == static_cast<GLuint>(range);
  if (!complete) {
    // Give back the names of a run that could not be completed.
    for (GLuint i = 0; i < made; i++) {
      auto *list = static_cast<gl_display_list *>(_vorn_HashLookup(table, base + i));
      _vorn_HashRemove(table, base + i);
      // Destroyed without going through the count: the mutex has been held since insertion, so no
      // look-up can have taken a reference.
      _vorn_destroy_list(ctx, list);
    }
  }
  pthread_mutex_unlock(shared_mutex(ctx));
  // No run of free names (a range larger than the table can hold) is as
  // much a lack of memory as a run that could not be filled.
  if (!complete) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glGenLists");
    return 0;
  }
  return base;
}

void _vorn_DeleteLists(GLuint list, GLsizei range) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  _vorn_flush_stored_vertices(ctx);
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (range < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDeleteLists");
    return;
  }
  // The range ends at the last name rather than wrapping around to 1.
  const auto count = static_cast<GLuint>(std::min<uint64_t>(static_cast<uint64_t>(range), 0x100000000ull - list));
  // From name 0xFFFFFFFE with range 10, count is 2. Name 0 may lie in the range, and
  // _vorn_delete_list_by_name skips it.
  if (count <= LIST_DELETE_PROBE_LIMIT) {
    for (GLuint i = 0; i < count; i++)
      _vorn_delete_list_by_name(ctx, list + i);
    return;
  }
  // A huge range: visit the names in use rather than every name in it.
  struct range_keys {
    GLuint first, count;
    std::vector<GLuint> names;
  } found{list, count, {}};
  // Names are collected first and deleted afterwards, because deleting changes the table being
  // visited.
  _vorn_HashForEach(
      ctx->Shared->DisplayList,
      [](uint32_t key, void *, void *user) {
        auto *r = static_cast<range_keys *>(user);
        // One unsigned comparison tests both ends. With first 100 and count 5000, key 5099 gives
        // 4999 and is taken, 5100 gives 5000 and is not, and 99 wraps to 0xFFFFFFFF and is not.
        if (key - r->first < r->count)
          r->names.push_back(key);
      },
      &found);
  for (GLuint name : found.names)
    _vorn_delete_list_by_name(ctx, name);
}

GLboolean _vorn_IsList(GLuint list) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  _vorn_flush_stored_vertices(ctx);
  if (!_vorn_check_outside_begin_end(ctx))
    return GL_FALSE;
  if (list == 0)
    return GL_FALSE;
  pthread_mutex_lock(shared_mutex(ctx));
  // A name reserved by glGenLists already counts as a list, while a new name being compiled does
  // not until glEndList stores it.
  const bool present = _vorn_HashLookup(ctx->Shared->DisplayList, list) != nullptr;
  pthread_mutex_unlock(shared_mutex(ctx));
  return present ? GL_TRUE : GL_FALSE;
}

void _vorn_ListBase(GLuint base) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  _vorn_flush_stored_vertices(ctx);
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  ctx->ListState.list_base = base;
}

// ---- dispatch ----

void _vorn_install_list_entry_points(gl_dispatch_table *table) {
  _vorn_set_dispatch(table, VORN_SLOT_glNewList, _vorn_NewList);
  _vorn_set_dispatch(table, VORN_SLOT_glEndList, _vorn_EndList);
  _vorn_set_dispatch(table, VORN_SLOT_glCallList, _vorn_CallList);
  _vorn_set_dispatch(table, VORN_SLOT_glCallLists, _vorn_CallLists);
  _vorn_set_dispatch(table, VORN_SLOT_glDeleteLists, _vorn_DeleteLists);
  _vorn_set_dispatch(table, VORN_SLOT_glGenLists, _vorn_GenLists);
  _vorn_set_dispatch(table, VORN_SLOT_glListBase, _vorn_ListBase);
  _vorn_set_dispatch(table, VORN_SLOT_glIsList, _vorn_IsList);
}

void _vorn_install_list_vertex_entries(gl_dispatch_table *table, const gl_vertex_format_table *vfmt) {
  // These are the same two slots that _vorn_install_list_entry_points fills, so whichever
  // installer runs last on a table decides them. vfmt must not be null;
  // _vorn_install_vertex_format checks that before it runs the module installers.
  _vorn_set_dispatch(table, VORN_SLOT_glCallList, vfmt->CallList);
  _vorn_set_dispatch(table, VORN_SLOT_glCallLists, vfmt->CallLists);
}
