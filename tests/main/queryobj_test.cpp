// Query objects and conditional rendering through the entry points, with
// the default hooks (complete at glEndQuery, result 0) and with recording
// hooks that stand for a counting driver.
#include "main/queryobj.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "main/condrender.h"
#include "main/dd.h"
#include "main/state_modules.h"
#include "state_test_context.h"

namespace {

// What the recording hooks share with the tests. The hooks are lambdas without captures stored in
// the driver table, so they cannot reach the fixture and use this one object instead. A test sets
// result and ready_at_end before the calls they should affect, then compares calls, which holds
// one string for each hook run, in order.
struct counting_driver {
  std::vector<std::string> calls;
  uint64_t result = 0;  // what EndQuery and WaitQuery deliver
  bool ready_at_end = true;
} driver;

class Queries : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    // The object outlives each test, so it is reset here to keep calls and results of one test out
    // of the next.
    driver = counting_driver{};
    // Each extension opens some of the targets or entry points used below; tests of refusals
    // switch a single one off again.
    ctx->Extensions.ARB_occlusion_query = ctx->Extensions.EXT_timer_query = 1;
    ctx->Extensions.EXT_transform_feedback = ctx->Extensions.NV_conditional_render = 1;
  }

  // Only tests that call this see the recording hooks. The others run on the default hooks, where
  // driver.result has no effect and the call log stays empty.
  void install_counting_hooks() {
    ctx->Driver.BeginQuery = [](gl_context *, gl_query_record *q) {
      driver.calls.push_back("begin " + std::to_string(q->Id));
    };
    // With ready_at_end false the record is left without a result and not ready, so a later getter
    // or conditional draw has to poll or wait for it.
    ctx->Driver.EndQuery = [](gl_context *, gl_query_record *q) {
      driver.calls.push_back("end " + std::to_string(q->Id));
      if (driver.ready_at_end) {
        q->Result = driver.result;
        q->Ready = 1;
      }
    };
    // Waiting always finishes the query, with whatever driver.result holds at the time of the
    // wait.
    ctx->Driver.WaitQuery = [](gl_context *, gl_query_record *q) {
      driver.calls.push_back("wait " + std::to_string(q->Id));
      q->Result = driver.result;
      q->Ready = 1;
    };
    // Polling is only logged and never sets Ready, so a query that was unfinished at its end stays
    // unavailable until something waits for it.
    ctx->Driver.PollQueryResult = [](gl_context *, gl_query_record *q) {
      driver.calls.push_back("poll " + std::to_string(q->Id));
    };
    ctx->Driver.BeginConditionalRender = [](gl_context *, gl_query_record *q, GLenum mode) {
      driver.calls.push_back("cond begin " + std::to_string(q->Id) + " " + std::to_string(mode));
    };
    ctx->Driver.EndConditionalRender = [](gl_context *, gl_query_record *q) {
      driver.calls.push_back("cond end " + std::to_string(q->Id));
    };
  }

  GLuint uiv(GLuint id, GLenum pname) {
    // The start value shows through if the getter refuses the call and writes nothing.
    GLuint v = 0xDEAD;
    _vorn_GetQueryObjectuiv(id, pname, &v);
    return v;
  }
  GLint current(GLenum target) {
    // 0 means that no query is current, so -1 is used to tell an unwritten value from that answer.
    GLint v = -1;
    _vorn_GetQueryiv(target, GL_CURRENT_QUERY, &v);
    return v;
  }
  // A finished occlusion query with the given result.
  void finished_occlusion(GLuint id, uint64_t result) {
    // This must be set before the query ends, because the recording EndQuery hook copies it into
    // the record at that moment.
    driver.result = result;
    _vorn_BeginQuery(GL_SAMPLES_PASSED, id);
    _vorn_EndQuery(GL_SAMPLES_PASSED);
  }
};

