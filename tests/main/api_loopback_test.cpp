// The loopback converters, called through the exported gl* functions with a
// current table whose canonical entries record what reaches them.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "main/dispatch.h"
#include "main/remap.h"
#include "state_test_context.h"
#include "vbo/vbo.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// One call of a canonical entry: its leading integer arguments, then the bits
// of its floats.
struct call_record {
  std::string entry;
  std::vector<uint32_t> words;
  // Compares the name and the raw words, so floats must match to the last bit and 0.0f differs
  // from -0.0f.
  bool operator==(const call_record &) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it to print mismatches. Words appear
// in hex, so 1.0f shows as 0x3f800000.
std::ostream &operator<<(std::ostream &out, const call_record &r) {
  out << r.entry << "(";
  for (uint32_t w : r.words)
    out << " 0x" << std::hex << w << std::dec;
  return out << " )";
}

// Shared by all recorders, which are plain functions without state of their own. Tests clear it
// before each case they compare.
std::vector<call_record> calls;

uint32_t word(float f) { return std::bit_cast<uint32_t>(f); }
// Without this, a double would pick the template below and be cut to an integer instead of keeping
// its bits. Deleting it makes such a call fail to compile.
uint32_t word(GLdouble) = delete;
// Integers convert modulo 2^32, so -3 is recorded as 0xFFFFFFFD; expected values have to be
// written the same way.
template <typename T>
uint32_t word(T v) {
  return static_cast<uint32_t>(v);
}

// Builds an expected record in the layout the recorders produce: integers first, then float bits.
// The float list also rejects a non-constant double at compile time, so a rounding step has to be
// written out.
call_record R(const char *entry, std::initializer_list<uint32_t> lead, std::initializer_list<float> floats) {
  call_record r{entry, lead};
  for (float f : floats)
    r.words.push_back(word(f));
  return r;
}

// Lets a string literal be a template argument, so each recorder is a separate function that knows
// its own name. The member must stay public for the type to be allowed there, and N includes the
// terminating null.
template <size_t N>
struct entry_name {
  char text[N];
  constexpr entry_name(const char (&s)[N]) {
    for (size_t i = 0; i < N; i++)
      text[i] = s[i];
  }
};

// One instantiation per name and signature, whose address goes into the dispatch table.
template <entry_name Name, typename... A>
void record(A... args) {
  calls.push_back({Name.text, {word(args)...}});
}
// Pointer forms record the floats they can read.
template <entry_name Name, unsigned N>
void record_fv(GLuint index, const GLfloat *v) {
  // N comes from the template because the pointer carries no length.
  call_record r{Name.text, {index}};
  for (unsigned i = 0; i < N; i++)
    r.words.push_back(word(v[i]));
  calls.push_back(r);
}
// How many floats may be read depends on pname. An unlisted pname leaves n at zero, so params is
// not read and the record holds just face and pname.
void record_materialfv(GLenum face, GLenum pname, const GLfloat *params) {
  unsigned n = 0;
  switch (pname) {
  case GL_SHININESS: n = 1; break;
  case GL_COLOR_INDEXES: n = 3; break;
  case GL_AMBIENT:
  case GL_DIFFUSE:
  case GL_SPECULAR:
  case GL_EMISSION:
  case GL_AMBIENT_AND_DIFFUSE: n = 4; break;
  default: break;
  }
  call_record r{"glMaterialfv", {face, pname}};
  for (unsigned i = 0; i < n; i++)
    r.words.push_back(word(params[i]));
  calls.push_back(r);
}

// The conversion rules, written out.
const float k255 = std::bit_cast<float>(0x3B808081u);
const float k65535 = std::bit_cast<float>(0x37800080u);
// The integer factors are doubles: the product is formed in double and rounded to float once, at
// the end.
const double k_int = std::bit_cast<double>(0x3DF0000000200000ull);
const double k_uint = std::bit_cast<double>(0x3DF0000000100000ull);

// Works in float step by step, because the rounding in between is part of the expected result. For
// INT_MAX the input is already 2147483648.0f, doubling gives 4294967296.0f, and adding one changes
// nothing.
float twice_plus_one(float x) {
  float t = x;
  t = t + t;
  return t + 1.0f;
}
// Signed values use 2v + 1, which maps -128 to -255 and 127 to 255, so both ends reach exactly -1
// and 1. The price is that 0 becomes k255 rather than 0.
float nrm(GLbyte v) { return twice_plus_one(v) * k255; }
// Unsigned values are only scaled, so 0 stays 0 and 255 gives 1.
float nrm(GLubyte v) { return static_cast<float>(v) * k255; }
float nrm(GLshort v) { return twice_plus_one(v) * k65535; }
float nrm(GLushort v) { return static_cast<float>(v) * k65535; }
// The integer is rounded to float before the doubling, unlike the unsigned form below, which goes
// to double without loss.
float nrm(GLint v) { return static_cast<float>(static_cast<double>(twice_plus_one(static_cast<float>(v))) * k_int); }
float nrm(GLuint v) { return static_cast<float>(static_cast<double>(v) * k_uint); }
float nrm(GLdouble v) { return static_cast<float>(v); }
// For arguments that are converted but not scaled. Large values still round: 16777217 becomes
// 16777216.0f.
template <typename T>
float pln(T v) {
  return static_cast<float>(v);
}

// Inputs: the extremes of every type, zero and values that round.
const GLbyte B[8] = {-128, 0, 127, -1, 1, 64, -64, 3};
const GLubyte UB[8] = {255, 0, 128, 1, 7, 200, 17, 254};
const GLshort S[8] = {-32768, 0, 32767, -2, 1000, -1000, 3, 12345};
const GLushort US[8] = {65535, 0, 32768, 1, 3, 40000, 9, 65534};
// 16777217 is 2^24 + 1, the smallest positive integer a float cannot hold.
const GLint I[8] = {INT_MAX, INT_MIN, 0, -3, 65537, 16777217, -7, 100};
const GLuint UI[8] = {0xFFFFFFFFu, 0, 0x80000000u, 1, 16777217, 3, 77, 0xFFFFFF7Fu};
// 1e-50 underflows to zero as a float, -0.0 must keep its sign, and 3.0e38 still fits just below
// the largest float.
const GLdouble D[8] = {1.0 / 3.0, -2.5, 0.1, 16777217.0, 1e-50, -0.0, 3.0e38, 7.0};
const GLfloat F[8] = {0.5f, -1.25f, 3.0f, 1e-30f, 8.0f, -0.0f, 2.5f, 6.0f};
const GLboolean EF[1] = {GL_TRUE};

struct loopback_case {
  const char *name;
  void (*call)();
  std::vector<call_record> expected;
};

// Each row needs a name of its own, since the test over this table counts distinct names.
const loopback_case all_cases[] = {
#include "api_loopback_cases.inc"
};

// A fresh table with the converters, recorders at the canonical entries,
// current for the test's duration.
class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come first: the remapped slots used by the installers below are read from the table
    // this fills.
    _vorn_remap_init();
    saved_ = _glapi_get_dispatch();
    table_ = _vorn_new_dispatch_table(0);
    // A failure here skips the test body but not TearDown, which then restores the saved table and
    // frees a null pointer, which is harmless.
    ASSERT_NE(table_, nullptr);
    _vorn_install_loopback_entries(table_);
    // The converters call on through the current table, so recorders at the canonical slots catch
    // their output in place of real GL code.
    install_recorders(table_);
    _glapi_set_dispatch(reinterpret_cast<_glapi_table *>(table_));
    calls.clear();
  }
  void TearDown() override {
    // Put back before the free, so that the current table is never a released one.
    _glapi_set_dispatch(saved_);
    std::free(table_);
  }

  static void install_recorders(gl_dispatch_table *t) {
// The name supplies both the slot constant and the recorded text. The types must match the entry's
// real parameters, because callers use the slot with that signature.
#define FIXED(name, ...) _vorn_set_dispatch(t, VORN_SLOT_##name, record<#name, __VA_ARGS__>)
// For entries whose slot is known only at run time. The index is passed separately because its
// constant lacks the gl prefix.
#define REMAPPED(name, index, ...) \
  _vorn_set_dispatch(t, _vorn_remap_slot(index##_remap_index), record<#name, __VA_ARGS__>)
    FIXED(glColor4f, GLfloat, GLfloat, GLfloat, GLfloat);
    FIXED(glNormal3f, GLfloat, GLfloat, GLfloat);
    FIXED(glIndexf, GLfloat);
    FIXED(glEdgeFlag, GLboolean);
    FIXED(glTexCoord1f, GLfloat);
    FIXED(glTexCoord2f, GLfloat, GLfloat);
    FIXED(glTexCoord3f, GLfloat, GLfloat, GLfloat);
    FIXED(glTexCoord4f, GLfloat, GLfloat, GLfloat, GLfloat);
    FIXED(glMultiTexCoord1f, GLenum, GLfloat);
    FIXED(glMultiTexCoord2f, GLenum, GLfloat, GLfloat);
    FIXED(glMultiTexCoord3f, GLenum, GLfloat, GLfloat, GLfloat);
    FIXED(glMultiTexCoord4f, GLenum, GLfloat, GLfloat, GLfloat, GLfloat);
    FIXED(glVertex2f, GLfloat, GLfloat);
    FIXED(glVertex3f, GLfloat, GLfloat, GLfloat);
    FIXED(glVertex4f, GLfloat, GLfloat, GLfloat, GLfloat);
    FIXED(glRectf, GLfloat, GLfloat, GLfloat, GLfloat);
    FIXED(glEvalCoord1f, GLfloat);
    FIXED(glEvalCoord2f, GLfloat, GLfloat);
    // Needs its own recorder, as the number of floats depends on pname.
    _vorn_set_dispatch(t, VORN_SLOT_glMaterialfv, record_materialfv);
    REMAPPED(glSecondaryColor3f, SecondaryColor3f, GLfloat, GLfloat, GLfloat);
    REMAPPED(glFogCoordf, FogCoordf, GLfloat);
    REMAPPED(glVertexAttrib1f, VertexAttrib1f, GLuint, GLfloat);
    REMAPPED(glVertexAttrib2f, VertexAttrib2f, GLuint, GLfloat, GLfloat);
    REMAPPED(glVertexAttrib3f, VertexAttrib3f, GLuint, GLfloat, GLfloat, GLfloat);
    REMAPPED(glVertexAttrib4f, VertexAttrib4f, GLuint, GLfloat, GLfloat, GLfloat, GLfloat);
    REMAPPED(glVertexAttrib1fNV, VertexAttrib1fNV, GLuint, GLfloat);
    REMAPPED(glVertexAttrib2fNV, VertexAttrib2fNV, GLuint, GLfloat, GLfloat);
    REMAPPED(glVertexAttrib3fNV, VertexAttrib3fNV, GLuint, GLfloat, GLfloat, GLfloat);
    REMAPPED(glVertexAttrib4fNV, VertexAttrib4fNV, GLuint, GLfloat, GLfloat, GLfloat, GLfloat);
    // The integer forms are recorded as integers, so a detour through float would show as
    // different words.
    REMAPPED(glVertexAttribI4iEXT, VertexAttribI4iEXT, GLuint, GLint, GLint, GLint, GLint);
    REMAPPED(glVertexAttribI4uiEXT, VertexAttribI4uiEXT, GLuint, GLuint, GLuint, GLuint, GLuint);
    REMAPPED(glVertexAttribI1iEXT, VertexAttribI1iEXT, GLuint, GLint);
    REMAPPED(glVertexAttribI1uiEXT, VertexAttribI1uiEXT, GLuint, GLuint);
#undef FIXED
#undef REMAPPED
    // Pointer forms: the template's count says how many floats follow the index.
    _vorn_set_dispatch(t, _vorn_remap_slot(VertexAttrib1fvNV_remap_index), record_fv<"glVertexAttrib1fvNV", 1>);
    _vorn_set_dispatch(t, _vorn_remap_slot(VertexAttrib2fvNV_remap_index), record_fv<"glVertexAttrib2fvNV", 2>);
    _vorn_set_dispatch(t, _vorn_remap_slot(VertexAttrib3fvNV_remap_index), record_fv<"glVertexAttrib3fvNV", 3>);
    _vorn_set_dispatch(t, _vorn_remap_slot(VertexAttrib4fvNV_remap_index), record_fv<"glVertexAttrib4fvNV", 4>);
  }

  gl_dispatch_table *table_ = nullptr;

 private:
  _glapi_table *saved_ = nullptr;
};

TEST_F(Loopback, EveryConverterReachesItsCanonicalEntryBitExactly) {
  std::set<std::string> names;
  for (const loopback_case &c : all_cases) {
    calls.clear();
    c.call();
    EXPECT_EQ(calls, c.expected) << c.name;
    names.insert(c.name);
  }
  // The set drops duplicates, so a repeated or missing row makes the count fall short.
  EXPECT_EQ(names.size(), 208u);
}

TEST_F(Loopback, EdgeCasesOfTheConversions) {
  const float byte128 = 128.0f * k255;
  // What a zero GLint normalizes to: 2 * 0 + 1, times the factor.
  const float int_zero = static_cast<float>(k_int);
  // Static, so that the captureless lambdas below can use these arrays and still convert to
  // function pointers.
  static const GLint diffuse[4] = {INT_MAX, 0, 0, 0};
  static const GLint shininess[1] = {10};
  static const GLint indexes[3] = {1, -2, 16777217};
  static const GLint junk[4] = {1, 2, 3, 4};
  // These rows pin down results that are easy to get wrong. For instance, glVertexAttrib3d is
  // widened to the four-component entry with w = 1, while glVertexAttrib3s stays with three
  // components.
  struct {
    const char *what;
    void (*call)();
    std::vector<call_record> expected;
  } cases[] = {
      {"ub extremes", [] { glColor3ub(255, 0, 128); }, {R("glColor4f", {}, {1.0f, 0.0f, byte128, 1.0f})}},
      {"b zero is not zero", [] { glColor4b(-128, 0, 127, 0); }, {R("glColor4f", {}, {-1.0f, k255, 1.0f, k255})}},
      {"s max", [] { glNormal3s(0, 0, 32767); }, {R("glNormal3f", {}, {k65535, k65535, 1.0f})}},
      {"s min", [] { glNormal3s(-32768, 0, 0); }, {R("glNormal3f", {}, {-1.0f, k65535, k65535})}},
      {"ui max", [] { glColor4ui(0xFFFFFFFFu, 0, 0, 0); }, {R("glColor4f", {}, {1.0f, 0.0f, 0.0f, 0.0f})}},
      {"i extremes",
       [] { glColor4i(INT_MAX, INT_MIN, 0, 0); },
       {R("glColor4f", {}, {1.0f, -1.0f, int_zero, int_zero})}},
      {"plain ints unscaled", [] { glTexCoord2i(65537, -3); }, {R("glTexCoord2f", {}, {65537.0f, -3.0f})}},
      {"plain int rounds", [] { glVertex2i(16777217, INT_MIN); }, {R("glVertex2f", {}, {16777216.0f, -2147483648.0f})}},
      {"3d completes w",
       [] { glVertexAttrib3d(1, 2.0, 3.0, 4.0); },
       {R("glVertexAttrib4f", {1}, {2.0f, 3.0f, 4.0f, 1.0f})}},
      {"3s stays 3f", [] { glVertexAttrib3s(1, 2, 3, 4); }, {R("glVertexAttrib3f", {1}, {2.0f, 3.0f, 4.0f})}},
      {"material shininess plain",
       [] { glMaterialiv(GL_FRONT, GL_SHININESS, shininess); },
       {R("glMaterialfv", {GL_FRONT, GL_SHININESS}, {10.0f})}},
      {"material colour normalised",
       [] { glMaterialiv(GL_FRONT, GL_DIFFUSE, diffuse); },
       {R("glMaterialfv", {GL_FRONT, GL_DIFFUSE}, {1.0f, int_zero, int_zero, int_zero})}},
      {"material indexes plain",
       [] { glMaterialiv(GL_BACK, GL_COLOR_INDEXES, indexes); },
       {R("glMaterialfv", {GL_BACK, GL_COLOR_INDEXES}, {1.0f, -2.0f, 16777216.0f})}},
      {"material bad pname passed on",
       [] { glMaterialiv(GL_FRONT, GL_POSITION, junk); },
       {R("glMaterialfv", {GL_FRONT, GL_POSITION}, {})}},
      {"edge flag first byte",
       [] {
         // The second byte differs from the first, so reading the wrong one would record GL_TRUE.
         const GLboolean f[2] = {GL_FALSE, GL_TRUE};
         glEdgeFlagv(f);
       },
       {R("glEdgeFlag", {GL_FALSE}, {})}},
  };
  for (const auto &c : cases) {
    calls.clear();
    c.call();
    EXPECT_EQ(calls, c.expected) << c.what;
  }
}

TEST_F(Loopback, NvAttributeArraysSendTheLastAttributeFirst) {
  const GLfloat v[12] = {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23};
  // Attribute 0 can emit the vertex, so it has to come after the others. With three attributes
  // from index 0, the order is 2, 1, 0.
  glVertexAttribs4fvNV(0, 3, v);
  EXPECT_EQ(calls, (std::vector<call_record>{R("glVertexAttrib4fvNV", {2}, {20, 21, 22, 23}),
                                             R("glVertexAttrib4fvNV", {1}, {10, 11, 12, 13}),
                                             R("glVertexAttrib4fvNV", {0}, {0, 1, 2, 3})}));
  calls.clear();
  const GLshort s[2] = {4, 5};
  // The start index is added to the position in the array: attribute 8 gets the second value, 5,
  // and then attribute 7 gets 4.
  glVertexAttribs1svNV(7, 2, s);
  EXPECT_EQ(calls, (std::vector<call_record>{R("glVertexAttrib1fNV", {8}, {5}), R("glVertexAttrib1fNV", {7}, {4})}));
  // For a zero or negative count nothing may be sent, and the null pointer must not be read.
  for (GLsizei n : {0, -1, INT_MIN}) {
    calls.clear();
    glVertexAttribs4fvNV(0, n, nullptr);
    glVertexAttribs2dvNV(0, n, nullptr);
    glVertexAttribs4ubvNV(0, n, nullptr);
    EXPECT_TRUE(calls.empty()) << n;
  }
}

TEST_F(Loopback, InstallFillsEverySlotOnce) {
  // A separate table without recorders, so that a slot differing from the no-op entry was filled
  // by the converters.
  gl_dispatch_table *fresh = _vorn_new_dispatch_table(0);
  ASSERT_NE(fresh, nullptr);
  _vorn_install_loopback_entries(fresh);
  auto noop = reinterpret_cast<_glapi_proc>(_vorn_noop_dispatch_entry);
  // Holds distinct functions: if one converter were installed in two slots, this would be smaller
  // than the filled count.
  std::set<_glapi_proc> converters;
  unsigned filled = 0;
  for (int slot = 0; slot < static_cast<int>(VORN_MIN_DISPATCH_ENTRIES); slot++) {
    _glapi_proc fn = _vorn_get_dispatch_entry(fresh, slot);
    if (fn != noop) {
      filled++;
      converters.insert(fn);
    }
  }
  // The same number as the distinct names in the case table, so a new converter means changing
  // these counts and adding a row.
  EXPECT_EQ(filled, 208u);
  EXPECT_EQ(converters.size(), 208u);
  // Canonical entries are never converters.
  for (int slot : {int(VORN_SLOT_glColor4f), int(VORN_SLOT_glVertex3f), int(VORN_SLOT_glMaterialfv),
                   _vorn_remap_slot(VertexAttrib4fNV_remap_index), _vorn_remap_slot(SecondaryColor3f_remap_index)})
    EXPECT_EQ(_vorn_get_dispatch_entry(fresh, slot), noop) << slot;
  std::free(fresh);
}

TEST_F(Loopback, NegativeRemapSlotDoesNothing) {
  // A reference into the global remap table, so the change affects every user of it until the
  // saved value is written back.
  auto &entry = _vorn_remap_table[SecondaryColor3f_remap_index];
  const int32_t saved = entry;
  // Takes effect at once, because the converters look up the slot on each call.
  entry = -1;
  glSecondaryColor3b(1, 2, 3);
  glSecondaryColor3dv(D);
  // Restored before the expectation, so the global table is intact whatever the result.
  entry = saved;
  EXPECT_TRUE(calls.empty());
  // The same call now arrives, which shows that the missing slot caused the silence above.
  glSecondaryColor3b(1, 2, 3);
  EXPECT_EQ(calls.size(), 1u);

  // Without a slot for the converter itself, installing skips it.
  auto &own = _vorn_remap_table[SecondaryColor3b_remap_index];
  const int32_t own_slot = own;
  gl_dispatch_table *fresh = _vorn_new_dispatch_table(0);
  // Checked before the remap entry is changed, because an early return after that would leave it
  // at -1 for later tests.
  ASSERT_NE(fresh, nullptr);
  own = -1;
  _vorn_install_loopback_entries(fresh);
  // The slot is hidden only during the install; the check below uses the saved number to look at
  // the place left empty.
  own = own_slot;
  EXPECT_EQ(_vorn_get_dispatch_entry(fresh, own_slot), reinterpret_cast<_glapi_proc>(_vorn_noop_dispatch_entry));
  std::free(fresh);
}

}  // namespace

