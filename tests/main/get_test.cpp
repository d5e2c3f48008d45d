// glGet*, glGetString(i), glGetPointerv and glGetError.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "main/dlist.h"
#include "main/arrayobj.h"
#include "main/enable.h"
#include "main/enums.h"
#include "main/get.h"
#include "main/matrix_math.h"
#include "main/transformfeedback.h"
#include "main/state_modules.h"
#include "state_test_context.h"

namespace {

// A row of this type heads a section instead of describing a parameter: its offset field holds the
// section's API mask. Loops over the table must skip it before using pname, location or the value
// count.
bool is_section(const gl_get_descriptor &row) { return row.type == GET_TYPE_API_MASK; }

// Names the row by number, so a failure message can be matched to the table even for a pname
// without a symbolic name. The text needs at most 16 characters, well within the buffer.
std::string row_name(const gl_get_descriptor &row) {
  char text[64];
  snprintf(text, sizeof text, "pname 0x%x", row.pname);
  return text;
}

// Groups the many row types by how they convert. Integers and 64-bit integers keep their value,
// booleans become 0 or 1, floating values are rounded, and normalized values are scaled so that
// 1.0 maps to the largest integer.
enum class kind { integer, int64, boolean, floating, normalized };

// Relies on the numeric order of the GET_TYPE constants: the bit types, the plain float types and
// the normalized types must each stay contiguous. A type that matches no range, such as
// GET_TYPE_CONST or GET_TYPE_INT_N, is treated as an integer, so a new type placed elsewhere in
// the enum silently gets integer conversion.
kind kind_of(uint8_t type) {
  if (type == GET_TYPE_INT64)
    return kind::int64;
  if (type == GET_TYPE_BOOLEAN || (type >= GET_TYPE_BIT_0 && type <= GET_TYPE_BIT_5))
    return kind::boolean;
  if (type >= GET_TYPE_FLOAT && type <= GET_TYPE_FLOAT_4)
    return kind::floating;
  // This range also has to cover GET_TYPE_DOUBLEN and both matrix types, so matrix elements read
  // through an integer getter are scaled like colours, not rounded.
  if (type >= GET_TYPE_FLOATN && type <= GET_TYPE_MATRIX_T)
    return kind::normalized;
  return kind::integer;
}

// What each getter must answer for a row of this type whose exact value is d.
struct expected {
  // There is no member for glGetDoublev, because its answer is the exact value d that the other
  // four are derived from.
  GLboolean b;
  GLint i;
  GLint64 i64;
  GLfloat f;
};

// Works out the conversions independently of the getters, so tests can compare the two. The same
// value gives different integers by kind: 0.5 becomes 1 as a floating value, 1073741823 as a
// normalized one and 1 as a boolean.
expected expect_from(kind k, double d) {
  expected e{};
  // The boolean and float answers follow one rule for all kinds. The boolean is a plain test
  // against zero without rounding, so -0.49 is true although its integer answer is 0.
  e.b = d != 0.0;
  e.f = static_cast<GLfloat>(d);
  switch (k) {
  case kind::integer:
  case kind::int64:
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined. Only 64-bit values can reach the limits: 5000000000 becomes 2147483647. The
    // minimum is written as a subtraction since 2147483648 is not an int literal.
    e.i = d > 2147483647.0 ? 2147483647 : d < -2147483648.0 ? -2147483647 - 1 : static_cast<GLint>(d);
    // A double holds every integer exactly only up to 2^53, so for larger 64-bit values this
    // result may differ from the stored one; check_answers therefore does not compare it for int64
    // rows.
    e.i64 = static_cast<GLint64>(d);
    break;
  case kind::boolean:
    e.i = d != 0.0;
    e.i64 = d != 0.0;
    break;
  case kind::floating: {
    // Rounded half away from zero; out-of-range values saturate.
    const double r = d >= 0 ? d + 0.5 : d - 0.5;
    // The cast truncates toward zero after the half was added: 3.4 becomes 3.9 and then 3, -2.5
    // becomes -3.0 and then -3, -0.49 becomes -0.99 and then 0. A value such as 1e20 takes the
    // limit.
    e.i = r >= 2147483647.0 ? 2147483647 : r <= -2147483648.0 ? -2147483647 - 1 : static_cast<GLint>(r);
    // The literal 9223372036854775807.0 is rounded to 2^63 as a double, which is already one too
    // large for GLint64. The comparison must therefore be >= and not >, or a value of exactly 2^63
    // would reach the cast.
    e.i64 = r >= 9223372036854775807.0    ? std::numeric_limits<GLint64>::max()
            : r <= -9223372036854775808.0 ? std::numeric_limits<GLint64>::min()
                                          : static_cast<GLint64>(r);
    break;
  }
  case kind::normalized: {
    // Scales by 2^31 - 1 and truncates, so -1.0 gives -2147483647 and not the smallest int, and
    // 0.25 gives 536870911. Nothing is clamped here: the value must lie within -1.0 to 1.0.
    e.i = static_cast<GLint>(d * 2147483647.0);
    // The 64-bit scale is 2^63, not 2^63 - 1. So 0.5 gives exactly 2^62 and -1.0 gives exactly the
    // minimum, while 1.0 lands one above the maximum and has to saturate.
    const double big = d * 9223372036854775808.0;
    e.i64 = big >= 9223372036854775807.0    ? std::numeric_limits<GLint64>::max()
            : big <= -9223372036854775808.0 ? std::numeric_limits<GLint64>::min()
                                            : static_cast<GLint64>(big);
    break;
  }
  }
  return e;
}

// Must be larger than the longest answer, not just equal to it, because the overrun check looks at
// the element right after the last value. A row that returns 80 or more values stops the table
// test with an assertion.
constexpr unsigned MAX_VALUES = 80;

// The five outputs of one parameter, each buffer prefilled with a marker.
struct answers {
  GLboolean b[MAX_VALUES];
  GLint i[MAX_VALUES];
  GLint64 i64[MAX_VALUES];
  GLfloat f[MAX_VALUES];
  GLdouble d[MAX_VALUES];

  answers() {
    // The markers must not be mistaken for answers. 0x5A is neither GL_FALSE nor GL_TRUE, and
    // -12345 is exact in both float and double, so untouched can compare with == without a
    // tolerance.
    memset(b, 0x5A, sizeof b);
    for (unsigned k = 0; k < MAX_VALUES; k++) {
      i[k] = 0x5A5A5A5A;
      i64[k] = 0x5A5A5A5A5A5ALL;
      f[k] = -12345.0f;
      d[k] = -12345.0;
    }
  }
  // Each getter writes to its own buffer, so the five answers can be compared afterwards. Callers
  // wrap the whole call in one expect_error, which makes an error from any of the getters fail the
  // row.
  void query(GLenum pname) {
    _vorn_GetBooleanv(pname, b);
    _vorn_GetIntegerv(pname, i);
    _vorn_GetInteger64v(pname, i64);
    _vorn_GetFloatv(pname, f);
    _vorn_GetDoublev(pname, d);
  }
  // Looks at element k alone, in all five buffers. Callers pass the number of values to detect a
  // write just past the end, or 0 to show that a refused query wrote nothing at the start.
  bool untouched(unsigned k) const {
    return b[k] == 0x5A && i[k] == 0x5A5A5A5A && i64[k] == 0x5A5A5A5A5A5ALL && f[k] == -12345.0f && d[k] == -12345.0;
  }
};

// Gives each test a framebuffer of its own as the draw buffer, built from the context's visual.
// Tests can then overwrite framebuffer fields freely, since the buffer the context had before is
// put back at the end.
class GetTest : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    fb_ = _vorn_create_framebuffer(&ctx->Visual);
    ASSERT_NE(fb_, nullptr);
    saved_draw_ = ctx->DrawBuffer;
    // The pointer is swapped directly, without counting a reference for the context. The only
    // reference is the one in fb_, which is why TearDown must put the old buffer back before
    // releasing it.
    ctx->DrawBuffer = fb_;
  }
  void TearDown() override {
    ctx->DrawBuffer = saved_draw_;
    // Comes after the context has let go of the buffer and before the base teardown, which ends
    // the use of ctx.
    _vorn_reference_framebuffer(&fb_, nullptr);
    StateTestContext::TearDown();
  }

  // Works because the extension record is read as one flag byte per extension: filling it with 1
  // turns each flag on.
  void enable_every_extension() { memset(&ctx->Extensions, 1, sizeof ctx->Extensions); }

  // The address a row reads, for rows stored in a record.
  unsigned char *row_address(const gl_get_descriptor &row) {
    // A row's offset counts bytes from a base that depends on its location. Constant and computed
    // rows have no storage and give null, which callers take as the sign that there is nothing to
    // probe.
    switch (row.location) {
    case GET_LOC_BUFFER: return reinterpret_cast<unsigned char *>(ctx->DrawBuffer) + row.offset;
    case GET_LOC_CONTEXT: return reinterpret_cast<unsigned char *>(ctx) + row.offset;
    case GET_LOC_ARRAY: return reinterpret_cast<unsigned char *>(ctx->Array.ArrayObj) + row.offset;
    case GET_LOC_TEXUNIT:
      // The address belongs to the texture unit that is current at the time of the call. A test
      // that changes CurrentUnit must fetch it again.
      return reinterpret_cast<unsigned char *>(&ctx->Texture.Unit[ctx->Texture.CurrentUnit]) + row.offset;
    default: return nullptr;
    }
  }

  gl_framebuffer_record *fb_ = nullptr;
  // Borrowed, not owned: it is only kept so that TearDown can give the context its own draw buffer
  // back.
  gl_framebuffer_record *saved_draw_ = nullptr;
};

// Probe values written into a row's storage and the exact value each
// should read back as.
struct probe {
  // The exact bytes to copy over the row's storage. Their number also tells the caller how much of
  // the record to save first and restore afterwards.
  std::vector<unsigned char> bytes;
  // Kept as double because the 32-bit integers and floats used as probes, and the two 64-bit
  // values, all convert to it without loss.
  std::vector<double> values;
};

// The two variants give different values for a row's first value, so a getter that returns a fixed
// or stale answer can match at most one. Rows other than bits and single values take the first n
// columns of a four-column table, so n must not exceed 4; matrix rows are handled by the caller
// before this is reached.
probe probe_for(const gl_get_descriptor &row, unsigned n, unsigned variant) {
  probe p;
  auto put = [&p](const void *v, size_t size) {
    const auto *c = static_cast<const unsigned char *>(v);
    p.bytes.insert(p.bytes.end(), c, c + size);
  };
  const uint8_t t = row.type;
  if (t >= GET_TYPE_BIT_0 && t <= GET_TYPE_BIT_5) {
    // For GET_TYPE_BIT_2 the bit is 0x4. Variant 0 stores 0x4 and expects 1; variant 1 stores
    // 0xFFFFFFFB, with all bits but this one set, and expects 0. Reading the word as a whole would
    // give true both times.
    const uint32_t bit = 1u << (t - GET_TYPE_BIT_0);
    const uint32_t word = variant ? ~bit : bit;  // the other bits must not leak in
    put(&word, sizeof word);
    p.values.push_back(variant ? 0.0 : 1.0);
    return p;
  }
  switch (kind_of(t)) {
  case kind::int64: {
    // 5000000000 does not fit in 32 bits, so it exercises the clamp of the integer getter; -1 has
    // all 64 bits set and would show an answer that treats the value as unsigned.
    const GLint64 v = variant ? 5000000000LL : -1;
    put(&v, sizeof v);
    p.values.push_back(static_cast<double>(v));
    break;
  }
  case kind::boolean: {
    // Exactly one byte is written, the size of a flag, so the caller leaves the fields next to it
    // alone.
    const uint8_t v = variant ? 0 : 1;
    put(&v, 1);
    p.values.push_back(v);
    break;
  }
  case kind::integer: {
    // The second variant includes both int limits. 2147483647 has no exact float, so an integer or
    // double getter that went through float would answer 2147483648 or a saturated value instead
    // of agreeing with the rest.
    static const GLint ints[2][4] = {{7, -3, 0, 100000}, {-2147483647 - 1, 2147483647, 1, 0x8C1A}};
    for (unsigned k = 0; k < n; k++) {
      put(&ints[variant][k], sizeof(GLint));
      p.values.push_back(ints[variant][k]);
    }
    break;
  }
  case kind::floating: {
    // Chosen around the rounding rule: halves of both signs, a negative value that rounds to 0,
    // and magnitudes beyond 64-bit range. A row with a single value sees only the first column,
    // 0.5 and -0.49.
    static const GLfloat floats[2][4] = {{0.5f, -2.5f, 0.0f, 3.4f}, {-0.49f, 1e20f, -1e20f, 2.5f}};
    for (unsigned k = 0; k < n; k++) {
      put(&floats[variant][k], sizeof(GLfloat));
      p.values.push_back(floats[variant][k]);
    }
    break;
  }
  case kind::normalized:
    // The one normalized type stored in eight bytes. Writing a float here would fill only half of
    // the field, so it needs a probe of its own.
    if (t == GET_TYPE_DOUBLEN) {
      const GLdouble v = variant ? -1.0 : 0.25;
      put(&v, sizeof v);
      p.values.push_back(v);
    } else {
      // All of these are exact binary fractions, so float and double arithmetic agree and the
      // tests can compare for equality.
      static const GLfloat floats[2][4] = {{1.0f, 0.5f, 0.0f, -1.0f}, {0.75f, -0.25f, 0.125f, 0.0f}};
      for (unsigned k = 0; k < n; k++) {
        put(&floats[variant][k], sizeof(GLfloat));
        p.values.push_back(floats[variant][k]);
      }
    }
    break;
  }
  return p;
}

