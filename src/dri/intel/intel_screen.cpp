/*
 * Runs the driver's side of a DRI screen: it asks the kernel for the chip id, opens the libdrm
 * buffer manager, offers the framebuffer configurations and hands context creation to a registered
 * backend. intel_register_backend stores the backend and publishes driDriverAPI, whose hooks lead
 * into the functions here. intelInitScreen2 fills the screen record, which later hooks reach
 * through the DRI screen's private_ pointer; on failure it undoes its work and clears that
 * pointer. Drawables carry a framebuffer with its renderbuffers in driverPrivate. Images wrap a
 * counted reference to a region and are handled through the DRI_IMAGE table.
 */
#include "dri/intel/intel_screen.h"

#include <intel_bufmgr.h>
#include <xf86drm.h>

#include <atomic>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>

#include "dri/common/dri_option_descriptions.h"
#include "dri/common/utils.h"
#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_tex.h"
#include "main/errors.h"
#include "main/formats.h"
#include "main/framebuffer.h"
#include "main/hash.h"
#include "main/shared.h"
#include "main/mtypes.h"
#include "main/renderbuffer.h"
#include "main/state_modules.h"

namespace {

constexpr const char kBufmgrStep[] = "intel_init_bufmgr";

// The chip id INTEL_DEVID_OVERRIDE names: decimal or 0x-hex, fraction
// dropped. Values that are no 32-bit id become 0 (an unknown chip).
uint32_t devid_from_text(const char *text) {
  // strtod reads decimal and 0x forms alike, so "0x2a42" gives 10818 and "10818.7" is cut to the
  // same id. Text with no number gives 0.
  const double v = std::strtod(text, nullptr);
  // Written as a negated range test so that NaN fails it too. It has to come before the cast,
  // because converting an out-of-range double to uint32_t is undefined.
  if (!(v >= 0.0 && v <= 4294967295.0))
    return 0;
  return static_cast<uint32_t>(v);
}

intel_screen_record *intel_screen_of(dri_screen_record *psp) {
  return static_cast<intel_screen_record *>(psp->private_);
}

// Sets up the buffer manager and the table of named regions. On false, the parts already made stay
// in the record for intel_free_screen to release, so nothing is undone here.
bool intel_init_bufmgr(intel_screen_record *screen) {
  dri_screen_record *psp = screen->driScrnPriv;
  screen->bufmgr = drm_intel_bufmgr_gem_init(psp->fd, 16384);
  if (!screen->bufmgr) {
    std::fprintf(stderr, "[%s:%u] Error initializing buffer manager.\n", kBufmgrStep, 469u);
    return false;
  }
  int fences = 0;
  // A query that succeeds with a count of zero is refused as well; the fenced relocations switched
  // on below need fence registers to be available.
  if (!intel_query_kernel_param(psp, I915_PARAM_NUM_FENCES_AVAIL, &fences) || fences == 0) {
    std::fprintf(stderr, "[%s: %u] Kernel 2.6.29 required.\n", kBufmgrStep, 475u);
    return false;
  }
  drm_intel_bufmgr_gem_enable_fenced_relocs(screen->bufmgr);
  screen->named_regions = _vorn_CreateHashTable();
  return screen->named_regions != nullptr;
}

// Releases what a failed initialisation set up, leaving the DRI screen as
// it was found.
void intel_free_screen(dri_screen_record *psp, intel_screen_record *screen) {
  if (screen->bufmgr)
    drm_intel_bufmgr_destroy(screen->bufmgr);
  if (screen->named_regions) {
    // Each region removes itself when released; nothing to do per entry.
    _vorn_HashDeleteAll(
        screen->named_regions, [](uint32_t, void *, void *) {}, nullptr);
    _vorn_DeleteHashTable(screen->named_regions);
  }
  driFreeOptionInfo(&screen->optionCache);
  std::free(screen);
  // Cleared last, so that intel_destroy_screen finds null and returns if it is called after a
  // failed initialisation.
  psp->private_ = nullptr;
}

gl_visual_config **intel_create_configs() {
  static const GLenum kFormats[3][2] = {
      {GL_RGB, GL_UNSIGNED_SHORT_5_6_5}, {GL_BGR, GL_UNSIGNED_INT_8_8_8_8_REV}, {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV}};
  static const GLenum kBackBufferModes[] = {GLX_NONE, GLX_SWAP_UNDEFINED_OML, GLX_SWAP_COPY_OML};
  static const uint8_t kNoSamples[] = {0};
  gl_visual_config **configs = nullptr;
  // First pass: no depth/stencil and the format's pair, every back-buffer
  // mode. Second pass: the pair alone, undefined swap, with accumulation.
  for (int pass = 0; pass < 2; pass++) {
    for (const auto &fmt : kFormats) {
      const bool is16 = fmt[1] == GL_UNSIGNED_SHORT_5_6_5;
      // RGB565 pairs with 16 depth bits and no stencil, the 32-bit formats with 24 and 8.
      // intelCreateBuffer can attach either pair as a single buffer, Z16 or the packed S8_Z24.
      const uint8_t pair_depth = is16 ? 16 : 24, pair_stencil = is16 ? 0 : 8;
      const uint8_t depth[2] = {0, pair_depth}, stencil[2] = {0, pair_stencil};
      // Entry 0 of the arrays is the choice without depth, so the second pass steps over it with
      // depth + 1 and stencil + 1; kBackBufferModes + 1 likewise lands on GLX_SWAP_UNDEFINED_OML.
      // For RGB565 the first pass offers depths 0 and 16, the second 16 alone.
      gl_visual_config **list =
          pass == 0 ? driCreateConfigs(fmt[0], fmt[1], depth, stencil, 2, kBackBufferModes, 3, kNoSamples, 1, false)
                    : driCreateConfigs(fmt[0], fmt[1], depth + 1, stencil + 1, 1, kBackBufferModes + 1, 1, kNoSamples,
                                       1, true);
      configs = driConcatConfigList(configs, list);
    }
  }
  return configs;
}

const dri_extension_record kReadDrawableExtension = {DRI_READ_DRAWABLE, DRI_READ_DRAWABLE_VERSION};

const dri_tex_buffer_record kTexBufferExtension = {
    {DRI_TEX_BUFFER, DRI_TEX_BUFFER_VERSION}, intelSetTexBufferDefaultFormat, intelSetTexBuffer2};

const dri2_flush_record kFlushExtension = {{DRI2_FLUSH, DRI2_FLUSH_VERSION}, intel_dri2_flush, intel_dri2_invalidate};

const dri_image_ops_record kImageExtension = {{DRI_IMAGE, DRI_IMAGE_VERSION},
                                              intel_image_from_name,
                                              intel_image_from_renderbuffer,
                                              intel_image_release,
                                              intel_image_new,
                                              intel_image_query};

// Image format → texel format and internal format; false for others.
bool image_format(int format, dri_image_record *image) {
  switch (format) {
  case DRI_IMAGE_FORMAT_RGB565:
    image->format = VORN_FORMAT_RGB565;
    image->internal_format = GL_RGB;
    break;
  case DRI_IMAGE_FORMAT_XRGB8888:
    image->format = VORN_FORMAT_XRGB8888;
    image->internal_format = GL_RGB;
    break;
  case DRI_IMAGE_FORMAT_ARGB8888:
    image->format = VORN_FORMAT_ARGB8888;
    image->internal_format = GL_RGBA;
    break;
  default: return false;
  }
  image->data_type = GL_UNSIGNED_BYTE;
  return true;
}

// A zeroed image of the format, or null for an unknown format.
dri_image_record *new_image(int format, void *loader_private) {
  // Zeroed memory leaves region null until the caller attaches one; up to then the image can be
  // dropped with plain free.
  auto *image = static_cast<dri_image_record *>(std::calloc(1, sizeof(dri_image_record)));
  if (!image)
    return nullptr;
  if (!image_format(format, image)) {
    std::free(image);
    return nullptr;
  }
  image->loader_private = loader_private;
  return image;
}

}  // namespace

