// The instruction optimiser: forwards moves, removes dead and overwritten
// writes, folds moves into their producers and renumbers temporaries over
// live intervals. It works on temporaries only and leaves a pass alone as
// soon as relative addressing makes its analysis unsafe.
#ifndef VORN_PROGRAM_PROG_OPTIMIZE_H
#define VORN_PROGRAM_PROG_OPTIMIZE_H

#include <cstdint>

#include "program/prog_instruction.h"

struct gl_context;
struct gl_program;

// Temporaries the optimiser's tables cover; a program using one at or above
// this index is left as it is.
constexpr uint32_t PROGOPT_MAX_TEMPS = 2047;
constexpr uint32_t PROGOPT_MAX_LOOP_DEPTH = 50;

enum progopt_temp_use : uint32_t {
  PROGOPT_USE_READ = 0,
  PROGOPT_USE_WRITE = 1,
  PROGOPT_USE_FLOW = 2,
  PROGOPT_USE_END = 3,
};

struct progopt_interval {
  uint32_t Reg;
  int32_t Start;
  int32_t End;
};

void _vorn_run_program_optimizer(gl_context *ctx, gl_program *prog);

// Channels of the operand's register that operand src contributes when only
// the result channels in mask matter.
uint32_t progopt_channels_read(const prog_insn *insn, uint32_t src, uint32_t mask);
progopt_temp_use progopt_scan_temp_liveness(const gl_program *prog, uint32_t start, uint32_t temp, uint32_t channels);
bool progopt_remove_dead_code(gl_program *prog);
uint32_t progopt_delete_flagged(gl_program *prog, const uint8_t *flags);
// starts and ends hold count entries (at most PROGOPT_MAX_TEMPS), -1 for unused.
bool progopt_find_temp_intervals(const gl_program *prog, uint32_t count, int32_t *starts, int32_t *ends);
void progopt_reallocate_temporaries(gl_program *prog);
int progopt_compare_intervals(const void *a, const void *b);

#endif
