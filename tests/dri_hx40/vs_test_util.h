// Vertex programs compiled by the VS compiler and run on the EU executor
// for two vertices at a time, against the program interpreter: a backend
// context per chip, programs built as instruction arrays, the push
// constants and inputs laid out where the compile put them, and the VUE
// slot of each output worked out here from the layout rules.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "dri/hx40/brw_program.h"
#include "dri/hx40/brw_thread_prog.h"
#include "dri/hx40/brw_vs.h"
#include "dri_hx40/brw_fixture.h"
#include "vorn_platform/eu_exec.h"
#include "main/context.h"
#include "main/mtypes.h"
#include "program/prog_execute.h"
#include "program/prog_parameter.h"

namespace vs_test {

using vec4 = std::array<float, 4>;

// Operand builders.
inline prog_src_register src(uint32_t file, int32_t index, uint32_t swizzle = SWIZZLE_NOOP, uint32_t negate = 0) {
  prog_src_register s{};
  s.File = file;
  s.Index = index;
  s.Swizzle = swizzle;
  s.NegateMask = negate;
  return s;
}
inline prog_src_register in(int32_t i, uint32_t swz = SWIZZLE_NOOP, uint32_t neg = 0) {
  return src(PROGRAM_INPUT, i, swz, neg);
}
inline prog_src_register tmp(int32_t i, uint32_t swz = SWIZZLE_NOOP, uint32_t neg = 0) {
  return src(PROGRAM_TEMPORARY, i, swz, neg);
}
inline prog_src_register cst(int32_t i, uint32_t swz = SWIZZLE_NOOP, uint32_t neg = 0) {
  return src(PROGRAM_CONST, i, swz, neg);
}
inline prog_dest_register dst(uint32_t file, uint32_t index, uint32_t mask = WRITEMASK_XYZW) {
  prog_dest_register d{};
  d.File = file;
  d.Index = index;
  d.WriteMask = mask;
  // These two let every write through whatever the condition codes hold. For an instruction made
  // by build() they are only placeholders, because the spec's own condition fields replace them.
  d.CondMask = COND_TR;
  d.CondSwizzle = SWIZZLE_NOOP;
  return d;
}
inline prog_dest_register out(uint32_t i, uint32_t mask = WRITEMASK_XYZW) { return dst(PROGRAM_OUTPUT, i, mask); }
inline prog_dest_register dtmp(uint32_t i, uint32_t mask = WRITEMASK_XYZW) { return dst(PROGRAM_TEMPORARY, i, mask); }
// The undefined file matches none of the files count_registers looks for, so an instruction
// without a result adds neither an output nor a temporary.
inline prog_dest_register none() { return dst(PROGRAM_UNDEFINED, 0); }

// One instruction as a test writes it down. With aggregate initialisation only the opcode has to
// be given: the defaults stand for no destination, no sources and an unconditional instruction.
// build() copies the sources to SrcReg from entry 0 on, so there may be no more of them than that
// array holds.
struct insn_spec {
  prog_opcode op;
  prog_dest_register d = none();
  std::vector<prog_src_register> s = {};
  const char *label = nullptr;  // comment: subroutine label of CAL and BGNSUB
  bool cond_update = false;
  uint32_t cond_mask = COND_TR;  // of IF, BRK, CONT
  uint32_t cond_swizzle = SWIZZLE_NOOP;
};

// VUE slot of each written output slot (-1: not an attribute slot). The
// point size has one on generations 4 and 5 besides its header field.
inline std::vector<int> vue_slots(int gen, unsigned clip_planes, uint64_t outputs, bool two_sided = false) {
  // The output slots in the order in which they are handed VUE slots, which is plain index order
  // except for the two-sided case below.
  std::vector<unsigned> order;
  for (unsigned i = 0; i < 32; i++)
    order.push_back(i);
  // Two-sided lighting on generation 6 wants each back colour right behind its front colour, and
  // only pairs that are written in full are moved. With outputs 0, 1, 4 and 13 and no clip planes,
  // 1 gets slot 2, 13 gets 3 and 4 gets 4; without two_sided, 4 would get 3 and 13 would get 4.
  if (gen == 6 && two_sided && (outputs >> 1 & 1) && (outputs >> 13 & 1)) {
    const bool both = (outputs >> 2 & 1) && (outputs >> 14 & 1);
    order = both ? std::vector<unsigned>{0, 1, 13, 2, 14} : std::vector<unsigned>{0, 1, 13};
    for (unsigned i = both ? 3 : 2; i < 32; i++)
      if (i != 13 && (!both || i != 14))
        order.push_back(i);
  }
  // The first slot after the header and position. On generation 6 enabled clip planes take two
  // more slots, and their number does not matter, only whether there are any.
  int next = gen == 4 ? 3 : gen == 5 ? 7 : clip_planes ? 4 : 2;
  std::vector<int> slots(32, -1);
  for (unsigned i : order)
    if ((outputs >> i & 1) && i != 0 && (i != 12 || gen != 6))
      slots[i] = next++;
  return slots;
}

// A test goes through build(), compile(), run() and expect_matches_reference() in that order.
// compile() leaves its state in c, run() loads registers from c and leaves the finished machine in
// m, and the comparison reads both, so each step works on the result of the latest one before it.
class VsTest : public brw_test::BrwTest {
 protected:
  void SetUp() override {
    BrwTest::SetUp();
    // The context is part of brw, so this can only follow the base SetUp.
    ctx = &brw->intel.ctx;
    _vorn_set_current_context(ctx, nullptr, nullptr);
  }
  void TearDown() override {
    // The programs are released while ctx is still current, because the release takes it, and the
    // context is unbound before the base class tears down.
    for (gl_program *p : programs_)
      _vorn_reference_program(ctx, &p, nullptr);
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    BrwTest::TearDown();
  }

