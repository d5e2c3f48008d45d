// Vertical-blank waits through drmWaitVBlank. Sequences are the kernel's
// 32-bit counters: comparisons are unsigned differences, and the 64-bit
// media-stream counter is rebuilt from the drawable's two bases.
#include "dri/common/vblank.h"

#include <atomic>
#include <cstdio>

#include "dri/common/dri_util.h"
#include "dri/common/xmlconfig.h"

namespace {

constexpr uint32_t kHalfRange = 1u << 23;  // a later sequence is at most this far ahead

// Adds the secondary-display bit to a request type, so that requests built here wait on the
// display the drawable's flags name.
drmVBlankSeqType wait_type(const dri_drawable_record *d, uint32_t type) {
  if (d->vblFlags & VBLANK_FLAG_SECONDARY)
    type |= DRM_VBLANK_SECONDARY;
  return static_cast<drmVBlankSeqType>(type);
}

// A drawable without a screen yields -1. The kernel call fails on that descriptor, and the caller
// sees an ordinary wait failure.
int drawable_fd(const dri_drawable_record *d) { return d->driScreenPriv ? d->driScreenPriv->fd : -1; }

// drmVBlank is a union, so the reply overwrites the request and each wait needs a freshly filled
// one. A relative wait for 0 returns at once with the current sequence.
int wait_for(dri_drawable_record *d, uint32_t type, uint32_t sequence, uint32_t *reply) {
  drmVBlank vbl{};
  vbl.request.type = wait_type(d, type);
  vbl.request.sequence = sequence;
  return do_wait(&vbl, reply, drawable_fd(d));
}

// The unsigned difference survives a wrap of the kernel counter: base 0xFFFFFFF0 and sequence 0x10
// give 0x20, so the result is msc_base + 32.
int64_t to_counter(const dri_drawable_record *d, uint32_t sequence) {
  return static_cast<int64_t>(static_cast<uint32_t>(sequence - d->vblank_base)) + d->msc_base;
}

// Inverse of to_counter modulo 2^32; only the low 32 bits of the distance from msc_base are kept.
uint32_t to_sequence(const dri_drawable_record *d, int64_t counter) {
  return static_cast<uint32_t>(counter - d->msc_base) + d->vblank_base;
}

}  // namespace

uint32_t driVBlankDefaultFlags(const dri_option_cache *cache) {
  // The type check comes first because driQueryOptioni asserts that the option exists. Without a
  // cache or the option, mode 2 applies.
  const int mode =
      cache && driOptionHasType(cache, "vblank_mode", DRI_ENUM) ? driQueryOptioni(cache, "vblank_mode") : 2;
  switch (mode) {
  case 0: return 0;
  case 2: return VBLANK_FLAG_INTERVAL | VBLANK_FLAG_THROTTLE;
  case 3: return VBLANK_FLAG_INTERVAL | VBLANK_FLAG_SYNC;
  default: return VBLANK_FLAG_INTERVAL;
  }
}

unsigned driVBlankInterval(const dri_drawable_record *d) {
  if (d->vblFlags & VBLANK_FLAG_INTERVAL)
    return static_cast<unsigned>(d->swap_interval);
  return (d->vblFlags & (VBLANK_FLAG_THROTTLE | VBLANK_FLAG_SYNC)) ? 1 : 0;
}

// On failure *sequence stays untouched, which driVBlankInitDrawable relies on for its starting
// value of 0.
int do_wait(drmVBlank *vbl, uint32_t *sequence, int fd) {
  const int ret = drmWaitVBlank(fd, vbl);
  if (ret != 0) {
    // The atomic exchange lets a single thread print the message, once per process.
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
      fprintf(stderr,
              "%s: drmWaitVBlank returned %d, IRQs don't seem to be working correctly.\n"
              "Try adjusting the vblank_mode configuration parameter.\n",
              "do_wait", ret);
    return -1;
  }
  *sequence = vbl->reply.sequence;
  return 0;
}

int driVBlankWait(dri_drawable_record *d, bool *missed_deadline) {
  *missed_deadline = false;
  const uint32_t flags = d->vblFlags;
  if (!(flags & (VBLANK_FLAG_INTERVAL | VBLANK_FLAG_THROTTLE | VBLANK_FLAG_SYNC)) || (flags & VBLANK_FLAG_NO_IRQ))
    return 0;
  // With vblSeq 100 and an interval of 2 the deadline is 102. Reading 101 gives a difference of
  // 0xFFFFFFFF, which is beyond kHalfRange, so the deadline still lies ahead; reading 103 gives 1,
  // a miss.
  const uint32_t deadline = static_cast<uint32_t>(d->vblSeq) + driVBlankInterval(d);
  uint32_t seq;
  // SYNC always waits for the next blank; otherwise this only reads the counter.
  if (wait_for(d, DRM_VBLANK_RELATIVE, (flags & VBLANK_FLAG_SYNC) ? 1 : 0, &seq) != 0)
    return -1;
  d->vblSeq = seq;
  uint32_t diff = seq - deadline;
  if (diff <= kHalfRange) {
    // Already at or past the deadline.
    *missed_deadline = !((flags & VBLANK_FLAG_SYNC) && diff == 0);
    return 0;
  }
  if (wait_for(d, DRM_VBLANK_ABSOLUTE, deadline, &seq) != 0)
    return -1;
  d->vblSeq = seq;
  // Waking exactly on the deadline is in time here; only a later sequence counts as missed.
  diff = seq - deadline;
  *missed_deadline = diff >= 1 && diff <= kHalfRange;
  return 0;
}

