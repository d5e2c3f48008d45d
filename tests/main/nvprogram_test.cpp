// The NV program entry points: loading by name, matrix tracking, parameter
// registers, attribute queries, residency, named parameters and the
// vertex state program call, each with its refusals.
#include "main/nvprogram.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "main/arbprogram_fixture.h"
#include "main/arrayobj.h"
#include "main/get.h"
#include "main/varray.h"
#include "program/prog_parameter.h"

namespace {

using NvProgram = ProgramApi;
using hooks = std::vector<std::string>;

// Follows one program through its life: the name is reserved, loaded, queried and then bound.
// After that, the same name is tried with another target, and two names that were not generated
// are loaded directly.
TEST_F(NvProgram, LoadCreatesTheObjectWithoutBinding) {
  GLuint id;
  _vorn_GenProgramsARB(1, &id);
  // Empties the log of driver calls, so the next check sees just what the load caused.
  take_hooks();
  ctx->NewState = 0;
  load_nv(GL_VERTEX_PROGRAM_NV, id, kNvVertexText);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  // Created with the requested target; neither bound nor handed to the driver.
  EXPECT_EQ(take_hooks(), hooks{"NewProgram 0x8620 " + std::to_string(id)});
  EXPECT_TRUE(ctx->NewState & _NEW_PROGRAM);
  EXPECT_EQ(flushes, 1);
  // The default program is still the current one, so loading did not bind.
  EXPECT_EQ(vertex(), ctx->Shared->DefaultVertexProgram);
  EXPECT_TRUE(_vorn_IsProgramARB(id));

  GLint value = 0;
  _vorn_GetProgramivNV(id, GL_PROGRAM_TARGET_NV, &value);
  EXPECT_EQ(value, GL_VERTEX_PROGRAM_NV);
  _vorn_GetProgramivNV(id, GL_PROGRAM_LENGTH_NV, &value);
  EXPECT_EQ(value, static_cast<GLint>(strlen(kNvVertexText)));
  _vorn_GetProgramivNV(id, GL_PROGRAM_RESIDENT_NV, &value);
  EXPECT_EQ(value, 1);
  GLubyte text[64];
  // Filled with a marker byte, so that the check on the byte after the text can prove that the
  // query adds no terminating zero.
  std::memset(text, 0x55, sizeof text);
  _vorn_GetProgramStringNV(id, GL_PROGRAM_STRING_NV, text);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(text), strlen(kNvVertexText)), kNvVertexText);
  EXPECT_EQ(text[strlen(kNvVertexText)], 0x55);

  // Binding it later needs no new object; the loaded program is in force.
  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_NV, id);
  EXPECT_EQ(vertex()->NumInstructions, 2u);
  // The log holds a bind and no NewProgram, so the object made by the load was reused.
  EXPECT_EQ(take_hooks(), hooks{"BindProgram 0x8620 " + std::to_string(id)});

  // Loading the same name for another target is refused.
  expect_error(GL_INVALID_OPERATION, "glLoadProgramNV(target)",
               [&] { load_nv(GL_FRAGMENT_PROGRAM_NV, id, kNvFragmentText); });
  // The target is fixed when the object is made; the refused load must not change it.
  EXPECT_EQ(vertex()->Target, GLenum(GL_VERTEX_PROGRAM_NV));

  // Names 40 and 41 were not generated first; loading creates their objects all the same, and the
  // log again shows no bind.
  load_nv(GL_VERTEX_STATE_PROGRAM_NV, 40, kNvStateText);
  load_nv(GL_FRAGMENT_PROGRAM_NV, 41, kNvFragmentText);
  EXPECT_EQ(lookup(40)->Target, GLenum(GL_VERTEX_STATE_PROGRAM_NV));
  EXPECT_EQ(lookup(41)->NumInstructions, 2u);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  EXPECT_TRUE(take_hooks() == (hooks{"NewProgram 0x8621 40", "NewProgram 0x8870 41"}));
}

// A syntax error comes after the object has been created, so the name stays in use with an empty
// program behind it.
TEST_F(NvProgram, RefusedTextKeepsTheNewObject) {
  const std::string bad = "!!VP1.0 MOV o[HPOS], v[0]; MOV R0, v[16]; END";
  expect_error(GL_INVALID_OPERATION, "glLoadProgramNV", [&] { load_nv(GL_VERTEX_PROGRAM_NV, 5, bad); });
  // The position is just past the number that is out of range: vertex attributes run from 0 to 15,
  // and the offset of "16" plus its two characters is where the parser stood.
  EXPECT_EQ(ctx->Program.ErrorPos, static_cast<GLint>(bad.find("16") + 2));
  ASSERT_NE(lookup(5), nullptr);
  EXPECT_EQ(lookup(5)->NumInstructions, 0u);
  EXPECT_TRUE(_vorn_IsProgramARB(5));

  // "!!ARB" text goes to the ARB parser only with its extension.
  expect_error(GL_INVALID_OPERATION, "glProgramString(bad program)",
               [&] { load_nv(GL_VERTEX_PROGRAM_NV, 5, "!!ARBvp1.0 nonsense"); });
  // With the extension off, the same text is refused for its header by the NV path, so the message
  // changes from the ARB parser's to that of glLoadProgramNV.
  ctx->Extensions.ARB_vertex_program = 0;
  expect_error(GL_INVALID_OPERATION, "glLoadProgramNV(bad header)",
               [&] { load_nv(GL_VERTEX_PROGRAM_NV, 5, "!!ARBvp1.0 nonsense"); });
}

