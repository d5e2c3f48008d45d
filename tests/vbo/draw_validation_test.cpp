// Draw-call validation: errors, their texts, silent refusals and warnings.
#include "draw_fixture.h"
#include "main/api_validate.h"
#include "main/bufferobj.h"
#include "main/varray.h"

namespace {

// Calls the draw checks directly and looks at three results: the return value, the GL error and
// the printed text. A check returns true when the draw may go ahead. It can refuse with an error,
// silently for draws that would do nothing, or with a mere warning when indices leave their
// buffer. Setup enables a client vertex array, so that a refusal comes from the argument under
// test and not from missing positions. Tests that overwrite context fields by hand put them back
// before teardown.
class DrawValidationTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    _vorn_VertexPointer(3, GL_FLOAT, 0, vertices_);
    _vorn_EnableClientState(GL_VERTEX_ARRAY);
  }
  // Sixteen zeroed vertices of three floats. The context keeps a pointer to them, so they live in
  // the fixture and not in a setup local.
  float vertices_[3 * 16] = {};
  GLushort indices_[8] = {0, 1, 2, 3, 4, 5, 6, 7};
};

struct error_case {
  const char *message;  // "" for no error
  GLenum error;
  // Receives the context and the fixture's indices as arguments, so the entries need no captures.
  // The result tells whether the draw may go ahead.
  std::function<bool(gl_context *, const GLushort *)> check;
};

TEST_F(DrawValidationTest, ArgumentErrorsInOrder) {
  // Each call is wrong in the argument its message names. Mode 14 (0xe) lies just past the last
  // adjacency mode, 0xd. The INT32_MIN entry has a count of zero as well, which shows that a
  // negative first is reported before an empty draw is silently dropped.
  const error_case cases[] = {
      {"glDrawArrays(count)", GL_INVALID_VALUE,
       [](gl_context *c, auto) { return _vorn_check_DrawArrays(c, GL_POINTS, 0, -1); }},
      {"glDrawArrays(mode)", GL_INVALID_ENUM, [](gl_context *c, auto) { return _vorn_check_DrawArrays(c, 14, 0, 3); }},
      {"glDrawArrays(first)", GL_INVALID_VALUE,
       [](gl_context *c, auto) { return _vorn_check_DrawArrays(c, GL_POINTS, -1, 3); }},
      {"glDrawArrays(first)", GL_INVALID_VALUE,
       [](gl_context *c, auto) { return _vorn_check_DrawArrays(c, GL_POINTS, INT32_MIN, 0); }},
      {"glDrawArraysInstanced(first=-5)", GL_INVALID_VALUE,
       [](gl_context *c, auto) { return _vorn_check_DrawArraysInstanced(c, GL_POINTS, -5, 3, 1); }},
      {"glDrawArraysInstanced(count=-2)", GL_INVALID_VALUE,
       [](gl_context *c, auto) { return _vorn_check_DrawArraysInstanced(c, GL_POINTS, 0, -2, 1); }},
      {"glDrawArraysInstanced(mode=0xe)", GL_INVALID_ENUM,
       [](gl_context *c, auto) { return _vorn_check_DrawArraysInstanced(c, 14, 0, 3, 1); }},
      {"glDrawArraysInstanced(primcount=-1)", GL_INVALID_VALUE,
       [](gl_context *c, auto) { return _vorn_check_DrawArraysInstanced(c, GL_POINTS, 0, 3, -1); }},
      {"glDrawElements(count)", GL_INVALID_VALUE,
       [](gl_context *c, auto i) { return _vorn_check_DrawElements(c, GL_POINTS, -1, GL_UNSIGNED_SHORT, i, 0); }},
      {"glDrawElements(mode)", GL_INVALID_ENUM,
       [](gl_context *c, auto i) { return _vorn_check_DrawElements(c, 14, 3, GL_UNSIGNED_SHORT, i, 0); }},
      {"glDrawElements(type)", GL_INVALID_ENUM,
       [](gl_context *c, auto i) { return _vorn_check_DrawElements(c, GL_POINTS, 3, GL_FLOAT, i, 0); }},
      {"glDrawRangeElements(count)", GL_INVALID_VALUE,
       [](gl_context *c, auto i) {
         return _vorn_check_DrawRangeElements(c, GL_POINTS, 0, 3, -1, GL_UNSIGNED_SHORT, i, 0);
       }},
      {"glDrawRangeElements(mode)", GL_INVALID_ENUM,
       [](gl_context *c, auto i) { return _vorn_check_DrawRangeElements(c, 14, 0, 3, 3, GL_UNSIGNED_SHORT, i, 0); }},
      // end < start is found before the bad type.
      {"glDrawRangeElements(end<start)", GL_INVALID_VALUE,
       [](gl_context *c, auto i) { return _vorn_check_DrawRangeElements(c, GL_POINTS, 4, 3, 3, GL_FLOAT, i, 0); }},
      {"glDrawRangeElements(type)", GL_INVALID_ENUM,
       [](gl_context *c, auto i) { return _vorn_check_DrawRangeElements(c, GL_POINTS, 0, 3, 3, GL_FLOAT, i, 0); }},
      {"glDrawElementsInstanced(count=-1)", GL_INVALID_VALUE,
       [](gl_context *c, auto i) {
         return _vorn_check_DrawElementsInstanced(c, GL_POINTS, -1, GL_UNSIGNED_SHORT, i, 1);
       }},
      {"glDrawElementsInstanced(mode = 0xe)", GL_INVALID_ENUM,
       [](gl_context *c, auto i) { return _vorn_check_DrawElementsInstanced(c, 14, 3, GL_UNSIGNED_SHORT, i, 1); }},
      {"glDrawElementsInstanced(type=0x1406)", GL_INVALID_ENUM,
       [](gl_context *c, auto i) { return _vorn_check_DrawElementsInstanced(c, GL_POINTS, 3, GL_FLOAT, i, 1); }},
      {"glDrawElementsInstanced(primcount=-3)", GL_INVALID_VALUE,
       [](gl_context *c, auto i) {
         return _vorn_check_DrawElementsInstanced(c, GL_POINTS, 3, GL_UNSIGNED_SHORT, i, -3);
       }},
  };
  for (const error_case &c : cases) {
    SCOPED_TRACE(c.message);
    // Starts as true so that a check which never ran, or never assigned its result, fails the
    // test.
    bool result = true;
    expect_error(c.error, c.message, [&] { result = c.check(ctx, indices_); });
    EXPECT_FALSE(result);
  }
}