const dri_extension_record *const intel_screen_extensions[] = {&kReadDrawableExtension,       &kTexBufferExtension.base,
                                                               &kFlushExtension.base,         &kImageExtension.base,
                                                               &driConfigQueryExtension.base, nullptr};

// Filled by position: the numbered notes give a hook's slot, and a removed entry must leave a
// nullptr behind or the hooks after it would shift.
const dri_driver_hooks driDriverAPI = {
    nullptr,               // legacy screen initialisation
    intel_destroy_screen,  // 1
    intel_create_context,  // 2
    intelDestroyContext,   // 3
    intelCreateBuffer,     // 4
    intel_destroy_buffer,  // 5
    nullptr,               // 6 swap: the loader swaps by itself
    intel_make_current,    // 7
    intel_unbind_context,  // 8
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    intelInitScreen2,  // 15
};

namespace {
// Set once by the backend, read by every screen and context.
constinit std::atomic<const intel_backend_hooks *> registered_backend{nullptr};
}  // namespace

// The backend is stored before the hooks are published, so a screen opened through them already
// finds it. The release store pairs with the acquire load in intel_backend: a thread that sees the
// pointer also sees the contents written to the hook table before registration.
void intel_register_backend(const intel_backend_hooks *backend) {
  registered_backend.store(backend, std::memory_order_release);
  driRegisterDriverAPI(&driDriverAPI);
}

