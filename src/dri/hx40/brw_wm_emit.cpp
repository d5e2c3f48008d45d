// Code emission of the fragment-program compiler: each pass instruction,
// whose operands are register pairs by now, becomes EU instructions; every
// vector channel is its own compressed (16-wide) instruction.
#include <bit>
#include <cstdio>
#include <cstdlib>

#include "dri/hx40/brw_wm.h"
#include "main/mtypes.h"
#include "program/program.h"

namespace {

// Shares one word with the four writemask bits and sits above them, so mask & 0xF gives the
// channels alone. A saturated write of x and y is 0x23.
constexpr unsigned SATURATE = 1u << 5;

// Operands of one instruction after allocation, rebuilt by brw_wm_emit_native for each one.
// Channels without a value hold the null register, and mask combines the writemask with SATURATE.
struct wm_operands {
  brw_reg dst[4];
  brw_reg args[3][4];
  unsigned mask;
};

using regs4 = const brw_reg (&)[4];

// A scalar is the same for every pixel: an immediate, or a region with both strides zero. Such a
// source has no second register to step to, which second_half relies on.
bool is_scalar(brw_reg r) { return r.file == BRW_IMMEDIATE_VALUE || (r.vstride == 0 && r.hstride == 0); }
// The second register of a pair; a scalar repeats itself.
brw_reg second_half(brw_reg r) { return is_scalar(r) ? r : brw_reg_offset(r, 1); }
brw_reg uw(brw_reg r) { return brw_retype(r, BRW_REGISTER_TYPE_UW); }
brw_reg ud(brw_reg r) { return brw_retype(r, BRW_REGISTER_TYPE_UD); }
brw_reg grf_f(unsigned nr) { return brw_vec8_grf(nr, 0); }
brw_reg mrf(unsigned nr) { return brw_message_reg(nr); }
brw_reg zero() { return brw_eu_imm_f(0.0f); }
brw_reg one() { return brw_eu_imm_f(1.0f); }
constexpr bool is_power_of_two(unsigned v) { return std::has_single_bit(v); }

[[noreturn]] void emit_assert_fail(const char *func, const char *expr) {
  _vorn_check_failed("brw_wm_emit.cpp", 0, func, expr);
}
// The condition is turned into text here, before macro expansion. The TEXT form exists for callers
// that report a different wording from the expression they test.
#define WM_EMIT_ASSERT(cond) WM_EMIT_ASSERT_TEXT(cond, #cond)
#define WM_EMIT_ASSERT_TEXT(cond, text) \
  do {                                  \
    if (!(cond))                        \
      emit_assert_fail(__func__, text); \
  } while (0)

int gen(brw_wm_compile_state *c) { return brw_eu_gen(&c->func); }
bool width16(brw_wm_compile_state *c) { return c->compile_width == 16; }

// Saturation is part of the default state that later instructions inherit, so each set_sat is
// paired with a clear_sat right after the instruction it is meant for.
void set_sat(brw_wm_compile_state *c, unsigned mask) { brw_eu_set_saturate(&c->func, (mask & SATURATE) ? 1 : 0); }
void clear_sat(brw_wm_compile_state *c) { brw_eu_set_saturate(&c->func, 0); }

// ---- arithmetic ----

using alu1_fn = brw_eu_insn *(*)(brw_eu_program *, brw_reg, brw_reg);
using alu2_fn = brw_eu_insn *(*)(brw_eu_program *, brw_reg, brw_reg, brw_reg);

// Applies one single-source operation to each channel in the mask. Channels outside it emit
// nothing, so their dst entries may be null registers.
void brw_wm_emit_alu1_channels(brw_wm_compile_state *c, alu1_fn op, regs4 dst, unsigned mask, regs4 a0) {
  for (unsigned i = 0; i < 4; i++) {
    if (!(mask >> i & 1))
      continue;
    set_sat(c, mask);
    op(&c->func, dst[i], a0[i]);
    clear_sat(c);
  }
}

void brw_wm_emit_alu2_channels(brw_wm_compile_state *c, alu2_fn op, regs4 dst, unsigned mask, regs4 a0, regs4 a1) {
  for (unsigned i = 0; i < 4; i++) {
    if (!(mask >> i & 1))
      continue;
    set_sat(c, mask);
    op(&c->func, dst[i], a0[i], a1[i]);
    clear_sat(c);
  }
}

brw_eu_insn *emit_rndz_plain(brw_eu_program *p, brw_reg dst, brw_reg src) { return brw_eu_emit_rndz(p, dst, src); }

void emit_trunc(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0) {
  brw_wm_emit_alu1_channels(c, emit_rndz_plain, dst, mask & 0xF, a0);
}

// The product goes to dst[i] first and a2[i] is read afterwards, so those two must not share a
// register.
void brw_wm_emit_mad(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0, regs4 a1, regs4 a2) {
  brw_eu_program *p = &c->func;
  for (unsigned i = 0; i < 4; i++) {
    if (!(mask >> i & 1))
      continue;
    brw_eu_emit_mul(p, dst[i], a0[i], a1[i]);
    // Only the add saturates. With a product of 2 and a2 of -1.5 the result is 0.5; clamping the
    // product first would give 1 - 1.5, hence 0.
    set_sat(c, mask);
    brw_eu_emit_add(p, dst[i], dst[i], a2[i]);
    clear_sat(c);
  }
}

// Computes a0 * a1 + (1 - a0) * a2, using dst[i] as the temporary for 1 - a0. For a0 = 0.25, a1 =
// 8 and a2 = 4 the accumulator gets 0.75 * 4 = 3 and the MAC adds 2, giving 5. The sources are
// read after dst[i] is written, so none may share its register.
void brw_wm_emit_lrp(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0, regs4 a1, regs4 a2) {
  brw_eu_program *p = &c->func;
  for (unsigned i = 0; i < 4; i++) {
    if (!(mask >> i & 1))
      continue;
    brw_eu_emit_add(p, dst[i], brw_negate(a0[i]), one());
    // The null destination discards the register result; the product stays in the accumulator,
    // where the MAC below picks it up. No other accumulator write may come between the two.
    brw_eu_emit_mul(p, brw_null_reg(), dst[i], a2[i]);
    set_sat(c, mask);
    brw_eu_emit_mac(p, dst[i], a0[i], a1[i]);
    clear_sat(c);
  }
}

// Chooses a1 where a0 is below zero and a2 elsewhere, so a0 equal to zero takes a2.
void brw_wm_emit_cmp(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0, regs4 a1, regs4 a2) {
  brw_eu_program *p = &c->func;
  for (unsigned i = 0; i < 4; i++) {
    if (!(mask >> i & 1))
      continue;
    brw_eu_emit_cmp(p, brw_null_reg(), BRW_CONDITIONAL_L, a0[i], zero());
    set_sat(c, mask);
    brw_eu_emit_sel(p, dst[i], a1[i], a2[i]);
    clear_sat(c);
    // The SEL has consumed the compare's flag. Marking the flag unknown here keeps the next
    // channel's compare from depending on this channel's result.
    brw_eu_set_predicate_flag(p, BRW_EU_FLAG_UNKNOWN);
  }
}

// Shared by min and max: the compare sets the flag per pixel and SEL takes a0 where cond holds, a1
// where it does not. With "less" and the inputs 3 and 5 it picks 3; with "greater or equal" it
// picks 5.
void emit_select(brw_wm_compile_state *c, unsigned cond, regs4 dst, unsigned mask, regs4 a0, regs4 a1) {
  brw_eu_program *p = &c->func;
  for (unsigned i = 0; i < 4; i++) {
    if (!(mask >> i & 1))
      continue;
    brw_eu_emit_cmp(p, brw_null_reg(), cond, a0[i], a1[i]);
    set_sat(c, mask);
    brw_eu_emit_sel(p, dst[i], a0[i], a1[i]);
    clear_sat(c);
    brw_eu_set_predicate_flag(p, BRW_EU_FLAG_UNKNOWN);
  }
}

void brw_wm_emit_min(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0, regs4 a1) {
  emit_select(c, BRW_CONDITIONAL_L, dst, mask, a0, a1);
}
void brw_wm_emit_max(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0, regs4 a1) {
  emit_select(c, BRW_CONDITIONAL_GE, dst, mask, a0, a1);
}

// Writes 1.0 where the comparison holds and 0.0 elsewhere. Both results already lie within 0 to 1,
// so the SATURATE bit needs no handling.
void brw_wm_emit_set_on_compare(brw_wm_compile_state *c, unsigned cond, regs4 dst, unsigned mask, regs4 a0, regs4 a1) {
  brw_eu_program *p = &c->func;
  for (unsigned i = 0; i < 4; i++) {
    if (!(mask >> i & 1))
      continue;
    brw_eu_push_defaults(p);
    // Comparing before dst[i] is touched lets the destination share a register with either source.
    brw_eu_emit_cmp(p, brw_null_reg(), cond, a0[i], a1[i]);
    // The zero has to reach every pixel, so predication is off for it; the following move of one
    // then overwrites only the pixels that passed.
    brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
    brw_eu_emit_mov(p, dst[i], zero());
    brw_eu_set_predicate_control(p, BRW_PREDICATE_NORMAL);
    brw_eu_emit_mov(p, dst[i], one());
    brw_eu_pop_defaults(p);
  }
}

// Starts from zero, then overwrites with -1 where a0 is negative and with 1 where it is positive,
// so zero stays zero. dst[i] is written before a0[i] is tested, so they must be different
// registers.
void brw_wm_emit_sign(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0) {
  brw_eu_program *p = &c->func;
  for (unsigned i = 0; i < 4; i++) {
    if (!(mask >> i & 1))
      continue;
    brw_eu_emit_mov(p, dst[i], zero());
    brw_eu_emit_cmp(p, brw_null_reg(), BRW_CONDITIONAL_L, a0[i], zero());
    brw_eu_emit_mov(p, dst[i], brw_eu_imm_f(-1.0f));
    // Without this the second compare would run only for the pixels that passed the first, and
    // positive pixels would keep a stale flag.
    brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
    brw_eu_emit_cmp(p, brw_null_reg(), BRW_CONDITIONAL_G, a0[i], zero());
    brw_eu_emit_mov(p, dst[i], one());
    brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
  }
}

// Differences across the pixels of each subspan. A uniform source has
// none.
void brw_wm_emit_ddxy(brw_wm_compile_state *c, bool is_ddx, regs4 dst, unsigned mask, regs4 a0) {
  // A subspan is four consecutive channels, ordered upper left, upper right, lower left, lower
  // right. The source regions repeat elements so that one ADD gives neighbouring pixels the same
  // difference.
  brw_eu_program *p = &c->func;
  for (unsigned i = 0; i < 4; i++) {
    if (!(mask >> i & 1))
      continue;
    set_sat(c, mask);
    if (is_scalar(a0[i])) {
      brw_eu_emit_mov(p, dst[i], zero());
    } else if (is_ddx) {
      // The right operand reads elements 1,1,3,3 and the left one 0,0,2,2, so each row of the
      // subspan gets its own right-minus-left difference. For the values 1, 4, 10, 15 the results
      // are 3, 3, 5, 5.
      brw_reg right = brw_region(brw_suboffset(a0[i], 1), BRW_VERTICAL_STRIDE_2, BRW_WIDTH_2, BRW_HORIZONTAL_STRIDE_0);
      brw_reg left = brw_region(a0[i], BRW_VERTICAL_STRIDE_2, BRW_WIDTH_2, BRW_HORIZONTAL_STRIDE_0);
      brw_eu_emit_add(p, dst[i], right, brw_negate(left));
    } else {
      // These regions read elements 0,0,0,0 and 2,2,2,2: the left column alone supplies the
      // difference, upper minus lower, for all four pixels. For the values 1, 4, 10, 15 each pixel
      // gets -9.
      brw_reg top = brw_region(a0[i], BRW_VERTICAL_STRIDE_4, BRW_WIDTH_4, BRW_HORIZONTAL_STRIDE_0);
      brw_reg bottom = brw_region(brw_suboffset(a0[i], 2), BRW_VERTICAL_STRIDE_4, BRW_WIDTH_4, BRW_HORIZONTAL_STRIDE_0);
      brw_eu_emit_add(p, dst[i], top, brw_negate(bottom));
    }
    clear_sat(c);
  }
}

// Dot products run through the accumulator and write one channel.
void emit_dot(brw_wm_compile_state *c, unsigned terms, bool homogeneous, regs4 dst, unsigned mask, regs4 a0, regs4 a1) {
  // The sum is a single scalar per pixel, so exactly one destination channel may be enabled. The
  // callers return early on an empty mask, which would fail this check too.
  WM_EMIT_ASSERT(is_power_of_two(mask & 0xf));
  brw_eu_program *p = &c->func;
  const brw_reg d = dst[std::countr_zero(mask & 0xF)];
  // Starts the sum in the accumulator. Intermediate terms go to the null register, so the
  // destination is left alone while sources are still being read.
  brw_eu_emit_mul(p, brw_null_reg(), a0[0], a1[0]);
  for (unsigned k = 1; k < terms; k++) {
    // Only the final term names a real destination and saturates. Clamping a partial sum would
    // change the answer: 0.8 + 0.8 - 0.9 is 0.7, but 0.1 if the first two terms were clamped to 1.
    const bool last = k == terms - 1 && !homogeneous;
    if (last)
      set_sat(c, mask);
    brw_eu_emit_mac(p, last ? d : brw_null_reg(), a0[k], a1[k]);
    if (last)
      clear_sat(c);
  }
  // The homogeneous form takes the fourth component of a0 as 1, so a1[3] is added instead of
  // multiplied. The third product is written to d unclamped because this add still follows.
  if (homogeneous) {
    brw_eu_emit_mac(p, d, a0[2], a1[2]);
    set_sat(c, mask);
    brw_eu_emit_add(p, d, d, a1[3]);
    clear_sat(c);
  }
}

void emit_dp2(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0, regs4 a1) {
  if (mask & 0xF)
    emit_dot(c, 2, false, dst, mask, a0, a1);
}
void emit_dp3(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0, regs4 a1) {
  if (mask & 0xF)
    emit_dot(c, 3, false, dst, mask, a0, a1);
}
void emit_dp4(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0, regs4 a1) {
  if (mask & 0xF)
    emit_dot(c, 4, false, dst, mask, a0, a1);
}
// Passes two terms, not three: the loop covers x and y, and the homogeneous tail of emit_dot adds
// z and the bare w.
void emit_dph(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0, regs4 a1) {
  if (mask & 0xF)
    emit_dot(c, 2, true, dst, mask, a0, a1);
}

// Cross product, one component at a time. For i = 0 the indices are i1 = 1 and i2 = 2: the
// accumulator gets -a0.z * a1.y and the MAC adds a0.y * a1.z. There is no w component, hence the
// assertion.
void emit_xpd(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0, regs4 a1) {
  WM_EMIT_ASSERT((mask & 0x8) != 0x8);
  brw_eu_program *p = &c->func;
  for (unsigned i = 0; i < 3; i++) {
    if (!(mask >> i & 1))
      continue;
    const unsigned i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    brw_eu_emit_mul(p, brw_null_reg(), brw_negate(a0[i2]), a1[i1]);
    set_sat(c, mask);
    brw_eu_emit_mac(p, dst[i], a0[i1], a1[i2]);
    clear_sat(c);
  }
}

// Generation-6 MATH reads plain register regions only; the message of the
// older generations takes its operand through the implied move, which is
// not trusted with source modifiers.
bool math_ready_source(brw_wm_compile_state *c, brw_reg r) {
  if (gen(c) < 6)
    return !r.negate && !r.abs;
  // A zero horizontal stride marks a scalar region, which must be spread over a full register
  // before MATH can read it. Immediates fail the register-file test.
  return r.file == BRW_GENERAL_REGISTER_FILE && r.hstride != 0 && !r.negate && !r.abs;
}

// Evaluates a one-operand math function into the single enabled channel. MATH is issued per eight
// pixels, so a 16-wide program needs one instruction for each half.
void emit_math1(brw_wm_compile_state *c, unsigned function, regs4 dst, unsigned mask, regs4 a0) {
  if (!(mask & 0xF))
    return;
  WM_EMIT_ASSERT(is_power_of_two(mask & 0xf));
  brw_eu_program *p = &c->func;
  const unsigned ch = unsigned(std::countr_zero(mask & 0xF));
  const brw_reg d = dst[ch];
  // Scalar instructions read their operand's first channel.
  brw_reg src = a0[0];
  // An operand the unit can't take is first copied to the destination, which resolves modifiers
  // and scalars under the caller's compression setting and needs no extra register.
  if (!math_ready_source(c, src)) {
    brw_eu_emit_mov(p, d, src);
    src = d;
  }
  const unsigned sat = (mask & SATURATE) ? BRW_MATH_SATURATE_SATURATE : BRW_MATH_SATURATE_NONE;
  brw_eu_push_defaults(p);
  brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
  brw_eu_emit_math(p, d, function, sat, 2, src, BRW_MATH_DATA_VECTOR, BRW_MATH_PRECISION_FULL);
  // The second half uses message register 3 where the first used 2, and both the destination and a
  // non-scalar source move on by one register.
  if (width16(c)) {
    brw_eu_set_compression(p, BRW_COMPRESSION_2NDHALF);
    brw_eu_emit_math(p, brw_reg_offset(d, 1), function, sat, 3, second_half(src), BRW_MATH_DATA_VECTOR,
                     BRW_MATH_PRECISION_FULL);
  }
  brw_eu_pop_defaults(p);
}

// Two-operand counterpart of emit_math1. Generation 6 takes both operands from registers, while
// the others send the second operand through message registers.
void emit_math2(brw_wm_compile_state *c, unsigned function, regs4 dst, unsigned mask, regs4 a0, regs4 a1) {
  if (!(mask & 0xF))
    return;
  WM_EMIT_ASSERT(is_power_of_two(mask & 0xf));
  brw_eu_program *p = &c->func;
  const unsigned ch = unsigned(std::countr_zero(mask & 0xF));
  const brw_reg d = dst[ch];
  brw_reg src0 = a0[0], src1 = a1[0];
  const unsigned sat = (mask & SATURATE) ? 1 : 0;
  // The copy overwrites d before src1 is read below, so when a copy is needed the second operand
  // must not live in d.
  if (!math_ready_source(c, src0)) {
    brw_eu_emit_mov(p, d, src0);
    src0 = d;
  }
  if (gen(c) == 6) {
    if (!math_ready_source(c, src1)) {
      // A temporary past every allocated register, counted in the program.
      const brw_reg t = grf_f(c->max_grf);
      // The destination may already hold the copy of src0, so src1 needs a place of its own.
      brw_eu_emit_mov(p, t, src1);
      src1 = t;
      // The compressed move fills two registers. With max_grf at 40 they are 40 and 41, so the
      // program must declare at least 42.
      if (c->prog_data.grf_count < c->max_grf + 2)
        c->prog_data.grf_count = c->max_grf + 2;
    }
    brw_eu_push_defaults(p);
    brw_eu_set_saturate(p, sat);
    brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
    brw_eu_emit_math_gen6(p, d, function, src0, src1);
    if (width16(c)) {
      brw_eu_set_compression(p, BRW_COMPRESSION_2NDHALF);
      brw_eu_emit_math_gen6(p, brw_reg_offset(d, 1), function, second_half(src0), second_half(src1));
    }
    brw_eu_pop_defaults(p);
    return;
  }
  const unsigned msat = sat ? BRW_MATH_SATURATE_SATURATE : BRW_MATH_SATURATE_NONE;
  brw_eu_push_defaults(p);
  brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
  // Each half's message is two registers: the first operand arrives in 2 through the implied move
  // and the second is placed in 3 here. The other half uses 4 and 5 in the same way.
  brw_eu_emit_mov(p, mrf(3), src1);
  if (width16(c)) {
    brw_eu_set_compression(p, BRW_COMPRESSION_2NDHALF);
    brw_eu_emit_mov(p, mrf(5), second_half(src1));
  }
  brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
  brw_eu_emit_math(p, d, function, msat, 2, src0, BRW_MATH_DATA_VECTOR, BRW_MATH_PRECISION_FULL);
  if (width16(c)) {
    brw_eu_set_compression(p, BRW_COMPRESSION_2NDHALF);
    brw_eu_emit_math(p, brw_reg_offset(d, 1), function, msat, 4, second_half(src0), BRW_MATH_DATA_VECTOR,
                     BRW_MATH_PRECISION_FULL);
  }
  brw_eu_pop_defaults(p);
}

// Produces only y and z of a lighting result; x and w must be masked out by the time this runs. y
// is a0.x and z is a0.y raised to a0.w, and both become zero where a0.x is not positive.
void emit_lit(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0) {
  WM_EMIT_ASSERT((mask & 0x9) == 0);
  brw_eu_program *p = &c->func;
  if (mask & WRITEMASK_Y) {
    set_sat(c, mask);
    brw_eu_emit_mov(p, dst[1], a0[0]);
    clear_sat(c);
  }
  if (mask & WRITEMASK_Z) {
    // emit_math2 reads the first channel of each operand, so the wanted component is repeated into
    // all four places.
    const brw_reg y[4] = {a0[1], a0[1], a0[1], a0[1]};
    const brw_reg w[4] = {a0[3], a0[3], a0[3], a0[3]};
    emit_math2(c, BRW_MATH_FUNCTION_POW, dst, WRITEMASK_Z | (mask & SATURATE), y, w);
  }
  // The compare comes after the values are computed, and the moves below run under its result,
  // replacing only pixels with a0.x at or below zero.
  brw_eu_emit_cmp(p, brw_null_reg(), BRW_CONDITIONAL_LE, a0[0], zero());
  if (mask & WRITEMASK_Y)
    brw_eu_emit_mov(p, dst[1], zero());
  if (mask & WRITEMASK_Z)
    brw_eu_emit_mov(p, dst[2], zero());
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
}

// A pixel whose tested value is negative leaves the pixel mask.
void emit_kil(brw_wm_compile_state *c, regs4 a0) {
  brw_eu_program *p = &c->func;
  // The live-pixel mask sits in a different payload register from generation 6 on. It is one
  // 16-bit word, a bit per pixel, hence the word type.
  const brw_reg pixel_mask = gen(c) >= 6 ? uw(brw_vec1_grf(1, 7)) : uw(brw_vec1_grf(0, 0));
  for (unsigned i = 0; i < 4; i++) {
    // A swizzle often repeats a component, and testing the same register again can't remove
    // further pixels. For .xxxx only the first channel emits code.
    bool repeated = false;
    for (unsigned k = 0; k < i; k++)
      repeated |= a0[k].bits() == a0[i].bits();
    if (repeated)
      continue;
    brw_eu_push_defaults(p);
    brw_eu_emit_cmp(p, brw_null_reg(), BRW_CONDITIONAL_GE, a0[i], zero());
    // The AND must update the mask word regardless of the compare's outcome, so the predicate is
    // dropped first. Its operand is the flag register itself: pixels that passed keep their bit
    // and the rest are cleared.
    brw_eu_set_predicate_flag(p, BRW_EU_FLAG_UNKNOWN);
    brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
    brw_eu_emit_and(p, pixel_mask, brw_flag_reg(), pixel_mask);
    brw_eu_pop_defaults(p);
  }
}

// ---- interpolation and pixel position ----

brw_reg plane(brw_reg setup, unsigned channel, unsigned element) {
  return brw_vec1_grf(setup.nr + channel / 2, (channel % 2) * 4 + element);
}

// Evaluates a plane equation for each pixel, with p0 pointing at element 0 of the channel's
// coefficients. dx and dy are ignored from generation 6 on, where the payload's register 2
// supplies the coordinates.
void interpolate(brw_wm_compile_state *c, brw_reg dst, brw_reg p0, brw_reg dx, brw_reg dy) {
  brw_eu_program *p = &c->func;
  if (gen(c) >= 6) {
    // PLN finds its second coordinate by position after the first, so the older hardware can use
    // it only when dy directly follows dx and dx starts on an even register.
    brw_eu_emit_pln(p, dst, p0, grf_f(2));
  } else if (c->func.backend->plane_insn && dy.nr == dx.nr + 1 && dx.nr % 2 == 0) {
    brw_eu_emit_pln(p, dst, p0, dx);
  } else {
    // LINE leaves the x gradient times dx plus the constant in the accumulator; the MAC then adds
    // the y gradient times dy. The two instructions must stay adjacent in effect.
    brw_eu_emit_line(p, brw_null_reg(), p0, dx);
    brw_eu_emit_mac(p, dst, brw_suboffset(p0, 1), dy);
  }
}

// Builds packed word coordinates from the subspan origins in g1. Sixteen words fit in one
// register, so compression is switched off even for a 16-wide program.
void brw_wm_emit_pixel_xy(brw_wm_compile_state *c, regs4 dst, unsigned mask) {
  brw_eu_program *p = &c->func;
  brw_eu_push_defaults(p);
  brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
  auto as_uw = [c](brw_reg r) { return width16(c) ? brw_vec16(uw(r)) : brw_vec8(uw(r)); };
  // The region repeats each origin four times and steps by two words, since x and y origins
  // alternate: x is read from words 4, 6, 8, 10 and y from 5, 7, 9, 11.
  const brw_reg base_x(BRW_GENERAL_REGISTER_FILE, 1, 4, BRW_REGISTER_TYPE_UW, BRW_VERTICAL_STRIDE_2, BRW_WIDTH_4,
                       BRW_HORIZONTAL_STRIDE_0, BRW_SWIZZLE_XYZW, BRW_WRITEMASK_XYZW);
  const brw_reg base_y(BRW_GENERAL_REGISTER_FILE, 1, 5, BRW_REGISTER_TYPE_UW, BRW_VERTICAL_STRIDE_2, BRW_WIDTH_4,
                       BRW_HORIZONTAL_STRIDE_0, BRW_SWIZZLE_XYZW, BRW_WRITEMASK_XYZW);
  // The vector immediate holds one small integer per nibble, lowest first, so this adds 0,1,0,1
  // across a subspan. The y constant below adds 0,0,1,1, which together gives the four pixels of
  // the 2x2 block.
  if (mask & WRITEMASK_X)
    brw_eu_emit_add(p, as_uw(dst[0]), base_x, brw_eu_imm_reg(BRW_IMMEDIATE_TYPE_V, 0x10101010));
  if (mask & WRITEMASK_Y)
    brw_eu_emit_add(p, as_uw(dst[1]), base_y, brw_eu_imm_reg(BRW_IMMEDIATE_TYPE_V, 0x11001100));
  brw_eu_pop_defaults(p);
}

// Makes pixel positions relative to the origin held in g1.0 and g1.1, which interpolate uses as dx
// and dy. The inputs are the packed words from brw_wm_emit_pixel_xy. Both channels must be wanted
// together.
void emit_delta_xy(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0) {
  if (!(mask & 0xF))
    return;
  WM_EMIT_ASSERT_TEXT((mask & 0xF) == 0x3, "mask == 0x3");
  brw_eu_program *p = &c->func;
  brw_eu_emit_add(p, dst[0], uw(a0[0]), brw_negate(brw_vec1_grf(1, 0)));
  brw_eu_emit_add(p, dst[1], uw(a0[1]), brw_negate(brw_vec1_grf(1, 1)));
}

// Interpolates the w plane and inverts the result, leaving it in the fourth channel, where
// brw_wm_emit_pinterp expects its multiplier. Generation 6 has no use for this step.
void emit_pixel_w(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0, regs4 a1) {
  WM_EMIT_ASSERT_TEXT(gen(c) < 6, "intel->gen < 6");
  if (!(mask & WRITEMASK_W))
    return;
  brw_eu_program *p = &c->func;
  // The window position's w plane.
  const brw_reg w_plane = brw_vec1_grf(a0[0].nr + 1, 4);
  // The interpolated value goes straight to message register 2, where the math message starts, so
  // the null source below means there is no operand left to move.
  interpolate(c, mrf(2), w_plane, a1[0], a1[1]);
  if (width16(c))
    brw_eu_emit_math16(p, dst[3], BRW_MATH_FUNCTION_INV, BRW_MATH_SATURATE_NONE, 2, brw_null_reg(),
                       BRW_MATH_PRECISION_FULL);
  else
    brw_eu_emit_math(p, dst[3], BRW_MATH_FUNCTION_INV, BRW_MATH_SATURATE_NONE, 2, brw_null_reg(), BRW_MATH_DATA_VECTOR,
                     BRW_MATH_PRECISION_FULL);
}

// Turns integer pixel positions into the window position the program asked for, honouring its
// choice of pixel centre and of origin.
void brw_wm_emit_wpos_xy(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0) {
  brw_eu_program *p = &c->func;
  const auto *fp = reinterpret_cast<const fragment_program_record *>(c->fp);
  brw_reg x = brw_retype(a0[0], BRW_REGISTER_TYPE_W), y = brw_retype(a0[1], BRW_REGISTER_TYPE_W);
  // Generation 6 converts to float first, into the destination itself so
  // that the packed words are never overwritten half-read.
  if (gen(c) >= 6) {
    if (mask & WRITEMASK_X) {
      brw_eu_emit_mov(p, dst[0], x);
      x = dst[0];
    }
    if (mask & WRITEMASK_Y) {
      brw_eu_emit_mov(p, dst[1], y);
      y = dst[1];
    }
  }
  const float centre = fp->PixelCenterInteger ? 0.0f : 0.5f;
  if (mask & WRITEMASK_X) {
    if (fp->PixelCenterInteger)
      brw_eu_emit_mov(p, dst[0], x);
    else
      brw_eu_emit_add(p, dst[0], x, brw_eu_imm_f(0.5f));
  }
  if (mask & WRITEMASK_Y) {
    // An upper-left origin matches the hardware's direction. Otherwise y is flipped: with a
    // drawable 100 high and half-integer centres, row 0 becomes -0 + 99 + 0.5 = 99.5, and with
    // integer centres 99.
    if (fp->OriginUpperLeft) {
      if (fp->PixelCenterInteger)
        brw_eu_emit_mov(p, dst[1], y);
      else
        brw_eu_emit_add(p, dst[1], y, brw_eu_imm_f(0.5f));
    } else {
      brw_eu_emit_add(p, dst[1], brw_negate(y), brw_eu_imm_f(float(c->key.draw_height) - 1.0f + centre));
    }
  }
}

void brw_wm_emit_linterp(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0, regs4 a1) {
  for (unsigned i = 0; i < 4; i++)
    if (mask >> i & 1)
      interpolate(c, dst[i], plane(a0[0], i, 0), a1[0], a1[1]);
}

// Plain interpolation followed, before generation 6, by multiplication with the w in a2[3] to undo
// the perspective division. From generation 6 on the interpolation coordinates already account for
// perspective.
void brw_wm_emit_pinterp(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0, regs4 a1, regs4 a2) {
  brw_wm_emit_linterp(c, dst, mask, a0, a1);
  if (gen(c) >= 6)
    return;
  for (unsigned i = 0; i < 4; i++)
    if (mask >> i & 1)
      brw_eu_emit_mul(&c->func, dst[i], dst[i], a2[3]);
}

// Flat values have no gradient, so only the constant element of each channel's plane is copied to
// all pixels.
void brw_wm_emit_cinterp(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0) {
  for (unsigned i = 0; i < 4; i++)
    if (mask >> i & 1)
      brw_eu_emit_mov(&c->func, dst[i], plane(a0[0], i, 3));
}

// Gives 1.0 for front faces and 0.0 for back faces. Zero is written everywhere first, then the
// facing bit is tested and one is moved in under the resulting predicate. Both tests succeed when
// the back-face bit is clear.
void brw_wm_emit_frontfacing(brw_wm_compile_state *c, regs4 dst, unsigned mask) {
  if (!(mask & 0xF))
    return;
  brw_eu_program *p = &c->func;
  for (unsigned i = 0; i < 4; i++)
    if (mask >> i & 1)
      brw_eu_emit_mov(p, dst[i], zero());
  if (gen(c) >= 6) {
    // Bit 15 of g0.0 is set for back faces.
    brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_Z);
    brw_eu_emit_and(p, ud(brw_null_reg()), brw_scalar_ud(brw_vec8_grf(0, 0), 0), brw_eu_imm_ud(0x8000u));
    // The AND has just rewritten the flag register, so the remembered flag value no longer holds.
    p->cached_flag = BRW_EU_FLAG_UNKNOWN;
  } else {
    // Bit 31 of g1.6 is.
    brw_eu_emit_cmp(p, brw_null_reg(), BRW_CONDITIONAL_L, brw_scalar_ud(brw_vec8_grf(1, 0), 6),
                    brw_eu_imm_ud(0x80000000u));
  }
  for (unsigned i = 0; i < 4; i++)
    if (mask >> i & 1)
      brw_eu_emit_mov(p, dst[i], one());
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
}

