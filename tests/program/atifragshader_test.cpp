// ATI fragment shaders through their entry points: names, binding and
// deletion, and recording with every refusal, read back from the shader.
#include "program/atifragshader.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>

#include "main/hash.h"
#include "main/state_modules.h"
#include "main/state_test_context.h"

namespace {

// Drives the ATI fragment shader entry points on a test context and reads the recorded shader
// object back. A definition runs in a fixed order: generate a name, bind it, begin, record set-up
// and arithmetic for one or two passes, then end. All calls act on the shared state in
// ctx->ATIFragmentShader, the current shader and the Compiling flag, and on the name table in
// ctx->Shared. The refusal tables run their rows against one definition, so what a row leaves
// behind carries over to the next and to the checks after the loop.
class AtiShaders : public StateTestContext {
 protected:
  // Read afresh on each call, since binding and deleting replace the current pointer.
  ati_fragment_shader_object *current() { return ctx->ATIFragmentShader.Current; }
  // The result is null for a name not in the table, the shared dummy for a name reserved but not
  // yet bound, and otherwise the shader object, which the caller has to cast.
  void *lookup(GLuint id) { return _vorn_HashLookup(ctx->Shared->ATIShaders, id); }

  // Binds a fresh shader and opens its definition.
  void begin() {
    const GLuint id = _vorn_GenFragmentShadersATI(1);
    _vorn_BindFragmentShaderATI(id);
    _vorn_BeginFragmentShaderATI();
    // A failed assertion leaves just this helper, not the test that called it.
    ASSERT_TRUE(ctx->ATIFragmentShader.Compiling);
  }
  // A plain colour move: the GL_NONE arguments mean no write mask, no destination modifier, no
  // replicate and no argument modifier. Being a colour operation, it takes a new arithmetic
  // instruction.
  void mov(GLuint dst, GLuint src) {
    _vorn_ColorFragmentOp1ATI(GL_MOV_ATI, dst, GL_NONE, GL_NONE, src, GL_NONE, GL_NONE);
  }
};

// Three different constants are needed, because one operation may read at most two.
constexpr GLuint R0 = GL_REG_0_ATI, R1 = GL_REG_1_ATI, C0 = GL_CON_0_ATI, C1 = GL_CON_1_ATI, C2 = GL_CON_2_ATI;

TEST_F(AtiShaders, NamesBindingAndDeletion) {
  // Starts at 1 so that the zero checked below can come from nowhere but the refused call.
  GLuint first = 1;
  expect_error(GL_INVALID_VALUE, "glGenFragmentShadersATI(range)", [&] { first = _vorn_GenFragmentShadersATI(0); });
  EXPECT_EQ(first, 0u);
  first = _vorn_GenFragmentShadersATI(3);
  ASSERT_NE(first, 0u);
  // The three names are consecutive and all map to the same placeholder; a real object is made
  // when a name is first bound.
  for (GLuint i = 0; i < 3; i++)
    EXPECT_EQ(lookup(first + i), &_vorn_dummy_ati_shader);

  // A reserved name never bound only loses its name.
  _vorn_DeleteFragmentShaderATI(first);
  EXPECT_EQ(lookup(first), nullptr);
  // Nothing has been bound so far, so deleting the name must leave the default shader current.
  EXPECT_EQ(current(), ctx->Shared->DefaultFragmentShader);

  // The first bind replaces the placeholder in the name table with a new object, which the lookup
  // below must find.
  _vorn_BindFragmentShaderATI(first + 1);
  ati_fragment_shader_object *bound = current();
  EXPECT_EQ(bound->Id, first + 1);
  EXPECT_EQ(bound->RefCount, 2);  // the name and the binding
  EXPECT_EQ(lookup(first + 1), bound);
  // Changing the binding has to mark program state as dirty, or derived state would go on using
  // the previous shader.
  EXPECT_TRUE(ctx->NewState & _NEW_PROGRAM);

  // Deleting the bound shader falls back to the default one.
  _vorn_DeleteFragmentShaderATI(first + 1);
  EXPECT_EQ(lookup(first + 1), nullptr);
  EXPECT_EQ(current(), ctx->Shared->DefaultFragmentShader);
  // Zero and a name that was never generated are both ignored without an error.
  _vorn_DeleteFragmentShaderATI(0);
  _vorn_DeleteFragmentShaderATI(UINT_MAX);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));

  // Binding a name never generated creates it; rebinding 0 frees nothing named.
  _vorn_BindFragmentShaderATI(77);
  EXPECT_EQ(current()->Id, 77u);
  _vorn_BindFragmentShaderATI(0);
  // Binding 0 gave up the binding's reference, so the count falls from 2 to 1; the name still
  // holds the object, which therefore stays in the table.
  EXPECT_EQ(static_cast<ati_fragment_shader_object *>(lookup(77))->RefCount, 1);
}

