// The generation 4-6 EU register operands and the assembler that builds
// programs of instructions (brw_eu_insn.h holds the instruction word). The
// register operand brw_reg is one packed 64-bit value passed by value; the
// emitters encode it into the destination and source fields.
//
// Code generation is stateful: every emitter copies the current default
// instruction of its brw_eu_program (predication, access mode, compression,
// masking, saturation), which callers change with the setters and bracket
// with brw_eu_push_defaults / brw_eu_pop_defaults.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_defines.h"
#include "dri/hx40/brw_eu_insn.h"
#include "main/errors.h"

// Operand and program checks stay on in every build: a bad register number
// would otherwise be silently truncated into the instruction.
#define BRW_EU_ASSERT(cond) BRW_EU_ASSERT_AT(cond, __LINE__)
// The operand constructors name a fixed line in their message: tools that
// match these reports do not move when the header is edited.
#define BRW_EU_ASSERT_AT(cond, line) VORN_CHECK(cond, __FILE_NAME__, line, __func__, #cond)

// ---------------------------------------------------------------------------
// Register operand.
//
// Bits of the packed value:
//    0-3   type            19     negate        30     address mode
//    4-5   file            20     abs           31     zero
//    6-13  nr              21-24  vstride       32-39  swizzle
//    14-18 subnr (bytes)   25-27  width         40-43  writemask
//                          28-29  hstride       44-53  indirect offset
// For an immediate, bits 32-63 are the 32-bit value instead (word
// immediates repeat their 16 bits in both halves, floats are IEEE-754 bits)
// and the region and flags are 0. For an indirect operand, subnr holds the
// address sub-register number and the offset is added to that address
// register.
//
// Region fields keep the hardware encodings of brw_defines.h (a vertical
// stride of 8 elements is BRW_VERTICAL_STRIDE_8, value 4).
//
// Numbers are checked against their file when an operand is built:
//   general registers      0-127
//   message registers      0-15, bit 7 marking the paired compressed form
//                          whose second half goes to register number + 4
//   architecture registers up to the instruction pointer, 0xA0
//
// The derived operations further down (retype, negate, scalar elements,
// offsets, regions) are pure functions of the packed value: they never
// re-check the number, so a register offset past the last general register
// is the caller's mistake.
// ---------------------------------------------------------------------------

struct brw_reg {
  unsigned type : 4 = 0;
  unsigned file : 2 = 0;
  unsigned nr : 8 = 0;
  unsigned subnr : 5 = 0;
  unsigned negate : 1 = 0;
  unsigned abs : 1 = 0;
  unsigned vstride : 4 = 0;
  unsigned width : 3 = 0;
  unsigned hstride : 2 = 0;
  unsigned address_mode : 1 = 0;
  unsigned pad0 : 1 = 0;

  union {
    struct {
      unsigned swizzle : 8;
      unsigned writemask : 4;
      int indirect_offset : 10;
      unsigned pad1 : 10;
    } bits;
    float f;
    int32_t d;
    uint32_t ud;
  } dw1{};

  brw_reg() {}

  // The general constructor. subnr is counted in elements of the type and
  // stored in bytes.
  brw_reg(unsigned file, unsigned nr, unsigned subnr, unsigned type, unsigned vstride, unsigned width, unsigned hstride,
          unsigned swizzle, unsigned writemask);

  uint64_t bits() const { return std::bit_cast<uint64_t>(*this); }
  static brw_reg from_bits(uint64_t v) { return std::bit_cast<brw_reg>(v); }
};
static_assert(sizeof(brw_reg) == 8);

inline brw_reg::brw_reg(unsigned file, unsigned nr, unsigned subnr, unsigned type, unsigned vstride, unsigned width,
                        unsigned hstride, unsigned swizzle, unsigned writemask) {
  if (file == BRW_GENERAL_REGISTER_FILE)
    BRW_EU_ASSERT_AT(nr < 128, 177);  // fixed line of the GRF check
  else if (file == BRW_MESSAGE_REGISTER_FILE)
    BRW_EU_ASSERT_AT((nr & ~(1 << 7)) < 16, 179);  // fixed line of the MRF check
  else if (file == BRW_ARCHITECTURE_REGISTER_FILE)
    BRW_EU_ASSERT_AT(nr <= 0xA0, 181);  // fixed line of the ARF check

  this->type = type;
  this->file = file;
  this->nr = nr;
  this->subnr = (subnr * brw_type_size(type)) & 31;
  this->vstride = vstride;
  this->width = width;
  this->hstride = hstride;
  dw1.bits.swizzle = swizzle;
  dw1.bits.writemask = writemask;
}

