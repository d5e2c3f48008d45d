// The lighting stage through the draw entry: lit colours compared with a
// plain double-precision evaluation of the lighting equation for a table
// of lights and materials.
#include <gtest/gtest.h>

#include <cmath>

#include "draw_fixture.h"
#include "main/enable.h"
#include "main/light.h"
#include "main/state.h"

namespace {

// Compares colours from the lighting stage with an independent evaluation of the same equation.
// LightDesc and MaterialDesc feed both sides: setup turns them into GL state, and reference
// computes the expected colour from them. A draw runs the pipeline, whose build_vertices hook
// copies the lit vectors into the fixture, where the tests read them. Lights stay enabled between
// cases, so a test that calls setup again must first disable those it used.
struct LightDesc {
  float position[4];
  float ambient[3], diffuse[3], specular[3];
  float spot_dir[3] = {0, 0, -1};
  // A cutoff of 180 means no cone at all, and reference skips the spot calculation for it.
  float spot_exponent = 0, spot_cutoff = 180;
  // Attenuation is 1 / (k0 + k1 * d + k2 * d * d), so the defaults leave the light at full
  // strength at any distance.
  float k0 = 1, k1 = 0, k2 = 0;
};

// The alpha of diffuse becomes the alpha of the lit colour; the other alphas don't reach the
// result.
struct MaterialDesc {
  float ambient[4], diffuse[4], specular[4], emission[4];
  float shininess;
};

const MaterialDesc kFront = {
    {0.2f, 0.3f, 0.4f, 1}, {0.7f, 0.5f, 0.3f, 0.6f}, {0.5f, 0.6f, 0.7f, 1}, {0.05f, 0.02f, 0.01f, 1}, 12};
// Differs from kFront in colours, alpha and shininess, so a mix-up of the two sides cannot pass
// unnoticed.
const MaterialDesc kBack = {
    {0.4f, 0.1f, 0.2f, 1}, {0.2f, 0.6f, 0.8f, 0.3f}, {0.9f, 0.3f, 0.2f, 1}, {0.01f, 0.03f, 0.06f, 1}, 40};
const float kSceneAmbient[4] = {0.2f, 0.25f, 0.3f, 1};

// A fourth position component of 0 makes the first three a direction towards the light, with no
// attenuation and no cone.
const LightDesc kDirectional = {{0.3f, 0.5f, 1, 0}, {0.1f, 0.1f, 0.1f}, {0.9f, 0.8f, 0.7f}, {1, 1, 1}};
const LightDesc kDirectional2 = {{-0.6f, 0.2f, 0.5f, 0}, {0.05f, 0.1f, 0.02f}, {0.3f, 0.6f, 0.9f}, {0.5f, 0.4f, 0.3f}};
const LightDesc kPositional = {{1.5f, 1, 2, 1},
                               {0.1f, 0.05f, 0.1f},
                               {0.8f, 0.8f, 0.6f},
                               {0.7f, 0.7f, 0.7f},
                               {0, 0, -1},
                               0,
                               180,
                               0.6f,
                               0.2f,
                               0.05f};
// Sits on the z axis at 3 and points down it with a 40 degree cone. At (0, 0, 0.5) the distance is
// 2.5 and the attenuation 1 / (1 + 0.1 * 2.5) = 0.8.
const LightDesc kSpot = {
    {0, 0, 3, 1}, {0.0f, 0.1f, 0.0f}, {1, 0.9f, 0.8f}, {0.6f, 0.6f, 0.6f}, {0, 0, -1}, 8, 40, 1, 0.1f, 0};

using D3 = std::array<double, 3>;
D3 d3(const float *v) { return {v[0], v[1], v[2]}; }
double dot(const D3 &a, const D3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A zero vector is returned unchanged, which avoids a division by zero.
D3 normalized(D3 v) {
  const double l = std::sqrt(dot(v, v));
  return l > 0 ? D3{v[0] / l, v[1] / l, v[2] / l} : v;
}

// The lighting equation for one side, eye space, in double precision.
// spec_out receives the specular sum when separate is set.
Vec4 reference(const std::vector<LightDesc> &lights, const MaterialDesc &m, const float *p, D3 n, bool local_viewer,
               bool separate, Vec4 *spec_out) {
  D3 sum, spec{};
  // The part that needs no light: for kFront the red channel is 0.05 + 0.2 * 0.2 = 0.09.
  for (int c = 0; c < 3; c++)
    sum[c] = m.emission[c] + static_cast<double>(kSceneAmbient[c]) * m.ambient[c];
  for (const LightDesc &l : lights) {
    D3 v;
    double att = 1;
    if (l.position[3] == 0) {
      v = normalized(d3(l.position));
    } else {
      v = {l.position[0] - p[0], l.position[1] - p[1], l.position[2] - p[2]};
      // The distance has to be taken before v is normalised, as attenuation needs the real length.
      const double d = std::sqrt(dot(v, v));
      v = normalized(v);
      att = 1 / (l.k0 + l.k1 * d + l.k2 * d * d);
      if (l.spot_cutoff != 180) {
        // Here v points from the vertex to the light while spot_dir points away from the light,
        // hence the minus sign.
        const double c = -dot(v, normalized(d3(l.spot_dir)));
        // Outside the cone the whole light is skipped, its ambient part included.
        if (c < std::cos(l.spot_cutoff * M_PI / 180))
          continue;
        att *= std::pow(c, l.spot_exponent);
      }
    }
    const double nl = dot(n, v);
    // A viewer at infinity looks along a fixed (0, 0, 1); a local viewer sits at the origin, so
    // the direction changes from vertex to vertex.
    const D3 e = local_viewer ? normalized(D3{-p[0], -p[1], -p[2]}) : D3{0, 0, 1};
    const D3 h = normalized(D3{v[0] + e[0], v[1] + e[1], v[2] + e[2]});
    const double nh = dot(n, h);
    // The highlight needs the light on the front of the surface as well: with nl at or below 0 it
    // vanishes even when nh is positive.
    const double s = nl > 0 && nh > 0 ? std::pow(nh, m.shininess) : 0;
    for (int c = 0; c < 3; c++) {
      // Ambient light is attenuated but doesn't depend on the normal; a negative nl is clamped so
      // that it cannot darken the sum.
      sum[c] +=
          att * (static_cast<double>(l.ambient[c]) * m.ambient[c] + std::max(nl, 0.0) * l.diffuse[c] * m.diffuse[c]);
      (separate ? spec : sum)[c] += att * s * l.specular[c] * m.specular[c];
    }
  }
  if (spec_out)
    *spec_out = {static_cast<float>(spec[0]), static_cast<float>(spec[1]), static_cast<float>(spec[2]), 1};
  return {static_cast<float>(sum[0]), static_cast<float>(sum[1]), static_cast<float>(sum[2]), m.diffuse[3]};
}

// Holds one draw's inputs and the lit results captured from it. The positions are passed to
// reference as eye-space coordinates without any transform.
class LightingTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    // The hook below is a plain function pointer and cannot capture the fixture, so the fixture is
    // reached through this static pointer. It must be set before a draw.
    me() = this;
    // Runs during the draw and copies the colours out at once, so the tests don't depend on what
    // the vertex buffer points to afterwards.
    tnl->render.build_vertices = [](gl_context *c, uint32_t, uint32_t, uint32_t) {
      const tnl_vertex_buffer &vb = tnl_context(c)->VB;
      LightingTest *t = me();
      t->front = t->read(vb.InputPtr[TNL_ATTRIB_COLOR0], vb.VertexCount);
      t->front_spec = t->read(vb.InputPtr[TNL_ATTRIB_COLOR1], vb.VertexCount);
      t->back = t->read(vb.BackfaceColorPtr, vb.VertexCount);
      t->back_spec = t->read(vb.BackfaceSecondaryColorPtr, vb.VertexCount);
      t->front_stride = vb.InputPtr[TNL_ATTRIB_COLOR0]->stride;
    };
    for (int i = 0; i < kVerts; i++) {
      pos[i] = {std::sin(i * 0.9f) * 0.8f, std::cos(i * 1.7f) * 0.8f, std::sin(i * 0.4f) * 0.5f, 1};
      // The z part ranges from -0.6 to 1.4 before scaling, which gives normals facing towards and
      // away from the viewer.
      const float n[3] = {std::sin(i * 1.3f), std::cos(i * 0.7f), 0.4f + std::sin(i * 2.1f)};
      const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      for (int k = 0; k < 3; k++)
        normals[i][k] = n[k] / l;
    }
  }
  static LightingTest *&me() {
    static LightingTest *t = nullptr;
    return t;
  }
  // A null vector yields an empty result, which the size assertions in the tests catch. Missing
  // components come from (0, 0, 0, 1), so a three-component colour gets alpha 1.
  std::vector<Vec4> read(const vector4f_block *v, uint32_t n) {
    std::vector<Vec4> out;
    for (uint32_t i = 0; v && i < n; i++) {
      const float *e = vec4_element(v, i);
      Vec4 c = {0, 0, 0, 1};
      for (uint32_t k = 0; k < v->size; k++)
        c[k] = e[k];
      out.push_back(c);
    }
    return out;
  }
  void set_material(GLenum face, const MaterialDesc &m) {
    // Material slots come in front and back pairs, the back one at the odd index: back diffuse is
    // slot 2 + 1 = 3.
    const unsigned side = face == GL_BACK;
    for (int k = 0; k < 4; k++) {
      ctx->Light.Material[0 + side][k] = m.ambient[k];
      ctx->Light.Material[2 + side][k] = m.diffuse[k];
      ctx->Light.Material[4 + side][k] = m.specular[k];
      ctx->Light.Material[6 + side][k] = m.emission[k];
    }
    ctx->Light.Material[8 + side][0] = m.shininess;
  }
  // Enables as many lights as are given, starting at GL_LIGHT0, and leaves higher ones as they
  // were.
  void setup(const std::vector<LightDesc> &lights, bool local_viewer, bool two_side, bool separate) {
    _vorn_Enable(GL_LIGHTING);
    _vorn_LightModelfv(GL_LIGHT_MODEL_AMBIENT, kSceneAmbient);
    _vorn_LightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, local_viewer);
    _vorn_LightModeli(GL_LIGHT_MODEL_TWO_SIDE, two_side);
    _vorn_LightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, separate ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
    for (unsigned i = 0; i < lights.size(); i++) {
      const LightDesc &l = lights[i];
      const GLenum name = GL_LIGHT0 + i;
      const float amb[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
      const float dif[4] = {l.diffuse[0], l.diffuse[1], l.diffuse[2], 1};
      const float spe[4] = {l.specular[0], l.specular[1], l.specular[2], 1};
      _vorn_Lightfv(name, GL_AMBIENT, amb);
      _vorn_Lightfv(name, GL_DIFFUSE, dif);
      _vorn_Lightfv(name, GL_SPECULAR, spe);
      _vorn_Lightfv(name, GL_POSITION, l.position);
      _vorn_Lightfv(name, GL_SPOT_DIRECTION, l.spot_dir);
      _vorn_Lightf(name, GL_SPOT_EXPONENT, l.spot_exponent);
      _vorn_Lightf(name, GL_SPOT_CUTOFF, l.spot_cutoff);
      _vorn_Lightf(name, GL_CONSTANT_ATTENUATION, l.k0);
      _vorn_Lightf(name, GL_LINEAR_ATTENUATION, l.k1);
      _vorn_Lightf(name, GL_QUADRATIC_ATTENUATION, l.k2);
      _vorn_Enable(name);
    }
    set_material(GL_FRONT, kFront);
    set_material(GL_BACK, kBack);
    // The materials were written straight into the context, so the change has to be flagged by
    // hand before validation derives anything from them.
    ctx->NewState |= _NEW_LIGHT;
    _vorn_validate_derived_state(ctx);
    // With a vertex program current the lighting stage would not be the code that computes these
    // colours.
    ASSERT_EQ(ctx->VertexProgram._Current, nullptr);
  }
  void draw_lit() {
    set_array(TNL_ATTRIB_NORMAL, normals, 3);
    // Forces the stages to validate again, so the draw cannot reuse decisions made for an earlier
    // case.
    _tnl_invalidate_everything(ctx);
    draw_positions(std::vector<Vec4>(pos, pos + kVerts), {prim(GL_POINTS, 0, kVerts)});
  }
  static constexpr int kVerts = 12;
  Vec4 pos[kVerts];
  float normals[kVerts][3];
  std::vector<Vec4> front, front_spec, back, back_spec;
  uint32_t front_stride = 0;
};

