// GL error, warning and internal-problem reporting.
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "main/errors.h"
#include "util/imports.h"

using namespace core_test;

namespace {

// Where the driver's Error hook puts the errors it hears. It is global because the hook cannot
// capture, and while it is null errors are dropped.
std::vector<GLenum> *heard = nullptr;

// Makes a context whose Error hook records into heard and binds it without framebuffers. It has to
// be current because _vorn_GetError takes no context. The caller owns the result and must keep it
// for as long as it is used.
context_ptr current_context_with_error_hook() {
  const gl_visual_config vis = make_visual(24, 8);
  gl_driver_hooks hooks = default_hooks();
  hooks.Error = [](gl_context *, GLenum e) {
    if (heard)
      heard->push_back(e);
  };
  context_ptr ctx = make_context(vis, nullptr, hooks);
  _vorn_set_current_context(ctx.get(), nullptr, nullptr);
  return ctx;
}

using ErrorReporting = CoreTest;

// The hook hears all three errors as they happen, but the context keeps the first,
// GL_INVALID_ENUM, until _vorn_GetError returns and clears it. After that a new error can be
// recorded.
TEST_F(ErrorReporting, KeepsTheFirstErrorUntilItIsRead) {
  std::vector<GLenum> errors;
  heard = &errors;
  context_ptr ctx = current_context_with_error_hook();
  _vorn_report_gl_error(ctx.get(), GL_INVALID_ENUM, "glMatrixMode(mode)");
  _vorn_report_gl_error(ctx.get(), GL_INVALID_VALUE, "glLineWidth");
  _vorn_store_gl_error(ctx.get(), GL_OUT_OF_MEMORY);
  EXPECT_EQ(errors, (std::vector<GLenum>{GL_INVALID_ENUM, GL_INVALID_VALUE, GL_OUT_OF_MEMORY}));
  EXPECT_EQ(_vorn_GetError(), static_cast<GLenum>(GL_INVALID_ENUM));
  EXPECT_EQ(_vorn_GetError(), static_cast<GLenum>(GL_NO_ERROR));
  _vorn_report_gl_error(ctx.get(), GL_INVALID_VALUE, "glLineWidth");
  EXPECT_EQ(_vorn_GetError(), static_cast<GLenum>(GL_INVALID_VALUE));
  // The vector is local, so the global pointer to it is dropped before it goes out of scope.
  heard = nullptr;
}

// A null context must be tolerated by both functions; getting to the end without a crash is the
// check.
TEST(ErrorReportingWithoutContext, StoresNothing) {
  _vorn_store_gl_error(nullptr, GL_INVALID_ENUM);
  _vorn_report_gl_error(nullptr, GL_INVALID_ENUM, "glMatrixMode(mode)");
}

// A code missing from the list of names, such as 0x507, gives "unknown" rather than null.
TEST(ErrorNames, NameEveryErrorCode) {
  const struct {
    GLenum code;
    const char *name;
  } names[] = {
      {GL_NO_ERROR, "GL_NO_ERROR"},
      {GL_INVALID_ENUM, "GL_INVALID_ENUM"},
      {GL_INVALID_VALUE, "GL_INVALID_VALUE"},
      {GL_INVALID_OPERATION, "GL_INVALID_OPERATION"},
      {GL_STACK_OVERFLOW, "GL_STACK_OVERFLOW"},
      {GL_STACK_UNDERFLOW, "GL_STACK_UNDERFLOW"},
      {GL_OUT_OF_MEMORY, "GL_OUT_OF_MEMORY"},
      {GL_INVALID_FRAMEBUFFER_OPERATION, "GL_INVALID_FRAMEBUFFER_OPERATION"},
      {GL_TABLE_TOO_LARGE, "GL_TABLE_TOO_LARGE"},
      {0x507, "unknown"},
  };
  for (const auto &n : names)
    EXPECT_STREQ(_vorn_error_name(n.code), n.name);
}

// Expects exactly two lines, whatever VORN_DEBUG says and even without a context. The first is
// compared in full; of the second, just its presence and its closing newline are checked.
TEST_F(ErrorReporting, InternalProblemsAreAlwaysPrinted) {
  testing::internal::CaptureStderr();
  _vorn_report_internal_problem(nullptr, "Invalid texBaseFormat 0x%x in calculate_derived_texenv", 0x1234u);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string first = "Vorn 0.1 implementation error: Invalid texBaseFormat 0x1234 in calculate_derived_texenv\n";
  // Stops here if there is no second line, since the checks below look beyond the first.
  ASSERT_GT(err.size(), first.size());
  EXPECT_EQ(err.substr(0, first.size()), first);
  EXPECT_EQ(err.find('\n'), first.size() - 1);
  EXPECT_EQ(err.back(), '\n');
  EXPECT_EQ(err.find('\n', first.size()), err.size() - 1) << "exactly one more line";
}

// VORN_DEBUG is read once per process (and other tests of this program set
// it), so these run in a fresh copy of the test process that sets or clears
// it first; body's standard error must equal expected.
void expect_output(bool debug, const std::function<void()> &body, const std::string &expected) {
  // The threadsafe style runs the test program anew for the child instead of only forking, so a
  // VORN_DEBUG value already read by this process is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (debug)
          setenv("VORN_DEBUG", "1", 1);
        else
          unsetenv("VORN_DEBUG");
        // With the build's S3TC codec, context creation has nothing to warn of.
        const char *build = getenv("VORN_BUILD_DIR");
        setenv("VORN_DXTN_LIBRARY_DIR", (std::string(build ? build : ".") + "/platform/dxtn").c_str(), 1);
        testing::internal::CaptureStderr();
        body();
        const std::string got = testing::internal::GetCapturedStderr();
        if (got != expected) {
          // Capturing has ended, so this goes to the child's real standard error, where the failed
          // death test can show it. The exit code 1 is what makes the test fail.
          fprintf(stderr, "standard error was:\n%s", got.c_str());
          _exit(1);
        }
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

void expect_debug_output(const std::function<void()> &body, const std::string &expected) {
  expect_output(true, body, expected);
}

// Tries the four reporting functions with debugging off. Silence must not mean that the error is
// lost, so the body prints a line, and thereby fails the comparison, if the context did not record
// it.
TEST_F(ErrorReporting, WithoutVornDebugErrorsAndWarningsAreSilent) {
  expect_output(
      false,
      [] {
        context_ptr ctx = current_context_with_error_hook();
        _vorn_report_gl_error(ctx.get(), GL_INVALID_ENUM, "glMatrixMode(mode)");
        _vorn_report_warning(ctx.get(), "glDrawElements index out of buffer bounds");
        _vorn_debug_output("Vorn", "text");
        _vorn_debug_log(ctx.get(), "Vorn GL_VERSION = %s\n", "2.1");
        if (ctx->ErrorValue != GL_INVALID_ENUM)
          fprintf(stderr, "the error was not recorded\n");
      },
      "");
}

// Raises the same code with the same text on each call, which is what makes errors count as
// repeats of one another.
void bad_matrix_mode(gl_context *ctx) { _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glMatrixMode(mode)"); }

// The first error is printed and the next two are only counted. The count comes out when a
// different error arrives, ahead of that error's own line.
TEST_F(ErrorReporting, DebugPrintsErrorsAndFoldsRepeats) {
  expect_debug_output(
      [] {
        context_ptr ctx = current_context_with_error_hook();
        bad_matrix_mode(ctx.get());
        bad_matrix_mode(ctx.get());
        bad_matrix_mode(ctx.get());
        _vorn_report_gl_error(ctx.get(), GL_INVALID_VALUE, "glLineWidth");
      },
      "Vorn: User error: GL_INVALID_ENUM in glMatrixMode(mode)\n"
      "Vorn: 2 similar GL_INVALID_ENUM errors\n"
      "Vorn: User error: GL_INVALID_VALUE in glLineWidth\n");
}

TEST_F(ErrorReporting, DebugPrintsAgainOnceTheErrorWasRead) {
  expect_debug_output(
      [] {
        context_ptr ctx = current_context_with_error_hook();
        bad_matrix_mode(ctx.get());
        // Reading the error ends the run of repeats, so the same error is printed in full again
        // and no count line appears.
        _vorn_GetError();
        bad_matrix_mode(ctx.get());
        // The previous error is unread and has the same code, but the text differs, so this is
        // printed rather than counted.
        _vorn_report_gl_error(ctx.get(), GL_INVALID_ENUM, "glTexParameter(pname=0x%x)", 0x1234u);
      },
      "Vorn: User error: GL_INVALID_ENUM in glMatrixMode(mode)\n"
      "Vorn: User error: GL_INVALID_ENUM in glMatrixMode(mode)\n"
      "Vorn: User error: GL_INVALID_ENUM in glTexParameter(pname=0x1234)\n");
}

// A pending count is written before the warning, which keeps the output in the order of events. A
// warning without a context is printed as well.
TEST_F(ErrorReporting, DebugWarningsFlushPendingRepeatsFirst) {
  expect_debug_output(
      [] {
        context_ptr ctx = current_context_with_error_hook();
        bad_matrix_mode(ctx.get());
        bad_matrix_mode(ctx.get());
        _vorn_report_warning(ctx.get(), "glDrawRangeElements index out of buffer bounds");
        _vorn_report_warning(nullptr, "%d things", 3);
      },
      "Vorn: User error: GL_INVALID_ENUM in glMatrixMode(mode)\n"
      "Vorn: 1 similar GL_INVALID_ENUM errors\n"
      "Vorn warning: glDrawRangeElements index out of buffer bounds\n"
      "Vorn warning: 3 things\n");
}

// The second window lacks the context's 24 depth bits. It is bound first for drawing and then for
// reading, and each call gives one warning naming the buffer at fault.
TEST_F(ErrorReporting, DebugWarnsOfIncompatibleVisuals) {
  expect_debug_output(
      [] {
        const gl_visual_config vis = make_visual(24, 8), no_depth = make_visual(0, 8);
        context_ptr ctx = make_context(vis);
        framebuffer_ptr good = make_window(vis), bad = make_window(no_depth);
        _vorn_set_current_context(ctx.get(), bad.get(), good.get());
        _vorn_set_current_context(ctx.get(), good.get(), bad.get());
      },
      "Vorn warning: MakeCurrent: incompatible visuals for context and drawbuffer\n"
      "Vorn warning: MakeCurrent: incompatible visuals for context and readbuffer\n");
}

TEST_F(ErrorReporting, DebugMessagesAreCutAt4000Bytes) {
  // Static, so the lambda can use it without capturing it.
  static const std::string long_text(5000, 'x');
  expect_debug_output(
      [] {
        context_ptr ctx = current_context_with_error_hook();
        // The limit applies to the code and text together, not to the "Vorn: User error: " prefix
        // or the newline, and one byte goes to the terminator. With a limit of 4000 that leaves
        // 3999 characters: 20 for "GL_INVALID_VALUE in " and 3979 of the 5000 x's.
        _vorn_report_gl_error(ctx.get(), GL_INVALID_VALUE, "%s", long_text.c_str());
      },
      "Vorn: User error: " +
          std::string("GL_INVALID_VALUE in " + long_text).substr(0, VORN_MAX_DEBUG_MESSAGE_LENGTH - 1) + "\n");
}

}  // namespace
