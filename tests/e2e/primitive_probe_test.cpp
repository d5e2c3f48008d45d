// Primitives by their pixels on both paths, against GL's rasterization:
// aliased points of odd, even and fractional sizes, sizes derived by
// distance attenuation and clamped by the point parameters, wide lines
// along each axis, polygon modes per face, culling of each face under
// each winding, and the colour a flat-shaded primitive takes from its
// provoking vertex.
#include <cmath>
#include <string>
#include <vector>

#include "e2e/pixel_probe.h"

namespace e2e::probe {
namespace {

constexpr float kWindow = kModelWindowSize;
constexpr Rgba kBlack{0, 0, 0, 0}, kWhite{1, 1, 1, 1};

// ---- Points: centred on a pixel's centre (odd sizes) or corner (even
// ones), where the square of pixel centres it covers is the same whether
// the size is rounded or not; or a tenth of a pixel past a centre whatever
// the size, where GL's rounding of the size to a whole number of pixels
// shows (and no pixel centre lies on the square's edge).

struct PointCase {
  const char *name;
  float size;              // glPointSize
  float attenuation;       // 0: none; else the quadratic term at an eye distance of 2
  float min = 0, max = 0;  // GL_POINT_SIZE_MIN and _MAX; 0 leaves the default
  int side;                // the square's side GL gives
  bool off_centre = false;
  bool sprite = false;  // a sprite is the square of its size, not rounded
};

Probe point_probe(const PointCase &k) {
  Probe p;
  p.name = std::string("Point") + k.name;
  const bool odd = k.side % 2 == 1;
  const float cx = k.off_centre ? 12.6f : odd ? 12.5f : 12, cy = k.off_centre ? 18.6f : odd ? 18.5f : 18;
  p.draw = [k, cx, cy] {
    // A sliver of eye space, 1/1000 a pixel, at eye distance 2: the
    // distance is 2 to one part in 10^4 however it is measured.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWindow / 1000, 0, kWindow / 1000, 0, 10);
    glMatrixMode(GL_MODELVIEW);
    glPointSize(k.size);
    if (k.attenuation != 0) {
      const float terms[3] = {0, 0, k.attenuation};
      glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, terms);
    }
    if (k.min != 0)
      glPointParameterf(GL_POINT_SIZE_MIN, k.min);
    if (k.max != 0)
      glPointParameterf(GL_POINT_SIZE_MAX, k.max);
    if (k.sprite)
      glEnable(GL_POINT_SPRITE);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_POINTS);
    glVertex3f(cx / 1000, cy / 1000, -2);
    glEnd();
  };
  const int x0 = int(std::floor(cx - float(k.side) / 2 + 0.5f)), y0 = int(std::floor(cy - float(k.side) / 2 + 0.5f));
  p.want = [=](int x, int y) -> std::optional<Rgba> {
    return x >= x0 && x < x0 + k.side && y >= y0 && y < y0 + k.side ? kWhite : kBlack;
  };
  return p;
}

// A sprite's generated coordinates, shown as its colour by a fragment
// program: at a fragment's centre (xf + 1/2, yf + 1/2), s = 1/2 + (xf +
// 1/2 - x) / size and t = 1/2 + (yf + 1/2 - y) / size from the lower left,
// 1/2 - (yf + 1/2 - y) / size from the upper left; r 0 and q 1.
struct SpriteCase {
  const char *name;
  float size, x, y;
  GLenum origin;
};

Probe sprite_coord_probe(const SpriteCase &k) {
  Probe p;
  p.name = std::string("SpriteCoordinates") + k.name;
  p.draw = [k] {
    use_fragment_program("!!ARBfp1.0\nMOV result.color, fragment.texcoord[0];\nEND\n");
    glEnable(GL_POINT_SPRITE);
    glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GLint(k.origin));
    glPointSize(k.size);
    glBegin(GL_POINTS);
    glTexCoord4f(0.9f, 0.9f, 0.9f, 0.9f);
    glVertex2f(k.x, k.y);
    glEnd();
  };
  p.want = [k](int x, int y) -> std::optional<Rgba> {
    const float dx = float(x) + 0.5f - k.x, dy = float(y) + 0.5f - k.y, h = k.size / 2;
    if (std::fabs(std::fabs(dx) - h) < 0.01f || std::fabs(std::fabs(dy) - h) < 0.01f)
      return std::nullopt;
    if (std::fabs(dx) > h || std::fabs(dy) > h)
      return kBlack;
    const float t = k.origin == GL_LOWER_LEFT ? 0.5f + dy / k.size : 0.5f - dy / k.size;
    return Rgba{0.5f + dx / k.size, t, 0, 1};
  };
  return p;
}

