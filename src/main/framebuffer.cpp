// Framebuffer records and their derived state.
#include "main/framebuffer.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "main/context.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/formats.h"
#include "main/renderbuffer.h"
#include "main/state_entry.h"
#include "main/state_modules.h"

namespace {

// Creates, counts, resizes and frees framebuffer records, and recomputes the values that drawing
// and reading take from them. A record with Name 0 belongs to a window and starts complete; a
// nonzero name marks a user framebuffer, which starts with status 0 and takes its size from its
// attachments. The update pass resolves draw and read slots into renderbuffer pointers, which the
// source check and read-format queries then rely on. Contexts can share a record, so the update
// runs under its mutex and writes fields that others read unlocked only when they change.
gl_renderbuffer_record *slot_renderbuffer(const gl_framebuffer_record *fb, uint32_t slot) {
  return fb->Attachment[slot].Renderbuffer;
}

// Keeps *wrapper pointing at a renderbuffer of the given base format for
// the slot: the slot's own renderbuffer, or a wrapper around a packed
// depth-stencil one.
void update_wrapper(gl_context *ctx, gl_framebuffer_record *fb, uint32_t slot, GLenum base,
                    gl_renderbuffer_record **wrapper,
                    gl_renderbuffer_record *(*make)(gl_context *, gl_renderbuffer_record *)) {
  gl_renderbuffer_record *rb = slot_renderbuffer(fb, slot);
  // A packed format stores depth and stencil in one texel, so neither half can be used directly as
  // a depth-only or stencil-only buffer.
  if (rb && _vorn_format_is_packed_depth_stencil(static_cast<gl_texel_format>(rb->Format))) {
    gl_renderbuffer_record *current = *wrapper;
    // Keeps a wrapper that still wraps this renderbuffer with the wanted base format. Without this
    // test every update would allocate a new wrapper.
    if (current && current->WrappedRenderbuffer == rb && current->_BaseFormat == base)
      return;
    _vorn_reference_renderbuffer(wrapper, make(ctx, rb));
    return;
  }
  // Reached for an unpacked renderbuffer and for an empty slot; in the latter case rb is null and
  // the old reference is dropped.
  _vorn_reference_renderbuffer(wrapper, rb);
}

// Settles completeness or the draw buffer choice first, then resolves slots into pointers, so the
// pointers follow the current choice rather than the previous one.
void update_one_framebuffer(gl_context *ctx, gl_framebuffer_record *fb) {
  // Contexts in other threads may be bound to the same framebuffer.
  vorn_framebuffer_lock lock(fb);
  // A user framebuffer is tested again on each update until its status is complete. Once complete
  // it is not retested here, so a changed attachment is noticed only if the status was reset.
  if (fb->Name != 0) {
    if (fb->CompletenessStatus != GL_FRAMEBUFFER_COMPLETE_EXT)
      _vorn_test_framebuffer_completeness(ctx, fb);
  } else if (fb->DrawBufferEnums[0] != ctx->Color.DrawBuffer[0]) {
    // A window's draw buffer choice comes from the context, so a window shared by several contexts
    // has to be brought in line with the one now updating it.
    _vorn_store_draw_buffers(ctx, ctx->Const.MaxDrawBuffers, ctx->Color.DrawBuffer, nullptr);
  }

  // Contexts bound to the same window read these unlocked: each is stored
  // only when it changes.
  auto store = [](gl_renderbuffer_record *&field, gl_renderbuffer_record *value) {
    if (field != value)
      field = value;
  };
  // With no draw buffers the loop below does nothing, so entry 0 is cleared here. Other entries
  // past DrawBufferCount keep their old pointers, so readers must go by the count.
  if (fb->DrawBufferCount == 0)
    store(fb->DrawRenderbuffers[0], nullptr);
  for (uint32_t i = 0; i < fb->DrawBufferCount && i < MAX_DRAW_BUFFERS; ++i) {
    // A negative slot means this output goes nowhere and becomes a null pointer. The pointers
    // stored here hold no reference; the attachment keeps the renderbuffer alive.
    const int32_t slot = fb->DrawBufferSlots[i];
    store(fb->DrawRenderbuffers[i], slot >= 0 ? slot_renderbuffer(fb, slot) : nullptr);
  }

  // A null read renderbuffer stands for "nothing to read": no slot chosen, colour reads turned
  // off, or a width or height of zero.
  const bool reads = fb->ReadBufferSlot != -1 && !fb->NoColorReadBuffer && fb->Width && fb->Height;
  store(fb->ReadRenderbuffer, reads ? slot_renderbuffer(fb, fb->ReadBufferSlot) : nullptr);

  // The same packed renderbuffer can sit in both slots; depth and stencil then get one wrapper
  // each, told apart by base format.
  update_wrapper(ctx, fb, BUFFER_DEPTH, GL_DEPTH_COMPONENT, &fb->DepthRenderbuffer, _vorn_new_z24_wrapper_renderbuffer);
  update_wrapper(ctx, fb, BUFFER_STENCIL, GL_STENCIL_INDEX, &fb->StencilRenderbuffer,
                 _vorn_new_s8_wrapper_renderbuffer);
  _vorn_compute_depth_max(fb);
}

bool framebuffer_incomplete(const gl_framebuffer_record *fb) { return fb->CompletenessStatus == 0; }

// GL_RG is not listed because the two callers differ on it: a source accepts it, a destination
// rejects it.
bool color_format(GLenum format) {
  switch (format) {
  case GL_COLOR:
  case GL_COLOR_INDEX:
  case GL_RED:
  case GL_GREEN:
  case GL_BLUE:
  case GL_ALPHA:
  case GL_RGB:
  case GL_RGBA:
  case GL_LUMINANCE:
  case GL_LUMINANCE_ALPHA:
  case GL_ABGR_EXT:
  case GL_INTENSITY:
  case GL_BGR:
  case GL_BGRA: return true;
  // The integer colour formats have consecutive enum values, so one range test with both ends
  // included covers them.
  default: return format >= GL_RED_INTEGER_EXT && format <= GL_LUMINANCE_ALPHA_INTEGER_EXT;
  }
}

// Whether fb has what a pixel operation of the given format reads or
// writes; 'source' allows GL_RG and asks for a colour read buffer.
int buffer_exists(const gl_framebuffer_record *fb, GLenum format, bool source) {
  // A colour destination counts as present even when nothing is attached, while a colour source
  // needs a resolved read renderbuffer. Results are 1 for present, 0 for absent and -1 for an
  // unknown format.
  if (color_format(format) || (source && format == GL_RG))
    return source ? fb->ReadRenderbuffer != nullptr : 1;
  switch (format) {
  case GL_DEPTH:
  case GL_DEPTH_COMPONENT: return slot_renderbuffer(fb, BUFFER_DEPTH) != nullptr;
  case GL_STENCIL:
  case GL_STENCIL_INDEX: return slot_renderbuffer(fb, BUFFER_STENCIL) != nullptr;
  // A combined operation touches both halves, so one attached slot is not enough.
  case GL_DEPTH_STENCIL_EXT: return slot_renderbuffer(fb, BUFFER_DEPTH) && slot_renderbuffer(fb, BUFFER_STENCIL);
  default: return -1;
  }
}

}  // namespace

