// Compile entries of the immediate-mode commands (the display-list vertex
// format): one instruction per command, with the compile-time record of
// current values kept up to date. glBegin offers each primitive to the
// vertex capture first.
#include <cstring>
#include <type_traits>

#include "main/dlist_compile.h"
#include "main/light.h"
#include "main/state_entry.h"
#include "main/vertex_forms.h"
#include "main/api_arrayelt.h"
#include "vorn_dri/glapi_slots.h"

using namespace list_compile;

namespace {

// Records an attribute of N components at cache slot a and runs the NV or
// ARB float command of N components when executing.
template <unsigned N, bool Arb>
void attribute(GLuint a, const GLfloat *v) {
  // Runs before the node is allocated, so whatever this call adds to the list stands ahead of the
  // attribute and the stream keeps the order in which the commands arrived.
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  _vorn_list_flush_save_vertices(ctx);
  // Relies on the opcodes of the four component counts being consecutive in each family: N = 3
  // gives the 1f opcode plus 2.
  const int32_t op = (Arb ? LIST_OP_VertexAttrib1f : LIST_OP_VertexAttrib1fNV) + static_cast<int32_t>(N) - 1;
  // One operand node for the index and N for the values. A null result skips only the recording;
  // the current-value record and the execution below still go ahead.
  if (gl_list_node *n = _vorn_alloc_list_operands(ctx, op, N + 1)) {
    n[1].ui = a;
    for (unsigned i = 0; i < N; i++)
      n[2 + i].f = v[i];
  }
  gl_list_state &ls = ctx->ListState;
  // The record holds four components whatever N is, so the ones the command leaves out take the
  // defaults 0, 0, 0, 1 first. A two-component (0.5, 0.25) is kept as (0.5, 0.25, 0, 1).
  GLfloat *saved = ls.saved_attrib[a];
  saved[0] = 0.0f;
  saved[1] = 0.0f;
  saved[2] = 0.0f;
  saved[3] = 1.0f;
  memcpy(saved, v, N * sizeof(GLfloat));
  // The size is kept beside the padded values, because (0.5, 0.25) and (0.5, 0.25, 0, 1) look the
  // same in saved_attrib.
  ls.saved_attrib_size[a] = N;
  if (!ls.list_execute_flag)
    return;
  // The live call passes the N components as they were given, not the padded copy; its command
  // comes from the same opcode that was recorded.
  const int slot = op_slot(op);
  switch (N) {
  case 1: execute_slot<PFNGLVERTEXATTRIB1FNVPROC>(ctx, slot, a, v[0]); break;
  case 2: execute_slot<PFNGLVERTEXATTRIB2FNVPROC>(ctx, slot, a, v[0], v[1]); break;
  case 3: execute_slot<PFNGLVERTEXATTRIB3FNVPROC>(ctx, slot, a, v[0], v[1], v[2]); break;
  default: execute_slot<PFNGLVERTEXATTRIB4FNVPROC>(ctx, slot, a, v[0], v[1], v[2], v[3]); break;
  }
}

// The generic forms: indices past 15 are refused at once, not recorded.
template <unsigned N, bool Arb>
void generic(GLuint index, const GLfloat *v) {
  // attribute() uses the index unmasked as a subscript of saved_attrib and saved_attrib_size, so
  // the range has to be settled before it is called.
  if (index > 15) {
    _vorn_report_gl_error(VORN_CURRENT_CONTEXT(), GL_INVALID_VALUE, "VertexAttribf(index)");
    return;
  }
  attribute<N, Arb>(index, v);
}

// The vector forms of one attribute: a fixed slot, a texture unit or an
// attribute index; the scalar forms come from vertex_forms.
template <unsigned Slot, unsigned N>
void fixed_v(const GLfloat *p) {
  attribute<N, false>(Slot, p);
}
template <unsigned N>
void multi_tex_v(GLenum target, const GLfloat *p) {
  // Texture units take slots 8 to 15. The enums start at GL_TEXTURE0, whose low three bits are
  // zero, so GL_TEXTURE2 goes to slot 10. The mask also keeps the subscript within these eight
  // slots for other target values.
  attribute<N, false>(8 + (target & 7), p);
}
template <unsigned N, bool Arb>
void indexed_v(GLuint i, const GLfloat *p) {
  generic<N, Arb>(i, p);
}
// Integer attributes are recorded as the float values they give.
template <typename T, unsigned N>
void integer_v(GLuint i, const T *p) {
  // Only the first N elements are set, which is enough because attribute() reads no more than N.
  // Converting to GLfloat rounds integers that need more than 24 significant bits: 16777217 is
  // recorded as 16777216.0.
  GLfloat f[4];
  for (unsigned c = 0; c < N; c++)
    f[c] = static_cast<GLfloat>(p[c]);
  generic<N, true>(i, f);
}

template <unsigned Slot, unsigned N>
using fixed_slot = vertex_forms<fixed_v<Slot, N>, GLfloat>;
// The last type argument is the type of the leading target parameter of multi_tex_v; indexed and
// integer name GLuint there for the attribute index.
template <unsigned N>
using multi_tex = vertex_forms<multi_tex_v<N>, GLfloat, GLenum>;
template <unsigned N, bool Arb>
using indexed = vertex_forms<indexed_v<N, Arb>, GLfloat, GLuint>;
template <typename T, unsigned N>
using integer = vertex_forms<integer_v<T, N>, T, GLuint>;

void list_EdgeFlag(GLboolean flag) {
  // Any nonzero flag becomes 1.0, so the edge flag fits the float attribute path. It uses slot 7
  // and is replayed as a one-component NV attribute.
  const GLfloat v = flag ? 1.0f : 0.0f;
  attribute<1, false>(7, &v);
}

void list_Begin(GLenum mode) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // The primitive modes run from GL_POINTS, which is 0, to GL_POLYGON, which is 9, so one
  // comparison covers the range. A bad mode leaves SavePrimitiveMode untouched.
  if (mode > GL_POLYGON) {
    _vorn_record_compile_error(ctx, GL_INVALID_ENUM, "Begin (mode)");
  } else {
    // SavePrimitiveMode tracks what the list knows about glBegin nesting. From PRIM_UNKNOWN a
    // begin leads to PRIM_INSIDE_UNKNOWN_PRIM, from PRIM_OUTSIDE_BEGIN_END to the mode itself; any
    // other value means that a primitive is already open, and the begin is recorded as an error.
    uint32_t &state = ctx->Driver.SavePrimitiveMode;
    bool ok = true;
    if (state == PRIM_UNKNOWN) {
      state = PRIM_INSIDE_UNKNOWN_PRIM;
    } else if (state == PRIM_OUTSIDE_BEGIN_END) {
      state = mode;
    } else {
      _vorn_record_compile_error(ctx, GL_INVALID_OPERATION, "recursive begin");
      ok = false;
    }
    if (ok) {
      // The hook is optional. When it returns true, neither the LIST_OP_Begin instruction nor the
      // live glBegin below is issued, while SavePrimitiveMode has already been updated.
      if (ctx->Driver.SaveBeginNotify && ctx->Driver.SaveBeginNotify(ctx, mode))
        return;  // the capture takes the primitive
      // Flushed only once the capture has declined the primitive, and before the Begin node is
      // allocated, so that flushed vertices precede it in the list.
      _vorn_list_flush_save_vertices(ctx);
      if (gl_list_node *n = _vorn_alloc_list_operands(ctx, LIST_OP_Begin, 1))
        n[1].e = mode;
    }
  }
  // Reached by the recorded begin and by both error cases, so a live call gets the original mode
  // and the executing side does its own checking.
  execute_slot<PFNGLBEGINPROC>(ctx, VORN_SLOT_glBegin, mode);
}

