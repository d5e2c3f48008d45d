// Fixed-function vertex programs generated from GL state, compiled on every
// chip and run on the EU executor against the program interpreter; the
// lit cases are also checked against the lighting equation worked out
// here, so that state that never reaches the program cannot pass as black
// on both sides.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

#include "main/arbprogram.h"
#include "main/attrib.h"
#include "main/enable.h"
#include "main/ffvertex_prog.h"
#include "main/framebuffer.h"
#include "main/fog.h"
#include "main/get.h"
#include "main/light.h"
#include "main/matrix.h"
#include "main/points.h"
#include "main/state.h"
#include "main/texgen.h"
#include "main/texstate.h"
#include "dri_hx40/vs_test_util.h"
#include "program/prog_statevars.h"
#include "vbo/vbo.h"

namespace vs_test {
namespace {

using vec3 = std::array<float, 3>;

// The scene's lights and materials, set through GL and used again by the
// lighting equation below. Positions and directions are in object space
// under the modelview in force when they are set.
struct light_desc {
  vec4 position, ambient, diffuse, specular;
  vec3 spot_direction;
  float cutoff, exponent;
  vec3 attenuation;  // constant, linear, quadratic
};
const light_desc kLights[2] = {
    {{1, 2, 3, 0}, {0, 0, 0, 1}, {0.7f, 0.6f, 0.5f, 1}, {0.9f, 0.8f, 0.2f, 1}, {0, 0, -1}, 180, 0, {1, 0, 0}},
    {{-6, 4, 6, 1},
     {0.1f, 0.2f, 0.3f, 1},
     {0.5f, 0.7f, 0.4f, 1},
     {0.3f, 0.5f, 0.6f, 1},
     {0, 0, -1},
     180,
     0,
     {1, 0.1f, 0.01f}},
};
// A spot on light 1 aimed between the two vertices, 14 degrees off its
// axis from each.
const vec3 kSpotDirection = {0.62f, -0.44f, -0.64f};
constexpr float kSpotCutoff = 30, kSpotExponent = 4;

struct material_desc {
  vec4 ambient, diffuse, specular, emission;
  float shininess;
};
constexpr vec4 kModelAmbient = {0.15f, 0.25f, 0.2f, 1};
const material_desc kFront = {
    {0.4f, 0.3f, 0.5f, 1}, {0.6f, 0.5f, 0.7f, 0.75f}, {0.5f, 0.6f, 0.7f, 1}, {0.05f, 0.1f, 0, 1}, 20};
const material_desc kBack = {
    {0.3f, 0.5f, 0.2f, 1}, {0.4f, 0.8f, 0.3f, 0.5f}, {0.6f, 0.3f, 0.5f, 1}, {0, 0.05f, 0.1f, 1}, 8};

// The attributes a draw from arrays feeds (position, normal, both colours,
// fog coordinate, texture coordinates 0-2); every other input, the
// materials among them, comes from current values.
constexpr GLbitfield kArrayInputs = 0x73D;

// The lighting of a case, as the lighting equation needs it.
struct lit_state {
  unsigned lights = 0;  // mask of enabled lights
  bool spot = false;    // light 1 is the spot above
  bool shininess = false;
  bool local_viewer = false, two_sided = false, separate_specular = false, color_material = false;
};

struct lit_colors {
  vec4 primary{}, secondary{};
};

float dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
vec3 normalized(vec3 v) {
  const float l = std::sqrt(dot3(v.data(), v.data()));
  return l > 0 ? vec3{v[0] / l, v[1] / l, v[2] / l} : v;
}

// Column-major 4x4 times a point or direction.
vec4 transform(const float *m, const float *v, float w) {
  vec4 r;
  for (unsigned i = 0; i < 4; i++)
    r[i] = m[i] * v[0] + m[4 + i] * v[1] + m[8 + i] * v[2] + m[12 + i] * w;
  return r;
}

// Normals go through the inverse transpose of the upper 3x3: its cofactors
// over the determinant.
vec3 transform_normal(const float *m, const float *n) {
  auto at = [m](unsigned r, unsigned c) { return m[4 * c + r]; };
  float cof[3][3];
  for (unsigned r = 0; r < 3; r++)
    for (unsigned c = 0; c < 3; c++) {
      const unsigned r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      cof[r][c] = at(r1, c1) * at(r2, c2) - at(r1, c2) * at(r2, c1);
    }
  const float det = at(0, 0) * cof[0][0] + at(0, 1) * cof[0][1] + at(0, 2) * cof[0][2];
  vec3 out;
  for (unsigned r = 0; r < 3; r++)
    out[r] = (cof[r][0] * n[0] + cof[r][1] * n[1] + cof[r][2] * n[2]) / det;
  return out;
}

// One face of one vertex, in eye space: emission + ambient x model ambient
// + for each light attenuation x spot x (ambient + diffuse + specular).
lit_colors light_vertex(const lit_state &s, const float *modelview, const std::array<vec4, 32> &in, bool back) {
  const material_desc &m = back ? kBack : kFront;
  vec4 ambient = m.ambient, diffuse = m.diffuse;
  if (s.color_material)
    ambient = diffuse = in[3];
  const vec4 eye = transform(modelview, in[0].data(), in[0][3]);
  vec3 n = transform_normal(modelview, in[2].data());
  if (back)
    n = {-n[0], -n[1], -n[2]};
  const vec3 to_viewer = normalized({-eye[0], -eye[1], -eye[2]});
  lit_colors c;
  float spec[3] = {};
  for (unsigned k = 0; k < 3; k++)
    c.primary[k] = m.emission[k] + ambient[k] * kModelAmbient[k];
  for (unsigned i = 0; i < 2; i++) {
    if (!(s.lights >> i & 1))
      continue;
    const light_desc &l = kLights[i];
    const vec4 p = transform(modelview, l.position.data(), l.position[3]);
    vec3 vp;
    float att = 1;
    if (p[3] != 0) {
      const vec3 d = {p[0] / p[3] - eye[0], p[1] / p[3] - eye[1], p[2] / p[3] - eye[2]};
      const float dist = std::sqrt(dot3(d.data(), d.data()));
      att = 1 / (l.attenuation[0] + l.attenuation[1] * dist + l.attenuation[2] * dist * dist);
      vp = normalized(d);
    } else {
      vp = normalized({p[0], p[1], p[2]});
    }
    if (i == 1 && s.spot) {
      const vec4 dir = transform(modelview, kSpotDirection.data(), 0);
      const vec3 sd = normalized({dir[0], dir[1], dir[2]});
      const float cosine = -dot3(vp.data(), sd.data());
      att *= cosine >= std::cos(kSpotCutoff * 3.14159265f / 180) ? std::pow(cosine, kSpotExponent) : 0;
    }
    const vec3 h = s.local_viewer ? normalized({vp[0] + to_viewer[0], vp[1] + to_viewer[1], vp[2] + to_viewer[2]})
                                  : normalized({vp[0], vp[1], vp[2] + 1});
    const float n_vp = dot3(n.data(), vp.data());
    const float shine = s.shininess ? m.shininess : 0;
    const float f = n_vp > 0 ? std::pow(std::max(dot3(n.data(), h.data()), 0.0f), shine) : 0;
    for (unsigned k = 0; k < 3; k++) {
      c.primary[k] += att * (ambient[k] * l.ambient[k] + std::max(n_vp, 0.0f) * diffuse[k] * l.diffuse[k]);
      spec[k] += att * f * m.specular[k] * l.specular[k];
    }
  }
  for (unsigned k = 0; k < 3; k++) {
    if (s.separate_specular)
      c.secondary[k] = spec[k];
    else
      c.primary[k] += spec[k];
  }
  c.primary[3] = diffuse[3];
  return c;
}

class VsFixedFunction : public VsTest {
 protected:
  void SetUp() override {
    VsTest::SetUp();
    // A window to draw into: what the fragment stage writes, and so reads,
    // follows its draw buffers.
    window_ = _vorn_create_framebuffer(&ctx->Visual);
    window_->Width = window_->Height = 64;
    ASSERT_TRUE(_vorn_set_current_context(ctx, window_, window_));
    // A scene whose every parameter is something other than its default.
    _vorn_MatrixMode(GL_PROJECTION);
    _vorn_Frustum(-1, 1, -0.75, 0.75, 1, 20);
    _vorn_MatrixMode(GL_MODELVIEW);
    _vorn_Translatef(0.5f, -0.25f, -6);
    _vorn_Rotatef(30, 1, 2, 3);
    _vorn_MatrixMode(GL_TEXTURE);
    _vorn_Rotatef(45, 0, 0, 1);
    _vorn_MatrixMode(GL_MODELVIEW);
    for (unsigned i = 0; i < 2; i++) {
      const light_desc &l = kLights[i];
      const GLenum light = GL_LIGHT0 + i;
      _vorn_Lightfv(light, GL_POSITION, l.position.data());
      _vorn_Lightfv(light, GL_AMBIENT, l.ambient.data());
      _vorn_Lightfv(light, GL_DIFFUSE, l.diffuse.data());
      _vorn_Lightfv(light, GL_SPECULAR, l.specular.data());
      _vorn_Lightf(light, GL_CONSTANT_ATTENUATION, l.attenuation[0]);
      _vorn_Lightf(light, GL_LINEAR_ATTENUATION, l.attenuation[1]);
      _vorn_Lightf(light, GL_QUADRATIC_ATTENUATION, l.attenuation[2]);
    }
    _vorn_Lightfv(GL_LIGHT1, GL_SPOT_DIRECTION, kSpotDirection.data());
    _vorn_LightModelfv(GL_LIGHT_MODEL_AMBIENT, kModelAmbient.data());
    for (const auto &[face, m] : {std::pair{GL_FRONT, kFront}, std::pair{GL_BACK, kBack}}) {
      vbo_Materialfv(face, GL_AMBIENT, m.ambient.data());
      vbo_Materialfv(face, GL_DIFFUSE, m.diffuse.data());
      vbo_Materialfv(face, GL_SPECULAR, m.specular.data());
      vbo_Materialfv(face, GL_EMISSION, m.emission.data());
    }
    _vorn_Fogf(GL_FOG_DENSITY, 0.3f);
  }
  void TearDown() override {
    VsTest::TearDown();
    _vorn_reference_framebuffer(&window_, nullptr);
  }

