// Texture sampling by its pixels on both paths, against GL's texel
// selection: each wrap mode under nearest and linear filtering, depth
// textures compared to r under every function in each depth texture mode,
// the level of detail under biases, limits and base and maximum levels,
// the face and texel a cube map direction picks, the slice of a 3D
// texture, and the unnormalised coordinates of a rectangle texture.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "e2e/pixel_probe.h"

namespace e2e::probe {
namespace {

constexpr float kWindow = kModelWindowSize;

// A texel colour of its own for each (i, j, k) of a small image.
Rgba texel_colour(int i, int j, int k = 0) {
  return {u8(30 + 50 * i), u8(20 + 45 * j), u8(240 - 35 * k), u8(255 - 30 * ((i + j + k) % 3))};
}

std::vector<uint8_t> texel_bytes(int w, int h, int d = 1) {
  std::vector<uint8_t> out;
  for (int k = 0; k < d; k++)
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++)
        for (float c : texel_colour(i, j, k))
          out.push_back(uint8_t(std::lround(c * 255)));
  return out;
}

GLuint new_texture(GLenum target) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(target, tex);
  return tex;
}

// The quad over the window with coordinates (s0, t0) at its lower left
// corner and (s1, t1) at its upper right, given times a constant q.
void coordinate_quad(float s0, float s1, float t0, float t1, float q = 1) {
  glBegin(GL_QUADS);
  glTexCoord4f(s0 * q, t0 * q, 0, q);
  glVertex2f(0, 0);
  glTexCoord4f(s1 * q, t0 * q, 0, q);
  glVertex2f(kWindow, 0);
  glTexCoord4f(s1 * q, t1 * q, 0, q);
  glVertex2f(kWindow, kWindow);
  glTexCoord4f(s0 * q, t1 * q, 0, q);
  glVertex2f(0, kWindow);
  glEnd();
}

enum class Sampler { fixed_function, arb_projective, glsl };

// Samples unit 0's 2D texture with the quad's coordinates through a
// program of the kind asked for (the ARB one divides by q), or through
// the texture environment.
void sample_through(Sampler how) {
  if (how == Sampler::fixed_function) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
  } else if (how == Sampler::arb_projective) {
    use_fragment_program("!!ARBfp1.0\nTXP result.color, fragment.texcoord[0], texture[0], 2D;\nEND\n");
  } else {
    glUseProgram(link_glsl("void main() { gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = ftransform(); }",
                           "uniform sampler2D s;\n"
                           "void main() { gl_FragColor = texture2D(s, gl_TexCoord[0].xy / gl_TexCoord[0].w); }"));
  }
}

// A coordinate at a pixel centre of a quad from c0 to c1.
float at_centre(float c0, float c1, int x) { return c0 + (c1 - c0) * (float(x) + 0.5f) / kWindow; }

// ---- Wrap modes: a 4 x 4 image over coordinates -1..2 (nearest: no
// pixel centre lies on a texel edge) or over -0.25..1.25 (linear: a pixel
// 3/16 of a texel, so the weights are multiples of 1/32).

constexpr Rgba kBorder{u8(200), u8(60), u8(130), u8(170)};
constexpr int kWrapSize = 4;

// The texel of one axis a wrap mode gives for integer texel coordinate i
// of a coordinate c (in texels), or -1 for the border.
int wrap_texel(GLenum mode, int i) {
  const int n = kWrapSize;
  switch (mode) {
  case GL_REPEAT: return ((i % n) + n) % n;
  case GL_CLAMP_TO_BORDER:
  case GL_CLAMP: return i < 0 || i >= n ? -1 : i;
  case GL_MIRRORED_REPEAT: {
    const int period = ((i % (2 * n)) + 2 * n) % (2 * n);
    return period < n ? period : 2 * n - 1 - period;
  }
  default: return std::clamp(i, 0, n - 1);  // GL_CLAMP_TO_EDGE
  }
}