const SpriteCase kSpriteCases[] = {
    {"Size8LowerLeft", 8, 12, 16, GL_LOWER_LEFT},
    {"Size8UpperLeft", 8, 12, 16, GL_UPPER_LEFT},
    {"Size5Point5OffCentre", 5.5f, 14.3f, 9.6f, GL_LOWER_LEFT},
    {"Size13UpperLeft", 13, 16.5f, 15.5f, GL_UPPER_LEFT},
};

// Attenuation c at distance 2 scales the size by sqrt(1 / (4c)).
const PointCase kPointCases[] = {
    {"Size1", 1, 0, 0, 0, 1},
    {"Size3", 3, 0, 0, 0, 3},
    {"Size4", 4, 0, 0, 0, 4},
    {"Size7", 7, 0, 0, 0, 7},
    {"Size2Point6", 2.6f, 0, 0, 0, 3},
    {"Size4Point4", 4.4f, 0, 0, 0, 4},
    {"AttenuatedToHalf", 10, 1, 0, 0, 5},
    {"AttenuatedToQuarter", 12, 4, 0, 0, 3},
    {"AttenuatedUp", 2, 1 / 16.0f, 0, 0, 4},
    {"AttenuatedClampedToMin", 12, 4, 6, 0, 6},
    {"AttenuatedClampedToMax", 10, 1 / 64.0f, 0, 7, 7},
    {"ClampedToMaxUnattenuated", 9, 0, 0, 5, 5},
    {"ClampedToMinUnattenuated", 1, 0, 4, 0, 4},
    {"Size2Point4OffCentre", 2.4f, 0, 0, 0, 2, true},
    {"Size3Point6OffCentre", 3.6f, 0, 0, 0, 4, true},
    {"AttenuatedTo2Point4OffCentre", 4.8f, 1, 0, 0, 2, true},
    {"AttenuatedTo4Point6OffCentre", 9.2f, 1, 0, 0, 5, true},
    {"SpriteSize2Point4OffCentre", 2.4f, 0, 0, 0, 3, true, true},
    {"SpriteSize3Point6OffCentre", 3.6f, 0, 0, 0, 3, true, true},
    {"SpriteAttenuatedTo2Point4OffCentre", 4.8f, 1, 0, 0, 3, true, true},
    {"SpriteSize4", 4, 0, 0, 0, 4, false, true},
};

// ---- Lines: from pixel centre to pixel centre along an axis. GL lets a
// rasterizer take or leave a fragment at either end, so the end columns
// (rows) are left open. A width rounds to a whole number w of pixels; the
// line is moved by (w - 1) / 2 down (left), drawn one pixel wide, and each
// fragment repeated w times up (right). Odd widths lie on a pixel centre,
// even ones on an edge, unless the case says where.

struct LineCase {
  const char *name;
  float width;
  bool vertical;
  float at = 0;
};

Probe line_probe(const LineCase &k) {
  Probe p;
  p.name = std::string("Line") + k.name;
  const int count = std::max(1, int(std::lround(k.width)));
  const float across = k.at != 0 ? k.at : count % 2 ? 10.5f : 10.0f;
  p.draw = [k, across] {
    path_compare::mark_line_width(k.width);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_LINES);
    if (k.vertical) {
      glVertex2f(across, 3.5f);
      glVertex2f(across, 27.5f);
    } else {
      glVertex2f(3.5f, across);
      glVertex2f(27.5f, across);
    }
    glEnd();
    path_compare::mark_line_width(1);
  };
  const int first = int(std::floor(across - float(count - 1) / 2));
  p.want = [=](int x, int y) -> std::optional<Rgba> {
    const int along = k.vertical ? y : x, side = k.vertical ? x : y;
    if (along == 3 || along == 27)
      return std::nullopt;
    return along > 3 && along < 27 && side >= first && side < first + count ? kWhite : kBlack;
  };
  return p;
}

