/*
 * Creates, binds and destroys the Intel GL context, and keeps its window buffers in step with
 * those the loader hands out. Creation reads the chip's row, the option files and the environment,
 * sets limits and extensions, and starts the software modules and the batch. Before rendering,
 * stamps on the drawables and the context show whether buffers must be fetched again and draw
 * state recomputed. Flushing goes in a fixed order: pending primitives, then the batch, then the
 * front buffer. Destruction undoes the modules in reverse and frees the context itself.
 */
#include "dri/intel/intel_context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "dri/common/dri_extension_functions.h"
#include "dri/common/dri_util.h"
#include "dri/intel/intel_buffer_objects.h"
#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_pixel.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_screen.h"
#include "dri/intel/intel_span.h"
#include "dri/intel/intel_buffers.h"
#include "dri/intel/intel_state.h"
#include "dri/intel/intel_syncobj.h"
#include "dri/intel/intel_tex.h"
#include "main/context.h"
#include "driver_defaults/driver_defaults.h"
#include "main/extensions.h"
#include "main/framebuffer.h"
#include "main/state_modules.h"
#include "tnl/t_context.h"
#include "vorn_dri/dri_interface.h"

// Process-wide: every successful intelInitContext parses the environment variable into it again,
// so all contexts share one set of flags.
uint32_t INTEL_DEBUG = 0;

// Maps the words accepted in the INTEL_DEBUG environment variable to flag bits. Two words may
// share a bit, as "sing" and "thre" do, and the null entry ends the list.
const dri_debug_control intel_debug_control[] = {
    {"tex", DEBUG_TEXTURE},
    {"state", DEBUG_STATE},
    {"ioctl", DEBUG_IOCTL},
    {"blit", DEBUG_BLIT},
    {"mip", DEBUG_MIPTREE},
    {"fall", DEBUG_FALLBACKS},
    {"verb", DEBUG_VERBOSE},
    {"bat", DEBUG_BATCH},
    {"pix", DEBUG_PIXEL},
    {"buf", DEBUG_BUFMGR},
    {"reg", DEBUG_REGION},
    {"fbo", DEBUG_FBO},
    {"gs", DEBUG_GS},
    {"sync", DEBUG_SYNC},
    {"prim", DEBUG_PRIMS},
    {"vert", DEBUG_VERTS},
    {"dri", DEBUG_DRI},
    {"sf", DEBUG_SF},
    {"san", DEBUG_SANITY},
    {"sleep", DEBUG_SLEEP},
    {"stats", DEBUG_STATS},
    {"tile", DEBUG_TILE},
    {"sing", DEBUG_SINGLE_THREAD},
    {"thre", DEBUG_SINGLE_THREAD},
    {"wm", DEBUG_WM},
    {"urb", DEBUG_URB},
    {"vs", DEBUG_VS},
    {"clip", DEBUG_CLIP},
    {nullptr, 0},
};