// The tolerance grows with the expected value: 0.003 around 0 and 0.006 around 1.
void expect_colour(const Vec4 &got, const Vec4 &want, int vertex, const char *what) {
  for (int k = 0; k < 4; k++)
    EXPECT_NEAR(got[k], want[k], 3e-3 * (1 + std::fabs(want[k]))) << what << " vertex " << vertex << " c" << k;
}

TEST_F(LightingTest, LitColoursMatchTheLightingEquation) {
  struct Case {
    const char *name;
    std::vector<LightDesc> lights;
    bool local_viewer, two_side, separate;
  };
  // The mix of light types, viewer, sides and specular handling is chosen to reach different
  // lighting paths, with one and two lights.
  const Case cases[] = {
      {"single directional", {kDirectional}, false, false, false},
      {"two directional", {kDirectional, kDirectional2}, false, false, false},
      {"positional with attenuation", {kPositional}, false, false, false},
      {"spot", {kSpot}, false, false, false},
      {"local viewer", {kDirectional, kPositional}, true, false, false},
      {"two-sided directional", {kDirectional, kDirectional2}, false, true, false},
      {"two-sided single", {kDirectional2}, false, true, false},
      {"two-sided positional", {kPositional, kSpot}, false, true, false},
      {"separate specular", {kDirectional, kPositional}, false, false, true},
      {"separate specular two-sided", {kSpot, kDirectional2}, true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    setup(c.lights, c.local_viewer, c.two_side, c.separate);
    draw_lit();
    ASSERT_EQ(front.size(), static_cast<size_t>(kVerts));
    for (int i = 0; i < kVerts; i++) {
      const D3 n = d3(normals[i]);
      // Filled in by the reference call for the front and overwritten by the one for the back, so
      // each specular check must come before the next call.
      Vec4 spec;
      expect_colour(front[i], reference(c.lights, kFront, pos[i].data(), n, c.local_viewer, c.separate, &spec), i,
                    "front");
      if (c.separate)
        expect_colour(front_spec[i], spec, i, "front specular");
      // The back side is lit with the reversed normal and its own material.
      if (c.two_side) {
        ASSERT_EQ(back.size(), static_cast<size_t>(kVerts));
        expect_colour(
            back[i],
            reference(c.lights, kBack, pos[i].data(), D3{-n[0], -n[1], -n[2]}, c.local_viewer, c.separate, &spec), i,
            "back");
        if (c.separate)
          expect_colour(back_spec[i], spec, i, "back specular");
      }
    }
    // The next setup may use fewer lights; after the two-light case GL_LIGHT1 would otherwise
    // still shine in the positional one.
    for (unsigned l = 0; l < c.lights.size(); l++)
      _vorn_Disable(GL_LIGHT0 + l);
  }
}

TEST_F(LightingTest, NoLightGivesTheBaseColourWithDiffuseAlpha) {
  // With an empty list the result is emission plus scene ambient, and the alpha is still the
  // diffuse 0.6.
  setup({}, false, false, false);
  draw_lit();
  ASSERT_EQ(front.size(), static_cast<size_t>(kVerts));
  for (int i = 0; i < kVerts; i++)
    expect_colour(front[i], reference({}, kFront, pos[i].data(), d3(normals[i]), false, false, nullptr), i, "front");
}

TEST_F(LightingTest, OneNormalForAllVerticesLightsOnce) {
  setup({kDirectional, kDirectional2}, false, false, false);
  // No normal array is bound here, so the current value serves all vertices and draw_lit, which
  // binds one, is not used.
  current_values[TNL_ATTRIB_NORMAL][2] = 1;  // (0, 0, 1) for every vertex
  _tnl_invalidate_everything(ctx);
  draw_positions(std::vector<Vec4>(pos, pos + kVerts), {prim(GL_POINTS, 0, kVerts)});
  // A stride of 0 shows that one colour was computed and shared by all twelve vertices.
  EXPECT_EQ(front_stride, 0u);
  const float up[3] = {0, 0, 1};
  // Both lights are directional and the viewer is at infinity, so the position has no influence
  // and vertex 0 can stand for the rest.
  const Vec4 want = reference({kDirectional, kDirectional2}, kFront, pos[0].data(), d3(up), false, false, nullptr);
  expect_colour(front[0], want, 0, "front");
  expect_colour(front[kVerts - 1], want, kVerts - 1, "front");
}

TEST_F(LightingTest, ColourMaterialFollowsTheColourArray) {
  // Face and mode are selected before tracking is enabled, because enabling applies the current
  // colour to whatever they name at that moment.
  _vorn_ColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  _vorn_Enable(GL_COLOR_MATERIAL);
  for (bool positional : {false, true}) {
    SCOPED_TRACE(positional);
    const std::vector<LightDesc> lights = {positional ? kPositional : kDirectional};
    setup(lights, false, false, false);
    float colours[kVerts][4];
    for (int i = 0; i < kVerts; i++)
      for (int k = 0; k < 4; k++)
        colours[i][k] = 0.1f + 0.07f * static_cast<float>((i + k) % 12);
    set_array(TNL_ATTRIB_COLOR0, colours, 4);
    draw_lit();
    ASSERT_EQ(front.size(), static_cast<size_t>(kVerts));
    for (int i = 0; i < kVerts; i++) {
      // The array colour replaces ambient and diffuse, alpha included; specular, emission and
      // shininess stay those of kFront.
      MaterialDesc m = kFront;
      for (int k = 0; k < 4; k++)
        m.ambient[k] = m.diffuse[k] = colours[i][k];
      expect_colour(front[i], reference(lights, m, pos[i].data(), d3(normals[i]), false, false, nullptr), i, "front");
    }
    // The last vertex's colour stays the material.
    EXPECT_EQ(ctx->Light.Material[2][1], colours[kVerts - 1][1]);
    _vorn_Disable(GL_LIGHT0);
  }
}

TEST_F(LightingTest, PerVertexMaterialsOnBothSides) {
  struct Case {
    const char *name;
    std::vector<LightDesc> lights;
  };
  // The same per-vertex materials go through three light sets, because the kind and number of
  // lights decide which lighting code runs.
  const Case cases[] = {
      {"fast", {kDirectional, kDirectional2}}, {"single", {kDirectional}}, {"general", {kPositional, kSpot}}};
  float front_diffuse[kVerts][4], back_specular[kVerts][3];
  for (int i = 0; i < kVerts; i++) {
    for (int k = 0; k < 4; k++)
      front_diffuse[i][k] = 0.2f + 0.05f * static_cast<float>((3 * i + k) % 13);
    for (int k = 0; k < 3; k++)
      back_specular[i][k] = 0.9f - 0.06f * static_cast<float>((i + 2 * k) % 11);
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    setup(c.lights, false, true, false);
    // Slot 2 is the front diffuse and slot 5 the back specular, numbered as in set_material. Both
    // arrays are bound after setup, which writes the constant materials that the other slots keep
    // using.
    set_array(TNL_ATTRIB_MAT0 + 2, front_diffuse, 4);
    set_array(TNL_ATTRIB_MAT0 + 5, back_specular, 3);  // w becomes 1
    draw_lit();
    ASSERT_EQ(back.size(), static_cast<size_t>(kVerts));
    for (int i = 0; i < kVerts; i++) {
      MaterialDesc f = kFront, b = kBack;
      for (int k = 0; k < 4; k++)
        f.diffuse[k] = front_diffuse[i][k];
      for (int k = 0; k < 3; k++)
        b.specular[k] = back_specular[i][k];
      const D3 n = d3(normals[i]);
      expect_colour(front[i], reference(c.lights, f, pos[i].data(), n, false, false, nullptr), i, "front");
      expect_colour(back[i], reference(c.lights, b, pos[i].data(), D3{-n[0], -n[1], -n[2]}, false, false, nullptr), i,
                    "back");
    }
    // Detaches both arrays by pointing their slots back at the vector of an untouched material
    // slot.
    current[TNL_ATTRIB_MAT0 + 2] = current[TNL_ATTRIB_MAT0 + 5] = current[TNL_ATTRIB_MAT0];
    for (unsigned l = 0; l < c.lights.size(); l++)
      _vorn_Disable(GL_LIGHT0 + l);
  }
}

TEST_F(LightingTest, EdgesOfTheSpotConeAndOfPositionalDistance) {
  // A zero cutoff (cosine exactly 1) still lights the vertex straight down
  // the spot direction, and no vertex beside it.
  LightDesc spot = kSpot;
  spot.position[0] = spot.position[1] = 0;
  spot.position[2] = 1;
  spot.spot_cutoff = 0;
  setup({spot}, false, false, false);
  for (int i = 0; i < kVerts; i++) {
    // Vertex 0 lies exactly below the light. Vertex 1 is 0.01 to the side at a distance of 0.5, a
    // cosine of about 0.9998, and so falls outside the zero-width cone.
    pos[i] = {i ? 0.01f * static_cast<float>(i) : 0.0f, 0, 0.5f, 1};
    normals[i][0] = normals[i][1] = 0;
    normals[i][2] = 1;
  }
  draw_lit();
  ASSERT_EQ(front.size(), static_cast<size_t>(kVerts));
  const Vec4 unlit = reference({}, kFront, pos[0].data(), D3{0, 0, 1}, false, false, nullptr);
  // The margin of 0.1 is far below the expected gain: the diffuse red alone adds about 0.67 at
  // distance 0.5.
  EXPECT_GT(front[0][0], unlit[0] + 0.1f);
  EXPECT_NEAR(front[1][0], unlit[0], 1e-6);
  // A vertex 1e-7 from a positional light keeps its unnormalised direction:
  // no diffuse term worth the name, but the ambient term with attenuation.
  _vorn_Disable(GL_LIGHT0);
  setup({kPositional}, false, false, false);
  // In single precision this gives the float just below 1.5, so the distance is tiny but not zero.
  for (int i = 0; i < kVerts; i++)
    pos[i] = {kPositional.position[0] - 1e-7f, kPositional.position[1], kPositional.position[2], 1};
  draw_lit();
  ASSERT_EQ(front.size(), static_cast<size_t>(kVerts));
  for (int i = 0; i < kVerts; i++)
    EXPECT_TRUE(std::isfinite(front[i][0]) && std::isfinite(front[i][1]) && std::isfinite(front[i][2])) << i;
}

TEST_F(LightingTest, SpecularAtTheTopOfTheTableUsesPow) {
  // N = H exactly: N . H = 1 indexes past the table's interpolation range.
  LightDesc l = kDirectional;
  // The direction becomes (0, 0, 1), the same as the viewer's, so the half vector equals the
  // normals set below and N . H is exactly 1.
  l.position[0] = l.position[1] = 0;
  setup({l}, false, false, false);
  for (int i = 0; i < kVerts; i++) {
    normals[i][0] = normals[i][1] = 0;
    normals[i][2] = 1;
  }
  draw_lit();
  ASSERT_EQ(front.size(), static_cast<size_t>(kVerts));
  // The expected red is 0.09 + 0.02 + 0.63 + 0.5 = 1.24; colours above 1 are compared without
  // clamping.
  expect_colour(front[0], reference({l}, kFront, pos[0].data(), D3{0, 0, 1}, false, false, nullptr), 0, "front");
}

}  // namespace
