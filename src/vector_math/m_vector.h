// Vectors of up to four floats per vertex, the unit every pipeline stage
// reads and writes.
#ifndef VORN_VECTOR_MATH_M_VECTOR_H
#define VORN_VECTOR_MATH_M_VECTOR_H

#include <cstdint>

// Flag bits: bit c set means component c holds data; clear means it holds
// its default (0, 0, 0, 1) in every element.
constexpr uint32_t VEC4_COMPONENT_BITS = 0xf;
constexpr uint32_t VEC4_OWNS_STORAGE = 0x10;
// The component bits that an s-component result sets.
constexpr uint32_t vec4_size_flags(uint32_t size) { return (1u << size) - 1; }

struct vector4f_block {
  float (*base)[4];  // element 0
  float *first;      // where reads and writes start; equals base here
  uint32_t count;    // elements in use
  uint32_t stride;   // bytes between elements; 0 repeats one element
  uint32_t size;     // components in use, 1-4
  uint32_t flags;
  void *storage;  // owned block, when VEC4_OWNS_STORAGE
  uint32_t storage_count;
};

// Points the vector at caller-owned data, 16 bytes per element.
void _tnl_vec4_init(vector4f_block *vec, uint32_t flags, float (*data)[4]);
// Gives the vector its own block of count elements; on failure the
// pointers stay null (callers test storage).
void _tnl_vec4_allocate(vector4f_block *vec, uint32_t flags, uint32_t count, uint32_t alignment);
void _tnl_vec4_release(vector4f_block *vec);
// Writes component c's default into count elements and marks it clean.
void _tnl_vec4_fill_default_component(vector4f_block *vec, uint32_t count, uint32_t c);
// Debug listing on stderr; with apply_cull_flags only elements whose
// cull_flags byte is non-zero.
void _tnl_vec4_print(const vector4f_block *vec, const uint8_t *cull_flags, bool apply_cull_flags);

// Element i of a vector, honouring its stride.
inline float *vec4_element(const vector4f_block *vec, uint32_t i) {
  return reinterpret_cast<float *>(reinterpret_cast<char *>(vec->first) + static_cast<uintptr_t>(i) * vec->stride);
}

#endif