  // The vertex program a draw from arrays would run: pending current values
  // flushed, the varying inputs noted and the derived state validated, which
  // chooses the program; its parameters fetched as the constant upload does.
  gl_program *draw_program() {
    if ((ctx->Driver.ExecFlushFlags & FLUSH_UPDATE_CURRENT) && ctx->Driver.FlushPendingVertices)
      ctx->Driver.FlushPendingVertices(ctx, FLUSH_UPDATE_CURRENT);
    _vorn_note_varying_inputs(ctx, kArrayInputs);
    _vorn_validate_derived_state(ctx);
    gl_program *prog = ctx->VertexProgram._Current;
    EXPECT_EQ(prog, ctx->VertexProgram._TnlProgram);
    if (prog)
      _vorn_refresh_state_parameters(ctx, prog->Parameters);
    return prog;
  }
  // The lit results in the VUE against the lighting equation, per vertex and
  // face, clamped to [0, 1] as vertex colours are.
  void expect_lighting(const lit_state &s, const std::array<std::array<vec4, 32>, 2> &data) {
    float modelview[16];
    _vorn_GetFloatv(GL_MODELVIEW_MATRIX, modelview);
    const std::vector<int> slots =
        vue_slots(gen(), c->key.user_clip_planes, c->prog_data.outputs_written, c->key.two_sided_lighting);
    struct face_slots {
      bool back;
      unsigned primary, secondary;
    };
    const face_slots faces[] = {{false, 1, 2}, {true, 13, 14}};
    for (unsigned v = 0; v < 2; v++) {
      SCOPED_TRACE(v);
      const auto vue = m->vue(v);
      for (const face_slots &f : faces) {
        if (f.back && !s.two_sided)
          continue;
        SCOPED_TRACE(f.back ? "back" : "front");
        const lit_colors want = light_vertex(s, modelview, data[v], f.back);
        // Nothing here is black: the scene colour alone is not.
        EXPECT_GT(want.primary[0] + want.primary[1] + want.primary[2], 0.1f);
        ASSERT_GE(slots[f.primary], 0);
        for (unsigned k = 0; k < 4; k++)
          EXPECT_NEAR(vue[slots[f.primary]][k], std::clamp(want.primary[k], 0.0f, 1.0f), 2e-3f) << "primary " << k;
        if (!s.separate_specular)
          continue;
        ASSERT_GE(slots[f.secondary], 0);
        for (unsigned k = 0; k < 3; k++)
          EXPECT_NEAR(vue[slots[f.secondary]][k], std::clamp(want.secondary[k], 0.0f, 1.0f), 2e-3f)
              << "secondary " << k;
      }
    }
  }

