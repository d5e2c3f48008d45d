// Whether the software path draws triangles yet, for tests whose pixels
// come from drawing under "no_rast" (the meta operations' rectangles).
#pragma once

#include <cstdint>
#include <vector>

#include "vorn_dri/dri_interface.h"
#include "vorn_gl/vorn_gl.h"
#include "vorn_platform/dri_loader.h"

namespace e2e {

// Clears the back buffer to zero and draws a window-covering quad in
// white: true when its first pixel changed. Leaves the buffer dirty.
inline bool software_triangles_draw(vorn_platform::DriWindow &window) {
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(1, 1);
  glVertex2f(-1, 1);
  glEnd();
  glFinish();
  const std::vector<uint8_t> bytes = window.read_buffer(DRI_BUFFER_BACK_LEFT);
  return bytes.size() >= 2 && (bytes[0] != 0 || bytes[1] != 0);
}

#define VORN_SKIP_WITHOUT_SOFTWARE_TRIANGLES(window)                                                          \
  do {                                                                                                        \
    if (!::e2e::software_triangles_draw(window))                                                              \
      GTEST_SKIP() << "the software rasterizer draws no triangles yet, so the meta clear's rectangle leaves " \
                      "no pixels";                                                                            \
  } while (0)

}  // namespace e2e
