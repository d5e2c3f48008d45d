/*
 * Implements the screens, drawables and contexts that a loader holds as handles, and passes the
 * hardware side of each operation to a table of driver hooks. The table has to be registered
 * first; a new screen copies it, and drawables and contexts reach it through their screen pointer,
 * so the screen must outlive both. Binding a context takes references on its drawables, unbinding
 * gives them back, and the last reference dropped frees the drawable. The loader enters through
 * constant records of function pointers. The remaining helpers check versions, clip rectangles,
 * build strings and resolve extension entry points.
 */
#include "dri/common/dri_util.h"

#include <xf86drm.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "dri/common/dri_option_descriptions.h"
#include "dri/common/utils.h"
#include "dri/common/dri_extension_functions.h"
#include "main/context.h"
#include "main/extensions.h"
#include "main/mtypes.h"
#include "main/state_modules.h"

namespace {

// A list holding just its terminator, so that a screen whose driver installs no list still gives
// the loader something it can walk. The array is constant and shared by the screens: a driver must
// replace the pointer in the screen and not write through it.
const dri_extension_record *const kEmptyExtensionList[] = {nullptr};

// Remembers the loader's record of a name; a later one of the same name wins.
template <typename Record>
void take_if_named(const dri_extension_record *ext, const char *name, const Record **slot) {
  // The cast relies on each loader record starting with the common name and version header, so a
  // pointer to the header is also a pointer to the whole record.
  if (!std::strcmp(ext->name, name))
    *slot = reinterpret_cast<const Record *>(ext);
}

// Walks the loader's null-terminated list and keeps pointers into it, so the loader's records must
// live as long as the screen. A record the loader does not offer leaves its slot null from the
// zeroed allocation, which is why later users test the pointer first.
void find_loader_extensions(dri_screen_record *psp, const dri_extension_record **extensions) {
  if (!extensions)
    return;
  for (unsigned i = 0; extensions[i]; i++) {
    const dri_extension_record *ext = extensions[i];
    // An entry without a name is skipped and does not end the list; strcmp must not be given a
    // null pointer.
    if (!ext->name)
      continue;
    take_if_named(ext, DRI_GET_DRAWABLE_INFO, &psp->getDrawableInfo);
    take_if_named(ext, DRI_SYSTEM_TIME, &psp->systemTime);
    take_if_named(ext, DRI_DAMAGE, &psp->damage);
    take_if_named(ext, DRI_DRI2_LOADER, &psp->dri2_loader);
    take_if_named(ext, DRI_IMAGE_LOOKUP, &psp->image_lookup);
    take_if_named(ext, DRI_USE_INVALIDATE, &psp->use_invalidate);
  }
}

// The major number must lie in an inclusive range, and the minor is compared on its own, whatever
// the major is. With majors 1 to 2 and minor 5, version 1.5 passes but 2.4 fails. The patch number
// plays no part.
bool version_ok(const dri_version_triple *actual, int32_t major_min, int32_t major_max, int32_t minor) {
  return actual->major >= major_min && actual->major <= major_max && actual->minor >= minor;
}

// Set once by the driver, read by every screen the loader makes.
constinit std::atomic<const dri_driver_hooks *> registered_api{nullptr};

}  // namespace

// The release store pairs with the acquire load in driDri2CreateScreen, so a thread that sees the
// pointer also sees the filled table. Just the pointer is kept here, so the table must stay alive
// while screens can still be made. Registering another table does not change existing screens,
// which hold copies.
void driRegisterDriverAPI(const dri_driver_hooks *api) { registered_api.store(api, std::memory_order_release); }

// ---- screens ----

