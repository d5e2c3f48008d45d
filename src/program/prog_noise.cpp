// Simplex gradient noise for the NOISE1..NOISE4 opcodes, after Gustavson's
// reference formulation over Perlin's improved-noise permutation.
#include <array>
#include <cstdint>

#include "program/prog_execute.h"

namespace {

// Computes repeatable gradient noise in one to four dimensions. The 2D to 4D functions skew the
// point to find its grid cell, unskew to get its offset from the cell's first corner, and order
// the offset's coordinates to choose the remaining corners of the simplex around it. A corner's
// wrapped grid coordinates are hashed through chained permutation look-ups, the hash picks a
// gradient, and the contributions are weighted by distance and summed. The 1D function does the
// same with the two neighbouring whole numbers. The tables are compile-time constants, so calls
// share no mutable state.
constexpr uint8_t kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// The permutation twice in a row, so that sums of a wrapped coordinate and
// an earlier look-up never need wrapping again.
constexpr std::array<uint8_t, 512> make_perm() {
  std::array<uint8_t, 512> p{};
  for (int i = 0; i < 512; i++)
    p[i] = kPermutation[i & 255];
  return p;
}
// The largest index used is a wrapped coordinate 255, plus a corner step 1, plus a look-up 255:
// 511, the last entry.
constexpr std::array<uint8_t, 512> perm = make_perm();

// For each pattern of the six pairwise comparisons of four offsets, the rank
// of each coordinate in ascending order; patterns no ordering gives stay 0.
constexpr std::array<std::array<uint8_t, 4>, 64> make_simplex_table() {
  std::array<std::array<uint8_t, 4>, 64> t{};
  for (int a = 0; a < 4; a++)
    for (int b = 0; b < 4; b++)
      for (int c = 0; c < 4; c++)
        for (int d = 0; d < 4; d++) {
          // Only the 24 orderings of four distinct ranks fill a row.
          if (a == b || a == c || a == d || b == c || b == d || c == d)
            continue;
          // Ranks 3, 1, 2, 0 give 32 + 16 + 0 + 4 + 2 + 1 = 55, so row 55 holds {3, 1, 2, 0}. The
          // 4D noise builds its row with the same weights, and the two must stay in step.
          const int row = (a > b) * 32 + (a > c) * 16 + (b > c) * 8 + (a > d) * 4 + (b > d) * 2 + (c > d);
          t[row] = {uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)};
        }
  return t;
}
constexpr std::array<std::array<uint8_t, 4>, 64> simplex = make_simplex_table();

// Floor as the reference computes it (0 maps to -1); the value is clamped
// into int range first since only its low bits and the offset matter.
int fast_floor(float x) {
  constexpr float kLimit = 268435456.0f;  // four of these still sum in int range
  // Written as a negated test so that NaN also lands on the lower limit; converting NaN to int is
  // undefined.
  if (!(x > -kLimit))
    x = -kLimit;
  if (x > kLimit)
    x = kLimit;
  // The int conversion truncates toward zero, hence the extra step down: -1.5 becomes -1, then -2.
  // Negative whole numbers also land one lower, so -2 gives -3 with an offset of 1.
  return x > 0 ? int(x) : int(x) - 1;
}

// The low three bits give a slope of 1 to 8 and the fourth its sign: hash 11 gives -4x.
float grad1(int hash, float x) {
  const int h = hash & 15;
  float g = 1.0f + float(h & 7);
  if (h & 8)
    g = -g;
  return g * x;
}

// Eight gradients: one bit chooses which coordinate is doubled, two choose the signs. Hash 5 gives
// -y + 2x.
float grad2(int hash, float x, float y) {
  const int h = hash & 7;
  const float u = h < 4 ? x : y, v = h < 4 ? y : x;
  return ((h & 1) ? -u : u) + ((h & 2) ? -2.0f * v : 2.0f * v);
}

