#include "dri/intel/intel_decode.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <span>

#include "dri/intel/intel_reg.h"
#include "dri/intel/intel_screen.h"

namespace {

struct command_row {
  uint32_t opcode;
  uint32_t min, max;  // words; max 1: a single word without a length field
  const char *name;
  uint32_t length_mask;
  bool gen2_only;
};

#define MI_ROW(id, name, opcode, min, max, mask) {opcode, min, max, name, mask, false},
#define LENGTH_ROW(id, name, opcode, min, max) {opcode, min, max, name, CMD_LENGTH_MASK, false},
#define WORD_ROW(id, name, opcode) {opcode, 1, 1, name, 0, false},
#define ROW_3D_1D(id, name, opcode, min, max, gen2) {opcode, min, max, name, LENGTH_3D_1D_MASK, gen2},
constexpr command_row kMiRows[] = {INTEL_MI_COMMANDS(MI_ROW)};
constexpr command_row k2dRows[] = {INTEL_2D_COMMANDS(LENGTH_ROW)};
constexpr command_row kGen4Rows[] = {INTEL_GEN4_COMMANDS(LENGTH_ROW)};
constexpr command_row kGen3Rows[] = {INTEL_GEN3_COMMANDS(WORD_ROW)};
constexpr command_row kGen2Rows[] = {INTEL_GEN2_COMMANDS(WORD_ROW)};
constexpr command_row k3d1dRows[] = {INTEL_3D_1D_COMMANDS(ROW_3D_1D)};
constexpr command_row k3d1cRows[] = {INTEL_3D_1C_COMMANDS(WORD_ROW)};
#undef MI_ROW
#undef LENGTH_ROW
#undef WORD_ROW
#undef ROW_3D_1D

// The first row with the opcode wins.
const command_row *find_row(std::span<const command_row> rows, uint32_t opcode, int gen) {
  for (const command_row &row : rows)
    if (row.opcode == opcode && (!row.gen2_only || gen == 2))
      return &row;
  return nullptr;
}

const char *row_name(std::span<const command_row> rows, uint32_t opcode) {
  const command_row *row = find_row(rows, opcode, 0);
  return row ? row->name : "";
}

uint32_t bits(uint32_t word, unsigned high, unsigned low) {
  return (word >> low) & ((high - low == 31) ? ~0u : ((1u << (high - low + 1)) - 1));
}
const char *enabled(uint32_t word, unsigned bit) { return (word >> bit) & 1 ? "en" : "dis"; }
const char *unless_set(uint32_t word, unsigned bit, const char *text) { return (word >> bit) & 1 ? "" : text; }

const char *blt_format(uint32_t br13) {
  static const char *const kNames[] = {"8", "565", "1555", "8888"};
  return kNames[(br13 >> BR13_FORMAT_SHIFT) & BR13_FORMAT_MASK];
}

const char *vertex_component(uint32_t control, int component) {
  static const char *const kLetters[] = {"X", "Y", "Z", "W"};
  switch (control) {
  case 0: return "nostore";
  case 1: return kLetters[component];
  case 2: return "0.0";
  case 3: return "1.0";
  case 4: return "0x1";
  case 5: return "VID";
  default: return "fail";
  }
}

const char *topology_name(uint32_t topology) {
  static const char *const kNames[] = {nullptr,
                                       "point list",
                                       "line list",
                                       "line strip",
                                       "tri list",
                                       "tri strip",
                                       "tri fan",
                                       "quad list",
                                       "quad strip",
                                       "line list adj",
                                       "line strip adj",
                                       "tri list adj",
                                       "tri strip adj",
                                       "tri strip reverse",
                                       "polygon",
                                       "rect list",
                                       "line loop",
                                       "point list bf",
                                       "line strip cont",
                                       "line strip bf",
                                       "line strip cont bf",
                                       "tri fan no stipple"};
  if (topology == 0 || topology >= std::size(kNames))
    return "fail";
  return kNames[topology];
}

const char *surface_type(uint32_t type) {
  static const char *const kNames[] = {"1D", "2D", "3D", "CUBE", "BUFFER"};
  if (type < std::size(kNames))
    return kNames[type];
  return type == 7 ? "NULL" : "unknown";
}

const char *depth_format(uint32_t format) {
  switch (format) {
  case 0: return "s8_z24float";
  case 1: return "z32float";
  case 2: return "z24s8";
  case 5: return "z16";
  default: return "unknown";
  }
}

const char *post_sync_write(uint32_t op) {
  static const char *const kNames[] = {"no write", "qword write", "PS_DEPTH_COUNT write", "TIMESTAMP write"};
  return kNames[op & 3];
}

uint32_t g_head = 0xffffffff;
uint32_t g_tail = 0xffffffff;

class decoder {
 public:
  decoder(const uint32_t *words, uint32_t count, uint32_t gpu_address, int gen, bool keep_going)
      : words_(words), count_(count), gpu_(gpu_address), gen_(gen), keep_going_(keep_going) {}

