// Peephole passes over a finished EU program: DP4 pairs that need not wait
// on each other, repeated message-register writes, and GRF values moved
// into message registers that can be computed there directly.
#include <cstdlib>
#include <cstring>

#include "dri/hx40/brw_eu.h"

namespace {

// Source and destination counts come from the shared opcode list and tell the scans below which
// operand fields mean anything. The arithmetic flag marks the opcodes whose result may be sent to
// a message register instead.
struct opcode_info {
  uint8_t sources, destinations;
  bool arithmetic;
};

// Rows by opcode; sendc has no row here, unlike the disassembler's table.
struct opcode_table {
  // An opcode absent from the list keeps a zero row, so it counts as having no operands and is not
  // arithmetic.
  opcode_info rows[128] = {};
  constexpr opcode_table() {
#define BRW_OPT_ROW(name, value, text, srcs, dsts) rows[value] = {srcs, dsts, false};
    BRW_EU_OPCODES(BRW_OPT_ROW)
#undef BRW_OPT_ROW
    rows[BRW_OPCODE_SENDC] = {0, 0, false};
    for (unsigned op :
         {BRW_OPCODE_MOV, BRW_OPCODE_SEL, BRW_OPCODE_NOT, BRW_OPCODE_AND, BRW_OPCODE_OR, BRW_OPCODE_XOR, BRW_OPCODE_SHR,
          BRW_OPCODE_SHL, BRW_OPCODE_ADD, BRW_OPCODE_MUL, BRW_OPCODE_AVG, BRW_OPCODE_FRC, BRW_OPCODE_RNDU,
          BRW_OPCODE_RNDD, BRW_OPCODE_RNDE, BRW_OPCODE_RNDZ, BRW_OPCODE_MAC, BRW_OPCODE_MACH, BRW_OPCODE_LINE})
      rows[op].arithmetic = true;
  }
};
constexpr opcode_table kOpcodes;

const opcode_info &info(const brw_eu_insn &insn) { return kOpcodes.rows[insn.get(BRW_INSN_OPCODE)]; }

constexpr unsigned kElementSize[8] = {4, 4, 2, 2, 1, 1, 0, 4};
constexpr unsigned kHStride[4] = {0, 1, 2, 4};
// Maps the encoded region field to a stride in elements: code 4 means 8 elements. Codes above 6
// have no entry and must be ruled out before indexing.
constexpr unsigned kVStride[7] = {0, 1, 2, 4, 8, 16, 32};

// Tests the half-open ranges [a, b) and [c, d), so ranges that only touch do not overlap: bytes 0
// to 32 and 32 to 64 give false.
bool overlaps(int a, int b, int c, int d) { return (a > c ? a : c) < (b < d ? b : d); }

bool is_single_channel_dp4(const brw_eu_insn &insn) {
  // Clearing the lowest set bit leaves zero only if at most one channel is written: 0100 passes,
  // 0110 leaves 0100 and fails.
  const unsigned mask = insn.get(BRW_INSN_DST_WRITEMASK);
  return insn.get(BRW_INSN_OPCODE) == BRW_OPCODE_DP4 && insn.get(BRW_INSN_ACCESS_MODE) == BRW_ALIGN_16 &&
         insn.get(BRW_INSN_EXEC_SIZE) == BRW_EXECUTE_8 && insn.get(BRW_INSN_DST_FILE) == BRW_GENERAL_REGISTER_FILE &&
         (mask & (mask - 1)) == 0;
}

// Source n reads the destination register, or is indirect.
bool reads_own_destination(const brw_eu_insn &insn, unsigned n) {
  const brw_eu_src_fields &f = BRW_INSN_SRC[n];
  if (insn.get(f.file) != BRW_GENERAL_REGISTER_FILE)
    return false;
  // An indirect source could name any register, so it counts as a read of the destination.
  return insn.get(f.address_mode) != 0 || insn.get(f.nr) == insn.get(BRW_INSN_DST_NR);
}

bool is_move_candidate(const brw_eu_insn &insn) {
  const brw_eu_src_fields &s = BRW_INSN_SRC[0];
  return insn.get(BRW_INSN_PRED_CONTROL) == 0 && insn.get(BRW_INSN_MASK_CONTROL) == 0 &&
         insn.get(BRW_INSN_DEP_CONTROL) == 0 && insn.get(BRW_INSN_THREAD_CONTROL) == 0 &&
         insn.get(BRW_INSN_DEBUG_CONTROL) == 0 && insn.get(BRW_INSN_SATURATE) == 0 &&
         insn.get(BRW_INSN_DST_FILE) == BRW_MESSAGE_REGISTER_FILE &&
         insn.get(BRW_INSN_DST_TYPE) == BRW_REGISTER_TYPE_F && insn.get(BRW_INSN_DST_SUBNR) == 0 &&
         insn.get(BRW_INSN_DST_HSTRIDE) == BRW_HORIZONTAL_STRIDE_1 && insn.get(BRW_INSN_DST_ADDR_MODE) == 0 &&
         insn.get(s.file) == BRW_GENERAL_REGISTER_FILE && insn.get(s.type) == BRW_REGISTER_TYPE_F &&
         insn.get(s.address_mode) == 0 && insn.get(s.subnr) == 0 && insn.get(s.abs) == 0 && insn.get(s.negate) == 0 &&
         insn.get(s.vstride) == BRW_VERTICAL_STRIDE_8 && insn.get(s.width) == BRW_WIDTH_8 &&
         insn.get(s.hstride) == BRW_HORIZONTAL_STRIDE_1;
}

struct move {
  unsigned grf, mrf, mrf2;
  unsigned dst_nr;  // with the paired-write bit
};

move describe_move(const brw_eu_insn &insn) {
  move m;
  m.grf = insn.get(BRW_INSN_SRC[0].nr);
  m.dst_nr = insn.get(BRW_INSN_DST_NR);
  m.mrf = m.dst_nr & 0xF;
  // Bit 0x80 of the register number marks a paired write whose second half lands four registers
  // on. Number 0x82 covers m2 and m6, while plain 2 covers m2 and m3.
  m.mrf2 = m.dst_nr & 0x80 ? m.mrf + 4 : m.mrf + 1;
  return m;
}

unsigned response_length(const brw_eu_insn &insn, int gen) {
  return gen == 4 ? insn.get(BRW_MSG_GEN4_RLEN) : insn.get(BRW_MSG_GEN5_RLEN);
}
unsigned message_length(const brw_eu_insn &insn, int gen) {
  return gen == 4 ? insn.get(BRW_MSG_GEN4_MLEN) : insn.get(BRW_MSG_GEN5_MLEN);
}

// Bytes written per channel step of a direct destination.
int dst_span(const brw_eu_insn &insn, int gen) {
  // A SEND writes as many whole registers as its response length says, whatever its execution
  // size: a length of 2 is 64 bytes. For other opcodes the execution size is a power of two, so
  // code 4 with packed floats gives 16 * 4 * 1 = 64 bytes.
  if (insn.get(BRW_INSN_OPCODE) == BRW_OPCODE_SEND)
    return 32 * int(response_length(insn, gen));
  return (1 << insn.get(BRW_INSN_EXEC_SIZE)) * int(kElementSize[insn.get(BRW_INSN_DST_TYPE)]) *
         int(insn.get(BRW_INSN_DST_HSTRIDE));
}

bool writes_grf_pair(const brw_eu_insn &insn, unsigned g, int gen) {
  if (info(insn).destinations == 0)
    return false;
  // The target of an indirect write is unknown here, so any indirect GRF write is taken to hit the
  // pair.
  if (insn.get(BRW_INSN_DST_ADDR_MODE) != 0)
    return insn.get(BRW_INSN_DST_FILE) == BRW_GENERAL_REGISTER_FILE;
  if (insn.get(BRW_INSN_DST_FILE) != BRW_GENERAL_REGISTER_FILE)
    return false;
  const int start = 32 * int(insn.get(BRW_INSN_DST_NR)) + int(insn.get(BRW_INSN_DST_SUBNR));
  // Compares byte ranges against the 64 bytes of g and g + 1. A 64-byte write to g3 covers bytes
  // 96 to 160 and so hits the pair g2 and g3, which covers 64 to 128.
  return overlaps(start, start + dst_span(insn, gen), 32 * int(g), 32 * int(g) + 64);
}

bool source_reads_grf_pair(const brw_eu_insn &insn, unsigned n, unsigned g) {
  const brw_eu_src_fields &f = BRW_INSN_SRC[n];
  if (insn.get(f.file) != BRW_GENERAL_REGISTER_FILE)
    return false;
  if (insn.get(f.address_mode) != 0)
    return true;
  const unsigned vs = insn.get(f.vstride);
  if (vs > 6)
    return true;  // no element count: taken as a read
  const int size = int(kElementSize[insn.get(f.type)]);
  const int start = 32 * int(insn.get(f.nr)) + int(insn.get(f.subnr));
  const int per_row = 1 << insn.get(f.width);
  const int total = 1 << insn.get(BRW_INSN_EXEC_SIZE);
  // Rows come to 0 when the execution size is smaller than the width. The loop then still walks
  // one full row, which can only report too many reads, never too few.
  const int rows = total / per_row;
  const int hs = int(kHStride[insn.get(f.hstride)]) * size, vstride = int(kVStride[vs]) * size;
  for (int r = 0; r < (rows > 0 ? rows : 1); r++)
    for (int e = 0; e < per_row; e++) {
      // Walks the region element by element. For 16 packed floats from g4 with width 8 and
      // vertical stride 8, row 0 covers bytes 128 to 160 and row 1 covers 160 to 192, so g5 is
      // found as well.
      const int at = start + r * vstride + e * hs;
      if (overlaps(at, at + size, 32 * int(g), 32 * int(g) + 64))
        return true;
    }
  return false;
}

bool reads_grf_pair(const brw_eu_insn &insn, unsigned g) {
  const unsigned sources = info(insn).sources;
  if (sources == 0)
    return false;
  if (source_reads_grf_pair(insn, 0, g))
    return true;
  return sources == 2 && source_reads_grf_pair(insn, 1, g);
}

bool writes_mrf(const brw_eu_insn &insn, unsigned m) {
  const int reg_lo = 32 * int(m), reg_hi = reg_lo + 32;
  if (info(insn).destinations != 0 && insn.get(BRW_INSN_DST_FILE) == BRW_MESSAGE_REGISTER_FILE) {
    if (insn.get(BRW_INSN_DST_ADDR_MODE) != 0)
      return true;
    const unsigned n = insn.get(BRW_INSN_DST_NR);
    const int sub = int(insn.get(BRW_INSN_DST_SUBNR));
    const int size = int(kElementSize[insn.get(BRW_INSN_DST_TYPE)]) * int(insn.get(BRW_INSN_DST_HSTRIDE));
    if (n & 0x80) {
      // A paired write is understood only at execution size 16, where each half is 8 channels.
      // Other sizes are taken as a conflict.
      if (insn.get(BRW_INSN_EXEC_SIZE) != BRW_EXECUTE_16)
        return true;
      // The modulo strips the pair bit: 0x82 starts at byte 64, which is m2, and the second half
      // is 128 bytes on, at m6. The registers between the halves are untouched.
      const int start = 32 * int(n % 16) + sub;
      if (overlaps(start, start + 8 * size, reg_lo, reg_hi) ||
          overlaps(start + 128, start + 128 + 8 * size, reg_lo, reg_hi))
        return true;
    } else {
      const int start = 32 * int(n) + sub;
      if (overlaps(start, start + (1 << insn.get(BRW_INSN_EXEC_SIZE)) * size, reg_lo, reg_hi))
        return true;
    }
  }
  // The implied move of a SEND writes its first message register.
  return insn.get(BRW_INSN_OPCODE) == BRW_OPCODE_SEND &&
         insn.get(BRW_INSN_SRC[0].file) != BRW_ARCHITECTURE_REGISTER_FILE && insn.get(BRW_INSN_COND_MOD) == m;
}

bool send_reads_mrf(const brw_eu_insn &insn, unsigned m, int gen) {
  // With an indirect source the message is not analysed further and counts as reading m.
  if (insn.get(BRW_INSN_SRC[0].address_mode) != 0)
    return true;
  const unsigned c = insn.get(BRW_INSN_COND_MOD), mlen = message_length(insn, gen);
  const bool arf = insn.get(BRW_INSN_SRC[0].file) == BRW_ARCHITECTURE_REGISTER_FILE;
  const unsigned first = arf ? c + 1 : c;
  return m >= first && m < first + mlen;
}

bool is_producer(const brw_eu_insn &insn, unsigned grf) {
  const unsigned pred = insn.get(BRW_INSN_PRED_CONTROL);
  // Predication rules an instruction out because skipped channels would keep old values. SEL is
  // exempt, as its predicate only picks between the sources and each enabled channel is still
  // written.
  return (pred == 0 || insn.get(BRW_INSN_OPCODE) == BRW_OPCODE_SEL) && insn.get(BRW_INSN_MASK_CONTROL) == 0 &&
         insn.get(BRW_INSN_DEP_CONTROL) == 0 && insn.get(BRW_INSN_THREAD_CONTROL) == 0 &&
         insn.get(BRW_INSN_DEBUG_CONTROL) == 0 && insn.get(BRW_INSN_SATURATE) == 0 &&
         insn.get(BRW_INSN_EXEC_SIZE) == BRW_EXECUTE_16 && insn.get(BRW_INSN_ACCESS_MODE) == BRW_ALIGN_1 &&
         insn.get(BRW_INSN_DST_FILE) == BRW_GENERAL_REGISTER_FILE &&
         insn.get(BRW_INSN_DST_TYPE) == BRW_REGISTER_TYPE_F &&
         insn.get(BRW_INSN_DST_HSTRIDE) == BRW_HORIZONTAL_STRIDE_1 && insn.get(BRW_INSN_DST_ADDR_MODE) == 0 &&
         insn.get(BRW_INSN_DST_NR) == grf && insn.get(BRW_INSN_DST_SUBNR) == 0 && info(insn).arithmetic;
}

// Moves the kept instructions down over the deleted ones.
void compact(brw_eu_program *p, const uint8_t *deleted) {
  // Compacting in place works because kept never passes i, so no instruction is overwritten before
  // it is copied. With flags 0, 1, 0 the third instruction moves to slot 1 and the count becomes
  // 2.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < p->insn_count; i++)
    if (!deleted[i])
      p->instructions[kept++] = p->instructions[i];
  p->insn_count = kept;
}

}  // namespace

