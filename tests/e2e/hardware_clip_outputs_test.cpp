// Primitives cut by the view volume and by user planes whose vertices carry
// as many outputs as a vertex shader can give the hardware path (every
// texture coordinate, both colour pairs, fog, point size and the generic
// varyings that still fit), drawn on the simulated device's 3D model and on
// the software path: every output interpolated at the cut as GL defines.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using Rgba = std::array<int, 4>;

int channel(float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The generic varyings a vertex shader writes besides position, point
// size, four colours, fog and eight texture coordinates, at the most the
// hardware path takes on generations 4 and 5: their VUE holds 28 slots, 2
// (6 on generation 5) of them the header. On generation 6 as many as keep
// the fragment inputs within the 16 the set-up unit swizzles.
int varying_budget(const Chip &chip) {
  if (is_gen6(chip))
    return 4;
  return chip.id == 0x0042 ? 7 : 11;
}

// Every output is a different affine function of the position in the
// window, p in units of the window and q, for the colours, in smaller
// ones, so that a value read from the wrong place or interpolated wrongly
// at a cut shows. Colours stay inside [0, 1] at every vertex drawn, so that
// clamping them there changes nothing. The vertex shader writes these of
// the object position, the fragment shader compares with them at its
// fragment's centre.
const char *const kPositions = "  vec2 p = POS / 32.0, q = 0.375 + POS / 256.0;\n";
std::string varying_value(int i) {
  const std::string n = std::to_string(i);
  return "vec4(p, " + n + ".0 / 16.0, 1.0 - p.x * " + n + ".0)";
}
std::string texcoord_value(int t) { return "vec4(p.y, p.x, " + std::to_string(t) + ".0 / 8.0, p.x + p.y)"; }
const char *const kFront = "vec4(q, 0.25, 1.0)", *const kBack = "vec4(1.0 - q.x, q.y, 0.75, 1.0)";
const char *const kFrontSecondary = "vec4(q.y, q.x, 0.5, 1.0)", *const kBackSecondary =
                                                                    "vec4(q.x, 1.0 - q.y, 0.125, 1.0)";
const char *const kFog = "(p.x + 0.125)";

std::string positions(const char *of) {
  std::string s = kPositions;
  for (size_t at; (at = s.find("POS")) != std::string::npos;)
    s.replace(at, 3, of);
  return s;
}

std::string vertex_shader(int varyings, bool clip_vertex) {
  std::string s = "varying vec4 v[" + std::to_string(varyings) + "];\nvoid main() {\n  gl_Position = ftransform();\n" +
                  positions("gl_Vertex.xy");
  for (int i = 0; i < varyings; i++)
    s += "  v[" + std::to_string(i) + "] = " + varying_value(i) + ";\n";
  for (int t = 0; t < 8; t++)
    s += "  gl_TexCoord[" + std::to_string(t) + "] = " + texcoord_value(t) + ";\n";
  s += std::string("  gl_FrontColor = ") + kFront + ";\n  gl_BackColor = " + kBack +
       ";\n  gl_FrontSecondaryColor = " + kFrontSecondary + ";\n  gl_BackSecondaryColor = " + kBackSecondary +
       ";\n  gl_FogFragCoord = " + kFog + ";\n  gl_PointSize = 1.0;\n";
  if (clip_vertex)
    s += "  gl_ClipVertex = gl_Vertex;\n";
  return s + "}\n";
}

// Red: the largest difference of any output from its value, times 16;
// green and blue: two of the values.
std::string fragment_shader(int varyings) {
  std::string s = "varying vec4 v[" + std::to_string(varyings) +
                  "];\n"
                  "uniform float back_colours;\n"
                  "float dev(vec4 a, vec4 b) { vec4 d = abs(a - b); return max(max(d.x, d.y), max(d.z, d.w)); }\n"
                  "void main() {\n" +
                  positions("gl_FragCoord.xy") + "  float e = 0.0;\n";
  for (int i = 0; i < varyings; i++)
    s += "  e = max(e, dev(v[" + std::to_string(i) + "], " + varying_value(i) + "));\n";
  for (int t = 0; t < 8; t++)
    s += "  e = max(e, dev(gl_TexCoord[" + std::to_string(t) + "], " + texcoord_value(t) + "));\n";
  s += std::string("  e = max(e, dev(gl_Color, mix(") + kFront + ", " + kBack + ", back_colours)));\n" +
       "  e = max(e, dev(gl_SecondaryColor, mix(" + kFrontSecondary + ", " + kBackSecondary +
       ", back_colours)));\n  e = max(e, abs(gl_FogFragCoord - " + kFog + "));\n" +
       "  gl_FragColor = vec4(e * 16.0, v[" + std::to_string(varyings - 1) + "].x, gl_TexCoord[7].x, 1.0);\n}\n";
  return s;
}

enum class Cover { no, yes, either };

class ClipOutputs : public ModelWindowTest, public testing::WithParamInterface<Chip> {
 protected:
  // `draw` on a fresh window of the path, its pixels rows bottom first. On
  // the hardware path the draw must stay there: nothing reports a program
  // too large for it.
  path_compare::Image draw_on(Path path, const std::function<void()> &draw) {
    open_blue_window(GetParam().id, path);
    testing::internal::CaptureStderr();
    draw();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glFinish();
    const std::string said = testing::internal::GetCapturedStderr();
    if (path == Path::hardware) {
      EXPECT_EQ(said, "");
    }
    expect_no_model_problems();
    path_compare::Image out{kSize, kSize, 4, std::vector<uint8_t>(size_t(kSize) * kSize * 4)};
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, out.bytes.data());
    WindowTest::TearDown();
    return out;
  }

  // Both paths draw `draw`; a covered pixel has every output at its value
  // (red within 3 steps of 0, green and blue the values of x and y), an
  // uncovered one is the clear colour, and the hardware agrees with the
  // software. Lines are held to their values where the clip thread cuts
  // them (generations 4 and 5): the software rasterizer and generation 6's
  // set-up step a line's outputs from a pixel's corner, half a pixel from
  // the centre GL takes, and are held to the pixels they cover.
  void expect_drawn(const std::function<void()> &draw, const std::function<Cover(int, int)> &cover, bool lines,
                    const std::string &what) {
    std::vector<path_compare::Image> images;
    for (Path path : {Path::software, Path::hardware}) {
      if (path == Path::hardware && !path_compare::model_runs(GetParam().id))
        break;
      PathScope scope(path);
      images.push_back(draw_on(path, draw));
      const bool values = !lines || (path == Path::hardware && !is_gen6(GetParam()));
      const std::string where = what + (path == Path::hardware ? " (hardware)" : " (software)");
      int wrong = 0, covered = 0;
      for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
          const uint8_t *px = images.back().pixel(x, y);
          const bool blue = px[0] == 0 && px[1] == 0 && px[2] == 255;
          const bool value = !values || (px[0] <= 3 && std::abs(px[1] - channel((float(x) + 0.5f) / 32)) <= 1 &&
                                         std::abs(px[2] - channel((float(y) + 0.5f) / 32)) <= 1);
          const Cover c = cover(x, y);
          covered += !blue;
          if ((c == Cover::no && blue) || (c != Cover::no && !blue && value) || (c == Cover::either && blue))
            continue;
          if (wrong++ < 6)
            ADD_FAILURE() << where << ": pixel (" << x << ", " << y << ") is " << int(px[0]) << "," << int(px[1]) << ","
                          << int(px[2]);
        }
      EXPECT_GT(covered, 0) << where;
    }
    if (images.size() == 2 && !lines) {
      EXPECT_EQ(path_compare::unexplained_pixels(images[0], images[1], {}, what), 0);
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Chips, ClipOutputs, testing::ValuesIn(kModelChips),
                         [](const auto &info) { return std::string(info.param.family); });

void vertices(GLenum mode, std::initializer_list<std::array<float, 2>> points) {
  glBegin(mode);
  for (const auto &v : points)
    glVertex2f(v[0], v[1]);
  glEnd();
}

TEST_P(ClipOutputs, CutPrimitivesInterpolateEveryOutput) {
  const int budget = varying_budget(GetParam());
  auto all = [](int, int) { return Cover::yes; };
  // Cut by all four sides: every fragment comes from vertices made by the
  // cuts.
  auto over_window = [] { vertices(GL_TRIANGLES, {{-40, -40}, {100, -40}, {16, 100}}); };
  struct Case {
    const char *what;
    int extra_slots;  // VUE slots the state adds (edge flag, clip vertex)
    std::function<void()> draw;
    std::function<Cover(int, int)> cover;
    bool clip_vertex = false, back_colours = false, lines = false;
  } cases[] = {
      {"triangle over the window", 0, over_window, all},
      {"quad over the window", 0,
       [] {
         vertices(GL_QUADS, {{-8, -24}, {56, -8}, {40, 48}, {-16, 40}});
       },
       all},
      {"triangle and two user planes by the clip vertex", 1,
       [&] {
         const GLdouble keep_right_of_8[4] = {1, 0, 0, -8}, keep_below_24[4] = {0, -1, 0, 24};
         glClipPlane(GL_CLIP_PLANE0, keep_right_of_8);
         glClipPlane(GL_CLIP_PLANE3, keep_below_24);
         glEnable(GL_CLIP_PLANE0);
         glEnable(GL_CLIP_PLANE3);
         over_window();
       },
       [](int x, int y) { return x >= 8 && y < 24 ? Cover::yes : Cover::no; }, true},
      {"line across the window", 0,
       [] {
         vertices(GL_LINES, {{-8, 16.5f}, {40, 16.5f}});
       },
       [](int, int y) { return y == 16 ? Cover::yes : Cover::no; }, false, false, true},
      // The outline of what is left inside, along the cut too, and not the
      // quad's inner diagonal; every edge on pixel centres.
      {"unfilled quad", 1,
       [] {
         const GLdouble keep_left_of[4] = {-1, 0, 0, 24.5};
         glClipPlane(GL_CLIP_PLANE1, keep_left_of);
         glEnable(GL_CLIP_PLANE1);
         glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
         vertices(GL_QUADS, {{4.5f, 4.5f}, {40.5f, 4.5f}, {40.5f, 24.5f}, {4.5f, 24.5f}});
       },
       [](int x, int y) {
         const bool side = (x == 4 || x == 24) && y >= 4 && y <= 24, end = (y == 4 || y == 24) && x >= 4 && x <= 24;
         return side || end ? Cover::either : Cover::no;
       },
       false, false, true},
      {"back face with two-sided colours", 0,
       [&] {
         glEnable(GL_VERTEX_PROGRAM_TWO_SIDE);
         vertices(GL_TRIANGLES, {{-40, -40}, {16, 100}, {100, -40}});
       },
       all, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int varyings = budget - c.extra_slots;
    const std::string vs = vertex_shader(varyings, c.clip_vertex), fs = fragment_shader(varyings);
    expect_drawn(
        [&] {
          const GLuint program = link_glsl(vs.c_str(), fs.c_str());
          glUseProgram(program);
          glUniform1f(glGetUniformLocation(program, "back_colours"), c.back_colours ? 1.0f : 0.0f);
          c.draw();
          glUseProgram(0);
          glDeleteProgram(program);
        },
        c.cover, c.lines, c.what);
  }
}

// Points of an unfilled triangle that one plane cuts through two of its
// edges, the vertex after the one going out outside as well: each corner
// of what is left is drawn once (blending adds a second point on top).
TEST_P(ClipOutputs, UnfilledPointsAtEachCornerOnce) {
  std::vector<path_compare::Image> images;
  for (Path path : {Path::software, Path::hardware}) {
    if (path == Path::hardware && !path_compare::model_runs(GetParam().id))
      break;
    PathScope scope(path);
    images.push_back(draw_on(path, [] {
      const GLdouble keep_left_of[4] = {-1, 0, 0, 20.25};
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      glClipPlane(GL_CLIP_PLANE0, keep_left_of);
      glEnable(GL_CLIP_PLANE0);
      glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
      glEnable(GL_BLEND);
      glBlendFunc(GL_ONE, GL_ONE);
      glColor4f(0.25f, 0.25f, 0.25f, 0.25f);
      vertices(GL_TRIANGLES, {{4.25f, 4.25f}, {28.25f, 8.25f}, {26.25f, 24.25f}});
    }));
    int lit = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        const uint8_t *px = images.back().pixel(x, y);
        if (px[0] == 0)
          continue;
        lit++;
        EXPECT_NEAR(px[0], 64, 1) << (path == Path::hardware ? "hardware" : "software") << " (" << x << ", " << y
                                  << ")";
      }
    // The inside vertex and where its two edges meet the plane.
    EXPECT_EQ(lit, 3) << (path == Path::hardware ? "hardware" : "software");
  }
  if (images.size() == 2) {
    EXPECT_EQ(path_compare::unexplained_pixels(images[0], images[1]), 0);
  }
}

}  // namespace
}  // namespace e2e