// Sums two different coordinates with signs from the low bits. That makes twelve gradients for
// sixteen hashes, so 12 to 15 repeat earlier ones: 12 gives y + x, as 0 does.
float grad3(int hash, float x, float y, float z) {
  const int h = hash & 15;
  const float u = h < 8 ? x : y;
  const float v = h < 4 ? y : (h == 12 || h == 14) ? x : z;
  return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

// Leaves out one of the four coordinates and signs the other three: 4 * 8 = 32 gradients, one per
// hash value.
float grad4(int hash, float x, float y, float z, float t) {
  const int h = hash & 31;
  const float u = h < 24 ? x : y, v = h < 16 ? y : z, w = h < 8 ? z : t;
  return ((h & 1) ? -u : u) + ((h & 2) ? -v : v) + ((h & 4) ? -w : w);
}

// A corner's contribution: t^4 g when t = radius - |offset|^2 is not negative.
template <typename G>
float corner(float t, G gradient) {
  // The gradient is a callable so that corners out of reach skip the hash look-ups. The weight
  // falls to 0 at the radius, so dropping them causes no jump.
  if (t < 0.0f)
    return 0.0f;
  t *= t;
  return t * t * gradient();
}

}  // namespace

float _vorn_noise_1d(float x) {
  const int i0 = fast_floor(x), i1 = i0 + 1;
  const float x0 = x - float(i0), x1 = x0 - 1.0f;
  // Within the floor's unclamped range both offsets are at most 1 in size, so neither weight base
  // is negative and no cut-off is needed. At a whole x the result is 0: one offset is 0 and the
  // other has weight 0.
  float t0 = 1.0f - x0 * x0;
  t0 *= t0;
  float t1 = 1.0f - x1 * x1;
  t1 *= t1;
  const float n0 = t0 * t0 * grad1(perm[i0 & 255], x0);
  const float n1 = t1 * t1 * grad1(perm[i1 & 255], x1);
  return 0.25f * (n0 + n1);
}

float _vorn_noise_2d(float x, float y) {
  constexpr float F2 = 0.3660253882408142f, G2 = 0.21132487058639526f, G2_LAST = 0.5773502588272095f;
  // Moving the point along the diagonal turns the triangular grid into unit squares, where a floor
  // finds the cell; t below undoes this for the cell's origin.
  const float s = (x + y) * F2;
  const int i = fast_floor(x + s), j = fast_floor(y + s);
  const float t = float(i + j) * G2;
  const float x0 = x - (float(i) - t), y0 = y - (float(j) - t);
  // The larger offset tells which half of the square holds the point; a tie takes the step in y.
  const int i1 = x0 > y0 ? 1 : 0, j1 = x0 > y0 ? 0 : 1;
  // A unit step in the skewed grid is shorter by G2 in each coordinate once unskewed, so G2 is
  // added back. After both steps that leaves 1 - 2 * G2, which is G2_LAST.
  const float x1 = x0 - float(i1) + G2, y1 = y0 - float(j1) + G2;
  const float x2 = x0 - G2_LAST, y2 = y0 - G2_LAST;
  // The mask also wraps negative cells: -1 becomes 255.
  const int ii = i & 255, jj = j & 255;
  const float n0 = corner(0.5f - x0 * x0 - y0 * y0, [&] { return grad2(perm[ii + perm[jj]], x0, y0); });
  const float n1 = corner(0.5f - x1 * x1 - y1 * y1, [&] { return grad2(perm[ii + i1 + perm[jj + j1]], x1, y1); });
  const float n2 = corner(0.5f - x2 * x2 - y2 * y2, [&] { return grad2(perm[ii + 1 + perm[jj + 1]], x2, y2); });
  return 40.0f * (n0 + n1 + n2);
}

