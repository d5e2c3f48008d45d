// Running compiled WM programs on the EU executor: fragment programs built
// instruction by instruction, a thread payload for one 16-pixel dispatch
// (four subspans of 2x2 pixels) with set-up planes for every attribute, and
// the program interpreter as the reference for the colours written.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "brw_fixture.h"
#include "dri/hx40/brw_wm.h"
#include "vorn_platform/eu_exec.h"
#include "main/mtypes.h"
#include "program/prog_execute.h"
#include "program/prog_parameter.h"
#include "program/program.h"

namespace wm_test {

constexpr unsigned T = PROGRAM_TEMPORARY, IN = PROGRAM_INPUT, OUT = PROGRAM_OUTPUT, LOC = PROGRAM_LOCAL;
constexpr unsigned kPixels = 16;

inline prog_src_register src(unsigned file, int index, uint32_t swizzle = SWIZZLE_NOOP, unsigned negate = 0,
                             bool abs = false) {
  prog_src_register r{};
  r.File = file;
  r.Index = index;
  r.Swizzle = swizzle;
  r.NegateMask = negate;
  r.Abs = abs;
  return r;
}
inline prog_dest_register dst(unsigned file, unsigned index, unsigned mask = WRITEMASK_XYZW) {
  prog_dest_register r{};
  r.File = file;
  r.Index = index;
  r.WriteMask = mask;
  r.CondMask = COND_TR;
  r.CondSwizzle = SWIZZLE_NOOP;
  return r;
}
inline prog_insn op(prog_opcode opcode, prog_dest_register d, prog_src_register s0 = src(PROGRAM_UNDEFINED, 0),
                    prog_src_register s1 = src(PROGRAM_UNDEFINED, 0), prog_src_register s2 = src(PROGRAM_UNDEFINED, 0),
                    unsigned saturate = 0) {
  prog_insn i{};
  i.Opcode = opcode;
  i.DstReg = d;
  i.SrcReg[0] = s0;
  i.SrcReg[1] = s1;
  i.SrcReg[2] = s2;
  i.Saturate = saturate;
  i.TexSrcUnit = 0;
  i.TexSrcTarget = TEXTURE_2D_INDEX;
  return i;
}
inline prog_insn tex(prog_opcode opcode, prog_dest_register d, prog_src_register coord, unsigned unit,
                     unsigned target = TEXTURE_2D_INDEX) {
  prog_insn i = op(opcode, d, coord);
  i.TexSrcUnit = unit;
  i.TexSrcTarget = target;
  return i;
}

// The per-pixel position of a dispatch: subspan s at (kX0 + 2s, kY0).
constexpr float kX0 = 10, kY0 = 20;
inline float pixel_x(unsigned p) { return kX0 + 2.0f * float(p / 4) + float(p % 2); }
inline float pixel_y(unsigned p) { return kY0 + float(p / 2 % 2); }
// Deltas from the primitive's origin (kX0 - 3, kY0 - 5).
inline float delta_x(unsigned p) { return pixel_x(p) - (kX0 - 3); }
inline float delta_y(unsigned p) { return pixel_y(p) - (kY0 - 5); }

// The set-up plane of channel ch of attribute a: a*dx + b*dy + c.
struct plane_coefs {
  float a, b, c;
};
inline plane_coefs plane_of(unsigned attr, unsigned ch) {
  if (attr == FRAG_ATTRIB_WPOS && ch == 3)  // the w the perspective divide uses
    return {0.01f, 0.02f, 1.5f};
  return {0.015f * float(ch + 1) - 0.01f * float(attr % 3), -0.01f * float(ch) + 0.004f * float(attr % 5),
          0.1f * float(ch) + 0.03f * float(attr) - 0.2f};
}
inline float linear_value(unsigned attr, unsigned ch, unsigned p) {
  const plane_coefs k = plane_of(attr, ch);
  return k.a * delta_x(p) + k.b * delta_y(p) + k.c;
}

// The colour a texture unit answers for coordinates s, t: the same for the
// sampler message and the interpreter. A shadow compare adds its reference
// to blue.
inline void texel(unsigned unit, float s, float t, float out[4]) {
  out[0] = s;
  out[1] = t;
  out[2] = s * t + 0.1f * float(unit);
  out[3] = 1.0f - 0.5f * s;
}

// What the GL would return from a unit of the key: the texel through the
// unit's swizzle, converted from YCbCr where the key says so.
// The size of every rectangle texture of the tests.
constexpr float kRectWidth = 64, kRectHeight = 32;

// Cube units sample at the coordinate divided by its largest magnitude,
// rectangle units at the coordinate in texels.
inline void reference_texel(const brw_wm_program_key &key, uint32_t cube_units, uint32_t rect_units, unsigned unit,
                            const float coord[4], float out[4]) {
  float t[4], s = coord[0], tt = coord[1];
  if (rect_units >> unit & 1) {
    s /= kRectWidth;
    tt /= kRectHeight;
  }
  if (cube_units >> unit & 1) {
    const float m = std::max(std::fabs(coord[0]), std::max(std::fabs(coord[1]), std::fabs(coord[2])));
    s /= m;
    tt /= m;
  }
  texel(unit, s, tt, t);
  if (key.shadow_sampler_mask >> unit & 1)
    t[2] += coord[2];
  if (key.ycbcr_unit_mask >> unit & 1) {
    const bool swap = (key.ycbcr_swap_mask >> unit & 1) != 0;
    const float cx = t[0] - 0.5f, y = (t[1] - 0.0625f) * 1.164f, cz = t[2] - 0.5f;
    const float a = swap ? cz : cx, b = swap ? cx : cz;
    t[0] = a * 1.596f + y;
    t[1] = a * -0.813f + y + b * -0.391f;
    t[2] = b * 2.018f + y;
  }
  const uint32_t swizzle = key.unit_swizzle[unit];
  for (unsigned k = 0; k < 4; k++) {
    const unsigned sel = GET_SWZ(swizzle, k);
    out[k] = sel < 4 ? t[sel] : sel == SWIZZLE_ONE ? 1.0f : 0.0f;
  }
}

class WmTest : public brw_test::BrwTest {
 protected:
  void TearDown() override {
    cube_units_ = rect_units_ = 0;
    for (gl_program *prog : programs_)
      _vorn_destroy_program(ctx(), prog);
    brw_test::BrwTest::TearDown();
  }
  gl_context *ctx() { return &brw->intel.ctx; }

