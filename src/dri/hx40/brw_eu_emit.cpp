// EU assembler: message (SEND) emitters and structured flow control.
#include "dri/hx40/brw_eu.h"

// ---------------------------------------------------------------------------
// Message descriptors.
// ---------------------------------------------------------------------------

// The fields every descriptor has, in the layout of generation layout_gen.
static void set_message_descriptor(brw_eu_insn *insn, int layout_gen, unsigned sfid, unsigned mlen, unsigned rlen,
                                   bool header_present, bool eot) {
  // This must come first: the immediate takes the whole of dword 3, so setting source 1 after any
  // descriptor field would wipe that field.
  brw_eu_set_src1(insn, brw_eu_imm_d(0));
  insn->set(BRW_MSG_EOT, eot);
  // The generation-4 layout has no header-present bit, so header_present is dropped here. G4x also
  // reports generation 4 and takes this path.
  if (layout_gen == 4) {
    insn->set(BRW_MSG_GEN4_RLEN, rlen);
    insn->set(BRW_MSG_GEN4_MLEN, mlen);
    insn->set(BRW_MSG_GEN4_SFID, sfid);
    return;
  }
  insn->set(BRW_MSG_GEN5_HEADER_PRESENT, header_present);
  insn->set(BRW_MSG_GEN5_RLEN, rlen);
  insn->set(BRW_MSG_GEN5_MLEN, mlen);
  if (layout_gen == 5) {
    insn->set(BRW_INSN_GEN5_SEND_SFID, sfid);
    // Generation 5 wants end of thread twice, here in dword 2 and in the descriptor bit set above;
    // the two must agree.
    insn->set(BRW_INSN_GEN5_SEND_EOT, eot);
  } else {
    // This overwrites whatever an emitter put in the conditional-modifier field. Emitters that
    // store a message register there on every generation rely on it, so they must do so before
    // they fill the descriptor.
    insn->set(BRW_INSN_COND_MOD, sfid);
  }
}

static void set_math_message(brw_eu_program *p, brw_eu_insn *insn, unsigned function, unsigned saturate,
                             unsigned data_type, unsigned precision) {
  // POW takes two operands and so sends two registers; SINCOS returns two results and so gets two
  // registers back.
  const unsigned mlen = function == BRW_MATH_FUNCTION_POW ? 2 : 1;
  const unsigned rlen = function == BRW_MATH_FUNCTION_SINCOS ? 2 : 1;
  set_message_descriptor(insn, brw_eu_gen(p), BRW_SFID_MATH, mlen, rlen, false, false);
  insn->set(BRW_MSG_MATH_FUNCTION, function);
  insn->set(BRW_MSG_MATH_SIGNED, 0);
  insn->set(BRW_MSG_MATH_PRECISION, precision);
  insn->set(BRW_MSG_MATH_SATURATE, saturate);
  insn->set(BRW_MSG_MATH_DATA_TYPE, data_type);
}

static void set_sampler_message(brw_eu_program *p, brw_eu_insn *insn, unsigned surface_index, unsigned sampler,
                                unsigned message_type, unsigned rlen, unsigned mlen, bool eot, bool with_header,
                                unsigned simd) {
  const int gen = brw_eu_gen(p);
  set_message_descriptor(insn, gen, BRW_SFID_SAMPLER, mlen, rlen, with_header, eot);
  insn->set(BRW_MSG_BINDING_TABLE, surface_index);
  insn->set(BRW_MSG_SAMPLER, sampler);
  // The first generation-4 chips split bits 108-111 into a return format and a two-bit message
  // type. From G4x on, all four bits hold the type, so the two forms must not be mixed.
  if (gen == 4 && !brw_eu_is_g4x(p)) {
    insn->set(BRW_MSG_SAMPLER_965_RETURN_FORMAT, 0);  // float
    insn->set(BRW_MSG_SAMPLER_965_TYPE, message_type);
    return;
  }
  insn->set(BRW_MSG_SAMPLER_TYPE, message_type);
  // On generation 4, bits 112-113 belong to the response length, so writing a SIMD mode there
  // would corrupt the length set above.
  if (gen >= 5)
    insn->set(BRW_MSG_SAMPLER_SIMD_MODE, simd);
}

static void set_dp_read_message(brw_eu_program *p, brw_eu_insn *insn, unsigned surface_index, unsigned control,
                                unsigned type, unsigned target_cache, unsigned mlen, unsigned rlen) {
  const int gen = brw_eu_gen(p);
  set_message_descriptor(insn, gen, BRW_SFID_DATAPORT_READ, mlen, rlen, true, false);
  // Generation 5 shares the G4x layout. The message type sits at a different place in each layout
  // (bits 108-109, 107-109 or 109-112), so the fields have to be reached through the chosen table.
  const brw_dp_read_layout &layout = gen == 6                       ? BRW_DP_READ_GEN6
                                     : gen == 5 || brw_eu_is_g4x(p) ? BRW_DP_READ_G4X
                                                                    : BRW_DP_READ_965;
  insn->set(BRW_MSG_BINDING_TABLE, surface_index);
  insn->set(layout.control, control);
  insn->set(layout.type, type);
  // The generation-6 table has {0, 0} as a placeholder for this field. Without the test, the write
  // would land on bit 0 of the instruction, which is part of the opcode.
  if (layout.has_target_cache)
    insn->set(layout.target_cache, target_cache);
}

static void set_dp_write_message(brw_eu_program *p, brw_eu_insn *insn, unsigned surface_index, unsigned control,
                                 unsigned type, unsigned mlen, bool header_present, bool last_render_target,
                                 unsigned rlen, bool eot, bool send_commit) {
  const int gen = brw_eu_gen(p);
  set_message_descriptor(insn, gen, BRW_SFID_DATAPORT_WRITE, mlen, rlen, header_present, eot);
  // The generation-6 layout moves the last-render-target flag, type and commit bit up by one or
  // two bits. Generation 5 and G4x keep the generation-4 positions.
  const brw_dp_write_layout &layout = gen == 6 ? BRW_DP_WRITE_GEN6 : BRW_DP_WRITE_GEN4;
  insn->set(BRW_MSG_BINDING_TABLE, surface_index);
  insn->set(layout.control, control);
  insn->set(layout.last_render_target, last_render_target);
  insn->set(layout.type, type);
  insn->set(layout.send_commit, send_commit);
}