// ---- sampler ----

unsigned coord_mask(unsigned target) {
  switch (target) {
  case TEXTURE_CUBE_INDEX:
  case TEXTURE_3D_INDEX:
  case TEXTURE_2D_ARRAY_INDEX: return WRITEMASK_XYZ;
  case TEXTURE_RECT_INDEX:
  case TEXTURE_2D_INDEX:
  case TEXTURE_1D_ARRAY_INDEX: return WRITEMASK_XY;
  default: return WRITEMASK_X;
  }
}

brw_reg sample_dst(brw_wm_compile_state *c, brw_reg dst0) {
  return width16(c) ? brw_vec16(uw(dst0)) : brw_vec8(uw(dst0));
}

// Sends the message the callers have built from message register 2 on, with register 1 as its
// header. mlen therefore counts the header, and the response lands from dst[0] on.
void send_sample(brw_wm_compile_state *c, regs4 dst, unsigned mask, unsigned unit, unsigned msg_type, unsigned rlen,
                 unsigned mlen) {
  brw_eu_emit_sample(&c->func, sample_dst(c, dst[0]), 1, uw(brw_vec8_grf(0, 0)), unit + 9, unit, mask & 0xF, msg_type,
                     rlen, mlen, false, true, width16(c) ? 2 : 1);
  // The sampler's writeback does not saturate: clamp what it returned.
  if (mask & SATURATE)
    brw_wm_emit_alu1_channels(c, brw_eu_emit_mov, dst, mask, dst);
}

