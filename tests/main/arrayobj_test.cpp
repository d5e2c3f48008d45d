// Vertex array objects: defaults, generation, binding, deletion and
// reference counts.
#include "main/arrayobj.h"
#include "main/bufferobj.h"
#include "main/enable.h"
#include "main/state.h"
#include "main/varray.h"
#include "state_test_context.h"

namespace {

// Adds nothing to the base and just gives these tests a suite name of their own.
class ArrayObjectTest : public StateTestContext {};

TEST_F(ArrayObjectTest, DefaultObject) {
  gl_vertex_array_object *def = ctx->Array.DefaultArrayObj;
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(ctx->Array.ArrayObj, def);
  // One reference is held by DefaultArrayObj and one by the current binding, ArrayObj.
  EXPECT_EQ(def->RefCount, 2);
  EXPECT_EQ(def->Name, 0u);
  // Index, size and type for 0 to 8 and for 31, the last valid index; 32 must give null, as
  // checked at the end.
  const struct {
    unsigned index;
    GLint size;
    GLenum type;
  } rows[] = {{0, 4, GL_FLOAT}, {1, 1, GL_FLOAT}, {2, 3, GL_FLOAT}, {3, 4, GL_FLOAT}, {4, 3, GL_FLOAT},
              {5, 1, GL_FLOAT}, {6, 1, GL_FLOAT}, {7, 1, GL_BOOL},  {8, 4, GL_FLOAT}, {31, 4, GL_FLOAT}};
  for (const auto &r : rows) {
    const gl_client_array_state *a = _vorn_array_object_array(def, r.index);
    EXPECT_EQ(a->Size, r.size) << r.index;
    EXPECT_EQ(a->Type, r.type) << r.index;
    EXPECT_EQ(a->Format, static_cast<GLenum>(GL_RGBA));
    EXPECT_FALSE(a->enabled);
    // An array without a buffer points at the shared null buffer object and not at a null pointer.
    EXPECT_EQ(a->Buffer, ctx->Shared->NullBufferObj);
  }
  EXPECT_EQ(def->PointSize.Buffer, nullptr);
  EXPECT_EQ(_vorn_array_object_array(def, 32), nullptr);
}

TEST_F(ArrayObjectTest, GenBindDelete) {
  GLuint names[2] = {};
  _vorn_GenVertexArraysAPPLE(2, names);
  EXPECT_NE(names[0], 0u);
  EXPECT_EQ(names[1], names[0] + 1);
  // A generated name counts as a vertex array before its first bind.
  EXPECT_TRUE(_vorn_IsVertexArrayAPPLE(names[0]));
  EXPECT_FALSE(_vorn_IsVertexArrayAPPLE(0));
  auto *obj = static_cast<gl_vertex_array_object *>(nullptr);
  // Both masks are cleared so that the checks below see only the bits set by the bind.
  ctx->NewState = 0;
  ctx->Array.NewState = 0;
  _vorn_BindVertexArrayAPPLE(names[1]);
  obj = ctx->Array.ArrayObj;
  EXPECT_EQ(obj->Name, names[1]);
  EXPECT_FALSE(obj->arb_object);
  // The reference from creation plus the one from the binding.
  EXPECT_EQ(obj->RefCount, 2);
  EXPECT_EQ(ctx->NewState, _NEW_ARRAY);
  // A bind swaps every array at once, so all bits are set, whatever the two objects hold.
  EXPECT_EQ(ctx->Array.NewState, ~0u);
  // The default object has lost the binding's reference and keeps the one from DefaultArrayObj.
  EXPECT_EQ(ctx->Array.DefaultArrayObj->RefCount, 1);

  // Deleting the bound object binds the default one first.
  _vorn_DeleteVertexArraysAPPLE(2, names);
  EXPECT_EQ(ctx->Array.ArrayObj, ctx->Array.DefaultArrayObj);
  EXPECT_FALSE(_vorn_IsVertexArrayAPPLE(names[0]));
  EXPECT_FALSE(_vorn_IsVertexArrayAPPLE(names[1]));
  // Zero and names that were never generated are passed over without an error.
  const GLuint skipped[] = {0, 12345};
  expect_error(GL_NO_ERROR, "", [&] { _vorn_DeleteVertexArraysAPPLE(2, skipped); });
}

TEST_F(ArrayObjectTest, ArbAndAppleBindingOfUnknownNames) {
  // The ARB entry point refuses a name that was not generated and leaves the binding alone, while
  // the APPLE one creates the object on the spot.
  expect_error(GL_INVALID_OPERATION, "glBindVertexArray(id)", [] { _vorn_BindVertexArray(5); });
  EXPECT_EQ(ctx->Array.ArrayObj, ctx->Array.DefaultArrayObj);
  expect_error(GL_NO_ERROR, "", [] { _vorn_BindVertexArrayAPPLE(5); });
  EXPECT_EQ(ctx->Array.ArrayObj->Name, 5u);
  EXPECT_TRUE(_vorn_IsVertexArrayAPPLE(5));
  _vorn_BindVertexArray(0);
  EXPECT_EQ(ctx->Array.ArrayObj, ctx->Array.DefaultArrayObj);
}

TEST_F(ArrayObjectTest, ArbObjectsTakeArraysOnlyFromBuffers) {
  GLuint name = 0;
  _vorn_GenVertexArrays(1, &name);
  _vorn_BindVertexArray(name);
  EXPECT_TRUE(ctx->Array.ArrayObj->arb_object);
  GLubyte data[16] = {};
  // No buffer is bound yet, so the pointer means client memory, which an ARB object refuses.
  expect_error(GL_INVALID_OPERATION, "glVertexAttribPointer(non-VBO array)",
               [&] { _vorn_VertexAttribPointerARB(0, 4, GL_FLOAT, GL_FALSE, 0, data); });
  GLuint buffer = 0;
  _vorn_GenBuffersARB(1, &buffer);
  _vorn_BindBufferARB(GL_ARRAY_BUFFER, buffer);
  // With a buffer bound the same argument is a byte offset, so null means offset 0 and is
  // accepted.
  expect_error(GL_NO_ERROR, "", [&] { _vorn_VertexAttribPointerARB(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr); });
  EXPECT_EQ(ctx->Array.ArrayObj->Attrib[0].Buffer->Name, buffer);
}

TEST_F(ArrayObjectTest, Errors) {
  GLuint name = 0;
  expect_error(GL_INVALID_VALUE, "glGenVertexArraysAPPLE", [&] { _vorn_GenVertexArraysAPPLE(-1, &name); });
  // The message carries the APPLE name for both entry points.
  expect_error(GL_INVALID_VALUE, "glGenVertexArraysAPPLE", [&] { _vorn_GenVertexArrays(-1, &name); });
  expect_error(GL_INVALID_VALUE, "glDeleteVertexArrayAPPLE(n)", [&] { _vorn_DeleteVertexArraysAPPLE(-1, &name); });
  expect_error(GL_NO_ERROR, "", [] { _vorn_GenVertexArrays(3, nullptr); });
  begin_primitive();
  // Inside glBegin/glEnd the query gives false as well as raising the error.
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [] { EXPECT_FALSE(_vorn_IsVertexArrayAPPLE(1)); });
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [] { _vorn_BindVertexArrayAPPLE(1); });
  end_primitive();
}

