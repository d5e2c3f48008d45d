// gl*Pointer, glInterleavedArrays, generic array switches and queries,
// glLockArraysEXT.
#include <functional>

#include "main/arrayobj.h"
#include "main/bufferobj.h"
#include "main/enable.h"
#include "main/varray.h"
#include "state_test_context.h"

namespace {

// Fixture for driving the array entry points against a context from StateTestContext and then
// reading the resulting state straight from the bound array object and the two NewState masks.
// Tests change extension flags, API and array state directly in ctx, so steps within one test
// often depend on what earlier steps left behind.
class VarrayTest : public StateTestContext {
 protected:
  // Looked up on each call, so it follows whichever array object is current.
  gl_vertex_array_object *obj() { return ctx->Array.ArrayObj; }
  // Stands in for client memory. Tests compare addresses into it and not its contents, so small
  // distinct offsets are enough to tell arrays apart.
  GLubyte data_[256] = {};
};

// Runs one valid call per array kind through a shared set of checks. Each row pairs a call with an
// accessor for the array it should fill, followed by the expected state.
TEST_F(VarrayTest, PointerEntriesStoreTheirArray) {
  struct pointer_case {
    const char *what;
    std::function<void(const GLvoid *)> call;
    std::function<gl_client_array_state &(gl_vertex_array_object *)> array;
    GLint size;
    GLenum type;
    // Effective stride: a requested 0 becomes the packed element size, so three GL_SHORT give 3 *
    // 2 = 6. A nonzero request is kept, as in the normal row, where 8 stays 8 although three bytes
    // need only 3.
    GLsizei stride;
    // The flushes column is true for the fixed-function arrays and false for the generic attribute
    // rows.
    bool normalized, integer, flushes;
    // Exact dirty mask expected in ctx->Array.NewState. Generic attribute n uses 0x10000 << n, so
    // attribute 3 gives 0x80000 and attribute 5 gives 0x200000.
    GLbitfield change;
  };
  const pointer_case cases[] = {
      {"vertex", [](auto p) { _vorn_VertexPointer(3, GL_SHORT, 0, p); }, [](auto o) -> auto &{return o->Vertex;
}
, 3, GL_SHORT, 6, false, false, true, 0x1
}  // namespace
, {"normal", [](auto p) { _vorn_NormalPointer(GL_BYTE, 8, p); }, [](auto o) -> auto &{return o->Normal;
}
, 3, GL_BYTE, 8, true, false, true, 0x4
}
, {"color", [](auto p) { _vorn_ColorPointer(4, GL_UNSIGNED_BYTE, 0, p); }, [](auto o) -> auto &{return o->Color;
}
, 4, GL_UNSIGNED_BYTE, 4, true, false, true, 0x8
}
, {"secondary", [](auto p) { _vorn_SecondaryColorPointer(3, GL_FLOAT, 0, p); },
   [](auto o) -> auto &{return o->SecondaryColor;
}
, 3, GL_FLOAT, 12, true, false, true, 0x10
}
, {"fog", [](auto p) { _vorn_FogCoordPointer(GL_DOUBLE, 0, p); }, [](auto o) -> auto &{return o->FogCoord;
}
, 1, GL_DOUBLE, 8, false, false, true, 0x20
}
, {"index", [](auto p) { _vorn_IndexPointer(GL_UNSIGNED_BYTE, 0, p); }, [](auto o) -> auto &{return o->Index;
}
, 1, GL_UNSIGNED_BYTE, 1, false, false, true, 0x40
}
, {"edge flag", [](auto p) { _vorn_EdgeFlagPointer(0, p); }, [](auto o) -> auto &{return o->EdgeFlag;
}
, 1, GL_UNSIGNED_BYTE, 1, false, true, true, 0x80
}
, {"texcoord", [](auto p) { _vorn_TexCoordPointer(2, GL_FLOAT, 0, p); }, [](auto o) -> auto &{return o->TexCoord[0];
}
, 2, GL_FLOAT, 8, false, false, true, 0x100
}
, {"generic", [](auto p) { _vorn_VertexAttribPointerARB(3, 2, GL_SHORT, GL_TRUE, 0, p); },
   [](auto o) -> auto &{return o->Attrib[3];
}
, 2, GL_SHORT, 4, true, false, false, 0x80000
}
, {"generic NV", [](auto p) { _vorn_VertexAttribPointerNV(5, 4, GL_UNSIGNED_BYTE, 0, p); },
   [](auto o) -> auto &{return o->Attrib[5];
}
, 4, GL_UNSIGNED_BYTE, 4, false, false, false, 0x200000
}
, {"generic integer", [](auto p) { _vorn_VertexAttribIPointer(1, 1, GL_INT, 16, p); },
   [](auto o) -> auto &{return o->Attrib[1];
}
, 1, GL_INT, 16, false, true, false, 0x20000
}
,
}
;
for (const pointer_case &c : cases) {
  SCOPED_TRACE(c.what);
  // Both masks and the flush counter are cleared for every row because they are compared exactly
  // below; bits left by the previous row would make the comparison fail.
  ctx->NewState = 0;
  ctx->Array.NewState = 0;
  flushes = 0;
  expect_error(GL_NO_ERROR, "", [&] { c.call(data_ + 4); });
  const gl_client_array_state &a = c.array(obj());
  EXPECT_EQ(a.Size, c.size);
  EXPECT_EQ(a.Type, c.type);
  EXPECT_EQ(a.Stride, c.stride);
  EXPECT_EQ(a.Ptr, data_ + 4);
  EXPECT_EQ(a.normalized, c.normalized);
  EXPECT_EQ(a.integer, c.integer);
  // Setting a pointer must not switch the array on; enabling is a separate call.
  EXPECT_FALSE(a.enabled);
  EXPECT_EQ(flushes, c.flushes ? 1 : 0);
  EXPECT_EQ(ctx->NewState, _NEW_ARRAY);
  EXPECT_EQ(ctx->Array.NewState, c.change);
}
}

// Each rejected call must raise the listed error with its exact message and leave the state mask
// untouched.
TEST_F(VarrayTest, PointerErrors) {
  // With BGRA accepted as a size, the GL_BGRA rows get past the size check and reach the type and
  // normalized checks. Without it they would fail earlier with a size error.
  ctx->Extensions.ARB_vertex_array_bgra = 1;
  const GLvoid *p = data_;
  struct error_case {
    GLenum error;
    const char *message;
    std::function<void()> call;
  };
  const error_case cases[] = {
      {GL_INVALID_VALUE, "glVertexPointer(size=1)", [=] { _vorn_VertexPointer(1, GL_FLOAT, 0, p); }},
      {GL_INVALID_ENUM, "glVertexPointer(type = GL_FIXED)", [=] { _vorn_VertexPointer(3, GL_FIXED, 0, p); }},
      {GL_INVALID_ENUM, "glVertexPointer(type = GL_BYTE)", [=] { _vorn_VertexPointer(3, GL_BYTE, 0, p); }},
      {GL_INVALID_VALUE, "glVertexPointer(stride=-4)", [=] { _vorn_VertexPointer(3, GL_FLOAT, -4, p); }},
      {GL_INVALID_VALUE, "glColorPointer(GL_BGRA/GLubyte)", [=] { _vorn_ColorPointer(GL_BGRA, GL_FLOAT, 0, p); }},
      {GL_INVALID_VALUE, "glColorPointer(size=2)", [=] { _vorn_ColorPointer(2, GL_FLOAT, 0, p); }},
      {GL_INVALID_ENUM, "glFogCoordPointer(type = GL_INT)", [=] { _vorn_FogCoordPointer(GL_INT, 0, p); }},
      {GL_INVALID_OPERATION, "glPointSizePointer(ES 1.x only)", [=] { _vorn_PointSizePointer(GL_FLOAT, 0, p); }},
      {GL_INVALID_VALUE, "glVertexAttribPointerARB(index)",
       [=] { _vorn_VertexAttribPointerARB(16, 4, GL_FLOAT, GL_FALSE, 0, p); }},
      {GL_INVALID_VALUE, "glVertexAttribPointer(size=5)",
       [=] { _vorn_VertexAttribPointerARB(0, 5, GL_FLOAT, GL_FALSE, 0, p); }},
      {GL_INVALID_VALUE, "glVertexAttribPointerNV(index)", [=] { _vorn_VertexAttribPointerNV(16, 4, GL_FLOAT, 0, p); }},
      {GL_INVALID_OPERATION, "glVertexAttribPointer(GL_BGRA and normalized=GL_FALSE)",
       [=] { _vorn_VertexAttribPointerARB(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_FALSE, 0, p); }},
      {GL_INVALID_VALUE, "glVertexAttribPointerNV(size!=4)",
       [=] { _vorn_VertexAttribPointerNV(0, 3, GL_UNSIGNED_BYTE, 0, p); }},
      {GL_INVALID_ENUM, "glVertexAttribIPointer(type = GL_FLOAT)",
       [=] { _vorn_VertexAttribIPointer(0, 4, GL_FLOAT, 0, p); }},
      {GL_INVALID_VALUE, "glVertexAttribIPointer(index)", [=] { _vorn_VertexAttribIPointer(99, 4, GL_INT, 0, p); }},
  };
  for (const error_case &c : cases) {
    SCOPED_TRACE(c.message);
    ctx->NewState = 0;
    expect_error(c.error, c.message, c.call);
    EXPECT_EQ(ctx->NewState, 0u);
  }
  // The rejected vertex calls all passed data_, so a null pointer here shows that none of them
  // stored anything.
  EXPECT_EQ(obj()->Vertex.Ptr, nullptr);
  // The arguments of the next call are valid, so the error can only come from being between begin
  // and end.
  begin_primitive();
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [=] { _vorn_VertexPointer(3, GL_FLOAT, 0, p); });
  end_primitive();
}

