// glArrayElement emulation. Once per array or program change the enabled
// arrays of the bound array object become two lists: conventional arrays
// emitted through a fixed GL entry point (a dispatch offset by size and
// type), and texture-coordinate and generic arrays emitted through a
// function that takes the attribute index. glArrayElement walks both lists
// and calls through the current dispatch, the position last.
#include "main/api_arrayelt.h"

#include <cstdlib>

#include "main/arrayobj.h"
#include "main/bufferobj.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/errors.h"
#include "util/imports.h"
#include "main/state.h"
#include "main/state_modules.h"
#include "main/remap.h"
#include "program/program.h"
#include "vorn_dri/glapi_slots.h"

namespace {

using emitter_fn = void (*)(GLuint index, const void *data);

// One array sent through a command that takes just a data pointer. The array is referenced in
// place, so its pointer and stride are read afresh for each element. An offset of -1 ends the
// list.
struct conventional_entry {
  const gl_client_array_state *array;
  int32_t offset;
};
// One array sent through an emitter that also needs the attribute index. A null emitter ends the
// list.
struct attribute_entry {
  const gl_client_array_state *array;
  emitter_fn emitter;
  GLuint index;
};

// Must not exceed 32, because mapped_here keeps one bit per recorded buffer.
constexpr unsigned MAX_BUFFERS = 32;

}  // namespace

// The per-context record: both lists, the distinct buffer objects they read, and the mapping
// state. The lists and buffers are valid once a rebuild has run and stale is zero; mapped says
// that a map call is waiting for its unmap.
struct gl_arrayelt_context {
  conventional_entry conventional[32];
  attribute_entry attributes[33];
  GLbitfield stale;
  gl_buffer_record *buffers[MAX_BUFFERS];
  uint32_t buffer_count;
  uint8_t mapped;
  uint32_t mapped_here;  // bit i: buffers[i] was mapped by this module
};