// Generated names get their objects at the first bind: a failed allocation
// is reported there, and the name stays generated.
TEST_F(ArrayObjectTest, OutOfMemoryAtTheFirstBindKeepsTheName) {
  // Static because the driver hook is a lambda without captures. It is set again below since a
  // static initialiser runs only once per process.
  static int allowed;
  allowed = 0;
  // Grants as many allocations as allowed says, then fails. The counter drops on refusals too: the
  // two failing binds take it from 0 to -2, so it has to be set to 1, not incremented, before the
  // bind that should succeed.
  ctx->Driver.NewArrayObject = [](gl_context *c, GLuint n) -> gl_vertex_array_object * {
    return allowed-- > 0 ? _vorn_alloc_array_object(c, n) : nullptr;
  };
  GLuint names[3] = {};
  _vorn_GenVertexArraysAPPLE(3, names);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  EXPECT_TRUE(_vorn_IsVertexArrayAPPLE(names[0]));
  expect_error(GL_OUT_OF_MEMORY, "glBindVertexArrayAPPLE", [&] { _vorn_BindVertexArrayAPPLE(names[0]); });
  // Name 77 was never generated, so this covers a failure while the APPLE bind creates a new name.
  expect_error(GL_OUT_OF_MEMORY, "glBindVertexArrayAPPLE", [] { _vorn_BindVertexArrayAPPLE(77); });
  EXPECT_EQ(ctx->Array.ArrayObj, ctx->Array.DefaultArrayObj);
  EXPECT_TRUE(_vorn_IsVertexArrayAPPLE(names[0]));
  allowed = 1;
  _vorn_BindVertexArrayAPPLE(names[0]);
  ASSERT_NE(ctx->Array.ArrayObj, ctx->Array.DefaultArrayObj);
  EXPECT_EQ(ctx->Array.ArrayObj->Name, names[0]);
}

