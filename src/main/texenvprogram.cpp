// The fixed-function fragment stage as a generated fragment program: the
// texture environment of every enabled unit (combine modes, crossbar, dot
// products, combine3/combine4 and bump mapping), the colour sum and fog.
#include "main/texenvprogram.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "main/errors.h"
#include "main/framebuffer.h"
#include "main/mtypes.h"
#include "main/state_modules.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "program/prog_cache.h"
#include "program/prog_instruction.h"
#include "program/prog_parameter.h"
#include "program/prog_statevars.h"
#include "program/program.h"
#include "program/prog_ureg.h"
#include "program/programopt.h"

namespace {

// Fragment program registers.
constexpr uint32_t IN_COL0 = 1, IN_COL1 = 2, IN_FOGC = 3, IN_TEX0 = 4;
// With one draw buffer the program writes OUT_COLOR; otherwise buffer i gets OUT_DATA0 + i. The
// choice is made again in the output mask, in emit_texenv and in the final moves, and these must
// agree.
constexpr uint32_t OUT_COLOR = 2, OUT_DATA0 = 3;
// Vertex results and attributes whose values the inputs carry.
constexpr uint32_t VERT_RESULT_COL0 = 1, VERT_RESULT_COL1 = 2, VERT_RESULT_TEX0 = 4;

// The longest program a key can produce: per unit a bump rotation (3), a
// fetch (1) and a split combine with four computed arguments each (15),
// then the colour sum of every draw buffer (2 each) and END.
constexpr uint32_t MAX_INSTRUCTIONS = TEXENV_MAX_UNITS * 19 + 2 * MAX_DRAW_BUFFERS + 1;

using namespace prog_gen;

// Working state of one generation run. Registers are handed out as bits in 32-bit masks, and an
// undef ureg in any of the register fields means "not produced yet".
struct texenv_builder {
  gl_context *ctx;
  const texenv_state_key *key;
  gl_program *program;
  // Instructions collect here, indexed by program->NumInstructions, and are copied to the program
  // only when everything succeeded.
  prog_insn *insns;  // the local buffer
  // Collected from the parameter helpers and tested once after the last instruction, so the
  // emitting code needs no checks of its own.
  bool out_of_memory;
  // Temporaries that an arithmetic instruction has read or written. Fetches avoid them and
  // arithmetic prefers them.
  uint32_t alu_temps;
  // Temporaries whose contents must outlive a unit: texels and combine results. Bits are only
  // added during a run, and release_temps keeps them reserved.
  uint32_t temps_output;
  // Temporaries that may not be handed out now, including those beyond the driver's limit.
  uint32_t temp_in_use;
  ureg src_texture[TEXENV_MAX_UNITS];
  // Set only for a unit whose coordinates a bump unit has rotated; undef means the unit's ordinary
  // coordinates.
  ureg texcoord_tex[TEXENV_MAX_UNITS];
  // Result of the latest enabled unit. While undef, the previous colour is the primary colour.
  ureg src_previous;
  uint32_t last_tex_stage;
  ureg zero, one, half;
};

// ---- temporaries ----

ureg take_temp_from(texenv_builder &p, uint32_t preferred) {
  int bit = __builtin_ffs(static_cast<int>(preferred));
  if (!bit)
    bit = __builtin_ffs(static_cast<int>(~p.temp_in_use));
  if (!bit) {
    _vorn_report_internal_problem(nullptr, "%s: out of temporaries\n", "main/texenvprogram");
    std::exit(1);
  }
  if (static_cast<uint32_t>(bit) > p.program->NumTemporaries)
    p.program->NumTemporaries = static_cast<uint32_t>(bit);
  p.temp_in_use |= 1u << (bit - 1);
  return make_ureg(PROGRAM_TEMPORARY, static_cast<uint32_t>(bit - 1));
}

// For texture results: one not touched yet, so no new indirection starts.
ureg texenv_take_fresh_temp(texenv_builder &p) {
  return take_temp_from(p, ~p.temp_in_use & ~p.alu_temps & ~p.temps_output);
}

// For arithmetic: one arithmetic has used already.
ureg texenv_take_recycled_temp(texenv_builder &p) { return take_temp_from(p, ~p.temp_in_use & p.alu_temps); }

// Inputs, constants and outputs need no reservation, so anything but a temporary is ignored.
void keep_output(texenv_builder &p, ureg r) {
  if (r.file == PROGRAM_TEMPORARY)
    p.temps_output |= 1u << r.idx;
}

// Frees the scratch registers of a unit. Registers at or above the limit stay marked as used: with
// MaxTemps 16 the mask is 0xFFFF0000. A limit of 32 or more is handled apart because shifting a
// 32-bit value by 32 is undefined.
void release_temps(texenv_builder &p) {
  const uint32_t max_temps = p.ctx->Const.FragmentProgram.MaxTemps;
  p.temp_in_use = p.temps_output | (max_temps >= 32 ? 0 : ~((1u << max_temps) - 1));
}

// ---- registers ----

ureg texenv_state_param(texenv_builder &p, int32_t t0, int32_t t1 = 0, int32_t t2 = 0) {
  const int32_t tokens[STATE_LENGTH] = {t0, t1, t2, 0, 0};
  return state_param(p.program, tokens, p.out_of_memory);
}

ureg register_const4f(texenv_builder &p, float x, float y, float z, float w) {
  return const4f(p.program, x, y, z, w, p.out_of_memory);
}

ureg scalar_const(texenv_builder &p, float v) { return register_const4f(p, v, v, v, v); }

// Registers the constant on first use, so a program that never needs it carries no parameter for
// it.
ureg cached_const(texenv_builder &p, ureg &slot, float v) {
  if (is_undef(slot))
    slot = scalar_const(p, v);
  return slot;
}
ureg get_zero(texenv_builder &p) { return cached_const(p, p.zero, 0.0f); }
ureg get_one(texenv_builder &p) { return cached_const(p, p.one, 1.0f); }
ureg get_half(texenv_builder &p) { return cached_const(p, p.half, 0.5f); }

// Vertex attribute whose current value stands in for a fragment input.
int32_t frag_to_vert_attrib(uint32_t input) {
  switch (input) {
  case IN_COL0: return VERT_ATTRIB_COLOR0;
  case IN_COL1: return VERT_ATTRIB_COLOR1;
  default:
    assert(input >= IN_TEX0 && input < IN_TEX0 + TEXENV_MAX_UNITS);
    return static_cast<int32_t>(VERT_ATTRIB_TEX0 + input - IN_TEX0);
  }
}

// Inputs the vertex stage does not deliver are replaced by the current attribute value, read as a
// state parameter. InputsRead is set only for real inputs, so the program does not ask for ones
// that will not arrive.
ureg texenv_input_register(texenv_builder &p, uint32_t input) {
  if (p.key->inputs_available & (1u << input)) {
    p.program->InputsRead |= 1u << input;
    return make_ureg(PROGRAM_INPUT, input);
  }
  return texenv_state_param(p, STATE_INTERNAL, STATE_CURRENT, frag_to_vert_attrib(input));
}

// ---- instructions ----

prog_insn *emit_op(texenv_builder &p, prog_opcode op, ureg dest, uint32_t mask, bool saturate, ureg src0, ureg src1,
                   ureg src2) {
  gl_program *prog = p.program;
  // The buffer has a fixed size. A mode that emits more instructions than before needs
  // MAX_INSTRUCTIONS recounted.
  assert(prog->NumInstructions < MAX_INSTRUCTIONS);
  prog_insn *inst = &p.insns[prog->NumInstructions++];
  _vorn_reset_instructions(inst, 1);
  inst->Opcode = op;
  set_src_register(inst->SrcReg[0], src0);
  set_src_register(inst->SrcReg[1], src1);
  set_src_register(inst->SrcReg[2], src2);
  inst->Saturate = saturate ? 1 : 0;
  set_dst_register(inst->DstReg, dest, mask);
  return inst;
}

// Fetches call emit_op directly instead, so they are neither counted as arithmetic nor do they
// mark their registers in alu_temps. END is emitted through here and therefore counts as one.
ureg texenv_emit_arith(texenv_builder &p, prog_opcode op, ureg dest, uint32_t mask, bool saturate, ureg src0,
                       ureg src1 = undef, ureg src2 = undef) {
  emit_op(p, op, dest, mask, saturate, src0, src1, src2);
  // Temporaries arithmetic touched: a texture fetch into one of them would
  // start a new indirection.
  for (const ureg r : {src0, src1, src2, dest})
    if (r.file == PROGRAM_TEMPORARY)
      p.alu_temps |= 1u << r.idx;
  p.program->NumAluInstructions++;
  return dest;
}

// ---- texture fetches ----

void load_texture(texenv_builder &p, uint32_t unit) {
  // Each unit is fetched at most once, however many units read it; a filled src_texture entry
  // marks it as done.
  if (unit >= TEXENV_MAX_UNITS || !is_undef(p.src_texture[unit]))
    return;
  const texenv_unit_key &u = p.key->unit[unit];
  const ureg tmp = texenv_take_fresh_temp(p);
  // A bump unit may have stored rotated coordinates for this unit. That is why the bump code has
  // to run before the ordinary fetches.
  const ureg coord = is_undef(p.texcoord_tex[unit]) ? texenv_input_register(p, IN_TEX0 + unit) : p.texcoord_tex[unit];
  gl_program *prog = p.program;
  if (u.enabled) {
    if (u.shadow)
      prog->ShadowSamplers |= 1u << unit;
    // TXP divides the coordinates by their fourth component before sampling, which gives
    // projective texturing.
    prog_insn *inst = emit_op(p, OPCODE_TXP, tmp, WRITEMASK_XYZW, false, coord, undef, undef);
    inst->TexSrcUnit = unit;
    inst->TexSrcTarget = u.target_index;
    inst->TexShadow = u.shadow;
    prog->NumTexInstructions++;
    // The texel is reserved for the rest of the program because any later unit may read it through
    // the crossbar.
    keep_output(p, tmp);
    prog->SamplersUsed |= 1u << unit;
    prog->SamplerUnits[unit] = static_cast<uint8_t>(unit);
    p.src_texture[unit] = tmp;
  } else {
    // A source naming a disabled unit reads as zero, with no sampler used.
    p.src_texture[unit] = get_zero(p);
  }
  if (u.cyl_wrap)
    prog->InputFlags[0] |= 0x10;
}

// Fetches the texture a source names, if it names one.
void load_texenv_source(texenv_builder &p, uint32_t source, uint32_t unit) {
  if (source == TEXENV_SRC_TEXTURE)
    load_texture(p, unit);
  else if (source >= TEXENV_SRC_TEXTURE0 && source < TEXENV_SRC_TEXTURE0 + TEXENV_MAX_UNITS)
    load_texture(p, source - TEXENV_SRC_TEXTURE0);
}

void load_texunit_sources(texenv_builder &p, uint32_t unit) {
  const texenv_unit_key &u = p.key->unit[unit];
  for (uint32_t i = 0; i < u.num_args_rgb && i < 4; ++i)
    load_texenv_source(p, u.rgb[i].source, unit);
  for (uint32_t i = 0; i < u.num_args_a && i < 4; ++i)
    load_texenv_source(p, u.alpha[i].source, unit);
}

// Emits no instructions, so a texture source must have been fetched by load_texture beforehand;
// the asserts check this.
ureg get_source(texenv_builder &p, uint32_t source, uint32_t unit) {
  switch (source) {
  case TEXENV_SRC_TEXTURE: assert(!is_undef(p.src_texture[unit])); return p.src_texture[unit];
  case TEXENV_SRC_CONSTANT: return texenv_state_param(p, STATE_TEXENV, static_cast<int32_t>(unit));
  case TEXENV_SRC_PRIMARY_COLOR: return texenv_input_register(p, IN_COL0);
  // Before the first combine has run there is no previous result, and the primary colour takes its
  // place.
  case TEXENV_SRC_PREVIOUS: return is_undef(p.src_previous) ? texenv_input_register(p, IN_COL0) : p.src_previous;
  case TEXENV_SRC_ZERO: return get_zero(p);
  case TEXENV_SRC_ONE: return get_one(p);
  default:
    assert(source >= TEXENV_SRC_TEXTURE0 && source < TEXENV_SRC_TEXTURE0 + TEXENV_MAX_UNITS);
    assert(!is_undef(p.src_texture[source - TEXENV_SRC_TEXTURE0]));
    // The modulo keeps the index inside the array in builds without asserts.
    return p.src_texture[(source - TEXENV_SRC_TEXTURE0) % TEXENV_MAX_UNITS];
  }
}

// The rotated coordinates of the unit the bump unit targets.
void load_texunit_bumpmap(texenv_builder &p, uint32_t unit) {
  const texenv_unit_key &u = p.key->unit[unit];
  // make_unit_key puts the target unit into the second argument. A BumpTarget of GL_TEXTURE3
  // arrives as TEXENV_SRC_TEXTURE0 + 3 and gives 3 here.
  const uint32_t bumped = (u.rgb[1].source - TEXENV_SRC_TEXTURE0) % TEXENV_MAX_UNITS;
  const int32_t self = static_cast<int32_t>(unit);
  const ureg dudv_default = register_const4f(p, 0, 0, 0, 1);
  const ureg coord = texenv_input_register(p, IN_TEX0 + bumped);
  const ureg rot0 = texenv_state_param(p, STATE_INTERNAL, STATE_ROT_MATRIX_ROW0, self);
  const ureg rot1 = texenv_state_param(p, STATE_INTERNAL, STATE_ROT_MATRIX_ROW1, self);
  // The offsets come from the bump unit's own texture, so it has to be fetched before get_source
  // can return it.
  load_texenv_source(p, TEXENV_SRC_TEXTURE0 + unit, unit);
  const ureg bump = get_source(p, u.rgb[0].source, unit);
  const ureg dest = texenv_take_fresh_temp(p);
  // From here on load_texture samples the target unit at the rotated coordinates.
  p.texcoord_tex[bumped] = dest;
  // The two instructions add the matrix product to the coordinates: coord + bump.x * rot0 + bump.y
  // * rot1. The second reads dest, so their order matters.
  texenv_emit_arith(p, OPCODE_MAD, dest, WRITEMASK_XYZW, false, swizzle1(bump, SWIZZLE_X), rot0, coord);
  texenv_emit_arith(p, OPCODE_MAD, dest, WRITEMASK_XYZW, false, swizzle1(bump, SWIZZLE_Y), rot1, dest);
  // Whoever reads the bump texel through the crossbar later gets (0, 0, 0, 1).
  texenv_emit_arith(p, OPCODE_MOV, bump, WRITEMASK_XYZW, false, dudv_default);
}

// ---- combining ----

ureg emit_combine_source(texenv_builder &p, uint32_t mask, uint32_t unit, texenv_arg arg) {
  const ureg src = get_source(p, arg.source, unit);
  switch (arg.operand) {
  case TEXENV_OPR_ONE_MINUS_SRC_COLOR: {
    // The scratch register stays taken until release_temps runs after the unit, so up to four
    // computed arguments and the mode's own scratch do not overwrite each other.
    const ureg tmp = texenv_take_recycled_temp(p);
    return texenv_emit_arith(p, OPCODE_SUB, tmp, mask, false, get_one(p), src);
  }
  // An alpha-only write reads the w channel already, so the swizzle is needed only when colour
  // channels are written.
  case TEXENV_OPR_SRC_ALPHA: return mask == WRITEMASK_W ? src : swizzle1(src, SWIZZLE_W);
  case TEXENV_OPR_ONE_MINUS_SRC_ALPHA: {
    const ureg tmp = texenv_take_recycled_temp(p);
    return texenv_emit_arith(p, OPCODE_SUB, tmp, mask, false, get_one(p), swizzle1(src, SWIZZLE_W));
  }
  // Constant operands ignore the source that was looked up.
  case TEXENV_OPR_ZERO: return get_zero(p);
  case TEXENV_OPR_ONE: return get_one(p);
  default: return src;
  }
}

// Computes one mode into the channels of mask and returns the register holding the result. That
// need not be dest, so callers must go on with the returned register.
ureg emit_combine(texenv_builder &p, ureg dest, uint32_t mask, bool saturate, uint32_t unit, uint32_t nr, uint32_t mode,
                  const texenv_arg *args) {
  ureg src[4] = {undef, undef, undef, undef};
  for (uint32_t i = 0; i < nr && i < 4; ++i)
    src[i] = emit_combine_source(p, mask, unit, args[i]);

  switch (mode) {
  case TEXENV_MODE_REPLACE:
    // A full, unclamped replace needs no instruction: the source register itself is the result.
    // With a partial mask the move is required, because the other channels of dest come from a
    // second combine.
    if (mask == WRITEMASK_XYZW && !saturate)
      return src[0];
    return texenv_emit_arith(p, OPCODE_MOV, dest, mask, saturate, src[0]);
  case TEXENV_MODE_MODULATE: return texenv_emit_arith(p, OPCODE_MUL, dest, mask, saturate, src[0], src[1]);
  case TEXENV_MODE_ADD: return texenv_emit_arith(p, OPCODE_ADD, dest, mask, saturate, src[0], src[1]);
  case TEXENV_MODE_SUBTRACT: return texenv_emit_arith(p, OPCODE_SUB, dest, mask, saturate, src[0], src[1]);
  case TEXENV_MODE_ADD_SIGNED: {
    const ureg half = get_half(p);
    const ureg tmp = texenv_take_recycled_temp(p);
    // The sum is not clamped before the half is taken off. With 0.9 and 0.6 the result is 1.5 -
    // 0.5 = 1.0; clamping first would give 0.5.
    texenv_emit_arith(p, OPCODE_ADD, tmp, mask, false, src[0], src[1]);
    return texenv_emit_arith(p, OPCODE_SUB, dest, mask, saturate, tmp, half);
  }
  case TEXENV_MODE_INTERPOLATE:
    // a2 * a0 + (1 - a2) * a1
    return texenv_emit_arith(p, OPCODE_LRP, dest, mask, saturate, src[2], src[0], src[1]);
  case TEXENV_MODE_DOT3_RGB:
  case TEXENV_MODE_DOT3_RGB_EXT:
  case TEXENV_MODE_DOT3_RGBA:
  case TEXENV_MODE_DOT3_RGBA_EXT: {
    const ureg tmp0 = texenv_take_recycled_temp(p);
    ureg tmp1 = texenv_take_recycled_temp(p);
    const ureg neg1 = scalar_const(p, -1.0f);
    const ureg two = scalar_const(p, 2.0f);
    // (2 a0 - 1) . (2 a1 - 1)
    texenv_emit_arith(p, OPCODE_MAD, tmp0, WRITEMASK_XYZW, false, two, src[0], neg1);
    // When both arguments are the same register, one expansion serves both and the second
    // instruction is saved.
    if (same_reg(src[0], src[1]))
      tmp1 = tmp0;
    else
      texenv_emit_arith(p, OPCODE_MAD, tmp1, WRITEMASK_XYZW, false, two, src[1], neg1);
    // DP3 writes the same scalar to every channel in mask, so the RGBA forms get it in alpha as
    // well by being emitted with the full mask.
    return texenv_emit_arith(p, OPCODE_DP3, dest, mask, saturate, tmp0, tmp1);
  }
  // The middle argument is the addend: a0 * a2 + a1. The signed and subtract forms use the same
  // order.
  case TEXENV_MODE_MODULATE_ADD: return texenv_emit_arith(p, OPCODE_MAD, dest, mask, saturate, src[0], src[2], src[1]);
  case TEXENV_MODE_MODULATE_SIGNED_ADD: {
    const ureg tmp = texenv_take_recycled_temp(p);
    const ureg half = get_half(p);
    texenv_emit_arith(p, OPCODE_MAD, tmp, mask, false, src[0], src[2], src[1]);
    return texenv_emit_arith(p, OPCODE_SUB, dest, mask, saturate, tmp, half);
  }
  case TEXENV_MODE_MODULATE_SUBTRACT:
    return texenv_emit_arith(p, OPCODE_MAD, dest, mask, saturate, src[0], src[2], negate(src[1]));
  case TEXENV_MODE_ADD_PRODUCTS: {
    const ureg tmp = texenv_take_recycled_temp(p);
    texenv_emit_arith(p, OPCODE_MUL, tmp, mask, false, src[0], src[1]);
    // Gives a0 * a1 + a2 * a3; the first product waits in tmp, unclamped. For 0.5, 0.5, 1 and 0.25
    // the result is 0.25 + 0.25 = 0.5.
    return texenv_emit_arith(p, OPCODE_MAD, dest, mask, saturate, src[2], src[3], tmp);
  }
  case TEXENV_MODE_ADD_SIGNED_PRODUCTS: {
    const ureg tmp = texenv_take_recycled_temp(p);
    const ureg half = get_half(p);
    texenv_emit_arith(p, OPCODE_MUL, tmp, mask, false, src[0], src[1]);
    texenv_emit_arith(p, OPCODE_MAD, tmp, mask, false, src[2], src[3], tmp);
    return texenv_emit_arith(p, OPCODE_SUB, dest, mask, saturate, tmp, half);
  }
  default: assert(!"bump mapping is not a combine"); return src[0];
  }
}

// With arguments between 0 and 1 these three modes cannot leave that range, so they need no clamp;
// the other modes can.
bool need_saturate(uint32_t mode) {
  return mode != TEXENV_MODE_REPLACE && mode != TEXENV_MODE_MODULATE && mode != TEXENV_MODE_INTERPOLATE;
}

// Whether one combine can compute RGB and alpha.
bool args_match(const texenv_unit_key &u) {
  for (uint32_t i = 0; i < u.num_args_rgb && i < 4; ++i) {
    // Compares argument by argument over the RGB count. The caller has already made sure that both
    // modes are equal.
    if (u.alpha[i].source != u.rgb[i].source)
      return false;
    const uint32_t rgb = u.rgb[i].operand;
    switch (u.alpha[i].operand) {
    // An alpha operand matches the colour operand of the same kind, because a four-channel read of
    // the source picks up its alpha in w. Inverted operands pair up in the same way.
    case TEXENV_OPR_SRC_ALPHA:
      if (rgb != TEXENV_OPR_SRC_COLOR && rgb != TEXENV_OPR_SRC_ALPHA)
        return false;
      break;
    case TEXENV_OPR_ONE_MINUS_SRC_ALPHA:
      if (rgb != TEXENV_OPR_ONE_MINUS_SRC_COLOR && rgb != TEXENV_OPR_ONE_MINUS_SRC_ALPHA)
        return false;
      break;
    default: return false;
    }
  }
  return true;
}

ureg emit_texenv(texenv_builder &p, uint32_t unit) {
  const texenv_state_key &key = *p.key;
  const texenv_unit_key &u = key.unit[unit];
  // A bump unit changes only another unit's coordinates, so the colour passes through it
  // unchanged, as it does through a disabled unit.
  if (!u.enabled || u.mode_rgb == TEXENV_MODE_BUMP_ENVMAP)
    return get_source(p, TEXENV_SRC_PREVIOUS, 0);

  uint32_t rgb_shift = u.scale_shift_rgb, alpha_shift = u.scale_shift_a;
  // The EXT dot products ignore the scale factors: the RGB form only the colour scale, the RGBA
  // form both.
  if (u.mode_rgb == TEXENV_MODE_DOT3_RGB_EXT)
    rgb_shift = 0;
  else if (u.mode_rgb == TEXENV_MODE_DOT3_RGBA_EXT)
    rgb_shift = alpha_shift = 0;
  // The shift saturates; nothing is clamped twice.
  const bool rgb_saturate = !rgb_shift && need_saturate(u.mode_rgb);
  const bool alpha_saturate = !alpha_shift && need_saturate(u.mode_a);

  ureg dest;
  // The output register is written directly only if nothing has to follow: last enabled unit, no
  // scale, no colour sum and one draw buffer. In other cases a later instruction reads the result,
  // so it has to be in a temporary.
  if (key.secondary_color || unit != p.last_tex_stage || alpha_shift || rgb_shift || key.draw_buffers != 1)
    dest = texenv_take_recycled_temp(p);
  else
    dest = make_ureg(PROGRAM_OUTPUT, OUT_COLOR);

  ureg out;
  // One instruction sequence covers all channels when RGB and alpha agree. The RGBA dot products
  // always take this path, whatever the alpha combine says, because their scalar replaces alpha.
  if ((u.mode_rgb == u.mode_a && args_match(u)) || u.mode_rgb == TEXENV_MODE_DOT3_RGBA ||
      u.mode_rgb == TEXENV_MODE_DOT3_RGBA_EXT) {
    out = emit_combine(p, dest, WRITEMASK_XYZW, rgb_saturate, unit, u.num_args_rgb, u.mode_rgb, u.rgb);
  } else {
    // Both halves write into the same dest under separate masks, so the register returned by the
    // second holds the complete colour.
    emit_combine(p, dest, WRITEMASK_XYZ, rgb_saturate, unit, u.num_args_rgb, u.mode_rgb, u.rgb);
    out = emit_combine(p, dest, WRITEMASK_W, alpha_saturate, unit, u.num_args_a, u.mode_a, u.alpha);
  }
  if (!rgb_shift && !alpha_shift)
    return out;
  const float rgb_scale = static_cast<float>(1u << rgb_shift);
  // One multiply applies both scales: an RGB shift of 1 and an alpha shift of 2 give (2, 2, 2, 4).
  const ureg shift = register_const4f(p, rgb_scale, rgb_scale, rgb_scale, static_cast<float>(1u << alpha_shift));
  return texenv_emit_arith(p, OPCODE_MUL, dest, WRITEMASK_XYZW, true, out, shift);
}

// ---- key ----

uint32_t translate_mode(GLenum env_mode, GLenum mode) {
  switch (mode) {
  case GL_REPLACE: return TEXENV_MODE_REPLACE;
  case GL_MODULATE: return TEXENV_MODE_MODULATE;
  // Under GL_COMBINE4_NV the two add functions take four arguments and add products, so the same
  // GL enum maps to a different mode here.
  case GL_ADD: return env_mode == GL_COMBINE4_NV ? TEXENV_MODE_ADD_PRODUCTS : TEXENV_MODE_ADD;
  case GL_ADD_SIGNED: return env_mode == GL_COMBINE4_NV ? TEXENV_MODE_ADD_SIGNED_PRODUCTS : TEXENV_MODE_ADD_SIGNED;
  case GL_INTERPOLATE: return TEXENV_MODE_INTERPOLATE;
  case GL_SUBTRACT: return TEXENV_MODE_SUBTRACT;
  case GL_DOT3_RGB: return TEXENV_MODE_DOT3_RGB;
  case GL_DOT3_RGB_EXT: return TEXENV_MODE_DOT3_RGB_EXT;
  case GL_DOT3_RGBA: return TEXENV_MODE_DOT3_RGBA;
  case GL_DOT3_RGBA_EXT: return TEXENV_MODE_DOT3_RGBA_EXT;
  case GL_MODULATE_ADD_ATI: return TEXENV_MODE_MODULATE_ADD;
  case GL_MODULATE_SIGNED_ADD_ATI: return TEXENV_MODE_MODULATE_SIGNED_ADD;
  case GL_MODULATE_SUBTRACT_ATI: return TEXENV_MODE_MODULATE_SUBTRACT;
  case GL_BUMP_ENVMAP_ATI: return TEXENV_MODE_BUMP_ENVMAP;
  default: assert(!"texture environment mode the entry points refuse"); return TEXENV_MODE_REPLACE;
  }
}

uint32_t translate_operand(GLenum operand) {
  switch (operand) {
  case GL_SRC_COLOR: return TEXENV_OPR_SRC_COLOR;
  case GL_ONE_MINUS_SRC_COLOR: return TEXENV_OPR_ONE_MINUS_SRC_COLOR;
  case GL_SRC_ALPHA: return TEXENV_OPR_SRC_ALPHA;
  case GL_ONE_MINUS_SRC_ALPHA: return TEXENV_OPR_ONE_MINUS_SRC_ALPHA;
  case GL_ZERO: return TEXENV_OPR_ZERO;
  case GL_ONE: return TEXENV_OPR_ONE;
  default: assert(!"texture environment operand the entry points refuse"); return TEXENV_OPR_SRC_COLOR;
  }
}

uint32_t translate_source(GLenum source) {
  switch (source) {
  case GL_TEXTURE: return TEXENV_SRC_TEXTURE;
  case GL_CONSTANT: return TEXENV_SRC_CONSTANT;
  case GL_PRIMARY_COLOR: return TEXENV_SRC_PRIMARY_COLOR;
  case GL_PREVIOUS: return TEXENV_SRC_PREVIOUS;
  case GL_ZERO: return TEXENV_SRC_ZERO;
  case GL_ONE: return TEXENV_SRC_ONE;
  default:
    // Unit sources keep their distance from the first one, which get_source and load_texenv_source
    // undo by subtraction.
    if (source >= GL_TEXTURE0 && source < GL_TEXTURE0 + TEXENV_MAX_UNITS)
      return TEXENV_SRC_TEXTURE0 + (source - GL_TEXTURE0);
    assert(!"texture environment source the entry points refuse");
    return TEXENV_SRC_ZERO;
  }
}

// Puts the mode into the key, so that programs with different fog code are cached separately. The
// generator itself reads the mode from the context, which must therefore still match the key.
uint32_t translate_fog_mode(GLenum mode) {
  switch (mode) {
  case GL_LINEAR: return 0;
  case GL_EXP: return 1;
  case GL_EXP2: return 2;
  default: return 3;
  }
}

// True for separate specular lighting or an enabled colour sum. The key and the input mask both
// use it, so they agree on whether the secondary colour is read.
bool doing_secondary_color(const gl_context *ctx) {
  return (ctx->Light.Enabled && ctx->Light.Model.ColorControl == GL_SEPARATE_SPECULAR_COLOR) ||
         ctx->Fog.ColorSumEnabled;
}

// The fragment inputs the vertex stage can deliver.
uint32_t possible_inputs(const gl_context *ctx) {
  constexpr uint32_t TEX_ANY = 0xFFu << IN_TEX0;
  // Nothing is known about what arrives, so every input counts as available; the key builder cuts
  // the mask down to the referenced ones.
  if (ctx->VertexProgram._Overriden)
    return ~0u;
  if (ctx->RenderMode == GL_FEEDBACK)
    return (1u << IN_COL0) | (1u << IN_TEX0);

  const gl_shader_program *shader = ctx->Shader.CurrentVertexProgram;
  // A linked GLSL vertex program takes precedence over an enabled ARB one. If neither applies, the
  // fixed-function rules further down decide.
  const gl_program *glsl = shader && _vorn_shader_program_link_status(shader)
                               ? _vorn_shader_program_stage_program(shader, GL_VERTEX_SHADER)
                               : nullptr;
  uint32_t inputs = 0;
  if ((glsl || ctx->VertexProgram._Enabled) && ctx->VertexProgram._Current) {
    const gl_program *vp = glsl ? glsl : ctx->VertexProgram.Current;
    uint64_t outputs = vp->OutputsWritten;
    if (ctx->Point.PointSprite)
      outputs |= uint64_t{0xFF} << VERT_RESULT_TEX0;
    if (outputs & (1u << VERT_RESULT_COL0))
      inputs |= 1u << IN_COL0;
    if (outputs & (1u << VERT_RESULT_COL1))
      inputs |= 1u << IN_COL1;
    // Moves the eight coordinate results to the input positions: writing coordinate 2 sets result
    // bit 6, which becomes 4 after the shift and then input bit 6.
    inputs |= static_cast<uint32_t>((outputs >> VERT_RESULT_TEX0) & 0xFFu) << IN_TEX0;
    return inputs;
  }

  // In fixed function an input is available if its attribute varies between vertices or the stage
  // computes it. Constant attributes are left out, and texenv_input_register reads them as state.
  uint32_t varying = ctx->varying_vp_inputs;
  // Lighting computes the colour per vertex, so it varies even if the colour attribute does not.
  if (ctx->Light.Enabled) {
    inputs |= 1u << IN_COL0;
    if (doing_secondary_color(ctx))
      inputs |= 1u << IN_COL1;
  }
  inputs |= ((ctx->Texture._TexGenEnabled | ctx->Texture._TexMatEnabled) & 0xFFu) << IN_TEX0;
  if (varying & (1u << VERT_ATTRIB_COLOR0))
    inputs |= 1u << IN_COL0;
  if (varying & (1u << VERT_ATTRIB_COLOR1))
    inputs |= 1u << IN_COL1;
  inputs |= ((varying >> VERT_ATTRIB_TEX0) & 0xFFu) << IN_TEX0;
  if (ctx->Point.PointSprite)
    inputs |= TEX_ANY;
  return inputs;
}

// The caller passes only units with a texture target and a combine record: __builtin_ctz is
// undefined for 0 and _CurrentCombine is dereferenced without a check.
void make_unit_key(const gl_context *ctx, uint32_t i, texenv_unit_key &key) {
  const gl_texture_unit_state &unit = ctx->Texture.Unit[i];
  const gl_texture_record *tex = unit._Current;
  const gl_tex_combine_record &comb = *unit._CurrentCombine;
  key.enabled = 1;
  key.target_index = static_cast<uint32_t>(__builtin_ctz(unit._ReallyEnabled));
  // Null if there is no texture, the base level is out of range or its image is absent. The format
  // is GL_NONE then, which turns the shadow comparison off.
  const gl_tex_image_record *base =
      tex && tex->LevelBase >= 0 && tex->LevelBase < static_cast<int32_t>(MAX_TEXTURE_LEVELS)
          ? tex->Image[0][tex->LevelBase]
          : nullptr;
  const GLenum format = base ? base->_BaseFormat : GL_NONE;
  key.shadow = tex && tex->CompareMode == GL_COMPARE_R_TO_TEXTURE &&
               (format == GL_DEPTH_COMPONENT || format == GL_DEPTH_STENCIL_EXT);
  key.scale_shift_rgb = comb.ScaleShiftRGB;
  key.scale_shift_a = comb.ScaleShiftA;
  key.num_args_rgb = comb._NumArgsRGB;
  key.num_args_a = comb._NumArgsA;
  key.mode_rgb = translate_mode(unit.EnvMode, comb.ModeRGB);
  key.mode_a = translate_mode(unit.EnvMode, comb.ModeA);
  for (unsigned j = 0; j < 4; ++j) {
    key.rgb[j].source = translate_source(comb.SourceRGB[j]);
    key.rgb[j].operand = translate_operand(comb.OperandRGB[j]);
    key.alpha[j].source = translate_source(comb.SourceA[j]);
    key.alpha[j].operand = translate_operand(comb.OperandA[j]);
  }
  // Bump units do not combine, so their arguments are replaced: the first names the unit's own
  // texture and the second the unit to be bumped, the form load_texunit_bumpmap expects.
  if (key.mode_rgb == TEXENV_MODE_BUMP_ENVMAP) {
    key.num_args_rgb = 2;
    key.scale_shift_rgb = 0;
    key.rgb[0] = texenv_arg{TEXENV_SRC_TEXTURE, TEXENV_OPR_SRC_COLOR};
    key.rgb[1] = texenv_arg{static_cast<uint8_t>(translate_source(unit.BumpTarget)), TEXENV_OPR_SRC_COLOR};
  }
  key.cyl_wrap = tex && tex->Priority == 0.125f;
}

}  // namespace