// GL_CLAMP clamps the coordinate to 0..1 first; the rest take it as is.
float wrap_coordinate(GLenum mode, float c) { return mode == GL_CLAMP ? std::clamp(c, 0.0f, 1.0f) : c; }

Rgba fetch(int i, int j) { return i < 0 || j < 0 ? kBorder : texel_colour(i, j); }

Rgba sample_2d(GLenum filter, GLenum wrap_s, GLenum wrap_t, float s, float t) {
  const float u = wrap_coordinate(wrap_s, s) * kWrapSize, v = wrap_coordinate(wrap_t, t) * kWrapSize;
  if (filter == GL_NEAREST) {
    // Clamping to the edge of a coordinate of exactly 1 keeps the last texel.
    const int i = int(std::floor(u)), j = int(std::floor(v));
    auto edge = [](GLenum mode, int k) { return mode == GL_CLAMP ? std::min(k, kWrapSize - 1) : k; };
    return fetch(wrap_texel(wrap_s, edge(wrap_s, i)), wrap_texel(wrap_t, edge(wrap_t, j)));
  }
  const float fu = u - 0.5f, fv = v - 0.5f;
  const int i0 = int(std::floor(fu)), j0 = int(std::floor(fv));
  const float a = fu - float(i0), b = fv - float(j0);
  Rgba out{};
  for (int dj = 0; dj < 2; dj++)
    for (int di = 0; di < 2; di++) {
      const float weight = (di ? a : 1 - a) * (dj ? b : 1 - b);
      const Rgba c = fetch(wrap_texel(wrap_s, i0 + di), wrap_texel(wrap_t, j0 + dj));
      for (int n = 0; n < 4; n++)
        out[n] += weight * c[n];
    }
  return out;
}

struct WrapCase {
  const char *name;
  GLenum filter, wrap_s, wrap_t;
  Sampler how = Sampler::fixed_function;
};

Probe wrap_probe(const WrapCase &k) {
  Probe p;
  p.name = std::string("Wrap") + k.name;
  const float lo = k.filter == GL_NEAREST ? -1.0f : -0.25f, hi = k.filter == GL_NEAREST ? 2.0f : 1.25f;
  p.draw = [k, lo, hi] {
    new_texture(GL_TEXTURE_2D);
    const std::vector<uint8_t> bytes = texel_bytes(kWrapSize, kWrapSize);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWrapSize, kWrapSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(k.filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(k.filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(k.wrap_s));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(k.wrap_t));
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, kBorder.data());
    sample_through(k.how);
    coordinate_quad(lo, hi, lo, hi, k.how == Sampler::fixed_function ? 1 : 2);
  };
  p.want = [k, lo, hi](int x, int y) -> std::optional<Rgba> {
    return sample_2d(k.filter, k.wrap_s, k.wrap_t, at_centre(lo, hi, x), at_centre(lo, hi, y));
  };
  if (k.filter == GL_NEAREST)
    p.rules.nearest_texels[0] = p.rules.nearest_texels[1] = kWrapSize;
  p.tolerance = 3;
  return p;
}

