// Draw and read buffer selection, clears and accumulation through the entry
// points, on a window framebuffer and on a user framebuffer.
#include "main/buffers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "main/framebuffer.h"
#include "main/renderbuffer.h"
#include "state_test_context.h"

namespace {

// The driver hooks below are lambdas without captures, so they can report to a test only through
// this file-level object. The vectors keep arguments in call order. Of a clear colour the red
// component alone is kept, enough to tell a temporary colour from the restored one.
struct recorded {
  std::vector<GLbitfield> clears;
  std::vector<GLfloat> clear_reds;
  std::vector<GLenum> read_buffers;
  int draw_buffers_calls = 0;
  std::vector<std::pair<GLenum, GLfloat>> accums;
} record;

// Gives each test a current context whose draw and read framebuffer are the same window, with the
// driver hooks replaced by recorders. Tests that need a user framebuffer switch to it themselves,
// and the window stays alive beside it.
class DrawReadClear : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    record = recorded{};
    gl_visual_config vis{};
    // Double-buffered and without stereo: GL_FRONT_AND_BACK therefore resolves to two left
    // buffers, and GL_BACK_RIGHT is refused. The accumulation bits are what lets glAccum succeed
    // on the window.
    ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 0, 24, 8, 16, 16, 16, 16, 0));
    window = core_test::make_window(vis);
    ASSERT_TRUE(_vorn_add_soft_renderbuffers(window.get(), true, true, true, true, false, false));
    ASSERT_TRUE(_vorn_set_current_context(ctx, window.get(), window.get()));
    _vorn_resize_framebuffer(ctx, window.get(), 16, 8);
    ctx->Driver.Clear = [](gl_context *, GLbitfield mask) { record.clears.push_back(mask); };
    ctx->Driver.ClearColor = [](gl_context *, const GLfloat c[4]) { record.clear_reds.push_back(c[0]); };
    ctx->Driver.ReadBuffer = [](gl_context *, GLenum b) { record.read_buffers.push_back(b); };
    ctx->Driver.DrawBuffers = [](gl_context *, GLsizei, const GLenum *) { record.draw_buffers_calls++; };
    ctx->Driver.Accum = [](gl_context *, GLenum op, GLfloat v) { record.accums.emplace_back(op, v); };
    // Set-up may leave dirty bits behind; with them cleared, a bit seen later was raised by the
    // test's own calls.
    ctx->NewState = 0;
  }
  // The order matters: the context is unbound first, then the user framebuffer's reference is
  // dropped while the context still exists, then the base class tears down. The window goes last,
  // so it is still valid memory for whatever the context teardown does with it.
  void TearDown() override {
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    if (user) {
      gl_framebuffer_record *ref = user;
      _vorn_reference_framebuffer(&ref, nullptr);
    }
    StateTestContext::TearDown();
    ctx = nullptr;
    window.reset();
  }

  // Binds a user framebuffer with colour attachments 0 and 1.
  void bind_user_framebuffer() {
    user = _vorn_new_framebuffer(ctx, 5);
    for (uint32_t i = 0; i < 2; ++i) {
      gl_renderbuffer_record *rb = _vorn_default_new_renderbuffer(ctx, 20 + i);
      ASSERT_TRUE(rb->AllocStorage(ctx, rb, GL_RGBA8, 4, 4));
      _vorn_add_renderbuffer(user, BUFFER_COLOR0 + i, rb);
    }
    // Draw and read are switched together; if they differed, glAccum would complain about
    // different read/draw buffers instead of the missing accumulation buffer.
    _vorn_reference_framebuffer(&ctx->DrawBuffer, user);
    _vorn_reference_framebuffer(&ctx->ReadBuffer, user);
  }

  core_test::framebuffer_ptr window;
  // Null unless bind_user_framebuffer ran; TearDown relies on that to know whether there is a
  // reference to drop.
  gl_framebuffer_record *user = nullptr;
};

