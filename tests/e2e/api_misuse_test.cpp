// What a careless or hostile application can pass through the exported gl*
// functions: every case ends with the GL error it earns and nothing read
// or written outside the driver's memory (the sanitizer build aborts on
// either), on the hardware path and on the software one ("no_rast"), on
// the oldest and the newest chip.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

// A call sequence and the error it must leave.
struct Case {
  const char *name;
  std::function<void()> run;
  // GL_NO_ERROR here means the calls must succeed. Such cases sit beside the refused ones and pin
  // the limit from its inner side.
  GLenum error;
};

// Each test runs once for every entry of kDrawPaths. The parameter gives the chip and the choice
// of software drawing, and open() turns both into a window with a current context.
class Misuse : public WindowTest, public testing::WithParamInterface<DrawPath> {
 protected:
  static constexpr int kSize = 16;
  // The window comes from open(), which needs the parameter's chip and path, so DriverTest::SetUp
  // is named directly instead of the one of the immediate base.
  void SetUp() override {
    DriverTest::SetUp();
    open();
  }
  void open() {
    // Both settings are named objects, so they last until open() returns and are in force while
    // open_window runs. An unnamed temporary would be gone before that call.
    ScopedEnv no_rast("no_rast", GetParam().software ? "true" : "false");
    ScopedEnv extensions("VORN_EXTENSION_OVERRIDE", "GL_ATI_fragment_shader");
    // What opening the window writes to stderr is caught and dropped. Googletest allows one stderr
    // capture at a time, so the matching GetCapturedStderr must run before open() is called again.
    testing::internal::CaptureStderr();
    open_window(GetParam().chip.id, {{kDoubleBuffer, 1}, {kRedSize, 8}, {kAlphaSize, 8}, {kDepthSize, 24}}, kSize,
                kSize);
    testing::internal::GetCapturedStderr();
    glViewport(0, 0, kSize, kSize);
  }
  // Each case on a context of its own, so that none sees another's state.
  void run_cases(const std::vector<Case> &cases) {
    // The window SetUp opened is torn down too, before the first case. A failed ASSERT_EQ here
    // leaves run_cases and skips the cases after it, while an ASSERT inside c.run leaves only that
    // lambda.
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      TearDown();
      open();
      ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      c.run();
      // Finishing first makes the queued work of the case happen now, so an error it raises is
      // counted here and not against a later case.
      glFinish();
      // glGetError returns the recorded error and clears it, so the second call must find nothing
      // left. The first error stays recorded until it is read, so a case with several faults
      // reports the earliest.
      EXPECT_EQ(glGetError(), c.error);
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
  }
  // Packs one pixel as 0xRRGGBBAA, whatever the byte order of the machine: opaque green is
  // 0x00ff00ff. Row 0 is the bottom of the window.
  uint32_t pixel(int x, int y) {
    uint8_t rgba[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
  }
};

INSTANTIATE_TEST_SUITE_P(Paths, Misuse, testing::ValuesIn(kDrawPaths),
                         [](const auto &info) { return info.param.name; });

// A 64-byte array buffer holding four xyzw positions.
GLuint position_buffer() {
  // Sixteen floats of 4 bytes make four vertices of 16 bytes, so vertices 0 to 3 are valid and
  // vertex 4 starts at byte 64, just past the end. The draw cases below count on these numbers.
  const float positions[16] = {-1, -1, 0, 1, 1, -1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1};
  GLuint buffer = 0;
  glGenBuffersARB(1, &buffer);
  glBindBufferARB(GL_ARRAY_BUFFER, buffer);
  glBufferDataARB(GL_ARRAY_BUFFER, sizeof positions, positions, GL_STATIC_DRAW);
  // With a buffer bound, the null pointer means offset 0 in it. The array remembers this buffer,
  // so the unbinding below does not detach it; it only makes pointers set later plain client
  // addresses again.
  glVertexPointer(4, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  glBindBufferARB(GL_ARRAY_BUFFER, 0);
  return buffer;
}

// Three tightly packed xyz vertices. glVertexPointer keeps just the address and the draw reads
// through it later, so the data has static storage.
const float kClientPositions[] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
const GLushort kIndices[] = {0, 1, 2};

// Element indices in a bound element buffer.
void element_buffer(const std::vector<GLushort> &indices) {
  // The buffer stays bound on return, so the index pointer of a following draw is an offset into
  // it and nullptr means the first index.
  GLuint buffer = 0;
  glGenBuffersARB(1, &buffer);
  glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER, buffer);
  glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(GLushort)), indices.data(),
                  GL_STATIC_DRAW);
}