void brw_mark_dp4_pairs(brw_eu_program *p) {
  // Starts at 1 because each step looks at i - 1 and i; a program of fewer than two instructions
  // is left alone.
  for (uint32_t i = 1; i < p->insn_count;) {
    brw_eu_insn &first = p->instructions[i - 1], &second = p->instructions[i];
    if (!is_single_channel_dp4(first)) {
      i += 1;
      continue;
    }
    if (!is_single_channel_dp4(second)) {
      // The second instruction is no candidate, so it cannot open a pair either, and both are
      // stepped over.
      i += 2;
      continue;
    }
    // The two must write different channels of the same register, and the second must not read
    // that register, or it would need the first one's result.
    if (first.get(BRW_INSN_DST_WRITEMASK) == second.get(BRW_INSN_DST_WRITEMASK) ||
        first.get(BRW_INSN_DST_NR) != second.get(BRW_INSN_DST_NR) || reads_own_destination(second, 0) ||
        reads_own_destination(second, 1)) {
      i += 1;
      continue;
    }
    // Bit 1 stops the first from clearing the register's dependency and bit 2 stops the second
    // from checking it. Or-ing keeps earlier bits: in a run of three matching DP4s the middle one
    // is second, then first, and ends up with 3.
    first.set(BRW_INSN_DEP_CONTROL, first.get(BRW_INSN_DEP_CONTROL) | 1);
    second.set(BRW_INSN_DEP_CONTROL, second.get(BRW_INSN_DEP_CONTROL) | 2);
    i += 1;
  }
}

