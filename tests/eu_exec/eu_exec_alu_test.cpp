// Arithmetic per register type, conversions, immediates, regions, align16
// swizzles and write masks, the accumulator forms and indirect operands.
#include <cmath>
#include <cstring>

#include "eu_exec/eu_exec_fixture.h"

namespace eu_exec_test {
namespace {

using eu_test::B;
using eu_test::D;
using eu_test::F;
using eu_test::UB;
using eu_test::UD;
using eu_test::UW;
using eu_test::W;

// Leans on the numeric order of the type codes: UD and D are lowest, UW and W come next, and
// whatever lies above W counts as a byte. F is matched by name first because that order does not
// place it among the dword types.
unsigned size_of(unsigned type) { return type == F || type <= D ? 4 : type <= W ? 2 : 1; }
bool is_signed(unsigned type) { return type == D || type == W || type == B; }

// The integer of type held by the low bits of v.
int64_t wrap(int64_t v, unsigned type) {
  // Masks v to the type's width, then subtracts 2^bits if the type is signed and its top bit is
  // set. So 200 as a B has bit 7 set and gives 200 - 256 = -56, while as a UB it stays 200.
  const unsigned bits = size_of(type) * 8;
  const uint64_t u = uint64_t(v) & (bits == 32 ? 0xFFFFFFFFull : (1ull << bits) - 1);
  return is_signed(type) && (u >> (bits - 1)) ? int64_t(u) - (int64_t(1) << bits) : int64_t(u);
}

// Keeps just the low bits of v, so signedness plays no part here; it matters when load() widens
// the element again.
void store(eu_exec::eu_machine &m, unsigned nr, unsigned type, unsigned i, int64_t v) {
  switch (size_of(type)) {
  case 4: m.set_grf<uint32_t>(nr, i, uint32_t(v)); break;
  case 2: m.set_grf<uint16_t>(nr, i, uint16_t(v)); break;
  default: m.set_grf<uint8_t>(nr, i, uint8_t(v)); break;
  }
}
// Reads the raw unsigned element and lets wrap() give it the type's sign, so the result is the
// number the machine should see in that register.
int64_t load(const eu_exec::eu_machine &m, unsigned nr, unsigned type, unsigned i) {
  switch (size_of(type)) {
  case 4: return wrap(m.grf<uint32_t>(nr, i), type);
  case 2: return wrap(m.grf<uint16_t>(nr, i), type);
  default: return wrap(m.grf<uint8_t>(nr, i), type);
  }
}

// One opcode and its reference in C++. ref receives operands already reduced to the type and works
// in 64 bits; its result may exceed the type, and the caller must wrap it before comparing.
struct int_case {
  const char *name;
  unsigned opcode;
  int64_t (*ref)(int64_t a, int64_t b, unsigned type);
};

const int_case kIntCases[] = {
    {"add", BRW_OPCODE_ADD, [](int64_t a, int64_t b, unsigned) { return a + b; }},
    {"mul", BRW_OPCODE_MUL, [](int64_t a, int64_t b, unsigned) { return a * b; }},
    {"and", BRW_OPCODE_AND, [](int64_t a, int64_t b, unsigned) { return a & b; }},
    {"or", BRW_OPCODE_OR, [](int64_t a, int64_t b, unsigned) { return a | b; }},
    {"xor", BRW_OPCODE_XOR, [](int64_t a, int64_t b, unsigned) { return a ^ b; }},
    {"shl", BRW_OPCODE_SHL, [](int64_t a, int64_t b, unsigned) { return a << (b & 31); }},
    {"shr", BRW_OPCODE_SHR,
     [](int64_t a, int64_t b, unsigned t) {
       // Drops the sign extension first, so zeros shift in even for signed types: a D of -8
       // shifted right by 3 is 0xFFFFFFF8 >> 3 = 0x1FFFFFFF, where asr gives -1.
       const uint64_t bits = uint64_t(a) & ((1ull << (size_of(t) * 8)) - 1);
       return int64_t(bits >> (b & 31));
     }},
    {"asr", BRW_OPCODE_ASR,
     [](int64_t a, int64_t b, unsigned t) {
       // As the signed type of the same size.
       return wrap(a, t == UD ? D : t == UW ? W : t == UB ? B : t) >> (b & 31);
     }},
    {"not", BRW_OPCODE_NOT, [](int64_t a, int64_t, unsigned) { return ~a; }},
};

// Operands pair up by channel. The values in kB stay small and positive: they fit in the low 16
// bits that a dword MUL takes from source 1, so the full product in the mul reference holds for
// dwords too, and as shift counts they stay below 32.
const int64_t kA[8] = {0, 1, -1, 7, -8, 100, -123456789, 0x7FFF1234};
const int64_t kB[8] = {3, 2, 5, 1, 3, 7, 4, 1};

TEST_P(ExecTest, IntegerArithmeticPerType) {
  for (unsigned type : {UD, D, UW, W, UB, B}) {
    for (const int_case &c : kIntCases) {
      SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(type));
      // GoogleTest calls SetUp once per test, so the loop calls it again to start each type and
      // opcode pair from a newly set up fixture.
      SetUp();
      // A new machine for each pair keeps a result left in g4 by the previous one from passing as
      // this one's.
      m = eu_exec::eu_machine(gen(), GetParam().g4x);
      for (unsigned i = 0; i < 8; i++) {
        store(m, 2, type, i, kA[i]);
        store(m, 3, type, i, kB[i]);
      }
      // NOT has one source; g3 is still loaded and read back, but the reference ignores it.
      if (c.opcode == BRW_OPCODE_NOT)
        brw_eu_emit_alu1(p.get(), c.opcode, grf8(4, type), grf8(2, type));
      else
        brw_eu_emit_alu2(p.get(), c.opcode, grf8(4, type), grf8(2, type), grf8(3, type));
      run();
      for (unsigned i = 0; i < 8; i++) {
        // The operands are read back from the registers, not taken from kA and kB, because storing
        // cut them to the type: -123456789 ends in byte 0xEB, which is -21 as a B and 235 as a UB.
        // This needs the program to leave g2 and g3 alone.
        const int64_t a = load(m, 2, type, i), b = load(m, 3, type, i);
        EXPECT_EQ(load(m, 4, type, i), wrap(c.ref(a, b, type), type)) << "channel " << i;
      }
    }
  }
}

TEST_P(ExecTest, FloatArithmeticAndRounding) {
  const float a[8] = {1.5f, -2.25f, 0.0f, 3.75f, -0.5f, 2.5f, -3.5f, 1e10f};
  const float b[8] = {2.0f, 4.0f, -1.0f, 0.5f, 8.0f, -3.0f, 0.25f, 1e-10f};
  for (unsigned i = 0; i < 8; i++) {
    m.set_grf<float>(2, i, a[i]);
    m.set_grf<float>(3, i, b[i]);
  }
  brw_eu_emit_add(p.get(), grf8(4, F), grf8(2, F), grf8(3, F));
  brw_eu_emit_mul(p.get(), grf8(5, F), grf8(2, F), grf8(3, F));
  brw_eu_emit_frc(p.get(), grf8(6, F), grf8(2, F));
  brw_eu_emit_rndd(p.get(), grf8(7, F), grf8(2, F));
  brw_eu_emit_rnde(p.get(), grf8(8, F), grf8(2, F));
  // Predicate control carries over to later instructions. Setting it to none here and after rndz
  // makes the next instruction run on all channels, whatever predication the rounding emitters
  // leave on.
  brw_eu_set_predicate_control(p.get(), BRW_PREDICATE_NONE);
  brw_eu_emit_rndz(p.get(), grf8(9, F), grf8(2, F));
  brw_eu_set_predicate_control(p.get(), BRW_PREDICATE_NONE);
  // The modifiers act on the sources before the addition: channel 1 is -(-2.25) + |4.0| = 6.25.
  brw_eu_emit_add(p.get(), grf8(10, F), brw_negate(grf8(2, F)), brw_abs(grf8(3, F)));
  run();
  for (unsigned i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.grf<float>(4, i), a[i] + b[i]);
    EXPECT_EQ(m.grf<float>(5, i), a[i] * b[i]);
    // The fraction is measured from the floor, so it is not negative for negative input: -2.25
    // gives -2.25 - (-3) = 0.75.
    EXPECT_EQ(m.grf<float>(6, i), a[i] - std::floor(a[i]));
    EXPECT_EQ(m.grf<float>(7, i), std::floor(a[i]));
    EXPECT_EQ(m.grf<float>(8, i), std::nearbyint(a[i]));  // ties to even: 2.5 -> 2, -3.5 -> -4
    EXPECT_EQ(m.grf<float>(9, i), std::trunc(a[i]));
    EXPECT_EQ(m.grf<float>(10, i), -a[i] + std::fabs(b[i]));
  }
}

