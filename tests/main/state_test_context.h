// A current desktop context for entry-point tests, outside glBegin/glEnd,
// with hooks that record vertex flushes, and a check for the GL error and
// message a call reports.
#ifndef VORN_TESTS_MAIN_STATE_TEST_CONTEXT_H
#define VORN_TESTS_MAIN_STATE_TEST_CONTEXT_H

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver_defaults/driver_defaults.h"
#include "main/context.h"
#include "main/errors.h"
#include "main/mtypes.h"

// Recording driver hooks write one line per call, with its arguments.
namespace hook_log {
inline std::vector<std::string> hooks;

__attribute__((format(printf, 1, 2))) inline void note(const char *fmt, ...) {
  char line[160];
  va_list args;
  va_start(args, fmt);
  vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  hooks.emplace_back(line);
}
}  // namespace hook_log

// The bytes of state groups, for checking that a call changed none of them.
template <typename... Parts>
std::vector<uint8_t> state_bytes(const Parts &...parts) {
  std::vector<uint8_t> out((sizeof(Parts) + ... + size_t{0}));
  size_t at = 0;
  ((std::memcpy(out.data() + at, &parts, sizeof parts), at += sizeof parts), ...);
  return out;
}

// One row of a refusal table.
struct state_refusal {
  GLenum error;
  std::string message;
  std::function<void()> call;
  bool flushes = false;  // the call may flush before it refuses
};

class StateTestContext : public ::testing::Test {
 protected:
  void SetUp() override {
    // Messages are printed only with VORN_DEBUG, decided once per process.
    set_debug_ = getenv("VORN_DEBUG") == nullptr;
    if (set_debug_)
      setenv("VORN_DEBUG", "1", 0);
    _vorn_init_driver_hooks(&hooks_);
    gl_visual_config vis{};
    ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
    ctx = _vorn_create_desktop_context(&vis, nullptr, &hooks_, nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
    ctx->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
    ctx->Driver.ExecFlushFlags = FLUSH_STORED_VERTICES;
    ctx->Driver.FlushPendingVertices = record_flush;
    flushes = 0;
    ctx->NewState = 0;
  }

  void TearDown() override {
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    if (ctx)
      _vorn_delete_context(ctx);
    if (set_debug_)
      unsetenv("VORN_DEBUG");
  }

  void begin_primitive() { ctx->Driver.ExecPrimitiveMode = 4; }
  void end_primitive() { ctx->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END; }

  // Runs call and expects exactly the given error and message ("" for no
  // error). Clears the recorded error afterwards.
  void expect_error(GLenum code, const std::string &message, const std::function<void()> &call) {
    ctx->ErrorValue = GL_NO_ERROR;
    ::testing::internal::CaptureStderr();
    call();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx->ErrorValue, code) << message;
    if (code != GL_NO_ERROR && messages_printed()) {
      const std::string line = std::string("Vorn: User error: ") + _vorn_error_name(code) + " in " + message + "\n";
      EXPECT_NE(out.find(line), std::string::npos) << "stderr was: " << out;
    }
    ctx->ErrorValue = GL_NO_ERROR;
  }

  // Whether this process prints GL errors (VORN_DEBUG was set before the
  // first report). Under ctest every test runs in its own process, so it is.
  bool messages_printed() {
    const GLenum saved = ctx->ErrorValue;
    ctx->ErrorValue = GL_NO_ERROR;
    ::testing::internal::CaptureStderr();
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "probe");
    const bool printed = !::testing::internal::GetCapturedStderr().empty();
    ctx->ErrorValue = saved;
    return printed;
  }

  // A refused call: its error and message, and nothing else (the bytes
  // snapshot returns unchanged, no new state, no hook; no flush unless
  // flush_allowed).
  void expect_refused_call(const std::function<std::vector<uint8_t>()> &snapshot, GLenum error,
                           const std::string &message, const std::function<void()> &call, bool flush_allowed = false) {
    const std::vector<uint8_t> before = snapshot();
    ctx->NewState = 0;
    flushes = 0;
    hook_log::hooks.clear();
    expect_error(error, message, call);
    EXPECT_TRUE(snapshot() == before) << message << ": state changed";
    EXPECT_EQ(ctx->NewState, 0u) << message;
    if (!flush_allowed) {
      EXPECT_EQ(flushes, 0) << message;
    }
    EXPECT_TRUE(hook_log::hooks.empty()) << message << ": " << (hook_log::hooks.empty() ? "" : hook_log::hooks[0]);
  }

  static void record_flush(gl_context *, GLuint flags) {
    EXPECT_EQ(flags, FLUSH_STORED_VERTICES);
    flushes++;
  }

  gl_context *ctx = nullptr;
  static inline int flushes = 0;

 private:
  gl_driver_hooks hooks_{};
  bool set_debug_ = false;
};

#endif
