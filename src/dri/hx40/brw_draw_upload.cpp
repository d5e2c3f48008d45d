// Vertex and index data into bos: buffer objects are used in place, client
// memory is copied into one streaming upload bo per batch.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_defines.h"
#include "dri/intel/intel_buffer_objects.h"
#include "dri/intel/intel_reg.h"
#include "main/arrayobj.h"
#include "main/bufferobj.h"
#include "main/enums.h"
#include "main/errors.h"
#include "vbo/vbo.h"

namespace {

using vb = PKT_3DSTATE_VERTEX_BUFFERS;
using ve = PKT_3DSTATE_VERTEX_ELEMENTS;
constexpr uint32_t DOMAIN_VERTEX = 0x20;
constexpr uint32_t FORMAT_B8G8R8A8_UNORM = 0x0c0;
// Each request is rounded up to this and a new bo starts at 0, so upload offsets stay multiples of
// 64.
constexpr uint64_t UPLOAD_ALIGN = 64;

// Surface formats by component count 1-4: normalized, then not normalized.
struct format_row {
  GLenum type;
  uint16_t normalized[4];
  uint16_t scaled[4];
};
constexpr format_row kFormats[] = {
    {GL_FLOAT, {0x0d8, 0x085, 0x040, 0x000}, {0x0d8, 0x085, 0x040, 0x000}},
    {GL_DOUBLE, {0x08d, 0x005, 0x198, 0x197}, {0x08d, 0x005, 0x198, 0x197}},
    {GL_HALF_FLOAT, {0x10e, 0x0d0, 0x084, 0x084}, {0x10e, 0x0d0, 0x084, 0x084}},
    {GL_INT, {0x0f2, 0x08c, 0x044, 0x004}, {0x0f8, 0x095, 0x045, 0x007}},
    {GL_UNSIGNED_INT, {0x0f1, 0x08b, 0x043, 0x003}, {0x0f9, 0x096, 0x046, 0x008}},
    {GL_SHORT, {0x10b, 0x0cd, 0x19d, 0x081}, {0x11e, 0x0f6, 0x19e, 0x093}},
    {GL_UNSIGNED_SHORT, {0x10a, 0x0cc, 0x19c, 0x080}, {0x11f, 0x0f7, 0x19f, 0x094}},
    {GL_BYTE, {0x141, 0x107, 0x194, 0x0c9}, {0x149, 0x11c, 0x195, 0x0f4}},
    {GL_UNSIGNED_BYTE, {0x140, 0x106, 0x193, 0x0c7}, {0x14a, 0x11d, 0x196, 0x0f5}},
};

// Component controls: store the source (1), 0 (2) or 1.0 (3).
constexpr uint32_t VFCOMP_STORE_SRC = 1, VFCOMP_STORE_0 = 2, VFCOMP_STORE_1_FLT = 3;
constexpr uint32_t components(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  return intel_pack(ve::component0, x) | intel_pack(ve::component1, y) | intel_pack(ve::component2, z) |
         intel_pack(ve::component3, w);
}
// Indexed by component count minus one. Components the array does not supply come from (0, 0, 0,
// 1), so a two-component array reads as (x, y, 0, 1.0).
constexpr uint32_t kComponentControls[4] = {
    components(VFCOMP_STORE_SRC, VFCOMP_STORE_0, VFCOMP_STORE_0, VFCOMP_STORE_1_FLT),
    components(VFCOMP_STORE_SRC, VFCOMP_STORE_SRC, VFCOMP_STORE_0, VFCOMP_STORE_1_FLT),
    components(VFCOMP_STORE_SRC, VFCOMP_STORE_SRC, VFCOMP_STORE_SRC, VFCOMP_STORE_1_FLT),
    components(VFCOMP_STORE_SRC, VFCOMP_STORE_SRC, VFCOMP_STORE_SRC, VFCOMP_STORE_SRC),
};
// Controls 1, 2, 2, 3 must pack from the top bits down. A changed field position fails the build
// here.
static_assert(kComponentControls[0] == 0x12230000u);

// The object named 0 stands for client memory, where Ptr is a real address; with any other object
// Ptr is a byte offset into it.
bool in_buffer_object(const gl_client_array_state *array) { return array->Buffer && array->Buffer->Name != 0; }

// Buffer index and valid bit move down one bit on generation 6.
uint32_t buffer_index(const brw_context_record *brw, intel_field gen4, intel_field gen6, uint32_t index) {
  return intel_pack(brw->intel.gen >= 6 ? gen6 : gen4, index);
}
uint32_t element_valid_bit(const brw_context_record *brw) {
  return intel_flag(brw->intel.gen >= 6 ? ve::valid_gen6 : ve::valid);
}

void out_of_memory(brw_context_record *brw, const char *what) {
  char message[64];
  std::snprintf(message, sizeof message, "uploading %s", what);
  brw_upload_failed(brw, message);
}

// The mapping lasts only for the copy. The caller keeps its reference to bo whether or not this
// succeeds.
bool write_through_gtt(drm_intel_bo *bo, uint32_t offset, const void *src, size_t bytes) {
  if (drm_intel_gem_bo_map_gtt(bo) != 0 || !bo->virt)
    return false;
  std::memcpy(static_cast<uint8_t *>(bo->virt) + offset, src, bytes);
  drm_intel_gem_bo_unmap_gtt(bo);
  return true;
}

// Takes over the caller's reference to bo and drops the one in the slot. A borrowed bo must be
// referenced before the call.
void replace_bo(drm_intel_bo **slot, drm_intel_bo *bo) {
  drm_intel_bo_unreference(*slot);
  *slot = bo;
}

}  // namespace

