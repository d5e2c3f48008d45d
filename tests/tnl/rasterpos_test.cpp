// glRasterPos through the software pipeline's hook: window position, depth,
// distance, validity, colours and texture coordinates read back through
// glGet, for tables of transforms, clipping, lighting and texgen state.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "main/clip.h"
#include "main/enable.h"
#include "main/feedback.h"
#include "main/get.h"
#include "main/light.h"
#include "main/matrix.h"
#include "main/rastpos.h"
#include "main/texgen.h"
#include "main/texstate.h"
#include "main/viewport.h"
#include "tnl_fixture.h"

namespace {

using V = std::vector<float>;

// Each test starts on a fresh fixture with a 100 by 50 viewport at the origin, so normalised x
// maps to (x + 1) * 50 and y to (y + 1) * 25. Under the default depth range, window z is (z + 1) /
// 2. Most expected numbers in the tables below rest on these three formulas.
class RasterPosition : public TnlTest {
 protected:
  void SetUp() override {
    TnlTest::SetUp();
    _vorn_Viewport(0, 0, 100, 50);
  }
  // The query writes as many floats as the pname has, whatever n is, so it is given 16 slots and
  // the result is trimmed afterwards. The -99 filler makes a value that was never written fail its
  // comparison instead of passing as zero.
  V get(GLenum pname, int n) {
    V v(16, -99.0f);
    _vorn_GetFloatv(pname, v.data());
    v.resize(n);
    return v;
  }
  bool valid() { return get(GL_CURRENT_RASTER_POSITION_VALID, 1)[0] != 0.0f; }
  // The size check guards the indexing of want below. A failed ASSERT leaves only this helper, so
  // the calling test goes on with its next statement.
  void expect_near(const V &got, const V &want, const std::string &what, float tol = 1e-4f) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], want[i], tol) << what << " component " << i;
  }
  // Writes the current attribute straight into the context and copies only as many components as v
  // holds. A three-value normal therefore leaves the fourth component as it was.
  void set_current(unsigned attrib, const V &v) { std::copy(v.begin(), v.end(), ctx->Current.Attrib[attrib]); }
};

// Rows run on one shared context, each from identity matrices and the default viewport and depth
// range, and each must give a valid position.
TEST_F(RasterPosition, WindowPositionDepthAndDistanceForTransforms) {
  struct row {
    const char *name;
    std::function<void()> setup;
    V pos;
    // The fourth value is the clip w itself, neither its reciprocal nor 1: the perspective row
    // expects 2 and the zero row expects 0.
    V window;  // x, y, z, w
    // Length of the eye-space x, y, z, taken before projection and without dividing by w: position
    // (1, 1, 0, 4) gives sqrt(2), not sqrt(2) / 4.
    float distance;
  } rows[] = {
      {"identity", [] {}, {0, 0, 0, 1}, {50, 25, 0.5f, 1}, 0},
      {"modelview translate",
       [] { _vorn_Translatef(0.5f, -0.5f, 0.25f); },
       {0, 0, 0, 1},
       {75, 12.5f, 0.625f, 1},
       std::sqrt(0.5f * 0.5f * 2 + 0.0625f)},
      {"modelview scale", [] { _vorn_Scalef(2, 2, 2); }, {0.25f, 0.25f, 0, 1}, {75, 37.5f, 0.5f, 1}, std::sqrt(0.5f)},
      {"ortho projection",
       [] {
         _vorn_MatrixMode(GL_PROJECTION);
         // This matrix negates z, so 0.5 becomes -0.5 and window depth (-0.5 + 1) / 2 = 0.25. In x
         // and y, object units equal window pixels.
         _vorn_Ortho(0, 100, 0, 50, -1, 1);
         _vorn_MatrixMode(GL_MODELVIEW);
       },
       {10, 20, 0.5f, 1},
       {10, 20, 0.25f, 1},
       std::sqrt(100 + 400 + 0.25f)},
      {"perspective projection",
       [] {
         _vorn_MatrixMode(GL_PROJECTION);
         // For z = -2 the clip z is 22/9 - 20/9 = 2/9 and w is 2, so normalised z is 1/9. Clip x
         // stays 0.5, giving 0.25 after the division and (0.25 + 1) * 50 = 62.5 in the window.
         _vorn_Frustum(-1, 1, -1, 1, 1, 10);
         _vorn_MatrixMode(GL_MODELVIEW);
       },
       {0.5f, 0.5f, -2, 1},
       {62.5f, 31.25f, (1.0f / 9 + 1) / 2, 2},
       std::sqrt(4.5f)},
      {"clip w of zero uses a divisor of one", [] {}, {0, 0, 0, 0}, {50, 25, 0.5f, 0}, 0},
      {"homogeneous position", [] {}, {1, 1, 0, 4}, {62.5f, 31.25f, 0.5f, 4}, std::sqrt(2.0f)},
      {"depth range", [] { _vorn_DepthRange(0.2, 0.6); }, {0, 0, 0, 1}, {50, 25, 0.4f, 1}, 0},
      {"viewport offset", [] { _vorn_Viewport(10, 20, 40, 40); }, {-1, 1, -1, 1}, {10, 60, 0, 1}, std::sqrt(3.0f)},
  };
  for (const row &r : rows) {
    // Setups only add to the state, so matrices, viewport and depth range go back to their
    // defaults first. The projection is reset before the modelview so that modelview is the
    // current mode when setup runs; the translate and scale rows rely on that.
    _vorn_MatrixMode(GL_PROJECTION);
    _vorn_LoadIdentity();
    _vorn_MatrixMode(GL_MODELVIEW);
    _vorn_LoadIdentity();
    _vorn_Viewport(0, 0, 100, 50);
    _vorn_DepthRange(0, 1);
    r.setup();
    _vorn_RasterPos4f(r.pos[0], r.pos[1], r.pos[2], r.pos[3]);
    EXPECT_TRUE(valid()) << r.name;
    expect_near(get(GL_CURRENT_RASTER_POSITION, 4), r.window, r.name);
    EXPECT_NEAR(get(GL_CURRENT_RASTER_DISTANCE, 1)[0], r.distance, 1e-5f) << r.name;
  }
}

