// Lighting by its pixels on both paths, against GL's lighting equation:
// ambient, diffuse and specular terms of directional, positional and spot
// lights with attenuation, the local viewer, the separate specular colour
// (also under a texture), colour material in each mode, normals rescaled
// or normalized or left as the matrix leaves them, and two-sided lighting.
//
// Each point-grid case draws 16 one-pixel points, each its own lit vertex
// (a point takes its vertex's colour whole), at eye positions one unit a
// pixel with depths and normals of their own; the two-sided cases draw a
// front-facing quad on each pixel of the window's left half and a
// back-facing one on each of its right half.
#include <cmath>
#include <string>
#include <vector>

#include "e2e/pixel_probe.h"

namespace e2e::probe {
namespace {

// Defaults make a black directional light along +z with no cone and no distance falloff. GL's own
// light 0 starts with white diffuse and specular, so set_scene sends every field rather than count
// on matching defaults.
struct Light {
  Rgba ambient{0, 0, 0, 1}, diffuse{0, 0, 0, 1}, specular{0, 0, 0, 1};
  Rgba position{0, 0, 1, 0};  // in eye coordinates
  Vec3 spot_direction{0, 0, -1};
  float spot_exponent = 0, spot_cutoff = 180;
  float constant = 1, linear = 0, quadratic = 0;
};

// The defaults equal GL's initial material, so a Scene that leaves `back` alone describes
// untouched GL state.
struct Material {
  Rgba ambient{0.2f, 0.2f, 0.2f, 1}, diffuse{0.8f, 0.8f, 0.8f, 1}, specular{0, 0, 0, 1}, emission{0, 0, 0, 1};
  float shininess = 0;
};

enum class Shape { points, two_sides };

// One case's whole state, read twice: set_scene turns it into GL calls, and shaded computes the
// expected colour from it. A new field has to be handled on both sides.
struct Scene {
  std::vector<Light> lights;
  Material front, back;
  Rgba model_ambient{0.2f, 0.2f, 0.2f, 1};
  bool local_viewer = false, two_side = false, separate_specular = false;
  GLenum colour_material_face = 0, colour_material_mode = GL_AMBIENT_AND_DIFFUSE;  // face 0: off
  Rgba colour{u8(204), u8(102), u8(51), u8(153)};
  // Vertices and normals are divided by these factors, so none may be zero.
  Vec3 scale{1, 1, 1};  // the modelview matrix
  bool rescale = false, normalize = false;
  bool texture = false;  // a texel (0.5, 0.25, 1, 0.5) modulates the primary colour
  // The points' object normals: by the point's column and row in the grid.
  Vec3 (*normal)(int i, int j) = nullptr;
  Shape shape = Shape::points;
};

// Must stay equal to the texel bytes that set_scene uploads.
constexpr Rgba kTexel{u8(128), u8(64), u8(255), u8(128)};

// Works on its own copy of the material, so the scene keeps the values that were given to
// glMaterial.
Material with_colour_material(const Scene &s, Material m, bool back) {
  const GLenum f = s.colour_material_face;
  // GL_FRONT_AND_BACK matches neither comparison and so applies to both sides.
  if (!f || (back ? f == GL_FRONT : f == GL_BACK))
    return m;
  switch (s.colour_material_mode) {
  case GL_AMBIENT: m.ambient = s.colour; break;
  case GL_DIFFUSE: m.diffuse = s.colour; break;
  case GL_SPECULAR: m.specular = s.colour; break;
  case GL_EMISSION: m.emission = s.colour; break;
  // GL_AMBIENT_AND_DIFFUSE. Whenever diffuse is tracked, the colour's alpha comes along and ends
  // up as the vertex's alpha in lit.
  default: m.ambient = m.diffuse = s.colour;
  }
  return m;
}

// The normal in eye coordinates: the object normal times the inverse
// transpose of the (diagonal) modelview, then rescaled by the inverse's
// third row or normalized.
Vec3 eye_normal(const Scene &s, const Vec3 &n) {
  // The inverse transpose of a diagonal matrix is its reciprocals, so a scale of 2 halves the
  // normal.
  Vec3 e{n[0] / s.scale[0], n[1] / s.scale[1], n[2] / s.scale[2]};
  // The inverse's third row has length 1 / scale[2], and GL divides by it. Under a scale of (2, 2,
  // 2) a halved normal gets its length back; under a non-uniform scale it generally would not.
  if (s.rescale)
    e = {e[0] * s.scale[2], e[1] * s.scale[2], e[2] * s.scale[2]};
  if (s.normalize)
    e = unit(e);
  return e;
}

// GL's lighting equation at a vertex: the primary and the secondary colour,
// each clamped.
std::pair<Rgba, Rgba> lit(const Scene &s, const Vec3 &v, Vec3 n, bool back) {
  const Material m = with_colour_material(s, back ? s.back : s.front, back);
  // The back side is lit with the reversed normal, so a light behind the quad can reach it.
  if (back)
    n = {-n[0], -n[1], -n[2]};
  // Both start at zero, so the secondary colour stays black when specular is not separate.
  Rgba primary{}, secondary{};
  for (int c = 0; c < 3; c++)
    primary[c] = m.emission[c] + m.ambient[c] * s.model_ambient[c];
  for (const Light &l : s.lights) {
    Vec3 to_light{l.position[0], l.position[1], l.position[2]};
    float attenuation = 1, spot = 1;
    // Only a light with a nonzero w has a place, and so a distance to attenuate by. For w = 0 the
    // xyz is already the direction, and the attenuation factors go unused.
    if (l.position[3] != 0) {
      to_light = {l.position[0] / l.position[3] - v[0], l.position[1] / l.position[3] - v[1],
                  l.position[2] / l.position[3] - v[2]};
      // Must be measured before to_light is normalized below. The factor may exceed 1: constant
      // 0.5 and linear 0.04 give 1 / 0.9 at distance 10.
      const float d = length(to_light);
      attenuation = 1 / (l.constant + l.linear * d + l.quadratic * d * d);
    }
    to_light = unit(to_light);
    // 180 is GL's special value for no cone at all, not a very wide one.
    if (l.spot_cutoff != 180) {
      // to_light runs from the vertex to the light, so the sign is turned to compare it with the
      // spot's outward direction.
      const float cosine = std::max(0.0f, -dot(to_light, unit(l.spot_direction)));
      // The cutoff is the angle from the axis to the cone's edge, and a larger cosine lies nearer
      // the axis. With cutoff 35 the edge is at about 0.82; inside it, exponent 8 turns a cosine
      // of 0.9 into about 0.43, while exponent 0 gives a flat 1.
      spot = cosine >= std::cos(l.spot_cutoff * float(M_PI) / 180) ? std::pow(cosine, l.spot_exponent) : 0;
    }
    const float diffuse = std::max(0.0f, dot(n, to_light));
    // Without a local viewer GL takes the eye to be infinitely far along +z for every vertex; with
    // one, the eye sits at the origin.
    const Vec3 to_eye = s.local_viewer ? unit({-v[0], -v[1], -v[2]}) : Vec3{0, 0, 1};
    // Both vectors are of unit length here, so their sum points midway between them.
    const Vec3 half = unit({to_light[0] + to_eye[0], to_light[1] + to_eye[1], to_light[2] + to_eye[2]});
    // The test is on the light and not on the half vector, which can still face the normal when
    // the light is behind the surface. It also matters at shininess 0, where pow(0, 0) is 1 and an
    // unlit vertex would get full specular.
    const float specular = dot(n, to_light) > 0 ? std::pow(std::max(0.0f, dot(n, half)), m.shininess) : 0;
    for (int c = 0; c < 3; c++) {
      // Attenuation and the spot factor scale the light's ambient term too, so a vertex outside
      // the cone gets nothing from this light.
      primary[c] += attenuation * spot * (m.ambient[c] * l.ambient[c] + diffuse * m.diffuse[c] * l.diffuse[c]);
      (s.separate_specular ? secondary : primary)[c] += attenuation * spot * specular * m.specular[c] * l.specular[c];
    }
  }
  // Alpha is the material's diffuse alpha alone; the lights' alphas and the other terms' have no
  // part in it.
  primary[3] = m.diffuse[3];
  // Clamping comes before texturing, so a sum of 1.1 under a texel of 0.5 gives 0.5 and not 0.55.
  return {clamp01(primary), clamp01(secondary)};
}

// The fragment's colour: the primary colour, textured, plus the secondary.
Rgba shaded(const Scene &s, const Vec3 &v, const Vec3 &n, bool back) {
  auto [primary, secondary] = lit(s, v, n, back);
  // Only the primary colour is modulated. With primary 0.8, specular 0.3 and texel 0.5, separate
  // specular gives 0.4 + 0.3 = 0.7, while a single colour clamps to 1 first and gives 0.5.
  if (s.texture)
    for (int c = 0; c < 4; c++)
      primary[c] *= kTexel[c];
  for (int c = 0; c < 3; c++)
    primary[c] += secondary[c];
  return clamp01(primary);
}

void set_material(GLenum face, const Material &m) {
  glMaterialfv(face, GL_AMBIENT, m.ambient.data());
  glMaterialfv(face, GL_DIFFUSE, m.diffuse.data());
  glMaterialfv(face, GL_SPECULAR, m.specular.data());
  glMaterialfv(face, GL_EMISSION, m.emission.data());
  glMaterialf(face, GL_SHININESS, m.shininess);
}

// Switches state on but never off, so it counts on a context where the other lights, colour
// material, texturing and normal scaling are still disabled.
void set_scene(const Scene &s) {
  eye_pixel_projection();
  for (size_t i = 0; i < s.lights.size(); i++) {
    const Light &l = s.lights[i];
    const GLenum light = GLenum(GL_LIGHT0 + i);
    glEnable(light);
    glLightfv(light, GL_AMBIENT, l.ambient.data());
    glLightfv(light, GL_DIFFUSE, l.diffuse.data());
    glLightfv(light, GL_SPECULAR, l.specular.data());
    // GL transforms the position and the spot direction by the modelview matrix current at the
    // call. They are meant as eye coordinates, so the scene's scale must not be applied yet.
    glLightfv(light, GL_POSITION, l.position.data());
    glLightfv(light, GL_SPOT_DIRECTION, l.spot_direction.data());
    glLightf(light, GL_SPOT_EXPONENT, l.spot_exponent);
    glLightf(light, GL_SPOT_CUTOFF, l.spot_cutoff);
    glLightf(light, GL_CONSTANT_ATTENUATION, l.constant);
    glLightf(light, GL_LINEAR_ATTENUATION, l.linear);
    glLightf(light, GL_QUADRATIC_ATTENUATION, l.quadratic);
  }
  glEnable(GL_LIGHTING);
  set_material(GL_FRONT, s.front);
  set_material(GL_BACK, s.back);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, s.model_ambient.data());
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, s.local_viewer);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, s.two_side);
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, s.separate_specular ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
  // Face and mode are set before the enable, because enabling copies the current colour into the
  // tracked terms at once; GL's default mode would overwrite ambient and diffuse on both faces.
  if (s.colour_material_face) {
    glColorMaterial(s.colour_material_face, s.colour_material_mode);
    glEnable(GL_COLOR_MATERIAL);
  }
  // Comes after the enable and set_material, so the tracked terms end up with this colour. With
  // colour material off, lighting ignores it.
  glColor4fv(s.colour.data());
  if (s.rescale)
    glEnable(GL_RESCALE_NORMAL);
  if (s.normalize)
    glEnable(GL_NORMALIZE);
  if (s.texture) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // The same bytes as kTexel.
    const uint8_t texel[4] = {128, 64, 255, 128};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
  }
  // Last, so that it acts on the vertices and normals but not on the lights set above.
  glScalef(s.scale[0], s.scale[1], s.scale[2]);
}