// An empty draw is legal, so the checks return false to skip it but must not set an error. This
// holds for zero vertices as well as for zero instances.
TEST_F(DrawValidationTest, ZeroCountsAreSilent) {
  const std::function<bool()> silent[] = {
      [&] { return _vorn_check_DrawArrays(ctx, GL_TRIANGLES, 0, 0); },
      [&] { return _vorn_check_DrawArraysInstanced(ctx, GL_TRIANGLES, 0, 3, 0); },
      [&] { return _vorn_check_DrawElements(ctx, GL_TRIANGLES, 0, GL_UNSIGNED_SHORT, indices_, 0); },
      [&] { return _vorn_check_DrawElementsInstanced(ctx, GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices_, 0); },
      [&] { return _vorn_check_DrawRangeElements(ctx, GL_TRIANGLES, 0, 0, 0, GL_UNSIGNED_SHORT, indices_, 0); },
      // Null indices without an element buffer.
      [&] { return _vorn_check_DrawElements(ctx, GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr, 0); },
  };
  for (const auto &check : silent) {
    bool result = true;
    expect_error(GL_NO_ERROR, "", [&] { result = check(); });
    EXPECT_FALSE(result);
  }
}

// Without a geometry stage the adjacency modes are no draw mode; the last
// mode that draws passes.
TEST_F(DrawValidationTest, AdjacencyModesAreRefused) {
  // The four adjacency modes are consecutive, 0xa to 0xd, directly after GL_POLYGON at 9, which is
  // why polygon is the last mode expected to pass.
  for (GLenum mode = GL_LINES_ADJACENCY; mode <= GL_TRIANGLE_STRIP_ADJACENCY; ++mode) {
    expect_error(GL_INVALID_ENUM, "glDrawArrays(mode)", [&] { EXPECT_FALSE(_vorn_check_DrawArrays(ctx, mode, 0, 3)); });
    expect_error(GL_INVALID_ENUM, "glDrawElements(mode)",
                 [&] { EXPECT_FALSE(_vorn_check_DrawElements(ctx, mode, 3, GL_UNSIGNED_BYTE, indices_, 0)); });
  }
  EXPECT_TRUE(_vorn_check_DrawArrays(ctx, GL_POLYGON, 0, 3));
  EXPECT_TRUE(_vorn_check_DrawElements(ctx, GL_POLYGON, 3, GL_UNSIGNED_BYTE, indices_, 0));
}