// The address pointer of the thread programs: an address sub-register and
// a byte offset added to it.
struct brw_indirect {
  unsigned addr_subnr : 4 = 0;
  int addr_offset : 10 = 0;
  unsigned pad : 18 = 0;
};

// ---------------------------------------------------------------------------
// The program being assembled.
// ---------------------------------------------------------------------------

// The store's size at the first program; the generators of shader
// programs reserve room (brw_eu_reserve) as they go, and it grows.
inline constexpr unsigned BRW_EU_MAX_INSN = 10000;
inline constexpr unsigned BRW_EU_DEFAULT_STACK_SIZE = 5;  // the base and four pushes
inline constexpr uint32_t BRW_EU_FLAG_UNKNOWN = 255;

struct brw_eu_program;
// Frees the instruction store (records freed without their destructor).
void brw_eu_release_store(brw_eu_program *p);

struct brw_eu_label {
  brw_eu_label *next;
  char *name;
  uint32_t position;
};
struct brw_eu_label_ref {
  brw_eu_label_ref *next;
  uint32_t position;
  char *name;
};

// The EU compile record, first member of every backend compile record, so
// a compile record can stand for its program. The caller zero-fills it
// before brw_eu_begin_program, which allocates the store of
// BRW_EU_MAX_INSN instructions once; the store moves only in
// brw_eu_reserve, so instruction pointers stay valid from one reserve to
// the next. The defaults stack holds four pushes; going past it stops the
// program. Instructions past the store (or a jump too long for its field)
// go to a scratch slot and mark the program overflowed: its compile is
// refused, and the draw goes to the software path.
struct brw_eu_program {
  brw_eu_program() = default;
  brw_eu_program(const brw_eu_program &) = delete;
  brw_eu_program &operator=(const brw_eu_program &) = delete;
  ~brw_eu_program() { brw_eu_release_store(this); }

  brw_eu_insn *instructions;
  uint32_t insn_count;
  uint32_t insn_capacity;
  bool overflowed;
  brw_eu_insn overflow_slot;
  brw_eu_insn default_stack[BRW_EU_DEFAULT_STACK_SIZE];
  bool default_compressed[BRW_EU_DEFAULT_STACK_SIZE];
  brw_eu_insn *current_default;
  uint32_t cached_flag;  // last value loaded into f0.0, or BRW_EU_FLAG_UNKNOWN
  bool spf_mode;         // single program flow: IP arithmetic instead of IF/DO
  bool is_compressed;    // 8-wide destinations give 16-wide instructions
  brw_context_record *backend;
  brw_eu_label *labels;          // newest first
  brw_eu_label_ref *label_refs;  // newest first
};

// Generation differences are decided while the code is generated.
inline int brw_eu_gen(const brw_eu_program *p) { return static_cast<int>(p->backend->intel.gen); }
inline bool brw_eu_is_g4x(const brw_eu_program *p) { return p->backend->intel.is_g4x != 0; }

// Program life: begin resets the store and the defaults (mask enabled, no
// saturation, compression or predication); the defaults then persist from
// one emitter to the next until changed.
void brw_eu_begin_program(brw_context_record *brw, brw_eu_program *p);
// Appends the 8 NOPs every uploaded program ends with.
const brw_eu_insn *brw_eu_finish_program(brw_eu_program *p, uint32_t *size_in_bytes);
// Grows the store so that `count` more instructions fit; it may move, so
// the caller holds no instruction pointer across it (indices stay valid).
// False, the program marked overflowed, when memory runs out.
bool brw_eu_reserve(brw_eu_program *p, uint32_t count);
// Whether a jump of `count` units fits the 16-bit jump fields; a program
// with one that does not is marked overflowed.
bool brw_eu_jump_fits(brw_eu_program *p, int count);
// Below generation 6: the jump counts, in `unit`s per instruction, of the
// BREAKs and CONTs between a loop's first instruction and its WHILE; those
// already filled belong to inner loops.
void brw_eu_patch_loop_jumps(brw_eu_program *p, uint32_t loop_start, uint32_t while_insn, int unit);