void brw_drop_repeated_mrf_writes(brw_eu_program *p) {
  const int gen = brw_eu_gen(p);
  const uint32_t n = p->insn_count;
  // At least one byte is requested, since calloc of zero may return null and trip the assertion on
  // an empty program.
  auto *deleted = static_cast<uint8_t *>(std::calloc(n ? n : 1, 1));
  BRW_EU_ASSERT(deleted);
  for (uint32_t i = 0; i < n; i++) {
    const brw_eu_insn &mov = p->instructions[i];
    if (deleted[i] || !is_move_candidate(mov))
      continue;
    const move m = describe_move(mov);
    for (uint32_t k = i + 1; k < n; k++) {
      const brw_eu_insn &other = p->instructions[k];
      // Identity is tested before the conflict checks, because a repeat writes the same message
      // registers and would otherwise end the scan instead of being dropped.
      if (std::memcmp(&other, &mov, sizeof mov) == 0) {
        deleted[k] = 1;
        continue;
      }
      // Past a write to the source pair or to either message register, an identical instruction is
      // no longer redundant, so the scan stops there.
      if (writes_grf_pair(other, m.grf, gen) || writes_mrf(other, m.mrf) || writes_mrf(other, m.mrf2))
        break;
    }
  }
  compact(p, deleted);
  std::free(deleted);
}