const WrapCase kWrapCases[] = {
    {"RepeatNearest", GL_NEAREST, GL_REPEAT, GL_REPEAT},
    {"ClampToEdgeNearest", GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
    {"ClampToBorderNearest", GL_NEAREST, GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER},
    {"ClampNearest", GL_NEAREST, GL_CLAMP, GL_CLAMP},
    {"MirroredRepeatNearest", GL_NEAREST, GL_MIRRORED_REPEAT, GL_MIRRORED_REPEAT},
    {"RepeatByMirroredNearest", GL_NEAREST, GL_REPEAT, GL_MIRRORED_REPEAT},
    {"BorderByEdgeNearest", GL_NEAREST, GL_CLAMP_TO_BORDER, GL_CLAMP_TO_EDGE},
    {"RepeatLinear", GL_LINEAR, GL_REPEAT, GL_REPEAT},
    {"ClampToEdgeLinear", GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
    {"ClampToBorderLinear", GL_LINEAR, GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER},
    {"ClampLinear", GL_LINEAR, GL_CLAMP, GL_CLAMP},
    {"MirroredRepeatLinear", GL_LINEAR, GL_MIRRORED_REPEAT, GL_MIRRORED_REPEAT},
    {"ClampByRepeatLinear", GL_LINEAR, GL_CLAMP, GL_REPEAT},
    {"ClampLinearProjectiveArb", GL_LINEAR, GL_CLAMP, GL_CLAMP, Sampler::arb_projective},
    {"ClampLinearGlsl", GL_LINEAR, GL_CLAMP, GL_CLAMP, Sampler::glsl},
    {"ClampNearestGlsl", GL_NEAREST, GL_CLAMP, GL_CLAMP, Sampler::glsl},
    {"MirroredRepeatLinearGlsl", GL_LINEAR, GL_MIRRORED_REPEAT, GL_MIRRORED_REPEAT, Sampler::glsl},
};

// ---- Depth textures: a 2 x 2 image of depths, r running 0..1 from left
// to right (no pixel centre's r equals a depth), the result in each depth
// texture mode through GL_REPLACE over a colour of its own.

constexpr float kDepths[2][2] = {{0.2f, 0.45f}, {0.7f, 0.9f}};  // [j][i]
constexpr Rgba kFragment{u8(77), u8(153), u8(230), u8(128)};

struct ShadowCase {
  const char *name;
  GLenum func;  // 0: no comparison, the depth itself
  GLenum mode;  // GL_DEPTH_TEXTURE_MODE
};

Probe shadow_probe(const ShadowCase &k) {
  Probe p;
  p.name = std::string("Depth") + k.name;
  p.draw = [k] {
    new_texture(GL_TEXTURE_2D);
    const float depths[4] = {kDepths[0][0], kDepths[0][1], kDepths[1][0], kDepths[1][1]};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 2, 2, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GLint(k.mode));
    if (k.func) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GLint(k.func));
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glColor4fv(kFragment.data());
    glBegin(GL_QUADS);
    glTexCoord3f(0, 0, 0);
    glVertex2f(0, 0);
    glTexCoord3f(1, 0, 1);
    glVertex2f(kWindow, 0);
    glTexCoord3f(1, 1, 1);
    glVertex2f(kWindow, kWindow);
    glTexCoord3f(0, 1, 0);
    glVertex2f(0, kWindow);
    glEnd();
  };
  p.want = [k](int x, int y) -> std::optional<Rgba> {
    const float d = kDepths[y * 2 / kModelWindowSize][x * 2 / kModelWindowSize], r = at_centre(0, 1, x);
    const float v = k.func ? (gl_compares(k.func, r, d) ? 1.0f : 0.0f) : d;
    // GL_REPLACE: a luminance texture replaces the colour and keeps the
    // fragment's alpha, an intensity one replaces both, an alpha one the
    // alpha alone.
    switch (k.mode) {
    case GL_LUMINANCE: return Rgba{v, v, v, kFragment[3]};
    case GL_INTENSITY: return Rgba{v, v, v, v};
    default: return Rgba{kFragment[0], kFragment[1], kFragment[2], v};
    }
  };
  p.rules.nearest_texels[0] = p.rules.nearest_texels[1] = 2;
  return p;
}

