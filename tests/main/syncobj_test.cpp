// Fence sync objects through the GL entry points: the default hooks (every
// fence signalled at once), recording hooks, every refusal, and handles that
// name no live object.
#include "main/syncobj.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "driver_defaults/driver_defaults.h"
#include "state_test_context.h"

namespace {

// What the recording hooks write and read lives at namespace scope because they are lambdas
// without captures. Inside this anonymous namespace the name hides the header's hook_log
// namespace, so expect_refused_call does not look at these calls.
struct hook_log {
  std::vector<std::string> calls;
  // Decides whether the client-wait hook sets VORN_SYNC_SIGNALED; when false the fence is still
  // unsignalled after the hook returns.
  bool signal_on_wait = true;
} hooks;

class SyncObjects : public StateTestContext {
 protected:
  GLsync fence() { return glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0); }

  // Hooks that leave a fence unsignalled until a client wait.
  void install_recording_hooks() {
    // Drops calls left by an earlier test in the same process and puts signal_on_wait back to
    // true, so a test that wants it false must set it after this call.
    hooks = hook_log{};
    // Logs without touching StatusFlag, which is what leaves a new fence unsignalled.
    ctx->Driver.FenceSync = [](gl_context *, gl_sync_record *, GLenum, GLbitfield flags) {
      hooks.calls.push_back("fence " + std::to_string(flags));
    };
    ctx->Driver.PollSync = [](gl_context *, gl_sync_record *) { hooks.calls.push_back("poll"); };
    ctx->Driver.ClientWaitSync = [](gl_context *, gl_sync_record *sync, GLbitfield flags, GLuint64 timeout) {
      hooks.calls.push_back("client wait " + std::to_string(flags) + " " + std::to_string(timeout));
      if (hooks.signal_on_wait)
        sync->StatusFlag |= VORN_SYNC_SIGNALED;
    };
    ctx->Driver.WaitSync = [](gl_context *, gl_sync_record *, GLbitfield flags, GLuint64 timeout) {
      hooks.calls.push_back("server wait " + std::to_string(flags) + " " + std::to_string(timeout));
    };
  }

  // Starts from -1, which is neither GL_SIGNALED nor GL_UNSIGNALED, so a query that writes nothing
  // fails the caller's comparison.
  GLint status(GLsync sync) {
    GLint value = -1;
    glGetSynciv(sync, GL_SYNC_STATUS, 1, nullptr, &value);
    return value;
  }
};

TEST_F(SyncObjects, DefaultHooksSignalAtOnce) {
  GLsync sync = fence();
  ASSERT_NE(sync, nullptr);
  EXPECT_TRUE(glIsSync(sync));
  // The fence is signalled before the wait begins, hence GL_ALREADY_SIGNALED even with a zero
  // time-out; GL_CONDITION_SATISFIED is for a fence that becomes signalled during the wait.
  EXPECT_EQ(glClientWaitSync(sync, 0, 0), GLenum{GL_ALREADY_SIGNALED});
  EXPECT_EQ(status(sync), GL_SIGNALED);
  glDeleteSync(sync);
  EXPECT_FALSE(glIsSync(sync));
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

TEST_F(SyncObjects, QueriesReportTheFence) {
  GLsync sync = fence();
  const struct {
    GLenum pname;
    GLint value;
  } rows[] = {
      {GL_OBJECT_TYPE, GL_SYNC_FENCE},
      {GL_SYNC_CONDITION, GL_SYNC_GPU_COMMANDS_COMPLETE},
      {GL_SYNC_STATUS, GL_SIGNALED},
      {GL_SYNC_FLAGS, 0},
  };
  // The length must be 1 although the buffer has room for 4, since each of these queries yields a
  // single value.
  for (const auto &row : rows) {
    GLint value = -1;
    GLsizei length = -1;
    glGetSynciv(sync, row.pname, 4, &length, &value);
    EXPECT_EQ(value, row.value) << std::hex << row.pname;
    EXPECT_EQ(length, 1);
  }
  // bufSize 0 writes no value but still reports the length.
  GLint untouched = 1234;
  GLsizei length = 0;
  glGetSynciv(sync, GL_OBJECT_TYPE, 0, &length, &untouched);
  EXPECT_EQ(untouched, 1234);
  EXPECT_EQ(length, 1);
  glDeleteSync(sync);
}

TEST_F(SyncObjects, WaitsReachTheDriver) {
  install_recording_hooks();
  GLsync sync = fence();
  EXPECT_EQ(hooks.calls, std::vector<std::string>{"fence 0"});
  EXPECT_EQ(status(sync), GL_UNSIGNALED);

  // Discards whatever the status query logged, so the next comparison covers the client wait
  // alone.
  hooks.calls.clear();
  EXPECT_EQ(glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 5), GLenum{GL_CONDITION_SATISFIED});
  // The poll comes first, and because it leaves the fence unsignalled the wait goes on to the
  // driver. The 1 is GL_SYNC_FLUSH_COMMANDS_BIT and the 5 is the time-out, both passed through
  // unchanged.
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"poll", "client wait 1 5"}));
  EXPECT_EQ(status(sync), GL_SIGNALED);

  hooks.calls.clear();
  glWaitSync(sync, 0, 0);  // a zero time-out does nothing
  EXPECT_TRUE(hooks.calls.empty());
  glWaitSync(sync, 0, GL_TIMEOUT_IGNORED);
  // GL_TIMEOUT_IGNORED is a 64-bit value with all bits set, 2^64 - 1, and reaches the hook as it
  // is.
  EXPECT_EQ(hooks.calls, std::vector<std::string>{"server wait 0 18446744073709551615"});
  glDeleteSync(sync);
}

