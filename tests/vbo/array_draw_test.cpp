// Array and element draws reach the draw hook as primitive lists.
#include <cstring>

#include "draw_fixture.h"
#include "main/bufferobj.h"
#include "main/varray.h"
#include "program/program.h"

namespace {

// Expected values of one primitive in a draw. Pieces cut apart by a restart index each carry begin
// and end, while merged index lists share one pair: begin on the first and end on the last.
struct prim_want {
  GLuint start, count;
  bool begin, end;
  GLint base_vertex;
  GLuint instances;
};

// Expected values of one draw. The tests fill it by position, so the order of the fields matters.
struct draw_want {
  std::vector<prim_want> prims;
  bool indexed;
  bool bounds_valid;
  GLuint min, max;
};

// Compares a recorded draw with the expected one. The mode is passed separately because all
// primitives of a draw checked here share it.
void expect_draw(const recorded_draw &got, const draw_want &want, GLenum mode) {
  EXPECT_EQ(got.indexed, want.indexed);
  EXPECT_EQ(got.bounds_valid, want.bounds_valid);
  // An indexed draw without valid bounds must still carry the expected min and max, which the
  // tests give as all ones. Only a non-indexed draw without bounds skips the comparison.
  if (want.bounds_valid || want.indexed) {
    EXPECT_EQ(got.min, want.min);
    EXPECT_EQ(got.max, want.max);
  }
  // A mismatch leaves this function before the loop can index past the recorded primitives, but
  // the calling test carries on.
  ASSERT_EQ(got.prims.size(), want.prims.size());
  for (size_t i = 0; i < want.prims.size(); i++) {
    const vbo_prim &p = got.prims[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(p.mode, mode);
    EXPECT_EQ(p.indexed, want.indexed);
    EXPECT_EQ(p.start, want.prims[i].start);
    EXPECT_EQ(p.count, want.prims[i].count);
    EXPECT_EQ(p.begin, want.prims[i].begin);
    EXPECT_EQ(p.end, want.prims[i].end);
    EXPECT_EQ(p.weak, 0u);
    EXPECT_EQ(p.pad, 0u);
    EXPECT_EQ(p.base_vertex, want.prims[i].base_vertex);
    EXPECT_EQ(p.instance_count, want.prims[i].instances);
  }
}

class ArrayDrawTest : public DrawTest {
 protected:
  // The base set-up has to come first, as the calls after it and the error check need the context.
  // Stride 0 means tightly packed, so each position takes 12 bytes.
  void SetUp() override {
    DrawTest::SetUp();
    _vorn_VertexPointer(3, GL_FLOAT, 0, vertices_);
    _vorn_EnableClientState(GL_VERTEX_ARRAY);
    ASSERT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  }

  // An element buffer holding data, bound.
  GLuint element_buffer(const void *data, GLsizeiptr size) {
    // The buffer stays bound after the return. From then on the pointer arguments of element draws
    // are byte offsets into it, not client addresses.
    GLuint name = 0;
    _vorn_GenBuffersARB(1, &name);
    _vorn_BindBufferARB(GL_ELEMENT_ARRAY_BUFFER, name);
    _vorn_BufferDataARB(GL_ELEMENT_ARRAY_BUFFER, size, data, GL_STATIC_DRAW);
    return name;
  }

  // Sets the context fields directly instead of going through the GL entry points.
  void restart(GLuint index) {
    ctx->Array.PrimitiveRestart = 1;
    ctx->Array.RestartIndex = index;
  }

  // Room for 64 positions of 3 floats in client memory.
  float vertices_[3 * 64] = {};
};

struct array_case {
  const char *what;
  GLint first;
  GLsizei count;
  bool restart;
  GLuint restart_index;
  std::vector<prim_want> prims;  // empty: nothing drawn
};

TEST_F(ArrayDrawTest, DrawArraysPrimitivesAndRestart) {
  // The restart vertex belongs to neither piece: index 4 within 0 to 9 gives 4 vertices from 0 and
  // 5 vertices from 5. A piece without vertices is left out, so a restart at 19 leaves only 9
  // vertices from 10, and a restart on the sole vertex leaves nothing to draw.
  const array_case cases[] = {
      {"plain", 0, 10, false, 0, {{0, 10, true, true, 0, 1}}},
      {"restart inside", 0, 10, true, 4, {{0, 4, true, true, 0, 1}, {5, 5, true, true, 0, 1}}},
      {"restart inside, first 10", 10, 10, true, 14, {{10, 4, true, true, 0, 1}, {15, 5, true, true, 0, 1}}},
      {"restart outside", 10, 10, true, 5, {{10, 10, true, true, 0, 1}}},
      {"restart at first", 10, 10, true, 10, {{11, 9, true, true, 0, 1}}},
      {"restart at last", 10, 10, true, 19, {{10, 9, true, true, 0, 1}}},
      {"restart is the one vertex", 3, 1, true, 3, {}},
  };
  for (const array_case &c : cases) {
    SCOPED_TRACE(c.what);
    draws().clear();
    ctx->Array.PrimitiveRestart = c.restart;
    ctx->Array.RestartIndex = c.restart_index;
    expect_error(GL_NO_ERROR, "", [&] { vbo_exec_DrawArrays(GL_LINE_STRIP, c.first, c.count); });
    if (c.prims.empty()) {
      EXPECT_TRUE(draws().empty());
      continue;
    }
    ASSERT_EQ(draws().size(), 1u);
    // The bounds cover the whole requested range even where a restart trims it: with first 10 and
    // a restart at 10 the primitive starts at 11, but min stays 10 and max is 10 + 10 - 1 = 19.
    expect_draw(draws()[0],
                {c.prims, false, true, static_cast<GLuint>(c.first), static_cast<GLuint>(c.first + c.count - 1)},
                GL_LINE_STRIP);
  }
}

TEST_F(ArrayDrawTest, InstancedArraysCarryTheInstanceCount) {
  vbo_exec_DrawArraysInstanced(GL_TRIANGLES, 3, 6, 7);
  ASSERT_EQ(draws().size(), 1u);
  // Six vertices from 3 reach 3 + 6 - 1 = 8. The instance count travels in the primitive and
  // doesn't multiply the draws.
  expect_draw(draws()[0], {{{3, 6, true, true, 0, 7}}, false, true, 3, 8}, GL_TRIANGLES);
}

TEST_F(ArrayDrawTest, ElementDrawsPassTheIndexBuffer) {
  const GLushort indices[] = {0, 1, 2, 2, 1, 3};
  struct element_case {
    const char *what;
    std::function<void()> call;
    draw_want want;
  };
  // Only the range calls supply bounds; the others leave them invalid with min and max all ones. A
  // base vertex is carried in the primitive and not added to the bounds, so range 1 to 3 with base
  // 2 still reports 1 and 3.
  const element_case cases[] = {
      {"glDrawElements",
       [&] { vbo_exec_DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, indices); },
       {{{0, 6, true, true, 0, 1}}, true, false, 0xFFFFFFFFu, 0xFFFFFFFFu}},
      {"base vertex",
       [&] { vbo_exec_DrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, indices, 5); },
       {{{0, 6, true, true, 5, 1}}, true, false, 0xFFFFFFFFu, 0xFFFFFFFFu}},
      {"instanced",
       [&] { vbo_exec_DrawElementsInstanced(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, indices, 3); },
       {{{0, 6, true, true, 0, 3}}, true, false, 0xFFFFFFFFu, 0xFFFFFFFFu}},
      {"range",
       [&] { vbo_exec_DrawRangeElements(GL_TRIANGLES, 0, 3, 6, GL_UNSIGNED_SHORT, indices); },
       {{{0, 6, true, true, 0, 1}}, true, true, 0, 3}},
      {"range base vertex",
       [&] { vbo_exec_DrawRangeElementsBaseVertex(GL_TRIANGLES, 1, 3, 6, GL_UNSIGNED_SHORT, indices, 2); },
       {{{0, 6, true, true, 2, 1}}, true, true, 1, 3}},
  };
  for (const element_case &c : cases) {
    SCOPED_TRACE(c.what);
    draws().clear();
    expect_error(GL_NO_ERROR, "", c.call);
    ASSERT_EQ(draws().size(), 1u);
    const recorded_draw &d = draws()[0];
    expect_draw(d, c.want, GL_TRIANGLES);
    EXPECT_EQ(d.ib.count, 6u);
    EXPECT_EQ(d.ib.type, static_cast<GLenum>(GL_UNSIGNED_SHORT));
    // No element buffer is bound, so the draw names the shared null buffer object and data is the
    // caller's own address.
    EXPECT_EQ(d.ib.buffer, ctx->Shared->NullBufferObj);
    EXPECT_EQ(d.ib.data, indices);
  }
}