  // A vertex program of the backend holding the instructions; inputs,
  // outputs and register counts are taken from them.
  gl_program *build(std::initializer_list<insn_spec> specs, std::vector<vec4> constants = {}) {
    // The explicit vector selects the other overload; passing the list on as it is would call this
    // function again.
    return build(std::vector<insn_spec>(specs), std::move(constants));
  }
  gl_program *build(const std::vector<insn_spec> &specs, std::vector<vec4> constants = {}) {
    gl_program *p = ctx->Driver.NewProgram(ctx, GL_VERTEX_PROGRAM_ARB, 0);
    // The list holds the reference that TearDown drops, so tests must not release a built program
    // themselves.
    programs_.push_back(p);
    p->Instructions = _vorn_calloc_instruction_array(uint32_t(specs.size()));
    _vorn_reset_instructions(p->Instructions, uint32_t(specs.size()));
    p->NumInstructions = uint32_t(specs.size());
    p->Parameters = _vorn_create_parameter_list();
    for (const vec4 &v : constants)
      _vorn_add_parameter(p->Parameters, PROGRAM_CONST, nullptr, 4, GL_FLOAT, v.data(), nullptr, 0);
    uint32_t n = 0;
    for (const insn_spec &s : specs) {
      prog_insn &i = p->Instructions[n++];
      i.Opcode = s.op;
      i.DstReg = s.d;
      // The condition comes from the spec and overwrites what the destination carried, so a mask
      // set on the destination itself is lost.
      i.DstReg.CondMask = s.cond_mask;
      i.DstReg.CondSwizzle = s.cond_swizzle;
      for (size_t k = 0; k < s.s.size(); k++)
        i.SrcReg[k] = s.s[k];
      i.CondUpdate = s.cond_update;
      if (s.label)
        i.Comment = strdup(s.label);
    }
    count_registers(p);
    link_branches(p);
    return p;
  }
  // The interpreter's branch targets: IF to its ELSE or ENDIF, ELSE to its
  // ENDIF, BRK and CONT to the loop's ENDLOOP, ENDLOOP to its BGNLOOP, CAL
  // to the BGNSUB of its label.
  static void link_branches(gl_program *p) {
    // ifs and loops are stacks of what is still open. jumps runs parallel to loops and collects
    // the BRK and CONT of each, whose target is unknown until the ENDLOOP turns up.
    std::vector<uint32_t> ifs, loops;
    std::vector<std::vector<uint32_t>> jumps;
    for (uint32_t n = 0; n < p->NumInstructions; n++) {
      prog_insn &i = p->Instructions[n];
      switch (i.Opcode) {
      case OPCODE_IF: ifs.push_back(n); break;
      case OPCODE_ELSE:
        if (ifs.empty())
          break;
        p->Instructions[ifs.back()].BranchTarget = int32_t(n);
        // The ELSE takes the place of its IF on the stack, so that ENDIF patches the ELSE. With IF
        // at 0, ELSE at 2 and ENDIF at 4, the targets become 2 and 4; without an ELSE the IF gets
        // 4.
        ifs.back() = n;
        break;
      case OPCODE_ENDIF:
        if (ifs.empty())
          break;  // a malformed program, for the compiler's refusal
        p->Instructions[ifs.back()].BranchTarget = int32_t(n);
        ifs.pop_back();
        break;
      case OPCODE_BGNLOOP:
        loops.push_back(n);
        jumps.emplace_back();
        break;
      case OPCODE_BRK:
      case OPCODE_CONT:
        if (!jumps.empty())
          jumps.back().push_back(n);
        break;
      case OPCODE_ENDLOOP:
        if (loops.empty())
          break;
        i.BranchTarget = int32_t(loops.back());
        // Only the innermost loop's jumps are patched here; those of an enclosing loop wait for
        // its own ENDLOOP.
        for (uint32_t j : jumps.back())
          p->Instructions[j].BranchTarget = int32_t(n);
        loops.pop_back();
        jumps.pop_back();
        break;
      case OPCODE_CAL:
        // The whole program is searched because a subroutine usually stands after its call. Every
        // CAL and BGNSUB needs a label, since strcmp reads both, and a CAL whose label is not
        // found keeps the target it had.
        for (uint32_t k = 0; k < p->NumInstructions; k++)
          if (p->Instructions[k].Opcode == OPCODE_BGNSUB && std::strcmp(p->Instructions[k].Comment, i.Comment) == 0)
            i.BranchTarget = int32_t(k);
        break;
      default: break;
      }
    }
  }
  static void count_registers(gl_program *p) {
    p->InputsRead = 0;
    p->OutputsWritten = 0;
    p->NumTemporaries = 0;
    p->NumAddressRegs = 0;
    for (uint32_t n = 0; n < p->NumInstructions; n++) {
      const prog_insn &i = p->Instructions[n];
      for (const prog_src_register &s : i.SrcReg) {
        // With relative addressing Index is only an offset, so such a read leaves the input's bit
        // clear.
        if (s.File == PROGRAM_INPUT && !s.RelAddr)
          p->InputsRead |= 1u << s.Index;
        // The count is the highest index plus one, gaps included: a program using only temporary 5
        // gets 6.
        if (s.File == PROGRAM_TEMPORARY)
          p->NumTemporaries = std::max(p->NumTemporaries, uint32_t(s.Index) + 1);
      }
      if (i.DstReg.File == PROGRAM_OUTPUT)
        p->OutputsWritten |= uint64_t(1) << i.DstReg.Index;
      if (i.DstReg.File == PROGRAM_TEMPORARY)
        p->NumTemporaries = std::max(p->NumTemporaries, uint32_t(i.DstReg.Index) + 1);
      if (i.DstReg.File == PROGRAM_ADDR)
        p->NumAddressRegs = 1;
    }
  }

