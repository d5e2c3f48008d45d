// Every vertex shader the compiler's and the driver's tests feed the front
// end goes through the link's translation to a program and the VS compiler
// on every chip: the shaders are harvested from the test sources at run
// time (see shader_corpus.h), each one the front end accepts is linked
// (with a fragment shader reading its varyings where it writes any), the
// program must compile, run to its end of thread on the executor and
// leave in the VUE what the program interpreter computes for the same
// inputs and uniforms.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <set>

#include "dri/hx40/brw_shader.h"
#include "dri_hx40/shader_corpus.h"
#include "dri_hx40/vs_test_util.h"

namespace vs_corpus_test {
namespace {

using shader_corpus::corpus;
using shader_corpus::corpus_shader;
using shader_corpus::try_compile;
using vs_test::vec4;

// A fragment shader of the vertex shader's version that reads every
// varying the vertex shader writes.
std::string fragment_shader_for(const gl_shader *vertex) {
  const unsigned version = vertex->Version;
  std::string decls, body;
  shader_corpus::matching_varyings(
      vertex, ir_var_out, version >= 130 ? "in" : "varying",
      [](const std::string &element, const glsl_type *type) {
        const std::string first = type->is_matrix() ? element + "[0][0]" : type->is_vector() ? element + ".x" : element;
        return "corpus_sum += float(" + first + ")";
      },
      &decls, &body);
  if (decls.empty())
    return "";
  return "#version " + std::to_string(version) + "\n" + (version == 100 ? "precision mediump float;\n" : "") + decls +
         "void main() {\n  float corpus_sum = 0.0;\n" + body + "  gl_FragColor = vec4(corpus_sum);\n}\n";
}

// Attribute a of vertex v: distinct per attribute, channel and vertex,
// positive (the logarithms and roots stay defined) and below 2.
std::array<std::array<vec4, 32>, 2> corpus_inputs() {
  std::array<std::array<vec4, 32>, 2> in{};
  for (unsigned v = 0; v < 2; v++)
    for (unsigned a = 0; a < 32; a++)
      for (unsigned k = 0; k < 4; k++)
        in[v][a][k] = 0.125f + float((a * 4 + k) % 13) / 8.0f + (v ? 0.0625f : 0.0f);
  return in;
}

// Every uniform and state value of the program, of the same kind.
void fill_uniforms(gl_program *prog) {
  const prog_param_list *params = prog->Parameters;
  for (uint32_t p = 0; params && p < params->NumParameters; p++) {
    const prog_reg_file file = params->Parameters[p].File;
    if (file != PROGRAM_UNIFORM && file != PROGRAM_STATE_VAR)
      continue;
    for (unsigned k = 0; k < 4; k++)
      params->ParameterValues[p][k] = 0.25f + float((p * 4 + k) % 7) / 4.0f;
  }
}

// The key of a plain draw, and one that adds what a key can add to the
// VUE: user clip planes, the back colours and the edge flag.
std::array<brw_vs_program_key, 2> keys(const brw_context_record *brw, const gl_program *prog) {
  brw_vs_program_key plain;
  brw_vs_build_key(brw, prog, &plain);
  brw_vs_program_key more = plain;
  more.user_clip_planes = 2;
  more.two_sided_lighting = 1;
  more.edge_flag_output = 1;
  return {plain, more};
}
constexpr float kPlanes[6][4] = {{1, 0, 0, 0.5f}, {0, -1, 0, 2}};

class VsCorpusTest : public vs_test::VsTest {
 protected:
  void TearDown() override {
    shader_corpus::release_programs(ctx, shader_programs);
    VsTest::TearDown();
  }

  // The program linked from the vertex shader with the fragment shader
  // made for it, or alone where that link fails (a varying declared but
  // never written cannot be read) and the API allows a vertex shader
  // alone; null where no link succeeds. Takes over the shader's reference.
  gl_shader_program *link(gl_shader *vertex) {
    const bool es = vertex->Version == 100;
    const std::string fragment_text = fragment_shader_for(vertex);
    if (fragment_text.empty() && !es)
      return checked(shader_corpus::link_program(ctx, shader_programs, {vertex}));
    std::string log;
    gl_shader *fragment =
        try_compile(ctx, GL_FRAGMENT_SHADER, fragment_text.empty() ? kNoVaryings : fragment_text, &log);
    if (!fragment) {
      _vorn_reference_shader(ctx, &vertex, nullptr);
      ADD_FAILURE() << "the fragment shader made for it does not compile:\n" << fragment_text << log;
      return nullptr;
    }
    gl_shader *again = nullptr;
    if (!es)
      _vorn_reference_shader(ctx, &again, vertex);
    gl_shader_program *prog = checked(shader_corpus::link_program(ctx, shader_programs, {vertex, fragment}));
    if (prog || !again) {
      _vorn_reference_shader(ctx, &again, nullptr);
      return prog;
    }
    return checked(shader_corpus::link_program(ctx, shader_programs, {again}));
  }
  static gl_shader_program *checked(gl_shader_program *prog) { return prog->LinkStatus ? prog : nullptr; }

