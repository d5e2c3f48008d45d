// The capture vertex format (installed in the compile table while a
// compiled glBegin is open) and the draws the display-list vertex format
// captures as primitives of their own outside glBegin/glEnd.
#include <cstdint>

#include "main/api_arrayelt.h"
#include "main/api_validate.h"
#include "main/bufferobj.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/dlist.h"
#include "main/errors.h"
#include "vbo/vbo.h"
#include "main/vertex_forms.h"
#include "vbo/vbo_save.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// Turns vertex, attribute, material and draw calls made during list compilation into input for the
// display-list capture. Inside glBegin/glEnd, attribute entries are reduced to a slot, a float
// count and a pointer, and all of them end in vbo_save_attribute. Commands the capture cannot hold
// either end it first and are then issued again, or record a compile error. Outside glBegin/glEnd,
// a draw is checked, opened as a weak primitive and expanded into per-vertex calls through the
// current dispatch, so the same code serves both a running capture and plain instructions. The two
// functions at the bottom hook these entries into the vertex format tables.
gl_context *current() { return VORN_CURRENT_CONTEXT(); }

void attr(unsigned slot, unsigned n, const GLfloat *v) { vbo_save_attribute(current(), slot, n, v); }

// The vector forms of an attribute: a fixed slot, or a leading unit or
// index that Slot maps to an attribute slot (or to -1 when the call does
// nothing); the scalar forms come from vertex_forms.
template <unsigned Slot, unsigned N>
void fixed_v(const GLfloat *p) {
  attr(Slot, N, p);
}
// Slot turns the leading argument into an attribute slot at run time, and T is the caller's
// component type. The pointer must supply N values of T, which are copied to a float array because
// the capture stores only floats.
template <int (*Slot)(GLuint), unsigned N, typename T, typename Lead>
void led_v(Lead lead, const T *p) {
  const int slot = Slot(lead);
  // A negative slot drops the whole call before p is read, so an out-of-range index captures
  // nothing.
  if (slot < 0)
    return;
  GLfloat f[4];
  // Integers are converted by value, not normalized: 255 becomes 255.0. Only the first N of the
  // four floats are set, which is enough because N goes along as the count.
  for (unsigned i = 0; i < N; i++)
    f[i] = static_cast<GLfloat>(p[i]);
  attr(static_cast<unsigned>(slot), N, f);
}
template <unsigned Slot, unsigned N>
using fixed = vertex_forms<fixed_v<Slot, N>, GLfloat>;
template <int (*Slot)(GLuint), unsigned N, typename T = GLfloat, typename Lead = GLuint>
using led = vertex_forms<led_v<Slot, N, T, Lead>, T, Lead>;

// The low three bits of the enum pick the unit: GL_TEXTURE3 is 0x84C3, so it gives
// VERT_ATTRIB_TEX0 + 3. The result is never negative, so led_v drops no texture coordinate call.
int tex_slot(GLuint target) { return static_cast<int>(VERT_ATTRIB_TEX0 + (target & 7)); }
// Here an index is the attribute slot itself, so index 0 emits a vertex. An index of
// VBO_ATTRIB_MAX or more is ignored without recording an error, unlike in arb_slot.
int nv_slot(GLuint index) { return index < VBO_ATTRIB_MAX ? static_cast<int>(index) : -1; }

// The ARB and integer generic forms: 0 is the position, 1-15 the generic
// slots; larger indices are compile errors named after the member.
template <const char *Name>
int arb_slot(GLuint index) {
  // Index 0 has to become slot 0, because only that slot emits the vertex. VBO_ATTRIB_GENERIC0
  // itself is therefore never returned from here.
  if (index == 0)
    return 0;
  // Index 3, for example, gives VBO_ATTRIB_GENERIC0 + 3.
  if (index < VBO_GENERIC_ATTRIBS)
    return static_cast<int>(VBO_ATTRIB_GENERIC0 + index);
  // The error is recorded at the time of the call, and the -1 then makes led_v skip the attribute.
  _vorn_record_compile_error(current(), GL_INVALID_VALUE, Name);
  return -1;
}