std::vector<Probe> shadow_probes() {
  std::vector<Probe> out;
  const std::pair<const char *, GLenum> funcs[] = {
      {"Never", GL_NEVER},     {"Less", GL_LESS},         {"Equal", GL_EQUAL},   {"Lequal", GL_LEQUAL},
      {"Greater", GL_GREATER}, {"Notequal", GL_NOTEQUAL}, {"Gequal", GL_GEQUAL}, {"Always", GL_ALWAYS}};
  for (auto [name, f] : funcs)
    out.push_back(shadow_probe({name, f, GL_LUMINANCE}));
  out.push_back(shadow_probe({"LequalIntensity", GL_LEQUAL, GL_INTENSITY}));
  out.push_back(shadow_probe({"GequalAlpha", GL_GEQUAL, GL_ALPHA}));
  out.push_back(shadow_probe({"ValuesLuminance", 0, GL_LUMINANCE}));
  out.push_back(shadow_probe({"ValuesIntensity", 0, GL_INTENSITY}));
  out.push_back(shadow_probe({"ValuesAlpha", 0, GL_ALPHA}));
  return out;
}

// ---- Levels of detail: a 128 x 128 image whose levels are each a colour
// of their own, over the 32-pixel window at coordinates 0..1: a scale
// factor of 4, lambda 2, then the case's biases and limits.

constexpr int kLevels = 8;
Rgba level_colour(int level) { return texel_colour(level % 4, level / 2, level % 3); }

struct LodCase {
  const char *name;
  GLenum min_filter = GL_NEAREST_MIPMAP_NEAREST;
  float object_bias = 0, unit_bias = 0;
  float min_lod = -1000, max_lod = 1000;
  int base = 0, max_level = 1000;
};

// The colour GL's level selection gives.
Rgba lod_colour(const LodCase &k) {
  // The scale factor is measured in the base level's texels.
  float lambda = 2 - float(k.base) + k.object_bias + k.unit_bias;
  lambda = std::clamp(lambda, k.min_lod, k.max_lod);
  const int q = std::min(k.max_level, kLevels - 1);
  if (lambda <= 0)
    return level_colour(k.base);  // magnified: the base level
  const float d = float(k.base) + lambda;
  if (k.min_filter == GL_NEAREST_MIPMAP_NEAREST) {
    const int level = d <= float(k.base) + 0.5f ? k.base : int(std::ceil(d + 0.5f)) - 1;
    return level_colour(std::min(level, q));
  }
  // Linear between the two levels about d.
  const int d1 = int(std::floor(d));
  if (d1 >= q)
    return level_colour(q);
  const float f = d - float(d1);
  const Rgba a = level_colour(d1), b = level_colour(d1 + 1);
  return {(1 - f) * a[0] + f * b[0], (1 - f) * a[1] + f * b[1], (1 - f) * a[2] + f * b[2], (1 - f) * a[3] + f * b[3]};
}

Probe lod_probe(const LodCase &k) {
  Probe p;
  p.name = std::string("Lod") + k.name;
  p.draw = [k] {
    new_texture(GL_TEXTURE_2D);
    for (int level = 0, size = 128; level < kLevels; level++, size /= 2) {
      const Rgba c = level_colour(level);
      std::vector<uint8_t> bytes;
      for (int n = 0; n < size * size; n++)
        for (float v : c)
          bytes.push_back(uint8_t(std::lround(v * 255)));
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(k.min_filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, k.object_bias);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, k.min_lod);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, k.max_lod);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, k.base);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, k.max_level);
    glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, k.unit_bias);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    coordinate_quad(0, 1, 0, 1);
  };
  p.want = everywhere(lod_colour(k));
  p.tolerance = 3;
  return p;
}