  static constexpr const char *kNoVaryings =
      "#version 100\nprecision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n";

  std::vector<gl_shader_program *> shader_programs;
};

TEST_P(VsCorpusTest, EveryTestShaderCompilesRunsAndMatchesTheInterpreter) {
  ASSERT_NE(std::getenv("VORN_SOURCE_DIR"), nullptr);
  ASSERT_EQ(ctx->Driver.LinkProgram, brw_fs_link_shader);
  const auto inputs = corpus_inputs();
  std::set<std::string> files_with_shaders;
  unsigned compared = 0;
  for (const corpus_shader &s : corpus()) {
    gl_shader *vertex = try_compile(ctx, GL_VERTEX_SHADER, s.text);
    if (!vertex)
      continue;  // not a vertex shader, or one the front end must refuse
    SCOPED_TRACE(s.where + "\n" + s.text);
    gl_shader_program *linked = link(vertex);
    if (!linked)
      continue;  // one of several shaders of a program (a function defined elsewhere)
    files_with_shaders.insert(s.where.substr(0, s.where.find(':')));
    gl_program *prog = linked->VertexProgram;
    ASSERT_NE(prog, nullptr);
    fill_uniforms(prog);
    const bool ends = !shader_corpus::never_ends(linked->_LinkedShaders[VORN_STAGE_VERTEX]->ir);
    for (const brw_vs_program_key &key : keys(brw, prog)) {
      SCOPED_TRACE(key.user_clip_planes ? "with clip planes, two-sided lighting and edge flags" : "plain key");
      // Nothing reported either: an unsupported opcode is dropped with a
      // message only.
      ::testing::internal::CaptureStderr();
      const bool compiled = compile(prog, key);
      const std::string problems = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(problems, "");
      if (!compiled) {
        ADD_FAILURE() << "the VS compiler refused it";
        continue;
      }
      EXPECT_LE(c->prog_data.grf_count, 128u);
      if (!ends || !run(inputs, kPlanes))
        continue;
      expect_matches_reference(prog, inputs, 1e-4f);
      compared++;
    }
  }
  // The harvest reached the shaders of the front end's, the linker's and the
  // driver's tests.
  for (const char *file : {"tests/glsl/linker_test.cpp", "tests/glsl/ir_to_vorn_test.cpp",
                           "tests/main/shaderapi_test.cpp", "tools/render/scenes.cpp"})
    EXPECT_TRUE(files_with_shaders.count(file)) << file;
  EXPECT_GE(compared, 60u);  // two keys each
}

// The translation hands the VS compiler ifs on condition codes: each
// vertex takes the branch its own condition picks.
TEST_P(VsCorpusTest, AnIfTakesTheBranchOfEachVertex) {
  gl_shader *vertex = try_compile(ctx, GL_VERTEX_SHADER,
                                  "varying vec4 v;\n"
                                  "void main() {\n"
                                  "  gl_Position = gl_Vertex;\n"
                                  "  if (gl_Vertex.x > 1.0) v = gl_Vertex.yyyy; else v = gl_Vertex.zzzz;\n"
                                  "}\n");
  ASSERT_NE(vertex, nullptr);
  gl_shader_program *linked = link(vertex);
  ASSERT_NE(linked, nullptr);
  gl_program *prog = linked->VertexProgram;
  const prog_insn *if_insn = std::find_if(prog->Instructions, prog->Instructions + prog->NumInstructions,
                                          [](const prog_insn &i) { return i.Opcode == OPCODE_IF; });
  ASSERT_NE(if_insn, prog->Instructions + prog->NumInstructions);
  EXPECT_EQ(if_insn->DstReg.CondMask, unsigned(COND_NE));
  brw_vs_program_key key;
  brw_vs_build_key(brw, prog, &key);
  ASSERT_TRUE(compile(prog, key));
  const auto data = vs_test::inputs({{2, 3, 4, 1}}, {{0.5f, 3, 4, 1}});
  ASSERT_TRUE(run(data));
  const unsigned v_output = unsigned(std::countr_zero(prog->OutputsWritten & ~uint64_t(1)));
  ASSERT_GT(v_output, VERT_RESULT_EDGE);
  const int slot = vs_test::vue_slots(gen(), 0, c->prog_data.outputs_written)[v_output];
  EXPECT_EQ(m->vue(0)[slot], (vec4{3, 3, 3, 3}));
  EXPECT_EQ(m->vue(1)[slot], (vec4{4, 4, 4, 4}));
  expect_matches_reference(prog, data);
}

INSTANTIATE_TEST_SUITE_P(Chips, VsCorpusTest, ::testing::ValuesIn(brw_test::kBrwChips), brw_test::brw_chip_name);

}  // namespace
}  // namespace vs_corpus_test
