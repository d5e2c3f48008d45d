// What each opcode computes, once for the per-element and the batch
// interpreter: compute_<opcode> for every opcode whose form in
// prog_opcodes.def is not none. The form fixes the signature:
//   channel  float (float a[, float b[, float c]]), for each channel alike
//   scalar   float (float a[, float b]) of the sources' first channels,
//            replicated
//   reduce   float (const V &a[, b[, c]]), of whole source vectors,
//            replicated
//   vector   void (const V &a ..., R r, uint32_t written), a vector of
//            whole source vectors
//   expand   void (float a, float r[4]) of the source's first channel
//   bits     uint32_t (uint32_t a, uint32_t b), for each channel alike
//   pack     uint32_t (const float a[4]), replicated
//   unpack   float (uint32_t a, uint32_t c): channel c of the first
//            channel's bits
//   address  int32_t (float a): the address register
//   kill     bool (const float a[4]): whether the element is dropped
//   swizzle  float (float a), each channel after the source's swizzle
// `written` names the result channels that are stored; a vector function
// may give 0 for the others rather than compute them. Everything is inline so that each
// interpreter's dispatch folds it in.
#ifndef VORN_PROGRAM_PROG_OPCODE_COMPUTE_H
#define VORN_PROGRAM_PROG_OPCODE_COMPUTE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "program/prog_execute.h"
#include "program/prog_execute_ops.h"
#include "util/imports.h"

