// The outside-begin/end vertex format: with no vertices buffered, an
// attribute call only overwrites the current value, and every draw becomes
// glBegin/glArrayElement/glEnd issued through the current dispatch.
#include "main/api_noop.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "main/api_validate.h"
#include "main/bufferobj.h"
#include "main/context.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "main/state_entry.h"
#include "main/state_modules.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// ---- current attribute values ----

void store_attrib(gl_context *ctx, unsigned slot, unsigned count, const GLfloat *v) {
  GLfloat *dst = ctx->Current.Attrib[slot];
  // Components the call leaves out are taken from the same positions here, so a three-component
  // color (r, g, b) is stored as (r, g, b, 1) and a lone texture coordinate s as (s, 0, 0, 1).
  const GLfloat completed[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // count has to be 1 to 4. The two copies together then fill exactly four floats: with count 2, v
  // supplies dst[0] and dst[1], and completed supplies 0 and 1 for dst[2] and dst[3].
  std::copy(v, v + count, dst);
  std::copy(completed + count, completed + 4, dst + count);
}

// Where an attribute member writes: a fixed slot, a texture unit or a
// generic attribute. store() gets the member's component count and whether
// it is the vector form (for the message of a bad index).
template <unsigned Slot>
struct fixed_slot {
  // The slot is fixed at compile time, so there is no index to reject and the vector flag goes
  // unused.
  static void store(unsigned count, const GLfloat *v, bool) { store_attrib(VORN_CURRENT_CONTEXT(), Slot, count, v); }
};

// Any target but GL_TEXTURE0..7 is ignored without an error.
struct texture_unit {
  static void store(GLenum target, unsigned count, const GLfloat *v, bool) {
    // The subtraction is unsigned, so a target below GL_TEXTURE0 wraps to a huge unit and the one
    // comparison below rejects targets on both sides of the range. GL_TEXTURE0 - 1, for example,
    // gives 0xFFFFFFFF.
    const GLuint unit = target - GL_TEXTURE0;
    if (unit < MAX_TEXTURE_COORD_UNITS)
      store_attrib(VORN_CURRENT_CONTEXT(), VERT_ATTRIB_TEX0 + unit, count, v);
  }
};

// The NV attributes share the conventional slots; the ARB ones follow them.
template <unsigned First, bool Nv>
struct generic_attrib {
  static void store(GLuint index, unsigned count, const GLfloat *v, bool vector) {
    gl_context *ctx = VORN_CURRENT_CONTEXT();
    // The bare index is tested before First is added, so a rejected index never turns into a slot
    // and the current values stay untouched.
    if (index >= 16) {
      // The name is put together from the template arguments and the vector flag: Count 3, vector
      // form and Nv false give "glVertexAttrib3fvARB(index)".
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glVertexAttrib%u%s%s(index)", count, vector ? "fv" : "f",
                            Nv ? "NV" : "ARB");
      return;
    }
    store_attrib(ctx, First + index, count, v);
  }
};

// Lead holds whatever arguments precede the values: nothing for a fixed slot, a GLenum target for
// a texture unit, a GLuint index for a generic attribute. Each static member therefore has the
// plain signature its table entry needs. Count must match the scalar form picked, since s2 builds
// a two-element array and a Count of 3 would read past it.
template <typename Where, unsigned Count, typename... Lead>
struct attrib {
  // At most Count floats are read from p, and they are copied before the call returns, so the
  // caller may reuse its array at once.
  static void v(Lead... lead, const GLfloat *p) { Where::store(lead..., Count, p, true); }
  static void s1(Lead... lead, GLfloat x) {
    // Packing the scalars into a local array lets both forms share one store(). The array only has
    // to live until store() returns, because the values are copied there.
    const GLfloat p[] = {x};
    Where::store(lead..., Count, p, false);
  }
  static void s2(Lead... lead, GLfloat x, GLfloat y) {
    const GLfloat p[] = {x, y};
    Where::store(lead..., Count, p, false);
  }
  static void s3(Lead... lead, GLfloat x, GLfloat y, GLfloat z) {
    const GLfloat p[] = {x, y, z};
    Where::store(lead..., Count, p, false);
  }
  static void s4(Lead... lead, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    const GLfloat p[] = {x, y, z, w};
    Where::store(lead..., Count, p, false);
  }
};

