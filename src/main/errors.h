// GL error, warning and internal-problem reporting.
#ifndef VORN_MAIN_ERRORS_H
#define VORN_MAIN_ERRORS_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;

// Longest formatted message, terminator included; longer text is cut.
constexpr int VORN_MAX_DEBUG_MESSAGE_LENGTH = 4000;

// Records a GL error (the first unread one wins) and, with VORN_DEBUG set,
// prints "Vorn: User error: <name> in <message>", folding repeats.
void _vorn_report_gl_error(gl_context *ctx, GLenum error, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Records a GL error without a message.
void _vorn_store_gl_error(gl_context *ctx, GLenum error);
void _vorn_report_warning(gl_context *ctx, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// A case valid state cannot produce: always printed, never fatal.
void _vorn_report_internal_problem(gl_context *ctx, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void _vorn_debug_output(const char *prefix, const char *message);
// Whether GL errors are described on stderr (VORN_DEBUG, asked once per
// process).
bool _vorn_error_messages_enabled();
void _vorn_flush_error_repeats(gl_context *ctx);

// A condition only a fault in the driver can break, checked in every build.
// Ends the process after "<where>[:<line>][: <function>]: Assertion `<text>'
// failed." on stderr (line 0 and a null function are left out); standard
// output is flushed first so that what a dump printed is not lost.
[[noreturn]] void _vorn_check_failed(const char *where, int line, const char *function, const char *text);
#define VORN_CHECK(cond, where, line, function, text) \
  ((cond) ? static_cast<void>(0) : _vorn_check_failed(where, line, function, text))

// "GL_INVALID_ENUM" and the like; "unknown" for codes that are not errors.
const char *_vorn_error_name(GLenum error);

// The version string of this build, as internal-problem reports print it.
extern const char *const VORN_PRODUCT_VERSION;

#endif