// Takes the double answers as the reference and checks that the other getters agree with them. It
// cannot notice a value that is wrong in all five, so callers with a known value compare the
// double answers themselves first.
void check_answers(const answers &a, const gl_get_descriptor &row, unsigned n, const std::string &what) {
  const kind k = kind_of(row.type);
  for (unsigned j = 0; j < n; j++) {
    const double d = a.d[j];
    const expected e = expect_from(k, d);
    EXPECT_EQ(a.b[j], e.b) << what << " boolean value " << j;
    EXPECT_EQ(a.i[j], e.i) << what << " int value " << j;
    // The reference is a double, which may have rounded a large 64-bit value, so the caller
    // compares the int64 answer with the stored bytes instead.
    if (k != kind::int64) {
      EXPECT_EQ(a.i64[j], e.i64) << what << " int64 value " << j;
    }
    EXPECT_EQ(a.f[j], e.f) << what << " float value " << j;
  }
  EXPECT_TRUE(a.untouched(n)) << what << ": wrote past its " << n << " values";
}

// For most rows the count follows from the type alone. The list of compressed formats has a length
// that depends on the context, so it is asked for with a null array, which returns the count and
// stores nothing.
unsigned values_of(const gl_get_descriptor &row, gl_context *ctx) {
  if (row.type == GET_TYPE_INT_N)
    return _vorn_list_compressed_formats(ctx, nullptr, false);
  return _vorn_get_type_value_count(row.type);
}

TEST_F(GetTest, TableHas471RowsInFourSectionsWithDistinctNames) {
  unsigned count = 0;
  const gl_get_descriptor *rows = _vorn_get_descriptors(&count);
  // The 471 rows include the four section rows, which leaves 467 parameters. Adding or removing a
  // parameter means changing this number as well.
  ASSERT_EQ(count, 471u);
  std::vector<int32_t> masks;
  std::set<GLenum> names;
  for (unsigned r = 0; r < count; r++) {
    if (is_section(rows[r]))
      masks.push_back(rows[r].offset);
    else
      EXPECT_TRUE(names.insert(rows[r].pname).second) << row_name(rows[r]) << " appears twice";
  }
  // The order of the sections is checked along with their masks, since the vector keeps table
  // order.
  EXPECT_EQ(masks, (std::vector<int32_t>{7, 3, 5, 1}));
  // With a section row first, no parameter can stand in front of the first API mask and so be left
  // without one.
  EXPECT_TRUE(is_section(rows[0]));
}

// Every row answers every getter, converting as its type says: stored rows
// read back probe values, computed rows agree across the five getters.
TEST_F(GetTest, EveryRowAnswersEveryGetterWithItsConversions) {
  // Rows that need an extension would otherwise be refused with GL_INVALID_ENUM. It also has to
  // come before values_of, because the number of compressed formats depends on these flags.
  enable_every_extension();
  unsigned count = 0;
  const gl_get_descriptor *rows = _vorn_get_descriptors(&count);
  for (unsigned r = 0; r < count; r++) {
    const gl_get_descriptor &row = rows[r];
    if (is_section(row))
      continue;
    const std::string what = row_name(row);
    const unsigned n = values_of(row, ctx);
    ASSERT_LT(n, MAX_VALUES) << what;
    unsigned char *addr = row_address(row);
    const bool matrix = row.type == GET_TYPE_MATRIX || row.type == GET_TYPE_MATRIX_T;
    if (addr && matrix) {
      // The field holds a pointer to the matrix record, so the address is dereferenced once more
      // and the probe goes into the floats behind it. The pointer itself stays as it is.
      gl_matrix_record *m = *reinterpret_cast<gl_matrix_record **>(addr);
      ASSERT_NE(m, nullptr) << what;
      float saved[16];
      memcpy(saved, m->m, sizeof saved);
      // Gives 1/32 up to 16/32. All sixteen differ, so a swapped element shows, and they are exact
      // in float and stay within the normalized range.
      for (int k = 0; k < 16; k++)
        m->m[k] = static_cast<float>(k + 1) / 32.0f;
      answers a;
      expect_error(GL_NO_ERROR, what, [&] { a.query(row.pname); });
      for (int k = 0; k < 16; k++) {
        // Swaps row and column for the transposed rows: answer 1 comes from element 1 * 4 + 0 = 4,
        // and answer 7 from element 3 * 4 + 1 = 13.
        const int src = row.type == GET_TYPE_MATRIX_T ? (k % 4) * 4 + k / 4 : k;
        EXPECT_EQ(a.d[k], m->m[src]) << what << " element " << k;
      }
      check_answers(a, row, n, what);
      // The plain and the transposed parameter read the same matrix record, so it must hold its
      // old contents again before the next row is tested.
      memcpy(m->m, saved, sizeof saved);
      continue;
    }
    if (addr) {
      for (unsigned variant = 0; variant < 2; variant++) {
        const probe p = probe_for(row, n, variant);
        // The probe overwrites live state, including limits that later queries may depend on, so
        // the old bytes are kept and put back after each variant.
        std::vector<unsigned char> saved(addr, addr + p.bytes.size());
        memcpy(addr, p.bytes.data(), p.bytes.size());
        // Some rows validate pending state before they read. With nothing pending, that step
        // cannot recompute the field and replace the probe.
        ctx->NewState = 0;
        answers a;
        expect_error(GL_NO_ERROR, what, [&] { a.query(row.pname); });
        for (unsigned j = 0; j < p.values.size(); j++)
          EXPECT_EQ(a.d[j], p.values[j]) << what << " value " << j;
        if (row.type == GET_TYPE_INT64) {
          // Read from the probe bytes and not from p.values, so the 64-bit comparison does not
          // pass through a double.
          const GLint64 stored = *reinterpret_cast<const GLint64 *>(p.bytes.data());
          EXPECT_EQ(a.i64[0], stored) << what;
          // Variant 1 stores 5000000000, which the integer getter cuts to the largest int; -1 is
          // in range and stays -1.
          EXPECT_EQ(a.i[0], variant ? 2147483647 : -1) << what << ": clamped to 32 bits";
        }
        check_answers(a, row, n, what);
        memcpy(addr, saved.data(), saved.size());
      }
      continue;
    }
    // Rows without an address have no known value to compare with, so apart from constants the
    // test can only show that the five getters agree and stay within the expected count.
    answers a;
    expect_error(GL_NO_ERROR, what, [&] { a.query(row.pname); });
    if (row.type == GET_TYPE_CONST) {
      // A constant row carries its answer in the offset field instead of a position in a record.
      EXPECT_EQ(a.d[0], row.offset) << what;
    }
    check_answers(a, row, n, what);
  }
}

// A row whose extensions are all off is unknown to every getter.
TEST_F(GetTest, RowOfDisabledExtensionIsInvalidEnumAndWritesNothing) {
  enable_every_extension();
  unsigned count = 0;
  const gl_get_descriptor *rows = _vorn_get_descriptors(&count);
  // Requirement codes for extensions are used as byte indexes into the extension record, so the
  // flags can be switched without knowing their names.
  auto *flags = reinterpret_cast<uint8_t *>(&ctx->Extensions);
  unsigned checked = 0;
  for (unsigned r = 0; r < count; r++) {
    const gl_get_descriptor &row = rows[r];
    std::vector<uint32_t> exts;
    // The list ends at GET_REQ_END. Codes below that value are extension indexes; codes above it
    // stand for other checks and are left out, because clearing a flag has no bearing on them.
    for (const uint32_t *req = row.requirements; *req != GET_REQ_END; req++)
      if (*req < GET_REQ_END)
        exts.push_back(*req);
    if (is_section(row) || exts.empty())
      continue;
    // Every listed extension has to go off, since a single one left on would keep the parameter
    // valid.
    for (uint32_t e : exts)
      flags[e] = 0;
    answers a;
    // The expected message names the parameter by its enum name, unlike row_name, because that is
    // how the getters print a known pname.
    const std::string pname = std::string("(pname=") + _vorn_enum_to_string(row.pname) + ")";
    expect_error(GL_INVALID_ENUM, "glGetBooleanv" + pname, [&] { _vorn_GetBooleanv(row.pname, a.b); });
    expect_error(GL_INVALID_ENUM, "glGetIntegerv" + pname, [&] { _vorn_GetIntegerv(row.pname, a.i); });
    expect_error(GL_INVALID_ENUM, "glGetInteger64v" + pname, [&] { _vorn_GetInteger64v(row.pname, a.i64); });
    expect_error(GL_INVALID_ENUM, "glGetFloatv" + pname, [&] { _vorn_GetFloatv(row.pname, a.f); });
    expect_error(GL_INVALID_ENUM, "glGetDoublev" + pname, [&] { _vorn_GetDoublev(row.pname, a.d); });
    // Element 0 still holds its marker in all five buffers, so none of the refused queries stored
    // an answer.
    EXPECT_TRUE(a.untouched(0)) << row_name(row);
    for (uint32_t e : exts)
      flags[e] = 1;
    // Any one of several alternatives is enough.
    if (exts.size() > 1) {
      // Starts at 1, so the first extension in the list stays on and must be enough without the
      // others. The flags are turned on again afterwards for the rows that follow.
      for (size_t k = 1; k < exts.size(); k++)
        flags[exts[k]] = 0;
      answers b;
      expect_error(GL_NO_ERROR, row_name(row), [&] { _vorn_GetDoublev(row.pname, b.d); });
      for (uint32_t e : exts)
        flags[e] = 1;
    }
    checked++;
  }
  // Keeps the test from passing without having tested anything, for example if no row's
  // requirements were recognised as extensions.
  EXPECT_GT(checked, 0u);
}

// ---- the table against the state each parameter reports ----

// How a parameter's state is stored, written down from what the parameter
// means (a colour is normalized, an enable a flag byte or a bit, ...), apart
// from the glGet table.
enum state_kind : uint8_t { I32, E32, B8, BIT0, BIT1, BIT2, BIT3, BIT4, BIT5, F32, F32N, F64N, I64, MAT, MAT_T };

// Describes where a member is without holding an address. The accessor is a plain function pointer
// that takes the context, so one static list can serve the new context of each test. The size is
// that of the whole member, which lets the test check that the listed kind fits it.
struct member_ref {
  void *(*addr)(gl_context *);
  size_t size;
};

// With one entry in parts, the values are consecutive elements of that member, which may be longer
// than count needs. With several, each value has its own member: GL_DEPTH_RANGE takes one value
// from Near and one from Far.
struct state_row {
  GLenum pname;
  state_kind kind;
  unsigned count;                 // values the getters return
  std::vector<member_ref> parts;  // one array, or one member per value
};

// Names a member of the context. The lambda has no captures, so it converts to a function pointer,
// and std::declval inside sizeof is not evaluated, so the size is known without any context.
#define C(m)                                                                              \
  member_ref {                                                                            \
    [](gl_context *c) -> void * { return &c->m; }, sizeof(std::declval<gl_context &>().m) \
  }
