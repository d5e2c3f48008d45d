// The state queries: one descriptor table, one hash, one lookup and one
// conversion per output type.
#include "main/get.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "main/arrayobj.h"
#include "main/bufferobj.h"
#include "main/context.h"
#include "main/dlist.h"
#include "main/enable.h"
#include "main/enable_caps.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/extensions.h"
#include "main/framebuffer.h"
#include "main/matrix_math.h"
#include "main/shaderobj.h"
#include "main/transformfeedback.h"
#include "main/texobj.h"
#include "main/state.h"
#include "main/state_entry.h"
#include "main/state_modules.h"
#include "program/program.h"

namespace {

// ---- the table ----
#define L_BUF GET_LOC_BUFFER
// The short names below keep the rows of get.def readable. An L_ name tells find_value which
// record holds a value, or that it has to be computed.
#define L_CTX GET_LOC_CONTEXT
#define L_VAO GET_LOC_ARRAY
#define L_UNIT GET_LOC_TEXUNIT
#define L_CUSTOM GET_LOC_CUSTOM
// A T_ name tells read_element how the value is stored and _vorn_get_type_value_count how many
// values the row yields.
#define T_INT GET_TYPE_INT
#define T_INT2 GET_TYPE_INT_2
#define T_INT4 GET_TYPE_INT_4
#define T_INT_N GET_TYPE_INT_N
#define T_INT64 GET_TYPE_INT64
#define T_ENUM GET_TYPE_ENUM
#define T_ENUM2 GET_TYPE_ENUM_2
#define T_BOOL GET_TYPE_BOOLEAN
#define T_BIT0 GET_TYPE_BIT_0
#define T_BIT1 GET_TYPE_BIT_1
#define T_BIT2 GET_TYPE_BIT_2
#define T_BIT3 GET_TYPE_BIT_3
#define T_BIT4 GET_TYPE_BIT_4
#define T_BIT5 GET_TYPE_BIT_5
#define T_FLOAT GET_TYPE_FLOAT
#define T_FLOAT2 GET_TYPE_FLOAT_2
#define T_FLOAT3 GET_TYPE_FLOAT_3
#define T_FLOAT4 GET_TYPE_FLOAT_4
#define T_FLOATN GET_TYPE_FLOATN
#define T_FLOATN3 GET_TYPE_FLOATN_3
#define T_FLOATN2 GET_TYPE_FLOATN_2
#define T_FLOATN4 GET_TYPE_FLOATN_4
#define T_DOUBLEN GET_TYPE_DOUBLEN
#define T_MATRIX GET_TYPE_MATRIX
#define T_MATRIX_T GET_TYPE_MATRIX_T
#define T_CONST GET_TYPE_CONST
// These four turn a field name into its byte offset in the framebuffer, context, array object or
// texture unit. The letter in a row has to match its L_ location, because find_value adds the
// offset to that record's address.
#define B(f) static_cast<int32_t>(offsetof(gl_framebuffer_record, f))
#define C(f) static_cast<int32_t>(offsetof(gl_context, f))
#define A(f) static_cast<int32_t>(offsetof(gl_vertex_array_object, f))
#define U(f) static_cast<int32_t>(offsetof(gl_texture_unit_state, f))
#define K(v) (v)
#define X 0
// An extension requirement is the byte offset of its flag, so find_value can test it without a
// switch.
#define E(flag) static_cast<uint32_t>(offsetof(gl_extension_flags, flag))
// The remaining requirement codes are version and API tests, or actions and checks that find_value
// performs before the value is read.
#define V30 GET_REQ_VERSION_30
#define V31 GET_REQ_VERSION_31
#define V32 GET_REQ_VERSION_32
#define ES2 GET_REQ_API_ES2
#define NEWBUF GET_REQ_NEW_BUFFERS
#define DRAWBUF GET_REQ_DRAW_BUFFER
#define TEXUNIT GET_REQ_TEXTURE_UNIT
#define FLUSH GET_REQ_FLUSH_CURRENT

// A GET_CAP row reads the flag its enable.def row names.
constexpr int32_t capability_flag(GLenum pname) {
  // Runs during compilation. A capability that is missing or not of kind BOOL reaches the throw,
  // which is not allowed in a constant expression and so stops the build.
  for (const gl_enable_cap &row : gl_enable_caps)
    if (row.cap == pname && row.get == gl_cap_get::BOOL)
      return row.offset;
  throw "GET_CAP of a capability whose enable.def row is not GET_BOOL";
}

#define GET_API(mask)
// First pass over get.def: each row's requirements become a named array ended by GET_REQ_END.
// __VA_OPT__ adds the comma only when there are requirements, so a row without them holds just the
// end mark.
#define GET_ROW(pname, loc, type, offset, ...) \
  constexpr uint32_t reqs_##pname[] = {__VA_ARGS__ __VA_OPT__(, ) GET_REQ_END};
#define GET_CAP(pname, ...) constexpr uint32_t reqs_##pname[] = {__VA_ARGS__ __VA_OPT__(, ) GET_REQ_END};
#include "main/get.def"
#undef GET_API
#undef GET_ROW
#undef GET_CAP

constexpr uint32_t no_requirements[] = {GET_REQ_END};

// Second pass: the same rows become descriptors pointing at the arrays from the first pass. A
// section row has no pname and keeps its API mask in the offset column.
#define GET_API(mask) {0, 0, GET_TYPE_API_MASK, mask, no_requirements},
#define GET_ROW(pname, loc, type, offset, ...) {pname, loc, type, offset, reqs_##pname},
// An enable flag is a boolean in the context, so the row needs only the pname; the offset comes
// from the capability table.
#define GET_CAP(pname, ...) {pname, L_CTX, T_BOOL, capability_flag(pname), reqs_##pname},
constexpr gl_get_descriptor descriptors[] = {
#include "main/get.def"
};
#undef GET_API
#undef GET_ROW
#undef GET_CAP

// Every GET_BOOL capability has its GET_CAP row.
#define GET_API(mask)
#define GET_ROW(pname, loc, type, offset, ...)
// Third pass: each GET_CAP row turns into +1 and other rows vanish, leaving a sum the compiler can
// evaluate.
#define GET_CAP(pname, ...) +1
constexpr unsigned cap_rows_in_get = 0
#include "main/get.def"
    ;
#undef GET_API
#undef GET_ROW
#undef GET_CAP
constexpr unsigned bool_capabilities() {
  unsigned n = 0;
  for (const gl_enable_cap &row : gl_enable_caps)
    n += row.get == gl_cap_get::BOOL;
  return n;
}
// capability_flag catches a GET_CAP row without a BOOL capability; comparing the counts catches a
// capability that was given no row.
static_assert(cap_rows_in_get == bool_capabilities(), "a GET_BOOL capability of enable.def has no GET_CAP row");
#undef B
#undef C
#undef A
#undef U
#undef K
#undef X
#undef E

constexpr unsigned ROW_COUNT = sizeof descriptors / sizeof descriptors[0];
// Section rows count too. Adding or removing a row in get.def means changing this number.
static_assert(ROW_COUNT == 471, "the glGet table has 471 rows");
// Index 0 doubles as the mark of an empty hash slot, so the row behind it must never be a real
// answer.
static_assert(descriptors[0].type == GET_TYPE_API_MASK, "hash index 0 must be a section row");

constexpr unsigned HASH_SIZE = 1024;
constexpr unsigned HASH_MULTIPLIER = 89;
constexpr unsigned HASH_STEP = 281;
// An odd step shares no factor with 1024, so a probe visits every slot before repeating, and with
// fewer rows than slots it must meet an empty one.
static_assert(ROW_COUNT < HASH_SIZE && (HASH_STEP & 1), "every probe chain ends at a free slot");

// Holds indices into descriptors, with 0 for an empty slot. One table serves the whole process and
// is filled by _vorn_build_get_hash.
uint16_t get_hash[HASH_SIZE];

// The mask works as a modulo because the size is a power of two. For GL_MAX_TEXTURE_SIZE, 3379 *
// 89 = 300731, which lands in slot 699; the next probes are 980 and 237.
unsigned hash_slot(GLenum pname) { return (pname * HASH_MULTIPLIER) & (HASH_SIZE - 1); }

// ---- values ----
constexpr unsigned MAX_LIST_VALUES = 64;

// Storage for computed values; the row's type says which member is live.
union value_buffer {
  // For a GET_TYPE_INT_N row, element 0 is the count and the values follow, hence the extra
  // element.
  GLint ints[1 + MAX_LIST_VALUES];
  GLint64 int64;
  GLfloat floats[4];
  GLdouble d;
  GLboolean b;
  // Holds a pointer rather than the matrix itself, which is why read_element goes through one more
  // level for matrix rows.
  const gl_matrix_record *matrix;
};

// A zero record stands in when a location is missing (no draw framebuffer
// or no array object while a context is not fully bound).
alignas(16) const unsigned char empty_record[sizeof(gl_framebuffer_record) > sizeof(gl_vertex_array_object)
                                                 ? sizeof(gl_framebuffer_record)
                                                 : sizeof(gl_vertex_array_object)] = {};

gl_client_array_state *client_array(gl_context *ctx, unsigned index) {
  return _vorn_array_object_array(ctx->Array.ArrayObj, index);
}

// Zero is GL's name for "no buffer bound".
GLint buffer_name(const gl_buffer_record *buf) { return buf ? static_cast<GLint>(buf->Name) : 0; }

GLint array_buffer_name(gl_context *ctx, unsigned index) {
  const gl_client_array_state *array = client_array(ctx, index);
  return array ? buffer_name(array->Buffer) : 0;
}

// Looks at the unit chosen by glActiveTexture, unlike the texture coordinate arrays, which follow
// the client's active unit.
GLint texture_binding(gl_context *ctx, unsigned target_index) {
  const gl_texture_record *tex = ctx->Texture.Unit[ctx->Texture.CurrentUnit].CurrentTex[target_index];
  return tex ? static_cast<GLint>(tex->Name) : 0;
}

// Texture coordinate arrays start at index 8, one per unit, so client unit 2 uses array 10.
unsigned texcoord_array_index(gl_context *ctx) { return 8 + ctx->Array.ActiveTexture; }

// Fills v for a row of GET_LOC_CUSTOM.
void compute_value(gl_context *ctx, const gl_get_descriptor &row, value_buffer &v) {
  const gl_constants &c = ctx->Const;
  const unsigned face = ctx->Stencil.ActiveFace;
  const unsigned unit = ctx->Texture.CurrentUnit;
  // The largest image of a level count (limits are checked at creation).
  auto max_size = [](uint32_t levels) { return levels ? static_cast<GLint>(1u << ((levels - 1) & 31)) : 0; };
  switch (row.pname) {
  // Each level halves the size down to 1, so n levels allow 2^(n-1): 13 levels give 4096. Zero
  // levels give 0.
  case GL_MAX_TEXTURE_SIZE: v.ints[0] = max_size(c.MaxTextureLevels); break;
  case GL_MAX_3D_TEXTURE_SIZE: v.ints[0] = max_size(c.Max3DTextureLevels); break;
  case GL_MAX_CUBE_MAP_TEXTURE_SIZE: v.ints[0] = max_size(c.MaxCubeTextureLevels); break;
  // The query without an index reports draw buffer 0; find_indexed_value answers for the others.
  case GL_COLOR_WRITEMASK:
    for (int i = 0; i < 4; i++)
      v.ints[i] = ctx->Color.ColorMask[0][i] ? 1 : 0;
    break;
  case GL_SCISSOR_BOX:
    v.ints[0] = ctx->Scissor.X;
    v.ints[1] = ctx->Scissor.Y;
    v.ints[2] = ctx->Scissor.Width;
    v.ints[3] = ctx->Scissor.Height;
    break;
  case GL_VIEWPORT:
    v.ints[0] = ctx->Viewport.X;
    v.ints[1] = ctx->Viewport.Y;
    v.ints[2] = ctx->Viewport.Width;
    v.ints[3] = ctx->Viewport.Height;
    break;
  case GL_MAP2_GRID_DOMAIN:
    v.floats[0] = ctx->Eval.MapGrid2u1;
    v.floats[1] = ctx->Eval.MapGrid2u2;
    v.floats[2] = ctx->Eval.MapGrid2v1;
    v.floats[3] = ctx->Eval.MapGrid2v2;
    break;
  // The stencil queries report the face currently selected as active, so the same pname can give
  // different answers for front and back.
  case GL_STENCIL_FUNC: v.ints[0] = static_cast<GLint>(ctx->Stencil.Function[face]); break;
  case GL_STENCIL_VALUE_MASK: v.ints[0] = static_cast<GLint>(ctx->Stencil.ValueMask[face]); break;
  case GL_STENCIL_FAIL: v.ints[0] = static_cast<GLint>(ctx->Stencil.FailFunc[face]); break;
  case GL_STENCIL_PASS_DEPTH_FAIL: v.ints[0] = static_cast<GLint>(ctx->Stencil.ZFailFunc[face]); break;
  case GL_STENCIL_PASS_DEPTH_PASS: v.ints[0] = static_cast<GLint>(ctx->Stencil.ZPassFunc[face]); break;
  case GL_STENCIL_REF: v.ints[0] = ctx->Stencil.Ref[face]; break;
  case GL_STENCIL_WRITEMASK: v.ints[0] = static_cast<GLint>(ctx->Stencil.WriteMask[face]); break;
  case GL_ACTIVE_STENCIL_FACE_EXT: v.ints[0] = face ? GL_BACK : GL_FRONT; break;
  case GL_ACTIVE_TEXTURE: v.ints[0] = static_cast<GLint>(GL_TEXTURE0 + unit); break;
  case GL_CLIENT_ACTIVE_TEXTURE: v.ints[0] = static_cast<GLint>(GL_TEXTURE0 + ctx->Array.ActiveTexture); break;
  case GL_TEXTURE_1D:
  case GL_TEXTURE_2D:
  case GL_TEXTURE_3D:
  case GL_TEXTURE_CUBE_MAP:
  case GL_TEXTURE_RECTANGLE:
  case GL_TEXTURE_1D_ARRAY_EXT:
  // Passes the question to the enable code, so glGet and glIsEnabled cannot disagree.
  case GL_TEXTURE_2D_ARRAY_EXT: v.b = _vorn_IsEnabled(row.pname); break;
  case GL_TEXTURE_BINDING_1D: v.ints[0] = texture_binding(ctx, TEXTURE_1D_INDEX); break;
  case GL_TEXTURE_BINDING_2D: v.ints[0] = texture_binding(ctx, TEXTURE_2D_INDEX); break;
  case GL_TEXTURE_BINDING_3D: v.ints[0] = texture_binding(ctx, TEXTURE_3D_INDEX); break;
  case GL_TEXTURE_BINDING_CUBE_MAP: v.ints[0] = texture_binding(ctx, TEXTURE_CUBE_INDEX); break;
  case GL_TEXTURE_BINDING_RECTANGLE: v.ints[0] = texture_binding(ctx, TEXTURE_RECT_INDEX); break;
  case GL_TEXTURE_BINDING_1D_ARRAY_EXT: v.ints[0] = texture_binding(ctx, TEXTURE_1D_ARRAY_INDEX); break;
  case GL_TEXTURE_BINDING_2D_ARRAY_EXT: v.ints[0] = texture_binding(ctx, TEXTURE_2D_ARRAY_INDEX); break;
  case GL_TEXTURE_COORD_ARRAY:
  case GL_TEXTURE_COORD_ARRAY_SIZE:
  case GL_TEXTURE_COORD_ARRAY_TYPE:
  case GL_TEXTURE_COORD_ARRAY_STRIDE: {
    // The array may be missing, in which case the four queries report false or 0.
    const gl_client_array_state *array = client_array(ctx, texcoord_array_index(ctx));
    // Uses the boolean member while the other three use ints; the member written has to be the one
    // the row's type reads.
    if (row.pname == GL_TEXTURE_COORD_ARRAY)
      v.b = array && array->enabled;
    else if (row.pname == GL_TEXTURE_COORD_ARRAY_SIZE)
      v.ints[0] = array ? array->Size : 0;
    else if (row.pname == GL_TEXTURE_COORD_ARRAY_TYPE)
      v.ints[0] = array ? static_cast<GLint>(array->Type) : 0;
    else
      v.ints[0] = array ? array->user_stride : 0;
    break;
  }
  case GL_CURRENT_TEXTURE_COORDS:
    // Copies four floats, the full size of the floats member.
    memcpy(v.floats, ctx->Current.Attrib[VERT_ATTRIB_TEX0 + unit], sizeof v.floats);
    break;
  case GL_CURRENT_RASTER_TEXTURE_COORDS: memcpy(v.floats, ctx->Current.RasterTexCoords[unit], sizeof v.floats); break;
  case GL_TEXTURE_MATRIX:
  // Both names return the same matrix; the row's type decides whether read_element transposes it.
  case GL_TRANSPOSE_TEXTURE_MATRIX: v.matrix = ctx->TextureMatrix[unit].Top; break;
  // Depth counts the entries below the top, while GL counts the top as well, so a fresh stack at 0
  // reports 1.
  case GL_TEXTURE_STACK_DEPTH: v.ints[0] = static_cast<GLint>(ctx->TextureMatrix[unit].Depth + 1); break;
  case GL_MODELVIEW_STACK_DEPTH: v.ints[0] = static_cast<GLint>(ctx->ModelView.Depth + 1); break;
  case GL_PROJECTION_STACK_DEPTH: v.ints[0] = static_cast<GLint>(ctx->Projection.Depth + 1); break;
  case GL_CURRENT_MATRIX_STACK_DEPTH_ARB:
    v.ints[0] = ctx->CurrentStack ? static_cast<GLint>(ctx->CurrentStack->Depth + 1) : 1;
    break;
  case GL_CURRENT_MATRIX_ARB:
  case GL_TRANSPOSE_CURRENT_MATRIX_ARB:
    // Without a current stack the modelview matrix is reported.
    v.matrix = ctx->CurrentStack ? ctx->CurrentStack->Top : ctx->ModelView.Top;
    break;
  // The edge flag is kept as a float like the other current attributes, so it is turned back into
  // a boolean here.
  case GL_EDGE_FLAG: v.b = ctx->Current.Attrib[VERT_ATTRIB_EDGEFLAG][0] == 1.0f; break;
  case GL_LINE_STIPPLE_PATTERN: v.ints[0] = ctx->Line.StipplePattern; break;
  case GL_LIST_INDEX:
    v.ints[0] = ctx->ListState.compiling_list ? static_cast<GLint>(ctx->ListState.compiling_list->name) : 0;
    break;
  case GL_LIST_MODE:
    // Outside list compilation the mode is 0, whatever the execute flag says.
    if (!ctx->ListState.compiling_list)
      v.ints[0] = 0;
    else
      v.ints[0] = ctx->ListState.list_execute_flag ? GL_COMPILE_AND_EXECUTE : GL_COMPILE;
    break;
  case GL_READ_BUFFER: v.ints[0] = ctx->ReadBuffer ? static_cast<GLint>(ctx->ReadBuffer->ReadBufferEnum) : 0; break;
  case GL_DRAW_FRAMEBUFFER_BINDING: v.ints[0] = ctx->DrawBuffer ? static_cast<GLint>(ctx->DrawBuffer->Name) : 0; break;
  case GL_READ_FRAMEBUFFER_BINDING: v.ints[0] = ctx->ReadBuffer ? static_cast<GLint>(ctx->ReadBuffer->Name) : 0; break;
  case GL_RENDERBUFFER_BINDING:
    v.ints[0] = ctx->Fbo.CurrentRenderbuffer ? static_cast<GLint>(ctx->Fbo.CurrentRenderbuffer->Name) : 0;
    break;
  case GL_ARRAY_BUFFER_BINDING: v.ints[0] = buffer_name(ctx->Array.ArrayBufferObj); break;
  case GL_ELEMENT_ARRAY_BUFFER_BINDING: v.ints[0] = buffer_name(ctx->Array.ElementArrayBufferObj); break;
  case GL_PIXEL_PACK_BUFFER_BINDING: v.ints[0] = buffer_name(ctx->Pack.BufferObj); break;
  case GL_PIXEL_UNPACK_BUFFER_BINDING: v.ints[0] = buffer_name(ctx->Unpack.BufferObj); break;
  case GL_COPY_READ_BUFFER: v.ints[0] = buffer_name(ctx->Buffers.CopyReadBuffer); break;
  case GL_COPY_WRITE_BUFFER: v.ints[0] = buffer_name(ctx->Buffers.CopyWriteBuffer); break;
  case GL_TRANSFORM_FEEDBACK_BUFFER_BINDING: v.ints[0] = buffer_name(ctx->TransformFeedback.CurrentBuffer); break;
  // The fixed indices here must stay the same as those in _vorn_GetPointerv, which reads the same
  // arrays.
  case GL_VERTEX_ARRAY_BUFFER_BINDING: v.ints[0] = array_buffer_name(ctx, 0); break;
  case GL_NORMAL_ARRAY_BUFFER_BINDING: v.ints[0] = array_buffer_name(ctx, 2); break;
  case GL_COLOR_ARRAY_BUFFER_BINDING: v.ints[0] = array_buffer_name(ctx, 3); break;
  case GL_SECONDARY_COLOR_ARRAY_BUFFER_BINDING: v.ints[0] = array_buffer_name(ctx, 4); break;
  case GL_FOG_COORDINATE_ARRAY_BUFFER_BINDING: v.ints[0] = array_buffer_name(ctx, 5); break;
  case GL_INDEX_ARRAY_BUFFER_BINDING: v.ints[0] = array_buffer_name(ctx, 6); break;
  case GL_EDGE_FLAG_ARRAY_BUFFER_BINDING: v.ints[0] = array_buffer_name(ctx, 7); break;
  case GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING: v.ints[0] = array_buffer_name(ctx, texcoord_array_index(ctx)); break;
  case GL_VERTEX_PROGRAM_BINDING_NV:
    v.ints[0] = ctx->VertexProgram.Current ? static_cast<GLint>(ctx->VertexProgram.Current->Id) : 0;
    break;
  case 0x8873:  // the fragment-program binding of GL_NV_fragment_program
    v.ints[0] = ctx->FragmentProgram.Current ? static_cast<GLint>(ctx->FragmentProgram.Current->Id) : 0;
    break;
  case GL_ACTIVE_PROGRAM_EXT:
    v.ints[0] = ctx->Shader.ActiveProgram ? static_cast<GLint>(ctx->Shader.ActiveProgram->Name) : 0;
    break;
  case GL_NUM_COMPRESSED_TEXTURE_FORMATS:
    v.ints[0] = static_cast<GLint>(_vorn_list_compressed_formats(ctx, nullptr, false));
    break;
  case GL_COMPRESSED_TEXTURE_FORMATS: {
    GLenum formats[MAX_LIST_VALUES];
    // Called without an output array first to learn the count, so that a list too long for the
    // buffer is never written. Such a list is reported as empty.
    const GLuint n = _vorn_list_compressed_formats(ctx, nullptr, false);
    if (n > MAX_LIST_VALUES) {
      v.ints[0] = 0;
      break;
    }
    _vorn_list_compressed_formats(ctx, formats, false);
    // The count goes in front of the values, as value_count and read_element expect of a
    // GET_TYPE_INT_N row.
    v.ints[0] = static_cast<GLint>(n);
    for (GLuint i = 0; i < n; i++)
      v.ints[1 + i] = static_cast<GLint>(formats[i]);
    break;
  }
  case GL_IMPLEMENTATION_COLOR_READ_TYPE: v.ints[0] = static_cast<GLint>(_vorn_impl_color_read_type(ctx)); break;
  case GL_IMPLEMENTATION_COLOR_READ_FORMAT: v.ints[0] = static_cast<GLint>(_vorn_impl_color_read_format(ctx)); break;
  // The limit is kept in four-component vectors but queried in components: 16 becomes 64.
  case GL_MAX_VARYING_COMPONENTS: v.ints[0] = static_cast<GLint>(c.MaxVarying * 4); break;
  // The reverse case: the limit is kept in components but queried in vectors, so 1024 becomes 256.
  case GL_MAX_VERTEX_UNIFORM_VECTORS: v.ints[0] = static_cast<GLint>(c.VertexProgram.MaxUniformComponents / 4); break;
  case GL_MAX_FRAGMENT_UNIFORM_VECTORS:
    v.ints[0] = static_cast<GLint>(c.FragmentProgram.MaxUniformComponents / 4);
    break;
  case GL_NUM_EXTENSIONS: v.ints[0] = static_cast<GLint>(_vorn_count_enabled_extensions(ctx)); break;
  case GL_TRANSFORM_FEEDBACK_BUFFER_PAUSED:
    v.b = ctx->TransformFeedback.CurrentObject && ctx->TransformFeedback.CurrentObject->Paused;
    break;
  case GL_TRANSFORM_FEEDBACK_BUFFER_ACTIVE:
    v.b = ctx->TransformFeedback.CurrentObject && ctx->TransformFeedback.CurrentObject->Active;
    break;
  case GL_TRANSFORM_FEEDBACK_BINDING:
    v.ints[0] =
        ctx->TransformFeedback.CurrentObject ? static_cast<GLint>(ctx->TransformFeedback.CurrentObject->Name) : 0;
    break;
  default:
    // Constant rows are read from the table, never through here.
    _vorn_report_internal_problem(ctx, "Unexpected pname 0x%x in compute_value()", row.pname);
    // The caller still converts the buffer after this report, so it is cleared to give zeros
    // instead of leftover memory.
    memset(&v, 0, sizeof v);
    break;
  }
}

// The lookup every getter shares: the row of pname with its requirements
// met and the address of its value, or null after reporting the error.
const gl_get_descriptor *find_value(gl_context *ctx, const char *func, GLenum pname, const void **address,
                                    value_buffer &v) {
  // Follows the same probe sequence as _vorn_build_get_hash. The two must use the same start slot
  // and step, or rows would not be found.
  unsigned slot = hash_slot(pname);
  const gl_get_descriptor *row;
  for (;;) {
    row = &descriptors[get_hash[slot]];
    // An empty slot holds 0 and so leads to the section row at index 0. Meeting it means the pname
    // is unknown to this API.
    if (row->type == GET_TYPE_API_MASK) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s(pname=%s)", func, _vorn_enum_to_string(pname));
      return nullptr;
    }
    if (row->pname == pname)
      break;
    slot = (slot + HASH_STEP) & (HASH_SIZE - 1);
  }