TEST_F(NvProgram, ErrorPositionAndStringAfterAFailedLoad) {
  auto position = [] {
    // An odd start value, so a query that writes nothing cannot pass for the -1 that means no
    // error.
    GLint p = -12345;
    _vorn_GetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &p);
    return p;
  };
  auto message = [] {
    return std::string(reinterpret_cast<const char *>(_vorn_GetString(GL_PROGRAM_ERROR_STRING_ARB)));
  };
  // A fragment program keeps the first message; a vertex program only its place.
  const std::string fragment = "!!FP1.0 MOV o[COLR], f[COL9]; MOV R0, f[XX]; END";
  // The text holds two bad names, COL9 and XX. Both the position and the message must belong to
  // the first; the position is just after its four characters.
  expect_error(GL_INVALID_OPERATION, "glLoadProgramNV", [&] { load_nv(GL_FRAGMENT_PROGRAM_NV, 1, fragment); });
  EXPECT_EQ(position(), static_cast<GLint>(fragment.find("COL9") + 4));
  EXPECT_EQ(message(), "Invalid register name COL9");
  const std::string vertex_text = "!!VP1.0 MOV o[HPOS], v[0]; MOV R0, v[OPOS] END";
  expect_error(GL_INVALID_OPERATION, "glLoadProgramNV", [&] { load_nv(GL_VERTEX_PROGRAM_NV, 2, vertex_text); });
  // The semicolon after v[OPOS] is missing, so the error is placed at the END token found in its
  // stead.
  EXPECT_EQ(position(), static_cast<GLint>(vertex_text.find("END")));
  // The empty string also shows that the message of the fragment program before it is gone.
  EXPECT_EQ(message(), "");
  // A load that succeeds clears both.
  load_nv(GL_VERTEX_PROGRAM_NV, 2, kNvVertexText);
  EXPECT_EQ(position(), -1);
  EXPECT_EQ(message(), "");
}

// Goes through the refusals in groups: bad arguments, bad targets, a driver that gives no object,
// and missing extensions. The names that failed are looked up afterwards to show that no object
// was left behind.
TEST_F(NvProgram, LoadRefusals) {
  load_nv(GL_VERTEX_PROGRAM_NV, 3, kNvVertexText);
  const GLubyte *text = reinterpret_cast<const GLubyte *>(kNvVertexText);
  const GLsizei len = static_cast<GLsizei>(strlen(kNvVertexText));
  // Takes the bytes of program 3 afresh at each call, so the refused loads can be checked against
  // a program that already exists.
  auto table = [&] { return state_bytes(*lookup(3)); };
  const std::vector<state_refusal> cases = {
      {GL_INVALID_VALUE, "glLoadProgramNV(id)", [&] { _vorn_LoadProgramNV(GL_VERTEX_PROGRAM_NV, 0, len, text); }},
      {GL_INVALID_VALUE, "glLoadProgramNV(len)", [&] { _vorn_LoadProgramNV(GL_VERTEX_PROGRAM_NV, 3, -1, text); }},
      {GL_INVALID_VALUE, "glLoadProgramNV(len)", [&] { _vorn_LoadProgramNV(GL_VERTEX_PROGRAM_NV, 3, INT_MIN, text); }},
      {GL_INVALID_VALUE, "glLoadProgramNV(program)",
       [&] { _vorn_LoadProgramNV(GL_VERTEX_PROGRAM_NV, 3, INT_MAX, nullptr); }},
  };
  for (const state_refusal &c : cases)
    expect_refused_call(table, c.error, c.message, c.call);

  // These flush and mark first.
  const std::vector<state_refusal> later = {
      {GL_INVALID_OPERATION, "glLoadProgramNV(target)",
       [&] { _vorn_LoadProgramNV(GL_VERTEX_STATE_PROGRAM_NV, 3, len, text); }},
      {GL_INVALID_ENUM, "glLoadProgramNV(target)", [&] { _vorn_LoadProgramNV(GL_TEXTURE_2D, 4, len, text); }},
      {GL_INVALID_ENUM, "glLoadProgramNV(target)", [&] { _vorn_LoadProgramNV(0xFFFFFFFFu, UINT_MAX, len, text); }},
  };
  for (const state_refusal &c : later) {
    expect_error(c.error, c.message, c.call);
    EXPECT_TRUE(ctx->NewState & _NEW_PROGRAM);
  }
  // The bad target was noticed before an object was entered under name 4.
  EXPECT_EQ(lookup(4), nullptr);

  // Makes the fixture's driver hand back no object, which has to end as GL_OUT_OF_MEMORY with name
  // 6 still unused.
  refuse_new = true;
  expect_error(GL_OUT_OF_MEMORY, "glLoadProgramNV", [&] { _vorn_LoadProgramNV(GL_VERTEX_PROGRAM_NV, 6, len, text); });
  EXPECT_EQ(lookup(6), nullptr);
  // Put back so that the refusals below come from the extensions and not from the failed
  // allocation.
  refuse_new = false;

  // The order of these two steps matters. With just the vertex extension off, the call still works
  // for fragment programs, so the target is what gets refused. With both off, the entry point
  // itself is refused, with a different error and message.
  ctx->Extensions.NV_vertex_program = 0;
  expect_error(GL_INVALID_ENUM, "glLoadProgramNV(target)",
               [&] { _vorn_LoadProgramNV(GL_VERTEX_PROGRAM_NV, 7, len, text); });
  ctx->Extensions.NV_fragment_program = 0;
  expect_error(GL_INVALID_OPERATION, "glLoadProgramNV()",
               [&] { _vorn_LoadProgramNV(GL_VERTEX_PROGRAM_NV, 7, len, text); });
  EXPECT_EQ(lookup(7), nullptr);
}