dri_screen_record *driDri2CreateScreen(int scrn, int fd, const dri_extension_record **loader_extensions,
                                       const gl_visual_config ***driver_configs, void *loader_private) {
  const dri_driver_hooks *api = registered_api.load(std::memory_order_acquire);
  if (!api || !api->InitScreen2)
    return nullptr;
  // The zero fill matters: optional pointers start out null and versions start at 0.0.0.
  auto *psp = static_cast<dri_screen_record *>(std::calloc(1, sizeof(dri_screen_record)));
  if (!psp)
    return nullptr;

  // Done before InitScreen2 so that the hook can already use the loader's records.
  find_loader_extensions(psp, loader_extensions);

  // A failed version query does not stop the creation; drm_version then stays 0.0.0. The returned
  // structure belongs to libdrm and has to go back through drmFreeVersion.
  if (drmVersionPtr version = drmGetVersion(fd)) {
    psp->drm_version = {version->version_major, version->version_minor, version->version_patchlevel};
    drmFreeVersion(version);
  }

  // From here to the hook call the fields are given values that InitScreen2 may read or replace.
  // The descriptor is only stored: neither the failure path below nor driCoreDestroyScreen closes
  // it directly.
  psp->fd = fd;
  psp->myNum = scrn;
  psp->dri2 = 1;
  psp->extensions = const_cast<const dri_extension_record **>(kEmptyExtensionList);
  psp->DriverAPI = *api;
  // One bit per API number. Desktop OpenGL is the starting value, and the hook, which runs
  // afterwards, can add bits; driDri2CreateContextForApi refuses an API whose bit is clear.
  psp->api_mask = 1u << DRI_API_OPENGL;

  // A null result means failure. In that case the record is freed without calling DestroyScreen,
  // so the hook has to release whatever it had acquired. The caller's config pointer is written
  // either way, and receives null on failure.
  const gl_visual_config **configs = psp->DriverAPI.InitScreen2(psp);
  if (driver_configs)
    *driver_configs = configs;
  if (!configs) {
    std::free(psp);
    return nullptr;
  }

  // The loader's pointer and the option caches are filled in only after the hook has succeeded, so
  // InitScreen2 still sees them zeroed and cannot query options through this screen.
  psp->loaderPrivate = loader_private;
  // The descriptions have to be loaded first, because the next call reads the configuration files
  // against them to fill the value cache.
  driLoadOptionInfo(&psp->optionInfo, __dri2ConfigOptions, DRI2_CONFIG_OPTION_COUNT);
  driLoadConfigFiles(&psp->optionCache, &psp->optionInfo, psp->myNum, "dri2");
  return psp;
}

// Accepts null. The driver's hook runs while the option caches and the record are still intact;
// the caches go next and the record last.
void driCoreDestroyScreen(dri_screen_record *psp) {
  if (!psp)
    return;
  // The type caches stay until the process exits: shaders of the screens
  // still open hold their types, and asking again for an array or structure
  // type must give the same object.
  _vorn_glsl_release_compiler_caches();
  if (psp->DriverAPI.DestroyScreen)
    psp->DriverAPI.DestroyScreen(psp);
  // Only DRI2 screens are ever made: the legacy create-screen is not offered.
  if (psp->dri2) {
    driFreeOptionValues(&psp->optionCache);
    driFreeOptionInfo(&psp->optionInfo);
  }
  std::free(psp);
}

const dri_extension_record **driCoreGetExtensions(dri_screen_record *psp) { return psp->extensions; }

unsigned driDri2GetApiMask(dri_screen_record *psp) { return psp->api_mask; }

// ---- drawables ----

dri_drawable_record *driDri2CreateDrawable(dri_screen_record *psp, const gl_visual_config *config,
                                           void *loader_private) {
  auto *pdp = static_cast<dri_drawable_record *>(std::calloc(1, sizeof(dri_drawable_record)));
  if (!pdp)
    return nullptr;
  pdp->loaderPrivate = loader_private;
  pdp->driScreenPriv = psp;
  // This first reference belongs to the loader's handle and is dropped by driCoreDestroyDrawable.
  pdp->refcount = 1;
  // The hook already finds the screen, the loader pointer and the reference count set. If it
  // fails, the record is freed directly and DestroyBuffer is not called, so the hook must undo its
  // own partial work. The last argument says that this is not a pixmap.
  if (!psp->DriverAPI.CreateBuffer || !psp->DriverAPI.CreateBuffer(psp, pdp, config, false)) {
    std::free(pdp);
    return nullptr;
  }
  // These assignments come after the hook and overwrite anything CreateBuffer stored in the same
  // fields.
  pdp->msc_base = 0;
  pdp->swap_interval = -1;
  // Both clip lists start at the one rectangle embedded in the record, so no separate allocation
  // is needed. driDrawableUnref compares against this address to know what it must not free.
  pdp->pClipRects = &pdp->dri2_clip;
  pdp->pBackClipRects = &pdp->dri2_clip;
  pdp->pStamp = &pdp->dri2_stamp;
  // Starts one ahead of lastStamp, 1 against 0 in a zeroed record, so that a first comparison of
  // the two finds them different.
  pdp->dri2_stamp = pdp->lastStamp + 1;
  return pdp;
}

