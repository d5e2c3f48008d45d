// The hardware path's pixels against the software path's, for the tests
// and the renderer that draw the same thing on both.
//
// A pixel whose two values agree within 2/255 a channel (all four where
// the buffer has alpha), or, in a depth-stencil buffer, whose stencils are
// equal and depths within one unit of 2^-24 (the hardware rounds float
// depths, the software path's clears truncate), needs no rule. Any other
// pixel is explained only by one of these rules, which the report names:
//
//   - the drawn edge (kSnappedEdge): where the geometry puts the pixel
//     centre within the snapping distance of an edge of a primitive, the
//     pixel may fall on either side of it: the hardware snaps window
//     coordinates to 1/256 pixel and breaks ties on an edge by the top-left
//     rule, the software rasterizer snaps a triangle's vertices to 1/16
//     pixel (and a line's ends and a point's centre to the pixel) and
//     breaks ties its own way, and where two triangles share an edge the
//     pixel's attributes may come from either. The geometry is the
//     primitives as GL's feedback reports them (window coordinates after
//     transformation and clipping), each edge taken as either path snaps
//     it. The hardware's value must still be one that a side of the edge
//     has: the software value of the pixel or of one of its neighbours;
//     where the primitive goes on, the value two software pixels in a line
//     continue to (within kEdgeTolerance, where a saturating highlight
//     flattens a gradient) or the colour the polygon's vertex colours give
//     there (where its fragments take them); a depth-stencil word likewise,
//     its stencil exactly;
//   - snapped attributes (kSnappedAttributes): the software path's
//     colour planes run through its snapped vertices, so inside a polygon
//     the paths' colours may differ, beyond 2/255, by the gradient of the
//     polygon's vertex colours over the snapping distance;
//   - a texel edge (kTexelEdge, where the draw names the texture it
//     samples nearest): the texture coordinates interpolated from the
//     vertices either path snaps, a pixel centre within the snapping
//     distance of the edge between two texels may sample either; the
//     hardware's value must be one a side has, as at a drawn edge;
//   - a depth tie (kDepthTie): where two primitives drawn at the pixel may
//     lie at one depth, as each path evaluates their depths there (a
//     polygon's plane through its snapped vertices; a line's depth at the
//     pixel's column of its major axis, as the software path walks it, or
//     at the pixel centre's projection onto it, as the hardware and GL
//     interpolate it), the depth test between them may go either way; the
//     hardware's value must be one a side has, as at a drawn edge;
//   - a quad's diagonal (kQuadDiagonal, where the draw asks for it): GL
//     lets each path split a quad into two triangles on either diagonal;
//     inside a quad the hardware's colour may be the one its vertex colours
//     give on the other diagonal's triangles (times what a texture
//     modulates the software path's by), within the snapping allowance,
//     and differ from the software's by no more than the two diagonals'
//     colours differ there (on a flat quad, not at all);
//   - an area drawn otherwise by design (DrawnAs: the hardware draws a
//     named colour there) or compared looser (Looser: a named tolerance).
//
// Where the driver draws something on the hardware path that the software
// path draws otherwise by design, the caller names the rule and the area:
//   - smooth points are aliased (kSmoothPointsAliased): the hardware has no
//     antialiased points, and the driver draws a smooth point on it as an
//     aliased point of its size (only the strict-conformance option sends
//     them to software), the square of pixel centres within half the size
//     of the point's centre in the point's colour, where the software path
//     draws a disc with coverage at its rim;
//   - smooth lines' coverage (kSmoothLineCoverage): the hardware ramps a
//     pixel's coverage over its centre's distance from the line's edges and
//     ends, across a region half a pixel wide on 965 to Ironlake (the
//     driver leaves the region at its narrowest there) and one pixel wide
//     on Sandybridge; the software path counts 16 samples of the pixel
//     inside the line's rectangle. Along a line that is not axis-aligned
//     the two differ by up to a fifth of the colour (a pixel on a diagonal
//     line one pixel wide is whole on the hardware, 14/16 in software; a
//     pixel beside a line at a slope of 1/3 takes 87% of the colour on
//     965, 69% in software), so on the pixels the line's coverage
//     touches (centres within half its width and a pixel of it) colours
//     agree within kSmoothLineTolerance.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace path_compare {

// A vertex as feedback reports it: window coordinates (the window's lower
// left corner at the origin, y up) with 1 / clip w, its colour (0..1) and
// texture unit 0's coordinates.
struct Vertex {
  float x = 0, y = 0, z = 0, w = 1;
  float colour[4] = {};
  float texture[4] = {0, 0, 0, 1};
};

enum class Kind : uint8_t { point, line, polygon };

struct Primitive {
  Kind kind = Kind::polygon;
  float size = 1;  // a point's size or a line's width, as marked (mark_point_size, mark_line_width)
  std::vector<Vertex> vertices;
};

// The primitives of a draw and the rows of an image that show its window:
// rows [first_row, first_row + rows), stored top first or bottom first.
struct Geometry {
  std::vector<Primitive> primitives;
  int first_row = 0, rows = 0;
  bool top_first = true;
};