TEST_F(SyncObjects, AWaitThatDoesNotSignalTimesOut) {
  install_recording_hooks();
  hooks.signal_on_wait = false;
  GLsync sync = fence();
  // The hook returns at once, so nothing here really waits 100 ns; the result comes from the fence
  // still being unsignalled after the hook.
  EXPECT_EQ(glClientWaitSync(sync, 0, 100), GLenum{GL_TIMEOUT_EXPIRED});
  glDeleteSync(sync);
}

TEST_F(SyncObjects, Refusals) {
  GLsync sync = fence();
  int not_a_sync = 0;
  // A non-null handle that glFenceSync never returned.
  GLsync bogus = reinterpret_cast<GLsync>(&not_a_sync);
  const struct {
    GLenum code;
    const char *message;
    std::function<void()> call;
  } rows[] = {
      {GL_INVALID_ENUM, "glFenceSync(condition=0x0)", [] { EXPECT_EQ(glFenceSync(0, 0), nullptr); }},
      {GL_INVALID_VALUE, "glFenceSync(flags=0x1)",
       [] { EXPECT_EQ(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 1), nullptr); }},
      {GL_INVALID_OPERATION, "glClientWaitSync",
       [] { EXPECT_EQ(glClientWaitSync(nullptr, 0, 0), GLenum{GL_WAIT_FAILED}); }},
      {GL_INVALID_OPERATION, "glClientWaitSync",
       [&] { EXPECT_EQ(glClientWaitSync(bogus, 0, 0), GLenum{GL_WAIT_FAILED}); }},
      {GL_INVALID_ENUM, "glClientWaitSync(flags=0x2)",
       [&] { EXPECT_EQ(glClientWaitSync(sync, 2, 0), GLenum{GL_WAIT_FAILED}); }},
      {GL_INVALID_OPERATION, "glWaitSync", [&] { glWaitSync(bogus, 0, 0); }},
      {GL_INVALID_ENUM, "glWaitSync(flags=0x1)", [&] { glWaitSync(sync, 1, GL_TIMEOUT_IGNORED); }},
      {GL_INVALID_OPERATION, "glGetSynciv", [&] { glGetSynciv(bogus, GL_SYNC_STATUS, 1, nullptr, nullptr); }},
      {GL_INVALID_ENUM, "glGetSynciv(pname=0x0)\n", [&] { glGetSynciv(sync, 0, 1, nullptr, nullptr); }},
      {GL_INVALID_OPERATION, "glDeleteSync", [&] { glDeleteSync(bogus); }},
      {GL_NO_ERROR, "", [] { glDeleteSync(nullptr); }},
  };
  // expect_error looks for the message followed by a newline, so the pname row, which has its own
  // "\n", asks for two in a row. The glWaitSync row with a bogus handle and time-out 0 shows that
  // the handle is checked before the zero time-out returns early.
  for (const auto &row : rows)
    expect_error(row.code, row.message, row.call);
  EXPECT_FALSE(glIsSync(bogus));
  EXPECT_FALSE(glIsSync(nullptr));

  glDeleteSync(sync);
  // The handle was valid until the line above; a second delete is refused just like a bogus
  // handle.
  expect_error(GL_INVALID_OPERATION, "glDeleteSync", [&] { glDeleteSync(sync); });
}