  gl_framebuffer_record *window_ = nullptr;
};
INSTANTIATE_TEST_SUITE_P(Chips, VsFixedFunction, ::testing::ValuesIn(brw_test::kBrwChips), brw_test::brw_chip_name);

// A fragment program that reads the first three texture coordinates, so
// that the vertex stage writes them.
void read_texture_coordinates() {
  constexpr std::string_view text =
      "!!ARBfp1.0\nTEMP t;\nADD t, fragment.texcoord[0], fragment.texcoord[1];\n"
      "ADD t, t, fragment.texcoord[2];\nMUL result.color, t, fragment.color;\nEND\n";
  _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 1);
  _vorn_ProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.data());
  _vorn_Enable(GL_FRAGMENT_PROGRAM_ARB);
}

void texgen(GLenum unit, std::initializer_list<GLenum> coords, GLenum mode) {
  static constexpr GLenum kEnables[] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
  _vorn_ActiveTexture(unit);
  for (GLenum c : coords) {
    _vorn_TexGeni(c, GL_TEXTURE_GEN_MODE, GLint(mode));
    _vorn_Enable(kEnables[c - GL_S]);
  }
  _vorn_ActiveTexture(GL_TEXTURE0);
}

// Lighting on with the lights of s, and the state s names.
void light_up(const lit_state &s) {
  _vorn_Enable(GL_LIGHTING);
  for (unsigned i = 0; i < 2; i++)
    if (s.lights >> i & 1)
      _vorn_Enable(GL_LIGHT0 + i);
  if (s.spot) {
    _vorn_Lightf(GL_LIGHT1, GL_SPOT_CUTOFF, kSpotCutoff);
    _vorn_Lightf(GL_LIGHT1, GL_SPOT_EXPONENT, kSpotExponent);
  }
  if (s.shininess) {
    vbo_Materialfv(GL_FRONT, GL_SHININESS, &kFront.shininess);
    vbo_Materialfv(GL_BACK, GL_SHININESS, &kBack.shininess);
  }
  _vorn_LightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, s.local_viewer);
  _vorn_LightModeli(GL_LIGHT_MODEL_TWO_SIDE, s.two_sided);
  if (s.separate_specular)
    _vorn_LightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  if (s.color_material) {
    _vorn_ColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    _vorn_Enable(GL_COLOR_MATERIAL);
  }
}