  // Puts both parts in one number that can be compared: 3.1 becomes 31.
  const unsigned version = ctx->VersionMajor * 10 + ctx->VersionMinor;
  const uint8_t *flags = reinterpret_cast<const uint8_t *>(&ctx->Extensions);
  // Alternatives, not a list of conditions: a row that names extensions is allowed when at least
  // one of them is on or a version or API code in the same row holds.
  unsigned seen = 0, met = 0;
  for (const uint32_t *req = row->requirements; *req != GET_REQ_END; req++) {
    const uint32_t code = *req;
    // Codes below GET_REQ_END are flag offsets and codes above it are the special ones, so this
    // order of the values must be kept.
    if (code < GET_REQ_END) {
      seen++;
      // An offset outside the flag record counts as not supported instead of being read.
      if (code < sizeof(gl_extension_flags) && flags[code])
        met++;
      continue;
    }
    bool holds = false;
    switch (code) {
    case GET_REQ_VERSION_30: holds = version >= 30; break;
    case GET_REQ_VERSION_31: holds = version >= 31; break;
    case GET_REQ_VERSION_32: holds = version >= 32; break;
    case GET_REQ_API_ES2: holds = ctx->API == API_OPENGLES2; break;
    // Some values are derived from the framebuffer, so pending buffer changes are worked in before
    // the address is read. This is an action and does not count towards seen or met.
    case GET_REQ_NEW_BUFFERS:
      if (ctx->NewState & _NEW_BUFFERS)
        _vorn_validate_derived_state(ctx);
      break;
    case GET_REQ_DRAW_BUFFER: {
      // The index is unsigned, so a pname below GL_DRAW_BUFFER0 would wrap to a huge number and
      // fail the limit test too.
      const unsigned index = pname - GL_DRAW_BUFFER0;
      if (index >= ctx->Const.MaxDrawBuffers) {
        _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(draw buffer %u)", func, index);
        return nullptr;
      }
      break;
    }
    case GET_REQ_TEXTURE_UNIT:
      // More texture units can exist than have coordinates, so the active unit may have no
      // coordinate state to report.
      if (ctx->Texture.CurrentUnit >= ctx->Const.MaxTextureCoordUnits) {
        _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(texture %u)", func, ctx->Texture.CurrentUnit);
        return nullptr;
      }
      break;
    // Current attribute values may still sit in the driver's pending vertices; flushing writes
    // them back before they are read.
    case GET_REQ_FLUSH_CURRENT:
      if ((ctx->Driver.ExecFlushFlags & FLUSH_UPDATE_CURRENT) && ctx->Driver.FlushPendingVertices)
        ctx->Driver.FlushPendingVertices(ctx, FLUSH_UPDATE_CURRENT);
      break;
    default: break;
    }
    if (holds) {
      seen++;
      met++;
    }
  }
  // Reports the same error as an unknown pname, so a client sees no difference between an
  // unsupported query and a meaningless one.
  if (seen && !met) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s(pname=%s)", func, _vorn_enum_to_string(pname));
    return nullptr;
  }

  const unsigned char *base = nullptr;
  switch (row->location) {
  case GET_LOC_BUFFER:
    base = ctx->DrawBuffer ? reinterpret_cast<const unsigned char *>(ctx->DrawBuffer) : empty_record;
    break;
  case GET_LOC_CONTEXT: base = reinterpret_cast<const unsigned char *>(ctx); break;
  case GET_LOC_ARRAY:
    base = ctx->Array.ArrayObj ? reinterpret_cast<const unsigned char *>(ctx->Array.ArrayObj) : empty_record;
    break;
  // The offset is relative to the active texture unit, so one row serves all units.
  case GET_LOC_TEXUNIT:
    base = reinterpret_cast<const unsigned char *>(&ctx->Texture.Unit[ctx->Texture.CurrentUnit]);
    break;
  default:
    // Constant rows also arrive here but have nothing to compute: read_element takes their value
    // from the offset column, and the address goes unused.
    if (row->type != GET_TYPE_CONST)
      compute_value(ctx, *row, v);
    *address = &v;
    return row;
  }
  *address = base + row->offset;
  return row;
}

