// The backend's GLSL shader hooks on a backend context of each chip: the
// records they make, and the lowered fragment IR each link keeps, from
// shaders compiled and linked through the real compiler and linker.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "brw_fixture.h"
#include "dri/hx40/brw_shader.h"
#include "glsl/glsl_driver.h"
#include "glsl/ir_interpreter.h"
#include "glsl/ir_validate.h"
#include "glsl/link_fixture.h"
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_expression_flattening.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_print_visitor.h"
#include "util/ralloc.h"
#include "main/hash.h"
#include "main/shaderobj.h"
#include "shader_corpus.h"

namespace brw_test {
namespace {

class ShaderHooks : public BrwTest {
 protected:
  void SetUp() override {
    BrwTest::SetUp();
    ctx = &brw->intel.ctx;
    ctx->Driver.NewShader = brw_fs_new_shader;
    ctx->Driver.NewProgramObject = brw_fs_new_shader_program;
    ctx->Driver.CompileShader = brw_fs_compile_shader;
    ctx->Driver.LinkProgram = brw_fs_link_shader;
  }

  void TearDown() override {
    shader_corpus::release_programs(ctx, programs);
    BrwTest::TearDown();
  }

  // A shader compiled by the compile driver; the source must compile.
  gl_shader *compile(GLenum type, const std::string &source) {
    gl_shader *sh = ctx->Driver.NewShader(ctx, 0, type);
    EXPECT_NE(sh, nullptr);
    sh->Source = strdup(source.c_str());
    _vorn_compile_glsl_shader(ctx, sh);
    EXPECT_TRUE(sh->CompileStatus) << (sh->InfoLog ? sh->InfoLog : "") << "\n" << source;
    return sh;
  }

  // A program with the shaders attached (taking over their references),
  // linked by the link driver. It has a name, as glCreateProgram gives: the
  // backend accepts a fragment program without checking its instructions
  // only when it belongs to a named GLSL program.
  gl_shader_program *link(std::initializer_list<gl_shader *> shaders) {
    return shader_corpus::link_program(ctx, programs, shaders);
  }

  gl_shader_program *link_pair(const std::string &fragment) {
    return link({compile(GL_VERTEX_SHADER, kVertexShader), compile(GL_FRAGMENT_SHADER, fragment)});
  }

  static brw_glsl_shader_record *linked_fragment(gl_shader_program *prog) {
    return reinterpret_cast<brw_glsl_shader_record *>(prog->_LinkedShaders[VORN_STAGE_FRAGMENT]);
  }

  static std::string printed(exec_list *ir) {
    ::testing::internal::CaptureStderr();
    print_ir_list(ir, nullptr);
    return ::testing::internal::GetCapturedStderr();
  }

  // Printed IR without addresses, one blank between neighbouring items.
  static std::string squeezed(const std::string &text) {
    std::string s = std::regex_replace(text, std::regex("@0x[0-9a-f]+"), "");
    s = std::regex_replace(s, std::regex("\\s+"), " ");
    s = std::regex_replace(s, std::regex("\\( "), "(");
    s = std::regex_replace(s, std::regex(" \\)"), ")");
    s = std::regex_replace(s, std::regex("\\)\\("), ") (");
    return std::regex_replace(s, std::regex("^ | $"), "");
  }

  static constexpr const char *kVertexShader =
      "varying vec4 v; varying vec3 d; void main() { gl_Position = gl_Vertex; v = gl_Color; d = gl_Normal; }";

  gl_context *ctx = nullptr;
  std::vector<gl_shader_program *> programs;
};

// What the lowered IR may no longer hold, counted over every node.
struct ir_census {
  unsigned ifs = 0;
  unsigned returns = 0;
  unsigned vector_operands = 0;      // expressions with a vector operand
  unsigned lowered_operations = 0;   // -, /, exp, log, %, noise, vector
  unsigned pow = 0;                  // kept
  unsigned projections = 0;          // lookups with a divisor
  unsigned variable_indices = 0;     // array or vector indices not constant
  unsigned cube_normalisations = 0;  // rcp(max(max(|x|, |y|), |z|))
  unsigned outside_the_list = 0;     // nodes not allocated under the list
  const void *list = nullptr;

  static bool under(const void *node, const void *list) {
    for (const void *p = ralloc_parent(node); p != nullptr; p = ralloc_parent(p)) {
      if (p == list)
        return true;
    }
    return false;
  }