TEST_F(AtiShaders, NameCallsAreRefusedInsideADefinition) {
  begin();
  // Taken before the refusals so that the deletion aims at the very shader being defined and the
  // last two checks can tell that it kept both its binding and its name.
  const GLuint id = current()->Id;
  // The refused call must return 0 as well as raise the error, hence the check inside the lambda.
  expect_error(GL_INVALID_OPERATION, "glGenFragmentShadersATI(insideShader)",
               [] { EXPECT_EQ(_vorn_GenFragmentShadersATI(1), 0u); });
  expect_error(GL_INVALID_OPERATION, "glBindFragmentShaderATI(insideShader)", [] { _vorn_BindFragmentShaderATI(0); });
  expect_error(GL_INVALID_OPERATION, "glDeleteFragmentShaderATI(insideShader)",
               [&] { _vorn_DeleteFragmentShaderATI(id); });
  expect_error(GL_INVALID_OPERATION, "glBeginFragmentShaderATI(insideShader)", [] { _vorn_BeginFragmentShaderATI(); });
  EXPECT_EQ(current()->Id, id);
  EXPECT_EQ(lookup(id), current());
}

// No definition is opened here, so the default shader is the current one and must come out without
// instructions.
TEST_F(AtiShaders, CallsOutsideADefinitionAreRefused) {
  // The call is a std::function because one row captures the fixture to use mov(), which a plain
  // function pointer could not do.
  struct row {
    const char *message;
    std::function<void()> call;
  } const rows[] = {
      {"glPassTexCoordATI(outsideShader)", [] { _vorn_PassTexCoordATI(R0, GL_TEXTURE0_ARB, GL_SWIZZLE_STR_ATI); }},
      {"glSampleMapATI(outsideShader)", [] { _vorn_SampleMapATI(R0, GL_TEXTURE0_ARB, GL_SWIZZLE_STR_ATI); }},
      {"C/AFragmentOpATI(outsideShader)", [this] { mov(R0, GL_ONE); }},
      {"C/AFragmentOpATI(outsideShader)",
       [] { _vorn_AlphaFragmentOp1ATI(GL_MOV_ATI, R0, 0, GL_ONE, GL_NONE, GL_NONE); }},
      {"glEndFragmentShaderATI(outsideShader)", [] { _vorn_EndFragmentShaderATI(); }},
  };
  for (const row &r : rows)
    expect_error(GL_INVALID_OPERATION, r.message, r.call);
  EXPECT_FALSE(_vorn_ati_fragment_shader_has_instructions(current()));
}