const LineCase kLineCases[] = {
    {"Width1", 1, false},
    {"Width2", 2, false},
    {"Width3", 3, false},
    {"Width5", 5, false},
    {"Width1Vertical", 1, true},
    {"Width2Vertical", 2, true},
    {"Width4Vertical", 4, true},
    {"Width2Point4", 2.4f, false, 10.45f},
    {"Width2Point6", 2.6f, false, 10.1f},
    {"Width3Point4Vertical", 3.4f, true, 10.8f},
    {"Width1Point6Vertical", 1.6f, true, 10.3f},
};

// ---- Polygon modes and culling: a counter-clockwise quad over the left
// half, a clockwise one over the right, inset by 4 pixels, corners on
// pixel centres.

struct FaceCase {
  const char *name;
  GLenum front_mode, back_mode;
  GLenum cull;  // 0: no culling
  GLenum front_face = GL_CCW;
};

void two_quads() {
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glVertex2f(3.5f, 4.5f);
  glVertex2f(12.5f, 4.5f);
  glVertex2f(12.5f, 27.5f);
  glVertex2f(3.5f, 27.5f);
  glVertex2f(19.5f, 4.5f);
  glVertex2f(19.5f, 27.5f);
  glVertex2f(28.5f, 27.5f);
  glVertex2f(28.5f, 4.5f);
  glEnd();
}

// What GL draws at (x, y) of a quad of corners (x0, y0)-(x1, y1) on pixel
// centres in a polygon mode; none where a line's end pixel may go either
// way.
std::optional<Rgba> in_mode(GLenum mode, int x, int y, int x0, int y0, int x1, int y1) {
  const bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
  const bool corner = (x == x0 || x == x1) && (y == y0 || y == y1);
  switch (mode) {
  case GL_POINT: return corner ? kWhite : kBlack;
  case GL_LINE: {
    const bool edge = inside && (x == x0 || x == x1 || y == y0 || y == y1);
    const bool near_corner =
        (std::abs(x - x0) <= 1 || std::abs(x - x1) <= 1) && (std::abs(y - y0) <= 1 || std::abs(y - y1) <= 1);
    if (near_corner)
      return std::nullopt;
    return edge ? kWhite : kBlack;
  }
  default:
    // Filled: the centres strictly inside, the edges' pixels on either
    // side as the tie rules take them.
    if (x == x0 || x == x1 || y == y0 || y == y1)
      return std::nullopt;
    return inside ? kWhite : kBlack;
  }
}

Probe face_probe(const FaceCase &k) {
  Probe p;
  p.name = std::string("Faces") + k.name;
  p.draw = [k] {
    glPolygonMode(GL_FRONT, k.front_mode);
    glPolygonMode(GL_BACK, k.back_mode);
    glFrontFace(k.front_face);
    if (k.cull) {
      glEnable(GL_CULL_FACE);
      glCullFace(k.cull);
    }
    two_quads();
  };
  p.want = [k](int x, int y) -> std::optional<Rgba> {
    const bool left = x < kModelWindowSize / 2;
    const bool front = left == (k.front_face == GL_CCW);
    const bool culled = k.cull == GL_FRONT_AND_BACK || (k.cull == GL_FRONT && front) || (k.cull == GL_BACK && !front);
    if (culled)
      return kBlack;
    const GLenum mode = front ? k.front_mode : k.back_mode;
    return left ? in_mode(mode, x, y, 3, 4, 12, 27) : in_mode(mode, x, y, 19, 4, 28, 27);
  };
  return p;
}

const FaceCase kFaceCases[] = {
    {"FillBoth", GL_FILL, GL_FILL, 0},
    {"LineBoth", GL_LINE, GL_LINE, 0},
    {"PointBoth", GL_POINT, GL_POINT, 0},
    {"FrontLineBackPoint", GL_LINE, GL_POINT, 0},
    {"FrontPointBackFill", GL_POINT, GL_FILL, 0},
    {"FrontFillBackLineClockwise", GL_FILL, GL_LINE, 0, GL_CW},
    {"CullBack", GL_FILL, GL_FILL, GL_BACK},
    {"CullFront", GL_FILL, GL_FILL, GL_FRONT},
    {"CullBoth", GL_FILL, GL_FILL, GL_FRONT_AND_BACK},
    {"CullBackClockwise", GL_FILL, GL_FILL, GL_BACK, GL_CW},
    {"CullFrontClockwise", GL_FILL, GL_FILL, GL_FRONT, GL_CW},
    {"CullBackOfLines", GL_LINE, GL_LINE, GL_BACK},
    {"CullFrontOfPoints", GL_POINT, GL_LINE, GL_FRONT},
};

