// Software triangles filling half of a 1024 x 1024 RGBA8 buffer, flat and
// smooth, and textured (nearest and bilinear, through the fast paths and
// through the general triangle): pixels per second, and "x_memset", the
// speed relative to memset of the same bytes measured in the same run
// (1.0: as fast as memset).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_swrast_target.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "main/texstate.h"

namespace {

using namespace swrast_bench;

// A 256 x 256 repeating RGB888 texture on unit 0 (GL_MODULATE), or none.
void bind_texture(gl_context *ctx, GLenum filter) {
  static gl_texture_record tex;
  static gl_tex_image_record image;
  static std::vector<unsigned char> texels(256 * 256 * 3);
  gl_texture_unit_state &unit = ctx->Texture.Unit[0];
  if (!filter) {
    unit._Current = nullptr;
    unit._ReallyEnabled = 0;
    ctx->Texture._EnabledUnits = ctx->Texture._EnabledCoordUnits = 0;
    return;
  }
  if (!tex.RefCount) {
    _vorn_init_texture_object_record(&tex, 1, GL_TEXTURE_2D);
    for (size_t i = 0; i < texels.size(); i++)
      texels[i] = (unsigned char)(i * 13);
    _vorn_init_tex_image_fields(ctx, GL_TEXTURE_2D, &image, 256, 256, 1, 0, GL_RGB, VORN_FORMAT_RGB888);
    image.Data = texels.data();
    tex.Image[0][0] = &image;
    tex._LevelLast = 0;
    tex._Complete = 1;
  }
  tex.MinifyFilter = tex.MagnifyFilter = filter;
  unit._Current = &tex;
  unit._ReallyEnabled = 1u << TEXTURE_2D_INDEX;
  unit.EnvMode = GL_MODULATE;
  _vorn_derive_texenv_combine(ctx, &unit._EnvMode, GL_MODULATE, GL_RGB);
  unit._EnvMode._NumArgsRGB = unit._EnvMode._NumArgsA = 2;
  unit._CurrentCombine = &unit._EnvMode;
  ctx->Texture._EnabledUnits = ctx->Texture._EnabledCoordUnits = 1;
}

void fill_triangle(benchmark::State &state, GLenum shade_model, GLenum filter = 0, bool general = false) {
  Target &t = target();
  t.ctx->Light.ShadeModel = shade_model;
  t.ctx->Hint.PerspectiveCorrection = GL_FASTEST;
  bind_texture(t.ctx, filter);
  _swrast_invalidate(t.ctx, ~0u);
  sw_setup_vertex v0 = vertex(0, 0, 255, 0, 0), v1 = vertex(kSize, 0, 0, 255, 0), v2 = vertex(0, kSize, 0, 0, 255);
  // Four texel repeats across the buffer.
  v1.attrib[FRAG_ATTRIB_TEX0][0] = v2.attrib[FRAG_ATTRIB_TEX0][1] = 4.0f;
  for (sw_setup_vertex *v : {&v0, &v1, &v2})
    v->attrib[FRAG_ATTRIB_TEX0][3] = 1.0f;
  // The first draw validates; the general triangle is then called directly.
  _swrast_draw_triangle(t.ctx, &v0, &v1, &v2);
  const sw_triangle_func fn = general ? _swrast_tri_general : t.ctx->swrast_context->draw_triangle_fn;
  const double pixels = double(kSize) * kSize / 2;
  const double memset_time = memset_seconds(size_t(pixels) * 4);
  const double start = thread_seconds();
  for (auto _ : state) {
    fn(t.ctx, &v0, &v1, &v2);
    benchmark::ClobberMemory();
  }
  const double per_iteration = (thread_seconds() - start) / double(state.iterations() ? state.iterations() : 1);
  state.counters["pixels_per_second"] = benchmark::Counter(pixels / per_iteration);
  state.counters["x_memset"] = benchmark::Counter(memset_time / per_iteration);
  bind_texture(t.ctx, 0);
}

void BM_FlatTriangle(benchmark::State &state) { fill_triangle(state, GL_FLAT); }
void BM_SmoothTriangle(benchmark::State &state) { fill_triangle(state, GL_SMOOTH); }

void BM_TexturedNearestFast(benchmark::State &state) { fill_triangle(state, GL_SMOOTH, GL_NEAREST); }
void BM_TexturedNearestGeneral(benchmark::State &state) { fill_triangle(state, GL_SMOOTH, GL_NEAREST, true); }
void BM_TexturedBilinearFast(benchmark::State &state) { fill_triangle(state, GL_SMOOTH, GL_LINEAR); }
void BM_TexturedBilinearGeneral(benchmark::State &state) { fill_triangle(state, GL_SMOOTH, GL_LINEAR, true); }

BENCHMARK(BM_FlatTriangle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmoothTriangle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TexturedNearestFast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TexturedNearestGeneral)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TexturedBilinearFast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TexturedBilinearGeneral)->Unit(benchmark::kMicrosecond);

}  // namespace
