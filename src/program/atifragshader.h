// GL_ATI_fragment_shader objects and their entry points: shaders are
// recorded pass by pass between glBeginFragmentShaderATI and
// glEndFragmentShaderATI and run later by the software rasterizer.
#ifndef VORN_PROGRAM_ATIFRAGSHADER_H
#define VORN_PROGRAM_ATIFRAGSHADER_H

#include <cstdint>

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_dispatch_table;

constexpr unsigned ATI_MAX_PASSES = 2;
constexpr unsigned ATI_MAX_INSTRUCTIONS = 8;  // arithmetic instructions per pass
constexpr unsigned ATI_MAX_REGISTERS = 6;
constexpr unsigned ATI_MAX_CONSTANTS = 8;
constexpr unsigned ATI_MAX_TEXCOORDS = 8;

// Set-up operations.
constexpr uint8_t ATI_FRAGMENT_SHADER_PASS_OP = 2;
constexpr uint8_t ATI_FRAGMENT_SHADER_SAMPLE_OP = 3;

struct ati_fs_source {
  GLenum Index;   // register, constant, GL_ONE, GL_ZERO or an interpolator
  GLenum ArgRep;  // GL_NONE or the replicated component
  GLuint ArgMod;  // GL_2X_BIT_ATI, GL_COMP_BIT_ATI, GL_NEGATE_BIT_ATI, GL_BIAS_BIT_ATI
};

struct ati_fs_dest {
  GLenum Index;
  GLuint DstMod;
  GLuint DstMask;  // colour part only; 0 writes all three
};

// One arithmetic instruction; index 0 is the colour part, 1 the alpha part.
struct ati_fs_instruction {
  GLenum Opcode[2];  // 0 when the part is unused
  GLuint ArgCount[2];
  ati_fs_source SrcReg[2][3];
  ati_fs_dest DstReg[2];
};

struct ati_fs_setup {
  uint8_t Opcode;  // 0, ATI_FRAGMENT_SHADER_PASS_OP or ATI_FRAGMENT_SHADER_SAMPLE_OP
  GLenum Src;      // GL_TEXTUREi_ARB or GL_REG_i_ATI
  GLenum Swizzle;
};

struct ati_fragment_shader_object {
  GLuint Id;                                         // 0 for the shared default shader
  int32_t RefCount;                                  // 1 at creation; each binding adds one
  ati_fs_instruction *Instructions[ATI_MAX_PASSES];  // ATI_MAX_INSTRUCTIONS each
  ati_fs_setup *SetupInst[ATI_MAX_PASSES];           // one per register
  float Constants[ATI_MAX_CONSTANTS][4];
  uint32_t LocalConstDef;  // bit i: constant i set inside the definition
  uint8_t NumArithInstr[ATI_MAX_PASSES];
  uint8_t RegsAssigned[ATI_MAX_PASSES];
  uint8_t NumPasses;
  uint8_t CurPass;     // 0 first set-up, 1 first arithmetic, 2 second set-up, 3 second arithmetic
  uint8_t LastOpType;  // 0 colour, 1 alpha
  uint8_t InterpInFirstPass;
  uint8_t IsValid;
  uint32_t SwizzleRQ;  // two bits per texture coordinate: 1 STR forms, 2 q forms
};

// Placeholder stored under names reserved by glGenFragmentShadersATI.
extern ati_fragment_shader_object _vorn_dummy_ati_shader;

ati_fragment_shader_object *_vorn_create_ati_fragment_shader(gl_context *ctx, GLuint id);
void _vorn_free_ati_fragment_shader(gl_context *ctx, ati_fragment_shader_object *shader);
void _vorn_install_ati_fragment_shader_entry_points(gl_dispatch_table *table);

GLuint _vorn_GenFragmentShadersATI(GLuint range);
void _vorn_BindFragmentShaderATI(GLuint id);
void _vorn_DeleteFragmentShaderATI(GLuint id);
void _vorn_BeginFragmentShaderATI();
void _vorn_EndFragmentShaderATI();
void _vorn_PassTexCoordATI(GLuint dst, GLuint coord, GLenum swizzle);
void _vorn_SampleMapATI(GLuint dst, GLuint interp, GLenum swizzle);
void _vorn_ColorFragmentOp1ATI(GLenum op, GLuint dst, GLuint dstMask, GLuint dstMod, GLuint arg1, GLuint arg1Rep,
                               GLuint arg1Mod);
void _vorn_ColorFragmentOp2ATI(GLenum op, GLuint dst, GLuint dstMask, GLuint dstMod, GLuint arg1, GLuint arg1Rep,
                               GLuint arg1Mod, GLuint arg2, GLuint arg2Rep, GLuint arg2Mod);
void _vorn_ColorFragmentOp3ATI(GLenum op, GLuint dst, GLuint dstMask, GLuint dstMod, GLuint arg1, GLuint arg1Rep,
                               GLuint arg1Mod, GLuint arg2, GLuint arg2Rep, GLuint arg2Mod, GLuint arg3, GLuint arg3Rep,
                               GLuint arg3Mod);
void _vorn_AlphaFragmentOp1ATI(GLenum op, GLuint dst, GLuint dstMod, GLuint arg1, GLuint arg1Rep, GLuint arg1Mod);
void _vorn_AlphaFragmentOp2ATI(GLenum op, GLuint dst, GLuint dstMod, GLuint arg1, GLuint arg1Rep, GLuint arg1Mod,
                               GLuint arg2, GLuint arg2Rep, GLuint arg2Mod);
void _vorn_AlphaFragmentOp3ATI(GLenum op, GLuint dst, GLuint dstMod, GLuint arg1, GLuint arg1Rep, GLuint arg1Mod,
                               GLuint arg2, GLuint arg2Rep, GLuint arg2Mod, GLuint arg3, GLuint arg3Rep,
                               GLuint arg3Mod);
void _vorn_SetFragmentShaderConstantATI(GLuint dst, const GLfloat *value);

#endif
