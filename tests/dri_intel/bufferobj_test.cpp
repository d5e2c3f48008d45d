// Intel buffer objects on the simulated device: every way in and out of a
// buffer's bo keeps its bytes exact, on 965, G4x, Ironlake and Sandybridge chips.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "dri_intel/bufferobj_fixture.h"
#include "main/bufferobj.h"
#include "main/hash.h"
#include "main/renderbuffer.h"
#include "main/texobj.h"
#include "main/state_modules.h"

namespace intel_bufobj_test {
namespace {

constexpr GLenum A = GL_ARRAY_BUFFER;
// 4196 bytes. Several ranges below are chosen to end exactly there, such as offset 4000 with
// length 196.
constexpr GLsizeiptr kSize = 4096 + 100;  // more than a page, not a multiple of one

TEST_P(IntelBufferObjects, DataLivesInABufferObject) {
  intel_buffer_object_record *obj = make(A, 1, kSize, 3);
  ASSERT_NE(obj->buffer, nullptr);
  // The bo may be larger than asked for, because libdrm rounds sizes up.
  EXPECT_GE(obj->buffer->size, static_cast<unsigned long>(kSize));
  EXPECT_EQ(read_back(A), pattern(kSize, 3));
  EXPECT_EQ(read_mapped(A), pattern(kSize, 3));

  // Replacing the data replaces the bo; size 0 leaves none, and maps fail.
  drm_intel_bo *old = obj->buffer;
  _vorn_BufferDataARB(A, 0, nullptr, GL_STATIC_DRAW);
  EXPECT_EQ(obj->buffer, nullptr);
  // Only the pointer value is compared. The object has dropped this bo, so it must not be
  // dereferenced.
  EXPECT_NE(old, nullptr);
  EXPECT_EQ(_vorn_MapBufferARB(A, GL_READ_WRITE), nullptr);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_OUT_OF_MEMORY));
  // GL keeps the first error until it is read, so the field is cleared by hand to let the next
  // check see a new one.
  ctx->ErrorValue = GL_NO_ERROR;
  // Even an empty range fails when there is no bo. The "empty range" case in the mapping table
  // succeeds because its buffer has storage.
  EXPECT_EQ(_vorn_MapBufferRange(A, 0, 0, GL_MAP_READ_BIT), nullptr);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_OUT_OF_MEMORY));
}

TEST_P(IntelBufferObjects, FailedAllocationKeepsNoStorage) {
  make(A, 1, 64, 1);
  // Armed after make, so the first buffer gets its storage and the failure hits the replacement.
  vorn_i915sim_fail_create(1, ENOMEM);
  _vorn_BufferDataARB(A, 128, nullptr, GL_STATIC_DRAW);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_OUT_OF_MEMORY));
  ctx->ErrorValue = GL_NO_ERROR;
  EXPECT_EQ(bound(A)->buffer, nullptr);
  // The old 64 bytes are gone as well. Size and bo are cleared together, which is why the one-byte
  // write below is already out of range.
  EXPECT_EQ(bound(A)->Base.Size, 0);
  const uint8_t byte = 1;
  _vorn_BufferSubDataARB(A, 0, 1, &byte);  // refused by the range check, nothing touched
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_INVALID_VALUE));
}

// Sizes no bo can hold are refused, whatever libdrm rounds them to.
TEST_P(IntelBufferObjects, HugeSizesGetNoStorage) {
  // With a 64-bit GLsizeiptr the maximum is 2^63 - 1, and rounding it up to a 4096-byte page gives
  // 2^63, past the signed range. The maximum minus 4095 is 2^63 - 4096, already a page multiple,
  // so page rounding leaves it unchanged.
  _vorn_BindBufferARB(A, 1);
  for (GLsizeiptr size :
       {GLsizeiptr{1} << 62, std::numeric_limits<GLsizeiptr>::max(), std::numeric_limits<GLsizeiptr>::max() - 4095}) {
    _vorn_BufferDataARB(A, size, nullptr, GL_STATIC_DRAW);
    EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_OUT_OF_MEMORY)) << size;
    ctx->ErrorValue = GL_NO_ERROR;
    EXPECT_EQ(bound(A)->buffer, nullptr);
    EXPECT_EQ(bound(A)->Base.Size, 0);
  }
}