void list_End() {
  // There is no test for an open primitive, since the matching glBegin may have come from outside
  // this list. Whatever the state was, PRIM_UNKNOWN included, it is known to be outside a
  // primitive afterwards.
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  _vorn_list_flush_save_vertices(ctx);
  // The result can be ignored because the instruction has no operands to fill in.
  _vorn_alloc_list_operands(ctx, LIST_OP_End, 0);
  ctx->Driver.SavePrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
  execute_slot<PFNGLENDPROC>(ctx, VORN_SLOT_glEnd);
}

void list_PrimitiveRestartNV() {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // Outside a captured primitive there is nothing to restart.
  _vorn_record_compile_error(ctx, GL_INVALID_OPERATION, "glPrimitiveRestartNV");
}

void list_Materialfv(GLenum face, GLenum pname, const GLfloat *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (face != GL_FRONT && face != GL_BACK && face != GL_FRONT_AND_BACK) {
    _vorn_record_compile_error(ctx, GL_INVALID_ENUM, "material(face)");
    return;
  }
  // The number of floats the parameter reads from params. It bounds the comparison, the copy into
  // the record and the reads for the instruction, so a one-float array for GL_SHININESS is not
  // read past its end.
  unsigned count;
  switch (pname) {
  case GL_AMBIENT:
  case GL_DIFFUSE:
  case GL_SPECULAR:
  case GL_EMISSION:
  case GL_AMBIENT_AND_DIFFUSE: count = 4; break;
  case GL_SHININESS: count = 1; break;
  case GL_COLOR_INDEXES: count = 3; break;
  default: _vorn_record_compile_error(ctx, GL_INVALID_ENUM, "material(pname)"); return;
  }
  // Executed before the redundancy test, so a command that is dropped from the list still takes
  // effect now. The null test follows because from there on params is dereferenced.
  execute_slot<PFNGLMATERIALFVPROC>(ctx, VORN_SLOT_glMaterialfv, face, pname, params);
  if (!params)
    return;
  gl_list_state &ls = ctx->ListState;
  // One bit for each material attribute the command sets. GL_FRONT_AND_BACK with
  // GL_AMBIENT_AND_DIFFUSE names four attributes, and all of them receive the same params.
  uint32_t mask = _vorn_material_attribute_mask(ctx, face, pname, MAT_BITS_ALL, "material");
  for (unsigned m = 0; m < 12; m++) {
    if (!(mask & (1u << m)))
      continue;
    // Both size and values must match for an attribute to count as unchanged. Its bit is then
    // cleared; otherwise the record takes the new values. The record has to be dropped wherever
    // current values can change unseen, as the CallList compile entries do through
    // _vorn_reset_list_current_cache.
    if (ls.saved_material_size[m] == count && memcmp(ls.saved_material[m], params, count * sizeof(GLfloat)) == 0) {
      mask &= ~(1u << m);
      continue;
    }
    ls.saved_material_size[m] = static_cast<uint8_t>(count);
    memcpy(ls.saved_material[m], params, count * sizeof(GLfloat));
  }
  // One remaining bit is enough to record the command whole, with its original face and pname. If
  // GL_AMBIENT_AND_DIFFUSE changes only the diffuse value, both are still set on replay.
  if (!mask)
    return;  // it would change nothing
  _vorn_list_flush_save_vertices(ctx);
  // The size is fixed at face, pname and four floats because the node count belongs to the opcode,
  // not to the single instruction. GL_SHININESS of 32 is stored as 32, 0, 0, 0.
  if (gl_list_node *n = _vorn_alloc_list_operands(ctx, LIST_OP_Materialfv, 6)) {
    n[1].e = face;
    n[2].e = pname;
    for (unsigned i = 0; i < 4; i++)
      n[3 + i].f = i < count ? params[i] : 0.0f;
  }
}