  int run() {
    while (start_ < count_) {
      const uint32_t used = decode_command();
      std::fflush(stdout);
      if (used == 0)
        break;  // the walk ended early
      start_ += used;
    }
    return failures_;
  }

 private:
  uint32_t left() const { return count_ - start_; }
  uint32_t word(uint32_t i) const { return words_[start_ + i]; }

  // Word `i` of the current command, then its text.
  __attribute__((format(printf, 3, 4))) void line(uint32_t i, const char *format, ...) {
    const uint32_t address = gpu_ + 4 * (start_ + i);
    const char *marker = address == g_head ? "HEAD" : address == g_tail ? "TAIL" : "    ";
    std::printf("0x%08x: %s 0x%08x: %s", address, marker, word(i), i == 0 ? "" : "   ");
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
  }

  __attribute__((format(printf, 1, 2))) static void note(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
  }

  void dwords(uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i)
      line(i, "dword %u\n", i);
  }

  uint32_t generic(const char *name, uint32_t length) {
    line(0, "%s\n", name);
    dwords(1, length);
    return length;
  }

  // False when the command runs past the batch: the rest of the batch is
  // listed as its words and the walk ends there.
  bool fits(const char *name, uint32_t length) {
    if (length <= left())
      return true;
    note("Buffer size too small in %s (%u < %u)\n", name, left(), length);
    ++failures_;
    generic(name, left());
    return false;
  }

  // Commands decoded field by field have one layout; a wrong length field
  // is reported, and the words of the layout are still printed.
  static uint32_t expect_length(const char *name, uint32_t length, uint32_t expected) {
    if (length != expected)
      note("Bad count in %s\n", name);
    return std::max(length, expected);
  }

  uint32_t unknown(const char *text, uint32_t opcode = 0) {
    line(0, text, opcode);
    ++failures_;
    return 1;
  }

  uint32_t table_row(const command_row &row, bool mi) {
    uint32_t length = 1;
    if (row.max != 1) {
      length = (word(0) & row.length_mask) + 2;
      if (length < row.min || length > row.max) {
        if (mi)
          note("Bad length (%u) in %s, [%u, %u]\n", length, row.name, row.min, row.max);
        else
          note("Bad count in %s\n", row.name);
      }
    }
    if (!fits(row.name, length))
      return 0;
    return generic(row.name, length);
  }

  uint32_t decode_command() {
    switch (cmd_client(word(0))) {
    case CMD_CLIENT_MI: return decode_mi();
    case CMD_CLIENT_1: return unknown("UNKNOWN\n");
    case CMD_CLIENT_2D: return decode_2d();
    case CMD_CLIENT_3D:
      if (gen_ >= 4 && gen_ <= 6)
        return decode_3d_gen4();
      return decode_3d_gen2_3();
    default: return unknown("UNKNOWN\n");
    }
  }

  uint32_t decode_mi() {
    const uint32_t opcode = mi_opcode(word(0));
    const command_row *row = find_row(kMiRows, opcode, gen_);
    if (!row)
      return unknown("MI UNKNOWN\n");
    if (opcode != OP_MI_BATCH_BUFFER_END)
      return table_row(*row, true);
    line(0, "MI_BATCH_BUFFER_END\n");
    if (keep_going_)
      return 1;
    for (uint32_t i = 1; i < left(); ++i)
      line(i, "\n");
    return 0;
  }

  // ---- 2D ----
  uint32_t decode_2d() {
    const uint32_t opcode = blt_opcode(word(0));
    const uint32_t length = (word(0) & CMD_LENGTH_MASK) + 2;
    if (opcode == OP_XY_COLOR_BLT)
      return xy_color_blt(length);
    if (opcode == OP_XY_SRC_COPY_BLT)
      return xy_src_copy_blt(length);
    const command_row *row = find_row(k2dRows, opcode, gen_);
    if (!row)
      return unknown("2D UNKNOWN\n");
    return table_row(*row, false);
  }