TEST_F(ArrayDrawTest, RangeEndIsClampedToTheIndexTypeAndTheArrays) {
  const GLubyte indices[] = {0, 1, 2};
  // An unsigned byte can't exceed 255, so an end of 300 is lowered to that. The client array
  // doesn't lower it further, although it holds just 64 vertices.
  vbo_exec_DrawRangeElements(GL_TRIANGLES, 0, 300, 3, GL_UNSIGNED_BYTE, indices);
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(draws()[0].max, 255u);

  // A vertex array in a 10-element buffer: the end stops at element 9.
  GLuint vb = 0;
  _vorn_GenBuffersARB(1, &vb);
  _vorn_BindBufferARB(GL_ARRAY_BUFFER, vb);
  // Each position takes 12 bytes, so the store holds elements 0 to 9.
  _vorn_BufferDataARB(GL_ARRAY_BUFFER, 10 * 12, nullptr, GL_STATIC_DRAW);
  // With an array buffer bound, the null pointer means offset 0 in that buffer. The call also
  // moves the vertex array from client memory to the buffer.
  _vorn_VertexPointer(3, GL_FLOAT, 0, nullptr);
  draws().clear();
  vbo_exec_DrawRangeElements(GL_TRIANGLES, 0, 200, 3, GL_UNSIGNED_BYTE, indices);
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(draws()[0].min, 0u);
  EXPECT_EQ(draws()[0].max, 9u);

  // No element valid at all: the indices would read past the buffer, so
  // nothing is drawn.
  _vorn_BufferDataARB(GL_ARRAY_BUFFER, 4, nullptr, GL_STATIC_DRAW);
  _vorn_VertexPointer(3, GL_FLOAT, 0, nullptr);
  draws().clear();
  // The 4-byte store can't hold even one 12-byte position, so no end value could make this range
  // valid.
  vbo_exec_DrawRangeElements(GL_TRIANGLES, 0, 2, 3, GL_UNSIGNED_BYTE, indices);
  EXPECT_TRUE(draws().empty());
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(ArrayDrawTest, ElementBufferDrawsPassTheBufferAndOffset) {
  const GLuint indices[] = {0, 1, 2, 3};
  const GLuint name = element_buffer(indices, sizeof(indices));
  // The 8 is a byte offset, the third 4-byte index, and it reaches the hook unchanged in data.
  vbo_exec_DrawElements(GL_POINTS, 2, GL_UNSIGNED_INT, reinterpret_cast<const GLvoid *>(8));
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(draws()[0].ib.buffer->Name, name);
  EXPECT_EQ(draws()[0].ib.data, reinterpret_cast<const GLvoid *>(8));
}

TEST_F(ArrayDrawTest, MultiDrawMergesIndexListsOfOneBuffer) {
  const GLushort indices[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  element_buffer(indices, sizeof(indices));
  const GLsizei counts[] = {3, 2};
  // Offset 6 is 3 two-byte indices into the buffer, so the second list can be expressed as start 3
  // and both fit in one draw.
  const GLvoid *aligned[] = {reinterpret_cast<const GLvoid *>(0), reinterpret_cast<const GLvoid *>(6)};
  vbo_exec_MultiDrawElements(GL_TRIANGLES, counts, GL_UNSIGNED_SHORT, aligned, 2);
  ASSERT_EQ(draws().size(), 1u);
  expect_draw(draws()[0], {{{0, 3, true, false, 0, 1}, {3, 2, false, true, 0, 1}}, true, false, ~0u, ~0u},
              GL_TRIANGLES);
  // The shared index range has to reach the end of the second list, 3 + 2 = 5. It begins at the
  // lowest offset, here 0, hence the null data pointer.
  EXPECT_EQ(draws()[0].ib.count, 5u);
  EXPECT_EQ(draws()[0].ib.data, nullptr);

  draws().clear();
  // Offset 5 is not a whole number of two-byte indices away from offset 0, so no start value can
  // express it. Each list then gets its own draw, with its own data pointer and start 0.
  const GLvoid *odd[] = {reinterpret_cast<const GLvoid *>(0), reinterpret_cast<const GLvoid *>(5)};
  vbo_exec_MultiDrawElements(GL_TRIANGLES, counts, GL_UNSIGNED_SHORT, odd, 2);
  ASSERT_EQ(draws().size(), 2u);
  EXPECT_EQ(draws()[1].ib.data, odd[1]);
  EXPECT_EQ(draws()[1].ib.count, 2u);
  EXPECT_EQ(draws()[1].prims[0].start, 0u);

  // Base vertices sit in the individual primitives, so lists with different ones can still be
  // merged.
  const GLint base[] = {4, 9};
  draws().clear();
  vbo_exec_MultiDrawElementsBaseVertex(GL_TRIANGLES, counts, GL_UNSIGNED_SHORT, aligned, 2, base);
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(draws()[0].prims[0].base_vertex, 4);
  EXPECT_EQ(draws()[0].prims[1].base_vertex, 9);
}

TEST_F(ArrayDrawTest, MultiDrawFromClientMemoryDrawsOnePrimitivePerCall) {
  const GLushort a[] = {0, 1, 2}, b[] = {3, 4, 5};
  const GLsizei counts[] = {3, 3};
  // The lists are separate client arrays with no common buffer to count starts from, so each keeps
  // its own pointer and draw.
  const GLvoid *lists[] = {a, b};
  vbo_exec_MultiDrawElements(GL_TRIANGLES, counts, GL_UNSIGNED_SHORT, lists, 2);
  ASSERT_EQ(draws().size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    EXPECT_EQ(draws()[i].prims.size(), 1u);
    EXPECT_EQ(draws()[i].ib.data, lists[i]);
  }
}

TEST_F(ArrayDrawTest, MultiDrawRefusesAllWhenOneListIsBad) {
  const GLushort a[] = {0, 1, 2};
  // The negative second count refuses the whole call, so the valid first list isn't drawn either.
  const GLsizei counts[] = {3, -1};
  const GLvoid *lists[] = {a, a};
  // A bad list is reported under the name of the single draw call, a bad primcount under
  // glMultiDrawElements, and the base vertex variant uses that same name.
  expect_error(GL_INVALID_VALUE, "glDrawElements(count)",
               [&] { vbo_exec_MultiDrawElements(GL_TRIANGLES, counts, GL_UNSIGNED_SHORT, lists, 2); });
  expect_error(GL_INVALID_VALUE, "glMultiDrawElements(primcount=-2)",
               [&] { vbo_exec_MultiDrawElements(GL_TRIANGLES, counts, GL_UNSIGNED_SHORT, lists, -2); });
  expect_error(GL_INVALID_VALUE, "glMultiDrawElements(primcount=-1)", [&] {
    vbo_exec_MultiDrawElementsBaseVertex(GL_TRIANGLES, counts, GL_UNSIGNED_SHORT, lists, -1, nullptr);
  });
  EXPECT_TRUE(draws().empty());
}

// A list with nothing to draw, or refused with a warning, is dropped alone.
TEST_F(ArrayDrawTest, MultiDrawDropsEmptyOrRefusedListsAlone) {
  const GLushort a[] = {0, 1, 2}, b[] = {3, 4, 5};
  // The middle list has a count of zero, so its null pointer does no harm and the two lists around
  // it are drawn.
  const GLsizei counts[] = {3, 0, 3};
  const GLvoid *lists[] = {a, nullptr, b};
  expect_error(GL_NO_ERROR, "", [&] { vbo_exec_MultiDrawElements(GL_TRIANGLES, counts, GL_UNSIGNED_SHORT, lists, 3); });
  ASSERT_EQ(draws().size(), 2u);
  EXPECT_EQ(draws()[0].ib.data, a);
  EXPECT_EQ(draws()[1].ib.data, b);

  // In a buffer: the list at a wrapped offset is refused, the two others
  // merge with their true starts and base vertices.
  const GLushort indices[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  element_buffer(indices, sizeof(indices));
  const GLsizei counts2[] = {2, 3, 3};
  // Offsets 10 and 2 stand for indices 5 and 1. The merged draw begins at the lowest surviving
  // offset, 2, which makes the starts (10 - 2) / 2 = 4 and 0.
  const GLvoid *offsets[] = {reinterpret_cast<const GLvoid *>(10), reinterpret_cast<const GLvoid *>(uintptr_t{1} << 63),
                             reinterpret_cast<const GLvoid *>(2)};
  const GLint base[] = {7, 8, 9};
  draws().clear();
  expect_error(GL_NO_ERROR, "", [&] {
    vbo_exec_MultiDrawElementsBaseVertex(GL_TRIANGLES, counts2, GL_UNSIGNED_SHORT, offsets, 3, base);
  });
  ASSERT_EQ(draws().size(), 1u);
  // The primitives keep the order of the call, not of the offsets. Base vertex 8 goes with its
  // refused list, and begin and end fall on the first and last survivors.
  expect_draw(draws()[0], {{{4, 2, true, false, 7, 1}, {0, 3, false, true, 9, 1}}, true, false, ~0u, ~0u},
              GL_TRIANGLES);
  EXPECT_EQ(draws()[0].ib.data, reinterpret_cast<const GLvoid *>(2));
  // The range must cover the furthest end of any list: the larger of 4 + 2 and 0 + 3.
  EXPECT_EQ(draws()[0].ib.count, 6u);

  // Every list refused: nothing drawn, no error.
  const GLsizei zeros[] = {0, 0};
  draws().clear();
  expect_error(GL_NO_ERROR, "",
               [&] { vbo_exec_MultiDrawElements(GL_TRIANGLES, zeros, GL_UNSIGNED_SHORT, offsets, 2); });
  EXPECT_TRUE(draws().empty());
}

TEST_F(ArrayDrawTest, NegativeFirstDrawsNothing) {
  expect_error(GL_INVALID_VALUE, "glDrawArrays(first)", [&] { vbo_exec_DrawArrays(GL_POINTS, -1, 3); });
  // The message prints the value as given, so the smallest 32-bit integer shows up with its sign.
  expect_error(GL_INVALID_VALUE, "glDrawArraysInstanced(first=-2147483648)",
               [&] { vbo_exec_DrawArraysInstanced(GL_POINTS, INT32_MIN, 3, 2); });
  EXPECT_TRUE(draws().empty());
}

TEST_F(ArrayDrawTest, MultiDrawArraysAndMultiModeGoThroughTheExecTable) {
  vbo_exec_setup(ctx);  // the draw entries sit in the exec table
  const GLint first[] = {0, 4, 8};
  const GLsizei count[] = {3, 0, 2};
  // The middle count is zero, so just two draws arrive and the second is the list starting at 8.
  _vorn_MultiDrawArraysEXT(GL_POINTS, first, count, 3);
  ASSERT_EQ(draws().size(), 2u);
  EXPECT_EQ(draws()[1].prims[0].start, 8u);
  // A list refused for its own reasons leaves the others drawn.
  const GLint bad_first[] = {0, -4, 8};
  const GLsizei counts3[] = {3, 3, 2};
  draws().clear();
  expect_error(GL_INVALID_VALUE, "glDrawArrays(first)",
               [&] { _vorn_MultiDrawArraysEXT(GL_POINTS, bad_first, counts3, 3); });
  EXPECT_EQ(draws().size(), 2u);
  draws().clear();
  expect_error(GL_INVALID_VALUE, "glMultiDrawArrays(primcount=-1)",
               [&] { _vorn_MultiDrawArraysEXT(GL_POINTS, first, count, -1); });
  EXPECT_TRUE(draws().empty());

  // The padding puts the modes 8 bytes apart. The stride argument gives that distance in bytes, so
  // the call has to step by it and not by the size of a GLenum.
  struct {
    GLenum mode;
    GLuint pad;
  } modes[3] = {{GL_LINES, 0}, {GL_TRIANGLES, 0}, {GL_POINTS, 0}};
  draws().clear();
  _vorn_MultiModeDrawArraysIBM(&modes[0].mode, first, count, 3, sizeof(modes[0]));
  // The second list has a count of zero, so GL_TRIANGLES is never drawn, and GL_POINTS shows that
  // each mode stays paired with its own list.
  ASSERT_EQ(draws().size(), 2u);
  EXPECT_EQ(draws()[0].prims[0].mode, static_cast<GLenum>(GL_LINES));
  EXPECT_EQ(draws()[1].prims[0].mode, static_cast<GLenum>(GL_POINTS));

  const GLubyte idx[] = {0, 1, 2};
  const GLvoid *lists[] = {idx, idx, idx};
  draws().clear();
  // The same counts apply, so again the middle list drops out.
  _vorn_MultiModeDrawElementsIBM(&modes[0].mode, count, GL_UNSIGNED_BYTE, lists, 3, sizeof(modes[0]));
  ASSERT_EQ(draws().size(), 2u);
  EXPECT_TRUE(draws()[0].indexed);
}

TEST_F(ArrayDrawTest, MinMaxIndexSkipsTheRestartIndex) {
  const GLuint indices[] = {7, 3, 0xFFFF, 9};
  vbo_prim prim{};
  prim.count = 4;
  prim.start = 2;  // not used
  vbo_index_buffer ib{4, GL_UNSIGNED_INT, ctx->Shared->NullBufferObj, indices};
  GLuint lo = 0, hi = 0;
  vbo_get_minmax_index(ctx, &prim, &ib, &lo, &hi);
  EXPECT_EQ(lo, 3u);
  // With restart off, 0xFFFF is an ordinary index and becomes the maximum; once restart is on it
  // is skipped and 9 takes its place.
  EXPECT_EQ(hi, 0xFFFFu);
  restart(0xFFFF);
  vbo_get_minmax_index(ctx, &prim, &ib, &lo, &hi);
  EXPECT_EQ(hi, 9u);

  const GLushort all_restart[] = {5, 5, 5};
  restart(5);
  prim.count = 3;
  vbo_index_buffer ib16{3, GL_UNSIGNED_SHORT, ctx->Shared->NullBufferObj, all_restart};
  vbo_get_minmax_index(ctx, &prim, &ib16, &lo, &hi);
  // With every index skipped, both results keep their starting values. A minimum above the maximum
  // therefore means that no index was found.
  EXPECT_EQ(lo, 0xFFFFFFFFu);
  EXPECT_EQ(hi, 0u);

  // Indices in a buffer are read through a mapping that is released after.
  const GLubyte bytes[] = {4, 2, 8, 6};
  element_buffer(bytes, sizeof(bytes));
  ctx->Array.PrimitiveRestart = 0;
  prim.count = 2;
  // Offset 2 with a count of 2 reads the bytes 8 and 6, giving 6 and 8.
  vbo_index_buffer ib8{2, GL_UNSIGNED_BYTE, ctx->Array.ElementArrayBufferObj, reinterpret_cast<const GLvoid *>(2)};
  vbo_get_minmax_index(ctx, &prim, &ib8, &lo, &hi);
  EXPECT_EQ(lo, 6u);
  EXPECT_EQ(hi, 8u);
  EXPECT_EQ(ctx->Array.ElementArrayBufferObj->Pointer, nullptr);

  // Only the indices inside the buffer are read, whatever the offset.
  struct clip_case {
    uintptr_t offset;
    GLuint count, lo, hi;
  };
  // The buffer holds 4 bytes. Offset 3 leaves one of the four requested indices, the 6, and offset
  // 4 leaves none. The huge offsets must be caught before a count is added: UINTPTR_MAX + 2 wraps
  // round to 1, which would look like a position inside the buffer.
  const clip_case clips[] = {
      {3, 4, 6, 6},
      {4, 1, ~0u, 0},
      {uintptr_t{1} << 63, 2, ~0u, 0},
      {UINTPTR_MAX, 2, ~0u, 0},
  };
  for (const clip_case &c : clips) {
    SCOPED_TRACE(c.offset);
    prim.count = c.count;
    vbo_index_buffer clipped{c.count, GL_UNSIGNED_BYTE, ctx->Array.ElementArrayBufferObj,
                             reinterpret_cast<const GLvoid *>(c.offset)};
    vbo_get_minmax_index(ctx, &prim, &clipped, &lo, &hi);
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
  }
  EXPECT_EQ(ctx->Array.ElementArrayBufferObj->Pointer, nullptr);
}

TEST_F(ArrayDrawTest, DrawInputsFollowTheArraysAndCurrentValues) {
  vbo_module_context *vbo = vbo_context(ctx);
  float colors[4 * 8] = {};
  _vorn_ColorPointer(4, GL_FLOAT, 0, colors);
  _vorn_EnableClientState(GL_COLOR_ARRAY);
  vbo_exec_DrawArrays(GL_POINTS, 0, 1);
  ASSERT_EQ(draws().size(), 1u);
  // This refers into the recorded draw, so the list of draws must not change while it is in use.
  const auto &in = draws()[0].inputs;
  gl_vertex_array_object *obj = ctx->Array.ArrayObj;
  // An input comes from its array when that is enabled and from the stored current value
  // otherwise. Position and colour have arrays here; the normal has none.
  EXPECT_EQ(in[0], &obj->Vertex);
  EXPECT_EQ(in[2], &vbo->currval[2]);  // normal from its current value
  EXPECT_EQ(in[3], &obj->Color);
  // Without a vertex program the inputs from 16 on carry the 12 material values, and the last
  // four, 28 to 31, take the current values of generics 12 to 15.
  for (unsigned i = 0; i < 12; i++)
    EXPECT_EQ(in[16 + i], &vbo->mat_currval[i]);
  for (unsigned i = 0; i < 4; i++)
    EXPECT_EQ(in[28 + i], &vbo->generic_currval[12 + i]);
  // One bit for each input fed by an array: bit 0 for position and bit 3 for colour, 1 + 8 = 9.
  EXPECT_EQ(ctx->varying_vp_inputs, 0x9u);

  // An enabled point-size array takes the colour-index input.
  ctx->Array.ArrayObj->PointSize.enabled = 1;
  // The inputs are gathered directly, without a draw, so they are read from the module's own array
  // below.
  vbo_gather_draw_inputs(ctx);
  EXPECT_EQ(vbo->exec.array.inputs[6], &obj->PointSize);
}

TEST_F(ArrayDrawTest, DrawInputsWithVertexPrograms) {
  vbo_module_context *vbo = vbo_context(ctx);
  gl_vertex_array_object *obj = ctx->Array.ArrayObj;
  float attribs[4 * 8] = {};
  // The conventional vertex array is still enabled from the set-up, so it competes with generic 0
  // for input 0. Generic 3 has no such rival, as the colour array is off.
  _vorn_VertexAttribPointerARB(0, 4, GL_FLOAT, GL_FALSE, 0, attribs);
  _vorn_VertexAttribPointerARB(3, 4, GL_FLOAT, GL_FALSE, 0, attribs);
  _vorn_EnableVertexAttribArrayARB(0);
  _vorn_EnableVertexAttribArrayARB(3);
  gl_program *prog = ctx->Driver.NewProgram(ctx, GL_VERTEX_PROGRAM_ARB, 1);
  ASSERT_NE(prog, nullptr);
  // The context's own program is kept so that it can be put back before the test's program is
  // dropped.
  gl_program *saved = ctx->VertexProgram._Current;
  ctx->VertexProgram._Current = prog;
  const auto &in = vbo->exec.array.inputs;

  // ARB or GLSL program: generic 0 stands for the position, generics feed 16-31.
  vbo_gather_draw_inputs(ctx);
  EXPECT_EQ(vbo->exec.array.program_mode, 2u);
  EXPECT_EQ(in[0], &obj->Attrib[0]);
  // Generic 3 doesn't stand in for colour in this mode: input 3 falls back to its current value,
  // and the array appears at 16 + 3 instead.
  EXPECT_EQ(in[3], &vbo->currval[3]);
  EXPECT_EQ(in[16 + 3], &obj->Attrib[3]);
  EXPECT_EQ(in[16 + 4], &vbo->generic_currval[4]);

  // NV program: generic arrays alias the conventional inputs.
  reinterpret_cast<vertex_program_record *>(prog)->NvSyntax = 1;
  vbo_gather_draw_inputs(ctx);
  EXPECT_EQ(vbo->exec.array.program_mode, 1u);
  EXPECT_EQ(in[0], &obj->Attrib[0]);
  // The array now feeds input 3, and the generic input at 16 + 3 goes back to its current value,
  // the reverse of the previous mode.
  EXPECT_EQ(in[3], &obj->Attrib[3]);
  EXPECT_EQ(in[2], &vbo->currval[2]);
  EXPECT_EQ(in[16 + 3], &vbo->generic_currval[3]);

  // The generated fixed-function program counts as no program.
  ctx->VertexProgram._TnlProgram = prog;
  vbo_gather_draw_inputs(ctx);
  EXPECT_EQ(vbo->exec.array.program_mode, 0u);
  EXPECT_EQ(in[0], &obj->Vertex);
  ctx->VertexProgram._TnlProgram = nullptr;

  // Restored before the reference is dropped, so the context isn't left pointing at a program that
  // may be gone. The last call also sets prog to null.
  ctx->VertexProgram._Current = saved;
  _vorn_reference_program(ctx, &prog, nullptr);
}

TEST_F(ArrayDrawTest, DrawsFlushPendingCurrentValuesFirst) {
  // A static lets the hook count without a capture, which a plain function pointer can't have. It
  // keeps its value between runs, so it is reset here.
  static unsigned updates;
  updates = 0;
  ctx->Driver.FlushPendingVertices = [](gl_context *, GLuint flags) {
    EXPECT_EQ(flags, FLUSH_UPDATE_CURRENT);
    updates++;
  };
  // The hook doesn't clear this flag, so the second draw finds it set again and flushes once more,
  // which takes the count to 2.
  ctx->Driver.ExecFlushFlags = FLUSH_UPDATE_CURRENT;
  const GLubyte idx[] = {0, 1, 2};
  vbo_exec_DrawArrays(GL_POINTS, 0, 3);
  EXPECT_EQ(updates, 1u);
  vbo_exec_DrawElements(GL_POINTS, 3, GL_UNSIGNED_BYTE, idx);
  EXPECT_EQ(updates, 2u);
  EXPECT_EQ(draws().size(), 2u);
  ctx->Driver.ExecFlushFlags = 0;
}

TEST_F(ArrayDrawTest, PrimitiveRestartIndex) {
  // Primitive restart became part of core GL in 3.1, so the context is given version 2.1 as well
  // as losing the extension, and the call must be refused.
  ctx->Extensions.NV_primitive_restart = 0;
  ctx->VersionMajor = 2;
  ctx->VersionMinor = 1;
  expect_error(GL_INVALID_OPERATION, "glPrimitiveRestartIndexNV()", [] { _vorn_PrimitiveRestartIndexNV(3); });
  ctx->Extensions.NV_primitive_restart = 1;
  // Even with the extension present, the call isn't allowed between begin and end, so the index is
  // set only after end_primitive().
  begin_primitive();
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [] { _vorn_PrimitiveRestartIndexNV(3); });
  end_primitive();
  // Cleared first so that the comparison below sees only the state bit raised by this one call.
  ctx->NewState = 0;
  _vorn_PrimitiveRestartIndexNV(3);
  EXPECT_EQ(ctx->Array.RestartIndex, 3u);
  EXPECT_EQ(ctx->NewState, _NEW_TRANSFORM);
}

}  // namespace