// glEvalCoord, glEvalPoint and glRectf: legal anywhere, recorded as they come.
template <int32_t Op, typename... A>
void unchecked(A... args) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  _vorn_list_flush_save_vertices(ctx);
  // One node for each argument, in argument order. The comma fold runs left to right, so i counts
  // 1, 2 and so on: EvalPoint2(3, 5) stores 3 in n[1].i and 5 in n[2].i.
  if (gl_list_node *n = _vorn_alloc_list_operands(ctx, Op, sizeof...(A))) {
    // Both arms of the conditional are compiled for every argument type, hence the casts.
    // Four-byte floating types go to the f member and the others to the i member.
    unsigned i = 1;
    ((sizeof(A) == 4 && std::is_floating_point_v<A> ? (void)(n[i++].f = static_cast<GLfloat>(args))
                                                    : (void)(n[i++].i = static_cast<GLint>(args))),
     ...);
  }
  execute_op<void (*)(A...)>(ctx, Op, args...);
}
void list_EvalCoord1fv(const GLfloat *u) {
  // A null pointer is neither recorded nor run. Otherwise the vector form becomes the scalar one,
  // so the list needs only one opcode for both.
  if (u)
    unchecked<LIST_OP_EvalCoord1f>(u[0]);
}
void list_EvalCoord2fv(const GLfloat *u) {
  if (u)
    unchecked<LIST_OP_EvalCoord2f>(u[0], u[1]);
}

