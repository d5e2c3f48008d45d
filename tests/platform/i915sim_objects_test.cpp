// Buffer objects of the simulated device through libdrm_intel: allocation,
// tiling, aliasing of every access path, names, purging, faults, threads
// and the errors bad requests get.
#include <dirent.h>
#include <sys/mman.h>

#include <atomic>
#include <thread>

#include "platform/i915sim_fixture.h"

namespace i915sim_test {
namespace {

// Returns 0 or a negated errno, unlike ioctl_errno, whose errors are positive.
int query_param(int fd, int param, int *value) {
  drm_i915_getparam_t gp{};
  gp.param = param;
  gp.value = value;
  // What the driver's screen sends: command 6, a 16-byte argument.
  return drmCommandWriteRead(fd, DRM_I915_GETPARAM, &gp, sizeof gp);
}

class Objects : public SimDevice, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override { open_device(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Chips, Objects, ::testing::Values(kG4x, kSandybridge), chip_family);

TEST_P(Objects, ScreenParametersAnswer) {
  // Both start at 0, so the values checked below must have been filled in by the device.
  int chip = 0, fences = 0;
  ASSERT_EQ(0, query_param(fd_, I915_PARAM_CHIPSET_ID, &chip));
  EXPECT_EQ(GetParam(), static_cast<uint32_t>(chip));
  ASSERT_EQ(0, query_param(fd_, I915_PARAM_NUM_FENCES_AVAIL, &fences));
  EXPECT_GT(fences, 0);
  drmVersionPtr v = drmGetVersion(fd_);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ("i915", v->name);
  drmFreeVersion(v);
}

TEST_P(Objects, TiledAllocationsRecordTilingAndAlignPitch) {
  struct Case {
    uint32_t tiling;
    unsigned long pitch_multiple;
  };
  // A row takes 100 * 4 = 400 bytes. X tiling must therefore round the pitch up to at least 512,
  // and so must Y tiling, since three times 128 is only 384.
  for (const Case c : {Case{I915_TILING_NONE, 4}, Case{I915_TILING_X, 512}, Case{I915_TILING_Y, 128}}) {
    uint32_t tiling = c.tiling;
    unsigned long pitch = 0;
    drm_intel_bo *bo = drm_intel_bo_alloc_tiled(bufmgr_, "surface", 100, 50, 4, &tiling, &pitch, 0);
    ASSERT_NE(bo, nullptr);
    // The tiling is passed by pointer and libdrm may lower it, so an unchanged value shows that
    // the request was granted.
    EXPECT_EQ(c.tiling, tiling);
    EXPECT_GE(pitch, 400u);
    EXPECT_EQ(0u, pitch % c.pitch_multiple);
    // 99 is no tiling or swizzle mode, so a getter that wrote nothing would be noticed.
    uint32_t got = 99, swizzle = 99;
    ASSERT_EQ(0, drm_intel_bo_get_tiling(bo, &got, &swizzle));
    EXPECT_EQ(c.tiling, got);
    EXPECT_EQ(static_cast<uint32_t>(I915_BIT_6_SWIZZLE_NONE), swizzle);
    drm_intel_bo_unreference(bo);
  }
}

TEST_P(Objects, CpuMapGttMapAndSubdataAliasTheSamePages) {
  drm_intel_bo *bo = drm_intel_bo_alloc(bufmgr_, "alias", 3 * 4096, 4096);
  ASSERT_NE(bo, nullptr);
  ASSERT_EQ(0, drm_intel_bo_map(bo, 1));
  // Kept in a variable because the GTT mapping below replaces bo->virt. Both mappings then stay in
  // use side by side.
  auto *cpu = static_cast<uint32_t *>(bo->virt);
  for (int i = 0; i < 3 * 1024; i++)
    cpu[i] = 0x1000u + i;
  ASSERT_EQ(0, drm_intel_gem_bo_map_gtt(bo));
  auto *gtt = static_cast<uint32_t *>(bo->virt);
  // The two addresses must differ, or the comparisons below would only read a mapping back through
  // itself.
  ASSERT_NE(cpu, gtt);
  // Word 2049 is the second word of the third page, so the mappings have to agree beyond the first
  // page too.
  EXPECT_EQ(0x1000u + 2049, gtt[2049]);
  gtt[7] = 0xdeadbeef;
  EXPECT_EQ(0xdeadbeefu, cpu[7]);

  const uint32_t patch[2] = {0x11111111, 0x22222222};
  // Byte 4096 + 8 is word 1026, so the second word of the patch shows up in the CPU mapping at
  // 1027, written as 1024 + 3.
  ASSERT_EQ(0, drm_intel_bo_subdata(bo, 4096 + 8, sizeof patch, patch));
  EXPECT_EQ(0x22222222u, cpu[1024 + 3]);
  uint32_t back[3] = {};
  ASSERT_EQ(0, drm_intel_bo_get_subdata(bo, 0, sizeof back, back));
  EXPECT_EQ(0x1000u, back[0]);
  EXPECT_EQ(0x1002u, back[2]);
  drm_intel_gem_bo_unmap_gtt(bo);
  drm_intel_bo_unmap(bo);
  drm_intel_bo_unreference(bo);
}

// The first round fills its object with 0xab before letting it go, and the second asks for the
// same size. The fixture does not turn on libdrm's buffer reuse, so the second object comes from
// the device and not from a cache, and it must not show the old bytes.
TEST_P(Objects, NewObjectsAreZeroEvenWhereOldOnesLived) {
  for (int round = 0; round < 2; round++) {
    drm_intel_bo *bo = drm_intel_bo_alloc(bufmgr_, "zero", 8192, 4096);
    ASSERT_NE(bo, nullptr);
    ASSERT_EQ(0, drm_intel_bo_map(bo, 1));
    auto *p = static_cast<uint8_t *>(bo->virt);
    // Checks the first and the last byte of the two pages.
    EXPECT_EQ(0, p[0]);
    EXPECT_EQ(0, p[8191]);
    memset(p, 0xab, 8192);
    drm_intel_bo_unmap(bo);
    drm_intel_bo_unreference(bo);
  }
}

TEST_P(Objects, FlinkNameReopensTheObjectOnAnotherDescriptor) {
  drm_intel_bo *bo = drm_intel_bo_alloc(bufmgr_, "shared", 4096, 4096);
  ASSERT_NE(bo, nullptr);
  uint32_t name = 0;
  ASSERT_EQ(0, drm_intel_bo_flink(bo, &name));
  EXPECT_NE(0u, name);
  const uint32_t word = 0xcafef00d;
  ASSERT_EQ(0, drm_intel_bo_subdata(bo, 64, 4, &word));

  // Handles belong to a descriptor, so the second manager gets one of its own. Only the global
  // name leads it to the same object, here even through a different device node.
  const int fd2 = open("/dev/dri/card0", O_RDWR);
  ASSERT_GE(fd2, 0);
  ASSERT_NE(fd2, fd_);
  drm_intel_bufmgr *bufmgr2 = drm_intel_bufmgr_gem_init(fd2, 16384);
  ASSERT_NE(bufmgr2, nullptr);
  drm_intel_bo *other = drm_intel_bo_gem_create_from_name(bufmgr2, "other", name);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(4096u, other->size);
  ASSERT_EQ(0, drm_intel_gem_bo_map_gtt(other));
  // Byte 64 is word 16. The word written after it, 17, is byte 68, which the first descriptor
  // reads back below.
  EXPECT_EQ(word, static_cast<uint32_t *>(other->virt)[16]);
  static_cast<uint32_t *>(other->virt)[17] = 0x12345678;
  drm_intel_gem_bo_unmap_gtt(other);
  uint32_t back = 0;
  ASSERT_EQ(0, drm_intel_bo_get_subdata(bo, 68, 4, &back));
  EXPECT_EQ(0x12345678u, back);

  // The name outlives neither the last handle nor the descriptor.
  drm_intel_bo_unreference(bo);
  // Both references are dropped before the second manager and its descriptor go away. The lookup
  // below uses the first descriptor, which is still open, so its ENOENT is about the name.
  drm_intel_bo_unreference(other);
  drm_intel_bufmgr_destroy(bufmgr2);
  close(fd2);
  drm_gem_open op{};
  op.name = name;
  EXPECT_EQ(ENOENT, ioctl_errno(DRM_IOCTL_GEM_OPEN, &op));
}

// Uses raw ioctls so that the handle can be closed while the mapping stays, whereas libdrm removes
// its mappings when it frees a buffer.
TEST_P(Objects, AMappingKeepsItsObjectAfterTheHandleCloses) {
  drm_i915_gem_create create{};
  create.size = 8192;
  ASSERT_EQ(0, ioctl_errno(DRM_IOCTL_I915_GEM_CREATE, &create));
  drm_i915_gem_mmap map{};
  map.handle = create.handle;
  map.size = 8192;
  ASSERT_EQ(0, ioctl_errno(DRM_IOCTL_I915_GEM_MMAP, &map));
  drm_gem_close gc{};
  gc.handle = create.handle;
  ASSERT_EQ(0, ioctl_errno(DRM_IOCTL_GEM_CLOSE, &gc));
  // The handle is gone and the mapping alone keeps the object alive, so the pages can still be
  // written below.
  EXPECT_EQ(1u, vorn_i915sim_live_objects());
  auto *p = reinterpret_cast<uint8_t *>(map.addr_ptr);
  p[100] = 7;
  EXPECT_EQ(7, p[100]);
  // Unmapping one page keeps the object; the other page lets it go.
  ASSERT_EQ(0, munmap(p + 4096, 4096));
  EXPECT_EQ(1u, vorn_i915sim_live_objects());
  ASSERT_EQ(0, munmap(p, 4096));
  EXPECT_EQ(0u, vorn_i915sim_live_objects());
}

TEST_P(Objects, ManyMappedObjectsUseNoDescriptors) {
  // The count includes the two dot entries and the descriptor opendir itself uses. They add the
  // same amount on both calls, so only the difference matters.
  auto count_fds = [] {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (readdir(d))
      n++;
    closedir(d);
    return n;
  };
  const int before = count_fds();
  std::vector<drm_intel_bo *> bos;
  // With a descriptor for each mapping the count would grow by 2000, and a process limited to 1024
  // open files would fail before the end.
  for (int i = 0; i < 2000; i++) {
    drm_intel_bo *bo = drm_intel_bo_alloc(bufmgr_, "many", 4096, 4096);
    ASSERT_NE(bo, nullptr);
    ASSERT_EQ(0, drm_intel_gem_bo_map_gtt(bo));
    static_cast<uint32_t *>(bo->virt)[0] = i;
    bos.push_back(bo);
  }
  // Leaves room for a single descriptor, whatever the number of objects.
  EXPECT_LE(count_fds(), before + 1);
  for (size_t i = 0; i < bos.size(); i++) {
    // All objects are mapped at the same time, so a mapping that shared pages with a later one
    // would show the later number.
    EXPECT_EQ(i, static_cast<uint32_t *>(bos[i]->virt)[0]);
    drm_intel_bo_unreference(bos[i]);
  }
}

TEST_P(Objects, DontneedObjectsArePurgedUnderMemoryPressure) {
  drm_intel_bo *kept = drm_intel_bo_alloc(bufmgr_, "kept", 4096, 4096);
  drm_intel_bo *dropped = drm_intel_bo_alloc(bufmgr_, "dropped", 4096, 4096);
  ASSERT_TRUE(kept && dropped);
  // The result tells whether the pages are still there, 1 for kept and 0 for purged. Without
  // pressure the mark can be set and taken back freely.
  EXPECT_EQ(1, drm_intel_bo_madvise(dropped, I915_MADV_DONTNEED));
  EXPECT_EQ(1, drm_intel_bo_madvise(dropped, I915_MADV_WILLNEED));
  EXPECT_EQ(1, drm_intel_bo_madvise(dropped, I915_MADV_DONTNEED));
  // Pressure takes the pages of the object marked last as not needed. The kept one never had the
  // mark and must come through.
  vorn_i915sim_set_memory_pressure(1);
  EXPECT_EQ(0, drm_intel_bo_madvise(dropped, I915_MADV_WILLNEED));
  EXPECT_EQ(1, drm_intel_bo_madvise(kept, I915_MADV_WILLNEED));
  uint32_t word = 0;
  // Marking a purged object as needed does not bring it back, so reading it must fail.
  EXPECT_NE(0, drm_intel_bo_get_subdata(dropped, 0, 4, &word));
  // Under pressure a fresh DONTNEED goes at once.
  EXPECT_EQ(0, drm_intel_bo_madvise(kept, I915_MADV_DONTNEED));
  drm_intel_bo_unreference(kept);
  drm_intel_bo_unreference(dropped);
}

// The threads share one buffer manager and count failures in an atomic, which the main thread
// checks once after joining them.
TEST_P(Objects, EightThreadsAllocateAndMapAtOnce) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    // t is captured by value because the loop changes it while threads run. The rest is captured
    // by reference and outlives them, as they are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 60; i++) {
        // Sizes run from one to five pages and differ between threads in the same round: t = 3, i
        // = 4 gives 1 + 7 % 5 = 3 pages.
        const unsigned long size = 4096ul * (1 + (i + t) % 5);
        drm_intel_bo *bo = drm_intel_bo_alloc(bufmgr_, "thread", size, 4096);
        // Odd rounds map through the GTT and even ones through the CPU, so both paths run against
        // each other.
        if (!bo || (i % 2 ? drm_intel_gem_bo_map_gtt(bo) : drm_intel_bo_map(bo, 1)) != 0) {
          failures++;
          if (bo)
            drm_intel_bo_unreference(bo);
          continue;
        }
        auto *p = static_cast<uint32_t *>(bo->virt);
        // Thread and round together make the tag distinct: thread 3 in round 5 writes 0x00030005.
        // Pages shared by mistake with another thread would show a foreign tag.
        const uint32_t tag = (t << 16) | i;
        // A step of 97 words is 388 bytes, so every page of the object is touched several times
        // without writing all of it.
        for (size_t k = 0; k < size / 4; k += 97)
          p[k] = tag;
        uint32_t back = 0;
        if (drm_intel_bo_get_subdata(bo, 0, 4, &back) != 0 || back != tag)
          failures++;
        for (size_t k = 0; k < size / 4; k += 97)
          if (p[k] != tag)
            failures++;
        drm_intel_bo_unreference(bo);
      }
    });
  }
  for (std::thread &th : threads)
    th.join();
  EXPECT_EQ(0, failures.load());
}