  uint32_t xy_color_blt(uint32_t length) {
    const char *name = "XY_COLOR_BLT";
    const uint32_t n = expect_length(name, length, 6);
    if (!fits(name, n))
      return 0;
    const uint32_t w0 = word(0), br13 = word(1);
    line(0, "XY_COLOR_BLT (rgb %sabled, alpha %sabled, dst tile %u)\n", enabled(w0, 20), enabled(w0, 21),
         bits(w0, 11, 11));
    line(1, "format %s, pitch %d, clipping %sabled\n", blt_format(br13), static_cast<int16_t>(br13 & 0xffff),
         enabled(br13, 30));
    line(2, "(%u,%u)\n", word(2) & 0xffff, word(2) >> 16);
    line(3, "(%u,%u)\n", word(3) & 0xffff, word(3) >> 16);
    line(4, "offset 0x%08x\n", word(4));
    line(5, "color\n");
    dwords(6, n);
    return n;
  }

  uint32_t xy_src_copy_blt(uint32_t length) {
    const char *name = "XY_SRC_COPY_BLT";
    const uint32_t n = expect_length(name, length, 8);
    if (!fits(name, n))
      return 0;
    const uint32_t w0 = word(0), br13 = word(1);
    line(0, "XY_SRC_COPY_BLT (rgb %sabled, alpha %sabled, src tile %u, dst tile %u)\n", enabled(w0, 20),
         enabled(w0, 21), bits(w0, 15, 15), bits(w0, 11, 11));
    line(1, "format %s, dst pitch %d, clipping %sabled\n", blt_format(br13), static_cast<int16_t>(br13 & 0xffff),
         enabled(br13, 30));
    line(2, "dst (%u,%u)\n", word(2) & 0xffff, word(2) >> 16);
    line(3, "dst (%u,%u)\n", word(3) & 0xffff, word(3) >> 16);
    line(4, "dst offset 0x%08x\n", word(4));
    line(5, "src (%u,%u)\n", word(5) & 0xffff, word(5) >> 16);
    line(6, "src pitch %d\n", static_cast<int16_t>(word(6) & 0xffff));
    line(7, "src offset 0x%08x\n", word(7));
    dwords(8, n);
    return n;
  }

  // ---- generation 4-6 3D ----
  // Prints the header and one fixed text per following word.
  uint32_t labelled(const char *name, uint32_t length, uint32_t expected, std::initializer_list<const char *> texts) {
    const uint32_t n = expect_length(name, length, expected);
    if (!fits(name, n))
      return 0;
    uint32_t i = 0;
    for (const char *text : texts)
      line(i++, "%s\n", text);
    dwords(i, n);
    return n;
  }

