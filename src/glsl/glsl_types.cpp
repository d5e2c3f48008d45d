/*
 * Keeps the built-in types as constant tables, builds array and record types on demand, and
 * registers the type names of a language version in a symbol table. The static pointers and
 * by_shape reach into the tables by fixed position, so the order of several tables is part of
 * their meaning. array_of and record_of look in a cache first and build the type in the ralloc
 * process context on a miss, holding one lock throughout. The type sets build on one another from
 * 100 up to 130, and _vorn_glsl_populate_types_for picks where to enter that chain.
 */
#include "glsl/glsl_types.h"

#include "glsl/glsl_parser_extras.h"
#include "glsl/glsl_symbol_table.h"
#include "util/ralloc.h"
#include "util/hash_table.h"
#include "vorn_gl/vorn_gl.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>

#include <mutex>
#include <new>

namespace {

/* The built-in types, one array per registration run. Everything here is
 * constant-initialised. */

constexpr glsl_type core_types[] = {
    {GL_BOOL, GLSL_TYPE_BOOL, 1, 1, "bool"},
    {GL_BOOL_VEC2, GLSL_TYPE_BOOL, 2, 1, "bvec2"},
    {GL_BOOL_VEC3, GLSL_TYPE_BOOL, 3, 1, "bvec3"},
    {GL_BOOL_VEC4, GLSL_TYPE_BOOL, 4, 1, "bvec4"},
    {GL_INT, GLSL_TYPE_INT, 1, 1, "int"},
    {GL_INT_VEC2, GLSL_TYPE_INT, 2, 1, "ivec2"},
    {GL_INT_VEC3, GLSL_TYPE_INT, 3, 1, "ivec3"},
    {GL_INT_VEC4, GLSL_TYPE_INT, 4, 1, "ivec4"},
    {GL_FLOAT, GLSL_TYPE_FLOAT, 1, 1, "float"},
    {GL_FLOAT_VEC2, GLSL_TYPE_FLOAT, 2, 1, "vec2"},
    {GL_FLOAT_VEC3, GLSL_TYPE_FLOAT, 3, 1, "vec3"},
    {GL_FLOAT_VEC4, GLSL_TYPE_FLOAT, 4, 1, "vec4"},
    {GL_FLOAT_MAT2, GLSL_TYPE_FLOAT, 2, 2, "mat2"},
    {GL_FLOAT_MAT3, GLSL_TYPE_FLOAT, 3, 3, "mat3"},
    {GL_FLOAT_MAT4, GLSL_TYPE_FLOAT, 4, 4, "mat4"},
    {GL_SAMPLER_2D, SAMPLER_SHAPE_2D, false, false, GLSL_TYPE_FLOAT, "sampler2D"},
    {GL_SAMPLER_CUBE, SAMPLER_SHAPE_CUBE, false, false, GLSL_TYPE_FLOAT, "samplerCube"},
};

// Positions in core_types, to be changed together with that table. Numbering runs on from FLOAT_ =
// 8, so VEC2_ is 9, VEC4_ is 11 and MAT4_ is 14. by_shape also relies on each scalar being
// followed directly by its vectors of 2, 3 and 4 components.
enum core_index { BOOL_ = 0, INT_ = 4, IVEC4_ = 7, FLOAT_ = 8, VEC2_, VEC3_, VEC4_, MAT2_, MAT3_, MAT4_ };

// Addresses of core_types elements are constant expressions, which lets the field tables below be
// constexpr. They are the same pointers that float_type, vec3_type and vec4_type hold, so
// comparing field types by pointer works.
constexpr const glsl_type *float_t = &core_types[FLOAT_];
constexpr const glsl_type *vec3_t = &core_types[VEC3_];
constexpr const glsl_type *vec4_t = &core_types[VEC4_];

// Both have zero rows and columns, so components() gives 0 for them. Only void is registered under
// its name; the error type is reached through glsl_type::error_type.
constexpr glsl_type special_types[] = {
    {GL_INVALID_ENUM, GLSL_TYPE_INVALID, 0, 0, ""},
    {GL_INVALID_ENUM, GLSL_TYPE_NONE, 0, 0, "void"},
};

// What 1.10 adds to the two samplers of core_types. After the shape come the shadow flag, the
// array flag and the base type that a lookup returns.
constexpr glsl_type glsl110_samplers[] = {
    {GL_SAMPLER_1D, SAMPLER_SHAPE_1D, false, false, GLSL_TYPE_FLOAT, "sampler1D"},
    {GL_SAMPLER_1D_SHADOW, SAMPLER_SHAPE_1D, true, false, GLSL_TYPE_FLOAT, "sampler1DShadow"},
    {GL_SAMPLER_2D_SHADOW, SAMPLER_SHAPE_2D, true, false, GLSL_TYPE_FLOAT, "sampler2DShadow"},
    {GL_SAMPLER_3D, SAMPLER_SHAPE_3D, false, false, GLSL_TYPE_FLOAT, "sampler3D"},
};

/* Columns first in the name: mat2x3 has 2 columns of 3 rows. */
constexpr glsl_type glsl120_matrices[] = {
    {GL_FLOAT_MAT2x3, GLSL_TYPE_FLOAT, 3, 2, "mat2x3"}, {GL_FLOAT_MAT2x4, GLSL_TYPE_FLOAT, 4, 2, "mat2x4"},
    {GL_FLOAT_MAT3x2, GLSL_TYPE_FLOAT, 2, 3, "mat3x2"}, {GL_FLOAT_MAT3x4, GLSL_TYPE_FLOAT, 4, 3, "mat3x4"},
    {GL_FLOAT_MAT4x2, GLSL_TYPE_FLOAT, 2, 4, "mat4x2"}, {GL_FLOAT_MAT4x3, GLSL_TYPE_FLOAT, 3, 4, "mat4x3"},
};

// The first four must stay uint to uvec4 in this order, because uint_type to uvec4_type and
// by_shape index them. The samplers after them have no fixed position here.
constexpr glsl_type glsl130_types[] = {
    {GL_UNSIGNED_INT, GLSL_TYPE_UINT, 1, 1, "uint"},
    {GL_UNSIGNED_INT_VEC2, GLSL_TYPE_UINT, 2, 1, "uvec2"},
    {GL_UNSIGNED_INT_VEC3, GLSL_TYPE_UINT, 3, 1, "uvec3"},
    {GL_UNSIGNED_INT_VEC4, GLSL_TYPE_UINT, 4, 1, "uvec4"},
    {GL_INT_SAMPLER_1D_ARRAY, SAMPLER_SHAPE_1D, false, true, GLSL_TYPE_INT, "isampler1DArray"},
    {GL_UNSIGNED_INT_SAMPLER_1D_ARRAY, SAMPLER_SHAPE_1D, false, true, GLSL_TYPE_UINT, "usampler1DArray"},
    {GL_INT_SAMPLER_2D_ARRAY, SAMPLER_SHAPE_2D, false, true, GLSL_TYPE_INT, "isampler2DArray"},
    {GL_UNSIGNED_INT_SAMPLER_2D_ARRAY, SAMPLER_SHAPE_2D, false, true, GLSL_TYPE_UINT, "usampler2DArray"},
    {GL_SAMPLER_CUBE_SHADOW, SAMPLER_SHAPE_CUBE, true, false, GLSL_TYPE_FLOAT, "samplerCubeShadow"},
    {GL_INT_SAMPLER_1D, SAMPLER_SHAPE_1D, false, false, GLSL_TYPE_INT, "isampler1D"},
    {GL_UNSIGNED_INT_SAMPLER_1D, SAMPLER_SHAPE_1D, false, false, GLSL_TYPE_UINT, "usampler1D"},
    {GL_INT_SAMPLER_2D, SAMPLER_SHAPE_2D, false, false, GLSL_TYPE_INT, "isampler2D"},
    {GL_UNSIGNED_INT_SAMPLER_2D, SAMPLER_SHAPE_2D, false, false, GLSL_TYPE_UINT, "usampler2D"},
    {GL_INT_SAMPLER_3D, SAMPLER_SHAPE_3D, false, false, GLSL_TYPE_INT, "isampler3D"},
    {GL_UNSIGNED_INT_SAMPLER_3D, SAMPLER_SHAPE_3D, false, false, GLSL_TYPE_UINT, "usampler3D"},
    {GL_INT_SAMPLER_CUBE, SAMPLER_SHAPE_CUBE, false, false, GLSL_TYPE_INT, "isamplerCube"},
    {GL_UNSIGNED_INT_SAMPLER_CUBE, SAMPLER_SHAPE_CUBE, false, false, GLSL_TYPE_UINT, "usamplerCube"},
};

// Apart from the version sets, because the extension flag alone decides whether these are
// registered.
constexpr glsl_type texture_rectangle_samplers[] = {
    {GL_SAMPLER_2D_RECT, SAMPLER_SHAPE_RECT, false, false, GLSL_TYPE_FLOAT, "sampler2DRect"},
    {GL_SAMPLER_2D_RECT_SHADOW, SAMPLER_SHAPE_RECT, true, false, GLSL_TYPE_FLOAT, "sampler2DRectShadow"},
};

// A table of its own because two routes register it: version 1.30 as part of its set, and the
// extension flag in lower versions.
constexpr glsl_type texture_array_samplers[] = {
    {GL_SAMPLER_1D_ARRAY, SAMPLER_SHAPE_1D, false, true, GLSL_TYPE_FLOAT, "sampler1DArray"},
    {GL_SAMPLER_2D_ARRAY, SAMPLER_SHAPE_2D, false, true, GLSL_TYPE_FLOAT, "sampler2DArray"},
    {GL_SAMPLER_1D_ARRAY_SHADOW, SAMPLER_SHAPE_1D, true, true, GLSL_TYPE_FLOAT, "sampler1DArrayShadow"},
    {GL_SAMPLER_2D_ARRAY_SHADOW, SAMPLER_SHAPE_2D, true, true, GLSL_TYPE_FLOAT, "sampler2DArrayShadow"},
};

/* The fixed-function uniform structures. */
constexpr glsl_record_field depth_range_fields[] = {
    {float_t, "near"},
    {float_t, "far"},
    {float_t, "diff"},
};
// Field order fixes the index that record_field_position returns: "fadeThresholdSize" is 3.
constexpr glsl_record_field point_fields[] = {
    {float_t, "size"},
    {float_t, "sizeMin"},
    {float_t, "sizeMax"},
    {float_t, "fadeThresholdSize"},
    {float_t, "distanceConstantAttenuation"},
    {float_t, "distanceLinearAttenuation"},
    {float_t, "distanceQuadraticAttenuation"},
};
constexpr glsl_record_field material_fields[] = {
    {vec4_t, "emission"}, {vec4_t, "ambient"}, {vec4_t, "diffuse"}, {vec4_t, "specular"}, {float_t, "shininess"},
};
// Five vec4, one vec3 and six floats, so count_component_slots gives 20 + 3 + 6 = 29 for this
// structure.
constexpr glsl_record_field light_source_fields[] = {
    {vec4_t, "ambient"},
    {vec4_t, "diffuse"},
    {vec4_t, "specular"},
    {vec4_t, "position"},
    {vec4_t, "halfVector"},
    {vec3_t, "spotDirection"},
    {float_t, "spotExponent"},
    {float_t, "spotCutoff"},
    {float_t, "spotCosCutoff"},
    {float_t, "constantAttenuation"},
    {float_t, "linearAttenuation"},
    {float_t, "quadraticAttenuation"},
};
constexpr glsl_record_field light_model_fields[] = {{vec4_t, "ambient"}};
constexpr glsl_record_field light_model_products_fields[] = {{vec4_t, "sceneColor"}};
constexpr glsl_record_field light_products_fields[] = {
    {vec4_t, "ambient"},
    {vec4_t, "diffuse"},
    {vec4_t, "specular"},
};
constexpr glsl_record_field fog_fields[] = {
    {vec4_t, "color"}, {float_t, "density"}, {float_t, "start"}, {float_t, "end"}, {float_t, "scale"},
};

// Takes the field table by reference so that N, and with it the record's length, is deduced and
// cannot drift from the table.
template <unsigned N>
constexpr glsl_type record(const glsl_record_field (&fields)[N], const char *name) {
  // glsl_type cannot be copied; returning a temporary works because it is constructed directly in
  // the array element that builtin_records initialises.
  return glsl_type(fields, N, name);
}

/* gl_DepthRangeParameters first: GLSL ES has only that one. */
constexpr glsl_type builtin_records[] = {
    record(depth_range_fields, "gl_DepthRangeParameters"), record(point_fields, "gl_PointParameters"),
    record(material_fields, "gl_MaterialParameters"),      record(light_source_fields, "gl_LightSourceParameters"),
    record(light_model_fields, "gl_LightModelParameters"), record(light_model_products_fields, "gl_LightModelProducts"),
    record(light_products_fields, "gl_LightProducts"),     record(fog_fields, "gl_FogParameters"),
};

// Accepts real arrays only. A pointer does not compile, unlike with a sizeof division, which would
// quietly give a wrong count.
template <typename T, unsigned N>
constexpr unsigned count_of(const T (&)[N]) {
  return N;
}

/* The caches and the context the dynamic types live in. Compiles of several
 * contexts run at once: finding or making a type, and dropping the caches,
 * are each one step under this lock. A type never changes once another
 * thread can see it. */
std::mutex type_cache_mutex;
// Null until the first array_of, and again after _vorn_glsl_free_type_caches. Keys are text made
// of the element's address and the length.
hash_table *array_types;
// Created on first use as well, but keyed by the record type itself: every entry's key and value
// are the same object.
hash_table *record_types;

// Types and array keys hang on the process context rather than on a compile's own context, so they
// outlive the compile that first asked for them.
void *glsl_type_context_init() { return ralloc_process_context(); }

void *glsl_type_alloc(size_t size) { return ralloc_alloc(glsl_type_context_init(), size); }

// Hashes the field count and the addresses of the field types. The record's name and the field
// names are left out; records that differ only there share a hash and are told apart by
// record_type_key_compare.
uint32_t record_type_key_hash(const void *key) {
  const glsl_type *type = static_cast<const glsl_type *>(key);
  char text[128];
  int size = snprintf(text, sizeof(text), "%08x", type->length);
  // snprintf returns the length it wanted, so size can pass the end of the buffer. The test on
  // size must come before the next write, or sizeof(text) - size would wrap round. With
  // 14-character pointers the text reaches 8 + 9 * 14 = 134 at the ninth field and the loop stops;
  // later fields do not affect the hash, which equal records still share.
  for (unsigned i = 0; i < type->length && size < static_cast<int>(sizeof(text)); i++) {
    const int n =
        snprintf(text + size, sizeof(text) - size, "%p", static_cast<const void *>(type->fields.members[i].type));
    size += n;
  }
  return hash_table_string_djb2(text);
}

// Follows strcmp in returning 0 for equal. Two structures with the same fields but different names
// are different types, so the record's name counts too.
int record_type_key_compare(const void *a, const void *b) {
  const glsl_type *ka = static_cast<const glsl_type *>(a);
  const glsl_type *kb = static_cast<const glsl_type *>(b);
  if (strcmp(ka->name, kb->name) != 0 || ka->length != kb->length)
    return 1;
  for (unsigned i = 0; i < ka->length; i++) {
    const glsl_record_field &fa = ka->fields.members[i];
    const glsl_record_field &fb = kb->fields.members[i];
    // Field types compare by address, field names by content, since the names may be separate
    // copies.
    if (fa.type != fb.type || strcmp(fa.name, fb.name) != 0)
      return 1;
  }
  return 0;
}

const glsl_type *new_array_type(const glsl_type *element, uint32_t length) {
  // Room for "[", up to ten digits (4294967295), "]" and the terminating NUL: 1 + 10 + 1 + 1 = 13.
  const size_t name_size = strlen(element->name) + 13;
  void *mem = glsl_type_alloc(sizeof(glsl_type));
  // The name is a child of the type's block, so it lives exactly as long as the type, and
  // releasing the block frees both. A failed first allocation leaves name null too, so the one
  // test below covers both failures.
  char *name = mem ? static_cast<char *>(ralloc_alloc(mem, name_size)) : nullptr;
  if (!name) {
    ralloc_release(mem);
    return nullptr;
  }
  // Length 0 marks an unsized array: vec4 gives "vec4[]" for 0 and "vec4[3]" for 3.
  if (length == 0)
    snprintf(name, name_size, "%s[]", element->name);
  else
    snprintf(name, name_size, "%s[%u]", element->name, length);
  return new (mem) glsl_type(element, length, name);
}

// Copies the names and the field array, so the caller may drop its own afterwards. The field types
// are shared, not copied. Returns null when an allocation fails.
const glsl_type *new_record_type(const glsl_record_field *fields, unsigned count, const char *name) {
  void *mem = glsl_type_alloc(sizeof(glsl_type));
  if (!mem)
    return nullptr;
  const char *name_copy = ralloc_copy_string(mem, name);
  auto *copy = static_cast<glsl_record_field *>(ralloc_alloc_array(mem, sizeof(glsl_record_field), count));
  // A record without fields is valid, so a null array counts as a failure only when there was
  // something to hold.
  bool ok = name_copy && (copy || count == 0);
  for (unsigned i = 0; ok && i < count; i++) {
    copy[i].type = fields[i].type;
    // Each field name hangs on the field array, which hangs on the type's block. Releasing mem
    // therefore undoes a copy that stopped half way.
    copy[i].name = ralloc_copy_string(copy, fields[i].name);
    ok = copy[i].name != nullptr;
  }
  if (!ok) {
    ralloc_release(mem);
    return nullptr;
  }
  // Constructed last, once all copies exist, because a type is immutable and could not have its
  // fields filled in later.
  return new (mem) glsl_type(copy, count, name_copy);
}

}  // namespace