// Lays the coordinates out from message register 2, one or two registers apart by width, then adds
// the shadow reference. A plain 2D lookup at 16-wide on generation 5 puts u in 2 and v in 4,
// giving a length of 2 * 2 + 1 = 5.
void brw_wm_emit_tex(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0, unsigned target, unsigned unit,
                     bool shadow) {
  brw_eu_program *p = &c->func;
  const unsigned coords = coord_mask(target);
  const unsigned step = width16(c) ? 2 : 1;
  unsigned params = unsigned(std::popcount(coords));
  // These message forms have a fixed place for three coordinates, so shorter targets are padded
  // with zero to keep later parameters where the sampler looks for them.
  if (shadow || (gen(c) == 4 && !width16(c)))
    params = 3;
  unsigned m = 2;
  for (unsigned i = 0; i < params; i++, m += step)
    brw_eu_emit_mov(p, mrf(m), (coords >> i & 1) ? a0[i] : zero());
  // The reference value comes from a0[2]. Except on 16-wide generation 4, a zero parameter
  // precedes it, so a 16-wide shadow lookup on generation 5 carries five parameters and has length
  // 11.
  if (shadow) {
    if (gen(c) >= 5 || !width16(c)) {
      brw_eu_emit_mov(p, mrf(m), zero());
      m += step;
      params++;
    }
    brw_eu_emit_mov(p, mrf(m), a0[2]);
    params++;
  }
  unsigned msg_type;
  if (gen(c) == 4)
    msg_type = shadow && width16(c) ? 2 : 0;
  else
    msg_type = shadow ? 3 : 0;
  send_sample(c, dst, mask, unit, msg_type, width16(c) ? 8 : 4, params * step + 1);
}

