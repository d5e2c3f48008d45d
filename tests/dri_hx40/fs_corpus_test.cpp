// Every fragment shader the compiler's and the driver's tests feed the
// front end goes through the GLSL fragment backend on every chip: the
// shaders are harvested from the test sources at run time (C++ string
// literals holding a main, and the parser fuzzer's seed files), each one the
// front end accepts is linked with a vertex shader that writes what it reads,
// and the backend must compile it at width 8 unless it uses a construct it
// hands to the fragment-program compiler.
#include <cstdlib>
#include <cstring>
#include <set>

#include "fs_run_fixture.h"
#include "shader_corpus.h"

namespace fs_corpus_test {
namespace {

using shader_corpus::corpus;
using shader_corpus::corpus_shader;
using shader_corpus::try_compile;

// A vertex shader of the fragment shader's version that writes every
// varying the fragment shader declares and the built-in ones it may read.
std::string vertex_shader_for(const gl_shader *fragment) {
  const unsigned version = fragment->Version;
  const bool es = version == 100;
  std::string decls, body;
  shader_corpus::matching_varyings(
      fragment, ir_var_in, version >= 130 ? "out" : "varying",
      [](const std::string &element, const glsl_type *type) { return element + " = " + type->name + "(0.5)"; }, &decls,
      &body);
  if (!es) {
    body +=
        "  gl_FrontColor = vec4(0.25); gl_BackColor = vec4(0.75);\n"
        "  gl_FrontSecondaryColor = vec4(0.5); gl_BackSecondaryColor = vec4(0.5);\n"
        "  gl_FogFragCoord = 1.0;\n";
    for (unsigned k = 0; k < 8; k++)
      body += "  gl_TexCoord[" + std::to_string(k) + "] = vec4(" + std::to_string(k) + ".0);\n";
  }
  return "#version " + std::to_string(version) + "\n" + (version >= 130 ? "in" : "attribute") +
         " vec4 corpus_position;\n" + decls + "void main() {\n  gl_Position = corpus_position;\n" + body + "}\n";
}

// What the backend leaves to the fragment-program compiler: lookups with
// explicit gradients, texel fetches, and three shapes of the software-path
// GLSL tests: a temporary array of matrices indexed by variables, a 7x7
// convolution of texture reads in nested loops, and an array of 260 ints
// (more registers than the backend holds without spilling).
bool may_fall_back(const std::string &text) {
  return text.find("texelFetch") != std::string::npos || text.find("Grad") != std::string::npos ||
         text.find("mat2 t[2];") != std::string::npos ||
         text.find("for (int x = -3; x <= 3; x++)") != std::string::npos ||
         text.find("int a[260];") != std::string::npos;
}

bool never_ends(const gl_shader_program *prog) {
  auto *shader = reinterpret_cast<brw_glsl_shader_record *>(prog->_LinkedShaders[VORN_STAGE_FRAGMENT]);
  return shader_corpus::never_ends(shader->lowered_ir);
}

using FsCorpusTest = fs_run_test::FsRunTest;

TEST_P(FsCorpusTest, EveryTestShaderCompilesAtWidth8AndRuns) {
  ASSERT_NE(std::getenv("VORN_SOURCE_DIR"), nullptr);
  eu_exec::callbacks hooks;
  hooks.sample = [](const eu_exec::sample_request &, eu_exec::texel_result &texels) {
    for (auto &channel : texels)
      channel.fill(0.5f);
    return true;
  };
  hooks.constant_read = [](unsigned, uint64_t, void *out, unsigned size) {
    std::memset(out, 0, size);
    return true;
  };
  std::set<std::string> files_with_shaders;
  for (const corpus_shader &s : corpus()) {
    gl_shader *fragment = try_compile(ctx, GL_FRAGMENT_SHADER, s.text);
    if (!fragment)
      continue;  // not a fragment shader, or one the front end must refuse
    SCOPED_TRACE(s.where + "\n" + s.text);
    const std::string vertex_text = vertex_shader_for(fragment);
    std::string log;
    gl_shader *vertex = try_compile(ctx, GL_VERTEX_SHADER, vertex_text, &log);
    if (!vertex) {
      _vorn_reference_shader(ctx, &fragment, nullptr);
      ADD_FAILURE() << "the vertex shader made for it does not compile:\n" << vertex_text << log;
      continue;
    }
    gl_shader_program *prog = shader_corpus::link_program(ctx, programs, {vertex, fragment});
    if (!prog->LinkStatus)
      continue;  // one of several shaders of a program (a function defined elsewhere)
    files_with_shaders.insert(s.where.substr(0, s.where.find(':')));
    c = prepare(prog);
    c->compile_width = 16;
    const bool compiled = brw_fs_compile(brw, c);
    if (!compiled && may_fall_back(s.text))
      continue;
    EXPECT_TRUE(compiled) << "fell back to the fragment-program compiler";
    EXPECT_EQ(c->compile_width, 8u);
    EXPECT_LE(c->prog_data.grf_count, 128u);
    // And the code runs to its render-target write: every texture answers
    // grey, every pulled constant reads 0.
    if (compiled && !never_ends(prog))
      run_compiled(nullptr, hooks);
    ctx->Shader.CurrentFragmentProgram = nullptr;
  }
  // The harvest reached the shaders of the front end's, the linker's and the
  // backend's tests.
  for (const char *file : {"tests/glsl/linker_test.cpp", "tests/glsl/ir_to_vorn_test.cpp",
                           "tests/dri_hx40/fs_visit_test.cpp", "tools/render/scenes.cpp"})
    EXPECT_TRUE(files_with_shaders.count(file)) << file;
}

INSTANTIATE_TEST_SUITE_P(Chips, FsCorpusTest, ::testing::ValuesIn(brw_test::kBrwChips), brw_test::brw_chip_name);

}  // namespace
}  // namespace fs_corpus_test