// The generators grow the store by this much before each instruction of
// their input (more than one takes, with room to spare), and keep flow
// instructions by index from one to the next. An instruction past a full
// store went to the overflow slot, and stays there (index UINT32_MAX).
inline constexpr uint32_t BRW_EU_MAX_INSN_PER_STEP = 256;
inline brw_eu_insn *brw_eu_at(brw_eu_program *p, uint32_t index) {
  return index < p->insn_capacity ? &p->instructions[index] : &p->overflow_slot;
}
inline uint32_t brw_eu_index_of(const brw_eu_program *p, const brw_eu_insn *insn) {
  return insn == &p->overflow_slot ? UINT32_MAX : uint32_t(insn - p->instructions);
}

// Default-instruction setters. Compression takes the generation 4/5 values
// (none, second half, compressed); generation 6 keeps only "second half"
// in the field, but "compressed" still makes 8-wide destinations 16-wide.
void brw_eu_set_predicate_control(brw_eu_program *p, unsigned v);
void brw_eu_set_conditional_mod(brw_eu_program *p, unsigned v);  // next instruction only
void brw_eu_set_access_mode(brw_eu_program *p, unsigned v);
void brw_eu_set_compression(brw_eu_program *p, unsigned v);
void brw_eu_set_mask_control(brw_eu_program *p, unsigned v);
void brw_eu_set_saturate(brw_eu_program *p, unsigned v);
void brw_eu_set_acc_write_control(brw_eu_program *p, unsigned v);
void brw_eu_push_defaults(brw_eu_program *p);
void brw_eu_pop_defaults(brw_eu_program *p);
// Predicates later instructions on f0.0 == value, loading the flag when it
// may hold something else; 255 (BRW_EU_FLAG_UNKNOWN) turns it off.
void brw_eu_set_predicate_flag(brw_eu_program *p, uint32_t value);

// Instruction allocation and operand encoding.
//
// brw_eu_next_insn copies the current default into the next slot and sets
// the opcode. A conditional modifier in the default applies to that one
// instruction: it is cleared from the default, which becomes predicated on
// the flag it produces until predication is changed.
//
// Operands are written by these rules:
//  - align1 destinations write a horizontal stride of 0 as 1;
//  - align16 destinations always have horizontal stride 1, and their write
//    mask takes the place of the low sub-register bits;
//  - align1 sources of width 1 in an instruction of execution size 1 write
//    a 0;1,0 region as all zeros; other regions are written as they are;
//  - align16 sources write a vertical stride of 8 elements as 4, and the
//    swizzle takes the place of width and horizontal stride;
//  - the execution size is the destination's width, except that an 8-wide
//    destination gives 16 while the program's default is compressed.
// So the destination goes first, then the sources.
brw_eu_insn *brw_eu_next_insn(brw_eu_program *p, unsigned opcode);
void brw_eu_set_dest(brw_eu_program *p, brw_eu_insn *insn, brw_reg dest);
void brw_eu_set_src0(brw_eu_insn *insn, brw_reg reg);
void brw_eu_set_src1(brw_eu_insn *insn, brw_reg reg);

// ALU emitters; each returns its instruction for further adjustment.
brw_eu_insn *brw_eu_emit_alu1(brw_eu_program *p, unsigned opcode, brw_reg dest, brw_reg src);
brw_eu_insn *brw_eu_emit_alu2(brw_eu_program *p, unsigned opcode, brw_reg dest, brw_reg src0, brw_reg src1);
// clang-format off
#define BRW_EU_ALU_EMITTERS(ALU1, ALU2) /* emitter name, opcode; one or two sources */     \
  ALU1(mov, MOV) ALU2(sel, SEL) ALU1(not, NOT) ALU2(and, AND) ALU2(or, OR) ALU2(xor, XOR)   \
  ALU2(shr, SHR) ALU2(shl, SHL) ALU2(asr, ASR) ALU2(add, ADD) ALU2(mul, MUL) ALU1(frc, FRC) \
  ALU1(rndd, RNDD) ALU2(mac, MAC) ALU2(mach, MACH) ALU1(lzd, LZD) ALU2(dp4, DP4)            \
  ALU2(dph, DPH) ALU2(dp3, DP3) ALU2(dp2, DP2) ALU2(line, LINE) ALU2(pln, PLN)