TEST_F(VarrayTest, BgraColoursAndHalfFloats) {
  ctx->Extensions.ARB_vertex_array_bgra = 1;
  _vorn_ColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 0, data_);
  // GL_BGRA is split on storage: the size becomes 4 and the component order goes into Format,
  // giving a packed stride of 4 * 1 = 4.
  EXPECT_EQ(obj()->Color.Size, 4);
  EXPECT_EQ(obj()->Color.Format, static_cast<GLenum>(GL_BGRA));
  EXPECT_EQ(obj()->Color.Stride, 4);
  // With the extension off, GL_BGRA is treated as an ordinary out-of-range size, so the message
  // prints its numeric value, 0x80E1 = 32993.
  ctx->Extensions.ARB_vertex_array_bgra = 0;
  expect_error(GL_INVALID_VALUE, "glColorPointer(size=32993)",
               [&] { _vorn_ColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 0, data_); });

  ctx->Extensions.ARB_half_float_vertex = 0;
  expect_error(GL_INVALID_ENUM, "glVertexPointer(type = GL_HALF_FLOAT)",
               [&] { _vorn_VertexPointer(4, GL_HALF_FLOAT, 0, data_); });
  ctx->Extensions.ARB_half_float_vertex = 1;
  expect_error(GL_NO_ERROR, "", [&] { _vorn_VertexPointer(4, GL_HALF_FLOAT, 0, data_); });
  // Four half floats of 2 bytes each make 8.
  EXPECT_EQ(obj()->Vertex.ElemSize, 8u);
}

