// The hardware path's cost of a draw: glDrawArrays of a 3-vertex buffer
// object through the GL entry points on the simulated device, with state
// unchanged, and with a glColor4f (fixed function) or a glUniform4f (GLSL)
// before each draw. "ns_per_draw" stands beside "color4f_ns", the cost of a
// glColor4f call alone measured in the same run, and "x_color4f" is the
// draw's cost in glColor4f calls.
//
// Counting mode, for instruction and kernel-call counts under callgrind and
// VORN_I915SIM_TRACE (run it with N draws and with 0, and subtract):
//   bench_hw_draw --draws=N --case=ff|ff_color|glsl|glsl_uniform [--chip=0x0102]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench_memcpy_ratio.h"
#include "dri/common/dri_util.h"
#include "dri/hx40/brw_driver.h"
#include "vorn_gl/vorn_gl.h"
#include "vorn_platform/dri_loader.h"
#include "vorn_platform/i915sim.h"

namespace {

const dri_extension_record *const kDriverExtensions[] = {&driCoreExtension.base, &driDRI2Extension.base, nullptr};

enum class Case { ff, ff_color, glsl, glsl_uniform };

constexpr char kVertexShader[] = "void main() { gl_Position = gl_Vertex; }\n";
constexpr char kFragmentShader[] = "uniform vec4 tint;\nvoid main() { gl_FragColor = tint; }\n";

GLuint compile(GLenum type, const char *source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

// A context current on a 64 x 64 window of the chip, a 3-vertex buffer
// object as the position array, and for the GLSL cases a linked program
// with one uniform; one draw has compiled and uploaded everything.
class Scene {
 public:
  Scene(uint32_t chip, Case c) : case_(c) {
    std::string error;
    brw_register_driver();
    driver_ = vorn_platform::DriDriver::in_process(kDriverExtensions, &error);
    if (driver_)
      screen_ = vorn_platform::DriScreen::create(*driver_, chip, &error);
    const gl_visual_config *config = screen_ ? screen_->find_config({{20 /* double buffer */, 1}}) : nullptr;
    if (config)
      context_ = vorn_platform::DriContext::create(*screen_, config, &error);
    if (context_)
      window_ = vorn_platform::DriWindow::create(*screen_, config, 64, 64, &error);
    if (!window_ || !context_->make_current(window_.get())) {
      std::fprintf(stderr, "bench_hw_draw: no context on chip 0x%04x: %s\n", chip, error.c_str());
      std::exit(1);
    }
    const float positions[] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    glGenBuffers(1, &vbo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof positions, positions, GL_STATIC_DRAW);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (c == Case::glsl || c == Case::glsl_uniform) {
      program_ = glCreateProgram();
      glAttachShader(program_, compile(GL_VERTEX_SHADER, kVertexShader));
      glAttachShader(program_, compile(GL_FRAGMENT_SHADER, kFragmentShader));
      glLinkProgram(program_);
      glUseProgram(program_);
      tint_ = glGetUniformLocation(program_, "tint");
      glUniform4f(tint_, 0.25f, 0.5f, 0.75f, 1.0f);
    }
    draw(0);
    glFinish();
    if (glGetError() != GL_NO_ERROR) {
      std::fprintf(stderr, "bench_hw_draw: the scene's set-up failed\n");
      std::exit(1);
    }
    vorn_i915sim_clear_batches();
  }
  ~Scene() {
    glFinish();
    context_->release();
    vorn_i915sim_clear_batches();
  }

  // One draw, after a constant change in the changing cases; `i` varies it.
  void draw(unsigned i) {
    const float v = float(i & 255) * (1.0f / 256);
    if (case_ == Case::ff_color)
      glColor4f(v, 0.5f, 0.25f, 1.0f);
    else if (case_ == Case::glsl_uniform)
      glUniform4f(tint_, v, 0.5f, 0.25f, 1.0f);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }

 private:
  Case case_;
  std::unique_ptr<vorn_platform::DriDriver> driver_;
  std::unique_ptr<vorn_platform::DriScreen> screen_;
  std::unique_ptr<vorn_platform::DriContext> context_;
  std::unique_ptr<vorn_platform::DriWindow> window_;
  GLuint vbo_ = 0, program_ = 0;
  GLint tint_ = -1;
};

// Seconds per glColor4f, with the scene current.
double color4f_seconds() {
  constexpr unsigned kCalls = 200000;
  const double start = thread_seconds();
  for (unsigned i = 0; i < kCalls; i++)
    glColor4f(float(i & 255) * (1.0f / 256), 0.5f, 0.25f, 1.0f);
  return (thread_seconds() - start) / kCalls;
}

void draws(benchmark::State &state, uint32_t chip, Case c) {
  Scene scene(chip, c);
  const double color4f = color4f_seconds();
  unsigned i = 0;
  const double start = thread_seconds();
  for (auto _ : state) {
    scene.draw(i);
    // The device keeps every batch; let it forget them now and then.
    if ((++i & 0xffff) == 0)
      vorn_i915sim_clear_batches();
  }
  const double per_draw = (thread_seconds() - start) / double(state.iterations() ? state.iterations() : 1);
  state.counters["ns_per_draw"] = benchmark::Counter(per_draw * 1e9);
  state.counters["color4f_ns"] = benchmark::Counter(color4f * 1e9);
  state.counters["x_color4f"] = benchmark::Counter(per_draw / color4f);
}

constexpr uint32_t k965 = 0x2982, kSandybridge = 0x0102;

void BM_Draw965(benchmark::State &s) { draws(s, k965, Case::ff); }
void BM_Draw965Color(benchmark::State &s) { draws(s, k965, Case::ff_color); }
void BM_Draw965Glsl(benchmark::State &s) { draws(s, k965, Case::glsl); }
void BM_Draw965Uniform(benchmark::State &s) { draws(s, k965, Case::glsl_uniform); }
void BM_DrawSandybridge(benchmark::State &s) { draws(s, kSandybridge, Case::ff); }
void BM_DrawSandybridgeColor(benchmark::State &s) { draws(s, kSandybridge, Case::ff_color); }
void BM_DrawSandybridgeGlsl(benchmark::State &s) { draws(s, kSandybridge, Case::glsl); }
void BM_DrawSandybridgeUniform(benchmark::State &s) { draws(s, kSandybridge, Case::glsl_uniform); }
BENCHMARK(BM_Draw965);
BENCHMARK(BM_Draw965Color);
BENCHMARK(BM_Draw965Glsl);
BENCHMARK(BM_Draw965Uniform);
BENCHMARK(BM_DrawSandybridge);
BENCHMARK(BM_DrawSandybridgeColor);
BENCHMARK(BM_DrawSandybridgeGlsl);
BENCHMARK(BM_DrawSandybridgeUniform);

// The counting mode; false when the arguments are not its own.
bool count_draws(int argc, char **argv) {
  long count = -1;
  uint32_t chip = kSandybridge;
  const char *name = "ff";
  for (int i = 1; i < argc; i++) {
    if (!std::strncmp(argv[i], "--draws=", 8))
      count = std::strtol(argv[i] + 8, nullptr, 0);
    else if (!std::strncmp(argv[i], "--case=", 7))
      name = argv[i] + 7;
    else if (!std::strncmp(argv[i], "--chip=", 7))
      chip = uint32_t(std::strtoul(argv[i] + 7, nullptr, 0));
  }
  if (count < 0)
    return false;
  const struct {
    const char *name;
    Case c;
  } cases[] = {
      {"ff", Case::ff}, {"ff_color", Case::ff_color}, {"glsl", Case::glsl}, {"glsl_uniform", Case::glsl_uniform}};
  for (const auto &row : cases)
    if (!std::strcmp(row.name, name)) {
      Scene scene(chip, row.c);
      for (long i = 0; i < count; i++)
        scene.draw(unsigned(i));
      return true;
    }
  std::fprintf(stderr, "bench_hw_draw: unknown case %s\n", name);
  std::exit(2);
}

}  // namespace

int main(int argc, char **argv) {
  if (count_draws(argc, argv))
    return 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
