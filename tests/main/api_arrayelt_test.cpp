// glArrayElement: the calls it makes through the current dispatch for the
// enabled arrays, recorded by a table of recording entries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "list_compile_fixture.h"
#include "main/api_arrayelt.h"

namespace {

// The recording entries are captureless functions installed as plain pointers, so they have
// nowhere to keep state and append here instead. One string stands for one call, in call order.
std::vector<std::string> seen;

// Each value goes through double and is printed with %g, so integers and floats share one format:
// Color4ubv with bytes 10, 20, 30, 40 becomes "Color4ubv 10 20 30 40". At least one value is
// needed, as the loop cannot deduce a type from empty braces.
template <typename... T>
void note(const char *name, T... v) {
  std::string s = name;
  for (double x : {static_cast<double>(v)...}) {
    char b[32];
    snprintf(b, sizeof b, " %g", x);
    s += b;
  }
  seen.push_back(s);
}

class ArrayElementTest : public ListCompileTest {
 protected:
  void SetUp() override {
    ListCompileTest::SetUp();
    fresh();
    seen.clear();
  }
  void TearDown() override {
    // The table exists only if the test called element(). The context's table is made current
    // before the free so that the dispatch pointer never refers to released memory, and before the
    // base TearDown, while ctx can still be used.
    if (table_) {
      _glapi_set_dispatch(reinterpret_cast<_glapi_table *>(ctx->CurrentDispatch));
      free(table_);
    }
    ListCompileTest::TearDown();
  }
  // Runs glArrayElement(i) against the recording table.
  std::vector<std::string> element(GLint i) {
    // Built on the first call and reused by later ones in the same test.
    if (!table_) {
      table_ = _vorn_new_dispatch_table(VORN_MIN_DISPATCH_ENTRIES);
      // The unary plus on each lambda below turns it into a function pointer; without it, auto
      // would deduce the closure type. Core entries have constant slots, while the others are
      // looked up through the remap table at run time.
      auto set = [&](int slot, auto fn) { _vorn_set_dispatch(table_, slot, fn); };
      set(
          VORN_SLOT_glColor4ubv, +[](const GLubyte *c) { note("Color4ubv", c[0], c[1], c[2], c[3]); });
      set(
          VORN_SLOT_glVertex3fv, +[](const GLfloat *v) { note("Vertex3fv", v[0], v[1], v[2]); });
      set(
          VORN_SLOT_glVertex2fv, +[](const GLfloat *v) { note("Vertex2fv", v[0], v[1]); });
      set(
          VORN_SLOT_glNormal3sv, +[](const GLshort *v) { note("Normal3sv", v[0], v[1], v[2]); });
      set(
          _vorn_remap_slot(VertexAttrib4f_remap_index),
          +[](GLuint i, GLfloat x, GLfloat y, GLfloat z, GLfloat w) { note("VertexAttrib4f", i, x, y, z, w); });
      set(
          _vorn_remap_slot(VertexAttrib2f_remap_index),
          +[](GLuint i, GLfloat x, GLfloat y) { note("VertexAttrib2f", i, x, y); });
      set(
          _vorn_remap_slot(VertexAttribI4ubvEXT_remap_index),
          +[](GLuint i, const GLubyte *v) { note("VertexAttribI4ubv", i, v[0], v[1], v[2], v[3]); });
      set(
          _vorn_remap_slot(VertexAttrib2fvNV_remap_index),
          +[](GLuint i, const GLfloat *v) { note("VertexAttrib2fvNV", i, v[0], v[1]); });
    }
    // Drops what an earlier call recorded, so the result covers this element alone.
    seen.clear();
    _glapi_set_dispatch(reinterpret_cast<_glapi_table *>(table_));
    // Called directly rather than through the dispatch, so the recording table needs no entry for
    // it.
    _vorn_ArrayElement(i);
    _glapi_set_dispatch(reinterpret_cast<_glapi_table *>(ctx->CurrentDispatch));
    return seen;
  }
  gl_dispatch_table *table_ = nullptr;
};

using lines = std::vector<std::string>;

// The last vertex has three different components, so a swapped or shifted read of element 5 shows
// up.
const GLfloat positions[18] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 6, 7};
const GLubyte colors[24] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 10, 20, 30, 40};