// A biased lookup sends three coordinates, zero-filled where absent, and then the bias from a0[3].
// The parameter positions are fixed whatever the target.
void brw_wm_emit_txb(brw_wm_compile_state *c, regs4 dst, unsigned mask, regs4 a0, unsigned target, unsigned unit) {
  brw_eu_program *p = &c->func;
  const unsigned coords = coord_mask(target);
  // Generation 4 keeps the two-register spacing and the eight-register response even for an 8-wide
  // program; the message is then 4 * 2 + 1 = 9 long, against 5 with single spacing.
  const unsigned d = width16(c) || gen(c) == 4 ? 2 : 1;
  brw_eu_emit_mov(p, mrf(2), a0[0]);
  brw_eu_emit_mov(p, mrf(2 + d), (coords & WRITEMASK_Y) ? a0[1] : zero());
  brw_eu_emit_mov(p, mrf(2 + 2 * d), (coords & WRITEMASK_Z) ? a0[2] : zero());
  brw_eu_emit_mov(p, mrf(2 + 3 * d), a0[3]);
  send_sample(c, dst, mask, unit, gen(c) >= 5 ? 1 : 0, d == 1 ? 4 : 8, 4 * d + 1);
}

// ---- framebuffer writes ----

void brw_wm_emit_fb_send(brw_wm_compile_state *c, unsigned base, unsigned length, unsigned target, bool eot) {
  brw_eu_program *p = &c->func;
  // The older header is two registers: g0 goes to base through the send's implied move and g1 is
  // copied behind it here. Masking is disabled so the header arrives complete even when some
  // pixels are inactive.
  if (gen(c) < 6) {
    brw_eu_push_defaults(p);
    brw_eu_set_mask_control(p, BRW_MASK_DISABLE);
    brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
    brw_eu_emit_mov(p, mrf(base + 1), grf_f(1));
    brw_eu_pop_defaults(p);
  }
  const brw_reg null_dst = width16(c) ? brw_vec16(uw(brw_null_reg())) : brw_vec8(uw(brw_null_reg()));
  brw_eu_emit_send(p, c->compile_width, null_dst, base, uw(brw_vec8_grf(0, 0)), target, length, 0, eot, true);
}