// Both closures hold their own copy of the scene, so a caller may go on changing its Scene for the
// next case.
Probe lighting_probe(std::string name, Scene s) {
  // Filled in before the closures copy the scene, since both call s.normal without checking it.
  if (!s.normal)
    s.normal = grid_normal;
  Probe p;
  p.name = std::move(name);
  p.tolerance = 2.5f;
  p.draw = [s] {
    set_scene(s);
    if (s.shape == Shape::points) {
      glBegin(GL_POINTS);
      for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
          // The position is in eye space. Dividing it by the scale lets the modelview bring it
          // back: an x of 6 under a scale of 3 is sent as 2, so scaled cases light the same
          // points.
          const Vec3 n = s.normal(i, j), v = grid_position(i, j);
          glNormal3f(n[0], n[1], n[2]);
          glTexCoord2f(0.5f, 0.5f);
          glVertex3f(v[0] / s.scale[0], v[1] / s.scale[1], v[2] / s.scale[2]);
        }
      glEnd();
      return;
    }
    // A quad a pixel, counter-clockwise on the left half, clockwise on the
    // right, at depth -40: each pixel's colour is the light at its centre
    // to within the curvature of the light over half a pixel, which the
    // distance keeps small for a local viewer.
    const Vec3 n = s.normal(1, 2);
    // One normal serves every quad, and the expected colour uses the same s.normal(1, 2).
    glNormal3f(n[0], n[1], n[2]);
    glBegin(GL_QUADS);
    for (int y = 0; y < kModelWindowSize; y++)
      for (int x = 0; x < kModelWindowSize; x++) {
        const bool cw = x >= kModelWindowSize / 2;
        // Only the second and fourth corners swap: (1, 0) and (0, 1) on the left, (0, 1) and (1,
        // 0) on the right. Each quad covers the same pixel and only its winding differs.
        const float corners[4][2] = {
            {0, 0}, {cw ? 0.0f : 1.0f, cw ? 1.0f : 0.0f}, {1, 1}, {cw ? 1.0f : 0.0f, cw ? 0.0f : 1.0f}};
        for (const auto &c : corners)
          glVertex3f((float(x) + c[0]) / s.scale[0], (float(y) + c[1]) / s.scale[1], -40 / s.scale[2]);
      }
    glEnd();
  };
  p.want = [s](int x, int y) -> std::optional<Rgba> {
    if (s.shape == Shape::two_sides) {
      // The right half is always back-facing, but it counts as back for lighting only with
      // two_side on. Otherwise GL uses the front material and the normal as given.
      const bool back = x >= kModelWindowSize / 2;
      const Vec3 v{float(x) + 0.5f, float(y) + 0.5f, -40};
      return shaded(s, v, eye_normal(s, s.normal(1, 2)), back && s.two_side);
    }
    int i = 0, j = 0;
    // Pixels without a point must keep the background, zero alpha included.
    if (!grid_point_at(x, y, &i, &j))
      return Rgba{0, 0, 0, 0};
    // GL gives points the front colour, whatever their normal.
    return shaded(s, grid_position(i, j), eye_normal(s, s.normal(i, j)), false);
  };
  return p;
}