TEST_F(DrawValidationTest, InsideBeginEnd) {
  // Opens a primitive, during which draw calls are illegal whatever their arguments. It has to be
  // closed again before teardown.
  begin_primitive();
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [&] { _vorn_check_DrawArrays(ctx, GL_POINTS, 0, 3); });
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd",
               [&] { _vorn_check_DrawElements(ctx, GL_POINTS, 3, GL_UNSIGNED_SHORT, indices_, 0); });
  end_primitive();
}

TEST_F(DrawValidationTest, WithoutPositionsDesktopDrawsNothingButES2Does) {
  _vorn_DisableClientState(GL_VERTEX_ARRAY);
  expect_error(GL_NO_ERROR, "", [&] { EXPECT_FALSE(_vorn_check_DrawArrays(ctx, GL_POINTS, 0, 3)); });
  // Generic attribute 0 can supply positions in place of the vertex array, so enabling it alone
  // makes the draw valid.
  _vorn_EnableVertexAttribArrayARB(0);
  EXPECT_TRUE(_vorn_check_DrawArrays(ctx, GL_POINTS, 0, 3));
  _vorn_DisableVertexAttribArrayARB(0);
  // An ES 2 vertex shader can compute positions without any array, so the same draw is accepted
  // there. The API is switched by hand and set back, since teardown expects the desktop context.
  ctx->API = API_OPENGLES2;
  EXPECT_TRUE(_vorn_check_DrawArrays(ctx, GL_POINTS, 0, 3));
  ctx->API = API_OPENGL;
}

TEST_F(DrawValidationTest, IncompleteFramebufferRefusesWithTheCallersName) {
  // The status is overwritten directly instead of building a broken framebuffer, and restored at
  // the end.
  ctx->DrawBuffer->CompletenessStatus = GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
  // Goes through the vbo_exec entry points and not the checks, because the error text has to begin
  // with the name of the call the application made.
  expect_error(GL_INVALID_FRAMEBUFFER_OPERATION, "glDrawArrays(incomplete framebuffer)",
               [&] { vbo_exec_DrawArrays(GL_POINTS, 0, 3); });
  expect_error(GL_INVALID_FRAMEBUFFER_OPERATION, "glDrawArraysInstanced(invalid to render)(incomplete framebuffer)",
               [&] { vbo_exec_DrawArraysInstanced(GL_POINTS, 0, 3, 2); });
  // The refusal must come before the draw hook is reached.
  EXPECT_TRUE(draws().empty());
  ctx->DrawBuffer->CompletenessStatus = GL_FRAMEBUFFER_COMPLETE;
}

TEST_F(DrawValidationTest, InstancedArraysInsideADisplayList) {
  // The flag is set by hand to imitate an open list without starting one.
  ctx->ListState.list_compile_flag = 1;
  expect_error(GL_INVALID_OPERATION, "glDrawArraysInstanced(display list",
               [&] { _vorn_check_DrawArraysInstanced(ctx, GL_POINTS, 0, 3, 1); });
  ctx->ListState.list_compile_flag = 0;
}