// Conversions on MOV: float to integer rounds towards zero and saturates,
// saturate clamps floats to [0, 1] and integers to their type.
TEST_P(ExecTest, ConversionsAndSaturation) {
  // Each value probes a different limit: 3e9 fits UD but not D, 70000 fits D but not W, the
  // negatives lie below UD's range, and NaN has no integer value.
  const float in[8] = {1.9f, -1.9f, 3e9f, -3e9f, NAN, 0.5f, 70000.0f, -70000.0f};
  for (unsigned i = 0; i < 8; i++)
    m.set_grf<float>(2, i, in[i]);
  fill<int32_t>(3, {-5, 0, 5, 100000, -100000, 1 << 30, 7, -1});
  brw_eu_emit_mov(p.get(), grf8(4, D), grf8(2, F));
  brw_eu_emit_mov(p.get(), grf8(5, UD), grf8(2, F));
  brw_eu_emit_mov(p.get(), brw_vec8(brw_retype(brw_vec8_grf(6, 0), W)), grf8(2, F));
  brw_eu_emit_mov(p.get(), grf8(7, F), grf8(3, D));
  // Saturate stays on for the instructions emitted after it, so it covers just the last two moves.
  // The float to integer moves above must clamp without it.
  brw_eu_set_saturate(p.get(), 1);
  brw_eu_emit_mov(p.get(), grf8(8, F), grf8(2, F));
  brw_eu_emit_mov(p.get(), brw_retype(brw_vec8_grf(9, 0), W), grf8(3, D));
  run();
  // Truncation turns -1.9 into -1 for D, while UD clamps it to 0. NaN converts to 0 in all three
  // integer types, and saturating it as a float gives 0 as well.
  const int32_t want_d[8] = {1, -1, INT32_MAX, INT32_MIN, 0, 0, 70000, -70000};
  const uint32_t want_ud[8] = {1, 0, 3000000000u, 0, 0, 0, 70000, 0};
  const int16_t want_w[8] = {1, -1, INT16_MAX, INT16_MIN, 0, 0, INT16_MAX, INT16_MIN};
  const float want_sat[8] = {1, 0, 1, 0, 0, 0.5f, 1, 0};
  const int32_t d[8] = {-5, 0, 5, 100000, -100000, 1 << 30, 7, -1};
  for (unsigned i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.grf<int32_t>(4, i), want_d[i]);
    EXPECT_EQ(m.grf<uint32_t>(5, i), want_ud[i]);
    EXPECT_EQ(m.grf<int16_t>(6, i), want_w[i]);
    EXPECT_EQ(m.grf<float>(7, i), float(d[i]));
    EXPECT_EQ(m.grf<float>(8, i), want_sat[i]);
    // The integer source is clamped to the word range instead of losing its high bits: 100000
    // becomes 32767 and -100000 becomes -32768.
    EXPECT_EQ(m.grf<int16_t>(9, i), int16_t(std::clamp(d[i], -32768, 32767)));
  }
}