// Lights and materials the cases vary.
Light directional(Rgba diffuse, Rgba specular = {0, 0, 0, 1}, Vec3 towards = {0.3f, 0.4f, 0.866f}) {
  Light l;
  l.diffuse = diffuse;
  l.specular = specular;
  // Made unit length here for w = 0; lit normalizes the direction again, so the length of
  // `towards` has no effect.
  const Vec3 d = unit(towards);
  l.position = {d[0], d[1], d[2], 0};
  return l;
}

Light positional(Vec3 at, Rgba diffuse, Rgba specular = {0, 0, 0, 1}) {
  Light l;
  l.diffuse = diffuse;
  l.specular = specular;
  l.position = {at[0], at[1], at[2], 1};
  return l;
}

// Diffuse is the only term whose alpha is not 1, so the alpha in the result shows where it was
// taken from.
Material shiny(float shininess) {
  Material m;
  m.ambient = {u8(51), u8(77), u8(26), 1};
  m.diffuse = {u8(153), u8(102), u8(204), u8(179)};
  m.specular = {u8(230), u8(179), u8(128), 1};
  m.emission = {u8(13), u8(26), u8(0), 1};
  m.shininess = shininess;
  return m;
}

// Normals that face away from a light from the upper right on the grid's
// left column, so its diffuse and specular terms vanish there.
Vec3 some_away(int i, int j) {
  if (i == 0)
    return unit({-0.8f, -0.2f * float(j), 0.3f});
  return grid_normal(i, j);
}

