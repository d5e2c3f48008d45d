// Display-list compilation: for a table of command sequences, running them
// directly, calling them compiled and compiling them in compile-and-execute
// mode all leave the same state (read back through glGet*); data is copied
// at compile time; compile-time errors are raised when the list runs; the
// compile table runs queries, client state and object commands at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "list_compile_fixture.h"
#include "main/dlist.h"
#include "main/get.h"

namespace {

// Values read through the exec table's queries, as bit patterns.
std::vector<uint32_t> snapshot() {
  std::vector<uint32_t> out;
  // Stores floats by bit pattern, so comparing two snapshots is exact: 0.0 and -0.0 differ, and a
  // NaN equals itself.
  auto put = [&](const GLfloat *v, unsigned n) {
    for (unsigned i = 0; i < n; i++)
      out.push_back(std::bit_cast<uint32_t>(v[i]));
  };
  static const GLenum pnames[] = {
      GL_BLEND_SRC,
      GL_BLEND_DST,
      GL_BLEND,
      GL_ALPHA_TEST_FUNC,
      GL_ALPHA_TEST_REF,
      GL_COLOR_CLEAR_VALUE,
      GL_DEPTH_CLEAR_VALUE,
      GL_STENCIL_CLEAR_VALUE,
      GL_DEPTH_RANGE,
      GL_DEPTH_FUNC,
      GL_DEPTH_WRITEMASK,
      GL_COLOR_WRITEMASK,
      GL_STENCIL_FUNC,
      GL_STENCIL_REF,
      GL_STENCIL_VALUE_MASK,
      GL_STENCIL_BACK_FUNC,
      GL_STENCIL_BACK_REF,
      GL_STENCIL_FAIL,
      GL_STENCIL_WRITEMASK,
      GL_SCISSOR_BOX,
      GL_VIEWPORT,
      GL_MATRIX_MODE,
      GL_MODELVIEW_MATRIX,
      GL_PROJECTION_MATRIX,
      GL_SHADE_MODEL,
      GL_LIGHT_MODEL_AMBIENT,
      GL_LIGHT_MODEL_TWO_SIDE,
      GL_COLOR_MATERIAL_FACE,
      GL_COLOR_MATERIAL_PARAMETER,
      GL_FOG_MODE,
      GL_FOG_COLOR,
      GL_FOG_DENSITY,
      GL_POINT_SIZE,
      GL_LINE_WIDTH,
      GL_LINE_STIPPLE_PATTERN,
      GL_LINE_STIPPLE_REPEAT,
      GL_POLYGON_OFFSET_FACTOR,
      GL_POLYGON_OFFSET_UNITS,
      GL_POLYGON_MODE,
      GL_CULL_FACE_MODE,
      GL_FRONT_FACE,
      GL_LIST_BASE,
      GL_MAP1_GRID_DOMAIN,
      GL_MAP1_GRID_SEGMENTS,
      GL_MAP2_GRID_DOMAIN,
      GL_MAP2_GRID_SEGMENTS,
      GL_ZOOM_X,
      GL_ZOOM_Y,
      GL_RED_SCALE,
      GL_PIXEL_MAP_I_TO_A_SIZE,
      GL_CURRENT_COLOR,
      GL_CURRENT_NORMAL,
      GL_CURRENT_TEXTURE_COORDS,
      GL_CURRENT_RASTER_POSITION,
      GL_LOGIC_OP_MODE,
      GL_LIGHTING,
      GL_LIGHT0,
      GL_CULL_FACE,
      GL_INDEX_WRITEMASK,
      GL_CURRENT_INDEX,
      GL_CURRENT_FOG_COORD,
      GL_CURRENT_SECONDARY_COLOR,
  };
  // The array has room for a 4 x 4 matrix. Shorter answers leave the rest at -12345, so all 16
  // values can be stored and compared without knowing each query's length.
  for (GLenum p : pnames) {
    GLfloat v[16];
    std::fill(v, v + 16, -12345.0f);
    GLF(GetFloatv)(p, v);
    put(v, 16);
  }
  // Clears an error left by earlier commands or by the queries above, so the error stored at the
  // end belongs to the queries that follow.
  GLF(GetError)();
  // For queries with two selectors. n is the number of values kept and may not exceed 16; a query
  // that writes nothing leaves the marker value, which still compares equal between snapshots.
  auto query = [&](auto fn, GLenum a, GLenum b, unsigned n) {
    GLfloat v[16];
    std::fill(v, v + 16, -12345.0f);
    fn(a, b, v);
    put(v, n);
  };
  query(GLF(GetLightfv), GL_LIGHT0, GL_DIFFUSE, 4);
  query(GLF(GetLightfv), GL_LIGHT0, GL_AMBIENT, 4);
  query(GLF(GetLightfv), GL_LIGHT0, GL_SPOT_CUTOFF, 1);
  query(GLF(GetLightfv), GL_LIGHT0, GL_LINEAR_ATTENUATION, 1);
  query(GLF(GetLightfv), GL_LIGHT0, GL_SPOT_DIRECTION, 3);
  query(GLF(GetMaterialfv), GL_FRONT, GL_SHININESS, 1);
  query(GLF(GetMaterialfv), GL_BACK, GL_DIFFUSE, 4);
  query(GLF(GetTexEnvfv), GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 4);
  query(GLF(GetTexEnvfv), GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 1);
  query(GLF(GetTexGenfv), GL_S, GL_OBJECT_PLANE, 4);
  query(GLF(GetTexGenfv), GL_S, GL_TEXTURE_GEN_MODE, 1);
  query(GLF(GetTexParameterfv), GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 1);
  query(GLF(GetTexParameterfv), GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, 4);
  query(GLF(GetTexParameterfv), GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 1);
  // Nine values are the three xyz control points of the evaluator sequence; the 16 colour
  // coefficients below are its 2 x 2 points of four components.
  query(GLF(GetMapfv), GL_MAP1_VERTEX_3, GL_COEFF, 9);
  query(GLF(GetMapfv), GL_MAP1_VERTEX_3, GL_DOMAIN, 2);
  query(GLF(GetMapfv), GL_MAP2_COLOR_4, GL_ORDER, 2);
  query(GLF(GetMapfv), GL_MAP2_COLOR_4, GL_COEFF, 16);
  // Only two entries are kept, matching the two-entry map that the pixel sequence loads. An entry
  // the query does not fill stays -1.
  GLfloat map[4] = {-1, -1, -1, -1};
  GLF(GetPixelMapfv)(GL_PIXEL_MAP_I_TO_A, map);
  put(map, 2);
  GLdouble plane[4] = {0, 0, 0, 0};
  GLF(GetClipPlane)(GL_CLIP_PLANE0, plane);
  for (double d : plane)
    out.push_back(std::bit_cast<uint32_t>(static_cast<float>(d)));
  GLubyte stipple[128] = {};
  GLF(GetPolygonStipple)(stipple);
  // Packs four bytes into each word. The top byte is made unsigned before the shift, because
  // shifting a promoted int by 24 could reach its sign bit.
  for (unsigned i = 0; i < 128; i += 4)
    out.push_back(stipple[i] | stipple[i + 1] << 8 | stipple[i + 2] << 16 | uint32_t{stipple[i + 3]} << 24);
  out.push_back(GLF(GetError)());
  return out;
}

// issue has no arguments and captures nothing, so the same commands can be sent to whichever table
// is current: run directly, compiled, or compiled and executed.
struct sequence {
  const char *name;
  void (*issue)();
};

const GLfloat points3[9] = {0, 0, 0, 1, 2, 3, 4, 5, 6};
// Four control points of four components each, read by Map2d below with a u stride of 8 and a v
// stride of 4: point (1, 0) starts at element 8.
const GLdouble points2d[16] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0.5, 0.5, 0.5, 1};