uint32_t _vorn_make_texenv_state_key(gl_context *ctx, texenv_state_key *key) {
  // The key goes to the cache as raw bytes, so padding and the unused fields must have the same
  // value every time; otherwise equal states would miss each other.
  std::memset(key, 0, sizeof *key);
  // The primary colour always counts as referenced, because it is the previous colour of the first
  // unit and the result if no unit is enabled.
  uint32_t referenced = 1u << IN_COL0;
  const uint32_t units = ctx->Const.MaxTextureUnits < TEXENV_MAX_UNITS ? ctx->Const.MaxTextureUnits : TEXENV_MAX_UNITS;
  for (uint32_t i = 0; i < units; ++i) {
    const gl_texture_unit_state &unit = ctx->Texture.Unit[i];
    if (!unit._ReallyEnabled || !unit.Enabled || !unit._CurrentCombine)
      continue;
    key->enabled_units |= 1u << i;
    // Ends as the highest enabled unit plus one, not the number of units: with units 0 and 3
    // enabled it is 4 and enabled_units is 0b1001.
    key->unit_count = i + 1;
    referenced |= 1u << (IN_TEX0 + i);
    make_unit_key(ctx, i, key->unit[i]);
  }
  if (doing_secondary_color(ctx)) {
    key->secondary_color = 1;
    referenced |= 1u << IN_COL1;
  }
  if (ctx->Fog.Enabled) {
    key->fog = 1;
    key->fog_mode = translate_fog_mode(ctx->Fog.Mode);
    referenced |= 1u << IN_FOGC;
  }
  uint32_t draw_buffers = 0;
  if (ctx->DrawBuffer) {
    // A context in another thread binding the same window stores its draw
    // buffers into it.
    vorn_framebuffer_lock lock(ctx->DrawBuffer);
    draw_buffers = ctx->DrawBuffer->DrawBufferCount;
  }
  key->draw_buffers = draw_buffers < MAX_DRAW_BUFFERS ? draw_buffers : MAX_DRAW_BUFFERS;
  // Inputs that the program would not read are masked out, so a change in them does not lead to
  // another program. The constant covers bits 0 to 11: the four low inputs and eight texture
  // coordinates.
  key->inputs_available = possible_inputs(ctx) & referenced & 0xFFFu;
  return texenv_key_length(*key);
}

