#include "tools/compare/path_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace path_compare {

namespace {

struct Point {
  double x, y;
};

Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }

bool same_place(const Vertex &a, const Vertex &b) { return a.x == b.x && a.y == b.y; }

double segment_distance(Point p, Point a, Point b) {
  const Point ab = b - a, ap = p - a;
  const double len2 = dot(ab, ab);
  const double t = len2 > 0 ? std::clamp(dot(ap, ab) / len2, 0.0, 1.0) : 0.0;
  const Point q{a.x + t * ab.x - p.x, a.y + t * ab.y - p.y};
  return std::sqrt(dot(q, q));
}

bool in_triangle(Point p, Point a, Point b, Point c) {
  const double d1 = cross(b - a, p - a), d2 = cross(c - b, p - b), d3 = cross(a - c, p - c);
  return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}

// An edge of a primitive as each path puts it: the pixel centres between
// the two (or within `slack` of either) may fall on either side.
struct Edge {
  Point sw[2], hw[2];
  double slack;
  const Primitive *polygon = nullptr;  // whose edge it is, for a polygon
};

// A triangle's attributes come from planes through its vertices as each
// path snaps them: the software path's 1/16 pixel moves them by up to
// this much.
constexpr double kAttributeSnap = 1.4143 / 16 + 1.0 / 256;

// The vertex colour channel (red, green, blue, alpha) of an image's byte k.
int colour_index(const Image &img, int k) { return img.bgra && k < 3 ? 2 - k : k; }

// A triangle's vertex colours at p, interpolated in perspective (0..255),
// and their gradients' lengths a pixel, per channel; its window depth
// (linear in the window) and that gradient's length. Nothing when the
// triangle is degenerate, or with `inside` when p lies outside it.
struct Plane {
  double value[4], gradient[4];
  double depth, depth_gradient;
};

std::optional<Plane> colour_plane(Point p, const Vertex &a, const Vertex &b, const Vertex &c, bool inside) {
  const Point pa{a.x, a.y}, pb{b.x, b.y}, pc{c.x, c.y};
  const double area = cross(pb - pa, pc - pa);
  if (std::fabs(area) < 1e-9 || (inside && !in_triangle(p, pa, pb, pc)))
    return std::nullopt;
  struct At {
    double colour[4], depth;
  };
  auto at = [&](Point q) {
    const double wb = cross(q - pa, pc - pa) / area, wc = cross(pb - pa, q - pa) / area, wa = 1 - wb - wc;
    const double sum = wa * a.w + wb * b.w + wc * c.w;
    At v{};
    for (int k = 0; k < 4; k++)
      v.colour[k] = 255 * (wa * a.w * a.colour[k] + wb * b.w * b.colour[k] + wc * c.w * c.colour[k]) / sum;
    v.depth = wa * a.z + wb * b.z + wc * c.z;
    return v;
  };
  const At here = at(p), right = at({p.x + 1, p.y}), up = at({p.x, p.y + 1});
  Plane out{};
  for (int k = 0; k < 4; k++) {
    out.value[k] = here.colour[k];
    out.gradient[k] = std::hypot(right.colour[k] - here.colour[k], up.colour[k] - here.colour[k]);
  }
  out.depth = here.depth;
  out.depth_gradient = std::hypot(right.depth - here.depth, up.depth - here.depth);
  return out;
}

// The plane of the polygon's (fan) triangle that holds p, or with
// `inside` false of its first triangle that spans one.
std::optional<Plane> polygon_plane(const Primitive &prim, Point p, bool inside) {
  const auto &v = prim.vertices;
  for (size_t i = 1; i + 1 < v.size(); i++)
    if (auto plane = colour_plane(p, v[0], v[i], v[i + 1], inside))
      return plane;
  return std::nullopt;
}