TEST_F(DrawValidationTest, ElementBufferSizeIsAWarningNotAnError) {
  GLuint name = 0;
  _vorn_GenBuffersARB(1, &name);
  _vorn_BindBufferARB(GL_ELEMENT_ARRAY_BUFFER, name);
  // One byte too small: 100 indices of 4 bytes need 400.
  _vorn_BufferDataARB(GL_ELEMENT_ARRAY_BUFFER, 399, nullptr, GL_STATIC_DRAW);
  const bool printed = messages_printed();
  ::testing::internal::CaptureStderr();
  // With an element buffer bound, the null pointer means offset 0 and is not a missing index
  // array.
  EXPECT_FALSE(_vorn_check_DrawElements(ctx, GL_POINTS, 100, GL_UNSIGNED_INT, nullptr, 0));
  EXPECT_FALSE(_vorn_check_DrawRangeElements(ctx, GL_POINTS, 0, 9, 100, GL_UNSIGNED_INT, nullptr, 0));
  EXPECT_FALSE(_vorn_check_DrawElementsInstanced(ctx, GL_POINTS, 100, GL_UNSIGNED_INT, nullptr, 2));
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  // The warning texts are compared only when messages are printed at all. The refusals and the
  // absence of a GL error are checked either way.
  if (printed) {
    EXPECT_NE(out.find("glDrawElements index out of buffer bounds"), std::string::npos) << out;
    EXPECT_NE(out.find("glDrawRangeElements index out of buffer bounds"), std::string::npos) << out;
    EXPECT_NE(out.find("glDrawElementsInstanced index out of buffer bounds"), std::string::npos) << out;
  }
  // Exactly 400 bytes is enough, which fixes the limit as inclusive.
  _vorn_BufferDataARB(GL_ELEMENT_ARRAY_BUFFER, 400, nullptr, GL_STATIC_DRAW);
  EXPECT_TRUE(_vorn_check_DrawElements(ctx, GL_POINTS, 100, GL_UNSIGNED_INT, nullptr, 0));
  // The same count at an offset would read past the end: refused too.
  EXPECT_FALSE(_vorn_check_DrawElements(ctx, GL_POINTS, 100, GL_UNSIGNED_INT, reinterpret_cast<GLvoid *>(4), 0));
}

// Offsets are compared unsigned and unwrapped: none of these may pass the
// element-buffer size test, and none reaches the index scan of the range
// test (which would read outside the buffer).
TEST_F(DrawValidationTest, ElementBufferOffsetsPastTheEndAreRefused) {
  GLuint name = 0;
  _vorn_GenBuffersARB(1, &name);
  _vorn_BindBufferARB(GL_ELEMENT_ARRAY_BUFFER, name);
  _vorn_BufferDataARB(GL_ELEMENT_ARRAY_BUFFER, 400, nullptr, GL_STATIC_DRAW);
  // Turns on the range test that scans the indices, so a bad offset slipping past the size test
  // would lead to a read outside the buffer.
  ctx->Const.CheckArrayBounds = 1;
  struct offset_case {
    uintptr_t offset;
    GLsizei count;
  };
  // The buffer has 400 bytes and an index takes 4. Offset 2^63 would be negative if compared
  // signed. UINTPTR_MAX - 3 plus 4 and UINTPTR_MAX - 399 plus 400 both wrap to 0 and would look
  // small. The last three pass the end plainly: 400 + 4, 397 + 4 and 4 + 400.
  const offset_case refused[] = {
      {uintptr_t{1} << 63, 1},
      {(uintptr_t{1} << 63) + 4, 100},
      {UINTPTR_MAX, 1},
      {UINTPTR_MAX - 3, 1},
      {UINTPTR_MAX - 399, 100},
      {400, 1},
      {397, 1},
      {4, 100},
  };
  for (const offset_case &c : refused) {
    SCOPED_TRACE(c.offset);
    const auto *indices = reinterpret_cast<const GLvoid *>(c.offset);
    EXPECT_FALSE(_vorn_check_DrawElements(ctx, GL_POINTS, c.count, GL_UNSIGNED_INT, indices, 0));
    EXPECT_FALSE(_vorn_check_DrawRangeElements(ctx, GL_POINTS, 0, 3, c.count, GL_UNSIGNED_INT, indices, 0));
    EXPECT_FALSE(_vorn_check_DrawElementsInstanced(ctx, GL_POINTS, c.count, GL_UNSIGNED_INT, indices, 1));
  }
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  // The last index ending exactly at the end still passes.
  ctx->Const.CheckArrayBounds = 0;
  // 396 + 4 is exactly 400. Bounds checking is off for this one because the buffer was created
  // without data, so its index values are undefined and a scan could refuse them.
  EXPECT_TRUE(_vorn_check_DrawElements(ctx, GL_POINTS, 1, GL_UNSIGNED_INT, reinterpret_cast<GLvoid *>(396), 0));
}

