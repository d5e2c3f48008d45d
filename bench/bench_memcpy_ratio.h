// The ratio of a benchmark's speed to memcpy of the same bytes, both measured
// in the same run: the "x_memcpy" counter (1.0: as fast as memcpy; the
// pack benchmarks count the client bytes they write).
#ifndef VORN_BENCH_BENCH_MEMCPY_RATIO_H
#define VORN_BENCH_BENCH_MEMCPY_RATIO_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <vector>

// Thread CPU time, so that other work on a shared machine counts for neither
// side of the ratio.
inline double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The median thread time of reps runs of run, the first `warm` of them
// untimed, in seconds.
template <class Run>
double median_seconds(int reps, int warm, Run &&run) {
  std::vector<double> times;
  for (int rep = 0; rep < reps; ++rep) {
    const double start = thread_seconds();
    run();
    benchmark::ClobberMemory();
    if (rep >= warm)
      times.push_back(thread_seconds() - start);
  }
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

// The median of a few timed copies of warm buffers, in seconds.
inline double memcpy_seconds(size_t bytes) {
  std::vector<unsigned char> src(bytes, 0x5A), dst(bytes);
  const double seconds = median_seconds(13, 2, [&] { std::memcpy(dst.data(), src.data(), bytes); });
  benchmark::DoNotOptimize(dst.data());
  return seconds;
}

// Declared just before the timed loop: memcpy is timed first, then the
// loop, and the counter set when the benchmark function returns.
class memcpy_ratio {
 public:
  memcpy_ratio(benchmark::State &state, size_t bytes)
      : state_(state), memcpy_(memcpy_seconds(bytes)), start_(thread_seconds()) {}
  ~memcpy_ratio() {
    const double per_iteration = (thread_seconds() - start_) / double(state_.iterations() ? state_.iterations() : 1);
    state_.counters["x_memcpy"] = benchmark::Counter(memcpy_ / per_iteration);
  }
  memcpy_ratio(const memcpy_ratio &) = delete;
  memcpy_ratio &operator=(const memcpy_ratio &) = delete;

 private:
  benchmark::State &state_;
  double memcpy_;
  double start_;
};

#endif