const LodCase kLodCases[] = {
    {"Lambda2"},
    {"ObjectBiasUp", GL_NEAREST_MIPMAP_NEAREST, 1},
    {"ObjectBiasDown", GL_NEAREST_MIPMAP_NEAREST, -1},
    {"UnitBiasUp", GL_NEAREST_MIPMAP_NEAREST, 0, 2},
    {"BiasesAdd", GL_NEAREST_MIPMAP_NEAREST, 1.25f, -2.5f},
    {"BiasToMagnification", GL_NEAREST_MIPMAP_NEAREST, -3},
    {"MinLod", GL_NEAREST_MIPMAP_NEAREST, 0, 0, 3},
    {"MaxLod", GL_NEAREST_MIPMAP_NEAREST, 0, 0, -1000, 1},
    {"BaseLevel", GL_NEAREST_MIPMAP_NEAREST, 0, 0, -1000, 1000, 1},
    {"BaseLevelWithMinLod", GL_NEAREST_MIPMAP_NEAREST, 0, 0, 2, 1000, 1},
    {"BaseLevelMagnified", GL_NEAREST_MIPMAP_NEAREST, 0, 0, -1000, 1000, 3},
    {"MaxLevel", GL_NEAREST_MIPMAP_NEAREST, 0, 0, -1000, 1000, 0, 1},
    {"BiasPastMaxLevel", GL_NEAREST_MIPMAP_NEAREST, 3, 0, -1000, 1000, 0, 4},
    {"LinearBetweenLevels", GL_LINEAR_MIPMAP_LINEAR, 0.5f},
    {"LinearQuarter", GL_LINEAR_MIPMAP_LINEAR, 0.25f},
    {"LinearAtMaxLevel", GL_LINEAR_MIPMAP_LINEAR, 0.5f, 0, -1000, 1000, 0, 2},
};

// ---- Points that sample with a coordinate of their own: one-pixel
// points on a grid of 6 x 4, each taking its vertex's coordinate whole.

struct Sample {
  float s, t, r;
  Rgba want;
};

int sample_x(size_t n) { return 2 + 5 * int(n % 6); }
int sample_y(size_t n) { return 3 + 8 * int(n / 6); }

Probe sample_probe(std::string name, std::function<void()> texture, std::vector<Sample> samples, GLenum target) {
  Probe p;
  p.name = std::move(name);
  p.draw = [texture, samples, target] {
    texture();
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(target);
    glBegin(GL_POINTS);
    for (size_t n = 0; n < samples.size(); n++) {
      glTexCoord3f(samples[n].s, samples[n].t, samples[n].r);
      glVertex2f(float(sample_x(n)) + 0.5f, float(sample_y(n)) + 0.5f);
    }
    glEnd();
  };
  p.want = [samples](int x, int y) -> std::optional<Rgba> {
    for (size_t n = 0; n < samples.size(); n++)
      if (x == sample_x(n) && y == sample_y(n))
        return samples[n].want;
    return Rgba{0, 0, 0, 0};
  };
  return p;
}

// A cube map of 2 x 2 faces, texel (i, j) of face f coloured
// texel_colour(i, j, f); each direction names the face of its largest
// component and, on it, the texel its other two pick (GL's table of s and
// t per face).
Probe cube_probe() {
  std::vector<Sample> samples;
  // Directions to each quarter of each face: the major axis, then the two
  // minor components at +-0.5.
  for (int face = 0; face < 6; face++)
    for (int q = 0; q < 4; q++) {
      const float a = q & 1 ? 0.5f : -0.5f, b = q & 2 ? 0.5f : -0.5f, m = face % 2 ? -1.0f : 1.0f;
      float dir[3];
      const int axis = face / 2;
      dir[axis] = m;
      dir[(axis + 1) % 3] = a;
      dir[(axis + 2) % 3] = b;
      const float rx = dir[0], ry = dir[1], rz = dir[2];
      float sc = 0, tc = 0;
      switch (face) {
      case 0: sc = -rz, tc = -ry; break;   // +x
      case 1: sc = rz, tc = -ry; break;    // -x
      case 2: sc = rx, tc = rz; break;     // +y
      case 3: sc = rx, tc = -rz; break;    // -y
      case 4: sc = rx, tc = -ry; break;    // +z
      default: sc = -rx, tc = -ry; break;  // -z
      }
      const float s = (sc + 1) / 2, t = (tc + 1) / 2;  // |ma| is 1
      samples.push_back({rx, ry, rz, texel_colour(s < 0.5f ? 0 : 1, t < 0.5f ? 0 : 1, face)});
    }
  return sample_probe(
      "CubeMapFacesAndTexels",
      [] {
        new_texture(GL_TEXTURE_CUBE_MAP);
        for (int face = 0; face < 6; face++) {
          std::vector<uint8_t> bytes;
          for (int j = 0; j < 2; j++)
            for (int i = 0; i < 2; i++)
              for (float c : texel_colour(i, j, face))
                bytes.push_back(uint8_t(std::lround(c * 255)));
          glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       bytes.data());
        }
      },
      samples, GL_TEXTURE_CUBE_MAP);
}

