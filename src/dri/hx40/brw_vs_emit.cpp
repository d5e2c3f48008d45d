// Vertex-program translation: static register allocation and the VUE
// layout, then every program instruction in align16 mode on two vertices,
// ending in the URB writes of the vertex.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "dri/hx40/brw_thread_prog.h"
#include "dri/hx40/brw_vs.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "program/prog_parameter.h"
#include "program/prog_print.h"

namespace {

// The general register file has 128 registers, numbered 0 to 127. grf() clamps to the last one and
// brw_vs_alloc_regs refuses a program whose static registers run past it.
constexpr unsigned kGrfCount = 128;
// Bounds the message registers. alloc_outputs hands out numbers below 15, so together with m0 a
// message has at most 15 registers, which is also the cap on the length of each URB write.
constexpr unsigned kLastMrf = 15;

// ---------------------------------------------------------------------------
// Small operand helpers.
// ---------------------------------------------------------------------------

brw_eu_program *eu(brw_vs_compile_state *c) { return &c->eu; }
int gen(const brw_vs_compile_state *c) { return brw_eu_gen(&c->eu); }
const gl_program *program(const brw_vs_compile_state *c) { return &c->vp->base.Base; }
uint32_t parameter_count(const brw_vs_compile_state *c) {
  return program(c)->Parameters ? program(c)->Parameters->NumParameters : 0;
}

// A valid program past what the VS holds fails its compile quietly: the
// draw falls back to software.
void refuse(brw_vs_compile_state *c) { c->failed = c->too_large = true; }

// A GRF the allocation hands out; a program that needs more registers
// than there are fails its compile instead of building a bad operand.
brw_reg grf(brw_vs_compile_state *c, uint32_t nr) {
  // The number is clamped as well as refused, so callers can go on building operands that encode
  // properly until they notice c->failed.
  if (nr >= kGrfCount) {
    refuse(c);
    nr = kGrfCount - 1;
  }
  return brw_vec8_grf(nr, 0);
}
// A four-float value both vertices read (region 0;4,1) at float offset.
brw_reg shared_vec4(brw_vs_compile_state *c, uint32_t nr, uint32_t offset) {
  // The offset counts floats, so 0 or 4 picks the lower or upper half of the register. With a
  // vertical stride of 0 the second row of four channels rereads the first, which gives both
  // vertices the same vector and lets two constants share one register.
  return brw_region(brw_suboffset(grf(c, nr), offset), BRW_VERTICAL_STRIDE_0, BRW_WIDTH_4, BRW_HORIZONTAL_STRIDE_1);
}
brw_reg address_reg(unsigned sub) {
  return brw_reg(BRW_ARCHITECTURE_REGISTER_FILE, BRW_ARF_ADDRESS, sub, BRW_REGISTER_TYPE_UW, BRW_VERTICAL_STRIDE_0,
                 BRW_WIDTH_1, BRW_HORIZONTAL_STRIDE_0, BRW_SWIZZLE_XXXX, BRW_WRITEMASK_X);
}
brw_reg acc_reg() { return brw_vec8_reg(BRW_ARCHITECTURE_REGISTER_FILE, BRW_ARF_ACCUMULATOR, 0); }
brw_reg ud(brw_reg r) { return brw_retype(r, BRW_REGISTER_TYPE_UD); }
brw_reg d(brw_reg r) { return brw_retype(r, BRW_REGISTER_TYPE_D); }
brw_reg uw1(brw_reg r) { return brw_vec1(brw_retype(r, BRW_REGISTER_TYPE_UW)); }
brw_reg chan(brw_reg r, unsigned c) { return brw_swizzle(r, c, c, c, c); }
bool is_imm(brw_reg r) { return r.file == BRW_IMMEDIATE_VALUE; }
bool is_grf(brw_reg r) { return r.file == BRW_GENERAL_REGISTER_FILE; }
bool is_null(brw_reg r) { return r.file == BRW_ARCHITECTURE_REGISTER_FILE && r.nr == BRW_ARF_NULL; }
bool full_mask(brw_reg r) { return r.dw1.bits.writemask == BRW_WRITEMASK_XYZW; }
// Compares whole registers and ignores the sub-register, swizzle and mask. Two operands in
// different halves or channels therefore count as the same, which costs with_alias_check one extra
// move but never misses an overlap.
bool same_reg(brw_reg a, brw_reg b) { return a.file == b.file && a.nr == b.nr; }

// Scratch registers form a stack above the static allocation. temp_next is the next free number
// and, once incremented, also the count of registers in use, so grf_count keeps the highest value
// the compile has reached.
brw_reg get_temp(brw_vs_compile_state *c) {
  const brw_reg r = grf(c, c->temp_next++);
  c->prog_data.grf_count = std::max(c->prog_data.grf_count, c->temp_next);
  return r;
}
// Frees r if it is the top of the stack; otherwise nothing happens and the register stays taken
// until brw_vs_emit resets temp_next after the current program instruction. Release temporaries in
// the reverse order of get_temp, or the later ones pile up.
void release_temp(brw_vs_compile_state *c, brw_reg r) {
  if (r.nr + 1u == c->temp_next)
    c->temp_next--;
}

// A malformed program: fail the compile (the draw falls back to
// software) rather than emit code that reads registers nobody allocated.
void fail(brw_vs_compile_state *c, const char *what) {
  // Only the first failure is reported. A compile that refuse() has already ended stays quiet too,
  // so an oversized but valid program is not reported as malformed because of a follow-on error.
  if (!c->failed)
    _vorn_report_internal_problem(&c->eu.backend->intel.ctx, "vertex shader: %s", what);
  c->failed = true;
}

// These files share one index space, the program's parameter list, so constant_map is indexed by
// src.Index whichever of them the source names.
bool is_param_file(uint32_t file) {
  return file == PROGRAM_LOCAL || file == PROGRAM_ENV || file == PROGRAM_STATE_VAR || file == PROGRAM_CONST ||
         file == PROGRAM_UNIFORM;
}

// ---------------------------------------------------------------------------
// Register allocation and the VUE layout.
// ---------------------------------------------------------------------------

// The order output slots take message registers in.
unsigned output_order(const brw_vs_compile_state *c, unsigned order[BRW_VUE_SLOTS]) {
  // Start from slot order. alloc_outputs hands out message registers by this list and
  // emit_vertex_write walks it again, so both must get the same sequence or attributes land in the
  // wrong VUE slots.
  for (unsigned i = 0; i < BRW_VUE_SLOTS; i++)
    order[i] = i;
  const uint64_t out = c->prog_data.outputs_written;
  if (gen(c) != 6 || !c->key.two_sided_lighting)
    return BRW_VUE_SLOTS;
  // Each front colour that has a back colour is followed by it (the SF
  // unit's back-face swizzle reads the next attribute).
  auto has = [out](unsigned slot) { return brw_has_slot(out, slot); };
  const bool pair0 = has(VERT_RESULT_COL0) && has(VERT_RESULT_BFC0);
  const bool pair1 = has(VERT_RESULT_COL1) && has(VERT_RESULT_BFC1);
  if (!pair0 && !pair1)
    return 32;
  unsigned n = 0;
  for (unsigned s = 0; s < 32; s++) {
    // A paired back colour is skipped at its own place because it is listed right after its front
    // colour. With both pairs written the list begins position, COL0, BFC0, COL1, BFC1. Slots the
    // program does not write are listed too, and the callers skip them.
    if ((s == VERT_RESULT_BFC0 && pair0) || (s == VERT_RESULT_BFC1 && pair1))
      continue;
    order[n++] = s;
    if (s == VERT_RESULT_COL0 && pair0)
      order[n++] = VERT_RESULT_BFC0;
    if (s == VERT_RESULT_COL1 && pair1)
      order[n++] = VERT_RESULT_BFC1;
  }
  return n;
}

// Gathers what the allocation must know beforehand: which outputs need a readable shadow register
// and whether a call stack is needed. Index 0, the position, needs no shadow since alloc_outputs
// keeps it in a general register. The upper bound keeps the index inside output_copies.
void scan_program(brw_vs_compile_state *c) {
  const gl_program *prog = program(c);
  for (uint32_t n = 0; n < prog->NumInstructions; n++) {
    const prog_insn &insn = prog->Instructions[n];
    for (const prog_src_register &src : insn.SrcReg)
      if (src.File == PROGRAM_OUTPUT && src.Index > 0 && src.Index < int32_t(BRW_VS_MAX_REGS))
        c->output_copies[src.Index].read_back = true;
    if (insn.Opcode == OPCODE_CAL || insn.Opcode == OPCODE_RET)
      c->uses_calls = true;
  }
}

// Parameters read directly take push slots in order of first use; those
// read relatively, and all of them once the slots run out, also come from
// the constant buffer.
uint32_t map_constants(brw_vs_compile_state *c, uint32_t capacity) {
  // Returns the number of push slots used, each one vec4. Reads of parameters 7, 2 and 7 again
  // give constant_map[7] = 0, constant_map[2] = 1 and a result of 2. The capacity is at most 108,
  // so a slot number fits the map's signed byte.
  const gl_program *prog = program(c);
  const uint32_t params = parameter_count(c);
  // Filling the bytes with -1 marks each parameter as not pushed. The caller brw_vs_build_program
  // has already turned away lists longer than BRW_VS_MAX_PARAMS, the size of this array.
  std::memset(c->constant_map, -1, params);
  uint32_t slots = 0;
  for (uint32_t n = 0; n < prog->NumInstructions && slots < capacity; n++) {
    for (unsigned i = 0; i < 3 && slots < capacity; i++) {
      const prog_src_register &src = prog->Instructions[n].SrcReg[i];
      if (!is_param_file(src.File))
        continue;
      // The index is only a base here and the element is known when the thread runs, so no single
      // push slot can stand for it.
      if (src.RelAddr) {
        c->vp->use_const_buffer = true;
        continue;
      }
      // This check has to come before the map is touched, since the index is used directly as a
      // subscript below.
      if (src.Index < 0 || uint32_t(src.Index) >= params) {
        fail(c, "parameter index out of range");
        continue;
      }
      if (c->constant_map[src.Index] == -1)
        c->constant_map[src.Index] = int8_t(slots++);
    }
  }
  // A full table ends the scan early, so parameters and relative reads further on were never
  // looked at. Turning the buffer on here covers them. An exact fit, or a capacity of 0, turns it
  // on as well.
  if (slots >= capacity)
    c->vp->use_const_buffer = true;
  return slots;
}

void alloc_outputs(brw_vs_compile_state *c, uint32_t *reg) {
  const uint64_t out = c->prog_data.outputs_written;
  const unsigned n = c->key.user_clip_planes;
  // The first message register for attributes, after m0 and the vertex header. It must equal
  // header_len + 2 in emit_vertex_write: 2 + 2 on generation 4, 6 + 2 on generation 5, and 3 + 2
  // or 1 + 2 on generation 6 with or without user planes. Below generation 6 it also keeps
  // attributes clear of m2 and m3, which the math messages overwrite.
  unsigned m = gen(c) == 4 ? 4 : gen(c) == 5 ? 8 : n > 0 ? 5 : 3;
  unsigned first_relative = BRW_VUE_SLOTS;
  const gl_program *prog = program(c);
  for (uint32_t i = 0; i < prog->NumInstructions; i++) {
    const prog_dest_register &dst = prog->Instructions[i].DstReg;
    // The lowest output written through the address register. Slots from there on take general
    // registers, because emit_relative_write reaches its target by a byte address in the general
    // register file.
    if (dst.File == PROGRAM_OUTPUT && dst.RelAddr)
      first_relative = std::min(first_relative, unsigned(dst.Index));
  }
  c->output_count = 0;
  c->first_output_reg = *reg;
  c->overflow_output = 0;
  unsigned order[BRW_VUE_SLOTS];
  const unsigned count = output_order(c, order);
  for (unsigned k = 0; k < count; k++) {
    const unsigned i = order[k];
    if (!brw_has_slot(out, i))
      continue;
    // Counts the position and point size too, even where they travel in the header; the message
    // length and the entry size are derived from this number.
    c->output_count++;
    // The header carries the point size; on generations 4 and 5 its slot
    // is also in the VUE, where the clip and SF programs count it, and
    // takes its place in the message-register sequence (read back for the
    // header, it stays in a general register).
    if (i == VERT_RESULT_HPOS || (i == VERT_RESULT_PSIZ && gen(c) == 6)) {
      // The position is read again at the end of the program for the clip tests and the header, so
      // it needs a readable register. These slots take no place in the message-register sequence.
      c->regs[PROGRAM_OUTPUT][i] = grf(c, (*reg)++);
    } else if (m < kLastMrf && i < first_relative && i != VERT_RESULT_PSIZ) {
      // Giving the output a message register as its home lets the program write it in place, with
      // no copy at the end.
      c->regs[PROGRAM_OUTPUT][i] = brw_message_reg(m++);
    } else {
      // Records the first slot that no longer fits the first URB write. Zero can mean none because
      // slot 0, the position, takes the branch above. Starting at m4, generation 4 fits eleven
      // attributes in m4 to m14 and the twelfth overflows.
      if (m >= kLastMrf && c->overflow_output == 0)
        c->overflow_output = i;
      c->regs[PROGRAM_OUTPUT][i] = grf(c, (*reg)++);
      // The place is used up even though the value sits in a general register, because
      // emit_vertex_write moves such attributes into the message later.
      m++;
    }
  }
  // Outputs the VUE does not hold (generation 6's clip vertex, or one
  // without user planes) are written to a register that no URB write
  // sends.
  for (unsigned i = 32; i < 64 && i < BRW_VS_MAX_REGS; i++)
    if (program(c)->OutputsWritten >> i & 1 && !brw_has_slot(out, i))
      c->regs[PROGRAM_OUTPUT][i] = grf(c, (*reg)++);
}

}  // namespace