const intel_backend_hooks *intel_backend() { return registered_backend.load(std::memory_order_acquire); }

// ---- the screen ----

bool intel_query_kernel_param(dri_screen_record *psp, int param, int *value) {
  struct {
    int32_t param;
    int32_t *value;
  } gp = {param, value};
  // Four bytes of param, four of padding and an eight-byte pointer; the assertion stops a build
  // whose layout would differ, such as one with 32-bit pointers.
  static_assert(sizeof(gp) == 16);
  const int ret = drmCommandWriteRead(psp->fd, 6, &gp, sizeof gp);
  if (ret) {
    _vorn_report_warning(nullptr, "drm_hx30_getparam: %d", ret);
    return false;
  }
  return true;
}

// Once the record exists, each failure goes through intel_free_screen, so the caller gets either a
// configuration list or a screen without private data.
const gl_visual_config **intelInitScreen2(dri_screen_record *psp) {
  auto *screen = static_cast<intel_screen_record *>(std::calloc(1, sizeof(intel_screen_record)));
  if (!screen) {
    std::fprintf(stderr, "\nERROR!  Allocating private area failed\n");
    return nullptr;
  }
  driLoadOptionInfo(&screen->optionCache, __driConfigOptions, DRI_CONFIG_OPTION_COUNT);
  screen->driScrnPriv = psp;
  psp->private_ = screen;

  int chip = 0;
  if (!intel_query_kernel_param(psp, I915_PARAM_CHIPSET_ID, &chip)) {
    intel_free_screen(psp, screen);
    return nullptr;
  }
  screen->deviceID = static_cast<uint32_t>(chip);
  const char *override_id = std::getenv("INTEL_DEVID_OVERRIDE");
  if (override_id)
    screen->deviceID = devid_from_text(override_id);
  // Only the presence of the variable counts, so an empty INTEL_NO_HW also sets the flag. An
  // override implies it too: batches built for the named chip are then kept from the real one.
  screen->no_hw = std::getenv("INTEL_NO_HW") || override_id;

  if (!intel_init_bufmgr(screen)) {
    intel_free_screen(psp, screen);
    return nullptr;
  }
  psp->extensions = const_cast<const dri_extension_record **>(intel_screen_extensions);

  gl_visual_config **configs = intel_create_configs();
  if (!configs || !configs[0]) {
    std::fprintf(stderr, "[%s:%u] Error creating FBConfig!\n", "intelInitScreen2", 629u);
    driDestroyConfigs(configs);
    intel_free_screen(psp, screen);
    return nullptr;
  }
  return const_cast<const gl_visual_config **>(configs);
}

