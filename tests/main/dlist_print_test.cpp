// Display-list printing: the text of each instruction on standard output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "list_compile_fixture.h"
#include "main/dlist.h"

namespace {

// Captures what _vorn_dump_list writes to standard error and compares it with expected text. The
// test compiles lists through the GL entry points, dumps them by name and looks for whole lines.
// Names 0 and 77 have no list and give a one-line refusal instead.
std::string dump(GLuint name) {
  ::testing::internal::CaptureStderr();
  _vorn_dump_list(name);
  return ::testing::internal::GetCapturedStderr();
}

TEST_F(ListCompileTest, PrintsEveryInstruction) {
  fresh();
  EXPECT_EQ(dump(0), "0 is not a display list ID\n");
  EXPECT_EQ(dump(77), "77 is not a display list ID\n");

  const GLuint empty = GLF(GenLists)(1);
  const std::string e = dump(empty);
  EXPECT_EQ(e.substr(0, e.find(',')), "START-LIST " + std::to_string(empty));
  EXPECT_NE(e.find("\nEND-LIST " + std::to_string(empty) + "\n"), std::string::npos);

  GLF(NewList)(5, GL_COMPILE);
  GLF(BlendFunc)(GL_ONE, GL_ZERO);
  GLF(Enable)(GL_BLEND);
  GLF(Translatef)(1, 2.5f, -3);
  GLF(LoadIdentity)();
  GLF(LineStipple)(3, 0xF0F0);
  GLF(MapGrid2f)(4, 0, 1, 2, -1, 1);
  GLF(Begin)(GL_TRIANGLES);
  GLF(Color3f)(1, 0, 0);
  GLF(Vertex3f)(0, 0, 0);
  GLF(Vertex3f)(1, 0, 0);
  GLF(Vertex3f)(0, 1, 0);
  GLF(End)();
  GLF(Begin)(11);
  GLF(EndList)();
  const std::string text = dump(5);
  // Each line is searched for separately, so their order is not checked. The vertex size of 6 is
  // three color floats plus three position floats, and glBegin(11) shows up as a stored error
  // line.
  for (const char *line : {"command 7, 5 operands\n", "Enable GL_BLEND\n", "Translate 1 2.5 -3\n", "LoadIdentity\n",
                           "LineStipple 3 f0f0\n", "MapGrid2 4 0.000 1.000, 2 -1.000 1.000\n",
                           "VBO-VERTEX-LIST, 3 vertices 1 primitives, 6 vertsize\n",
                           "Error: GL_INVALID_ENUM Begin (mode)\n", "END-LIST 5\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in:\n" << text;

  // A list longer than one block shows where the blocks join.
  GLF(NewList)(6, GL_COMPILE);
  // A PushName takes two nodes, opcode and name, so 200 of them need 400 and cannot fit one
  // 256-node block.
  for (int i = 0; i < 200; i++)
    GLF(PushName)(static_cast<GLuint>(i));
  GLF(EndList)();
  const std::string long_text = dump(6);
  EXPECT_NE(long_text.find("DISPLAY-LIST-CONTINUE\n"), std::string::npos);
  EXPECT_NE(long_text.find("PushName 199\n"), std::string::npos);
}

}  // namespace