// GL_BYTE positions and the point size array are accepted here under ES 1.x, while PointerErrors
// expects the same entry points to refuse them on the desktop API.
TEST_F(VarrayTest, GlEs1TakesFixedAndBytePositionsAndPointSizes) {
  ctx->API = API_OPENGLES;
  expect_error(GL_NO_ERROR, "", [&] { _vorn_VertexPointer(2, GL_BYTE, 0, data_); });
  expect_error(GL_NO_ERROR, "", [&] { _vorn_TexCoordPointer(2, GL_FIXED, 0, data_); });
  expect_error(GL_NO_ERROR, "", [&] { _vorn_PointSizePointer(GL_FIXED, 0, data_ + 2); });
  EXPECT_EQ(obj()->PointSize.Ptr, data_ + 2);
  // A point size is a single component, so stride 0 becomes the 4 bytes of one GL_FIXED.
  EXPECT_EQ(obj()->PointSize.Stride, 4);
  expect_error(GL_INVALID_ENUM, "glPointSizePointer(type = GL_BYTE)",
               [&] { _vorn_PointSizePointer(GL_BYTE, 0, data_); });
  ctx->API = API_OPENGL;
}

TEST_F(VarrayTest, PointersTakeTheBoundArrayBuffer) {
  GLuint name = 0;
  _vorn_GenBuffersARB(1, &name);
  _vorn_BindBufferARB(GL_ARRAY_BUFFER, name);
  // While a buffer is bound, the pointer argument is a byte offset into it, here 16, and not an
  // address.
  _vorn_NormalPointer(GL_FLOAT, 0, reinterpret_cast<const GLvoid *>(16));
  EXPECT_EQ(obj()->Normal.Buffer->Name, name);
  // Deleting the buffer points the array back at client memory.
  _vorn_DeleteBuffersARB(1, &name);
  // Client memory is represented by the shared null buffer object, so the comparison is with that
  // object and not with a null pointer.
  EXPECT_EQ(obj()->Normal.Buffer, ctx->Shared->NullBufferObj);
}