// The decrement is atomic, so when several threads release the drawable exactly one of them sees
// zero and tears it down. The driver's hook goes first because it still needs the record.
void driDrawableUnref(dri_drawable_record *pdp) {
  if (!pdp || --pdp->refcount)
    return;
  if (pdp->driScreenPriv->DriverAPI.DestroyBuffer)
    pdp->driScreenPriv->DriverAPI.DestroyBuffer(pdp);
  // A list that no longer points at the embedded rectangle is taken to be malloc memory owned by
  // the drawable. The front and back lists are freed separately, so they must not share one heap
  // array.
  if (pdp->pClipRects != &pdp->dri2_clip)
    std::free(pdp->pClipRects);
  if (pdp->pBackClipRects != &pdp->dri2_clip)
    std::free(pdp->pBackClipRects);
  std::free(pdp);
}

// Drops just the loader's reference. A drawable still bound to one context goes from 2 to 1 and
// lives on until that context is unbound.
void driCoreDestroyDrawable(dri_drawable_record *pdp) { driDrawableUnref(pdp); }

void driCoreSwapBuffers(dri_drawable_record *dPriv) {
  dri_screen_record *psp = dPriv->driScreenPriv;
  if (psp->DriverAPI.SwapBuffers)
    psp->DriverAPI.SwapBuffers(dPriv);
  // Damage is reported after the swap, and only if the loader offered the callback and the
  // drawable has clip rectangles.
  if (dPriv->numClipRects && psp->damage && psp->damage->reportDamage) {
    psp->damage->reportDamage(dPriv, -dPriv->x, -dPriv->y, dPriv->pClipRects, dPriv->numClipRects, 1,
                              dPriv->loaderPrivate);
  }
}

// ---- contexts ----

dri_context_record *driDri2CreateContextForApi(dri_screen_record *psp, int api, const gl_visual_config *config,
                                               dri_context_record *shared, void *loader_private) {
  // The range test has to come before the mask test, since shifting by a negative or too large
  // number is undefined.
  if (api < 0 || api > DRI_API_GLES2)
    return nullptr;
  if (!(psp->api_mask & (1u << api)))
    return nullptr;
  auto *pcp = static_cast<dri_context_record *>(std::calloc(1, sizeof(dri_context_record)));
  if (!pcp)
    return nullptr;
  pcp->driScreenPriv = psp;
  pcp->loaderPrivate = loader_private;
  // The hook works with driver contexts, so it is given the shared context's driver pointer and
  // not its record; null means no sharing.
  void *shared_driver = shared ? shared->driverPrivate : nullptr;
  // As with drawables, a failed hook gets no matching DestroyContext call and must clean up after
  // itself.
  if (!psp->DriverAPI.CreateContext || !psp->DriverAPI.CreateContext(api, config, pcp, shared_driver)) {
    std::free(pcp);
    return nullptr;
  }
  return pcp;
}

dri_context_record *driDri2CreateContext(dri_screen_record *psp, const gl_visual_config *config,
                                         dri_context_record *shared, void *loader_private) {
  return driDri2CreateContextForApi(psp, DRI_API_OPENGL, config, shared, loader_private);
}

int driCoreCopyContext(dri_context_record *, dri_context_record *, unsigned long) { return 0; }

// Does not drop the drawable references taken by driCoreBindContext, so driUnbindContext has to
// run first for a context that is still bound.
void driCoreDestroyContext(dri_context_record *pcp) {
  if (!pcp)
    return;
  if (pcp->driScreenPriv->DriverAPI.DestroyContext)
    pcp->driScreenPriv->DriverAPI.DestroyContext(pcp);
  std::free(pcp);
}

