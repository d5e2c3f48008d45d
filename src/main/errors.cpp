// GL error, warning and internal-problem reporting.
#include "main/errors.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "util/imports.h"
#include "main/mtypes.h"

// Records the first unread GL error in the context and writes diagnostics to stderr.
// _vorn_report_gl_error decides whether a message is new or a repeat, prints or counts it, then
// passes the code to _vorn_store_gl_error, which also tells the driver. Repeats collect in
// ErrorDebugCount until _vorn_flush_error_repeats prints them as one line. Internal problems and
// failed checks go straight to stderr without asking for VORN_DEBUG.
const char *const VORN_PRODUCT_VERSION = "0.1";

namespace {

// Whether VORN_DEBUG is set, asked once per process. The reporter and the
// debug printer each keep their own answer; threads that race compute the
// same value.
enum class debug_answer : int { unknown, off, on };

// The environment is read at the first question and the answer kept, so a later change to
// VORN_DEBUG has no effect. Relaxed order is enough because no other data is published through the
// flag.
bool debug_env_set(std::atomic<debug_answer> &answer) {
  debug_answer a = answer.load(std::memory_order_relaxed);
  if (a == debug_answer::unknown) {
    a = _vorn_read_env("VORN_DEBUG") ? debug_answer::on : debug_answer::off;
    answer.store(a, std::memory_order_relaxed);
  }
  return a == debug_answer::on;
}

std::atomic<debug_answer> reporter_debug{debug_answer::unknown};
std::atomic<debug_answer> printer_debug{debug_answer::unknown};

}  // namespace

void _vorn_check_failed(const char *where, int line, const char *function, const char *text) {
  std::fflush(stdout);
  std::fputs(where, stderr);
  if (line > 0)
    std::fprintf(stderr, ":%d", line);
  if (function)
    std::fprintf(stderr, ": %s", function);
  std::fprintf(stderr, ": Assertion `%s' failed.\n", text);
  std::fflush(stderr);
  std::abort();
}

const char *_vorn_error_name(GLenum error) {
  switch (error) {
  case GL_NO_ERROR: return "GL_NO_ERROR";
  case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
  case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
  case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
  case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
  case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
  case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
  case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
  case GL_TABLE_TOO_LARGE: return "GL_TABLE_TOO_LARGE";
  default: return "unknown";
  }
}

bool _vorn_error_messages_enabled() { return debug_env_set(reporter_debug) && debug_env_set(printer_debug); }

void _vorn_debug_output(const char *prefix, const char *message) {
  if (debug_env_set(printer_debug))
    fprintf(stderr, "%s: %s\n", prefix, message);
}

// Only calls whose code equals ErrorValue raise the count, which is why ErrorValue names them
// here.
void _vorn_flush_error_repeats(gl_context *ctx) {
  if (ctx->ErrorDebugCount == 0)
    return;
  char text[VORN_MAX_DEBUG_MESSAGE_LENGTH];
  _vorn_format_message(text, sizeof text, "%d similar %s errors", static_cast<int>(ctx->ErrorDebugCount),
                       _vorn_error_name(ctx->ErrorValue));
  _vorn_debug_output("Vorn", text);
  ctx->ErrorDebugCount = 0;
}

void _vorn_store_gl_error(gl_context *ctx, GLenum error) {
  if (!ctx)
    return;
  // A recorded error stays until ErrorValue is GL_NO_ERROR again, but the driver hook below hears
  // of later ones too.
  if (ctx->ErrorValue == GL_NO_ERROR)
    ctx->ErrorValue = error;
  if (ctx->Driver.Error)
    ctx->Driver.Error(ctx, error);
}

void _vorn_report_gl_error(gl_context *ctx, GLenum error, const char *fmt, ...) {
  if (ctx && debug_env_set(reporter_debug)) {
    // The format is compared by pointer, so arguments that differ still count as a repeat. One
    // GL_INVALID_ENUM followed by three from the same format prints one message, then "3 similar
    // GL_INVALID_ENUM errors" ahead of the next different message.
    if (error == ctx->ErrorValue && fmt == ctx->ErrorDebugFmtString) {
      ctx->ErrorDebugCount++;
    } else {
      // Has to come before the format and count are replaced below, and before the store at the
      // end can change ErrorValue.
      _vorn_flush_error_repeats(ctx);
      char message[VORN_MAX_DEBUG_MESSAGE_LENGTH];
      va_list args;
      va_start(args, fmt);
      _vorn_format_message_v(message, sizeof message, fmt, args);
      va_end(args);
      char text[VORN_MAX_DEBUG_MESSAGE_LENGTH];
      _vorn_format_message(text, sizeof text, "%s in %s", _vorn_error_name(error), message);
      _vorn_debug_output("Vorn: User error", text);
      ctx->ErrorDebugFmtString = fmt;
      ctx->ErrorDebugCount = 0;
    }
  }
  _vorn_store_gl_error(ctx, error);
}

void _vorn_report_warning(gl_context *ctx, const char *fmt, ...) {
  char message[VORN_MAX_DEBUG_MESSAGE_LENGTH];
  va_list args;
  va_start(args, fmt);
  _vorn_format_message_v(message, sizeof message, fmt, args);
  va_end(args);
  // Pending repeats go out first so that stderr keeps the order of events.
  if (ctx)
    _vorn_flush_error_repeats(ctx);
  _vorn_debug_output("Vorn warning", message);
}

void _vorn_report_internal_problem(gl_context * /*ctx*/, const char *fmt, ...) {
  char message[VORN_MAX_DEBUG_MESSAGE_LENGTH];
  va_list args;
  va_start(args, fmt);
  _vorn_format_message_v(message, sizeof message, fmt, args);
  va_end(args);
  fprintf(stderr, "Vorn %s implementation error: %s\n", VORN_PRODUCT_VERSION, message);
  fprintf(stderr, "Please report this problem to the Vorn developers, with the steps that led to it.\n");
}