TEST_P(Misuse, DrawsNeverReadOutsideABufferObject) {
  run_cases({
      {"array element INT_MAX",
       [] {
         position_buffer();
         glBegin(GL_POINTS);
         // The byte offset is 2147483647 * 16 = 34359738352, which does not fit in 32 bits. Cut to
         // 32 bits it would become -16, so the bounds check has to be made on the wide value.
         glArrayElement(INT_MAX);
         glEnd();
       },
       GL_INVALID_OPERATION},
      {"negative array element",
       [] {
         position_buffer();
         glBegin(GL_POINTS);
         // Taken as it is, this index would point 16 bytes before the start of the buffer.
         glArrayElement(-1);
         glEnd();
       },
       GL_INVALID_OPERATION},
      {"last array element",
       [] {
         position_buffer();
         glBegin(GL_POINTS);
         // Vertex 3 covers bytes 48 to 63, the last that fits, so a check that is one too strict
         // fails here.
         glArrayElement(3);
         glEnd();
       },
       GL_NO_ERROR},
      {"colour stride INT_MAX in a 64-byte buffer",
       [] {
         GLuint buffer = 0;
         glGenBuffersARB(1, &buffer);
         glBindBufferARB(GL_ARRAY_BUFFER, buffer);
         std::vector<uint8_t> colours(64, 0xff);
         glBufferDataARB(GL_ARRAY_BUFFER, 64, colours.data(), GL_STATIC_DRAW);
         // Vertex 0 takes bytes 0 to 3 and is inside, but vertex 1 starts at byte 2147483647 and
         // vertex 2 at 4294967294, which is -2 as a signed 32-bit number. The positions come from
         // client memory, so the colour array alone is at fault.
         glColorPointer(4, GL_UNSIGNED_BYTE, INT_MAX, nullptr);
         glEnableClientState(GL_COLOR_ARRAY);
         glBindBufferARB(GL_ARRAY_BUFFER, 0);
         glVertexPointer(3, GL_FLOAT, 0, kClientPositions);
         glEnableClientState(GL_VERTEX_ARRAY);
         glDrawArrays(GL_TRIANGLES, 0, 3);
       },
       GL_INVALID_OPERATION},
      {"array draw one vertex past the buffer",
       [] {
         position_buffer();
         // Uses vertices 2, 3 and 4, and the buffer ends after vertex 3.
         glDrawArrays(GL_TRIANGLES, 2, 3);
       },
       GL_INVALID_OPERATION},
      {"instanced array draw past the buffer",
       [] {
         position_buffer();
         // The one complete triangle needs only vertices 0 to 2, yet the draw must be refused: the
         // range is judged by the count, which reaches vertex 4.
         glDrawArraysInstancedEXT(GL_TRIANGLES, 0, 5, 7);
       },
       GL_INVALID_OPERATION},
      {"array draw inside the buffer",
       [] {
         position_buffer();
         glDrawArrays(GL_TRIANGLES, 1, 3);
       },
       GL_NO_ERROR},
      {"base vertex INT_MIN",
       [] {
         position_buffer();
         glDrawElementsBaseVertex(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, kIndices, INT_MIN);
       },
       GL_INVALID_OPERATION},
      {"base vertex INT_MAX with indices in a buffer",
       [] {
         position_buffer();
         element_buffer({0, 1, 2});
         // Index 0 gives vertex INT_MAX, but 1 + INT_MAX no longer fits a signed 32-bit int, so
         // the sum of index and base has to be formed in a wider type before it is checked.
         glDrawElementsBaseVertex(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr, INT_MAX);
       },
       GL_INVALID_OPERATION},
      {"index past the buffer",
       [] {
         position_buffer();
         const GLushort indices[] = {0, 1, 4};
         glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
       },
       GL_INVALID_OPERATION},
      {"range draw whose index lies outside its range and the buffer",
       [] {
         position_buffer();
         element_buffer({0, 60000, 2});
         // The call promises indices from 0 to 2, but the buffer holds 60000, which would be byte
         // 960000 of a 64-byte buffer. The promised range therefore cannot stand in for looking at
         // the indices.
         glDrawRangeElements(GL_TRIANGLES, 0, 2, 3, GL_UNSIGNED_SHORT, nullptr);
       },
       GL_INVALID_OPERATION},
      {"instanced element draw past the buffer",
       [] {
         position_buffer();
         const GLushort indices[] = {0, 9, 2};
         glDrawElementsInstancedEXT(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices, 2);
       },
       GL_INVALID_OPERATION},
      {"element draws inside the buffer",
       [] {
         position_buffer();
         // Indices 0 to 2 plus base 1 give vertices 1 to 3, so the highest one is the last in the
         // buffer. The second draw reaches the same three by way of an element buffer.
         glDrawElementsBaseVertex(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, kIndices, 1);
         element_buffer({3, 1, 2});
         glDrawRangeElements(GL_TRIANGLES, 1, 3, 3, GL_UNSIGNED_SHORT, nullptr);
       },
       GL_NO_ERROR},
  });
}