TEST_F(Queries, DefaultHooksCompleteAtTheEndWithResultZero) {
  GLuint ids[3] = {};
  _vorn_GenQueries(3, ids);
  EXPECT_NE(ids[0], 0u);
  // Names from one call are consecutive.
  EXPECT_EQ(ids[1], ids[0] + 1);
  for (GLuint id : ids)
    EXPECT_TRUE(_vorn_IsQuery(id));  // named, never begun
  // A query that was never begun counts as available, so an application that polls it does not
  // loop forever.
  EXPECT_EQ(uiv(ids[0], GL_QUERY_RESULT_AVAILABLE), 1u);
  _vorn_BeginQuery(GL_SAMPLES_PASSED, ids[0]);
  EXPECT_EQ(current(GL_SAMPLES_PASSED), GLint(ids[0]));
  _vorn_EndQuery(GL_SAMPLES_PASSED);
  EXPECT_EQ(current(GL_SAMPLES_PASSED), 0);
  EXPECT_EQ(uiv(ids[0], GL_QUERY_RESULT_AVAILABLE), 1u);
  EXPECT_EQ(uiv(ids[0], GL_QUERY_RESULT), 0u);
  EXPECT_EQ(ctx->ErrorValue, GLenum{GL_NO_ERROR});
  _vorn_DeleteQueries(3, ids);
  for (GLuint id : ids)
    EXPECT_FALSE(_vorn_IsQuery(id));
  // Zero is never a query name, whatever has been generated or deleted.
  EXPECT_FALSE(_vorn_IsQuery(0));
}

TEST_F(Queries, EachTargetHasItsOwnCurrentQueryAndDriverCalls) {
  install_counting_hooks();
  const GLenum targets[] = {GL_SAMPLES_PASSED, GL_TIME_ELAPSED, GL_PRIMITIVES_GENERATED,
                            GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN};
  // All four queries are begun before any is ended, so they are active together. If two targets
  // shared a current query, the second begin would be refused or the current names checked below
  // would be wrong.
  for (GLuint i = 0; i < 4; i++)
    _vorn_BeginQuery(targets[i], 10 + i);  // names made on first use
  for (GLuint i = 0; i < 4; i++) {
    EXPECT_EQ(current(targets[i]), GLint(10 + i));
    GLint bits = 0;
    _vorn_GetQueryiv(targets[i], GL_QUERY_COUNTER_BITS, &bits);
    EXPECT_EQ(bits, 64);
  }
  for (GLuint i = 0; i < 4; i++)
    _vorn_EndQuery(targets[i]);
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"begin 10", "begin 11", "begin 12", "begin 13", "end 10", "end 11",
                                                    "end 12", "end 13"}));
  EXPECT_EQ(ctx->ErrorValue, GLenum{GL_NO_ERROR});
}

TEST_F(Queries, ResultsAreClampedToTheGetterWidth) {
  install_counting_hooks();
  // Each row gives the driver's 64-bit result and what the 32-bit getters return for it.
  // 0x80000000 is the first value where they differ: the signed getter stops at 0x7FFFFFFF while
  // the unsigned one still returns it exactly. 0x123456789 exceeds both, and plain truncation
  // would give 0x23456789 instead of the limit.
  const struct {
    uint64_t result;
    GLint iv;
    GLuint uiv;
  } rows[] = {
      {5, 5, 5},
      {0x7FFFFFFFu, 0x7FFFFFFF, 0x7FFFFFFFu},
      {0x80000000u, 0x7FFFFFFF, 0x80000000u},
      {0x123456789ull, 0x7FFFFFFF, 0xFFFFFFFFu},
      {~0ull, 0x7FFFFFFF, 0xFFFFFFFFu},
  };
  for (const auto &row : rows) {
    // The same name is reused for every row, so each new begin and end must replace the previous
    // result.
    finished_occlusion(3, row.result);
    GLint iv = 0;
    _vorn_GetQueryObjectiv(3, GL_QUERY_RESULT, &iv);
    EXPECT_EQ(iv, row.iv);
    EXPECT_EQ(uiv(3, GL_QUERY_RESULT), row.uiv);
    GLint64 i64 = 0;
    _vorn_GetQueryObjecti64vEXT(3, GL_QUERY_RESULT, &i64);
    // The 64-bit getters do not clamp. A result of all ones reads as -1 in the signed one, so the
    // bits are compared after a cast back to unsigned.
    EXPECT_EQ(uint64_t(i64), row.result);
    GLuint64 u64 = 0;
    _vorn_GetQueryObjectui64vEXT(3, GL_QUERY_RESULT, &u64);
    EXPECT_EQ(u64, row.result);
  }
}