// Goes through DrawBuffer at the time of the call, so it reaches the framebuffer that the fixture
// has installed and not the one the context was created with.
#define B(m)                                                                                                     \
  member_ref {                                                                                                   \
    [](gl_context *c) -> void * { return &c->DrawBuffer->m; }, sizeof(std::declval<gl_framebuffer_record &>().m) \
  }
// Names a member of the vertex array object that is bound when the accessor runs.
#define A(m)                                                                                                          \
  member_ref {                                                                                                        \
    [](gl_context *c) -> void * { return &c->Array.ArrayObj->m; }, sizeof(std::declval<gl_vertex_array_object &>().m) \
  }
// Names a member of the texture unit that is current when the accessor runs, so a probe and the
// query after it must see the same CurrentUnit.
#define U(m)                                                                            \
  member_ref {                                                                          \
    [](gl_context *c) -> void * { return &c->Texture.Unit[c->Texture.CurrentUnit].m; }, \
        sizeof(std::declval<gl_texture_unit_state &>().m)                               \
  }

// Every parameter the table answers from a record: the member(s) that hold
// its state and how they are stored. Computed parameters are tested by
// ComputedParameters and their own modules' tests.
const std::vector<state_row> &state_rows() {
  // Each pname may occur once, while a member may occur several times: GL_BLEND_SRC and
  // GL_BLEND_SRC_RGB both read BlendSrcRGB, and the clip distances are single bits of one word. A
  // row added to the table with stored state needs an entry here, or
  // EveryStoredParameterReportsItsOwnState fails.
  static const std::vector<state_row> rows = {
      {GL_ALPHA_BITS, I32, 1, {B(Visual.alphaBits)}},
      {GL_BLEND, BIT0, 1, {C(Color.BlendEnabled)}},
      {GL_BLEND_SRC, E32, 1, {C(Color.BlendSrcRGB)}},
      {GL_BLUE_BITS, I32, 1, {B(Visual.blueBits)}},
      {GL_COLOR_CLEAR_VALUE, F32N, 4, {C(Color.ClearColor)}},
      {GL_CULL_FACE, B8, 1, {C(Polygon.CullFlag)}},
      {GL_CULL_FACE_MODE, E32, 1, {C(Polygon.CullFaceMode)}},
      {GL_DEPTH_BITS, I32, 1, {B(Visual.depthBits)}},
      {GL_DEPTH_CLEAR_VALUE, F64N, 1, {C(Depth.Clear)}},
      {GL_DEPTH_FUNC, E32, 1, {C(Depth.Func)}},
      {GL_DEPTH_RANGE, F32N, 2, {C(Viewport.Near), C(Viewport.Far)}},
      {GL_DEPTH_TEST, B8, 1, {C(Depth.Test)}},
      {GL_DEPTH_WRITEMASK, B8, 1, {C(Depth.Mask)}},
      {GL_DITHER, B8, 1, {C(Color.DitherFlag)}},
      {GL_FRONT_FACE, E32, 1, {C(Polygon.FrontFace)}},
      {GL_GREEN_BITS, I32, 1, {B(Visual.greenBits)}},
      {GL_LINE_WIDTH, F32, 1, {C(Line.Width)}},
      {GL_ALIASED_LINE_WIDTH_RANGE, F32, 2, {C(Const.MinLineWidth), C(Const.MaxLineWidth)}},
      {GL_MAX_ELEMENTS_VERTICES, I32, 1, {C(Const.MaxArrayLockSize)}},
      {GL_MAX_ELEMENTS_INDICES, I32, 1, {C(Const.MaxArrayLockSize)}},
      {GL_MAX_VIEWPORT_DIMS, I32, 2, {C(Const.MaxViewportWidth), C(Const.MaxViewportHeight)}},
      {GL_PACK_ALIGNMENT, I32, 1, {C(Pack.Alignment)}},
      {GL_ALIASED_POINT_SIZE_RANGE, F32, 2, {C(Const.MinPointSize), C(Const.MaxPointSize)}},
      {GL_POLYGON_OFFSET_FACTOR, F32, 1, {C(Polygon.OffsetFactor)}},
      {GL_POLYGON_OFFSET_UNITS, F32, 1, {C(Polygon.OffsetUnits)}},
      {GL_POLYGON_OFFSET_FILL, B8, 1, {C(Polygon.OffsetFill)}},
      {GL_RED_BITS, I32, 1, {B(Visual.redBits)}},
      {GL_SCISSOR_TEST, B8, 1, {C(Scissor.Enabled)}},
      {GL_STENCIL_BITS, I32, 1, {B(Visual.stencilBits)}},
      {GL_STENCIL_CLEAR_VALUE, I32, 1, {C(Stencil.Clear)}},
      {GL_STENCIL_TEST, B8, 1, {C(Stencil.Enabled)}},
      {GL_SUBPIXEL_BITS, I32, 1, {C(Const.SubPixelBits)}},
      {GL_UNPACK_ALIGNMENT, I32, 1, {C(Unpack.Alignment)}},
      {GL_BLEND_SRC_RGB, E32, 1, {C(Color.BlendSrcRGB)}},
      {GL_BLEND_DST_RGB, E32, 1, {C(Color.BlendDstRGB)}},
      {GL_BLEND_SRC_ALPHA, E32, 1, {C(Color.BlendSrcA)}},
      {GL_BLEND_DST_ALPHA, E32, 1, {C(Color.BlendDstA)}},
      {GL_BLEND_EQUATION, E32, 1, {C(Color.BlendEquationRGB)}},
      {GL_BLEND_EQUATION_ALPHA, E32, 1, {C(Color.BlendEquationA)}},
      {GL_SAMPLE_ALPHA_TO_COVERAGE, B8, 1, {C(Multisample.SampleAlphaToCoverage)}},
      {GL_SAMPLE_COVERAGE, B8, 1, {C(Multisample.SampleCoverage)}},
      {GL_SAMPLE_COVERAGE_VALUE, F32, 1, {C(Multisample.SampleCoverageValue)}},
      {GL_SAMPLE_COVERAGE_INVERT, B8, 1, {C(Multisample.SampleCoverageInvert)}},
      {GL_SAMPLE_BUFFERS, I32, 1, {B(Visual.sampleBuffers)}},
      {GL_SAMPLES, I32, 1, {B(Visual.samples)}},
      {GL_GENERATE_MIPMAP_HINT, E32, 1, {C(Hint.GenerateMipmap)}},
      {GL_MAX_RENDERBUFFER_SIZE, I32, 1, {C(Const.MaxRenderbufferSize)}},
      {GL_MAX_CLIP_DISTANCES, I32, 1, {C(Const.MaxClipPlanes)}},
      {GL_LIGHT0, B8, 1, {C(Light.Light[0].Enabled)}},
      {GL_LIGHT1, B8, 1, {C(Light.Light[1].Enabled)}},
      {GL_LIGHT2, B8, 1, {C(Light.Light[2].Enabled)}},
      {GL_LIGHT3, B8, 1, {C(Light.Light[3].Enabled)}},
      {GL_LIGHT4, B8, 1, {C(Light.Light[4].Enabled)}},
      {GL_LIGHT5, B8, 1, {C(Light.Light[5].Enabled)}},
      {GL_LIGHT6, B8, 1, {C(Light.Light[6].Enabled)}},
      {GL_LIGHT7, B8, 1, {C(Light.Light[7].Enabled)}},
      {GL_LIGHTING, B8, 1, {C(Light.Enabled)}},
      {GL_LIGHT_MODEL_AMBIENT, F32N, 4, {C(Light.Model.Ambient)}},
      {GL_LIGHT_MODEL_TWO_SIDE, B8, 1, {C(Light.Model.TwoSide)}},
      {GL_ALPHA_TEST, B8, 1, {C(Color.AlphaEnabled)}},
      {GL_ALPHA_TEST_FUNC, E32, 1, {C(Color.AlphaFunc)}},
      {GL_ALPHA_TEST_REF, F32N, 1, {C(Color.AlphaRef)}},
      {GL_BLEND_DST, E32, 1, {C(Color.BlendDstRGB)}},
      {GL_CLIP_DISTANCE0, BIT0, 1, {C(Transform.ClipPlanesEnabled)}},
      {GL_CLIP_DISTANCE1, BIT1, 1, {C(Transform.ClipPlanesEnabled)}},
      {GL_CLIP_DISTANCE2, BIT2, 1, {C(Transform.ClipPlanesEnabled)}},
      {GL_CLIP_DISTANCE3, BIT3, 1, {C(Transform.ClipPlanesEnabled)}},
      {GL_CLIP_DISTANCE4, BIT4, 1, {C(Transform.ClipPlanesEnabled)}},
      {GL_CLIP_DISTANCE5, BIT5, 1, {C(Transform.ClipPlanesEnabled)}},
      {GL_COLOR_MATERIAL, B8, 1, {C(Light.ColorMaterialEnabled)}},
      {GL_CURRENT_COLOR, F32N, 4, {C(Current.Attrib[VERT_ATTRIB_COLOR0])}},
      {GL_CURRENT_NORMAL, F32N, 3, {C(Current.Attrib[VERT_ATTRIB_NORMAL])}},
      {GL_POINT_DISTANCE_ATTENUATION, F32, 3, {C(Point.Params)}},
      {GL_FOG, B8, 1, {C(Fog.Enabled)}},
      {GL_FOG_COLOR, F32N, 4, {C(Fog.Color)}},
      {GL_FOG_DENSITY, F32, 1, {C(Fog.Density)}},
      {GL_FOG_END, F32, 1, {C(Fog.End)}},
      {GL_FOG_HINT, E32, 1, {C(Hint.Fog)}},
      {GL_FOG_MODE, E32, 1, {C(Fog.Mode)}},
      {GL_FOG_START, F32, 1, {C(Fog.Start)}},
      {GL_LINE_SMOOTH, B8, 1, {C(Line.SmoothFlag)}},
      {GL_LINE_SMOOTH_HINT, E32, 1, {C(Hint.LineSmooth)}},
      {GL_LINE_WIDTH_RANGE, F32, 2, {C(Const.MinLineWidthAA), C(Const.MaxLineWidthAA)}},
      {GL_COLOR_LOGIC_OP, B8, 1, {C(Color.ColorLogicOpEnabled)}},
      {GL_LOGIC_OP_MODE, E32, 1, {C(Color.LogicOp)}},
      {GL_MATRIX_MODE, E32, 1, {C(Transform.MatrixMode)}},
      {GL_MAX_MODELVIEW_STACK_DEPTH, I32, 1, {C(ModelView.MaxDepth)}},
      {GL_MAX_PROJECTION_STACK_DEPTH, I32, 1, {C(Projection.MaxDepth)}},
      {GL_MAX_TEXTURE_STACK_DEPTH, I32, 1, {C(TextureMatrix[0].MaxDepth)}},
      {GL_MODELVIEW_MATRIX, MAT, 16, {C(ModelView.Top)}},
      {GL_NORMALIZE, B8, 1, {C(Transform.Normalize)}},
      {GL_PACK_SKIP_IMAGES, I32, 1, {C(Pack.SkipImages)}},
      {GL_PERSPECTIVE_CORRECTION_HINT, E32, 1, {C(Hint.PerspectiveCorrection)}},
      {GL_POINT_SIZE, F32, 1, {C(Point.Size)}},
      {GL_POINT_SIZE_RANGE, F32, 2, {C(Const.MinPointSizeAA), C(Const.MaxPointSizeAA)}},
      {GL_POINT_SMOOTH, B8, 1, {C(Point.SmoothFlag)}},
      {GL_POINT_SMOOTH_HINT, E32, 1, {C(Hint.PointSmooth)}},
      {GL_POINT_SIZE_MIN, F32, 1, {C(Point.MinSize)}},
      {GL_POINT_SIZE_MAX, F32, 1, {C(Point.MaxSize)}},
      {GL_POINT_FADE_THRESHOLD_SIZE, F32, 1, {C(Point.Threshold)}},
      {GL_PROJECTION_MATRIX, MAT, 16, {C(Projection.Top)}},
      {GL_RESCALE_NORMAL, B8, 1, {C(Transform.RescaleNormals)}},
      {GL_SHADE_MODEL, E32, 1, {C(Light.ShadeModel)}},
      {GL_VERTEX_ARRAY, B8, 1, {A(Vertex.enabled)}},
      {GL_VERTEX_ARRAY_SIZE, I32, 1, {A(Vertex.Size)}},
      {GL_VERTEX_ARRAY_TYPE, E32, 1, {A(Vertex.Type)}},
      {GL_VERTEX_ARRAY_STRIDE, I32, 1, {A(Vertex.user_stride)}},
      {GL_NORMAL_ARRAY, B8, 1, {A(Normal.enabled)}},
      {GL_NORMAL_ARRAY_TYPE, E32, 1, {A(Normal.Type)}},
      {GL_NORMAL_ARRAY_STRIDE, I32, 1, {A(Normal.user_stride)}},
      {GL_COLOR_ARRAY, B8, 1, {A(Color.enabled)}},
      {GL_COLOR_ARRAY_SIZE, I32, 1, {A(Color.Size)}},
      {GL_COLOR_ARRAY_TYPE, E32, 1, {A(Color.Type)}},
      {GL_COLOR_ARRAY_STRIDE, I32, 1, {A(Color.user_stride)}},
      {GL_MAX_VARYING_VECTORS, I32, 1, {C(Const.MaxVarying)}},
      {GL_MAX_TEXTURE_UNITS, I32, 1, {C(Const.MaxTextureUnits)}},
      {GL_TEXTURE_GEN_STR_OES, BIT0, 1, {U(TexGenEnabled)}},
      {GL_MULTISAMPLE, B8, 1, {C(Multisample.Enabled)}},
      {GL_SAMPLE_ALPHA_TO_ONE, B8, 1, {C(Multisample.SampleAlphaToOne)}},
      {GL_POINT_SPRITE, B8, 1, {C(Point.PointSprite)}},
      {GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, I32, 1, {C(Const.FragmentProgram.MaxUniformComponents)}},
      {GL_MAX_VERTEX_UNIFORM_COMPONENTS, I32, 1, {C(Const.VertexProgram.MaxUniformComponents)}},
      {GL_MAX_TEXTURE_LOD_BIAS, F32, 1, {C(Const.MaxTextureLodBias)}},
      {GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, F32, 1, {C(Const.MaxTextureMaxAnisotropy)}},
      {GL_MAX_LIGHTS, I32, 1, {C(Const.MaxLights)}},
      {GL_MAX_TEXTURE_COORDS, I32, 1, {C(Const.MaxTextureCoordUnits)}},
      {GL_MAX_DRAW_BUFFERS, I32, 1, {C(Const.MaxDrawBuffers)}},
      {GL_BLEND_COLOR, F32N, 4, {C(Color.BlendColor)}},
      {GL_MAX_TEXTURE_IMAGE_UNITS, I32, 1, {C(Const.MaxTextureImageUnits)}},
      {GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, I32, 1, {C(Const.MaxVertexTextureImageUnits)}},
      {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, I32, 1, {C(Const.MaxCombinedTextureImageUnits)}},
      {GL_STENCIL_BACK_FUNC, E32, 1, {C(Stencil.Function[1])}},
      {GL_STENCIL_BACK_VALUE_MASK, I32, 1, {C(Stencil.ValueMask[1])}},
      {GL_STENCIL_BACK_WRITEMASK, I32, 1, {C(Stencil.WriteMask[1])}},
      {GL_STENCIL_BACK_REF, I32, 1, {C(Stencil.Ref[1])}},
      {GL_STENCIL_BACK_FAIL, E32, 1, {C(Stencil.FailFunc[1])}},
      {GL_STENCIL_BACK_PASS_DEPTH_FAIL, E32, 1, {C(Stencil.ZFailFunc[1])}},
      {GL_STENCIL_BACK_PASS_DEPTH_PASS, E32, 1, {C(Stencil.ZPassFunc[1])}},
      {GL_MAX_VERTEX_ATTRIBS, I32, 1, {C(Const.VertexProgram.MaxAttribs)}},
      {GL_FRAGMENT_SHADER_DERIVATIVE_HINT, E32, 1, {C(Hint.FragmentShaderDerivative)}},
      {GL_ACCUM_RED_BITS, I32, 1, {B(Visual.accumRedBits)}},
      {GL_ACCUM_GREEN_BITS, I32, 1, {B(Visual.accumGreenBits)}},
      {GL_ACCUM_BLUE_BITS, I32, 1, {B(Visual.accumBlueBits)}},
      {GL_ACCUM_ALPHA_BITS, I32, 1, {B(Visual.accumAlphaBits)}},
      {GL_ACCUM_CLEAR_VALUE, F32N, 4, {C(Accum.ClearColor)}},
      {GL_ALPHA_BIAS, F32, 1, {C(Pixel.AlphaBias)}},
      {GL_ALPHA_SCALE, F32, 1, {C(Pixel.AlphaScale)}},
      {GL_ATTRIB_STACK_DEPTH, I32, 1, {C(AttribStack.Depth)}},
      {GL_AUTO_NORMAL, B8, 1, {C(Eval.AutoNormal)}},
      {GL_AUX_BUFFERS, I32, 1, {B(Visual.numAuxBuffers)}},
      {GL_BLUE_BIAS, F32, 1, {C(Pixel.BlueBias)}},
      {GL_BLUE_SCALE, F32, 1, {C(Pixel.BlueScale)}},
      {GL_CLIENT_ATTRIB_STACK_DEPTH, I32, 1, {C(ClientAttribStack.Depth)}},
      {GL_COLOR_MATERIAL_FACE, E32, 1, {C(Light.ColorMaterialFace)}},
      {GL_COLOR_MATERIAL_PARAMETER, E32, 1, {C(Light.ColorMaterialMode)}},
      {GL_CURRENT_INDEX, F32, 1, {C(Current.Attrib[VERT_ATTRIB_COLOR_INDEX][0])}},
      {GL_CURRENT_RASTER_COLOR, F32N, 4, {C(Current.RasterColor)}},
      {GL_CURRENT_RASTER_DISTANCE, F32, 1, {C(Current.RasterDistance)}},
      {GL_CURRENT_RASTER_INDEX, F32, 1, {C(Current.RasterIndex)}},
      {GL_CURRENT_RASTER_POSITION, F32, 4, {C(Current.RasterPos)}},
      {GL_CURRENT_RASTER_SECONDARY_COLOR, F32N, 4, {C(Current.RasterSecondaryColor)}},
      {GL_CURRENT_RASTER_POSITION_VALID, B8, 1, {C(Current.RasterPosValid)}},
      {GL_DEPTH_BIAS, F32, 1, {C(Pixel.DepthBias)}},
      {GL_DEPTH_SCALE, F32, 1, {C(Pixel.DepthScale)}},
      {GL_DOUBLEBUFFER, I32, 1, {B(Visual.doubleBufferMode)}},
      {GL_DRAW_BUFFER, E32, 1, {B(DrawBufferEnums[0])}},
      {GL_FEEDBACK_BUFFER_SIZE, I32, 1, {C(Feedback.BufferSize)}},
      {GL_FEEDBACK_BUFFER_TYPE, E32, 1, {C(Feedback.Type)}},
      {GL_FOG_INDEX, F32, 1, {C(Fog.Index)}},
      {GL_GREEN_BIAS, F32, 1, {C(Pixel.GreenBias)}},
      {GL_GREEN_SCALE, F32, 1, {C(Pixel.GreenScale)}},
      {GL_INDEX_BITS, I32, 1, {B(Visual.indexBits)}},
      {GL_INDEX_CLEAR_VALUE, F32, 1, {C(Color.ClearIndex)}},
      {GL_INDEX_OFFSET, I32, 1, {C(Pixel.IndexOffset)}},
      {GL_INDEX_SHIFT, I32, 1, {C(Pixel.IndexShift)}},
      {GL_INDEX_WRITEMASK, I32, 1, {C(Color.IndexMask)}},
      {GL_LIGHT_MODEL_COLOR_CONTROL, E32, 1, {C(Light.Model.ColorControl)}},
      {GL_LIGHT_MODEL_LOCAL_VIEWER, B8, 1, {C(Light.Model.LocalViewer)}},
      {GL_LINE_STIPPLE, B8, 1, {C(Line.StippleFlag)}},
      {GL_LINE_STIPPLE_REPEAT, I32, 1, {C(Line.StippleFactor)}},
      {GL_LINE_WIDTH_GRANULARITY, F32, 1, {C(Const.LineWidthGranularity)}},
      {GL_LIST_BASE, I32, 1, {C(ListState.list_base)}},
      {GL_INDEX_LOGIC_OP, B8, 1, {C(Color.IndexLogicOpEnabled)}},
      {GL_MAP1_COLOR_4, B8, 1, {C(Eval.Map1Color4)}},
      {GL_MAP1_GRID_DOMAIN, F32, 2, {C(Eval.MapGrid1u1), C(Eval.MapGrid1u2)}},
      {GL_MAP1_GRID_SEGMENTS, I32, 1, {C(Eval.MapGrid1un)}},
      {GL_MAP1_INDEX, B8, 1, {C(Eval.Map1Index)}},
      {GL_MAP1_NORMAL, B8, 1, {C(Eval.Map1Normal)}},
      {GL_MAP1_TEXTURE_COORD_1, B8, 1, {C(Eval.Map1TextureCoord1)}},
      {GL_MAP1_TEXTURE_COORD_2, B8, 1, {C(Eval.Map1TextureCoord2)}},
      {GL_MAP1_TEXTURE_COORD_3, B8, 1, {C(Eval.Map1TextureCoord3)}},
      {GL_MAP1_TEXTURE_COORD_4, B8, 1, {C(Eval.Map1TextureCoord4)}},
      {GL_MAP1_VERTEX_3, B8, 1, {C(Eval.Map1Vertex3)}},
      {GL_MAP1_VERTEX_4, B8, 1, {C(Eval.Map1Vertex4)}},
      {GL_MAP2_COLOR_4, B8, 1, {C(Eval.Map2Color4)}},
      {GL_MAP2_GRID_SEGMENTS, I32, 2, {C(Eval.MapGrid2un), C(Eval.MapGrid2vn)}},
      {GL_MAP2_INDEX, B8, 1, {C(Eval.Map2Index)}},
      {GL_MAP2_NORMAL, B8, 1, {C(Eval.Map2Normal)}},
      {GL_MAP2_TEXTURE_COORD_1, B8, 1, {C(Eval.Map2TextureCoord1)}},
      {GL_MAP2_TEXTURE_COORD_2, B8, 1, {C(Eval.Map2TextureCoord2)}},
      {GL_MAP2_TEXTURE_COORD_3, B8, 1, {C(Eval.Map2TextureCoord3)}},
      {GL_MAP2_TEXTURE_COORD_4, B8, 1, {C(Eval.Map2TextureCoord4)}},
      {GL_MAP2_VERTEX_3, B8, 1, {C(Eval.Map2Vertex3)}},
      {GL_MAP2_VERTEX_4, B8, 1, {C(Eval.Map2Vertex4)}},
      {GL_MAP_COLOR, B8, 1, {C(Pixel.MapColorFlag)}},
      {GL_MAP_STENCIL, B8, 1, {C(Pixel.MapStencilFlag)}},
      {GL_NAME_STACK_DEPTH, I32, 1, {C(Select.NameStackDepth)}},
      {GL_PACK_LSB_FIRST, B8, 1, {C(Pack.LsbFirst)}},
      {GL_PACK_ROW_LENGTH, I32, 1, {C(Pack.RowLength)}},
      {GL_PACK_SKIP_PIXELS, I32, 1, {C(Pack.SkipPixels)}},
      {GL_PACK_SKIP_ROWS, I32, 1, {C(Pack.SkipRows)}},
      {GL_PACK_SWAP_BYTES, B8, 1, {C(Pack.SwapBytes)}},
      {GL_PACK_IMAGE_HEIGHT, I32, 1, {C(Pack.ImageHeight)}},
      {GL_PACK_INVERT_VORN, B8, 1, {C(Pack.Invert)}},
      {GL_PIXEL_MAP_A_TO_A_SIZE, I32, 1, {C(PixelMaps.AtoA.Size)}},
      {GL_PIXEL_MAP_B_TO_B_SIZE, I32, 1, {C(PixelMaps.BtoB.Size)}},
      {GL_PIXEL_MAP_G_TO_G_SIZE, I32, 1, {C(PixelMaps.GtoG.Size)}},
      {GL_PIXEL_MAP_I_TO_A_SIZE, I32, 1, {C(PixelMaps.ItoA.Size)}},
      {GL_PIXEL_MAP_I_TO_B_SIZE, I32, 1, {C(PixelMaps.ItoB.Size)}},
      {GL_PIXEL_MAP_I_TO_G_SIZE, I32, 1, {C(PixelMaps.ItoG.Size)}},
      {GL_PIXEL_MAP_I_TO_I_SIZE, I32, 1, {C(PixelMaps.ItoI.Size)}},
      {GL_PIXEL_MAP_I_TO_R_SIZE, I32, 1, {C(PixelMaps.ItoR.Size)}},
      {GL_PIXEL_MAP_R_TO_R_SIZE, I32, 1, {C(PixelMaps.RtoR.Size)}},
      {GL_PIXEL_MAP_S_TO_S_SIZE, I32, 1, {C(PixelMaps.StoS.Size)}},
      {GL_POINT_SIZE_GRANULARITY, F32, 1, {C(Const.PointSizeGranularity)}},
      {GL_POLYGON_MODE, E32, 2, {C(Polygon.FrontMode), C(Polygon.BackMode)}},
      {GL_POLYGON_OFFSET_BIAS_EXT, F32, 1, {C(Polygon.OffsetUnits)}},
      {GL_POLYGON_OFFSET_POINT, B8, 1, {C(Polygon.OffsetPoint)}},
      {GL_POLYGON_OFFSET_LINE, B8, 1, {C(Polygon.OffsetLine)}},
      {GL_POLYGON_SMOOTH, B8, 1, {C(Polygon.SmoothFlag)}},
      {GL_POLYGON_SMOOTH_HINT, E32, 1, {C(Hint.PolygonSmooth)}},
      {GL_POLYGON_STIPPLE, B8, 1, {C(Polygon.StippleFlag)}},
      {GL_RED_BIAS, F32, 1, {C(Pixel.RedBias)}},
      {GL_RED_SCALE, F32, 1, {C(Pixel.RedScale)}},
      {GL_RENDER_MODE, E32, 1, {C(RenderMode)}},
      {GL_SELECTION_BUFFER_SIZE, I32, 1, {C(Select.BufferSize)}},
      {GL_SHARED_TEXTURE_PALETTE_EXT, B8, 1, {C(Texture.SharedPalette)}},
      {GL_STEREO, I32, 1, {B(Visual.stereoMode)}},
      {GL_MAX_ARRAY_TEXTURE_LAYERS_EXT, I32, 1, {C(Const.MaxArrayTextureLayers)}},
      {GL_TEXTURE_GEN_S, BIT0, 1, {U(TexGenEnabled)}},
      {GL_TEXTURE_GEN_T, BIT1, 1, {U(TexGenEnabled)}},
      {GL_TEXTURE_GEN_R, BIT2, 1, {U(TexGenEnabled)}},
      {GL_TEXTURE_GEN_Q, BIT3, 1, {U(TexGenEnabled)}},
      {GL_UNPACK_LSB_FIRST, B8, 1, {C(Unpack.LsbFirst)}},
      {GL_UNPACK_ROW_LENGTH, I32, 1, {C(Unpack.RowLength)}},
      {GL_UNPACK_SKIP_PIXELS, I32, 1, {C(Unpack.SkipPixels)}},
      {GL_UNPACK_SKIP_ROWS, I32, 1, {C(Unpack.SkipRows)}},
      {GL_UNPACK_SWAP_BYTES, B8, 1, {C(Unpack.SwapBytes)}},
      {GL_UNPACK_SKIP_IMAGES, I32, 1, {C(Unpack.SkipImages)}},
      {GL_UNPACK_IMAGE_HEIGHT, I32, 1, {C(Unpack.ImageHeight)}},
      {0x85B2, B8, 1, {C(Unpack.ClientStorage)}},
      {GL_ZOOM_X, F32, 1, {C(Pixel.ZoomX)}},
      {GL_ZOOM_Y, F32, 1, {C(Pixel.ZoomY)}},
      {GL_INDEX_ARRAY, B8, 1, {A(Index.enabled)}},
      {GL_INDEX_ARRAY_TYPE, E32, 1, {A(Index.Type)}},
      {GL_INDEX_ARRAY_STRIDE, I32, 1, {A(Index.user_stride)}},
      {GL_EDGE_FLAG_ARRAY, B8, 1, {A(EdgeFlag.enabled)}},
      {GL_EDGE_FLAG_ARRAY_STRIDE, I32, 1, {A(EdgeFlag.user_stride)}},
      {GL_TEXTURE_COMPRESSION_HINT, E32, 1, {C(Hint.TextureCompression)}},
      {0x81A8, I32, 1, {C(Array.LockFirst)}},
      {0x81A9, I32, 1, {C(Array.LockCount)}},
      {GL_TRANSPOSE_MODELVIEW_MATRIX, MAT_T, 16, {C(ModelView.Top)}},
      {GL_TRANSPOSE_PROJECTION_MATRIX, MAT_T, 16, {C(Projection.Top)}},
      {GL_TEXTURE_COLOR_TABLE_SGI, B8, 1, {U(ColorTableEnabled)}},
      {GL_COLOR_SUM, B8, 1, {C(Fog.ColorSumEnabled)}},
      {GL_CURRENT_SECONDARY_COLOR, F32N, 4, {C(Current.Attrib[VERT_ATTRIB_COLOR1])}},
      {GL_SECONDARY_COLOR_ARRAY, B8, 1, {A(SecondaryColor.enabled)}},
      {GL_SECONDARY_COLOR_ARRAY_TYPE, E32, 1, {A(SecondaryColor.Type)}},
      {GL_SECONDARY_COLOR_ARRAY_STRIDE, I32, 1, {A(SecondaryColor.user_stride)}},
      {GL_SECONDARY_COLOR_ARRAY_SIZE, I32, 1, {A(SecondaryColor.Size)}},
      {GL_CURRENT_FOG_COORD, F32, 1, {C(Current.Attrib[VERT_ATTRIB_FOG][0])}},
      {GL_FOG_COORDINATE_ARRAY, B8, 1, {A(FogCoord.enabled)}},
      {GL_FOG_COORDINATE_ARRAY_TYPE, E32, 1, {A(FogCoord.Type)}},
      {GL_FOG_COORDINATE_ARRAY_STRIDE, I32, 1, {A(FogCoord.user_stride)}},
      {GL_FOG_COORDINATE_SOURCE, E32, 1, {C(Fog.FogCoordinateSource)}},
      {GL_RASTER_POSITION_UNCLIPPED_IBM, B8, 1, {C(Transform.RasterPositionUnclipped)}},
      {GL_POINT_SPRITE_R_MODE_NV, E32, 1, {C(Point.SpriteRMode)}},
      {GL_POINT_SPRITE_COORD_ORIGIN, E32, 1, {C(Point.SpriteOrigin)}},
      {GL_VERTEX_ATTRIB_ARRAY0_NV, B8, 1, {A(Attrib[0].enabled)}},
      {GL_VERTEX_ATTRIB_ARRAY1_NV, B8, 1, {A(Attrib[1].enabled)}},
      {GL_VERTEX_ATTRIB_ARRAY2_NV, B8, 1, {A(Attrib[2].enabled)}},
      {GL_VERTEX_ATTRIB_ARRAY3_NV, B8, 1, {A(Attrib[3].enabled)}},
      {GL_VERTEX_ATTRIB_ARRAY4_NV, B8, 1, {A(Attrib[4].enabled)}},
      {GL_VERTEX_ATTRIB_ARRAY5_NV, B8, 1, {A(Attrib[5].enabled)}},
      {GL_VERTEX_ATTRIB_ARRAY6_NV, B8, 1, {A(Attrib[6].enabled)}},
      {GL_VERTEX_ATTRIB_ARRAY7_NV, B8, 1, {A(Attrib[7].enabled)}},
      {GL_VERTEX_ATTRIB_ARRAY8_NV, B8, 1, {A(Attrib[8].enabled)}},
      {GL_VERTEX_ATTRIB_ARRAY9_NV, B8, 1, {A(Attrib[9].enabled)}},
      {GL_VERTEX_ATTRIB_ARRAY10_NV, B8, 1, {A(Attrib[10].enabled)}},
      {GL_VERTEX_ATTRIB_ARRAY11_NV, B8, 1, {A(Attrib[11].enabled)}},
      {GL_VERTEX_ATTRIB_ARRAY12_NV, B8, 1, {A(Attrib[12].enabled)}},
      {GL_VERTEX_ATTRIB_ARRAY13_NV, B8, 1, {A(Attrib[13].enabled)}},
      {GL_VERTEX_ATTRIB_ARRAY14_NV, B8, 1, {A(Attrib[14].enabled)}},
      {GL_VERTEX_ATTRIB_ARRAY15_NV, B8, 1, {A(Attrib[15].enabled)}},
      {GL_MAP1_VERTEX_ATTRIB0_4_NV, B8, 1, {C(Eval.Map1Attrib[0])}},
      {GL_MAP1_VERTEX_ATTRIB1_4_NV, B8, 1, {C(Eval.Map1Attrib[1])}},
      {GL_MAP1_VERTEX_ATTRIB2_4_NV, B8, 1, {C(Eval.Map1Attrib[2])}},
      {GL_MAP1_VERTEX_ATTRIB3_4_NV, B8, 1, {C(Eval.Map1Attrib[3])}},
      {GL_MAP1_VERTEX_ATTRIB4_4_NV, B8, 1, {C(Eval.Map1Attrib[4])}},
      {GL_MAP1_VERTEX_ATTRIB5_4_NV, B8, 1, {C(Eval.Map1Attrib[5])}},
      {GL_MAP1_VERTEX_ATTRIB6_4_NV, B8, 1, {C(Eval.Map1Attrib[6])}},
      {GL_MAP1_VERTEX_ATTRIB7_4_NV, B8, 1, {C(Eval.Map1Attrib[7])}},
      {GL_MAP1_VERTEX_ATTRIB8_4_NV, B8, 1, {C(Eval.Map1Attrib[8])}},
      {GL_MAP1_VERTEX_ATTRIB9_4_NV, B8, 1, {C(Eval.Map1Attrib[9])}},
      {GL_MAP1_VERTEX_ATTRIB10_4_NV, B8, 1, {C(Eval.Map1Attrib[10])}},
      {GL_MAP1_VERTEX_ATTRIB11_4_NV, B8, 1, {C(Eval.Map1Attrib[11])}},
      {GL_MAP1_VERTEX_ATTRIB12_4_NV, B8, 1, {C(Eval.Map1Attrib[12])}},
      {GL_MAP1_VERTEX_ATTRIB13_4_NV, B8, 1, {C(Eval.Map1Attrib[13])}},
      {GL_MAP1_VERTEX_ATTRIB14_4_NV, B8, 1, {C(Eval.Map1Attrib[14])}},
      {GL_MAP1_VERTEX_ATTRIB15_4_NV, B8, 1, {C(Eval.Map1Attrib[15])}},
      {0x8870, B8, 1, {C(FragmentProgram.Enabled)}},
      {0x8868, I32, 1, {C(Const.FragmentProgram.MaxLocalParams)}},
      {GL_MAX_RECTANGLE_TEXTURE_SIZE, I32, 1, {C(Const.MaxTextureRectSize)}},
      {GL_STENCIL_TEST_TWO_SIDE_EXT, B8, 1, {C(Stencil.TestTwoSide)}},
      {GL_MAX_SHININESS_NV, F32, 1, {C(Const.MaxShininess)}},
      {GL_MAX_SPOT_EXPONENT_NV, F32, 1, {C(Const.MaxSpotExponent)}},
      {GL_PRIMITIVE_RESTART_NV, B8, 1, {C(Array.PrimitiveRestart)}},
      {GL_PRIMITIVE_RESTART_INDEX_NV, I32, 1, {C(Array.RestartIndex)}},
      {GL_VERTEX_PROGRAM_ARB, B8, 1, {C(VertexProgram.Enabled)}},
      {GL_PROGRAM_POINT_SIZE, B8, 1, {C(VertexProgram.PointSizeEnabled)}},
      {GL_VERTEX_PROGRAM_TWO_SIDE, B8, 1, {C(VertexProgram.TwoSideEnabled)}},
      {GL_MAX_PROGRAM_MATRIX_STACK_DEPTH_ARB, I32, 1, {C(Const.MaxProgramMatrixStackDepth)}},
      {GL_MAX_PROGRAM_MATRICES_ARB, I32, 1, {C(Const.MaxProgramMatrices)}},
      {GL_PROGRAM_ERROR_POSITION_ARB, I32, 1, {C(Program.ErrorPos)}},
      {GL_FRAGMENT_PROGRAM_ARB, B8, 1, {C(FragmentProgram.Enabled)}},
      {GL_DEPTH_BOUNDS_TEST_EXT, B8, 1, {C(Depth.BoundsTest)}},
      {GL_DEPTH_BOUNDS_EXT, F32, 2, {C(Depth.BoundsMin), C(Depth.BoundsMax)}},
      {GL_DEPTH_CLAMP, B8, 1, {C(Transform.DepthClamp)}},
      {GL_DRAW_BUFFER0, E32, 1, {B(DrawBufferEnums[0])}},
      {GL_DRAW_BUFFER1, E32, 1, {B(DrawBufferEnums[1])}},
      {GL_DRAW_BUFFER2, E32, 1, {B(DrawBufferEnums[2])}},
      {GL_DRAW_BUFFER3, E32, 1, {B(DrawBufferEnums[3])}},
      {GL_DRAW_BUFFER4, E32, 1, {B(DrawBufferEnums[4])}},
      {GL_DRAW_BUFFER5, E32, 1, {B(DrawBufferEnums[5])}},
      {GL_DRAW_BUFFER6, E32, 1, {B(DrawBufferEnums[6])}},
      {GL_DRAW_BUFFER7, E32, 1, {B(DrawBufferEnums[7])}},
      {GL_MAX_COLOR_ATTACHMENTS, I32, 1, {C(Const.MaxColorAttachments)}},
      {GL_PROVOKING_VERTEX, E32, 1, {C(Light.ProvokingVertex)}},
      {GL_QUADS_FOLLOW_PROVOKING_VERTEX_CONVENTION, B8, 1, {C(Const.QuadsFollowProvokingVertexConvention)}},
      {GL_MAX_SAMPLES, I32, 1, {C(Const.MaxSamples)}},
      {GL_VERTEX_ARRAY_BINDING, I32, 1, {A(Name)}},
      {0x884F, B8, 1, {C(Texture.CubeMapSeamless)}},
      {GL_MAX_SERVER_WAIT_TIMEOUT, I64, 1, {C(Const.MaxServerWaitTimeout)}},
      {GL_RGBA_INTEGER_MODE_EXT, B8, 1, {B(IntegerColor)}},
      {GL_RASTERIZER_DISCARD, B8, 1, {C(TransformFeedback.RasterDiscard)}},
      {GL_MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS, I32, 1, {C(Const.MaxTransformFeedbackInterleavedComponents)}},
      {GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS, I32, 1, {C(Const.MaxTransformFeedbackSeparateAttribs)}},
      {GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_COMPONENTS, I32, 1, {C(Const.MaxTransformFeedbackSeparateComponents)}},
      {GL_MAX_GEOMETRY_TEXTURE_IMAGE_UNITS, I32, 1, {C(Const.GeometryProgram.MaxGeometryTextureImageUnits)}},
      {GL_MAX_GEOMETRY_OUTPUT_VERTICES, I32, 1, {C(Const.GeometryProgram.MaxGeometryOutputVertices)}},
      {GL_MAX_GEOMETRY_TOTAL_OUTPUT_COMPONENTS, I32, 1, {C(Const.GeometryProgram.MaxGeometryTotalOutputComponents)}},
      {GL_MAX_GEOMETRY_UNIFORM_COMPONENTS, I32, 1, {C(Const.GeometryProgram.MaxGeometryUniformComponents)}},
      {GL_MAX_GEOMETRY_VARYING_COMPONENTS_ARB, I32, 1, {C(Const.GeometryProgram.MaxGeometryVaryingComponents)}},
      {GL_MAX_VERTEX_VARYING_COMPONENTS_ARB, I32, 1, {C(Const.GeometryProgram.MaxVertexVaryingComponents)}},
      {GL_MIN_PROGRAM_TEXEL_OFFSET, I32, 1, {C(Const.MinProgramTexelOffset)}},
      {GL_MAX_PROGRAM_TEXEL_OFFSET, I32, 1, {C(Const.MaxProgramTexelOffset)}},
      {GL_MAJOR_VERSION, I32, 1, {C(VersionMajor)}},
      {GL_MINOR_VERSION, I32, 1, {C(VersionMinor)}},
      {GL_CONTEXT_FLAGS, I32, 1, {C(Const.ContextFlags)}},
      {GL_PRIMITIVE_RESTART, B8, 1, {C(Array.PrimitiveRestart)}},
      {GL_PRIMITIVE_RESTART_INDEX, I32, 1, {C(Array.RestartIndex)}},
      {GL_CONTEXT_PROFILE_MASK, I32, 1, {C(Const.ProfileMask)}},
  };
  return rows;
}