TEST_P(Misuse, AdjacencyModesAreNoModeOfAnyDraw) {
  std::vector<Case> cases;
  // The four adjacency modes have consecutive values, so the loop meets each of them. With nine
  // entry points apiece that makes 36 cases.
  for (GLenum mode = GL_LINES_ADJACENCY; mode <= GL_TRIANGLE_STRIP_ADJACENCY; ++mode) {
    // Gives every draw a valid position array, so the mode is the only thing left to refuse.
    const auto arrays = [] {
      glVertexPointer(3, GL_FLOAT, 0, kClientPositions);
      glEnableClientState(GL_VERTEX_ARRAY);
    };
    // The lambdas below run after this loop has ended, so they capture by value. Inside them,
    // &first, &count and &indices point at the copies held in the closure, where references would
    // dangle.
    const GLint first = 0;
    const GLsizei count = 3;
    const GLvoid *indices = kIndices;
    cases.push_back({"glDrawArrays", [=] { arrays(), glDrawArrays(mode, 0, 3); }, GL_INVALID_ENUM});
    cases.push_back(
        {"glDrawArraysInstanced", [=] { arrays(), glDrawArraysInstancedEXT(mode, 0, 3, 2); }, GL_INVALID_ENUM});
    cases.push_back(
        {"glMultiDrawArrays", [=] { arrays(), glMultiDrawArraysEXT(mode, &first, &count, 1); }, GL_INVALID_ENUM});
    cases.push_back(
        {"glDrawElements", [=] { arrays(), glDrawElements(mode, 3, GL_UNSIGNED_SHORT, kIndices); }, GL_INVALID_ENUM});
    cases.push_back({"glDrawElementsBaseVertex",
                     [=] { arrays(), glDrawElementsBaseVertex(mode, 3, GL_UNSIGNED_SHORT, kIndices, 0); },
                     GL_INVALID_ENUM});
    cases.push_back({"glDrawRangeElements",
                     [=] { arrays(), glDrawRangeElements(mode, 0, 2, 3, GL_UNSIGNED_SHORT, kIndices); },
                     GL_INVALID_ENUM});
    cases.push_back({"glDrawElementsInstanced",
                     [=] { arrays(), glDrawElementsInstancedEXT(mode, 3, GL_UNSIGNED_SHORT, kIndices, 2); },
                     GL_INVALID_ENUM});
    cases.push_back({"glMultiDrawElements",
                     [=] { arrays(), glMultiDrawElementsEXT(mode, &count, GL_UNSIGNED_SHORT, &indices, 1); },
                     GL_INVALID_ENUM});
    // The refused glBegin must not open a primitive: no glEnd follows, and run_cases goes straight
    // on to glFinish, which is an error between glBegin and glEnd.
    cases.push_back({"glBegin", [=] { glBegin(mode); }, GL_INVALID_ENUM});
  }
  run_cases(cases);
}

TEST_P(Misuse, ScalarMaterialTakesOnlyShininess) {
  // The default ambient colour is (0.2, 0.2, 0.2, 1). The cases pass 0.5 or 1, so a refused call
  // that still stored its value would show in the first component.
  const auto ambient_kept = [] {
    GLfloat ambient[4] = {};
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    EXPECT_FLOAT_EQ(ambient[0], 0.2f);
    EXPECT_FLOAT_EQ(ambient[3], 1.0f);
  };
  std::vector<Case> cases;
  // These parameters take several values each, while the scalar calls supply one. Treating that
  // scalar as an array would read beyond it.
  for (GLenum pname : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_AMBIENT_AND_DIFFUSE, GL_COLOR_INDEXES}) {
    cases.push_back({"glMaterialf", [=] { glMaterialf(GL_FRONT, pname, 0.5f), ambient_kept(); }, GL_INVALID_ENUM});
    cases.push_back({"glMateriali", [=] { glMateriali(GL_FRONT, pname, 1), ambient_kept(); }, GL_INVALID_ENUM});
  }
  // Reads back the face that was just set. The two cases use different faces and different values.
  const auto shininess_is = [](GLenum face, GLfloat want) {
    GLfloat s = 0;
    glGetMaterialfv(face, GL_SHININESS, &s);
    EXPECT_FLOAT_EQ(s, want);
  };
  cases.push_back({"glMaterialf shininess",
                   [=] { glMaterialf(GL_FRONT, GL_SHININESS, 12.0f), shininess_is(GL_FRONT, 12.0f); }, GL_NO_ERROR});
  cases.push_back({"glMateriali shininess", [=] { glMateriali(GL_BACK, GL_SHININESS, 7), shininess_is(GL_BACK, 7.0f); },
                   GL_NO_ERROR});
  // Compiled, the refusal is kept in the list and raised when it runs.
  cases.push_back({"glMaterialf compiled",
                   [] {
                     glNewList(1, GL_COMPILE);
                     glMaterialf(GL_FRONT, GL_DIFFUSE, 1.0f);
                     glEndList();
                     // Reading the error here proves that compiling raised none, and leaves
                     // glCallList as the only possible source of the error the case expects.
                     EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
                     glCallList(1);
                   },
                   GL_INVALID_ENUM});
  run_cases(cases);
}

