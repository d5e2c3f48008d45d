// Code generation of the GLSL fragment backend: the allocated instruction
// list becomes EU code at dispatch width 8 through the assembler, one
// instruction (or one short sequence) per backend instruction. Structured
// flow control is kept balanced with an IF stack and a loop stack; the
// loop stack also counts the IFs open inside each loop, which a BREAK or
// CONT must pop from the mask stack.
#include <cstdio>
#include <vector>

#include "dri/hx40/brw_fs.h"
#include "dri/hx40/brw_fs_gen.h"
#include "glsl/ir_print_visitor.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "main/shaderobj.h"

namespace {

// The sampler's message for a sample opcode on a generation.
struct sample_message {
  // The response length counts registers: 4 for an 8-wide answer, one for each colour channel, and
  // 8 for a 16-wide one, two for each channel. A destination has to be large enough for the longer
  // answer when the mode is 16-wide.
  unsigned type, response_length, simd_mode;
};

constexpr unsigned kSimd8 = 1, kSimd16 = 2;

// The compare variants follow no single offset: from generation 5 a plain sample goes from type 0
// to 3, bias from 1 to 5 and LOD from 2 to 6. An opcode other than bias and LOD is taken as a
// plain sample.
sample_message sample_message_for(int gen, uint32_t opcode, bool shadow) {
  if (gen >= 5) {
    switch (opcode) {
    case FS_OP_SAMPLE_BIAS: return {shadow ? 5u : 1u, 4, kSimd8};
    case FS_OP_SAMPLE_LOD: return {shadow ? 6u : 2u, 4, kSimd8};
    default: return {shadow ? 3u : 0u, 4, kSimd8};
    }
  }
  // Generation 4 tells compare and bias messages apart by their length;
  // without a compare, bias and LOD exist only as 16-wide messages.
  switch (opcode) {
  case FS_OP_SAMPLE_BIAS: return shadow ? sample_message{0, 4, kSimd8} : sample_message{0, 8, kSimd16};
  case FS_OP_SAMPLE_LOD: return shadow ? sample_message{1, 4, kSimd8} : sample_message{1, 8, kSimd16};
  default: return {0, 4, kSimd8};
  }
}

// An opcode outside the list becomes a cosine, so this may be called just for the FS_OP_MATH
// opcodes, as the switch in generate_native_code does.
unsigned math_function(uint32_t opcode) {
  switch (opcode) {
  case FS_OP_MATH_INV: return BRW_MATH_FUNCTION_INV;
  case FS_OP_MATH_RSQ: return BRW_MATH_FUNCTION_RSQ;
  case FS_OP_MATH_SQRT: return BRW_MATH_FUNCTION_SQRT;
  case FS_OP_MATH_EXP2: return BRW_MATH_FUNCTION_EXP;
  case FS_OP_MATH_LOG2: return BRW_MATH_FUNCTION_LOG;
  case FS_OP_MATH_POW: return BRW_MATH_FUNCTION_POW;
  case FS_OP_MATH_SIN: return BRW_MATH_FUNCTION_SIN;
  default: return BRW_MATH_FUNCTION_COS;
  }
}

brw_reg g0_uw() { return brw_retype(brw_vec8_grf(0, 0), BRW_REGISTER_TYPE_UW); }

bool is_dword(const brw_reg &r) { return r.type == BRW_REGISTER_TYPE_D || r.type == BRW_REGISTER_TYPE_UD; }

// A growable stack that starts at 16 entries.
template <typename T>
struct flow_stack {
  std::vector<T> items;
  flow_stack() { items.reserve(16); }
  bool empty() const { return items.empty(); }
  T &top() { return items.back(); }
  void push(T v) { items.push_back(v); }
  // The stack must not be empty, for this as for top(); callers test empty() first and report
  // malformed flow control instead. The value is copied before pop_back because the reference from
  // back() dies with the element.
  T pop() {
    T v = items.back();
    items.pop_back();
    return v;
  }
};

// Whether every register operand names a register its file has.
bool registers_assigned(const fs_instruction &inst) {
  // Files that carry no allocated number, such as immediates and fixed registers, pass untested.
  // For the others the bounds are those of the file: general register 127 passes and 128 fails,
  // message register 15 passes and 16 fails.
  auto ok = [](const fs_operand &o) {
    switch (o.file) {
    case FS_FILE_GENERAL: return o.hw_reg >= 0 && o.hw_reg < 128;
    case FS_FILE_MESSAGE: return o.hw_reg >= 0 && o.hw_reg < 16;
    case FS_FILE_ARCH: return o.hw_reg >= 0 && o.hw_reg <= int(BRW_ARF_IP);
    default: return true;
    }
  };
  return ok(inst.dst) && ok(inst.src[0]) && ok(inst.src[1]) && ok(inst.src[2]);
}

// Flow instructions are kept by index: the store may move between two
// instructions of the list.
struct loop_level {
  // Index of the DO instruction, which WHILE and the generation 6 CONT jump back to.
  uint32_t start;
  unsigned if_count;
};

// A source region that reads one value for every channel.
bool same_in_every_channel(const brw_reg &src) {
  // Testing the vertical stride is enough for operands built by brw_reg_of_fs_operand: its
  // broadcast regions have stride 0 and its full-width ones stride 8.
  return src.file == BRW_IMMEDIATE_VALUE || src.vstride == BRW_VERTICAL_STRIDE_0;
}

}  // namespace

