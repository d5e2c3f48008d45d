// Vertical-blank routines for drivers that wait for the display
// themselves: swap throttling and the media-stream counter.
#ifndef VORN_DRI_COMMON_VBLANK_H
#define VORN_DRI_COMMON_VBLANK_H

#include <cstdint>

#include <xf86drm.h>

struct dri_clip_rect;
struct dri_drawable_record;
struct dri_option_cache;
struct dri_screen_record;

// Vertical-blank flags of a drawable.
constexpr uint32_t VBLANK_FLAG_INTERVAL = 0x1;  // use the drawable's swap interval
constexpr uint32_t VBLANK_FLAG_THROTTLE = 0x2;
constexpr uint32_t VBLANK_FLAG_SYNC = 0x4;
constexpr uint32_t VBLANK_FLAG_NO_IRQ = 0x80;
constexpr uint32_t VBLANK_FLAG_SECONDARY = 0x100;

// Result of driMscWaitFor32 when a wait fails.
constexpr int VBLANK_WAIT_FAILED = 5;

uint32_t driVBlankDefaultFlags(const dri_option_cache *cache);
unsigned driVBlankInterval(const dri_drawable_record *drawable);
int do_wait(drmVBlank *vbl, uint32_t *sequence, int fd);
int driVBlankWait(dri_drawable_record *drawable, bool *missed_deadline);
void driVBlankInitDrawable(dri_drawable_record *drawable);
int driVBlankCurrentSequence(dri_drawable_record *drawable);
int driMscGetCounter32(dri_screen_record *screen, dri_drawable_record *drawable, int64_t *counter);
int driMscWaitFor32(dri_drawable_record *drawable, int64_t target, int64_t divisor, int64_t remainder,
                    int64_t *counter);
unsigned driClipRectOverlapArea(const dri_clip_rect *a, const dri_clip_rect *b);

#endif
