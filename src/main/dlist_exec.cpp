// Display-list execution: the opcode table, the walker that replays a list
// through the exec table, and glCallList/glCallLists on both tables.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "main/context.h"
#include "main/dispatch.h"
#include "main/dlist.h"
#include "main/dlist_kinds.h"
#include "main/dlist_table.h"
#include "main/errors.h"
#include "main/remap.h"
#include "main/state_modules.h"
#include "vorn_dri/glapi_slots.h"

namespace list_kind {

// Calls the command with the operands in order; Fn is the command's own
// type, so a layout that does not fit its command does not compile.
template <typename Fn, typename... K>
struct direct {
  static_assert(std::is_same_v<Fn, void (*)(typename K::param...)>, "operand kinds fit the command");

  template <size_t... Ix>
  static void call(_glapi_proc fn, [[maybe_unused]] const gl_list_node *n, std::index_sequence<Ix...>) {
    // Each kind may span several nodes, so positions are computed from the kinds: an enum followed
    // by four floats is read from nodes 1 and 2.
    [[maybe_unused]] constexpr auto offset = operand_offsets<K...>();
    // The values are read into a tuple first because pass() of a vector kind returns a pointer
    // into its value. The tuple keeps those arrays alive until the command returns.
    std::tuple<typename K::value...> values{K::read(n + offset[Ix])...};
    reinterpret_cast<Fn>(fn)(K::pass(std::get<Ix>(values))...);
  }
  // The uniform signature that rows of the opcode table need. The context is unused here but keeps
  // the type equal to that of the hand-written exec functions.
  static void run(gl_context *, _glapi_proc fn, const gl_list_node *n) { call(fn, n, std::index_sequence_for<K...>{}); }
};

}  // namespace list_kind