  // A fragment program of the instructions with END appended; inputs and
  // outputs from what they read and write.
  // The backend's own record, as every fragment program of its context is.
  gl_program *program(const std::vector<prog_insn> &body) {
    gl_program *prog = ctx()->Driver.NewProgram(ctx(), GL_FRAGMENT_PROGRAM_ARB, 0);
    if (!prog->Parameters)
      prog->Parameters = _vorn_create_parameter_list();
    std::vector<prog_insn> all = body;
    all.push_back(op(OPCODE_END, dst(PROGRAM_UNDEFINED, 0, 0)));
    prog->Instructions = _vorn_calloc_instruction_array(uint32_t(all.size()));
    std::memcpy(static_cast<void *>(prog->Instructions), all.data(), all.size() * sizeof(prog_insn));
    prog->NumInstructions = uint32_t(all.size());
    for (const prog_insn &i : all) {
      for (unsigned s = 0; s < _vorn_opcode_source_count(i.Opcode); s++)
        if (i.SrcReg[s].File == PROGRAM_INPUT)
          prog->InputsRead |= 1u << i.SrcReg[s].Index;
      if (i.DstReg.File == PROGRAM_OUTPUT)
        prog->OutputsWritten |= uint64_t(1) << i.DstReg.Index;
      if (i.Opcode == OPCODE_KIL)
        reinterpret_cast<fragment_program_record *>(prog)->UsesKill = 1;
    }
    for (unsigned u = 0; u < MAX_SAMPLERS; u++)
      prog->SamplerUnits[u] = uint8_t(u);
    programs_.push_back(prog);
    return prog;
  }

  // A key for fp: every attribute it reads comes from the vertex program,
  // with w live, one colour region.
  brw_wm_program_key key_for(const gl_program *fp) const {
    brw_wm_program_key key;
    std::memset(&key, 0, sizeof key);
    key.color_region_count = 1;
    key.w_live_attribs = ~0u;
    for (uint16_t &s : key.unit_swizzle)
      s = BRW_WM_IDENTITY_SWIZZLE;
    key.vs_outputs = 1;  // the position
    for (unsigned a = 0; a < FRAG_ATTRIB_MAX; a++)
      if (fp->InputsRead >> a & 1)
        key.vs_outputs |= uint64_t(1) << vue_slot(a);
    return key;
  }

  // The VUE slot of a fragment attribute on generations 4 and 5: the
  // point coordinate's follows the clip vertex's, after the generic
  // outputs.
  static unsigned vue_slot(unsigned attr) { return attr < 12 ? attr : attr == FRAG_ATTRIB_PNTC ? 33 : attr + 2; }