namespace {

// In a context's exec table the converters reach the vertex-submission
// module: what an application reads back is the converted value.
class LoopbackInContext : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    ASSERT_TRUE(vbo_context_create(ctx));
    ctx->Driver.ExecFlushFlags = 0;
  }
  void TearDown() override {
    // Released before the base class tears down the context it belongs to.
    vbo_context_destroy(ctx);
    StateTestContext::TearDown();
  }
};

TEST_F(LoopbackInContext, CurrentValuesReadBackConverted) {
  glColor3ub(255, 0, 128);
  glSecondaryColor3s(32767, -32768, 0);
  glNormal3b(-128, 0, 127);
  // Texture coordinates are not scaled, and the two components not given read back as 0 and 1.
  glMultiTexCoord2i(GL_TEXTURE1, 65537, -3);
  glVertexAttrib4Nub(2, 255, 0, 1, 128);
  GLfloat color[4], normal[3], attrib[4];
  glGetFloatv(GL_CURRENT_COLOR, color);
  glGetFloatv(GL_CURRENT_NORMAL, normal);
  glGetVertexAttribfv(2, GL_CURRENT_VERTEX_ATTRIB, attrib);
  // No glGet row without their extensions in this bare context.
  const float *secondary = ctx->Current.Attrib[VERT_ATTRIB_COLOR1];
  const float *tex = ctx->Current.Attrib[VERT_ATTRIB_TEX0 + 1];
  // Confirms that the queries above succeeded; the local arrays start uninitialized, so a failed
  // query would leave nothing meaningful to compare.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{1.0f, 0.0f, nrm(GLubyte{128}), 1.0f}));
  // Only three components are set by the call, so only three are compared. The zero reads back as
  // k65535 because of the 2v + 1 rule.
  EXPECT_EQ(std::vector<float>(secondary, secondary + 3), (std::vector<float>{1.0f, -1.0f, k65535}));
  EXPECT_EQ(std::vector<float>(normal, normal + 3), (std::vector<float>{-1.0f, k255, 1.0f}));
  EXPECT_EQ(std::vector<float>(tex, tex + 4), (std::vector<float>{65537.0f, -3.0f, 0.0f, 1.0f}));
  EXPECT_EQ(std::vector<float>(attrib, attrib + 4), (std::vector<float>{1.0f, 0.0f, k255, nrm(GLubyte{128})}));
}

}  // namespace
