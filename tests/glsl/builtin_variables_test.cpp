// The built-in variables, constants and uniforms of each stage and version.
#include "glsl/ir_variable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "glsl/glsl_symbol_table.h"
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "parse_state_fixture.h"

namespace {

// Tests call declare() for a stage and version, then look names up in that state's symbol table.
// Nodes go to the one `instructions` list, which is what the counting tests read.
class BuiltinVariables : public ParseStateTest {
 protected:
  void SetUp() override {
    ParseStateTest::SetUp();
    options.max_lights = 8;
    options.max_clip_planes = 6;
    options.max_texture_units = 8;
    options.max_texture_coords = 8;
    options.max_draw_buffers = 4;
    options.max_varying_floats = 40;
    // Neither component limit divides evenly by four, so the vector constants also check rounding
    // down: 1027 / 4 = 256.75 and 1026 / 4 = 256.5 must both give 256.
    options.max_vertex_uniform_components = 1027;
    options.max_fragment_uniform_components = 1026;
  }

  // The version, language and extension flags are set before the types and variables are
  // populated, because both steps work from the state. A test that calls this twice first moves
  // the earlier nodes out of `instructions`.
  _vorn_glsl_parse_state *declare(GLenum shader_type, unsigned version, bool stencil_export = false,
                                  bool stencil_warns = false) {
    _vorn_glsl_parse_state *state = make_state(shader_type);
    state->glsl_version = version;
    state->is_es = version == 100;
    state->stencil_export_on = stencil_export;
    state->stencil_export_warns = stencil_warns;
    _vorn_glsl_populate_types(state);
    _vorn_glsl_declare_builtin_variables(&instructions, state);
    return state;
  }

  ir_variable *find(_vorn_glsl_parse_state *state, const char *name) { return state->symtab->find_variable(name); }

  // Uses EXPECT because ASSERT cannot return from a function with a result. A missing variable or
  // one without a constant value gives -12345, which matches no expected limit, so the caller's
  // comparison fails as well.
  int constant(_vorn_glsl_parse_state *state, const char *name) {
    ir_variable *var = find(state, name);
    EXPECT_NE(var, nullptr) << name;
    if (!var || !var->const_value)
      return -12345;
    EXPECT_TRUE(var->read_only) << name;
    return var->const_value->value.i[0];
  }

  exec_list instructions;
};

TEST_F(BuiltinVariables, Vertex120) {
  _vorn_glsl_parse_state *s = declare(GL_VERTEX_SHADER, 120);
  ir_variable *tex = find(s, "gl_TexCoord");
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->type->base_type, GLSL_TYPE_ARRAY_OF);
  // Length 0 is an array declared without a size, unlike gl_LightSource below, whose length
  // follows the max_lights of 8 from SetUp().
  EXPECT_EQ(tex->type->length, 0u);
  EXPECT_EQ(tex->type->fields.array_element, glsl_type::vec4_type);
  EXPECT_EQ(tex->location, 4);
  EXPECT_EQ(tex->mode, ir_var_out);
  EXPECT_EQ(find(s, "gl_ClipVertex")->location, 32) << "a slot of its own, past the varyings";
  EXPECT_EQ(find(s, "gl_Position")->location, 0);
  EXPECT_EQ(find(s, "gl_MultiTexCoord5")->location, 13);
  EXPECT_TRUE(find(s, "gl_MultiTexCoord5")->read_only);
  EXPECT_FALSE(find(s, "gl_FrontColor")->read_only);
  EXPECT_EQ(constant(s, "gl_MaxLights"), 8);
  EXPECT_EQ(constant(s, "gl_MaxVaryingFloats"), 40);
  EXPECT_EQ(find(s, "gl_LightSource")->type->length, 8u);
  EXPECT_EQ(find(s, "gl_FragData"), nullptr);
  EXPECT_EQ(find(s, "gl_VertexID"), nullptr);
  EXPECT_EQ(constant(s, "gl_MaxDrawBuffers"), 4);
}