// Overwrites the context's drawable pointers without releasing earlier ones, so a context must be
// unbound before it is bound to other drawables. Either drawable may be null. The references are
// taken before MakeCurrent runs, so the drawables stay alive during the hook.
int driCoreBindContext(dri_context_record *pcp, dri_drawable_record *pdp, dri_drawable_record *prp) {
  if (!pcp)
    return 0;
  pcp->driDrawablePriv = pdp;
  pcp->driReadablePriv = prp;
  if (pdp) {
    pdp->driContextPriv = pcp;
    pdp->refcount++;
  }
  // A drawable used for both drawing and reading is counted once: its count goes from 1 to 2, not
  // 3. driUnbindContext makes the same test, and the two must stay in step.
  if (prp && prp != pdp)
    prp->refcount++;
  // Legacy drawables (without a stamp) are never made: DRI2 drawables always
  // point at their own stamp.
  const dri_driver_hooks &api = pcp->driScreenPriv->DriverAPI;
  return api.MakeCurrent ? api.MakeCurrent(pcp, pdp, prp) : 0;
}

int driUnbindContext(dri_context_record *pcp) {
  if (!pcp)
    return 0;
  dri_drawable_record *pdp = pcp->driDrawablePriv;
  dri_drawable_record *prp = pcp->driReadablePriv;
  // With nothing bound there is nothing to undo: this reports success without calling the driver.
  if (!pdp && !prp)
    return 1;
  const dri_driver_hooks &api = pcp->driScreenPriv->DriverAPI;
  // Called while the references are still held, because dropping them may free the drawables. The
  // hook's result is ignored.
  if (api.UnbindContext)
    api.UnbindContext(pcp);
  // A read drawable without a draw drawable is released like one.
  if (pdp) {
    if (pdp->refcount == 0)
      return 0;
    driDrawableUnref(pdp);
  }
  if (prp && prp != pdp) {
    if (prp->refcount == 0)
      return 0;
    driDrawableUnref(prp);
  }
  // Cleared so that a second unbind takes the early return above and does not drop the references
  // again.
  pcp->driDrawablePriv = nullptr;
  pcp->driReadablePriv = nullptr;
  return 1;
}

// ---- configuration queries on the screen's DRI2 options ----

int driConfigQueryBool(dri_screen_record *psp, const char *option, unsigned char *value) {
  // Checking the type first keeps the typed query from running on an unsuitable option. On a
  // mismatch the result is -1 and the caller's value is left untouched; the int and float queries
  // follow the same rule.
  if (!driOptionHasType(&psp->optionCache, option, DRI_BOOL))
    return -1;
  *value = driQueryOptionb(&psp->optionCache, option);
  return 0;
}

int driConfigQueryInt(dri_screen_record *psp, const char *option, int *value) {
  // Enum options are read as integers too. Without the second test vblank_mode, which is declared
  // as an enum, could not be queried.
  if (!driOptionHasType(&psp->optionCache, option, DRI_INT) && !driOptionHasType(&psp->optionCache, option, DRI_ENUM))
    return -1;
  *value = driQueryOptioni(&psp->optionCache, option);
  return 0;
}

int driConfigQueryFloat(dri_screen_record *psp, const char *option, float *value) {
  if (!driOptionHasType(&psp->optionCache, option, DRI_FLOAT))
    return -1;
  *value = driQueryOptionf(&psp->optionCache, option);
  return 0;
}

// ---- media-stream counter, sub-buffer copies, swap control ----

int driMscDrawableCounter(dri_screen_record *psp, dri_drawable_record *pdp, int64_t *msc) {
  return psp->DriverAPI.GetDrawableMSC ? psp->DriverAPI.GetDrawableMSC(psp, pdp, msc) : -1;
}

int driMscWait(dri_drawable_record *pdp, int64_t target, int64_t divisor, int64_t remainder, int64_t *msc,
               int64_t *sbc) {
  const dri_driver_hooks &api = pdp->driScreenPriv->DriverAPI;
  if (!api.WaitForMSC)
    return -1;
  int status = api.WaitForMSC(pdp, target, divisor, remainder, msc);
  // The swap count is asked for only after a successful wait, and the status returned is then that
  // of the second hook. Without GetSwapInfo the caller's sbc is not written.
  if (status == 0 && api.GetSwapInfo) {
    // Zeroed so that sbc receives a defined value even if the hook fills in nothing.
    int64_t swap_info[4] = {};
    status = api.GetSwapInfo(pdp, swap_info);
    *sbc = swap_info[0];
  }
  return status;
}

