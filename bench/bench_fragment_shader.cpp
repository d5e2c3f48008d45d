// GLSL fragment shaders drawn through the software path ("no_rast"), as an
// application draws them: a 34-tap convolution over a 250 x 250 viewport,
// with "x_plain_loop", its speed relative to a plain loop that computes
// the same taps (bilinear lookups of the same texture) in the same run; and
// a draw whose every fragment loops forever, which the loop guard ends,
// with "x_memcpy" of its colour bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_memcpy_ratio.h"
#include "bench_window.h"
#include "vorn_gl/vorn_gl.h"

namespace {

// Builds GLSL programs and draws window-covering quads with them, finishing each draw inside the
// timed loop. The convolution benchmark feeds one set of taps and texels both to the shader and to
// a CPU loop, then compares their times and hashes the pixels. The runaway benchmark draws a loop
// that cannot end by itself. Both share one window and its GL state, so each puts back the
// viewport or program it changed before returning.
constexpr int kWindow = 256;
constexpr int kViewport = 250;
constexpr int kTaps = 34;
// Must be a power of two, since the plain loop wraps coordinates with a mask of kTexture - 1.
constexpr int kTexture = 8;

bench_window &window() {
  static bench_window w = bench_open_window(vorn_platform::kDefaultChipId, kWindow, true);
  return w;
}

// Returns a linked program and leaves it current, so callers can set uniforms straight away;
// returns 0 if linking fails, which is also where a compile error surfaces.
GLuint build(const char *fs_text) {
  const char *vs_text =
      "varying vec4 texcoords;\n"
      "void main() { gl_Position = gl_Vertex; texcoords = gl_MultiTexCoord0; }\n";
  const GLuint program = glCreateProgram();
  for (auto [stage, text] : {std::pair{GLenum(GL_VERTEX_SHADER), vs_text}, {GLenum(GL_FRAGMENT_SHADER), fs_text}}) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    // Only marks the shader for deletion: it lives on while attached and goes away with the
    // program.
    glDeleteShader(shader);
  }
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok)
    return 0;
  glUseProgram(program);
  return program;
}

void quad() {
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(-1, -1);
  glTexCoord2f(1, 0);
  glVertex2f(1, -1);
  glTexCoord2f(1, 1);
  glVertex2f(1, 1);
  glTexCoord2f(0, 1);
  glVertex2f(-1, 1);
  glEnd();
}

// Offsets form rows of seven, from -3/64 to 3/64 across and -2/64 to 2/64 up; one step is an
// eighth of a texel in the 8-texel texture. Tap 33 has 33 % 7 = 5 and 33 / 7 = 4, so its offset is
// (2/64, 2/64). The weights of a channel add up to about 0.6, so the sum never reaches the clamp
// at 1.
struct Taps {
  float offsets[kTaps][2];
  float weights[kTaps][4];
  Taps() {
    for (int i = 0; i < kTaps; i++) {
      offsets[i][0] = float(i % 7 - 3) / 64.0f;
      offsets[i][1] = float(i / 7 - 2) / 64.0f;
      for (int c = 0; c < 4; c++)
        weights[i][c] = (1.0f + 0.1f * float((i + c) % 5)) / float(kTaps * 2);
    }
  }
};

// The taps as a plain loop: GL_LINEAR lookups (repeat wrap) of the same
// texels at each pixel centre's coordinate plus each offset.
double plain_loop_seconds(const Taps &taps, const std::vector<unsigned char> &texels) {
  std::vector<float> tex(texels.size());
  for (size_t i = 0; i < texels.size(); i++)
    tex[i] = float(texels[i]) / 255.0f;
  std::vector<float> out(size_t(kViewport) * kViewport * 4);
  auto texel = [&](int x, int y, int c) {
    // The mask gives repeat wrap for negative values too: -1 becomes 7 and 8 becomes 0.
    x &= kTexture - 1;
    y &= kTexture - 1;
    return tex[(size_t(y) * kTexture + size_t(x)) * 4 + size_t(c)];
  };
  return median_seconds(5, 1, [&] {
    for (int y = 0; y < kViewport; y++)
      for (int x = 0; x < kViewport; x++) {
        float value[4] = {};
        const float s0 = (float(x) + 0.5f) / kViewport, t0 = (float(y) + 0.5f) / kViewport;
        for (int i = 0; i < kTaps; i++) {
          // Subtracting 0.5 puts texel centres on whole numbers. For x = 0 and offset -3/64, s0 is
          // 0.002 and u is about -0.859.
          const float u = (s0 + taps.offsets[i][0]) * kTexture - 0.5f, v = (t0 + taps.offsets[i][1]) * kTexture - 0.5f;
          // floor rather than a plain cast, which rounds towards zero: u = -0.859 must give texel
          // -1 and fraction 0.141, not texel 0 and a negative fraction.
          const float fu = std::floor(u), fv = std::floor(v);
          const int iu = int(fu), iv = int(fv);
          const float a = u - fu, b = v - fv;
          for (int c = 0; c < 4; c++) {
            // The four weights add up to 1, so a uniform texture comes back unchanged.
            const float t = (1 - a) * (1 - b) * texel(iu, iv, c) + a * (1 - b) * texel(iu + 1, iv, c) +
                            (1 - a) * b * texel(iu, iv + 1, c) + a * b * texel(iu + 1, iv + 1, c);
            value[c] += taps.weights[i][c] * t;
          }
        }
        std::copy(value, value + 4, &out[(size_t(y) * kViewport + size_t(x)) * 4]);
      }
    benchmark::DoNotOptimize(out.data());
  });
}

