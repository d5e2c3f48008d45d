// The ARB program entry points: names, binding, NV texts through
// glProgramStringARB, parameters and queries, each with its refusals.
#include "main/arbprogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "main/arbprogram_fixture.h"
#include "main/dispatch.h"
#include "main/hash.h"
#include "main/remap.h"

namespace {

using ArbProgram = ProgramApi;
using hooks = std::vector<std::string>;

// Generating a name only puts the shared dummy program in the name table. That reserves the name,
// but IsProgram stays false until the first bind replaces the dummy with a real object.
TEST_F(ArbProgram, GeneratedNamesAreReservedUntilBound) {
  GLuint ids[3] = {0, 0, 0};
  _vorn_GenProgramsARB(3, ids);
  EXPECT_EQ(ids[1], ids[0] + 1);
  EXPECT_EQ(ids[2], ids[0] + 2);
  for (GLuint id : ids) {
    EXPECT_EQ(lookup(id), &_vorn_dummy_program);
    EXPECT_FALSE(_vorn_IsProgramARB(id));
  }
  GLuint more[2];
  _vorn_GenProgramsARB(2, more);
  // The next block starts right after the first, which shows that reserved names count as taken
  // even though none was bound.
  EXPECT_EQ(more[0], ids[2] + 1);

  // n = 0 and a null array reserve nothing.
  GLuint untouched = 77;
  _vorn_GenProgramsARB(0, &untouched);
  _vorn_GenProgramsARB(5, nullptr);
  EXPECT_EQ(untouched, 77u);
  // The name after the last block is still free, so neither the zero count nor the null array
  // moved the table on.
  EXPECT_EQ(lookup(more[1] + 1), nullptr);
  EXPECT_FALSE(_vorn_IsProgramARB(0));

  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, ids[1]);
  // Creation is logged before binding. 0x8620 is the value of GL_VERTEX_PROGRAM_ARB.
  EXPECT_EQ(take_hooks(),
            (hooks{"NewProgram 0x8620 " + std::to_string(ids[1]), "BindProgram 0x8620 " + std::to_string(ids[1])}));
  EXPECT_TRUE(_vorn_IsProgramARB(ids[1]));
  EXPECT_EQ(vertex(), lookup(ids[1]));
  EXPECT_EQ(vertex()->RefCount, 2);  // the name table and the binding
  // The comparison is exact: a bind marks the program and its constants and no other state.
  EXPECT_EQ(ctx->NewState, GLbitfield(_NEW_PROGRAM | _NEW_PROGRAM_CONSTANTS));
  EXPECT_EQ(flushes, 1);

  // Deleting a reserved name only frees the name.
  _vorn_DeleteProgramsNV(1, &ids[0]);
  EXPECT_EQ(lookup(ids[0]), nullptr);
  EXPECT_TRUE(take_hooks().empty());
}

// Binding what is already bound must return before it flushes vertices, marks state or calls the
// driver. Name 0 counts too, since the default vertex program has been bound from the start.
TEST_F(ArbProgram, BindingTheBoundNameChangesNothing) {
  _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 5);
  // The first bind has set all three of these, so they are cleared to make the second bind the
  // only thing measured.
  ctx->NewState = 0;
  flushes = 0;
  take_hooks();
  _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 5);
  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(flushes, 0);
  EXPECT_TRUE(take_hooks().empty());
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
}

// The ARB and NV fragment targets bind to the same place, and either may bind a program made
// through the other. The object keeps the target it was created with: 7 stays ARB and 8 stays NV,
// whichever target binds them later.
TEST_F(ArbProgram, FragmentTargetsShareOneSlot) {
  _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 7);
  gl_program *arb = fragment();
  _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_NV, 0);
  // Binding 0 through the NV target removes the program that was bound through the ARB one, which
  // proves that there is one binding and not two.
  EXPECT_EQ(fragment(), ctx->Shared->DefaultFragmentProgram);
  _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_NV, 7);
  EXPECT_EQ(fragment(), arb);
  EXPECT_EQ(arb->Target, GLenum(GL_FRAGMENT_PROGRAM_ARB));
  _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_NV, 8);
  _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 8);
  EXPECT_EQ(fragment()->Target, GLenum(GL_FRAGMENT_PROGRAM_NV));
  EXPECT_EQ(vertex(), ctx->Shared->DefaultVertexProgram);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
}

TEST_F(ArbProgram, DeletingTheBoundProgramRebindsTheDefault) {
  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 3);
  _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_NV, 4);
  gl_program *vp = vertex();
  take_hooks();
  // Name 0 and the unknown name 99 are passed over without an error, and so is the second 3, whose
  // name is gone by then. That leaves two deletions and so two hook calls, in the order of the
  // array.
  const GLuint ids[] = {0, 3, 99, 4, 3};
  _vorn_DeleteProgramsNV(5, ids);
  EXPECT_EQ(take_hooks(), (hooks{"BindProgram 0x8620 0", "BindProgram 0x8870 0"}));
  EXPECT_EQ(vertex(), ctx->Shared->DefaultVertexProgram);
  EXPECT_EQ(fragment(), ctx->Shared->DefaultFragmentProgram);
  EXPECT_EQ(lookup(3), nullptr);
  EXPECT_EQ(lookup(4), nullptr);
  EXPECT_FALSE(_vorn_IsProgramARB(3));
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  (void)vp;

  // A program kept bound by a vertex state program load still gives way.
  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 6);
  // Loading a state program goes into the currently bound vertex program and changes its target.
  // Deletion must still recognise it as the vertex binding, or the context would go on using a
  // program whose name is gone.
  program_string(GL_VERTEX_STATE_PROGRAM_NV, kNvStateText);
  ASSERT_EQ(vertex()->Target, GLenum(GL_VERTEX_STATE_PROGRAM_NV));
  const GLuint six = 6;
  _vorn_DeleteProgramsNV(1, &six);
  EXPECT_EQ(vertex(), ctx->Shared->DefaultVertexProgram);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
}