using color = fixed_slot<VERT_ATTRIB_COLOR0>;
using texcoord = fixed_slot<VERT_ATTRIB_TEX0>;
using nv = generic_attrib<0, true>;
using arb = generic_attrib<VERT_ATTRIB_GENERIC0, false>;

// Only the first component changes.
void set_first_component(unsigned slot, GLfloat value) { VORN_CURRENT_CONTEXT()->Current.Attrib[slot][0] = value; }

void noop_Indexf(GLfloat index) { set_first_component(VERT_ATTRIB_COLOR_INDEX, index); }
void noop_Indexfv(const GLfloat *index) { set_first_component(VERT_ATTRIB_COLOR_INDEX, index[0]); }
// Any nonzero flag is normalized to 1.0, so the slot only receives 0.0 or 1.0 from here.
void noop_EdgeFlag(GLboolean flag) { set_first_component(VERT_ATTRIB_EDGEFLAG, flag ? 1.0f : 0.0f); }

// ---- members with nothing to do or only an error ----

template <typename... A>
void ignore(A...) {}

void noop_End() { _vorn_report_gl_error(VORN_CURRENT_CONTEXT(), GL_INVALID_OPERATION, "glEnd(no glBegin)"); }
void noop_PrimitiveRestartNV() {
  _vorn_report_gl_error(VORN_CURRENT_CONTEXT(), GL_INVALID_OPERATION, "glPrimitiveRestartNV(no glBegin)");
}

// ---- draws, replayed through the current dispatch ----

void begin(GLenum mode) { _vorn_call_current<void (*)(GLenum)>(VORN_SLOT_glBegin, mode); }
// The closing call has to go through the dispatch slot: this table's own End entry would only
// raise an error.
void end() { _vorn_call_current<void (*)()>(VORN_SLOT_glEnd); }
void array_element(GLint i) { _vorn_call_current<void (*)(GLint)>(VORN_SLOT_glArrayElement, i); }
// This table's own Vertex2f and EvalCoord entries ignore their arguments, so calling them directly
// would draw nothing; the replay relies on what the current dispatch holds after glBegin.
void vertex2f(GLfloat x, GLfloat y) { _vorn_call_current<void (*)(GLfloat, GLfloat)>(VORN_SLOT_glVertex2f, x, y); }
void eval_coord1f(GLfloat u) { _vorn_call_current<void (*)(GLfloat)>(VORN_SLOT_glEvalCoord1f, u); }
void eval_coord2f(GLfloat u, GLfloat v) {
  _vorn_call_current<void (*)(GLfloat, GLfloat)>(VORN_SLOT_glEvalCoord2f, u, v);
}

void noop_DrawArrays(GLenum mode, GLint first, GLsizei count) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // The check has to come before glBegin because it demands being outside a primitive. It also
  // returns false for a count of zero, so an empty draw emits no glBegin/glEnd pair.
  if (!_vorn_check_DrawArrays(ctx, mode, first, count))
    return;
  // No array element lies past INT_MAX.
  const int64_t last = std::min<int64_t>(int64_t{first} + count, int64_t{INT_MAX} + 1);
  begin(mode);
  // The 64-bit counter can step past INT_MAX without overflowing. With first 2147483646 and count
  // 5, last is cut to 2147483648, so elements 2147483646 and 2147483647 are sent and the cast
  // stays in range.
  for (int64_t i = first; i < last; i++)
    array_element(static_cast<GLint>(i));
  end();
}

template <typename T>
void emit_elements(const void *data, GLuint count, GLint basevertex) {
  const auto *indices = static_cast<const T *>(data);
  // The base vertex is added in unsigned arithmetic, where wrapping is defined, so negative values
  // work: index 5 with base vertex -2 is 5 + 0xFFFFFFFE, which wraps to 3.
  for (GLuint i = 0; i < count; i++)
    array_element(static_cast<GLint>(static_cast<GLuint>(indices[i]) + static_cast<GLuint>(basevertex)));
}

