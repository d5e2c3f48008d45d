// The command-batch decoder: exact texts of the commands it knows, the
// length checks, and the promise that every word is printed once and no
// word past the batch is read (ASan watches the exact-size batches).
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dri/intel/intel_decode.h"
#include "dri/intel/intel_reg.h"

namespace {

// The chip id given to decode() selects the generation whose tables and lengths apply. The same
// STATE_BASE_ADDRESS opcode, for example, is expected with 6 words on k965, 8 on kIronlake and 10
// on kSandybridge, so a case's words must fit its chip.
constexpr uint32_t k965 = 0x29a2;
constexpr uint32_t kG4x = 0x2a42;
constexpr uint32_t kIronlake = 0x0046;
constexpr uint32_t kSandybridge = 0x0126;
// With this id the decoder falls back to the generation 2 tables, which name 3D opcodes quite
// differently from the later ones.
constexpr uint32_t kGen2 = 0x1234;  // not in the chip table
// The base is not zero, so an address printed where an index belongs, or the reverse, shows up.
// Word i of a batch is at kAddress + 4 * i: word 2 prints as 0x00010008.
constexpr uint32_t kAddress = 0x10000;

// The output of one run taken apart. Since lines also holds the notes, it can be longer than the
// batch, and its index equals the word index only when no note was printed; addresses has entries
// for word lines alone.
struct decoded {
  std::vector<std::string> lines;   // word texts without their prefix, and notes
  std::vector<uint32_t> addresses;  // of the word lines, in order
  std::string raw;
  // The decoder's return value. It does not count every note: a "Bad count" or "Bad length" leaves
  // it at 0, while an unknown command or one running past the batch adds 1.
  int failures;
};

// Runs the decoder on one batch, collects what it writes to stderr and splits that into the fields
// of decoded. Each word line is checked against the batch on the way, so tests that look only at
// texts still notice a wrong address or value.
decoded decode(const std::vector<uint32_t> &words, uint32_t chip, bool keep_going = false) {
  // An exact-size copy, so that a read past the end is an ASan error.
  const std::unique_ptr<uint32_t[]> copy(new uint32_t[words.size() ? words.size() : 1]);
  // For an empty batch the single allocated word stays unset; the decoder is then told a length of
  // 0.
  std::copy(words.begin(), words.end(), copy.get());
  // GoogleTest allows one stderr capture at a time, so a test that calls decode() must not hold a
  // capture of its own around the call. Nothing but the decoder runs between start and end, which
  // lets raw be compared exactly.
  testing::internal::CaptureStderr();
  decoded d;
  d.failures = intel_batch_decode(copy.get(), static_cast<uint32_t>(words.size()), kAddress, chip, keep_going);
  d.raw = testing::internal::GetCapturedStderr();
  // The groups are the address, the head or tail mark, the value and the text. A line that does
  // not fit, such as "Bad count in URB_FENCE", is taken for a note. The regex is static so that it
  // is compiled once and not for each of the many random batches.
  static const std::regex kWordLine("^0x([0-9a-f]{8}): (HEAD|TAIL|    ) 0x([0-9a-f]{8}): (.*)$");
  std::istringstream in(d.raw);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    if (std::regex_match(text, m, kWordLine)) {
      const uint32_t address = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
      // The arithmetic is unsigned, so an address below kAddress wraps to a huge index and fails
      // the range check as well: 0xfffc gives 0x3fffffff.
      const uint32_t index = (address - kAddress) / 4;
      EXPECT_LT(index, words.size());
      // EXPECT_LT records a failure but does not stop, so the index has to be tested again before
      // it is used on words.
      if (index < words.size()) {
        EXPECT_EQ(words[index], std::stoul(m[3], nullptr, 16));
      }
      d.addresses.push_back(address);
      std::string body = m[4];
      // rfind with position 0 matches only at the start, so this is a prefix test. The words after
      // a command's first are indented by three spaces: "   dword 1" becomes "dword 1", and a bare
      // word, which is nothing but the indent, becomes the empty string.
      if (body.rfind("   ", 0) == 0)
        body = body.substr(3);
      d.lines.push_back(body);
    } else {
      // Notes stay where they were printed, so the expected texts also fix their order: the note
      // on a bad length comes before the line of the command it is about.
      d.lines.push_back(text);
    }
  }
  return d;
}

// The count and the ascending addresses together prove that no word was skipped, repeated or
// printed out of order. The size is asserted first because the loop indexes addresses up to count.
// That assertion leaves only this helper, not the calling test, so callers go on after a failure.
void expect_every_word_once(const decoded &d, size_t count) {
  ASSERT_EQ(d.addresses.size(), count) << d.raw;
  for (size_t i = 0; i < count; ++i)
    EXPECT_EQ(d.addresses[i], kAddress + 4 * i) << d.raw;
}

TEST(Decode, TwoNoopsAndTheEndArePrintedExactly) {
  const decoded d = decode({MI_NOOP, MI_NOOP, MI_BATCH_BUFFER_END}, kG4x);
  EXPECT_EQ(d.failures, 0);
  // The raw text is compared here, including the column that is blank without a head or tail mark.
  // This fixes the line format that the regex in decode() relies on.
  EXPECT_EQ(d.raw,
            "0x00010000:      0x00000000: MI_NOOP\n"
            "0x00010004:      0x00000000: MI_NOOP\n"
            "0x00010008:      0x05000000: MI_BATCH_BUFFER_END\n");
}