// ---- fault injection --------------------------------------------------------

TEST_P(Objects, NthCreationFailsOnce) {
  // Counts creations from this call on: the second fails, and the third shows that the failure is
  // used up. Each allocation reaches the device because the fixture leaves buffer reuse off.
  vorn_i915sim_fail_create(2, ENOMEM);
  drm_intel_bo *a = drm_intel_bo_alloc(bufmgr_, "a", 4096, 4096);
  drm_intel_bo *b = drm_intel_bo_alloc(bufmgr_, "b", 4096, 4096);
  drm_intel_bo *c = drm_intel_bo_alloc(bufmgr_, "c", 4096, 4096);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  drm_intel_bo_unreference(a);
  drm_intel_bo_unreference(c);
}

TEST_P(Objects, InjectedRetryErrorsBecomeEio) {
  // libdrm retries EINTR and EAGAIN forever; the device never returns them.
  vorn_i915sim_fail_create(1, EINTR);
  // An EINTR that got through would be retried by drmIoctl and, as the failure happens once, the
  // retry would succeed and hide it. EIO reaches the caller.
  drm_i915_gem_create create{};
  create.size = 4096;
  EXPECT_EQ(EIO, ioctl_errno(DRM_IOCTL_I915_GEM_CREATE, &create));
}

