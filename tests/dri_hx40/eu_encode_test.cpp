// Round trips of the ALU emitters and the instruction defaults: each case
// assembles instructions on every chip, then checks the encoded dwords
// against the documented bit layout and the disassembly text.
#include <gtest/gtest.h>

#include <cstring>

#include "eu_test_util.h"

namespace {

using namespace eu_test;

// Whole 8-float registers with the region <8,8,1>. Nearly every case below writes g4 and reads g2
// and g3, so the expected bits differ only in what the case is about.
const brw_reg g2 = brw_vec8_grf(2, 0), g3 = brw_vec8_grf(3, 0), g4 = brw_vec8_grf(4, 0);

// Every plain ALU emitter: g4 = op g2 [, g3], 8-wide float, align1.
struct alu {
  // Exactly one of `one` and `two` is set, and the test picks the call by which is not null.
  // `opcode` is the value expected in the opcode field, and `name` is the mnemonic the
  // disassembler must print for it.
  const char *name;
  uint32_t opcode;
  brw_eu_insn *(*one)(brw_eu_program *, brw_reg, brw_reg);
  brw_eu_insn *(*two)(brw_eu_program *, brw_reg, brw_reg, brw_reg);
};
const alu kAlu[] = {
    {"mov", 1, brw_eu_emit_mov, nullptr},    {"sel", 2, nullptr, brw_eu_emit_sel},
    {"not", 4, brw_eu_emit_not, nullptr},    {"and", 5, nullptr, brw_eu_emit_and},
    {"or", 6, nullptr, brw_eu_emit_or},      {"xor", 7, nullptr, brw_eu_emit_xor},
    {"shr", 8, nullptr, brw_eu_emit_shr},    {"shl", 9, nullptr, brw_eu_emit_shl},
    {"asr", 12, nullptr, brw_eu_emit_asr},   {"add", 64, nullptr, brw_eu_emit_add},
    {"mul", 65, nullptr, brw_eu_emit_mul},   {"frc", 67, brw_eu_emit_frc, nullptr},
    {"rndd", 69, brw_eu_emit_rndd, nullptr}, {"mac", 72, nullptr, brw_eu_emit_mac},
    {"mach", 73, nullptr, brw_eu_emit_mach}, {"lzd", 74, brw_eu_emit_lzd, nullptr},
    {"dp4", 84, nullptr, brw_eu_emit_dp4},   {"dph", 85, nullptr, brw_eu_emit_dph},
    {"dp3", 86, nullptr, brw_eu_emit_dp3},   {"dp2", 87, nullptr, brw_eu_emit_dp2},
    {"line", 89, nullptr, brw_eu_emit_line}, {"pln", 90, nullptr, brw_eu_emit_pln},
};

class EuAlu : public EuTest {};

// Builds the expected bits beside each call and compares both encoding and text, so a wrong opcode
// fails even if the disassembler would print it plausibly.
TEST_P(EuAlu, EveryEmitterEncodesItsOpcodeAndOperands) {
  for (const alu &a : kAlu) {
    SCOPED_TRACE(a.name);
    // Empties the store for each emitter, so that its instruction is always number 0.
    brw_eu_begin_program(&brw, p.get());
    bits want = bits().op(a.opcode, 3).dst(GRF, F, 4).src8(0, 2);
    if (a.one) {
      a.one(p.get(), g4, g2);
    } else {
      a.two(p.get(), g4, g2, g3);
      // src8 changes `want` in place. A one-source emitter must leave these bits at zero.
      want.src8(1, 3);
    }
    // A plain emitter must produce one instruction and no helpers. Stopping here also keeps
    // insn(0) from being read when nothing was emitted.
    ASSERT_EQ(p->insn_count, 1u);
    EXPECT_TRUE(same_bits(insn(0), want));
    EXPECT_EQ(text(), line(std::string(a.name) + "(8)", "g4<1>F", "g2<8,8,1>F", a.two ? "g3<8,8,1>F" : "",
                           opts(gen(), "align1")));
  }
}

// The two unnamed two-source opcodes assemble but do not disassemble.
TEST_P(EuAlu, UnnamedOpcodesAssembleButAreInvalidText) {
  for (unsigned opcode : {10u, 11u}) {
    brw_eu_begin_program(&brw, p.get());
    // There is no named emitter for these opcodes, so the general two-source one is called
    // directly.
    brw_eu_emit_alu2(p.get(), opcode, g4, g2, g3);
    EXPECT_TRUE(same_bits(insn(0), bits().op(opcode, 3).dst(GRF, F, 4).src8(0, 2).src8(1, 3)));
    int err = 0;
    const std::string t = text(0, 1, &err);
    const std::string marker = std::string("*** invalid opcode value ") += std::to_string(opcode);
    // The space after the number makes sure the whole number was matched, not just its first
    // digits.
    EXPECT_EQ(t.rfind(marker + " ", 0), 0u) << t;
    EXPECT_NE(err, 0);
  }
}

// Each case holds a name, the calls that assemble it, the expected dwords and the expected text.
// The last two are functions of the generation, because field values and option text differ
// between chips.
const round_trip kRoundTrips[] = {
    {"scalar source in a 1-wide instruction writes a zero region",
     [](brw_eu_program *p) {
       // Sub-registers are given in floats but encoded in bytes: element 1 becomes byte 4 and
       // element 3 becomes byte 12. A width of 1 in a 1-wide instruction reads a single value, so
       // the stride of 4 is dropped and the region prints as <0,1,0>.
       brw_eu_emit_mov(p, brw_vec1_grf(4, 1),
                       brw_region(brw_vec1_grf(2, 3), BRW_VERTICAL_STRIDE_4, BRW_WIDTH_1, BRW_HORIZONTAL_STRIDE_0));
     },
     [](int, bool) { return std::vector<bits>{bits().op(1, 0).dst(GRF, F, 4, 4).src(0, GRF, F, 2, 12, 0, 0, 0)}; },
     [](int gen, bool) { return line("mov(1)", "g4.1<1>F", "g2.3<0,1,0>F", "", opts(gen, "align1", "")); }},

    {"the same source in an 8-wide instruction keeps its region",
     [](brw_eu_program *p) {
       // Eight channels read more than one value here, so the stride has to stay: encoded 3,
       // printed as 4.
       brw_eu_emit_mov(p, g4,
                       brw_region(brw_vec1_grf(2, 3), BRW_VERTICAL_STRIDE_4, BRW_WIDTH_1, BRW_HORIZONTAL_STRIDE_0));
     },
     [](int, bool) { return std::vector<bits>{bits().op(1, 3).dst(GRF, F, 4).src(0, GRF, F, 2, 12, 3, 0, 0)}; },
     [](int gen, bool) { return line("mov(8)", "g4<1>F", "g2.3<4,1,0>F", "", opts(gen, "align1")); }},

    {"a horizontal stride of 0 in an align1 destination is written as 1",
     [](brw_eu_program *p) { brw_eu_emit_mov(p, brw_region(g4, 4, 3, 0), g2); },
     [](int, bool) { return std::vector<bits>{bits().op(1, 3).dst(GRF, F, 4, 0, 1).src8(0, 2)}; },
     [](int gen, bool) { return line("mov(8)", "g4<1>F", "g2<8,8,1>F", "", opts(gen, "align1")); }},

    {"align16 write mask, swizzles and upper halves",
     [](brw_eu_program *p) {
       // Align16 is a default of the program, so both instructions below take it.
       brw_eu_set_access_mode(p, BRW_ALIGN_16);
       brw_eu_emit_mov(p, brw_writemask(g4, BRW_WRITEMASK_X | BRW_WRITEMASK_Y | BRW_WRITEMASK_Z),
                       brw_swizzle(g2, 0, 0, 0, 0));
       // An offset of 4 floats is 16 bytes, the upper half of a register. Align16 stores this as a
       // single bit instead of a byte offset. The vec4 destination makes the instruction 4-wide.
       brw_eu_emit_add(p, brw_suboffset(brw_vec4_grf(5, 0), 4),
                       brw_swizzle(brw_suboffset(brw_vec4_grf(2, 0), 4), 3, 2, 1, 0), g3);
     },
     [](int, bool) {
       // Fills in source `i` of an align16 instruction. `b` is taken by value, so the caller must
       // assign the result. The swizzle has two bits per channel, lowest first, and is split: x
       // and y go to the low bits of the source dword, z and w to bits 16 to 19.
       auto a16 = [](bits b, unsigned i, uint32_t nr, uint32_t high, uint32_t swz, uint32_t vs) {
         // File and type of the two sources sit 5 bits apart in dword 1, while their regions have
         // a dword each, starting at bits 64 and 96.
         const unsigned kind = 37 + 5 * i, base = 64 + 32 * i;
         return b.put(kind, kind + 1, GRF)
             .put(kind + 2, kind + 4, F)
             .put(base, base + 1, swz & 3)
             .put(base + 2, base + 3, swz >> 2 & 3)
             .put(base + 4, base + 4, high)
             .put(base + 5, base + 12, nr)
             .put(base + 16, base + 17, swz >> 4 & 3)
             .put(base + 18, base + 19, swz >> 6)
             .put(base + 21, base + 24, vs);
       };
       // The write mask in bits 48 to 51 is 7, that is x, y and z.
       bits mov =
           bits().op(1, 3).put(8, 8, 1).put(32, 33, GRF).put(34, 36, F).put(48, 51, 7).put(53, 60, 4).put(61, 62, 1);
       // 8-element vertical stride is written as 4 elements (3).
       mov = a16(mov, 0, 2, 0, 0x00, 3);
       bits add = bits()
                      .op(64, 2)
                      .put(8, 8, 1)
                      .put(32, 33, GRF)
                      .put(34, 36, F)
                      .put(48, 51, 0xF)
                      .put(52, 52, 1)
                      .put(53, 60, 5)
                      .put(61, 62, 1);
       // The swizzle 3, 2, 1, 0 packs to 3 + (2 << 2) + (1 << 4) = 0x1B, printed as wzyx.
       add = a16(add, 0, 2, 1, 0x1B, 3);
       // 0xE4 is the swizzle 0, 1, 2, 3, which leaves the channels in place. g3 was given without
       // one, and the text shows none.
       add = a16(add, 1, 3, 0, 0xE4, 3);
       return std::vector<bits>{mov, add};
     },
     [](int gen, bool) {
       return line("mov(8)", "g4<1>.xyzF", "g2<4,4,1>.xF", "", opts(gen, "align16")) +
              line("add(4)", "g5.4<1>F", "g2.4<4,4,1>.wzyxF", "g3<4,4,1>F", opts(gen, "align16", ""));
     }},

    {"negate and abs",
     [](brw_eu_program *p) {
       // Each source has its own modifier bits: abs at 77 and negate at 78 for source 0, and the
       // same 32 bits higher for source 1, which puts its abs at 109.
       brw_eu_emit_add(p, g4, brw_negate(g2), brw_abs(g3));
       // With both bits set the absolute value is taken first and then negated, as the text -(abs)
       // shows.
       brw_eu_emit_mov(p, g4, brw_negate(brw_abs(g2)));
     },
     [](int, bool) {
       return std::vector<bits>{bits().op(64, 3).dst(GRF, F, 4).src8(0, 2).put(78, 78, 1).src8(1, 3).put(109, 109, 1),
                                bits().op(1, 3).dst(GRF, F, 4).src8(0, 2).put(77, 78, 3)};
     },
     [](int gen, bool) {
       return line("add(8)", "g4<1>F", "-g2<8,8,1>F", "(abs)g3<8,8,1>F", opts(gen, "align1")) +
              line("mov(8)", "g4<1>F", "-(abs)g2<8,8,1>F", "", opts(gen, "align1"));
     }},

    {"immediates of every printable type",
     [](brw_eu_program *p) {
       // The destination is retyped to match each immediate, so that no case mixes in a type
       // conversion.
       brw_eu_emit_mov(p, brw_retype(g4, BRW_REGISTER_TYPE_UD), brw_eu_imm_ud(42));
       brw_eu_emit_mov(p, brw_retype(g4, BRW_REGISTER_TYPE_D), brw_eu_imm_d(-5));
       brw_eu_emit_mov(p, brw_retype(g4, BRW_REGISTER_TYPE_UW), brw_eu_imm_uw(0x1234));
       brw_eu_emit_mov(p, brw_retype(g4, BRW_REGISTER_TYPE_W), brw_eu_imm_w(-2));
       brw_eu_emit_mov(p, g4, brw_eu_imm_f(1.5f));
       brw_eu_emit_add(p, g4, g2, brw_eu_imm_f(1.0f));
     },
     [](int, bool) {
       // A 16-bit immediate is repeated in both halves of the dword: 0x1234 becomes 0x12341234,
       // and -2, which is 0xFFFE, becomes 0xFFFEFFFE. The text shows the value once.
       return std::vector<bits>{bits().op(1, 3).dst(GRF, UD, 4).imm(0, UD, 42),
                                bits().op(1, 3).dst(GRF, D, 4).imm(0, D, uint32_t(-5)),
                                bits().op(1, 3).dst(GRF, UW, 4).imm(0, UW, 0x12341234),
                                bits().op(1, 3).dst(GRF, W, 4).imm(0, W, 0xFFFEFFFE),
                                bits().op(1, 3).dst(GRF, F, 4).imm(0, F, 0x3FC00000),
                                bits().op(64, 3).dst(GRF, F, 4).src8(0, 2).imm(1, F, 0x3F800000)};
     },
     [](int gen, bool) {
       const std::string o = opts(gen, "align1");
       return line("mov(8)", "g4<1>UD", "0x0000002aUD", "", o) + line("mov(8)", "g4<1>D", "-5D", "", o) +
              line("mov(8)", "g4<1>UW", "0x1234UW", "", o) + line("mov(8)", "g4<1>W", "-2W", "", o) +
              line("mov(8)", "g4<1>F", "1.5F", "", o) + line("add(8)", "g4<1>F", "g2<8,8,1>F", "1F", o);
     }},

    {"a comparison into null predicates what follows",
     [](brw_eu_program *p) {
       // Comparing into null is done only for the flags, so the emitter switches on predication
       // for the instructions after it.
       brw_eu_emit_cmp(p, brw_null_reg(), BRW_CONDITIONAL_GE, g2, g3);
       brw_eu_emit_mov(p, g4, g2);
       // Predication stays on until it is cleared. Without this line the second comparison and the
       // last move would be predicated too.
       brw_eu_set_predicate_control(p, BRW_PREDICATE_NONE);
       // A comparison into a real register does not switch predication on, so the move after it is
       // plain.
       brw_eu_emit_cmp(p, g4, BRW_CONDITIONAL_L, g2, g3);
       brw_eu_emit_mov(p, g4, g2);
     },
     [](int, bool) {
       // GE and L are the condition codes 4 and 5 in bits 24 to 27. Only the first move has the
       // predicate control in bits 16 to 19 set.
       return std::vector<bits>{bits().op(16, 3).put(24, 27, 4).null_dst().src8(0, 2).src8(1, 3),
                                bits().op(1, 3).put(16, 19, 1).dst(GRF, F, 4).src8(0, 2),
                                bits().op(16, 3).put(24, 27, 5).dst(GRF, F, 4).src8(0, 2).src8(1, 3),
                                bits().op(1, 3).dst(GRF, F, 4).src8(0, 2)};
     },
     [](int gen, bool) {
       const std::string o = opts(gen, "align1");
       return line("cmp.ge(8)", "null", "g2<8,8,1>F", "g3<8,8,1>F", o) +
              line("(+f0) mov(8)", "g4<1>F", "g2<8,8,1>F", "", o) +
              line("cmp.l(8)", "g4<1>F", "g2<8,8,1>F", "g3<8,8,1>F", o) + line("mov(8)", "g4<1>F", "g2<8,8,1>F", "", o);
     }},

    {"rounding to even and to zero adds the flagged increment",
     [](brw_eu_program *p) {
       // One call emits two instructions: the rounding, which sets the flag for channels that need
       // correcting, and an add of 1.0 that runs only in those channels.
       brw_eu_emit_rnde(p, g4, g2);
       brw_eu_emit_rndz(p, g4, g2);
     },
     [](int, bool) {
       // The add reads g4, the result just written, not the original g2. The rounding of the
       // second pair is not predicated, so the first pair leaves no predication behind.
       const bits add = bits().op(64, 3).put(16, 19, 1).dst(GRF, F, 4).src8(0, 4).imm(1, F, 0x3F800000);
       return std::vector<bits>{bits().op(70, 3).put(24, 27, 7).dst(GRF, F, 4).src8(0, 2), add,
                                bits().op(71, 3).put(24, 27, 7).dst(GRF, F, 4).src8(0, 2), add};
     },
     [](int gen, bool) {
       const std::string o = opts(gen, "align1");
       const std::string add = line("(+f0) add(8)", "g4<1>F", "g4<8,8,1>F", "1F", o);
       return line("rnde.r(8)", "g4<1>F", "g2<8,8,1>F", "", o) + add +
              line("rndz.r(8)", "g4<1>F", "g2<8,8,1>F", "", o) + add;
     }},

    {"jmpi patched to the end, predication consumed",
     [](brw_eu_program *p) {
       // The jump takes this predicate and clears the default: the two moves after it are expected
       // without one.
       brw_eu_set_predicate_control(p, BRW_PREDICATE_NORMAL);
       // The distance of 0 is a placeholder. The returned pointer is kept so that the distance can
       // be filled in once the target is known.
       brw_eu_insn *jump = brw_eu_emit_jmpi(p, brw_ip_reg(), brw_ip_reg(), brw_eu_imm_d(0));
       brw_eu_emit_mov(p, g4, g2);
       brw_eu_emit_mov(p, g4, g2);
       brw_eu_patch_jump_to_end(p, jump);
     },
     [](int gen, bool) {
       // The distance counts from the instruction after the jump, in whole instructions on
       // generation 4 and in halves after it. Skipping the two moves is therefore 2 on generation
       // 4 and 4 on generations 5 and 6.
       const uint32_t br = gen == 4 ? 1 : 2;
       return std::vector<bits>{bits().op(32, 1).put(9, 9, 1).put(16, 19, 1).ip_ip().imm(1, D, 2 * br),
                                bits().op(1, 3).dst(GRF, F, 4).src8(0, 2), bits().op(1, 3).dst(GRF, F, 4).src8(0, 2)};
     },
     [](int gen, bool) {
       // The jump runs whatever the channel mask is. Generation 6 names this WE_all, the earlier
       // ones nomask.
       const std::string jmpi = gen == 6 ? opts(gen, "align1", "", "WE_all") : opts(gen, "align1 nomask");
       return line("(+f0) jmpi(2)", "", "ip", "", jmpi) +
              line("mov(8)", "g4<1>F", "g2<8,8,1>F", "", opts(gen, "align1")) +
              line("mov(8)", "g4<1>F", "g2<8,8,1>F", "", opts(gen, "align1"));
     }},

    {"nop and wait",
     [](brw_eu_program *p) {
       brw_eu_emit_nop(p);
       brw_eu_emit_wait(p);
     },
     [](int, bool) {
       // The nop carries operands in its encoding although its text has none. The wait uses the
       // notification register at byte 4, which is element 1 of a UD and prints as n0.1.
       return std::vector<bits>{bits().op(126, 2).dst(GRF, UD, 0).src(0, GRF, UD, 0, 0, 3, 2, 1).imm(1, UD, 0),
                                bits().op(48, 0).dst(ARF, UD, 0x90, 4).src(0, ARF, UD, 0x90, 4, 0, 0, 0).null_src(1)};
     },
     [](int gen, bool) {
       // A nop has no operand columns, so the text is only padded to where the options would
       // begin.
       std::string nop = "nop";
       pad_to(nop, 64);
       return nop + ";\n" + line("wait(1)", "", "n0.1<0,1,0>UD", "", opts(gen, "align1", ""));
     }},

    {"the predicate flag is loaded once per value",
     [](brw_eu_program *p) {
       // 255 itself means "no predication", so a mask like 0x0F0F.
       brw_eu_set_predicate_flag(p, 0x0F0F);
       // The same value again must emit nothing, because it is already in the flag register.
       brw_eu_set_predicate_flag(p, 0x0F0F);
       brw_eu_emit_mov(p, g4, g2);
       // Only switches predication off. The remembered 0x0F0F stays valid, so the call after the
       // next move turns predication on again without a second load.
       brw_eu_set_predicate_flag(p, BRW_EU_FLAG_UNKNOWN);
       brw_eu_emit_mov(p, g4, g2);
       brw_eu_set_predicate_flag(p, 0x0F0F);
       brw_eu_emit_mov(p, g4, g2);
     },
     [](int, bool) {
       const bits mov = bits().op(1, 3).dst(GRF, F, 4).src8(0, 2);
       // Six calls after the first give three moves and no further load. The load itself is 1-wide
       // and not predicated, and its 16-bit immediate is repeated in both halves.
       return std::vector<bits>{bits().op(1, 0).dst(ARF, UW, 0x30).imm(0, UW, 0x0F0F0F0F), bits(mov).put(16, 19, 1),
                                mov, bits(mov).put(16, 19, 1)};
     },
     [](int gen, bool) {
       const std::string o = opts(gen, "align1");
       return line("mov(1)", "f0<1>UW", "0x0f0fUW", "", opts(gen, "align1", "")) +
              line("(+f0) mov(8)", "g4<1>F", "g2<8,8,1>F", "", o) + line("mov(8)", "g4<1>F", "g2<8,8,1>F", "", o) +
              line("(+f0) mov(8)", "g4<1>F", "g2<8,8,1>F", "", o);
     }},

    {"register-block copies, direct and indirect",
     [](brw_eu_program *p) {
       // The count is in registers. This copy needs one 8-wide move for each, while the 4-wide
       // variants below need two, the second 16 bytes further on.
       brw_eu_copy_regs8(p, brw_vec8_grf(10, 0), brw_vec8_grf(20, 0), 2);
       brw_eu_copy_regs4(p, brw_vec8_grf(10, 0), brw_vec8_grf(20, 0), 1);
       // The first argument of brw_make_indirect picks the address sub-register and the second is
       // a byte offset. The two moves read at offsets 64 and 80.
       brw_eu_copy_regs_from_indirect(p, brw_vec8_grf(10, 0), brw_make_indirect(1, 64), 1);
       brw_eu_copy_regs_indirect(p, brw_make_indirect(2, 0), brw_make_indirect(1, 32), 1);
     },
     [](int, bool) {
       // An indirect destination has a 10-bit byte offset in bits 48 to 57 and the address
       // sub-register above it. Bit 63 marks the operand as indirect.
       auto ind_dst = [](bits b, uint32_t sub, uint32_t off) {
         return b.put(32, 33, GRF).put(34, 36, F).put(48, 57, off).put(58, 60, sub).put(61, 62, 1).put(63, 63, 1);
       };
       // The same layout for source 0, starting at bit 64 and marked by bit 79. The codes 1, 2 and
       // 3 at the end form the region <4,4,1>.
       auto ind_src = [](bits b, uint32_t sub, uint32_t off) {
         return b.put(37, 38, GRF)
             .put(39, 41, F)
             .put(64, 73, off)
             .put(74, 76, sub)
             .put(79, 79, 1)
             .put(80, 81, 1)
             .put(82, 84, 2)
             .put(85, 88, 3);
       };
       // Eight instructions, two from each of the four calls, in the order of the calls.
       return std::vector<bits>{bits().op(1, 3).dst(GRF, F, 10).src8(0, 20),
                                bits().op(1, 3).dst(GRF, F, 11).src8(0, 21),
                                bits().op(1, 2).dst(GRF, F, 10).src(0, GRF, F, 20, 0, 3, 2, 1),
                                bits().op(1, 2).dst(GRF, F, 10, 16).src(0, GRF, F, 20, 16, 3, 2, 1),
                                ind_src(bits().op(1, 2).dst(GRF, F, 10), 1, 64),
                                ind_src(bits().op(1, 2).dst(GRF, F, 10, 16), 1, 80),
                                ind_src(ind_dst(bits().op(1, 2), 2, 0), 1, 32),
                                ind_src(ind_dst(bits().op(1, 2), 2, 16), 1, 48)};
     },
     [](int gen, bool) {
       const std::string o8 = opts(gen, "align1"), o4 = opts(gen, "align1", "");
       // An offset of zero is left out of the text, so the first indirect destination prints as
       // g[a0.2] and the second as g[a0.2 16].
       return line("mov(8)", "g10<1>F", "g20<8,8,1>F", "", o8) + line("mov(8)", "g11<1>F", "g21<8,8,1>F", "", o8) +
              line("mov(4)", "g10<1>F", "g20<4,4,1>F", "", o4) + line("mov(4)", "g10.4<1>F", "g20.4<4,4,1>F", "", o4) +
              line("mov(4)", "g10<1>F", "g[a0.1 64]<4,4,1>F", "", o4) +
              line("mov(4)", "g10.4<1>F", "g[a0.1 80]<4,4,1>F", "", o4) +
              line("mov(4)", "g[a0.2]<1>F", "g[a0.1 32]<4,4,1>F", "", o4) +
              line("mov(4)", "g[a0.2 16]<1>F", "g[a0.1 48]<4,4,1>F", "", o4);
     }},

    {"compression, compr4 pairs and second halves",
     [](brw_eu_program *p) {
       // Compression makes moves of 8-wide registers 16-wide until it is changed.
       brw_eu_set_compression(p, BRW_COMPRESSION_COMPRESSED);
       brw_eu_emit_mov(p, g4, g2);
       // Adding 128 to the message register number asks for compr4. The bit stays in the encoded
       // number, 129, but the text shows m1.
       brw_eu_emit_mov(p, brw_message_reg(1 | 128), g2);
       // The second half is again an 8-wide move, with 1 in the compression field on each
       // generation.
       brw_eu_set_compression(p, BRW_COMPRESSION_2NDHALF);
       brw_eu_emit_mov(p, g4, g2);
     },
     [](int gen, bool) {
       // Generation 6 keeps only "second half" in the field.
       const uint32_t compressed = gen == 6 ? 0 : 2;
       return std::vector<bits>{bits().op(1, 4).put(12, 13, compressed).dst(GRF, F, 4).src8(0, 2),
                                bits().op(1, 4).put(12, 13, compressed).dst(MRF, F, 129).src8(0, 2),
                                bits().op(1, 3).put(12, 13, 1).dst(GRF, F, 4).src8(0, 2)};
     },
     [](int gen, bool) {
       // Generation 6 shows the half or quarter instead.
       const bool q = gen == 6;
       // Generation 6 prints 1H for 16 channels and 2Q for the second 8. The earlier ones print
       // compr, compr4 or sechalf.
       return line("mov(16)", "g4<1>F", "g2<8,8,1>F", "", opts(gen, q ? "align1" : "align1 compr", "1H")) +
              line("mov(16)", "m1<1>F", "g2<8,8,1>F", "", opts(gen, q ? "align1" : "align1 compr4", "1H")) +
              line("mov(8)", "g4<1>F", "g2<8,8,1>F", "", opts(gen, q ? "align1" : "align1 sechalf", "2Q"));
     }},

    {"saturate, mask and accumulator-write defaults",
     [](brw_eu_program *p) {
       // Saturation is a lasting default, so it has to be cleared before the second move, which is
       // expected without it.
       brw_eu_set_saturate(p, 1);
       brw_eu_emit_mov(p, g4, g2);
       brw_eu_set_saturate(p, 0);
       brw_eu_set_mask_control(p, BRW_MASK_DISABLE);
       brw_eu_set_acc_write_control(p, 1);
       brw_eu_emit_mov(p, g4, g2);
     },
     [](int gen, bool) {
       // The accumulator-write bit 28 exists only on generation 6. On the earlier ones the same
       // call must leave the instruction unchanged.
       return std::vector<bits>{bits().op(1, 3).put(31, 31, 1).dst(GRF, F, 4).src8(0, 2),
                                bits().op(1, 3).put(9, 9, 1).put(28, 28, gen == 6).dst(GRF, F, 4).src8(0, 2)};
     },
     [](int gen, bool) {
       const std::string masked = gen == 6 ? "{ align1 WE_all 1Q AccWrEnable }" : "{ align1 nomask }";
       return line("mov.sat(8)", "g4<1>F", "g2<8,8,1>F", "", opts(gen, "align1")) +
              line("mov(8)", "g4<1>F", "g2<8,8,1>F", "", masked);
     }},
};

TEST_P(EuAlu, RoundTrips) {
  for (const round_trip &rt : kRoundTrips) {
    brw_eu_begin_program(&brw, p.get());
    // Begins each case with a known flag value. It differs from the 0x0F0F used above, so that
    // case must emit its load.
    p->cached_flag = 0;
    check(rt, p.get(), GetParam());
  }
}

// An immediate source 0 takes dword 3, so source 1 reads as file 0 with
// the immediate's type whatever was there before.
TEST_P(EuAlu, ImmediateSourceZeroOverwritesSourceOneKind) {
  brw_eu_insn insn{};
  // Source 1 is set first on purpose, so that its file, type and register number are there to be
  // overwritten.
  brw_eu_set_src1(&insn, brw_vec8_grf(9, 0));
  brw_eu_set_src0(&insn, brw_eu_imm_d(-7));
  EXPECT_EQ(insn.get({42, 43}), 0u);
  EXPECT_EQ(insn.get({44, 46}), uint32_t(D));
  // The immediate replaces the whole dword, so nothing of g9 remains.
  EXPECT_EQ(insn.dw[3], uint32_t(-7));
}

// Indirect destinations in both access modes; align16 keeps only the low
// six offset bits.
TEST_P(EuAlu, IndirectDestinations) {
  // The offset is negative to show how it is cut to the field. In 10 bits, -16 is 1024 - 16 =
  // 0x3F0; in 6 bits it is 64 - 16 = 0x30.
  const brw_indirect ptr = brw_make_indirect(3, -16);
  brw_eu_emit_mov(p.get(), brw_indirect_vec4(ptr, 0), g2);
  brw_eu_set_access_mode(p.get(), BRW_ALIGN_16);
  brw_eu_emit_mov(p.get(), brw_indirect_vec4(ptr, 0), g2);
  EXPECT_TRUE(same_bits(insn(0), bits()
                                     .op(1, 2)
                                     .put(32, 33, GRF)
                                     .put(34, 36, F)
                                     .put(48, 57, 0x3F0)
                                     .put(58, 60, 3)
                                     .put(61, 62, 1)
                                     .put(63, 63, 1)
                                     .src8(0, 2)));
  // Counted from bit 48: the 6-bit offset starts at bit 4, address sub-register 3 at bit 10, the
  // horizontal stride at bit 13, and bit 15 marks the operand as indirect.
  EXPECT_EQ(insn(1).get({48, 63}), 0x30u << 4 | 3u << 10 | 1u << 13 | 1u << 15);
  // The disassembler extends the sign of the 10-bit field, so 0x3F0 reads as -16 again.
  EXPECT_EQ(text(0, 1), line("mov(4)", "g[a0.3 -16]<1>F", "g2<8,8,1>F", "", opts(gen(), "align1", "")));
}

// Runs each EuAlu test once for each chip in kChips. Googletest expands this when the program
// starts, so an EuAlu test defined further down is included too.
INSTANTIATE_TEST_SUITE_P(Chips, EuAlu, ::testing::ValuesIn(kChips), chip_name);

// ---------------------------------------------------------------------------
// Defaults, program life and labels.
// ---------------------------------------------------------------------------

class EuDefaults : public EuTest {};

TEST_P(EuDefaults, ConditionalModifierAppliesToOneInstruction) {
  // The modifier goes into the next instruction only. After that it is cleared and normal
  // predication takes its place, so the second move depends on the flags the first one set.
  brw_eu_set_conditional_mod(p.get(), BRW_CONDITIONAL_Z);
  brw_eu_emit_mov(p.get(), g4, g2);
  brw_eu_emit_mov(p.get(), g4, g2);
  EXPECT_EQ(insn(0).get(BRW_INSN_COND_MOD), 1u);
  EXPECT_EQ(insn(0).get(BRW_INSN_PRED_CONTROL), 0u);
  EXPECT_EQ(insn(1).get(BRW_INSN_COND_MOD), 0u);
  EXPECT_EQ(insn(1).get(BRW_INSN_PRED_CONTROL), 1u);
}

TEST_P(EuDefaults, ComparisonIntoARegisterKeepsPredicationAndTheCachedFlag) {
  // Any known value will do; it stands for a flag load made earlier.
  p->cached_flag = 0x0F;
  brw_eu_emit_cmp(p.get(), g4, BRW_CONDITIONAL_G, g2, g3);
  EXPECT_EQ(p->current_default->get(BRW_INSN_PRED_CONTROL), 0u);
  EXPECT_EQ(p->cached_flag, 0x0Fu);
  // Here the flags are the result, so what was remembered about the flag register no longer holds
  // and must be forgotten. Otherwise a later request for 0x0F would skip a load it needs.
  brw_eu_emit_cmp(p.get(), brw_null_reg(), BRW_CONDITIONAL_G, g2, g3);
  EXPECT_EQ(p->current_default->get(BRW_INSN_PRED_CONTROL), 1u);
  EXPECT_EQ(p->cached_flag, BRW_EU_FLAG_UNKNOWN);
}

TEST_P(EuDefaults, PushAndPopRestoreTheDefaultsAndCompression) {
  brw_eu_set_compression(p.get(), BRW_COMPRESSION_COMPRESSED);
  brw_eu_set_access_mode(p.get(), BRW_ALIGN_16);
  // A copy, not a pointer, because the push moves current_default to another stack entry.
  const brw_eu_insn before = *p->current_default;
  brw_eu_push_defaults(p.get());
  brw_eu_set_compression(p.get(), BRW_COMPRESSION_NONE);
  brw_eu_set_access_mode(p.get(), BRW_ALIGN_1);
  brw_eu_set_saturate(p.get(), 1);
  brw_eu_emit_mov(p.get(), g4, g2);
  // The registers are the same in both moves, so the width of 8 here and 16 after the pop comes
  // from the compression state alone.
  EXPECT_EQ(insn(0).get(BRW_INSN_EXEC_SIZE), BRW_EXECUTE_8);
  brw_eu_pop_defaults(p.get());
  // The compressed state is kept beside the default instruction, so comparing the instruction
  // alone would not show that it was restored.
  EXPECT_TRUE(p->is_compressed);
  EXPECT_EQ(std::memcmp(p->current_default, &before, sizeof before), 0);
  brw_eu_emit_mov(p.get(), g4, g2);
  EXPECT_EQ(insn(1).get(BRW_INSN_EXEC_SIZE), BRW_EXECUTE_16);
}

TEST_P(EuDefaults, FinishAppendsEightNops) {
  uint32_t size = 0;
  const brw_eu_insn *store = brw_eu_finish_program(p.get(), &size);
  // The program is not copied: the caller gets the program's own store, which holds only until the
  // next begin.
  EXPECT_EQ(store, p->instructions);
  // The size is in bytes: eight instructions of 16 bytes each.
  EXPECT_EQ(size, 128u);
  ASSERT_EQ(p->insn_count, 8u);
  for (unsigned i = 0; i < 8; i++)
    EXPECT_EQ(insn(i).get(BRW_INSN_OPCODE), 126u);

  brw_eu_begin_program(&brw, p.get());
  brw_eu_emit_mov(p.get(), g4, g2);
  brw_eu_finish_program(p.get(), &size);
  // The eight nops follow the code, so one move gives nine instructions.
  EXPECT_EQ(size, 9u * 16);
}

TEST_P(EuDefaults, BeginResetsTheStoreAndDefaults) {
  brw_eu_set_saturate(p.get(), 1);
  brw_eu_set_mask_control(p.get(), BRW_MASK_DISABLE);
  brw_eu_set_compression(p.get(), BRW_COMPRESSION_COMPRESSED);
  // Leaves the stack one level up, so the test can see that begin returns to the bottom entry
  // without a matching pop.
  brw_eu_push_defaults(p.get());
  brw_eu_emit_mov(p.get(), g4, g2);
  brw_eu_begin_program(&brw, p.get());
  EXPECT_EQ(p->insn_count, 0u);
  EXPECT_EQ(p->current_default, &p->default_stack[0]);
  EXPECT_FALSE(p->is_compressed);
  const brw_eu_insn zero{};
  // Compares the whole default instruction, so a setting left over in any field fails, not just
  // the ones changed above.
  EXPECT_EQ(std::memcmp(p->current_default, &zero, sizeof zero), 0);
}

TEST_P(EuDefaults, LabelReferencesGetTheByteDistanceToTheNewestLabel) {
  // Labels and references name instructions by index, so the indices used below need instructions
  // to exist.
  for (int i = 0; i < 6; i++)
    brw_eu_emit_mov(p.get(), g4, g2);
  brw_eu_add_label(p.get(), "sub", 1);
  brw_eu_add_label(p.get(), "other", 2);
  brw_eu_add_label(p.get(), "sub", 5);  // shadows the first
  brw_eu_add_label_ref(p.get(), "sub", 3);
  brw_eu_add_label_ref(p.get(), "other", 4);
  brw_eu_resolve_labels(p.get());
  // The distance runs from the referring instruction itself: (5 - 3) * 16 = 32 bytes. The shadowed
  // label at 1 would have given -32.
  EXPECT_TRUE(same_bits(insn(3), bits().op(1, 3).dst(GRF, F, 4).src8(0, 2).imm(1, D, 32)));
  // A backward reference: (2 - 4) * 16 = -32. The distance is written as an immediate source 1 of
  // type D, and the rest of the move stays as it was.
  EXPECT_TRUE(same_bits(insn(4), bits().op(1, 3).dst(GRF, F, 4).src8(0, 2).imm(1, D, uint32_t(-32))));
  // Resolving also empties both lists, so nothing carries over to a later program.
  EXPECT_EQ(p->labels, nullptr);
  EXPECT_EQ(p->label_refs, nullptr);
}

TEST_P(EuDefaults, PrintReg) {
  // A plain 8-float register prints in the short form when its number is even, as with 4 and 2,
  // and in full when it is odd, as with 5. Sub-registers are printed in elements of the final
  // type: 3 floats are 12 bytes, which is element 6 once the register is retyped to W.
  struct row {
    brw_reg reg;
    const char *text;
  } rows[] = {
      {g4, "vec4"},
      {brw_vec8_grf(5, 0), "grf5.0<8;8,1>:f"},
      {brw_vec1_grf(3, 2), "scl3.2"},
      {brw_eu_imm_f(1.5f), "imm 1.500000"},
      {brw_negate(brw_abs(brw_vec8_grf(2, 0))), "abs/-vec2"},
      {brw_retype(brw_message_reg(1), BRW_REGISTER_TYPE_UD), "msg1.0<8;8,1>:ud"},
      {brw_retype(brw_suboffset(brw_vec4_grf(7, 0), 3), BRW_REGISTER_TYPE_W), "grf7.6<4;4,1>:w"},
      {brw_ip_reg(), "arf160.0<4;1,0>:ud"},
  };
  for (const row &r : rows) {
    ::testing::internal::CaptureStderr();
    brw_eu_print_reg(r.reg);
    // Fetching the text also ends the capture, so each row needs its own capture before the call.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), r.text);
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, EuDefaults, ::testing::ValuesIn(kChips), chip_name);

// The store and the defaults stack are bounded; going past stops.
TEST(EuDefaultsDeathTest, StoreAndStackBounds) {
  // In this style the child process runs the test again from its start up to the death statement,
  // instead of going on from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  eu_backend backend(6, false);
  brw_context_record &brw = *backend.rec;
  auto p = std::make_unique<brw_eu_program>();
  brw_eu_begin_program(&brw, p.get());
  // Four pushes are the most the stack takes; the next one must stop on an assertion.
  for (int i = 0; i < 4; i++)
    brw_eu_push_defaults(p.get());
  EXPECT_DEATH(brw_eu_push_defaults(p.get()), "Assertion");
  // The failed push ran in the child process, so the stack here still holds four levels and four
  // pops empty it.
  for (int i = 0; i < 4; i++)
    brw_eu_pop_defaults(p.get());
  EXPECT_DEATH(brw_eu_pop_defaults(p.get()), "Assertion");
  // Past the instruction store the program is marked, not stopped.
  p->insn_count = BRW_EU_MAX_INSN - 1;
  // Takes the last free slot. A store that is exactly full is not yet an overflow; the second nop
  // is the one that has no room.
  brw_eu_emit_nop(p.get());
  EXPECT_FALSE(p->overflowed);
  brw_eu_emit_nop(p.get());
  EXPECT_TRUE(p->overflowed);
}

TEST(EuDefaultsDeathTest, MissingLabelAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  eu_backend backend(4, false);
  brw_context_record &brw = *backend.rec;
  auto p = std::make_unique<brw_eu_program>();
  brw_eu_begin_program(&brw, p.get());
  // Gives the reference below an instruction 0 to belong to.
  brw_eu_emit_nop(p.get());
  // The reference is added inside the statement, so it exists only in the child that is meant to
  // die and not in the program here.
  EXPECT_DEATH(
      {
        brw_eu_add_label_ref(p.get(), "nowhere", 0);
        brw_eu_resolve_labels(p.get());
      },
      "");
}

}  // namespace

namespace {

// A program longer than the instruction store: the instructions past it
// go nowhere, the store keeps what it holds, and the program is marked so
// that its compile is refused.
TEST_P(EuAlu, InstructionsPastTheStoreMarkTheProgramOverflowed) {
  const brw_reg r = brw_vec8_grf(2, 0);
  // Fills the store to its last slot, which must not set the mark yet.
  for (unsigned i = 0; i < BRW_EU_MAX_INSN; i++)
    brw_eu_emit_mov(p.get(), r, r);
  EXPECT_FALSE(p->overflowed);
  const brw_eu_insn last = insn(BRW_EU_MAX_INSN - 1);
  // An add, so that its opcode would show if it were written over the last move.
  brw_eu_emit_add(p.get(), r, r, r);
  uint32_t size = 0;
  // The nops that finish appends have no room either. They are dropped like the add, so the count
  // stays at the limit and the size is that of the full store.
  brw_eu_finish_program(p.get(), &size);
  EXPECT_TRUE(p->overflowed);
  EXPECT_EQ(p->insn_count, BRW_EU_MAX_INSN);
  EXPECT_EQ(size, BRW_EU_MAX_INSN * sizeof(brw_eu_insn));
  // The last move must be unchanged, byte for byte, after both the add and the nops.
  EXPECT_EQ(std::memcmp(&insn(BRW_EU_MAX_INSN - 1), &last, sizeof last), 0);
  brw_eu_begin_program(&brw, p.get());
  EXPECT_FALSE(p->overflowed) << "a new program starts clean";
}

}  // namespace
