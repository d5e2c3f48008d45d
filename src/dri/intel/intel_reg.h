// Command words of the MI, 2D blitter and 3D clients: opcodes, lengths and
// the bit fields the driver writes or the decoder prints. Emitters, the
// decoder and the tests build commands from these names only.
//
// The command lists are X-macros X(id, "name", opcode, min, max[, extra]):
// they define the OP_<id> constants below and the decoder's tables, so each
// opcode is written once. Lengths are in 32-bit words; max 1 means the
// command is a single word without a length field.
#ifndef VORN_DRI_INTEL_INTEL_REG_H
#define VORN_DRI_INTEL_INTEL_REG_H

#include <cstddef>
#include <cstdint>

#include "dri/intel/intel_packets.def"
#include "dri/intel/intel_packets.h"

// ---- command header ----
// Bits 31-29 name the client that runs the command.
constexpr uint32_t CMD_CLIENT_SHIFT = 29;
constexpr uint32_t CMD_CLIENT_MI = 0;
constexpr uint32_t CMD_CLIENT_1 = 1;
constexpr uint32_t CMD_CLIENT_2D = 2;
constexpr uint32_t CMD_CLIENT_3D = 3;
constexpr uint32_t cmd_client(uint32_t word) { return word >> CMD_CLIENT_SHIFT; }

// ---- MI commands: opcode in bits 28-23, length field under a per-command mask ----
constexpr uint32_t MI_OPCODE_SHIFT = 23;
constexpr uint32_t MI_OPCODE_MASK = 0x3f;
constexpr uint32_t MI_DEFAULT_LENGTH_MASK = 0x3f;
constexpr uint32_t mi_opcode(uint32_t word) { return (word >> MI_OPCODE_SHIFT) & MI_OPCODE_MASK; }

// X(id, "name", opcode, min, max, length mask)
#define INTEL_MI_COMMANDS(X)                                              \
  X(MI_ARB_ON_OFF, "MI_ARB_ON_OFF", 0x08, 1, 1, 0)                        \
  X(MI_BATCH_BUFFER_END, "MI_BATCH_BUFFER_END", 0x0a, 1, 1, 0)            \
  X(MI_BATCH_BUFFER, "MI_BATCH_BUFFER", 0x30, 3, 3, 0x3f)                 \
  X(MI_BATCH_BUFFER_START, "MI_BATCH_BUFFER_START", 0x31, 2, 2, 0x3f)     \
  X(MI_DISPLAY_BUFFER_INFO, "MI_DISPLAY_BUFFER_INFO", 0x14, 3, 3, 0x3f)   \
  X(MI_FLUSH, "MI_FLUSH", 0x04, 1, 1, 0)                                  \
  X(MI_LOAD_REGISTER_IMM, "MI_LOAD_REGISTER_IMM", 0x22, 3, 3, 0x1f)       \
  X(MI_LOAD_SCAN_LINES_EXCL, "MI_LOAD_SCAN_LINES_EXCL", 0x13, 2, 2, 0x3f) \
  X(MI_LOAD_SCAN_LINES_INCL, "MI_LOAD_SCAN_LINES_INCL", 0x12, 2, 2, 0x3f) \
  X(MI_NOOP, "MI_NOOP", 0x00, 1, 1, 0)                                    \
  X(MI_OVERLAY_FLIP, "MI_OVERLAY_FLIP", 0x11, 2, 2, 0x3f)                 \
  X(MI_REPORT_HEAD, "MI_REPORT_HEAD", 0x07, 1, 1, 0)                      \
  X(MI_SET_CONTEXT, "MI_SET_CONTEXT", 0x18, 2, 2, 0x3f)                   \
  X(MI_STORE_DATA_IMM, "MI_STORE_DATA_IMM", 0x20, 3, 4, 0x3f)             \
  X(MI_STORE_DATA_INDEX, "MI_STORE_DATA_INDEX", 0x21, 3, 4, 0x3f)         \
  X(MI_STORE_REGISTER_MEM, "MI_STORE_REGISTER_MEM", 0x24, 3, 3, 0x3f)     \
  X(MI_USER_INTERRUPT, "MI_USER_INTERRUPT", 0x02, 1, 1, 0)                \
  X(MI_WAIT_FOR_EVENT, "MI_WAIT_FOR_EVENT", 0x03, 1, 1, 0)