// Fixes the home of every value before code is emitted. Registers are numbered in payload order
// first (r0, user planes and pushed constants, inputs), followed by outputs, temporaries, address
// registers, constant-buffer slots, output shadows and the call stack. What remains is scratch for
// get_temp. It needs the results of scan_program, and outputs_written and inputs_used must already
// be set in prog_data.
void brw_vs_alloc_regs(brw_vs_compile_state *c) {
  const gl_program *prog = program(c);
  const unsigned n = c->key.user_clip_planes;
  const uint32_t params = parameter_count(c);
  // The address and temporary counts are checked first because they later index rows of regs that
  // hold BRW_VS_MAX_REGS entries.
  if (prog->NumAddressRegs > BRW_VS_MAX_REGS) {
    fail(c, "too many address registers");
    return;
  }
  if (prog->NumTemporaries > BRW_VS_MAX_REGS) {
    refuse(c);
    return;
  }
  // A first estimate with 20 registers set aside for everything else: 100 parameters and 10
  // temporaries make 130, over 128, so the buffer is used. It is assigned on each compile, and
  // map_constants may still turn it on but never off.
  c->vp->use_const_buffer = params + prog->NumTemporaries + 20 > kGrfCount;
  // r0 is the thread's payload header, which the URB writes pass on. Allocation starts at r1, so
  // register number 0 in the table can mean not allocated; checked() depends on that.
  c->payload_r0 = brw_vec8_grf(0, 0);
  uint32_t reg = 1;

  if (n > 0) {
    // Generations 4 and 5 push the six frustum planes first.
    const unsigned fixed = gen(c) == 6 ? 0 : 6;
    // Planes are packed two to a register. On generation 5 user plane 0 is the seventh vector, so
    // it lies in the lower half of r4 and plane 1 in the upper half; on generation 6 they start at
    // r1.
    for (unsigned i = 0; i < n; i++)
      c->clip_plane_regs[i] = shared_vec4(c, reg + (fixed + i) / 2, 4 * ((fixed + i) % 2));
    // Generation 6 rounds up to whole registers, the earlier ones to pairs of registers, that is
    // four planes. One user plane there makes 7 planes and 2 * (10 / 4) = 4 registers; three make
    // 9 planes and 6 registers.
    reg += gen(c) == 6 ? (n + 1) / 2 : 2 * ((6 + n + 3) / 4);
  }

  // The temporaries take their registers first on every generation: what
  // pushed constants would crowd out of the register file stays in the
  // constant buffer.
  const uint32_t room = 108 - std::min(prog->NumTemporaries, 108u);
  // User planes are pushed as well, so on generation 6 they come out of the limit of 64 vectors.
  // With 20 temporaries and 2 planes the room is 88, and the capacity is 62 on generation 6 and 88
  // before it.
  const uint32_t capacity = gen(c) == 6 ? std::min(64 - n, room) : room;
  const uint32_t slots = map_constants(c, capacity);
  // Whatever file a pushed parameter came from, its register is filed under PROGRAM_STATE_VAR by
  // push slot, not by parameter index. get_src_reg goes through constant_map to find it.
  for (uint32_t s = 0; s < slots; s++)
    c->regs[PROGRAM_STATE_VAR][s] = shared_vec4(c, reg + s / 2, 4 * (s % 2));
  reg += (slots + 1) / 2;
  // Everything between r0 and the inputs, planes included. The inputs must start right after this
  // count, so nothing else may be allocated in between.
  c->prog_data.const_read_regs = reg - 1;
  c->prog_data.const_floats = 4 * slots;
  // Generations 4 and 5 report at least one vector of constants even when no parameter is pushed;
  // the layouts see this value through vs_const_floats.
  if (gen(c) < 6 && c->prog_data.const_floats == 0)
    c->prog_data.const_floats = 4;

  c->input_count = 0;
  for (unsigned i = 0; i < 32; i++)
    if (c->prog_data.inputs_used >> i & 1) {
      // Inputs are packed in attribute order without gaps: attributes 0, 2 and 8 take three
      // consecutive registers. The set comes from prog_data and not from the program, so it
      // includes the edge flag the key may add.
      c->regs[PROGRAM_INPUT][i] = grf(c, reg++);
      c->input_count++;
    }
  if (c->input_count == 0)
    reg++;  // the VUE read is at least one row

  alloc_outputs(c, &reg);

  // Temporaries get consecutive registers, which relative_read needs: it computes an element's
  // address from the register of entry 0.
  for (uint32_t i = 0; i < prog->NumTemporaries; i++)
    c->regs[PROGRAM_TEMPORARY][i] = grf(c, reg++);
  // An address register holds one integer per vertex, in channel 0 and channel 4, hence the X mask
  // and XXXX swizzle. The number is clamped here because grf() is not used, and the check that
  // follows refuses the program.
  for (uint32_t i = 0; i < prog->NumAddressRegs; i++)
    c->regs[PROGRAM_ADDR][i] =
        brw_reg(BRW_GENERAL_REGISTER_FILE, std::min(reg++, kGrfCount - 1), 0, BRW_REGISTER_TYPE_D,
                BRW_VERTICAL_STRIDE_8, BRW_WIDTH_8, BRW_HORIZONTAL_STRIDE_1, BRW_SWIZZLE_XXXX, BRW_WRITEMASK_X);
  if (reg > kGrfCount)
    refuse(c);
  if (c->vp->use_const_buffer)
    for (brw_vs_const_slot &slot : c->const_slots) {
      // One slot for each source position of an instruction, so three different buffer constants
      // can be live at once. An index of -1 marks an empty slot.
      slot.reg = grf(c, reg++);
      slot.param_index = -1;
    }
  // Message registers cannot be read, so an output the program reads back is computed in this
  // register and copied to its real home by emit_fixups.
  for (unsigned i = 0; i < BRW_VS_MAX_REGS; i++)
    if (c->output_copies[i].read_back)
      c->output_copies[i].reg = grf(c, reg++);
  if (c->uses_calls) {
    c->call_stack = brw_vec16(brw_retype(grf(c, reg), BRW_REGISTER_TYPE_UW));
    // The result is not needed: the call makes sure the second register of the stack exists and
    // refuses the program if it does not.
    grf(c, reg + 1);
    reg += 2;
  }
  // Everything below temp_base keeps its register for the whole program; everything from here on
  // is scratch.
  c->temp_base = c->temp_next = reg;

  // A row holds two inputs, so three inputs make two rows. A program without inputs still reads
  // one row, for which a register was skipped above.
  c->prog_data.vue_read_regs = c->input_count == 0 ? 1 : (c->input_count + 1) / 2;
  // One entry size must hold both the inputs and the outputs, so the larger count decides. With 10
  // slots and no user planes, generation 6 adds 2 header slots and needs (10 + 2 + 7) / 8 = 2
  // units of eight, generation 5 adds 6 and needs 4 units of four, and generation 4 adds 2 and
  // needs 3.
  const uint32_t a = std::max(c->output_count, c->input_count);
  if (gen(c) == 6)
    c->prog_data.vue_entry_size = (a + (n > 0 ? 4 : 2) + 7) / 8;
  else if (gen(c) == 5)
    c->prog_data.vue_entry_size = (a + 6 + 3) / 4;
  else
    c->prog_data.vue_entry_size = (a + 2 + 3) / 4;
  c->prog_data.grf_count = reg;

  if (INTEL_DEBUG & DEBUG_VS) {
    std::fprintf(stderr, "%s NumAddrRegs %d\n", "brw_vs_alloc_regs", int(prog->NumAddressRegs));
    std::fprintf(stderr, "%s NumTemps %d\n", "brw_vs_alloc_regs", int(prog->NumTemporaries));
    std::fprintf(stderr, "%s reg = %d\n", "brw_vs_alloc_regs", int(reg));
  }
  // Points a0.0 at the first byte of the call stack, at 32 bytes per register: a stack in r40
  // starts at 1280. CAL and RET move this pointer by 4 bytes, so it has to be set before the first
  // program instruction.
  if (c->uses_calls && !c->failed)
    brw_eu_emit_mov(eu(c), address_reg(0), brw_eu_imm_uw(uint16_t(c->call_stack.nr * 32 + c->call_stack.subnr)));
}

// The EU takes an immediate only as an instruction's last operand: the last
// source of these opcodes; MAD and LRP end one instruction with their second
// source and another with their third.
bool brw_vs_source_may_be_immediate(prog_opcode opcode, unsigned source) {
  // For MAD the second source ends the MAC and the third the move into the accumulator; for LRP
  // the second ends the MAC and the third the MUL. A change to the operand order in emit_mad or
  // emit_lrp has to be repeated here.
  if (opcode == OPCODE_MAD || opcode == OPCODE_LRP)
    return source == 1 || source == 2;
  switch (opcode) {
  case OPCODE_MOV:
  case OPCODE_ADD:
  case OPCODE_DP2:
  case OPCODE_DP3:
  case OPCODE_DP4:
  case OPCODE_DPH:
  case OPCODE_MAX:
  case OPCODE_MIN:
  case OPCODE_MUL:
  case OPCODE_SEQ:
  case OPCODE_SGE:
  case OPCODE_SGT:
  case OPCODE_SLE:
  case OPCODE_SLT:
  case OPCODE_SNE:
  case OPCODE_XPD:
  // For MOV this is its single source, for ADD the second one, for CMP the third, which ends the
  // SEL. SUB is not in the list: emit_alu negates its second source with a register modifier.
  case OPCODE_CMP: return source + 1 == _vorn_opcode_source_count(opcode);
  default: return false;
  }
}

