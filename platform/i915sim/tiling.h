// The generation 4-6 tile layouts, without bit-6 swizzling. A tile is 4 KiB;
// tiles follow each other in row-major order across the pitch, which is a
// whole number of tile widths.
//   X: 512 bytes x 8 rows, each row of 512 bytes contiguous.
//   Y: 128 bytes x 32 rows in columns 16 bytes wide: the 32 rows of one
//      column (512 bytes) come before the next column.
#pragma once

#include <cstdint>

#include <libdrm/i915_drm.h>

namespace vorn_i915sim {

struct TileShape {
  int64_t width;   // bytes of one tile row
  int64_t height;  // rows
  int64_t run;     // bytes of a row that stay contiguous in memory
};

constexpr int64_t kTileBytes = 4096;
constexpr TileShape kTileX = {512, 8, 512};
constexpr TileShape kTileY = {128, 32, 16};

constexpr TileShape tile_shape(uint32_t tiling) { return tiling == I915_TILING_Y ? kTileY : kTileX; }

constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
constexpr int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// Where byte `xb` of row `y` lives, relative to the surface's first tile.
// A tile row spans height x pitch bytes, also when the pitch is not a whole
// number of tiles (the hardware computes it so; the result is garbage).
constexpr int64_t tiled_offset(const TileShape &t, int64_t pitch, int64_t xb, int64_t y) {
  const int64_t row_of_tiles = floor_div(y, t.height) * t.height * pitch;
  const int64_t tile = floor_div(xb, t.width) * kTileBytes;
  const int64_t in_row = floor_mod(y, t.height) * t.run;
  const int64_t column = floor_mod(xb, t.width) / t.run * (t.run * t.height);
  return row_of_tiles + tile + column + in_row + floor_mod(xb, t.run);
}

// The linear view of a tiled object that a fence gives the GTT: byte y *
// pitch + x of the view is tiled_offset(x, y) of the object. Bytes of the
// view whose tiled place lies past the object (a last, partial row of
// tiles) have no memory behind them: they read as zeros and writes to them
// are lost.
//
// The view is kept beside the object's memory with a copy of itself as of
// the last synchronisation (`base`). Synchronising writes every byte where
// the view differs from `base` (written through the GTT since) into the
// object, then fills view and base from the object again, so writes made
// through either path between two synchronisations both survive unless they
// hit the same byte (the GTT's write wins).
void merge_linear_view(const TileShape &t, int64_t pitch, uint8_t *tiled, const uint8_t *view, const uint8_t *base,
                       int64_t size);
void fill_linear_view(const TileShape &t, int64_t pitch, const uint8_t *tiled, uint8_t *view, uint8_t *base,
                      int64_t size);

}  // namespace vorn_i915sim
