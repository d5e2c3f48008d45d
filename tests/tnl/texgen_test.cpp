// The texture-coordinate generation stage through the draw entry: the
// coordinates every mode generates, against a double-precision reference.
#include <gtest/gtest.h>

#include <cmath>

#include "draw_fixture.h"
#include "main/enable.h"
#include "main/state.h"
#include "main/teximage_api.h"
#include "main/texgen.h"
#include "main/texparam.h"

namespace {

using D3 = std::array<double, 3>;

// Draws ten points with chosen coordinate generation modes and compares what reaches the render
// stage with values worked out again in doubles. The hook installed by SetUp copies the
// coordinates of texture unit 0 out of the vertex buffer into coords and size. A test calls setup
// to program modes, planes and matrices, then draw_generated to supply the arrays and draw, and
// checks coords against expected. setup has to run first, and coords and size hold the results of
// the last draw only.
class TexgenTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    me() = this;
    // The lambda captures nothing, so it finds the running test through me(), which has to be set
    // before the first draw.
    tnl->render.build_vertices = [](gl_context *c, uint32_t, uint32_t, uint32_t) {
      const tnl_vertex_buffer &vb = tnl_context(c)->VB;
      TexgenTest *t = me();
      const vector4f_block *v = vb.InputPtr[TNL_ATTRIB_TEX0];
      t->size = v->size;
      t->coords.clear();
      for (uint32_t i = 0; i < vb.VertexCount; i++) {
        const float *e = vec4_element(v, i);
        // Components past v->size keep 0, 0, 0, 1 and are not read from the buffer, so a
        // two-component result is recorded as (s, t, 0, 1).
        Vec4 x = {0, 0, 0, 1};
        for (uint32_t k = 0; k < v->size; k++)
          x[k] = e[k];
        t->coords.push_back(x);
      }
    };
    for (int i = 0; i < kVerts; i++) {
      // z stays between -0.5 and -0.1, so after setup moves the points back by 2 the eye vector is
      // never near zero length and expected can divide by it.
      pos[i] = {std::sin(i * 0.9f) * 0.6f, std::cos(i * 1.7f) * 0.6f, -0.3f + std::sin(i * 0.4f) * 0.2f, 1};
      const float n[3] = {std::sin(i * 1.3f), std::cos(i * 0.7f), 0.4f + std::sin(i * 2.1f)};
      // The normals are scaled to unit length because the reflection formula in expected holds
      // only for unit normals.
      const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      for (int k = 0; k < 3; k++)
        normals[i][k] = n[k] / l;
      for (int k = 0; k < 4; k++)
        texcoords[i][k] = 0.1f * static_cast<float>(i + k);
    }
  }
  // Returns a reference so that SetUp can assign through it; the one pointer is shared by all
  // tests of the class and each SetUp overwrites it.
  static TexgenTest *&me() {
    static TexgenTest *t = nullptr;
    return t;
  }
  // Modes for S, T, R, Q; 0 leaves the coordinate off.
  void setup(const GLenum modes[4]) {
    // Coordinates are generated only for units that sample a texture.
    const GLubyte texel[4] = {255, 255, 255, 255};
    _vorn_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    _vorn_Enable(GL_TEXTURE_2D);
    ctx->Transform.DepthClamp = 1;  // the moved-back points lie outside the identity projection's depth range
    static const GLenum coords[4] = {GL_S, GL_T, GL_R, GL_Q};
    static const GLenum caps[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // OpenGL multiplies an eye plane by the inverse of the modelview current at the call. A
    // previous setup leaves its translation loaded, so without this reset the stored planes would
    // differ from the kEyePlane values expected uses.
    load_matrix(&ctx->ModelView, identity);
    for (int c = 0; c < 4; c++) {
      _vorn_TexGenfv(coords[c], GL_OBJECT_PLANE, kObjectPlane[c]);
      _vorn_TexGenfv(coords[c], GL_EYE_PLANE, kEyePlane[c]);  // the modelview is the identity here
      if (modes[c]) {
        _vorn_TexGeni(coords[c], GL_TEXTURE_GEN_MODE, static_cast<GLint>(modes[c]));
        _vorn_Enable(caps[c]);
      } else {
        // The table test calls setup repeatedly on one context, so a coordinate left on by the
        // previous case has to be turned off here.
        _vorn_Disable(caps[c]);
      }
    }
    // Eye space is the object space moved back, so object and eye planes differ.
    const float mv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25f, -0.5f, -2, 1};
    load_matrix(&ctx->ModelView, mv);
    ctx->NewState |= _NEW_TEXTURE | _NEW_MODELVIEW;
    _vorn_validate_derived_state(ctx);
    // A current vertex program would take the place of fixed-function coordinate generation, and
    // the test would then measure the wrong thing.
    ASSERT_EQ(ctx->VertexProgram._Current, nullptr);
  }
  void draw_generated(int texcoord_size) {
    set_array(TNL_ATTRIB_NORMAL, normals, 3);
    // The stride stays 16 whatever the size, so a size of 2 takes the first two floats of each
    // four-float row.
    set_array(TNL_ATTRIB_TEX0, texcoords, texcoord_size, GL_FLOAT, 16);
    _tnl_invalidate_everything(ctx);
    draw_positions(std::vector<Vec4>(pos, pos + kVerts), {prim(GL_POINTS, 0, kVerts)});
  }
  // What mode generates for coordinate c of vertex i.
  double expected(GLenum mode, int c, int i) const {
    const double obj[4] = {pos[i][0], pos[i][1], pos[i][2], 1};
    // The same translation as in setup's second matrix; the two have to be changed together.
    // Vertex 0 at (0, 0.6, -0.3) becomes (0.25, 0.1, -2.3).
    const double eye[4] = {obj[0] + 0.25, obj[1] - 0.5, obj[2] - 2, 1};
    const D3 n = {normals[i][0], normals[i][1], normals[i][2]};
    const double len = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
    const D3 u = {eye[0] / len, eye[1] / len, eye[2] / len};
    const double nu = n[0] * u[0] + n[1] * u[1] + n[2] * u[2];
    // The unit eye vector u is mirrored about the normal: r = u - 2(n.u)n.
    const D3 r = {u[0] - 2 * nu * n[0], u[1] - 2 * nu * n[1], u[2] - 2 * nu * n[2]};
    switch (mode) {
    case GL_OBJECT_LINEAR:
      // The dot product of position and plane: for s of vertex 0, 0 * 1 + 0.6 * 0.5 - 0.3 * 0 +
      // 0.25 = 0.55.
      return obj[0] * kObjectPlane[c][0] + obj[1] * kObjectPlane[c][1] + obj[2] * kObjectPlane[c][2] +
             kObjectPlane[c][3];
    case GL_EYE_LINEAR:
      return eye[0] * kEyePlane[c][0] + eye[1] * kEyePlane[c][1] + eye[2] * kEyePlane[c][2] + kEyePlane[c][3];
    case GL_SPHERE_MAP: {
      // With r = (0.6, 0, 0.8), m = 2 * sqrt(0.36 + 3.24), about 3.795, so s is 0.6 / 3.795 + 0.5,
      // about 0.658.
      const double m = 2 * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1) * (r[2] + 1));
      return r[c] / m + 0.5;
    }
    case GL_NORMAL_MAP: return n[c];
    case GL_REFLECTION_MAP: return r[c];
    default: return texcoords[i][c];  // not generated: the input
    }
  }
  static constexpr int kVerts = 10;
  static constexpr float kObjectPlane[4][4] = {{1, 0.5f, 0, 0.25f}, {0, 1, 2, -1}, {0.3f, 0, 1, 0}, {0, 0, 0.5f, 2}};
  static constexpr float kEyePlane[4][4] = {{0.5f, 0, 1, 0}, {1, 1, 0, 0.5f}, {0, 0.25f, -1, 1}, {2, 0, 0, 1}};
  Vec4 pos[kVerts];
  float normals[kVerts][3];
  float texcoords[kVerts][4];
  std::vector<Vec4> coords;
  uint32_t size = 0;
};

