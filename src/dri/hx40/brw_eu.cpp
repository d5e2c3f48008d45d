// EU assembler core: the program store, default instructions, operand
// encoding, ALU emitters, labels and register-block copies.
#include "dri/hx40/brw_eu.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------
// Program life and defaults.
// ---------------------------------------------------------------------------

void brw_eu_release_store(brw_eu_program *p) {
  // insn_count keeps its value, so nothing may be emitted again until brw_eu_begin_program sets it
  // to zero and reserves a new store.
  std::free(p->instructions);
  p->instructions = nullptr;
  p->insn_capacity = 0;
}

// Makes room for count more instructions by doubling the capacity until they fit. Growth may move
// the store, so instruction pointers obtained earlier must not be used afterwards. On failure the
// old store remains and the program is marked overflowed.
bool brw_eu_reserve(brw_eu_program *p, uint32_t count) {
  if (count <= p->insn_capacity - p->insn_count)
    return true;
  uint64_t capacity = std::max<uint64_t>(p->insn_capacity, BRW_EU_MAX_INSN);
  while (capacity < uint64_t(p->insn_count) + count)
    capacity *= 2;
  // The capacity field has 32 bits, so a larger value counts as failure. The result goes to a
  // separate pointer because a failed realloc leaves the old block allocated.
  void *grown = capacity <= UINT32_MAX ? std::realloc(p->instructions, capacity * sizeof(brw_eu_insn)) : nullptr;
  if (!grown) {
    p->overflowed = true;
    return false;
  }
  p->instructions = static_cast<brw_eu_insn *>(grown);
  p->insn_capacity = uint32_t(capacity);
  return true;
}

// Fills in the jumps of BREAK and CONTINUE once the position of the closing WHILE is known. unit
// is the jump count per instruction. With WHILE at 10 and unit 2, a BREAK at 7 gets (3 + 1) * 2 =
// 8, just past the WHILE, and a CONTINUE there gets 6, the WHILE itself.
void brw_eu_patch_loop_jumps(brw_eu_program *p, uint32_t loop_start, uint32_t while_insn, int unit) {
  for (uint32_t i = while_insn; i-- > loop_start;) {
    brw_eu_insn *insn = brw_eu_at(p, i);
    const unsigned op = insn->get(BRW_INSN_OPCODE);
    // A non-zero count was already patched, as for a nested loop closed earlier, and must keep its
    // own target.
    if ((op != BRW_OPCODE_BREAK && op != BRW_OPCODE_CONTINUE) || insn->get(BRW_INSN_JUMP_COUNT) != 0)
      continue;
    const int distance = int(while_insn - i);
    const int count = (op == BRW_OPCODE_BREAK ? distance + 1 : distance) * unit;
    brw_eu_jump_fits(p, count);
    insn->set(BRW_INSN_JUMP_COUNT, uint32_t(count));
  }
}

// The jump field is a signed 16-bit value. A count outside it marks the whole program overflowed,
// so callers may ignore the result and check once at the end.
bool brw_eu_jump_fits(brw_eu_program *p, int count) {
  if (count >= INT16_MIN && count <= INT16_MAX)
    return true;
  p->overflowed = true;
  return false;
}

void brw_eu_begin_program(brw_context_record *brw, brw_eu_program *p) {
  p->backend = brw;
  p->insn_count = 0;
  // Cleared before the reservation below, which may set it again.
  p->overflowed = false;
  if (p->insn_capacity < BRW_EU_MAX_INSN)
    brw_eu_reserve(p, BRW_EU_MAX_INSN);  // a failure leaves the program overflowed
  p->current_default = &p->default_stack[0];
  *p->current_default = brw_eu_insn{};
  p->is_compressed = false;
  brw_eu_set_mask_control(p, BRW_MASK_ENABLE);
  brw_eu_set_saturate(p, 0);
  brw_eu_set_compression(p, BRW_COMPRESSION_NONE);
  brw_eu_set_predicate_flag(p, BRW_EU_FLAG_UNKNOWN);
}