// ---- Flat shading: each primitive takes its provoking vertex's colour:
// the last of a triangle, strip triangle or quad, the first of a polygon.

struct FlatCase {
  const char *name;
  GLenum primitive;
  int provoking;  // which of the first primitive's vertices
  GLenum convention = GL_LAST_VERTEX_CONVENTION;
  int second = 3;    // the strip's or fan's second triangle's
  int or_else = -1;  // a quad's other choice, where GL leaves it open
};

constexpr Rgba kVertexColours[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};

Probe flat_probe(const FlatCase &k) {
  Probe p;
  p.name = std::string("Flat") + k.name;
  p.draw = [k] {
    glShadeModel(GL_FLAT);
    glProvokingVertexEXT(k.convention);
    const float corners[4][2] = {{0, 0}, {kWindow, 0}, {kWindow, kWindow}, {0, kWindow}};
    const int order_strip[4] = {1, 2, 0, 3};  // the same diagonal as the others
    glBegin(k.primitive);
    for (int i = 0; i < (k.primitive == GL_TRIANGLES ? 3 : 4); i++) {
      const int c = k.primitive == GL_TRIANGLE_STRIP ? order_strip[i] : i;
      glColor4fv(kVertexColours[i].data());
      glVertex2f(corners[c][0], corners[c][1]);
    }
    glEnd();
  };
  p.want = [k](int x, int y) -> std::optional<Rgba> {
    // The first triangle of each is the lower right one (x > y); the
    // strip's and the fan's second one takes a vertex of its own.
    if (x == y)
      return std::nullopt;
    if (k.primitive == GL_TRIANGLES)
      return x > y ? kVertexColours[k.provoking] : kBlack;
    if ((k.primitive == GL_TRIANGLE_STRIP || k.primitive == GL_TRIANGLE_FAN) && x < y)
      return kVertexColours[k.second];
    return kVertexColours[k.provoking];
  };
  if (k.or_else >= 0)
    p.or_else = everywhere(kVertexColours[k.or_else]);
  return p;
}

// Under the first-vertex convention a triangle takes its first vertex, a
// strip's triangle i vertex i, a fan's vertex i + 1, a quad either its
// first or its last, a polygon its first.
constexpr GLenum kFirst = GL_FIRST_VERTEX_CONVENTION;
const FlatCase kFlatCases[] = {
    {"Triangle", GL_TRIANGLES, 2},
    {"TriangleStrip", GL_TRIANGLE_STRIP, 2},
    {"Quad", GL_QUADS, 3},
    {"Polygon", GL_POLYGON, 0},
    {"TriangleFan", GL_TRIANGLE_FAN, 2},
    {"TriangleFirstVertex", GL_TRIANGLES, 0, kFirst},
    {"TriangleStripFirstVertex", GL_TRIANGLE_STRIP, 0, kFirst, 1},
    {"TriangleFanFirstVertex", GL_TRIANGLE_FAN, 1, kFirst, 2},
    {"QuadFirstVertex", GL_QUADS, 0, kFirst, 3, 3},
    {"PolygonFirstVertex", GL_POLYGON, 0, kFirst},
};

// ---- Stipples. A polygon stipple is fixed to the window: pixel (x, y)
// is drawn where bit x of row y is set (rows from the bottom, each row's
// first byte's top bit x = 0). A line stipple counts a line's fragments
// from its first: fragment i is drawn where bit (i / factor) mod 16 of
// the pattern is set; independent lines start again at 0, a strip's
// segments run on.

bool polygon_stipple_bit(int x, int y) { return (x * 7 + y * 3) % 5 < 2 || (x == 31 && y == 0); }

Probe polygon_stipple_probe() {
  Probe p;
  p.name = "PolygonStipple";
  p.draw = [] {
    GLubyte mask[128] = {};
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++)
        if (polygon_stipple_bit(x, y))
          mask[y * 4 + x / 8] |= GLubyte(0x80 >> (x % 8));
    glPolygonStipple(mask);
    glEnable(GL_POLYGON_STIPPLE);
    glColor4f(1, 1, 1, 1);
    window_quad();
  };
  p.want = [](int x, int y) -> std::optional<Rgba> { return polygon_stipple_bit(x, y) ? kWhite : kBlack; };
  return p;
}

struct LineStippleCase {
  const char *name;
  GLenum primitive;  // two segments along row 10, meeting at x = 15.5
  int factor;
  GLushort pattern;
};