// The window depths each path may give a surface at p, when it covers p:
// a polygon's plane, moved by its snapped vertices; a line's depth at the
// pixel's column (row) of its major axis, as the software path walks it,
// or at the pixel centre's projection onto it, as GL interpolates it.
std::optional<std::pair<double, double>> depths_at(const Primitive &prim, Point p) {
  constexpr double kDepthSlack = 1.0 / (1 << 22);
  if (prim.kind == Kind::polygon) {
    const std::optional<Plane> plane = polygon_plane(prim, p, true);
    if (!plane)
      return std::nullopt;
    const double d = plane->depth_gradient * kAttributeSnap + kDepthSlack;
    return std::pair{plane->depth - d, plane->depth + d};
  }
  if (prim.kind != Kind::line || prim.vertices.size() != 2)
    return std::nullopt;
  const Vertex &a = prim.vertices[0], &b = prim.vertices[1];
  const Point pa{a.x, a.y}, pb{b.x, b.y}, ab = pb - pa;
  const bool x_major = std::fabs(ab.x) >= std::fabs(ab.y);
  const double major = x_major ? ab.x : ab.y, minor = x_major ? ab.y : ab.x;
  if (major == 0)
    return std::nullopt;
  const double t_major = ((x_major ? p.x : p.y) - (x_major ? pa.x : pa.y)) / major;
  const double across = (x_major ? p.y - pa.y : p.x - pa.x) - t_major * minor;
  if (t_major < -1 / std::fabs(major) || t_major > 1 + 1 / std::fabs(major) ||
      std::fabs(across) > std::max(1.0f, prim.size) / 2 + 0.5)
    return std::nullopt;
  const double t_proj = dot(p - pa, ab) / dot(ab, ab), slack = 1 / std::fabs(major);
  auto depth = [&](double t) { return a.z + std::clamp(t, 0.0, 1.0) * (double(b.z) - a.z); };
  const double lo = depth(std::min(t_major, t_proj) - slack), hi = depth(std::max(t_major, t_proj) + slack);
  return std::pair{std::min(lo, hi) - kDepthSlack, std::max(lo, hi) + kDepthSlack};
}

// Whether both paths give the two primitives the same depths wherever
// both are drawn: they have the same vertices, or each one depth at all
// of its vertices, the same.
bool same_depths(const Primitive &a, const Primitive &b) {
  auto constant = [](const Primitive &p) {
    for (const Vertex &v : p.vertices)
      if (v.z != p.vertices[0].z)
        return false;
    return true;
  };
  if (!a.vertices.empty() && !b.vertices.empty() && constant(a) && constant(b) && a.vertices[0].z == b.vertices[0].z)
    return true;
  if (a.vertices.size() != b.vertices.size())
    return false;
  for (size_t i = 0; i < a.vertices.size(); i++)
    if (!same_place(a.vertices[i], b.vertices[i]) || a.vertices[i].z != b.vertices[i].z)
      return false;
  return true;
}

// Whether two primitives drawn at p may lie at one depth there, so the
// depth test between them may go either way.
bool depth_tie(const Geometry &g, Point p) {
  std::vector<std::pair<const Primitive *, std::pair<double, double>>> ranges;
  for (const Primitive &prim : g.primitives)
    if (const auto r = depths_at(prim, p)) {
      for (const auto &[other, o] : ranges)
        if (r->first <= o.second && o.first <= r->second && !same_depths(prim, *other))
          return true;
      ranges.emplace_back(&prim, *r);
    }
  return false;
}

// Distance from p to the box around the edge's two versions: no more than
// its distance to the edge.
double box_distance(Point p, const Edge &e) {
  const double x0 = std::min({e.sw[0].x, e.sw[1].x, e.hw[0].x, e.hw[1].x});
  const double x1 = std::max({e.sw[0].x, e.sw[1].x, e.hw[0].x, e.hw[1].x});
  const double y0 = std::min({e.sw[0].y, e.sw[1].y, e.hw[0].y, e.hw[1].y});
  const double y1 = std::max({e.sw[0].y, e.sw[1].y, e.hw[0].y, e.hw[1].y});
  return std::hypot(std::max({x0 - p.x, 0.0, p.x - x1}), std::max({y0 - p.y, 0.0, p.y - y1}));
}

