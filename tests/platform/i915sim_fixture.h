// A simulated device opened the way the driver opens it, with a buffer
// manager on it, and a small batch writer for hand-made command streams.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <intel_bufmgr.h>  // C++ sees the mapping member as `virt`
#include <libdrm/i915_drm.h>
#include <xf86drm.h>

#include "batch_problems/take_problems.h"
#include "vorn_platform/i915sim.h"

namespace i915sim_test {

// One chip of generation 4 and one of generation 6, which differ in where blits go and in having
// contexts.
constexpr uint32_t kG4x = 0x2a42;
constexpr uint32_t kSandybridge = 0x0126;

// Test names by chip family.
inline std::string chip_family(const ::testing::TestParamInfo<uint32_t> &info) {
  // Suffixes of generated tests may hold only letters, digits and underscores and must be unique,
  // so a third chip needs a branch of its own.
  return info.param == kG4x ? "G4x" : "Sandybridge";
}
constexpr uint32_t kMiNoop = 0x00000000;
constexpr uint32_t kMiFlush = 0x02000000;
constexpr uint32_t kMiBatchBufferEnd = 0x05000000;

// Owns the descriptor and the buffer manager. Derived fixtures call open_device from SetUp.
class SimDevice : public ::testing::Test {
 protected:
  // The chip is set before the manager starts, because libdrm asks for its id then. A failed
  // ASSERT leaves just this function, but gtest skips the test body after a fatal failure in
  // SetUp.
  void open_device(uint32_t chip) {
    vorn_i915sim_reset();
    ASSERT_EQ(0, vorn_i915sim_set_chip_id(chip));
    fd_ = open("/dev/dri/renderD128", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
    bufmgr_ = drm_intel_bufmgr_gem_init(fd_, 16384);
    ASSERT_NE(bufmgr_, nullptr);
  }

  // Also runs after a failed open, hence the guards. The manager uses the descriptor and goes
  // first. Objects are counted last, so a mapping left behind, which keeps its object alive, fails
  // the test.
  void TearDown() override {
    if (bufmgr_)
      drm_intel_bufmgr_destroy(bufmgr_);
    if (fd_ >= 0)
      close(fd_);
    EXPECT_EQ(0u, vorn_i915sim_live_objects());
    vorn_i915sim_reset();
  }

  int ioctl_errno(unsigned long request, void *arg) { return drmIoctl(fd_, request, arg) == 0 ? 0 : errno; }

  const vorn_i915sim_batch *last_batch() {
    const unsigned n = vorn_i915sim_batch_count();
    return n ? vorn_i915sim_get_batch(n - 1) : nullptr;
  }

  int fd_ = -1;
  drm_intel_bufmgr *bufmgr_ = nullptr;
};

// Words for one batch, relocations recorded as the driver records them.
class BatchWriter {
 public:
  // Room for 4096 words, including those submit() adds.
  explicit BatchWriter(drm_intel_bufmgr *bufmgr) { bo_ = drm_intel_bo_alloc(bufmgr, "batchbuffer", 16384, 4096); }
  ~BatchWriter() { drm_intel_bo_unreference(bo_); }

  void emit(uint32_t w) { words_.push_back(w); }
  uint32_t offset() const { return static_cast<uint32_t>(words_.size() * 4); }
  // The relocation is recorded before the word is emitted, because emit() moves offset() on. The
  // word already holds the presumed address, which stays right if the target does not move.
  void reloc(drm_intel_bo *target, uint32_t delta, uint32_t read, uint32_t write) {
    drm_intel_bo_emit_reloc_fence(bo_, offset(), target, delta, read, write);
    emit(static_cast<uint32_t>(target->offset64 + delta));
  }
  // Closes the batch as the driver does (MI_BATCH_BUFFER_END, 8-byte length)
  // and hands it to the kernel; returns libdrm's result.
  int submit(int ring) {
    // Keeps the length a multiple of 8: four words gain a no-op and the end command, making 24
    // bytes. Call submit() once per writer, since it appends to the words.
    if (words_.size() % 2 == 0)
      emit(kMiNoop);
    emit(kMiBatchBufferEnd);
    drm_intel_bo_subdata(bo_, 0, offset(), words_.data());
    return drm_intel_bo_mrb_exec(bo_, static_cast<int>(offset()), nullptr, 0, 0, ring);
  }
  drm_intel_bo *bo() const { return bo_; }

 private:
  drm_intel_bo *bo_;
  std::vector<uint32_t> words_;
};

constexpr uint32_t kDomainRender = I915_GEM_DOMAIN_RENDER;

inline uint32_t depth_bits(int cpp) { return cpp == 4 ? 0x03000000 : cpp == 2 ? 0x01000000 : 0; }
// The 16-bit cast keeps a negative x out of the y half.
inline uint32_t xy(int x, int y) { return (static_cast<uint32_t>(y) << 16) | static_cast<uint16_t>(x); }

// The lower right corner is exclusive: {4, 4, 20, 12} is 16 by 8 pixels.
struct Rect {
  int x1, y1, x2, y2;
};

// XY_COLOR_BLT and XY_SRC_COPY_BLT; a tiled surface's pitch goes in dwords.
inline void color_blt(BatchWriter &b, drm_intel_bo *dst, int pitch, int cpp, Rect r, uint32_t color, uint8_t rop = 0xf0,
                      bool tiled = false, uint32_t write_bits = 3 << 20, uint32_t dst_delta = 0) {
  b.emit(0x54000004 | (cpp == 4 ? write_bits : 0) | (tiled ? 1 << 11 : 0));
  b.emit(depth_bits(cpp) | rop << 16 | (tiled ? pitch / 4 : pitch));
  b.emit(xy(r.x1, r.y1));
  b.emit(xy(r.x2, r.y2));
  b.reloc(dst, dst_delta, kDomainRender, kDomainRender);
  b.emit(color);
}

inline void copy_blt(BatchWriter &b, drm_intel_bo *src, int src_pitch, bool src_tiled, int sx, int sy,
                     drm_intel_bo *dst, int dst_pitch, bool dst_tiled, Rect r, int cpp, uint8_t rop = 0xcc,
                     uint32_t br13_extra = 0, uint32_t dst_delta = 0) {
  b.emit((cpp == 4 ? 0x54f00006 : 0x54c00006) | (dst_tiled ? 1 << 11 : 0) | (src_tiled ? 1 << 15 : 0));
  // The mask keeps a negative pitch in its field: -64 becomes 0xffc0 instead of overwriting the
  // operation and depth bits.
  b.emit(br13_extra | depth_bits(cpp) | rop << 16 | ((dst_tiled ? dst_pitch / 4 : dst_pitch) & 0xffff));
  b.emit(xy(r.x1, r.y1));
  b.emit(xy(r.x2, r.y2));
  b.reloc(dst, dst_delta, kDomainRender, kDomainRender);
  b.emit(xy(sx, sy));
  b.emit((src_tiled ? src_pitch / 4 : src_pitch) & 0xffff);
  b.reloc(src, 0, kDomainRender, 0);
}

}  // namespace i915sim_test