#undef C
#undef B
#undef A
#undef U

// For the matrix kinds the element is the pointer held in the context, not the sixteen floats
// behind it. The default covers the 32-bit kinds, including single bits, which live in a 32-bit
// word; a new kind of another width needs its own case.
size_t element_size(state_kind k) {
  switch (k) {
  case B8: return 1;
  case F64N:
  case I64: return 8;
  case MAT:
  case MAT_T: return sizeof(gl_matrix_record *);
  default: return 4;
  }
}

// Does the same job as kind_of, but starts from the kinds listed in state_rows instead of the
// types in the table. If the table gives a parameter the wrong type, the two disagree and the test
// sees it. Flag bytes and single bits fall to the default.
kind conversion_of(state_kind k) {
  switch (k) {
  case I32:
  case E32: return kind::integer;
  case I64: return kind::int64;
  case F32: return kind::floating;
  case F32N:
  case F64N:
  case MAT:
  case MAT_T: return kind::normalized;
  default: return kind::boolean;
  }
}

// Writes probe `variant` into the state and returns the exact values the
// parameter must then report.
std::vector<double> write_probe(gl_context *ctx, const state_row &r, unsigned variant) {
  std::vector<double> values;
  const size_t elem = element_size(r.kind);
  // Finds the storage of value j. For GL_COLOR_CLEAR_VALUE, value 2 lies 2 * 4 = 8 bytes into the
  // one array; for GL_DEPTH_RANGE, value 1 is at the start of the second listed member.
  auto slot = [&](unsigned j) -> unsigned char * {
    if (r.parts.size() == 1)
      return static_cast<unsigned char *>(r.parts[0].addr(ctx)) + j * elem;
    return static_cast<unsigned char *>(r.parts[j].addr(ctx));
  };
  // Four columns are enough because no kind that uses these tables has more than four values; a
  // longer parameter would need wider tables.
  static const GLint ints[2][4] = {{7, -3, 100000, 0}, {-2147483647 - 1, 2147483647, 0x8C1A, 1}};
  static const GLfloat floats[2][4] = {{0.5f, -2.5f, 0.0f, 3.4f}, {-0.49f, 1e20f, -1e20f, 2.5f}};
  static const GLfloat norms[2][4] = {{1.0f, 0.5f, 0.0f, -1.0f}, {0.75f, -0.25f, 0.125f, 0.0f}};
  // The matrix kinds skip this loop: their sixteen values would run past the tables, and slot
  // would address the pointer field instead of the floats. They are written after it.
  for (unsigned j = 0; j < r.count && r.kind != MAT && r.kind != MAT_T; j++) {
    unsigned char *p = slot(j);
    switch (r.kind) {
    case I32:
    case E32:
      // Copied as raw bytes, because the members listed under these kinds need not all be declared
      // as GLint; only the width of four bytes matters.
      memcpy(p, &ints[variant][j], 4);
      values.push_back(ints[variant][j]);
      break;
    case B8:
      *p = variant ? 0 : 1;
      // Only the flag byte itself was written. The marker bytes that the caller put behind it must
      // survive until the query.
      values.push_back(variant ? 0.0 : 1.0);
      break;
    case F32:
      memcpy(p, &floats[variant][j], 4);
      values.push_back(floats[variant][j]);
      break;
    case F32N:
      memcpy(p, &norms[variant][j], 4);
      values.push_back(norms[variant][j]);
      break;
    case F64N: {
      const double d = variant ? -1.0 : 0.25;
      memcpy(p, &d, 8);
      values.push_back(d);
      break;
    }
    case I64: {
      const GLint64 v = variant ? 5000000000LL : -1;
      memcpy(p, &v, 8);
      values.push_back(static_cast<double>(v));
      break;
    }
    default: {  // one bit of a word: the other bits must not leak in
      // BIT0 to BIT5 are consecutive in state_kind, so the difference is the bit number. For BIT3
      // the bit is 0x8: variant 0 stores 0x8 and expects 1, variant 1 stores 0xFFFFFFF7 and
      // expects 0.
      const uint32_t bit = 1u << (r.kind - BIT0);
      const uint32_t word = variant ? ~bit : bit;
      memcpy(p, &word, 4);
      values.push_back(variant ? 0.0 : 1.0);
      break;
    }
    }
  }
  if (r.kind == MAT || r.kind == MAT_T) {
    // slot(0) is the address of the pointer field, so it is dereferenced to reach the matrix. The
    // floats are 1/32 to 16/32, negated in variant 1, and the expected values are listed in the
    // order the getter returns them, with rows and columns swapped for the transposed kind.
    gl_matrix_record *m = *reinterpret_cast<gl_matrix_record **>(slot(0));
    for (int k = 0; k < 16; k++)
      m->m[k] = static_cast<float>((k + 1) * (variant ? -1 : 1)) / 32.0f;
    for (int k = 0; k < 16; k++)
      values.push_back(m->m[r.kind == MAT_T ? (k % 4) * 4 + k / 4 : k]);
  }
  return values;
}

