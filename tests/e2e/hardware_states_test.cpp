// One set of GL states drawn on every chip family's hardware path (the
// simulated device's 3D model) and on its software path, pixels compared
// by the rules of path_compare.h.
//
// States whose generation 4 or 5 model lacks a unit, or whose hardware
// path there is known to differ, are skipped on those chips with the
// reason.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

constexpr int kSize = kModelWindowSize;

struct StateCase {
  std::string name;
  bool fbo;  // drawn into a framebuffer object, not the window
  std::function<void()> draw;
  bool depth16 = false;  // the framebuffer object's depth is 16-bit, without stencil
  path_compare::Rules rules{};
};

void tri(float ax, float ay, float bx, float by, float cx, float cy) {
  glVertex2f(ax, ay);
  glVertex2f(bx, by);
  glVertex2f(cx, cy);
}

void quad(float x0, float y0, float x1, float y1, float s0 = 0, float t0 = 0, float s1 = 1, float t1 = 1) {
  glBegin(GL_TRIANGLE_FAN);
  glTexCoord2f(s0, t0);
  glVertex2f(x0, y0);
  glTexCoord2f(s1, t0);
  glVertex2f(x1, y0);
  glTexCoord2f(s1, t1);
  glVertex2f(x1, y1);
  glTexCoord2f(s0, t1);
  glVertex2f(x0, y1);
  glEnd();
}

// A counter-clockwise triangle on the left in red, a clockwise one on the
// right in green.
void both_windings() {
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  tri(2, 4, 14, 4, 8, 28);
  glColor3f(0, 1, 0);
  tri(18, 4, 24, 28, 30, 4);
  glEnd();
}

void culling(GLenum front, GLenum cull) {
  glFrontFace(front);
  glCullFace(cull);
  glEnable(GL_CULL_FACE);
  both_windings();
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
}

void two_sided_lighting() {
  const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
  const float red[4] = {1, 0.25f, 0, 1}, green[4] = {0, 1, 0.5f, 1};
  glEnable(GL_LIGHTING);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
  glMaterialfv(GL_FRONT, GL_AMBIENT, red);
  glMaterialfv(GL_BACK, GL_AMBIENT, green);
  glNormal3f(0, 0, 1);
  both_windings();
  glDisable(GL_LIGHTING);
}

// gl_FrontFacing through a GLSL program; `fs` null for the plain one.
void front_facing(const char *fs = nullptr) {
  static const char *const vs = "void main() { gl_Position = ftransform(); }";
  if (!fs)
    fs = "void main() { gl_FragColor = gl_FrontFacing ? vec4(1.0, 0.5, 0.0, 1.0) : vec4(0.0, 0.25, 1.0, 1.0); }";
  const GLuint program = link_glsl(vs, fs);
  glUseProgram(program);
  both_windings();
  glUseProgram(0);
  glDeleteProgram(program);
}

// Line smoothing on with only the front faces in line mode, and those
// culled: the filled back faces' fragment programs find out as they run
// that no antialiasing data comes with them. By fixed function and by a
// GLSL program.
void smooth_lines_filled_faces(bool glsl) {
  const GLuint program = glsl ? link_glsl("void main() { gl_Position = ftransform(); gl_FrontColor = gl_Color; }",
                                          "void main() { gl_FragColor = gl_Color; }")
                              : 0;
  glUseProgram(program);
  glEnable(GL_LINE_SMOOTH);
  glPolygonMode(GL_FRONT, GL_LINE);
  glCullFace(GL_FRONT);
  glEnable(GL_CULL_FACE);
  both_windings();
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT, GL_FILL);
  glDisable(GL_LINE_SMOOTH);
  glUseProgram(0);
  glDeleteProgram(program);
}