namespace {
// One URB message as its emitters describe it. They fill it by position in a braced list, so the
// order of the members must not change without changing both callers.
struct urb_message {
  unsigned opcode, offset, swizzle;
  bool allocate, used, complete;
  unsigned mlen, rlen;
  bool eot;
};
}  // namespace

static void set_urb_message(brw_eu_insn *insn, int layout_gen, const urb_message &m) {
  set_message_descriptor(insn, layout_gen, BRW_SFID_URB, m.mlen, m.rlen, true, m.eot);
  // With layout 4 the opcode is forced to a plain write whatever the caller asked for. An FF_SYNC
  // keeps its opcode because brw_eu_emit_urb_sync never passes layout 4.
  insn->set(BRW_MSG_URB_OPCODE, layout_gen == 4 ? BRW_URB_OPCODE_WRITE : m.opcode);
  insn->set(BRW_MSG_URB_OFFSET, m.offset);
  insn->set(BRW_MSG_URB_SWIZZLE, m.swizzle);
  insn->set(BRW_MSG_URB_ALLOCATE, m.allocate);
  insn->set(BRW_MSG_URB_USED, m.used);
  insn->set(BRW_MSG_URB_COMPLETE, m.complete);
}

// Below generation 6 the message starts at the register named by the
// conditional-modifier field; generation 6 puts the target there instead.
static void set_implied_mrf(brw_eu_program *p, brw_eu_insn *insn, unsigned mrf_index) {
  if (brw_eu_gen(p) < 6)
    insn->set(BRW_INSN_COND_MOD, mrf_index);
}

// Only the file and number are compared, so a null register counts as null whatever its type or
// region.
static bool is_null_reg(brw_reg reg) { return reg.file == BRW_ARCHITECTURE_REGISTER_FILE && reg.nr == BRW_ARF_NULL; }

static brw_reg g0_ud() { return brw_retype(brw_vec8_grf(0, 0), BRW_REGISTER_TYPE_UD); }

static brw_reg ud(brw_reg reg) { return brw_retype(reg, BRW_REGISTER_TYPE_UD); }

static brw_reg uw(brw_reg reg) { return brw_retype(reg, BRW_REGISTER_TYPE_UW); }

// ---------------------------------------------------------------------------
// Message emitters.
// ---------------------------------------------------------------------------

void brw_eu_resolve_implied_move(brw_eu_program *p, brw_reg *src, unsigned mrf_index) {
  // Below generation 6 the SEND itself copies source 0 into the message register, so nothing needs
  // emitting and *src stays as it is.
  if (brw_eu_gen(p) < 6)
    return;
  // A null source means the caller has already built the payload in the message register; a copy
  // would destroy it. Either way *src ends up naming the message register.
  if (!is_null_reg(*src)) {
    brw_eu_push_defaults(p);
    // The copy must move the whole register, also for channels that are switched off, and just one
    // register even when the surrounding code is compressed.
    brw_eu_set_mask_control(p, BRW_MASK_DISABLE);
    brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
    brw_eu_emit_mov(p, ud(brw_message_reg(mrf_index)), ud(*src));
    brw_eu_pop_defaults(p);
  }
  *src = brw_message_reg(mrf_index);
}

void brw_eu_emit_send(brw_eu_program *p, unsigned dispatch, brw_reg dest, unsigned mrf_index, brw_reg src0,
                      unsigned surface_index, unsigned mlen, unsigned rlen, bool eot, bool with_header) {
  const int gen = brw_eu_gen(p);
  // On generation 6, writes to surface 0 use SENDC, which waits for earlier threads that cover the
  // same pixels before it sends.
  brw_eu_insn *insn = brw_eu_next_insn(p, gen == 6 && surface_index == 0 ? BRW_OPCODE_SENDC : BRW_OPCODE_SEND);
  insn->set(BRW_INSN_PRED_CONTROL, BRW_PREDICATE_NONE);
  insn->set(BRW_INSN_COMPRESSION, BRW_COMPRESSION_NONE);

  unsigned type;
  if (gen == 6) {
    // The caller's src0 is ignored on generation 6, and no copy is emitted as
    // brw_eu_resolve_implied_move would do. The payload must already be in message registers from
    // mrf_index on.
    src0 = brw_message_reg(mrf_index);
    type = GEN6_DATAPORT_WRITE_MESSAGE_RENDER_TARGET_WRITE;
  } else {
    insn->set(BRW_INSN_COND_MOD, mrf_index);
    type = BRW_DATAPORT_WRITE_MESSAGE_RENDER_TARGET_WRITE;
  }
  brw_eu_set_dest(p, insn, dest);
  brw_eu_set_src0(insn, src0);
  // Any dispatch value other than 16 is encoded as an 8-wide write.
  const unsigned control = dispatch == 16 ? BRW_DATAPORT_RENDER_TARGET_WRITE_SIMD16_SINGLE_SOURCE
                                          : BRW_DATAPORT_RENDER_TARGET_WRITE_SIMD8_SINGLE_SOURCE_SUBSPAN01;
  set_dp_write_message(p, insn, surface_index, control, type, mlen, with_header, true, rlen, eot, false);
}

void brw_eu_emit_urb_write(brw_eu_program *p, brw_reg dest, unsigned mrf_index, brw_reg src0, bool allocate, bool used,
                           unsigned mlen, unsigned rlen, bool eot, bool complete, unsigned offset, unsigned swizzle) {
  // This may emit a MOV, which has to stand before the SEND in the program, so it runs before
  // brw_eu_next_insn.
  brw_eu_resolve_implied_move(p, &src0, mrf_index);
  brw_eu_insn *insn = brw_eu_next_insn(p, BRW_OPCODE_SEND);
  brw_eu_set_dest(p, insn, dest);
  brw_eu_set_src0(insn, src0);
  set_implied_mrf(p, insn, mrf_index);
  set_urb_message(insn, brw_eu_gen(p),
                  {BRW_URB_OPCODE_WRITE, offset, swizzle, allocate, used, complete, mlen, rlen, eot});
}