// One enum can select several outputs: the slots are filled front left first, then back left,
// while the enum is kept as given in both the framebuffer and the context. The driver hears of the
// selection once, not once per output.
TEST_F(DrawReadClear, FrontAndBackGivesTwoOutputs) {
  expect_error(GL_NO_ERROR, "", [] { _vorn_DrawBuffer(GL_FRONT_AND_BACK); });
  EXPECT_EQ(window->DrawBufferCount, 2u);
  EXPECT_EQ(window->DrawBufferSlots[0], BUFFER_FRONT_LEFT);
  EXPECT_EQ(window->DrawBufferSlots[1], BUFFER_BACK_LEFT);
  EXPECT_EQ(window->DrawBufferEnums[0], static_cast<GLenum>(GL_FRONT_AND_BACK));
  EXPECT_EQ(ctx->Color.DrawBuffer[0], static_cast<GLenum>(GL_FRONT_AND_BACK));
  EXPECT_TRUE(ctx->NewState & _NEW_BUFFERS);
  EXPECT_EQ(record.draw_buffers_calls, 1);
}

// Separates two kinds of refusal: a value that names no buffer is GL_INVALID_ENUM, a known name
// the bound framebuffer does not have is GL_INVALID_OPERATION. GL_BACK, accepted on the window, is
// refused here just because a user framebuffer is bound.
TEST_F(DrawReadClear, DrawBufferErrors) {
  expect_error(GL_INVALID_ENUM, "glDrawBuffer(buffer=0x1234)", [] { _vorn_DrawBuffer(0x1234); });
  expect_error(GL_INVALID_OPERATION, "glDrawBuffer(buffer=0x403)", [] { _vorn_DrawBuffer(GL_BACK_RIGHT); });
  bind_user_framebuffer();
  expect_error(GL_INVALID_OPERATION, "glDrawBuffer(buffer=0x405)", [] { _vorn_DrawBuffer(GL_BACK); });
  begin_primitive();
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [] { _vorn_DrawBuffer(GL_FRONT); });
  end_primitive();
  EXPECT_EQ(record.draw_buffers_calls, 0);
}

TEST_F(DrawReadClear, DrawBuffersTable) {
  bind_user_framebuffer();
  // GL_FRONT is an invalid enum here although glDrawBuffer takes it, because it can stand for more
  // than one buffer and a list entry must name a single one. GL_AUX0 does name a single buffer, so
  // it fails as unsupported instead.
  struct {
    std::vector<GLenum> buffers;
    GLenum error;
    const char *message;
  } const cases[] = {
      {{GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT0}, GL_INVALID_OPERATION, "glDrawBuffersARB(duplicated buffer)"},
      {{GL_FRONT}, GL_INVALID_ENUM, "glDrawBuffersARB(buffer)"},
      {{GL_AUX0}, GL_INVALID_OPERATION, "glDrawBuffersARB(unsupported buffer)"},
      {{0x1234}, GL_INVALID_ENUM, "glDrawBuffersARB(buffer)"},
  };
  for (const auto &c : cases)
    expect_error(c.error, c.message,
                 [&] { _vorn_DrawBuffersARB(static_cast<GLsizei>(c.buffers.size()), c.buffers.data()); });
  expect_error(GL_INVALID_VALUE, "glDrawBuffersARB(n)", [] { _vorn_DrawBuffersARB(-1, nullptr); });
  // Nine is more than the context supports. The zeroed array reads as nine GL_NONE entries, which
  // are valid, so the count is the sole reason for the refusal.
  expect_error(GL_INVALID_VALUE, "glDrawBuffersARB(n)", [] {
    GLenum many[9] = {};
    _vorn_DrawBuffersARB(9, many);
  });

  const GLenum three[3] = {GL_NONE, GL_COLOR_ATTACHMENT1, GL_NONE};
  expect_error(GL_NO_ERROR, "", [&] { _vorn_DrawBuffersARB(3, three); });
  EXPECT_EQ(user->DrawBufferSlots[0], -1);
  EXPECT_EQ(user->DrawBufferSlots[1], BUFFER_COLOR0 + 1);
  EXPECT_EQ(user->DrawBufferSlots[2], -1);
  // The count is the last used output plus one: outputs 0 and 1 here, neither the three entries
  // passed nor the one real buffer.
  EXPECT_EQ(user->DrawBufferCount, 2u);
  EXPECT_EQ(user->DrawBufferEnums[3], static_cast<GLenum>(GL_NONE));
}

