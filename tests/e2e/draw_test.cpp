// Draws through the loaded driver: the vertex-fetch commands and
// 3DPRIMITIVE in the submitted batch, and the calls the hardware path
// hands to the software pipeline.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

// One decoded dword: its value and the decoder's text for it.
struct Word {
  uint32_t value;
  std::string text;
};

std::vector<Word> decoded_words(uint32_t chip, bool strict = true) {
  std::vector<Word> words;
  std::istringstream in(decoded_batches(chip, strict));
  for (std::string line; std::getline(in, line);) {
    unsigned address = 0, value = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "0x%x: 0x%x:%n", &address, &value, &used) != 2)
      continue;
    size_t start = size_t(used);
    while (start < line.size() && line[start] == ' ')
      ++start;
    words.push_back({value, line.substr(start)});
  }
  return words;
}

// The index of the first word whose text begins with `prefix`, or -1.
int find(const std::vector<Word> &words, const std::string &prefix, size_t from = 0) {
  for (size_t i = from; i < words.size(); ++i)
    if (words[i].text.rfind(prefix, 0) == 0)
      return int(i);
  return -1;
}

int count_of(const std::vector<Word> &words, const std::string &prefix) {
  int n = 0;
  for (const Word &w : words)
    n += w.text.rfind(prefix, 0) == 0;
  return n;
}

class Draws : public WindowTest, public testing::WithParamInterface<Chip> {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    open_window(GetParam().id, {{kDoubleBuffer, 1}}, 8, 8);
  }
  int gen() const {
    const uint32_t id = GetParam().id;
    return id == 0x0102 ? 6 : id == 0x0042 ? 5 : 4;
  }
};

INSTANTIATE_TEST_SUITE_P(Generations, Draws, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

const float kPositions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0};

TEST_P(Draws, ArrayDrawsLandAsOnePrimitiveEach) {
  // Client arrays are rebased so that the first vertex fetched is 0.
  struct Case {
    const char *name;
    GLenum mode;
    GLint first;
    GLsizei count;
    const char *primitive;  // the decoder's 3DPRIMITIVE line; "" any topology, null none
    uint32_t vertex_count;
  } cases[] = {
      {"strip", GL_TRIANGLE_STRIP, 0, 4, "3DPRIMITIVE: tri strip sequential", 4},
      {"points from 2", GL_POINTS, 2, 3, "3DPRIMITIVE: point list sequential", 3},
      {"line loop", GL_LINE_LOOP, 0, 5, "3DPRIMITIVE: line loop sequential", 5},
      {"polygon from 1", GL_POLYGON, 1, 5, "3DPRIMITIVE: polygon sequential", 5},
      {"ten quad vertices draw eight", GL_QUADS, 0, 10, "3DPRIMITIVE: quad list sequential", 8},
      {"quad strip of 7 draws 6", GL_QUAD_STRIP, 0, 7, "", 6},
      {"quad strip of 3 draws nothing", GL_QUAD_STRIP, 0, 3, nullptr, 0},
  };
  glVertexPointer(3, GL_FLOAT, 0, kPositions);
  glEnableClientState(GL_VERTEX_ARRAY);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vorn_i915sim_clear_batches();
    glDrawArrays(c.mode, c.first, c.count);
    glFlush();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<Word> words = decoded_words(GetParam().id);
    const int vb = find(words, "3DSTATE_VERTEX_BUFFERS");
    ASSERT_GE(vb, 0);
    EXPECT_EQ(words[vb + 1].text, "buffer 0: sequential, pitch 12b");
    // Generation 4 fetches up to a count, the later ones up to an end address.
    if (gen() == 4) {
      EXPECT_EQ(words[vb + 3].value, uint32_t(c.count)) << "vertices fetched";
    }
    const int ve = find(words, "3DSTATE_VERTEX_ELEMENTS");
    ASSERT_GE(ve, 0);
    EXPECT_EQ(words[ve].value, 0x78090001u) << "one element";
    EXPECT_EQ(words[ve + 1].text, "buffer 0: valid, type 0x0040, src offset 0x0000 bytes");
    EXPECT_EQ(words[ve + 2].text, "(X, Y, Z, 1.0), dst offset 0x00 bytes");
    const int prim = find(words, "3DPRIMITIVE");
    if (!c.primitive) {
      EXPECT_EQ(prim, -1);
      continue;
    }
    ASSERT_GE(prim, 0);
    if (*c.primitive) {
      EXPECT_EQ(words[prim].text, c.primitive);
    }
    EXPECT_EQ(words[prim + 1].value, c.vertex_count);
    EXPECT_EQ(words[prim + 2].value, 0u) << "start";
    EXPECT_EQ(words[prim + 3].value, 1u) << "instances";
    EXPECT_EQ(count_of(words, "3DPRIMITIVE"), 1);
  }
}

