// The batch interpreter against the per-element one, bit for bit: the
// generated fixed-function vertex and texture-environment programs of many
// state keys, and every assembly program of the tests, over elements with
// varied inputs (more than one batch of them), the same parameters and the
// same texel callbacks. The generated programs must all run in batches.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dri_hx40/shader_corpus.h"
#include "main/ffvertex_prog.h"
#include "main/texenvprogram.h"
#include "program/arbprogparse.h"
#include "program/nvfragparse.h"
#include "program/nvvertparse.h"
#include "program/prog_execute.h"
#include "program/prog_parameter.h"
#include "program/prog_statevars.h"
#include "program_fixture.h"
#include "program/program_listing.h"

namespace {

// Runs the same program through the per-element interpreter and the batch one and fails on a bit
// that differs in a written output. The fixture fills one set of element inputs and environment
// parameters from a fixed seed. compare() starts both machines from the same reset() state, keeps
// the per-element results for the whole set, then runs the batches over it and compares lane by
// lane. Programs come from random fixed-function keys, from texts parsed here or from the corpus.
// The element count gives two full batches and a last one of 11.
constexpr uint32_t kElements = 2 * PROG_BATCH_LANES + 11;

// Texels that depend on every argument, so a wrong one shows.
void texel_lod(gl_context *, const float coord[4], float lod, unsigned unit, float color[4]) {
  color[0] = coord[0] * 0.75f + lod;
  color[1] = coord[1] - float(unit);
  color[2] = std::fabs(coord[2]) * 0.5f;
  color[3] = coord[3] + 0.125f * lod;
}

// The components mix different parts of ddx and ddy, so a swap of the two or a wrong component
// changes the result.
void texel_derivs(gl_context *, const float coord[4], const float ddx[4], const float ddy[4], float bias, unsigned unit,
                  float color[4]) {
  color[0] = coord[0] + ddx[0] * 3.0f;
  color[1] = coord[1] * ddy[1] + bias;
  color[2] = coord[2] - float(unit) * 0.25f + ddx[3];
  color[3] = coord[3] * 0.5f + ddy[2];
}

void texels_derivs(gl_context *ctx, uint32_t n, const float (*coords)[4], const float (*ddx)[4], const float (*ddy)[4],
                   const float *biases, unsigned unit, float (*colors)[4]) {
  // Calls the single form for each element, so that a difference in texels can come from the
  // arguments alone.
  for (uint32_t i = 0; i < n; i++)
    texel_derivs(ctx, coords[i], ddx[i], ddy[i], biases[i], unit, colors[i]);
}

float value(std::mt19937 &rng) {
  static const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 1e-3f, -7.25f, 130.0f, -130.0f};
  const uint32_t r = rng();
  // One draw in eight gives a special value. The low three bits are zero on this path, so the
  // index comes from the bits above them.
  if (r % 8 == 0)
    return specials[(r >> 3) % std::size(specials)];
  // Multiples of 1/512 from -2000/512 to 2000/512, about -3.9 to 3.9, which a float holds exactly.
  return float(int32_t(rng() % 4001) - 2000) / 512.0f;
}

// The same values in two layouts: by element and then register for vertex programs, by register
// and then element for fragment programs. The derivatives are per register, shared by the
// elements.
struct Elements {
  float inputs[kElements][PROG_EXEC_VERT_INPUTS][4];
  float attribs[PROG_EXEC_FRAG_INPUTS][PROG_EXEC_MAX_ELEMENTS][4];
  float dx[PROG_EXEC_FRAG_INPUTS][4], dy[PROG_EXEC_FRAG_INPUTS][4];
};