TEST_P(Objects, ChosenParameterFailsUntilCleared) {
  int fences = 0;
  vorn_i915sim_fail_param(I915_PARAM_NUM_FENCES_AVAIL, EINVAL);
  EXPECT_EQ(-EINVAL, query_param(fd_, I915_PARAM_NUM_FENCES_AVAIL, &fences));
  int chip = 0;
  // The failure is tied to one parameter, so the others must go on answering.
  EXPECT_EQ(0, query_param(fd_, I915_PARAM_CHIPSET_ID, &chip));
  // An error of 0 removes the injected failure.
  vorn_i915sim_fail_param(I915_PARAM_NUM_FENCES_AVAIL, 0);
  EXPECT_EQ(0, query_param(fd_, I915_PARAM_NUM_FENCES_AVAIL, &fences));
  // Here 0 is a value: the query succeeds and reports that no fences are available, which differs
  // from a query that fails.
  vorn_i915sim_override_param(I915_PARAM_NUM_FENCES_AVAIL, 0);
  EXPECT_EQ(0, query_param(fd_, I915_PARAM_NUM_FENCES_AVAIL, &fences));
  EXPECT_EQ(0, fences);
}

// ---- bad requests -----------------------------------------------------------

TEST_P(Objects, BadRequestsGetKernelErrors) {
  // A real one-page object, so that the requests with a bad size, stride or mode get past the
  // handle lookup and fail for their own reason.
  drm_i915_gem_create create{};
  create.size = 4096;
  ASSERT_EQ(0, ioctl_errno(DRM_IOCTL_I915_GEM_CREATE, &create));
  const uint32_t h = create.handle;
  uint32_t buf[4];

  drm_i915_gem_create empty{};
  drm_gem_close close_bad{};
  close_bad.handle = 999;
  drm_i915_gem_pread past_end{};
  past_end.handle = h;
  // 4090 + 8 = 4098, two bytes past the end, although the start is inside the object.
  past_end.offset = 4090;
  past_end.size = 8;
  past_end.data_ptr = reinterpret_cast<uintptr_t>(buf);
  drm_i915_gem_pread bad_pointer{};
  bad_pointer.handle = h;
  bad_pointer.size = 16;
  // Address 8 is not mapped in a normal process, so a range that is itself valid fails when the
  // data is copied out.
  bad_pointer.data_ptr = 8;
  drm_i915_gem_pwrite no_handle{};
  no_handle.handle = 999;
  no_handle.size = 4;
  no_handle.data_ptr = reinterpret_cast<uintptr_t>(buf);
  int value;
  drm_i915_getparam_t unknown_param{};
  unknown_param.param = 9999;
  unknown_param.value = &value;
  // The value pointer stays null while the parameter is a known one, so the pointer is what fails.
  drm_i915_getparam_t null_value{};
  null_value.param = I915_PARAM_CHIPSET_ID;
  drm_i915_gem_set_tiling bad_stride{};
  bad_stride.handle = h;
  bad_stride.tiling_mode = I915_TILING_X;
  // X tiling needs a multiple of 512 bytes.
  bad_stride.stride = 500;
  drm_i915_gem_set_tiling bad_mode{};
  bad_mode.handle = h;
  bad_mode.tiling_mode = 7;
  // A stride that X tiling would take, which leaves the mode as the only thing wrong.
  bad_mode.stride = 512;
  drm_i915_gem_madvise bad_madv{};
  bad_madv.handle = h;
  bad_madv.madv = 5;
  drm_gem_open bad_name{};
  bad_name.name = 12345;
  drm_i915_gem_mmap map_past_end{};
  map_past_end.handle = h;
  // Twice the size of the object.
  map_past_end.size = 8192;
  drm_i915_gem_set_domain gpu_domain{};
  gpu_domain.handle = h;
  drm_i915_gem_wait wait_flags{};
  wait_flags.bo_handle = h;
  wait_flags.flags = 1;
  drm_i915_gem_context_destroy no_context{};
  no_context.ctx_id = 77;
  drm_i915_reg_read bad_register{};
  bad_register.offset = 0x1234;
  gpu_domain.read_domains = I915_GEM_DOMAIN_RENDER;

  struct Case {
    const char *what;
    unsigned long request;
    void *arg;
    int error;
  };
  // An unknown handle gives EINVAL when closed but ENOENT when written to. The last case passes a
  // valid argument, so its error comes from the command number.
  const Case cases[] = {
      {"create of 0 bytes", DRM_IOCTL_I915_GEM_CREATE, &empty, EINVAL},
      {"close of an unknown handle", DRM_IOCTL_GEM_CLOSE, &close_bad, EINVAL},
      {"pread past the end", DRM_IOCTL_I915_GEM_PREAD, &past_end, EINVAL},
      {"pread into a bad pointer", DRM_IOCTL_I915_GEM_PREAD, &bad_pointer, EFAULT},
      {"pwrite to an unknown handle", DRM_IOCTL_I915_GEM_PWRITE, &no_handle, ENOENT},
      {"unknown get-parameter", DRM_IOCTL_I915_GETPARAM, &unknown_param, EINVAL},
      {"get-parameter into null", DRM_IOCTL_I915_GETPARAM, &null_value, EFAULT},
      {"X tiling with a 500-byte stride", DRM_IOCTL_I915_GEM_SET_TILING, &bad_stride, EINVAL},
      {"tiling mode 7", DRM_IOCTL_I915_GEM_SET_TILING, &bad_mode, EINVAL},
      {"madvise 5", DRM_IOCTL_I915_GEM_MADVISE, &bad_madv, EINVAL},
      {"open of an unknown name", DRM_IOCTL_GEM_OPEN, &bad_name, ENOENT},
      {"CPU map past the end", DRM_IOCTL_I915_GEM_MMAP, &map_past_end, EINVAL},
      {"set-domain to a GPU domain", DRM_IOCTL_I915_GEM_SET_DOMAIN, &gpu_domain, EINVAL},
      {"wait with flags", DRM_IOCTL_I915_GEM_WAIT, &wait_flags, EINVAL},
      {"destroy of an unknown context", DRM_IOCTL_I915_GEM_CONTEXT_DESTROY, &no_context, ENOENT},
      {"register outside the list", DRM_IOCTL_I915_REG_READ, &bad_register, EINVAL},
      {"argument pointer null", DRM_IOCTL_I915_GEM_CREATE, nullptr, EFAULT},
      {"unknown driver ioctl", DRM_IOWR(DRM_COMMAND_BASE + 0x3f, drm_i915_gem_create), &create, EINVAL},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.error, ioctl_errno(c.request, c.arg)) << c.what;

  // Asks for the offset at which mmap on the device descriptor reaches this object.
  drm_i915_gem_mmap_gtt gtt{};
  gtt.handle = h;
  ASSERT_EQ(0, ioctl_errno(DRM_IOCTL_I915_GEM_MMAP_GTT, &gtt));
  // Offset 0 belongs to no object, the next one starts past the object's single page, and the last
  // is not on a page boundary.
  for (off_t offset : {off_t(0), off_t(gtt.offset + 4096), off_t(gtt.offset + 1)}) {
    // Cleared first, so that the EINVAL below is known to come from this mmap.
    errno = 0;
    EXPECT_EQ(MAP_FAILED, mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd_, offset)) << offset;
    EXPECT_EQ(EINVAL, errno);
  }
  // The offset is the right one here; the private mapping is what must be refused.
  EXPECT_EQ(MAP_FAILED, mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd_, gtt.offset));
  drm_gem_close gc{};
  gc.handle = h;
  EXPECT_EQ(0, ioctl_errno(DRM_IOCTL_GEM_CLOSE, &gc));
}