// Appends eight NOPs and returns the program's own store, not a copy, so the pointer lasts only
// until the store grows or is released. The caller must check overflowed before using the code.
const brw_eu_insn *brw_eu_finish_program(brw_eu_program *p, uint32_t *size_in_bytes) {
  // Reserving all eight at once keeps a full store from sending the padding to the overflow slot.
  if (!p->overflowed)
    brw_eu_reserve(p, 8);
  for (int i = 0; i < 8; i++)
    brw_eu_emit_nop(p);
  *size_in_bytes = p->insn_count * sizeof(brw_eu_insn);
  return p->instructions;
}

static void set_default(brw_eu_program *p, brw_eu_field f, unsigned v) { p->current_default->set(f, v); }

void brw_eu_set_predicate_control(brw_eu_program *p, unsigned v) { set_default(p, BRW_INSN_PRED_CONTROL, v); }
void brw_eu_set_conditional_mod(brw_eu_program *p, unsigned v) { set_default(p, BRW_INSN_COND_MOD, v); }
void brw_eu_set_access_mode(brw_eu_program *p, unsigned v) { set_default(p, BRW_INSN_ACCESS_MODE, v); }
void brw_eu_set_mask_control(brw_eu_program *p, unsigned v) { set_default(p, BRW_INSN_MASK_CONTROL, v); }
void brw_eu_set_saturate(brw_eu_program *p, unsigned v) { set_default(p, BRW_INSN_SATURATE, v); }

void brw_eu_set_compression(brw_eu_program *p, unsigned v) {
  // Generation 6 reads the field as quarter control: only the second half
  // survives, compression comes from the 16-wide execution size.
  if (brw_eu_gen(p) == 6)
    set_default(p, BRW_INSN_COMPRESSION, v == BRW_COMPRESSION_2NDHALF ? 1 : 0);
  else
    set_default(p, BRW_INSN_COMPRESSION, v);
  // Kept beside the field because generation 6 does not store compression there; brw_eu_set_dest
  // reads this flag to widen the execution size.
  p->is_compressed = v == BRW_COMPRESSION_COMPRESSED;
}

// Does nothing on other generations, so callers need no check of their own.
void brw_eu_set_acc_write_control(brw_eu_program *p, unsigned v) {
  if (brw_eu_gen(p) == 6)
    set_default(p, BRW_INSN_ACC_WR_CONTROL, v);
}

// Duplicates the current defaults one level up, so changes made after the push vanish at the
// matching pop. is_compressed lives outside the instruction and is saved separately.
void brw_eu_push_defaults(brw_eu_program *p) {
  const unsigned index = p->current_default - p->default_stack;
  BRW_EU_ASSERT(index + 1 < BRW_EU_DEFAULT_STACK_SIZE);
  p->default_compressed[index] = p->is_compressed;
  p->default_stack[index + 1] = p->default_stack[index];
  p->current_default++;
}

void brw_eu_pop_defaults(brw_eu_program *p) {
  BRW_EU_ASSERT(p->current_default > p->default_stack);
  p->current_default--;
  p->is_compressed = p->default_compressed[p->current_default - p->default_stack];
}

// Predicates later instructions on a known flag value, loading the flag register only if it
// differs from the cached value. BRW_EU_FLAG_UNKNOWN just turns predication off.
void brw_eu_set_predicate_flag(brw_eu_program *p, uint32_t value) {
  // Comes first so that the MOV that loads the flag is not itself predicated on the old flag.
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
  if (value == BRW_EU_FLAG_UNKNOWN)
    return;
  if (value != p->cached_flag) {
    brw_eu_push_defaults(p);
    brw_eu_emit_mov(p, brw_flag_reg(), brw_eu_imm_uw(uint16_t(value)));
    p->cached_flag = value;
    brw_eu_pop_defaults(p);
  }
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NORMAL);
}

// ---------------------------------------------------------------------------
// Instructions and operands.
// ---------------------------------------------------------------------------