enum class Content : uint8_t { colour, depth_stencil };

// Pixels of `channels` bytes each, rows of `width`: colours, red first or
// (`bgra`) blue first, of which the first `compared` channels count (4
// where the buffer has alpha), or D24S8 words; with the geometry drawn
// into them.
struct Image {
  int width = 0, height = 0, channels = 4;
  std::vector<uint8_t> bytes;
  int compared = 3;
  Content content = Content::colour;
  bool bgra = false;
  std::vector<Geometry> geometry{};
  const uint8_t *pixel(int x, int y) const {
    return &bytes[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels)];
  }
};

// `bottom`'s rows below `top`'s, with both geometries; and `count` rows of
// an image from `first` on.
Image stack(const Image &top, const Image &bottom);
Image rows_of(const Image &image, int first, int count);

// The rules by which the two paths may draw a pixel differently.
inline constexpr const char *kSnappedEdge = "the pixel centre lies within snapping distance of a drawn edge";
inline constexpr const char *kQuadDiagonal = "a quad may be split on either diagonal";
inline constexpr const char *kSnappedAttributes = "colours interpolate from the vertices as each path snaps them";
inline constexpr const char *kTexelEdge = "the pixel centre lies within snapping distance of an edge between texels";
inline constexpr const char *kDepthTie = "two surfaces drawn here may lie at one depth, as either path evaluates them";
inline constexpr const char *kSmoothPointsAliased = "smooth points are aliased on the hardware path";
inline constexpr const char *kSmoothLineCoverage =
    "smooth lines' coverage is ramped on the hardware, sampled in software";

constexpr int kTolerance = 2;
// Where a saturating highlight flattens the software gradient, the
// continuation of two pixels falls short of the other facet's value.
constexpr int kEdgeTolerance = 4;
constexpr int kSmoothLineTolerance = 52;  // a fifth, and rounding

// An area, pixels [x0, x1] x [y0, y1] of the image, where the hardware
// draws `colour` by a named rule. Where areas overlap, the last one holds.
struct DrawnAs {
  const char *rule;
  int x0, y0, x1, y1;
  uint8_t colour[4];
};

// The areas of a smooth point of `size` centred at (cx, cy) on the
// hardware path, in an image whose rows run top first as the hardware's
// do: the square of pixels whose centres lie in [c - size / 2,
// c + size / 2) on both axes in the point's colour, and around it, as far
// as the software path's disc reaches (0.7071 beyond half the size), the
// background.
void add_smooth_point_drawn_aliased(std::vector<DrawnAs> &areas, double cx, double cy, double size,
                                    const std::array<uint8_t, 4> &colour, const std::array<uint8_t, 4> &background);

// An area, pixels [x0, x1] x [y0, y1] of the image, where a named rule lets
// the paths' colours differ by up to `tolerance` a channel; with a
// `reach`, only its pixels whose centres lie within `reach` of the
// segment `from`-`to` (image coordinates, pixel centres at .5).
struct Looser {
  const char *rule;
  int x0, y0, x1, y1;
  int tolerance;
  double reach = 0;
  std::array<double, 2> from{}, to{};
};

// The pixels a smooth line of `width` from (x0, y0) to (x1, y1) in image
// coordinates covers on either path: centres within half its width and
// one pixel of the segment.
Looser smooth_line_coverage(double x0, double y0, double x1, double y1, double width);

struct Rules {
  std::vector<DrawnAs> drawn_as{};
  std::vector<Looser> looser{};
  bool quads_either_diagonal = false;  // kQuadDiagonal: the geometry's triangle pairs are quads
  // The size of the texture unit 0 samples with a nearest filter, whose
  // texel edges the draw crosses (kTexelEdge); 0 for none.
  int nearest_texels[2] = {0, 0};
};

// A pixel no rule explains, with why.
struct Unexplained {
  int x, y;
  std::string hardware, software, why;
};

struct Report {
  int differing = 0;                                    // pixels whose values differ beyond kTolerance
  std::vector<std::pair<const char *, int>> explained;  // per rule, in the order first met
  std::vector<Unexplained> unexplained;
  std::string error;  // images that cannot be compared
  bool agree() const { return error.empty() && unexplained.empty(); }
  // One line: "agree", or the differing pixels and what explains them.
  std::string summary() const;
};

Report compare(const Image &software, const Image &hardware, const Rules &rules = {});

// Feedback of what is drawn while it lives, in the current context: the
// primitives GL reports, in window coordinates, for an image of the
// window's `height` rows. The context must not be in feedback already.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture &) = delete;
  Capture &operator=(const Capture &) = delete;
  // Ends the feedback; the primitives fed back since the start. An
  // overflowing buffer sets `error`.
  Geometry finish(int height, bool top_first, std::string *error = nullptr);

 private:
  std::vector<float> buffer_;
  bool active_ = false;
};

// glLineWidth and glPointSize that also mark the size in the feedback, so
// the geometry knows it; outside feedback the marks do nothing.
void mark_line_width(float width);
void mark_point_size(float size);

}  // namespace path_compare
