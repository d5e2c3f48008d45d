// Fragment-operation state through its entry points: every refused call
// (code, message, nothing changed, no hook), the values read back through
// glGet, the driver hooks with their arguments, and the single-face and
// two-sided stencil forms.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "main/framebuffer.h"
#include "main/blend.h"
#include "main/depth.h"
#include "main/enable.h"
#include "main/get.h"
#include "main/renderbuffer.h"
#include "main/scissor.h"
#include "main/state.h"
#include "main/stencil.h"
#include "state_test_context.h"

namespace {

using hook_log::hooks;
using hook_log::note;

// Replaces the driver hooks with lambdas that only write their arguments as text to the shared
// hook_log list. Tests then compare whole strings, which checks the order and number of calls as
// well as the values. Enums are printed in hex, so GL_ZERO appears as 0x0.
void install_recording_hooks(gl_driver_hooks &d) {
  d.ColorMask = [](gl_context *, GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    // The flags are printed as numbers rather than as true or false, so a caller's 7 stays visible
    // as 7.
    note("ColorMask %d %d %d %d", r, g, b, a);
  };
  d.ColorMaskIndexed = [](gl_context *, GLuint buf, GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    note("ColorMaskIndexed %u %d %d %d %d", buf, r, g, b, a);
  };
  d.LogicOp = [](gl_context *, GLenum op) { note("LogicOp 0x%x", op); };
  // %g drops trailing zeros, so a reference clamped to 1.0 is logged as "1".
  d.AlphaFunc = [](gl_context *, GLenum func, GLfloat ref) { note("AlphaFunc 0x%x %g", func, ref); };
  d.BlendEquationSeparate = [](gl_context *, GLenum rgb, GLenum a) { note("BlendEquationSeparate 0x%x 0x%x", rgb, a); };
  d.BlendFuncSeparate = [](gl_context *, GLenum sr, GLenum dr, GLenum sa, GLenum da) {
    note("BlendFuncSeparate 0x%x 0x%x 0x%x 0x%x", sr, dr, sa, da);
  };
  d.BlendColor = [](gl_context *, const GLfloat c[4]) { note("BlendColor %g %g %g %g", c[0], c[1], c[2], c[3]); };
  d.DepthFunc = [](gl_context *, GLenum func) { note("DepthFunc 0x%x", func); };
  d.DepthMask = [](gl_context *, GLboolean flag) { note("DepthMask %d", flag); };
  d.ClearDepth = [](gl_context *, GLclampd depth) { note("ClearDepth %g", depth); };
  // The logged reference is the value handed to the driver, so it shows whether clamping came
  // before the hook: 300 appears as 255 with eight stencil bits.
  d.StencilFuncSeparate = [](gl_context *, GLenum face, GLenum func, GLint ref, GLuint mask) {
    note("StencilFuncSeparate 0x%x 0x%x %d 0x%x", face, func, ref, mask);
  };
  d.StencilOpSeparate = [](gl_context *, GLenum face, GLenum fail, GLenum zfail, GLenum zpass) {
    note("StencilOpSeparate 0x%x 0x%x 0x%x 0x%x", face, fail, zfail, zpass);
  };
  d.StencilMaskSeparate = [](gl_context *, GLenum face, GLuint mask) {
    note("StencilMaskSeparate 0x%x 0x%x", face, mask);
  };
  d.ClearStencil = [](gl_context *, GLint s) { note("ClearStencil %d", s); };
  d.Scissor = [](gl_context *, GLint x, GLint y, GLsizei w, GLsizei h) { note("Scissor %d %d %d %d", x, y, w, h); };
}

// The bytes of the groups a refused call must leave as they were.
std::vector<uint8_t> snapshot(const gl_context *ctx) {
  // Copies raw object bytes, padding included. Two snapshots can be compared because both come
  // from the same context object. A pointer inside a group is compared by address, not by what it
  // points to.
  std::vector<uint8_t> out;
  // The parameter is a reference, so sizeof gives the size of the whole group, arrays included.
  auto add = [&](const auto &part) {
    const auto *p = reinterpret_cast<const uint8_t *>(&part);
    out.insert(out.end(), p, p + sizeof part);
  };
  add(ctx->Color);
  add(ctx->Depth);
  add(ctx->Stencil);
  add(ctx->Scissor);
  // Only this field is taken from the lighting group, because the vertex target of glClampColor is
  // stored there while the other two clamps are in Color.
  add(ctx->Light.ClampVertexColor);
  return out;
}

// Gives each test a current context with a 16x8 window, recording hooks and cleared counters.
// Tests can therefore compare NewState, flushes and hooks with exact values.
class FragmentState : public StateTestContext {
 protected:
  void SetUp() override {
    // The base class goes first, since the steps below already use ctx.
    StateTestContext::SetUp();
    gl_visual_config vis{};
    // The stencil depth of 8 set here is what limits stencil references to 0..255 in the tests
    // below.
    ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
    window_ = core_test::make_window(vis, 16, 8);
    ASSERT_TRUE(_vorn_add_soft_renderbuffers(window_.get(), true, true, true, false, false, false));
    install_recording_hooks(ctx->Driver);
    ASSERT_TRUE(_vorn_set_current_context(ctx, window_.get(), window_.get()));
    // The hooks were installed before the context became current, so anything logged during that
    // step is dropped here.
    hooks.clear();
    // Every optional form on; cases that need one off switch it.
    gl_extension_flags &e = ctx->Extensions;
    e.EXT_blend_minmax = e.EXT_blend_subtract = e.EXT_blend_logic_op = e.EXT_blend_equation_separate = 1;
    e.EXT_blend_color = e.EXT_blend_func_separate = e.EXT_draw_buffers2 = 1;
    e.EXT_stencil_wrap = e.EXT_stencil_two_side = e.EXT_depth_bounds_test = 1;
    // Left off so that GL_SRC_COLOR as a source factor and GL_DST_COLOR as a destination factor
    // are refused, which two of the refusal cases rely on.
    e.NV_blend_square = 0;
    // Setting up the context and window can raise state bits and flushes. Both are cleared last so
    // that a test sees only what its own calls cause.
    ctx->NewState = 0;
    flushes = 0;
  }
  // The order matters: the context is unbound while it and the window both exist, then the base
  // class cleans up, and the window that was bound to the context is released last.
  void TearDown() override {
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    StateTestContext::TearDown();
    ctx = nullptr;
    window_.reset();
  }

