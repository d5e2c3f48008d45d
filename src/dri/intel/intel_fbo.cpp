/*
 * Ties GL renderbuffers to reference-counted regions and keeps the hardware drawing state in step
 * with the framebuffers that use them. A renderbuffer gets its region in one of four ways:
 * attached from outside, created on a storage request, taken from an image handle, or borrowed
 * from a texture's mipmap tree while it is drawn to. Which of these applies shows in its
 * AllocStorage hook, set by whoever creates or refreshes the record. Static tables translate
 * between texel formats, GL base formats and data types. Where queued commands may still use the
 * old storage or attachment, the batch is flushed before the change and the draw state is updated
 * after it.
 */
#include "dri/intel/intel_fbo.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <pthread.h>

#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_screen.h"
#include "dri/intel/intel_buffers.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_batchbuffer.h"
#include "dri/intel/intel_mipmap_tree.h"
#include "dri/intel/intel_span.h"
#include "dri/intel/intel_tex.h"
#include "main/context.h"
#include "main/errors.h"
#include "main/framebuffer.h"
#include "main/renderbuffer.h"
#include "dri/meta/meta.h"
#include "main/state_modules.h"
#include "main/teximage.h"
#include "main/texrender.h"

namespace {

// The arguments are evaluated only when the debug flag is set, so they must have no side effects
// the driver needs. The do/while wrapper makes the macro one statement, usable in an unbraced if.
#define DBG(...)                         \
  do {                                   \
    if (INTEL_DEBUG & DEBUG_FBO)         \
      std::fprintf(stderr, __VA_ARGS__); \
  } while (0)

// The cast does not adjust the address, so it relies on the gl_context lying at the very start of
// the Intel context record.
intel_context_record *intel_of(gl_context *ctx) { return reinterpret_cast<intel_context_record *>(ctx); }

struct FormatDataType {
  gl_texel_format format;
  GLenum data_type;
};
// The type is not a measure of texel size: RGB565 takes two bytes per texel and is still listed as
// GL_UNSIGNED_BYTE. A format added to either of the two tables below needs a row here too, or
// intel_rb_datatype_for_format reports an internal problem for it.
constexpr FormatDataType kRenderbufferDataTypes[] = {
    {VORN_FORMAT_ARGB8888, GL_UNSIGNED_BYTE}, {VORN_FORMAT_XRGB8888, GL_UNSIGNED_BYTE},
    {VORN_FORMAT_RGB565, GL_UNSIGNED_BYTE},   {VORN_FORMAT_ARGB4444, GL_UNSIGNED_BYTE},
    {VORN_FORMAT_ARGB1555, GL_UNSIGNED_BYTE}, {VORN_FORMAT_AL88, GL_UNSIGNED_BYTE},
    {VORN_FORMAT_A8, GL_UNSIGNED_BYTE},       {VORN_FORMAT_R8, GL_UNSIGNED_BYTE},
    {VORN_FORMAT_RG88, GL_UNSIGNED_BYTE},     {VORN_FORMAT_SARGB8, GL_UNSIGNED_BYTE},
    {VORN_FORMAT_R16, GL_UNSIGNED_SHORT},     {VORN_FORMAT_RG1616, GL_UNSIGNED_SHORT},
    {VORN_FORMAT_Z16, GL_UNSIGNED_SHORT},     {VORN_FORMAT_S8_Z24, GL_UNSIGNED_INT_24_8_EXT},
    {VORN_FORMAT_X8_Z24, GL_UNSIGNED_INT},
};

// Window-system buffer formats and their base (and internal) formats.
struct FormatBase {
  gl_texel_format format;
  GLenum base;
};
constexpr FormatBase kWindowFormats[] = {
    {VORN_FORMAT_ARGB8888, GL_RGBA},
    {VORN_FORMAT_XRGB8888, GL_RGB},
    {VORN_FORMAT_RGB565, GL_RGB},
    {VORN_FORMAT_A8, GL_ALPHA},
    {VORN_FORMAT_R8, GL_RED},
    {VORN_FORMAT_RG88, GL_RG},
    {VORN_FORMAT_S8_Z24, GL_DEPTH_STENCIL_EXT},
    {VORN_FORMAT_Z16, GL_DEPTH_COMPONENT},
    {VORN_FORMAT_X8_Z24, GL_DEPTH_COMPONENT},
};

// Renderbuffer storage: the texel format for each internal format.
// Stencil-only requests get a packed depth-stencil buffer.
struct InternalFormat {
  GLenum internal_format;
  gl_texel_format format;
};
// The chosen format may hold fewer bits than the name asks for: GL_RGBA16 is stored as ARGB8888,
// with 8 bits per channel, while GL_RGBA4 gets more than it asked for. Each internal format
// appears once, so the order of rows does not matter.
constexpr InternalFormat kStorageFormats[] = {
    {GL_STENCIL_INDEX, VORN_FORMAT_S8_Z24},
    {GL_STENCIL_INDEX1_EXT, VORN_FORMAT_S8_Z24},
    {GL_STENCIL_INDEX4_EXT, VORN_FORMAT_S8_Z24},
    {GL_STENCIL_INDEX8_EXT, VORN_FORMAT_S8_Z24},
    {GL_STENCIL_INDEX16_EXT, VORN_FORMAT_S8_Z24},
    {GL_DEPTH_COMPONENT, VORN_FORMAT_S8_Z24},
    {GL_DEPTH_COMPONENT24, VORN_FORMAT_S8_Z24},
    {GL_DEPTH_COMPONENT32, VORN_FORMAT_S8_Z24},
    {GL_DEPTH_STENCIL_EXT, VORN_FORMAT_S8_Z24},
    {GL_DEPTH24_STENCIL8_EXT, VORN_FORMAT_S8_Z24},
    {GL_DEPTH_COMPONENT16, VORN_FORMAT_Z16},
    {GL_RGBA, VORN_FORMAT_ARGB8888},
    {GL_RGBA2, VORN_FORMAT_ARGB8888},
    {GL_RGBA4, VORN_FORMAT_ARGB8888},
    {GL_RGB5_A1, VORN_FORMAT_ARGB8888},
    {GL_RGBA8, VORN_FORMAT_ARGB8888},
    {GL_RGB10_A2, VORN_FORMAT_ARGB8888},
    {GL_RGBA12, VORN_FORMAT_ARGB8888},
    {GL_RGBA16, VORN_FORMAT_ARGB8888},
    {GL_RGB, VORN_FORMAT_XRGB8888},
    {GL_RGB8, VORN_FORMAT_XRGB8888},
    {GL_RGB10, VORN_FORMAT_XRGB8888},
    {GL_RGB12, VORN_FORMAT_XRGB8888},
    {GL_RGB16, VORN_FORMAT_XRGB8888},
    {GL_R3_G3_B2, VORN_FORMAT_RGB565},
    {GL_RGB4, VORN_FORMAT_RGB565},
    {GL_RGB5, VORN_FORMAT_RGB565},
    {GL_ALPHA, VORN_FORMAT_A8},
    {GL_ALPHA8, VORN_FORMAT_A8},
    {GL_RED, VORN_FORMAT_R8},
    {GL_R8, VORN_FORMAT_R8},
    {GL_RG, VORN_FORMAT_RG88},
    {GL_RG8, VORN_FORMAT_RG88},
    {GL_R16, VORN_FORMAT_R16},
    {GL_RG16, VORN_FORMAT_RG1616},
};

// The member pointer selects the column to compare, so one linear search serves all three tables.
// The result points into the table itself and stays valid for the life of the program; a missing
// key gives null, which callers must handle.
template <typename Row, size_t N, typename Key>
const Row *find_row(const Row (&table)[N], Key Row::*key, Key value) {
  for (const Row &row : table)
    if (row.*key == value)
      return &row;
  return nullptr;
}

// A zeroed Intel renderbuffer record with the tag and the hooks every one
// carries; null when it cannot be allocated.
intel_renderbuffer_record *new_intel_renderbuffer(GLuint name) {
  // Zeroed memory leaves region null, meaning no storage yet, so the record can go to
  // intel_renderbuffer_delete at any time after this function returns.
  auto *irb = static_cast<intel_renderbuffer_record *>(std::calloc(1, sizeof(intel_renderbuffer_record)));
  if (!irb)
    return nullptr;
  _vorn_init_renderbuffer_record(&irb->Base, name);
  // The tag and hooks are written after the core initialiser, so nothing it stores can replace
  // them. AllocStorage is left for the caller, because it differs for window buffers, user
  // renderbuffers and texture wrappers.
  irb->Base.ClassTag = INTEL_RB_CLASS;
  irb->Base.Delete = intel_renderbuffer_delete;
  irb->Base.GetPointer = intel_renderbuffer_get_pointer;
  return irb;
}

unsigned long thread_id() { return static_cast<unsigned long>(pthread_self()); }

// The attached image, or null.
gl_tex_image_record *attached_image(const gl_fb_attachment_slot *att) {
  // Face and level are checked before they index the image array. The result can still be null
  // when the texture has no image at that level.
  if (!att->Texture || att->Face >= MAX_FACES || att->Level >= MAX_TEXTURE_LEVELS)
    return nullptr;
  return att->Texture->Image[att->Face][att->Level];
}

// The attachment's renderbuffer goes; the core's software wrapper takes over.
void render_texture_in_software(gl_context *ctx, gl_framebuffer_record *fb, gl_fb_attachment_slot *att) {
  // Dropping the reference also discards any Intel wrapper from an earlier call, so a later begin
  // for an image the hardware can draw to builds a fresh one.
  _vorn_reference_renderbuffer(&att->Renderbuffer, nullptr);
  _vorn_default_render_texture(ctx, fb, att);
}

}  // namespace

