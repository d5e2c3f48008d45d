// Vertex-array entry points. Every gl*Pointer call is one row of
// pointer_rows and goes through update_array.
#include "main/varray.h"

#include <cstdint>

#include "main/arrayobj.h"
#include "main/bufferobj.h"
#include "main/context.h"
#include "main/enable.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/image.h"
#include "main/mtypes.h"
#include "main/state_entry.h"

namespace {

// Type bits of the legal-type masks.
constexpr GLbitfield BOOL_BIT = 0x1, BYTE_BIT = 0x2, UNSIGNED_BYTE_BIT = 0x4, SHORT_BIT = 0x8,
                     UNSIGNED_SHORT_BIT = 0x10, INT_BIT = 0x20, UNSIGNED_INT_BIT = 0x40, HALF_BIT = 0x80,
                     FLOAT_BIT = 0x100, DOUBLE_BIT = 0x200, FIXED_BIT = 0x400;
// The types glVertexAttribIPointer accepts, and the integer part of COLOR_BITS.
constexpr GLbitfield INTEGER_BITS =
    BYTE_BIT | UNSIGNED_BYTE_BIT | SHORT_BIT | UNSIGNED_SHORT_BIT | INT_BIT | UNSIGNED_INT_BIT;
// Has no byte types; update_array adds GL_BYTE for the vertex and texture coordinate arrays under
// OpenGL ES 1.x.
constexpr GLbitfield POSITION_BITS = SHORT_BIT | INT_BIT | FLOAT_BIT | DOUBLE_BIT | HALF_BIT | FIXED_BIT;
// Lists GL_FIXED although desktop GL does not take it: update_array removes that bit according to
// the API.
constexpr GLbitfield COLOR_BITS = INTEGER_BITS | HALF_BIT | FLOAT_BIT | DOUBLE_BIT | FIXED_BIT;

// Zero means the type is unknown or, for half floats, that the extension is off. Zero matches no
// legal mask, so update_array reports both as GL_INVALID_ENUM.
GLbitfield type_bit(const gl_context *ctx, GLenum type) {
  switch (type) {
  case GL_BOOL: return BOOL_BIT;
  case GL_BYTE: return BYTE_BIT;
  case GL_UNSIGNED_BYTE: return UNSIGNED_BYTE_BIT;
  case GL_SHORT: return SHORT_BIT;
  case GL_UNSIGNED_SHORT: return UNSIGNED_SHORT_BIT;
  case GL_INT: return INT_BIT;
  case GL_UNSIGNED_INT: return UNSIGNED_INT_BIT;
  case GL_HALF_FLOAT: return ctx->Extensions.ARB_half_float_vertex ? HALF_BIT : 0;
  case GL_FLOAT: return FLOAT_BIT;
  case GL_DOUBLE: return DOUBLE_BIT;
  case GL_FIXED: return FIXED_BIT;
  default: return 0;
  }
}

// Picks the client array, and its change bit, in row_array. texcoord and generic stand for several
// arrays and need an index as well.
enum class which { vertex, normal, color, secondary_color, fog, index, edge_flag, point_size, texcoord, generic };

// One gl*Pointer entry point.
struct pointer_row {
  which array;
  const char *name;
  GLbitfield legal;
  // Both bounds are inclusive. GL_BGRA, where it is accepted, is handled before they are tested.
  GLint min_size, max_size;
  bool bgra;   // GL_BGRA accepted as the size
  bool flush;  // flushes stored vertices first
};

constexpr pointer_row vertex_row{which::vertex, "glVertexPointer", POSITION_BITS, 2, 4, false, true};
// The entry point has no size argument and passes 3, so both bounds are 3.
constexpr pointer_row normal_row{which::normal,
                                 "glNormalPointer",
                                 BYTE_BIT | SHORT_BIT | INT_BIT | HALF_BIT | FLOAT_BIT | DOUBLE_BIT | FIXED_BIT,
                                 3,
                                 3,
                                 false,
                                 true};
constexpr pointer_row color_row{which::color, "glColorPointer", COLOR_BITS, 3, 4, true, true};
// GL_FIXED is taken out of the mask itself, so it is refused whatever the API.
constexpr pointer_row secondary_row{
    which::secondary_color, "glSecondaryColorPointer", COLOR_BITS & ~FIXED_BIT, 3, 4, true, true};
constexpr pointer_row fog_row{which::fog, "glFogCoordPointer", HALF_BIT | FLOAT_BIT | DOUBLE_BIT, 1, 1, false, true};
constexpr pointer_row index_row{
    which::index, "glIndexPointer", UNSIGNED_BYTE_BIT | SHORT_BIT | INT_BIT | FLOAT_BIT | DOUBLE_BIT, 1, 1, false,
    true};
// glEdgeFlagPointer has no type argument; its entry point passes GL_UNSIGNED_BYTE, the one type
// legal here.
constexpr pointer_row edge_flag_row{which::edge_flag, "glEdgeFlagPointer", UNSIGNED_BYTE_BIT, 1, 1, false, true};
constexpr pointer_row point_size_row{which::point_size, "glPointSizePointer", FLOAT_BIT | FIXED_BIT, 1, 1, false, true};
constexpr pointer_row texcoord_row{which::texcoord, "glTexCoordPointer", POSITION_BITS, 1, 4, false, true};
// The generic rows have flush false, and their entry points go to update_array without flushing;
// they only mark the array state as changed.
constexpr pointer_row attrib_row{which::generic, "glVertexAttribPointer", COLOR_BITS, 1, 4, true, false};
constexpr pointer_row attrib_nv_row{
    which::generic, "glVertexAttribPointerNV", UNSIGNED_BYTE_BIT | SHORT_BIT | FLOAT_BIT | DOUBLE_BIT, 1, 4, true,
    false};
// Float types are left out because this entry point supplies attributes that stay integers.
// GL_BGRA is not accepted either.
constexpr pointer_row attrib_i_row{which::generic, "glVertexAttribIPointer", INTEGER_BITS, 1, 4, false, false};

// The smaller of the context's limit and VORN_GENERIC_ARRAYS, so an index that passes the check
// stays below both, even if the context reports a higher limit.
GLuint max_vertex_attribs(const gl_context *ctx) {
  const GLuint max = ctx->Const.VertexProgram.MaxAttribs;
  return max < VORN_GENERIC_ARRAYS ? max : VORN_GENERIC_ARRAYS;
}

// The array a row names and its change bit.
gl_client_array_state *row_array(gl_context *ctx, which w, GLuint index, GLbitfield *bit) {
  // Works on the vertex array object bound at the time of the call, so the same entry point
  // changes different arrays as the binding changes.
  gl_vertex_array_object *obj = ctx->Array.ArrayObj;
  switch (w) {
  case which::vertex: *bit = VERT_BIT_POS; return &obj->Vertex;
  case which::normal: *bit = VERT_BIT_NORMAL; return &obj->Normal;
  case which::color: *bit = VERT_BIT_COLOR0; return &obj->Color;
  case which::secondary_color: *bit = VERT_BIT_COLOR1; return &obj->SecondaryColor;
  case which::fog: *bit = VERT_BIT_FOG; return &obj->FogCoord;
  case which::index: *bit = VERT_BIT_COLOR_INDEX; return &obj->Index;
  case which::edge_flag: *bit = VERT_BIT_EDGEFLAG; return &obj->EdgeFlag;
  case which::point_size: *bit = VERT_BIT_COLOR_INDEX; return &obj->PointSize;
  // index is the texture unit here and the attribute number in the generic case; the other cases
  // ignore it. It selects the array and shifts the bit, so callers must have limited it already.
  // Unit 2 gives TexCoord[2] and VERT_BIT_TEX0 << 2.
  case which::texcoord: *bit = VERT_BIT_TEX0 << index; return &obj->TexCoord[index];
  case which::generic: *bit = VERT_BIT_GENERIC0 << index; return &obj->Attrib[index];
  }
  return nullptr;
}

// The checks and store every gl*Pointer entry point shares.
void update_array(gl_context *ctx, const pointer_row &row, GLuint index, GLint size, GLenum type, GLsizei stride,
                  bool normalized, bool integer, const GLvoid *ptr) {
  // Works on a copy, as the rows are constants and the legal types also depend on the API. The
  // checks all come before the first store, so a refused call leaves the array as it was.
  GLbitfield legal = row.legal;
  if (ctx->API == API_OPENGL)
    legal &= ~FIXED_BIT;
  // OpenGL ES 1.x allows signed bytes for positions and texture coordinates, which POSITION_BITS
  // leaves out.
  if (ctx->API == API_OPENGLES && (row.array == which::vertex || row.array == which::texcoord))
    legal |= BYTE_BIT;
  const GLbitfield bit = type_bit(ctx, type);
  if (!(bit & legal)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s(type = %s)", row.name, _vorn_enum_to_string(type));
    return;
  }
  GLenum format = GL_RGBA;
  // GL_BGRA arrives in the size argument. When the row or the extension does not allow it, it
  // falls to the range check below, where its large enum value is refused with GL_INVALID_VALUE.
  if (row.bgra && ctx->Extensions.ARB_vertex_array_bgra && size == GL_BGRA) {
    if (type != GL_UNSIGNED_BYTE) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s(GL_BGRA/GLubyte)", row.name);
      return;
    }
    // Only a normalized fetch defines what the swizzled bytes mean.
    if (!normalized) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(GL_BGRA and normalized=GL_FALSE)", row.name);
      return;
    }
    // The order of the components is kept in Format, and size becomes a real count, so the element
    // size below comes out as 4 * 1 = 4 bytes.
    format = GL_BGRA;
    size = 4;
  } else if (size < row.min_size || size > row.max_size || size > 4) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s(size=%d)", row.name, size);
    return;
  }
  if (stride < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s(stride=%d)", row.name, stride);
    return;
  }
  // Name 0 means no buffer is bound, so ptr would be an address in client memory. Objects with
  // arb_object set do not accept that.
  if (ctx->Array.ArrayObj->arb_object && ctx->Array.ArrayBufferObj->Name == 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(non-VBO array)", row.name);
    return;
  }
  GLbitfield change = 0;
  gl_client_array_state *array = row_array(ctx, row.array, index, &change);
  // Bytes in one element: 3 components of GL_SHORT make 6.
  const GLuint elem_size = static_cast<GLuint>(size) * static_cast<GLuint>(_vorn_gl_type_size(type));
  array->Size = size;
  array->Type = type;
  array->Format = format;
  // user_stride keeps the caller's number for queries, while Stride is the real step in bytes.
  // Three floats with stride 0 give user_stride 0 and Stride 12.
  array->user_stride = stride;
  array->Stride = stride ? stride : static_cast<GLsizei>(elem_size);
  array->normalized = normalized;
  array->integer = integer;
  // With a buffer bound, GL defines this value as a byte offset into the buffer and not as an
  // address.
  array->Ptr = static_cast<const GLubyte *>(ptr);
  array->ElemSize = elem_size;
  // The array takes the buffer bound now. Binding another one to GL_ARRAY_BUFFER later does not
  // alter arrays already set up.
  _vorn_set_buffer_object_ref(ctx, &array->Buffer, ctx->Array.ArrayBufferObj);
  // Change is recorded at two levels: _NEW_ARRAY says that some array state changed, and the bit
  // in Array.NewState says which array.
  ctx->NewState |= _NEW_ARRAY;
  ctx->Array.NewState |= change;
}