TEST_F(ArrayElementTest, ConventionalArraysThenThePosition) {
  GLF(VertexPointer)(3, GL_FLOAT, 0, positions);
  GLF(ColorPointer)(4, GL_UNSIGNED_BYTE, 0, colors);
  GLF(EnableClientState)(GL_VERTEX_ARRAY);
  GLF(EnableClientState)(GL_COLOR_ARRAY);
  // Stride 0 means tightly packed: element 5 starts at float 15 of positions and byte 20 of
  // colors. The position comes last because it is the call that emits the vertex with the
  // attributes set before it.
  EXPECT_EQ(element(5), (lines{"Color4ubv 10 20 30 40", "Vertex3fv 5 6 7"}));
  const GLshort normals[6] = {1, 2, 3, -4, -5, -6};
  GLF(NormalPointer)(GL_SHORT, 0, normals);
  GLF(EnableClientState)(GL_NORMAL_ARRAY);
  EXPECT_EQ(element(1), (lines{"Normal3sv -4 -5 -6", "Color4ubv 1 1 1 1", "Vertex3fv 1 1 1"}));
}

TEST_F(ArrayElementTest, GenericAttributeZeroIsThePosition) {
  GLF(VertexPointer)(3, GL_FLOAT, 0, positions);
  GLF(EnableClientState)(GL_VERTEX_ARRAY);
  const GLfloat generic0[4] = {8, 9, 10, 11};
  GLR(VertexAttribPointer)(0, 2, GL_FLOAT, GL_FALSE, 0, generic0);
  GLR(EnableVertexAttribArray)(0);
  // Both arrays are enabled, yet one position call is expected. The two-component form and floats
  // 2 and 3 of generic0 show that the generic array supplied it.
  EXPECT_EQ(element(1), (lines{"Vertex2fv 10 11"}));
}

TEST_F(ArrayElementTest, NormalizedIntegerAndTextureArrays) {
  const GLubyte bytes[4] = {255, 0, 51, 102};
  GLR(VertexAttribPointer)(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, bytes);
  GLR(EnableVertexAttribArray)(3);
  // Normalized bytes are divided by 255: 51 gives 0.2 and 102 gives 0.4.
  EXPECT_EQ(element(0), (lines{"VertexAttrib4f 3 1 0 0.2 0.4"}));
  // Attribute 3 stays enabled, and only its format changes: the same bytes must now arrive
  // unscaled, through the integer entry.
  GLR(VertexAttribIPointerEXT)(3, 4, GL_UNSIGNED_BYTE, 0, bytes);
  EXPECT_EQ(element(0), (lines{"VertexAttribI4ubv 3 255 0 51 102"}));
  const GLshort shorts[2] = {-32768, 32767};
  GLR(VertexAttribPointer)(3, 2, GL_SHORT, GL_TRUE, 0, shorts);
  EXPECT_EQ(element(0), (lines{"VertexAttrib2f 3 -1 1"}));
  // Otherwise attribute 3 would add its own call to the texture result below.
  GLR(DisableVertexAttribArray)(3);
  const GLfloat tex[4] = {0.5f, 0.25f, 0.75f, 1};
  // Selects the unit that both the pointer and the enable below apply to.
  GLF(ClientActiveTextureARB)(GL_TEXTURE1);
  GLF(TexCoordPointer)(2, GL_FLOAT, 0, tex);
  GLF(EnableClientState)(GL_TEXTURE_COORD_ARRAY);
  // Texture unit 1 arrives as NV attribute 9, that is 8 plus the unit.
  EXPECT_EQ(element(1), (lines{"VertexAttrib2fvNV 9 0.75 1"}));
}

TEST_F(ArrayElementTest, BufferObjectsAreMappedAroundTheCall) {
  GLuint buf;
  GLR(GenBuffers)(1, &buf);
  GLR(BindBuffer)(GL_ARRAY_BUFFER, buf);
  GLR(BufferData)(GL_ARRAY_BUFFER, sizeof positions, positions, GL_STATIC_DRAW);
  // With a buffer bound, the pointer is a byte offset. Offset 12 skips one vertex, so element 1
  // reads from byte 24, which holds 2 2 2.
  GLF(VertexPointer)(3, GL_FLOAT, 0, reinterpret_cast<const GLvoid *>(uintptr_t{12}));
  GLF(EnableClientState)(GL_VERTEX_ARRAY);
  EXPECT_EQ(element(1), (lines{"Vertex3fv 2 2 2"}));
  gl_buffer_record *obj = ctx->Array.ArrayBufferObj;
  EXPECT_EQ(obj->Pointer, nullptr) << "unmapped after the call";
  // Mapped by the application: read through its mapping, left mapped.
  void *p = GLR(MapBuffer)(GL_ARRAY_BUFFER, GL_READ_ONLY);
  // If p were null, the later comparison with obj->Pointer could pass without any mapping.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(element(0), (lines{"Vertex3fv 1 1 1"}));
  EXPECT_EQ(obj->Pointer, p);
  GLR(UnmapBuffer)(GL_ARRAY_BUFFER);
}

}  // namespace
