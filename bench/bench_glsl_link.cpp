// Whole compiles and links of typical shader pairs through the compile and
// link drivers: the first pair of the process (cold: the built-in function
// library is read then), and every later one (warm).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench_context.h"
#include "glsl/glsl_driver.h"
#include "main/shaderobj.h"

namespace {

struct shader_pair {
  const char *vertex, *fragment;
};

constexpr shader_pair kPairs[] = {
    {"attribute vec4 position; uniform mat4 mvp; varying vec2 uv;\n"
     "void main() { gl_Position = mvp * position; uv = position.xy; }\n",
     "uniform sampler2D tex; varying vec2 uv;\n"
     "void main() { gl_FragColor = texture2D(tex, uv); }\n"},
    {"attribute vec4 position; attribute vec3 normal; uniform mat4 mvp; uniform mat3 nm;\n"
     "uniform vec3 light[4]; varying vec3 diffuse;\n"
     "void main() { vec3 n = normalize(nm * normal); diffuse = vec3(0.0);\n"
     "  for (int i = 0; i < 4; i++) diffuse += max(dot(n, normalize(light[i])), 0.0) * vec3(0.25);\n"
     "  gl_Position = mvp * position; }\n",
     "varying vec3 diffuse; uniform vec4 fog_color; uniform float fog;\n"
     "void main() { gl_FragColor = mix(vec4(diffuse, 1.0), fog_color, clamp(fog, 0.0, 1.0)); }\n"},
};

gl_shader *compiled(gl_context *ctx, GLenum type, const char *source) {
  gl_shader *sh = ctx->Driver.NewShader(ctx, 0, type);
  sh->Source = strdup(source);
  _vorn_compile_glsl_shader(ctx, sh);
  return sh;
}

// Compiles both shaders of a pair and links them; false when either fails.
bool compile_and_link(gl_context *ctx, const shader_pair &pair) {
  gl_shader *vs = compiled(ctx, GL_VERTEX_SHADER, pair.vertex);
  gl_shader *fs = compiled(ctx, GL_FRAGMENT_SHADER, pair.fragment);
  gl_shader_program *prog = _vorn_new_shader_program(ctx, 0);
  prog->Shaders = static_cast<gl_shader **>(calloc(2, sizeof(gl_shader *)));
  _vorn_reference_shader(ctx, &prog->Shaders[0], vs);
  _vorn_reference_shader(ctx, &prog->Shaders[1], fs);
  prog->NumShaders = 2;
  const bool ok = vs->CompileStatus && fs->CompileStatus && (_vorn_link_glsl_program(ctx, prog), prog->LinkStatus);
  _vorn_reference_shader_program(ctx, &prog, nullptr);
  _vorn_reference_shader(ctx, &vs, nullptr);
  _vorn_reference_shader(ctx, &fs, nullptr);
  return ok;
}

void BM_CompileAndLinkCold(benchmark::State &state) {
  gl_context *ctx = bench_context();
  for (auto _ : state)
    if (!compile_and_link(ctx, kPairs[0]))
      state.SkipWithError("the pair did not compile and link");
}
// One iteration, run first: only the process's first compile is cold.
BENCHMARK(BM_CompileAndLinkCold)->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_CompileAndLinkWarm(benchmark::State &state) {
  gl_context *ctx = bench_context();
  const shader_pair &pair = kPairs[state.range(0)];
  for (auto _ : state)
    if (!compile_and_link(ctx, pair))
      state.SkipWithError("the pair did not compile and link");
}
BENCHMARK(BM_CompileAndLinkWarm)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

}  // namespace
