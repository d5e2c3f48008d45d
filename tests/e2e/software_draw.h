// What the software path draws yet, for tests whose pixels come from
// drawing under "no_rast" (the meta operations' rectangles). Each probe
// draws a window-covering quad over a 32-bit colour buffer with a packed
// 24/8 depth-stencil buffer and puts the state it changed back.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "vorn_dri/dri_interface.h"
#include "vorn_gl/vorn_gl.h"
#include "vorn_platform/dri_loader.h"

namespace e2e {

enum SoftwareNeed : unsigned { kTriangles = 0x1, kColorMask = 0x2, kStencil = 0x4, kDepth = 0x8 };

inline uint32_t first_word(vorn_platform::DriWindow &window, unsigned attachment) {
  glFinish();
  const std::vector<uint8_t> bytes = window.read_buffer(attachment);
  uint32_t v = 0;
  if (bytes.size() >= 4)
    std::memcpy(&v, bytes.data(), 4);
  return v;
}

inline void probe_quad() {
  glColor4f(1, 1, 1, 1);
  clip_quad();
}

// Why the software path cannot draw what `needs` names yet, or "".
inline std::string software_gap(vorn_platform::DriWindow &window, unsigned needs) {
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  probe_quad();
  if (first_word(window, DRI_BUFFER_BACK_LEFT) == 0)
    return "the software rasterizer draws no triangles yet";
  std::string gap;
  if (needs & kColorMask) {
    glClear(GL_COLOR_BUFFER_BIT);
    glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_FALSE);
    probe_quad();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (first_word(window, DRI_BUFFER_BACK_LEFT) != 0x00ff0000u)
      gap += " colour mask";
  }
  if (needs & kStencil) {
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0x55, 0xff);
    glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    probe_quad();
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilFunc(GL_ALWAYS, 0, 0xff);
    glDisable(GL_STENCIL_TEST);
    if (first_word(window, DRI_BUFFER_DEPTH_STENCIL) >> 24 != 0x55)
      gap += " stencil";
  }
  if (needs & kDepth) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    probe_quad();
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
    // z 0 is window depth 0.5.
    const uint32_t depth = first_word(window, DRI_BUFFER_DEPTH_STENCIL) & 0xffffff;
    if (depth < 0x7ffff0 || depth > 0x800010)
      gap += " depth";
  }
  return gap.empty() ? gap : "the software path does not apply these fragment operations yet:" + gap;
}

// Skips the test, naming what the software path lacks for its pixels.
#define VORN_SKIP_UNLESS_SOFTWARE_DRAWS(window, needs)               \
  do {                                                               \
    const std::string gap = ::e2e::software_gap(window, needs);      \
    if (!gap.empty())                                                \
      GTEST_SKIP() << gap << ", so the meta clear leaves no pixels"; \
  } while (0)

}  // namespace e2e
