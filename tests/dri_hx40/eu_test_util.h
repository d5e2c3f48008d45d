// Shared pieces of the EU assembler tests: the chips they run on, a fixture
// holding a program, an independent packer for expected instructions (raw
// bit numbers of the hardware layout, not the assembler's field names) and
// helpers that lay out expected disassembly columns.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_eu.h"

namespace eu_test {

struct chip {
  const char *name;
  int gen;
  bool g4x;
};

inline const chip kChips[] = {
    {"965", 4, false},
    {"G4x", 4, true},
    {"Ironlake", 5, false},
    {"Sandybridge", 6, false},
};

inline std::string chip_name(const ::testing::TestParamInfo<chip> &info) { return info.param.name; }

// Register files, types and encodings as numbers, for building expectations.
enum : uint32_t { ARF = 0, GRF = 1, MRF = 2, IMM = 3 };
enum : uint32_t { UD = 0, D = 1, UW = 2, W = 3, UB = 4, B = 5, F = 7 };

// An expected instruction, filled field by field at documented bit numbers.
struct bits {
  uint32_t dw[4] = {};

  bits &put(unsigned lo, unsigned hi, uint32_t v) {
    EXPECT_EQ(lo / 32, hi / 32) << "field crosses a dword";
    const unsigned width = hi - lo + 1;
    const uint32_t mask = width == 32 ? ~0u : (1u << width) - 1;
    EXPECT_EQ(v & ~mask, 0u) << "value " << v << " does not fit bits " << lo << "-" << hi;
    dw[lo / 32] = (dw[lo / 32] & ~(mask << (lo % 32))) | ((v & mask) << (lo % 32));
    return *this;
  }
  // Dword 0 basics.
  bits &op(uint32_t opcode, uint32_t exec_size) { return put(0, 6, opcode).put(21, 23, exec_size); }
  // align1 direct destination.
  bits &dst(uint32_t file, uint32_t type, uint32_t nr, uint32_t subnr = 0, uint32_t hs = 1) {
    return put(32, 33, file).put(34, 36, type).put(48, 52, subnr).put(53, 60, nr).put(61, 62, hs);
  }
  // align1 direct source i (0 or 1).
  bits &src(int i, uint32_t file, uint32_t type, uint32_t nr, uint32_t subnr, uint32_t vs, uint32_t w, uint32_t hs) {
    const unsigned kind = 37 + 5 * i, base = 64 + 32 * i;
    return put(kind, kind + 1, file)
        .put(kind + 2, kind + 4, type)
        .put(base, base + 4, subnr)
        .put(base + 5, base + 12, nr)
        .put(base + 16, base + 17, hs)
        .put(base + 18, base + 20, w)
        .put(base + 21, base + 24, vs);
  }
  // An 8-wide float GRF source, region 8;8,1.
  bits &src8(int i, uint32_t nr, uint32_t type = F) { return src(i, GRF, type, nr, 0, 4, 3, 1); }
  // Immediate source 0 (also marks source 1 with its type) or source 1.
  bits &imm(int i, uint32_t type, uint32_t value) {
    if (i == 0)
      put(37, 38, IMM).put(39, 41, type).put(42, 43, 0).put(44, 46, type);
    else
      put(42, 43, IMM).put(44, 46, type);
    return put(96, 127, value);
  }
  // ip as destination and source 0 (region written 0;1,0 in a 1-wide
  // instruction, which IP-relative branches are while their operands are set).
  bits &ip_ip() { return dst(ARF, UD, 0xA0, 0, 1).src(0, ARF, UD, 0xA0, 0, 0, 0, 0); }
  bits &null_dst(uint32_t type = F) { return dst(ARF, type, 0); }
  bits &null_src(int i, uint32_t type = F) { return src(i, ARF, type, 0, 0, 4, 3, 1); }
};

inline ::testing::AssertionResult same_bits(const brw_eu_insn &actual, const bits &expected) {
  bool same = true;
  for (int i = 0; i < 4; i++)
    same &= actual.dw[i] == expected.dw[i];
  if (same)
    return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  for (int i = 0; i < 4; i++) {
    char line[96];
    std::snprintf(line, sizeof line, "\n  dword %d: got 0x%08x want 0x%08x diff 0x%08x", i, actual.dw[i],
                  expected.dw[i], actual.dw[i] ^ expected.dw[i]);
    failure << line;
  }
  return failure;
}

// Disassembly of n instructions into a string.
inline std::string disasm(const brw_eu_insn *insns, unsigned n, int gen, int *err = nullptr) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  int result = 0;
  for (unsigned i = 0; i < n; i++)
    result |= brw_disasm_insn(f, &insns[i], gen);
  std::fclose(f);
  std::string text(buf, len);
  std::free(buf);
  if (err)
    *err = result;
  return text;
}

