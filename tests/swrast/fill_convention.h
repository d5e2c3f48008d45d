// The fill convention the triangle tests check coverage against.
#ifndef VORN_TESTS_SWRAST_FILL_CONVENTION_H
#define VORN_TESTS_SWRAST_FILL_CONVENTION_H

#include <utility>

namespace swrast_test {

// Whether triangle (a, b, c) covers the point p: strictly inside, or on a
// left edge or a horizontal bottom edge.
struct point {
  double x, y;
};
inline bool fill_convention_covers(point a, point b, point c, point p) {
  const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  if (area == 0.0)
    return false;
  if (area < 0.0)
    std::swap(b, c);
  const point v[3] = {a, b, c};
  for (int i = 0; i < 3; i++) {
    const point s = v[i], t = v[(i + 1) % 3];
    const double dx = t.x - s.x, dy = t.y - s.y;
    const double e = dx * (p.y - s.y) - dy * (p.x - s.x);
    if (e < 0.0 || (e == 0.0 && !(dy < 0.0 || (dy == 0.0 && dx > 0.0))))
      return false;
  }
  return true;
}

}  // namespace swrast_test

#endif