  uint32_t decode_3d_gen4() {
    const uint32_t opcode = gen4_opcode(word(0));
    const uint32_t length = (word(0) & CMD_LENGTH_MASK) + 2;
    const char *name = row_name(kGen4Rows, opcode);
    switch (opcode) {
    case OP_CMD_URB_FENCE: return urb_fence(length);
    case OP_CMD_CS_URB_STATE: {
      const uint32_t n = expect_length(name, length, 2);
      if (!fits(name, n))
        return 0;
      const uint32_t entry = bits(word(1), 8, 4);
      line(0, "CS_URB_STATE\n");
      line(1, "entry_size: %u [%u bytes], n_entries: %u\n", entry, (entry + 1) * 64, bits(word(1), 2, 0));
      dwords(2, n);
      return n;
    }
    case OP_CMD_CONSTANT_BUFFER: {
      const uint32_t n = expect_length(name, length, 2);
      if (!fits(name, n))
        return 0;
      line(0, "CONSTANT_BUFFER: %s\n", (word(0) >> 8) & 1 ? "valid" : "invalid");
      line(1, "offset: 0x%08x, length: %u bytes\n", word(1) & ~0x3fu, ((word(1) & 0x3f) + 1) * 64);
      dwords(2, n);
      return n;
    }
    case OP_CMD_STATE_BASE_ADDRESS: return state_base_address(length);
    case OP_CMD_3DSTATE_PIPELINED_POINTERS:
      return labelled(
          name, length, 7,
          {"3DSTATE_PIPELINED_POINTERS", "VS state", "GS state", "Clip state", "SF state", "WM state", "CC state"});
    case OP_CMD_3DSTATE_BINDING_TABLE_POINTERS: return binding_table_pointers(length);
    case OP_CMD_3DSTATE_VERTEX_BUFFERS: return vertex_buffers(length);
    case OP_CMD_3DSTATE_VERTEX_ELEMENTS: return vertex_elements(length);
    case OP_CMD_3DSTATE_INDEX_BUFFER:
      return labelled(name, length, 3, {"3DSTATE_INDEX_BUFFER", "beginning buffer address", "ending buffer address"});
    case OP_CMD_3DSTATE_VIEWPORT_STATE_POINTERS:
      return labelled("3DSTATE_VIEWPORT_STATE_POINTERS", length, 4,
                      {"3DSTATE_VIEWPORT_STATE_POINTERS", "clip", "sf", "cc"});
    case OP_CMD_3DSTATE_DRAWING_RECTANGLE: {
      const uint32_t n = expect_length(name, length, 4);
      if (!fits(name, n))
        return 0;
      line(0, "3DSTATE_DRAWING_RECTANGLE\n");
      static const char *const kCorners[] = {"top left", "bottom right", "origin"};
      for (uint32_t i = 1; i < 4; ++i)
        line(i, "%s: %u,%u\n", kCorners[i - 1], word(i) & 0xffff, word(i) >> 16);
      dwords(4, n);
      return n;
    }
    case OP_CMD_3DSTATE_DEPTH_BUFFER: return depth_buffer(length);
    case OP_CMD_PIPE_CONTROL: {
      const char *pc = "PIPE_CONTROL";
      const uint32_t n = expect_length(pc, length, 4);
      if (!fits(pc, n))
        return 0;
      const uint32_t w0 = word(0);
      line(0, "PIPE_CONTROL: %s, %sdepth stall, %sRC write flush, %sinst flush\n",
           post_sync_write(w0 >> PIPE_CONTROL_WRITE_SHIFT), unless_set(w0, 13, "no "), unless_set(w0, 12, "no "),
           unless_set(w0, 11, "no "));
      line(1, "destination address\n");
      line(2, "immediate dword low\n");
      line(3, "immediate dword high\n");
      dwords(4, n);
      return n;
    }
    case OP_CMD_3DPRIMITIVE: {
      const uint32_t n = expect_length(name, length, 6);
      if (!fits(name, n))
        return 0;
      const uint32_t w0 = word(0);
      line(0, "3DPRIMITIVE: %s %s\n", topology_name((w0 >> PRIM_TOPOLOGY_SHIFT) & PRIM_TOPOLOGY_MASK),
           w0 & PRIM_RANDOM ? "random" : "sequential");
      static const char *const kWords[] = {"vertex count", "start vertex", "instance count", "start instance",
                                           "index bias"};
      for (uint32_t i = 1; i < 6; ++i)
        line(i, "%s\n", kWords[i - 1]);
      dwords(6, n);
      return n;
    }
    default: break;
    }
    const command_row *row = find_row(kGen4Rows, opcode, gen_);
    if (!row)
      return unknown("3D UNKNOWN: 3d_965 opcode = 0x%x\n", opcode);
    return table_row(*row, false);
  }

  uint32_t urb_fence(uint32_t length) {
    const char *name = "URB_FENCE";
    const uint32_t n = expect_length(name, length, 3);
    if (!fits(name, n))
      return 0;
    const uint32_t w0 = word(0), w1 = word(1), w2 = word(2);
    line(0, "URB_FENCE: %s%s%s%s%s%s\n", (w0 >> 13) & 1 ? "cs " : "", (w0 >> 12) & 1 ? "vfe " : "",
         (w0 >> 11) & 1 ? "sf " : "", (w0 >> 10) & 1 ? "clip " : "", (w0 >> 9) & 1 ? "gs " : "",
         (w0 >> 8) & 1 ? "vs " : "");
    const uint32_t vs = bits(w1, 9, 0), clip = bits(w1, 29, 20), gs = bits(w1, 19, 10);
    const uint32_t sf = bits(w2, 9, 0), vfe = bits(w2, 19, 10), cs = bits(w2, 30, 20);
    line(1, "vs fence: %u, clip_fence: %u, gs_fence: %u\n", vs, clip, gs);
    line(2, "sf fence: %u, vfe_fence: %u, cs_fence: %u\n", sf, vfe, cs);
    if (gs < vs)
      note("gs fence < vs fence!\n");
    if (clip < gs)
      note("clip fence < gs fence!\n");
    if (sf < clip)
      note("sf fence < clip fence!\n");
    if (cs < sf)
      note("cs fence < sf fence!\n");
    dwords(3, n);
    return n;
  }