// Gives the bytes of one component, or 0 for an unlisted type. brw_upload_indices tests for that 0
// before it divides by the size.
uint32_t brw_gl_type_size(GLenum type) {
  switch (type) {
  case GL_BYTE:
  case GL_UNSIGNED_BYTE: return 1;
  case GL_SHORT:
  case GL_UNSIGNED_SHORT:
  case GL_HALF_FLOAT: return 2;
  case GL_INT:
  case GL_UNSIGNED_INT:
  case GL_FLOAT: return 4;
  case GL_DOUBLE: return 8;
  default: return 0;
  }
}

// BGRA bytes are matched first because the table is keyed by type and count alone. A bad size or
// unlisted type gives 0, but so do four floats, so a caller cannot read 0 as failure.
uint32_t brw_vertex_surface_format(const gl_client_array_state *array) {
  if (array->Type == GL_UNSIGNED_BYTE && array->normalized && array->Format == GL_BGRA)
    return FORMAT_B8G8R8A8_UNORM;
  if (array->Size < 1 || array->Size > 4)
    return 0;
  for (const format_row &row : kFormats)
    if (row.type == array->Type)
      return (array->normalized ? row.normalized : row.scaled)[array->Size - 1];
  return 0;
}

// Reserves space in the upload bo without writing to it. The caller receives its own reference and
// must drop it or hand it to replace_bo. On false, *bo is null and *offset is not set.
bool brw_draw_upload_data(brw_context_record *brw, uint64_t bytes, drm_intel_bo **bo, uint32_t *offset) {
  *bo = nullptr;
  // Rounds up to a multiple of 64: 100 bytes take 128, 64 take 64 and 0 take 0.
  const uint64_t rounded = (bytes + UPLOAD_ALIGN - 1) / UPLOAD_ALIGN * UPLOAD_ALIGN;
  // Offsets are 32 bits wide, so a request near 4 GiB is refused before the uint32_t conversion
  // below could cut it short.
  if (rounded > UINT32_MAX - BRW_UPLOAD_BO_MIN)
    return false;
  // A bo without enough room is dropped, not grown. Earlier users hold their own references, so
  // their data stays valid while this request starts a new bo at 0.
  if (!brw->vertex_upload_bo || brw->vertex_upload_bo->size < brw->vertex_upload_offset + rounded) {
    brw_release_bo(&brw->vertex_upload_bo);
    brw->vertex_upload_bo =
        drm_intel_bo_alloc(brw->intel.bufmgr, "temporary VBO", std::max<uint64_t>(rounded, BRW_UPLOAD_BO_MIN), 1);
    brw->vertex_upload_offset = 0;
    if (!brw->vertex_upload_bo)
      return false;
  }
  drm_intel_bo_reference(brw->vertex_upload_bo);
  *bo = brw->vertex_upload_bo;
  *offset = brw->vertex_upload_offset;
  brw->vertex_upload_offset += uint32_t(rounded);
  return true;
}