// constinit makes the build fail if a pointer would need code at start-up, so initialisers in
// other files may read these at any time.
constinit const glsl_type *const glsl_type::error_type = &special_types[0];
constinit const glsl_type *const glsl_type::void_type = &special_types[1];
constinit const glsl_type *const glsl_type::bool_type = &core_types[BOOL_];
constinit const glsl_type *const glsl_type::int_type = &core_types[INT_];
constinit const glsl_type *const glsl_type::ivec4_type = &core_types[IVEC4_];
constinit const glsl_type *const glsl_type::float_type = &core_types[FLOAT_];
constinit const glsl_type *const glsl_type::vec2_type = &core_types[VEC2_];
constinit const glsl_type *const glsl_type::vec3_type = &core_types[VEC3_];
constinit const glsl_type *const glsl_type::vec4_type = &core_types[VEC4_];
constinit const glsl_type *const glsl_type::mat2_type = &core_types[MAT2_];
constinit const glsl_type *const glsl_type::mat3_type = &core_types[MAT3_];
constinit const glsl_type *const glsl_type::mat4_type = &core_types[MAT4_];
// The indexes follow the order of glsl120_matrices; moving a row there without changing these
// would silently swap matrix types.
constinit const glsl_type *const glsl_type::mat2x3_type = &glsl120_matrices[0];
constinit const glsl_type *const glsl_type::mat2x4_type = &glsl120_matrices[1];
constinit const glsl_type *const glsl_type::mat3x2_type = &glsl120_matrices[2];
constinit const glsl_type *const glsl_type::mat3x4_type = &glsl120_matrices[3];
constinit const glsl_type *const glsl_type::mat4x2_type = &glsl120_matrices[4];
constinit const glsl_type *const glsl_type::mat4x3_type = &glsl120_matrices[5];
constinit const glsl_type *const glsl_type::uint_type = &glsl130_types[0];
constinit const glsl_type *const glsl_type::uvec2_type = &glsl130_types[1];
constinit const glsl_type *const glsl_type::uvec3_type = &glsl130_types[2];
constinit const glsl_type *const glsl_type::uvec4_type = &glsl130_types[3];

