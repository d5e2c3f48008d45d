// EU disassembler: one text line per instruction (two for SEND/SENDC),
// every field turned into text through a table indexed by its value.
#include <cstdarg>
#include <cstring>

#include "dri/hx40/brw_eu.h"

namespace {

// Characters written on the current line; operands are aligned to
// columns 16, 32, 48 and 64.
thread_local int column;

// Prints decoded EU instructions as aligned text. brw_disasm_insn drives the work in output order:
// predicate, mnemonic, operands, message line, options. Each part reads its fields and looks most
// of them up through control, which returns 1 for a value without a name; callers combine these
// results and carry on, so a bad field still leaves a full line. Text passes through string, which
// adds its length to the per-thread column that pad aligns against and newline resets.
void string(FILE *file, const char *s) {
  std::fputs(s, file);
  column += int(std::strlen(s));
}

// Text is cut at 1022 characters.
[[gnu::format(printf, 2, 3)]] void format(FILE *file, const char *fmt, ...) {
  char buf[1023];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  // Going through string counts the characters left after the cut, not the length that the format
  // asked for.
  string(file, buf);
}

void newline(FILE *file) {
  // Written directly and not through string, so that the line break is not counted as a column.
  std::fputs("\n", file);
  column = 0;
}

// At least one space, then up to the column.
void pad(FILE *file, int target) {
  do
    string(file, " ");
  while (column < target);
}

// Name tables: nullptr marks a value without a name (an error), "" a
// value that prints nothing.
template <size_t N>
int control(FILE *file, const char *name, const char *const (&table)[N], unsigned value, int *space = nullptr) {
  // The range test comes first, so the table is never read past its end. Tables declared longer
  // than their initializer have nullptr in the remaining entries, which makes those values invalid
  // as well.
  if (value >= N || !table[value]) {
    // Reports the bad value in place and lets the caller go on; the separator flag stays as it
    // was.
    std::fprintf(file, "*** invalid %s value %d ", name, value);
    return 1;
  }
  // Returns before the separator is written, so default settings leave no double spaces in the
  // output.
  if (!table[value][0])
    return 0;
  // The flag says whether something before this name needs a space after it. It is set once a name
  // has been printed and shared by a run of calls.
  if (space && *space)
    string(file, " ");
  string(file, table[value]);
  if (space)
    *space = 1;
  return 0;
}

// A null name marks an opcode that is not in the list. The two counts decide which operand columns
// are printed.
struct opcode_info {
  const char *name;
  int nsrc, ndst;
};

// Built at compile time. Rows that the list does not fill keep a null name and zero counts, so an
// unknown opcode prints no operands.
constexpr auto opcode_table = [] {
  struct table {
    opcode_info rows[128] = {};
  } t;
#define BRW_EU_OPCODE_ROW(op, value, text, srcs, dsts) t.rows[value] = {text, srcs, dsts};
  BRW_EU_OPCODES(BRW_EU_OPCODE_ROW)
#undef BRW_EU_OPCODE_ROW
  return t;
}();

const char *const access_mode[2] = {"align1", "align16"};
const char *const mask_ctrl[2] = {"", "nomask"};
// Used on generation 6 in place of mask_ctrl for the same field; here both values print.
const char *const wectrl[2] = {"WE_normal", "WE_all"};
const char *const dep_ctrl[4] = {"", "NoDDClr", "NoDDChk", "NoDDClr,NoDDChk"};
const char *const compr_ctrl[4] = {"", "sechalf", "compr", "compr4"};
const char *const thread_ctrl[4] = {"", nullptr, "switch", nullptr};
const char *const pred_inv[2] = {"+", "-"};
// Entry 0 is null because the table is consulted only when the predicate field is nonzero. Entry 1
// is plain predication and adds no suffix.
const char *const pred_ctrl_align1[16] = {nullptr,  "",       ".anyv",  ".allv",  ".any2h",  ".all2h",
                                          ".any4h", ".all4h", ".any8h", ".all8h", ".any16h", ".all16h",
                                          nullptr,  nullptr,  nullptr,  nullptr};
// Only eight entries are given; values 8 to 15 are null and reported as invalid.
const char *const pred_ctrl_align16[16] = {nullptr, "", ".x", ".y", ".z", ".w", ".any4h", ".all4h"};
const char *const conditional_modifier[16] = {"", ".e", ".ne", ".g", ".ge", ".l", ".le", ".r", ".o", ".u"};
const char *const saturate[2] = {"", ".sat"};
const char *const debug_ctrl[2] = {"", ".breakpoint"};
const char *const accwr[2] = {"", "AccWrEnable"};
const char *const end_of_thread[2] = {"", "EOT"};
const char *const exec_size[8] = {"1", "2", "4", "8", "16", "32"};
// Indexed by the stored code and not by the stride: code 4 prints 8. Codes 7 to 14 have no name,
// and 15 is the one-dimensional form.
const char *const vert_stride[16] = {"0",     "1",     "2",     "4",     "8",     "16",    "32",    nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "VxH"};
const char *const width[8] = {"1", "2", "4", "8", "16"};
const char *const horiz_stride[4] = {"0", "1", "2", "4"};
const char *const chan_sel[4] = {"x", "y", "z", "w"};
// Names register operands only. Immediates go through imm, where 5 and 6 have other meanings.
const char *const reg_encoding[8] = {"UD", "D", "UW", "W", "UB", "B", nullptr, "F"};
const char *const reg_file[4] = {"A", "g", "m", "imm"};
// An empty mask prints a lone dot so that it stands out, while the full mask, 15, prints nothing.
const char *const writemask[16] = {".",  ".x",  ".y",  ".xy",  ".z",  ".xz",  ".yz",  ".xyz",
                                   ".w", ".xw", ".yw", ".xyw", ".zw", ".xzw", ".yzw", ""};
const char *const negate[2] = {"", "-"};
const char *const abs_[2] = {"", "(abs)"};
const char *const target_function[16] = {"null", "math",  "sampler", "gateway",
                                         "read", "write", "urb",     "thread_spawner"};
const char *const math_function[16] = {nullptr, "inv",    "log", "exp", "sqrt",      "rsq",    "sin",
                                       "cos",   "sincos", "tan", "pow", "intdivmod", "intmod", "intdiv"};
const char *const math_saturate[2] = {"", "sat"};
const char *const math_signed[2] = {"", "signed"};
const char *const math_scalar[2] = {"", "scalar"};
const char *const math_precision[2] = {"", "partial_precision"};
const char *const sampler_target_format[4] = {"F", nullptr, "UD", "D"};
const char *const urb_opcode[16] = {"urb_write", "ff_sync"};
const char *const urb_swizzle[4] = {"", "interleave", "transpose", nullptr};
const char *const urb_allocate[2] = {"", "allocate"};
const char *const urb_used[2] = {"", "used"};
const char *const urb_complete[2] = {"", "complete"};

// Bytes per element when printing sub-register numbers; type 6 has none.
constexpr unsigned element_size[8] = {4, 4, 2, 2, 1, 1, 0, 4};

// Turns a byte offset into an element index: 16 bytes are element 4 of an F register and element 8
// of a W register. Where the size is 0 the byte count is returned unchanged, which avoids a
// division by zero.
unsigned in_elements(unsigned bytes, unsigned type) {
  const unsigned size = element_size[type];
  return size ? bytes / size : bytes;
}

// Prints the register's name; returns true when that ends the operand
// (null and ip have no sub-register, region or type).
bool reg_name(FILE *file, unsigned reg_file_value, unsigned nr, int *err) {
  // Bit 7 is a compr4 marker on message registers and not part of the number: 0x82 prints as m2.
  // The options code reads the same bit to print the marker.
  if (reg_file_value == BRW_MESSAGE_REGISTER_FILE)
    nr &= ~(1u << 7);
  if (reg_file_value != BRW_ARCHITECTURE_REGISTER_FILE) {
    *err |= control(file, "src reg file", reg_file, reg_file_value);
    format(file, "%d", nr);
    return false;
  }
  // Architecture registers pack the register in the high nibble and its index in the low one, so
  // 0x21 prints as acc1.
  const unsigned index = nr & 0x0F;
  switch (nr & 0xF0) {
  case BRW_ARF_NULL: string(file, "null"); return true;
  case BRW_ARF_ADDRESS: format(file, "a%d", index); break;
  case BRW_ARF_ACCUMULATOR: format(file, "acc%d", index); break;
  case BRW_ARF_FLAG: format(file, "f%d", index); break;
  case BRW_ARF_MASK: format(file, "mask%d", index); break;
  case BRW_ARF_MASK_STACK_DEPTH: format(file, "msd%d", index); break;
  case BRW_ARF_STATE: format(file, "sr%d", index); break;
  case BRW_ARF_CONTROL: format(file, "cr%d", index); break;
  case BRW_ARF_NOTIFICATION_COUNT: format(file, "n%d", index); break;
  case BRW_ARF_IP: string(file, "ip"); return true;
  // An unknown register prints its whole number, not just the index, and is not counted as an
  // error.
  default: format(file, "ARF%d", nr); break;
  }
  return false;
}

// Zero parts are left out: sub-register 2 with offset 16 gives g[a0.2 16], and both zero give
// g[a0].
void indirect_address(FILE *file, unsigned addr_subnr, int offset) {
  string(file, "g[a0");
  if (addr_subnr)
    format(file, ".%d", addr_subnr);
  if (offset)
    format(file, " %d", offset);
  string(file, "]");
}

// The access mode decides how the remaining destination bits are read: align16 has a writemask and
// a one-bit sub-register, align1 a byte sub-register and a stride. The type is printed last in
// both, unless the register name ends the operand.
int dest(FILE *file, const brw_eu_insn &insn) {
  int err = 0;
  const unsigned file_value = insn.get(BRW_INSN_DST_FILE);
  const unsigned type = insn.get(BRW_INSN_DST_TYPE);
  const bool indirect = insn.get(BRW_INSN_DST_ADDR_MODE) != BRW_ADDRESS_DIRECT;

  if (insn.get(BRW_INSN_ACCESS_MODE) == BRW_ALIGN_16) {
    if (indirect) {
      string(file, "Indirect align16 address mode not supported");
      return err;
    }
    if (reg_name(file, file_value, insn.get(BRW_INSN_DST_NR), &err))
      return err;
    // Align16 stores the sub-register as a single bit that stands for 16 bytes, so an F
    // destination prints .4.
    if (insn.get(BRW_INSN_DST_SUBNR_HIGH))
      format(file, ".%d", in_elements(16, type));
    string(file, "<1>");
    err |= control(file, "writemask", writemask, insn.get(BRW_INSN_DST_WRITEMASK));
    err |= control(file, "dest reg encoding", reg_encoding, type);
    return err;
  }

  if (indirect) {
    indirect_address(file, insn.get(BRW_INSN_DST_ADDR_SUBNR), insn.get_signed(BRW_INSN_DST_IND_OFFSET));
  } else {
    if (reg_name(file, file_value, insn.get(BRW_INSN_DST_NR), &err))
      return err;
    // The field counts bytes, so it is scaled to the type before printing: byte 8 of a D register
    // is .2. Zero is left out.
    if (const unsigned subnr = insn.get(BRW_INSN_DST_SUBNR))
      format(file, ".%d", in_elements(subnr, type));
  }
  format(file, "<%d>", insn.get(BRW_INSN_DST_HSTRIDE));
  err |= control(file, "dest reg encoding", reg_encoding, type);
  return err;
}

// Prints an align1 source region as decoded numbers: the stored codes 4, 3 and 1 come out as
// <8,8,1>.
int region(FILE *file, const brw_eu_insn &insn, const brw_eu_src_fields &f) {
  int err = 0;
  string(file, "<");
  err |= control(file, "vert stride", vert_stride, insn.get(f.vstride));
  string(file, ",");
  err |= control(file, "width", width, insn.get(f.width));
  string(file, ",");
  err |= control(file, "horiz stride", horiz_stride, insn.get(f.hstride));
  string(file, ">");
  return err;
}

// The type is read here as an immediate type, so 5 is a packed float vector and not B. The values
// 0 to 7 each have a case, and the result is always 0.
int imm(FILE *file, unsigned type, uint32_t value) {
  switch (type) {
  case BRW_REGISTER_TYPE_UD: format(file, "0x%08xUD", value); break;
  case BRW_REGISTER_TYPE_D: format(file, "%dD", int32_t(value)); break;
  case BRW_REGISTER_TYPE_UW: format(file, "0x%04xUW", value & 0xFFFF); break;
  // Narrowing to 16 bits before printing restores the sign: 0x0000FFFF prints as -1W.
  case BRW_REGISTER_TYPE_W: format(file, "%dW", int16_t(value & 0xFFFF)); break;
  case BRW_REGISTER_TYPE_UB: format(file, "0x%02xUB", value & 0xFF); break;
  case BRW_IMMEDIATE_TYPE_VF: string(file, "Vector Float"); break;
  case BRW_IMMEDIATE_TYPE_V: format(file, "0x%08xV", value); break;
  // Reinterprets the bits as a float; a plain conversion would print the integer's value instead.
  case BRW_REGISTER_TYPE_F: format(file, "%-gF", double(std::bit_cast<float>(value))); break;
  }
  return 0;
}

// The identity prints nothing and a replicated channel prints one letter, so four equal selectors
// of 1 give .y. Other patterns print four letters.
int swizzle(FILE *file, const brw_eu_insn &insn, const brw_eu_src_fields &f) {
  const unsigned chan[4] = {insn.get(f.swz_x), insn.get(f.swz_y), insn.get(f.swz_z), insn.get(f.swz_w)};
  if (chan[0] == 0 && chan[1] == 1 && chan[2] == 2 && chan[3] == 3)
    return 0;
  int err = 0;
  string(file, ".");
  if (chan[0] == chan[1] && chan[0] == chan[2] && chan[0] == chan[3])
    return control(file, "channel select", chan_sel, chan[0]);
  for (unsigned c : chan)
    err |= control(file, "channel select", chan_sel, c);
  return err;
}

// The argument which must be 0 or 1 for the two sources; it picks the set of field positions, so
// one body decodes both.
int src(FILE *file, const brw_eu_insn &insn, int which) {
  const brw_eu_src_fields &f = BRW_INSN_SRC[which];
  const unsigned file_value = insn.get(f.file);
  const unsigned type = insn.get(f.type);
  // Comes first because an immediate has no register, modifier or region to decode; its value is
  // read from a field of its own.
  if (file_value == BRW_IMMEDIATE_VALUE)
    return imm(file, type, insn.get(BRW_INSN_IMM));

  int err = 0;
  const bool indirect = insn.get(f.address_mode) != BRW_ADDRESS_DIRECT;
  if (insn.get(BRW_INSN_ACCESS_MODE) == BRW_ALIGN_16) {
    if (indirect) {
      string(file, "Indirect align16 address mode not supported");
      return 1;
    }
    // Modifiers go ahead of the name, so a negated absolute value of register 2 begins -(abs)g2.
    err |= control(file, "negate", negate, insn.get(f.negate));
    err |= control(file, "abs", abs_, insn.get(f.abs));
    if (reg_name(file, file_value, insn.get(f.nr), &err))
      return err;
    if (insn.get(f.subnr_high))
      format(file, ".%d", in_elements(16, type));
    string(file, "<");
    err |= control(file, "vert stride", vert_stride, insn.get(f.vstride));
    // Only the vertical stride is read in align16; the width of 4 and the horizontal stride of 1
    // are fixed text. The swizzle takes the place of the other region fields.
    string(file, ",4,1>");
    err |= swizzle(file, insn, f);
    err |= control(file, "src da16 reg type", reg_encoding, type);
    return err;
  }

  err |= control(file, "negate", negate, insn.get(f.negate));
  err |= control(file, "abs", abs_, insn.get(f.abs));
  if (indirect) {
    indirect_address(file, insn.get(f.addr_subnr), insn.get_signed(f.ind_offset));
  } else {
    if (reg_name(file, file_value, insn.get(f.nr), &err))
      return err;
    if (const unsigned subnr = insn.get(f.subnr))
      format(file, ".%d", in_elements(subnr, type));
  }
  err |= region(file, insn, f);
  err |= control(file, "src reg encoding", reg_encoding, type);
  return err;
}

// The second line of SEND/SENDC: target and descriptor.
int message(FILE *file, const brw_eu_insn &insn, int gen) {
  int err = 0;
  int space = 0;
  // Each generation keeps the target elsewhere. On generation 6 it is in the conditional modifier
  // field, which is why brw_disasm_insn does not print a condition for sends.
  const unsigned target = gen == 6   ? insn.get(BRW_INSN_COND_MOD)
                          : gen == 5 ? insn.get(BRW_INSN_GEN5_SEND_SFID)
                                     : insn.get(BRW_MSG_GEN4_SFID);
  const unsigned bt = insn.get(BRW_MSG_BINDING_TABLE);
  // The two length fields also moved after generation 4, so they are chosen here once for the
  // cases below.
  const unsigned mlen = insn.get(gen == 4 ? BRW_MSG_GEN4_MLEN : BRW_MSG_GEN5_MLEN);
  const unsigned rlen = insn.get(gen == 4 ? BRW_MSG_GEN4_RLEN : BRW_MSG_GEN5_RLEN);

  newline(file);
  // Starts the second line under the destination column.
  pad(file, 16);
  err |= control(file, "target function", target_function, target, &space);

  switch (target) {
  case BRW_SFID_MATH:
    err |= control(file, "math function", math_function, insn.get(BRW_MSG_MATH_FUNCTION), &space);
    err |= control(file, "math saturate", math_saturate, insn.get(BRW_MSG_MATH_SATURATE), &space);
    err |= control(file, "math signed", math_signed, insn.get(BRW_MSG_MATH_SIGNED), &space);
    err |= control(file, "math scalar", math_scalar, insn.get(BRW_MSG_MATH_DATA_TYPE), &space);
    err |= control(file, "math precision", math_precision, insn.get(BRW_MSG_MATH_PRECISION), &space);
    break;
  case BRW_SFID_SAMPLER:
    // Generation 4 descriptors carry a return format, which is printed by name; later ones carry a
    // message type and SIMD mode, printed as numbers.
    if (gen == 4) {
      format(file, " (%d, %d, ", bt, insn.get(BRW_MSG_SAMPLER));
      err |= control(file, "sampler target format", sampler_target_format, insn.get(BRW_MSG_SAMPLER_965_RETURN_FORMAT));
      string(file, ")");
    } else {
      format(file, " (%d, %d, %d, %d)", bt, insn.get(BRW_MSG_SAMPLER), insn.get(BRW_MSG_SAMPLER_TYPE),
             insn.get(BRW_MSG_SAMPLER_SIMD_MODE));
    }
    break;
  case BRW_SFID_DATAPORT_READ:
  case BRW_SFID_DATAPORT_WRITE:
    // Generation 6 uses one layout for reads and writes, so this test must come before the split
    // by target.
    if (gen == 6) {
      format(file, " (%d, %d, %d, %d, %d, %d)", bt, insn.get(BRW_DP_READ_GEN6.control), insn.get(BRW_DP_READ_GEN6.type),
             insn.get(BRW_MSG_GEN6_SEND_COMMIT), mlen, rlen);
    } else if (target == BRW_SFID_DATAPORT_WRITE) {
      // The control is printed with the last-render-target bit above it.
      constexpr brw_eu_field write_control{104, 107};
      format(file, " (%d, %d, %d, %d)", bt, insn.get(write_control), insn.get(BRW_DP_WRITE_GEN4.type),
             insn.get(BRW_DP_WRITE_GEN4.send_commit));
    } else {
      // The control and type fields of a read sit at different positions on generations 4 and 5,
      // so the layout is picked before either is read.
      const brw_dp_read_layout &layout = gen == 5 ? BRW_DP_READ_G4X : BRW_DP_READ_965;
      format(file, " (%d, %d, %d)", bt, insn.get(layout.control), insn.get(layout.type));
    }
    break;
  case BRW_SFID_URB:
    format(file, " %d", insn.get(BRW_MSG_URB_OFFSET));
    // The offset was printed with format, which does not touch the flag, so it is set here to
    // separate the next name.
    space = 1;
    if (gen >= 5)
      err |= control(file, "urb opcode", urb_opcode, insn.get(BRW_MSG_URB_OPCODE), &space);
    err |= control(file, "urb swizzle", urb_swizzle, insn.get(BRW_MSG_URB_SWIZZLE), &space);
    err |= control(file, "urb allocate", urb_allocate, insn.get(BRW_MSG_URB_ALLOCATE), &space);
    err |= control(file, "urb used", urb_used, insn.get(BRW_MSG_URB_USED), &space);
    err |= control(file, "urb complete", urb_complete, insn.get(BRW_MSG_URB_COMPLETE), &space);
    if (gen >= 5)
      format(file, " mlen %d, rlen %d\n", mlen, rlen);
    break;
  case BRW_SFID_THREAD_SPAWNER: break;
  // Reached by targets without a decoder here, such as null and the gateway; the lengths are still
  // printed afterwards.
  default: format(file, "unsupported target %d", target); break;
  }
  if (space)
    string(file, " ");
  format(file, "mlen %d", mlen);
  format(file, " rlen %d", rlen);
  return err;
}

// Generation 6 reads the compression bits as the quarter (8-wide) or half
// (16-wide) of the dispatch the instruction works on.
void quarter_control(FILE *file, const brw_eu_insn &insn) {
  const unsigned compression = insn.get(BRW_INSN_COMPRESSION);
  switch (insn.get(BRW_INSN_EXEC_SIZE)) {
  case BRW_EXECUTE_8: {
    static const char *const quarters[4] = {" 1Q", " 2Q", " 3Q", " 4Q"};
    // The compression value is the quarter index itself: 0 prints 1Q and 3 prints 4Q.
    string(file, quarters[compression]);
    break;
  }
  // Only the upper bit selects the half, so 0 and 1 print 1H while 2 and 3 print 2H. Other widths
  // fall to the default and print nothing.
  case BRW_EXECUTE_16: string(file, compression & 2 ? " 2H" : " 1H"); break;
  default: break;
  }
}

int options(FILE *file, const brw_eu_insn &insn, int gen, unsigned opcode, int ndst) {
  int err = 0;
  // Starts set so that the first name is separated from the opening brace.
  int space = 1;
  string(file, "{");
  err |= control(file, "access mode", access_mode, insn.get(BRW_INSN_ACCESS_MODE), &space);
  if (gen == 6)
    err |= control(file, "write enable control", wectrl, insn.get(BRW_INSN_MASK_CONTROL), &space);
  else
    err |= control(file, "mask control", mask_ctrl, insn.get(BRW_INSN_MASK_CONTROL), &space);
  err |= control(file, "dependency control", dep_ctrl, insn.get(BRW_INSN_DEP_CONTROL), &space);

  if (gen == 6) {
    quarter_control(file, insn);
  } else if (insn.get(BRW_INSN_COMPRESSION) == BRW_COMPRESSION_COMPRESSED && ndst > 0 &&
             insn.get(BRW_INSN_DST_FILE) == BRW_MESSAGE_REGISTER_FILE && (insn.get(BRW_INSN_DST_NR) & (1u << 7))) {
    string(file, " compr4");
  } else {
    err |= control(file, "compression control", compr_ctrl, insn.get(BRW_INSN_COMPRESSION), &space);
  }

  err |= control(file, "thread control", thread_ctrl, insn.get(BRW_INSN_THREAD_CONTROL), &space);
  if (gen == 6)
    err |= control(file, "acc write control", accwr, insn.get(BRW_INSN_ACC_WR_CONTROL), &space);
  // End of thread belongs to the message descriptor, so it is read for sends only.
  if (opcode == BRW_OPCODE_SEND || opcode == BRW_OPCODE_SENDC)
    err |= control(file, "end of thread", end_of_thread, insn.get(BRW_MSG_EOT), &space);
  if (space)
    string(file, " ");
  string(file, "}");
  return err;
}

// These four opcodes have no destination in the opcode list; on generation 6 their jump distance
// is printed in its place.
bool is_gen6_branch(unsigned opcode) {
  return opcode == BRW_OPCODE_IF || opcode == BRW_OPCODE_ELSE || opcode == BRW_OPCODE_ENDIF ||
         opcode == BRW_OPCODE_WHILE;
}

}  // namespace