// The name table is shared between contexts but bindings are not. Deleting from the second context
// frees the name at once, while the first context's binding keeps the object alive.
TEST_F(ArbProgram, DeletedProgramLivesWhileBoundElsewhere) {
  gl_context *other = _vorn_create_desktop_context(&ctx->Visual, ctx, &ctx->Driver, nullptr);
  ASSERT_NE(other, nullptr);
  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 9);
  gl_program *prog = vertex();
  ASSERT_TRUE(_vorn_set_current_context(other, nullptr, nullptr));
  // Entry points refuse to work inside a primitive, so the new context is put explicitly outside
  // one before it is used.
  other->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
  const GLuint nine = 9;
  _vorn_DeleteProgramsNV(1, &nine);
  EXPECT_EQ(_vorn_find_program_by_id(other, 9), nullptr);
  ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
  EXPECT_EQ(vertex(), prog);
  // Of the two references, the name table's is gone and the binding of ctx is left.
  EXPECT_EQ(prog->RefCount, 1);
  // The name is free again: binding it makes a new object.
  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 9);
  EXPECT_NE(lookup(9), nullptr);
  EXPECT_EQ(vertex(), lookup(9));
  _vorn_delete_context(other);
}

// Two contexts that share a name table generate and bind names at the same time. Finding a free
// name and reserving it has to be one step under the table's lock; otherwise both threads could be
// given the same name.
TEST_F(ArbProgram, NamesFromTwoThreadsNeverCollide) {
  gl_context *other = _vorn_create_desktop_context(&ctx->Visual, ctx, &ctx->Driver, nullptr);
  ASSERT_NE(other, nullptr);
  // The hooks of both contexts must not log from two threads.
  for (gl_context *c : {ctx, other}) {
    c->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
    c->Driver.ExecFlushFlags = 0;
    c->Driver.NewProgram = _vorn_new_program;
    c->Driver.BindProgram = nullptr;
  }
  // The fixture turned the program extensions on for ctx alone. Without the copy the second
  // context would refuse the vertex target.
  other->Extensions = ctx->Extensions;
  constexpr int kRounds = 300;
  // Each thread appends to a vector of its own, so the results need no lock; they are merged after
  // both joins.
  std::vector<GLuint> names[2];
  auto work = [&](gl_context *c, std::vector<GLuint> *out) {
    // The current context is a per-thread setting, so each thread has to make its context current
    // before any entry point can find it.
    _vorn_set_current_context(c, nullptr, nullptr);
    for (int i = 0; i < kRounds; i++) {
      GLuint id;
      _vorn_GenProgramsARB(1, &id);
      _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, id);
      out->push_back(id);
    }
    // Unbinding releases the thread's hold on its last program, and the context is then detached
    // so that the main thread can take over after the join.
    _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
    _vorn_set_current_context(nullptr, nullptr, nullptr);
  };
  std::thread a(work, ctx, &names[0]), b(work, other, &names[1]);
  a.join();
  b.join();
  ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
  std::vector<GLuint> all = names[0];
  all.insert(all.end(), names[1].begin(), names[1].end());
  std::sort(all.begin(), all.end());
  // In the sorted list a name handed out twice would stand next to itself, so finding no equal
  // neighbours means that all 600 names differ.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(all.size(), 2u * kRounds);
  // The programs are no longer bound anywhere, but the name table still holds them, so each name
  // must still count as a program.
  for (GLuint id : all)
    EXPECT_TRUE(_vorn_IsProgramARB(id));
  _vorn_delete_context(other);
}

// NV texts are accepted through the ARB entry point. The path is parse, store in the bound
// program, then ask the driver; a parse failure stops before the store, while a driver refusal
// comes after it.
TEST_F(ArbProgram, NvTextsThroughProgramString) {
  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 2);
  take_hooks();
  ctx->NewState = 0;
  program_string(GL_VERTEX_PROGRAM_ARB, kNvVertexText);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  EXPECT_EQ(take_hooks(), hooks{"ProgramStringNotify 0x8620 2"});
  EXPECT_TRUE(ctx->NewState & _NEW_PROGRAM);
  // The END statement counts as an instruction, so the single MOV makes two.
  EXPECT_EQ(vertex()->NumInstructions, 2u);
  EXPECT_EQ(vertex()->Id, 2u);
  EXPECT_STREQ(vertex()->String, kNvVertexText);

  _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_NV, 3);
  take_hooks();
  program_string(GL_FRAGMENT_PROGRAM_NV, kNvFragmentText);
  EXPECT_EQ(take_hooks(), hooks{"ProgramStringNotify 0x8870 3"});
  EXPECT_EQ(fragment()->NumInstructions, 2u);

  // A refused text is not handed to the driver and leaves the program.
  const std::string bad = "!!VP1.0 MOV o[HPOS], v[0] END";
  expect_error(GL_INVALID_OPERATION, "glLoadProgramNV", [&] { program_string(GL_VERTEX_PROGRAM_ARB, bad); });
  EXPECT_EQ(ctx->Program.ErrorPos, static_cast<GLint>(bad.find("END")));
  EXPECT_TRUE(take_hooks().empty());
  EXPECT_STREQ(vertex()->String, kNvVertexText);

  // The driver may refuse a program that parsed.
  accept_programs = false;
  expect_error(GL_INVALID_OPERATION, "glProgramStringARB(rejected by driver",
               [&] { program_string(GL_VERTEX_PROGRAM_ARB, "!!VP1.0 MOV o[HPOS], v[1]; END"); });
  EXPECT_EQ(take_hooks(), hooks{"ProgramStringNotify 0x8620 2"});
  // The new text reads v[1], and that index is now in the program: the driver's refusal raises an
  // error but doesn't bring the old instructions back.
  EXPECT_EQ(vertex()->Instructions[0].SrcReg[0].Index, 1);
}

