// Table-driven pixel probes: each case sets GL state and draws in the
// 32 x 32 model window, once on the software path and once on the
// hardware path of a chip family (the simulated device's 3D model), and
// every pixel it names is checked on both against the value worked out
// from GL's own formulas; the two paths' images are then compared by the
// rules of path_compare.h. Values are read back through glReadPixels, rows
// from the bottom.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e::probe {

using Rgba = std::array<float, 4>;

// What a case reads back: the colour buffer (channels 0..1), the depth
// buffer (window z in channel 0) or the stencil buffer (the index in
// channel 0).
enum class Readback { colour, depth, stencil };

struct Probe {
  std::string name;  // letters, digits and underscores
  // Sets the state and draws, in the window cleared to transparent black,
  // depth 1, stencil 0, with the projection one unit a pixel.
  std::function<void()> draw;
  // The value GL defines at pixel (x, y); none where GL leaves it open or
  // the pixel lies on an edge that either side may take.
  std::function<std::optional<Rgba>(int x, int y)> want;
  // Where GL leaves a constant to the implementation: the value under the
  // constant's other choice, which each path may take instead (the two
  // paths then need not agree).
  std::function<std::optional<Rgba>(int x, int y)> or_else;
  // A colour channel may miss the value by this many 255ths (the
  // conversions to and from 8 bits and the interpolation of a vertex
  // colour each add up to half of one); a depth by this much; a stencil
  // index not at all.
  float tolerance = 2;
  Readback readback = Readback::colour;
  path_compare::Rules rules{};
  WindowConfig config = kModelWindowConfig;
};

// The same value at every pixel.
inline std::function<std::optional<Rgba>(int, int)> everywhere(Rgba v) {
  return [v](int, int) -> std::optional<Rgba> { return v; };
}

inline float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
inline Rgba clamp01(Rgba v) { return {clamp01(v[0]), clamp01(v[1]), clamp01(v[2]), clamp01(v[3])}; }
// An 8-bit channel's value.
// Whether `a` passes against `b` under a GL comparison function (alpha,
// depth, stencil and depth-texture tests alike).
inline bool gl_compares(GLenum func, float a, float b) {
  switch (func) {
  case GL_NEVER: return false;
  case GL_LESS: return a < b;
  case GL_EQUAL: return a == b;
  case GL_LEQUAL: return a <= b;
  case GL_GREATER: return a > b;
  case GL_NOTEQUAL: return a != b;
  case GL_GEQUAL: return a >= b;
  default: return true;
  }
}

constexpr float u8(int v) { return float(v) / 255.0f; }

// A quad over the whole window at depth z (window z (1 - z) / 2 under the
// fixture's projection), texture coordinates 0..1.
inline void window_quad(float z = 0) {
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex3f(0, 0, z);
  glTexCoord2f(1, 0);
  glVertex3f(kModelWindowSize, 0, z);
  glTexCoord2f(1, 1);
  glVertex3f(kModelWindowSize, kModelWindowSize, z);
  glTexCoord2f(0, 1);
  glVertex3f(0, kModelWindowSize, z);
  glEnd();
}

// An ARB fragment program of the text, bound and enabled.
inline GLuint use_fragment_program(const std::string &text) {
  GLuint program = 0;
  glGenProgramsARB(1, &program);
  glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, program);
  glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.c_str());
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  return program;
}

using Vec3 = std::array<float, 3>;
inline float dot(const Vec3 &a, const Vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float length(const Vec3 &a) { return std::sqrt(dot(a, a)); }
inline Vec3 unit(const Vec3 &a) {
  const float l = length(a);
  return {a[0] / l, a[1] / l, a[2] / l};
}

// The grid of 4 x 4 one-pixel points the per-vertex cases draw (a point
// takes its vertex's values whole): point (i, j) at the centre of pixel
// (4 + 8i, 4 + 8j), one unit a pixel in eye space, at a depth of its own;
// and its normal, tilted by its place.
inline Vec3 grid_position(int i, int j) {
  return {4.5f + 8 * float(i), 4.5f + 8 * float(j), -1.0f - float(i + 2 * j) / 4};
}
inline Vec3 grid_normal(int i, int j) { return unit({0.3f * float(i) - 0.45f, 0.25f * float(j) - 0.4f, 1}); }
// The grid point a pixel shows, if any.
inline bool grid_point_at(int x, int y, int *i, int *j) {
  if (x % 8 != 4 || y % 8 != 4)
    return false;
  *i = x / 8;
  *j = y / 8;
  return true;
}
// The window's projection for eye coordinates one unit a pixel, depths
// -100..100 in view.
inline void eye_pixel_projection() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kModelWindowSize, 0, kModelWindowSize, -100, 100);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// A case drawn on a chip family.
struct ProbeParam {
  const Probe *probe;
  Chip chip;
};

inline std::vector<ProbeParam> on_model_chips(const std::vector<Probe> &probes) {
  std::vector<ProbeParam> out;
  for (const Probe &p : probes)
    for (const Chip &chip : kChips)
      out.push_back({&p, chip});
  return out;
}