TEST_F(Queries, UnfinishedResultsArePolledOrWaitedFor) {
  install_counting_hooks();
  driver.ready_at_end = false;
  driver.result = 42;
  _vorn_BeginQuery(GL_SAMPLES_PASSED, 8);
  _vorn_EndQuery(GL_SAMPLES_PASSED);
  // Drops the begin and end entries, so the log shows only what the getters cause.
  driver.calls.clear();
  // The three reads depend on their order. Asking for availability polls and finds nothing, asking
  // for the result waits and gets 42, and the last read finds the record ready, so it reaches the
  // driver no more. That is why the log holds one poll and one wait.
  EXPECT_EQ(uiv(8, GL_QUERY_RESULT_AVAILABLE), 0u);
  EXPECT_EQ(uiv(8, GL_QUERY_RESULT), 42u);
  EXPECT_EQ(uiv(8, GL_QUERY_RESULT_AVAILABLE), 1u);
  EXPECT_EQ(driver.calls, (std::vector<std::string>{"poll 8", "wait 8"}));
}

TEST_F(Queries, BeginAndEndErrors) {
  // Cleared so that the flag tested after the refused call can only come from that call.
  ctx->NewState = 0;
  expect_error(GL_INVALID_OPERATION, "glBeginQueryARB(id==0)", [] { _vorn_BeginQuery(GL_SAMPLES_PASSED, 0); });
  // Even a refused begin has already flushed the pending vertices and marked the depth state as
  // changed.
  EXPECT_TRUE(ctx->NewState & _NEW_DEPTH);
  EXPECT_EQ(flushes, 1);
  expect_error(GL_INVALID_ENUM, "glBeginQueryARB(target)", [] { _vorn_BeginQuery(GL_TEXTURE_2D, 5); });
  // Without its extension the target is as unknown as GL_TEXTURE_2D, for begin, end and the
  // current-query getter alike.
  ctx->Extensions.EXT_timer_query = 0;
  expect_error(GL_INVALID_ENUM, "glBeginQueryARB(target)", [] { _vorn_BeginQuery(GL_TIME_ELAPSED, 5); });
  expect_error(GL_INVALID_ENUM, "glEndQueryARB(target)", [] { _vorn_EndQuery(GL_TIME_ELAPSED); });
  expect_error(GL_INVALID_ENUM, "glGetQueryARB(target)", [&] { current(GL_TIME_ELAPSED); });
  // Names are made on first use, but a begin with a bad target must not leave one behind.
  EXPECT_FALSE(_vorn_IsQuery(5));
  // The target is valid here but has no active query, which is a different error from a bad
  // target.
  expect_error(GL_INVALID_OPERATION, "glEndQueryARB(no matching glBeginQueryARB)",
               [] { _vorn_EndQuery(GL_SAMPLES_PASSED); });
  _vorn_BeginQuery(GL_SAMPLES_PASSED, 7);
  expect_error(GL_INVALID_OPERATION, "glBeginQueryARB(query already active)",
               [] { _vorn_BeginQuery(GL_SAMPLES_PASSED, 7); });
  // Active on another target is active all the same.
  expect_error(GL_INVALID_OPERATION, "glBeginQueryARB(query already active)",
               [] { _vorn_BeginQuery(GL_PRIMITIVES_GENERATED, 7); });
  // A second query on a busy target is refused; the first stays current.
  expect_error(GL_INVALID_OPERATION, "glBeginQueryARB(query already active)",
               [] { _vorn_BeginQuery(GL_SAMPLES_PASSED, 9); });
  EXPECT_EQ(current(GL_SAMPLES_PASSED), 7);
  EXPECT_FALSE(_vorn_IsQuery(9));
  // Stays at -1 because a refused getter writes nothing.
  GLint v = -1;
  expect_error(GL_INVALID_ENUM, "glGetQueryivARB(pname)",
               [&] { _vorn_GetQueryiv(GL_SAMPLES_PASSED, GL_QUERY_RESULT, &v); });
  EXPECT_EQ(v, -1);
  _vorn_EndQuery(GL_SAMPLES_PASSED);
  expect_error(GL_NO_ERROR, "", [] { _vorn_BeginQuery(GL_SAMPLES_PASSED, 7); });  // again once ended
  _vorn_EndQuery(GL_SAMPLES_PASSED);
}

