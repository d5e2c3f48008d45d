// The geometry of a draw from GL's feedback: the primitives after
// transformation and clipping, in window coordinates.
#include "tools/compare/path_compare.h"
#include "vorn_gl/vorn_gl.h"

namespace path_compare {

namespace {

// Pass-through marks of the sizes: the mark, then the size.
constexpr float kLineWidthMark = -1, kPointSizeMark = -2;
constexpr size_t kWords = size_t(1) << 19;
// GL_4D_COLOR_TEXTURE in RGBA mode: x, y, z, 1 / w, r, g, b, a, s, t, r, q.
constexpr int kVertexWords = 12;

Vertex vertex_at(const float *w) {
  Vertex v;
  v.x = w[0], v.y = w[1], v.z = w[2], v.w = w[3];
  for (int c = 0; c < 4; c++) {
    v.colour[c] = w[4 + c];
    v.texture[c] = w[8 + c];
  }
  return v;
}

}  // namespace

Capture::Capture() : buffer_(kWords) {
  glFeedbackBuffer(GLsizei(buffer_.size()), GL_4D_COLOR_TEXTURE, buffer_.data());
  glRenderMode(GL_FEEDBACK);
  active_ = true;
}

Capture::~Capture() {
  if (active_)
    glRenderMode(GL_RENDER);
}

Geometry Capture::finish(int height, bool top_first, std::string *error) {
  Geometry g;
  g.rows = height;
  g.top_first = top_first;
  if (!active_)
    return g;
  active_ = false;
  const GLint n = glRenderMode(GL_RENDER);
  if (n < 0) {
    if (error)
      *error = "the feedback buffer overflowed";
    return g;
  }
  const float *w = buffer_.data(), *end = w + n;
  float line_width = 1, point_size = 1;
  auto vertices = [&](Primitive &p, int count) {
    for (int i = 0; i < count && w + kVertexWords <= end; i++, w += kVertexWords)
      p.vertices.push_back(vertex_at(w));
  };
  while (w < end) {
    const GLenum token = GLenum(*w++);
    Primitive p;
    switch (token) {
    case GL_PASS_THROUGH_TOKEN: {
      const float mark = w < end ? *w++ : 0;
      if ((mark == kLineWidthMark || mark == kPointSizeMark) && w + 2 <= end && GLenum(w[0]) == GL_PASS_THROUGH_TOKEN) {
        (mark == kLineWidthMark ? line_width : point_size) = w[1];
        w += 2;
      }
      continue;
    }
    case GL_POINT_TOKEN:
      p.kind = Kind::point;
      p.size = point_size;
      vertices(p, 1);
      break;
    case GL_LINE_TOKEN:
    case GL_LINE_RESET_TOKEN:
      p.kind = Kind::line;
      p.size = line_width;
      vertices(p, 2);
      break;
    case GL_POLYGON_TOKEN:
      p.kind = Kind::polygon;
      vertices(p, w < end ? int(*w++) : 0);
      break;
    case GL_BITMAP_TOKEN:
    case GL_DRAW_PIXEL_TOKEN:
    case GL_COPY_PIXEL_TOKEN:
      w += kVertexWords;  // the raster position: the rectangle's size is not fed back
      continue;
    default:
      if (error)
        *error = "feedback holds an unknown token";
      return g;
    }
    g.primitives.push_back(std::move(p));
  }
  return g;
}

void mark_line_width(float width) {
  glLineWidth(width);
  glPassThrough(kLineWidthMark);
  glPassThrough(width);
}

void mark_point_size(float size) {
  glPointSize(size);
  glPassThrough(kPointSizeMark);
  glPassThrough(size);
}

}  // namespace path_compare
