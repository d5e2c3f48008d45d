// glPushAttrib, glPopAttrib, glPushClientAttrib and glPopClientAttrib.
#include <gtest/gtest.h>

#include <vector>

#include "main/attrib.h"
#include "main/blend.h"
#include "main/clip.h"
#include "main/dispatch.h"
#include "main/bufferobj.h"
#include "main/buffers.h"
#include "main/dlist.h"
#include "main/depth.h"
#include "main/enable.h"
#include "main/fog.h"
#include "main/get.h"
#include "main/lines.h"
#include "main/matrix.h"
#include "main/pixel.h"
#include "main/pixelstore.h"
#include "main/points.h"
#include "main/scissor.h"
#include "main/stencil.h"
#include "main/texgen.h"
#include "main/texobj.h"
#include "main/texstate.h"
#include "main/varray.h"
#include "main/viewport.h"
#include "core_fixture.h"
#include "state_test_context.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// One notification as the fixture's Driver.Enable hook received it. Keeping order and state lets a
// test see which capabilities a pop really switched, not just their final values.
struct enable_call {
  GLenum cap;
  GLboolean state;
};

class AttribTest : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    // The group table changes the active texture unit and the blend colour, the state that these
    // two extensions bring in.
    ctx->Extensions.ARB_multitexture = 1;
    ctx->Extensions.EXT_blend_color = 1;
    window_ = core_test::make_window(ctx->Visual, 64, 64);
    ASSERT_TRUE(_vorn_set_current_context(ctx, window_.get(), window_.get()));
    // The list is static and outlives a test, so entries of an earlier test would still be in it
    // here.
    calls.clear();
    ctx->Driver.Enable = [](gl_context *, GLenum cap, GLboolean state) { calls.push_back({cap, state}); };
  }
  // The context was made current on this window, so the base teardown runs first, while the window
  // still exists.
  void TearDown() override {
    StateTestContext::TearDown();
    window_.reset();
  }
  // Reads one element of a glGet result, for example element 2 of GL_SCISSOR_BOX for the width.
  // component must be below 16. Enums and integers come back as floats, which are exact up to
  // 2^24, so a value such as GL_TEXTURE1 (33985) can be compared with EXPECT_EQ.
  float get_float(GLenum pname, unsigned component) {
    GLfloat v[16] = {};
    _vorn_GetFloatv(pname, v);
    return v[component];
  }
  // Returns the first value. The array gives room to a pname that answers with several, up to a
  // 4x4 matrix.
  GLint get_int(GLenum pname) {
    GLint v[16] = {};
    _vorn_GetIntegerv(pname, v);
    return v[0];
  }
  // Static because the Driver.Enable lambda has no captures and can reach nothing that belongs to
  // a fixture object.
  static inline std::vector<enable_call> calls;

 private:
  core_test::framebuffer_ptr window_;
};

// One group: a value read back through glGet, set to `before`, pushed,
// changed to `after`, popped. Groups whose setters this tree lacks are set
// in the context directly; the pop must still bring them back.
struct group_case {
  const char *name;
  // The mask handed to glPushAttrib, so just this group is saved in the round.
  GLbitfield bit;
  GLenum pname;
  unsigned component;
  // The two must differ, or the check after the pop would prove nothing. Both must also be exact
  // as floats, since they are compared without a tolerance.
  float before, after;
  // Takes the context as a parameter because a plain function pointer cannot capture it. Setters
  // that go through an entry point ignore it and act on the current context.
  void (*set)(gl_context *ctx, float value);
};

