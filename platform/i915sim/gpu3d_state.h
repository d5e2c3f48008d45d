// The state the command streamer keeps for the units of the 3D model.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "gpu3d.h"

namespace vorn_i915sim {

// 3DPRIMITIVE topologies.
enum : uint32_t {
  kPointList = 0x01,
  kLineList = 0x02,
  kLineStrip = 0x03,
  kTriList = 0x04,
  kTriStrip = 0x05,
  kTriFan = 0x06,
  kQuadList = 0x07,
  kQuadStrip = 0x08,
  kTriStripReversed = 0x0d,
  kPolygon = 0x0e,
  kLineLoop = 0x10,
};

struct VertexBuffer {
  bool valid = false;
  uint64_t address = 0, end = 0;  // end: one past the last byte (0: none given)
  uint32_t pitch = 0, max_index = 0;
  bool instanced = false;
  uint32_t step_rate = 0;
};

struct VertexElement {
  uint32_t buffer = 0, format = 0, offset = 0;
  bool valid = false;
  uint32_t component[4] = {};
};

// The base addresses of STATE_BASE_ADDRESS, a bit each in State::bases.
enum : uint32_t {
  kGeneralBase = 1,
  kSurfaceBase = 2,
  kDynamicBase = 4,
  kIndirectBase = 8,
  kInstructionBase = 16,
};

// Every batch starts with all of it undefined: a flag or a "given" field
// says a command of this batch set it.
struct Gpu3d::State {
  bool pipeline_selected = false;
  bool media = false;         // PIPELINE_SELECT chose the media pipeline
  uint32_t bases = 0;         // the bases set
  uint64_t dynamic_base = 0;  // generation 6's base of the indirect state
  uint64_t general_base = 0, surface_base = 0, indirect_base = 0, instruction_base = 0;
  // 3DSTATE_PIPELINED_POINTERS, offsets from the general state base
  uint32_t vs_state = 0, gs_state = 0, clip_state = 0, sf_state = 0, wm_state = 0, cc_state = 0;
  bool gs_enable = false, clip_enable = false, pointers = false;
  // binding tables, offsets from the surface state base
  BindingTable vs_bt, wm_bt;
  // CONSTANT_BUFFER (the CURBE): its address and length in bytes
  bool curbe_valid = false;
  uint64_t curbe_address = 0;
  uint32_t curbe_bytes = 0;
  // URB_FENCE and CS_URB_STATE
  uint32_t fence[6] = {};  // vs gs clip sf vfe cs
  bool fenced = false;
  bool cs_urb = false;
  uint32_t cs_entries = 0, cs_entry_rows = 0;
  VertexBuffer vb[33];
  bool elements_given = false;
  std::vector<VertexElement> elements;
  bool index_valid = false;
  uint32_t index_format = 0;
  uint64_t index_start = 0, index_end = 0;
  // drawing rectangle: clip bounds (inclusive) and origin
  int draw_min_x = 0, draw_min_y = 0, draw_max_x = -1, draw_max_y = -1, origin_x = 0, origin_y = 0;
  bool drawing_rectangle = false;
  bool blend_constant_given = false;
  float blend_constant[4] = {};
  bool depth_given = false;
  Surface3d depth;
  bool poly_stipple_given = false, poly_stipple_offset_given = false;
  uint32_t poly_stipple[32] = {};
  uint32_t poly_stipple_x = 0, poly_stipple_y = 0;
  bool line_stipple_given = false;
  uint32_t line_stipple_pattern = 0, line_stipple_repeat = 0, line_stipple_inverse = 0;
  bool aa_line_parameters_given = false;
  bool depth_offset_clamp_given = false;
  float depth_offset_clamp = 0;
  uint64_t depth_count = 0;  // samples that passed the depth test, for the queries
  uint64_t timestamp = 0;
  // Surfaces looked up since the last state command, by table and entry.
  std::vector<std::pair<uint64_t, Surface3d>> surfaces;
};

}  // namespace vorn_i915sim