// ---- conversions ----
enum class kind { integer, int64, boolean, floating, normalized };

// One value of a row, before conversion to the caller's type.
struct element {
  // Decides which field below is live: i for integer, int64 and boolean, d for floating and
  // normalized.
  kind k;
  int64_t i;
  double d;
};

// Swaps rows and columns of a 4x4 matrix stored as 16 floats: output 1 comes from element 4, and
// output 4 from element 1.
constexpr unsigned transpose_index[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};

// The range tests rely on related type codes being consecutive, so a new type must not be inserted
// into the middle of a group.
element read_element(const gl_get_descriptor &row, const void *p, unsigned i) {
  const uint8_t t = row.type;
  if (t >= GET_TYPE_INT && t <= GET_TYPE_INT_4)
    return {kind::integer, static_cast<const GLint *>(p)[i], 0};
  // Skips the count in element 0.
  if (t == GET_TYPE_INT_N)
    return {kind::integer, static_cast<const GLint *>(p)[1 + i], 0};
  // Goes through GLint first, so a value with its top bit set comes out negative for wider output
  // types as well.
  if (t == GET_TYPE_ENUM || t == GET_TYPE_ENUM_2)
    return {kind::integer, static_cast<GLint>(static_cast<const GLenum *>(p)[i]), 0};
  if (t == GET_TYPE_INT64)
    return {kind::int64, *static_cast<const GLint64 *>(p), 0};
  if (t == GET_TYPE_BOOLEAN)
    return {kind::boolean, *static_cast<const uint8_t *>(p) ? 1 : 0, 0};
  // The type code carries the bit number: a GET_TYPE_BIT_2 row on the word 4 shifts by 2 and
  // yields 1.
  if (t >= GET_TYPE_BIT_0 && t <= GET_TYPE_BIT_5)
    return {kind::boolean, (*static_cast<const uint32_t *>(p) >> (t - GET_TYPE_BIT_0)) & 1, 0};
  if (t >= GET_TYPE_FLOAT && t <= GET_TYPE_FLOAT_4)
    return {kind::floating, 0, static_cast<const GLfloat *>(p)[i]};
  // Marks values that GL maps onto the full integer range when queried as integers, unlike plain
  // floats, which are rounded.
  if (t >= GET_TYPE_FLOATN && t <= GET_TYPE_FLOATN_4)
    return {kind::normalized, 0, static_cast<const GLfloat *>(p)[i]};
  if (t == GET_TYPE_DOUBLEN)
    return {kind::normalized, 0, *static_cast<const GLdouble *>(p)};
  if (t == GET_TYPE_MATRIX || t == GET_TYPE_MATRIX_T) {
    // The address leads to a matrix pointer, both for context fields and for the computed buffer.
    // A null pointer reads as the identity matrix.
    const gl_matrix_record *m = *static_cast<const gl_matrix_record *const *>(p);
    const unsigned index = t == GET_TYPE_MATRIX_T ? transpose_index[i] : i;
    return {kind::normalized, 0, m ? m->m[index] : _vorn_identity_floats[index]};
  }
  return {kind::integer, row.offset, 0};  // constant
}