void brw_wm_emit_aa_stencil(brw_wm_compile_state *c, regs4 payload) {
  brw_eu_program *p = &c->func;
  brw_eu_push_defaults(p);
  brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
  // payload[k] stands for registers 2k and 2k + 1, so the register number splits into a pair index
  // and an offset. Register 5 is payload[2] plus one.
  brw_eu_emit_mov(p, mrf(2), brw_reg_offset(payload[c->aa_stencil_grf / 2], c->aa_stencil_grf % 2));
  brw_eu_pop_defaults(p);
}

// Assembles one render-target message: header, optional antialiasing register, four colour
// channels, then optional source and destination depth. n tracks the message length, so the order
// of these parts must match the order in which n grows.
void brw_wm_emit_fb_write(brw_wm_compile_state *c, regs4 colour, regs4 payload, regs4 depth, unsigned target,
                          bool eot) {
  brw_eu_program *p = &c->func;
  // Colour starts one register later when the antialiasing data needs message register 2.
  const unsigned b = c->aa_stencil_grf ? 3 : 2;
  brw_eu_push_defaults(p);
  for (unsigned k = 0; k < 4; k++) {
    // From generation 6 on the two halves of a channel are adjacent, while earlier ones place the
    // first halves of all four channels together and the second halves four registers further on.
    if (gen(c) >= 6) {
      brw_eu_emit_mov(p, mrf(width16(c) ? b + 2 * k : b + k), colour[k]);
    } else if (width16(c) && c->func.backend->compr4_fb_writes) {
      // Setting bit 7 asks the hardware for that split layout, so one compressed move does the
      // work of the two moves in the branch below.
      brw_eu_emit_mov(p, brw_message_reg((b + k) | 128), colour[k]);
    } else {
      brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
      brw_eu_emit_mov(p, mrf(b + k), colour[k]);
      if (width16(c)) {
        brw_eu_set_compression(p, BRW_COMPRESSION_2NDHALF);
        brw_eu_emit_mov(p, mrf(b + k + 4), second_half(colour[k]));
      }
    }
  }
  brw_eu_pop_defaults(p);

  // Length so far, counted from message register 0: 16-wide colour takes eight registers, so the
  // total is 2 + 8 = 10, or 11 with the antialiasing register.
  unsigned n = !width16(c) ? b + 4 : c->aa_stencil_grf ? 11 : 10;
  if (c->depth_to_rt) {
    // A depth the program computed lies in the z channel; otherwise the interpolated depth is
    // passed through from the second payload pair.
    brw_eu_emit_mov(p, mrf(n), c->writes_depth ? depth[2] : payload[1]);
    n += 2;
  }
  if (c->dst_depth_grf) {
    const brw_reg pair = payload[c->dst_depth_grf / 2];
    // An odd register straddles two payload pairs and can't be read as one compressed operand.
    // Register 5 needs payload[2] plus one for the first half and payload[3] for the second.
    if (c->dst_depth_grf % 2) {
      brw_eu_push_defaults(p);
      brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
      brw_eu_emit_mov(p, mrf(n), brw_reg_offset(pair, 1));
      brw_eu_emit_mov(p, mrf(n + 1), payload[c->dst_depth_grf / 2 + 1]);
      brw_eu_pop_defaults(p);
    } else {
      brw_eu_emit_mov(p, mrf(n), pair);
    }
    n += 2;
  }

  // Here the header is an explicit copy of g0. Its third dword is replaced by the render-target
  // index, except for target 0, which keeps what g0 brought.
  if (gen(c) >= 6) {
    brw_eu_push_defaults(p);
    brw_eu_set_mask_control(p, BRW_MASK_DISABLE);
    brw_eu_emit_mov(p, ud(mrf(0)), ud(grf_f(0)));
    if (target != 0)
      brw_eu_emit_mov(p, brw_scalar_ud(mrf(0), 2), brw_eu_imm_ud(target));
    brw_eu_pop_defaults(p);
  }

  // When the need for antialiasing data is known at compile time, one send is enough; otherwise
  // both message forms are emitted and the payload decides between them.
  if (!c->aa_runtime_test) {
    if (c->aa_stencil_grf)
      brw_wm_emit_aa_stencil(c, payload);
    brw_wm_emit_fb_send(c, 0, n, target, eot);
    return;
  }
  brw_eu_push_defaults(p);
  brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
  brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_Z);
  // Tests one bit of g1.6. If it is clear the AND yields zero, the condition holds, and the jump
  // skips the form with antialiasing data.
  brw_eu_emit_and(p, ud(brw_null_reg()), brw_scalar_ud(brw_vec8_grf(1, 0), 6), brw_eu_imm_ud(0x04000000u));
  const brw_reg ip = brw_ip_reg();
  // Emitted with distance zero because the target isn't known yet; brw_eu_patch_jump_to_end fills
  // it in once the first send is in place.
  brw_eu_insn *jump = brw_eu_emit_jmpi(p, ip, ip, brw_eu_imm_d(0));
  brw_wm_emit_aa_stencil(c, payload);
  brw_wm_emit_fb_send(c, 0, n, target, eot);
  brw_eu_patch_jump_to_end(p, jump);
  // Starting one register later drops the antialiasing slot: the two header registers become 1 and
  // 2, colour still begins at 3, and the length shrinks by one.
  brw_wm_emit_fb_send(c, 1, n - 1, target, eot);
  brw_eu_pop_defaults(p);
}