// Makes the wrapper describe the image: format, types and size, but not the region, which the
// caller attaches. An unsupported format returns false before any field is written.
bool intel_refresh_texture_wrapper(gl_context *ctx, intel_renderbuffer_record *irb, gl_tex_image_record *image) {
  const gl_texel_format format = image->TexelFormat;
  if (!intel_span_format_supported(format)) {
    DBG("Render to texture BAD FORMAT %s\n", _vorn_format_name(format));
    return false;
  }
  DBG("Render to texture %s\n", _vorn_format_name(format));
  gl_renderbuffer_record *rb = &irb->Base;
  rb->Format = format;
  rb->DataType = intel_rb_datatype_for_format(format);
  rb->InternalFormat = static_cast<GLenum>(image->InternalFormat);
  rb->_BaseFormat = static_cast<GLenum>(_vorn_texture_base_format(ctx, image->InternalFormat));
  rb->Width = static_cast<uint32_t>(image->Width);
  rb->Height = static_cast<uint32_t>(image->Height);
  rb->Delete = intel_renderbuffer_delete;
  // The pixels belong to the texture, so a request to allocate storage for the wrapper is routed
  // to a hook that reports a problem and refuses.
  rb->AllocStorage = intel_op_alloc_storage;
  return true;
}

bool intel_op_alloc_storage(gl_context *ctx, gl_renderbuffer_record *, GLenum, GLuint, GLuint) {
  _vorn_report_internal_problem(ctx, "intel_op_alloc_storage should never be called.");
  return false;
}