// A string literal cannot be a template argument, but a named array with static storage can. Each
// entry that can fail gets its own array, and arb_slot is instantiated once per name.
#define NAME(id, text) constexpr char id[] = text;
NAME(n1f, "_save_VertexAttrib1fARB")
NAME(n1fv, "_save_VertexAttrib1fvARB")
NAME(n2f, "_save_VertexAttrib2fARB")
NAME(n2fv, "_save_VertexAttrib2fvARB")
NAME(n3f, "_save_VertexAttrib3fARB")
NAME(n3fv, "_save_VertexAttrib3fvARB")
NAME(n4f, "_save_VertexAttrib4fARB")
NAME(n4fv, "_save_VertexAttrib4fvARB")
NAME(i1i, "_save_VertexAttribI1i")
NAME(i2i, "_save_VertexAttribI2i")
NAME(i3i, "_save_VertexAttribI3i")
NAME(i4i, "_save_VertexAttribI4i")
NAME(i2iv, "_save_VertexAttribI2iv")
NAME(i3iv, "_save_VertexAttribI3iv")
NAME(i4iv, "_save_VertexAttribI4iv")
NAME(i1ui, "_save_VertexAttribI1ui")
NAME(i2ui, "_save_VertexAttribI2ui")
NAME(i3ui, "_save_VertexAttribI3ui")
NAME(i4ui, "_save_VertexAttribI4ui")
NAME(i2uiv, "_save_VertexAttribI2uiv")
NAME(i3uiv, "_save_VertexAttribI3uiv")
NAME(i4uiv, "_save_VertexAttribI4uiv")
#undef NAME

void save_EdgeFlag(GLboolean flag) {
  // Every non-zero flag is stored as exactly 1.0.
  const GLfloat v = flag ? 1.0f : 0.0f;
  attr(VERT_ATTRIB_EDGEFLAG, 1, &v);
}

// Maps pname to the first front-face slot and a float count, then writes the front slot, the back
// slot or both. This relies on the material slots alternating front and back for each property, so
// the back slot is the front slot plus one.
void save_Materialfv(GLenum face, GLenum pname, const GLfloat *params) {
  unsigned first, count, props = 1;
  switch (pname) {
  case GL_AMBIENT: first = VBO_MAT_FRONT_AMBIENT, count = 4; break;
  case GL_DIFFUSE: first = VBO_MAT_FRONT_DIFFUSE, count = 4; break;
  case GL_SPECULAR: first = VBO_MAT_FRONT_SPECULAR, count = 4; break;
  case GL_EMISSION: first = VBO_MAT_FRONT_EMISSION, count = 4; break;
  case GL_SHININESS: first = VBO_MAT_FRONT_SHININESS, count = 1; break;
  case GL_COLOR_INDEXES: first = VBO_MAT_FRONT_INDEXES, count = 3; break;
  // Two properties share one set of four floats. With p = 0 the ambient slots are written, and
  // with p = 1 the slots two further on, so diffuse has to follow ambient directly in the slot
  // order.
  case GL_AMBIENT_AND_DIFFUSE: first = VBO_MAT_FRONT_AMBIENT, count = 4, props = 2; break;
  default: _vorn_record_compile_error(current(), GL_INVALID_ENUM, "_save_Materialfv"); return;
  }
  // Tested after pname, so a bad enum is reported even when params is null.
  if (!params)
    return;
  for (unsigned p = 0; p < props; p++) {
    const unsigned front = VBO_ATTRIB_MAT0 + first + 2 * p;
    // The two tests exclude only the opposite face, so GL_FRONT_AND_BACK passes both and fills
    // both slots.
    if (face != GL_BACK)
      attr(front, count, params);
    if (face != GL_FRONT)
      attr(front + 1, count, params);
  }
}

// Evaluators and list calls end the captured part of the primitive; the
// rest of it is recorded as instructions.
template <typename Fn, int Slot>
struct falls_back;
// The specialization takes the argument types from the entry point's function pointer type, so
// entry has the signature the table member expects and passes its arguments on unchanged.
template <typename... A, int Slot>
struct falls_back<void (*)(A...), Slot> {
  static void entry(A... args) {
    // The order matters: the vertices captured so far are stored first, and only then is the
    // command issued, so it is recorded after them and not while the capture is still open.
    vbo_save_fall_back(current());
    _vorn_call_current<void (*)(A...)>(Slot, args...);
  }
};