// ---- spilling ----

// The scratch emitters take the header's offset as it is: generation 6
// counts it in owords.
uint32_t scratch_offset(brw_wm_compile_state *c, uint32_t bytes) { return gen(c) >= 6 ? bytes / 16 : bytes; }

// Stores a register pair to scratch through message registers 2 and 3, with 1 as the header. Those
// registers must hold nothing still waiting to be sent.
void brw_wm_emit_spill(brw_wm_compile_state *c, brw_reg reg, uint32_t offset) {
  brw_eu_emit_mov(&c->func, mrf(2), reg);
  brw_eu_emit_scratch_write(&c->func, mrf(1), 2, scratch_offset(c, offset));
}

// A spill_offset of zero means the value was not spilled. Space is reserved per value, because
// this runs before the main loop makes its own reservation.
void brw_wm_emit_spill_values(brw_wm_compile_state *c, const brw_wm_pass_value *values, unsigned count) {
  for (unsigned i = 0; i < count; i++)
    if (values[i].spill_offset && brw_eu_reserve(&c->func, 2))
      brw_wm_emit_spill(c, values[i].reg, values[i].spill_offset);
}

// Brings spilled operands back into the registers their references were assigned. It must run
// before the instruction that reads them.
void emit_reloads(brw_wm_compile_state *c, const brw_wm_pass_instruction *inst) {
  for (unsigned s = 0; s < 3; s++) {
    for (unsigned ch = 0; ch < 4; ch++) {
      const brw_wm_pass_ref *ref = inst->src[s][ch];
      if (!ref || !ref->unspill_grf)
        continue;
      // A reference can ask for a reload although its value has no scratch slot; there is nothing
      // to read then, so the register is filled with zero.
      if (ref->value->spill_offset)
        brw_eu_emit_scratch_read(&c->func, brw_vec16_reg(BRW_GENERAL_REGISTER_FILE, ref->unspill_grf, 0), mrf(1), 2,
                                 scratch_offset(c, ref->value->spill_offset));
      else
        brw_eu_emit_mov(&c->func, grf_f(ref->unspill_grf), zero());
    }
  }
}