// A 2 x 2 x 4 image: r picks the slice, wrapped by repeat.
Probe volume_probe() {
  std::vector<Sample> samples;
  for (int n = 0; n < 12; n++) {
    const float s = 0.25f + 0.5f * float(n % 2), t = 0.25f + 0.5f * float(n / 2 % 2), r = -0.875f + 0.25f * float(n);
    const int k = int(std::floor(r * 4)) & 3;
    samples.push_back({s, t, r, texel_colour(n % 2, n / 2 % 2, k)});
  }
  return sample_probe(
      "VolumeSlices",
      [] {
        new_texture(GL_TEXTURE_3D);
        const std::vector<uint8_t> bytes = texel_bytes(2, 2, 4);
        glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 2, 2, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
      },
      samples, GL_TEXTURE_3D);
}

// A 5 x 3 rectangle texture, its coordinates in texels, clamped to the
// edge.
Probe rectangle_probe() {
  std::vector<Sample> samples;
  for (int n = 0; n < 18; n++) {
    const float s = -1.3f + 0.45f * float(n), t = 3.6f - 0.3f * float(n);
    const int i = std::clamp(int(std::floor(s)), 0, 4), j = std::clamp(int(std::floor(t)), 0, 2);
    samples.push_back({s, t, 0, texel_colour(i, j)});
  }
  return sample_probe(
      "RectangleTexels",
      [] {
        new_texture(GL_TEXTURE_RECTANGLE_ARB);
        const std::vector<uint8_t> bytes = texel_bytes(5, 3);
        glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, 5, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      },
      samples, GL_TEXTURE_RECTANGLE_ARB);
}

// ---- Internal formats: two texels given as floats, each channel stored
// at the size the texture reports (round(v (2^n - 1)) / (2^n - 1); sRGB
// colours decoded to linear), then replaced into the fragment by the base
// format's texture environment; unit 0's swizzle on top where asked. The
// values keep clear of rounding ties at every size from 1 to 16 bits. GL
// leaves the rounding of a store narrower than 8 bits open, so such a
// channel may miss by one step of its size.

constexpr Rgba kTexelValues[2] = {{0.6f, 0.28f, 0.8f, 0.6f}, {0.2f, 0.8f, 0.12f, 0.2f}};
constexpr Rgba kFormatFragment{u8(77), u8(128), u8(179), u8(102)};

