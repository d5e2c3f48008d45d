/*
 * Gives each test a live GL context whose buffer object code calls back into a global batch kept
 * here. SetUp points the call table at the fake functions before creating the context, so batch
 * queries, flushes and blits land in that batch. A blit only queues its two bos and ranges, and
 * the bytes move when the batch is flushed. TearDown unwinds in dependency order and then checks
 * that the simulated device holds no objects.
 */
#include "dri_intel/bufferobj_fixture.h"

#include <dlfcn.h>

#include "main/bufferobj.h"
#include "driver_defaults/driver_defaults.h"

namespace intel_bufobj_test {

// Holds plain addresses without references. An entry has to go before its bo is freed, or a new bo
// at the same address would look busy too.
std::set<drm_intel_bo *> &busy_bos() {
  static std::set<drm_intel_bo *> bos;
  return bos;
}

StandInBatch batch;

void StandInBatch::reset() {
  bo = drm_intel_bo_alloc(bufmgr, "batchbuffer", 16384, 4096);
  next_reloc = 8;
}

void StandInBatch::reference(drm_intel_bo *target) {
  // A bo already in the batch gets no second relocation, so a blit within one buffer adds a single
  // entry.
  if (drm_intel_bo_references(bo, target))
    return;
  drm_intel_bo_emit_reloc(bo, next_reloc, target, 0, I915_GEM_DOMAIN_RENDER, I915_GEM_DOMAIN_RENDER);
  next_reloc += 4;
}

void StandInBatch::flush() {
  const uint32_t end[2] = {0x05000000, 0};  // MI_BATCH_BUFFER_END, MI_NOOP
  drm_intel_bo_subdata(bo, 0, sizeof end, end);
  EXPECT_EQ(0, drm_intel_bo_mrb_exec(bo, sizeof end, nullptr, 0, 0, I915_EXEC_RENDER));
  // What the GPU does with the queued blits, in order.
  for (const QueuedBlit &b : blits) {
    // Each blit is read in full before it is written, so a later blit sees the result of an
    // earlier one.
    std::vector<uint8_t> bytes(b.count);
    drm_intel_bo_get_subdata(b.src, b.src_offset, b.count, bytes.data());
    drm_intel_bo_subdata(b.dst, b.dst_offset, b.count, bytes.data());
    drm_intel_bo_unreference(b.src);
    drm_intel_bo_unreference(b.dst);
  }
  blits.clear();
  // The next batch bo references nothing, so bos used before the flush no longer count as in the
  // batch. A batch bo pointer fetched earlier is stale from here on.
  drm_intel_bo_unreference(bo);
  flushes++;
  reset();
}

// Drops queued blits without running them. The bo is set to null because batch is global: if the
// next SetUp stops early, its TearDown calls this again.
void StandInBatch::release() {
  for (const QueuedBlit &b : blits) {
    drm_intel_bo_unreference(b.src);
    drm_intel_bo_unreference(b.dst);
  }
  blits.clear();
  if (bo)
    drm_intel_bo_unreference(bo);
  bo = nullptr;
}

namespace {

drm_intel_bufmgr *fake_bufmgr(gl_context *) { return batch.bufmgr; }
uint32_t fake_generation(gl_context *) { return batch.generation; }
drm_intel_bo *fake_batch_bo(gl_context *) { return batch.bo; }
void fake_flush(gl_context *, const char *file, int) {
  batch.flush_file = file;
  batch.flush();
}
void fake_cache_flush(gl_context *) { batch.cache_flushes++; }
void fake_blit(gl_context *, drm_intel_bo *dst, uint64_t dst_offset, drm_intel_bo *src, uint64_t src_offset,
               uint64_t count) {
  batch.blit_calls++;
  batch.reference(dst);
  batch.reference(src);
  // The queue needs its own references, since a caller may drop a temporary bo right after queuing
  // the blit.
  drm_intel_bo_reference(dst);
  drm_intel_bo_reference(src);
  batch.blits.push_back({dst, src, dst_offset, src_offset, count});
}

}  // namespace

void IntelBufferObjects::SetUp() {
  vorn_i915sim_reset();
  ASSERT_EQ(0, vorn_i915sim_set_chip_id(GetParam()));
  fd_ = open("/dev/dri/renderD128", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd_, 0);
  bufmgr_ = drm_intel_bufmgr_gem_init(fd_, 16384);
  ASSERT_NE(bufmgr_, nullptr);
  // Zeroes the counters of the previous test. The old bo pointer is overwritten without an
  // unreference, which relies on release having run.
  batch = StandInBatch{};
  batch.bufmgr = bufmgr_;
  batch.generation = static_cast<uint32_t>(vorn_i915sim_chip_generation(GetParam()));
  batch.reset();
  busy_bos().clear();
  intel_bufferobj_calls = intel_bufferobj_least_calls;
  intel_bufferobj_calls.bufmgr = fake_bufmgr;
  intel_bufferobj_calls.generation = fake_generation;
  intel_bufferobj_calls.batch_bo = fake_batch_bo;
  intel_bufferobj_calls.flush_batch = fake_flush;
  intel_bufferobj_calls.emit_cache_flush = fake_cache_flush;
  intel_bufferobj_calls.blit_bo_range = fake_blit;

  _vorn_init_driver_hooks(&hooks_);
  intel_install_bufferobj_hooks(&hooks_);
  gl_visual_config vis{};
  ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
  ctx = _vorn_create_desktop_context(&vis, nullptr, &hooks_, nullptr);
  ASSERT_NE(ctx, nullptr);
  ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
  ctx->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
  ctx->Extensions.ARB_map_buffer_range = 1;
}

// The context goes first because its buffers still hold bos of the bufmgr. The call table is
// restored only after that, and the leak count is read before the simulator is reset.
void IntelBufferObjects::TearDown() {
  _vorn_set_current_context(nullptr, nullptr, nullptr);
  if (ctx)
    _vorn_delete_context(ctx);
  batch.release();
  busy_bos().clear();
  intel_bufferobj_calls = live_calls_;
  if (bufmgr_)
    drm_intel_bufmgr_destroy(bufmgr_);
  if (fd_ >= 0)
    close(fd_);
  EXPECT_EQ(0u, vorn_i915sim_live_objects());
  vorn_i915sim_reset();
}

intel_buffer_object_record *IntelBufferObjects::bound(GLenum target) {
  return intel_buffer_object(_vorn_buffer_binding_for_target(ctx, target));
}

// The i >> 8 term keeps 256-byte blocks from repeating, so data shifted by a whole block is
// noticed. With seed 3, byte 0 is 3, byte 1 is 10 and byte 256 is 4 (3 + 1792 + 1, modulo 256).
std::vector<uint8_t> IntelBufferObjects::pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; i++)
    bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return bytes;
}