// Selects the emitter for one opcode. Source modifiers are already part of the registers in o, and
// the emitters apply the mask themselves.
void emit_instruction(brw_wm_compile_state *c, const brw_wm_pass_instruction *inst, const wm_operands &o) {
  const auto &d = o.dst;
  const auto &a0 = o.args[0], &a1 = o.args[1], &a2 = o.args[2];
  const unsigned m = o.mask;
  brw_eu_program *p = &c->func;
  switch (inst->opcode) {
  case OPCODE_MOV:
  case OPCODE_SWZ: brw_wm_emit_alu1_channels(c, brw_eu_emit_mov, d, m, a0); break;
  case OPCODE_ADD: brw_wm_emit_alu2_channels(c, brw_eu_emit_add, d, m, a0, a1); break;
  case OPCODE_MUL: brw_wm_emit_alu2_channels(c, brw_eu_emit_mul, d, m, a0, a1); break;
  case OPCODE_FLR: brw_wm_emit_alu1_channels(c, brw_eu_emit_rndd, d, m, a0); break;
  case OPCODE_FRC: brw_wm_emit_alu1_channels(c, brw_eu_emit_frc, d, m, a0); break;
  case OPCODE_TRUNC: emit_trunc(c, d, m, a0); break;
  case OPCODE_MAD: brw_wm_emit_mad(c, d, m, a0, a1, a2); break;
  case OPCODE_LRP: brw_wm_emit_lrp(c, d, m, a0, a1, a2); break;
  case OPCODE_CMP: brw_wm_emit_cmp(c, d, m, a0, a1, a2); break;
  case OPCODE_MIN: brw_wm_emit_min(c, d, m, a0, a1); break;
  case OPCODE_MAX: brw_wm_emit_max(c, d, m, a0, a1); break;
  case OPCODE_SEQ: brw_wm_emit_set_on_compare(c, BRW_CONDITIONAL_Z, d, m, a0, a1); break;
  case OPCODE_SNE: brw_wm_emit_set_on_compare(c, BRW_CONDITIONAL_NZ, d, m, a0, a1); break;
  case OPCODE_SGT: brw_wm_emit_set_on_compare(c, BRW_CONDITIONAL_G, d, m, a0, a1); break;
  case OPCODE_SGE: brw_wm_emit_set_on_compare(c, BRW_CONDITIONAL_GE, d, m, a0, a1); break;
  case OPCODE_SLT: brw_wm_emit_set_on_compare(c, BRW_CONDITIONAL_L, d, m, a0, a1); break;
  case OPCODE_SLE: brw_wm_emit_set_on_compare(c, BRW_CONDITIONAL_LE, d, m, a0, a1); break;
  case OPCODE_SSG: brw_wm_emit_sign(c, d, m, a0); break;
  case OPCODE_DDX: brw_wm_emit_ddxy(c, true, d, m, a0); break;
  case OPCODE_DDY: brw_wm_emit_ddxy(c, false, d, m, a0); break;
  case OPCODE_DP2: emit_dp2(c, d, m, a0, a1); break;
  case OPCODE_DP3: emit_dp3(c, d, m, a0, a1); break;
  case OPCODE_DP4: emit_dp4(c, d, m, a0, a1); break;
  case OPCODE_DPH: emit_dph(c, d, m, a0, a1); break;
  case OPCODE_XPD: emit_xpd(c, d, m, a0, a1); break;
  case OPCODE_RCP: emit_math1(c, BRW_MATH_FUNCTION_INV, d, m, a0); break;
  case OPCODE_LG2: emit_math1(c, BRW_MATH_FUNCTION_LOG, d, m, a0); break;
  case OPCODE_EX2: emit_math1(c, BRW_MATH_FUNCTION_EXP, d, m, a0); break;
  case OPCODE_RSQ: emit_math1(c, BRW_MATH_FUNCTION_RSQ, d, m, a0); break;
  case OPCODE_SIN: emit_math1(c, BRW_MATH_FUNCTION_SIN, d, m, a0); break;
  case OPCODE_COS: emit_math1(c, BRW_MATH_FUNCTION_COS, d, m, a0); break;
  case OPCODE_SCS:
    // Cosine goes to x and sine to y as two separate math calls, since emit_math1 accepts one
    // channel. A channel not in the writemask leaves an empty mask, on which emit_math1 returns.
    emit_math1(c, BRW_MATH_FUNCTION_COS, d, (m & SATURATE) | (m & WRITEMASK_X), a0);
    emit_math1(c, BRW_MATH_FUNCTION_SIN, d, (m & SATURATE) | (m & WRITEMASK_Y), a0);
    break;
  case OPCODE_POW: emit_math2(c, BRW_MATH_FUNCTION_POW, d, m, a0, a1); break;
  case OPCODE_LIT: emit_lit(c, d, m, a0); break;
  case OPCODE_KIL: emit_kil(c, a0); break;
  case OPCODE_TEX: brw_wm_emit_tex(c, d, m, a0, inst->tex_target, inst->tex_unit, inst->tex_shadow); break;
  case OPCODE_TXB: brw_wm_emit_txb(c, d, m, a0, inst->tex_target, inst->tex_unit); break;
  case WM_PIXELXY: brw_wm_emit_pixel_xy(c, d, m); break;
  case WM_DELTAXY: emit_delta_xy(c, d, m, a0); break;
  case WM_PIXELW: emit_pixel_w(c, d, m, a0, a1); break;
  case WM_WPOSXY: brw_wm_emit_wpos_xy(c, d, m, a0); break;
  case WM_LINTERP: brw_wm_emit_linterp(c, d, m, a0, a1); break;
  case WM_PINTERP: brw_wm_emit_pinterp(c, d, m, a0, a1, a2); break;
  case WM_CINTERP: brw_wm_emit_cinterp(c, d, m, a0); break;
  case WM_FRONTFACING: brw_wm_emit_frontfacing(c, d, m); break;
  case WM_FB_WRITE: brw_wm_emit_fb_write(c, a0, a1, a2, inst->target, inst->eot); break;
  default:
    std::fprintf(stderr, "Unsupported opcode %i (%s) in fragment shader\n", int(inst->opcode),
                 inst->opcode < MAX_OPCODE ? _vorn_opcode_name(inst->opcode) : "unknown");
    // Emission carries on with the next instruction; the flag tells the caller that the result
    // lacks this one.
    c->unsupported_opcode = true;
    break;
  }
  (void)p;
}

}  // namespace

