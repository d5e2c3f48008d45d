// Display lists: instructions recorded into lists and played back through a
// recording exec table and through the real state (read back with glGet),
// block chaining, nesting, every refused call with nothing changed, list
// names and lists shared between contexts and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver_defaults/driver_defaults.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/dlist.h"
#include "main/enable.h"
#include "main/get.h"
#include "main/remap.h"
#include "state_test_context.h"
#include "vorn_dri/glapi.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// Compiles display lists by hand or through the entry points, runs them, and checks the commands,
// state, errors and memory that result. Tests that look at commands swap ctx->Exec for a table of
// recorders; each recorder formats its arguments through note() into this shared log, which the
// fixture clears before each test. Other tests leave the real table in place and read the state
// back with glGet. Opcodes are appended with record() between _vorn_NewList and _vorn_EndList, and
// a list can be called by name after its EndList. The log has no lock, so the threaded test does
// not record.
std::vector<std::string> calls;

// The format attribute lets the compiler check the arguments against the format string. A line
// longer than 399 characters is cut off by vsnprintf, not overrun.
__attribute__((format(printf, 1, 2))) void note(const char *fmt, ...) {
  char line[400];
  va_list args;
  va_start(args, fmt);
  vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  calls.emplace_back(line);
}

// Each number gets a leading space, so callers put "%s" directly after the previous field: {1, 2}
// gives " 1 2".
std::string floats(const GLfloat *v, unsigned n) {
  std::string s;
  for (unsigned i = 0; i < n; i++) {
    char b[32];
    snprintf(b, sizeof b, " %g", v[i]);
    s += b;
  }
  return s;
}

// Each of these one-letter helpers builds a node with one union member set. The member has to
// match the one playback reads for that operand: 1 stored as an integer does not read back as
// 1.0f.
gl_list_node e(GLenum v) { return {.e = v}; }
gl_list_node u(GLuint v) { return {.ui = v}; }
gl_list_node i(GLint v) { return {.i = v}; }
gl_list_node f(GLfloat v) { return {.f = v}; }
gl_list_node b(GLboolean v) { return {.b = v}; }
gl_list_node us(GLushort v) { return {.us = v}; }
// A heap copy the list takes over.
gl_list_node owned(std::initializer_list<GLfloat> values) {
  // The extra byte keeps the request above zero even for an empty value list. The block must come
  // from malloc because the list that takes it over releases it.
  auto *p = static_cast<GLfloat *>(malloc(values.size() * sizeof(GLfloat) + 1));
  std::copy(values.begin(), values.end(), p);
  return {.data = p};
}

// Fixture for the list tests. It adds helpers that append raw instructions, wrap a body in NewList
// and EndList, and replace the exec table with recorders. A test that wants commands logged calls
// use_recording_exec() once before it runs a list; playback looks at ctx->Exec at run time, so
// lists compiled earlier are recorded too.
class DisplayListTest : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    calls.clear();
  }
  void TearDown() override {
    // The real table goes back and the recorder is freed before the base teardown, so the context
    // does not enter teardown pointing at freed memory. A null recorder_ means the test never
    // swapped tables.
    if (recorder_) {
      ctx->Exec = real_exec_;
      free(recorder_);
    }
    StateTestContext::TearDown();
  }

  // Appends one instruction with these operands to the list being compiled.
  void record(int32_t opcode, std::initializer_list<gl_list_node> operands) {
    // Node 0 of the returned instruction holds the opcode, so operands are copied from n + 1. The
    // size asked for counts operands without that node. A failed ASSERT leaves this helper but not
    // the test that called it.
    gl_list_node *n = _vorn_alloc_list_operands(ctx, opcode, static_cast<uint32_t>(operands.size()));
    ASSERT_NE(n, nullptr);
    std::copy(operands.begin(), operands.end(), n + 1);
  }

  // The body runs while the list is open, and the list becomes callable at _vorn_EndList. The
  // closing check requires that no GL error is pending, so a body that expects an error at compile
  // time has to open and close its list itself.
  void compile(GLuint name, const std::function<void()> &body, GLenum mode = GL_COMPILE) {
    _vorn_NewList(name, mode);
    ASSERT_EQ(ctx->ListState.compiling_list != nullptr, true);
    body();
    _vorn_EndList();
    ASSERT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  }

  // From here on lists replay into a table of recorders.
  void use_recording_exec() {
    // The real table is kept for the list entry points copied below and for TearDown. A second
    // call in the same test would save the recorder here and lose the real table.
    real_exec_ = ctx->Exec;
    recorder_ = _vorn_new_dispatch_table(VORN_MIN_DISPATCH_ENTRIES);
    ASSERT_NE(recorder_, nullptr);
    gl_dispatch_table *t = recorder_;
    // Extension functions have no fixed slot constant here; their slot is looked up at run time
    // through the remap index. Core functions use their VORN_SLOT constant directly.
    auto remap = [](vorn_remap_index index) { return _vorn_remap_slot(index); };
    // The unary plus turns each captureless lambda into a plain function pointer, which is what a
    // dispatch entry holds. This is also why the recorders write to a global log: they cannot
    // capture the fixture.
    _vorn_set_dispatch(
        t, VORN_SLOT_glAccum, +[](GLenum op, GLfloat v) { note("Accum 0x%x %g", op, v); });
    _vorn_set_dispatch(
        t, remap(ColorMaskIndexedEXT_remap_index),
        +[](GLuint buf, GLboolean r, GLboolean g, GLboolean bl, GLboolean a) {
          note("ColorMaskIndexedEXT %u %d %d %d %d", buf, r, g, bl, a);
        });
    _vorn_set_dispatch(
        t, VORN_SLOT_glClearDepth, +[](GLclampd d) { note("ClearDepth %.17g", d); });
    _vorn_set_dispatch(
        t, VORN_SLOT_glDepthRange, +[](GLclampd n, GLclampd fa) { note("DepthRange %g %g", n, fa); });
    _vorn_set_dispatch(
        t, VORN_SLOT_glFrustum, +[](GLdouble l, GLdouble r, GLdouble bo, GLdouble to, GLdouble n, GLdouble fa) {
          note("Frustum %g %g %g %g %g %g", l, r, bo, to, n, fa);
        });
    _vorn_set_dispatch(
        t, VORN_SLOT_glClipPlane, +[](GLenum plane, const GLdouble *eq) {
          note("ClipPlane 0x%x %g %g %g %g", plane, eq[0], eq[1], eq[2], eq[3]);
        });
    _vorn_set_dispatch(
        t, VORN_SLOT_glLightfv, +[](GLenum light, GLenum pname, const GLfloat *p) {
          note("Lightfv 0x%x 0x%x%s", light, pname, floats(p, 4).c_str());
        });
    _vorn_set_dispatch(
        t, VORN_SLOT_glLoadMatrixf, +[](const GLfloat *m) { note("LoadMatrixf%s", floats(m, 16).c_str()); });
    _vorn_set_dispatch(
        t, VORN_SLOT_glLineStipple, +[](GLint factor, GLushort p) { note("LineStipple %d 0x%x", factor, p); });
    _vorn_set_dispatch(
        t, VORN_SLOT_glColorTableParameteriv, +[](GLenum target, GLenum pname, const GLint *p) {
          note("ColorTableParameteriv 0x%x 0x%x %d %d %d %d", target, pname, p[0], p[1], p[2], p[3]);
        });
    _vorn_set_dispatch(
        t, remap(TexParameterIuivEXT_remap_index), +[](GLenum target, GLenum pname, const GLuint *p) {
          note("TexParameterIuivEXT 0x%x 0x%x %u %u %u %u", target, pname, p[0], p[1], p[2], p[3]);
        });
    _vorn_set_dispatch(
        t, remap(DrawBuffers_remap_index), +[](GLsizei n, const GLenum *bufs) {
          std::string s = "DrawBuffers " + std::to_string(n);
          // The second bound keeps a wrong count from reading past the eight buffer operands an
          // instruction carries.
          for (GLsizei k = 0; k < n && k < 8; k++)
            s += " " + std::to_string(bufs[k]);
          note("%s", s.c_str());
        });
    _vorn_set_dispatch(
        t, VORN_SLOT_glMap1f, +[](GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat *p) {
          note("Map1f 0x%x %g %g stride %d order %d first %g", target, u1, u2, stride, order, p[0]);
        });
    _vorn_set_dispatch(
        t, VORN_SLOT_glMap2f,
        +[](GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2, GLint vstride,
            GLint vorder, const GLfloat *p) {
          note("Map2f 0x%x u %g %g %d %d v %g %g %d %d first %g", target, u1, u2, ustride, uorder, v1, v2, vstride,
               vorder, p[0]);
        });
    _vorn_set_dispatch(
        t, VORN_SLOT_glPrioritizeTextures, +[](GLsizei n, const GLuint *tex, const GLfloat *pri) {
          note("PrioritizeTextures %d %u %g", n, tex[0], pri[0]);
        });
    _vorn_set_dispatch(
        t, remap(PointParameterfv_remap_index),
        +[](GLenum pname, const GLfloat *p) { note("PointParameterfv 0x%x%s", pname, floats(p, 3).c_str()); });
    _vorn_set_dispatch(
        t, VORN_SLOT_glPopMatrix, +[] { note("PopMatrix"); });
    _vorn_set_dispatch(
        t, remap(BlitFramebuffer_remap_index),
        +[](GLint a, GLint bb, GLint c, GLint d, GLint e_, GLint f_, GLint g, GLint h, GLbitfield mask, GLenum filter) {
          note("BlitFramebuffer %d %d %d %d %d %d %d %d 0x%x 0x%x", a, bb, c, d, e_, f_, g, h, mask, filter);
        });
    _vorn_set_dispatch(
        t, remap(Uniform4f_remap_index), +[](GLint loc, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
          note("Uniform4f %d %g %g %g %g", loc, x, y, z, w);
        });
    _vorn_set_dispatch(
        t, remap(UniformMatrix2x3fv_remap_index), +[](GLint loc, GLsizei count, GLboolean tr, const GLfloat *v) {
          note("UniformMatrix2x3fv %d %d %d first %g", loc, count, tr, v[0]);
        });
    _vorn_set_dispatch(
        t, remap(WindowPos4fVORN_remap_index),
        +[](GLfloat x, GLfloat y, GLfloat z, GLfloat w) { note("WindowPos4fVORN %g %g %g %g", x, y, z, w); });
    // The alignment is read from the current context during the call, so the log shows which
    // unpack state playback had in force at that moment, not the state before or after the list.
    _vorn_set_dispatch(
        t, VORN_SLOT_glTexImage2D,
        +[](GLenum target, GLint level, GLint ifmt, GLsizei w, GLsizei h, GLint border, GLenum fmt, GLenum type,
            const GLvoid *) {
          note("TexImage2D 0x%x %d 0x%x %d %d %d 0x%x 0x%x unpack alignment %d", target, level, ifmt, w, h, border, fmt,
               type, VORN_CURRENT_CONTEXT()->Unpack.Alignment);
        });
    _vorn_set_dispatch(
        t, remap(CompressedTexImage2D_remap_index),
        +[](GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei size, const GLvoid *) {
          note("CompressedTexImage2D %d unpack alignment %d", size, VORN_CURRENT_CONTEXT()->Unpack.Alignment);
        });
    _vorn_set_dispatch(
        t, VORN_SLOT_glBegin, +[](GLenum mode) { note("Begin 0x%x", mode); });
    _vorn_set_dispatch(
        t, VORN_SLOT_glEnd, +[] { note("End"); });
    _vorn_set_dispatch(
        t, VORN_SLOT_glEvalMesh2, +[](GLenum mode, GLint a, GLint bb, GLint c, GLint d) {
          note("EvalMesh2 0x%x %d %d %d %d", mode, a, bb, c, d);
        });
    _vorn_set_dispatch(
        t, remap(StencilFuncSeparate_remap_index), +[](GLenum face, GLenum func, GLint ref, GLuint m) {
          note("StencilFuncSeparate 0x%x 0x%x %d 0x%x", face, func, ref, m);
        });
    _vorn_set_dispatch(
        t, remap(SampleCoverage_remap_index), +[](GLclampf v, GLboolean inv) { note("SampleCoverage %g %d", v, inv); });
    // The list entry points stay real, so nested calls and glListBase work.
    for (int slot : {VORN_SLOT_glCallList, VORN_SLOT_glCallLists, VORN_SLOT_glListBase})
      _vorn_set_dispatch_entry(t, slot, _vorn_get_dispatch_entry(real_exec_, slot));
    // Installed after the real list entries have been copied over. Commands without a recorder,
    // such as PushMatrix, leave no line in the log.
    ctx->Exec = t;
  }

  // Takes three nodes, the opcode and two operands, which the block arithmetic in later tests
  // relies on. It logs as "Accum 0x100 v", 0x100 being GL_ACCUM.
  void accum(GLfloat v) { record(LIST_OP_Accum, {e(GL_ACCUM), f(v)}); }

  gl_dispatch_table *real_exec_ = nullptr;
  gl_dispatch_table *recorder_ = nullptr;
};