// Flat primary and secondary colours under both provoking-vertex
// conventions.
void flat_colours(GLenum convention) {
  glShadeModel(GL_FLAT);
  glProvokingVertexEXT(convention);
  glEnable(GL_COLOR_SUM);
  const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < 3; i++) {
    glColor3f(colours[i][0] * 0.5f, colours[i][1] * 0.5f, colours[i][2] * 0.5f);
    glSecondaryColor3f(colours[(i + 1) % 3][0] * 0.5f, colours[(i + 1) % 3][1] * 0.5f, colours[(i + 1) % 3][2] * 0.5f);
    glVertex2f(i == 1 ? 28.0f : 4.0f, i == 2 ? 28.0f : 4.0f);
  }
  glEnd();
  glDisable(GL_COLOR_SUM);
  glProvokingVertexEXT(GL_LAST_VERTEX_CONVENTION);
  glShadeModel(GL_SMOOTH);
}

// A sloped triangle through a flat one at the same depth: offset units
// and factor decide which shows.
void polygon_offset(float factor, float units) {
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glColor3f(1, 0, 0);
  glBegin(GL_TRIANGLES);
  tri(0, 0, 32, 0, 0, 32);
  tri(32, 0, 32, 32, 0, 32);
  glEnd();
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(factor, units);
  glColor3f(0, 1, 0);
  glBegin(GL_TRIANGLES);
  glVertex3f(2, 2, 0.5f);
  glVertex3f(30, 2, -0.5f);
  glVertex3f(16, 30, 0);
  glEnd();
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_DEPTH_TEST);
}

// Three flat quads at one depth: the second, offset by -1 unit, passes
// GL_LESS over the first, the third, offset by +1, fails over the second.
void coplanar_offsets() {
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
  for (int i = 0; i < 3; i++) {
    if (i)
      glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0, i == 1 ? -1.0f : 1.0f);
    glColor3fv(colours[i]);
    glBegin(GL_TRIANGLE_FAN);
    const float inset = float(i) * 4;
    glVertex3f(inset, inset, 0.25f);
    glVertex3f(32 - inset, inset, 0.25f);
    glVertex3f(32 - inset, 32 - inset, 0.25f);
    glVertex3f(inset, 32 - inset, 0.25f);
    glEnd();
  }
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_DEPTH_TEST);
}

void lines_and_points() {
  glColor3f(1, 1, 0);
  const float widths[4] = {1, 2, 3, 5};
  for (int i = 0; i < 4; i++) {
    path_compare::mark_line_width(widths[i]);
    glBegin(GL_LINES);
    glVertex2f(2.5f, 3.5f + 6 * float(i));
    glVertex2f(17.5f, 3.5f + 6 * float(i) + 2);
    glEnd();
  }
  path_compare::mark_line_width(1);
  const float sizes[4] = {1, 2, 4, 7};
  for (int i = 0; i < 4; i++) {
    path_compare::mark_point_size(sizes[i]);
    glBegin(GL_POINTS);
    glVertex2f(25, 4.5f + 7 * float(i));
    glEnd();
  }
  path_compare::mark_point_size(1);
}

void line_stipple() {
  glColor3f(0, 1, 1);
  path_compare::mark_line_width(3);
  glEnable(GL_LINE_STIPPLE);
  glLineStipple(2, 0xf0f0);
  glBegin(GL_LINES);
  glVertex2f(0.5f, 8.5f);
  glVertex2f(31.5f, 8.5f);
  glEnd();
  glLineStipple(1, 0xff00);
  glBegin(GL_LINE_STRIP);
  glVertex2f(8.5f, 14.5f);
  glVertex2f(8.5f, 30.5f);
  glVertex2f(30.5f, 30.5f);
  glEnd();
  glDisable(GL_LINE_STIPPLE);
  path_compare::mark_line_width(1);
}

