/*
 * Sets up, fills and prints vectors of four-float elements. A vector either borrows its data
 * through init or owns a block through allocate, and the ownership flag tells release which it is.
 * init overwrites the flags, so an owned block must be released first or release will no longer
 * free it. Both start with the four component bits set; the fill function clears a bit once it has
 * written that component's default.
 */
#include "vector_math/m_vector.h"

#include <cstdio>

#include "util/imports.h"

namespace {
constexpr float component_default[4] = {0.0f, 0.0f, 0.0f, 1.0f};
}

void _tnl_vec4_init(vector4f_block *vec, uint32_t flags, float (*data)[4]) {
  vec->base = data;
  vec->first = data ? data[0] : nullptr;
  vec->count = 0;
  vec->stride = 4 * sizeof(float);
  vec->size = 2;
  vec->flags = flags | VEC4_COMPONENT_BITS;
}

// The byte count is formed in size_t rather than in 32 bits, where a large count could wrap.
// storage_count becomes 0 if the allocation fails.
void _tnl_vec4_allocate(vector4f_block *vec, uint32_t flags, uint32_t count, uint32_t alignment) {
  void *block = _vorn_alloc_aligned(static_cast<size_t>(count) * 4 * sizeof(float), alignment);
  vec->storage = block;
  vec->base = static_cast<float(*)[4]>(block);
  vec->first = static_cast<float *>(block);
  vec->storage_count = block ? count : 0;
  vec->count = 0;
  vec->stride = 4 * sizeof(float);
  vec->size = 2;
  vec->flags = flags | VEC4_COMPONENT_BITS | VEC4_OWNS_STORAGE;
}

void _tnl_vec4_release(vector4f_block *vec) {
  if (!(vec->flags & VEC4_OWNS_STORAGE))
    return;
  _vorn_free_block(vec->storage);
  vec->flags &= ~VEC4_OWNS_STORAGE;
  vec->base = nullptr;
  vec->first = nullptr;
  vec->storage = nullptr;
}

// Steps 16 bytes per element whatever the stride, so the vector must be packed. For c = 3 it
// writes 1.0 as w and clears flag 0x8.
void _tnl_vec4_fill_default_component(vector4f_block *vec, uint32_t count, uint32_t c) {
  float(*elements)[4] = reinterpret_cast<float(*)[4]>(vec->first);
  for (uint32_t i = 0; i < count; i++)
    elements[i][c] = component_default[c];
  vec->flags &= ~(1u << c);
}

void _tnl_vec4_print(const vector4f_block *vec, const uint8_t *cull_flags, bool apply_cull_flags) {
  static const char *const formats[5] = {
      "%d:\t0, 0, 0, 1\n", "%d:\t%f, 0, 0, 1\n", "%d:\t%f, %f, 0, 1\n", "%d:\t%f, %f, %f, 1\n", "%d:\t%f, %f, %f, %f\n",
  };
  const char *format = formats[vec->size <= 4 ? vec->size : 4];
  auto print_element = [&](uint32_t index, const float *v) {
    std::fprintf(stderr, format, index, v[0], v[1], v[2], v[3]);
  };
  auto element_from_base = [&](uint32_t i) {
    return reinterpret_cast<const float *>(reinterpret_cast<const char *>(vec->base) +
                                           static_cast<uintptr_t>(i) * vec->stride);
  };
  // Number of elements between base and first: 32 bytes at stride 16 give 2. Stride 0 is kept out
  // because it would divide by zero.
  const uint32_t lead =
      vec->stride
          ? static_cast<uint32_t>(
                (reinterpret_cast<const char *>(vec->first) - reinterpret_cast<const char *>(vec->base)) / vec->stride)
          : 0;
  std::fprintf(stderr, "data-start\n");
  uint32_t i = 0;
  for (; i < lead; i++)
    print_element(i, element_from_base(i));
  std::fprintf(stderr, "start-count(%u)\n", vec->count);
  const uint32_t end = lead + vec->count;
  for (; i < end; i++)
    if (!apply_cull_flags || cull_flags[i])
      print_element(i, element_from_base(i));
  for (uint32_t c = vec->size; c < 4; c++) {
    if (vec->flags & (1u << c))
      continue;
    std::fprintf(stderr, "checking col %u is clean as advertised ", c);
    // end stands for no failure, since j stays below it; the scan stops at the first wrong
    // element.
    uint32_t failed = end;
    for (uint32_t j = 0; j < end && failed == end; j++)
      if (element_from_base(j)[c] != component_default[c])
        failed = j;
    if (failed == end)
      std::fprintf(stderr, " --> ok\n");
    else
      std::fprintf(stderr, " --> Failed at %u ******\n", failed);
  }
}
