/*
 * Checks the GLSL type descriptions: the built-in handles, lookup by shape, array and record types
 * made on request, and the names registered for each language version. Types are compared by
 * pointer, since equal requests must return the same object. Tests that need structures or
 * samplers fill a symbol table of their own, look the types up by name and delete the table at the
 * end. Array and record types outlive those tables because they belong to the process context, and
 * their lookup caches are shared by the tests in one process.
 */
#include "glsl/glsl_types.h"

#include "glsl/glsl_symbol_table.h"
#include "glsl/parse_state_fixture.h"
#include "util/ralloc.h"
#include "vorn_gl/vorn_gl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

/* Read by a dynamic initialiser of this file, which may run before any
 * initialiser of the types' file: the built-ins must already exist. */
const char *const vec4_name_at_start_up = glsl_type::vec4_type->name;

// The pointer was read during start-up, so a name filled in later would still show up here as
// null.
TEST(GlslTypes, BuiltinsExistBeforeDynamicInitialisation) { EXPECT_STREQ(vec4_name_at_start_up, "vec4"); }

TEST(GlslTypes, WellKnownHandles) {
  struct Row {
    const glsl_type *type;
    const char *name;
    uint32_t gl_enum;
    glsl_type_base base;
    // Compared with vector_elements and matrix_cols. A GLSL matrix name gives columns first, so
    // mat2x3 has two columns of three rows and its entry reads 3, 2.
    unsigned rows, cols;
  };
  const Row rows[] = {
      {glsl_type::error_type, "", GL_INVALID_ENUM, GLSL_TYPE_INVALID, 0, 0},
      {glsl_type::void_type, "void", GL_INVALID_ENUM, GLSL_TYPE_NONE, 0, 0},
      {glsl_type::bool_type, "bool", GL_BOOL, GLSL_TYPE_BOOL, 1, 1},
      {glsl_type::int_type, "int", GL_INT, GLSL_TYPE_INT, 1, 1},
      {glsl_type::ivec4_type, "ivec4", GL_INT_VEC4, GLSL_TYPE_INT, 4, 1},
      {glsl_type::float_type, "float", GL_FLOAT, GLSL_TYPE_FLOAT, 1, 1},
      {glsl_type::vec2_type, "vec2", GL_FLOAT_VEC2, GLSL_TYPE_FLOAT, 2, 1},
      {glsl_type::vec3_type, "vec3", GL_FLOAT_VEC3, GLSL_TYPE_FLOAT, 3, 1},
      {glsl_type::vec4_type, "vec4", GL_FLOAT_VEC4, GLSL_TYPE_FLOAT, 4, 1},
      {glsl_type::mat2_type, "mat2", GL_FLOAT_MAT2, GLSL_TYPE_FLOAT, 2, 2},
      {glsl_type::mat3_type, "mat3", GL_FLOAT_MAT3, GLSL_TYPE_FLOAT, 3, 3},
      {glsl_type::mat4_type, "mat4", GL_FLOAT_MAT4, GLSL_TYPE_FLOAT, 4, 4},
      {glsl_type::mat2x3_type, "mat2x3", GL_FLOAT_MAT2x3, GLSL_TYPE_FLOAT, 3, 2},
      {glsl_type::mat2x4_type, "mat2x4", GL_FLOAT_MAT2x4, GLSL_TYPE_FLOAT, 4, 2},
      {glsl_type::mat3x2_type, "mat3x2", GL_FLOAT_MAT3x2, GLSL_TYPE_FLOAT, 2, 3},
      {glsl_type::mat3x4_type, "mat3x4", GL_FLOAT_MAT3x4, GLSL_TYPE_FLOAT, 4, 3},
      {glsl_type::mat4x2_type, "mat4x2", GL_FLOAT_MAT4x2, GLSL_TYPE_FLOAT, 2, 4},
      {glsl_type::mat4x3_type, "mat4x3", GL_FLOAT_MAT4x3, GLSL_TYPE_FLOAT, 3, 4},
      {glsl_type::uint_type, "uint", GL_UNSIGNED_INT, GLSL_TYPE_UINT, 1, 1},
      {glsl_type::uvec2_type, "uvec2", GL_UNSIGNED_INT_VEC2, GLSL_TYPE_UINT, 2, 1},
      {glsl_type::uvec3_type, "uvec3", GL_UNSIGNED_INT_VEC3, GLSL_TYPE_UINT, 3, 1},
      {glsl_type::uvec4_type, "uvec4", GL_UNSIGNED_INT_VEC4, GLSL_TYPE_UINT, 4, 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(r.type->name, r.name);
    EXPECT_EQ(r.type->gl_type_enum, r.gl_enum);
    EXPECT_EQ(r.type->base_type, r.base);
    EXPECT_EQ(r.type->vector_elements, r.rows);
    EXPECT_EQ(r.type->matrix_cols, r.cols);
    // The length field counts array elements or record fields, so it stays zero for these types.
    EXPECT_EQ(r.type->length, 0u);
  }
}

TEST(GlslTypes, Predicates) {
  EXPECT_TRUE(glsl_type::bool_type->is_scalar());
  EXPECT_FALSE(glsl_type::vec2_type->is_scalar());
  EXPECT_TRUE(glsl_type::uvec3_type->is_vector());
  // A mat2 also has two vector_elements, so is_vector has to look at the column count as well.
  EXPECT_FALSE(glsl_type::mat2_type->is_vector());
  EXPECT_TRUE(glsl_type::mat3x2_type->is_matrix());
  EXPECT_FALSE(glsl_type::vec4_type->is_matrix());
  EXPECT_TRUE(glsl_type::uint_type->is_integer());
  EXPECT_TRUE(glsl_type::ivec4_type->is_integer());
  // Bool is a base type of its own and does not count as an integer, unlike int and uint.
  EXPECT_FALSE(glsl_type::bool_type->is_integer());
  // The error type has zero rows and columns, so it must not pass for a 1x1 scalar.
  EXPECT_FALSE(glsl_type::error_type->is_scalar());
}

TEST(GlslTypes, ByShape) {
  struct Case {
    glsl_type_base base;
    unsigned rows, cols;
    const glsl_type *expected;
  };
  // Arguments run base, rows, columns: FLOAT, 3, 2 is mat2x3. A shape that does not exist gives
  // error_type rather than null, such as an integer matrix, a matrix with one row, five rows or
  // columns, zero rows, or a sampler base. The 0, 0 shape is valid only as void.
  const Case cases[] = {
      {GLSL_TYPE_FLOAT, 3, 2, glsl_type::mat2x3_type},       {GLSL_TYPE_FLOAT, 2, 4, glsl_type::mat4x2_type},
      {GLSL_TYPE_FLOAT, 4, 4, glsl_type::mat4_type},         {GLSL_TYPE_FLOAT, 1, 1, glsl_type::float_type},
      {GLSL_TYPE_FLOAT, 3, 1, glsl_type::vec3_type},         {GLSL_TYPE_UINT, 4, 1, glsl_type::uvec4_type},
      {GLSL_TYPE_INT, 4, 1, glsl_type::ivec4_type},          {GLSL_TYPE_BOOL, 1, 1, glsl_type::bool_type},
      {GLSL_TYPE_INT, 3, 3, glsl_type::error_type},          {GLSL_TYPE_FLOAT, 1, 3, glsl_type::error_type},
      {GLSL_TYPE_NONE, 0, 0, glsl_type::void_type},          {GLSL_TYPE_BOOL, 5, 1, glsl_type::error_type},
      {GLSL_TYPE_FLOAT, 2, 5, glsl_type::error_type},        {GLSL_TYPE_FLOAT, 0, 1, glsl_type::error_type},
      {GLSL_TYPE_SAMPLER_UNIT, 1, 1, glsl_type::error_type},
  };
  for (const Case &c : cases)
    EXPECT_EQ(glsl_type::by_shape(c.base, c.rows, c.cols), c.expected) << c.base << " " << c.rows << "x" << c.cols;
  // The bool vector is identified by its GL enum instead of by a handle.
  EXPECT_EQ(glsl_type::by_shape(GLSL_TYPE_BOOL, 3, 1)->gl_type_enum, GL_BOOL_VEC3);
}

TEST(GlslTypes, ScalarOfBase) {
  EXPECT_EQ(glsl_type::scalar_of_base(glsl_type::uvec3_type), glsl_type::uint_type);
  EXPECT_EQ(glsl_type::scalar_of_base(glsl_type::mat4_type), glsl_type::float_type);
  EXPECT_EQ(glsl_type::scalar_of_base(glsl_type::by_shape(GLSL_TYPE_BOOL, 2, 1)), glsl_type::bool_type);
  // Void has no scalar form, so the result is error_type and callers need no null check for it.
  EXPECT_EQ(glsl_type::scalar_of_base(glsl_type::void_type), glsl_type::error_type);
}

TEST(GlslTypes, ArraysAreUnique) {
  const glsl_type *a = glsl_type::array_of(glsl_type::vec4_type, 8);
  // The same element and length must give the same pointer, which lets code compare array types
  // without looking inside them.
  EXPECT_EQ(glsl_type::array_of(glsl_type::vec4_type, 8), a);
  EXPECT_STREQ(a->name, "vec4[8]");
  EXPECT_EQ(a->base_type, GLSL_TYPE_ARRAY_OF);
  // An array carries the GL enum of its element; only base_type tells it apart from a plain vec4.
  EXPECT_EQ(a->gl_type_enum, static_cast<uint32_t>(GL_FLOAT_VEC4));
  EXPECT_EQ(a->fields.array_element, glsl_type::vec4_type);
  EXPECT_EQ(a->length, 8u);

  // Length 0 means an unsized array. It is a type of its own, with empty brackets in its name.
  const glsl_type *unsized = glsl_type::array_of(glsl_type::vec4_type, 0);
  EXPECT_NE(unsized, a);
  EXPECT_STREQ(unsized->name, "vec4[]");
  EXPECT_EQ(unsized->length, 0u);

  // The largest 32-bit length has ten digits, which makes an 18-character name plus terminator; a
  // buffer too short for it would cut the name.
  const glsl_type *big = glsl_type::array_of(glsl_type::mat4x3_type, 0xFFFFFFFFu);
  EXPECT_STREQ(big->name, "mat4x3[4294967295]");
}

TEST(GlslTypes, ComponentSlots) {
  EXPECT_EQ(glsl_type::count_component_slots(glsl_type::mat3_type), 9u);
  EXPECT_EQ(glsl_type::count_component_slots(glsl_type::error_type), 0u);

  // A null context leaves the table without a ralloc parent, so nothing else frees it and the test
  // must delete it itself.
  glsl_symbol_table *symtab = new (nullptr) glsl_symbol_table;
  add_glsl110_types(symtab);
  const glsl_type *products = symtab->find_type("gl_LightProducts");
  ASSERT_NE(products, nullptr);
  // One gl_LightProducts holds three vec4 colours, which is 12 slots, and four elements give 48.
  EXPECT_EQ(glsl_type::count_component_slots(glsl_type::array_of(products, 4)), 48u);
  // Samplers take no component slots, just like the error type.
  EXPECT_EQ(glsl_type::count_component_slots(symtab->find_type("sampler2D")), 0u);
  // Five vec4, one vec3 and six floats add up to 29 slots, counted without padding.
  EXPECT_EQ(glsl_type::count_component_slots(symtab->find_type("gl_LightSourceParameters")), 5 * 4 + 3 + 6u);
  delete symtab;
}

TEST(GlslTypes, RecordFields) {
  glsl_symbol_table *symtab = new (nullptr) glsl_symbol_table;
  add_glsl110_types(symtab);
  const glsl_type *fog = symtab->find_type("gl_FogParameters");
  ASSERT_NE(fog, nullptr);
  EXPECT_EQ(fog->base_type, GLSL_TYPE_RECORD);
  // A record has no GL enum; it reports 0, not the GL_INVALID_ENUM that void and error_type use.
  EXPECT_EQ(fog->gl_type_enum, 0u);
  EXPECT_EQ(fog->length, 5u);
  EXPECT_EQ(glsl_type::record_field_type_by_name(fog, "end"), glsl_type::float_type);
  EXPECT_EQ(glsl_type::record_field_type_by_name(fog, "color"), glsl_type::vec4_type);
  // Positions count from zero in declaration order: color, density, start, end, scale.
  EXPECT_EQ(glsl_type::record_field_position(fog, "scale"), 4);
  EXPECT_EQ(glsl_type::record_field_position(fog, "nope"), -1);
  EXPECT_EQ(glsl_type::record_field_type_by_name(fog, "nope"), glsl_type::error_type);
  // Asking a type that is not a record is allowed and fails like an unknown field, even though x
  // is a valid vec4 component.
  EXPECT_EQ(glsl_type::record_field_position(glsl_type::vec4_type, "x"), -1);
  EXPECT_EQ(glsl_type::record_field_type_by_name(glsl_type::vec4_type, "x"), glsl_type::error_type);
  delete symtab;
}

TEST(GlslTypes, RecordsAreUniqueByNameAndFields) {
  // Held in a std::string so that the test can overwrite the characters after the type has been
  // made.
  std::string field_name = "position";
  glsl_record_field fields[] = {
      {glsl_type::vec4_type, field_name.c_str()},
      {glsl_type::float_type, "weight"},
  };
  const glsl_type *a = glsl_type::record_of(fields, 2, "Vertex");
  EXPECT_EQ(glsl_type::record_of(fields, 2, "Vertex"), a);
  EXPECT_NE(glsl_type::record_of(fields, 2, "Other"), a);
  // The field count is part of the identity: the same array cut to one field is another type.
  EXPECT_NE(glsl_type::record_of(fields, 1, "Vertex"), a);

  /* The type keeps copies: changing the caller's fields changes nothing. */
  field_name = "changed!";
  // Both texts have eight characters, so the string can reuse its buffer, and a type that had kept
  // the caller's pointer would now read the new text.
  EXPECT_STREQ(a->fields.members[0].name, "position");
  EXPECT_NE(a->fields.members, fields);
  EXPECT_EQ(glsl_type::record_field_position(a, "weight"), 1);
  // Owned by the process context, so a record type does not depend on the lifetime of a symbol
  // table.
  EXPECT_EQ(ralloc_parent(a), ralloc_process_context());

  // Same record name and field names, but a vec3 in place of the vec4, so the field types must
  // take part in the comparison.
  glsl_record_field other_type[] = {{glsl_type::vec3_type, "position"}, {glsl_type::float_type, "weight"}};
  EXPECT_NE(glsl_type::record_of(other_type, 2, "Vertex"), a);
}

TEST(GlslTypes, FreeingTheCachesKeepsTheTypes) {
  const glsl_type *a = glsl_type::array_of(glsl_type::ivec4_type, 3);
  glsl_record_field f[] = {{glsl_type::int_type, "i"}};
  const glsl_type *r = glsl_type::record_of(f, 1, "S");
  // Drops only the lookup caches; types handed out earlier stay allocated and readable.
  _vorn_glsl_free_type_caches();
  EXPECT_STREQ(a->name, "ivec4[3]");
  EXPECT_STREQ(r->name, "S");
  const glsl_type *a2 = glsl_type::array_of(glsl_type::ivec4_type, 3);
  // The old type is still alive, so the new request gets a new address. Pointer comparison of
  // array and record types therefore holds only between two calls that free the caches.
  EXPECT_NE(a2, a);
  EXPECT_EQ(glsl_type::array_of(glsl_type::ivec4_type, 3), a2);
  _vorn_glsl_free_type_caches();
}

TEST(GlslTypes, DynamicTypesAreReleasedAtExit) {
  // The statement runs in a child process, so exit does not end the test run. The attached
  // destructor writes to stderr, and the message can match only if the type is released while the
  // process exits.
  EXPECT_EXIT(
      {
        const glsl_type *t = glsl_type::array_of(glsl_type::vec2_type, 77);
        ralloc_attach_destructor(t, [](void *) { fputs("array type released", stderr); });
        exit(0);
      },
      ::testing::ExitedWithCode(0), "array type released");
}

// One set of parser switches, with names that must be found and names that must not. The lists are
// samples, not the full set for the version.
struct PopulateCase {
  unsigned version;
  bool rect, array;
  std::vector<const char *> present;
  std::vector<const char *> absent;
};

// Serves as printed value and as test name suffix, so it must stay alphanumeric and differ between
// cases, for example Version120RectArray.
std::string case_name(const PopulateCase &c) {
  return "Version" + std::to_string(c.version) + (c.rect ? "Rect" : "") + (c.array ? "Array" : "");
}

void PrintTo(const PopulateCase &c, std::ostream *os) { *os << case_name(c); }

// Joins the parse state fixture, which supplies make_state, with the parameter interface that
// TEST_P needs.
class PopulateTypes : public ParseStateTest, public ::testing::WithParamInterface<PopulateCase> {};

TEST_P(PopulateTypes, RegistersTheVersionSetAndExtensions) {
  const PopulateCase &c = GetParam();
  _vorn_glsl_parse_state *state = make_state();
  // The version and both extension switches must be set before the types are populated, since they
  // decide what gets registered.
  state->glsl_version = c.version;
  state->texture_rectangle_on = c.rect;
  state->texture_array_on = c.array;
  _vorn_glsl_populate_types(state);
  for (const char *name : c.present) {
    const glsl_type *t = state->symtab->find_type(name);
    // Stops the test here, because the next check reads through the pointer.
    ASSERT_NE(t, nullptr) << name;
    EXPECT_STREQ(t->name, name);
  }
  for (const char *name : c.absent)
    EXPECT_EQ(state->symtab->find_type(name), nullptr) << name;
}

// The cases differ in version and switches. Version 100 lacks sampler1D and the fog structure, 120
// brings the non-square matrices, and 130 the unsigned types. Rectangle samplers appear only with
// their switch. Version 140 gets none of the basic types checked here, yet its rectangle switch
// still registers sampler2DRect.
INSTANTIATE_TEST_SUITE_P(
    GlslTypes, PopulateTypes,
    ::testing::Values(PopulateCase{100,
                                   false,
                                   false,
                                   {"bool", "mat4", "samplerCube", "gl_DepthRangeParameters", "void"},
                                   {"sampler1D", "gl_FogParameters", "mat2x3", "uint"}},
                      PopulateCase{110,
                                   false,
                                   false,
                                   {"sampler3D", "sampler1DShadow", "gl_PointParameters", "gl_FogParameters"},
                                   {"mat2x3", "sampler2DRect", "sampler1DArray"}},
                      PopulateCase{120,
                                   true,
                                   true,
                                   {"mat2x3", "mat4x3", "sampler2DRect", "sampler2DRectShadow", "sampler1DArray",
                                    "sampler2DArrayShadow"},
                                   {"uint", "usamplerCube"}},
                      PopulateCase{130,
                                   false,
                                   true,
                                   {"uint", "uvec4", "isampler1DArray", "usamplerCube", "samplerCubeShadow",
                                    "sampler2DArray", "sampler1DArrayShadow"},
                                   {"sampler2DRect"}},
                      PopulateCase{140, true, false, {"sampler2DRect"}, {"float", "void"}}),
    [](const ::testing::TestParamInfo<PopulateCase> &info) { return case_name(info.param); });

TEST(GlslTypes, SamplerDescriptions) {
  glsl_symbol_table *symtab = new (nullptr) glsl_symbol_table;
  // These two calls supply the sampler types looked up below, including the array samplers,
  // without the separate array extension switch.
  add_glsl130_types(symtab);
  add_texture_rectangle_types(symtab);
  struct Row {
    const char *name;
    uint32_t gl_enum;
    glsl_sampler_shape shape;
    bool shadow, array;
    // Compared with sampler_base: UINT for a leading u, INT for a leading i and FLOAT otherwise,
    // including the shadow samplers.
    glsl_type_base result;
  };
  const Row rows[] = {
      {"usamplerCube", 0x8DD4, SAMPLER_SHAPE_CUBE, false, false, GLSL_TYPE_UINT},
      {"isamplerCube", 0x8DCC, SAMPLER_SHAPE_CUBE, false, false, GLSL_TYPE_INT},
      {"sampler2DRectShadow", 0x8B64, SAMPLER_SHAPE_RECT, true, false, GLSL_TYPE_FLOAT},
      {"sampler1DArrayShadow", 0x8DC3, SAMPLER_SHAPE_1D, true, true, GLSL_TYPE_FLOAT},
      {"usampler2DArray", 0x8DD7, SAMPLER_SHAPE_2D, false, true, GLSL_TYPE_UINT},
      {"sampler3D", 0x8B5F, SAMPLER_SHAPE_3D, false, false, GLSL_TYPE_FLOAT},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    const glsl_type *t = symtab->find_type(r.name);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->base_type, GLSL_TYPE_SAMPLER_UNIT);
    EXPECT_EQ(t->gl_type_enum, r.gl_enum);
    EXPECT_EQ(t->sampler_dim, r.shape);
    EXPECT_EQ(t->sampler_is_shadow, r.shadow);
    EXPECT_EQ(t->sampler_is_array, r.array);
    EXPECT_EQ(t->sampler_base, r.result);
    // Samplers have no rows or columns, which agrees with by_shape refusing a 1x1 sampler.
    EXPECT_EQ(t->vector_elements, 0u);
    EXPECT_EQ(t->matrix_cols, 0u);
  }
  delete symtab;
}

}  // namespace