// Needs an operand whose register is already allocated, since hw_reg is cast to unsigned without a
// test. Operands without a file come out as the null register, so unused sources can be translated
// too.
brw_reg brw_reg_of_fs_operand(const fs_operand &op) {
  brw_reg r;
  switch (op.file) {
  case FS_FILE_ARCH:
  case FS_FILE_GENERAL:
  case FS_FILE_MESSAGE:
    // A negative broadcast_channel means a full region of eight consecutive channels. Otherwise
    // one channel is read for every pixel: with hw_reg 5 and broadcast_channel 3, the region is
    // g5.3<0;1,0>.
    if (op.broadcast_channel < 0)
      r = brw_reg(op.file, unsigned(op.hw_reg), 0, op.type, BRW_VERTICAL_STRIDE_8, BRW_WIDTH_8, BRW_HORIZONTAL_STRIDE_1,
                  BRW_SWIZZLE_XYZW, BRW_WRITEMASK_XYZW);
    else
      r = brw_reg(op.file, unsigned(op.hw_reg), unsigned(op.broadcast_channel), op.type, BRW_VERTICAL_STRIDE_0,
                  BRW_WIDTH_1, BRW_HORIZONTAL_STRIDE_0, BRW_SWIZZLE_XXXX, BRW_WRITEMASK_X);
    break;
  case FS_FILE_IMMEDIATE:
    switch (op.type) {
    case BRW_REGISTER_TYPE_F: r = brw_eu_imm_f(op.imm.f); break;
    case BRW_REGISTER_TYPE_D: r = brw_eu_imm_d(op.imm.i); break;
    case BRW_REGISTER_TYPE_UD: r = brw_eu_imm_ud(op.imm.u); break;
    // The pixel-centre offsets are packed vectors; words come from word
    // arithmetic on the payload.
    case BRW_IMMEDIATE_TYPE_V: r = brw_eu_imm_reg(BRW_IMMEDIATE_TYPE_V, op.imm.u); break;
    case BRW_REGISTER_TYPE_UW: r = brw_eu_imm_uw(uint16_t(op.imm.u)); break;
    case BRW_REGISTER_TYPE_W: r = brw_eu_imm_w(int16_t(op.imm.i)); break;
    default: r = brw_null_reg(); break;
    }
    break;
  case FS_FILE_FIXED: r = op.fixed_hw_reg; break;
  default: r = brw_null_reg(); break;
  }
  if (op.abs)
    r.abs = 1;
  // Toggled rather than set, because a fixed register may already carry a negation and two of them
  // cancel.
  if (op.negate)
    r.negate ^= 1;
  return r;
}