void brw_eu_emit_urb_sync(brw_eu_program *p, brw_reg dest, unsigned mrf_index, brw_reg src0, bool allocate,
                          unsigned rlen, bool eot) {
  brw_eu_resolve_implied_move(p, &src0, mrf_index);
  brw_eu_insn *insn = brw_eu_next_insn(p, BRW_OPCODE_SEND);
  brw_eu_set_dest(p, insn, dest);
  brw_eu_set_src0(insn, src0);
  set_implied_mrf(p, insn, mrf_index);
  // FF_SYNC exists from generation 5 on: below 6 it always takes the
  // generation-5 layout.
  const int layout_gen = brw_eu_gen(p) == 6 ? 6 : 5;
  // The sync message is one register long, just the header, so offset, swizzle, used and complete
  // keep neutral values.
  set_urb_message(insn, layout_gen,
                  {BRW_URB_OPCODE_FF_SYNC, 0, BRW_URB_SWIZZLE_NONE, allocate, false, false, 1, rlen, eot});
}

static brw_eu_insn *emit_math_send(brw_eu_program *p, brw_reg dest, unsigned function, unsigned saturate,
                                   unsigned mrf_index, brw_reg src, unsigned data_type, unsigned precision) {
  brw_eu_insn *insn = brw_eu_next_insn(p, BRW_OPCODE_SEND);
  insn->set(BRW_INSN_PRED_CONTROL, BRW_PREDICATE_NONE);
  // Both callers leave early on generation 6, so this field keeps the message register and is not
  // replaced by a shared-function id.
  insn->set(BRW_INSN_COND_MOD, mrf_index);
  brw_eu_set_dest(p, insn, dest);
  brw_eu_set_src0(insn, src);
  set_math_message(p, insn, function, saturate, data_type, precision);
  return insn;
}

// On generation 6 math is an ordinary instruction: operands are read directly, no message register
// is involved, and the conditional-modifier field selects the function.
static brw_eu_insn *emit_math_gen6(brw_eu_program *p, brw_reg dest, unsigned function, brw_reg src0, brw_reg src1) {
  brw_eu_insn *insn = brw_eu_next_insn(p, BRW_OPCODE_MATH);
  insn->set(BRW_INSN_COND_MOD, function);
  brw_eu_set_dest(p, insn, dest);
  brw_eu_set_src0(insn, src0);
  brw_eu_set_src1(insn, src1);
  return insn;
}

void brw_eu_emit_math(brw_eu_program *p, brw_reg dest, unsigned function, unsigned saturate, unsigned mrf_index,
                      brw_reg src, unsigned scalar_data, unsigned precision) {
  if (brw_eu_gen(p) == 6) {
    // Saturation goes into the instruction's own bit here, not into a descriptor. mrf_index,
    // scalar_data and precision have no effect on generation 6.
    emit_math_gen6(p, dest, function, src, brw_null_reg())->set(BRW_INSN_SATURATE, saturate);
    return;
  }
  emit_math_send(p, dest, function, saturate, mrf_index, src, scalar_data, precision);
}

void brw_eu_emit_math16(brw_eu_program *p, brw_reg dest, unsigned function, unsigned saturate, unsigned mrf_index,
                        brw_reg src, unsigned precision) {
  if (brw_eu_gen(p) == 6) {
    // One instruction covers both halves here, since the caller's compression setting is left in
    // force.
    brw_eu_emit_math(p, dest, function, saturate, mrf_index, src, BRW_MATH_DATA_VECTOR, precision);
    return;
  }
  // Two 8-wide messages, the second for the upper half.
  brw_eu_push_defaults(p);
  brw_eu_set_predicate_flag(p, BRW_EU_FLAG_UNKNOWN);
  brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
  emit_math_send(p, dest, function, saturate, mrf_index, src, BRW_MATH_DATA_VECTOR, precision);
  // The upper half uses the next destination register and the next message register. With
  // mrf_index 2 the pair occupies m2 and m3, so both must be free.
  brw_eu_insn *second = emit_math_send(p, brw_reg_offset(dest, 1), function, saturate, mrf_index + 1, src,
                                       BRW_MATH_DATA_VECTOR, precision);
  // Without this the second message would be governed by the enables of the lower eight channels.
  // It is set on the instruction alone, so the defaults are not affected.
  second->set(BRW_INSN_COMPRESSION, BRW_COMPRESSION_2NDHALF);
  brw_eu_pop_defaults(p);
}

void brw_eu_emit_math_gen6(brw_eu_program *p, brw_reg dest, unsigned function, brw_reg src0, brw_reg src1) {
  emit_math_gen6(p, dest, function, src0, src1);
}

void brw_eu_emit_math1_inv(brw_eu_program *p, brw_reg dest, brw_reg src) {
  // Below generation 6 this goes through message register 0, so the caller must not keep a payload
  // there.
  brw_eu_emit_math(p, dest, BRW_MATH_FUNCTION_INV, BRW_MATH_SATURATE_NONE, 0, src, BRW_MATH_DATA_VECTOR,
                   BRW_MATH_PRECISION_FULL);
}

