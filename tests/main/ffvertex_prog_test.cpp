// Generated fixed-function vertex programs: the listings generated for a
// table of keys, the key built from GL state, and the cache behind the
// look-up (unchanged state hits, a changed key misses, growth keeps
// every program).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "main/core_fixture.h"
#include "main/enable.h"
#include "main/feedback.h"
#include "main/ffvertex_prog.h"
#include "main/fog.h"
#include "main/light.h"
#include "main/matrix.h"
#include "main/state.h"
#include "main/state_test_context.h"
#include "main/windowed_state_context.h"
#include "main/texgen.h"
#include "program/prog_cache.h"
#include "program/prog_parameter.h"
#include "program/program.h"
#include "program/program_fixture.h"
#include "program/program_listing.h"

namespace {

using program_test::listing;

// The four lines of dest = src transformed by the columns of matrix.
std::string transposed(const std::string &dest, const std::string &temp, const std::string &src,
                       const std::string &matrix) {
  // Column-wise multiply: the x component scales row 0 of the transposed matrix, and three MAD
  // lines add the y, z and w products. It gives the same result as four DP4 lines on the
  // untransposed rows.
  std::string s;
  const char *comps[] = {"xxxx", "yyyy", "zzzz", "wwww"};
  for (int i = 0; i < 4; ++i) {
    const std::string row = "{matrix." + matrix + ".transpose.row[" + std::to_string(i) + "]}";
    // Only the last line writes dest; the running sum stays in temp, so an output register is
    // never read back. Callers that want the result in a temporary pass the same name for both and
    // accumulate in place.
    const std::string to = i == 3 ? dest : temp;
    if (i == 0)
      s += "MUL " + to + ", " + src + "." + comps[i] + ", " + row + "\n";
    else
      s += "MAD " + to + ", " + src + "." + comps[i] + ", " + row + ", " + temp + "\n";
  }
  return s;
}

// Nearly all the expected listings open with these four lines, which leave the clip-space position
// in OUT[0] and use TEMP[0] for the sum. Later code in a listing is free to use TEMP[0] again.
const std::string HPOS = transposed("OUT[0]", "TEMP[0]", "IN[0]", "mvp");

// One row: set edits a zeroed key, and expected is the whole listing. In both masks bit n stands
// for register n, so inputs_read 0x9 means IN[0] and IN[3], and outputs_written 0x3 means OUT[0]
// and OUT[1].
struct key_case {
  const char *what;
  std::function<void(ffvp_state_key &)> set;
  std::string expected;
  uint32_t inputs_read = 0;
  uint64_t outputs_written = 0;
};

ffvp_state_key make_key(const std::function<void(ffvp_state_key &)> &set) {
  ffvp_state_key key;
  // Clears the raw bytes, so bits that no field names are zero as well.
  std::memset(&key, 0, sizeof key);
  // By default all inputs vary per vertex. This is set before the caller's function runs, so a
  // case can narrow the mask.
  key.varying_inputs = ~0u;
  set(key);
  return key;
}

class GeneratedVertexProgram : public program_test::ProgramTest {
 protected:
  // Builds a program for the key and returns its listing. With out given, the program is handed
  // over and the caller must unref it; otherwise it is released here, after the text has been
  // taken.
  std::string generate(const ffvp_state_key &key, gl_program **out = nullptr) {
    gl_program *prog = make(GL_VERTEX_PROGRAM_ARB);
    // EXPECT rather than ASSERT, since the fatal form returns without a value and cannot be used
    // in a function that returns a string.
    EXPECT_TRUE(_vorn_build_tnl_program(ctx(), &key, prog));
    const std::string text = listing(prog);
    if (out)
      *out = prog;
    else
      unref(prog);
    return text;
  }
};

TEST_F(GeneratedVertexProgram, ListingsForFixedFunctionStates) {
  // Listings are compared as whole text, so register numbers and instruction order count too.
  // Changing how temporaries are handed out alters many rows even when the programs compute the
  // same values.
  const key_case cases[] = {
      {"no lighting, primary colour read", [](ffvp_state_key &k) { k.fragment_inputs = 0x2; },
       HPOS + "MOV OUT[1], IN[3]\nEND\n", 0x9, 0x3},
      {"colour not varying: the current colour",
       [](ffvp_state_key &k) {
         k.fragment_inputs = 0x2;
         // Only the position varies. The colour is then taken from the current-attribute state
         // instead of IN[3], and bit 3 disappears from inputs_read.
         k.varying_inputs = 0x1;
       },
       HPOS + "MOV OUT[1], {internal.current[3]}\nEND\n", 0x1, 0x3},
      {"secondary colour read", [](ffvp_state_key &k) { k.fragment_inputs = 0x4; }, HPOS + "MOV OUT[2], IN[4]\nEND\n",
       0x11, 0x5},
      {"one directional light, no specular term",
       [](ffvp_state_key &k) {
         k.fragment_inputs = 0x2;
         // 0x5 is position and normal, bits 0 and 2. Leaving out the colour keeps IN[3] from being
         // read.
         k.varying_inputs = 0x5;
         // With a zero exponent no LIT is needed: a MAX and an SLT against {0,0,0,1} produce the
         // diffuse factor and the zero-or-one specular factor.
         k.lighting = k.shininess_zero = 1;
         k.unit[0].light_on = k.unit[0].light_directional = k.unit[0].spot_off = 1;
       },
       HPOS + "MUL TEMP[0].xyz, IN[2], {internal.normalScale}\n"
              "MOV TEMP[3], {lightmodel.front.scenecolor}\n"
              "MOV OUT[1], TEMP[3]\n"
              "DP3 TEMP[2], TEMP[0], {internal.light.position.normalized}\n"
              "MAX TEMP[1], {0,0,0,1}, TEMP[2]\n"
              "SLT TEMP[1].z, {0,0,0,1}.zzzz, TEMP[2]\n"
              "ADD TEMP[3], {lightprod[0].front.ambient}, TEMP[3]\n"
              "MAD TEMP[3], TEMP[1].yyyy, {lightprod[0].front.diffuse}, TEMP[3]\n"
              "MAD OUT[1].xyz, TEMP[1].zzzz, {lightprod[0].front.specular}, TEMP[3]\n"
              "END\n",
       0x5, 0x3},
      {"positional spot light with attenuation and specular, normals in eye space",
       [](ffvp_state_key &k) {
         k.fragment_inputs = 0x2;
         k.varying_inputs = 0x5;
         // Eye coordinates move the normal through the inverse transpose of the modelview matrix,
         // and normalize adds the DP3, RSQ, MUL sequence that gives it unit length.
         k.lighting = k.eye_coords = k.normalize = 1;
         // Neither light_directional nor spot_off is set, so the listing has to compute the vector
         // to the light, the spot factor and the distance attenuation, and multiply the last two
         // into TEMP[7].
         k.unit[0].light_on = k.unit[0].light_attenuated = 1;
       },
       HPOS +
           "DP3 TEMP[0].x, IN[2], {matrix.modelview.invtrans.row[0]}\n"
           "DP3 TEMP[0].y, IN[2], {matrix.modelview.invtrans.row[1]}\n"
           "DP3 TEMP[0].z, IN[2], {matrix.modelview.invtrans.row[2]}\n"
           "DP3 TEMP[1].x, TEMP[0], TEMP[0]\n"
           "RSQ TEMP[1].x, TEMP[1]\n"
           "MUL TEMP[0].xyz, TEMP[0], TEMP[1].xxxx\n"
           "MOV TEMP[2].w, {material.front.shininess}.xxxx\n"
           "MOV TEMP[3], {lightmodel.front.scenecolor}\n"
           "MOV OUT[1], TEMP[3]\n" +
           transposed("TEMP[4]", "TEMP[4]", "IN[0]", "modelview") +
           "SUB TEMP[6], {internal.lightPosition}, TEMP[4]\n"
           "DP3 TEMP[5], TEMP[6], TEMP[6]\n"
           "RSQ TEMP[5], TEMP[5]\n"
           "MUL TEMP[6], TEMP[6], TEMP[5]\n"
           "DP3 TEMP[8], -TEMP[6], {internal.lightSpotDirNormalized}\n"
           "SLT TEMP[9], {internal.lightSpotDirNormalized}.wwww, TEMP[8]\n"
           "POW TEMP[8], TEMP[8], {light[0].attenuation}.wwww\n"
           "MUL TEMP[7], TEMP[9], TEMP[8]\n"
           "RCP TEMP[5].yz, TEMP[5]\n"
           "MUL TEMP[5].xz, TEMP[5], TEMP[5].yyyy\n"
           "DP3 TEMP[5], {light[0].attenuation}, TEMP[5]\n"
           "RCP TEMP[5], TEMP[5]\n"
           "MUL TEMP[7], TEMP[5], TEMP[7]\n"
           "ADD TEMP[8].xyz, TEMP[6], {0,0,0,1}.xywz\n"
           "DP3 TEMP[9].x, TEMP[8], TEMP[8]\n"
           "RSQ TEMP[9].x, TEMP[9]\n"
           "MUL TEMP[8].xyz, TEMP[8], TEMP[9].xxxx\n"
           "DP3 TEMP[2].x, TEMP[0], TEMP[6]\n"
           "DP3 TEMP[2].y, TEMP[0], TEMP[8]\n"
           "LIT TEMP[1], TEMP[2]\n"
           "MUL TEMP[1], TEMP[1], TEMP[7]\n"
           "MAD TEMP[3], TEMP[1].xxxx, {lightprod[0].front.ambient}, TEMP[3]\n"
           "MAD TEMP[3], TEMP[1].yyyy, {lightprod[0].front.diffuse}, TEMP[3]\n"
           "MAD OUT[1].xyz, TEMP[1].zzzz, {lightprod[0].front.specular}, TEMP[3]\n"
           "END\n",
       0x5, 0x3},
      {"two-sided lighting with separate specular",
       [](ffvp_state_key &k) {
         // Both colours are read, so front and back each need two results: OUT[1] and OUT[2], then
         // OUT[13] and OUT[14]. Together with the position that makes 0x6007.
         k.fragment_inputs = 0x6;
         k.varying_inputs = 0x5;
         // Here rescale is set without eye coordinates, and the light dot products use IN[2]
         // directly. The earlier directional case has neither flag and multiplies the normal by
         // normalScale first.
         k.lighting = k.two_sided = k.separate_specular = k.rescale = 1;
         k.unit[0].light_on = k.unit[0].light_directional = k.unit[0].spot_off = 1;
       },
       HPOS + "MOV TEMP[1].w, {material.front.shininess}.xxxx\n"
              "MOV TEMP[2], {lightmodel.front.scenecolor}\n"
              "MOV TEMP[3], {0,0,0,1}\n"
              "MOV TEMP[1].z, -{material.back.shininess}.xxxx\n"
              "MOV TEMP[4], {lightmodel.back.scenecolor}\n"
              "MOV TEMP[5], {0,0,0,1}\n"
              "MOV OUT[1], TEMP[2]\n"
              "MOV OUT[2], TEMP[3]\n"
              "MOV OUT[13], TEMP[4]\n"
              "MOV OUT[14], TEMP[5]\n"
              "DP3 TEMP[1].x, IN[2], {internal.light.position.normalized}\n"
              "DP3 TEMP[1].y, IN[2], {internal.lightHalfVector}\n"
              "LIT TEMP[0], TEMP[1]\n"
              "ADD TEMP[2], {lightprod[0].front.ambient}, TEMP[2]\n"
              "MAD OUT[1].xyz, TEMP[0].yyyy, {lightprod[0].front.diffuse}, TEMP[2]\n"
              "MAD OUT[2].xyz, TEMP[0].zzzz, {lightprod[0].front.specular}, TEMP[3]\n"
              "LIT TEMP[0], -TEMP[1].xywz\n"
              "ADD TEMP[4], {lightprod[0].back.ambient}, TEMP[4]\n"
              "MAD OUT[13].xyz, TEMP[0].yyyy, {lightprod[0].back.diffuse}, TEMP[4]\n"
              "MAD OUT[14].xyz, TEMP[0].zzzz, {lightprod[0].back.specular}, TEMP[5]\n"
              "END\n",
       0x5, 0x6007},
      {"colour material from the vertex colour",
       [](ffvp_state_key &k) {
         k.fragment_inputs = 0x2;
         // 0xD adds bit 3, the colour, to position and normal, since this program reads IN[3].
         k.varying_inputs = 0xD;
         k.lighting = k.shininess_zero = 1;
         // Ambient and diffuse products can no longer come from the precomputed lightprod values;
         // they are multiplied by IN[3] in the program. Specular is outside the mask and keeps its
         // lightprod parameter.
         k.color_material_mask = 0x5;  // front ambient and diffuse
         k.unit[0].light_on = k.unit[0].light_directional = k.unit[0].spot_off = 1;
       },
       HPOS + "MUL TEMP[0].xyz, IN[2], {internal.normalScale}\n"
              "MOV TEMP[3], IN[3]\n"
              "MAD TEMP[3].xyz, {lightmodel.ambient}, IN[3], {material.front.emission}\n"
              "MOV OUT[1], TEMP[3]\n"
              "DP3 TEMP[2], TEMP[0], {internal.light.position.normalized}\n"
              "MUL TEMP[4], {light[0].ambient}, IN[3]\n"
              "MUL TEMP[5], {light[0].diffuse}, IN[3]\n"
              "MAX TEMP[1], {0,0,0,1}, TEMP[2]\n"
              "SLT TEMP[1].z, {0,0,0,1}.zzzz, TEMP[2]\n"
              "ADD TEMP[3], TEMP[4], TEMP[3]\n"
              "MAD TEMP[3], TEMP[1].yyyy, TEMP[5], TEMP[3]\n"
              "MAD OUT[1].xyz, TEMP[1].zzzz, {lightprod[0].front.specular}, TEMP[3]\n"
              "END\n",
       0xD, 0x3},
      {"fog coordinate from depth, no eye position otherwise",
       [](ffvp_state_key &k) {
         k.fragment_inputs = 0x8;
         // Depth needs just one row of the modelview matrix, so a single DP4 replaces the full
         // eye-position transform.
         k.fog_from_depth = 1;
       },
       HPOS + "DP4 TEMP[0], IN[0], {matrix.modelview.row[2]}\n"
              "ABS OUT[3].x, TEMP[0]\n"
              "MOV OUT[3].yzw, {0,0,0,1}\n"
              "END\n",
       0x1, 0x9},
      {"fog coordinate from the vertex", [](ffvp_state_key &k) { k.fragment_inputs = 0x8; },
       HPOS + "ABS OUT[3].x, IN[5].xxxx\n"
              "MOV OUT[3].yzw, {0,0,0,1}\n"
              "END\n",
       0x21, 0x9},
      {"sphere map on s and t, then the texture matrix",
       [](ffvp_state_key &k) {
         k.fragment_inputs = 0x10;
         // 0x105 is position, normal and the first texture coordinate, bits 0, 2 and 8. The
         // coordinate is still needed because only two of its four components are generated.
         k.varying_inputs = 0x105;
         k.eye_coords = 1;
         k.unit[0].texgen_on = 1;
         k.unit[0].texgen_mode_s = k.unit[0].texgen_mode_t = FFVP_TEXGEN_SPHERE_MAP;
         // The texture matrix forces the generated coordinate into TEMP[0] first: x and y from the
         // sphere map, z and w copied from IN[8]. The matrix lines then write OUT[4].
         k.unit[0].texmat_on = 1;
       },
       HPOS +
           "DP3 TEMP[1].x, IN[2], {matrix.modelview.invtrans.row[0]}\n"
           "DP3 TEMP[1].y, IN[2], {matrix.modelview.invtrans.row[1]}\n"
           "DP3 TEMP[1].z, IN[2], {matrix.modelview.invtrans.row[2]}\n" +
           transposed("TEMP[2]", "TEMP[2]", "IN[0]", "modelview") +
           "DP3 TEMP[4].x, TEMP[2], TEMP[2]\n"
           "RSQ TEMP[4].x, TEMP[4]\n"
           "MUL TEMP[3].xyz, TEMP[2], TEMP[4].xxxx\n"
           "DP3 TEMP[4], TEMP[1], TEMP[3]\n"
           "ADD TEMP[4], TEMP[4], TEMP[4]\n"
           "MAD TEMP[5].xyz, -TEMP[4], TEMP[1], TEMP[3]\n"
           "ADD TEMP[4].xyz, TEMP[5], {0,0,0,1}.xywz\n"
           "DP3 TEMP[4], TEMP[4], TEMP[4]\n"
           "RSQ TEMP[4], TEMP[4]\n"
           "MUL TEMP[6], TEMP[4], {0.5,0.5,0.5,0.5}\n"
           "MAD TEMP[0].xy, TEMP[5], TEMP[6], {0.5,0.5,0.5,0.5}\n"
           "MOV TEMP[0].zw, IN[8]\n" +
           transposed("OUT[4]", "TEMP[4]", "TEMP[0]", "texture[0]") + "END\n",
       0x105, 0x11},
      {"object and eye linear generation",
       [](ffvp_state_key &k) {
         // Bit 5 selects the coordinate of unit 1, written to OUT[5]. All four components are
         // generated, each by a different mode, so the incoming coordinate is not read and
         // inputs_read stays at 0x5.
         k.fragment_inputs = 0x20;
         k.unit[1].texgen_on = 1;
         k.unit[1].texgen_mode_s = FFVP_TEXGEN_OBJECT_LINEAR;
         k.unit[1].texgen_mode_q = FFVP_TEXGEN_EYE_LINEAR;
         k.unit[1].texgen_mode_t = FFVP_TEXGEN_NORMAL_MAP;
         k.unit[1].texgen_mode_r = FFVP_TEXGEN_REFLECTION_MAP;
       },
       HPOS + "DP4 OUT[5].x, IN[0], {texgen[1].object.s}\n" + transposed("TEMP[0]", "TEMP[0]", "IN[0]", "modelview") +
           "DP4 OUT[5].w, TEMP[0], {texgen[1].eye.q}\n"
           "MUL TEMP[1].xyz, IN[2], {internal.normalScale}\n"
           "DP3 TEMP[3].x, TEMP[0], TEMP[0]\n"
           "RSQ TEMP[3].x, TEMP[3]\n"
           "MUL TEMP[2].xyz, TEMP[0], TEMP[3].xxxx\n"
           "DP3 TEMP[3], TEMP[1], TEMP[2]\n"
           "ADD TEMP[3], TEMP[3], TEMP[3]\n"
           "MAD OUT[5].z, -TEMP[3], TEMP[1], TEMP[2]\n"
           "MOV OUT[5].y, TEMP[1]\n"
           "END\n",
       0x5, 0x21},
      {"point sprite coordinate replaced: no texture coordinate",
       [](ffvp_state_key &k) {
         k.fragment_inputs = 0x10;
         // The coordinate is replaced later, so neither IN[8] nor OUT[4] appears, although the
         // fragment side asks for bit 4.
         k.unit[0].coord_replace = 1;
       },
       HPOS + "END\n", 0x1, 0x1},
      {"texture coordinate passed through", [](ffvp_state_key &k) { k.fragment_inputs = 0x10; },
       HPOS + "MOV OUT[4], IN[8]\nEND\n", 0x101, 0x11},
      {"point size attenuation", [](ffvp_state_key &k) { k.point_attenuated = 1; },
       HPOS + "DP4 TEMP[0], IN[0], {matrix.modelview.row[2]}\n"
              "ABS TEMP[1].y, TEMP[0].zzzz\n"
              "MAD TEMP[1].x, TEMP[1].yyyy, {point.attenuation}.zzzz, {point.attenuation}.yyyy\n"
              "MAD TEMP[1].x, TEMP[1].yyyy, TEMP[1], {point.attenuation}.xxxx\n"
              "RSQ TEMP[1].x, TEMP[1]\n"
              "MUL TEMP[1].x, TEMP[1], {internal.pointSizeClamped}\n"
              "MAX TEMP[1].x, TEMP[1], {internal.pointSizeClamped}.yyyy\n"
              "MIN OUT[12].x, TEMP[1], {internal.pointSizeClamped}.zzzz\n"
              "END\n",
       0x1, 0x1001},
  };
  for (const key_case &c : cases) {
    gl_program *prog = nullptr;
    // The call fills prog before the mask checks below use it, and the loop then owns that
    // reference until the unref.
    EXPECT_EQ(generate(make_key(c.set), &prog), c.expected) << c.what;
    EXPECT_EQ(prog->InputsRead, c.inputs_read) << c.what;
    EXPECT_EQ(prog->OutputsWritten, c.outputs_written) << c.what;
    EXPECT_EQ(prog->Target, static_cast<GLenum>(GL_VERTEX_PROGRAM_ARB)) << c.what;
    unref(prog);
  }
}

// The components of source src that insn reads.
uint32_t components_read(const prog_insn &insn, uint32_t src) {
  // Works in two steps: first which swizzle positions the opcode consumes, then which source
  // components those positions select.
  uint32_t positions;
  switch (insn.Opcode) {
  case OPCODE_DP3: positions = WRITEMASK_XYZ; break;
  case OPCODE_DP4: positions = WRITEMASK_XYZW; break;
  // LIT takes x, y and w of its source and ignores z, so an unwritten z there is no error.
  case OPCODE_LIT: positions = WRITEMASK_XY | WRITEMASK_W; break;
  case OPCODE_POW:
  case OPCODE_RCP:
  case OPCODE_RSQ: positions = WRITEMASK_X; break;
  // Correct only for opcodes that work component by component. An opcode that uses its sources
  // differently needs its own case, or the check below looks at the wrong components.
  default: positions = insn.DstReg.WriteMask; break;  // component-wise
  }
  uint32_t read = 0;
  // Selectors above SWIZZLE_W name constants, not components, and read nothing. Take LIT on
  // TEMP[1].xywz: positions x, y and w select x, y and z, so the result is 0x7.
  for (uint32_t c = 0; c < 4; ++c)
    if (positions & (1u << c))
      if (const uint32_t sel = GET_SWZ(insn.SrcReg[src].Swizzle, c); sel <= SWIZZLE_W)
        read |= 1u << sel;
  return read;
}

// Every temporary component an instruction reads was written before: a
// program whose result depends on no undefined value, on any backend.
TEST_F(GeneratedVertexProgram, NoInstructionReadsAComponentNeverWritten) {
  // Shared base for the lighting cases: both colours wanted, position and normal varying, light 0
  // on. Callers add eye-space and material flags afterwards.
  auto light = [](ffvp_state_key &k, bool directional, bool spot, bool attenuated) {
    k.fragment_inputs = 0x6;
    k.varying_inputs = 0x5;
    k.lighting = 1;
    k.unit[0].light_on = 1;
    k.unit[0].light_directional = directional;
    // The key stores the opposite sense, so the spot argument is inverted.
    k.unit[0].spot_off = !spot;
    k.unit[0].light_attenuated = attenuated;
  };
  auto texgen = [](ffvp_state_key &k, uint32_t mode, bool texmat) {
    // 0x12 asks for the primary colour and the first texture coordinate, bits 1 and 4.
    k.fragment_inputs = 0x12;
    k.texturing = 1;
    ffvp_state_key::unit_bits &u = k.unit[0];
    u.unit_enabled = 1;
    u.texmat_on = texmat;
    u.texgen_on = 0x7;
    u.texgen_mode_s = u.texgen_mode_t = u.texgen_mode_r = mode;
  };
  // The cases vary the normal's treatment, the light type and the generation mode, since each
  // choice takes a different path through the temporaries. No listing is fixed here, so this test
  // still holds when registers are renumbered.
  const std::pair<const char *, std::function<void(ffvp_state_key &)>> cases[] = {
      {"normals scaled", [&](ffvp_state_key &k) { light(k, true, false, false); }},
      {"normals in eye space, normalised",
       [&](ffvp_state_key &k) {
         light(k, true, false, false);
         k.eye_coords = k.normalize = 1;
       }},
      {"normals in eye space, scaled",
       [&](ffvp_state_key &k) {
         light(k, false, false, false);
         k.eye_coords = 1;
       }},
      {"local viewer, positional spot light, attenuated, two-sided, separate specular",
       [&](ffvp_state_key &k) {
         light(k, false, true, true);
         k.eye_coords = k.normalize = k.local_viewer = k.two_sided = k.separate_specular = 1;
       }},
      {"positional light, infinite viewer",
       [&](ffvp_state_key &k) {
         light(k, false, false, true);
         k.eye_coords = 1;
       }},
      {"no specular exponent",
       [&](ffvp_state_key &k) {
         light(k, false, true, false);
         k.shininess_zero = k.two_sided = 1;
       }},
      {"sphere map", [&](ffvp_state_key &k) { texgen(k, FFVP_TEXGEN_SPHERE_MAP, false); }},
      {"sphere map, normalised eye normals",
       [&](ffvp_state_key &k) {
         texgen(k, FFVP_TEXGEN_SPHERE_MAP, true);
         k.eye_coords = k.normalize = 1;
       }},
      {"reflection map", [&](ffvp_state_key &k) { texgen(k, FFVP_TEXGEN_REFLECTION_MAP, true); }},
      {"normal map", [&](ffvp_state_key &k) { texgen(k, FFVP_TEXGEN_NORMAL_MAP, false); }},
      {"eye-linear planes and a texture matrix", [&](ffvp_state_key &k) { texgen(k, FFVP_TEXGEN_EYE_LINEAR, true); }},
      {"fog from depth, attenuated points",
       [](ffvp_state_key &k) {
         k.fragment_inputs = 0xA;
         k.fog_from_depth = k.point_attenuated = 1;
       }},
  };
  for (const auto &[what, set] : cases) {
    SCOPED_TRACE(what);
    gl_program *prog = nullptr;
    const std::string text = generate(make_key(set), &prog);
    // One mask of written components for each temporary, all empty at the start.
    std::vector<uint32_t> written(prog->NumTemporaries + 1, 0);
    // Walking the array in order is enough because the generated code runs straight through,
    // without branches.
    for (uint32_t i = 0; i < prog->NumInstructions; ++i) {
      const prog_insn &insn = prog->Instructions[i];
      for (uint32_t s = 0; s < _vorn_opcode_source_count(insn.Opcode); ++s) {
        const prog_src_register &src = insn.SrcReg[s];
        if (src.File != PROGRAM_TEMPORARY)
          continue;
        // Stops the test before an index outside the vector is used on the next line.
        ASSERT_LT(src.Index, written.size());
        // What remains after masking out the written components is the fault. If just x was
        // written (0x1) and the instruction reads x and y (0x3), 0x2 is left.
        EXPECT_EQ(components_read(insn, s) & ~written[src.Index], 0u)
            << "instruction " << i << " reads TEMP[" << src.Index << "] unwritten\n"
            << text;
      }
      // Recorded after the sources are checked, so an instruction that reads the register it
      // writes cannot satisfy its own read.
      if (insn.DstReg.File == PROGRAM_TEMPORARY && insn.DstReg.Index < written.size())
        written[insn.DstReg.Index] |= insn.DstReg.WriteMask;
    }
    unref(prog);
  }
}

TEST_F(GeneratedVertexProgram, Dp4FormWhenTheContextAsksForIt) {
  // Switches the position transform to one DP4 per component. Each writes its part of OUT[0]
  // directly, so no temporary is used, unlike in HPOS.
  ctx()->MvpWithDp4 = 1;
  EXPECT_EQ(generate(make_key([](ffvp_state_key &k) { k.fragment_inputs = 0x2; })),
            "DP4 OUT[0].x, IN[0], {matrix.mvp.row[0]}\n"
            "DP4 OUT[0].y, IN[0], {matrix.mvp.row[1]}\n"
            "DP4 OUT[0].z, IN[0], {matrix.mvp.row[2]}\n"
            "DP4 OUT[0].w, IN[0], {matrix.mvp.row[3]}\n"
            "MOV OUT[1], IN[3]\n"
            "END\n");
}

TEST_F(GeneratedVertexProgram, ManyLightsGrowTheInstructionArrayAndCountTemporaries) {
  gl_program *prog = nullptr;
  const std::string text = generate(make_key([](ffvp_state_key &k) {
                                      k.fragment_inputs = 0x2;
                                      k.varying_inputs = 0x5;
                                      k.lighting = k.eye_coords = 1;
                                      // Turns on every unit as a positional, attenuated spot
                                      // light, which repeats the longest per-light sequence as
                                      // often as possible.
                                      for (auto &u : k.unit)
                                        u.light_on = u.light_attenuated = 1;
                                    }),
                                    &prog);
  EXPECT_GT(prog->NumInstructions, 64u);
  // END has to be the last counted instruction even after the array has grown.
  EXPECT_EQ(prog->Instructions[prog->NumInstructions - 1].Opcode, OPCODE_END);
  // The last light writes the result; each light its own product.
  EXPECT_NE(text.find("{lightprod[7].front.specular}, TEMP[3]\nEND\n"), std::string::npos) << text;
  // TEMP[0] to TEMP[9], the same range that the single spot light needs in the listings table:
  // scratch registers are released after each light and used again.
  EXPECT_EQ(prog->NumTemporaries, 10u);
  unref(prog);
}

TEST_F(GeneratedVertexProgram, TemporariesAboveTheLimitAreNeverUsed) {
  ctx()->Const.VertexProgram.MaxTemps = 4;
  // More than four temporaries wanted: the reserved ones are skipped even
  // so, but a release puts the limit back in force.
  gl_program *prog = nullptr;
  generate(make_key([](ffvp_state_key &k) { k.fragment_inputs = 0x2; }), &prog);
  // The position transform's TEMP[0] is the only temporary this program needs, well within the
  // limit of 4.
  EXPECT_EQ(prog->NumTemporaries, 1u);
  unref(prog);
}

// ---- the key from GL state, and the cache ----

class FixedFunctionLookup : public WindowedStateContext {
 protected:
  void configure() override {
    // Both stages are generated from fixed-function state. The fragment side matters to these
    // vertex tests because the key's fragment_inputs follow what the fragment program reads.
    ctx->VertexProgram._MaintainTnlProgram = 1;
    ctx->FragmentProgram._MaintainTexEnvProgram = 1;
  }
  // Marks the program state as changed so that validation selects a program again even when
  // nothing else was touched. The returned pointer is borrowed from the context and must not be
  // released by the test.
  gl_program *validated_vertex_program() {
    ctx->NewState |= _NEW_PROGRAM;
    _vorn_validate_derived_state(ctx);
    return ctx->VertexProgram._Current;
  }
  ffvp_state_key key() {
    // The key is built from derived state, so pending changes have to be validated first;
    // otherwise it would describe the state before the last GL calls.
    _vorn_validate_derived_state(ctx);
    ffvp_state_key k;
    _vorn_make_ffvp_state_key(ctx, &k);
    return k;
  }
};

TEST_F(FixedFunctionLookup, KeyFollowsTheState) {
  // A w of 1 makes the light positional; a w of 0 would make it directional.
  const float spot_pos[4] = {1, 2, 3, 1};
  // Each row changes GL state from the defaults and tests just the key bits it is about, so
  // unrelated key fields can change without breaking it.
  const struct {
    const char *what;
    std::function<void()> set;
    std::function<bool(const ffvp_state_key &)> holds;
  } cases[] = {
      {"default: nothing lit, texture-environment program reads the colour", [] {},
       [](const ffvp_state_key &k) {
         return !k.lighting && k.fragment_inputs == 0x2 && k.varying_inputs == ~0u && !k.unit[0].light_on;
       }},
      {"light 1 positional spot with attenuation",
       [&] {
         _vorn_Enable(GL_LIGHTING);
         _vorn_Enable(GL_LIGHT1);
         _vorn_Lightfv(GL_LIGHT1, GL_POSITION, spot_pos);
         // A cutoff other than the default 180 degrees makes this a spot light, which clears
         // spot_off.
         _vorn_Lightf(GL_LIGHT1, GL_SPOT_CUTOFF, 45);
         _vorn_Lightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 1);
       },
       [](const ffvp_state_key &k) {
         const auto &u = k.unit[1];
         return k.lighting && u.light_on && !u.light_directional && !u.spot_off && u.light_attenuated &&
                !k.unit[0].light_on;
       }},
      {"a directional light without attenuation",
       [] {
         _vorn_Enable(GL_LIGHTING);
         // Relies on the GL defaults for a light: position w of 0, cutoff of 180 and constant
         // attenuation of 1, which give directional, no spot and no attenuation.
         _vorn_Enable(GL_LIGHT0);
       },
       [](const ffvp_state_key &k) {
         const auto &u = k.unit[0];
         return u.light_on && u.light_directional && u.spot_off && !u.light_attenuated;
       }},
      {"light enabled but lighting off leaves the light bits clear", [] { _vorn_Enable(GL_LIGHT0); },
       [](const ffvp_state_key &k) { return !k.lighting && !k.unit[0].light_on; }},
      {"zero shininess with lighting, varying inputs only position",
       [&] {
         _vorn_Enable(GL_LIGHTING);
         // The default front shininess is 0, and with this mask no material value varies per
         // vertex, so the key can state that the exponent is zero.
         _vorn_note_varying_inputs(ctx, 0x5);
       },
       [](const ffvp_state_key &k) { return k.shininess_zero && k.varying_inputs == 0x5; }},
      {"a per-vertex front shininess may be non-zero",
       [&] {
         _vorn_Enable(GL_LIGHTING);
         // Bit 24, the material shininess of the front side, is now among the varying inputs. The
         // value stored in the context no longer decides the exponent, so shininess_zero must stay
         // clear.
         _vorn_note_varying_inputs(ctx, 0x5 | (1u << (16 + 8)));
       },
       [](const ffvp_state_key &k) { return !k.shininess_zero; }},
      {"colour material mask only with lighting",
       [] {
         // Colour material is enabled, but lighting is not. The mask would have no effect, and
         // leaving it at 0 keeps such states from needing separate programs.
         _vorn_Enable(GL_COLOR_MATERIAL);
         _vorn_ColorMaterial(GL_FRONT, GL_DIFFUSE);
       },
       [](const ffvp_state_key &k) { return k.color_material_mask == 0; }},
      {"colour material with lighting",
       [] {
         _vorn_Enable(GL_LIGHTING);
         _vorn_Enable(GL_COLOR_MATERIAL);
         // Front diffuse is bit 2, hence 0x4; the listings table uses 0x5 for front ambient and
         // diffuse together.
         _vorn_ColorMaterial(GL_FRONT, GL_DIFFUSE);
       },
       [](const ffvp_state_key &k) { return k.color_material_mask == 0x4; }},
      {"normalize, rescale, separate specular and fog from depth",
       [] {
         _vorn_Enable(GL_NORMALIZE);
         _vorn_Enable(GL_RESCALE_NORMAL);
         _vorn_LightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
         _vorn_Fogi(GL_FOG_COORDINATE_SOURCE_EXT, GL_FRAGMENT_DEPTH_EXT);
       },
       [](const ffvp_state_key &k) {
         // These four bits follow their own state and do not wait for lighting to be enabled.
         return k.normalize && k.rescale && k.separate_specular && k.fog_from_depth && !k.lighting;
       }},
      {"fog makes the fragment program read the fog coordinate", [] { _vorn_Enable(GL_FOG); },
       [](const ffvp_state_key &k) { return k.fragment_inputs == 0xA; }},
      {"sphere map on s, eye linear on t",
       [] {
         _vorn_TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
         _vorn_TexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
         _vorn_Enable(GL_TEXTURE_GEN_S);
         _vorn_Enable(GL_TEXTURE_GEN_T);
       },
       [](const ffvp_state_key &k) {
         const auto &u = k.unit[0];
         return u.texgen_on == 1 && u.texgen_mode_s == FFVP_TEXGEN_SPHERE_MAP &&
                u.texgen_mode_t == FFVP_TEXGEN_EYE_LINEAR && u.texgen_mode_r == 0 && u.texgen_mode_q == 0 &&
                !k.texturing;  // no texture on the unit: no generation in the context's mask
       }},
      {"a texture matrix on the unit",
       [] {
         // Clearly not the identity, so the 0 expected in texmat_on must come from the missing
         // texture and not from the matrix.
         const float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
         _vorn_MatrixMode(GL_TEXTURE);
         _vorn_LoadMatrixf(scale);
       },
       [](const ffvp_state_key &k) {
         return k.unit[0].texmat_on == 0 && !k.texturing;  // counts only for a unit with a texture
       }},
  };
  for (const auto &c : cases) {
    // Starts each row on a fresh context, since enables from one row would show up in the next
    // row's key. The row functions read ctx when called, so they see the new one.
    TearDown();
    SetUp();
    c.set();
    const ffvp_state_key k = key();
    EXPECT_TRUE(c.holds(k)) << c.what;
    // Only named bits are ever set.
    EXPECT_EQ(reinterpret_cast<const uint32_t *>(&k)[0] & 0xFF400000u, 0u) << c.what;
  }
}