// Runs in a fixed order: find the image, make sure its tree holds it, get or build the wrapper,
// point it at the tree's region, set the drawing origin, then refresh the draw state. Each failure
// after the image is found ends in the software path, so the attachment is not left with a
// half-prepared wrapper.
void intel_begin_render_to_texture(gl_context *ctx, gl_framebuffer_record *fb, gl_fb_attachment_slot *att) {
  gl_tex_image_record *image = attached_image(att);
  if (!image)
    return;
  intel_texture_image_record *intel_image = intel_texture_image(image);
  intel_miptree_record *mt = intel_image->mt;
  // An image can carry a level its tree does not cover: with a tree of levels 0 to 0, an image at
  // level 2 has no position in the region and must be drawn in software.
  if (!mt || intel_image->level < mt->first_level || intel_image->level > mt->last_level) {
    render_texture_in_software(ctx, fb, att);
    return;
  }
  intel_renderbuffer_record *irb = intel_renderbuffer(att->Renderbuffer);
  // Null here covers both an empty slot and a renderbuffer without the Intel tag, such as one left
  // by the software path.
  if (!irb) {
    irb = new_intel_renderbuffer(~0u);
    if (!irb) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glFramebufferTexture");
      render_texture_in_software(ctx, fb, att);
      return;
    }
    // The new wrapper is filled in before the slot refers to it, so on failure it can be deleted
    // directly.
    if (!intel_refresh_texture_wrapper(ctx, irb, image)) {
      intel_renderbuffer_delete(&irb->Base);
      render_texture_in_software(ctx, fb, att);
      return;
    }
    _vorn_reference_renderbuffer(&att->Renderbuffer, &irb->Base);
  }
  // A wrapper kept from an earlier call may describe an image that has since changed format or
  // size, so it is refreshed each time. For a wrapper built just above, this repeats the same
  // values.
  if (!intel_refresh_texture_wrapper(ctx, irb, image)) {
    render_texture_in_software(ctx, fb, att);
    return;
  }
  DBG("Begin render texture tid %lx tex=%u w=%d h=%d refcount=%d\n", thread_id(), _vorn_texture_name(att->Texture),
      image->Width, image->Height, irb->Base.RefCount);

  // The wrapper holds its own reference to the region and swaps it only when the tree now uses a
  // different one.
  if (irb->region != mt->region) {
    intel_region_release(&irb->region);
    intel_region_reference(&irb->region, mt->region);
  }
  uint32_t x = 0, y = 0;
  intel_miptree_image_position(mt, intel_image->level, intel_image->face, att->Slice, &x, &y);
  intel_region_record *region = mt->region;
  // Pitch counts pixels here, since the whole sum is multiplied by the bytes per pixel. With x =
  // 64, y = 32, a pitch of 512 and cpp 4, the offset is (32 * 512 + 64) * 4 = 65792 bytes. The
  // origin is stored in the region, which all images of the tree share, so it reflects the latest
  // begin on any of them.
  region->draw_offset = (y * region->pitch + x) * region->cpp;
  region->draw_x = x;
  region->draw_y = y;
  intel_image->is_render_target = true;
  // Comes last, so that the region and its new origin are in place when the draw state is rebuilt.
  intel_update_draw_buffer_state(ctx, ctx->DrawBuffer);
}