// The header is built with the execution mask off, since its words are not per-pixel data and
// would otherwise be skipped wherever the channel at the same position is dead. The defaults are
// popped before the SEND, which therefore runs with the state set for the instruction itself.
void fs_visitor::gen_rt_write(fs_instruction *inst) {
  brw_reg implied_header = brw_null_reg();
  brw_eu_push_defaults(p);
  brw_eu_set_mask_control(p, BRW_MASK_DISABLE);
  brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
  if (inst->header_present) {
    // Below generation 6 the SEND itself moves g0 into the first message register, so g0 is just
    // named as its source. Generation 6 has no such implied move and needs the explicit copy.
    if (gen() < 6) {
      implied_header = g0_uw();
    } else {
      const brw_reg m0 = brw_retype(brw_message_reg(0), BRW_REGISTER_TYPE_UD);
      brw_eu_emit_mov(p, brw_message_reg(unsigned(inst->base_mrf)), brw_vec8_grf(0, 0));
      if (inst->target > 0)
        brw_eu_emit_mov(p, brw_scalar_ud(m0, 2), brw_eu_imm_ud(uint32_t(inst->target)));
      // Clears the header's source-depth-present bit.
      brw_eu_emit_and(p, brw_scalar_ud(m0, 0), brw_scalar_ud(brw_vec8_grf(0, 0), 0), brw_eu_imm_ud(0xf7ff));
    }
    // With base_mrf 2 this fills m3. On generation 6 the copy carries the pixel mask that
    // gen_kill_apply edits in g1, so kills have to be applied before this point.
    brw_eu_emit_mov(p, brw_message_reg(unsigned(inst->base_mrf) + 1), brw_vec8_grf(1, 0));
  }
  brw_eu_pop_defaults(p);
  brw_eu_emit_send(p, 8, brw_retype(brw_null_reg(), BRW_REGISTER_TYPE_UW), unsigned(inst->base_mrf), implied_header,
                   unsigned(inst->target), unsigned(inst->mlen), 0, inst->eot != 0, inst->header_present != 0);
}

// Before generation 6 math is a message to a shared unit and src1 is not passed on here, so the
// second operand of a POW must already have been put in the message by an earlier instruction.
// Generation 6 takes both operands directly from registers.
void fs_visitor::gen_math(fs_instruction *inst, brw_reg dst, brw_reg src0, brw_reg src1) {
  const unsigned function = math_function(inst->opcode);
  if (gen() < 6)
    brw_eu_emit_math(p, dst, function, inst->saturate, unsigned(inst->base_mrf), src0, BRW_MATH_DATA_VECTOR,
                     BRW_MATH_PRECISION_FULL);
  else if (inst->opcode == FS_OP_MATH_POW)
    brw_eu_emit_math_gen6(p, dst, function, src0, src1);
  else
    brw_eu_emit_math(p, dst, function, inst->saturate, 0, src0, BRW_MATH_DATA_VECTOR, BRW_MATH_PRECISION_FULL);
}

// A dword multiply takes only the low 16 bits of source 1; MACH adds the
// high 16 bits' part in the accumulator, which then holds the low dword of
// the whole product.
void fs_visitor::gen_int_mul(fs_instruction *, brw_reg dst, brw_reg src0, brw_reg src1) {
  // For src1 = 0x00020003 the MUL leaves src0 * 3 in the accumulator and MACH adds src0 * 0x20000.
  // The accumulator takes the type of dst so that the final MOV copies bits without converting
  // them.
  const brw_reg acc = brw_retype(brw_vec8_reg(BRW_ARCHITECTURE_REGISTER_FILE, BRW_ARF_ACCUMULATOR, 0), dst.type);
  brw_eu_push_defaults(p);
  // Saturation and flag updates belong to the finished product, not to the partial ones. They are
  // off for MUL and MACH and come back with the pop, so the last MOV applies them.
  brw_eu_set_saturate(p, 0);
  brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_NONE);
  brw_eu_emit_mul(p, acc, src0, src1);
  brw_eu_set_acc_write_control(p, 1);
  // MACH's own result is the high dword, which is not wanted and goes to the null register; the
  // low dword is then read from the accumulator.
  brw_eu_emit_mach(p, brw_retype(brw_null_reg(), dst.type), src0, src1);
  brw_eu_pop_defaults(p);
  brw_eu_emit_mov(p, dst, acc);
}