TEST_F(VarrayTest, ClientActiveUnitChoosesTheTexCoordArray) {
  // Written directly into the context, so the test depends only on how the pointer call reads the
  // active unit.
  ctx->Array.ActiveTexture = 5;
  ctx->Array.NewState = 0;
  _vorn_TexCoordPointer(4, GL_FLOAT, 0, data_);
  EXPECT_EQ(obj()->TexCoord[5].Ptr, data_);
  // Each texture unit has its own dirty bit, counted up from 0x100 for unit 0, so unit 5 gives
  // 0x2000.
  EXPECT_EQ(ctx->Array.NewState, 0x100u << 5);
}

// The EXT forms take an extra count before the pointer. The odd value 99 would show up if it were
// mistaken for another argument.
TEST_F(VarrayTest, ExtFormsDropTheCount) {
  _vorn_VertexPointerEXT(2, GL_FLOAT, 0, 99, data_);
  _vorn_EdgeFlagPointerEXT(0, 99, data_ + 1);
  EXPECT_EQ(obj()->Vertex.Size, 2);
  EXPECT_EQ(obj()->EdgeFlag.Ptr, data_ + 1);
}

TEST_F(VarrayTest, InterleavedArrays) {
  gl_vertex_array_object *o = obj();
  // These three arrays are not part of the format below, so they start enabled to prove that the
  // call turns them off.
  o->EdgeFlag.enabled = o->Index.enabled = o->Normal.enabled = 1;
  expect_error(GL_NO_ERROR, "", [&] { _vorn_InterleavedArrays(GL_T2F_C4UB_V3F, 0, data_); });
  EXPECT_FALSE(o->EdgeFlag.enabled);
  EXPECT_FALSE(o->Index.enabled);
  EXPECT_FALSE(o->Normal.enabled);
  EXPECT_TRUE(o->TexCoord[0].enabled);
  EXPECT_TRUE(o->Color.enabled);
  EXPECT_TRUE(o->Vertex.enabled);
  // Offsets follow the order in the format name: two texcoord floats fill bytes 0 to 7, four
  // colour bytes fill 8 to 11, and three position floats start at 12 and end at 24, which is the
  // shared stride.
  EXPECT_EQ(o->TexCoord[0].Ptr, data_);
  EXPECT_EQ(o->TexCoord[0].Size, 2);
  EXPECT_EQ(o->Color.Ptr, data_ + 8);
  EXPECT_EQ(o->Color.Type, static_cast<GLenum>(GL_UNSIGNED_BYTE));
  EXPECT_EQ(o->Color.Size, 4);
  EXPECT_EQ(o->Vertex.Ptr, data_ + 12);
  for (const gl_client_array_state *a : {&o->TexCoord[0], &o->Color, &o->Vertex})
    EXPECT_EQ(a->Stride, 24);

  // Every component is a float here: texcoord 16 bytes, colour 16, normal 12, position 16. The
  // normal therefore starts at 32, the position at 44, and the stride is 60.
  _vorn_InterleavedArrays(GL_T4F_C4F_N3F_V4F, 0, data_);
  EXPECT_TRUE(o->Normal.enabled);
  EXPECT_EQ(o->Normal.Ptr, data_ + 32);
  EXPECT_EQ(o->Vertex.Ptr, data_ + 44);
  EXPECT_EQ(o->Vertex.Stride, 60);

  // An explicit stride replaces the packed one, and the texcoord and colour arrays left on by the
  // previous format must go off.
  _vorn_InterleavedArrays(GL_V2F, 100, data_);
  EXPECT_FALSE(o->TexCoord[0].enabled);
  EXPECT_FALSE(o->Color.enabled);
  EXPECT_EQ(o->Vertex.Stride, 100);

  expect_error(GL_INVALID_VALUE, "glInterleavedArrays(stride)", [&] { _vorn_InterleavedArrays(GL_V2F, -1, data_); });
  // The format enums are contiguous, so one below the first and one above the last test both ends
  // of the accepted range.
  expect_error(GL_INVALID_ENUM, "glInterleavedArrays(format)", [&] { _vorn_InterleavedArrays(GL_V2F - 1, 0, data_); });
  expect_error(GL_INVALID_ENUM, "glInterleavedArrays(format)",
               [&] { _vorn_InterleavedArrays(GL_T4F_C4F_N3F_V4F + 1, 0, data_); });
}