// One space, then spaces up to the column.
inline void pad_to(std::string &s, size_t column) {
  const size_t start = s.rfind('\n') + 1;
  do
    s += ' ';
  while (s.size() - start < column);
}

// Expected first line: opcode field, then destination, sources and options
// at columns 16, 32, 48 and 64 (empty parts are skipped).
inline std::string line(const std::string &opfield, const std::string &dst, const std::string &src0,
                        const std::string &src1, const std::string &opts) {
  std::string s = opfield;
  if (!dst.empty()) {
    pad_to(s, 16);
    s += dst;
  }
  if (!src0.empty()) {
    pad_to(s, 32);
    s += src0;
  }
  if (!src1.empty()) {
    pad_to(s, 48);
    s += src1;
  }
  pad_to(s, 64);
  return s + opts + ";\n";
}

// A SEND's text: the instruction fields, then the descriptor line from
// column 16, then the options from column 64. The disassembler counts
// columns from the start of that line, through any newline the descriptor
// itself contains.
inline std::string send_lines(const std::string &opfield, const std::string &dst, const std::string &src0,
                              const std::string &desc, const std::string &opts) {
  std::string s = opfield;
  pad_to(s, 16);
  s += dst;
  pad_to(s, 32);
  s += src0 + "\n                " + desc;
  size_t column = 16 + desc.size();
  do {
    s += ' ';
    column++;
  } while (column < 64);
  return s + opts + ";\n";
}

// quarter is "" for execution sizes that show none.
inline std::string opts(int gen, const std::string &inner, const std::string &quarter = "1Q",
                        const std::string &gen6_we = "WE_normal") {
  if (gen != 6)
    return "{ " + inner + " }";
  return "{ " + inner + " " + gen6_we + (quarter.empty() ? "" : " " + quarter) + " }";
}

// One case of a round-trip table: what to emit, and the instructions and
// text expected on a chip (generation, G4x flag).
struct round_trip {
  const char *name;
  void (*emit)(brw_eu_program *p);
  std::vector<bits> (*want)(int gen, bool g4x);
  std::string (*text)(int gen, bool g4x);
  int min_gen = 4;  // messages that exist from this generation on
};

inline void check(const round_trip &rt, brw_eu_program *p, const chip &c) {
  if (c.gen < rt.min_gen)
    return;
  SCOPED_TRACE(rt.name);
  rt.emit(p);
  const std::vector<bits> want = rt.want(c.gen, c.g4x);
  ASSERT_EQ(p->insn_count, want.size());
  for (unsigned i = 0; i < want.size(); i++)
    EXPECT_TRUE(same_bits(p->instructions[i], want[i])) << "instruction " << i;
  int err = 1;
  EXPECT_EQ(disasm(p->instructions, p->insn_count, c.gen, &err), rt.text(c.gen, c.g4x));
  EXPECT_EQ(err, 0);
}

// A zero-filled backend context that only names the chip.
struct eu_backend {
  eu_backend(int gen, bool g4x) : rec(static_cast<brw_context_record *>(std::calloc(1, sizeof(brw_context_record)))) {
    rec->intel.gen = static_cast<uint32_t>(gen);
    rec->intel.is_g4x = g4x;
  }
  ~eu_backend() { std::free(rec); }
  eu_backend(const eu_backend &) = delete;
  eu_backend &operator=(const eu_backend &) = delete;
  brw_context_record *rec;
};

class EuTest : public ::testing::TestWithParam<chip> {
 protected:
  void SetUp() override {
    brw.intel.gen = static_cast<uint32_t>(GetParam().gen);
    brw.intel.is_g4x = GetParam().g4x;
    p = std::make_unique<brw_eu_program>();
    brw_eu_begin_program(&brw, p.get());
  }

  int gen() const { return GetParam().gen; }
  const brw_eu_insn &insn(unsigned i) const { return p->instructions[i]; }
  std::string text(unsigned first, unsigned count, int *err = nullptr) const {
    return disasm(&p->instructions[first], count, gen(), err);
  }
  std::string text() const { return text(0, p->insn_count); }

  eu_backend backend_{0, false};
  brw_context_record &brw = *backend_.rec;
  std::unique_ptr<brw_eu_program> p;
};

}  // namespace eu_test