void brw_eu_emit_sample(brw_eu_program *p, brw_reg dest, unsigned mrf_index, brw_reg src0, unsigned surface_index,
                        unsigned sampler, unsigned writemask, unsigned message_type, unsigned rlen, unsigned mlen,
                        bool eot, bool with_header, unsigned simd) {
  // With no channel wanted, no instruction is emitted at all.
  if (writemask == 0)
    return;

  bool need_stall = false;
  if (writemask != BRW_WRITEMASK_XYZW) {
    // Finds the lowest run of set bits and compares it with the mask. For 0b0110, first is 1, run
    // is 2 and contiguous is 0b0110, a match. For 0b0101, run is 1 and contiguous is 0b0001, so
    // the mask has a hole and the stall path is taken.
    const unsigned first = std::countr_zero(writemask);
    const unsigned run = std::countr_one(writemask >> first);
    const unsigned contiguous = ((1u << run) - 1) << first;
    if (contiguous == writemask) {
      // Mask the missing channels in the header and skip their registers.
      unsigned exec_size = dest.width;
      // A compressed 8-wide destination really means 16 channels, which decides the response
      // length below.
      if (exec_size == BRW_EXECUTE_8 && p->is_compressed)
        exec_size = BRW_EXECUTE_16;
      // This is written before the push, so the pop below does not undo it: the execution size
      // stays in the caller's defaults after this function returns.
      p->current_default->set(BRW_INSN_EXEC_SIZE, exec_size);

      brw_eu_push_defaults(p);
      brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
      brw_eu_set_mask_control(p, BRW_MASK_DISABLE);
      const brw_reg header = ud(brw_message_reg(mrf_index));
      // The whole of g0 is copied first and dword 2 is replaced afterwards; in the other order the
      // copy would erase the channel mask. The header takes up mrf_index, so the caller must have
      // left that register free and counted it in mlen.
      brw_eu_emit_mov(p, header, g0_ud());
      // Bits 12-15 of header dword 2 switch channels off, one bit each. For a writemask of 0b0110
      // the value is 0b1001 << 12, or 0x9000, which drops the first and last channel.
      brw_eu_emit_mov(p, brw_scalar_ud(header, 2), brw_eu_imm_ud((~contiguous & 0xF) << 12));
      brw_eu_pop_defaults(p);

      // A null source stops the implied move from overwriting the header just built.
      src0 = uw(brw_null_reg());
      dest.nr += 2 * first;
      // At 16-wide a channel fills two registers and masked channels are left out of the response,
      // so 0b0110 gives a length of 4. At 8-wide the caller's length stands.
      if (exec_size == BRW_EXECUTE_16)
        rlen = 2 * run;
    } else {
      // The sampler cannot skip channels here: send unchanged and wait
      // for the last register before it is read.
      need_stall = true;
    }
  }

  brw_eu_resolve_implied_move(p, &src0, mrf_index);
  brw_eu_insn *insn = brw_eu_next_insn(p, BRW_OPCODE_SEND);
  insn->set(BRW_INSN_PRED_CONTROL, BRW_PREDICATE_NONE);
  insn->set(BRW_INSN_COMPRESSION, BRW_COMPRESSION_NONE);
  set_implied_mrf(p, insn, mrf_index);
  brw_eu_set_dest(p, insn, dest);
  brw_eu_set_src0(insn, src0);
  set_sampler_message(p, insn, surface_index, sampler, message_type, rlen, mlen, eot, with_header, simd);

  if (need_stall) {
    // Moving the last response register onto itself makes the thread wait until the sampler has
    // written it. With dest.nr 10 and rlen 8 that is g17. rlen must be at least 1 here.
    const brw_reg last = ud(brw_vec8_grf(dest.nr + rlen - 1, 0));
    brw_eu_push_defaults(p);
    brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
    brw_eu_emit_mov(p, last, last);
    brw_eu_pop_defaults(p);
  }
}

// The pushed state of every data-port header set-up.
static void push_header_defaults(brw_eu_program *p) {
  // Each caller has to match this push with brw_eu_pop_defaults. Masking is off because a header
  // must be complete even when some channels are disabled. The predicate is left alone, so callers
  // that need it cleared do that themselves.
  brw_eu_push_defaults(p);
  brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
  brw_eu_set_mask_control(p, BRW_MASK_DISABLE);
}

void brw_eu_emit_const_read(brw_eu_program *p, brw_reg dest, uint32_t const_offset, unsigned surface_index) {
  const int gen = brw_eu_gen(p);
  push_header_defaults(p);
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
  brw_eu_set_access_mode(p, BRW_ALIGN_1);
  // Generation 6 counts the offset in owords, earlier ones in bytes: a const_offset of 64 is
  // stored as 4 on generation 6 and as 64 before. The division drops any remainder, so offsets
  // should be multiples of 16. Message register 1 is fixed, and the caller must not hold data in
  // it.
  brw_eu_emit_mov(p, brw_scalar_ud(brw_message_reg(1), 2), brw_eu_imm_ud(gen == 6 ? const_offset / 16 : const_offset));
  brw_eu_pop_defaults(p);

  brw_eu_insn *insn = brw_eu_next_insn(p, BRW_OPCODE_SEND);
  // The header state has been popped by now, so the SEND must switch off predication, compression
  // and masking for itself.
  insn->set(BRW_INSN_PRED_CONTROL, BRW_PREDICATE_NONE);
  insn->set(BRW_INSN_COMPRESSION, BRW_COMPRESSION_NONE);
  insn->set(BRW_INSN_MASK_CONTROL, BRW_MASK_DISABLE);
  // Names message register 1 below generation 6. On generation 6 the descriptor set-up replaces it
  // with the target, and source 0 names the register instead.
  insn->set(BRW_INSN_COND_MOD, 1);
  brw_eu_set_dest(p, insn, dest);
  brw_eu_set_src0(insn, gen == 6 ? brw_message_reg(1) : brw_null_reg());
  set_dp_read_message(p, insn, surface_index, BRW_DATAPORT_OWORD_BLOCK_1_OWORDLOW,
                      BRW_DATAPORT_READ_MESSAGE_OWORD_BLOCK_READ, BRW_DATAPORT_READ_TARGET_DATA_CACHE, 1, 1);
}

void brw_eu_emit_oword_read(brw_eu_program *p, brw_reg dest, brw_reg header_mrf, uint32_t offset,
                            unsigned surface_index) {
  const int gen = brw_eu_gen(p);
  push_header_defaults(p);
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
  // The copy of g0 has to come before the write to dword 2, which would otherwise be lost.
  brw_eu_emit_mov(p, ud(header_mrf), g0_ud());
  brw_eu_emit_mov(p, brw_scalar_ud(header_mrf, 2), brw_eu_imm_ud(gen == 6 ? offset / 16 : offset));

  // Unlike in brw_eu_emit_const_read, the SEND is emitted before the pop, so it inherits the
  // unmasked, uncompressed and unpredicated state.
  brw_eu_insn *insn = brw_eu_next_insn(p, BRW_OPCODE_SEND);
  insn->set(BRW_INSN_COND_MOD, header_mrf.nr);
  brw_eu_set_dest(p, insn, uw(brw_vec8(dest)));
  brw_eu_set_src0(insn, gen == 6 ? ud(header_mrf) : brw_null_reg());
  set_dp_read_message(p, insn, surface_index, BRW_DATAPORT_OWORD_BLOCK_1_OWORDLOW,
                      BRW_DATAPORT_READ_MESSAGE_OWORD_BLOCK_READ, BRW_DATAPORT_READ_TARGET_DATA_CACHE, 1, 1);
  brw_eu_pop_defaults(p);
}