namespace {

// The stored stride is the caller's; the copy is packed by components.
void exec_map1f(gl_context *, _glapi_proc fn, const gl_list_node *n) {
  // The caller's stride in n[4] is passed over on purpose. For GL_MAP1_VERTEX_3 the packed points
  // are 3 floats apart, whatever spacing the application used.
  const GLint stride = static_cast<GLint>(_vorn_eval_map_component_count(n[1].e));
  reinterpret_cast<PFNGLMAP1FPROC>(fn)(n[1].e, n[2].f, n[3].f, stride, n[5].i, static_cast<const GLfloat *>(n[6].data));
}

// The nodes hold the two ranges first, then both strides, then both orders, while glMap2f wants
// range, stride and order for u and then for v. That is why the indices jump from 6 to 8 and back
// to 4.
void exec_map2f(gl_context *, _glapi_proc fn, const gl_list_node *n) {
  reinterpret_cast<PFNGLMAP2FPROC>(fn)(n[1].e, n[2].f, n[3].f, n[6].i, n[8].i, n[4].f, n[5].f, n[7].i, n[9].i,
                                       static_cast<const GLfloat *>(n[10].data));
}

// Each instruction carries a single texture and priority, so the array command is called with a
// count of 1 and the addresses of two locals.
void exec_prioritize_textures(gl_context *, _glapi_proc fn, const gl_list_node *n) {
  const GLuint texture = n[1].ui;
  const GLfloat priority = n[2].f;
  reinterpret_cast<PFNGLPRIORITIZETEXTURESPROC>(fn)(1, &texture, &priority);
}

using namespace list_kind;

// Each of these expands to two initializers, the fixed slot and the remap index, with -1 for the
// one that does not apply. replay_command() picks between them by sign.
#define LIST_SLOT_FIXED(cmd) VORN_SLOT_gl##cmd, -1
#define LIST_SLOT_REMAP(cmd) -1, cmd##_remap_index
#define LIST_SLOT_NONE(cmd) -1, -1
// __VA_OPT__ drops the comma when a command has no operands. The function type is taken from the
// gl prototype, which is what the static_assert in direct compares the kinds against.
#define LIST_EXEC_DIRECT(cmd, ...) &direct<decltype(&gl##cmd) __VA_OPT__(, ) __VA_ARGS__>::run
// A null exec marks an instruction that walk_list() must handle in its own switch. If it reaches
// the default case there, it is reported as a bad opcode.
#define LIST_EXEC_WALK(cmd, ...) nullptr
#define LIST_EXEC_exec_map1f(cmd, ...) exec_map1f
#define LIST_EXEC_exec_map2f(cmd, ...) exec_map2f
#define LIST_EXEC_exec_prioritize_textures(cmd, ...) exec_prioritize_textures
// These turn the call-style spelling of a kind with an argument into a template argument: FV(4)
// becomes FV<4>. They are undefined right after the table so the names are free again.
#define FV(n) FV<n>
#define IV(n) IV<n>
#define UV(n) UV<n>
#define EV(n) EV<n>
#define DV(n) DV<n>
#define P(type) P<type>
// The initializers follow the member order of list_op_row. Being constexpr, the table allows the
// index below to be built at compile time.
constexpr list_op_row list_op_rows[] = {
#define LIST_OP(num, name, where, cmd, owned, swap, exec, ...) \
  {num,                                                        \
   #name,                                                      \
   LIST_SLOT_##where(cmd),                                     \
   owned,                                                      \
   swap,                                                       \
   instruction_nodes<__VA_ARGS__>(),                           \
   LIST_EXEC_##exec(cmd __VA_OPT__(, ) __VA_ARGS__)},
#include "main/dlist_opcodes.def"
#undef LIST_OP
};
#undef FV
#undef IV
#undef UV
#undef EV
#undef DV
#undef P

// Turns the rows into a direct lookup by opcode, whatever order they are listed in. Opcodes
// without a row stay null, and one at or past LIST_OP_COUNT would fail to compile.
constexpr auto list_op_index = [] {
  std::array<const list_op_row *, LIST_OP_COUNT> index{};
  for (const list_op_row &row : list_op_rows)
    index[row.opcode] = &row;
  return index;
}();

// Bounds the nesting of lists that call lists. A list that calls itself stops descending after 64
// levels, and calls beyond that are skipped without an error.
constexpr unsigned LIST_MAX_DEPTH = 64;

// Runs one command instruction through the exec table.
void replay_command(gl_context *ctx, const list_op_row &row, const gl_list_node *n) {
  // A remap index takes precedence over the fixed slot. Rows built with LIST_SLOT_NONE have
  // neither and come out as -1, which the next test turns away.
  const int slot = row.remap >= 0 ? _vorn_remap_slot(static_cast<vorn_remap_index>(row.remap)) : row.slot;
  if (slot < 0)
    return;  // the loader gave the command no slot: nothing can run it
  const _glapi_proc fn = _vorn_get_dispatch_entry(ctx->Exec, slot);
  if (!fn)
    return;
  if (!row.unpack_swap) {
    row.exec(ctx, fn, n);
    return;
  }
  // The stored image is already unpacked.
  const gl_pixel_store_state saved = ctx->Unpack;
  // The caller's unpack settings would otherwise be applied to the stored image a second time.
  // They are put back afterwards, so replay does not change the application's pixel store state.
  ctx->Unpack = ctx->DefaultUnpack;
  row.exec(ctx, fn, n);
  ctx->Unpack = saved;
}

void bad_opcode(gl_context *ctx, int32_t op) {
  char message[1000];
  snprintf(message, sizeof message, "Error in execute_list: opcode=%d", op);
  _vorn_report_internal_problem(ctx, "%s", message);
}

// Walks the instruction stream of one list.
void walk_list(gl_context *ctx, const gl_display_list *list) {
  // The walk ends at LIST_OP_END_OF_LIST, at a null block pointer or at an opcode that cannot be
  // run. Whatever ran before that point stays in effect.
  const gl_list_node *n = list->head;
  while (n) {
    const int32_t op = n[0].opcode;
    uint32_t size;
    if (op >= static_cast<int32_t>(LIST_OP_EXT_BASE)) {
      const gl_list_ext_opcode *entry = _vorn_list_ext_entry(ctx, op);
      if (!entry) {
        bad_opcode(ctx, op);
        return;
      }
      // Extension handlers see only the operands, hence n + 1. The entry's node count includes the
      // opcode node, since it is added to n as it stands.
      if (entry->execute)
        entry->execute(ctx, const_cast<gl_list_node *>(n + 1));
      size = static_cast<uint32_t>(entry->nodes);
    } else {
      switch (op) {
      // Moves to the next block of the list. The continue belongs to the while loop, so the size
      // step at the bottom is not applied to the new pointer.
      case LIST_OP_CONTINUE: n = static_cast<const gl_list_node *>(n[1].data); continue;
      case LIST_OP_END_OF_LIST: return;
      // Errors found while compiling are raised here, so they appear again each time the list
      // runs.
      case LIST_OP_ERROR: _vorn_report_gl_error(ctx, n[1].e, "%s", n[2].text ? n[2].text : ""); break;
      case LIST_OP_CallList:
        if (ctx->ListState.list_call_depth < LIST_MAX_DEPTH)
          _vorn_execute_list(ctx, n[1].ui);
        break;
      case LIST_OP_CallLists:
        // The flag was set at compile time for a bad type; such an instruction raises the error
        // and calls nothing. Otherwise the list base is added now, not at compile time: a stored
        // name 5 with a base of 100 runs list 105.
        if (n[2].b)
          _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glCallLists(type)");
        else if (ctx->ListState.list_call_depth < LIST_MAX_DEPTH)
          _vorn_execute_list(ctx, n[1].ui + ctx->ListState.list_base);
        break;
      default: {
        const list_op_row *row = _vorn_list_op_row(op);
        if (!row || !row->exec) {
          bad_opcode(ctx, op);
          return;
        }
        replay_command(ctx, *row, n);
        break;
      }
      }
      size = list_opcode_nodes[op].load(std::memory_order_relaxed);
    }
    // A size of zero would leave n in place and repeat the same instruction forever.
    if (size == 0) {
      bad_opcode(ctx, op);  // no allocator wrote this opcode
      return;
    }
    n += size;
  }
}

bool valid_call_lists_type(GLenum type) { return type >= GL_BYTE && type <= GL_4_BYTES; }

// After lists run from the compile table in compile-and-execute mode, that
// table is the current one again.
void restore_compiling(gl_context *ctx, bool was_compiling) {
  // Puts the saved flag back before the dispatch table is chosen. Without compilation under way,
  // the table is left alone.
  ctx->ListState.list_compile_flag = was_compiling;
  if (was_compiling && ctx->Save)
    _vorn_list_install_dispatch(ctx, ctx->Save);
}

}  // namespace

const list_op_row *_vorn_list_op_row(int32_t opcode) {
  // The opcode is signed, so both ends are checked before it is used as a subscript. An opcode in
  // range can still give null when it has no row, so callers must test the result.
  if (opcode < 0 || opcode >= static_cast<int32_t>(LIST_OP_COUNT))
    return nullptr;
  return list_op_index[opcode];
}

void _vorn_execute_list(gl_context *ctx, GLuint name) {
  gl_list_state &ls = ctx->ListState;
  // The depth is tested here as well as in walk_list(), which covers callers that do not come
  // through the walker. Zero is not a list name.
  if (name == 0 || ls.list_call_depth >= LIST_MAX_DEPTH)
    return;
  // The reference keeps the list alive if another context deletes or
  // replaces it while it runs here.
  gl_display_list *list = _vorn_lookup_list(ctx, name);
  if (!list)
    return;
  // walk_list() has several early returns, but all of them come back here, so the depth, the
  // driver hook and the list reference are each released on every path.
  ls.list_call_depth++;
  if (ctx->Driver.EnterCallList)
    ctx->Driver.EnterCallList(ctx, list);
  walk_list(ctx, list);
  if (ctx->Driver.LeaveCallList)
    ctx->Driver.LeaveCallList(ctx);
  ls.list_call_depth--;
  _vorn_unreference_list(ctx, list);
}

void _vorn_CallList(GLuint list) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  _vorn_list_flush_current(ctx);
  if (list == 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glCallList(list==0)");
    return;
  }
  const bool was_compiling = ctx->ListState.list_compile_flag;
  // The compile flag is off while the list runs and is restored together with the compile table,
  // so compile-and-execute mode continues after the call.
  ctx->ListState.list_compile_flag = 0;
  _vorn_execute_list(ctx, list);
  restore_compiling(ctx, was_compiling);
}