// Immediates of every kind, broadcast or per channel.
TEST_P(ExecTest, Immediates) {
  brw_eu_emit_mov(p.get(), grf8(2, F), brw_eu_imm_f(2.5f));
  brw_eu_emit_mov(p.get(), grf8(3, D), brw_eu_imm_d(-7));
  brw_eu_emit_mov(p.get(), brw_retype(brw_vec8_grf(4, 0), UW), brw_eu_imm_uw(0xBEEF));
  // A word immediate moved to a dword must be sign-extended: -2 has to arrive as -2 and not as
  // 65534.
  brw_eu_emit_mov(p.get(), grf8(5, D), brw_eu_imm_w(-2));
  // V: eight signed nibbles 0, 1, ..., 7 as -8..7 values.
  brw_eu_emit_mov(p.get(), brw_retype(brw_vec8_grf(6, 0), W), brw_eu_imm_reg(BRW_IMMEDIATE_TYPE_V, 0x8F731420));
  // VF: 0.0, 1.0, 0.5, -2.0 repeated.
  brw_eu_emit_mov(p.get(), grf8(7, F), brw_eu_imm_reg(BRW_IMMEDIATE_TYPE_VF, 0xC0203000));
  run();
  // The nibbles of 0x8F731420 go to the channels from the lowest up: 0, 2, 4, 1, 3, 7, then F as
  // -1 and 8 as -8.
  const int16_t v[8] = {0, 2, 4, 1, 3, 7, -1, -8};
  // The bytes of 0xC0203000 are likewise taken from the lowest up, each a small float: 0x00 is
  // 0.0, 0x30 is 1.0, 0x20 is 0.5 and 0xC0 is -2.0. Four values serve eight channels, hence the
  // index i % 4 below.
  const float vf[4] = {0.0f, 1.0f, 0.5f, -2.0f};
  for (unsigned i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.grf<float>(2, i), 2.5f);
    EXPECT_EQ(m.grf<int32_t>(3, i), -7);
    EXPECT_EQ(m.grf<uint16_t>(4, i), 0xBEEF);
    EXPECT_EQ(m.grf<int32_t>(5, i), -2);
    EXPECT_EQ(m.grf<int16_t>(6, i), v[i]);
    EXPECT_EQ(m.grf<float>(7, i), vf[i % 4]);
  }
}

// align1 regions: the elements each channel reads, by hand.
struct region_case {
  const char *name;
  // The strides and width hold the hardware's encoded constants, not counts. In plain counts,
  // channel i reads element subnr + (i / width) * vstride + (i % width) * hstride; for 8;4,2
  // channel 5 reads 0 + 1 * 8 + 1 * 2 = 10.
  unsigned subnr, vstride, width, hstride;  // subnr in elements
  unsigned dst_hstride;
  int elements[8];  // source element read by channel i (elements of g2, g3)
};
// Case names read vertical stride; width, horizontal stride. Two cases, 8;4,2 and 2;2,1 at 3, run
// past element 7 and so continue into the next register.
const region_case kRegions[] = {
    {"8;8,1",
     0,
     BRW_VERTICAL_STRIDE_8,
     BRW_WIDTH_8,
     BRW_HORIZONTAL_STRIDE_1,
     BRW_HORIZONTAL_STRIDE_1,
     {0, 1, 2, 3, 4, 5, 6, 7}},
    {"scalar 0;1,0 at 5",
     5,
     BRW_VERTICAL_STRIDE_0,
     BRW_WIDTH_1,
     BRW_HORIZONTAL_STRIDE_0,
     BRW_HORIZONTAL_STRIDE_1,
     {5, 5, 5, 5, 5, 5, 5, 5}},
    {"4;4,0 at 1",
     1,
     BRW_VERTICAL_STRIDE_4,
     BRW_WIDTH_4,
     BRW_HORIZONTAL_STRIDE_0,
     BRW_HORIZONTAL_STRIDE_1,
     {1, 1, 1, 1, 5, 5, 5, 5}},
    {"8;4,2",
     0,
     BRW_VERTICAL_STRIDE_8,
     BRW_WIDTH_4,
     BRW_HORIZONTAL_STRIDE_2,
     BRW_HORIZONTAL_STRIDE_1,
     {0, 2, 4, 6, 8, 10, 12, 14}},
    {"2;2,1 at 3",
     3,
     BRW_VERTICAL_STRIDE_2,
     BRW_WIDTH_2,
     BRW_HORIZONTAL_STRIDE_1,
     BRW_HORIZONTAL_STRIDE_1,
     {3, 4, 5, 6, 7, 8, 9, 10}},
    {"0;2,1",
     0,
     BRW_VERTICAL_STRIDE_0,
     BRW_WIDTH_2,
     BRW_HORIZONTAL_STRIDE_1,
     BRW_HORIZONTAL_STRIDE_1,
     {0, 1, 0, 1, 0, 1, 0, 1}},
    {"1;4,0 (transposed)",
     0,
     BRW_VERTICAL_STRIDE_1,
     BRW_WIDTH_4,
     BRW_HORIZONTAL_STRIDE_0,
     BRW_HORIZONTAL_STRIDE_1,
     {0, 0, 0, 0, 1, 1, 1, 1}},
};