#define INTEL_DEFINE_OP(id, name, opcode, ...) constexpr uint32_t OP_##id = opcode;
INTEL_MI_COMMANDS(INTEL_DEFINE_OP)
// The generation 6 blitter ring's flush; the decoder has no row for it.
constexpr uint32_t OP_MI_FLUSH_DW = 0x26;

// A header with `words` words in all (length field = words - 2).
constexpr uint32_t mi_cmd(uint32_t opcode, uint32_t words = 1) {
  return opcode << MI_OPCODE_SHIFT | (words > 1 ? words - 2 : 0);
}
constexpr uint32_t MI_NOOP = mi_cmd(OP_MI_NOOP);
constexpr uint32_t MI_FLUSH = mi_cmd(OP_MI_FLUSH);
constexpr uint32_t MI_BATCH_BUFFER_END = mi_cmd(OP_MI_BATCH_BUFFER_END);
constexpr uint32_t MI_FLUSH_DW = mi_cmd(OP_MI_FLUSH_DW, 4);
static_assert(MI_FLUSH == 0x02000000 && MI_BATCH_BUFFER_END == 0x05000000 && MI_FLUSH_DW == 0x13000002);

// ---- 2D commands: opcode in bits 28-22, length field in bits 7-0 ----
constexpr uint32_t BLT_OPCODE_SHIFT = 22;
constexpr uint32_t BLT_OPCODE_MASK = 0x7f;
constexpr uint32_t CMD_LENGTH_MASK = 0xff;  // 2D and generation 4-6 3D
constexpr uint32_t blt_opcode(uint32_t word) { return (word >> BLT_OPCODE_SHIFT) & BLT_OPCODE_MASK; }

// X(id, "name", opcode, min, max)
#define INTEL_2D_COMMANDS(X)                                                                         \
  X(COLOR_BLT, "COLOR_BLT", 0x40, 5, 5)                                                              \
  X(SRC_COPY_BLT, "SRC_COPY_BLT", 0x43, 6, 6)                                                        \
  X(XY_SETUP_BLT, "XY_SETUP_BLT", 0x01, 8, 8)                                                        \
  X(XY_SETUP_MONO_PATTERN_SL_BLT, "XY_SETUP_MONO_PATTERN_SL_BLT", 0x11, 9, 9)                        \
  X(XY_SETUP_CLIP_BLT, "XY_SETUP_CLIP_BLT", 0x03, 3, 3)                                              \
  X(XY_PIXEL_BLT, "XY_PIXEL_BLT", 0x24, 2, 2)                                                        \
  X(XY_SCANLINES_BLT, "XY_SCANLINES_BLT", 0x25, 3, 3)                                                \
  X(Y_TEXT_BLT, "Y_TEXT_BLT", 0x26, 4, 4)                                                            \
  X(XY_TEXT_IMMEDIATE_BLT, "XY_TEXT_IMMEDIATE_BLT", 0x31, 5, 134)                                    \
  X(XY_COLOR_BLT, "XY_COLOR_BLT", 0x50, 6, 6)                                                        \
  X(XY_PAT_BLT, "XY_PAT_BLT", 0x51, 6, 6)                                                            \
  X(XY_PAT_CHROMA_BLT, "XY_PAT_CHROMA_BLT", 0x76, 8, 8)                                              \
  X(XY_PAT_BLT_IMMEDIATE, "XY_PAT_BLT_IMMEDIATE", 0x72, 7, 135)                                      \
  X(XY_PAT_CHROMA_BLT_IMMEDIATE, "XY_PAT_CHROMA_BLT_IMMEDIATE", 0x77, 9, 137)                        \
  X(XY_MONO_PAT_BLT, "XY_MONO_PAT_BLT", 0x52, 9, 9)                                                  \
  X(XY_MONO_PAT_FIXED_BLT, "XY_MONO_PAT_FIXED_BLT", 0x59, 7, 7)                                      \
  X(XY_SRC_COPY_BLT, "XY_SRC_COPY_BLT", 0x53, 8, 8)                                                  \
  X(XY_MONO_SRC_COPY_BLT, "XY_MONO_SRC_COPY_BLT", 0x54, 8, 8)                                        \
  X(XY_MONO_SRC_COPY_IMMEDIATE_BLT, "XY_MONO_SRC_COPY_IMMEDIATE_BLT", 0x71, 9, 137)                  \
  X(XY_FULL_BLT, "XY_FULL_BLT", 0x55, 9, 9)                                                          \
  X(XY_FULL_IMMEDIATE_PATTERN_BLT, "XY_FULL_IMMEDIATE_PATTERN_BLT", 0x55, 9, 137)                    \
  X(XY_FULL_MONO_SRC_BLT, "XY_FULL_MONO_SRC_BLT", 0x56, 9, 9)                                        \
  X(XY_FULL_MONO_SRC_IMMEDIATE_PATTERN_BLT, "XY_FULL_MONO_SRC_IMMEDIATE_PATTERN_BLT", 0x75, 10, 138) \
  X(XY_FULL_MONO_PATTERN_BLT, "XY_FULL_MONO_PATTERN_BLT", 0x57, 12, 12)                              \
  X(XY_FULL_MONO_PATTERN_MONO_SRC_BLT, "XY_FULL_MONO_PATTERN_MONO_SRC_BLT", 0x58, 12, 12)