  // Compiles fp under key; the compile record stays for inspection.
  brw_wm_compile_state *compile(const gl_program *fp, const brw_wm_program_key &key) {
    brw_wm_compile_state *c = brw_wm_get_compile(brw);
    EXPECT_NE(c, nullptr);
    brw_wm_build_program(brw, c, &key, fp);
    return c;
  }

  // The GRF pair of attribute a in the payload, or -1.
  int attribute_grf(const brw_wm_compile_state *c, const gl_program *fp, unsigned attr) const {
    unsigned k = 0;
    const unsigned base = c->prog_data.first_const_grf + c->prog_data.const_read_regs;
    if (gen() < 6) {
      for (unsigned j = 0; j < 64; j++) {
        if (!(c->key.vs_outputs >> j & 1))
          continue;
        if (vue_slot(attr) == j)
          return int(base + 2 * k);
        k++;
      }
      return -1;
    }
    for (unsigned a = 0; a < FRAG_ATTRIB_MAX; a++) {
      if (!(fp->InputsRead >> a & 1))
        continue;
      if (a == attr)
        return int(base + 2 * k);
      k++;
    }
    return -1;
  }

  // Fills the payload of one 16-pixel dispatch for the compiled program.
  void load_payload(eu_exec::eu_machine &m, const brw_wm_compile_state *c, const gl_program *fp, bool back_facing) {
    // The pixel mask below generation 6, bit 15 the facing on it.
    m.set_grf<uint32_t>(0, 0, gen() < 6 ? 0xFFFFu : back_facing ? 0x8000u : 0u);
    m.set_grf<float>(1, 0, kX0 - 3);
    m.set_grf<float>(1, 1, kY0 - 5);
    for (unsigned s = 0; s < 4; s++) {
      m.set_grf<uint16_t>(1, 4 + 2 * s, uint16_t(kX0 + 2 * s));
      m.set_grf<uint16_t>(1, 5 + 2 * s, uint16_t(kY0));
    }
    if (gen() < 6)
      m.set_grf<uint32_t>(1, 6, back_facing ? 0x80000000u : 0u);
    if (gen() >= 6) {
      m.set_grf<uint32_t>(1, 7, 0xFFFF);
      for (unsigned p = 0; p < kPixels; p++) {
        m.set_grf<float>(2 + p / 8 * 2, p % 8, delta_x(p));
        m.set_grf<float>(3 + p / 8 * 2, p % 8, delta_y(p));
      }
      // The position's depth and w come in the payload, not set up as an
      // attribute: its plane's z, and the w whose inverse its plane's w is.
      if (c->src_depth_grf)
        for (unsigned p = 0; p < kPixels; p++) {
          m.set_grf<float>(c->src_depth_grf + p / 8, p % 8, linear_value(FRAG_ATTRIB_WPOS, 2, p));
          m.set_grf<float>(c->src_w_grf + p / 8, p % 8, 1.0f / linear_value(FRAG_ATTRIB_WPOS, 3, p));
        }
    }
    const brw_wm_program_data &pd = c->prog_data;
    for (unsigned n = 0; n < pd.push_param_count; n++)
      m.set_grf<float>(pd.first_const_grf + n / 8, n % 8, *pd.push_params[n]);
    for (unsigned a = 0; a < FRAG_ATTRIB_MAX; a++) {
      const int g = attribute_grf(c, fp, a);
      if (g < 0)
        continue;
      for (unsigned ch = 0; ch < 4; ch++) {
        const plane_coefs k = plane_of(a, ch);
        const unsigned reg = unsigned(g) + ch / 2, e = (ch % 2) * 4;
        m.set_grf<float>(reg, e, k.a);
        m.set_grf<float>(reg, e + 1, k.b);
        m.set_grf<float>(reg, e + 3, k.c);
      }
    }
    const bool compare_gen4 = gen() == 4;
    m.hooks.sample = [compare_gen4](const eu_exec::sample_request &req, eu_exec::texel_result &out) {
      // The shadow reference is the last parameter of a compare message.
      const bool compare = req.message_type == (compare_gen4 ? 2u : 3u);
      for (unsigned p = 0; p < req.width; p++) {
        float rgba[4];
        texel(req.sampler, req.coords[0][p], req.coords[1][p], rgba);
        if (compare)
          rgba[2] += req.coords[req.coord_count - 1][p];
        for (unsigned k = 0; k < 4; k++)
          out[k][p] = rgba[k];
      }
      return true;
    };
  }