// GL_NONE depends on the framebuffer: it is refused for the window but accepted for a user
// framebuffer, where it leaves slot -1. GL_FRONT_AND_BACK is refused because reading needs a
// single source.
TEST_F(DrawReadClear, ReadBuffer) {
  expect_error(GL_INVALID_ENUM, "glReadBuffer(buffer=0x0)", [] { _vorn_ReadBuffer(GL_NONE); });
  expect_error(GL_INVALID_ENUM, "glReadBuffer(buffer=0x408)", [] { _vorn_ReadBuffer(GL_FRONT_AND_BACK); });
  expect_error(GL_INVALID_OPERATION, "glReadBuffer(buffer=0x40a)", [] { _vorn_ReadBuffer(GL_AUX1); });
  expect_error(GL_NO_ERROR, "", [] { _vorn_ReadBuffer(GL_FRONT); });
  EXPECT_EQ(window->ReadBufferSlot, BUFFER_FRONT_LEFT);
  EXPECT_EQ(ctx->Pixel.ReadBuffer, static_cast<GLenum>(GL_FRONT));
  ASSERT_EQ(record.read_buffers.size(), 1u);
  bind_user_framebuffer();
  expect_error(GL_NO_ERROR, "", [] { _vorn_ReadBuffer(GL_NONE); });
  EXPECT_EQ(user->ReadBufferSlot, -1);
  expect_error(GL_INVALID_OPERATION, "glReadBuffer(buffer=0x40a)", [] { _vorn_ReadBuffer(GL_AUX1); });
}

TEST_F(DrawReadClear, ClearMasks) {
  ctx->Depth.Mask = 1;
  _vorn_DrawBuffer(GL_BACK);
  _vorn_Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT);
  ctx->Depth.Mask = 0;
  _vorn_Clear(GL_DEPTH_BUFFER_BIT);
  ASSERT_EQ(record.clears.size(), 2u);
  // The driver gets one bit per buffer slot, not the GL bits: 0x2 back left, 0x10 depth, 0x20
  // stencil, 0x40 accumulation. The front buffer's 0x1 is missing because it is not selected.
  EXPECT_EQ(record.clears[0], 0x2u | 0x10u | 0x20u | 0x40u);
  EXPECT_EQ(record.clears[1], 0u);  // called even with nothing to clear
  expect_error(GL_INVALID_VALUE, "glClear(0x8000)", [] { _vorn_Clear(0x8000); });
  // In selection mode a clear raises no error but does not reach the driver, so the count stays at
  // two.
  ctx->RenderMode = GL_SELECT;
  _vorn_Clear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(record.clears.size(), 2u);
}

// A glClearBuffer call lends the driver a temporary value: it sets the new value, clears, then
// puts the old one back, so what glClearColor stored survives.
TEST_F(DrawReadClear, ClearBufferKeepsTheClearColour) {
  _vorn_ClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  record.clear_reds.clear();
  const GLfloat v[4] = {2.0f, -1.0f, 0.0f, 1.0f};
  _vorn_DrawBuffer(GL_FRONT);
  _vorn_ClearBufferfv(GL_COLOR, 1, v);  // draw buffer 1 names no buffer
  EXPECT_TRUE(record.clears.empty());
  _vorn_ClearBufferfv(GL_COLOR, 0, v);  // draw buffer 0: the front buffer now
  _vorn_DrawBuffer(GL_BACK);
  _vorn_ClearBufferfv(GL_COLOR, GL_BACK, v);
  ASSERT_EQ(record.clears.size(), 2u);
  EXPECT_EQ(record.clears[0], 0x1u);
  EXPECT_EQ(record.clears[1], 0x2u);
  // Two reports for each of the two clears, 2.0, 0.25, 2.0, 0.25; the call on draw buffer 1 adds
  // none.
  ASSERT_EQ(record.clear_reds.size(), 4u);
  EXPECT_EQ(record.clear_reds[0], 2.0f);  // unclamped while clearing
  EXPECT_EQ(record.clear_reds[1], 0.25f);
  EXPECT_EQ(ctx->Color.ClearColor[0], 0.25f);
  expect_error(GL_INVALID_VALUE, "glClearBufferfv(drawbuffer=8)", [&] { _vorn_ClearBufferfv(GL_COLOR, 8, v); });
  expect_error(GL_INVALID_VALUE, "glClearBufferfv(drawbuffer=1)", [&] { _vorn_ClearBufferfv(GL_DEPTH, 1, v); });
  expect_error(GL_INVALID_ENUM, "glClearBufferfv(buffer=GL_STENCIL)", [&] { _vorn_ClearBufferfv(GL_STENCIL, 0, v); });
  expect_error(GL_INVALID_ENUM, "glClearBufferfi(buffer=GL_DEPTH)", [] { _vorn_ClearBufferfi(GL_DEPTH, 0, 1.0f, 0); });
  const GLint s[4] = {7, 0, 0, 0};
  // Different from the 7 about to be cleared with, so the check below can tell that the old value
  // is in place afterwards.
  ctx->Stencil.Clear = 3;
  _vorn_ClearBufferiv(GL_STENCIL, 0, s);
  EXPECT_EQ(record.clears.back(), 0x20u);
  EXPECT_EQ(ctx->Stencil.Clear, 3);
  _vorn_ClearBufferfi(GL_DEPTH_STENCIL, 0, 0.5f, 9);
  EXPECT_EQ(record.clears.back(), 0x30u);
}

