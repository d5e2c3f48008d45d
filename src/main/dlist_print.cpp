// Display-list printing: one line (or a few) per instruction of a list on
// standard output, for debugging. The line formats are a table: a printf
// format and, per conversion, the operand it shows.
#include <cstdio>
#include <cstring>

#include "main/context.h"
#include "main/dlist.h"
#include "main/dlist_table.h"
#include "main/enums.h"
#include "main/errors.h"

namespace {

// Operand codes, a letter and a node number each: E enum name, F float,
// I int, U unsigned, H 16-bit unsigned, P pointer, T static text, S the node
// plus the list base, B the list base; O the opcode, C its node count. M
// prints the four matrix lines after the line.
struct print_row {
  int32_t opcode;
  const char *format;
  // Two characters for each code, so node numbers are limited to 0 through 9. The codes must stand
  // in the order of the conversions in format.
  const char *operands;
};

// Each code must suit the type of its conversion, such as F with %f or %g and E with %s. The
// conversions are cut out at run time, so the compiler cannot check the match. An opcode without a
// row here is still printed, through other_row.
const print_row print_rows[] = {
    {LIST_OP_Accum, "Accum %s %g\n", "E1F2"},
    {LIST_OP_BindTexture, "BindTexture %s %d\n", "E1I2"},
    {LIST_OP_Bitmap, "Bitmap %d %d %g %g %g %g %p\n", "I1I2F3F4F5F6P7"},
    {LIST_OP_CallList, "CallList %d\n", "I1"},
    {LIST_OP_CallLists, "CallList %d + offset %u = %u\n", "I1B0S1"},
    {LIST_OP_ColorTableParameterfv, "ColorTableParameterfv %s %s %f %f %f %f\n", "E1E2F3F4F5F6"},
    {LIST_OP_ColorTableParameteriv, "ColorTableParameteriv %s %s %d %d %d %d\n", "E1E2I3I4I5I6"},
    {LIST_OP_Disable, "Disable %s\n", "E1"},
    {LIST_OP_Enable, "Enable %s\n", "E1"},
    {LIST_OP_EvalMesh1, "EvalMesh1 %d %d\n", "I1I2"},
    {LIST_OP_EvalMesh2, "EvalMesh2 %d %d %d %d\n", "I1I2I3I4"},
    {LIST_OP_Frustum, "Frustum %g %g %g %g %g %g\n", "F1F2F3F4F5F6"},
    {LIST_OP_LineStipple, "LineStipple %d %x\n", "I1H2"},
    {LIST_OP_LoadIdentity, "LoadIdentity\n", ""},
    {LIST_OP_LoadMatrixf, "LoadMatrix\n", "M1"},
    {LIST_OP_MultMatrixf, "MultMatrix (or Rotate)\n", "M1"},
    {LIST_OP_Map1f, "Map1 %s %.3f %.3f %d %d\n", "E1F2F3I4I5"},
    {LIST_OP_Map2f, "Map2 %s %.3f %.3f %.3f %.3f %d %d %d %d\n", "E1F2F3F4F5I6I7I8I9"},
    {LIST_OP_MapGrid1f, "MapGrid1 %d %.3f %.3f\n", "I1F2F3"},
    {LIST_OP_MapGrid2f, "MapGrid2 %d %.3f %.3f, %d %.3f %.3f\n", "I1F2F3I4F5F6"},
    {LIST_OP_Ortho, "Ortho %g %g %g %g %g %g\n", "F1F2F3F4F5F6"},
    {LIST_OP_PopAttrib, "PopAttrib\n", ""},
    {LIST_OP_PopMatrix, "PopMatrix\n", ""},
    {LIST_OP_PopName, "PopName\n", ""},
    {LIST_OP_PushAttrib, "PushAttrib %x\n", "U1"},
    {LIST_OP_PushMatrix, "PushMatrix\n", ""},
    {LIST_OP_PushName, "PushName %d\n", "I1"},
    {LIST_OP_RasterPos4f, "RasterPos %g %g %g %g\n", "F1F2F3F4"},
    {LIST_OP_Rotatef, "Rotate %g %g %g %g\n", "F1F2F3F4"},
    {LIST_OP_Scalef, "Scale %g %g %g\n", "F1F2F3"},
    {LIST_OP_ShadeModel, "ShadeModel %s\n", "E1"},
    {LIST_OP_Translatef, "Translate %g %g %g\n", "F1F2F3"},
    {LIST_OP_VertexAttrib1fNV, "ATTR_1F_NV attr %d: %f\n", "I1F2"},
    {LIST_OP_VertexAttrib2fNV, "ATTR_2F_NV attr %d: %f %f\n", "I1F2F3"},
    {LIST_OP_VertexAttrib3fNV, "ATTR_3F_NV attr %d: %f %f %f\n", "I1F2F3F4"},
    {LIST_OP_VertexAttrib4fNV, "ATTR_4F_NV attr %d: %f %f %f %f\n", "I1F2F3F4F5"},
    {LIST_OP_VertexAttrib1f, "ATTR_1F_ARB attr %d: %f\n", "I1F2"},
    {LIST_OP_VertexAttrib2f, "ATTR_2F_ARB attr %d: %f %f\n", "I1F2F3"},
    {LIST_OP_VertexAttrib3f, "ATTR_3F_ARB attr %d: %f %f %f\n", "I1F2F3F4"},
    {LIST_OP_VertexAttrib4f, "ATTR_4F_ARB attr %d: %f %f %f %f\n", "I1F2F3F4F5"},
    {LIST_OP_Materialfv, "MATERIAL %x %x: %f %f %f %f\n", "U1U2F3F4F5F6"},
    {LIST_OP_Begin, "BEGIN %x\n", "U1"},
    {LIST_OP_End, "END\n", ""},
    {LIST_OP_Rectf, "RECTF %f %f %f %f\n", "F1F2F3F4"},
    {LIST_OP_EvalCoord1f, "EVAL_C1 %f\n", "F1"},
    {LIST_OP_EvalCoord2f, "EVAL_C2 %f %f\n", "F1F2"},
    {LIST_OP_EvalPoint1, "EVAL_P1 %d\n", "I1"},
    {LIST_OP_EvalPoint2, "EVAL_P2 %d %d\n", "I1I2"},
    {LIST_OP_ProvokingVertexEXT, "ProvokingVertex %s\n", "E1"},
    {LIST_OP_ERROR, "Error: %s %s\n", "E1T2"},
};
// Its opcode of -1 matches no instruction that gets this far, because _vorn_dump_list() stops at
// negative opcodes before looking for a row.
const print_row other_row = {-1, "command %d, %u operands\n", "O0C0"};

// Never returns null. A linear search lets the table stay in any order.
const print_row *row_of(int32_t opcode) {
  for (const print_row &r : print_rows)
    if (r.opcode == opcode)
      return &r;
  return &other_row;
}

// Prints fmt, one conversion per operand code.
void print_line(gl_context *ctx, const print_row &row, const gl_list_node *n, uint32_t nodes) {
  const char *f = row.format;
  const char *ops = row.operands;
  char piece[64];
  while (*f) {
    // Each pass prints the plain text up to the next conversion and then that one conversion. Text
    // after the last conversion, usually just the newline, is written by the branch below.
    const char *conv = strchr(f, '%');
    if (!conv) {
      fputs(f, stderr);
      break;
    }
    fwrite(f, 1, static_cast<size_t>(conv - f), stderr);
    // Counts from the percent sign through the conversion letter. For "%.3f" there are two
    // characters before the f, and adding 2 gives a length of 4.
    size_t len = strcspn(conv + 1, "sdugfxp") + 2;
    // Leaves room for the terminator that is written after the copy.
    if (len >= sizeof piece)
      len = sizeof piece - 1;
    memcpy(piece, conv, len);
    piece[len] = '\0';
    f = conv + len;
    // With no code left, the conversion is skipped and the rest of the format still gets printed.
    if (!ops[0] || !ops[1])
      continue;
    const char code = ops[0];
    // The codes B, O and C take their value from elsewhere and carry a 0 only to keep the
    // two-character step, so v is then the opcode node and goes unused.
    const gl_list_node &v = n[ops[1] - '0'];
    ops += 2;
    switch (code) {
    case 'E': fprintf(stderr, piece, _vorn_enum_to_string(v.e)); break;
    case 'F': fprintf(stderr, piece, static_cast<double>(v.f)); break;
    case 'I': fprintf(stderr, piece, v.i); break;
    case 'U': fprintf(stderr, piece, v.ui); break;
    case 'H': fprintf(stderr, piece, static_cast<unsigned>(v.us)); break;
    case 'P': fprintf(stderr, piece, v.data); break;
    case 'T': fprintf(stderr, piece, v.text ? v.text : ""); break;
    case 'B': fprintf(stderr, piece, ctx->ListState.list_base); break;
    // Adds the base the same way replay does, but with the value it has now. A stored name 5 with
    // a base of 100 prints as "CallList 5 + offset 100 = 105".
    case 'S': fprintf(stderr, piece, v.ui + ctx->ListState.list_base); break;
    case 'O': fprintf(stderr, piece, n[0].opcode); break;
    case 'C': fprintf(stderr, piece, nodes); break;
    default: break;
    }
  }
  // Matrix rows have no conversions in their format, so their only code is still unread when the
  // loop ends.
  if (ops[0] == 'M') {
    const gl_list_node *m = n + (ops[1] - '0');
    // The sixteen floats are stored column by column, as OpenGL passes them. Taking every fourth
    // node prints the matrix in its usual rows: the first line shows elements 0, 4, 8 and 12.
    for (unsigned r = 0; r < 4; r++)
      fprintf(stderr, "  %8f %8f %8f %8f\n", static_cast<double>(m[r].f), static_cast<double>(m[r + 4].f),
              static_cast<double>(m[r + 8].f), static_cast<double>(m[r + 12].f));
  }
}

}  // namespace