void driCopySubBufferHook(dri_drawable_record *pdp, int x, int y, int width, int height) {
  dri_screen_record *psp = pdp->driScreenPriv;
  if (psp->damage && psp->damage->reportDamage) {
    const int h = pdp->h;
    // Turns the rectangle over, from y counted from the bottom to y counted from the top. With a
    // drawable 100 high, y = 10 and height = 20, the rectangle runs from 100 - 10 - 20 = 70 to 100
    // - 10 = 90.
    const dri_clip_rect rect = {static_cast<uint16_t>(x), static_cast<uint16_t>(h - y - height),
                                static_cast<uint16_t>(x + width), static_cast<uint16_t>(h - y)};
    psp->damage->reportDamage(pdp, pdp->x, pdp->y, &rect, 1, 1, pdp->loaderPrivate);
  }
  if (psp->DriverAPI.CopySubBuffer)
    psp->DriverAPI.CopySubBuffer(pdp, x, y, width, height);
}

void driSwapIntervalSet(dri_drawable_record *pdp, unsigned interval) {
  pdp->swap_interval = static_cast<int32_t>(interval);
}

unsigned driSwapIntervalGet(dri_drawable_record *pdp) { return static_cast<unsigned>(pdp->swap_interval); }

// Gives the elapsed time as a fraction of the time the swap interval allows. The counter rate is
// n/d per second and the times are in microseconds, hence the factor 1e-6. At 60/1 and interval 1,
// 16667 microseconds give about 1.0; at interval 2 they give about 0.5.
float driSwapUsageEstimate(dri_drawable_record *pdp, int64_t last_swap_ust, int64_t current_ust) {
  const dri_system_time_record *time = pdp->driScreenPriv->systemTime;
  int32_t n = 0, d = 1;
  // Without a usable rate the answer is 1.0, a full interval. The test for d == 0 also protects
  // the division below.
  if (!time || !time->getMSCRate || !time->getMSCRate(pdp, &n, &d, pdp->loaderPrivate) || d == 0)
    return 1.0f;
  // The initial -1 and an interval of 0 both count as 1, which keeps the divisor positive for a
  // positive d.
  const int interval = pdp->swap_interval > 0 ? pdp->swap_interval : 1;
  const double usage =
      static_cast<double>(current_ust - last_swap_ust) * n / (static_cast<double>(interval) * d) * 1e-6;
  return static_cast<float>(usage);
}

// ---- the records ----

const dri_core_record driCoreExtension = {
    {DRI_CORE, DRI_CORE_VERSION},
    nullptr,
    driCoreDestroyScreen,
    driCoreGetExtensions,
    [](const gl_visual_config *config, unsigned attrib, unsigned *value) -> int {
      return driGetConfigAttrib(config, attrib, value);
    },
    [](const gl_visual_config *config, int index, unsigned *attrib, unsigned *value) -> int {
      // The loader passes a signed index. A negative one is refused here, before the cast would
      // turn it into a huge unsigned number.
      return index >= 0 && driIndexConfigAttrib(config, static_cast<unsigned>(index), attrib, value);
    },
    nullptr,
    driCoreDestroyDrawable,
    driCoreSwapBuffers,
    nullptr,
    driCoreCopyContext,
    driCoreDestroyContext,
    driCoreBindContext,
    driUnbindContext,
};

// The slots are filled by position, here and in the other records, so the order must follow the
// interface structure and not the order of the definitions above.
const dri_dri2_record driDRI2Extension = {
    {DRI_DRI2, DRI_DRI2_VERSION}, driDri2CreateScreen, driDri2CreateDrawable,
    driDri2CreateContext,         driDri2GetApiMask,   driDri2CreateContextForApi,
};

const dri_config_query_record driConfigQueryExtension = {
    {DRI_CONFIG_QUERY, DRI_CONFIG_QUERY_VERSION}, driConfigQueryBool, driConfigQueryInt, driConfigQueryFloat};

const dri_media_stream_counter_record driMediaStreamCounterExtension = {
    {DRI_MEDIA_STREAM_COUNTER, 1}, driMscWait, driMscDrawableCounter};
const dri_copy_sub_buffer_record driCopySubBufferExtension = {{DRI_COPY_SUB_BUFFER, 1}, driCopySubBufferHook};
const dri_swap_control_record driSwapControlExtension = {{DRI_SWAP_CONTROL, 1}, driSwapIntervalSet, driSwapIntervalGet};

// ---- utilities ----