namespace {

constexpr GLbitfield LIST_STATE_BITS = 0x400000 | 0x8000000;  // arrays, programs

// Type index: GL_DOUBLE 7, otherwise the type's low three bits.
unsigned type_index(GLenum type) { return type == GL_DOUBLE ? 7 : type & 7; }

#define S(cmd) VORN_SLOT_gl##cmd
constexpr int32_t NONE = -1;
// The columns of this and the following tables are type_index values: byte 0, unsigned byte 1,
// short 2, unsigned short 3, int 4, unsigned int 5, float 6, double 7. GL_DOUBLE is 0x140A, whose
// low three bits give 2, the column of GL_SHORT, hence its special case. NONE marks a type without
// an entry point.
constexpr int32_t index_offsets[8] = {NONE, S(Indexubv), S(Indexsv), NONE, S(Indexiv), NONE, S(Indexfv), S(Indexdv)};
constexpr int32_t normal_offsets[8] = {S(Normal3bv), NONE, S(Normal3sv), NONE,
                                       S(Normal3iv), NONE, S(Normal3fv), S(Normal3dv)};
constexpr int32_t color_offsets[2][8] = {
    {S(Color3bv), S(Color3ubv), S(Color3sv), S(Color3usv), S(Color3iv), S(Color3uiv), S(Color3fv), S(Color3dv)},
    {S(Color4bv), S(Color4ubv), S(Color4sv), S(Color4usv), S(Color4iv), S(Color4uiv), S(Color4fv), S(Color4dv)},
};
// The row is the component count minus 2, so the caller must have limited the size to 2 to 4
// first.
constexpr int32_t vertex_offsets[3][8] = {
    {NONE, NONE, S(Vertex2sv), NONE, S(Vertex2iv), NONE, S(Vertex2fv), S(Vertex2dv)},
    {NONE, NONE, S(Vertex3sv), NONE, S(Vertex3iv), NONE, S(Vertex3fv), S(Vertex3dv)},
    {NONE, NONE, S(Vertex4sv), NONE, S(Vertex4iv), NONE, S(Vertex4fv), S(Vertex4dv)},
};
#undef S

// Remapped rows, filled from the remap table by every record creation.
int32_t secondary_color_offsets[8];
int32_t fog_offsets[8];

// These slots come from the remap table at run time, so they cannot be constants like the tables
// above. The remap table has to be filled before this runs.
void fill_remapped_offsets() {
  const vorn_remap_index secondary[8] = {SecondaryColor3bv_remap_index, SecondaryColor3ubv_remap_index,
                                         SecondaryColor3sv_remap_index, SecondaryColor3usv_remap_index,
                                         SecondaryColor3iv_remap_index, SecondaryColor3uiv_remap_index,
                                         SecondaryColor3fv_remap_index, SecondaryColor3dv_remap_index};
  for (unsigned t = 0; t < 8; t++) {
    secondary_color_offsets[t] = _vorn_remap_slot(secondary[t]);
    fog_offsets[t] = NONE;
  }
  // Columns 6 and 7 are float and double, the two types with a fog vector command here; an array
  // of another type keeps NONE and is dropped by the builder.
  fog_offsets[6] = _vorn_remap_slot(FogCoordfv_remap_index);
  fog_offsets[7] = _vorn_remap_slot(FogCoorddv_remap_index);
}

// ---- emitters: one GL call through the current dispatch ----

constexpr float k255 = 1.0f / 255.0f;
constexpr float k65535 = 1.0f / 65535.0f;

// Signed values map by (2b + 1) / 255, so -128 gives -1 and 127 gives 1, within rounding, while 0
// gives 1/255 and not zero.
inline float normalized(GLbyte b) { return (2.0f * b + 1.0f) * k255; }
inline float normalized(GLubyte b) { return _vorn_ubyte_to_float_table[b]; }
inline float normalized(GLshort s) { return (2.0f * s + 1.0f) * k65535; }
inline float normalized(GLushort u) { return u * k65535; }
// Worked out in double because 2i + 1 can need 33 bits, more than an int holds or a float
// represents exactly.
inline float normalized(GLint i) { return static_cast<float>((2.0 * i + 1.0) / 4294967294.0); }
inline float normalized(GLuint u) { return static_cast<float>(u / 4294967295.0); }

// The remapped slots of one family, by component count.
struct family {
  // Each row is indexed by the component count minus 1: scalar float commands, then float vector
  // and double vector commands.
  vorn_remap_index f[4], fv[4], dv[4];
};
constexpr family nv_family = {{VertexAttrib1fNV_remap_index, VertexAttrib2fNV_remap_index, VertexAttrib3fNV_remap_index,
                               VertexAttrib4fNV_remap_index},
                              {VertexAttrib1fvNV_remap_index, VertexAttrib2fvNV_remap_index,
                               VertexAttrib3fvNV_remap_index, VertexAttrib4fvNV_remap_index},
                              {VertexAttrib1dvNV_remap_index, VertexAttrib2dvNV_remap_index,
                               VertexAttrib3dvNV_remap_index, VertexAttrib4dvNV_remap_index}};
constexpr family arb_family = {
    {VertexAttrib1f_remap_index, VertexAttrib2f_remap_index, VertexAttrib3f_remap_index, VertexAttrib4f_remap_index},
    {VertexAttrib1fv_remap_index, VertexAttrib2fv_remap_index, VertexAttrib3fv_remap_index,
     VertexAttrib4fv_remap_index},
    {VertexAttrib1dv_remap_index, VertexAttrib2dv_remap_index, VertexAttrib3dv_remap_index,
     VertexAttrib4dv_remap_index}};

template <unsigned N, typename... C>
void call_float(vorn_remap_index slot, GLuint index, C... c) {
  using fn = void (*)(GLuint, C...);
  _vorn_call_current<fn>(_vorn_remap_slot(slot), index, c...);
}

// Sends one element of N components of type T as a float attribute. Float and double data go to
// the vector commands by pointer; other types are converted here and go to the scalar float
// commands. Norm therefore has no effect on float and double data.
template <const family &Fam, typename T, unsigned N, bool Norm>
void emit_float(GLuint index, const void *data) {
  const T *p = static_cast<const T *>(data);
  if constexpr (std::is_same_v<T, GLfloat>) {
    _vorn_call_current<void (*)(GLuint, const GLfloat *)>(_vorn_remap_slot(Fam.fv[N - 1]), index, p);
  } else if constexpr (std::is_same_v<T, GLdouble>) {
    _vorn_call_current<void (*)(GLuint, const GLdouble *)>(_vorn_remap_slot(Fam.dv[N - 1]), index, p);
  } else {
    float c[4];
    // Just N components are read from the array, and the calls below pass no more than those, so
    // the rest of c is never used.
    for (unsigned i = 0; i < N; i++)
      c[i] = Norm ? normalized(p[i]) : static_cast<float>(p[i]);
    if constexpr (N == 1)
      call_float<1>(Fam.f[0], index, c[0]);
    else if constexpr (N == 2)
      call_float<2>(Fam.f[1], index, c[0], c[1]);
    else if constexpr (N == 3)
      call_float<3>(Fam.f[2], index, c[0], c[1], c[2]);
    else
      call_float<4>(Fam.f[3], index, c[0], c[1], c[2], c[3]);
  }
}

// Sends one element as an integer attribute without passing through float. Four components have a
// vector command for each of the six types, so the data pointer goes on unchanged; one to three
// components are widened to 32 bits and sent by value.
template <typename T, unsigned N>
void emit_integer(GLuint index, const void *data) {
  const T *p = static_cast<const T *>(data);
  constexpr bool is_signed = std::is_signed_v<T>;
  if constexpr (N == 4) {
    vorn_remap_index slot;
    if constexpr (std::is_same_v<T, GLbyte>)
      slot = VertexAttribI4bvEXT_remap_index;
    else if constexpr (std::is_same_v<T, GLubyte>)
      slot = VertexAttribI4ubvEXT_remap_index;
    else if constexpr (std::is_same_v<T, GLshort>)
      slot = VertexAttribI4svEXT_remap_index;
    else if constexpr (std::is_same_v<T, GLushort>)
      slot = VertexAttribI4usvEXT_remap_index;
    else if constexpr (std::is_same_v<T, GLint>)
      slot = VertexAttribI4ivEXT_remap_index;
    else
      slot = VertexAttribI4uivEXT_remap_index;
    _vorn_call_current<void (*)(GLuint, const T *)>(_vorn_remap_slot(slot), index, p);
  } else {
    using V = std::conditional_t<is_signed, GLint, GLuint>;
    constexpr vorn_remap_index signed_slots[3] = {VertexAttribI1iEXT_remap_index, VertexAttribI2iEXT_remap_index,
                                                  VertexAttribI3iEXT_remap_index};
    constexpr vorn_remap_index unsigned_slots[3] = {VertexAttribI1uiEXT_remap_index, VertexAttribI2uiEXT_remap_index,
                                                    VertexAttribI3uiEXT_remap_index};
    // Widening keeps the value by signedness: a GLbyte of -1 is sent as the GLint -1, a GLubyte of
    // 255 as the GLuint 255.
    const int slot = _vorn_remap_slot(is_signed ? signed_slots[N - 1] : unsigned_slots[N - 1]);
    if constexpr (N == 1)
      _vorn_call_current<void (*)(GLuint, V)>(slot, index, static_cast<V>(p[0]));
    else if constexpr (N == 2)
      _vorn_call_current<void (*)(GLuint, V, V)>(slot, index, static_cast<V>(p[0]), static_cast<V>(p[1]));
    else
      _vorn_call_current<void (*)(GLuint, V, V, V)>(slot, index, static_cast<V>(p[0]), static_cast<V>(p[1]),
                                                    static_cast<V>(p[2]));
  }
}

// [group][size - 1][type index]: NV groups plain and normalized; ARB groups
// plain, normalized and integer (no float or double integer entries).
template <const family &Fam, bool Norm, unsigned N>
constexpr std::array<emitter_fn, 8> float_row() {
  // The order must match type_index, since pick uses that value directly as the column.
  return {emit_float<Fam, GLbyte, N, Norm>,   emit_float<Fam, GLubyte, N, Norm>, emit_float<Fam, GLshort, N, Norm>,
          emit_float<Fam, GLushort, N, Norm>, emit_float<Fam, GLint, N, Norm>,   emit_float<Fam, GLuint, N, Norm>,
          emit_float<Fam, GLfloat, N, Norm>,  emit_float<Fam, GLdouble, N, Norm>};
}
// The last two columns, float and double, are null; pick then returns null and the builder leaves
// such an array out.
template <unsigned N>
constexpr std::array<emitter_fn, 8> integer_row() {
  return {emit_integer<GLbyte, N>,
          emit_integer<GLubyte, N>,
          emit_integer<GLshort, N>,
          emit_integer<GLushort, N>,
          emit_integer<GLint, N>,
          emit_integer<GLuint, N>,
          nullptr,
          nullptr};
}
template <const family &Fam, bool Norm>
constexpr std::array<std::array<emitter_fn, 8>, 4> float_group() {
  return {float_row<Fam, Norm, 1>(), float_row<Fam, Norm, 2>(), float_row<Fam, Norm, 3>(), float_row<Fam, Norm, 4>()};
}
const std::array<std::array<emitter_fn, 8>, 4> nv_emitters[2] = {float_group<nv_family, false>(),
                                                                 float_group<nv_family, true>()};
// The group order is relied on by the rebuild: 0 plain, 1 normalized, 2 integer.
const std::array<std::array<emitter_fn, 8>, 4> arb_emitters[3] = {
    float_group<arb_family, false>(),
    float_group<arb_family, true>(),
    {integer_row<1>(), integer_row<2>(), integer_row<3>(), integer_row<4>()}};

// Chooses the emitter for an array's size and type within one group. A size outside 1 to 4 gives
// null, which the builder treats as an array not to be emitted.
emitter_fn pick(const std::array<std::array<emitter_fn, 8>, 4> &group, const gl_client_array_state &a) {
  if (a.Size < 1 || a.Size > 4)
    return nullptr;
  return group[a.Size - 1][type_index(a.Type)];
}

// ---- building the lists ----

struct builder {
  gl_arrayelt_context *ae;
  unsigned conventional = 0, attributes = 0;