// The checks have passed: the indices are client memory, or an offset into
// the bound element buffer, whose end is never read past.
void replay_elements(gl_context *ctx, GLenum mode, GLsizei count, GLenum type, const GLvoid *indices,
                     GLint basevertex) {
  gl_buffer_record *buffer = ctx->Array.ElementArrayBufferObj;
  const void *data = indices;
  GLuint n = static_cast<GLuint>(count);
  void *map = nullptr;
  if (buffer && buffer->Name != 0) {
    // A list that doesn't fit has already been refused by _vorn_check_DrawElements, so after that
    // check n comes back unchanged; the clamp keeps the reads below inside the buffer in its own
    // right.
    n = _vorn_index_count_in_buffer(buffer, n, type, indices);
    if (n) {
      map = ctx->Driver.MapBuffer(ctx, GL_ELEMENT_ARRAY_BUFFER, GL_READ_ONLY, buffer);
      // Mapping happens before glBegin, so a failure can return here without leaving a primitive
      // open.
      if (!map) {
        _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glDrawElements");
        return;
      }
      // With a bound buffer, indices is a byte offset rather than an address, so it is added to
      // the start of the mapping.
      data = static_cast<const GLubyte *>(map) + reinterpret_cast<uintptr_t>(indices);
    }
  }
  begin(mode);
  // With n zero nothing was mapped and data still holds the bare offset, which must not be
  // dereferenced.
  if (n) {
    // The type was validated earlier, so the last branch can only be GL_UNSIGNED_INT.
    if (type == GL_UNSIGNED_BYTE)
      emit_elements<GLubyte>(data, n, basevertex);
    else if (type == GL_UNSIGNED_SHORT)
      emit_elements<GLushort>(data, n, basevertex);
    else
      emit_elements<GLuint>(data, n, basevertex);
  }
  // The mapping has to last until the final index is read, and it is released after glEnd so that
  // the unmap doesn't fall between glBegin and glEnd.
  end();
  if (map)
    ctx->Driver.UnmapBuffer(ctx, GL_ELEMENT_ARRAY_BUFFER, buffer);
}

void draw_elements_base_vertex(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices, GLint basevertex) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // A zero count, a bad argument or an unusable index list stops here, after the check has
  // reported whatever it reports.
  if (_vorn_check_DrawElements(ctx, mode, count, type, indices, basevertex))
    replay_elements(ctx, mode, count, type, indices, basevertex);
}

using draw_elements_fn = void (*)(GLenum, GLsizei, GLenum, const GLvoid *);
using draw_elements_base_vertex_fn = void (*)(GLenum, GLsizei, GLenum, const GLvoid *, GLint);

void noop_DrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices) {
  draw_elements_base_vertex(mode, count, type, indices, 0);
}

void noop_DrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices, GLint basevertex) {
  draw_elements_base_vertex(mode, count, type, indices, basevertex);
}

void noop_DrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const GLvoid *indices) {
  // start and end matter only to the check. The draw is then handed on as a plain glDrawElements,
  // without the range.
  if (_vorn_check_DrawRangeElements(VORN_CURRENT_CONTEXT(), mode, start, end, count, type, indices, 0))
    _vorn_call_current<draw_elements_fn>(VORN_SLOT_glDrawElements, mode, count, type, indices);
}

void noop_DrawRangeElementsBaseVertex(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                      const GLvoid *indices, GLint basevertex) {
  if (_vorn_check_DrawRangeElements(VORN_CURRENT_CONTEXT(), mode, start, end, count, type, indices, basevertex))
    _vorn_call_current<draw_elements_base_vertex_fn>(_vorn_remap_slot(DrawElementsBaseVertex_remap_index), mode, count,
                                                     type, indices, basevertex);
}

void noop_MultiDrawElementsEXT(GLenum mode, const GLsizei *counts, GLenum type, const GLvoid *const *indices,
                               GLsizei primcount) {
  // A missing array ends the call without an error, and a primcount of zero or less runs no
  // iteration.
  if (!counts || !indices)
    return;
  // Each list goes out as a draw of its own. Lists with a count of zero or less are skipped
  // silently.
  for (GLsizei i = 0; i < primcount; i++)
    if (counts[i] > 0)
      _vorn_call_current<draw_elements_fn>(VORN_SLOT_glDrawElements, mode, counts[i], type, indices[i]);
}

void noop_MultiDrawElementsBaseVertex(GLenum mode, const GLsizei *counts, GLenum type, const GLvoid *const *indices,
                                      GLsizei primcount, const GLint *basevertex) {
  // Here the base vertex array is required, whereas _vorn_check_MultiDrawElements accepts null and
  // uses 0 for each list.
  if (!counts || !indices || !basevertex)
    return;
  // One slot serves the whole loop, so the remap lookup is done once.
  const int slot = _vorn_remap_slot(DrawElementsBaseVertex_remap_index);
  for (GLsizei i = 0; i < primcount; i++)
    if (counts[i] > 0)
      _vorn_call_current<draw_elements_base_vertex_fn>(slot, mode, counts[i], type, indices[i], basevertex[i]);
}

