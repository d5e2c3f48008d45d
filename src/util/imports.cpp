// The utility layer shared by every module.
#include "util/imports.h"

#include <dlfcn.h>
#include <locale.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::array<float, 256> make_ubyte_to_float_table() {
  std::array<float, 256> table{};
  // Multiplying by the rounded reciprocal still gives exactly 1.0 for entry 255.
  constexpr float step = 1.0f / 255.0f;
  for (unsigned i = 0; i < 256; i++)
    table[i] = static_cast<float>(i) * step;
  return table;
}

}  // namespace

// Built by the compiler: nothing to fill, nothing to race on.
constinit const std::array<float, 256> _vorn_ubyte_to_float_table = make_ubyte_to_float_table();

uint8_t _vorn_float_to_ubyte(float v) {
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  // The sign bit alone decides, so -0.0 and NaNs with the sign set also give 0.
  if (bits & 0x80000000u)
    return 0;
  // Compared as integers, positive floats keep their order. Everything from 255/256 up gives 255,
  // including infinity and positive NaNs.
  if (bits > 0x3f7effffu)
    return 255;
  // At 32768 a float's last mantissa byte counts 1/256ths: adding it
  // rounds 256 p to the nearest integer, ties to even.
  const float p = v * 0.99609375f;
  // For v = 0.5, p is 0.498046875 and 256 p is 127.5; the tie goes to the even 128, which is then
  // read from the low byte of the sum.
  const float s = p + 32768.0f;
  return static_cast<uint8_t>(std::bit_cast<uint32_t>(s) & 0xff);
}