// Returns a CPU pointer into a stream bo that stays mapped between calls, so small uploads need no
// mapping of their own. The caller fills the space and owns the reference in *bo. Null means the
// request was too large, or that allocation or mapping failed.
void *brw_constant_upload(brw_context_record *brw, uint32_t bytes, uint32_t align, drm_intel_bo **bo,
                          uint32_t *offset) {
  *bo = nullptr;
  if (bytes > BRW_CONSTANT_STREAM_SIZE)
    return nullptr;
  // The mask works only if align is a power of two: offset 70 with align 32 gives (70 + 31) & ~31
  // = 96.
  uint32_t start = (brw->constant_stream_offset + align - 1) & ~(align - 1);
  drm_intel_bo *stream = brw->constant_stream_bo;
  if (!stream || uint64_t{start} + bytes > stream->size) {
    // The old stream goes first, so a failure below leaves the context with no stream and the next
    // call tries again.
    brw_release_constant_stream(brw);
    stream = drm_intel_bo_alloc(brw->intel.bufmgr, "constant stream", BRW_CONSTANT_STREAM_SIZE, 4096);
    if (!stream)
      return nullptr;
    if (drm_intel_gem_bo_map_gtt(stream) != 0 || !stream->virt) {
      drm_intel_bo_unreference(stream);
      return nullptr;
    }
    // Stored only after mapping succeeds, because brw_release_constant_stream unmaps the bo it
    // finds here.
    brw->constant_stream_bo = stream;
    start = 0;
  }
  brw->constant_stream_offset = start + bytes;
  drm_intel_bo_reference(stream);
  *bo = stream;
  *offset = start;
  return static_cast<uint8_t *>(stream->virt) + start;
}

void brw_release_constant_stream(brw_context_record *brw) {
  if (brw->constant_stream_bo)
    drm_intel_gem_bo_unmap_gtt(brw->constant_stream_bo);
  brw_release_bo(&brw->constant_stream_bo);
  brw->constant_stream_offset = 0;
}

// Copies one client array, or an interleaved group that starts with it, and points input at the
// copy. input->count must be set first. A failed mapping returns false after input->bo was already
// replaced, so the draw must be given up.
bool brw_copy_array_to_upload(brw_context_record *brw, brw_vertex_input *input, uint32_t dst_stride,
                              uint32_t last_bytes) {
  const gl_client_array_state *array = input->array;
  const uint64_t bytes = uint64_t{input->count} * dst_stride;
  drm_intel_bo *bo = nullptr;
  uint32_t offset = 0;
  if (!brw_draw_upload_data(brw, bytes, &bo, &offset))
    return false;
  replace_bo(&input->bo, bo);
  input->offset = offset;
  const uint32_t src_stride = uint32_t(array->Stride);
  // A source stride of 0 means one value for all vertices, so the copy keeps 0 and the fetch never
  // steps past its single element.
  input->stride = src_stride != 0 ? dst_stride : 0;
  if (drm_intel_gem_bo_map_gtt(bo) != 0 || !bo->virt)
    return false;
  uint8_t *dst = static_cast<uint8_t *>(bo->virt) + offset;
  // Equal strides allow one block copy. Three vertices with stride 16 and last_bytes 12 copy 48 -
  // 16 + 12 = 44 bytes.
  if (dst_stride == src_stride) {
    // The last element is read only as far as its data reaches: the
    // application's array may end there.
    if (bytes)
      std::memcpy(dst, array->Ptr, bytes - dst_stride + std::min(last_bytes, dst_stride));
  } else {
    // Unequal strides pack the data: 12-byte positions spaced 32 bytes apart end up 12 apart.
    const GLubyte *src = array->Ptr;
    for (uint32_t i = 0; i < input->count; i++, dst += dst_stride, src += src_stride)
      std::memcpy(dst, src, dst_stride);
  }
  drm_intel_gem_bo_unmap_gtt(bo);
  return true;
}