void noop_Rectf(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2) {
  // Tested first, because the glBegin below would otherwise be issued inside an open primitive.
  if (!_vorn_check_outside_begin_end(VORN_CURRENT_CONTEXT()))
    return;
  begin(GL_QUADS);
  // The corners go round the outline, as GL_QUADS needs: (0, 0, 2, 1) gives (0,0), (2,0), (2,1),
  // (0,1). Swapping x1 with x2, or y1 with y2, reverses the winding.
  vertex2f(x1, y1);
  vertex2f(x2, y1);
  vertex2f(x2, y2);
  vertex2f(x1, y2);
  end();
}

// ---- evaluation meshes ----

bool map1_vertex_enabled(const gl_context *ctx) {
  // Without an enabled map that produces vertices the mesh would draw nothing. The map for
  // attribute 0 counts only while a vertex program is in use.
  return ctx->Eval.Map1Vertex4 || ctx->Eval.Map1Vertex3 || (ctx->VertexProgram._Enabled && ctx->Eval.Map1Attrib[0]);
}
bool map2_vertex_enabled(const gl_context *ctx) {
  return ctx->Eval.Map2Vertex3 || ctx->Eval.Map2Vertex4 || (ctx->VertexProgram._Enabled && ctx->Eval.Map2Attrib[0]);
}

// Grid coordinates: first index x step + start, then the step added once per
// point, in single precision, so meshes hit the same values as before.
inline GLfloat grid_start(GLint i, GLfloat step, GLfloat start) { return static_cast<GLfloat>(i) * step + start; }

void noop_EvalMesh1(GLenum mode, GLint i1, GLint i2) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  GLenum prim;
  if (mode == GL_POINT)
    prim = GL_POINTS;
  else if (mode == GL_LINE)
    prim = GL_LINE_STRIP;
  else {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glEvalMesh1(mode)");
    return;
  }
  // With no vertex map the call ends quietly; only a bad mode is an error, which is why mode is
  // tested first.
  if (!map1_vertex_enabled(ctx))
    return;
  const GLfloat du = ctx->Eval.MapGrid1du;
  // With a step of 0.25, a grid start of 0 and i1 = 2, u begins at 0.5 and the loop goes on to
  // 0.75 and 1.0.
  GLfloat u = grid_start(i1, du, ctx->Eval.MapGrid1u1);
  begin(prim);
  // A 64-bit counter lets i2 be INT_MAX without overflowing on the last increment. If i1 is above
  // i2, an empty glBegin/glEnd pair is issued.
  for (int64_t i = i1; i <= i2; i++, u += du)
    eval_coord1f(u);
  end();
}

// One strip along u at v = fixed, or along v at u = fixed.
void eval_strip(GLenum prim, GLint first, GLint last, GLfloat start, GLfloat step, GLfloat fixed, bool along_v) {
  begin(prim);
  GLfloat t = start;
  // first and last only set the number of points, so start must already be the coordinate of index
  // first. Indices 1 to 3 give start, start + step and start + 2 * step.
  for (int64_t k = first; k <= last; k++, t += step) {
    if (along_v)
      eval_coord2f(fixed, t);
    else
      eval_coord2f(t, fixed);
  }
  end();
}

