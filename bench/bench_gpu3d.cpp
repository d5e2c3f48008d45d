// The simulated device's 3D model drawing the hardware path's batches on
// G4x: 256 x 256 window-filling triangle pairs, smooth and depth-tested or
// textured (GL_LINEAR, GL_REPLACE), each frame finished; "x_software" is
// the frame rate relative to the software path ("no_rast") drawing the
// same frame in the same run, "x_memset" relative to memset of the frame's
// bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_swrast_target.h"
#include "bench_window.h"
#include "vorn_gl/vorn_gl.h"
#include "vorn_platform/i915sim.h"

namespace {

constexpr int kWindow = 256;
constexpr uint32_t kG4x = 0x2a42;

// A G4x context on a double-buffered RGBA8 window with depth, for one path.
bench_window open(bool hardware) { return bench_open_window(kG4x, kWindow, !hardware); }

// The texture of the current context, made at its first use.
GLuint texture(GLuint &tex) {
  if (!tex)
    tex = bench_linear_texture(64);
  return tex;
}

void frame(bool textured, GLuint &tex) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (textured) {
    glBindTexture(GL_TEXTURE_2D, texture(tex));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
  } else {
    glEnable(GL_DEPTH_TEST);
  }
  const float v[6][7] = {{-1, -1, 1, 0.2f, 0.1f, 0, 0}, {1, -1, 0.1f, 1, 0.3f, 4, 0}, {1, 1, 0.2f, 0.4f, 1, 4, 4},
                         {-1, -1, 1, 0.2f, 0.1f, 0, 0}, {1, 1, 0.2f, 0.4f, 1, 4, 4},  {-1, 1, 0.9f, 0.9f, 0.2f, 0, 4}};
  glBegin(GL_TRIANGLES);
  for (const auto &p : v) {
    glColor3f(p[2], p[3], p[4]);
    glTexCoord2f(p[5], p[6]);
    glVertex3f(p[0], p[1], 0.25f);
  }
  glEnd();
  glFinish();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
}

// Seconds per frame over a few frames.
double seconds_per_frame(bool textured, int frames, GLuint &tex) {
  frame(textured, tex);
  const double start = thread_seconds();
  for (int i = 0; i < frames; i++)
    frame(textured, tex);
  return (thread_seconds() - start) / frames;
}

void run(benchmark::State &state, bool textured) {
  double software = 0;
  {
    bench_window w = open(false);
    GLuint tex = 0;
    software = seconds_per_frame(textured, 5, tex);
    w.context->release();
  }
  bench_window w = open(true);
  GLuint tex = 0;
  vorn_i915sim_set_3d_execution(1);
  vorn_i915sim_clear_batches();
  const double memset_time = swrast_bench::memset_seconds(size_t(kWindow) * kWindow * 4);
  frame(textured, tex);
  // The frame is the model's whole: nothing it could not carry out.
  std::string problems;
  for (unsigned i = 0; i < vorn_i915sim_batch_count(); i++)
    problems += vorn_i915sim_get_batch(i)->problems;
  if (!problems.empty())
    state.SkipWithError(problems.c_str());
  const double start = thread_seconds();
  for (auto _ : state) {
    frame(textured, tex);
    vorn_i915sim_clear_batches();
  }
  const double per_frame = (thread_seconds() - start) / double(state.iterations() ? state.iterations() : 1);
  vorn_i915sim_set_3d_execution(0);
  w.context->release();
  state.counters["frames_per_second"] = benchmark::Counter(1 / per_frame);
  state.counters["x_software"] = benchmark::Counter(software / per_frame);
  state.counters["x_memset"] = benchmark::Counter(memset_time / per_frame);
}

void BM_Gpu3dSmoothDepthTested(benchmark::State &state) { run(state, false); }
void BM_Gpu3dTexturedLinear(benchmark::State &state) { run(state, true); }

}  // namespace

BENCHMARK(BM_Gpu3dSmoothDepthTested)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gpu3dTexturedLinear)->Unit(benchmark::kMillisecond);