INTEL_2D_COMMANDS(INTEL_DEFINE_OP)

constexpr uint32_t blt_cmd(uint32_t opcode, uint32_t words) {
  return CMD_CLIENT_2D << CMD_CLIENT_SHIFT | opcode << BLT_OPCODE_SHIFT | (words - 2);
}
// Raster operations of the fills (pattern copy) and of GL_COPY (source copy).
constexpr uint32_t ROP_PATTERN_COPY = 0xf0;
constexpr uint32_t ROP_SOURCE_COPY = 0xcc;

// ---- generation 4-6 3D commands: opcode in bits 31-16, length field in bits 7-0 ----
constexpr uint32_t GEN4_OPCODE_SHIFT = 16;
constexpr uint32_t gen4_opcode(uint32_t word) { return word >> GEN4_OPCODE_SHIFT; }

// X(id, "name", opcode, min, max). Two names share 0x7909 (the first is the
// one printed) and the pipeline-select and statistics commands have two
// opcodes each (the 965 one and the G4x-and-later one).
#define INTEL_GEN4_COMMANDS(X)                                                            \
  X(URB_FENCE, "URB_FENCE", 0x6000, 3, 3)                                                 \
  X(CS_URB_STATE, "CS_URB_STATE", 0x6001, 2, 2)                                           \
  X(CONSTANT_BUFFER, "CONSTANT_BUFFER", 0x6002, 2, 2)                                     \
  X(STATE_BASE_ADDRESS, "STATE_BASE_ADDRESS", 0x6101, 6, 6)                               \
  X(STATE_SIP, "STATE_SIP", 0x6102, 2, 2)                                                 \
  X(3DSTATE_PIPELINE_SELECT_965, "3DSTATE_PIPELINE_SELECT", 0x6104, 1, 1)                 \
  X(3DSTATE_VF_STATISTICS_965, "3DSTATE_VF_STATISTICS", 0x680b, 1, 1)                     \
  X(3DSTATE_PIPELINE_SELECT, "3DSTATE_PIPELINE_SELECT", 0x6904, 1, 1)                     \
  X(3DSTATE_PIPELINED_POINTERS, "3DSTATE_PIPELINED_POINTERS", 0x7800, 7, 7)               \
  X(3DSTATE_BINDING_TABLE_POINTERS, "3DSTATE_BINDING_TABLE_POINTERS", 0x7801, 6, 6)       \
  X(3DSTATE_VF_STATISTICS, "3DSTATE_VF_STATISTICS", 0x780b, 1, 1)                         \
  X(3DSTATE_VERTEX_BUFFERS, "3DSTATE_VERTEX_BUFFERS", 0x7808, 5, 257)                     \
  X(3DSTATE_VERTEX_ELEMENTS, "3DSTATE_VERTEX_ELEMENTS", 0x7809, 3, 256)                   \
  X(3DSTATE_INDEX_BUFFER, "3DSTATE_INDEX_BUFFER", 0x780a, 3, 3)                           \
  X(3DSTATE_DRAWING_RECTANGLE, "3DSTATE_DRAWING_RECTANGLE", 0x7900, 4, 4)                 \
  X(3DSTATE_CONSTANT_COLOR, "3DSTATE_CONSTANT_COLOR", 0x7901, 5, 5)                       \
  X(3DSTATE_DEPTH_BUFFER, "3DSTATE_DEPTH_BUFFER", 0x7905, 5, 7)                           \
  X(3DSTATE_POLY_STIPPLE_OFFSET, "3DSTATE_POLY_STIPPLE_OFFSET", 0x7906, 2, 2)             \
  X(3DSTATE_POLY_STIPPLE_PATTERN, "3DSTATE_POLY_STIPPLE_PATTERN", 0x7907, 33, 33)         \
  X(3DSTATE_LINE_STIPPLE, "3DSTATE_LINE_STIPPLE", 0x7908, 3, 3)                           \
  X(3DSTATE_GLOBAL_DEPTH_OFFSET_CLAMP, "3DSTATE_GLOBAL_DEPTH_OFFSET_CLAMP", 0x7909, 2, 2) \
  X(3DSTATE_CLEAR_PARAMS, "3DSTATE_CLEAR_PARAMS", 0x7910, 2, 2)                           \
  X(3DSTATE_AA_LINE_PARAMETERS, "3DSTATE_AA_LINE_PARAMETERS", 0x790a, 3, 3)               \
  X(3DSTATE_GS_SVB_INDEX, "3DSTATE_GS_SVB_INDEX", 0x790b, 4, 4)                           \
  X(3DSTATE_MULTISAMPLE, "3DSTATE_MULTISAMPLE", 0x790d, 3, 3)                             \
  X(3DPRIMITIVE, "3DPRIMITIVE", 0x7b00, 6, 6)                                             \
  X(3DSTATE_SAMPLER_STATE_POINTERS, "3DSTATE_SAMPLER_STATE_POINTERS", 0x7802, 4, 4)       \
  X(3DSTATE_URB, "3DSTATE_URB", 0x7805, 3, 3)                                             \
  X(3DSTATE_CC_STATE_POINTERS, "3DSTATE_CC_STATE_POINTERS", 0x780e, 4, 4)                 \
  X(3DSTATE_SCISSOR_STATE_POINTERS, "3DSTATE_SCISSOR_STATE_POINTERS", 0x780f, 2, 2)       \
  X(3DSTATE_VS_STATE, "3DSTATE_VS_STATE", 0x7810, 6, 6)                                   \
  X(3DSTATE_GS_STATE, "3DSTATE_GS_STATE", 0x7811, 7, 7)                                   \
  X(3DSTATE_CLIP_STATE, "3DSTATE_CLIP_STATE", 0x7812, 4, 4)                               \
  X(3DSTATE_SF_STATE, "3DSTATE_SF_STATE", 0x7813, 20, 20)                                 \
  X(3DSTATE_WM_STATE, "3DSTATE_WM_STATE", 0x7814, 9, 9)                                   \
  X(3DSTATE_CONSTANT_VS_STATE, "3DSTATE_CONSTANT_VS_STATE", 0x7815, 5, 5)                 \
  X(3DSTATE_CONSTANT_GS_STATE, "3DSTATE_CONSTANT_GS_STATE", 0x7816, 5, 5)                 \
  X(3DSTATE_CONSTANT_PS_STATE, "3DSTATE_CONSTANT_PS_STATE", 0x7817, 5, 5)                 \
  X(3DSTATE_SAMPLE_MASK, "3DSTATE_SAMPLE_MASK", 0x7818, 2, 2)

