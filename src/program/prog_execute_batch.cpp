// The batch interpreter. prepare turns the program into steps whose
// operands are rows of the register file: one row per register component,
// one float per lane, so every instruction is a few loops of
// PROG_BATCH_LANES floats. Constants are spread into rows of their own
// once per prepare; swizzles only pick rows. The per-element interpreter's
// order of operations is kept everywhere, so every result has its bits.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "main/mtypes.h"
#include "program/prog_execute.h"
#include "program/prog_execute_ops.h"
#include "program/prog_opcode_compute.h"
#include "program/prog_parameter.h"
#include "program/program.h"

namespace {

constexpr uint32_t L = PROG_BATCH_LANES;
// Six rows of slots are reserved, so 154 are left for registers and constants. Each constant
// operand takes a slot of its own, even when the same constant is read twice, and running out
// makes prepare fail.
constexpr uint32_t kSlots = 160;  // register rows of four components
constexpr uint32_t kSteps = 512;
constexpr uint32_t kZeroSlot = 0, kOneSlot = 1, kScratchSlot = 2;  // scratch: 3 operands, the result
// Slots 2 to 5 are scratch: one per operand and a last one for the result. Slots below this number
// outlive a prepare and are never handed out by new_slot.
constexpr uint32_t kFirstFreeSlot = 6;
constexpr int16_t kNone = -1;

using row_t = float[L];

// One source with its swizzle already resolved: rows[c] is the row that component c reads.
// Absolute value is applied before negation, so -2 with both set reads as -2.
struct operand {
  const float *rows[4];
  uint8_t negate;  // per component
  bool abs;
};

// An instruction ready to run. dst points into the machine's rows, or is null for a discarded
// result, in which case mask is 0 and nothing is stored. insn is borrowed from the program, which
// must stay in place while the step is used.
struct step {
  const prog_insn *insn;
  uint16_t opcode;
  bool saturate;
  uint8_t mask;  // components written
  float *dst[4];
  operand src[3];
};

// The slot each register was given, or kNone while the program has not touched it.
struct slot_map {
  int16_t temporaries[PROG_EXEC_TEMPORARIES];
  int16_t outputs[PROG_EXEC_OUTPUTS];
  int16_t inputs[PROG_EXEC_VERT_INPUTS];
};

}  // namespace

// The steps hold raw pointers into regs of the same object, so a machine must not be copied or
// moved once prepared.
struct prog_batch_machine {
  alignas(64) float regs[kSlots][4][L];
  step steps[kSteps];
  uint32_t step_count;
  uint32_t slot_count;
  slot_map map;
  // Input slots are marked fully written, because a run loads them before the first step.
  uint8_t written[kSlots];  // components the program writes, by slot
  // Components whose value comes from what an earlier element left (a read
  // before the program writes): only the per-element run has those values.
  uint8_t stale[kSlots];
  // Borrowed from the last prepare. It is const here, but a run writes temporaries and outputs
  // back through it.
  const prog_exec_machine *scalar;
  const gl_program *program;
  // What each slot holds, so that a run leaves the scalar machine's
  // registers as the per-element run would.
  uint8_t slot_file[kSlots];
  // The register number within slot_file. It has no meaning for the slots of constants, which are
  // filed under PROGRAM_UNDEFINED.
  uint16_t slot_index[kSlots];
};

prog_batch_machine *_vorn_batch_machine_create() {
  // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up: 100
  // bytes would become 163 / 64 * 64 = 128.
  void *p = std::aligned_alloc(64, (sizeof(prog_batch_machine) + 63) / 64 * 64);
  if (!p)
    return nullptr;
  // Default initialisation leaves the arrays unset, so everything that the first prepare or an
  // early run reads is set below.
  auto *b = new (p) prog_batch_machine;
  memset(b->regs, 0, sizeof(b->regs));
  for (uint32_t l = 0; l < L; l++)
    for (uint32_t c = 0; c < 4; c++)
      b->regs[kOneSlot][c][l] = 1.0f;
  // No program means nothing is prepared: a run returns at once and the queries answer null or
  // false.
  b->program = nullptr;
  // With the count at the first free slot, the first prepare finds no old slots to forget.
  b->slot_count = kFirstFreeSlot;
  std::fill(std::begin(b->map.temporaries), std::end(b->map.temporaries), kNone);
  std::fill(std::begin(b->map.outputs), std::end(b->map.outputs), kNone);
  std::fill(std::begin(b->map.inputs), std::end(b->map.inputs), kNone);
  return b;
}

// Placement new needs an explicit destructor call, and the memory goes back through free because
// it came from aligned_alloc. Null is accepted.
void _vorn_batch_machine_destroy(prog_batch_machine *b) {
  if (b) {
    b->~prog_batch_machine();
    std::free(b);
  }
}

namespace {

// Translates one program in a single forward pass. For each instruction it resolves the sources,
// then the destination, and keeps written and stale up to date, so each read is judged against the
// writes before it. A false return anywhere means the program cannot be batched.
class preparer {
 public:
  preparer(gl_context *ctx, const gl_program *prog, const prog_exec_machine *m, prog_batch_machine *b)
      : ctx_(ctx), prog_(prog), m_(m), b_(b) {}
  bool run();

 private:
  // Returns -1 when the rows are used up. The PROGRAM_UNDEFINED mark stays on constant slots, so
  // they are neither looked up in the map nor copied back to the scalar machine; slot_of replaces
  // it for registers.
  int32_t new_slot() {
    if (b_->slot_count >= kSlots)
      return -1;
    b_->slot_file[b_->slot_count] = PROGRAM_UNDEFINED;
    return int32_t(b_->slot_count++);
  }
  int32_t slot_of(int16_t *entry, uint8_t file, int64_t index);
  const float *constant_register(const prog_src_register &src, bool *ok) const;
  bool resolve_source(const prog_insn &insn, uint32_t i, uint32_t mask, operand *op, uint32_t *stale);
  bool resolve_dest(const prog_insn &insn, step *st);