namespace {

// ---------------------------------------------------------------------------
// Operands.
// ---------------------------------------------------------------------------

brw_reg checked(brw_vs_compile_state *c, brw_reg r, const char *what) {
  // The register table starts zero-filled and r0 is never handed out, so number 0 outside the
  // message file means that nothing was allocated for this entry, for example a read of an input
  // the program does not declare.
  if (r.nr == 0 && r.file != BRW_MESSAGE_REGISTER_FILE)
    fail(c, what);
  return r;
}

brw_reg program_reg(brw_vs_compile_state *c, uint32_t file, int32_t index) {
  // The range is tested before the table is touched. The null register returned keeps the caller
  // going until it checks c->failed.
  if (index < 0 || index >= int32_t(BRW_VS_MAX_REGS)) {
    fail(c, "register index out of range");
    return brw_null_reg();
  }
  return checked(c, c->regs[file][index], "register not allocated");
}

// Relative read of a temporary, input or output: each vertex's index is
// in channel 0 or 4 of the address register.
brw_reg relative_read(brw_vs_compile_state *c, uint32_t file, int32_t index) {
  brw_eu_program *p = eu(c);
  const brw_reg result = get_temp(c);
  const brw_reg idx = uw1(get_temp(c));
  const brw_reg base = c->regs[file][0];
  // The byte address of the element for an address value of 0. With the file starting at r10 and
  // index 2, b is 12 * 32 = 384; an address value of 3 adds 96, giving 480, the start of r15.
  const uint16_t b = uint16_t((base.nr + index) * 32 + base.subnr);
  const brw_reg addr = brw_vec1(d(c->regs[PROGRAM_ADDR][0]));
  // The scalar address arithmetic needs align1 mode. Saving and restoring the defaults lets the
  // surrounding code carry on in align16.
  brw_eu_push_defaults(p);
  brw_eu_set_access_mode(p, BRW_ALIGN_1);
  brw_eu_emit_mul(p, idx, addr, brw_eu_imm_uw(32));
  brw_eu_emit_add(p, address_reg(0), idx, brw_eu_imm_uw(b));
  // The second vertex's value is in the upper half of its register.
  brw_eu_emit_mul(p, idx, brw_suboffset(addr, 4), brw_eu_imm_uw(32));
  // The additional 16 bytes select the upper half of the register, where the second vertex keeps
  // its vector.
  brw_eu_emit_add(p, address_reg(1), idx, brw_eu_imm_uw(uint16_t(b + 16)));
  // With this one-dimensional region each row of four channels takes its own address, the first
  // from a0.0 and the second from a0.1, so a single move gathers both vertices.
  brw_eu_emit_mov(p, result,
                  brw_indirect_reg(brw_make_indirect(0, 0), 0, BRW_REGISTER_TYPE_F, BRW_VERTICAL_STRIDE_ONE_DIMENSIONAL,
                                   BRW_WIDTH_4, BRW_HORIZONTAL_STRIDE_1));
  brw_eu_pop_defaults(p);
  return result;
}

brw_reg get_constant(brw_vs_compile_state *c, const prog_src_register &src, unsigned arg) {
  VORN_CHECK(arg < 3, __FILE_NAME__, 1120, __func__, "argIndex < 3");  // fixed report line
  brw_vs_const_slot &slot = c->const_slots[arg];
  // A slot that still holds this parameter is used again without another read. That is valid along
  // straight-line code; forget_constants empties the slots where paths split or join.
  if (slot.param_index != src.Index) {
    slot.param_index = src.Index;
    // Parameters are vectors of 16 bytes, so parameter 5 is read at byte 80.
    brw_eu_emit_const_read(eu(c), slot.reg, 16 * uint32_t(src.Index), 0);
  }
  return brw_region(brw_suboffset(slot.reg, 0), BRW_VERTICAL_STRIDE_0, BRW_WIDTH_4, BRW_HORIZONTAL_STRIDE_1);
}

void predication_off(brw_vs_compile_state *c);
void emit_max_min(brw_vs_compile_state *c, brw_reg dst, brw_reg s0, brw_reg s1, unsigned cond);

brw_reg get_reladdr_constant(brw_vs_compile_state *c, const prog_src_register &src, unsigned arg) {
  VORN_CHECK(arg < 3, __FILE_NAME__, 1158, __func__, "argIndex < 3");  // fixed report line
  brw_vs_const_slot &slot = c->const_slots[arg];
  slot.param_index = -1;  // never reused
  const uint32_t params = parameter_count(c);
  // Without this test params - 1 would wrap around as the upper limit of the clamp below.
  if (params == 0) {
    fail(c, "relative read without parameters");
    return brw_null_reg();
  }
  // Each vertex's parameter is read from inside the list, so that no read
  // passes the constant buffer; an index outside it reads zeros, as the
  // software path does.
  brw_eu_program *p = eu(c);
  // index keeps the requested element and t the clamped one. Both are written in all four channels
  // from the replicated address value, so the flags of a vertex agree and its vector is later
  // zeroed as a whole.
  const brw_reg index = d(get_temp(c));
  const brw_reg t = d(get_temp(c));
  brw_eu_emit_add(p, index, c->regs[PROGRAM_ADDR][0], brw_eu_imm_d(src.Index));
  emit_max_min(c, t, index, brw_eu_imm_d(0), BRW_CONDITIONAL_GE);
  emit_max_min(c, t, t, brw_eu_imm_d(int32_t(params - 1)), BRW_CONDITIONAL_L);
  // Sets the flags where clamping changed the index. With 10 parameters, index 12 is clamped to 9,
  // differs, and is later zeroed. The compare must follow both clamps, since before generation 6
  // emit_max_min overwrites the flags itself.
  brw_eu_emit_cmp(p, brw_null_reg(), BRW_CONDITIONAL_NZ, t, index);
  predication_off(c);
  // Generation 6 addresses the buffer in owords, the others in bytes.
  if (gen(c) < 6)
    brw_eu_emit_mul(p, t, t, brw_eu_imm_d(16));
  brw_eu_emit_reladdr_const_read(p, slot.reg, t, 0, 0);
  // Brings back the compare's flags for the zeroing move alone. Predication was off in between so
  // that the scaling and the read run for both vertices.
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NORMAL);
  brw_eu_emit_mov(p, slot.reg, brw_eu_imm_f(0.0f));
  predication_off(c);
  return slot.reg;
}

// The float immediate one source can be, or the null register.
bool immediate_form(brw_vs_compile_state *c, const prog_src_register &src, brw_reg *out) {
  if (src.Swizzle == SWIZZLE_REPLICATE(SWIZZLE_ZERO)) {
    *out = brw_eu_imm_f(0.0f);
    return true;
  }
  if (src.Swizzle == SWIZZLE_REPLICATE(SWIZZLE_ONE)) {
    *out = brw_eu_imm_f(src.NegateMask ? -1.0f : 1.0f);
    return true;
  }
  // An immediate holds a single float for all channels, so the source must select the same
  // component four times.
  const bool replicated = src.Swizzle == SWIZZLE_XXXX || src.Swizzle == SWIZZLE_YYYY || src.Swizzle == SWIZZLE_ZZZZ ||
                          src.Swizzle == SWIZZLE_WWWW;
  // Only PROGRAM_CONST values can be built into the code. The other parameter files may change
  // between draws, and the program key does not record their values.
  if (src.File != PROGRAM_CONST || !replicated || src.RelAddr || src.Index < 0 ||
      uint32_t(src.Index) >= parameter_count(c))
    return false;
  float v = program(c)->Parameters->ParameterValues[src.Index][GET_SWZ(src.Swizzle, 0)];
  // The absolute value comes before the negation, so a source with both gives -|v|.
  if (src.Abs)
    v = v < 0 ? -v : v;
  if (src.NegateMask)
    v = -v;
  *out = brw_eu_imm_f(v);
  return true;
}

brw_reg get_src_reg(brw_vs_compile_state *c, const prog_insn &insn, unsigned arg) {
  const prog_src_register &src = insn.SrcReg[arg];
  brw_reg imm;
  // Immediates are tried first, since they need neither a register nor a buffer read.
  if (brw_vs_source_may_be_immediate(insn.Opcode, arg) && immediate_form(c, src, &imm))
    return imm;
  switch (src.File) {
  case PROGRAM_TEMPORARY:
  case PROGRAM_INPUT:
  case PROGRAM_OUTPUT: return src.RelAddr ? relative_read(c, src.File, src.Index) : program_reg(c, src.File, src.Index);
  case PROGRAM_LOCAL:
  case PROGRAM_ENV:
  case PROGRAM_STATE_VAR:
  case PROGRAM_CONST:
  case PROGRAM_UNIFORM:
    // The range test guards the lookup, because only the first parameter_count entries of
    // constant_map were filled. A parameter that was not pushed falls through to the constant
    // buffer.
    if (!src.RelAddr && src.Index >= 0 && uint32_t(src.Index) < parameter_count(c) && c->constant_map[src.Index] != -1)
      return checked(c, c->regs[PROGRAM_STATE_VAR][c->constant_map[src.Index]], "constant not pushed");
    if (!c->vp->use_const_buffer) {
      fail(c, "constant neither pushed nor in the constant buffer");
      return brw_null_reg();
    }
    return src.RelAddr ? get_reladdr_constant(c, src, arg) : get_constant(c, src, arg);
  case PROGRAM_ADDR:
    if (src.Index != 0)
      fail(c, "address register index");
    return c->regs[PROGRAM_ADDR][0];
  case PROGRAM_UNDEFINED: return brw_null_reg();
  default: fail(c, "register file"); return brw_null_reg();
  }
}

// Applies the program swizzle (selectors x-w) and negation.
brw_reg apply_modifiers(brw_reg r, const prog_src_register &src) {
  // An immediate already has its sign and component applied by immediate_form, so applying them
  // again would negate it twice.
  if (is_imm(r) || is_null(r))
    return r;
  r = brw_swizzle(r, GET_SWZ(src.Swizzle, 0) & 3, GET_SWZ(src.Swizzle, 1) & 3, GET_SWZ(src.Swizzle, 2) & 3,
                  GET_SWZ(src.Swizzle, 3) & 3);
  // Any bit in NegateMask negates the whole operand. Negation by channel is needed for SWZ, and
  // emit_swz does it on its own.
  r.negate = src.NegateMask ? 1 : 0;
  return r;
}

brw_reg get_arg(brw_vs_compile_state *c, const prog_insn &insn, unsigned arg) {
  const prog_src_register &src = insn.SrcReg[arg];
  // Unused sources come back as null registers, which lets emit_alu fetch three operands for every
  // opcode.
  if (arg >= _vorn_opcode_source_count(insn.Opcode) || src.File == PROGRAM_UNDEFINED)
    return brw_null_reg();
  // The same conditions as in scan_program and shadow_of: a shadowed output is read from its copy,
  // because its real home may be a message register.
  if (src.File == PROGRAM_OUTPUT && !src.RelAddr && src.Index > 0 && src.Index < int32_t(BRW_VS_MAX_REGS) &&
      c->output_copies[src.Index].read_back)
    return apply_modifiers(c->output_copies[src.Index].reg, src);
  return apply_modifiers(get_src_reg(c, insn, arg), src);
}