void intel_end_render_to_texture(gl_context *ctx, gl_fb_attachment_slot *att) {
  DBG("Finish render texture tid %lx tex=%u\n", thread_id(), att->Texture ? _vorn_texture_name(att->Texture) : 0u);
  if (gl_tex_image_record *image = attached_image(att))
    intel_texture_image(image)->is_render_target = false;
  // Emitted even when no image is found, so that what was drawn leaves the render cache before
  // later commands read the texture.
  intel_batch_emit_cache_flush(intel_of(ctx)->batch);
}

intel_renderbuffer_record *intel_get_renderbuffer(gl_framebuffer_record *fb, uint32_t slot) {
  return slot < BUFFER_COUNT ? intel_renderbuffer(fb->Attachment[slot].Renderbuffer) : nullptr;
}

GLenum intel_rb_datatype_for_format(gl_texel_format format) {
  if (const FormatDataType *row = find_row(kRenderbufferDataTypes, &FormatDataType::format, format))
    return row->data_type;
  // An unlisted format is reported but still yields a usable type, so callers need no failure
  // path.
  _vorn_report_internal_problem(nullptr, "unexpected VORN_FORMAT for renderbuffer");
  return GL_UNSIGNED_BYTE;
}

// These hooks act on the whole driver; Delete, GetPointer and AllocStorage are set on each
// renderbuffer instead.
void intel_install_fbo_hooks(gl_driver_hooks *driver) {
  driver->NewFramebuffer = intel_alloc_framebuffer;
  driver->NewRenderbuffer = intel_alloc_renderbuffer;
  driver->BindFramebuffer = intel_bind_framebuffer_hook;
  driver->FramebufferRenderbuffer = intel_attach_renderbuffer_hook;
  driver->BeginRenderToTexture = intel_begin_render_to_texture;
  driver->EndRenderToTexture = intel_end_render_to_texture;
  driver->ResizeBuffers = intel_resize_window_buffers;
  driver->CheckFramebufferSupport = intel_check_framebuffer_support;
  driver->BlitFramebuffer = _vorn_meta_blit_framebuffer;
  driver->EGLImageTargetRenderbufferStorage = intel_renderbuffer_from_image;
}