  gl_context *ctx_;
  const gl_program *prog_;
  const prog_exec_machine *m_;
  prog_batch_machine *b_;
};

// Gives a register its slot at first use and the same slot from then on, through the map entry
// passed in. The flags are cleared only for a new slot, so later uses keep what earlier
// instructions recorded. On failure the entry stays kNone.
int32_t preparer::slot_of(int16_t *entry, uint8_t file, int64_t index) {
  if (*entry == kNone) {
    const int32_t s = new_slot();
    if (s < 0)
      return -1;
    *entry = int16_t(s);
    b_->slot_file[s] = file;
    b_->slot_index[s] = uint16_t(index);
    b_->written[s] = 0;
    b_->stale[s] = 0;
  }
  return *entry;
}

const float kZero4[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// The register a constant source reads, as the per-element interpreter
// finds it; null when the source is not a constant.
const float *preparer::constant_register(const prog_src_register &src, bool *ok) const {
  // Widened to 64 bits so that a negative index stays negative in the comparison with the limit,
  // whatever the type of that limit.
  const int64_t index = src.Index;
  // A missing array or an index outside it reads as four zeros instead of failing: with a limit of
  // 96, both -1 and 96 give kZero4.
  auto pick = [&](const float(*regs)[4], int64_t limit) -> const float * {
    return regs && index >= 0 && index < limit ? regs[index] : kZero4;
  };
  *ok = true;
  switch (src.File) {
  case PROGRAM_LOCAL: return pick(prog_->LocalParams, MAX_PROGRAM_LOCAL_PARAMS);
  // Without a context there are no environment parameters, and pick turns the null array into
  // zeros.
  case PROGRAM_ENV: {
    const float(*env)[4] = !ctx_                                    ? nullptr
                           : prog_->Target == GL_VERTEX_PROGRAM_ARB ? ctx_->VertexProgram.Parameters
                                                                    : ctx_->FragmentProgram.Parameters;
    return pick(env, PROG_EXEC_ENV_PARAMS);
  }
  // These files all index the program's one parameter list.
  case PROGRAM_STATE_VAR:
  case PROGRAM_NAMED:
  case PROGRAM_CONST:
  case PROGRAM_UNIFORM:
    if (!prog_->Parameters)
      return kZero4;
    return pick(prog_->Parameters->ParameterValues, prog_->Parameters->NumParameters);
  default: *ok = false; return nullptr;
  }
}

// Selectors 0 to 3 pick a component of the register, SWIZZLE_ONE gives 1, and the rest give 0.
float component(const float *reg, uint32_t swizzle, uint32_t c) {
  const uint32_t s = GET_SWZ(swizzle, c);
  return s < 4 ? reg[s] : s == SWIZZLE_ONE ? 1.0f : 0.0f;
}

// Fills op with the rows that source i reads. Bits in stale are numbered by operand component,
// after the swizzle, not by register component. False means that the source cannot be batched or
// that no slot is left.
bool preparer::resolve_source(const prog_insn &insn, uint32_t i, uint32_t mask, operand *op, uint32_t *stale) {
  *stale = 0;
  const prog_src_register &src = insn.SrcReg[i];
  // A relative address is only known while the program runs, but rows are chosen here.
  if (src.RelAddr)
    return false;
  // SWZ ignores Abs and negates component by component. For other opcodes a nonzero NegateMask
  // negates all four.
  const bool swz = insn.Opcode == OPCODE_SWZ;
  op->abs = !swz && src.Abs;
  op->negate = swz ? uint8_t(src.NegateMask) : src.NegateMask ? 0xF : 0;
  bool is_constant = false;
  // The swizzle, absolute value and sign of a constant are folded into its rows, so running it
  // costs no more than a plain register. The values are those at prepare time: a parameter changed
  // later needs a new prepare.
  if (const float *reg = constant_register(src, &is_constant)) {
    const int32_t s = new_slot();
    if (s < 0)
      return false;
    for (uint32_t c = 0; c < 4; c++) {
      // The order is swizzle, absolute value, then negation, as in fetch.
      float v = component(reg, src.Swizzle, c);
      if (op->abs)
        v = std::fabs(v);
      if (op->negate & (1u << c))
        v = -v;
      float *row = b_->regs[s][c];
      std::fill(row, row + L, v);
      op->rows[c] = row;
    }
    // The modifiers are already in the rows. If they stayed set, fetch would apply them again: 3
    // negated is stored as -3 and would turn back into 3.
    op->abs = false;
    op->negate = 0;
    return true;
  }
  int32_t s = -1;
  const int64_t index = src.Index;
  const bool vertex = prog_->Target == GL_VERTEX_PROGRAM_ARB;
  switch (src.File) {
  // An index outside the file reads the zero slot, which is excluded from the stale test below.
  case PROGRAM_TEMPORARY:
    if (index >= 0 && index < PROG_EXEC_TEMPORARIES)
      s = slot_of(&b_->map.temporaries[index], PROGRAM_TEMPORARY, index);
    else
      s = kZeroSlot;
    break;
  case PROGRAM_OUTPUT:
    if (index >= 0 && index < PROG_EXEC_OUTPUTS)
      s = slot_of(&b_->map.outputs[index], PROGRAM_OUTPUT, index);
    else
      s = kZeroSlot;
    break;
  case PROGRAM_INPUT:
    if (index >= 0 && index < int64_t(vertex ? PROG_EXEC_VERT_INPUTS : PROG_EXEC_FRAG_INPUTS)) {
      // Every lane's input is loaded before the steps run, so no component of it can be left over
      // from an earlier element.
      s = slot_of(&b_->map.inputs[index], PROGRAM_INPUT, index);
      if (s >= 0)
        b_->written[s] = 0xF;
    } else {
      s = kZeroSlot;
    }
    break;
  default: return false;
  }
  if (s < 0)
    return false;
  // A temporary or output component read before the program writes it
  // holds what an earlier element left.
  // A source the opcode table does not count (RFL's second) reads as the
  // first does.
  const uint32_t need =
      _vorn_opcode_channels_read(insn.Opcode, i < _vorn_opcode_source_count(insn.Opcode) ? i : 0, mask);
  // The test uses the register component that the swizzle selects, while the result is filed under
  // the operand component. If need is only x and the swizzle puts y there, bit 1 of written and
  // stale is tested and bit 0 of the result is set.
  for (uint32_t c = 0; c < 4; c++) {
    const uint32_t sel = GET_SWZ(src.Swizzle, c);
    if ((need & (1u << c)) && sel < 4 && s != int32_t(kZeroSlot) &&
        (!(b_->written[s] & (1u << sel)) || (b_->stale[s] & (1u << sel))))
      *stale |= 1u << c;
    // The selectors for 0 and 1 point at shared rows. Row 0 of those slots serves any component,
    // since all four hold the same number.
    op->rows[c] = sel < 4 ? b_->regs[s][sel] : sel == SWIZZLE_ONE ? b_->regs[kOneSlot][0] : b_->regs[kZeroSlot][0];
  }
  return true;
}

// Settles the write mask and the destination rows. It runs after the sources are resolved, so that
// an instruction reading its own destination is judged by the state before its write.
bool preparer::resolve_dest(const prog_insn &insn, step *st) {
  const prog_dest_register &dst = insn.DstReg;
  if (dst.RelAddr)
    return false;
  uint32_t mask = dst.WriteMask;
  // The condition can be decided once for all lanes because run refuses programs that update the
  // codes. The result holds only for the codes the machine had at prepare time.
  if (dst.CondMask != COND_TR)
    for (uint32_t c = 0; c < 4; c++)
      if (!prog_ops::condition_code_matches(dst.CondMask, m_->cond_codes[GET_SWZ(dst.CondSwizzle, c) & 3]))
        mask &= ~(1u << c);
  int32_t s = -1;
  switch (dst.File) {
  case PROGRAM_TEMPORARY:
    if (dst.Index < PROG_EXEC_TEMPORARIES)
      s = slot_of(&b_->map.temporaries[dst.Index], PROGRAM_TEMPORARY, dst.Index);
    break;
  case PROGRAM_OUTPUT:
    if (dst.Index < PROG_EXEC_OUTPUTS)
      s = slot_of(&b_->map.outputs[dst.Index], PROGRAM_OUTPUT, dst.Index);
    break;
  // The slot stays -1, so the mask becomes 0 below and the result is dropped.
  case PROGRAM_WRITE_ONLY: break;
  default: return false;
  }
  // A missing slot has two causes. An index outside the file only discards the write, but an index
  // inside it means slot_of found no free slot, and the program must be refused.
  if ((dst.File == PROGRAM_TEMPORARY || dst.File == PROGRAM_OUTPUT) && s < 0 &&
      dst.Index < (dst.File == PROGRAM_TEMPORARY ? PROG_EXEC_TEMPORARIES : PROG_EXEC_OUTPUTS))
    return false;  // out of rows
  if (s < 0)
    mask = 0;  // discarded
  st->mask = uint8_t(mask);
  for (uint32_t c = 0; c < 4; c++)
    st->dst[c] = s >= 0 ? b_->regs[s][c] : nullptr;
  return true;
}

// Builds the steps and returns whether the program can be run in batches. Failure can come
// halfway, with slots and steps partly filled; the next call clears them through slot_count.
bool preparer::run() {
  // Cleared first and set only at the very end, so after a failure a run does nothing instead of
  // running half a program.
  b_->program = nullptr;
  b_->step_count = 0;
  // Only the registers the last program used have slots to forget.
  for (uint32_t s = kFirstFreeSlot; s < b_->slot_count; s++) {
    const uint32_t index = b_->slot_index[s];
    switch (b_->slot_file[s]) {
    case PROGRAM_TEMPORARY: b_->map.temporaries[index] = kNone; break;
    case PROGRAM_OUTPUT: b_->map.outputs[index] = kNone; break;
    case PROGRAM_INPUT: b_->map.inputs[index] = kNone; break;
    default: break;
    }
  }
  // Must follow the loop above, which needs the old count to find the entries to reset.
  b_->slot_count = kFirstFreeSlot;
  b_->scalar = m_;
  const uint32_t n = prog_->NumInstructions;
  // Scanned before anything else, since the masks below rely on condition codes that do not change
  // during the program. Instructions after END count too.
  for (uint32_t pc = 0; pc < n; pc++)
    if (prog_->Instructions[pc].CondUpdate)
      return false;
  for (uint32_t pc = 0; pc < n; pc++) {
    const prog_insn &insn = prog_->Instructions[pc];
    if (insn.Opcode == OPCODE_END)
      break;
    if (!prog_ops::opcode_batched(insn.Opcode) || b_->step_count >= kSteps)
      return false;
    const uint32_t sources = prog_ops::sources_fetched(insn.Opcode);
    if (insn.Opcode == OPCODE_NOP)
      continue;
    // The step is filled in place but belongs to the program only when step_count goes up at the
    // end of the loop body.
    step &st = b_->steps[b_->step_count];
    st.insn = &insn;
    st.opcode = uint16_t(insn.Opcode);
    st.saturate = insn.Saturate == 1;
    const bool kill = insn.Opcode == OPCODE_KIL;
    if (kill) {
      st.mask = 0;
      for (float *&d : st.dst)
        d = nullptr;
    } else {
      // The mask the destination gets, before any source is given rows.
      uint32_t mask = insn.DstReg.WriteMask;
      if (insn.DstReg.CondMask != COND_TR)
        for (uint32_t c = 0; c < 4; c++)
          if (!prog_ops::condition_code_matches(insn.DstReg.CondMask,
                                                m_->cond_codes[GET_SWZ(insn.DstReg.CondSwizzle, c) & 3]))
            mask &= ~(1u << c);
      st.mask = uint8_t(mask);
    }
    uint32_t stale = 0;
    for (uint32_t i = 0; i < sources; i++) {
      uint32_t operand_stale;
      // A kill has no destination, so all four components of its source count as read.
      if (!resolve_source(insn, i, kill ? 0xF : st.mask, &st.src[i], &operand_stale))
        return false;
      stale |= operand_stale;
    }
    // A lookup by an input's derivatives reads w too.
    const bool lookup = insn.Opcode == OPCODE_TEX || insn.Opcode == OPCODE_TXB || insn.Opcode == OPCODE_TXP ||
                        insn.Opcode == OPCODE_TXP_NV;
    // Input 0 gets a slot even if the program never names it, because texels takes w from its
    // fourth row. Without the slot, texels would fall back to the lookup without these
    // derivatives.
    if (lookup && prog_ops::texel_path_of(m_, insn).derivs) {
      const int32_t s = slot_of(&b_->map.inputs[0], PROGRAM_INPUT, 0);
      if (s < 0)
        return false;
      b_->written[s] = 0xF;
    }
    // Per-component results follow their own components; the others all.
    if (stale && !_vorn_opcode_is_per_channel(insn.Opcode))
      stale = 0xF;
    // Which elements are dropped would depend on values left by an earlier element, which the
    // lanes do not have.
    if (kill && stale)
      return false;
    if (!kill) {
      if (!resolve_dest(insn, &st))
        return false;
      // The slot is found again by its first row. A discarded write has mask 0 and matches none.
      for (uint32_t s = 0; s < b_->slot_count; s++)
        if (st.mask && st.dst[0] == b_->regs[s][0]) {
          b_->written[s] |= st.mask;
          // Written components take the staleness of the sources, the others keep theirs. With
          // stale 0011, mask 0001 and fresh sources, the result is 0010.
          b_->stale[s] = uint8_t((b_->stale[s] & ~st.mask) | (stale & st.mask));
        }
    }
    b_->step_count++;
  }
  for (uint32_t s = kFirstFreeSlot; s < b_->slot_count; s++) {
    if (b_->slot_file[s] != PROGRAM_OUTPUT)
      continue;
    const uint32_t o = b_->slot_index[s];
    // Stale values may pass through temporaries, but not into an output the program is declared to
    // write.
    if (b_->stale[s] && (prog_->OutputsWritten & (uint64_t(1) << o)))
      return false;
    // Components the program never writes keep the machine's value.
    for (uint32_t c = 0; c < 4; c++)
      if (!(b_->written[s] & (1u << c)))
        std::fill(b_->regs[s][c], b_->regs[s][c] + L, m_->outputs[o][c]);
  }
  // From here on the machine counts as prepared.
  b_->program = prog_;
  return true;
}

// ---- running ----

inline const float *fetch(const operand &op, uint32_t c, float *scratch) {
  // A source without modifiers is read in place, with no copy. Otherwise the changed values go to
  // scratch, so the register's own row keeps its value for later steps. The caller must give each
  // row it holds at the same time its own scratch.
  const float *r = op.rows[c];
  if (!op.abs && !(op.negate & (1u << c)))
    return r;
  const bool neg = op.negate & (1u << c);
  if (op.abs && neg)
    for (uint32_t l = 0; l < L; l++)
      scratch[l] = -std::fabs(r[l]);
  else if (op.abs)
    for (uint32_t l = 0; l < L; l++)
      scratch[l] = std::fabs(r[l]);
  else
    for (uint32_t l = 0; l < L; l++)
      scratch[l] = -r[l];
  return scratch;
}

// One lane of a source's rows, and of the result rows, as the opcode
// functions index a vector.
struct lane_source {
  const float *const *rows;
  uint32_t l;
  float operator[](uint32_t c) const { return rows[c][l]; }
};
// The rows are stored by component and then lane, so r[c] is a float in a different row for each
// c, and the four are not adjacent in memory.
struct lane_result {
  float *const *rows;
  uint32_t l;
  float &operator[](uint32_t c) const { return rows[c][l]; }
};

// Runs steps on the machine's rows. Arithmetic covers all L lanes whatever the count, while kills
// and texture lookups stop at count_, since they have effects or cost outside the rows. Results go
// to the result rows first and reach the destination through store or store_scalar.
class runner {
 public:
  runner(gl_context *ctx, prog_batch_machine *b, uint32_t count, uint8_t *kills)
      : ctx_(ctx), b_(b), count_(count), kills_(kills) {}
  void run_step(const step &st);

 private:
  // Twelve rows, four per operand: scratch(5) is row 1 of slot 3.
  float *scratch(uint32_t i) { return b_->regs[kScratchSlot + i / 4][i % 4]; }
  // The slot after the three operand slots, so results never overlap a scratch operand.
  row_t &result(uint32_t c) { return b_->regs[kScratchSlot + 3][c]; }
  void store(const step &st, uint32_t mask_of_results);
  void store_scalar(const step &st, const float *v);
  template <uint32_t N>
  void fetch_vectors(const step &st, const float *rows[][4]);
  template <auto F>
  void per_component(const step &st);
  template <auto F>
  void scalar(const step &st);
  template <auto F>
  void reduce(const step &st);
  template <auto F>
  void vector(const step &st);
  template <auto F>
  void expand(const step &st);
  template <auto F>
  void kill(const step &st);
  void texels(const step &st);

  gl_context *ctx_;
  prog_batch_machine *b_;
  uint32_t count_;
  uint8_t *kills_;
};

// Copies the finished result rows to the destination. This must wait until all components are
// computed: in MOV r0, r0.yxzw, writing x straight away would make the y component read the new x.
// Components outside the mask are skipped, and their dst may be null.
void runner::store(const step &st, uint32_t) {
  for (uint32_t c = 0; c < 4; c++) {
    if (!(st.mask & (1u << c)))
      continue;
    const float *v = result(c);
    float *d = st.dst[c];
    if (st.saturate)
      for (uint32_t l = 0; l < L; l++)
        d[l] = prog_ops::saturate(v[l]);
    else
      memcpy(d, v, sizeof(row_t));
  }
}

// One value replicated into every written component.
void runner::store_scalar(const step &st, const float *v) {
  for (uint32_t c = 0; c < 4; c++) {
    if (!(st.mask & (1u << c)))
      continue;
    float *d = st.dst[c];
    if (st.saturate)
      for (uint32_t l = 0; l < L; l++)
        d[l] = prog_ops::saturate(v[l]);
    else if (d != v)
      memcpy(d, v, sizeof(row_t));
  }
}

template <auto F>
void runner::per_component(const step &st) {
  // The number of sources is taken from the signature of F, so the choice between one, two and
  // three operands is made at compile time.
  constexpr uint32_t N = prog_ops::arity_of<F>;
  for (uint32_t c = 0; c < 4; c++) {
    if (!(st.mask & (1u << c)))
      continue;
    // One scratch row per operand is enough, as each component is finished before the next is
    // fetched. The rows are 0, 4 and 8, one in each operand's slot.
    const float *a = fetch(st.src[0], c, scratch(0));
    const float *bb = N > 1 ? fetch(st.src[1], c, scratch(4)) : a;
    const float *cc = N > 2 ? fetch(st.src[2], c, scratch(8)) : a;
    float *r = result(c);
    // The loop has a fixed length even for a short batch; the lanes past the count hold padding
    // and their results are not used.
    for (uint32_t l = 0; l < L; l++) {
      if constexpr (N == 1)
        r[l] = F(a[l]);
      else if constexpr (N == 2)
        r[l] = F(a[l], bb[l]);
      else
        r[l] = F(a[l], bb[l], cc[l]);
    }
  }
  store(st, st.mask);
}

template <auto F>
void runner::scalar(const step &st) {
  constexpr uint32_t N = prog_ops::arity_of<F>;
  if (!st.mask)
    return;
  // A scalar opcode reads component 0 after the swizzle, so a source of .w has its w row here.
  const float *a = fetch(st.src[0], 0, scratch(0));
  const float *bb = N > 1 ? fetch(st.src[1], 0, scratch(4)) : a;
  float *r = result(0);
  for (uint32_t l = 0; l < L; l++) {
    if constexpr (N == 1)
      r[l] = F(a[l]);
    else
      r[l] = F(a[l], bb[l]);
  }
  store_scalar(st, r);
}

// The rows of the first N sources, whole.
template <uint32_t N>
void runner::fetch_vectors(const step &st, const float *rows[][4]) {
  // Here all components of all operands are in use together, so each gets its own scratch row:
  // operand 2, component 3 takes scratch(11).
  for (uint32_t i = 0; i < N; i++)
    for (uint32_t c = 0; c < 4; c++)
      rows[i][c] = fetch(st.src[i], c, scratch(4 * i + c));
}

// Makes one number per lane from whole vectors and replicates it. lane_source lets F index across
// the rows as if it had an ordinary vector.
template <auto F>
void runner::reduce(const step &st) {
  constexpr uint32_t N = prog_ops::arity_of<F>;
  if (!st.mask)
    return;
  const float *rows[N][4];
  fetch_vectors<N>(st, rows);
  float *r = result(0);
  for (uint32_t l = 0; l < L; l++) {
    if constexpr (N == 1)
      r[l] = F(lane_source{rows[0], l});
    else if constexpr (N == 2)
      r[l] = F(lane_source{rows[0], l}, lane_source{rows[1], l});
    else
      r[l] = F(lane_source{rows[0], l}, lane_source{rows[1], l}, lane_source{rows[2], l});
  }
  store_scalar(st, r);
}

template <auto F>
void runner::vector(const step &st) {
  // The last two parameters of F are the result and the mask, so a function of five parameters has
  // three sources.
  constexpr uint32_t N = prog_ops::arity_of<F> - 2;
  if (!st.mask)
    return;
  // An array of length zero is not allowed, so an opcode without sources gets one unused entry.
  const float *rows[N ? N : 1][4];
  fetch_vectors<N>(st, rows);
  float *const out[4] = {result(0), result(1), result(2), result(3)};
  for (uint32_t l = 0; l < L; l++) {
    const lane_result r{out, l};
    if constexpr (N == 0)
      F(r, st.mask);
    else if constexpr (N == 1)
      F(lane_source{rows[0], l}, r, st.mask);
    else if constexpr (N == 2)
      F(lane_source{rows[0], l}, lane_source{rows[1], l}, r, st.mask);
    else
      F(lane_source{rows[0], l}, lane_source{rows[1], l}, lane_source{rows[2], l}, r, st.mask);
  }
  store(st, 0xF);
}

// The reverse of reduce: one number per lane gives four components. F writes to a small contiguous
// array, which is then spread over the result rows.
template <auto F>
void runner::expand(const step &st) {
  if (!st.mask)
    return;
  const float *s = fetch(st.src[0], 0, scratch(0));
  for (uint32_t l = 0; l < L; l++) {
    float r[4];
    F(s[l], r);
    for (uint32_t c = 0; c < 4; c++)
      result(c)[l] = r[c];
  }
  store(st, 0xF);
}

// Flags are only ever set here, so several kills in one program add up. A killed lane still goes
// through the remaining steps; the caller decides what to do with it.
template <auto F>
void runner::kill(const step &st) {
  const float *rows[1][4];
  fetch_vectors<1>(st, rows);
  if (kills_)
    for (uint32_t l = 0; l < count_; l++) {
      const float v[4] = {rows[0][0][l], rows[0][1][l], rows[0][2][l], rows[0][3][l]};
      if (F(v))
        kills_[l] = 1;
    }
}

// Texture lookups want one vector per element, so the rows are turned into vectors, looked up, and
// turned back. Only the first count_ lanes are looked up.
void runner::texels(const step &st) {
  const prog_exec_machine *m = b_->scalar;
  const prog_insn &insn = *st.insn;
  const float *rows[4];
  for (uint32_t c = 0; c < 4; c++)
    rows[c] = fetch(st.src[0], c, scratch(c));
  alignas(16) float coords[L][4], colors[L][4], biases[L];
  for (uint32_t l = 0; l < count_; l++)
    for (uint32_t c = 0; c < 4; c++)
      coords[l][c] = rows[c][l];
  const prog_ops::texel_path path = prog_ops::texel_path_of(m, insn);
  const int16_t input_slot = path.derivs ? b_->map.inputs[insn.SrcReg[0].Index] : kNone;
  const int16_t wpos_slot = path.derivs ? b_->map.inputs[0] : kNone;
  // Both slots are needed for derivatives. If either is missing, the lookup goes lane by lane
  // through prog_ops::texel.
  if (path.derivs && input_slot != kNone && wpos_slot != kNone) {
    // Without a division, and where w does not step, the derivatives are
    // the same in every lane.
    bool each = m->x_derivs[0][3] != 0.0f || m->y_derivs[0][3] != 0.0f;
    // One lane with a real division is enough to make every lane compute its own derivatives.
    for (uint32_t l = 0; l < count_; l++)
      each |= prog_ops::texel_projects(insn) && prog_ops::texel_divides(coords[l][3]);
    // These are the input's own rows, without the swizzle and modifiers that coords already has.
    const row_t *in = b_->regs[input_slot];
    const float *w = b_->regs[wpos_slot][3];
    alignas(16) float ddx[L][4], ddy[L][4];
    for (uint32_t l = 0; l < count_; l++) {
      // Lane 0 is computed in either case, and is what the other lanes copy when the derivatives
      // are shared.
      if (each || l == 0) {
        const float input[4] = {in[0][l], in[1][l], in[2][l], in[3][l]};
        prog_ops::texel_input_derivs(m, insn, coords[l], input, w[l], ddx[l], ddy[l]);
      } else {
        memcpy(ddx[l], ddx[0], sizeof(ddx[l]));
        memcpy(ddy[l], ddy[0], sizeof(ddy[l]));
      }
      biases[l] = prog_ops::texel_coord(insn, coords[l]);
    }
    // One call for the whole batch when the machine provides it, otherwise one call per lane.
    if (m->fetch_texels_derivs)
      m->fetch_texels_derivs(ctx_, count_, coords, ddx, ddy, biases, path.unit, colors);
    else
      for (uint32_t l = 0; l < count_; l++)
        m->fetch_texel_derivs(ctx_, coords[l], ddx[l], ddy[l], biases[l], path.unit, colors[l]);
  } else {
    for (uint32_t l = 0; l < count_; l++)
      prog_ops::texel(ctx_, m, insn, coords[l], colors[l]);
  }
  for (uint32_t c = 0; c < 4; c++) {
    float *r = result(c);
    for (uint32_t l = 0; l < count_; l++)
      r[l] = colors[l][c];
    // The colours past count_ were never set, so those lanes get zeros before later steps compute
    // with them.
    std::fill(r + count_, r + L, 0.0f);
  }
  store(st, st.mask);
}

// The cases are generated from the opcode table. An entry X with form scalar and batched yes
// expands to VORN_RUN_yes, then VORN_RUN_scalar(X), and ends as case OPCODE_X calling scalar with
// compute_X. Entries marked no give no case.
void runner::run_step(const step &st) {
  switch (st.opcode) {
#define VORN_OPCODE(name, mnemonic, srcs, dsts, reads, kind, form, batched) VORN_RUN_##batched(form, name)
#define VORN_RUN_no(form, name)
#define VORN_RUN_yes(form, name) VORN_RUN_##form(name)
#define VORN_RUN_none(name)
// Variadic because the call may hold a comma between template arguments, as in
// compute_X<lane_source, lane_result>, which the preprocessor would take as the end of an
// argument.
#define VORN_CASE(name, ...) \
  case OPCODE_##name:        \
    __VA_ARGS__;             \
    break;
#define VORN_RUN_channel(name) VORN_CASE(name, per_component<prog_ops::compute_##name>(st))
// A swizzle is already settled in the choice of rows, so it runs like any per-channel opcode.
#define VORN_RUN_swizzle VORN_RUN_channel
#define VORN_RUN_scalar(name) VORN_CASE(name, scalar<prog_ops::compute_##name>(st))
#define VORN_RUN_reduce(name) VORN_CASE(name, reduce<prog_ops::compute_##name<lane_source>>(st))
#define VORN_RUN_vector(name) VORN_CASE(name, vector<prog_ops::compute_##name<lane_source, lane_result>>(st))
#define VORN_RUN_expand(name) VORN_CASE(name, expand<prog_ops::compute_##name>(st))
#define VORN_RUN_kill(name) VORN_CASE(name, kill<prog_ops::compute_##name>(st))
#include "program/prog_opcodes.def"
#undef VORN_RUN_kill
#undef VORN_RUN_expand
#undef VORN_RUN_vector
#undef VORN_RUN_reduce
#undef VORN_RUN_scalar
#undef VORN_RUN_swizzle
#undef VORN_RUN_channel
#undef VORN_RUN_none
#undef VORN_CASE
#undef VORN_RUN_yes
#undef VORN_RUN_no
#undef VORN_OPCODE
  // These cases are written by hand, so the table must not also generate them, or the labels would
  // be duplicated.
  case OPCODE_TEX:
  case OPCODE_TXB:
  case OPCODE_TXP:
  case OPCODE_TXP_NV:
  case OPCODE_TXL: texels(st); break;
  default: break;
  }
}

}  // namespace

bool _vorn_batch_prepare(gl_context *ctx, const gl_program *program, const prog_exec_machine *m,
                         prog_batch_machine *b) {
  return b && program && preparer(ctx, program, m, b).run();
}

// Loads the inputs of elements first to first + count - 1 into the lanes, runs every step over
// them, and leaves the scalar machine as the last live element would. Needs a successful prepare;
// otherwise it returns without touching kills.
void _vorn_batch_run(gl_context *ctx, prog_batch_machine *b, const prog_batch_input *inputs, uint32_t first,
                     uint32_t count, const uint8_t *live, uint8_t *kills) {
  if (!b->program || count == 0)
    return;
  // A larger count is cut to one batch without notice, so the caller must advance by no more than
  // L elements per call.
  count = std::min(count, L);
  for (uint32_t i = 0; i < PROG_EXEC_VERT_INPUTS; i++) {
    const int16_t s = b->map.inputs[i];
    if (s == kNone)
      continue;
    const prog_batch_input &in = inputs[i];
    float(*rows)[L] = b->regs[s];
    // An input without an array reads as zero in all four components, w included.
    if (!in.base) {
      memset(rows, 0, sizeof(b->regs[s]));
      continue;
    }
    const uint32_t size = std::min(in.size, 4u);
    // The offset is computed in size_t so that a large first times the stride does not wrap at 32
    // bits.
    const auto *base = static_cast<const unsigned char *>(in.base) + size_t(first) * in.stride;
    // Four tightly packed floats need no defaults, so they are transposed directly.
    if (size == 4 && in.stride == 16) {
      const float(*v)[4] = reinterpret_cast<const float(*)[4]>(base);
      for (uint32_t l = 0; l < count; l++)
        for (uint32_t c = 0; c < 4; c++)
          rows[c][l] = v[l][c];
    } else {
      for (uint32_t l = 0; l < count; l++) {
        // Components the array lacks keep these defaults: a two-component (5, 7) becomes (5, 7, 0,
        // 1).
        float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        memcpy(v, base + size_t(l) * in.stride, size * sizeof(float));
        for (uint32_t c = 0; c < 4; c++)
          rows[c][l] = v[c];
      }
    }
    // The steps also compute the lanes past count, so these get zeros instead of values from an
    // earlier batch.
    for (uint32_t c = 0; c < 4; c++)
      std::fill(rows[c] + count, rows[c] + L, 0.0f);
  }
  // Must come before the steps, which only set flags and never clear them.
  if (kills)
    memset(kills, 0, count);
  runner r(ctx, b, count, kills);
  for (uint32_t i = 0; i < b->step_count; i++)
    r.run_step(b->steps[i]);

  // The machine's registers as the last kept lane's run leaves them.
  int32_t last = int32_t(count) - 1;
  // Finds the last element the caller keeps: with count 4 and live 1, 1, 0, 0 the result is lane
  // 1. Without live the last lane counts.
  if (live)
    while (last >= 0 && !live[last])
      last--;
  // With no live lane the scalar registers stay as they were.
  if (last < 0)
    return;
  auto *m = const_cast<prog_exec_machine *>(b->scalar);
  for (uint32_t s = kFirstFreeSlot; s < b->slot_count; s++) {
    const uint8_t file = b->slot_file[s];
    if (file != PROGRAM_TEMPORARY && file != PROGRAM_OUTPUT)
      continue;
    float *reg = file == PROGRAM_TEMPORARY ? m->temporaries[b->slot_index[s]] : m->outputs[b->slot_index[s]];
    // Temporary components the program never writes hold nothing meaningful in their rows and must
    // not overwrite the machine's. Output rows can be copied whole, since prepare filled the
    // unwritten components from the machine.
    const uint8_t kept = file == PROGRAM_TEMPORARY ? b->written[s] : 0xF;
    for (uint32_t c = 0; c < 4; c++)
      if (kept & (1u << c))
        reg[c] = b->regs[s][c][last];
  }
}

// Returns the row of one output component, one float per lane, or null if the program does not use
// that output. The row belongs to the machine and is overwritten by the next run or prepare; only
// the lanes within the last count belong to elements.
const float *_vorn_batch_output(const prog_batch_machine *b, uint32_t o, uint32_t c) {
  if (!b->program || o >= PROG_EXEC_OUTPUTS || c >= 4 || b->map.outputs[o] == kNone)
    return nullptr;
  return b->regs[b->map.outputs[o]][c];
}

// Tells whether the prepared program only copies this input to this output, so that its result
// equals the loaded input.
bool _vorn_batch_is_plain_move(const prog_batch_machine *b, uint32_t input, uint32_t output) {
  if (!b->program || b->step_count != 1 || input >= PROG_EXEC_VERT_INPUTS || output >= PROG_EXEC_OUTPUTS)
    return false;
  const step &st = b->steps[0];
  const int16_t in = b->map.inputs[input], out = b->map.outputs[output];
  if (st.opcode != OPCODE_MOV || st.saturate || st.mask != 0xF || in == kNone || out == kNone)
    return false;
  // Comparing row addresses also rules out swizzles, constants and other registers, since each of
  // those points to different rows.
  for (uint32_t c = 0; c < 4; c++)
    if (st.src[0].rows[c] != b->regs[in][c] || st.dst[c] != b->regs[out][c])
      return false;
  return !st.src[0].abs && !st.src[0].negate;
}

namespace {

// A source register read whole: no swizzle, negation, absolute value or
// relative address.
bool whole_source(const prog_src_register &src, uint32_t file) {
  return src.File == file && src.Swizzle == SWIZZLE_NOOP && !src.RelAddr && !src.Abs && !src.NegateMask &&
         !src.HasSecondIndex;
}

// A destination written whole, unconditionally, unsaturated, no codes set.
bool whole_dest(const prog_insn &insn, uint32_t file) {
  // Only then is the result exactly the instruction's value in all four components, whatever the
  // condition codes are.
  const prog_dest_register &dst = insn.DstReg;
  return dst.File == file && dst.WriteMask == WRITEMASK_XYZW && !dst.RelAddr && dst.CondMask == COND_TR &&
         !insn.CondUpdate && !insn.Saturate;
}

}  // namespace

// Judges the program itself, so no prepare is needed. The match is strict: MOV must be followed at
// once by END, and a NOP in between gives false.
bool _vorn_program_is_plain_move(const gl_program *program, uint32_t input, uint32_t output) {
  if (!program || program->NumInstructions < 2 || !program->Instructions)
    return false;
  const prog_insn &mov = program->Instructions[0];
  return mov.Opcode == OPCODE_MOV && program->Instructions[1].Opcode == OPCODE_END && whole_dest(mov, PROGRAM_OUTPUT) &&
         mov.DstReg.Index == output && whole_source(mov.SrcReg[0], PROGRAM_INPUT) &&
         mov.SrcReg[0].Index == int32_t(input);
}

// On success, value points into the program's parameter list and is not a copy, so it is good only
// as long as that storage stays in place. On failure value is left alone.
bool _vorn_program_is_plain_parameter(const gl_program *program, uint32_t output, const float **value) {
  if (!program || program->NumInstructions < 2 || !program->Instructions || !program->Parameters)
    return false;
  const prog_insn &mov = program->Instructions[0];
  const prog_src_register &src = mov.SrcReg[0];
  const bool parameter = src.File == PROGRAM_STATE_VAR || src.File == PROGRAM_CONST || src.File == PROGRAM_UNIFORM ||
                         src.File == PROGRAM_NAMED;
  // The negative index is ruled out before the cast to unsigned, and the whole test comes before
  // the list is indexed.
  if (mov.Opcode != OPCODE_MOV || program->Instructions[1].Opcode != OPCODE_END || !whole_dest(mov, PROGRAM_OUTPUT) ||
      mov.DstReg.Index != output || !parameter || !whole_source(src, src.File) || src.Index < 0 ||
      uint32_t(src.Index) >= program->Parameters->NumParameters)
    return false;
  *value = program->Parameters->ParameterValues[src.Index];
  return true;
}

// Accepts two shapes: a lookup written straight to the output, or a lookup into a temporary that
// one MOV copies to the output. On success, out keeps a pointer to the lookup instruction inside
// the program, so the program must outlive it.
bool _vorn_program_is_plain_texel(const gl_program *program, uint32_t output, prog_plain_texel *out) {
  if (!program || program->NumInstructions < 2 || !program->Instructions)
    return false;
  const prog_insn *insns = program->Instructions;
  const prog_insn &tex = insns[0];
  if ((tex.Opcode != OPCODE_TEX && tex.Opcode != OPCODE_TXP) || !whole_source(tex.SrcReg[0], PROGRAM_INPUT) ||
      tex.SrcReg[0].Index < 0 || uint32_t(tex.SrcReg[0].Index) >= PROG_EXEC_VERT_INPUTS)
    return false;
  // Stays -1 in the direct shape, where no temporary is written.
  int32_t temporary = -1;
  if (insns[1].Opcode == OPCODE_END) {
    if (!whole_dest(tex, PROGRAM_OUTPUT) || tex.DstReg.Index != output)
      return false;
  } else {
    const prog_insn &mov = insns[1];
    // The length is tested first, so insns[2] is read only when it exists.
    if (program->NumInstructions < 3 || insns[2].Opcode != OPCODE_END || !whole_dest(tex, PROGRAM_TEMPORARY) ||
        mov.Opcode != OPCODE_MOV || !whole_dest(mov, PROGRAM_OUTPUT) || mov.DstReg.Index != output ||
        !whole_source(mov.SrcReg[0], PROGRAM_TEMPORARY) || mov.SrcReg[0].Index != int32_t(tex.DstReg.Index))
      return false;
    temporary = int32_t(tex.DstReg.Index);
  }
  *out = {uint32_t(tex.SrcReg[0].Index), &tex, temporary};
  return true;
}
