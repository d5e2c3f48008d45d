// Faults of the executor in every test program name their instruction by
// the assembler's own disassembly.
#include <cstdio>
#include <cstdlib>

#include "dri/hx40/brw_eu.h"
#include "vorn_platform/eu_exec.h"

namespace {

std::string disassemble(const brw_eu_insn &insn, int gen) {
  char *text = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&text, &size);
  if (!f)
    return "(no disassembly)";
  brw_disasm_insn(f, &insn, gen);
  std::fclose(f);
  std::string result(text, size);
  std::free(text);
  return result;
}

const bool installed = (eu_exec::set_disassembler(disassemble), true);

}  // namespace