// Lists the enabled inputs, binds buffer objects in place, queues client arrays for copying, then
// adds the resulting bos for validation. An early return skips the remaining steps, after setting
// Fallback or reporting the failure.
void brw_upload_vertices(brw_context_record *brw) {
  intel_context_record *intel = &brw->intel;
  brw_vertex_input *upload[BRW_VERTEX_INPUTS];
  uint32_t upload_count = 0;
  uint32_t interleave = 0;
  const GLubyte *base = nullptr;

  // Whether the packets can differ from the last ones made: a new list,
  // or an input with new data or a new place.
  bool changed = false;
  uint32_t count = 0;
  // Clearing the lowest set bit visits inputs in ascending order: 0b1010 gives 1, then 3. This
  // order decides each input's slot in the packets.
  for (uint32_t bits = brw_vs_inputs_used(brw); bits; bits &= bits - 1) {
    const unsigned i = unsigned(__builtin_ctz(bits));
    if (i < BRW_VERTEX_INPUTS && brw->vertex_inputs[i].array) {
      if (count >= BRW_MAX_ENABLED_INPUTS) {
        intel->Fallback = 1;
        return;
      }
      // Compared before the next line overwrites the entry left by the previous call.
      changed |= brw->enabled_inputs[count] != &brw->vertex_inputs[i];
      brw->enabled_inputs[count++] = &brw->vertex_inputs[i];
    }
  }
  // A shorter list with the same leading entries passes the test in the loop, so the count is
  // compared too.
  changed |= count != brw->emitted_vertex_packets.count;
  brw->enabled_input_count = count;

  for (uint32_t n = 0; n < brw->enabled_input_count; n++) {
    brw_vertex_input *input = brw->enabled_inputs[n];
    const gl_client_array_state *array = input->array;
    const uint32_t stride = uint32_t(array->Stride);
    input->element_size = brw_gl_type_size(array->Type) * uint32_t(std::max(array->Size, 0));
    if (in_buffer_object(array)) {
      drm_intel_bo *bo = intel_bufferobj_get_bo(intel, intel_buffer_object(array->Buffer), INTEL_READ);
      if (bo != input->bo) {
        if (bo)
          drm_intel_bo_reference(bo);
        replace_bo(&input->bo, bo);
        changed = true;
      }
      if (!bo) {
        // The local changed flag is lost on this return, yet the input's bo was just replaced by
        // null, so the change is recorded directly.
        brw->vertex_inputs_changed = 1;
        return out_of_memory(brw, "a vertex buffer");
      }
      const uint32_t offset = uint32_t(reinterpret_cast<uintptr_t>(array->Ptr));
      changed |= input->offset != offset || input->stride != stride || input->count != array->MaxElem;
      input->offset = offset;
      input->stride = stride;
      input->count = array->MaxElem;
      continue;
    }
    // Client arrays count as changed on each draw; brw_emit_vertex_packets still drops packets
    // that turn out equal.
    changed = true;
    // The count is kept in 32 bits: a maximum index of 0xffffffff cannot
    // be fetched from one bo anyway, and wraps to 0 rather than past it.
    input->count = stride != 0 ? brw->draw_max_index + 1 : 1;
    // An input that still holds a bo is not copied again. A new copy needs the bo cleared first,
    // as brw_release_vertex_inputs does.
    if (input->bo)
      continue;
    upload[upload_count++] = input;
    brw->uploaded_inputs |= 1u << input->attribute;
    if (input->attribute == 0) {
      if (stride == 0) {
        intel->Fallback = 1;
        return;
      }
      interleave = stride;
      base = array->Ptr;
    } else if (interleave != 0) {
      // To share one copy, an array needs the same stride and a start at most one stride after
      // base. With base 1000 and stride 24, 1012 fits (delta 12) but 996 does not (delta -4).
      const ptrdiff_t delta = array->Ptr - base;
      if (stride != interleave || delta < 0 || delta > ptrdiff_t{interleave})
        interleave = 0;
    }
  }

  if (interleave != 0 && upload_count > 1 && interleave <= 256) {
    brw_vertex_input *first = upload[0];
    uint32_t last_bytes = 0;
    // Finds how far into a vertex the arrays reach: 12 bytes at 0 and 4 bytes at 12 give 16, even
    // with a stride of 24.
    for (uint32_t n = 0; n < upload_count; n++)
      last_bytes = std::max(last_bytes, uint32_t(upload[n]->array->Ptr - base) + upload[n]->element_size);
    if (!brw_copy_array_to_upload(brw, first, interleave, last_bytes))
      return out_of_memory(brw, "vertex arrays");
    for (uint32_t n = 1; n < upload_count; n++) {
      brw_vertex_input *input = upload[n];
      // Each input owns a reference to the shared bo, so all of them can be released alike.
      drm_intel_bo_reference(first->bo);
      replace_bo(&input->bo, first->bo);
      input->stride = interleave;
      input->offset = first->offset + uint32_t(input->array->Ptr - first->array->Ptr);
    }
  } else {
    for (uint32_t n = 0; n < upload_count; n++)
      if (!brw_copy_array_to_upload(brw, upload[n], upload[n]->element_size, upload[n]->element_size))
        return out_of_memory(brw, "vertex arrays");
  }

  // Only ever set here, so a change stays noted until brw_emit_vertex_packets clears it, even if a
  // draw in between emits nothing.
  if (changed)
    brw->vertex_inputs_changed = 1;
  brw_query_prepare_bo(brw);
  for (uint32_t n = 0; n < brw->enabled_input_count; n++)
    brw_add_validated_bo(brw, brw->enabled_inputs[n]->bo);
}