void _vorn_init_framebuffer_mutex(pthread_mutex_t *mutex) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(mutex, &attr);
  // The attribute object can go at once, because an initialised mutex does not depend on it
  // afterwards.
  pthread_mutexattr_destroy(&attr);
}

// Wipes the whole record, so fb must be raw storage: references or a live mutex already in it
// would be lost without being released.
void _vorn_initialize_window_framebuffer(gl_framebuffer_record *fb, const gl_visual_config *visual) {
  assert(fb);
  assert(visual);
  std::memset(fb, 0, sizeof *fb);
  _vorn_init_framebuffer_mutex(&fb->Mutex);
  fb->RefCount = 1;
  fb->Visual = *visual;
  // Drawing and reading start on the same buffer: back left for a double-buffered visual, front
  // left otherwise. The enum and the slot must name the same buffer.
  const bool back = visual->doubleBufferMode != 0;
  fb->DrawBufferEnums[0] = back ? GL_BACK : GL_FRONT;
  fb->ReadBufferEnum = fb->DrawBufferEnums[0];
  fb->DrawBufferSlots[0] = back ? BUFFER_BACK_LEFT : BUFFER_FRONT_LEFT;
  fb->ReadBufferSlot = fb->DrawBufferSlots[0];
  fb->DrawBufferCount = 1;
  fb->CompletenessStatus = GL_FRAMEBUFFER_COMPLETE_EXT;
  fb->Delete = _vorn_delete_framebuffer_record;
  // Has to follow the copy of the visual, since the depth scale is computed from Visual.depthBits.
  _vorn_compute_depth_max(fb);
}