// Commands that cannot appear inside glBegin/glEnd.
template <const char *Name, typename Fn>
struct refused;
// Accepts any signature and ignores the arguments. The open primitive is left as it is, so
// capturing goes on with the next call.
template <const char *Name, typename R, typename... A>
struct refused<Name, R (*)(A...)> {
  static R entry(A...) {
    _vorn_record_compile_error(current(), GL_INVALID_OPERATION, Name);
    // Gives a zero value for entries that return something and is also valid when R is void.
    return R();
  }
};
constexpr char recursive_begin[] = "Recursive glBegin";
constexpr char rectf[] = "glRectf";
constexpr char draw_arrays[] = "glDrawArrays";
constexpr char draw_elements[] = "glDrawElements";
constexpr char draw_range[] = "glDrawRangeElements";
constexpr char draw_arrays_instanced[] = "glDrawArraysInstanced";
constexpr char draw_elements_instanced[] = "glDrawElementsInstanced";
constexpr char eval_mesh1[] = "glEvalMesh1";
constexpr char eval_mesh2[] = "glEvalMesh2";

void save_End() { vbo_save_end(current()); }

void save_PrimitiveRestartNV() {
  gl_context *ctx = current();
  vbo_save_state *save = &vbo_context(ctx)->save;
  // With no primitive recorded there is no mode to restart with, so the call does nothing.
  if (!save->prim_count)
    return;
  // The mode is fetched while the primitive is still the last one recorded, before vbo_save_end
  // closes it.
  const GLenum mode = save->prim_cursor[save->prim_count - 1].mode;
  vbo_save_end(ctx);
  // Has to follow vbo_save_end: while the primitive is open, the capture format's Begin is the
  // entry that reports a recursive glBegin.
  _vorn_call_current<PFNGLBEGINPROC>(VORN_SLOT_glBegin, mode);
}

// ---- draws compiled outside glBegin/glEnd: weak primitives ----

void begin_weak(gl_context *ctx, GLenum mode) {
  // The weak flag is combined with the mode for the capture only; the fallback glBegin gets the
  // plain mode. Each call must be paired with end_weak.
  if (!vbo_save_begin_notify(ctx, mode | VBO_SAVE_WEAK))
    _vorn_call_current<PFNGLBEGINPROC>(VORN_SLOT_glBegin, mode);  // no store: plain instructions
}
// Goes through the dispatch and not straight to vbo_save_end, because begin_weak may have fallen
// back to a plain glBegin, which needs a recorded glEnd.
void end_weak() { _vorn_call_current<PFNGLENDPROC>(VORN_SLOT_glEnd); }
void element(GLint i) { _vorn_call_current<PFNGLARRAYELEMENTPROC>(VORN_SLOT_glArrayElement, i); }

// Walks the rectangle's outline: corners (0,0) and (2,1) give (0,0), (2,0), (2,1), (0,1). Swapping
// the two x or the two y values reverses the winding. The vertices use the dispatch so that they
// follow whichever path begin_weak took.
void list_Rectf(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2) {
  begin_weak(current(), GL_QUADS);
  auto vertex = [](GLfloat x, GLfloat y) { _vorn_call_current<PFNGLVERTEX2FPROC>(VORN_SLOT_glVertex2f, x, y); };
  vertex(x1, y1);
  vertex(x2, y1);
  vertex(x2, y2);
  vertex(x1, y2);
  end_weak();
}

// Expects arguments that have already passed the draw check. The array buffers are mapped once
// around all instances, since every element call reads from the arrays.
void arrays(gl_context *ctx, GLenum mode, GLint first, GLsizei count, GLsizei instances) {
  _vorn_arrayelt_map_buffers(ctx);
  for (GLsizei n = 0; n < instances; n++) {
    begin_weak(ctx, mode);
    // The sum is formed in 64 bits so that it cannot overflow. With first = 2147483646 and count =
    // 5, only elements 2147483646 and 2147483647 are issued.
    for (int64_t i = 0; i < count && int64_t{first} + i <= INT32_MAX; i++)
      element(static_cast<GLint>(first + i));
    end_weak();
  }
  _vorn_arrayelt_unmap_buffers(ctx);
}

