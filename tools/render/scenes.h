// The scenes the renderer draws through the loaded driver, each described
// by what it shows, and the frame it leaves in the window's back buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/compare/path_compare.h"
#include "vorn_platform/dri_loader.h"

namespace vorn_render {

// Frame rows top first, four bytes per pixel in R, G, B, A order.
struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // On the hardware path, what the simulated device could not carry out
  // while drawing the frame (one line each); empty when it drew it all.
  std::string problems;
  const uint8_t *pixel(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

struct Scene {
  const char *name;
  const char *what;  // one line for the listing
  void (*draw)(int width, int height);
};

const std::vector<Scene> &scenes();
const Scene *find_scene(const std::string &name);

// Who draws: the driver's hardware path, whose batches the simulated
// device's 3D model runs, or its software path ("no_rast").
enum class Path { software, hardware };
bool path_of_name(const std::string &name, Path *path);
// The path drawn when none is asked for: the hardware path on a chip whose
// pipeline the device's 3D model runs, else the software path.
Path default_path(uint32_t chip_id);

// A double-buffered XRGB window with depth and stencil on one screen, its
// context current; the path chosen draws.
class Renderer {
 public:
  // Null with a message when the driver, the screen or the context cannot
  // be had.
  static std::unique_ptr<Renderer> open(uint32_t chip_id, int width, int height, std::string *error,
                                        Path path = Path::software);
  ~Renderer();

  // Draws the scene in its context, made current, and returns its frame as
  // the window shows it.
  Frame render(const Scene &scene);
  // The scene's primitives as GL's feedback reports them, drawing nothing,
  // for the comparison of the paths' frames.
  path_compare::Geometry geometry(const Scene &scene);
  std::string renderer_string() const;

 private:
  Renderer() = default;
  Path path_ = Path::software;
  std::unique_ptr<vorn_platform::DriDriver> driver_;
  std::unique_ptr<vorn_platform::DriScreen> screen_;
  std::unique_ptr<vorn_platform::DriWindow> window_;
  std::unique_ptr<vorn_platform::DriContext> context_;
};

// What the scenes draw, for the tests that work out their pixels from it.
// The lit sphere: radius kRadius (projection units, the shorter window side
// spanning -1..1) around the centre of the window's middle pixel; latitude
// i of kStacks and longitude j of kSlices (from +z towards +x) are its
// vertices, normals pointing outwards; two directional lights.
namespace lit_sphere {
constexpr float kRadius = 0.8f;
constexpr int kSlices = 32, kStacks = 16;
struct Light {
  float direction[3];  // towards the light, unit length
  float ambient[3], diffuse[3], specular[3];
};
constexpr float kHalf = 0.70710678f;
constexpr Light kLights[2] = {
    {{-kHalf, 0, kHalf}, {0, 0, 0}, {0.9f, 0.9f, 0.9f}, {1, 1, 1}},
    {{kHalf, 0, kHalf}, {0.05f, 0.05f, 0.05f}, {0.2f, 0.6f, 1.0f}, {0, 0, 0}},
};
constexpr float kSceneAmbient[3] = {0.1f, 0.1f, 0.1f};
constexpr float kAmbient[3] = {0.3f, 0.2f, 0.2f}, kDiffuse[3] = {0.9f, 0.6f, 0.5f}, kSpecular[3] = {0.5f, 0.5f, 0.5f};
constexpr float kShininess = 24;
}  // namespace lit_sphere

// The mipmapped quad: a kSize-square texture whose level L is the solid
// colour kLevelColours[L]; column k of four shows level k (nearest level at
// a texel-to-pixel ratio of 2^k) in the window's upper half and the even mix
// of levels k and k + 1 (linear between levels at 2^(k + 0.5)) in the lower.
namespace mipmap {
constexpr int kSize = 64, kLevels = 7, kColumns = 4;
constexpr uint8_t kLevelColours[kLevels][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},    {255, 255, 0},
                                               {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
}  // namespace mipmap

// Lines and points on rows of eighths of the window (u = width / 8,
// v = height / 8), every vertex on a pixel centre: a thin white line on row
// v and a wide yellow one on row 2v from x = u to 7u, a stippled cyan one
// on row 3v, a smooth blended green one on row 4v; single red points on row
// 5v at x = u ... 6u, wide magenta ones on row 6v at u, 3u, 5u and smooth
// blended white ones on row 7v at 2u, 4u, 6u.
namespace lines {
constexpr float kWideWidth = 5, kSmoothWidth = 2, kWidePointSize = 5, kSmoothPointSize = 6;
constexpr int kStippleFactor = 2;
constexpr uint16_t kStipplePattern = 0x0F0F;
}  // namespace lines

// The display list scene works in eighths of the window: a tile list (a red
// unit square with a white square over [1/8, 1/2) of it) is called by a row
// list three times, two units apart; the row is called at (1, 1) and
// (1, 3), the tile alone at (6, 5) turned a quarter anticlockwise and
// doubled.

// The GLSL scene: one quad [1/8, 7/16) x [1/4, 3/4) of the window with
// texture coordinates 0..1, drawn by a program whose vertex shader moves it
// by the uniform "offset" and whose fragment shader writes the uniform
// "tint" times (s, t, 1, 1); drawn at offset 0 with kTints[0] and at half
// the window's width with kTints[1].
namespace glsl {
constexpr float kTints[2][4] = {{1.0f, 0.5f, 0.25f, 1}, {0.25f, 1.0f, 0.75f, 1}};
}  // namespace glsl

// The ARB program scene: the same quads, drawn by an ARB vertex program
// that adds program.local[0] to the position and an ARB fragment program
// that writes program.local[0] times (s, t, 1, 1) (an extended swizzle
// supplies the ones); the tints are kTints here.
namespace arb {
constexpr float kTints[2][4] = {{0.5f, 1.0f, 0.5f, 1}, {1.0f, 0.25f, 1.0f, 1}};
}  // namespace arb

// A frame as the comparison of the paths takes it (red, green and blue
// compared: the window has no alpha).
path_compare::Image image_of(const Frame &frame);

// Where a scene's frames on the two paths may differ by a named rule of
// path_compare.h beyond the edge rules: the smooth points of "lines" are
// aliased on the hardware path and its smooth line's coverage is ramped;
// the quads of the lit sphere may be split on either diagonal.
path_compare::Rules comparison_rules(const Scene &scene, int width, int height);

// One family name ("965", "G4x", "Ironlake", "Sandybridge") to its chip id;
// false for any other name.
bool chip_of_family(const std::string &family, uint32_t *chip_id);

}  // namespace vorn_render