TEST(Decode, WordsAfterTheEndAreBareUnlessDecodingGoesOn) {
  // The last word is a header that claims six words with only itself left in the batch. It is
  // harmless while decoding stops at the end command and becomes an error once decoding goes on.
  const std::vector<uint32_t> words = {MI_BATCH_BUFFER_END, MI_FLUSH, gen4_cmd(OP_CMD_3DPRIMITIVE, 6)};
  const decoded stop = decode(words, kG4x);
  EXPECT_EQ(stop.lines, (std::vector<std::string>{"MI_BATCH_BUFFER_END", "", ""}));
  EXPECT_EQ(stop.failures, 0);
  // In raw form a bare word still has its indent: one space after the colon and three of indent
  // before the newline.
  EXPECT_NE(stop.raw.find("0x00010004:      0x02000000:    \n"), std::string::npos) << stop.raw;

  const decoded more = decode(words, kG4x, true);
  EXPECT_EQ(more.lines[1], "MI_FLUSH");
  // Index 2 is the note here, not the third word's own line, because the note is printed first.
  EXPECT_EQ(more.lines[2], "Buffer size too small in 3DPRIMITIVE (1 < 6)");
  EXPECT_EQ(more.failures, 1);
}

TEST(Decode, HeadAndTailMarkTheirWords) {
  // The marks are kept by the decoder between calls and compared with word addresses, so they are
  // set before decode() and select words 1 and 2.
  intel_decode_set_head_tail(kAddress + 4, kAddress + 8);
  const decoded d = decode({MI_NOOP, MI_NOOP, MI_NOOP}, kG4x);
  // Batches of other tests lie at the same kAddress and would be marked too if this were left out.
  // Word addresses here are multiples of 4, so 0xffffffff matches none of them.
  intel_decode_set_head_tail(0xffffffff, 0xffffffff);
  EXPECT_NE(d.raw.find("0x00010004: HEAD 0x00000000: MI_NOOP"), std::string::npos) << d.raw;
  EXPECT_NE(d.raw.find("0x00010008: TAIL 0x00000000: MI_NOOP"), std::string::npos) << d.raw;
}