// Sub-data writes: idle bos are written directly; bos the batch or the GPU
// still uses are written after a flush on generation 6 and through a
// temporary bo and a blit (without a flush) before.
TEST_P(IntelBufferObjects, SubDataPaths) {
  struct Case {
    const char *what;
    bool referenced, busy;
  } cases[] = {{"idle", false, false}, {"in the batch", true, false}, {"busy", false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Every case reuses buffer name 1 with fresh data, which can bring a new bo. The bo is
    // therefore marked as referenced or busy only after this call.
    intel_buffer_object_record *obj = make(A, 1, kSize, 9);
    if (c.referenced)
      batch.reference(obj->buffer);
    if (c.busy)
      busy_bos().insert(obj->buffer);
    // The counters run on across cases, so each case compares differences from here.
    const int flushes = batch.flushes, blits = batch.blit_calls;
    const std::vector<uint8_t> data = pattern(1000, 200);
    _vorn_BufferSubDataARB(A, 3000, 1000, data.data());
    // For the "in the batch" case, generations 4 and 5 expect one blit and no flush, and
    // generation 6 expects no blit and one flush. A bo that is only busy causes no flush on any
    // chip, as the batch holds nothing that uses it.
    const bool staged = !gen6() && (c.referenced || c.busy);
    EXPECT_EQ(batch.blit_calls - blits, staged ? 1 : 0);
    EXPECT_EQ(batch.flushes - flushes, gen6() && c.referenced ? 1 : 0);
    if (gen6() && c.referenced) {
      // The flush hook records the name its caller passes, which shows that the buffer object code
      // asked for this flush.
      EXPECT_EQ(batch.flush_file, "intel_buffer_objects");
    }
    std::vector<uint8_t> want = pattern(kSize, 9);
    std::copy(data.begin(), data.end(), want.begin() + 3000);
    // A staged write reaches the bo only when the batch is flushed, so the read has to cause that
    // flush itself to see bytes 3000 to 3999 changed.
    EXPECT_EQ(read_back(A), want);  // lands even while the blit is queued
    EXPECT_EQ(read_mapped(A), want);
    // Cleared before the next make frees this bo, since the set would otherwise keep a dead
    // address.
    busy_bos().clear();
  }
}

// One table of whole and range mappings: write through the pointer, read
// everything back two ways.
TEST_P(IntelBufferObjects, MappingsWriteAndReadByteExact) {
  constexpr GLbitfield R = GL_MAP_READ_BIT, W = GL_MAP_WRITE_BIT, IR = GL_MAP_INVALIDATE_RANGE_BIT,
                       IB = GL_MAP_INVALIDATE_BUFFER_BIT, FE = GL_MAP_FLUSH_EXPLICIT_BIT,
                       UN = GL_MAP_UNSYNCHRONIZED_BIT;
  // Where the mapped pointer leads: into the buffer's own bo, into a temporary bo (range_bo), or
  // into a separate copy (range_copy). The table expects staging only for a busy bo mapped with
  // the invalidate range bit, where the old bytes are not needed and waiting can be avoided.
  // Adding explicit flush selects the copy.
  enum Staging { DIRECT, RANGE_BO, RANGE_COPY };
  struct Case {
    const char *what;
    GLenum whole_access;  // 0: a range map
    GLbitfield access;
    GLintptr offset;
    GLsizeiptr length;
    // The order is busy, then referenced, the reverse of the table in SubDataPaths.
    bool busy, referenced;
    Staging staging;
    // Expected map_is_gtt: true for the write-only maps of a bo, false as soon as reading is asked
    // for. It is not checked for RANGE_COPY.
    bool gtt;
    bool keeps_rest;  // bytes outside the range survive
  } cases[] = {
      {"whole read-write", GL_READ_WRITE, 0, 0, kSize, false, true, DIRECT, false, true},
      {"whole write-only", GL_WRITE_ONLY, 0, 0, kSize, false, false, DIRECT, true, true},
      {"read", 0, R, 100, 2000, false, false, DIRECT, false, true},
      {"read-write", 0, R | W, 4000, 196, false, true, DIRECT, false, true},
      {"write", 0, W, 1, 4095, false, false, DIRECT, true, true},
      {"write, invalidate range, idle", 0, W | IR, 64, 256, false, false, DIRECT, true, true},
      {"write, invalidate range, busy", 0, W | IR, 64, 256, true, false, RANGE_BO, true, true},
      {"write, invalidate range, explicit flush, busy", 0, W | IR | FE, 512, 64, true, false, RANGE_COPY, false, true},
      {"write, explicit flush, idle", 0, W | FE, 512, 64, false, false, DIRECT, true, true},
      {"write, invalidate buffer, busy", 0, W | IB, 1024, 1024, true, false, DIRECT, true, false},
      {"write, invalidate buffer, idle", 0, W | IB, 1024, 1024, false, false, DIRECT, true, true},
      {"write, unsynchronized, in the batch", 0, W | UN, 8, 8, false, true, DIRECT, true, true},
      {"write, empty range", 0, W, kSize, 0, false, false, DIRECT, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    intel_buffer_object_record *obj = make(A, 1, kSize, 40);
    // Kept to tell whether mapping swapped the bo for a new one.
    drm_intel_bo *original = obj->buffer;
    if (c.busy)
      busy_bos().insert(obj->buffer);
    if (c.referenced)
      batch.reference(obj->buffer);
    const int flushes = batch.flushes, blits = batch.blit_calls;

    auto *p = static_cast<uint8_t *>(c.whole_access ? _vorn_MapBufferARB(A, c.whole_access)
                                                    : _vorn_MapBufferRange(A, c.offset, c.length, c.access));
    ASSERT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
    // A null pointer is acceptable for the empty range only, which starts at the very end of the
    // buffer.
    ASSERT_TRUE(p != nullptr || c.length == 0);
    if (c.staging != RANGE_COPY) {
      EXPECT_EQ(obj->map_is_gtt, c.gtt);
    }
    EXPECT_EQ(obj->range_bo != nullptr, c.staging == RANGE_BO);
    EXPECT_EQ(obj->range_copy != nullptr, c.staging == RANGE_COPY);
    // Whole-buffer maps have access 0, so they count as synchronized and flush when the batch
    // references the bo. The unsynchronized case leaves the batch alone although it references the
    // bo.
    const bool flushed_for_map = c.referenced && !(c.access & UN);
    EXPECT_EQ(batch.flushes - flushes, flushed_for_map ? 1 : 0);
    // Invalidating the whole buffer replaces the bo only when the old one is busy. An idle bo is
    // kept, and so are its bytes outside the range.
    EXPECT_EQ(obj->buffer != original, c.busy && (c.access & IB));

    std::vector<uint8_t> want = pattern(kSize, 40);
    // Checked before the write below overwrites the mapping.
    if (c.access & R || c.whole_access == GL_READ_WRITE) {
      const std::vector<uint8_t> seen(p, p + c.length);
      EXPECT_TRUE(std::equal(seen.begin(), seen.end(), want.begin() + c.offset));
    }
    // Whole maps carry an access enum and range maps carry bits, so each kind needs its own test
    // for writing.
    const bool writes = c.whole_access ? c.whole_access != GL_READ_ONLY : (c.access & W) != 0;
    const std::vector<uint8_t> data = pattern(static_cast<size_t>(c.length), 123);
    // The length check matters because p may be null for the empty range, and memcpy must not be
    // given a null pointer even for zero bytes.
    if (writes && c.length)
      memcpy(p, data.data(), data.size());

    // An explicit flush range covers bytes 16-31 of the mapping only.
    const bool explicit_flush = c.access & FE;
    if (explicit_flush) {
      // The offset counts from the start of the mapping. For a mapping at 512 this flushes buffer
      // bytes 528 to 543.
      _vorn_FlushMappedBufferRange(A, 16, 16);
      EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
    }
    EXPECT_TRUE(_vorn_UnmapBufferARB(A));
    EXPECT_EQ(obj->range_bo, nullptr);
    EXPECT_EQ(obj->range_copy, nullptr);
    // Staged maps cost one blit on every chip, generation 6 included, unlike the sub-data writes
    // above.
    EXPECT_EQ(batch.blit_calls - blits, c.staging == DIRECT ? 0 : 1);

    // Only the flushed 16 of the 64 written bytes arrive from a range copy. In the idle
    // explicit-flush case the pointer leads into the bo itself, so all 64 arrive whatever was
    // flushed.
    if (c.staging == RANGE_COPY)
      std::copy(data.begin() + 16, data.begin() + 32, want.begin() + c.offset + 16);
    else if (writes)
      std::copy(data.begin(), data.end(), want.begin() + c.offset);
    busy_bos().clear();
    std::vector<uint8_t> got = read_back(A);
    if (!c.keeps_rest) {
      // Only the mapped range is defined after the whole store was replaced.
      got = std::vector<uint8_t>(got.begin() + c.offset, got.begin() + c.offset + c.length);
      want = std::vector<uint8_t>(want.begin() + c.offset, want.begin() + c.offset + c.length);
    }
    EXPECT_EQ(got, want);
    // Comparing the whole buffer makes sense only while the bytes outside the range are defined.
    // Otherwise want has been cut down to the range.
    if (c.keeps_rest) {
      EXPECT_EQ(read_mapped(A), want);
    }
  }
}

TEST_P(IntelBufferObjects, CopiesBetweenAndWithinBuffers) {
  make(GL_COPY_READ_BUFFER, 1, kSize, 5);
  make(GL_COPY_WRITE_BUFFER, 2, 2048, 77);
  const int blits = batch.blit_calls, cache_flushes = batch.cache_flushes;
  // Reads source bytes 4000 to 4195, the last 196 of the buffer, and writes them at 10 to 205.
  _vorn_CopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 4000, 10, 196);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  // Before generation 6 the copy is one queued blit followed by a cache flush. Generation 6 uses
  // neither, yet must give the same bytes.
  EXPECT_EQ(batch.blit_calls - blits, gen6() ? 0 : 1);
  EXPECT_EQ(batch.cache_flushes - cache_flushes, gen6() ? 0 : 1);
  std::vector<uint8_t> want = pattern(2048, 77);
  const std::vector<uint8_t> src = pattern(kSize, 5);
  std::copy(src.begin() + 4000, src.begin() + 4196, want.begin() + 10);
  EXPECT_EQ(read_back(GL_COPY_WRITE_BUFFER), want);
  EXPECT_EQ(read_back(GL_COPY_READ_BUFFER), src);

  // Source 0 to 99 and destination 4096 to 4195 do not overlap, as GL requires for a copy within
  // one buffer, and the destination ends exactly at the buffer's end.
  _vorn_CopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_READ_BUFFER, 0, 4096, 100);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  std::vector<uint8_t> within = src;
  std::copy(src.begin(), src.begin() + 100, within.begin() + 4096);
  EXPECT_EQ(read_back(GL_COPY_READ_BUFFER), within);
  // A copy that mapped the buffer to move the bytes must not leave it mapped.
  EXPECT_EQ(bound(GL_COPY_READ_BUFFER)->Base.Pointer, nullptr);
}