TEST_F(VarrayTest, GenericEnableAndQueries) {
  ctx->Array.NewState = 0;
  _vorn_EnableVertexAttribArrayARB(2);
  EXPECT_TRUE(obj()->Attrib[2].enabled);
  // Generic attributes start at bit 16 of the mask, so attribute 2 is bit 18, in both _Enabled and
  // the dirty mask.
  EXPECT_EQ(obj()->_Enabled & (1u << 18), 1u << 18);
  EXPECT_EQ(ctx->Array.NewState, 1u << 18);
  expect_error(GL_INVALID_VALUE, "glEnableVertexAttribArrayARB(index)", [] { _vorn_EnableVertexAttribArrayARB(16); });
  expect_error(GL_INVALID_VALUE, "glDisableVertexAttribArrayARB(index)", [] { _vorn_DisableVertexAttribArrayARB(16); });

  // Attribute 2 is still enabled from above, which the first row of the table relies on.
  _vorn_VertexAttribPointerARB(2, 3, GL_SHORT, GL_TRUE, 12, data_);
  GLint iv[4] = {};
  const struct {
    GLenum pname;
    GLint value;
  } rows[] = {{GL_VERTEX_ATTRIB_ARRAY_ENABLED, 1},    {GL_VERTEX_ATTRIB_ARRAY_SIZE, 3},
              {GL_VERTEX_ATTRIB_ARRAY_STRIDE, 12},    {GL_VERTEX_ATTRIB_ARRAY_TYPE, GL_SHORT},
              {GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, 1}, {GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, 0}};
  // Neighbouring rows expect different values, so an iv[0] left over from the previous query
  // cannot pass.
  for (const auto &r : rows) {
    _vorn_GetVertexAttribivARB(2, r.pname, iv);
    EXPECT_EQ(iv[0], r.value) << r.pname;
    // No row expects -1, so a query that writes nothing is caught.
    GLfloat fv = -1;
    _vorn_GetVertexAttribfvARB(2, r.pname, &fv);
    EXPECT_EQ(fv, static_cast<float>(r.value));
  }
  _vorn_DisableVertexAttribArrayARB(2);
  EXPECT_FALSE(obj()->Attrib[2].enabled);

  // The integer pname is only known with EXT_gpu_shader4; without it the query reports the enum,
  // 0x88fd, as invalid.
  ctx->Extensions.EXT_gpu_shader4 = 0;
  expect_error(GL_INVALID_ENUM, "glGetVertexAttribiv(pname=0x88fd)",
               [&] { _vorn_GetVertexAttribivARB(2, GL_VERTEX_ATTRIB_ARRAY_INTEGER, iv); });
  ctx->Extensions.EXT_gpu_shader4 = 1;
  _vorn_VertexAttribIPointer(4, 2, GL_INT, 0, data_);
  _vorn_GetVertexAttribIiv(4, GL_VERTEX_ATTRIB_ARRAY_INTEGER, iv);
  EXPECT_EQ(iv[0], 1);

  expect_error(GL_INVALID_VALUE, "glGetVertexAttribfv(index=16)", [] {
    GLfloat f[4];
    _vorn_GetVertexAttribfvARB(16, GL_VERTEX_ATTRIB_ARRAY_SIZE, f);
  });
  expect_error(GL_INVALID_ENUM, "glGetVertexAttribdv(pname=0x1234)", [] {
    GLdouble d[4];
    _vorn_GetVertexAttribdvARB(1, 0x1234, d);
  });
}