// Every row first records a known valid position and colour, then tries its own. A rejected
// position must clear the valid flag yet leave the recorded values readable.
TEST_F(RasterPosition, ClippingInvalidatesAndKeepsTheRest) {
  // A point exactly on the plane counts as inside: x = 0.25 gives a distance of 0 and stays valid,
  // while x = 0.5 gives -0.25 and is rejected.
  const double plane[4] = {-1, 0, 0, 0.25};  // keeps x <= 0.25
  struct row {
    const char *name;
    std::function<void()> setup;
    V pos;
    bool valid;
    float z;  // window depth when valid
  } rows[] = {
      {"inside", [] {}, {0.9f, -0.9f, 0.9f, 1}, true, 0.95f},
      {"x beyond w", [] {}, {1.01f, 0, 0, 1}, false, 0},
      {"y below -w", [] {}, {0, -1.5f, 0, 1}, false, 0},
      {"z beyond w", [] {}, {0, 0, 1.001f, 1}, false, 0},
      {"z below -w", [] {}, {0, 0, -3, 1}, false, 0},
      {"negative w", [] {}, {0, 0, 0, -1}, false, 0},
      // Depth clamping is an extension this test context does not offer.
      {"depth clamp keeps z beyond w, clamped to far",
       [this] { ctx->Transform.DepthClamp = 1; },
       {0, 0, 1.5f, 1},
       true,
       1},
      {"depth clamp, clamped to the depth range near",
       [this] {
         ctx->Transform.DepthClamp = 1;
         // Without the clamp, z = -4 would land at 0.5 - 4 * 0.25 = -0.5. The result is held at
         // the near end of the range set here, 0.25, not at 0.
         _vorn_DepthRange(0.25, 0.75);
       },
       {0, 0, -4, 1},
       true,
       0.25f},
      {"unclipped raster position keeps x outside",
       [] { _vorn_Enable(GL_RASTER_POSITION_UNCLIPPED_IBM); },
       {5, -7, 0, 1},
       true,
       0.5f},
      {"unclipped still tests z", [] { _vorn_Enable(GL_RASTER_POSITION_UNCLIPPED_IBM); }, {5, 0, 2, 1}, false, 0},
      {"user plane inside",
       [&] {
         _vorn_ClipPlane(GL_CLIP_PLANE0, plane);
         _vorn_Enable(GL_CLIP_PLANE0);
       },
       {0.25f, 0, 0, 1},
       true,
       0.5f},
      {"user plane outside, even unclipped",
       [&] {
         _vorn_ClipPlane(GL_CLIP_PLANE3, plane);
         _vorn_Enable(GL_CLIP_PLANE3);
         _vorn_Enable(GL_RASTER_POSITION_UNCLIPPED_IBM);
       },
       {0.5f, 0, 0, 1},
       false,
       0},
  };
  for (const row &r : rows) {
    // Undoes what earlier rows switched on. A left-over unclipped flag would let a later row's x
    // or y outside the volume pass, and a left-over plane could reject the baseline position.
    for (GLenum cap : {GLenum(GL_RASTER_POSITION_UNCLIPPED_IBM), GLenum(GL_CLIP_PLANE0), GLenum(GL_CLIP_PLANE3)})
      _vorn_Disable(cap);
    ctx->Transform.DepthClamp = 0;
    _vorn_DepthRange(0, 1);
    // A valid position first, which an invalid one must leave in place.
    set_current(VERT_ATTRIB_COLOR0, {0.1f, 0.2f, 0.3f, 0.4f});
    // Lands at window (25, 37.5, 0.5, 1) with the first colour, which is what the invalid rows
    // must still read back.
    _vorn_RasterPos2f(-0.5f, 0.5f);
    ASSERT_TRUE(valid());
    // The colour changes between the two calls, so the raster colour shows which of them last
    // wrote the state.
    set_current(VERT_ATTRIB_COLOR0, {0.9f, 0.8f, 0.7f, 0.6f});
    r.setup();
    _vorn_RasterPos4f(r.pos[0], r.pos[1], r.pos[2], r.pos[3]);
    EXPECT_EQ(valid(), r.valid) << r.name;
    const V p = get(GL_CURRENT_RASTER_POSITION, 4);
    if (r.valid) {
      const float w = r.pos[3];
      // x and y follow from the plain viewport mapping even far outside it: the unclipped row's x
      // of 5 gives 300 and its y of -7 gives -150. Depth comes from the table because clamping and
      // the depth range alter it.
      expect_near(p, {(r.pos[0] / w + 1) * 50, (r.pos[1] / w + 1) * 25, r.z, w}, r.name);
      expect_near(get(GL_CURRENT_RASTER_COLOR, 4), {0.9f, 0.8f, 0.7f, 0.6f}, r.name);
    } else {
      expect_near(p, {25, 37.5f, 0.5f, 1}, r.name);
      expect_near(get(GL_CURRENT_RASTER_COLOR, 4), {0.1f, 0.2f, 0.3f, 0.4f}, r.name);
    }
  }
}