TEST_F(Queries, OutOfMemoryChangesNothing) {
  // Stands for a driver that cannot allocate. Both ways to create a query, first use in a begin
  // and generating names, go through this hook.
  ctx->Driver.NewQueryObject = [](gl_context *, GLuint) -> gl_query_record * { return nullptr; };
  expect_error(GL_OUT_OF_MEMORY, "glBeginQueryARB", [] { _vorn_BeginQuery(GL_SAMPLES_PASSED, 4); });
  EXPECT_EQ(current(GL_SAMPLES_PASSED), 0);
  EXPECT_FALSE(_vorn_IsQuery(4));
  GLuint ids[2] = {0, 0};
  expect_error(GL_OUT_OF_MEMORY, "glGenQueriesARB", [&] { _vorn_GenQueries(2, ids); });
  // The output array is untouched when the allocation fails, so the caller never receives a name
  // that has no object.
  EXPECT_EQ(ids[0], 0u);
}

TEST_F(Queries, GenAndDeleteRefusals) {
  GLuint ids[2] = {0, 0};
  expect_error(GL_INVALID_VALUE, "glGenQueriesARB(n < 0)", [&] { _vorn_GenQueries(-1, ids); });
  expect_error(GL_INVALID_VALUE, "glGenQueriesARB(n < 0)", [&] { _vorn_GenQueries(INT_MIN, ids); });
  expect_error(GL_INVALID_VALUE, "glDeleteQueriesARB(n < 0)", [&] { _vorn_DeleteQueries(-1, ids); });
  // A count of zero is accepted before the array matters, so a null pointer is allowed with it.
  expect_error(GL_NO_ERROR, "", [] { _vorn_GenQueries(0, nullptr); });
  // An active query on either of these targets blocks both generating and deleting, even though
  // the names passed to the delete are only zeros.
  for (GLenum target : {GL_SAMPLES_PASSED, GL_TIME_ELAPSED}) {
    _vorn_BeginQuery(target, 20);
    expect_error(GL_INVALID_OPERATION, "glGenQueriesARB", [&] { _vorn_GenQueries(2, ids); });
    expect_error(GL_INVALID_OPERATION, "glDeleteQueriesARB", [&] { _vorn_DeleteQueries(1, ids); });
    _vorn_EndQuery(target);
  }
  // None of the refused calls above wrote a name.
  EXPECT_EQ(ids[0], 0u);
  // A transform-feedback counter does not block them.
  _vorn_BeginQuery(GL_PRIMITIVES_GENERATED, 21);
  expect_error(GL_NO_ERROR, "", [&] { _vorn_GenQueries(2, ids); });
  EXPECT_NE(ids[0], 0u);
  // Deleting the active counter leaves no dangling current query.
  const GLuint doomed[3] = {21, 0, 999};
  // The list mixes the active counter with zero and a name that does not exist; the last two are
  // skipped without an error.
  expect_error(GL_NO_ERROR, "", [&] { _vorn_DeleteQueries(3, doomed); });
  EXPECT_EQ(current(GL_PRIMITIVES_GENERATED), 0);
  // The target is free again after the delete, so the end finds nothing to match.
  expect_error(GL_INVALID_OPERATION, "glEndQueryARB(no matching glBeginQueryARB)",
               [] { _vorn_EndQuery(GL_PRIMITIVES_GENERATED); });
}

