// The window of the benchmarks that draw as an application does: the driver
// loaded in process, one screen, context and double-buffered RGBA8 window
// with a 24-bit depth buffer, current on the calling thread.
#ifndef VORN_BENCH_BENCH_WINDOW_H
#define VORN_BENCH_BENCH_WINDOW_H

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dri/common/dri_util.h"
#include "dri/hx40/brw_driver.h"
#include "vorn_gl/vorn_gl.h"
#include "vorn_platform/dri_loader.h"

struct bench_window {
  std::unique_ptr<vorn_platform::DriDriver> driver;
  std::unique_ptr<vorn_platform::DriScreen> screen;
  std::unique_ptr<vorn_platform::DriContext> context;
  std::unique_ptr<vorn_platform::DriWindow> window;
};

// "no_rast" is read when the context is made: software picks the software
// path for every draw. A benchmark without its window cannot run: abort.
inline bench_window bench_open_window(uint32_t chip_id, int size, bool software) {
  static const dri_extension_record *const extensions[] = {&driCoreExtension.base, &driDRI2Extension.base, nullptr};
  bench_window r;
  setenv("no_rast", software ? "true" : "false", 1);
  std::string error;
  brw_register_driver();
  r.driver = vorn_platform::DriDriver::in_process(extensions, &error);
  if (r.driver)
    r.screen = vorn_platform::DriScreen::create(*r.driver, chip_id, &error);
  const gl_visual_config *config =
      r.screen ? r.screen->find_config({{20, 1}, {3, 8}, {7, 8}, {9, 24}}) : nullptr;  // double, red, alpha, depth
  if (config)
    r.context = vorn_platform::DriContext::create(*r.screen, config, &error);
  if (r.context)
    r.window = vorn_platform::DriWindow::create(*r.screen, config, size, size, &error);
  if (!r.window || !r.context->make_current(r.window.get())) {
    std::fprintf(stderr, "no window: %s\n", error.c_str());
    std::abort();
  }
  return r;
}

// A new size x size RGBA8 texture of varied texels (each row's bytes
// shifted by the row number), GL_LINEAR both ways, left bound to
// GL_TEXTURE_2D of the current context.
inline GLuint bench_linear_texture(int size) {
  std::vector<unsigned char> texels(size_t(size) * size * 4);
  for (size_t i = 0; i < texels.size(); i++)
    texels[i] = (unsigned char)(i * 13 + i / (size_t(size) * 4));
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  return tex;
}

#endif
