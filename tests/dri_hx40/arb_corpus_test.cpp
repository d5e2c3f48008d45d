// Every ARB and NV assembly program of the tests goes through the parsers
// and the VS or WM compiler on every chip: the texts are harvested from the
// test sources at run time (see shader_corpus.h), each one the parser and
// the driver accept is compiled with nothing reported, run on the executor
// and compared with the program interpreter for fixed inputs, locals and
// environment parameters.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "dri_hx40/shader_corpus.h"
#include "dri_hx40/vs_test_util.h"
#include "dri_hx40/wm_test_util.h"
#include "program/arbprogparse.h"
#include "program/nvfragparse.h"
#include "program/nvvertparse.h"
#include "program/prog_statevars.h"

namespace arb_corpus_test {
namespace {

using shader_corpus::corpus_shader;
using vs_test::vec4;

using parse_fn = void (*)(gl_context *, GLenum, const GLubyte *, GLsizei, gl_program *);

// How a loader takes a text of each header: its target and parser, and the
// extension the API asks for (the driver offers no NV fragment programs:
// the API refuses those).
struct assembly_kind {
  const char *header;
  GLenum target;
  parse_fn parse;
  bool vertex;
  uint8_t gl_extension_flags::*extension;
};
const assembly_kind kKinds[] = {
    {"!!ARBvp1.0", GL_VERTEX_PROGRAM_ARB, _vorn_parse_arb_vertex_program_text, true,
     &gl_extension_flags::ARB_vertex_program},
    {"!!VP1.0", GL_VERTEX_PROGRAM_NV, _vorn_parse_nv_vertex_program, true, &gl_extension_flags::NV_vertex_program},
    {"!!VP1.1", GL_VERTEX_PROGRAM_NV, _vorn_parse_nv_vertex_program, true, &gl_extension_flags::NV_vertex_program1_1},
    {"!!ARBfp1.0", GL_FRAGMENT_PROGRAM_ARB, _vorn_parse_arb_fragment_program_text, false,
     &gl_extension_flags::ARB_fragment_program},
    {"!!FP1.0", GL_FRAGMENT_PROGRAM_NV, _vorn_parse_nv_fragment_program, false,
     &gl_extension_flags::NV_fragment_program},
};

const assembly_kind &kind_of(const std::string &text) {
  for (const assembly_kind &k : kKinds)
    if (text.rfind(k.header, 0) == 0)
      return k;
  std::abort();  // the harvest keeps only these headers
}

// Distinct, positive values below 2 for every local and environment
// parameter, so a wrong index shows.
void fill_parameters(gl_context *ctx, gl_program *prog, float env[][4]) {
  for (unsigned p = 0; p < MAX_PROGRAM_ENV_PARAMS; p++)
    for (unsigned k = 0; k < 4; k++)
      env[p][k] = 0.25f + float((p * 4 + k) % 11) / 8.0f;
  for (unsigned p = 0; p < MAX_PROGRAM_LOCAL_PARAMS; p++)
    for (unsigned k = 0; k < 4; k++)
      prog->LocalParams[p][k] = 0.375f + float((p * 4 + k) % 7) / 5.0f;
  if (prog->Parameters)
    _vorn_refresh_state_parameters(ctx, prog->Parameters);
}

// The program the loader makes of the text on the context, or null where
// the parser, the extensions or the driver refuse it.
gl_program *load(gl_context *ctx, const corpus_shader &s, const assembly_kind &kind) {
  if (!(ctx->Extensions.*kind.extension))
    return nullptr;
  gl_program *prog = ctx->Driver.NewProgram(ctx, kind.target, 1);
  ctx->Program.ErrorPos = -1;
  kind.parse(ctx, kind.target, reinterpret_cast<const GLubyte *>(s.text.data()), GLsizei(s.text.size()), prog);
  const bool parsed = ctx->Program.ErrorPos == -1 && prog->NumInstructions > 0;
  ctx->ErrorValue = GL_NO_ERROR;
  if (!parsed || (ctx->Driver.ProgramStringNotify && !ctx->Driver.ProgramStringNotify(ctx, kind.target, prog))) {
    _vorn_reference_program(ctx, &prog, nullptr);
    return nullptr;
  }
  return prog;
}

std::string file_of(const corpus_shader &s) { return s.where.substr(0, s.where.find(':')); }

// Every harvested program the file names must have been reached.
void expect_reached(const std::set<std::string> &files, std::initializer_list<const char *> names) {
  for (const char *file : names)
    EXPECT_TRUE(files.count(file)) << file;
}

class ArbVertexCorpusTest : public vs_test::VsTest {};

TEST_P(ArbVertexCorpusTest, EveryTestVertexProgramCompilesRunsAndMatchesTheInterpreter) {
  ASSERT_NE(std::getenv("VORN_SOURCE_DIR"), nullptr);
  std::array<std::array<vec4, 32>, 2> inputs{};
  for (unsigned v = 0; v < 2; v++)
    for (unsigned a = 0; a < 32; a++)
      for (unsigned k = 0; k < 4; k++)
        inputs[v][a][k] = 0.125f + float((a * 4 + k) % 13) / 8.0f + (v ? 0.0625f : 0.0f);
  // A relative address past the parameters reads zero, as the buffer
  // surface's bounds check answers it and the interpreter (and the NV
  // programs' rules) have it; ARB programs leave it undefined.
  const gl_program *current = nullptr;
  hooks.constant_read = [&current](unsigned, uint64_t offset, void *out, unsigned size) {
    const prog_param_list *params = current->Parameters;
    const uint64_t bytes = params ? uint64_t(params->NumParameters) * 16 : 0;
    if (offset + size <= bytes)
      std::memcpy(out, reinterpret_cast<const uint8_t *>(params->ParameterValues) + offset, size);
    else
      std::memset(out, 0, size);
    return true;
  };
  std::set<std::string> files;
  unsigned compared = 0;
  for (const corpus_shader &s : shader_corpus::assembly_corpus()) {
    const assembly_kind &kind = kind_of(s.text);
    if (!kind.vertex)
      continue;
    gl_program *prog = load(ctx, s, kind);
    if (!prog)
      continue;
    programs_.push_back(prog);
    current = prog;
    SCOPED_TRACE(s.where + "\n" + s.text);
    files.insert(file_of(s));
    fill_parameters(ctx, prog, ctx->VertexProgram.Parameters);
    brw_vs_program_key key;
    brw_vs_build_key(brw, prog, &key);
    ::testing::internal::CaptureStderr();
    const bool compiled = compile(prog, key);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    if (!compiled) {
      ADD_FAILURE() << "the VS compiler refused it";
      continue;
    }
    EXPECT_LE(c->prog_data.grf_count, 128u);
    if (!run(inputs))
      continue;
    expect_matches_reference(prog, inputs, 1e-4f);
    compared++;
  }
  expect_reached(files, {"tests/program/arb_parse_test.cpp", "tests/program/nv_vertex_parse_test.cpp",
                         "fuzz/corpus/arb_parse/vertex_transform"});
  EXPECT_GE(compared, 20u);
}

class ArbFragmentCorpusTest : public wm_test::WmTest {};

TEST_P(ArbFragmentCorpusTest, EveryTestFragmentProgramCompilesRunsAndMatchesTheInterpreter) {
  ASSERT_NE(std::getenv("VORN_SOURCE_DIR"), nullptr);
  gl_context *ctx = this->ctx();
  std::set<std::string> files;
  unsigned compared = 0;
  for (const corpus_shader &s : shader_corpus::assembly_corpus()) {
    const assembly_kind &kind = kind_of(s.text);
    if (kind.vertex)
      continue;
    gl_program *prog = load(ctx, s, kind);
    if (!prog)
      continue;
    programs_.push_back(prog);
    SCOPED_TRACE(s.where + "\n" + s.text);
    files.insert(file_of(s));
    fill_parameters(ctx, prog, ctx->FragmentProgram.Parameters);
    // The units sample the textures of their targets, a shadow target's
    // with its compare enabled.
    brw_wm_program_key key = key_for(prog);
    key.shadow_sampler_mask = prog->ShadowSamplers;
    for (uint32_t n = 0; n < prog->NumInstructions; n++) {
      const prog_insn &i = prog->Instructions[n];
      if (_vorn_is_texture_opcode(prog_opcode(i.Opcode))) {
        cube_units_ |= uint32_t(i.TexSrcTarget == TEXTURE_CUBE_INDEX) << i.TexSrcUnit;
        rect_units_ |= uint32_t(i.TexSrcTarget == TEXTURE_RECT_INDEX) << i.TexSrcUnit;
      }
    }
    ::testing::internal::CaptureStderr();
    run_and_compare(prog, key, 1e-4f);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    cube_units_ = rect_units_ = 0;
    compared++;
  }
  expect_reached(files, {"tests/program/arb_parse_test.cpp", "tests/dri_hx40/wm_push_params_test.cpp",
                         "fuzz/corpus/arb_parse/fragment_texture"});
  EXPECT_GE(compared, 12u);
}

INSTANTIATE_TEST_SUITE_P(Chips, ArbVertexCorpusTest, ::testing::ValuesIn(brw_test::kBrwChips), brw_test::brw_chip_name);
INSTANTIATE_TEST_SUITE_P(Chips, ArbFragmentCorpusTest, ::testing::ValuesIn(brw_test::kBrwChips),
                         brw_test::brw_chip_name);

}  // namespace
}  // namespace arb_corpus_test