  // Compiles prog under key; false when the compiler refused it.
  bool compile(gl_program *prog, const brw_vs_program_key &key) {
    // Each compile starts from a fresh state, which drops that of the previous one. The state
    // points into the program, which programs_ keeps alive until TearDown.
    c = std::make_unique<brw_vs_compile_state>();
    c->key = key;
    c->vp = brw_vertex_program(prog);
    return brw_vs_build_program(brw, c.get());
  }
  bool compile(gl_program *prog) {
    brw_vs_program_key key{};
    return compile(prog, key);
  }

  // Runs the compiled program for two vertices; inputs[v][attribute].
  // False when the run faulted or stopped short of its end of thread.
  bool run(const std::array<std::array<vec4, 32>, 2> &inputs, const float planes[6][4] = nullptr) {
    m = std::make_unique<eu_exec::eu_machine>(gen(), brw->intel.is_g4x != 0);
    // The hooks are copied into a new machine on every run, so a test has to set them before
    // calling run().
    m->hooks = hooks;
    const gl_program *prog = &c->vp->base.Base;
    const prog_param_list *params = prog->Parameters;
    const uint32_t count = params ? params->NumParameters : 0;
    // constant_map gives each parameter its place among the push constants; a negative entry was
    // not pushed and has no register to load. Both vertices read the same copy, so one write is
    // enough.
    for (uint32_t p = 0; p < count; p++)
      if (c->constant_map[p] >= 0)
        put(c->regs[PROGRAM_STATE_VAR][c->constant_map[p]], params->ParameterValues[p], 1);
    for (unsigned i = 0; planes && i < c->key.user_clip_planes; i++)
      put(c->clip_plane_regs[i], planes[i], 1);
    // The whole table is bound as a buffer too, at 16 bytes per parameter, so parameters left out
    // of the registers can still be read. Three parameters make 48 bytes.
    if (count) {
      std::vector<uint8_t> bytes(count * 16);
      std::memcpy(bytes.data(), params->ParameterValues, bytes.size());
      m->bind_constants(0, bytes);
    }
    // Only inputs the compile kept have a register. Vertex 1's value goes four floats behind
    // vertex 0's, so the pair of vec4s fills the eight floats of one register.
    for (unsigned a = 0; a < 32; a++)
      if (c->prog_data.inputs_used >> a & 1)
        for (unsigned v = 0; v < 2; v++)
          put(brw_suboffset(c->regs[PROGRAM_INPUT][a], 4 * v), inputs[v][a].data(), 0);
    uint32_t size = 0;
    const brw_eu_insn *code = brw_eu_finish_program(&c->eu, &size);
    // The size is in bytes and an instruction takes 16 of them, hence the division to get a count.
    const eu_exec::eu_run_result r = m->run(code, size / 16, 8);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.end_of_thread);
    return r.ok && r.end_of_thread;
  }
  // subnr counts bytes while the machine is indexed by float: subnr 16 with four channels writes
  // floats 4 to 7.
  void put(brw_reg r, const float *v, int) {
    for (unsigned k = 0; k < 4; k++)
      m->set_grf<float>(r.nr, r.subnr / 4 + k, v[k]);
  }
  // The interpreter's outputs for one vertex.
  std::array<vec4, 64> reference(const gl_program *prog, const std::array<vec4, 32> &inputs) {
    auto machine = std::make_unique<prog_exec_machine>();
    static const uint8_t units[PROG_EXEC_SAMPLERS] = {};
    for (unsigned a = 0; a < 32; a++)
      std::memcpy(machine->vertex_inputs[a], inputs[a].data(), 16);
    for (uint32_t &cc : machine->cond_codes)
      cc = 2;
    machine->sampler_units = units;
    _vorn_execute_program(ctx, prog, machine.get());
    std::array<vec4, 64> outs{};
    for (unsigned i = 0; i < 64; i++)
      std::memcpy(outs[i].data(), machine->outputs[i], 16);
    return outs;
  }
  // Every attribute slot the program writes matches the interpreter, the
  // colours clamped to [0, 1] as the compiled program writes them.
  void expect_matches_reference(const gl_program *prog, const std::array<std::array<vec4, 32>, 2> &inputs,
                                float tolerance = 1e-5f) {
    // The layout follows the outputs the compile recorded, while the loop below compares only
    // those the program itself writes. A slot that only the compile knows of shifts the later ones
    // but is not compared.
    const std::vector<int> slots =
        vue_slots(gen(), c->key.user_clip_planes, c->prog_data.outputs_written, c->key.two_sided_lighting);
    for (unsigned v = 0; v < 2; v++) {
      SCOPED_TRACE(v);
      auto want = reference(prog, inputs[v]);
      for (unsigned i : {VERT_RESULT_COL0, VERT_RESULT_COL1, VERT_RESULT_BFC0, VERT_RESULT_BFC1})
        for (float &x : want[i])
          x = std::clamp(x, 0.0f, 1.0f);
      const auto vue = m->vue(v);
      const unsigned pos_slot = gen() == 6 ? 1 : 2;
      // Checked before indexing, because a faulty program may leave a short VUE. A fatal failure
      // returns from this helper only; the calling test goes on.
      ASSERT_GT(vue.size(), pos_slot);
      for (unsigned k = 0; k < 4; k++)
        EXPECT_NEAR(vue[pos_slot][k], want[0][k], tolerance) << "position " << k;
      for (unsigned i = 1; i < 32; i++) {
        if (slots[i] < 0 || !(prog->OutputsWritten >> i & 1))
          continue;
        ASSERT_GT(vue.size(), unsigned(slots[i])) << "output " << i;
        // Above 1 the tolerance grows with the expected value: 200 at 1e-5 allows an error of
        // 2e-3. The position above is held to the plain tolerance.
        for (unsigned k = 0; k < 4; k++)
          EXPECT_NEAR(vue[slots[i]][k], want[i][k], tolerance * std::max(1.0f, std::fabs(want[i][k])))
              << "output " << i << " channel " << k;
      }
    }
  }

  gl_context *ctx = nullptr;
  std::unique_ptr<brw_vs_compile_state> c;
  std::unique_ptr<eu_exec::eu_machine> m;
  eu_exec::callbacks hooks;  // of every run
  std::vector<gl_program *> programs_;
};

// Attributes are numbered from 0 in list order, separately for each vertex, and those not given
// stay zero in all four channels, w included. Neither list may be longer than 32.
inline std::array<std::array<vec4, 32>, 2> inputs(std::initializer_list<vec4> v0, std::initializer_list<vec4> v1) {
  std::array<std::array<vec4, 32>, 2> in{};
  unsigned i = 0;
  for (const vec4 &v : v0)
    in[0][i++] = v;
  i = 0;
  for (const vec4 &v : v1)
    in[1][i++] = v;
  return in;
}

}  // namespace vs_test