void driVBlankInitDrawable(dri_drawable_record *d) {
  // A swap_interval of -1 marks a drawable not yet set up. It is replaced below even if the wait
  // fails, so the bases are taken only once.
  if (d->swap_interval != -1 || (d->vblFlags & VBLANK_FLAG_NO_IRQ))
    return;
  uint32_t seq = 0;
  if (wait_for(d, DRM_VBLANK_RELATIVE, 0, &seq) == 0)
    d->vblSeq = seq;
  d->vblank_base = seq;
  d->swap_interval = (d->vblFlags & (VBLANK_FLAG_THROTTLE | VBLANK_FLAG_SYNC)) ? 1 : 0;
}

int driVBlankCurrentSequence(dri_drawable_record *d) {
  uint32_t seq;
  if (wait_for(d, DRM_VBLANK_RELATIVE, 0, &seq) != 0)
    return -1;
  d->vblSeq = seq;
  return 0;
}

int driMscGetCounter32(dri_screen_record *screen, dri_drawable_record *d, int64_t *counter) {
  drmVBlank vbl{};
  // Without a drawable there are no bases to apply, so the caller gets the raw kernel sequence.
  vbl.request.type = d ? wait_type(d, DRM_VBLANK_RELATIVE) : DRM_VBLANK_RELATIVE;
  uint32_t seq;
  if (do_wait(&vbl, &seq, screen ? screen->fd : -1) != 0)
    return -1;
  *counter = d ? to_counter(d, seq) : seq;
  return 0;
}

int driMscWaitFor32(dri_drawable_record *d, int64_t target, int64_t divisor, int64_t remainder, int64_t *counter) {
  // A remainder the divisor can never leave would wait for ever.
  if (divisor < 0 || (divisor > 0 && (remainder < 0 || remainder >= divisor)))
    return VBLANK_WAIT_FAILED;
  uint32_t seq;
  if (divisor == 0) {
    // With no divisor, a target of 0 means return the current count instead of waiting.
    const bool absolute = target != 0;
    if (wait_for(d, absolute ? DRM_VBLANK_ABSOLUTE : DRM_VBLANK_RELATIVE, absolute ? to_sequence(d, target) : 0,
                 &seq) != 0)
      return VBLANK_WAIT_FAILED;
  } else {
    int64_t next = target;
    bool relative = target == 0;  // the first round only reads the counter
    for (;;) {
      if (wait_for(d, relative ? DRM_VBLANK_RELATIVE : DRM_VBLANK_ABSOLUTE, next ? to_sequence(d, next) : 0, &seq) != 0)
        return VBLANK_WAIT_FAILED;
      relative = false;
      const int64_t now = to_counter(d, seq);
      const int64_t r = static_cast<int64_t>(static_cast<uint64_t>(now) % static_cast<uint64_t>(divisor));
      if (r == remainder)
        break;
      // Picks the next count after now with the wanted remainder. For divisor 4, remainder 1 and
      // now 10, r is 2 and next is 9; that has passed, so it becomes 13. The loop then checks
      // again, since the wait may wake late.
      next = now - r + remainder;
      if (next <= now)
        next += divisor;
    }
  }
  *counter = to_counter(d, seq);
  // The rebuilt counter spans only 32 bits above msc_base, so a value below the target is taken as
  // one wrap.
  if (*counter < target)
    *counter += int64_t{1} << 32;
  return 0;
}

unsigned driClipRectOverlapArea(const dri_clip_rect *a, const dri_clip_rect *b) {
  const int x1 = a->x1 > b->x1 ? a->x1 : b->x1;
  const int x2 = a->x2 < b->x2 ? a->x2 : b->x2;
  const int y1 = a->y1 > b->y1 ? a->y1 : b->y1;
  const int y2 = a->y2 < b->y2 ? a->y2 : b->y2;
  // Right and bottom edges are exclusive, so rectangles that merely touch overlap by 0. The test
  // also keeps negative widths out of the unsigned product.
  if (x1 >= x2 || y1 >= y2)
    return 0;
  return static_cast<unsigned>(x2 - x1) * static_cast<unsigned>(y2 - y1);
}
