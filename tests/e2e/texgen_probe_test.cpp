// Texture coordinates by their pixels on both paths, against GL's
// coordinate generation: object-linear, eye-linear (planes given under a
// modelview of their own), sphere, reflection and normal maps, mixed per
// coordinate, the texture matrix over generated and given coordinates, on
// a second unit, and projective texturing of fixed-function texels by a
// given and a generated q.
//
// The coordinate cases draw the grid of one-pixel points and show each
// point's coordinates through a fragment program that writes them as its
// colour (s, t, r, q as red, green, blue, alpha).
#include <cmath>
#include <string>
#include <vector>

#include "e2e/pixel_probe.h"

namespace e2e::probe {
namespace {

using Vec4 = std::array<float, 4>;
using Matrix = std::array<float, 16>;  // column-major, as glLoadMatrixf takes it

constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// [-1, 1] to [0, 1] on s, t and r.
constexpr Matrix kHalfBias{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1};

Vec4 times(const Matrix &m, const Vec4 &v) {
  Vec4 out{};
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      out[r] += m[c * 4 + r] * v[c];
  return out;
}

struct Generation {
  GLenum mode = 0;  // 0: the coordinate as given
  Vec4 plane{};
};

struct TexgenCase {
  const char *name;
  Generation coord[4];         // s, t, r, q
  float angle = 0, scale = 1;  // the modelview: a turn about z, then a uniform scale
  Vec3 plane_origin{0, 0, 0};  // eye planes are given under a translation to this point
  Matrix texture_matrix = kIdentity;
  int unit = 0;
};

Vec3 turn(const Vec3 &v, float degrees) {
  const float a = degrees * float(M_PI) / 180, c = std::cos(a), s = std::sin(a);
  return {c * v[0] - s * v[1], s * v[0] + c * v[1], v[2]};
}

// The coordinates given at grid point (i, j) where none are generated.
Vec4 given(int i, int j) { return {0.2f * float(i) + 0.1f, 0.25f * float(j), 0.6f, 0.8f}; }

// The point's object normal, turned by the modelview into the grid's
// normal; it is a unit vector in eye space under a scale of 1.
Vec3 object_normal(const TexgenCase &k, int i, int j) { return turn(grid_normal(i, j), -k.angle); }

Vec4 generated(const TexgenCase &k, int i, int j) {
  const Vec3 eye = grid_position(i, j);
  const Vec3 object = turn({eye[0] / k.scale, eye[1] / k.scale, eye[2] / k.scale}, -k.angle);
  const Vec3 n = {grid_normal(i, j)[0] / k.scale, grid_normal(i, j)[1] / k.scale, grid_normal(i, j)[2] / k.scale};
  const Vec3 u = unit(eye);
  const float nu = dot(n, u);
  const Vec3 r{u[0] - 2 * n[0] * nu, u[1] - 2 * n[1] * nu, u[2] - 2 * n[2] * nu};
  const float m = 2 * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1) * (r[2] + 1));
  Vec4 out = given(i, j);
  for (int c = 0; c < 4; c++) {
    const Vec4 &p = k.coord[c].plane;
    switch (k.coord[c].mode) {
    case GL_OBJECT_LINEAR: out[c] = p[0] * object[0] + p[1] * object[1] + p[2] * object[2] + p[3]; break;
    case GL_EYE_LINEAR: {
      // The plane times the inverse of the modelview it was given under.
      const Vec3 o = k.plane_origin;
      out[c] = p[0] * (eye[0] - o[0]) + p[1] * (eye[1] - o[1]) + p[2] * (eye[2] - o[2]) + p[3];
      break;
    }
    case GL_SPHERE_MAP: out[c] = r[c] / m + 0.5f; break;
    case GL_REFLECTION_MAP: out[c] = r[c]; break;
    case GL_NORMAL_MAP: out[c] = n[c]; break;
    }
  }
  return times(k.texture_matrix, out);
}

GLuint coordinate_program(int unit) {
  return use_fragment_program("!!ARBfp1.0\nMOV result.color, fragment.texcoord[" + std::to_string(unit) + "];\nEND\n");
}

