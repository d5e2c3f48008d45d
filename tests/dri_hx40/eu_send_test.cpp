// Round trips of the message (SEND) emitters on every chip: header set-up,
// implied moves, descriptors per generation, and their disassembly.
#include <gtest/gtest.h>

#include "eu_test_util.h"

namespace {

using namespace eu_test;

// Source 1 becomes the descriptor immediate; the fields common to every
// message, at their positions for the generation.
bits desc(bits b, int gen, uint32_t sfid, uint32_t mlen, uint32_t rlen, bool header, bool eot) {
  // b is passed by value, so one base instruction can serve several descriptors. End of thread is
  // the top bit on every generation.
  b.put(42, 43, IMM).put(44, 46, D).put(127, 127, eot);
  // Generation 4 has no header bit, so that argument goes unused here. The response length has
  // four bits and the function id sits in the descriptor itself.
  if (gen == 4)
    return b.put(112, 115, rlen).put(116, 119, mlen).put(120, 123, sfid);
  // From generation 5 on, the header flag takes bit 115, the response length grows to five bits
  // and the message length moves up to bit 121.
  b.put(115, 115, header).put(116, 120, rlen).put(121, 124, mlen);
  // Generation 5 keeps the function id in the top of source 0's dword, together with a second copy
  // of the end-of-thread bit.
  if (gen == 5)
    return b.put(92, 95, sfid).put(90, 90, eot);
  // Generation 6 puts the function id in bits 24 to 27, where older chips name the message
  // register. That is why send() leaves the register out there.
  return b.put(24, 27, sfid);
}

// Function ids as desc() takes them. MATH is used only below generation 6, which has a math
// instruction in place of the message.
constexpr uint32_t MATH = 1, SAMPLER = 2, READ = 4, WRITE = 5, URB = 6;
constexpr uint32_t SEND = 49, SENDC = 50;

// exec is the encoded size: 3 is 8 channels and 4 is 16. The message register is part of the
// instruction only below generation 6.
bits send(int gen, uint32_t mrf, uint32_t exec = 3) {
  bits b = bits().op(SEND, exec);
  return gen < 6 ? b.put(24, 27, mrf) : b;
}

// The mask-disabled 8-wide copy of g0 into a header register.
bits g0_copy(uint32_t mrf) { return bits().op(1, 3).put(9, 9, 1).dst(MRF, UD, mrf).src8(0, 0, UD); }
// A dword of a header register from an immediate.
bits header_dword(uint32_t mrf, uint32_t value) {
  // Byte 8 is dword 2, which the disassembly shows as m1.2. The move is one channel wide with the
  // mask disabled, so it lands whichever channels are live.
  return bits().op(1, 0).put(9, 9, 1).dst(MRF, UD, mrf, 8).imm(0, UD, value);
}

std::string o(int gen, const std::string &inner = "align1", const std::string &q = "1Q") { return opts(gen, inner, q); }
// Below generation 6 the quarter isn't printed, so q has no effect there. Generation 6 prints it
// and calls the disabled mask WE_all.
std::string nomask(int gen, const std::string &q = "1Q") {
  return gen == 6 ? opts(gen, "align1", q, "WE_all") : "{ align1 nomask }";
}
// Below generation 6 the message register follows the size, as in "send(8) 1". Generation 6 shows
// it as source 0 instead, so mrf is dropped.
std::string send_op(int gen, uint32_t mrf, const std::string &exec = "8") {
  std::string op = "send(";
  op += exec;
  op += ")";
  if (gen < 6) {
    op += ' ';
    op += std::to_string(mrf);
  }
  return op;
}
// The generation-5/6 URB text repeats the lengths before a newline.
std::string urb_lengths(int gen, unsigned mlen, unsigned rlen) {
  // For lengths 3 and 1 this gives " mlen 3, rlen 1" and a newline, with a comma that the usual "
  // mlen 3 rlen 1" after it lacks. Generation 4 prints just the usual one.
  if (gen < 5)
    return "";
  std::string text = " mlen ";
  text += std::to_string(mlen);
  text += ", rlen ";
  text += std::to_string(rlen);
  return text + "\n";
}

// At namespace scope the lambdas in the table can use these operands without capturing them.
const brw_reg g0 = brw_retype(brw_vec8_grf(0, 0), BRW_REGISTER_TYPE_UD);
const brw_reg g2 = brw_vec8_grf(2, 0), g4 = brw_vec8_grf(4, 0);
const brw_reg null_uw = brw_retype(brw_null_reg(), BRW_REGISTER_TYPE_UW);

// Each entry has a name, the calls, the expected bits and the expected text, the last two as
// functions of the generation and the G4x flag. Two entries end with a generation number: 5 for
// FF_SYNC and 6 for two-operand math.
const round_trip kSends[] = {
    {"math: inverse, and pow with every flag",
     [](brw_eu_program *p) {
       brw_eu_emit_math1_inv(p, g4, g2);
       // The function sets the lengths: pow sends two registers and sincos gets two back. The
       // message register and the scalar and partial-precision flags leave no trace in the
       // generation 6 word, which keeps only saturate, at bit 31.
       brw_eu_emit_math(p, g4, BRW_MATH_FUNCTION_POW, 1, 2, g2, BRW_MATH_DATA_SCALAR, BRW_MATH_PRECISION_PARTIAL);
       brw_eu_emit_math(p, g4, BRW_MATH_FUNCTION_SINCOS, 0, 2, g2, 0, 0);
     },
     [](int gen, bool) {
       // Generation 6 has a math instruction, opcode 56, with the function code in bits 24 to 27
       // and a null second source, so there is no descriptor to check.
       if (gen == 6) {
         const bits math = bits().op(56, 3).dst(GRF, F, 4).src8(0, 2).null_src(1);
         return std::vector<bits>{bits(math).put(24, 27, 1), bits(math).put(24, 27, 10).put(31, 31, 1),
                                  bits(math).put(24, 27, 8)};
       }
       // The base names message register 0, and the two later messages overwrite that field with
       // 2. The function code starts the descriptor at bit 96, and pow's three flags fill bits 101
       // to 103.
       const bits base = send(gen, 0).dst(GRF, F, 4).src8(0, 2);
       return std::vector<bits>{
           desc(base, gen, MATH, 1, 1, false, false).put(96, 99, 1),
           desc(bits(base).put(24, 27, 2), gen, MATH, 2, 1, false, false).put(96, 99, 10).put(101, 103, 7),
           desc(bits(base).put(24, 27, 2), gen, MATH, 1, 2, false, false).put(96, 99, 8)};
     },
     [](int gen, bool) {
       if (gen == 6)
         return line("math inv(8)", "g4<1>F", "g2<8,8,1>F", "null", o(gen)) +
                line("math.sat pow(8)", "g4<1>F", "g2<8,8,1>F", "null", o(gen)) +
                line("math sincos(8)", "g4<1>F", "g2<8,8,1>F", "null", o(gen));
       return send_lines("send(8) 0", "g4<1>F", "g2<8,8,1>F", "math inv mlen 1 rlen 1", o(gen)) +
              send_lines("send(8) 2", "g4<1>F", "g2<8,8,1>F", "math pow sat scalar partial_precision mlen 2 rlen 1",
                         o(gen)) +
              send_lines("send(8) 2", "g4<1>F", "g2<8,8,1>F", "math sincos mlen 1 rlen 2", o(gen));
     }},

    {"16-wide math: two halves below generation 6",
     [](brw_eu_program *p) {
       brw_eu_set_compression(p, BRW_COMPRESSION_COMPRESSED);
       brw_eu_set_predicate_control(p, BRW_PREDICATE_NORMAL);
       // Below generation 6 this becomes two 8-wide sends, through message registers 3 and 4 into
       // g4 and g5. The emitter has to clear compression and predication for them and then put
       // both back.
       brw_eu_emit_math16(p, g4, BRW_MATH_FUNCTION_RSQ, 0, 3, g2, 0);
       brw_eu_emit_mov(p, g4, g2);  // the defaults are back
     },
     [](int gen, bool) {
       // This move carries the caller's predicate and size, so it fails if the math call left its
       // own settings behind. Compression is code 2 in bits 12 and 13 on older chips. Generation 6
       // has 0 there and prints 1H.
       const bits after = bits().op(1, 4).put(12, 13, gen == 6 ? 0 : 2).put(16, 19, 1).dst(GRF, F, 4).src8(0, 2);
       if (gen == 6)
         return std::vector<bits>{bits().op(56, 4).put(16, 19, 1).put(24, 27, 5).dst(GRF, F, 4).src8(0, 2).null_src(1),
                                  after};
       // Neither half has predicate bits although the caller turned predication on. The second
       // half is marked by a 1 in bits 12 and 13, printed as sechalf.
       return std::vector<bits>{
           desc(send(gen, 3).dst(GRF, F, 4).src8(0, 2), gen, MATH, 1, 1, false, false).put(96, 99, 5),
           desc(send(gen, 4).put(12, 13, 1).dst(GRF, F, 5).src8(0, 2), gen, MATH, 1, 1, false, false).put(96, 99, 5),
           after};
     },
     [](int gen, bool) {
       const std::string mov = line("(+f0) mov(16)", "g4<1>F", "g2<8,8,1>F", "",
                                    gen == 6 ? o(gen, "align1", "1H") : o(gen, "align1 compr"));
       if (gen == 6)
         return line("(+f0) math rsq(16)", "g4<1>F", "g2<8,8,1>F", "null", o(gen, "align1", "1H")) + mov;
       return send_lines("send(8) 3", "g4<1>F", "g2<8,8,1>F", "math rsq mlen 1 rlen 1", o(gen)) +
              send_lines("send(8) 4", "g5<1>F", "g2<8,8,1>F", "math rsq mlen 1 rlen 1", o(gen, "align1 sechalf")) + mov;
     }},

    {"generation-6 two-operand math",
     [](brw_eu_program *p) {
       // Source 1 is a real operand here, g3, where the one-operand form has the null register.
       // Function code 13 goes in bits 24 to 27.
       brw_eu_emit_math_gen6(p, g4, BRW_MATH_FUNCTION_INT_DIV_QUOTIENT, g2, brw_vec8_grf(3, 0));
     },
     [](int, bool) { return std::vector<bits>{bits().op(56, 3).put(24, 27, 13).dst(GRF, F, 4).src8(0, 2).src8(1, 3)}; },
     [](int gen, bool) { return line("math intdiv(8)", "g4<1>F", "g2<8,8,1>F", "g3<8,8,1>F", o(gen)); }, 6},

    {"render-target writes: SENDC to surface 0 on generation 6",
     [](brw_eu_program *p) {
       // The 16 or 8 picks the message control, 0 or 4, and not the instruction's size. That
       // follows the destination: null_uw is 8 wide, so both print as send(8).
       brw_eu_emit_send(p, 16, null_uw, 2, g0, 0, 4, 0, true, true);
       brw_eu_emit_send(p, 8, null_uw, 2, g0, 1, 3, 0, false, false);
     },
     [](int gen, bool) {
       // Below generation 6 the last-target flag is bit 107 and the message type, 4, starts at
       // 108. On generation 6 they are bit 108 and type 12 from bit 109. The payload is named
       // there as m2, and no copy of g0 is made.
       auto rt = [gen](uint32_t op, uint32_t bt, uint32_t control, uint32_t mlen, bool header, bool eot) {
         bits b = bits().op(op, 3).null_dst(UW);
         if (gen < 6)
           b.put(24, 27, 2).src8(0, 0, UD);
         else
           b.src(0, MRF, F, 2, 0, 4, 3, 1);
         b = desc(b, gen, WRITE, mlen, 0, header, eot).put(96, 103, bt).put(104, 106, control);
         return gen < 6 ? b.put(107, 107, 1).put(108, 110, 4) : b.put(108, 108, 1).put(109, 112, 12);
       };
       // Only the write to surface 0 becomes SENDC on generation 6. The one to surface 1 stays a
       // plain SEND.
       return std::vector<bits>{rt(gen == 6 ? SENDC : SEND, 0, 0, 4, true, true), rt(SEND, 1, 4, 3, false, false)};
     },
     [](int gen, bool) {
       if (gen == 6)
         return send_lines("sendc(8)", "null", "m2<8,8,1>F", "write (0, 0, 12, 0, 4, 0) mlen 4 rlen 0",
                           opts(gen, "align1", "1Q EOT")) +
                send_lines("send(8)", "null", "m2<8,8,1>F", "write (1, 4, 12, 0, 3, 0) mlen 3 rlen 0", o(gen));
       // Generations 4 and 5 print the control with the last-target bit (8).
       return send_lines("send(8) 2", "null", "g0<8,8,1>UD", "write (0, 8, 4, 0) mlen 4 rlen 0", "{ align1 EOT }") +
              send_lines("send(8) 2", "null", "g0<8,8,1>UD", "write (1, 12, 4, 0) mlen 3 rlen 0", o(gen));
     }},

    {"URB write with every flag",
     [](brw_eu_program *p) {
       // The first call sets allocate, used and complete but not end of thread. The second does
       // the reverse, so a flag wired to the wrong bit shows up in one of the two.
       brw_eu_emit_urb_write(p, null_uw, 1, g0, true, true, 3, 1, false, true, 2, BRW_URB_SWIZZLE_INTERLEAVE);
       brw_eu_emit_urb_write(p, null_uw, 1, g0, false, false, 5, 0, true, false, 0, BRW_URB_SWIZZLE_NONE);
     },
     [](int gen, bool) {
       std::vector<bits> want;
       // On generation 6 this also appends the copy of g0 to want. The argument of push_back is
       // evaluated before the call, so the copy lands ahead of the message it belongs to.
       auto urb = [&](uint32_t mlen, uint32_t rlen, bool eot) {
         bits b = send(gen, 1).null_dst(UW);
         if (gen < 6) {
           b.src8(0, 0, UD);
         } else {
           want.push_back(g0_copy(1));
           b.src(0, MRF, F, 1, 0, 4, 3, 1);
         }
         return desc(b, gen, URB, mlen, rlen, true, eot);
       };
       // Offset 2 sits at bit 100 and the interleave code 1 at 106. The 7 is allocate, used and
       // complete side by side.
       want.push_back(urb(3, 1, false).put(100, 105, 2).put(106, 107, 1).put(109, 111, 7));
       want.push_back(urb(5, 0, true));
       return want;
     },
     [](int gen, bool) {
       const std::string src = gen < 6 ? "g0<8,8,1>UD" : "m1<8,8,1>F";
       const std::string copy = line("mov(8)", "m1<1>UD", "g0<8,8,1>UD", "", nomask(gen));
       // An empty result from urb_lengths serves as the test for generation 4, whose text stops at
       // the offset. Later generations add the opcode's name.
       const std::string op = urb_lengths(gen, 0, 0).empty() ? "urb 2" : "urb 2 urb_write";
       const std::string op0 = gen < 5 ? "urb 0" : "urb 0 urb_write";
       const std::string eot = gen == 6 ? opts(gen, "align1", "1Q EOT") : "{ align1 EOT }";
       return (gen == 6 ? copy : "") +
              send_lines(send_op(gen, 1), "null", src,
                         op + " interleave allocate used complete" + urb_lengths(gen, 3, 1) + " mlen 3 rlen 1",
                         o(gen)) +
              (gen == 6 ? copy : "") +
              send_lines(send_op(gen, 1), "null", src, op0 + urb_lengths(gen, 5, 0) + " mlen 5 rlen 0", eot);
     }},

    {"FF_SYNC", [](brw_eu_program *p) { brw_eu_emit_urb_sync(p, brw_vec8_grf(6, 0), 1, g0, true, 1, false); },
     [](int gen, bool) {
       std::vector<bits> want;
       bits b = send(gen, 1).dst(GRF, F, 6);
       if (gen < 6) {
         b.src8(0, 0, UD);
       } else {
         want.push_back(g0_copy(1));
         b.src(0, MRF, F, 1, 0, 4, 3, 1);
       }
       // Opcode 1 in bits 96 to 99 tells this message from a URB write, which leaves them 0. Only
       // the allocate flag is set, and one response register comes back in g6.
       want.push_back(desc(b, gen, URB, 1, 1, true, false).put(96, 99, 1).put(109, 109, 1));
       return want;
     },
     [](int gen, bool) {
       return (gen == 6 ? line("mov(8)", "m1<1>UD", "g0<8,8,1>UD", "", nomask(gen)) : "") +
              send_lines(send_op(gen, 1), "g6<1>F", gen < 6 ? "g0<8,8,1>UD" : "m1<8,8,1>F",
                         "urb 0 ff_sync allocate mlen 1, rlen 1\n mlen 1 rlen 1", o(gen));
     },
     5},

    {"sampler message with the full mask",
     [](brw_eu_program *p) { brw_eu_emit_sample(p, brw_vec8_grf(10, 0), 2, g0, 1, 3, 0xF, 2, 4, 3, false, false, 1); },
     [](int gen, bool g4x) {
       // With all four channels enabled no header has to be written and no move follows, so
       // generation 6 adds only the copy of g0 and the other chips have a single instruction.
       std::vector<bits> want;
       bits b = send(gen, 2).dst(GRF, F, 10);
       if (gen < 6) {
         b.src8(0, 0, UD);
       } else {
         want.push_back(g0_copy(2));
         b.src(0, MRF, F, 2, 0, 4, 3, 1);
       }
       b = desc(b, gen, SAMPLER, 3, 4, false, false).put(96, 103, 1).put(104, 107, 3);
       // The first chip has a two-bit message type above a two-bit return format, while G4x and
       // later use all four bits for the type. Type 2 therefore sets bit 109 on G4x, which
       // generation 4's text shows as return format UD.
       if (gen == 4 && !g4x)
         b.put(110, 111, 2);  // return format 0 (float) in 108-109
       else
         b.put(108, 111, 2);
       // The SIMD mode field exists from generation 5 on. On generation 4 these bits are the
       // bottom of the response length.
       if (gen >= 5)
         b.put(112, 113, 1);
       want.push_back(b);
       return want;
     },
     [](int gen, bool g4x) {
       // Generation 4 prints bits 108-109 as the return format.
       const std::string d = gen > 4 ? "sampler (1, 3, 2, 1)" : g4x ? "sampler (1, 3, UD)" : "sampler (1, 3, F)";
       return (gen == 6 ? line("mov(8)", "m2<1>UD", "g0<8,8,1>UD", "", nomask(gen)) : "") +
              send_lines(send_op(gen, 2), "g10<1>F", gen < 6 ? "g0<8,8,1>UD" : "m2<8,8,1>F", d + " mlen 3 rlen 4",
                         o(gen));
     }},

    {"16-wide sampler message with a contiguous partial mask",
     [](brw_eu_program *p) {
       brw_eu_set_compression(p, BRW_COMPRESSION_COMPRESSED);
       // Mask 0x6 keeps y and z. At 16 channels each component takes two registers, so skipping x
       // moves the destination from g10 to g12, and the response shrinks from 8 registers to 4.
       brw_eu_emit_sample(p, brw_vec8_grf(10, 0), 2, g0, 1, 3, 0x6, 0, 8, 3, false, true, 2);
     },
     [](int gen, bool g4x) {
       bits b = send(gen, 2, 4).dst(GRF, F, 12);
       if (gen < 6)
         b.src(0, ARF, UW, 0, 0, 4, 3, 1);
       else
         b.src(0, MRF, F, 2, 0, 4, 3, 1);
       // The response skips the x channel: 4 registers for y and z.
       b = desc(b, gen, SAMPLER, 3, 4, true, false).put(96, 103, 1).put(104, 107, 3);
       if (gen >= 5)
         b.put(112, 113, 2);
       (void)g4x;
       // The header disables the channels not asked for: 0xF & ~0x6 = 9, shifted to bit 12, is
       // 0x9000. Since g0 has to be patched before it is sent, it is copied by a move on every
       // generation, and the older chips then send with a null source.
       return std::vector<bits>{g0_copy(2), header_dword(2, 0x9000), b};
     },
     [](int gen, bool g4x) {
       const std::string d = gen > 4 ? "sampler (1, 3, 0, 2)" : g4x ? "sampler (1, 3, F)" : "sampler (1, 3, F)";
       return line("mov(8)", "m2<1>UD", "g0<8,8,1>UD", "", nomask(gen)) +
              line("mov(1)", "m2.2<1>UD", "0x00009000UD", "", nomask(gen, "")) +
              send_lines(send_op(gen, 2, "16"), "g12<1>F", gen < 6 ? "null" : "m2<8,8,1>F", d + " mlen 3 rlen 4",
                         o(gen, "align1", "1H"));
     }},

    {"sampler message with a split mask stalls on the last register",
     [](brw_eu_program *p) {
       // Channels x and z aren't adjacent, so the destination and the response of 4 registers stay
       // as asked. A null source also means that generation 6 can name m2 without a copy.
       brw_eu_emit_sample(p, brw_vec8_grf(10, 0), 2, brw_null_reg(), 1, 0, 0x5, 0, 4, 1, false, false, 0);
       brw_eu_emit_sample(p, brw_vec8_grf(10, 0), 2, g0, 1, 0, 0, 0, 4, 1, false, false, 0);  // nothing
     },
     [](int gen, bool) {
       bits b = send(gen, 2).dst(GRF, F, 10);
       b = gen < 6 ? b.null_src(0) : b.src(0, MRF, F, 2, 0, 4, 3, 1);
       b = desc(b, gen, SAMPLER, 1, 4, false, false).put(96, 103, 1);
       // The response fills g10 to g13, so the register to wait on is 10 + 4 - 1 = 13. Moving it
       // onto itself makes the thread wait for the reply. The empty mask of the second call adds
       // nothing, so two instructions are the full list.
       return std::vector<bits>{b, bits().op(1, 3).dst(GRF, UD, 13).src8(0, 13, UD)};
     },
     [](int gen, bool) {
       const std::string d = gen > 4 ? "sampler (1, 0, 0, 0)" : "sampler (1, 0, F)";
       return send_lines(send_op(gen, 2), "g10<1>F", gen < 6 ? "null" : "m2<8,8,1>F", d + " mlen 1 rlen 4", o(gen)) +
              line("mov(8)", "g13<1>UD", "g13<8,8,1>UD", "", o(gen));
     }},

    {"constant read",
     [](brw_eu_program *p) {
       brw_eu_set_access_mode(p, BRW_ALIGN_16);  // the header is written align1 anyway
       brw_eu_set_access_mode(p, BRW_ALIGN_1);
       // The call names no message register; the emitter uses m1. The mask is off for the header
       // write and for the read itself, so the constant arrives whichever channels are live.
       brw_eu_emit_const_read(p, g4, 32, 2);
     },
     [](int gen, bool g4x) {
       bits b = bits().op(SEND, 3).put(9, 9, 1).put(24, 27, 1).dst(GRF, F, 4);
       b = gen < 6 ? b.null_src(0) : b.src(0, MRF, F, 1, 0, 4, 3, 1);
       b = desc(b, gen, READ, 1, 1, true, false).put(96, 103, 2);
       (void)g4x;
       // Offset 32 goes into the header in bytes below generation 6. Generation 6 counts in
       // 16-byte units, so it gets 32 / 16 = 2.
       return std::vector<bits>{header_dword(1, gen == 6 ? 2 : 32), b};
     },
     [](int gen, bool) {
       const std::string d = gen == 6 ? "read (2, 0, 0, 0, 1, 1)" : "read (2, 0, 0)";
       return line("mov(1)", "m1.2<1>UD", gen == 6 ? "0x00000002UD" : "0x00000020UD", "", nomask(gen, "")) +
              send_lines(send_op(gen, 1), "g4<1>F", gen < 6 ? "null" : "m1<8,8,1>F", d + " mlen 1 rlen 1", nomask(gen));
     }},

    {"oword block read", [](brw_eu_program *p) { brw_eu_emit_oword_read(p, g4, brw_message_reg(1), 48, 3); },
     [](int gen, bool) {
       bits b = bits().op(SEND, 3).put(9, 9, 1).put(24, 27, 1).dst(GRF, UW, 4);
       // On generation 6 the source keeps type UD, unlike the F of the constant read above, so the
       // UD operand is built first and then turned from g0 into m1.
       b = gen < 6 ? b.null_src(0) : b.src8(0, 0, UD).put(37, 38, MRF).put(69, 76, 1);
       b = desc(b, gen, READ, 1, 1, true, false).put(96, 103, 3);
       // The copy must come before the offset, since it writes all of m1 and would overwrite dword
       // 2. The offset is 48 bytes, or 48 / 16 = 3 on generation 6.
       return std::vector<bits>{g0_copy(1), header_dword(1, gen == 6 ? 3 : 48), b};
     },
     [](int gen, bool) {
       const std::string d = gen == 6 ? "read (3, 0, 0, 0, 1, 1)" : "read (3, 0, 0)";
       return line("mov(8)", "m1<1>UD", "g0<8,8,1>UD", "", nomask(gen)) +
              line("mov(1)", "m1.2<1>UD", gen == 6 ? "0x00000003UD" : "0x00000030UD", "", nomask(gen, "")) +
              send_lines(send_op(gen, 1), "g4<1>UW", gen < 6 ? "null" : "m1<8,8,1>UD", d + " mlen 1 rlen 1",
                         nomask(gen));
     }},

    {"dword scattered read", [](brw_eu_program *p) { brw_eu_emit_dword_scatter_read(p, g4, brw_message_reg(1), 3); },
     [](int gen, bool g4x) {
       // The source is null on every chip, generation 6 included, as the message register was
       // already filled by the move of g0. Two registers are sent, m1 and the one after it.
       bits b = desc(send(gen, 1).dst(GRF, UW, 4).null_src(0), gen, READ, 2, 1, true, false).put(96, 103, 3);
       // Control 2 and type 3 are the same everywhere, but the type's position is not. On G4x it
       // starts at bit 107, and text made with the 965 fields, where control is four bits wide,
       // reads 2 + 8 = 10 and leaves 1 for the type.
       if (gen == 6)
         b.put(104, 106, 2).put(109, 112, 3);
       else if (gen == 5 || g4x)
         b.put(104, 106, 2).put(107, 109, 3);
       else
         b.put(104, 107, 2).put(108, 109, 3);
       return std::vector<bits>{g0_copy(1), b};
     },
     [](int gen, bool g4x) {
       // Generation 4 prints the 965 fields, whichever chip.
       const std::string d = gen == 6   ? "read (3, 2, 3, 0, 2, 1)"
                             : gen == 5 ? "read (3, 2, 3)"
                             : g4x      ? "read (3, 10, 1)"
                                        : "read (3, 2, 3)";
       return line("mov(8)", "m1<1>UD", "g0<8,8,1>UD", "", nomask(gen)) +
              send_lines(send_op(gen, 1), "g4<1>UW", "null", d + " mlen 2 rlen 1", o(gen));
     }},

    {"constant read at a register-relative address",
     [](brw_eu_program *p) {
       brw_eu_emit_reladdr_const_read(p, g4, brw_retype(brw_vec8_grf(8, 0), BRW_REGISTER_TYPE_D), 16, 1);
     },
     [](int gen, bool g4x) {
       // The addresses go into m1 as g8 + 16, added in every channel with the mask off, which
       // leaves m0 for the header. That makes the two registers of the message.
       std::vector<bits> want{bits().op(64, 3).put(9, 9, 1).dst(MRF, D, 1).src8(0, 8, D).imm(1, D, 16)};
       bits b = bits().op(SEND, 3).put(9, 9, 1).dst(GRF, F, 4);
       if (gen < 6) {
         b.src8(0, 0, UD);
       } else {
         // The copy of g0 into m0 comes after the add, right before the send. Older chips name g0
         // as the source instead, and the message register field stays 0.
         want.push_back(g0_copy(0));
         b.src(0, MRF, F, 0, 0, 4, 3, 1);
       }
       b = desc(b, gen, READ, 2, 1, true, false).put(96, 103, 1);
       // Type 2 from bit 107 on G4x and type 1 from bit 108 on the 965 both set just bit 108. The
       // two chips therefore have the same word, and the same text.
       if (gen == 6)
         b.put(109, 112, 2);
       else if (gen == 5 || g4x)
         b.put(107, 109, 2);
       else
         b.put(108, 109, 1);
       want.push_back(b);
       return want;
     },
     [](int gen, bool g4x) {
       const std::string d = gen == 6   ? "read (1, 0, 2, 0, 2, 1)"
                             : gen == 5 ? "read (1, 0, 2)"
                             : g4x      ? "read (1, 0, 1)"
                                        : "read (1, 0, 1)";
       return line("add(8)", "m1<1>D", "g8<8,8,1>D", "16D", nomask(gen)) +
              (gen == 6 ? line("mov(8)", "m0<1>UD", "g0<8,8,1>UD", "", nomask(gen)) : "") +
              send_lines(send_op(gen, 0), "g4<1>F", gen < 6 ? "g0<8,8,1>UD" : "m0<8,8,1>F", d + " mlen 2 rlen 1",
                         nomask(gen));
     }},

    {"scratch write and read",
     [](brw_eu_program *p) {
       // The write sends the header and one data register, the read only its header. Unlike the
       // constant reads, the offsets 64 and 128 go into the header undivided on generation 6 too.
       brw_eu_emit_scratch_write(p, brw_message_reg(1), 1, 64);
       brw_eu_emit_scratch_read(p, brw_vec8_grf(6, 0), brw_message_reg(1), 2, 128);
     },
     [](int gen, bool g4x) {
       // Generation 6 names the header register by source 0.
       auto payload = [gen](bits b) { return gen < 6 ? b.null_src(0) : b.src(0, MRF, UD, 1, 0, 4, 3, 1); };
       // Below generation 6 the write asks for a commit, so it needs a destination, g0, and one
       // response register. Generation 6 writes to the null register with 16 channels and gets
       // nothing back.
       bits w = gen < 6 ? send(gen, 1).dst(GRF, UW, 0) : send(gen, 1, 4).dst(ARF, UW, 0);
       w = desc(payload(w), gen, WRITE, 2, gen < 6 ? 1 : 0, true, false).put(96, 103, 255).put(104, 106, 2);
       if (gen < 6)
         w.put(111, 111, 1);  // send commit
       // Control 3 means two registers, where the one-register write has 2. The response length is
       // 2 to match, and both messages use surface 255.
       bits r = desc(payload(send(gen, 1).dst(GRF, UW, 6)), gen, READ, 1, 2, true, false).put(96, 103, 255);
       if (gen == 6)
         r.put(104, 106, 3);
       else if (gen == 5 || g4x)
         r.put(104, 106, 3).put(110, 111, 1);
       else
         r.put(104, 107, 3).put(110, 111, 1);
       // Each message builds its header anew, copy first and then the offset, so the read doesn't
       // depend on what the write left in m1.
       return std::vector<bits>{g0_copy(1), header_dword(1, 64), w, g0_copy(1), header_dword(1, 128), r};
     },
     [](int gen, bool) {
       const std::string hdr = line("mov(8)", "m1<1>UD", "g0<8,8,1>UD", "", nomask(gen));
       const std::string write =
           gen == 6 ? send_lines("send(16)", "null", "m1<8,8,1>UD", "write (255, 2, 0, 0, 2, 0) mlen 2 rlen 0",
                                 o(gen, "align1", "1H"))
                    : send_lines(send_op(gen, 1), "g0<1>UW", "null", "write (255, 2, 0, 1) mlen 2 rlen 1", o(gen));
       const std::string read =
           send_lines(send_op(gen, 1), "g6<1>UW", gen == 6 ? "m1<8,8,1>UD" : "null",
                      gen == 6 ? "read (255, 3, 0, 0, 1, 2) mlen 1 rlen 2" : "read (255, 3, 0) mlen 1 rlen 2", o(gen));
       return hdr + line("mov(1)", "m1.2<1>UD", "0x00000040UD", "", nomask(gen, "")) + write + hdr +
              line("mov(1)", "m1.2<1>UD", "0x00000080UD", "", nomask(gen, "")) + read;
     }},
};

class EuSend : public EuTest {};

TEST_P(EuSend, RoundTrips) {
  for (const round_trip &rt : kSends) {
    // The entries share one program, so it is begun again for each. Otherwise instructions and
    // defaults such as compression or predication would carry over from the entry before.
    brw_eu_begin_program(&brw, p.get());
    check(rt, p.get(), GetParam());
  }
}

// In a compressed program the scratch write turns its own compression off
// and writes 16 channels.
TEST_P(EuSend, CompressedScratchWriteIsOne16WideMessage) {
  brw_eu_set_compression(p.get(), BRW_COMPRESSION_COMPRESSED);
  brw_eu_emit_scratch_write(p.get(), brw_message_reg(1), 2, 0);
  // The copy of g0, the header's offset and the message itself, which is why the send is looked up
  // at index 2.
  ASSERT_EQ(p->insn_count, 3u);
  const brw_eu_insn &w = insn(2);
  EXPECT_EQ(w.get(BRW_INSN_COMPRESSION), 0u);
  EXPECT_EQ(w.get(BRW_INSN_EXEC_SIZE), BRW_EXECUTE_16);
  EXPECT_EQ(w.get(BRW_DP_WRITE_GEN4.control), 3u);  // two registers
  // One header register and two of data. The length field lies at a different place on generation
  // 4, so the field is picked by generation.
  EXPECT_EQ(w.get(gen() == 4 ? BRW_MSG_GEN4_MLEN : BRW_MSG_GEN5_MLEN), 3u);
  // The emitter turns compression off only for its own instructions; the caller's setting must be
  // back afterwards.
  EXPECT_TRUE(p->is_compressed);
}

// Generation 6 sends only from message registers: a null source needs no
// move, anything else is copied first.
TEST_P(EuSend, ImpliedMove) {
  brw_reg src = g2;
  brw_eu_resolve_implied_move(p.get(), &src, 3);
  brw_reg null = brw_null_reg();
  brw_eu_resolve_implied_move(p.get(), &null, 4);
  // Older chips copy the source as part of the SEND itself, so no instruction is added and both
  // operands come back unchanged.
  if (gen() < 6) {
    EXPECT_EQ(p->insn_count, 0u);
    EXPECT_EQ(src.bits(), g2.bits());
    EXPECT_EQ(null.bits(), brw_null_reg().bits());
    return;
  }
  // One instruction for two calls: the null source is only renamed to m4, and just g2 needs a
  // move.
  ASSERT_EQ(p->insn_count, 1u);
  // The move is made as UD although g2 is a float, so the bits arrive unchanged, and with the mask
  // off, so the register is copied whole.
  EXPECT_TRUE(same_bits(insn(0), bits().op(1, 3).put(9, 9, 1).dst(MRF, UD, 3).src8(0, 2, UD)));
  EXPECT_EQ(src.bits(), brw_message_reg(3).bits());
  EXPECT_EQ(null.bits(), brw_message_reg(4).bits());
  // The move switched the mask off for itself. If that stayed in the defaults, later instructions
  // would write disabled channels too.
  EXPECT_EQ(p->current_default->get(BRW_INSN_MASK_CONTROL), 0u);
}

INSTANTIATE_TEST_SUITE_P(Chips, EuSend, ::testing::ValuesIn(kChips), chip_name);

}  // namespace