// Both derivatives subtract one pixel of each pair (x) or row (y) of a
// 2x2 subspan from the other, replicated over the subspan. A value the
// same in every channel (a push or pull constant's scalar region, an
// immediate) changes nowhere: its register holds other values beside it.

void fs_visitor::gen_deriv_x(fs_instruction *, brw_reg dst, brw_reg src) {
  if (same_in_every_channel(src)) {
    brw_eu_emit_mov(p, dst, brw_eu_imm_f(0.0f));
    return;
  }
  // Region <2;2,0> repeats one channel over each pair: a reads channels 1,1,3,3,5,5,7,7 and b
  // reads 0,0,2,2,4,4,6,6. Each row of a subspan thus gets its right pixel minus its left one;
  // values 4 and 6 in channels 0 and 1 give 2 in both.
  const brw_reg a = brw_region(brw_suboffset(src, 1), BRW_VERTICAL_STRIDE_2, BRW_WIDTH_2, BRW_HORIZONTAL_STRIDE_0);
  const brw_reg b = brw_region(src, BRW_VERTICAL_STRIDE_2, BRW_WIDTH_2, BRW_HORIZONTAL_STRIDE_0);
  brw_eu_emit_add(p, dst, a, brw_negate(b));
}

void fs_visitor::gen_deriv_y(fs_instruction *, brw_reg dst, brw_reg src) {
  if (same_in_every_channel(src)) {
    brw_eu_emit_mov(p, dst, brw_eu_imm_f(0.0f));
    return;
  }
  // Region <4;4,0> repeats one channel over a whole subspan: a reads 0,0,0,0,4,4,4,4 and b reads
  // 2,2,2,2,6,6,6,6. The result is the upper left pixel minus the lower left one; 10 in channel 0
  // and 7 in channel 2 give 3 in channels 0 to 3.
  const brw_reg a = brw_region(src, BRW_VERTICAL_STRIDE_4, BRW_WIDTH_4, BRW_HORIZONTAL_STRIDE_0);
  const brw_reg b = brw_region(brw_suboffset(src, 2), BRW_VERTICAL_STRIDE_4, BRW_WIDTH_4, BRW_HORIZONTAL_STRIDE_0);
  brw_eu_emit_add(p, dst, a, brw_negate(b));
}

void fs_visitor::gen_linear_interp(fs_instruction *, brw_reg dst, const brw_reg *src) {
  const brw_reg delta_x = src[0], delta_y = src[1], setup = src[2];
  // PLN names just delta_x and reads delta_y from the register after it, so the two must be
  // adjacent; before generation 6 the pair must also start at an even register. Deltas in g2 and
  // g3 qualify, while g3 and g4 do so on generation 6 alone.
  if (brw->plane_insn && delta_y.nr == delta_x.nr + 1 && (gen() == 6 || delta_x.nr % 2 == 0)) {
    brw_eu_emit_pln(p, dst, setup, delta_x);
  } else {
    // LINE leaves its x term plus the constant in the accumulator and MAC adds the y term to it,
    // so nothing that writes the accumulator may come between them.
    brw_eu_emit_line(p, brw_null_reg(), setup, delta_x);
    brw_eu_emit_mac(p, dst, brw_suboffset(setup, 1), delta_y);
  }
}