// Works in phases: reset the program, rotate the bumped coordinates, fetch the textures, combine
// unit by unit, write the outputs, then copy the instructions and append fog. On failure
// NumInstructions is left at 0, which the lookup below takes as the sign of failure.
void _vorn_generate_texenv_fragment_program(gl_context *ctx, const texenv_state_key *key, gl_program *prog) {
  prog_insn insns[MAX_INSTRUCTIONS];
  texenv_builder p{};
  p.ctx = ctx;
  p.key = key;
  p.program = prog;
  p.insns = insns;
  // The cast requires prog to be the leading part of a fragment_program_record; only such a record
  // has the fog option.
  auto *fp = reinterpret_cast<fragment_program_record *>(prog);

  // The program may hold an earlier version. Its array, parameters and string are released before
  // the counters are reset, since freeing the array needs the old count.
  _vorn_free_instruction_array(prog->Instructions, prog->NumInstructions);
  prog->Instructions = nullptr;
  _vorn_destroy_parameter_list(prog->Parameters);
  prog->Parameters = _vorn_create_parameter_list();
  std::free(prog->String);
  prog->String = nullptr;
  prog->Target = GL_FRAGMENT_PROGRAM_ARB;
  // The count starts at 1 because the first group of fetches already is one level; bump mapping
  // adds a second below.
  prog->NumTexIndirections = 1;
  prog->NumTexInstructions = prog->NumAluInstructions = prog->NumInstructions = prog->NumTemporaries =
      prog->NumParameters = prog->NumAttributes = prog->NumAddressRegs = 0;
  prog->InputsRead = 0;
  prog->OutputsWritten = 0;
  if (!prog->Parameters) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "generating tex env program");
    return;
  }
  if (key->draw_buffers == 1)
    prog->OutputsWritten = uint64_t{1} << OUT_COLOR;
  else
    for (uint32_t i = 0; i < key->draw_buffers; ++i)
      prog->OutputsWritten |= uint64_t{1} << (OUT_DATA0 + i);

  for (uint32_t u = 0; u < TEXENV_MAX_UNITS; ++u)
    p.src_texture[u] = p.texcoord_tex[u] = undef;
  p.src_previous = p.zero = p.one = p.half = undef;
  p.last_tex_stage = 0;
  // temp_in_use is still 0 here, so this call is what reserves the registers beyond the driver's
  // limit before the first one is taken.
  release_temps(p);

  const uint32_t units = key->unit_count < TEXENV_MAX_UNITS ? key->unit_count : TEXENV_MAX_UNITS;
  if (key->enabled_units && key->draw_buffers) {
    bool bumped = false;
    for (uint32_t u = 0; u < units; ++u)
      if (key->unit[u].enabled && key->unit[u].mode_rgb == TEXENV_MODE_BUMP_ENVMAP) {
        bumped = true;
        // Runs for each bump unit before the ordinary fetches, so that the target units are
        // sampled at rotated coordinates.
        load_texunit_bumpmap(p, u);
      }
    if (bumped)
      prog->NumTexIndirections++;
    // Every texture any unit reads is fetched before the first combine,
    // so the crossbar can read any unit's texel.
    for (uint32_t u = 0; u < units; ++u)
      if (key->unit[u].enabled) {
        load_texunit_sources(p, u);
        // Units are visited in ascending order, so this ends as the highest enabled one. The value
        // has to be final before the combine loop, where it decides who may write the output
        // directly.
        p.last_tex_stage = u;
      }
    for (uint32_t u = 0; u < units; ++u)
      if (key->unit[u].enabled) {
        p.src_previous = emit_texenv(p, u);
        // Must come before release_temps, which would otherwise free the register holding the
        // result that the next unit reads.
        keep_output(p, p.src_previous);
        release_temps(p);
      }
  }

  // The last unit's result, or the primary colour if nothing was combined.
  const ureg cf = get_source(p, TEXENV_SRC_PREVIOUS, 0);
  for (uint32_t i = 0; i < key->draw_buffers; ++i) {
    const ureg out = make_ureg(PROGRAM_OUTPUT, key->draw_buffers == 1 ? OUT_COLOR : OUT_DATA0 + i);
    if (key->secondary_color) {
      const ureg s = texenv_input_register(p, IN_COL1);
      // Colour and alpha are written separately because the colour sum must leave alpha as the
      // texture stages produced it.
      texenv_emit_arith(p, OPCODE_ADD, out, WRITEMASK_XYZ, false, cf, s);
      texenv_emit_arith(p, OPCODE_MOV, out, WRITEMASK_W, false, cf);
    } else if (!same_reg(cf, out)) {
      texenv_emit_arith(p, OPCODE_MOV, out, WRITEMASK_XYZW, false, cf);
    }
  }
  texenv_emit_arith(p, OPCODE_END, undef, WRITEMASK_XYZW, false, undef);

  if (key->fog) {
    fp->FogOption = ctx->Fog.Mode;
    // Set by hand because the fog coordinate is read by the appended fog code and not through
    // texenv_input_register.
    prog->InputsRead |= 1u << IN_FOGC;
  } else {
    fp->FogOption = GL_NONE;
  }

  const gl_program_limits &limits = ctx->Const.FragmentProgram;
  // Exceeding a limit is only reported; generation goes on and the program is still handed to the
  // driver.
  if (prog->NumTexIndirections > limits.MaxTexIndirections)
    _vorn_report_internal_problem(ctx, "%s", "Exceeded max nr indirect texture lookups");
  if (prog->NumTexInstructions > limits.MaxTexInstructions)
    _vorn_report_internal_problem(ctx, "%s", "Exceeded max TEX instructions");
  if (prog->NumAluInstructions > limits.MaxAluInstructions)
    _vorn_report_internal_problem(ctx, "%s", "Exceeded max ALU instructions");

  const uint32_t count = prog->NumInstructions;
  // Held at 0 until the array exists and is filled, so the count does not claim instructions that
  // are not there if one of the returns below is taken.
  prog->NumInstructions = 0;
  if (p.out_of_memory) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "generating tex env program");
    return;
  }
  prog->Instructions = _vorn_calloc_instruction_array(count);
  if (!prog->Instructions) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "generating tex env program");
    return;
  }
  std::memcpy(prog->Instructions, insns, count * sizeof(prog_insn));
  prog->NumInstructions = count;

  if (key->draw_buffers && fp->FogOption) {
    // Needs the finished instruction array, so it comes after the copy. The option is cleared
    // afterwards because the fog is now part of the code and must not be applied a second time.
    _vorn_append_fog_code(ctx, prog);
    fp->FogOption = GL_NONE;
  }
  if (ctx->Driver.ProgramStringNotify)
    ctx->Driver.ProgramStringNotify(ctx, GL_FRAGMENT_PROGRAM_ARB, prog);
}

// Returns the cached program for the current state or generates and stores a new one. Null means
// there is no cache, or that creating, generating or storing the program failed.
gl_program *_vorn_lookup_texenv_fragment_program(gl_context *ctx) {
  prog_state_cache *cache = ctx->FragmentProgram.Cache;
  if (!cache)
    return nullptr;
  texenv_state_key key;
  const uint32_t length = _vorn_make_texenv_state_key(ctx, &key);
  if (gl_program *prog = _vorn_program_cache_lookup(cache, &key, length))
    return prog;
  gl_program *prog = ctx->Driver.NewProgram(ctx, GL_FRAGMENT_PROGRAM_ARB, 0);
  if (!prog)
    return nullptr;
  _vorn_generate_texenv_fragment_program(ctx, &key, prog);
  if (prog->NumInstructions == 0 || !_vorn_program_cache_store(ctx, cache, &key, length, prog)) {
    // A program without instructions has already had its error reported by the generator, so only
    // a failed store is reported here.
    if (prog->NumInstructions != 0)
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "generating tex env program");
    // Drops the reference to the unusable program, so that the next lookup starts afresh.
    _vorn_reference_program(ctx, &prog, nullptr);
    return nullptr;
  }
  return prog;
}