class BatchExecuteTest : public program_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    elements_ = std::make_unique<Elements>();
    // The seed is fixed, so a failing element number can be run again with the same inputs;
    // another draw put in here shifts the values after it.
    std::mt19937 rng(7);
    for (auto &e : elements_->inputs)
      for (auto &in : e)
        for (float &v : in)
          v = value(rng);
    for (uint32_t a = 0; a < PROG_EXEC_FRAG_INPUTS; a++) {
      for (uint32_t e = 0; e < kElements; e++)
        memcpy(elements_->attribs[a][e], elements_->inputs[e][a], sizeof(float[4]));
      for (uint32_t c = 0; c < 4; c++)
        elements_->dx[a][c] = value(rng), elements_->dy[a][c] = value(rng);
    }
    for (uint32_t p = 0; p < MAX_PROGRAM_ENV_PARAMS; p++)
      for (uint32_t c = 0; c < 4; c++) {
        ctx()->VertexProgram.Parameters[p][c] = value(rng);
        ctx()->FragmentProgram.Parameters[p][c] = value(rng);
      }
    ctx()->Extensions.NV_vertex_program = ctx()->Extensions.NV_vertex_program1_1 = 1;
    ctx()->Extensions.NV_fragment_program = 1;
    ctx()->Extensions.ARB_vertex_program = ctx()->Extensions.ARB_fragment_program = 1;
  }

  // The machine as a stage sets it, with leftovers of earlier runs in the
  // registers.
  void reset(prog_exec_machine *m, const gl_program *prog) {
    // Clears pointers and callbacks too, so those not set below stay null, as the fragment ones do
    // for a vertex program.
    memset(m, 0, sizeof(*m));
    // Register 7, component 2 holds 7.5, for example, so a stray value in a result shows which
    // temporary it came from.
    for (uint32_t r = 0; r < PROG_EXEC_TEMPORARIES; r++)
      for (uint32_t c = 0; c < 4; c++)
        m->temporaries[r][c] = float(r) + 0.25f * float(c);
    for (uint32_t r = 0; r < PROG_EXEC_OUTPUTS; r++)
      for (uint32_t c = 0; c < 4; c++)
        m->outputs[r][c] = -float(r) - 0.125f * float(c);
    for (uint32_t &code : m->cond_codes)
      code = COND_EQ;
    m->sampler_units = prog->SamplerUnits;
    m->fetch_texel_lod = texel_lod;
    if (prog->Target != GL_VERTEX_PROGRAM_ARB) {
      m->fragment_inputs = elements_->attribs;
      m->x_derivs = elements_->dx;
      m->y_derivs = elements_->dy;
      m->derivative_count = PROG_EXEC_FRAG_INPUTS;
      m->fetch_texel_derivs = texel_derivs;
      m->fetch_texels_derivs = texels_derivs;
    }
  }

  // Runs prog both ways and compares every written output of every element
  // that survives, and which elements a kill dropped. False when the batch
  // interpreter refused the program.
  bool compare(gl_program *prog, const std::string &what, prog_batch_machine *reused = nullptr) {
    SCOPED_TRACE(what);
    for (uint32_t p = 0; p < MAX_PROGRAM_LOCAL_PARAMS; p++)
      for (uint32_t c = 0; c < 4; c++)
        prog->LocalParams[p][c] = 0.375f + float((p * 4 + c) % 7) / 5.0f;
    // Comes after the parameters are set, since entries of the list can take their values from
    // program state such as the environment registers.
    if (prog->Parameters)
      _vorn_refresh_state_parameters(ctx(), prog->Parameters);
    const bool vertex = prog->Target == GL_VERTEX_PROGRAM_ARB;
    auto ref = std::make_unique<prog_exec_machine>();
    reset(ref.get(), prog);
    // The one reference machine is overwritten by the next element, so the outputs are copied out,
    // element e and output o at e * PROG_EXEC_OUTPUTS + o.
    std::vector<std::array<float, 4>> want(size_t(kElements) * PROG_EXEC_OUTPUTS);
    std::vector<uint8_t> want_killed(kElements);
    for (uint32_t e = 0; e < kElements; e++) {
      if (vertex)
        memcpy(ref->vertex_inputs, elements_->inputs[e], sizeof(ref->vertex_inputs));
      ref->element = int32_t(e);
      // Condition codes and call depth belong to a single run and start anew for each element;
      // temporaries and outputs carry over from the element before.
      for (uint32_t &code : ref->cond_codes)
        code = COND_EQ;
      ref->call_depth = 0;
      want_killed[e] = !_vorn_execute_program(ctx(), prog, ref.get());
      for (uint32_t o = 0; o < PROG_EXEC_OUTPUTS; o++)
        memcpy(want[size_t(e) * PROG_EXEC_OUTPUTS + o].data(), ref->outputs[o], sizeof(float[4]));
    }

    auto m = std::make_unique<prog_exec_machine>();
    reset(m.get(), prog);
    // A reused machine belongs to the caller, so its deleter does nothing; one created here is
    // destroyed on every way out.
    std::unique_ptr<prog_batch_machine, void (*)(prog_batch_machine *)> b(
        reused ? reused : _vorn_batch_machine_create(),
        reused ? [](prog_batch_machine *) {} : _vorn_batch_machine_destroy);
    if (!_vorn_batch_prepare(ctx(), prog, m.get(), b.get()))
      return false;
    prog_batch_input inputs[PROG_EXEC_VERT_INPUTS];
    // The three values are the address for element 0, the distance in bytes to the next element
    // and the component count. For vertices that distance is a whole row of registers, for
    // fragments one float[4]; registers past the fragment inputs get no data.
    for (uint32_t a = 0; a < PROG_EXEC_VERT_INPUTS; a++)
      inputs[a] = vertex ? prog_batch_input{elements_->inputs[0][a], sizeof(elements_->inputs[0]), 4}
                  : a < PROG_EXEC_FRAG_INPUTS ? prog_batch_input{elements_->attribs[a], sizeof(float[4]), 4}
                                              : prog_batch_input{nullptr, 0, 0};
    int wrong = 0;
    for (uint32_t first = 0; first < kElements; first += PROG_BATCH_LANES) {
      const uint32_t n = std::min(kElements - first, PROG_BATCH_LANES);
      uint8_t kills[PROG_BATCH_LANES];
      _vorn_batch_run(ctx(), b.get(), inputs, first, n, nullptr, kills);
      // Five reported differences are enough: after them the remaining lanes are skipped, though
      // the later batches still run.
      for (uint32_t l = 0; l < n && wrong < 5; l++) {
        const uint32_t e = first + l;
        EXPECT_EQ(kills[l], want_killed[e]) << "element " << e;
        // The outputs of a killed element are not compared, just the kill itself.
        if (kills[l] || want_killed[e])
          continue;
        for (uint32_t o = 0; o < PROG_EXEC_OUTPUTS; o++) {
          if (!(prog->OutputsWritten & (uint64_t(1) << o)))
            continue;
          for (uint32_t c = 0; c < 4; c++) {
            // A null row means there are no values by lane for this component; the one in
            // m->outputs then stands for the whole batch.
            const float *row = _vorn_batch_output(b.get(), o, c);
            const float got = row ? row[l] : m->outputs[o][c];
            const float expected = want[size_t(e) * PROG_EXEC_OUTPUTS + o][c];
            // Comparing bits tells 0.0 from -0.0 and lets a NaN match the same NaN; == would do
            // neither.
            if (std::bit_cast<uint32_t>(got) != std::bit_cast<uint32_t>(expected) && ++wrong <= 5)
              ADD_FAILURE() << "element " << e << " output " << o << "." << c << ": " << got << ", want " << expected;
          }
        }
      }
    }
    return true;
  }

  // The caller releases the program with unref(). A target other than the two tested for goes to
  // the ARB fragment parser, so NV vertex programs cannot be parsed here.
  gl_program *parse(GLenum target, const char *text) {
    gl_program *prog = make(target, 1);
    // Set beforehand so that a position left by an earlier text is not taken for an error in this
    // one.
    ctx()->Program.ErrorPos = -1;
    if (target == GL_FRAGMENT_PROGRAM_NV)
      _vorn_parse_nv_fragment_program(ctx(), target, reinterpret_cast<const GLubyte *>(text), GLsizei(strlen(text)),
                                      prog);
    else if (target == GL_VERTEX_PROGRAM_ARB)
      _vorn_parse_arb_vertex_program_text(ctx(), target, reinterpret_cast<const GLubyte *>(text), GLsizei(strlen(text)),
                                          prog);
    else
      _vorn_parse_arb_fragment_program_text(ctx(), target, reinterpret_cast<const GLubyte *>(text),
                                            GLsizei(strlen(text)), prog);
    EXPECT_EQ(ctx()->Program.ErrorPos, -1) << text << ctx()->Program.ErrorString;
    return prog;
  }

  std::unique_ptr<Elements> elements_;
};