// Has no fixture, so it opens the device and restores the defaults itself.
TEST(SimDeviceConfig, EnvironmentChoosesChipAndAperture) {
  setenv("VORN_I915SIM_DEVID", "0x0116", 1);
  setenv("VORN_I915SIM_APERTURE", "64M", 1);
  // The environment is read on reset, so both variables have to be set before it.
  vorn_i915sim_reset();
  EXPECT_EQ(0x0116u, vorn_i915sim_chip_id());
  const int fd = open("/dev/dri/card0", O_RDWR);
  ASSERT_GE(fd, 0);
  drm_i915_gem_get_aperture ap{};
  ASSERT_EQ(0, drmIoctl(fd, DRM_IOCTL_I915_GEM_GET_APERTURE, &ap));
  EXPECT_EQ(64ull << 20, ap.aper_size);
  close(fd);
  // A chip the device cannot be leaves the default.
  setenv("VORN_I915SIM_DEVID", "0x1234", 1);
  unsetenv("VORN_I915SIM_APERTURE");
  vorn_i915sim_reset();
  EXPECT_EQ(0x2a42u, vorn_i915sim_chip_id());
  EXPECT_EQ(256ull << 20, vorn_i915sim_aperture_size());
  // The environment lasts as long as the process. Clearing the variable and resetting again keeps
  // later tests from starting with this setting.
  unsetenv("VORN_I915SIM_DEVID");
  vorn_i915sim_reset();
}