// Rows that share a bit push the same group but watch another of its values: GL_VIEWPORT_BIT is
// seen through the box and through the depth range. The row that moves the active unit stands
// last, so the texture rows above it still work on the initial unit.
const group_case group_cases[] = {
    {"accum", GL_ACCUM_BUFFER_BIT, GL_ACCUM_CLEAR_VALUE, 1, 0.25f, 0.75f,
     [](gl_context *, float v) { _vorn_ClearAccum(0, v, 0, 0); }},
    {"colour", GL_COLOR_BUFFER_BIT, GL_ALPHA_TEST_REF, 0, 0.5f, 0.25f,
     [](gl_context *, float v) { _vorn_AlphaFunc(GL_LESS, v); }},
    {"blend colour", GL_COLOR_BUFFER_BIT, GL_BLEND_COLOR, 2, 0.5f, 1.0f,
     [](gl_context *, float v) { _vorn_BlendColor(0, 0, v, 0); }},
    {"current", GL_CURRENT_BIT, GL_CURRENT_COLOR, 0, 0.5f, 0.25f,
     [](gl_context *c, float v) { c->Current.Attrib[VERT_ATTRIB_COLOR0][0] = v; }},
    {"depth", GL_DEPTH_BUFFER_BIT, GL_DEPTH_FUNC, 0, float(GL_GREATER), float(GL_EQUAL),
     [](gl_context *, float v) { _vorn_DepthFunc(GLenum(v)); }},
    {"depth clear", GL_DEPTH_BUFFER_BIT, GL_DEPTH_CLEAR_VALUE, 0, 0.5f, 0.25f,
     [](gl_context *, float v) { _vorn_ClearDepth(v); }},
    {"enable", GL_ENABLE_BIT, GL_FOG, 0, 1, 0, [](gl_context *c, float v) { _vorn_apply_enable(c, GL_FOG, v != 0); }},
    {"eval", GL_EVAL_BIT, GL_MAP1_GRID_SEGMENTS, 0, 7, 3, [](gl_context *c, float v) { c->Eval.MapGrid1un = int(v); }},
    {"fog", GL_FOG_BIT, GL_FOG_DENSITY, 0, 0.5f, 2.0f, [](gl_context *, float v) { _vorn_Fogf(GL_FOG_DENSITY, v); }},
    {"hint", GL_HINT_BIT, GL_FOG_HINT, 0, float(GL_NICEST), float(GL_FASTEST),
     [](gl_context *c, float v) { c->Hint.Fog = GLenum(v); }},
    {"lighting", GL_LIGHTING_BIT, GL_SHADE_MODEL, 0, float(GL_FLAT), float(GL_SMOOTH),
     [](gl_context *c, float v) { c->Light.ShadeModel = GLenum(v); }},
    {"line", GL_LINE_BIT, GL_LINE_WIDTH, 0, 3, 5, [](gl_context *, float v) { _vorn_LineWidth(v); }},
    {"list", GL_LIST_BIT, GL_LIST_BASE, 0, 40, 9, [](gl_context *, float v) { _vorn_ListBase(GLuint(v)); }},
    {"pixel", GL_PIXEL_MODE_BIT, GL_RED_SCALE, 0, 2, 0.5f,
     [](gl_context *, float v) { _vorn_PixelTransferf(GL_RED_SCALE, v); }},
    {"point", GL_POINT_BIT, GL_POINT_SIZE, 0, 4, 2, [](gl_context *, float v) { _vorn_PointSize(v); }},
    {"polygon", GL_POLYGON_BIT, GL_FRONT_FACE, 0, float(GL_CW), float(GL_CCW),
     [](gl_context *c, float v) { c->Polygon.FrontFace = GLenum(v); }},
    {"scissor", GL_SCISSOR_BIT, GL_SCISSOR_BOX, 2, 30, 10,
     [](gl_context *, float v) { _vorn_Scissor(1, 2, GLsizei(v), 4); }},
    {"stencil", GL_STENCIL_BUFFER_BIT, GL_STENCIL_CLEAR_VALUE, 0, 3, 7,
     [](gl_context *, float v) { _vorn_ClearStencil(GLint(v)); }},
    {"stencil func", GL_STENCIL_BUFFER_BIT, GL_STENCIL_REF, 0, 5, 1,
     [](gl_context *, float v) { _vorn_StencilFuncSeparate(GL_FRONT, GL_LESS, GLint(v), 0xFF); }},
    {"transform", GL_TRANSFORM_BIT, GL_MATRIX_MODE, 0, float(GL_PROJECTION), float(GL_TEXTURE),
     [](gl_context *, float v) { _vorn_MatrixMode(GLenum(v)); }},
    {"viewport", GL_VIEWPORT_BIT, GL_VIEWPORT, 2, 64, 32,
     [](gl_context *, float v) { _vorn_Viewport(0, 0, GLsizei(v), 16); }},
    {"depth range", GL_VIEWPORT_BIT, GL_DEPTH_RANGE, 1, 0.5f, 0.75f,
     [](gl_context *, float v) { _vorn_DepthRange(0, v); }},
    {"multisample", GL_MULTISAMPLE_BIT, GL_SAMPLE_COVERAGE_VALUE, 0, 0.5f, 0.25f,
     [](gl_context *c, float v) { c->Multisample.SampleCoverageValue = v; }},
    {"texture enable", GL_TEXTURE_BIT, GL_TEXTURE_2D, 0, 1, 0,
     [](gl_context *c, float v) { _vorn_apply_enable(c, GL_TEXTURE_2D, v != 0); }},
    {"texture binding", GL_TEXTURE_BIT, GL_TEXTURE_BINDING_2D, 0, 3, 8,
     [](gl_context *, float v) { _vorn_BindTexture(GL_TEXTURE_2D, GLuint(v)); }},
    {"texture", GL_TEXTURE_BIT, GL_ACTIVE_TEXTURE, 0, float(GL_TEXTURE1), float(GL_TEXTURE2),
     [](gl_context *, float v) { _vorn_ActiveTexture(GLenum(v)); }},
};