brw_eu_insn *brw_eu_next_insn(brw_eu_program *p, unsigned opcode) {
  brw_eu_insn *insn;
  if (p->insn_count < p->insn_capacity) {
    insn = &p->instructions[p->insn_count++];
  } else {
    // When the store is full, instructions land in one spare slot that is overwritten each time.
    // Emitters can thus always write through the returned pointer, and the loss shows only in
    // overflowed.
    p->overflowed = true;
    insn = &p->overflow_slot;
  }
  *insn = *p->current_default;
  // A conditional modifier is one-shot; what follows is predicated on it.
  if (p->current_default->get(BRW_INSN_COND_MOD) != 0) {
    // The defaults were copied before this, so the current instruction keeps the modifier and only
    // later ones lose it.
    set_default(p, BRW_INSN_COND_MOD, 0);
    set_default(p, BRW_INSN_PRED_CONTROL, BRW_PREDICATE_NORMAL);
  }
  insn->set(BRW_INSN_OPCODE, opcode);
  return insn;
}

// Encodes the destination and derives the execution size from its width. It must run before the
// sources are set, because set_src reads that size.
void brw_eu_set_dest(brw_eu_program *p, brw_eu_insn *insn, brw_reg dest) {
  const bool align16 = insn->get(BRW_INSN_ACCESS_MODE) == BRW_ALIGN_16;
  insn->set(BRW_INSN_DST_FILE, dest.file);
  insn->set(BRW_INSN_DST_TYPE, dest.type);
  insn->set(BRW_INSN_DST_ADDR_MODE, dest.address_mode);

  if (dest.address_mode == BRW_ADDRESS_DIRECT) {
    insn->set(BRW_INSN_DST_NR, dest.nr);
    if (align16) {
      insn->set(BRW_INSN_DST_WRITEMASK, dest.dw1.bits.writemask);
      // Align16 addresses registers in 16-byte halves, so only bit 4 of the byte offset is stored:
      // 16 becomes 1.
      insn->set(BRW_INSN_DST_SUBNR_HIGH, dest.subnr >> 4);
    } else {
      insn->set(BRW_INSN_DST_SUBNR, dest.subnr);
    }
  } else {
    insn->set(BRW_INSN_DST_ADDR_SUBNR, dest.subnr);
    if (align16)
      insn->set(BRW_INSN_DST_IND_OFFSET16, dest.dw1.bits.indirect_offset & 0x3F);
    else
      insn->set(BRW_INSN_DST_IND_OFFSET, dest.dw1.bits.indirect_offset);
  }

  if (align16)
    insn->set(BRW_INSN_DST_HSTRIDE, BRW_HORIZONTAL_STRIDE_1);
  else
    insn->set(BRW_INSN_DST_HSTRIDE, dest.hstride == BRW_HORIZONTAL_STRIDE_0 ? BRW_HORIZONTAL_STRIDE_1 : dest.hstride);

  // Width and execution size share one encoding. In compressed mode a width of 8 runs as 16, while
  // narrower operands keep their size.
  unsigned exec_size = dest.width;
  if (exec_size == BRW_EXECUTE_8 && p->is_compressed)
    exec_size = BRW_EXECUTE_16;
  insn->set(BRW_INSN_EXEC_SIZE, exec_size);
}

