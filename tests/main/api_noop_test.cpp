// The outside-begin/end vertex format, installed into a current context's
// exec table and called through the exported gl* functions.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "main/api_noop.h"
#include "main/dispatch.h"
#include "main/remap.h"
#include "state_test_context.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// What reached glBegin, glEnd, glArrayElement, glVertex2f and the
// evaluation coordinates, in order.
struct event {
  // Integer arguments are cast to float before they are stored, so enums and indexes are exact
  // only up to 16777216. INT_MAX - 1 and INT_MAX both become 2147483648, so the case that ends at
  // INT_MAX really checks how many elements arrive.
  std::string op;
  std::vector<float> args;
  bool operator==(const event &) const = default;
};
// gtest finds this by argument-dependent lookup when a comparison of events fails, so it has to
// stay in the namespace of event. element(5) prints as "element( 5 )" and end() as "end( )".
std::ostream &operator<<(std::ostream &out, const event &e) {
  out << e.op << "(";
  for (float f : e.args)
    out << " " << f;
  return out << " )";
}
// The recorders sit in a dispatch table as plain function pointers and can't carry state, so their
// log lives at namespace scope. It outlasts a single test, which is why SetUp clears it and tests
// clear it again between sequences.
std::vector<event> events;

void rec_begin(GLenum mode) { events.push_back({"begin", {static_cast<float>(mode)}}); }
void rec_end() { events.push_back({"end", {}}); }
void rec_element(GLint i) { events.push_back({"element", {static_cast<float>(i)}}); }
void rec_vertex2f(GLfloat x, GLfloat y) { events.push_back({"vertex", {x, y}}); }
// Both evaluation recorders log the same op. The argument count tells them apart, since {u} and
// {u, v} are unequal vectors.
void rec_coord1(GLfloat u) { events.push_back({"coord", {u}}); }
void rec_coord2(GLfloat u, GLfloat v) { events.push_back({"coord", {u, v}}); }

// These builders make expected events with the same cast to float as the recorders, which is what
// lets the comparison with the log be exact.
event begin(GLenum mode) { return {"begin", {static_cast<float>(mode)}}; }
event end() { return {"end", {}}; }
event element(GLint i) { return {"element", {static_cast<float>(i)}}; }

// Gives each test a current context with a window, whose exec table holds the no-op vertex format.
// A gl* call in a test then runs through that table, and record_sequences() can swap single
// entries for recorders.
class NoopFormat : public StateTestContext {
 protected:
  // The order matters: the visual describes the window, the window is needed to make the context
  // current, and the format has to be filled before it is installed. The last assertion proves
  // that gl* calls will reach ctx->Exec.
  void SetUp() override {
    StateTestContext::SetUp();
    gl_visual_config vis{};
    ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
    window_ = core_test::make_window(vis, 64, 64);
    ASSERT_TRUE(_vorn_set_current_context(ctx, window_.get(), window_.get()));
    ctx->Driver.ExecFlushFlags = 0;
// Every member listed in vtxfmt.inc first gets a callable entry, so none stays null if the
// initialiser below leaves it out. Running this after the initialiser would overwrite what that
// had set. The step through void (*)() is the generic function pointer type that compilers accept
// for such casts.
#define VORN_VTXFMT_MEMBER(member, pfn) \
  vfmt.member = reinterpret_cast<pfn>(reinterpret_cast<void (*)()>(_vorn_noop_dispatch_entry));
#include "main/vtxfmt.inc"
    _vorn_init_noop_vertex_format(&vfmt);
    _vorn_install_exec_vertex_format(ctx, &vfmt);
    // record_sequences() patches ctx->Exec directly. If another table were current, the gl* calls
    // would miss the recorders and the logs would stay empty.
    ASSERT_EQ(reinterpret_cast<gl_dispatch_table *>(_glapi_get_dispatch()), ctx->Exec);
    events.clear();
  }
  // The base class takes the context down while window_ still owns the framebuffer that the
  // context was made current with; only then is the window released.
  void TearDown() override {
    StateTestContext::TearDown();
    window_.reset();
  }

