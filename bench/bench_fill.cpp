// The whole driver drawing through its software path ("no_rast"), as an
// application sees it: 512 x 512 window-filling quads, flat, smooth,
// flat in the current colour from a vertex array, depth-tested and textured (GL_LINEAR, GL_REPLACE), with "x_memset", the
// speed relative to memset of the same bytes in the same run; and a lit
// 10000-triangle mesh, with "x_plain_loop", its vertex rate relative to a
// plain loop that transforms and lights the same vertices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_swrast_target.h"
#include "bench_window.h"
#include "vorn_gl/vorn_gl.h"

namespace {

constexpr int kWindow = 512;

// One Sandybridge screen, context and double-buffered RGBA8 window with a
// depth buffer, current for the whole run; every draw takes the software
// path.
bench_window &window() {
  static bench_window w = bench_open_window(vorn_platform::kDefaultChipId, kWindow, true);
  return w;
}

// The state each fill benchmark leaves behind, undone.
void reset_state() {
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glShadeModel(GL_SMOOTH);
  glColor4f(1, 1, 1, 1);
}

void quad() {
  glBegin(GL_QUADS);
  glColor3f(1.0f, 0.2f, 0.1f);
  glTexCoord2f(0, 0);
  glVertex3f(-1, -1, 0.25f);
  glColor3f(0.1f, 1.0f, 0.3f);
  glTexCoord2f(4, 0);
  glVertex3f(1, -1, 0.25f);
  glColor3f(0.2f, 0.4f, 1.0f);
  glTexCoord2f(4, 4);
  glVertex3f(1, 1, 0.25f);
  glColor3f(0.9f, 0.9f, 0.2f);
  glTexCoord2f(0, 4);
  glVertex3f(-1, 1, 0.25f);
  glEnd();
}

void fill(benchmark::State &state, void (*draw)() = quad) {
  const double memset_time = swrast_bench::memset_seconds(size_t(kWindow) * kWindow * 4);
  draw();
  glFinish();
  const double start = thread_seconds();
  for (auto _ : state) {
    draw();
    glFinish();
  }
  const double per_iteration = (thread_seconds() - start) / double(state.iterations() ? state.iterations() : 1);
  state.counters["pixels_per_second"] = benchmark::Counter(double(kWindow) * kWindow / per_iteration);
  state.counters["x_memset"] = benchmark::Counter(memset_time / per_iteration);
  if (glGetError() != GL_NO_ERROR)
    state.SkipWithError("GL error");
  reset_state();
}

void BM_FillFlat(benchmark::State &state) {
  window();
  glShadeModel(GL_FLAT);
  fill(state);
}

// Flat in the current colour, the quad from a vertex array: no colour
// varies over the quad or comes with its vertices.
void BM_FillFlatCurrentColor(benchmark::State &state) {
  window();
  static const float corners[] = {-1, -1, 0.25f, 1, -1, 0.25f, 1, 1, 0.25f, -1, 1, 0.25f};
  glShadeModel(GL_FLAT);
  glColor4f(0.9f, 0.4f, 0.2f, 1.0f);
  glVertexPointer(3, GL_FLOAT, 0, corners);
  glEnableClientState(GL_VERTEX_ARRAY);
  fill(state, [] { glDrawArrays(GL_QUADS, 0, 4); });
  glDisableClientState(GL_VERTEX_ARRAY);
}

void BM_FillSmooth(benchmark::State &state) {
  window();
  fill(state);
}

void BM_FillDepthTested(benchmark::State &state) {
  window();
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  fill(state);
}

void BM_FillTexturedLinearReplace(benchmark::State &state) {
  window();
  static const GLuint tex = bench_linear_texture(256);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  fill(state);
}

// A 100 x 50 grid of quads (10000 triangles) on a bumpy sheet, as separate
// triangles with positions and normals.
struct Mesh {
  std::vector<float> positions, normals;
  GLsizei vertices = 0;
  Mesh() {
    constexpr int kW = 100, kH = 50;
    auto point = [](int i, int j, float p[3], float n[3]) {
      const float x = float(i) / kW * 2 - 1, y = float(j) / kH * 2 - 1;
      p[0] = x, p[1] = y, p[2] = 0.1f * std::sin(6 * x) * std::cos(5 * y);
      const float nx = -0.6f * std::cos(6 * x) * std::cos(5 * y), ny = 0.5f * std::sin(6 * x) * std::sin(5 * y);
      const float len = std::sqrt(nx * nx + ny * ny + 1);
      n[0] = nx / len, n[1] = ny / len, n[2] = 1 / len;
    };
    for (int j = 0; j < kH; j++)
      for (int i = 0; i < kW; i++) {
        const int corners[6][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j}, {i + 1, j + 1}, {i, j + 1}};
        for (const auto &c : corners) {
          float p[3], n[3];
          point(c[0], c[1], p, n);
          positions.insert(positions.end(), p, p + 3);
          normals.insert(normals.end(), n, n + 3);
        }
      }
    vertices = GLsizei(positions.size() / 3);
  }
};

