// The batch interpreter over a lighting-like vertex program (dot products,
// RSQ, LIT, MAD, XPD, DST, EX2, LG2, SGE) on 4096 vertices, 64
// lanes a run, and the per-element interpreter on the same vertices;
// "x_memcpy" is the speed relative to copying the vertex inputs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_context.h"
#include "bench_memcpy_ratio.h"
#include "main/mtypes.h"
#include "program/arbprogparse.h"
#include "program/prog_execute.h"
#include "program/prog_parameter.h"
#include "program/prog_statevars.h"
#include "program/program.h"

namespace {

// Runs one ARB vertex program over the same vertices through two interpreters. A shared fixture
// parses the program, fills its parameters and generates positions and normals once; each
// benchmark then brings its own zeroed machine. The batch path prepares the program once and reads
// the arrays in place, while the per-element path copies each vertex into the machine before
// executing. The count must stay a multiple of PROG_BATCH_LANES, because each batch run asks for a
// full set of lanes.
constexpr uint32_t kVertices = 4096;

const char kProgram[] =
    "!!ARBvp1.0\n"
    "PARAM mvp[4] = { state.matrix.mvp };\n"
    "TEMP r0, r1, r2;\n"
    "DP4 result.position.x, mvp[0], vertex.position;\n"
    "DP4 result.position.y, mvp[1], vertex.position;\n"
    "DP4 result.position.z, mvp[2], vertex.position;\n"
    "DP4 result.position.w, mvp[3], vertex.position;\n"
    "DP3 r0.x, vertex.normal, vertex.normal;\n"
    "RSQ r0.x, r0.x;\n"
    "MUL r1, vertex.normal, r0.x;\n"
    "DP3 r2.x, r1, program.local[0];\n"
    "DP3 r2.y, r1, program.local[1];\n"
    "MOV r2.w, program.local[2].x;\n"
    "LIT r0, r2;\n"
    "MAD r1, r0.y, program.local[3], program.local[4];\n"
    "MAD result.color, r0.z, program.local[5], r1;\n"
    "XPD r2.xyz, r1, vertex.normal;\n"
    "DST r0, r2, r1;\n"
    "MAX r0, r0, -r2;\n"
    "EX2 r1.x, r0.x;\n"
    "LG2 r1.y, r0.y;\n"
    "SGE r2, r0, r1;\n"
    "SUB r0, r0, r1;\n"
    "MAD result.texcoord[0], r2, r0, r1;\n"
    "END\n";

// Members initialise in declaration order, so ctx is valid before the constructor body uses it to
// create and parse the program.
struct fixture {
  gl_context *ctx = bench_context();
  gl_program *prog = nullptr;
  std::vector<float> positions, normals;

  fixture() {
    ctx->Extensions.ARB_vertex_program = 1;
    prog = _vorn_new_program(ctx, GL_VERTEX_PROGRAM_ARB, 1);
    // The length leaves out the terminating NUL that sizeof counts.
    _vorn_parse_arb_vertex_program_text(ctx, GL_VERTEX_PROGRAM_ARB, reinterpret_cast<const GLubyte *>(kProgram),
                                        GLsizei(sizeof(kProgram) - 1), prog);
    // Covers program.local[0] to [5], the ones the text reads. Values cycle through 0.25 to 0.75:
    // p = 1, c = 2 gives 6 % 5 = 1, so 0.375.
    for (uint32_t p = 0; p < 6; p++)
      for (uint32_t c = 0; c < 4; c++)
        prog->LocalParams[p][c] = 0.25f + float((p * 4 + c) % 5) * 0.125f;
    // Has to follow the parse, which fills in the program's parameter list; the mvp rows come from
    // context state.
    if (prog->Parameters)
      _vorn_refresh_state_parameters(ctx, prog->Parameters);
    positions.resize(kVertices * 4);
    normals.resize(kVertices * 4);
    for (uint32_t v = 0; v < kVertices; v++)
      for (uint32_t c = 0; c < 4; c++) {
        // The cast comes before the subtraction because unsigned arithmetic would wrap. v = 1, c =
        // 1 gives 20 - 100 = -80, so -1.25; the range is -1.5625 to 1.5625.
        positions[v * 4 + c] = float(int32_t((v * 7 + c * 13) % 201) - 100) / 64.0f;
        normals[v * 4 + c] = float(int32_t((v * 11 + c * 5) % 97) - 48) / 32.0f;
      }
  }
};

fixture &the_fixture() {
  static fixture f;
  return f;
}

void BM_BatchInterpreter(benchmark::State &state) {
  fixture &f = the_fixture();
  auto m = std::make_unique<prog_exec_machine>();
  memset(m.get(), 0, sizeof(*m));
  prog_batch_machine *b = _vorn_batch_machine_create();
  // A program with no instructions, or one that cannot be prepared, skips the benchmark; this
  // early return has to destroy b itself.
  if (!f.prog->NumInstructions || !_vorn_batch_prepare(f.ctx, f.prog, m.get(), b)) {
    state.SkipWithError("the program does not run in batches");
    _vorn_batch_machine_destroy(b);
    return;
  }
  prog_batch_input inputs[PROG_EXEC_VERT_INPUTS] = {};
  // Slots 0 and 2 match the vertex_inputs slots the per-element benchmark fills; 16 is the byte
  // size of four floats.
  inputs[0] = {f.positions.data(), 16, 4};
  inputs[2] = {f.normals.data(), 16, 4};
  memcpy_ratio ratio(state, 2 * kVertices * 16);
  for (auto _ : state) {
    for (uint32_t first = 0; first < kVertices; first += PROG_BATCH_LANES)
      _vorn_batch_run(f.ctx, b, inputs, first, PROG_BATCH_LANES, nullptr, nullptr);
    benchmark::DoNotOptimize(_vorn_batch_output(b, 0, 0));
  }
  _vorn_batch_machine_destroy(b);
}
BENCHMARK(BM_BatchInterpreter);

void BM_PerElementInterpreter(benchmark::State &state) {
  fixture &f = the_fixture();
  auto m = std::make_unique<prog_exec_machine>();
  memset(m.get(), 0, sizeof(*m));
  memcpy_ratio ratio(state, 2 * kVertices * 16);
  for (auto _ : state) {
    for (uint32_t v = 0; v < kVertices; v++) {
      memcpy(m->vertex_inputs[0], &f.positions[v * 4], 16);
      memcpy(m->vertex_inputs[2], &f.normals[v * 4], 16);
      _vorn_execute_program(f.ctx, f.prog, m.get());
    }
    benchmark::DoNotOptimize(m->outputs[0][0]);
  }
}
BENCHMARK(BM_PerElementInterpreter);

}  // namespace