  // glBegin, glEnd and the per-vertex calls the emulation issues record.
  void record_sequences() {
    // Has to run after the format is installed, because it replaces entries of the same table. The
    // recorders only log: a recorded glBegin starts no primitive, and a recorded glEnd doesn't
    // raise the error that the no-op glEnd raises without a begin.
    _vorn_set_dispatch(ctx->Exec, VORN_SLOT_glBegin, rec_begin);
    _vorn_set_dispatch(ctx->Exec, VORN_SLOT_glEnd, rec_end);
    _vorn_set_dispatch(ctx->Exec, VORN_SLOT_glArrayElement, rec_element);
    _vorn_set_dispatch(ctx->Exec, VORN_SLOT_glVertex2f, rec_vertex2f);
    _vorn_set_dispatch(ctx->Exec, VORN_SLOT_glEvalCoord1f, rec_coord1);
    _vorn_set_dispatch(ctx->Exec, VORN_SLOT_glEvalCoord2f, rec_coord2);
  }

  // The array holds 64 zeroed vertices, yet the draws below use indexes such as 65535. That works
  // because rec_element logs the index and fetches nothing. A failed ASSERT here leaves only this
  // helper, not the calling test.
  void enable_vertex_array() {
    glVertexPointer(3, GL_FLOAT, 0, vertices_);
    glEnableClientState(GL_VERTEX_ARRAY);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  // Compares all four components exactly, so a call that should set just the first one is also
  // checked for leaving the other three alone.
  void expect_current(unsigned slot, std::vector<float> expected) {
    const float *a = ctx->Current.Attrib[slot];
    EXPECT_EQ(std::vector<float>(a, a + 4), expected) << "slot " << slot;
  }

  gl_vertex_format_table vfmt{};
  // A member and not a local of enable_vertex_array(), because GL keeps the client pointer after
  // glVertexPointer returns and may read it at a later draw.
  float vertices_[3 * 64] = {};

 private:
  core_test::framebuffer_ptr window_;
};

// Components that a call doesn't supply become 0, 0 and 1 for the second, third and fourth:
// glTexCoord2f(3, 4) stores {3, 4, 0, 1}. Colour index and edge flag write the first component
// alone, so a prefill of 9 shows through as {7, 9, 9, 9}. NV attribute 3 lands in the primary
// colour slot, while ARB attribute 0 has a generic slot of its own.
TEST_F(NoopFormat, AttributeCallsSetTheCurrentValues) {
  // Components other members leave alone.
  for (unsigned slot : {VERT_ATTRIB_COLOR_INDEX, VERT_ATTRIB_EDGEFLAG})
    for (unsigned k = 0; k < 4; k++)
      ctx->Current.Attrib[slot][k] = 9.0f;
  // Static, so that the lambdas can use it without a capture; a capturing lambda wouldn't convert
  // to the plain function pointer in the table below. The four different values expose swapped or
  // dropped components.
  static const GLfloat v4[4] = {1.5f, 2.5f, 3.5f, 4.5f};
  struct {
    void (*call)();
    unsigned slot;
    std::vector<float> expected;
  } cases[] = {
      {[] { glColor3f(0.5f, 0.25f, 1.0f); }, VERT_ATTRIB_COLOR0, {0.5f, 0.25f, 1.0f, 1.0f}},
      {[] { glColor4fv(v4); }, VERT_ATTRIB_COLOR0, {1.5f, 2.5f, 3.5f, 4.5f}},
      {[] { glSecondaryColor3fv(v4); }, VERT_ATTRIB_COLOR1, {1.5f, 2.5f, 3.5f, 1.0f}},
      {[] { glNormal3f(0, 0, -1); }, VERT_ATTRIB_NORMAL, {0, 0, -1, 1}},
      {[] { glFogCoordf(2.0f); }, VERT_ATTRIB_FOG, {2, 0, 0, 1}},
      {[] { glIndexf(7.0f); }, VERT_ATTRIB_COLOR_INDEX, {7, 9, 9, 9}},
      {[] { glEdgeFlag(GL_FALSE); }, VERT_ATTRIB_EDGEFLAG, {0, 9, 9, 9}},
      {[] { glEdgeFlag(2); }, VERT_ATTRIB_EDGEFLAG, {1, 9, 9, 9}},
      {[] { glTexCoord2f(3, 4); }, VERT_ATTRIB_TEX0, {3, 4, 0, 1}},
      {[] { glTexCoord1fv(v4); }, VERT_ATTRIB_TEX0, {1.5f, 0, 0, 1}},
      {[] { glMultiTexCoord3f(GL_TEXTURE5, 1, 2, 3); }, VERT_ATTRIB_TEX0 + 5, {1, 2, 3, 1}},
      {[] { glMultiTexCoord4fv(GL_TEXTURE7, v4); }, VERT_ATTRIB_TEX0 + 7, {1.5f, 2.5f, 3.5f, 4.5f}},
      {[] { glVertexAttrib2fNV(3, 1, 2); }, VERT_ATTRIB_COLOR0, {1, 2, 0, 1}},
      {[] { glVertexAttrib3fvNV(15, v4); }, 15, {1.5f, 2.5f, 3.5f, 1}},
      {[] { glVertexAttrib1fARB(0, 5); }, VERT_ATTRIB_GENERIC0, {5, 0, 0, 1}},
      {[] { glVertexAttrib4fvARB(15, v4); }, VERT_ATTRIB_GENERIC0 + 15, {1.5f, 2.5f, 3.5f, 4.5f}},
  };
  for (const auto &c : cases) {
    expect_error(GL_NO_ERROR, "", c.call);
    expect_current(c.slot, c.expected);
  }

  // What an application reads back.
  glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
  glNormal3f(1, 2, 3);
  // GL_CURRENT_TEXTURE_COORDS answers for the active texture unit, which is unit 0 by default, so
  // the value has to be set on GL_TEXTURE0 to be read back here.
  glMultiTexCoord2f(GL_TEXTURE0, 6, 7);
  GLfloat color[4], normal[3], tex[4];
  glGetFloatv(GL_CURRENT_COLOR, color);
  glGetFloatv(GL_CURRENT_NORMAL, normal);
  glGetFloatv(GL_CURRENT_TEXTURE_COORDS, tex);
  EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(std::vector<float>(normal, normal + 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(std::vector<float>(tex, tex + 4), (std::vector<float>{6, 7, 0, 1}));
}

// Two groups of calls must leave every current value as it was: those ignored without an error,
// and those refused with one.
TEST_F(NoopFormat, IgnoredCallsAndErrorsLeaveTheCurrentValues) {
  float before[VERT_ATTRIB_MAX][4];
  std::memcpy(before, ctx->Current.Attrib, sizeof before);
  // Compares the bytes of all attribute slots, so a stray write to a slot that the call doesn't
  // name is caught as well.
  const auto unchanged = [&] { EXPECT_EQ(std::memcmp(before, ctx->Current.Attrib, sizeof before), 0); };
  // Silently ignored: positions, evaluation, bad texture units.
  for (auto call :
       {+[] { glVertex3f(1, 2, 3); }, +[] { glVertex4f(1, 2, 3, 4); }, +[] { glEvalCoord2f(0.5f, 0.5f); },
        +[] { glEvalPoint1(3); }, +[] { glBegin(GL_POINTS); }, +[] { glMultiTexCoord2f(GL_TEXTURE0 + 9, 1, 2); },
        +[] { glMultiTexCoord1f(GL_TEXTURE0 - 1, 1); }, +[] { glMultiTexCoord4f(0, 1, 2, 3, 4); }}) {
    // The unary plus on the lambdas above turns each into a function pointer. Without it they
    // would have unrelated types and the braced list could not be deduced.
    expect_error(GL_NO_ERROR, "", call);
    unchanged();
  }
  // Index 16 is the first one refused, as 15 is accepted in the test above. The two vector calls
  // pass a null pointer with their bad index, so the index has to be checked before the values are
  // read.
  struct {
    const char *message;
    GLenum error;
    void (*call)();
  } errors[] = {
      {"glVertexAttrib4fARB(index)", GL_INVALID_VALUE, [] { glVertexAttrib4fARB(16, 1, 2, 3, 4); }},
      {"glVertexAttrib2fvARB(index)", GL_INVALID_VALUE, [] { glVertexAttrib2fvARB(UINT_MAX, nullptr); }},
      {"glVertexAttrib1fNV(index)", GL_INVALID_VALUE, [] { glVertexAttrib1fNV(16, 1); }},
      {"glVertexAttrib3fvNV(index)", GL_INVALID_VALUE, [] { glVertexAttrib3fvNV(0x80000000u, nullptr); }},
      {"glEnd(no glBegin)", GL_INVALID_OPERATION, [] { glEnd(); }},
      {"glPrimitiveRestartNV(no glBegin)", GL_INVALID_OPERATION, [] { glPrimitiveRestartNV(); }},
      {"glEvalMesh1(mode)", GL_INVALID_ENUM, [] { glEvalMesh1(GL_FILL, 0, 1); }},
      {"glEvalMesh2(mode)", GL_INVALID_ENUM, [] { glEvalMesh2(GL_POINTS, 0, 1, 0, 1); }},
  };
  for (const auto &e : errors) {
    expect_error(e.error, e.message, e.call);
    unchanged();
  }
}

// The slots come in pairs, front at the even number and back at the odd one: ambient 0 and 1,
// diffuse 2 and 3, shininess 8 and 9, colour indexes 10 and 11.
TEST_F(NoopFormat, MaterialsOutsideBeginEnd) {
  float(&m)[12][4] = ctx->Light.Material;
  // 0.5 is a value that none of the calls below passes, so any component still holding it was not
  // written.
  for (unsigned i = 0; i < 12; i++)
    for (unsigned k = 0; k < 4; k++)
      m[i][k] = 0.5f;
  static const GLfloat shininess[1] = {50};
  static const GLfloat red[4] = {1, 0, 0, 1};
  static const GLfloat indexes[3] = {1, 2, 3};
  expect_error(GL_NO_ERROR, "", [] { glMaterialfv(GL_FRONT, GL_SHININESS, shininess); });
  // Shininess has one component, so the other three keep the prefill. The colour indexes further
  // down write three and leave the fourth.
  EXPECT_EQ(std::vector<float>(m[8], m[8] + 4), (std::vector<float>{50, 0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(m[9][0], 0.5f);
  expect_error(GL_NO_ERROR, "", [] { glMaterialfv(GL_BACK, GL_AMBIENT_AND_DIFFUSE, red); });
  for (unsigned slot : {1u, 3u})
    EXPECT_EQ(std::vector<float>(m[slot], m[slot] + 4), (std::vector<float>{1, 0, 0, 1})) << slot;
  EXPECT_EQ(m[0][0], 0.5f);
  EXPECT_EQ(m[2][0], 0.5f);
  expect_error(GL_NO_ERROR, "", [] { glMaterialfv(GL_FRONT_AND_BACK, GL_COLOR_INDEXES, indexes); });
  for (unsigned slot : {10u, 11u})
    EXPECT_EQ(std::vector<float>(m[slot], m[slot] + 4), (std::vector<float>{1, 2, 3, 0.5f})) << slot;

  // Colour material tracking ambient and diffuse of the front face.
  ctx->Light.ColorMaterialEnabled = 1;
  // The mask has one bit per slot: 0x5 is bits 0 and 2, the front ambient and front diffuse slots.
  // glMaterial must not change a slot that colour material tracks.
  ctx->Light.ColorMaterialBitmask = 0x5;
  static const GLfloat green[4] = {0, 1, 0, 1};
  expect_error(GL_NO_ERROR, "", [] { glMaterialfv(GL_FRONT, GL_DIFFUSE, green); });
  EXPECT_EQ(m[2][1], 0.5f);
  // With both faces named, the tracked front slot is dropped from the update and the back one is
  // still written: m[2] keeps 0.5 while m[3] turns green.
  expect_error(GL_NO_ERROR, "", [] { glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, green); });
  EXPECT_EQ(m[2][1], 0.5f);
  EXPECT_EQ(std::vector<float>(m[3], m[3] + 4), (std::vector<float>{0, 1, 0, 1}));

  float before[12][4];
  std::memcpy(before, m, sizeof before);
  expect_error(GL_INVALID_ENUM, "_vorn_noop_Materialfv", [] { glMaterialfv(GL_FRONT, GL_POSITION, green); });
  expect_error(GL_INVALID_ENUM, "_vorn_noop_Materialfv", [] { glMaterialfv(GL_LEFT, GL_DIFFUSE, green); });
  EXPECT_EQ(std::memcmp(before, m, sizeof before), 0);
}

// Each draw has to come out as glBegin, one glArrayElement per index and glEnd. A base vertex is
// added after the index is read: 65535 - 4 gives 65531 and 4 - 4 gives 0. Starting at INT_MAX - 1
// with a count of 5 yields two elements, since the index stops at INT_MAX instead of overflowing.
TEST_F(NoopFormat, DrawsBecomeBeginArrayElementEnd) {
  enable_vertex_array();
  record_sequences();
  // 255 and 65535 are the largest values of their types. Read as signed they would come out as -1,
  // so they prove that the indexes are widened as unsigned.
  static const GLubyte ub[3] = {9, 0, 255};
  static const GLushort us[2] = {65535, 4};
  static const GLuint ui[2] = {7, 0x7FFFFFFFu};
  static const GLubyte first[2] = {1, 2}, third[1] = {3};
  // The null list belongs to the zero count, so the middle primitive must be skipped without
  // reading its list and without an empty begin/end pair. Its base of 20 is never used; the others
  // give 1 + 10, 2 + 10 and 3 - 1.
  static const GLvoid *const lists[3] = {first, nullptr, third};
  static const GLsizei counts[3] = {2, 0, 1};
  static const GLint bases[3] = {10, 20, -1};
  struct {
    const char *what;
    void (*call)();
    std::vector<event> expected;
  } cases[] = {
      {"arrays",
       [] { glDrawArrays(GL_TRIANGLES, 5, 3); },
       {begin(GL_TRIANGLES), element(5), element(6), element(7), end()}},
      {"arrays ending at INT_MAX",
       [] { glDrawArrays(GL_POINTS, INT_MAX - 1, 5); },
       {begin(GL_POINTS), element(INT_MAX - 1), element(INT_MAX), end()}},
      {"ubyte elements",
       [] { glDrawElements(GL_LINES, 3, GL_UNSIGNED_BYTE, ub); },
       {begin(GL_LINES), element(9), element(0), element(255), end()}},
      {"ushort elements",
       [] { glDrawElements(GL_POINTS, 2, GL_UNSIGNED_SHORT, us); },
       {begin(GL_POINTS), element(65535), element(4), end()}},
      {"uint elements",
       [] { glDrawElements(GL_POINTS, 2, GL_UNSIGNED_INT, ui); },
       {begin(GL_POINTS), element(7), element(0x7FFFFFFF), end()}},
      {"base vertex",
       [] { glDrawElementsBaseVertex(GL_POINTS, 2, GL_UNSIGNED_SHORT, us, -4); },
       {begin(GL_POINTS), element(65531), element(0), end()}},
      {"range",
       [] { glDrawRangeElements(GL_LINE_LOOP, 0, 255, 3, GL_UNSIGNED_BYTE, ub); },
       {begin(GL_LINE_LOOP), element(9), element(0), element(255), end()}},
      {"range base vertex",
       [] { glDrawRangeElementsBaseVertex(GL_POINTS, 0, 255, 1, GL_UNSIGNED_BYTE, ub, 1); },
       {begin(GL_POINTS), element(10), end()}},
      {"multi skips an empty primitive",
       [] { glMultiDrawElementsEXT(GL_POINTS, counts, GL_UNSIGNED_BYTE, lists, 3); },
       {begin(GL_POINTS), element(1), element(2), end(), begin(GL_POINTS), element(3), end()}},
      {"multi base vertex",
       [] { glMultiDrawElementsBaseVertex(GL_POINTS, counts, GL_UNSIGNED_BYTE, lists, 3, bases); },
       {begin(GL_POINTS), element(11), element(12), end(), begin(GL_POINTS), element(2), end()}},
      {"rectangle",
       [] { glRectf(1, 2, 3, 4); },
       {begin(GL_QUADS), {"vertex", {1, 2}}, {"vertex", {3, 2}}, {"vertex", {3, 4}}, {"vertex", {1, 4}}, end()}},
  };
  for (const auto &c : cases) {
    events.clear();
    expect_error(GL_NO_ERROR, "", c.call);
    EXPECT_EQ(events, c.expected) << c.what;
  }
}

// Some refusals raise an error and others are silent: a zero count, null indices with no buffer
// bound, and a negative count or null count array in a multi draw. In both kinds not even a
// glBegin may reach the log.
TEST_F(NoopFormat, RefusedDrawsIssueNothing) {
  enable_vertex_array();
  record_sequences();
  static const GLushort us[2] = {0, 1};
  static const GLsizei negative[1] = {-1};
  static const GLvoid *const lists[1] = {us};
  struct {
    const char *message;
    GLenum error;
    void (*call)();
  } cases[] = {
      {"glDrawArrays(count)", GL_INVALID_VALUE, [] { glDrawArrays(GL_POINTS, 0, -1); }},
      {"glDrawArrays(first)", GL_INVALID_VALUE, [] { glDrawArrays(GL_POINTS, INT_MIN, 1); }},
      {"glDrawArrays(mode)", GL_INVALID_ENUM, [] { glDrawArrays(14, 0, 1); }},
      {"", GL_NO_ERROR, [] { glDrawArrays(GL_POINTS, 0, 0); }},
      {"glDrawElements(count)", GL_INVALID_VALUE, [] { glDrawElements(GL_POINTS, INT_MIN, GL_UNSIGNED_SHORT, us); }},
      {"", GL_NO_ERROR, [] { glDrawElements(GL_POINTS, 2, GL_UNSIGNED_SHORT, nullptr); }},
      {"glDrawRangeElements(end<start)", GL_INVALID_VALUE,
       [] { glDrawRangeElements(GL_POINTS, 5, 4, 2, GL_UNSIGNED_SHORT, us); }},
      {"", GL_NO_ERROR, [] { glMultiDrawElementsEXT(GL_POINTS, negative, GL_UNSIGNED_SHORT, lists, 1); }},
      {"", GL_NO_ERROR, [] { glMultiDrawElementsEXT(GL_POINTS, nullptr, GL_UNSIGNED_SHORT, nullptr, 3); }},
  };
  for (const auto &c : cases) {
    events.clear();
    expect_error(c.error, c.message, c.call);
    EXPECT_TRUE(events.empty()) << c.message;
  }
  // glBegin is routed to a recorder here and would not start a primitive, so the base class helper
  // sets that state. The empty log at the end shows that the helper doesn't pass through the
  // recorders either.
  begin_primitive();
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [] { glRectf(0, 0, 1, 1); });
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [] { glDrawArrays(GL_POINTS, 0, 1); });
  end_primitive();
  EXPECT_TRUE(events.empty());
}

TEST_F(NoopFormat, ElementsFromTheBoundElementBuffer) {
  enable_vertex_array();
  record_sequences();
  const GLushort data[4] = {3, 1, 4, 1};
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof data, data, GL_STATIC_DRAW);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // With an element buffer bound the pointer is a byte offset. Offset 4 skips two 2-byte indexes,
  // so the draw reads data[2] and data[3], which are 4 and 1.
  glDrawElements(GL_POINTS, 2, GL_UNSIGNED_SHORT, reinterpret_cast<const GLvoid *>(4));
  EXPECT_EQ(events, (std::vector<event>{begin(GL_POINTS), element(4), element(1), end()}));
  // Offsets past the end never reach the buffer's memory.
  events.clear();
  const bool printed = messages_printed();
  ::testing::internal::CaptureStderr();
  // Adding the 2 bytes of one index to this offset wraps around to 0, so a bounds test that simply
  // sums offset and size would let it pass.
  glDrawElements(GL_POINTS, 1, GL_UNSIGNED_SHORT, reinterpret_cast<const GLvoid *>(UINTPTR_MAX - 1));
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(events.empty());
  // The text is looked for only when messages are printed at all; the empty log has to hold in
  // either case.
  if (printed) {
    EXPECT_NE(out.find("glDrawElements index out of buffer bounds"), std::string::npos) << out;
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
}

// The coordinates of a mesh: index x step + start, then the step added.
std::vector<float> grid(int first, int last, float step, float start) {
  std::vector<float> out;
  // The product is taken once and the step is then added repeatedly. Events are compared exactly,
  // so this must round like the code under test; computing i * step + start for each point could
  // differ in the last bit. grid(1, 4, 0.1f, 0.25f) gives about 0.35, 0.45, 0.55 and 0.65.
  float t = static_cast<float>(first) * step + start;
  for (int i = first; i <= last; i++, t += step)
    out.push_back(t);
  return out;
}

TEST_F(NoopFormat, EvaluationMeshes) {
  record_sequences();
  gl_eval_state &e = ctx->Eval;
  e.MapGrid1u1 = 0.25f;
  e.MapGrid1du = 0.1f;
  e.MapGrid2u1 = -1.0f;
  e.MapGrid2du = 0.3f;
  e.MapGrid2v1 = 2.0f;
  e.MapGrid2dv = 0.7f;

  // Without a vertex map nothing is issued.
  glEvalMesh1(GL_LINE, 0, 3);
  glEvalMesh2(GL_FILL, 0, 2, 0, 1);
  EXPECT_TRUE(events.empty());

  e.Map1Vertex3 = 1;
  glEvalMesh1(GL_LINE, 1, 4);
  std::vector<event> expected{begin(GL_LINE_STRIP)};
  for (float u : grid(1, 4, 0.1f, 0.25f))
    expected.push_back({"coord", {u}});
  expected.push_back(end());
  EXPECT_EQ(events, expected);

  events.clear();
  // The range runs backwards and so holds no points, but the begin/end pair is still issued.
  glEvalMesh1(GL_POINT, 3, 2);
  EXPECT_EQ(events, (std::vector<event>{begin(GL_POINTS), end()}));

  // A 2D map or an assembly vertex program reading attribute 0's map.
  ctx->VertexProgram._Enabled = 1;
  e.Map2Attrib[0] = 1;
  // These are about -1, -0.7, -0.4 for u and 2, 2.7 for v.
  const std::vector<float> us = grid(0, 2, 0.3f, -1.0f), vs = grid(0, 1, 0.7f, 2.0f);
  events.clear();
  glEvalMesh2(GL_FILL, 0, 2, 0, 1);
  expected = {begin(GL_TRIANGLE_STRIP)};
  // A filled mesh makes one strip per row of cells. For each u it issues the lower v and then the
  // upper one, so this single row has 3 x 2 coordinates.
  for (float u : us) {
    expected.push_back({"coord", {u, vs[0]}});
    expected.push_back({"coord", {u, vs[0] + 0.7f}});
  }
  expected.push_back(end());
  EXPECT_EQ(events, expected);

  events.clear();
  glEvalMesh2(GL_LINE, 0, 2, 0, 1);
  expected.clear();
  // The line mesh draws the lines of constant v first, then those of constant u.
  for (float v : vs) {
    expected.push_back(begin(GL_LINE_STRIP));
    for (float u : us)
      expected.push_back({"coord", {u, v}});
    expected.push_back(end());
  }
  for (float u : us) {
    expected.push_back(begin(GL_LINE_STRIP));
    for (float v : vs)
      expected.push_back({"coord", {u, v}});
    expected.push_back(end());
  }
  EXPECT_EQ(events, expected);
  // Two lines of three points and three lines of two points, each with a begin and an end: 10 + 12
  // = 22 events.
  EXPECT_EQ(events.size(), 2u * 5 + 3u * 4);

  events.clear();
  glEvalMesh2(GL_POINT, 1, 2, 1, 3);
  expected = {begin(GL_POINTS)};
  // For points v is the outer loop and u the inner one, all inside a single begin/end pair.
  for (float v : grid(1, 3, 0.7f, 2.0f))
    for (float u : grid(1, 2, 0.3f, -1.0f))
      expected.push_back({"coord", {u, v}});
  expected.push_back(end());
  EXPECT_EQ(events, expected);

  // The largest index ends the loop instead of wrapping.
  e.Map1Vertex3 = 0;
  e.Map1Vertex4 = 1;
  events.clear();
  // One begin, one coordinate and one end are expected. Map1Vertex4 is the only 1D map set now, so
  // this also shows that it is enough by itself.
  glEvalMesh1(GL_POINT, INT_MAX, INT_MAX);
  EXPECT_EQ(events.size(), 3u);
}

}  // namespace