void fs_visitor::gen_sample(fs_instruction *inst, brw_reg dst) {
  const sample_message msg = sample_message_for(gen(), inst->opcode, inst->shadow_compare != 0);
  // A 16-wide message answers with two registers per colour channel even though the shader runs 8
  // wide, so the destination region is widened to match.
  if (msg.simd_mode == kSimd16)
    dst = brw_vec16(dst);
  brw_eu_emit_sample(p, brw_retype(dst, BRW_REGISTER_TYPE_UW), unsigned(inst->base_mrf), g0_uw(),
                     unsigned(inst->sampler) + 9, unsigned(inst->sampler), BRW_WRITEMASK_XYZW, msg.type,
                     msg.response_length, unsigned(inst->mlen), false, true, msg.simd_mode);
}

// First half of a kill; gen_kill_apply consumes the result. On generation 6 the MOV runs under the
// execution mask and prepares a nonzero value in the live channels, for the comparison made there.
void fs_visitor::gen_kill_mask(fs_instruction *, brw_reg dst) {
  if (gen() == 6) {
    brw_eu_emit_mov(p, brw_retype(dst, BRW_REGISTER_TYPE_UD), brw_eu_imm_ud(1));
    return;
  }
  const brw_reg mask =
      brw_reg(BRW_ARCHITECTURE_REGISTER_FILE, BRW_ARF_MASK, 1, BRW_REGISTER_TYPE_UW, BRW_VERTICAL_STRIDE_0, BRW_WIDTH_1,
              BRW_HORIZONTAL_STRIDE_0, BRW_SWIZZLE_XXXX, BRW_WRITEMASK_X);
  brw_eu_push_defaults(p);
  brw_eu_set_mask_control(p, BRW_MASK_DISABLE);
  // gen_kill_apply ANDs this word into the pixel mask, so the pixels to drop have to be its 0
  // bits, hence the inversion. The execution mask is off because the word is one value for the
  // whole group, not one per channel.
  brw_eu_emit_not(p, dst, mask);
  brw_eu_pop_defaults(p);
}

// Clears the killed pixels in the payload's pixel mask, which the render-target write later sends.
// Being an AND in place, it keeps the pixels dropped by earlier kills dropped.
void fs_visitor::gen_kill_apply(fs_instruction *, brw_reg mask) {
  auto word = [](brw_reg reg, unsigned i) { return brw_scalar(brw_retype(reg, BRW_REGISTER_TYPE_UW), i); };
  brw_eu_push_defaults(p);
  brw_eu_set_mask_control(p, BRW_MASK_DISABLE);
  // Before generation 6 the mask is the first word of g0, the register gen_rt_write hands to the
  // SEND as its header.
  if (gen() < 6) {
    const brw_reg g0 = word(brw_vec8_grf(0, 0), 0);
    brw_eu_emit_and(p, g0, word(mask, 0), g0);
  } else {
    // The pixel mask of the render-target write header lives in g1.7.
    brw_eu_emit_mov(p, brw_flag_reg(), brw_eu_imm_uw(0xffff));
    brw_eu_pop_defaults(p);
    // The flags start as all ones and the comparison touches just the live channels, where 1 == 0
    // fails and clears the bit. With channels 0 and 3 live, 0xffff becomes 0xfff6. The comparison
    // must therefore run with the execution mask on, between the two masked-off steps.
    brw_eu_emit_cmp(p, brw_retype(brw_null_reg(), BRW_REGISTER_TYPE_UD), BRW_CONDITIONAL_Z,
                    brw_retype(mask, BRW_REGISTER_TYPE_UD), brw_eu_imm_ud(0));
    // The AND below writes a single word. Were it predicated, the flag bit of channel 0 alone
    // would decide whether it runs.
    brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
    brw_eu_push_defaults(p);
    brw_eu_set_mask_control(p, BRW_MASK_DISABLE);
    // Word 14 is the low half of dword 7.
    const brw_reg g1 = word(brw_vec8_grf(1, 0), 14);
    brw_eu_emit_and(p, g1, brw_flag_reg(), g1);
  }
  brw_eu_pop_defaults(p);
}