TEST_P(ExecTest, Align1Regions) {
  for (const region_case &c : kRegions) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Sixteen distinct values across g2 and g3 let each result tell which element was read: 110
    // can only have come from element 10, which is g3.2.
    for (unsigned i = 0; i < 16; i++)
      m.set_grf<float>(2 + i / 8, i % 8, float(100 + i));
    // brw_suboffset moves the start by whole floats, then brw_region replaces the 8;8,1 shape that
    // grf8 gave with the shape under test.
    brw_reg src = brw_region(brw_suboffset(grf8(2, F), c.subnr), c.vstride, c.width, c.hstride);
    brw_eu_emit_mov(p.get(), grf8(4, F), src);
    run();
    for (unsigned i = 0; i < 8; i++)
      EXPECT_EQ(m.grf<float>(4, i), float(100 + c.elements[i])) << "channel " << i;
  }
}

TEST_P(ExecTest, DestinationStrideAndSubregister) {
  fill<uint16_t>(2, {1, 2, 3, 4, 5, 6, 7, 8});
  // Clears the whole destination register first, so that the words the stride skips have a known
  // value to keep.
  fill<uint16_t>(4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  brw_reg dst = brw_suboffset(brw_retype(brw_vec8_grf(4, 0), UW), 1);
  // Starting at word 1 with a stride of 2, channel i writes word 1 + 2 * i. Word 5 therefore takes
  // channel 2's value, 3, which is the (i + 1) / 2 of the check, and even words must stay 0.
  dst.hstride = BRW_HORIZONTAL_STRIDE_2;
  brw_eu_emit_mov(p.get(), dst, brw_retype(brw_vec8_grf(2, 0), UW));
  run();
  for (unsigned i = 0; i < 16; i++)
    EXPECT_EQ(m.grf<uint16_t>(4, i), i % 2 ? (i + 1) / 2 : 0) << "word " << i;
}

// align16: swizzles, write masks and the dot products on two vec4s.
TEST_P(ExecTest, Align16SwizzlesWriteMasksAndDotProducts) {
  const float a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const float b[8] = {0.5f, -1, 2, 3, -2, 0.25f, 1, -1};
  for (unsigned i = 0; i < 8; i++) {
    m.set_grf<float>(2, i, a[i]);
    m.set_grf<float>(3, i, b[i]);
    // A marker value: the components that the write mask leaves out must still hold -9 afterwards.
    m.set_grf<float>(5, i, -9.0f);
  }
  brw_eu_set_access_mode(p.get(), BRW_ALIGN_16);
  // The swizzle reverses each vec4 and the mask keeps x and z, so the first vertex ends as 4, -9,
  // 2, -9: x takes the old w and z takes the old y.
  brw_eu_emit_mov(p.get(), brw_writemask(brw_vec8_grf(5, 0), BRW_WRITEMASK_X | BRW_WRITEMASK_Z),
                  brw_swizzle(brw_vec8_grf(2, 0), 3, 2, 1, 0));
  // Each dot product is written to all four components of its vec4. For the first vertex dp4 is
  // 0.5 - 2 + 6 + 12 = 16.5, dph takes source 0's w as 1 and gives 4.5 + 3 = 7.5, dp3 is 4.5 and
  // dp2 is -1.5.
  brw_eu_emit_dp4(p.get(), brw_vec8_grf(6, 0), brw_vec8_grf(2, 0), brw_vec8_grf(3, 0));
  brw_eu_emit_dph(p.get(), brw_vec8_grf(7, 0), brw_vec8_grf(2, 0), brw_vec8_grf(3, 0));
  brw_eu_emit_dp3(p.get(), brw_vec8_grf(8, 0), brw_vec8_grf(2, 0), brw_vec8_grf(3, 0));
  brw_eu_emit_dp2(p.get(), brw_vec8_grf(9, 0), brw_vec8_grf(2, 0), brw_vec8_grf(3, 0));
  // A vec4 of g3 broadcast to both halves (vertical stride 0).
  brw_eu_emit_add(p.get(), brw_vec8_grf(10, 0), brw_vec8_grf(2, 0),
                  brw_region(brw_vec8_grf(3, 0), BRW_VERTICAL_STRIDE_0, BRW_WIDTH_4, BRW_HORIZONTAL_STRIDE_1));
  run();
  for (unsigned v = 0; v < 2; v++) {
    const float *x = a + 4 * v, *y = b + 4 * v;
    const float dp3 = x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    for (unsigned c = 0; c < 4; c++) {
      SCOPED_TRACE(testing::Message() << "vertex " << v << " component " << c);
      const unsigned i = 4 * v + c;
      EXPECT_EQ(m.grf<float>(5, i), c % 2 == 0 ? x[3 - c] : -9.0f);
      EXPECT_EQ(m.grf<float>(6, i), dp3 + x[3] * y[3]);
      EXPECT_EQ(m.grf<float>(7, i), dp3 + y[3]);
      EXPECT_EQ(m.grf<float>(8, i), dp3);
      EXPECT_EQ(m.grf<float>(9, i), x[0] * y[0] + x[1] * y[1]);
      // This uses b[c] and not y[c], because the vertical stride of 0 makes both halves read the
      // first vec4 of g3: the second vertex's x is 5 + 0.5 = 5.5, not 5 - 2 = 3.
      EXPECT_EQ(m.grf<float>(10, i), x[c] + b[c]);
    }
  }
}

// mul acc0 then mach gives the high half of a 64-bit product; mac adds
// to the accumulator; line and pln evaluate planes.
TEST_P(ExecTest, AccumulatorForms) {
  // The products cover both signs and sizes beyond 32 bits: 0x40000000 * 16 is 2^34 with high half
  // 4, -3 * 5 has high half -1, and INT32_MIN squared is 2^62 with high half 0x40000000.
  const int32_t a[8] = {3, -3, 0x40000000, -0x40000000, 123456789, INT32_MIN, 1, -1};
  const int32_t b[8] = {5, 5, 16, 16, 987654321, INT32_MIN, -1, -1};
  for (unsigned i = 0; i < 8; i++) {
    m.set_grf<int32_t>(2, i, a[i]);
    m.set_grf<int32_t>(3, i, b[i]);
    m.set_grf<float>(5, i, float(i));      // delta x
    m.set_grf<float>(6, i, float(i) * 2);  // delta y
  }
  // Plane: a = 2, b = 3, (unused), c = 0.5
  m.set_grf<float>(7, 0, 2.0f);
  m.set_grf<float>(7, 1, 3.0f);
  m.set_grf<float>(7, 3, 0.5f);
  brw_eu_set_acc_write_control(p.get(), 1);  // generation 6 fills acc0 only when asked
  const brw_reg acc = brw_retype(brw_vec8_reg(BRW_ARCHITECTURE_REGISTER_FILE, BRW_ARF_ACCUMULATOR, 0), D);
  // This must come directly before mach, which finishes the product from the partial one held in
  // acc0; any other write to the accumulator in between would spoil the high half.
  brw_eu_emit_mul(p.get(), acc, grf8(2, D), grf8(3, D));
  brw_eu_emit_mach(p.get(), grf8(4, D), grf8(2, D), grf8(3, D));
  // The destination is null, so the result reaches mac through the accumulator alone. For channel
  // 3, line leaves 2 * 3 + 0.5 = 6.5 and mac adds 3 * 6, giving 24.5.
  brw_eu_emit_line(p.get(), brw_null_reg(), brw_vec1(brw_vec8_grf(7, 0)), brw_vec8_grf(5, 0));
  brw_eu_emit_mac(p.get(), brw_vec8_grf(8, 0), brw_vec1(brw_suboffset(brw_vec8_grf(7, 0), 1)), brw_vec8_grf(6, 0));
  // pln does the same sum in one instruction. Its last operand names g5 but stands for the pair g5
  // and g6, so delta y must sit in the register right after delta x.
  brw_eu_emit_pln(p.get(), brw_vec8_grf(9, 0), brw_vec1(brw_vec8_grf(7, 0)), brw_vec8_grf(5, 0));
  run();
  for (unsigned i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.grf<int32_t>(4, i), int32_t((int64_t(a[i]) * b[i]) >> 32));
    EXPECT_EQ(m.grf<float>(8, i), 2.0f * i + 0.5f + 3.0f * (2.0f * i));
    EXPECT_EQ(m.grf<float>(9, i), 2.0f * i + 3.0f * (2.0f * i) + 0.5f);
  }
}

