// Reference words: instructions of each encoding class (align1 and
// align16, direct and indirect operands, immediates, compare and predicate,
// SEND to each shared function, flow control) as the hardware's 128-bit
// words, worked out by hand from the instruction format's bit tables on
// every chip, with the assembler calls that must produce them. The
// assembler's tests compare its words with them; the EU executor's run
// them as they are.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dri_hx40/eu_test_util.h"

namespace eu_test {

// Gives register nr as eight floats with region <8,8,1>. An operand left as it comes from here
// therefore puts type code 7 (F) and region bits 0x008d into the words below; g2 as source 0 reads
// 0x008d0040, with the register number starting at bit 5.
inline brw_reg grf(unsigned nr) { return brw_vec8_grf(nr, 0); }

// One case: the assembler calls and the words they must give on four chips. The lists may differ
// in length, since Sandybridge needs a separate move before some messages, so the instruction
// count has to be taken from the chosen list.
struct eu_reference {
  const char *name;
  // A plain function pointer, so the lambdas in the table can capture nothing. It appends to a
  // program that the caller has already begun.
  void (*emit)(brw_eu_program *p);
  std::vector<std::array<uint32_t, 4>> words[4];  // 965, G4x, Ironlake, Sandybridge

  // The words on a chip, as a program.
  std::vector<brw_eu_insn> program(const chip &c) const {
    // Only generation 4 is split by g4x. Generation 5 takes index 2 and any other value falls
    // through to index 3, so a further generation would silently be given the Sandybridge words.
    const auto &w = words[c.gen == 4 ? (c.g4x ? 1 : 0) : c.gen == 5 ? 2 : 3];
    std::vector<brw_eu_insn> out(w.size());
    // The 16 bytes are copied as they stand, so each entry must list its lowest dword first: bits
    // 0 to 31, then 32 to 63, and so on up to bit 127.
    for (size_t i = 0; i < w.size(); i++)
      std::memcpy(out[i].dw, w[i].data(), 16);
    return out;
  }
};

inline const eu_reference kEuReferences[] = {
    {"add, saturated, of an absolute and a negated source",
     [](brw_eu_program *p) {
       // Saturate is a program default that the next emit picks up as bit 31, turning 0x00600040
       // into 0x80600040. The source modifiers travel in the operands instead: abs is 0x2000 in
       // the third dword and negate is 0x4000 in the fourth.
       brw_eu_set_saturate(p, 1);
       brw_eu_emit_add(p, grf(4), brw_abs(grf(2)), brw_negate(grf(3)));
     },
     {
         {{0x80600040, 0x208077bd, 0x008d2040, 0x008d4060}},
         {{0x80600040, 0x208077bd, 0x008d2040, 0x008d4060}},
         {{0x80600040, 0x208077bd, 0x008d2040, 0x008d4060}},
         {{0x80600040, 0x208077bd, 0x008d2040, 0x008d4060}},
     }},
    {"align16 multiply with a write mask and swizzles",
     [](brw_eu_program *p) {
       // Align16 sets bit 8 of the first dword, giving 0x141 for a multiply (0x41). It also
       // changes how the operand dwords are read, so it has to be set before the multiply is
       // emitted.
       brw_eu_set_access_mode(p, BRW_ALIGN_16);
       // The mask X|Z is the 5 in 0x20a5. Swizzle 1, 2, 3, 0 splits into x and y (1 + 2*4 = 9) at
       // the bottom of the third dword and z and w (3 + 0*4 = 3) at bit 16. Float 4 of g7 is byte
       // 16, which leaves the single bit 0x10. The stride code of g6 goes from 4 to 3 in this
       // mode.
       brw_eu_emit_mul(p, brw_writemask(grf(5), BRW_WRITEMASK_X | BRW_WRITEMASK_Z), brw_swizzle(grf(6), 1, 2, 3, 0),
                       brw_swizzle(brw_vec4_grf(7, 4), 3, 2, 1, 0));
     },
     {
         {{0x00600141, 0x20a577bd, 0x006300c9, 0x006100fb}},
         {{0x00600141, 0x20a577bd, 0x006300c9, 0x006100fb}},
         {{0x00600141, 0x20a577bd, 0x006300c9, 0x006100fb}},
         {{0x00600141, 0x20a577bd, 0x006300c9, 0x006100fb}},
     }},
    {"indirect move",
     [](brw_eu_program *p) {
       // The upper half of the second dword, 0xa410, holds the indirect bit, stride 1, address
       // sub-register 1 and offset 16. The source half, 0x8bf8, holds the indirect bit, address
       // sub-register 2 and -8 as ten bits, 0x3f8.
       brw_eu_emit_mov(p,
                       brw_indirect_reg(brw_indirect(1, 16), 0, BRW_REGISTER_TYPE_UD, BRW_VERTICAL_STRIDE_8,
                                        BRW_WIDTH_8, BRW_HORIZONTAL_STRIDE_1),
                       brw_indirect_reg(brw_indirect(2, -8), 0, BRW_REGISTER_TYPE_UD, BRW_VERTICAL_STRIDE_8,
                                        BRW_WIDTH_8, BRW_HORIZONTAL_STRIDE_1));
     },
     {
         {{0x00600001, 0xa4100021, 0x008d8bf8, 0x00000000}},
         {{0x00600001, 0xa4100021, 0x008d8bf8, 0x00000000}},
         {{0x00600001, 0xa4100021, 0x008d8bf8, 0x00000000}},
         {{0x00600001, 0xa4100021, 0x008d8bf8, 0x00000000}},
     }},
    {"immediate sources",
     [](brw_eu_program *p) {
       // An immediate takes the whole last dword, whichever source it is. When it is source 0, the
       // unused source 1 also carries its type, which is the 1 in 0x208010e5.
       brw_eu_emit_mov(p, brw_retype(grf(4), BRW_REGISTER_TYPE_D), brw_eu_imm_d(0x12345678));
       // 1.5f is stored as its IEEE bits, 0x3fc00000.
       brw_eu_emit_add(p, grf(4), grf(2), brw_eu_imm_f(1.5f));
     },
     {
         {{0x00600001, 0x208010e5, 0x00000000, 0x12345678}, {0x00600040, 0x20807fbd, 0x008d0040, 0x3fc00000}},
         {{0x00600001, 0x208010e5, 0x00000000, 0x12345678}, {0x00600040, 0x20807fbd, 0x008d0040, 0x3fc00000}},
         {{0x00600001, 0x208010e5, 0x00000000, 0x12345678}, {0x00600040, 0x20807fbd, 0x008d0040, 0x3fc00000}},
         {{0x00600001, 0x208010e5, 0x00000000, 0x12345678}, {0x00600040, 0x20807fbd, 0x008d0040, 0x3fc00000}},
     }},
    {"compare, then select on its flag",
     [](brw_eu_program *p) {
       // The condition sits in bits 24 to 27 (5 for L). Comparing into the null register also
       // leaves normal predication on as the default, which is why the select has 0x0061 and not
       // 0x0060 although its call names no predicate.
       brw_eu_emit_cmp(p, brw_null_reg(), BRW_CONDITIONAL_L, grf(2), grf(3));
       brw_eu_emit_sel(p, grf(4), grf(2), grf(3));
     },
     {
         {{0x05600010, 0x200077bc, 0x008d0040, 0x008d0060}, {0x00610002, 0x208077bd, 0x008d0040, 0x008d0060}},
         {{0x05600010, 0x200077bc, 0x008d0040, 0x008d0060}, {0x00610002, 0x208077bd, 0x008d0040, 0x008d0060}},
         {{0x05600010, 0x200077bc, 0x008d0040, 0x008d0060}, {0x00610002, 0x208077bd, 0x008d0040, 0x008d0060}},
         {{0x05600010, 0x200077bc, 0x008d0040, 0x008d0060}, {0x00610002, 0x208077bd, 0x008d0040, 0x008d0060}},
     }},
    {"URB write",
     [](brw_eu_program *p) {
       // The same five-register message has its length at bit 116 on generation 4 (0x865...) and
       // at bit 121 from Ironlake on (0x8a0...). Ironlake moves the function id 6 into the third
       // dword. Sandybridge moves it into the first dword, and copies g0 to m0 with a move before
       // the send.
       brw_eu_emit_urb_write(p, brw_null_reg(), 0, grf(0), false, true, 5, 0, true, true, 0,
                             BRW_URB_SWIZZLE_INTERLEAVE);
     },
     {
         {{0x00600031, 0x20001fbc, 0x008d0000, 0x8650c400}},
         {{0x00600031, 0x20001fbc, 0x008d0000, 0x8650c400}},
         {{0x00600031, 0x20001fbc, 0x648d0000, 0x8a08c400}},
         {{0x00600201, 0x20000022, 0x008d0000, 0x00000000}, {0x06600031, 0x20001fdc, 0x008d0000, 0x8a08c400}},
     }},
    {"render-target write",
     [](brw_eu_program *p) {
       // Sandybridge uses opcode 0x32 (SENDC) here and reads m0 directly. Unlike the URB write, no
       // move of g0 comes first, so the list stays at one instruction.
       brw_eu_emit_send(
           p, 16, brw_retype(brw_vec16_reg(BRW_ARCHITECTURE_REGISTER_FILE, BRW_ARF_NULL, 0), BRW_REGISTER_TYPE_UW), 0,
           brw_retype(grf(0), BRW_REGISTER_TYPE_UW), 0, 10, 0, true, true);
     },
     {
         {{0x00800031, 0x20001d28, 0x008d0000, 0x85a04800}},
         {{0x00800031, 0x20001d28, 0x008d0000, 0x85a04800}},
         {{0x00800031, 0x20001d28, 0x548d0000, 0x94084800}},
         {{0x05800032, 0x20001fc8, 0x008d0000, 0x94099000}},
     }},
    {"sampler message",
     [](brw_eu_program *p) {
       // Surface 9 and sampler 2 form the low 0x209 on every chip, with message length 3 and
       // response length 4 above them. On Sandybridge g0 is first copied to m1, the message
       // register given in the call.
       brw_eu_emit_sample(p, brw_retype(grf(10), BRW_REGISTER_TYPE_UW), 1, brw_retype(grf(0), BRW_REGISTER_TYPE_UW), 9,
                          2, BRW_WRITEMASK_XYZW, 0, 4, 3, false, true, 1);
     },
     {
         {{0x01600031, 0x21401d29, 0x008d0000, 0x02340209}},
         {{0x01600031, 0x21401d29, 0x008d0000, 0x02340209}},
         {{0x01600031, 0x21401d29, 0x208d0000, 0x06490209}},
         {{0x00600201, 0x20200022, 0x008d0000, 0x00000000}, {0x02600031, 0x21401fc9, 0x008d0020, 0x06490209}},
     }},
    {"square root",
     [](brw_eu_program *p) { brw_eu_emit_math(p, grf(4), 4, 0, 2, grf(2), 0, 0); },
     {
         {{0x02600031, 0x20801fbd, 0x008d0040, 0x01110004}},
         {{0x02600031, 0x20801fbd, 0x008d0040, 0x01110004}},
         {{0x02600031, 0x20801fbd, 0x108d0040, 0x02100004}},
         {{0x04600038, 0x208073bd, 0x008d0040, 0x008d0000}},
     }},
    {"if, else, endif",
     [](brw_eu_program *p) {
       // The jump distance is unknown at this point, so the pointer is kept for the ELSE to
       // complete. The IF is predicated (0x0061), the ELSE and ENDIF are not.
       brw_eu_insn *if_insn = brw_eu_emit_if(p, BRW_EXECUTE_8);
       brw_eu_emit_mov(p, grf(4), grf(2));
       // Completes the IF: the ELSE is 2 instructions on, stored as 2 on generation 4 and as 4 on
       // Ironlake, which counts two units an instruction. Sandybridge jumps one past the ELSE, 3
       // instructions or 6 units, held in the top half of the second dword.
       brw_eu_insn *else_insn = brw_eu_emit_else(p, if_insn);
       brw_eu_emit_mov(p, grf(5), grf(3));
       // Completes the ELSE: one past the ENDIF is 3 instructions, or 6 units on Ironlake, with a
       // pop count of 1 at bit 16. Sandybridge stops at the ENDIF itself, 2 instructions or 4
       // units.
       brw_eu_emit_endif(p, else_insn);
     },
     {
         {{0x00618022, 0x34001c00, 0x00001400, 0x00000002},
          {0x00600001, 0x208003bd, 0x008d0040, 0x00000000},
          {0x00608024, 0x34001c00, 0x00001400, 0x00010003},
          {0x00600001, 0x20a003bd, 0x008d0060, 0x00000000},
          {0x00608025, 0x20001c21, 0x00690000, 0x00010000}},
         {{0x00618022, 0x34001c00, 0x00001400, 0x00000002},
          {0x00600001, 0x208003bd, 0x008d0040, 0x00000000},
          {0x00608024, 0x34001c00, 0x00001400, 0x00010003},
          {0x00600001, 0x20a003bd, 0x008d0060, 0x00000000},
          {0x00608025, 0x20001c21, 0x00690000, 0x00010000}},
         {{0x00618022, 0x34001c00, 0x00001400, 0x00000004},
          {0x00600001, 0x208003bd, 0x008d0040, 0x00000000},
          {0x00608024, 0x34001c00, 0x00001400, 0x00010006},
          {0x00600001, 0x20a003bd, 0x008d0060, 0x00000000},
          {0x00608025, 0x20001c21, 0x00690000, 0x00010000}},
         {{0x00618022, 0x0006108f, 0x008d0000, 0x008d0000},
          {0x00600001, 0x208003bd, 0x008d0040, 0x00000000},
          {0x00608024, 0x0004108f, 0x008d0000, 0x008d0000},
          {0x00600001, 0x20a003bd, 0x008d0060, 0x00000000},
          {0x00608025, 0x0002108f, 0x008d0000, 0x008d0000}},
     }},
};

// The reference of a name (null for none).
inline const eu_reference *eu_reference_named(const std::string &name) {
  // Compares the text, not the pointers, and the first match wins, so a second entry with the same
  // name could not be reached. The result points into the table and stays valid for the life of
  // the program.
  for (const eu_reference &r : kEuReferences)
    if (name == r.name)
      return &r;
  return nullptr;
}

}  // namespace eu_test