// ---- playback of every operand layout ----

struct playback_case {
  // Printed when the case fails, since the index alone says little.
  const char *what;
  int32_t opcode;
  // Operands in stored order, starting at node 1. This order can differ from the argument order of
  // the GL command.
  std::vector<gl_list_node> operands;
  std::string expected;
};

TEST_F(DisplayListTest, EveryOperandLayoutReachesItsCommand) {
  use_recording_exec();
  // Stored and called forms differ in several cases. ClearDepth stores 0.1f and passes a double,
  // hence 0.10000000149011612. Map1f stores stride 9 but is called with 4, the component count of
  // GL_MAP1_VERTEX_4. Map2f stores both ranges, then strides 9 and 3, then orders 2 and 3; the
  // call regroups them as u 0 1 9 2 and v 2 3 3 3.
  std::vector<playback_case> cases = {
      {"opcode 0 is a real command", LIST_OP_Accum, {e(GL_LOAD), f(0.5f)}, "Accum 0x101 0.5"},
      {"remapped, bools", LIST_OP_ColorMaskIndexedEXT, {u(3), b(1), b(0), b(1), b(0)}, "ColorMaskIndexedEXT 3 1 0 1 0"},
      {"widened to double", LIST_OP_ClearDepth, {f(0.1f)}, "ClearDepth 0.10000000149011612"},
      {"two doubles", LIST_OP_DepthRange, {f(0.125f), f(0.75f)}, "DepthRange 0.125 0.75"},
      {"six doubles", LIST_OP_Frustum, {f(-1), f(1), f(-2), f(2), f(3), f(40)}, "Frustum -1 1 -2 2 3 40"},
      {"double array", LIST_OP_ClipPlane, {e(GL_CLIP_PLANE2), f(1), f(2), f(3), f(4)}, "ClipPlane 0x3002 1 2 3 4"},
      {"float array",
       LIST_OP_Lightfv,
       {e(GL_LIGHT1), e(GL_SPECULAR), f(1), f(2), f(3), f(4)},
       "Lightfv 0x4001 0x1202 1 2 3 4"},
      {"sixteen floats",
       LIST_OP_LoadMatrixf,
       {f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), f(8), f(9), f(10), f(11), f(12), f(13), f(14), f(15)},
       "LoadMatrixf 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"},
      {"ushort", LIST_OP_LineStipple, {i(3), us(0xF0F0)}, "LineStipple 3 0xf0f0"},
      {"int array",
       LIST_OP_ColorTableParameteriv,
       {e(GL_COLOR_TABLE), e(GL_COLOR_TABLE_SCALE), i(-1), i(2), i(-3), i(4)},
       "ColorTableParameteriv 0x80d0 0x80d6 -1 2 -3 4"},
      {"uint array",
       LIST_OP_TexParameterIuivEXT,
       {e(GL_TEXTURE_2D), e(GL_TEXTURE_BORDER_COLOR), u(0xFFFFFFFFu), u(1), u(2), u(3)},
       "TexParameterIuivEXT 0xde1 0x1004 4294967295 1 2 3"},
      {"count and names",
       LIST_OP_DrawBuffers,
       {i(2), e(GL_COLOR_ATTACHMENT0), e(GL_COLOR_ATTACHMENT1), e(0), e(0), e(0), e(0), e(0), e(0)},
       "DrawBuffers 2 36064 36065"},
      {"stride replaced by the components",
       LIST_OP_Map1f,
       {e(GL_MAP1_VERTEX_4), f(0), f(1), i(9), i(2), owned({7, 8, 9, 10, 11, 12, 13, 14})},
       "Map1f 0xd98 0 1 stride 4 order 2 first 7"},
      {"arguments reordered",
       LIST_OP_Map2f,
       {e(GL_MAP2_VERTEX_3), f(0), f(1), f(2), f(3), i(9), i(3), i(2), i(3), owned({5, 0, 0})},
       "Map2f 0xdb7 u 0 1 9 2 v 2 3 3 3 first 5"},
      {"one texture", LIST_OP_PrioritizeTextures, {u(5), f(0.5f)}, "PrioritizeTextures 1 5 0.5"},
      {"three floats",
       LIST_OP_PointParameterfv,
       {e(GL_POINT_DISTANCE_ATTENUATION), f(1), f(2), f(3)},
       "PointParameterfv 0x8129 1 2 3"},
      {"no operands", LIST_OP_PopMatrix, {}, "PopMatrix"},
      {"ten operands",
       LIST_OP_BlitFramebuffer,
       {i(0), i(1), i(2), i(3), i(4), i(5), i(6), i(7), u(GL_COLOR_BUFFER_BIT), e(GL_LINEAR)},
       "BlitFramebuffer 0 1 2 3 4 5 6 7 0x4000 0x2601"},
      {"uniform", LIST_OP_Uniform4f, {i(7), f(1), f(2), f(3), f(4)}, "Uniform4f 7 1 2 3 4"},
      {"uniform matrix copy",
       LIST_OP_UniformMatrix2x3fv,
       {i(2), i(1), b(1), owned({6, 1, 2, 3, 4, 5})},
       "UniformMatrix2x3fv 2 1 1 first 6"},
      {"window position", LIST_OP_WindowPos4fVORN, {f(1), f(2), f(3), f(4)}, "WindowPos4fVORN 1 2 3 4"},
      {"image under the default unpack state",
       LIST_OP_TexImage2D,
       {e(GL_TEXTURE_2D), i(0), i(GL_RGBA), i(2), i(2), i(0), e(GL_RGBA), e(GL_UNSIGNED_BYTE), owned({0, 0, 0, 0})},
       "TexImage2D 0xde1 0 0x1908 2 2 0 0x1908 0x1401 unpack alignment 1"},
      // The copy is in memory: a buffer bound when the list runs must not
      // turn its address into an offset.
      {"compressed image under the default unpack state",
       LIST_OP_CompressedTexImage2D,
       {e(GL_TEXTURE_2D), i(0), e(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT), i(4), i(4), i(0), i(8), owned({0, 0})},
       "CompressedTexImage2D 8 unpack alignment 1"},
      {"begin", LIST_OP_Begin, {e(GL_TRIANGLES)}, "Begin 0x4"},
      {"end", LIST_OP_End, {}, "End"},
      {"mesh", LIST_OP_EvalMesh2, {e(GL_FILL), i(-1), i(2), i(-3), i(4)}, "EvalMesh2 0x1b02 -1 2 -3 4"},
      {"separate stencil",
       LIST_OP_StencilFuncSeparate,
       {e(GL_BACK), e(GL_LEQUAL), i(-7), u(0xF0)},
       "StencilFuncSeparate 0x405 0x203 -7 0xf0"},
      {"float and bool", LIST_OP_SampleCoverage, {f(0.25f), b(1)}, "SampleCoverage 0.25 1"},
  };
  std::vector<std::string> expected;
  compile(1, [&] {
    for (const playback_case &c : cases) {
      // Allocates directly instead of through record() so that a failure names its case. The
      // ASSERT leaves the lambda alone, and the size comparison after playback then works on a
      // shorter expected list.
      gl_list_node *n = _vorn_alloc_list_operands(ctx, c.opcode, static_cast<uint32_t>(c.operands.size()));
      ASSERT_NE(n, nullptr) << c.what;
      std::copy(c.operands.begin(), c.operands.end(), n + 1);
      expected.push_back(c.expected);
    }
  });
  // Set after compiling and different from the default of 1. The image cases expect to see 1
  // during playback, and the check after the call expects 8 again, so both the switch and the
  // restore are covered.
  ctx->Unpack.Alignment = 8;
  _vorn_CallList(1);
  EXPECT_EQ(ctx->Unpack.Alignment, 8) << "the application's unpack state is back";
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t k = 0; k < cases.size(); k++)
    EXPECT_EQ(calls[k], expected[k]) << cases[k].what;
  // A list replays the same way every time.
  calls.clear();
  // The second run also needs the heap copies of the map, matrix and image cases, so playback must
  // leave them in the list.
  _vorn_CallList(1);
  EXPECT_EQ(calls, expected);
}