// What a lit vertex costs written as a plain loop: the position through a
// 4x4 matrix, the normal through a 3x3 one, one diffuse and specular light.
double plain_loop_seconds(const Mesh &mesh) {
  const float m[16] = {0.9f, 0.1f, 0, 0, -0.1f, 0.9f, 0, 0, 0, 0, 1, 0, 0.01f, 0.02f, 0.03f, 1};
  std::vector<float> out(size_t(mesh.vertices) * 8);
  return median_seconds(9, 1, [&] {
    for (GLsizei v = 0; v < mesh.vertices; v++) {
      const float *p = &mesh.positions[size_t(v) * 3], *n = &mesh.normals[size_t(v) * 3];
      float *o = &out[size_t(v) * 8];
      for (int r = 0; r < 4; r++)
        o[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
      float tn[3];
      for (int r = 0; r < 3; r++)
        tn[r] = m[r] * n[0] + m[4 + r] * n[1] + m[8 + r] * n[2];
      const float d = std::max(0.0f, tn[0] * 0.3f + tn[1] * 0.4f + tn[2] * 0.866f);
      const float s = d > 0 ? std::pow(std::max(0.0f, tn[2]), 16.0f) : 0.0f;
      for (int c = 0; c < 4; c++)
        o[4 + c] = std::min(1.0f, 0.2f + d * 0.7f + s * 0.5f);
    }
    benchmark::DoNotOptimize(out.data());
  });
}

// Every triangle is culled after lighting: the vertex stages alone.
void BM_LitMeshVertices(benchmark::State &state) {
  window();
  static const Mesh mesh;
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const float position[4] = {0.3f, 0.4f, 0.866f, 0}, specular[4] = {0.5f, 0.5f, 0.5f, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 16.0f);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_FRONT_AND_BACK);
  glVertexPointer(3, GL_FLOAT, 0, mesh.positions.data());
  glNormalPointer(GL_FLOAT, 0, mesh.normals.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  const double loop_time = plain_loop_seconds(mesh);
  glDrawArrays(GL_TRIANGLES, 0, mesh.vertices);
  glFinish();
  const double start = thread_seconds();
  for (auto _ : state) {
    glDrawArrays(GL_TRIANGLES, 0, mesh.vertices);
    glFinish();
  }
  const double per_iteration = (thread_seconds() - start) / double(state.iterations() ? state.iterations() : 1);
  state.counters["vertices_per_second"] = benchmark::Counter(double(mesh.vertices) / per_iteration);
  state.counters["x_plain_loop"] = benchmark::Counter(loop_time / per_iteration);
  if (glGetError() != GL_NO_ERROR)
    state.SkipWithError("GL error");
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  reset_state();
}

BENCHMARK(BM_FillFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillFlatCurrentColor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillSmooth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillDepthTested)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillTexturedLinearReplace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LitMeshVertices)->Unit(benchmark::kMillisecond);

}  // namespace