// clang-format on
#define BRW_EU_ALU1(name, op) brw_eu_insn *brw_eu_emit_##name(brw_eu_program *p, brw_reg dest, brw_reg src);
#define BRW_EU_ALU2(name, op) \
  brw_eu_insn *brw_eu_emit_##name(brw_eu_program *p, brw_reg dest, brw_reg src0, brw_reg src1);
BRW_EU_ALU_EMITTERS(BRW_EU_ALU1, BRW_EU_ALU2)
#undef BRW_EU_ALU1
#undef BRW_EU_ALU2

// A null destination predicates the following instructions on the result.
brw_eu_insn *brw_eu_emit_cmp(brw_eu_program *p, brw_reg dest, unsigned cond, brw_reg src0, brw_reg src1);
// Round to nearest even / towards zero, then the increment the rounding
// flagged. Returns the ADD.
brw_eu_insn *brw_eu_emit_rnde(brw_eu_program *p, brw_reg dest, brw_reg src);
brw_eu_insn *brw_eu_emit_rndz(brw_eu_program *p, brw_reg dest, brw_reg src);
// Patched by brw_eu_patch_jump_to_end.
brw_eu_insn *brw_eu_emit_jmpi(brw_eu_program *p, brw_reg dest, brw_reg src0, brw_reg src1);
brw_eu_insn *brw_eu_emit_nop(brw_eu_program *p);
brw_eu_insn *brw_eu_emit_wait(brw_eu_program *p);

// Labels for subroutine calls: each reference's source 1 becomes the byte
// distance to the newest label of its name. A missing label aborts.
void brw_eu_add_label(brw_eu_program *p, const char *name, uint32_t position);
void brw_eu_add_label_ref(brw_eu_program *p, const char *name, uint32_t position);
void brw_eu_resolve_labels(brw_eu_program *p);

// Register-block copies; count is in 32-byte registers.
void brw_eu_copy_regs_from_indirect(brw_eu_program *p, brw_reg dest, brw_indirect ptr, unsigned count);
void brw_eu_copy_regs_indirect(brw_eu_program *p, brw_indirect dest, brw_indirect src, unsigned count);
void brw_eu_copy_regs8(brw_eu_program *p, brw_reg dest, brw_reg src, unsigned count);
void brw_eu_copy_regs4(brw_eu_program *p, brw_reg dest, brw_reg src, unsigned count);

// Prints one operand to standard error for compiler listings: "vecN",
// "sclN.M", "imm V" or the full file, number, region and type.
void brw_eu_print_reg(brw_reg reg);

// ---------------------------------------------------------------------------
// Messages (SEND) and flow control.
// ---------------------------------------------------------------------------
//
// Below generation 6 a message's first register is named by the
// conditional-modifier field (the implied message register) and source 0
// is copied into it on the way; generation 6 sends from message registers
// only. Header set-up sequences run in pushed defaults, so the caller's
// defaults are what they were afterwards.

// Generation 6 sends from message registers only: moves src into
// m(mrf_index) unless it is the null register, and names that register.
void brw_eu_resolve_implied_move(brw_eu_program *p, brw_reg *src, unsigned mrf_index);

// Render-target write; dispatch is the pixel dispatch width, 8 or 16.
void brw_eu_emit_send(brw_eu_program *p, unsigned dispatch, brw_reg dest, unsigned mrf_index, brw_reg src0,
                      unsigned surface_index, unsigned mlen, unsigned rlen, bool eot, bool with_header);
// offset is in 16-byte units; swizzle a BRW_URB_SWIZZLE_* value.
void brw_eu_emit_urb_write(brw_eu_program *p, brw_reg dest, unsigned mrf_index, brw_reg src0, bool allocate, bool used,
                           unsigned mlen, unsigned rlen, bool eot, bool complete, unsigned offset, unsigned swizzle);
// FF_SYNC, generations 5 and 6.
void brw_eu_emit_urb_sync(brw_eu_program *p, brw_reg dest, unsigned mrf_index, brw_reg src0, bool allocate,
                          unsigned rlen, bool eot);

void brw_eu_emit_math(brw_eu_program *p, brw_reg dest, unsigned function, unsigned saturate, unsigned mrf_index,
                      brw_reg src, unsigned scalar_data, unsigned precision);
