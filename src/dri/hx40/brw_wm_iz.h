// What the generation 4/5 windower puts in a pixel shader thread's payload
// for the depth, stencil and kill state it draws with: the kernels are laid
// out by these rows, and the simulated device dispatches by them.
#pragma once

#include <cstdint>

// Bits of the state index (the WM program key's depth_stencil_bits).
enum : uint32_t {
  BRW_WM_IZ_PS_KILL_ALPHATEST = 0x1,
  BRW_WM_IZ_PS_COMPUTES_DEPTH = 0x2,
  BRW_WM_IZ_DEPTH_WRITE_ENABLE = 0x4,
  BRW_WM_IZ_DEPTH_TEST_ENABLE = 0x8,
  BRW_WM_IZ_STENCIL_WRITE_ENABLE = 0x10,
  BRW_WM_IZ_STENCIL_TEST_ENABLE = 0x20,
};

// Bits of a row: 0-1 the mode, then source depth, source depth to the
// render target, destination depth and destination stencil.
enum : uint32_t { BRW_WM_IZ_SD = 0x4, BRW_WM_IZ_SDRT = 0x8, BRW_WM_IZ_DD = 0x10, BRW_WM_IZ_DS = 0x20 };

struct brw_wm_iz_rows {
  uint32_t value;
  uint8_t rows[8];
  uint8_t count;
};
inline constexpr brw_wm_iz_rows kBrwWmIzRows[] = {
    {0x0e, {5, 13, 21, 29}, 4},
    {0x0a, {6, 7, 22, 23}, 4},
    {0x19, {10, 11, 14, 15, 26, 27, 30, 31}, 8},
    {0x2e, {37, 45}, 2},
    {0x2a, {38, 39}, 2},
    {0x39, {42, 43, 46, 47, 58, 59, 62, 63}, 8},
    {0x21, {49}, 1},
    {0x29, {51, 54, 55}, 3},
    {0x2d, {53}, 1},
    {0x3d, {57, 61}, 2},
};

// The row of each of the 64 state indices (0 where none is listed).
struct brw_wm_iz_table {
  uint32_t row[64] = {};
  constexpr brw_wm_iz_table() {
    for (const brw_wm_iz_rows &r : kBrwWmIzRows)
      for (unsigned i = 0; i < r.count; i++)
        row[r.rows[i]] = r.value;
  }
};
inline constexpr brw_wm_iz_table kBrwWmIzTable;
