// The program interpreter: a switch over the opcode, with operands fetched
// by pointer into the caller's machine. Nothing is allocated per run.
#include "program/prog_execute.h"
#include "program/prog_execute_ops.h"
#include "program/prog_opcode_compute.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "main/errors.h"
#include "util/imports.h"
#include "main/mtypes.h"
#include "program/prog_parameter.h"
#include "program/program.h"

namespace {

// Reads that resolve to no register return this array, so callers can dereference the result of
// get_src_register_pointer without a null test and an out-of-range read gives zeros.
const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
const float kOne[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// Discarded writes land here; never read back as a source.
thread_local float discard_register[4];
// Shared by all threads and not reset here: the exchange in cut lets just the first runaway run
// send the report, however many elements or draws are cut after it.
std::atomic<bool> loop_reported{false};

using prog_ops::bits_of;
using prog_ops::float_of;

// Whether an instruction takes derivatives of its first source: a lookup
// by the level of detail they give, or DDX and DDY.
bool takes_derivatives(uint32_t opcode) {
  switch (opcode) {
  case OPCODE_TEX:
  case OPCODE_TXB:
  case OPCODE_TXP:
  case OPCODE_TXP_NV:
  case OPCODE_DDX:
  case OPCODE_DDY: return true;
  default: return false;
  }
}

// Whether an instruction steers the run (flow control, kills, output to
// stderr) rather than computes: the element's own run alone takes it.
bool steers(uint32_t opcode) {
  switch (opcode) {
  case OPCODE_KIL:
  case OPCODE_KIL_NV:
  case OPCODE_BRA:
  case OPCODE_CONT:
  case OPCODE_BRK:
  case OPCODE_ENDLOOP:
  case OPCODE_IF:
  case OPCODE_ELSE:
  case OPCODE_CAL:
  case OPCODE_RET:
  case OPCODE_END:
  case OPCODE_PRINT: return true;
  // Opcodes outside the table count as steering, so by default the neighbours skip them and the
  // element's own step reports the bad opcode and ends the run.
  default: return opcode >= MAX_OPCODE;
  }
}

class interpreter {
 public:
  // prog_ is read from the machine here, so machine->program must be set before construction.
  // prog_ then stays fixed while m_ moves between machines, which works because the entry point
  // gives the neighbours the same program.
  interpreter(gl_context *ctx, prog_exec_machine *m, const prog_exec_neighbours *neighbours = nullptr)
      : ctx_(ctx), m_(m), prog_(m->program), neighbours_(neighbours) {}
  bool run();

 private:
  // What run does after an instruction: next goes on at pc + 1, done ends the run with the element
  // surviving, killed ends it with run returning false.
  enum class outcome { next, done, killed };
  outcome step(const prog_insn &insn, uint32_t &pc);
  void cut(uint32_t executed);
  [[gnu::always_inline]] void note_output_write(const float *dst, uint32_t mask);
  outcome step_with_neighbours(const prog_insn &insn, bool lanes_keep);
  [[gnu::always_inline]] const float *get_src_register_pointer(const prog_src_register &src) const;
  [[gnu::always_inline]] float *get_dst_register_pointer(const prog_dest_register &dst) const;
  [[gnu::always_inline]] void exec_fetch_vector_operand(const prog_src_register &src, float r[4]) const;
  [[gnu::always_inline]] float exec_fetch_scalar_operand(const prog_src_register &src) const;
  void exec_fetch_plain_vector(const prog_src_register &src, uint32_t r[4]) const;
  uint32_t fetch_raw_scalar(const prog_src_register &src) const;
  void exec_fetch_derivative_operand(const prog_src_register &src, bool y, float r[4]) const;
  void exec_fetch_texel(const prog_insn &insn, float color[4]) const;
  [[gnu::always_inline]] void exec_store_vector(const prog_insn &insn, const float value[4]);
  void exec_store_bits(const prog_insn &insn, const uint32_t value[4]);
  void store_replicated(const prog_insn &insn, float v) {
    const float r[4] = {v, v, v, v};
    exec_store_vector(insn, r);
  }
  void store_replicated_bits(const prog_insn &insn, uint32_t v) {
    const uint32_t r[4] = {v, v, v, v};
    exec_store_bits(insn, r);
  }
  template <auto F>
  void channel(const prog_insn &insn);
  template <auto F>
  void scalar(const prog_insn &insn);
  template <auto F>
  void reduce(const prog_insn &insn);
  template <auto F>
  void vector(const prog_insn &insn);
  template <auto F>
  void expand(const prog_insn &insn);
  template <auto F>
  void bits(const prog_insn &insn);
  template <auto F>
  void pack(const prog_insn &insn);
  template <auto F>
  void unpack(const prog_insn &insn);
  template <auto F>
  void swizzle(const prog_insn &insn);
  [[gnu::always_inline]] uint32_t writable_mask(const prog_dest_register &dst) const;
  bool exec_instruction_condition_passes(const prog_dest_register &dst) const;
  void update_codes(uint32_t mask, const uint32_t codes[4]);

  gl_context *ctx_;
  // The machine that fetches and stores go to. run and step_with_neighbours point it at a
  // neighbour for a while and must leave it on the element's own machine, since cut writes its
  // outputs and guard through it.
  prog_exec_machine *m_;
  const gl_program *prog_;
  // Null when the element runs alone; texture lookups and DDX or DDY then go through step rather
  // than step_with_neighbours.
  const prog_exec_neighbours *neighbours_;
  // Components of each output register this run wrote: bit o of entry c.
  uint64_t outputs_written_[4] = {};
};

// Finds the register from the pointer, since relative addressing has already been resolved in it.
// For example, a write to outputs[3] has dst - first = 12, so o = 3, and mask 0b0101 sets bit 3 of
// entries 0 and 2. The 64 output registers just fit the 64 bits of an entry.
inline void interpreter::note_output_write(const float *dst, uint32_t mask) {
  const float *first = m_->outputs[0];
  if (dst < first || dst >= first + 4 * PROG_EXEC_OUTPUTS)
    return;
  const uint32_t o = uint32_t(dst - first) / 4;
  for (uint32_t c = 0; c < 4; c++)
    if (mask & (1u << c))
      outputs_written_[c] |= uint64_t(1) << o;
}

// One matching component is enough, whatever the write mask says. Branches, calls and KIL_NV
// therefore act if any of the four codes picked by CondSwizzle satisfies CondMask.
bool interpreter::exec_instruction_condition_passes(const prog_dest_register &dst) const {
  for (uint32_t c = 0; c < 4; c++)
    if (prog_ops::condition_code_matches(dst.CondMask, m_->cond_codes[GET_SWZ(dst.CondSwizzle, c) & 3]))
      return true;
  return false;
}

// Returns a pointer into the live register rather than a copy. The callers copy the components out
// before anything is stored, which lets an instruction name the same register as source and
// destination.
inline const float *interpreter::get_src_register_pointer(const prog_src_register &src) const {
  // The common files first, by tests the branch predictor follows per
  // instruction better than one table jump for all.
  const uint32_t file = src.File;
  if (!src.RelAddr) {
    // The cast turns a negative index into a very large one, so the single upper-bound test below
    // rejects both ends. Files not handled in this block fall through to the general switch.
    const uint32_t index = uint32_t(src.Index);
    if (file == PROGRAM_TEMPORARY)
      return index < PROG_EXEC_TEMPORARIES ? m_->temporaries[index] : kZero;
    if (file >= PROGRAM_STATE_VAR && file <= PROGRAM_UNIFORM) {
      const prog_param_list *params = prog_->Parameters;
      return params && params->ParameterValues && index < params->NumParameters ? params->ParameterValues[index]
                                                                                : kZero;
    }
  }
  int64_t index = src.Index;
  if (src.RelAddr) {
    // Only the first component of the first address register takes part. The sum is made in 64
    // bits so that a large offset cannot wrap round into the valid range.
    index += m_->address_regs[0][0];
    if (index < 0)
      return kZero;
  }
  auto pick = [&](const float(*regs)[4], int64_t limit) -> const float * {
    return regs && index >= 0 && index < limit ? regs[index] : kZero;
  };
  switch (src.File) {
  case PROGRAM_TEMPORARY: return pick(m_->temporaries, PROG_EXEC_TEMPORARIES);
  case PROGRAM_INPUT:
    if (prog_->Target == GL_VERTEX_PROGRAM_ARB)
      return pick(m_->vertex_inputs, PROG_EXEC_VERT_INPUTS);
    // A neighbour's machine carries its inputs here, one row per input register. Otherwise the
    // input is looked up first by register, then by the element's place in the span.
    if (m_->element_inputs)
      return index >= 0 && index < PROG_EXEC_FRAG_INPUTS ? m_->element_inputs[index] : kZero;
    if (!m_->fragment_inputs || index < 0 || index >= PROG_EXEC_FRAG_INPUTS || m_->element < 0 ||
        uint32_t(m_->element) >= PROG_EXEC_MAX_ELEMENTS)
      return kZero;
    return m_->fragment_inputs[index][m_->element];
  case PROGRAM_OUTPUT: return pick(m_->outputs, PROG_EXEC_OUTPUTS);
  case PROGRAM_LOCAL: return pick(prog_->LocalParams, MAX_PROGRAM_LOCAL_PARAMS);
  case PROGRAM_ENV: return pick(m_->env_params, PROG_EXEC_ENV_PARAMS);
  case PROGRAM_STATE_VAR:
  case PROGRAM_NAMED:
  case PROGRAM_CONST:
  case PROGRAM_UNIFORM:
    if (!prog_->Parameters)
      return kZero;
    return pick(prog_->Parameters->ParameterValues, prog_->Parameters->NumParameters);
  default:
    _vorn_report_internal_problem(ctx_, "Invalid src register file %d in get_src_register_pointer()", int(src.File));
    return kZero;
  }
}

// Any index outside the file, also after the address register is added, resolves to the discard
// register. Stores can then write through the pointer without a test, and the value is lost rather
// than landing in another register.
inline float *interpreter::get_dst_register_pointer(const prog_dest_register &dst) const {
  int64_t index = dst.Index;
  if (dst.RelAddr)
    index += m_->address_regs[0][0];
  if (index < 0)
    return discard_register;
  switch (dst.File) {
  case PROGRAM_TEMPORARY: return index < PROG_EXEC_TEMPORARIES ? m_->temporaries[index] : discard_register;
  case PROGRAM_OUTPUT: return index < PROG_EXEC_OUTPUTS ? m_->outputs[index] : discard_register;
  case PROGRAM_WRITE_ONLY: return discard_register;
  default:
    _vorn_report_internal_problem(ctx_, "Invalid dest register file %d in get_dst_register_pointer()", int(dst.File));
    return discard_register;
  }
}

// Selectors 4 and 5 (zero, one) outside SWZ read as their constants.
[[gnu::always_inline]] inline float component(const float *reg, uint32_t swizzle, uint32_t c) {
  // A selector is either a component, 0 to 3, or a constant: SWIZZLE_ONE gives 1 and whatever else
  // is left gives 0, without reading the register.
  const uint32_t s = GET_SWZ(swizzle, c);
  return s < 4 ? reg[s] : s == SWIZZLE_ONE ? 1.0f : 0.0f;
}

// The absolute value comes before the negation, so with both set -3 becomes 3 and then -3 again:
// the result is -|x|. Any set bit of NegateMask negates all four components; only SWZ reads the
// bits one by one.
[[gnu::always_inline]] inline void apply_modifiers(const prog_src_register &src, float r[4]) {
  if (src.Abs)
    for (int c = 0; c < 4; c++)
      r[c] = std::fabs(r[c]);
  if (src.NegateMask)
    for (int c = 0; c < 4; c++)
      r[c] = -r[c];
}

inline void interpreter::exec_fetch_vector_operand(const prog_src_register &src, float r[4]) const {
  const float *reg = get_src_register_pointer(src);
  // The identity swizzle needs no selector decoding, so the four floats are copied at once.
  if (src.Swizzle == SWIZZLE_NOOP)
    memcpy(r, reg, 4 * sizeof(float));
  else
    for (uint32_t c = 0; c < 4; c++)
      r[c] = component(reg, src.Swizzle, c);
  apply_modifiers(src, r);
}

// Takes the component the first selector names; the other three selectors are ignored. The
// modifiers follow the same order as in apply_modifiers.
inline float interpreter::exec_fetch_scalar_operand(const prog_src_register &src) const {
  float v = component(get_src_register_pointer(src), src.Swizzle, 0);
  if (src.Abs)
    v = std::fabs(v);
  if (src.NegateMask)
    v = -v;
  return v;
}

// Hands over the register's bit patterns for integer work, so the absolute value and negation
// flags, which are float operations, are not applied.
void interpreter::exec_fetch_plain_vector(const prog_src_register &src, uint32_t r[4]) const {
  const float *reg = get_src_register_pointer(src);
  for (uint32_t c = 0; c < 4; c++)
    r[c] = bits_of(component(reg, src.Swizzle, c));
}

uint32_t interpreter::fetch_raw_scalar(const prog_src_register &src) const {
  return bits_of(component(get_src_register_pointer(src), src.Swizzle, 0));
}

void interpreter::exec_fetch_derivative_operand(const prog_src_register &src, bool y, float r[4]) const {
  const float(*derivs)[4] = y ? m_->y_derivs : m_->x_derivs;
  // Only inputs the caller supplied derivatives for can be answered here. Temporaries, parameters
  // and inputs past derivative_count give zeros; programs that differentiate those are meant to
  // run with neighbours.
  if (src.File != PROGRAM_INPUT || src.Index < 0 || uint32_t(src.Index) >= m_->derivative_count || !derivs ||
      uint32_t(src.Index) >= PROG_EXEC_FRAG_INPUTS) {
    memcpy(r, kZero, sizeof(kZero));
    return;
  }
  // A source with no swizzle, modifiers or relative address, used to read input 0 for its w and
  // then the input itself. The raw values are needed first; the instruction's swizzle is applied
  // to the finished derivative.
  prog_src_register plain{};
  plain.File = PROGRAM_INPUT;
  const float w = get_src_register_pointer(plain)[3];
  plain.Index = src.Index;
  const float *in = get_src_register_pointer(plain);
  float d[4];
  prog_ops::input_derivative(in, derivs[src.Index], w, derivs[0][3], d);
  for (uint32_t c = 0; c < 4; c++)
    r[c] = component(d, src.Swizzle, c);
  apply_modifiers(src, r);
}

void interpreter::exec_fetch_texel(const prog_insn &insn, float color[4]) const {
  float coord[4];
  exec_fetch_vector_operand(insn.SrcReg[0], coord);
  // TXD brings its own derivatives in sources 1 and 2 and is handled below. The other lookups
  // leave the choice of coordinates, bias and callback to prog_ops::texel.
  if (insn.Opcode != OPCODE_TXD) {
    prog_ops::texel(ctx_, m_, insn, coord, color);
    return;
  }
  static constexpr float kNoTexture[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // The result is set before the callback runs, so a machine with neither callback still yields
  // opaque black rather than uninitialised floats.
  memcpy(color, kNoTexture, sizeof(kNoTexture));
  float ddx[4], ddy[4];
  exec_fetch_vector_operand(insn.SrcReg[1], ddx);
  exec_fetch_vector_operand(insn.SrcReg[2], ddy);
  const uint32_t field = insn.TexSrcUnit;
  if (m_->fetch_texel_derivs)
    m_->fetch_texel_derivs(ctx_, coord, ddx, ddy, 0.0f, field, color);
  else if (m_->fetch_texel_lod)
    m_->fetch_texel_lod(ctx_, coord, 0.0f, field, color);
}

// Drops from the write mask each component whose selected condition code fails. With WriteMask
// 0b0111 and only y failing, the result is 0b0101. COND_TR skips the tests, as it leaves the mask
// whole.
inline uint32_t interpreter::writable_mask(const prog_dest_register &dst) const {
  uint32_t mask = dst.WriteMask;
  if (dst.CondMask != COND_TR)
    for (uint32_t c = 0; c < 4; c++)
      if ((mask & (1u << c)) &&
          !prog_ops::condition_code_matches(dst.CondMask, m_->cond_codes[GET_SWZ(dst.CondSwizzle, c) & 3]))
        mask &= ~(1u << c);
  return mask;
}

// Components outside the mask keep the code an earlier instruction gave them, just as their
// registers keep their values.
void interpreter::update_codes(uint32_t mask, const uint32_t codes[4]) {
  for (uint32_t c = 0; c < 4; c++)
    if (mask & (1u << c))
      m_->cond_codes[c] = codes[c];
}

inline void interpreter::exec_store_vector(const prog_insn &insn, const float value[4]) {
  float v[4];
  memcpy(v, value, sizeof(v));
  if (insn.Saturate == 1)
    for (int c = 0; c < 4; c++)
      v[c] = prog_ops::saturate(v[c]);
  // The mask must be worked out before update_codes runs, because an instruction may both test the
  // condition codes and replace them; its own write is governed by the old ones.
  const uint32_t mask = writable_mask(insn.DstReg);
  float *dst = get_dst_register_pointer(insn.DstReg);
  if (insn.DstReg.File == PROGRAM_OUTPUT)
    note_output_write(dst, mask);
  for (uint32_t c = 0; c < 4; c++)
    if (mask & (1u << c))
      dst[c] = v[c];
  // The codes describe the value after saturation, as stored. A NaN is neither above nor equal to
  // zero, so it falls to COND_LT. A write to the discard register still updates the codes.
  if (insn.CondUpdate) {
    uint32_t codes[4];
    for (uint32_t c = 0; c < 4; c++)
      codes[c] = v[c] > 0.0f ? COND_GT : v[c] == 0.0f ? COND_EQ : COND_LT;
    update_codes(mask, codes);
  }
}

// Stores bit patterns unchanged, so Saturate has no effect here. The values are unsigned, hence a
// code is GT for any non-zero pattern and EQ for zero, never LT: 0x80000000 gives GT although as a
// float it is -0.
void interpreter::exec_store_bits(const prog_insn &insn, const uint32_t value[4]) {
  const uint32_t mask = writable_mask(insn.DstReg);
  float *dst = get_dst_register_pointer(insn.DstReg);
  note_output_write(dst, mask);
  uint32_t codes[4];
  for (uint32_t c = 0; c < 4; c++) {
    if (mask & (1u << c))
      dst[c] = float_of(value[c]);
    codes[c] = value[c] ? COND_GT : COND_EQ;
  }
  if (insn.CondUpdate)
    update_codes(mask, codes);
}

// The forms of prog_opcodes.def: each fetches its sources as the form
// takes them, calls the opcode's compute_ function and stores.
template <auto F>
inline void interpreter::channel(const prog_insn &insn) {
  // The number of sources comes from the compute function's own parameter count, so the function's
  // signature decides how many operands are fetched. All are read before the store, so the
  // destination may overlap them.
  constexpr uint32_t N = prog_ops::arity_of<F>;
  float s[N][4], r[4];
  for (uint32_t i = 0; i < N; i++)
    exec_fetch_vector_operand(insn.SrcReg[i], s[i]);
  for (uint32_t c = 0; c < 4; c++) {
    if constexpr (N == 1)
      r[c] = F(s[0][c]);
    else if constexpr (N == 2)
      r[c] = F(s[0][c], s[1][c]);
    else
      r[c] = F(s[0][c], s[1][c], s[2][c]);
  }
  exec_store_vector(insn, r);
}

template <auto F>
inline void interpreter::scalar(const prog_insn &insn) {
  // Works on one component of each source and writes the single result to all four components; the
  // write mask then picks which of them are kept.
  constexpr uint32_t N = prog_ops::arity_of<F>;
  const float x = exec_fetch_scalar_operand(insn.SrcReg[0]);
  if constexpr (N == 1)
    store_replicated(insn, F(x));
  else
    store_replicated(insn, F(x, exec_fetch_scalar_operand(insn.SrcReg[1])));
}

template <auto F>
inline void interpreter::reduce(const prog_insn &insn) {
  constexpr uint32_t N = prog_ops::arity_of<F>;
  float s[N][4];
  for (uint32_t i = 0; i < N; i++)
    exec_fetch_vector_operand(insn.SrcReg[i], s[i]);
  if constexpr (N == 1)
    store_replicated(insn, F(s[0]));
  else if constexpr (N == 2)
    store_replicated(insn, F(s[0], s[1]));
  else
    store_replicated(insn, F(s[0], s[1], s[2]));
}

template <auto F>
inline void interpreter::vector(const prog_insn &insn) {
  // Two of the parameters are the result pointer and the mask, so four parameters mean two
  // sources. The function is asked for all four components, and the instruction's own mask is
  // applied later in exec_store_vector.
  constexpr uint32_t N = prog_ops::arity_of<F> - 2;
  // An array may not have zero rows, so a function without sources still gets one, which stays
  // unread.
  float s[N ? N : 1][4], r[4];
  for (uint32_t i = 0; i < N; i++)
    exec_fetch_vector_operand(insn.SrcReg[i], s[i]);
  if constexpr (N == 0)
    F(r, WRITEMASK_XYZW);
  else if constexpr (N == 1)
    F(s[0], r, WRITEMASK_XYZW);
  else if constexpr (N == 2)
    F(s[0], s[1], r, WRITEMASK_XYZW);
  else
    F(s[0], s[1], s[2], r, WRITEMASK_XYZW);
  exec_store_vector(insn, r);
}

template <auto F>
inline void interpreter::expand(const prog_insn &insn) {
  float r[4];
  F(exec_fetch_scalar_operand(insn.SrcReg[0]), r);
  exec_store_vector(insn, r);
}

// Both sources are fetched whatever the opcode reads.
template <auto F>
inline void interpreter::bits(const prog_insn &insn) {
  uint32_t u0[4], u1[4], r[4];
  exec_fetch_plain_vector(insn.SrcReg[0], u0);
  exec_fetch_plain_vector(insn.SrcReg[1], u1);
  for (uint32_t c = 0; c < 4; c++)
    r[c] = F(u0[c], u1[c]);
  exec_store_bits(insn, r);
}

template <auto F>
inline void interpreter::pack(const prog_insn &insn) {
  float a[4];
  exec_fetch_vector_operand(insn.SrcReg[0], a);
  // The packed word travels as bits from here to the register. Passing it through the float store
  // would let saturation alter it.
  store_replicated_bits(insn, F(a));
}

template <auto F>
inline void interpreter::unpack(const prog_insn &insn) {
  // The word is taken raw because it is a packed pattern, not a number: an absolute value or
  // negation would flip its top bit. F then extracts field c for component c.
  const uint32_t v = fetch_raw_scalar(insn.SrcReg[0]);
  float r[4];
  for (uint32_t c = 0; c < 4; c++)
    r[c] = F(v, c);
  exec_store_vector(insn, r);
}

// SWZ takes each selector and negation as they are, and no absolute value.
template <auto F>
inline void interpreter::swizzle(const prog_insn &insn) {
  const prog_src_register &src = insn.SrcReg[0];
  const float *reg = get_src_register_pointer(src);
  float r[4];
  for (uint32_t c = 0; c < 4; c++) {
    r[c] = component(reg, src.Swizzle, c);
    // Here the mask is read per component: 0b0010 negates y alone. That is why SWZ does not go
    // through exec_fetch_vector_operand, which would negate all four.
    if (src.NegateMask & (1u << c))
      r[c] = -r[c];
    r[c] = F(r[c]);
  }
  exec_store_vector(insn, r);
}

// Runs one instruction on the machine m_ points at. Jumps set pc one short of the target because
// run adds one after each step; for target 0 the unsigned value wraps to its maximum and the
// increment brings it back to 0.
[[gnu::flatten]] interpreter::outcome interpreter::step(const prog_insn &insn, uint32_t &pc) {
  float a[4], r[4];
  // A target outside the program ends the run at the loop test.
  auto jump_to = [&](int64_t target) { pc = uint32_t(target - 1); };

  switch (insn.Opcode) {
// Including the table with this definition makes one case per opcode, its form choosing the
// template that fetches, computes and stores. A new opcode with an existing form needs no code in
// this switch.
#define VORN_OPCODE(name, mnemonic, srcs, dsts, reads, kind, form, batched) VORN_STEP_##form(name)
// Opcodes of form none get no generated case; they need one written by hand below, or they reach
// the default and end the run.
#define VORN_STEP_none(name)
// The body is variadic because commas inside template argument lists, as in the vector form, would
// otherwise split it into several macro arguments.
#define VORN_CASE(name, ...) \
  case OPCODE_##name:        \
    __VA_ARGS__;             \
    break;
#define VORN_STEP_channel(name) VORN_CASE(name, channel<prog_ops::compute_##name>(insn))
#define VORN_STEP_scalar(name) VORN_CASE(name, scalar<prog_ops::compute_##name>(insn))
#define VORN_STEP_reduce(name) VORN_CASE(name, reduce<prog_ops::compute_##name<const float *>>(insn))
#define VORN_STEP_vector(name) VORN_CASE(name, vector<prog_ops::compute_##name<const float *, float *>>(insn))
#define VORN_STEP_expand(name) VORN_CASE(name, expand<prog_ops::compute_##name>(insn))
#define VORN_STEP_bits(name) VORN_CASE(name, bits<prog_ops::compute_##name>(insn))
#define VORN_STEP_pack(name) VORN_CASE(name, pack<prog_ops::compute_##name>(insn))
#define VORN_STEP_unpack(name) VORN_CASE(name, unpack<prog_ops::compute_##name>(insn))
#define VORN_STEP_swizzle(name) VORN_CASE(name, swizzle<prog_ops::compute_##name>(insn))
#define VORN_STEP_address(name) \
  VORN_CASE(name, m_->address_regs[0][0] = prog_ops::compute_##name(exec_fetch_scalar_operand(insn.SrcReg[0])))
#define VORN_STEP_kill(name)                      \
  case OPCODE_##name:                             \
    exec_fetch_vector_operand(insn.SrcReg[0], a); \
    if (prog_ops::compute_##name(a))              \
      return outcome::killed;                     \
    break;
#include "program/prog_opcodes.def"
#undef VORN_STEP_kill
#undef VORN_STEP_address
#undef VORN_STEP_swizzle
#undef VORN_STEP_unpack
#undef VORN_STEP_pack
#undef VORN_STEP_bits
#undef VORN_STEP_expand
#undef VORN_STEP_vector
#undef VORN_STEP_reduce
#undef VORN_STEP_scalar
#undef VORN_STEP_channel
#undef VORN_STEP_none
#undef VORN_CASE
#undef VORN_OPCODE
  // Markers only: the instructions that jump carry their targets themselves, so passing one of
  // these does nothing.
  case OPCODE_NOP:
  case OPCODE_BGNLOOP:
  case OPCODE_BGNSUB:
  case OPCODE_ENDIF:
  case OPCODE_ENDSUB: break;
  case OPCODE_DDX:
  case OPCODE_DDY:
    exec_fetch_derivative_operand(insn.SrcReg[0], insn.Opcode == OPCODE_DDY, r);
    exec_store_vector(insn, r);
    break;
  case OPCODE_KIL_NV:
    if (exec_instruction_condition_passes(insn.DstReg))
      return outcome::killed;
    break;
  case OPCODE_BRA:
  case OPCODE_CONT:
    if (exec_instruction_condition_passes(insn.DstReg))
      jump_to(insn.BranchTarget);
    break;
  // The target is the loop's closing instruction, and the run goes on after it. With BranchTarget
  // 20, pc is set to 20 and run's increment makes it 21; landing on 20 itself would start the loop
  // again.
  case OPCODE_BRK:
    if (exec_instruction_condition_passes(insn.DstReg))
      jump_to(int64_t(insn.BranchTarget) + 1);
    break;
  case OPCODE_ENDLOOP: jump_to(insn.BranchTarget); break;
  case OPCODE_IF: {
    assert(insn.BranchTarget >= 0);
    // An IF without a source tests the condition codes; with one it tests the scalar against zero,
    // so a NaN counts as true. When the test fails, the run goes on just after the target, which
    // skips the ELSE itself.
    const bool test = insn.SrcReg[0].File == PROGRAM_UNDEFINED ? exec_instruction_condition_passes(insn.DstReg)
                                                               : exec_fetch_scalar_operand(insn.SrcReg[0]) != 0.0f;
    if (!test)
      jump_to(int64_t(insn.BranchTarget) + 1);
    break;
  }
  // Reached by running off the end of a taken IF branch, so it jumps past its target
  // unconditionally. A failed IF lands behind this instruction and enters the other branch.
  case OPCODE_ELSE:
    assert(insn.BranchTarget >= 0);
    jump_to(int64_t(insn.BranchTarget) + 1);
    break;
  case OPCODE_CAL:
    if (exec_instruction_condition_passes(insn.DstReg)) {
      // A call with the stack full ends the run as finished, not killed, so recursion cannot write
      // past call_stack.
      if (m_->call_depth >= PROG_EXEC_CALL_DEPTH)
        return outcome::done;
      // The address saved is that of the instruction after the call, and RET hands it to jump_to
      // unchanged.
      m_->call_stack[m_->call_depth++] = pc + 1;
      jump_to(insn.BranchTarget);
    }
    break;
  case OPCODE_RET:
    if (exec_instruction_condition_passes(insn.DstReg)) {
      // A return outside any call ends the program. The caller has to zero call_depth before each
      // run for this to hold.
      if (m_->call_depth == 0)
        return outcome::done;
      jump_to(int32_t(m_->call_stack[--m_->call_depth]));
    }
    break;
  case OPCODE_END: return outcome::done;
  case OPCODE_PRINT: {
    // Program debugging output goes to stderr, never the application's stderr.
    const char *text = insn.Data ? insn.Data : "";
    if (insn.SrcReg[0].File == PROGRAM_UNDEFINED) {
      fprintf(stderr, "%s\n", text);
    } else {
      exec_fetch_vector_operand(insn.SrcReg[0], a);
      fprintf(stderr, "%s%g, %g, %g, %g\n", text, double(a[0]), double(a[1]), double(a[2]), double(a[3]));
    }
    break;
  }
  case OPCODE_TEX:
  case OPCODE_TXB:
  case OPCODE_TXP:
  case OPCODE_TXP_NV:
  case OPCODE_TXL:
  case OPCODE_TXD:
    exec_fetch_texel(insn, r);
    exec_store_vector(insn, r);
    break;
  default:
    _vorn_report_internal_problem(ctx_, "Bad opcode %d in _vorn_execute_program", int(insn.Opcode));
    return outcome::done;
  }

  return outcome::next;
}

// The derivatives are the differences to the neighbours' values, the same
// for the element and both neighbours, as one quad of pixels shares them.
// Lookups whose neighbour results nothing reads (lanes_keep false) are
// made for the element alone.
interpreter::outcome interpreter::step_with_neighbours(const prog_insn &insn, bool lanes_keep) {
  prog_exec_machine *own = m_;
  prog_exec_machine *const lanes[3] = {own, neighbours_->lanes[0], neighbours_->lanes[1]};
  float values[3][4], results[3][4];
  // All three values are fetched before anything is stored, since the destination may be the very
  // register being differentiated.
  for (int l = 0; l < 3; l++) {
    m_ = lanes[l];
    exec_fetch_vector_operand(insn.SrcReg[0], values[l]);
  }
  if (insn.Opcode == OPCODE_DDX || insn.Opcode == OPCODE_DDY) {
    // Lane 1 is the fragment to the right and lane 2 the one above. With x values 0.25 here and
    // 0.5 to the right, DDX gives 0.25 to all three.
    const int other = insn.Opcode == OPCODE_DDX ? 1 : 2;
    for (int c = 0; c < 4; c++)
      results[0][c] = values[other][c] - values[0][c];
    memcpy(results[1], results[0], sizeof(results[0]));
    memcpy(results[2], results[0], sizeof(results[0]));
  } else {
    // Of the coordinates as the sampler takes them (projected).
    float biases[3], ddx[4] = {}, ddy[4] = {};
    // texel_coord adjusts the coordinates in place and returns the bias, so it must run on all
    // three lanes before the differences are taken. The neighbours' coordinates are needed even
    // when only the element's lookup is made.
    for (int l = 0; l < 3; l++)
      biases[l] = prog_ops::texel_coord(insn, values[l]);
    for (int c = 0; c < 3; c++) {
      ddx[c] = values[1][c] - values[0][c];
      ddy[c] = values[2][c] - values[0][c];
    }
    const unsigned unit = prog_ops::texel_path_of(own, insn).unit;
    static constexpr float kNoTexture[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int l = 0; l < (lanes_keep ? 3 : 1); l++) {
      memcpy(results[l], kNoTexture, sizeof(kNoTexture));
      if (own->fetch_texel_derivs)
        own->fetch_texel_derivs(ctx_, values[l], ddx, ddy, biases[l], unit, results[l]);
      else if (own->fetch_texel_lod)
        own->fetch_texel_lod(ctx_, values[l], biases[l], unit, results[l]);
    }
  }
  // Counts down so that the element is stored last and m_ is left on its own machine, as run
  // expects.
  for (int l = lanes_keep ? 2 : 0; l >= 0; l--) {
    m_ = lanes[l];
    exec_store_vector(insn, results[l]);
  }
  return outcome::next;
}

bool interpreter::run() {
  prog_exec_machine *own = m_;
  // Read once, so the limit stays the same for the whole run. For a draw already past its runaway
  // allowance whose longest finished run took 3000 instructions, it is 6000.
  const uint32_t budget = own->guard.budget();
  uint32_t executed = 0;
  outcome result = outcome::done;
  for (uint32_t pc = 0; pc < prog_->NumInstructions; pc++) {
    const prog_insn &insn = prog_->Instructions[pc];
    // The neighbours compute as the element does and follow its flow.
    const uint8_t lanes_step = !neighbours_         ? 0
                               : neighbours_->steps ? neighbours_->steps[pc]
                                                    : uint8_t(!steers(insn.Opcode));
    if (neighbours_ && takes_derivatives(insn.Opcode)) {
      result = step_with_neighbours(insn, lanes_step != 0);
    } else {
      // The neighbours step on a copy of pc and their outcome is dropped, so only the element's
      // own step below decides where the run goes and whether it ends.
      if (lanes_step == 1)
        for (prog_exec_machine *lane : neighbours_->lanes) {
          m_ = lane;
          uint32_t lane_pc = pc;
          step(insn, lane_pc);
        }
      m_ = own;
      result = step(insn, pc);
      // Copies after the element has computed. The write mask alone tells which components
      // changed, because steps is set to 2 only for writes without a condition or relative
      // address.
      if (lanes_step == 2 && insn.DstReg.Index < PROG_EXEC_TEMPORARIES)
        for (prog_exec_machine *lane : neighbours_->lanes)
          for (uint32_t c = 0; c < 4; c++)
            if (insn.DstReg.WriteMask & (1u << c))
              lane->temporaries[insn.DstReg.Index][c] = own->temporaries[insn.DstReg.Index][c];
    }
    if (result != outcome::next)
      break;
    // Falling off the end of the program counts as finishing, so the result is put back to done
    // before the loop test. An empty program also survives.
    result = outcome::done;
    // Only instructions that lead on to another are counted. The run is cut once the count passes
    // the budget, and returns before finished_most is raised, so a runaway cannot lengthen the
    // budget of later runs.
    if (++executed > budget) {
      cut(executed);
      return false;
    }
  }
  own->guard.finished_most = std::max(own->guard.finished_most, executed);
  return result == outcome::done;
}

// A run the guard stopped: the outputs it did not write get defined values.
void interpreter::cut(uint32_t executed) {
  // This total is what moves the draw to the shorter budget, so it has to be added on every cut,
  // not just on the one that is reported.
  m_->guard.runaway_work += executed;
  for (uint32_t o = 0; o < PROG_EXEC_OUTPUTS; o++)
    for (uint32_t c = 0; c < 4; c++)
      if (!(outputs_written_[c] & (uint64_t(1) << o)))
        m_->outputs[o][c] = c == 3 ? 1.0f : 0.0f;
  if (!loop_reported.exchange(true, std::memory_order_relaxed))
    _vorn_report_internal_problem(ctx_, "Infinite loop detected in fragment program");
}

}  // namespace

bool _vorn_execute_program(gl_context *ctx, const gl_program *program, prog_exec_machine *machine) {
  // Must come before the interpreter is built, which reads the program from the machine. Without a
  // context env_params is null and environment parameters read as zeros. Inputs, codes, call depth
  // and guard are left as the caller set them.
  machine->program = program;
  machine->env_params = !ctx                                       ? nullptr
                        : program->Target == GL_VERTEX_PROGRAM_ARB ? ctx->VertexProgram.Parameters
                                                                   : ctx->FragmentProgram.Parameters;
  return interpreter(ctx, machine).run();
}

// Looks at source 0 alone, the one that is differentiated. Inputs 1 to 29 without relative
// addressing can use the caller's derivatives; a single lookup or DDX of anything else makes the
// whole program need neighbours.
bool _vorn_program_takes_neighbour_derivatives(const gl_program *program) {
  for (uint32_t pc = 0; pc < program->NumInstructions; pc++) {
    const prog_insn &insn = program->Instructions[pc];
    const prog_src_register &src = insn.SrcReg[0];
    // The window position has no derivatives of its own.
    if (takes_derivatives(insn.Opcode) &&
        (src.File != PROGRAM_INPUT || src.RelAddr || src.Index <= 0 || src.Index >= int32_t(PROG_EXEC_FRAG_INPUTS)))
      return true;
  }
  return false;
}

namespace {

// Whether a source reads the same value for the element and its
// neighbours: a parameter, or a temporary every write of which does.
bool same_for_neighbours(const prog_src_register &src, const std::vector<uint8_t> &varying) {
  // The address register may differ between the three machines, so a relative read could reach
  // different registers even in a parameter file.
  if (src.RelAddr)
    return false;
  switch (src.File) {
  case PROGRAM_TEMPORARY:
    return src.Index >= 0 && uint32_t(src.Index) < PROG_EXEC_TEMPORARIES && !varying[size_t(src.Index)];
  case PROGRAM_LOCAL:
  case PROGRAM_ENV:
  case PROGRAM_STATE_VAR:
  case PROGRAM_NAMED:
  case PROGRAM_CONST:
  case PROGRAM_UNIFORM: return true;
  default: return false;
  }
}

// Lookups and derivatives: what the neighbours compute each for itself.
bool looks_up(uint32_t opcode) { return takes_derivatives(opcode) || opcode == OPCODE_TXL || opcode == OPCODE_TXD; }

// Whether an instruction writes its destination register.
bool writes_register(const prog_insn &insn) {
  // The range test comes first so that the destination count is not asked for an opcode outside
  // the table. ARL is left out because it writes the address register.
  return insn.Opcode < MAX_OPCODE && insn.Opcode != OPCODE_ARL && !steers(insn.Opcode) &&
         _vorn_opcode_dest_count(prog_opcode(insn.Opcode)) != 0;
}

// An unconditional write of a temporary from sources the same for the
// element and its neighbours gives them the same result: the neighbours
// copy the element's (steps entry 2) rather than compute it. Registers
// start alike in all three and stay so while every write of them is such
// a write.
void mark_same_for_neighbours(const prog_insn *insns, uint32_t count, uint8_t *steps) {
  // Starts with every temporary presumed alike and only ever adds doubts, so the passes below must
  // end: each one that repeats has marked at least one more register.
  std::vector<uint8_t> varying(PROG_EXEC_TEMPORARIES);
  auto alike = [&](const prog_insn &insn) {
    const prog_dest_register &dst = insn.DstReg;
    if (!writes_register(insn) || dst.File != PROGRAM_TEMPORARY || dst.RelAddr || dst.CondMask != COND_TR ||
        insn.CondUpdate || looks_up(insn.Opcode))
      return false;
    const uint32_t sources = prog_ops::sources_fetched(insn.Opcode);
    for (uint32_t i = 0; i < sources && i < 3; i++)
      if (!same_for_neighbours(insn.SrcReg[i], varying))
        return false;
    return true;
  };
  // One pass is not enough when a loop carries a value backwards. If an ADD into temporary 1 reads
  // temporary 0, and a later TEX writes temporary 0, the first pass marks 0, the second marks 1
  // and the third finds nothing new.
  for (bool grew = true; grew;) {
    grew = false;
    for (uint32_t pc = 0; pc < count; pc++) {
      const prog_dest_register &dst = insns[pc].DstReg;
      if (writes_register(insns[pc]) && dst.File == PROGRAM_TEMPORARY && dst.Index < PROG_EXEC_TEMPORARIES &&
          !varying[dst.Index] && !alike(insns[pc])) {
        varying[dst.Index] = 1;
        grew = true;
      }
    }
  }
  // Done only when varying is final, since an instruction that looked alike in an early pass may
  // not be. Entries of 0 stay 0: no derivative needs those results, so there is nothing to copy.
  for (uint32_t pc = 0; pc < count; pc++)
    if (steps[pc] == 1 && alike(insns[pc]))
      steps[pc] = 2;
}

}  // namespace

bool _vorn_program_neighbour_steps(const gl_program *program, uint8_t *steps) {
  const uint32_t count = program->NumInstructions;
  const prog_insn *insns = program->Instructions;
  // The fallback when the registers read cannot be told apart: the neighbours run every
  // instruction that computes. It returns false so that callers below can return its result
  // directly.
  auto all = [&] {
    for (uint32_t pc = 0; pc < count; pc++)
      steps[pc] = !steers(insns[pc].Opcode);
    return false;
  };
  memset(steps, 0, count);
  // Registers whose neighbour values are read, by file; the address
  // register and the condition codes as two more.
  std::vector<uint8_t> temps(PROG_EXEC_TEMPORARIES), outputs(PROG_EXEC_OUTPUTS);
  bool address = false, codes = false;
  // Notes what a source needs from the neighbours. It returns false for a relative read of
  // temporaries or outputs, which could reach any of them; a relative read of another file only
  // needs the address register.
  auto reads_register = [&](const prog_src_register &src) -> bool {
    if (src.RelAddr) {
      address = true;
      if (src.File == PROGRAM_TEMPORARY || src.File == PROGRAM_OUTPUT)
        return false;
    }
    if (src.Index >= 0 && src.File == PROGRAM_TEMPORARY && uint32_t(src.Index) < PROG_EXEC_TEMPORARIES)
      temps[size_t(src.Index)] = 1;
    else if (src.Index >= 0 && src.File == PROGRAM_OUTPUT && uint32_t(src.Index) < PROG_EXEC_OUTPUTS)
      outputs[size_t(src.Index)] = 1;
    return true;
  };
  // The search starts from the sources of derivatives. The derivative instructions are not marked
  // here themselves, so a lookup whose result feeds no other derivative is made for the element
  // alone.
  for (uint32_t pc = 0; pc < count; pc++) {
    const prog_dest_register &dst = insns[pc].DstReg;
    if (dst.RelAddr && (dst.File == PROGRAM_TEMPORARY || dst.File == PROGRAM_OUTPUT))
      return all();
    if (takes_derivatives(insns[pc].Opcode) && !reads_register(insns[pc].SrcReg[0]))
      return all();
  }
  // Works back from the needed registers to the instructions that write them, then to those
  // instructions' sources, until a pass adds nothing. Program order is ignored, which may mark too
  // much but covers values carried round a loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (uint32_t pc = 0; pc < count; pc++) {
      const prog_insn &insn = insns[pc];
      if (steps[pc] || steers(insn.Opcode))
        continue;
      const prog_dest_register &dst = insn.DstReg;
      const bool needed = (dst.File == PROGRAM_TEMPORARY && dst.Index < PROG_EXEC_TEMPORARIES && temps[dst.Index]) ||
                          (dst.File == PROGRAM_OUTPUT && dst.Index < PROG_EXEC_OUTPUTS && outputs[dst.Index]) ||
                          (insn.Opcode == OPCODE_ARL && address) || (insn.CondUpdate && codes);
      if (!needed)
        continue;
      steps[pc] = 1;
      grew = true;
      // A conditional write gives the right neighbour value only if the neighbour's codes are
      // right, so from now on the instructions that update codes are needed too.
      if (dst.CondMask != COND_TR)
        codes = true;
      // Looks at every source slot whether or not the opcode reads it; a leftover slot can only
      // cause extra marking.
      for (const prog_src_register &src : insn.SrcReg)
        if (!reads_register(src))
          return all();
    }
  }
  mark_same_for_neighbours(insns, count, steps);
  return true;
}

bool _vorn_execute_program_with_neighbours(gl_context *ctx, const gl_program *program, prog_exec_machine *machine,
                                           const prog_exec_neighbours &neighbours) {
  machine->program = program;
  machine->env_params = ctx ? ctx->FragmentProgram.Parameters : nullptr;
  // The neighbours need the program and parameters as well, because fetches go through whichever
  // machine m_ points at. Their inputs and registers are the caller's to set up.
  for (prog_exec_machine *lane : neighbours.lanes) {
    lane->program = program;
    lane->env_params = machine->env_params;
  }
  return interpreter(ctx, machine, &neighbours).run();
}