intel_buffer_object_record *IntelBufferObjects::make(GLenum target, GLuint name, GLsizeiptr size, uint8_t seed) {
  _vorn_BindBufferARB(target, name);
  const std::vector<uint8_t> bytes = pattern(static_cast<size_t>(size), seed);
  _vorn_BufferDataARB(target, size, bytes.data(), GL_STREAM_DRAW);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  return bound(target);
}

std::vector<uint8_t> IntelBufferObjects::read_back(GLenum target) {
  // The filler makes bytes that the query leaves unwritten stand out.
  std::vector<uint8_t> bytes(static_cast<size_t>(bound(target)->Base.Size), 0xCD);
  _vorn_GetBufferSubDataARB(target, 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  return bytes;
}

std::vector<uint8_t> IntelBufferObjects::read_mapped(GLenum target) {
  auto *p = static_cast<const uint8_t *>(_vorn_MapBufferARB(target, GL_READ_ONLY));
  EXPECT_NE(p, nullptr);
  if (!p)
    return {};
  std::vector<uint8_t> bytes(p, p + bound(target)->Base.Size);
  EXPECT_TRUE(_vorn_UnmapBufferARB(target));
  return bytes;
}

}  // namespace intel_bufobj_test

// The simulated device finishes every batch at once; tests make chosen bos
// look busy here. Other bos get libdrm's own answer.
extern "C" int drm_intel_bo_busy(drm_intel_bo *bo) {
  if (intel_bufobj_test::busy_bos().count(bo))
    return 1;
  using busy_fn = int (*)(drm_intel_bo *);
  // RTLD_NEXT skips this definition and finds the following one, so the call does not recurse. If
  // none is found, the bo counts as idle.
  static const auto real = reinterpret_cast<busy_fn>(dlsym(RTLD_NEXT, "drm_intel_bo_busy"));
  return real ? real(bo) : 0;
}