brw_reg get_dst(brw_vs_compile_state *c, const prog_dest_register &dst) {
  brw_reg r;
  switch (dst.File) {
  case PROGRAM_TEMPORARY:
  // A relatively addressed destination is computed in a scratch register first; emit_fixups then
  // scatters it to each vertex's own element.
  case PROGRAM_OUTPUT: r = dst.RelAddr ? get_temp(c) : program_reg(c, dst.File, int32_t(dst.Index)); break;
  case PROGRAM_ADDR:
    if (dst.Index != 0)
      fail(c, "address register index");
    r = c->regs[PROGRAM_ADDR][0];
    break;
  case PROGRAM_UNDEFINED: return brw_null_reg();
  default: fail(c, "destination file"); return brw_null_reg();
  }
  return brw_writemask(r, dst.WriteMask);
}

unsigned get_predicate(brw_vs_compile_state *c, const prog_insn &insn) {
  if (insn.DstReg.CondMask == COND_TR)
    return BRW_PREDICATE_NONE;
  if (insn.DstReg.CondMask != COND_NE) {
    fail(c, "inst->DstReg.CondMask == 7");
    return BRW_PREDICATE_NORMAL;
  }
  // A replicated condition swizzle names the one flag channel that decides for a whole vertex, and
  // each channel has its own predicate code.
  switch (insn.DstReg.CondSwizzle) {
  case SWIZZLE_XXXX: return 2;
  case SWIZZLE_YYYY: return 3;
  case SWIZZLE_ZZZZ: return 4;
  case SWIZZLE_WWWW: return 5;
  default:
    _vorn_report_internal_problem(&c->eu.backend->intel.ctx, "Unexpected predicate: 0x%08x\n",
                                  unsigned(insn.DstReg.CondMask));
    return BRW_PREDICATE_NORMAL;
  }
}

// ---------------------------------------------------------------------------
// Expansions.
// ---------------------------------------------------------------------------

void predication_off(brw_vs_compile_state *c) { brw_eu_set_predicate_control(eu(c), BRW_PREDICATE_NONE); }

// The math message before generation 6, its first operand in message
// register 2 (a second one the caller has put in register 3).
void emit_math_message(brw_vs_compile_state *c, unsigned function, brw_reg dst, brw_reg src, unsigned precision) {
  brw_eu_program *p = eu(c);
  // The message's implied move copies the source without its modifiers.
  if (src.abs || src.negate) {
    const brw_reg plain = get_temp(c);
    brw_eu_emit_mov(p, plain, src);
    src = plain;
  }
  // The math message returns a whole register and knows no write mask. A partly masked or non-GRF
  // destination therefore gets the result through a temporary and a move, which applies the mask.
  const bool direct = is_grf(dst) && full_mask(dst);
  const brw_reg t = direct ? dst : get_temp(c);
  brw_eu_emit_math(p, t, function, BRW_MATH_SATURATE_NONE, 2, src, BRW_MATH_DATA_SCALAR, precision);
  if (!direct) {
    brw_eu_emit_mov(p, dst, t);
    release_temp(c, t);
  }
}

void emit_math1(brw_vs_compile_state *c, unsigned function, brw_reg dst, brw_reg src, unsigned precision) {
  brw_eu_program *p = eu(c);
  if (gen(c) == 6) {
    // The generation 6 math instruction works on plain registers in align1 mode. The move before
    // it resolves swizzle and modifiers, the move after it applies the write mask. The temporaries
    // are released in reverse so that both leave the stack.
    const brw_reg ts = get_temp(c), td = get_temp(c);
    brw_eu_emit_mov(p, ts, src);
    brw_eu_set_access_mode(p, BRW_ALIGN_1);
    brw_eu_emit_math(p, td, function, BRW_MATH_SATURATE_NONE, 2, ts, BRW_MATH_DATA_SCALAR, precision);
    brw_eu_set_access_mode(p, BRW_ALIGN_16);
    brw_eu_emit_mov(p, dst, td);
    release_temp(c, td);
    release_temp(c, ts);
    return;
  }
  emit_math_message(c, function, dst, src, precision);
}

void emit_pow(brw_vs_compile_state *c, brw_reg dst, brw_reg s0, brw_reg s1, unsigned precision) {
  brw_eu_program *p = eu(c);
  if (gen(c) == 6) {
    const brw_reg t0 = get_temp(c), t1 = get_temp(c), td = get_temp(c);
    brw_eu_emit_mov(p, t0, s0);
    brw_eu_emit_mov(p, t1, s1);
    brw_eu_set_access_mode(p, BRW_ALIGN_1);
    brw_eu_emit_math_gen6(p, td, BRW_MATH_FUNCTION_POW, t0, t1);
    brw_eu_set_access_mode(p, BRW_ALIGN_16);
    brw_eu_emit_mov(p, dst, td);
    release_temp(c, td);
    release_temp(c, t1);
    release_temp(c, t0);
    return;
  }
  // The exponent must be in m3 before the message is sent; the base follows into m2 as part of the
  // send. Attributes start at m4 or above on these generations, so outputs already written are not
  // disturbed.
  brw_eu_emit_mov(p, brw_message_reg(3), s1);
  emit_math_message(c, BRW_MATH_FUNCTION_POW, dst, s0, precision);
}

// Expansions that write their destination in more than one step while
// still reading the sources go through a temporary when they alias.
template <typename Emit>
void with_alias_check(brw_vs_compile_state *c, brw_reg dst, std::initializer_list<brw_reg> srcs, Emit emit) {
  bool alias = false;
  for (brw_reg s : srcs)
    alias |= same_reg(dst, s);
  if (!alias) {
    emit(dst);
    return;
  }
  // The temporary takes the destination's mask, so an expansion that looks at the mask computes
  // the same channels. In SLT r, r, x, for example, writing the initial 0 straight to r would
  // destroy the value still to be compared.
  const brw_reg t = brw_writemask(get_temp(c), dst.dw1.bits.writemask);
  emit(t);
  brw_eu_emit_mov(eu(c), dst, t);
  release_temp(c, t);
}

void emit_set_on_compare(brw_vs_compile_state *c, brw_reg dst, brw_reg s0, brw_reg s1, unsigned cond) {
  with_alias_check(c, dst, {s0, s1}, [&](brw_reg t) {
    brw_eu_emit_mov(eu(c), t, brw_eu_imm_f(0.0f));
    // A compare into the null register leaves predication on, so the next move writes 1.0 just in
    // the channels that passed. Predication must be turned off afterwards or the following
    // instructions would be masked too.
    brw_eu_emit_cmp(eu(c), brw_null_reg(), cond, s0, s1);
    brw_eu_emit_mov(eu(c), t, brw_eu_imm_f(1.0f));
    predication_off(c);
  });
}

void emit_max_min(brw_vs_compile_state *c, brw_reg dst, brw_reg s0, brw_reg s1, unsigned cond) {
  // Generation 6 compares and selects in one SEL with a condition. Earlier generations need a CMP,
  // which changes the flags, so a caller must not expect flags to survive this function. GE gives
  // the maximum, L the minimum.
  if (gen(c) == 6) {
    brw_eu_set_conditional_mod(eu(c), cond);
    brw_eu_emit_sel(eu(c), dst, s0, s1);
    brw_eu_set_conditional_mod(eu(c), BRW_CONDITIONAL_NONE);
    predication_off(c);
    return;
  }
  brw_eu_emit_cmp(eu(c), brw_null_reg(), cond, s0, s1);
  brw_eu_emit_sel(eu(c), dst, s0, s1);
  predication_off(c);
}

void emit_ssg(brw_vs_compile_state *c, brw_reg dst, brw_reg s0) {
  with_alias_check(c, dst, {s0}, [&](brw_reg t) {
    brw_eu_program *p = eu(c);
    brw_eu_emit_mov(p, t, brw_eu_imm_f(0.0f));
    brw_eu_emit_cmp(p, brw_null_reg(), BRW_CONDITIONAL_L, s0, brw_eu_imm_f(0.0f));
    brw_eu_emit_mov(p, t, brw_eu_imm_f(-1.0f));
    // Predication must end before the second compare, or it would run just for the negative
    // channels. Zero passes neither test and keeps the initial 0.
    predication_off(c);
    brw_eu_emit_cmp(p, brw_null_reg(), BRW_CONDITIONAL_G, s0, brw_eu_imm_f(0.0f));
    brw_eu_emit_mov(p, t, brw_eu_imm_f(1.0f));
    predication_off(c);
  });
}

void emit_dst(brw_vs_compile_state *c, brw_reg dst, brw_reg s0, brw_reg s1) {
  with_alias_check(c, dst, {s0, s1}, [&](brw_reg t) {
    // The result is (1, s0.y * s1.y, s0.z, s1.w), one instruction per channel, and channels
    // outside the mask cost nothing.
    const unsigned mask = t.dw1.bits.writemask;
    brw_eu_program *p = eu(c);
    if (mask & BRW_WRITEMASK_X)
      brw_eu_emit_mov(p, brw_writemask(t, BRW_WRITEMASK_X), brw_eu_imm_f(1.0f));
    if (mask & BRW_WRITEMASK_Y)
      brw_eu_emit_mul(p, brw_writemask(t, BRW_WRITEMASK_Y), s0, s1);
    if (mask & BRW_WRITEMASK_Z)
      brw_eu_emit_mov(p, brw_writemask(t, BRW_WRITEMASK_Z), s0);
    if (mask & BRW_WRITEMASK_W)
      brw_eu_emit_mov(p, brw_writemask(t, BRW_WRITEMASK_W), s1);
  });
}

brw_reg swizzled(brw_reg r, unsigned x, unsigned y, unsigned z, unsigned w) {
  // An immediate has the same value in every channel, so a reordering leaves it unchanged.
  return is_imm(r) ? r : brw_swizzle(r, x, y, z, w);
}

void emit_xpd(brw_vs_compile_state *c, brw_reg dst, brw_reg s0, brw_reg s1) {
  // The first product goes to the accumulator alone, and the MAC subtracts the second: s0.yzx *
  // s1.zxy - s0.zxy * s1.yzx. For (1, 0, 0) and (0, 1, 0) the z channel is 1 * 1 - 0 * 0 = 1. The
  // destination is written by the last instruction, so it may alias a source.
  brw_eu_emit_mul(eu(c), brw_null_reg(), swizzled(s0, 1, 2, 0, 3), swizzled(s1, 2, 0, 1, 3));
  brw_eu_emit_mac(eu(c), dst, brw_negate(swizzled(s0, 2, 0, 1, 3)), swizzled(s1, 1, 2, 0, 3));
}

void emit_nrm(brw_vs_compile_state *c, brw_reg dst, brw_reg s0, bool four) {
  const brw_reg t = get_temp(c);
  if (four)
    brw_eu_emit_dp4(eu(c), t, s0, s0);
  else
    brw_eu_emit_dp3(eu(c), t, s0, s0);
  // t holds the squared length in every channel and becomes its reciprocal square root in place.
  // s0 is read for the last time by the MUL that writes dst, so no alias check is needed.
  emit_math1(c, BRW_MATH_FUNCTION_RSQ, t, t, BRW_MATH_PRECISION_FULL);
  brw_eu_emit_mul(eu(c), dst, s0, t);
  release_temp(c, t);
}