// Rounds half away from zero, saturating where the result does not fit.
template <typename I>
I round_to(double x) {
  // The cast below cuts towards zero, so the half is added away from zero first: 2.5 becomes 3,
  // -2.5 becomes -3 and 2.4 stays 2.
  const double r = x >= 0 ? x + 0.5 : x - 0.5;
  if (std::isnan(r))
    return 0;
  // The largest 64-bit integer becomes 2^63 as a double, one more than fits. Testing with >= keeps
  // that value away from the cast, which would be undefined.
  if (r >= static_cast<double>(std::numeric_limits<I>::max()))
    return std::numeric_limits<I>::max();
  if (r <= static_cast<double>(std::numeric_limits<I>::min()))
    return std::numeric_limits<I>::min();
  return static_cast<I>(r);
}

// x times the largest value, truncated; 1.0 saturates where the product
// does not fit (the 64-bit case).
template <typename I>
I scale_normalized(double x, double scale) {
  // With the 32-bit scale, 1.0 gives 2147483647 and 0.5 gives 1073741823. With the 64-bit scale,
  // 1.0 gives 2^63 and is caught by the first limit test.
  const double r = x * scale;
  if (std::isnan(r))
    return 0;
  if (r >= static_cast<double>(std::numeric_limits<I>::max()))
    return std::numeric_limits<I>::max();
  if (r <= static_cast<double>(std::numeric_limits<I>::min()))
    return std::numeric_limits<I>::min();
  return static_cast<I>(r);
}