#define INTEL_DEFINE_OP3D_PREFIXED(id, name, opcode, ...) constexpr uint32_t OP_CMD_##id = opcode;
// Identifiers may not begin with a digit: 3D names get an OP_CMD_ prefix.
INTEL_GEN4_COMMANDS(INTEL_DEFINE_OP3D_PREFIXED)
// Decoded field by field, without a table row.
constexpr uint32_t OP_CMD_3DSTATE_VIEWPORT_STATE_POINTERS = 0x780d;
constexpr uint32_t OP_CMD_PIPE_CONTROL = 0x7a00;

constexpr uint32_t gen4_cmd(uint32_t opcode, uint32_t words) {
  return opcode << GEN4_OPCODE_SHIFT | (words > 1 ? words - 2 : 0);
}

// ---- packet layouts: PKT_<id> records of field constants ----
// A layout's fields lie within its words (a repeated group's in the first
// group) and, in a header, clear of the client, opcode and length bits;
// no two fields of one generation share a bit. `fields` ends with an empty
// row.
template <size_t N>
constexpr bool intel_layout_sound(const intel_field (&fields)[N], intel_packet_client client, uint32_t words) {
  const uint32_t header = client == intel_packet_client::cmd_3d   ? 0xffff00ffu
                          : client == intel_packet_client::cmd_2d ? 0xffc000ffu
                                                                  : 0;
  for (size_t i = 0; i + 1 < N; ++i) {
    const intel_field f = fields[i];
    if (f.lo > f.hi || f.hi > 31 || f.word >= words || (f.word == 0 && words > 1 && (intel_field_bits(f) & header)))
      return false;
    for (size_t j = 0; j < i; ++j)
      if (fields[j].word == f.word && (fields[j].gens & f.gens) && (intel_field_bits(fields[j]) & intel_field_bits(f)))
        return false;
  }
  return true;
}