// Sets and reads back each kind of matrix, then the last valid address, then the refusals of the
// setter and of the query.
TEST_F(NvProgram, MatrixTracking) {
  const GLenum matrices[] = {GL_NONE,       GL_MODELVIEW, GL_PROJECTION,
                             GL_TEXTURE,    GL_COLOR,     GL_MODELVIEW_PROJECTION_NV,
                             GL_MATRIX0_NV, GL_MATRIX7_NV};
  const GLenum transforms[] = {GL_IDENTITY_NV, GL_INVERSE_NV, GL_TRANSPOSE_NV, GL_INVERSE_TRANSPOSE_NV};
  GLuint address = 0;
  for (GLenum matrix : matrices) {
    // The address moves by 4 for each matrix, so address / 4 is the loop index and the transforms
    // repeat after four. GL_COLOR, at index 4, gets address 16 and GL_IDENTITY_NV again.
    const GLenum transform = transforms[address / 4 % 4];
    expect_error(GL_NO_ERROR, "", [&] { _vorn_TrackMatrixNV(GL_VERTEX_PROGRAM_NV, address, matrix, transform); });
    // Starts at -1 because GL_NONE is 0: a query that wrote nothing would otherwise look right for
    // the first matrix.
    GLint value[2] = {-1, -1};
    _vorn_GetTrackMatrixivNV(GL_VERTEX_PROGRAM_NV, address, GL_TRACK_MATRIX_NV, &value[0]);
    _vorn_GetTrackMatrixivNV(GL_VERTEX_PROGRAM_NV, address, GL_TRACK_MATRIX_TRANSFORM_NV, &value[1]);
    EXPECT_EQ(value[0], static_cast<GLint>(matrix));
    EXPECT_EQ(value[1], static_cast<GLint>(transform));
    // A matrix fills four registers, so valid addresses are multiples of 4.
    address += 4;
  }
  _vorn_TrackMatrixNV(GL_VERTEX_PROGRAM_NV, 92, GL_MODELVIEW, GL_INVERSE_NV);
  // One table entry stands for four registers: address 92 is entry 23, the last one below the
  // limit of 96.
  EXPECT_EQ(ctx->VertexProgram.TrackMatrix[23], GLenum(GL_MODELVIEW));

  auto tables = [&] { return state_bytes(ctx->VertexProgram.TrackMatrix, ctx->VertexProgram.TrackMatrixTransform); };
  // The addresses cover three ways to be wrong: 6 is not a multiple of 4, 96 is the first one past
  // the end, and 0xFFFFFFFC is a multiple of 4 whose end would wrap round to 0 in 32 bits. The
  // matrix and transform values sit just outside the accepted ranges.
  const std::vector<state_refusal> cases = {
      {GL_INVALID_ENUM, "glTrackMatrixNV(target)",
       [] { _vorn_TrackMatrixNV(GL_VERTEX_STATE_PROGRAM_NV, 0, GL_MODELVIEW, GL_IDENTITY_NV); }},
      {GL_INVALID_VALUE, "glTrackMatrixNV(address)",
       [] { _vorn_TrackMatrixNV(GL_VERTEX_PROGRAM_NV, 6, GL_MODELVIEW, GL_IDENTITY_NV); }},
      {GL_INVALID_VALUE, "glTrackMatrixNV(address)",
       [] { _vorn_TrackMatrixNV(GL_VERTEX_PROGRAM_NV, 96, GL_MODELVIEW, GL_IDENTITY_NV); }},
      {GL_INVALID_VALUE, "glTrackMatrixNV(address)",
       [] { _vorn_TrackMatrixNV(GL_VERTEX_PROGRAM_NV, 0xFFFFFFFCu, GL_MODELVIEW, GL_IDENTITY_NV); }},
      {GL_INVALID_ENUM, "glTrackMatrixNV(matrix)",
       [] { _vorn_TrackMatrixNV(GL_VERTEX_PROGRAM_NV, 0, GL_MATRIX7_NV + 1, GL_IDENTITY_NV); }},
      {GL_INVALID_ENUM, "glTrackMatrixNV(matrix)",
       [] { _vorn_TrackMatrixNV(GL_VERTEX_PROGRAM_NV, 0, GL_TEXTURE0, GL_IDENTITY_NV); }},
      {GL_INVALID_ENUM, "glTrackMatrixNV(transform)",
       [] { _vorn_TrackMatrixNV(GL_VERTEX_PROGRAM_NV, 0, GL_MODELVIEW, GL_IDENTITY_NV - 1); }},
      {GL_INVALID_ENUM, "glTrackMatrixNV(transform)",
       [] { _vorn_TrackMatrixNV(GL_VERTEX_PROGRAM_NV, 0, GL_MODELVIEW, GL_INVERSE_TRANSPOSE_NV + 1); }},
  };
  for (const state_refusal &c : cases) {
    const auto before = tables();
    // Cleared for each case, because a refused call still marks _NEW_PROGRAM. The tables must stay
    // the same while the mark appears, so they are compared by hand here.
    ctx->NewState = 0;
    expect_error(c.error, c.message, c.call);
    EXPECT_TRUE(tables() == before) << c.message;
    EXPECT_EQ(ctx->NewState, GLbitfield(_NEW_PROGRAM)) << c.message;
  }

  // A marker shared by the refused queries below; it must still be 77 after all of them.
  GLint value = 77;
  const std::vector<state_refusal> queries = {
      {GL_INVALID_ENUM, "glGetTrackMatrixivNV",
       [&] { _vorn_GetTrackMatrixivNV(GL_FRAGMENT_PROGRAM_NV, 0, GL_TRACK_MATRIX_NV, &value); }},
      {GL_INVALID_VALUE, "glGetTrackMatrixivNV(address)",
       [&] { _vorn_GetTrackMatrixivNV(GL_VERTEX_PROGRAM_NV, 96, GL_TRACK_MATRIX_NV, &value); }},
      {GL_INVALID_VALUE, "glGetTrackMatrixivNV(address)",
       [&] { _vorn_GetTrackMatrixivNV(GL_VERTEX_PROGRAM_NV, 1, GL_TRACK_MATRIX_NV, &value); }},
      {GL_INVALID_ENUM, "glGetTrackMatrixivNV",
       [&] { _vorn_GetTrackMatrixivNV(GL_VERTEX_PROGRAM_NV, 0, GL_PROGRAM_PARAMETER_NV, &value); }},
  };
  for (const state_refusal &c : queries)
    expect_refused_call(tables, c.error, c.message, c.call);
  EXPECT_EQ(value, 77);
  // Done last, as the extension stays off for the rest of the test.
  ctx->Extensions.NV_vertex_program = 0;
  expect_error(GL_INVALID_ENUM, "glTrackMatrixNV(target)",
               [] { _vorn_TrackMatrixNV(GL_VERTEX_PROGRAM_NV, 0, GL_MODELVIEW, GL_IDENTITY_NV); });
}