// One specialisation exists for each output type. Other types fail at link time instead of
// converting in some unexpected way.
template <typename T>
T convert(const element &e);

template <>
GLboolean convert<GLboolean>(const element &e) {
  // The test is against exact zero, so 0.25 is true even though it would round to 0 as an integer.
  if (e.k == kind::floating || e.k == kind::normalized)
    return e.d != 0.0 ? GL_TRUE : GL_FALSE;
  return e.i != 0 ? GL_TRUE : GL_FALSE;
}

template <>
GLint convert<GLint>(const element &e) {
  switch (e.k) {
  case kind::integer: return static_cast<GLint>(e.i);
  case kind::int64:
    // Clamps instead of dropping the high bits, so a large 64-bit value stays large: 5000000000
    // becomes 2147483647.
    return e.i > 2147483647 ? 2147483647 : e.i < -2147483647 - 1 ? -2147483647 - 1 : static_cast<GLint>(e.i);
  case kind::boolean: return e.i ? 1 : 0;
  case kind::floating: return round_to<GLint>(e.d);
  case kind::normalized: return scale_normalized<GLint>(e.d, 2147483647.0);
  }
  return 0;
}

template <>
GLint64 convert<GLint64>(const element &e) {
  switch (e.k) {
  case kind::integer:
  case kind::int64: return e.i;
  case kind::boolean: return e.i ? 1 : 0;
  case kind::floating: return round_to<GLint64>(e.d);
  // The scale is 2^63, since 2^63 - 1 cannot be written as a double.
  case kind::normalized: return scale_normalized<GLint64>(e.d, 9223372036854775808.0);
  }
  return 0;
}