TEST_F(ArbProgram, TextChoosesTheParser) {
  // "!!ARB" text goes to the ARB parser even with the NV extension on, and
  // NV text to it when the NV extension is off; the ARB parser rejects both
  // texts here, and the NV one names another message.
  expect_error(GL_INVALID_OPERATION, "glProgramString(bad program)",
               [&] { program_string(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0 this is not a program"); });
  ctx->Extensions.NV_vertex_program = 0;
  expect_error(GL_INVALID_OPERATION, "glProgramString(bad program)",
               [&] { program_string(GL_VERTEX_PROGRAM_ARB, "!!VP1.0 MOV o[HPOS], v[0]; END"); });
  // None of the failed loads left instructions in the default program, which is the one bound
  // here.
  EXPECT_EQ(vertex()->NumInstructions, 0u);
  ctx->Extensions.NV_vertex_program = 1;
  // This text lacks the B of "!!ARB", so with the extension on again it goes to the NV parser,
  // which refuses the header.
  expect_error(GL_INVALID_OPERATION, "glLoadProgramNV(bad header)",
               [&] { program_string(GL_VERTEX_PROGRAM_ARB, "!!ARvp1.0"); });
}

// Each refusal has to come before the driver is told and before the bound program changes. The
// null string is paired with a length of INT_MAX, so it must be refused without being read.
TEST_F(ArbProgram, ProgramStringRefusals) {
  const char *text = kNvVertexText;
  const GLsizei len = static_cast<GLsizei>(strlen(text));
  const std::vector<state_refusal> cases = {
      {GL_INVALID_ENUM, "glProgramStringARB(format)",
       [&] { _vorn_ProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, len, text); }},
      {GL_INVALID_VALUE, "glProgramStringARB(len)",
       [&] { _vorn_ProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, -1, text); }},
      {GL_INVALID_VALUE, "glProgramStringARB(len)",
       [&] { _vorn_ProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, INT_MIN, text); }},
      {GL_INVALID_VALUE, "glProgramStringARB(string)",
       [&] { _vorn_ProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, INT_MAX, nullptr); }},
      {GL_INVALID_ENUM, "glProgramStringARB(target)",
       [&] { _vorn_ProgramStringARB(GL_TEXTURE_2D, GL_PROGRAM_FORMAT_ASCII_ARB, len, text); }},
      {GL_INVALID_ENUM, "glProgramStringARB(target)",
       [&] { _vorn_ProgramStringARB(0, GL_PROGRAM_FORMAT_ASCII_ARB, len, text); }},
  };
  for (const state_refusal &c : cases) {
    // Taken afresh for each case, so a change made by one call would be reported against that call
    // and not against later ones.
    const uint32_t count = vertex()->NumInstructions;
    take_hooks();
    expect_error(c.error, c.message, c.call);
    EXPECT_TRUE(take_hooks().empty()) << c.message;
    EXPECT_EQ(vertex()->NumInstructions, count) << c.message;
  }
  // The NV targets need their extensions.
  ctx->Extensions.NV_vertex_program = 0;
  ctx->Extensions.NV_fragment_program = 0;
  expect_error(GL_INVALID_ENUM, "glProgramStringARB(target)",
               [&] { program_string(GL_VERTEX_STATE_PROGRAM_NV, kNvStateText); });
  expect_error(GL_INVALID_ENUM, "glProgramStringARB(target)",
               [&] { program_string(GL_FRAGMENT_PROGRAM_NV, kNvFragmentText); });
  ctx->Extensions.ARB_vertex_program = 0;
  ctx->Extensions.ARB_fragment_program = 0;
  // With all four extensions off the answer changes from GL_INVALID_ENUM to GL_INVALID_OPERATION,
  // under a message that names no argument.
  expect_error(GL_INVALID_OPERATION, "glProgramStringARB()",
               [&] { program_string(GL_VERTEX_PROGRAM_ARB, kNvVertexText); });
}