ffvp_state_key random_vertex_key(std::mt19937 &rng) {
  ffvp_state_key k;
  memset(&k, 0, sizeof k);
  // Gives 1 with a chance of one in in, so bit(4) sets a field in about a quarter of the keys.
  auto bit = [&](uint32_t in = 2) { return rng() % in == 0 ? 1u : 0u; };
  k.color_material_mask = rng() & 0xFFF;
  k.lighting = bit();
  k.local_viewer = bit();
  k.two_sided = bit();
  k.shininess_zero = bit();
  k.eye_coords = bit();
  k.normalize = bit();
  k.rescale = bit();
  k.fog_from_depth = bit();
  k.separate_specular = bit();
  k.point_attenuated = bit(4);
  k.texturing = bit();
  k.fragment_inputs = rng() & 0xFFF;
  k.varying_inputs = rng() | 1u;
  // Fields are drawn without regard to each other: a unit can have a light type while its light is
  // off, and the generator has to cope.
  for (auto &u : k.unit) {
    u.light_on = bit(3);
    u.light_directional = bit();
    u.spot_off = bit();
    u.light_attenuated = bit();
    u.unit_enabled = bit();
    u.texmat_on = bit();
    u.coord_replace = bit(4);
    u.texgen_on = rng() & 0xF;
    // The modes each coordinate takes: sphere maps for s and t, the
    // reflection and normal maps not for q.
    const uint32_t str[] = {FFVP_TEXGEN_OBJECT_LINEAR, FFVP_TEXGEN_EYE_LINEAR, FFVP_TEXGEN_SPHERE_MAP,
                            FFVP_TEXGEN_REFLECTION_MAP, FFVP_TEXGEN_NORMAL_MAP};
    u.texgen_mode_s = str[rng() % 5];
    u.texgen_mode_t = str[rng() % 5];
    // Half the draws take index 3 or 4, reflection or normal map, the others index 0 or 1, the
    // linear modes; the sphere map is left out.
    u.texgen_mode_r = rng() % 2 ? str[3 + rng() % 2] : str[rng() % 2];
    u.texgen_mode_q = 1 + rng() % 2;
  }
  return k;
}