  uint32_t state_base_address(uint32_t length) {
    const char *name = "STATE_BASE_ADDRESS";
    const uint32_t expected = gen_ == 4 ? 6 : gen_ == 5 ? 8 : 10;
    const uint32_t n = expect_length(name, length, expected);
    if (!fits(name, n))
      return 0;
    line(0, "STATE_BASE_ADDRESS\n");
    uint32_t i = 1;
    auto base = [&](const char *what) {
      const uint32_t w = word(i);
      if (w & 1)
        line(i, "%s state base address 0x%08x\n", what, w & ~1u);
      else
        line(i, "%s state base not updated\n", what);
      ++i;
    };
    auto bound = [&](const char *what) {
      const uint32_t w = word(i);
      if (w == 1)
        line(i, "%s state upper bound disabled\n", what);
      else if (w & 1)
        line(i, "%s state upper bound 0x%08x\n", what, w & ~1u);
      else
        line(i, "%s state upper bound not updated\n", what);
      ++i;
    };
    base("general");
    base("surface");
    if (gen_ == 6)
      base("dynamic");
    base("indirect");
    if (gen_ >= 5)
      base("instruction");
    bound("general");
    if (gen_ == 6)
      bound("dynamic");
    bound("indirect");
    if (gen_ >= 5)
      bound("instruction");
    dwords(i, n);
    return n;
  }

  // Variable layouts: a length that fits none is reported and the words
  // are listed plainly.
  uint32_t bad_layout(const char *name, uint32_t length) {
    note("Bad count in %s\n", name);
    if (!fits(name, length))
      return 0;
    return generic(name, length);
  }

  uint32_t binding_table_pointers(uint32_t length) {
    const char *name = "3DSTATE_BINDING_TABLE_POINTERS";
    if (length != 4 && length != 6)
      return bad_layout(name, length);
    if (!fits(name, length))
      return 0;
    if (length == 6) {
      line(0, "3DSTATE_BINDING_TABLE_POINTERS\n");
      static const char *const kUnits[] = {"VS", "GS", "Clip", "SF", "WM"};
      for (uint32_t i = 1; i < 6; ++i)
        line(i, "%s binding table\n", kUnits[i - 1]);
      return 6;
    }
    const uint32_t w0 = word(0);
    line(0, "3DSTATE_BINDING_TABLE_POINTERS: VS mod %u, GS mod %u, PS mod %u\n", bits(w0, 8, 8), bits(w0, 9, 9),
         bits(w0, 10, 10));
    line(1, "VS binding table\n");
    line(2, "GS binding table\n");
    line(3, "WM binding table\n");
    return 4;
  }

  uint32_t vertex_buffers(uint32_t length) {
    const char *name = "3DSTATE_VERTEX_BUFFERS";
    if ((length - 1) % 4 != 0)
      return bad_layout(name, length);
    if (!fits(name, length))
      return 0;
    line(0, "3DSTATE_VERTEX_BUFFERS\n");
    for (uint32_t i = 1; i < length; i += 4) {
      const uint32_t w = word(i);
      // Generation 6 moved the index down a bit and the access type to bit 20.
      const uint32_t index = gen_ >= 6 ? bits(w, 31, 26) : bits(w, 31, 27);
      const uint32_t random = gen_ >= 6 ? (w >> 20) & 1 : (w >> 26) & 1;
      line(i, "buffer %u: %s, pitch %ub\n", index, random ? "random" : "sequential", bits(w, 10, 0));
      line(i + 1, "buffer address\n");
      line(i + 2, "max index\n");
      line(i + 3, "mbz\n");
    }
    return length;
  }