struct ff_case {
  const char *name;
  std::function<void()> set;                              // further GL state
  std::function<bool(const ffvp_state_key &)> generates;  // the program variant the state must give
  const lit_state *lit = nullptr;                         // checked against the lighting equation
};

const lit_state kDirectional = {.lights = 1};
const lit_state kSpotAndLocalViewer = {
    .lights = 3, .spot = true, .shininess = true, .local_viewer = true, .separate_specular = true};
const lit_state kTwoSided = {.lights = 3, .shininess = true, .two_sided = true, .color_material = true};
const lit_state kTwoSidedSeparate = {.lights = 3, .shininess = true, .two_sided = true, .separate_specular = true};

const ff_case kCases[] = {
    {"unlit colour", [] {}, [](const ffvp_state_key &k) { return !k.lighting && (k.fragment_inputs & 0x2); }},
    {"directional light, no specular", [] { light_up(kDirectional); },
     [](const ffvp_state_key &k) { return k.lighting && k.shininess_zero && k.unit[0].light_directional; },
     &kDirectional},
    {"two lights: spot with attenuation, local viewer, separate specular", [] { light_up(kSpotAndLocalViewer); },
     [](const ffvp_state_key &k) {
       return !k.shininess_zero && k.local_viewer && k.separate_specular && (k.fragment_inputs & 0x4) &&
              !k.unit[1].spot_off && k.unit[1].light_attenuated;
     },
     &kSpotAndLocalViewer},
    {"two-sided lighting with colour material", [] { light_up(kTwoSided); },
     [](const ffvp_state_key &k) { return k.two_sided && !k.shininess_zero && k.color_material_mask == 0xF; },
     &kTwoSided},
    {"two-sided lighting with separate specular", [] { light_up(kTwoSidedSeparate); },
     [](const ffvp_state_key &k) { return k.two_sided && k.separate_specular && (k.fragment_inputs & 0x4); },
     &kTwoSidedSeparate},
    {"normalized and rescaled normals",
     [] {
       light_up(kDirectional);
       _vorn_Enable(GL_NORMALIZE);
       _vorn_Enable(GL_RESCALE_NORMAL);
     },
     [](const ffvp_state_key &k) { return k.lighting && k.normalize && k.rescale; }, &kDirectional},
    {"texture matrix and object/eye-linear generation",
     [] {
       read_texture_coordinates();
       texgen(GL_TEXTURE1, {GL_S, GL_T}, GL_OBJECT_LINEAR);
       texgen(GL_TEXTURE1, {GL_R, GL_Q}, GL_EYE_LINEAR);
     },
     [](const ffvp_state_key &k) {
       return k.unit[0].texmat_on && k.unit[1].texgen_mode_s == FFVP_TEXGEN_OBJECT_LINEAR &&
              k.unit[1].texgen_mode_q == FFVP_TEXGEN_EYE_LINEAR && (k.fragment_inputs & 0x70) == 0x70;
     }},
    {"sphere, reflection and normal maps",
     [] {
       read_texture_coordinates();
       texgen(GL_TEXTURE0, {GL_S, GL_T}, GL_SPHERE_MAP);
       texgen(GL_TEXTURE1, {GL_S, GL_T, GL_R}, GL_REFLECTION_MAP);
       texgen(GL_TEXTURE2, {GL_S, GL_T, GL_R}, GL_NORMAL_MAP);
     },
     [](const ffvp_state_key &k) {
       return k.unit[0].texgen_mode_t == FFVP_TEXGEN_SPHERE_MAP &&
              k.unit[1].texgen_mode_r == FFVP_TEXGEN_REFLECTION_MAP &&
              k.unit[2].texgen_mode_s == FFVP_TEXGEN_NORMAL_MAP;
     }},
    {"fog from depth and attenuated points",
     [] {
       _vorn_Enable(GL_FOG);
       _vorn_Fogi(GL_FOG_COORDINATE_SOURCE_EXT, GL_FRAGMENT_DEPTH_EXT);
       const float atten[] = {1, 0.5f, 0.125f};
       _vorn_PointParameterfv(GL_POINT_DISTANCE_ATTENUATION, atten);
     },
     [](const ffvp_state_key &k) { return k.fog_from_depth && k.point_attenuated && (k.fragment_inputs & 0x8); }},
};