// The outside-begin/end check and the flush, then update_array.
void pointer_entry(const pointer_row &row, GLuint index, GLint size, GLenum type, GLsizei stride, bool normalized,
                   bool integer, const GLvoid *ptr) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Vertices already stored belong to the old array state, so they go out before it changes. The
  // flush happens even if a later check refuses the call.
  if (row.flush)
    _vorn_flush_stored_vertices(ctx);
  // The other APIs have no point size array, so the call stops before its type and size are looked
  // at.
  if (row.array == which::point_size && ctx->API != API_OPENGLES) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glPointSizePointer(ES 1.x only)");
    return;
  }
  update_array(ctx, row, index, size, type, stride, normalized, integer, ptr);
}

// Generic-array entry points check their index before anything else.
bool generic_index_ok(gl_context *ctx, GLuint index, GLuint limit, const char *message) {
  if (index < limit)
    return true;
  _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s", message);
  return false;
}

// The order is begin/end, then index, then the shared checks. The index must be tested before
// update_array, which uses it as an array subscript and a shift count. limit comes from the
// caller.
void generic_entry(const pointer_row &row, GLuint index, GLuint limit, const char *index_message, GLint size,
                   GLenum type, GLsizei stride, bool normalized, bool integer, const GLvoid *ptr) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (!generic_index_ok(ctx, index, limit, index_message))
    return;
  update_array(ctx, row, index, size, type, stride, normalized, integer, ptr);
}