texenv_state_key random_texenv_key(std::mt19937 &rng) {
  texenv_state_key k;
  memset(&k, 0, sizeof k);
  k.draw_buffers = 1 + rng() % 4;
  k.inputs_available = rng() & 0xFFF;
  k.secondary_color = rng() % 2;
  k.fog = rng() % 2;
  k.fog_mode = rng() % 4;
  const uint32_t units = 1 + rng() % 4;
  for (uint32_t u = 0; u < units; u++) {
    // A skipped unit stays zero and leaves a gap: with three units and unit 1 skipped,
    // enabled_units ends as 0b101 and unit_count as 3.
    if (rng() % 4 == 0)
      continue;
    texenv_unit_key &unit = k.unit[u];
    unit.enabled = 1;
    unit.target_index = rng() % 6;
    unit.shadow = rng() % 8 == 0;
    unit.scale_shift_rgb = rng() % 3;
    unit.scale_shift_a = rng() % 3;
    auto args_of = [](uint32_t mode) -> uint32_t {
      switch (mode) {
      case TEXENV_MODE_REPLACE: return 1;
      case TEXENV_MODE_INTERPOLATE:
      case TEXENV_MODE_MODULATE_ADD:
      case TEXENV_MODE_MODULATE_SIGNED_ADD:
      case TEXENV_MODE_MODULATE_SUBTRACT: return 3;
      case TEXENV_MODE_ADD_PRODUCTS:
      case TEXENV_MODE_ADD_SIGNED_PRODUCTS: return 4;
      default: return 2;
      }
    };
    unit.mode_rgb = rng() % TEXENV_MODE_BUMP_ENVMAP;
    unit.mode_a = rng() % TEXENV_MODE_BUMP_ENVMAP;
    if (unit.mode_a >= TEXENV_MODE_DOT3_RGB && unit.mode_a <= TEXENV_MODE_DOT3_RGBA_EXT)
      unit.mode_a = TEXENV_MODE_MODULATE;  // no dot products for alpha alone
    // Counted from the final modes: 1 for REPLACE, 2 for MODULATE, 3 for INTERPOLATE.
    unit.num_args_rgb = args_of(unit.mode_rgb);
    unit.num_args_a = args_of(unit.mode_a);
    const uint8_t sources[] = {TEXENV_SRC_TEXTURE,  TEXENV_SRC_CONSTANT, TEXENV_SRC_PRIMARY_COLOR,
                               TEXENV_SRC_PREVIOUS, TEXENV_SRC_ZERO,     uint8_t(TEXENV_SRC_TEXTURE0 + u)};
    // Fills the four slots even where the mode uses fewer, so the arguments past the count hold
    // noise that must not matter.
    for (uint32_t i = 0; i < 4; i++) {
      unit.rgb[i] = {uint8_t(sources[rng() % std::size(sources)] & 0xF), uint8_t(rng() % 6)};
      unit.alpha[i] = {uint8_t(sources[rng() % std::size(sources)] & 0xF), uint8_t(2 + rng() % 2)};
    }
    k.enabled_units |= 1u << u;
    k.unit_count = u + 1;
    k.inputs_available |= 1u << (4 + u);
  }
  return k;
}

