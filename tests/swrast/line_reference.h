// The pixels an aliased line covers, for the line tests.
#ifndef VORN_TESTS_SWRAST_LINE_REFERENCE_H
#define VORN_TESTS_SWRAST_LINE_REFERENCE_H

#include <cstdlib>
#include <utility>
#include <vector>

namespace swrast_test {

using pixel_list = std::vector<std::pair<int, int>>;

// The pixels of a line in drawing order: along the major axis (y-major
// when the extents are equal), the minor coordinate i * minor / major
// rounded, halves away from the start.
inline pixel_list reference_line(float x0, float y0, float x1, float y1) {
  const int X0 = int(x0), Y0 = int(y0), X1 = int(x1), Y1 = int(y1);
  const int dx = std::abs(X1 - X0), dy = std::abs(Y1 - Y0);
  const int sx = X1 < X0 ? -1 : 1, sy = Y1 < Y0 ? -1 : 1;
  const bool x_major = dx > dy;
  const int major = x_major ? dx : dy, minor = x_major ? dy : dx;
  pixel_list out;
  for (int i = 0; i < major; i++) {
    const int m = (2 * i * minor + major) / (2 * major);
    out.emplace_back(x_major ? X0 + sx * i : X0 + sx * m, x_major ? Y0 + sy * m : Y0 + sy * i);
  }
  return out;
}

}  // namespace swrast_test

#endif