TEST_P(ExecTest, LeadingZerosAndCompareResults) {
  fill<uint32_t>(2, {0, 1, 0x80000000u, 0xFFFF, 0x10, 3, 0x7FFFFFFF, 0x00F00000});
  fill<int32_t>(3, {1, 2, 3, 4, 5, 6, 7, 8});
  fill<int32_t>(4, {1, 0, 5, 4, 9, 6, 0, 8});
  brw_eu_emit_lzd(p.get(), grf8(5, UD), grf8(2, UD));
  brw_eu_emit_cmp(p.get(), grf8(6, D), BRW_CONDITIONAL_GE, grf8(3, D), grf8(4, D));
  run();
  // Zero has no set bit and counts as 32. Otherwise the count is 31 less the index of the highest
  // set bit: 0x00F00000 has bit 23 on top and gives 8.
  const uint32_t lzd[8] = {32, 31, 0, 16, 27, 30, 1, 8};
  const int32_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {1, 0, 5, 4, 9, 6, 0, 8};
  for (unsigned i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.grf<uint32_t>(5, i), lzd[i]);
    // Generation 6 writes all ones for true; earlier chips define bit 0.
    const uint32_t t = gen() == 6 ? ~0u : 1u;
    EXPECT_EQ(m.grf<uint32_t>(6, i), a[i] >= b[i] ? t : 0u);
    // The comparison also sets one flag bit per channel. Channels 2 and 4 fail (3 >= 5 and 5 >=
    // 9), so those bits must be clear on each generation, whatever form true takes in the
    // register.
    EXPECT_EQ(m.flag(0) >> i & 1, a[i] >= b[i] ? 1u : 0u);
  }
}

