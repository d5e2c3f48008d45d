// The C library entry points libdrm uses on a device node. Each one serves
// the simulated device's descriptors and forwards everything else to the
// next definition (the C library's). Under AddressSanitizer its interceptors
// come first and call these, so the chain is sanitizer -> here -> libc.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sim.h"

namespace vorn_i915sim {

namespace {

// RTLD_NEXT starts the search after the object holding this code, so the result is the definition
// further down the chain. Calling open or mmap by name here would land in the wrappers below and
// recurse.
template <typename T>
T next_symbol(const char *name) {
  void *p = dlsym(RTLD_NEXT, name);
  if (!p) {
    // Nothing sensible can run without the C library underneath.
    fprintf(stderr, "vorn_i915sim: no next definition of %s\n", name);
    abort();
  }
  return reinterpret_cast<T>(p);
}

// Each pointer type comes from its RealCalls field, so a signature is written only once. A single
// missing symbol aborts, so callers never get a table with a null entry.
RealCalls resolve() {
  RealCalls r{};
  r.open = next_symbol<decltype(r.open)>("open");
  r.openat = next_symbol<decltype(r.openat)>("openat");
  r.close = next_symbol<decltype(r.close)>("close");
  r.ioctl = next_symbol<decltype(r.ioctl)>("ioctl");
  r.mmap = next_symbol<decltype(r.mmap)>("mmap");
  r.munmap = next_symbol<decltype(r.munmap)>("munmap");
  return r;
}

// O_TMPFILE shares a bit with O_DIRECTORY on Linux, so all of its bits are compared. A plain
// nonzero test would take an O_DIRECTORY open for one that carries a mode.
bool takes_mode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

}  // namespace

const RealCalls &real() {
  // Filled on first use, which lets a call that arrives during another object's static
  // initialization still find the table. The language makes this initialization run once even with
  // several threads.
  static const RealCalls calls = resolve();
  return calls;
}

}  // namespace vorn_i915sim

using namespace vorn_i915sim;

// C linkage keeps the plain symbol names, and default visibility exports them even in a build that
// hides symbols; the dynamic linker needs both to bind callers here.
#define VORN_INTERPOSE extern "C" __attribute__((visibility("default")))

namespace {

// A null path skips the device test and is left to the next definition to reject. The mode is not
// passed on for a device path.
int open_common(const char *path, int flags, mode_t mode) {
  if (path && is_device_path(path))
    return device_open(path, flags);
  return real().open(path, flags, mode);
}

// The path is tested as given, without resolving it against dirfd.
int openat_common(int dirfd, const char *path, int flags, mode_t mode) {
  if (path && is_device_path(path))
    return device_open(path, flags);
  return real().openat(dirfd, path, flags, mode);
}

}  // namespace

VORN_INTERPOSE int open(const char *path, int flags, ...) {
  mode_t mode = 0;
  // The variadic mode is read only when the flags promise one, since fetching an argument the
  // caller did not pass is undefined. Otherwise it stays 0.
  if (takes_mode(flags)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  return open_common(path, flags, mode);
}

VORN_INTERPOSE int open64(const char *path, int flags, ...) {
  mode_t mode = 0;
  if (takes_mode(flags)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  return open_common(path, flags, mode);
}

VORN_INTERPOSE int openat(int dirfd, const char *path, int flags, ...) {
  mode_t mode = 0;
  if (takes_mode(flags)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  return openat_common(dirfd, path, flags, mode);
}

VORN_INTERPOSE int openat64(int dirfd, const char *path, int flags, ...) {
  mode_t mode = 0;
  if (takes_mode(flags)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  return openat_common(dirfd, path, flags, mode);
}

// Fortified callers reach these; they never pass a mode.
VORN_INTERPOSE int __open_2(const char *path, int flags) { return open_common(path, flags, 0); }
VORN_INTERPOSE int __open64_2(const char *path, int flags) { return open_common(path, flags, 0); }
VORN_INTERPOSE int __openat_2(int dirfd, const char *path, int flags) { return openat_common(dirfd, path, flags, 0); }
VORN_INTERPOSE int __openat64_2(int dirfd, const char *path, int flags) { return openat_common(dirfd, path, flags, 0); }

VORN_INTERPOSE int close(int fd) {
  if (is_device_fd(fd))
    return device_close(fd);
  return real().close(fd);
}

VORN_INTERPOSE int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list ap;
  va_start(ap, request);
  void *arg = va_arg(ap, void *);
  va_end(ap);
  if (is_device_fd(fd))
    return device_ioctl(fd, request, arg);
  return real().ioctl(fd, request, arg);
}

namespace {

void *mmap_common(void *addr, size_t len, int prot, int flags, int fd, off_t offset) {
  if (is_device_fd(fd))
    return device_mmap(addr, len, prot, flags, fd, offset);
  // MAP_FIXED replaces whatever is mapped in the range, which may include a device mapping, so
  // these requests go to the simulator even though the descriptor is not its own. The descriptor
  // test comes first, so a fixed mapping of the device itself takes the path above.
  if (flags & MAP_FIXED)
    return device_mmap_over(addr, len, prot, flags, fd, offset);
  return real().mmap(addr, len, prot, flags, fd, offset);
}

}  // namespace

VORN_INTERPOSE void *mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset) noexcept {
  return mmap_common(addr, len, prot, flags, fd, offset);
}

VORN_INTERPOSE void *mmap64(void *addr, size_t len, int prot, int flags, int fd, off64_t offset) noexcept {
  return mmap_common(addr, len, prot, flags, fd, offset);
}

// An unmap has no descriptor to test, only an address range, so every call goes to the simulator.
VORN_INTERPOSE int munmap(void *addr, size_t len) noexcept { return device_munmap(addr, len); }