// Enabled state is kept twice, in the array's enabled flag and as a bit in _Enabled, and the two
// must change together. For index 3 the bit is VERT_BIT_GENERIC0 << 3.
void set_generic_enabled(GLuint index, bool state, const char *message) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (!generic_index_ok(ctx, index, max_vertex_attribs(ctx), message))
    return;
  // Flushed only after the index check, so a bad index has no effect beyond its error, but still
  // before the enabled state changes.
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_ARRAY;
  gl_vertex_array_object *obj = ctx->Array.ArrayObj;
  const GLbitfield bit = VERT_BIT_GENERIC0 << index;
  obj->Attrib[index].enabled = state;
  obj->_Enabled = state ? obj->_Enabled | bit : obj->_Enabled & ~bit;
  ctx->Array.NewState |= bit;
}

// One answer of a generic-array query: four current values or one integer.
struct attrib_answer {
  // Not null means the answer is four floats, read from here; null means it is value.
  const float *current = nullptr;
  GLint value = 0;
};

// Answers in a neutral form that get_vertex_attrib converts to the caller's type. False means an
// error has been reported and answer must not be used.
bool query_vertex_attrib(gl_context *ctx, const char *name, GLuint index, GLenum pname, attrib_answer *answer) {
  if (!_vorn_check_outside_begin_end(ctx))
    return false;
  const GLuint max = max_vertex_attribs(ctx);
  if (pname == GL_CURRENT_VERTEX_ATTRIB) {
    // Outside OpenGL ES 2, attribute 0 stands for the vertex position, which has no current value
    // to report.
    if (index == 0 && ctx->API != API_OPENGLES2) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(index==0)", name);
      return false;
    }
    if (index >= max) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s(index>=GL_MAX_VERTEX_ATTRIBS)", name);
      return false;
    }
    // The latest attribute values may still wait with the pending vertices. The driver has to
    // bring ctx->Current up to date before it is read.
    if ((ctx->Driver.ExecFlushFlags & FLUSH_UPDATE_CURRENT) && ctx->Driver.FlushPendingVertices)
      ctx->Driver.FlushPendingVertices(ctx, FLUSH_UPDATE_CURRENT);
    // Points into the context and copies nothing, so the values should be read before more GL
    // state changes.
    answer->current = ctx->Current.Attrib[VERT_ATTRIB_GENERIC0 + index];
    return true;
  }
  if (index >= max) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s(index=%u)", name, index);
    return false;
  }
  // index is below max here, so the subscript is in range for the queries that follow.
  const gl_client_array_state &a = ctx->Array.ArrayObj->Attrib[index];
  switch (pname) {
  case GL_VERTEX_ATTRIB_ARRAY_ENABLED: answer->value = a.enabled; return true;
  case GL_VERTEX_ATTRIB_ARRAY_SIZE: answer->value = a.Size; return true;
  // Gives the stride as the caller passed it, so 0 stays 0 and the computed step does not show.
  case GL_VERTEX_ATTRIB_ARRAY_STRIDE: answer->value = a.user_stride; return true;
  case GL_VERTEX_ATTRIB_ARRAY_TYPE: answer->value = static_cast<GLint>(a.Type); return true;
  case GL_VERTEX_ATTRIB_ARRAY_NORMALIZED: answer->value = a.normalized; return true;
  case GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING: answer->value = static_cast<GLint>(a.Buffer->Name); return true;
  // Without the extension this name is treated as unknown: the break leads to the GL_INVALID_ENUM
  // below.
  case GL_VERTEX_ATTRIB_ARRAY_INTEGER:
    if (ctx->Extensions.EXT_gpu_shader4) {
      answer->value = a.integer;
      return true;
    }
    break;
  default: break;
  }
  _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s(pname=0x%x)", name, pname);
  return false;
}

