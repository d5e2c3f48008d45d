/*
 * Prints a batch of GPU command words to stderr as annotated text and returns how many problems it
 * counted. intel_batch_decode sets up a decoder over the caller's words, whose loop takes one
 * command at a time: the client bits of its first word pick MI, 2D or 3D decoding, and the opcode
 * then selects either a packet layout with texts per word or a plain row giving a name and length
 * limits. Handlers return the number of words they used, and zero ends the walk. The tables are
 * built at compile time from macro lists. Only the head and tail addresses outlive a call, so they
 * must be set before the decode that should mark them.
 */
#include "dri/intel/intel_decode.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <span>
#include <string>

#include "dri/intel/intel_chipset.h"
#include "dri/intel/intel_reg.h"

namespace {

// A command known only by name and length. The opcode is compared after the caller has extracted
// it from the header, so the same number can stand for different commands in different tables.
struct command_row {
  uint32_t opcode;
  uint32_t min, max;  // words; max 1: a single word without a length field
  const char *name;
  // Header bits holding the length in words less two. Word rows set it to 0, and table_row does
  // not read it when max is 1.
  uint32_t length_mask;
  // find_row skips such a row on other generations. If an opcode has both a generation 2 row and a
  // general one, the generation 2 row has to come first, since the first match wins.
  bool gen2_only;
};

// Each macro fits the columns of its lists to command_row and drops the id; where a list has no
// mask or generation column, a constant fills the member.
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

// ---- packet layouts: the field texts of intel_packets.def ----
enum class value_kind : uint8_t {
  dec,
  signed16,
  hex4,
  hex8,
  address,  // the field in place
  plus_one,
  rows64,       // (value + 1) 64-byte rows, in bytes
  dwords_hex2,  // dwords, in bytes
  en_dis,
  if_set,    // the text when the field is set
  if_clear,  // the text when it is clear
  base,      // a base address under its modify bit (the field)
  bound,     // an upper bound under its modify bit: disabled when the word is the bit alone
  blt_format,
  surface_type,
  depth_format,
  post_sync,
  topology,
  component_x,
  component_y,
  component_z,
  component_w,
};

// The text is read for if_set and if_clear only, and stays null for the other kinds.
struct line_arg {
  intel_field field;
  value_kind how;
  const char *text = nullptr;
};
struct line_row {
  // Word index from the header at 0, and a mask of generation bits. Several rows may describe the
  // same word for different generations.
  uint8_t word, gens;
  const char *text;  // one %s per argument
  line_arg args[6];
};
// The text is printed when field a is smaller than field b; equal values pass.
struct check_row {
  intel_field a, b;
  const char *text;
};
// A named field, for the words a layout gives no text of its own.
struct field_row {
  const char *name;
  intel_field field;
};

struct packet_layout {
  const char *name;
  intel_packet_client client;
  uint32_t opcode;
  uint8_t gens;
  // Lengths in words, header included. A non-zero group means the packet has least words followed
  // by whole groups of that many words.
  uint32_t least, most, group;
  intel_length_rule rule;
  std::span<const line_row> lines;
  std::span<const check_row> checks;
  std::span<const field_row> fields;
  // The packet has to lie within one cache line; decode_layout counts a failure when it does not.
  bool one_cache_line;