// Distance from p to the hull of the edge's two versions.
double edge_distance(Point p, const Edge &e) {
  const Point q[4] = {e.sw[0], e.sw[1], e.hw[0], e.hw[1]};
  for (int skip = 0; skip < 4; skip++) {
    Point t[3];
    for (int i = 0, n = 0; i < 4; i++)
      if (i != skip)
        t[n++] = q[i];
    if (in_triangle(p, t[0], t[1], t[2]))
      return 0;
  }
  double d = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 4; i++)
    for (int j = i + 1; j < 4; j++)
      d = std::min(d, segment_distance(p, q[i], q[j]));
  return d;
}

// The hardware snaps window coordinates to 1/256 pixel.
double hw_snap(double v) { return std::round(v * 256) / 256; }

// The software rasterizer takes a triangle's vertices to 1/2048 pixel,
// rounding half away from zero, from x + 0.5 and y - 0.5, then drops them
// to 1/16.
double sw_triangle_snap(double v, double bias) {
  const double f = (v + bias) * 2048;
  const int64_t fixed = int64_t(f >= 0 ? f + 0.5 : f - 0.5);
  return double(fixed & ~int64_t(127)) / 2048 - bias;
}

// How far apart the software rasterizer's edge walk may put an edge from
// where its snapped vertices say, over `rows` rows: its slope is rounded
// to 1/2048 pixel a row, and its start truncated. Transformation in
// single precision on either path adds a little.
double walk_slack(double rows) { return (2 + rows / 2) / 2048 + 1.0 / 1024; }

constexpr double kSlack = 1.0 / 1024;

void polygon_edges(const Primitive &p, std::vector<Edge> &out) {
  const size_t n = p.vertices.size();
  for (size_t i = 0; i < n; i++) {
    const Vertex &a = p.vertices[i], &b = p.vertices[(i + 1) % n];
    Edge e{};
    e.sw[0] = {sw_triangle_snap(a.x, 0.5), sw_triangle_snap(a.y, -0.5)};
    e.sw[1] = {sw_triangle_snap(b.x, 0.5), sw_triangle_snap(b.y, -0.5)};
    e.hw[0] = {hw_snap(a.x), hw_snap(a.y)};
    e.hw[1] = {hw_snap(b.x), hw_snap(b.y)};
    e.slack = walk_slack(std::fabs(double(a.y) - b.y) + 1);
    e.polygon = &p;
    out.push_back(e);
  }
}

// The four sides of a parallelogram from the ends' corners.
void quad_edges(const Point (&sw)[4], const Point (&hw)[4], double slack, std::vector<Edge> &out) {
  for (int i = 0; i < 4; i++) {
    const int j = (i + 1) % 4;
    out.push_back({{sw[i], sw[j]}, {hw[i], hw[j]}, slack});
  }
}

