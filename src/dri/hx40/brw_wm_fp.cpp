// The first pass of the fragment-program compiler: rewrites the program into
// an instruction list that spells out what the hardware needs done by hand
// (interpolation, texture-coordinate fix-ups, YCbCr conversion, the key's
// swizzles and the framebuffer writes).
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "dri/hx40/brw_wm.h"
#include "main/mtypes.h"
#include "program/prog_parameter.h"
#include "program/prog_print.h"
#include "program/program.h"

namespace {

// clang-format off
constexpr const char *kWmOpcodeNames[WM_OPCODE_END - WM_PIXELXY] = {
  "PIXELXY", "DELTAXY", "PIXELW", "LINTERP", "PINTERP", "CINTERP", "WPOSXY", "FB_WRITE", "FRONTFACING"};
// Indexed like the names above, by opcode minus WM_PIXELXY, so both tables must keep the order of
// the opcode enum. brw_wm_pass_fp uses these counts to decide how many operands to scan.
constexpr unsigned kWmOpcodeSources[WM_OPCODE_END - WM_PIXELXY] = {0, 1, 2, 2, 3, 1, 1, 3, 0};
// clang-format on

prog_src_register src_reg(unsigned file, int index, uint32_t swizzle = SWIZZLE_NOOP) {
  prog_src_register r{};
  r.File = file;
  r.Index = index;
  r.Swizzle = swizzle;
  return r;
}

prog_src_register src_undef() { return src_reg(PROGRAM_UNDEFINED, 0); }

prog_dest_register dst_reg(unsigned file, unsigned index, unsigned mask = WRITEMASK_XYZW) {
  prog_dest_register r{};
  r.File = file;
  r.Index = index;
  r.WriteMask = mask;
  return r;
}

// Intersects with the mask already there, so it can narrow a destination but never widen it. The
// result may be empty when the program writes none of the wanted channels.
prog_dest_register dst_mask(prog_dest_register d, unsigned mask) {
  d.WriteMask &= mask;
  return d;
}

// Reads the whole register in its natural order: the write mask is dropped, and no negation or
// absolute value carries over.
prog_src_register src_of(prog_dest_register d) { return src_reg(d.File, int(d.Index)); }

// The four arguments are positions 0 to 3 within the swizzle r already has, not raw register
// channels. If r reads .wzyx, replicated(r, 0) yields .wwww. This lets callers name a component
// without knowing how the operand was swizzled before.
prog_src_register swizzled(prog_src_register r, unsigned x, unsigned y, unsigned z, unsigned w) {
  r.Swizzle = MAKE_SWIZZLE4(GET_SWZ(r.Swizzle, x), GET_SWZ(r.Swizzle, y), GET_SWZ(r.Swizzle, z), GET_SWZ(r.Swizzle, w));
  return r;
}
prog_src_register replicated(prog_src_register r, unsigned c) { return swizzled(r, c, c, c, c); }

bool is_undef(const prog_src_register &r) { return r.File == PROGRAM_UNDEFINED; }

// Appends a zeroed slot and counts it at once, so the caller must fill it in. The abort still
// guards the array in builds where assert compiles to nothing.
prog_insn *get_fp_inst(brw_wm_compile_state *c) {
  assert(c->nr_fp_insns < ((16 * 1024) * 3 + FRAG_ATTRIB_MAX + 3));
  if (c->nr_fp_insns >= BRW_WM_MAX_INSN)
    std::abort();
  prog_insn *inst = &c->fp_insns[c->nr_fp_insns++];
  *inst = prog_insn{};
  return inst;
}

prog_insn *brw_wm_copy_fp_inst(brw_wm_compile_state *c, const prog_insn *orig) {
  prog_insn *inst = get_fp_inst(c);
  *inst = *orig;
  // The copy must not share these two pointers with the program it came from.
  inst->Comment = nullptr;
  inst->Data = nullptr;
  return inst;
}

prog_insn *emit_tex_op(brw_wm_compile_state *c, unsigned op, prog_dest_register dest, unsigned saturate,
                       unsigned tex_src_unit, unsigned tex_src_target, unsigned tex_shadow, prog_src_register src0,
                       prog_src_register src1, prog_src_register src2) {
  // 16 is let through besides the real units 0 to 15, and NUM_TEXTURE_TARGETS besides the real
  // targets, because emit_op sends ordinary arithmetic through here with placeholder values for
  // both.
  if (!(tex_src_unit < 16 || tex_src_unit == 16))
    _vorn_check_failed("brw_wm_fp.cpp", __LINE__, __func__, "tex_src_unit < 16 || tex_src_unit == 16");
  if (!(tex_src_target < NUM_TEXTURE_TARGETS || tex_src_target == NUM_TEXTURE_TARGETS))
    _vorn_check_failed("brw_wm_fp.cpp", __LINE__, __func__,
                       "tex_src_target < NUM_TEXTURE_TARGETS || tex_src_target == NUM_TEXTURE_TARGETS");
  prog_insn *inst = get_fp_inst(c);
  inst->Opcode = prog_opcode(op);
  inst->DstReg = dest;
  inst->Saturate = saturate & 3;
  inst->TexSrcUnit = tex_src_unit;
  inst->TexSrcTarget = tex_src_target;
  inst->TexShadow = tex_shadow;
  inst->SrcReg[0] = src0;
  inst->SrcReg[1] = src1;
  inst->SrcReg[2] = src2;
  return inst;
}

prog_insn *emit_op(brw_wm_compile_state *c, unsigned op, prog_dest_register dest, unsigned saturate,
                   prog_src_register src0 = src_undef(), prog_src_register src1 = src_undef(),
                   prog_src_register src2 = src_undef()) {
  return emit_tex_op(c, op, dest, saturate, BRW_WM_UNUSED_UNIT, NUM_TEXTURE_TARGETS, 0, src0, src1, src2);
}

// Hands out the lowest free bit of fp_temp_mask: with the mask at 0b0111, countr_one gives 3 and
// bit 3 is taken. The full mask has to be caught first, since it would give a shift by 32. Running
// out ends the whole process, so callers need no failure path.
prog_dest_register alloc_temp(brw_wm_compile_state *c) {
  if (c->fp_temp_mask == ~0u) {
    std::fprintf(stderr, "%s: out of temporaries\n", "brw_wm_fp");
    std::exit(1);
  }
  const unsigned bit = unsigned(std::countr_one(c->fp_temp_mask));
  c->fp_temp_mask |= 1u << bit;
  return dst_reg(PROGRAM_TEMPORARY, BRW_WM_FIRST_INTERNAL_TEMP + bit);
}

// Index % 32 finds the bit alloc_temp set only as long as BRW_WM_FIRST_INTERNAL_TEMP is a multiple
// of 32. Instructions already emitted go on naming the register, so release it only after the last
// one that reads it has been appended.
void release_temp(brw_wm_compile_state *c, prog_dest_register temp) { c->fp_temp_mask &= ~(1u << (temp.Index % 32)); }

prog_src_register payload_src(unsigned index) { return src_reg(WM_PAYLOAD, int(index)); }

// The payload register pair of a general register of the width-16 payload.
prog_src_register payload_pair_src(unsigned grf) {
  // Four pairs share one payload operand, one per channel. Register 10 is pair 5, which becomes
  // operand FRAG_ATTRIB_MAX + 1 read as .yyyy.
  const unsigned pair = grf / 2;
  return src_reg(WM_PAYLOAD, int(FRAG_ATTRIB_MAX + pair / 4), MAKE_SWIZZLE4(pair % 4, pair % 4, pair % 4, pair % 4));
}

// ---- the cached operands ----

prog_src_register get_pixel_xy(brw_wm_compile_state *c) {
  // The first call emits the instruction and later calls reuse its result. The temporary is never
  // released, because any later instruction may read it again; the same holds for delta_xy and
  // pixel_w below.
  if (is_undef(c->pixel_xy)) {
    const prog_dest_register t = alloc_temp(c);
    emit_op(c, WM_PIXELXY, dst_mask(t, WRITEMASK_XY), 0, payload_src(FRAG_ATTRIB_MAX));
    c->pixel_xy = src_of(t);
  }
  return c->pixel_xy;
}

prog_src_register get_delta_xy(brw_wm_compile_state *c) {
  if (is_undef(c->delta_xy)) {
    // Fetched before the temporary is allocated and the DELTAXY emitted, so a PIXELXY that is
    // still needed lands ahead of its reader.
    const prog_src_register pixel_xy = get_pixel_xy(c);
    const prog_dest_register t = alloc_temp(c);
    emit_op(c, WM_DELTAXY, dst_mask(t, WRITEMASK_XY), 0, pixel_xy, payload_src(FRAG_ATTRIB_MAX));
    c->delta_xy = src_of(t);
  }
  return c->delta_xy;
}

prog_src_register get_pixel_w(brw_wm_compile_state *c) {
  // From generation 6 on nothing is computed here: pixel_w stays the undefined register
  // brw_wm_pass_fp put there, and PINTERP carries that as its third operand.
  if (brw_eu_gen(&c->func) >= 6)
    return c->pixel_w;
  if (is_undef(c->pixel_w)) {
    const prog_src_register deltas = get_delta_xy(c);
    const prog_dest_register t = alloc_temp(c);
    emit_op(c, WM_PIXELW, dst_mask(t, WRITEMASK_W), 0, payload_src(FRAG_ATTRIB_WPOS), deltas);
    c->pixel_w = src_of(t);
  }
  return c->pixel_w;
}

// ---- input interpolation ----

void emit_interp(brw_wm_compile_state *c, unsigned idx) {
  const prog_dest_register dst = dst_reg(PROGRAM_INPUT, idx);
  const prog_src_register interp = payload_src(idx);
  // Asked for before the switch, so before generation 6 the PIXELXY and DELTAXY instructions
  // appear even if the first input is one that needs no deltas, such as a flat colour or the
  // facing flag.
  const prog_src_register deltas = get_delta_xy(c);
  // The swizzle takes constants instead of payload channels, so the register index has no effect.
  // It reads 0, 0, 0, 1, the defaults for channels the fog and point coordinates do not
  // interpolate.
  const prog_src_register zero_one =
      src_reg(WM_PAYLOAD, int(idx), MAKE_SWIZZLE4(SWIZZLE_ZERO, SWIZZLE_ZERO, SWIZZLE_ZERO, SWIZZLE_ONE));
  switch (idx) {
  case FRAG_ATTRIB_WPOS:
    // On generation 6 the deltas come from the payload, so this may be the call that first creates
    // pixel_xy. As an argument it runs before emit_op appends, which keeps PIXELXY ahead of
    // WPOSXY.
    emit_op(c, WM_WPOSXY, dst_mask(dst, WRITEMASK_XY), 0, get_pixel_xy(c));
    if (brw_eu_gen(&c->func) < 6) {
      emit_op(c, WM_LINTERP, dst_mask(dst, WRITEMASK_ZW), 0, interp, deltas);
      break;
    }
    // Generation 6 sets up no attribute for the position: the payload
    // holds its depth and its w, whose inverse GL's position has.
    emit_op(c, OPCODE_MOV, dst_mask(dst, WRITEMASK_Z), 0, payload_pair_src(c->src_depth_grf));
    emit_op(c, OPCODE_RCP, dst_mask(dst, WRITEMASK_W), 0, payload_pair_src(c->src_w_grf));
    break;
  case FRAG_ATTRIB_COL0:
  case FRAG_ATTRIB_COL1:
    // Flat shading wins over linear colours. A flat colour needs no deltas, a linear one needs the
    // deltas but no w, and the remaining case is perspective-correct and needs both.
    if (c->key.flat_shading)
      emit_op(c, WM_CINTERP, dst, 0, interp);
    else if (c->key.colors_linear)
      emit_op(c, WM_LINTERP, dst, 0, interp, deltas);
    else
      emit_op(c, WM_PINTERP, dst, 0, interp, deltas, get_pixel_w(c));
    break;
  case FRAG_ATTRIB_FOGC:
    emit_op(c, WM_PINTERP, dst_mask(dst, WRITEMASK_X), 0, interp, deltas, get_pixel_w(c));
    emit_op(c, OPCODE_MOV, dst_mask(dst, WRITEMASK_YZW), 0, zero_one);
    break;
  case FRAG_ATTRIB_FACE: emit_op(c, WM_FRONTFACING, dst_mask(dst, WRITEMASK_X), 0); break;
  case FRAG_ATTRIB_PNTC:
    emit_op(c, WM_PINTERP, dst_mask(dst, WRITEMASK_XY), 0, interp, deltas, get_pixel_w(c));
    emit_op(c, OPCODE_MOV, dst_mask(dst, WRITEMASK_ZW), 0, zero_one);
    break;
  default: emit_op(c, WM_PINTERP, dst, 0, interp, deltas, get_pixel_w(c)); break;
  }
  // Marks the input as done, so brw_wm_pass_fp interpolates it once however many instructions read
  // it. The shift requires idx below 32.
  c->interp_mask |= 1u << idx;
}

// ---- instruction expansions ----

bool scalar_opcode(unsigned opcode) {
  switch (opcode) {
  case OPCODE_COS:
  case OPCODE_DP2:
  case OPCODE_DP3:
  case OPCODE_DP4:
  case OPCODE_DPH:
  case OPCODE_DST:
  case OPCODE_EX2:
  case OPCODE_LG2:
  case OPCODE_POW:
  case OPCODE_RCP:
  case OPCODE_RSQ:
  case OPCODE_SIN: return true;
  default: return false;
  }
}

// Computes the value once, in the lowest written channel, and copies it to the others. For a mask
// of YZW, the operation writes Y and a MOV fills ZW from .yyyy. The MOV needs no saturation,
// because it reads a result that already had it. An empty mask emits nothing, and would otherwise
// give a channel number of 32.
void emit_scalar_insn(brw_wm_compile_state *c, const prog_insn *inst0) {
  const unsigned mask = inst0->DstReg.WriteMask;
  if (mask == 0)
    return;
  const unsigned ch = unsigned(std::countr_zero(mask));
  prog_insn *inst = brw_wm_copy_fp_inst(c, inst0);
  inst->DstReg.WriteMask = 1u << ch;
  const unsigned other = mask & ~(1u << ch);
  if (other)
    emit_op(c, OPCODE_MOV, dst_mask(inst0->DstReg, other), 0, replicated(src_of(inst0->DstReg), ch));
}

// Builds the distance vector (1, y0*y1, z0, w1) channel by channel, emitting only the parts the
// write mask asks for.
void precalc_dst(brw_wm_compile_state *c, const prog_insn *inst) {
  const prog_src_register src0 = inst->SrcReg[0], src1 = inst->SrcReg[1];
  const prog_dest_register dst = inst->DstReg;
  const unsigned sat = inst->Saturate;
  if (dst.WriteMask & WRITEMASK_Y)
    emit_op(c, OPCODE_MUL, dst_mask(dst, WRITEMASK_Y), sat, src0, src1);
  if (dst.WriteMask & WRITEMASK_XZ) {
    prog_src_register s = src0;
    // Under the XZ mask just the first and third selectors matter: x becomes the constant 1 and z
    // takes the source's own z.
    s.Swizzle =
        MAKE_SWIZZLE4(SWIZZLE_ONE, GET_SWZ(src0.Swizzle, 2), GET_SWZ(src0.Swizzle, 2), GET_SWZ(src0.Swizzle, 2));
    // Drops the negation of x alone, since it would turn the constant into -1. A negated z must
    // stay negated.
    s.NegateMask &= ~1u;
    emit_op(c, OPCODE_SWZ, dst_mask(dst, WRITEMASK_XZ), sat, s);
  }
  if (dst.WriteMask & WRITEMASK_W)
    emit_op(c, OPCODE_MOV, dst_mask(dst, WRITEMASK_W), sat, src1);
}

void precalc_lit(brw_wm_compile_state *c, const prog_insn *inst) {
  const prog_dest_register dst = inst->DstReg;
  // X and W of a LIT result are the constant 1, so they are written directly and the real LIT is
  // left with Y and Z. Negation is cleared so the constant cannot become -1.
  if (dst.WriteMask & WRITEMASK_XW) {
    prog_src_register s = inst->SrcReg[0];
    s.Swizzle = SWIZZLE_REPLICATE(SWIZZLE_ONE);
    s.NegateMask = 0;
    emit_op(c, OPCODE_SWZ, dst_mask(dst, WRITEMASK_XW), 0, s);
  }
  if (dst.WriteMask & WRITEMASK_YZ)
    emit_op(c, OPCODE_LIT, dst_mask(dst, WRITEMASK_YZ), inst->Saturate, inst->SrcReg[0]);
}

// The program's parameter list, which the fix-ups extend; a program made
// without one gets it here.
prog_param_list *parameter_list(brw_wm_compile_state *c) {
  // The cast is needed because the fix-ups add state references and constants to the program being
  // compiled. Creation can fail, so callers test the result and fall back to parameter index -1.
  gl_program *fp = const_cast<gl_program *>(c->fp);
  if (!fp->Parameters)
    fp->Parameters = _vorn_create_parameter_list();
  return fp->Parameters;
}

unsigned sampler_unit(brw_wm_compile_state *c, unsigned unit) {
  // The modulo keeps the table read in bounds. The key's per-unit masks and swizzles are looked up
  // with the mapped unit, not with the sampler number in the instruction.
  const unsigned mapped = c->fp->SamplerUnits[unit % MAX_SAMPLERS];
  if (!(mapped < 16))
    _vorn_check_failed("brw_wm_fp.cpp", __LINE__, "precalc_tex", "unit < 16");
  return mapped;
}

// Works in a fixed order: adjust the coordinate for the target, clamp it, fetch, convert YCbCr,
// then apply the key's swizzle. Each coordinate step reads the result of the one before through
// coord, and the temporaries are released after the last emitted reader.
void precalc_tex(brw_wm_compile_state *c, const prog_insn *inst) {
  const unsigned unit = sampler_unit(c, inst->TexSrcUnit);
  prog_src_register coord = inst->SrcReg[0];
  prog_dest_register tmpcoord{};
  const unsigned target = inst->TexSrcTarget;

  if (target == TEXTURE_CUBE_INDEX) {
    const prog_dest_register t1 = alloc_temp(c), t2 = alloc_temp(c);
    tmpcoord = alloc_temp(c);
    // Takes magnitudes, so any negation is removed before Abs is set. The cube coordinate is then
    // divided by its largest magnitude: (2, -4, 1) has a maximum of 4 and becomes (0.5, -1, 0.25).
    // The final MUL uses the original coord, which keeps the signs.
    prog_src_register a = coord;
    a.NegateMask = 0;
    a.Abs = 1;
    emit_op(c, OPCODE_MOV, tmpcoord, 0, a);
    const prog_src_register t3 = src_of(tmpcoord);
    emit_op(c, OPCODE_MAX, t1, 0, replicated(t3, 0), replicated(t3, 1));
    emit_op(c, OPCODE_MAX, t2, 0, src_of(t1), replicated(t3, 2));
    emit_op(c, OPCODE_RCP, dst_mask(t1, WRITEMASK_X), 0, src_of(t2));
    emit_op(c, OPCODE_MUL, tmpcoord, 0, coord, replicated(src_of(t1), 0));
    release_temp(c, t1);
    release_temp(c, t2);
    coord = src_of(tmpcoord);
  } else if (target == TEXTURE_RECT_INDEX) {
    // Names a state value that holds this unit's rectangle scale, used to multiply x and y. The
    // swizzle below reads 1 for z and w, so those pass through unchanged.
    const int32_t tokens[STATE_LENGTH] = {STATE_INTERNAL, STATE_TEXRECT_SCALE, int32_t(unit), 0, 0};
    prog_param_list *list = parameter_list(c);
    // Without a list (no memory) the read is undefined, never a crash.
    const int32_t index = list ? _vorn_add_state_parameter(list, tokens) : -1;
    tmpcoord = alloc_temp(c);
    emit_op(c, OPCODE_MUL, tmpcoord, 0, coord,
            src_reg(PROGRAM_STATE_VAR, index, MAKE_SWIZZLE4(SWIZZLE_X, SWIZZLE_Y, SWIZZLE_ONE, SWIZZLE_ONE)));
    coord = src_of(tmpcoord);
  }
  // GL_CLAMP: the coordinate within 0..1 (a rectangle's once scaled), the
  // sampler's border blended in beyond.
  const unsigned clamped = brw_gl_clamped_coordinates(c->key, unit);
  prog_dest_register clamped_coord{};
  if (clamped) {
    // The coordinate may be an input or a program register that is read again later, so the clamp
    // works on a copy. The second MOV saturates just the channels in the clamped mask and the rest
    // keep their values.
    clamped_coord = alloc_temp(c);
    emit_op(c, OPCODE_MOV, clamped_coord, 0, coord);
    emit_op(c, OPCODE_MOV, dst_mask(clamped_coord, clamped), 1, coord);
    coord = src_of(clamped_coord);
  }

  const prog_dest_register dst = inst->DstReg;
  if (c->key.ycbcr_unit_mask >> unit & 1) {
    const bool swap = (c->key.ycbcr_swap_mask >> unit & 1) != 0;
    // c0 holds the bias for each channel and, in w, the luma scale; c1 holds the chroma weights. A
    // fetch of 0.5 in x, y and z becomes 0, 0.4375, 0 after the bias, luma scales to about 0.509,
    // and red, green and blue all come out at that grey.
    const float c0_values[4] = {-0.5f, -0.0625f, -0.5f, 1.164f};
    const float c1_values[4] = {1.596f, -0.813f, 2.018f, -0.391f};
    uint32_t swz0 = SWIZZLE_NOOP, swz1 = SWIZZLE_NOOP;
    prog_param_list *list = parameter_list(c);
    const int32_t i0 = list ? _vorn_add_anonymous_constant(list, c0_values, 4, &swz0) : -1;
    const int32_t i1 = list ? _vorn_add_anonymous_constant(list, c1_values, 4, &swz1) : -1;
    const prog_src_register c0 = src_reg(PROGRAM_STATE_VAR, i0, swz0), c1 = src_reg(PROGRAM_STATE_VAR, i1, swz1);
    // The conversion needs x, y and z of the texel even if the program writes a single channel, so
    // the fetch goes to a full temporary instead of dst.
    const prog_dest_register t = alloc_temp(c);
    const prog_src_register ts = src_of(t);
    emit_tex_op(c, OPCODE_TEX, t, inst->Saturate, unit, target, inst->TexShadow, coord, src_undef(), src_undef());
    emit_op(c, OPCODE_ADD, dst_mask(t, WRITEMASK_XYZ), 0, ts, c0);
    emit_op(c, OPCODE_MUL, dst_mask(t, WRITEMASK_Y), 0, ts, replicated(c0, 3));
    // Red and green take their first chroma term from x and blue from z, or the other way round
    // when swapped. The fourth selector is unused under the XYZ mask.
    const prog_src_register chroma = swap ? swizzled(ts, 2, 2, 0, 0) : swizzled(ts, 0, 0, 2, 2);
    emit_op(c, OPCODE_MAD, dst_mask(dst, WRITEMASK_XYZ), 0, chroma, c1, replicated(ts, 1));
    // Green depends on both chroma values, and one MAD can add just one of them. This second MAD
    // reads the green written by the first, so the two must stay in this order.
    if (dst.WriteMask & WRITEMASK_Y)
      emit_op(c, OPCODE_MAD, dst_mask(dst, WRITEMASK_Y), 0, replicated(ts, swap ? 0 : 2), replicated(c1, 3),
              replicated(src_of(dst), 1));
    release_temp(c, t);
  } else {
    emit_tex_op(c, OPCODE_TEX, dst, inst->Saturate, unit, target, inst->TexShadow, coord, src_undef(), src_undef());
  }

  // Comes after the YCbCr conversion, so the swizzle rearranges the converted colour and not the
  // raw texel.
  const unsigned swizzle = c->key.unit_swizzle[unit];
  if (swizzle != BRW_WM_IDENTITY_SWIZZLE)
    emit_op(c, OPCODE_SWZ, dst, 0, src_reg(dst.File, int(dst.Index), swizzle));

  if (clamped)
    release_temp(c, clamped_coord);
  // The condition must match the branches that allocated tmpcoord. For other targets it still has
  // index 0, and releasing that would free bit 0, which may belong to another value.
  if (target == TEXTURE_CUBE_INDEX || target == TEXTURE_RECT_INDEX)
    release_temp(c, tmpcoord);
}

// A projective fetch divides unless the coordinate's w is known to be 1.
bool projtex(brw_wm_compile_state *c, const prog_insn *inst) {
  const prog_src_register src = inst->SrcReg[0];
  // A cube coordinate gives a direction, and precalc_tex rescales it by its largest component
  // anyway.
  if (inst->TexSrcTarget == TEXTURE_CUBE_INDEX)
    return false;
  // The divide is skipped for an input read with its own w in fourth place when the key does not
  // mark that attribute's w as live. The index bound keeps the shift within the 32-bit mask.
  if (src.File == PROGRAM_INPUT && GET_SWZ(src.Swizzle, 3) == SWIZZLE_W && src.Index >= 0 && src.Index < 32 &&
      !(c->key.w_live_attribs >> src.Index & 1))
    return false;
  return true;
}

void precalc_txp(brw_wm_compile_state *c, const prog_insn *inst) {
  if (!projtex(c, inst)) {
    precalc_tex(c, inst);
    return;
  }
  const prog_dest_register t = alloc_temp(c);
  const prog_src_register coord = inst->SrcReg[0];
  // t.w holds 1/w and scales xyz: (2, 4, 0, 2) gives 0.5 and then (1, 2, 0). The rest is an
  // ordinary fetch, so a local copy of the instruction with t as its coordinate goes through
  // precalc_tex.
  emit_op(c, OPCODE_RCP, dst_mask(t, WRITEMASK_W), 0, replicated(coord, 3));
  emit_op(c, OPCODE_MUL, dst_mask(t, WRITEMASK_XYZ), 0, coord, replicated(src_of(t), 3));
  prog_insn copy = *inst;
  copy.SrcReg[0] = src_of(t);
  precalc_tex(c, &copy);
  release_temp(c, t);
}

void emit_fb_write(brw_wm_compile_state *c, prog_src_register colour, unsigned aux) {
  prog_insn *inst = emit_op(c, WM_FB_WRITE, dst_reg(PROGRAM_UNDEFINED, 0, 0), 0, colour, payload_src(FRAG_ATTRIB_MAX),
                            src_reg(PROGRAM_OUTPUT, FRAG_RESULT_DEPTH));
  // Aux packs the colour region times two with a low bit that marks the last write. Three regions
  // give 0, 2 and 5; a lone write gives 1.
  inst->Aux = int32_t(aux);
}

// The alpha test of the key, by the first colour's alpha: a KIL of -1
// where it fails. The alpha is taken to the colour calculator's 8 bits as
// it rounds it, so one colour region or several give the same verdicts.
void emit_alpha_test(brw_wm_compile_state *c, prog_src_register colour) {
  // Whether a pixel passes, for GL_LESS .. GL_GEQUAL.
  static constexpr unsigned kPasses[] = {OPCODE_SLT, OPCODE_SEQ, OPCODE_SLE, OPCODE_SGT, OPCODE_SNE, OPCODE_SGE};
  // The comparisons between the two ends have low bits 1 to 6, in the order of kPasses. GL_GREATER
  // gives 4, so kPasses[3], which is SGT.
  const unsigned func = c->key.alpha_test_func;  // GL_NEVER's low bits 0 .. GL_ALWAYS's 7
  if (func == (GL_ALWAYS & 7))
    return;
  prog_param_list *list = parameter_list(c);
  const float values[4] = {255.0f, 0.5f, float(c->key.alpha_test_ref), -1.0f};
  uint32_t swizzle = SWIZZLE_NOOP;
  const int32_t index = list ? _vorn_add_anonymous_constant(list, values, 4, &swizzle) : -1;
  const prog_src_register constants = src_reg(PROGRAM_STATE_VAR, index);
  // The list may place the values in other channels than asked, so constant i is found through the
  // swizzle it returned.
  auto k = [&](unsigned i) { return replicated(constants, GET_SWZ(swizzle, i)); };
  const prog_dest_register t = dst_mask(alloc_temp(c), WRITEMASK_X);
  const prog_src_register tx = replicated(src_of(t), 0);
  if (func == (GL_NEVER & 7)) {
    emit_op(c, OPCODE_MOV, t, 0, k(3));
  } else {
    // The alpha is clamped, scaled by 255, rounded and compared with the reference, which is
    // therefore on the 0 to 255 scale. Alpha 0.5 becomes 128; against a reference of 128,
    // GL_GEQUAL yields 1 and GL_LESS yields 0. Adding -1 turns a pass into 0 and a failure into
    // -1, and KIL discards on negative values.
    emit_op(c, OPCODE_MOV, t, 1, replicated(colour, 3));
    emit_op(c, OPCODE_MAD, t, 0, tx, k(0), k(1));
    emit_op(c, OPCODE_FLR, t, 0, tx);
    emit_op(c, kPasses[func - 1], t, 0, tx, k(2));
    emit_op(c, OPCODE_ADD, t, 0, tx, k(3));
  }
  prog_insn *kil = emit_op(c, OPCODE_KIL, dst_reg(PROGRAM_UNDEFINED, 0, 0), 0, tx);
  kil->DstReg.WriteMask = 0;
  release_temp(c, t);
}

// Called at the END instruction, which it replaces in the list. The alpha test has to precede the
// writes, so that failing pixels are gone before any region is touched.
void emit_render_target_writes(brw_wm_compile_state *c) {
  if (c->key.alpha_test_in_program)
    emit_alpha_test(c, src_reg(PROGRAM_OUTPUT, c->writes_color ? int(FRAG_RESULT_COLOR) : int(FRAG_RESULT_DATA0)));
  // Also covers a key with no colour region: one write is still issued and marked as the last.
  if (c->key.color_region_count <= 1) {
    const bool data0 = (c->fp->OutputsWritten >> FRAG_RESULT_DATA0 & 1) != 0;
    emit_fb_write(c, src_reg(PROGRAM_OUTPUT, data0 ? FRAG_RESULT_DATA0 : FRAG_RESULT_COLOR), 1);
    return;
  }
  // One write a region: the single colour goes to every one. Writing a
  // region twice would blend it twice.
  for (unsigned k = 0; k < c->key.color_region_count; k++)
    emit_fb_write(c, src_reg(PROGRAM_OUTPUT, c->writes_color ? int(FRAG_RESULT_COLOR) : int(FRAG_RESULT_DATA0 + k)),
                  2 * k);
  // At least two writes were just appended, so the newest instruction is the final framebuffer
  // write and gets the end mark.
  c->fp_insns[c->nr_fp_insns - 1].Aux |= 1;
}

void print_fp_insns(brw_wm_compile_state *c) {
  std::fprintf(stderr, "pass_fp:\n");
  for (uint32_t i = 0; i < c->nr_fp_insns; i++) {
    const prog_insn *inst = &c->fp_insns[i];
    std::fprintf(stderr, "%3d: ", int(i));
    if (inst->Opcode < MAX_OPCODE)
      _vorn_print_instruction_with_mode(stderr, inst, 0, PROG_PRINT_DEBUG, c->fp);
    else if (const char *name = brw_wm_opcode_name(inst->Opcode))
      _vorn_print_alu_instruction_to(stderr, inst, name, 3, PROG_PRINT_DEBUG, c->fp);
    else
      std::fprintf(stderr, "965 Opcode %d\n", int(inst->Opcode));
  }
  std::fprintf(stderr, "\n");
}

}  // namespace