namespace {

// Extension lists switched on by intelInitContext, with the function lists
// of those whose entry points the dispatch layer must resolve.
constexpr dri_extension_entry kCommonExtensions[] = {
    {"GL_ARB_draw_elements_base_vertex", GL_ARB_draw_elements_base_vertex_functions},
    {"GL_ARB_explicit_attrib_location", nullptr},
    {"GL_ARB_half_float_pixel", nullptr},
    {"GL_ARB_map_buffer_range", GL_ARB_map_buffer_range_functions},
    {"GL_ARB_multitexture", nullptr},
    {"GL_ARB_pixel_buffer_object", nullptr},
    {"GL_ARB_point_parameters", GL_ARB_point_parameters_functions},
    {"GL_ARB_point_sprite", nullptr},
    {"GL_ARB_shader_objects", GL_ARB_shader_objects_functions},
    {"GL_ARB_shading_language_100", GL_ARB_shading_language_100_functions},
    {"GL_ARB_sync", GL_ARB_sync_functions},
    {"GL_ARB_texture_border_clamp", nullptr},
    {"GL_ARB_texture_cube_map", nullptr},
    {"GL_ARB_texture_env_add", nullptr},
    {"GL_ARB_texture_env_combine", nullptr},
    {"GL_ARB_texture_env_crossbar", nullptr},
    {"GL_ARB_texture_env_dot3", nullptr},
    {"GL_ARB_texture_mirrored_repeat", nullptr},
    {"GL_ARB_texture_rectangle", nullptr},
    {"GL_ARB_vertex_array_object", GL_ARB_vertex_array_object_functions},
    {"GL_ARB_vertex_program", GL_ARB_vertex_program_functions},
    {"GL_ARB_vertex_shader", GL_ARB_vertex_shader_functions},
    {"GL_ARB_window_pos", GL_ARB_window_pos_functions},
    {"GL_EXT_blend_color", GL_EXT_blend_color_functions},
    {"GL_EXT_blend_equation_separate", GL_EXT_blend_equation_separate_functions},
    {"GL_EXT_blend_func_separate", GL_EXT_blend_func_separate_functions},
    {"GL_EXT_blend_minmax", GL_EXT_blend_minmax_functions},
    {"GL_EXT_blend_logic_op", nullptr},
    {"GL_EXT_blend_subtract", nullptr},
    {"GL_EXT_framebuffer_blit", GL_EXT_framebuffer_blit_functions},
    {"GL_EXT_framebuffer_object", GL_EXT_framebuffer_object_functions},
    {"GL_EXT_framebuffer_multisample", GL_EXT_framebuffer_multisample_functions},
    {"GL_EXT_fog_coord", GL_EXT_fog_coord_functions},
    {"GL_EXT_gpu_program_parameters", GL_EXT_gpu_program_parameters_functions},
    {"GL_EXT_packed_depth_stencil", nullptr},
    {"GL_EXT_provoking_vertex", GL_EXT_provoking_vertex_functions},
    {"GL_EXT_secondary_color", GL_EXT_secondary_color_functions},
    {"GL_EXT_separate_shader_objects", GL_EXT_separate_shader_objects_functions},
    {"GL_EXT_stencil_wrap", nullptr},
    {"GL_EXT_texture_edge_clamp", nullptr},
    {"GL_EXT_texture_env_combine", nullptr},
    {"GL_EXT_texture_env_dot3", nullptr},
    {"GL_EXT_texture_filter_anisotropic", nullptr},
    {"GL_EXT_texture_lod_bias", nullptr},
    {"GL_3DFX_texture_compression_FXT1", nullptr},
    {"GL_APPLE_client_storage", nullptr},
    {"GL_APPLE_object_purgeable", GL_APPLE_object_purgeable_functions},
    {"GL_APPLE_vertex_array_object", GL_APPLE_vertex_array_object_functions},
    {"GL_VORN_pack_invert", nullptr},
    {"GL_VORN_ycbcr_texture", nullptr},
    {"GL_NV_blend_square", nullptr},
    {"GL_NV_vertex_program", GL_NV_vertex_program_functions},
    {"GL_NV_vertex_program1_1", nullptr},
    {"GL_OES_EGL_image", GL_OES_EGL_image_functions},
    {nullptr, nullptr},
};
// The count is 54 extensions plus the null entry that ends the list; adding or removing a row
// means changing it here.
static_assert(std::size(kCommonExtensions) == 54 + 1);
constexpr dri_extension_entry kGen5Extensions[] = {
    {"GL_EXT_timer_query", GL_EXT_timer_query_functions},
    {nullptr, nullptr},
};
// Used for generation 4 and later, so a generation 5 or 6 chip gets this list as well as the one
// above.
constexpr dri_extension_entry kGen4Extensions[] = {
    {"GL_ARB_depth_clamp", nullptr},
    {"GL_ARB_depth_texture", nullptr},
    {"GL_ARB_fragment_coord_conventions", nullptr},
    {"GL_ARB_fragment_program", nullptr},
    {"GL_ARB_fragment_program_shadow", nullptr},
    {"GL_ARB_fragment_shader", nullptr},
    {"GL_ARB_framebuffer_object", GL_ARB_framebuffer_object_functions},
    {"GL_ARB_half_float_vertex", nullptr},
    {"GL_ARB_occlusion_query", GL_ARB_occlusion_query_functions},
    {"GL_ARB_point_sprite", nullptr},
    {"GL_ARB_seamless_cube_map", nullptr},
    {"GL_ARB_shadow", nullptr},
    {"GL_VORN_texture_signed_rgba", nullptr},
    {"GL_ARB_texture_non_power_of_two", nullptr},
    {"GL_ARB_texture_rg", nullptr},
    {"GL_EXT_draw_buffers2", GL_EXT_draw_buffers2_functions},
    {"GL_EXT_shadow_funcs", nullptr},
    {"GL_EXT_stencil_two_side", GL_EXT_stencil_two_side_functions},
    {"GL_EXT_texture_sRGB", nullptr},
    {"GL_EXT_texture_swizzle", nullptr},
    {"GL_EXT_vertex_array_bgra", nullptr},
    {"GL_ATI_envmap_bumpmap", GL_ATI_envmap_bumpmap_functions},
    {"GL_ATI_separate_stencil", GL_ATI_separate_stencil_functions},
    {"GL_ATI_texture_env_combine3", nullptr},
    {"GL_NV_texture_env_combine4", nullptr},
    {nullptr, nullptr},
};
static_assert(std::size(kGen4Extensions) == 25 + 1);
constexpr dri_extension_entry kGen3Extensions[] = {
    {"GL_ARB_depth_texture", nullptr},
    {"GL_ARB_fragment_program", nullptr},
    {"GL_ARB_shadow", nullptr},
    {"GL_ARB_texture_non_power_of_two", nullptr},
    {"GL_ATI_separate_stencil", GL_ATI_separate_stencil_functions},
    {"GL_ATI_texture_env_combine3", nullptr},
    {"GL_EXT_shadow_funcs", nullptr},
    {"GL_EXT_stencil_two_side", GL_EXT_stencil_two_side_functions},
    {"GL_NV_texture_env_combine4", nullptr},
    {nullptr, nullptr},
};
// Plain names without function lists. There is no null entry at the end, because switch_on takes
// the length from the array type.
constexpr const char *kEs2Extensions[] = {
    "GL_ARB_draw_buffers",
    "GL_ARB_multisample",
    "GL_ARB_texture_compression",
    "GL_ARB_transpose_matrix",
    "GL_ARB_vertex_buffer_object",
    "GL_ARB_window_pos",
    "GL_EXT_blend_func_separate",
    "GL_EXT_compiled_vertex_array",
    "GL_EXT_framebuffer_blit",
    "GL_EXT_multi_draw_arrays",
    "GL_EXT_polygon_offset",
    "GL_EXT_texture_object",
    "GL_EXT_vertex_array",
    "GL_IBM_multimode_draw_arrays",
    "GL_VORN_window_pos",
    "GL_NV_vertex_program",
    "GL_ARB_fragment_program",
    "GL_ARB_fragment_shader",
    "GL_ARB_multitexture",
    "GL_ARB_shader_objects",
    "GL_ARB_texture_cube_map",
    "GL_ARB_texture_mirrored_repeat",
    "GL_ARB_texture_non_power_of_two",
    "GL_ARB_vertex_shader",
    "GL_EXT_blend_color",
    "GL_EXT_blend_equation_separate",
    "GL_EXT_blend_minmax",
    "GL_EXT_blend_subtract",
    "GL_EXT_stencil_wrap",
    "GL_NV_blend_square",
    "GL_ARB_framebuffer_object",
    "GL_EXT_texture_filter_anisotropic",
    "GL_ARB_depth_texture",
    "GL_EXT_packed_depth_stencil",
    "GL_EXT_framebuffer_object",
    "GL_EXT_texture_format_BGRA8888",
    "GL_OES_EGL_image",
};
static_assert(std::size(kEs2Extensions) == 37);

template <size_t N>
void switch_on(gl_context *ctx, const char *const (&names)[N]) {
  for (const char *name : names)
    _vorn_switch_on_extension(ctx, name);
}

// The fallback applies only when the variable is unset. Text that doesn't start with a number
// gives 0, as atoi does.
int env_int(const char *name, int fallback) {
  const char *text = std::getenv(name);
  return text ? std::atoi(text) : fallback;
}

dri_screen_record *screen_of(const intel_context_record *intel) { return intel->driContext->driScreenPriv; }

// Null tells the caller that the driver has no string of its own for this name.
const GLubyte *intel_get_string(gl_context *ctx, GLenum name) {
  // Static so that the returned pointer outlives the call; all contexts share the buffer.
  static char renderer[128];
  switch (name) {
  case GL_VENDOR: return reinterpret_cast<const GLubyte *>("Quenby Graphics, Inc");
  case GL_RENDERER: {
    const intel_context_record *intel = intel_context(ctx);
    // The chip lookup falls back to a row for unknown chips, so the result can be dereferenced for
    // any device id.
    driRendererString(renderer, intel_get_chip_info(intel->intelScreen->deviceID)->name, "", 0);
    return reinterpret_cast<const GLubyte *>(renderer);
  }
  default: return nullptr;
  }
}

// Passes changed state to each software module before the hardware side, since each keeps its own
// derived state.
void intel_state_changed_hook(gl_context *ctx, GLbitfield new_state) {
  _swrast_invalidate(ctx, new_state);
  _swsetup_invalidate_state(ctx, new_state);
  vbo_state_changed(ctx, new_state);
  _tnl_note_state_change(ctx, new_state);
  _tnl_vertex_layout_state_changed(ctx, new_state);
  intel_context_record *intel = intel_context(ctx);
  // Accumulates instead of assigning: bits from earlier changes must stay.
  intel->NewGLState |= new_state;
  if (intel->vtbl.invalidate_state)
    intel->vtbl.invalidate_state(intel, new_state);
}

// The batch goes out before the front buffer is presented, otherwise the loader would be told of
// drawing the GPU had not yet been given.
void intel_flush_hook(gl_context *ctx) {
  intel_context_record *intel = intel_context(ctx);
  intel_flush_batch_here(intel);
  intel_front_buffer_flush(intel);
  // A program drawing to the front may never swap, so its flushes arm the throttle that
  // intel_update_drawables_before_render acts on.
  if (intel->is_front_buffer_rendering)
    intel->need_throttle = 1;
}

// Submits first and waits afterwards: a bo can only be waited on for work that has already left
// the batch.
void intel_finish_hook(gl_context *ctx) {
  intel_context_record *intel = intel_context(ctx);
  intel_flush_batch_here(intel);
  intel_front_buffer_flush(intel);
  gl_framebuffer_record *fb = ctx->DrawBuffer;
  if (!fb)
    return;
  // Only the colour draw buffers are waited for; slots without a region are skipped.
  for (uint32_t i = 0; i < fb->DrawBufferCount && i < MAX_DRAW_BUFFERS; ++i) {
    intel_renderbuffer_record *irb = intel_renderbuffer(fb->DrawRenderbuffers[i]);
    if (irb && irb->region)
      drm_intel_bo_wait_rendering(irb->region->bo);
  }
}

// Installed only when the loader does not send invalidate events. A viewport call is then taken as
// a hint that the window may have changed size, and both drawables are marked so that their
// buffers are fetched again.
void intel_viewport_hook(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height) {
  intel_context_record *intel = intel_context(ctx);
  // The hook replaced here still has to run, also for the calls that return just below.
  if (intel->saved_viewport)
    intel->saved_viewport(ctx, x, y, width, height);
  // Viewport calls made by the driver's own meta operations say nothing about the window, and a
  // user framebuffer has no loader buffers.
  if (intel->meta.internal_viewport_call || !ctx->DrawBuffer || ctx->DrawBuffer->Name != 0)
    return;
  dri_context_record *dri_ctx = intel->driContext;
  if (dri_ctx->driDrawablePriv)
    intel_dri2_invalidate(dri_ctx->driDrawablePriv);
  if (dri_ctx->driReadablePriv)
    intel_dri2_invalidate(dri_ctx->driReadablePriv);
}

// ---- DRI2 buffers ----

struct attachment_target {
  uint32_t slot;  // framebuffer attachment
  const char *region_name;
};

// Returns false for an attachment the driver has no slot for and leaves target untouched. The real
// and the fake front share the front left slot, and a combined depth-stencil buffer is filed under
// depth; the caller adds it to the stencil slot.
bool target_of(uint32_t attachment, attachment_target *target) {
  switch (attachment) {
  case DRI_BUFFER_FRONT_LEFT: *target = {BUFFER_FRONT_LEFT, "dri2 front buffer"}; return true;
  case DRI_BUFFER_BACK_LEFT: *target = {BUFFER_BACK_LEFT, "dri2 back buffer"}; return true;
  case DRI_BUFFER_DEPTH: *target = {BUFFER_DEPTH, "dri2 depth buffer"}; return true;
  case DRI_BUFFER_STENCIL: *target = {BUFFER_STENCIL, "dri2 stencil buffer"}; return true;
  case DRI_BUFFER_FAKE_FRONT_LEFT: *target = {BUFFER_FRONT_LEFT, "dri2 fake front buffer"}; return true;
  case DRI_BUFFER_DEPTH_STENCIL: *target = {BUFFER_DEPTH, "dri2 depth / stencil buffer"}; return true;
  default: return false;
  }
}

intel_renderbuffer_record *slot_renderbuffer(gl_framebuffer_record *fb, uint32_t slot) {
  return intel_renderbuffer(fb->Attachment[slot].Renderbuffer);
}

// Bytes per block times 8: a format with 4 bytes per pixel gives 32.
uint32_t bits_per_pixel(const intel_renderbuffer_record *irb) {
  return _vorn_format_bytes_per_block(static_cast<gl_texel_format>(irb->Base.Format)) * 8;
}

// The name is the loader's global handle for the buffer. An equal name means the same storage is
// already attached.
bool region_has_name(const intel_renderbuffer_record *irb, uint32_t name) {
  return irb->region && irb->region->name == name;
}

}  // namespace