gl_renderbuffer_record *intel_create_renderbuffer(gl_texel_format format) {
  intel_renderbuffer_record *irb = new_intel_renderbuffer(0);
  if (!irb) {
    // No context is passed in, so the error goes to whichever one is current.
    _vorn_report_gl_error(VORN_CURRENT_CONTEXT(), GL_OUT_OF_MEMORY, "creating renderbuffer");
    return nullptr;
  }
  const FormatBase *row = find_row(kWindowFormats, &FormatBase::format, format);
  if (!row) {
    _vorn_report_internal_problem(nullptr, "Unexpected intFormat in intel_create_renderbuffer");
    intel_renderbuffer_delete(&irb->Base);
    return nullptr;
  }
  gl_renderbuffer_record *rb = &irb->Base;
  rb->Format = format;
  // The base format doubles as the internal format: RGB565 is recorded as GL_RGB.
  // intel_resize_window_buffers later hands this value back to AllocStorage, so it survives a
  // resize.
  rb->InternalFormat = rb->_BaseFormat = row->base;
  rb->DataType = intel_rb_datatype_for_format(format);
  rb->AllocStorage = intel_alloc_window_rb_storage;
  return rb;
}

void intel_renderbuffer_attach_region(intel_context_record *, intel_renderbuffer_record *irb,
                                      intel_region_record *region) {
  if (irb->region == region)
    return;
  // Reference first: the old and the new region may share a drawable.
  intel_region_record *old = irb->region;
  // The slot is emptied so that taking the new reference does not touch the old region, which is
  // released only afterwards through the local pointer.
  irb->region = nullptr;
  intel_region_reference(&irb->region, region);
  intel_region_release(&old);
}

gl_framebuffer_record *intel_alloc_framebuffer(gl_context *ctx, GLuint name) {
  return _vorn_new_framebuffer(ctx, name);
}

gl_renderbuffer_record *intel_alloc_renderbuffer(gl_context *ctx, GLuint name) {
  intel_renderbuffer_record *irb = new_intel_renderbuffer(name);
  if (!irb) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "creating renderbuffer");
    return nullptr;
  }
  // The record has no format, size or region until this hook runs or an image is bound to it.
  irb->Base.AllocStorage = intel_alloc_renderbuffer_storage;
  return &irb->Base;
}