void intel_destroy_screen(dri_screen_record *psp) {
  intel_screen_record *screen = intel_screen_of(psp);
  if (!screen)
    return;
  // Destroyed without a test, since a screen that still has private data got through
  // initialisation and so has a manager. The null assigned next keeps intel_free_screen from
  // destroying it a second time.
  drm_intel_bufmgr_destroy(screen->bufmgr);
  screen->bufmgr = nullptr;
  intel_free_screen(psp, screen);
}

// ---- window-system framebuffers ----

bool intelCreateBuffer(dri_screen_record *, dri_drawable_record *drawable, const gl_visual_config *visual,
                       bool is_pixmap) {
  if (is_pixmap)
    return false;
  // Stencil moves to software unless it can share the packed 24-bit depth buffer: with 24 depth
  // bits and 8 stencil bits this is false, with 16 and 8 it is true.
  const bool sw_stencil = visual->stencilBits > 0 && visual->depthBits != 24;
  gl_framebuffer_record *fb = _vorn_create_framebuffer(visual);
  if (!fb)
    return false;

  const gl_texel_format color = visual->redBits == 5    ? VORN_FORMAT_RGB565
                                : visual->alphaBits > 0 ? VORN_FORMAT_ARGB8888
                                                        : VORN_FORMAT_XRGB8888;
  // Attaches a new renderbuffer to the slots; false when it could not be made.
  auto attach = [fb](gl_texel_format format, std::initializer_list<unsigned> slots) {
    gl_renderbuffer_record *rb = intel_create_renderbuffer(format);
    if (!rb)
      return false;
    for (unsigned slot : slots)
      _vorn_add_renderbuffer(fb, slot, rb);
    return true;
  };
  bool ok = attach(color, {BUFFER_FRONT_LEFT});
  if (ok && visual->doubleBufferMode)
    ok = attach(color, {BUFFER_BACK_LEFT});
  // Every configuration with 24 depth bits has 8 stencil bits: one packed
  // buffer serves both slots.
  if (ok && visual->depthBits == 24)
    ok = attach(VORN_FORMAT_S8_Z24, {BUFFER_DEPTH, BUFFER_STENCIL});
  else if (ok && visual->depthBits == 16)
    ok = attach(VORN_FORMAT_Z16, {BUFFER_DEPTH});
  // Software buffers cover only what gets no hardware one here: the separate stencil and
  // accumulation.
  if (ok)
    ok = _vorn_add_soft_renderbuffers(fb, false, false, sw_stencil, visual->accumRedBits > 0, false, false);
  if (!ok) {
    // Drops the reference made above. driverPrivate is written only on success, so a half-built
    // framebuffer is never reachable from the drawable.
    _vorn_reference_framebuffer(&fb, nullptr);
    return false;
  }
  drawable->driverPrivate = fb;
  return true;
}

void intel_destroy_buffer(dri_drawable_record *drawable) {
  auto *fb = static_cast<gl_framebuffer_record *>(drawable->driverPrivate);
  _vorn_reference_framebuffer(&fb, nullptr);
  drawable->driverPrivate = nullptr;
}

// ---- contexts ----

bool intel_create_context(int api, const gl_visual_config *visual, dri_context_record *context,
                          void *shared_driver_context) {
  const intel_screen_record *screen = intel_screen_of(context->driScreenPriv);
  const intel_backend_hooks *backend = intel_backend();
  // Both conditions have to hold: a registered backend and a chip of generations 4 to 6. With
  // either missing, the same message is printed and no context is made.
  if (backend && intel_chip_has_contexts(screen->deviceID))
    return backend->create_context(api, visual, context, shared_driver_context);
  std::fprintf(stderr, "Unrecognized deviceID 0x%x\n", screen->deviceID);
  return false;
}

// ---- "DRI2_Flush" ----

