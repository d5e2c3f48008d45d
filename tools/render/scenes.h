// The scenes the renderer draws through the loaded driver, each described
// by what it shows, and the frame it leaves in the window's back buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorn_platform/dri_loader.h"

namespace vorn_render {

// Frame rows top first, four bytes per pixel in R, G, B, A order.
struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t *pixel(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

struct Scene {
  const char *name;
  const char *what;  // one line for the listing
  void (*draw)(int width, int height);
};

const std::vector<Scene> &scenes();
const Scene *find_scene(const std::string &name);

// A double-buffered XRGB window with depth and stencil on one screen, its
// context current; the software path ("no_rast") draws.
class Renderer {
 public:
  // Null with a message when the driver, the screen or the context cannot
  // be had.
  static std::unique_ptr<Renderer> open(uint32_t chip_id, int width, int height, std::string *error);
  ~Renderer();

  // Draws the scene and returns its frame as the window shows it.
  Frame render(const Scene &scene);
  std::string renderer_string() const;

 private:
  Renderer() = default;
  std::unique_ptr<vorn_platform::DriDriver> driver_;
  std::unique_ptr<vorn_platform::DriScreen> screen_;
  std::unique_ptr<vorn_platform::DriWindow> window_;
  std::unique_ptr<vorn_platform::DriContext> context_;
};

// One family name ("965", "G4x", "Ironlake", "Sandybridge") to its chip id;
// false for any other name.
bool chip_of_family(const std::string &family, uint32_t *chip_id);

}  // namespace vorn_render