// 16-wide math: two 8-wide messages below generation 6.
void brw_eu_emit_math16(brw_eu_program *p, brw_reg dest, unsigned function, unsigned saturate, unsigned mrf_index,
                        brw_reg src, unsigned precision);
void brw_eu_emit_math_gen6(brw_eu_program *p, brw_reg dest, unsigned function, brw_reg src0, brw_reg src1);
void brw_eu_emit_math1_inv(brw_eu_program *p, brw_reg dest, brw_reg src);

// A write mask of 0 emits nothing; a contiguous partial mask masks the
// channels in the header and skips their registers in dest.
void brw_eu_emit_sample(brw_eu_program *p, brw_reg dest, unsigned mrf_index, brw_reg src0, unsigned surface_index,
                        unsigned sampler, unsigned writemask, unsigned message_type, unsigned rlen, unsigned mlen,
                        bool eot, bool with_header, unsigned simd);

// Data port; binding-table index 255 is the stateless scratch surface.
// Offsets are in bytes (generation 6 counts constant reads in 16-byte
// units, converted here); scratch moves reg_count = 1 or 2 registers.
void brw_eu_emit_const_read(brw_eu_program *p, brw_reg dest, uint32_t const_offset, unsigned surface_index);
void brw_eu_emit_oword_read(brw_eu_program *p, brw_reg dest, brw_reg header_mrf, uint32_t offset,
                            unsigned surface_index);
void brw_eu_emit_dword_scatter_read(brw_eu_program *p, brw_reg dest, brw_reg header_mrf, unsigned surface_index);
void brw_eu_emit_reladdr_const_read(brw_eu_program *p, brw_reg dest, brw_reg address, int32_t offset,
                                    unsigned surface_index);
void brw_eu_emit_scratch_write(brw_eu_program *p, brw_reg header_mrf, unsigned reg_count, uint32_t offset);
void brw_eu_emit_scratch_read(brw_eu_program *p, brw_reg dest, brw_reg header_mrf, unsigned reg_count, uint32_t offset);

// Structured flow control. Jump counts are patched when the construct
// closes, one unit per instruction on generation 4, two on 5 and 6:
//  - generations 4 and 5 keep a signed jump count and a mask-stack pop
//    count in dword 3; an IF without ELSE becomes IFF, which does not push
//    the mask stack and jumps past the ENDIF when the condition fails;
//  - generation 6 keeps the jump (JIP) of IF, ELSE, ENDIF and WHILE in
//    bits 48-63 and has no DO; BREAK and CONT carry JIP and UIP in dword 3,
//    filled in by brw_eu_patch_break_cont;
//  - in single-program-flow mode the jumps are byte distances added to IP.
//
// exec_width is an execution-size encoding. In
// single-program-flow mode IF/ELSE become predicated IP additions, ENDIF
// and DO emit nothing (ENDIF then returns null, DO the next position).
brw_eu_insn *brw_eu_emit_if(brw_eu_program *p, unsigned exec_width);
brw_eu_insn *brw_eu_emit_if_cmp(brw_eu_program *p, unsigned cond, brw_reg src0, brw_reg src1);
brw_eu_insn *brw_eu_emit_else(brw_eu_program *p, brw_eu_insn *if_insn);
brw_eu_insn *brw_eu_emit_endif(brw_eu_program *p, brw_eu_insn *open_insn);
brw_eu_insn *brw_eu_emit_do(brw_eu_program *p, unsigned exec_width);
brw_eu_insn *brw_eu_emit_while(brw_eu_program *p, brw_eu_insn *loop_start);
brw_eu_insn *brw_eu_emit_break(brw_eu_program *p, unsigned pops);
brw_eu_insn *brw_eu_emit_cont_pop(brw_eu_program *p, unsigned pops);             // generations 4, 5
brw_eu_insn *brw_eu_emit_cont_jump(brw_eu_program *p, brw_eu_insn *loop_start);  // generation 6
// Generation 6: fills in the jump targets of every BREAK and CONT once the
// program is complete.
void brw_eu_patch_break_cont(brw_eu_program *p);
// Points a JMPI at the next instruction to be emitted.
void brw_eu_patch_jump_to_end(brw_eu_program *p, brw_eu_insn *jump);