// Emits the whole program in order: spilled inputs first, then each pass instruction between its
// reloads and its spills. Registers must already be allocated. The default state set here is what
// the emitters start from, so they have to restore anything they change.
void brw_wm_emit_native(brw_wm_compile_state *c) {
  brw_eu_program *p = &c->func;
  brw_eu_set_compression(p, BRW_COMPRESSION_COMPRESSED);
  // Generation 6 updates the accumulator only when told to, and the MUL and MAC chains with a null
  // destination depend on it.
  if (gen(c) == 6)
    brw_eu_set_acc_write_control(p, 1);

  // Payload and constant values are in registers from the start and no instruction defines them,
  // so the loop's spill step would miss them. They are stored here, before a reload can ask for
  // them.
  brw_wm_emit_spill_values(c, c->payload_depth, BRW_WM_PAYLOAD_PAIRS);
  brw_wm_emit_spill_values(c, c->const_values, c->const_value_count);
  brw_wm_emit_spill_values(c, c->payload_attrib, FRAG_ATTRIB_MAX);

  for (uint32_t j = 0; j < c->insn_count; j++) {
    // An overflowed program is refused anyway; nothing is emitted past it.
    if (!brw_eu_reserve(p, BRW_EU_MAX_INSN_PER_STEP))
      break;
    const brw_wm_pass_instruction *inst = &c->insns[j];
    emit_reloads(c, inst);
    wm_operands o;
    for (unsigned ch = 0; ch < 4; ch++) {
      // Destinations take the register of the value, while sources take that of the reference,
      // which carries its own modifiers and position.
      o.dst[ch] = inst->dst[ch] ? inst->dst[ch]->reg : brw_null_reg();
      for (unsigned s = 0; s < 3; s++)
        o.args[s][ch] = inst->src[s][ch] ? inst->src[s][ch]->reg : brw_null_reg();
    }
    o.mask = inst->writemask | (inst->saturate ? SATURATE : 0u);
    emit_instruction(c, inst, o);
    // Results go to scratch right after the instruction that produced them, before their register
    // can be reused.
    for (unsigned ch = 0; ch < 4; ch++)
      if (inst->dst[ch] && inst->dst[ch]->spill_offset)
        brw_wm_emit_spill(c, inst->dst[ch]->reg, inst->dst[ch]->spill_offset);
  }

  // These clean-ups work on the finished instruction list, so they run after the loop, and before
  // the listing so that it shows the final code.
  if (gen(c) == 5) {
    brw_drop_repeated_mrf_writes(p);
    if (width16(c))
      brw_remove_grf_to_mrf_moves(p);
  }

  if (INTEL_DEBUG & DEBUG_WM) {
    std::fprintf(stderr, "wm-native:\n");
    for (uint32_t i = 0; i < p->insn_count; i++)
      brw_disasm_insn(stderr, &p->instructions[i], gen(c));
    std::fprintf(stderr, "\n");
  }
}