TEST_P(Misuse, CompiledMapOfAnOrderTooLargeFailsWhenItRuns) {
  // Sixteen floats are room for four xyzw control points, far fewer than the orders below claim,
  // so the orders must be checked before any point is copied into the list.
  const float points[16] = {};
  run_cases({
      {"glMap2f uorder and vorder INT_MAX",
       [&] {
         glNewList(1, GL_COMPILE);
         // INT_MAX * INT_MAX wraps to 1 in 32 bits, and with four floats per point the byte count
         // is too large even for 64 bits. A copy sized from such a product would bear no relation
         // to the order.
         glMap2f(GL_MAP2_VERTEX_4, 0, 1, 4, INT_MAX, 0, 1, 4, INT_MAX, points);
         glEndList();
         EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
         glCallList(1);
       },
       GL_INVALID_VALUE},
      {"glMap2f vorder INT_MAX compiled and executed",
       [&] {
         glNewList(1, GL_COMPILE_AND_EXECUTE);
         // Only vorder is out of range. In this mode the command also runs while it is compiled,
         // so the error comes without a glCallList.
         glMap2f(GL_MAP2_VERTEX_4, 0, 1, 4, 2, 0, 1, 8, INT_MAX, points);
         glEndList();
       },
       GL_INVALID_VALUE},
      {"glMap1f order INT_MAX",
       [&] {
         glNewList(1, GL_COMPILE);
         glMap1f(GL_MAP1_VERTEX_4, 0, 1, 4, INT_MAX, points);
         glEndList();
         glCallList(1);
       },
       GL_INVALID_VALUE},
  });
}

TEST_P(Misuse, AttributeRunsStopAtTheLastAttribute) {
  // Sized for 44 attributes of four floats, numbers 0 to 43. The static array needs no capture in
  // the lambdas. A run is index plus n: 40 + 5 = 45 is one too far, 0 + 44 just fits, and 1 +
  // INT_MAX overflows a signed int, so the sum cannot simply be compared with the limit.
  static const float values[44 * 4] = {};
  run_cases({
      {"n INT_MAX", [] { glVertexAttribs4fvNV(1, INT_MAX, values); }, GL_INVALID_VALUE},
      {"one past the last", [] { glVertexAttribs2fvNV(40, 5, values); }, GL_INVALID_VALUE},
      {"index past the last", [] { glVertexAttribs1fvNV(44, 1, values); }, GL_INVALID_VALUE},
      {"converting form",
       [] {
         // Eight shorts fill two attributes and the call asks for three, so the run must be
         // refused before any value is converted.
         static const GLshort shorts[8] = {};
         glVertexAttribs4svNV(42, 3, shorts);
       },
       GL_INVALID_VALUE},
      {"up to the last", [] { glVertexAttribs4fvNV(0, 44, values); }, GL_NO_ERROR},
      {"none", [] { glVertexAttribs4fvNV(3, 0, values); }, GL_NO_ERROR},
  });
}

TEST_P(Misuse, LongRunsOfNamesComeAtOnceAndImpossibleOnesFailAtOnce) {
  // 2^20 = 1048576 names, enough for work done name by name to show in the running time.
  constexpr GLsizei kRun = 1 << 20;
  run_cases({
      {"a million lists",
       [] {
         const GLuint base = glGenLists(kRun);
         ASSERT_NE(base, 0u);
         // glGenLists creates empty lists, so both ends of the run are lists at once, and the name
         // after it is not.
         EXPECT_TRUE(glIsList(base) && glIsList(base + kRun - 1));
         EXPECT_FALSE(glIsList(base + kRun));
         // The next name follows directly on the run, which shows that the whole run was reserved.
         EXPECT_EQ(glGenLists(1), base + kRun);
         glDeleteLists(base, kRun);
         // Looks at a name in the middle, since a deletion that handled only the ends of the run
         // would leave it behind.
         EXPECT_FALSE(glIsList(base + kRun / 2));
       },
       GL_NO_ERROR},
      {"a million ATI shader names",
       [] {
         const GLuint first = glGenFragmentShadersATI(kRun);
         ASSERT_NE(first, 0u);
         EXPECT_EQ(glGenFragmentShadersATI(1), first + kRun);
       },
       GL_NO_ERROR},
      {"INT_MAX lists", [] { EXPECT_EQ(glGenLists(INT_MAX), 0u); }, GL_OUT_OF_MEMORY},
      {"2^31 ATI shader names", [] { EXPECT_EQ(glGenFragmentShadersATI(0x80000000u), 0u); }, GL_OUT_OF_MEMORY},
      {"2^31 program names",
       [] {
         GLuint name = 0;
         // There is room for a single name, so the call has to fail before it writes anything into
         // the array.
         glGenProgramsARB(INT_MAX, &name);
       },
       GL_OUT_OF_MEMORY},
  });
}