unsigned driRendererString(char *buffer, const char *hardware_name, const char *driver_date, uint32_t agp_mode) {
  // sprintf returns the length without the terminator, so each further piece starts on the old
  // terminator and the final sum is the string's length.
  int offset = std::sprintf(buffer, "Vorn DRI %s %s", hardware_name, driver_date);
  if (agp_mode == 1 || agp_mode == 2 || agp_mode == 4 || agp_mode == 8)
    offset += std::sprintf(buffer + offset, " AGP %ux", agp_mode);
  // The CPU text is handed over as an allocated string that must be freed here; null leaves that
  // part out.
  if (char *cpu = _vorn_get_cpu_string()) {
    offset += std::sprintf(buffer + offset, " %s", cpu);
    std::free(cpu);
  }
  return static_cast<unsigned>(offset);
}

uint32_t driParseDebugFlags(const char *debug, const dri_debug_control *control) {
  if (!debug)
    return 0;
  // Only the exact text "all" selects everything. In a longer text it is an ordinary word.
  const bool all = !std::strcmp(debug, "all");
  uint32_t flags = 0;
  // The table ends with a null name. Names match as substrings, so an entry named "tex" is also
  // switched on by the text "texture"; names that contain one another cannot be selected apart.
  for (; control->name; control++)
    if (all || std::strstr(debug, control->name))
      flags |= control->flag;
  return flags;
}

// Checks DRI, then DDX, then DRM, and stops at the first mismatch, so at most one message is
// printed. The DDX check alone accepts a range of majors, which is why it has its own message
// format.
bool driCheckVersions(const char *driver_name, const dri_version_triple *dri_actual,
                      const dri_version_triple *dri_expected, const dri_version_triple *ddx_actual,
                      const dri_ddx_version_range *ddx_expected, const dri_version_triple *drm_actual,
                      const dri_version_triple *drm_expected) {
  static const char kFormat[] = "%s DRI driver expected %s version %d.%d.x but got version %d.%d.%d\n";
  if (!version_ok(dri_actual, dri_expected->major, dri_expected->major, dri_expected->minor)) {
    std::fprintf(stderr, kFormat, driver_name, "DRI", dri_expected->major, dri_expected->minor, dri_actual->major,
                 dri_actual->minor, dri_actual->patch);
    return false;
  }
  if (!version_ok(ddx_actual, ddx_expected->major_min, ddx_expected->major_max, ddx_expected->minor)) {
    std::fprintf(stderr, "%s DRI driver expected %s version %d-%d.%d.x but got version %d.%d.%d\n", driver_name, "DDX",
                 ddx_expected->major_min, ddx_expected->major_max, ddx_expected->minor, ddx_actual->major,
                 ddx_actual->minor, ddx_actual->patch);
    return false;
  }
  if (!version_ok(drm_actual, drm_expected->major, drm_expected->major, drm_expected->minor)) {
    std::fprintf(stderr, kFormat, driver_name, "DRM", drm_expected->major, drm_expected->minor, drm_actual->major,
                 drm_actual->minor, drm_actual->patch);
    return false;
  }
  return true;
}

bool driCheckVersions(const char *driver_name, const dri_version_triple *dri_actual,
                      const dri_version_triple *dri_expected, const dri_version_triple *ddx_actual,
                      const dri_version_triple *ddx_expected, const dri_version_triple *drm_actual,
                      const dri_version_triple *drm_expected) {
  // A single expected version becomes a range whose two ends are the same major, so the other
  // overload does the work.
  const dri_ddx_version_range range = {ddx_expected->major, ddx_expected->major, ddx_expected->minor};
  return driCheckVersions(driver_name, dri_actual, dri_expected, ddx_actual, &range, drm_actual, drm_expected);
}

namespace {

// One axis of the clip, in 64 bits so that no int argument can overflow; the
// maximum is exclusive, as the drawing bounds are.
bool clip_axis(int min, int max, int *pos, int *size) {
  // With bounds 0 to 100, position -10 and size 30 become 0 and 20, and position 90 and size 30
  // become 90 and 10. Position 120 and size 10 give a length of -20, so the result is false; the
  // position and size are written back even then.
  int64_t start = *pos, length = *size;
  if (start < min) {
    length -= min - start;
    start = min;
  }
  if (start + length > max)
    length = int64_t{max} - start;
  *pos = int(std::clamp<int64_t>(start, INT_MIN, INT_MAX));
  *size = int(std::clamp<int64_t>(length, INT_MIN, INT_MAX));
  return length > 0;
}

}  // namespace