TEST_F(AtiShaders, SetupRefusals) {
  begin();
  // Two rows depend on this call: it takes register 0 for the first pass, so sampling into R0
  // again is refused, and it ties coordinate 0 to the STR form, so a later STQ use is refused.
  _vorn_SampleMapATI(R0, GL_TEXTURE0_ARB, GL_SWIZZLE_STR_ATI);
  // Several rows step just past a range: GL_REG_5_ATI + 1 after the last register, GL_TEXTURE0_ARB
  // + 8 after the last coordinate, and the swizzles one below the first and one above the last.
  // GL_REG_2_ATI is a valid register but cannot be a source in the first pass, so it gives an
  // operation error, not an enum error.
  struct row {
    GLenum error;
    const char *message;
    std::function<void()> call;
  } const rows[] = {
      {GL_INVALID_OPERATION, "glSampleMapATI(pass)",
       [] { _vorn_SampleMapATI(R0, GL_TEXTURE1_ARB, GL_SWIZZLE_STR_ATI); }},
      {GL_INVALID_ENUM, "glPassTexCoordATI(dst)",
       [] { _vorn_PassTexCoordATI(GL_REG_5_ATI + 1, GL_TEXTURE1_ARB, GL_SWIZZLE_STR_ATI); }},
      {GL_INVALID_ENUM, "glPassTexCoordATI(dst)",
       [] { _vorn_PassTexCoordATI(0, GL_TEXTURE1_ARB, GL_SWIZZLE_STR_ATI); }},
      {GL_INVALID_ENUM, "glPassTexCoordATI(coord)",
       [] { _vorn_PassTexCoordATI(R1, GL_TEXTURE0_ARB + 8, GL_SWIZZLE_STR_ATI); }},
      {GL_INVALID_ENUM, "glSampleMapATI(interp)", [] { _vorn_SampleMapATI(R1, UINT_MAX, GL_SWIZZLE_STR_ATI); }},
      {GL_INVALID_OPERATION, "glSampleMapATI(interp)",
       [] { _vorn_SampleMapATI(R1, GL_REG_2_ATI, GL_SWIZZLE_STR_ATI); }},
      {GL_INVALID_ENUM, "glPassTexCoordATI(swizzle)",
       [] { _vorn_PassTexCoordATI(R1, GL_TEXTURE1_ARB, GL_SWIZZLE_STR_ATI - 1); }},
      {GL_INVALID_ENUM, "glPassTexCoordATI(swizzle)",
       [] { _vorn_PassTexCoordATI(R1, GL_TEXTURE1_ARB, GL_SWIZZLE_STRQ_DQ_ATI + 1); }},
      // Coordinate 0 was sampled with an STR form.
      {GL_INVALID_OPERATION, "glSampleMapATI(swizzle)",
       [] { _vorn_SampleMapATI(R1, GL_TEXTURE0_ARB, GL_SWIZZLE_STQ_ATI); }},
  };
  for (const row &r : rows)
    expect_error(r.error, r.message, r.call);
  // One bit per register set up in the first pass: bit 0 for R0. Bit 1 would mean that one of the
  // refused calls on R1 had still claimed it.
  EXPECT_EQ(current()->RegsAssigned[0], 1u);
  // Coordinate 0 keeps its STR mark; the refused STQ call must not have altered it.
  EXPECT_EQ(current()->SwizzleRQ, 1u);

  // The second pass may read registers, but not with a q form; after its
  // arithmetic no more set-up is taken.
  mov(R0, R0);
  // Set-up after arithmetic opens the second pass, where a register is accepted as source.
  _vorn_PassTexCoordATI(R1, GL_REG_0_ATI, GL_SWIZZLE_STR_ATI);
  expect_error(GL_INVALID_OPERATION, "glPassTexCoordATI(swizzle)",
               [] { _vorn_PassTexCoordATI(GL_REG_2_ATI, GL_REG_0_ATI, GL_SWIZZLE_STQ_DQ_ATI); });
  // This arithmetic closes the set-up part of the second pass. There is no third pass to open, so
  // the next call is refused.
  mov(R0, R1);
  expect_error(GL_INVALID_OPERATION, "glPassTexCoord(pass)",
               [] { _vorn_PassTexCoordATI(GL_REG_3_ATI, GL_TEXTURE1_ARB, GL_SWIZZLE_STR_ATI); });
  expect_error(GL_NO_ERROR, "", [] { _vorn_EndFragmentShaderATI(); });
  EXPECT_EQ(current()->NumPasses, 2u);
  // Indexed by pass, then by destination register: this is R1 in the second pass.
  EXPECT_EQ(current()->SetupInst[1][1].Opcode, ATI_FRAGMENT_SHADER_PASS_OP);
  EXPECT_EQ(current()->SetupInst[1][1].Src, GLenum(GL_REG_0_ATI));
  EXPECT_EQ(current()->SetupInst[0][0].Opcode, ATI_FRAGMENT_SHADER_SAMPLE_OP);
}