bool brw_vertex_packets::operator==(const brw_vertex_packets &other) const {
  return valid == other.valid && count == other.count && std::memcmp(bos, other.bos, count * sizeof(bos[0])) == 0 &&
         std::memcmp(words, other.words, count * sizeof(words[0])) == 0;
}

// Vertex buffers and elements persist through a batch: a draw whose packets
// match what the batch last received has them already.
void brw_emit_vertex_packets(brw_context_record *brw) {
  intel_batch *batch = brw->intel.batch;
  const uint32_t n = brw->enabled_input_count;
  const uint32_t valid = element_valid_bit(brw);
  // Comes before both early returns, so the query begins even when no vertex packet is needed.
  brw_query_emit_begin(brw);
  brw_vertex_packets &last = brw->emitted_vertex_packets;
  if (!(brw->brw_dirty & BRW_NEW_BATCH) && last.valid && !brw->vertex_inputs_changed)
    return;
  brw->vertex_inputs_changed = 0;

  brw_vertex_packets next;
  next.count = n;
  next.valid = 1;
  for (uint32_t i = 0; i < n; i++) {
    const brw_vertex_input *input = brw->enabled_inputs[i];
    const gl_client_array_state *array = input->array;
    // The size selects kComponentControls[size - 1], and a Size of 0 would index before the table.
    const uint32_t size = uint32_t(std::clamp(array->Size, 1, 4));
    uint32_t *words = next.words[i];
    next.bos[i] = input->bo;
    words[0] = buffer_index(brw, vb::buffer_index, vb::buffer_index_gen6, i) | intel_pack(vb::pitch, input->stride);
    words[1] = input->offset;
    // From generation 5 this dword is the bo's last byte, relocated when emitted. Generation 4
    // takes a count instead, 0 for an input without stride.
    if (brw->intel.gen >= 5)
      words[2] = uint32_t(input->bo->size - 1);
    else
      words[2] = input->stride != 0 ? input->count : 0;
    words[3] = buffer_index(brw, ve::buffer_index, ve::buffer_index_gen6, i) | valid |
               intel_pack(ve::format, brw_vertex_surface_format(array));
    words[4] = kComponentControls[size - 1] | (brw->intel.gen == 4 ? intel_pack(ve::dst_offset, i * 4) : 0);
  }
  if (!(brw->brw_dirty & BRW_NEW_BATCH) && next == last)
    return;
  last.count = n;
  last.valid = 1;
  // No reference is taken on the recorded bos; they serve for comparison, and operator== reads
  // just the first count entries.
  std::memcpy(last.bos, next.bos, n * sizeof(next.bos[0]));
  std::memcpy(last.words, next.words, n * sizeof(next.words[0]));

  // With no inputs a single element is still sent. It fetches nothing and stores (0, 0, 0, 1.0).
  if (n == 0) {
    intel_batch_emit_group(
        batch,
        {intel_header<ve>(3), valid, components(VFCOMP_STORE_0, VFCOMP_STORE_0, VFCOMP_STORE_0, VFCOMP_STORE_1_FLT)},
        false);
    return;
  }

  const uint32_t buffers_words = vb::least + vb::group * n;
  intel_batch_begin(batch, buffers_words, false);
  intel_batch_emit(batch, intel_header<vb>(buffers_words));
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t *words = next.words[i];
    drm_intel_bo *bo = next.bos[i];
    intel_batch_emit(batch, words[0]);
    intel_batch_emit_reloc(batch, bo, DOMAIN_VERTEX, 0, words[1]);
    if (brw->intel.gen >= 5)
      intel_batch_emit_reloc(batch, bo, DOMAIN_VERTEX, 0, words[2]);
    else
      intel_batch_emit(batch, words[2]);
    intel_batch_emit(batch, 0);
  }
  intel_batch_advance(batch);

  const uint32_t elements_words = ve::least + ve::group * n;
  intel_batch_begin(batch, elements_words, false);
  intel_batch_emit(batch, intel_header<ve>(elements_words));
  for (uint32_t i = 0; i < n; i++) {
    if (INTEL_DEBUG & DEBUG_VERTS) {
      const gl_client_array_state *array = brw->enabled_inputs[i]->array;
      std::fprintf(stderr, "type %s size %d normalized %d\n", _vorn_enum_to_string(array->Type), array->Size,
                   array->normalized);
    }
    intel_batch_emit(batch, next.words[i][3]);
    intel_batch_emit(batch, next.words[i][4]);
  }
  intel_batch_advance(batch);
}

