// The program interpreter: runs one vertex or fragment program for one
// element (a vertex, or a fragment of a span) over a machine record its
// caller fills, for the programs the hardware path does not run.
#ifndef VORN_PROGRAM_PROG_EXECUTE_H
#define VORN_PROGRAM_PROG_EXECUTE_H

#include <cstdint>

struct gl_context;
struct gl_program;
struct prog_insn;

constexpr uint32_t PROG_EXEC_MAX_ELEMENTS = 16384;  // fragments of one span
constexpr uint32_t PROG_EXEC_FRAG_INPUTS = 30;
constexpr uint32_t PROG_EXEC_VERT_INPUTS = 32;
// As many as the 11-bit destination index numbers: a program holds every
// temporary it can name.
constexpr uint32_t PROG_EXEC_TEMPORARIES = 2048;
constexpr uint32_t PROG_EXEC_OUTPUTS = 64;
constexpr uint32_t PROG_EXEC_ENV_PARAMS = 256;
constexpr uint32_t PROG_EXEC_SAMPLERS = 16;
constexpr uint32_t PROG_EXEC_CALL_DEPTH = 8;
// The loop guard. Each run may execute this many instructions: ample for
// loops of hundreds of thousands of iterations, while a loop that never
// ends stops after a bounded amount of work, however much each iteration
// does. A run past its budget is cut: it counts as killed, and the outputs
// it did not write read (0, 0, 0, 1), never what an earlier run left.
constexpr uint32_t PROG_EXEC_MAX_INSTRUCTIONS = 1u << 20;
// Once the runs a draw cut have spent this many instructions, its later
// runs get twice the most any of its runs needed to end (at least
// PROG_EXEC_LEAN_BUDGET, at most the full budget): a draw whose every
// element runs away ends in seconds, and elements that end as their
// neighbours do still end.
constexpr uint64_t PROG_EXEC_DRAW_RUNAWAY_WORK = uint64_t(16) * PROG_EXEC_MAX_INSTRUCTIONS;
constexpr uint32_t PROG_EXEC_LEAN_BUDGET = 1024;

// The loop guard's record of one draw; the caller clears it at the start
// of each draw.
struct prog_exec_guard {
  uint64_t runaway_work;   // instructions spent by the runs the guard cut
  uint32_t finished_most;  // most instructions a run that ended took
  // The budget of the draw's next run.
  uint32_t budget() const {
    if (runaway_work < PROG_EXEC_DRAW_RUNAWAY_WORK)
      return PROG_EXEC_MAX_INSTRUCTIONS;
    const uint64_t lean = uint64_t(finished_most) * 2;
    return lean < PROG_EXEC_LEAN_BUDGET        ? PROG_EXEC_LEAN_BUDGET
           : lean > PROG_EXEC_MAX_INSTRUCTIONS ? PROG_EXEC_MAX_INSTRUCTIONS
                                               : uint32_t(lean);
  }
};

using prog_texel_lod_func = void (*)(gl_context *ctx, const float coord[4], float lambda, unsigned unit,
                                     float color[4]);
using prog_texel_derivs_func = void (*)(gl_context *ctx, const float coord[4], const float ddx[4], const float ddy[4],
                                        float lod_bias, unsigned unit, float color[4]);
// n texels at once, each with its own derivatives, exactly as
// prog_texel_derivs_func gives it.
using prog_texels_derivs_func = void (*)(gl_context *ctx, uint32_t n, const float (*coords)[4], const float (*ddx)[4],
                                         const float (*ddy)[4], const float *lod_biases, unsigned unit,
                                         float (*colors)[4]);

// The caller allocates the machine and sets, before each run, the element's
// inputs, all four condition codes (normally 2, EQ), call depth 0, the
// sampler-unit table and the callbacks, and clears `guard` at the start
// of each draw. Temporaries and outputs are never cleared here.
struct prog_exec_machine {
  const gl_program *program;  // set by the interpreter
  const float (*fragment_inputs)[PROG_EXEC_MAX_ELEMENTS][4];
  // The inputs of a neighbour of the span's element, read instead of
  // fragment_inputs when set.
  const float (*element_inputs)[4];
  const float (*x_derivs)[4];
  const float (*y_derivs)[4];
  uint32_t derivative_count;  // 0 for vertex programs
  int32_t element;
  float vertex_inputs[PROG_EXEC_VERT_INPUTS][4];
  float temporaries[PROG_EXEC_TEMPORARIES][4];
  float outputs[PROG_EXEC_OUTPUTS][4];
  const float (*env_params)[4];  // set by the interpreter
  uint32_t cond_codes[4];        // 1 GT, 2 EQ, 3 LT
  int32_t address_regs[2][4];
  const uint8_t *sampler_units;  // PROG_EXEC_SAMPLERS entries
  uint32_t call_stack[PROG_EXEC_CALL_DEPTH];
  uint32_t call_depth;
  prog_texel_lod_func fetch_texel_lod;
  prog_texel_derivs_func fetch_texel_derivs;
  prog_texels_derivs_func fetch_texels_derivs;  // optional; used by the batch runs
  prog_exec_guard guard;
};

