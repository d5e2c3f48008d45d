// Fragment programs over spans: colours from the program, killed fragments
// left unwritten, depth outputs, the window position the program sees and
// texture look-ups without a texture.
#include <gtest/gtest.h>

#include <functional>

#include "../program/program_fixture.h"
#include "program/program.h"
#include "swrast/swrast.h"
#include "swrast_fixture.h"

namespace {

using swrast_test::rgba8;
// Serves both as the output register index and as the bit number in OutputsWritten.
constexpr GLuint FRAG_RESULT_DEPTH = 0;

class FragmentProgramSpans : public swrast_test::SpanFixture {
 protected:
  // A 24-bit depth buffer, which the depth test relies on for its expected values.
  void SetUp() override { build(24); }
  // The context's reference to the program has to be dropped while the context still exists, so
  // this comes before the base class tears it down.
  void TearDown() override {
    if (ctx_)
      _vorn_reference_program(ctx(), &ctx()->FragmentProgram._Current, nullptr);
    SpanFixture::TearDown();
  }

  // Makes a fragment program of count instructions (the last END) current;
  // fill sets the instructions and the program's masks.
  gl_program *use_program(uint32_t count, const std::function<void(gl_program *, prog_insn *)> &fill) {
    gl_program *prog = ctx()->Driver.NewProgram(ctx(), GL_FRAGMENT_PROGRAM_ARB, 0);
    EXPECT_NE(prog, nullptr);
    // The instruction array must be in place before fill runs, since fill writes straight into it.
    // Count includes the END, so fill sets at most count - 1 instructions.
    program_test::set_instructions(prog, count);
    fill(prog, prog->Instructions);
    // Binding takes a reference of its own and drops the one to the program bound before, so a
    // test can call this repeatedly. Releasing the local reference next leaves the context as
    // owner and clears prog, which is why the return value is read from _Current.
    _vorn_reference_program(ctx(), &ctx()->FragmentProgram._Current, prog);
    _vorn_reference_program(ctx(), &prog, nullptr);
    // The rasterizer's derived state must be rebuilt after the switch, or it would still reflect
    // the previous program.
    _swrast_invalidate(ctx(), ~0u);
    _swrast_refresh_derived_state(ctx());
    return ctx()->FragmentProgram._Current;
  }

  // A span of n fragments at (x, y) with primary colour c and depth z.
  sw_span span(GLint x, GLint y, GLuint n, const float c[4], GLuint z = 0) {
    // The integer colour is zero; the primary colour travels as a float attribute, which is where
    // a program reads it.
    sw_span s = run(x, y, n, {0, 0, 0, 0});
    for (int i = 0; i < 4; i++)
      s.attr_start[FRAG_ATTRIB_COL0][i] = c[i];
    // z is stored as given, so a caller passing a depth value shifts it by SW_FIXED_SHIFT first.
    s.fx_z = GLint(z);
    s.interp_flags |= SW_Z;
    return s;
  }