TEST_P(VsFixedFunction, GeneratedProgramsComputeWhatTheInterpreterAndTheLightingEquationDo) {
  const auto data = inputs({{0.5f, -1, 2, 1},
                            {0.2f, 0.4f, 0.6f, 0.8f},
                            {0, 0.6f, 0.8f, 0},
                            {0.9f, 0.1f, 0.4f, 1},
                            {0.3f, 0.3f, 0.9f, 1},
                            {2.5f, 0, 0, 1},
                            {},
                            {},
                            {0.25f, 0.75f, 0, 1},
                            {0.5f, 0.5f, 0.5f, 1},
                            {1, 0, 0, 1}},
                           {{-2, 1.5f, -0.5f, 1},
                            {0.7f, 0.1f, 0.3f, 1},
                            {0.6f, 0, -0.8f, 0},
                            {0.2f, 0.8f, 0.6f, 0.5f},
                            {0.1f, 0, 0.2f, 1},
                            {-1, 0, 0, 1},
                            {},
                            {},
                            {1, 0, 0.5f, 1},
                            {0, 1, 0, 1},
                            {0.3f, 0.6f, 0.9f, 1}});
  for (const ff_case &t : kCases) {
    SCOPED_TRACE(t.name);
    _vorn_PushAttrib(GL_ALL_ATTRIB_BITS);
    t.set();
    gl_program *prog = draw_program();
    ASSERT_NE(prog, nullptr);
    ffvp_state_key key;
    _vorn_make_ffvp_state_key(ctx, &key);
    EXPECT_TRUE(t.generates(key));
    brw_vs_program_key vs_key;
    brw_vs_build_key(brw, prog, &vs_key);
    ASSERT_TRUE(compile(prog, vs_key));
    run(data);
    expect_matches_reference(prog, data, 1e-4f);
    if (t.lit)
      expect_lighting(*t.lit, data);
    _vorn_Disable(GL_FRAGMENT_PROGRAM_ARB);
    _vorn_PopAttrib();
  }
}

}  // namespace
}  // namespace vs_test