// The last emitted instruction left src2 in the accumulator: src2 reads
// that instruction's whole result as it was written, without a modifier or
// a swizzle, and no saturation or predicate made the written value differ.
bool accumulator_holds(const brw_vs_compile_state *c, brw_reg src) {
  const brw_eu_program *p = &c->eu;
  // The instruction count is tested before the last instruction is indexed below.
  if (program(c)->NumInstructions == 0 || p->insn_count == 0 || src.address_mode != BRW_ADDRESS_DIRECT || is_imm(src))
    return false;
  // A source with vertical stride 0 is a constant shared by both vertices, which no instruction
  // result matches; the accumulator holds separate values for the two.
  if (src.negate || src.abs || src.dw1.bits.swizzle != BRW_SWIZZLE_XYZW || src.vstride == BRW_VERTICAL_STRIDE_0 ||
      src.hstride != BRW_HORIZONTAL_STRIDE_1)
    return false;
  // Just the one preceding instruction is looked at. Anything emitted in between, such as a
  // constant read for another operand of the MAD, makes the test fail and the value is loaded
  // again.
  const brw_eu_insn &last = p->instructions[p->insn_count - 1];
  const unsigned op = last.get(BRW_INSN_OPCODE);
  if (last.get(BRW_INSN_SATURATE) || last.get(BRW_INSN_PRED_CONTROL) != BRW_PREDICATE_NONE)
    return false;
  // A MOV does not write the accumulator: only a MUL or MAC leaves its
  // result there.
  return (op == BRW_OPCODE_MUL || op == BRW_OPCODE_MAC) && last.get(BRW_INSN_ACCESS_MODE) == BRW_ALIGN_16 &&
         last.get(BRW_INSN_EXEC_SIZE) == src.width && last.get(BRW_INSN_DST_FILE) == src.file &&
         last.get(BRW_INSN_DST_TYPE) == src.type && last.get(BRW_INSN_DST_ADDR_MODE) == src.address_mode &&
         last.get(BRW_INSN_DST_NR) == src.nr && last.get(BRW_INSN_DST_SUBNR_HIGH) == src.subnr / 16u &&
         last.get(BRW_INSN_DST_WRITEMASK) == BRW_WRITEMASK_XYZW;
}

void emit_mad(brw_vs_compile_state *c, brw_reg dst, brw_reg s0, brw_reg s1, brw_reg s2) {
  // The MAC adds s0 * s1 to the accumulator, so s2 has to be there first. After MUL r20, a, b, a
  // MAD that adds r20 unchanged needs no move, as the product is still in place.
  if (!accumulator_holds(c, s2))
    brw_eu_emit_mov(eu(c), acc_reg(), s2);
  brw_eu_emit_mac(eu(c), dst, s0, s1);
}

void emit_lrp(brw_vs_compile_state *c, brw_reg dst, brw_reg s0, brw_reg s1, brw_reg s2) {
  with_alias_check(c, dst, {s0, s1, s2}, [&](brw_reg t) {
    // Computes (1 - s0) * s2 + s0 * s1. For s0 = 0.25, s1 = 8 and s2 = 4 this is 3 + 2 = 5. t is
    // written before the three sources are last read, hence the alias check.
    brw_eu_emit_add(eu(c), t, brw_negate(s0), brw_eu_imm_f(1.0f));
    brw_eu_emit_mul(eu(c), brw_null_reg(), t, s2);
    brw_eu_emit_mac(eu(c), t, s0, s1);
  });
}

void emit_arl(brw_vs_compile_state *c, brw_reg dst, brw_reg s0) {
  if (gen(c) < 6) {
    brw_eu_emit_rndd(eu(c), dst, s0);
    return;
  }
  // Generation 6 rounds down as a float, in the destination's own register, and then converts to
  // integer. Either way -1.5 gives -2, not -1.
  const brw_reg f = brw_retype(dst, BRW_REGISTER_TYPE_F);
  brw_eu_emit_rndd(eu(c), f, s0);
  brw_eu_emit_mov(eu(c), dst, f);
}

brw_reg masked(brw_reg r, unsigned mask) { return brw_writemask(r, mask); }

void emit_exp(brw_vs_compile_state *c, brw_reg dst, brw_reg s0) {
  with_alias_check(c, dst, {s0}, [&](brw_reg t) {
    brw_eu_program *p = eu(c);
    const unsigned mask = t.dw1.bits.writemask;
    const brw_reg x = chan(s0, 0);
    if (mask & BRW_WRITEMASK_X) {
      const brw_reg i = d(get_temp(c));
      brw_eu_emit_rndd(p, i, x);
      // Builds 2 to the power floor(x) as a bit pattern: the biased exponent is shifted into place
      // above the 23 mantissa bits. For x = 3.5 that is 3 + 127 = 130, and 130 << 23 is the float
      // 8.0.
      brw_eu_emit_add(p, masked(i, BRW_WRITEMASK_X), i, brw_eu_imm_d(127));
      brw_eu_emit_shl(p, d(masked(t, BRW_WRITEMASK_X)), i, brw_eu_imm_d(23));
      release_temp(c, i);
    }
    if (mask & BRW_WRITEMASK_Y)
      brw_eu_emit_frc(p, masked(t, BRW_WRITEMASK_Y), x);
    if (mask & BRW_WRITEMASK_Z)
      emit_math1(c, BRW_MATH_FUNCTION_EXP, masked(t, BRW_WRITEMASK_Z), x, BRW_MATH_PRECISION_FULL);
    if (mask & BRW_WRITEMASK_W)
      brw_eu_emit_mov(p, masked(t, BRW_WRITEMASK_W), brw_eu_imm_f(1.0f));
  });
}

void emit_log(brw_vs_compile_state *c, brw_reg dst, brw_reg s0) {
  with_alias_check(c, dst, {s0}, [&](brw_reg out) {
    brw_eu_program *p = eu(c);
    const unsigned mask = out.dw1.bits.writemask;
    // Z needs X and Y as intermediate values even when they are not asked for. Unless the whole
    // register may be written, and read back, the work is done in a temporary and the move at the
    // end applies the mask.
    const bool direct = is_grf(out) && full_mask(out);
    const brw_reg t = direct ? out : get_temp(c);
    const brw_reg u = ud(t);
    // The bits of |x|: a logic op would take a negate as a NOT, and the
    // sign is dropped anyway.
    brw_reg x = ud(chan(s0, 0));
    x.negate = x.abs = 0;
    if (mask & (BRW_WRITEMASK_X | BRW_WRITEMASK_Z)) {
      // Extracts the exponent: 12.0 is 0x41400000, shifted right by 23 it gives 130, and minus 127
      // it is 3. The last step converts the integer to float through the types of its operands.
      brw_eu_emit_and(p, masked(u, BRW_WRITEMASK_X), x, brw_eu_imm_ud(0x7FFFFFFF));
      brw_eu_emit_shr(p, masked(u, BRW_WRITEMASK_X), u, brw_eu_imm_ud(23));
      brw_eu_emit_add(p, masked(t, BRW_WRITEMASK_X), d(u), brw_eu_imm_d(-127));
    }
    if (mask & (BRW_WRITEMASK_Y | BRW_WRITEMASK_Z)) {
      // Puts the mantissa under the exponent of 1.0, giving a value from 1 up to but not including
      // 2. For 12.0 this is 1.5.
      brw_eu_emit_and(p, masked(u, BRW_WRITEMASK_Y), x, brw_eu_imm_ud(0x7FFFFF));
      brw_eu_emit_or(p, masked(u, BRW_WRITEMASK_Y), u, brw_eu_imm_ud(0x3F800000));
    }
    if (mask & BRW_WRITEMASK_Z) {
      // log2(x) is the logarithm of the mantissa plus the exponent, for 12.0 about 0.585 + 3 =
      // 3.585. It reads Y and X of t, so it must come after both steps above.
      emit_math1(c, BRW_MATH_FUNCTION_LOG, masked(t, BRW_WRITEMASK_Z), chan(t, 1), BRW_MATH_PRECISION_FULL);
      brw_eu_emit_add(p, masked(t, BRW_WRITEMASK_Z), chan(t, 2), chan(t, 0));
    }
    if (mask & BRW_WRITEMASK_W)
      brw_eu_emit_mov(p, masked(t, BRW_WRITEMASK_W), brw_eu_imm_f(1.0f));
    if (!direct) {
      brw_eu_emit_mov(p, out, t);
      release_temp(c, t);
    }
  });
}

void emit_lit(brw_vs_compile_state *c, brw_reg dst, brw_reg s0) {
  with_alias_check(c, dst, {s0}, [&](brw_reg out) {
    brw_eu_program *p = eu(c);
    const bool direct = is_grf(out);
    const brw_reg t = direct ? out : get_temp(c);
    // These are the results when s0.x is not positive: (1, 0, 0, 1). The IF block then replaces Y
    // and Z for the vertices that pass.
    brw_eu_emit_mov(p, masked(out, BRW_WRITEMASK_Y | BRW_WRITEMASK_Z), brw_eu_imm_f(0.0f));
    brw_eu_emit_mov(p, masked(out, BRW_WRITEMASK_X | BRW_WRITEMASK_W), brw_eu_imm_f(1.0f));
    brw_eu_emit_cmp(p, brw_null_reg(), BRW_CONDITIONAL_G, chan(s0, 0), brw_eu_imm_f(0.0f));
    brw_eu_insn *if_insn = brw_eu_emit_if(p, BRW_EXECUTE_8);
    brw_eu_emit_mov(p, masked(out, BRW_WRITEMASK_Y), chan(s0, 0));
    // When the output cannot be read back, the zeros above went to out and t.z is still undefined.
    // It needs its own zero, because the move below skips vertices whose s0.y is not positive.
    if (!direct)
      brw_eu_emit_mov(p, masked(t, BRW_WRITEMASK_Z), brw_eu_imm_f(0.0f));
    brw_eu_emit_cmp(p, brw_null_reg(), BRW_CONDITIONAL_G, chan(s0, 1), brw_eu_imm_f(0.0f));
    brw_eu_emit_mov(p, masked(t, BRW_WRITEMASK_Z), chan(s0, 1));
    predication_off(c);
    // The base is s0.y with negatives raised to 0, the exponent is s0.w. A source of (0.5, 0.25,
    // 0, 2) gives (1, 0.5, 0.0625, 1).
    emit_pow(c, masked(out, BRW_WRITEMASK_Z), chan(t, 2), chan(s0, 3), BRW_MATH_PRECISION_PARTIAL);
    brw_eu_emit_endif(p, if_insn);
    if (!direct)
      release_temp(c, t);
  });
}