// Unfilled polygons: a counter-clockwise triangle and quad on the left, a
// clockwise triangle and a pentagon on the right, each face in its mode,
// with the line width and point size and, where asked, culling.
void polygon_modes(GLenum front, GLenum back, GLenum cull = 0) {
  glPolygonMode(GL_FRONT, front);
  glPolygonMode(GL_BACK, back);
  if (cull) {
    glCullFace(cull);
    glEnable(GL_CULL_FACE);
  }
  path_compare::mark_line_width(2);
  path_compare::mark_point_size(3);
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  tri(2.5f, 2.5f, 13.5f, 3.5f, 7.5f, 13.5f);
  glColor3f(0, 1, 0);
  tri(18.5f, 2.5f, 24.5f, 13.5f, 29.5f, 3.5f);
  glEnd();
  glColor3f(1, 1, 0);
  glBegin(GL_QUADS);
  glVertex2f(2.5f, 17.5f);
  glVertex2f(13.5f, 17.5f);
  glVertex2f(13.5f, 28.5f);
  glVertex2f(2.5f, 28.5f);
  glEnd();
  glColor3f(0, 1, 1);
  glBegin(GL_POLYGON);
  glVertex2f(18.5f, 18.5f);
  glVertex2f(24.5f, 29.5f);
  glVertex2f(29.5f, 24.5f);
  glVertex2f(29.5f, 18.5f);
  glVertex2f(24.5f, 16.5f);
  glEnd();
  glDisable(GL_CULL_FACE);
  path_compare::mark_line_width(1);
  path_compare::mark_point_size(1);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// Unfilled polygons with edge flags the application sets: per vertex in a
// triangle and a quad (the quad's also where a plane cuts it), and off for
// a whole triangle.
void edge_flags(GLenum mode) {
  const double plane[4] = {-1, 0, 0, 27};
  glClipPlane(GL_CLIP_PLANE0, plane);
  glEnable(GL_CLIP_PLANE0);
  glPolygonMode(GL_FRONT_AND_BACK, mode);
  path_compare::mark_point_size(3);
  glColor3f(1, 1, 0);
  const float triangle[3][2] = {{2.5f, 2.5f}, {14.5f, 4.5f}, {8.5f, 14.5f}};
  const float square[4][2] = {{18.5f, 2.5f}, {29.5f, 3.5f}, {28.5f, 14.5f}, {17.5f, 13.5f}};
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < 3; i++) {
    glEdgeFlag(i != 1);
    glVertex2fv(triangle[i]);
  }
  glEnd();
  glBegin(GL_QUADS);
  for (int i = 0; i < 4; i++) {
    glEdgeFlag(i != 0);
    glVertex2fv(square[i]);
  }
  glEnd();
  glEdgeFlag(GL_FALSE);
  glBegin(GL_TRIANGLES);
  tri(4.5f, 18.5f, 14.5f, 20.5f, 8.5f, 29.5f);
  glEnd();
  glEdgeFlag(GL_TRUE);
  path_compare::mark_point_size(1);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_CLIP_PLANE0);
}

// An unfilled triangle and quad cut by a user plane across the quad's
// diagonal: each cut is an edge, the diagonal and the inner edges of the
// fans the cut polygons become are none.
void polygon_mode_clipped(GLenum mode) {
  const double plane[4] = {-1, -1, 0, 44};
  glClipPlane(GL_CLIP_PLANE0, plane);
  glEnable(GL_CLIP_PLANE0);
  glPolygonMode(GL_FRONT_AND_BACK, mode);
  path_compare::mark_point_size(3);
  glColor3f(1, 1, 0);
  glBegin(GL_TRIANGLES);
  tri(2.5f, 20.5f, 14.5f, 22.5f, 6.5f, 30.5f);
  glEnd();
  glBegin(GL_QUADS);
  glVertex2f(6.5f, 3.5f);
  glVertex2f(29.5f, 6.5f);
  glVertex2f(28.5f, 28.5f);
  glVertex2f(16.5f, 24.5f);
  glEnd();
  path_compare::mark_point_size(1);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_CLIP_PLANE0);
}

// Unfilled triangles in the mode over a filled red square at window depth
// 0.5, drawn green with the offset their mode enables (lines wide enough
// to have an inside).
void unfilled_over_square(GLenum mode, float factor, float units, const std::function<void()> &vertices) {
  const GLenum offset = mode == GL_LINE ? GL_POLYGON_OFFSET_LINE : GL_POLYGON_OFFSET_POINT;
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glColor3f(1, 0, 0);
  quad(0, 0, 32, 32);
  glPolygonMode(GL_FRONT_AND_BACK, mode);
  glEnable(offset);
  glPolygonOffset(factor, units);
  path_compare::mark_line_width(3);
  path_compare::mark_point_size(4);
  glColor3f(0, 1, 0);
  glBegin(GL_TRIANGLES);
  vertices();
  glEnd();
  path_compare::mark_line_width(1);
  path_compare::mark_point_size(1);
  glDisable(offset);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_DEPTH_TEST);
}