// ---- playback through the real state ----

TEST_F(DisplayListTest, RecordedStateCommandsReadBackThroughGlGet) {
  // The real exec table is in use here, so the recorded opcodes reach the actual state functions.
  // The values were picked away from the initial state, otherwise a command that did nothing would
  // go unnoticed.
  compile(3, [&] {
    record(LIST_OP_ClearColor, {f(0.25f), f(0.5f), f(0.75f), f(1)});
    record(LIST_OP_ClearDepth, {f(0.5f)});
    record(LIST_OP_DepthFunc, {e(GL_GREATER)});
    record(LIST_OP_Enable, {e(GL_DEPTH_TEST)});
    record(LIST_OP_Enable, {e(GL_SCISSOR_TEST)});
    record(LIST_OP_Disable, {e(GL_DITHER)});
    record(LIST_OP_Scissor, {i(1), i(2), i(30), i(40)});
    record(LIST_OP_ColorMask, {b(1), b(0), b(1), b(0)});
    record(LIST_OP_StencilFuncSeparate, {e(GL_BACK), e(GL_EQUAL), i(5), u(0x0F)});
    record(LIST_OP_AlphaFunc, {e(GL_GEQUAL), f(0.25f)});
    record(LIST_OP_DepthRange, {f(0.25f), f(0.75f)});
    record(LIST_OP_MatrixMode, {e(GL_MODELVIEW)});
    record(LIST_OP_LoadIdentity, {});
    record(LIST_OP_Translatef, {f(1), f(2), f(3)});
    record(LIST_OP_Scalef, {f(2), f(2), f(2)});
    record(LIST_OP_ListBase, {u(40)});
  });
  // Compiling alone changed nothing.
  GLfloat v[16] = {};
  // Reads the state between EndList and CallList. In GL_COMPILE mode the instructions are stored
  // without running, so the clear color is still 0 and depth testing is still off.
  _vorn_GetFloatv(GL_COLOR_CLEAR_VALUE, v);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_FALSE(_vorn_IsEnabled(GL_DEPTH_TEST));

  _vorn_CallList(3);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  _vorn_GetFloatv(GL_COLOR_CLEAR_VALUE, v);
  EXPECT_EQ(std::vector<GLfloat>(v, v + 4), (std::vector<GLfloat>{0.25f, 0.5f, 0.75f, 1}));
  _vorn_GetFloatv(GL_DEPTH_CLEAR_VALUE, v);
  EXPECT_EQ(v[0], 0.5f);
  GLint n[4] = {};
  _vorn_GetIntegerv(GL_DEPTH_FUNC, n);
  EXPECT_EQ(n[0], GL_GREATER);
  EXPECT_TRUE(_vorn_IsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(_vorn_IsEnabled(GL_SCISSOR_TEST));
  EXPECT_FALSE(_vorn_IsEnabled(GL_DITHER));
  _vorn_GetIntegerv(GL_SCISSOR_BOX, n);
  EXPECT_EQ(std::vector<GLint>(n, n + 4), (std::vector<GLint>{1, 2, 30, 40}));
  GLboolean mask[4] = {};
  _vorn_GetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(std::vector<GLboolean>(mask, mask + 4), (std::vector<GLboolean>{1, 0, 1, 0}));
  _vorn_GetIntegerv(GL_STENCIL_BACK_FUNC, n);
  EXPECT_EQ(n[0], GL_EQUAL);
  _vorn_GetIntegerv(GL_STENCIL_BACK_VALUE_MASK, n);
  EXPECT_EQ(n[0], 0x0F);
  // The list set the GL_BACK face alone, so the front function must still be its initial
  // GL_ALWAYS.
  _vorn_GetIntegerv(GL_STENCIL_FUNC, n);
  EXPECT_EQ(n[0], GL_ALWAYS) << "the front face is untouched";
  _vorn_GetIntegerv(GL_ALPHA_TEST_FUNC, n);
  EXPECT_EQ(n[0], GL_GEQUAL);
  _vorn_GetFloatv(GL_ALPHA_TEST_REF, v);
  EXPECT_EQ(v[0], 0.25f);
  _vorn_GetFloatv(GL_DEPTH_RANGE, v);
  EXPECT_EQ(v[0], 0.25f);
  EXPECT_EQ(v[1], 0.75f);
  _vorn_GetFloatv(GL_MODELVIEW_MATRIX, v);
  // The matrix is column-major: translation sits in elements 12 to 14. Translate followed by scale
  // multiplies on the right, so the offset stays 1 2 3; the reverse order would give 2 4 6.
  EXPECT_EQ(std::vector<GLfloat>(v, v + 16), (std::vector<GLfloat>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}));
  _vorn_GetIntegerv(GL_LIST_BASE, n);
  EXPECT_EQ(n[0], 40);
}

