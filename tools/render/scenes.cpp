// Scenes drawn with plain GL 1.x calls through the dispatch layer, as an
// application of the loaded driver would draw them.
#include "tools/render/scenes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorn_gl/vorn_gl.h"
#include "vorn_platform/i915sim.h"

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

// A quad over [x0, x1) x [y0, y1), texture coordinates s0..s1 and t0..t1.
void textured_quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
  glBegin(GL_QUADS);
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

void quad(float x0, float y0, float x1, float y1) { textured_quad(x0, y0, x1, y1, 0, 0, 1, 1); }

// A half-transparent blue quad over an opaque red one: where they overlap
// the blend gives half of each.
void draw_blend(int width, int height) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  pixel_projection(width, height);
  const float w = float(width), h = float(height);
  glColor4f(1, 0, 0, 1);
  quad(w * 0.1f, h * 0.1f, w * 0.6f, h * 0.6f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(0, 0, 1, 0.5f);
  quad(w * 0.4f, h * 0.4f, w * 0.9f, h * 0.9f);
  glDisable(GL_BLEND);
}

// A sphere of smooth normals lit by a white light from the front left and a
// blue one from the front right, with a specular highlight.
void draw_lit_sphere(int width, int height) {
  using namespace lit_sphere;
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glViewport(0, 0, width, height);
  const float side = float(std::min(width, height)), a = float(width) / side, b = float(height) / side;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-a, a, -b, b, -2, 2);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  auto rgba = [](const float c[3]) { return std::array<float, 4>{c[0], c[1], c[2], 1}; };
  for (int l = 0; l < 2; ++l) {
    const GLenum light = GL_LIGHT0 + GLenum(l);
    const float position[4] = {kLights[l].direction[0], kLights[l].direction[1], kLights[l].direction[2], 0};
    glLightfv(light, GL_POSITION, position);  // directional, fixed in eye space
    glLightfv(light, GL_AMBIENT, rgba(kLights[l].ambient).data());
    glLightfv(light, GL_DIFFUSE, rgba(kLights[l].diffuse).data());
    glLightfv(light, GL_SPECULAR, rgba(kLights[l].specular).data());
    glEnable(light);
  }
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, rgba(kSceneAmbient).data());
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, rgba(kAmbient).data());
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, rgba(kDiffuse).data());
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, rgba(kSpecular).data());
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, kShininess);
  glEnable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
  glShadeModel(GL_SMOOTH);
  // Half a pixel over, so the vertex facing the viewer lies on a pixel centre.
  glTranslatef(1 / side, 1 / side, 0);
  constexpr double kPi = 3.14159265358979323846;
  auto vertex = [](int i, int j) {
    const double lat = kPi * (double(i) / kStacks - 0.5), lon = 2 * kPi * double(j) / kSlices;
    const float n[3] = {float(std::cos(lat) * std::sin(lon)), float(std::sin(lat)),
                        float(std::cos(lat) * std::cos(lon))};
    glNormal3fv(n);
    glVertex3f(kRadius * n[0], kRadius * n[1], kRadius * n[2]);
  };
  for (int i = 0; i < kStacks; ++i) {
    glBegin(GL_QUAD_STRIP);
    for (int j = 0; j <= kSlices; ++j) {
      vertex(i + 1, j);
      vertex(i, j);
    }
    glEnd();
  }
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_LIGHT0);
  glDisable(GL_LIGHT1);
}

// One quad per column and half: the texture coordinates step 2^lambda / size
// per pixel, so the level of detail is lambda wherever the quad lies.
void draw_mipmap(int width, int height) {
  using namespace mipmap;
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  pixel_projection(width, height);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  std::vector<uint8_t> texels(size_t(kSize) * kSize * 4);
  for (int level = 0; level < kLevels; ++level) {
    const int side = kSize >> level;
    for (size_t t = 0; t < size_t(side) * size_t(side); ++t)
      std::memcpy(&texels[t * 4], kLevelColours[level], 3), texels[t * 4 + 3] = 255;
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_TEXTURE_2D);
  const float w = float(width), h = float(height), column = w / kColumns;
  for (int half = 0; half < 2; ++half) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, half ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
    const float y0 = half * h / 2, y1 = y0 + h / 2;
    for (int k = 0; k < kColumns; ++k) {
      const float step = std::exp2(float(k) + (half ? 0.0f : 0.5f)) / kSize;
      textured_quad(k * column, y0, (k + 1) * column, y1, 0, 0, column * step, (y1 - y0) * step);
    }
  }
  glDisable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDeleteTextures(1, &texture);
}