void emit_swz(brw_vs_compile_state *c, const prog_insn &insn, brw_reg dst) {
  brw_eu_program *p = eu(c);
  const prog_src_register &src = insn.SrcReg[0];
  const unsigned negate = src.NegateMask;
  // Negation reads the result back, which a message register does not allow, so such a destination
  // is built in a temporary.
  const brw_reg t = negate && !is_grf(dst) ? get_temp(c) : dst;
  unsigned copy = 0, zeros = 0, ones = 0;
  unsigned swz[4] = {0, 1, 2, 3};
  // Sorts the written channels into those copied from the source, those set to 0 and those set to
  // 1. Each group then takes a single masked move.
  for (unsigned ch = 0; ch < 4; ch++) {
    if (!(dst.dw1.bits.writemask >> ch & 1))
      continue;
    const unsigned s = GET_SWZ(src.Swizzle, ch);
    if (s <= SWIZZLE_W) {
      copy |= 1u << ch;
      swz[ch] = s;
    } else if (s == SWIZZLE_ZERO) {
      zeros |= 1u << ch;
    } else if (s == SWIZZLE_ONE) {
      ones |= 1u << ch;
    }
  }
  if (copy) {
    // Fetched without get_arg on purpose: apply_modifiers would turn a ZERO or ONE selector into a
    // source channel and negate the whole operand.
    const brw_reg r = get_src_reg(c, insn, 0);
    brw_eu_emit_mov(p, masked(t, copy), is_null(r) ? r : brw_swizzle(r, swz[0], swz[1], swz[2], swz[3]));
  }
  if (zeros)
    brw_eu_emit_mov(p, masked(t, zeros), brw_eu_imm_f(0.0f));
  if (ones)
    brw_eu_emit_mov(p, masked(t, ones), brw_eu_imm_f(1.0f));
  if (negate) {
    brw_reg full = t;
    full.dw1.bits.writemask = BRW_WRITEMASK_XYZW;
    brw_eu_emit_mov(p, masked(full, negate), brw_negate(full));
  }
  if (!same_reg(t, dst)) {
    brw_eu_emit_mov(p, dst, t);
    release_temp(c, t);
  }
}

// ---------------------------------------------------------------------------
// Flow control and the vertex write.
// ---------------------------------------------------------------------------

// Flow instructions by index: the store may move between two instructions
// of the program.
struct flow_state {
  // Holds the index of each open IF, replaced by that of its ELSE once one is seen.
  uint32_t if_stack[BRW_VS_MAX_IF_DEPTH];
  unsigned if_depth = 0;
  uint32_t loop_stack[BRW_VS_MAX_LOOP_DEPTH];
  unsigned loop_depth = 0;
  // Open IFs inside each loop. BREAK and CONT pass this count so that leaving the block also
  // undoes the IFs opened within it. The extra entry is for depth 0.
  unsigned if_count[BRW_VS_MAX_LOOP_DEPTH + 1] = {};  // per loop level, 0 outside every loop
};

// A constant slot may have been filled on one path and not on the other, or changed by a loop body
// that runs again. Its contents are therefore not relied on past an ELSE, ENDIF, BGNLOOP or
// ENDLOOP.
void forget_constants(brw_vs_compile_state *c) {
  if (c->vp->use_const_buffer)
    for (brw_vs_const_slot &slot : c->const_slots)
      slot.param_index = -1;
}

brw_reg stack_dword() {
  return brw_indirect_reg(brw_make_indirect(0, 0), 0, BRW_REGISTER_TYPE_D, BRW_VERTICAL_STRIDE_0, BRW_WIDTH_1,
                          BRW_HORIZONTAL_STRIDE_0);
}
brw_reg ip_d() { return brw_retype(brw_ip_reg(), BRW_REGISTER_TYPE_D); }

// Below generation 6 the loop's BREAK and CONT jump counts are known once
// the WHILE is emitted; jumps already filled belong to inner loops.
void patch_loop(brw_vs_compile_state *c, uint32_t loop_start, uint32_t while_insn) {
  brw_eu_program *p = eu(c);
  if (loop_start == UINT32_MAX || while_insn == UINT32_MAX)
    return;  // overflowed
  // The scale converts instructions to jump units: generation 5 counts two per instruction,
  // generation 4 one.
  brw_eu_patch_loop_jumps(p, loop_start, while_insn, gen(c) == 5 ? 2 : 1);
}

bool emit_flow(brw_vs_compile_state *c, flow_state *f, const prog_insn &insn) {
  // Returns true when the opcode was dealt with here, including by failing the compile, and false
  // when emit_instruction should treat it as arithmetic.
  brw_eu_program *p = eu(c);
  const char *label = insn.Comment ? insn.Comment : "";
  switch (insn.Opcode) {
  case OPCODE_IF: {
    if (f->if_depth >= BRW_VS_MAX_IF_DEPTH) {
      refuse(c);
      return true;
    }
    const unsigned pred = get_predicate(c, insn);
    brw_eu_insn *i = brw_eu_emit_if(p, BRW_EXECUTE_8);
    // The predicate is set on the IF itself, leaving the default state for the instructions in the
    // block unpredicated.
    i->set(BRW_INSN_PRED_CONTROL, pred);
    f->if_stack[f->if_depth++] = brw_eu_index_of(p, i);
    f->if_count[f->loop_depth]++;
    return true;
  }
  case OPCODE_ELSE:
    forget_constants(c);
    if (f->if_depth == 0) {
      fail(c, "if_depth > 0");
      return true;
    }
    // From here on the ENDIF has to patch the ELSE, which in turn was linked to the IF, so the top
    // of the stack is replaced and the depth stays the same.
    f->if_stack[f->if_depth - 1] = brw_eu_index_of(p, brw_eu_emit_else(p, brw_eu_at(p, f->if_stack[f->if_depth - 1])));
    return true;
  case OPCODE_ENDIF:
    forget_constants(c);
    if (f->if_depth == 0) {
      fail(c, "if_depth > 0");
      return true;
    }
    brw_eu_emit_endif(p, brw_eu_at(p, f->if_stack[--f->if_depth]));
    // The test keeps the unsigned count from wrapping when the IF was opened at another loop
    // level.
    if (f->if_count[f->loop_depth] > 0)
      f->if_count[f->loop_depth]--;
    return true;
  case OPCODE_BGNLOOP:
    forget_constants(c);
    if (f->loop_depth >= BRW_VS_MAX_LOOP_DEPTH) {
      refuse(c);
      return true;
    }
    f->loop_stack[f->loop_depth++] = brw_eu_index_of(p, brw_eu_emit_do(p, BRW_EXECUTE_8));
    // IFs opened outside the loop do not count for a BREAK or CONT inside it, so each new level
    // starts at zero.
    f->if_count[f->loop_depth] = 0;
    return true;
  case OPCODE_BRK:
    brw_eu_set_predicate_control(p, get_predicate(c, insn));
    brw_eu_emit_break(p, f->if_count[f->loop_depth]);
    predication_off(c);
    return true;
  case OPCODE_CONT:
    brw_eu_set_predicate_control(p, get_predicate(c, insn));
    if (gen(c) == 6 && f->loop_depth > 0)
      brw_eu_emit_cont_jump(p, brw_eu_at(p, f->loop_stack[f->loop_depth - 1]));
    else
      brw_eu_emit_cont_pop(p, f->if_count[f->loop_depth]);
    predication_off(c);
    return true;
  case OPCODE_ENDLOOP: {
    forget_constants(c);
    if (f->loop_depth == 0) {
      fail(c, "loop_depth > 0");
      return true;
    }
    const uint32_t start = f->loop_stack[--f->loop_depth];
    const uint32_t w = brw_eu_index_of(p, brw_eu_emit_while(p, brw_eu_at(p, start)));
    if (gen(c) < 6)
      patch_loop(c, start, w);
    return true;
  }
  case OPCODE_BRA:
    brw_eu_set_predicate_control(p, get_predicate(c, insn));
    brw_eu_emit_add(p, ip_d(), ip_d(), brw_eu_imm_d(16));
    predication_off(c);
    return true;
  case OPCODE_CAL:
    brw_eu_set_access_mode(p, BRW_ALIGN_1);
    // The return address is three instructions of 16 bytes past this one: beyond this push, the
    // pointer update and the jump.
    brw_eu_emit_add(p, stack_dword(), ip_d(), brw_eu_imm_d(3 * 16));
    brw_eu_set_access_mode(p, BRW_ALIGN_16);
    brw_eu_emit_add(p, address_reg(0), address_reg(0), brw_eu_imm_d(4));
    // The reference must name the instruction emitted next, the jump, whose distance is filled in
    // by brw_eu_resolve_labels. Nothing may be emitted between the two lines.
    brw_eu_add_label_ref(p, label, p->insn_count);
    brw_eu_emit_add(p, ip_d(), ip_d(), brw_eu_imm_d(16));
    return true;
  case OPCODE_RET:
    // CAL stores first and then advances the pointer, so RET steps back by 4 bytes before it loads
    // the return address.
    brw_eu_emit_add(p, address_reg(0), address_reg(0), brw_eu_imm_d(-4));
    brw_eu_set_access_mode(p, BRW_ALIGN_1);
    brw_eu_emit_mov(p, ip_d(), stack_dword());
    brw_eu_set_access_mode(p, BRW_ALIGN_16);
    return true;
  case OPCODE_BGNSUB: brw_eu_add_label(p, label, p->insn_count); return true;
  case OPCODE_ENDSUB:
  case OPCODE_PRINT: return true;
  default: return false;
  }
}

// What the user planes cut by: the clip vertex when the program writes
// one (the planes are then in eye space), else the position.
brw_reg clip_source(const brw_vs_compile_state *c, brw_reg pos) {
  // Looks at the program's own outputs, as brw_user_clip_plane does, so the vertex and the planes
  // are in the same space. prog_data would not do on generation 6, where the clip vertex is
  // dropped from the VUE but still has a register.
  if (brw_has_slot(program(c)->OutputsWritten, VERT_RESULT_CLIP_VERTEX))
    return c->regs[PROGRAM_OUTPUT][VERT_RESULT_CLIP_VERTEX];
  return pos;
}

// The point size the header takes: the program's, or for a point that is
// not a sprite the whole number of pixels nearest it (at least one).
brw_reg point_size(brw_vs_compile_state *c) {
  const brw_reg size = chan(c->regs[PROGRAM_OUTPUT][VERT_RESULT_PSIZ], 0);
  if (!c->key.whole_point_size)
    return size;
  brw_eu_program *p = eu(c);
  const brw_reg t = masked(get_temp(c), BRW_WRITEMASK_W);
  // Adds a half, rounds down and raises to at least 1: 2.4 becomes 2, 2.5 becomes 3 and 0.2
  // becomes 1.
  brw_eu_emit_add(p, t, size, brw_eu_imm_f(0.5f));
  brw_eu_emit_rndd(p, t, t);
  emit_max_min(c, t, t, brw_eu_imm_f(1.0f), BRW_CONDITIONAL_GE);
  release_temp(c, t);  // the caller reads it at once
  return chan(t, 3);
}