// A fragment shader that writes constant 0 (green) everywhere.
void define_green_ati_shader() {
  // The constant is set between begin and end, which makes it part of the shader itself. The
  // shader is left bound, and the caller still has to enable GL_FRAGMENT_SHADER_ATI.
  const GLfloat green[4] = {0, 1, 0, 1};
  const GLuint shader = glGenFragmentShadersATI(1);
  glBindFragmentShaderATI(shader);
  glBeginFragmentShaderATI();
  glSetFragmentShaderConstantATI(GL_CON_0_ATI, green);
  // The shader's result is what register 0 holds at the end. Colour and alpha are written by
  // separate instructions, so both are needed to get opaque green.
  glColorFragmentOp1ATI(GL_MOV_ATI, GL_REG_0_ATI, GL_NONE, GL_NONE, GL_CON_0_ATI, GL_NONE, GL_NONE);
  glAlphaFragmentOp1ATI(GL_MOV_ATI, GL_REG_0_ATI, GL_NONE, GL_CON_0_ATI, GL_NONE, GL_NONE);
  glEndFragmentShaderATI();
}

TEST_P(Misuse, AtiFragmentShadersEndAndDraw) {
  define_green_ati_shader();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_FRAGMENT_SHADER_ATI);
  // The current colour is red and the clear was transparent black, so a green pixel can come only
  // from the shader.
  glColor4f(1, 0, 0, 1);
  glRectf(-1, -1, 1, 1);
  glFinish();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // Only the software rasterizer runs the shader, on either path.
  EXPECT_EQ(pixel(0, 0), 0x00ff00ffu);
  // The corner opposite the first, since the rectangle covers the whole window.
  EXPECT_EQ(pixel(kSize - 1, kSize - 1), 0x00ff00ffu);
  // A shader with set-up instructions only still ends (with its warning).
  glBeginFragmentShaderATI();
  glSampleMapATI(GL_REG_0_ATI, GL_TEXTURE0_ARB, GL_SWIZZLE_STR_ATI);
  glEndFragmentShaderATI();
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Vertices of every magnitude a careless application may hand over (tiny,
// huge, infinite, not a number), as xyzw: polygons of them have depth
// and colour steps far beyond a fixed-point word across a pixel.
std::vector<float> wild_polygon(int vertices) {
  // The values just below and above 1 lie on either side of the clip planes when w is 1, and 3e38
  // is close to the largest float, so doubling it already gives infinity.
  static constexpr float kMagnitudes[] = {0.0f, 1e-30f, 0.5f, 0.999f, 1.0f,  1.001f,   3.0f,
                                          1e3f, 1e5f,   1e7f, 1e10f,  3e38f, INFINITY, NAN};
  std::vector<float> v;
  uint32_t x = 0x9e3779b9u;
  // A linear congruential generator with a fixed seed gives the same vertices in every run. Its
  // unsigned arithmetic wraps by definition.
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  for (int i = 0; i < vertices * 4; ++i) {
    const uint32_t r = next();
    // The magnitude comes from bit 8 upwards, because the lowest bits of such a generator repeat
    // after a few steps.
    const float m = kMagnitudes[(r >> 8) % std::size(kMagnitudes)];
    // Every fourth value is w. It is 1 unless bits 4 and 5 of r are both clear, so about one
    // vertex in four gets a wild w, which may be zero, infinite or not a number.
    v.push_back(i % 4 == 3 && (r & 0x30) ? 1.0f : r & 1 ? -m : m);
  }
  return v;
}

// The draw the review made, glDrawArraysInstancedEXT(GL_POLYGON, 0,
// 546253321, 7): from a buffer object it is refused before a vertex is
// read; as a polygon of wild vertices in client memory, drawn seven times
// under the states with their own interpolation (depth of 24 and 16 bits,
// left-clipped spans, smooth colour, texture, offset, antialiasing,
// outlines), nothing overflows where the software path steps its values.
TEST_P(Misuse, HugePolygonsStepInWideArithmetic) {
  position_buffer();
  // 546253321 * 16 bytes is more than 2^32, and 546253321 * 7 vertices is more than INT_MAX, so
  // neither product fits in 32 bits.
  glDrawArraysInstancedEXT(GL_POLYGON, 0, 546253321, 7);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));

  const std::vector<float> positions = wild_polygon(384);
  // One byte for each float of the positions, which gives every one of the 384 vertices a
  // four-byte colour.
  std::vector<GLubyte> colours(positions.size());
  for (size_t i = 0; i < colours.size(); ++i)
    colours[i] = GLubyte(i * 37);
  const GLubyte texels[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  // The setters hand the addresses of colours, texels and positions to GL. The client arrays are
  // read only when drawing, so these locals have to outlive the loop below.
  const std::pair<const char *, std::function<void()>> states[] = {
      {"depth test, scissor cutting spans on the left",
       [] {
         glEnable(GL_DEPTH_TEST);
         glDepthFunc(GL_ALWAYS);
         glEnable(GL_SCISSOR_TEST);
         glScissor(3, 0, kSize - 3, kSize);
       }},
      {"16-bit depth in a framebuffer object",
       [] {
         // The window was opened with 24 bits of depth, so a 16-bit depth buffer needs a
         // framebuffer object. Drawing to an incomplete one raises an error, which the check after
         // the draws would catch.
         GLuint rb[2] = {}, fb = 0;
         glGenRenderbuffersEXT(2, rb);
         glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, rb[0]);
         glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, kSize, kSize);
         glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, rb[1]);
         glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT16, kSize, kSize);
         glGenFramebuffersEXT(1, &fb);
         glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb);
         glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, rb[0]);
         glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, rb[1]);
         glEnable(GL_DEPTH_TEST);
         glEnable(GL_SCISSOR_TEST);
         glScissor(5, 0, kSize - 5, kSize);
       }},
      {"smooth colour",
       [&] {
         glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
         glEnableClientState(GL_COLOR_ARRAY);
       }},
      {"texture, depth test",
       [&] {
         GLuint tex = 0;
         glGenTextures(1, &tex);
         glBindTexture(GL_TEXTURE_2D, tex);
         glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
         // The default minifying filter wants mipmaps. With level 0 alone the texture would be
         // incomplete and texturing would not take place.
         glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
         glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
         glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
         glEnable(GL_TEXTURE_2D);
         glTexCoordPointer(4, GL_FLOAT, 0, positions.data());
         glEnableClientState(GL_TEXTURE_COORD_ARRAY);
         glEnable(GL_DEPTH_TEST);
         glDepthFunc(GL_LESS);
       }},
      {"polygon offset",
       [] {
         glEnable(GL_POLYGON_OFFSET_FILL);
         // An offset this large leaves the depth range entirely, so the result has to be brought
         // back into range before it becomes an integer depth.
         glPolygonOffset(1e30f, 1e30f);
         glEnable(GL_DEPTH_TEST);
       }},
      {"antialiased polygons",
       [] {
         glEnable(GL_POLYGON_SMOOTH);
         glEnable(GL_DEPTH_TEST);
       }},
      {"outlines and points",
       [] {
         // Different modes for front and back make the winding of each polygon decide between
         // lines and points.
         glPolygonMode(GL_FRONT, GL_LINE);
         glPolygonMode(GL_BACK, GL_POINT);
         glEnable(GL_DEPTH_TEST);
       }},
  };
  for (const auto &[name, set] : states) {
    SCOPED_TRACE(name);
    // Every state starts from a new context, so it must be set after open(). The buffer object
    // bound above is gone too, and the pointers below are client addresses.
    TearDown();
    open();
    set();
    glVertexPointer(4, GL_FLOAT, 0, positions.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    glDrawArraysInstancedEXT(GL_POLYGON, 0, GLsizei(positions.size() / 4), 7);
    // The same 384 vertices again as 128 separate triangles, so each group of three is clipped and
    // set up by itself.
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(positions.size() / 4));
    // Depth steps larger than a fixed-point word across a few pixels.
    const float steep[][9] = {
        {-1, -1, -1, -0.999f, -1, 1, -1, 1, -1},
        {-1, -1, 1, -0.9999f, -1, -1, -1, 1, 1},
        {-1e4f, -1, -1, 1e4f, -1, 1, 0, 1, -1},
    };
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // The first triangle is 0.001 wide, which is 0.008 pixel in a 16-pixel view, while its depth
    // crosses the whole range from -1 to 1. That is a step of 125 full depth ranges per pixel.
    for (const auto &t : steep) {
      glVertexPointer(3, GL_FLOAT, 0, t);
      glDrawArraysInstancedEXT(GL_POLYGON, 0, 3, 7);
    }
    glFinish();
    // No pixel is compared, as infinite or undefined vertices have no fixed picture. The test asks
    // that the draws end without an error and without a sanitizer report.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

TEST_P(Misuse, FencesAfterTheBatchLostItsObject) {
  // The batch object that the next flush makes cannot be had, twice: the
  // second fence is emitted into plain memory.
  GLsync first = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  vorn_i915sim_fail_create(1, ENOMEM);
  GLsync second = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  vorn_i915sim_fail_create(1, ENOMEM);
  GLsync third = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // Cleared before anything is checked, so that a failure still armed cannot strike the waits and
  // the drawing below.
  vorn_i915sim_fail_create(0, 0);
  // One read is enough for both failures: an error stays recorded until it is read, and a repeat
  // adds nothing.
  EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
  for (GLsync sync : {first, second, third}) {
    ASSERT_NE(sync, nullptr);
    // A timeout of 0 only polls, so an expired wait would pass this check. The status query after
    // it is what demands that the fence is signaled.
    EXPECT_NE(glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 0), GLenum(GL_WAIT_FAILED));
    GLint status = 0;
    glGetSynciv(sync, GL_SYNC_STATUS, 1, nullptr, &status);
    EXPECT_EQ(status, GL_SIGNALED);
    glDeleteSync(sync);
  }
  // Drawing goes on once objects can be had again.
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Copies into a colour table check every argument before a pixel is read
// or a row is allocated, so a hostile width costs nothing; a good copy
// loads the table with the framebuffer's colours.
TEST_P(Misuse, ColorTableCopiesCheckBeforeTheyRead) {
  constexpr GLenum kPalette = GL_SHARED_TEXTURE_PALETTE_EXT;
  // Loads a table of four entries, so that a sub-table case fails for its range and not for want
  // of a table.
  const auto four_entries = [] {
    const GLubyte entries[16] = {};
    glColorTable(kPalette, GL_RGBA, 4, GL_RGBA, GL_UNSIGNED_BYTE, entries);
  };
  // The widths separate the checks. INT_MAX is not a power of two, while 1 << 30 is one, so only
  // the size limit can refuse it. The unknown format comes with a good width of 4.
  run_cases({
      {"sub-table, unknown target", [] { glCopyColorSubTable(0x1234, 64, INT_MAX, 2, 1389775655); }, GL_INVALID_ENUM},
      {"table, unknown target", [] { glCopyColorTable(0x1234, GL_RGBA, 0, 0, INT_MAX); }, GL_INVALID_ENUM},
      {"table, unknown internal format", [] { glCopyColorTable(kPalette, 0x1234, 0, 0, 4); }, GL_INVALID_ENUM},
      {"table, width not a power of two", [] { glCopyColorTable(kPalette, GL_RGBA, 0, 0, INT_MAX); }, GL_INVALID_VALUE},
      {"table, negative width", [] { glCopyColorTable(kPalette, GL_RGBA, 0, 0, -4); }, GL_INVALID_VALUE},
      {"table, past the largest table", [] { glCopyColorTable(kPalette, GL_RGBA, 0, 0, 1 << 30); },
       GL_TABLE_TOO_LARGE},
      {"sub-table past the end",
       [&] {
         four_entries();
         // 2 + INT_MAX overflows a signed int to a negative number, which would look smaller than
         // the table size of 4.
         glCopyColorSubTable(kPalette, 2, 0, 0, INT_MAX);
       },
       GL_INVALID_VALUE},
      {"sub-table, negative start",
       [&] {
         four_entries();
         // The range ends at -1 + 2 = 1, inside the table, so the start has to be checked by
         // itself.
         glCopyColorSubTable(kPalette, -1, 0, 0, 2);
       },
       GL_INVALID_VALUE},
  });

  glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glCopyColorTable(kPalette, GL_RGBA, 0, 0, 4);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Replaces entry 3 alone, from a framebuffer that is now blue. Entries 0 to 2 must keep the
  // orange of the first copy.
  glCopyColorSubTable(kPalette, 3, 0, 0, 1);
  GLubyte table[16] = {};
  glGetColorTable(kPalette, GL_RGBA, GL_UNSIGNED_BYTE, table);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  for (int i = 0; i < 4; i++) {
    // Green was cleared to 0.5, which is 127.5 of 255 and may be stored as 127 or 128, hence the
    // tolerance of 1.
    const std::vector<int> want = i < 3 ? std::vector<int>{255, 128, 0, 255} : std::vector<int>{0, 0, 255, 255};
    for (int k = 0; k < 4; k++)
      EXPECT_NEAR(table[4 * i + k], want[size_t(k)], 1) << "entry " << i << " channel " << k;
  }
}

// A name glGenTextures returned is a used name before its first bind:
// residency asks raise no error, and a priority set then is kept by the
// object the bind makes, whose target defaults still apply.
TEST_P(Misuse, GeneratedTextureNamesAreUsedBeforeTheirFirstBind) {
  GLuint names[2] = {};
  glGenTextures(2, names);
  GLboolean resident[2] = {7, 7};
  EXPECT_EQ(glAreTexturesResident(2, names, resident), GLboolean(GL_TRUE));
  // Both values are exact in binary, so they can be compared for equality when read back.
  const GLclampf priorities[2] = {0.375f, 0.75f};
  glPrioritizeTextures(2, names, priorities);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(glIsTexture(names[0]), GLboolean(GL_FALSE)) << "a texture only once bound";

  glBindTexture(GL_TEXTURE_2D, names[0]);
  glBindTexture(GL_TEXTURE_RECTANGLE, names[1]);
  GLfloat priority = 0.0f;
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, &priority);
  EXPECT_EQ(priority, 0.375f);
  glGetTexParameterfv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_PRIORITY, &priority);
  EXPECT_EQ(priority, 0.75f);
  GLint wrap = 0, filter = 0;
  // A rectangle texture starts with edge clamping and linear filtering, where other targets start
  // with repeat and a mipmap filter. The bind must apply these without losing the priority already
  // set.
  glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, &wrap);
  glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, &filter);
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(filter, GL_LINEAR);
  EXPECT_EQ(glIsTexture(names[1]), GLboolean(GL_TRUE));
  glBindTexture(GL_TEXTURE_3D, names[0]);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION)) << "the first bind fixed the target";
  glDeleteTextures(2, names);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Feedback: the line stipple counter restarts at every glBegin of a strip