// One light of the general model, with the colours worked out by hand.
struct light_case {
  const char *name;
  // A fourth component of 0 makes the light directional, 1 makes it positional.
  V light_pos;  // eye space (modelview is the identity)
  V normal;
  V diffuse, specular;  // material, front
  float shininess;
  // Zero means no distance falloff. A nonzero value also makes the test set the constant term to
  // zero.
  float linear_attenuation;
  float spot_cutoff;  // 180 = no spot
  GLenum color_control;
  V color, secondary;  // expected
};

// With lighting off the raster colours are the current primary and secondary colours unchanged.
// With it on they come from light 0 and the material.
TEST_F(RasterPosition, LightingOffAndOn) {
  set_current(VERT_ATTRIB_COLOR0, {0.2f, 0.4f, 0.6f, 0.8f});
  set_current(VERT_ATTRIB_COLOR1, {0.5f, 0.25f, 0.125f, 1});
  _vorn_RasterPos3f(0, 0, 0);
  expect_near(get(GL_CURRENT_RASTER_COLOR, 4), {0.2f, 0.4f, 0.6f, 0.8f}, "lighting off");
  expect_near(get(GL_CURRENT_RASTER_SECONDARY_COLOR, 4), {0.5f, 0.25f, 0.125f, 1}, "lighting off");

  // For a normal of (0, r2, r2) and a light along +z, n.l is r2, about 0.707. The half vector is
  // also +z, so the specular factor is r2 to the power 10, which is 1/32. The sum is 0.04 + 0.354
  // + 0.016, about 0.409.
  const float r2 = std::sqrt(0.5f);
  const float spec_r2 = static_cast<float>(std::pow(double(r2), 10.0));
  const float tilted = 0.04f + r2 * 0.5f + 0.5f * spec_r2;
  // Scene colour: 0.2 scene ambient x 0.2 material ambient = 0.04.
  const light_case cases[] = {
      {"directional, facing",
       {0, 0, 1, 0},
       {0, 0, 1},
       {0.5f, 0.25f, 1, 0.7f},
       {0, 0, 0, 1},
       0,
       0,
       180,
       GL_SINGLE_COLOR,
       {0.54f, 0.29f, 1, 0.7f},
       {0, 0, 0, 1}},
      {"directional, tilted normal with specular",
       {0, 0, 1, 0},
       {0, r2, r2},
       {0.5f, 0.5f, 0.5f, 1},
       {0.5f, 0.5f, 0.5f, 1},
       10,
       0,
       180,
       GL_SINGLE_COLOR,
       {tilted, tilted, tilted, 1},
       {0, 0, 0, 1}},
      {"separate specular goes to the secondary colour",
       {0, 0, 1, 0},
       {0, 0, 1},
       {0.25f, 0.25f, 0.25f, 0.5f},
       {0.5f, 0.75f, 1, 1},
       0,
       0,
       180,
       GL_SEPARATE_SPECULAR_COLOR,
       {0.29f, 0.29f, 0.29f, 0.5f},
       {0.5f, 0.75f, 1, 1}},
      {"positional with linear attenuation",
       {0, 0, 2, 1},
       {0, 0, 1},
       {1, 0.5f, 0.25f, 1},
       {0, 0, 0, 1},
       0,
       1,
       180,
       GL_SINGLE_COLOR,
       {0.54f, 0.29f, 0.165f, 1},
       {0, 0, 0, 1}},
      {"facing away: no diffuse",
       {0, 0, 1, 0},
       {0, 0, -1},
       {1, 1, 1, 1},
       {1, 1, 1, 1},
       0,
       0,
       180,
       GL_SINGLE_COLOR,
       {0.04f, 0.04f, 0.04f, 1},
       {0, 0, 0, 1}},
      {"outside the spot cone",
       {0, 0, 2, 1},
       {0, 0, 1},
       {1, 1, 1, 1},
       {0, 0, 0, 1},
       0,
       0,
       10,
       GL_SINGLE_COLOR,
       {0.04f, 0.04f, 0.04f, 1},
       {0, 0, 0, 1}},
      {"saturates at one",
       {0, 0, 1, 0},
       {0, 0, 1},
       {3, 2, 1.5f, 4},
       {0, 0, 0, 1},
       0,
       0,
       180,
       GL_SINGLE_COLOR,
       {1, 1, 1, 1},
       {0, 0, 0, 1}},
  };
  _vorn_Enable(GL_LIGHTING);
  _vorn_Enable(GL_LIGHT0);
  for (const light_case &c : cases) {
    _vorn_Lightfv(GL_LIGHT0, GL_POSITION, c.light_pos.data());
    _vorn_Lightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, c.linear_attenuation);
    // Dropping the constant term leaves 1 / (linear * distance). In the positional case that is 1
    // / (1 * 2) = 0.5, so red is 0.04 + 1 * 0.5 = 0.54; with a constant of 1 it would be a third.
    _vorn_Lightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, c.linear_attenuation ? 0.0f : 1.0f);
    _vorn_Lightf(GL_LIGHT0, GL_SPOT_CUTOFF, c.spot_cutoff);
    // The spot points away from the vertex at the origin.
    const float away[3] = {0, 0, 1};
    // This matters only for the case with a cutoff of 10. Its light at (0, 0, 2) shines along +z
    // while the vertex lies along -z, 180 degrees off, so just the 0.04 of scene ambient is left.
    _vorn_Lightfv(GL_LIGHT0, GL_SPOT_DIRECTION, away);
    _vorn_LightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, static_cast<GLint>(c.color_control));
    // The material is written directly into the context, bypassing glMaterial. Both vectors must
    // hold four values; the diffuse alpha becomes the alpha of the lit colour.
    std::copy(c.diffuse.begin(), c.diffuse.end(), ctx->Light.Material[2]);
    std::copy(c.specular.begin(), c.specular.end(), ctx->Light.Material[4]);
    ctx->Light.Material[8][0] = c.shininess;
    // Must come after the material writes and before the raster position call, since direct writes
    // do not refresh the light and material products derived from them.
    _vorn_update_light_material_products(ctx, MAT_BITS_ALL);
    set_current(VERT_ATTRIB_NORMAL, c.normal);
    _vorn_RasterPos3f(0, 0, 0);
    expect_near(get(GL_CURRENT_RASTER_COLOR, 4), c.color, c.name, 2e-3f);
    expect_near(get(GL_CURRENT_RASTER_SECONDARY_COLOR, 4), c.secondary, c.name, 2e-3f);
  }
}

