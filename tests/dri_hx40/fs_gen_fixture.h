// The back half of the GLSL fragment backend on hand-built instruction
// lists: a visitor on each chip's backend context, helpers that append
// instructions, and a thread payload for running the generated code on the
// EU executor at dispatch width 8.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "brw_fixture.h"
#include "dri/hx40/brw_fs.h"
#include "dri/hx40/brw_fs_gen.h"
#include "vorn_platform/eu_exec.h"

namespace fs_gen_test {

constexpr uint32_t F = BRW_REGISTER_TYPE_F, D = BRW_REGISTER_TYPE_D, UD = BRW_REGISTER_TYPE_UD;
constexpr unsigned kPixels = 8;

// The payload the executor tests load: g0/g1 the thread header, g2/g3
// delta X and Y, g4 the set-up planes of two channels, g5-g8 inputs, g9/g10
// delta X and Y again (an odd pair). Virtual registers start at g11.
constexpr unsigned kDeltaGrf = 2, kSetupGrf = 4, kInputGrf = 5, kOddDeltaGrf = 9, kFirstFree = 11;

inline float input_value(unsigned n, unsigned p) {
  static const float ties[kPixels] = {-2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f, 0.49f, -3.7f};
  switch (n) {
  case 0: return -1.75f + 0.5f * float(p);
  case 1: return 0.3f + 0.25f * float(p);
  default: return ties[p];
  }
}
inline int32_t int_input(unsigned p) { return int32_t(p) * 3 - 7; }  // input 3, type D
inline float delta_x(unsigned p) { return 4.0f + float(p % 2) + 2.0f * float(p / 4); }
inline float delta_y(unsigned p) { return 7.0f + float(p / 2 % 2); }
// Plane k (0 or 1) of the set-up register: a*dx + b*dy + c.
struct plane {
  float a, b, c;
};
inline plane setup_plane(unsigned k) { return k == 0 ? plane{0.25f, -0.5f, 3.0f} : plane{-0.125f, 0.0625f, -1.0f}; }

class FsGenTest : public brw_test::BrwTest {
 public:
  void SetUp() override {
    BrwTest::SetUp();
    c = brw_wm_get_compile(brw);
    ASSERT_NE(c, nullptr);
    brw_eu_begin_program(brw, &c->func);
    v = std::make_unique<fs_visitor>(c, nullptr);
    ASSERT_FALSE(v->failed);
    v->first_non_payload_grf = kFirstFree;
  }
  void TearDown() override {
    g0_dword0 = 0xFF;
    v.reset();
    BrwTest::TearDown();
  }

  fs_operand vgrf(int size = 1, uint32_t type = F) {
    fs_operand o(FS_FILE_GENERAL, -1, type);
    o.reg = v->new_virtual_grf(size);
    return o;
  }
  static fs_operand mrf(int n, uint32_t type = F) { return fs_operand(FS_FILE_MESSAGE, n, type); }
  static fs_operand fixed(unsigned grf, uint32_t type = F) {
    return fs_operand(brw_retype(brw_vec8_grf(grf, 0), type));
  }
  static fs_operand input(unsigned n, uint32_t type = F) { return fixed(kInputGrf + n, type); }
  static fs_operand imm_ud(uint32_t u) { return fs_operand::immediate_ud(u); }

  fs_instruction *emit(uint32_t opcode, const fs_operand &dst = fs_operand(), const fs_operand &src0 = fs_operand(),
                       const fs_operand &src1 = fs_operand(), const fs_operand &src2 = fs_operand()) {
    return v->append(fs_instruction(opcode, dst, src0, src1, src2));
  }
  fs_instruction *emit_cmp(const fs_operand &dst, unsigned cond, const fs_operand &a, const fs_operand &b) {
    fs_instruction *inst = emit(BRW_OPCODE_CMP, dst, a, b);
    inst->conditional_mod = cond;
    return inst;
  }
  fs_instruction *emit_predicated(uint32_t opcode, const fs_operand &dst = fs_operand(),
                                  const fs_operand &src0 = fs_operand(), const fs_operand &src1 = fs_operand()) {
    fs_instruction *inst = emit(opcode, dst, src0, src1);
    inst->predicated = 1;
    return inst;
  }

  std::string list() const { return v->dump_instructions(); }
  int chip_gen() const { return gen(); }

  // The colour of every pixel: four registers into m2-m5 behind the
  // header, then the end-of-thread write to render target 0.
  void write_colour(const std::array<fs_operand, 4> &rgba) {
    for (int k = 0; k < 4; k++)
      emit(BRW_OPCODE_MOV, mrf(2 + k, rgba[size_t(k)].type), rgba[size_t(k)]);
    fs_instruction *w = emit(FS_OP_RT_WRITE);
    w->mlen = 6;
    w->header_present = 1;
    w->eot = 1;
  }

  void load_payload(eu_exec::eu_machine &m) const {
    m.set_grf<uint32_t>(0, 0, g0_dword0);  // the pixel mask below generation 6
    m.set_grf<uint32_t>(1, 7, 0xFF);       // and on generation 6
    for (unsigned p = 0; p < kPixels; p++) {
      m.set_grf<float>(kDeltaGrf, p, delta_x(p));
      m.set_grf<float>(kDeltaGrf + 1, p, delta_y(p));
      m.set_grf<float>(kOddDeltaGrf, p, delta_x(p));
      m.set_grf<float>(kOddDeltaGrf + 1, p, delta_y(p));
      for (unsigned n = 0; n < 3; n++)
        m.set_grf<float>(kInputGrf + n, p, input_value(n, p));
      m.set_grf<int32_t>(kInputGrf + 3, p, int_input(p));
    }
    for (unsigned k = 0; k < 2; k++) {
      const plane pl = setup_plane(k);
      m.set_grf<float>(kSetupGrf, 4 * k, pl.a);
      m.set_grf<float>(kSetupGrf, 4 * k + 1, pl.b);
      m.set_grf<float>(kSetupGrf, 4 * k + 3, pl.c);
    }
  }

  // Allocates, generates and runs the list on one dispatch of 8 pixels.
  eu_exec::eu_run_result run(eu_exec::eu_machine &m, uint32_t dispatch_mask = 0xFF) {
    eu_exec::eu_run_result r;
    EXPECT_TRUE(brw_fs_assign_registers(v.get())) << list();
    if (v->failed)
      return r;
    v->generate_native_code();
    EXPECT_FALSE(v->failed);
    uint32_t size = 0;
    const brw_eu_insn *code = brw_eu_finish_program(&c->func, &size);
    load_payload(m);
    r = m.run(code, size / 16, 8, dispatch_mask);
    EXPECT_TRUE(r.ok) << r.error;
    return r;
  }

  brw_wm_compile_state *c = nullptr;
  std::unique_ptr<fs_visitor> v;
  uint32_t g0_dword0 = 0xFF;
};

}  // namespace fs_gen_test