// Replaces whatever storage the renderbuffer had. An unknown internal format fails before anything
// changes. If the region cannot be created, the old one is already gone and region is null, while
// the internal format, width and height keep their previous values.
bool intel_alloc_renderbuffer_storage(gl_context *ctx, gl_renderbuffer_record *rb, GLenum internal_format, GLuint width,
                                      GLuint height) {
  intel_context_record *intel = intel_of(ctx);
  intel_renderbuffer_record *irb = intel_renderbuffer(rb);
  if (!irb)
    return false;
  const InternalFormat *row = find_row(kStorageFormats, &InternalFormat::internal_format, internal_format);
  if (!row) {
    _vorn_report_internal_problem(ctx, "Unexpected format in intel_alloc_renderbuffer_storage");
    return false;
  }
  rb->Format = row->format;
  rb->_BaseFormat = _vorn_renderbuffer_base_format(ctx, internal_format);
  rb->DataType = intel_rb_datatype_for_format(row->format);
  const uint32_t cpp = _vorn_format_bytes_per_block(row->format);

  // Queued commands may still draw to the old region, so they are submitted before its reference
  // is dropped.
  intel_flush_batch_here(intel);
  intel_region_release(&irb->region);
  DBG("Allocating %d x %d Intel RBO\n", width, height);

  uint32_t tiling = INTEL_TILING_NONE;
  if (intel->use_texture_tiling) {
    // The base format is taken from the chosen texel format, not from the request.
    // GL_STENCIL_INDEX8_EXT is stored as packed depth-stencil and so gets Y tiling like
    // GL_DEPTH_COMPONENT16, while GL_RGBA8 gets X tiling.
    const GLenum base = _vorn_get_format_info(row->format)->BaseFormat;
    tiling = base == GL_DEPTH_COMPONENT || base == GL_DEPTH_STENCIL_EXT ? INTEL_TILING_Y : INTEL_TILING_X;
  }
  irb->region = intel_region_create(intel->intelScreen, tiling, cpp, width, height, true);
  if (!irb->region)
    return false;
  rb->InternalFormat = internal_format;
  rb->Width = width;
  rb->Height = height;
  return true;
}

// Records the size only; the region arrives separately through intel_renderbuffer_attach_region.
bool intel_alloc_window_rb_storage(gl_context *, gl_renderbuffer_record *rb, GLenum internal_format, GLuint width,
                                   GLuint height) {
  rb->Width = width;
  rb->Height = height;
  rb->InternalFormat = internal_format;
  return true;
}

// Casts without checking the tag, so it must be given only Intel renderbuffers. The region goes
// first, because its pointer is lost with the record.
void intel_renderbuffer_delete(gl_renderbuffer_record *rb) {
  // A region needs no context to be released, so it is released even when
  // none is current; keeping the reference would leak the buffer object.
  intel_region_release(&reinterpret_cast<intel_renderbuffer_record *>(rb)->region);
  _vorn_default_delete_renderbuffer(rb);
}

// Null means the pixels cannot be addressed directly through this hook.
void *intel_renderbuffer_get_pointer(gl_context *, gl_renderbuffer_record *, GLint, GLint) { return nullptr; }

void intel_resize_window_buffers(gl_context *ctx, gl_framebuffer_record *fb, GLuint width, GLuint height) {
  _vorn_resize_framebuffer(ctx, fb, width, height);
  fb->Initialized = 1;
  // User framebuffers stop here: their attachments have sizes of their own, which a window resize
  // must not alter.
  if (fb->Name != 0)
    return;
  for (uint32_t slot : {BUFFER_FRONT_LEFT, BUFFER_BACK_LEFT, BUFFER_FRONT_RIGHT, BUFFER_BACK_RIGHT}) {
    intel_renderbuffer_record *irb = intel_get_renderbuffer(fb, slot);
    // Only colour buffers whose recorded size still differs after the core's resize are updated,
    // and for window buffers the hook merely notes the new size.
    if (irb && (irb->Base.Width != width || irb->Base.Height != height))
      irb->Base.AllocStorage(ctx, &irb->Base, irb->Base.InternalFormat, width, height);
  }
}

void intel_bind_framebuffer_hook(gl_context *ctx, GLenum target, gl_framebuffer_record *draw_fb,
                                 gl_framebuffer_record *) {
  // Binding for reading alone leaves the drawing target as it was, so no state is updated.
  if (target == GL_FRAMEBUFFER_EXT || target == GL_DRAW_FRAMEBUFFER_EXT)
    intel_update_draw_buffer_state(ctx, draw_fb);
}