// Encodes a register operand for either source; f names the fields to fill. The access mode and
// execution size must already be set in the instruction.
static void set_src(brw_eu_insn *insn, const brw_eu_src_fields &f, brw_reg reg) {
  const bool align16 = insn->get(BRW_INSN_ACCESS_MODE) == BRW_ALIGN_16;
  insn->set(f.file, reg.file);
  insn->set(f.type, reg.type);
  insn->set(f.abs, reg.abs);
  insn->set(f.negate, reg.negate);
  insn->set(f.address_mode, reg.address_mode);

  if (reg.address_mode == BRW_ADDRESS_DIRECT) {
    insn->set(f.nr, reg.nr);
    if (align16)
      insn->set(f.subnr_high, reg.subnr >> 4);
    else
      insn->set(f.subnr, reg.subnr);
  } else {
    insn->set(f.addr_subnr, reg.subnr);
    if (align16)
      insn->set(f.ind_offset16, reg.dw1.bits.indirect_offset & 0x3F);
    else
      insn->set(f.ind_offset, reg.dw1.bits.indirect_offset);
  }

  if (align16) {
    const unsigned swz = reg.dw1.bits.swizzle;
    insn->set(f.swz_x, BRW_GET_SWZ(swz, 0));
    insn->set(f.swz_y, BRW_GET_SWZ(swz, 1));
    insn->set(f.swz_z, BRW_GET_SWZ(swz, 2));
    insn->set(f.swz_w, BRW_GET_SWZ(swz, 3));
    // An Align16 region is counted in vec4s, so the usual stride of 8 for a full register is
    // written as 4.
    insn->set(f.vstride, reg.vstride == BRW_VERTICAL_STRIDE_8 ? BRW_VERTICAL_STRIDE_4 : reg.vstride);
  } else if (reg.width == BRW_WIDTH_1 && insn->get(BRW_INSN_EXEC_SIZE) == BRW_EXECUTE_1) {
    // A scalar read by a single channel is normalized to region <0;1,0>, whatever strides the
    // register carried.
    insn->set(f.hstride, BRW_HORIZONTAL_STRIDE_0);
    insn->set(f.width, BRW_WIDTH_1);
    insn->set(f.vstride, BRW_VERTICAL_STRIDE_0);
  } else {
    insn->set(f.hstride, reg.hstride);
    insn->set(f.width, reg.width);
    insn->set(f.vstride, reg.vstride);
  }
}

void brw_eu_set_src0(brw_eu_insn *insn, brw_reg reg) {
  if (reg.file != BRW_IMMEDIATE_VALUE) {
    set_src(insn, BRW_INSN_SRC[0], reg);
    return;
  }
  // The immediate takes dword 3, so source 1's kind becomes the
  // immediate's type in file 0.
  insn->set(BRW_INSN_SRC[0].file, reg.file);
  insn->set(BRW_INSN_SRC[0].type, reg.type);
  insn->set(BRW_INSN_IMM, reg.dw1.ud);
  insn->set(BRW_INSN_SRC[1].file, 0);
  insn->set(BRW_INSN_SRC[1].type, reg.type);
}

// Source 1 cannot be indirect. An immediate here takes the same dword as one in source 0, so an
// instruction can hold just one of them.
void brw_eu_set_src1(brw_eu_insn *insn, brw_reg reg) {
  BRW_EU_ASSERT(reg.address_mode == BRW_ADDRESS_DIRECT);
  if (reg.file != BRW_IMMEDIATE_VALUE) {
    set_src(insn, BRW_INSN_SRC[1], reg);
    return;
  }
  insn->set(BRW_INSN_SRC[1].file, reg.file);
  insn->set(BRW_INSN_SRC[1].type, reg.type);
  insn->set(BRW_INSN_IMM, reg.dw1.ud);
}

// ---------------------------------------------------------------------------
// ALU emitters.
// ---------------------------------------------------------------------------

brw_eu_insn *brw_eu_emit_alu1(brw_eu_program *p, unsigned opcode, brw_reg dest, brw_reg src) {
  brw_eu_insn *insn = brw_eu_next_insn(p, opcode);
  brw_eu_set_dest(p, insn, dest);
  brw_eu_set_src0(insn, src);
  return insn;
}

brw_eu_insn *brw_eu_emit_alu2(brw_eu_program *p, unsigned opcode, brw_reg dest, brw_reg src0, brw_reg src1) {
  brw_eu_insn *insn = brw_eu_next_insn(p, opcode);
  brw_eu_set_dest(p, insn, dest);
  brw_eu_set_src0(insn, src0);
  brw_eu_set_src1(insn, src1);
  return insn;
}

#define BRW_EU_ALU1(name, op)                                                     \
  brw_eu_insn *brw_eu_emit_##name(brw_eu_program *p, brw_reg dest, brw_reg src) { \
    return brw_eu_emit_alu1(p, BRW_OPCODE_##op, dest, src);                       \
  }
#define BRW_EU_ALU2(name, op)                                                                    \
  brw_eu_insn *brw_eu_emit_##name(brw_eu_program *p, brw_reg dest, brw_reg src0, brw_reg src1) { \
    return brw_eu_emit_alu2(p, BRW_OPCODE_##op, dest, src0, src1);                               \
  }