// The position, object (1, 2, 0) and eye (1, 2, -2), stays the same throughout, while the
// generation modes change around it.
TEST_F(RasterPosition, TextureCoordinatesThroughTexgenAndTextureMatrices) {
  // On the eye position (1, 2, -2, 1) this gives 2 + 2 = 4, the value expected in the eye linear
  // row.
  const float eye_plane[4] = {0, 1, 0, 2};
  // On the object position (1, 2, 0, 1) this gives 1 + 4 = 5, the S expected for unit 0.
  const float obj_plane[4] = {1, 2, 0, 0};
  _vorn_MatrixMode(GL_PROJECTION);
  // Wide enough to hold the eye position; with the identity projection, y = 2 would be clipped and
  // no new coordinates recorded.
  _vorn_Ortho(-10, 10, -10, 10, -10, 10);
  _vorn_MatrixMode(GL_MODELVIEW);
  _vorn_Translatef(0, 0, -2);
  set_current(VERT_ATTRIB_NORMAL, {0, 0, 1});
  set_current(VERT_ATTRIB_TEX0, {0.1f, 0.2f, 0.3f, 1});
  set_current(VERT_ATTRIB_TEX0 + 1, {0.5f, 0.6f, 0.7f, 0.8f});
  // Unit 0: S object linear, T sphere map. Unit 1: no texgen, a texture
  // matrix translating by (1, 2, 3).
  _vorn_TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
  _vorn_TexGenfv(GL_S, GL_OBJECT_PLANE, obj_plane);
  _vorn_TexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  _vorn_Enable(GL_TEXTURE_GEN_S);
  _vorn_Enable(GL_TEXTURE_GEN_T);
  // The texture matrix belongs to the active unit, so unit 1 is selected before the translation.
  // Unit 0 is selected again below so that later texgen calls reach it.
  _vorn_ActiveTexture(GL_TEXTURE1);
  _vorn_MatrixMode(GL_TEXTURE);
  _vorn_Translatef(1, 2, 3);
  _vorn_MatrixMode(GL_MODELVIEW);
  _vorn_ActiveTexture(GL_TEXTURE0);

  _vorn_RasterPos3f(1, 2, 0);
  // Eye position (1, 2, -2): e = (1, 2, -2) / 3, n = (0, 0, 1), r = e - 2 (n.e) n.
  const double e[3] = {1.0 / 3, 2.0 / 3, -2.0 / 3};
  const double r[3] = {e[0], e[1], e[2] + 4.0 / 3};
  // Here r is (1/3, 2/3, 2/3), so m is 0.5 / sqrt(30/9), about 0.274, and T comes out at about
  // 0.683.
  const double m = 0.5 / std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1) * (r[2] + 1));
  expect_near(get(GL_CURRENT_RASTER_TEXTURE_COORDS, 4), {5, float(m * r[1] + 0.5), 0.3f, 1}, "unit 0", 1e-3f);
  // The query reads the active unit. The translation is scaled by q = 0.8, hence 0.5 + 1 * 0.8 for
  // S, not 1.5.
  _vorn_ActiveTexture(GL_TEXTURE1);
  expect_near(get(GL_CURRENT_RASTER_TEXTURE_COORDS, 4), {0.5f + 0.8f, 0.6f + 1.6f, 0.7f + 2.4f, 0.8f}, "unit 1");
  _vorn_ActiveTexture(GL_TEXTURE0);

  // Eye linear, normal map and reflection map.
  struct row {
    GLenum s_mode, t_mode, r_mode;
    V want;
  } rows[] = {
      {GL_EYE_LINEAR, GL_EYE_LINEAR, GL_EYE_LINEAR, {4, 4, 4, 1}},
      {GL_NORMAL_MAP, GL_NORMAL_MAP, GL_NORMAL_MAP, {0, 0, 1, 1}},
      {GL_REFLECTION_MAP, GL_REFLECTION_MAP, GL_REFLECTION_MAP, {float(r[0]), float(r[1]), float(r[2]), 1}},
  };
  _vorn_Enable(GL_TEXTURE_GEN_R);
  for (const row &w : rows) {
    for (GLenum coord : {GL_S, GL_T, GL_R}) {
      // GL transforms an eye plane by the inverse modelview when it is set. The modelview here
      // only translates along z and the plane's z term is 0, so it stays (0, 1, 0, 2).
      _vorn_TexGenfv(coord, GL_EYE_PLANE, eye_plane);
      _vorn_TexGeni(coord, GL_TEXTURE_GEN_MODE, coord == GL_S ? w.s_mode : coord == GL_T ? w.t_mode : w.r_mode);
    }
    _vorn_RasterPos3f(1, 2, 0);
    expect_near(get(GL_CURRENT_RASTER_TEXTURE_COORDS, 4), w.want, "texgen mode " + std::to_string(w.s_mode), 1e-4f);
  }
  // A mode that reaches no rule is reported; that coordinate and the later
  // ones keep the current values, the position stays valid.
  ctx->Texture.Unit[0].Gen[1].Mode = GL_NONE;
  testing::internal::CaptureStderr();
  _vorn_RasterPos3f(1, 2, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Bad T texgen in compute_texgen()"), std::string::npos) << err;
  EXPECT_TRUE(valid());
  // S is still in reflection mode from the last row and yields 1/3. R is in that mode too, but it
  // comes after T, so it keeps 0.3 instead of 2/3.
  expect_near(get(GL_CURRENT_RASTER_TEXTURE_COORDS, 4), {float(r[0]), 0.2f, 0.3f, 1}, "bad T mode");
}

