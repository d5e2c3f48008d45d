/* The one type representation of the shader compiler. Types are immutable
 * and unique, so two types are equal exactly when their pointers are.
 *
 * The built-in types are constant objects (constant-initialised, so they
 * exist before any code of the driver runs and no initialisation order
 * between files matters). Array and record types are made on demand in the
 * ralloc process context and found again through two process-wide caches. */
#ifndef VORN_GLSL_GLSL_TYPES_H
#define VORN_GLSL_GLSL_TYPES_H

#include <cstdint>

class glsl_symbol_table;
struct _vorn_glsl_parse_state;

enum glsl_type_base : uint32_t {
  GLSL_TYPE_UINT = 0,
  GLSL_TYPE_INT,
  GLSL_TYPE_FLOAT,
  GLSL_TYPE_BOOL,
  GLSL_TYPE_SAMPLER_UNIT,
  GLSL_TYPE_RECORD,
  GLSL_TYPE_ARRAY_OF,
  GLSL_TYPE_NONE,    /* void */
  GLSL_TYPE_INVALID, /* the error type */
};

enum glsl_sampler_shape : uint32_t {
  SAMPLER_SHAPE_1D = 0,
  SAMPLER_SHAPE_2D,
  SAMPLER_SHAPE_3D,
  SAMPLER_SHAPE_CUBE,
  SAMPLER_SHAPE_RECT,
  SAMPLER_SHAPE_BUFFER,
};

struct glsl_type;

struct glsl_record_field {
  const glsl_type *type;
  const char *name;
};

struct glsl_type {
  uint32_t gl_type_enum;
  glsl_type_base base_type;
  uint16_t sampler_dim : 3;
  uint16_t sampler_is_shadow : 1;
  uint16_t sampler_is_array : 1;
  uint16_t sampler_base : 2;
  uint16_t vector_elements : 3;
  uint16_t matrix_cols : 3;
  const char *name;
  uint32_t length; /* arrays: elements (0 = unsized); records: fields */
  union {
    const glsl_type *array_element;
    const glsl_record_field *members;
  } fields;

  /* Numeric, bool, void and error types. */
  constexpr glsl_type(uint32_t gl_type, glsl_type_base base, unsigned rows, unsigned cols, const char *type_name)
      : gl_type_enum(gl_type),
        base_type(base),
        sampler_dim(0),
        sampler_is_shadow(0),
        sampler_is_array(0),
        sampler_base(0),
        vector_elements(rows),
        matrix_cols(cols),
        name(type_name),
        length(0),
        fields{nullptr} {}

  /* Samplers. */
  constexpr glsl_type(uint32_t gl_type, glsl_sampler_shape shape, bool shadow, bool array, glsl_type_base result,
                      const char *type_name)
      : gl_type_enum(gl_type),
        base_type(GLSL_TYPE_SAMPLER_UNIT),
        sampler_dim(shape),
        sampler_is_shadow(shadow),
        sampler_is_array(array),
        sampler_base(result),
        vector_elements(0),
        matrix_cols(0),
        name(type_name),
        length(0),
        fields{nullptr} {}

  /* Records over fields that outlive the type (built-ins, cache keys). */
  constexpr glsl_type(const glsl_record_field *members, unsigned count, const char *type_name)
      : gl_type_enum(0),
        base_type(GLSL_TYPE_RECORD),
        sampler_dim(0),
        sampler_is_shadow(0),
        sampler_is_array(0),
        sampler_base(0),
        vector_elements(0),
        matrix_cols(0),
        name(type_name),
        length(count),
        fields{.members = members} {}

  /* Arrays; the name is formatted by the caller. */
  constexpr glsl_type(const glsl_type *element, uint32_t count, const char *type_name)
      : gl_type_enum(element->gl_type_enum),
        base_type(GLSL_TYPE_ARRAY_OF),
        sampler_dim(0),
        sampler_is_shadow(0),
        sampler_is_array(0),
        sampler_base(0),
        vector_elements(0),
        matrix_cols(0),
        name(type_name),
        length(count),
        fields{.array_element = element} {}

  glsl_type(const glsl_type &) = delete;
  glsl_type &operator=(const glsl_type &) = delete;

