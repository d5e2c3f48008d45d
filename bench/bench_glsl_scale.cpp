// GLSL compile, link and first draw (where the fragment program is
// generated) of long shaders through the GL entry points on Sandybridge (or
// the chip --chip=ID names, 0x2982 for the 965), at 100 and 1,000 statements. Each benchmark prints, per step, the ratio of
// the 1,000-statement time to the 100-statement time measured in the same
// run ("compile_x", "link_x", "draw_x", "total_x"): 10 is linear.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_memcpy_ratio.h"
#include "dri/common/dri_util.h"
#include "dri/hx40/brw_driver.h"
#include "vorn_gl/vorn_gl.h"
#include "vorn_platform/dri_loader.h"
#include "vorn_platform/i915sim.h"

namespace {

uint32_t bench_chip = 0x0102;  // Sandybridge

// A window and a context of the driver linked into this program, current on
// a device of the chip for the whole process.
struct chip_window {
  std::unique_ptr<vorn_platform::DriDriver> driver;
  std::unique_ptr<vorn_platform::DriScreen> screen;
  std::unique_ptr<vorn_platform::DriContext> context;
  std::unique_ptr<vorn_platform::DriWindow> window;
  std::string error;

  chip_window() {
    static const dri_extension_record *const extensions[] = {&driCoreExtension.base, &driDRI2Extension.base, nullptr};
    vorn_i915sim_reset();
    brw_register_driver();
    driver = vorn_platform::DriDriver::in_process(extensions, &error);
    if (driver)
      screen = vorn_platform::DriScreen::create(*driver, bench_chip, &error);
    if (!screen)
      return;
    const gl_visual_config *config = screen->find_config({{20 /* double buffer */, 1}});
    if (config)
      context = vorn_platform::DriContext::create(*screen, config, &error);
    if (context)
      window = vorn_platform::DriWindow::create(*screen, config, 16, 16, &error);
    if (window && !context->make_current(window.get()))
      window.reset();
  }
  bool ok() const { return window != nullptr; }
};

chip_window &current_window() {
  static chip_window w;
  return w;
}

constexpr const char kPlainVertex[] = "void main() { gl_Position = gl_Vertex; }\n";
constexpr const char kPlainFragment[] = "void main() { gl_FragColor = vec4(0.25); }\n";

// n chained vector statements in the fragment shader.
std::string chain_fragment(int n) {
  std::string s = "uniform vec4 u;\nvoid main() {\n  vec4 a_0 = u;\n";
  char line[96];
  for (int i = 1; i <= n; i++) {
    std::snprintf(line, sizeof line, "  vec4 a_%d = a_%d * u.wzyx + u.yzwx;\n", i, i - 1);
    s += line;
  }
  std::snprintf(line, sizeof line, "  gl_FragColor = a_%d;\n}\n", n);
  return s + line;
}

// n straight-line statements in the vertex shader, each reading the two
// values before it, with a varying written along the way.
std::string straight_vertex(int n) {
  std::string s =
      "uniform vec4 u;\nuniform mat4 m;\nvarying vec4 v;\nvoid main() {\n"
      "  vec4 a_0 = gl_Vertex;\n  vec4 a_1 = m * gl_Vertex;\n";
  char line[128];
  for (int i = 2; i <= n; i++) {
    std::snprintf(line, sizeof line, "  vec4 a_%d = a_%d * u.wzyx + a_%d.yzwx;\n", i, i - 1, i - 2);
    s += line;
  }
  std::snprintf(line, sizeof line, "  v = a_%d;\n  gl_Position = m * a_%d;\n}\n", n / 2, n);
  return s + line;
}

// About n statements: loops (one statement each) of ten one-operation
// statements, whose trip count is a uniform (so they stay loops), each loop
// carrying its values into the next.
std::string loop_fragment(int n) {
  std::string s = "uniform vec4 u;\nuniform int count;\nvoid main() {\n  vec2 a = u.xy;\n  vec2 b = u.zw;\n";
  char line[128];
  for (int loop = 0; loop < n / 11; loop++) {
    std::snprintf(line, sizeof line, "  for (int i_%d = 0; i_%d < count; i_%d++) {\n", loop, loop, loop);
    s += line;
    for (int k = 0; k < 10; k += 2)
      s += "    a = a * b.yx;\n    b += a;\n";
    s += "  }\n";
  }
  return s + "  gl_FragColor = vec4(a, b);\n}\n";
}

struct shape {
  const char *name;
  std::string (*vertex)(int);
  std::string (*fragment)(int);
};

struct step_times {
  double compile = 0, link = 0, draw = 0;
  double total() const { return compile + link + draw; }
};

GLuint shader(GLenum type, const std::string &text) {
  const GLuint s = glCreateShader(type);
  const char *source = text.c_str();
  glShaderSource(s, 1, &source, nullptr);
  return s;
}

// Compiles both shaders, links them and draws one triangle with the program
// (the first draw generates the device programs); false when a step fails.
bool run_once(const shape &sh, int n, step_times *t) {
  const std::string vs_text = sh.vertex ? sh.vertex(n) : kPlainVertex;
  const std::string fs_text = sh.fragment ? sh.fragment(n) : kPlainFragment;
  const GLuint vs = shader(GL_VERTEX_SHADER, vs_text), fs = shader(GL_FRAGMENT_SHADER, fs_text);
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);