float _vorn_noise_3d(float x, float y, float z) {
  constexpr float F3 = 0.333333333f, G3 = 0.166666667f;
  const float s = (x + y + z) * F3;
  const int i = fast_floor(x + s), j = fast_floor(y + s), k = fast_floor(z + s);
  const float t = float(i + j + k) * G3;
  const float x0 = x - (float(i) - t), y0 = y - (float(j) - t), z0 = z - (float(k) - t);
  int c1[3], c2[3];  // the offsets of the two middle corners
  auto set = [](int *c, int a, int b, int d) { c[0] = a, c[1] = b, c[2] = d; };
  // The second corner steps along the largest offset, the third along the two largest. Offsets
  // 0.5, 0.2, 0.3 give (1, 0, 0), then (1, 0, 1).
  if (x0 >= y0) {
    if (y0 >= z0)
      set(c1, 1, 0, 0), set(c2, 1, 1, 0);
    else if (x0 >= z0)
      set(c1, 1, 0, 0), set(c2, 1, 0, 1);
    else
      set(c1, 0, 0, 1), set(c2, 1, 0, 1);
  } else {
    if (y0 < z0)
      set(c1, 0, 0, 1), set(c2, 0, 1, 1);
    else if (x0 < z0)
      set(c1, 0, 1, 0), set(c2, 0, 1, 1);
    else
      set(c1, 0, 1, 0), set(c2, 1, 1, 0);
  }
  const int ii = i & 255, jj = j & 255, kk = k & 255;
  // The unskew term is G3 times the number of steps taken to the corner, so it must match the
  // offsets passed with it.
  auto contribution = [&](const int *c, float unskew) {
    const float dx = x0 - float(c[0]) + unskew, dy = y0 - float(c[1]) + unskew, dz = z0 - float(c[2]) + unskew;
    return corner(0.6f - dx * dx - dy * dy - dz * dz,
                  [&] { return grad3(perm[ii + c[0] + perm[jj + c[1] + perm[kk + c[2]]]], dx, dy, dz); });
  };
  const int c0[3] = {0, 0, 0}, c3[3] = {1, 1, 1};
  return 32.0f *
         (contribution(c0, 0.0f) + contribution(c1, G3) + contribution(c2, 2.0f * G3) + contribution(c3, 3.0f * G3));
}

float _vorn_noise_4d(float x, float y, float z, float w) {
  constexpr float F4 = 0.30901700258255005f;
  // Entries 0 to 3 are the multiples of the unskew factor that are added; the last is 1 minus four
  // times it and is subtracted instead.
  constexpr float G4[5] = {0.0f, 0.13819660246372223f, 0.27639320492744446f, 0.4145898222923279f, 0.4472135901451111f};
  const float s = (x + y + z + w) * F4;
  const int i = fast_floor(x + s), j = fast_floor(y + s), k = fast_floor(z + s), l = fast_floor(w + s);
  const float t = float(i + j + k + l) * G4[1];
  const float d0[4] = {x - (float(i) - t), y - (float(j) - t), z - (float(k) - t), w - (float(l) - t)};
  // Equal offsets compare false, which ranks the later coordinate higher; four equal offsets give
  // row 0, ranks 0, 1, 2, 3.
  const int row = (d0[0] > d0[1]) * 32 + (d0[0] > d0[2]) * 16 + (d0[1] > d0[2]) * 8 + (d0[0] > d0[3]) * 4 +
                  (d0[1] > d0[3]) * 2 + (d0[2] > d0[3]);
  const std::array<uint8_t, 4> &rank = simplex[row];
  const int wrapped[4] = {i & 255, j & 255, k & 255, l & 255};
  float n = 0.0f;
  // Corner n steps in the n highest-ranked coordinates. With ranks 3, 1, 2, 0, corner 2 needs a
  // rank of at least 2 and so steps in x and z.
  for (int corner_index = 0; corner_index <= 4; corner_index++) {
    int step[4];
    float d[4];
    for (int c = 0; c < 4; c++) {
      // The last corner steps in every coordinate and is offset by 1 - 4 G4.
      step[c] = corner_index == 4 ? 1 : rank[c] >= 4 - corner_index ? 1 : 0;
      d[c] = corner_index == 4 ? d0[c] - G4[4] : d0[c] - float(step[c]) + G4[corner_index];
    }
    n += corner(0.6f - d[0] * d[0] - d[1] * d[1] - d[2] * d[2] - d[3] * d[3], [&] {
      const int h = perm[wrapped[0] + step[0] +
                         perm[wrapped[1] + step[1] + perm[wrapped[2] + step[2] + perm[wrapped[3] + step[3]]]]];
      return grad4(h, d[0], d[1], d[2], d[3]);
    });
  }
  return 27.0f * n;
}