// Fills the table with the defaults first and then overrides, so _vorn_init_driver_hooks has to
// stay at the top. Framebuffer-object hooks are not set here; intelInitContext adds them once the
// context exists.
void intel_install_driver_hooks(gl_driver_hooks *driver) {
  _vorn_init_driver_hooks(driver);
  driver->GetString = intel_get_string;
  driver->StateChangedNotify = intel_state_changed_hook;
  driver->Finish = intel_finish_hook;
  driver->Flush = intel_flush_hook;
  intel_install_texture_hooks(driver);
  intel_install_tex_image_hooks(driver);
  intel_install_tex_subimage_hooks(driver);
  intel_install_copy_tex_hooks(driver);
  intel_install_render_mode_hook(driver);
  intel_install_clear_hook(driver);
  intel_install_pixel_hooks(driver);
  intel_install_buffer_hooks(driver);
  intel_install_bufferobj_hooks(driver);
  intel_install_sync_hooks(driver);
}

// Empties the pipeline from the front to the back. Software spans and queued primitives can still
// produce work for the batch, so both are flushed before the batch is tested and submitted.
void intel_flush_batch_here(intel_context_record *intel) {
  if (intel->Fallback)
    _swrast_flush_point_span(&intel->ctx);
  if (intel->gen < 4 && intel->prim_flush)
    intel->prim_flush(intel);
  // An empty batch is not submitted.
  if (intel_batch_used(intel->batch))
    intel_batch_flush_at(intel->batch, kFlushContext);
}

