// Internals of the simulated i915 device, shared by its source files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vorn_i915sim {

// The C library's own functions, found behind the interposers.
struct RealCalls {
  int (*open)(const char *, int, ...);
  int (*openat)(int, const char *, int, ...);
  int (*close)(int);
  int (*ioctl)(int, unsigned long, ...);
  void *(*mmap)(void *, size_t, int, int, int, off_t);
  int (*munmap)(void *, size_t);
};
const RealCalls &real();

// Device side, called by the interposers. Each returns the result the C
// library call returns, with errno set on failure.
bool is_device_path(const char *path);
int device_open(const char *path, int flags);
bool is_device_fd(int fd);
int device_close(int fd);
int device_ioctl(int fd, unsigned long request, void *arg);
void *device_mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset);
// A mapping that replaces part of a device mapping (MAP_FIXED) or munmap
// releases the objects that range kept alive; both run under the device
// lock so that a racing map of the same addresses is not forgotten.
void *device_mmap_over(void *addr, size_t len, int prot, int flags, int fd, off_t offset);
int device_munmap(void *addr, size_t len);

// One object of an execbuffer as the command engine sees it.
struct EngineObject {
  uint64_t gpu = 0;
  uint64_t size = 0;
  uint8_t *cpu = nullptr;
  uint32_t tiling = 0;  // I915_TILING_*: the object's, for checking commands
};

struct EngineRun {
  int gen = 0;
  bool g4x = false;
  uint32_t chip = 0;  // the PCI id
  bool blit_ring = false;
  bool execute_3d = false;  // run 3D commands on the 3D model, else step over them
  std::vector<EngineObject> objects;
  const uint32_t *words = nullptr;  // the batch, in the batch object
  size_t count = 0;                 // words
  std::string problems;
};

// Executes MI and 2D blitter commands on the objects' memory (tiled
// objects hold tiles); 3D commands run on the 3D model (gpu3d.h) when
// execute_3d is set, else they are stepped over.
void execute(EngineRun &run);

}  // namespace vorn_i915sim