inline std::string probe_name(const testing::TestParamInfo<ProbeParam> &info) {
  return info.param.probe->name + "_" + info.param.chip.family;
}

inline void PrintTo(const ProbeParam &p, std::ostream *os) { *os << p.probe->name << " on " << p.chip.family; }

class PixelProbe : public ModelWindowTest, public testing::WithParamInterface<ProbeParam> {
 protected:
  // Draws the case on both paths, checks each against the values GL
  // defines and the two against each other.
  void run() {
    const Probe &p = *GetParam().probe;
    const Chip chip = GetParam().chip;
    if (p.readback != Readback::colour) {
      std::vector<Rgba> values[2];
      for (Path path : {Path::software, Path::hardware}) {
        PathScope scope(path);
        values[path == Path::hardware] = draw(p, path);
      }
      for (size_t i = 0; !p.or_else && i < values[0].size() && i < values[1].size(); i++)
        if (std::fabs(values[0][i][0] - values[1][i][0]) > p.tolerance * 2) {
          ADD_FAILURE() << "pixel (" << i % kSize << ", " << i / kSize << "): software " << values[0][i][0]
                        << ", hardware " << values[1][i][0];
          break;
        }
      return;
    }
    path_compare::Rules rules = p.rules;
    if (p.tolerance > path_compare::kTolerance)
      rules.looser.push_back({"the case's tolerance", 0, 0, kSize - 1, kSize - 1, int(std::ceil(p.tolerance * 2))});
    expect_paths_agree(
        chip,
        [&](Path path) {
          draw(p, path);
          return read_image(kSize, kSize);
        },
        rules, p.name);
  }

 private:
  std::vector<Rgba> draw(const Probe &p, Path path) {
    WindowTest::TearDown();
    testing::internal::CaptureStderr();
    open_model_window(GetParam().chip.id, p.config);
    testing::internal::GetCapturedStderr();
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p.draw();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << path_name(path);
    glFinish();
    expect_no_model_problems();
    std::vector<Rgba> got(size_t(kSize) * kSize);
    if (p.readback == Readback::colour) {
      std::vector<uint8_t> bytes(got.size() * 4);
      glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
      for (size_t i = 0; i < got.size(); i++)
        for (int c = 0; c < 4; c++)
          got[i][c] = float(bytes[i * 4 + c]);
    } else if (p.readback == Readback::depth) {
      std::vector<float> depth(got.size());
      glReadPixels(0, 0, kSize, kSize, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
      for (size_t i = 0; i < got.size(); i++)
        got[i] = {depth[i], 0, 0, 0};
    } else {
      std::vector<uint8_t> stencil(got.size());
      glReadPixels(0, 0, kSize, kSize, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
      for (size_t i = 0; i < got.size(); i++)
        got[i] = {float(stencil[i]), 0, 0, 0};
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << path_name(path) << " reading back";
    if (!capturing_geometry())  // a run for the geometry alone draws nothing
      expect_values(p, got, path);
    return got;
  }

  static const char *path_name(Path path) { return path == Path::hardware ? "hardware" : "software"; }

  void expect_values(const Probe &p, const std::vector<Rgba> &got, Path path) {
    const int channels = p.readback == Readback::colour ? 4 : 1;
    const float scale = p.readback == Readback::colour ? 255.0f : 1.0f;
    int wrong = 0;
    // The pixels, top row first: '.' right, '?' open, '#' wrong where GL
    // draws the background, 'x' wrong elsewhere.
    std::string map;
    for (int y = kSize - 1; y >= 0; y--, map += '\n')
      for (int x = 0; x < kSize; x++) {
        const std::optional<Rgba> want = p.want(x, y);
        if (!want) {
          map += '?';
          continue;
        }
        const Rgba &g = got[size_t(y) * kSize + x];
        auto near = [&](const Rgba &v) {
          bool ok = true;
          for (int c = 0; c < channels; c++)
            ok &= std::fabs(g[c] - v[c] * scale) <= p.tolerance;
          return ok;
        };
        bool ok = near(*want);
        if (!ok && p.or_else)
          ok = near(*p.or_else(x, y));
        map += ok ? '.' : *want == Rgba{} ? '#' : 'x';
        if (!ok && wrong++ < 4) {
          std::string text;
          char buf[96];
          for (int c = 0; c < channels; c++) {
            std::snprintf(buf, sizeof buf, "%s%.8g (want %.8g)", c ? ", " : "", double(g[c]),
                          double((*want)[c] * scale));
            text += buf;
          }
          ADD_FAILURE() << p.name << " on " << GetParam().chip.family << ", " << path_name(path) << " path: pixel ("
                        << x << ", " << y << ") is " << text;
        }
      }
    if (wrong > 4)
      ADD_FAILURE() << p.name << " on " << GetParam().chip.family << ", " << path_name(path) << " path: " << wrong
                    << " pixels wrong in all";
    if (wrong)
      std::fprintf(stderr, "%s", map.c_str());
  }
};

}  // namespace e2e::probe