Probe texgen_probe(const TexgenCase &k) {
  Probe p;
  p.name = k.name;
  p.draw = [k] {
    eye_pixel_projection();
    coordinate_program(k.unit);
    glActiveTexture(GLenum(GL_TEXTURE0 + k.unit));
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(k.texture_matrix.data());
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(k.plane_origin[0], k.plane_origin[1], k.plane_origin[2]);
    const GLenum coords[4] = {GL_S, GL_T, GL_R, GL_Q};
    const GLenum enables[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    for (int c = 0; c < 4; c++) {
      const Generation &g = k.coord[c];
      if (!g.mode)
        continue;
      glTexGeni(coords[c], GL_TEXTURE_GEN_MODE, GLint(g.mode));
      if (g.mode == GL_OBJECT_LINEAR)
        glTexGenfv(coords[c], GL_OBJECT_PLANE, g.plane.data());
      if (g.mode == GL_EYE_LINEAR)
        glTexGenfv(coords[c], GL_EYE_PLANE, g.plane.data());
      glEnable(enables[c]);
    }
    glLoadIdentity();
    glRotatef(k.angle, 0, 0, 1);
    glScalef(k.scale, k.scale, k.scale);
    glBegin(GL_POINTS);
    for (int j = 0; j < 4; j++)
      for (int i = 0; i < 4; i++) {
        const Vec3 n = object_normal(k, i, j), e = grid_position(i, j);
        const Vec3 v = turn({e[0] / k.scale, e[1] / k.scale, e[2] / k.scale}, -k.angle);
        const Vec4 t = given(i, j);
        glNormal3f(n[0], n[1], n[2]);
        glMultiTexCoord4f(GLenum(GL_TEXTURE0 + k.unit), t[0], t[1], t[2], t[3]);
        glVertex3f(v[0], v[1], v[2]);
      }
    glEnd();
  };
  p.want = [k](int x, int y) -> std::optional<Rgba> {
    int i = 0, j = 0;
    if (!grid_point_at(x, y, &i, &j))
      return Rgba{0, 0, 0, 0};
    return clamp01(generated(k, i, j));
  };
  return p;
}

constexpr GLenum kObject = GL_OBJECT_LINEAR, kEye = GL_EYE_LINEAR, kSphere = GL_SPHERE_MAP,
                 kReflection = GL_REFLECTION_MAP, kNormal = GL_NORMAL_MAP;

// A texture matrix that turns s and t a quarter about their centre,
// scales r and puts q in w's place.
constexpr Matrix kTurnScale{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0.5f, 0, 1, 0, 0.25f, 1};
// One whose last row makes q from t.
constexpr Matrix kProjecting{1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 0.5f};

const TexgenCase kTexgenCases[] = {
    {"ObjectLinear",
     {{kObject, {1 / 32.0f, 0, 0, 0}},
      {kObject, {0, 1 / 32.0f, 0, 0}},
      {kObject, {1 / 64.0f, 1 / 64.0f, 0.1f, 0.35f}},
      {kObject, {0, 0, -0.2f, 0.2f}}}},
    {"ObjectLinearUnderModelview",
     {{kObject, {1 / 16.0f, 0, 0, 0}},
      {kObject, {0.01f, 1 / 16.0f, 0, 0}},
      {kObject, {0, 0, 0.3f, 0.6f}},
      {kObject, {0.01f, 0.01f, 0, 0.3f}}},
     20,
     2},
    {"EyeLinear",
     {{kEye, {1 / 32.0f, 0, 0, 0}}, {kEye, {0, 1 / 32.0f, 0, 0}}, {kEye, {0, 0, -0.2f, 0.1f}}, {kEye, {0, 0, 0, 1}}},
     20,
     2},
    {"EyeLinearPlaneUnderTranslation",
     {{kEye, {1 / 32.0f, 0, 0, 0.1f}},
      {kEye, {0.01f, 1 / 40.0f, 0, 0}},
      {kEye, {0, 0, 0.1f, 0.2f}},
      {kEye, {0.005f, 0, 0.1f, 0.5f}}},
     0,
     1,
     {-6, -4, -5}},
    {"SphereMap", {{kSphere}, {kSphere}}, 30, 1},
    {"ReflectionMap", {{kReflection}, {kReflection}, {kReflection}}, 0, 1, {}, kHalfBias},
    {"ReflectionMapTurned", {{kReflection}, {kReflection}, {kReflection}}, -40, 1, {}, kHalfBias},
    {"NormalMap", {{kNormal}, {kNormal}, {kNormal}}, 25, 1, {}, kHalfBias},
    {"MixedPerCoordinate", {{kSphere}, {kEye, {0, 1 / 32.0f, 0, 0}}, {kObject, {0, 0, 0.2f, 0.9f}}}, 10, 1},
    {"TextureMatrixOverGiven", {}, 0, 1, {}, kTurnScale},
    {"TextureMatrixProjectsQ", {}, 0, 1, {}, kProjecting},
    {"TextureMatrixOverObjectLinear",
     {{kObject, {1 / 32.0f, 0, 0, 0}}, {kObject, {0, 1 / 32.0f, 0, 0}}},
     0,
     1,
     {},
     kTurnScale},
    {"SecondUnitEyeLinear",
     {{kEye, {0.02f, 0.01f, 0, 0}}, {kEye, {0, 0.03f, 0, 0}}, {}, {kEye, {0, 0, 0.1f, 0.6f}}},
     0,
     1,
     {},
     kIdentity,
     1},
    {"SecondUnitReflectionMap", {{kReflection}, {kReflection}, {kReflection}}, 15, 1, {}, kHalfBias, 1},
};

// Projective texturing of a 4 x 4 repeating texture's texels under
// GL_REPLACE: the quad's coordinates are linear over the window, (S, T, Q)
// = (2 x, 1.5 y, 1 + x) with x and y the window position over its size,
// so whichever diagonal splits the quad, a pixel samples at (S / Q, T / Q).
// Q is given, or made by an eye plane (the eye is the window here) over a
// given q of 7 that it replaces.
uint8_t texel_channel(int i) { return uint8_t(20 + 60 * i); }

Probe projective_probe(const char *name, bool generated) {
  Probe p;
  p.name = name;
  p.draw = [generated] {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    uint8_t texels[4][4][4];
    for (int j = 0; j < 4; j++)
      for (int i = 0; i < 4; i++) {
        texels[j][i][0] = texel_channel(i);
        texels[j][i][1] = texel_channel(j);
        texels[j][i][2] = 128;
        texels[j][i][3] = 255;
      }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    const float w = kModelWindowSize;
    if (generated) {
      const float q_plane[4] = {1 / w, 0, 0, 1};
      glTexGeni(GL_Q, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
      glTexGenfv(GL_Q, GL_EYE_PLANE, q_plane);
      glEnable(GL_TEXTURE_GEN_Q);
    }
    glBegin(GL_QUADS);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto &c : corners) {
      glTexCoord4f(2 * c[0], 1.5f * c[1], 0, generated ? 7.0f : 1 + c[0]);
      glVertex2f(c[0] * w, c[1] * w);
    }
    glEnd();
  };
  p.want = [](int x, int y) -> std::optional<Rgba> {
    const float fx = (float(x) + 0.5f) / kModelWindowSize, fy = (float(y) + 0.5f) / kModelWindowSize;
    const float s = 2 * fx / (1 + fx), t = 1.5f * fy / (1 + fx);
    const float ts = s * 4, tt = t * 4;
    // Pixels that sample within a fiftieth of a texel of its edge may
    // take either texel.
    auto near_edge = [](float v) { return std::fabs(v - std::round(v)) < 0.02f; };
    if (near_edge(ts) || near_edge(tt))
      return std::nullopt;
    return Rgba{u8(texel_channel(int(ts) % 4)), u8(texel_channel(int(tt) % 4)), u8(128), 1};
  };
  p.rules.nearest_texels[0] = p.rules.nearest_texels[1] = 4;
  return p;
}

std::vector<Probe> texgen_probes() {
  std::vector<Probe> out;
  for (const TexgenCase &k : kTexgenCases)
    out.push_back(texgen_probe(k));
  out.push_back(projective_probe("ProjectiveGivenQ", false));
  out.push_back(projective_probe("ProjectiveEyeLinearQ", true));
  return out;
}

const std::vector<Probe> kTexgenProbes = texgen_probes();

class TexgenProbe : public PixelProbe {};
TEST_P(TexgenProbe, MatchesGl) { run(); }
INSTANTIATE_TEST_SUITE_P(Texgen, TexgenProbe, testing::ValuesIn(on_model_chips(kTexgenProbes)), probe_name);

}  // namespace
}  // namespace e2e::probe