TEST_F(ArbProgram, ProgramStringQuery) {
  char buffer[64];
  // The fill shows exactly how many bytes a query writes. A program without text yields a single
  // zero byte and leaves the next one alone.
  std::memset(buffer, 0x55, sizeof buffer);
  _vorn_GetProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, buffer);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 0x55);

  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 1);
  program_string(GL_VERTEX_PROGRAM_ARB, kNvVertexText);
  const size_t len = strlen(kNvVertexText);
  std::memset(buffer, 0x55, sizeof buffer);
  _vorn_GetProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, buffer);
  EXPECT_EQ(std::string(buffer, len), kNvVertexText);
  // The query copies just the characters, 33 for this text. A caller has to take the size from
  // GL_PROGRAM_LENGTH_ARB and add the terminator itself.
  EXPECT_EQ(buffer[len], 0x55);  // no terminator

  // This query doesn't take the NV fragment target, although glProgramStringARB does.
  expect_error(GL_INVALID_ENUM, "glGetProgramStringARB(target)",
               [&] { _vorn_GetProgramStringARB(GL_FRAGMENT_PROGRAM_NV, GL_PROGRAM_STRING_ARB, buffer); });
  expect_error(GL_INVALID_ENUM, "glGetProgramStringARB(pname)",
               [&] { _vorn_GetProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB, buffer); });
  expect_error(GL_NO_ERROR, "",
               [&] { _vorn_GetProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, nullptr); });
}

TEST_F(ArbProgram, ProgramCountsAndLimits) {
  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 12);
  program_string(GL_VERTEX_PROGRAM_ARB, kNvVertexText);
  gl_program *prog = vertex();
  // Set by hand to values that the text doesn't produce, so that the query is seen to read these
  // fields rather than the plain instruction count of 2.
  prog->NumNativeInstructions = 7;
  prog->NumAddressRegs = 1;
  gl_program_limits &vl = ctx->Const.VertexProgram;
  gl_program_limits &fl = ctx->Const.FragmentProgram;
  // The first rows ask about the loaded vertex program and the implementation limits. The fragment
  // rows query the default program, which has no text, so its counts are 0.
  const struct {
    GLenum target, pname;
    GLint value;
  } cases[] = {
      {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB, static_cast<GLint>(strlen(kNvVertexText))},
      {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, 12},
      {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ARB, GL_PROGRAM_FORMAT_ASCII_ARB},
      {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_INSTRUCTIONS_ARB, 2},
      {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_PARAMETERS_ARB, 96},
      {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_ADDRESS_REGISTERS_ARB, 1},
      {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB, 7},
      {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, 1},
      {GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_INSTRUCTIONS_ARB, static_cast<GLint>(vl.MaxInstructions)},
      {GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, static_cast<GLint>(vl.MaxEnvParams)},
      {GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, static_cast<GLint>(vl.MaxLocalParams)},
      {GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB, static_cast<GLint>(vl.MaxNativeAddressRegs)},
      {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, 0},
      {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB, 0},
      {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, 0},
      {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_TEX_INDIRECTIONS_ARB, 0},
      {GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB, static_cast<GLint>(fl.MaxTexInstructions)},
      {GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB,
       static_cast<GLint>(fl.MaxNativeAluInstructions)},
      {GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_TEMPORARIES_ARB, static_cast<GLint>(fl.MaxTemps)},
  };
  for (const auto &c : cases) {
    // A value that no case expects, so a query that succeeds without writing fails the comparison.
    GLint value = -12345;
    expect_error(GL_NO_ERROR, "", [&] { _vorn_GetProgramivARB(c.target, c.pname, &value); });
    EXPECT_EQ(value, c.value) << std::hex << c.target << " " << c.pname;
  }

  // The driver answers the native-limits question when it can.
  ctx->Driver.QueryProgramNativeLimits = [](gl_context *, GLenum, gl_program *) -> GLboolean { return GL_FALSE; };
  GLint under = -1;
  // The same program gave 1 in the table above, when no hook was installed. Now the hook's
  // GL_FALSE decides.
  _vorn_GetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &under);
  EXPECT_EQ(under, 0);

  GLint untouched = 99;
  // Texture and ALU counts exist for fragment programs only, so the vertex target refuses them.
  // The program text is not an integer and is refused here as well. Every case aims at the same
  // variable, which must still hold 99 at the end.
  const std::vector<state_refusal> refusals = {
      {GL_INVALID_ENUM, "glGetProgramivARB(target)",
       [&] { _vorn_GetProgramivARB(GL_FRAGMENT_PROGRAM_NV, GL_PROGRAM_LENGTH_ARB, &untouched); }},
      {GL_INVALID_ENUM, "glGetProgramivARB(pname)",
       [&] { _vorn_GetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_ALU_INSTRUCTIONS_ARB, &untouched); }},
      {GL_INVALID_ENUM, "glGetProgramivARB(pname)",
       [&] { _vorn_GetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB, &untouched); }},
      {GL_INVALID_ENUM, "glGetProgramivARB(pname)",
       [&] { _vorn_GetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, &untouched); }},
  };
  for (const state_refusal &c : refusals)
    expect_error(c.error, c.message, c.call);
  // The NV vertex extension is still on, but it isn't enough for this query.
  ctx->Extensions.ARB_vertex_program = 0;
  expect_error(GL_INVALID_ENUM, "glGetProgramivARB(target)",
               [&] { _vorn_GetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB, &untouched); });
  EXPECT_EQ(untouched, 99);
}