// Asks the loader to show what was drawn to a window's front buffer. It does nothing unless a
// window framebuffer is bound and marked dirty.
void intel_front_buffer_flush(intel_context_record *intel) {
  gl_context *ctx = &intel->ctx;
  if (!ctx->DrawBuffer || ctx->DrawBuffer->Name != 0 || !intel->front_buffer_dirty)
    return;
  const dri_loader_dri2_record *loader = screen_of(intel)->dri2_loader;
  // The loader's flushFrontBuffer entry exists from version 2 on, so the version is tested before
  // the pointer is read. On this early return the dirty mark stays, and a later flush tries again.
  dri_drawable_record *drawable = intel->driContext->driDrawablePriv;
  if (!loader || loader->base.version < 2 || !loader->flushFrontBuffer || !drawable || !drawable->loaderPrivate)
    return;
  loader->flushFrontBuffer(drawable, drawable->loaderPrivate);
  intel->front_buffer_dirty = 0;
}

// Fetches the drawable's current buffers from the loader and attaches those whose names changed.
// When called through update_stale_renderbuffers, the framebuffer's lock is held.
void intel_update_renderbuffers(dri_context_record *dri_ctx, dri_drawable_record *drawable) {
  auto *intel = static_cast<intel_context_record *>(dri_ctx->driverPrivate);
  auto *fb = static_cast<gl_framebuffer_record *>(drawable->driverPrivate);
  // Front-buffer drawing still in the batch belongs to the old buffers, so it is submitted and
  // shown before they are replaced.
  if (intel->is_front_buffer_rendering) {
    intel_flush_batch_here(intel);
    intel_front_buffer_flush(intel);
  }
  // Recorded before the loader is asked. An invalidation arriving during the request leaves the
  // stamps different and causes another fetch, and a request that yields nothing is not repeated
  // until the next invalidation.
  drawable->lastStamp = drawable->dri2_stamp;
  if (INTEL_DEBUG & DEBUG_DRI)
    std::fprintf(stderr, "enter %s, drawable %p\n", "intel_update_renderbuffers", static_cast<void *>(drawable));

  const dri_loader_dri2_record *loader = dri_ctx->driScreenPriv->dri2_loader;
  if (!loader || !fb)
    return;

  intel_renderbuffer_record *front = slot_renderbuffer(fb, BUFFER_FRONT_LEFT);
  intel_renderbuffer_record *back = slot_renderbuffer(fb, BUFFER_BACK_LEFT);
  intel_renderbuffer_record *depth = slot_renderbuffer(fb, BUFFER_DEPTH);
  intel_renderbuffer_record *stencil = slot_renderbuffer(fb, BUFFER_STENCIL);

  // Large enough for both forms: the newer one writes at most three pairs, six entries, and the
  // older one at most four single attachments.
  unsigned request[8];
  int count = 0;
  dri2_buffer_record *buffers = nullptr;
  int out_count = 0;
  // Version 3 of the loader interface takes a format with each attachment and can hand out one
  // combined depth-stencil buffer.
  if (loader->base.version >= 3 && loader->getBuffersWithFormat) {
    auto pair = [&](unsigned attachment, const intel_renderbuffer_record *irb) {
      request[count++] = attachment;
      request[count++] = bits_per_pixel(irb);
    };
    // With a back buffer present, the front is asked for only while it is drawn to or read, which
    // spares a buffer that double-buffered programs don't use.
    if (front && (!back || intel->is_front_buffer_rendering || intel->is_front_buffer_reading))
      pair(DRI_BUFFER_FRONT_LEFT, front);
    if (back)
      pair(DRI_BUFFER_BACK_LEFT, back);
    // Depth and stencil together are requested as one packed buffer, with the depth renderbuffer's
    // size per pixel.
    if (depth && stencil)
      pair(DRI_BUFFER_DEPTH_STENCIL, depth);
    else if (depth)
      pair(DRI_BUFFER_DEPTH, depth);
    else if (stencil)
      pair(DRI_BUFFER_STENCIL, stencil);
    // The loader counts pairs, not array entries: back plus depth-stencil fills 4 entries and
    // passes 2. It also writes the drawable's new width and height.
    buffers = loader->getBuffersWithFormat(drawable, &drawable->w, &drawable->h, request, count / 2, &out_count,
                                           drawable->loaderPrivate);
  } else {
    if (front)
      request[count++] = DRI_BUFFER_FRONT_LEFT;
    if (back)
      request[count++] = DRI_BUFFER_BACK_LEFT;
    if (depth)
      request[count++] = DRI_BUFFER_DEPTH;
    if (stencil)
      request[count++] = DRI_BUFFER_STENCIL;
    buffers =
        loader->getBuffers(drawable, &drawable->w, &drawable->h, request, count, &out_count, drawable->loaderPrivate);
  }
  // Without an answer the attached buffers and the clip rectangles stay as they were.
  if (!buffers)
    return;

  // The buffers are private to the drawable, so its origin is 0,0 and one rectangle covering the
  // whole size serves as the clip list for front and back.
  drawable->x = drawable->y = 0;
  drawable->backX = drawable->backY = 0;
  drawable->numClipRects = drawable->numBackClipRects = 1;
  drawable->dri2_clip = {0, 0, static_cast<uint16_t>(drawable->w), static_cast<uint16_t>(drawable->h)};
  drawable->pClipRects = drawable->pBackClipRects = &drawable->dri2_clip;

  intel_screen_record *screen = intel->intelScreen;
  // Holds a reference to the last depth region of this walk, for a separate stencil buffer that
  // follows it.
  intel_region_record *depth_region = nullptr;
  for (int i = 0; i < out_count; ++i) {
    const dri2_buffer_record &b = buffers[i];
    attachment_target target;
    if (!target_of(b.attachment, &target)) {
      std::fprintf(stderr, "unhandled buffer attach event, attachment type %d\n", b.attachment);
      return;
    }
    intel_renderbuffer_record *irb = slot_renderbuffer(fb, target.slot);
    // Skips slots the framebuffer lacks and buffers already attached. If real and fake front both
    // arrive with new names, the later one ends up in the shared slot.
    if (!irb || region_has_name(irb, b.name))
      continue;
    if (INTEL_DEBUG & DEBUG_DRI)
      std::fprintf(stderr, "attaching buffer %d, at %d, cpp %d, pitch %d\n", b.name, b.attachment, b.cpp, b.pitch);

    intel_region_record *region = nullptr;
    if (b.attachment == DRI_BUFFER_STENCIL && depth_region) {
      if (INTEL_DEBUG & DEBUG_DRI)
        std::fprintf(stderr, "(reusing depth buffer as stencil)\n");
      // Takes a reference of its own, so the release at the end of this pass doesn't use up the
      // one depth_region holds.
      intel_region_reference(&region, depth_region);
    } else if (b.cpp != 0) {
      // The loader gives the pitch in bytes while the region wants pixels: 4096 bytes at cpp 4 are
      // 1024 pixels. The cpp test above also keeps this division from dividing by zero.
      region = intel_region_from_name(screen, b.cpp, static_cast<uint32_t>(drawable->w),
                                      static_cast<uint32_t>(drawable->h), b.pitch / b.cpp, b.name, target.region_name);
    }
    // The region may be null here, when cpp was 0; the slot is then left without storage. The
    // local reference is still this function's to release.
    intel_renderbuffer_attach_region(intel, irb, region);
    // One packed buffer serves two slots, so the same region is attached to stencil too.
    if (b.attachment == DRI_BUFFER_DEPTH_STENCIL) {
      intel_renderbuffer_record *s = slot_renderbuffer(fb, BUFFER_STENCIL);
      if (s && !region_has_name(s, b.name))
        intel_renderbuffer_attach_region(intel, s, region);
    }
    if (b.attachment == DRI_BUFFER_DEPTH) {
      // Kept (with this walk's reference) for a following stencil buffer.
      intel_region_release(&depth_region);
      // The local reference moves into depth_region, which is why the release in the other branch
      // is not done here.
      depth_region = region;
    } else {
      intel_region_release(&region);
    }
  }
  intel_region_release(&depth_region);

  // Needed because the framebuffer's size is kept apart from the drawable's, which the loader has
  // just written.
  if (fb->Width != static_cast<uint32_t>(drawable->w) || fb->Height != static_cast<uint32_t>(drawable->h))
    driResizeFramebufferToDrawable(&intel->ctx, drawable);
}