void list_DrawArrays(GLenum mode, GLint first, GLsizei count) {
  gl_context *ctx = current();
  // A draw that fails the check adds nothing to the list.
  if (_vorn_check_DrawArrays(ctx, mode, first, count))
    arrays(ctx, mode, first, count, 1);
}
void list_DrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei primcount) {
  gl_context *ctx = current();
  // Each instance is captured as its own primitive.
  if (_vorn_check_DrawArraysInstanced(ctx, mode, first, count, primcount))
    arrays(ctx, mode, first, count, primcount);
}

// Bytes per index; 0 marks a type that is not an index type, which elements turns into
// GL_INVALID_ENUM.
uint32_t index_size(GLenum type) {
  return type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : type == GL_UNSIGNED_INT ? 4 : 0;
}

// Reads the indices while the list is being compiled and captures one weak primitive per instance.
// The list therefore holds the vertices themselves and does not depend on later changes to the
// index data.
void elements(gl_context *ctx, GLenum mode, GLsizei count, GLenum type, const GLvoid *indices, GLint basevertex,
              GLsizei instances) {
  const uint32_t size = index_size(type);
  // Rejected before anything is mapped, so this return needs no unmap.
  if (!size) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glDrawElements(type)");
    return;
  }
  // Runs before the element buffer's Pointer is looked at below. Every path from here on reaches
  // the matching unmap at the end.
  _vorn_arrayelt_map_buffers(ctx);
  const GLubyte *base = static_cast<const GLubyte *>(indices);
  const gl_buffer_record *eb = ctx->Array.ElementArrayBufferObj;
  bool readable = true;
  // With a named element buffer bound, indices is a byte offset into it: an offset of 12 starts at
  // the buffer's mapping plus 12. Otherwise indices is an ordinary client pointer.
  if (eb && eb->Name != 0) {
    // The check keeps the indices inside the buffer.
    readable = eb->Pointer != nullptr;
    base = static_cast<const GLubyte *>(eb->Pointer) + reinterpret_cast<uintptr_t>(indices);
  }
  // An unmapped element buffer or a null client pointer captures nothing, not even an empty
  // primitive.
  for (GLsizei n = 0; readable && base && n < instances; n++) {
    begin_weak(ctx, mode);
    for (GLsizei i = 0; i < count; i++) {
      // The step is in bytes: for GL_UNSIGNED_SHORT, i = 3 reads at base + 6.
      const GLubyte *p = base + size_t{static_cast<uint32_t>(i)} * size;
      uint32_t index;
      if (size == 1)
        index = *p;
      else if (size == 2)
        index = *reinterpret_cast<const GLushort *>(p);
      else
        index = *reinterpret_cast<const GLuint *>(p);
      // Adding in 64 bits keeps the top bit of a large index from being taken as a sign:
      // 2147483648 with basevertex -1 gives 2147483647.
      element(static_cast<GLint>(static_cast<int64_t>(index) + basevertex));
    }
    end_weak();
  }
  _vorn_arrayelt_unmap_buffers(ctx);
}

void list_DrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices) {
  gl_context *ctx = current();
  if (_vorn_check_DrawElements(ctx, mode, count, type, indices, 0))
    elements(ctx, mode, count, type, indices, 0, 1);
}
void list_DrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices, GLint basevertex) {
  gl_context *ctx = current();
  if (_vorn_check_DrawElements(ctx, mode, count, type, indices, basevertex))
    elements(ctx, mode, count, type, indices, basevertex, 1);
}
void list_DrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices, GLsizei primcount) {
  gl_context *ctx = current();
  if (_vorn_check_DrawElementsInstanced(ctx, mode, count, type, indices, primcount))
    elements(ctx, mode, count, type, indices, 0, primcount);
}
// start and end serve only the range check. The draw is then handed on without them and goes
// through list_DrawElements' own check as well.
void list_DrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const GLvoid *indices) {
  gl_context *ctx = current();
  if (_vorn_check_DrawRangeElements(ctx, mode, start, end, count, type, indices, 0))
    list_DrawElements(mode, count, type, indices);
}
void list_DrawRangeElementsBaseVertex(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                      const GLvoid *indices, GLint basevertex) {
  gl_context *ctx = current();
  if (_vorn_check_DrawRangeElements(ctx, mode, start, end, count, type, indices, basevertex))
    list_DrawElementsBaseVertex(mode, count, type, indices, basevertex);
}