  static void count(ir_instruction *ir, void *data) {
    auto *c = static_cast<ir_census *>(data);
    if (!under(ir, c->list))
      c->outside_the_list++;
    if (ir->as_if() != nullptr)
      c->ifs++;
    if (ir->as_return() != nullptr)
      c->returns++;
    if (ir->class_tag == ir_type_texture && static_cast<ir_texture *>(ir)->proj_divisor != nullptr)
      c->projections++;
    if (ir_dereference_array *a = ir->as_dereference_array(); a != nullptr && a->array_index->as_constant() == nullptr)
      c->variable_indices++;
    ir_expression *expr = ir->as_expression();
    if (expr == nullptr)
      return;
    for (unsigned i = 0; i < expr->get_num_operands(); i++) {
      if (expr->operands[i]->type->is_vector())
        c->vector_operands++;
    }
    switch (expr->operation) {
    case ir_binop_sub:
    case ir_binop_div:
    case ir_unop_exp:
    case ir_unop_log:
    case ir_binop_mod:
    case ir_unop_noise:
    case ir_quadop_vector: c->lowered_operations++; break;
    case ir_binop_pow: c->pow++; break;
    case ir_unop_rcp: {
      ir_expression *max = expr->operands[0]->as_expression();
      if (max != nullptr && max->operation == ir_binop_max && max->operands[0]->as_expression() != nullptr &&
          max->operands[0]->as_expression()->operation == ir_binop_max)
        c->cube_normalisations++;
      break;
    }
    default: break;
    }
  }