// Prints one instruction of generation gen as one line (two for SEND and
// SENDC); non-zero when a field held a value without a name.
int brw_disasm_insn(FILE *file, const brw_eu_insn *insn, int gen);

// ---------------------------------------------------------------------------
// Operand constructors.
// ---------------------------------------------------------------------------

inline brw_reg brw_vec1_reg(unsigned file, unsigned nr, unsigned subnr) {
  return brw_reg(file, nr, subnr, BRW_REGISTER_TYPE_F, BRW_VERTICAL_STRIDE_0, BRW_WIDTH_1, BRW_HORIZONTAL_STRIDE_0,
                 BRW_SWIZZLE_XXXX, BRW_WRITEMASK_X);
}
inline brw_reg brw_vec2_reg(unsigned file, unsigned nr, unsigned subnr) {
  return brw_reg(file, nr, subnr, BRW_REGISTER_TYPE_F, BRW_VERTICAL_STRIDE_2, BRW_WIDTH_2, BRW_HORIZONTAL_STRIDE_1,
                 BRW_SWIZZLE_XYZW, BRW_WRITEMASK_XYZW);
}
inline brw_reg brw_vec4_reg(unsigned file, unsigned nr, unsigned subnr) {
  return brw_reg(file, nr, subnr, BRW_REGISTER_TYPE_F, BRW_VERTICAL_STRIDE_4, BRW_WIDTH_4, BRW_HORIZONTAL_STRIDE_1,
                 BRW_SWIZZLE_XYZW, BRW_WRITEMASK_XYZW);
}
inline brw_reg brw_vec8_reg(unsigned file, unsigned nr, unsigned subnr) {
  return brw_reg(file, nr, subnr, BRW_REGISTER_TYPE_F, BRW_VERTICAL_STRIDE_8, BRW_WIDTH_8, BRW_HORIZONTAL_STRIDE_1,
                 BRW_SWIZZLE_XYZW, BRW_WRITEMASK_XYZW);
}
inline brw_reg brw_vec16_reg(unsigned file, unsigned nr, unsigned subnr) {
  return brw_reg(file, nr, subnr, BRW_REGISTER_TYPE_F, BRW_VERTICAL_STRIDE_16, BRW_WIDTH_16, BRW_HORIZONTAL_STRIDE_1,
                 BRW_SWIZZLE_XYZW, BRW_WRITEMASK_XYZW);
}

inline brw_reg brw_vec1_grf(unsigned nr, unsigned subnr) { return brw_vec1_reg(BRW_GENERAL_REGISTER_FILE, nr, subnr); }
inline brw_reg brw_vec4_grf(unsigned nr, unsigned subnr) { return brw_vec4_reg(BRW_GENERAL_REGISTER_FILE, nr, subnr); }
inline brw_reg brw_vec8_grf(unsigned nr, unsigned subnr) { return brw_vec8_reg(BRW_GENERAL_REGISTER_FILE, nr, subnr); }

// Message register nr as an 8-wide float operand.
inline brw_reg brw_message_reg(unsigned nr) {
  BRW_EU_ASSERT_AT((nr & ~(1 << 7)) < 16, 558);  // fixed line of the message-register check
  return brw_vec8_reg(BRW_MESSAGE_REGISTER_FILE, nr, 0);
}

inline brw_reg brw_null_reg() { return brw_vec8_reg(BRW_ARCHITECTURE_REGISTER_FILE, BRW_ARF_NULL, 0); }
inline brw_reg brw_ip_reg() {
  return brw_reg(BRW_ARCHITECTURE_REGISTER_FILE, BRW_ARF_IP, 0, BRW_REGISTER_TYPE_UD, BRW_VERTICAL_STRIDE_4,
                 BRW_WIDTH_1, BRW_HORIZONTAL_STRIDE_0, BRW_SWIZZLE_XYZW, BRW_WRITEMASK_XYZW);
}
// f0.0, the flag the predicates read.
inline brw_reg brw_flag_reg() {
  return brw_reg(BRW_ARCHITECTURE_REGISTER_FILE, BRW_ARF_FLAG, 0, BRW_REGISTER_TYPE_UW, BRW_VERTICAL_STRIDE_0,
                 BRW_WIDTH_1, BRW_HORIZONTAL_STRIDE_0, BRW_SWIZZLE_XXXX, BRW_WRITEMASK_X);
}
// n0.1, which WAIT uses.
inline brw_reg brw_notification_reg() {
  return brw_reg(BRW_ARCHITECTURE_REGISTER_FILE, BRW_ARF_NOTIFICATION_COUNT, 1, BRW_REGISTER_TYPE_UD,
                 BRW_VERTICAL_STRIDE_0, BRW_WIDTH_1, BRW_HORIZONTAL_STRIDE_0, BRW_SWIZZLE_XXXX, BRW_WRITEMASK_X);
}