// Every topology's pixels on the hardware path are the software path's:
// the GS and clip programs that rewrite quads, strips and loops, the
// winding of strips and the points and lines the SF sets up.
class DrawPixels : public WindowTest, public testing::WithParamInterface<Chip> {};

INSTANTIATE_TEST_SUITE_P(Generations, DrawPixels, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(DrawPixels, EveryTopologyDrawsTheSoftwarePathsPixels) {
  constexpr int kSize = 16;
  // Vertices on a 16 x 16 window, corners off pixel centres so that no
  // edge runs through one.
  const float v[][2] = {{-0.8f, -0.7f}, {0.7f, -0.9f}, {-0.6f, 0.8f}, {0.9f, 0.6f}, {0.1f, -0.2f}, {-0.9f, 0.1f}};
  const GLenum modes[] = {GL_POINTS,         GL_LINES,        GL_LINE_STRIP, GL_LINE_LOOP,  GL_TRIANGLES,
                          GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS,      GL_QUAD_STRIP, GL_POLYGON};
  const float colours[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
  for (const GLenum mode : modes) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    auto draw = [&](Path) {
      testing::internal::CaptureStderr();
      open_window(GetParam().id, {{kDoubleBuffer, 1}, {kRedSize, 8}, {kAlphaSize, 0}}, kSize, kSize);
      testing::internal::GetCapturedStderr();
      glClearColor(0.2f, 0.2f, 0.2f, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      glVertexPointer(2, GL_FLOAT, 0, v);
      glColorPointer(3, GL_FLOAT, 0, colours);
      glEnableClientState(GL_VERTEX_ARRAY);
      glEnableClientState(GL_COLOR_ARRAY);
      glShadeModel(GL_FLAT);
      if (mode == GL_QUADS) {
        // In strip order the first four vertices make a bow-tie, whose
        // pixels GL leaves to the implementation: the quad goes round.
        static const GLubyte kConvex[] = {0, 1, 3, 2};
        glDrawElements(mode, 4, GL_UNSIGNED_BYTE, kConvex);
      } else {
        glDrawArrays(mode, 0, 6);
      }
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      path_compare::Image out = image(DRI_BUFFER_BACK_LEFT, kSize, kSize);
      TearDown();
      return out;
    };
    expect_paths_agree(GetParam(), draw, {}, "topology " + std::to_string(mode));
  }
}

// A textured, lit fixed-function triangle: the batch carries every state
// command of its generation, and the decoder knows its words.
TEST_P(Draws, TexturedLitDrawCarriesEveryUnitState) {
  const uint8_t texels[4 * 4 * 4] = {};
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_DEPTH_TEST);
  glFinish();  // the texture's upload goes first, in batches of its own
  vorn_i915sim_clear_batches();
  glBegin(GL_TRIANGLES);
  const float corners[3][2] = {{-1, -1}, {1, -1}, {0, 1}};
  for (const auto &c : corners) {
    glNormal3f(0, 0, 1);
    glTexCoord2f(c[0], c[1]);
    glVertex2f(c[0], c[1]);
  }
  glEnd();
  glFinish();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // The decoder knows every word but the blit ring's flush (a texture copy
  // on generation 6), which its command table has no row for.
  const std::vector<Word> words = decoded_words(GetParam().id, false);
  for (const Word &w : words) {
    if (w.text.find("UNKNOWN") != std::string::npos) {
      EXPECT_EQ(w.value, 0x13000002u) << w.text;
    }
  }
  std::vector<const char *> expected = {"STATE_BASE_ADDRESS",        "3DSTATE_BINDING_TABLE_POINTERS",
                                        "3DSTATE_DRAWING_RECTANGLE", "3DSTATE_VERTEX_BUFFERS",
                                        "3DSTATE_VERTEX_ELEMENTS",   "3DPRIMITIVE"};
  if (gen() < 6) {
    expected.insert(expected.end(), {"3DSTATE_PIPELINED_POINTERS", "URB_FENCE", "CS_URB_STATE"});
  } else {
    expected.insert(expected.end(), {"3DSTATE_CC_STATE_POINTERS", "3DSTATE_SAMPLER_STATE_POINTERS", "3DSTATE_URB",
                                     "3DSTATE_VS", "3DSTATE_GS", "3DSTATE_CLIP", "3DSTATE_SF", "3DSTATE_WM"});
  }
  for (const char *name : expected)
    EXPECT_GE(count_of(words, name), 1) << name;
  glDeleteTextures(1, &tex);
}

TEST_P(Draws, InterleavedClientArraysShareOneBuffer) {
  struct Vertex {
    float position[3];
    uint8_t color[4];
  } vertices[3] = {};
  glVertexPointer(3, GL_FLOAT, sizeof(Vertex), vertices[0].position);
  glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), vertices[0].color);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glFlush();
  const std::vector<Word> words = decoded_words(GetParam().id);
  const int vb = find(words, "3DSTATE_VERTEX_BUFFERS");
  ASSERT_GE(vb, 0);
  EXPECT_EQ(words[vb].value, 0x78080007u) << "two buffers";
  EXPECT_EQ(words[vb + 1].text, "buffer 0: sequential, pitch 16b");
  EXPECT_EQ(words[vb + 5].text, "buffer 1: sequential, pitch 16b");
  EXPECT_EQ(words[vb + 6].value, words[vb + 2].value + 12) << "the colour sits 12 bytes into the same copy";
  const int ve = find(words, "3DSTATE_VERTEX_ELEMENTS");
  ASSERT_GE(ve, 0);
  EXPECT_EQ(words[ve + 3].text, "buffer 1: valid, type 0x00c7, src offset 0x0000 bytes");
  EXPECT_EQ(words[ve + 4].value & 0xff, gen() == 4 ? 4u : 0u) << "destination offset";
  const int prim = find(words, "3DPRIMITIVE");
  ASSERT_GE(prim, 0);
  EXPECT_EQ(words[prim + 1].value, 3u);
}