// Each stored parameter, set through the member that holds its state, reads
// back through all five getters with the conversions of its kind. A row that
// reads another member, another bit, another size or another type fails.
TEST_F(GetTest, EveryStoredParameterReportsItsOwnState) {
  enable_every_extension();
  // The GL_DRAW_BUFFERn rows are refused when their number is not below this limit, so all eight
  // need it raised to 8.
  ctx->Const.MaxDrawBuffers = 8;
  // Collects what the table answers from a record. The list and the table are then compared in
  // both directions: each listed parameter must be found here, and each one found here must be
  // listed.
  std::set<GLenum> stored;
  unsigned count = 0;
  const gl_get_descriptor *table = _vorn_get_descriptors(&count);
  for (unsigned n = 0; n < count; n++) {
    if (!is_section(table[n]) && table[n].location != GET_LOC_CUSTOM && table[n].type != GET_TYPE_CONST)
      stored.insert(table[n].pname);
  }
  std::set<GLenum> listed;
  for (const state_row &r : state_rows()) {
    const std::string what = std::string(_vorn_enum_to_string(r.pname));
    SCOPED_TRACE(what);
    EXPECT_TRUE(listed.insert(r.pname).second) << "listed twice";
    EXPECT_EQ(stored.count(r.pname), 1u) << "not a stored row of the table";
    const size_t elem = element_size(r.kind);
    if (r.parts.size() == 1) {
      // Checked before anything is written, because write_probe trusts the count and would run
      // past a member that is too short. Three normals need 3 * 4 = 12 bytes; a matrix needs only
      // the one pointer.
      ASSERT_GE(r.parts[0].size, (r.kind == MAT || r.kind == MAT_T ? 1 : r.count) * elem);
    } else {
      // With separate members each holds exactly one value, so their number must equal the count
      // and each size must match the kind.
      ASSERT_EQ(r.parts.size(), r.count);
      for (const member_ref &part : r.parts)
        ASSERT_EQ(part.size, elem);
    }
    // Flag bytes get neighbours that would show through a wider read.
    for (unsigned variant = 0; variant < 2; variant++) {
      std::vector<std::vector<unsigned char>> saved;
      for (const member_ref &part : r.parts) {
        auto *p = static_cast<unsigned char *>(part.addr(ctx));
        saved.emplace_back(p, p + part.size);
      }
      // The saved members contain only the pointer to a matrix. The probe changes the floats
      // behind it, so those are saved separately.
      gl_matrix_record *matrix = nullptr;
      float matrix_saved[16];
      if (r.kind == MAT || r.kind == MAT_T) {
        matrix = *static_cast<gl_matrix_record **>(r.parts[0].addr(ctx));
        ASSERT_NE(matrix, nullptr);
        memcpy(matrix_saved, matrix->m, sizeof matrix_saved);
      }
      unsigned char *after = nullptr;
      unsigned char after_saved[3];
      if (r.kind == B8) {
        // If a row read four bytes where the state is a one-byte flag, a cleared flag would come
        // back as a nonzero value because of the 0xA5 bytes, and a set one as something other than
        // 1.
        after = static_cast<unsigned char *>(r.parts[0].addr(ctx)) + 1;
        memcpy(after_saved, after, 3);
        memset(after, 0xA5, 3);
      }
      const std::vector<double> values = write_probe(ctx, r, variant);
      ctx->NewState = 0;
      answers a;
      expect_error(GL_NO_ERROR, what, [&] { a.query(r.pname); });
      // The conversion is taken from the listed kind and not from the row's type, so a wrong type
      // in the table cannot also change the expectation.
      const kind k = conversion_of(r.kind);
      for (unsigned j = 0; j < values.size(); j++) {
        const expected e = expect_from(k, values[j]);
        EXPECT_EQ(a.d[j], values[j]) << "double value " << j << " of variant " << variant;
        EXPECT_EQ(a.f[j], e.f) << "float value " << j << " of variant " << variant;
        EXPECT_EQ(a.b[j], e.b) << "boolean value " << j << " of variant " << variant;
        EXPECT_EQ(a.i[j], e.i) << "int value " << j << " of variant " << variant;
        EXPECT_EQ(a.i64[j], r.kind == I64 ? static_cast<GLint64>(values[j]) : e.i64)
            << "int64 value " << j << " of variant " << variant;
      }
      EXPECT_TRUE(a.untouched(static_cast<unsigned>(values.size()))) << "wrote past its " << values.size() << " values";
      // The marked bytes can belong to the next members of the record, so they are put back before
      // another variant or row uses them.
      if (after)
        memcpy(after, after_saved, 3);
      if (matrix)
        memcpy(matrix->m, matrix_saved, sizeof matrix_saved);
      for (size_t p = 0; p < r.parts.size(); p++)
        memcpy(r.parts[p].addr(ctx), saved[p].data(), saved[p].size());
    }
  }
  // The other direction of the comparison: it reports a stored row of the table that state_rows
  // does not list and that the loop above therefore did not test.
  for (GLenum pname : stored)
    EXPECT_EQ(listed.count(pname), 1u) << _vorn_enum_to_string(pname) << " has no state listed";
}