namespace {

// A drawable's buffers are asked for once per invalidation: contexts in
// several threads may have it current, and the first to come updates it
// for all under its framebuffer's lock.
void update_stale_renderbuffers(dri_context_record *dri_ctx, dri_drawable_record *drawable) {
  vorn_framebuffer_lock lock(static_cast<gl_framebuffer_record *>(drawable->driverPrivate));
  // Tested under the lock: a thread that waited for it finds the stamps equal and skips the fetch.
  if (drawable->dri2_stamp != drawable->lastStamp)
    intel_update_renderbuffers(dri_ctx, drawable);
}

}  // namespace

// Must run before anything looks at the window's regions or tiling, as intel_clear_hook does. The
// drawable's lastStamp says whether its buffers were fetched, the context's stamps whether this
// context has taken notice. If the drawable is at 5 and another context already fetched, lastStamp
// is 5; a context still at 4 skips the fetch but recomputes its own draw state.
void intel_update_drawables_before_render(intel_context_record *intel) {
  dri_context_record *dri_ctx = intel->driContext;
  if (dri_drawable_record *draw = dri_ctx->driDrawablePriv; draw && draw->dri2_stamp != dri_ctx->dri2_draw_stamp) {
    update_stale_renderbuffers(dri_ctx, draw);
    intel_update_draw_buffer_state(&intel->ctx, intel->ctx.DrawBuffer);
    dri_ctx->dri2_draw_stamp = draw->dri2_stamp;
  }
  // When the same drawable is used for reading, the fetch above has already brought lastStamp up
  // to date and no second request is made. Reading needs no new draw state.
  if (dri_drawable_record *read = dri_ctx->driReadablePriv; read && read->dri2_stamp != dri_ctx->dri2_read_stamp) {
    update_stale_renderbuffers(dri_ctx, read);
    dri_ctx->dri2_read_stamp = read->dri2_stamp;
  }
  // Whatever is rendered next lands in the front buffer, so the next flush has to present it.
  if (intel->is_front_buffer_rendering)
    intel->front_buffer_dirty = 1;
  // Holds the program back until the first batch after the last swap has finished, which limits
  // how far it can run ahead of the GPU. If no such batch is recorded, need_throttle stays set for
  // a later call.
  if (intel->need_throttle && intel->first_post_swapbuffers_batch) {
    drm_intel_bo_wait_rendering(intel->first_post_swapbuffers_batch);
    // The context owns a reference to this bo. Clearing the pointer keeps intelDestroyContext from
    // dropping it a second time.
    drm_intel_bo_unreference(intel->first_post_swapbuffers_batch);
    intel->first_post_swapbuffers_batch = nullptr;
    intel->need_throttle = 0;
  }
}