// Each clear value has its own range: accumulation is clamped to -1..1, so 2 and -3 become 1 and
// -1; depth to 0..1, so 4 becomes 1; the index drops its fraction, so 3.7 becomes 3.
TEST_F(DrawReadClear, ClearValuesAndAccum) {
  _vorn_ClearAccum(2.0f, -3.0f, 0.5f, 0.0f);
  EXPECT_EQ(ctx->Accum.ClearColor[0], 1.0f);
  EXPECT_EQ(ctx->Accum.ClearColor[1], -1.0f);
  EXPECT_EQ(ctx->Accum.ClearColor[2], 0.5f);
  EXPECT_TRUE(ctx->NewState & _NEW_ACCUM);
  ctx->NewState = 0;
  _vorn_ClearColor(ctx->Color.ClearColor[0], ctx->Color.ClearColor[1], ctx->Color.ClearColor[2],
                   ctx->Color.ClearColor[3]);
  EXPECT_EQ(ctx->NewState, 0u);  // unchanged: no new state
  _vorn_ClearDepth(4.0);
  EXPECT_EQ(ctx->Depth.Clear, 1.0);
  _vorn_ClearIndex(3.7f);
  EXPECT_EQ(ctx->Color.ClearIndex, 3.0f);
  _vorn_ClearIndex(1e30f);  // saturates instead of overflowing the conversion
  EXPECT_EQ(ctx->Color.ClearIndex, static_cast<float>(INT_MAX));

  // 0x105 is the first value after the five accumulation operations, which run from GL_ACCUM,
  // 0x100, to GL_ADD, 0x104.
  expect_error(GL_INVALID_ENUM, "glAccum(op)", [] { _vorn_Accum(0x105, 1.0f); });
  expect_error(GL_NO_ERROR, "", [] { _vorn_Accum(GL_LOAD, 0.5f); });
  ASSERT_EQ(record.accums.size(), 1u);
  EXPECT_EQ(record.accums[0].first, static_cast<GLenum>(GL_LOAD));
  bind_user_framebuffer();
  expect_error(GL_INVALID_OPERATION, "glAccum(no accum buffer)", [] { _vorn_Accum(GL_LOAD, 0.5f); });
}