TEST_F(ArrayObjectTest, ReferenceCounting) {
  // The allocation itself counts as the first reference, so a and b bring the count to 3.
  gl_vertex_array_object *obj = _vorn_alloc_array_object(ctx, 9);
  gl_vertex_array_object *a = nullptr, *b = nullptr;
  _vorn_set_array_object_ref(ctx, &a, obj);
  _vorn_set_array_object_ref(ctx, &b, obj);
  EXPECT_EQ(obj->RefCount, 3);
  _vorn_set_array_object_ref(ctx, &a, obj);  // already held
  EXPECT_EQ(obj->RefCount, 3);
  _vorn_set_array_object_ref(ctx, &a, nullptr);
  EXPECT_EQ(a, nullptr);
  // A plain copy that adds no reference. Clearing it gives up the one from the allocation, and b
  // is then the last holder: 3 falls to 2 with a, to 1 here, and obj must not be touched once b is
  // cleared.
  gl_vertex_array_object *creator = obj;
  _vorn_set_array_object_ref(ctx, &creator, nullptr);
  EXPECT_EQ(obj->RefCount, 1);
  _vorn_set_array_object_ref(ctx, &b, nullptr);  // freed here (LeakSanitizer checks)

  // Lives on the stack and doesn't come from the allocator, so its mutex is set up and destroyed
  // by hand. With a count of 0 it can't be referenced: a message goes to stderr and a stays null.
  gl_vertex_array_object dead{};
  dead.RefCount = 0;
  pthread_mutex_init(&dead.Mutex, nullptr);
  ::testing::internal::CaptureStderr();
  _vorn_set_array_object_ref(ctx, &a, &dead);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("referencing deleted array object"), std::string::npos);
  EXPECT_EQ(a, nullptr);
  pthread_mutex_destroy(&dead.Mutex);
}

TEST_F(ArrayObjectTest, CloneAndDump) {
  GLubyte data[8] = {};
  _vorn_VertexPointer(3, GL_FLOAT, 0, data);
  ctx->Array.ArrayObj->Vertex.enabled = 1;
  // Zeroed first, so that the clone finds no old buffer reference to drop.
  gl_client_array_state copy{};
  _vorn_clone_client_array(ctx, &copy, &ctx->Array.ArrayObj->Vertex);
  EXPECT_EQ(copy.Ptr, data);
  EXPECT_EQ(copy.Size, 3);
  EXPECT_EQ(copy.Buffer, ctx->Shared->NullBufferObj);
  // The clone took a counted reference to the buffer, and copy has no destructor to release it.
  _vorn_set_buffer_object_ref(ctx, &copy.Buffer, nullptr);
  ::testing::internal::CaptureStderr();
  _vorn_dump_array_object(ctx);
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Array Object 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  Vertex: Ptr="), std::string::npos) << out;
  EXPECT_NE(out.find("  _MaxElement = 2000000000\n"), std::string::npos) << out;
}

TEST_F(ArrayObjectTest, ValidationComputesMaxElement) {
  GLuint buffer = 0;
  _vorn_GenBuffersARB(1, &buffer);
  _vorn_BindBufferARB(GL_ARRAY_BUFFER, buffer);
  // Null data reserves the 100 bytes without filling them; only the size matters here.
  _vorn_BufferDataARB(GL_ARRAY_BUFFER, 100, nullptr, GL_STATIC_DRAW);
  // With the buffer bound, 4 is a byte offset. Each element takes 12 bytes at a stride of 16.
  _vorn_VertexPointer(3, GL_FLOAT, 16, reinterpret_cast<const GLvoid *>(4));
  _vorn_EnableClientState(GL_VERTEX_ARRAY);
  // Derives the limit as a count of whole elements: 100 / 16 rounds down to 6. Element 5 covers
  // bytes 84 to 95 and fits, while element 6 would begin at byte 100, just past the end.
  _vorn_validate_derived_state(ctx);
  // (100 - 4 - 12 + 16) / 16
  EXPECT_EQ(ctx->Array.ArrayObj->Vertex.MaxElem, 6u);
  // Vertex is the only array this test enables, so its limit is the limit of the whole object.
  EXPECT_EQ(ctx->Array.ArrayObj->_MaxElement, 6u);
}

}  // namespace