void BM_Convolution34Taps(benchmark::State &state) {
  window();
  const char *fs =
      "uniform sampler2D tex;\n"
      "uniform vec2 o[34];\n"
      "uniform vec4 c[34];\n"
      "varying vec4 texcoords;\n"
      "void main() {\n"
      "  vec4 value = vec4(0.0);\n"
      "  for (int i = 0; i < 34; i++) value += c[i] * texture2D(tex, texcoords.xy + o[i]);\n"
      "  gl_FragColor = value;\n"
      "}\n";
  const GLuint program = build(fs);
  if (!program) {
    state.SkipWithError("link failed");
    return;
  }
  static const Taps taps;
  GLuint tex = bench_linear_texture(kTexture);
  std::vector<unsigned char> texels(size_t(kTexture) * kTexture * 4);
  // Reads back the texels so that the plain loop filters the same bytes as the shader.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glUniform1i(glGetUniformLocation(program, "tex"), 0);
  glUniform2fv(glGetUniformLocation(program, "o"), kTaps, &taps.offsets[0][0]);
  glUniform4fv(glGetUniformLocation(program, "c"), kTaps, &taps.weights[0][0]);
  glViewport(0, 0, kViewport, kViewport);
  const double loop_time = plain_loop_seconds(taps, texels);
  // One untimed draw keeps first-use work out of the measurement.
  quad();
  glFinish();
  const double start = thread_seconds();
  for (auto _ : state) {
    quad();
    glFinish();
  }
  // Guards against dividing by zero when no iteration ran.
  const double per_iteration = (thread_seconds() - start) / double(state.iterations() ? state.iterations() : 1);
  state.counters["x_plain_loop"] = benchmark::Counter(loop_time / per_iteration);
  // The pixels' hash: any change to what the draw computes shows here.
  std::vector<unsigned char> pixels(size_t(kViewport) * kViewport * 4);
  glReadPixels(0, 0, kViewport, kViewport, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // FNV-1a over the 250000 bytes read back; the 32-bit result fits a double exactly.
  uint32_t hash = 2166136261u;
  for (unsigned char p : pixels)
    hash = (hash ^ p) * 16777619u;
  state.counters["pixel_hash"] = benchmark::Counter(double(hash));
  if (glGetError() != GL_NO_ERROR)
    state.SkipWithError("GL error");
  // The window is shared, so later benchmarks expect the full viewport again.
  glViewport(0, 0, kWindow, kWindow);
  glUseProgram(0);
  glDeleteProgram(program);
  glDeleteTextures(1, &tex);
}
BENCHMARK(BM_Convolution34Taps)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// `while (u > 0.0)` with u positive: no fragment of the window ends.
void BM_EveryFragmentRunsAway(benchmark::State &state) {
  window();
  // u is a uniform, so its value is not in the shader text, and x feeds the colour, so the loop's
  // result is used.
  const GLuint program = build(
      "uniform float u;\n"
      "void main() {\n"
      "  float x = 0.0;\n"
      "  while (u > 0.0) x += 1.0;\n"
      "  gl_FragColor = vec4(x, 0.0, 0.0, 1.0);\n"
      "}\n");
  if (!program) {
    state.SkipWithError("link failed");
    return;
  }
  glUniform1f(glGetUniformLocation(program, "u"), 1.0f);
  {
    // The inner block ends the ratio's lifetime before the error check and clean-up.
    memcpy_ratio ratio(state, size_t(kWindow) * kWindow * 4);
    for (auto _ : state) {
      quad();
      glFinish();
    }
  }
  if (glGetError() != GL_NO_ERROR)
    state.SkipWithError("GL error");
  glUseProgram(0);
  glDeleteProgram(program);
}
// A fixed count, because every fragment runs until the guard stops it.
BENCHMARK(BM_EveryFragmentRunsAway)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