void _vorn_CallLists(GLsizei n, GLenum type, const GLvoid *lists) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // Checked before the count, so a bad type is an error even when n is 0.
  if (!valid_call_lists_type(type)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glCallLists(type)");
    return;
  }
  if (n > 0 && !lists)
    return;  // nothing to read the names from
  const bool was_compiling = ctx->ListState.list_compile_flag;
  ctx->ListState.list_compile_flag = 0;
  // The base is read again for each name, so a change made by one of the lists applies to the
  // names after it. Each name is converted first and then offset: a GL_BYTE of -1 with a base of
  // 10 gives list 9.
  for (GLsizei i = 0; i < n; i++)
    _vorn_execute_list(ctx, _vorn_list_name_at(static_cast<GLuint>(i), type, lists) + ctx->ListState.list_base);
  restore_compiling(ctx, was_compiling);
}

// Only the name is stored, so replay runs whatever list has that name at that time, and the name
// need not exist yet.
void _vorn_list_CallList(GLuint list) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  _vorn_list_flush_save_vertices(ctx);
  gl_list_node *n = _vorn_alloc_list_operands(ctx, LIST_OP_CallList, 1);
  if (n)
    n[1].ui = list;
  // The called list may set attributes and materials, so the recorded current values can no longer
  // be relied on. Without the reset, list_Materialfv could drop a command that is in fact needed.
  _vorn_reset_list_current_cache(ctx);
  if (ctx->ListState.list_execute_flag)
    _vorn_CallList(list);
}