// Every row runs on the same context and leaves its `before` value behind. For the line row the
// width goes to 3, is pushed, goes to 5, and must read 3 after the pop.
TEST_F(AttribTest, EachGroupComesBackAfterPop) {
  for (const group_case &c : group_cases) {
    SCOPED_TRACE(c.name);
    c.set(ctx, c.before);
    // Shows that the setter and the pname reach the same state. Without this read and the one
    // after the change, a setter that did nothing could go unnoticed.
    ASSERT_EQ(get_float(c.pname, c.component), c.before);
    expect_error(GL_NO_ERROR, "glPushAttrib", [&] { _vorn_PushAttrib(c.bit); });
    c.set(ctx, c.after);
    ASSERT_EQ(get_float(c.pname, c.component), c.after);
    expect_error(GL_NO_ERROR, "glPopAttrib", [&] { _vorn_PopAttrib(); });
    EXPECT_EQ(get_float(c.pname, c.component), c.before);
    // The level must be gone as well. The table has more rows than the stack has levels (16), so
    // leftovers would end in an overflow.
    EXPECT_EQ(get_int(GL_ATTRIB_STACK_DEPTH), 0);
  }
}

// A group that was not pushed keeps its new value.
TEST_F(AttribTest, OnlyPushedGroupsAreRestored) {
  // Width 2 is what a pop that restored too much would bring back. The level holds the point group
  // alone, so 6 has to survive.
  _vorn_LineWidth(2);
  _vorn_PushAttrib(GL_POINT_BIT);
  _vorn_LineWidth(6);
  _vorn_PopAttrib();
  EXPECT_EQ(get_float(GL_LINE_WIDTH, 0), 6);
}

// Describes one attribute stack, so that the same limits test can run over the server and the
// client stack. The two names are the texts expected with the errors.
struct stack_case {
  const char *name;
  void (*push)(GLbitfield);
  void (*pop)();
  GLenum depth_pname;
  const char *push_name;
  const char *pop_name;
};
const stack_case stack_cases[] = {
    {"server", _vorn_PushAttrib, _vorn_PopAttrib, GL_ATTRIB_STACK_DEPTH, "glPushAttrib", "glPopAttrib"},
    {"client", _vorn_PushClientAttrib, _vorn_PopClientAttrib, GL_CLIENT_ATTRIB_STACK_DEPTH, "glPushClientAttrib",
     "glPopClientAttrib"},
};