  bool takes(uint32_t length) const {
    // With least 5 and group 4 the lengths 5, 9 and 13 pass. The test against least has to come
    // first because the subtraction is unsigned: with least 5 and group 2, a length of 3 would
    // wrap to 4294967294, which divides evenly.
    if (group)
      return length >= least && (length - least) % group == 0;
    return length >= least && length <= most;
  }
};

// Each packet's rows, in a record that sees its PKT_<id> field constants by
// their plain names. Every list ends with an empty row (no array is empty).
#define DECODE_LINE(word, gens, text, ...) line_row{word, INTEL_GENS_##gens, text, {__VA_ARGS__}},
// Without a third argument the braces end in a comma, which an initializer list allows, and the
// text keeps its null default.
#define DECODE_VALUE(field, how, ...) \
  line_arg { field, value_kind::how, __VA_ARGS__ }
#define DECODE_CHECK(a, b, text) check_row{a, b, text},
// The constant itself carries the word, the bit range and the generations, so those columns are
// dropped; the field's own spelling becomes the printed name.
#define DECODE_FIELD(word, field, lo, hi, gens) field_row{#field, field},
#define DECODE_SKIP(...)
// Expands the same layout list three times, with DECODE_SKIP swallowing the entries each array
// does not want, so lines, checks and fields cannot drift apart from the packet's single
// description.
#define DECODE_ROWS(id, ...)                                                                                       \
  struct rows_##id : PKT_##id {                                                                                    \
    static constexpr line_row lines[] = {INTEL_LAYOUT_##id(DECODE_SKIP, DECODE_LINE, DECODE_VALUE, DECODE_SKIP)    \
                                             line_row{}};                                                          \
    static constexpr check_row checks[] = {INTEL_LAYOUT_##id(DECODE_SKIP, DECODE_SKIP, DECODE_VALUE, DECODE_CHECK) \
                                               check_row{}};                                                       \
    static constexpr field_row fields[] = {INTEL_LAYOUT_##id(DECODE_FIELD, DECODE_SKIP, DECODE_SKIP, DECODE_SKIP)  \
                                               field_row{}};                                                       \
  };
INTEL_PACKETS(DECODE_ROWS)