// The caller owns the single initial reference and gives it up through
// _vorn_reference_framebuffer. Returns null when allocation fails.
gl_framebuffer_record *_vorn_create_framebuffer(const gl_visual_config *visual) {
  assert(visual);
  auto *fb = static_cast<gl_framebuffer_record *>(std::calloc(1, sizeof(gl_framebuffer_record)));
  if (fb)
    _vorn_initialize_window_framebuffer(fb, visual);
  return fb;
}

// The zeroed record leaves CompletenessStatus at 0, so the first update runs the completeness
// test, and leaves the size at 0 until _vorn_compute_draw_bounds takes it from the attachments.
void _vorn_initialize_user_framebuffer(gl_framebuffer_record *fb, GLuint name) {
  assert(fb);
  assert(name);
  std::memset(fb, 0, sizeof *fb);
  fb->Name = name;
  fb->RefCount = 1;
  fb->DrawBufferCount = 1;
  fb->DrawBufferEnums[0] = GL_COLOR_ATTACHMENT0_EXT;
  fb->DrawBufferSlots[0] = BUFFER_COLOR0;
  fb->ReadBufferEnum = GL_COLOR_ATTACHMENT0_EXT;
  fb->ReadBufferSlot = BUFFER_COLOR0;
  fb->Delete = _vorn_delete_framebuffer_record;
  _vorn_init_framebuffer_mutex(&fb->Mutex);
}

// The context argument is unused. As with window records, the result carries one reference for the
// caller and is null when allocation fails.
gl_framebuffer_record *_vorn_new_framebuffer(gl_context *, GLuint name) {
  assert(name != 0);
  auto *fb = static_cast<gl_framebuffer_record *>(std::calloc(1, sizeof(gl_framebuffer_record)));
  if (fb)
    _vorn_initialize_user_framebuffer(fb, name);
  return fb;
}

void _vorn_reference_framebuffer(gl_framebuffer_record **ptr, gl_framebuffer_record *fb) {
  assert(ptr);
  // Besides saving work, this keeps a sole reference from being dropped, and the record deleted,
  // just before it would be taken again.
  if (*ptr == fb)
    return;
  if (gl_framebuffer_record *old = *ptr) {
    pthread_mutex_lock(&old->Mutex);
    // The new count is copied while locked, so exactly one thread sees it reach zero and does the
    // delete.
    const int32_t count = --old->RefCount;
    pthread_mutex_unlock(&old->Mutex);
    // Runs after the unlock because deletion destroys the mutex, which must not be held at that
    // point.
    if (count == 0)
      old->Delete(old);
    *ptr = nullptr;
  }
  assert(!*ptr);
  if (fb) {
    pthread_mutex_lock(&fb->Mutex);
    fb->RefCount++;
    pthread_mutex_unlock(&fb->Mutex);
    *ptr = fb;
  }
}

// Releases what the record holds but not the record itself. The count must already be zero, since
// the mutex goes first and nobody may lock it afterwards.
void _vorn_free_framebuffer_data(gl_framebuffer_record *fb) {
  assert(fb);
  assert(fb->RefCount == 0);
  pthread_mutex_destroy(&fb->Mutex);
  for (gl_fb_attachment_slot &att : fb->Attachment) {
    _vorn_reference_renderbuffer(&att.Renderbuffer, nullptr);
    _vorn_reference_texobj(&att.Texture, nullptr);
    att.Type = 0;
  }
  // These two pointers hold references of their own, separate from the attachments', and may point
  // at wrappers that appear in no slot.
  _vorn_reference_renderbuffer(&fb->DepthRenderbuffer, nullptr);
  _vorn_reference_renderbuffer(&fb->StencilRenderbuffer, nullptr);
}

void _vorn_delete_framebuffer_record(gl_framebuffer_record *fb) {
  if (!fb)
    return;
  _vorn_free_framebuffer_data(fb);
  std::free(fb);
}