void _vorn_list_CallLists(GLsizei n, GLenum type, const GLvoid *lists) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  _vorn_list_flush_save_vertices(ctx);
  const bool type_error = !valid_call_lists_type(type);
  // Records one instruction for each name. With a bad type the names cannot be read, but the
  // instructions are still written with the error flag, so replay raises the error. A null array
  // with a valid type records nothing.
  if (lists || type_error) {
    for (GLsizei i = 0; i < n; i++) {
      gl_list_node *node = _vorn_alloc_list_operands(ctx, LIST_OP_CallLists, 2);
      if (!node)
        continue;
      node[1].ui = lists ? _vorn_list_name_at(static_cast<GLuint>(i), type, lists) : 0;
      node[2].b = type_error;
    }
  }
  _vorn_reset_list_current_cache(ctx);
  // The live call gets the original arguments through the exec table, so it does its own checking
  // instead of relying on what was recorded.
  if (ctx->ListState.list_execute_flag)
    reinterpret_cast<PFNGLCALLLISTSPROC>(_vorn_get_dispatch_entry(ctx->Exec, VORN_SLOT_glCallLists))(n, type, lists);
}

GLuint _vorn_list_name_at(GLuint index, GLenum type, const GLvoid *lists) {
  const auto *b = static_cast<const GLubyte *>(lists);
  const size_t i = index;
  switch (type) {
  // Signed types are widened through GLint so that the sign survives: -1 becomes 4294967295, and
  // adding the list base then wraps round to one below the base.
  case GL_BYTE: return static_cast<GLuint>(static_cast<GLint>(static_cast<const GLbyte *>(lists)[i]));
  case GL_UNSIGNED_BYTE: return b[i];
  case GL_SHORT: return static_cast<GLuint>(static_cast<GLint>(static_cast<const GLshort *>(lists)[i]));
  case GL_UNSIGNED_SHORT: return static_cast<const GLushort *>(lists)[i];
  case GL_INT:
  case GL_UNSIGNED_INT: return static_cast<const GLuint *>(lists)[i];
  case GL_FLOAT: {
    // Out-of-range floors have no integer; they name no list.
    const double f = std::floor(static_cast<const GLfloat *>(lists)[i]);
    // Written as a negated range test so that NaN, for which each comparison is false, also
    // returns 0.
    if (!(f >= -2147483648.0 && f < 4294967296.0))
      return 0;
    // Negative values go through GLint because converting a negative double straight to unsigned
    // is undefined. For example, -2.5 floors to -3 and becomes 4294967293.
    return f < 0 ? static_cast<GLuint>(static_cast<GLint>(f)) : static_cast<GLuint>(f);
  }
  // The multi-byte forms are most significant byte first and are put together from bytes, so
  // neither host byte order nor alignment matters. The bytes 1, 2 give 258.
  case GL_2_BYTES: return b[2 * i] * 256u + b[2 * i + 1];
  case GL_3_BYTES: return (b[3 * i] * 256u + b[3 * i + 1]) * 256u + b[3 * i + 2];
  case GL_4_BYTES: return ((b[4 * i] * 256u + b[4 * i + 1]) * 256u + b[4 * i + 2]) * 256u + b[4 * i + 3];
  default: return 0;
  }
}