// An aliased line: in each column (row) of its major axis from its start
// to its end, the pixels of the minor axis within its width. The software
// path walks it between the centres of the pixels its ends lie in, its
// width rows (columns) from the Bresenham pixel, those below half the
// width first; the hardware from its ends as they are, half its width
// each way.
void line_edges(const Primitive &p, std::vector<Edge> &out) {
  if (p.vertices.size() != 2)
    return;
  const Vertex &a = p.vertices[0], &b = p.vertices[1];
  auto corners = [](Point s, Point e, bool x_major, double below, double above, Point(&c)[4]) {
    const Point lo = x_major ? Point{0, -below} : Point{-below, 0}, hi = x_major ? Point{0, above} : Point{above, 0};
    c[0] = {s.x + lo.x, s.y + lo.y};
    c[1] = {e.x + lo.x, e.y + lo.y};
    c[2] = {e.x + hi.x, e.y + hi.y};
    c[3] = {s.x + hi.x, s.y + hi.y};
  };
  const Point s_sw{std::trunc(a.x) + 0.5, std::trunc(a.y) + 0.5}, e_sw{std::trunc(b.x) + 0.5, std::trunc(b.y) + 0.5};
  const bool sw_x_major = std::fabs(e_sw.x - s_sw.x) > std::fabs(e_sw.y - s_sw.y);
  const int w = std::max(1, int(p.size));
  const int below = w % 2 ? w / 2 : w / 2 - 1;
  Point sw[4], hw[4];
  corners(s_sw, e_sw, sw_x_major, below + 0.5, w - below - 0.5, sw);
  const Point s_hw{hw_snap(a.x), hw_snap(a.y)}, e_hw{hw_snap(b.x), hw_snap(b.y)};
  const bool hw_x_major = std::fabs(e_hw.x - s_hw.x) >= std::fabs(e_hw.y - s_hw.y);
  const double half = std::max(1.0, double(p.size)) / 2;
  corners(s_hw, e_hw, hw_x_major, half, half, hw);
  quad_edges(sw, hw, kSlack, out);
}