TEST_F(AtiShaders, ArithmeticRefusals) {
  begin();
  // Each row is wrong in one respect, so its message shows which check answered. The secondary
  // interpolator is refused where alpha would be read: by a GL_ALPHA replicate, by an alpha
  // operation, and by DOT4, which takes four components.
  struct row {
    GLenum error;
    const char *message;
    std::function<void()> call;
  } const rows[] = {
      {GL_INVALID_ENUM, "C/AFragmentOpATI(dst)", [] { _vorn_ColorFragmentOp1ATI(GL_MOV_ATI, C0, 0, 0, GL_ONE, 0, 0); }},
      {GL_INVALID_ENUM, "C/AFragmentOpATI(dstMod)3",
       [] { _vorn_ColorFragmentOp1ATI(GL_MOV_ATI, R0, 0, 3, GL_ONE, 0, 0); }},
      {GL_INVALID_ENUM, "C/AFragmentOpATI(op)",
       [] { _vorn_ColorFragmentOp1ATI(GL_MOV_ATI + 1, R0, 0, 0, GL_ONE, 0, 0); }},
      {GL_INVALID_ENUM, "C/AFragmentOpATI(arg)",
       [] { _vorn_ColorFragmentOp1ATI(GL_MOV_ATI, R0, 0, 0, UINT_MAX, 0, 0); }},
      {GL_INVALID_OPERATION, "C/AFragmentOpATI(sec_interp)",
       [] { _vorn_ColorFragmentOp1ATI(GL_MOV_ATI, R0, 0, 0, GL_SECONDARY_INTERPOLATOR_ATI, GL_ALPHA, 0); }},
      {GL_INVALID_OPERATION, "C/AFragmentOpATI(sec_interp)",
       [] { _vorn_AlphaFragmentOp1ATI(GL_MOV_ATI, R0, 0, GL_SECONDARY_INTERPOLATOR_ATI, GL_NONE, 0); }},
      {GL_INVALID_OPERATION, "C/AFragmentOpATI(sec_interp)",
       [] {
         _vorn_ColorFragmentOp2ATI(GL_DOT4_ATI, R0, 0, 0, GL_ONE, 0, 0, GL_SECONDARY_INTERPOLATOR_ATI, GL_NONE, 0);
       }},
      {GL_INVALID_OPERATION, "C/AFragmentOpATI(3Consts)",
       [] { _vorn_ColorFragmentOp3ATI(GL_MAD_ATI, R0, 0, 0, C0, 0, 0, C1, 0, 0, C2, 0, 0); }},
  };
  for (const row &r : rows)
    expect_error(r.error, r.message, r.call);
  // Each refused colour operation still took an instruction; none was recorded.
  EXPECT_EQ(current()->NumArithInstr[0], 7u);
  for (unsigned i = 0; i < 7; i++)
    EXPECT_EQ(current()->Instructions[0][i].Opcode[0], 0u) << i;

  // Three constant arguments but two different constants, C0 twice and C1, so this is accepted and
  // becomes the eighth instruction.
  expect_error(GL_NO_ERROR, "", [] { _vorn_ColorFragmentOp3ATI(GL_MAD_ATI, R0, 0, 0, C0, 0, 0, C0, 0, 0, C1, 0, 0); });
  // A pass holds eight arithmetic instructions. This ninth one is refused and, unlike the refusals
  // above, leaves the count alone.
  expect_error(GL_INVALID_OPERATION, "C/AFragmentOpATI(instrCount)", [this] { mov(R1, GL_ONE); });
  EXPECT_EQ(current()->NumArithInstr[0], 8u);
  EXPECT_EQ(current()->Instructions[0][7].Opcode[0], GLenum(GL_MAD_ATI));
}

