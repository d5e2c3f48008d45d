// Display-list vertex capture and playback: for a table of immediate-mode
// sequences, a called list makes the same draw-hook calls (primitives and
// vertex data) and leaves the same current values as the direct calls; in
// compile-and-execute mode the vertices are drawn at once; the stored
// vertices do not follow later changes of the client arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../main/list_compile_fixture.h"
#include "main/dlist.h"
#include "main/remap.h"

namespace {

// Runs small immediate-mode command sequences both directly and through display lists, and
// compares what reaches the draw hook. The parameterised test takes each table entry, issues it
// once directly as the reference, then repeats it in both compile modes. The single tests that
// follow look inside a compiled list: at its first instruction, its flags and the save-side
// primitive state. They then call the list to see how it plays back. Immediate-mode vertices are
// buffered, so a test has to flush before it reads the recorded draws, whereas a captured vertex
// list called outside a primitive draws at once.
struct geometry {
  const char *name;
  // A plain function pointer: the lambdas in the table can convert to it only because they capture
  // nothing, so a sequence may use only globals and its own locals.
  void (*issue)();
  bool arrays = false;  // current values after array draws are undefined
};

// Sets three colour and three position floats per vertex, which gives the vertex size of 6 that a
// later test expects. The last colour set is blue, so blue is also the current colour afterwards.
void colored_triangle() {
  GLF(Begin)(GL_TRIANGLES);
  GLF(Color3f)(1, 0, 0);
  GLF(Vertex3f)(0, 0, 0);
  GLF(Color3f)(0, 1, 0);
  GLF(Vertex3f)(1, 0, 0);
  GLF(Color3f)(0, 0, 1);
  GLF(Vertex3f)(0, 1, 0);
  GLF(End)();
}

// Six points of two floats, with one RGBA colour and one index for each. The client-array state
// keeps pointers to these after the issuing function has returned, so they need static storage.
const GLfloat positions[] = {0, 0, 1, 0, 1, 1, 0, 1, 2, 2, 3, 3};
const GLubyte colors[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8};
const GLushort indices[] = {3, 2, 1, 0, 5, 4};

const geometry geometries[] = {
    {"one coloured triangle", colored_triangle},
    {"a triangle then lines",
     [] {
       colored_triangle();
       GLF(Begin)(GL_LINES);
       GLF(Vertex2f)(0, 0);
       GLF(Vertex2f)(5, 5);
       GLF(End)();
     }},
    {"quads with texture coordinates and normals",
     [] {
       GLF(Begin)(GL_QUADS);
       for (int i = 0; i < 8; i++) {
         GLF(TexCoord2f)(static_cast<GLfloat>(i) / 8, 1);
         // Both attributes change with each vertex. The last one, i = 7, leaves texture coordinate
         // 0.875 and normal z +1 as the current values that the list has to reproduce.
         GLF(Normal3f)(0, 0, i % 2 ? 1.0f : -1.0f);
         GLF(Vertex3f)(static_cast<GLfloat>(i), static_cast<GLfloat>(i * i), 0);
       }
       GLF(End)();
     }},
    {"colour grows inside a primitive",
     [] {
       GLF(Begin)(GL_TRIANGLES);
       GLF(Color3f)(1, 0, 0);
       GLF(Vertex3f)(0, 0, 0);
       GLF(Vertex3f)(1, 0, 0);
       // The colour goes from three to four components after two vertices of the first triangle
       // are already stored. Those two must still come out with alpha 1, and the three-component
       // colour further down must bring alpha back to 1 instead of keeping 0.5.
       GLF(Color4f)(0, 1, 0, 0.5f);
       GLF(Vertex3f)(0, 1, 0);
       GLF(Vertex3f)(2, 2, 2);
       GLF(Color3f)(0, 0, 1);
       GLF(Vertex3f)(3, 2, 2);
       GLF(Vertex3f)(3, 3, 2);
       GLF(End)();
     }},
    {"converted forms: ubyte colours, short vertices",
     [] {
       GLF(Begin)(GL_TRIANGLE_FAN);
       GLF(Color4ub)(255, 128, 0, 255);
       GLF(Vertex2s)(1, 2);
       GLF(Color4ub)(0, 0, 255, 128);
       GLF(Vertex2s)(3, 4);
       // The position grows from two to three components inside the fan, so the two vertices
       // already stored need z = 0.
       GLF(Vertex3i)(5, 6, 7);
       GLF(End)();
     }},
    // clang-format off
    {"glRectf", [] { GLF(Rectf)(1, 2, 3, 4); }},
    // clang-format on
    {"glDrawArrays from client arrays",
     [] {
       GLF(VertexPointer)(2, GL_FLOAT, 0, positions);
       GLF(ColorPointer)(4, GL_UNSIGNED_BYTE, 0, colors);
       GLF(EnableClientState)(GL_VERTEX_ARRAY);
       GLF(EnableClientState)(GL_COLOR_ARRAY);
       // Starts at element 1, so the strip is (1,0), (1,1), (0,1), (2,2). A capture that ignored
       // the first element would start at (0,0) and differ.
       GLF(DrawArrays)(GL_TRIANGLE_STRIP, 1, 4);
     },
     true},
    {"glDrawElements from client arrays",
     [] {
       GLF(VertexPointer)(2, GL_FLOAT, 0, positions);
       GLF(EnableClientState)(GL_VERTEX_ARRAY);
       // The indices 3, 2, 1 and 0, 5, 4 are out of order, so copying the arrays straight through
       // would not match.
       GLF(DrawElements)(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, indices);
     },
     true},
    {"glDrawElements from an element buffer",
     [] {
       GLuint buf;
       GLR(GenBuffers)(1, &buf);
       GLR(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, buf);
       // Buffer commands are not compiled into lists but run at once even under GL_COMPILE, so the
       // indices are in place when the draw below is captured.
       GLR(BufferData)(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
       GLF(VertexPointer)(2, GL_FLOAT, 0, positions);
       GLF(EnableClientState)(GL_VERTEX_ARRAY);
       // With an element buffer bound the pointer is a byte offset: 6 bytes skip three 16-bit
       // indices, so elements 0, 5 and 4 are drawn.
       GLF(DrawElements)(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, reinterpret_cast<const GLvoid *>(uintptr_t{6}));
     },
     true},
    {"glArrayElement inside glBegin",
     [] {
       GLF(VertexPointer)(2, GL_FLOAT, 0, positions);
       GLF(ColorPointer)(4, GL_UNSIGNED_BYTE, 0, colors);
       GLF(EnableClientState)(GL_VERTEX_ARRAY);
       GLF(EnableClientState)(GL_COLOR_ARRAY);
       GLF(Begin)(GL_POINTS);
       GLF(ArrayElement)(5);
       GLF(ArrayElement)(0);
       GLF(End)();
     },
     true},
    {"materials between vertices",
     [] {
       const GLfloat red[4] = {1, 0, 0, 1};
       const GLfloat shine = 20;
       GLF(Begin)(GL_LINE_STRIP);
       GLF(Vertex2f)(0, 0);
       // The materials change after the first vertex, so they have to be kept per vertex and not
       // once per primitive.
       GLF(Materialfv)(GL_FRONT, GL_DIFFUSE, red);
       GLF(Materialfv)(GL_FRONT_AND_BACK, GL_SHININESS, &shine);
       GLF(Vertex2f)(1, 1);
       GLF(Vertex2f)(2, 0);
       GLF(End)();
     }},
};

std::vector<float> current_values() {
  std::vector<float> out;
  static const GLenum pnames[] = {GL_CURRENT_COLOR, GL_CURRENT_NORMAL, GL_CURRENT_TEXTURE_COORDS};
  for (GLenum p : pnames) {
    GLfloat v[4];
    GLF(GetFloatv)(p, v);
    out.insert(out.end(), v, v + 4);
  }
  GLfloat m[4];
  GLF(GetMaterialfv)(GL_FRONT, GL_DIFFUSE, m);
  out.insert(out.end(), m, m + 4);
  // Diffuse is read from the front face and shininess from the back, because the material sequence
  // sets shininess through GL_FRONT_AND_BACK and the back face shows that both were reached.
  GLF(GetMaterialfv)(GL_BACK, GL_SHININESS, m);
  out.push_back(m[0]);
  return out;
}

class CaptureSequenceTest : public ListCompileTest, public ::testing::WithParamInterface<geometry> {};

// The direct run is the reference and is copied before the recorded draws are cleared for the list
// runs. Both list modes must match the same reference.
TEST_P(CaptureSequenceTest, CalledListDrawsWhatTheDirectCallsDraw) {
  const geometry &g = GetParam();
  fresh();
  g.issue();
  // Vertices issued directly can still sit in the immediate-mode store, and without the flush the
  // reference could be incomplete.
  GLF(Flush)();
  const std::vector<seen_draw> direct = draws();
  const std::vector<float> direct_current = current_values();
  // An empty reference would let a list that draws nothing pass the comparisons below.
  ASSERT_FALSE(direct.empty());
  ASSERT_EQ(GLF(GetError)(), static_cast<GLenum>(GL_NO_ERROR));

  // Compiled, then called; compiled and executed at once.
  for (const GLenum mode : {GL_COMPILE, GL_COMPILE_AND_EXECUTE}) {
    fresh();
    draws().clear();
    GLF(NewList)(1, mode);
    g.issue();
    GLF(EndList)();
    // Only a list compiled without execution is called here. In the other mode the commands have
    // already drawn while compiling, and a call would draw them a second time.
    if (mode == GL_COMPILE) {
      EXPECT_TRUE(draws().empty()) << g.name << ": GL_COMPILE draws nothing";
      GLF(CallList)(1);
    }
    GLF(Flush)();
    EXPECT_EQ(drawn_shapes(draws()), drawn_shapes(direct)) << g.name << ", mode " << mode;
    if (!g.arrays) {
      EXPECT_EQ(current_values(), direct_current) << g.name << ", mode " << mode;
    }
    EXPECT_EQ(GLF(GetError)(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// Test names may hold only letters, digits and underscores, so other characters become
// underscores: "a triangle then lines" turns into "a_triangle_then_lines". Two entries must still
// differ after this replacement.
INSTANTIATE_TEST_SUITE_P(Geometry, CaptureSequenceTest, ::testing::ValuesIn(geometries), [](const auto &info) {
  std::string n;
  for (const char *c = info.param.name; *c; c++)
    n += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return n;
});

// The vertex-list node of a list whose first instruction is one.
const vbo_vertex_list_node *first_vertex_list(gl_context *ctx, GLuint name) {
  // The lookup is paired with an unreference before returning, so the node returned is valid only
  // as long as something else keeps the list alive. Do not use it after the list has been
  // redefined or deleted.
  gl_display_list *list = _vorn_lookup_list(ctx, name);
  const gl_list_node *n = list->head;
  // The opcode of vertex lists is read from the context instead of a constant. The node's data
  // starts one list node after the instruction header, and any other first instruction gives null,
  // which the callers assert against.
  const vbo_vertex_list_node *node =
      n[0].opcode == vbo_context(ctx)->save.opcode ? reinterpret_cast<const vbo_vertex_list_node *>(n + 1) : nullptr;
  _vorn_unreference_list(ctx, list);
  return node;
}

TEST_F(ListCompileTest, OneTriangleIsOneDrawFromTheStore) {
  fresh();
  GLF(NewList)(1, GL_COMPILE);
  colored_triangle();
  GLF(EndList)();
  const vbo_vertex_list_node *node = first_vertex_list(ctx, 1);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->vertex_size, 6u);
  EXPECT_EQ(node->vertex_count, 3u);
  GLF(CallList)(1);
  ASSERT_EQ(draws().size(), 1u);
  // Three vertices with no others in front of them give the index bounds 0 to 2, and the one
  // primitive carries both its begin and its end.
  const seen_draw &d = draws()[0];
  EXPECT_EQ(d.min, 0u);
  EXPECT_EQ(d.max, 2u);
  ASSERT_EQ(d.prims.size(), 1u);
  EXPECT_TRUE(d.prims[0].begin && d.prims[0].end);
  GLfloat color[4];
  // Playback also has to leave the last captured colour behind: blue 1 and red 0 rule out both the
  // red of the first vertex and the initial white.
  GLF(GetFloatv)(GL_CURRENT_COLOR, color);
  EXPECT_EQ(color[2], 1.0f);
  EXPECT_EQ(color[0], 0.0f);
}

// Only positions are set, so a vertex is 3 floats. The layout does not change between the two
// primitives, so they share one node: the triangle takes vertices 0 to 2 and the line starts at 3.
TEST_F(ListCompileTest, ConsecutivePrimitivesShareOneVertexList) {
  fresh();
  GLF(NewList)(1, GL_COMPILE);
  GLF(Begin)(GL_TRIANGLES);
  for (int i = 0; i < 3; i++)
    GLF(Vertex3f)(static_cast<GLfloat>(i), 0, 0);
  GLF(End)();
  GLF(Begin)(GL_LINES);
  GLF(Vertex3f)(0, 0, 0);
  GLF(Vertex3f)(1, 1, 1);
  GLF(End)();
  GLF(EndList)();
  const vbo_vertex_list_node *node = first_vertex_list(ctx, 1);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->vertex_size, 3u);
  EXPECT_EQ(node->vertex_count, 5u);
  ASSERT_EQ(node->prim_count, 2u);
  EXPECT_EQ(node->prims[0].start, 0u);
  EXPECT_EQ(node->prims[0].count, 3u);
  EXPECT_EQ(node->prims[1].start, 3u);
  EXPECT_EQ(node->prims[1].count, 2u);
}

// A strip too long for one store is cut into several draws. Each later piece must repeat the last
// two vertices of the piece before it, or the triangles across the cut would be lost.
TEST_F(ListCompileTest, ALongStripSplitsAndKeepsItsVertices) {
  fresh();
  GLF(NewList)(1, GL_COMPILE);
  GLF(Begin)(GL_TRIANGLE_STRIP);
  for (int i = 0; i < 5000; i++)
    GLF(Vertex3f)(static_cast<GLfloat>(i), static_cast<GLfloat>(i % 2), 0);
  GLF(End)();
  GLF(EndList)();
  GLF(CallList)(1);
  ASSERT_GE(draws().size(), 2u) << "the store holds 2730 vertices of 3 floats";
  // Every vertex arrives in order; pieces after the first repeat the tail.
  std::vector<float> xs;
  for (const seen_draw &d : draws()) {
    ASSERT_EQ(d.prims.size(), 1u);
    const vbo_prim &p = d.prims[0];
    const std::vector<float> &pos = d.inputs[0];
    // Drops the two repeated vertices of each later piece. If the first piece ended at vertex
    // 2729, the second would start with 2728 and 2729 again, and 2730 would be the first one
    // appended.
    const uint32_t skip = xs.empty() ? 0 : 2;
    EXPECT_EQ(p.begin, xs.empty());
    // The recorded data starts at the draw's lowest vertex, so d.min is subtracted before scaling
    // by the three floats of a position. The x coordinate equals the loop counter that produced
    // it, which makes order and gaps easy to check.
    for (uint32_t v = p.start + skip; v < p.start + p.count; v++)
      xs.push_back(pos[3 * (v - d.min)]);
  }
  ASSERT_EQ(xs.size(), 5000u);
  for (int i = 0; i < 5000; i++)
    ASSERT_EQ(xs[i], static_cast<float>(i));
}

// At the start of a list it is unknown whether the list will be called inside an open primitive,
// so the quad is marked weak. Its corners need only x and y, hence two floats per vertex.
TEST_F(ListCompileTest, RectfAsTheFirstCommandIsAWeakQuad) {
  fresh();
  GLF(NewList)(1, GL_COMPILE);
  GLF(Rectf)(1, 2, 3, 4);
  GLF(EndList)();
  const vbo_vertex_list_node *node = first_vertex_list(ctx, 1);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->vertex_size, 2u);
  EXPECT_EQ(node->vertex_count, 4u);
  ASSERT_EQ(node->prim_count, 1u);
  EXPECT_EQ(node->prims[0].mode, static_cast<unsigned>(GL_QUADS));
  EXPECT_TRUE(node->prims[0].weak);
}

TEST_F(ListCompileTest, ChangingTheClientArraysAfterCompilingDoesNotChangeTheList) {
  fresh();
  GLfloat pos[6] = {0, 0, 1, 0, 0, 1};
  GLF(VertexPointer)(2, GL_FLOAT, 0, pos);
  GLF(EnableClientState)(GL_VERTEX_ARRAY);
  GLF(NewList)(1, GL_COMPILE);
  GLF(DrawArrays)(GL_TRIANGLES, 0, 3);
  GLF(DrawArrays)(GL_TRIANGLES, 0, 0);  // refused by the check: records nothing
  GLF(EndList)();
  // Changes the old array and then points the client state at another one. The call must still
  // draw the values read at compile time, so x of the second vertex stays 1.
  pos[2] = 42;
  GLfloat other[6] = {};
  GLF(VertexPointer)(2, GL_FLOAT, 0, other);
  GLF(CallList)(1);
  ASSERT_EQ(draws().size(), 1u);
  const std::vector<float> expected = {0, 0, 1, 0, 0, 1};
  EXPECT_EQ(draws()[0].inputs[0], expected);
  // A single primitive also shows that the draw with a count of zero added nothing.
  ASSERT_EQ(draws()[0].prims.size(), 1u);
}

TEST_F(ListCompileTest, CompileErrorsInsideACapturedPrimitive) {
  fresh();
  GLF(NewList)(1, GL_COMPILE);
  GLF(Begin)(GL_TRIANGLES);
  // Attribute indices run from 0 to 15, so 16 is refused. It is the first mistake in the list, and
  // an error stays set until it is read, so the later ones cannot replace it.
  GLR(VertexAttrib4f)(16, 1, 2, 3, 4);
  GLF(Rectf)(0, 0, 1, 1);
  GLF(Begin)(GL_POINTS);
  GLF(End)();
  GLF(EndList)();
  // While only compiling, the errors are stored in the list and not raised. They appear when the
  // list is called.
  EXPECT_EQ(GLF(GetError)(), static_cast<GLenum>(GL_NO_ERROR));
  expect_error(GL_INVALID_VALUE, "_save_VertexAttrib4fARB", [] { GLF(CallList)(1); });

  // In compile-and-execute mode the same kind of misuse is reported at once, so the error is
  // expected from the command itself instead of from a later call.
  GLF(NewList)(2, GL_COMPILE_AND_EXECUTE);
  GLF(Begin)(GL_TRIANGLES);
  expect_error(GL_INVALID_OPERATION, "Recursive glBegin", [] { GLF(Begin)(GL_POINTS); });
  expect_error(GL_INVALID_OPERATION, "glDrawArrays", [] { GLF(DrawArrays)(GL_POINTS, 0, 1); });
  GLF(End)();
  GLF(EndList)();
}

TEST_F(ListCompileTest, EndListInsideBeginMarksTheListForReplay) {
  fresh();
  GLF(NewList)(1, GL_COMPILE);
  GLF(Begin)(GL_TRIANGLES);
  GLF(Vertex3f)(0, 0, 0);
  GLF(Vertex3f)(1, 0, 0);
  GLF(Vertex3f)(0, 1, 0);
  GLF(EndList)();
  gl_display_list *list = _vorn_lookup_list(ctx, 1);
  // Bit 0 of the flags marks a list whose vertices have to be replayed through the dispatch, here
  // because its primitive was never closed.
  EXPECT_EQ(list->flags & 1u, 1u);
  _vorn_unreference_list(ctx, list);
  // glEndList has to reset the save-side state even with a primitive open, so that it does not
  // carry over into the next list.
  EXPECT_EQ(ctx->Driver.SavePrimitiveMode, PRIM_OUTSIDE_BEGIN_END);
  // Replayed through the dispatch: glBegin without glEnd.
  GLF(CallList)(1);
  EXPECT_EQ(ctx->Driver.ExecPrimitiveMode, static_cast<uint32_t>(GL_TRIANGLES));
  // Closes the primitive that the list left open. Only then is it complete, and the flush brings
  // it to the draw hook.
  GLF(End)();
  GLF(Flush)();
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(draws()[0].prims[0].count, 3u);
}

TEST_F(ListCompileTest, ForcedReplayGoesThroughTheDispatch) {
  fresh();
  GLF(NewList)(1, GL_COMPILE);
  colored_triangle();
  GLF(EndList)();
  GLF(CallList)(1);
  // A copy, since the recorded draws are cleared before the second run.
  const seen_draw direct = draws().at(0);
  draws().clear();
  // Sends the same list down the slower path: the first call drew straight from the stored
  // vertices, this one feeds them back as separate commands, and the data must be equal.
  vbo_save_force_replay(ctx, true);
  GLF(CallList)(1);
  EXPECT_TRUE(draws().empty()) << "replayed vertices wait in the immediate-mode store";
  GLF(Flush)();
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(draws()[0].inputs[0], direct.inputs[0]);
  EXPECT_EQ(draws()[0].inputs[3], direct.inputs[3]);
  vbo_save_force_replay(ctx, false);
}

// What an evaluated coordinate produces depends on the maps at the time of the call, so it cannot
// be captured as a fixed vertex. The first vertex is kept in a vertex list, which is then marked
// for replay so that the rest of the primitive can join it.
TEST_F(ListCompileTest, EvaluatorInsideACapturedPrimitiveFallsBack) {
  fresh();
  GLF(NewList)(1, GL_COMPILE);
  GLF(Begin)(GL_POINTS);
  GLF(Vertex3f)(0, 0, 0);
  GLF(EvalCoord1f)(0.5f);
  GLF(Vertex3f)(1, 0, 0);
  GLF(End)();
  GLF(EndList)();
  gl_display_list *list = _vorn_lookup_list(ctx, 1);
  const gl_list_node *n = list->head;
  EXPECT_EQ(n[0].opcode, vbo_context(ctx)->save.opcode);
  EXPECT_EQ(list->flags & 1u, 1u) << "the open primitive replays through the dispatch";
  _vorn_unreference_list(ctx, list);
  GLF(CallList)(1);
  GLF(Flush)();
  ASSERT_EQ(draws().size(), 1u);
  // No evaluator map is enabled here, so the coordinate emits no vertex and only the two explicit
  // points remain.
  EXPECT_EQ(draws()[0].prims.at(0).count, 2u);
}

TEST_F(ListCompileTest, RepeatedMaterialsAreRecordedOnceUntilAListCall) {
  fresh();
  GLF(NewList)(2, GL_COMPILE);
  GLF(EndList)();
  const GLfloat shine = 10;
  GLF(NewList)(1, GL_COMPILE);
  GLF(Materialfv)(GL_FRONT, GL_SHININESS, &shine);
  GLF(Materialfv)(GL_FRONT, GL_SHININESS, &shine);
  // The called list may change the material, and its name can be given new contents later. What
  // the compiler remembered must therefore be dropped even though list 2 is empty, and the same
  // value is recorded again.
  GLF(CallList)(2);
  GLF(Materialfv)(GL_FRONT, GL_SHININESS, &shine);
  GLF(EndList)();
  gl_display_list *list = _vorn_lookup_list(ctx, 1);
  std::vector<int32_t> ops;
  // Instructions differ in length, so the walk advances by the node count stored for each opcode
  // until it meets the end marker.
  for (const gl_list_node *n = list->head; n[0].opcode != LIST_OP_END_OF_LIST;
       n += list_opcode_nodes[n[0].opcode].load())
    ops.push_back(n[0].opcode);
  _vorn_unreference_list(ctx, list);
  EXPECT_EQ(ops, (std::vector<int32_t>{LIST_OP_Materialfv, LIST_OP_CallList, LIST_OP_Materialfv}));
}

// A new list starts in the unknown state, since it may later be called inside or outside a
// primitive. glBegin moves it to inside an unknown primitive, and only glEnd makes the state
// certain.
TEST_F(ListCompileTest, BeginRightAfterNewListIsCapturedInAnUndeterminedState) {
  fresh();
  GLF(NewList)(1, GL_COMPILE);
  EXPECT_EQ(ctx->Driver.SavePrimitiveMode, PRIM_UNKNOWN);
  GLF(Begin)(GL_QUADS);
  EXPECT_EQ(ctx->Driver.SavePrimitiveMode, PRIM_INSIDE_UNKNOWN_PRIM);
  for (int i = 0; i < 4; i++)
    GLF(Vertex2f)(static_cast<GLfloat>(i % 2), static_cast<GLfloat>(i / 2));
  GLF(End)();
  EXPECT_EQ(ctx->Driver.SavePrimitiveMode, PRIM_OUTSIDE_BEGIN_END);
  GLF(EndList)();
  const vbo_vertex_list_node *node = first_vertex_list(ctx, 1);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->vertex_count, 4u);
}

TEST_F(ListCompileTest, ObjectCommandsDoNotDrawBufferedVerticesButFinishDoes) {
  fresh();
  GLF(NewList)(1, GL_COMPILE_AND_EXECUTE);
  colored_triangle();
  GLF(Color3f)(1, 1, 1);  // stores the triangle, which runs into immediate mode
  GLuint names[2];
  GLR(GenBuffers)(2, names);
  GLR(BindBuffer)(GL_ARRAY_BUFFER, names[0]);
  EXPECT_TRUE(draws().empty());
  GLF(Finish)();
  // The list is still open here, so the draw comes from glFinish and not from ending the list.
  EXPECT_EQ(draws().size(), 1u);
  GLF(EndList)();
}
TEST_F(ListCompileTest, AListCalledInsideAnOpenPrimitiveReplaysThroughTheDispatch) {
  fresh();
  GLF(NewList)(1, GL_COMPILE);
  colored_triangle();
  GLF(EndList)();
  GLF(Color3f)(0.5f, 0.5f, 0.5f);
  GLF(Begin)(GL_POINTS);
  // The list's own glBegin is refused inside the open one; its vertices
  // join it and its glEnd closes it.
  expect_error(GL_INVALID_OPERATION, "glBegin", [] { GLF(CallList)(1); });
  EXPECT_EQ(ctx->Driver.ExecPrimitiveMode, PRIM_OUTSIDE_BEGIN_END);
  GLF(Flush)();
  ASSERT_EQ(draws().size(), 1u);
  ASSERT_EQ(draws()[0].prims.size(), 1u);
  // The open primitive keeps its own mode: the three triangle vertices come out as three points.
  EXPECT_EQ(draws()[0].prims[0].mode, static_cast<unsigned>(GL_POINTS));
  EXPECT_EQ(draws()[0].prims[0].count, 3u);
}
}  // namespace