inline brw_reg brw_eu_imm_reg(unsigned type, uint32_t bits) {
  brw_reg r(BRW_IMMEDIATE_VALUE, 0, 0, type, 0, 0, 0, 0, 0);
  r.dw1.ud = bits;
  return r;
}
inline brw_reg brw_eu_imm_f(float v) { return brw_eu_imm_reg(BRW_REGISTER_TYPE_F, std::bit_cast<uint32_t>(v)); }
inline brw_reg brw_eu_imm_d(int32_t v) { return brw_eu_imm_reg(BRW_REGISTER_TYPE_D, uint32_t(v)); }
inline brw_reg brw_eu_imm_ud(uint32_t v) { return brw_eu_imm_reg(BRW_REGISTER_TYPE_UD, v); }
inline brw_reg brw_eu_imm_uw(uint16_t v) { return brw_eu_imm_reg(BRW_REGISTER_TYPE_UW, v | uint32_t(v) << 16); }
inline brw_reg brw_eu_imm_w(int16_t v) {
  const uint32_t w = uint16_t(v);
  return brw_eu_imm_reg(BRW_REGISTER_TYPE_W, w | w << 16);
}

// Derived operations: pure functions of the packed value.
inline brw_reg brw_retype(brw_reg reg, unsigned type) {
  reg.type = type;
  return reg;
}
inline brw_reg brw_negate(brw_reg reg) {
  reg.negate ^= 1;
  return reg;
}
inline brw_reg brw_abs(brw_reg reg) {
  reg.abs = 1;
  return reg;
}

// Element offsets wrap within the register: no carry into the number.
inline brw_reg brw_suboffset(brw_reg reg, unsigned i) {
  reg.subnr = (reg.subnr + i * brw_type_size(reg.type)) % 32;
  return reg;
}
// Scalar element i of reg (region 0;1,0).
inline brw_reg brw_scalar(brw_reg reg, unsigned i) {
  reg = brw_suboffset(reg, i);
  reg.vstride = BRW_VERTICAL_STRIDE_0;
  reg.width = BRW_WIDTH_1;
  reg.hstride = BRW_HORIZONTAL_STRIDE_0;
  return reg;
}
// Dword i of reg as a scalar UD.
inline brw_reg brw_scalar_ud(brw_reg reg, unsigned i) { return brw_scalar(brw_retype(reg, BRW_REGISTER_TYPE_UD), i); }
// Composes a swizzle with reg's: result channel i takes reg's channel
// named by the i-th argument.
inline brw_reg brw_swizzle(brw_reg reg, unsigned x, unsigned y, unsigned z, unsigned w) {
  BRW_EU_ASSERT_AT(reg.file != 3, 639);  // fixed line; immediates carry no swizzle
  const unsigned s = reg.dw1.bits.swizzle;
  reg.dw1.bits.swizzle = BRW_SWIZZLE4(BRW_GET_SWZ(s, x), BRW_GET_SWZ(s, y), BRW_GET_SWZ(s, z), BRW_GET_SWZ(s, w));
  return reg;
}
// Byte offsets carry into the register number.
inline brw_reg brw_byte_offset(brw_reg reg, unsigned bytes) {
  const unsigned total = reg.subnr + bytes;
  reg.nr += total / 32;
  reg.subnr = total % 32;
  return reg;
}
inline brw_reg brw_reg_offset(brw_reg reg, unsigned n) {
  reg.nr += n;
  return reg;
}
// ANDs mask into the destination write mask.
inline brw_reg brw_writemask(brw_reg reg, unsigned mask) {
  BRW_EU_ASSERT_AT(reg.file != 3, 658);  // fixed line; nor a write mask
  reg.dw1.bits.writemask &= mask;
  return reg;
}