// Writes the registers as floats and as doubles, reads them back through the NV and ARB queries,
// and then checks that refused calls leave the registers alone.
TEST_F(NvProgram, ParameterRegisters) {
  std::vector<GLfloat> two(8);
  for (size_t i = 0; i < two.size(); i++)
    two[i] = static_cast<GLfloat>(i + 1);
  ctx->NewState = 0;
  // Two registers from 94 on reach exactly to the end of the 96. Register 94 takes 1 to 4 and
  // register 95 takes 5 to 8, which the query below reads back.
  _vorn_ProgramParameters4fvNV(GL_VERTEX_PROGRAM_NV, 94, 2, two.data());
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  // New values reach the programs that read them.
  EXPECT_EQ(ctx->NewState, GLbitfield(_NEW_PROGRAM_CONSTANTS));
  // 1e40 is beyond the range of a float. The registers hold floats, so it comes back as infinity
  // even through the double query, while 1.5 survives exactly.
  const GLdouble d[4] = {0.5, 1.5, 2.5, 1e40};
  _vorn_ProgramParameters4dvNV(GL_VERTEX_PROGRAM_NV, 0, 1, d);

  GLfloat f[4];
  _vorn_GetProgramParameterfvNV(GL_VERTEX_PROGRAM_NV, 95, GL_PROGRAM_PARAMETER_NV, f);
  EXPECT_EQ(std::vector<GLfloat>(f, f + 4), (std::vector<GLfloat>{5, 6, 7, 8}));
  GLdouble dv[4];
  _vorn_GetProgramParameterdvNV(GL_VERTEX_PROGRAM_NV, 0, GL_PROGRAM_PARAMETER_NV, dv);
  EXPECT_EQ(dv[1], 1.5);
  EXPECT_TRUE(std::isinf(dv[3]));
  // The registers are the vertex environment parameters.
  _vorn_GetProgramEnvParameterfvARB(GL_VERTEX_PROGRAM_ARB, 94, f);
  EXPECT_EQ(f[0], 1.0f);

  auto registers = [&] { return state_bytes(ctx->VertexProgram.Parameters); };
  // The range is judged on start plus count: 94 + 3 is 97, one too many. UINT_MAX + 2 would wrap
  // to 1 in 32 bits and must not pass as a small range. A negative count is refused as well.
  const std::vector<state_refusal> cases = {
      {GL_INVALID_VALUE, "glProgramParameters4fvNV",
       [&] { _vorn_ProgramParameters4fvNV(GL_VERTEX_PROGRAM_NV, 94, 3, two.data()); }},
      {GL_INVALID_VALUE, "glProgramParameters4fvNV",
       [&] { _vorn_ProgramParameters4fvNV(GL_VERTEX_PROGRAM_NV, UINT_MAX, 2, two.data()); }},
      {GL_INVALID_VALUE, "glProgramParameters4fvNV",
       [&] { _vorn_ProgramParameters4fvNV(GL_VERTEX_PROGRAM_NV, 0, -1, two.data()); }},
      {GL_INVALID_VALUE, "glProgramParameters4dvNV",
       [&] { _vorn_ProgramParameters4dvNV(GL_VERTEX_PROGRAM_NV, 96, 1, d); }},
      {GL_INVALID_ENUM, "glProgramParameters4fvNV",
       [&] { _vorn_ProgramParameters4fvNV(GL_FRAGMENT_PROGRAM_NV, 0, 1, two.data()); }},
      {GL_INVALID_ENUM, "glProgramParameters4dvNV",
       [&] { _vorn_ProgramParameters4dvNV(GL_VERTEX_STATE_PROGRAM_NV, 0, 1, d); }},
      {GL_INVALID_ENUM, "glGetProgramParameterfvNV(target)",
       [&] { _vorn_GetProgramParameterfvNV(GL_FRAGMENT_PROGRAM_NV, 0, GL_PROGRAM_PARAMETER_NV, f); }},
      {GL_INVALID_ENUM, "glGetProgramParameterfvNV(pname)",
       [&] { _vorn_GetProgramParameterfvNV(GL_VERTEX_PROGRAM_NV, 0, GL_TRACK_MATRIX_NV, f); }},
      {GL_INVALID_VALUE, "glGetProgramParameterfvNV(index)",
       [&] { _vorn_GetProgramParameterfvNV(GL_VERTEX_PROGRAM_NV, 96, GL_PROGRAM_PARAMETER_NV, f); }},
      {GL_INVALID_ENUM, "glGetProgramParameterdvNV(target)",
       [&] { _vorn_GetProgramParameterdvNV(0, 0, GL_PROGRAM_PARAMETER_NV, dv); }},
      {GL_INVALID_ENUM, "glGetProgramParameterdvNV(pname)",
       [&] { _vorn_GetProgramParameterdvNV(GL_VERTEX_PROGRAM_NV, 0, 0, dv); }},
      {GL_INVALID_VALUE, "glGetProgramParameterdvNV(index)",
       [&] { _vorn_GetProgramParameterdvNV(GL_VERTEX_PROGRAM_NV, UINT_MAX, GL_PROGRAM_PARAMETER_NV, dv); }},
  };
  for (const state_refusal &c : cases)
    expect_refused_call(registers, c.error, c.message, c.call);
  ctx->Extensions.NV_vertex_program = 0;
  expect_error(GL_INVALID_ENUM, "glProgramParameters4fvNV",
               [&] { _vorn_ProgramParameters4fvNV(GL_VERTEX_PROGRAM_NV, 0, 1, two.data()); });
  // The getters test no extension.
  expect_error(GL_NO_ERROR, "",
               [&] { _vorn_GetProgramParameterfvNV(GL_VERTEX_PROGRAM_NV, 0, GL_PROGRAM_PARAMETER_NV, f); });
}