template <>
GLdouble convert<GLdouble>(const element &e) {
  switch (e.k) {
  case kind::integer:
  case kind::int64: return static_cast<GLdouble>(e.i);
  case kind::boolean: return e.i ? 1.0 : 0.0;
  case kind::floating:
  // Normalized values are scaled only for integer output; here they pass through unchanged.
  case kind::normalized: return e.d;
  }
  return 0;
}

template <>
GLfloat convert<GLfloat>(const element &e) {
  // Float output uses the double rules and narrows at the end.
  return static_cast<GLfloat>(convert<GLdouble>(e));
}

// For a list row the count is part of the data, and a negative one is treated as empty. Other rows
// have a count fixed by their type.
unsigned value_count(const gl_get_descriptor &row, const void *p) {
  if (row.type == GET_TYPE_INT_N) {
    const GLint n = *static_cast<const GLint *>(p);
    return n > 0 ? static_cast<unsigned>(n) : 0;
  }
  return _vorn_get_type_value_count(row.type);
}

template <typename T>
void get_values(const char *func, GLenum pname, T *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!ctx)
    return;
  value_buffer v;  // filled by the computed rows only
  v.int64 = 0;
  const void *p = nullptr;
  const gl_get_descriptor *row = find_value(ctx, func, pname, &p, v);
  // The null test comes after the lookup, so a bad pname is still reported when params is null.
  if (!row || !params)
    return;
  // A list can have as many values as its count says; the caller's array must have room for them.
  const unsigned n = value_count(*row, p);
  for (unsigned i = 0; i < n; i++)
    params[i] = convert<T>(read_element(*row, p, i));
}

