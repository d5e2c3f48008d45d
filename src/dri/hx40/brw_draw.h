// The backend's draw entry and the upload of vertex and index data into
// buffer objects the hardware can fetch from.
#pragma once

#include <cstdint>

#include <intel_bufmgr.h>

#include "main/mtypes.h"

struct brw_context_record;
struct gl_client_array_state;
struct vbo_prim;
struct vbo_index_buffer;

constexpr unsigned BRW_VERTEX_INPUTS = 32;
constexpr unsigned BRW_MAX_ENABLED_INPUTS = 17;  // what 3DSTATE_VERTEX_ELEMENTS takes
constexpr uint32_t BRW_UPLOAD_BO_MIN = 131072;

// Where the hardware fetches one draw input.
struct brw_vertex_input {
  const gl_client_array_state *array;
  uint32_t attribute;     // 0 is the position
  uint32_t element_size;  // bytes of one element
  uint32_t count;         // elements the bo holds
  uint32_t stride;        // 0 for a constant input
  uint32_t offset;        // of element 0 in the bo
  drm_intel_bo *bo;
};

// The contents of 3DSTATE_VERTEX_BUFFERS and 3DSTATE_VERTEX_ELEMENTS, per
// input: the buffer's pitch word, start and end (or count) words with the
// bo they point into, and the element's two words.
struct brw_vertex_packets {
  uint32_t count;  // inputs
  uint8_t valid;   // emitted into the current batch
  drm_intel_bo *bos[BRW_MAX_ENABLED_INPUTS];
  uint32_t words[BRW_MAX_ENABLED_INPUTS][5];
  bool operator==(const brw_vertex_packets &other) const;
};

// The index buffer as last handed to the hardware.
struct brw_index_buffer_state {
  drm_intel_bo *bo;
  uint32_t offset;        // bytes
  uint32_t size;          // bytes
  uint32_t start_offset;  // in indices, added to each indexed primitive's start
};

// Bytes of one component of a GL type; 0 for types the hardware cannot fetch.
uint32_t brw_gl_type_size(GLenum type);
// The surface format number of an input; 0 for an unknown type.
uint32_t brw_vertex_surface_format(const gl_client_array_state *array);

// Space in the upload bo: a new reference to it and the offset; false
// (bo null) when no bo of that size can be had.
bool brw_draw_upload_data(brw_context_record *brw, uint64_t bytes, drm_intel_bo **bo, uint32_t *offset);
// Copies one client array; the last element is read for last_bytes only.
bool brw_copy_array_to_upload(brw_context_record *brw, brw_vertex_input *input, uint32_t dst_stride,
                              uint32_t last_bytes);
void brw_upload_vertices(brw_context_record *brw);
void brw_emit_vertex_packets(brw_context_record *brw);
void brw_upload_indices(brw_context_record *brw);
void brw_emit_index_packet(brw_context_record *brw);
void brw_release_vertex_inputs(brw_context_record *brw);

void brw_check_fallbacks(brw_context_record *brw);
void brw_draw_primitives(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims,
                         GLuint nr_prims, const vbo_index_buffer *ib, GLboolean index_bounds_valid, GLuint min_index,
                         GLuint max_index);
// The 3DPRIMITIVE topology of a GL mode, and its reduced primitive.
uint32_t brw_hw_topology(GLenum mode);
GLenum brw_reduced_primitive(GLenum mode);