  double start = thread_seconds();
  glCompileShader(vs);
  glCompileShader(fs);
  t->compile = thread_seconds() - start;
  start = thread_seconds();
  glLinkProgram(program);
  t->link = thread_seconds() - start;

  GLint compiled_vs = 0, compiled_fs = 0, linked = 0;
  glGetShaderiv(vs, GL_COMPILE_STATUS, &compiled_vs);
  glGetShaderiv(fs, GL_COMPILE_STATUS, &compiled_fs);
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  bool ok = compiled_vs && compiled_fs && linked;
  if (!ok) {
    char log[2048] = "";
    if (!compiled_vs || !compiled_fs)
      glGetShaderInfoLog(compiled_vs ? fs : vs, sizeof log, nullptr, log);
    else
      glGetProgramInfoLog(program, sizeof log, nullptr, log);
    std::fprintf(stderr, "%s at %d statements: %s\n", sh.name, n, log);
  }
  if (ok) {
    glUseProgram(program);
    const GLint count = glGetUniformLocation(program, "count");
    if (count >= 0)
      glUniform1i(count, 3);
    static const float kTriangle[] = {-1, -1, 0, 1, 1, -1, 0, 1, 0, 1, 0, 1};
    glVertexPointer(4, GL_FLOAT, 0, kTriangle);
    glEnableClientState(GL_VERTEX_ARRAY);
    start = thread_seconds();
    glDrawArrays(GL_TRIANGLES, 0, 3);
    t->draw = thread_seconds() - start;
    glFinish();
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
      std::fprintf(stderr, "%s at %d statements: the draw raised 0x%x\n", sh.name, n, error);
    ok = error == GL_NO_ERROR;
    glUseProgram(0);
  }
  glDeleteProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  // Batches are kept for inspection: drop them so that memory stays flat.
  vorn_i915sim_clear_batches();
  return ok;
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// Each iteration runs the shape at 100 and at 1,000 statements; the counters
// are the medians' ratios and the medians themselves in milliseconds.
void run_shape(benchmark::State &state, const shape &sh) {
  chip_window &w = current_window();
  if (!w.ok()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  // The first run of a shape pays for what every later draw reuses (the
  // built-in functions, the fixed-function stages' programs, buffers).
  step_times warm;
  if (!run_once(sh, 10, &warm)) {
    state.SkipWithError("a shader did not compile, link or draw");
    return;
  }
  std::vector<double> small[3], large[3], small_total, large_total;
  for (auto _ : state) {
    step_times a, b;
    if (!run_once(sh, 100, &a) || !run_once(sh, 1000, &b)) {
      state.SkipWithError("a shader did not compile, link or draw");
      return;
    }
    small[0].push_back(a.compile), small[1].push_back(a.link), small[2].push_back(a.draw);
    large[0].push_back(b.compile), large[1].push_back(b.link), large[2].push_back(b.draw);
    small_total.push_back(a.total()), large_total.push_back(b.total());
  }
  static const char *const kSteps[3] = {"compile", "link", "draw"};
  for (int i = 0; i < 3; i++) {
    state.counters[std::string(kSteps[i]) + "_x"] = median(large[i]) / median(small[i]);
    state.counters[std::string(kSteps[i]) + "_1000_ms"] = median(large[i]) * 1e3;
  }
  state.counters["total_x"] = median(large_total) / median(small_total);
  state.counters["total_100_ms"] = median(small_total) * 1e3;
  state.counters["total_1000_ms"] = median(large_total) * 1e3;
}

void BM_ChainedFragmentStatements(benchmark::State &state) { run_shape(state, {"chain", nullptr, chain_fragment}); }
BENCHMARK(BM_ChainedFragmentStatements)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_StraightLineVertexShader(benchmark::State &state) { run_shape(state, {"vertex", straight_vertex, nullptr}); }
BENCHMARK(BM_StraightLineVertexShader)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_LoopFragmentShader(benchmark::State &state) { run_shape(state, {"loops", nullptr, loop_fragment}); }
BENCHMARK(BM_LoopFragmentShader)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "--chip=", 7) != 0)
      continue;
    bench_chip = uint32_t(std::strtoul(argv[i] + 7, nullptr, 0));
    std::memmove(argv + i, argv + i + 1, sizeof(char *) * size_t(argc - i));
    argc--, i--;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