TEST_P(Draws, ElementDrawsFetchIndicesFromTheBufferOrACopy) {
  // Vertices in a buffer too, so that nothing is rebased. The indices stay
  // inside the ten vertices also when read from a misaligned offset.
  const GLuint indices[] = {7, 0, 0, 0, 0, 4};
  GLuint buffers[2] = {};
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ARRAY_BUFFER, sizeof(kPositions), kPositions, GL_STATIC_DRAW);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  struct Case {
    const char *name;
    uintptr_t offset;
    uint32_t start;  // in indices, into the bo the hardware reads
  } cases[] = {{"aligned: in place", 8, 2}, {"misaligned: copied", 2, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vorn_i915sim_clear_batches();
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, reinterpret_cast<const void *>(c.offset));
    glFlush();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<Word> words = decoded_words(GetParam().id);
    const int ib = find(words, "3DSTATE_INDEX_BUFFER");
    ASSERT_GE(ib, 0);
    EXPECT_EQ(words[ib].value, 0x780a0201u) << "32-bit indices";
    const int prim = find(words, "3DPRIMITIVE");
    ASSERT_GE(prim, 0);
    EXPECT_EQ(words[prim].text, "3DPRIMITIVE: tri list random");
    EXPECT_EQ(words[prim + 1].value, 3u);
    EXPECT_EQ(words[prim + 2].value, c.start);
  }
  glDeleteBuffers(2, buffers);
}