TEST(SimDeviceConfig, ChipTableAndRefusals) {
  vorn_i915sim_reset();
  const uint32_t gen6[] = {0x0102, 0x0112, 0x0122, 0x0106, 0x0116, 0x0126, 0x010a};
  const uint32_t gen4[] = {0x2972, 0x2982, 0x29a2, 0x2992, 0x2a02, 0x2a12, 0x2a42,
                           0x2e02, 0x2e12, 0x2e22, 0x2e32, 0x2e42, 0x2e92};
  for (uint32_t id : gen6)
    EXPECT_EQ(6, vorn_i915sim_chip_generation(id)) << std::hex << id;
  for (uint32_t id : {0x0042u, 0x0046u})
    EXPECT_EQ(5, vorn_i915sim_chip_generation(id)) << std::hex << id;
  for (uint32_t id : gen4)
    EXPECT_EQ(4, vorn_i915sim_chip_generation(id)) << std::hex << id;
  EXPECT_EQ(3, vorn_i915sim_chip_generation(0x2772));
  // 0 stands for an id the table does not have. The same id must be refused as a chip below.
  EXPECT_EQ(0, vorn_i915sim_chip_generation(0x1234));
  EXPECT_EQ(-1, vorn_i915sim_set_chip_id(0x1234));
  // One page is too small for an aperture and is refused.
  EXPECT_EQ(-1, vorn_i915sim_set_aperture_size(4096));
  // Other nodes are not there, and no real node is reached.
  errno = 0;
  EXPECT_EQ(-1, open("/dev/dri/card1", O_RDWR));
  EXPECT_EQ(ENOENT, errno);

  // libdrm_intel 2.4.114 knows every simulated chip but the two B43 ids,
  // for which its buffer manager refuses to start.
  std::vector<uint32_t> all(std::begin(gen6), std::end(gen6));
  all.insert(all.end(), std::begin(gen4), std::end(gen4));
  all.insert(all.end(), {0x0042, 0x0046, 0x2772});
  for (uint32_t id : all) {
    // The chip is changed before the device is opened, and each round gets a new descriptor and
    // manager, because libdrm settles on a chip when the manager starts.
    ASSERT_EQ(0, vorn_i915sim_set_chip_id(id));
    const int fd = open("/dev/dri/renderD128", O_RDWR);
    ASSERT_GE(fd, 0);
    drm_intel_bufmgr *b = drm_intel_bufmgr_gem_init(fd, 16384);
    const bool b43 = id == 0x2e42 || id == 0x2e92;
    // Checks both directions: the two B43 ids must give no manager, and all the others must give
    // one.
    EXPECT_EQ(!b43, b != nullptr) << std::hex << id;
    if (b)
      drm_intel_bufmgr_destroy(b);
    close(fd);
  }
  vorn_i915sim_reset();
}

}  // namespace
}  // namespace i915sim_test