// Every refusal of this group: its code and message, then no selection,
// clear value or hook changed.
TEST_F(DrawReadClear, InvalidCallsChangeNothing) {
  const GLfloat v[4] = {};
  const GLint iv[4] = {};
  const GLuint uv[4] = {};
  struct refusal {
    GLenum code;
    std::string message;
    std::function<void()> call;
  };
  // Several rows use the limits of their type, such as INT_MIN and ~0u. The glClearBufferfi row
  // with GL_COLOR has a bad draw buffer as well, yet reports the enum: the buffer name is checked
  // first.
  const refusal cases[] = {
      {GL_INVALID_VALUE, "glClear(0x8000)", [] { _vorn_Clear(0x8000); }},
      {GL_INVALID_VALUE, "glClear(0xffffffff)", [] { _vorn_Clear(~0u); }},
      {GL_INVALID_VALUE, "glClearBufferfv(drawbuffer=-1)", [&] { _vorn_ClearBufferfv(GL_COLOR, -1, v); }},
      {GL_INVALID_VALUE, "glClearBufferfv(drawbuffer=-2147483648)", [&] { _vorn_ClearBufferfv(GL_COLOR, INT_MIN, v); }},
      {GL_INVALID_ENUM, "glClearBufferfv(buffer=GL_DEPTH_STENCIL)",
       [&] { _vorn_ClearBufferfv(GL_DEPTH_STENCIL, 0, v); }},
      {GL_INVALID_VALUE, "glClearBufferiv(drawbuffer=8)", [&] { _vorn_ClearBufferiv(GL_COLOR, 8, iv); }},
      {GL_INVALID_VALUE, "glClearBufferiv(drawbuffer=1)", [&] { _vorn_ClearBufferiv(GL_STENCIL, 1, iv); }},
      {GL_INVALID_ENUM, "glClearBufferiv(buffer=GL_DEPTH)", [&] { _vorn_ClearBufferiv(GL_DEPTH, 0, iv); }},
      {GL_INVALID_VALUE, "glClearBufferuiv(drawbuffer=2147483647)",
       [&] { _vorn_ClearBufferuiv(GL_COLOR, INT_MAX, uv); }},
      {GL_INVALID_ENUM, "glClearBufferuiv(buffer=GL_STENCIL)", [&] { _vorn_ClearBufferuiv(GL_STENCIL, 0, uv); }},
      {GL_INVALID_VALUE, "glClearBufferfi(drawbuffer=1)", [] { _vorn_ClearBufferfi(GL_DEPTH_STENCIL, 1, 0.5f, 1); }},
      {GL_INVALID_ENUM, "glClearBufferfi(buffer=GL_COLOR)", [] { _vorn_ClearBufferfi(GL_COLOR, 1, 0.5f, 1); }},
      {GL_INVALID_ENUM, "glAccum(op)", [] { _vorn_Accum(GL_ACCUM - 1, 1.0f); }},
      {GL_INVALID_ENUM, "glDrawBuffer(buffer=0xffffffff)", [] { _vorn_DrawBuffer(~0u); }},
      {GL_INVALID_OPERATION, "glDrawBuffer(buffer=0x409)", [] { _vorn_DrawBuffer(GL_AUX0); }},
      {GL_INVALID_OPERATION, "glDrawBuffer(buffer=0x8ce0)", [] { _vorn_DrawBuffer(GL_COLOR_ATTACHMENT0); }},
      {GL_INVALID_VALUE, "glDrawBuffersARB(n)", [] { _vorn_DrawBuffersARB(INT_MIN, nullptr); }},
      {GL_INVALID_ENUM, "glReadBuffer(buffer=0x8ce8)", [] { _vorn_ReadBuffer(GL_COLOR_ATTACHMENT0 + 8); }},
      {GL_INVALID_OPERATION, "glReadBuffer(buffer=0x8ce0)", [] { _vorn_ReadBuffer(GL_COLOR_ATTACHMENT0); }},
  };
  // A snapshot made of raw bytes, so a change in any field of the copied structs shows up, even
  // one the test does not name.
  auto selection = [this] {
    std::vector<uint8_t> out;
    // Taking the part by reference keeps an array's full size; passed by value it would decay to a
    // pointer and sizeof would be wrong.
    auto add = [&](const auto &part) {
      const auto *p = reinterpret_cast<const uint8_t *>(&part);
      out.insert(out.end(), p, p + sizeof part);
    };
    add(window->DrawBufferEnums);
    add(window->DrawBufferSlots);
    add(window->DrawBufferCount);
    add(window->ReadBufferEnum);
    add(window->ReadBufferSlot);
    add(ctx->Color);
    add(ctx->Depth.Clear);
    add(ctx->Stencil.Clear);
    add(ctx->Accum);
    add(ctx->Pixel.ReadBuffer);
    return out;
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.message);
    const std::vector<uint8_t> before = selection();
    expect_error(c.code, c.message, c.call);
    EXPECT_EQ(selection(), before);
  }
  EXPECT_TRUE(record.clears.empty());
  EXPECT_TRUE(record.clear_reds.empty());
  EXPECT_TRUE(record.accums.empty());
  EXPECT_TRUE(record.read_buffers.empty());
  EXPECT_EQ(record.draw_buffers_calls, 0);

  // The arguments give no reason for a refusal of their own, so the error comes from the open
  // primitive.
  const std::function<void()> inside[] = {
      [] { _vorn_DrawBuffer(GL_BACK); },
      [] { _vorn_DrawBuffersARB(0, nullptr); },
      [] { _vorn_ReadBuffer(GL_BACK); },
      [] { _vorn_Clear(GL_COLOR_BUFFER_BIT); },
      [] { _vorn_ClearColor(1, 1, 1, 1); },
      [] { _vorn_ClearColorIiEXT(1, 1, 1, 1); },
      [] { _vorn_ClearColorIuiEXT(1, 1, 1, 1); },
      [] { _vorn_ClearIndex(1); },
      [&] { _vorn_ClearBufferfv(GL_COLOR, GL_BACK, v); },
      [&] { _vorn_ClearBufferiv(GL_STENCIL, 0, iv); },
      [&] { _vorn_ClearBufferuiv(GL_COLOR, GL_BACK, uv); },
      [] { _vorn_ClearBufferfi(GL_DEPTH_STENCIL, 0, 1, 1); },
      [] { _vorn_Accum(GL_LOAD, 1); },
      [] { _vorn_ClearAccum(1, 1, 1, 1); },
  };
  const std::vector<uint8_t> before = selection();
  begin_primitive();
  for (const auto &call : inside)
    expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", call);
  end_primitive();
  EXPECT_EQ(selection(), before);
  EXPECT_TRUE(record.clears.empty());
}