// Writes four values for the current attribute and one for the other queries, so params needs room
// for four only in the first case. convert applies to the floats alone; integer answers are simply
// cast. On an error params is left untouched.
template <typename T, typename Convert>
void get_vertex_attrib(const char *name, GLuint index, GLenum pname, T *params, Convert convert) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  attrib_answer answer;
  if (!query_vertex_attrib(ctx, name, index, pname, &answer))
    return;
  if (answer.current) {
    for (int i = 0; i < 4; i++)
      params[i] = convert(answer.current[i]);
  } else {
    params[0] = static_cast<T>(answer.value);
  }
}

// The 14 interleaved formats, from GL_V2F on.
struct interleaved_format {
  // Which arrays the format holds besides the position. Where a flag is false, the matching size,
  // type and offset are 0 and go unread.
  bool tex, color, normal;
  GLint tex_size, color_size, vertex_size;
  GLenum color_type;
  // All four are in bytes; the offsets count from the start of one vertex.
  GLint color_offset, normal_offset, vertex_offset, stride;
};

// The table below is written in these two units. GL_T2F_C4UB_V3F, for example, puts color at 2 * 4
// = 8 and position at 4 + 8 = 12, with a stride of 4 + 20 = 24 bytes.
constexpr GLint F = sizeof(GLfloat);
constexpr GLint C = 4;  // four unsigned bytes, one float's room
// Indexed by format - GL_V2F, so the rows must stay in the order of the GL enum values. GL_C3F_V3F
// is fifth and is found at index 4.
constexpr interleaved_format interleaved_formats[] = {
    {false, false, false, 0, 0, 2, 0, 0, 0, 0, 2 * F},                               // GL_V2F
    {false, false, false, 0, 0, 3, 0, 0, 0, 0, 3 * F},                               // GL_V3F
    {false, true, false, 0, 4, 2, GL_UNSIGNED_BYTE, 0, 0, C, C + 2 * F},             // GL_C4UB_V2F
    {false, true, false, 0, 4, 3, GL_UNSIGNED_BYTE, 0, 0, C, C + 3 * F},             // GL_C4UB_V3F
    {false, true, false, 0, 3, 3, GL_FLOAT, 0, 0, 3 * F, 6 * F},                     // GL_C3F_V3F
    {false, false, true, 0, 0, 3, 0, 0, 0, 3 * F, 6 * F},                            // GL_N3F_V3F
    {false, true, true, 0, 4, 3, GL_FLOAT, 0, 4 * F, 7 * F, 10 * F},                 // GL_C4F_N3F_V3F
    {true, false, false, 2, 0, 3, 0, 0, 0, 2 * F, 5 * F},                            // GL_T2F_V3F
    {true, false, false, 4, 0, 4, 0, 0, 0, 4 * F, 8 * F},                            // GL_T4F_V4F
    {true, true, false, 2, 4, 3, GL_UNSIGNED_BYTE, 2 * F, 0, C + 2 * F, C + 5 * F},  // GL_T2F_C4UB_V3F
    {true, true, false, 2, 3, 3, GL_FLOAT, 2 * F, 0, 5 * F, 8 * F},                  // GL_T2F_C3F_V3F
    {true, false, true, 2, 0, 3, 0, 0, 2 * F, 5 * F, 8 * F},                         // GL_T2F_N3F_V3F
    {true, true, true, 2, 4, 3, GL_FLOAT, 2 * F, 6 * F, 9 * F, 12 * F},              // GL_T2F_C4F_N3F_V3F
    {true, true, true, 4, 4, 4, GL_FLOAT, 4 * F, 8 * F, 11 * F, 15 * F},             // GL_T4F_C4F_N3F_V4F
};

}  // namespace