// Fills a stack to its limit, overflows it, empties it and underflows it. A refused call must
// leave the depth as it was, which is why the depth is read again after each error.
TEST_F(AttribTest, DepthLimitsAndTheirErrors) {
  for (const stack_case &s : stack_cases) {
    SCOPED_TRACE(s.name);
    // The mask also sets bits that stand for no group, above all for the client stack, and these
    // must raise no error.
    for (int i = 0; i < 16; i++)
      expect_error(GL_NO_ERROR, s.push_name, [&] { s.push(0xFFFFFFFFu); });
    EXPECT_EQ(get_int(s.depth_pname), 16);
    // This is the 17th push.
    expect_error(GL_STACK_OVERFLOW, s.push_name, [&] { s.push(0xFFFFFFFFu); });
    EXPECT_EQ(get_int(s.depth_pname), 16);
    for (int i = 0; i < 16; i++)
      expect_error(GL_NO_ERROR, s.pop_name, [&] { s.pop(); });
    // The pushes and pops above may have flushed too, so the count starts again right before the
    // pop that fails.
    flushes = 0;
    expect_error(GL_STACK_UNDERFLOW, s.pop_name, [&] { s.pop(); });
    EXPECT_EQ(flushes, 1) << "stored vertices are flushed before the check";
    EXPECT_EQ(get_int(s.depth_pname), 0);
    // A mask with no known bit still pushes a level.
    s.push(0);
    // The empty level has to count, or the pop that pairs with it would underflow.
    EXPECT_EQ(get_int(s.depth_pname), 1);
    s.pop();
    // The stack is empty here, yet the pop must report GL_INVALID_OPERATION and not an underflow:
    // the glBegin check comes before the depth check.
    begin_primitive();
    expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [&] { s.push(GL_ALL_ATTRIB_BITS); });
    expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [&] { s.pop(); });
    end_primitive();
    EXPECT_EQ(get_int(s.depth_pname), 0);
  }
}

// Levels left on both stacks are released with the context (the leak
// checker sees the buffer and texture references).
TEST_F(AttribTest, LevelsLeftAtDestructionAreReleased) {
  // There is no pop and no expectation on purpose. The client level still refers to the unpack
  // buffer and the server level to texture 4 when the fixture tears the context down.
  GLuint buffer;
  _vorn_GenBuffersARB(1, &buffer);
  _vorn_BindBufferARB(GL_PIXEL_UNPACK_BUFFER, buffer);
  _vorn_BindTexture(GL_TEXTURE_2D, 4);
  _vorn_PushAttrib(GL_ALL_ATTRIB_BITS);
  _vorn_PushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
}

TEST_F(AttribTest, UnchangedEnablesAreNotNotified) {
  _vorn_Enable(GL_DEPTH_TEST);
  _vorn_PushAttrib(GL_ENABLE_BIT);
  // Drops the notification of the glEnable above, so that what is left comes from the pop.
  calls.clear();
  _vorn_PopAttrib();
  // The message is built just when the check fails, which means that calls has a first entry to
  // print.
  EXPECT_TRUE(calls.empty()) << calls.size() << " notifications, first " << std::hex << calls[0].cap;

  // At this push the depth test is on, while fog and light 2 are off. All three are flipped
  // afterwards, so the pop has three differences to report.
  _vorn_PushAttrib(GL_ENABLE_BIT);
  _vorn_Enable(GL_FOG);
  _vorn_Disable(GL_DEPTH_TEST);
  _vorn_Enable(GL_LIGHT2);
  calls.clear();
  _vorn_PopAttrib();
  // An assertion, because the lines below index the list. The expected order is the one in which
  // the pop walks the capabilities, not that of the changes: fog was changed first but is reported
  // second.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].cap, GLenum(GL_DEPTH_TEST));
  EXPECT_TRUE(calls[0].state);
  EXPECT_EQ(calls[1].cap, GLenum(GL_FOG));
  EXPECT_FALSE(calls[1].state);
  EXPECT_EQ(calls[2].cap, GLenum(GL_LIGHT2));
  EXPECT_FALSE(calls[2].state);
  // The pop marks all state as changed, however few capabilities differ.
  EXPECT_EQ(ctx->NewState, _NEW_ALL);
}