void noop_EvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // Checking all three modes up front leaves GL_FILL as the only one that can reach the default
  // case of the switch.
  if (mode != GL_POINT && mode != GL_LINE && mode != GL_FILL) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glEvalMesh2(mode)");
    return;
  }
  if (!map2_vertex_enabled(ctx))
    return;
  const GLfloat du = ctx->Eval.MapGrid2du;
  const GLfloat dv = ctx->Eval.MapGrid2dv;
  const GLfloat u1 = grid_start(i1, du, ctx->Eval.MapGrid2u1);
  const GLfloat v1 = grid_start(j1, dv, ctx->Eval.MapGrid2v1);
  GLfloat v = v1;
  switch (mode) {
  case GL_POINT:
    begin(GL_POINTS);
    for (int64_t j = j1; j <= j2; j++, v += dv) {
      // u restarts from u1 on each row, so all rows run through the same u values.
      GLfloat u = u1;
      for (int64_t i = i1; i <= i2; i++, u += du)
        eval_coord2f(u, v);
    }
    end();
    break;
  case GL_LINE: {
    // Rows come first, then columns, each as its own strip. A grid with i 0..2 and j 0..1 gives
    // two strips of three points along u, then three strips of two points along v.
    for (int64_t j = j1; j <= j2; j++, v += dv)
      eval_strip(GL_LINE_STRIP, i1, i2, u1, du, v, false);
    GLfloat u = u1;
    for (int64_t i = i1; i <= i2; i++, u += du)
      eval_strip(GL_LINE_STRIP, j1, j2, v1, dv, u, true);
    break;
  }
  default:
    // Each strip fills the band between row j and the next one, hence the strict comparison: j
    // 0..3 makes three strips, and j1 equal to j2 makes none.
    for (int64_t j = j1; j < j2; j++) {
      begin(GL_TRIANGLE_STRIP);
      // The upper row's value is kept and reused as the next strip's lower row, so neighboring
      // strips share identical coordinates along their common edge.
      const GLfloat next_v = v + dv;
      GLfloat u = u1;
      for (int64_t i = i1; i <= i2; i++, u += du) {
        // Alternating between the two rows builds the strip: i 0..2 sends six coordinates, which
        // form four triangles.
        eval_coord2f(u, v);
        eval_coord2f(u, next_v);
      }
      end();
      v = next_v;
    }
    break;
  }
}

// Material components per pname; GL_AMBIENT_AND_DIFFUSE has four.
unsigned material_components(GLenum pname) {
  // This count is how many floats are read from the caller's params, so it must not exceed what
  // the pname supplies: shininess may point at a single float.
  if (pname == GL_SHININESS)
    return 1;
  if (pname == GL_COLOR_INDEXES)
    return 3;
  return 4;
}

}  // namespace

void _vorn_noop_Materialfv(GLenum face, GLenum pname, const GLfloat *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  GLbitfield mask = _vorn_material_attribute_mask(ctx, face, pname, ~0u, "_vorn_noop_Materialfv");
  // While color material is enabled, the attributes it tracks follow the current color, so their
  // bits are dropped and glMaterial leaves them alone.
  if (ctx->Light.ColorMaterialEnabled)
    mask &= ~ctx->Light.ColorMaterialBitmask;
  if (mask == 0)
    return;
  const unsigned n = material_components(pname);
  // Bit i of the mask stands for Light.Material[i]. Several bits can be set at once, and the same
  // params are then copied to each entry: mask 0x3 writes entries 0 and 1.
  for (unsigned i = 0; i < 12; i++)
    if (mask & (1u << i))
      std::copy(params, params + n, ctx->Light.Material[i]);
  // This must follow the copies, because the lighting products are worked out from the stored
  // material values.
  _vorn_update_light_material_products(ctx, mask);
}