void _vorn_VertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *ptr) {
  pointer_entry(vertex_row, 0, size, type, stride, false, false, ptr);
}
// Normals are passed as normalized, so integer components are scaled to the range -1 to 1.
void _vorn_NormalPointer(GLenum type, GLsizei stride, const GLvoid *ptr) {
  pointer_entry(normal_row, 0, 3, type, stride, true, false, ptr);
}
// Colors are passed as normalized, so an unsigned byte of 255 is read as 1.0. The flag also
// satisfies the GL_BGRA check in update_array.
void _vorn_ColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *ptr) {
  pointer_entry(color_row, 0, size, type, stride, true, false, ptr);
}
void _vorn_SecondaryColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *ptr) {
  pointer_entry(secondary_row, 0, size, type, stride, true, false, ptr);
}
void _vorn_FogCoordPointer(GLenum type, GLsizei stride, const GLvoid *ptr) {
  pointer_entry(fog_row, 0, 1, type, stride, false, false, ptr);
}
void _vorn_IndexPointer(GLenum type, GLsizei stride, const GLvoid *ptr) {
  pointer_entry(index_row, 0, 1, type, stride, false, false, ptr);
}
// The flags are GLboolean, one unsigned byte each, hence the fixed type and the size of 1.
void _vorn_EdgeFlagPointer(GLsizei stride, const GLvoid *ptr) {
  pointer_entry(edge_flag_row, 0, 1, GL_UNSIGNED_BYTE, stride, false, true, ptr);
}
void _vorn_PointSizePointer(GLenum type, GLsizei stride, const GLvoid *ptr) {
  pointer_entry(point_size_row, 0, 1, type, stride, false, false, ptr);
}
void _vorn_TexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *ptr) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // The array set is that of the active client texture unit. A unit outside the texture coordinate
  // arrays falls back to unit 0, which keeps the subscript and the shift in row_array within
  // range.
  const GLuint unit = ctx->Array.ActiveTexture < VORN_MAX_TEXCOORD_ARRAYS ? ctx->Array.ActiveTexture : 0;
  pointer_entry(texcoord_row, unit, size, type, stride, false, false, ptr);
}