// Lines and points of every kind the software rasterizer draws.
void draw_lines_points(int width, int height) {
  using namespace lines;
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  pixel_projection(width, height);
  const float u = float(width / 8), v = float(height / 8);
  auto line = [&](float row, float r, float g, float b) {
    glColor3f(r, g, b);
    glBegin(GL_LINES);
    glVertex2f(u + 0.5f, row * v + 0.5f);
    glVertex2f(7 * u + 0.5f, row * v + 0.5f);
    glEnd();
  };
  // The sizes are marked in GL's feedback too, for the geometry of the
  // comparison of the paths.
  line(1, 1, 1, 1);
  path_compare::mark_line_width(kWideWidth);
  line(2, 1, 1, 0);
  path_compare::mark_line_width(1);
  glLineStipple(kStippleFactor, kStipplePattern);
  glEnable(GL_LINE_STIPPLE);
  line(3, 0, 1, 1);
  glDisable(GL_LINE_STIPPLE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LINE_SMOOTH);
  path_compare::mark_line_width(kSmoothWidth);
  line(4, 0, 1, 0);
  path_compare::mark_line_width(1);
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_BLEND);
  auto points = [&](float row, float first, float last, float stride) {
    glBegin(GL_POINTS);
    for (float x = first; x <= last; x += stride)
      glVertex2f(x * u + 0.5f, row * v + 0.5f);
    glEnd();
  };
  glColor3f(1, 0, 0);
  points(5, 1, 6, 1);
  path_compare::mark_point_size(kWidePointSize);
  glColor3f(1, 0, 1);
  points(6, 1, 5, 2);
  glEnable(GL_BLEND);
  glEnable(GL_POINT_SMOOTH);
  path_compare::mark_point_size(kSmoothPointSize);
  glColor3f(1, 1, 1);
  points(7, 2, 6, 2);
  path_compare::mark_point_size(1);
  glDisable(GL_POINT_SMOOTH);
  glDisable(GL_BLEND);
}

// A tile compiled once (its colours with its squares) and a row list that
// calls it three times with its own translations; both replayed under
// different transforms.
void draw_display_list(int width, int height) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 8, 0, 8, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const GLuint tile = glGenLists(2), row = tile + 1;
  glNewList(tile, GL_COMPILE);
  glColor3f(1, 0, 0);
  quad(0, 0, 1, 1);
  glColor3f(1, 1, 1);
  quad(0.125f, 0.125f, 0.5f, 0.5f);
  glEndList();
  glNewList(row, GL_COMPILE);
  glPushMatrix();
  for (int i = 0; i < 3; ++i) {
    glCallList(tile);
    glTranslatef(2, 0, 0);
  }
  glPopMatrix();
  glEndList();
  for (float y : {1.0f, 3.0f}) {
    glPushMatrix();
    glTranslatef(1, y, 0);
    glCallList(row);
    glPopMatrix();
  }
  glPushMatrix();
  glTranslatef(6, 5, 0);
  glRotatef(90, 0, 0, 1);
  glScalef(2, 2, 1);
  glCallList(tile);
  glPopMatrix();
  glDeleteLists(tile, 2);
}

constexpr const char *kVertexShader = R"(uniform vec2 offset;
varying vec2 coord;
void main() {
  coord = gl_MultiTexCoord0.xy;
  gl_Position = gl_ModelViewProjectionMatrix * (gl_Vertex + vec4(offset, 0.0, 0.0));
}
)";
constexpr const char *kFragmentShader = R"(uniform vec4 tint;
varying vec2 coord;
void main() {
  gl_FragColor = tint * vec4(coord, 1.0, 1.0);
}
)";