// An opcode in neither range counts as having no sources, so brw_wm_pass_fp looks at none of its
// operands.
unsigned brw_wm_opcode_source_count(unsigned opcode) {
  if (opcode >= WM_PIXELXY && opcode < WM_OPCODE_END)
    return kWmOpcodeSources[opcode - WM_PIXELXY];
  if (opcode < MAX_OPCODE)
    return _vorn_opcode_source_count(prog_opcode(opcode));
  return 0;
}

const char *brw_wm_opcode_name(unsigned opcode) {
  if (opcode >= WM_PIXELXY && opcode < WM_OPCODE_END)
    return kWmOpcodeNames[opcode - WM_PIXELXY];
  return nullptr;
}

// Makes two passes over the program: the first emits the interpolation and learns whether the
// single colour is written, the second copies or expands each instruction. The cached operands and
// the instruction count are reset here, but interp_mask, fp_temp_mask and writes_color are not, so
// the caller must supply them cleared.
void brw_wm_pass_fp(brw_wm_compile_state *c) {
  const gl_program *fp = c->fp;
  if (INTEL_DEBUG & DEBUG_WM) {
    std::fprintf(stderr, "pre-fp:\n");
    _vorn_print_program_with_mode(stderr, fp, PROG_PRINT_DEBUG, true);
    std::fprintf(stderr, "\n");
  }
  c->pixel_xy = src_undef();
  c->pixel_w = src_undef();
  // Generation 6 gets its deltas in the payload; presetting the operand makes get_delta_xy return
  // it without emitting anything.
  c->delta_xy = brw_eu_gen(&c->func) >= 6 ? payload_src(FRAG_ATTRIB_MAX) : src_undef();
  c->nr_fp_insns = 0;
  // This compiler has no relative constant addressing: a GLSL program
  // whose uniforms the interpreter reads by variable index brings them
  // lowered beside.
  const prog_insn *const insns = fp->LoweredInstructions ? fp->LoweredInstructions : fp->Instructions;
  // Must follow the same choice as insns above, as the two lists can differ in length.
  const uint32_t count = fp->LoweredInstructions ? fp->NumLoweredInstructions : fp->NumInstructions;

  // Interpolate every input before the first instruction that reads it.
  for (uint32_t i = 0; i < count; i++) {
    const prog_insn *inst = &insns[i];
    const unsigned sources = brw_wm_opcode_source_count(inst->Opcode);
    for (unsigned s = 0; s < sources && s < 3; s++) {
      const prog_src_register &src = inst->SrcReg[s];
      // Checked before the shift and the interpolation below, which both rely on a valid attribute
      // number.
      if (src.File != PROGRAM_INPUT || src.Index < 0 || src.Index >= int(FRAG_ATTRIB_MAX))
        continue;
      if (!(c->interp_mask >> src.Index & 1))
        emit_interp(c, unsigned(src.Index));
    }
    // Has to be settled before the second loop, because the writes emitted at END use it to pick
    // between the single colour and the per-region outputs.
    if (inst->DstReg.File == PROGRAM_OUTPUT && inst->DstReg.Index == FRAG_RESULT_COLOR)
      c->writes_color = true;
  }

  for (uint32_t i = 0; i < count; i++) {
    const prog_insn *inst = &insns[i];
    prog_insn *out;
    switch (inst->Opcode) {
    case OPCODE_ABS:
      out = brw_wm_copy_fp_inst(c, inst);
      out->Opcode = OPCODE_MOV;
      // A negation left in place would apply after the absolute value and give -|x|.
      out->SrcReg[0].NegateMask = 0;
      out->SrcReg[0].Abs = 1;
      break;
    case OPCODE_SUB:
      out = brw_wm_copy_fp_inst(c, inst);
      out->Opcode = OPCODE_ADD;
      // Flips the sign instead of setting it, so subtracting an already negated operand turns into
      // a plain addition.
      out->SrcReg[1].NegateMask ^= 0xF;
      break;
    // Just the program's own SWZ instructions become MOV. Those emitted by the precalc helpers
    // bypass this switch and stay SWZ, so whatever reads the list must handle both.
    case OPCODE_SWZ:
      out = brw_wm_copy_fp_inst(c, inst);
      out->Opcode = OPCODE_MOV;
      break;
    case OPCODE_DST: precalc_dst(c, inst); break;
    case OPCODE_LIT: precalc_lit(c, inst); break;
    case OPCODE_RSQ: {
      prog_insn abs_src = *inst;
      abs_src.SrcReg[0].Abs = 1;
      emit_scalar_insn(c, &abs_src);
      break;
    }
    case OPCODE_KIL:
      out = brw_wm_copy_fp_inst(c, inst);
      out->DstReg.WriteMask = 0;
      break;
    case OPCODE_SCS:
      // SCS defines x and y alone, and XPD below x, y and z, so the mask is cut to the channels
      // that receive a result.
      out = brw_wm_copy_fp_inst(c, inst);
      out->DstReg.WriteMask &= WRITEMASK_XY;
      break;
    case OPCODE_XPD:
      out = brw_wm_copy_fp_inst(c, inst);
      out->DstReg.WriteMask &= WRITEMASK_XYZ;
      break;
    case OPCODE_PRINT: break;
    case OPCODE_TEX: precalc_tex(c, inst); break;
    case OPCODE_TXP: precalc_txp(c, inst); break;
    case OPCODE_TXB:
      out = brw_wm_copy_fp_inst(c, inst);
      out->TexSrcUnit = fp->SamplerUnits[inst->TexSrcUnit % MAX_SAMPLERS];
      if (!(out->TexSrcUnit < 16))
        _vorn_check_failed("brw_wm_fp.cpp", __LINE__, __func__, "out->TexSrcUnit < 16");
      break;
    case OPCODE_END: emit_render_target_writes(c); break;
    default:
      if (scalar_opcode(inst->Opcode))
        emit_scalar_insn(c, inst);
      else
        brw_wm_copy_fp_inst(c, inst);
      break;
    }
  }

  if (INTEL_DEBUG & DEBUG_WM)
    print_fp_insns(c);
}