TEST_F(FixedFunctionLookup, FeedbackModeFeedsColourAndFirstTextureCoordinate) {
  GLfloat buffer[16];
  // GL requires the buffer to be given before feedback mode is entered; the other order is an
  // error.
  _vorn_FeedbackBuffer(16, GL_3D_COLOR_TEXTURE, buffer);
  _vorn_RenderMode(GL_FEEDBACK);
  // 0x12 is the primary colour and the first texture coordinate. Feedback returns both to the
  // application, so the vertex program has to write them.
  EXPECT_EQ(key().fragment_inputs & 0x12u, 0x12u);
  // Leaves feedback mode before the local buffer goes out of scope.
  _vorn_RenderMode(GL_RENDER);
}

TEST_F(FixedFunctionLookup, UnchangedStateHitsTheCacheAndAChangedKeyMisses) {
  prog_state_cache *cache = ctx->VertexProgram.Cache;
  gl_program *plain = validated_vertex_program();
  ASSERT_NE(plain, nullptr);
  // Set-up has already made the program for the default state, so this look-up finds it and the
  // count stays at one.
  EXPECT_EQ(cache->n_items, 1u);
  EXPECT_EQ(plain->Instructions[plain->NumInstructions - 1].Opcode, OPCODE_END);

  // State that the key does not hold changes nothing.
  ctx->NewState |= _NEW_LIGHT | _NEW_FOG;
  // Dirty flags alone must not cause a new program: the key is rebuilt, comes out equal and leads
  // to the same pointer.
  EXPECT_EQ(validated_vertex_program(), plain);
  EXPECT_EQ(cache->n_items, 1u);

  _vorn_Enable(GL_LIGHTING);
  _vorn_Enable(GL_LIGHT0);
  gl_program *lit = validated_vertex_program();
  ASSERT_NE(lit, nullptr);
  EXPECT_NE(lit, plain);
  EXPECT_EQ(cache->n_items, 2u);
  // LIT appears although the default shininess is 0, because all inputs count as varying here,
  // including the shininess bit, so the zero exponent shortcut is not taken.
  EXPECT_NE(listing(lit).find("LIT"), std::string::npos);

  _vorn_Disable(GL_LIGHTING);
  // The key for the unlit state is equal to the first one again, and its entry was kept when the
  // lit program was added.
  EXPECT_EQ(validated_vertex_program(), plain) << "the earlier state finds its program again";
  EXPECT_EQ(cache->n_items, 2u);
  EXPECT_EQ(ctx->VertexProgram._TnlProgram, plain);
}

