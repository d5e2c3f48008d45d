// EU assembler throughput: a shader-sized program of ALU instructions,
// messages and flow control, assembled without allocation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_eu.h"

// A zero-filled backend context that only names the generation.
struct backend_record {
  // calloc leaves every field except gen at zero, so code that reads other fields sees zeros.
  explicit backend_record(int gen)
      : rec(static_cast<brw_context_record *>(std::calloc(1, sizeof(brw_context_record)))) {
    rec->intel.gen = static_cast<uint32_t>(gen);
  }
  // The record owns rec, so a brw_context_record reference taken from it is valid only while the
  // record lives.
  ~backend_record() { std::free(rec); }
  brw_context_record *rec;
};

// Makes 801 emit calls: eight in each of 100 rounds, then one URB write.
static void assemble(brw_eu_program *p) {
  const brw_reg g2 = brw_vec8_grf(2, 0), g3 = brw_vec8_grf(3, 0), g4 = brw_vec8_grf(4, 0);
  for (int i = 0; i < 100; i++) {
    brw_eu_emit_mul(p, g4, g2, g3);
    brw_eu_emit_mac(p, g4, g3, brw_eu_imm_f(0.5f));
    brw_eu_emit_cmp(p, brw_null_reg(), BRW_CONDITIONAL_GE, g4, g2);
    // The returned instruction links the flow control: the else takes the if, and the endif takes
    // the else, so the three must be emitted in this order.
    brw_eu_insn *if_insn = brw_eu_emit_if(p, BRW_EXECUTE_8);
    brw_eu_emit_math(p, g4, BRW_MATH_FUNCTION_RSQ, 0, 2, g4, 0, 0);
    brw_eu_insn *else_insn = brw_eu_emit_else(p, if_insn);
    brw_eu_emit_sample(p, brw_vec8_grf(10, 0), 2, brw_vec8_grf(0, 0), 1, 0, 0xF, 0, 4, 3, false, false, 0);
    brw_eu_emit_endif(p, else_insn);
  }
  brw_eu_emit_urb_write(p, brw_null_reg(), 1, brw_vec8_grf(0, 0), false, false, 5, 0, true, true, 0, 0);
}

static void BM_Assemble(benchmark::State &state) {
  backend_record backend(int(state.range(0)));
  brw_context_record &brw = *backend.rec;
  auto p = std::make_unique<brw_eu_program>();
  for (auto _ : state) {
    // Starts the same program object again in each iteration, so the storage is reused.
    brw_eu_begin_program(&brw, p.get());
    assemble(p.get());
    uint32_t size = 0;
    benchmark::DoNotOptimize(brw_eu_finish_program(p.get(), &size));
  }
  // insn_count is that of the last assembly; the product holds because every iteration emits the
  // same sequence.
  state.SetItemsProcessed(state.iterations() * p->insn_count);
}
// The argument is the hardware generation written to intel.gen.
BENCHMARK(BM_Assemble)->Arg(4)->Arg(5)->Arg(6);

static void BM_Disassemble(benchmark::State &state) {
  backend_record backend(int(state.range(0)));
  brw_context_record &brw = *backend.rec;
  auto p = std::make_unique<brw_eu_program>();
  // Assembled once before timing, so the loop measures only disassembly.
  brw_eu_begin_program(&brw, p.get());
  assemble(p.get());
  // The text is formatted but discarded, which keeps disk speed out of the result.
  FILE *sink = std::fopen("/dev/null", "w");
  for (auto _ : state)
    for (uint32_t i = 0; i < p->insn_count; i++)
      benchmark::DoNotOptimize(brw_disasm_insn(sink, &p->instructions[i], int(brw.intel.gen)));
  std::fclose(sink);
  state.SetItemsProcessed(state.iterations() * p->insn_count);
}
BENCHMARK(BM_Disassemble)->Arg(4)->Arg(6);