TEST_F(SyncObjects, InsideBeginEndEverythingIsRefused) {
  GLsync sync = fence();
  begin_primitive();
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd",
               [] { EXPECT_EQ(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), nullptr); });
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [&] { EXPECT_FALSE(glIsSync(sync)); });
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd",
               [&] { EXPECT_EQ(glClientWaitSync(sync, 0, 0), GLenum{GL_WAIT_FAILED}); });
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [&] { glDeleteSync(sync); });
  end_primitive();
  // Needs end_primitive first, as glIsSync is itself refused inside the primitive. It shows that
  // the refused delete left the fence alive.
  EXPECT_TRUE(glIsSync(sync));
  glDeleteSync(sync);
}

// A wait in progress keeps a deleted fence alive; the handle is invalid from
// the delete on, and the record goes when the wait returns.
TEST_F(SyncObjects, DeleteDuringAWaitFreesAfterIt) {
  // Static so that the captureless hooks can reach them; both are set again on each run.
  static GLsync waited;
  static int deletes;
  waited = fence();
  deletes = 0;
  // The default hooks signal a fence at creation. Clearing the flag here makes the wait go on to
  // ClientWaitSync instead of returning GL_ALREADY_SIGNALED.
  ctx->Driver.PollSync = [](gl_context *, gl_sync_record *sync) { sync->StatusFlag = 0; };
  ctx->Driver.ClientWaitSync = [](gl_context *, gl_sync_record *sync, GLbitfield, GLuint64) {
    glDeleteSync(waited);
    EXPECT_FALSE(glIsSync(waited));
    EXPECT_EQ(deletes, 0);
    // Writes to the record after its handle was deleted, which works only because the wait in
    // progress still holds it.
    sync->StatusFlag |= VORN_SYNC_SIGNALED;
  };
  ctx->Driver.DeleteSyncObject = [](gl_context *ctx, gl_sync_record *sync) {
    deletes++;
    _vorn_default_delete_sync_object(ctx, sync);
  };
  EXPECT_EQ(glClientWaitSync(waited, 0, 0), GLenum{GL_CONDITION_SATISFIED});
  EXPECT_EQ(deletes, 1);
}

// Fences the application never deleted go with the last context of the
// share group.
TEST_F(SyncObjects, LeftFencesGoWithTheShareGroup) {
  static int deletes;
  deletes = 0;
  ctx->Driver.DeleteSyncObject = [](gl_context *c, gl_sync_record *sync) {
    deletes++;
    _vorn_default_delete_sync_object(c, sync);
  };
  fence();
  fence();
  _vorn_set_current_context(nullptr, nullptr, nullptr);
  _vorn_delete_context(ctx);
  // Keeps TearDown from deleting the context a second time.
  ctx = nullptr;
  EXPECT_EQ(deletes, 2);
}

// Contexts of one share group in several threads deleting the same fences:
// each fence is deleted exactly once, every other attempt is refused.
TEST_F(SyncObjects, ConcurrentDeletesDropEachFenceOnce) {
  // Atomic because the hooks of several threads' contexts increment it concurrently.
  static std::atomic<int> deletes;
  deletes = 0;
  constexpr int kFences = 200, kThreads = 4;
  std::vector<GLsync> fences;
  for (int i = 0; i < kFences; i++)
    fences.push_back(fence());
  std::atomic<int> accepted{0};
  std::vector<std::thread> threads;
  ::testing::internal::CaptureStderr();  // the refusals' messages
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&] {
      // Local to the thread, hiding the namespace-scope log. The counting hook is set before the
      // context is created from this table.
      gl_driver_hooks hooks{};
      _vorn_init_driver_hooks(&hooks);
      hooks.DeleteSyncObject = [](gl_context *c, gl_sync_record *sync) {
        deletes++;
        _vorn_default_delete_sync_object(c, sync);
      };
      gl_context *mine = _vorn_create_desktop_context(&ctx->Visual, ctx, &hooks, nullptr);
      ASSERT_NE(mine, nullptr);
      ASSERT_TRUE(_vorn_set_current_context(mine, nullptr, nullptr));
      // SetUp did this for ctx alone; each thread's own context needs it too, or its deletes could
      // be refused as inside glBegin/glEnd.
      mine->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
      for (GLsync sync : fences) {
        glDeleteSync(sync);
        // glGetError also clears the error, so each check concerns just the delete before it.
        if (glGetError() == GL_NO_ERROR)
          accepted++;
      }
      _vorn_set_current_context(nullptr, nullptr, nullptr);
      _vorn_delete_context(mine);
    });
  // The threads use fences, accepted and ctx by reference, so they must finish before the totals
  // are read and the fixture is torn down.
  for (auto &t : threads)
    t.join();
  ::testing::internal::GetCapturedStderr();
  // Of 4 x 200 = 800 attempts, 200 succeed and 600 are refused.
  EXPECT_EQ(accepted.load(), kFences);
  EXPECT_EQ(deletes.load(), kFences);
}

}  // namespace