void fs_visitor::gen_scratch_write(fs_instruction *inst, brw_reg src) {
  // The data goes in the register after base_mrf, which is left for the message header. Both sides
  // are typed UD so that the spilled bits are copied unchanged whatever the value's type.
  brw_eu_emit_mov(p, brw_retype(brw_message_reg(unsigned(inst->base_mrf) + 1), BRW_REGISTER_TYPE_UD),
                  brw_retype(src, BRW_REGISTER_TYPE_UD));
  brw_eu_emit_scratch_write(p, brw_message_reg(unsigned(inst->base_mrf)), 1, uint32_t(inst->offset));
}

// The 965 must see the destination free before a read returns into it.
void fs_visitor::gen_scratch_read(fs_instruction *inst, brw_reg dst) {
  // A MOV from dst to the null register has no result but has to wait until pending writes to dst
  // are done. The one before the read lets earlier writes finish, and the one after it holds
  // execution until the data has arrived.
  const bool stall = gen() == 4 && !intel->is_g4x;
  if (stall)
    brw_eu_emit_mov(p, brw_null_reg(), dst);
  brw_eu_emit_scratch_read(p, dst, brw_message_reg(unsigned(inst->base_mrf)), 1, uint32_t(inst->offset));
  if (stall)
    brw_eu_emit_mov(p, brw_null_reg(), dst);
}

void fs_visitor::gen_pull_const(fs_instruction *inst, brw_reg dst) {
  const bool stall = gen() == 4 && !intel->is_g4x;
  if (stall)
    brw_eu_emit_mov(p, brw_null_reg(), dst);
  brw_eu_emit_oword_read(p, dst, brw_message_reg(unsigned(inst->base_mrf)), uint32_t(inst->offset), 8);
  if (stall)
    brw_eu_emit_mov(p, brw_null_reg(), dst);
}