void _vorn_update_framebuffer(gl_context *ctx) {
  assert(ctx);
  gl_framebuffer_record *draw = ctx->DrawBuffer;
  gl_framebuffer_record *read = ctx->ReadBuffer;
  if (draw)
    update_one_framebuffer(ctx, draw);
  // One framebuffer is often bound for both drawing and reading; it is updated once.
  if (read && read != draw)
    update_one_framebuffer(ctx, read);
}

// Rebuilds the visual from the attachments alone, so whatever it held before is lost.
void _vorn_derive_framebuffer_visual(gl_framebuffer_record *fb) {
  gl_visual_config &v = fb->Visual;
  std::memset(&v, 0, sizeof v);
  v.rgbMode = 1;
  bool have_color = false;
  for (uint32_t slot = 0; slot < BUFFER_COUNT; ++slot) {
    const gl_renderbuffer_record *rb = slot_renderbuffer(fb, slot);
    if (!rb)
      continue;
    const auto format = static_cast<gl_texel_format>(rb->Format);
    const GLenum base = rb->_BaseFormat;
    // The first colour attachment in slot order decides the colour bits and sample count; later
    // ones are ignored even if their formats differ.
    if (!have_color && (base == GL_ALPHA || base == GL_RGB || base == GL_RGBA)) {
      have_color = true;
      v.redBits = _vorn_get_format_bits(format, GL_RED_BITS);
      v.greenBits = _vorn_get_format_bits(format, GL_GREEN_BITS);
      v.blueBits = _vorn_get_format_bits(format, GL_BLUE_BITS);
      v.alphaBits = _vorn_get_format_bits(format, GL_ALPHA_BITS);
      v.rgbBits = v.redBits + v.greenBits + v.blueBits;
      v.floatMode = 0;
      v.samples = rb->SampleCount;
    }
  }
  if (const gl_renderbuffer_record *rb = slot_renderbuffer(fb, BUFFER_DEPTH)) {
    v.haveDepthBuffer = 1;
    v.depthBits = _vorn_get_format_bits(static_cast<gl_texel_format>(rb->Format), GL_DEPTH_BITS);
  }
  if (const gl_renderbuffer_record *rb = slot_renderbuffer(fb, BUFFER_STENCIL)) {
    v.haveStencilBuffer = 1;
    v.stencilBits = _vorn_get_format_bits(static_cast<gl_texel_format>(rb->Format), GL_STENCIL_BITS);
  }
  if (const gl_renderbuffer_record *rb = slot_renderbuffer(fb, BUFFER_ACCUM)) {
    const auto format = static_cast<gl_texel_format>(rb->Format);
    v.haveAccumBuffer = 1;
    v.accumRedBits = _vorn_get_format_bits(format, GL_RED_BITS);
    v.accumGreenBits = _vorn_get_format_bits(format, GL_GREEN_BITS);
    v.accumBlueBits = _vorn_get_format_bits(format, GL_BLUE_BITS);
    v.accumAlphaBits = _vorn_get_format_bits(format, GL_ALPHA_BITS);
  }
  // The depth bits may have changed above, and the depth scale must match them.
  _vorn_compute_depth_max(fb);
}