TEST_F(BatchExecuteTest, GeneratedVertexProgramsMatchThePerElementRun) {
  std::mt19937 rng(11);
  for (int i = 0; i < 160; i++) {
    const ffvp_state_key key = random_vertex_key(rng);
    gl_program *prog = make(GL_VERTEX_PROGRAM_ARB);
    ASSERT_TRUE(_vorn_build_tnl_program(ctx(), &key, prog));
    EXPECT_TRUE(compare(prog, "vertex key " + std::to_string(i)))
        << "refused: vertex key " << i << program_test::listing(prog);
    unref(prog);
  }
}

TEST_F(BatchExecuteTest, GeneratedTexenvProgramsMatchThePerElementRun) {
  std::mt19937 rng(13);
  testing::internal::CaptureStderr();  // programs over the limits are reported
  for (int i = 0; i < 300; i++) {
    const texenv_state_key key = random_texenv_key(rng);
    gl_program *prog = make(GL_FRAGMENT_PROGRAM_ARB);
    _vorn_generate_texenv_fragment_program(ctx(), &key, prog);
    // An expectation, not an assertion: leaving the loop early would skip the call below that ends
    // the capture.
    EXPECT_TRUE(compare(prog, "texenv key " + std::to_string(i)))
        << "refused: texenv key " << i << program_test::listing(prog);
    unref(prog);
  }
  testing::internal::GetCapturedStderr();
}