// Normals of length 2 and 0.5 in object space.
Vec3 long_and_short(int i, int j) {
  const Vec3 n = grid_normal(i, j);
  // A checkerboard: an odd column and row sum gives length 2, an even one 0.5. Unless normalized,
  // these double or halve the diffuse term before clamping.
  const float k = (i + j) % 2 ? 2.0f : 0.5f;
  return {n[0] * k, n[1] * k, n[2] * k};
}

// Within a block the cases share one Scene, so each setting carries over to the following cases
// until it is put back. Reordering or inserting a case can change those after it.
std::vector<Probe> lighting_probes() {
  std::vector<Probe> out;
  const Rgba warm{u8(230), u8(204), u8(153), 1}, cool{u8(102), u8(179), u8(255), 1}, white{1, 1, 1, 1};
  {
    Scene s;
    s.front = shiny(10);
    // No lights yet, so the first case shows just emission plus material ambient times this
    // colour.
    s.model_ambient = {u8(77), u8(128), u8(179), 1};
    out.push_back(lighting_probe("SceneAmbientAndEmission", s));
    Light l;
    l.ambient = {u8(128), u8(64), u8(230), 1};
    s.lights = {l};
    out.push_back(lighting_probe("LightAmbient", s));
  }
  {
    Scene s;
    s.front = shiny(10);
    s.lights = {directional(warm)};
    s.normal = some_away;
    out.push_back(lighting_probe("DirectionalDiffuse", s));
    s.lights = {directional(warm, cool)};
    out.push_back(lighting_probe("DirectionalSpecular", s));
    s.local_viewer = true;
    out.push_back(lighting_probe("DirectionalSpecularLocalViewer", s));
    s.local_viewer = false;
    s.front.shininess = 0;
    out.push_back(lighting_probe("SpecularShininessZero", s));
    s.front.shininess = 128;
    // Back to grid_normal. At shininess 128 a cosine of 0.98 is already down to about 0.08, and
    // the light below lies close to the view axis, where unscaled normals near +z catch its
    // highlight.
    s.normal = nullptr;
    s.lights = {directional(warm, white, {0.05f, 0.05f, 1})};
    out.push_back(lighting_probe("SpecularShininess128", s));
    s.front.shininess = 3.5f;
    out.push_back(lighting_probe("SpecularShininessFraction", s));
  }
  {
    Scene s;
    s.front = shiny(16);
    s.normal = some_away;
    s.lights = {positional({40, 36, 10}, warm, cool)};
    out.push_back(lighting_probe("PositionalDiffuseSpecular", s));
    s.local_viewer = true;
    out.push_back(lighting_probe("PositionalLocalViewer", s));
    s.local_viewer = false;
    // Halves the light's whole contribution, but not the emission or the scene's ambient.
    s.lights[0].constant = 2;
    out.push_back(lighting_probe("AttenuationConstant", s));
    s.lights[0].constant = 0.5f;
    s.lights[0].linear = 0.04f;
    out.push_back(lighting_probe("AttenuationLinear", s));
    s.lights[0].constant = 1;
    s.lights[0].linear = 0;
    s.lights[0].quadratic = 0.001f;
    out.push_back(lighting_probe("AttenuationQuadratic", s));
    // The quadratic 0.001 is left from the case before, so all three factors act: at distance 20
    // the divisor is 0.3 + 0.2 + 0.4 = 0.9.
    s.lights[0].ambient = {u8(102), u8(51), u8(26), 1};
    s.lights[0].constant = 0.3f;
    s.lights[0].linear = 0.01f;
    out.push_back(lighting_probe("AttenuationAllTermsWithAmbient", s));
    Light d = directional(warm, cool);
    // These would darken a positional light strongly; with w = 0 they must change nothing.
    d.constant = 4;
    d.linear = 1;
    s.lights = {d};
    out.push_back(lighting_probe("DirectionalLightIgnoresAttenuation", s));
  }
  {
    // A spot above the grid's centre pointing down and to the right: the
    // cone takes some points and leaves others.
    Scene s;
    s.front = shiny(12);
    Light spot = positional({16, 16, 20}, warm, cool);
    spot.spot_direction = {0.2f, 0.1f, -1};
    spot.spot_cutoff = 35;
    s.lights = {spot};
    out.push_back(lighting_probe("SpotCutoff", s));
    s.lights[0].spot_exponent = 8;
    out.push_back(lighting_probe("SpotExponent", s));
    // The cone's edge moves out to a cosine of 0.5, but exponent 50 brings a cosine of 0.95 down
    // to about 0.08, so the falloff shapes the spot more than the cutoff does.
    s.lights[0].spot_cutoff = 60;
    s.lights[0].spot_exponent = 50;
    s.lights[0].ambient = {u8(64), u8(64), u8(128), 1};
    out.push_back(lighting_probe("SpotExponentWideWithAmbient", s));
    // The opposite balance: at the edge of 20 degrees exponent 2 still leaves about 0.88, so the
    // light stops abruptly. The ambient colour above remains in effect.
    s.lights[0].spot_cutoff = 20;
    s.lights[0].spot_exponent = 2;
    s.lights[0].quadratic = 0.0005f;
    out.push_back(lighting_probe("SpotAttenuated", s));
  }
  {
    Scene s;
    s.front = shiny(20);
    Light spot = positional({2, 30, 8}, {u8(77), u8(102), u8(204), 1}, white);
    spot.spot_direction = {0.5f, -0.5f, -0.5f};
    spot.spot_cutoff = 50;
    spot.spot_exponent = 4;
    s.lights = {directional(warm, cool), positional({30, 4, 12}, {u8(128), u8(26), u8(51), 1}), spot};
    out.push_back(lighting_probe("ThreeLights", s));
    s.local_viewer = true;
    s.separate_specular = true;
    out.push_back(lighting_probe("ThreeLightsLocalViewerSeparateSpecular", s));
  }
  {
    Scene s;
    s.front = shiny(8);
    s.lights = {directional(warm, cool)};
    s.separate_specular = true;
    out.push_back(lighting_probe("SeparateSpecular", s));
    s.texture = true;
    out.push_back(lighting_probe("SeparateSpecularAddedAfterTexture", s));
    // The specular term is now part of the primary colour, so the texel scales it too.
    s.separate_specular = false;
    out.push_back(lighting_probe("SingleColourSpecularTextured", s));
  }
  {
    Scene s;
    s.front = shiny(6);
    s.lights = {directional(warm, cool)};
    for (auto [name, mode] : {std::pair{"Ambient", GL_AMBIENT},
                              {"Diffuse", GL_DIFFUSE},
                              {"Specular", GL_SPECULAR},
                              {"Emission", GL_EMISSION},
                              {"AmbientAndDiffuse", GL_AMBIENT_AND_DIFFUSE}}) {
      s.colour_material_face = GL_FRONT_AND_BACK;
      s.colour_material_mode = GLenum(mode);
      out.push_back(lighting_probe(std::string("ColourMaterial") + name, s));
    }
    // Points take the front material, so the expected colours are those of the untouched material.
    s.colour_material_face = GL_BACK;
    s.colour_material_mode = GL_DIFFUSE;
    out.push_back(lighting_probe("ColourMaterialBackOnlyLeavesFront", s));
  }
  {
    Scene s;
    s.front = shiny(10);
    s.lights = {directional(warm, cool)};
    s.scale = {2, 2, 2};
    out.push_back(lighting_probe("ScaledNormalsUnnormalized", s));
    // The scale is still (2, 2, 2), the uniform case in which rescaling restores the normal's
    // length exactly.
    s.rescale = true;
    out.push_back(lighting_probe("RescaleNormal", s));
    s.rescale = false;
    s.normalize = true;
    s.scale = {3, 0.5f, 1.5f};
    out.push_back(lighting_probe("NormalizeUnderNonUniformScale", s));
    s.normalize = false;
    // With the scale gone, only the object normals' own lengths matter in the last two cases.
    s.scale = {1, 1, 1};
    s.normal = long_and_short;
    out.push_back(lighting_probe("LongAndShortNormals", s));
    s.normalize = true;
    out.push_back(lighting_probe("LongAndShortNormalsNormalized", s));
  }
  {
    Scene s;
    s.shape = Shape::two_sides;
    s.front = shiny(10);
    s.back = shiny(30);
    s.back.ambient = {u8(26), u8(128), u8(179), 1};
    s.back.diffuse = {u8(204), u8(51), u8(102), u8(77)};
    s.back.specular = {u8(102), u8(230), u8(51), 1};
    s.back.emission = {u8(0), u8(13), u8(51), 1};
    Light l = directional(warm, cool, {0.2f, -0.3f, 0.9f});
    l.ambient = {u8(51), u8(51), u8(51), 1};
    // Points away from the viewer, so it lights mainly the reversed normals of the back faces.
    Light behind = directional(cool, warm, {-0.3f, 0.2f, -0.9f});
    s.lights = {l, behind};
    // two_side is still off, so the right half must show the front material despite its winding.
    out.push_back(lighting_probe("OneSidedBackFaceTakesFront", s));
    s.two_side = true;
    out.push_back(lighting_probe("TwoSided", s));
    s.separate_specular = true;
    out.push_back(lighting_probe("TwoSidedSeparateSpecular", s));
    s.separate_specular = false;
    s.colour_material_face = GL_BACK;
    s.colour_material_mode = GL_AMBIENT_AND_DIFFUSE;
    out.push_back(lighting_probe("TwoSidedColourMaterialBack", s));
    s.colour_material_face = GL_FRONT;
    s.colour_material_mode = GL_EMISSION;
    out.push_back(lighting_probe("TwoSidedColourMaterialFront", s));
    s.colour_material_face = 0;
    s.local_viewer = true;
    // At depth -70 the light lies 30 units behind the quads at -40, on the side the reversed
    // normals face.
    s.lights[1] = positional({24, 16, -70}, cool, warm);
    out.push_back(lighting_probe("TwoSidedLocalViewerPositional", s));
  }
  return out;
}

// Building the list only stores closures; no GL call is made until a probe's draw runs.
const std::vector<Probe> kLightingProbes = lighting_probes();

class LightingProbe : public PixelProbe {};
TEST_P(LightingProbe, MatchesGl) { run(); }
INSTANTIATE_TEST_SUITE_P(Lighting, LightingProbe, testing::ValuesIn(on_model_chips(kLightingProbes)), probe_name);

}  // namespace
}  // namespace e2e::probe