void brw_eu_emit_dword_scatter_read(brw_eu_program *p, brw_reg dest, brw_reg header_mrf, unsigned surface_index) {
  push_header_defaults(p);
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
  brw_eu_emit_mov(p, ud(header_mrf), g0_ud());
  brw_eu_pop_defaults(p);

  // Emitted after the pop, so the read itself runs under the caller's predicate and mask; only the
  // header copy ignores them.
  brw_eu_insn *insn = brw_eu_next_insn(p, BRW_OPCODE_SEND);
  insn->set(BRW_INSN_COND_MOD, header_mrf.nr);
  brw_eu_set_dest(p, insn, uw(brw_vec8(dest)));
  brw_eu_set_src0(insn, brw_null_reg());
  // The message is two registers long: the header and the register after it, which the caller must
  // have loaded with the eight offsets. One register with eight dwords comes back.
  set_dp_read_message(p, insn, surface_index, BRW_DATAPORT_DWORD_SCATTERED_BLOCK_8DWORDS,
                      BRW_DATAPORT_READ_MESSAGE_DWORD_SCATTERED_READ, BRW_DATAPORT_READ_TARGET_DATA_CACHE, 2, 1);
}

void brw_eu_emit_reladdr_const_read(brw_eu_program *p, brw_reg dest, brw_reg address, int32_t offset,
                                    unsigned surface_index) {
  const int gen = brw_eu_gen(p);
  brw_reg src = g0_ud();
  push_header_defaults(p);
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
  brw_eu_set_access_mode(p, BRW_ALIGN_1);
  // The per-vertex offsets go to message register 1, behind the header in register 0, so both
  // registers are overwritten by this call.
  brw_eu_emit_add(p, brw_retype(brw_message_reg(1), BRW_REGISTER_TYPE_D), address, brw_eu_imm_d(offset));
  // On generation 6 this copies g0 to message register 0 and points src there. Earlier, src stays
  // g0 and the SEND makes the copy. It sits inside the pushed state so that a copy is unmasked and
  // unpredicated.
  brw_eu_resolve_implied_move(p, &src, 0);
  brw_eu_pop_defaults(p);

  brw_eu_insn *insn = brw_eu_next_insn(p, BRW_OPCODE_SEND);
  insn->set(BRW_INSN_PRED_CONTROL, BRW_PREDICATE_NONE);
  insn->set(BRW_INSN_COMPRESSION, BRW_COMPRESSION_NONE);
  insn->set(BRW_INSN_COND_MOD, 0);
  insn->set(BRW_INSN_MASK_CONTROL, BRW_MASK_DISABLE);
  brw_eu_set_dest(p, insn, dest);
  brw_eu_set_src0(insn, src);
  // The first generation-4 chips have a narrower type field and need their own code for this
  // message.
  const unsigned type = gen >= 5 || brw_eu_is_g4x(p) ? BRW_DATAPORT_READ_MESSAGE_OWORD_DUAL_BLOCK_READ
                                                     : BRW_DATAPORT_READ_MESSAGE_OWORD_DUAL_BLOCK_READ_965;
  set_dp_read_message(p, insn, surface_index, BRW_DATAPORT_OWORD_BLOCK_1_OWORDLOW, type,
                      BRW_DATAPORT_READ_TARGET_DATA_CACHE, 2, 1);
}

// The scratch header: g0 with the byte offset in dword 2.
static void emit_scratch_header(brw_eu_program *p, brw_reg header_mrf, uint32_t offset) {
  push_header_defaults(p);
  brw_eu_emit_mov(p, ud(header_mrf), g0_ud());
  brw_eu_emit_mov(p, brw_scalar_ud(header_mrf, 2), brw_eu_imm_ud(offset));
  brw_eu_pop_defaults(p);
}

static unsigned scratch_block_control(unsigned reg_count) {
  // An oword is 16 bytes, so one 32-byte register is two owords. Any other count is encoded as
  // four owords, which is right for two registers only.
  return reg_count == 1 ? BRW_DATAPORT_OWORD_BLOCK_2_OWORDS : BRW_DATAPORT_OWORD_BLOCK_4_OWORDS;
}

void brw_eu_emit_scratch_write(brw_eu_program *p, brw_reg header_mrf, unsigned reg_count, uint32_t offset) {
  const int gen = brw_eu_gen(p);
  emit_scratch_header(p, header_mrf, offset);

  brw_eu_insn *insn = brw_eu_next_insn(p, BRW_OPCODE_SEND);
  brw_reg dest = uw(brw_vec8_grf(0, 0));
  // The new instruction starts from the current defaults, so its compression field tells whether
  // the caller is working 16-wide. The SEND must not be compressed, so the width is carried by a
  // 16-wide destination instead.
  if (insn->get(BRW_INSN_COMPRESSION) != BRW_COMPRESSION_NONE) {
    insn->set(BRW_INSN_COMPRESSION, BRW_COMPRESSION_NONE);
    dest = brw_vec16(dest);
  }
  brw_eu_set_dest(p, insn, dest);
  insn->set(BRW_INSN_COND_MOD, header_mrf.nr);
  // Generation 6 names the message by source 0: the field above becomes
  // the target.
  brw_eu_set_src0(insn, gen == 6 ? ud(header_mrf) : brw_null_reg());

  // Below generation 6 the write commits into g0, which orders the reads
  // that follow.
  bool send_commit = true;
  unsigned rlen = 1;
  // No commit is requested on generation 6, so nothing comes back: the destination set above is
  // replaced by the null register and the response length drops to 0.
  if (gen == 6) {
    brw_eu_set_dest(p, insn, uw(brw_vec16(brw_null_reg())));
    send_commit = false;
    rlen = 0;
  }
  // The length is the header plus the data: 2 for one register, 3 for two. The caller must have
  // put the data in the message registers right after header_mrf.
  set_dp_write_message(p, insn, BRW_SCRATCH_BINDING_TABLE_INDEX, scratch_block_control(reg_count),
                       BRW_DATAPORT_WRITE_MESSAGE_OWORD_BLOCK_WRITE, reg_count == 1 ? 2 : 3, true, false, rlen, false,
                       send_commit);
}