// A sloped triangle through the square: the offset moves where it passes
// behind (four pixels of its slope). Seen edge-on it has no slope to
// offset.
void polygon_offset_unfilled(GLenum mode, bool edge_on = false) {
  unfilled_over_square(mode, -4, 0, [edge_on] {
    glVertex3f(4.5f, 4.5f, 0.25f);
    if (edge_on) {
      glVertex3f(26.5f, 26.5f, -0.25f);
      glVertex3f(15.5f, 15.5f, 0);
    } else {
      glVertex3f(27.5f, 6.5f, -0.25f);
      glVertex3f(14.5f, 27.5f, 0);
    }
  });
}

// Two flat triangles 6 and 24 depth steps behind the square, offset by -8
// units: the first comes in front, the second stays behind (a unit is one
// to two steps).
void polygon_offset_unfilled_units(bool depth16) {
  const float step = depth16 ? 1.0f / 65536.0f : 1.0f / 16777216.0f;
  unfilled_over_square(GL_LINE, 0, -8, [step] {
    for (const float steps : {6.0f, 24.0f}) {
      const float z = -2 * steps * step, y = steps == 6.0f ? 2.5f : 17.5f;  // window depth 0.5 + steps
      glVertex3f(3.5f, y, z);
      glVertex3f(28.5f, y, z);
      glVertex3f(15.5f, y + 12, z);
    }
  });
}

// 8 x 8 blocks, rows of the pattern from the window's bottom.
void polygon_stipple() {
  GLubyte pattern[128];
  for (int row = 0; row < 32; row++)
    for (int b = 0; b < 4; b++)
      pattern[row * 4 + b] = ((row / 8 + b) % 2) ? 0xff : 0x00;
  pattern[0] = 0x81;  // the first row marks the pattern's bottom
  glPolygonStipple(pattern);
  glEnable(GL_POLYGON_STIPPLE);
  glColor3f(1, 0, 1);
  glBegin(GL_TRIANGLES);
  tri(0, 0, 32, 0, 0, 32);
  tri(32, 0, 32, 32, 0, 32);
  glEnd();
  glDisable(GL_POLYGON_STIPPLE);
}

void user_clip_planes() {
  const double planes[2][4] = {{1, 1, 0, -20}, {0, -1, 0, 24}};
  for (int i = 0; i < 2; i++) {
    glClipPlane(GL_CLIP_PLANE0 + i, planes[i]);
    glEnable(GL_CLIP_PLANE0 + i);
  }
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  glVertex2f(0, 0);
  glColor3f(0, 1, 0);
  glVertex2f(32, 0);
  glColor3f(0, 0, 1);
  glVertex2f(16, 32);
  glEnd();
  for (int i = 0; i < 2; i++)
    glDisable(GL_CLIP_PLANE0 + i);
}

// A 4 x 4 texture of distinct colours, its level 1 and 2 solid, over a
// quad whose coordinates run past [0, 1] so that the wrap mode shows.
void texture(GLenum min, GLenum mag, GLenum wrap, bool minified) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  uint8_t level0[16 * 4];
  for (int i = 0; i < 16; i++) {
    level0[4 * i + 0] = uint8_t(i % 4 * 80);
    level0[4 * i + 1] = uint8_t(i / 4 * 80);
    level0[4 * i + 2] = uint8_t(i % 3 * 120);
    level0[4 * i + 3] = 255;
  }
  const uint8_t level1[4 * 4] = {250, 0, 0, 255, 250, 0, 0, 255, 250, 0, 0, 255, 250, 0, 0, 255};
  const uint8_t level2[4] = {0, 0, 250, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, level0);
  glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, level1);
  glTexImage2D(GL_TEXTURE_2D, 2, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, level2);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(min));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(mag));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(wrap));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(wrap));
  const float border[4] = {0.2f, 0.8f, 0.4f, 1};
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  if (minified)
    quad(0, 0, 32, 32, 0, 0, 12, 12);  // 1.5 texels a pixel: LOD 0.58
  else
    quad(0, 0, 32, 32, -0.5f, -0.5f, 1.5f, 1.5f);
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &tex);
}