const sequence sequences[] = {
    {"blend and alpha",
     [] {
       GLF(BlendFunc)(GL_SRC_ALPHA, GL_ONE);
       GLF(BlendColor)(0.25f, 0.5f, 0.75f, 1.0f);
       GLF(Enable)(GL_BLEND);
       GLF(AlphaFunc)(GL_GREATER, 0.5f);
       GLF(LogicOp)(GL_XOR);
     }},
    {"matrices",
     [] {
       GLF(MatrixMode)(GL_PROJECTION);
       GLF(LoadIdentity)();
       GLF(Ortho)(-1, 1, -2, 2, 0.5, 10);
       GLF(Frustum)(-1, 1, -1, 1, 1, 3);
       GLF(MatrixMode)(GL_MODELVIEW);
       GLF(Translated)(1.5, -2, 3);
       GLF(Rotatef)(30, 0, 0, 1);
       GLF(Scaled)(2, 2, 0.5);
       // The pushed scale must vanish again with the pop. If either stack command were lost on
       // replay, the factor 9 would remain in the modelview matrix or the stack would be wrong.
       GLF(PushMatrix)();
       GLF(Scalef)(9, 9, 9);
       GLF(PopMatrix)();
       // The matrix is not symmetric, so recording it without the transposition would give a
       // different result.
       const GLdouble m[16] = {1, 2, 0, 4, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
       GLR(MultTransposeMatrixd)(m);
       const GLfloat f[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
       GLF(MultMatrixf)(f);
     }},
    {"lights and materials",
     [] {
       const GLfloat diffuse[4] = {0.5f, 0.25f, 1, 1};
       GLF(Lightfv)(GL_LIGHT0, GL_DIFFUSE, diffuse);
       // Integer colours are mapped to the range -1 to 1, so the largest int becomes 1 and the
       // smallest becomes -1. The smallest is written as a subtraction because 2147483648 does not
       // fit in an int.
       const GLint ambient[4] = {2147483647, 0, 1073741824, -2147483647 - 1};
       GLF(Lightiv)(GL_LIGHT0, GL_AMBIENT, ambient);
       GLF(Lightf)(GL_LIGHT0, GL_SPOT_CUTOFF, 45);
       GLF(Lighti)(GL_LIGHT0, GL_LINEAR_ATTENUATION, 2);
       // A direction is not a colour: its integers are converted by value, so 1 stays 1.0 and is
       // not scaled down.
       const GLint dir[3] = {0, 1, -1};
       GLF(Lightiv)(GL_LIGHT0, GL_SPOT_DIRECTION, dir);
       const GLint model[4] = {0, 2147483647, 0, 2147483647};
       GLF(LightModeliv)(GL_LIGHT_MODEL_AMBIENT, model);
       GLF(LightModeli)(GL_LIGHT_MODEL_TWO_SIDE, 1);
       // Shininess is a single float, so a recorder that read four values for it would run past
       // this variable.
       const GLfloat shine = 12;
       GLF(Materialfv)(GL_FRONT, GL_SHININESS, &shine);
       const GLfloat back[4] = {0.1f, 0.2f, 0.3f, 0.4f};
       GLF(Materialfv)(GL_BACK, GL_DIFFUSE, back);
       GLF(ShadeModel)(GL_FLAT);
       GLF(ShadeModel)(GL_FLAT);
       GLF(ColorMaterial)(GL_BACK, GL_SPECULAR);
       GLF(Enable)(GL_LIGHTING);
       GLF(Enable)(GL_LIGHT0);
     }},
    {"fog, points, lines, polygons",
     [] {
       GLF(Fogi)(GL_FOG_MODE, GL_LINEAR);
       // Fog colours use the same integer mapping: 1073741824 is about half the largest int and
       // gives about 0.5.
       const GLint color[4] = {0, 1073741824, 2147483647, 0};
       GLF(Fogiv)(GL_FOG_COLOR, color);
       GLF(Fogf)(GL_FOG_DENSITY, 0.25f);
       GLF(PointSize)(3);
       GLF(LineWidth)(2);
       GLF(LineStipple)(3, 0xF0F0);
       GLF(PolygonOffset)(1.5f, 2);
       GLF(PolygonMode)(GL_FRONT_AND_BACK, GL_LINE);
       GLF(CullFace)(GL_FRONT);
       GLF(FrontFace)(GL_CW);
       GLF(Enable)(GL_CULL_FACE);
       const GLdouble eq[4] = {1, 2, 3, 4};
       GLF(ClipPlane)(GL_CLIP_PLANE0, eq);
       // This array, like the other locals in the table, is gone by the time the list is called,
       // so the replay depends on the copy made while compiling.
       GLubyte stipple[128];
       for (unsigned i = 0; i < 128; i++)
         stipple[i] = static_cast<GLubyte>(i * 7);
       GLF(PolygonStipple)(stipple);
     }},
    {"texture environment, generation, parameters",
     [] {
       GLF(TexEnvi)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
       const GLint color[4] = {2147483647, 0, 0, 1073741824};
       GLF(TexEnviv)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
       GLF(TexGeni)(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
       const GLdouble plane[4] = {1, 2, 3, 4};
       GLF(TexGendv)(GL_S, GL_OBJECT_PLANE, plane);
       GLF(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
       // Passed as integers to a parameter that is kept as a colour, so the conversion has to
       // happen on the recorded path as well as on the direct one.
       const GLint border[4] = {2147483647, 0, 1073741824, 2147483647};
       GLF(TexParameteriv)(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
       GLF(TexParameterf)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
     }},
    {"depth, stencil, clears, viewport",
     [] {
       GLF(ClearColor)(0.1f, 0.2f, 0.3f, 0.4f);
       GLF(ClearDepth)(0.25);
       GLF(ClearStencil)(7);
       GLF(DepthFunc)(GL_GEQUAL);
       GLF(DepthMask)(GL_FALSE);
       GLF(DepthRange)(0.25, 0.75);
       // One call sets different front and back functions, so the snapshot reads the back face's
       // function and reference separately.
       GLR(StencilFuncSeparateATI)(GL_LESS, GL_GREATER, 1, 0xFF);
       GLF(StencilOp)(GL_KEEP, GL_INCR, GL_DECR);
       GLF(StencilMask)(0x0F);
       GLF(ColorMask)(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
       GLF(Scissor)(1, 2, 30, 40);
       GLF(Viewport)(4, 5, 20, 10);
       GLF(ListBase)(77);
     }},
    {"evaluator maps and grids, pixel state",
     [] {
       GLF(MapGrid1d)(4, 0, 2);
       GLF(MapGrid2f)(3, 0, 1, 5, -1, 1);
       // Stride 3 and order 3: three tightly packed points, which the snapshot reads back as nine
       // coefficients.
       GLF(Map1f)(GL_MAP1_VERTEX_3, 0, 2, 3, 3, points3);
       GLF(Map2d)(GL_MAP2_COLOR_4, 0, 1, 8, 2, 0, 1, 4, 2, points2d);
       GLF(PixelTransferi)(GL_RED_SCALE, 2);
       GLF(PixelZoom)(2, -1);
       // Unsigned shorts are scaled to 0 to 1, so 65535 is stored as 1.0.
       const GLushort map[2] = {0, 65535};
       GLF(PixelMapusv)(GL_PIXEL_MAP_I_TO_A, 2, map);
     }},
    {"raster position and current values",
     [] {
       GLF(RasterPos2i)(3, 4);
       GLF(Color4f)(0.5f, 0.25f, 0.125f, 1);
       GLF(Normal3f)(0, 1, 0);
       GLF(TexCoord2f)(0.5f, 0.75f);
       GLF(Indexf)(3);
       GLR(FogCoordf)(0.5f);
       // Sets the current colour a second time. The last value must win, about (1, 0.502, 0, 1),
       // so a list that replayed its commands out of order would fail.
       GLF(Color4ub)(255, 128, 0, 255);
       GLR(SecondaryColor3f)(0.25f, 0.5f, 1);
     }},
    {"depth forms of single precision",
     [] {
       GLR(ClearDepthf)(0.125f);
       GLR(DepthRangef)(0.25f, 0.75f);
     }},
};

class ListSequenceTest : public ListCompileTest, public ::testing::WithParamInterface<sequence> {};

// Runs one sequence three ways, each from a fresh() state, and compares snapshots. The direct run
// gives the expected state; the compiled run must first leave the initial state untouched and then
// reach the expected one when called.
TEST_P(ListSequenceTest, CompiledListLeavesTheStateOfTheDirectCalls) {
  const sequence &s = GetParam();
  fresh();
  const std::vector<uint32_t> initial = snapshot();
  s.issue();
  const std::vector<uint32_t> direct = snapshot();
  // Guards the test itself: a sequence with no visible effect would pass all the comparisons below
  // without proving anything.
  ASSERT_NE(direct, initial) << "the sequence changes state";

  fresh();
  GLF(NewList)(1, GL_COMPILE);
  s.issue();
  GLF(EndList)();
  // Taken after glEndList but before glCallList, so a command that leaked into the current state
  // while compiling is caught here.
  const std::vector<uint32_t> compiled = snapshot();
  // Compared value by value so that a failure names the index, which leads back to the order of
  // queries in snapshot().
  for (size_t i = 0; i < compiled.size() && i < initial.size(); i++)
    ASSERT_EQ(compiled[i], initial[i]) << s.name << ": GL_COMPILE changed value " << i;
  GLF(CallList)(1);
  const std::vector<uint32_t> called = snapshot();
  for (size_t i = 0; i < called.size() && i < direct.size(); i++)
    ASSERT_EQ(called[i], direct[i]) << s.name << ": value " << i;

  fresh();
  // Here the commands take effect while they are recorded, so the state is compared without
  // calling the list.
  GLF(NewList)(1, GL_COMPILE_AND_EXECUTE);
  s.issue();
  GLF(EndList)();
  EXPECT_EQ(snapshot(), direct) << s.name << ": GL_COMPILE_AND_EXECUTE";
}

INSTANTIATE_TEST_SUITE_P(Sequences, ListSequenceTest, ::testing::ValuesIn(sequences), [](const auto &info) {
  std::string n;
  // Characters not allowed in a test name become underscores, so "fog, points" gives
  // "fog__points". The cast matters because isalnum is undefined for negative char values.
  for (const char *c = info.param.name; *c; c++)
    n += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return n;
});

// Compiles from client arrays, then overwrites the arrays and changes the unpack state before the
// call. What the replay produces must come from the data and layout seen while compiling.
TEST_F(ListCompileTest, DataIsCopiedWhenTheListIsCompiled) {
  fresh();
  GLubyte texels[4 * 4 * 4];
  for (unsigned i = 0; i < sizeof texels; i++)
    texels[i] = static_cast<GLubyte>(i);
  GLfloat points[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  GLfloat map[4] = {0.25f, 0.5f, 0.75f, 1};
  // Rows of 2 texels out of an image 4 wide: the list keeps the 2x2 it saw.
  GLF(PixelStorei)(GL_UNPACK_ROW_LENGTH, 4);
  GLF(NewList)(1, GL_COMPILE);
  // With a row length of 4 texels, the two rows start at bytes 0 and 16, so the list takes bytes 0
  // to 7 and 16 to 23.
  GLF(TexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // One texel replaced from column 3 of row 3 of the 4-wide image.
  GLF(TexSubImage2D)(GL_TEXTURE_2D, 0, 1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texels + (3 * 4 + 3) * 4);
  GLF(Map1f)(GL_MAP1_VERTEX_3, 0, 1, 3, 3, points);
  GLF(PixelMapfv)(GL_PIXEL_MAP_I_TO_R, 4, map);
  GLF(EndList)();
  // From here on the sources hold other values, so a list that kept pointers to them would show
  // 0xEE or 99.
  memset(texels, 0xEE, sizeof texels);
  points[4] = 99;
  map[1] = 99;
  // The layout in force now differs from the one used to compile. The replay must read its own
  // packed copy without applying these settings to it.
  GLF(PixelStorei)(GL_UNPACK_ROW_LENGTH, 0);
  GLF(PixelStorei)(GL_UNPACK_ALIGNMENT, 8);
  GLF(CallList)(1);
  EXPECT_EQ(GLF(GetError)(), static_cast<GLenum>(GL_NO_ERROR));

  GLubyte back[16] = {};
  GLF(PixelStorei)(GL_PACK_ALIGNMENT, 1);
  GLF(GetTexImage)(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
  // The first three texels come from the two image rows. The fourth was replaced by the sub-image,
  // whose source begins at byte (3 * 4 + 3) * 4 = 60.
  const GLubyte expected[16] = {0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 60, 61, 62, 63};
  EXPECT_EQ(0, memcmp(back, expected, sizeof back));
  GLfloat coeff[9];
  GLF(GetMapfv)(GL_MAP1_VERTEX_3, GL_COEFF, coeff);
  // Element 4 is the y of the second point: 1.0 when compiled, 99 in the caller's array now.
  EXPECT_EQ(coeff[4], 1.0f);
  GLfloat values[4];
  GLF(GetPixelMapfv)(GL_PIXEL_MAP_I_TO_R, values);
  EXPECT_EQ(values[1], 0.5f);
}

TEST_F(ListCompileTest, ImageFromAnUnpackBufferIsCopiedAtCompileTime) {
  fresh();
  GLuint buf;
  GLR(GenBuffers)(1, &buf);
  GLR(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, buf);
  const GLubyte texels[16] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
  GLR(BufferData)(GL_PIXEL_UNPACK_BUFFER, sizeof texels, texels, GL_STATIC_DRAW);
  GLF(NewList)(1, GL_COMPILE);
  // With an unpack buffer bound, the null pointer is an offset of 0 into that buffer, so the image
  // is its 16 bytes.
  GLF(TexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GLF(EndList)();
  const GLubyte other[16] = {};
  // Zeroes the buffer before the call, so texels read from it at replay time would be wrong. It
  // also stays bound during the call, so the list's copy must not be taken for an offset into it.
  GLR(BufferSubData)(GL_PIXEL_UNPACK_BUFFER, 0, sizeof other, other);
  GLF(CallList)(1);
  EXPECT_EQ(GLF(GetError)(), static_cast<GLenum>(GL_NO_ERROR));
  GLR(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0);
  GLubyte back[16] = {};
  GLF(GetTexImage)(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
  EXPECT_EQ(0, memcmp(back, texels, sizeof back));
}

TEST_F(ListCompileTest, ProxyTexturesAndQueriesActAtOnce) {
  fresh();
  GLF(NewList)(1, GL_COMPILE);
  // A proxy request exists to be asked about, so it has to run during compilation for the width
  // query below to answer 8.
  GLF(TexImage2D)(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GLint width = -1;
  GLF(GetTexLevelParameteriv)(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  EXPECT_EQ(width, 8);
  GLF(Enable)(GL_BLEND);  // recorded only
  // Also shows that queries run at once: the answer is the state before the recorded glEnable, not
  // the one the list will set.
  EXPECT_EQ(GLF(IsEnabled)(GL_BLEND), GL_FALSE);
  GLF(ClearStencil)(3);
  GLint list_index = 0;
  GLF(GetIntegerv)(GL_LIST_INDEX, &list_index);
  EXPECT_EQ(list_index, 1);
  // Client state changes at once; array names come at once.
  const GLfloat v[6] = {};
  // The array pointer is client state, so it must be readable through glGetPointerv before the
  // list has ended.
  GLF(VertexPointer)(3, GL_FLOAT, 0, v);
  GLvoid *p = nullptr;
  GLF(GetPointerv)(GL_VERTEX_ARRAY_POINTER, &p);
  EXPECT_EQ(p, v);
  GLuint names[2] = {};
  GLR(GenBuffers)(2, names);
  EXPECT_NE(names[0], 0u);
  GLF(EndList)();
}

TEST_F(ListCompileTest, ErrorsInsideTheListAreRaisedWhenItRuns) {
  fresh();
  // A nested glNewList is refused at once; glEndList still ends the first list.
  GLF(NewList)(1, GL_COMPILE);
  // Refused without disturbing the list being compiled: list 1 goes on recording, and list 2 does
  // not exist afterwards.
  expect_error(GL_INVALID_OPERATION, "glNewList", [] { GLF(NewList)(2, GL_COMPILE); });
  // 10 lies just past GL_POLYGON, the last primitive mode accepted here. The bad call becomes part
  // of the list, and its error waits for the replay.
  GLF(Begin)(10);
  GLF(Disable)(GL_BLEND);
  EXPECT_EQ(GLF(GetError)(), static_cast<GLenum>(GL_NO_ERROR)) << "compile errors wait for execution";
  GLF(EndList)();
  EXPECT_EQ(GLF(IsList)(1), GL_TRUE);
  EXPECT_EQ(GLF(IsList)(2), GL_FALSE);
  // Called twice because the error belongs to the list and has to come back on each run.
  expect_error(GL_INVALID_ENUM, "Begin (mode)", [] { GLF(CallList)(1); });
  expect_error(GL_INVALID_ENUM, "Begin (mode)", [] { GLF(CallList)(1); });

  // In compile-and-execute mode the same error is raised at once as well.
  GLF(NewList)(3, GL_COMPILE_AND_EXECUTE);
  expect_error(GL_INVALID_ENUM, "Begin (mode)", [] { GLF(Begin)(12); });
  GLF(EndList)();

  // Generic indices past 15 are refused at once and not recorded.
  GLF(NewList)(4, GL_COMPILE);
  expect_error(GL_INVALID_VALUE, "VertexAttribf(index)", [] { GLR(VertexAttrib4fNV)(16, 1, 2, 3, 4); });
  GLF(EndList)();
  // No error on the call shows that the refused command left nothing behind in list 4.
  expect_error(GL_NO_ERROR, "", [] { GLF(CallList)(4); });
}

TEST_F(ListCompileTest, StateCommandsInsideACompiledBeginRecordAnError) {
  fresh();
  GLF(NewList)(1, GL_COMPILE);
  GLF(Begin)(GL_TRIANGLES);
  // A matrix command between glBegin and glEnd is not allowed. The compiler knows it is inside a
  // pair and records an error in its place.
  GLF(Translatef)(1, 2, 3);
  GLF(Vertex3f)(0, 0, 0);
  GLF(End)();
  GLF(EndList)();
  GLfloat m[16];
  expect_error(GL_INVALID_OPERATION, "begin/end", [] { GLF(CallList)(1); });
  GLF(GetFloatv)(GL_MODELVIEW_MATRIX, m);
  // Element 12 is the x translation of a column-major matrix; it would be 1 if the translation had
  // been carried out.
  EXPECT_EQ(m[12], 0.0f) << "the translation was not recorded";
}

// Walks the recorded instructions one by one. Several entry points share one instruction, some
// calls become several and some become none, so the order of the checks below must follow the
// order of the calls.
TEST_F(ListCompileTest, ConvertedAndSplitCommandsRecordTheCanonicalInstructions) {
  fresh();
  GLF(NewList)(1, GL_COMPILE);
  GLF(BlendFunc)(GL_ONE, GL_ZERO);
  GLF(RasterPos2i)(3, 4);
  GLR(StencilFuncSeparateATI)(GL_LESS, GL_GREATER, 1, 0xFF);
  const GLuint tex[1] = {5};
  const GLclampf prio[1] = {0.5f};
  // A count of 0 gives nothing to prioritize, so no instruction is expected for this call.
  GLF(PrioritizeTextures)(0, tex, prio);
  // Outside a compiled glBegin/glEnd the shade model is known after the
  // first one; a repeat changes nothing and is not recorded.
  GLF(End)();
  GLF(ShadeModel)(GL_FLAT);
  GLF(ShadeModel)(GL_FLAT);
  const GLint diffuse[4] = {2147483647, 0, 0, -2147483647 - 1};
  GLF(Lightiv)(GL_LIGHT0, GL_DIFFUSE, diffuse);
  const GLfloat params[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Three consecutive parameters from index 2 on, which are recorded as three separate
  // single-parameter instructions.
  GLR(ProgramEnvParameters4fvEXT)(GL_VERTEX_PROGRAM_ARB, 2, 3, params);
  GLF(EndList)();

  // The reference obtained here is returned with _vorn_unreference_list after the walk; the nodes
  // may be read only until then.
  gl_display_list *list = _vorn_lookup_list(ctx, 1);
  ASSERT_NE(list, nullptr);
  const gl_list_node *n = list->head;
  // Returns the current instruction and moves on by its length in nodes, looked up by opcode. Each
  // call uses up one instruction, so an extra next() would shift all later checks.
  auto next = [&] {
    const gl_list_node *at = n;
    n += list_opcode_nodes[n[0].opcode].load();
    return at;
  };
  const gl_list_node *bf = next();
  // The two-factor form is stored as the separate form, with the colour factors repeated for
  // alpha.
  ASSERT_EQ(bf[0].opcode, LIST_OP_BlendFuncSeparate);
  EXPECT_EQ(bf[1].e, static_cast<GLenum>(GL_ONE));
  EXPECT_EQ(bf[2].e, static_cast<GLenum>(GL_ZERO));
  EXPECT_EQ(bf[3].e, static_cast<GLenum>(GL_ONE));
  EXPECT_EQ(bf[4].e, static_cast<GLenum>(GL_ZERO));
  // Missing coordinates are filled in while recording: z becomes 0 and w becomes 1.
  const gl_list_node *rp = next();
  ASSERT_EQ(rp[0].opcode, LIST_OP_RasterPos4f);
  EXPECT_EQ(rp[1].f, 3.0f);
  EXPECT_EQ(rp[2].f, 4.0f);
  EXPECT_EQ(rp[3].f, 0.0f);
  EXPECT_EQ(rp[4].f, 1.0f);
  // The single call with two functions is split into one instruction for each face, front first.
  const gl_list_node *front = next();
  const gl_list_node *back = next();
  ASSERT_EQ(front[0].opcode, LIST_OP_StencilFuncSeparate);
  EXPECT_EQ(front[1].e, static_cast<GLenum>(GL_FRONT));
  EXPECT_EQ(back[1].e, static_cast<GLenum>(GL_BACK));
  EXPECT_EQ(back[2].e, static_cast<GLenum>(GL_GREATER));
  EXPECT_EQ(next()[0].opcode, LIST_OP_End) << "no PrioritizeTextures for n = 0";
  const gl_list_node *shade = next();
  EXPECT_EQ(shade[0].opcode, LIST_OP_ShadeModel) << "one ShadeModel";
  const gl_list_node *light = next();
  ASSERT_EQ(light[0].opcode, LIST_OP_Lightfv);
  EXPECT_EQ(light[3].f, 1.0f);
  // Zero does not map to exactly 0 here: the mapping (2 * c + 1) / (2^32 - 1) gives about
  // 2.33e-10. The two extremes still give exactly 1 and -1 as floats.
  EXPECT_EQ(light[4].f, 2.3283064e-10f);
  EXPECT_EQ(light[5].f, 2.3283064e-10f);
  EXPECT_EQ(light[6].f, -1.0f);
  for (GLuint index = 2; index <= 4; index++) {
    const gl_list_node *p = next();
    ASSERT_EQ(p[0].opcode, LIST_OP_ProgramEnvParameter4fARB);
    EXPECT_EQ(p[2].ui, index);
    // Each instruction has the next four floats of the array, so the first values are 1, 5 and 9
    // for indices 2, 3 and 4.
    EXPECT_EQ(p[3].f, static_cast<GLfloat>(4 * (index - 2) + 1));
  }
  EXPECT_EQ(next()[0].opcode, LIST_OP_END_OF_LIST);
  _vorn_unreference_list(ctx, list);
}

TEST_F(ListCompileTest, MapAndPixelMapCopiesHaveTheirRecordedLayout) {
  fresh();
  GLfloat pts[3 * 2 * 3];
  for (unsigned i = 0; i < 18; i++)
    pts[i] = static_cast<GLfloat>(i);
  GLF(NewList)(1, GL_COMPILE);
  // In the caller's array, a step in u is 3 floats and a step in v is 9, so u varies fastest. The
  // recorded copy is packed the other way round, with v fastest, and its strides are rewritten to
  // match.
  GLF(Map2f)(GL_MAP2_VERTEX_3, 0, 1, 3, 3, 0, 1, 9, 2, pts);
  const GLushort us[2] = {0, 65535};
  GLF(PixelMapusv)(GL_PIXEL_MAP_I_TO_A, 2, us);
  GLF(EndList)();
  gl_display_list *list = _vorn_lookup_list(ctx, 1);
  const gl_list_node *n = list->head;
  ASSERT_EQ(n[0].opcode, LIST_OP_Map2f);
  EXPECT_EQ(n[6].i, 6) << "ustride = vorder x components";
  EXPECT_EQ(n[7].i, 3);
  // Point (1, 1) is at float 3 + 9 = 12 in the caller's array and at (1 * 2 + 1) * 3 = 9 in the
  // copy.
  const auto *copy = static_cast<const GLfloat *>(n[10].data);
  // Entry (i, j) of the caller's layout (ustride 3, vstride 9) lands at (i * 2 + j) * 3.
  EXPECT_EQ(copy[(1 * 2 + 1) * 3], pts[1 * 3 + 1 * 9]);
  n += list_opcode_nodes[LIST_OP_Map2f].load();
  ASSERT_EQ(n[0].opcode, LIST_OP_PixelMapfv);
  const auto *values = static_cast<const GLfloat *>(n[3].data);
  // The shorts were converted to floats while recording, which is why the unsigned-short call
  // appears as PixelMapfv.
  EXPECT_EQ(values[0], 0.0f);
  EXPECT_EQ(values[1], 1.0f);
  _vorn_unreference_list(ctx, list);
}

// Sizes that are negative or huge, paired with null or short arrays, must not make the recorder
// read or allocate by them. Compilation stays silent, and the commands report their errors when
// the list runs.
TEST_F(ListCompileTest, ExtremeArgumentsAreRecordedSafely) {
  fresh();
  GLF(NewList)(1, GL_COMPILE);
  GLF(TexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, -1, 2147483647, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GLF(PixelMapfv)(GL_PIXEL_MAP_I_TO_R, 2147483647, nullptr);
  const GLushort small[1] = {1};
  // The array has one element and the count says 100000, so the count has to be rejected before
  // any element is converted.
  GLF(PixelMapusv)(GL_PIXEL_MAP_I_TO_R, 100000, small);
  GLR(Uniform4fv)(0, -1, nullptr);
  GLR(ProgramStringARB)(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, -5, nullptr);
  // Order times stride does not fit in an int, so a copy size computed that way would overflow.
  GLF(Map1f)(GL_MAP1_VERTEX_3, 0, 1, 2147483647, 2147483647, nullptr);
  GLF(Lightfv)(GL_LIGHT0, GL_DIFFUSE, nullptr);
  GLR(CompressedTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, -1, nullptr);
  GLR(DrawBuffers)(-3, nullptr);
  GLF(EndList)();
  EXPECT_EQ(GLF(GetError)(), static_cast<GLenum>(GL_NO_ERROR));
  GLF(CallList)(1);
  EXPECT_NE(GLF(GetError)(), static_cast<GLenum>(GL_NO_ERROR)) << "the commands refuse their arguments when run";
}

// The parameter name decides how many values are read. The one-element arrays here would be
// overrun by a recorder that copied four each time; the instruction's remaining slots must be zero
// instead.
TEST_F(ListCompileTest, ParameterVectorsAreReadAsFarAsTheirNameTakes) {
  fresh();
  const GLfloat one[1] = {2.5f};
  const GLint border[4] = {1, -2, 3, -4};
  const GLint wrap[1] = {GL_CLAMP};
  GLF(NewList)(1, GL_COMPILE);
  GLR(PointParameterfv)(GL_POINT_SIZE_MIN, one);
  GLR(TexParameterIivEXT)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  GLF(ConvolutionParameteriv)(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_COLOR, border);
  GLF(Fogfv)(GL_FOG_DENSITY, one);
  GLF(EndList)();
  gl_display_list *list = _vorn_lookup_list(ctx, 1);
  const gl_list_node *n = list->head;
  ASSERT_EQ(n[0].opcode, LIST_OP_PointParameterfv);
  EXPECT_EQ(n[2].f, 2.5f);
  EXPECT_EQ(n[3].f, 0.0f);
  n += list_opcode_nodes[n[0].opcode].load();
  ASSERT_EQ(n[0].opcode, LIST_OP_TexParameterIivEXT);
  EXPECT_EQ(n[3].i, GL_CLAMP);
  EXPECT_EQ(n[4].i, 0);
  n += list_opcode_nodes[n[0].opcode].load();
  ASSERT_EQ(n[0].opcode, LIST_OP_ConvolutionParameteriv);
  // Slots 3 to 6 hold the four border values as plain integers; unlike the light colours, they are
  // not scaled while recording.
  EXPECT_EQ(n[6].i, -4);
  n += list_opcode_nodes[n[0].opcode].load();
  ASSERT_EQ(n[0].opcode, LIST_OP_Fogfv);
  EXPECT_EQ(n[1].e, static_cast<GLenum>(GL_FOG_DENSITY));
  EXPECT_EQ(n[2].f, 2.5f);
  EXPECT_EQ(n[3].f, 0.0f);
  _vorn_unreference_list(ctx, list);
}

// No command the exec table carries reaches the compile table's no-op entry:
// each is recorded or runs at once.
TEST_F(ListCompileTest, EveryExecutableCommandIsCompiledOrRunsAtOnce) {
  fresh();
  const gl_dispatch_table *exec = ctx->Exec;
  const gl_dispatch_table *compile = ctx->Save;
  // A fresh table holds the no-op in every slot, so it serves as the reference for recognizing
  // slots that were not filled.
  gl_dispatch_table *noops = _vorn_new_dispatch_table(VORN_MIN_DISPATCH_ENTRIES);
  ASSERT_NE(noops, nullptr);
  // Limited to the smaller size so that no slot is looked up past the end of the reference table.
  const int count = int(std::min(_glapi_get_dispatch_table_size(), unsigned(VORN_MIN_DISPATCH_ENTRIES)));
  std::vector<int> dropped;
  for (int slot = 0; slot < count; slot++) {
    const _glapi_proc noop = _vorn_get_dispatch_entry(noops, slot);
    // A slot counts as dropped only if the exec table implements it and the compile table does
    // not; commands missing from both are no concern here.
    if (_vorn_get_dispatch_entry(exec, slot) != noop && _vorn_get_dispatch_entry(compile, slot) == noop)
      dropped.push_back(slot);
  }
  free(noops);
  EXPECT_TRUE(dropped.empty()) << "slots without a compile entry: " << ::testing::PrintToString(dropped);
}

// Commands recorded in a list report their errors when the list runs;
// those that act at once report them at once and leave nothing to replay.
TEST_F(ListCompileTest, RecordedAndImmediateCommandsReportTheirErrorsWhenTheyRun) {
  // recorded tells when the error is due: at glCallList if true, during compilation if false.
  // Exactly one of the two moments may show it.
  struct Case {
    const char *name;
    void (*call)();
    bool recorded;
    GLenum error;
  };
  // Static, so the lambdas can use these arrays without capturing them; a capturing lambda could
  // not be stored in the plain function pointer.
  static const GLuint values[4] = {1, 2, 3, 4};
  static const GLint ivalues[4] = {1, 2, 3, 4};
  static const GLfloat fvalues[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  const Case cases[] = {
      // No program is in use.
      {"Uniform1uiEXT",
       [] {
         GLR(Uniform1uiEXT)
         (0, 1);
       },
       true, GL_INVALID_OPERATION},
      {"Uniform2uiEXT",
       [] {
         GLR(Uniform2uiEXT)
         (0, 1, 2);
       },
       true, GL_INVALID_OPERATION},
      {"Uniform3uiEXT",
       [] {
         GLR(Uniform3uiEXT)
         (0, 1, 2, 3);
       },
       true, GL_INVALID_OPERATION},
      {"Uniform4uiEXT",
       [] {
         GLR(Uniform4uiEXT)
         (0, 1, 2, 3, 4);
       },
       true, GL_INVALID_OPERATION},
      {"Uniform1uivEXT",
       [] {
         GLR(Uniform1uivEXT)
         (0, 1, values);
       },
       true, GL_INVALID_OPERATION},
      {"Uniform2uivEXT",
       [] {
         GLR(Uniform2uivEXT)
         (0, 1, values);
       },
       true, GL_INVALID_OPERATION},
      {"Uniform3uivEXT",
       [] {
         GLR(Uniform3uivEXT)
         (0, 1, values);
       },
       true, GL_INVALID_OPERATION},
      {"Uniform4uivEXT",
       [] {
         GLR(Uniform4uivEXT)
         (0, 1, values);
       },
       true, GL_INVALID_OPERATION},
      // Buffers a clear form does not take.
      {"ClearBufferiv",
       [] {
         GLR(ClearBufferiv)
         (GL_DEPTH, 0, ivalues);
       },
       true, GL_INVALID_ENUM},
      {"ClearBufferuiv",
       [] {
         GLR(ClearBufferuiv)
         (GL_STENCIL, 0, values);
       },
       true, GL_INVALID_ENUM},
      {"ClearBufferfv",
       [] {
         GLR(ClearBufferfv)
         (GL_STENCIL, 0, fvalues);
       },
       true, GL_INVALID_ENUM},
      {"ClearBufferfi",
       [] {
         GLR(ClearBufferfi)
         (GL_COLOR, 0, 1.0f, 0);
       },
       true, GL_INVALID_ENUM},
      {"ClampColor",
       [] {
         GLR(ClampColor)
         (GL_CLAMP_VERTEX_COLOR, GL_LINE);
       },
       true, GL_INVALID_ENUM},
      {"BeginConditionalRenderNV",
       [] {
         // Query name 0 cannot be used for conditional rendering, so the command fails when the
         // list runs.
         GLR(BeginConditionalRenderNV)
         (0, GL_QUERY_WAIT_NV);
       },
       true, GL_INVALID_OPERATION},
      {"EndConditionalRenderNV",
       [] {
         GLR(EndConditionalRenderNV)
         ();
       },
       true, GL_INVALID_OPERATION},
      // Outside a shader definition.
      {"EndFragmentShaderATI",
       [] {
         GLR(EndFragmentShaderATI)
         ();
       },
       false, GL_INVALID_OPERATION},
      {"PassTexCoordATI",
       [] {
         GLR(PassTexCoordATI)
         (GL_REG_0_ATI, GL_TEXTURE0, GL_SWIZZLE_STR_ATI);
       },
       false, GL_INVALID_OPERATION},
      {"SampleMapATI",
       [] {
         GLR(SampleMapATI)
         (GL_REG_0_ATI, GL_TEXTURE0, GL_SWIZZLE_STR_ATI);
       },
       false, GL_INVALID_OPERATION},
      {"ColorFragmentOp1ATI",
       [] {
         GLR(ColorFragmentOp1ATI)
         (GL_MOV_ATI, GL_REG_0_ATI, 0, 0, GL_REG_1_ATI, 0, 0);
       },
       false, GL_INVALID_OPERATION},
      {"AlphaFragmentOp1ATI",
       [] {
         GLR(AlphaFragmentOp1ATI)
         (GL_MOV_ATI, GL_REG_0_ATI, 0, GL_REG_1_ATI, 0, 0);
       },
       false, GL_INVALID_OPERATION},
      {"BindBufferBaseEXT",
       [] {
         GLR(BindBufferBaseEXT)
         (GL_TEXTURE_2D, 0, 0);
       },
       false, GL_INVALID_ENUM},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh state, so an error or list left by one command cannot affect
    // the next.
    fresh();
    GLF(NewList)(1, GL_COMPILE);
    c.call();
    // Reads the context's error field directly, because the test also has to reset it between the
    // two phases.
    EXPECT_EQ(ctx->ErrorValue, c.recorded ? GLenum(GL_NO_ERROR) : c.error) << "while compiling";
    // Cleared so that an immediate command's error is not counted again when the list is called
    // below.
    ctx->ErrorValue = GL_NO_ERROR;
    GLF(EndList)();
    // Keeps any messages printed during the replay out of the test output; the captured text is
    // not examined.
    testing::internal::CaptureStderr();
    GLF(CallList)(1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx->ErrorValue, c.recorded ? c.error : GLenum(GL_NO_ERROR)) << "when the list runs";
    ctx->ErrorValue = GL_NO_ERROR;
  }
}

// State commands that act at once change the state while compiling and
// leave nothing for the list to change back.
TEST_F(ListCompileTest, RestartIndexChangesWhileCompiling) {
  fresh();
  ctx->Extensions.NV_primitive_restart = 1;
  GLF(NewList)(1, GL_COMPILE);
  GLR(PrimitiveRestartIndexNV)(7);
  GLF(EndList)();
  GLint index = 0;
  GLF(GetIntegerv)(GL_PRIMITIVE_RESTART_INDEX_NV, &index);
  EXPECT_EQ(index, 7);
  // Sets a value different from the compiled one before the call. If the command had also been
  // recorded, the list would set the index back to 7.
  GLR(PrimitiveRestartIndexNV)(3);
  GLF(CallList)(1);
  GLF(GetIntegerv)(GL_PRIMITIVE_RESTART_INDEX_NV, &index);
  EXPECT_EQ(index, 3);
}

}  // namespace