void brw_eu_emit_scratch_read(brw_eu_program *p, brw_reg dest, brw_reg header_mrf, unsigned reg_count,
                              uint32_t offset) {
  emit_scratch_header(p, header_mrf, offset);

  brw_eu_insn *insn = brw_eu_next_insn(p, BRW_OPCODE_SEND);
  insn->set(BRW_INSN_COMPRESSION, BRW_COMPRESSION_NONE);
  insn->set(BRW_INSN_COND_MOD, header_mrf.nr);
  brw_eu_set_dest(p, insn, uw(dest));
  brw_eu_set_src0(insn, brw_eu_gen(p) == 6 ? ud(header_mrf) : brw_null_reg());
  // Only the header is sent, and reg_count registers come back. The target cache is ignored on
  // generation 6, whose layout has no field for it.
  set_dp_read_message(p, insn, BRW_SCRATCH_BINDING_TABLE_INDEX, scratch_block_control(reg_count),
                      BRW_DATAPORT_READ_MESSAGE_OWORD_BLOCK_READ, BRW_DATAPORT_READ_TARGET_RENDER_CACHE, 1, reg_count);
}

// ---------------------------------------------------------------------------
// Flow control.
// ---------------------------------------------------------------------------

// Jump counts are in units of br per instruction.
static int jump_unit(const brw_eu_program *p) { return brw_eu_gen(p) == 4 ? 1 : 2; }

// The pointer must lie in p->instructions. The pointers that the IF, ELSE and DO emitters return
// are turned back into positions here, so they have to remain valid until the block is closed.
static int index_of(const brw_eu_program *p, const brw_eu_insn *insn) { return int(insn - p->instructions); }

// Generations 4 and 5: jump count and mask-stack pops in dword 3.
static void set_jump(brw_eu_program *p, brw_eu_insn *insn, int count, unsigned pops) {
  // The full count is passed on before set() cuts it to 16 bits without notice. A backward count
  // is stored in two's complement, so -3 becomes 0xFFFD.
  brw_eu_jump_fits(p, count);
  // Clears all of dword 3 first, so that no bits of an earlier immediate remain around the two
  // fields.
  insn->set(BRW_INSN_IMM, 0);
  insn->set(BRW_INSN_JUMP_COUNT, uint32_t(count));
  insn->set(BRW_INSN_POP_COUNT, pops);
}

static void set_gen6_jip(brw_eu_program *p, brw_eu_insn *insn, int jip) {
  brw_eu_jump_fits(p, jip);
  // This field shares dword 1 with the destination, so the jump must be set after brw_eu_set_dest
  // or it would be overwritten.
  insn->set(BRW_INSN_GEN6_JIP, uint32_t(jip));
}

// The operands of IF and ELSE (and, in single-program-flow mode, their
// IP additions): IP-relative below generation 6, a jump-count-carrying
// immediate destination on generation 6.
static void set_branch_operands(brw_eu_program *p, brw_eu_insn *insn) {
  if (brw_eu_gen(p) < 6) {
    brw_eu_set_dest(p, insn, brw_ip_reg());
    brw_eu_set_src0(insn, brw_ip_reg());
    brw_eu_set_src1(insn, brw_eu_imm_d(0));
    return;
  }
  brw_eu_set_dest(p, insn, brw_eu_imm_w(0));
  set_gen6_jip(p, insn, 0);
  brw_eu_set_src0(insn, brw_retype(brw_null_reg(), BRW_REGISTER_TYPE_D));
  brw_eu_set_src1(insn, brw_retype(brw_null_reg(), BRW_REGISTER_TYPE_D));
}

brw_eu_insn *brw_eu_emit_if(brw_eu_program *p, unsigned exec_width) {
  // In single-program flow the IF is an IP addition taken when the
  // condition fails.
  brw_eu_insn *insn = brw_eu_next_insn(p, p->spf_mode ? BRW_OPCODE_ADD : BRW_OPCODE_IF);
  if (p->spf_mode)
    insn->set(BRW_INSN_PRED_INVERSE, 1);
  set_branch_operands(p, insn);
  insn->set(BRW_INSN_EXEC_SIZE, exec_width);
  insn->set(BRW_INSN_COMPRESSION, BRW_COMPRESSION_NONE);
  // The IF tests the flag register, so a comparison must have set it beforehand.
  insn->set(BRW_INSN_PRED_CONTROL, BRW_PREDICATE_NORMAL);
  insn->set(BRW_INSN_MASK_CONTROL, BRW_MASK_ENABLE);
  if (!p->spf_mode)
    insn->set(BRW_INSN_THREAD_CONTROL, BRW_THREAD_SWITCH);
  // The IF has used up the condition; clearing the default keeps the instructions of the body from
  // being predicated as well.
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
  return insn;
}

// An IF that compares src0 with src1 itself, without going through the flag register. It stores
// the jump in the generation-6 field without checking the generation, so it must be called on
// generation 6 only.
brw_eu_insn *brw_eu_emit_if_cmp(brw_eu_program *p, unsigned cond, brw_reg src0, brw_reg src1) {
  brw_eu_insn *insn = brw_eu_next_insn(p, BRW_OPCODE_IF);
  brw_eu_set_dest(p, insn, brw_eu_imm_w(0));
  set_gen6_jip(p, insn, 0);
  insn->set(BRW_INSN_EXEC_SIZE, BRW_EXECUTE_8);
  brw_eu_set_src0(insn, src0);
  brw_eu_set_src1(insn, src1);
  insn->set(BRW_INSN_COND_MOD, cond);
  if (!p->spf_mode)
    insn->set(BRW_INSN_THREAD_CONTROL, BRW_THREAD_SWITCH);
  return insn;
}