  // Reads a value through glGetDoublev and returns its first count entries. The buffer is filled
  // with -12345, so an entry the query did not write shows up as that number instead of passing as
  // 0. A query that raises an error fails the test as well.
  std::vector<double> get(GLenum pname, size_t count) {
    std::vector<double> v(16, -12345.0);
    _vorn_GetDoublev(pname, v.data());
    EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR)) << std::hex << pname;
    v.resize(count);
    return v;
  }

  core_test::framebuffer_ptr window_;
};

TEST_F(FragmentState, InitialValuesReadBack) {
  // The length of want decides how many values are read. A mask with all bits set reads back as
  // -1, because the query treats it as a signed integer.
  struct {
    GLenum pname;
    std::vector<double> want;
  } const rows[] = {
      {GL_COLOR_WRITEMASK, {1, 1, 1, 1}},
      {GL_INDEX_WRITEMASK, {-1}},
      {GL_ALPHA_TEST_FUNC, {GL_ALWAYS}},
      {GL_BLEND_SRC_RGB, {GL_ONE}},
      {GL_BLEND_DST_ALPHA, {GL_ZERO}},
      {GL_BLEND_EQUATION_ALPHA, {GL_FUNC_ADD}},
      {GL_LOGIC_OP_MODE, {GL_COPY}},
      {GL_DITHER, {1}},
      {GL_DEPTH_FUNC, {GL_LESS}},
      {GL_DEPTH_WRITEMASK, {1}},
      {GL_DEPTH_CLEAR_VALUE, {1}},
      {GL_STENCIL_FUNC, {GL_ALWAYS}},
      {GL_STENCIL_BACK_FAIL, {GL_KEEP}},
      {GL_STENCIL_WRITEMASK, {-1}},
      // The first make-current sets the box to the drawable.
      {GL_SCISSOR_BOX, {0, 0, 16, 8}},
  };
  for (const auto &r : rows)
    EXPECT_EQ(get(r.pname, r.want.size()), r.want) << std::hex << r.pname;
  // The clamp modes and the back-face index are read straight from the context.
  EXPECT_EQ(ctx->Color.ClampFragmentColor, static_cast<GLenum>(GL_FIXED_ONLY));
  EXPECT_EQ(ctx->Color.ClampReadColor, static_cast<GLenum>(GL_FIXED_ONLY));
  // Entry 1 is the ordinary back face. The index moves to 2 when the two-sided stencil test is
  // enabled.
  EXPECT_EQ(ctx->Stencil.BackFace, 1);
}