// A point: the software path's square of pixels (an odd size centred on
// the pixel its centre lies in, an even one on the pixel corner nearest
// its centre), the hardware's square of pixel centres within half its
// size.
void point_edges(const Primitive &p, std::vector<Edge> &out) {
  if (p.vertices.empty())
    return;
  const Vertex &v = p.vertices[0];
  const int isize = std::max(1, int(p.size + 0.5f));
  auto sw_range = [isize](double c, double *lo, double *hi) {
    if (isize % 2) {
      *lo = std::trunc(c - isize / 2);
      *hi = std::trunc(c + isize / 2) + 1;
    } else {
      *lo = std::trunc(c + 0.501) - isize / 2;
      *hi = *lo + isize;
    }
  };
  double x0, x1, y0, y1;
  sw_range(v.x, &x0, &x1);
  sw_range(v.y, &y0, &y1);
  const double half = std::max(1.0f, p.size) / 2;
  const double cx = hw_snap(v.x), cy = hw_snap(v.y);
  const Point sw[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  const Point hw[4] = {{cx - half, cy - half}, {cx + half, cy - half}, {cx + half, cy + half}, {cx - half, cy + half}};
  quad_edges(sw, hw, kSlack, out);
}

// The edges of a geometry, in window coordinates.
std::vector<Edge> edges_of(const Geometry &g) {
  std::vector<Edge> out;
  for (const Primitive &p : g.primitives)
    switch (p.kind) {
    case Kind::polygon: polygon_edges(p, out); break;
    case Kind::line: line_edges(p, out); break;
    case Kind::point: point_edges(p, out); break;
    }
  return out;
}

// Two triangles of the geometry that share an edge, as a quad: u s v t
// around it, s-t the diagonal the software path drew.
struct Quad {
  Vertex u, s, v, t;
};

std::vector<Quad> quads_of(const Geometry &g) {
  std::vector<Quad> out;
  const auto &p = g.primitives;
  for (size_t i = 0; i + 1 < p.size(); i++) {
    if (p[i].kind != Kind::polygon || p[i + 1].kind != Kind::polygon || p[i].vertices.size() != 3 ||
        p[i + 1].vertices.size() != 3)
      continue;
    const auto &a = p[i].vertices, &b = p[i + 1].vertices;
    int shared = 0, unshared_a = -1, unshared_b = -1;
    bool in_b[3] = {};
    for (int j = 0; j < 3; j++) {
      bool found = false;
      for (int k = 0; k < 3; k++)
        if (same_place(a[size_t(j)], b[size_t(k)]))
          found = in_b[k] = true;
      if (found)
        shared++;
      else
        unshared_a = j;
    }
    for (int k = 0; k < 3; k++)
      if (!in_b[k])
        unshared_b = k;
    if (shared != 2 || unshared_a < 0 || unshared_b < 0)
      continue;
    // a's vertices from the unshared one on, in a's order: u, s, t.
    const Vertex &u = a[size_t(unshared_a)], &s = a[size_t((unshared_a + 1) % 3)], &t = a[size_t((unshared_a + 2) % 3)];
    out.push_back({u, s, b[size_t(unshared_b)], t});
    i++;  // the pair is taken
  }
  return out;
}

// How far p lies from the nearest edge between the texels of a texture of
// size w x h that a polygon's coordinates, interpolated in perspective,
// sample there; infinity outside the polygon.
double texel_edge_distance(Point p, const Primitive &prim, int w, int h) {
  const auto &v = prim.vertices;
  for (size_t i = 1; i + 1 < v.size(); i++) {
    const Vertex &a = v[0], &b = v[i], &c = v[i + 1];
    const Point pa{a.x, a.y}, pb{b.x, b.y}, pc{c.x, c.y};
    const double area = cross(pb - pa, pc - pa);
    if (area == 0 || !in_triangle(p, pa, pb, pc))
      continue;
    // Texel coordinates at a point of the triangle's plane.
    auto texel = [&](Point q, int k, int size) {
      const double wb = cross(q - pa, pc - pa) / area, wc = cross(pb - pa, q - pa) / area, wa = 1 - wb - wc;
      const double num = wa * a.w * a.texture[k] + wb * b.w * b.texture[k] + wc * c.w * c.texture[k];
      const double q4 = wa * a.w * a.texture[3] + wb * b.w * b.texture[3] + wc * c.w * c.texture[3];
      return q4 != 0 ? num / q4 * size : 0.0;
    };
    double d = std::numeric_limits<double>::infinity();
    for (const auto &[k, size] : {std::pair{0, w}, std::pair{1, h}}) {
      if (size <= 0)
        continue;
      const double t = texel(p, k, size);
      const double gx = texel({p.x + 1, p.y}, k, size) - t, gy = texel({p.x, p.y + 1}, k, size) - t;
      const double gradient = std::hypot(gx, gy);
      if (gradient > 0)
        d = std::min(d, std::fabs(t - std::round(t)) / gradient);
    }
    return d;
  }
  return std::numeric_limits<double>::infinity();
}

// Whether the hardware's colour at p is what the quad's other diagonal
// gives: the software's colour there (the vertex colours interpolated
// over the triangles the software path drew, and maybe modulated by a
// texture) times the ratio of the vertex colours interpolated over the
// other diagonal's triangles to those over the software's, per channel,
// its rounding forgiven up to what the two diagonals' colours differ by
// there: where both give one colour the rule forgives nothing.
bool other_diagonal_gives(const Image &sw, Point p, const Quad &q, const uint8_t *s, const uint8_t *h) {
  if (sw.content != Content::colour)
    return false;
  auto drawn = colour_plane(p, q.u, q.s, q.t, true);
  if (!drawn)
    drawn = colour_plane(p, q.s, q.v, q.t, true);
  auto other = colour_plane(p, q.u, q.s, q.v, true);
  if (!other)
    other = colour_plane(p, q.u, q.v, q.t, true);
  if (!drawn || !other)
    return false;
  for (int k = 0; k < sw.compared; k++) {
    const int i = colour_index(sw, k);
    const double by = drawn->value[i], ot = other->value[i];
    // Where the software path's interpolated colour is dark, its pixel
    // says little of a texture: the other diagonal's colour itself.
    const double ratio = ot / by, want = by >= 16 ? s[k] * ratio : ot;
    const double apart = by >= 16 ? std::fabs(want - s[k]) : std::fabs(ot - by);
    const double rounding = std::min(1 + (by >= 16 ? std::max(ratio, 1.0) : 0), apart);
    const double slack = kTolerance + rounding + kAttributeSnap * std::max(drawn->gradient[i], other->gradient[i]);
    if (std::fabs(h[k] - want) > slack)
      return false;
  }
  return true;
}

std::string values(const Image &img, const uint8_t *v) {
  if (img.content == Content::depth_stencil) {
    uint32_t w = 0;
    std::memcpy(&w, v, 4);
    return "stencil " + std::to_string(w >> 24) + ", depth " + std::to_string(w & 0xffffff);
  }
  std::string s;
  for (int c = 0; c < img.compared; c++)
    s += (c ? "," : "") + std::to_string(v[c]);
  return s;
}

uint32_t word(const uint8_t *v) {
  uint32_t w = 0;
  std::memcpy(&w, v, 4);
  return w;
}

// Values that need no rule between them.
bool agree(const Image &img, const uint8_t *a, const uint8_t *b, int tolerance) {
  if (img.content == Content::depth_stencil) {
    const uint32_t x = word(a), y = word(b);
    return x >> 24 == y >> 24 && std::abs(int(x & 0xffffff) - int(y & 0xffffff)) <= (tolerance > kTolerance ? 2 : 1);
  }
  for (int c = 0; c < img.compared; c++)
    if (std::abs(int(a[c]) - int(b[c])) > tolerance)
      return false;
  return true;
}

// Whether the hardware's value at (x, y) is one a side of an edge there
// has: the software value of the pixel or a neighbour, or what two
// software pixels in a line from it continue to.
bool a_side_has(const Image &sw, int x, int y, const uint8_t *hw) {
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= sw.width || ny >= sw.height)
        continue;
      const uint8_t *s = sw.pixel(nx, ny);
      if (agree(sw, s, hw, kTolerance))
        return true;
      const int fx = nx + dx, fy = ny + dy;
      if (!(dx || dy) || fx < 0 || fy < 0 || fx >= sw.width || fy >= sw.height)
        continue;
      const uint8_t *f = sw.pixel(fx, fy);
      uint8_t line[4] = {};
      if (sw.content == Content::depth_stencil) {
        const uint32_t a = word(s), b = word(f);
        if (a >> 24 != b >> 24)
          continue;
        const int64_t d = std::clamp<int64_t>(2 * int64_t(a & 0xffffff) - int64_t(b & 0xffffff), 0, 0xffffff);
        const uint32_t w = (a & 0xff000000u) | uint32_t(d);
        std::memcpy(line, &w, 4);
      } else {
        for (int c = 0; c < sw.compared; c++)
          line[c] = uint8_t(std::clamp(2 * int(s[c]) - int(f[c]), 0, 255));
      }
      if (agree(sw, line, hw, kEdgeTolerance))
        return true;
    }
  return false;
}