namespace {

uint32_t float_bits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

float bits_float(uint32_t u) {
  float f;
  memcpy(&f, &u, sizeof f);
  return f;
}

// Bits 22-16 of the mantissa of sqrt(1 + i/128) for i < 128 and of
// sqrt(2 + (i-128)/64) above.
uint16_t sqrt_table[256];

// Created on first use and kept for the life of the process.
locale_t c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

int _vorn_format_message_v(char *buffer, size_t size, const char *fmt, va_list args) {
  // Returns the length the full text needs, so a result of size or more means the text was cut.
  return vsnprintf(buffer, size, fmt, args);
}

int _vorn_format_message(char *buffer, size_t size, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = _vorn_format_message_v(buffer, size, fmt, args);
  va_end(args);
  return n;
}

uint16_t _vorn_half_from_float(float value) {
  const uint32_t bits = float_bits(value);
  const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
  const int e = static_cast<int>((bits >> 23) & 0xFF);
  const uint32_t m = bits & 0x7FFFFF;
  // Zeros and float denormals lie far below the smallest half and become a zero of the same sign.
  if (e == 0)
    return sign;
  // Infinity keeps an empty mantissa; a NaN gets mantissa 1 so that it does not turn into
  // infinity, and its payload is lost.
  if (e == 255)
    return static_cast<uint16_t>(sign | 0x7C00 | (m ? 1 : 0));
  const int exp = e - 127;
  if (exp < -24)
    return sign;
  // The result is a half denormal, counted in units of 2^-24. For 2^-15 the implicit bit is
  // shifted right by 14, giving 512, and 512 * 2^-24 is 2^-15 again.
  if (exp <= -15)
    return static_cast<uint16_t>(sign | ((m | 0x800000) >> (-1 - exp)));
  // The low 13 mantissa bits are cut off, not rounded: 1.0 gives 0x3C00 and 65535 gives 0x7BFF,
  // which is 65504. From 65536 on the result is infinity.
  if (exp <= 15)
    return static_cast<uint16_t>(sign | ((exp + 15) << 10) | (m >> 13));
  return static_cast<uint16_t>(sign | 0x7C00);
}

float _vorn_float_from_half(uint16_t half) {
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
  const uint32_t x = (half >> 10) & 0x1F;
  const uint32_t f = half & 0x3FF;
  if (x == 0) {
    const float magnitude = static_cast<float>(f) * 0x1p-24f;
    return sign ? -magnitude : magnitude;
  }
  if (x == 31)
    return bits_float(sign | 0x7F800000 | (f ? 1 : 0));
  // Moves the exponent from bias 15 to bias 127, a difference of 112: 0x3C00 has exponent field
  // 15, which becomes 127, so the result is 1.0.
  return bits_float(sign | ((x + 112) << 23) | (f << 13));
}

void _vorn_init_sqrt_table() {
  for (uint32_t i = 0; i < 128; i++) {
    const float one = bits_float(0x3F800000 | (i << 16));  // 1 + i/128
    const float two = bits_float(0x40000000 | (i << 16));  // 2 + i/64
    sqrt_table[i] = static_cast<uint16_t>((float_bits(std::sqrt(one)) >> 16) & 0x7F);
    sqrt_table[128 + i] = static_cast<uint16_t>((float_bits(std::sqrt(two)) >> 16) & 0x7F);
  }
}

// Approximate square root from the table, which _vorn_init_sqrt_table must have filled first. The
// sign of x is ignored, so a negative x gives the root of its magnitude.
float _vorn_sqrt_lookup(float x) {
  if (x == 0.0f)
    return 0.0f;
  const uint32_t bits = float_bits(x);
  const int exp = static_cast<int>((bits >> 23) & 0xFF) - 127;
  uint32_t index = (bits >> 16) & 0x7F;
  // An odd exponent cannot be halved evenly, so its spare factor of 2 goes into the mantissa by
  // using the table's upper half. For x = 8 the exponent is 3, the entry is that of sqrt(2) and
  // the halved exponent is 1, giving 2.828125. The shift rounds down, so this also holds for
  // negative exponents.
  if (exp & 1)
    index |= 0x80;
  const int result_exp = exp >> 1;
  return bits_float((static_cast<uint32_t>(result_exp + 127) << 23) | (static_cast<uint32_t>(sqrt_table[index]) << 16));
}

float _vorn_fast_inv_sqrt(float x) {
  const float h = 0.5f * x;
  // The integer subtraction and shift roughly negate and halve the exponent, which gives a first
  // guess for positive x. The two Newton steps below then refine it.
  float y = bits_float((0xBE6EFCBAu - float_bits(x)) >> 1);
  y = y * (1.5f - h * y * y);
  y = y * (1.5f - h * y * y);
  return y;
}

double _vorn_sqrt_double(double x) { return std::sqrt(x); }

// Parses with a point as the decimal separator, whatever locale the application has set.
float _vorn_strtof_c_locale(const char *text, char **end) { return strtof_l(text, end, c_locale()); }

double _vorn_strtod_c_locale(const char *text, char **end) { return strtod_l(text, end, c_locale()); }

char *_vorn_duplicate_string(const char *text) {
  if (!text)
    return nullptr;
  const size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(malloc(n));
  if (copy)
    memcpy(copy, text, n);
  return copy;
}

const char *_vorn_read_env(const char *name) { return getenv(name); }

void *_vorn_binary_search(const void *key, const void *array, size_t count, size_t element_size,
                          int (*compare)(const void *, const void *)) {
  return bsearch(key, array, count, element_size, compare);
}

unsigned _vorn_bit_count(uint32_t value) { return static_cast<unsigned>(__builtin_popcount(value)); }

// Positions count from 1 and 0 means no bit is set: 8 gives 4.
unsigned _vorn_find_first_set(uint32_t value) { return static_cast<unsigned>(__builtin_ffs(static_cast<int>(value))); }

unsigned _vorn_find_first_set64(uint64_t value) {
  const uint32_t low = static_cast<uint32_t>(value);
  if (low)
    return _vorn_find_first_set(low);
  const uint32_t high = static_cast<uint32_t>(value >> 32);
  // Tests for zero first, since adding 32 to an empty result would report bit 32.
  return high ? _vorn_find_first_set(high) + 32 : 0;
}

void _vorn_fill_u16(uint16_t *dest, uint16_t value, size_t count) {
  for (size_t i = 0; i < count; i++)
    dest[i] = value;
}

// Weights each character by its position, so swapping characters changes the sum; the weight is 0
// at every hundredth one. "ab" gives 1 * 97 + 2 * 98 + 2 + 2 = 297.
uint32_t _vorn_string_checksum(const char *text) {
  uint32_t sum = 0;
  uint32_t i = 0;
  for (; text[i]; i++)
    sum += ((i + 1) % 100) * static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
  return sum + i + 2;
}

// Unlike realloc, this frees the old block even when the new one cannot be allocated. The caller
// must drop its old pointer in either case, and a null result means the contents are gone.
void *_vorn_resize_block(void *old_block, size_t old_size, size_t new_size) {
  void *block = malloc(new_size);
  if (block && old_block)
    memcpy(block, old_block, old_size < new_size ? old_size : new_size);
  free(old_block);
  return block;
}

void *_vorn_alloc_aligned(size_t size, size_t alignment) {
  // posix_memalign refuses alignments below a pointer's; a larger one still
  // satisfies the caller.
  if (alignment == 0 || (alignment & (alignment - 1)))
    return nullptr;
  if (alignment < sizeof(void *))
    alignment = sizeof(void *);
  void *block = nullptr;
  if (posix_memalign(&block, alignment, size) != 0)
    return nullptr;
  return block;
}

void *_vorn_calloc_aligned(size_t size, size_t alignment) {
  void *block = _vorn_alloc_aligned(size, alignment);
  if (block)
    memset(block, 0, size);
  return block;
}

// Frees the old block on failure too, as _vorn_resize_block does. Bytes past old_size are left
// uninitialised.
void *_vorn_realloc_aligned(void *old_block, size_t old_size, size_t new_size, size_t alignment) {
  void *block = _vorn_alloc_aligned(new_size, alignment);
  if (block && old_block)
    memcpy(block, old_block, old_size < new_size ? old_size : new_size);
  free(old_block);
  return block;
}

void _vorn_free_block(void *block) { free(block); }

// The global flag lets libraries opened later resolve against this one's symbols; lazy binding
// puts off a missing function until it is first called.
void *_vorn_dl_open(const char *library) { return dlopen(library, RTLD_LAZY | RTLD_GLOBAL); }

void *_vorn_dl_symbol(void *handle, const char *name) { return dlsym(handle, name); }

void _vorn_dl_close(void *handle) { dlclose(handle); }

void _vorn_debug_log(gl_context * /*ctx*/, const char * /*fmt*/, ...) {}