void brw_remove_grf_to_mrf_moves(brw_eu_program *p) {
  const int gen = brw_eu_gen(p);
  const uint32_t n = p->insn_count;
  auto *deleted = static_cast<uint8_t *>(std::calloc(n ? n : 1, 1));
  BRW_EU_ASSERT(deleted && "removeInst");
  for (uint32_t j = 0; j < n; j++) {
    const brw_eu_insn &mov = p->instructions[j];
    if (deleted[j] || !is_move_candidate(mov))
      continue;
    const move m = describe_move(mov);
    int k = int(j) - 1;
    // Finds the nearest earlier instruction that writes the whole pair. Deleted entries need no
    // test: a deleted move and a retargeted producer both write message registers, so neither
    // passes is_producer.
    while (k >= 0 && !is_producer(p->instructions[k], m.grf))
      k--;
    if (k < 0)
      continue;

    bool ok = true;
    for (uint32_t l = uint32_t(k) + 1; l < j && ok; l++) {
      if (deleted[l])
        continue;
      const brw_eu_insn &between = p->instructions[l];
      const bool send = between.get(BRW_INSN_OPCODE) == BRW_OPCODE_SEND;
      // The message registers will now be written at k instead of j. Nothing between may use the
      // GRF pair, write either message register, or send a message that reads one, as it would see
      // the new value too early.
      ok = !(writes_grf_pair(between, m.grf, gen) || reads_grf_pair(between, m.grf) || writes_mrf(between, m.mrf) ||
             writes_mrf(between, m.mrf2) ||
             (send && (send_reads_mrf(between, m.mrf, gen) || send_reads_mrf(between, m.mrf2, gen))));
    }
    for (uint32_t l = j + 1; l < n && ok; l++) {
      if (deleted[l])
        continue;
      // A later read still needs the GRF value, so the move has to stay. The read is tested before
      // the rewrite because an instruction can do both, as in adding to its own register.
      if (reads_grf_pair(p->instructions[l], m.grf))
        ok = false;
      else if (is_producer(p->instructions[l], m.grf))
        break;
    }
    if (!ok)
      continue;
    brw_eu_insn &producer = p->instructions[k];
    // Only the file and number change, as both checks already demand a direct float destination
    // with stride 1 and subregister 0. dst_nr still has the pair bit, so 0x82 sends the producer's
    // halves to m2 and m6.
    producer.set(BRW_INSN_DST_FILE, BRW_MESSAGE_REGISTER_FILE);
    producer.set(BRW_INSN_DST_NR, m.dst_nr);
    deleted[j] = 1;
  }
  // Deletion waits until the loop is done, since j, k and l index the original instruction order.
  compact(p, deleted);
  std::free(deleted);
}
