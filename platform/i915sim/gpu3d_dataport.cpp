// The data port's answers to the constant-buffer reads of the VS and WM
// threads: the binding-table entry the message names, through the
// unit's binding table, is a buffer surface whose SURFACE_STATE gives its
// base address and, split over the width, height and depth fields, its
// number of elements; the format gives an element's size.
#include <algorithm>
#include <cstring>

#include "gpu3d_state.h"

namespace vorn_i915sim {

namespace {

constexpr uint32_t kSurfaceBuffer = 4;

// Bytes of an element of the buffer formats modelled.
unsigned buffer_element_bytes(uint32_t format) { return format == 0x000 ? 16 : 0; }  // R32G32B32A32_FLOAT

}  // namespace

bool Gpu3d::constant_read(const BindingTable &table, unsigned index, uint64_t offset, void *out, unsigned size) {
  Surface3d surf;
  if (!binding_surface(table, index, &surf))
    return false;
  if (surf.type != kSurfaceBuffer) {
    problem("constant read of surface %u: surface type %u, not a buffer", index, surf.type);
    return false;
  }
  const unsigned element = buffer_element_bytes(surf.format);
  if (!element) {
    problem("constant read of surface %u: buffer format 0x%03x is not modelled", index, surf.format);
    return false;
  }
  // A buffer's element count less one: 7 bits in the width field, 13 in
  // the height field, 7 in the depth field.
  const uint32_t width = surf.width - 1, height = surf.height - 1, depth = surf.depth - 1;
  if (width > 0x7f || depth > 0x7f) {
    problem("constant read of surface %u: buffer width field 0x%x and depth field 0x%x", index, width, depth);
    return false;
  }
  const uint64_t elements = (uint64_t(width) | uint64_t(height) << 7 | uint64_t(depth) << 20) + 1;
  const uint64_t bytes = elements * element;
  if (surf.origin + bytes > surf.size) {
    problem("constant buffer surface %u: %llu bytes at 0x%08llx run past the end of its object", index,
            static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(surf.address));
    return false;
  }
  // The hardware answers a read past the buffer's end with zeros; a
  // thread that relies on that reads something it never bound.
  std::memset(out, 0, size);
  if (offset + size > bytes) {
    problem("constant read of %u bytes at %llu of the %llu-byte buffer at surface %u", size,
            static_cast<unsigned long long>(offset), static_cast<unsigned long long>(bytes), index);
    if (offset >= bytes)
      return true;
  }
  std::memcpy(out, surf.mem + surf.origin + offset, size_t(std::min<uint64_t>(size, bytes - offset)));
  return true;
}

void Gpu3d::bind_constant_reads(eu_exec::eu_machine &m, const BindingTable &table) {
  m.hooks.constant_read = [this, table](unsigned index, uint64_t offset, void *out, unsigned size) {
    return constant_read(table, index, offset, out, size);
  };
}

}  // namespace vorn_i915sim