void _vorn_VertexAttribPointerARB(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                  const GLvoid *ptr) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  generic_entry(attrib_row, index, max_vertex_attribs(ctx), "glVertexAttribPointerARB(index)", size, type, stride,
                normalized != GL_FALSE, false, ptr);
}

// Does not go through generic_entry because its own size rule, 4 components for unsigned bytes, is
// checked between the index and the shared checks. The index limit is VORN_GENERIC_ARRAYS itself,
// not the context's limit.
void _vorn_VertexAttribPointerNV(GLuint index, GLint size, GLenum type, GLsizei stride, const GLvoid *ptr) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (!generic_index_ok(ctx, index, VORN_GENERIC_ARRAYS, "glVertexAttribPointerNV(index)"))
    return;
  if (type == GL_UNSIGNED_BYTE && size != 4) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glVertexAttribPointerNV(size!=4)");
    return;
  }
  update_array(ctx, attrib_nv_row, index, size, type, stride, false, false, ptr);
}

// Passes integer as true and normalized as false: the values are to reach the shader as integers,
// without scaling.
void _vorn_VertexAttribIPointer(GLuint index, GLint size, GLenum type, GLsizei stride, const GLvoid *ptr) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  generic_entry(attrib_i_row, index, max_vertex_attribs(ctx), "glVertexAttribIPointer(index)", size, type, stride,
                false, true, ptr);
}