TEST_F(BuiltinVariables, FragmentEs100) {
  _vorn_glsl_parse_state *s = declare(GL_FRAGMENT_SHADER, 100);
  ir_variable *data = find(s, "gl_FragData");
  ASSERT_NE(data, nullptr);
  // The array length is max_draw_buffers, the same limit that Vertex120 reads as
  // gl_MaxDrawBuffers.
  EXPECT_EQ(data->type->length, 4u);
  EXPECT_EQ(data->location, 3);
  EXPECT_NE(find(s, "gl_PointCoord"), nullptr);
  EXPECT_EQ(find(s, "gl_FragDepth"), nullptr);
  EXPECT_EQ(find(s, "gl_ModelViewMatrix"), nullptr);
  // Vector counts are a quarter of the component limits, fractions dropped.
  EXPECT_EQ(constant(s, "gl_MaxVaryingVectors"), 10);
  EXPECT_EQ(constant(s, "gl_MaxVertexUniformVectors"), 256);
  EXPECT_EQ(constant(s, "gl_MaxFragmentUniformVectors"), s->max_fragment_uniform_components / 4);
  EXPECT_NE(find(s, "gl_DepthRange"), nullptr);
}

TEST_F(BuiltinVariables, Fragment130AndVersionsWithoutPointCoord) {
  _vorn_glsl_parse_state *s = declare(GL_FRAGMENT_SHADER, 130);
  ir_variable *clip = find(s, "gl_ClipDistance");
  ASSERT_NE(clip, nullptr);
  // The mode depends on the stage: an input here, an output in the 1.30 vertex shader below. The
  // length of 6 is max_clip_planes.
  EXPECT_EQ(clip->mode, ir_var_in);
  EXPECT_EQ(clip->type->length, 6u);
  EXPECT_NE(find(s, "gl_PointCoord"), nullptr);

  exec_list other;
  // Empties `instructions` for the second declare() while keeping the first set of nodes linked in
  // a list of their own.
  instructions.move_nodes_to(&other);
  _vorn_glsl_parse_state *old = declare(GL_FRAGMENT_SHADER, 110);
  EXPECT_EQ(find(old, "gl_PointCoord"), nullptr);
  EXPECT_EQ(find(old, "gl_FragDepth")->location, 0);
  EXPECT_EQ(find(old, "gl_FrontFacing")->type, glsl_type::bool_type);
}

TEST_F(BuiltinVariables, VertexIdAndClipDistanceIn130) {
  _vorn_glsl_parse_state *s = declare(GL_VERTEX_SHADER, 130);
  ir_variable *id = find(s, "gl_VertexID");
  ASSERT_NE(id, nullptr);
  // A location of -1 with location_given false means that no slot was assigned and none was asked
  // for.
  EXPECT_EQ(id->location, -1);
  EXPECT_FALSE(id->location_given);
  EXPECT_EQ(find(s, "gl_ClipDistance")->mode, ir_var_out);
}

TEST_F(BuiltinVariables, StencilExportOnlyWhenEnabled) {
  _vorn_glsl_parse_state *off = declare(GL_FRAGMENT_SHADER, 120);
  EXPECT_EQ(find(off, "gl_FragStencilRefARB"), nullptr);
  exec_list other;
  instructions.move_nodes_to(&other);
  // The last two arguments turn the extension on and make it warn; the variable then carries the
  // extension's name.
  _vorn_glsl_parse_state *on = declare(GL_FRAGMENT_SHADER, 120, true, true);
  ir_variable *ref = find(on, "gl_FragStencilRefARB");
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->location, 1);
  EXPECT_STREQ(ref->extension_name, "GL_ARB_shader_stencil_export");
  exec_list third;
  instructions.move_nodes_to(&third);
  // The extension is on here too, but the variable is a fragment output, so a vertex shader must
  // not get it.
  _vorn_glsl_parse_state *vertex = declare(GL_VERTEX_SHADER, 120, true, false);
  EXPECT_EQ(find(vertex, "gl_FragStencilRefARB"), nullptr);
}

TEST_F(BuiltinVariables, DeclaredInListOrderWithoutDuplicates) {
  declare(GL_VERTEX_SHADER, 110);
  // Counts list nodes and not symbol table entries, so a variable emitted twice raises the total
  // above the expected 73.
  unsigned count = 0;
  const ir_variable *first = nullptr;
  for (ir_instruction *node : instructions.items<ir_instruction>()) {
    ir_variable *var = node->as_variable();
    ASSERT_NE(var, nullptr);
    if (!first)
      first = var;
    ++count;
  }
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name, "gl_Position");
  // 2 vertex rows, 19 rows of 1.10, 15 uniforms, 11 constants, 24 uniforms,
  // gl_TexCoord and gl_MaxDrawBuffers.
  EXPECT_EQ(count, 2u + 19u + 15u + 11u + 24u + 1u + 1u);
}

TEST_F(BuiltinVariables, GeometryStageGetsNothing) {
  declare(GL_GEOMETRY_SHADER, 120);
  EXPECT_TRUE(instructions.is_empty());
}

}  // namespace