template <class T, size_t N>
constexpr std::span<const T> rows_of(const T (&rows)[N]) {
  // Leaves out the closing empty row. A packet without entries of a kind thus gives an empty span,
  // which find_layout relies on.
  return {rows, N - 1};
}
// The spans point into static arrays of the rows records, so they stay valid for the whole run of
// the program.
#define DECODE_LAYOUT(id, text, client, opcode, gens, least, most, group, rule) \
  packet_layout{text,                                                           \
                intel_packet_client::client,                                    \
                opcode,                                                         \
                INTEL_GENS_##gens,                                              \
                least,                                                          \
                most,                                                           \
                group,                                                          \
                intel_length_rule::rule,                                        \
                rows_of(rows_##id::lines),                                      \
                rows_of(rows_##id::checks),                                     \
                rows_of(rows_##id::fields),                                     \
                intel_in_one_cache_line<PKT_##id>},
// Order matters where layouts share a client, opcode and generation: find_layout takes the first
// that fits the length.
constexpr packet_layout kLayouts[] = {INTEL_PACKETS(DECODE_LAYOUT)};
#undef DECODE_LAYOUT
#undef DECODE_ROWS
#undef DECODE_SKIP
#undef DECODE_CHECK
#undef DECODE_FIELD
#undef DECODE_VALUE
#undef DECODE_LINE

// A null entry inside a table is a gap and gets the same fallback text as a value past its end.
const char *name_of(std::span<const char *const> names, uint32_t value, const char *otherwise) {
  return value < names.size() && names[value] ? names[value] : otherwise;
}

// Value 1 stands for the component itself, so its table entry is null and the letter is used: for
// Y, 1 gives "Y", 2 gives "0.0" and 6 gives "fail".
const char *component_name(uint32_t control, const char *letter) {
  static const char *const kNames[] = {"nostore", nullptr, "0.0", "1.0", "0x1", "VID"};
  return control == 1 ? letter : name_of(kNames, control, "fail");
}

// The text of one argument of a word's line.
std::string value_text(const line_arg &arg, uint32_t word) {
  static const char *const kBltFormats[] = {"8", "565", "1555", "8888"};
  static const char *const kSurfaceTypes[] = {"1D", "2D", "3D", "CUBE", "BUFFER", nullptr, nullptr, "NULL"};
  static const char *const kDepthFormats[] = {"s8_z24float", "z32float", "z24s8", nullptr, nullptr, "z16"};
  static const char *const kPostSync[] = {"no write", "qword write", "PS_DEPTH_COUNT write", "TIMESTAMP write"};
  static const char *const kTopologies[] = {nullptr,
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
  const uint32_t v = intel_unpack(arg.field, word);
  // The word with the field's bits cleared. For base and bound the field is just the modify bit,
  // so this is the address: 0x00010001 with a modify bit at bit 0 leaves 0x00010000.
  const uint32_t rest = word & ~intel_field_bits(arg.field);
  char buf[48];
  switch (arg.how) {
  case value_kind::dec: std::snprintf(buf, sizeof buf, "%u", v); break;
  // The cast makes bit 15 the sign, so 0xfffe prints as -2.
  case value_kind::signed16: std::snprintf(buf, sizeof buf, "%d", int(int16_t(v))); break;
  case value_kind::hex4: std::snprintf(buf, sizeof buf, "0x%04x", v); break;
  case value_kind::hex8: std::snprintf(buf, sizeof buf, "0x%08x", v); break;
  // Packing the value again puts it back at its own bits and leaves the others zero: a field from
  // bit 5 to 31 of 0x00012345 prints 0x00012340.
  case value_kind::address: std::snprintf(buf, sizeof buf, "0x%08x", intel_pack(arg.field, v)); break;
  case value_kind::plus_one: std::snprintf(buf, sizeof buf, "%u", v + 1); break;
  // A stored 3 means 4 rows and prints 256.
  case value_kind::rows64: std::snprintf(buf, sizeof buf, "%u", (v + 1) * 64); break;
  case value_kind::dwords_hex2: std::snprintf(buf, sizeof buf, "0x%02x", v * 4); break;
  case value_kind::en_dis: return v ? "en" : "dis";
  // An empty result makes the %s vanish from the line. The null test is needed because a
  // std::string must not be built from a null pointer.
  case value_kind::if_set: return v && arg.text ? arg.text : "";
  case value_kind::if_clear: return v || !arg.text ? "" : arg.text;
  case value_kind::base:
    if (!v)
      return "base not updated";
    std::snprintf(buf, sizeof buf, "base address 0x%08x", rest);
    break;
  case value_kind::bound:
    if (!v)
      return "upper bound not updated";
    if (rest == 0)
      return "upper bound disabled";
    std::snprintf(buf, sizeof buf, "upper bound 0x%08x", rest);
    break;
  case value_kind::blt_format: return name_of(kBltFormats, v, "unknown");
  case value_kind::surface_type: return name_of(kSurfaceTypes, v, "unknown");
  case value_kind::depth_format: return name_of(kDepthFormats, v, "unknown");
  case value_kind::post_sync: return name_of(kPostSync, v, "unknown");
  case value_kind::topology: return name_of(kTopologies, v, "fail");
  case value_kind::component_x: return component_name(v, "X");
  case value_kind::component_y: return component_name(v, "Y");
  case value_kind::component_z: return component_name(v, "Z");
  case value_kind::component_w: return component_name(v, "W");
  }
  // Reached by the cases that printed into buf; the named values have returned already. The
  // conversion to std::string copies the text before buf goes away.
  return buf;
}

// A line's text with each %s replaced by its argument's.
std::string line_text(const line_row &row, uint32_t word) {
  std::string out;
  size_t next = 0;
  for (const char *c = row.text; *c; ++c) {
    // A %s beyond the sixth, or any other percent sign, is copied as it stands. That is harmless
    // because the caller prints the result as an argument and not as a format.
    if (c[0] == '%' && c[1] == 's' && next < std::size(row.args)) {
      out += value_text(row.args[next++], word);
      // Steps over the s; the loop's own increment then moves past it.
      ++c;
    } else {
      out += *c;
    }
  }
  return out;
}

// The named fields of a word: "name value" each, a whole word or a field
// running to bit 31 from above bit 0 (an address in place) in hex.
std::string fields_text(std::span<const field_row> fields, uint32_t at, uint8_t gen_bit, uint32_t word) {
  std::string out;
  for (const field_row &f : fields) {
    if (f.field.word != at || !(f.field.gens & gen_bit))
      continue;
    char buf[80];
    const uint32_t v = intel_unpack(f.field, word);
    // A field that ends at bit 31 and is at least 16 bits wide is shown in place: bits 12 to 31
    // print as an address with twelve low zero bits, while bits 24 to 31 print as a small decimal
    // number.
    if (f.field.hi == 31 && (f.field.lo == 0 || f.field.hi - f.field.lo >= 15))
      std::snprintf(buf, sizeof buf, "%s%s 0x%08x", out.empty() ? "" : ", ", f.name, intel_pack(f.field, v));
    else
      std::snprintf(buf, sizeof buf, "%s%s %u", out.empty() ? "" : ", ", f.name, v);
    out += buf;
  }
  // Empty when no field of this generation lies in the word; decode_layout then falls back to a
  // plain text.
  return out;
}

// All ones means no mark: words of a batch that starts on a 4-byte boundary have addresses that
// are multiples of four, so none can equal it. Both values are shared by every decoder in the
// process.
uint32_t g_head = 0xffffffff;
uint32_t g_tail = 0xffffffff;

// Walks one batch. start_ is the index of the current command, and left, word and line all count
// from it, so run moves it only after the whole command has been printed.
class decoder {
 public:
  decoder(const uint32_t *words, uint32_t count, uint32_t gpu_address, int gen, bool keep_going)
      : words_(words),
        count_(count),
        gpu_(gpu_address),
        gen_(gen),
        gen_bit_(intel_gen_bit(gen)),
        keep_going_(keep_going) {}

  int run() {
    while (start_ < count_) {
      const uint32_t used = decode_command();
      // Flushed per command, so what was decoded is already out if the process dies in a later
      // one.
      std::fflush(stderr);
      if (used == 0)
        break;  // the walk ended early
      start_ += used;
    }
    // Counts unknown commands, commands cut off by the end of the batch and packets crossing a
    // cache line. Bad lengths and failed field checks are printed but not counted.
    return failures_;
  }

 private:
  // Cannot wrap: a handler returns more than one word only after fits has accepted that length, so
  // start_ never passes count_.
  uint32_t left() const { return count_ - start_; }
  // There is no range check here; i has to be below left(), which is what the calls to fits
  // establish.
  uint32_t word(uint32_t i) const { return words_[start_ + i]; }

  // Word `i` of the current command, then its text.
  __attribute__((format(printf, 3, 4))) void line(uint32_t i, const char *format, ...) {
    // For example, word 3 of a command starting at index 10 in a batch at 0x1000 is shown at
    // 0x1034.
    const uint32_t address = gpu_ + 4 * (start_ + i);
    // Where head and tail are equal the word is marked HEAD. The blank marker has the same width,
    // which keeps the columns aligned.
    const char *marker = address == g_head ? "HEAD" : address == g_tail ? "TAIL" : "    ";
    std::fprintf(stderr, "0x%08x: %s 0x%08x: %s", address, marker, word(i), i == 0 ? "" : "   ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
  }

  // Prints a remark without address or word. Being static it has no hidden object argument, so its
  // format is argument 1 in the attribute, while for line the object counts as argument 1 and the
  // format is 3.
  __attribute__((format(printf, 1, 2))) static void note(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
  }

  void dwords(uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i)
      line(i, "dword %u\n", i);
  }

  // Returns the length it was given, so a caller can pass it on as the words used. The length must
  // already have been checked with fits.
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
    // Lists only the words that remain, so nothing past the batch is read. Callers answer false by
    // returning 0, which stops run.
    generic(name, left());
    return false;
  }

  // The text is used as a format; texts without a conversion simply ignore the opcode.
  uint32_t unknown(const char *text, uint32_t opcode = 0) {
    line(0, text, opcode);
    ++failures_;
    // The length of an unknown command cannot be told, so the walk goes on at the very next word,
    // and operands of that command may be read as commands themselves.
    return 1;
  }

  uint32_t table_row(const command_row &row, bool mi) {
    uint32_t length = 1;
    if (row.max != 1) {
      // A header field of 1 means three words. The result is at least 2, so a command always moves
      // the walk forward.
      length = (word(0) & row.length_mask) + 2;
      // A length outside the limits only causes a message; the header's length still decides how
      // many words are printed and skipped.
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
    // Every other MI command is a plain row. This one is handled apart because it may end the
    // walk, but it still needs its row, or the lookup above would report it as unknown.
    if (opcode != OP_MI_BATCH_BUFFER_END)
      return table_row(*row, true);
    line(0, "MI_BATCH_BUFFER_END\n");
    // With keep_going_ the end marker counts as a one-word command and decoding continues behind
    // it.
    if (keep_going_)
      return 1;
    // The words behind the end are listed raw, without being read as commands, and 0 then stops
    // run.
    for (uint32_t i = 1; i < left(); ++i)
      line(i, "\n");
    return 0;
  }

  // ---- 2D ----
  uint32_t decode_2d() {
    const uint32_t opcode = blt_opcode(word(0));
    // Worked out before the command is known, since find_layout needs it to choose. For commands
    // of one word these bits are no length, and decode_layout or table_row replaces the result by
    // 1.
    const uint32_t length = (word(0) & CMD_LENGTH_MASK) + 2;
    if (const packet_layout *layout = find_layout(intel_packet_client::cmd_2d, opcode, length))
      return decode_layout(*layout, length);
    const command_row *row = find_row(k2dRows, opcode, gen_);
    if (!row)
      return unknown("2D UNKNOWN\n");
    return table_row(*row, false);
  }

  // ---- generation 4-6 3D ----
  uint32_t decode_3d_gen4() {
    const uint32_t opcode = gen4_opcode(word(0));
    const uint32_t length = (word(0) & CMD_LENGTH_MASK) + 2;
    // Layouts are tried first because they explain the fields; the rows below serve opcodes for
    // which no layout has texts.
    if (const packet_layout *layout = find_layout(intel_packet_client::cmd_3d, opcode, length))
      return decode_layout(*layout, length);
    const command_row *row = find_row(kGen4Rows, opcode, gen_);
    if (!row)
      return unknown("3D UNKNOWN: 3d_965 opcode = 0x%x\n", opcode);
    return table_row(*row, false);
  }

  // ---- commands decoded through their layouts ----
  // The first layout of the generation with field texts whose length rule
  // the command meets, else the first of them (whose rule then reports it).
  const packet_layout *find_layout(intel_packet_client client, uint32_t opcode, uint32_t length) const {
    // Say an opcode has one layout of exactly 4 words and another of exactly 6: length 6 picks the
    // second, while length 5 fits neither and returns the first, so the bad count is reported
    // under its name.
    const packet_layout *first = nullptr;
    for (const packet_layout &layout : kLayouts) {
      // A layout with neither lines nor fields could print nothing useful, so it is passed over
      // and the command falls through to the plain row table.
      if (layout.client != client || layout.opcode != opcode || !(layout.gens & gen_bit_) ||
          (layout.lines.empty() && layout.fields.empty()))
        continue;
      if (layout.takes(length))
        return &layout;
      if (!first)
        first = &layout;
    }
    return first;
  }

  // A length the layout does not give is reported; a lenient layout is
  // still printed with at least its own words, a strict one as plain words.
  uint32_t decode_layout(const packet_layout &layout, uint32_t length) {
    if (layout.most == 1)
      length = 1;  // a command of one word has no length field
    uint32_t n = length;
    if (!layout.takes(length)) {
      note("Bad count in %s\n", layout.name);
      if (layout.rule == intel_length_rule::strict) {
        if (!fits(layout.name, length))
          return 0;
        return generic(layout.name, length);
      }
      // The larger of the two is printed and also skipped: with most 5, a header saying 3 uses
      // five words and one saying 7 uses seven.
      n = std::max(length, layout.most);
    }
    if (!fits(layout.name, n))
      return 0;
    const uint32_t address = gpu_ + 4 * start_;
    // Adds the packet's size to its offset within the line. With 64-byte lines, three words at
    // 0x1038 reach from 56 to 68 and cross.
    if (layout.one_cache_line && address % INTEL_CACHE_LINE + 4 * n > INTEL_CACHE_LINE) {
      // Setting the low bits and adding one gives the start of the next line, 0x1040 for 0x1038
      // with 64-byte lines. This needs the line size to be a power of two.
      note("%s crosses a %u-byte boundary at 0x%08x\n", layout.name, INTEL_CACHE_LINE,
           (address | (INTEL_CACHE_LINE - 1)) + 1);
      ++failures_;
    }
    for (uint32_t i = 0; i < n; ++i) {
      // Folds repeated groups onto the first one, the only one a layout describes. With least 5
      // and group 4, words 5 to 8 stay as they are and word 9 is treated as word 5 again.
      const uint32_t at = layout.group && i >= layout.least ? layout.least + (i - layout.least) % layout.group : i;
      const line_row *row = nullptr;
      for (const line_row &r : layout.lines)
        if (r.word == at && (r.gens & gen_bit_)) {
          row = &r;
          break;
        }
      // A line text takes precedence; the named fields are gathered only for words without one.
      const std::string fields = row ? std::string() : fields_text(layout.fields, at, gen_bit_, word(i));
      // A line text for word 0 replaces the packet name, so it has to identify the command by
      // itself. Without one, the name is printed with any fields after it.
      if (row)
        line(i, "%s\n", line_text(*row, word(i)).c_str());
      else if (i == 0)
        line(0, fields.empty() ? "%s\n" : "%s: %s\n", layout.name, fields.c_str());
      else if (!fields.empty())
        line(i, "%s\n", fields.c_str());
      else
        line(i, "dword %u\n", i);
    }
    // Runs after the words are printed, so a remark follows the packet it concerns. Field
    // positions count from the header without folding, so in a grouped packet they refer to the
    // first group.
    for (const check_row &check : layout.checks)
      if (intel_unpack(check.a, word(check.a.word)) < intel_unpack(check.b, word(check.b.word)))
        note("%s\n", check.text);
    return n;
  }

  // ---- generations 2 and 3 ----
  uint32_t decode_3d_gen2_3() {
    const uint32_t opcode = (word(0) >> GEN3_OPCODE_SHIFT) & GEN3_OPCODE_MASK;
    // These two opcodes are only prefixes: a second opcode in other header bits names the command,
    // so they branch off before the table lookup.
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
    // The generation matters in this lookup, as this is the one table whose rows can be limited to
    // generation 2.
    const command_row *row = find_row(k3d1dRows, opcode, gen_);
    if (!row)
      return unknown("3D UNKNOWN: 3d_1d opcode = 0x%x\n", opcode);
    return table_row(*row, false);
  }

  uint32_t decode_3d_1c() {
    const uint32_t opcode = (word(0) >> OPCODE_3D_1C_SHIFT) & OPCODE_3D_1C_MASK;
    // The rows here are all single words, so a match uses exactly one word.
    const command_row *row = find_row(k3d1cRows, opcode, gen_);
    if (!row)
      return unknown("3D UNKNOWN: 3d_1c opcode = 0x%x\n", opcode);
    return table_row(*row, false);
  }

  // Borrowed from the caller, and has to stay valid until run returns.
  const uint32_t *words_;
  uint32_t count_;
  uint32_t gpu_;
  int gen_;
  // The generation as a mask bit, tested against the gens of layouts, lines and fields; gen_
  // itself serves the row tables and the branches.
  uint8_t gen_bit_;
  bool keep_going_;
  uint32_t start_ = 0;
  int failures_ = 0;
};

}  // namespace

// The GPU address is used for the printed addresses, the head and tail marks and the cache line
// test; the data is read through words. A count of 0 prints nothing and returns 0.
int intel_batch_decode(const uint32_t *words, uint32_t count, uint32_t gpu_address, uint32_t chip_id, bool keep_going) {
  decoder d(words, count, gpu_address, intel_chip_lookup(chip_id)->gen, keep_going);
  return d.run();
}

// Takes GPU addresses, not offsets into the batch. They stay in force for later decodes until they
// are set again.
void intel_decode_set_head_tail(uint32_t head, uint32_t tail) {
  g_head = head;
  g_tail = tail;
}

// Generation 3 primitives are listed as their words, so no vertex format is
// remembered between batches.
void intel_decode_reset() {}