// Local parameters belong to the bound program. The ARB and NV fragment targets reach the same
// storage, so values written through one are read through the other, but the NV target stops at
// index 63 while the ARB one goes up to its own limit.
TEST_F(ArbProgram, LocalParameters) {
  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 1);
  _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 2);
  const GLuint vlimit = ctx->Const.VertexProgram.MaxLocalParams;
  const GLuint flimit = ctx->Const.FragmentProgram.MaxLocalParams;
  ctx->NewState = 0;
  _vorn_ProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, vlimit - 1, 1, 2, 3, 4);
  // A setter marks the constants and nothing else; the program itself counts as unchanged.
  EXPECT_EQ(ctx->NewState, GLbitfield(_NEW_PROGRAM_CONSTANTS));
  // The parameters are kept as floats. These values, and the halves used below, are exact in
  // float, so reading them back as doubles gives the same numbers.
  const GLdouble d[4] = {5, 6, 7, 8};
  _vorn_ProgramLocalParameter4dvARB(GL_FRAGMENT_PROGRAM_ARB, 0, d);
  _vorn_ProgramLocalParameter4dARB(GL_FRAGMENT_PROGRAM_NV, 63, 0.5, 1.5, 2.5, 3.5);
  const GLfloat f[4] = {-1, -2, -3, -4};
  _vorn_ProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, flimit - 1, f);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));

  GLfloat out[4];
  _vorn_GetProgramLocalParameterfvARB(GL_VERTEX_PROGRAM_ARB, vlimit - 1, out);
  EXPECT_EQ(std::vector<GLfloat>(out, out + 4), (std::vector<GLfloat>{1, 2, 3, 4}));
  _vorn_GetProgramLocalParameterfvARB(GL_FRAGMENT_PROGRAM_NV, 0, out);
  EXPECT_EQ(std::vector<GLfloat>(out, out + 4), (std::vector<GLfloat>{5, 6, 7, 8}));
  GLdouble dout[4];
  _vorn_GetProgramLocalParameterdvARB(GL_FRAGMENT_PROGRAM_ARB, 63, dout);
  EXPECT_EQ(std::vector<GLdouble>(dout, dout + 4), (std::vector<GLdouble>{0.5, 1.5, 2.5, 3.5}));
  _vorn_GetProgramLocalParameterfvARB(GL_FRAGMENT_PROGRAM_ARB, flimit - 1, out);
  EXPECT_EQ(out[3], -4.0f);
  // Each program keeps its own.
  _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 3);
  _vorn_GetProgramLocalParameterfvARB(GL_FRAGMENT_PROGRAM_ARB, 0, out);
  EXPECT_EQ(out[0], 0.0f);

  // An unread earlier error keeps the double query from writing.
  dout[0] = 42;
  ctx->ErrorValue = GL_INVALID_ENUM;
  _vorn_GetProgramLocalParameterdvARB(GL_VERTEX_PROGRAM_ARB, vlimit - 1, dout);
  EXPECT_EQ(dout[0], 42.0);
  // GL keeps an error until it is read, so it is cleared by hand here to let the cases below start
  // without one.
  ctx->ErrorValue = GL_NO_ERROR;

  // Copies the parameters of both bound programs, so a refused call that writes to the wrong
  // program is noticed too.
  auto before = [&] { return state_bytes(vertex()->LocalParams, fragment()->LocalParams); };
  // The range cases aim at the sum of index and count. UINT_MAX + 2 wraps to 1 in 32 bits and
  // would look valid if the two were simply added. A zero count is an error here, not an empty
  // update.
  const std::vector<state_refusal> cases = {
      {GL_INVALID_ENUM, "glProgramLocalParameterARB",
       [] { _vorn_ProgramLocalParameter4fARB(GL_VERTEX_STATE_PROGRAM_NV, 0, 1, 1, 1, 1); }},
      {GL_INVALID_ENUM, "glProgramLocalParameterARB",
       [] { _vorn_ProgramLocalParameter4fARB(GL_TEXTURE_2D, 0, 1, 1, 1, 1); }},
      {GL_INVALID_VALUE, "glProgramLocalParameterARB",
       [=] { _vorn_ProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, vlimit, 1, 1, 1, 1); }},
      {GL_INVALID_VALUE, "glProgramLocalParameterARB",
       [] { _vorn_ProgramLocalParameter4dARB(GL_FRAGMENT_PROGRAM_NV, UINT_MAX, 1, 1, 1, 1); }},
      {GL_INVALID_ENUM, "glGetProgramLocalParameterARB(target)",
       [&] { _vorn_GetProgramLocalParameterfvARB(GL_VERTEX_STATE_PROGRAM_NV, 0, out); }},
      {GL_INVALID_VALUE, "glGetProgramLocalParameterARB(index)",
       [&] { _vorn_GetProgramLocalParameterfvARB(GL_FRAGMENT_PROGRAM_NV, 64, out); }},
      {GL_INVALID_VALUE, "glGetProgramLocalParameterARB(index)",
       [&] { _vorn_GetProgramLocalParameterdvARB(GL_VERTEX_PROGRAM_ARB, vlimit, dout); }},
      {GL_INVALID_VALUE, "glProgramLocalParameters4fv(count)",
       [&] { _vorn_ProgramLocalParameters4fvEXT(GL_VERTEX_PROGRAM_ARB, 0, 0, f); }},
      {GL_INVALID_VALUE, "glProgramLocalParameters4fv(count)",
       [&] { _vorn_ProgramLocalParameters4fvEXT(GL_VERTEX_PROGRAM_ARB, 0, INT_MIN, f); }},
      {GL_INVALID_ENUM, "glProgramLocalParameters4fvEXT(target)",
       [&] { _vorn_ProgramLocalParameters4fvEXT(GL_FRAGMENT_PROGRAM_NV, 0, 1, f); }},
      {GL_INVALID_VALUE, "glProgramLocalParameters4fvEXT(index + count)",
       [&] { _vorn_ProgramLocalParameters4fvEXT(GL_VERTEX_PROGRAM_ARB, vlimit, 1, f); }},
      {GL_INVALID_VALUE, "glProgramLocalParameters4fvEXT(index + count)",
       [&] { _vorn_ProgramLocalParameters4fvEXT(GL_VERTEX_PROGRAM_ARB, UINT_MAX, 2, f); }},
      {GL_INVALID_VALUE, "glProgramLocalParameters4fvEXT(index + count)",
       [&] { _vorn_ProgramLocalParameters4fvEXT(GL_VERTEX_PROGRAM_ARB, 1, INT_MAX, f); }},
  };
  for (const state_refusal &c : cases) {
    const auto snapshot = before();
    expect_error(c.error, c.message, c.call);
    EXPECT_TRUE(before() == snapshot) << c.message;
  }
  ctx->Extensions.NV_fragment_program = 0;
  expect_error(GL_INVALID_ENUM, "glProgramLocalParameterARB",
               [] { _vorn_ProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_NV, 0, 1, 1, 1, 1); });

  // Several at once, up to the limit.
  std::vector<GLfloat> many(4 * 3);
  for (size_t i = 0; i < many.size(); i++)
    many[i] = static_cast<GLfloat>(i);
  _vorn_ProgramLocalParameters4fvEXT(GL_VERTEX_PROGRAM_ARB, vlimit - 3, 3, many.data());
  _vorn_GetProgramLocalParameterfvARB(GL_VERTEX_PROGRAM_ARB, vlimit - 1, out);
  EXPECT_EQ(out[0], 8.0f);
  EXPECT_EQ(out[3], 11.0f);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
}

