#include "dri/common/dri_util.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void driDebugMessage(const char *format, ...) {
  if (!std::getenv("LIBGL_DEBUG")) return;
  std::va_list args;
  va_start(args, format);
  std::fputs("libGL: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
}