TEST_F(VarrayTest, CurrentVertexAttribQueries) {
  // Chosen for the conversions below: fractions of both signs, a value above the GLint maximum of
  // 2147483647, and a negative for the unsigned query.
  const float v[4] = {1.75f, -2.5f, 3e9f, -1.0f};
  // Generic attributes sit after the 16 conventional slots, so generic 3 is slot 19.
  for (int c = 0; c < 4; c++)
    ctx->Current.Attrib[16 + 3][c] = v[c];
  GLfloat fv[4];
  _vorn_GetVertexAttribfvARB(3, GL_CURRENT_VERTEX_ATTRIB, fv);
  EXPECT_EQ(fv[2], 3e9f);
  GLdouble dv[4];
  _vorn_GetVertexAttribdvARB(3, GL_CURRENT_VERTEX_ATTRIB, dv);
  EXPECT_EQ(dv[0], 1.75);
  GLint iv[4];
  _vorn_GetVertexAttribIiv(3, GL_CURRENT_VERTEX_ATTRIB, iv);
  // Integer queries truncate toward zero: 1.75 gives 1 and -2.5 gives -2, not -3. iv[2] is not
  // checked because 3e9 does not fit a GLint.
  EXPECT_EQ(iv[0], 1);
  EXPECT_EQ(iv[1], -2);
  GLuint uv[4];
  _vorn_GetVertexAttribIuiv(3, GL_CURRENT_VERTEX_ATTRIB, uv);
  EXPECT_EQ(uv[2], 3000000000u);
  // A negative value wraps instead of clamping to zero, so -1.0 reads back as all ones.
  EXPECT_EQ(uv[3], 0xFFFFFFFFu);

  // On desktop GL, generic attribute 0 stands for the vertex position and has no current value to
  // query. ES 2 has no such aliasing, so the same call succeeds once the API is switched.
  expect_error(GL_INVALID_OPERATION, "glGetVertexAttribfv(index==0)",
               [&] { _vorn_GetVertexAttribfvARB(0, GL_CURRENT_VERTEX_ATTRIB, fv); });
  expect_error(GL_INVALID_VALUE, "glGetVertexAttribIuiv(index>=GL_MAX_VERTEX_ATTRIBS)",
               [&] { _vorn_GetVertexAttribIuiv(16, GL_CURRENT_VERTEX_ATTRIB, uv); });
  ctx->API = API_OPENGLES2;
  expect_error(GL_NO_ERROR, "", [&] { _vorn_GetVertexAttribfvARB(0, GL_CURRENT_VERTEX_ATTRIB, fv); });
  ctx->API = API_OPENGL;
}

TEST_F(VarrayTest, AttribPointerQuery) {
  _vorn_VertexAttribPointerARB(7, 4, GL_FLOAT, GL_FALSE, 0, data_ + 3);
  GLvoid *p = nullptr;
  // The pointer query accepts only the pointer pname; the size pname, valid for the other
  // attribute queries, is refused below.
  _vorn_GetVertexAttribPointervARB(7, GL_VERTEX_ATTRIB_ARRAY_POINTER, &p);
  EXPECT_EQ(p, data_ + 3);
  expect_error(GL_INVALID_VALUE, "glGetVertexAttribPointerARB(index)",
               [&] { _vorn_GetVertexAttribPointervARB(16, GL_VERTEX_ATTRIB_ARRAY_POINTER, &p); });
  expect_error(GL_INVALID_ENUM, "glGetVertexAttribPointerARB(pname)",
               [&] { _vorn_GetVertexAttribPointervARB(7, GL_VERTEX_ATTRIB_ARRAY_SIZE, &p); });
}

TEST_F(VarrayTest, LockAndUnlock) {
  expect_error(GL_INVALID_VALUE, "glLockArraysEXT(first)", [] { _vorn_LockArraysEXT(-1, 3); });
  expect_error(GL_INVALID_VALUE, "glLockArraysEXT(count)", [] { _vorn_LockArraysEXT(0, 0); });
  // Must run before any successful lock, since it expects an error for unlocking when nothing is
  // locked.
  expect_error(GL_INVALID_OPERATION, "glUnlockArraysEXT(reexit)", [] { _vorn_UnlockArraysEXT(); });
  ctx->NewState = 0;
  _vorn_LockArraysEXT(2, 5);
  EXPECT_EQ(ctx->Array.LockFirst, 2u);
  EXPECT_EQ(ctx->Array.LockCount, 5u);
  EXPECT_EQ(ctx->NewState, _NEW_ARRAY);
  // Locking marks every array dirty, not just the enabled ones.
  EXPECT_EQ(ctx->Array.NewState, ~0u);
  // Locks do not nest: a second lock fails even with a valid range until the first is released.
  expect_error(GL_INVALID_OPERATION, "glLockArraysEXT(reentry)", [] { _vorn_LockArraysEXT(0, 1); });
  _vorn_UnlockArraysEXT();
  // A zero count is the unlocked state, which fits with a count of 0 being refused above.
  EXPECT_EQ(ctx->Array.LockCount, 0u);
}

}  // namespace
