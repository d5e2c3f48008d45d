// The built-in function library: reading a profile from its text (paid once
// per process) against picking the cached profiles for a compile.
#include <benchmark/benchmark.h>

#include <memory>

#include "glsl/builtin_functions.h"
#include "util/ralloc.h"
#include "main/mtypes.h"

// Times two ways of getting built-in functions for a compile. One parses a profile's text anew in
// each iteration and releases the resulting shader, so memory does not grow; the other repeats the
// selection on a single parse state.
static void BM_ParseProfile(benchmark::State &state) {
  const builtin_profile_text &p = _vorn_builtin_profile_texts[state.range(0)];
  for (auto _ : state) {
    gl_shader *shader = parse_builtin_profile(GL_VERTEX_SHADER, p.prototypes, p.bodies, p.function_count);
    benchmark::DoNotOptimize(shader);
    ralloc_release(shader);
  }
}
BENCHMARK(BM_ParseProfile)->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond);

static void BM_SelectCached(benchmark::State &state) {
  void *mem_ctx = ralloc_new_context(nullptr);
  glsl_compile_options options;
  options.api = API_OPENGL;
  options.glsl_version = 130;
  // Placed in mem_ctx, so releasing that context frees its memory.
  auto *st = new (mem_ctx) _vorn_glsl_parse_state(options, GL_FRAGMENT_SHADER, mem_ctx);
  st->glsl_version = 130;
  // This untimed call pays for loading the profiles; the timed ones find them cached.
  _vorn_glsl_select_builtin_profiles(nullptr, st);
  for (auto _ : state) {
    _vorn_glsl_select_builtin_profiles(nullptr, st);
    benchmark::DoNotOptimize(st->linked_builtins[0]);
  }
  _vorn_glsl_free_builtin_library();
  ralloc_release(mem_ctx);
}
BENCHMARK(BM_SelectCached);