// Point sprites: a 2 x 2 texture of four colours over each point's square,
// modulated by the point's colour, from either origin; with `window_first`
// the same points go to the window before the bound framebuffer object.
void point_sprites(GLenum origin, bool window_first = false) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_POINT_SPRITE);
  glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GLint(origin));
  path_compare::mark_point_size(12);
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  for (int pass = window_first ? 0 : 1; pass < 2; pass++) {
    glBindFramebuffer(GL_FRAMEBUFFER, pass ? GLuint(bound) : 0);
    glBegin(GL_POINTS);
    glColor3f(1, 1, 0.5f);
    glTexCoord2f(0.25f, 0.25f);
    glVertex2f(8, 8);
    glColor3f(0.5f, 1, 1);
    glVertex2f(22, 20);
    glEnd();
  }
  path_compare::mark_point_size(1);
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_UPPER_LEFT);
  glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_FALSE);
  glDisable(GL_POINT_SPRITE);
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &tex);
}

// Half-transparent colours over a two-colour background.
void blend(GLenum equation, GLenum src, GLenum dst, GLenum src_alpha = 0, GLenum dst_alpha = 0) {
  glColor4f(0.2f, 0.6f, 0.9f, 0.5f);
  quad(0, 0, 32, 16);
  glColor4f(0.8f, 0.3f, 0.1f, 0.25f);
  quad(0, 16, 32, 32);
  glEnable(GL_BLEND);
  glBlendColor(0.3f, 0.5f, 0.7f, 0.6f);
  glBlendEquation(equation);
  if (src_alpha)
    glBlendFuncSeparate(src, dst, src_alpha, dst_alpha);
  else
    glBlendFunc(src, dst);
  glColor4f(0.7f, 0.4f, 0.3f, 0.75f);
  quad(8, 4, 24, 28);
  glDisable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_ONE, GL_ZERO);
}

void logic_op(GLenum op) {
  glColor3f(0.2f, 0.6f, 0.9f);
  quad(0, 0, 32, 32);
  glEnable(GL_COLOR_LOGIC_OP);
  glLogicOp(op);
  glColor3f(0.7f, 0.4f, 0.3f);
  quad(8, 4, 24, 28);
  glDisable(GL_COLOR_LOGIC_OP);
}

// Two overlapping triangles counted in the stencil buffer by the
// operation, then a window-wide quad for each stencil value the test
// selects.
void stencil(GLenum func, GLenum op, bool two_sided) {
  glClearStencil(1);
  glClear(GL_STENCIL_BUFFER_BIT);
  glEnable(GL_STENCIL_TEST);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  if (two_sided) {
    glStencilFuncSeparate(GL_FRONT, GL_ALWAYS, 3, 0xff);
    glStencilFuncSeparate(GL_BACK, GL_ALWAYS, 5, 0xff);
    glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, op);
    glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_INCR);
  } else {
    glStencilFunc(GL_ALWAYS, 3, 0xff);
    glStencilOp(GL_KEEP, GL_KEEP, op);
  }
  glBegin(GL_TRIANGLES);
  tri(2, 2, 30, 2, 2, 30);    // counter-clockwise
  tri(30, 30, 30, 2, 2, 30);  // clockwise
  tri(8, 8, 28, 8, 8, 28);
  glEnd();
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 1}};
  for (int ref = 0; ref < 4; ref++) {
    glStencilFunc(func, ref * 2, 0xff);
    glColor3fv(colours[ref]);
    quad(float(ref) * 8, 0, float(ref) * 8 + 8, 32);
  }
  glDisable(GL_STENCIL_TEST);
}

std::string hex(GLenum e) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x", e);
  return text;
}