// Environment parameters live in the context, one array for vertex and one for fragment programs.
// The valid calls write the last index of each, and the refused ones start just past it.
TEST_F(ArbProgram, EnvironmentParameters) {
  const GLuint vlimit = ctx->Const.VertexProgram.MaxEnvParams;
  const GLuint flimit = ctx->Const.FragmentProgram.MaxEnvParams;
  _vorn_ProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, vlimit - 1, 1, 2, 3, 4);
  const GLfloat f[4] = {9, 8, 7, 6};
  _vorn_ProgramEnvParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, flimit - 1, f);
  const GLdouble d[4] = {0.25, 0.5, 0.75, 1};
  _vorn_ProgramEnvParameter4dvARB(GL_FRAGMENT_PROGRAM_ARB, 0, d);
  EXPECT_EQ(ctx->VertexProgram.Parameters[vlimit - 1][2], 3.0f);
  EXPECT_EQ(ctx->FragmentProgram.Parameters[flimit - 1][0], 9.0f);
  GLdouble dout[4];
  _vorn_GetProgramEnvParameterdvARB(GL_FRAGMENT_PROGRAM_ARB, 0, dout);
  EXPECT_EQ(std::vector<GLdouble>(dout, dout + 4), (std::vector<GLdouble>{0.25, 0.5, 0.75, 1}));
  // They belong to the context, not to the bound program.
  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 4);
  GLfloat out[4];
  _vorn_GetProgramEnvParameterfvARB(GL_VERTEX_PROGRAM_ARB, vlimit - 1, out);
  EXPECT_EQ(out[3], 4.0f);

  std::vector<GLfloat> many(8, 5.0f);
  // An index of flimit - 2 with a count of 2 touches the last two parameters, the highest range
  // that fits. Starting one later with the same count is among the refusals below.
  _vorn_ProgramEnvParameters4fvEXT(GL_FRAGMENT_PROGRAM_ARB, flimit - 2, 2, many.data());
  EXPECT_EQ(ctx->FragmentProgram.Parameters[flimit - 1][0], 5.0f);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));

  auto before = [&] { return state_bytes(ctx->VertexProgram.Parameters, ctx->FragmentProgram.Parameters); };
  const std::vector<state_refusal> cases = {
      {GL_INVALID_ENUM, "glProgramEnvParameter(target)",
       [] { _vorn_ProgramEnvParameter4fARB(GL_FRAGMENT_PROGRAM_NV, 0, 1, 1, 1, 1); }},
      {GL_INVALID_VALUE, "glProgramEnvParameter(index)",
       [=] { _vorn_ProgramEnvParameter4dARB(GL_VERTEX_PROGRAM_ARB, vlimit, 1, 1, 1, 1); }},
      {GL_INVALID_VALUE, "glProgramEnvParameter(index)",
       [] { _vorn_ProgramEnvParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, UINT_MAX, 1, 1, 1, 1); }},
      {GL_INVALID_ENUM, "glProgramEnvParameter4fv(target)",
       [&] { _vorn_ProgramEnvParameter4fvARB(GL_VERTEX_STATE_PROGRAM_NV, 0, f); }},
      {GL_INVALID_VALUE, "glProgramEnvParameter4fv(index)",
       [&] { _vorn_ProgramEnvParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, flimit, f); }},
      {GL_INVALID_ENUM, "glGetProgramEnvParameter(target)",
       [&] { _vorn_GetProgramEnvParameterfvARB(GL_FRAGMENT_PROGRAM_NV, 0, out); }},
      {GL_INVALID_VALUE, "glGetProgramEnvParameter(index)",
       [&] { _vorn_GetProgramEnvParameterdvARB(GL_VERTEX_PROGRAM_ARB, vlimit, dout); }},
      {GL_INVALID_VALUE, "glProgramEnvParameters4fv(count)",
       [&] { _vorn_ProgramEnvParameters4fvEXT(GL_VERTEX_PROGRAM_ARB, 0, -1, f); }},
      {GL_INVALID_ENUM, "glProgramEnvParameters4fv(target)",
       [&] { _vorn_ProgramEnvParameters4fvEXT(GL_VERTEX_STATE_PROGRAM_NV, 0, 1, f); }},
      {GL_INVALID_VALUE, "glProgramEnvParameters4fv(index + count)",
       [&] { _vorn_ProgramEnvParameters4fvEXT(GL_FRAGMENT_PROGRAM_ARB, flimit - 1, 2, f); }},
      {GL_INVALID_VALUE, "glProgramEnvParameters4fv(index + count)",
       [&] { _vorn_ProgramEnvParameters4fvEXT(GL_FRAGMENT_PROGRAM_ARB, UINT_MAX, 1, f); }},
  };
  for (const state_refusal &c : cases) {
    const auto snapshot = before();
    // Cleared for each case, so the flag checked afterwards can only come from this call.
    ctx->NewState = 0;
    expect_error(c.error, c.message, c.call);
    EXPECT_TRUE(before() == snapshot) << c.message;
    // The setters mark the constants before they validate.
    if (std::string(c.message).find("Get") == std::string::npos) {
      // The messages of the queries contain "Get" and those of the setters don't, which is how the
      // two kinds are told apart. A refused setter still leaves the constants flag behind.
      EXPECT_EQ(ctx->NewState, GLbitfield(_NEW_PROGRAM_CONSTANTS)) << c.message;
    }
  }

  // GL_NV_vertex_program alone is enough to set, not to read back.
  ctx->Extensions.ARB_vertex_program = 0;
  // Three behaviours with the ARB extension off: the single setter still works, while the query
  // and the setter for several parameters refuse the target.
  expect_error(GL_NO_ERROR, "", [] { _vorn_ProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, 1, 1, 1, 1); });
  expect_error(GL_INVALID_ENUM, "glGetProgramEnvParameter(target)",
               [&] { _vorn_GetProgramEnvParameterfvARB(GL_VERTEX_PROGRAM_ARB, 0, out); });
  expect_error(GL_INVALID_ENUM, "glProgramEnvParameters4fv(target)",
               [&] { _vorn_ProgramEnvParameters4fvEXT(GL_VERTEX_PROGRAM_ARB, 0, 1, f); });
}