brw_eu_insn *brw_eu_emit_else(brw_eu_program *p, brw_eu_insn *if_insn) {
  brw_eu_insn *insn = brw_eu_next_insn(p, p->spf_mode ? BRW_OPCODE_ADD : BRW_OPCODE_ELSE);
  set_branch_operands(p, insn);
  insn->set(BRW_INSN_COMPRESSION, BRW_COMPRESSION_NONE);
  // The ELSE must cover the same channels as its IF, so the width is copied and not taken from the
  // defaults.
  insn->set(BRW_INSN_EXEC_SIZE, if_insn->get(BRW_INSN_EXEC_SIZE));
  insn->set(BRW_INSN_MASK_CONTROL, BRW_MASK_ENABLE);
  if (!p->spf_mode)
    insn->set(BRW_INSN_THREAD_CONTROL, BRW_THREAD_SWITCH);

  // With the IF at 10 and the ELSE at 14, distance is 4. Single-program flow adds 5 * 16 = 80
  // bytes and lands on 15, the first instruction of the else block. Generation 6 also reaches 15,
  // with a jump of 10. Generations 4 and 5 jump to the ELSE itself, with counts of 4 and 8.
  const int distance = index_of(p, insn) - index_of(p, if_insn);
  if (p->spf_mode)
    if_insn->set(BRW_INSN_IMM, uint32_t((distance + 1) * 16));
  else if (brw_eu_gen(p) < 6)
    set_jump(p, if_insn, jump_unit(p) * distance, 0);
  else
    set_gen6_jip(p, if_insn, jump_unit(p) * (distance + 1));
  return insn;
}

// Closes the block opened by open_insn, which must be the ELSE if there was one and the IF
// otherwise, and fills in its jump.
brw_eu_insn *brw_eu_emit_endif(brw_eu_program *p, brw_eu_insn *open_insn) {
  const int gen = brw_eu_gen(p);
  if (p->spf_mode) {
    // No instruction is needed: the open one jumps to the next slot to be filled. Opened at 10
    // with insn_count 15, it adds 80 bytes. The caller gets a null pointer and must not use it as
    // an instruction.
    open_insn->set(BRW_INSN_IMM, uint32_t((int(p->insn_count) - index_of(p, open_insn)) * 16));
    return nullptr;
  }

  brw_eu_insn *insn = brw_eu_next_insn(p, BRW_OPCODE_ENDIF);
  if (gen < 6) {
    const brw_reg g0 = brw_retype(brw_vec4_grf(0, 0), BRW_REGISTER_TYPE_UD);
    brw_eu_set_dest(p, insn, g0);
    brw_eu_set_src0(insn, g0);
    brw_eu_set_src1(insn, brw_eu_imm_d(0));
  } else {
    set_branch_operands(p, insn);
  }
  insn->set(BRW_INSN_COMPRESSION, BRW_COMPRESSION_NONE);
  insn->set(BRW_INSN_EXEC_SIZE, open_insn->get(BRW_INSN_EXEC_SIZE));
  insn->set(BRW_INSN_MASK_CONTROL, BRW_MASK_ENABLE);
  insn->set(BRW_INSN_THREAD_CONTROL, BRW_THREAD_SWITCH);

  const int br = jump_unit(p);
  const int distance = index_of(p, insn) - index_of(p, open_insn);
  if (open_insn->get(BRW_INSN_OPCODE) == BRW_OPCODE_IF) {
    // Without an ELSE, IFF skips the mask-stack push and jumps past ENDIF.
    if (gen < 6) {
      open_insn->set(BRW_INSN_OPCODE, BRW_OPCODE_IFF);
      // With the IF at 10 and the ENDIF at 14, the count is 5 on generation 4 and 10 on generation
      // 5, both reaching 15. No pop is needed, as IFF pushed nothing.
      set_jump(p, open_insn, br * (distance + 1), 0);
    } else {
      set_gen6_jip(p, open_insn, br * distance);
    }
  } else if (gen < 6) {
    // The ELSE jumps past the ENDIF and so misses its pop; it has to pop the one mask-stack entry
    // itself.
    set_jump(p, open_insn, br * (distance + 1), 1);
  } else {
    // On generation 6 the target is the ENDIF itself, not the instruction after it.
    set_gen6_jip(p, open_insn, br * distance);
  }

  // Below generation 6 the ENDIF goes on to the next instruction and pops the entry that the IF
  // pushed. On generation 6 a jump of 2 units is one instruction, so it also just goes on.
  if (gen < 6)
    set_jump(p, insn, 0, 1);
  else
    set_gen6_jip(p, insn, 2);
  return insn;
}

brw_eu_insn *brw_eu_emit_do(brw_eu_program *p, unsigned exec_width) {
  // There is no DO instruction in these cases. The result points at the slot that the next emitted
  // instruction will fill, which marks the top of the loop; its contents mean nothing until then.
  if (brw_eu_gen(p) == 6 || p->spf_mode)
    return &p->instructions[p->insn_count];

  brw_eu_insn *insn = brw_eu_next_insn(p, BRW_OPCODE_DO);
  brw_eu_set_dest(p, insn, brw_null_reg());
  brw_eu_set_src0(insn, brw_null_reg());
  brw_eu_set_src1(insn, brw_null_reg());
  insn->set(BRW_INSN_COMPRESSION, BRW_COMPRESSION_NONE);
  insn->set(BRW_INSN_EXEC_SIZE, exec_width);
  insn->set(BRW_INSN_PRED_CONTROL, BRW_PREDICATE_NONE);
  return insn;
}

brw_eu_insn *brw_eu_emit_while(brw_eu_program *p, brw_eu_insn *loop_start) {
  const int gen = brw_eu_gen(p);
  brw_eu_insn *insn;
  if (gen == 6) {
    insn = brw_eu_next_insn(p, BRW_OPCODE_WHILE);
    set_branch_operands(p, insn);
    // The jump is backward and lands on the first body instruction: with the loop start at 5 and
    // the WHILE at 12 it is -14.
    set_gen6_jip(p, insn, 2 * (index_of(p, loop_start) - index_of(p, insn)));
    // Generation 6 has no DO, so the width is read from the first instruction of the body, which
    // must therefore have the width of the loop.
    insn->set(BRW_INSN_EXEC_SIZE, loop_start->get(BRW_INSN_EXEC_SIZE));
  } else if (p->spf_mode) {
    insn = brw_eu_next_insn(p, BRW_OPCODE_ADD);
    brw_eu_set_dest(p, insn, brw_ip_reg());
    brw_eu_set_src0(insn, brw_ip_reg());
    // The same distance in bytes: from 12 back to 5 is -112.
    brw_eu_set_src1(insn, brw_eu_imm_d((index_of(p, loop_start) - index_of(p, insn)) * 16));
    insn->set(BRW_INSN_EXEC_SIZE, BRW_EXECUTE_1);
  } else {
    insn = brw_eu_next_insn(p, BRW_OPCODE_WHILE);
    set_branch_operands(p, insn);
    insn->set(BRW_INSN_EXEC_SIZE, loop_start->get(BRW_INSN_EXEC_SIZE));
    // Here loop_start is the DO, which must not run again, hence the + 1. From a WHILE at 12 to a
    // DO at 5 the count is -6 on generation 4 and -12 on generation 5, both landing on 6.
    set_jump(p, insn, jump_unit(p) * (index_of(p, loop_start) - index_of(p, insn) + 1), 0);
  }
  insn->set(BRW_INSN_COMPRESSION, BRW_COMPRESSION_NONE);
  // The WHILE has taken the current predicate as its loop condition; the code after the loop must
  // not inherit it.
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
  return insn;
}