// Every refusal: the code and message, then nothing stored, flushed,
// flagged or told to the driver.
TEST_F(FragmentState, InvalidCallsChangeNothing) {
  // One refused call. group only labels the trace, and flags, when set, switches an extension off
  // first. Rows without it run with the flags from SetUp.
  struct refusal {
    const char *group;
    GLenum code;
    std::string message;
    std::function<void()> call;
    std::function<void(gl_extension_flags &)> flags = nullptr;
  };
  // An enum value that none of the entry points given it below accepts.
  const GLenum bad = 0x1234;
  // Several rows sit just outside a valid range: GL_CLEAR - 1 and GL_SET + 1 for logic ops,
  // GL_NEVER - 1 and GL_ALWAYS + 1 for comparisons, and buffer 8 where 0 to 7 are valid. When
  // several arguments are bad, the message names the one checked first, so four bad blend factors
  // report sfactorRGB. GL_LOGIC_OP is accepted by glBlendEquation but refused by the separate
  // form.
  const refusal cases[] = {
      {"blend", GL_INVALID_ENUM, "glBlendFunc or glBlendFuncSeparate (sfactorRGB)",
       [] { _vorn_BlendFunc(GL_SRC_COLOR, GL_ZERO); }},
      {"blend", GL_INVALID_ENUM, "glBlendFunc or glBlendFuncSeparate (dfactorRGB)",
       [] { _vorn_BlendFunc(GL_ONE, GL_SRC_ALPHA_SATURATE); }},
      {"blend", GL_INVALID_ENUM, "glBlendFunc or glBlendFuncSeparate (sfactorA)",
       [=] { _vorn_BlendFuncSeparateEXT(GL_ONE, GL_ZERO, bad, GL_ZERO); }},
      {"blend", GL_INVALID_ENUM, "glBlendFunc or glBlendFuncSeparate (dfactorA)",
       [] { _vorn_BlendFuncSeparateEXT(GL_ONE, GL_ZERO, GL_ONE, GL_DST_COLOR); }},
      {"blend", GL_INVALID_ENUM, "glBlendFunc or glBlendFuncSeparate (sfactorRGB)",
       [] { _vorn_BlendFuncSeparateEXT(~0u, ~0u, ~0u, ~0u); }},
      {"blend", GL_INVALID_ENUM, "glBlendEquation", [=] { _vorn_BlendEquation(bad); }},
      {"blend", GL_INVALID_ENUM, "glBlendEquation", [] { _vorn_BlendEquation(GL_MIN); },
       [](gl_extension_flags &e) { e.EXT_blend_minmax = 0; }},
      {"blend", GL_INVALID_ENUM, "glBlendEquation", [] { _vorn_BlendEquation(GL_FUNC_SUBTRACT); },
       [](gl_extension_flags &e) { e.EXT_blend_subtract = 0; }},
      {"blend", GL_INVALID_ENUM, "glBlendEquation", [] { _vorn_BlendEquation(GL_LOGIC_OP); },
       [](gl_extension_flags &e) { e.EXT_blend_logic_op = 0; }},
      {"blend", GL_INVALID_OPERATION, "glBlendEquationSeparateEXT not supported by driver",
       [] { _vorn_BlendEquationSeparateEXT(GL_FUNC_ADD, GL_MIN); },
       [](gl_extension_flags &e) { e.EXT_blend_equation_separate = 0; }},
      {"blend", GL_INVALID_ENUM, "glBlendEquationSeparateEXT(modeRGB)",
       [] { _vorn_BlendEquationSeparateEXT(GL_LOGIC_OP, GL_LOGIC_OP); }},
      {"blend", GL_INVALID_ENUM, "glBlendEquationSeparateEXT(modeA)",
       [=] { _vorn_BlendEquationSeparateEXT(GL_FUNC_ADD, bad); }},
      {"masks", GL_INVALID_VALUE, "glColorMaskIndexed(buf=8)", [] { _vorn_ColorMaskIndexed(8, 0, 0, 0, 0); }},
      {"masks", GL_INVALID_VALUE, "glColorMaskIndexed(buf=4294967295)",
       [] { _vorn_ColorMaskIndexed(UINT_MAX, 0, 0, 0, 0); }},
      {"logic op", GL_INVALID_ENUM, "glLogicOp", [] { _vorn_LogicOp(GL_CLEAR - 1); }},
      {"logic op", GL_INVALID_ENUM, "glLogicOp", [] { _vorn_LogicOp(GL_SET + 1); }},
      {"alpha", GL_INVALID_ENUM, "glAlphaFunc(func)", [] { _vorn_AlphaFunc(GL_ALWAYS + 1, 0.5f); }},
      {"alpha", GL_INVALID_ENUM, "glAlphaFunc(func)", [] { _vorn_AlphaFunc(0, 0.5f); }},
      {"clamp", GL_INVALID_ENUM, "glClampColorARB(clamp)", [] { _vorn_ClampColorARB(GL_CLAMP_READ_COLOR, 2); }},
      {"clamp", GL_INVALID_ENUM, "glClampColorARB(target)", [] { _vorn_ClampColorARB(GL_FIXED_ONLY, GL_TRUE); }},
      {"depth", GL_INVALID_ENUM, "glDepth.Func", [] { _vorn_DepthFunc(GL_NEVER - 1); }},
      {"depth", GL_INVALID_VALUE, "glDepthBoundsEXT(zmin > zmax)", [] { _vorn_DepthBoundsEXT(0.8, 0.2); }},
      {"stencil", GL_INVALID_ENUM, "glStencilFunc(func)", [] { _vorn_StencilFunc(GL_ALWAYS + 1, 1, 1); }},
      {"stencil", GL_INVALID_ENUM, "glStencilFuncSeparate(face)",
       [] { _vorn_StencilFuncSeparate(GL_LEFT, GL_LESS, 1, 1); }},
      {"stencil", GL_INVALID_ENUM, "glStencilFuncSeparate(func)",
       [=] { _vorn_StencilFuncSeparate(GL_FRONT, bad, 1, 1); }},
      {"stencil", GL_INVALID_ENUM, "glStencilFuncSeparateATI(frontfunc)",
       [=] { _vorn_StencilFuncSeparateATI(bad, GL_LESS, 1, 1); }},
      {"stencil", GL_INVALID_ENUM, "glStencilFuncSeparateATI(backfunc)",
       [] { _vorn_StencilFuncSeparateATI(GL_LESS, 0, 1, 1); }},
      {"stencil", GL_INVALID_ENUM, "glStencilOp(sfail)", [] { _vorn_StencilOp(GL_INCR_WRAP, GL_KEEP, GL_KEEP); },
       [](gl_extension_flags &e) { e.EXT_stencil_wrap = 0; }},
      {"stencil", GL_INVALID_ENUM, "glStencilOp(zfail)", [=] { _vorn_StencilOp(GL_KEEP, bad, GL_KEEP); }},
      {"stencil", GL_INVALID_ENUM, "glStencilOp(zpass)", [] { _vorn_StencilOp(GL_KEEP, GL_KEEP, 1); }},
      {"stencil", GL_INVALID_ENUM, "glStencilOpSeparate(zfail)",
       [] { _vorn_StencilOpSeparate(GL_FRONT, GL_KEEP, GL_INCR_WRAP, GL_KEEP); },
       [](gl_extension_flags &e) { e.EXT_stencil_wrap = 0; }},
      // The operations are checked before the face.
      {"stencil", GL_INVALID_ENUM, "glStencilOpSeparate(sfail)",
       [=] { _vorn_StencilOpSeparate(GL_LEFT, bad, GL_KEEP, GL_KEEP); }},
      {"stencil", GL_INVALID_ENUM, "glStencilOpSeparate(face)",
       [] { _vorn_StencilOpSeparate(GL_LEFT, GL_KEEP, GL_KEEP, GL_KEEP); }},
      {"stencil", GL_INVALID_ENUM, "glStencilaMaskSeparate(face)", [] { _vorn_StencilMaskSeparate(0, 1); }},
      {"stencil", GL_INVALID_OPERATION, "glActiveStencilFaceEXT", [] { _vorn_ActiveStencilFaceEXT(GL_BACK); },
       [](gl_extension_flags &e) { e.EXT_stencil_two_side = 0; }},
      {"stencil", GL_INVALID_ENUM, "glActiveStencilFaceEXT(face)",
       [] { _vorn_ActiveStencilFaceEXT(GL_FRONT_AND_BACK); }},
      {"scissor", GL_INVALID_VALUE, "glScissor", [] { _vorn_Scissor(0, 0, -1, 5); }},
      {"scissor", GL_INVALID_VALUE, "glScissor", [] { _vorn_Scissor(INT_MAX, INT_MAX, INT_MAX, INT_MIN); }},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(std::string(c.group) + ": " + c.message);
    // Saved so that an extension switched off for one row is back on for the next.
    const gl_extension_flags saved_flags = ctx->Extensions;
    if (c.flags)
      c.flags(ctx->Extensions);
    // Taken anew for each row, so a change is reported against the call that made it.
    const std::vector<uint8_t> before = snapshot(ctx);
    // Clearing these just before the call makes any bit, flush or hook seen afterwards belong to
    // this row.
    ctx->NewState = 0;
    flushes = 0;
    hooks.clear();
    expect_error(c.code, c.message, c.call);
    EXPECT_EQ(snapshot(ctx), before);
    EXPECT_EQ(ctx->NewState, 0u);
    EXPECT_EQ(flushes, 0);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(hooks.empty()) << hooks.front();
    ctx->Extensions = saved_flags;
  }
}