TEST_F(Queries, ObjectGetterErrorsNameTheirEntryPoint) {
  // Query 6 stays active during the loop. It exists, unlike 0 and 77, yet its result cannot be
  // read until it ends, and all three cases give the same kind of message.
  _vorn_BeginQuery(GL_SAMPLES_PASSED, 6);
  GLint iv = -1;
  GLuint uv = 7;
  GLint64 i64 = -1;
  GLuint64 u64 = 7;
  const struct {
    GLuint id;
    std::string iv, uiv, i64v, ui64v;
  } rows[] = {
      {0, "glGetQueryObjectivARB(id=0 is invalid or active)", "glGetQueryObjectuivARB(id=0 is invalid or active)",
       "glGetQueryObjectui64vARB(id=0 is invalid or active)", "glGetQueryObjectuui64vARB(id=0 is invalid or active)"},
      {77, "glGetQueryObjectivARB(id=77 is invalid or active)", "glGetQueryObjectuivARB(id=77 is invalid or active)",
       "glGetQueryObjectui64vARB(id=77 is invalid or active)", "glGetQueryObjectuui64vARB(id=77 is invalid or active)"},
      {6, "glGetQueryObjectivARB(id=6 is invalid or active)", "glGetQueryObjectuivARB(id=6 is invalid or active)",
       "glGetQueryObjectui64vARB(id=6 is invalid or active)", "glGetQueryObjectuui64vARB(id=6 is invalid or active)"},
  };
  for (const auto &row : rows) {
    expect_error(GL_INVALID_OPERATION, row.iv, [&] { _vorn_GetQueryObjectiv(row.id, GL_QUERY_RESULT, &iv); });
    expect_error(GL_INVALID_OPERATION, row.uiv, [&] { _vorn_GetQueryObjectuiv(row.id, GL_QUERY_RESULT, &uv); });
    expect_error(GL_INVALID_OPERATION, row.i64v, [&] { _vorn_GetQueryObjecti64vEXT(row.id, GL_QUERY_RESULT, &i64); });
    expect_error(GL_INVALID_OPERATION, row.ui64v, [&] { _vorn_GetQueryObjectui64vEXT(row.id, GL_QUERY_RESULT, &u64); });
  }
  // Once ended, query 6 passes the name check, so the next calls get as far as the check of pname.
  _vorn_EndQuery(GL_SAMPLES_PASSED);
  expect_error(GL_INVALID_ENUM, "glGetQueryObjectivARB(pname)", [&] { _vorn_GetQueryObjectiv(6, 0, &iv); });
  expect_error(GL_INVALID_ENUM, "glGetQueryObjectuivARB(pname)", [&] { _vorn_GetQueryObjectuiv(6, 0, &uv); });
  expect_error(GL_INVALID_ENUM, "glGetQueryObjecti64vARB(pname)", [&] { _vorn_GetQueryObjecti64vEXT(6, 0, &i64); });
  expect_error(GL_INVALID_ENUM, "glGetQueryObjectui64vARB(pname)", [&] { _vorn_GetQueryObjectui64vEXT(6, 0, &u64); });
  // The variables keep their start values through all refused calls, twelve in the loop and four
  // after it.
  EXPECT_EQ(iv, -1);
  EXPECT_EQ(uv, 7u);
  EXPECT_EQ(i64, -1);
  EXPECT_EQ(u64, 7u);
}

