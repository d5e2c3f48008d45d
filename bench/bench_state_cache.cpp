// State-cache lookups: one hash and one chain walk per find, whatever the
// number of items (the table grows with them).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "vorn_platform/i915sim.h"

namespace {

// Fills a state cache with the given number of entries and keeps their keys, so the benchmark can
// ask for each one again. The simulated chip is reset and given its id before the device is
// opened, and teardown runs backwards: cache, buffer manager, record, descriptor.
struct cache_bench {
  explicit cache_bench(unsigned items) {
    vorn_i915sim_reset();
    vorn_i915sim_set_chip_id(0x0102);
    fd = ::open("/dev/dri/card0", O_RDWR | O_CLOEXEC);
    // Zeroed memory stands in for full context creation; only the buffer manager and the cache are
    // set up on top of it.
    brw = static_cast<brw_context_record *>(std::calloc(1, sizeof(brw_context_record)));
    brw->intel.bufmgr = drm_intel_bufmgr_gem_init(fd, 16384);
    brw_state_cache_init(brw);
    for (uint32_t k = 0; k < items; k++) {
      // The first word alone makes every key distinct. The same 32 bytes are also stored as the
      // entry's data.
      const uint32_t key[8] = {k, k * 3, 7, 9, k ^ 0x55, 0, 1, 2};
      keys.emplace_back(key, key + 8);
      drm_intel_bo_unreference(
          brw_state_cache_upload_simple(&brw->state_cache, BRW_VS_PROG, key, sizeof key, nullptr, 0, key, sizeof key));
    }
  }
  ~cache_bench() {
    brw_destroy_cache(brw);
    drm_intel_bufmgr_destroy(brw->intel.bufmgr);
    std::free(brw);
    ::close(fd);
  }
  int fd;
  brw_context_record *brw;
  std::vector<std::vector<uint32_t>> keys;
};

void BM_StateCacheFind(benchmark::State &state) {
  cache_bench b(static_cast<unsigned>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    const std::vector<uint32_t> &key = b.keys[i++ % b.keys.size()];
    // The length must equal the sizeof key used at upload, 8 words of 4 bytes. Every key was
    // stored, so this measures hits; the reference obtained is dropped each time so that counts do
    // not build up.
    drm_intel_bo *bo = brw_state_cache_find(&b.brw->state_cache, BRW_VS_PROG, key.data(), 32, nullptr, 0, nullptr);
    benchmark::DoNotOptimize(bo);
    drm_intel_bo_unreference(bo);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StateCacheFind)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