// The shader's or program's info log on stderr when it failed.
bool compiled(GLuint object, bool program) {
  GLint ok = 0;
  (program ? glGetProgramiv : glGetShaderiv)(object, program ? GL_LINK_STATUS : GL_COMPILE_STATUS, &ok);
  if (ok)
    return true;
  char log[1024] = "";
  (program ? glGetProgramInfoLog : glGetShaderInfoLog)(object, sizeof log, nullptr, log);
  std::fprintf(stderr, "vorn_render: the GLSL scene's %s failed: %s\n", program ? "link" : "compile", log);
  return false;
}

GLuint shader(GLenum type, const char *source) {
  const GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  return s;
}

// The same quad drawn twice by a vertex and fragment shader pair, moved and
// tinted by uniforms.
void draw_glsl(int width, int height) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  pixel_projection(width, height);
  const GLuint vs = shader(GL_VERTEX_SHADER, kVertexShader), fs = shader(GL_FRAGMENT_SHADER, kFragmentShader);
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  if (compiled(vs, false) && compiled(fs, false) && compiled(program, true)) {
    glUseProgram(program);
    const GLint offset = glGetUniformLocation(program, "offset"), tint = glGetUniformLocation(program, "tint");
    const float w = float(width), h = float(height);
    for (int i = 0; i < 2; ++i) {
      glUniform2f(offset, i * w / 2, 0);
      glUniform4fv(tint, 1, glsl::kTints[i]);
      quad(w / 8, h / 4, w * 7 / 16, h * 3 / 4);
    }
    glUseProgram(0);
  }
  glDeleteProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
}

constexpr const char kArbVertexProgram[] =
    "!!ARBvp1.0\n"
    "PARAM mvp[4] = { state.matrix.mvp };\n"
    "PARAM offset = program.local[0];\n"
    "TEMP p;\n"
    "ADD p, vertex.position, offset;\n"
    "DP4 result.position.x, mvp[0], p;\n"
    "DP4 result.position.y, mvp[1], p;\n"
    "DP4 result.position.z, mvp[2], p;\n"
    "DP4 result.position.w, mvp[3], p;\n"
    "MOV result.texcoord[0], vertex.texcoord[0];\n"
    "END\n";
constexpr const char kArbFragmentProgram[] =
    "!!ARBfp1.0\n"
    "PARAM tint = program.local[0];\n"
    "TEMP c;\n"
    "SWZ c, fragment.texcoord[0], x, y, 1, 1;\n"
    "MUL result.color, tint, c;\n"
    "END\n";

// Loads a program into the bound object of the target; false, with the
// position and message on stderr, when the text is refused.
bool load_program(GLenum target, const char *text) {
  glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(text)), text);
  GLint position = -1;
  glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
  if (position == -1)
    return true;
  std::fprintf(stderr, "vorn_render: the ARB scene's program was refused at %d: %s\n", position,
               reinterpret_cast<const char *>(glGetString(GL_PROGRAM_ERROR_STRING_ARB)));
  return false;
}

// The GLSL scene's quads again, moved and tinted through program local
// parameters of ARB vertex and fragment programs.
void draw_arb(int width, int height) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  pixel_projection(width, height);
  GLuint programs[2];
  glGenProgramsARB(2, programs);
  glBindProgramARB(GL_VERTEX_PROGRAM_ARB, programs[0]);
  glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, programs[1]);
  if (load_program(GL_VERTEX_PROGRAM_ARB, kArbVertexProgram) &&
      load_program(GL_FRAGMENT_PROGRAM_ARB, kArbFragmentProgram)) {
    glEnable(GL_VERTEX_PROGRAM_ARB);
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    const float w = float(width), h = float(height);
    for (int i = 0; i < 2; ++i) {
      glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, i * w / 2, 0, 0, 0);
      glProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, 0, arb::kTints[i]);
      quad(w / 8, h / 4, w * 7 / 16, h * 3 / 4);
    }
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
  }
  glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
  glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
  glDeleteProgramsARB(2, programs);
}