TEST_F(TexgenTest, EveryModeGeneratesItsCoordinates) {
  struct Case {
    const char *name;
    GLenum modes[4];
    int texcoord_size;
    // The larger of the given size and the position of the last generated coordinate: generating r
    // over pairs gives 3, while generating only s over three components leaves 3.
    uint32_t want_size;
  };
  const Case cases[] = {
      {"reflection map, q kept", {GL_REFLECTION_MAP, GL_REFLECTION_MAP, GL_REFLECTION_MAP, 0}, 4, 4},
      {"reflection map from pairs", {GL_REFLECTION_MAP, GL_REFLECTION_MAP, GL_REFLECTION_MAP, 0}, 2, 3},
      {"normal map", {GL_NORMAL_MAP, GL_NORMAL_MAP, GL_NORMAL_MAP, 0}, 4, 4},
      {"sphere map", {GL_SPHERE_MAP, GL_SPHERE_MAP, 0, 0}, 4, 4},
      {"sphere map, pairs", {GL_SPHERE_MAP, GL_SPHERE_MAP, 0, 0}, 2, 2},
      {"sphere map with object r", {GL_SPHERE_MAP, GL_SPHERE_MAP, GL_OBJECT_LINEAR, 0}, 2, 3},
      {"object linear", {GL_OBJECT_LINEAR, GL_OBJECT_LINEAR, GL_OBJECT_LINEAR, GL_OBJECT_LINEAR}, 2, 4},
      {"eye linear", {GL_EYE_LINEAR, GL_EYE_LINEAR, GL_EYE_LINEAR, GL_EYE_LINEAR}, 2, 4},
      {"eye s only", {GL_EYE_LINEAR, 0, 0, 0}, 3, 3},
      {"mixed", {GL_NORMAL_MAP, GL_REFLECTION_MAP, GL_EYE_LINEAR, GL_OBJECT_LINEAR}, 1, 4},
      {"t only from a single component", {0, GL_OBJECT_LINEAR, 0, 0}, 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    setup(c.modes);
    draw_generated(c.texcoord_size);
    ASSERT_EQ(coords.size(), static_cast<size_t>(kVerts));
    EXPECT_EQ(size, c.want_size);
    for (int i = 0; i < kVerts; i++)
      for (uint32_t k = 0; k < c.want_size; k++) {
        if (!c.modes[k] && k >= static_cast<uint32_t>(c.texcoord_size))
          continue;  // neither generated nor given
        const double want = expected(c.modes[k], static_cast<int>(k), i);
        // Sphere maps use the approximate inverse square root.
        const double tol = c.modes[k] == GL_SPHERE_MAP ? 1e-4 : 1e-5;
        // The tolerance is absolute near zero and grows with the value: at 1e-5, a wanted 3 may be
        // off by 4e-5.
        EXPECT_NEAR(coords[i][k], want, tol * (1 + std::fabs(want))) << "vertex " << i << " c" << k;
      }
  }
}

TEST_F(TexgenTest, AnImpossibleModeIsReportedAndTheOthersStillGenerate) {
  const GLenum modes[4] = {GL_OBJECT_LINEAR, GL_OBJECT_LINEAR, GL_OBJECT_LINEAR, GL_OBJECT_LINEAR};
  setup(modes);
  // No entry point accepts a sphere map for q; the state can still hold one.
  ctx->Texture.Unit[0].Gen[3].Mode = GL_SPHERE_MAP;
  // Mode, mode bit and unit flags are changed together, and only after setup, whose calls would
  // make q object linear again. The flag is ORed in so that the bits for the other coordinates
  // stay.
  ctx->Texture.Unit[0].Gen[3]._ModeBit = TEXGEN_SPHERE_MAP;
  ctx->Texture.Unit[0]._GenFlags |= TEXGEN_SPHERE_MAP;
  testing::internal::CaptureStderr();
  draw_generated(4);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Bad Q texgen"), std::string::npos) << err;
  ASSERT_EQ(coords.size(), static_cast<size_t>(kVerts));
  // Only s, t and r are checked; the test makes no demand on the value q ends up with.
  for (int i = 0; i < kVerts; i++)
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(coords[i][k], expected(GL_OBJECT_LINEAR, k, i), 1e-5) << "vertex " << i << " c" << k;
}

TEST_F(TexgenTest, ReflectionOfTheEyeOriginIsZero) {
  const GLenum modes[4] = {GL_REFLECTION_MAP, GL_REFLECTION_MAP, GL_REFLECTION_MAP, 0};
  setup(modes);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Replaces the translation setup left behind, so that points at the object origin also lie at
  // the eye.
  load_matrix(&ctx->ModelView, identity);
  for (Vec4 &p : pos)
    p = {0, 0, 0, 1};
  draw_generated(2);
  ASSERT_EQ(coords.size(), static_cast<size_t>(kVerts));
  // The eye vector has zero length here, so plain normalizing would divide by zero. The exact
  // comparison also fails on a NaN.
  for (int k = 0; k < 3; k++)
    EXPECT_EQ(coords[0][k], 0.0f);
}

}  // namespace