// Reads array settings and current values through the integer, float, double and pointer queries,
// then the refusals, which differ between these queries.
TEST_F(NvProgram, VertexAttributeQueries) {
  static const GLshort data[64] = {};
  // Size 3, stride 12 and type GL_SHORT all differ, so a query that returned the wrong field would
  // show up.
  _vorn_VertexAttribPointerNV(3, 3, GL_SHORT, 12, data);
  ASSERT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  GLint iv[4] = {};
  GLfloat fv[4] = {};
  GLdouble dv[4] = {};
  _vorn_GetVertexAttribivNV(3, GL_ATTRIB_ARRAY_SIZE_NV, iv);
  EXPECT_EQ(iv[0], 3);
  _vorn_GetVertexAttribfvNV(3, GL_ATTRIB_ARRAY_STRIDE_NV, fv);
  EXPECT_EQ(fv[0], 12.0f);
  _vorn_GetVertexAttribdvNV(3, GL_ATTRIB_ARRAY_TYPE_NV, dv);
  EXPECT_EQ(dv[0], static_cast<GLdouble>(GL_SHORT));
  _vorn_GetVertexAttribivNV(3, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING_ARB, iv);
  // The pointer is client memory with no buffer object bound, so the binding is 0.
  EXPECT_EQ(iv[0], 0);
  GLvoid *pointer = nullptr;
  _vorn_GetVertexAttribPointervNV(3, GL_ATTRIB_ARRAY_POINTER_NV, &pointer);
  EXPECT_EQ(pointer, data);

  const float current[4] = {1.75f, -2.5f, 3.0f, 0.25f};
  // Written straight into the context for the highest attribute, 15, so the queries are tested
  // without a setter in between.
  std::memcpy(ctx->Current.Attrib[15], current, sizeof current);
  _vorn_GetVertexAttribfvNV(15, GL_CURRENT_ATTRIB_NV, fv);
  EXPECT_EQ(std::vector<GLfloat>(fv, fv + 4), std::vector<GLfloat>(current, current + 4));
  _vorn_GetVertexAttribivNV(15, GL_CURRENT_ATTRIB_NV, iv);
  // The integer query cuts off the fraction toward zero and does not round: 1.75 gives 1, -2.5
  // gives -2 and 0.25 gives 0.
  EXPECT_EQ(std::vector<GLint>(iv, iv + 4), (std::vector<GLint>{1, -2, 3, 0}));
  _vorn_GetVertexAttribdvNV(15, GL_CURRENT_ATTRIB_NV, dv);
  EXPECT_EQ(dv[1], -2.5);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));

  auto arrays = [&] { return state_bytes(ctx->Array.ArrayObj->Attrib, ctx->Current.Attrib); };
  // Bad indices given to the integer and float queries are reported under the name of the double
  // query, so the messages are not mistyped. Attribute 0 has no current value to read. The buffer
  // binding is accepted by the integer query above but refused by the float and double ones.
  const std::vector<state_refusal> cases = {
      {GL_INVALID_VALUE, "glGetVertexAttribPointerNV(index)",
       [&] { _vorn_GetVertexAttribPointervNV(16, GL_ATTRIB_ARRAY_POINTER_NV, &pointer); }},
      {GL_INVALID_ENUM, "glGetVertexAttribPointerNV(pname)",
       [&] { _vorn_GetVertexAttribPointervNV(0, GL_ATTRIB_ARRAY_SIZE_NV, &pointer); }},
      {GL_INVALID_VALUE, "glGetVertexAttribdvNV(index)",
       [&] { _vorn_GetVertexAttribivNV(16, GL_ATTRIB_ARRAY_SIZE_NV, iv); }},
      {GL_INVALID_VALUE, "glGetVertexAttribdvNV(index)",
       [&] { _vorn_GetVertexAttribfvNV(UINT_MAX, GL_ATTRIB_ARRAY_SIZE_NV, fv); }},
      {GL_INVALID_OPERATION, "glGetVertexAttribivNV(index == 0)",
       [&] { _vorn_GetVertexAttribivNV(0, GL_CURRENT_ATTRIB_NV, iv); }},
      {GL_INVALID_OPERATION, "glGetVertexAttribfvNV(index == 0)",
       [&] { _vorn_GetVertexAttribfvNV(0, GL_CURRENT_ATTRIB_NV, fv); }},
      {GL_INVALID_OPERATION, "glGetVertexAttribdvNV(index == 0)",
       [&] { _vorn_GetVertexAttribdvNV(0, GL_CURRENT_ATTRIB_NV, dv); }},
      {GL_INVALID_ENUM, "glGetVertexAttribdvNV",
       [&] { _vorn_GetVertexAttribfvNV(1, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING_ARB, fv); }},
      {GL_INVALID_ENUM, "glGetVertexAttribdvNV",
       [&] { _vorn_GetVertexAttribdvNV(1, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING_ARB, dv); }},
      {GL_INVALID_ENUM, "glGetVertexAttribdvNV", [&] { _vorn_GetVertexAttribivNV(1, GL_ATTRIB_ARRAY_POINTER_NV, iv); }},
  };
  for (const state_refusal &c : cases)
    expect_refused_call(arrays, c.error, c.message, c.call);
}