// Looks at the base type only, so vec3 and mat4 both give float. Arrays are not unwrapped: they
// give the error type, as do samplers, records and void.
const glsl_type *glsl_type::scalar_of_base(const glsl_type *type) {
  switch (type->base_type) {
  case GLSL_TYPE_UINT: return uint_type;
  case GLSL_TYPE_INT: return int_type;
  case GLSL_TYPE_FLOAT: return float_type;
  case GLSL_TYPE_BOOL: return bool_type;
  default: return error_type;
  }
}

// mat2x3 has 3 rows and 2 columns, so its column vector is vec3 and its row vector is vec2.
const glsl_type *glsl_type::column_vector_type(const glsl_type *type) {
  return type->is_matrix() ? by_shape(GLSL_TYPE_FLOAT, type->vector_elements, 1) : error_type;
}

const glsl_type *glsl_type::row_vector_type(const glsl_type *type) {
  return type->is_matrix() ? by_shape(GLSL_TYPE_FLOAT, type->matrix_cols, 1) : error_type;
}

// Maps a base type and shape to the one built-in object for it, or to the error type when no such
// type exists. Void ignores the shape.
const glsl_type *glsl_type::by_shape(glsl_type_base base, unsigned rows, unsigned columns) {
  if (base == GLSL_TYPE_NONE)
    return void_type;
  // Must precede the table lookups, which subtract 1 or 2 from these unsigned values; a 0 would
  // wrap to a huge index.
  if (columns < 1 || columns > 4 || rows < 1 || rows > 4)
    return error_type;

  if (columns == 1) {
    /* Scalar and vectors of one kind lie in a row of four. */
    switch (base) {
    case GLSL_TYPE_UINT: return &glsl130_types[rows - 1];
    case GLSL_TYPE_INT: return &core_types[INT_ + rows - 1];
    // For 3 rows this is core_types[8 + 2], which is vec3.
    case GLSL_TYPE_FLOAT: return &core_types[FLOAT_ + rows - 1];
    case GLSL_TYPE_BOOL: return &core_types[BOOL_ + rows - 1];
    default: return error_type;
    }
  }
  // Only float matrices exist, and a matrix has at least two rows, which also keeps rows - 2 in
  // range.
  if (base != GLSL_TYPE_FLOAT || rows == 1)
    return error_type;

  // Outer index is columns - 2, inner is rows - 2: 2 columns of 3 rows give matrices[0][1],
  // mat2x3.
  static const glsl_type *const matrices[3][3] = {
      {mat2_type, mat2x3_type, mat2x4_type},
      {mat3x2_type, mat3_type, mat3x4_type},
      {mat4x2_type, mat4x3_type, mat4_type},
  };
  return matrices[columns - 2][rows - 2];
}

