// Copies between a tiled object and the linear view a fence gives of it.
#include "tiling.h"

#include <algorithm>
#include <cstring>

namespace vorn_i915sim {

namespace {

// Calls f(view offset, object offset, bytes with memory behind them, bytes)
// for each contiguous run of the view, in order.
template <typename F>
void for_each_run(const TileShape &t, int64_t pitch, int64_t size, F &&f) {
  if (pitch <= 0)
    return;
  for (int64_t y = 0; y * pitch < size; y++)
    for (int64_t xb = 0; xb < pitch; xb += t.run) {
      const int64_t at = y * pitch + xb;
      if (at >= size)
        return;
      const int64_t n = std::min(t.run, size - at);
      const int64_t tiled = tiled_offset(t, pitch, xb, y);
      f(at, tiled, std::clamp<int64_t>(size - tiled, 0, n), n);
    }
}

}  // namespace

void merge_linear_view(const TileShape &t, int64_t pitch, uint8_t *tiled, const uint8_t *view, const uint8_t *base,
                       int64_t size) {
  for_each_run(t, pitch, size, [&](int64_t at, int64_t to, int64_t backed, int64_t) {
    if (memcmp(view + at, base + at, backed) == 0)
      return;
    for (int64_t i = 0; i < backed; i++)
      if (view[at + i] != base[at + i])
        tiled[to + i] = view[at + i];
  });
}

void fill_linear_view(const TileShape &t, int64_t pitch, const uint8_t *tiled, uint8_t *view, uint8_t *base,
                      int64_t size) {
  for_each_run(t, pitch, size, [&](int64_t at, int64_t from, int64_t backed, int64_t n) {
    memcpy(view + at, tiled + from, backed);
    memset(view + at + backed, 0, n - backed);
    memcpy(base + at, view + at, n);
  });
}

}  // namespace vorn_i915sim