TEST_P(IntelBufferObjects, BufferWithoutStorageGetsABoOnDemand) {
  _vorn_BindBufferARB(A, 1);
  intel_buffer_object_record *obj = bound(A);
  EXPECT_EQ(obj->buffer, nullptr);
  obj->Base.Size = 256;  // as a driver path that sized it would leave it
  // The first request allocates the bo and stores it in the object. The full-write request below
  // gets the same bo back, because no region shares it and there is no reason to replace it.
  drm_intel_bo *bo = intel_bufferobj_get_bo(reinterpret_cast<intel_context_record *>(ctx), obj, INTEL_READ);
  ASSERT_NE(bo, nullptr);
  EXPECT_EQ(bo, obj->buffer);
  EXPECT_EQ(intel_bufferobj_get_bo(reinterpret_cast<intel_context_record *>(ctx), obj, INTEL_WRITE_FULL), bo);
}

// A texture region borrowing the bo: writes give the region its own copy,
// a full overwrite or new data end the borrowing.
struct RegionLog {
  int cows = 0, detaches = 0;
};
// Lives outside the test because the hooks are plain function pointers, so their lambdas cannot
// capture anything.
RegionLog region_log;
// No object lies behind this address. The hooks only compare it, and the buffer object code must
// pass it on without reading through it.
intel_region_record *const kRegion = reinterpret_cast<intel_region_record *>(uintptr_t{0x1000});