// Shows how the residency query uses its output array, and how a request stops at the first bad
// name.
TEST_F(NvProgram, Residency) {
  for (GLuint id : {1u, 2u, 3u})
    load_nv(GL_VERTEX_PROGRAM_NV, id, kNvVertexText);
  // This name is generated but has no program object, which the calls below must treat like an
  // unknown name.
  GLuint reserved;
  _vorn_GenProgramsARB(1, &reserved);

  const GLuint all[] = {1, 2, 3};
  // Filled with 7 because the query leaves the array alone when all the programs are resident, and
  // that can be seen only with a value that is neither GL_TRUE nor GL_FALSE.
  GLboolean out[3] = {7, 7, 7};
  EXPECT_TRUE(_vorn_AreProgramsResidentNV(3, all, out));
  EXPECT_EQ(std::vector<GLboolean>(out, out + 3), (std::vector<GLboolean>{7, 7, 7}));

  // Cleared by hand to get a program that is not resident. From then on the query fills in one
  // answer for each name, not just for the missing one.
  lookup(2)->Resident = 0;
  EXPECT_FALSE(_vorn_AreProgramsResidentNV(3, all, out));
  EXPECT_EQ(std::vector<GLboolean>(out, out + 3), (std::vector<GLboolean>{GL_TRUE, GL_FALSE, GL_TRUE}));

  // The 0 stands in the middle on purpose: program 2 comes before it and is marked, and then the
  // call stops with an error.
  const GLuint request[] = {2, 0, 3};
  expect_error(GL_INVALID_VALUE, "glRequestResidentProgramsNV(id)",
               [&] { _vorn_RequestResidentProgramsNV(3, request); });
  EXPECT_EQ(lookup(2)->Resident, 1);  // marked before the bad name stopped the call
  // True again because programs 1 and 3 were resident all along and 2 was marked by the request
  // that failed.
  EXPECT_TRUE(_vorn_AreProgramsResidentNV(3, all, out));

  const GLuint with_reserved[] = {1, reserved};
  const GLuint with_free[] = {1, 1000};
  expect_error(GL_INVALID_VALUE, "glRequestResidentProgramsNV(id)",
               [&] { _vorn_RequestResidentProgramsNV(2, with_reserved); });
  expect_error(GL_INVALID_VALUE, "glRequestResidentProgramsNV(n)", [&] { _vorn_RequestResidentProgramsNV(-1, all); });
  expect_error(GL_INVALID_VALUE, "glAreProgramsResidentNV(n)",
               [&] { EXPECT_FALSE(_vorn_AreProgramsResidentNV(INT_MIN, all, out)); });
  expect_error(GL_INVALID_VALUE, "glAreProgramsResidentNV",
               [&] { EXPECT_FALSE(_vorn_AreProgramsResidentNV(2, with_free, out)); });
  expect_error(GL_INVALID_VALUE, "glAreProgramsResidentNV",
               [&] { EXPECT_FALSE(_vorn_AreProgramsResidentNV(2, with_reserved, out)); });
  // A null list with a huge count ends without an error, so the list must not be read.
  expect_error(GL_NO_ERROR, "", [&] { _vorn_RequestResidentProgramsNV(INT_MAX, nullptr); });
}

TEST_F(NvProgram, ProgramQueryRefusals) {
  load_nv(GL_VERTEX_PROGRAM_NV, 1, kNvVertexText);
  GLuint reserved;
  _vorn_GenProgramsARB(1, &reserved);
  GLint value = 5;
  GLubyte text[4] = {9, 9, 9, 9};
  // The string query looks at pname before the name: name 0 with a wrong pname gives
  // GL_INVALID_ENUM, and an unknown name with the right pname gives GL_INVALID_OPERATION.
  const std::vector<state_refusal> cases = {
      {GL_INVALID_OPERATION, "glGetProgramivNV", [&] { _vorn_GetProgramivNV(0, GL_PROGRAM_TARGET_NV, &value); }},
      {GL_INVALID_OPERATION, "glGetProgramivNV", [&] { _vorn_GetProgramivNV(reserved, GL_PROGRAM_TARGET_NV, &value); }},
      {GL_INVALID_ENUM, "glGetProgramivNV(pname)", [&] { _vorn_GetProgramivNV(1, GL_PROGRAM_STRING_NV, &value); }},
      {GL_INVALID_ENUM, "glGetProgramStringNV(pname)",
       [&] { _vorn_GetProgramStringNV(0, GL_PROGRAM_LENGTH_NV, text); }},
      {GL_INVALID_OPERATION, "glGetProgramStringNV",
       [&] { _vorn_GetProgramStringNV(UINT_MAX, GL_PROGRAM_STRING_NV, text); }},
  };
  for (const state_refusal &c : cases)
    expect_error(c.error, c.message, c.call);
  // The markers 5 and 9 are still there, so none of the refused queries wrote an answer.
  EXPECT_EQ(value, 5);
  EXPECT_EQ(text[0], 9);

  // A program without text answers length 0 and one zero byte.
  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 2);
  _vorn_GetProgramivNV(2, GL_PROGRAM_LENGTH_NV, &value);
  EXPECT_EQ(value, 0);
  _vorn_GetProgramStringNV(2, GL_PROGRAM_STRING_NV, text);
  EXPECT_EQ(text[0], 0);
  // The second byte keeps its marker, so just the one zero byte was written.
  EXPECT_EQ(text[1], 9);
}

