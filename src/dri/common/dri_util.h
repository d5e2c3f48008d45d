// The DRI layer: the records the loader holds as handles, the table of
// driver operations they call, and utilities shared by the driver layers.
#ifndef VORN_DRI_COMMON_DRI_UTIL_H
#define VORN_DRI_COMMON_DRI_UTIL_H

#include <atomic>
#include <cstdint>

#include "dri/common/xmlconfig.h"
#include "main/visual.h"
#include "vorn_dri/dri_interface.h"

struct gl_framebuffer_record;
struct gl_draw_bounds;

// The driver's operations, one constant table the screen copies. An empty
// slot is null.
struct dri_driver_hooks {
  const gl_visual_config **(*InitScreen)(dri_screen_record *screen);  // 0: legacy
  void (*DestroyScreen)(dri_screen_record *screen);                   // 1
  bool (*CreateContext)(int api, const gl_visual_config *visual, dri_context_record *context,
                        void *shared_driver_context);   // 2
  void (*DestroyContext)(dri_context_record *context);  // 3
  bool (*CreateBuffer)(dri_screen_record *screen, dri_drawable_record *drawable, const gl_visual_config *visual,
                       bool is_pixmap);                                                                    // 4
  void (*DestroyBuffer)(dri_drawable_record *drawable);                                                    // 5
  void (*SwapBuffers)(dri_drawable_record *drawable);                                                      // 6
  bool (*MakeCurrent)(dri_context_record *context, dri_drawable_record *draw, dri_drawable_record *read);  // 7
  bool (*UnbindContext)(dri_context_record *context);                                                      // 8
  int (*GetSwapInfo)(dri_drawable_record *drawable, int64_t *swap_info);  // 9: first word is the swap count
  int (*WaitForMSC)(dri_drawable_record *drawable, int64_t target, int64_t divisor, int64_t remainder,
                    int64_t *msc);  // 10
  void (*Reserved11)();
  void (*Reserved12)();
  void (*CopySubBuffer)(dri_drawable_record *drawable, int x, int y, int width, int height);      // 13
  int (*GetDrawableMSC)(dri_screen_record *screen, dri_drawable_record *drawable, int64_t *msc);  // 14
  const gl_visual_config **(*InitScreen2)(dri_screen_record *screen);                             // 15
};
static_assert(sizeof(dri_driver_hooks) == 16 * sizeof(void *));

// The driver registers its hook record (the Intel screen's `driDriverAPI`)
// before the loader makes a screen; without one no screen is made.
void driRegisterDriverAPI(const dri_driver_hooks *api);

struct dri_version_triple {
  int32_t major, minor, patch;
};

struct dri_screen_record {
  int32_t myNum;
  dri_driver_hooks DriverAPI;
  const dri_extension_record **extensions;
  dri_version_triple ddx_version, dri_version, drm_version;
  int32_t hwContext;  // legacy
  int fd;
  // legacy shared area and framebuffer
  void *pSAREA;
  void *fbBase;
  int32_t fbSize, fbStride, fbWidth, fbHeight, fbBPP;
  void *devPriv;
  int32_t devPrivSize;
  void *private_;  // the driver's screen
  const dri_get_drawable_info_record *getDrawableInfo;
  const dri_system_time_record *systemTime;
  const dri_damage_record *damage;
  uint8_t dri2;
  const dri_loader_dri2_record *dri2_loader;
  const dri_image_lookup_record *image_lookup;
  const dri_extension_record *use_invalidate;
  dri_option_cache optionInfo;
  dri_option_cache optionCache;
  uint32_t api_mask;
  void *loaderPrivate;
};

struct dri_drawable_record {
  uint32_t hHWDrawable;  // legacy
  void *driverPrivate;   // the GL framebuffer
  void *loaderPrivate;
  std::atomic<int32_t> refcount;  // contexts in several threads bind one drawable
  uint32_t index;                 // legacy shared-area slot
  uint32_t *pStamp;
  uint32_t lastStamp;
  int32_t x, y, w, h;
  int32_t numClipRects;
  dri_clip_rect *pClipRects;
  int32_t backX, backY;
  int32_t numBackClipRects;
  dri_clip_rect *pBackClipRects;
  uint64_t vblSeq;
  uint32_t vblFlags;
  int64_t msc_base;
  uint32_t vblank_base;                              // vertical-blank sequence at msc_base
  std::atomic<dri_context_record *> driContextPriv;  // the last context bound, from any thread
  dri_screen_record *driScreenPriv;
  int32_t swap_interval;
  uint32_t dri2_stamp;
  dri_clip_rect dri2_clip;
};

struct dri_context_record {
  uint32_t hHWContext;  // legacy
  void *driverPrivate;  // the Intel context
  dri_drawable_record *driDrawablePriv;
  dri_drawable_record *driReadablePriv;
  dri_screen_record *driScreenPriv;
  void *loaderPrivate;
  uint32_t dri2_draw_stamp;
  uint32_t dri2_read_stamp;
};