TEST_F(AttribTest, EnableRecordCoversTexturesClipPlanesAndDrawBufferBlend) {
  ctx->Extensions.EXT_draw_buffers2 = 1;
  const GLuint buffers = std::min<GLuint>(ctx->Const.MaxDrawBuffers, 8);
  for (GLuint i = 0; i < buffers; i++)
    _vorn_EnableIndexed(GL_BLEND, i);
  // The push happens with unit 0 active and the pop with unit 2, while the texture enables belong
  // to unit 1. The record therefore has to cover units other than the active one.
  _vorn_ActiveTexture(GL_TEXTURE1);
  _vorn_Enable(GL_TEXTURE_2D);
  _vorn_Enable(GL_TEXTURE_GEN_T);
  _vorn_Enable(GL_CLIP_PLANE3);
  _vorn_ActiveTexture(GL_TEXTURE0);
  _vorn_PushAttrib(GL_ENABLE_BIT);
  for (GLuint i = 0; i < buffers; i++)
    _vorn_DisableIndexed(GL_BLEND, i);
  _vorn_ActiveTexture(GL_TEXTURE1);
  _vorn_Disable(GL_TEXTURE_2D);
  _vorn_Disable(GL_TEXTURE_GEN_T);
  _vorn_Disable(GL_CLIP_PLANE3);
  _vorn_ActiveTexture(GL_TEXTURE2);
  _vorn_PopAttrib();
  // Bit i stands for draw buffer i, so 8 buffers give (1 << 8) - 1 = 0xFF.
  EXPECT_EQ(ctx->Color.BlendEnabled, (1u << buffers) - 1);
  EXPECT_EQ(get_int(GL_ACTIVE_TEXTURE), GL_TEXTURE2) << "the active unit is left as it was";
  // Texture enables are answered for the active unit, so unit 1 has to be selected before the
  // queries.
  _vorn_ActiveTexture(GL_TEXTURE1);
  EXPECT_TRUE(_vorn_IsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(_vorn_IsEnabled(GL_TEXTURE_GEN_T));
  EXPECT_TRUE(_vorn_IsEnabled(GL_CLIP_PLANE3));
}

// Lighting is restored before the enables, so a light switched on after
// the push is off again.
TEST_F(AttribTest, EnableAndLightingTogether) {
  // Both groups hold light switches, so this pop restores them along two paths that must agree.
  _vorn_PushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT);
  _vorn_Enable(GL_LIGHT1);
  _vorn_Enable(GL_LIGHTING);
  // Written straight into the context to see that the parameters of a light come back, not just
  // its switch.
  ctx->Light.Light[1].Diffuse[0] = 0.25f;
  _vorn_PopAttrib();
  EXPECT_FALSE(_vorn_IsEnabled(GL_LIGHT1));
  EXPECT_FALSE(_vorn_IsEnabled(GL_LIGHTING));
  EXPECT_EQ(ctx->Light.Light[1].Diffuse[0], 0.0f);
  // The list is circular, and a head that points to itself means empty. Clearing the flag of light
  // 1 is not enough, it must be unlinked too.
  EXPECT_EQ(ctx->Light.EnabledList.next, &ctx->Light.EnabledList) << "the enabled-light list is empty";
}

TEST_F(AttribTest, TransformRestoresNormalizeAndClipPlanes) {
  const GLdouble plane[4] = {1, 2, 3, 4};
  // The modelview matrix is still the identity, so the plane is kept in eye space as given.
  // Component 1 is then 2, where the second plane has 0.
  _vorn_ClipPlane(GL_CLIP_PLANE1, plane);
  _vorn_PushAttrib(GL_TRANSFORM_BIT);
  _vorn_Enable(GL_NORMALIZE);
  const GLdouble other[4] = {0, 0, 1, 0};
  _vorn_ClipPlane(GL_CLIP_PLANE1, other);
  _vorn_PopAttrib();
  EXPECT_FALSE(_vorn_IsEnabled(GL_NORMALIZE));
  EXPECT_EQ(ctx->Transform.EyeUserPlane[1][1], 2.0f);
}