  uint32_t vertex_elements(uint32_t length) {
    const char *name = "3DSTATE_VERTEX_ELEMENTS";
    if (length % 2 == 0)
      return bad_layout(name, length);
    if (!fits(name, length))
      return 0;
    line(0, "3DSTATE_VERTEX_ELEMENTS\n");
    for (uint32_t i = 1; i < length; i += 2) {
      const uint32_t w = word(i), c = word(i + 1);
      const uint32_t index = gen_ >= 6 ? bits(w, 31, 26) : bits(w, 31, 27);
      const uint32_t valid = gen_ >= 6 ? (w >> 25) & 1 : (w >> 26) & 1;
      line(i, "buffer %u: %svalid, type 0x%04x, src offset 0x%04x bytes\n", index, valid ? "" : "in", bits(w, 24, 16),
           bits(w, 10, 0));
      line(i + 1, "(%s, %s, %s, %s), dst offset 0x%02x bytes\n", vertex_component(bits(c, 30, 28), 0),
           vertex_component(bits(c, 26, 24), 1), vertex_component(bits(c, 22, 20), 2),
           vertex_component(bits(c, 18, 16), 3), (c & 0xff) * 4);
    }
    return length;
  }

  uint32_t depth_buffer(uint32_t length) {
    const char *name = "3DSTATE_DEPTH_BUFFER";
    if (length < 5 || length > 7)
      return bad_layout(name, length);
    if (!fits(name, length))
      return 0;
    const uint32_t w1 = word(1), w3 = word(3);
    line(0, "3DSTATE_DEPTH_BUFFER\n");
    line(1, "%s, %s, pitch = %u bytes, %stiled\n", surface_type(bits(w1, 31, 29)), depth_format(bits(w1, 20, 18)),
         bits(w1, 16, 0) + 1, unless_set(w1, 27, "not "));
    line(2, "depth offset\n");
    line(3, "%ux%u\n", bits(w3, 18, 6) + 1, bits(w3, 31, 19) + 1);
    line(4, "volume depth\n");
    if (length >= 6)
      line(5, "\n");
    if (length == 7)
      line(6, "render target view extent\n");
    return length;
  }

  // ---- generations 2 and 3 ----
  uint32_t decode_3d_gen2_3() {
    const uint32_t opcode = (word(0) >> GEN3_OPCODE_SHIFT) & GEN3_OPCODE_MASK;
    if (opcode == GEN3_OPCODE_3D_1D)
      return decode_3d_1d();
    if (opcode == GEN3_OPCODE_3D_1C)
      return decode_3d_1c();
    const bool gen3 = gen_ == 3;
    const command_row *row = opcode == GEN3_OPCODE_PRIMITIVE
                                 ? nullptr
                                 : find_row(gen3 ? std::span<const command_row>(kGen3Rows) : kGen2Rows, opcode, gen_);
    if (row)
      return table_row(*row, false);
    return unknown(gen3 ? "3D UNKNOWN: 3d opcode = 0x%x\n" : "3D UNKNOWN: 3d_i830 opcode = 0x%x\n", opcode);
  }

  uint32_t decode_3d_1d() {
    const uint32_t opcode = (word(0) >> OPCODE_3D_1D_SHIFT) & OPCODE_3D_1D_MASK;
    const command_row *row = find_row(k3d1dRows, opcode, gen_);
    if (!row)
      return unknown("3D UNKNOWN: 3d_1d opcode = 0x%x\n", opcode);
    return table_row(*row, false);
  }

  uint32_t decode_3d_1c() {
    const uint32_t opcode = (word(0) >> OPCODE_3D_1C_SHIFT) & OPCODE_3D_1C_MASK;
    const command_row *row = find_row(k3d1cRows, opcode, gen_);
    if (!row)
      return unknown("3D UNKNOWN: 3d_1c opcode = 0x%x\n", opcode);
    return table_row(*row, false);
  }

  const uint32_t *words_;
  uint32_t count_;
  uint32_t gpu_;
  int gen_;
  bool keep_going_;
  uint32_t start_ = 0;
  int failures_ = 0;
};

}  // namespace

int intel_batch_decode(const uint32_t *words, uint32_t count, uint32_t gpu_address, uint32_t chip_id, bool keep_going) {
  decoder d(words, count, gpu_address, intel_get_chip_info(chip_id)->gen, keep_going);
  return d.run();
}

void intel_decode_set_head_tail(uint32_t head, uint32_t tail) {
  g_head = head;
  g_tail = tail;
}

// Generation 3 primitives are listed as their words, so no vertex format is
// remembered between batches.
void intel_decode_reset() {}
