// The executor's decoder, register file, ALU and flow control.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "eu_exec_internal.h"

namespace eu_exec {

// Formats the message into a fixed buffer, which cuts off longer text, and throws it as a fault.
// It does not return, so functions such as compare() and bytes() can end in it without a return
// value. eu_machine::detail::run() turns the fault into the result's error text, while
// decode_fields() and region_of() catch it and only record that an operand is unusable.
void fail(const char *format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw fault{text};
}

namespace {

// The opcode table expands to one case per opcode. An opcode outside the table gets 0 sources, so
// decoding it does not fault; execute() rejects what it does not model.
unsigned source_count(unsigned opcode) {
  switch (opcode) {
#define EU_EXEC_SOURCES(name, value, text, srcs, dsts) \
  case value: return srcs;
    BRW_EU_OPCODES(EU_EXEC_SOURCES)
#undef EU_EXEC_SOURCES
  }
  return 0;
}

// Encoding 0 repeats the same row, and 1 to 6 give 1, 2, 4, 8, 16 and 32 elements. Larger
// encodings fault, so element_address() tests for the one-dimensional encoding before it gets here
// with an align1 source.
unsigned vstride_elements(unsigned enc) {
  if (enc > 6)
    fail("vertical stride encoding %u", enc);
  return enc == 0 ? 0 : 1u << (enc - 1);
}
// Encodings 0 to 4 give rows of 1, 2, 4, 8 and 16 elements. The result is never 0, so
// element_address() can divide by it.
unsigned width_elements(unsigned enc) {
  if (enc > 4)
    fail("width encoding %u", enc);
  return 1u << enc;
}
// Encoding 0 keeps every column on one element; 1, 2 and 3 step by 1, 2 and 4 elements.
unsigned hstride_elements(unsigned enc) { return enc == 0 ? 0 : 1u << (enc - 1); }

// The packed-integer type exists only as an immediate, so a register operand of that type faults.
// write() calls this for that check alone.
unsigned type_size(unsigned type) {
  if (type == BRW_IMMEDIATE_TYPE_V)
    fail("register of the packed-integer type");
  return brw_type_size(type);
}

bool type_signed(unsigned type) {
  return type == BRW_REGISTER_TYPE_D || type == BRW_REGISTER_TYPE_W || type == BRW_REGISTER_TYPE_B;
}

// The restricted 8-bit float of VF immediates: sign, 3-bit exponent with
// bias 3, 4-bit mantissa; zero is the only value without the implied one.
float vf_to_float(uint8_t v) {
  // The sign is masked off before the test, so 0x80 gives negative zero instead of going through
  // the exponent formula.
  if ((v & 0x7F) == 0)
    return v & 0x80 ? -0.0f : 0.0f;
  // For example, 0x48 has exponent 4 and mantissa 8, which gives 1.5 * 2^1 = 3.0, and 0xC8 gives
  // -3.0.
  const int exponent = (v >> 4) & 7;
  const float mantissa = 1.0f + float(v & 0xF) / 16.0f;
  const float magnitude = std::ldexp(mantissa, exponent - 3);
  return v & 0x80 ? -magnitude : magnitude;
}

// Widens one raw element to 64 bits by its type, then hands it over in the domain the instruction
// computes in. Bits above the type's size are ignored: 0xFFFFFFFF becomes 4294967295 as UD, and -1
// as D, W or B.
value from_bits(uint32_t bits, unsigned type, bool as_float) {
  int64_t i = 0;
  float f = 0;
  bool is_float = false;
  switch (type) {
  case BRW_REGISTER_TYPE_F:
    f = std::bit_cast<float>(bits);
    is_float = true;
    break;
  case BRW_REGISTER_TYPE_UD: i = bits; break;
  case BRW_REGISTER_TYPE_D: i = int32_t(bits); break;
  case BRW_REGISTER_TYPE_UW: i = uint16_t(bits); break;
  case BRW_REGISTER_TYPE_W: i = int16_t(bits); break;
  case BRW_REGISTER_TYPE_UB: i = uint8_t(bits); break;
  case BRW_REGISTER_TYPE_B: i = int8_t(bits); break;
  default: fail("register type %u", type);
  }
  value v;
  // Only the member of the chosen domain is set, so a caller must take the result from the domain
  // it asked for.
  if (as_float)
    v.f = is_float ? f : float(i);
  else
    v.i = i;  // integer domains never see float elements
  return v;
}

// Applies one conditional modifier to a pair in the float or the integer domain. A condition that
// is not listed, NONE included, leaves the switch and faults, so a CMP must carry a condition.
bool compare(unsigned cond, value a, value b, bool fl) {
  // Both sides are narrowed to float, so the comparison is in single precision. With a NaN on
  // either side only NZ and U are true.
  if (fl) {
    const float x = float(a.f), y = float(b.f);
    switch (cond) {
    case BRW_CONDITIONAL_Z: return x == y;
    case BRW_CONDITIONAL_NZ: return x != y;
    case BRW_CONDITIONAL_G: return x > y;
    case BRW_CONDITIONAL_GE: return x >= y;
    case BRW_CONDITIONAL_L: return x < y;
    case BRW_CONDITIONAL_LE: return x <= y;
    case BRW_CONDITIONAL_U: return std::isnan(x) || std::isnan(y);
    }
  } else {
    switch (cond) {
    case BRW_CONDITIONAL_Z: return a.i == b.i;
    case BRW_CONDITIONAL_NZ: return a.i != b.i;
    case BRW_CONDITIONAL_G: return a.i > b.i;
    case BRW_CONDITIONAL_GE: return a.i >= b.i;
    case BRW_CONDITIONAL_L: return a.i < b.i;
    case BRW_CONDITIONAL_LE: return a.i <= b.i;
    // Two integers are never unordered.
    case BRW_CONDITIONAL_U: return false;
    }
  }
  fail("conditional modifier %u", cond);
}

// Arithmetic whose result the accumulator also receives.
bool writes_accumulator(unsigned op) {
  // execute_alu() combines this with the generation and the accumulator write control. MACH is
  // listed here but excluded there, because its own case updates the accumulator with a different
  // value from the one it returns.
  switch (op) {
  case BRW_OPCODE_ADD:
  case BRW_OPCODE_MUL:
  case BRW_OPCODE_MAC:
  case BRW_OPCODE_MACH:
  case BRW_OPCODE_LINE:
  case BRW_OPCODE_PLN:
  case BRW_OPCODE_DP4:
  case BRW_OPCODE_DPH:
  case BRW_OPCODE_DP3:
  case BRW_OPCODE_DP2: return true;
  }
  return false;
}

// These combine the four components of a group, so execute_alu() must read their sources even for
// disabled channels.
bool is_dot_product(unsigned op) {
  return op == BRW_OPCODE_DP4 || op == BRW_OPCODE_DPH || op == BRW_OPCODE_DP3 || op == BRW_OPCODE_DP2;
}

// One setting shared by every machine in the process. It is consulted only when a run ends in a
// fault and the failing instruction is printed.
eu_disassembler installed_disassembler = nullptr;

std::string disassemble(const brw_eu_insn &insn, int gen) {
  if (installed_disassembler)
    return installed_disassembler(insn, gen);
  // Four words of eight digits, three spaces, the newline and the terminator take 37 bytes, so the
  // text fits.
  char text[64];
  std::snprintf(text, sizeof text, "%08x %08x %08x %08x\n", insn.dw[0], insn.dw[1], insn.dw[2], insn.dw[3]);
  return text;
}

}  // namespace

// A null disassembler brings back the plain hexadecimal words.
void set_disassembler(eu_disassembler disassembler) { installed_disassembler = disassembler; }

// Clears the registers and the messages collected so far, but not the register count, the step
// limit or the cache of decoded programs. run() does not call this, so registers loaded before a
// run are visible to the program and results stay until the next reset.
void eu_machine::reset() {
  std::memset(grf_, 0, sizeof grf_);
  std::memset(mrf_, 0, sizeof mrf_);
  std::memset(addr_, 0, sizeof addr_);
  std::memset(flag_, 0, sizeof flag_);
  std::memset(acc_f_, 0, sizeof acc_f_);
  std::memset(acc_i_, 0, sizeof acc_i_);
  urb_messages.clear();
  rt_writes.clear();
}

// ---------------------------------------------------------------------------
// Decoding.
// ---------------------------------------------------------------------------

void eu_machine::detail::decode() {
  // Relies on run() having checked ip against the program's length.
  insn = &program[ip];
  decoded_insn &d = decoded->insns[ip];
  // An instruction is decoded the first time it is reached and the entry is reused afterwards, by
  // later loop iterations and by later runs of the same program.
  if (!d.ready)
    decode_fields(d);
  cur = &d;
  // The fields that nearly every step needs are copied into the thread. The helpers for channels
  // and registers read these copies, so they describe one instruction at a time.
  op = d.op;
  exec = d.exec;
  align16 = d.align16;
  mask_disabled = d.mask_disabled;
  flag_sub = d.flag_sub;
  quarter = d.quarter;
}

// The fields of the current instruction, its operands and where their
// elements lie; a fault leaves the entry to be decoded again.
void eu_machine::detail::decode_fields(decoded_insn &d) {
  d.op = insn->get(BRW_INSN_OPCODE);
  const unsigned size = insn->get(BRW_INSN_EXEC_SIZE);
  if (size > BRW_EXECUTE_16)
    fail("execution size encoding %u", size);
  // Encodings 0 to 4 give 1, 2, 4, 8 and 16 channels. The per-channel arrays of 16 elements depend
  // on the limit checked above.
  d.exec = 1u << size;
  d.align16 = insn->get(BRW_INSN_ACCESS_MODE) == BRW_ALIGN_16;
  d.mask_disabled = insn->get(BRW_INSN_MASK_CONTROL) == BRW_MASK_DISABLE;
  d.flag_sub = insn->get(BRW_INSN_FLAG_SUBREG);
  // Second-half (quarter 2 on generation 6) instructions use channels 8-15
  // of the masks and flags.
  d.quarter = insn->get(BRW_INSN_COMPRESSION) == 1 ? 8 : 0;
  // A second-half instruction may cover 8 channels (8 + 8 = 16) but not 16 (8 + 16 = 24). This
  // keeps every later shift by quarter + i inside the 16-bit masks and flags.
  if (d.quarter + d.exec > 16)
    fail("channels past 16");
  d.pred_control = insn->get(BRW_INSN_PRED_CONTROL);
  d.pred_inverse = insn->get(BRW_INSN_PRED_INVERSE) != 0;
  d.cond = insn->get(BRW_INSN_COND_MOD);
  d.saturate = insn->get(BRW_INSN_SATURATE) != 0;
  d.acc_wr = insn->get(BRW_INSN_ACC_WR_CONTROL) != 0;
  d.nsrc = source_count(d.op);
  // The operands are read with this instruction's access mode and size.
  align16 = d.align16;
  // raw_dst(), raw_src() and region_of() look at these members and not at d, so both must be set
  // before the first operand is taken apart.
  exec = d.exec;
  // A destination that does not decode is only noted in dst_ok. Flow control, for one, has no use
  // for a destination and must not fail because of what those bits hold.
  try {
    d.dst = raw_dst();
    d.dst_ok = true;
  } catch (const fault &) {
    d.dst_ok = false;
  }
  // Both sources are decoded whatever the opcode's source count. region_of() marks a region that
  // makes no sense as slow and does not fault, so the unused fields of a one-source instruction do
  // no harm.
  for (int n = 0; n < 2; n++) {
    d.src[n] = raw_src(n);
    d.src_fast[n] = region_of(d.src[n], false);
  }
  d.dst_fast = d.dst_ok ? region_of(d.dst, true) : fast_region{};
  d.ready = true;
}

// Works out the byte offset of every element once, so that execution can index the register file
// directly. The result is usable only if all the elements lie inside the file; otherwise ok stays
// false and the element-by-element path takes over, which faults only for elements it really
// touches.
fast_region eu_machine::detail::region_of(const operand &o, bool dst) const {
  fast_region f;
  // Indirect operands depend on address registers, which change between executions, so their
  // offsets cannot be stored with the decoded instruction.
  if (o.is_imm() || o.indirect || (o.file != BRW_GENERAL_REGISTER_FILE && o.file != BRW_MESSAGE_REGISTER_FILE))
    return f;
  const int64_t file_size =
      o.file == BRW_GENERAL_REGISTER_FILE ? std::min<int64_t>(m.grf_registers, 128) * 32 : sizeof m.mrf_;
  try {
    const unsigned size = type_size(o.type);
    // Disabled channels are included, because the mask is not known at decode time. One element
    // out of range makes the whole operand slow.
    for (unsigned i = 0; i < exec; i++) {
      const int64_t at = element_address(o, i, dst);
      // With 64 registers the file ends at byte 2048: a dword at 2044 still fits, one at 2045 does
      // not.
      if (at < 0 || at + size > file_size)
        return f;
      f.at[i] = uint16_t(at);
    }
    f.size = uint8_t(size);
  } catch (const fault &) {
    return f;
  }
  // Set only after every element has passed, so a partly filled offset table is never marked
  // usable.
  f.mrf = o.file == BRW_MESSAGE_REGISTER_FILE;
  f.ok = true;
  return f;
}

operand eu_machine::detail::raw_dst() const {
  operand d;
  d.file = insn->get(BRW_INSN_DST_FILE);
  d.type = insn->get(BRW_INSN_DST_TYPE);
  d.indirect = insn->get(BRW_INSN_DST_ADDR_MODE) != 0;
  // Align16 destinations are always contiguous; the write mask, not a stride, decides which
  // components change.
  d.hstride = align16 ? BRW_HORIZONTAL_STRIDE_1 : insn->get(BRW_INSN_DST_HSTRIDE);
  if (d.file == BRW_IMMEDIATE_VALUE)
    fail("immediate destination");
  if (!d.indirect) {
    d.nr = insn->get(BRW_INSN_DST_NR);
    if (align16) {
      d.writemask = insn->get(BRW_INSN_DST_WRITEMASK);
      // The align16 field counts 16-byte halves of a register, so 1 means byte 16. The align1
      // field below is a byte offset already.
      d.subnr = insn->get(BRW_INSN_DST_SUBNR_HIGH) * 16;
    } else {
      d.subnr = insn->get(BRW_INSN_DST_SUBNR);
    }
  } else {
    d.addr_subnr = insn->get(BRW_INSN_DST_ADDR_SUBNR);
    // The align16 field holds bits 4-9 of the offset.
    d.offset = align16 ? insn->get_signed(BRW_INSN_DST_IND_OFFSET16) * 16 : insn->get_signed(BRW_INSN_DST_IND_OFFSET);
  }
  return d;
}

operand eu_machine::detail::raw_src(int n) const {
  const brw_eu_src_fields &f = BRW_INSN_SRC[n];
  operand s;
  s.file = insn->get(f.file);
  s.type = insn->get(f.type);
  // An immediate has no region and no modifiers, so those members keep their defaults and the
  // region bits are not interpreted.
  if (s.is_imm()) {
    s.imm = insn->get(BRW_INSN_IMM);
    return s;
  }
  s.negate = insn->get(f.negate);
  s.abs = insn->get(f.abs);
  s.indirect = insn->get(f.address_mode) != 0;
  s.vstride = insn->get(f.vstride);
  if (!s.indirect) {
    s.nr = insn->get(f.nr);
    s.subnr = align16 ? insn->get(f.subnr_high) * 16 : insn->get(f.subnr);
  } else {
    s.addr_subnr = insn->get(f.addr_subnr);
    s.offset = align16 ? insn->get_signed(f.ind_offset16) * 16 : insn->get_signed(f.ind_offset);
  }
  // Align16 sources carry a swizzle in place of a width and a horizontal stride; element_address()
  // makes the same choice when it reads them.
  if (align16) {
    s.swizzle[0] = insn->get(f.swz_x);
    s.swizzle[1] = insn->get(f.swz_y);
    s.swizzle[2] = insn->get(f.swz_z);
    s.swizzle[3] = insn->get(f.swz_w);
  } else {
    s.width = insn->get(f.width);
    s.hstride = insn->get(f.hstride);
  }
  return s;
}

// ---------------------------------------------------------------------------
// Channels and predication.
// ---------------------------------------------------------------------------

bool eu_machine::detail::predicate(unsigned ch) const {
  // Decides one channel from the flag word. ch is counted over the whole thread, with quarter
  // already added, and the flow control mask is left to the callers.
  const unsigned control = cur->pred_control;
  if (control == BRW_PREDICATE_NONE)
    return true;
  const uint16_t f = m.flag_[flag_sub];
  auto bit = [f](unsigned c) { return (f >> c & 1) != 0; };
  bool result;
  if (control == BRW_PREDICATE_NORMAL) {
    result = bit(ch);
  } else if (align16 && control <= 5) {
    // Every channel of a group of four follows one component's flag. Channel 6 under control 3
    // looks at bit 4 + 3 - 2 = 5, the group's y.
    result = bit((ch & ~3u) + control - 2);  // .x .y .z .w
  } else {
    // The any/all forms over groups of channels: align1 2h..16h from
    // control 4 on, align16 4h at 6 and 7.
    unsigned group;
    if (align16) {
      if (control > 7)
        fail("align16 predicate control %u", control);
      group = 4;
    } else {
      if (control < 4)
        fail("predicate control %u (anyv/allv)", control);
      // Controls 4 and 5 give groups of 2, 6 and 7 groups of 4, 8 and 9 groups of 8, 10 and 11
      // groups of 16. The even one of each pair is the any form, the odd one the all form.
      group = 2u << ((control - 4) / 2);
    }
    const bool any = align16 ? control == 6 : control % 2 == 0;
    const unsigned first = ch / group * group;
    // Channel 6 in groups of 4 starts at bit 4. A flag word of 0x00F0 gives 0xF, which satisfies
    // both forms; 0x0010 gives 1, which satisfies only any.
    const uint32_t bits = (uint32_t(f) >> first) & ((1u << group) - 1);
    result = any ? bits != 0 : bits == (1u << group) - 1;
  }
  // The inversion applies to the combined result of the group, not to its single bits. An
  // unpredicated instruction returned earlier, so the inverse bit has no effect on it.
  return result != cur->pred_inverse;
}

// The bits stand at thread channel positions, so the result can be combined with mask directly.
// enabled_bits() instead numbers from the instruction's first channel.
uint16_t eu_machine::detail::predicate_bits() const {
  uint16_t bits = 0;
  for (unsigned i = 0; i < exec; i++)
    if (predicate(quarter + i))
      bits |= uint16_t(1u << (quarter + i));
  return bits;
}

// enabled() of every channel of the instruction, bit i for channel i.
uint16_t eu_machine::detail::enabled_bits() const {
  const uint16_t all = uint16_t((1u << exec) - 1);
  // The flow mask is shifted down to the instruction's channels: mask 0xF300 in the second half
  // with 8 channels gives 0xF3.
  const uint16_t flow = mask_disabled ? all : uint16_t(mask >> quarter & all);
  // SEL uses its predicate to choose a source, so here the predicate must not remove channels.
  if (op == BRW_OPCODE_SEL || cur->pred_control == BRW_PREDICATE_NONE)
    return flow;
  // For a plain align1 predicate the flag word already is the answer for all channels. This must
  // agree with what predicate() gives channel by channel.
  if (cur->pred_control == BRW_PREDICATE_NORMAL && !align16) {
    const uint16_t f = uint16_t(m.flag_[flag_sub] >> quarter & all);
    // Inverting also sets bits above the instruction's channels; the AND with flow drops them.
    return flow & (cur->pred_inverse ? uint16_t(~f) : f);
  }
  uint16_t bits = 0;
  for (unsigned i = 0; i < exec; i++)
    if (flow >> i & 1 && predicate(quarter + i))
      bits |= uint16_t(1u << i);
  return bits;
}

// i counts from the instruction's first channel. A disabled mask bypasses flow control, but the
// predicate still applies.
bool eu_machine::detail::enabled(unsigned i) const {
  const unsigned ch = quarter + i;
  if (!mask_disabled && !(mask >> ch & 1))
    return false;
  // SEL selects by the predicate instead of masking with it.
  return op == BRW_OPCODE_SEL || predicate(ch);
}

// ---------------------------------------------------------------------------
// Register access.
// ---------------------------------------------------------------------------

uint8_t *eu_machine::detail::bytes(unsigned file, int64_t address, unsigned size) {
  // Returns a pointer to size bytes after checking the whole range, so a range may run across a
  // register boundary but not past the registers the thread has.
  if (file == BRW_GENERAL_REGISTER_FILE) {
    if (address < 0 || address + size > int64_t(std::min<size_t>(m.grf_registers, 128) * 32))
      fail("general register byte %lld outside the thread's %u registers", (long long)address, m.grf_registers);
    return &m.grf_[address];
  }
  if (file == BRW_MESSAGE_REGISTER_FILE) {
    if (address < 0 || address + size > int64_t(sizeof m.mrf_))
      fail("message register byte %lld outside the file", (long long)address);
    return &m.mrf_[address];
  }
  // Architecture registers are handled by read_raw() and write_raw() before they would get here;
  // any other register file ends in this fault.
  fail("register file %u", file);
}

// The byte address of element i: in the register file for GRF and MRF,
// within the register for the flag and address registers.
int64_t eu_machine::detail::element_address(const operand &o, unsigned i, bool dst) const {
  const unsigned size = type_size(o.type);
  int64_t base;
  unsigned nr = o.nr;
  if (dst && o.file == BRW_MESSAGE_REGISTER_FILE && (nr & 0x80)) {
    // The paired compressed form: the second half goes four registers on.
    nr &= 0x7F;
    // With the pair bit set on m2, elements 0 to 7 start in m2 and elements 8 to 15 in m6. Taking
    // 8 off i restarts the stride in the second register.
    if (i >= 8) {
      nr += 4;
      i -= 8;
    }
  }
  // For architecture registers the number selects the register itself, so it takes no part in the
  // offset.
  const bool arf = o.file == BRW_ARCHITECTURE_REGISTER_FILE;
  if (o.indirect)
    base = int64_t(m.addr_[o.addr_subnr]) + o.offset;
  else
    base = (arf ? 0 : int64_t(nr) * 32) + o.subnr;

  // A destination has only a horizontal stride; rows, widths and swizzles belong to sources.
  if (dst)
    return base + int64_t(i) * hstride_elements(o.hstride) * size;
  if (align16) {
    // Rows hold four components, and the swizzle picks within the row. Element 6 of a float source
    // with a vertical stride of 4 and swizzle .xxxx is row 1, component 0, at byte 16.
    const unsigned row = i / 4, comp = i % 4;
    return base + (int64_t(row) * vstride_elements(o.vstride) + o.swizzle[comp]) * size;
  }
  const unsigned w = width_elements(o.width);
  // For floats with vertical stride 8, width 8 and horizontal stride 1, element 9 is row 1, column
  // 1, at byte (8 + 1) * 4 = 36. Vertical stride 0 with width 1 makes every channel read the first
  // element, a scalar.
  const unsigned row = i / w, col = i % w;
  if (o.vstride == BRW_VERTICAL_STRIDE_ONE_DIMENSIONAL) {
    if (!o.indirect)
      fail("VxH region on a direct operand");
    // One address register per row.
    base = int64_t(m.addr_[(o.addr_subnr + row) & 15]) + o.offset;
    // The row's address register already holds the start of the row, so the vertical stride takes
    // no part.
    return base + int64_t(col) * hstride_elements(o.hstride) * size;
  }
  return base + (int64_t(row) * vstride_elements(o.vstride) + int64_t(col) * hstride_elements(o.hstride)) * size;
}

// Fetches one element without conversion or modifiers. Narrow elements arrive in the low bytes
// with the rest zero; from_bits() extends the sign later.
uint32_t eu_machine::detail::read_raw(const operand &o, unsigned i) {
  const unsigned size = type_size(o.type);
  if (o.file == BRW_ARCHITECTURE_REGISTER_FILE) {
    // The high four bits of the number name the kind of architecture register, the low four the
    // register within that kind.
    const unsigned arf = o.nr & 0xF0;
    const unsigned ch = quarter + i;
    uint32_t bits = 0;
    const uint8_t *reg = nullptr;
    unsigned reg_size = 0;
    switch (arf) {
    case BRW_ARF_NULL: return 0;
    // The instruction pointer reads as a byte offset, at 16 bytes an instruction.
    case BRW_ARF_IP: return ip * 16;
    case BRW_ARF_ACCUMULATOR: {
      // The accumulator is indexed by channel and ignores the operand's region. An odd register
      // number moves eight channels on, so channel 2 of the odd register is the same slot as
      // channel 10 of the even one.
      const unsigned a = (ch + (o.nr & 1) * 8) & 15;
      // Float and integer accumulators are separate arrays and the operand's type picks one. Bits
      // written as one kind are not reinterpreted as the other.
      if (o.type == BRW_REGISTER_TYPE_F)
        return std::bit_cast<uint32_t>(float(m.acc_f_[a]));
      return uint32_t(m.acc_i_[a]);
    }
    case BRW_ARF_FLAG:
      reg = reinterpret_cast<const uint8_t *>(m.flag_);
      reg_size = sizeof m.flag_;
      break;
    case BRW_ARF_ADDRESS:
      reg = reinterpret_cast<const uint8_t *>(m.addr_);
      reg_size = sizeof m.addr_;
      break;
    case BRW_ARF_MASK:
      // Every word of the mask register reads as the channels flow control
      // leaves enabled: the one thing the programs read it for (the channels
      // a discard under an IF kills).
      for (uint16_t &w : mask_words)
        w = mask;
      reg = reinterpret_cast<const uint8_t *>(mask_words);
      reg_size = sizeof mask_words;
      break;
    default: fail("read of architecture register 0x%02x", o.nr);
    }
    const int64_t at = element_address(o, i, false);
    // Flag, address and mask registers are small arrays, so a region that runs past their end must
    // fault before the copy.
    if (at < 0 || at + size > reg_size)
      fail("element outside architecture register 0x%02x", o.nr);
    std::memcpy(&bits, reg + at, size);
    return bits;
  }
  uint32_t bits = 0;
  std::memcpy(&bits, bytes(o.file, element_address(o, i, false), size), size);
  return bits;
}

// The general way to read one element. Immediates return before the source modifiers, which apply
// to register operands only.
value eu_machine::detail::read(const operand &o, unsigned i, bool as_float) {
  value v;
  if (o.is_imm()) {
    switch (o.type) {
    case BRW_IMMEDIATE_TYPE_V: {
      // Eight signed nibbles, as words.
      const int nibble = int(o.imm >> (4 * (i % 8)) & 0xF);
      v = from_bits(uint32_t(nibble >= 8 ? nibble - 16 : nibble), BRW_REGISTER_TYPE_D, as_float);
      break;
    }
    case BRW_IMMEDIATE_TYPE_VF:
      v = from_bits(std::bit_cast<uint32_t>(vf_to_float(uint8_t(o.imm >> (8 * (i % 4))))), BRW_REGISTER_TYPE_F,
                    as_float);
      break;
    case BRW_REGISTER_TYPE_UB: fail("byte immediate");
    // The other types hold one scalar, the same for every channel.
    default: v = from_bits(o.imm, o.type, as_float);
    }
    return v;
  }
  return modified(o, from_bits(read_raw(o, i), o.type, as_float), as_float);
}

namespace {

// The offsets are byte offsets and need not be aligned for the element, hence memcpy. The result
// is zero-extended.
uint32_t load(const uint8_t *p, unsigned size) {
  switch (size) {
  case 4: {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  case 2: {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  default: return *p;
  }
}

// Writes only the low bytes of bits, which for integers is the same as wrapping to the element's
// size.
void store(uint8_t *p, unsigned size, uint32_t bits) {
  switch (size) {
  case 4: std::memcpy(p, &bits, 4); return;
  case 2: {
    const uint16_t v = uint16_t(bits);
    std::memcpy(p, &v, 2);
    return;
  }
  default: *p = uint8_t(bits);
  }
}

}  // namespace

// Reads through the offsets stored at decode time and falls back to the general read when there
// are none. Both go through from_bits() and modified(), so they give the same value.
value eu_machine::detail::read(const operand &o, const fast_region &f, unsigned i, bool as_float) {
  if (!f.ok)
    return read(o, i, as_float);
  const uint8_t *file = f.mrf ? m.mrf_ : m.grf_;
  return modified(o, from_bits(load(file + f.at[i], f.size), o.type, as_float), as_float);
}

// Source modifiers, in the domain the element was read in.
value eu_machine::detail::modified(const operand &o, value v, bool as_float) const {
  // The absolute value is taken before the negation, so with both modifiers 3 and -3 each give -3.
  if (as_float) {
    if (o.abs)
      v.f = std::fabs(float(v.f));
    if (o.negate)
      v.f = -float(v.f);
  } else {
    // Integers are held in 64 bits here, so negating the most negative dword gives 2147483648
    // without overflow. A negated unsigned 1 is -1 until write() converts it.
    if (o.abs && v.i < 0)
      v.i = -v.i;
    if (o.negate)
      v.i = -v.i;
  }
  return v;
}

namespace {

// Float to integer conversions round towards zero and saturate.
int64_t clamp_to_type(double x, unsigned type) {
  // For W the range is -32768 to 32767, so 40000.7 gives 32767 and -1.9 gives -1; an unsigned type
  // turns -3 into 0. A double holds all these bounds exactly.
  const unsigned bits = brw_type_size(type) * 8;
  const double lo = type_signed(type) ? -std::ldexp(1.0, int(bits) - 1) : 0.0;
  const double hi = type_signed(type) ? std::ldexp(1.0, int(bits) - 1) - 1 : std::ldexp(1.0, int(bits)) - 1;
  // Tested first because fmax() would otherwise replace a NaN with the lower bound.
  if (std::isnan(x))
    return 0;
  return int64_t(std::trunc(std::fmin(std::fmax(x, lo), hi)));
}

int64_t wrap_to_type(int64_t x, unsigned type) {
  const unsigned bits = brw_type_size(type) * 8;
  // The low bits are kept and, for a signed type, extended again: 200 as B is 0xC8 and becomes
  // -56. Shifting by 64 would be undefined, hence the separate case.
  const uint64_t u = uint64_t(x) & (bits == 64 ? ~0ull : (1ull << bits) - 1);
  if (type_signed(type) && (u >> (bits - 1) & 1))
    return int64_t(u) - int64_t(1ull << bits);
  return int64_t(u);
}

}  // namespace

// Converts a result to the destination's type, stores it and returns the converted value, which
// execute_alu() tests for the conditional modifier. That value is returned even if the write mask
// or a null destination keeps it from being stored.
value eu_machine::detail::write(const operand &d, unsigned i, value v, bool from_float, bool saturate,
                                const fast_region *f) {
  value stored;
  uint32_t bits;
  if (d.type == BRW_REGISTER_TYPE_F) {
    float x = from_float ? float(v.f) : float(v.i);
    if (saturate)
      x = std::isnan(x) ? 0.0f : std::fmin(std::fmax(x, 0.0f), 1.0f);
    stored.f = x;
    bits = std::bit_cast<uint32_t>(x);
  } else {
    type_size(d.type);
    int64_t x;
    // A float result is clamped to the integer type with or without the saturate bit; an integer
    // result wraps unless that bit is set.
    if (from_float)
      x = clamp_to_type(v.f, d.type);
    else if (saturate)
      x = clamp_to_type(double(v.i), d.type);
    else
      x = wrap_to_type(v.i, d.type);
    stored.i = x;
    bits = uint32_t(x);
  }
  // This way bypasses write_raw(), so it has to apply the align16 write mask itself.
  if (f && f->ok) {
    if (!align16 || (d.writemask >> (i % 4) & 1))
      store((f->mrf ? m.mrf_ : m.grf_) + f->at[i], f->size, bits);
    return stored;
  }
  write_raw(d, i, bits);
  return stored;
}

// Stores bits that are already in the destination's format. CMP calls it directly, because its
// all-ones or single-bit result must not be converted.
void eu_machine::detail::write_raw(const operand &d, unsigned i, uint32_t bits) {
  const unsigned size = type_size(d.type);
  if (align16 && !(d.writemask >> (i % 4) & 1))
    return;
  if (d.file != BRW_ARCHITECTURE_REGISTER_FILE) {
    std::memcpy(bytes(d.file, element_address(d, i, true), size), &bits, size);
    return;
  }
  const unsigned ch = quarter + i;
  uint8_t *reg;
  unsigned reg_size;
  switch (d.nr & 0xF0) {
  // Results sent to the null register disappear; any flag or accumulator update is made by the
  // caller.
  case BRW_ARF_NULL: return;
  case BRW_ARF_ACCUMULATOR: {
    const unsigned a = (ch + (d.nr & 1) * 8) & 15;
    // The value goes to the array of its own kind, and the other array's slot receives the default
    // value. The slot is found the same way as in read_raw().
    const value v = from_bits(bits, d.type, d.type == BRW_REGISTER_TYPE_F);
    m.acc_f_[a] = v.f;
    m.acc_i_[a] = v.i;
    return;
  }
  case BRW_ARF_IP:
    // Only the first channel sets the instruction pointer, so a write by a wide instruction is
    // still one jump.
    if (i != 0)
      return;
    if (bits % 16)
      fail("instruction pointer 0x%x not on an instruction", bits);
    // run() has already set next_ip to the following instruction, and this overrides it. The range
    // is checked there after the instruction has finished.
    next_ip = int(bits / 16);
    return;
  case BRW_ARF_FLAG:
    reg = reinterpret_cast<uint8_t *>(m.flag_);
    reg_size = sizeof m.flag_;
    break;
  case BRW_ARF_ADDRESS:
    reg = reinterpret_cast<uint8_t *>(m.addr_);
    reg_size = sizeof m.addr_;
    break;
  default: fail("write of architecture register 0x%02x", d.nr);
  }
  const int64_t at = element_address(d, i, true);
  if (at < 0 || at + size > reg_size)
    fail("element outside architecture register 0x%02x", d.nr);
  std::memcpy(reg + at, &bits, size);
}

// Changes one channel's bit and keeps the rest of the flag word, so channels that did not run keep
// their flags.
void eu_machine::detail::set_flag_bit(unsigned i, bool set) {
  const unsigned ch = quarter + i;
  uint16_t &f = m.flag_[flag_sub];
  f = uint16_t(set ? f | (1u << ch) : f & ~(1u << ch));
}

// ---------------------------------------------------------------------------
// Float arithmetic of the common forms, a whole instruction at a time:
// sources in fast regions or immediates, the destination a fast region,
// the accumulator or null, no conditional modifier. The same operations in
// the same order as the general path below, so the same bits.
// ---------------------------------------------------------------------------

namespace {

// Used as source 1 of one-source instructions, so that execute_alu() can bind references without
// reading an operand that does not exist.
const operand kNoOperand;
// Left at its default, which is not usable, so a read through it would take the general path.
const fast_region kSlowRegion;

}  // namespace

namespace {

// Calls read with a value of the element type a register type names;
// false for a type with no elements of its own.
template <typename Read>
bool by_element_type(uint32_t type, Read &&read) {
  switch (type) {
  // The argument serves only to carry a type: callers use decltype on it to choose a template and
  // ignore its value. The callable's own result is passed back.
  case BRW_REGISTER_TYPE_F: return read(float{});
  case BRW_REGISTER_TYPE_UD: return read(uint32_t{});
  case BRW_REGISTER_TYPE_D: return read(int32_t{});
  case BRW_REGISTER_TYPE_UW: return read(uint16_t{});
  case BRW_REGISTER_TYPE_W: return read(int16_t{});
  case BRW_REGISTER_TYPE_UB: return read(uint8_t{});
  case BRW_REGISTER_TYPE_B: return read(int8_t{});
  default: return false;
  }
}

// Elements of one register type as floats, every channel (a fast region's
// elements all lie in their file, and reading them changes nothing).
template <typename T>
void float_elements(const uint8_t *file, const fast_region &f, unsigned exec, float out[16]) {
  for (unsigned i = 0; i < exec; i++) {
    T v;
    std::memcpy(&v, file + f.at[i], sizeof v);
    // Integers go through int64_t as in from_bits(), so both paths round to float in the same way.
    if constexpr (std::is_same_v<T, float>)
      out[i] = v;
    else
      out[i] = float(int64_t(v));
  }
}

}  // namespace

// Fills out for all the instruction's channels, enabled or not. False means this form is left to
// the general path, and out is then not to be used.
bool eu_machine::detail::float_source(const operand &o, const fast_region &f, float out[16]) {
  if (o.is_imm()) {
    if (o.type == BRW_REGISTER_TYPE_F) {
      const float v = std::bit_cast<float>(o.imm);
      for (unsigned i = 0; i < exec; i++)
        out[i] = v;
      return true;
    }
    if (o.type != BRW_IMMEDIATE_TYPE_VF)
      return false;
    for (unsigned i = 0; i < exec; i++)
      out[i] = vf_to_float(uint8_t(o.imm >> (8 * (i % 4))));
    return true;
  }
  if (!f.ok)
    return false;
  const uint8_t *file = f.mrf ? m.mrf_ : m.grf_;
  if (!by_element_type(o.type, [&](auto t) {
        float_elements<decltype(t)>(file, f, exec, out);
        return true;
      }))
    return false;
  // Absolute value before negation, the same order as modified().
  if (o.abs)
    for (unsigned i = 0; i < exec; i++)
      out[i] = std::fabs(out[i]);
  if (o.negate)
    for (unsigned i = 0; i < exec; i++)
      out[i] = -out[i];
  return true;
}

// Runs a whole float instruction and returns true, or returns false before any register has
// changed, so that execute_alu() can start again on the general path. A check added here must
// therefore come before the loop that writes.
bool eu_machine::detail::float_channels(const operand &dst, const operand &s0, const operand &s1, bool sat,
                                        bool implicit_acc) {
  if (op != BRW_OPCODE_MOV && op != BRW_OPCODE_ADD && op != BRW_OPCODE_MUL && op != BRW_OPCODE_MAC &&
      op != BRW_OPCODE_LINE && op != BRW_OPCODE_PLN)
    return false;
  if (dst.type != BRW_REGISTER_TYPE_F)
    return false;
  const fast_region &fd = cur->dst_fast;
  const bool to_acc = dst.is_arf(BRW_ARF_ACCUMULATOR) && !dst.indirect;
  // A null destination is accepted because the instruction may still have to update the
  // accumulator.
  if (!fd.ok && !dst.is_null() && !to_acc)
    return false;
  const uint16_t on = enabled_bits();
  float a[16], b[16], delta_y[16];
  float plane[4] = {};
  if (op == BRW_OPCODE_LINE || op == BRW_OPCODE_PLN) {
    if (op == BRW_OPCODE_LINE) {
      if (!float_source(s1, cur->src_fast[1], b))
        return false;
    } else {
      // Both deltas: source 1's register pair for each eight channels.
      if (align16 || s1.is_imm() || s1.indirect || s1.type != BRW_REGISTER_TYPE_F ||
          (s1.file != BRW_GENERAL_REGISTER_FILE && s1.file != BRW_MESSAGE_REGISTER_FILE))
        return false;
      const uint8_t *file = s1.file == BRW_GENERAL_REGISTER_FILE ? m.grf_ : m.mrf_;
      const unsigned file_size = s1.file == BRW_GENERAL_REGISTER_FILE ? sizeof m.grf_ : sizeof m.mrf_;
      for (unsigned i = 0; i < exec; i++) {
        // at is the second delta, one register after the first. With source 1 at register 2,
        // channel 9 finds it in register 5 at byte 4 and the first delta in register 4 at byte 4.
        const unsigned at = (s1.nr + 1 + i / 8 * 2) * 32 + s1.subnr + (i % 8) * 4;
        if (at + 4 > file_size || at < 32)
          return false;
      }
      for (unsigned i = 0; i < exec; i++) {
        const unsigned at = (s1.nr + 1 + i / 8 * 2) * 32 + s1.subnr + (i % 8) * 4;
        float x = std::bit_cast<float>(load(file + at - 32, 4)), y = std::bit_cast<float>(load(file + at, 4));
        if (s1.abs)
          x = std::fabs(x), y = std::fabs(y);
        if (s1.negate)
          x = -x, y = -y;
        b[i] = x;
        delta_y[i] = y;
      }
    }
    // Sixteen consecutive bytes starting at element 0, whatever region the operand describes. The
    // third value takes no part in LINE or PLN.
    std::memcpy(plane, bytes(s0.file, element_address(s0, 0, false), 16), 16);
  } else {
    if (!float_source(s0, cur->src_fast[0], a))
      return false;
    // For MOV, b stays unset; the switch below reads it only for instructions with two sources.
    if (cur->nsrc > 1 && !float_source(s1, cur->src_fast[1], b))
      return false;
  }
  uint8_t *file = fd.mrf ? m.mrf_ : m.grf_;
  // All sources were copied out above, so a destination that overlaps a source does not disturb
  // later channels.
  for (unsigned i = 0; i < exec; i++) {
    if (!(on >> i & 1))
      continue;
    const unsigned ch = quarter + i;
    float r;
    switch (op) {
    case BRW_OPCODE_MOV: r = a[i]; break;
    case BRW_OPCODE_ADD: r = a[i] + b[i]; break;
    case BRW_OPCODE_MUL: r = a[i] * b[i]; break;
    case BRW_OPCODE_MAC: r = float(m.acc_f_[ch]) + a[i] * b[i]; break;
    case BRW_OPCODE_LINE: r = plane[0] * b[i] + plane[3]; break;
    default: r = plane[0] * b[i] + plane[1] * delta_y[i] + plane[3]; break;
    }
    // The accumulator takes the result before saturation, and also for components that the write
    // mask keeps from the destination.
    if (implicit_acc)
      m.acc_f_[ch] = r;
    float x = r;
    if (sat)
      x = std::isnan(x) ? 0.0f : std::fmin(std::fmax(x, 0.0f), 1.0f);
    if (align16 && !(dst.writemask >> (i % 4) & 1))
      continue;
    if (fd.ok) {
      store(file + fd.at[i], 4, std::bit_cast<uint32_t>(x));
    } else if (to_acc) {
      // Same slot as in write_raw(). The integer copy is cleared, as it is when the general path
      // writes a float there.
      const unsigned acc = (ch + (dst.nr & 1) * 8) & 15;
      m.acc_f_[acc] = x;
      m.acc_i_[acc] = 0;
    }
  }
  return true;
}

namespace {

template <typename T>
void int_elements(const uint8_t *file, const fast_region &f, unsigned exec, int64_t out[16]) {
  for (unsigned i = 0; i < exec; i++) {
    T v;
    std::memcpy(&v, file + f.at[i], sizeof v);
    out[i] = int64_t(v);
  }
}

}  // namespace

// The integer counterpart of float_source(), under the same contract: false leaves the instruction
// to the general path.
bool eu_machine::detail::int_source(const operand &o, const fast_region &f, int64_t out[16]) {
  if (o.is_imm()) {
    switch (o.type) {
    case BRW_IMMEDIATE_TYPE_V:
      for (unsigned i = 0; i < exec; i++) {
        const int nibble = int(o.imm >> (4 * (i % 8)) & 0xF);
        out[i] = nibble >= 8 ? nibble - 16 : nibble;
      }
      return true;
    case BRW_REGISTER_TYPE_UD:
    case BRW_REGISTER_TYPE_D:
    case BRW_REGISTER_TYPE_UW:
    case BRW_REGISTER_TYPE_W: {
      const int64_t v = from_bits(o.imm, o.type, false).i;
      for (unsigned i = 0; i < exec; i++)
        out[i] = v;
      return true;
    }
    // Other immediate types go to the general path, which also raises the fault for byte
    // immediates.
    default: return false;
    }
  }
  if (!f.ok)
    return false;
  const uint8_t *file = f.mrf ? m.mrf_ : m.grf_;
  if (!by_element_type(o.type, [&](auto t) {
        // Decided at compile time, so int_elements() is never instantiated for float.
        if constexpr (std::is_same_v<decltype(t), float>)
          return false;  // not an integer source
        else {
          int_elements<decltype(t)>(file, f, exec, out);
          return true;
        }
      }))
    return false;
  for (unsigned i = 0; i < exec; i++) {
    if (o.abs && out[i] < 0)
      out[i] = -out[i];
    if (o.negate)
      out[i] = -out[i];
  }
  return true;
}

// Integer moves, additions and bitwise operations into a fast region,
// without saturation or conditional modifier.
bool eu_machine::detail::int_channels(const operand &dst, const operand &s0, const operand &s1, bool implicit_acc) {
  if (op != BRW_OPCODE_MOV && op != BRW_OPCODE_ADD && op != BRW_OPCODE_AND && op != BRW_OPCODE_OR &&
      op != BRW_OPCODE_XOR && op != BRW_OPCODE_SHL)
    return false;
  const fast_region &fd = cur->dst_fast;
  // A float destination needs a real conversion, which only write() does.
  if (!fd.ok || dst.type == BRW_REGISTER_TYPE_F)
    return false;
  int64_t a[16], b[16];
  if (!int_source(s0, cur->src_fast[0], a))
    return false;
  if (cur->nsrc > 1 && !int_source(s1, cur->src_fast[1], b))
    return false;
  const uint16_t on = enabled_bits();
  uint8_t *file = fd.mrf ? m.mrf_ : m.grf_;
  for (unsigned i = 0; i < exec; i++) {
    if (!(on >> i & 1))
      continue;
    int64_t r;
    switch (op) {
    case BRW_OPCODE_MOV: r = a[i]; break;
    // Added as unsigned, so overflow wraps and is not undefined.
    case BRW_OPCODE_ADD: r = int64_t(uint64_t(a[i]) + uint64_t(b[i])); break;
    case BRW_OPCODE_AND: r = a[i] & b[i]; break;
    case BRW_OPCODE_OR: r = a[i] | b[i]; break;
    case BRW_OPCODE_XOR: r = a[i] ^ b[i]; break;
    // Only the low five bits of the count matter: a shift by 33 shifts by 1.
    default: r = int64_t(uint64_t(a[i]) << (b[i] & 31)); break;
    }
    // Of the operations handled here only ADD can arrive with this set. The accumulator takes the
    // sum before it is cut to the destination's type.
    if (implicit_acc)
      m.acc_i_[quarter + i] = r;
    if (align16 && !(dst.writemask >> (i % 4) & 1))
      continue;
    // Wrapping to the destination's type keeps its low bytes.
    store(file + fd.at[i], fd.size, uint32_t(r));
  }
  return true;
}

// ---------------------------------------------------------------------------
// ALU.
// ---------------------------------------------------------------------------

void eu_machine::detail::execute_alu() {
  // Checks the instruction's form, tries the whole-instruction paths and otherwise works in two
  // passes: one reads the sources of all channels, the next computes, stores and sets flags
  // channel by channel.
  const operand &dst = decode_dst();
  const unsigned nsrc = cur->nsrc;
  const operand &s0 = decode_src(0);
  const operand &s1 = nsrc > 1 ? decode_src(1) : kNoOperand;
  const fast_region &f0 = cur->src_fast[0], &f1 = nsrc > 1 ? cur->src_fast[1] : kSlowRegion;
  // One float source puts the whole instruction in the float domain; an integer source beside it
  // is converted when read.
  const bool fl = s0.is_float() || (nsrc > 1 && s1.is_float());
  const unsigned cond = cur->cond;
  const bool sat = cur->saturate;
  // Generation 6 writes the accumulator only when told to.
  const bool implicit_acc = writes_accumulator(op) && op != BRW_OPCODE_MACH && (m.gen_ < 6 || cur->acc_wr);
  if (nsrc > 1 && s0.is_imm())
    fail("immediate source 0 of a two-source instruction");

  // These checks come before the fast paths, so both ways of executing reject the same operand
  // types.
  switch (op) {
  case BRW_OPCODE_NOT:
  case BRW_OPCODE_AND:
  case BRW_OPCODE_OR:
  case BRW_OPCODE_XOR:
  case BRW_OPCODE_SHR:
  case BRW_OPCODE_SHL:
  case BRW_OPCODE_ASR:
  case BRW_OPCODE_LZD:
  case BRW_OPCODE_MACH:
    if (fl)
      fail("float operand of an integer instruction");
    break;
  case BRW_OPCODE_FRC:
  case BRW_OPCODE_RNDD:
  case BRW_OPCODE_RNDE:
  case BRW_OPCODE_RNDZ:
  case BRW_OPCODE_DP4:
  case BRW_OPCODE_DPH:
  case BRW_OPCODE_DP3:
  case BRW_OPCODE_DP2:
  case BRW_OPCODE_LINE:
  case BRW_OPCODE_PLN:
    if (!fl)
      fail("integer operands of a float instruction");
    break;
  }
  if (cond == BRW_CONDITIONAL_R && op != BRW_OPCODE_RNDE && op != BRW_OPCODE_RNDZ)
    fail("round-increment modifier outside RNDE/RNDZ");
  if (cond >= BRW_CONDITIONAL_O)
    fail("conditional modifier %u", cond);

  // The fast paths never touch the flags, so they are tried only without a conditional modifier.
  // The integer one also wraps without clamping, which rules out saturation.
  if (fl && cond == BRW_CONDITIONAL_NONE && float_channels(dst, s0, s1, sat, implicit_acc))
    return;
  if (!fl && cond == BRW_CONDITIONAL_NONE && !sat && int_channels(dst, s0, s1, implicit_acc))
    return;

  // Every source element is read before any result is written.
  value a[16], b[16];
  bool on[16];
  for (unsigned i = 0; i < exec; i++) {
    // Taken before any result is written: an instruction that sets flags may be predicated on the
    // same flag word.
    on[i] = enabled(i);
    // A disabled channel reads nothing and so cannot fault, but a dot product in an enabled
    // channel may need the components of a disabled neighbour.
    if (!on[i] && !is_dot_product(op))
      continue;
    if (op == BRW_OPCODE_LINE)
      b[i] = read(s1, f1, i, true);
    if (op == BRW_OPCODE_LINE || op == BRW_OPCODE_PLN)
      continue;
    a[i] = read(s0, f0, i, fl);
    if (nsrc > 1)
      b[i] = read(s1, f1, i, fl);
  }

  // LINE and PLN take their plane from the first elements of source 0,
  // PLN its second delta from the register after source 1's.
  float plane[4] = {};
  float delta_y[16] = {};
  if (op == BRW_OPCODE_LINE || op == BRW_OPCODE_PLN) {
    const int64_t at = element_address(s0, 0, false);
    std::memcpy(plane, bytes(s0.file, at, 16), 16);
    for (unsigned i = 0; i < exec && op == BRW_OPCODE_PLN; i++) {
      if (!on[i])
        continue;
      // Source 1 is turned into a scalar region for this channel: channel 9 reads its second delta
      // three registers after source 1, at byte 4, and its first delta one register before that.
      operand y = s1;
      y.nr += 1 + i / 8 * 2;
      y.vstride = BRW_VERTICAL_STRIDE_0;
      y.width = BRW_WIDTH_1;
      y.hstride = BRW_HORIZONTAL_STRIDE_0;
      y.subnr += (i % 8) * 4;
      delta_y[i] = float(read(y, 0, true).f);
      operand x = y;
      x.nr -= 1;
      b[i] = read(x, 0, true);
    }
  }

  for (unsigned i = 0; i < exec; i++) {
    if (!on[i])
      continue;
    const unsigned ch = quarter + i;
    value r;
    bool flag_value = false, flag_set = cond != BRW_CONDITIONAL_NONE;
    const float x = float(a[i].f), y = float(b[i].f);
    switch (op) {
    case BRW_OPCODE_MOV: r = a[i]; break;
    case BRW_OPCODE_SEL: {
      // With a condition SEL is a minimum or maximum: L keeps the smaller value, and source 1 when
      // either is NaN. Without one the predicate chooses.
      const bool first = cond != BRW_CONDITIONAL_NONE ? compare(cond, a[i], b[i], fl) : predicate(ch);
      r = first ? a[i] : b[i];
      // Here the condition only chooses between the sources, so no flag is written.
      flag_set = false;
      break;
    }
    case BRW_OPCODE_NOT: r.i = ~a[i].i; break;
    case BRW_OPCODE_AND: r.i = a[i].i & b[i].i; break;
    case BRW_OPCODE_OR: r.i = a[i].i | b[i].i; break;
    case BRW_OPCODE_XOR: r.i = a[i].i ^ b[i].i; break;
    case BRW_OPCODE_SHR: {
      const unsigned bits = brw_type_size(s0.type) * 8;
      // The sign extension is cut off, so zeros are shifted in at the type's width: -1 as W
      // shifted by 4 gives 0x0FFF.
      const uint64_t u = uint64_t(a[i].i) & ((1ull << bits) - 1);
      r.i = int64_t(u >> (b[i].i & 31));
      break;
    }
    case BRW_OPCODE_SHL: r.i = int64_t(uint64_t(a[i].i) << (b[i].i & 31)); break;
    case BRW_OPCODE_ASR: {
      // This relies on each signed type's code being its unsigned partner's with bit 0 set. A UW
      // of 0xFFF0 counts as -16, and shifting by 2 gives -4.
      const int64_t s = wrap_to_type(a[i].i, s0.type | 1);  // as the signed type
      r.i = s >> (b[i].i & 31);
      break;
    }
    case BRW_OPCODE_CMP: {
      const bool result = compare(cond, a[i], b[i], fl);
      flag_value = result;
      if (!dst.is_null()) {
        // Generation 6 writes all ones for true; earlier only bit 0 is set.
        const uint32_t ones = brw_type_size(dst.type) == 4 ? ~0u : brw_type_size(dst.type) == 2 ? 0xFFFFu : 0xFFu;
        write_raw(dst, i, result ? (m.gen_ == 6 ? ones : 1u) : 0u);
      }
      if (flag_set)
        set_flag_bit(i, flag_value);
      // The result has been stored and the flag set above, so the common accumulator, store and
      // flag steps must be skipped.
      continue;
    }
    case BRW_OPCODE_ADD:
      if (fl)
        r.f = x + y;
      else
        r.i = int64_t(uint64_t(a[i].i) + uint64_t(b[i].i));
      break;
    case BRW_OPCODE_MUL:
      if (fl) {
        r.f = x * y;
      } else {
        // Dword by dword multiplies by the low 16 bits of source 1 only;
        // MUL into acc0 and MACH give the full product.
        const int64_t multiplier = brw_type_size(s1.type) == 4 ? b[i].i & 0xFFFF : b[i].i;
        // 3 times 0x20005 gives 3 * 5 = 15 here; the missing 3 * 2 * 65536 is what a following
        // MACH adds.
        r.i = int64_t(uint64_t(a[i].i) * uint64_t(multiplier));
      }
      break;
    case BRW_OPCODE_MAC:
      if (fl)
        r.f = float(m.acc_f_[ch]) + x * y;
      else
        r.i = int64_t(uint64_t(m.acc_i_[ch]) + uint64_t(a[i].i) * uint64_t(b[i].i));
      break;
    case BRW_OPCODE_MACH: {
      // Adds source 0 times the high 16 bits of source 1 to what the
      // accumulator holds (a MUL into acc0 leaves the product by the low
      // 16 bits there) and keeps the high dword; the accumulator takes
      // the low bits, on generation 6 only when told to.
      const __int128 full = __int128(m.acc_i_[ch]) + __int128(a[i].i) * __int128(b[i].i >> 16) * 65536;
      // For 0x10000 times 0x30000 the MUL leaves 0 and this step adds 0x300000000, so the high
      // dword is 3. Unsigned dwords can exceed 64 signed bits, hence __int128. The shift of source
      // 1 keeps its sign, which matches taking its low half as unsigned.
      r.i = int64_t(full >> 32);
      if (m.gen_ < 6 || cur->acc_wr)
        m.acc_i_[ch] = int64_t(uint64_t(full));
      break;
    }
    // The result is never negative: -0.25 gives 0.75.
    case BRW_OPCODE_FRC: r.f = x - std::floor(x); break;
    case BRW_OPCODE_RNDD: r.f = std::floor(x); break;
    case BRW_OPCODE_RNDE:
    case BRW_OPCODE_RNDZ: {
      // The value rounded down; .r flags where the rounding wanted must
      // still add one.
      r.f = std::floor(x);
      // RNDE of 2.7 gives 2 with the flag set, and of 2.5 gives 2 with it clear, as ties go to
      // even. RNDZ of -1.5 gives -2 with the flag set, so adding one reaches -1. nearbyint()
      // follows the host's rounding mode, so that must be round to nearest.
      const float wanted = op == BRW_OPCODE_RNDE ? std::nearbyint(x) : std::trunc(x);
      if (cond == BRW_CONDITIONAL_R) {
        flag_value = wanted > float(r.f);
        set_flag_bit(i, flag_value);
        // Keeps the common step below from replacing the flag with a comparison against zero.
        flag_set = false;
      }
      break;
    }
    // Zero gives 32, and 1 gives 31.
    case BRW_OPCODE_LZD: r.i = std::countl_zero(uint32_t(a[i].i)); break;
    case BRW_OPCODE_DP4:
    case BRW_OPCODE_DPH:
    case BRW_OPCODE_DP3:
    case BRW_OPCODE_DP2: {
      // Every enabled channel of a group of four computes the same sum from the group's first
      // component on. DP2 uses two products, DP3 three and DP4 four, while DPH adds source 1's
      // fourth component to three.
      const unsigned g = i & ~3u;
      const unsigned n = op == BRW_OPCODE_DP2 ? 2 : op == BRW_OPCODE_DP4 ? 4 : 3;
      float sum = 0;
      for (unsigned c = 0; c < n; c++)
        sum += float(a[g + c].f) * float(b[g + c].f);
      if (op == BRW_OPCODE_DPH)
        sum += float(b[g + 3].f);
      r.f = sum;
      break;
    }
    case BRW_OPCODE_LINE: r.f = plane[0] * y + plane[3]; break;
    case BRW_OPCODE_PLN: r.f = plane[0] * y + plane[1] * delta_y[i] + plane[3]; break;
    default: fail("opcode %u", op);
    }
    // The accumulator takes the result before write() saturates or converts it.
    if (implicit_acc) {
      if (fl)
        m.acc_f_[ch] = float(r.f);
      else
        m.acc_i_[ch] = r.i;
    }
    const value stored = write(dst, i, r, fl, sat, &cur->dst_fast);
    // An integer product in acc0 keeps the bits above its type's dword
    // for a MACH to add to.
    if (op == BRW_OPCODE_MUL && !fl && dst.is_arf(BRW_ARF_ACCUMULATOR) && !dst.indirect)
      m.acc_i_[(ch + (dst.nr & 1) * 8) & 15] = r.i;
    // The condition tests the value as stored: a result of -0.5 saturated to 0 does not satisfy L.
    if (flag_set)
      set_flag_bit(i, compare(cond, stored, value{}, dst.type == BRW_REGISTER_TYPE_F));
  }
}

// ---------------------------------------------------------------------------
// Generation-6 MATH.
// ---------------------------------------------------------------------------

float math_function(unsigned function, float x, float y) {
  // y matters only for POW. Special inputs follow IEEE arithmetic and the host's math library, so
  // the inverse of 0 is an infinity.
  switch (function) {
  case BRW_MATH_FUNCTION_INV: return 1.0f / x;
  case BRW_MATH_FUNCTION_LOG: return std::log2(x);
  case BRW_MATH_FUNCTION_EXP: return std::exp2(x);
  case BRW_MATH_FUNCTION_SQRT: return std::sqrt(x);
  // Computed in double and narrowed once at the end, which avoids rounding the square root and the
  // quotient separately in single precision.
  case BRW_MATH_FUNCTION_RSQ: return float(1.0 / std::sqrt(double(x)));
  case BRW_MATH_FUNCTION_SIN: return std::sin(x);
  case BRW_MATH_FUNCTION_COS: return std::cos(x);
  case BRW_MATH_FUNCTION_TAN: return std::tan(x);
  case BRW_MATH_FUNCTION_POW: return std::pow(x, y);
  }
  fail("math function %u", function);
}

namespace {

bool is_int_division(unsigned function) {
  return function >= BRW_MATH_FUNCTION_INT_DIV_QUOTIENT_AND_REMAINDER && function <= BRW_MATH_FUNCTION_INT_DIV_QUOTIENT;
}

// Quotient and remainder; division by zero gives all ones and the
// dividend, the most negative value by -1 itself and 0.
void int_divide(int64_t a, int64_t b, bool is_signed, int64_t *q, int64_t *r) {
  // Both special cases are settled before the division. Otherwise the quotient is cut towards zero
  // and the remainder takes the dividend's sign: -7 by 2 gives -3 and -1.
  if (b == 0) {
    *q = is_signed ? -1 : 0xFFFFFFFF;
    *r = a;
  } else if (is_signed && a == INT32_MIN && b == -1) {
    *q = a;
    *r = 0;
  } else {
    *q = a / b;
    *r = a % b;
  }
}

}  // namespace

void eu_machine::detail::execute_math_gen6() {
  // MATH keeps its function code where other instructions keep the conditional modifier, so it
  // cannot set flags that way.
  const unsigned function = insn->get(BRW_INSN_COND_MOD);
  const operand dst = decode_dst();
  const operand s0 = decode_src(0), s1 = decode_src(1);
  const bool sat = insn->get(BRW_INSN_SATURATE) != 0;
  if (align16)
    fail("align16 MATH");
  if (function == BRW_MATH_FUNCTION_SINCOS)
    fail("SINCOS, which generation 6 does not have");
  // The hardware ignores source modifiers here and cannot read scalar
  // regions: a program relying on either computes something else.
  for (const operand *s : {&s0, &s1}) {
    if (s->is_null())
      continue;
    if (s->is_imm())
      fail("immediate source of MATH");
    if (s->negate || s->abs)
      fail("source modifier on MATH, which ignores it");
    if (s->hstride != BRW_HORIZONTAL_STRIDE_1 && exec > 1)
      fail("MATH source region without horizontal stride 1");
  }
  const bool integer = is_int_division(function);
  // Equality means a mismatch: an integer function with a float source 0 or destination, or a
  // float function with neither of them float.
  if (integer == (s0.is_float() || dst.type == BRW_REGISTER_TYPE_F))
    fail("operand types of math function %u", function);

  // As in execute_alu(), all sources are read before the first write, so the destination may
  // overlap them.
  value a[16], b[16];
  for (unsigned i = 0; i < exec; i++) {
    if (!enabled(i))
      continue;
    a[i] = read(s0, i, !integer);
    if (!s1.is_null())
      b[i] = read(s1, i, !integer);
  }
  for (unsigned i = 0; i < exec; i++) {
    if (!enabled(i))
      continue;
    value r;
    if (!integer) {
      r.f = math_function(function, float(a[i].f), float(b[i].f));
      write(dst, i, r, true, sat);
      continue;
    }
    int64_t q, rem;
    int_divide(a[i].i, b[i].i, type_signed(s0.type), &q, &rem);
    r.i = function == BRW_MATH_FUNCTION_INT_DIV_REMAINDER ? rem : q;
    write(dst, i, r, false, sat);
    if (function == BRW_MATH_FUNCTION_INT_DIV_QUOTIENT_AND_REMAINDER) {
      // The quotient has gone to dst; the remainder goes to the same element one register further
      // on.
      operand second = dst;
      second.nr += 1;
      write(second, i, value{0, rem}, false, sat);
    }
  }
}

// ---------------------------------------------------------------------------
// Flow control.
//
// mask holds the channels flow control leaves enabled. Every open IF and
// loop is an entry of the stack: an IF remembers the mask before it and the
// channels that took it, a loop the mask at its start and the channels that
// left it (BREAK, or a failing WHILE) or wait for the next iteration (CONT).
// Jumps are taken where the hardware takes them, when no channel is left to
// run the code jumped over.
// ---------------------------------------------------------------------------

flow_entry *eu_machine::detail::innermost_loop() {
  // Skips the IFs opened inside the loop. The pointer leads into the stack's storage, so it must
  // not be used after a push or a pop.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (it->loop)
      return &*it;
  return nullptr;
}

// Channels that left the innermost loop or wait for its next iteration. Masks saved by IFs may
// predate the BREAK or CONT, so whoever restores one removes these channels again. The innermost
// loop is enough, as channels lost to outer loops were already off when it opened.
uint16_t eu_machine::detail::killed() const {
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (it->loop)
      return uint16_t(it->broken | it->cont);
  return 0;
}

// The distance is in instructions and counts from the jump itself. run() checks the target after
// the instruction.
void eu_machine::detail::jump(int distance) {
  if (distance == 0)
    fail("jump of 0 (never patched)");
  next_ip = int(ip) + distance;
}

// Generation 6 has no DO: a loop opens where the jump of its WHILE points.
// Arriving from a WHILE's jump back, only the loops inside that one open.
void eu_machine::detail::enter_gen6_loops(int from_while) {
  // If loops ending at 12 and 20 both start at 4, reaching 4 from above opens 20 and then 12. The
  // jump back from 12 opens nothing, and the one from 20 opens 12 again. A negative from_while
  // stands for any other way of arriving.
  auto [first, last] = gen6_loops->equal_range(unsigned(next_ip));
  std::vector<unsigned> whiles;
  for (auto it = first; it != last; ++it)
    if (from_while < 0 || it->second < unsigned(from_while))
      whiles.push_back(it->second);
  std::sort(whiles.rbegin(), whiles.rend());  // outermost first
  for (unsigned w : whiles)
    stack.push_back({true, mask, 0, 0, 0, w, unsigned(next_ip)});
}

// A generation-6 BREAK or CONT that leaves no channel running jumps to the
// next ELSE, ENDIF or WHILE, which may close a block further on that was
// never entered: with no channel running it does nothing.
bool eu_machine::detail::unentered_block_end() {
  // Any running channel means the block was really entered, and the callers then insist that the
  // stack matches.
  if (m.gen_ != 6 || (mask & channel_range()))
    return false;
  if (stack.empty())
    return true;
  const flow_entry &top = stack.back();
  if (op == BRW_OPCODE_WHILE)
    return !top.loop || top.while_ip != ip;
  // An IF's entry remembers where that IF stands, so the block is open only if the IF belonging to
  // this ELSE or ENDIF is on top.
  const auto it = if_of->find(ip);
  return top.loop || it == if_of->end() || top.start_ip != it->second;
}

// Carries out one flow instruction by changing mask, the stack and next_ip. Bits of mask outside
// the instruction's channel range are preserved throughout, and next_ip stays at the following
// instruction unless a case jumps.
void eu_machine::detail::execute_flow() {
  const uint16_t range = uint16_t(channel_range());
  const int br = jump_unit();
  const int jump_count = insn->get_signed(BRW_INSN_JUMP_COUNT) / br;  // generations 4, 5
  const int jip = insn->get_signed(BRW_INSN_GEN6_JIP) / 2;            // generation 6
  const bool gen6 = m.gen_ == 6;

  // Checks that the block on top is the IF this instruction belongs to. The reference dies when
  // the stack is popped, so callers copy what they need first.
  auto top_if = [this]() -> flow_entry & {
    const auto it = if_of->find(ip);
    if (stack.empty() || stack.back().loop || it == if_of->end() || stack.back().start_ip != it->second)
      fail("%s of an IF that is not open", op == BRW_OPCODE_ELSE ? "ELSE" : "ENDIF");
    return stack.back();
  };
  // Channels that were on before the IF but did not take it: saved 0x00FF with 0x000F taken gives
  // 0x00F0. Channels that hit a BREAK or CONT in the first branch stay off.
  auto else_mask = [&](const flow_entry &e) {
    return uint16_t(((e.saved & ~e.cond & range) | (e.saved & ~range)) & ~killed());
  };

  switch (op) {
  case BRW_OPCODE_IF:
  case BRW_OPCODE_IFF: {
    uint16_t pred;
    const unsigned cond = insn->get(BRW_INSN_COND_MOD);
    if (gen6 && cond != BRW_CONDITIONAL_NONE) {
      // IF with a comparison of its own sources.
      const operand s0 = decode_src(0), s1 = decode_src(1);
      const bool fl = s0.is_float() || s1.is_float();
      pred = 0;
      for (unsigned i = 0; i < exec; i++)
        if (compare(cond, read(s0, i, fl), read(s1, i, fl), fl))
          pred |= uint16_t(1u << (quarter + i));
    } else {
      pred = predicate_bits();
    }
    const uint16_t taken = mask & range & pred;
    // When no channel takes an IFF no entry is pushed, so its jump has to pass the ENDIF too; an
    // ENDIF with nothing to close would fault.
    if (op == BRW_OPCODE_IFF && !taken) {
      jump(jump_count);
      break;
    }
    stack.push_back({false, mask, taken, 0, 0, 0, ip});
    mask = uint16_t((mask & ~range) | taken);
    if (taken)
      break;
    // The IF stays on the stack across this jump, for the ELSE or ENDIF that it reaches.
    if (!gen6) {
      jump(jump_count);
      break;
    }
    jump(jip);
    // Landing past the ELSE: that branch runs without its ELSE.
    if (next_ip > 0 && unsigned(next_ip) <= count && program[next_ip - 1].get(BRW_INSN_OPCODE) == BRW_OPCODE_ELSE)
      mask = else_mask(stack.back());
    break;
  }
  case BRW_OPCODE_ELSE: {
    if (unentered_block_end())
      break;
    flow_entry &e = top_if();
    mask = else_mask(e);
    if (mask & range)
      break;
    // The entry stays open here, and the ENDIF pops it.
    if (gen6) {
      jump(jip);
      break;
    }
    // Nothing runs the ELSE branch: past the ENDIF, popping the IF.
    const unsigned pops = insn->get(BRW_INSN_POP_COUNT);
    if (pops != 1)
      fail("ELSE pops %u mask-stack entries", pops);
    const uint16_t saved = e.saved;
    stack.pop_back();
    mask = saved & ~killed();
    jump(jump_count);
    break;
  }
  case BRW_OPCODE_ENDIF: {
    if (unentered_block_end())
      break;
    const uint16_t saved = top_if().saved;
    stack.pop_back();
    mask = saved & ~killed();
    break;
  }
  // The start and end positions stay 0, as only generation 6 looks at them.
  case BRW_OPCODE_DO: stack.push_back({true, mask, 0, 0, 0, 0}); break;
  case BRW_OPCODE_WHILE: {
    if (unentered_block_end())
      break;
    if (stack.empty() || !stack.back().loop)
      fail("WHILE without its loop (an IF is still open)");
    flow_entry &loop = stack.back();
    if (gen6 && loop.while_ip != ip)
      fail("WHILE of another loop");
    // Channels waiting after a CONT rejoin before the predicate is evaluated, so they too decide
    // whether to go round again.
    mask |= loop.cont;
    loop.cont = 0;
    // With mask 0x0F and flags 0x03, go is 0x03, the loop records 0x0C as having left, and the
    // jump back is taken. The loop closes only when go is empty.
    const uint16_t go = mask & range & predicate_bits();
    loop.broken |= uint16_t(mask & range & ~go);
    mask = uint16_t((mask & ~range) | go);
    if (go) {
      jump(gen6 ? jip : jump_count);
      break;
    }
    const uint16_t saved = loop.saved;
    stack.pop_back();
    // killed() is asked after the pop, so it answers for the loop around this one; the channels
    // that left this loop come back on.
    mask = saved & ~killed();
    break;
  }
  case BRW_OPCODE_BREAK:
  case BRW_OPCODE_CONTINUE: {
    flow_entry *loop = innermost_loop();
    if (!loop)
      fail("%s outside a loop", op == BRW_OPCODE_BREAK ? "BREAK" : "CONT");
    // Only channels that are running and pass the predicate leave. They stay off through every
    // ENDIF of the loop because killed() reports them.
    const uint16_t hit = mask & range & predicate_bits();
    (op == BRW_OPCODE_BREAK ? loop->broken : loop->cont) |= hit;
    mask &= uint16_t(~hit);
    if (gen6) {
      // Where the channels resume: past the WHILE after a BREAK, at the
      // WHILE or the loop's start after a CONT.
      const int uip = int(ip) + insn->get_signed(BRW_INSN_BRANCH_UIP) / 2;
      const bool resumes = op == BRW_OPCODE_BREAK ? uip == int(loop->while_ip) + 1
                                                  : uip == int(loop->while_ip) || uip == int(loop->start_ip);
      if (!resumes)
        fail("%s resumes at instruction %d, outside its loop's ends", op == BRW_OPCODE_BREAK ? "BREAK" : "CONT", uip);
      // Nothing is popped here. Each ELSE, ENDIF or WHILE reached with no channel running either
      // closes its own block or is passed over by unentered_block_end().
      if (!(mask & range))
        jump(insn->get_signed(BRW_INSN_BRANCH_JIP) / 2);
      break;
    }
    // Generations 4 and 5 jump once no channel of the loop is left to
    // run before the target, popping the IFs they leave.
    const uint16_t alive = loop->saved & ~loop->broken & ~loop->cont & range;
    // An empty mask is not enough to jump: inside an IF, other channels of the loop may still be
    // waiting for the ELSE or ENDIF.
    if (alive)
      break;
    const unsigned pops = insn->get(BRW_INSN_POP_COUNT);
    // Entries above the loop's own are the IFs open inside it. loop must not be used after the
    // resize below.
    const size_t open_ifs = size_t(&stack.back() - loop);
    if (pops != open_ifs)
      fail("%s pops %u mask-stack entries inside %zu open IFs", op == BRW_OPCODE_BREAK ? "BREAK" : "CONT", pops,
           open_ifs);
    stack.resize(stack.size() - pops);
    // A BREAK's jump goes past the WHILE, so the loop's entry has to go as well. A CONT keeps it,
    // for the WHILE to let the waiting channels back in.
    if (op == BRW_OPCODE_BREAK) {
      const uint16_t saved = stack.back().saved;
      stack.pop_back();
      mask = saved & ~killed();
    }
    jump(jump_count);
    break;
  }
  case BRW_OPCODE_JMPI: {
    // The distance is an immediate or a register's first element (a
    // jump table indexed at run time).
    const operand s1 = decode_src(1);
    if (!s1.is_imm() && s1.type != BRW_REGISTER_TYPE_D && s1.type != BRW_REGISTER_TYPE_UD)
      fail("JMPI distance of register type %u", s1.type);
    const int distance = s1.is_imm() ? int32_t(s1.imm) : int32_t(read_raw(s1, 0));
    if (distance % br)
      fail("JMPI distance %d not in whole instructions", distance);
    // A jump of the whole thread: only the predicate of the first channel counts, and mask is not
    // consulted. The distance counts from the next instruction, so 0 is valid here, unlike in
    // jump().
    if (predicate(quarter))
      next_ip = int(ip) + 1 + distance / br;
    break;
  }
  }
}

// ---------------------------------------------------------------------------
// The run.
// ---------------------------------------------------------------------------

void eu_machine::detail::execute() {
  // Sends each opcode to its unit and rejects those the machine's generation does not have.
  // Operand checks are left to the units.
  switch (op) {
  case BRW_OPCODE_NOP: return;
  case BRW_OPCODE_SEND:
  case BRW_OPCODE_SENDC: execute_send(); return;
  case BRW_OPCODE_MATH:
    if (m.gen_ != 6)
      fail("MATH below generation 6");
    execute_math_gen6();
    return;
  case BRW_OPCODE_IF:
  case BRW_OPCODE_ELSE:
  case BRW_OPCODE_ENDIF:
  case BRW_OPCODE_WHILE:
  case BRW_OPCODE_BREAK:
  case BRW_OPCODE_CONTINUE:
  case BRW_OPCODE_JMPI: execute_flow(); return;
  case BRW_OPCODE_IFF:
  case BRW_OPCODE_DO:
    if (m.gen_ == 6)
      fail("opcode %u on generation 6", op);
    execute_flow();
    return;
  case BRW_OPCODE_MOV:
  case BRW_OPCODE_SEL:
  case BRW_OPCODE_NOT:
  case BRW_OPCODE_AND:
  case BRW_OPCODE_OR:
  case BRW_OPCODE_XOR:
  case BRW_OPCODE_SHR:
  case BRW_OPCODE_SHL:
  case BRW_OPCODE_ASR:
  case BRW_OPCODE_CMP:
  case BRW_OPCODE_ADD:
  case BRW_OPCODE_MUL:
  case BRW_OPCODE_MAC:
  case BRW_OPCODE_MACH:
  case BRW_OPCODE_FRC:
  case BRW_OPCODE_RNDD:
  case BRW_OPCODE_RNDE:
  case BRW_OPCODE_RNDZ:
  case BRW_OPCODE_LZD:
  case BRW_OPCODE_DP4:
  case BRW_OPCODE_DPH:
  case BRW_OPCODE_DP3:
  case BRW_OPCODE_DP2:
  case BRW_OPCODE_LINE:
  case BRW_OPCODE_PLN: execute_alu(); return;
  }
  fail("unmodelled opcode %u", op);
}

// Dispatch bits beyond the width are dropped, so width 8 keeps at most 0xFF. mask starts from
// dispatch, so dispatch must be declared before it in the class. The width itself is checked in
// run(), where a fault can be reported.
eu_machine::detail::detail(eu_machine &machine, const brw_eu_insn *program, unsigned count, unsigned width,
                           uint32_t dispatch_mask)
    : m(machine),
      program(program),
      count(count),
      width(width),
      dispatch(uint16_t(dispatch_mask & (width < 16 ? (1u << (width & 15)) - 1 : 0xFFFFu))),
      mask(dispatch) {}

// Prepares the block tables and executes until the end of thread, the end of the program or a
// fault. Faults do not leave this function: they come back as error text with ok unset, and the
// registers keep what was written up to then.
eu_run_result eu_machine::detail::run() {
  eu_run_result result;
  try {
    if (width != 8 && width != 16)
      fail("dispatch width %u", width);
    decoded = &m.decoded(program, count);
    if_of = &decoded->if_of;
    gen6_loops = &decoded->gen6_loops;
    if (!decoded->scanned) {
      // A scan that faulted leaves its tables partly filled with scanned still false, so a new
      // attempt starts by emptying them.
      if_of->clear();
      gen6_loops->clear();
      std::vector<unsigned> open_ifs;
      for (unsigned i = 0; i < count; i++) {
        const unsigned opcode = program[i].get(BRW_INSN_OPCODE);
        if (opcode == BRW_OPCODE_IF || opcode == BRW_OPCODE_IFF)
          open_ifs.push_back(i);
        // Pairs blocks by their order in the program: with an IF at 2, an ELSE at 5 and an ENDIF
        // at 8, both 5 and 8 map to 2.
        if ((opcode == BRW_OPCODE_ELSE || opcode == BRW_OPCODE_ENDIF) && !open_ifs.empty())
          (*if_of)[i] = open_ifs.back();
        if (opcode == BRW_OPCODE_ENDIF && !open_ifs.empty())
          open_ifs.pop_back();
      }
      if (m.gen_ == 6) {
        for (unsigned i = 0; i < count; i++) {
          if (program[i].get(BRW_INSN_OPCODE) != BRW_OPCODE_WHILE)
            continue;
          const int start = int(i) + program[i].get_signed(BRW_INSN_GEN6_JIP) / 2;
          if (start < 0 || start > int(i))
            fail("WHILE at %u jumps to %d", i, start);
          // Several loops may start at one instruction, so a start can have more than one entry.
          gen6_loops->emplace(unsigned(start), i);
        }
      }
      decoded->scanned = true;
    }
    if (m.gen_ == 6) {
      // A loop may begin at the very first instruction, which no earlier instruction leads to.
      next_ip = 0;
      enter_gen6_loops(-1);
    }
    while (ip < count) {
      // Bounds the number of instructions executed, so a program that loops forever ends in a
      // fault.
      if (result.executed >= m.step_limit)
        fail("still running after %u instructions", m.step_limit);
      result.executed++;
      decode();
      // Set before execution, so that jumps and writes to the instruction pointer can replace it.
      next_ip = int(ip) + 1;
      execute();
      if (eot) {
        result.end_of_thread = true;
        break;
      }
      // A target equal to count is allowed: the program then ends normally, with ok set but
      // without end_of_thread.
      if (next_ip < 0 || unsigned(next_ip) > count)
        fail("jump to instruction %d outside the program", next_ip);
      // A jump back by a WHILE passes its own position, so loops that are still open are not
      // opened twice.
      if (m.gen_ == 6 && gen6_loops->count(unsigned(next_ip)))
        enter_gen6_loops(op == BRW_OPCODE_WHILE && next_ip <= int(ip) ? int(ip) : -1);
      ip = unsigned(next_ip);
    }
    result.ok = true;
  } catch (const fault &f) {
    char where[32];
    // The position is printed as a byte offset: instruction 3 appears as 0x0030.
    std::snprintf(where, sizeof where, "0x%04x: ", ip * 16);
    result.error =
        where + f.what + "\n" + (ip < count ? disassemble(program[ip], m.gen_) : std::string("(past the end)"));
  }
  return result;
}

eu_machine::eu_machine(int gen, bool g4x) : gen_(gen), g4x_(g4x) {}

// The entry of a program; one whose words changed since is decoded anew.
decoded_program &eu_machine::decoded(const brw_eu_insn *program, unsigned count) {
  constexpr size_t kPrograms = 16;
  if (!cache_) {
    cache_ = std::make_shared<program_cache>();
    // run() holds a reference to an entry while it executes, so the vector must never reallocate;
    // it is not grown beyond this reserve.
    cache_->programs.reserve(kPrograms);  // entries stay where they are
  }
  program_cache &c = *cache_;
  const size_t bytes = size_t(count) * sizeof(brw_eu_insn);
  decoded_program *entry = nullptr;
  // An entry holds the fast regions that fit the registers it was decoded
  // for.
  for (decoded_program &p : c.programs)
    if (p.program == program && p.words.size() == count && p.grf_registers == grf_registers) {
      // The caller may have put new instructions at the same address, so the words are compared as
      // well.
      if (count == 0 || std::memcmp(p.words.data(), program, bytes) == 0)
        return p;
      // A stale entry is refilled in place, so it takes no second slot.
      entry = &p;
      break;
    }
  if (!entry) {
    if (c.programs.size() < kPrograms) {
      entry = &c.programs.emplace_back();
    } else {
      // Once all slots are in use they are replaced in turn, oldest position first.
      entry = &c.programs[c.next];
      c.next = unsigned((c.next + 1) % kPrograms);
    }
  }
  entry->program = program;
  entry->grf_registers = grf_registers;
  entry->words.assign(program, program + count);
  // Fresh entries are not ready, so each instruction is decoded again when first reached.
  entry->insns.assign(count, decoded_insn{});
  entry->scanned = false;
  return *entry;
}

// Each run gets a new thread state, while registers, collected messages and the decode cache
// belong to the machine and carry over from run to run.
eu_run_result eu_machine::run(const brw_eu_insn *program, unsigned count, unsigned width, uint32_t dispatch_mask) {
  detail thread(*this, program, count, width, dispatch_mask);
  return thread.run();
}

}  // namespace eu_exec