bool driClipToFramebufferBounds(const gl_draw_bounds *bounds, int *x, int *y, int *width, int *height) {
  // If nothing is left in x, the y axis is not clipped at all, so after a false result the four
  // values are not a usable rectangle.
  return clip_axis(bounds->XMin, bounds->XMax, x, width) && clip_axis(bounds->YMin, bounds->YMax, y, height);
}

void driResizeFramebufferToDrawable(gl_context *ctx, dri_drawable_record *drawable) {
  // The drawable must already have its framebuffer attached, since the pointer is used without a
  // test.
  auto *fb = static_cast<gl_framebuffer_record *>(drawable->driverPrivate);
  const auto w = static_cast<GLuint>(drawable->w), h = static_cast<GLuint>(drawable->h);
  if ((fb->Width != w || fb->Height != h) && ctx->Driver.ResizeBuffers)
    ctx->Driver.ResizeBuffers(ctx, fb, w, h);
}

void driDebugMessage(const char *format, ...) {
  // Looked up on each call, so a change to the environment takes effect at the next message. Any
  // value counts, even an empty one.
  if (!std::getenv("LIBGL_DEBUG"))
    return;
  std::va_list args;
  va_start(args, format);
  std::fputs("libGL: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
}

// ---- extension lists ----

namespace {

// Extensions whose entry points any context may reach, resolved once per
// process before the first context uses them.
constexpr dri_extension_entry kKnownExtensions[] = {
    {"GL_ARB_copy_buffer", GL_ARB_copy_buffer_functions},
    {"GL_ARB_draw_buffers", GL_ARB_draw_buffers_functions},
    {"GL_ARB_multisample", GL_ARB_multisample_functions},
    {"GL_ARB_texture_compression", GL_ARB_texture_compression_functions},
    {"GL_ARB_transpose_matrix", GL_ARB_transpose_matrix_functions},
    {"GL_ARB_vertex_buffer_object", GL_ARB_vertex_buffer_object_functions},
    {"GL_ARB_window_pos", GL_ARB_window_pos_functions},
    {"GL_EXT_blend_func_separate", GL_EXT_blend_func_separate_functions},
    {"GL_EXT_compiled_vertex_array", GL_EXT_compiled_vertex_array_functions},
    {"GL_EXT_multi_draw_arrays", GL_EXT_multi_draw_arrays_functions},
    {"GL_EXT_polygon_offset", GL_EXT_polygon_offset_functions},
    {"GL_EXT_texture_object", GL_EXT_texture_object_functions},
    {"GL_EXT_vertex_array", GL_EXT_vertex_array_functions},
    {"GL_IBM_multimode_draw_arrays", GL_IBM_multimode_draw_arrays_functions},
    {"GL_VORN_window_pos", GL_VORN_window_pos_functions},
    {"GL_NV_vertex_program", GL_NV_vertex_program_functions},
    {nullptr, nullptr},
};
// Sixteen extensions and the terminator that init_each stops at; the number has to be changed
// together with the table.
static_assert(std::size(kKnownExtensions) == 17);

std::once_flag known_extensions_once;

void init_each(gl_context *ctx, const dri_extension_entry *extensions) {
  for (const dri_extension_entry *e = extensions; e->name; ++e)
    driInitOneExtension(ctx, e);
}

}  // namespace

// Each half is optional: an entry without functions is only switched on, and a null context only
// resolves the entry points. The known extensions rely on the latter, as they are resolved with no
// context.
void driInitOneExtension(gl_context *ctx, const dri_extension_entry *extension) {
  if (extension->functions)
    _vorn_remap_function_list(extension->functions);
  if (ctx)
    _vorn_switch_on_extension(ctx, extension->name);
}

void driInitExtensionList(gl_context *ctx, const dri_extension_entry *extensions, bool enable_imaging) {
  // Contexts of several threads may be created at once.
  std::call_once(known_extensions_once, [] { init_each(nullptr, kKnownExtensions); });
  if (ctx && enable_imaging)
    _vorn_enable_imaging_blend_extensions(ctx);
  // Reached after the known extensions are resolved, so a null list still gets those as well as
  // the core aliases.
  if (!extensions) {
    _vorn_remap_core_functions();
    return;
  }
  init_each(ctx, extensions);
}