// Moves from split draw and read framebuffers to an incomplete one and then to none at all. The
// steps build on each other, so their order matters.
TEST_F(DrawReadClear, FramebufferChecksOfClearAndAccum) {
  // Integer clear colours are stored as given.
  _vorn_ClearColorIiEXT(-3, 7, INT_MAX, 0);
  // Integer colours are not clamped to 0..1; the stored value is the float nearest to the integer,
  // so INT_MAX becomes 2147483648.
  EXPECT_EQ(ctx->Color.ClearColor[0], -3.0f);
  EXPECT_EQ(ctx->Color.ClearColor[2], static_cast<GLfloat>(INT_MAX));
  _vorn_ClearColorIuiEXT(UINT_MAX, 0, 0, 1);
  EXPECT_EQ(ctx->Color.ClearColor[0], static_cast<GLfloat>(UINT_MAX));

  // Reading from another framebuffer than the one drawn to.
  gl_framebuffer_record *other = _vorn_new_framebuffer(ctx, 9);
  _vorn_reference_framebuffer(&ctx->ReadBuffer, other);
  expect_error(GL_INVALID_OPERATION, "glAccum(different read/draw buffers)", [] { _vorn_Accum(GL_ACCUM, 1.0f); });
  // A user framebuffer without attachments is incomplete.
  _vorn_reference_framebuffer(&ctx->DrawBuffer, other);
  // The framebuffer pointer was swapped directly, not through a bind call, so buffer state is
  // marked changed by hand for the clear to look at it afresh.
  ctx->NewState |= _NEW_BUFFERS;
  expect_error(GL_INVALID_FRAMEBUFFER_OPERATION, "glClear(incomplete framebuffer)",
               [] { _vorn_Clear(GL_COLOR_BUFFER_BIT); });
  EXPECT_TRUE(record.clears.empty());
  _vorn_reference_framebuffer(&ctx->DrawBuffer, window.get());
  _vorn_reference_framebuffer(&ctx->ReadBuffer, window.get());
  _vorn_reference_framebuffer(&other, nullptr);

  // With no framebuffer bound at all nothing reaches the driver.
  ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
  _vorn_reference_framebuffer(&ctx->DrawBuffer, nullptr);
  _vorn_reference_framebuffer(&ctx->ReadBuffer, nullptr);
  const GLfloat v[4] = {};
  expect_error(GL_INVALID_FRAMEBUFFER_OPERATION, "glClear(incomplete framebuffer)",
               [] { _vorn_Clear(GL_COLOR_BUFFER_BIT); });
  // Unlike glClear, the glClearBuffer calls stay silent without a framebuffer and simply do
  // nothing.
  expect_error(GL_NO_ERROR, "", [&] { _vorn_ClearBufferfv(GL_COLOR, GL_BACK, v); });
  expect_error(GL_NO_ERROR, "", [&] { _vorn_ClearBufferfv(GL_DEPTH, 0, v); });
  // Both pointers are null and so equal; the complaint is therefore about the missing buffer, not
  // about different ones.
  expect_error(GL_INVALID_OPERATION, "glAccum(no accum buffer)", [] { _vorn_Accum(GL_LOAD, 1.0f); });
  expect_error(GL_INVALID_OPERATION, "glDrawBuffer(buffer=0x405)", [] { _vorn_DrawBuffer(GL_BACK); });
  expect_error(GL_INVALID_OPERATION, "glReadBuffer(buffer=0x405)", [] { _vorn_ReadBuffer(GL_BACK); });
  EXPECT_TRUE(record.clears.empty());
}

}  // namespace