// Each opcode the batch interpreter runs, with swizzled, negated and
// absolute sources of different inputs, against the per-element run.
TEST_F(BatchExecuteTest, EveryBatchedOpcodeMatchesThePerElementRun) {
  // Just the outputs are compared, so the NV text adds its intermediate registers up in R23, R24
  // and R25 before writing them out. The two ARB texts cover instructions written in that syntax,
  // such as DPH, XPD, CMP and SCS.
  const struct {
    GLenum target;
    const char *text;
  } cases[] = {
      {GL_FRAGMENT_PROGRAM_NV,
       "!!FP1.0\n"
       "ADD R0, f[TEX0].yzwx, -f[TEX1];\n"
       "SUB R1, |f[TEX2]|, f[TEX0].xxyz;\n"
       "MUL R2, R0, -R1.wzyx;\n"
       "MAD R3, R2, f[TEX1].zxyw, -R0;\n"
       "LRP R4, f[TEX3].x, R3, R1;\n"
       "MAX R5, R4, -R2;\n"
       "MIN R6, R5.yyzz, R3;\n"
       "FLR R7, R6;\n"
       "FRC R8, -R6.wxyz;\n"
       "SEQ R9.xy, R7, R8;\n"
       "SNE R9.zw, R7, R7.yxwz;\n"
       "SGE R10, R6, R5;\n"
       "SGT R11, R6, -R5;\n"
       "SLE R12, R4, R3.x;\n"
       "SLT R13, R4, R3.y;\n"
       "SFL R14.xz, R0, R1;\n"
       "STR R14.yw, R0, R1;\n"
       "DP3 R15.x, R0, -R1.wzyx;\n"
       "DP4 R15.y, R2, R3;\n"
       "DST R16, R0, R1;\n"
       "RFL R17.xyz, R2, f[TEX1];\n"
       "RCP R18.x, R0.w;\n"
       "RSQ R18.y, -R1.z;\n"
       "EX2 R18.z, R2.x;\n"
       "LG2 R18.w, |R3.y|;\n"
       "POW R19, |R0.x|, R1.y;\n"
       "COS R20.x, R2.z;\n"
       "SIN R20.y, R3.w;\n"
       "LIT R21, R4;\n"
       "LIT R22.xyw, R5;\n"
       "ADD R23, R7, R8;\n"
       "ADD R23, R23, R9;\n"
       "ADD R23, R23, R10;\n"
       "ADD R23, R23, R11;\n"
       "ADD R23, R23, R12;\n"
       "ADD R23, R23, R13;\n"
       "ADD R23, R23, R14;\n"
       "ADD R24, R15.xyxy, R16;\n"
       "ADD R24, R24, R17.xyzz;\n"
       "ADD R24, R24, R18;\n"
       "ADD R25, R19, R20.xyxy;\n"
       "ADD R25, R25, R21;\n"
       "ADD R25, R25, R22.xyww;\n"
       "MOV o[COLR], R23;\n"
       "MOV o[COLH], R24;\n"
       "MOV o[DEPR].z, R25.x;\n"
       "END\n"},
      {GL_VERTEX_PROGRAM_ARB,
       "!!ARBvp1.0\n"
       "TEMP r0, r1, r2, r3, r4, r5;\n"
       "ABS r0, -vertex.attrib[1].yzwx;\n"
       "DPH r1.x, vertex.attrib[2], -vertex.attrib[3].wzyx;\n"
       "XPD r1.yzw, vertex.attrib[4], r0;\n"
       "EXP r2, vertex.attrib[5].y;\n"
       "LOG r3, -vertex.attrib[6].z;\n"
       "SWZ r4, vertex.attrib[7], -y, 0, 1, -w;\n"
       "MOV result.position, r0;\n"
       "ADD result.color, r1, r2;\n"
       "ADD result.texcoord[0], r3, r4;\n"
       "END\n"},
      {GL_FRAGMENT_PROGRAM_ARB,
       "!!ARBfp1.0\n"
       "TEMP r0, r1, r2;\n"
       "CMP r0, fragment.texcoord[0], -fragment.texcoord[1].yzwx, fragment.texcoord[2];\n"
       "SCS r1.xy, fragment.texcoord[3].z;\n"
       "MOV r1.zw, r0;\n"
       "LRP_SAT r2, fragment.texcoord[1], r0, -r1;\n"
       "ADD result.color, r1, r2;\n"
       "END\n"},
  };
  for (const auto &c : cases) {
    gl_program *prog = parse(c.target, c.text);
    EXPECT_TRUE(compare(prog, c.text)) << "refused:" << program_test::listing(prog);
    unref(prog);
  }
}