// Counts scalar components, walking into records and arrays: mat3x4 gives 4 * 3 = 12. Samplers,
// void and the error type take none.
unsigned glsl_type::count_component_slots(const glsl_type *type) {
  switch (type->base_type) {
  case GLSL_TYPE_UINT:
  case GLSL_TYPE_INT:
  case GLSL_TYPE_FLOAT:
  case GLSL_TYPE_BOOL: return type->vector_elements * type->matrix_cols;
  case GLSL_TYPE_RECORD: {
    unsigned size = 0;
    for (unsigned i = 0; i < type->length; i++)
      size += count_component_slots(type->fields.members[i].type);
    return size;
  }
  // An unsized array has length 0 and so counts as 0 until it is given a size.
  case GLSL_TYPE_ARRAY_OF: return type->length * count_component_slots(type->fields.array_element);
  default: return 0;
  }
}

// Recurses through elements and fields. This ends because a type can only be built from types that
// already exist, so none contains itself.
bool glsl_type::contains_sampler() const {
  if (is_sampler())
    return true;
  if (is_array())
    return fields.array_element->contains_sampler();
  if (is_record())
    for (unsigned i = 0; i < length; i++)
      if (fields.members[i].type->contains_sampler())
        return true;
  return false;
}

// Index in declaration order, or -1 for an unknown field and for a type that is not a record.
int glsl_type::record_field_position(const glsl_type *type, const char *name) {
  if (type->base_type != GLSL_TYPE_RECORD)
    return -1;
  for (unsigned i = 0; i < type->length; i++)
    if (strcmp(type->fields.members[i].name, name) == 0)
      return static_cast<int>(i);
  return -1;
}