// The generation 4/5 header word: point size, clip flags and, on chips
// that need it, the negative 1/w flag with zeroed device coordinates.
void emit_gen4_header(brw_vs_compile_state *c, brw_reg pos, brw_reg ndc) {
  brw_eu_program *p = eu(c);
  const unsigned n = c->key.user_clip_planes;
  const bool psiz = brw_has_slot(c->prog_data.outputs_written, VERT_RESULT_PSIZ);
  const bool rhw = c->eu.backend->negative_rhw_workaround;
  // With no size, no planes and no workaround the header word is zero and is written without a
  // temporary.
  if (!psiz && n == 0 && !rhw) {
    brw_eu_emit_mov(p, ud(brw_message_reg(1)), brw_eu_imm_ud(0));
    return;
  }
  const brw_reg h = ud(get_temp(c));
  brw_eu_emit_mov(p, h, brw_eu_imm_ud(0));
  brw_eu_set_access_mode(p, BRW_ALIGN_16);
  if (psiz) {
    // The size goes into bits 8 to 18 in eighths of a pixel: 2048 is 8 * 256, and the mask drops
    // the finer fraction and whatever exceeds the field. A size of 1.5 gives 3072, or 0xC00, which
    // is 12 eighths.
    brw_eu_emit_mul(p, masked(h, BRW_WRITEMASK_W), point_size(c), brw_eu_imm_f(2048.0f));
    brw_eu_emit_and(p, masked(h, BRW_WRITEMASK_W), h, brw_eu_imm_ud(0x7FF00));
  }
  for (unsigned i = 0; i < n; i++) {
    // The dot product sets the flags where the vertex lies on the negative side of plane i, and
    // the predicated OR then sets bit i. Predication has to end before the next plane, or its dot
    // product would skip vertices.
    brw_eu_set_conditional_mod(p, BRW_CONDITIONAL_L);
    brw_eu_emit_dp4(p, brw_null_reg(), clip_source(c, pos), c->clip_plane_regs[i]);
    brw_eu_emit_or(p, masked(h, BRW_WRITEMASK_W), h, brw_eu_imm_ud(1u << i));
    predication_off(c);
  }
  if (rhw) {
    brw_eu_emit_cmp(p, brw_vec8_reg(BRW_ARCHITECTURE_REGISTER_FILE, BRW_ARF_NULL, 0), BRW_CONDITIONAL_L, chan(ndc, 3),
                    brw_eu_imm_f(0.0f));
    // Where 1/w is negative this sets bit 6, just above the six plane bits, and the next move
    // clears the device coordinates under the same predicate. ndc changes here, so the caller must
    // copy it into the message afterwards.
    brw_eu_emit_or(p, masked(h, BRW_WRITEMASK_W), h, brw_eu_imm_ud(1u << 6));
    brw_eu_emit_mov(p, ndc, brw_eu_imm_f(0.0f));
    predication_off(c);
  }
  brw_eu_set_access_mode(p, BRW_ALIGN_1);
  brw_eu_emit_mov(p, ud(brw_message_reg(1)), h);
  brw_eu_set_access_mode(p, BRW_ALIGN_16);
  release_temp(c, h);
}

// Ends the thread: it completes the outputs the program does not compute itself, builds the vertex
// header, moves the remaining attributes into message registers and sends one or more URB writes.
// The last write carries the end of thread.
void emit_vertex_write(brw_vs_compile_state *c) {
  brw_eu_program *p = eu(c);
  const unsigned n = c->key.user_clip_planes;
  const uint64_t out = c->prog_data.outputs_written;
  const brw_reg pos = c->regs[PROGRAM_OUTPUT][VERT_RESULT_HPOS];
  // The point coordinate's slot: (0, 0, 0, 1) where no sprite replaces it.
  if (brw_has_slot(out, VERT_RESULT_POINT_COORD)) {
    const brw_reg coord = c->regs[PROGRAM_OUTPUT][VERT_RESULT_POINT_COORD];
    brw_eu_emit_mov(p, masked(coord, BRW_WRITEMASK_X | BRW_WRITEMASK_Y | BRW_WRITEMASK_Z), brw_eu_imm_f(0.0f));
    brw_eu_emit_mov(p, masked(coord, BRW_WRITEMASK_W), brw_eu_imm_f(1.0f));
  }
  if (c->key.edge_flag_output)
    brw_eu_emit_mov(p, program_reg(c, PROGRAM_OUTPUT, VERT_RESULT_EDGE),
                    program_reg(c, PROGRAM_INPUT, VERT_ATTRIB_EDGEFLAG));
  brw_reg ndc;
  if (gen(c) < 6) {
    ndc = get_temp(c);
    // Puts 1/w into every channel of ndc, after which xyz are multiplied by it and w keeps the
    // reciprocal. A position of (2, 4, 6, 2) gives (1, 2, 3, 0.5).
    emit_math1(c, BRW_MATH_FUNCTION_INV, ndc, chan(pos, 3), BRW_MATH_PRECISION_FULL);
    brw_eu_emit_mul(p, masked(ndc, BRW_WRITEMASK_X | BRW_WRITEMASK_Y | BRW_WRITEMASK_Z), pos, ndc);
    emit_gen4_header(c, pos, ndc);
  } else {
    brw_eu_emit_mov(p, ud(brw_message_reg(1)), brw_eu_imm_ud(0));
    if (brw_has_slot(out, VERT_RESULT_PSIZ))
      brw_eu_emit_mov(p, masked(brw_message_reg(1), BRW_WRITEMASK_W), point_size(c));
    // Each dot product fills one channel: planes 0 to 3 go to x to w of m3, planes 4 and 5 to x
    // and y of m4. This is why the header grows when user planes are on.
    for (unsigned i = 0; i < n; i++)
      brw_eu_emit_dp4(p, masked(brw_message_reg(i < 4 ? 3 : 4), 1u << (i % 4)), clip_source(c, pos),
                      c->clip_plane_regs[i]);
  }

  // The rest are plain copies of whole registers for both vertices, which align1 mode does without
  // swizzle or mask.
  brw_eu_set_access_mode(p, BRW_ALIGN_1);
  brw_eu_set_acc_write_control(p, 0);
  unsigned header_len;
  if (gen(c) == 6) {
    brw_eu_emit_mov(p, brw_message_reg(2), pos);
    header_len = n > 0 ? 3 : 1;
  } else if (gen(c) == 5) {
    brw_eu_emit_mov(p, brw_message_reg(2), ndc);
    brw_eu_emit_mov(p, brw_message_reg(3), pos);
    brw_eu_emit_mov(p, brw_message_reg(7), pos);
    header_len = 6;
  } else {
    brw_eu_emit_mov(p, brw_message_reg(2), ndc);
    brw_eu_emit_mov(p, brw_message_reg(3), pos);
    header_len = 2;
  }

  // Attributes computed in GRFs go into their message registers, in the
  // VUE's order up to the first that takes none; the rest follow in a
  // second write.
  unsigned order[BRW_VUE_SLOTS];
  const unsigned count = output_order(c, order);
  // The point size of generation 6 went out in the header, so it takes no slot among the
  // attributes.
  auto in_vue = [&](unsigned i) { return brw_has_slot(out, i) && (i != VERT_RESULT_PSIZ || gen(c) != 6); };
  unsigned next = header_len + 2, k = 0;
  for (; k < count; k++) {
    const unsigned i = order[k];
    // k stays at this slot, and the second loop below carries on from it.
    if (c->overflow_output && i == c->overflow_output)
      break;
    if (!in_vue(i))
      continue;
    const brw_reg r = c->regs[PROGRAM_OUTPUT][i];
    if (i >= VERT_RESULT_TEX0 && is_grf(r)) {
      if (next > kLastMrf) {
        fail(c, "too many outputs");
        return;
      }
      brw_eu_emit_mov(p, brw_message_reg(next++), r);
    } else if (r.file == BRW_MESSAGE_REGISTER_FILE) {
      // This output is already in its message register, so the next copied attribute goes right
      // after it.
      next = r.nr + 1;
    }
  }

  // len - 1 is the message length, m0 included. On generation 4 a position and two texture
  // coordinates give 2 + 3 + 2 = 7, so six registers: m0, the header word, the device coordinates,
  // the position and two attributes.
  unsigned len = header_len + c->output_count + 2;
  // Makes the number of registers after m0 even on generation 6, since the interleaved write works
  // in pairs of slots.
  if (gen(c) == 6 && len % 2)
    len++;
  const bool last = c->overflow_output == 0;
  // When slots are left over, this write is cut at 15 registers and does not end the thread.
  brw_eu_emit_urb_write(p, brw_null_reg(), 0, c->payload_r0, false, true, std::min(len - 1, kLastMrf), 0, last, last, 0,
                        BRW_URB_SWIZZLE_INTERLEAVE);
  if (last)
    return;

  // The rest in writes of 14 slots each (the header and 14 registers: a
  // message is at most 15), at offsets counted in pairs of slots.
  unsigned m = 1, offset = (kLastMrf - 1) / 2;
  for (; k < count; k++) {
    const unsigned i = order[k];
    if (!in_vue(i))
      continue;
    // The full message is sent before the next slot is stored, so the final write below always has
    // at least one slot in it. With 20 slots left, 14 go out at offset 7 and 6 at offset 14.
    if (m == kLastMrf) {
      brw_eu_emit_urb_write(p, brw_null_reg(), 0, c->payload_r0, false, true, m, 0, false, false, offset,
                            BRW_URB_SWIZZLE_INTERLEAVE);
      offset += (kLastMrf - 1) / 2;
      m = 1;
    }
    brw_eu_emit_mov(p, brw_message_reg(m++), c->regs[PROGRAM_OUTPUT][i]);
  }
  brw_eu_emit_urb_write(p, brw_null_reg(), 0, c->payload_r0, false, true, m, 0, true, true, offset,
                        BRW_URB_SWIZZLE_INTERLEAVE);
}

// ---------------------------------------------------------------------------
// One program instruction.
// ---------------------------------------------------------------------------

// Shadowed outputs are written through their copy; emit_fixups moves the
// value on.
const brw_vs_output_copy *shadow_of(const brw_vs_compile_state *c, const prog_dest_register &dreg) {
  // The tests must match those in scan_program, or a write and a later read would use different
  // registers. Relatively addressed writes bypass the copy.
  const bool shadowed = dreg.File == PROGRAM_OUTPUT && !dreg.RelAddr && dreg.Index > 0 &&
                        dreg.Index < BRW_VS_MAX_REGS && c->output_copies[dreg.Index].read_back;
  return shadowed ? &c->output_copies[dreg.Index] : nullptr;
}
brw_reg write_target(const brw_vs_compile_state *c, const prog_dest_register &dreg, brw_reg dst) {
  const brw_vs_output_copy *shadow = shadow_of(c, dreg);
  return shadow ? masked(shadow->reg, dreg.WriteMask) : dst;
}