#define INTEL_PACKET_FIELD(word, name, lo, hi, gens) static constexpr intel_field name{word, lo, hi, INTEL_GENS_##gens};
#define INTEL_PACKET_LIST(word, name, lo, hi, gens) intel_field{word, lo, hi, INTEL_GENS_##gens},
#define INTEL_PACKET_SKIP(...)
#define INTEL_DEFINE_PACKET(id, text, client_, opcode_, gens_, least_, most_, group_, rule_)                          \
  struct PKT_##id {                                                                                                   \
    static constexpr intel_packet_client client = intel_packet_client::client_;                                       \
    static constexpr uint32_t opcode = opcode_;                                                                       \
    static constexpr uint32_t least = least_, most = most_, group = group_;                                           \
    INTEL_LAYOUT_##id(INTEL_PACKET_FIELD, INTEL_PACKET_SKIP, INTEL_PACKET_SKIP,                                       \
                      INTEL_PACKET_SKIP) static constexpr intel_field fields[] = {                                    \
        INTEL_LAYOUT_##id(INTEL_PACKET_LIST, INTEL_PACKET_SKIP, INTEL_PACKET_SKIP, INTEL_PACKET_SKIP) intel_field{}}; \
  };                                                                                                                  \
  static_assert(intel_layout_sound(PKT_##id::fields, PKT_##id::client, group_ ? least_ + group_ : most_),             \
                "fields of " #id);
INTEL_PACKETS(INTEL_DEFINE_PACKET)
#undef INTEL_DEFINE_PACKET
#undef INTEL_PACKET_SKIP
#undef INTEL_PACKET_LIST
#undef INTEL_PACKET_FIELD

// Whether a packet must lie within one cache line of the batch.
constexpr uint32_t INTEL_CACHE_LINE = 64;
template <class P>
constexpr bool intel_in_one_cache_line = false;
#define INTEL_ONE_CACHE_LINE(id) \
  template <>                    \
  constexpr bool intel_in_one_cache_line<PKT_##id> = true;
INTEL_PACKETS_IN_ONE_CACHE_LINE(INTEL_ONE_CACHE_LINE)
#undef INTEL_ONE_CACHE_LINE

// A command's header with `words` words in all (its layout's length by default).
template <class P>
constexpr uint32_t intel_header(uint32_t words = P::most) {
  static_assert(P::client != intel_packet_client::state, "indirect state has no header");
  return P::client == intel_packet_client::cmd_2d ? blt_cmd(P::opcode, words) : gen4_cmd(P::opcode, words);
}
// The value of a one-bit field, in place.
constexpr uint32_t intel_flag(intel_field f) { return intel_pack(f, 1); }

// Header bits of the XY blits.
using blt_fields = PKT_XY_COLOR_BLT;
constexpr uint32_t XY_BLT_WRITE_ALPHA = intel_flag(blt_fields::write_alpha);
constexpr uint32_t XY_BLT_WRITE_RGB = intel_flag(blt_fields::write_rgb);
constexpr uint32_t XY_SRC_TILED = intel_flag(blt_fields::src_tiled);
constexpr uint32_t XY_DST_TILED = intel_flag(blt_fields::dst_tiled);
// Second word (BR13): clipping, colour depth, raster operation, pitch in
// bytes (signed 16 bits).
constexpr uint32_t BR13_CLIP_ENABLE = intel_flag(blt_fields::clip_enable);
constexpr uint32_t BR13_8 = intel_pack(blt_fields::color_depth, 0);
constexpr uint32_t BR13_565 = intel_pack(blt_fields::color_depth, 1);
constexpr uint32_t BR13_1555 = intel_pack(blt_fields::color_depth, 2);
constexpr uint32_t BR13_8888 = intel_pack(blt_fields::color_depth, 3);
constexpr uint32_t BR13_PITCH_MASK = intel_field_mask(blt_fields::dst_pitch);
// Monochrome sources: unset bits leave the destination alone.
constexpr uint32_t BR13_MONO_TRANSPARENT = intel_flag(blt_fields::mono_transparent);
// BR13 of a blit: colour depth (BR13_8 ...), raster operation and pitch.
constexpr uint32_t blt_br13(uint32_t depth, uint32_t rop, uint32_t pitch) {
  return depth | intel_pack(blt_fields::rop, rop) | intel_pack(blt_fields::dst_pitch, pitch);
}
// A point word: x in the low 16 bits, y in the high 16.
constexpr uint32_t blt_point(uint32_t x, uint32_t y) {
  return intel_pack(blt_fields::dst_x1, x) | intel_pack(blt_fields::dst_y1, y);
}
// XY_TEXT_IMMEDIATE_BLT: each bitmap row starts on a byte.
constexpr uint32_t XY_TEXT_BYTE_PACKED = intel_flag(PKT_XY_TEXT_IMMEDIATE_BLT::byte_packed);
static_assert(XY_BLT_WRITE_ALPHA == 1u << 21 && BR13_8888 == 3u << 24 && BR13_MONO_TRANSPARENT == 1u << 29);

// PIPE_CONTROL: post-sync operations and the common flush.
using pipe_control_fields = PKT_PIPE_CONTROL;
constexpr uint32_t PIPE_CONTROL_NO_WRITE = 0;
constexpr uint32_t PIPE_CONTROL_WRITE_QWORD = 1;
constexpr uint32_t PIPE_CONTROL_WRITE_DEPTH_COUNT = 2;
constexpr uint32_t PIPE_CONTROL_WRITE_TIMESTAMP = 3;
constexpr uint32_t PIPE_CONTROL_RENDER_CACHE_FLUSH = intel_flag(pipe_control_fields::render_cache_flush);
constexpr uint32_t PIPE_CONTROL_WORDS = pipe_control_fields::most;
constexpr uint32_t PIPE_CONTROL = intel_header<pipe_control_fields>();
static_assert(PIPE_CONTROL == 0x7a000002 && PIPE_CONTROL_RENDER_CACHE_FLUSH == 1u << 12);

// 3DPRIMITIVE header: random (indexed) access and the topology.
constexpr uint32_t PRIM_RANDOM = intel_flag(PKT_3DPRIMITIVE::random_access);

// ---- generation 2 and 3 3D commands ----
// Opcode in bits 28-24; 0x1d, 0x1c and 0x1f lead to families of their own.
constexpr uint32_t GEN3_OPCODE_SHIFT = 24;
constexpr uint32_t GEN3_OPCODE_MASK = 0x1f;
constexpr uint32_t GEN3_OPCODE_3D_1D = 0x1d;
constexpr uint32_t GEN3_OPCODE_3D_1C = 0x1c;
constexpr uint32_t GEN3_OPCODE_PRIMITIVE = 0x1f;
// "3d_1d": opcode in bits 23-16, length field in bits 15-0.
constexpr uint32_t OPCODE_3D_1D_SHIFT = 16;
constexpr uint32_t OPCODE_3D_1D_MASK = 0xff;
constexpr uint32_t LENGTH_3D_1D_MASK = 0xffff;
// "3d_1c": opcode in bits 23-19, one word.
constexpr uint32_t OPCODE_3D_1C_SHIFT = 19;
constexpr uint32_t OPCODE_3D_1C_MASK = 0x1f;

// X(id, "name", opcode): one-word rows.
#define INTEL_GEN3_COMMANDS(X)                                                \
  X(3DSTATE_ANTI_ALIASING, "3DSTATE_ANTI_ALIASING", 0x06)                     \
  X(3DSTATE_BACKFACE_STENCIL_OPS, "3DSTATE_BACKFACE_STENCIL_OPS", 0x08)       \
  X(3DSTATE_BACKFACE_STENCIL_MASKS, "3DSTATE_BACKFACE_STENCIL_MASKS", 0x09)   \
  X(3DSTATE_COORD_SET_BINDINGS, "3DSTATE_COORD_SET_BINDINGS", 0x16)           \
  X(3DSTATE_FOG_COLOR, "3DSTATE_FOG_COLOR", 0x15)                             \
  X(3DSTATE_INDEPENDENT_ALPHA_BLEND, "3DSTATE_INDEPENDENT_ALPHA_BLEND", 0x0b) \
  X(3DSTATE_MODES_4, "3DSTATE_MODES_4", 0x0d)                                 \
  X(3DSTATE_MODES_5, "3DSTATE_MODES_5", 0x0c)                                 \
  X(3DSTATE_RASTERIZATION_RULES, "3DSTATE_RASTERIZATION_RULES", 0x07)

#define INTEL_GEN2_COMMANDS(X)                                        \
  X(3DSTATE_MODES_3, "3DSTATE_MODES_3", 0x02)                         \
  X(3DSTATE_ENABLES_1, "3DSTATE_ENABLES_1", 0x03)                     \
  X(3DSTATE_ENABLES_2, "3DSTATE_ENABLES_2", 0x04)                     \
  X(3DSTATE_VFT0, "3DSTATE_VFT0", 0x05)                               \
  X(3DSTATE_AA, "3DSTATE_AA", 0x06)                                   \
  X(3DSTATE_RASTERIZATION_RULES, "3DSTATE_RASTERIZATION_RULES", 0x07) \
  X(3DSTATE_MODES_1, "3DSTATE_MODES_1", 0x08)                         \
  X(3DSTATE_STENCIL_TEST, "3DSTATE_STENCIL_TEST", 0x09)               \
  X(3DSTATE_VFT1, "3DSTATE_VFT1", 0x0a)                               \
  X(3DSTATE_INDPT_ALPHA_BLEND, "3DSTATE_INDPT_ALPHA_BLEND", 0x0b)     \
  X(3DSTATE_MODES_5, "3DSTATE_MODES_5", 0x0c)                         \
  X(3DSTATE_MAP_BLEND_OP, "3DSTATE_MAP_BLEND_OP", 0x0d)               \
  X(3DSTATE_MAP_BLEND_ARG, "3DSTATE_MAP_BLEND_ARG", 0x0e)             \
  X(3DSTATE_MODES_2, "3DSTATE_MODES_2", 0x0f)                         \
  X(3DSTATE_FOG_COLOR, "3DSTATE_FOG_COLOR", 0x15)                     \
  X(3DSTATE_MODES_4, "3DSTATE_MODES_4", 0x16)

// X(id, "name", opcode, min, max, generation 2 only)
#define INTEL_3D_1D_COMMANDS(X)                                                               \
  X(3DSTATE_BUFFER_INFO, "3DSTATE_BUFFER_INFO", 0x8e, 3, 3, false)                            \
  X(3DSTATE_CHROMA_KEY, "3DSTATE_CHROMA_KEY", 0x86, 4, 4, false)                              \
  X(3DSTATE_CLEAR_PARAMETERS, "3DSTATE_CLEAR_PARAMETERS", 0x9c, 7, 7, false)                  \
  X(3DSTATE_CONSTANT_BLEND_COLOR, "3DSTATE_CONSTANT_BLEND_COLOR", 0x88, 2, 2, false)          \
  X(3DSTATE_DEFAULT_DIFFUSE, "3DSTATE_DEFAULT_DIFFUSE", 0x99, 2, 2, false)                    \
  X(3DSTATE_DEFAULT_SPECULAR, "3DSTATE_DEFAULT_SPECULAR", 0x9a, 2, 2, false)                  \
  X(3DSTATE_DEFAULT_Z, "3DSTATE_DEFAULT_Z", 0x98, 2, 2, false)                                \
  X(3DSTATE_DEPTH_OFFSET_SCALE, "3DSTATE_DEPTH_OFFSET_SCALE", 0x97, 2, 2, false)              \
  X(3DSTATE_DEST_BUFFER_VARIABLES, "3DSTATE_DEST_BUFFER_VARIABLES", 0x85, 2, 2, false)        \
  X(3DSTATE_DRAWING_RECTANGLE, "3DSTATE_DRAWING_RECTANGLE", 0x80, 5, 5, false)                \
  X(3DSTATE_FILTER_COEFFICIENTS_4X4, "3DSTATE_FILTER_COEFFICIENTS_4X4", 0x9d, 65, 65, false)  \
  X(3DSTATE_MONO_FILTER, "3DSTATE_MONO_FILTER", 0x9e, 4, 4, false)                            \
  X(3DSTATE_FOG_MODE, "3DSTATE_FOG_MODE", 0x89, 4, 4, false)                                  \
  X(3DSTATE_MAP_PALLETE_LOAD_32, "3DSTATE_MAP_PALLETE_LOAD_32", 0x8f, 2, 16, false)           \
  X(3DSTATE_SCISSOR_RECTANGLE, "3DSTATE_SCISSOR_RECTANGLE", 0x81, 3, 3, false)                \
  X(3DSTATE_SPAN_STIPPLE, "3DSTATE_SPAN_STIPPLE", 0x83, 2, 2, false)                          \
  X(3DSTATE_MAP_COORD_TRANSFORM_I830, "3DSTATE_MAP_COORD_TRANSFORM_I830", 0x8c, 2, 2, true)   \
  X(3DSTATE_MAP_VERTEX_TRANSFORM_I830, "3DSTATE_MAP_VERTEX_TRANSFORM_I830", 0x8b, 2, 2, true) \
  X(3DSTATE_W_STATE_I830, "3DSTATE_W_STATE_I830", 0x8d, 3, 3, true)                           \
  X(3DSTATE_COLOR_FACTOR_I830, "3DSTATE_COLOR_FACTOR_I830", 0x01, 2, 2, true)                 \
  X(3DSTATE_MAP_COORD_SETBIND_I830, "3DSTATE_MAP_COORD_SETBIND_I830", 0x02, 2, 2, true)

// X(id, "name", opcode): one-word rows.
#define INTEL_3D_1C_COMMANDS(X)                                    \
  X(3DSTATE_MAP_COORD_SET_I830, "3DSTATE_MAP_COORD_SET_I830", 1)   \
  X(3DSTATE_MAP_TEX_STREAM_I830, "3DSTATE_MAP_TEX_STREAM_I830", 5) \
  X(3DSTATE_MAP_CUBE_I830, "3DSTATE_MAP_CUBE_I830", 10)            \
  X(3DSTATE_SCISSOR_ENABLE, "3DSTATE_SCISSOR_ENABLE", 16)          \
  X(3DSTATE_DEPTH_SUBRECTANGLE_DISABLE, "3DSTATE_DEPTH_SUBRECTANGLE_DISABLE", 17)

#endif