struct FormatCase {
  const char *name;
  GLenum internal_format, base;  // base: as the texture environment takes it
  bool srgb = false;
  std::array<GLint, 4> swizzle{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  int narrowest = 8;  // the fewest bits the format asks for a channel
};

float stored(float v, GLint bits, bool srgb) {
  if (bits <= 0)
    return 0;
  if (bits < 24) {
    const float top = float((1u << bits) - 1);
    v = std::round(v * top) / top;
  }
  if (srgb)
    v = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
  return v;
}

Probe format_probe(const FormatCase &k) {
  Probe p;
  p.name = std::string("Format") + k.name;
  // The sizes the texture reports, read when it is made: R, G, B, A, L, I.
  auto sizes = std::make_shared<std::array<GLint, 6>>();
  p.draw = [k, sizes] {
    new_texture(GL_TEXTURE_2D);
    float data[8];
    for (int n = 0; n < 2; n++)
      for (int c = 0; c < 4; c++)
        data[n * 4 + c] = kTexelValues[n][c];
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(k.internal_format), 2, 1, 0, GL_RGBA, GL_FLOAT, data);
    const GLenum queries[6] = {GL_TEXTURE_RED_SIZE,   GL_TEXTURE_GREEN_SIZE,     GL_TEXTURE_BLUE_SIZE,
                               GL_TEXTURE_ALPHA_SIZE, GL_TEXTURE_LUMINANCE_SIZE, GL_TEXTURE_INTENSITY_SIZE};
    for (int i = 0; i < 6; i++)
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, queries[i], &(*sizes)[size_t(i)]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA_EXT, k.swizzle.data());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glColor4fv(kFormatFragment.data());
    coordinate_quad(0, 1, 0, 1);
  };
  // A one-bit alpha may also be set by any alpha above 0.
  auto texel = [k, sizes](int x, bool alpha_set_above_0) -> std::optional<Rgba> {
    Rgba v = kTexelValues[x * 2 / kModelWindowSize];
    const auto &n = *sizes;
    if (alpha_set_above_0 && n[3] == 1)
      v[3] = v[3] > 0 ? 1.0f : 0.0f;
    // The texel as the base format gives it to the swizzle: R, G, B, A.
    Rgba t{0, 0, 0, 1};
    switch (k.base) {
    case GL_ALPHA: t = {0, 0, 0, stored(v[3], n[3], false)}; break;
    case GL_LUMINANCE:
      t = {stored(v[0], n[4], k.srgb), stored(v[0], n[4], k.srgb), stored(v[0], n[4], k.srgb), 1};
      break;
    case GL_LUMINANCE_ALPHA:
      t = {stored(v[0], n[4], k.srgb), stored(v[0], n[4], k.srgb), stored(v[0], n[4], k.srgb),
           stored(v[3], n[3], false)};
      break;
    case GL_INTENSITY:
      t = {stored(v[0], n[5], false), stored(v[0], n[5], false), stored(v[0], n[5], false), stored(v[0], n[5], false)};
      break;
    default:
      for (int c = 0; c < 3; c++)
        t[size_t(c)] = stored(v[size_t(c)], n[size_t(c)], k.srgb);
      t[3] = k.base == GL_RGBA ? stored(v[3], n[3], false) : 1;
      break;
    }
    Rgba swizzled{};
    for (int c = 0; c < 4; c++) {
      const GLint sel = k.swizzle[size_t(c)];
      swizzled[size_t(c)] = sel == GL_ZERO  ? 0
                            : sel == GL_ONE ? 1
                                            : t[size_t(sel == GL_RED     ? 0
                                                       : sel == GL_GREEN ? 1
                                                       : sel == GL_BLUE  ? 2
                                                                         : 3)];
    }
    // GL_REPLACE: the colour from a base format with colour, the alpha
    // from one with alpha; the fragment's otherwise.
    const bool colour = k.base != GL_ALPHA, alpha = k.base == GL_ALPHA || k.base == GL_LUMINANCE_ALPHA ||
                                                    k.base == GL_INTENSITY || k.base == GL_RGBA;
    Rgba out = kFormatFragment;
    if (colour)
      out = {swizzled[0], swizzled[1], swizzled[2], out[3]};
    if (alpha)
      out[3] = swizzled[3];
    return out;
  };
  p.want = [texel](int x, int) { return texel(x, false); };
  p.or_else = [texel](int x, int) { return texel(x, true); };
  p.rules.nearest_texels[0] = 2;
  p.rules.nearest_texels[1] = 1;
  p.tolerance = k.narrowest < 8 ? 255.0f / float((1 << k.narrowest) - 1) + 1 : 2;
  return p;
}