// Dword MUL multiplies by the low 16 bits of source 1; MUL into acc0, MACH
// (which adds the high 16 bits' part to the accumulator) and a MOV from
// acc0 give the whole low half of the product. Generation 6's MACH leaves
// the accumulator alone unless told to write it.
TEST_P(ExecTest, DwordMultiplyIsThirtyTwoBySixteen) {
  // In most channels the low and whole products differ in their low half. Channel 0 multiplies by
  // 3 instead of 0x10003, giving 0x369D0368 against 0x8D150368; channel 4 multiplies by 0 instead
  // of -65536, giving 0 against 65536.
  const int32_t a[8] = {0x12345678, -5, 100000, 3, -1, 65536, 7, INT32_MAX};
  const int32_t b[8] = {0x10003, 70000, 65543, -2, -65536, 65536, 123456789, 2};
  for (unsigned i = 0; i < 8; i++) {
    m.set_grf<int32_t>(2, i, a[i]);
    m.set_grf<int32_t>(3, i, b[i]);
  }
  brw_eu_program *q = p.get();
  const brw_reg acc = brw_retype(brw_vec8_reg(BRW_ARCHITECTURE_REGISTER_FILE, BRW_ARF_ACCUMULATOR, 0), D);
  brw_eu_emit_mul(q, grf8(4, D), grf8(2, D), grf8(3, D));
  brw_eu_emit_mul(q, acc, grf8(2, D), grf8(3, D));
  // Accumulator writes are on for this mach alone, so that on generation 6 too the completed low
  // half is in acc0 for the move to g5.
  brw_eu_set_acc_write_control(q, 1);
  brw_eu_emit_mach(q, grf8(6, D), grf8(2, D), grf8(3, D));
  brw_eu_set_acc_write_control(q, 0);
  brw_eu_emit_mov(q, grf8(5, D), acc);
  // The accumulator is loaded again because the mach above changed it. The move to g5 has to come
  // before this line, or it would read the new partial product.
  brw_eu_emit_mul(q, acc, grf8(2, D), grf8(3, D));
  // The high half is thrown away; this mach is run for what it does to the accumulator with write
  // control off. Generation 6 leaves the partial product there, and earlier chips complete it,
  // which is the split the check on g7 makes.
  brw_eu_emit_mach(q, brw_retype(brw_null_reg(), D), grf8(2, D), grf8(3, D));
  brw_eu_emit_mov(q, grf8(7, D), acc);
  run();
  for (unsigned i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    // The mask makes the low 16 bits of b unsigned: -2 counts as 65534, so channel 3 gives 3 *
    // 65534 = 196602 and not -6.
    const int64_t low_only = int64_t(a[i]) * (b[i] & 0xFFFF), whole = int64_t(a[i]) * b[i];
    EXPECT_EQ(m.grf<int32_t>(4, i), int32_t(uint32_t(low_only)));
    EXPECT_EQ(m.grf<int32_t>(5, i), int32_t(uint32_t(whole)));
    EXPECT_EQ(m.grf<int32_t>(6, i), int32_t(whole >> 32));
    EXPECT_EQ(m.grf<int32_t>(7, i), int32_t(uint32_t(gen() == 6 ? low_only : whole)));
  }
}

// The paired compressed form of a message-register destination: the
// second half goes four registers on.
TEST_P(ExecTest, CompressedMessageRegisterPair) {
  for (unsigned i = 0; i < 16; i++)
    m.set_grf<float>(2 + i / 8, i % 8, float(i));
  brw_eu_set_compression(p.get(), BRW_COMPRESSION_COMPRESSED);
  // The 0x80 bit in the register number asks for the paired form: channels 0-7 go to m2 and
  // channels 8-15 to m6.
  brw_eu_emit_mov(p.get(), brw_message_reg(2 | 0x80), brw_vec8_grf(2, 0));
  run(16);
  for (unsigned i = 0; i < 8; i++) {
    EXPECT_EQ(m.mrf<float>(2, i), float(i));
    // m3 is where an ordinary compressed write would put the second half, so it must still be
    // zero.
    EXPECT_EQ(m.mrf<float>(3, i), 0.0f);
    EXPECT_EQ(m.mrf<float>(6, i), float(8 + i));
  }
}

// The hardware cannot take an immediate as source 0 of two sources: the
// assembler lets it through (source 1's immediate overwrites it), the
// executor stops.
TEST_P(ExecTest, ImmediateFirstSourceOfTwoStops) {
  brw_eu_emit_add(p.get(), grf8(4, D), brw_eu_imm_d(1), brw_eu_imm_d(2));
  const std::string error = run_fault();
  EXPECT_NE(error.find("immediate source 0 of a two-source instruction"), std::string::npos) << error;
}