TEST_F(GetTest, ParameterValuesAndConversions) {
  // The size limit is derived from the number of mipmap levels: 13 levels reach from 4096 down to
  // 1, so the answer is 2^(13 - 1).
  ctx->Const.MaxTextureLevels = 13;
  GLint i[4] = {};
  _vorn_GetIntegerv(GL_MAX_TEXTURE_SIZE, i);
  EXPECT_EQ(i[0], 4096);

  const float clear[4] = {1.0f, 0.5f, 0.0f, 0.0f};
  memcpy(ctx->Color.ClearColor, clear, sizeof clear);
  _vorn_GetIntegerv(GL_COLOR_CLEAR_VALUE, i);
  EXPECT_EQ(i[0], 2147483647);
  // 0.5 * 2147483647 is 1073741823.5, and the fraction is cut off, not rounded.
  EXPECT_EQ(i[1], 1073741823);
  EXPECT_EQ(i[2], 0);
  EXPECT_EQ(i[3], 0);

  ctx->Line.Width = 0.5f;
  GLboolean b = GL_FALSE;
  _vorn_GetBooleanv(GL_LINE_WIDTH, &b);
  // The boolean getter tests the unrounded value against zero, so a width of 0.5 is true whatever
  // the integer getter makes of it.
  EXPECT_EQ(b, GL_TRUE);
  _vorn_GetIntegerv(GL_LINE_WIDTH, i);
  EXPECT_EQ(i[0], 1);
  ctx->Line.Width = -2.5f;
  _vorn_GetIntegerv(GL_LINE_WIDTH, i);
  // Halves are rounded away from zero on the negative side too: -2.5 gives -3, not -2.
  EXPECT_EQ(i[0], -3);

  ctx->Extensions.ARB_sync = 1;
  GLint64 big = 0;
  _vorn_GetInteger64v(GL_MAX_SERVER_WAIT_TIMEOUT, &big);
  // The limit holds -1 in a new context. Both widths must return it unchanged; treated as unsigned
  // it would be a huge number and the integer getter would answer 2147483647.
  EXPECT_EQ(big, -1);
  _vorn_GetIntegerv(GL_MAX_SERVER_WAIT_TIMEOUT, i);
  EXPECT_EQ(i[0], -1);

  // A normalized 1.0 saturates the 64-bit answer instead of overflowing.
  GLint64 bigs[4] = {};
  // Still reads the clear colour set above, whose first component is 1.0; scaled by 2^63 it is one
  // more than GLint64 can hold.
  _vorn_GetInteger64v(GL_COLOR_CLEAR_VALUE, bigs);
  EXPECT_EQ(bigs[0], std::numeric_limits<GLint64>::max());
}