constexpr std::array<GLint, 4> kNoSwizzle{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
const FormatCase kFormatCases[] = {
    {"Rgba8", GL_RGBA8, GL_RGBA},
    {"Rgb8", GL_RGB8, GL_RGB},
    {"Rgba4", GL_RGBA4, GL_RGBA, false, kNoSwizzle, 4},
    {"Rgb5A1", GL_RGB5_A1, GL_RGBA, false, kNoSwizzle, 5},
    {"Rgb5", GL_RGB5, GL_RGB, false, kNoSwizzle, 5},
    {"Rgb10A2", GL_RGB10_A2, GL_RGBA, false, kNoSwizzle, 2},
    {"R3G3B2", GL_R3_G3_B2, GL_RGB, false, kNoSwizzle, 2},
    {"Rgba16", GL_RGBA16, GL_RGBA},
    {"Alpha8", GL_ALPHA8, GL_ALPHA},
    {"Alpha16", GL_ALPHA16, GL_ALPHA},
    {"Luminance8", GL_LUMINANCE8, GL_LUMINANCE},
    {"Luminance16", GL_LUMINANCE16, GL_LUMINANCE},
    {"Luminance8Alpha8", GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA},
    {"Luminance4Alpha4", GL_LUMINANCE4_ALPHA4, GL_LUMINANCE_ALPHA, false, kNoSwizzle, 4},
    {"Luminance16Alpha16", GL_LUMINANCE16_ALPHA16, GL_LUMINANCE_ALPHA},
    {"Intensity8", GL_INTENSITY8, GL_INTENSITY},
    {"Intensity16", GL_INTENSITY16, GL_INTENSITY},
    {"R8", GL_R8, GL_RGB},
    {"Rg8", GL_RG8, GL_RGB},
    {"R16", GL_R16, GL_RGB},
    {"Rg16", GL_RG16, GL_RGB},
    {"Srgb8Alpha8", GL_SRGB8_ALPHA8_EXT, GL_RGBA, true},
    {"Srgb8", GL_SRGB8_EXT, GL_RGB, true},
    {"Sluminance8", GL_SLUMINANCE8_EXT, GL_LUMINANCE, true},
    {"Sluminance8Alpha8", GL_SLUMINANCE8_ALPHA8_EXT, GL_LUMINANCE_ALPHA, true},
    {"Rgba8Swizzled", GL_RGBA8, GL_RGBA, false, {GL_BLUE, GL_ALPHA, GL_ONE, GL_RED}},
    {"Luminance8Alpha8Swizzled",
     GL_LUMINANCE8_ALPHA8,
     GL_LUMINANCE_ALPHA,
     false,
     {GL_ALPHA, GL_ZERO, GL_RED, GL_GREEN}},
    {"Alpha8SwizzledToColour", GL_ALPHA8, GL_ALPHA, false, {GL_ALPHA, GL_ALPHA, GL_ALPHA, GL_ONE}},
    {"Rgb8AlphaSwizzled", GL_RGB8, GL_RGB, false, {GL_RED, GL_GREEN, GL_BLUE, GL_ZERO}},
};

std::vector<Probe> texture_probes() {
  std::vector<Probe> out;
  for (const WrapCase &k : kWrapCases)
    out.push_back(wrap_probe(k));
  for (Probe &p : shadow_probes())
    out.push_back(std::move(p));
  for (const LodCase &k : kLodCases)
    out.push_back(lod_probe(k));
  out.push_back(cube_probe());
  out.push_back(volume_probe());
  out.push_back(rectangle_probe());
  for (const FormatCase &k : kFormatCases)
    out.push_back(format_probe(k));
  return out;
}

const std::vector<Probe> kTextureProbes = texture_probes();

class TextureProbe : public PixelProbe {};
TEST_P(TextureProbe, MatchesGl) { run(); }
INSTANTIATE_TEST_SUITE_P(Textures, TextureProbe, testing::ValuesIn(on_model_chips(kTextureProbes)), probe_name);

}  // namespace
}  // namespace e2e::probe