// One glDrawElements(BaseVertex) per sub-draw through the current dispatch.
void loopback_MultiDrawElementsEXT(GLenum mode, const GLsizei *count, GLenum type, const GLvoid *const *indices,
                                   GLsizei primcount) {
  // A null array ends the loop at once, and sub-draws with a count of zero or less are skipped
  // silently. Which DrawElements is reached depends on the table in force: list_DrawElements
  // outside a primitive, the refusing entry inside one, which records an error for each non-empty
  // sub-draw.
  for (GLsizei i = 0; count && indices && i < primcount; i++)
    if (count[i] > 0)
      _vorn_call_current<PFNGLDRAWELEMENTSPROC>(VORN_SLOT_glDrawElements, mode, count[i], type, indices[i]);
}
void loopback_MultiDrawElementsBaseVertex(GLenum mode, const GLsizei *count, GLenum type, const GLvoid *const *indices,
                                          GLsizei primcount, const GLint *basevertex) {
  // This entry point's slot is looked up at run time through the remap table, once for the whole
  // loop.
  const int slot = _vorn_remap_slot(DrawElementsBaseVertex_remap_index);
  for (GLsizei i = 0; count && indices && basevertex && i < primcount; i++)
    if (count[i] > 0)
      _vorn_call_current<PFNGLDRAWELEMENTSBASEVERTEXPROC>(slot, mode, count[i], type, indices[i], basevertex[i]);
}

}  // namespace