TEST_F(FragmentState, EveryEntryPointRefusesInsideBeginEnd) {
  // Each call has valid arguments that differ from the starting state. The open primitive is then
  // the only reason to refuse it, and a call that got through would show in the snapshot.
  const std::function<void()> calls[] = {
      [] { _vorn_ColorMask(0, 0, 0, 0); },
      [] { _vorn_ColorMaskIndexed(1, 0, 0, 0, 0); },
      [] { _vorn_IndexMask(3); },
      [] { _vorn_LogicOp(GL_XOR); },
      [] { _vorn_AlphaFunc(GL_LESS, 0.5f); },
      [] { _vorn_BlendEquation(GL_MIN); },
      [] { _vorn_BlendEquationSeparateEXT(GL_MIN, GL_MAX); },
      [] { _vorn_BlendFunc(GL_ONE, GL_ONE); },
      [] { _vorn_BlendFuncSeparateEXT(GL_ONE, GL_ONE, GL_ONE, GL_ONE); },
      [] { _vorn_BlendColor(1, 1, 1, 1); },
      [] { _vorn_ClampColorARB(GL_CLAMP_FRAGMENT_COLOR, GL_TRUE); },
      [] { _vorn_DepthFunc(GL_EQUAL); },
      [] { _vorn_DepthMask(0); },
      [] { _vorn_ClearDepth(0.5); },
      [] { _vorn_ClearDepthf(0.5f); },
      [] { _vorn_DepthBoundsEXT(0.1, 0.2); },
      [] { _vorn_StencilFunc(GL_LESS, 1, 1); },
      [] { _vorn_StencilFuncSeparate(GL_FRONT, GL_LESS, 1, 1); },
      [] { _vorn_StencilFuncSeparateATI(GL_LESS, GL_LESS, 1, 1); },
      [] { _vorn_StencilOp(GL_ZERO, GL_ZERO, GL_ZERO); },
      [] { _vorn_StencilOpSeparate(GL_BACK, GL_ZERO, GL_ZERO, GL_ZERO); },
      [] { _vorn_StencilMask(1); },
      [] { _vorn_StencilMaskSeparate(GL_FRONT, 1); },
      [] { _vorn_ActiveStencilFaceEXT(GL_BACK); },
      [] { _vorn_ClearStencil(1); },
      [] { _vorn_Scissor(1, 1, 1, 1); },
  };
  // One snapshot covers the whole list, so a mismatch at the end says that some call stored a
  // value but not which one.
  const std::vector<uint8_t> before = snapshot(ctx);
  begin_primitive();
  for (const auto &call : calls)
    expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", call);
  end_primitive();
  EXPECT_EQ(snapshot(ctx), before);
  // NewState was last cleared in SetUp, so this also requires that opening and closing the
  // primitive raise no bit.
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_TRUE(hooks.empty());
}