// Sets and reads the parameters k and d of a fragment program in the float, double, scalar and
// array forms, then checks the refusals against the stored values of d.
TEST_F(NvProgram, NamedParameters) {
  load_nv(GL_FRAGMENT_PROGRAM_NV, 8, kNvFragmentText);
  load_nv(GL_VERTEX_PROGRAM_NV, 9, kNvVertexText);
  const GLubyte *k = reinterpret_cast<const GLubyte *>("kd");  // "k", by length
  const GLubyte *d = reinterpret_cast<const GLubyte *>("d");
  GLfloat f[4];
  _vorn_GetProgramNamedParameterfvNV(8, 1, k, f);
  // Nothing has been set yet, so these are the values the program text gives to k.
  EXPECT_EQ(std::vector<GLfloat>(f, f + 4), (std::vector<GLfloat>{1, 2, 3, 4}));

  ctx->NewState = 0;
  _vorn_ProgramNamedParameter4fNV(8, 1, d, 5, 6, 7, 8);
  EXPECT_EQ(ctx->NewState, GLbitfield(_NEW_PROGRAM_CONSTANTS));
  // These values are exact as floats, so the way from double to stored float and back loses
  // nothing and the comparison can be for equality.
  const GLdouble dv[4] = {0.5, 0.25, 0.125, 2};
  _vorn_ProgramNamedParameter4dvNV(8, 1, k, dv);
  GLdouble out[4];
  _vorn_GetProgramNamedParameterdvNV(8, 1, k, out);
  EXPECT_EQ(std::vector<GLdouble>(out, out + 4), std::vector<GLdouble>(dv, dv + 4));
  _vorn_GetProgramNamedParameterfvNV(8, 1, d, f);
  // d still holds the 8 it was given before k was set, so the two parameters don't share storage.
  EXPECT_EQ(f[3], 8.0f);
  const GLfloat fv[4] = {-1, -1, -1, -1};
  _vorn_ProgramNamedParameter4fvNV(8, 1, d, fv);
  _vorn_ProgramNamedParameter4dNV(8, 1, k, 9, 9, 9, 9);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));

  // Program 9 is a vertex program, which takes no named parameters here, and name 0 is no program
  // at all. The length counts too: "kd" with length 2 is an unknown name, although it was accepted
  // as k with length 1. The null name must be refused without being read.
  const std::vector<state_refusal> cases = {
      {GL_INVALID_OPERATION, "glProgramNamedParameterNV",
       [&] { _vorn_ProgramNamedParameter4fNV(9, 1, d, 0, 0, 0, 0); }},
      {GL_INVALID_OPERATION, "glProgramNamedParameterNV",
       [&] { _vorn_ProgramNamedParameter4fNV(0, 1, d, 0, 0, 0, 0); }},
      {GL_INVALID_VALUE, "glProgramNamedParameterNV(len)",
       [&] { _vorn_ProgramNamedParameter4fNV(8, 0, d, 0, 0, 0, 0); }},
      {GL_INVALID_VALUE, "glProgramNamedParameterNV(len)",
       [&] { _vorn_ProgramNamedParameter4fNV(8, INT_MIN, d, 0, 0, 0, 0); }},
      {GL_INVALID_VALUE, "glProgramNamedParameterNV(name)",
       [&] { _vorn_ProgramNamedParameter4fNV(8, 2, k, 0, 0, 0, 0); }},
      {GL_INVALID_VALUE, "glProgramNamedParameterNV(name)",
       [&] { _vorn_ProgramNamedParameter4fNV(8, 5, nullptr, 0, 0, 0, 0); }},
      {GL_INVALID_OPERATION, "glGetProgramNamedParameterNV", [&] { _vorn_GetProgramNamedParameterfvNV(9, 1, d, f); }},
      {GL_INVALID_VALUE, "glGetProgramNamedParameterNV", [&] { _vorn_GetProgramNamedParameterfvNV(8, 0, d, f); }},
      {GL_INVALID_VALUE, "glGetProgramNamedParameterNV", [&] { _vorn_GetProgramNamedParameterdvNV(8, 2, k, out); }},
  };
  // Points at the stored values of d, so a refused call that still wrote would be seen. Program 8
  // must not be loaded again while this pointer is in use.
  const float *values = _vorn_find_parameter_values(lookup(8)->Parameters, 1, "d");
  for (const state_refusal &c : cases) {
    const std::vector<float> before(values, values + 4);
    expect_error(c.error, c.message, c.call);
    EXPECT_EQ(std::vector<float>(values, values + 4), before) << c.message;
  }
  // An unread error keeps the double query from writing.
  out[0] = 42;
  // Set by hand, to stand for an error that the application has not fetched yet. The call itself
  // is valid, so 42 staying in place comes from the old error alone.
  ctx->ErrorValue = GL_INVALID_ENUM;
  _vorn_GetProgramNamedParameterdvNV(8, 1, k, out);
  EXPECT_EQ(out[0], 42.0);
  // Cleared again, so the error set by hand does not outlive this check.
  ctx->ErrorValue = GL_NO_ERROR;
}