TEST_F(GetTest, ComputedParameters) {
  ctx->Extensions.EXT_stencil_two_side = 1;
  ctx->Stencil.Function[0] = GL_LESS;
  // With ActiveFace at 2, GL_STENCIL_FUNC answers from entry 2 and not from entry 0. That entry is
  // separate from entry 1, which the GL_STENCIL_BACK_ parameters read.
  ctx->Stencil.Function[2] = GL_GREATER;
  ctx->Stencil.ActiveFace = 2;
  GLint i[4] = {};
  _vorn_GetIntegerv(GL_STENCIL_FUNC, i);
  EXPECT_EQ(i[0], GL_GREATER);
  _vorn_GetIntegerv(GL_ACTIVE_STENCIL_FACE_EXT, i);
  EXPECT_EQ(i[0], GL_BACK);

  ctx->Texture.CurrentUnit = 3;
  ctx->Extensions.ARB_multitexture = 1;
  _vorn_GetIntegerv(GL_ACTIVE_TEXTURE, i);
  EXPECT_EQ(i[0], GL_TEXTURE3);
  GLfloat f[4] = {};
  // The current texture coordinates belong to the active unit, so with unit 3 selected they are
  // read from the attribute three places after VERT_ATTRIB_TEX0.
  ctx->Current.Attrib[VERT_ATTRIB_TEX0 + 3][1] = 0.25f;
  _vorn_GetFloatv(GL_CURRENT_TEXTURE_COORDS, f);
  EXPECT_EQ(f[1], 0.25f);
  _vorn_GetIntegerv(GL_TEXTURE_STACK_DEPTH, i);
  // The reported depth counts the top matrix, so a stack on which nothing has been pushed answers
  // 1 and not 0.
  EXPECT_EQ(i[0], 1);

  ctx->Current.Attrib[VERT_ATTRIB_EDGEFLAG][0] = 1.0f;
  GLboolean b = GL_FALSE;
  _vorn_GetBooleanv(GL_EDGE_FLAG, &b);
  EXPECT_EQ(b, GL_TRUE);
  // The edge flag is stored as a float but is true only when it equals 1.0. Unlike the line width
  // above, 0.5 reads as false.
  ctx->Current.Attrib[VERT_ATTRIB_EDGEFLAG][0] = 0.5f;
  _vorn_GetBooleanv(GL_EDGE_FLAG, &b);
  EXPECT_EQ(b, GL_FALSE);

  gl_display_list open_list{};
  open_list.name = 5;
  // The list is a local variable, so the context may point at it only until compiling_list is
  // cleared below.
  ctx->ListState.compiling_list = &open_list;
  ctx->ListState.list_execute_flag = 1;
  _vorn_GetIntegerv(GL_LIST_MODE, i);
  EXPECT_EQ(i[0], GL_COMPILE_AND_EXECUTE);
  _vorn_GetIntegerv(GL_LIST_INDEX, i);
  EXPECT_EQ(i[0], 5);
  ctx->ListState.compiling_list = nullptr;
  _vorn_GetIntegerv(GL_LIST_MODE, i);
  // Without an open list the mode is 0, even though list_execute_flag is still set from before.
  EXPECT_EQ(i[0], 0);

  ctx->Scissor.X = -4;
  ctx->Scissor.Height = 77;
  // The box is returned as x, y, width, height, so the two fields set here are values 0 and 3. A
  // negative origin is passed on as it is, without clamping.
  _vorn_GetIntegerv(GL_SCISSOR_BOX, i);
  EXPECT_EQ(i[0], -4);
  EXPECT_EQ(i[3], 77);

  ctx->Extensions.ARB_texture_compression = 1;
  ctx->Extensions.EXT_texture_compression_s3tc = 1;
  // Larger than the three expected formats and filled with zeros, so formats[3] shows that the
  // list stops after the third.
  GLint formats[8] = {};
  _vorn_GetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, i);
  EXPECT_EQ(i[0], 3);
  _vorn_GetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats);
  EXPECT_EQ(formats[0], GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
  EXPECT_EQ(formats[2], GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
  EXPECT_EQ(formats[3], 0);

  // The texture-target rows answer through the enable query.
  ctx->Texture.Unit[3].Enabled = 0x20;
  // CurrentUnit is still 3 from the start of this test, which is why the target was enabled in
  // Unit[3].
  _vorn_GetBooleanv(GL_TEXTURE_2D, &b);
  EXPECT_EQ(b, GL_TRUE);
}

// Version-only requirements never refuse; a failed index check ends the
// lookup with its own error.
TEST_F(GetTest, RequirementCodes) {
  ctx->VersionMajor = 2;
  ctx->VersionMinor = 1;
  GLint i[4] = {};
  // GL_NUM_EXTENSIONS is a GL 3.0 query, yet a context that reports 2.1 answers it without an
  // error.
  expect_error(GL_NO_ERROR, "", [&] { _vorn_GetIntegerv(GL_NUM_EXTENSIONS, i); });
  EXPECT_EQ(static_cast<GLuint>(i[0]), _vorn_count_enabled_extensions(ctx));

  ctx->Extensions.ARB_draw_buffers = 1;
  ctx->Const.MaxDrawBuffers = 4;
  i[0] = 99;
  // With a limit of 4, the valid draw buffers are 0 to 3. Buffer 7 exists as a parameter, so the
  // error is GL_INVALID_OPERATION naming the index and not GL_INVALID_ENUM; the marker 99 shows
  // that nothing was written.
  expect_error(GL_INVALID_OPERATION, "glGetIntegerv(draw buffer 7)", [&] { _vorn_GetIntegerv(GL_DRAW_BUFFER7, i); });
  EXPECT_EQ(i[0], 99);
  expect_error(GL_NO_ERROR, "", [&] { _vorn_GetIntegerv(GL_DRAW_BUFFER3, i); });

  ctx->Texture.CurrentUnit = 9;
  GLfloat f[16] = {};
  // The texture matrix is looked up by the current unit, so the check fails on the unit number and
  // the message reports that instead of the pname.
  expect_error(GL_INVALID_OPERATION, "glGetFloatv(texture 9)", [&] { _vorn_GetFloatv(GL_TEXTURE_MATRIX, f); });
  ctx->Texture.CurrentUnit = 0;

  // An unknown pname has no enum name to print and appears as a hexadecimal number.
  expect_error(GL_INVALID_ENUM, "glGetIntegerv(pname=0x1234)", [&] { _vorn_GetIntegerv(0x1234, i); });
  EXPECT_EQ(i[0], 0);  // the earlier DRAW_BUFFER3 answer, untouched
}

// Current values are flushed first, pending buffer changes validated first.
TEST_F(GetTest, RequirementsThatActBeforeTheRead) {
  static int current_flushes;
  // Reset in a separate statement because the initialiser of a static runs only once per process;
  // the count would otherwise carry over when the test is repeated.
  current_flushes = 0;
  ctx->Driver.ExecFlushFlags = FLUSH_UPDATE_CURRENT;
  ctx->Driver.FlushPendingVertices = [](gl_context *c, GLuint flags) {
    EXPECT_EQ(flags, FLUSH_UPDATE_CURRENT);
    // Written inside the hook so that the order can be seen: the query below returns 0.25 only if
    // the flush runs before the value is read.
    c->Current.Attrib[VERT_ATTRIB_COLOR0][0] = 0.25f;  // what the vertex module hands over
    current_flushes++;
  };
  GLfloat f[4] = {};
  _vorn_GetFloatv(GL_CURRENT_COLOR, f);
  EXPECT_EQ(current_flushes, 1);
  EXPECT_EQ(f[0], 0.25f);
  _vorn_GetFloatv(GL_LINE_WIDTH, f);
  EXPECT_EQ(current_flushes, 1) << "rows without the requirement do not flush";

  ctx->NewState = _NEW_BUFFERS;
  GLint i = 0;
  _vorn_GetIntegerv(GL_RED_BITS, &i);
  // Reading a framebuffer parameter validates the pending buffer change first, which leaves no
  // state flagged.
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(i, ctx->DrawBuffer->Visual.redBits);
}

TEST_F(GetTest, IndexedQueries) {
  ctx->Extensions.EXT_draw_buffers2 = 1;
  // Blending is enabled per draw buffer by one bit each: 0x4 is bit 2, so the query for index 2
  // answers true.
  ctx->Color.BlendEnabled = 0x4;
  ctx->Color.ColorMask[2][0] = 1;
  ctx->Color.ColorMask[2][1] = ctx->Color.ColorMask[2][2] = 0;  // all on by default
  ctx->Color.ColorMask[2][3] = 1;
  GLboolean b[4] = {};
  GLint i[4] = {};
  _vorn_GetBooleanIndexedv(GL_BLEND, 2, b);
  EXPECT_EQ(b[0], GL_TRUE);
  _vorn_GetIntegerIndexedv(GL_COLOR_WRITEMASK, 2, i);
  EXPECT_EQ(i[0], 1);
  EXPECT_EQ(i[1], 0);
  EXPECT_EQ(i[3], 1);

  // Each case fails for a different reason: an index out of range, an extension that is off, an
  // index out of range while that same extension is off, and a parameter that has no indexed form.
  // The third gives GL_INVALID_VALUE, so the index is checked before the extension.
  struct bad {
    GLenum pname;
    GLuint index;
    GLenum error;
    const char *message;
  } const cases[] = {
      {GL_BLEND, 8, GL_INVALID_VALUE, "glGetIntegerIndexedv(pname=GL_BLEND)"},
      {GL_TRANSFORM_FEEDBACK_BUFFER_START, 0, GL_INVALID_ENUM,
       "glGetIntegerIndexedv(pname=GL_TRANSFORM_FEEDBACK_BUFFER_START)"},
      {GL_TRANSFORM_FEEDBACK_BUFFER_SIZE, 32, GL_INVALID_VALUE,
       "glGetIntegerIndexedv(pname=GL_TRANSFORM_FEEDBACK_BUFFER_SIZE)"},
      {GL_DEPTH_TEST, 0, GL_INVALID_ENUM, "glGetIntegerIndexedv(pname=GL_DEPTH_TEST)"},
  };
  for (const bad &c : cases)
    expect_error(c.error, c.message, [&] { _vorn_GetIntegerIndexedv(c.pname, c.index, i); });
  // With the extension off even index 0 is refused, and as an unknown enum, not as a bad value.
  ctx->Extensions.EXT_draw_buffers2 = 0;
  expect_error(GL_INVALID_ENUM, "glGetBooleanIndexedv(pname=GL_BLEND)",
               [&] { _vorn_GetBooleanIndexedv(GL_BLEND, 0, b); });

  // 64-bit values are cut to 32 bits, the 64-bit variant sign-extends them.
  ctx->Extensions.EXT_transform_feedback = 1;
  gl_xfb_record xfb{};
  // The low 32 bits are 0xFFFFFFF0, which is -16 as a signed int. The 64-bit query returns that
  // cut value widened again, so it also gives -16 and not the stored offset.
  xfb.Offset[1] = 0x1FFFFFFF0LL;
  ctx->TransformFeedback.CurrentObject = &xfb;
  GLint64 big = 0;
  _vorn_GetIntegerIndexedv(GL_TRANSFORM_FEEDBACK_BUFFER_START, 1, i);
  EXPECT_EQ(i[0], -16);
  _vorn_GetInteger64Indexedv(GL_TRANSFORM_FEEDBACK_BUFFER_START, 1, &big);
  EXPECT_EQ(big, -16);
  // xfb is a local variable, so the context must drop the pointer before the test returns and the
  // teardown runs.
  ctx->TransformFeedback.CurrentObject = nullptr;
}

TEST_F(GetTest, GetErrorReturnsAndClearsTheFirstError) {
  ctx->ErrorValue = GL_INVALID_VALUE;
  // Reading the error must reset this counter together with the error value, so that a later error
  // starts from a clean count.
  ctx->ErrorDebugCount = 3;
  EXPECT_EQ(_vorn_GetError(), static_cast<GLenum>(GL_INVALID_VALUE));
  EXPECT_EQ(ctx->ErrorDebugCount, 0u);
  EXPECT_EQ(_vorn_GetError(), static_cast<GLenum>(GL_NO_ERROR));

  begin_primitive();
  ::testing::internal::CaptureStderr();
  // Inside glBegin/glEnd the call returns 0 and records GL_INVALID_OPERATION, which becomes
  // visible only to the next call after the primitive has ended. The stderr capture around it just
  // keeps the message out of the test output.
  EXPECT_EQ(_vorn_GetError(), 0u);
  ::testing::internal::GetCapturedStderr();
  end_primitive();
  EXPECT_EQ(_vorn_GetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(GetTest, GetStringNames) {
  // Turns a null answer into text, because building a std::string from a null pointer is
  // undefined. A refused name then shows up as an ordinary mismatch.
  auto str = [](GLenum name) {
    const GLubyte *s = _vorn_GetString(name);
    return s ? std::string(reinterpret_cast<const char *>(s)) : std::string("(null)");
  };
  EXPECT_EQ(str(GL_VENDOR), "Tessaro");
  EXPECT_EQ(str(GL_RENDERER), "Vorn");
  EXPECT_EQ(str(GL_VERSION), ctx->VersionString);
  EXPECT_EQ(str(GL_EXTENSIONS), ctx->ExtensionString);

  ctx->Extensions.ARB_shader_objects = 1;
  // The version text is available only for the GLSL versions the function knows; the number is
  // stored as 110 and printed as 1.10. Version 140 after the loop is outside that set and gives
  // null with a message on stderr.
  const struct {
    GLuint glsl;
    const char *text;
  } versions[] = {{110, "1.10"}, {120, "1.20"}, {130, "1.30"}};
  for (const auto &v : versions) {
    ctx->Const.GLSLVersion = v.glsl;
    EXPECT_EQ(str(GL_SHADING_LANGUAGE_VERSION), v.text);
  }
  ctx->Const.GLSLVersion = 140;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(_vorn_GetString(GL_SHADING_LANGUAGE_VERSION), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Invalid GLSL version in shading_language_version()"),
            std::string::npos);

  // Without the shader extension the name itself is unknown, so the version still set to 140 is
  // not looked at and the result is a GL error instead of the stderr message.
  ctx->Extensions.ARB_shader_objects = 0;
  expect_error(GL_INVALID_ENUM, "glGetString",
               [&] { EXPECT_EQ(_vorn_GetString(GL_SHADING_LANGUAGE_VERSION), nullptr); });
  ctx->Extensions.ARB_vertex_program = 0;
  ctx->Extensions.ARB_fragment_program = 0;
  ctx->Extensions.NV_vertex_program = 0;
  ctx->Extensions.NV_fragment_program = 0;
  expect_error(GL_INVALID_ENUM, "glGetString", [&] { _vorn_GetString(GL_PROGRAM_ERROR_STRING_ARB); });
  // All four program extensions were off for the refusal above; turning on this one alone is
  // enough to make the error string available.
  ctx->Extensions.NV_fragment_program = 1;
  expect_error(GL_NO_ERROR, "", [&] { EXPECT_NE(_vorn_GetString(GL_PROGRAM_ERROR_STRING_ARB), nullptr); });
  expect_error(GL_INVALID_ENUM, "glGetString", [&] { _vorn_GetString(GL_TEXTURE_2D); });

  // The driver answers first.
  ctx->Driver.GetString = [](gl_context *, GLenum name) -> const GLubyte * {
    // Returning null means the driver has no answer for that name, and the built-in string is
    // used, as the vendor check below shows.
    return name == GL_RENDERER ? reinterpret_cast<const GLubyte *>("Driver") : nullptr;
  };
  EXPECT_EQ(str(GL_RENDERER), "Driver");
  EXPECT_EQ(str(GL_VENDOR), "Tessaro");

  begin_primitive();
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [&] { EXPECT_EQ(_vorn_GetString(GL_VENDOR), nullptr); });
  end_primitive();
}

TEST_F(GetTest, GetStringiWalksTheEnabledExtensions) {
  const GLuint n = _vorn_count_enabled_extensions(ctx);
  // An empty list would let the loop pass without comparing anything.
  ASSERT_GT(n, 0u);
  for (GLuint k = 0; k < n; k++) {
    const GLubyte *name = _vorn_GetStringi(GL_EXTENSIONS, k);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(name), _vorn_enabled_extension_name(ctx, k));
  }
  // The same names, in the same order, as GL_EXTENSIONS, and as many as
  // GL_NUM_EXTENSIONS says: ES-only rows are not enumerated on desktop GL.
  ASSERT_NE(ctx->ExtensionString, nullptr);
  std::vector<std::string> words;
  std::istringstream in(ctx->ExtensionString);
  for (std::string w; in >> w;)
    words.push_back(w);
  std::vector<std::string> indexed;
  for (GLuint k = 0; k < n; k++)
    indexed.emplace_back(reinterpret_cast<const char *>(_vorn_GetStringi(GL_EXTENSIONS, k)));
  // Comparing whole vectors checks the number, the order and any repeated name at once, which
  // looking up names one by one would not.
  EXPECT_EQ(indexed, words);
  GLint num = 0;
  _vorn_GetIntegerv(GL_NUM_EXTENSIONS, &num);
  EXPECT_EQ(static_cast<size_t>(num), words.size());
  // Valid indexes run from 0 to n - 1, so n is the first one that must be refused.
  expect_error(GL_INVALID_VALUE, "glGetStringi(index=" + std::to_string(n) + ")",
               [&] { EXPECT_EQ(_vorn_GetStringi(GL_EXTENSIONS, n), nullptr); });
  // Only GL_EXTENSIONS can be asked for by index. The message for any other name says glGetString,
  // without the final i, unlike the index error above.
  expect_error(GL_INVALID_ENUM, "glGetString", [&] { _vorn_GetStringi(GL_VENDOR, 0); });
}

TEST_F(GetTest, GetPointerv) {
  ASSERT_NE(ctx->Array.ArrayObj, nullptr);
  static const GLubyte data[4] = {};
  ctx->Array.ArrayObj->TexCoord[2].Ptr = data;
  // Selects which texture coordinate array the pointer query reports. It is the array state's own
  // selector, separate from Texture.CurrentUnit used by the texture parameters.
  ctx->Array.ActiveTexture = 2;
  float feedback[4];
  ctx->Feedback.Buffer = feedback;
  GLvoid *p = nullptr;
  _vorn_GetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &p);
  EXPECT_EQ(p, data);
  _vorn_GetPointerv(GL_FEEDBACK_BUFFER_POINTER, &p);
  EXPECT_EQ(p, feedback);
  // The buffer is a local array, so the context must not keep pointing to it when the test
  // returns.
  ctx->Feedback.Buffer = nullptr;
  // A null destination is ignored without an error.
  expect_error(GL_NO_ERROR, "", [&] { _vorn_GetPointerv(GL_VERTEX_ARRAY_POINTER, nullptr); });
  // The array size is a glGet parameter but not a pointer, so this query refuses it.
  expect_error(GL_INVALID_ENUM, "glGetPointerv", [&] { _vorn_GetPointerv(GL_VERTEX_ARRAY_SIZE, &p); });
  begin_primitive();
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [&] { _vorn_GetPointerv(GL_VERTEX_ARRAY_POINTER, &p); });
  end_primitive();
}

}  // namespace