// A command a list without the vertex capture cannot hold: runs it when
// executing.
template <int Slot, typename Fn>
struct exec_only;
// The specialization takes the argument list from the command's pointer type, which gives entry
// the exact signature the format table expects. The primary template has no body, so a type of
// another shape does not compile.
template <int Slot, typename... A>
struct exec_only<Slot, void (*)(A...)> {
  static void entry(A... args) { execute_slot<void (*)(A...)>(VORN_CURRENT_CONTEXT(), Slot, args...); }
};
template <vorn_remap_index Index, typename Fn>
struct exec_only_remapped;
template <vorn_remap_index Index, typename... A>
struct exec_only_remapped<Index, void (*)(A...)> {
  // Differs from exec_only in that the slot is not a compile-time constant: _vorn_remap_slot is
  // asked for it at each call.
  static void entry(A... args) {
    execute_slot<void (*)(A...)>(VORN_CURRENT_CONTEXT(), _vorn_remap_slot(Index), args...);
  }
};

}  // namespace

// Fills a table supplied by the caller and touches no context. The vector entries are the
// templates themselves, while the scalar ones come from vertex_forms, so both forms of a command
// end in the same recording function.
void _vorn_init_list_vertex_format(gl_vertex_format_table *vfmt) {
  gl_vertex_format_table &t = *vfmt;
  t.ArrayElement = _vorn_ArrayElement;
  // The first template argument is the cache slot and the second the component count. A slot must
  // stay the same across all forms of one attribute: Color3f and Color4f both use 3, and the
  // TexCoord forms share slot 8 with texture unit 0.
  t.Color3f = fixed_slot<3, 3>::s3;
  t.Color3fv = fixed_v<3, 3>;
  t.Color4f = fixed_slot<3, 4>::s4;
  t.Color4fv = fixed_v<3, 4>;
  t.EdgeFlag = list_EdgeFlag;
  t.EvalCoord1f = unchecked<LIST_OP_EvalCoord1f, GLfloat>;
  t.EvalCoord1fv = list_EvalCoord1fv;
  t.EvalCoord2f = unchecked<LIST_OP_EvalCoord2f, GLfloat, GLfloat>;
  t.EvalCoord2fv = list_EvalCoord2fv;
  t.EvalPoint1 = unchecked<LIST_OP_EvalPoint1, GLint>;
  t.EvalPoint2 = unchecked<LIST_OP_EvalPoint2, GLint, GLint>;
  t.FogCoordf = fixed_slot<5, 1>::s1;
  t.FogCoordfv = fixed_v<5, 1>;
  t.Indexf = fixed_slot<6, 1>::s1;
  t.Indexfv = fixed_v<6, 1>;
  t.Materialfv = list_Materialfv;
  t.MultiTexCoord1f = multi_tex<1>::s1;
  t.MultiTexCoord1fv = multi_tex_v<1>;
  t.MultiTexCoord2f = multi_tex<2>::s2;
  t.MultiTexCoord2fv = multi_tex_v<2>;
  t.MultiTexCoord3f = multi_tex<3>::s3;
  t.MultiTexCoord3fv = multi_tex_v<3>;
  t.MultiTexCoord4f = multi_tex<4>::s4;
  t.MultiTexCoord4fv = multi_tex_v<4>;
  t.Normal3f = fixed_slot<2, 3>::s3;
  t.Normal3fv = fixed_v<2, 3>;
  t.SecondaryColor3f = fixed_slot<4, 3>::s3;
  t.SecondaryColor3fv = fixed_v<4, 3>;
  t.TexCoord1f = fixed_slot<8, 1>::s1;
  t.TexCoord1fv = fixed_v<8, 1>;
  t.TexCoord2f = fixed_slot<8, 2>::s2;
  t.TexCoord2fv = fixed_v<8, 2>;
  t.TexCoord3f = fixed_slot<8, 3>::s3;
  t.TexCoord3fv = fixed_v<8, 3>;
  t.TexCoord4f = fixed_slot<8, 4>::s4;
  t.TexCoord4fv = fixed_v<8, 4>;
  t.Vertex2f = fixed_slot<0, 2>::s2;
  t.Vertex2fv = fixed_v<0, 2>;
  t.Vertex3f = fixed_slot<0, 3>::s3;
  t.Vertex3fv = fixed_v<0, 3>;
  t.Vertex4f = fixed_slot<0, 4>::s4;
  t.Vertex4fv = fixed_v<0, 4>;
  // These record the call by name and do not copy the called list's contents into this one.
  t.CallList = _vorn_list_CallList;
  t.CallLists = _vorn_list_CallLists;
  t.Begin = list_Begin;
  t.End = list_End;
  t.PrimitiveRestartNV = list_PrimitiveRestartNV;
  // The NV and ARB families differ only in the Arb flag, which selects the opcode family; index
  // check, value record and layout are common to both.
  t.VertexAttrib1fNV = indexed<1, false>::s1;
  t.VertexAttrib1fvNV = indexed_v<1, false>;
  t.VertexAttrib2fNV = indexed<2, false>::s2;
  t.VertexAttrib2fvNV = indexed_v<2, false>;
  t.VertexAttrib3fNV = indexed<3, false>::s3;
  t.VertexAttrib3fvNV = indexed_v<3, false>;
  t.VertexAttrib4fNV = indexed<4, false>::s4;
  t.VertexAttrib4fvNV = indexed_v<4, false>;
  t.VertexAttrib1fARB = indexed<1, true>::s1;
  t.VertexAttrib1fvARB = indexed_v<1, true>;
  t.VertexAttrib2fARB = indexed<2, true>::s2;
  t.VertexAttrib2fvARB = indexed_v<2, true>;
  t.VertexAttrib3fARB = indexed<3, true>::s3;
  t.VertexAttrib3fvARB = indexed_v<3, true>;
  t.VertexAttrib4fARB = indexed<4, true>::s4;
  t.VertexAttrib4fvARB = indexed_v<4, true>;
  // Integer attributes have no opcodes of their own here. VertexAttribI3iEXT(2, 7, -1, 4) is
  // recorded as the three-component ARB float command with index 2 and values 7.0, -1.0 and 4.0.
  t.VertexAttribI1iEXT = integer<GLint, 1>::s1;
  t.VertexAttribI2iEXT = integer<GLint, 2>::s2;
  t.VertexAttribI3iEXT = integer<GLint, 3>::s3;
  t.VertexAttribI4iEXT = integer<GLint, 4>::s4;
  t.VertexAttribI2ivEXT = integer_v<GLint, 2>;
  t.VertexAttribI3ivEXT = integer_v<GLint, 3>;
  t.VertexAttribI4ivEXT = integer_v<GLint, 4>;
  t.VertexAttribI1uiEXT = integer<GLuint, 1>::s1;
  t.VertexAttribI2uiEXT = integer<GLuint, 2>::s2;
  t.VertexAttribI3uiEXT = integer<GLuint, 3>::s3;
  t.VertexAttribI4uiEXT = integer<GLuint, 4>::s4;
  t.VertexAttribI2uivEXT = integer_v<GLuint, 2>;
  t.VertexAttribI3uivEXT = integer_v<GLuint, 3>;
  t.VertexAttribI4uivEXT = integer_v<GLuint, 4>;
  // The argument types are spelled out because the entry is taken as a function pointer, with no
  // call to deduce them from.
  t.Rectf = unchecked<LIST_OP_Rectf, GLfloat, GLfloat, GLfloat, GLfloat>;
  // The vertex capture replaces the draws with its own; without it they run.
  t.DrawArrays = exec_only<VORN_SLOT_glDrawArrays, PFNGLDRAWARRAYSPROC>::entry;
  t.DrawElements = exec_only<VORN_SLOT_glDrawElements, PFNGLDRAWELEMENTSPROC>::entry;
  t.DrawRangeElements = exec_only<VORN_SLOT_glDrawRangeElements, PFNGLDRAWRANGEELEMENTSPROC>::entry;
  // From here on the draws go through remapped slots, except that the EvalMesh entries at the end
  // have compile functions of their own.
  t.MultiDrawElementsEXT = exec_only_remapped<MultiDrawElements_remap_index, PFNGLMULTIDRAWELEMENTSEXTPROC>::entry;
  t.DrawElementsBaseVertex =
      exec_only_remapped<DrawElementsBaseVertex_remap_index, PFNGLDRAWELEMENTSBASEVERTEXPROC>::entry;
  t.DrawRangeElementsBaseVertex =
      exec_only_remapped<DrawRangeElementsBaseVertex_remap_index, PFNGLDRAWRANGEELEMENTSBASEVERTEXPROC>::entry;
  t.MultiDrawElementsBaseVertex =
      exec_only_remapped<MultiDrawElementsBaseVertex_remap_index, PFNGLMULTIDRAWELEMENTSBASEVERTEXPROC>::entry;
  t.DrawArraysInstanced = exec_only_remapped<DrawArraysInstancedARB_remap_index, PFNGLDRAWARRAYSINSTANCEDPROC>::entry;
  t.DrawElementsInstanced =
      exec_only_remapped<DrawElementsInstancedARB_remap_index, PFNGLDRAWELEMENTSINSTANCEDPROC>::entry;
  t.EvalMesh1 = _vorn_list_EvalMesh1;
  t.EvalMesh2 = _vorn_list_EvalMesh2;
}