// A geometry's edges and quads, and where its window lies in the image.
struct Drawn {
  const Geometry *geometry;
  std::vector<Edge> edges;
  std::vector<Quad> quads;
};

// The window coordinates of the centre of image pixel (x, y), when the
// geometry's rows hold it.
std::optional<Point> window_centre(const Geometry &g, int x, int y) {
  if (y < g.first_row || y >= g.first_row + g.rows)
    return std::nullopt;
  const int row = y - g.first_row;
  return Point{x + 0.5, (g.top_first ? g.rows - 1 - row : row) + 0.5};
}

void count(Report &r, const char *rule) {
  for (auto &[name, n] : r.explained)
    if (name == rule) {
      n++;
      return;
    }
  r.explained.emplace_back(rule, 1);
}

}  // namespace

Image stack(const Image &top, const Image &bottom) {
  if (!top.height)
    return bottom;
  Image out = top;
  out.bytes.insert(out.bytes.end(), bottom.bytes.begin(), bottom.bytes.end());
  out.height = top.height + bottom.height;
  for (Geometry g : bottom.geometry) {
    g.first_row += top.height;
    out.geometry.push_back(std::move(g));
  }
  return out;
}

Image rows_of(const Image &image, int first, int count) {
  Image out = image;
  const size_t row = size_t(image.width) * size_t(image.channels);
  out.bytes.assign(image.bytes.begin() + long(size_t(first) * row),
                   image.bytes.begin() + long(size_t(first + count) * row));
  out.height = count;
  out.geometry.clear();
  for (Geometry g : image.geometry) {
    if (g.first_row + g.rows <= first || g.first_row >= first + count)
      continue;
    g.first_row -= first;
    out.geometry.push_back(std::move(g));
  }
  return out;
}

