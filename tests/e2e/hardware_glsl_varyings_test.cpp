// GLSL programs that pass many values from the vertex to the fragment
// shader, drawn on the hardware path with the simulated device's 3D model
// and in software: every fragment input reads the value its vertex output
// interpolates to at the pixel centre, whatever the number of inputs, the
// built-in outputs beside them and the primitive.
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

using Rgba = ExpectedRgba;

int channel(double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

class GlslVaryings : public ExpectedPixelsTest {};

INSTANTIATE_TEST_SUITE_P(Chips, GlslVaryings, testing::ValuesIn(kModelChips),
                         [](const auto &info) { return std::string(info.param.family); });

// One value passed from the vertex to the fragment shader: what the vertex
// shader assigns it and the expression the fragment shader reads it by.
struct Passed {
  std::string declaration;  // in both shaders, empty for a built-in
  std::string output, input;
};

// `generic` user varyings, then `tex_coords` of gl_TexCoord[] and, with
// `colours`, the primary and secondary colour.
std::vector<Passed> passed_values(int generic, int tex_coords, bool colours) {
  std::vector<Passed> out;
  for (int i = 0; i < generic; i++) {
    const std::string name = "v" + std::to_string(i);
    out.push_back({"varying vec4 " + name + ";\n", name, name});
  }
  for (int i = 0; i < tex_coords; i++) {
    const std::string name = "gl_TexCoord[" + std::to_string(i) + "]";
    out.push_back({"", name, name});
  }
  if (colours) {
    out.push_back({"", "gl_FrontColor", "gl_Color"});
    out.push_back({"", "gl_FrontSecondaryColor", "gl_SecondaryColor"});
  }
  return out;
}

// Value i is (i + 1) / 32, (y + 16) / 64, 0.25 + i / 64, 1 at a vertex of
// height y (within [0, 1] at every vertex drawn, so that colours are not
// clamped); column x of the window shows value x mod n, selected by
// arithmetic so that every value is read.
std::string value_expression(int i) {
  return "vec4(" + std::to_string(double(i + 1) / 32.0) + ", t, " + std::to_string(0.25 + double(i) / 64.0) + ", 1.0)";
}

struct ColumnProgram {
  std::string vs, fs;
};

ColumnProgram column_program(const std::vector<Passed> &values, const std::string &vs_extra = "",
                             const std::string &vs_declarations = "") {
  const int n = int(values.size());
  std::string declarations;
  for (const Passed &p : values)
    declarations += p.declaration;
  std::string vs = vs_declarations + declarations +
                   "void main() {\n"
                   "  gl_Position = ftransform();\n"
                   "  float t = (gl_Vertex.y + 16.0) / 64.0;\n";
  for (int i = 0; i < n; i++)
    vs += "  " + values[size_t(i)].output + " = " + value_expression(i) + ";\n";
  vs += vs_extra + "}\n";
  std::string fs = declarations +
                   "void main() {\n"
                   "  float x = floor(gl_FragCoord.x);\n"
                   "  float k = x - " +
                   std::to_string(n) + ".0 * floor(x / " + std::to_string(n) +
                   ".0);\n"
                   "  vec4 c = vec4(0.0);\n";
  for (int i = 0; i < n; i++)
    fs += "  c += " + values[size_t(i)].input + " * (1.0 - min(abs(k - " + std::to_string(i) + ".0), 1.0));\n";
  fs += "  gl_FragColor = c;\n}\n";
  return {vs, fs};
}

// The colour column x and row y show for n values (pixel centres).
Rgba column_colour(int n, int x, int y) {
  const int i = x % n;
  return {channel(double(i + 1) / 32.0), channel((y + 16.5) / 64.0), channel(0.25 + double(i) / 64.0), 255};
}

void draw_program(const ColumnProgram &p, const std::function<void()> &geometry) {
  const GLuint program = link_glsl(p.vs.c_str(), p.fs.c_str());
  glUseProgram(program);
  geometry();
  glUseProgram(0);
  glDeleteProgram(program);
}

// ---- many fragment inputs ----

// Fragment shaders reading more inputs than the set-up's attribute
// swizzles cover, and enough of them to crowd the fragment registers.
TEST_P(GlslVaryings, EveryFragmentInputReadsItsOwnValue) {
  const struct {
    const char *what;
    int generic, tex_coords;
    bool colours;
  } cases[] = {
      {"4 varyings", 4, 0, false},
      {"16 varyings", 16, 0, false},
      {"16 varyings and 2 colours", 16, 0, true},
      {"12 varyings and 8 texture coordinates", 12, 8, false},
      {"16 varyings, 8 texture coordinates and 2 colours", 16, 8, true},
      {"8 texture coordinates and 2 colours", 0, 8, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Passed> values = passed_values(c.generic, c.tex_coords, c.colours);
    const ColumnProgram program = column_program(values);
    const int n = int(values.size());
    expect_drawn([&] { draw_program(program, [] { window_quad(); }); },
                 [&](int x, int y) { return column_colour(n, x, y); }, c.what);
  }
}

// A sprite over the whole window whose fragment shader reads the point
// coordinate beside more varyings than the set-up swizzles: red is the
// column's varying, green its value's second channel (the vertex's, 0.5),
// blue and alpha the point coordinate (s right, t down from the top).
TEST_P(GlslVaryings, PointCoordinateBesideManyVaryings) {
  for (const int generic : {4, 16}) {
    SCOPED_TRACE(std::to_string(generic) + " varyings");
    const std::vector<Passed> values = passed_values(generic, 2, false);
    ColumnProgram program = column_program(values);
    program.fs = "#version 120\n" + program.fs;
    program.fs.replace(program.fs.find("gl_FragColor = c;"), std::string("gl_FragColor = c;").size(),
                       "gl_FragColor = vec4(c.rg, gl_PointCoord);");
    const int n = int(values.size());
    expect_drawn(
        [&] {
          glEnable(GL_POINT_SPRITE);
          glPointSize(32);
          draw_program(program, [] {
            glBegin(GL_POINTS);
            glVertex2f(16, 16);
            glEnd();
          });
        },
        [&](int x, int y) {
          return Rgba{column_colour(n, x, 0)[0], channel(0.5), channel((x + 0.5) / 32.0),
                      channel(1.0 - (y + 0.5) / 32.0)};
        },
        std::to_string(generic) + " varyings");
  }
}

// ---- many vertex outputs ----

// A quad from -16 to 48 in both directions: every triangle is cut to the
// window.
void clipped_quad() {
  glBegin(GL_QUADS);
  glVertex2f(-16, -16);
  glVertex2f(48, -16);
  glVertex2f(48, 48);
  glVertex2f(-16, 48);
  glEnd();
}

// Vertex shaders writing more VUE slots than the clip thread's vertices
// hold beside the varyings the fragment shader reads: back colours,
// point size and a clip vertex, on primitives that are cut or not.
TEST_P(GlslVaryings, VertexShaderWithManyOutputsDraws) {
  const std::string back_colours = "  gl_BackColor = vec4(0.0); gl_BackSecondaryColor = vec4(0.0);\n";
  // The colours of values 24 and 25 (after 16 varyings and 8 texture
  // coordinates) for back faces too.
  const std::string same_back_colours =
      "  gl_BackColor = " + value_expression(24) + "; gl_BackSecondaryColor = " + value_expression(25) + ";\n";
  const std::string size_and_clip_vertex =
      "  gl_PointSize = 4.0;\n"
      "  gl_ClipVertex = gl_ModelViewMatrix * gl_Vertex;\n";
  const struct {
    const char *what;
    int generic, tex_coords;
    bool colours;
    std::string extra;
    bool clip_plane, clipped, two_side, back_facing = false;
  } cases[] = {
      {"20 varyings, quad inside", 12, 8, false, "", false, false, false},
      {"20 varyings, quad cut to the window", 12, 8, false, "", false, true, false},
      {"26 varyings, quad cut to the window", 16, 8, true, "", false, true, false},
      {"26 varyings, back colours, two-sided", 16, 8, true, back_colours, false, true, true},
      {"26 varyings, back colours, two-sided, back faces", 16, 8, true, same_back_colours, false, false, true, true},
      {"26 varyings, point size and clip vertex, a plane cuts", 16, 8, true, back_colours + size_and_clip_vertex, true,
       true, false},
      {"8 texture coordinates, back colours, point size and clip vertex", 0, 8, true,
       back_colours + size_and_clip_vertex, true, false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Passed> values = passed_values(c.generic, c.tex_coords, c.colours);
    const ColumnProgram program = column_program(values, c.extra);
    const int n = int(values.size());
    expect_drawn(
        [&] {
          if (c.clip_plane) {
            // Keeps x <= 24.
            const double plane[4] = {-1, 0, 0, 24};
            glClipPlane(GL_CLIP_PLANE0, plane);
            glEnable(GL_CLIP_PLANE0);
          }
          glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
          if (c.two_side)
            glEnable(GL_VERTEX_PROGRAM_TWO_SIDE);
          if (c.back_facing)
            glFrontFace(GL_CW);
          draw_program(program, c.clipped ? clipped_quad : window_quad);
        },
        [&](int x, int y) {
          return c.clip_plane && x >= 24 ? Rgba{0, 0, 255, 255} : column_colour(n, x, y);
        },
        c.what);
  }
}

// ---- lines ----

// Lines whose ends lie outside the window, so that every pixel of their
// row or column is drawn on both paths: a varying and the colour run from
// 0 to 1 over x and y from -4 to 36, and each fragment takes them at its
// pixel's centre.
TEST_P(GlslVaryings, LineFragmentsTakeTheirValuesAtPixelCentres) {
  const char *vs =
      "varying vec4 v;\n"
      "void main() {\n"
      "  gl_Position = ftransform();\n"
      "  v = vec4((gl_Vertex.xy + 4.0) / 40.0, 0.0, 1.0);\n"
      "  gl_FrontColor = v;\n"
      "}\n";
  const char *fs = "varying vec4 v; void main() { gl_FragColor = vec4(v.xy, (gl_Color.x + gl_Color.y) * 0.5, 1.0); }\n";
  const struct {
    const char *what;
    float x0, y0, x1, y1;
    bool glsl;
  } cases[] = {
      {"left to right", -4, 16.5f, 36, 16.5f, true},
      {"right to left", 36, 16.5f, -4, 16.5f, true},
      {"bottom to top", 16.5f, -4, 16.5f, 36, true},
      {"top to bottom", 16.5f, 36, 16.5f, -4, true},
      {"left to right, fixed-function colour", -4, 16.5f, 36, 16.5f, false},
      {"top to bottom, fixed-function colour", 16.5f, 36, 16.5f, -4, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const bool horizontal = c.y0 == c.y1;
    const auto draw = [&] {
      const GLuint program = c.glsl ? link_glsl(vs, fs) : 0;
      glUseProgram(program);
      glBegin(GL_LINES);
      const float ends[2][2] = {{c.x0, c.y0}, {c.x1, c.y1}};
      for (const auto &e : ends) {
        // The fixed-function colour: what the shaders give.
        const float vx = (e[0] + 4) / 40, vy = (e[1] + 4) / 40;
        glColor4f(vx, vy, (vx + vy) / 2, 1);
        glVertex2f(e[0], e[1]);
      }
      glEnd();
      glUseProgram(0);
      glDeleteProgram(program);
    };
    const auto want = [&](int x, int y) {
      if (horizontal ? y != 16 : x != 16)
        return Rgba{0, 0, 255, 255};
      if ((horizontal ? x : y) == 0)
        return Rgba{-1, -1, -1, -1};
      const double vx = (x + 0.5 + 4) / 40, vy = (y + 0.5 + 4) / 40;
      return Rgba{channel(vx), channel(vy), channel((vx + vy) / 2), 255};
    };
    // Each path against GL's values, the first pixel of the row or column
    // aside: the software path's lines drawn towards the window's edge
    // lose their last pixel there.
    for (Path path : {Path::software, Path::hardware}) {
      if (path == Path::hardware && !path_compare::model_runs(GetParam().id))
        continue;
      PathScope scope(path);
      draw_on(path, draw, want, c.what);
    }
  }
}

}  // namespace
}  // namespace e2e
