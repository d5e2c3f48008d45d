// Fixed-function vertex programs from the generator, compiled for a table
// of states on every chip and run on the EU executor against the program
// interpreter, with the state parameters fetched from a lit, transformed
// scene.
#include <functional>

#include "main/ffvertex_prog.h"
#include "main/enable.h"
#include "main/fog.h"
#include "main/light.h"
#include "main/matrix.h"
#include "main/points.h"
#include "main/state.h"
#include "dri_hx40/vs_test_util.h"
#include "program/prog_statevars.h"

namespace vs_test {
namespace {

class VsFixedFunction : public VsTest {
 protected:
  void SetUp() override {
    VsTest::SetUp();
    // A scene whose every parameter is something other than its default.
    _vorn_MatrixMode(GL_PROJECTION);
    _vorn_Frustum(-1, 1, -0.75, 0.75, 1, 20);
    _vorn_MatrixMode(GL_MODELVIEW);
    _vorn_Translatef(0.5f, -0.25f, -6);
    _vorn_Rotatef(30, 1, 2, 3);
    _vorn_MatrixMode(GL_TEXTURE);
    _vorn_Rotatef(45, 0, 0, 1);
    _vorn_MatrixMode(GL_MODELVIEW);
    const float pos0[] = {1, 2, 3, 0}, pos1[] = {-2, 1, 1, 1}, dir1[] = {1, -0.5f, -1, 0};
    const float amb[] = {0.1f, 0.2f, 0.3f, 1}, dif[] = {0.7f, 0.6f, 0.5f, 1}, spec[] = {0.9f, 0.8f, 0.2f, 1};
    _vorn_Lightfv(GL_LIGHT0, GL_POSITION, pos0);
    _vorn_Lightfv(GL_LIGHT0, GL_DIFFUSE, dif);
    _vorn_Lightfv(GL_LIGHT0, GL_SPECULAR, spec);
    _vorn_Lightfv(GL_LIGHT1, GL_POSITION, pos1);
    _vorn_Lightfv(GL_LIGHT1, GL_AMBIENT, amb);
    _vorn_Lightfv(GL_LIGHT1, GL_SPOT_DIRECTION, dir1);
    const float cutoff = 60, exponent = 4, linear = 0.25f;
    _vorn_Lightfv(GL_LIGHT1, GL_SPOT_CUTOFF, &cutoff);
    _vorn_Lightfv(GL_LIGHT1, GL_SPOT_EXPONENT, &exponent);
    _vorn_Lightfv(GL_LIGHT1, GL_LINEAR_ATTENUATION, &linear);
    _vorn_Fogf(GL_FOG_DENSITY, 0.3f);
    const float atten[] = {1, 0.5f, 0.125f};
    _vorn_PointParameterfv(GL_POINT_DISTANCE_ATTENUATION, atten);
    _vorn_Enable(GL_LIGHTING);
    _vorn_Enable(GL_LIGHT0);
    _vorn_Enable(GL_LIGHT1);
    _vorn_validate_derived_state(ctx);
  }
};
INSTANTIATE_TEST_SUITE_P(Chips, VsFixedFunction, ::testing::ValuesIn(brw_test::kBrwChips), brw_test::brw_chip_name);

struct ff_case {
  const char *name;
  std::function<void(ffvp_state_key &)> set;
  bool two_sided = false;
};

void light(ffvp_state_key &k, unsigned i, bool directional, bool spot, bool attenuated) {
  k.unit[i].light_on = 1;
  k.unit[i].light_directional = directional;
  k.unit[i].spot_off = !spot;
  k.unit[i].light_attenuated = attenuated;
}

const ff_case kCases[] = {
    {"unlit colour", [](ffvp_state_key &k) { k.fragment_inputs = 0x2; }},
    {"directional light, no specular",
     [](ffvp_state_key &k) {
       k.fragment_inputs = 0x2;
       k.lighting = k.shininess_zero = 1;
       light(k, 0, true, false, false);
     }},
    {"two lights: spot with attenuation, local viewer, separate specular",
     [](ffvp_state_key &k) {
       k.fragment_inputs = 0x6;
       k.lighting = k.local_viewer = k.separate_specular = 1;
       light(k, 0, true, false, false);
       light(k, 1, false, true, true);
     }},
    {"two-sided lighting with colour material",
     [](ffvp_state_key &k) {
       k.fragment_inputs = 0x2;
       k.lighting = k.two_sided = 1;
       k.color_material_mask = 0x3;
       light(k, 0, true, false, false);
       light(k, 1, false, false, true);
     },
     true},
    {"normalized and rescaled normals",
     [](ffvp_state_key &k) {
       k.fragment_inputs = 0x2;
       k.lighting = k.normalize = k.rescale = 1;
       light(k, 0, true, false, false);
     }},
    {"texture matrix and object/eye-linear generation",
     [](ffvp_state_key &k) {
       k.fragment_inputs = 0x2 | 0x30;
       k.texturing = 1;
       k.unit[0].unit_enabled = k.unit[0].texmat_on = 1;
       k.unit[1].unit_enabled = 1;
       k.unit[1].texgen_on = 0xF;
       k.unit[1].texgen_mode_s = k.unit[1].texgen_mode_t = FFVP_TEXGEN_OBJECT_LINEAR;
       k.unit[1].texgen_mode_r = k.unit[1].texgen_mode_q = FFVP_TEXGEN_EYE_LINEAR;
     }},
    {"sphere, reflection and normal maps",
     [](ffvp_state_key &k) {
       k.fragment_inputs = 0x70;
       k.texturing = 1;
       for (unsigned u = 0; u < 3; u++) {
         k.unit[u].unit_enabled = 1;
         k.unit[u].texgen_on = u == 0 ? 0x3 : 0x7;
       }
       k.unit[0].texgen_mode_s = k.unit[0].texgen_mode_t = FFVP_TEXGEN_SPHERE_MAP;
       k.unit[1].texgen_mode_s = k.unit[1].texgen_mode_t = k.unit[1].texgen_mode_r = FFVP_TEXGEN_REFLECTION_MAP;
       k.unit[2].texgen_mode_s = k.unit[2].texgen_mode_t = k.unit[2].texgen_mode_r = FFVP_TEXGEN_NORMAL_MAP;
     }},
    {"fog from depth and attenuated points",
     [](ffvp_state_key &k) {
       k.fragment_inputs = 0x2 | 0x8;
       k.fog_from_depth = k.point_attenuated = 1;
     }},
};

TEST_P(VsFixedFunction, GeneratedProgramsComputeWhatTheInterpreterDoes) {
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
    ffvp_state_key key;
    std::memset(&key, 0, sizeof key);
    key.varying_inputs = ~0u;
    t.set(key);
    gl_program *prog = ctx->Driver.NewProgram(ctx, GL_VERTEX_PROGRAM_ARB, 0);
    programs_.push_back(prog);
    ASSERT_TRUE(_vorn_build_tnl_program(ctx, &key, prog));
    _vorn_refresh_state_parameters(ctx, prog->Parameters);
    brw_vs_program_key vs_key{};
    vs_key.two_sided_lighting = t.two_sided;
    ASSERT_TRUE(compile(prog, vs_key));
    run(data);
    expect_matches_reference(prog, data, 1e-4f);
  }
}

}  // namespace
}  // namespace vs_test