// or loop and before every independent segment, stipple on or off, so each
// of those first segments is a GL_LINE_RESET_TOKEN.
TEST_P(Misuse, FeedbackLinesResetAtEveryBegin) {
  for (const bool stipple : {false, true}) {
    SCOPED_TRACE(stipple ? "stipple on" : "stipple off");
    // One pass writes 3 + 15 + 10 + 10 + 15 = 53 values, well within 128. If the buffer
    // overflowed, glRenderMode would return a negative number, no token would be collected and the
    // comparison would fail.
    GLfloat buffer[128] = {};
    glFeedbackBuffer(GLsizei(std::size(buffer)), GL_2D, buffer);
    glRenderMode(GL_FEEDBACK);
    if (stipple)
      glEnable(GL_LINE_STIPPLE);
    const auto prim = [](GLenum mode, int n) {
      glBegin(mode);
      // With at most four vertices, x stays between -0.5 and 0.25 and y is 0 or 0.5, so no segment
      // is clipped and each yields exactly one token.
      for (int i = 0; i < n; i++)
        glVertex2f(-0.5f + 0.25f * float(i), float(i % 2) * 0.5f);
      glEnd();
    };
    prim(GL_POINTS, 1);
    prim(GL_LINE_LOOP, 3);
    prim(GL_LINE_STRIP, 3);
    prim(GL_LINES, 4);
    // The loop is drawn again after other primitives, so a counter carried over from them would
    // turn its first token into a plain GL_LINE_TOKEN.
    prim(GL_LINE_LOOP, 3);
    glDisable(GL_LINE_STIPPLE);
    const GLint words = glRenderMode(GL_RENDER);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<GLfloat> tokens;
    for (GLint i = 0; i < words;) {
      tokens.push_back(buffer[i]);
      // In GL_2D a vertex is two values, so a point record is its token plus 2 and a line record
      // its token plus 4. Only the tokens are kept.
      i += buffer[i] == GL_POINT_TOKEN ? 3 : 5;
    }
    const std::vector<GLfloat> want = {
        GL_POINT_TOKEN,
        GL_LINE_RESET_TOKEN, GL_LINE_TOKEN, GL_LINE_TOKEN,  // the loop
        GL_LINE_RESET_TOKEN, GL_LINE_TOKEN,                 // the strip
        GL_LINE_RESET_TOKEN, GL_LINE_RESET_TOKEN,           // two independent lines
        GL_LINE_RESET_TOKEN, GL_LINE_TOKEN, GL_LINE_TOKEN,  // the loop again
    };
    EXPECT_EQ(tokens, want);
  }
}

// A GL_BGRA generic array that is not normalized is refused, and a draw
// after it reads the array set before.
TEST_P(Misuse, UnnormalizedBgraAttributeArraysAreRefused) {
  const GLubyte bytes[16] = {};
  glVertexAttribPointerARB(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, bytes);
  glVertexAttribPointerARB(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_FALSE, 0, bytes);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  GLint size = 0;
  // Had the second call been accepted, the size would read back as GL_BGRA and not as 4.
  glGetVertexAttribivARB(1, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
  EXPECT_EQ(size, 4);
  glEnableVertexAttribArrayARB(1);
  glVertexPointer(3, GL_FLOAT, 0, kClientPositions);
  glEnableClientState(GL_VERTEX_ARRAY);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glFinish();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace e2e