void _vorn_init_noop_vertex_format(gl_vertex_format_table *vfmt) {
  // vfmt must not be null. Entries not assigned below keep their contents, so the caller has to
  // fill those separately.
  gl_vertex_format_table &t = *vfmt;
  t.ArrayElement = _vorn_ArrayElement;
  t.Color3f = attrib<color, 3>::s3;
  t.Color3fv = attrib<color, 3>::v;
  t.Color4f = attrib<color, 4>::s4;
  t.Color4fv = attrib<color, 4>::v;
  t.SecondaryColor3f = attrib<fixed_slot<VERT_ATTRIB_COLOR1>, 3>::s3;
  t.SecondaryColor3fv = attrib<fixed_slot<VERT_ATTRIB_COLOR1>, 3>::v;
  t.Normal3f = attrib<fixed_slot<VERT_ATTRIB_NORMAL>, 3>::s3;
  t.Normal3fv = attrib<fixed_slot<VERT_ATTRIB_NORMAL>, 3>::v;
  t.FogCoordf = attrib<fixed_slot<VERT_ATTRIB_FOG>, 1>::s1;
  t.FogCoordfv = attrib<fixed_slot<VERT_ATTRIB_FOG>, 1>::v;
  t.Indexf = noop_Indexf;
  t.Indexfv = noop_Indexfv;
  t.EdgeFlag = noop_EdgeFlag;
  t.TexCoord1f = attrib<texcoord, 1>::s1;
  t.TexCoord1fv = attrib<texcoord, 1>::v;
  t.TexCoord2f = attrib<texcoord, 2>::s2;
  t.TexCoord2fv = attrib<texcoord, 2>::v;
  t.TexCoord3f = attrib<texcoord, 3>::s3;
  t.TexCoord3fv = attrib<texcoord, 3>::v;
  t.TexCoord4f = attrib<texcoord, 4>::s4;
  t.TexCoord4fv = attrib<texcoord, 4>::v;
  // The GLenum in Lead becomes the leading target argument of the entry's signature.
  t.MultiTexCoord1f = attrib<texture_unit, 1, GLenum>::s1;
  t.MultiTexCoord1fv = attrib<texture_unit, 1, GLenum>::v;
  t.MultiTexCoord2f = attrib<texture_unit, 2, GLenum>::s2;
  t.MultiTexCoord2fv = attrib<texture_unit, 2, GLenum>::v;
  t.MultiTexCoord3f = attrib<texture_unit, 3, GLenum>::s3;
  t.MultiTexCoord3fv = attrib<texture_unit, 3, GLenum>::v;
  t.MultiTexCoord4f = attrib<texture_unit, 4, GLenum>::s4;
  t.MultiTexCoord4fv = attrib<texture_unit, 4, GLenum>::v;
  t.VertexAttrib1fNV = attrib<nv, 1, GLuint>::s1;
  t.VertexAttrib1fvNV = attrib<nv, 1, GLuint>::v;
  t.VertexAttrib2fNV = attrib<nv, 2, GLuint>::s2;
  t.VertexAttrib2fvNV = attrib<nv, 2, GLuint>::v;
  t.VertexAttrib3fNV = attrib<nv, 3, GLuint>::s3;
  t.VertexAttrib3fvNV = attrib<nv, 3, GLuint>::v;
  t.VertexAttrib4fNV = attrib<nv, 4, GLuint>::s4;
  t.VertexAttrib4fvNV = attrib<nv, 4, GLuint>::v;
  // Index 0 here writes VERT_ATTRIB_GENERIC0, while index 0 of the NV entries above writes slot 0.
  t.VertexAttrib1fARB = attrib<arb, 1, GLuint>::s1;
  t.VertexAttrib1fvARB = attrib<arb, 1, GLuint>::v;
  t.VertexAttrib2fARB = attrib<arb, 2, GLuint>::s2;
  t.VertexAttrib2fvARB = attrib<arb, 2, GLuint>::v;
  t.VertexAttrib3fARB = attrib<arb, 3, GLuint>::s3;
  t.VertexAttrib3fvARB = attrib<arb, 3, GLuint>::v;
  t.VertexAttrib4fARB = attrib<arb, 4, GLuint>::s4;
  t.VertexAttrib4fvARB = attrib<arb, 4, GLuint>::v;
  t.Materialfv = _vorn_noop_Materialfv;
  // The template arguments spell out each entry's parameter list, so the do-nothing function has
  // exactly the type of the member it is stored in.
  t.Vertex2f = ignore<GLfloat, GLfloat>;
  t.Vertex2fv = ignore<const GLfloat *>;
  t.Vertex3f = ignore<GLfloat, GLfloat, GLfloat>;
  t.Vertex3fv = ignore<const GLfloat *>;
  t.Vertex4f = ignore<GLfloat, GLfloat, GLfloat, GLfloat>;
  t.Vertex4fv = ignore<const GLfloat *>;
  t.EvalCoord1f = ignore<GLfloat>;
  t.EvalCoord1fv = ignore<const GLfloat *>;
  t.EvalCoord2f = ignore<GLfloat, GLfloat>;
  t.EvalCoord2fv = ignore<const GLfloat *>;
  t.EvalPoint1 = ignore<GLint>;
  t.EvalPoint2 = ignore<GLint, GLint>;
  t.Begin = ignore<GLenum>;
  t.End = noop_End;
  t.PrimitiveRestartNV = noop_PrimitiveRestartNV;
  t.CallList = _vorn_CallList;
  t.CallLists = _vorn_CallLists;
  t.Rectf = noop_Rectf;
  t.DrawArrays = noop_DrawArrays;
  t.DrawElements = noop_DrawElements;
  t.DrawElementsBaseVertex = noop_DrawElementsBaseVertex;
  t.DrawRangeElements = noop_DrawRangeElements;
  t.DrawRangeElementsBaseVertex = noop_DrawRangeElementsBaseVertex;
  t.MultiDrawElementsEXT = noop_MultiDrawElementsEXT;
  t.MultiDrawElementsBaseVertex = noop_MultiDrawElementsBaseVertex;
  t.EvalMesh1 = noop_EvalMesh1;
  t.EvalMesh2 = noop_EvalMesh2;
}