void _vorn_compute_draw_bounds(gl_context *ctx) {
  gl_framebuffer_record *fb = ctx->DrawBuffer;
  if (!fb)
    return;
  vorn_framebuffer_lock lock(fb);
  // A user framebuffer is as large as the area its attachments share: 256x128 and 128x256 give
  // 128x128, and no attachments give 0x0. A window keeps the size set by _vorn_resize_framebuffer.
  if (fb->Name != 0) {
    bool any = false;
    uint32_t width = 0, height = 0;
    for (uint32_t slot = 0; slot < BUFFER_COUNT; ++slot) {
      const gl_renderbuffer_record *rb = slot_renderbuffer(fb, slot);
      if (!rb)
        continue;
      // The first attachment sets the size outright; taking the minimum with the initial 0 would
      // always yield 0.
      width = any ? std::min(width, rb->Width) : rb->Width;
      height = any ? std::min(height, rb->Height) : rb->Height;
      any = true;
    }
    // Stored only when they change: other contexts read them unlocked.
    if (fb->Width != width)
      fb->Width = width;
    if (fb->Height != height)
      fb->Height = height;
  }
  gl_draw_bounds &b = ctx->DrawBounds;
  b = {0, static_cast<int32_t>(fb->Width), 0, static_cast<int32_t>(fb->Height)};
  if (!ctx->Scissor.Enabled)
    return;
  const gl_scissor_state &s = ctx->Scissor;
  // The scissor box can only shrink the bounds. With a width of 100, X = 20 and Width = 50 give 20
  // to 70.
  if (s.X > b.XMin)
    b.XMin = s.X;
  if (s.Y > b.YMin)
    b.YMin = s.Y;
  // The box's far edges can lie past INT32_MAX.
  const int64_t x_end = int64_t{s.X} + s.Width, y_end = int64_t{s.Y} + s.Height;
  if (x_end < b.XMax)
    b.XMax = static_cast<int32_t>(x_end);
  if (y_end < b.YMax)
    b.YMax = static_cast<int32_t>(y_end);
  // A box outside the framebuffer collapses to an empty range instead of an inverted one: width
  // 100 with X = 120 gives XMin 120 and XMax 100, so XMin becomes 100.
  if (b.XMin > b.XMax)
    b.XMin = b.XMax;
  if (b.YMin > b.YMax)
    b.YMin = b.YMax;
}

void _vorn_compute_depth_max(gl_framebuffer_record *fb) {
  const int32_t bits = fb->Visual.depthBits;
  // 24 bits give 0xFFFFFF. With no depth buffer a 16-bit range is used, which keeps the reciprocal
  // finite, and 32 bits are split off because shifting a 32-bit value by 32 is undefined.
  const uint32_t max = bits == 0 ? 0xFFFF : bits >= 32 ? 0xFFFFFFFF : (1u << bits) - 1;
  // Stored only when it changes: contexts in other threads read it from a
  // shared window framebuffer without taking its lock.
  if (fb->DepthMaxValue == max && fb->DepthMaxFloat == static_cast<float>(max))
    return;
  fb->DepthMaxValue = max;
  fb->DepthMaxFloat = static_cast<float>(fb->DepthMaxValue);
  fb->DepthMaxRecip = 1.0f / fb->DepthMaxFloat;
}

void _vorn_resizebuffers(gl_context *ctx) {
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Vertices already queued are sent before the buffers they were meant for can change size.
  _vorn_flush_stored_vertices(ctx);
  if (!ctx->Driver.QueryWindowSize)
    return;
  // When one window serves both roles the second entry is null, so it is queried and resized once.
  gl_framebuffer_record *const windows[2] = {
      ctx->WinSysDrawBuffer, ctx->WinSysReadBuffer != ctx->WinSysDrawBuffer ? ctx->WinSysReadBuffer : nullptr};
  for (gl_framebuffer_record *fb : windows) {
    if (!fb)
      continue;
    assert(fb->Name == 0);
    GLuint width = 0, height = 0;
    ctx->Driver.QueryWindowSize(fb, &width, &height);
    if ((width != fb->Width || height != fb->Height) && ctx->Driver.ResizeBuffers)
      ctx->Driver.ResizeBuffers(ctx, fb, width, height);
  }
  ctx->NewState |= _NEW_BUFFERS;
}

void _vorn_resize_framebuffer(gl_context *ctx, gl_framebuffer_record *fb, GLuint width, GLuint height) {
  assert(fb->Name == 0);
  auto resize = [&](gl_renderbuffer_record *rb) {
    // Also covers a depth or stencil pointer that is the very renderbuffer found in a slot: on the
    // second visit its size already matches.
    if (!rb || (rb->Width == width && rb->Height == height))
      return;
    // A failed allocation is reported, and the remaining buffers are still resized.
    if (!rb->AllocStorage(ctx, rb, rb->InternalFormat, width, height))
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "Resizing framebuffer");
  };
  for (gl_fb_attachment_slot &att : fb->Attachment)
    if (att.Type == GL_RENDERBUFFER_EXT)
      resize(att.Renderbuffer);
  // Wrappers are not in the attachment list, so they need their own resize.
  resize(fb->DepthRenderbuffer);
  resize(fb->StencilRenderbuffer);
  fb->Width = width;
  fb->Height = height;
  // The context may be null. Otherwise its bounds are recomputed from its own draw buffer, which
  // need not be fb.
  if (ctx) {
    _vorn_compute_draw_bounds(ctx);
    ctx->NewState |= _NEW_BUFFERS;
  }
}