void intel_dri2_flush(dri_drawable_record *drawable) {
  dri_context_record *dri_ctx = drawable->driContextPriv;
  // A drawable no context ever drew to has nothing to flush.
  if (!dri_ctx || !dri_ctx->driverPrivate)
    return;
  auto *intel = static_cast<intel_context_record *>(dri_ctx->driverPrivate);
  // Set before the batch is looked at, so the request for throttling stands even when there is
  // nothing to flush.
  intel->need_throttle = 1;
  if (intel_batch_used(intel->batch))
    intel_batch_flush_at(intel->batch, kFlushScreen);
}

void intel_dri2_invalidate(dri_drawable_record *drawable) { drawable->dri2_stamp++; }

// ---- "DRI_IMAGE" ----

dri_image_record *intel_image_from_name(dri_screen_record *psp, int width, int height, int format, int name, int pitch,
                                        void *loader_private) {
  // The image is made first because its format gives the bytes per pixel the region needs; a
  // format that image_format refuses ends here, before the name is looked up.
  dri_image_record *image = new_image(format, loader_private);
  if (!image)
    return nullptr;
  const uint32_t cpp = _vorn_format_bytes_per_block(static_cast<gl_texel_format>(image->format));
  image->region = intel_region_from_name(intel_screen_of(psp), cpp, width, height, pitch, name, "image");
  if (!image->region) {
    // Plain free is right while region is null; once a region is attached, intel_image_release has
    // to be used so that its reference is dropped.
    std::free(image);
    return nullptr;
  }
  return image;
}

dri_image_record *intel_image_from_renderbuffer(dri_context_record *context, int renderbuffer, void *loader_private) {
  auto *intel = static_cast<intel_context_record *>(context->driverPrivate);
  gl_context *ctx = &intel->ctx;
  // The renderbuffer stays in its table, and so alive, while this holds.
  vorn_shared_lock guard(ctx->Shared);
  intel_renderbuffer_record *irb = intel_renderbuffer(static_cast<gl_renderbuffer_record *>(
      _vorn_HashLookup(ctx->Shared->RenderBuffers, static_cast<uint32_t>(renderbuffer))));
  // A renderbuffer without storage has nothing to share either.
  if (!irb || !irb->region) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glRenderbufferExternalVORN");
    return nullptr;
  }
  auto *image = static_cast<dri_image_record *>(std::calloc(1, sizeof(dri_image_record)));
  if (!image)
    return nullptr;
  image->internal_format = irb->Base.InternalFormat;
  image->format = irb->Base.Format;
  image->data_type = irb->Base.DataType;
  image->loader_private = loader_private;
  // The image takes a reference of its own, so the storage outlives the renderbuffer if the
  // application deletes that first.
  intel_region_reference(&image->region, irb->region);
  return image;
}

void intel_image_release(dri_image_record *image) {
  if (!image)
    return;
  intel_region_release(&image->region);
  std::free(image);
}

dri_image_record *intel_image_new(dri_screen_record *psp, int width, int height, int format, unsigned,
                                  void *loader_private) {
  dri_image_record *image = new_image(format, loader_private);
  if (!image)
    return nullptr;
  const uint32_t cpp = _vorn_format_bytes_per_block(static_cast<gl_texel_format>(image->format));
  image->region = intel_region_create(intel_screen_of(psp), 0, cpp, width, height, true);
  if (!image->region) {
    std::free(image);
    return nullptr;
  }
  return image;
}

int intel_image_query(dri_image_record *image, int attrib, int *value) {
  switch (attrib) {
  // The region's pitch counts pixels, while the caller gets bytes: a pitch of 1024 with cpp 4
  // gives 4096.
  case DRI_IMAGE_ATTRIB_STRIDE: *value = static_cast<int>(image->region->pitch * image->region->cpp); return true;
  case DRI_IMAGE_ATTRIB_HANDLE: *value = image->region->bo->handle; return true;
  case DRI_IMAGE_ATTRIB_NAME: {
    // The name is taken into a local first, so a failed export leaves the caller's value as it
    // was.
    uint32_t name = 0;
    if (!intel_region_export_name(image->region, &name))
      return false;
    *value = static_cast<int>(name);
    return true;
  }
  default: return false;
  }
}