  GLuint depth(GLint x, GLint y) {
    GLuint z = 0;
    depth_rb()->ReadRow(ctx(), depth_rb(), 1, x, y, &z);
    return z;
  }
};

// One-operand opcodes leave the second source undefined. The program's input and output masks are
// not touched here; each fill sets them to match its instructions.
void op(prog_insn &insn, prog_opcode opcode, prog_reg_file dst_file, uint32_t dst, prog_reg_file f0, int32_t i0,
        prog_reg_file f1 = PROGRAM_UNDEFINED, int32_t i1 = 0) {
  insn.Opcode = opcode;
  program_test::set_dst(insn, dst_file, dst);
  program_test::set_src(insn, 0, f0, i0);
  program_test::set_src(insn, 1, f1, i1);
}

// Red and green are exact multiples of 1/255, so they come back as the bytes 102 and 204 with no
// rounding doubt.
const float kColour[4] = {102.0f / 255.0f, 204.0f / 255.0f, 1.0f, 1.0f};

TEST_F(FragmentProgramSpans, ColoursComeFromTheProgram) {
  use_program(2, [](gl_program *p, prog_insn *in) {
    // (102, 204, 255, 255) times (1, 0.5, 0, 1) gives (102, 102, 0, 255).
    op(in[0], OPCODE_MUL, PROGRAM_OUTPUT, FRAG_RESULT_COLOR, PROGRAM_INPUT, FRAG_ATTRIB_COL0, PROGRAM_LOCAL, 0);
    p->InputsRead = 1u << FRAG_ATTRIB_COL0;
    p->OutputsWritten = 1u << FRAG_RESULT_COLOR;
    const float scale[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    memcpy(p->LocalParams[0], scale, sizeof(scale));
  });
  sw_span s = span(2, 1, 5, kColour);
  _swrast_run_span_pipeline(ctx(), &s);
  for (GLint x = 2; x < 7; x++)
    EXPECT_EQ(pixel(x, 1), (rgba8{102, 102, 0, 255})) << x;
  // The neighbours on both sides show that the span wrote nothing outside columns 2 to 6.
  EXPECT_EQ(pixel(1, 1), (rgba8{0, 0, 0, 0}));
  EXPECT_EQ(pixel(7, 1), (rgba8{0, 0, 0, 0}));

  // MOV of the input colour passes it through.
  use_program(2, [](gl_program *p, prog_insn *in) {
    op(in[0], OPCODE_MOV, PROGRAM_OUTPUT, FRAG_RESULT_COLOR, PROGRAM_INPUT, FRAG_ATTRIB_COL0);
    p->InputsRead = 1u << FRAG_ATTRIB_COL0;
    p->OutputsWritten = 1u << FRAG_RESULT_COLOR;
  });
  sw_span t = span(0, 2, 3, kColour);
  _swrast_run_span_pipeline(ctx(), &t);
  EXPECT_EQ(pixel(1, 2), (rgba8{102, 204, 255, 255}));
}

TEST_F(FragmentProgramSpans, KilledFragmentsLeaveTheSpan) {
  // temp0 = wpos - (4.5, -big, -big, -big); KIL temp0; colour = local 1.
  use_program(4, [](gl_program *p, prog_insn *in) {
    // KIL discards a fragment when any component is negative. Column 3 gives 3.5 - 4.5 = -1 and
    // dies, column 4 gives exactly 0 and lives. The huge negative limits keep y, z and w positive,
    // so x alone decides.
    op(in[0], OPCODE_SUB, PROGRAM_TEMPORARY, 0, PROGRAM_INPUT, FRAG_ATTRIB_WPOS, PROGRAM_LOCAL, 0);
    op(in[1], OPCODE_KIL, PROGRAM_UNDEFINED, 0, PROGRAM_TEMPORARY, 0);
    op(in[2], OPCODE_MOV, PROGRAM_OUTPUT, FRAG_RESULT_COLOR, PROGRAM_LOCAL, 1);
    p->InputsRead = 1u << FRAG_ATTRIB_WPOS;
    p->OutputsWritten = 1u << FRAG_RESULT_COLOR;
    const float edge[4] = {4.5f, -1e9f, -1e9f, -1e9f}, white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    memcpy(p->LocalParams[0], edge, sizeof(edge));
    memcpy(p->LocalParams[1], white, sizeof(white));
    // Set by hand, as are the masks, because the instructions are assembled directly and no parser
    // derives it. The cast relies on the gl_program being the start of the fragment program
    // record.
    reinterpret_cast<fragment_program_record *>(p)->UsesKill = 1;
  });
  sw_span s = span(0, 3, 8, kColour);
  _swrast_run_span_pipeline(ctx(), &s);
  // Centres x + 0.5 below 4.5 are killed.
  const rgba8 untouched{0, 0, 0, 0}, white{255, 255, 255, 255};
  for (GLint x = 0; x < 8; x++)
    EXPECT_EQ(pixel(x, 3), x < 4 ? untouched : white) << x;
  EXPECT_EQ(s.all_live, 0);
}

TEST_F(FragmentProgramSpans, DepthOutputIsScaledAndClamped) {
  ctx()->Depth.Test = 1;
  // GL_ALWAYS with the mask on lets each depth reach the buffer whatever is stored there already.
  ctx()->Depth.Func = GL_ALWAYS;
  ctx()->Depth.Mask = 1;
  _swrast_invalidate(ctx(), ~0u);
  const GLuint max = ctx()->DrawBuffer->DepthMaxValue;
  ASSERT_EQ(max, 0xFFFFFFu);
  struct row {
    float z;
    GLuint want;
  };
  // 0.5 x 16777215 = 8388607.5 is expected as 8388608 and 0.25 x 16777215 = 4194303.75 as 4194304,
  // so values are rounded, not truncated. Values outside 0 to 1 end at the nearer limit.
  const row rows[] = {{0.5f, 8388608u}, {1.5f, max}, {-0.2f, 0u}, {0.25f, 4194304u}, {1.0f, max}};
  for (GLint i = 0; i < GLint(std::size(rows)); i++) {
    use_program(3, [&](gl_program *p, prog_insn *in) {
      op(in[0], OPCODE_MOV, PROGRAM_OUTPUT, FRAG_RESULT_DEPTH, PROGRAM_LOCAL, 0);
      op(in[1], OPCODE_MOV, PROGRAM_OUTPUT, FRAG_RESULT_COLOR, PROGRAM_INPUT, FRAG_ATTRIB_COL0);
      p->InputsRead = 1u << FRAG_ATTRIB_COL0;
      p->OutputsWritten = (1u << FRAG_RESULT_DEPTH) | (1u << FRAG_RESULT_COLOR);
      // The depth is taken from the z component of the output register.
      const float z[4] = {0.0f, 0.0f, rows[i].z, 1.0f};
      memcpy(p->LocalParams[0], z, sizeof(z));
    });
    // The span's own depth of 1234 matches no expected value, so a pass shows that the program's
    // output replaced it.
    sw_span s = span(i, 4, 1, kColour, 1234u << SW_FIXED_SHIFT);
    _swrast_run_span_pipeline(ctx(), &s);
    EXPECT_EQ(depth(i, 4), rows[i].want) << rows[i].z;
    EXPECT_EQ(pixel(i, 4), (rgba8{102, 204, 255, 255}));
  }
}

TEST_F(FragmentProgramSpans, WindowPositionFollowsOriginAndPixelCentre) {
  struct row {
    bool upper_left, integer_centres;
    GLubyte green;  // y >= 5.25 as the program sees it, at window row 2
  };
  // Row 2 is seen as 2.5, 2, 5.5 (8 - 1 - 2 + 0.5) or 5.
  const row rows[] = {{false, false, 0}, {false, true, 0}, {true, false, 255}, {true, true, 0}};
  for (const row &r : rows) {
    use_program(2, [&](gl_program *p, prog_insn *in) {
      // SGE writes 1 where the input is at least the edge and 0 elsewhere. Edges of -1 hold red,
      // blue and alpha at 1, leaving green to report y: 5.5 passes 5.25 while 5, 2.5 and 2 do not.
      op(in[0], OPCODE_SGE, PROGRAM_OUTPUT, FRAG_RESULT_COLOR, PROGRAM_INPUT, FRAG_ATTRIB_WPOS, PROGRAM_LOCAL, 0);
      p->InputsRead = 1u << FRAG_ATTRIB_WPOS;
      p->OutputsWritten = 1u << FRAG_RESULT_COLOR;
      const float edge[4] = {-1.0f, 5.25f, -1.0f, -1.0f};
      memcpy(p->LocalParams[0], edge, sizeof(edge));
      auto *fp = reinterpret_cast<fragment_program_record *>(p);
      fp->OriginUpperLeft = r.upper_left;
      fp->PixelCenterInteger = r.integer_centres;
    });
    sw_span s = span(0, 2, 1, kColour);
    _swrast_run_span_pipeline(ctx(), &s);
    EXPECT_EQ(pixel(0, 2), (rgba8{255, r.green, 255, 255})) << r.upper_left << r.integer_centres;
  }
}

TEST_F(FragmentProgramSpans, UnboundTextureUnitsSampleOpaqueBlack) {
  use_program(2, [](gl_program *p, prog_insn *in) {
    op(in[0], OPCODE_TEX, PROGRAM_OUTPUT, FRAG_RESULT_COLOR, PROGRAM_INPUT, FRAG_ATTRIB_TEX0);
    // The unit sampled and the SamplersUsed bit have to agree: unit 0 is bit 0.
    in[0].TexSrcUnit = 0;
    p->InputsRead = 1u << FRAG_ATTRIB_TEX0;
    p->OutputsWritten = 1u << FRAG_RESULT_COLOR;
    p->SamplersUsed = 1;
  });
  // A nonzero start value tells opaque black that was written from a pixel that was never touched.
  set_pixel(3, 5, {9, 9, 9, 9});
  sw_span s = span(3, 5, 1, kColour);
  _swrast_run_span_pipeline(ctx(), &s);
  EXPECT_EQ(pixel(3, 5), (rgba8{0, 0, 0, 255}));

  // Starting from -1 shows that the look-up stores a result even though the unit has no texture.
  float c[4] = {-1, -1, -1, -1};
  const float coord[4] = {0.5f, 0.5f, 0.0f, 1.0f}, d[4] = {0.1f, 0.0f, 0.0f, 0.0f};
  _swrast_program_texel_with_derivs(ctx(), coord, d, d, 0.0f, 7, c);
  EXPECT_EQ(c[3], 1.0f);
  EXPECT_EQ(c[0], 0.0f);
  _swrast_program_texel_at_lod(ctx(), coord, 0.0f, 200, c);  // no such unit
  EXPECT_EQ(c[3], 1.0f);
}

TEST_F(FragmentProgramSpans, EachDrawBufferGetsItsOwnOutput) {
  // A float buffer returns 0.25, 0.5 and 0.75 exactly, so the comparison below needs no tolerance.
  swrast_test::FakeColorBuffer second(GL_FLOAT, W, H);
  gl_framebuffer_record *fb = ctx()->DrawBuffer;
  fb->DrawRenderbuffers[1] = second.rb();
  fb->DrawBufferCount = 2;
  use_program(3, [](gl_program *p, prog_insn *in) {
    // Outputs 3 and 4 feed draw buffers 0 and 1, and both bits must be in OutputsWritten.
    op(in[0], OPCODE_MOV, PROGRAM_OUTPUT, 3, PROGRAM_LOCAL, 0);
    op(in[1], OPCODE_MOV, PROGRAM_OUTPUT, 4, PROGRAM_LOCAL, 1);
    p->OutputsWritten = (1u << 3) | (1u << 4);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f}, other[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    memcpy(p->LocalParams[0], red, sizeof(red));
    memcpy(p->LocalParams[1], other, sizeof(other));
  });
  sw_span s = span(5, 6, 2, kColour);
  _swrast_run_span_pipeline(ctx(), &s);
  const std::array<float, 4> want{0.25f, 0.5f, 0.75f, 1.0f};
  for (GLint x = 5; x < 7; x++) {
    EXPECT_EQ(pixel(x, 6), (rgba8{255, 0, 0, 255})) << "buffer 0 gets output 3";
    EXPECT_EQ(second.get<float>(x, 6), want) << "buffer 1 gets output 4";
  }
  // The second buffer is a local object, so it is detached before it goes out of scope and the
  // framebuffer is left with one draw buffer again.
  fb->DrawBufferCount = 1;
  fb->DrawRenderbuffers[1] = nullptr;
}

TEST(TextureSwizzle, PackedSelectorsPickComponentsAndConstants) {
  const float src[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  struct row {
    GLuint swizzle;
    float want[4];
  };
  // Selector i names the source of destination component i: W, Z, Y, X reverses the vector, while
  // ZERO and ONE give constants without reading the source.
  const row rows[] = {
      {SWIZZLE_NOOP, {0.1f, 0.2f, 0.3f, 0.4f}},
      {MAKE_SWIZZLE4(SWIZZLE_W, SWIZZLE_Z, SWIZZLE_Y, SWIZZLE_X), {0.4f, 0.3f, 0.2f, 0.1f}},
      {MAKE_SWIZZLE4(SWIZZLE_ZERO, SWIZZLE_ONE, SWIZZLE_X, SWIZZLE_X), {0.0f, 1.0f, 0.1f, 0.1f}},
  };
  for (const row &r : rows) {
    float dst[4];
    _swrast_apply_texture_swizzle(src, dst, r.swizzle);
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(dst[i], r.want[i]) << r.swizzle << " " << i;
  }
}

}  // namespace