// The EXT forms carry an extra count, which is ignored; the rest is handed to the plain entry
// point.
void _vorn_VertexPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei, const GLvoid *ptr) {
  _vorn_VertexPointer(size, type, stride, ptr);
}
void _vorn_NormalPointerEXT(GLenum type, GLsizei stride, GLsizei, const GLvoid *ptr) {
  _vorn_NormalPointer(type, stride, ptr);
}
void _vorn_ColorPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei, const GLvoid *ptr) {
  _vorn_ColorPointer(size, type, stride, ptr);
}
void _vorn_IndexPointerEXT(GLenum type, GLsizei stride, GLsizei, const GLvoid *ptr) {
  _vorn_IndexPointer(type, stride, ptr);
}
void _vorn_TexCoordPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei, const GLvoid *ptr) {
  _vorn_TexCoordPointer(size, type, stride, ptr);
}
void _vorn_EdgeFlagPointerEXT(GLsizei stride, GLsizei, const GLboolean *ptr) { _vorn_EdgeFlagPointer(stride, ptr); }

// Turns one packed format into calls of the ordinary enable, disable and pointer entry points, so
// their checks and change bits apply here too. Stride and format are checked before the first of
// those calls, so a bad value changes no array.
void _vorn_InterleavedArrays(GLenum format, GLsizei stride, const GLvoid *ptr) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  if (stride < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glInterleavedArrays(stride)");
    return;
  }
  if (format < GL_V2F || format > GL_T4F_C4F_N3F_V4F) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glInterleavedArrays(format)");
    return;
  }
  const interleaved_format &f = interleaved_formats[format - GL_V2F];
  const auto *base = static_cast<const GLubyte *>(ptr);
  // None of the 14 formats carries edge flags or color indexes, so both arrays are switched off
  // first.
  _vorn_DisableClientState(GL_EDGE_FLAG_ARRAY);
  _vorn_DisableClientState(GL_INDEX_ARRAY);
  // Has to be filled in here, because a 0 passed on would mean that each array is tightly packed
  // by itself. In GL_T2F_V3F the texture coordinates would then step by 8 bytes instead of the
  // vertex's 20.
  if (stride == 0)
    stride = f.stride;
  // Affects the active client texture unit only; the arrays of other units stay as they are.
  if (f.tex) {
    _vorn_EnableClientState(GL_TEXTURE_COORD_ARRAY);
    _vorn_TexCoordPointer(f.tex_size, GL_FLOAT, stride, base);
  } else {
    _vorn_DisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  if (f.color) {
    _vorn_EnableClientState(GL_COLOR_ARRAY);
    _vorn_ColorPointer(f.color_size, f.color_type, stride, base + f.color_offset);
  } else {
    _vorn_DisableClientState(GL_COLOR_ARRAY);
  }
  if (f.normal) {
    _vorn_EnableClientState(GL_NORMAL_ARRAY);
    _vorn_NormalPointer(GL_FLOAT, stride, base + f.normal_offset);
  } else {
    _vorn_DisableClientState(GL_NORMAL_ARRAY);
  }
  // Each format has a position, so this part needs no test.
  _vorn_EnableClientState(GL_VERTEX_ARRAY);
  _vorn_VertexPointer(f.vertex_size, GL_FLOAT, stride, base + f.vertex_offset);
}