TEST_F(DisplayListTest, InstructionsChainAcrossBlocksAndKeepTheirOrder) {
  use_recording_exec();
  compile(1, [&] {
    // At three nodes each, 84 instructions fit a 256-node block with two nodes kept for the link
    // (84 * 3 + 2 = 254). The 300 instructions therefore spread over four blocks, and playback has
    // to follow three links.
    for (int k = 0; k < 300; k++)
      accum(static_cast<GLfloat>(k));
  });
  _vorn_CallList(1);
  ASSERT_EQ(calls.size(), 300u);
  for (int k = 0; k < 300; k++)
    EXPECT_EQ(calls[k], "Accum 0x100 " + std::to_string(k));
}

TEST_F(DisplayListTest, AnInstructionLeavesRoomForTheLinkAfterIt) {
  // A reference, so compile_pos and compile_block are read afresh after each record() below.
  gl_list_state &ls = ctx->ListState;
  // 83 three-node instructions and a one-node one end at node 250: a
  // four-node instruction still fits and leaves 254.
  _vorn_NewList(1, GL_COMPILE);
  for (int k = 0; k < 83; k++)
    accum(1);
  record(LIST_OP_PopMatrix, {});
  // 83 * 3 + 1 = 250. ASSERT is used because the checks that follow mean nothing from another
  // position.
  ASSERT_EQ(ls.compile_pos, 250u);
  gl_list_node *first = ls.compile_block;
  record(LIST_OP_Scalef, {f(1), f(2), f(3)});
  EXPECT_EQ(ls.compile_block, first);
  // The largest position at which a block can stop: 254 plus the two link nodes is exactly 256.
  EXPECT_EQ(ls.compile_pos, 254u);
  _vorn_EndList();

  // From node 251 the same instruction goes to a new block behind a link.
  _vorn_NewList(2, GL_COMPILE);
  for (int k = 0; k < 83; k++)
    accum(1);
  record(LIST_OP_PopMatrix, {});
  record(LIST_OP_PushMatrix, {});
  // One node further than before. A four-node instruction would end at 255, and 255 + 2 exceeds
  // 256, so it cannot go into this block.
  ASSERT_EQ(ls.compile_pos, 251u);
  first = ls.compile_block;
  record(LIST_OP_Scalef, {f(1), f(2), f(3)});
  EXPECT_NE(ls.compile_block, first);
  // The link is written where the instruction would have started: the opcode at node 251 and the
  // address of the next block at 252. The moved instruction then starts at node 0 of the new
  // block, leaving the position at 4.
  EXPECT_EQ(first[251].opcode, LIST_OP_CONTINUE);
  EXPECT_EQ(first[252].data, ls.compile_block);
  EXPECT_EQ(ls.compile_block[0].opcode, LIST_OP_Scalef);
  EXPECT_EQ(ls.compile_pos, 4u);
  _vorn_EndList();

  use_recording_exec();
  // The shared recorder table has no entry for glScalef, so this test adds one to see that the
  // instruction behind the link is reached with its operands intact.
  _vorn_set_dispatch(
      ctx->Exec, VORN_SLOT_glScalef, +[](GLfloat x, GLfloat y, GLfloat z) { note("Scalef %g %g %g", x, y, z); });
  _vorn_CallList(2);
  ASSERT_EQ(calls.size(), 85u) << "83 Accum, PopMatrix, Scalef (PushMatrix has no recorder)";
  EXPECT_EQ(calls.back(), "Scalef 1 2 3");
}