TEST_F(DrawValidationTest, IndexRangeWithBoundsChecking) {
  ctx->Const.CheckArrayBounds = 1;
  GLuint vb = 0;
  _vorn_GenBuffersARB(1, &vb);
  _vorn_BindBufferARB(GL_ARRAY_BUFFER, vb);
  // Room for four vertices of 12 bytes, so the highest valid index is 3.
  _vorn_BufferDataARB(GL_ARRAY_BUFFER, 4 * 12, nullptr, GL_STATIC_DRAW);
  // The pointer call takes the array buffer bound at that moment, so the bind has to come first.
  // The null pointer is then offset 0 in that buffer.
  _vorn_VertexPointer(3, GL_FLOAT, 0, nullptr);
  const GLushort ok[] = {0, 3}, bad[] = {1, 4};
  EXPECT_TRUE(_vorn_check_DrawElements(ctx, GL_POINTS, 2, GL_UNSIGNED_SHORT, ok, 0));
  EXPECT_FALSE(_vorn_check_DrawElements(ctx, GL_POINTS, 2, GL_UNSIGNED_SHORT, bad, 0));
  // The base vertex is added before the range test: 3 + 1 = 4 is past the end, and 0 - 1 in the
  // next line falls before the start.
  EXPECT_FALSE(_vorn_check_DrawElements(ctx, GL_POINTS, 2, GL_UNSIGNED_SHORT, ok, 1));
  EXPECT_FALSE(_vorn_check_DrawElements(ctx, GL_POINTS, 2, GL_UNSIGNED_SHORT, ok, -1));
  // Vertices 1 to 3 fit, while the next line asks for 2 to 4. Like the index cases, it is refused
  // without a GL error.
  EXPECT_TRUE(_vorn_check_DrawArrays(ctx, GL_POINTS, 1, 3));
  EXPECT_FALSE(_vorn_check_DrawArrays(ctx, GL_POINTS, 2, 3));
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DrawValidationTest, LargestIndexInBuffer) {
  const GLushort client[] = {3, 9, 2};
  EXPECT_EQ(_vorn_largest_index_in_buffer(ctx, 3, GL_UNSIGNED_SHORT, client, ctx->Shared->NullBufferObj), 9u);
  // 70000 does not fit in 16 bits, so a scan that used the wrong index width could not return it.
  const GLuint values[] = {1, 70000, 5};
  GLuint name = 0;
  _vorn_GenBuffersARB(1, &name);
  _vorn_BindBufferARB(GL_ELEMENT_ARRAY_BUFFER, name);
  _vorn_BufferDataARB(GL_ELEMENT_ARRAY_BUFFER, sizeof(values), values, GL_STATIC_DRAW);
  EXPECT_EQ(_vorn_largest_index_in_buffer(ctx, 3, GL_UNSIGNED_INT, nullptr, ctx->Array.ElementArrayBufferObj), 70000u);
  // Reading the indices must not leave the buffer mapped, so its pointer has to be null again
  // afterwards.
  EXPECT_EQ(ctx->Array.ElementArrayBufferObj->Pointer, nullptr);
}

}  // namespace