TEST_P(Draws, ClientIndicesAreRebasedToZero) {
  const GLushort indices[] = {5, 6, 7};
  glVertexPointer(3, GL_FLOAT, 0, kPositions);
  glEnableClientState(GL_VERTEX_ARRAY);
  glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
  glFlush();
  const std::vector<Word> words = decoded_words(GetParam().id);
  const int vb = find(words, "3DSTATE_VERTEX_BUFFERS");
  ASSERT_GE(vb, 0);
  if (gen() == 4) {
    EXPECT_EQ(words[vb + 3].value, 3u) << "only the three vertices the indices name";
  }
  const int ib = find(words, "3DSTATE_INDEX_BUFFER");
  ASSERT_GE(ib, 0);
  EXPECT_EQ(words[ib].value, 0x780a0101u) << "16-bit indices";
  const int prim = find(words, "3DPRIMITIVE");
  ASSERT_GE(prim, 0);
  EXPECT_EQ(words[prim + 1].value, 3u);
}

// Draws with state changes between them emit a URB_FENCE each time the unit
// states move; none of them crosses a 64-byte line of its batch (the
// decoder counts one that does as a failure).
TEST_P(Draws, UrbFencesStayWithinACacheLine) {
  if (gen() >= 6)
    GTEST_SKIP() << "generation 6 has no URB_FENCE";
  glVertexPointer(3, GL_FLOAT, 0, kPositions);
  glEnableClientState(GL_VERTEX_ARRAY);
  for (int i = 0; i < 64; i++) {
    if (i % 2)
      glEnable(GL_CULL_FACE);
    else
      glDisable(GL_CULL_FACE);
    glPointSize(float(1 + i % 5));
    glLineWidth(float(1 + i % 3));
    glLineStipple(1 + i % 4, GLushort(0xf0f0 + i));  // a command of its own when it changes
    glDrawArrays(i % 3 ? GL_TRIANGLES : GL_POINTS, 0, 3);
  }
  glFinish();
  const std::vector<Word> words = decoded_words(GetParam().id);
  EXPECT_GE(count_of(words, "URB_FENCE:"), 32);
}

// The words of the last `packet` (its header text) before each
// 3DPRIMITIVE; empty where the batch has none yet.
std::vector<std::vector<std::string>> packet_at_primitives(const std::vector<Word> &words, const std::string &packet) {
  std::vector<std::vector<std::string>> seen;
  int last = -1;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i].text.rfind(packet, 0) == 0)
      last = int(i);
    if (words[i].text.rfind("3DPRIMITIVE", 0) != 0)
      continue;
    std::vector<std::string> texts;
    const size_t length = last >= 0 ? (words[size_t(last)].value & 0xff) + 2 : 0;
    for (size_t k = 0; k < length && size_t(last) + k < words.size(); ++k)
      texts.push_back(words[size_t(last) + k].text + " " + std::to_string(words[size_t(last) + k].value));
    seen.push_back(texts);
  }
  return seen;
}