// A valid call: its new-state bit, the hooks it calls, the value glGet
// reads back; then the same call again.
TEST_F(FragmentState, ValidCallsStoreFlagAndTellTheDriver) {
  // What a second, identical call may do. no_op means no state bit and no hook, hook_again means
  // the hook runs without a state bit, and flag_again means both happen again.
  enum repeat { no_op, hook_again, flag_again };
  // One accepted call with everything it should cause. The member hooks holds the expected log,
  // while the plain name hooks in the loop below is the recorded one.
  struct change {
    const char *what;
    std::function<void()> call;
    GLbitfield bit;
    std::vector<std::string> hooks;
    GLenum pname;
    std::vector<double> value;
    repeat again = no_op;
  };
  // Rows run in order on the same context, and each starts from the state the earlier ones left. A
  // row must therefore change something, or its first call would raise no bit; keep this in mind
  // when adding or moving rows. Faces appear in the log as 0x404 for front, 0x405 for back and
  // 0x408 for both. In the colour mask row the hook gets the caller's 7, while the stored value
  // reads back as 1.
  const change cases[] = {
      {"colour mask",
       [] { _vorn_ColorMask(1, 0, 7, 0); },
       _NEW_COLOR,
       {"ColorMask 1 0 7 0"},
       GL_COLOR_WRITEMASK,
       {1, 0, 1, 0},
       hook_again},
      {"index mask", [] { _vorn_IndexMask(0x0f); }, _NEW_COLOR, {}, GL_INDEX_WRITEMASK, {15}},
      {"logic op", [] { _vorn_LogicOp(GL_XOR); }, _NEW_COLOR, {"LogicOp 0x1506"}, GL_LOGIC_OP_MODE, {GL_XOR}},
      {"alpha ref clamped",
       [] { _vorn_AlphaFunc(GL_LESS, 2.0f); },
       _NEW_COLOR,
       {"AlphaFunc 0x201 1"},
       GL_ALPHA_TEST_REF,
       {1.0}},
      {"blend equation",
       [] { _vorn_BlendEquation(GL_FUNC_SUBTRACT); },
       _NEW_COLOR,
       {"BlendEquationSeparate 0x800a 0x800a"},
       GL_BLEND_EQUATION_ALPHA,
       {GL_FUNC_SUBTRACT}},
      {"blend logic op",
       [] { _vorn_BlendEquation(GL_LOGIC_OP); },
       _NEW_COLOR,
       {"BlendEquationSeparate 0xbf1 0xbf1"},
       GL_BLEND_EQUATION,
       {GL_LOGIC_OP}},
      {"blend equations",
       [] { _vorn_BlendEquationSeparateEXT(GL_MIN, GL_MAX); },
       _NEW_COLOR,
       {"BlendEquationSeparate 0x8007 0x8008"},
       GL_BLEND_EQUATION_ALPHA,
       {GL_MAX}},
      {"blend func",
       [] { _vorn_BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); },
       _NEW_COLOR,
       {"BlendFuncSeparate 0x302 0x303 0x302 0x303"},
       GL_BLEND_DST_ALPHA,
       {GL_ONE_MINUS_SRC_ALPHA}},
      {"blend func separate",
       [] { _vorn_BlendFuncSeparateEXT(GL_CONSTANT_ALPHA, GL_SRC_COLOR, GL_ZERO, GL_ONE); },
       _NEW_COLOR,
       {"BlendFuncSeparate 0x8003 0x300 0x0 0x1"},
       GL_BLEND_SRC_RGB,
       {GL_CONSTANT_ALPHA}},
      {"blend colour clamped",
       [] { _vorn_BlendColor(2.0f, -1.0f, 0.5f, 0.25f); },
       _NEW_COLOR,
       {"BlendColor 1 0 0.5 0.25"},
       GL_BLEND_COLOR,
       {1, 0, 0.5, 0.25}},
      {"depth func", [] { _vorn_DepthFunc(GL_GEQUAL); }, _NEW_DEPTH, {"DepthFunc 0x206"}, GL_DEPTH_FUNC, {GL_GEQUAL}},
      {"depth mask", [] { _vorn_DepthMask(0); }, _NEW_DEPTH, {"DepthMask 0"}, GL_DEPTH_WRITEMASK, {0}},
      {"clear depth clamped", [] { _vorn_ClearDepth(-4.0); }, _NEW_DEPTH, {"ClearDepth 0"}, GL_DEPTH_CLEAR_VALUE, {0}},
      {"clear depth float",
       [] { _vorn_ClearDepthf(0.25f); },
       _NEW_DEPTH,
       {"ClearDepth 0.25"},
       GL_DEPTH_CLEAR_VALUE,
       {0.25}},
      {"depth bounds clamped", [] { _vorn_DepthBoundsEXT(-1.0, 2.0); }, _NEW_DEPTH, {}, GL_DEPTH_BOUNDS_EXT, {0, 1}},
      // Eight stencil bits: the reference stays in 0..255.
      {"stencil func",
       [] { _vorn_StencilFunc(GL_LESS, 300, 0xf0); },
       _NEW_STENCIL,
       {"StencilFuncSeparate 0x408 0x201 255 0xf0"},
       GL_STENCIL_BACK_REF,
       {255}},
      {"stencil func negative ref",
       [] { _vorn_StencilFunc(GL_LESS, -5, 0xf0); },
       _NEW_STENCIL,
       {"StencilFuncSeparate 0x408 0x201 0 0xf0"},
       GL_STENCIL_REF,
       {0}},
      {"stencil func back",
       [] { _vorn_StencilFuncSeparate(GL_BACK, GL_EQUAL, INT_MAX, 0xff); },
       _NEW_STENCIL,
       {"StencilFuncSeparate 0x405 0x202 255 0xff"},
       GL_STENCIL_BACK_FUNC,
       {GL_EQUAL},
       flag_again},
      {"stencil func ATI",
       [] { _vorn_StencilFuncSeparateATI(GL_LESS, GL_GREATER, 3, 0x0f); },
       _NEW_STENCIL,
       {"StencilFuncSeparate 0x404 0x201 3 0xf", "StencilFuncSeparate 0x405 0x204 3 0xf"},
       GL_STENCIL_BACK_FUNC,
       {GL_GREATER}},
      {"stencil op",
       [] { _vorn_StencilOp(GL_ZERO, GL_REPLACE, GL_INVERT); },
       _NEW_STENCIL,
       {"StencilOpSeparate 0x408 0x0 0x1e01 0x150a"},
       GL_STENCIL_BACK_PASS_DEPTH_PASS,
       {GL_INVERT}},
      {"stencil op front",
       [] { _vorn_StencilOpSeparate(GL_FRONT, GL_INCR_WRAP, GL_DECR_WRAP, GL_DECR); },
       _NEW_STENCIL,
       {"StencilOpSeparate 0x404 0x8507 0x8508 0x1e03"},
       GL_STENCIL_PASS_DEPTH_FAIL,
       {GL_DECR_WRAP}},
      {"stencil mask",
       [] { _vorn_StencilMask(0x0f); },
       _NEW_STENCIL,
       {"StencilMaskSeparate 0x408 0xf"},
       GL_STENCIL_BACK_WRITEMASK,
       {15}},
      {"stencil mask back",
       [] { _vorn_StencilMaskSeparate(GL_BACK, 3); },
       _NEW_STENCIL,
       {"StencilMaskSeparate 0x405 0x3"},
       GL_STENCIL_BACK_WRITEMASK,
       {3},
       flag_again},
      {"clear stencil",
       [] { _vorn_ClearStencil(0x42); },
       _NEW_STENCIL,
       {"ClearStencil 66"},
       GL_STENCIL_CLEAR_VALUE,
       {0x42}},
      {"scissor",
       [] { _vorn_Scissor(-4, -2, 10, 20); },
       _NEW_SCISSOR,
       {"Scissor -4 -2 10 20"},
       GL_SCISSOR_BOX,
       {-4, -2, 10, 20}},
      {"scissor extremes",
       [] { _vorn_Scissor(INT_MAX, INT_MIN, INT_MAX, 0); },
       _NEW_SCISSOR,
       {"Scissor 2147483647 -2147483648 2147483647 0"},
       GL_SCISSOR_BOX,
       {INT_MAX, INT_MIN, INT_MAX, 0}},
  };
  for (const change &c : cases) {
    SCOPED_TRACE(c.what);
    ctx->Extensions.NV_blend_square = 1;
    // Clears what the previous row left behind, so the exact comparisons below describe this call
    // alone.
    ctx->NewState = 0;
    flushes = 0;
    hooks.clear();
    expect_error(GL_NO_ERROR, "", c.call);
    // Equality, not a bit test: a call that raised a second, unrelated state bit fails too.
    EXPECT_EQ(ctx->NewState, c.bit);
    // One call flushes once, even when it sets both faces and reports them in two hook calls, as
    // the ATI stencil form does.
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(hooks, c.hooks);
    // Reads the value back through the public query, so clamping is checked in the stored state as
    // well as in the hook arguments.
    EXPECT_EQ(get(c.pname, c.value.size()), c.value);

    // Second round: the same call again with the value already stored, judged by the row's repeat
    // setting.
    ctx->NewState = 0;
    flushes = 0;
    hooks.clear();
    c.call();
    EXPECT_EQ(ctx->NewState, c.again == flag_again ? c.bit : 0u);
    // Whenever a repeat does reach the driver, it must pass the same arguments as the first time.
    EXPECT_EQ(hooks, c.again == no_op ? std::vector<std::string>{} : c.hooks);
  }
  // Derived state follows the scissor box without overflowing its far edges.
  _vorn_validate_derived_state(ctx);
  // The last row leaves both x and width at INT_MAX. Their sum, 4294967294, does not fit a signed
  // 32-bit integer, which makes this box the hard case for computing the right edge.
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FragmentState, IndexedColorMaskAndClamping) {
  // Changes the mask of buffer 3 alone; the query for buffer 2 further down shows that its
  // neighbour keeps all channels on.
  expect_error(GL_NO_ERROR, "", [] { _vorn_ColorMaskIndexed(3, 0, 1, 0, 1); });
  EXPECT_EQ(hooks, std::vector<std::string>{"ColorMaskIndexed 3 0 1 0 1"});
  EXPECT_EQ(ctx->NewState, static_cast<GLbitfield>(_NEW_COLOR));
  GLint mask[4] = {};
  _vorn_GetIntegerIndexedv(GL_COLOR_WRITEMASK, 3, mask);
  EXPECT_EQ(std::vector<GLint>(mask, mask + 4), (std::vector<GLint>{0, 1, 0, 1}));
  _vorn_GetIntegerIndexedv(GL_COLOR_WRITEMASK, 2, mask);
  EXPECT_EQ(std::vector<GLint>(mask, mask + 4), (std::vector<GLint>{1, 1, 1, 1}));
  // Emptied so that the repeated call is judged on its own.
  hooks.clear();
  _vorn_ColorMaskIndexed(3, 0, 1, 0, 1);  // unchanged: no hook, unlike glColorMask
  EXPECT_TRUE(hooks.empty());

  // glClampColor stores at once: no flush, no new state, no hook.
  ctx->NewState = 0;
  flushes = 0;
  // field points into the live context, so the loop can read the stored mode directly after each
  // call. For the fragment and read targets the initial mode is GL_FIXED_ONLY, so GL_TRUE and
  // GL_FALSE are real changes.
  const struct {
    GLenum target, clamp;
    const GLenum *field;
  } clamps[] = {
      {GL_CLAMP_VERTEX_COLOR, GL_FALSE, &ctx->Light.ClampVertexColor},
      {GL_CLAMP_FRAGMENT_COLOR, GL_TRUE, &ctx->Color.ClampFragmentColor},
      {GL_CLAMP_READ_COLOR, GL_FALSE, &ctx->Color.ClampReadColor},
  };
  for (const auto &c : clamps) {
    expect_error(GL_NO_ERROR, "", [&] { _vorn_ClampColorARB(c.target, c.clamp); });
    EXPECT_EQ(*c.field, c.clamp);
  }
  // Checked once after the loop, so it covers all three targets together.
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(flushes, 0);
}