// Builds the context inside the caller's intel record. The driver table must already be filled,
// since its Viewport entry is saved and the GL context is initialised from it. False means that
// the screen has no buffer manager or that the GL context could not be initialised; driverPrivate
// is not yet set in either case.
bool intelInitContext(intel_context_record *intel, int api, const gl_visual_config *visual, dri_context_record *dri_ctx,
                      void *shared_driver_context, gl_driver_hooks *driver) {
  dri_screen_record *psp = dri_ctx->driScreenPriv;
  auto *screen = static_cast<intel_screen_record *>(psp->private_);
  if (!screen->bufmgr)
    return false;

  // Has to happen before the GL context is initialised with this table.
  if (!psp->use_invalidate) {
    intel->saved_viewport = driver->Viewport;
    driver->Viewport = intel_viewport_hook;
  }
  // Stands in for a null visual, so the depth and stencil tests further down can read it; all its
  // sizes are 0.
  static const gl_visual_config kNoVisual = {};
  if (!visual)
    visual = &kNoVisual;

  auto *share = static_cast<intel_context_record *>(shared_driver_context);
  gl_context *ctx = &intel->ctx;
  if (!_vorn_initialize_context_for_api(ctx, static_cast<uint32_t>(api), visual, share ? &share->ctx : nullptr, driver,
                                        intel)) {
    // The application's standard output is its own.
    std::fprintf(stderr, "%s: failed to init vorn context\n", "intelInitContext");
    return false;
  }

  dri_ctx->driverPrivate = intel;
  intel->intelScreen = screen;
  intel->driContext = dri_ctx;
  intel->driFd = psp->fd;
  // Assumed present, then cleared below for chips whose row carries the flag against it.
  intel->has_xrgb_textures = 1;

  // Unknown device ids give the generation 2 row without flags, never null. As an example, 0x2a42
  // has generation 4 with the flags G and L, so is_g4x and has_luminance_srgb are set and
  // needs_urb_sync is not.
  const intel_chip_info *chip = intel_get_chip_info(screen->deviceID);
  intel->gen = chip->gen;
  intel->needs_urb_sync = (chip->flags & INTEL_CHIP_URB_SYNC) != 0;
  intel->is_g4x = (chip->flags & INTEL_CHIP_G4X) != 0;
  intel->is_945 = (chip->flags & INTEL_CHIP_945) != 0;
  intel->has_luminance_srgb = (chip->flags & INTEL_CHIP_LUMINANCE_SRGB) != 0;
  if (chip->flags & INTEL_CHIP_NO_XRGB)
    intel->has_xrgb_textures = 0;

  // Chooses the driver section of the configuration files by generation: 4 and later use "hx40",
  // older ones "hx30". The option queries below depend on this cache being filled.
  driLoadConfigFiles(&intel->optionCache, &screen->optionCache, psp->myNum, intel->gen > 3 ? "hx40" : "hx30");
  // 4096 for device 0x2572 and 16384 for the others.
  intel->maxBatchSize = intel_chip_batch_size(screen->deviceID);

  intel->bufmgr = screen->bufmgr;
  if (driQueryOptioni(&intel->optionCache, "bo_reuse") == 1)
    drm_intel_bufmgr_gem_enable_reuse(intel->bufmgr);

  // Setting the variable is enough to turn the mode on: "2" stays 2, while "0" or text without a
  // number becomes 1.
  if (const char *strict = std::getenv("INTEL_STRICT_CONFORMANCE")) {
    intel->conformance_mode = std::atoi(strict);
    if (intel->conformance_mode == 0)
      intel->conformance_mode = 1;
  }

  gl_constants &limits = ctx->Const;
  limits.MinPointSize = 1.0f;
  limits.MinPointSizeAA = 1.0f;
  limits.MaxPointSize = 255.0f;
  limits.MaxPointSizeAA = 3.0f;
  limits.PointSizeGranularity = 1.0f;
  limits.MinLineWidth = limits.MinLineWidthAA = 1.0f;
  // Conformance mode gives up wide lines, so only a width of 1 is advertised; otherwise widths go
  // up to 5 in steps of a half.
  if (intel->conformance_mode) {
    limits.MaxLineWidth = limits.MaxLineWidthAA = 1.0f;
    limits.LineWidthGranularity = 1.0f;
  } else {
    limits.MaxLineWidth = limits.MaxLineWidthAA = 5.0f;
    limits.LineWidthGranularity = 0.5f;
  }
  // The point limits above must be in place before the point state is initialised below.
  limits.MaxSamples = 1;
  _vorn_init_point_state(ctx);

  intel_legacy_meta_init(intel, &intel->meta);
  // intel_update_draw_buffer_state compares framebuffer sizes with this limit and drops the colour
  // regions of larger ones.
  limits.MaxRenderbufferSize = intel->gen < 4 ? 2048 : 8192;

  // The span hooks belong to the software rasterizer, so they are installed only if its context
  // was created. intelDestroyContext takes down this group of modules in the reverse order, which
  // a new module should follow.
  if (_swrast_create_context(ctx))
    intel_install_span_render_hooks(ctx);
  vbo_context_create(ctx);
  _tnl_setup_context_state(ctx);
  _swsetup_create_context(ctx);
  _swrast_set_pixel_fog_allowed(ctx, false);
  _swrast_set_vertex_fog_allowed(ctx, true);
  _vorn_meta_create_state(ctx);

  // Hardware stencil is used only next to 24-bit depth, the packed layout.
  intel->hw_stencil = visual->stencilBits > 0 && visual->depthBits == 24;
  // With 24-bit depth the scale is 2; from generation 4 on it is divided by 65535, giving about
  // 0.0000305. Other depths start from 1.
  intel->polygon_offset_scale = visual->depthBits == 24 ? 2.0f : 1.0f;
  if (intel->gen > 3)
    intel->polygon_offset_scale *= 1.0f / 0xffff;

  // Desktop GL builds its list by generation: all get the common one, 5 and later add two more, 4
  // adds one, and 3 has its own with two extensions controlled by options. Generation 2 stays with
  // the common list.
  if (api == static_cast<int>(API_OPENGL)) {
    driInitExtensionList(ctx, kCommonExtensions, false);
    // 120 means GLSL 1.20 and applies when the variable is unset.
    limits.GLSLVersion = static_cast<uint32_t>(env_int("INTEL_GLSL_VERSION", 120));
    if (intel->gen >= 5)
      driInitExtensionList(ctx, kGen5Extensions, false);
    if (intel->gen >= 4)
      driInitExtensionList(ctx, kGen4Extensions, false);
    if (intel->gen == 3) {
      driInitExtensionList(ctx, kGen3Extensions, false);
      if (driQueryOptionb(&intel->optionCache, "fragment_shader"))
        _vorn_switch_on_extension(ctx, "GL_ARB_fragment_shader");
      if (driQueryOptionb(&intel->optionCache, "stub_occlusion_query"))
        _vorn_switch_on_extension(ctx, "GL_ARB_occlusion_query");
    }
  } else if (api == static_cast<int>(API_OPENGLES2)) {
    switch_on(ctx, kEs2Extensions);
    _vorn_switch_off_extension(ctx, "GL_OES_standard_derivatives");
  }

  INTEL_DEBUG = driParseDebugFlags(std::getenv("INTEL_DEBUG"), intel_debug_control);
  if (INTEL_DEBUG & DEBUG_BUFMGR)
    drm_intel_bufmgr_set_debug(intel->bufmgr, 1);

  // The batch is given nothing but intel, so the fields it may need, such as bufmgr, gen and
  // maxBatchSize, are filled before this point.
  intel->batch = intel_batch_create(intel);
  // Goes into the context's own table, because the GL context has already been initialised from
  // the caller's.
  intel_install_fbo_hooks(&ctx->Driver);

  // With the compression library loaded both names are offered; the option alone forces only the
  // EXT one.
  if (ctx->DxtnLibraryLoaded) {
    _vorn_switch_on_extension(ctx, "GL_EXT_texture_compression_s3tc");
    _vorn_switch_on_extension(ctx, "GL_S3_s3tc");
  } else if (driQueryOptionb(&intel->optionCache, "force_s3tc_enable")) {
    _vorn_switch_on_extension(ctx, "GL_EXT_texture_compression_s3tc");
  }

  intel->use_texture_tiling = driQueryOptionb(&intel->optionCache, "texture_tiling");
  intel->use_early_z = driQueryOptionb(&intel->optionCache, "early_z");

  if (driQueryOptionb(&intel->optionCache, "no_rast")) {
    std::fprintf(stderr, "disabling 3D rasterization\n");
    intel->no_rast = 1;
  }
  if (driQueryOptionb(&intel->optionCache, "always_flush_batch")) {
    std::fprintf(stderr, "flushing batchbuffer before/after each draw call\n");
    intel->always_flush_batch = 1;
  }
  if (driQueryOptionb(&intel->optionCache, "always_flush_cache")) {
    std::fprintf(stderr, "flushing GPU caches before/after each draw call\n");
    intel->always_flush_cache = 1;
    // The batch was created before this option was read, so its reserved space is worked out again
    // with the flag set.
    intel->batch->reserved_space = intel_batch_reserved_space(intel->batch);
  }
  return true;
}

