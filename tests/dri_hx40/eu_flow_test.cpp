// Structured flow control: encodings and disassembly of IF/ELSE/ENDIF,
// DO/WHILE, BREAK/CONT on every chip, and the jump counts patched per
// generation.
#include <gtest/gtest.h>

#include "eu_test_util.h"

namespace {

using namespace eu_test;

// The expected encodings below are built from these literal numbers, so an opcode constant with a
// wrong value in the emitter shows up as a mismatch.
constexpr uint32_t IF = 34, IFF = 35, ELSE = 36, ENDIF = 37, DO = 38, WHILE = 39, BREAK = 40, CONT = 41;

const brw_reg g2 = brw_vec8_grf(2, 0), g3 = brw_vec8_grf(3, 0), g4 = brw_vec8_grf(4, 0);

// Jump units per instruction. Generation 4 counts whole 16-byte instructions, while later ones
// count 8-byte halves, so skipping three instructions is 3 on generation 4 and 6 on generation 5.
uint32_t br(int gen) { return gen == 4 ? 1 : 2; }

// Generations 4 and 5: IP-relative, with jump and pop counts in dword 3.
bits ip_branch(uint32_t op, int jump, uint32_t pops) {
  // The mask keeps the sign bits of a backward jump out of the pop count in the upper half: a jump
  // of -4 with no pops must give 0x0000FFFC.
  return bits().op(op, 3).ip_ip().imm(1, D, (uint32_t(jump) & 0xFFFF) | pops << 16);
}
// Generation 6: the jump in the immediate word destination, null sources.
bits jip_branch(uint32_t op, int jip) {
  // The jump sits in bits 48 to 63, the upper half of the destination dword, and is cut to 16 bits
  // so that a negative distance does not spill into the source fields.
  return bits()
      .op(op, 3)
      .put(32, 33, IMM)
      .put(34, 36, W)
      .put(48, 63, uint32_t(jip) & 0xFFFF)
      .src(0, ARF, D, 0, 0, 4, 3, 1)
      .src(1, ARF, D, 0, 0, 4, 3, 1);
}
// Generations 4 and 5: jump count 0, one pop.
bits gen4_endif(int) {
  // The parameter is ignored because both generations share one encoding. The pop count sits in
  // the upper half of the immediate, hence 1 shifted by 16.
  return bits().op(ENDIF, 3).put(14, 15, 2).dst(GRF, UD, 0).src(0, GRF, UD, 0, 0, 3, 2, 1).imm(1, D, 1u << 16);
}
const bits mov = bits().op(1, 3).dst(GRF, F, 4).src8(0, 2);
// The 2 in bits 24 to 27 is the not-equal condition, which cmp_text expects as the .ne suffix.
const bits cmp = bits().op(16, 3).put(24, 27, 2).null_dst().src8(0, 2).src8(1, 3);

std::string o(int gen, const std::string &inner = "align1") { return opts(gen, inner); }
std::string mov_text(int gen) { return line("mov(8)", "g4<1>F", "g2<8,8,1>F", "", o(gen)); }
std::string cmp_text(int gen) { return line("cmp.ne(8)", "null", "g2<8,8,1>F", "g3<8,8,1>F", o(gen)); }
// The dword-3 immediate of a generation 4/5 branch, as printed.
std::string counts(int jump, unsigned pops) { return std::to_string((uint32_t(jump) & 0xFFFF) | pops << 16) + "D"; }

// Each entry pairs an emit sequence with the words it must produce and the listing those words
// must disassemble to. Jumps depend on instruction positions, so adding or removing an emit call
// means recomputing the distances in both expectations.
const round_trip kFlow[] = {
    {"if, else and endif",
     [](brw_eu_program *p) {
       // No call here sets predication, yet the IF is expected to be predicated and the moves
       // after it are not.
       brw_eu_emit_cmp(p, brw_null_reg(), BRW_CONDITIONAL_NZ, g2, g3);
       brw_eu_insn *if_insn = brw_eu_emit_if(p, BRW_EXECUTE_8);
       brw_eu_emit_mov(p, g4, g2);
       brw_eu_insn *else_insn = brw_eu_emit_else(p, if_insn);
       brw_eu_emit_mov(p, g4, g2);
       brw_eu_emit_endif(p, else_insn);
     },
     [](int gen, bool) {
       // The order is CMP 0, IF 1, MOV 2, ELSE 3, MOV 4, ENDIF 5. IF jumps 6, three instructions,
       // to the MOV after the ELSE; ELSE jumps 4 to the ENDIF; ENDIF jumps 2 to whatever comes
       // next.
       if (gen == 6)
         return std::vector<bits>{cmp, jip_branch(IF, 6).put(14, 15, 2).put(16, 19, 1),
                                  mov, jip_branch(ELSE, 4).put(14, 15, 2),
                                  mov, jip_branch(ENDIF, 2).put(14, 15, 2)};
       // Here IF lands on the ELSE itself, two instructions on, and ELSE goes three instructions
       // on, past the ENDIF. Since that path skips the ENDIF, the ELSE carries the pop of 1
       // itself.
       return std::vector<bits>{cmp, ip_branch(IF, 2 * br(gen), 0).put(14, 15, 2).put(16, 19, 1),
                                mov, ip_branch(ELSE, 3 * br(gen), 1).put(14, 15, 2),
                                mov, gen4_endif(gen)};
     },
     [](int gen, bool) {
       const std::string sw = gen == 6 ? "{ align1 WE_normal 1Q switch }" : "{ align1 switch }";
       if (gen == 6)
         return cmp_text(gen) + line("(+f0) if(8) 6", "", "null", "null", sw) + mov_text(gen) +
                line("else(8) 4", "", "null", "null", sw) + mov_text(gen) + line("endif(8) 2", "", "null", "null", sw);
       // Jump and pop count print as one number. On generation 5 the ELSE has jump 6 and pop 1, so
       // it reads 65536 + 6 = 65542D.
       return cmp_text(gen) + line("(+f0) if(8)", "", "ip", counts(2 * br(gen), 0), sw) + mov_text(gen) +
              line("else(8)", "", "ip", counts(3 * br(gen), 1), sw) + mov_text(gen) +
              line("endif(8)", "", "g0<4,4,1>UD", counts(0, 1), sw);
     }},

    {"if without else becomes iff",
     [](brw_eu_program *p) {
       brw_eu_emit_cmp(p, brw_null_reg(), BRW_CONDITIONAL_NZ, g2, g3);
       brw_eu_insn *if_insn = brw_eu_emit_if(p, BRW_EXECUTE_8);
       brw_eu_emit_mov(p, g4, g2);
       // Passing the IF instead of an ELSE tells the emitter that there was no ELSE, and the
       // already emitted IF is then patched.
       brw_eu_emit_endif(p, if_insn);
     },
     [](int gen, bool) {
       // Generation 6 keeps the IF opcode and jumps 4, from instruction 1 to the ENDIF at 3.
       if (gen == 6)
         return std::vector<bits>{cmp, jip_branch(IF, 4).put(14, 15, 2).put(16, 19, 1), mov,
                                  jip_branch(ENDIF, 2).put(14, 15, 2)};
       // The jump of three instructions goes from 1 to 4, past the ENDIF. IFF carries no pop
       // count, unlike an ELSE that skips the ENDIF.
       return std::vector<bits>{cmp, ip_branch(IFF, 3 * br(gen), 0).put(14, 15, 2).put(16, 19, 1), mov,
                                gen4_endif(gen)};
     },
     [](int gen, bool) {
       const std::string sw = gen == 6 ? "{ align1 WE_normal 1Q switch }" : "{ align1 switch }";
       if (gen == 6)
         return cmp_text(gen) + line("(+f0) if(8) 4", "", "null", "null", sw) + mov_text(gen) +
                line("endif(8) 2", "", "null", "null", sw);
       // IFF has a destination in the opcode table.
       return cmp_text(gen) + line("(+f0) iff(8)", "ip", "ip", counts(3 * br(gen), 0), sw) + mov_text(gen) +
              line("endif(8)", "", "g0<4,4,1>UD", counts(0, 1), sw);
     }},

    {"do and while",
     [](brw_eu_program *p) {
       brw_eu_insn *start = brw_eu_emit_do(p, BRW_EXECUTE_8);
       brw_eu_emit_mov(p, g4, g2);
       brw_eu_emit_mov(p, g4, g2);
       // Predication is set just before the WHILE so that it makes the loop conditional; set any
       // earlier, it would land on a MOV of the body.
       brw_eu_set_predicate_control(p, BRW_PREDICATE_NORMAL);
       brw_eu_emit_while(p, start);
       brw_eu_emit_mov(p, g4, g2);  // predication was consumed
     },
     [](int gen, bool) {
       // DO emits nothing on generation 6, so the body starts at 0 and the WHILE at 2 jumps back
       // -4 to it.
       if (gen == 6)
         return std::vector<bits>{mov, mov, jip_branch(WHILE, -4).put(16, 19, 1), mov};
       // The DO occupies slot 0 here. The WHILE at 3 goes back two instructions to 1, the first of
       // the body, and does not run the DO again.
       return std::vector<bits>{bits().op(DO, 3).null_dst().null_src(0).null_src(1), mov, mov,
                                ip_branch(WHILE, -2 * int(br(gen)), 0).put(16, 19, 1), mov};
     },
     [](int gen, bool) {
       if (gen == 6)
         return mov_text(gen) + mov_text(gen) + line("(+f0) while(8) -4", "", "null", "null", o(gen)) + mov_text(gen);
       // The backward jump prints as an unsigned 16-bit value: -2 on generation 4 reads 65534D,
       // because the pop count above it is 0.
       return line("do(8)", "", "", "", o(gen)) + mov_text(gen) + mov_text(gen) +
              line("(+f0) while(8)", "", "ip", counts(-2 * int(br(gen)), 0), o(gen)) + mov_text(gen);
     }},

    {"break and continue",
     [](brw_eu_program *p) {
       brw_eu_insn *start = brw_eu_emit_do(p, BRW_EXECUTE_8);
       brw_eu_emit_mov(p, g4, g2);
       brw_eu_emit_break(p, 1);
       // The two forms of CONT need different data: generation 6 takes the loop start to compute a
       // distance, the older ones a pop count.
       if (brw_eu_gen(p) == 6)
         brw_eu_emit_cont_jump(p, start);
       else
         brw_eu_emit_cont_pop(p, 2);
       brw_eu_emit_while(p, start);
       // Patching comes after the WHILE because the targets of BREAK lie ahead of it and are
       // unknown when it is emitted.
       brw_eu_patch_break_cont(p);
     },
     [](int gen, bool) {
       if (gen == 6) {
         // BREAK: to the WHILE (JIP 4) and past it (UIP 6); CONT: to the
         // WHILE (JIP 2), loop start two instructions back (UIP -4).
         const bits brk = bits().op(BREAK, 3).null_dst(D).src(0, ARF, D, 0, 0, 4, 3, 1).imm(1, D, 4 | 6u << 16);
         // 0xFFFC is -4 in 16 bits. It fills the upper half of the immediate, with the forward
         // distance of 2 in the lower half.
         const bits cont = bits().op(CONT, 3).ip_ip().imm(1, D, 2 | 0xFFFCu << 16);
         return std::vector<bits>{mov, brk, cont, jip_branch(WHILE, -6)};
       }
       // BREAK and CONT keep jump 0 even after the patch call, and just their pop counts, 1 and 2,
       // are set.
       return std::vector<bits>{bits().op(DO, 3).null_dst().null_src(0).null_src(1), mov, ip_branch(BREAK, 0, 1),
                                ip_branch(CONT, 0, 2), ip_branch(WHILE, -3 * int(br(gen)), 0)};
     },
     [](int gen, bool) {
       // 393220 is the BREAK immediate as one number: UIP 6 times 65536, plus JIP 4.
       if (gen == 6)
         return mov_text(gen) + line("break(8)", "", "null", "393220D", o(gen)) +
                line("cont(8)", "", "ip", "", o(gen)) + line("while(8) -6", "", "null", "null", o(gen));
       return line("do(8)", "", "", "", o(gen)) + mov_text(gen) + line("break(8)", "", "ip", counts(0, 1), o(gen)) +
              line("cont(8)", "", "ip", "", o(gen)) + line("while(8)", "", "ip", counts(-3 * int(br(gen)), 0), o(gen));
     }},

    {"generation-6 if with a comparison",
     [](brw_eu_program *p) {
       // The comparison is part of the IF itself, so no CMP comes first and no predicate is
       // expected. The 5 in bits 24 to 27 is the less-than condition, printed as .l.
       brw_eu_insn *if_insn = brw_eu_emit_if_cmp(p, BRW_CONDITIONAL_L, g2, g3);
       brw_eu_emit_mov(p, g4, g2);
       brw_eu_emit_endif(p, if_insn);
     },
     [](int, bool) {
       const bits if_cmp = bits()
                               .op(IF, 3)
                               .put(14, 15, 2)
                               .put(24, 27, 5)
                               .put(32, 33, IMM)
                               .put(34, 36, W)
                               .put(48, 63, 4)
                               .src8(0, 2)
                               .src8(1, 3);
       return std::vector<bits>{if_cmp, mov, jip_branch(ENDIF, 2).put(14, 15, 2)};
     },
     [](int gen, bool) {
       const std::string sw = gen == 6 ? "{ align1 WE_normal 1Q switch }" : "{ align1 switch }";
       return line("if.l(8) 4", "", "g2<8,8,1>F", "g3<8,8,1>F", sw) + mov_text(gen) +
              line("endif(8) 2", "", "null", "null", sw);
     },
     6},
};

class EuFlow : public EuTest {
 protected:
  void movs(int n) {
    for (int i = 0; i < n; i++)
      brw_eu_emit_mov(p.get(), g4, g2);
  }
  // The index is a pointer difference, so the argument must point into the program's current
  // instruction store.
  unsigned at(const brw_eu_insn *i) const { return unsigned(i - p->instructions); }
  int jump(unsigned i) const { return insn(i).get_signed(BRW_INSN_JUMP_COUNT); }
  unsigned pops(unsigned i) const { return insn(i).get(BRW_INSN_POP_COUNT); }
  int jip(unsigned i) const { return insn(i).get_signed(BRW_INSN_GEN6_JIP); }
  // BREAK and CONT hold two distances in their immediate, unlike the single jump in the
  // destination word that jip() reads.
  int break_jip(unsigned i) const { return insn(i).get_signed(BRW_INSN_BRANCH_JIP); }
  int break_uip(unsigned i) const { return insn(i).get_signed(BRW_INSN_BRANCH_UIP); }
};

TEST_P(EuFlow, RoundTrips) {
  for (const round_trip &rt : kFlow) {
    // The program object is begun again for each entry, because the expected words cover that
    // entry's instructions alone.
    brw_eu_begin_program(&brw, p.get());
    check(rt, p.get(), GetParam());
  }
}

TEST_P(EuFlow, IfElseEndifJumpCounts) {
  movs(10);
  brw_eu_insn *if_insn = brw_eu_emit_if(p.get(), BRW_EXECUTE_8);
  movs(3);
  brw_eu_insn *else_insn = brw_eu_emit_else(p.get(), if_insn);
  movs(5);
  brw_eu_insn *endif = brw_eu_emit_endif(p.get(), else_insn);
  ASSERT_EQ(at(if_insn), 10u);
  ASSERT_EQ(at(else_insn), 14u);
  ASSERT_EQ(at(endif), 20u);
  if (gen() == 6) {
    // 10 units are five instructions, from the IF at 10 to 15, just after the ELSE. The ELSE at 14
    // then needs 12 units to reach the ENDIF at 20.
    EXPECT_EQ(jip(10), 10);
    EXPECT_EQ(jip(14), 12);
    EXPECT_EQ(jip(20), 2);
    return;
  }
  const int unit = gen() == 4 ? 1 : 2;
  // Four instructions lead from 10 to the ELSE at 14, and seven from 14 to 21, one past the ENDIF.
  EXPECT_EQ(jump(10), 4 * unit);
  EXPECT_EQ(pops(10), 0u);
  EXPECT_EQ(jump(14), 7 * unit);
  EXPECT_EQ(pops(14), 1u);
  EXPECT_EQ(jump(20), 0);
  EXPECT_EQ(pops(20), 1u);
  EXPECT_EQ(insn(10).get(BRW_INSN_OPCODE), BRW_OPCODE_IF);
}

TEST_P(EuFlow, IfWithoutElse) {
  movs(10);
  brw_eu_insn *if_insn = brw_eu_emit_if(p.get(), BRW_EXECUTE_16);
  movs(2);
  brw_eu_insn *endif = brw_eu_emit_endif(p.get(), if_insn);
  ASSERT_EQ(at(endif), 13u);
  // The ENDIF call takes no execution size, so the 16 must come from the IF.
  EXPECT_EQ(endif->get(BRW_INSN_EXEC_SIZE), BRW_EXECUTE_16);
  if (gen() == 6) {
    EXPECT_EQ(insn(10).get(BRW_INSN_OPCODE), BRW_OPCODE_IF);
    EXPECT_EQ(jip(10), 6);
    return;
  }
  EXPECT_EQ(insn(10).get(BRW_INSN_OPCODE), BRW_OPCODE_IFF);
  // From 10 the jump reaches 14, one past the ENDIF at 13. Generation 6 above stops at the ENDIF,
  // three instructions or 6 units away.
  EXPECT_EQ(jump(10), 4 * (gen() == 4 ? 1 : 2));
}

// Single program flow: IP additions whose immediates are byte distances,
// no ENDIF and no DO.
TEST_P(EuFlow, SingleProgramFlow) {
  p->spf_mode = true;
  movs(3);
  brw_eu_set_predicate_control(p.get(), BRW_PREDICATE_NORMAL);
  brw_eu_insn *if_insn = brw_eu_emit_if(p.get(), BRW_EXECUTE_1);
  movs(3);
  brw_eu_insn *else_insn = brw_eu_emit_else(p.get(), if_insn);
  movs(4);
  // Nothing is emitted for the ENDIF, so there is no instruction to return, and callers in this
  // mode must expect null.
  EXPECT_EQ(brw_eu_emit_endif(p.get(), else_insn), nullptr);
  ASSERT_EQ(at(if_insn), 3u);
  ASSERT_EQ(at(else_insn), 7u);
  ASSERT_EQ(p->insn_count, 12u);
  EXPECT_EQ(insn(3).get(BRW_INSN_OPCODE), BRW_OPCODE_ADD);
  // The addition skips the IF body, so it must run when the condition fails; the normal predicate
  // requested above is therefore inverted.
  EXPECT_EQ(insn(3).get(BRW_INSN_PRED_INVERSE), 1u);
  EXPECT_EQ(insn(3).get(BRW_INSN_THREAD_CONTROL), 0u);
  // 80 bytes are five instructions of 16: the IF at 3 goes to 8, just after the ELSE, and the ELSE
  // at 7 goes to 12, the first slot after the block.
  EXPECT_EQ(insn(3).get(BRW_INSN_IMM), 80u);
  EXPECT_EQ(insn(7).get(BRW_INSN_OPCODE), BRW_OPCODE_ADD);
  EXPECT_EQ(insn(7).get(BRW_INSN_IMM), 80u);

  brw_eu_insn *start = brw_eu_emit_do(p.get(), BRW_EXECUTE_1);
  // DO hands back the next free slot without filling it, so the first MOV of the body lands at 12.
  EXPECT_EQ(at(start), 12u);
  EXPECT_EQ(p->insn_count, 12u);
  movs(2);
  brw_eu_insn *loop = brw_eu_emit_while(p.get(), start);
  if (gen() == 6) {
    EXPECT_EQ(loop->get(BRW_INSN_OPCODE), BRW_OPCODE_WHILE);  // generation 6 has its own loop
    return;
  }
  // The loop closes at 14 and must return to 12, which is two instructions or -32 bytes.
  EXPECT_TRUE(same_bits(*loop, bits().op(64, 0).ip_ip().imm(1, D, uint32_t(-2 * 16))));
  EXPECT_EQ(text(3, 1), line("(-f0) add(1)", "ip", "ip", "80D", "{ align1 }"));
  EXPECT_EQ(text(14, 1), line("add(1)", "ip", "ip", "-32D", "{ align1 }"));
}

TEST_P(EuFlow, BreakLeavesTheInnermostLoop) {
  if (gen() != 6) {
    // Below generation 6 the loop's compiler fills in BREAK; the patch pass
    // leaves everything alone.
    brw_eu_insn *start = brw_eu_emit_do(p.get(), BRW_EXECUTE_8);
    brw_eu_emit_break(p.get(), 1);
    brw_eu_emit_while(p.get(), start);
    // This is a copy, not a reference, so that a change made by the patch pass would show in the
    // comparison.
    const brw_eu_insn before = insn(1);
    brw_eu_patch_break_cont(p.get());
    EXPECT_EQ(std::memcmp(&before, &insn(1), sizeof before), 0);
    return;
  }
  // Loop body from 5; BREAK at 8 inside an IF that ends at 9; WHILE at 12.
  movs(5);
  brw_eu_insn *start = brw_eu_emit_do(p.get(), BRW_EXECUTE_8);
  movs(1);
  brw_eu_insn *if_insn = brw_eu_emit_if(p.get(), BRW_EXECUTE_8);
  movs(1);
  brw_eu_emit_break(p.get(), 0);
  brw_eu_emit_endif(p.get(), if_insn);
  movs(2);
  brw_eu_insn *loop = brw_eu_emit_while(p.get(), start);
  ASSERT_EQ(at(loop), 12u);
  EXPECT_EQ(jip(12), -14);
  brw_eu_patch_break_cont(p.get());
  // JIP stops at the nearest block end, the ENDIF one instruction on at 9. UIP covers five
  // instructions, from 8 to 13, just past the WHILE.
  EXPECT_EQ(break_jip(8), 2);
  EXPECT_EQ(break_uip(8), 10);
}

// A BREAK that is the first instruction of an inner loop's body belongs to
// that loop, not the one around it.
TEST(EuFlowGen6, BreakAtTheStartOfAnInnerLoop) {
  eu_backend backend(6, false);
  brw_context_record &brw = *backend.rec;
  auto p = std::make_unique<brw_eu_program>();
  brw_eu_begin_program(&brw, p.get());
  brw_eu_insn *outer = brw_eu_emit_do(p.get(), BRW_EXECUTE_8);
  brw_eu_emit_mov(p.get(), g4, g2);
  brw_eu_insn *inner = brw_eu_emit_do(p.get(), BRW_EXECUTE_8);
  brw_eu_emit_break(p.get(), 0);  // 1
  brw_eu_emit_mov(p.get(), g4, g2);
  brw_eu_emit_while(p.get(), inner);  // 3
  brw_eu_emit_mov(p.get(), g4, g2);
  brw_eu_emit_while(p.get(), outer);  // 5
  brw_eu_patch_break_cont(p.get());
  // The inner WHILE at 3 jumps back to 1, the BREAK itself, so a loop starting exactly at the
  // BREAK must count as enclosing it. UIP 6 leads to 4; choosing the outer WHILE at 5 would give
  // 10.
  EXPECT_EQ(p->instructions[1].get_signed(BRW_INSN_BRANCH_JIP), 4);
  EXPECT_EQ(p->instructions[1].get_signed(BRW_INSN_BRANCH_UIP), 6);
}

// A generator that reserves room grows the store past its first size; the
// IF it holds by index across the growth gets its jump, and a jump longer
// than its 16-bit field marks the program overflowed instead.
TEST(EuFlowStore, GrowsPastItsFirstSizeAndRefusesJumpsTooLong) {
  for (const int gen : {4, 5}) {
    SCOPED_TRACE(gen);
    eu_backend backend(gen, false);
    auto p = std::make_unique<brw_eu_program>();
    brw_eu_begin_program(backend.rec, p.get());
    // On generation 5 the jump is 2 * 17002 = 34004, above the 16-bit limit of 32767, so that run
    // must overflow.
    const uint32_t body = gen == 4 ? BRW_EU_MAX_INSN + 2000 : 17000;
    // The IF is kept as an index because growing the store may move the instructions and leave a
    // pointer dangling. Its address is taken again only for the ENDIF call, after the last
    // reserve.
    const uint32_t open = uint32_t(brw_eu_emit_if(p.get(), BRW_EXECUTE_8) - p->instructions);
    for (uint32_t i = 0; i < body; i++) {
      ASSERT_TRUE(brw_eu_reserve(p.get(), 1));
      brw_eu_emit_mov(p.get(), g4, g2);
    }
    ASSERT_TRUE(brw_eu_reserve(p.get(), 1));
    brw_eu_emit_endif(p.get(), &p->instructions[open]);
    EXPECT_EQ(p->insn_count, body + 2);
    EXPECT_GE(p->insn_capacity, body + 2);
    EXPECT_EQ(p->instructions[open].get(BRW_INSN_OPCODE), IFF);
    // The IF is at 0, the moves fill 1 to body and the ENDIF is at body + 1, so the jump past it
    // spans body + 2 instructions.
    const int jump = int(br(gen) * (body + 2));
    EXPECT_EQ(p->overflowed, jump > INT16_MAX);
    if (jump <= INT16_MAX) {
      EXPECT_EQ(int(p->instructions[open].get(BRW_INSN_JUMP_COUNT)), jump);
    }
    EXPECT_EQ(p->instructions[body].get(BRW_INSN_OPCODE), 1u);  // the moves kept their place
  }
}

TEST_P(EuFlow, ContinueJumpsBackToTheLoopStart) {
  if (gen() != 6) {
    brw_eu_emit_cont_pop(p.get(), 3);
    EXPECT_EQ(pops(0), 3u);
    EXPECT_EQ(jump(0), 0);
    return;
  }
  movs(4);
  brw_eu_insn *start = brw_eu_emit_do(p.get(), BRW_EXECUTE_8);
  movs(3);
  brw_eu_emit_cont_jump(p.get(), start);  // 7
  movs(1);
  brw_eu_emit_while(p.get(), start);  // 9
  brw_eu_patch_break_cont(p.get());
  // The CONT at 7 goes back three instructions to the loop start at 4, and its JIP goes two
  // forward to the WHILE at 9.
  EXPECT_EQ(break_uip(7), -6);
  EXPECT_EQ(break_jip(7), 4);
}

// A BREAK with no block end after it jumps to the next instruction.
TEST_P(EuFlow, BreakOutsideAnyBlock) {
  brw_eu_emit_break(p.get(), 0);
  movs(1);
  brw_eu_patch_break_cont(p.get());
  if (gen() == 6) {
    // JIP 2 is the MOV at 1. UIP 4 is one instruction further, at index 2, the same spacing as
    // when a WHILE directly follows the BREAK.
    EXPECT_EQ(break_jip(0), 2);
    EXPECT_EQ(break_uip(0), 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, EuFlow, ::testing::ValuesIn(kChips), chip_name);

}  // namespace