void _vorn_dump_list(uint32_t name) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // Tolerates a thread without a current context and then reports the name as unknown. A list that
  // is found is released at the end, so the loop below leaves with break and not with return.
  gl_display_list *list = ctx ? _vorn_lookup_list(ctx, name) : nullptr;
  if (!list) {
    fprintf(stderr, "%u is not a display list ID\n", name);
    return;
  }
  fprintf(stderr, "START-LIST %u, address %p\n", name, static_cast<void *>(list->head));
  // Follows the blocks in the same way as walk_list() but runs nothing. A call to another list is
  // printed as one line and not followed.
  const gl_list_node *n = list->head;
  while (n) {
    const int32_t op = n[0].opcode;
    uint32_t size;
    if (op >= static_cast<int32_t>(LIST_OP_EXT_BASE)) {
      const gl_list_ext_opcode *entry = _vorn_list_ext_entry(ctx, op);
      if (!entry) {
        fprintf(stderr, "ERROR IN DISPLAY LIST: opcode = %d, address = %p\n", op, static_cast<const void *>(n));
        break;
      }
      // The print hook is optional; without it the instruction is stepped over silently. Like
      // execute, it receives the operands without the opcode node.
      if (entry->print)
        entry->print(ctx, const_cast<gl_list_node *>(n + 1));
      size = static_cast<uint32_t>(entry->nodes);
    } else if (op == LIST_OP_CONTINUE) {
      fprintf(stderr, "DISPLAY-LIST-CONTINUE\n");
      // Goes straight to the next block; the continue skips the size step, which applies only
      // within a block.
      n = static_cast<const gl_list_node *>(n[1].data);
      continue;
    } else if (op == LIST_OP_END_OF_LIST) {
      fprintf(stderr, "END-LIST %u\n", name);
      break;
    } else if (op < 0) {
      // Caught here because the next branch uses the opcode as a subscript of list_opcode_nodes.
      fprintf(stderr, "ERROR IN DISPLAY LIST: opcode = %d, address = %p\n", op, static_cast<const void *>(n));
      break;
    } else {
      // The same per-opcode count that replay steps by, so the dump and the execution agree on
      // where each instruction starts. The count includes the opcode node.
      size = list_opcode_nodes[op].load(std::memory_order_relaxed);
      print_line(ctx, *row_of(op), n, size);
    }
    if (size == 0)
      break;  // no allocator wrote this opcode
    n += size;
  }
  fflush(stderr);
  _vorn_unreference_list(ctx, list);
}