std::vector<StateCase> make_cases() {
  std::vector<StateCase> c;
  for (bool fbo : {false, true}) {
    const std::string where = fbo ? "fbo_" : "window_";
    for (GLenum front : {GL_CCW, GL_CW})
      for (GLenum cull : {GL_BACK, GL_FRONT})
        c.push_back({where + "cull_" + (cull == GL_BACK ? "back" : "front") + (front == GL_CCW ? "_ccw" : "_cw"), fbo,
                     [front, cull] { culling(front, cull); }});
    c.push_back({where + "two_sided_lighting", fbo, two_sided_lighting});
    c.push_back({where + "front_facing", fbo, [] { front_facing(); }});
    c.push_back({where + "front_facing_indexed", fbo, [] {
                   front_facing(
                       "#version 120\n"
                       "void main() {\n"
                       "  vec4 colours[2] = vec4[2](vec4(1.0, 0.5, 0.0, 1.0), vec4(0.0, 0.25, 1.0, 1.0));\n"
                       "  gl_FragColor = colours[gl_FrontFacing ? 0 : 1];\n"
                       "}\n");
                 }});
    c.push_back({where + "polygon_stipple", fbo, polygon_stipple});
    c.push_back({where + "point_sprite_upper_left", fbo, [] { point_sprites(GL_UPPER_LEFT); }});
    c.push_back({where + "point_sprite_lower_left", fbo, [] { point_sprites(GL_LOWER_LEFT); }});
    if (fbo)  // the sprites' set-up follows the change of framebuffer
      c.push_back({"fbo_point_sprite_after_window", true, [] { point_sprites(GL_UPPER_LEFT, true); }});
  }
  c.push_back({"flat_last_vertex", false, [] { flat_colours(GL_LAST_VERTEX_CONVENTION); }});
  c.push_back({"flat_first_vertex", false, [] { flat_colours(GL_FIRST_VERTEX_CONVENTION); }});
  for (bool depth16 : {false, true}) {
    const std::string where = depth16 ? "fbo_depth16_" : "";
    c.push_back({where + "polygon_offset_units", depth16, [] { polygon_offset(0, -4); }, depth16});
    c.push_back({where + "polygon_offset_factor", depth16, [] { polygon_offset(-1, 0); }, depth16});
    c.push_back({where + "polygon_offset_both", depth16, [] { polygon_offset(2, 2); }, depth16});
    c.push_back({where + "polygon_offset_coplanar", depth16, coplanar_offsets, depth16});
  }
  c.push_back({"line_widths_point_sizes", false, lines_and_points});
  const GLenum modes[][3] = {{GL_LINE, GL_FILL, 0},  {GL_FILL, GL_LINE, 0},       {GL_POINT, GL_LINE, 0},
                             {GL_LINE, GL_POINT, 0}, {GL_LINE, GL_LINE, GL_BACK}, {GL_POINT, GL_POINT, GL_FRONT}};
  for (const auto &m : modes)
    c.push_back({"polygon_mode_" + hex(m[0]) + "_" + hex(m[1]) + (m[2] ? "_cull_" + hex(m[2]) : ""), false,
                 [m] { polygon_modes(m[0], m[1], m[2]); }});
  c.push_back({"smooth_lines_filled_faces", false, [] { smooth_lines_filled_faces(false); }});
  c.push_back({"glsl_smooth_lines_filled_faces", false, [] { smooth_lines_filled_faces(true); }});
  c.push_back({"polygon_mode_line_clipped", false, [] { polygon_mode_clipped(GL_LINE); }});
  c.push_back({"polygon_mode_point_clipped", false, [] { polygon_mode_clipped(GL_POINT); }});
  c.push_back({"edge_flags_line", false, [] { edge_flags(GL_LINE); }});
  c.push_back({"edge_flags_point", false, [] { edge_flags(GL_POINT); }});
  c.push_back({"polygon_offset_line", false, [] { polygon_offset_unfilled(GL_LINE); }});
  c.push_back({"polygon_offset_line_edge_on", false, [] { polygon_offset_unfilled(GL_LINE, true); }});
  c.push_back({"polygon_offset_point", false, [] { polygon_offset_unfilled(GL_POINT); }});
  for (bool depth16 : {false, true})
    c.push_back({depth16 ? "fbo_depth16_polygon_offset_line_units" : "polygon_offset_line_units", depth16,
                 [depth16] { polygon_offset_unfilled_units(depth16); }, depth16});
  c.push_back({"line_stipple", false, line_stipple});
  c.push_back({"user_clip_planes", false, user_clip_planes});
  for (GLenum min : {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                     GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR})
    c.push_back({"min_filter_" + hex(min), false, [min] { texture(min, GL_NEAREST, GL_REPEAT, true); }});
  for (GLenum mag : {GL_NEAREST, GL_LINEAR})
    for (GLenum wrap : {GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER})
      c.push_back({"mag_filter_" + hex(mag) + "_wrap_" + hex(wrap), false,
                   [mag, wrap] { texture(GL_NEAREST, mag, wrap, false); }});
  const GLenum factors[][2] = {{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                               {GL_ONE, GL_ONE},
                               {GL_DST_COLOR, GL_ZERO},
                               {GL_ONE_MINUS_DST_COLOR, GL_SRC_COLOR},
                               {GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_ALPHA},
                               {GL_SRC_ALPHA_SATURATE, GL_ONE},
                               {GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA}};
  for (const auto &f : factors)
    c.push_back({"blend_" + hex(f[0]) + "_" + hex(f[1]), false, [f] { blend(GL_FUNC_ADD, f[0], f[1]); }});
  for (GLenum eq : {GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX})
    c.push_back({"blend_equation_" + hex(eq), false, [eq] { blend(eq, GL_SRC_ALPHA, GL_ONE); }});
  c.push_back({"blend_separate_alpha", false,
               [] { blend(GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO); }});
  for (GLenum op : {GL_XOR, GL_INVERT, GL_AND_REVERSE, GL_COPY_INVERTED})
    c.push_back({"logic_op_" + hex(op), false, [op] { logic_op(op); }});
  for (GLenum op : {GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP})
    c.push_back({"stencil_op_" + hex(op), false, [op] { stencil(GL_EQUAL, op, false); }});
  for (GLenum func : {GL_LESS, GL_GEQUAL, GL_NOTEQUAL})
    c.push_back({"stencil_func_" + hex(func), false, [func] { stencil(func, GL_INCR, false); }});
  c.push_back({"window_two_sided_stencil", false, [] { stencil(GL_EQUAL, GL_REPLACE, true); }});
  c.push_back({"fbo_two_sided_stencil", true, [] { stencil(GL_EQUAL, GL_REPLACE, true); }});
  return c;
}

const std::vector<StateCase> &cases() {
  static const std::vector<StateCase> all = make_cases();
  return all;
}

class HardwareStates : public ModelWindowTest, public testing::WithParamInterface<std::tuple<Chip, size_t>> {
 protected:
  // The case drawn on one path, read back RGBA from the bottom row.
  path_compare::Image draw(Path path, const StateCase &c) {
    WindowTest::TearDown();
    vorn_i915sim_set_3d_execution(path == Path::hardware);
    {
      ScopedEnv no_rast("no_rast", path == Path::hardware ? "false" : "true");
      testing::internal::CaptureStderr();  // the option's notices
      open_model_window(std::get<0>(GetParam()).id);
      testing::internal::GetCapturedStderr();
    }
    GLuint fbo = 0, rb[2] = {};
    if (c.fbo) {
      glGenFramebuffers(1, &fbo);
      glGenRenderbuffers(2, rb);
      glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
      glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
      glRenderbufferStorage(GL_RENDERBUFFER, c.depth16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8, kSize, kSize);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
      if (!c.depth16)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
      EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }
    glClearColor(0.1f, 0.2f, 0.3f, 0.5f);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    vorn_i915sim_clear_batches();
    c.draw();
    const path_compare::Image out = read_image(kSize, kSize);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    if (path == Path::hardware)
      expect_no_model_problems();
    if (c.fbo) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &fbo);
      glDeleteRenderbuffers(2, rb);
    }
    return out;
  }
};

TEST_P(HardwareStates, HardwareAgreesWithSoftware) {
  const StateCase &c = cases()[std::get<1>(GetParam())];
  expect_paths_agree(
      std::get<0>(GetParam()), [&](Path path) { return draw(path, c); }, c.rules, c.name);
}

INSTANTIATE_TEST_SUITE_P(States, HardwareStates,
                         testing::Combine(testing::ValuesIn(kModelChips), testing::Range<size_t>(0, cases().size())),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).family) + "_" +
                                  cases()[std::get<1>(info.param)].name;
                         });

}  // namespace
}  // namespace e2e