namespace prog_ops {

constexpr float kLog2E = 1.4426950216293335f;

inline float log2_double(float v) { return float(std::log(double(v)) * kLog2E); }

// Rounding toward zero in float: values past the int32 range are whole
// already and stay as they are. NaN gives 0.
inline float trunc_toward_zero(float v) { return v == v ? std::trunc(v) : 0.0f; }

inline float lit_z(float a0, float a1, float a3) {
  const float x = std::max(a0, 0.0f), y = std::max(a1, 0.0f);
  const float p = clampf(a3, -127.99609375f, 127.99609375f);
  if (x <= 0.0f)
    return 0.0f;
  if (y == 0.0f && p == 0.0f)
    return 1.0f;
  return float(std::pow(double(y), double(p)));
}

// ---- channel ----
inline float compute_ABS(float x) { return std::fabs(x); }
inline float compute_ADD(float x, float y) { return x + y; }
inline float compute_SUB(float x, float y) { return x - y; }
inline float compute_MUL(float x, float y) { return x * y; }
inline float compute_MAD(float x, float y, float z) { return x * y + z; }
inline float compute_LRP(float x, float y, float z) { return x * y + (1.0f - x) * z; }
inline float compute_MAX(float x, float y) { return x > y ? x : y; }
inline float compute_MIN(float x, float y) { return x < y ? x : y; }
inline float compute_CMP(float x, float y, float z) { return x < 0.0f ? y : z; }
inline float compute_MOV(float x) { return x; }
inline float compute_FLR(float x) { return std::floor(x); }
inline float compute_FRC(float x) { return x - std::floor(x); }
inline float compute_TRUNC(float x) { return trunc_toward_zero(x); }
inline float compute_SSG(float x) { return x > 0.0f ? 1.0f : x == 0.0f ? 0.0f : -1.0f; }
inline float compute_SEQ(float x, float y) { return x == y ? 1.0f : 0.0f; }
inline float compute_SNE(float x, float y) { return x != y ? 1.0f : 0.0f; }
inline float compute_SGE(float x, float y) { return x >= y ? 1.0f : 0.0f; }
inline float compute_SGT(float x, float y) { return x > y ? 1.0f : 0.0f; }
inline float compute_SLE(float x, float y) { return x <= y ? 1.0f : 0.0f; }
inline float compute_SLT(float x, float y) { return x < y ? 1.0f : 0.0f; }

// SWZ's selection and negation are its source fetch; the value passes.
inline float compute_SWZ(float x) { return x; }

// ---- scalar ----
inline float compute_RCP(float x) { return 1.0f / x; }
inline float compute_RCC(float x) {
  if (x == 1.0f)
    return 1.0f;
  const float q = 1.0f / x;
  const float lo = float_of(0x1F7FFFFDu), hi = float_of(0x5F82C2DCu);
  return std::signbit(q) ? clampf(q, -hi, -lo) : clampf(q, lo, hi);
}
inline float compute_RSQ(float x) { return 1.0f / std::sqrt(std::fabs(x)); }
inline float compute_EX2(float x) { return float(std::pow(2.0, double(x))); }
inline float compute_LG2(float x) { return x == 0.0f ? -3.4028234663852886e38f : log2_double(x); }
inline float compute_POW(float x, float y) { return float(std::pow(double(x), double(y))); }
inline float compute_COS(float x) { return std::cos(x); }
inline float compute_SIN(float x) { return std::sin(x); }
inline float compute_NOISE1(float x) { return _vorn_noise_1d(x); }

// ---- reduce ----
// V indexes a source vector: a pointer for the per-element interpreter, a
// lane of rows for the batch one.
template <class V>
inline float compute_DP2(const V &a, const V &b) {
  return a[0] * b[0] + a[1] * b[1];
}
template <class V>
inline float compute_DP2A(const V &a, const V &b, const V &c) {
  return a[0] * b[0] + a[1] * b[1] + c[0];
}
template <class V>
inline float compute_DP3(const V &a, const V &b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
template <class V>
inline float compute_DP4(const V &a, const V &b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}
template <class V>
inline float compute_DPH(const V &a, const V &b) {
  return a[0] * b[0] + a[1] * b[1] + b[3] + a[2] * b[2];
}
template <class V>
inline float compute_NOISE2(const V &a) {
  return _vorn_noise_2d(a[0], a[1]);
}
template <class V>
inline float compute_NOISE3(const V &a) {
  return _vorn_noise_3d(a[0], a[1], a[2]);
}
template <class V>
inline float compute_NOISE4(const V &a) {
  return _vorn_noise_4d(a[0], a[1], a[2], a[3]);
}

// ---- vector ----
// R indexes the result vector as V a source; SFL and STR read none.
template <class, class R>
inline void compute_SFL(R r, uint32_t) {
  r[0] = r[1] = r[2] = r[3] = 0.0f;
}
template <class, class R>
inline void compute_STR(R r, uint32_t) {
  r[0] = r[1] = r[2] = r[3] = 1.0f;
}
template <class V, class R>
inline void compute_DST(const V &a, const V &b, R r, uint32_t) {
  r[0] = 1.0f;
  r[1] = a[1] * b[1];
  r[2] = a[2];
  r[3] = b[3];
}
template <class V, class R>
inline void compute_XPD(const V &a, const V &b, R r, uint32_t) {
  const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
  r[0] = x;
  r[1] = y;
  r[2] = z;
  r[3] = 1.0f;
}
template <class V, class R>
inline void compute_X2D(const V &a, const V &b, const V &c, R r, uint32_t) {
  const float p = b[0] * c[0] + b[1] * c[1], q = b[0] * c[2] + b[1] * c[3];
  const float v[4] = {a[0] + p, a[1] + q, a[2] + p, a[3] + q};
  for (int i = 0; i < 4; i++)
    r[i] = v[i];
}
template <bool Four, class V, class R>
inline void normalize(const V &a, R r) {
  float n = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
  if (Four)
    n += a[3] * a[3];
  const float k = n == 0.0f ? 0.0f : 1.0f / std::sqrt(n);
  const float v[4] = {a[0] * k, a[1] * k, a[2] * k, Four ? a[3] * k : 0.0f};
  for (int c = 0; c < 4; c++)
    r[c] = v[c];
}
template <class V, class R>
inline void compute_NRM3(const V &a, R r, uint32_t) {
  normalize<false>(a, r);
}
template <class V, class R>
inline void compute_NRM4(const V &a, R r, uint32_t) {
  normalize<true>(a, r);
}
template <class V, class R>
inline void compute_RFL(const V &a, const V &b, R r, uint32_t) {
  const float k = 2.0f * (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const float v[3] = {k * a[0] - b[0], k * a[1] - b[1], k * a[2] - b[2]};
  for (int c = 0; c < 3; c++)
    r[c] = v[c];
  r[3] = 0.0f;  // no program writer asks for w
}
// z, a power, only where it is stored.
template <class V, class R>
inline void compute_LIT(const V &a, R r, uint32_t written) {
  const float y = std::max(a[0], 0.0f), z = written & WRITEMASK_Z ? lit_z(a[0], a[1], a[3]) : 0.0f;
  r[0] = 1.0f;
  r[1] = y;
  r[2] = z;
  r[3] = 1.0f;
}

// ---- expand ----
inline void compute_EXP(float s, float r[4]) {
  const float f = std::floor(s);
  if (f > 128.0f) {
    r[0] = r[2] = INFINITY;
  } else if (!(f >= -125.0f)) {  // NaN included
    r[0] = r[2] = 0.0f;
  } else {
    r[0] = std::ldexp(1.0f, int(f));
    r[2] = float(std::pow(2.0, double(s)));
  }
  r[1] = s - f;
  r[3] = 1.0f;
}
inline void compute_LOG(float s, float r[4]) {
  const float t = std::fabs(s);
  if (t == 0.0f) {
    r[0] = r[2] = -INFINITY;
    r[1] = 1.0f;
  } else if (std::isinf(t)) {
    r[0] = r[2] = INFINITY;
    r[1] = 1.0f;
  } else {
    int e = 0;
    const float m = std::frexp(t, &e);
    r[0] = float(e - 1);
    r[1] = 2.0f * m;
    r[2] = log2_double(t);
  }
  r[3] = 1.0f;
}
inline void compute_SCS(float s, float r[4]) {
  r[0] = std::cos(s);
  r[1] = std::sin(s);
  r[2] = r[3] = 0.0f;
}

// ---- bits ----
inline uint32_t compute_AND(uint32_t x, uint32_t y) { return x & y; }
inline uint32_t compute_OR(uint32_t x, uint32_t y) { return x | y; }
inline uint32_t compute_XOR(uint32_t x, uint32_t y) { return x ^ y; }
inline uint32_t compute_NOT(uint32_t x, uint32_t) { return ~x; }

// ---- pack ----
// The four bytes of PK4B and PK4UB, lowest first.
inline uint32_t pack_bytes(const float a[4], float lo, float scale, float offset) {
  uint32_t r = 0;
  for (int c = 0; c < 4; c++)
    r |= uint32_t(clampf(a[c], lo, 1.0f) * scale + offset) << (8 * c);
  return r;
}
inline uint32_t pack_ushort(float v) { return uint32_t(clampf(v, 0.0f, 1.0f) * 65535.0f + 0.5f); }
inline uint32_t compute_PK2H(const float a[4]) {
  return uint32_t(_vorn_half_from_float(a[0])) | uint32_t(_vorn_half_from_float(a[1])) << 16;
}
inline uint32_t compute_PK2US(const float a[4]) { return pack_ushort(a[0]) | pack_ushort(a[1]) << 16; }
inline uint32_t compute_PK4B(const float a[4]) { return pack_bytes(a, -1.0078740119934082f, 127.0f, 128.5f); }
inline uint32_t compute_PK4UB(const float a[4]) { return pack_bytes(a, 0.0f, 255.0f, 0.5f); }

// ---- unpack ----
inline float compute_UP2H(uint32_t v, uint32_t c) { return _vorn_float_from_half(uint16_t(v >> (16 * (c & 1)))); }
inline float compute_UP2US(uint32_t v, uint32_t c) {
  return float((v >> (16 * (c & 1))) & 0xFFFF) * 1.5259021893143654e-05f;
}
inline float compute_UP4B(uint32_t v, uint32_t c) {
  return float(int((v >> (8 * c)) & 0xFF) - 128) * 0.007874015718698502f;
}
inline float compute_UP4UB(uint32_t v, uint32_t c) { return float((v >> (8 * c)) & 0xFF) * 0.003921568859368563f; }

// ---- address ----
inline int32_t compute_ARL(float a) {
  const double x = double(a);
  const uint32_t hi = bits_of(float(x + 12582912.5)), lo = bits_of(float(12582912.5 - x));
  return int32_t(hi - lo) >> 1;
}

// ---- kill ----
inline bool compute_KIL(const float a[4]) { return a[0] < 0.0f || a[1] < 0.0f || a[2] < 0.0f || a[3] < 0.0f; }

// How many values a compute_ function takes: for all forms but vector
// (which takes the result and the written channels besides) the number of
// sources the interpreters fetch.
template <typename>
struct function_arity;
template <typename R, typename... A>
struct function_arity<R (*)(A...)> {
  static constexpr uint32_t value = sizeof...(A);
};
template <auto F>
constexpr uint32_t arity_of = function_arity<decltype(F)>::value;

// How many sources the interpreters fetch for an opcode: as many as its
// compute_ function takes, which for RFL is one more than the opcode table
// counts; the table's count where the interpreter does the work itself.
inline uint32_t sources_fetched(uint32_t opcode) {
  static constexpr uint8_t kFetched[] = {
#define VORN_OPCODE(name, mnemonic, srcs, dsts, reads, kind, form, batched) VORN_FETCHED_##form(name, srcs),
#define VORN_FETCHED_none(name, srcs) srcs
#define VORN_FETCHED_channel(name, srcs) arity_of<compute_##name>
#define VORN_FETCHED_scalar VORN_FETCHED_channel
#define VORN_FETCHED_reduce(name, srcs) arity_of<compute_##name<const float *>>
#define VORN_FETCHED_vector(name, srcs) arity_of<compute_##name<const float *, float *>> - 2
#define VORN_FETCHED_bits(name, srcs) 2
#define VORN_FETCHED_expand(name, srcs) 1
#define VORN_FETCHED_pack VORN_FETCHED_expand
#define VORN_FETCHED_unpack VORN_FETCHED_expand
#define VORN_FETCHED_address VORN_FETCHED_expand
#define VORN_FETCHED_kill VORN_FETCHED_expand
#define VORN_FETCHED_swizzle VORN_FETCHED_expand
#include "program/prog_opcodes.def"
#undef VORN_FETCHED_swizzle
#undef VORN_FETCHED_kill
#undef VORN_FETCHED_address
#undef VORN_FETCHED_unpack
#undef VORN_FETCHED_pack
#undef VORN_FETCHED_expand
#undef VORN_FETCHED_bits
#undef VORN_FETCHED_vector
#undef VORN_FETCHED_reduce
#undef VORN_FETCHED_scalar
#undef VORN_FETCHED_channel
#undef VORN_FETCHED_none
#undef VORN_OPCODE
  };
  return opcode < std::size(kFetched) ? kFetched[opcode] : 0;
}

// Whether the batch interpreter runs an opcode.
inline bool opcode_batched(uint32_t opcode) {
  static constexpr bool kBatched[] = {
#define VORN_OPCODE(name, mnemonic, srcs, dsts, reads, kind, form, batched) VORN_BATCHED_##batched,
#define VORN_BATCHED_yes true
#define VORN_BATCHED_no false
#include "program/prog_opcodes.def"
#undef VORN_BATCHED_no
#undef VORN_BATCHED_yes
#undef VORN_OPCODE
  };
  return opcode < std::size(kBatched) && kBatched[opcode];
}

}  // namespace prog_ops

#endif