// True when the element survives, false when a kill instruction fired or
// the loop guard cut the run.
bool _vorn_execute_program(gl_context *ctx, const gl_program *program, prog_exec_machine *machine);

// The fragments one to the right and one up of the element a run is for,
// each with its own inputs (element_inputs) and registers.
struct prog_exec_neighbours {
  prog_exec_machine *lanes[2];
  // Per instruction, whether the neighbours run it (see
  // _vorn_program_neighbour_steps); null: every instruction that computes.
  const uint8_t *steps = nullptr;
};

// Marks in steps (one entry per instruction) those whose results can reach
// a derivative: only those need the neighbours' values, so only they run
// for the neighbours. False, with every computing instruction marked, when
// relative writes or reads of temporaries and outputs keep that from being
// known.
bool _vorn_program_neighbour_steps(const gl_program *program, uint8_t *steps);

// Whether the program takes derivatives (a lookup's level of detail, DDX,
// DDY) of anything but an interpolated input, whose derivatives the caller
// gives: then each fragment runs with its neighbours.
bool _vorn_program_takes_neighbour_derivatives(const gl_program *program);

// A fragment program's run for machine's element with its neighbours in
// step: they compute as the element does and follow its flow, and every
// derivative is the difference to their values. True when the element
// survives.
bool _vorn_execute_program_with_neighbours(gl_context *ctx, const gl_program *program, prog_exec_machine *machine,
                                           const prog_exec_neighbours &neighbours);

// The batch interpreter: one program over up to PROG_BATCH_LANES elements,
// each instruction once for all of them, on registers held component by
// component across the elements. Every value equals what the per-element
// interpreter gives. Straight-line programs only: prepare refuses the
// rest, which then run element by element.
constexpr uint32_t PROG_BATCH_LANES = 64;

struct prog_batch_machine;
prog_batch_machine *_vorn_batch_machine_create();
void _vorn_batch_machine_destroy(prog_batch_machine *b);

// Readies b for runs of program with m's callbacks, sampler units,
// derivatives, condition codes and register values as they are now (m must
// outlive the runs). False when the program needs the per-element
// interpreter: flow control, relative addressing, condition-code updates,
// derivatives, or a register component read before the program writes it.
bool _vorn_batch_prepare(gl_context *ctx, const gl_program *program, const prog_exec_machine *m, prog_batch_machine *b);

// Input register i of element e: size floats at base + e * stride (the
// rest 0, 0, 0, 1); a null base reads zeros.
struct prog_batch_input {
  const void *base;
  uint32_t stride;
  uint32_t size;
};

// Runs elements [first, first + count), count <= PROG_BATCH_LANES, with
// inputs indexed by input register (PROG_EXEC_VERT_INPUTS entries). kills,
// when given, gets 1 for each lane a kill instruction dropped. live, when
// given, marks the lanes the caller keeps; the machine's registers are left
// as the last kept lane's run leaves them.
void _vorn_batch_run(gl_context *ctx, prog_batch_machine *b, const prog_batch_input *inputs, uint32_t first,
                     uint32_t count, const uint8_t *live, uint8_t *kills);

// Component c of output register o for each lane of the last run; null
// when the program never writes o.
const float *_vorn_batch_output(const prog_batch_machine *b, uint32_t o, uint32_t c);

// The program is one plain move of input register `input` into output
// register `output`: the caller's data already holds the result.
bool _vorn_batch_is_plain_move(const prog_batch_machine *b, uint32_t input, uint32_t output);
// The same from the instructions alone, without a prepared machine: the
// program is MOV output, input; END.
bool _vorn_program_is_plain_move(const gl_program *program, uint32_t input, uint32_t output);
// The program is MOV output, parameter; END, with a parameter (state,
// constant or uniform) read whole: every invocation writes *value.
bool _vorn_program_is_plain_parameter(const gl_program *program, uint32_t output, const float **value);

// The program is one TEX or TXP of input register `input`, unswizzled,
// written to output register `output` unchanged, directly or through one
// temporary (-1 when none), then END: the caller can sample straight from
// its data.
struct prog_plain_texel {
  uint32_t input;
  const prog_insn *insn;
  int32_t temporary;
};
bool _vorn_program_is_plain_texel(const gl_program *program, uint32_t output, prog_plain_texel *out);

// Simplex gradient noise in one to four dimensions.
float _vorn_noise_1d(float x);
float _vorn_noise_2d(float x, float y);
float _vorn_noise_3d(float x, float y, float z);
float _vorn_noise_4d(float x, float y, float z, float w);

#endif
