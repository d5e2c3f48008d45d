// The vertex-program stage: a program's outputs become the clip positions
// and attributes the render hooks see; user clip planes apply to
// position-invariant programs only.
#include <gtest/gtest.h>

#include <algorithm>

#include "../program/program_fixture.h"
#include "draw_fixture.h"
#include "program/program.h"

namespace {

// Runs small hand-built vertex programs through the tnl pipeline and checks what comes out against
// the same arithmetic done in the test. Each test installs a program with use_program, sets its
// arrays, draws, then reads the captured primitives or the vertex buffer that the draw left in
// tnl->VB. The program is held through ctx->VertexProgram._Current, so a test may still change its
// parameters between use_program and the draw. That reference is dropped in TearDown before the
// base fixture's own teardown runs.
class VertexProgramStage : public DrawTest {
 protected:
  void TearDown() override {
    _vorn_reference_program(ctx, &ctx->VertexProgram._Current, nullptr);
    DrawTest::TearDown();
  }

  // pos = in0 * local0 (unless position-invariant), colour = in3 + local1
  // and, with texcoord, texture coordinate 0 = in3 + local1 as well.
  vertex_program_record *use_program(bool position_invariant, bool texcoord = false) {
    gl_program *prog = ctx->Driver.NewProgram(ctx, GL_VERTEX_PROGRAM_ARB, 1);
    EXPECT_NE(prog, nullptr);
    program_test::set_instructions(prog, texcoord ? 4 : 3);
    prog_insn *in = prog->Instructions;
    in[0].Opcode = OPCODE_MUL;
    program_test::set_dst(in[0], PROGRAM_OUTPUT, 0);
    program_test::set_src(in[0], 0, PROGRAM_INPUT, 0);
    program_test::set_src(in[0], 1, PROGRAM_LOCAL, 0);
    // Output 1 is the colour and output 4 the texture coordinate; both get the same sum, so a test
    // can compare a clamped output with an unclamped one.
    for (uint32_t k = 0; k < (texcoord ? 2u : 1u); k++) {
      in[1 + k].Opcode = OPCODE_ADD;
      program_test::set_dst(in[1 + k], PROGRAM_OUTPUT, k ? 4 : 1);
      program_test::set_src(in[1 + k], 0, PROGRAM_INPUT, 3);
      program_test::set_src(in[1 + k], 1, PROGRAM_LOCAL, 1);
    }
    prog->InputsRead = (1u << 0) | (1u << 3);
    // One bit per output written: 3 is position and colour, 2 is colour alone, and bit 4 adds the
    // texture coordinate, giving 19 for an ordinary program with texcoord.
    prog->OutputsWritten = (position_invariant ? 2u : 3u) | (texcoord ? 1u << 4 : 0u);
    // Replaced in place, so the ADDs keep their slots and nothing writes output 0, in step with
    // the mask above.
    if (position_invariant)
      in[0].Opcode = OPCODE_NOP;
    const float scale[4] = {2.0f, 2.0f, 1.0f, 1.0f}, bias[4] = {0.0f, 0.0f, 0.5f, 0.0f};
    memcpy(prog->LocalParams[0], scale, sizeof(scale));
    memcpy(prog->LocalParams[1], bias, sizeof(bias));
    auto *vp = reinterpret_cast<vertex_program_record *>(prog);
    vp->PositionInvariant = position_invariant;
    _vorn_reference_program(ctx, &ctx->VertexProgram._Current, prog);
    // Clears the local pointer once _Current refers to the program; vp, taken before this, stays
    // usable through _Current.
    _vorn_reference_program(ctx, &prog, nullptr);
    ctx->VertexProgram._Enabled = 1;
    _tnl_load_pipeline_stages(ctx, _tnl_program_stage_list);
    return vp;
  }
};

TEST_F(VertexProgramStage, OutputsBecomeClipPositionsAndColours) {
  use_program(false);
  // Doubled, x and y stay within w = 1 (the largest is -0.8), so the triangle is not clipped and
  // keeps its three vertices.
  const Vec4 positions[3] = {{0.1f, 0.2f, 0.0f, 1.0f}, {0.3f, -0.2f, 0.5f, 1.0f}, {-0.4f, 0.1f, 0.0f, 1.0f}};
  const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5f}};
  set_array(TNL_ATTRIB_POS, positions, 4);
  set_array(TNL_ATTRIB_COLOR0, colours, 4);
  draw({prim(GL_TRIANGLES, 0, 3)});
  ASSERT_EQ(prims.size(), 1u);
  ASSERT_EQ(prims[0].pos.size(), 3u);
  for (int v = 0; v < 3; v++) {
    EXPECT_EQ(prims[0].pos[v][0], 2.0f * positions[v][0]) << v;
    EXPECT_EQ(prims[0].pos[v][1], 2.0f * positions[v][1]) << v;
    EXPECT_EQ(prims[0].pos[v][2], positions[v][2]) << v;
    const float *c = vec4_element(tnl->VB.InputPtr[TNL_ATTRIB_COLOR0], uint32_t(v));
    EXPECT_EQ(c[0], colours[v][0]);
    // Blue 1 plus the bias 0.5 gives 1.5, expected as 1; blue 0 gives 0.5.
    EXPECT_EQ(c[2], std::min(colours[v][2] + 0.5f, 1.0f));  // clamped
    EXPECT_EQ(c[3], colours[v][3]);
  }
}