// Either failure gives the error type, so callers need to test only is_error() on the result.
const glsl_type *glsl_type::record_field_type_by_name(const glsl_type *type, const char *name) {
  const int i = record_field_position(type, name);
  return i < 0 ? error_type : type->fields.members[i].type;
}

/* Out of memory gives the error type: callers always get a valid type. */
const glsl_type *glsl_type::array_of(const glsl_type *element, uint32_t length) {
  // Held from the lookup to the insertion. Otherwise two threads could both miss and build two
  // objects for one type, and comparing pointers would fail.
  std::lock_guard<std::mutex> lock(type_cache_mutex);
  if (!array_types)
    array_types = hash_table_create(64, hash_table_string_djb2, hash_table_string_compare);
  if (!array_types)
    return error_type;

  // The element's address can stand for the element because types are compared by pointer. Length
  // is part of the key, so float[2], float[3] and the unsized form, written as [0], get separate
  // entries.
  char key[128];
  snprintf(key, sizeof(key), "%p[%u]", static_cast<const void *>(element), length);
  if (const void *found = hash_table_lookup(array_types, key))
    return static_cast<const glsl_type *>(found);

  const glsl_type *type = new_array_type(element, length);
  if (!type)
    return error_type;
  // The local buffer ends with this call, so the table entry gets a copy in the process context.
  const char *key_copy = ralloc_copy_string(glsl_type_context_init(), key);
  if (!key_copy)
    return type;
  hash_table_add(array_types, const_cast<glsl_type *>(type), key_copy);
  return type;
}