TEST_F(Queries, EntryPointsRefuseBeginEnd) {
  begin_primitive();
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [] { _vorn_BeginQuery(GL_SAMPLES_PASSED, 1); });
  // The query test reports the error and also answers false inside a primitive.
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [] { EXPECT_FALSE(_vorn_IsQuery(1)); });
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [] { _vorn_EndQuery(GL_SAMPLES_PASSED); });
  end_primitive();
  // The refused begin did not create the name.
  EXPECT_FALSE(_vorn_IsQuery(1));
}

TEST_F(Queries, ConditionalRenderingFollowsTheResult) {
  install_counting_hooks();
  // Each row gives the mode, whether the result is ready at the end of the query, the result
  // itself, and then whether drawing goes ahead and whether the driver is waited on. An unfinished
  // result of 0 shows the difference between the modes: a waiting mode waits, learns the 0 and
  // skips the drawing, while GL_QUERY_NO_WAIT draws because nothing is known yet.
  const struct {
    GLenum mode;
    bool ready;
    uint64_t result;
    bool draws;
    bool waits;
  } rows[] = {
      {GL_QUERY_WAIT, true, 0, false, false},
      {GL_QUERY_WAIT, true, 3, true, false},
      {GL_QUERY_WAIT, false, 3, true, true},
      {GL_QUERY_BY_REGION_WAIT, false, 0, false, true},
      {GL_QUERY_NO_WAIT, true, 0, false, false},
      {GL_QUERY_NO_WAIT, false, 0, true, false},
      {GL_QUERY_BY_REGION_NO_WAIT, true, 9, true, false},
  };
  for (const auto &row : rows) {
    driver.ready_at_end = row.ready;
    finished_occlusion(2, row.result);
    driver.result = row.result;
    // Removes the entries of the occlusion query itself, leaving only those of the conditional
    // block.
    driver.calls.clear();
    expect_error(GL_NO_ERROR, "", [&] { _vorn_BeginConditionalRenderNV(2, row.mode); });
    EXPECT_EQ(_vorn_check_conditional_render(ctx), row.draws) << row.mode << " " << row.ready;
    _vorn_EndConditionalRenderNV();
    // A wait, where one is due, falls between the begin and end hooks. Ready results must cause
    // none, even in the waiting modes.
    std::vector<std::string> expected{"cond begin 2 " + std::to_string(row.mode)};
    if (row.waits)
      expected.push_back("wait 2");
    expected.push_back("cond end 2");
    EXPECT_EQ(driver.calls, expected);
    // Outside a conditional block drawing always goes ahead, also after rows whose result was 0.
    EXPECT_TRUE(_vorn_check_conditional_render(ctx));
  }
}