  // Keeps each buffer object once, however many arrays share it, so that it is mapped and unmapped
  // once. A null buffer or one with name 0 stands for client memory and needs no mapping.
  void record_buffer(gl_buffer_record *buf) {
    if (!buf || buf->Name == 0)
      return;
    for (uint32_t i = 0; i < ae->buffer_count; i++)
      if (ae->buffers[i] == buf)
        return;
    if (ae->buffer_count < MAX_BUFFERS)
      ae->buffers[ae->buffer_count++] = buf;
  }
  // Stores the address of the array state, not a copy, so the lists must be rebuilt before use
  // once another array object is bound.
  void add(const gl_client_array_state &a, int32_t offset) {
    if (offset < 0)
      return;  // no entry point for this type: the array is not emitted
    ae->conventional[conventional++] = {&a, offset};
    record_buffer(a.Buffer);
  }
  void add(const gl_client_array_state &a, emitter_fn fn, GLuint index) {
    if (!fn)
      return;
    ae->attributes[attributes++] = {&a, fn, index};
    record_buffer(a.Buffer);
  }
};

// Tells whether generic arrays must go through the NV commands rather than the ARB ones. The null
// test has to come before the program's record is read.
bool nv_program_in_force(const gl_context *ctx) {
  const gl_program *prog = ctx->VertexProgram.Current;
  return ctx->VertexProgram._Enabled && prog && reinterpret_cast<const vertex_program_record *>(prog)->NvSyntax;
}

}  // namespace