// Expands to one emitter per listed opcode, each forwarding to brw_eu_emit_alu1 or
// brw_eu_emit_alu2.
BRW_EU_ALU_EMITTERS(BRW_EU_ALU1, BRW_EU_ALU2)
#undef BRW_EU_ALU1
#undef BRW_EU_ALU2

static bool is_null_reg(brw_reg reg) { return reg.file == BRW_ARCHITECTURE_REGISTER_FILE && reg.nr == BRW_ARF_NULL; }

brw_eu_insn *brw_eu_emit_cmp(brw_eu_program *p, brw_reg dest, unsigned cond, brw_reg src0, brw_reg src1) {
  brw_eu_insn *insn = brw_eu_emit_alu2(p, BRW_OPCODE_CMP, dest, src0, src1);
  // Set on this instruction rather than in the defaults, so the modifier does not reach the next
  // one.
  insn->set(BRW_INSN_COND_MOD, cond);
  // A comparison into null only sets the flag: predicate on it from here.
  if (is_null_reg(dest)) {
    brw_eu_set_predicate_control(p, BRW_PREDICATE_NORMAL);
    // The flag now holds the comparison's result, so a later brw_eu_set_predicate_flag must load
    // its value again.
    p->cached_flag = BRW_EU_FLAG_UNKNOWN;
  }
  return insn;
}

// The rounding sets the flag where the result must still be incremented.
static brw_eu_insn *emit_round(brw_eu_program *p, unsigned opcode, brw_reg dest, brw_reg src) {
  brw_eu_insn *round = brw_eu_next_insn(p, opcode);
  brw_eu_set_dest(p, round, dest);
  brw_eu_set_src0(round, src);
  round->set(BRW_INSN_COND_MOD, BRW_CONDITIONAL_R);

  // Adds 1.0 only in channels where the rounding set the flag. dest is read back here, so it must
  // be a readable register. The caller gets this ADD, not the rounding instruction.
  brw_eu_insn *add = brw_eu_emit_add(p, dest, dest, brw_eu_imm_f(1.0f));
  add->set(BRW_INSN_PRED_CONTROL, BRW_PREDICATE_NORMAL);
  return add;
}

brw_eu_insn *brw_eu_emit_rnde(brw_eu_program *p, brw_reg dest, brw_reg src) {
  return emit_round(p, BRW_OPCODE_RNDE, dest, src);
}
brw_eu_insn *brw_eu_emit_rndz(brw_eu_program *p, brw_reg dest, brw_reg src) {
  return emit_round(p, BRW_OPCODE_RNDZ, dest, src);
}

// The jump runs with the mask disabled, so it does not depend on which channels are enabled. It
// keeps the predicate it was emitted with.
brw_eu_insn *brw_eu_emit_jmpi(brw_eu_program *p, brw_reg dest, brw_reg src0, brw_reg src1) {
  brw_eu_insn *insn = brw_eu_emit_alu2(p, BRW_OPCODE_JMPI, dest, src0, src1);
  insn->set(BRW_INSN_EXEC_SIZE, BRW_EXECUTE_2);
  insn->set(BRW_INSN_MASK_CONTROL, BRW_MASK_DISABLE);
  insn->set(BRW_INSN_COMPRESSION, BRW_COMPRESSION_NONE);
  // Changes the defaults only, after the jump took its copy, so the code that follows is
  // unpredicated.
  brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
  return insn;
}

brw_eu_insn *brw_eu_emit_nop(brw_eu_program *p) {
  const brw_reg g0 = brw_retype(brw_vec4_grf(0, 0), BRW_REGISTER_TYPE_UD);
  return brw_eu_emit_alu2(p, BRW_OPCODE_NOP, g0, g0, brw_eu_imm_ud(0));
}

