// Small routines shared by every module: half floats, square roots,
// locale-independent number parsing, strings, allocation, bit scans, size
// rounding, the dynamic loader and the (silent) informational log.
#ifndef VORN_UTIL_IMPORTS_H
#define VORN_UTIL_IMPORTS_H

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct gl_context;

// Byte to float: entry i = i x (1/255 in single precision).
extern const std::array<float, 256> _vorn_ubyte_to_float_table;
// Float to byte: negatives (and -0, negative NaNs) 0, 0.99609375 and up 255,
// else v x 255 rounded to nearest even.
uint8_t _vorn_float_to_ubyte(float v);

int _vorn_format_message(char *buffer, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int _vorn_format_message_v(char *buffer, size_t size, const char *fmt, va_list args);

// Truncating conversions; NaN keeps only a mantissa of 1.
uint16_t _vorn_half_from_float(float value);
float _vorn_float_from_half(uint16_t half);

void _vorn_init_sqrt_table();
float _vorn_sqrt_lookup(float x);
float _vorn_fast_inv_sqrt(float x);
double _vorn_sqrt_double(double x);

float _vorn_strtof_c_locale(const char *text, char **end);
double _vorn_strtod_c_locale(const char *text, char **end);

char *_vorn_duplicate_string(const char *text);
const char *_vorn_read_env(const char *name);
void *_vorn_binary_search(const void *key, const void *array, size_t count, size_t element_size,
                          int (*compare)(const void *, const void *));

unsigned _vorn_bit_count(uint32_t value);
// 1-based index of the lowest set bit, 0 for 0.
unsigned _vorn_find_first_set(uint32_t value);
unsigned _vorn_find_first_set64(uint64_t value);
// n rounded up to a multiple of a (a > 0).
template <typename T>
constexpr T _vorn_align(T n, std::type_identity_t<T> a) {
  return (n + a - 1) / a * a;
}
// The size of the next smaller mipmap level: half, and never below 1.
constexpr uint32_t _vorn_minify(uint32_t n) { return n > 1 ? n / 2 : 1; }
// The number of doublings of 1 that reach at least n.
constexpr uint32_t _vorn_ceil_log2(uint64_t n) {
  uint32_t log2 = 0;
  for (uint64_t i = 1; i < n; i *= 2)
    log2++;
  return log2;
}
void _vorn_fill_u16(uint16_t *dest, uint16_t value, size_t count);
uint32_t _vorn_string_checksum(const char *text);

// Both free the old block even when the new allocation fails.
void *_vorn_resize_block(void *old_block, size_t old_size, size_t new_size);
void *_vorn_realloc_aligned(void *old_block, size_t old_size, size_t new_size, size_t alignment);
void *_vorn_alloc_aligned(size_t size, size_t alignment);
void *_vorn_calloc_aligned(size_t size, size_t alignment);
void _vorn_free_block(void *block);

void *_vorn_dl_open(const char *library);
void *_vorn_dl_symbol(void *handle, const char *name);
void _vorn_dl_close(void *handle);

// Informational messages (the context may be null); they are discarded.
void _vorn_debug_log(gl_context *ctx, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

#endif