// Makes the context's record, or does nothing if there is one. Returns false, with the context
// left without a record, when memory runs out.
bool _vorn_arrayelt_create(gl_context *ctx) {
  if (ctx->aelt_context)
    return true;
  fill_remapped_offsets();
  auto *ae = static_cast<gl_arrayelt_context *>(calloc(1, sizeof(gl_arrayelt_context)));
  if (!ae)
    return false;
  // Forces a rebuild before first use. The zeroed record is not a valid empty state: offset 0 does
  // not end the conventional list, which needs -1.
  ae->stale = ~0u;
  ctx->aelt_context = ae;
  return true;
}

// Clearing the pointer turns later invalidate, map, unmap and glArrayElement calls into no-ops and
// lets create make a new record.
void _vorn_arrayelt_destroy(gl_context *ctx) {
  free(ctx->aelt_context);
  ctx->aelt_context = nullptr;
}

void _vorn_arrayelt_invalidate(gl_context *ctx, GLbitfield new_state) {
  // Bits add up until a rebuild clears them; changes other than arrays and programs are masked
  // out, so they do not cost a rebuild.
  if (ctx->aelt_context)
    ctx->aelt_context->stale |= new_state & LIST_STATE_BITS;
}

// Rebuilds both lists and the buffer set from the bound array object. The record must exist, as it
// is not checked here. Without an array object both lists end up empty but still terminated.
void _vorn_arrayelt_rebuild(gl_context *ctx) {
  gl_arrayelt_context *ae = ctx->aelt_context;
  const gl_vertex_array_object *vao = ctx->Array.ArrayObj;
  ae->buffer_count = 0;
  builder b{ae};
  if (vao) {
    const unsigned t_color = vao->Color.Size == 4 ? 1 : 0;
    if (vao->Index.enabled)
      b.add(vao->Index, index_offsets[type_index(vao->Index.Type)]);
    if (vao->EdgeFlag.enabled)
      b.add(vao->EdgeFlag, VORN_SLOT_glEdgeFlagv);
    if (vao->Normal.enabled)
      b.add(vao->Normal, normal_offsets[type_index(vao->Normal.Type)]);
    // The table has rows for three and four components, so other sizes are left out before t_color
    // is used.
    if (vao->Color.enabled && (vao->Color.Size == 3 || vao->Color.Size == 4))
      b.add(vao->Color, color_offsets[t_color][type_index(vao->Color.Type)]);
    if (vao->SecondaryColor.enabled)
      b.add(vao->SecondaryColor, secondary_color_offsets[type_index(vao->SecondaryColor.Type)]);
    if (vao->FogCoord.enabled)
      b.add(vao->FogCoord, fog_offsets[type_index(vao->FogCoord.Type)]);
    const unsigned units = ctx->Const.MaxTextureCoordUnits < VORN_MAX_TEXCOORD_ARRAYS ? ctx->Const.MaxTextureCoordUnits
                                                                                      : VORN_MAX_TEXCOORD_ARRAYS;
    for (unsigned u = 0; u < units; u++) {
      const gl_client_array_state &a = vao->TexCoord[u];
      // In the NV attribute numbering, texture coordinate set u is attribute 8 + u, so set 2 is
      // sent as attribute 10.
      if (a.enabled)
        b.add(a, pick(nv_emitters[a.normalized ? 1 : 0], a), 8 + u);
    }
    const bool nv = nv_program_in_force(ctx);
    // Starts at 1 because generic attribute 0 acts as the position and is handled last, below.
    for (unsigned i = 1; i < VORN_GENERIC_ARRAYS; i++) {
      const gl_client_array_state &a = vao->Attrib[i];
      if (!a.enabled)
        continue;
      // An NV program picks between plain and normalized emitters; otherwise the integer flag is
      // looked at before the normalized one.
      if (nv)
        b.add(a, pick(nv_emitters[a.normalized ? 1 : 0], a), i);
      else
        b.add(a, pick(arb_emitters[a.integer ? 2 : a.normalized ? 1 : 0], a), i);
    }
    // Generic array 0 takes precedence over the conventional vertex array, and at most one of them
    // is emitted. It must be added after all other conventional arrays, because the position
    // command completes the vertex with the attributes set before it.
    const gl_client_array_state *pos = vao->Attrib[0].enabled ? &vao->Attrib[0]
                                       : vao->Vertex.enabled  ? &vao->Vertex
                                                              : nullptr;
    if (pos && pos->Size >= 2 && pos->Size <= 4)
      b.add(*pos, vertex_offsets[pos->Size - 2][type_index(pos->Type)]);
  }
  // The element buffer has no list entry, but it is recorded so that the map call also makes the
  // indices readable.
  b.record_buffer(ctx->Array.ElementArrayBufferObj);
  // The walks have no count and stop at these end marks, which also cut off entries left from a
  // longer earlier list.
  ae->conventional[b.conventional] = {nullptr, -1};
  ae->attributes[b.attributes] = {nullptr, nullptr, 0};
  // This clears the module's own flag but not ctx->NewState; while an array or program bit stays
  // set there, each glArrayElement call rebuilds again.
  ae->stale = 0;
}