// Fills the table used while a primitive is open. Entries fall into three groups: attributes that
// are captured, commands that end the capture and are issued again, and commands that are refused.
// A new member has to be placed in one of them.
void vbo_save_init_capture_format(gl_vertex_format_table *vfmt) {
  gl_vertex_format_table &t = *vfmt;
  // The weak-primitive draws depend on this member: element reaches it through the dispatch for
  // each of their vertices.
  t.ArrayElement = _vorn_ArrayElement;
  t.Color3f = fixed<VERT_ATTRIB_COLOR0, 3>::s3;
  t.Color3fv = fixed_v<VERT_ATTRIB_COLOR0, 3>;
  t.Color4f = fixed<VERT_ATTRIB_COLOR0, 4>::s4;
  t.Color4fv = fixed_v<VERT_ATTRIB_COLOR0, 4>;
  t.EdgeFlag = save_EdgeFlag;
  t.EvalCoord1f = falls_back<PFNGLEVALCOORD1FPROC, VORN_SLOT_glEvalCoord1f>::entry;
  t.EvalCoord1fv = falls_back<PFNGLEVALCOORD1FVPROC, VORN_SLOT_glEvalCoord1fv>::entry;
  t.EvalCoord2f = falls_back<PFNGLEVALCOORD2FPROC, VORN_SLOT_glEvalCoord2f>::entry;
  t.EvalCoord2fv = falls_back<PFNGLEVALCOORD2FVPROC, VORN_SLOT_glEvalCoord2fv>::entry;
  t.EvalPoint1 = falls_back<PFNGLEVALPOINT1PROC, VORN_SLOT_glEvalPoint1>::entry;
  t.EvalPoint2 = falls_back<PFNGLEVALPOINT2PROC, VORN_SLOT_glEvalPoint2>::entry;
  t.FogCoordf = fixed<VERT_ATTRIB_FOG, 1>::s1;
  t.FogCoordfv = fixed_v<VERT_ATTRIB_FOG, 1>;
  t.Indexf = fixed<VERT_ATTRIB_COLOR_INDEX, 1>::s1;
  t.Indexfv = fixed_v<VERT_ATTRIB_COLOR_INDEX, 1>;
  t.Materialfv = save_Materialfv;
  t.MultiTexCoord1f = led<tex_slot, 1, GLfloat, GLenum>::s1;
  t.MultiTexCoord1fv = led_v<tex_slot, 1, GLfloat, GLenum>;
  t.MultiTexCoord2f = led<tex_slot, 2, GLfloat, GLenum>::s2;
  t.MultiTexCoord2fv = led_v<tex_slot, 2, GLfloat, GLenum>;
  t.MultiTexCoord3f = led<tex_slot, 3, GLfloat, GLenum>::s3;
  t.MultiTexCoord3fv = led_v<tex_slot, 3, GLfloat, GLenum>;
  t.MultiTexCoord4f = led<tex_slot, 4, GLfloat, GLenum>::s4;
  t.MultiTexCoord4fv = led_v<tex_slot, 4, GLfloat, GLenum>;
  t.Normal3f = fixed<VERT_ATTRIB_NORMAL, 3>::s3;
  t.Normal3fv = fixed_v<VERT_ATTRIB_NORMAL, 3>;
  t.SecondaryColor3f = fixed<VERT_ATTRIB_COLOR1, 3>::s3;
  t.SecondaryColor3fv = fixed_v<VERT_ATTRIB_COLOR1, 3>;
  t.TexCoord1f = fixed<VERT_ATTRIB_TEX0, 1>::s1;
  t.TexCoord1fv = fixed_v<VERT_ATTRIB_TEX0, 1>;
  t.TexCoord2f = fixed<VERT_ATTRIB_TEX0, 2>::s2;
  t.TexCoord2fv = fixed_v<VERT_ATTRIB_TEX0, 2>;
  t.TexCoord3f = fixed<VERT_ATTRIB_TEX0, 3>::s3;
  t.TexCoord3fv = fixed_v<VERT_ATTRIB_TEX0, 3>;
  t.TexCoord4f = fixed<VERT_ATTRIB_TEX0, 4>::s4;
  t.TexCoord4fv = fixed_v<VERT_ATTRIB_TEX0, 4>;
  // Slot 0 emits the vertex, so attributes meant for a vertex have to be set before these calls.
  t.Vertex2f = fixed<0, 2>::s2;
  t.Vertex2fv = fixed_v<0, 2>;
  t.Vertex3f = fixed<0, 3>::s3;
  t.Vertex3fv = fixed_v<0, 3>;
  t.Vertex4f = fixed<0, 4>::s4;
  t.Vertex4fv = fixed_v<0, 4>;
  t.CallList = falls_back<PFNGLCALLLISTPROC, VORN_SLOT_glCallList>::entry;
  t.CallLists = falls_back<PFNGLCALLLISTSPROC, VORN_SLOT_glCallLists>::entry;
  t.Begin = refused<recursive_begin, PFNGLBEGINPROC>::entry;
  t.End = save_End;
  t.PrimitiveRestartNV = save_PrimitiveRestartNV;
  // These indices address the conventional slots directly: index 3 is slot 3 here, but
  // VBO_ATTRIB_GENERIC0 + 3 in the ARB forms below.
  t.VertexAttrib1fNV = led<nv_slot, 1>::s1;
  t.VertexAttrib1fvNV = led_v<nv_slot, 1, GLfloat, GLuint>;
  t.VertexAttrib2fNV = led<nv_slot, 2>::s2;
  t.VertexAttrib2fvNV = led_v<nv_slot, 2, GLfloat, GLuint>;
  t.VertexAttrib3fNV = led<nv_slot, 3>::s3;
  t.VertexAttrib3fvNV = led_v<nv_slot, 3, GLfloat, GLuint>;
  t.VertexAttrib4fNV = led<nv_slot, 4>::s4;
  t.VertexAttrib4fvNV = led_v<nv_slot, 4, GLfloat, GLuint>;
  t.VertexAttrib1fARB = led<arb_slot<n1f>, 1>::s1;
  t.VertexAttrib1fvARB = led_v<arb_slot<n1fv>, 1, GLfloat, GLuint>;
  t.VertexAttrib2fARB = led<arb_slot<n2f>, 2>::s2;
  t.VertexAttrib2fvARB = led_v<arb_slot<n2fv>, 2, GLfloat, GLuint>;
  t.VertexAttrib3fARB = led<arb_slot<n3f>, 3>::s3;
  t.VertexAttrib3fvARB = led_v<arb_slot<n3fv>, 3, GLfloat, GLuint>;
  t.VertexAttrib4fARB = led<arb_slot<n4f>, 4>::s4;
  t.VertexAttrib4fvARB = led_v<arb_slot<n4fv>, 4, GLfloat, GLuint>;
  t.VertexAttribI1iEXT = led<arb_slot<i1i>, 1, GLint>::s1;
  t.VertexAttribI2iEXT = led<arb_slot<i2i>, 2, GLint>::s2;
  t.VertexAttribI3iEXT = led<arb_slot<i3i>, 3, GLint>::s3;
  t.VertexAttribI4iEXT = led<arb_slot<i4i>, 4, GLint>::s4;
  t.VertexAttribI2ivEXT = led_v<arb_slot<i2iv>, 2, GLint, GLuint>;
  t.VertexAttribI3ivEXT = led_v<arb_slot<i3iv>, 3, GLint, GLuint>;
  t.VertexAttribI4ivEXT = led_v<arb_slot<i4iv>, 4, GLint, GLuint>;
  t.VertexAttribI1uiEXT = led<arb_slot<i1ui>, 1, GLuint>::s1;
  t.VertexAttribI2uiEXT = led<arb_slot<i2ui>, 2, GLuint>::s2;
  t.VertexAttribI3uiEXT = led<arb_slot<i3ui>, 3, GLuint>::s3;
  t.VertexAttribI4uiEXT = led<arb_slot<i4ui>, 4, GLuint>::s4;
  t.VertexAttribI2uivEXT = led_v<arb_slot<i2uiv>, 2, GLuint, GLuint>;
  t.VertexAttribI3uivEXT = led_v<arb_slot<i3uiv>, 3, GLuint, GLuint>;
  t.VertexAttribI4uivEXT = led_v<arb_slot<i4uiv>, 4, GLuint, GLuint>;
  t.Rectf = refused<rectf, PFNGLRECTFPROC>::entry;
  t.DrawArrays = refused<draw_arrays, PFNGLDRAWARRAYSPROC>::entry;
  t.DrawElements = refused<draw_elements, PFNGLDRAWELEMENTSPROC>::entry;
  // The BaseVertex variants share the error text of the plain calls.
  t.DrawElementsBaseVertex = refused<draw_elements, PFNGLDRAWELEMENTSBASEVERTEXPROC>::entry;
  t.DrawRangeElements = refused<draw_range, PFNGLDRAWRANGEELEMENTSPROC>::entry;
  t.DrawRangeElementsBaseVertex = refused<draw_range, PFNGLDRAWRANGEELEMENTSBASEVERTEXPROC>::entry;
  t.MultiDrawElementsEXT = loopback_MultiDrawElementsEXT;
  t.MultiDrawElementsBaseVertex = loopback_MultiDrawElementsBaseVertex;
  t.DrawArraysInstanced = refused<draw_arrays_instanced, PFNGLDRAWARRAYSINSTANCEDPROC>::entry;
  t.DrawElementsInstanced = refused<draw_elements_instanced, PFNGLDRAWELEMENTSINSTANCEDPROC>::entry;
  t.EvalMesh1 = refused<eval_mesh1, PFNGLEVALMESH1PROC>::entry;
  t.EvalMesh2 = refused<eval_mesh2, PFNGLEVALMESH2PROC>::entry;
}

// Sets only the draw members and leaves the rest of the table as the caller filled it.
void vbo_save_init_list_draws(gl_vertex_format_table *vfmt) {
  vfmt->Rectf = list_Rectf;
  vfmt->DrawArrays = list_DrawArrays;
  vfmt->DrawElements = list_DrawElements;
  vfmt->DrawRangeElements = list_DrawRangeElements;
  vfmt->MultiDrawElementsEXT = loopback_MultiDrawElementsEXT;
  vfmt->MultiDrawElementsBaseVertex = loopback_MultiDrawElementsBaseVertex;
  vfmt->DrawElementsBaseVertex = list_DrawElementsBaseVertex;
  vfmt->DrawRangeElementsBaseVertex = list_DrawRangeElementsBaseVertex;
  vfmt->DrawArraysInstanced = list_DrawArraysInstanced;
  vfmt->DrawElementsInstanced = list_DrawElementsInstanced;
}