TEST_F(AtiShaders, ColourAndAlphaShareAnInstruction) {
  begin();
  // Opens instruction 0; the alpha operation that follows fills the other half of the same
  // instruction.
  _vorn_ColorFragmentOp2ATI(GL_MUL_ATI, R0, GL_RED_BIT_ATI, GL_QUARTER_BIT_ATI | GL_SATURATE_BIT_ATI, R0, 0, 0,
                            GL_PRIMARY_COLOR_ARB, GL_NONE, GL_COMP_BIT_ATI);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  _vorn_AlphaFragmentOp1ATI(GL_MOV_ATI, R1, GL_2X_BIT_ATI, GL_ONE, GL_NONE, GL_NONE);
  // The alpha half of instruction 0 is taken, so this one opens instruction 1, whose colour half
  // stays empty.
  _vorn_AlphaFragmentOp1ATI(GL_MOV_ATI, R1, 0, GL_ZERO, GL_NONE, GL_NONE);
  // A colour operation does not fill the empty half of instruction 1 but opens instruction 2.
  _vorn_ColorFragmentOp2ATI(GL_MUL_ATI, R1, 0, 0, R0, 0, 0, R1, 0, 0);
  // An alpha DOT3 needs a colour DOT3 beside it, and the colour half of instruction 2 is a MUL.
  expect_error(GL_INVALID_OPERATION, "AFragmentOpATI(op)",
               [] { _vorn_AlphaFragmentOp2ATI(GL_DOT3_ATI, R0, 0, R0, 0, 0, R1, 0, 0); });
  // Inside a definition the constant belongs to the shader, not to the context.
  _vorn_SetFragmentShaderConstantATI(GL_CON_3_ATI, std::array<float, 4>{1, 2, 3, 4}.data());
  expect_error(GL_INVALID_ENUM, "glSetFragmentShaderConstantATI(dst)",
               [] { _vorn_SetFragmentShaderConstantATI(GL_CON_7_ATI + 1, std::array<float, 4>{}.data()); });
  expect_error(GL_NO_ERROR, "", [] { _vorn_EndFragmentShaderATI(); });

  const ati_fragment_shader_object *s = current();
  EXPECT_TRUE(s->IsValid);
  // There was no set-up call after arithmetic, so everything stayed in the first pass.
  EXPECT_EQ(s->NumPasses, 1u);
  EXPECT_EQ(s->NumArithInstr[0], 3u);  // two alpha operations in a row take two
  // The refused DOT3 left the alpha half of instruction 2 empty.
  EXPECT_EQ(s->Instructions[0][2].Opcode[1], 0u);
  // The first index of these arrays is 0 for the colour half and 1 for the alpha half; for SrcReg
  // the second index is the argument.
  const ati_fs_instruction &first = s->Instructions[0][0];
  EXPECT_EQ(first.Opcode[0], GLenum(GL_MUL_ATI));
  EXPECT_EQ(first.Opcode[1], GLenum(GL_MOV_ATI));
  EXPECT_EQ(first.ArgCount[0], 2u);
  EXPECT_EQ(first.SrcReg[0][1].Index, GLenum(GL_PRIMARY_COLOR_ARB));
  EXPECT_EQ(first.SrcReg[0][1].ArgMod, GLuint(GL_COMP_BIT_ATI));
  EXPECT_EQ(first.DstReg[0].DstMod, GLuint(GL_QUARTER_BIT_ATI | GL_SATURATE_BIT_ATI));
  EXPECT_EQ(first.DstReg[0].DstMask, GLuint(GL_RED_BIT_ATI));
  EXPECT_EQ(first.DstReg[1].Index, GLenum(R1));
  EXPECT_EQ(s->Instructions[0][1].Opcode[1], GLenum(GL_MOV_ATI));
  EXPECT_EQ(s->Instructions[0][1].Opcode[0], 0u);
  // One bit per constant the shader defines itself: GL_CON_3_ATI sets bit 3.
  EXPECT_EQ(s->LocalConstDef, 1u << 3);
  EXPECT_EQ(s->Constants[3][2], 3.0f);
  // Set by the primary colour read in instruction 0. That is an error just in a shader with two
  // passes, so ending this one raised none.
  EXPECT_TRUE(s->InterpInFirstPass);

  // Outside a definition the constant is the context's.
  _vorn_SetFragmentShaderConstantATI(GL_CON_7_ATI, std::array<float, 4>{5, 6, 7, 8}.data());
  EXPECT_EQ(ctx->ATIFragmentShader.GlobalConstants[7][3], 8.0f);
  EXPECT_TRUE(ctx->NewState & _NEW_PROGRAM);
}