// Aligned data in a buffer object is used in place; misaligned data and client memory are copied.
// BRW_NEW_INDEX_BUFFER is raised only for a new bo, offset or size, so draws that differ just in
// start_offset share one packet.
void brw_upload_indices(brw_context_record *brw) {
  const vbo_index_buffer *ib = brw->draw_ib;
  if (!ib)
    return;
  gl_context *ctx = &brw->intel.ctx;
  const uint32_t type_size = brw_gl_type_size(ib->type);
  const uint64_t bytes = uint64_t{type_size} * ib->count;
  brw_index_buffer_state next{};
  next.size = uint32_t(bytes);
  drm_intel_bo *bo = nullptr;

  if (ib->buffer && ib->buffer->Name != 0) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(ib->data);
    // Offset 6 suits 2-byte indices and becomes start index 3. It is no multiple of 4, so 4-byte
    // indices at that offset are copied.
    if (type_size == 0 || offset % type_size != 0) {
      const auto *map = static_cast<const GLubyte *>(
          ctx->Driver.MapBuffer(ctx, GL_ELEMENT_ARRAY_BUFFER, GL_DYNAMIC_DRAW, ib->buffer));
      const bool ok = map && brw_draw_upload_data(brw, bytes, &bo, &next.offset) &&
                      drm_intel_bo_subdata(bo, next.offset, bytes, map + offset) == 0;
      if (map)
        ctx->Driver.UnmapBuffer(ctx, GL_ELEMENT_ARRAY_BUFFER, ib->buffer);
      if (!ok) {
        // bo is null if mapping or reserving failed, which drm_intel_bo_unreference accepts, and
        // holds a reference if only the write failed.
        drm_intel_bo_unreference(bo);
        return out_of_memory(brw, "indices");
      }
    } else {
      bo = intel_bufferobj_get_bo(&brw->intel, intel_buffer_object(ib->buffer), INTEL_READ);
      if (!bo)
        return out_of_memory(brw, "indices");
      drm_intel_bo_reference(bo);
      next.start_offset = uint32_t(offset / type_size);
      next.offset = 0;
      // Covers the whole bo rather than this draw's range, so later draws from the same bo compare
      // equal below.
      next.size = uint32_t(bo->size);
    }
  } else if (!brw_draw_upload_data(brw, bytes, &bo, &next.offset) ||
             !write_through_gtt(bo, next.offset, ib->data, bytes)) {
    drm_intel_bo_unreference(bo);
    return out_of_memory(brw, "indices");
  }

  brw_index_buffer_state &cur = brw->index_buffer;
  cur.start_offset = next.start_offset;
  if (bo == cur.bo && next.offset == cur.offset && next.size == cur.size) {
    // cur already holds this bo, so the extra reference is given back.
    drm_intel_bo_unreference(bo);
  } else {
    replace_bo(&cur.bo, bo);
    cur.offset = next.offset;
    cur.size = next.size;
    brw->brw_dirty |= BRW_NEW_INDEX_BUFFER;
  }
  brw_add_validated_bo(brw, cur.bo);
}