  // What the fragment attribute reads at pixel p, as the hardware
  // interpolates it for the key.
  float input_value(const gl_program *fp, const brw_wm_program_key &key, unsigned attr, unsigned ch, unsigned p,
                    bool back_facing) const {
    const float inv_w = 1.0f / linear_value(FRAG_ATTRIB_WPOS, 3, p);
    auto perspective = [&](float v) { return gen() >= 6 ? v : v * inv_w; };
    const auto *flags = reinterpret_cast<const fragment_program_record *>(fp);
    const float centre = flags->PixelCenterInteger ? 0.0f : 0.5f;
    switch (attr) {
    case FRAG_ATTRIB_WPOS:
      if (ch == 0)
        return pixel_x(p) + centre;
      if (ch == 1)
        return flags->OriginUpperLeft ? pixel_y(p) + centre : float(key.draw_height) - 1.0f + centre - pixel_y(p);
      return linear_value(attr, ch, p);
    case FRAG_ATTRIB_COL0:
    case FRAG_ATTRIB_COL1:
      if (key.flat_shading)
        return plane_of(attr, ch).c;
      if (key.colors_linear)
        return linear_value(attr, ch, p);
      return perspective(linear_value(attr, ch, p));
    case FRAG_ATTRIB_FOGC: return ch == 0 ? perspective(linear_value(attr, 0, p)) : ch == 3 ? 1.0f : 0.0f;
    case FRAG_ATTRIB_FACE: return ch == 0 && !back_facing ? 1.0f : 0.0f;  // only x is written
    case FRAG_ATTRIB_PNTC: return ch < 2 ? perspective(linear_value(attr, ch, p)) : ch == 3 ? 1.0f : 0.0f;
    default: return perspective(linear_value(attr, ch, p));
    }
  }

  // Runs the compiled program over one dispatch and compares every
  // pixel's colour (and whether it survived) with the interpreter's.
  void run_and_compare(const gl_program *fp, const brw_wm_program_key &key, float tolerance = 2e-5f,
                       bool back_facing = false) {
    brw_wm_compile_state *c = compile(fp, key);
    ASSERT_EQ(c->prog_data.compile_error, 0u);
    uint32_t size = 0;
    const brw_eu_insn *code = brw_eu_finish_program(&c->func, &size);
    eu_exec::eu_machine m(gen(), std::string(GetParam().name) == "G4x");
    load_payload(m, c, fp, back_facing);
    const eu_exec::eu_run_result r = m.run(code, size / 16, 16, 0xFFFF);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.end_of_thread);
    ASSERT_EQ(m.rt_writes.size(), 1u);
    const eu_exec::rt_write &w = m.rt_writes[0];
    EXPECT_EQ(w.width, 16u);

    static auto inputs = std::make_unique<float[][PROG_EXEC_MAX_ELEMENTS][4]>(PROG_EXEC_FRAG_INPUTS);
    for (unsigned a = 0; a < FRAG_ATTRIB_MAX; a++)
      for (unsigned p = 0; p < kPixels; p++)
        for (unsigned ch = 0; ch < 4; ch++)
          inputs[a][p][ch] = input_value(fp, key, a, ch, p, back_facing);
    auto machine = std::make_unique<prog_exec_machine>();
    const unsigned colour =
        (fp->OutputsWritten >> FRAG_RESULT_DATA0 & 1) ? unsigned(FRAG_RESULT_DATA0) : unsigned(FRAG_RESULT_COLOR);
    for (unsigned p = 0; p < kPixels; p++) {
      *machine = prog_exec_machine{};
      machine->fragment_inputs = inputs.get();
      machine->element = int32_t(p);
      for (uint32_t &cc : machine->cond_codes)
        cc = 2;
      machine->sampler_units = fp->SamplerUnits;
      current_key_ = &key;
      machine->fetch_texel_lod = [](gl_context *, const float coord[4], float, unsigned unit, float color[4]) {
        reference_texel(*current_key_, cube_units_, rect_units_, unit, coord, color);
      };
      const bool alive = _vorn_execute_program(ctx(), fp, machine.get());
      const bool hw_alive = ((w.pixel_mask & w.header_mask) >> p & 1) != 0;
      EXPECT_EQ(hw_alive, alive) << "pixel " << p;
      if (!alive)
        continue;
      for (unsigned ch = 0; ch < 4; ch++) {
        const float want = machine->outputs[colour][ch];
        EXPECT_NEAR(w.colours[p][ch], want, tolerance * (1.0f + std::fabs(want))) << "pixel " << p << " channel " << ch;
      }
    }
  }

  std::vector<gl_program *> programs_;
  // For the interpreter's texel callback.
  static inline const brw_wm_program_key *current_key_ = nullptr;
  static inline uint32_t cube_units_ = 0, rect_units_ = 0;
};

}  // namespace wm_test
