/* The built-in variables of each stage and version. The fixed rows are
 * tables; the limits become int constants and the fixed-function state
 * uniforms of the built-in record types. */
#include "glsl/ir_variable.h"

#include <cassert>

#include "glsl/glsl_parser_extras.h"
#include "glsl/glsl_symbol_table.h"
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "util/ralloc.h"

namespace {

// One row of the fixed tables. The type is kept as a name because the row is static data, while
// the glsl_type itself is looked up in the symbol table of the shader being parsed when the row is
// declared.
struct builtin_variable {
  ir_variable_mode mode;
  // A negative slot means no fixed location: add_variable sets location_given only from 0 up, so 0
  // is a real slot and cannot serve as the empty value.
  int slot;
  const char *type;
  const char *name;
};

const builtin_variable vertex_rows[] = {
    {ir_var_out, 0, "vec4", "gl_Position"},
    {ir_var_out, 12, "float", "gl_PointSize"},
};

// Inputs and outputs are numbered apart, so a slot may occur once in each direction: 12 is
// gl_MultiTexCoord4 as an input here and gl_PointSize as an output in vertex_rows. The outputs
// leave 4 to 11 unused; gl_TexCoord, which declare_tex_coord adds, begins at 4.
const builtin_variable vertex_110_rows[] = {
    {ir_var_in, 0, "vec4", "gl_Vertex"},
    {ir_var_in, 2, "vec3", "gl_Normal"},
    {ir_var_in, 3, "vec4", "gl_Color"},
    {ir_var_in, 4, "vec4", "gl_SecondaryColor"},
    {ir_var_in, 8, "vec4", "gl_MultiTexCoord0"},
    {ir_var_in, 9, "vec4", "gl_MultiTexCoord1"},
    {ir_var_in, 10, "vec4", "gl_MultiTexCoord2"},
    {ir_var_in, 11, "vec4", "gl_MultiTexCoord3"},
    {ir_var_in, 12, "vec4", "gl_MultiTexCoord4"},
    {ir_var_in, 13, "vec4", "gl_MultiTexCoord5"},
    {ir_var_in, 14, "vec4", "gl_MultiTexCoord6"},
    {ir_var_in, 15, "vec4", "gl_MultiTexCoord7"},
    {ir_var_in, 5, "float", "gl_FogCoord"},
    {ir_var_out, 32, "vec4", "gl_ClipVertex"}, /* past the varyings: not a VUE slot */
    {ir_var_out, 1, "vec4", "gl_FrontColor"},
    {ir_var_out, 13, "vec4", "gl_BackColor"},
    {ir_var_out, 2, "vec4", "gl_FrontSecondaryColor"},
    {ir_var_out, 14, "vec4", "gl_BackSecondaryColor"},
    {ir_var_out, 3, "float", "gl_FogFragCoord"},
};

const builtin_variable vertex_130_row = {ir_var_in, -1, "int", "gl_VertexID"};

// The fragment variables that the versions combine differently stand alone instead of in a table:
// 100 takes all four, 110 leaves out gl_PointCoord, and 120 and 130 include it again.
const builtin_variable frag_coord = {ir_var_in, 0, "vec4", "gl_FragCoord"};
const builtin_variable front_facing = {ir_var_in, 12, "bool", "gl_FrontFacing"};
const builtin_variable frag_color = {ir_var_out, 2, "vec4", "gl_FragColor"};
const builtin_variable point_coord = {ir_var_in, 13, "vec2", "gl_PointCoord"};

/* Fragment rows of 1.10 and later, after the three of every version. */
const builtin_variable fragment_110_rows[] = {
    {ir_var_out, 0, "float", "gl_FragDepth"},
    {ir_var_in, 1, "vec4", "gl_Color"},
    {ir_var_in, 2, "vec4", "gl_SecondaryColor"},
    {ir_var_in, 3, "float", "gl_FogFragCoord"},
};

const builtin_variable uniform_110_rows[] = {
    {ir_var_uniform, -1, "mat4", "gl_ModelViewMatrix"},
    {ir_var_uniform, -1, "mat4", "gl_ProjectionMatrix"},
    {ir_var_uniform, -1, "mat4", "gl_ModelViewProjectionMatrix"},
    {ir_var_uniform, -1, "mat3", "gl_NormalMatrix"},
    {ir_var_uniform, -1, "mat4", "gl_ModelViewMatrixInverse"},
    {ir_var_uniform, -1, "mat4", "gl_ProjectionMatrixInverse"},
    {ir_var_uniform, -1, "mat4", "gl_ModelViewProjectionMatrixInverse"},
    {ir_var_uniform, -1, "mat4", "gl_ModelViewMatrixTranspose"},
    {ir_var_uniform, -1, "mat4", "gl_ProjectionMatrixTranspose"},
    {ir_var_uniform, -1, "mat4", "gl_ModelViewProjectionMatrixTranspose"},
    {ir_var_uniform, -1, "mat4", "gl_ModelViewMatrixInverseTranspose"},
    {ir_var_uniform, -1, "mat4", "gl_ProjectionMatrixInverseTranspose"},
    {ir_var_uniform, -1, "mat4", "gl_ModelViewProjectionMatrixInverseTranspose"},
    {ir_var_uniform, -1, "float", "gl_NormalScale"},
    {ir_var_uniform, -1, "gl_LightModelParameters", "gl_LightModel"},
};

/* A limit constant: its name and the parse-state field holding it, with a
 * divisor for the ES vector counts. */
struct builtin_constant {
  const char *name;
  // A pointer to member, so that one static table serves every parse state. The number is read
  // when the constant is declared, so the limits must be set in the state before that.
  unsigned _vorn_glsl_parse_state::*limit;
  // Must not be 0, since declare_constants divides by it. With 4, a limit of 1024 components
  // becomes 256 vectors, and a remainder is dropped: 1023 gives 255.
  unsigned divisor;
};

const builtin_constant es100_constants[] = {
    {"gl_MaxVertexAttribs", &_vorn_glsl_parse_state::max_vertex_attribs, 1},
    {"gl_MaxVertexUniformVectors", &_vorn_glsl_parse_state::max_vertex_uniform_components, 4},
    {"gl_MaxVaryingVectors", &_vorn_glsl_parse_state::max_varying_floats, 4},
    {"gl_MaxVertexTextureImageUnits", &_vorn_glsl_parse_state::max_vertex_texture_image_units, 1},
    {"gl_MaxCombinedTextureImageUnits", &_vorn_glsl_parse_state::max_combined_texture_image_units, 1},
    {"gl_MaxTextureImageUnits", &_vorn_glsl_parse_state::max_texture_image_units, 1},
    {"gl_MaxFragmentUniformVectors", &_vorn_glsl_parse_state::max_fragment_uniform_components, 4},
};

// gl_MaxDrawBuffers is not listed here: declare_draw_buffer_variables adds it for both stages, so
// a row for it would declare the name twice.
const builtin_constant constants_110[] = {
    {"gl_MaxLights", &_vorn_glsl_parse_state::max_lights, 1},
    {"gl_MaxClipPlanes", &_vorn_glsl_parse_state::max_clip_planes, 1},
    {"gl_MaxTextureUnits", &_vorn_glsl_parse_state::max_texture_units, 1},
    {"gl_MaxTextureCoords", &_vorn_glsl_parse_state::max_texture_coords, 1},
    {"gl_MaxVertexAttribs", &_vorn_glsl_parse_state::max_vertex_attribs, 1},
    {"gl_MaxVertexUniformComponents", &_vorn_glsl_parse_state::max_vertex_uniform_components, 1},
    {"gl_MaxVaryingFloats", &_vorn_glsl_parse_state::max_varying_floats, 1},
    {"gl_MaxVertexTextureImageUnits", &_vorn_glsl_parse_state::max_vertex_texture_image_units, 1},
    {"gl_MaxCombinedTextureImageUnits", &_vorn_glsl_parse_state::max_combined_texture_image_units, 1},
    {"gl_MaxTextureImageUnits", &_vorn_glsl_parse_state::max_texture_image_units, 1},
    {"gl_MaxFragmentUniformComponents", &_vorn_glsl_parse_state::max_fragment_uniform_components, 1},
};

/* A 1.10 uniform: element type by name and, for arrays, the limit giving
 * the length (null: not an array). */
struct builtin_uniform {
  const char *name;
  const char *type;
  unsigned _vorn_glsl_parse_state::*length;
};

// The limit chosen differs by name: gl_TextureEnvColor is sized by texture units, while the
// texture matrices and the eye and object planes are sized by texture coordinates. gl_DepthRange
// also occurs in declare_es100_limits, but no version runs both paths.
const builtin_uniform uniforms_110[] = {
    {"gl_TextureMatrix", "mat4", &_vorn_glsl_parse_state::max_texture_coords},
    {"gl_TextureMatrixInverse", "mat4", &_vorn_glsl_parse_state::max_texture_coords},
    {"gl_TextureMatrixTranspose", "mat4", &_vorn_glsl_parse_state::max_texture_coords},
    {"gl_TextureMatrixInverseTranspose", "mat4", &_vorn_glsl_parse_state::max_texture_coords},
    {"gl_DepthRange", "gl_DepthRangeParameters", nullptr},
    {"gl_ClipPlane", "vec4", &_vorn_glsl_parse_state::max_clip_planes},
    {"gl_Point", "gl_PointParameters", nullptr},
    {"gl_FrontMaterial", "gl_MaterialParameters", nullptr},
    {"gl_BackMaterial", "gl_MaterialParameters", nullptr},
    {"gl_LightSource", "gl_LightSourceParameters", &_vorn_glsl_parse_state::max_lights},
    {"gl_FrontLightModelProduct", "gl_LightModelProducts", nullptr},
    {"gl_BackLightModelProduct", "gl_LightModelProducts", nullptr},
    {"gl_FrontLightProduct", "gl_LightProducts", &_vorn_glsl_parse_state::max_lights},
    {"gl_BackLightProduct", "gl_LightProducts", &_vorn_glsl_parse_state::max_lights},
    {"gl_TextureEnvColor", "vec4", &_vorn_glsl_parse_state::max_texture_units},
    {"gl_EyePlaneS", "vec4", &_vorn_glsl_parse_state::max_texture_coords},
    {"gl_EyePlaneT", "vec4", &_vorn_glsl_parse_state::max_texture_coords},
    {"gl_EyePlaneR", "vec4", &_vorn_glsl_parse_state::max_texture_coords},
    {"gl_EyePlaneQ", "vec4", &_vorn_glsl_parse_state::max_texture_coords},
    {"gl_ObjectPlaneS", "vec4", &_vorn_glsl_parse_state::max_texture_coords},
    {"gl_ObjectPlaneT", "vec4", &_vorn_glsl_parse_state::max_texture_coords},
    {"gl_ObjectPlaneR", "vec4", &_vorn_glsl_parse_state::max_texture_coords},
    {"gl_ObjectPlaneQ", "vec4", &_vorn_glsl_parse_state::max_texture_coords},
    {"gl_Fog", "gl_FogParameters", nullptr},
};

// Every built-in is created here. The variable is allocated with the symbol table as its context,
// then both appended to the instruction list and entered in the symbol table. Nothing here checks
// for an earlier declaration of the same name, so callers must add each built-in once.
ir_variable *add_variable(const char *name, ir_variable_mode mode, int slot, const glsl_type *type,
                          exec_list *instructions, glsl_symbol_table *symtab) {
  assert(mode <= ir_var_inout);
  ir_variable *var = new (symtab) ir_variable(type, name, mode);
  // Outputs stay writable. ir_var_auto counts as read-only because the only built-ins given that
  // mode are the constants from declare_builtin_constant.
  var->read_only = mode == ir_var_auto || mode == ir_var_uniform || mode == ir_var_in;
  var->location = slot;
  var->location_given = slot >= 0;
  instructions->push_tail(var);
  symtab->add_variable(var);
  return var;
}

// The record types named in the tables, such as gl_LightSourceParameters, must be in the symbol
// table before the built-ins that use them are declared. A name that is not found stops a build
// with assertions here, close to the wrong row.
const glsl_type *find_type(glsl_symbol_table *symtab, const char *name) {
  const glsl_type *type = symtab->find_type(name);
  assert(type != __null);
  return type;
}

ir_variable *add_builtin_variable(const builtin_variable &row, exec_list *instructions, glsl_symbol_table *symtab) {
  return add_variable(row.name, row.mode, row.slot, find_type(symtab, row.type), instructions, symtab);
}

// The row count N is deduced from the array, so a table can gain or lose rows without a count to
// update; a plain pointer does not match the parameter.
template <size_t N>
void add_builtin_variables(const builtin_variable (&rows)[N], exec_list *instructions, glsl_symbol_table *symtab) {
  for (const builtin_variable &row : rows)
    add_builtin_variable(row, instructions, symtab);
}

void declare_builtin_uniform(exec_list *instructions, _vorn_glsl_parse_state *state, const char *name,
                             const glsl_type *type) {
  add_variable(name, ir_var_uniform, -1, type, instructions, state->symtab);
}

void declare_builtin_constant(exec_list *instructions, _vorn_glsl_parse_state *state, const char *name, int value) {
  ir_variable *var = add_variable(name, ir_var_auto, -1, glsl_type::int_type, instructions, state->symtab);
  // The value is allocated with the variable as its context, which ties its lifetime to the
  // variable's.
  var->const_value = new (var) ir_constant(value);
}

template <size_t N>
void declare_constants(const builtin_constant (&constants)[N], exec_list *instructions, _vorn_glsl_parse_state *state) {
  // For gl_MaxVaryingVectors, a max_varying_floats of 32 gives 32 / 4 = 8. The division is
  // unsigned, and only its result is cast to the signed value that declare_builtin_constant takes.
  for (const builtin_constant &c : constants)
    declare_builtin_constant(instructions, state, c.name, static_cast<int>(state->*c.limit / c.divisor));
}

void declare_es100_limits(exec_list *instructions, _vorn_glsl_parse_state *state) {
  declare_constants(es100_constants, instructions, state);
  declare_builtin_uniform(instructions, state, "gl_DepthRange", find_type(state->symtab, "gl_DepthRangeParameters"));
}

void declare_110_uniforms_and_constants(exec_list *instructions, _vorn_glsl_parse_state *state) {
  add_builtin_variables(uniform_110_rows, instructions, state->symtab);
  declare_constants(constants_110, instructions, state);
  for (const builtin_uniform &u : uniforms_110) {
    const glsl_type *type = find_type(state->symtab, u.type);
    // A null member pointer marks a plain uniform. Otherwise the limit becomes the array length:
    // with max_lights at 8, gl_LightSource is an array of 8 gl_LightSourceParameters.
    if (u.length)
      type = glsl_type::array_of(type, state->*u.length);
    declare_builtin_uniform(instructions, state, u.name, type);
  }
}

// Both stages get the constant, but only the fragment stage gets the output array. Both are made
// from max_draw_buffers, so the length of gl_FragData agrees with gl_MaxDrawBuffers.
void declare_draw_buffer_variables(exec_list *instructions, _vorn_glsl_parse_state *state, glsl_parse_target stage) {
  declare_builtin_constant(instructions, state, "gl_MaxDrawBuffers", static_cast<int>(state->max_draw_buffers));
  if (stage == FRAGMENT_TARGET)
    add_variable("gl_FragData", ir_var_out, 3, glsl_type::array_of(glsl_type::vec4_type, state->max_draw_buffers),
                 instructions, state->symtab);
}

// The array is made with length 0, not max_texture_coords, because GLSL leaves gl_TexCoord unsized
// until the shader redeclares or indexes it. The vertex output and the fragment input use the same
// slot, 4.
void declare_tex_coord(exec_list *instructions, _vorn_glsl_parse_state *state, ir_variable_mode mode) {
  add_variable("gl_TexCoord", mode, 4, glsl_type::array_of(glsl_type::vec4_type, 0), instructions, state->symtab);
}

void declare_vertex_110_variables(exec_list *instructions, _vorn_glsl_parse_state *state) {
  add_builtin_variables(vertex_rows, instructions, state->symtab);
  add_builtin_variables(vertex_110_rows, instructions, state->symtab);
  declare_110_uniforms_and_constants(instructions, state);
  declare_tex_coord(instructions, state, ir_var_out);
  declare_draw_buffer_variables(instructions, state, VERTEX_TARGET);
}

void declare_fragment_110_variables(exec_list *instructions, _vorn_glsl_parse_state *state) {
  glsl_symbol_table *symtab = state->symtab;
  add_builtin_variable(frag_coord, instructions, symtab);
  add_builtin_variable(front_facing, instructions, symtab);
  add_builtin_variable(frag_color, instructions, symtab);
  add_builtin_variables(fragment_110_rows, instructions, symtab);
  declare_110_uniforms_and_constants(instructions, state);
  declare_tex_coord(instructions, state, ir_var_in);
  declare_draw_buffer_variables(instructions, state, FRAGMENT_TARGET);
}

// Builds on the 110 set, and version 130 builds on this one, so gl_PointCoord must not be added
// again there.
void declare_fragment_120_variables(exec_list *instructions, _vorn_glsl_parse_state *state) {
  declare_fragment_110_variables(instructions, state);
  add_builtin_variable(point_coord, instructions, state->symtab);
}

// One float for each clip plane, with no fixed slot; the mode is out for the vertex stage and in
// for the fragment stage.
void declare_clip_distance(exec_list *instructions, _vorn_glsl_parse_state *state, ir_variable_mode mode) {
  add_variable("gl_ClipDistance", mode, -1, glsl_type::array_of(glsl_type::float_type, state->max_clip_planes),
               instructions, state->symtab);
}

// Version 130 is the 110 set plus gl_VertexID and gl_ClipDistance, so a change to the 110 set
// reaches 120 and 130 too. A version not listed gets no variables and no error.
void declare_vertex_variables(exec_list *instructions, _vorn_glsl_parse_state *state) {
  switch (state->glsl_version) {
  case 100:
    add_builtin_variables(vertex_rows, instructions, state->symtab);
    declare_es100_limits(instructions, state);
    declare_draw_buffer_variables(instructions, state, VERTEX_TARGET);
    break;
  case 110:
  case 120: declare_vertex_110_variables(instructions, state); break;
  case 130:
    declare_vertex_110_variables(instructions, state);
    add_builtin_variable(vertex_130_row, instructions, state->symtab);
    declare_clip_distance(instructions, state, ir_var_out);
    break;
  default: break;
  }
}

void declare_fragment_variables(exec_list *instructions, _vorn_glsl_parse_state *state) {
  glsl_symbol_table *symtab = state->symtab;
  switch (state->glsl_version) {
  case 100:
    add_builtin_variable(frag_coord, instructions, symtab);
    add_builtin_variable(front_facing, instructions, symtab);
    add_builtin_variable(frag_color, instructions, symtab);
    add_builtin_variable(point_coord, instructions, symtab);
    declare_es100_limits(instructions, state);
    declare_draw_buffer_variables(instructions, state, FRAGMENT_TARGET);
    break;
  case 110: declare_fragment_110_variables(instructions, state); break;
  case 120: declare_fragment_120_variables(instructions, state); break;
  case 130:
    declare_fragment_120_variables(instructions, state);
    declare_clip_distance(instructions, state, ir_var_in);
    break;
  default: break;
  }
  // Outside the switch, so the stencil output depends on this flag alone and not on the language
  // version.
  if (state->stencil_export_on) {
    ir_variable *var = add_variable("gl_FragStencilRefARB", ir_var_out, 1, glsl_type::int_type, instructions, symtab);
    if (state->stencil_export_warns)
      var->extension_name = "GL_ARB_shader_stencil_export";
  }
}

}  // namespace

// Run this once for a shader, when the state's stage, version, limits and symbol table with its
// record types are all in place: they are read here, and a later change to a limit does not alter
// what was declared. A second run would append every variable again.
void _vorn_glsl_declare_builtin_variables(exec_list *instructions, _vorn_glsl_parse_state *state) {
  switch (state->stage) {
  case VERTEX_TARGET: declare_vertex_variables(instructions, state); break;
  case FRAGMENT_TARGET: declare_fragment_variables(instructions, state); break;
  default: break; /* the geometry stage has none */
  }
}