  bool is_scalar() const { return base_type <= GLSL_TYPE_BOOL && vector_elements == 1 && matrix_cols == 1; }
  bool is_vector() const { return base_type <= GLSL_TYPE_BOOL && vector_elements > 1 && matrix_cols == 1; }
  bool is_matrix() const { return base_type == GLSL_TYPE_FLOAT && matrix_cols > 1; }
  bool is_integer() const { return base_type == GLSL_TYPE_UINT || base_type == GLSL_TYPE_INT; }
  bool is_numeric() const { return base_type <= GLSL_TYPE_FLOAT; }
  bool is_boolean() const { return base_type == GLSL_TYPE_BOOL; }
  bool is_sampler() const { return base_type == GLSL_TYPE_SAMPLER_UNIT; }
  bool is_record() const { return base_type == GLSL_TYPE_RECORD; }
  bool is_array() const { return base_type == GLSL_TYPE_ARRAY_OF; }
  bool is_void() const { return base_type == GLSL_TYPE_NONE; }
  bool is_error() const { return base_type == GLSL_TYPE_INVALID; }
  /* Rows x columns of a scalar, vector or matrix; 0 for anything else. */
  unsigned components() const { return vector_elements * matrix_cols; }
  /* An array's element type, anything else itself. */
  const glsl_type *element_or_self() const { return is_array() ? fields.array_element : this; }
  /* A sampler, or a structure or array with one somewhere inside. */
  bool contains_sampler() const;

  static const glsl_type *scalar_of_base(const glsl_type *type);
  static const glsl_type *by_shape(glsl_type_base base, unsigned rows, unsigned columns);
  static unsigned count_component_slots(const glsl_type *type);
  static int record_field_position(const glsl_type *type, const char *name);
  static const glsl_type *record_field_type_by_name(const glsl_type *type, const char *name);
  static const glsl_type *array_of(const glsl_type *element, uint32_t length);
  /* Of a matrix: the float vector of one column (rows components) or of
    * one row (columns components); of anything else the error type. */
  static const glsl_type *column_vector_type(const glsl_type *type);
  static const glsl_type *row_vector_type(const glsl_type *type);
  static const glsl_type *record_of(const glsl_record_field *fields, unsigned count, const char *name);

  static const glsl_type *const error_type;
  static const glsl_type *const void_type;
  static const glsl_type *const bool_type;
  static const glsl_type *const int_type;
  static const glsl_type *const ivec4_type;
  static const glsl_type *const float_type;
  static const glsl_type *const vec2_type;
  static const glsl_type *const vec3_type;
  static const glsl_type *const vec4_type;
  static const glsl_type *const mat2_type;
  static const glsl_type *const mat3_type;
  static const glsl_type *const mat4_type;
  static const glsl_type *const mat2x3_type;
  static const glsl_type *const mat2x4_type;
  static const glsl_type *const mat3x2_type;
  static const glsl_type *const mat3x4_type;
  static const glsl_type *const mat4x2_type;
  static const glsl_type *const mat4x3_type;
  static const glsl_type *const uint_type;
  static const glsl_type *const uvec2_type;
  static const glsl_type *const uvec3_type;
  static const glsl_type *const uvec4_type;
};

/* Type sets of the language versions and extensions, in registration order. */
void add_builtin_types(glsl_symbol_table *symtab, const glsl_type *first, unsigned count);
void add_glsl100_types(glsl_symbol_table *symtab);
void add_glsl110_types(glsl_symbol_table *symtab);
void add_glsl120_types(glsl_symbol_table *symtab);
void add_glsl130_types(glsl_symbol_table *symtab);
void add_texture_rectangle_types(glsl_symbol_table *symtab);
void add_texture_array_types(glsl_symbol_table *symtab);

/* Registers the set of one language version plus the enabled extensions. */
void _vorn_glsl_populate_types_for(glsl_symbol_table *symtab, unsigned glsl_version, bool texture_rectangle_on,
                                   bool texture_array_on);

/* The set of the parse state's version and extensions, into its table. */
void _vorn_glsl_populate_types(_vorn_glsl_parse_state *state);

/* Drops both caches (the cached types themselves stay). */
void _vorn_glsl_free_type_caches(void);

#endif