const glsl_type *glsl_type::record_of(const glsl_record_field *fields, unsigned count, const char *name) {
  // A temporary record over the caller's own fields, used only for the lookup. Nothing is copied
  // unless the lookup misses.
  const glsl_type key(fields, count, name);
  std::lock_guard<std::mutex> lock(type_cache_mutex);
  if (!record_types)
    record_types = hash_table_create(64, record_type_key_hash, record_type_key_compare);
  if (!record_types)
    return error_type;
  if (const void *found = hash_table_lookup(record_types, &key))
    return static_cast<const glsl_type *>(found);

  const glsl_type *type = new_record_type(fields, count, name);
  if (!type)
    return error_type;
  // The new type is its own key. The local key would not do, since it dies here and points at the
  // caller's fields.
  hash_table_add(record_types, const_cast<glsl_type *>(type), type);
  return type;
}

// Types already handed out stay valid in the process context. A type asked for again afterwards is
// built anew at another address, so it no longer equals the earlier pointer.
void _vorn_glsl_free_type_caches(void) {
  std::lock_guard<std::mutex> lock(type_cache_mutex);
  hash_table_destroy(array_types);
  array_types = nullptr;
  hash_table_destroy(record_types);
  record_types = nullptr;
}

// Declares pointers into the constant tables themselves, so a type found by name is the same
// object as the static pointers and by_shape give.
void add_builtin_types(glsl_symbol_table *symtab, const glsl_type *first, unsigned count) {
  for (unsigned i = 0; i < count; i++)
    symtab->declare_type(first[i].name, &first[i]);
}