void emit_alu(brw_vs_compile_state *c, const prog_insn &insn, brw_reg dst) {
  brw_eu_program *p = eu(c);
  // Fetching an operand can emit code of its own, such as a constant read, so all three come
  // before the instruction. After a failure they may be null registers, and nothing more is
  // emitted.
  const brw_reg s0 = get_arg(c, insn, 0), s1 = get_arg(c, insn, 1), s2 = get_arg(c, insn, 2);
  if (c->failed)
    return;
  switch (insn.Opcode) {
  case OPCODE_ABS: {
    brw_reg a = s0;
    // Clearing the negation first gives |x|; with it left on, the modifiers would yield -|x|.
    a.negate = 0;
    brw_eu_emit_mov(p, dst, brw_abs(a));
    break;
  }
  case OPCODE_ADD: brw_eu_emit_add(p, dst, s0, s1); break;
  case OPCODE_SUB: brw_eu_emit_add(p, dst, s0, brw_negate(s1)); break;
  case OPCODE_MUL: brw_eu_emit_mul(p, dst, s0, s1); break;
  case OPCODE_MOV: brw_eu_emit_mov(p, dst, s0); break;
  case OPCODE_MAD: emit_mad(c, dst, s0, s1, s2); break;
  case OPCODE_LRP: emit_lrp(c, dst, s0, s1, s2); break;
  case OPCODE_DP2: brw_eu_emit_dp2(p, dst, s0, s1); break;
  case OPCODE_DP3: brw_eu_emit_dp3(p, dst, s0, s1); break;
  case OPCODE_DP4: brw_eu_emit_dp4(p, dst, s0, s1); break;
  case OPCODE_DPH: brw_eu_emit_dph(p, dst, s0, s1); break;
  case OPCODE_DST: emit_dst(c, dst, s0, s1); break;
  case OPCODE_XPD: emit_xpd(c, dst, s0, s1); break;
  case OPCODE_NRM3: emit_nrm(c, dst, s0, false); break;
  case OPCODE_NRM4: emit_nrm(c, dst, s0, true); break;
  case OPCODE_MAX: emit_max_min(c, dst, s0, s1, BRW_CONDITIONAL_GE); break;
  case OPCODE_MIN: emit_max_min(c, dst, s0, s1, BRW_CONDITIONAL_L); break;
  case OPCODE_CMP:
    // Selects s1 where s0 is below zero and s2 elsewhere, by the flags the compare leaves.
    brw_eu_emit_cmp(p, brw_null_reg(), BRW_CONDITIONAL_L, s0, brw_eu_imm_f(0.0f));
    brw_eu_emit_sel(p, dst, s1, s2);
    predication_off(c);
    break;
  case OPCODE_SEQ: emit_set_on_compare(c, dst, s0, s1, BRW_CONDITIONAL_Z); break;
  case OPCODE_SNE: emit_set_on_compare(c, dst, s0, s1, BRW_CONDITIONAL_NZ); break;
  case OPCODE_SLT: emit_set_on_compare(c, dst, s0, s1, BRW_CONDITIONAL_L); break;
  case OPCODE_SLE: emit_set_on_compare(c, dst, s0, s1, BRW_CONDITIONAL_LE); break;
  case OPCODE_SGT: emit_set_on_compare(c, dst, s0, s1, BRW_CONDITIONAL_G); break;
  case OPCODE_SGE: emit_set_on_compare(c, dst, s0, s1, BRW_CONDITIONAL_GE); break;
  case OPCODE_SSG: emit_ssg(c, dst, s0); break;
  case OPCODE_FLR: brw_eu_emit_rndd(p, dst, s0); break;
  case OPCODE_FRC: brw_eu_emit_frc(p, dst, s0); break;
  case OPCODE_TRUNC: brw_eu_emit_rndz(p, dst, s0); break;
  case OPCODE_ARL: emit_arl(c, dst, s0); break;
  case OPCODE_RCP: emit_math1(c, BRW_MATH_FUNCTION_INV, dst, s0, BRW_MATH_PRECISION_FULL); break;
  case OPCODE_RSQ: emit_math1(c, BRW_MATH_FUNCTION_RSQ, dst, brw_abs(s0), BRW_MATH_PRECISION_FULL); break;
  case OPCODE_EX2: emit_math1(c, BRW_MATH_FUNCTION_EXP, dst, s0, BRW_MATH_PRECISION_FULL); break;
  case OPCODE_LG2: emit_math1(c, BRW_MATH_FUNCTION_LOG, dst, s0, BRW_MATH_PRECISION_FULL); break;
  case OPCODE_SIN: emit_math1(c, BRW_MATH_FUNCTION_SIN, dst, s0, BRW_MATH_PRECISION_FULL); break;
  case OPCODE_COS: emit_math1(c, BRW_MATH_FUNCTION_COS, dst, s0, BRW_MATH_PRECISION_FULL); break;
  case OPCODE_POW: emit_pow(c, dst, s0, s1, BRW_MATH_PRECISION_FULL); break;
  case OPCODE_EXP: emit_exp(c, dst, s0); break;
  case OPCODE_LOG: emit_log(c, dst, s0); break;
  case OPCODE_LIT: emit_lit(c, dst, s0); break;
  default:
    _vorn_report_internal_problem(&c->eu.backend->intel.ctx, "Unsupported opcode %i (%s) in vertex shader",
                                  int(insn.Opcode), _vorn_opcode_name(insn.Opcode));
    break;
  }
}

// Scatters a relatively addressed destination to each vertex's register.
void emit_relative_write(brw_vs_compile_state *c, const prog_insn &insn, brw_reg value) {
  brw_eu_program *p = eu(c);
  const brw_reg base = c->regs[insn.DstReg.File][insn.DstReg.Index];
  // The byte address of the element for an address value of 0; the instruction's own index is
  // already in base. From r20, an address value of 2 gives 640 + 64 = 704, the start of r22.
  const uint16_t b = uint16_t(base.nr * 32 + base.subnr);
  const brw_reg addr = brw_vec1(d(c->regs[PROGRAM_ADDR][0]));
  brw_eu_push_defaults(p);
  brw_eu_set_access_mode(p, BRW_ALIGN_1);
  const brw_reg t = uw1(get_temp(c));
  const brw_reg v = brw_vec4(value);
  brw_eu_emit_mul(p, t, addr, brw_eu_imm_uw(32));
  brw_eu_emit_add(p, address_reg(0), t, brw_eu_imm_uw(b));
  brw_eu_emit_mov(p, brw_indirect_vec4(brw_make_indirect(0, 0), 0), v);
  brw_eu_emit_mul(p, t, brw_suboffset(addr, 4), brw_eu_imm_uw(32));
  // The second vertex goes 16 bytes further, into the upper half of its element, and its value
  // comes from the upper half of v. Both moves use a0.0, so the first must be emitted before the
  // address is replaced.
  brw_eu_emit_add(p, address_reg(0), t, brw_eu_imm_uw(uint16_t(b + 16)));
  brw_eu_emit_mov(p, brw_indirect_vec4(brw_make_indirect(0, 0), 0), brw_suboffset(v, 4));
  brw_eu_pop_defaults(p);
}

void emit_fixups(brw_vs_compile_state *c, const prog_insn &insn, brw_reg dst, uint32_t first_insn) {
  brw_eu_program *p = eu(c);
  const prog_dest_register &dreg = insn.DstReg;
  // The condition goes on the last hardware instruction, the one that writes the result. The count
  // is compared first so that an instruction that emitted nothing does not alter the one before
  // it.
  if (insn.CondUpdate && p->insn_count > first_insn) {
    brw_eu_insn &last = p->instructions[p->insn_count - 1];
    if (last.get(BRW_INSN_COND_MOD) != 0)
      fail(c, "hw_insn->header.destreg__conditionalmod == 0");
    else
      last.set(BRW_INSN_COND_MOD, BRW_CONDITIONAL_NZ);
  }
  // This comes before the saturation below, so that for a shadowed colour the copy to the real
  // output is clamped and the shadow keeps the value as the program wrote it.
  if (const brw_vs_output_copy *shadow = shadow_of(c, dreg))
    brw_eu_emit_mov(p, dst, shadow->reg);
  if (dreg.File == PROGRAM_OUTPUT && !dreg.RelAddr &&
      (dreg.Index == VERT_RESULT_COL0 || dreg.Index == VERT_RESULT_COL1 || dreg.Index == VERT_RESULT_BFC0 ||
       dreg.Index == VERT_RESULT_BFC1) &&
      p->insn_count > first_insn)
    p->instructions[p->insn_count - 1].set(BRW_INSN_SATURATE, 1);
  if (dreg.RelAddr) {
    if (dreg.File != PROGRAM_TEMPORARY && dreg.File != PROGRAM_OUTPUT)
      fail(c, "inst->DstReg.File == PROGRAM_TEMPORARY|| inst->DstReg.File == PROGRAM_OUTPUT");
    else
      emit_relative_write(c, insn, dst);
  }
}

void emit_instruction(brw_vs_compile_state *c, flow_state *f, const prog_insn &insn) {
  // Remembers where this program instruction's code begins, so that emit_fixups can tell whether
  // it emitted any.
  const uint32_t first = c->eu.insn_count;
  if (insn.Opcode == OPCODE_END) {
    emit_vertex_write(c);
    return;
  }
  if (emit_flow(c, f, insn))
    return;
  if (insn.Saturate)
    _vorn_report_internal_problem(&c->eu.backend->intel.ctx, "Unsupported saturate %d in vertex shader",
                                  int(insn.Saturate));
  const brw_reg dst = get_dst(c, insn.DstReg);
  if (c->failed)
    return;
  // SWZ fetches its own source, because its selectors include the constants 0 and 1 that get_arg
  // does not handle.
  if (insn.Opcode == OPCODE_SWZ)
    emit_swz(c, insn, write_target(c, insn.DstReg, dst));
  else
    emit_alu(c, insn, write_target(c, insn.DstReg, dst));
  if (!c->failed)
    emit_fixups(c, insn, dst, first);
}

// A subroutine call whose label never appears fails the compile rather
// than the label resolution.
void check_labels(brw_vs_compile_state *c) {
  for (const brw_eu_label_ref *ref = c->eu.label_refs; ref; ref = ref->next) {
    bool found = false;
    for (const brw_eu_label *label = c->eu.labels; label && !found; label = label->next)
      found = std::strcmp(label->name, ref->name) == 0;
    if (!found)
      fail(c, "call to a missing subroutine");
  }
  if (!c->failed)
    return;
  // After a failure the references are dropped, so brw_eu_resolve_labels finds none to look up.
  // The list owns each name and node, and the head is moved on before its node is freed.
  while (brw_eu_label_ref *ref = c->eu.label_refs) {
    c->eu.label_refs = ref->next;
    std::free(ref->name);
    std::free(ref);
  }
}

}  // namespace

// Runs the whole translation in a fixed order: scan, allocate registers, emit each program
// instruction, resolve calls, patch jumps. The outcome is left in c: code in eu, layout in
// prog_data and constant_map, and failed or too_large when the result must not be uploaded.
void brw_vs_emit(brw_vs_compile_state *c) {
  brw_eu_program *p = eu(c);
  const gl_program *prog = program(c);
  if (INTEL_DEBUG & DEBUG_VS) {
    std::fprintf(stderr, "vs-vorn:\n");
    _vorn_print_program_with_mode(stderr, prog, 2, true);
    std::fprintf(stderr, "\n");
  }
  brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
  brw_eu_set_access_mode(p, BRW_ALIGN_16);
  // With accumulator writes on, a MUL into the null register still leaves its product for the MAC
  // after it. XPD, LRP and the shortcut in emit_mad depend on this.
  brw_eu_set_acc_write_control(p, 1);

  scan_program(c);
  brw_vs_alloc_regs(c);
  // A program may leave the position undefined: the origin, as the
  // interpreter leaves it, rather than what the register held.
  if (!c->failed && !brw_has_slot(prog->OutputsWritten, VERT_RESULT_HPOS))
    brw_eu_emit_mov(p, c->regs[PROGRAM_OUTPUT][VERT_RESULT_HPOS], brw_eu_imm_f(0.0f));
  flow_state flow;
  for (uint32_t n = 0; n < prog->NumInstructions && !c->failed; n++) {
    // An overflowed program is refused anyway; nothing is emitted past it.
    if (!brw_eu_reserve(p, BRW_EU_MAX_INSN_PER_STEP))
      break;
    emit_instruction(c, &flow, prog->Instructions[n]);
    // No scratch register lives from one program instruction to the next. Values that do, such as
    // constant slots and output shadows, were allocated below temp_base.
    c->temp_next = c->temp_base;
  }
  // Must come before the resolution, which expects a label for every reference it finds.
  check_labels(c);
  brw_eu_resolve_labels(p);
  if (c->failed)
    return;
  brw_eu_patch_break_cont(p);
  brw_mark_dp4_pairs(p);

  if (INTEL_DEBUG & DEBUG_VS) {
    std::fprintf(stderr, "vs-native:\n");
    for (uint32_t i = 0; i < p->insn_count; i++)
      brw_disasm_insn(stderr, &p->instructions[i], gen(c));
    std::fprintf(stderr, "\n");
  }
}