// Waits on the notification register as a single channel, with predication and compression
// overridden so that the current defaults cannot affect it.
brw_eu_insn *brw_eu_emit_wait(brw_eu_program *p) {
  const brw_reg n0 = brw_notification_reg();
  brw_eu_insn *insn = brw_eu_emit_alu2(p, BRW_OPCODE_WAIT, n0, n0, brw_null_reg());
  insn->set(BRW_INSN_EXEC_SIZE, BRW_EXECUTE_1);
  insn->set(BRW_INSN_PRED_CONTROL, BRW_PREDICATE_NONE);
  insn->set(BRW_INSN_COMPRESSION, BRW_COMPRESSION_NONE);
  return insn;
}

// ---------------------------------------------------------------------------
// Labels.
// ---------------------------------------------------------------------------

static char *copy_name(const char *name) {
  const size_t size = std::strlen(name) + 1;
  char *copy = static_cast<char *>(std::malloc(size));
  // Running out of memory ends the process here, so callers never see a null name.
  if (!copy)
    std::abort();
  std::memcpy(copy, name, size);
  return copy;
}

template <typename Node>
static Node *new_node() {
  // Zeroed memory leaves the node's pointers null until the caller links it.
  Node *node = static_cast<Node *>(std::calloc(1, sizeof(Node)));
  if (!node)
    std::abort();
  return node;
}

// Copies the name, so the caller's string need not outlive the call. position is an instruction
// index.
void brw_eu_add_label(brw_eu_program *p, const char *name, uint32_t position) {
  brw_eu_label *label = new_node<brw_eu_label>();
  label->name = copy_name(name);
  label->position = position;
  label->next = p->labels;
  p->labels = label;
}

// Records an instruction whose jump distance is still open. The label may be added before or after
// it, since matching waits for brw_eu_resolve_labels.
void brw_eu_add_label_ref(brw_eu_program *p, const char *name, uint32_t position) {
  brw_eu_label_ref *ref = new_node<brw_eu_label_ref>();
  ref->position = position;
  ref->name = copy_name(name);
  ref->next = p->label_refs;
  p->label_refs = ref;
}

// Labels are pushed at the front of the list, so the latest of two with the same name wins.
static const brw_eu_label *find_label(const brw_eu_program *p, const char *name) {
  for (const brw_eu_label *label = p->labels; label; label = label->next)
    if (std::strcmp(label->name, name) == 0)
      return label;
  return nullptr;
}

// Patches the recorded references and then frees both lists, leaving the program ready for new
// labels. A reference without a label aborts.
void brw_eu_resolve_labels(brw_eu_program *p) {
  for (const brw_eu_label_ref *ref = p->label_refs; ref; ref = ref->next) {
    const brw_eu_label *label = find_label(p, ref->name);
    if (!label)
      std::abort();
    // Signed, so backward jumps work. At 16 bytes per instruction, a label at 12 seen from 9 gives
    // 48, and one at 4 gives -80.
    const int32_t distance = int32_t(label->position) - int32_t(ref->position);
    brw_eu_set_src1(&p->instructions[ref->position], brw_eu_imm_d(distance * 16));
  }
  while (brw_eu_label_ref *ref = p->label_refs) {
    // The head moves on before the node is freed, because the next pointer lives inside it.
    p->label_refs = ref->next;
    std::free(ref->name);
    std::free(ref);
  }
  while (brw_eu_label *label = p->labels) {
    p->labels = label->next;
    std::free(label->name);
    std::free(label);
  }
}

// ---------------------------------------------------------------------------
// Register-block copies.
// ---------------------------------------------------------------------------

static brw_reg vec4_float(brw_reg reg) { return brw_vec4(brw_retype(reg, BRW_REGISTER_TYPE_F)); }

// Copies count registers of 32 bytes as two vec4 moves each, reading through the address register
// in ptr. For i = 1 the byte offsets are 32 and 48.
void brw_eu_copy_regs_from_indirect(brw_eu_program *p, brw_reg dest, brw_indirect ptr, unsigned count) {
  for (unsigned i = 0; i < count; i++) {
    for (unsigned half = 0; half < 32; half += 16) {
      const unsigned offset = i * 32 + half;
      brw_eu_emit_mov(p, brw_byte_offset(vec4_float(dest), offset), brw_indirect_vec4(ptr, offset));
    }
  }
}