// With the two-sided back face active, the single-face setters touch entry 2
// only, and tell the driver of GL_BACK only while the two-sided test is on.
TEST_F(FragmentState, TwoSidedStencilFaces) {
  // Each stencil array has three entries: 0 for front, 1 for the ordinary back face and 2 for the
  // back face of the two-sided extension. Choosing GL_BACK here directs the single-face setters to
  // entry 2.
  _vorn_ActiveStencilFaceEXT(GL_BACK);
  EXPECT_EQ(get(GL_ACTIVE_STENCIL_FACE_EXT, 1), std::vector<double>{GL_BACK});
  _vorn_StencilMask(0x3c);
  EXPECT_EQ(ctx->Stencil.WriteMask[2], 0x3cu);
  EXPECT_EQ(ctx->Stencil.WriteMask[0], ~0u);
  EXPECT_EQ(ctx->Stencil.WriteMask[1], ~0u);
  // The two-sided test is still off, so entry 2 is not in use and the driver hears nothing about
  // the new mask.
  EXPECT_TRUE(hooks.empty());
  // The query follows the active face too: it returns entry 2, although entry 0 still has all bits
  // set.
  EXPECT_EQ(get(GL_STENCIL_WRITEMASK, 1), std::vector<double>{0x3c});

  // Enabling the test makes entry 2 the back face in use, so from here on a change to it is passed
  // to the driver.
  _vorn_Enable(GL_STENCIL_TEST_TWO_SIDE_EXT);
  EXPECT_EQ(ctx->Stencil.BackFace, 2);
  _vorn_StencilFunc(GL_NOTEQUAL, 9, 0x7);
  EXPECT_EQ(hooks, std::vector<std::string>{"StencilFuncSeparate 0x405 0x205 9 0x7"});
  // The front entry keeps its initial function, which shows that the call above reached the back
  // face only.
  EXPECT_EQ(ctx->Stencil.Function[0], static_cast<GLenum>(GL_ALWAYS));

  hooks.clear();
  // With the front face active, a setter writes entries 0 and 1 and leaves entry 2 alone. As the
  // two-sided test is on, the driver is told GL_FRONT; with the test off, the same kind of call is
  // reported as GL_FRONT_AND_BACK.
  _vorn_ActiveStencilFaceEXT(GL_FRONT);
  _vorn_StencilOp(GL_INCR, GL_KEEP, GL_KEEP);
  EXPECT_EQ(hooks, std::vector<std::string>{"StencilOpSeparate 0x404 0x1e02 0x1e00 0x1e00"});
  EXPECT_EQ(ctx->Stencil.FailFunc[1], static_cast<GLenum>(GL_INCR));
  EXPECT_EQ(ctx->Stencil.FailFunc[2], static_cast<GLenum>(GL_KEEP));
}

