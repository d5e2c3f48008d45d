// Code generation of the GLSL fragment backend: hand-built instruction
// lists allocated, assembled and run on the EU executor for 8 pixels, the
// colours they write compared with values computed here.
#include <cmath>
#include <cstring>
#include <functional>

#include "fs_gen_fixture.h"

namespace fs_gen_test {
namespace {

using colour = std::array<float, 4>;
using rgba_regs = std::array<fs_operand, 4>;

// The eight pixels run x from -1.75 to 1.75 in steps of 0.5, so pixels 0-3 are negative and none
// is zero. y runs from 0.3 to 2.05 and stays positive, while z holds rounding ties. The cases rely
// on these signs.
float x_of(unsigned p) { return input_value(0, p); }
float y_of(unsigned p) { return input_value(1, p); }
float z_of(unsigned p) { return input_value(2, p); }

// What the sampler answers: the coordinates, their product and the
// binding-table index, the message type added to red.
colour texel(const eu_exec::sample_request &req, unsigned p) {
  // Adding the message type to red lets a wrong type show in the colour as well as in the recorded
  // request.
  return {req.coords[0][p] + float(req.message_type), req.coords[1][p], req.coords[0][p] * req.coords[1][p],
          float(req.surface)};
}

// build appends instructions to the test's list and returns the four operands to be shown as a
// colour; expect computes the same colour on the CPU for one pixel. The tolerance is scaled by the
// size of the expected value in run_case.
struct exec_case {
  const char *name;
  rgba_regs (*build)(FsGenTest &t);
  colour (*expect)(unsigned p, int gen);
  float tolerance = 1e-6f;
};

// An integer result shown as a float colour.
fs_operand as_float(FsGenTest &t, const fs_operand &i) {
  // The MOV from an integer source to an F destination converts the value rather than copying its
  // bits, so -7 arrives as -7.0.
  const fs_operand f = t.vgrf();
  t.emit(BRW_OPCODE_MOV, f, i);
  return f;
}

// The type applies to the destination alone; each source keeps the type it came with. One-source
// opcodes leave b as the empty operand.
fs_operand alu(FsGenTest &t, uint32_t opcode, const fs_operand &a, const fs_operand &b = fs_operand(),
               uint32_t type = F) {
  const fs_operand r = t.vgrf(1, type);
  t.emit(opcode, r, a, b);
  return r;
}

// A math instruction in the form the translation appends: the operands
// through message registers below generation 6, the MATH instruction on 6.
fs_operand math(FsGenTest &t, uint32_t opcode, const fs_operand &a, const fs_operand &b = fs_operand()) {
  const fs_operand r = t.vgrf();
  const bool two = opcode == FS_OP_MATH_POW;
  fs_instruction *inst;
  // Below generation 6 the message starts at m6. Only the second operand of POW is moved by hand,
  // into m7, and that move must precede the math instruction; the first operand stays an ordinary
  // source.
  if (t.chip_gen() < 6) {
    if (two)
      t.emit(BRW_OPCODE_MOV, t.mrf(7), b);
    inst = t.emit(opcode, r, a);
    inst->base_mrf = 6;
    // The length counts m6 and, for POW, m7. Too short a length would leave the exponent out of
    // the message.
    inst->mlen = two ? 2 : 1;
  } else {
    inst = t.emit(opcode, r, a, b);
  }
  return r;
}

// Each plane takes four floats of the set-up register: a at element 0, b at 1 and c at 3. So
// setup(1, 0) is element 4, the start of plane 1, and setup(0, 3) is the constant term of plane 0.
fs_operand setup(unsigned plane, unsigned element) { return fs_operand(brw_vec1_grf(kSetupGrf, 4 * plane + element)); }
// For plane 0 at pixel 0 the deltas are 4 and 7, giving 0.25 * 4 - 0.5 * 7 + 3 = 0.5.
float plane_value(unsigned k, unsigned p) {
  const plane pl = setup_plane(k);
  return pl.a * delta_x(p) + pl.b * delta_y(p) + pl.c;
}

// A per-pixel condition into the flag, then IF: predicated below
// generation 6, a compare in the IF on 6.
void emit_if(FsGenTest &t, unsigned cond, const fs_operand &a, const fs_operand &b) {
  // The compare writes to null because just the flag is wanted, and the null register takes the
  // float or integer type of the operands. Callers close the block with their own ENDIF.
  if (t.chip_gen() < 6) {
    t.emit_cmp(a.type == F ? reg_null_f : reg_null_d, cond, a, b);
    t.emit_predicated(BRW_OPCODE_IF);
  } else {
    t.emit(BRW_OPCODE_IF, fs_operand(), a, b)->conditional_mod = cond;
  }
}

// Right pixel minus left within each horizontal pair, so both pixels of a pair share a result:
// pixels 2 and 3 both get f(3) - f(2).
float deriv_x(float (*f)(unsigned), unsigned p) { return f(p / 2 * 2 + 1) - f(p / 2 * 2); }
// First row minus second within each group of four, taken from the left column and shared by the
// group. For z, pixels 0-3 get -2.5 - (-0.5) = -2.
float deriv_y(float (*f)(unsigned), unsigned p) { return f(p / 4 * 4) - f(p / 4 * 4 + 2); }

// Masking turns the integer inputs into the start counts 1, 4, 7, 2, 5, 0, 3 and 6, so the pixels
// leave the loop at different times and pixel 5 never runs its body.
int32_t loop_counter(unsigned p) { return int_input(p) & 7; }
// The loop of the "loop_break_continue" case: what it adds up, and the
// counter it leaves.
std::pair<float, int32_t> loop_reference(unsigned p) {
  // Pixel 2 starts at 7, adds 1.5 at counters 6, 5 and 4, and breaks with {4.5, 4}. Pixel 7 starts
  // at 6, skips the addition at 3 and breaks with {4.5, 2}. Pixel 0 runs once and leaves through
  // the loop condition with {1.5, 0}.
  int32_t k = loop_counter(p);
  float r = 0;
  while (k > 0) {
    k--;
    if (k == 3)
      continue;
    r += 1.5f;
    if (r > 4.0f)
      break;
  }
  return {r, k};
}

// The square makes the slope vary between pixel pairs: the X derivative is -1.5 for pixels 0 and 1
// but -0.5 for pixels 2 and 3. A derivative taken from the wrong pair therefore gives a different
// number.
float square_of_x(unsigned p) { return x_of(p) * x_of(p); }

const exec_case kCases[] = {
    {"arithmetic",
     [](FsGenTest &t) -> rgba_regs {
       fs_operand abs = alu(t, BRW_OPCODE_ADD, t.input(1), fs_operand(-1.0f));
       // The modifier is set on the local operand after the ADD was emitted, so it affects the
       // later MOV that reads it. y - 1 is negative in pixels 0-2, where the absolute value
       // matters.
       abs.abs = 1;
       return {alu(t, BRW_OPCODE_ADD, t.input(0), t.input(1)), alu(t, BRW_OPCODE_MUL, t.input(0), t.input(1)),
               alu(t, BRW_OPCODE_MOV, t.input(0).negated()), alu(t, BRW_OPCODE_MOV, abs)};
     },
     [](unsigned p, int) -> colour {
       return {x_of(p) + y_of(p), x_of(p) * y_of(p), -x_of(p), std::fabs(y_of(p) - 1.0f)};
     }},
    {"compare_and_select",
     [](FsGenTest &t) -> rgba_regs {
       const fs_operand sel = t.vgrf(), flag = t.vgrf(), bit = t.vgrf(1, D);
       // The flag set here must reach the SEL before another compare overwrites it. SEL takes x
       // where the flag is set and y elsewhere.
       t.emit_cmp(reg_null_f, BRW_CONDITIONAL_G, t.input(0), fs_operand(0.0f));
       t.emit_predicated(BRW_OPCODE_SEL, sel, t.input(0), t.input(1));
       t.emit_cmp(bit, BRW_CONDITIONAL_L, t.input(0), t.input(1));
       // Keeping bit 0 makes a true compare read as 1 whatever its higher bits hold, so the
       // conversion to float gives 1.0 or 0.0.
       t.emit(BRW_OPCODE_AND, bit, bit, fs_operand(1));
       // The zero goes in first because the predicated MOV below leaves pixels with a clear flag
       // untouched. Pixels 0-2 keep 0, and pixels 3-7, where y is at least 1.05, get 5.
       t.emit(BRW_OPCODE_MOV, flag, fs_operand(0.0f));
       t.emit_cmp(reg_null_f, BRW_CONDITIONAL_GE, t.input(1), fs_operand(1.0f));
       t.emit_predicated(BRW_OPCODE_MOV, flag, fs_operand(5.0f));
       return {sel, as_float(t, bit), flag, fs_operand(1.0f)};
     },
     [](unsigned p, int) -> colour {
       return {x_of(p) > 0 ? x_of(p) : y_of(p), x_of(p) < y_of(p) ? 1.0f : 0.0f, y_of(p) >= 1.0f ? 5.0f : 0.0f, 1};
     }},
    {"logic",
     [](FsGenTest &t) -> rgba_regs {
       const fs_operand i = t.input(3, D);
       // NOT has one source, so an empty operand stands in for the second to let the destination
       // type be given.
       return {as_float(t, alu(t, BRW_OPCODE_AND, i, fs_operand(6), D)),
               as_float(t, alu(t, BRW_OPCODE_OR, i, fs_operand(1), D)),
               as_float(t, alu(t, BRW_OPCODE_XOR, i, fs_operand(5), D)), as_float(t, alu(t, BRW_OPCODE_NOT, i, {}, D))};
     },
     [](unsigned p, int) -> colour {
       const int32_t i = int_input(p);
       return {float(i & 6), float(i | 1), float(i ^ 5), float(~i)};
     }},
    {"shifts",
     [](FsGenTest &t) -> rgba_regs {
       const fs_operand i = t.input(3, D);
       // SHR reads the input as UD and so shifts in zeros, while ASR on D keeps the sign: -7
       // becomes 2147483644 under SHR and -4 under ASR.
       return {as_float(t, alu(t, BRW_OPCODE_SHL, i, fs_operand(2), D)),
               as_float(t, alu(t, BRW_OPCODE_SHR, i.retyped(UD), FsGenTest::imm_ud(1), UD)),
               as_float(t, alu(t, BRW_OPCODE_ASR, i, fs_operand(1), D)),
               as_float(t, alu(t, BRW_OPCODE_ADD, i, fs_operand(100), D))};
     },
     [](unsigned p, int) -> colour {
       const int32_t i = int_input(p);
       return {float(i * 4), float(uint32_t(i) >> 1), float(i >> 1), float(i + 100)};
     },
     1e-7f},
    // Dword products whose factors do not fit in 16 bits, either way round
    // and negative.
    {"integer_multiply",
     [](FsGenTest &t) -> rgba_regs {
       // big lies between 69993 and 70014, so neither it nor the constant 70000 fits in 16 bits.
       // The four products put the wide factor second, first, on both sides and second again, this
       // time in a register.
       const fs_operand i = t.input(3, D), big = alu(t, BRW_OPCODE_ADD, i, fs_operand(70000), D);
       return {as_float(t, alu(t, BRW_OPCODE_MUL, i, fs_operand(70000), D)),
               as_float(t, alu(t, BRW_OPCODE_MUL, big, fs_operand(-6), D)),
               as_float(t, alu(t, BRW_OPCODE_MUL, big, big, D)), as_float(t, alu(t, BRW_OPCODE_MUL, i, big, D))};
     },
     [](unsigned p, int) -> colour {
       // Working in 64 bits avoids signed overflow here, and the casts keep the low 32 bits. For
       // pixel 0, 69993 squared is 4899020049, which wraps to 604052753.
       const int64_t i = int_input(p), big = i + 70000;
       return {float(int32_t(i * 70000)), float(int32_t(big * -6)), float(int32_t(uint32_t(big * big))),
               float(int32_t(i * big))};
     },
     1e-7f},
    {"rounding",
     [](FsGenTest &t) -> rgba_regs {
       const fs_operand z = t.input(2);
       return {alu(t, BRW_OPCODE_FRC, z), alu(t, BRW_OPCODE_RNDD, z), alu(t, BRW_OPCODE_RNDE, z),
               alu(t, BRW_OPCODE_RNDZ, z)};
     },
     [](unsigned p, int) -> colour {
       const float z = z_of(p);
       // nearbyint rounds ties to even in the default rounding mode, as RNDE does: 2.5 gives 2 and
       // -1.5 gives -2. For -3.7 the floor is -4 and the truncation -3, which separates RNDD from
       // RNDZ.
       return {z - std::floor(z), std::floor(z), std::nearbyint(z), std::trunc(z)};
     }},
    {"math_one_source",
     [](FsGenTest &t) -> rgba_regs {
       // The reciprocal and the roots read y, which is positive in all pixels, so no infinity or
       // NaN enters the comparison. EXP2 takes x and so sees both signs.
       return {math(t, FS_OP_MATH_INV, t.input(1)), math(t, FS_OP_MATH_RSQ, t.input(1)),
               math(t, FS_OP_MATH_SQRT, t.input(1)), math(t, FS_OP_MATH_EXP2, t.input(0))};
     },
     [](unsigned p, int) -> colour {
       return {1.0f / y_of(p), 1.0f / std::sqrt(y_of(p)), std::sqrt(y_of(p)), std::exp2(x_of(p))};
     },
     1e-5f},
    {"math_log_pow_trig",
     [](FsGenTest &t) -> rgba_regs {
       // LOG2 and the base of POW need the positive y; the exponent x covers negative and positive
       // powers.
       return {math(t, FS_OP_MATH_LOG2, t.input(1)), math(t, FS_OP_MATH_POW, t.input(1), t.input(0)),
               math(t, FS_OP_MATH_SIN, t.input(0)), math(t, FS_OP_MATH_COS, t.input(0))};
     },
     [](unsigned p, int) -> colour {
       return {std::log2(y_of(p)), std::pow(y_of(p), x_of(p)), std::sin(x_of(p)), std::cos(x_of(p))};
     },
     1e-5f},
    {"derivatives",
     [](FsGenTest &t) -> rgba_regs {
       const fs_operand sq = alu(t, BRW_OPCODE_MUL, t.input(0), t.input(0));
       // The first two derivatives read a payload register directly, the last two a computed
       // virtual register.
       return {alu(t, FS_OP_DERIV_X, t.input(2)), alu(t, FS_OP_DERIV_Y, t.input(2)), alu(t, FS_OP_DERIV_X, sq),
               alu(t, FS_OP_DERIV_Y, sq)};
     },
     [](unsigned p, int) -> colour {
       return {deriv_x(z_of, p), deriv_y(z_of, p), deriv_x(square_of_x, p), deriv_y(square_of_x, p)};
     }},
    {"interpolation",
     [](FsGenTest &t) -> rgba_regs {
       const fs_operand flat = t.vgrf(), even = t.vgrf(), odd = t.vgrf(), pair = t.vgrf(), deltas = t.vgrf(2);
       t.emit(FS_OP_CONST_INTERP, flat, setup(0, 3));
       // The same interpolation is run from an even delta pair, then an odd one, as the choice of
       // instructions can depend on where the pair starts.
       t.emit(FS_OP_LINEAR_INTERP, even, t.fixed(kDeltaGrf), t.fixed(kDeltaGrf + 1), setup(0, 0));
       t.emit(FS_OP_LINEAR_INTERP, odd, t.fixed(kOddDeltaGrf), t.fixed(kOddDeltaGrf + 1), setup(1, 0));
       // The delta pair as the translation keeps it below generation 6.
       t.v->delta_x = deltas;
       // Both deltas are parts of one two-register value, which keeps them adjacent after
       // allocation.
       t.v->delta_y = deltas.at_offset(1);
       t.emit(BRW_OPCODE_MOV, deltas, t.fixed(kDeltaGrf));
       t.emit(BRW_OPCODE_MOV, deltas.at_offset(1), t.fixed(kDeltaGrf + 1));
       // This uses plane 1 like the odd pair above, so the last two channels must agree.
       t.emit(FS_OP_LINEAR_INTERP, pair, deltas, deltas.at_offset(1), setup(1, 0));
       return {flat, even, odd, pair};
     },
     [](unsigned p, int) -> colour {
       return {setup_plane(0).c, plane_value(0, p), plane_value(1, p), plane_value(1, p)};
     },
     1e-6f},
    {"if_else",
     [](FsGenTest &t) -> rgba_regs {
       const fs_operand r = t.vgrf(), g = t.vgrf();
       // g is written only inside the nested IF, so it needs a value for the pixels that never get
       // there. r needs none, since both arms write it.
       t.emit(BRW_OPCODE_MOV, g, fs_operand(0.0f));
       emit_if(t, BRW_CONDITIONAL_L, t.input(0), fs_operand(0.0f));
       t.emit(BRW_OPCODE_MOV, r, fs_operand(1.0f));
       // The nested IF can act only on pixels the outer one left enabled. Pixels 2 and 3 get 3,
       // while pixel 4 keeps 0 although its y of 1.3 also passes.
       emit_if(t, BRW_CONDITIONAL_G, t.input(1), fs_operand(0.6f));
       t.emit(BRW_OPCODE_MOV, g, fs_operand(3.0f));
       t.emit(BRW_OPCODE_ENDIF);
       t.emit(BRW_OPCODE_ELSE);
       t.emit(BRW_OPCODE_MOV, r, fs_operand(2.0f));
       t.emit(BRW_OPCODE_ENDIF);
       // Reading x after the last ENDIF shows that all eight pixels are enabled again.
       return {r, g, t.input(0), fs_operand(1.0f)};
     },
     [](unsigned p, int) -> colour {
       const bool neg = x_of(p) < 0;
       return {neg ? 1.0f : 2.0f, neg && y_of(p) > 0.6f ? 3.0f : 0.0f, x_of(p), 1};
     }},
    {"loop_break_continue",
     [](FsGenTest &t) -> rgba_regs {
       const fs_operand k = t.vgrf(1, D), r = t.vgrf();
       t.emit(BRW_OPCODE_AND, k, t.input(3, D), fs_operand(7));
       t.emit(BRW_OPCODE_MOV, r, fs_operand(0.0f));
       t.emit(BRW_OPCODE_DO);
       // DO tests nothing, so the exit test stands at the top. Pixel 5 starts at 0 and must leave
       // before the decrement.
       t.emit_cmp(reg_null_d, BRW_CONDITIONAL_LE, k, fs_operand(0));
       t.emit_predicated(BRW_OPCODE_BREAK);
       t.emit(BRW_OPCODE_ADD, k, k, fs_operand(-1));
       // Pixels whose counter has just become 3 skip the addition but stay in the loop, so the
       // counter must already be decremented here or they would repeat the same value for ever.
       emit_if(t, BRW_CONDITIONAL_Z, k, fs_operand(3));
       t.emit(BRW_OPCODE_CONTINUE);
       t.emit(BRW_OPCODE_ENDIF);
       t.emit(BRW_OPCODE_ADD, r, r, fs_operand(1.5f));
       emit_if(t, BRW_CONDITIONAL_G, r, fs_operand(4.0f));
       t.emit(BRW_OPCODE_BREAK);
       t.emit(BRW_OPCODE_ENDIF);
       t.emit(BRW_OPCODE_WHILE);
       // Showing k as well as r checks the iteration at which each pixel stopped, not just its
       // sum.
       return {r, as_float(t, k), fs_operand(0.0f), fs_operand(1.0f)};
     },
     [](unsigned p, int) -> colour {
       const auto [r, k] = loop_reference(p);
       return {r, float(k), 0, 1};
     }},
    {"scratch_and_pull_constants",
     [](FsGenTest &t) -> rgba_regs {
       const fs_operand back = t.vgrf(), block = t.vgrf();
       fs_instruction *w = t.emit(FS_OP_SCRATCH_WRITE, reg_null_f, t.input(0));
       // The read below uses the same offset, so it must return what was stored here. The write's
       // message covers m14 and m15, the read's m14 alone, clear of the colour in m2-m5.
       w->offset = 64;
       w->base_mrf = 14;
       w->mlen = 2;
       fs_instruction *r = t.emit(FS_OP_SCRATCH_READ, back);
       r->offset = 64;
       r->base_mrf = 14;
       r->mlen = 1;
       fs_instruction *c = t.emit(FS_OP_PULL_CONST, block);
       // Byte offset 16 is the fifth float of the buffer, so channels 0, 3 and 1 of the block are
       // constants 4, 7 and 5, or 2, 3.5 and 2.5.
       c->offset = 16;
       c->base_mrf = 14;
       c->mlen = 1;
       return {back, block.channel(0), block.channel(3), block.channel(1)};
     },
     [](unsigned p, int) -> colour {
       return {x_of(p), 0.5f * 4, 0.5f * 7, 0.5f * 5};
     }},
};

class FsEmitTest : public FsGenTest {
 public:
  // Runs the case's list with the colour written behind a header.
  void run_case(const exec_case &k) {
    // The case's instructions are appended first, then the colour moves and the write that ends
    // the thread. Nothing may be appended after it.
    write_colour(k.build(*this));
    eu_exec::eu_machine m(gen(), GetParam().id == 0x2a42);
    std::vector<uint8_t> constants(64 * 4);
    // Constant i holds 0.5 * i, so a value read back tells which element it came from.
    for (unsigned i = 0; i < 64; i++) {
      const float f = 0.5f * float(i);
      std::memcpy(&constants[4 * i], &f, 4);
    }
    m.bind_constants(8, constants);
    const eu_exec::eu_run_result r = run(m);
    // A failed ASSERT leaves run_case alone, and the caller's loop goes on with the next case. The
    // count is asserted before the first write is indexed.
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.end_of_thread);
    ASSERT_EQ(m.rt_writes.size(), 1u);
    const eu_exec::rt_write &w = m.rt_writes[0];
    EXPECT_EQ(w.width, 8u);
    EXPECT_EQ(w.header_mask, 0xFF);
    for (unsigned p = 0; p < kPixels; p++) {
      const colour want = k.expect(p, gen());
      // The bound is nearly absolute around zero and relative for large values: an expected 3 with
      // tolerance 1e-6 allows 4e-6.
      for (unsigned ch = 0; ch < 4; ch++)
        EXPECT_NEAR(w.colours[p][ch], want[ch], k.tolerance * (1.0f + std::fabs(want[ch])))
            << "pixel " << p << " channel " << ch;
    }
  }
};

TEST_P(FsEmitTest, ProgramsComputeTheirColours) {
  for (const exec_case &k : kCases) {
    SCOPED_TRACE(k.name);
    // The framework has already called SetUp before the body, so each round first tears that state
    // down. Every case thus starts with an empty instruction list, and the last one is torn down
    // by the framework.
    TearDown();
    SetUp();
    run_case(k);
  }
}

// The sampler message of each sample opcode: binding-table index unit + 9,
// the message type and width by generation.
struct sample_case {
  uint32_t opcode;
  bool shadow;
  // type_gen5 also serves generation 6, because the test uses type_gen4 on generation 4 alone.
  unsigned type_gen4, type_gen5;
  bool wide_gen4;  // a 16-wide message on generation 4
};
const sample_case kSampleCases[] = {
    {FS_OP_SAMPLE, false, 0, 0, false},     {FS_OP_SAMPLE, true, 0, 3, false},
    {FS_OP_SAMPLE_BIAS, false, 0, 1, true}, {FS_OP_SAMPLE_BIAS, true, 0, 5, false},
    {FS_OP_SAMPLE_LOD, false, 1, 2, true},  {FS_OP_SAMPLE_LOD, true, 1, 6, false},
};

TEST_P(FsEmitTest, SamplesReachTheSamplerOfTheirUnit) {
  for (const sample_case &k : kSampleCases) {
    SCOPED_TRACE(brw_fs_opcode_name(k.opcode) + std::string(k.shadow ? " shadow" : ""));
    TearDown();
    SetUp();
    const bool wide = gen() == 4 && k.wide_gen4;
    const unsigned per = wide ? 2 : 1;  // registers per parameter
    // A wide reply carries two registers per channel, so four channels need eight.
    const fs_operand texels = vgrf(wide ? 8 : 4);
    // Coordinates, then a bias, LOD or reference of 0.25.
    const fs_operand params[3] = {input(0), input(1), fs_operand(0.25f)};
    // m2 is left for the header. A narrow message puts its parameters in m3, m4 and m5; a wide one
    // in m3-m4, m5-m6 and m7-m8, with the same eight values in both halves.
    for (unsigned i = 0; i < 3; i++)
      for (unsigned h = 0; h < per; h++)
        emit(BRW_OPCODE_MOV, mrf(int(3 + i * per + h)), params[i]);
    fs_instruction *s = emit(k.opcode, texels);
    s->base_mrf = 2;
    // One header register plus the parameters: 4 in the narrow form, 7 in the wide one.
    s->mlen = int(1 + 3 * per);
    s->sampler = 3;
    s->shadow_compare = k.shadow;
    // Each channel starts per registers after the previous one, so a wide reply is read at offsets
    // 0, 2, 4 and 6, which takes its first eight pixels.
    write_colour({texels, texels.at_offset(int(per)), texels.at_offset(int(2 * per)), texels.at_offset(int(3 * per))});

    eu_exec::eu_machine m(gen(), GetParam().id == 0x2a42);
    std::vector<eu_exec::sample_request> requests;
    m.hooks.sample = [&](const eu_exec::sample_request &req, eu_exec::texel_result &out) {
      requests.push_back(req);
      // The reply is filled for the width of the request, 16 pixels for a wide message, not just
      // the eight that are checked.
      for (unsigned p = 0; p < req.width; p++) {
        const colour c = texel(req, p);
        for (unsigned ch = 0; ch < 4; ch++)
          out[ch][p] = c[ch];
      }
      return true;
    };
    ASSERT_TRUE(run(m).ok);
    ASSERT_EQ(requests.size(), 1u);
    // Unit 3 gives binding-table index 3 + 9 = 12, the value the alpha channel must also return.
    EXPECT_EQ(requests[0].surface, 12u);
    EXPECT_EQ(requests[0].sampler, 3u);
    EXPECT_EQ(requests[0].message_type, gen() == 4 ? k.type_gen4 : k.type_gen5);
    EXPECT_EQ(requests[0].width, wide ? 16u : 8u);
    ASSERT_EQ(m.rt_writes.size(), 1u);
    for (unsigned p = 0; p < kPixels; p++) {
      EXPECT_FLOAT_EQ(m.rt_writes[0].colours[p][0], x_of(p) + float(requests[0].message_type)) << p;
      EXPECT_FLOAT_EQ(m.rt_writes[0].colours[p][2], x_of(p) * y_of(p)) << p;
      EXPECT_FLOAT_EQ(m.rt_writes[0].colours[p][3], 12.0f) << p;
    }
  }
}

TEST_P(FsEmitTest, RenderTargetWritesWithAndWithoutHeader) {
  // The second render target, with a header.
  for (int k = 0; k < 4; k++)
    emit(BRW_OPCODE_MOV, mrf(2 + k), input(k == 3 ? 1 : 0));
  // This write leaves eot unset, so the thread goes on to the second one. Its alpha is y and the
  // other channels x, which tells the two writes apart.
  fs_instruction *w = emit(FS_OP_RT_WRITE);
  w->mlen = 6;
  w->header_present = 1;
  w->target = 2;
  // The last one: on generation 6 without a header, the colour from m0.
  for (int k = 0; k < 4; k++)
    emit(BRW_OPCODE_MOV, mrf((gen() == 6 ? 0 : 2) + k), input(1));
  w = emit(FS_OP_RT_WRITE);
  // The length is two header registers plus four colours, or the four colours alone. It has to
  // match the register at which the moves above start.
  w->mlen = gen() == 6 ? 4 : 6;
  w->header_present = gen() != 6;
  w->eot = 1;

  eu_exec::eu_machine m(gen(), GetParam().id == 0x2a42);
  ASSERT_TRUE(run(m).ok);
  ASSERT_EQ(m.rt_writes.size(), 2u);
  EXPECT_EQ(m.rt_writes[0].surface, 2u);
  EXPECT_FALSE(m.rt_writes[0].eot);
  EXPECT_EQ(m.rt_writes[1].surface, 0u);
  EXPECT_TRUE(m.rt_writes[1].eot);
  for (unsigned p = 0; p < kPixels; p++) {
    EXPECT_FLOAT_EQ(m.rt_writes[0].colours[p][0], x_of(p));
    EXPECT_FLOAT_EQ(m.rt_writes[0].colours[p][3], y_of(p));
    EXPECT_FLOAT_EQ(m.rt_writes[1].colours[p][2], y_of(p));
  }
}

TEST_P(FsEmitTest, Generation6HeaderNamesTheRenderTarget) {
  if (gen() != 6)
    GTEST_SKIP() << "the header carries the target on generation 6";
  write_colour({input(0), input(0), input(0), input(0)});
  // write_colour leaves the target at 0, so the write is found in the list and changed before code
  // is generated.
  for (fs_instruction *inst : v->instructions.items<fs_instruction>())
    if (inst->opcode == FS_OP_RT_WRITE)
      inst->target = 2;
  // The value must be set before run, which loads it into g0. 0x8FF is the pixel mask 0xFF with
  // bit 11 added; TearDown restores the default.
  g0_dword0 = 0x8FF;
  eu_exec::eu_machine m(gen());
  ASSERT_TRUE(run(m).ok);
  EXPECT_EQ(m.mrf<uint32_t>(0, 2), 2u);
  EXPECT_EQ(m.mrf<uint32_t>(0, 0), 0xFFu);  // g0.0 without bit 11
  ASSERT_EQ(m.rt_writes.size(), 1u);
  EXPECT_EQ(m.rt_writes[0].surface, 2u);
}

// A discard inside an IF clears the pixels that take it from the mask the
// render-target write sends.
TEST_P(FsEmitTest, DiscardClearsThePixelMask) {
  const fs_operand mask = vgrf(1, UD);
  emit_if(*this, BRW_CONDITIONAL_L, input(0), fs_operand(0.0f));
  // Both kill instructions sit inside the IF, so only the enabled pixels lose their bits. The
  // register carries the mask from the first to the second.
  emit(FS_OP_KILL_MASK, mask, reg_null_d);
  emit(FS_OP_KILL_APPLY, reg_null_d, mask);
  emit(BRW_OPCODE_ENDIF);
  write_colour({input(0), input(0), input(0), input(0)});
  eu_exec::eu_machine m(gen());
  ASSERT_TRUE(run(m).ok);
  ASSERT_EQ(m.rt_writes.size(), 1u);
  EXPECT_EQ(m.rt_writes[0].header_mask, 0xF0);  // x < 0 in pixels 0-3
}

TEST_P(FsEmitTest, BreakJumpsPastItsWhile) {
  const fs_operand k = vgrf(1, D);
  // All pixels share the count, so they break together when k reaches 0 after three decrements.
  emit(BRW_OPCODE_MOV, k, fs_operand(3));
  emit(BRW_OPCODE_DO);
  emit_if(*this, BRW_CONDITIONAL_LE, k, fs_operand(0));
  emit(BRW_OPCODE_BREAK);
  emit(BRW_OPCODE_ENDIF);
  emit(BRW_OPCODE_ADD, k, k, fs_operand(-1));
  emit(BRW_OPCODE_WHILE);
  write_colour({as_float(*this, k), input(0), input(0), input(0)});
  eu_exec::eu_machine m(gen(), GetParam().id == 0x2a42);
  ASSERT_TRUE(run(m).ok);
  ASSERT_EQ(m.rt_writes.size(), 1u);
  EXPECT_FLOAT_EQ(m.rt_writes[0].colours[5][0], 0.0f);

  // -1 marks an instruction that was not found; the asserts below reject it before it is used as
  // an index.
  int brk = -1, whl = -1;
  for (unsigned i = 0; i < c->func.insn_count; i++) {
    const unsigned op = c->func.instructions[i].get(BRW_INSN_OPCODE);
    if (op == BRW_OPCODE_BREAK)
      brk = int(i);
    if (op == BRW_OPCODE_WHILE)
      whl = int(i);
  }
  ASSERT_GE(brk, 0);
  ASSERT_GT(whl, brk);
  const brw_eu_insn &b = c->func.instructions[brk];
  if (gen() < 6) {
    // One IF encloses the BREAK, hence a pop count of 1.
    EXPECT_EQ(b.get(BRW_INSN_POP_COUNT), 1u);
    // The target is the instruction after the WHILE. With BREAK at 10 and WHILE at 14 the distance
    // is 5, stored as 5 on generation 4 and as 10 on generation 5, which counts in half
    // instructions.
    EXPECT_EQ(int(b.get(BRW_INSN_JUMP_COUNT)), (whl - brk + 1) * (gen() == 4 ? 1 : 2));
  }
}

TEST_P(FsEmitTest, UnsupportedOpcodesFailTheCompile) {
  for (uint32_t opcode : {uint32_t(BRW_OPCODE_DP4), uint32_t(300)}) {
    TearDown();
    SetUp();
    emit(opcode, vgrf(), input(0), input(1));
    // Allocation has to succeed first, so that the failure checked below comes from code
    // generation.
    ASSERT_TRUE(brw_fs_assign_registers(v.get()));
    ::testing::internal::CaptureStderr();
    v->generate_native_code();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(v->failed);
    // An opcode with a name is reported by that name, and 300 by its number.
    EXPECT_NE(err.find(opcode == 300 ? "Unsupported opcode 300 in FS" : "Unsupported opcode `dp4' in FS"),
              std::string::npos)
        << err;
  }
}

TEST_P(FsEmitTest, UnbalancedFlowFailsTheCompile) {
  for (uint32_t opcode : {uint32_t(BRW_OPCODE_ELSE), uint32_t(BRW_OPCODE_ENDIF), uint32_t(BRW_OPCODE_WHILE),
                          uint32_t(BRW_OPCODE_BREAK), uint32_t(BRW_OPCODE_DO)}) {
    TearDown();
    SetUp();
    // Each opcode stands alone in the list. A DO without its WHILE can be detected only once the
    // list has ended.
    emit(opcode);
    ASSERT_TRUE(brw_fs_assign_registers(v.get()));
    ::testing::internal::CaptureStderr();
    v->generate_native_code();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(v->failed) << brw_fs_opcode_name(opcode);
  }
}

// PLN needs the chip's plane instruction, adjacent deltas and, below
// generation 6, an even first register; LINE and MAC do the rest.
TEST_P(FsEmitTest, InterpolationPicksPlnOrLineAndMac) {
  for (unsigned first : {kDeltaGrf, kOddDeltaGrf}) {
    SCOPED_TRACE(first);
    TearDown();
    SetUp();
    emit(FS_OP_LINEAR_INTERP, vgrf(), fixed(first), fixed(first + 1), setup(0, 0));
    ASSERT_TRUE(brw_fs_assign_registers(v.get()));
    v->generate_native_code();
    ASSERT_FALSE(v->failed);
    std::vector<unsigned> ops;
    for (unsigned i = 0; i < c->func.insn_count; i++)
      ops.push_back(c->func.instructions[i].get(BRW_INSN_OPCODE));
    // The first pair starts at g2 and the second at g9, so below generation 6 a chip with the
    // plane instruction uses it for the first pair only.
    const bool pln = brw->plane_insn && (gen() == 6 || first % 2 == 0);
    const std::vector<unsigned> want =
        pln ? std::vector<unsigned>{BRW_OPCODE_PLN} : std::vector<unsigned>{BRW_OPCODE_LINE, BRW_OPCODE_MAC};
    // Comparing the whole list also catches extra instructions. The program is generated but not
    // run, so it needs no colour write.
    EXPECT_EQ(ops, want);
  }
}

TEST_P(FsEmitTest, TheWmFlagListsAnnotationsAndCode) {
  // The annotation is set before the instructions it describes are emitted, and changed before the
  // colour write.
  v->current_annotation = "compute pixel centers";
  const fs_operand r = vgrf();
  emit(BRW_OPCODE_ADD, r, input(0), input(1));
  emit(BRW_OPCODE_MUL, r, r, input(1));
  v->current_annotation = "FB write header";
  write_colour({r, r, r, r});
  ASSERT_TRUE(brw_fs_assign_registers(v.get()));
  const uint32_t saved = INTEL_DEBUG;
  INTEL_DEBUG |= DEBUG_WM;
  ::testing::internal::CaptureStderr();
  v->generate_native_code();
  const std::string out = ::testing::internal::GetCapturedStderr();
  // The global flag is restored before the ASSERT, which would otherwise return early on failure
  // and leave it set for later tests.
  INTEL_DEBUG = saved;
  ASSERT_FALSE(v->failed);
  const size_t title = out.find("Native code for fragment shader 0:\n");
  const size_t first = out.find("   compute pixel centers\n");
  const size_t add = out.find("add(8)");
  const size_t second = out.find("   FB write header\n");
  const size_t send = out.find("send(8)");
  EXPECT_EQ(title, 0u) << out;
  EXPECT_LT(title, first);
  EXPECT_LT(first, add);
  EXPECT_LT(add, second);
  EXPECT_LT(second, send);
  // The text begins three spaces after first, so a search from first + 4 skips this occurrence and
  // finds only a repeat.
  EXPECT_EQ(out.find("compute pixel centers", first + 4), std::string::npos) << "printed once";
}

// Each test above runs once per entry of kBrwChips, which is why the bodies branch on gen().
INSTANTIATE_TEST_SUITE_P(Chips, FsEmitTest, ::testing::ValuesIn(brw_test::kBrwChips), brw_test::brw_chip_name);

}  // namespace
}  // namespace fs_gen_test