TEST_P(IntelBufferObjects, BorrowingRegionsAreCopiedOnWrite) {
  intel_bufferobj_calls.region_cow = [](gl_context *, intel_region_record *r) {
    EXPECT_EQ(r, kRegion);
    region_log.cows++;
  };
  intel_bufferobj_calls.region_detach_pbo = [](intel_region_record *r) {
    EXPECT_EQ(r, kRegion);
    region_log.detaches++;
  };
  region_log = RegionLog{};
  intel_buffer_object_record *obj = make(A, 1, 64, 1);
  intel_context_record *intel = reinterpret_cast<intel_context_record *>(ctx);

  obj->region = kRegion;
  const uint8_t byte = 9;
  _vorn_BufferSubDataARB(A, 0, 1, &byte);
  EXPECT_EQ(region_log.cows, 1);
  // The hook does not touch the object, so it is the write path that clears the link after the
  // copy.
  EXPECT_EQ(obj->region, nullptr);

  obj->region = kRegion;
  EXPECT_EQ(intel_bufferobj_get_bo(intel, obj, INTEL_READ), obj->buffer);
  EXPECT_EQ(obj->region, kRegion);      // reads keep sharing
  // Ending the borrowing releases the object's reference to the old bo. This extra one plays the
  // region's part and is given back through shared below, so the count comes out even at teardown.
  drm_intel_bo_reference(obj->buffer);  // the region's own reference
  drm_intel_bo *shared = obj->buffer;
  // A full overwrite needs none of the old bytes, so the region keeps the old bo and the object
  // gets a new one without a copy. The cow count stays at 1, which the check for 2 after the next
  // map confirms.
  drm_intel_bo *fresh = intel_bufferobj_get_bo(intel, obj, INTEL_WRITE_FULL);
  EXPECT_EQ(region_log.detaches, 1);
  EXPECT_NE(fresh, nullptr);
  EXPECT_EQ(obj->region, nullptr);
  drm_intel_bo_unreference(shared);

  obj->region = kRegion;
  // Mapping ends the sharing even for read-only access, unlike a bo request with INTEL_READ.
  ASSERT_NE(_vorn_MapBufferARB(A, GL_READ_ONLY), nullptr);
  EXPECT_EQ(region_log.cows, 2);
  _vorn_UnmapBufferARB(A);
  obj->region = kRegion;
  drm_intel_bo_reference(obj->buffer);
  shared = obj->buffer;
  // New data discards the old contents, so this path detaches the region too instead of copying.
  _vorn_BufferDataARB(A, 32, nullptr, GL_STATIC_DRAW);
  EXPECT_EQ(region_log.detaches, 2);
  drm_intel_bo_unreference(shared);
}

