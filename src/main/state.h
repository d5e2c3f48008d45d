// Derived-state validation: brings derived state up to date for the pending
// NewState bits and tells the driver which state changed.
#ifndef VORN_MAIN_STATE_H
#define VORN_MAIN_STATE_H

#include <cstdint>

#include "main/mtypes.h"

struct gl_client_array_state;

// RasterFeatures bits kept here (other bits belong to the enable, polygon
// and lighting code).
constexpr uint32_t RASTER_SEPARATE_SPECULAR = 0x2;
constexpr uint32_t RASTER_CULL_ALL = 0x4;
constexpr uint32_t RASTER_TRI_OFFSET = 0x80;

// The largest valid element of a client array in client memory.
constexpr GLuint ARRAY_CLIENT_MEMORY_MAX_ELEMENT = 2000000000u;

// Takes the shared texture lock (which may add _NEW_TEXTURE), validates and
// unlocks; does nothing when no bit is pending.
void _vorn_validate_derived_state(gl_context *ctx);
// The update proper, with the shared texture lock held.
void _vorn_validate_derived_state_locked(gl_context *ctx);

// Before each draw: the vertex-program inputs that vary per vertex.
void _vorn_note_varying_inputs(gl_context *ctx, GLbitfield mask);
// Set around the pixel paths that must not run the application's program.
void _vorn_override_vertex_program(gl_context *ctx, bool flag);

// Where a client array's elements lie. Stride is the byte step between
// elements (the element size for tightly packed arrays).
struct gl_client_array_extent {
  bool Enabled;
  GLuint BufferName;  // 0: client memory
  int64_t BufferSize;
  int64_t Stride;
  int64_t ElementSize;
  int64_t Offset;  // into the buffer
};

// Largest valid element of one array, from its extent.
GLuint _vorn_array_extent_max_element(const gl_client_array_extent &extent);
// The smaller of running_min and the array's largest valid element, which
// is also stored in the array.
GLuint _vorn_array_max_element(GLuint running_min, gl_client_array_state *array);
// How many elements every array that a draw reads can supply, computed
// afresh (ARRAY_CLIENT_MEMORY_MAX_ELEMENT or more when none is in a buffer
// object); changes nothing.
GLuint _vorn_drawn_arrays_max_element(gl_context *ctx);

// Called with each step's name as validation runs; null unless a test or a
// debugger wants to watch.
extern void (*_vorn_validation_step_observer)(gl_context *ctx, const char *step);

#endif