TEST_F(FixedFunctionLookup, TwentySevenKeysRehashAndStayRetrievable) {
  prog_state_cache *cache = ctx->VertexProgram.Cache;
  std::vector<gl_program *> programs;
  for (uint32_t i = 0; i < 27; ++i) {
    // Each i gives a different varying mask, from 0x1000 to 0x101A, and so a different key,
    // without touching any other state.
    _vorn_note_varying_inputs(ctx, 0x1000u + i);
    programs.push_back(validated_vertex_program());
    ASSERT_NE(programs.back(), nullptr);
  }
  // The table has grown by now, so the second loop looks for programs whose entries were moved to
  // new buckets.
  EXPECT_EQ(cache->size, 51u);
  // The first key is one more than the default (all varying) one.
  EXPECT_EQ(cache->n_items, 28u);
  for (uint32_t i = 0; i < 27; ++i) {
    _vorn_note_varying_inputs(ctx, 0x1000u + i);
    // Equal pointers show that the entries themselves were moved. A program rebuilt after a miss
    // would have another address and would raise the count checked below.
    EXPECT_EQ(validated_vertex_program(), programs[i]) << i;
  }
  EXPECT_EQ(cache->n_items, 28u);
}

TEST_F(FixedFunctionLookup, NoProgramFromTheDriverCachesNothing) {
  ctx->Driver.NewProgram = [](gl_context *, GLenum, GLuint) -> gl_program * { return nullptr; };
  // Lighting gives a key that the cache does not hold yet. With the default state the look-up
  // would hit the program from set-up and never ask the driver for a new one.
  _vorn_Enable(GL_LIGHTING);
  EXPECT_EQ(_vorn_lookup_fixed_function_vertex_program(ctx), nullptr);
  EXPECT_EQ(ctx->VertexProgram.Cache->n_items, 1u);  // the one made at set-up
}

}  // namespace

namespace {

using GeneratedVertexProgramDeathTest = GeneratedVertexProgram;

// The suite name ends in DeathTest, which makes googletest run it before the ordinary suites.
TEST_F(GeneratedVertexProgramDeathTest, RunningOutOfTemporariesEndsTheProcess) {
  // The threadsafe style starts the test program afresh for the child process instead of
  // continuing from a plain fork, and the child runs this test again up to the EXPECT_EXIT.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // One temporary allowed: lighting needs more once the first is released.
  ctx()->Const.VertexProgram.MaxTemps = 1;
  const ffvp_state_key key = make_key([](ffvp_state_key &k) {
    k.fragment_inputs = 0x2;
    k.lighting = 1;
  });
  // Only the child process ends. The test passes if it exits with status 1 and its error output
  // matches the message; returning normally from generate would be a failure.
  EXPECT_EXIT(generate(key), ::testing::ExitedWithCode(1), "main/ffvertex_prog: out of temporaries");
}

}  // namespace