bool _vorn_dest_buffer_exists(gl_context *ctx, GLenum format) {
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  if (framebuffer_incomplete(fb))
    return false;
  // GL_RG is turned into the unknown-format result here, because buffer_exists would otherwise
  // look it up as a depth or stencil format.
  const int exists = format == GL_RG ? -1 : buffer_exists(fb, format, false);
  if (exists < 0) {
    _vorn_report_internal_problem(ctx, "Unexpected format 0x%x in _vorn_dest_buffer_exists", format);
    return false;
  }
  return exists != 0;
}

bool _vorn_source_buffer_exists(gl_context *ctx, GLenum format) {
  const gl_framebuffer_record *fb = ctx->ReadBuffer;
  if (framebuffer_incomplete(fb))
    return false;
  const int exists = buffer_exists(fb, format, true);
  if (exists < 0) {
    _vorn_report_internal_problem(ctx, "Unexpected format 0x%x in _vorn_source_buffer_exists", format);
    return false;
  }
  return exists != 0;
}

// Must agree with _vorn_impl_color_read_type, since a client uses the two answers as a pair. A
// missing read buffer gets the general GL_RGBA and GL_UNSIGNED_BYTE.
GLenum _vorn_impl_color_read_format(gl_context *ctx) {
  const gl_renderbuffer_record *rb = ctx->ReadBuffer ? ctx->ReadBuffer->ReadRenderbuffer : nullptr;
  if (rb && rb->Format == VORN_FORMAT_ARGB8888)
    return GL_BGRA;
  if (rb && rb->Format == VORN_FORMAT_RGB565)
    return GL_BGR;
  return GL_RGBA;
}

GLenum _vorn_impl_color_read_type(gl_context *ctx) {
  const gl_renderbuffer_record *rb = ctx->ReadBuffer ? ctx->ReadBuffer->ReadRenderbuffer : nullptr;
  if (rb && rb->Format == VORN_FORMAT_RGB565)
    return GL_UNSIGNED_SHORT_5_6_5_REV;
  return GL_UNSIGNED_BYTE;
}

void _vorn_dump_framebuffer_record(const gl_framebuffer_record *fb) {
  std::fprintf(stderr, "Vorn Framebuffer %u at %p\n", fb->Name, static_cast<const void *>(fb));
  std::fprintf(stderr, "  Size: %u x %u  Status: %s\n", fb->Width, fb->Height,
               _vorn_enum_to_string(fb->CompletenessStatus));
  std::fprintf(stderr, "  Attachments:\n");
  for (uint32_t i = 0; i < BUFFER_COUNT; ++i) {
    const gl_fb_attachment_slot &att = fb->Attachment[i];
    if (att.Type == GL_TEXTURE && att.Texture) {
      std::fprintf(stderr, "  %2d: Texture %u, level %u, face %u, slice %u, complete %d\n", i,
                   _vorn_texture_name(att.Texture), att.Level, att.Face, att.Slice, att.SlotComplete);
      // A texture attachment may have no renderbuffer, in which case zeros and format 0 are
      // printed.
      const gl_renderbuffer_record *rb = att.Renderbuffer;
      std::fprintf(stderr, "       Size: %u x %u x %u  Format %s\n", rb ? rb->Width : 0, rb ? rb->Height : 0, 1u,
                   _vorn_format_name(static_cast<gl_texel_format>(rb ? rb->Format : 0)));
    } else if (att.Type == GL_RENDERBUFFER_EXT && att.Renderbuffer) {
      const gl_renderbuffer_record *rb = att.Renderbuffer;
      std::fprintf(stderr, "  %2d: Renderbuffer %u, complete %d\n", i, rb->Name, att.SlotComplete);
      std::fprintf(stderr, "       Size: %u x %u  Format %s\n", rb->Width, rb->Height,
                   _vorn_format_name(static_cast<gl_texel_format>(rb->Format)));
    } else {
      std::fprintf(stderr, "  %2d: none\n", i);
    }
  }
}