  explicit ir_census(exec_list *ir) : list(ir) {
    for (ir_instruction *node : ir->items<ir_instruction>())
      visit_with_callback(node, count, this);
  }
};

TEST_P(ShaderHooks, NewRecordsAreTheBackendsOwn) {
  gl_shader *sh = brw_fs_new_shader(ctx, 7, GL_FRAGMENT_SHADER);
  ASSERT_NE(sh, nullptr);
  EXPECT_EQ(sh->Type, GLenum(GL_FRAGMENT_SHADER));
  EXPECT_EQ(sh->Name, 7u);
  EXPECT_EQ(sh->RefCount, 1);
  EXPECT_FALSE(sh->CompileStatus);
  EXPECT_EQ(reinterpret_cast<brw_glsl_shader_record *>(sh)->lowered_ir, nullptr);
  EXPECT_EQ(ralloc_parent(sh), nullptr);
  ctx->Driver.DeleteShader(ctx, sh);

  // Any type value is taken.
  sh = brw_fs_new_shader(ctx, 8, 0x1234);
  ASSERT_NE(sh, nullptr);
  EXPECT_EQ(sh->Type, 0x1234u);
  ctx->Driver.DeleteShader(ctx, sh);

  gl_shader_program *prog = brw_fs_new_shader_program(ctx, 9);
  ASSERT_NE(prog, nullptr);
  EXPECT_EQ(prog->Type, VORN_SHADER_PROGRAM_TYPE);
  EXPECT_EQ(prog->Name, 9u);
  EXPECT_EQ(prog->RefCount, 1);
  EXPECT_NE(prog->Attributes, nullptr);
  EXPECT_EQ(prog->Geom.InputType, GLenum(GL_TRIANGLES));
  EXPECT_EQ(prog->Geom.OutputType, GLenum(GL_TRIANGLE_STRIP));
  EXPECT_EQ(ralloc_parent(prog), nullptr);
  ctx->Driver.DeleteProgramObject(ctx, prog);
}

TEST_P(ShaderHooks, CompileGoesThroughTheIrPath) {
  gl_shader *sh = compile(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(1.0); }");
  EXPECT_TRUE(sh->CompileStatus);
  EXPECT_TRUE(brw_fs_compile_shader(ctx, sh));
  ctx->Driver.DeleteShader(ctx, sh);
}

// Everything the link-time lowering removes, in one shader.
const char *const kEveryLowering =
    "uniform samplerCube cube; uniform sampler2D flat; uniform vec4 k[4]; uniform int n; uniform mat2 m;\n"
    "varying vec4 v; varying vec3 d;\n"
    "float f(float x) { if (x > 1.0) return x * 2.0; return x; }\n"
    "void main() {\n"
    "  vec4 c = textureCube(cube, d) + texture2DProj(flat, v.xyz);\n"
    "  vec4 a = k[n] - v / v.w; a.y = exp(a.x) + log(a.z) + mod(a.w, 0.75) + pow(a.x, a.y) + noise1(a.z);\n"
    "  vec2 w = m * v.xy; a[n] = w.x + f(w.y);\n"
    "  if (dot(a, v) > 0.5) { gl_FragColor = a; return; }\n"
    "  gl_FragColor = c * vec4(a.xy, d.z, 1.0);\n"
    "}\n";

TEST_P(ShaderHooks, LinkKeepsTheLoweredFragmentIr) {
  gl_shader_program *prog = link_pair(kEveryLowering);
  ASSERT_TRUE(prog->LinkStatus) << prog->InfoLog;
  EXPECT_NE(prog->FragmentProgram, nullptr);
  EXPECT_NE(prog->VertexProgram, nullptr);
  brw_glsl_shader_record *fs = linked_fragment(prog);
  ASSERT_NE(fs->lowered_ir, nullptr);
  EXPECT_EQ(ralloc_parent(fs->lowered_ir), fs);
  EXPECT_EQ(reinterpret_cast<brw_glsl_shader_record *>(prog->_LinkedShaders[VORN_STAGE_VERTEX])->lowered_ir, nullptr);
  check_ir_tree(fs->lowered_ir);

  const ir_census census(fs->lowered_ir);
  const std::string ir = printed(fs->lowered_ir);
  EXPECT_EQ(census.outside_the_list, 0u) << ir;
  EXPECT_EQ(census.vector_operands, 0u) << ir;
  EXPECT_EQ(census.lowered_operations, 0u) << ir;
  EXPECT_GE(census.pow, 1u) << ir;
  EXPECT_EQ(census.projections, 0u) << ir;
  EXPECT_EQ(census.variable_indices, 0u) << ir;
  EXPECT_EQ(census.returns, 0u) << ir;
  EXPECT_EQ(census.cube_normalisations, 1u) << ir;
}

// A small shader's whole lowered IR: one scalar expression per channel.
TEST_P(ShaderHooks, LoweredIrOfASmallShader) {
  gl_shader_program *prog = link_pair("varying vec4 v; void main() { gl_FragColor = v * 2.0 - v.wzyx; }");
  ASSERT_TRUE(prog->LinkStatus) << prog->InfoLog;
  // The swizzled operand is read in place, channel by channel.
#define CHANNEL(c, swizzled)                                                                                      \
  "(assign (constant bool (1)) (" #c ") (var_ref gl_FragColor) (expression float + (expression float * (swiz " #c \
  " (var_ref v)) (constant float (2.000000))) (expression float neg (swiz " #swizzled " (var_ref v)))))"
  EXPECT_EQ(squeezed(printed(linked_fragment(prog)->lowered_ir)),
            "((declare (in) vec4 v) (declare (out) vec4 gl_FragColor) (function main (signature void (parameters) "
            "(" CHANNEL(x, w) " " CHANNEL(y, z) " " CHANNEL(z, y) " " CHANNEL(w, x) "))))");
#undef CHANNEL
}

// The lowered IR, its inputs given values, computes what the shader says.
TEST_P(ShaderHooks, LoweredIrComputesTheShadersResult) {
  gl_shader_program *prog = link_pair(
      "varying vec4 v; uniform float u;\n"
      "void main() { vec4 t = v; float s = 0.0;\n"
      "  for (int i = 0; i < 4; i++) { if (t[i] > 2.5) break; s += t[i]; }\n"
      "  gl_FragColor = vec4(dot(v, v), v.x - v.y, v.z / 2.0, mod(v.w, 0.75)) + vec4(s, 0.0, 0.0, 0.0); }");
  ASSERT_TRUE(prog->LinkStatus) << prog->InfoLog;
  exec_list *ir = linked_fragment(prog)->lowered_ir;
  ASSERT_NE(ir, nullptr);
  ir_constant_data v = {};
  const float inputs[4] = {0.5f, 2.0f, 3.0f, 1.25f};
  for (unsigned c = 0; c < 4; c++)
    v.f[c] = inputs[c];
  for (ir_instruction *node : ir->items<ir_instruction>()) {
    ir_variable *var = node->as_variable();
    if (var != nullptr && strcmp(var->name, "v") == 0) {
      var->const_value = new (ir) ir_constant(var->type, &v);
    }
  }
  ir_interpreter run;
  ASSERT_TRUE(run.run_main(ir)) << run.error << "\n" << printed(ir);
  const ir_constant *color = run.value_named("gl_FragColor");
  ASSERT_NE(color, nullptr);
  const float want[4] = {0.25f + 4.0f + 9.0f + 1.5625f + 2.5f, -1.5f, 1.5f, 0.5f};
  for (unsigned c = 0; c < 4; c++)
    EXPECT_FLOAT_EQ(color->component_as_float(c), want[c]) << c << "\n" << printed(ir);
}

// Lowering a division adds a level to its divisor: a chain of divisions
// nested in their divisors doubles in height, and the lowered IR is cut
// back to the height the code generators walk.
TEST_P(ShaderHooks, LoweredTreesStayWithinTheGeneratorsHeight) {
  std::string chain = "v.x";
  for (int i = 0; i < 40; i++)
    chain = "(v." + std::string(1, "yzw"[i % 3]) + " / " + chain + ")";
  gl_shader_program *prog = link_pair("varying vec4 v; void main() { gl_FragColor = vec4(" + chain + "); }");
  ASSERT_TRUE(prog->LinkStatus) << prog->InfoLog;
  exec_list *ir = linked_fragment(prog)->lowered_ir;
  unsigned highest = 0;
  for (ir_instruction *node : ir->items<ir_instruction>()) {
    visit_with_callback(
        node,
        [](ir_instruction *n, void *data) {
          if (ir_assignment *a = n->as_assignment())
            *static_cast<unsigned *>(data) = std::max(*static_cast<unsigned *>(data), ir_tree_height(a->rhs));
        },
        &highest);
  }
  EXPECT_GT(highest, 40u);
  EXPECT_LE(highest, MAX_EXPRESSION_HEIGHT) << printed(ir);
}

// Seventeen ifs nested: before generation 6 the deepest becomes conditional
// assignments.
TEST_P(ShaderHooks, DeepIfsBecomeConditionalAssignmentsBeforeGeneration6) {
  std::string body = "gl_FragColor = v;";
  for (int depth = 16; depth >= 0; depth--)
    body =
        "if (v.x > " + std::to_string(depth) + ".5) { gl_FragColor.y = " + std::to_string(depth) + ".0; " + body + " }";
  gl_shader_program *prog = link_pair("varying vec4 v; void main() { gl_FragColor = vec4(0.0); " + body + " }");
  ASSERT_TRUE(prog->LinkStatus) << prog->InfoLog;
  const ir_census census(linked_fragment(prog)->lowered_ir);
  EXPECT_EQ(census.ifs, gen() <= 5 ? 16u : 17u);
}

TEST_P(ShaderHooks, ProgramWithoutFragmentShaderSkipsTheLowering) {
  gl_shader_program *prog = link({compile(GL_VERTEX_SHADER, kVertexShader)});
  ASSERT_TRUE(prog->LinkStatus) << prog->InfoLog;
  EXPECT_EQ(prog->_LinkedShaders[VORN_STAGE_FRAGMENT], nullptr);
  EXPECT_EQ(reinterpret_cast<brw_glsl_shader_record *>(prog->_LinkedShaders[VORN_STAGE_VERTEX])->lowered_ir, nullptr);
  EXPECT_NE(prog->VertexProgram, nullptr);
}

unsigned released_lists = 0;
void count_release(void *) { released_lists++; }

TEST_P(ShaderHooks, RelinkReplacesTheLoweredIr) {
  gl_shader_program *prog = link_pair("varying vec4 v; void main() { gl_FragColor = v * 2.0; }");
  ASSERT_TRUE(prog->LinkStatus) << prog->InfoLog;
  brw_glsl_shader_record *fs = linked_fragment(prog);
  ASSERT_NE(fs->lowered_ir, nullptr);
  released_lists = 0;
  ralloc_attach_destructor(fs->lowered_ir, count_release);

  // The hook again on the same linked shader: the old list goes first.
  EXPECT_TRUE(brw_fs_link_shader(ctx, prog));
  EXPECT_EQ(released_lists, 1u);
  ASSERT_NE(fs->lowered_ir, nullptr);
  EXPECT_FALSE(fs->lowered_ir->is_empty());
  ralloc_attach_destructor(fs->lowered_ir, count_release);

  // A relink makes a new linked shader; the old one takes its list along.
  _vorn_link_glsl_program(ctx, prog);
  ASSERT_TRUE(prog->LinkStatus) << prog->InfoLog;
  EXPECT_EQ(released_lists, 2u);
  ASSERT_NE(linked_fragment(prog)->lowered_ir, nullptr);
}

GLboolean refuse_program(gl_context *, GLenum, gl_program *) { return GL_FALSE; }

TEST_P(ShaderHooks, ProgramRefusedByTheDriverFailsTheLink) {
  ctx->Driver.ProgramStringNotify = refuse_program;
  gl_shader_program *prog = link_pair("varying vec4 v; void main() { gl_FragColor = v; }");
  EXPECT_FALSE(prog->LinkStatus);
  // The hook's own answer, on the linked shaders the failed link left.
  ASSERT_NE(prog->_LinkedShaders[VORN_STAGE_FRAGMENT], nullptr);
  prog->LinkStatus = 1;
  EXPECT_FALSE(brw_fs_link_shader(ctx, prog));
  EXPECT_NE(linked_fragment(prog)->lowered_ir, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Chips, ShaderHooks, ::testing::ValuesIn(kBrwChips), brw_chip_name);

}  // namespace
}  // namespace brw_test