// Uses one program of the right kind and one of the wrong kind, to tell a bad target from a bad
// program.
TEST_F(NvProgram, ExecuteProgram) {
  load_nv(GL_VERTEX_STATE_PROGRAM_NV, 4, kNvStateText);
  load_nv(GL_VERTEX_PROGRAM_NV, 5, kNvVertexText);
  const GLfloat params[4] = {};
  // Program 4 is the right kind, so just the target can be at fault. The next call turns this
  // round: the target is right, but program 5 is a vertex program.
  expect_error(GL_INVALID_ENUM, "glExecuteProgramNV", [&] { _vorn_ExecuteProgramNV(GL_VERTEX_PROGRAM_NV, 4, params); });
  expect_error(GL_INVALID_OPERATION, "glExecuteProgramNV",
               [&] { _vorn_ExecuteProgramNV(GL_VERTEX_STATE_PROGRAM_NV, 5, params); });
  expect_error(GL_INVALID_OPERATION, "glExecuteProgramNV",
               [&] { _vorn_ExecuteProgramNV(GL_VERTEX_STATE_PROGRAM_NV, 0, nullptr); });
  // Running a state program is not built: said on stderr, no GL error.
  ::testing::internal::CaptureStderr();
  _vorn_ExecuteProgramNV(GL_VERTEX_STATE_PROGRAM_NV, 4, params);
  const std::string out = ::testing::internal::GetCapturedStderr();
  // Looks for a part of the message, because other text may stand around it on stderr.
  EXPECT_NE(out.find("glExecuteProgramNV() not supported"), std::string::npos) << out;
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
}

TEST_F(NvProgram, EveryEntryPointRefusesInsideBeginEnd) {
  // Loaded before the primitive begins, since a load inside it is itself refused.
  load_nv(GL_FRAGMENT_PROGRAM_NV, 8, kNvFragmentText);
  GLfloat f[4] = {};
  GLdouble d[4] = {};
  GLint i[4] = {};
  GLubyte text[8];
  GLboolean res[1];
  GLvoid *pointer = nullptr;
  const GLuint id = 8;
  const GLubyte *name = reinterpret_cast<const GLubyte *>("k");
  // The check for glBegin comes before the other arguments are judged: the last call names
  // fragment program 8 as a state program, yet it must give the same error as the rest. An entry
  // point added to the API needs a line here to be covered.
  const std::vector<std::function<void()>> calls = {
      [&] { load_nv(GL_VERTEX_PROGRAM_NV, 1, kNvVertexText); },
      [&] { _vorn_TrackMatrixNV(GL_VERTEX_PROGRAM_NV, 0, GL_MODELVIEW, GL_IDENTITY_NV); },
      [&] { _vorn_GetTrackMatrixivNV(GL_VERTEX_PROGRAM_NV, 0, GL_TRACK_MATRIX_NV, i); },
      [&] { _vorn_ProgramParameters4fvNV(GL_VERTEX_PROGRAM_NV, 0, 1, f); },
      [&] { _vorn_ProgramParameters4dvNV(GL_VERTEX_PROGRAM_NV, 0, 1, d); },
      [&] { _vorn_GetProgramParameterfvNV(GL_VERTEX_PROGRAM_NV, 0, GL_PROGRAM_PARAMETER_NV, f); },
      [&] { _vorn_GetProgramParameterdvNV(GL_VERTEX_PROGRAM_NV, 0, GL_PROGRAM_PARAMETER_NV, d); },
      [&] { _vorn_GetVertexAttribPointervNV(1, GL_ATTRIB_ARRAY_POINTER_NV, &pointer); },
      [&] { _vorn_GetVertexAttribivNV(1, GL_ATTRIB_ARRAY_SIZE_NV, i); },
      [&] { _vorn_GetVertexAttribfvNV(1, GL_ATTRIB_ARRAY_SIZE_NV, f); },
      [&] { _vorn_GetVertexAttribdvNV(1, GL_ATTRIB_ARRAY_SIZE_NV, d); },
      [&] { _vorn_RequestResidentProgramsNV(1, &id); },
      [&] { EXPECT_FALSE(_vorn_AreProgramsResidentNV(1, &id, res)); },
      [&] { _vorn_GetProgramivNV(id, GL_PROGRAM_TARGET_NV, i); },
      [&] { _vorn_GetProgramStringNV(id, GL_PROGRAM_STRING_NV, text); },
      [&] { _vorn_GetProgramNamedParameterfvNV(id, 1, name, f); },
      [&] { _vorn_GetProgramNamedParameterdvNV(id, 1, name, d); },
      [&] { _vorn_ProgramNamedParameter4fNV(id, 1, name, 1, 1, 1, 1); },
      [&] { _vorn_ProgramNamedParameter4dNV(id, 1, name, 1, 1, 1, 1); },
      [&] { _vorn_ProgramNamedParameter4fvNV(id, 1, name, f); },
      [&] { _vorn_ProgramNamedParameter4dvNV(id, 1, name, d); },
      [&] { _vorn_ExecuteProgramNV(GL_VERTEX_STATE_PROGRAM_NV, id, f); },
  };
  // The named parameter values are listed on their own because the program struct reaches them
  // through a pointer, so its own bytes would not show a change in them.
  auto state = [&] {
    return state_bytes(ctx->VertexProgram.Parameters, ctx->VertexProgram.TrackMatrix, *lookup(8),
                       lookup(8)->Parameters->ParameterValues[0]);
  };
  begin_primitive();
  for (size_t n = 0; n < calls.size(); n++) {
    // Adds the index to a failure report; the calls share one error and one message, so the index
    // is what tells them apart.
    SCOPED_TRACE(n);
    expect_refused_call(state, GL_INVALID_OPERATION, "Inside glBegin/glEnd", calls[n]);
  }
  end_primitive();
  // Looked up after the primitive has ended: the refused load at the start of the list must not
  // have created program 1.
  EXPECT_EQ(lookup(1), nullptr);
}

}  // namespace