TEST_F(DisplayListTest, InstructionTooLargeForABlockIsRefusedAndTheListStaysWhole) {
  use_recording_exec();
  _vorn_NewList(1, GL_COMPILE);
  accum(1);
  // A byte count near the top of the 32-bit range: rounding it up to nodes or adding the opcode
  // node must not wrap around to a small size that appears to fit.
  expect_error(GL_OUT_OF_MEMORY, "Building display list",
               [&] { EXPECT_EQ(_vorn_alloc_list_instruction(ctx, LIST_OP_Accum, 0xFFFFFFFFu), nullptr); });
  // 0x20000000 operands of 8 bytes are 0x100000000 bytes, which is 0 in 32 bits. The request has
  // to be refused, not treated as empty.
  expect_error(GL_OUT_OF_MEMORY, "Building display list",
               [&] { EXPECT_EQ(_vorn_alloc_list_operands(ctx, LIST_OP_Accum, 0x20000000u), nullptr); });
  // 254 payload nodes, one opcode node and two link nodes make 257, one more than a block holds.
  // With 253 the sum is exactly 256.
  expect_error(GL_OUT_OF_MEMORY, "Building display list",
               [&] { EXPECT_EQ(_vorn_alloc_list_payload(ctx, LIST_OP_Accum, 254 * 8), nullptr); });
  EXPECT_NE(_vorn_alloc_list_payload(ctx, LIST_OP_EXT_BASE, 253 * 8), nullptr) << "the largest that fits";
  _vorn_EndList();
  // The extension opcode was never registered: the walk stops there.
  ::testing::internal::CaptureStderr();
  // Accum was recorded before the refused requests and must still run, which shows that they left
  // no partial instruction between it and the large payload.
  _vorn_CallList(1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Error in execute_list: opcode=211"), std::string::npos);
  EXPECT_EQ(calls, std::vector<std::string>{"Accum 0x100 1"});
}

// ---- extension opcodes ----

struct ext_payload {
  // 112 bytes are 14 nodes of 8 bytes. Tests write and read the last element, so a payload that
  // was cut short or misplaced would show.
  GLfloat values[28];  // 112 bytes
};
// Global because the callbacks are captureless lambdas. It is kept apart from the command log, and
// the fixture does not clear it, so the test does so itself.
std::vector<std::string> ext_events;

TEST_F(DisplayListTest, ExtensionOpcodesRegisterRunAndFreeTheirPayload) {
  auto exec = [](gl_context *, void *p) {
    ext_events.push_back("execute " + std::to_string(static_cast<ext_payload *>(p)->values[27]));
  };
  auto destroy = [](gl_context *, void *p) {
    ext_events.push_back("destroy " + std::to_string(static_cast<ext_payload *>(p)->values[27]));
  };
  ext_events.clear();
  const int32_t op = _vorn_register_list_opcode(ctx, sizeof(ext_payload), exec, destroy, nullptr);
  EXPECT_EQ(op, LIST_OP_EXT_BASE);
  // With the first registration this fills 16 opcodes, numbered upwards from LIST_OP_EXT_BASE. The
  // next attempt gets -1.
  for (int k = 1; k < 16; k++)
    EXPECT_EQ(_vorn_register_list_opcode(ctx, 8, exec, destroy, nullptr), LIST_OP_EXT_BASE + k);
  EXPECT_EQ(_vorn_register_list_opcode(ctx, 8, exec, destroy, nullptr), -1) << "a seventeenth";

  use_recording_exec();
  _vorn_NewList(4, GL_COMPILE);
  const uint32_t start = ctx->ListState.compile_pos;
  auto *payload = static_cast<ext_payload *>(_vorn_alloc_list_payload(ctx, op, sizeof(ext_payload)));
  ASSERT_NE(payload, nullptr);
  // One opcode node plus 112 / 8 = 14 payload nodes.
  EXPECT_EQ(ctx->ListState.compile_pos - start, 15u);
  payload->values[27] = 9;
  accum(2);
  _vorn_EndList();
  _vorn_CallList(4);
  EXPECT_EQ(ext_events, std::vector<std::string>{"execute 9.000000"});
  EXPECT_EQ(calls, std::vector<std::string>{"Accum 0x100 2"});
  // Running the list called execute and left the payload alone; deleting the list is what calls
  // destroy, and the value 9 shows that the payload is still readable at that point.
  _vorn_DeleteLists(4, 1);
  EXPECT_EQ(ext_events.back(), "destroy 9.000000");
}

// Every opcode that owns a heap copy frees it with the list; the leak
// checker of the sanitized build reports any that does not.
TEST_F(DisplayListTest, DeletedListsFreeEveryOwnedCopy) {
  struct owner {
    int32_t opcode;
    uint32_t operands;
    // Index of the node that holds the heap pointer, counted from the opcode at 0. In most rows it
    // equals the operand count because the pointer comes last; ProgramNamedParameter4fNV has it at
    // 3 of 7.
    uint32_t node;
  };
  const owner owners[] = {
      {LIST_OP_Bitmap, 7, 7},
      {LIST_OP_ColorTable, 6, 6},
      {LIST_OP_ColorSubTable, 6, 6},
      {LIST_OP_ConvolutionFilter1D, 6, 6},
      {LIST_OP_ConvolutionFilter2D, 7, 7},
      {LIST_OP_DrawPixels, 5, 5},
      {LIST_OP_Map1f, 6, 6},
      {LIST_OP_Map2f, 10, 10},
      {LIST_OP_PixelMapfv, 3, 3},
      {LIST_OP_PolygonStipple, 1, 1},
      {LIST_OP_TexImage1D, 8, 8},
      {LIST_OP_TexImage2D, 9, 9},
      {LIST_OP_TexImage3D, 10, 10},
      {LIST_OP_TexSubImage1D, 7, 7},
      {LIST_OP_TexSubImage2D, 9, 9},
      {LIST_OP_TexSubImage3D, 11, 11},
      {LIST_OP_CompressedTexImage1D, 7, 7},
      {LIST_OP_CompressedTexImage2D, 8, 8},
      {LIST_OP_CompressedTexImage3D, 9, 9},
      {LIST_OP_CompressedTexSubImage1D, 7, 7},
      {LIST_OP_CompressedTexSubImage2D, 9, 9},
      {LIST_OP_CompressedTexSubImage3D, 11, 11},
      {LIST_OP_RequestResidentProgramsNV, 2, 2},
      {LIST_OP_LoadProgramNV, 4, 4},
      {LIST_OP_ProgramNamedParameter4fNV, 7, 3},
      {LIST_OP_ProgramStringARB, 4, 4},
      {LIST_OP_Uniform1fv, 3, 3},
      {LIST_OP_Uniform4fv, 3, 3},
      {LIST_OP_Uniform2iv, 3, 3},
      {LIST_OP_Uniform4iv, 3, 3},
      {LIST_OP_UniformMatrix2fv, 4, 4},
      {LIST_OP_UniformMatrix4x3fv, 4, 4},
  };
  _vorn_NewList(6, GL_COMPILE);
  // One round of the table takes 231 nodes plus the error instruction, so ten rounds pass 2,300
  // nodes. The links then fall after different instructions, and freeing has to step over each
  // kind correctly.
  for (int round = 0; round < 10; round++) {  // enough to span blocks
    for (const owner &o : owners) {
      gl_list_node *n = _vorn_alloc_list_operands(ctx, o.opcode, o.operands);
      ASSERT_NE(n, nullptr);
      // Operand nodes are cleared first, so the pointer set next is the one heap address in the
      // instruction. Counting starts at 1 to leave the opcode in node 0 alone.
      for (uint32_t k = 1; k <= o.operands; k++)
        n[k].data = nullptr;
      n[o.node].data = malloc(24);
    }
    // The message here is a string literal, not a heap copy. Deleting the list must not pass it to
    // free.
    _vorn_record_compile_error(ctx, GL_INVALID_VALUE, "a static message");
  }
  _vorn_EndList();
  _vorn_DeleteLists(6, 1);
  EXPECT_EQ(_vorn_IsList(6), GL_FALSE);
}

// ---- management entry points ----

TEST_F(DisplayListTest, CompilingSwitchesTablesAndTheQueriesFollow) {
  GLint v = -1;
  _vorn_NewList(7, GL_COMPILE_AND_EXECUTE);
  EXPECT_EQ(ctx->CurrentDispatch, ctx->Save);
  // The context's own field and the table the API layer dispatches through have to change
  // together; otherwise application calls would keep going to the old table.
  EXPECT_EQ(reinterpret_cast<gl_dispatch_table *>(_glapi_get_dispatch()), ctx->Save);
  _vorn_GetIntegerv(GL_LIST_INDEX, &v);
  EXPECT_EQ(v, 7);
  _vorn_GetIntegerv(GL_LIST_MODE, &v);
  EXPECT_EQ(v, GL_COMPILE_AND_EXECUTE);
  EXPECT_EQ(_vorn_IsList(7), GL_FALSE) << "a list becomes visible at glEndList";
  _vorn_EndList();
  EXPECT_EQ(ctx->CurrentDispatch, ctx->Exec);
  EXPECT_EQ(reinterpret_cast<gl_dispatch_table *>(_glapi_get_dispatch()), ctx->Exec);
  _vorn_GetIntegerv(GL_LIST_INDEX, &v);
  // With no list open, both the index and the mode read as 0.
  EXPECT_EQ(v, 0);
  _vorn_GetIntegerv(GL_LIST_MODE, &v);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(_vorn_IsList(7), GL_TRUE);

  _vorn_NewList(8, GL_COMPILE);
  _vorn_GetIntegerv(GL_LIST_MODE, &v);
  EXPECT_EQ(v, GL_COMPILE);
  // The compile table's own entries act at once.
  auto *table = reinterpret_cast<gl_dispatch_table *>(_glapi_get_dispatch());
  // The call goes through the compile table as an application's would. It must raise its error
  // now, not store it in the open list 8.
  expect_error(GL_INVALID_OPERATION, "glNewList", [&] {
    reinterpret_cast<PFNGLNEWLISTPROC>(_vorn_get_dispatch_entry(table, VORN_SLOT_glNewList))(9, GL_COMPILE);
  });
  EXPECT_EQ(ctx->ListState.compiling_list->name, 8u) << "the open list is untouched";
  // glGenLists and glIsList are not compiled into lists: the names exist at once, while list 8 is
  // still open.
  const GLuint base = reinterpret_cast<PFNGLGENLISTSPROC>(_vorn_get_dispatch_entry(table, VORN_SLOT_glGenLists))(2);
  EXPECT_NE(base, 0u);
  EXPECT_EQ(reinterpret_cast<PFNGLISLISTPROC>(_vorn_get_dispatch_entry(table, VORN_SLOT_glIsList))(base), GL_TRUE);
  reinterpret_cast<PFNGLENDLISTPROC>(_vorn_get_dispatch_entry(table, VORN_SLOT_glEndList))();
  EXPECT_EQ(ctx->CurrentDispatch, ctx->Exec);
  EXPECT_EQ(_vorn_IsList(8), GL_TRUE);
}

TEST_F(DisplayListTest, GenIsAndDeleteLists) {
  // Names start at 1 on a fresh context, and the later call continues at 4, directly after the
  // names in use.
  EXPECT_EQ(_vorn_GenLists(3), 1u);
  for (GLuint name : {1u, 2u, 3u})
    EXPECT_EQ(_vorn_IsList(name), GL_TRUE) << name;
  EXPECT_EQ(_vorn_IsList(4), GL_FALSE);
  EXPECT_EQ(_vorn_IsList(0), GL_FALSE);
  expect_error(GL_NO_ERROR, "", [&] { _vorn_CallList(2); });  // a placeholder runs nothing
  EXPECT_EQ(_vorn_GenLists(2), 4u);
  expect_error(GL_NO_ERROR, "", [&] { EXPECT_EQ(_vorn_GenLists(0), 0u); });

  // The range covers names 0 and 1. There is no list 0, but that must not stop name 1 from being
  // deleted.
  _vorn_DeleteLists(0, 2);  // name 0 is skipped
  EXPECT_EQ(_vorn_IsList(1), GL_FALSE);
  EXPECT_EQ(_vorn_IsList(2), GL_TRUE);
  _vorn_DeleteLists(2, 0);
  EXPECT_EQ(_vorn_IsList(2), GL_TRUE);
  // Covers 3 to 102, of which 3, 4 and 5 exist. The gaps after them raise no error.
  _vorn_DeleteLists(3, 100);  // names without a list are skipped
  EXPECT_EQ(_vorn_IsList(2), GL_TRUE);
  EXPECT_EQ(_vorn_IsList(5), GL_FALSE);

  // A range past the last name ends there, and a huge one is quick.
  compile(0xFFFFFFFFu, [] {});
  compile(1, [] {});
  // Three names from 0xFFFFFFFF would be 0xFFFFFFFF, 0 and 1 in wrapping 32-bit arithmetic. The
  // range has to end at the last name, so list 1 survives.
  _vorn_DeleteLists(0xFFFFFFFFu, 3);
  EXPECT_EQ(_vorn_IsList(0xFFFFFFFFu), GL_FALSE);
  EXPECT_EQ(_vorn_IsList(1), GL_TRUE) << "names do not wrap around";
  compile(0xFFFFFFFEu, [] {});
  // The start plus INT_MAX also passes the 32-bit limit, yet the range must still reach
  // 0xFFFFFFFE, which lies 4094 names above the start.
  _vorn_DeleteLists(0xFFFFF000u, INT_MAX);
  EXPECT_EQ(_vorn_IsList(0xFFFFFFFEu), GL_FALSE);
  EXPECT_EQ(_vorn_IsList(1), GL_TRUE);
  _vorn_DeleteLists(1, INT_MAX);
  EXPECT_EQ(_vorn_IsList(2), GL_FALSE);
  expect_error(GL_NO_ERROR, "", [&] { _vorn_CallList(2); });  // deleted names run nothing
}

TEST_F(DisplayListTest, EveryRefusalLeavesTheListStateAsItWas) {
  // List 5 is the witness: each case checks afterwards that it still exists, including the refused
  // deletes that name it.
  compile(5, [&] { accum(1); });
  struct refusal {
    const char *what;
    bool compiling;  // refused while a list is open
    // The call is made between begin_primitive() and end_primitive(), as if within glBegin and
    // glEnd.
    bool in_begin;
    GLenum error;
    const char *message;
    // Runs the refused call. Where the entry point returns a value, the lambda also checks that it
    // is 0 or GL_FALSE.
    std::function<void()> call;
  };
  const std::vector<refusal> refusals = {
      {"list 0", false, false, GL_INVALID_VALUE, "glNewList", [] { _vorn_NewList(0, GL_COMPILE); }},
      {"mode 0", false, false, GL_INVALID_ENUM, "glNewList", [] { _vorn_NewList(1, 0); }},
      {"mode past compile-and-execute", false, false, GL_INVALID_ENUM, "glNewList",
       [] { _vorn_NewList(1, GL_COMPILE_AND_EXECUTE + 1); }},
      {"inside glBegin", false, true, GL_INVALID_OPERATION, "Inside glBegin/glEnd",
       [] { _vorn_NewList(1, GL_COMPILE); }},
      {"nested through exec", true, false, GL_INVALID_OPERATION, "glNewList", [] { _vorn_NewList(9, GL_COMPILE); }},
      {"nested through compile", true, false, GL_INVALID_OPERATION, "glNewList",
       [] { _vorn_list_NewList(9, GL_COMPILE); }},
      {"end without a list", false, false, GL_INVALID_OPERATION, "glEndList", [] { _vorn_EndList(); }},
      {"end inside glBegin", true, true, GL_INVALID_OPERATION, "Inside glBegin/glEnd", [] { _vorn_EndList(); }},
      {"negative range", false, false, GL_INVALID_VALUE, "glGenLists", [] { EXPECT_EQ(_vorn_GenLists(-1), 0u); }},
      {"most negative range", false, false, GL_INVALID_VALUE, "glGenLists",
       [] { EXPECT_EQ(_vorn_GenLists(INT_MIN), 0u); }},
      {"gen inside glBegin", false, true, GL_INVALID_OPERATION, "Inside glBegin/glEnd",
       [] { EXPECT_EQ(_vorn_GenLists(1), 0u); }},
      {"delete negative range", false, false, GL_INVALID_VALUE, "glDeleteLists", [] { _vorn_DeleteLists(5, -1); }},
      {"delete inside glBegin", false, true, GL_INVALID_OPERATION, "Inside glBegin/glEnd",
       [] { _vorn_DeleteLists(5, 1); }},
      {"is inside glBegin", false, true, GL_INVALID_OPERATION, "Inside glBegin/glEnd",
       [] { EXPECT_EQ(_vorn_IsList(5), GL_FALSE); }},
      {"base inside glBegin", false, true, GL_INVALID_OPERATION, "Inside glBegin/glEnd", [] { _vorn_ListBase(3); }},
      {"call list 0", false, false, GL_INVALID_VALUE, "glCallList(list==0)", [] { _vorn_CallList(0); }},
      {"call type", false, false, GL_INVALID_ENUM, "glCallLists(type)",
       [] {
         const GLuint names[] = {5};
         _vorn_CallLists(1, 0x1234, names);
       }},
      {"call type below GL_BYTE", false, false, GL_INVALID_ENUM, "glCallLists(type)",
       [] { _vorn_CallLists(1, GL_BYTE - 1, nullptr); }},
  };
  // Copies the raw bytes of the whole list state, so a change to a field that no case mentions is
  // caught too.
  auto snapshot = [&] {
    std::vector<uint8_t> out(sizeof(gl_list_state));
    memcpy(out.data(), &ctx->ListState, sizeof(gl_list_state));
    return out;
  };
  for (const refusal &r : refusals) {
    SCOPED_TRACE(r.what);
    if (r.compiling)
      _vorn_NewList(6, GL_COMPILE);
    // Taken after NewList, which may itself set this mode, and before the refused call, so the
    // comparison below covers the call under test.
    const uint32_t saved_mode = ctx->Driver.SavePrimitiveMode;
    if (r.in_begin)
      begin_primitive();
    // The snapshot is taken once the list and the primitive are open, because that is the state
    // the refusal has to preserve.
    const std::vector<uint8_t> before = snapshot();
    gl_dispatch_table *dispatch = ctx->CurrentDispatch;
    ctx->NewState = 0;
    expect_error(r.error, r.message, r.call);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(ctx->CurrentDispatch, dispatch);
    EXPECT_EQ(ctx->Driver.SavePrimitiveMode, saved_mode);
    // Comes before the EndList below, which would itself be refused inside a primitive and leave
    // list 6 open for the next case.
    end_primitive();
    EXPECT_EQ(_vorn_IsList(5), GL_TRUE);
    EXPECT_EQ(_vorn_IsList(1), GL_FALSE);
    EXPECT_EQ(_vorn_IsList(9), GL_FALSE);
    if (r.compiling)
      _vorn_EndList();
    // GL keeps the first error until it is read, so a leftover would hide the error of the next
    // case.
    ctx->ErrorValue = GL_NO_ERROR;
  }
}

TEST_F(DisplayListTest, ErrorsFoundWhileCompilingRaiseWhenTheListRuns) {
  compile(1, [&] {
    // In GL_COMPILE mode the error is stored as an instruction and nothing is raised yet. The
    // closing check in compile() relies on that as well.
    expect_error(GL_NO_ERROR, "", [&] { _vorn_record_compile_error(ctx, GL_INVALID_OPERATION, "begin/end"); });
  });
  // Two runs show that raising the error does not use up the stored instruction.
  for (int run = 0; run < 2; run++)
    expect_error(GL_INVALID_OPERATION, "begin/end", [&] { _vorn_CallList(1); });

  _vorn_NewList(2, GL_COMPILE_AND_EXECUTE);
  // Under GL_COMPILE_AND_EXECUTE the error is raised at once and also stored, so calling the list
  // raises it again.
  expect_error(GL_INVALID_ENUM, "glFoo(bad)", [&] { _vorn_record_compile_error(ctx, GL_INVALID_ENUM, "glFoo(bad)"); });
  _vorn_EndList();
  expect_error(GL_INVALID_ENUM, "glFoo(bad)", [&] { _vorn_CallList(2); });
}

TEST_F(DisplayListTest, DriverHooksSeeCompilationAndEveryListRun) {
  ctx->Driver.NewList = [](gl_context *, GLuint name, GLenum mode) { note("NewList %u 0x%x", name, mode); };
  // Reading compiling_list here shows that the hook runs while the list is still open; a null
  // pointer would crash the lambda.
  ctx->Driver.EndList = [](gl_context *c) { note("EndList open %u", c->ListState.compiling_list->name); };
  ctx->Driver.EnterCallList = [](gl_context *c, gl_display_list *list) {
    note("Enter %u depth %u", list->name, c->ListState.list_call_depth);
  };
  ctx->Driver.LeaveCallList = [](gl_context *c) { note("Leave depth %u", c->ListState.list_call_depth); };
  compile(2, [] {});
  compile(
      3, [&] { record(LIST_OP_CallList, {u(2)}); }, GL_COMPILE_AND_EXECUTE);
  _vorn_CallList(3);
  _vorn_CallList(4);  // no list: no hooks
  // Depth is raised before the enter hook and lowered after the leave hook, so each pair reports
  // the same number, and the inner pair closes first. No Enter appears between NewList 3 and
  // EndList because record() appends the call without running it, even in compile-and-execute
  // mode.
  EXPECT_EQ(calls, (std::vector<std::string>{"NewList 2 0x1300", "EndList open 2", "NewList 3 0x1301", "EndList open 3",
                                             "Enter 3 depth 1", "Enter 2 depth 2", "Leave depth 2", "Leave depth 1"}));
}

// ---- execution ----

TEST_F(DisplayListTest, NestingStopsAtSixtyFourLevels) {
  use_recording_exec();
  compile(1, [&] {
    // The Accum comes before the self-call, so the number of log lines equals the number of levels
    // entered.
    accum(1);
    record(LIST_OP_CallList, {u(1)});
  });
  _vorn_CallList(1);
  EXPECT_EQ(calls.size(), 64u);
  EXPECT_EQ(ctx->ListState.list_call_depth, 0u);

  // A chain 1 -> 2 -> ... -> 70: lists past the 64th are not entered.
  for (GLuint name = 10; name < 80; name++)
    compile(name, [&] {
      // The call comes before the Accum, so lines are logged while the calls return, deepest
      // first. List 10 is level 1 and list 73 is level 64; the call to 74 is dropped, which puts
      // 73 at the front of the log and 10 at the back.
      record(LIST_OP_CallList, {u(name + 1)});
      accum(static_cast<GLfloat>(name));
    });
  calls.clear();
  _vorn_CallList(10);
  ASSERT_EQ(calls.size(), 64u);
  EXPECT_EQ(calls.front(), "Accum 0x100 73");
  EXPECT_EQ(calls.back(), "Accum 0x100 10");
  EXPECT_EQ(ctx->ListState.list_call_depth, 0u);

  // glCallLists inside a list obeys the same limit.
  compile(2, [&] {
    accum(2);
    record(LIST_OP_CallLists, {u(2), b(0)});
  });
  calls.clear();
  _vorn_CallList(2);
  EXPECT_EQ(calls.size(), 64u);
}

TEST_F(DisplayListTest, ABadOpcodeEndsOnlyItsOwnList) {
  use_recording_exec();
  compile(2, [&] {
    // A negative opcode with no payload belongs to no known command. The walk cannot tell how to
    // continue from it, so the Accum 99 behind it must not appear.
    ASSERT_NE(_vorn_alloc_list_instruction(ctx, -5, 0), nullptr);
    accum(99);
  });
  compile(1, [&] {
    record(LIST_OP_CallList, {u(2)});
    accum(1);
  });
  ::testing::internal::CaptureStderr();
  // The bad list is called from list 1, whose own Accum still runs afterwards. The call depth has
  // to return to 0 on this early exit as well.
  _vorn_CallList(1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Error in execute_list: opcode=-5"), std::string::npos);
  EXPECT_EQ(calls, std::vector<std::string>{"Accum 0x100 1"});
  EXPECT_EQ(ctx->ListState.list_call_depth, 0u);
}

TEST_F(DisplayListTest, CallListsAddsTheBaseReadBeforeEachName) {
  use_recording_exec();
  // Each list logs its own name, so the log reads directly as the sequence of names after the base
  // was added.
  for (GLuint name : {11u, 12u, 13u, 21u, 22u})
    compile(name, [&] { accum(static_cast<GLfloat>(name)); });
  compile(5, [&] { record(LIST_OP_ListBase, {u(20)}); });

  _vorn_ListBase(10);
  const GLubyte names[] = {1, 2, 3};
  _vorn_CallLists(3, GL_UNSIGNED_BYTE, names);
  EXPECT_EQ(calls, (std::vector<std::string>{"Accum 0x100 11", "Accum 0x100 12", "Accum 0x100 13"}));

  // glListBase run from one list moves the names that follow.
  calls.clear();
  // With base 0 the first name runs list 5, which sets the base to 20. The remaining names 1 and 2
  // then resolve to 21 and 22, which shows that the base is not read once for the whole call.
  _vorn_ListBase(0);
  const GLuint mixed[] = {5, 1, 2};
  _vorn_CallLists(3, GL_UNSIGNED_INT, mixed);
  EXPECT_EQ(calls, (std::vector<std::string>{"Accum 0x100 21", "Accum 0x100 22"}));

  // Recorded, the names are stored as given and the base is added when run.
  _vorn_NewList(30, GL_COMPILE);
  _vorn_list_CallLists(2, GL_UNSIGNED_BYTE, names);
  // The called lists may contain glBegin or glEnd, so after recording the call the compiler no
  // longer knows whether a primitive is open.
  EXPECT_EQ(ctx->Driver.SavePrimitiveMode, PRIM_UNKNOWN);
  _vorn_EndList();
  calls.clear();
  _vorn_ListBase(10);
  _vorn_CallList(30);
  EXPECT_EQ(calls, (std::vector<std::string>{"Accum 0x100 11", "Accum 0x100 12"}));
  calls.clear();
  _vorn_ListBase(20);
  _vorn_CallList(30);
  EXPECT_EQ(calls, (std::vector<std::string>{"Accum 0x100 21", "Accum 0x100 22"}));

  // Nothing to run.
  calls.clear();
  expect_error(GL_NO_ERROR, "", [&] {
    _vorn_CallLists(0, GL_UNSIGNED_BYTE, names);
    _vorn_CallLists(-1, GL_UNSIGNED_BYTE, names);
    // With a null array there is nothing to read, so even a huge count must return without
    // touching memory or raising an error.
    _vorn_CallLists(INT_MAX, GL_UNSIGNED_BYTE, nullptr);
  });
  EXPECT_TRUE(calls.empty());
}

TEST_F(DisplayListTest, ARecordedCallListsWithABadTypeRaisesOncePerName) {
  _vorn_NewList(1, GL_COMPILE);
  // The first block is remembered so that its nodes can be inspected while the list is still open.
  gl_list_node *start = ctx->ListState.compile_block;
  const GLuint names[] = {1, 2};
  // Recording raises nothing despite the bad type. Each of the two names still gets an
  // instruction, and the error appears when the list is called.
  expect_error(GL_NO_ERROR, "", [&] { _vorn_list_CallLists(2, 0x1234, names); });
  EXPECT_EQ(ctx->ListState.compile_pos, 6u) << "two instructions of three nodes";
  EXPECT_EQ(start[0].opcode, LIST_OP_CallLists);
  EXPECT_EQ(start[3].opcode, LIST_OP_CallLists);
  _vorn_EndList();
  expect_error(GL_INVALID_ENUM, "glCallLists(type)", [&] { _vorn_CallList(1); });
}

TEST_F(DisplayListTest, ListNamesFromEveryCallListsType) {
  const GLbyte sbytes[] = {5, -1};
  const GLubyte ubytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 0xFF};
  const GLshort shorts[] = {-2, 300};
  const GLushort ushorts[] = {65535, 7};
  const GLint ints[] = {-3, 9};
  const GLuint uints[] = {0xFFFFFFF0u, 9};
  // Values are rounded down, not towards zero: 2.7 gives 2, while -0.5 gives -1, which as an
  // unsigned name is 4294967295. The 1e20 values lie outside the integer range.
  const GLfloat floats_[] = {2.7f, -0.5f, 1e20f, -1e20f};
  struct name_case {
    GLenum type;
    const void *array;
    GLuint index;
    GLuint name;
  };
  // Signed values become unsigned names by wrapping, so -3 is 0xFFFFFFFD. The byte-group types
  // scale the index by the group size and put the first byte highest: GL_2_BYTES at index 1 reads
  // bytes 3 and 4, giving 3 * 256 + 4 = 772. An unknown type gives 0.
  const name_case cases[] = {
      {GL_BYTE, sbytes, 0, 5},
      {GL_BYTE, sbytes, 1, 0xFFFFFFFFu},
      {GL_UNSIGNED_BYTE, ubytes, 8, 255},
      {GL_SHORT, shorts, 0, 0xFFFFFFFEu},
      {GL_SHORT, shorts, 1, 300},
      {GL_UNSIGNED_SHORT, ushorts, 0, 65535},
      {GL_INT, ints, 0, 0xFFFFFFFDu},
      {GL_UNSIGNED_INT, uints, 0, 0xFFFFFFF0u},
      {GL_FLOAT, floats_, 0, 2},
      {GL_FLOAT, floats_, 1, 4294967295u},
      {GL_FLOAT, floats_, 2, 0},  // no integer: no list
      {GL_FLOAT, floats_, 3, 0},
      {GL_2_BYTES, ubytes, 1, 3 * 256 + 4},
      {GL_3_BYTES, ubytes, 0, 1 * 65536 + 2 * 256 + 3},
      {GL_4_BYTES, ubytes, 1, 0x05060708u},
      {0x1234, ubytes, 0, 0},
  };
  for (const name_case &c : cases)
    EXPECT_EQ(_vorn_list_name_at(c.index, c.type, c.array), c.name) << std::hex << c.type << " " << c.index;
}

TEST_F(DisplayListTest, RecompilingAListRunsTheOldOneUntilEndList) {
  use_recording_exec();
  compile(5, [&] { accum(5); });
  _vorn_NewList(5, GL_COMPILE_AND_EXECUTE);
  // The open list 5 is not yet visible under its name, so the call finds the old one. It is
  // recorded too, and will mean the new list once EndList has replaced the old.
  _vorn_list_CallList(5);
  EXPECT_EQ(calls, std::vector<std::string>{"Accum 0x100 5"}) << "the old list ran";
  EXPECT_EQ(ctx->CurrentDispatch, ctx->Save) << "compiling goes on after the call";
  EXPECT_EQ(ctx->ListState.list_compile_flag, 1);
  EXPECT_EQ(ctx->Driver.SavePrimitiveMode, PRIM_UNKNOWN);
  accum(6);
  // Puts the new list in place of the old. It now holds a call to 5 followed by Accum 6, which
  // makes it recursive, and the nesting limit is what ends the run.
  _vorn_EndList();
  // The new list calls itself: 64 levels of it.
  calls.clear();
  _vorn_CallList(5);
  ASSERT_EQ(calls.size(), 64u);
  EXPECT_EQ(calls.front(), "Accum 0x100 6");

  // A glCallList compiled in GL_COMPILE mode runs nothing now.
  compile(7, [&] { accum(7); });
  calls.clear();
  _vorn_NewList(8, GL_COMPILE);
  // In contrast to compile-and-execute mode above, the call is stored and the log stays empty
  // until list 8 is run.
  _vorn_list_CallList(7);
  EXPECT_TRUE(calls.empty());
  _vorn_EndList();
  _vorn_CallList(8);
  EXPECT_EQ(calls, std::vector<std::string>{"Accum 0x100 7"});
}

// ---- lists shared between contexts ----

TEST_F(DisplayListTest, ContextsSharingObjectsShareLists) {
  gl_driver_hooks hooks;
  _vorn_init_driver_hooks(&hooks);
  // Passing ctx as the second argument makes the new context share its objects, lists included.
  // State such as the clear color stays separate.
  gl_context *other = _vorn_create_desktop_context(&ctx->Visual, ctx, &hooks, nullptr);
  ASSERT_NE(other, nullptr);
  other->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;

  const GLuint base = _vorn_GenLists(2);
  compile(base, [&] { record(LIST_OP_ClearColor, {f(0.5f), f(0.25f), f(0.125f), f(1)}); });

  ASSERT_TRUE(_vorn_set_current_context(other, nullptr, nullptr));
  EXPECT_EQ(_vorn_IsList(base), GL_TRUE);
  EXPECT_EQ(_vorn_IsList(base + 1), GL_TRUE);
  // The next name follows the two generated on the first context, although a different context is
  // asking.
  EXPECT_EQ(_vorn_GenLists(1), base + 2) << "one name space";
  _vorn_CallList(base);
  GLfloat v[4] = {};
  _vorn_GetFloatv(GL_COLOR_CLEAR_VALUE, v);
  EXPECT_EQ(v[1], 0.25f) << "the list ran on the other context's state";
  _vorn_DeleteLists(base, 1);

  // The first context becomes current before the other is deleted, and it must already see the
  // deletion made there.
  ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
  EXPECT_EQ(_vorn_IsList(base), GL_FALSE);
  EXPECT_EQ(ctx->Color.ClearColor[1], 0.0f) << "this context's state is its own";
  _vorn_delete_context(other);
  ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
  EXPECT_EQ(_vorn_IsList(base + 1), GL_TRUE) << "lists outlive a context that shared them";
}

TEST_F(DisplayListTest, ThreadsShareNamesAndListsSafely) {
  gl_driver_hooks hooks;
  _vorn_init_driver_hooks(&hooks);
  constexpr int threads = 4;
  std::vector<gl_context *> contexts;
  for (int t = 0; t < threads; t++) {
    gl_context *c = _vorn_create_desktop_context(&ctx->Visual, ctx, &hooks, nullptr);
    ASSERT_NE(c, nullptr);
    // Set by hand, as in the test above: list management is refused while a context counts as
    // inside glBegin.
    c->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
    contexts.push_back(c);
  }
  // Sized before the threads start, so each thread appends to its own inner vector and the outer
  // one is not resized under them.
  std::vector<std::vector<GLuint>> bases(threads);
  std::atomic<int> failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++) {
    // t is captured by value because the loop goes on changing it while the threads start; the
    // rest is shared by reference and outlives them thanks to the join.
    pool.emplace_back([&, t] {
      gl_context *c = contexts[t];
      _vorn_set_current_context(c, nullptr, nullptr);
      for (int k = 0; k < 200; k++) {
        bases[t].push_back(_vorn_GenLists(3));
        // Half the threads replace list 1 while the others run and delete it.
        if (t % 2 == 0) {
          _vorn_NewList(1, GL_COMPILE);
          for (int n = 0; n < 100; n++) {
            // Written into the list still being compiled, which other threads cannot reach by name
            // until EndList. A hundred two-node instructions make 200 nodes, so each version fits
            // in one block.
            gl_list_node *node = _vorn_alloc_list_operands(c, LIST_OP_ClearStencil, 1);
            if (node)
              node[1].i = n;
          }
          _vorn_EndList();
        } else {
          // List 1 may be absent, replaced or deleted at this moment. A missing list runs nothing,
          // and a list deleted during its run must stay valid until the run ends.
          _vorn_CallList(1);
          // Deleting list 1 does not let GenLists hand that name out again: names 2 and 3 from the
          // first range are never deleted, so no free range of three starts at 1.
          if (k % 10 == 0)
            _vorn_DeleteLists(1, 1);
        }
      }
      // Errors are kept per context, so each thread reads its own before letting go of it. The
      // counter is atomic because the threads share it.
      if (c->ErrorValue != GL_NO_ERROR)
        failures++;
      // Releases the context from this thread, so the main thread can delete it after the join.
      _vorn_set_current_context(nullptr, nullptr, nullptr);
    });
  }
  for (std::thread &th : pool)
    th.join();
  EXPECT_EQ(failures.load(), 0);
  // Four threads with 200 calls of three names give 2,400 names. An insert that reports an
  // existing element means two calls were given the same name.
  std::set<GLuint> names;
  for (const auto &list : bases)
    for (GLuint base : list)
      for (GLuint k = 0; k < 3; k++)
        EXPECT_TRUE(names.insert(base + k).second) << "name " << base + k << " given twice";
  for (gl_context *c : contexts)
    _vorn_delete_context(c);
  // Makes the fixture's context current again on the main thread, as it was when the test began,
  // before TearDown runs.
  ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
}

}  // namespace