inline brw_reg brw_region(brw_reg reg, unsigned vstride, unsigned width, unsigned hstride) {
  reg.vstride = vstride;
  reg.width = width;
  reg.hstride = hstride;
  return reg;
}
inline brw_reg brw_vec1(brw_reg reg) {
  return brw_region(reg, BRW_VERTICAL_STRIDE_0, BRW_WIDTH_1, BRW_HORIZONTAL_STRIDE_0);
}
inline brw_reg brw_vec2(brw_reg reg) {
  return brw_region(reg, BRW_VERTICAL_STRIDE_2, BRW_WIDTH_2, BRW_HORIZONTAL_STRIDE_1);
}
inline brw_reg brw_vec4(brw_reg reg) {
  return brw_region(reg, BRW_VERTICAL_STRIDE_4, BRW_WIDTH_4, BRW_HORIZONTAL_STRIDE_1);
}
inline brw_reg brw_vec8(brw_reg reg) {
  return brw_region(reg, BRW_VERTICAL_STRIDE_8, BRW_WIDTH_8, BRW_HORIZONTAL_STRIDE_1);
}
inline brw_reg brw_vec16(brw_reg reg) {
  return brw_region(reg, BRW_VERTICAL_STRIDE_16, BRW_WIDTH_16, BRW_HORIZONTAL_STRIDE_1);
}

// The value an address register needs to point at reg.
inline brw_reg brw_address(brw_reg reg) { return brw_eu_imm_uw(uint16_t(reg.nr * 32 + reg.subnr)); }

// The pointer's offset has the instruction field's 10 signed bits.
inline brw_indirect brw_make_indirect(unsigned addr_subnr, int offset) {
  BRW_EU_ASSERT(offset >= -512 && offset <= 511);
  brw_indirect ptr;
  ptr.addr_subnr = addr_subnr;
  ptr.addr_offset = offset;
  return ptr;
}
inline brw_indirect brw_indirect_offset(brw_indirect ptr, int offset) {
  return brw_make_indirect(ptr.addr_subnr, ptr.addr_offset + offset);
}

// The instruction holds the offset in 10 signed bits: a larger one would
// wrap into an address that looks valid.
inline brw_reg brw_indirect_reg(brw_indirect ptr, int offset, unsigned type, unsigned vstride, unsigned width,
                                unsigned hstride) {
  const int total = ptr.addr_offset + offset;
  BRW_EU_ASSERT(total >= -512 && total <= 511);
  brw_reg reg(BRW_GENERAL_REGISTER_FILE, 0, 0, type, vstride, width, hstride, BRW_SWIZZLE_XYZW, BRW_WRITEMASK_XYZW);
  reg.address_mode = BRW_ADDRESS_REGISTER_INDIRECT_REGISTER;
  reg.subnr = ptr.addr_subnr;
  reg.dw1.bits.indirect_offset = total & 0x3FF;
  return reg;
}
// A 4-wide float operand at the pointer plus offset bytes.
inline brw_reg brw_indirect_vec4(brw_indirect ptr, int offset) {
  return brw_indirect_reg(ptr, offset, BRW_REGISTER_TYPE_F, BRW_VERTICAL_STRIDE_4, BRW_WIDTH_4,
                          BRW_HORIZONTAL_STRIDE_1);
}
inline brw_reg brw_indirect_vec1(brw_indirect ptr, int offset) {
  return brw_indirect_reg(ptr, offset, BRW_REGISTER_TYPE_F, BRW_VERTICAL_STRIDE_0, BRW_WIDTH_1,
                          BRW_HORIZONTAL_STRIDE_0);
}
inline brw_reg brw_indirect_uw1(brw_indirect ptr, int offset) {
  return brw_indirect_reg(ptr, offset, BRW_REGISTER_TYPE_UW, BRW_VERTICAL_STRIDE_0, BRW_WIDTH_1,
                          BRW_HORIZONTAL_STRIDE_0);
}

// Peephole passes over a finished program (brw_optimize.cpp): DP4s writing
// different channels of one register issue without waiting on each other;
// a message-register move repeating one whose value still stands goes; an
// arithmetic result moved from a GRF into a message register is written
// there directly.
void brw_mark_dp4_pairs(brw_eu_program *p);
void brw_drop_repeated_mrf_writes(brw_eu_program *p);
void brw_remove_grf_to_mrf_moves(brw_eu_program *p);