void _vorn_EnableVertexAttribArrayARB(GLuint index) {
  set_generic_enabled(index, true, "glEnableVertexAttribArrayARB(index)");
}
void _vorn_DisableVertexAttribArrayARB(GLuint index) {
  set_generic_enabled(index, false, "glDisableVertexAttribArrayARB(index)");
}

void _vorn_GetVertexAttribfvARB(GLuint index, GLenum pname, GLfloat *params) {
  get_vertex_attrib("glGetVertexAttribfv", index, pname, params, [](float v) { return v; });
}
void _vorn_GetVertexAttribdvARB(GLuint index, GLenum pname, GLdouble *params) {
  get_vertex_attrib("glGetVertexAttribdv", index, pname, params, [](float v) { return static_cast<double>(v); });
}
// The current values are stored as floats, and the cast cuts them toward zero: 1.75 reads as 1.
void _vorn_GetVertexAttribivARB(GLuint index, GLenum pname, GLint *params) {
  get_vertex_attrib("glGetVertexAttribiv", index, pname, params, [](float v) { return static_cast<GLint>(v); });
}
void _vorn_GetVertexAttribIiv(GLuint index, GLenum pname, GLint *params) {
  get_vertex_attrib("glGetVertexAttribIiv", index, pname, params, [](float v) { return static_cast<GLint>(v); });
}
// Goes through int64_t because casting a negative float straight to unsigned is undefined in C++.
// A current value of -1.0 comes out as 4294967295.
void _vorn_GetVertexAttribIuiv(GLuint index, GLenum pname, GLuint *params) {
  get_vertex_attrib("glGetVertexAttribIuiv", index, pname, params,
                    [](float v) { return static_cast<GLuint>(static_cast<int64_t>(v)); });
}

// Returns what the pointer call was given: an address, or a byte offset if a buffer was bound
// then.
void _vorn_GetVertexAttribPointervARB(GLuint index, GLenum pname, GLvoid **pointer) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (!generic_index_ok(ctx, index, max_vertex_attribs(ctx), "glGetVertexAttribPointerARB(index)"))
    return;
  if (pname != GL_VERTEX_ATTRIB_ARRAY_POINTER) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetVertexAttribPointerARB(pname)");
    return;
  }
  *pointer = const_cast<GLubyte *>(ctx->Array.ArrayObj->Attrib[index].Ptr);
}

// A non-zero LockCount is the mark of a locked state, and glUnlockArraysEXT tests the same field.
// The lock covers elements first to first + count - 1.
void _vorn_LockArraysEXT(GLint first, GLsizei count) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  if (first < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glLockArraysEXT(first)");
    return;
  }
  // A count of 0 has to be refused, since storing it would look like no lock at all.
  if (count < 1) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glLockArraysEXT(count)");
    return;
  }
  // Locks do not nest: a second one is an error, and the first range stays in force.
  if (ctx->Array.LockCount) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glLockArraysEXT(reentry)");
    return;
  }
  ctx->Array.LockFirst = static_cast<GLuint>(first);
  ctx->Array.LockCount = static_cast<GLuint>(count);
  ctx->NewState |= _NEW_ARRAY;
  // The locked range concerns every array at once, so all change bits are set instead of a single
  // one.
  ctx->Array.NewState = ~0u;
}

// Clears the range and marks all arrays as changed, as locking does. Without a lock in force it
// reports an error and changes neither.
void _vorn_UnlockArraysEXT() {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  if (!ctx->Array.LockCount) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glUnlockArraysEXT(reexit)");
    return;
  }
  ctx->Array.LockFirst = 0;
  ctx->Array.LockCount = 0;
  ctx->NewState |= _NEW_ARRAY;
  ctx->Array.NewState = ~0u;
}