TEST_F(ArbProgram, BindRefusals) {
  // Makes 20 a vertex program and then unbinds it. The name stays in the table, so binding it to a
  // fragment target is a mismatch and not a new program.
  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 20);
  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
  // The snapshot holds the two binding pointers, which is enough to show that no refused call
  // changed what is bound.
  auto bindings = [&] { return state_bytes(ctx->VertexProgram.Current, ctx->FragmentProgram.Current); };
  const std::vector<state_refusal> cases = {
      {GL_INVALID_ENUM, "glBindProgramNV/ARB(target)", [] { _vorn_BindProgramARB(GL_VERTEX_STATE_PROGRAM_NV, 1); }},
      {GL_INVALID_ENUM, "glBindProgramNV/ARB(target)", [] { _vorn_BindProgramARB(GL_TEXTURE_2D, 0); }},
      {GL_INVALID_ENUM, "glBindProgramNV/ARB(target)", [] { _vorn_BindProgramARB(0xFFFFFFFFu, UINT_MAX); }},
      {GL_INVALID_OPERATION, "glBindProgramNV/ARB(target mismatch)",
       [] { _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 20); }},
      {GL_INVALID_OPERATION, "glBindProgramNV/ARB(target mismatch)",
       [] { _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_NV, 20); }},
  };
  for (const state_refusal &c : cases)
    expect_refused_call(bindings, c.error, c.message, c.call);

  // When the driver can't make the object, the name must not be left in the table and the old
  // binding has to stay.
  refuse_new = true;
  expect_error(GL_OUT_OF_MEMORY, "glBindProgramNV/ARB", [] { _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 21); });
  EXPECT_EQ(lookup(21), nullptr);
  EXPECT_EQ(vertex(), ctx->Shared->DefaultVertexProgram);
  refuse_new = false;

  ctx->Extensions.NV_fragment_program = 0;
  ctx->Extensions.ARB_vertex_program = 0;
  expect_error(GL_INVALID_ENUM, "glBindProgramNV/ARB(target)", [] { _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_NV, 1); });
  // Either vertex extension is enough for the vertex target, so the bind works on the NV one
  // alone. Once that is off too, even binding 0 is refused.
  expect_error(GL_NO_ERROR, "", [] { _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 22); });
  ctx->Extensions.NV_vertex_program = 0;
  expect_error(GL_INVALID_ENUM, "glBindProgramNV/ARB(target)", [] { _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 0); });

  // The negative counts come with null arrays, so the count has to be refused before the array
  // matters. With a valid count, a null array passed to delete is ignored without an error.
  const std::vector<state_refusal> names = {
      {GL_INVALID_VALUE, "glGenPrograms", [] { _vorn_GenProgramsARB(-1, nullptr); }},
      {GL_INVALID_VALUE, "glGenPrograms", [] { _vorn_GenProgramsARB(INT_MIN, nullptr); }},
      {GL_INVALID_VALUE, "glDeleteProgramsNV", [] { _vorn_DeleteProgramsNV(-1, nullptr); }},
  };
  for (const state_refusal &c : names)
    expect_refused_call(bindings, c.error, c.message, c.call, true);
  expect_error(GL_NO_ERROR, "", [] { _vorn_DeleteProgramsNV(INT_MAX, nullptr); });
}

