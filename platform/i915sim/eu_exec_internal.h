// The executor's thread state, shared by the ALU and flow-control part
// (eu_exec.cpp) and the message part (eu_exec_send.cpp).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "vorn_platform/eu_exec.h"

namespace eu_exec {

// Thrown where the executor meets something it does not model; run()
// turns it into the error with the instruction's address and disassembly.
struct fault {
  std::string what;
};
[[noreturn]] void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A decoded source or destination.
struct operand {
  unsigned file = 0, type = 0, nr = 0, subnr = 0;
  bool negate = false, abs = false, indirect = false;
  unsigned addr_subnr = 0;
  int offset = 0;                                // indirect byte offset
  unsigned vstride = 0, width = 0, hstride = 0;  // encodings
  unsigned swizzle[4] = {0, 1, 2, 3};
  unsigned writemask = 0xF;
  uint32_t imm = 0;

  bool is_imm() const { return file == BRW_IMMEDIATE_VALUE; }
  bool is_arf(unsigned reg) const { return file == BRW_ARCHITECTURE_REGISTER_FILE && (nr & 0xF0) == reg; }
  bool is_null() const { return is_arf(BRW_ARF_NULL); }
  bool is_float() const { return type == BRW_REGISTER_TYPE_F || (is_imm() && type == BRW_IMMEDIATE_TYPE_VF); }
};

// One element in the execution domain of its instruction: f for float
// operations, i (64 bits wide) for integer ones.
struct value {
  double f = 0;
  int64_t i = 0;
};

// Where the elements of a direct GRF or MRF operand lie, worked out when
// its instruction is first decoded: none of them faults, so they are read
// and written without the general address arithmetic.
struct fast_region {
  bool ok = false;
  bool mrf = false;
  uint8_t size = 0;  // bytes per element
  uint16_t at[16] = {};
};

// An instruction as decoded once per program.
struct decoded_insn {
  bool ready = false;
  unsigned op = 0, exec = 1, quarter = 0, flag_sub = 0;
  unsigned pred_control = 0, cond = 0, nsrc = 0;
  bool align16 = false, mask_disabled = false, pred_inverse = false, saturate = false, acc_wr = false;
  bool dst_ok = false;  // false: decoding the destination faults
  operand dst, src[2];
  fast_region dst_fast, src_fast[2];
};

// The programs a machine ran, decoded, by where they lie; an entry is
// used again only while the program's words are unchanged.
struct decoded_program {
  const brw_eu_insn *program = nullptr;
  unsigned grf_registers = 128;  // the thread's, when it was decoded
  std::vector<brw_eu_insn> words;
  std::vector<decoded_insn> insns;
  bool scanned = false;  // if_of and gen6_loops hold the program's blocks
  std::map<unsigned, unsigned> if_of;
  std::multimap<unsigned, unsigned> gen6_loops;
};
struct program_cache {
  std::vector<decoded_program> programs;
  unsigned next = 0;  // the entry replaced next when all are taken
};

struct flow_entry {
  bool loop = false;
  uint16_t saved = 0;     // channel mask when the construct opened
  uint16_t cond = 0;      // IF: the channels that took the branch
  uint16_t broken = 0;    // loop: channels that left it
  uint16_t cont = 0;      // loop: channels waiting for the next iteration
  unsigned while_ip = 0;  // generation-6 loop: its WHILE
  unsigned start_ip = 0;  // an IF's position, a generation-6 loop's first instruction
};

struct eu_machine::detail {
  detail(eu_machine &machine, const brw_eu_insn *program, unsigned count, unsigned width, uint32_t dispatch_mask);

  eu_run_result run();

  // --- the current instruction ---
  void decode();
  void decode_fields(decoded_insn &d);
  operand raw_dst() const;
  operand raw_src(int n) const;
  fast_region region_of(const operand &o, bool dst) const;
  const operand &decode_dst() const {
    if (!cur->dst_ok)
      raw_dst();  // faults as it did when first decoded
    return cur->dst;
  }
  const operand &decode_src(int n) const { return cur->src[n]; }
  int jump_unit() const { return m.gen_ == 4 ? 1 : 2; }
  unsigned channel_range() const { return ((1u << exec) - 1) << quarter; }
  bool predicate(unsigned channel) const;
  uint16_t predicate_bits() const;
  bool enabled(unsigned i) const;  // channel i of the instruction (0-based)
  uint16_t enabled_bits() const;

  // --- register access ---
  uint8_t *bytes(unsigned file, int64_t byte_address, unsigned size);
  int64_t element_address(const operand &o, unsigned i, bool dst) const;
  value read(const operand &o, unsigned i, bool as_float);
  value read(const operand &o, const fast_region &f, unsigned i, bool as_float);
  value modified(const operand &o, value v, bool as_float) const;
  uint32_t read_raw(const operand &o, unsigned i);
  // Converts, saturates and stores; returns the stored value in the
  // destination's own domain (for conditional modifiers).
  value write(const operand &d, unsigned i, value v, bool from_float, bool saturate, const fast_region *f = nullptr);
  void write_raw(const operand &d, unsigned i, uint32_t bits);
  void set_flag_bit(unsigned i, bool set);

  // --- execution ---
  void execute();
  void execute_alu();
  bool float_source(const operand &o, const fast_region &f, float out[16]);
  bool int_source(const operand &o, const fast_region &f, int64_t out[16]);
  bool int_channels(const operand &dst, const operand &s0, const operand &s1, bool implicit_acc);
  bool float_channels(const operand &dst, const operand &s0, const operand &s1, bool sat, bool implicit_acc);
  void execute_math_gen6();
  void execute_flow();
  void execute_send();  // eu_exec_send.cpp
  void enter_gen6_loops(int from_while);
  uint16_t killed() const;
  flow_entry *innermost_loop();
  void jump(int target);
  bool unentered_block_end();

  // --- messages (eu_exec_send.cpp) ---
  void implied_move(unsigned mrf);
  const uint8_t *payload_reg(unsigned reg) const;
  void respond(unsigned reg, const void *data, unsigned count_bytes);
  void send_math(unsigned mlen, unsigned rlen);
  void send_sampler(unsigned mlen, unsigned rlen, bool header);
  void send_dp_read(unsigned mlen, unsigned rlen);
  void send_dp_write(unsigned mlen, bool header, bool eot);
  void send_urb(unsigned mlen, unsigned rlen, bool eot);

  eu_machine &m;
  decoded_program *decoded = nullptr;
  const decoded_insn *cur = nullptr;
  const brw_eu_insn *program;
  unsigned count;
  unsigned width;
  uint16_t dispatch;

  unsigned ip = 0;
  int next_ip = 0;
  uint16_t mask;                // channels enabled by flow control
  uint16_t mask_words[4] = {};  // the mask register as the last read saw it
  std::vector<flow_entry> stack;
  std::multimap<unsigned, unsigned> *gen6_loops = nullptr;  // loop start -> its WHILE
  std::map<unsigned, unsigned> *if_of = nullptr;            // ELSE or ENDIF -> its IF
  bool eot = false;

  const brw_eu_insn *insn = nullptr;
  unsigned op = 0, exec = 1, quarter = 0;
  bool align16 = false, mask_disabled = false;
  unsigned flag_sub = 0;

  // Payload of the current SEND: the file and first register.
  unsigned payload_file = 0, payload_nr = 0;
  operand send_dst;
};

float math_function(unsigned function, float x, float y);

}  // namespace eu_exec