// a0 pointing into the register file: a gather by the address register.
TEST_P(ExecTest, IndirectAddressing) {
  for (unsigned i = 0; i < 8; i++)
    m.set_grf<float>(10, i, float(i * 10));
  const brw_reg a0 = brw_reg(BRW_ARCHITECTURE_REGISTER_FILE, BRW_ARF_ADDRESS, 0, UW, BRW_VERTICAL_STRIDE_0, BRW_WIDTH_1,
                             BRW_HORIZONTAL_STRIDE_0, BRW_SWIZZLE_XXXX, BRW_WRITEMASK_X);
  // Loads a byte address, not a register number: element 2 of g10 is at 10 * 32 + 2 * 4 = 328. The
  // offsets below are in bytes too.
  brw_eu_emit_mov(p.get(), a0, brw_address(brw_suboffset(brw_vec8_grf(10, 0), 2)));
  // g4 = the scalar at a0 + 4 bytes (element 3), g5.0-3 = a 4-wide copy from a0.
  brw_eu_emit_mov(p.get(), grf8(4, F), brw_indirect_vec1(brw_make_indirect(0, 0), 4));
  brw_reg four = brw_vec4(brw_vec8_grf(5, 0));
  four.width = BRW_WIDTH_4;
  brw_eu_emit_mov(p.get(), four, brw_indirect_vec4(brw_make_indirect(0, 0), 0));
  // And a store through it: a0 + 8 bytes = g10.4.
  brw_eu_emit_mov(p.get(), brw_indirect_vec1(brw_make_indirect(0, 0), 8), brw_eu_imm_f(-1.0f));
  run();
  EXPECT_EQ(m.address(0), 10 * 32 + 8);
  for (unsigned i = 0; i < 8; i++)
    EXPECT_EQ(m.grf<float>(4, i), 30.0f);
  // The copy takes elements 2 to 5, so g5.2 must show the old 40. The store to g10.4 comes last in
  // the program; placed earlier, it would put -1 there.
  for (unsigned i = 0; i < 4; i++)
    EXPECT_EQ(m.grf<float>(5, i), float((i + 2) * 10));
  EXPECT_EQ(m.grf<float>(10, 4), -1.0f);
  // The neighbour keeps its 50, which shows that the indirect store wrote one float and no more.
  EXPECT_EQ(m.grf<float>(10, 5), 50.0f);
}

// The immediate offset is 10 signed bits, in the source and destination
// fields alike: the ends of its range reach registers below and above a0,
// and a field holding 0x210 is -496 (not the 528 a wrapped offset meant),
// which below the register file stops the thread.
TEST_P(ExecTest, IndirectOffsetsTakeTheFieldsTenSignedBits) {
  const brw_reg a0 = brw_reg(BRW_ARCHITECTURE_REGISTER_FILE, BRW_ARF_ADDRESS, 0, UW, BRW_VERTICAL_STRIDE_0, BRW_WIDTH_1,
                             BRW_HORIZONTAL_STRIDE_0, BRW_SWIZZLE_XXXX, BRW_WRITEMASK_X);
  for (unsigned i = 0; i < 8; i++) {
    m.set_grf<float>(4, i, float(i) + 40.0f);
    // g36 starts 512 bytes above g20, so an offset of -512 read without its sign would fetch 360
    // from here instead of 40 from g4.
    m.set_grf<float>(36, i, float(i) + 360.0f);
  }
  brw_eu_emit_mov(p.get(), a0, brw_eu_imm_uw(20 * 32));
  // g20 - 512 bytes is g4, g20 + 511 bytes the last byte of g35.
  brw_eu_emit_mov(p.get(), brw_vec1_grf(8, 0), brw_indirect_vec1(brw_make_indirect(0, 0), -512));
  // A float takes four bytes, so 508 is the last aligned offset in range: 640 + 508 = 1148, which
  // is g35.7, covering bytes 508 to 511.
  brw_eu_emit_mov(p.get(), brw_indirect_vec1(brw_make_indirect(0, 0), 508), brw_eu_imm_f(-1.0f));
  run();
  EXPECT_EQ(m.grf<float>(8, 0), 40.0f);
  EXPECT_EQ(m.grf<float>(35, 7), -1.0f);

  for (const bool dst : {false, true}) {
    SCOPED_TRACE(dst ? "destination" : "source");
    // Program and machine are both replaced, since this pass must not run the instructions emitted
    // above or in the previous pass.
    p = std::make_unique<brw_eu_program>();
    brw_eu_begin_program(&brw, p.get());
    m = eu_exec::eu_machine(GetParam().gen, GetParam().g4x);
    brw_eu_emit_mov(p.get(), a0, brw_eu_imm_uw(2 * 32));
    const brw_reg ind = brw_indirect_vec1(brw_make_indirect(0, 0), 0);
    brw_eu_insn *insn =
        dst ? brw_eu_emit_mov(p.get(), ind, brw_eu_imm_f(1.0f)) : brw_eu_emit_mov(p.get(), brw_vec1_grf(8, 0), ind);
    // Written into the finished instruction, so the executor gets exactly these ten bits. 0x210 is
    // 528, which as a signed field is 528 - 1024 = -496; with a0 at 64 the access falls at byte
    // -432.
    insn->set(dst ? BRW_INSN_DST_IND_OFFSET : BRW_INSN_SRC[0].ind_offset, 0x210);
    const std::string error = run_fault();
    EXPECT_NE(error.find("general register byte -432 outside"), std::string::npos) << error;
  }
}

// VxH: one address register per channel.
TEST_P(ExecTest, IndirectGatherOneAddressPerChannel) {
  // The picks come out of order, repeat element 7 and reach past element 7 into g11. Pick 9
  // becomes byte address 320 + 36 = 356, which is g11.1, so channel 5 must read 9.5.
  const unsigned picks[8] = {5, 0, 7, 7, 2, 9, 15, 1};
  for (unsigned i = 0; i < 16; i++)
    m.set_grf<float>(10 + i / 8, i % 8, float(i) + 0.5f);
  for (unsigned i = 0; i < 8; i++)
    m.set_grf<uint16_t>(3, i, uint16_t(10 * 32 + picks[i] * 4));
  const brw_reg a0 = brw_retype(brw_vec8_reg(BRW_ARCHITECTURE_REGISTER_FILE, BRW_ARF_ADDRESS, 0), UW);
  brw_eu_emit_mov(p.get(), a0, brw_retype(brw_vec8_grf(3, 0), UW));
  // The one-dimensional vertical stride with width 1 makes each channel start a new row at its own
  // address register, so channel i reads through a0.i instead of stepping on from a0.0.
  brw_eu_emit_mov(p.get(), grf8(4, F),
                  brw_indirect_reg(brw_make_indirect(0, 0), 0, F, BRW_VERTICAL_STRIDE_ONE_DIMENSIONAL, BRW_WIDTH_1,
                                   BRW_HORIZONTAL_STRIDE_0));
  run();
  for (unsigned i = 0; i < 8; i++)
    EXPECT_EQ(m.grf<float>(4, i), float(picks[i]) + 0.5f) << i;
}