TEST_F(FragmentState, StencilInEffectFollowsTheFramebuffer) {
  _vorn_Enable(GL_STENCIL_TEST);
  // The InEffect fields are derived, so each change below is followed by a validation before they
  // are read.
  _vorn_validate_derived_state(ctx);
  EXPECT_TRUE(ctx->Stencil.EnabledInEffect);
  // Both faces still have identical settings, so enabling the stencil test alone does not count as
  // two-sided.
  EXPECT_FALSE(ctx->Stencil.TwoSideInEffect);
  // Makes entry 1 differ from entry 0 in one operation, which is enough for the two-sided state to
  // take effect.
  _vorn_StencilOpSeparate(GL_BACK, GL_ZERO, GL_KEEP, GL_KEEP);
  _vorn_validate_derived_state(ctx);
  EXPECT_TRUE(ctx->Stencil.TwoSideInEffect);
  // The two-sided back face is compared once that test is enabled.
  _vorn_Enable(GL_STENCIL_TEST_TWO_SIDE_EXT);
  _vorn_validate_derived_state(ctx);
  // The back face is now entry 2, which was never changed and still equals the front, so the
  // difference in entry 1 no longer counts.
  EXPECT_FALSE(ctx->Stencil.TwoSideInEffect);

  // A framebuffer without stencil bits: no test, and every reference is 0.
  gl_framebuffer_record *user = _vorn_new_framebuffer(ctx, 5);
  // The only attachment is a colour buffer, which leaves this framebuffer with zero stencil bits.
  gl_renderbuffer_record *rb = _vorn_default_new_renderbuffer(ctx, 20);
  ASSERT_TRUE(rb->AllocStorage(ctx, rb, GL_RGBA8, 4, 4));
  _vorn_add_renderbuffer(user, BUFFER_COLOR0, rb);
  _vorn_reference_framebuffer(&ctx->DrawBuffer, user);
  // The draw buffer pointer was replaced directly rather than through a bind call, so the state
  // bit that tells validation about it is raised by hand.
  ctx->NewState |= _NEW_BUFFERS;
  _vorn_validate_derived_state(ctx);
  // GL_STENCIL_TEST is still enabled at this point; only the missing stencil buffer turns the
  // effective flag off.
  EXPECT_FALSE(ctx->Stencil.EnabledInEffect);
  _vorn_StencilFunc(GL_LESS, 77, 1);
  // With zero stencil bits the largest reference is (1 << 0) - 1 = 0, so 77 is clamped to 0.
  EXPECT_EQ(get(GL_STENCIL_REF, 1), std::vector<double>{0});
  // Puts the window back as draw buffer before the test gives up its own reference to the user
  // framebuffer, so TearDown starts from the usual bindings.
  _vorn_reference_framebuffer(&ctx->DrawBuffer, window_.get());
  _vorn_reference_framebuffer(&user, nullptr);
}

}  // namespace
