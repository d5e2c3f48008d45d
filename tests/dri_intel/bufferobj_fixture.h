// A current GL context whose buffer objects live on the simulated device,
// with a small stand-in batch: it records which bos it references, queues
// blits and runs them when it is flushed, as the GPU would. Tests mark bos
// busy through mark_busy (drm_intel_bo_busy is answered here).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <intel_bufmgr.h>
#include <libdrm/i915_drm.h>

#include "dri/intel/intel_buffer_objects.h"
#include "dri/intel/intel_bufferobj_calls.h"
#include "main/context.h"
#include "main/mtypes.h"
#include "vorn_platform/i915sim.h"

namespace intel_bufobj_test {

constexpr uint32_t k965 = 0x29a2;
constexpr uint32_t kG4x = 0x2a42;
constexpr uint32_t kIronlake = 0x0046;
constexpr uint32_t kSandybridge = 0x0126;

std::set<drm_intel_bo *> &busy_bos();

struct QueuedBlit {
  drm_intel_bo *dst, *src;
  uint64_t dst_offset, src_offset, count;
};

struct StandInBatch {
  drm_intel_bufmgr *bufmgr = nullptr;
  uint32_t generation = 4;
  drm_intel_bo *bo = nullptr;
  uint32_t next_reloc = 8;  // relocations sit after MI_BATCH_BUFFER_END
  std::vector<QueuedBlit> blits;
  int flushes = 0, blit_calls = 0, cache_flushes = 0;
  std::string flush_file;

  void reset();
  void reference(drm_intel_bo *target);
  void flush();
  void release();
};

extern StandInBatch batch;

class IntelBufferObjects : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override;
  void TearDown() override;

  uint32_t generation() const { return batch.generation; }
  bool gen6() const { return batch.generation >= 6; }

  // The Intel record bound to target.
  intel_buffer_object_record *bound(GLenum target);
  // A buffer bound to target with `size` bytes of the pattern seed.
  intel_buffer_object_record *make(GLenum target, GLuint name, GLsizeiptr size, uint8_t seed);
  // What glGetBufferSubData answers for the whole buffer.
  std::vector<uint8_t> read_back(GLenum target);
  // The same through a read-only whole-buffer map.
  std::vector<uint8_t> read_mapped(GLenum target);

  static std::vector<uint8_t> pattern(size_t size, uint8_t seed);

  int fd_ = -1;
  drm_intel_bufmgr *bufmgr_ = nullptr;
  gl_context *ctx = nullptr;
  gl_driver_hooks hooks_{};
  // The live calls, put back for the tests that run real contexts after.
  intel_bufferobj_call_table live_calls_ = intel_bufferobj_calls;
};

}  // namespace intel_bufobj_test