// Colour outputs reach clipping and interpolation clamped to [0, 1] while
// vertex colour clamping is on (the default); other outputs never are.
TEST_F(VertexProgramStage, ColourOutputsAreClampedUnderVertexColourClamping) {
  gl_program *prog = &use_program(false, true)->Base;
  const float bias[4] = {-0.5f, 0.25f, 0.75f, 2.0f};
  memcpy(prog->LocalParams[1], bias, sizeof(bias));
  const Vec4 positions[3] = {{0.1f, 0.2f, 0.0f, 1.0f}, {0.3f, -0.2f, 0.5f, 1.0f}, {-0.4f, 0.1f, 0.0f, 1.0f}};
  // The sums fall on both sides of [0, 1]: vertex 0 gives -0.25, 0.75, 1.25, 2. These binary
  // fractions add exactly, so EXPECT_EQ is sound.
  const float colours[3][4] = {{0.25f, 0.5f, 0.5f, 0}, {0.75f, 1, 0, -3}, {1, 0, 1, 0.5f}};
  set_array(TNL_ATTRIB_POS, positions, 4);
  set_array(TNL_ATTRIB_COLOR0, colours, 4);
  for (GLenum clamp : {GL_TRUE, GL_FALSE, GL_FIXED_ONLY}) {
    ctx->Light.ClampVertexColor = clamp;
    draw({prim(GL_TRIANGLES, 0, 3)});
    for (uint32_t v = 0; v < 3; v++)
      for (int k = 0; k < 4; k++) {
        const float sum = colours[v][k] + bias[k];
        EXPECT_EQ(vec4_element(tnl->VB.InputPtr[TNL_ATTRIB_COLOR0], v)[k],
                  clamp == GL_FALSE ? sum : std::clamp(sum, 0.0f, 1.0f))
            << "mode " << clamp << ", vertex " << v << ", component " << k;
        EXPECT_EQ(vec4_element(tnl->VB.InputPtr[TNL_ATTRIB_TEX0], v)[k], sum);
      }
  }
}

TEST_F(VertexProgramStage, UserPlanesClipOnlyPositionInvariantPrograms) {
  // Plane x >= 0: the second vertex lies outside.
  ctx->Transform.ClipPlanesEnabled = 1;
  const float plane[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  memcpy(ctx->Transform._ClipUserPlane[0], plane, sizeof(plane));
  const Vec4 positions[3] = {{0.1f, 0.2f, 0.0f, 1.0f}, {-0.3f, -0.2f, 0.0f, 1.0f}, {0.4f, 0.1f, 0.0f, 1.0f}};
  set_array(TNL_ATTRIB_POS, positions, 4);
  for (bool invariant : {false, true}) {
    use_program(invariant);
    draw({prim(GL_POINTS, 0, 3)});
    ASSERT_NE(tnl->VB.ClipFlags, nullptr);
    // Vertex 1 has x = -0.3, or -0.6 once scaled, behind the plane either way, so only the kind of
    // program decides the flag.
    EXPECT_EQ((tnl->VB.ClipFlags[1] & CLIP_USER_BIT) != 0, invariant) << invariant;
    EXPECT_EQ(tnl->VB.ClipFlags[0] & CLIP_USER_BIT, 0) << invariant;
    // Identity model-projection: a position-invariant program keeps x.
    const float *clip = vec4_element(tnl->VB.ClipCoordPtr, 2);
    EXPECT_EQ(clip[0], invariant ? 0.4f : 0.8f);
  }
}

}  // namespace