// Draws sharing a batch leave out vertex packets the batch holds already;
// each primitive must still see the vertex state its own draw set up,
// exactly as the same draws in batches of their own see it.
TEST_P(Draws, PrimitivesSeeTheirOwnVertexStateInOneBatchOrMany) {
  float data[64] = {};
  for (unsigned i = 0; i < 64; i++)
    data[i] = float(i % 7) * 0.125f;
  GLuint buffers[2] = {};
  glGenBuffers(2, buffers);
  for (GLuint b : buffers) {
    glBindBuffer(GL_ARRAY_BUFFER, b);
    glBufferData(GL_ARRAY_BUFFER, sizeof data, data, GL_STATIC_DRAW);
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  // Each step changes (or keeps) what the vertex fetch reads, then draws.
  const std::vector<std::function<void()>> steps = {
      [&] {
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glVertexPointer(3, GL_FLOAT, 12, nullptr);
      },
      [] {},  // unchanged
      [] { glVertexPointer(3, GL_FLOAT, 16, nullptr); },
      [] {
        glColorPointer(4, GL_UNSIGNED_BYTE, 16, reinterpret_cast<const void *>(12));
        glEnableClientState(GL_COLOR_ARRAY);
      },
      [] {},
      [] { glColor4f(0.5f, 0.25f, 1, 1); },  // current value only: the arrays stay
      [] { glDisableClientState(GL_COLOR_ARRAY); },
      [] { glVertexPointer(2, GL_FLOAT, 8, reinterpret_cast<const void *>(4)); },
      [&] {
        glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
        glVertexPointer(2, GL_FLOAT, 8, reinterpret_cast<const void *>(4));
      },
      [] {},
  };
  auto run = [&](bool flush_each) {
    glFinish();
    vorn_i915sim_clear_batches();
    for (const auto &step : steps) {
      step();
      glDrawArrays(GL_TRIANGLES, 0, 3);
      if (flush_each)
        glFlush();
    }
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return decoded_words(GetParam().id);
  };
  const std::vector<Word> shared = run(false);
  const std::vector<Word> alone = run(true);
  EXPECT_LT(count_of(shared, "3DSTATE_VERTEX_BUFFERS"), int(steps.size())) << "unchanged packets left out";
  EXPECT_EQ(count_of(alone, "3DSTATE_VERTEX_BUFFERS"), int(steps.size()));
  for (const char *packet : {"3DSTATE_VERTEX_BUFFERS", "3DSTATE_VERTEX_ELEMENTS"}) {
    SCOPED_TRACE(packet);
    const auto in_one = packet_at_primitives(shared, packet);
    const auto in_many = packet_at_primitives(alone, packet);
    ASSERT_EQ(in_one.size(), steps.size());
    ASSERT_EQ(in_many.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i)
      EXPECT_EQ(in_one[i], in_many[i]) << "primitive " << i;
  }
  glDeleteBuffers(2, buffers);
}

// Calls the hardware path does not take: the INTEL_DEBUG "fall" line and no
// 3DPRIMITIVE.
class DrawFallbacks : public WindowTest, public testing::WithParamInterface<Chip> {};

INSTANTIATE_TEST_SUITE_P(Generations, DrawFallbacks, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(DrawFallbacks, GoToTheSoftwarePath) {
  struct Case {
    const char *name;
    const char *env, *value;  // set while the context is made
    const char *line;         // printed under INTEL_DEBUG=fall, or null
  } cases[] = {
      {"no_rast option", "no_rast", "true", "FALLBACK: rasterization disabled\n"},
      {"strict conformance 2", "INTEL_STRICT_CONFORMANCE", "2", nullptr},
      {"nothing", nullptr, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv debug("INTEL_DEBUG", "fall");
    ScopedEnv option(c.env ? c.env : "VORN_UNUSED", c.value ? c.value : "");
    open_window(GetParam().id, {{kDoubleBuffer, 1}}, 8, 8);
    glVertexPointer(3, GL_FLOAT, 0, kPositions);
    glEnableClientState(GL_VERTEX_ARRAY);
    testing::internal::CaptureStderr();
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glFlush();
    const std::string out = testing::internal::GetCapturedStderr();
    if (c.line)
      EXPECT_EQ(out, c.line);
    else
      EXPECT_EQ(out.find("FALLBACK"), std::string::npos) << out;
    const bool hardware = !c.env;
    EXPECT_EQ(count_of(decoded_words(GetParam().id), "3DPRIMITIVE"), hardware ? 1 : 0);
    TearDown();
  }
}

// Unfilled triangles whose edge flags clear an edge go to software on
// Sandybridge, whose set-up draws every edge; all flags set, or filled
// triangles, stay on the hardware path, as every draw does on the others.
TEST_P(DrawFallbacks, EdgeFlagsOfUnfilledTrianglesOnSandybridge) {
  const bool gen6 = GetParam().id == 0x0102;
  const GLboolean flags[3] = {GL_TRUE, GL_FALSE, GL_TRUE};
  struct Case {
    const char *name;
    GLenum mode;
    GLboolean current;  // the flag without an array
    bool array;
    bool software;  // on Sandybridge
  } cases[] = {
      {"flags set", GL_LINE, GL_TRUE, false, false},
      {"flag cleared", GL_LINE, GL_FALSE, false, true},
      {"flags per vertex", GL_POINT, GL_TRUE, true, true},
      {"filled", GL_FILL, GL_FALSE, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv debug("INTEL_DEBUG", "fall");
    open_window(GetParam().id, {{kDoubleBuffer, 1}}, 8, 8);
    glPolygonMode(GL_FRONT_AND_BACK, c.mode);
    glEdgeFlag(c.current);
    glVertexPointer(3, GL_FLOAT, 0, kPositions);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEdgeFlagPointer(0, flags);
    if (c.array)
      glEnableClientState(GL_EDGE_FLAG_ARRAY);
    testing::internal::CaptureStderr();
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glFlush();
    const std::string out = testing::internal::GetCapturedStderr();
    const bool software = gen6 && c.software;
    EXPECT_EQ(out, software ? "FALLBACK: edge flags\n" : "");
    EXPECT_EQ(count_of(decoded_words(GetParam().id), "3DPRIMITIVE"), software ? 0 : 1);
    TearDown();
  }
}

// The device refuses one buffer creation during a draw, every creation in
// turn: the draw reports GL_OUT_OF_MEMORY or nothing, and its pixels are
// there either way (from software where the hardware state is incomplete),
// with no batch left to run from a missing state or program.
TEST_P(DrawFallbacks, RefusedBufferStillDrawsThePixels) {
  constexpr int kSize = 8;
  const float quad[] = {0, 0, kSize, 0, kSize, kSize, 0, kSize};
  vorn_i915sim_set_3d_execution(1);
  for (unsigned nth = 1; nth <= 24; nth++) {
    SCOPED_TRACE("refused creation " + std::to_string(nth));
    open_window(GetParam().id, {{kDoubleBuffer, 1}, {kRedSize, 8}, {kAlphaSize, 8}}, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, kSize, 0, kSize, -1, 1);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 0, 0, 1);
    glVertexPointer(2, GL_FLOAT, 0, quad);
    glEnableClientState(GL_VERTEX_ARRAY);
    vorn_i915sim_fail_create(nth, ENOMEM);
    glDrawArrays(GL_QUADS, 0, 4);
    glFinish();
    vorn_i915sim_fail_create(0, 0);
    const GLenum error = glGetError();
    EXPECT_TRUE(error == GL_NO_ERROR || error == GL_OUT_OF_MEMORY) << std::hex << error;
    for (unsigned i = 0; i < vorn_i915sim_batch_count(); ++i)
      EXPECT_STREQ(vorn_i915sim_get_batch(i)->problems, "") << "batch " << i;
    uint32_t pitch = 0;
    const std::vector<uint8_t> bytes = read(DRI_BUFFER_BACK_LEFT, &pitch);
    int wrong = 0;
    for (int y = 0; y < kSize; y++)
      for (int x = 0; x < kSize; x++) {
        uint32_t px;
        std::memcpy(&px, &bytes[size_t(y) * pitch + size_t(x) * 4], 4);
        wrong += (px & 0xffffff) != 0xff0000;
      }
    EXPECT_EQ(wrong, 0);
    TearDown();
  }
  vorn_i915sim_set_3d_execution(0);
}

}  // namespace
}  // namespace e2e