TEST_P(ExecTest, IntegerSourceModifiers) {
  // INT32_MIN is left out because negating it or taking its absolute value would overflow in the
  // reference below. INT32_MAX is fine: -INT32_MAX + 1 still fits.
  fill<int32_t>(2, {1, -2, 3, -4, 0, INT32_MAX, -100, 7});
  fill<int32_t>(3, {-10, 20, -30, 40, -1, 1, 0, -7});
  brw_eu_emit_add(p.get(), grf8(4, D), brw_negate(grf8(2, D)), brw_abs(grf8(3, D)));
  run();
  const int32_t a[8] = {1, -2, 3, -4, 0, INT32_MAX, -100, 7};
  const int32_t b[8] = {-10, 20, -30, 40, -1, 1, 0, -7};
  for (unsigned i = 0; i < 8; i++)
    EXPECT_EQ(m.grf<int32_t>(4, i), -a[i] + std::abs(b[i])) << i;
}

// SIMD16: a compressed instruction covers two registers per operand, and
// the dispatch mask keeps the disabled channels' old values.
TEST_P(ExecTest, Simd16WithDispatchMask) {
  for (unsigned i = 0; i < 16; i++) {
    m.set_grf<float>(2 + i / 8, i % 8, float(i));
    // The destination is filled with -1 first, so a channel that the mask turns off can be told
    // from one that was written.
    m.set_grf<float>(6 + i / 8, i % 8, -1.0f);
  }
  brw_eu_set_compression(p.get(), BRW_COMPRESSION_COMPRESSED);
  brw_eu_emit_add(p.get(), brw_vec8_grf(6, 0), brw_vec8_grf(2, 0), brw_eu_imm_f(0.5f));
  // 0xF0F3 enables channels 0, 1, 4-7 and 12-15, which leaves gaps in both halves of the
  // compressed instruction. Channel 2 must keep -1, while channel 12 becomes 12.5.
  run(16, 0xF0F3);
  for (unsigned i = 0; i < 16; i++)
    EXPECT_EQ(m.grf<float>(6 + i / 8, i % 8), 0xF0F3 >> i & 1 ? float(i) + 0.5f : -1.0f) << "channel " << i;
}

// An instruction the executor does not model stops the run with its
// address and disassembly.
TEST_P(ExecTest, UnmodelledInstructionStopsWithItsDisassembly) {
  brw_eu_emit_mov(p.get(), grf8(2, F), brw_eu_imm_f(1.0f));
  brw_eu_emit_wait(p.get());
  const std::string error = run_fault();
  // Instructions are 16 bytes long, so the wait after the single move is at 0x0010. The check on
  // g2 below shows that the move had already taken effect when the run stopped.
  EXPECT_NE(error.find("0x0010: "), std::string::npos) << error;
  EXPECT_NE(error.find("wait"), std::string::npos) << error;
  EXPECT_EQ(m.grf<float>(2, 0), 1.0f);
}

// A region past the registers the thread was given (the file's 128, or
// fewer from its unit state) stops the run; one inside runs.
TEST_P(ExecTest, RegionPastTheThreadsRegistersIsAFault) {
  // In the first case the region begins inside the file but its second row starts 8 floats on, in
  // g128. The other two sit on either side of a limit of 32: g32 is one too many and g31 is the
  // last allowed.
  struct Case {
    unsigned registers;
    brw_reg source;
    const char *fault;  // null: runs
  } const cases[] = {
      {128, brw_region(brw_vec8_grf(127, 0), BRW_VERTICAL_STRIDE_8, BRW_WIDTH_4, BRW_HORIZONTAL_STRIDE_2),
       "outside the thread's 128 registers"},
      {32, brw_vec8_grf(32, 0), "outside the thread's 32 registers"},
      {32, brw_vec8_grf(31, 0), nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.registers);
    // Starts the program over in the same object, so each case runs just its own move.
    brw_eu_begin_program(&brw, p.get());
    brw_eu_emit_mov(p.get(), grf8(2, F), c.source);
    m.grf_registers = c.registers;
    uint32_t size = 0;
    // The size comes back in bytes and the machine takes a count of 16-byte instructions, hence
    // the division below. The machine is run directly because some cases should stop and one
    // should succeed.
    const brw_eu_insn *code = brw_eu_finish_program(p.get(), &size);
    const eu_exec::eu_run_result r = m.run(code, size / 16, 8);
    if (c.fault)
      EXPECT_NE(r.error.find(c.fault), std::string::npos) << r.error;
    else
      EXPECT_TRUE(r.ok) << r.error;
  }
  // Puts back the full file, since the last case left the limit at 32.
  m.grf_registers = 128;
}

INSTANTIATE_TEST_SUITE_P(Chips, ExecTest, testing::ValuesIn(eu_test::kChips), eu_test::chip_name);

}  // namespace
}  // namespace eu_exec_test