TEST_F(AtiShaders, EndWarningsStillEndTheDefinition) {
  // Only set-up: one pass, valid, but no arithmetic.
  begin();
  _vorn_PassTexCoordATI(R0, GL_TEXTURE0_ARB, GL_SWIZZLE_STR_ATI);
  // The error is raised, yet the definition is closed and the shader stays valid, as the checks
  // below require.
  expect_error(GL_INVALID_OPERATION, "glEndFragmentShaderATI(noarithinst)", [] { _vorn_EndFragmentShaderATI(); });
  EXPECT_FALSE(ctx->ATIFragmentShader.Compiling);
  EXPECT_TRUE(current()->IsValid);
  EXPECT_EQ(current()->NumPasses, 1u);
  // Set-up alone is enough to count as having instructions.
  EXPECT_TRUE(_vorn_ati_fragment_shader_has_instructions(current()));

  // The primary colour read in the first of two passes.
  _vorn_BeginFragmentShaderATI();
  // Beginning again on the same shader drops the earlier recording, so the pass count starts from
  // 0.
  EXPECT_EQ(current()->NumPasses, 0u);
  mov(R0, GL_PRIMARY_COLOR_ARB);
  // A set-up call after arithmetic starts the second pass, which makes the read above one from the
  // first of two passes.
  _vorn_PassTexCoordATI(R0, GL_REG_0_ATI, GL_SWIZZLE_STR_ATI);
  // Gives the second pass some arithmetic, so that the missing-arithmetic error cannot come up in
  // place of the expected one.
  mov(R0, R0);
  expect_error(GL_INVALID_OPERATION, "glEndFragmentShaderATI(interpinfirstpass)", [] { _vorn_EndFragmentShaderATI(); });
  EXPECT_TRUE(current()->IsValid);
  EXPECT_EQ(current()->NumPasses, 2u);

  // A driver that refuses the shader leaves it invalid.
  ctx->Driver.ProgramStringNotify = [](gl_context *, GLenum target, gl_program *prog) -> GLboolean {
    // The hook is told the ATI target and gets no gl_program, since these shaders are a separate
    // kind of object.
    EXPECT_EQ(target, GLenum(GL_FRAGMENT_SHADER_ATI));
    EXPECT_EQ(prog, nullptr);
    return GL_FALSE;
  };
  _vorn_BeginFragmentShaderATI();
  // One harmless instruction, so that the driver's answer is the sole reason for the error.
  mov(R0, GL_ONE);
  expect_error(GL_INVALID_OPERATION, "glEndFragmentShaderATI(driver rejected shader)",
               [] { _vorn_EndFragmentShaderATI(); });
  EXPECT_FALSE(current()->IsValid);
}

}  // namespace