// Walks the backend list once and leaves the code in p. A problem sets `failed`, which ends the
// walk at the next instruction; the caller has to test it before using the code.
void fs_visitor::generate_native_code() {
  const bool listing = (INTEL_DEBUG & DEBUG_WM) != 0;
  if (listing)
    std::fprintf(stderr, "Native code for fragment shader %d:\n", shader_program ? int(shader_program->Name) : 0);

  // Holds the index of the instruction that the next ELSE or ENDIF must patch: the IF, or its ELSE
  // once there is one.
  flow_stack<uint32_t> if_stack;
  auto at = [&](uint32_t index) { return brw_eu_at(p, index); };
  auto index_of = [&](const brw_eu_insn *insn) { return brw_eu_index_of(p, insn); };
  flow_stack<loop_level> loop_stack;
  const ir_instruction *last_ir = nullptr;
  const char *last_annotation = nullptr;
  // Generation 4 counts jumps in whole instructions, generation 5 in 64-bit halves of them: a
  // distance of 10 instructions is 10 on the former and 20 on the latter.
  const int jump_unit = gen() == 4 ? 1 : 2;

  // A list the translation cannot have produced: the compile fails.
  auto malformed = [&](const char *what) {
    _vorn_report_internal_problem(ctx, "%s in FS", what);
    failed = true;
  };

  for (fs_instruction *inst : instructions.items<fs_instruction>()) {
    if (failed)
      break;
    if (listing) {
      if (inst->ir && inst->ir != last_ir) {
        last_ir = inst->ir;
        std::fprintf(stderr, "   ");
        print_ir_node(inst->ir);
        std::fprintf(stderr, "\n");
      }
      if (inst->annotation && inst->annotation != last_annotation) {
        last_annotation = inst->annotation;
        std::fprintf(stderr, "   %s\n", inst->annotation);
      }
    }
    // An overflowed program is refused anyway; nothing is emitted past it.
    if (!brw_eu_reserve(p, BRW_EU_MAX_INSN_PER_STEP))
      break;
    // One list entry can become several instructions; the listing prints from here to the new end.
    const uint32_t first_insn = p->insn_count;
    // Has to precede the translation of the operands, where a negative register number would turn
    // into a huge unsigned one.
    if (!registers_assigned(*inst)) {
      malformed("operand without a hardware register");
      break;
    }

    const brw_reg dst = brw_reg_of_fs_operand(inst->dst);
    brw_reg src[3];
    for (int i = 0; i < 3; i++)
      src[i] = brw_reg_of_fs_operand(inst->src[i]);
    // These three are set afresh for every entry, so nothing carries over from the one before.
    // Helpers that emit a sequence push and pop around the steps that must not inherit them.
    brw_eu_set_conditional_mod(p, inst->conditional_mod);
    brw_eu_set_predicate_control(p, inst->predicated ? BRW_PREDICATE_NORMAL : BRW_PREDICATE_NONE);
    brw_eu_set_saturate(p, inst->saturate);

    switch (inst->opcode) {
    case BRW_OPCODE_MOV:
    case FS_OP_CONST_INTERP: brw_eu_emit_mov(p, dst, src[0]); break;
    case BRW_OPCODE_SEL:
    case BRW_OPCODE_AND:
    case BRW_OPCODE_OR:
    case BRW_OPCODE_XOR:
    case BRW_OPCODE_SHR:
    case BRW_OPCODE_SHL:
    case BRW_OPCODE_ASR:
    case BRW_OPCODE_ADD: brw_eu_emit_alu2(p, inst->opcode, dst, src[0], src[1]); break;
    case BRW_OPCODE_MUL:
      // The three-instruction sequence is needed just for dword by dword. With a word or float
      // operand a single MUL gives the product.
      if (is_dword(dst) && is_dword(src[0]) && is_dword(src[1]))
        gen_int_mul(inst, dst, src[0], src[1]);
      else
        brw_eu_emit_alu2(p, inst->opcode, dst, src[0], src[1]);
      break;
    case BRW_OPCODE_NOT:
    case BRW_OPCODE_FRC:
    case BRW_OPCODE_RNDD: brw_eu_emit_alu1(p, inst->opcode, dst, src[0]); break;
    case BRW_OPCODE_RNDE: brw_eu_emit_rnde(p, dst, src[0]); break;
    case BRW_OPCODE_RNDZ: brw_eu_emit_rndz(p, dst, src[0]); break;
    case BRW_OPCODE_CMP: brw_eu_emit_cmp(p, dst, inst->conditional_mod, src[0], src[1]); break;

    case BRW_OPCODE_IF:
      // An IF without sources tests the flag register through the predicate set above. With
      // sources it makes the comparison itself, a form that exists on generation 6.
      if (inst->src[0].file == FS_FILE_NONE) {
        if_stack.push(index_of(brw_eu_emit_if(p, BRW_EXECUTE_8)));
      } else if (gen() == 6) {
        if_stack.push(index_of(brw_eu_emit_if_cmp(p, inst->conditional_mod, src[0], src[1])));
      } else {
        malformed("IF with a comparison below generation 6");
        break;
      }
      // Counted in the innermost loop alone, as a BREAK leaves just that one: for IF, DO, IF,
      // BREAK the count is 1.
      if (!loop_stack.empty())
        loop_stack.top().if_count++;
      break;
    case BRW_OPCODE_ELSE:
      if (if_stack.empty()) {
        malformed("ELSE without IF");
        break;
      }
      // The ELSE takes the place of its IF on the stack, so that ENDIF patches the ELSE.
      if_stack.top() = index_of(brw_eu_emit_else(p, at(if_stack.top())));
      break;
    case BRW_OPCODE_ENDIF:
      if (if_stack.empty()) {
        malformed("ENDIF without IF");
        break;
      }
      brw_eu_emit_endif(p, at(if_stack.pop()));
      // The test for zero keeps the unsigned count from wrapping when an ENDIF inside the loop
      // closes an IF opened before it.
      if (!loop_stack.empty() && loop_stack.top().if_count > 0)
        loop_stack.top().if_count--;
      break;
    case BRW_OPCODE_DO: loop_stack.push({index_of(brw_eu_emit_do(p, BRW_EXECUTE_8)), 0}); break;
    case BRW_OPCODE_WHILE: {
      if (loop_stack.empty()) {
        malformed("WHILE without DO");
        break;
      }
      const uint32_t start = loop_stack.pop().start;
      const uint32_t end = index_of(brw_eu_emit_while(p, at(start)));
      // The distances from the loop's BREAKs and CONTs are known once WHILE is emitted. On
      // generation 6 this step is skipped and the jumps are resolved by brw_eu_patch_break_cont at
      // the end.
      if (gen() < 6 && start != UINT32_MAX && end != UINT32_MAX)
        brw_eu_patch_loop_jumps(p, start, end, jump_unit);
      break;
    }
    case BRW_OPCODE_BREAK:
    case BRW_OPCODE_CONTINUE:
      if (loop_stack.empty()) {
        malformed(inst->opcode == BRW_OPCODE_BREAK ? "BREAK outside a loop" : "CONT outside a loop");
        break;
      }
      // Before generation 6 both jumps carry the number of IFs to pop from the mask stack. On
      // generation 6 CONT is given the loop's DO instead.
      if (inst->opcode == BRW_OPCODE_BREAK)
        brw_eu_emit_break(p, loop_stack.top().if_count);
      else if (gen() < 6)
        brw_eu_emit_cont_pop(p, loop_stack.top().if_count);
      else
        brw_eu_emit_cont_jump(p, at(loop_stack.top().start));
      brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
      break;

    case FS_OP_RT_WRITE: gen_rt_write(inst); break;
    case FS_OP_MATH_INV:
    case FS_OP_MATH_RSQ:
    case FS_OP_MATH_SQRT:
    case FS_OP_MATH_EXP2:
    case FS_OP_MATH_LOG2:
    case FS_OP_MATH_POW:
    case FS_OP_MATH_SIN:
    case FS_OP_MATH_COS: gen_math(inst, dst, src[0], src[1]); break;
    case FS_OP_DERIV_X: gen_deriv_x(inst, dst, src[0]); break;
    case FS_OP_DERIV_Y: gen_deriv_y(inst, dst, src[0]); break;
    case FS_OP_LINEAR_INTERP: gen_linear_interp(inst, dst, src); break;
    case FS_OP_SAMPLE:
    case FS_OP_SAMPLE_BIAS:
    case FS_OP_SAMPLE_LOD: gen_sample(inst, dst); break;
    case FS_OP_KILL_MASK: gen_kill_mask(inst, dst); break;
    case FS_OP_KILL_APPLY: gen_kill_apply(inst, src[0]); break;
    case FS_OP_SCRATCH_WRITE: gen_scratch_write(inst, src[0]); break;
    case FS_OP_SCRATCH_READ: gen_scratch_read(inst, dst); break;
    case FS_OP_PULL_CONST: gen_pull_const(inst, dst); break;
    default:
      // Opcodes without a name are reported by number.
      if (inst->opcode < 128 && brw_fs_opcode_name(inst->opcode))
        _vorn_report_internal_problem(ctx, "Unsupported opcode `%s' in FS", brw_fs_opcode_name(inst->opcode));
      else
        _vorn_report_internal_problem(ctx, "Unsupported opcode %d in FS", int(inst->opcode));
      failed = true;
      break;
    }

    // Printed as the code is emitted, so jumps that are patched later may still show without their
    // final distance.
    if (listing)
      for (uint32_t i = first_insn; i < p->insn_count; i++)
        brw_disasm_insn(stderr, &p->instructions[i], gen());
  }
  // Skipped after a failure, since stopping early leaves the stacks filled and would raise a
  // second, misleading report.
  if (!failed && (!if_stack.empty() || !loop_stack.empty()))
    malformed("unclosed flow control");
  // Runs last because the jump targets are final once no more instructions are added.
  brw_eu_patch_break_cont(p);
}