const std::vector<Scene> kScenes = {
    {"clear", "clear colours: a grey window with four scissored quadrants", draw_clear},
    {"triangles", "a flat red triangle and a smooth red-green-blue triangle", draw_triangles},
    {"depth", "two overlapping quads, the nearer red one kept by the depth test", draw_depth},
    {"blend", "a half-transparent blue quad blended over a red one", draw_blend},
    {"lit", "a sphere with smooth normals lit by two lights, with a specular highlight", draw_lit_sphere},
    {"mipmap", "quads whose texel-to-pixel ratios pick and mix the mipmap levels' colours", draw_mipmap},
    {"lines", "thin, wide, stippled and smooth lines; single, wide and smooth points", draw_lines_points},
    {"dlist", "a display-listed tile replayed under translations, a rotation and a scale", draw_display_list},
    {"glsl", "a quad drawn twice by a GLSL shader pair, moved and tinted by uniforms", draw_glsl},
    {"arb", "the same quads drawn by ARB vertex and fragment programs, moved and tinted by local parameters", draw_arb},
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

bool path_of_name(const std::string &name, Path *path) {
  if (name != "hardware" && name != "software")
    return false;
  *path = name == "hardware" ? Path::hardware : Path::software;
  return true;
}

Path default_path(uint32_t chip_id) { return vorn_i915sim_3d_model_runs(chip_id) ? Path::hardware : Path::software; }

std::unique_ptr<Renderer> Renderer::open(uint32_t chip_id, int width, int height, std::string *error, Path path) {
  // The context reads "no_rast" when it is made: every draw of the software
  // path goes to the software rasterizer.
  setenv("no_rast", path == Path::software ? "true" : "false", 1);
  std::unique_ptr<Renderer> r(new Renderer);
  r->path_ = path;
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
  // Another renderer of the process may have made its context current.
  if (!context_->make_current(window_.get()))
    return {};
  // The device runs 3D commands for the hardware path only (the software
  // path's batches hold blits), and as it did before once the frame is in.
  const int executed = vorn_i915sim_3d_execution();
  vorn_i915sim_set_3d_execution(path_ == Path::hardware);
  vorn_i915sim_clear_batches();
  scene.draw(window_->width(), window_->height());
  glFinish();
  Frame f;
  for (unsigned i = 0; i < vorn_i915sim_batch_count(); ++i)
    f.problems += vorn_i915sim_get_batch(i)->problems;
  vorn_i915sim_clear_batches();
  vorn_i915sim_set_3d_execution(executed);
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

path_compare::Geometry Renderer::geometry(const Scene &scene) {
  if (!context_->make_current(window_.get()))
    return {};
  const int executed = vorn_i915sim_3d_execution();
  vorn_i915sim_set_3d_execution(0);
  path_compare::Capture capture;
  scene.draw(window_->width(), window_->height());
  std::string error;
  path_compare::Geometry g = capture.finish(window_->height(), true, &error);
  if (!error.empty())
    std::fprintf(stderr, "vorn_render: %s: %s\n", scene.name, error.c_str());
  glFinish();
  vorn_i915sim_clear_batches();
  vorn_i915sim_set_3d_execution(executed);
  return g;
}

path_compare::Image image_of(const Frame &frame) {
  path_compare::Image out{frame.width, frame.height, 4, frame.rgba};
  out.compared = 3;
  return out;
}

path_compare::Rules comparison_rules(const Scene &scene, int width, int height) {
  path_compare::Rules rules;
  const std::string name = scene.name;
  const int u = width / 8, v = height / 8;
  if (name == "lines") {
    // White smooth points over black on row 7v at 2u, 4u and 6u, the
    // smooth green line on row 4v from u to 7u, centres on pixel centres;
    // image rows run top first.
    for (int x = 2 * u; x <= 6 * u; x += 2 * u)
      path_compare::add_smooth_point_drawn_aliased(rules.drawn_as, x + 0.5, height - 7 * v - 0.5,
                                                   lines::kSmoothPointSize, {255, 255, 255, 255}, {0, 0, 0, 255});
    const double row = height - 4 * v - 0.5;
    rules.looser.push_back(path_compare::smooth_line_coverage(u + 0.5, row, 7 * u + 0.5, row, lines::kSmoothWidth));
  }
  rules.quads_either_diagonal = name == "lit";
  return rules;
}

std::string Renderer::renderer_string() const {
  const auto *s = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
  return s ? s : "";
}

}  // namespace vorn_render