// Both sides are addressed indirectly, with the same byte offset applied to each.
void brw_eu_copy_regs_indirect(brw_eu_program *p, brw_indirect dest, brw_indirect src, unsigned count) {
  for (unsigned i = 0; i < count; i++) {
    for (unsigned half = 0; half < 32; half += 16) {
      const unsigned offset = i * 32 + half;
      brw_eu_emit_mov(p, brw_indirect_vec4(dest, offset), brw_indirect_vec4(src, offset));
    }
  }
}

// Moves a whole register per instruction, half as many as brw_eu_copy_regs4 for the same count.
// The float type sets the element size to 4 bytes.
void brw_eu_copy_regs8(brw_eu_program *p, brw_reg dest, brw_reg src, unsigned count) {
  const brw_reg d = brw_vec8(brw_retype(dest, BRW_REGISTER_TYPE_F));
  const brw_reg s = brw_vec8(brw_retype(src, BRW_REGISTER_TYPE_F));
  for (unsigned i = 0; i < count; i++)
    brw_eu_emit_mov(p, brw_byte_offset(d, i * 32), brw_byte_offset(s, i * 32));
}

// Vec4 moves keep the execution size at 4, so compressed mode does not widen them as it would the
// moves of brw_eu_copy_regs8.
void brw_eu_copy_regs4(brw_eu_program *p, brw_reg dest, brw_reg src, unsigned count) {
  for (unsigned i = 0; i < count; i++) {
    for (unsigned half = 0; half < 32; half += 16) {
      const unsigned offset = i * 32 + half;
      brw_eu_emit_mov(p, brw_byte_offset(vec4_float(dest), offset), brw_byte_offset(vec4_float(src), offset));
    }
  }
}

// ---------------------------------------------------------------------------
// Operand printer.
// ---------------------------------------------------------------------------

// Element counts of the stride and width encodings.
static unsigned stride_elements(unsigned encoding) { return encoding == 0 ? 0 : 1u << (encoding - 1); }

// Prints an operand to stderr, trying the short forms for common float registers first and falling
// back to the full region syntax.
void brw_eu_print_reg(brw_reg reg) {
  static const char *const file_names[4] = {"arf", "grf", "msg", "imm"};
  static const char *const type_names[8] = {"ud", "d", "uw", "w", "ub", "vf", "hf", "f"};

  std::fprintf(stderr, "%s%s", reg.abs ? "abs/" : "", reg.negate ? "-" : "");

  const bool float_grf = reg.file == BRW_GENERAL_REGISTER_FILE && reg.type == BRW_REGISTER_TYPE_F &&
                         reg.address_mode == BRW_ADDRESS_DIRECT;
  if (float_grf && reg.subnr == 0 && reg.vstride == BRW_VERTICAL_STRIDE_8 && reg.width == BRW_WIDTH_8 &&
      reg.hstride == BRW_HORIZONTAL_STRIDE_1 && reg.nr % 2 == 0) {
    std::fprintf(stderr, "vec%d", reg.nr);
    return;
  }
  if (float_grf && reg.vstride == BRW_VERTICAL_STRIDE_0 && reg.width == BRW_WIDTH_1 &&
      reg.hstride == BRW_HORIZONTAL_STRIDE_0) {
    // subnr counts bytes, so dividing by 4 gives the float's index: byte 8 of register 3 prints as
    // scl3.2.
    std::fprintf(stderr, "scl%d.%d", reg.nr, reg.subnr / 4);
    return;
  }
  if (reg.file == BRW_IMMEDIATE_VALUE) {
    // The raw bits are shown as a float whatever the immediate's type, so the integer 1 prints as
    // 0.000000.
    std::fprintf(stderr, "imm %f", std::bit_cast<float>(reg.dw1.ud));
    return;
  }
  // Strides and width are decoded to element counts: encodings 4, 3 and 1 print as <8;8,1>.
  std::fprintf(stderr, "%s%d.%d<%d;%d,%d>:%s", file_names[reg.file], reg.nr, reg.subnr / brw_type_size(reg.type),
               stride_elements(reg.vstride), 1u << reg.width, stride_elements(reg.hstride), type_names[reg.type]);
}
