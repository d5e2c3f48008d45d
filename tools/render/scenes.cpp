// Scenes drawn with plain GL 1.x calls through the dispatch layer, as an
// application of the loaded driver would draw them.
#include "tools/render/scenes.h"

#include <cstdlib>
#include <cstring>

#include "vorn_gl/vorn_gl.h"

namespace vorn_render {

namespace {

// Window-system attribute tokens of the loader's configurations.
constexpr unsigned kRedSize = 3, kAlphaSize = 7, kDepthSize = 9, kStencilSize = 10, kDoubleBuffer = 20;

struct Family {
  const char *name;
  uint32_t chip_id;
};
constexpr Family kFamilies[] = {{"965", 0x2982}, {"G4x", 0x2a42}, {"Ironlake", 0x0042}, {"Sandybridge", 0x0102}};

// Pixel coordinates map one to one onto the window.
void pixel_projection(int width, int height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width, 0, height, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// Four quadrants cleared through the scissor over a grey background.
void draw_clear(int width, int height) {
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
  glEnable(GL_SCISSOR_TEST);
  for (int q = 0; q < 4; ++q) {
    const int x = (q % 2) * width / 2, y = (q / 2) * height / 2;
    glScissor(x + 4, y + 4, width / 2 - 8, height / 2 - 8);
    glClearColor(colours[q][0], colours[q][1], colours[q][2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
}

// A flat red triangle on the left, a smooth one (red, green, blue corners)
// on the right.
void draw_triangles(int width, int height) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  pixel_projection(width, height);
  const float w = float(width), h = float(height);
  glShadeModel(GL_FLAT);
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  glVertex2f(w * 0.05f, h * 0.1f);
  glVertex2f(w * 0.45f, h * 0.1f);
  glVertex2f(w * 0.25f, h * 0.9f);
  glEnd();
  glShadeModel(GL_SMOOTH);
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  glVertex2f(w * 0.55f, h * 0.1f);
  glColor3f(0, 1, 0);
  glVertex2f(w * 0.95f, h * 0.1f);
  glColor3f(0, 0, 1);
  glVertex2f(w * 0.75f, h * 0.9f);
  glEnd();
}

// Two overlapping quads: the green one is drawn second but lies behind, so
// the depth test keeps the red one where they overlap.
void draw_depth(int width, int height) {
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  pixel_projection(width, height);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  const float w = float(width), h = float(height);
  auto quad = [&](float x0, float y0, float x1, float y1, float z) {
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, z);
    glVertex3f(x1, y0, z);
    glVertex3f(x1, y1, z);
    glVertex3f(x0, y1, z);
    glEnd();
  };
  glColor3f(1, 0, 0);
  quad(w * 0.1f, h * 0.1f, w * 0.6f, h * 0.6f, 0.5f);  // near (glOrtho looks down -z)
  glColor3f(0, 1, 0);
  quad(w * 0.4f, h * 0.4f, w * 0.9f, h * 0.9f, -0.5f);
  glDisable(GL_DEPTH_TEST);
}

// A half-transparent blue quad over an opaque red one: where they overlap
// the blend gives half of each.
void draw_blend(int width, int height) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  pixel_projection(width, height);
  const float w = float(width), h = float(height);
  auto quad = [](float x0, float y0, float x1, float y1) {
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
  };
  glColor4f(1, 0, 0, 1);
  quad(w * 0.1f, h * 0.1f, w * 0.6f, h * 0.6f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(0, 0, 1, 0.5f);
  quad(w * 0.4f, h * 0.4f, w * 0.9f, h * 0.9f);
  glDisable(GL_BLEND);
}

const std::vector<Scene> kScenes = {
    {"clear", "clear colours: a grey window with four scissored quadrants", draw_clear},
    {"triangles", "a flat red triangle and a smooth red-green-blue triangle", draw_triangles},
    {"depth", "two overlapping quads, the nearer red one kept by the depth test", draw_depth},
    {"blend", "a half-transparent blue quad blended over a red one", draw_blend},
};

}  // namespace

const std::vector<Scene> &scenes() { return kScenes; }

const Scene *find_scene(const std::string &name) {
  for (const Scene &s : kScenes)
    if (name == s.name)
      return &s;
  return nullptr;
}

bool chip_of_family(const std::string &family, uint32_t *chip_id) {
  for (const Family &f : kFamilies)
    if (family == f.name) {
      *chip_id = f.chip_id;
      return true;
    }
  return false;
}

std::unique_ptr<Renderer> Renderer::open(uint32_t chip_id, int width, int height, std::string *error) {
  // The software path draws every scene: the simulated device runs no 3D
  // commands.
  setenv("no_rast", "true", 0);
  std::unique_ptr<Renderer> r(new Renderer);
  r->driver_ = vorn_platform::DriDriver::open(error);
  if (!r->driver_)
    return nullptr;
  r->screen_ = vorn_platform::DriScreen::create(*r->driver_, chip_id, error);
  if (!r->screen_)
    return nullptr;
  const gl_visual_config *config = r->screen_->find_config(
      {{kDoubleBuffer, 1}, {kRedSize, 8}, {kAlphaSize, 0}, {kDepthSize, 24}, {kStencilSize, 8}});
  if (!config) {
    *error = "the screen offers no double-buffered XRGB8888 configuration with depth and stencil";
    return nullptr;
  }
  r->window_ = vorn_platform::DriWindow::create(*r->screen_, config, width, height, error);
  if (!r->window_)
    return nullptr;
  r->context_ = vorn_platform::DriContext::create(*r->screen_, config, error);
  if (!r->context_)
    return nullptr;
  if (!r->context_->make_current(r->window_.get())) {
    *error = "the driver refused to make the context current";
    return nullptr;
  }
  return r;
}

Renderer::~Renderer() {
  if (context_)
    context_->release();
}

Frame Renderer::render(const Scene &scene) {
  scene.draw(window_->width(), window_->height());
  glFinish();
  Frame f;
  f.width = window_->width();
  f.height = window_->height();
  f.rgba.resize(size_t(f.width) * size_t(f.height) * 4);
  const dri2_buffer_record *back = window_->buffer(DRI_BUFFER_BACK_LEFT);
  const std::vector<uint8_t> bytes = window_->read_buffer(DRI_BUFFER_BACK_LEFT);
  if (!back || bytes.empty())
    return f;
  // XRGB8888 as bytes: blue, green, red, unused.
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      const uint8_t *s = &bytes[size_t(y) * back->pitch + size_t(x) * 4];
      uint8_t *d = &f.rgba[(size_t(y) * size_t(f.width) + size_t(x)) * 4];
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
    }
  return f;
}

std::string Renderer::renderer_string() const {
  const auto *s = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
  return s ? s : "";
}

}  // namespace vorn_render