// Binds the context to a pair of drawables, or unbinds when dri_ctx is null or has no Intel
// context. Missing either drawable, it binds the dummy framebuffer for both drawing and reading.
bool intel_make_current(dri_context_record *dri_ctx, dri_drawable_record *draw, dri_drawable_record *read) {
  gl_context *current = VORN_CURRENT_CONTEXT();
  auto *intel = dri_ctx ? static_cast<intel_context_record *>(dri_ctx->driverPrivate) : nullptr;
  // The outgoing context's rendering is flushed while it is still current; binding the same
  // context again skips this.
  if (current && (!intel || current != &intel->ctx))
    _vorn_flush_rendering(current);
  if (!intel) {
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    return true;
  }
  gl_framebuffer_record *fb = &_vorn_dummy_framebuffer_object, *rfb = &_vorn_dummy_framebuffer_object;
  if (draw && read) {
    fb = static_cast<gl_framebuffer_record *>(draw->driverPrivate);
    rfb = static_cast<gl_framebuffer_record *>(read->driverPrivate);
    // Stamps one behind the drawables' can't match them, so the update below treats both as new to
    // this context, even if it was bound to them before.
    dri_ctx->dri2_draw_stamp = draw->dri2_stamp - 1;
    dri_ctx->dri2_read_stamp = read->dri2_stamp - 1;
  }
  // Works on the drawables stored in dri_ctx, not on the arguments, so the caller must have stored
  // them already.
  intel_update_drawables_before_render(intel);
  _vorn_set_current_context(&intel->ctx, fb, rfb);
  // The update above ran with the previous framebuffer still bound in the context, so the draw
  // state is computed again for the new one.
  intel_update_draw_buffer_state(&intel->ctx, intel->ctx.DrawBuffer);
  return true;
}