TEST_F(AttribTest, TextureBindingsAndObjectStateComeBack) {
  _vorn_ActiveTexture(GL_TEXTURE1);
  _vorn_BindTexture(GL_TEXTURE_2D, 5);
  // The pointer is kept to check that the same object returns, not just one with the same name.
  gl_texture_record *old_tex = ctx->Texture.Unit[1].CurrentTex[TEXTURE_2D_INDEX];
  old_tex->WrapModeS = GL_CLAMP_TO_EDGE;
  // Taken before the push, so the checks don't depend on how many references a bound texture
  // normally has. The push must add one and the pop must give it back.
  const int32_t refs = old_tex->RefCount;
  _vorn_TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
  _vorn_ActiveTexture(GL_TEXTURE0);
  _vorn_PushAttrib(GL_TEXTURE_BIT);
  EXPECT_EQ(old_tex->RefCount, refs + 1) << "the pushed level holds a reference";
  _vorn_ActiveTexture(GL_TEXTURE1);
  _vorn_BindTexture(GL_TEXTURE_2D, 6);
  _vorn_TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  // Texture 5 is no longer bound to unit 1 at this point. The pop must restore the parameters of
  // the saved object as well as the binding.
  old_tex->WrapModeS = GL_REPEAT;
  _vorn_ActiveTexture(GL_TEXTURE3);
  _vorn_PopAttrib();
  // Unit 0 was active at the push and unit 3 at the pop. GL_TEXTURE_BIT includes the active unit,
  // unlike GL_ENABLE_BIT.
  EXPECT_EQ(get_int(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
  EXPECT_EQ(ctx->Texture.Unit[1].CurrentTex[TEXTURE_2D_INDEX], old_tex);
  EXPECT_EQ(old_tex->WrapModeS, GLenum(GL_CLAMP_TO_EDGE));
  EXPECT_EQ(old_tex->RefCount, refs) << "the level's reference is released";
  _vorn_ActiveTexture(GL_TEXTURE1);
  EXPECT_EQ(get_int(GL_TEXTURE_BINDING_2D), 5);
  GLint mode = 0;
  _vorn_GetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
  EXPECT_EQ(mode, GL_OBJECT_LINEAR);
}

// A texture deleted while a pushed level holds it stays alive until the
// pop; the pop binds its name again, which makes a new object.
TEST_F(AttribTest, DeletedTextureHeldByALevel) {
  GLuint name = 9;
  _vorn_BindTexture(GL_TEXTURE_2D, name);
  // Reading through this pointer after glDeleteTextures relies on the reference that the pushed
  // level takes.
  gl_texture_record *held = ctx->Texture.Unit[0].CurrentTex[TEXTURE_2D_INDEX];
  _vorn_PushAttrib(GL_TEXTURE_BIT);
  _vorn_DeleteTextures(1, &name);
  EXPECT_EQ(get_int(GL_TEXTURE_BINDING_2D), 0);
  EXPECT_EQ(held->RefCount, 1) << "only the pushed level holds it";
  expect_error(GL_NO_ERROR, "glPopAttrib", [&] { _vorn_PopAttrib(); });
  EXPECT_EQ(get_int(GL_TEXTURE_BINDING_2D), 9);
  // The object is fetched from the unit again, because `held` must not be used once the pop has
  // dropped the last reference.
  EXPECT_EQ(ctx->Texture.Unit[0].CurrentTex[TEXTURE_2D_INDEX]->RefCount, 2) << "the unit and the name table";
}

TEST_F(AttribTest, ClientPixelStore) {
  _vorn_PixelStorei(GL_UNPACK_ALIGNMENT, 8);
  _vorn_PixelStorei(GL_PACK_ROW_LENGTH, 12);
  GLuint buffer;
  _vorn_GenBuffersARB(1, &buffer);
  _vorn_BindBufferARB(GL_PIXEL_UNPACK_BUFFER, buffer);
  // Kept to compare identities later. After the unbind and the delete below, the pushed level is
  // the one holder left.
  gl_buffer_record *obj = ctx->Unpack.BufferObj;
  _vorn_PushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  _vorn_PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  _vorn_PixelStorei(GL_PACK_ROW_LENGTH, 0);
  _vorn_BindBufferARB(GL_PIXEL_UNPACK_BUFFER, 0);
  _vorn_DeleteBuffersARB(1, &buffer);
  // Cleared so that the flag tested below can come from nothing but the pop.
  ctx->NewState = 0;
  _vorn_PopClientAttrib();
  EXPECT_EQ(get_int(GL_UNPACK_ALIGNMENT), 8);
  EXPECT_EQ(get_int(GL_PACK_ROW_LENGTH), 12);
  EXPECT_TRUE(ctx->NewState & _NEW_PACKUNPACK);
  EXPECT_EQ(ctx->Unpack.BufferObj, obj) << "the deleted buffer came back with the record";
  // The binding alone holds it: the name table gave up its reference at the delete and the level
  // at the pop.
  EXPECT_EQ(obj->RefCount, 1);
}

TEST_F(AttribTest, ClientVertexArrays) {
  GLuint buffer;
  _vorn_GenBuffersARB(1, &buffer);
  _vorn_BindBufferARB(GL_ARRAY_BUFFER, buffer);
  // With a buffer bound the null pointer is offset 0 into that buffer, and the array remembers the
  // buffer.
  _vorn_VertexPointer(3, GL_FLOAT, 0, nullptr);
  _vorn_EnableClientState(GL_VERTEX_ARRAY);
  _vorn_PushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  // The enable, the array's size and buffer, and the current GL_ARRAY_BUFFER binding are all
  // changed, so each has to be restored.
  _vorn_DisableClientState(GL_VERTEX_ARRAY);
  _vorn_BindBufferARB(GL_ARRAY_BUFFER, 0);
  _vorn_VertexPointer(2, GL_FLOAT, 0, nullptr);
  ctx->NewState = 0;
  _vorn_PopClientAttrib();
  EXPECT_TRUE(_vorn_IsEnabled(GL_VERTEX_ARRAY));
  EXPECT_EQ(get_int(GL_VERTEX_ARRAY_SIZE), 3);
  // The buffer of the array and the current binding are separate state. The first was recorded by
  // glVertexPointer, and both must come back.
  EXPECT_EQ(get_int(GL_VERTEX_ARRAY_BUFFER_BINDING), GLint(buffer));
  EXPECT_EQ(get_int(GL_ARRAY_BUFFER_BINDING), GLint(buffer));
  EXPECT_TRUE(ctx->NewState & _NEW_ARRAY);
}

// One draw buffer comes back through glDrawBuffer, several through
// glDrawBuffers with every slot.
TEST_F(AttribTest, ColourGroupDrawBuffers) {
  ctx->Extensions.ARB_draw_buffers = 1;
  // Static for the sake of the captureless hook. It is emptied by hand because it would keep its
  // entries if the test ran again in the same process.
  static std::vector<GLsizei> counts;
  counts.clear();
  ctx->Driver.DrawBuffers = [](gl_context *, GLsizei n, const GLenum *) { counts.push_back(n); };
  _vorn_DrawBuffer(GL_FRONT);
  _vorn_PushAttrib(GL_COLOR_BUFFER_BIT);
  _vorn_DrawBuffer(GL_BACK);
  // Forgets the calls made by glDrawBuffer itself, leaving those of the pop.
  counts.clear();
  expect_error(GL_NO_ERROR, "glPopAttrib", [&] { _vorn_PopAttrib(); });
  EXPECT_EQ(get_int(GL_DRAW_BUFFER), GL_FRONT);
  EXPECT_EQ(counts, std::vector<GLsizei>{1});

  const GLenum two[2] = {GL_BACK_LEFT, GL_FRONT_LEFT};
  _vorn_DrawBuffersARB(2, two);
  _vorn_PushAttrib(GL_COLOR_BUFFER_BIT);
  _vorn_DrawBuffer(GL_BACK);
  counts.clear();
  expect_error(GL_NO_ERROR, "glPopAttrib", [&] { _vorn_PopAttrib(); });
  EXPECT_EQ(get_int(GL_DRAW_BUFFER1), GL_FRONT_LEFT);
  // The restore passes MaxDrawBuffers entries although two are in use, so the unused slots are
  // written back too.
  EXPECT_EQ(counts, std::vector<GLsizei>{GLsizei(ctx->Const.MaxDrawBuffers)});
}

// The face records of two-sided stencil all come back, the one that only
// glActiveStencilFaceEXT(GL_BACK) reaches too.
TEST_F(AttribTest, StencilFacesComeBack) {
  ctx->Extensions.EXT_stencil_two_side = 1;
  _vorn_Enable(GL_STENCIL_TEST_TWO_SIDE_EXT);
  // Three records get different references: 3 for the two-sided back face, 5 for the front and 4
  // for the back face set through glStencilFuncSeparate. A mix-up between them would show in the
  // reads at the end.
  _vorn_ActiveStencilFaceEXT(GL_BACK);
  _vorn_StencilFunc(GL_LESS, 3, 0xF);
  _vorn_ActiveStencilFaceEXT(GL_FRONT);
  _vorn_StencilFunc(GL_GREATER, 5, 0xF);
  _vorn_StencilFuncSeparate(GL_BACK, GL_EQUAL, 4, 0xF);
  _vorn_ActiveStencilFaceEXT(GL_BACK);
  // Pushed with GL_BACK active, so the selected face is part of what must return.
  _vorn_PushAttrib(GL_STENCIL_BUFFER_BIT);
  // Overwrites the two-sided back face, which is active. The next call overwrites the front and
  // the separate back face, so no record keeps its pushed value.
  _vorn_StencilFunc(GL_NEVER, 9, 0x1);
  _vorn_StencilFuncSeparate(GL_FRONT_AND_BACK, GL_ALWAYS, 8, 0x1);
  _vorn_ActiveStencilFaceEXT(GL_FRONT);
  _vorn_Disable(GL_STENCIL_TEST_TWO_SIDE_EXT);
  _vorn_PopAttrib();
  EXPECT_TRUE(_vorn_IsEnabled(GL_STENCIL_TEST_TWO_SIDE_EXT));
  EXPECT_EQ(get_int(GL_ACTIVE_STENCIL_FACE_EXT), GL_BACK);
  // GL_STENCIL_REF answers for the active face. It is read here with GL_BACK selected and again
  // below with GL_FRONT.
  EXPECT_EQ(get_int(GL_STENCIL_REF), 3) << "the two-sided back face";
  EXPECT_EQ(get_int(GL_STENCIL_BACK_REF), 4);
  _vorn_ActiveStencilFaceEXT(GL_FRONT);
  EXPECT_EQ(get_int(GL_STENCIL_REF), 5);
}

// Looks up one entry point of the server pair and one of the client pair in the context's dispatch
// table, where each must sit in its own slot.
TEST_F(AttribTest, EntryPointsAreInstalled) {
  EXPECT_EQ(_vorn_get_dispatch_entry(ctx->Exec, VORN_SLOT_glPushAttrib),
            reinterpret_cast<_glapi_proc>(_vorn_PushAttrib));
  EXPECT_EQ(_vorn_get_dispatch_entry(ctx->Exec, VORN_SLOT_glPopClientAttrib),
            reinterpret_cast<_glapi_proc>(_vorn_PopClientAttrib));
}

}  // namespace