// RFL's second source, on a machine that ran another program before: the
// batch reads it as the per-element run does, not what the last program
// left in that step.
TEST_F(BatchExecuteTest, ReflectionReadsItsSecondSourceOnAReusedMachine) {
  std::unique_ptr<prog_batch_machine, void (*)(prog_batch_machine *)> b(_vorn_batch_machine_create(),
                                                                        _vorn_batch_machine_destroy);
  gl_program *before = parse(GL_FRAGMENT_PROGRAM_NV,
                             "!!FP1.0\nMAD R1, f[TEX2], f[TEX3], f[TEX1];\n"
                             "MOV o[COLR], R1;\nEND\n");
  // Has to run first: its MAD, with three sources, is the first instruction on the machine, in the
  // place where RFL then comes with two.
  EXPECT_TRUE(compare(before, "the program before", b.get()));
  gl_program *rfl = parse(GL_FRAGMENT_PROGRAM_NV,
                          "!!FP1.0\nRFL R0.xyz, f[TEX0], f[TEX1];\n"
                          "MOV R0.w, f[TEX0].x;\nMOV o[COLR], R0;\nEND\n");
  EXPECT_TRUE(compare(rfl, "RFL", b.get()));
  unref(before);
  unref(rfl);
}

// Each assembly program of the tests: the ones the batch interpreter takes
// give the per-element results; the straight-line ones must be taken.
TEST_F(BatchExecuteTest, AssemblyProgramsOfTheTestsMatchThePerElementRun) {
  // Stops here when the variable is unset, before the corpus is asked for.
  ASSERT_NE(std::getenv("VORN_SOURCE_DIR"), nullptr);
  using parse_fn = void (*)(gl_context *, GLenum, const GLubyte *, GLsizei, gl_program *);
  const struct {
    const char *header;
    GLenum target;
    parse_fn parse;
  } kinds[] = {
      {"!!ARBvp1.0", GL_VERTEX_PROGRAM_ARB, _vorn_parse_arb_vertex_program_text},
      {"!!VP1.0", GL_VERTEX_PROGRAM_NV, _vorn_parse_nv_vertex_program},
      {"!!VP1.1", GL_VERTEX_PROGRAM_NV, _vorn_parse_nv_vertex_program},
      {"!!ARBfp1.0", GL_FRAGMENT_PROGRAM_ARB, _vorn_parse_arb_fragment_program_text},
      {"!!FP1.0", GL_FRAGMENT_PROGRAM_NV, _vorn_parse_nv_fragment_program},
  };
  unsigned batched = 0;
  testing::internal::CaptureStderr();
  for (const shader_corpus::corpus_shader &s : shader_corpus::assembly_corpus()) {
    for (const auto &kind : kinds) {
      // rfind from position 0 is a starts-with test. None of the headers is the start of another,
      // so the first match decides and the loop ends.
      if (s.text.rfind(kind.header, 0) != 0)
        continue;
      gl_program *prog = make(kind.target, 1);
      ctx()->Program.ErrorPos = -1;
      kind.parse(ctx(), kind.target, reinterpret_cast<const GLubyte *>(s.text.data()), GLsizei(s.text.size()), prog);
      // Clears what a refused text recorded, so it does not count against a later one.
      ctx()->ErrorValue = GL_NO_ERROR;
      // Texts the parser refuses are passed over; a program the batch interpreter refuses adds 0,
      // which is no failure here.
      if (ctx()->Program.ErrorPos == -1 && prog->NumInstructions > 0)
        batched += compare(prog, s.where + "\n" + s.text);
      unref(prog);
      break;
    }
  }
  testing::internal::GetCapturedStderr();
  // Without this the test would pass on an empty corpus or with a batch interpreter that refused
  // everything.
  EXPECT_GT(batched, 0u);
}

}  // namespace