// Every call here would be valid outside a primitive, so the error can come only from the
// begin/end check. That check has to run before any argument is used or any output written.
TEST_F(ArbProgram, EveryEntryPointRefusesInsideBeginEnd) {
  GLfloat f[4] = {};
  GLdouble d[4] = {};
  GLint i = 0;
  GLuint id = 0;
  char text[8];
  const std::vector<std::function<void()>> calls = {
      [&] { _vorn_GetProgramLocalParameterfvARB(GL_VERTEX_PROGRAM_ARB, 0, f); },
      [&] { _vorn_GetProgramLocalParameterdvARB(GL_VERTEX_PROGRAM_ARB, 0, d); },
      [&] { _vorn_ProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, 1, 1, 1, 1); },
      [&] { _vorn_ProgramLocalParameter4dARB(GL_VERTEX_PROGRAM_ARB, 0, 1, 1, 1, 1); },
      [&] { _vorn_ProgramLocalParameter4dvARB(GL_VERTEX_PROGRAM_ARB, 0, d); },
      [&] { _vorn_ProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 0, f); },
      [&] { _vorn_GetProgramEnvParameterfvARB(GL_VERTEX_PROGRAM_ARB, 0, f); },
      [&] { _vorn_GetProgramEnvParameterdvARB(GL_VERTEX_PROGRAM_ARB, 0, d); },
      [&] { _vorn_ProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, 1, 1, 1, 1); },
      [&] { _vorn_ProgramEnvParameter4dARB(GL_VERTEX_PROGRAM_ARB, 0, 1, 1, 1, 1); },
      [&] { _vorn_ProgramEnvParameter4dvARB(GL_VERTEX_PROGRAM_ARB, 0, d); },
      [&] { _vorn_ProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 0, f); },
      [&] { _vorn_ProgramLocalParameters4fvEXT(GL_VERTEX_PROGRAM_ARB, 0, 1, f); },
      [&] { _vorn_ProgramEnvParameters4fvEXT(GL_VERTEX_PROGRAM_ARB, 0, 1, f); },
      [&] { _vorn_GetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB, &i); },
      [&] { _vorn_GetProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, text); },
      [&] { _vorn_ProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, 34, kNvVertexText); },
      [&] { EXPECT_FALSE(_vorn_IsProgramARB(1)); },
      [&] { _vorn_GenProgramsARB(1, &id); },
      [&] { _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 1); },
      [&] { _vorn_DeleteProgramsNV(1, &id); },
  };
  _vorn_BindProgramARB(GL_VERTEX_PROGRAM_ARB, 1);
  // Besides the parameters and the binding, the bytes of the bound program object itself are
  // compared, so changes to its fields show up.
  auto state = [&] {
    return state_bytes(ctx->VertexProgram.Parameters, ctx->VertexProgram.Current, *ctx->VertexProgram.Current);
  };
  begin_primitive();
  for (size_t n = 0; n < calls.size(); n++) {
    // The calls carry no names, so a failure is reported with the position in the list.
    SCOPED_TRACE(n);
    expect_refused_call(state, GL_INVALID_OPERATION, "Inside glBegin/glEnd", calls[n]);
  }
  end_primitive();
  // Still 0 because the refused GenPrograms wrote nothing into it.
  EXPECT_EQ(id, 0u);
}

// These functions have no slot number fixed in the test; the remap index is turned into one at run
// time. The entries cover both the ARB and the NV functions, and deleting goes to the same
// function under its ARB index.
TEST_F(ArbProgram, ExecTableCarriesTheEntryPoints) {
  const struct {
    vorn_remap_index index;
    _glapi_proc fn;
  } entries[] = {
      {ProgramStringARB_remap_index, reinterpret_cast<_glapi_proc>(_vorn_ProgramStringARB)},
      {BindProgramARB_remap_index, reinterpret_cast<_glapi_proc>(_vorn_BindProgramARB)},
      {DeleteProgramsARB_remap_index, reinterpret_cast<_glapi_proc>(_vorn_DeleteProgramsNV)},
      {GetProgramivARB_remap_index, reinterpret_cast<_glapi_proc>(_vorn_GetProgramivARB)},
      {ProgramEnvParameters4fvEXT_remap_index, reinterpret_cast<_glapi_proc>(_vorn_ProgramEnvParameters4fvEXT)},
      {LoadProgramNV_remap_index, reinterpret_cast<_glapi_proc>(_vorn_LoadProgramNV)},
      {TrackMatrixNV_remap_index, reinterpret_cast<_glapi_proc>(_vorn_TrackMatrixNV)},
      {ExecuteProgramNV_remap_index, reinterpret_cast<_glapi_proc>(_vorn_ExecuteProgramNV)},
  };
  for (const auto &e : entries) {
    const int slot = _vorn_remap_slot(e.index);
    // A negative slot means that the function was given no place in the table. Stopping here keeps
    // it from being used as an index.
    ASSERT_GE(slot, 0);
    EXPECT_EQ(_vorn_get_dispatch_entry(ctx->Exec, slot), e.fn) << e.index;
  }
}

}  // namespace