Probe line_stipple_probe(const LineStippleCase &k) {
  Probe p;
  p.name = std::string("LineStipple") + k.name;
  p.draw = [k] {
    glLineStipple(k.factor, k.pattern);
    glEnable(GL_LINE_STIPPLE);
    glColor4f(1, 1, 1, 1);
    glBegin(k.primitive);
    glVertex2f(2.5f, 10.5f);
    glVertex2f(15.5f, 10.5f);
    if (k.primitive == GL_LINES)
      glVertex2f(15.5f, 10.5f);
    glVertex2f(29.5f, 10.5f);
    glEnd();
  };
  p.want = [k](int x, int y) -> std::optional<Rgba> {
    if (y != 10 || x < 2 || x > 29)
      return kBlack;
    if (x == 29)
      return std::nullopt;  // the last end is open
    const int i = k.primitive == GL_LINES && x >= 15 ? x - 15 : x - 2;
    return (k.pattern >> (i / k.factor % 16) & 1) ? kWhite : kBlack;
  };
  return p;
}

const LineStippleCase kLineStippleCases[] = {
    {"Lines", GL_LINES, 1, 0x3A5C},
    {"Strip", GL_LINE_STRIP, 1, 0x3A5C},
    {"LinesFactor3", GL_LINES, 3, 0xB2D9},
    {"StripFactor2", GL_LINE_STRIP, 2, 0x6C93},
};

// ---- User clip planes over the window quad: the pixels whose centres
// lie where every plane's eye-space value is at least 0. The fixture's
// eye space is the window's, unless a plane is given under a translation,
// which moves it with it.

struct ClipCase {
  const char *name;
  std::vector<std::array<double, 4>> planes;
  float shift = 0;  // the planes given under a translation by this along x
};

Probe clip_probe(const ClipCase &k) {
  Probe p;
  p.name = std::string("ClipPlanes") + k.name;
  p.draw = [k] {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(k.shift, 0, 0);
    for (size_t i = 0; i < k.planes.size(); i++) {
      glClipPlane(GLenum(GL_CLIP_PLANE0 + i), k.planes[i].data());
      glEnable(GLenum(GL_CLIP_PLANE0 + i));
    }
    glPopMatrix();
    glColor4f(1, 1, 1, 1);
    window_quad();
  };
  p.want = [k](int x, int y) -> std::optional<Rgba> {
    const double ex = x + 0.5 - k.shift, ey = y + 0.5;
    for (const auto &q : k.planes)
      if (q[0] * ex + q[1] * ey + q[3] < 0)
        return kBlack;
    return kWhite;
  };
  return p;
}

const ClipCase kClipCases[] = {
    {"Vertical", {{1, 0, 0, -15.3}}},
    {"Diagonal", {{1, 1, 0, -30.2}}},
    {"Two", {{-1, 0, 0, 25.7}, {0, 1, 0, -6.4}}},
    {"SixAround",
     {{1, 0, 0, -3.2}, {-1, 0, 0, 28.1}, {0, 1, 0, -5.6}, {0, -1, 0, 26.3}, {1, -1, 0, 9.7}, {1, 1, 0, -17.1}}},
    {"UnderATranslation", {{1, 0, 0, -10}}, 4},
};

std::vector<Probe> primitive_probes() {
  std::vector<Probe> out;
  for (const PointCase &k : kPointCases)
    out.push_back(point_probe(k));
  for (const SpriteCase &k : kSpriteCases)
    out.push_back(sprite_coord_probe(k));
  for (const LineCase &k : kLineCases)
    out.push_back(line_probe(k));
  for (const FaceCase &k : kFaceCases)
    out.push_back(face_probe(k));
  for (const FlatCase &k : kFlatCases)
    out.push_back(flat_probe(k));
  out.push_back(polygon_stipple_probe());
  for (const LineStippleCase &k : kLineStippleCases)
    out.push_back(line_stipple_probe(k));
  for (const ClipCase &k : kClipCases)
    out.push_back(clip_probe(k));
  return out;
}

const std::vector<Probe> kPrimitiveProbes = primitive_probes();

class PrimitiveProbe : public PixelProbe {};
TEST_P(PrimitiveProbe, MatchesGl) { run(); }
INSTANTIATE_TEST_SUITE_P(Primitives, PrimitiveProbe, testing::ValuesIn(on_model_chips(kPrimitiveProbes)), probe_name);

}  // namespace
}  // namespace e2e::probe