// Returns 0 if the fields that were looked up had names, and nonzero otherwise; the text is
// written either way. The generation must match the one the instruction was encoded for, since it
// selects field positions and meanings.
int brw_disasm_insn(FILE *file, const brw_eu_insn *insn_ptr, int gen) {
  const brw_eu_insn &insn = *insn_ptr;
  const unsigned opcode = insn.get(BRW_INSN_OPCODE);
  const opcode_info &info = opcode_table.rows[opcode];
  const bool is_send = opcode == BRW_OPCODE_SEND || opcode == BRW_OPCODE_SENDC;
  int err = 0;

  // Zero means the instruction is not predicated, and no prefix is printed. Plain predication on
  // the second flag sub-register gives (+f0.1).
  if (insn.get(BRW_INSN_PRED_CONTROL)) {
    string(file, "(");
    err |= control(file, "predicate inverse", pred_inv, insn.get(BRW_INSN_PRED_INVERSE));
    string(file, "f0");
    if (insn.get(BRW_INSN_FLAG_SUBREG))
      string(file, ".1");
    // The same value means different things in the two modes: 2 is .anyv in align1 and .x in
    // align16.
    if (insn.get(BRW_INSN_ACCESS_MODE) == BRW_ALIGN_1)
      err |= control(file, "predicate control align1", pred_ctrl_align1, insn.get(BRW_INSN_PRED_CONTROL));
    else
      err |= control(file, "predicate control align16", pred_ctrl_align16, insn.get(BRW_INSN_PRED_CONTROL));
    string(file, ") ");
  }

  if (info.name) {
    string(file, info.name);
  } else {
    std::fprintf(file, "*** invalid opcode value %d ", opcode);
    err = 1;
  }
  err |= control(file, "saturate", saturate, insn.get(BRW_INSN_SATURATE));
  err |= control(file, "debug control", debug_ctrl, insn.get(BRW_INSN_DEBUG_CONTROL));

  // MATH keeps its function in the conditional modifier field, so that field must not be looked up
  // as a condition here.
  if (opcode == BRW_OPCODE_MATH) {
    string(file, " ");
    err |= control(file, "function", math_function, insn.get(BRW_INSN_COND_MOD));
  } else if (!is_send) {
    err |= control(file, "conditional modifier", conditional_modifier, insn.get(BRW_INSN_COND_MOD));
  }

  if (opcode != BRW_OPCODE_NOP) {
    string(file, "(");
    err |= control(file, "execution size", exec_size, insn.get(BRW_INSN_EXEC_SIZE));
    string(file, ")");
  }

  // Before generation 6 this field of a SEND holds a number and not a condition, so it is printed
  // raw.
  if (opcode == BRW_OPCODE_SEND && gen < 6)
    format(file, " %d", insn.get(BRW_INSN_COND_MOD));

  if (info.ndst > 0) {
    pad(file, 16);
    err |= dest(file, insn);
  } else if (gen == 6 && is_gen6_branch(opcode)) {
    format(file, " %d", insn.get_signed(BRW_INSN_GEN6_JIP));
  }

  // Sources have fixed columns, so the first one stays at 32 even if there is no destination.
  if (info.nsrc > 0) {
    pad(file, 32);
    err |= src(file, insn, 0);
  }
  if (info.nsrc > 1) {
    pad(file, 48);
    err |= src(file, insn, 1);
  }

  if (is_send)
    err |= message(file, insn, gen);

  // After a send, the column counts from the start of the message line, so the options are aligned
  // on that second line.
  pad(file, 64);
  if (opcode != BRW_OPCODE_NOP)
    err |= options(file, insn, gen, opcode, info.ndst);
  string(file, ";");
  newline(file);
  return err;
}