void add_glsl100_types(glsl_symbol_table *symtab) {
  add_builtin_types(symtab, core_types, count_of(core_types));
  // Only gl_DepthRangeParameters, which is why it must stay first in builtin_records.
  add_builtin_types(symtab, &builtin_records[0], 1);
  add_builtin_types(symtab, glsl_type::void_type, 1);
}

void add_glsl110_types(glsl_symbol_table *symtab) {
  add_glsl100_types(symtab);
  add_builtin_types(symtab, glsl110_samplers, count_of(glsl110_samplers));
  // Starts at 1 because add_glsl100_types has already declared the first record; 7 of the 8
  // remain.
  add_builtin_types(symtab, &builtin_records[1], count_of(builtin_records) - 1);
}

void add_glsl120_types(glsl_symbol_table *symtab) {
  add_glsl110_types(symtab);
  add_builtin_types(symtab, glsl120_matrices, count_of(glsl120_matrices));
}

void add_glsl130_types(glsl_symbol_table *symtab) {
  add_glsl120_types(symtab);
  add_builtin_types(symtab, glsl130_types, count_of(glsl130_types));
  // Texture arrays belong to 1.30 itself, whatever the extension flag says.
  add_texture_array_types(symtab);
}

void add_texture_rectangle_types(glsl_symbol_table *symtab) {
  add_builtin_types(symtab, texture_rectangle_samplers, count_of(texture_rectangle_samplers));
}

void add_texture_array_types(glsl_symbol_table *symtab) {
  add_builtin_types(symtab, texture_array_samplers, count_of(texture_array_samplers));
}

void _vorn_glsl_populate_types_for(glsl_symbol_table *symtab, unsigned glsl_version, bool texture_rectangle_on,
                                   bool texture_array_on) {
  switch (glsl_version) {
  case 100: add_glsl100_types(symtab); break;
  case 110: add_glsl110_types(symtab); break;
  case 120: add_glsl120_types(symtab); break;
  case 130: add_glsl130_types(symtab); break;
  // An unknown version registers no version set; extension samplers may still be added below.
  default: break;
  }
  if (texture_rectangle_on)
    add_texture_rectangle_types(symtab);
  // The 1.30 set already holds these samplers, so the version test avoids declaring them twice.
  if (texture_array_on && glsl_version < 130)
    add_texture_array_types(symtab);
}

// Reads the version and the flags at the time of the call, so they must be settled in the parse
// state first.
void _vorn_glsl_populate_types(_vorn_glsl_parse_state *state) {
  _vorn_glsl_populate_types_for(state->symtab, state->glsl_version, state->texture_rectangle_on,
                                state->texture_array_on);
}