void add_smooth_point_drawn_aliased(std::vector<DrawnAs> &areas, double cx, double cy, double size,
                                    const std::array<uint8_t, 4> &colour, const std::array<uint8_t, 4> &background) {
  auto first = [](double c, double half) { return int(std::ceil(c - half - 0.5)); };
  auto last = [](double c, double half) { return int(std::ceil(c + half - 0.5)) - 1; };
  const double disc = size / 2 + 0.7071;
  areas.push_back({kSmoothPointsAliased,
                   first(cx, disc),
                   first(cy, disc),
                   last(cx, disc),
                   last(cy, disc),
                   {background[0], background[1], background[2], background[3]}});
  const double half = size / 2;
  areas.push_back({kSmoothPointsAliased,
                   first(cx, half),
                   first(cy, half),
                   last(cx, half),
                   last(cy, half),
                   {colour[0], colour[1], colour[2], colour[3]}});
}

Looser smooth_line_coverage(double x0, double y0, double x1, double y1, double width) {
  const double reach = width / 2 + 1;
  return {kSmoothLineCoverage,
          int(std::floor(std::min(x0, x1) - reach)),
          int(std::floor(std::min(y0, y1) - reach)),
          int(std::ceil(std::max(x0, x1) + reach)),
          int(std::ceil(std::max(y0, y1) + reach)),
          kSmoothLineTolerance,
          reach,
          {x0, y0},
          {x1, y1}};
}

std::string Report::summary() const {
  if (!error.empty())
    return error;
  if (!differing)
    return "the paths agree: no pixel differs";
  std::string s = std::to_string(differing) + " pixels differ";
  for (const auto &[rule, n] : explained)
    s += ", " + std::to_string(n) + " where " + rule;
  if (unexplained.empty())
    return s + "; the paths agree within the named rules";
  return s + "; " + std::to_string(unexplained.size()) + " unexplained";
}