brw_eu_insn *brw_eu_emit_break(brw_eu_program *p, unsigned pops) {
  brw_eu_insn *insn = brw_eu_next_insn(p, BRW_OPCODE_BREAK);
  if (brw_eu_gen(p) < 6) {
    set_branch_operands(p, insn);
    set_jump(p, insn, 0, pops);  // the loop's compiler fills in the count
  } else {
    // On generation 6 pops is not used. Both jump fields lie in dword 3, which the zero immediate
    // clears, and brw_eu_patch_break_cont fills them in later.
    brw_eu_set_dest(p, insn, brw_retype(brw_null_reg(), BRW_REGISTER_TYPE_D));
    brw_eu_set_src0(insn, brw_retype(brw_null_reg(), BRW_REGISTER_TYPE_D));
    brw_eu_set_src1(insn, brw_eu_imm_d(0));
  }
  insn->set(BRW_INSN_EXEC_SIZE, BRW_EXECUTE_8);
  insn->set(BRW_INSN_COMPRESSION, BRW_COMPRESSION_NONE);
  return insn;
}

static brw_eu_insn *emit_cont(brw_eu_program *p) {
  brw_eu_insn *insn = brw_eu_next_insn(p, BRW_OPCODE_CONTINUE);
  brw_eu_set_dest(p, insn, brw_ip_reg());
  brw_eu_set_src0(insn, brw_ip_reg());
  brw_eu_set_src1(insn, brw_eu_imm_d(0));
  insn->set(BRW_INSN_EXEC_SIZE, BRW_EXECUTE_8);
  insn->set(BRW_INSN_COMPRESSION, BRW_COMPRESSION_NONE);
  return insn;
}

brw_eu_insn *brw_eu_emit_cont_pop(brw_eu_program *p, unsigned pops) {
  brw_eu_insn *insn = emit_cont(p);
  // Only the pop count is final; the jump count stays 0 until the caller fills it in, as for
  // BREAK.
  set_jump(p, insn, 0, pops);
  return insn;
}

brw_eu_insn *brw_eu_emit_cont_jump(brw_eu_program *p, brw_eu_insn *loop_start) {
  brw_eu_insn *insn = emit_cont(p);
  // Points back at the top of the loop: with the loop start at 5 and the CONTINUE at 9 it is -8.
  // Only the UIP is set here; the JIP waits for brw_eu_patch_break_cont.
  const int uip = 2 * (index_of(p, loop_start) - index_of(p, insn));
  brw_eu_jump_fits(p, uip);
  insn->set(BRW_INSN_BRANCH_UIP, uint32_t(uip));
  return insn;
}

// ELSE counts as an end too, because channels that did not take the first branch resume there.
static bool ends_block(const brw_eu_insn &insn) {
  const unsigned op = insn.get(BRW_INSN_OPCODE);
  return op == BRW_OPCODE_ELSE || op == BRW_OPCODE_ENDIF || op == BRW_OPCODE_WHILE;
}

// Call this once all loops and branches are closed: it searches forward for their ends and reads
// the jumps already stored in the WHILE instructions.
void brw_eu_patch_break_cont(brw_eu_program *p) {
  if (brw_eu_gen(p) != 6)
    return;
  const int count = int(p->insn_count);
  for (int i = 0; i < count; i++) {
    brw_eu_insn &insn = p->instructions[i];
    const unsigned op = insn.get(BRW_INSN_OPCODE);
    if (op != BRW_OPCODE_BREAK && op != BRW_OPCODE_CONTINUE)
      continue;

    // JIP: the end of the innermost block around the jump.
    int k = i + 1;
    while (k < count && !ends_block(p->instructions[k]))
      k++;
    // No block end follows, so the jump just goes to the next instruction.
    if (k == count)
      k = i + 1;
    brw_eu_jump_fits(p, 2 * (k - i));
    // For a BREAK at 9 with an ENDIF at 11 this is 4.
    insn.set(BRW_INSN_BRANCH_JIP, uint32_t(2 * (k - i)));
    // The UIP of a CONTINUE was already set by brw_eu_emit_cont_jump and must be kept.
    if (op == BRW_OPCODE_CONTINUE)
      continue;

    // UIP: past the WHILE of the innermost loop holding the BREAK. A loop
    // whose body starts with the BREAK itself holds it too.
    int w = i + 1;
    for (int j = i + 1; j < count; j++) {
      const brw_eu_insn &candidate = p->instructions[j];
      if (candidate.get(BRW_INSN_OPCODE) != BRW_OPCODE_WHILE)
        continue;
      // A WHILE belongs to this BREAK only if it jumps back to it or to an earlier point. For a
      // BREAK at 9, a WHILE at 12 with JIP -4 returns to 10, so it closes a later loop and is
      // skipped. One at 15 with JIP -20 returns to 5 and is taken, giving a UIP of 14, which lands
      // on 16.
      if (j + candidate.get_signed(BRW_INSN_GEN6_JIP) / 2 <= i) {
        w = j;
        break;
      }
    }
    brw_eu_jump_fits(p, 2 * (w - i + 1));
    insn.set(BRW_INSN_BRANCH_UIP, uint32_t(2 * (w - i + 1)));
  }
}

void brw_eu_patch_jump_to_end(brw_eu_program *p, brw_eu_insn *jump) {
  // The count is relative to the instruction after the jump, hence the - 1. A jump at 3 with
  // insn_count 10 gets 6 on generation 4 and 12 later, both reaching slot 10. Call this just
  // before the target instruction is emitted.
  jump->set(BRW_INSN_IMM, uint32_t(jump_unit(p) * (int(p->insn_count) - index_of(p, jump) - 1)));
}