// Calls do not nest: a second one before the unmap returns at once, and the first unmap then ends
// the mapping.
void _vorn_arrayelt_map_buffers(gl_context *ctx) {
  gl_arrayelt_context *ae = ctx->aelt_context;
  if (!ae || ae->mapped)
    return;
  if (ae->stale || (ctx->NewState & LIST_STATE_BITS))
    _vorn_arrayelt_rebuild(ctx);
  // A buffer the application has mapped since the lists were built is read
  // through its mapping and left to it.
  ae->mapped_here = 0;
  // A buffer that fails to map gets no bit and keeps a null Pointer, so element_address skips the
  // arrays that read it.
  for (uint32_t i = 0; i < ae->buffer_count; i++)
    if (!ae->buffers[i]->Pointer && ctx->Driver.MapBuffer(ctx, GL_ARRAY_BUFFER, GL_READ_ONLY, ae->buffers[i]))
      ae->mapped_here |= 1u << i;
  // Set even when every buffer was already mapped by the application, so that the matching unmap
  // still runs and resets the state.
  ae->mapped = ae->buffer_count != 0;
}

void _vorn_arrayelt_unmap_buffers(gl_context *ctx) {
  gl_arrayelt_context *ae = ctx->aelt_context;
  if (!ae || !ae->mapped)
    return;
  // Goes by the bits and not by Pointer, which would also release mappings that belong to the
  // application.
  for (uint32_t i = 0; i < ae->buffer_count; i++)
    if (ae->mapped_here & (1u << i))
      ctx->Driver.UnmapBuffer(ctx, GL_ARRAY_BUFFER, ae->buffers[i]);
  ae->mapped_here = 0;
  ae->mapped = 0;
}