Report compare(const Image &software, const Image &hardware, const Rules &rules) {
  Report r;
  if (software.bytes.size() != hardware.bytes.size() || software.width != hardware.width ||
      software.height != hardware.height || software.channels != 4 ||
      software.bytes.size() != size_t(software.width) * size_t(software.height) * 4) {
    r.error = "the two images differ in size";
    return r;
  }
  std::vector<Drawn> drawn;
  for (const Geometry &g : software.geometry)
    drawn.push_back({&g, edges_of(g), rules.quads_either_diagonal ? quads_of(g) : std::vector<Quad>{}});
  const Image &sw = software;
  for (int y = 0; y < sw.height; y++)
    for (int x = 0; x < sw.width; x++) {
      const uint8_t *h = hardware.pixel(x, y), *s = sw.pixel(x, y);
      if (agree(sw, h, s, kTolerance))
        continue;
      r.differing++;
      auto unexplained = [&](std::string why) {
        r.unexplained.push_back({x, y, values(sw, h), values(sw, s), std::move(why)});
      };
      const DrawnAs *area = nullptr;
      for (const DrawnAs &a : rules.drawn_as)
        if (x >= a.x0 && x <= a.x1 && y >= a.y0 && y <= a.y1)
          area = &a;
      if (area) {
        if (agree(sw, h, area->colour, kTolerance))
          count(r, area->rule);
        else
          unexplained(std::string("where ") + area->rule + ", the hardware's colour is not the area's " +
                      values(sw, area->colour));
        continue;
      }
      // The nearest edge of a primitive drawn here, and the quads that
      // hold the pixel.
      double nearest = std::numeric_limits<double>::infinity();
      bool at_edge = false, at_texel_edge = false, at_depth_tie = false, own_colour = false, snapped_colour = false;
      const char *quad_rule = nullptr;
      for (const Drawn &d : drawn) {
        const std::optional<Point> c = window_centre(*d.geometry, x, y);
        if (!c)
          continue;
        for (const Edge &e : d.edges) {
          const double box = box_distance(*c, e);
          if (box > e.slack && box >= nearest)
            continue;
          const double dist = edge_distance(*c, e);
          nearest = std::min(nearest, dist);
          if (dist > e.slack)
            continue;
          at_edge = true;
          // The polygon's own colour, where its fragments take their
          // vertices' colour.
          const std::optional<Plane> own =
              e.polygon && sw.content == Content::colour ? polygon_plane(*e.polygon, *c, false) : std::nullopt;
          if (own) {
            bool near = true;
            for (int k = 0; near && k < sw.compared; k++)
              near = std::fabs(h[k] - std::clamp(own->value[colour_index(sw, k)], 0.0, 255.0)) <= kEdgeTolerance;
            own_colour |= near;
          }
        }
        for (const Quad &q : d.quads)
          if (other_diagonal_gives(sw, *c, q, s, h))
            quad_rule = kQuadDiagonal;
        // Inside a polygon, its colour moves with its snapped vertices.
        if (sw.content == Content::colour)
          for (const Primitive &p : d.geometry->primitives) {
            const std::optional<Plane> plane = p.kind == Kind::polygon ? polygon_plane(p, *c, true) : std::nullopt;
            if (!plane)
              continue;
            bool near = true;
            for (int k = 0; near && k < sw.compared; k++)
              near = std::fabs(h[k] - s[k]) <= kTolerance + kAttributeSnap * plane->gradient[colour_index(sw, k)];
            snapped_colour |= near;
          }
        at_depth_tie |= depth_tie(*d.geometry, *c);
        if (rules.nearest_texels[0] > 0 || rules.nearest_texels[1] > 0)
          for (const Primitive &p : d.geometry->primitives)
            if (p.kind == Kind::polygon)
              at_texel_edge |=
                  texel_edge_distance(*c, p, rules.nearest_texels[0], rules.nearest_texels[1]) <= kAttributeSnap;
      }
      if (at_edge && (own_colour || a_side_has(sw, x, y, h))) {
        count(r, kSnappedEdge);
        continue;
      }
      if (at_texel_edge && a_side_has(sw, x, y, h)) {
        count(r, kTexelEdge);
        continue;
      }
      if (at_depth_tie && a_side_has(sw, x, y, h)) {
        count(r, kDepthTie);
        continue;
      }
      if (quad_rule) {
        count(r, quad_rule);
        continue;
      }
      if (snapped_colour) {
        count(r, kSnappedAttributes);
        continue;
      }
      int tolerance = 0;
      const char *looser = nullptr;
      for (const Looser &a : rules.looser)
        if (x >= a.x0 && x <= a.x1 && y >= a.y0 && y <= a.y1 && a.tolerance > tolerance &&
            (a.reach <= 0 ||
             segment_distance({x + 0.5, y + 0.5}, {a.from[0], a.from[1]}, {a.to[0], a.to[1]}) <= a.reach))
          tolerance = a.tolerance, looser = a.rule;
      if (looser && agree(sw, h, s, tolerance)) {
        count(r, looser);
        continue;
      }
      if (at_edge || at_texel_edge || at_depth_tie)
        unexplained(std::string("at ") +
                    (at_edge         ? "a drawn edge"
                     : at_texel_edge ? "a texel edge"
                                     : "a depth tie") +
                    ", but no side of it has the hardware's value");
      else if (std::isinf(nearest))
        unexplained("no primitive is drawn here");
      else
        unexplained("the nearest drawn edge lies " + std::to_string(nearest) + " pixel away");
    }
  return r;
}

}  // namespace path_compare