bool intel_unbind_context(dri_context_record *) {
  _vorn_set_current_context(nullptr, nullptr, nullptr);
  return true;
}

// Safe to call again: driverPrivate is cleared at the end, and a null one returns at once.
// Everything that may still submit work goes before the batch is freed.
void intelDestroyContext(dri_context_record *dri_ctx) {
  auto *intel = static_cast<intel_context_record *>(dri_ctx->driverPrivate);
  if (!intel)
    return;
  gl_context *ctx = &intel->ctx;
  // Queued primitives need the batch and the modules below, so they are flushed while these exist.
  if (intel->prim_flush)
    intel->prim_flush(intel);
  _vorn_meta_destroy_state(ctx);
  intel_legacy_meta_fini(&intel->meta);
  // The generation's own part is torn down before the shared modules and the batch.
  if (intel->vtbl.destroy)
    intel->vtbl.destroy(intel);
  _swsetup_destroy_context(ctx);
  _tnl_free_context_state(ctx);
  vbo_context_destroy(ctx);
  _swrast_destroy_context(ctx);
  // Cleared because intel_flush_batch_here would otherwise call into the software rasterizer,
  // which is gone by now.
  intel->Fallback = 0;
  intel_batch_free(intel->batch);
  // Releasing the GL context below may still reach driver hooks, and the calls in
  // intel_bufferobj_calls.cpp take a null batch to mean that nothing is pending.
  intel->batch = nullptr;
  std::free(intel->prim_vb_store);
  if (intel->prim_vb_bo)
    drm_intel_bo_unreference(intel->prim_vb_bo);
  if (intel->first_post_swapbuffers_batch)
    drm_intel_bo_unreference(intel->first_post_swapbuffers_batch);
  driFreeOptionValues(&intel->optionCache);
  // The GL context is embedded in intel, so its contents are released first and the memory
  // afterwards.
  _vorn_release_context_contents(ctx);
  // Uses free, so the record must come from the malloc family.
  std::free(intel);
  dri_ctx->driverPrivate = nullptr;
}