// Indexed values: up to four, 64 bits wide, or false after the error.
bool find_indexed_value(gl_context *ctx, const char *func, GLenum pname, GLuint index, int64_t values[4],
                        unsigned *count) {
  // Reports and returns false, so each failing case can leave in a single statement.
  auto bad = [&](GLenum error) {
    _vorn_report_gl_error(ctx, error, "%s(pname=%s)", func, _vorn_enum_to_string(pname));
    return false;
  };
  const gl_xfb_record *xfb = ctx->TransformFeedback.CurrentObject;
  switch (pname) {
  case GL_BLEND:
  case GL_COLOR_WRITEMASK:
    // Tested against the context's limit and the array size, and before the extension check: a bad
    // index gives GL_INVALID_VALUE even without the extension.
    if (index >= ctx->Const.MaxDrawBuffers || index >= MAX_DRAW_BUFFERS)
      return bad(GL_INVALID_VALUE);
    if (!ctx->Extensions.EXT_draw_buffers2)
      return bad(GL_INVALID_ENUM);
    if (pname == GL_BLEND) {
      // Blending is kept as one bit per draw buffer: with BlendEnabled = 5, buffers 0 and 2 report
      // 1 and buffer 1 reports 0.
      values[0] = (ctx->Color.BlendEnabled >> index) & 1;
      *count = 1;
    } else {
      for (int i = 0; i < 4; i++)
        values[i] = ctx->Color.ColorMask[index][i] ? 1 : 0;
      *count = 4;
    }
    return true;
  case GL_TRANSFORM_FEEDBACK_BUFFER_START:
  case GL_TRANSFORM_FEEDBACK_BUFFER_SIZE:
  case GL_TRANSFORM_FEEDBACK_BUFFER_BINDING:
    if (index >= ctx->Const.MaxTransformFeedbackSeparateAttribs || index >= VORN_MAX_FEEDBACK_BUFFERS)
      return bad(GL_INVALID_VALUE);
    if (!ctx->Extensions.EXT_transform_feedback)
      return bad(GL_INVALID_ENUM);
    if (pname == GL_TRANSFORM_FEEDBACK_BUFFER_START)
      values[0] = xfb ? xfb->Offset[index] : 0;
    else if (pname == GL_TRANSFORM_FEEDBACK_BUFFER_SIZE)
      values[0] = xfb ? xfb->Size[index] : 0;
    else
      values[0] = xfb ? buffer_name(xfb->Buffers[index]) : 0;
    *count = 1;
    return true;
  default: return bad(GL_INVALID_ENUM);
  }
}

// The lookup comes before the null test on params, so a bad pname or index is still reported. The
// store argument supplies the conversion to the output type.
template <typename T, typename Store>
void get_indexed(const char *func, GLenum pname, GLuint index, T *params, Store store) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!ctx)
    return;
  int64_t values[4];
  unsigned count = 0;
  if (!find_indexed_value(ctx, func, pname, index, values, &count) || !params)
    return;
  for (unsigned i = 0; i < count; i++)
    params[i] = store(static_cast<uint32_t>(values[i]));
}

const GLubyte *text(const char *s) { return reinterpret_cast<const GLubyte *>(s); }

// Returns null after reporting a language version or API it does not know, and glGetString passes
// that null on.
const char *shading_language_version(gl_context *ctx) {
  switch (ctx->API) {
  case API_OPENGL:
    switch (ctx->Const.GLSLVersion) {
    case 110: return "1.10";
    case 120: return "1.20";
    case 130: return "1.30";
    default: _vorn_report_internal_problem(ctx, "Invalid GLSL version in shading_language_version()"); return nullptr;
    }
  case API_OPENGLES2: return "OpenGL ES GLSL ES 1.0.16";
  default: _vorn_report_internal_problem(ctx, "Unexpected API value in shading_language_version()"); return nullptr;
  }
}

}  // namespace

// The table includes the section rows, so a caller walking it must expect entries without a pname.
// It has static lifetime and is not to be freed.
const gl_get_descriptor *_vorn_get_descriptors(unsigned *count) {
  *count = ROW_COUNT;
  return descriptors;
}

// A list row falls into the default of 1 here; its real length comes from value_count. A section
// row has no value.
unsigned _vorn_get_type_value_count(uint8_t type) {
  switch (type) {
  case GET_TYPE_INT_2:
  case GET_TYPE_ENUM_2:
  case GET_TYPE_FLOAT_2:
  case GET_TYPE_FLOATN_2: return 2;
  case GET_TYPE_INT_3:
  case GET_TYPE_FLOAT_3:
  case GET_TYPE_FLOATN_3: return 3;
  case GET_TYPE_INT_4:
  case GET_TYPE_FLOAT_4:
  case GET_TYPE_FLOATN_4: return 4;
  case GET_TYPE_MATRIX:
  case GET_TYPE_MATRIX_T: return 16;
  case GET_TYPE_API_MASK: return 0;
  default: return 1;
  }
}