void intel_attach_renderbuffer_hook(gl_context *ctx, gl_framebuffer_record *fb, GLenum attachment,
                                    gl_renderbuffer_record *rb) {
  DBG("Intel FramebufferRenderbuffer %u %u\n", fb->Name, rb ? rb->Name : 0);
  // Drawing already queued was meant for the old attachment, so it is submitted before the slot
  // changes. The draw state is refreshed afterwards because fb may be the framebuffer being drawn
  // to.
  intel_flush_batch_here(intel_of(ctx));
  _vorn_framebuffer_renderbuffer(ctx, fb, attachment, rb);
  intel_update_draw_buffer_state(ctx, ctx->DrawBuffer);
}

// Only ever lowers the status to unsupported; a framebuffer that passes keeps the status it came
// in with.
void intel_check_framebuffer_support(gl_context *, gl_framebuffer_record *fb) {
  const gl_fb_attachment_slot &depth = fb->Attachment[BUFFER_DEPTH], &stencil = fb->Attachment[BUFFER_STENCIL];
  intel_renderbuffer_record *depth_rb = intel_renderbuffer(depth.Renderbuffer);
  intel_renderbuffer_record *stencil_rb = intel_renderbuffer(stencil.Renderbuffer);
  // Each slot gets its own wrapper in intel_begin_render_to_texture, so one depth-stencil texture
  // attached to both slots shows up as two different renderbuffers. Comparing texture names keeps
  // that valid combination from being rejected.
  const bool same_texture = depth.Type == GL_TEXTURE && stencil.Type == GL_TEXTURE && depth.Texture &&
                            stencil.Texture && _vorn_texture_name(depth.Texture) == _vorn_texture_name(stencil.Texture);
  if (depth_rb && stencil_rb && depth_rb != stencil_rb && !same_texture) {
    fb->CompletenessStatus = GL_FRAMEBUFFER_UNSUPPORTED_EXT;
    DBG("Only supports combined depth/stencil (found %s, %s)\n",
        _vorn_format_name(static_cast<gl_texel_format>(depth_rb->Base.Format)),
        _vorn_format_name(static_cast<gl_texel_format>(stencil_rb->Base.Format)));
  }
  // The loop carries on after a bad attachment, so the debug output names every problem in one
  // pass.
  for (const gl_fb_attachment_slot &att : fb->Attachment) {
    if (att.Type == GL_NONE)
      continue;
    intel_renderbuffer_record *irb = intel_renderbuffer(att.Renderbuffer);
    const char *why = !att.Renderbuffer ? "attachment without renderbuffer"
                      : !irb            ? "software rendering renderbuffer"
                                        : nullptr;
    if (why) {
      fb->CompletenessStatus = GL_FRAMEBUFFER_UNSUPPORTED_EXT;
      DBG("%s", why);
      continue;
    }
    const auto format = static_cast<gl_texel_format>(irb->Base.Format);
    if (!intel_span_format_supported(format)) {
      fb->CompletenessStatus = GL_FRAMEBUFFER_UNSUPPORTED_EXT;
      DBG("Unsupported texture/renderbuffer format attached: %s\n", _vorn_format_name(format));
    }
  }
}

void intel_renderbuffer_from_image(gl_context *ctx, gl_renderbuffer_record *rb, void *image_handle) {
  intel_context_record *intel = intel_of(ctx);
  intel_renderbuffer_record *irb = intel_renderbuffer(rb);
  dri_screen_record *psp = intel->intelScreen->driScrnPriv;
  if (!irb || !psp->image_lookup)
    return;
  dri_image_record *image = psp->image_lookup->lookupEGLImage(psp, image_handle, psp->loaderPrivate);
  if (!image)
    return;
  // The renderbuffer shares the image's storage by holding a reference to its region. Failed
  // lookups have returned by now, so they leave the existing storage untouched.
  intel_region_release(&irb->region);
  intel_region_reference(&irb->region, image->region);
  rb->InternalFormat = image->internal_format;
  // The size comes from the region, while the formats and data type come from the image record.
  rb->Width = image->region->width;
  rb->Height = image->region->height;
  rb->Format = image->format;
  rb->DataType = image->data_type;
  rb->_BaseFormat = _vorn_renderbuffer_base_format(ctx, image->internal_format);
}