TEST_P(IntelBufferObjects, PurgeableBuffers) {
  make(A, 1, 4096, 1);
  // Asking for release is only a request. The answer is volatile because the kernel still holds
  // the pages, and retained below confirms that nothing was lost. Each purgeable call is paired
  // with an unpurgeable one, since marking an object twice is a GL error.
  EXPECT_EQ(_vorn_ObjectPurgeableAPPLE(GL_BUFFER_OBJECT_APPLE, 1, GL_RELEASED_APPLE), GL_VOLATILE_APPLE);
  EXPECT_EQ(_vorn_ObjectUnpurgeableAPPLE(GL_BUFFER_OBJECT_APPLE, 1, GL_UNDEFINED_APPLE), GL_RETAINED_APPLE);
  EXPECT_EQ(read_back(A), pattern(4096, 1));

  // Under memory pressure the pages go at once.
  vorn_i915sim_set_memory_pressure(1);
  EXPECT_EQ(_vorn_ObjectPurgeableAPPLE(GL_BUFFER_OBJECT_APPLE, 1, GL_RELEASED_APPLE), GL_RELEASED_APPLE);
  // Asking for retained contents cannot bring the pages back, so the answer is undefined.
  EXPECT_EQ(_vorn_ObjectUnpurgeableAPPLE(GL_BUFFER_OBJECT_APPLE, 1, GL_RETAINED_APPLE), GL_UNDEFINED_APPLE);
  // Switched off before buffer 2 gets its bo, which is expected to stay volatile.
  vorn_i915sim_set_memory_pressure(0);

  // Without storage: released at once, or volatile after getting a bo.
  _vorn_BindBufferARB(A, 2);
  EXPECT_EQ(_vorn_ObjectPurgeableAPPLE(GL_BUFFER_OBJECT_APPLE, 2, GL_RELEASED_APPLE), GL_RELEASED_APPLE);
  EXPECT_EQ(bound(A)->buffer, nullptr);
  EXPECT_EQ(_vorn_ObjectUnpurgeableAPPLE(GL_BUFFER_OBJECT_APPLE, 2, GL_RETAINED_APPLE), GL_UNDEFINED_APPLE);
  EXPECT_EQ(_vorn_ObjectPurgeableAPPLE(GL_BUFFER_OBJECT_APPLE, 2, GL_VOLATILE_APPLE), GL_VOLATILE_APPLE);
  EXPECT_NE(bound(A)->buffer, nullptr);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(IntelBufferObjects, PurgeableRenderbuffersAndTextures) {
  // Static so that the captureless lambda below can use it. It is assigned anew on each run
  // because every chip has its own bufmgr.
  static drm_intel_bo *region_bo = nullptr;
  region_bo = drm_intel_bo_alloc(bufmgr_, "region", 4096, 64);
  intel_bufferobj_calls.renderbuffer_bo = [](gl_renderbuffer_record *) { return region_bo; };
  gl_renderbuffer_record *intel_rb = _vorn_default_new_renderbuffer(ctx, 2);
  // Only renderbuffer 2 gets the tag. The hook would return region_bo for either one, so the
  // different answers for renderbuffer 3 show that the tag is checked first.
  intel_rb->ClassTag = 0x12345678;
  // The purgeable calls take a name, so the objects have to be in the shared tables under the
  // names used below.
  _vorn_HashInsert(ctx->Shared->RenderBuffers, 2, intel_rb);
  gl_renderbuffer_record *core_rb = _vorn_default_new_renderbuffer(ctx, 3);
  _vorn_HashInsert(ctx->Shared->RenderBuffers, 3, core_rb);
  gl_texture_record *tex = _vorn_default_new_texture_object(ctx, 4, GL_TEXTURE_2D);
  _vorn_HashInsert(ctx->Shared->TexObjects, 4, tex);

  EXPECT_EQ(_vorn_ObjectPurgeableAPPLE(GL_RENDERBUFFER_EXT, 2, GL_RELEASED_APPLE), GL_VOLATILE_APPLE);
  EXPECT_EQ(_vorn_ObjectUnpurgeableAPPLE(GL_RENDERBUFFER_EXT, 2, GL_RETAINED_APPLE), GL_RETAINED_APPLE);
  // Not an Intel renderbuffer, and a texture without a tree: no bo.
  EXPECT_EQ(_vorn_ObjectPurgeableAPPLE(GL_RENDERBUFFER_EXT, 3, GL_RELEASED_APPLE), GL_RELEASED_APPLE);
  EXPECT_EQ(_vorn_ObjectUnpurgeableAPPLE(GL_RENDERBUFFER_EXT, 3, GL_RETAINED_APPLE), GL_UNDEFINED_APPLE);
  EXPECT_EQ(_vorn_ObjectPurgeableAPPLE(GL_TEXTURE, 4, GL_RELEASED_APPLE), GL_RELEASED_APPLE);
  EXPECT_EQ(_vorn_ObjectUnpurgeableAPPLE(GL_TEXTURE, 4, GL_RETAINED_APPLE), GL_UNDEFINED_APPLE);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  // The test owns this reference and must drop it before TearDown destroys the bufmgr and counts
  // live objects.
  drm_intel_bo_unreference(region_bo);
}

TEST_P(IntelBufferObjects, DeletingMappedAndStagedBuffersFreesEveryBo) {
  intel_buffer_object_record *obj = make(A, 1, kSize, 2);
  // Busy together with the invalidate range bit is what makes the map below use a staging bo.
  busy_bos().insert(obj->buffer);
  ASSERT_NE(_vorn_MapBufferRange(A, 0, 128, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT), nullptr);
  ASSERT_NE(obj->range_bo, nullptr);
  make(GL_COPY_READ_BUFFER, 2, 64, 2);
  busy_bos().insert(bound(GL_COPY_READ_BUFFER)->buffer);
  // Explicit flush stages through range_copy instead, so the deletion below covers both kinds of
  // staging.
  ASSERT_NE(_vorn_MapBufferRange(GL_COPY_READ_BUFFER, 0, 64,
                                 GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT),
            nullptr);
  const GLuint names[] = {1, 2};
  // Both buffers are still mapped. Deleting them has to end the maps and free the staging storage
  // without an unmap call.
  _vorn_DeleteBuffersARB(2, names);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  // One more left mapped through a staging bo for the context's release.
  intel_buffer_object_record *left = make(GL_PIXEL_PACK_BUFFER, 3, 256, 2);
  busy_bos().insert(left->buffer);
  ASSERT_NE(_vorn_MapBufferRange(GL_PIXEL_PACK_BUFFER, 0, 16, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT), nullptr);
  ASSERT_NE(left->range_bo, nullptr);
  // Lets the context's release in TearDown see these bos as idle.
  busy_bos().clear();
  // The fixture checks that no bo outlives the context.
}

// The result becomes part of the test name, which gtest requires to be unique and limited to
// letters, digits and underscores. Sandybridge is the default, so another chip needs its own case
// or its name would clash.
std::string chip_name(const ::testing::TestParamInfo<uint32_t> &info) {
  switch (info.param) {
  case k965: return "965";
  case kG4x: return "G4x";
  case kIronlake: return "Ironlake";
  default: return "Sandybridge";
  }
}

// Each test runs once per chip, and SetUp passes the value to the simulator. Only Sandybridge is
// generation 6, so it alone takes the gen6() branches.
INSTANTIATE_TEST_SUITE_P(Chips, IntelBufferObjects, ::testing::Values(k965, kG4x, kIronlake, kSandybridge), chip_name);

}  // namespace
}  // namespace intel_bufobj_test