void _vorn_build_get_hash(gl_context *ctx) {
  // An API value of 2 gives the bit 4. Values of 32 and up would shift too far, so they get no bit
  // and match no section.
  const uint32_t api_bit = ctx->API < 32 ? 1u << ctx->API : 0;
  uint32_t mask = 0;
  for (unsigned i = 0; i < ROW_COUNT; i++) {
    const gl_get_descriptor &row = descriptors[i];
    if (row.type == GET_TYPE_API_MASK) {
      // A section row applies to the rows after it until the next one, so the order of get.def
      // decides which API sees a query.
      mask = static_cast<uint32_t>(row.offset);
      continue;
    }
    if (!(mask & api_bit))
      continue;
    unsigned slot = hash_slot(row.pname);
    // If a pname appears twice for one API, both rows are entered and the lookup finds the earlier
    // one, since it stands first on the same probe path.
    while (get_hash[slot])
      slot = (slot + HASH_STEP) & (HASH_SIZE - 1);
    get_hash[slot] = static_cast<uint16_t>(i);
  }
}

// The type of params picks the conversion; the table and the lookup are the same for the five
// getters.
void _vorn_GetBooleanv(GLenum pname, GLboolean *params) { get_values("glGetBooleanv", pname, params); }
void _vorn_GetIntegerv(GLenum pname, GLint *params) { get_values("glGetIntegerv", pname, params); }
void _vorn_GetInteger64v(GLenum pname, GLint64 *params) { get_values("glGetInteger64v", pname, params); }
void _vorn_GetFloatv(GLenum pname, GLfloat *params) { get_values("glGetFloatv", pname, params); }
void _vorn_GetDoublev(GLenum pname, GLdouble *params) { get_values("glGetDoublev", pname, params); }

void _vorn_GetBooleanIndexedv(GLenum pname, GLuint index, GLboolean *params) {
  get_indexed("glGetBooleanIndexedv", pname, index, params,
              [](uint32_t low) -> GLboolean { return low != 0 ? GL_TRUE : GL_FALSE; });
}

void _vorn_GetIntegerIndexedv(GLenum pname, GLuint index, GLint *params) {
  get_indexed("glGetIntegerIndexedv", pname, index, params,
              [](uint32_t low) -> GLint { return static_cast<GLint>(low); });
}

void _vorn_GetInteger64Indexedv(GLenum pname, GLuint index, GLint64 *params) {
  get_indexed("glGetIntegerIndexedv", pname, index, params,
              [](uint32_t low) -> GLint64 { return static_cast<GLint64>(static_cast<int32_t>(low)); });
}

void _vorn_GetPointerv(GLenum pname, GLvoid **params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // The Begin/End check stands before the null test, so it runs even when params is null.
  if (!ctx || !_vorn_check_outside_begin_end(ctx) || !params)
    return;
  auto array_pointer = [ctx](unsigned index) -> GLvoid * {
    // A missing array reads as a null pointer. The const is cast away because the GL entry point
    // hands out a plain pointer.
    const gl_client_array_state *array = client_array(ctx, index);
    return array ? const_cast<GLubyte *>(array->Ptr) : nullptr;
  };
  switch (pname) {
  case GL_FEEDBACK_BUFFER_POINTER: *params = ctx->Feedback.Buffer; break;
  case GL_SELECTION_BUFFER_POINTER: *params = ctx->Select.Buffer; break;
  case GL_VERTEX_ARRAY_POINTER: *params = array_pointer(0); break;
  case GL_NORMAL_ARRAY_POINTER: *params = array_pointer(2); break;
  case GL_COLOR_ARRAY_POINTER: *params = array_pointer(3); break;
  case GL_SECONDARY_COLOR_ARRAY_POINTER: *params = array_pointer(4); break;
  case GL_FOG_COORDINATE_ARRAY_POINTER: *params = array_pointer(5); break;
  case GL_INDEX_ARRAY_POINTER: *params = array_pointer(6); break;
  case GL_EDGE_FLAG_ARRAY_POINTER: *params = array_pointer(7); break;
  case GL_TEXTURE_COORD_ARRAY_POINTER: *params = array_pointer(texcoord_array_index(ctx)); break;
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetPointerv"); break;
  }
}

GLenum _vorn_GetError() {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!ctx)
    return GL_NO_ERROR;
  // Leaves the stored error alone, so it can still be fetched after glEnd.
  if (!_vorn_check_outside_begin_end(ctx))
    return 0;
  const GLenum e = ctx->ErrorValue;
  // Reading the error clears it, so a second call returns GL_NO_ERROR unless something failed in
  // between.
  ctx->ErrorValue = GL_NO_ERROR;
  ctx->ErrorDebugCount = 0;
  return e;
}

const GLubyte *_vorn_GetString(GLenum name) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!ctx)
    return nullptr;
  if (!_vorn_check_outside_begin_end(ctx))
    return nullptr;
  // A hook table without the driver's strings falls back to the core's.
  if (ctx->Driver.GetString) {
    // A null answer from the driver means it has nothing to say for this name, and the core
    // strings below are tried.
    if (const GLubyte *answer = ctx->Driver.GetString(ctx, name))
      return answer;
  }
  const gl_extension_flags &ext = ctx->Extensions;
  switch (name) {
  case GL_VENDOR: return text("Tessaro");
  case GL_RENDERER: return text("Vorn");
  case GL_VERSION: return text(ctx->VersionString);
  case GL_EXTENSIONS: return text(ctx->ExtensionString);
  case GL_PROGRAM_ERROR_STRING_ARB:
    // Without one of these extensions the name is unknown to the context, and the break leads to
    // the GL_INVALID_ENUM below.
    if (ext.ARB_fragment_program || ext.ARB_vertex_program || ext.NV_fragment_program || ext.NV_vertex_program)
      return text(ctx->Program.ErrorString);
    break;
  case GL_SHADING_LANGUAGE_VERSION:
    // An API other than API_OPENGL gets here without the extension test, which applies to desktop
    // contexts only.
    if (ctx->API != API_OPENGL || ext.ARB_shader_objects)
      return text(shading_language_version(ctx));
    break;
  default: break;
  }
  _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetString");
  return nullptr;
}

const GLubyte *_vorn_GetStringi(GLenum name, GLuint index) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!ctx)
    return nullptr;
  if (!_vorn_check_outside_begin_end(ctx))
    return nullptr;
  if (name != GL_EXTENSIONS) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetString");
    return nullptr;
  }
  // The limit is the same count that GL_NUM_EXTENSIONS reports, so valid indices run from 0 to
  // that number minus one.
  if (index >= _vorn_count_enabled_extensions(ctx)) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGetStringi(index=%u)", index);
    return nullptr;
  }
  return text(_vorn_enabled_extension_name(ctx, index));
}
