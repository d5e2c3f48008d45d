// ARB program parse time (scanner, grammar, bindings, layout and copy-out)
// for vertex programs of 10, 100 and 500 instructions, as a ratio to memcpy
// of the same text measured in the same run ("x_memcpy").
#include <benchmark/benchmark.h>

#include <string>

#include "bench_context.h"
#include "bench_memcpy_ratio.h"
#include "main/mtypes.h"
#include "program/arbprogparse.h"
#include "program/program.h"

namespace {

// A transform-and-light style program of n instructions (END included).
std::string vertex_program(int n) {
  std::string text =
      "!!ARBvp1.0\nPARAM mvp[4] = { state.matrix.mvp };\nPARAM k = { 0.5, 2.0, 1.0, 0.0 };\n"
      "ADDRESS A;\nTEMP t0, t1, t2, t3;\nATTRIB pos = vertex.position;\n";
  static const char *const body[] = {
      "DP4 t0.x, mvp[0], pos;\n",
      "MAD t1, vertex.normal.yzxw, state.light[0].diffuse, -t0;\n",
      "MUL t2.xyz, t1, program.env[3];\n",
      "ARL A.x, t2.x;\n",
      "ADD t3, mvp[A.x + 1], k.yyyy;\n",
      "RSQ t0.w, t3.x;\n",
      "MAX t1, t0, 0.25;\n",
      "SWZ t2, t1, 0, 1, -x, w;\n",
  };
  for (int i = 0; i < n - 1; ++i)
    text += body[i % 8];
  return text + "END\n";
}

void BM_ArbParseVertex(benchmark::State &state) {
  gl_context *ctx = bench_context();
  const std::string text = vertex_program(static_cast<int>(state.range(0)));
  gl_program *prog = ctx->Driver.NewProgram(ctx, GL_VERTEX_PROGRAM_ARB, 0);
  memcpy_ratio ratio(state, text.size());
  for (auto _ : state) {
    _vorn_parse_arb_vertex_program_text(ctx, GL_VERTEX_PROGRAM_ARB, reinterpret_cast<const GLubyte *>(text.data()),
                                        static_cast<GLsizei>(text.size()), prog);
    benchmark::DoNotOptimize(prog->Instructions);
  }
  if (ctx->Program.ErrorPos != -1)
    state.SkipWithError(ctx->Program.ErrorString);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  _vorn_reference_program(ctx, &prog, nullptr);
}
BENCHMARK(BM_ArbParseVertex)->Arg(10)->Arg(100)->Arg(500);

}  // namespace