void brw_emit_index_packet(brw_context_record *brw) {
  const vbo_index_buffer *ib = brw->draw_ib;
  if (!ib)
    return;
  uint32_t format = 0;
  if (ib->type == GL_UNSIGNED_SHORT)
    format = 1;
  if (ib->type == GL_UNSIGNED_INT)
    format = 2;
  const brw_index_buffer_state &cur = brw->index_buffer;
  intel_batch *batch = brw->intel.batch;
  intel_batch_begin(batch, 4, false);
  intel_batch_emit(
      batch, intel_header<PKT_3DSTATE_INDEX_BUFFER>() | intel_pack(PKT_3DSTATE_INDEX_BUFFER::index_format, format));
  intel_batch_emit_reloc(batch, cur.bo, DOMAIN_VERTEX, 0, cur.offset);
  // The end address is inclusive: offset 128 and size 64 end at 191.
  intel_batch_emit_reloc(batch, cur.bo, DOMAIN_VERTEX, 0, cur.offset + cur.size - 1);
  intel_batch_emit(batch, 0);
  intel_batch_advance(batch);
}

void brw_release_vertex_inputs(brw_context_record *brw) {
  for (brw_vertex_input &input : brw->vertex_inputs) {
    // Must precede the reset, which would lose the pointer and leak the reference.
    drm_intel_bo_unreference(input.bo);
    input = brw_vertex_input{};
  }
  brw->enabled_input_count = 0;
  brw->recorded_inputs_stamp = 0;
  brw->uploaded_inputs = 0;
}

void brw_destroy_draw_state(brw_context_record *brw) {
  brw_release_bo(&brw->vertex_upload_bo);
  brw_release_constant_stream(brw);
  brw_release_vertex_inputs(brw);
  brw_release_bo(&brw->index_buffer.bo);
}

const brw_state_atom brw_indices = {.brw_mask = BRW_NEW_INDICES, .prepare = brw_upload_indices};
// Listening for BRW_NEW_BATCH as well repeats the packet in each new batch, even when the index
// buffer is the same.
const brw_state_atom brw_index_buffer = {
    .brw_mask = BRW_NEW_BATCH | BRW_NEW_INDEX_BUFFER,
    .emit = brw_emit_index_packet,
};
const brw_state_atom brw_vertices = {
    .brw_mask = BRW_NEW_VERTICES | BRW_NEW_BATCH,
    .prepare = brw_upload_vertices,
    .emit = brw_emit_vertex_packets,
};