TEST_F(RasterPosition, FogCoordinateDistanceSelectionAndVertexPrograms) {
  // A fog coordinate of 7 matches no eye distance used here, so the recorded distance shows which
  // source was taken.
  set_current(VERT_ATTRIB_FOG, {7, 0, 0, 1});
  // The fog-coordinate extension is off in this test context.
  ctx->Fog.FogCoordinateSource = GL_FOG_COORDINATE;
  _vorn_RasterPos3f(0.5f, 0, 0);
  EXPECT_EQ(get(GL_CURRENT_RASTER_DISTANCE, 1)[0], 7.0f);
  ctx->Fog.FogCoordinateSource = GL_FRAGMENT_DEPTH;
  // The eye distance is sqrt(0.36 + 0.64) = 1.
  _vorn_RasterPos3f(0.6f, 0, 0.8f);
  EXPECT_NEAR(get(GL_CURRENT_RASTER_DISTANCE, 1)[0], 1.0f, 1e-6f);

  // Selection takes the window depth of a valid position as a hit.
  GLuint names[16] = {};
  // The buffer has to be given before entering selection mode; GL refuses GL_SELECT without one.
  _vorn_SelectBuffer(16, names);
  _vorn_RenderMode(GL_SELECT);
  _vorn_RasterPos3f(0, 0, 0.5f);
  EXPECT_TRUE(ctx->Select.HitFlag);
  EXPECT_NEAR(ctx->Select.HitMinZ, 0.75f, 1e-6f);
  _vorn_RenderMode(GL_RENDER);

  // An application's vertex program: reported, nothing changes.
  const std::vector<uint8_t> before = state_bytes(ctx->Current);
  // Set directly and cleared again before the checks, so only the one call in between sees a
  // program enabled. Comparing all bytes of Current catches a change to any part of it.
  ctx->VertexProgram._Enabled = 1;
  testing::internal::CaptureStderr();
  _vorn_RasterPos3f(0.1f, 0.1f, 0.1f);
  const std::string err = testing::internal::GetCapturedStderr();
  ctx->VertexProgram._Enabled = 0;
  EXPECT_NE(err.find("Vertex programs not implemented for glRasterPos"), std::string::npos) << err;
  EXPECT_TRUE(state_bytes(ctx->Current) == before);
}

}  // namespace