// The DRI entry points the exported list and the screen list hold.
extern const dri_core_record driCoreExtension;
extern const dri_dri2_record driDRI2Extension;
extern const dri_config_query_record driConfigQueryExtension;
extern const dri_media_stream_counter_record driMediaStreamCounterExtension;
extern const dri_copy_sub_buffer_record driCopySubBufferExtension;
extern const dri_swap_control_record driSwapControlExtension;

dri_screen_record *driDri2CreateScreen(int scrn, int fd, const dri_extension_record **loader_extensions,
                                       const gl_visual_config ***driver_configs, void *loader_private);
dri_drawable_record *driDri2CreateDrawable(dri_screen_record *screen, const gl_visual_config *config,
                                           void *loader_private);
dri_context_record *driDri2CreateContext(dri_screen_record *screen, const gl_visual_config *config,
                                         dri_context_record *shared, void *loader_private);
unsigned driDri2GetApiMask(dri_screen_record *screen);
dri_context_record *driDri2CreateContextForApi(dri_screen_record *screen, int api, const gl_visual_config *config,
                                               dri_context_record *shared, void *loader_private);

void driCoreDestroyScreen(dri_screen_record *screen);
const dri_extension_record **driCoreGetExtensions(dri_screen_record *screen);
void driCoreDestroyDrawable(dri_drawable_record *drawable);
void driCoreSwapBuffers(dri_drawable_record *drawable);
int driCoreCopyContext(dri_context_record *dest, dri_context_record *src, unsigned long mask);
void driCoreDestroyContext(dri_context_record *context);
int driCoreBindContext(dri_context_record *context, dri_drawable_record *draw, dri_drawable_record *read);
int driUnbindContext(dri_context_record *context);
void driDrawableUnref(dri_drawable_record *drawable);

int driConfigQueryBool(dri_screen_record *screen, const char *option, unsigned char *value);
int driConfigQueryInt(dri_screen_record *screen, const char *option, int *value);
int driConfigQueryFloat(dri_screen_record *screen, const char *option, float *value);

int driMscWait(dri_drawable_record *drawable, int64_t target, int64_t divisor, int64_t remainder, int64_t *msc,
               int64_t *sbc);
int driMscDrawableCounter(dri_screen_record *screen, dri_drawable_record *drawable, int64_t *msc);
void driCopySubBufferHook(dri_drawable_record *drawable, int x, int y, int width, int height);
void driSwapIntervalSet(dri_drawable_record *drawable, unsigned interval);
unsigned driSwapIntervalGet(dri_drawable_record *drawable);
float driSwapUsageEstimate(dri_drawable_record *drawable, int64_t last_swap_ust, int64_t current_ust);

// "Vorn DRI <chip> <date>", " AGP <n>x" for modes 1, 2, 4 and 8, then the CPU
// text when there is one. Returns the length written.
unsigned driRendererString(char *buffer, const char *hardware_name, const char *driver_date, uint32_t agp_mode);

struct dri_debug_control {
  const char *name;
  uint32_t flag;
};
// OR of the flags whose name occurs in the text; "all" gives every flag.
uint32_t driParseDebugFlags(const char *debug, const dri_debug_control *control);

struct dri_ddx_version_range {
  int32_t major_min, major_max, minor;
};
bool driCheckVersions(const char *driver_name, const dri_version_triple *dri_actual,
                      const dri_version_triple *dri_expected, const dri_version_triple *ddx_actual,
                      const dri_ddx_version_range *ddx_expected, const dri_version_triple *drm_actual,
                      const dri_version_triple *drm_expected);
bool driCheckVersions(const char *driver_name, const dri_version_triple *dri_actual,
                      const dri_version_triple *dri_expected, const dri_version_triple *ddx_actual,
                      const dri_version_triple *ddx_expected, const dri_version_triple *drm_actual,
                      const dri_version_triple *drm_expected);

struct gl_context;
struct remap_element;

// A driver extension: its name and the function list of its entry points
// (null when it has none). Lists end with a null name.
struct dri_extension_entry {
  const char *name;
  const remap_element *functions;
};
// Resolves each extension's entry points through the dispatch layer and,
// with a context, switches it on; a null list resolves the aliases of the
// static functions only. The first call in the process first resolves the
// entry points of the extensions every context may use.
void driInitExtensionList(gl_context *ctx, const dri_extension_entry *extensions, bool enable_imaging);
void driInitOneExtension(gl_context *ctx, const dri_extension_entry *extension);

// Calls the driver's ResizeBuffers hook when the drawable's framebuffer is
// not the drawable's size.
void driResizeFramebufferToDrawable(gl_context *ctx, dri_drawable_record *drawable);

// Clips a rectangle to a context's drawing bounds; false when nothing
// is left.
bool driClipToFramebufferBounds(const gl_draw_bounds *bounds, int *x, int *y, int *width, int *height);

// With LIBGL_DEBUG set: "libGL: ", the formatted text and a newline on
// standard error. Silent otherwise.
void driDebugMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