namespace {

// The element's address: offsets into a buffer object become addresses in
// its mapping; a buffer that could not be mapped yields no address.
const void *element_address(const gl_client_array_state *a, GLint i) {
  const GLubyte *base = a->Ptr;
  if (a->Buffer && a->Buffer->Name != 0) {
    if (!a->Buffer->Pointer)
      return nullptr;
    // For an array in a buffer object, Ptr holds a byte offset. With offset 16, stride 12 and
    // element 3, the address is 16 + 36 = 52 bytes into the mapping.
    base = static_cast<const GLubyte *>(a->Buffer->Pointer) + reinterpret_cast<uintptr_t>(a->Ptr);
  }
  return base + static_cast<ptrdiff_t>(i) * a->Stride;
}

// Whether element i of every listed array in a buffer object lies inside
// that buffer: the buffers are the driver's memory. Client arrays stay the
// application's to keep valid.
bool element_in_buffers(const gl_arrayelt_context *ae, GLint i) {
  auto inside = [i](const gl_client_array_state *a) {
    if (!a->Buffer || a->Buffer->Name == 0)
      return true;
    gl_client_array_extent extent{};
    _vorn_client_array_extent(a, &extent);
    // The limit is exclusive: with a limit of 4, elements 0 to 3 pass. Negative indices are
    // refused for buffer arrays.
    return i >= 0 && static_cast<uint64_t>(i) < _vorn_array_extent_max_element(extent);
  };
  for (const attribute_entry *e = ae->attributes; e->emitter; e++)
    if (!inside(e->array))
      return false;
  for (const conventional_entry *e = ae->conventional; e->offset != -1; e++)
    if (!inside(e->array))
      return false;
  return true;
}

}  // namespace

// Sends element i of every listed array as immediate-mode calls, rebuilding the lists first if
// arrays or programs have changed.
void _vorn_ArrayElement(GLint i) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gl_arrayelt_context *ae = ctx->aelt_context;
  if (!ae)
    return;
  // Array changes not yet validated count too: no draw may come between a
  // pointer call and glArrayElement.
  if (ae->stale || (ctx->NewState & LIST_STATE_BITS))
    _vorn_arrayelt_rebuild(ctx);
  // Both lists are checked before anything is sent, so a refused element raises the error without
  // setting some of its attributes.
  if (ae->buffer_count != 0 && !element_in_buffers(ae, i)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glArrayElement(vertex outside its buffer object)");
    return;
  }
  // Maps for this call alone when no caller has mapped around a loop; the same flag decides the
  // unmap at the end, so a caller's mapping stays in place.
  const bool map = ae->buffer_count != 0 && !ae->mapped;
  if (map)
    _vorn_arrayelt_map_buffers(ctx);
  // Attributes go out before the conventional list, whose last entry is the position.
  for (const attribute_entry *e = ae->attributes; e->emitter; e++)
    if (const void *p = element_address(e->array, i))
      e->emitter(e->index, p);
  for (const conventional_entry *e = ae->conventional; e->offset != -1; e++)
    if (const void *p = element_address(e->array, i))
      _vorn_call_current<void (*)(const void *)>(e->offset, p);
  if (map)
    _vorn_arrayelt_unmap_buffers(ctx);
}

// Installs the handler of the given vertex format, which need not be _vorn_ArrayElement.
void _vorn_install_arrayelt_entry(gl_dispatch_table *table, const gl_vertex_format_table *vfmt) {
  _vorn_set_dispatch(table, VORN_SLOT_glArrayElement, vfmt->ArrayElement);
}