// One row of the text table: a batch, the chip it is decoded for, and everything that must be
// printed, notes included. lines may therefore have more entries than words.
struct text_case {
  const char *what;
  uint32_t chip;
  std::vector<uint32_t> words;
  std::vector<std::string> lines;
  int failures;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe the
// parameter. Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const text_case &c, std::ostream *os) { *os << c.what; }

class DecodeText : public testing::TestWithParam<text_case> {};

// The whole list is compared, so an extra or misplaced note fails just as a wrong text does. The
// number of word lines is then checked against the batch itself, which catches a row whose
// expected texts leave out a word.
TEST_P(DecodeText, PrintsTheCommandsTexts) {
  const text_case &c = GetParam();
  const decoded d = decode(c.words, c.chip);
  EXPECT_EQ(d.lines, c.lines) << d.raw;
  EXPECT_EQ(d.failures, c.failures);
  expect_every_word_once(d, c.words.size());
}

// Commands are built from their layouts' fields, by name.
using URB = PKT_URB_FENCE;
using CB = PKT_CONSTANT_BUFFER;
using BTP6 = PKT_3DSTATE_BINDING_TABLE_POINTERS_GEN6;
using VB = PKT_3DSTATE_VERTEX_BUFFERS;
using VE = PKT_3DSTATE_VERTEX_ELEMENTS;
using DB = PKT_3DSTATE_DEPTH_BUFFER;
// The short names keep the table readable. They are constexpr because flag() is also used in the
// static_asserts on header values further down.
constexpr uint32_t pack(intel_field f, uint32_t value) { return intel_pack(f, value); }
constexpr uint32_t flag(intel_field f) { return intel_flag(f); }
// Builds the second word of a vertex element. The decoder's text for a value can depend on its
// position: 1 prints as X, Y, Z or W, while 2 is 0.0, 3 is 1.0, 4 is 0x1, 5 is VID, and 6 and 7
// print "fail". So components(1, 1, 2, 3) reads (X, Y, 0.0, 1.0).
constexpr uint32_t components(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
  return pack(VE::component0, c0) | pack(VE::component1, c1) | pack(VE::component2, c2) | pack(VE::component3, c3);
}

// The two blits set different flags on purpose of coverage: this one writes both rgb and alpha
// with no tiling, the copy leaves alpha off and tiles its source, so both values of those texts
// appear in the table.
const uint32_t kColorBlt = blt_cmd(OP_XY_COLOR_BLT, 6) | XY_BLT_WRITE_RGB | XY_BLT_WRITE_ALPHA;
const uint32_t kCopyBlt = blt_cmd(OP_XY_SRC_COPY_BLT, 8) | XY_BLT_WRITE_RGB | XY_SRC_TILED;

// Several numbers are printed converted. Blit pitches are signed 16-bit: 0xfff0 reads -16 and
// 0xff80 reads -128. Depth pitch, width and height are stored less one: 2559 reads 2560 bytes, and
// 639 with 479 reads 640x480. URB entry size 3 is (3 + 1) * 64 = 256 bytes, and constant length 1
// is 128 bytes. In the URB_FENCE row sf 5 is below clip 30 and cs 1 below sf 5, which gives two
// order notes without a failure.
const text_case kTextCases[] = {
    {"one word per MI row",
     kG4x,
     {mi_cmd(OP_MI_ARB_ON_OFF), mi_cmd(OP_MI_USER_INTERRUPT)},
     {"MI_ARB_ON_OFF", "MI_USER_INTERRUPT"},
     0},
    {"MI with a length",
     kG4x,
     {mi_cmd(OP_MI_STORE_DATA_IMM, 4), 0, 0, 0},
     {"MI_STORE_DATA_IMM", "dword 1", "dword 2", "dword 3"},
     0},
    {"MI length under its own mask",
     kG4x,
     {mi_cmd(OP_MI_LOAD_REGISTER_IMM, 3) | 0x20, 0, 0},
     {"MI_LOAD_REGISTER_IMM", "dword 1", "dword 2"},
     0},
    {"MI bad length",
     kG4x,
     {mi_cmd(OP_MI_BATCH_BUFFER_START, 3), 0, 0},
     {"Bad length (3) in MI_BATCH_BUFFER_START, [2, 2]", "MI_BATCH_BUFFER_START", "dword 1", "dword 2"},
     0},
    {"MI unknown", kG4x, {mi_cmd(0x3f)}, {"MI UNKNOWN"}, 1},
    {"client 1", kG4x, {1u << 29}, {"UNKNOWN"}, 1},
    {"the blitter flush has no MI row",
     kSandybridge,
     {MI_FLUSH_DW, 0, 0, 0},
     {"MI UNKNOWN", "MI_NOOP", "MI_NOOP", "MI_NOOP"},
     1},
    {"XY_COLOR_BLT",
     kG4x,
     {kColorBlt, BR13_8888 | BR13_CLIP_ENABLE | 0xfff0u, blt_point(1, 2), blt_point(640, 480), 0x1000, 0xff00ff},
     {"XY_COLOR_BLT (rgb enabled, alpha enabled, dst tile 0)", "format 8888, pitch -16, clipping enabled", "(1,2)",
      "(640,480)", "offset 0x00001000", "color"},
     0},
    {"XY_COLOR_BLT five words long still decodes six",
     kG4x,
     {(kColorBlt & ~CMD_LENGTH_MASK) | 3 | XY_DST_TILED, BR13_565 | 256, 0, 0, 0, 0},
     {"Bad count in XY_COLOR_BLT", "XY_COLOR_BLT (rgb enabled, alpha enabled, dst tile 1)",
      "format 565, pitch 256, clipping disabled", "(0,0)", "(0,0)", "offset 0x00000000", "color"},
     0},
    {"XY_SRC_COPY_BLT",
     kG4x,
     {kCopyBlt, BR13_1555 | 128, blt_point(3, 4), blt_point(5, 6), 0x2000, blt_point(7, 8), 0xff80, 0x3000},
     {"XY_SRC_COPY_BLT (rgb enabled, alpha disabled, src tile 1, dst tile 0)",
      "format 1555, dst pitch 128, clipping disabled", "dst (3,4)", "dst (5,6)", "dst offset 0x00002000", "src (7,8)",
      "src pitch -128", "src offset 0x00003000"},
     0},
    {"2D table row", kG4x, {blt_cmd(OP_XY_SETUP_CLIP_BLT, 3), 0, 0}, {"XY_SETUP_CLIP_BLT", "dword 1", "dword 2"}, 0},
    {"2D bad count",
     kG4x,
     {blt_cmd(OP_XY_PAT_BLT, 7), 0, 0, 0, 0, 0, 0},
     {"Bad count in XY_PAT_BLT", "XY_PAT_BLT", "dword 1", "dword 2", "dword 3", "dword 4", "dword 5", "dword 6"},
     0},
    {"2D opcode 0x55: the first row",
     kG4x,
     {blt_cmd(0x55, 9), 0, 0, 0, 0, 0, 0, 0, 0},
     {"XY_FULL_BLT", "dword 1", "dword 2", "dword 3", "dword 4", "dword 5", "dword 6", "dword 7", "dword 8"},
     0},
    {"2D unknown", kG4x, {blt_cmd(0x7f, 2)}, {"2D UNKNOWN"}, 1},
    {"0x7909 is the depth offset clamp",
     kG4x,
     {gen4_cmd(OP_CMD_3DSTATE_GLOBAL_DEPTH_OFFSET_CLAMP, 2), 0},
     {"3DSTATE_GLOBAL_DEPTH_OFFSET_CLAMP", "clamp 0x00000000"},
     0},
    {"3D unknown", kG4x, {gen4_cmd(0x7fff, 2)}, {"3D UNKNOWN: 3d_965 opcode = 0x7fff"}, 1},
    {"URB_FENCE with its order checks",
     kG4x,
     {intel_header<URB>() | flag(URB::cs_realloc) | flag(URB::vfe_realloc) | flag(URB::sf_realloc) |
          flag(URB::clip_realloc) | flag(URB::gs_realloc) | flag(URB::vs_realloc),
      pack(URB::vs_fence, 10) | pack(URB::clip_fence, 30) | pack(URB::gs_fence, 20),
      pack(URB::sf_fence, 5) | pack(URB::vfe_fence, 40) | pack(URB::cs_fence, 1)},
     {"URB_FENCE: cs vfe sf clip gs vs ", "vs fence: 10, clip_fence: 30, gs_fence: 20",
      "sf fence: 5, vfe_fence: 40, cs_fence: 1", "sf fence < clip fence!", "cs fence < sf fence!"},
     0},
    {"URB_FENCE bad count",
     kG4x,
     {gen4_cmd(OP_CMD_URB_FENCE, 4), 0, 0, 0},
     {"Bad count in URB_FENCE", "URB_FENCE: ", "vs fence: 0, clip_fence: 0, gs_fence: 0",
      "sf fence: 0, vfe_fence: 0, cs_fence: 0", "dword 3"},
     0},
    {"CS_URB_STATE and CONSTANT_BUFFER",
     kG4x,
     {intel_header<PKT_CS_URB_STATE>(), pack(PKT_CS_URB_STATE::entry_size, 3) | pack(PKT_CS_URB_STATE::entry_count, 2),
      intel_header<CB>() | flag(CB::valid),
      intel_pack_address(CB::buffer_address, 0x12340) | pack(CB::buffer_length, 1)},
     {"CS_URB_STATE", "entry_size: 3 [256 bytes], n_entries: 2", "CONSTANT_BUFFER: valid",
      "offset: 0x00012340, length: 128 bytes"},
     0},
    {"STATE_BASE_ADDRESS on 965",
     k965,
     {gen4_cmd(OP_CMD_STATE_BASE_ADDRESS, 6), 0x1001, 0, 1, 1, 0x8001},
     {"STATE_BASE_ADDRESS", "general state base address 0x00001000", "surface state base not updated",
      "indirect state base address 0x00000000", "general state upper bound disabled",
      "indirect state upper bound 0x00008000"},
     0},
    {"STATE_BASE_ADDRESS on Ironlake",
     kIronlake,
     {gen4_cmd(OP_CMD_STATE_BASE_ADDRESS, 8), 1, 1, 1, 1, 0, 0, 0},
     {"STATE_BASE_ADDRESS", "general state base address 0x00000000", "surface state base address 0x00000000",
      "indirect state base address 0x00000000", "instruction state base address 0x00000000",
      "general state upper bound not updated", "indirect state upper bound not updated",
      "instruction state upper bound not updated"},
     0},
    {"STATE_BASE_ADDRESS on Sandybridge",
     kSandybridge,
     {gen4_cmd(OP_CMD_STATE_BASE_ADDRESS, 10), 1, 1, 0x2001, 1, 1, 1, 1, 1, 1},
     {"STATE_BASE_ADDRESS", "general state base address 0x00000000", "surface state base address 0x00000000",
      "dynamic state base address 0x00002000", "indirect state base address 0x00000000",
      "instruction state base address 0x00000000", "general state upper bound disabled",
      "dynamic state upper bound disabled", "indirect state upper bound disabled",
      "instruction state upper bound disabled"},
     0},
    {"STATE_BASE_ADDRESS of 965 on Sandybridge",
     kSandybridge,
     {gen4_cmd(OP_CMD_STATE_BASE_ADDRESS, 6), 0, 0, 0, 0, 0},
     {"Bad count in STATE_BASE_ADDRESS", "Buffer size too small in STATE_BASE_ADDRESS (6 < 10)", "STATE_BASE_ADDRESS",
      "dword 1", "dword 2", "dword 3", "dword 4", "dword 5"},
     1},
    {"pipelined pointers",
     kG4x,
     {gen4_cmd(OP_CMD_3DSTATE_PIPELINED_POINTERS, 7), 0, 0, 0, 0, 0, 0},
     {"3DSTATE_PIPELINED_POINTERS", "VS state", "GS state", "Clip state", "SF state", "WM state", "CC state"},
     0},
    {"binding tables, generations 4 and 5",
     kG4x,
     {gen4_cmd(OP_CMD_3DSTATE_BINDING_TABLE_POINTERS, 6), 0, 0, 0, 0, 0},
     {"3DSTATE_BINDING_TABLE_POINTERS", "VS binding table", "GS binding table", "Clip binding table",
      "SF binding table", "WM binding table"},
     0},
    {"binding tables, generation 6",
     kSandybridge,
     {intel_header<BTP6>() | flag(BTP6::vs_changed) | flag(BTP6::ps_changed), 0, 0, 0},
     {"3DSTATE_BINDING_TABLE_POINTERS: VS mod 1, GS mod 0, PS mod 1", "VS binding table", "GS binding table",
      "WM binding table"},
     0},
    {"binding tables bad count",
     kG4x,
     {gen4_cmd(OP_CMD_3DSTATE_BINDING_TABLE_POINTERS, 5), 0, 0, 0, 0},
     {"Bad count in 3DSTATE_BINDING_TABLE_POINTERS", "3DSTATE_BINDING_TABLE_POINTERS", "dword 1", "dword 2", "dword 3",
      "dword 4"},
     0},
    {"vertex buffers",
     kG4x,
     {intel_header<VB>(9), pack(VB::buffer_index, 1) | flag(VB::random_access) | pack(VB::pitch, 16), 0, 0, 0,
      pack(VB::buffer_index, 2) | pack(VB::pitch, 12), 0, 0, 0},
     {"3DSTATE_VERTEX_BUFFERS", "buffer 1: random, pitch 16b", "buffer address", "max index", "mbz",
      "buffer 2: sequential, pitch 12b", "buffer address", "max index", "mbz"},
     0},
    {"vertex buffers bad count",
     kG4x,
     {gen4_cmd(OP_CMD_3DSTATE_VERTEX_BUFFERS, 6), 0, 0, 0, 0, 0},
     {"Bad count in 3DSTATE_VERTEX_BUFFERS", "3DSTATE_VERTEX_BUFFERS", "dword 1", "dword 2", "dword 3", "dword 4",
      "dword 5"},
     0},
    {"vertex elements",
     kG4x,
     {intel_header<VE>(5),
      pack(VE::buffer_index, 1) | flag(VE::valid) | pack(VE::format, 0x2c) | pack(VE::src_offset, 8),
      components(1, 1, 2, 3) | pack(VE::dst_offset, 4), 0, components(4, 5, 6, 7)},
     {"3DSTATE_VERTEX_ELEMENTS", "buffer 1: valid, type 0x002c, src offset 0x0008 bytes",
      "(X, Y, 0.0, 1.0), dst offset 0x10 bytes", "buffer 0: invalid, type 0x0000, src offset 0x0000 bytes",
      "(0x1, VID, fail, fail), dst offset 0x00 bytes"},
     0},
    {"vertex elements bad count",
     kG4x,
     {gen4_cmd(OP_CMD_3DSTATE_VERTEX_ELEMENTS, 4), 0, 0, 0},
     {"Bad count in 3DSTATE_VERTEX_ELEMENTS", "3DSTATE_VERTEX_ELEMENTS", "dword 1", "dword 2", "dword 3"},
     0},
    {"index buffer and viewport pointers",
     kG4x,
     {gen4_cmd(OP_CMD_3DSTATE_INDEX_BUFFER, 3), 0, 0, gen4_cmd(OP_CMD_3DSTATE_VIEWPORT_STATE_POINTERS, 4), 0, 0, 0},
     {"3DSTATE_INDEX_BUFFER", "beginning buffer address", "ending buffer address", "3DSTATE_VIEWPORT_STATE_POINTERS",
      "clip", "sf", "cc"},
     0},
    {"drawing rectangle",
     kG4x,
     {gen4_cmd(OP_CMD_3DSTATE_DRAWING_RECTANGLE, 4), 0, blt_point(639, 479), blt_point(8, 9)},
     {"3DSTATE_DRAWING_RECTANGLE", "top left: 0,0", "bottom right: 639,479", "origin: 8,9"},
     0},
    {"depth buffer, five words",
     kG4x,
     {intel_header<DB>(5), pack(DB::surface_type, 1) | pack(DB::format, 2) | flag(DB::tiled) | pack(DB::pitch, 2559), 0,
      pack(DB::height, 479) | pack(DB::width, 639), 0},
     {"3DSTATE_DEPTH_BUFFER", "2D, z24s8, pitch = 2560 bytes, tiled", "depth offset", "640x480", "volume depth"},
     0},
    {"depth buffer, seven words",
     kIronlake,
     {intel_header<DB>(7), pack(DB::surface_type, 7) | pack(DB::format, 5) | pack(DB::pitch, 63), 0, 0, 0, 0, 0},
     {"3DSTATE_DEPTH_BUFFER", "NULL, z16, pitch = 64 bytes, not tiled", "depth offset", "1x1", "volume depth", "",
      "render target view extent"},
     0},
    {"depth buffer bad count",
     kG4x,
     {gen4_cmd(OP_CMD_3DSTATE_DEPTH_BUFFER, 4), 0, 0, 0},
     {"Bad count in 3DSTATE_DEPTH_BUFFER", "3DSTATE_DEPTH_BUFFER", "dword 1", "dword 2", "dword 3"},
     0},
    {"PIPE_CONTROL",
     kG4x,
     {PIPE_CONTROL | PIPE_CONTROL_RENDER_CACHE_FLUSH | pack(PKT_PIPE_CONTROL::post_sync_op, 3), 0, 0, 0},
     {"PIPE_CONTROL: TIMESTAMP write, no depth stall, RC write flush, no inst flush", "destination address",
      "immediate dword low", "immediate dword high"},
     0},
    {"3DPRIMITIVE",
     kG4x,
     {intel_header<PKT_3DPRIMITIVE>() | PRIM_RANDOM | pack(PKT_3DPRIMITIVE::topology, 4), 3, 0, 1, 0, 0},
     {"3DPRIMITIVE: tri list random", "vertex count", "start vertex", "instance count", "start instance", "index bias"},
     0},
    {"3DPRIMITIVE of an unknown topology",
     kG4x,
     {intel_header<PKT_3DPRIMITIVE>() | pack(PKT_3DPRIMITIVE::topology, 22), 0, 0, 0, 0, 0},
     {"3DPRIMITIVE: fail sequential", "vertex count", "start vertex", "instance count", "start instance", "index bias"},
     0},
    {"vertex buffers and elements, generation 6",
     kSandybridge,
     {intel_header<VB>(5), pack(VB::buffer_index_gen6, 33) | flag(VB::random_access_gen6) | pack(VB::pitch, 16), 0, 0,
      0, intel_header<VE>(3), pack(VE::buffer_index_gen6, 2) | flag(VE::valid_gen6) | pack(VE::src_offset, 4),
      components(1, 1, 1, 1)},
     {"3DSTATE_VERTEX_BUFFERS", "buffer 33: random, pitch 16b", "buffer address", "max index", "mbz",
      "3DSTATE_VERTEX_ELEMENTS", "buffer 2: valid, type 0x0000, src offset 0x0004 bytes",
      "(X, Y, Z, W), dst offset 0x00 bytes"},
     0},
    {"the blits are decoded on every generation",
     kGen2,
     {kColorBlt, BR13_8 | 4, 0, blt_point(2, 1), 0, 0},
     {"XY_COLOR_BLT (rgb enabled, alpha enabled, dst tile 0)", "format 8, pitch 4, clipping disabled", "(0,0)", "(2,1)",
      "offset 0x00000000", "color"},
     0},
    {"generation 2 tables",
     kGen2,
     {3u << 29 | 0x02u << 24, 3u << 29 | 0x1du << 24 | 0x01u << 16, 0, 3u << 29 | 0x1cu << 24 | 16u << 19,
      3u << 29 | 0x1au << 24},
     {"3DSTATE_MODES_3", "3DSTATE_COLOR_FACTOR_I830", "dword 1", "3DSTATE_SCISSOR_ENABLE",
      "3D UNKNOWN: 3d_i830 opcode = 0x1a"},
     1},
    {"3d_1d unknown", kGen2, {3u << 29 | 0x1du << 24 | 0xffu << 16}, {"3D UNKNOWN: 3d_1d opcode = 0xff"}, 1},
    {"3D on generation 4 ignores the generation 2 tables",
     kG4x,
     {3u << 29 | 0x02u << 24},
     {"3D UNKNOWN: 3d_965 opcode = 0x6200"},
     1},
};

// Every row runs as a test of its own, so one wrong text does not hide the result of the rows
// after it.
INSTANTIATE_TEST_SUITE_P(Commands, DecodeText, testing::ValuesIn(kTextCases));

// The generation 6 unit commands print their named fields: what a
// developer reads of the winding, culling and flat shading in a batch.
TEST(Decode, Generation6UnitCommandsPrintTheirFields) {
  using VS = PKT_3DSTATE_VS;
  using GS = PKT_3DSTATE_GS;
  using CLIP = PKT_3DSTATE_CLIP;
  using SF = PKT_3DSTATE_SF;
  using WM = PKT_3DSTATE_WM;
  using CVS = PKT_3DSTATE_CONSTANT_VS;
  using CGS = PKT_3DSTATE_CONSTANT_GS;
  using CPS = PKT_3DSTATE_CONSTANT_PS;
  // Builds a packet from its header, its full word count and a list of field values. Each field
  // goes to the word its layout names, so the cases need no bit positions.
  auto words_of = [](uint32_t header, uint32_t count, std::initializer_list<std::pair<intel_field, uint32_t>> set) {
    // All words start as zero, so a field that is not listed is expected to print 0, as
    // clip_enable and gs_enable do below.
    std::vector<uint32_t> w(count, 0);
    // The header must be stored before the fields are merged. Some fields, such as buffer0_valid
    // of the constant packets, lie in word 0 and would be wiped out by a later assignment.
    w[0] = header;
    for (const auto &[f, v] : set)
      w[f.word] |= intel_pack(f, v);
    return w;
  };
  // The texts name only some of the fields. A word may be listed more than once, as word 5 of
  // 3DSTATE_VS is. Address fields are set in their own units and print scaled: kernel_start 0x40
  // reads 0x00001000, which is times 64, and buffer0_address 0x100 reads 0x00002000, which is
  // times 32.
  struct Case {
    const char *name;
    std::vector<uint32_t> words;
    std::vector<std::pair<uint32_t, std::string>> texts;  // a word and what its line holds
  } const cases[] = {
      {"3DSTATE_VS",
       words_of(intel_header<VS>(), VS::most, {{VS::kernel_start, 0x40}, {VS::vs_enable, 1}, {VS::max_threads, 15}}),
       {{0, "3DSTATE_VS"}, {1, "kernel_start 0x00001000"}, {5, "max_threads 15"}, {5, "vs_enable 1"}}},
      {"3DSTATE_GS",
       words_of(intel_header<GS>(), GS::most, {{GS::rendering_enable, 1}}),
       {{5, "rendering_enable 1"}, {6, "gs_enable 0"}}},
      {"3DSTATE_CLIP",
       words_of(intel_header<CLIP>(), CLIP::most, {{CLIP::userclip_enable_flags, 5}}),
       {{2, "userclip_enable_flags 5"}, {2, "clip_enable 0"}}},
      {"3DSTATE_SF",
       words_of(intel_header<SF>(), SF::most,
                {{SF::front_winding_ccw, 1},
                 {SF::cull_mode, 3},
                 {SF::constant_interpolation_enables, 1},
                 {SF::depth_offset_scale, 0x40000000}}),
       {{2, "front_winding_ccw 1"},
        {3, "cull_mode 3"},
        {6, "depth_offset_scale 0x40000000"},
        {17, "constant_interpolation_enables 0x00000001"}}},
      {"3DSTATE_WM",
       words_of(intel_header<WM>(), WM::most, {{WM::thread_dispatch_enable, 1}, {WM::enable_16_pix, 1}}),
       {{5, "thread_dispatch_enable 1"}, {5, "enable_16_pix 1"}, {5, "enable_8_pix 0"}}},
      {"3DSTATE_CONSTANT_VS",
       words_of(intel_header<CVS>(), CVS::most, {{CVS::buffer0_valid, 1}}),
       {{0, "3DSTATE_CONSTANT_VS: buffer0_valid 1"}}},
      {"3DSTATE_CONSTANT_GS",
       words_of(intel_header<CGS>(), CGS::most, {}),
       {{0, "3DSTATE_CONSTANT_GS: buffer0_valid 0"}}},
      {"3DSTATE_CONSTANT_PS",
       words_of(intel_header<CPS>(), CPS::most,
                {{CPS::buffer0_valid, 1}, {CPS::buffer0_address, 0x100}, {CPS::buffer0_read_length, 3}}),
       {{1, "buffer0_address 0x00002000, buffer0_read_length 3"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const decoded d = decode(c.words, kSandybridge);
    EXPECT_EQ(d.failures, 0);
    expect_every_word_once(d, c.words.size());
    // Equal sizes mean that no note was printed, so lines[word] is the line of that word. This has
    // to be an assertion, because the loop below indexes lines without a check of its own.
    ASSERT_EQ(d.lines.size(), c.words.size()) << d.raw;
    // One line holds several fields, so each expected text is searched for within the line and not
    // compared with all of it.
    for (const auto &[word, text] : c.texts)
      EXPECT_NE(d.lines[word].find(text), std::string::npos) << "word " << word << ": " << d.lines[word];
  }
}

// URB_FENCE must lie within one 64-byte line of the batch: the decoder
// reports one that crosses a line boundary.
TEST(Decode, UrbFenceAcrossACacheLineIsReported) {
  // kAddress is a multiple of 64, so a line of the batch is 16 words. The fence takes three words:
  // after 13 noops it fills words 13 to 15 and still fits, after 14 it reaches word 16 and
  // crosses, and after 16 it starts a new line.
  struct Case {
    unsigned noops;
    int failures;
  } const cases[] = {{0, 0}, {13, 0}, {14, 1}, {15, 1}, {16, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.noops << " words before the fence");
    std::vector<uint32_t> words(c.noops, MI_NOOP);
    // The fence values are not in ascending order, but order notes do not add to the failures, so
    // the count depends on the position alone.
    words.insert(words.end(), {intel_header<URB>(), pack(URB::vs_fence, 1), pack(URB::sf_fence, 2)});
    const decoded d = decode(words, kIronlake);
    EXPECT_EQ(d.failures, c.failures) << d.raw;
    // The note must appear exactly when a failure is expected, so a failure with some other cause
    // does not pass.
    EXPECT_EQ(d.raw.find("URB_FENCE crosses a 64-byte boundary") != std::string::npos, c.failures != 0) << d.raw;
    expect_every_word_once(d, words.size());
  }
}

// Every row of the MI, 2D and generation 4-6 tables decodes to its own name
// at its shortest length (or the first row of a shared opcode).
struct row_case {
  uint32_t header;
  // The row's minimum length, used both for the length in the header and for the size of the
  // batch, so that the command ends exactly at the batch's end.
  uint32_t words;
  const char *name;
};

// Expands the command lists of the decoder's own tables into plain rows, so a command added to a
// list is tested without an edit here. The order of the rows is kept, which the search for shared
// opcodes depends on.
std::vector<row_case> table_rows() {
  std::vector<row_case> rows;
// Each macro takes the columns of its list in order and ignores those it has no use for. A column
// added to a list needs a parameter here too.
#define MI_CASE(id, name, op, min, max, mask) rows.push_back({mi_cmd(op, min), min, name});
#define BLT_CASE(id, name, op, min, max) rows.push_back({blt_cmd(op, min), min, name});
#define GEN4_CASE(id, name, op, min, max) rows.push_back({gen4_cmd(op, min), min, name});
  INTEL_MI_COMMANDS(MI_CASE)
  INTEL_2D_COMMANDS(BLT_CASE)
  INTEL_GEN4_COMMANDS(GEN4_CASE)
#undef MI_CASE
#undef BLT_CASE
#undef GEN4_CASE
  return rows;
}

TEST(Decode, EveryTableRowDecodesToItsName) {
  const std::vector<row_case> rows = table_rows();
  for (size_t r = 0; r < rows.size(); ++r) {
    const row_case &row = rows[r];
    // The words after the header are zero, so only the header decides which name is printed.
    std::vector<uint32_t> words(row.words, 0);
    words[0] = row.header;
    const decoded d = decode(words, kG4x);
    bool shadowed = false;
    // The decoder takes the first row that matches, so a later row with the same header would
    // print the earlier row's name; opcode 0x55 gives XY_FULL_BLT, for example. Whole headers are
    // compared, which means opcode and shortest length together.
    for (size_t e = 0; e < r; ++e)
      shadowed |= rows[e].header == row.header;
    if (shadowed)
      continue;
    ASSERT_FALSE(d.lines.empty());
    // The name must start the very first line. That allows details after it, as in "URB_FENCE: ",
    // and also rules out a note printed before the command.
    EXPECT_EQ(d.lines[0].rfind(row.name, 0), 0u) << d.raw;
    EXPECT_EQ(d.failures, 0) << d.raw;
    expect_every_word_once(d, words.size());
  }
}

// The layouts' own check rejects fields that overlap on a generation, run
// into a header's opcode or length, or lie past the packet's words.
constexpr intel_field kOverlapping[] = {{1, 0, 9, INTEL_GENS_GALL}, {1, 9, 12, INTEL_GENS_G4}, {}};
// Both fields use bit 26 of word 1, but for different generations, so they never meet in one
// packet and the layout is accepted.
constexpr intel_field kOtherGenerations[] = {{1, 26, 31, INTEL_GENS_G6}, {1, 26, 26, INTEL_GENS_G45}, {}};
// A field in word 0. Whether that is allowed depends on the client: a command keeps its opcode and
// length there, while a state structure has no header and may use the whole word.
constexpr intel_field kInTheHeader[] = {{0, 6, 9, INTEL_GENS_GALL}, {}};
// The first field ends at bit 9 and the second starts at bit 9, and their generations intersect,
// so one shared bit is enough for a rejection.
static_assert(!intel_layout_sound(kOverlapping, intel_packet_client::state, 3));
static_assert(intel_layout_sound(kOtherGenerations, intel_packet_client::state, 3));
// The same fields as in the line above, now with a packet of one word: word 1 lies past its end.
static_assert(!intel_layout_sound(kOtherGenerations, intel_packet_client::state, 1));
static_assert(!intel_layout_sound(kInTheHeader, intel_packet_client::cmd_3d, 3));
static_assert(intel_layout_sound(kInTheHeader, intel_packet_client::state, 3));

// Headers built from the layouts are the driver's known command words.
using SP6 = PKT_3DSTATE_SAMPLER_STATE_POINTERS;
// The flags are added rather than combined with |, so two flags on the same bit would carry and
// change the sum. Here the header 0x78010002 and three flags worth 0x1300 give 0x78011302. The low
// 2 is the length, stored as words less two, for a packet of four words.
static_assert(intel_header<BTP6>() + flag(BTP6::vs_changed) + flag(BTP6::gs_changed) + flag(BTP6::ps_changed) ==
              0x78011302u);
static_assert(intel_header<SP6>() + flag(SP6::vs_changed) + flag(SP6::gs_changed) + flag(SP6::ps_changed) ==
              0x78021302u);
static_assert(intel_header<PKT_3DSTATE_VIEWPORT_STATE_POINTERS>() +
                  flag(PKT_3DSTATE_VIEWPORT_STATE_POINTERS::clip_changed) +
                  flag(PKT_3DSTATE_VIEWPORT_STATE_POINTERS::sf_changed) +
                  flag(PKT_3DSTATE_VIEWPORT_STATE_POINTERS::cc_changed) ==
              0x780d1c02u);
static_assert(intel_header<PKT_3DSTATE_URB>() == 0x78050001u &&
              intel_header<PKT_3DSTATE_CC_STATE_POINTERS>() == 0x780e0002u);
// The argument of intel_header is the total number of words: 5 is stored as 3.
static_assert(intel_header<PKT_3DSTATE_DEPTH_BUFFER>(5) == 0x79050003u && PIPE_CONTROL == 0x7a000002u);

// Every command layout decodes its own shortest form on each generation it
// is given for: the name first, no failure, every word once.
struct layout_case {
  const char *name;
  uint32_t header, words;
  // A set of generation bits, not a single number; the test picks a layout by a common bit with
  // the chip's generation.
  uint8_t gens;
};

template <class P>
void add_layout_case(std::vector<layout_case> *cases, const char *name, uint8_t gens) {
  // State structures are not commands and have no header to decode. With if constexpr the body is
  // not even instantiated for them, so intel_header need not compile for such a layout.
  if constexpr (P::client != intel_packet_client::state) {
    // A packet with repeating groups gets one group on top of its least length, so that the
    // group's fields are decoded as well. A packet without groups gets P::most words.
    const uint32_t words = P::group ? P::least + P::group : P::most;
    cases->push_back({name, intel_header<P>(words), words, gens});
  }
}

std::vector<layout_case> layout_cases() {
  std::vector<layout_case> cases;
// The list passes more columns than are needed; the trailing ones are swallowed by the variadic
// part. The generation column is pasted onto INTEL_GENS_, so it must be the suffix of such a
// constant.
#define LAYOUT_CASE(id, name, client_, opcode_, gens_, ...) add_layout_case<PKT_##id>(&cases, name, INTEL_GENS_##gens_);
  INTEL_PACKETS(LAYOUT_CASE)
#undef LAYOUT_CASE
  return cases;
}

TEST(Decode, EveryLayoutDecodesItsShortestForm) {
  const std::vector<layout_case> cases = layout_cases();
  // An empty list would let the loop below pass without testing anything.
  ASSERT_FALSE(cases.empty());
  for (const layout_case &c : cases) {
    for (uint32_t chip : {k965, kIronlake, kSandybridge}) {
      // The last branch takes every other chip for generation 6, so a chip added to the loop needs
      // its own branch here.
      const uint8_t gen = chip == k965 ? INTEL_GENS_G4 : chip == kIronlake ? INTEL_GENS_G5 : INTEL_GENS_G6;
      if (!(c.gens & gen))
        continue;
      std::vector<uint32_t> words(c.words, 0);
      words[0] = c.header;
      const decoded d = decode(words, chip);
      ASSERT_FALSE(d.lines.empty()) << c.name;
      EXPECT_EQ(d.lines[0].rfind(c.name, 0), 0u) << d.raw;
      EXPECT_EQ(d.failures, 0) << d.raw;
      // A bad count is only a note and leaves failures at 0, so it has to be looked for
      // separately.
      EXPECT_EQ(d.raw.find("Bad count"), std::string::npos) << d.raw;
      expect_every_word_once(d, words.size());
    }
  }
}

// A batch the driver could write, cut at every length: the command that
// runs past the end is reported once and nothing past the end is read.
TEST(Decode, TruncatedBatchesReportTheCutCommand) {
  // Commands of 7, 6, 3, 6, 4, 1 and 1 words, 28 in all. Their payloads are zero, and each length
  // in a header matches the words that follow it.
  const std::vector<uint32_t> batch = {gen4_cmd(OP_CMD_3DSTATE_PIPELINED_POINTERS, 7),
                                       0,
                                       0,
                                       0,
                                       0,
                                       0,
                                       0,
                                       kColorBlt,
                                       BR13_8888,
                                       0,
                                       0,
                                       0,
                                       0,
                                       gen4_cmd(OP_CMD_3DSTATE_VERTEX_ELEMENTS, 3),
                                       0,
                                       0,
                                       gen4_cmd(OP_CMD_3DPRIMITIVE, 6),
                                       0,
                                       0,
                                       0,
                                       0,
                                       0,
                                       PIPE_CONTROL,
                                       0,
                                       0,
                                       0,
                                       MI_NOOP,
                                       MI_BATCH_BUFFER_END};
  // The index of each command's first word, which is the running sum of the lengths above. It has
  // to be changed together with the batch.
  const std::vector<size_t> starts = {0, 7, 13, 16, 22, 26, 27};
  for (size_t cut = 1; cut <= batch.size(); ++cut) {
    const std::vector<uint32_t> words(batch.begin(), batch.begin() + static_cast<long>(cut));
    const decoded d = decode(words, kSandybridge);
    // A cut at a command's start leaves only complete commands. The full length, 28, is no start
    // and is therefore tested separately. A cut at 10 keeps three of the six words of the blit and
    // must fail, while a cut at 13 keeps all of it.
    const bool at_boundary = std::find(starts.begin(), starts.end(), cut) != starts.end() || cut == batch.size();
    // Exactly one failure is expected, because the cut command is the last one and its remaining
    // words must not be decoded as commands of their own.
    EXPECT_EQ(d.failures, at_boundary ? 0 : 1) << "cut at " << cut << "\n" << d.raw;
    EXPECT_EQ(d.raw.find("Buffer size too small") != std::string::npos, !at_boundary) << d.raw;
    expect_every_word_once(d, cut);
  }
}

TEST(Decode, RandomBatchesPrintEveryWordOnceOnEveryGeneration) {
  // The seed is fixed and the output of mt19937 is set by the C++ standard, so a failing batch
  // comes back on every run.
  std::mt19937 rng(1234);
  for (uint32_t chip : {k965, kG4x, kIronlake, kSandybridge, kGen2}) {
    for (int round = 0; round < 200; ++round) {
      std::vector<uint32_t> words(1 + rng() % 64);
      for (uint32_t &w : words) {
        w = rng();
        // The mask clears the length bits above the lowest three and leaves the bits outside the
        // length as drawn, so opcodes remain random. The other half of the words keep any length,
        // which also exercises commands that run past the batch.
        if (rng() % 2)
          w &= ~CMD_LENGTH_MASK | 0x7;  // short lengths: more commands per batch
      }
      // Both modes are drawn, since the words after an end command must be printed once whether
      // they are decoded or left bare.
      const decoded d = decode(words, chip, rng() % 2);
      expect_every_word_once(d, words.size());
      EXPECT_GE(d.failures, 0);
      // An assertion in the helper does not end this test, so the loop stops itself at the first
      // bad batch instead of dumping up to 1000 of them.
      if (HasFailure())
        return;
    }
  }
}

// A length of 0 must not lead to a read of the first word, which would show up here as a printed
// line.
TEST(Decode, EmptyBatchPrintsNothing) {
  const decoded d = decode({}, kG4x);
  EXPECT_EQ(d.raw, "");
  EXPECT_EQ(d.failures, 0);
}

}  // namespace