TEST_F(Queries, ConditionalRenderingErrors) {
  finished_occlusion(2, 0);
  // Query 3 exists and is finished, but it was used for timing and not for occlusion, so it cannot
  // serve as a condition below.
  _vorn_BeginQuery(GL_TIME_ELAPSED, 3);
  _vorn_EndQuery(GL_TIME_ELAPSED);
  _vorn_GenQueries(1, std::vector<GLuint>(1).data());  // a name never begun has no target
  expect_error(GL_INVALID_ENUM, "glBeginConditionalRender(mode=GL_SAMPLES_PASSED)",
               [] { _vorn_BeginConditionalRenderNV(2, GL_SAMPLES_PASSED); });
  expect_error(GL_INVALID_VALUE, "glBeginConditionalRender(bad queryId=0)",
               [] { _vorn_BeginConditionalRenderNV(0, GL_QUERY_WAIT); });
  expect_error(GL_INVALID_VALUE, "glBeginConditionalRender(bad queryId=4294967295)",
               [] { _vorn_BeginConditionalRenderNV(0xFFFFFFFFu, GL_QUERY_WAIT); });
  expect_error(GL_INVALID_OPERATION, "glBeginConditionalRender()",
               [] { _vorn_BeginConditionalRenderNV(3, GL_QUERY_WAIT); });
  expect_error(GL_INVALID_OPERATION, "glEndConditionalRender()", [] { _vorn_EndConditionalRenderNV(); });
  // Starts a valid block, so that the next begin is refused for nesting and not for its arguments.
  _vorn_BeginConditionalRenderNV(2, GL_QUERY_NO_WAIT);
  expect_error(GL_INVALID_OPERATION, "glBeginConditionalRender()",
               [] { _vorn_BeginConditionalRenderNV(2, GL_QUERY_WAIT); });
  // The refused begin left the first condition in place: query 2 finished with 0, so drawing is
  // still skipped.
  EXPECT_FALSE(_vorn_check_conditional_render(ctx));
  expect_error(GL_NO_ERROR, "", [] { _vorn_EndConditionalRenderNV(); });
  // The arguments below were accepted earlier, so the refusal comes from the missing extension
  // alone.
  ctx->Extensions.NV_conditional_render = 0;
  expect_error(GL_INVALID_OPERATION, "glBeginConditionalRender()",
               [] { _vorn_BeginConditionalRenderNV(2, GL_QUERY_WAIT); });
}

// With the default hooks a query completes only at its end, which comes after the check here.
// Waiting for it to become ready would therefore never return, so the default wait must come back
// at once.
TEST_F(Queries, ConditionalRenderingOnAnActiveQueryWithTheDefaultWait) {
  _vorn_BeginQuery(GL_SAMPLES_PASSED, 2);
  _vorn_BeginConditionalRenderNV(2, GL_QUERY_WAIT);  // accepted while active
  EXPECT_EQ(ctx->ErrorValue, GLenum{GL_NO_ERROR});
  EXPECT_FALSE(_vorn_check_conditional_render(ctx));  // returns, result still 0
  _vorn_EndConditionalRenderNV();
  _vorn_EndQuery(GL_SAMPLES_PASSED);
}

TEST_F(Queries, DeletingTheConditionQueryEndsConditionalRendering) {
  finished_occlusion(2, 0);
  _vorn_BeginConditionalRenderNV(2, GL_QUERY_WAIT);
  EXPECT_FALSE(_vorn_check_conditional_render(ctx));
  const GLuint id = 2;
  // The context holds on to the condition query between begin and end, so deleting it has to clear
  // that reference as well.
  _vorn_DeleteQueries(1, &id);
  // With no condition left drawing resumes, although the deleted query had a result of 0.
  EXPECT_TRUE(_vorn_check_conditional_render(ctx));
}

TEST_F(Queries, BadModeIsAnInternalProblemAndDraws) {
  finished_occlusion(2, 0);
  _vorn_BeginConditionalRenderNV(2, GL_QUERY_WAIT);
  // Written straight into the context, because the entry point refuses a mode outside its list.
  ctx->Query.CondRenderMode = GL_TEXTURE_2D;
  ::testing::internal::CaptureStderr();
  // The result is 0, so a valid mode would skip the drawing. True can only come from the fallback
  // for an unknown mode.
  EXPECT_TRUE(_vorn_check_conditional_render(ctx));
  const std::string out = ::testing::internal::GetCapturedStderr();
  // Builds that print no messages leave the captured text empty, so it is searched only when
  // messages are printed.
  if (messages_printed()) {
    EXPECT_NE(out.find("Bad cond render mode GL_TEXTURE_2D in  _vorn_check_conditional_render()"), std::string::npos)
        << out;
  }
  // Puts back a valid mode so that nothing run after this point meets the bad one.
  ctx->Query.CondRenderMode = GL_QUERY_WAIT;
}

}  // namespace
