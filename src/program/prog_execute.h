// The program interpreter: runs one vertex or fragment program for one
// element (a vertex, or a fragment of a span) over a machine record its
// caller fills, for the programs the hardware path does not run.
#ifndef VORN_PROGRAM_PROG_EXECUTE_H
#define VORN_PROGRAM_PROG_EXECUTE_H

#include <cstdint>

struct gl_context;
struct gl_program;

constexpr uint32_t PROG_EXEC_MAX_ELEMENTS = 16384;  // fragments of one span
constexpr uint32_t PROG_EXEC_FRAG_INPUTS = 30;
constexpr uint32_t PROG_EXEC_VERT_INPUTS = 32;
constexpr uint32_t PROG_EXEC_TEMPORARIES = 256;
constexpr uint32_t PROG_EXEC_OUTPUTS = 64;
constexpr uint32_t PROG_EXEC_ENV_PARAMS = 256;
constexpr uint32_t PROG_EXEC_SAMPLERS = 16;
constexpr uint32_t PROG_EXEC_CALL_DEPTH = 8;
// Executed instructions after which a run is taken to loop forever.
constexpr uint32_t PROG_EXEC_MAX_EXECUTED = 10000;

using prog_texel_lod_func = void (*)(gl_context *ctx, const float coord[4], float lambda, unsigned unit,
                                     float color[4]);
using prog_texel_derivs_func = void (*)(gl_context *ctx, const float coord[4], const float ddx[4], const float ddy[4],
                                        float lod_bias, unsigned unit, float color[4]);

// The caller allocates the machine and sets, before each run, the element's
// inputs, all four condition codes (normally 2, EQ), call depth 0, the
// sampler-unit table and the callbacks. Temporaries and outputs are never
// cleared here.
struct prog_exec_machine {
  const gl_program *program;  // set by the interpreter
  const float (*fragment_inputs)[PROG_EXEC_MAX_ELEMENTS][4];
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
};

// True when the element survives, false when a kill instruction fired.
bool _vorn_execute_program(gl_context *ctx, const gl_program *program, prog_exec_machine *machine);

// Simplex gradient noise in one to four dimensions.
float _vorn_noise_1d(float x);
float _vorn_noise_2d(float x, float y);
float _vorn_noise_3d(float x, float y, float z);
float _vorn_noise_4d(float x, float y, float z, float w);

#endif
