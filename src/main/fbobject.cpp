// Framebuffer and renderbuffer objects: names, binding, storage,
// attachments, completeness, attachment queries, blits and mipmap
// generation.
#include "main/fbobject.h"

#include <pthread.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "main/context.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/framebuffer.h"
#include "main/hash.h"
#include "main/renderbuffer.h"
#include "main/shared.h"
#include "main/state.h"
#include "main/state_entry.h"
#include "main/teximage.h"
#include "main/texobj.h"

// Entry stored for a name that was generated but not bound yet. All such names share the one
// static record, so a look-up result must be compared with its address before it is treated as a
// real object.
gl_framebuffer_record _vorn_framebuffer_name_reservation;
gl_renderbuffer_record _vorn_renderbuffer_name_reservation;
gl_framebuffer_record _vorn_dummy_framebuffer_object;

namespace {

// The renderbuffer storage marker that glRenderbufferStorageEXT passes for
// its sample count.
constexpr GLsizei NO_SAMPLES_MARKER = 1000;

// Attachment names of the older framebuffer-object drafts, still accepted.
constexpr GLenum GL_DEPTH_BUFFER = 0x8223;
constexpr GLenum GL_STENCIL_BUFFER = 0x8224;

pthread_once_t dummies_once = PTHREAD_ONCE_INIT;

// The records are shared by every context, so their mutexes and hooks are
// set up once and never written again while another thread uses them.
void init_dummy_records() {
  _vorn_init_framebuffer_mutex(&_vorn_framebuffer_name_reservation.Mutex);
  _vorn_init_framebuffer_mutex(&_vorn_dummy_framebuffer_object.Mutex);
  pthread_mutex_init(&_vorn_renderbuffer_name_reservation.Mutex, nullptr);
  // The hooks installed here do nothing, because the records are static storage and must not be
  // freed when a reference to them is dropped.
  _vorn_framebuffer_name_reservation.Delete = _vorn_dummy_object_delete_other;
  _vorn_dummy_framebuffer_object.Delete = _vorn_dummy_object_delete_other;
  _vorn_renderbuffer_name_reservation.Delete = _vorn_dummy_object_delete;
}

struct renderbuffer_format_row {
  GLenum internal_format;
  GLenum base_format;
};

// Storage formats an application may ask for, with the base format each one counts as. A format
// without a row gives 0 from _vorn_renderbuffer_base_format, which the storage calls report as
// GL_INVALID_ENUM.
constexpr renderbuffer_format_row renderbuffer_formats[] = {
    {GL_STENCIL_INDEX, GL_STENCIL_INDEX},
    {GL_STENCIL_INDEX1, GL_STENCIL_INDEX},
    {GL_STENCIL_INDEX4, GL_STENCIL_INDEX},
    {GL_STENCIL_INDEX8, GL_STENCIL_INDEX},
    {GL_STENCIL_INDEX16, GL_STENCIL_INDEX},
    {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT},
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT},
    {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT},
    {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT},
    {GL_ALPHA, GL_ALPHA},
    {GL_ALPHA4, GL_ALPHA},
    {GL_ALPHA8, GL_ALPHA},
    {GL_ALPHA12, GL_ALPHA},
    {GL_ALPHA16, GL_ALPHA},
    {GL_RGB, GL_RGB},
    {GL_R3_G3_B2, GL_RGB},
    {GL_RGB4, GL_RGB},
    {GL_RGB5, GL_RGB},
    {GL_RGB8, GL_RGB},
    {GL_RGB10, GL_RGB},
    {GL_RGB12, GL_RGB},
    {GL_RGB16, GL_RGB},
    {GL_RGBA, GL_RGBA},
    {GL_RGBA2, GL_RGBA},
    {GL_RGBA4, GL_RGBA},
    {GL_RGB5_A1, GL_RGBA},
    {GL_RGBA8, GL_RGBA},
    {GL_RGB10_A2, GL_RGBA},
    {GL_RGBA12, GL_RGBA},
    {GL_RGBA16, GL_RGBA},
    {GL_RGBA16_SNORM, GL_RGBA},
    {GL_DEPTH_STENCIL_EXT, GL_DEPTH_STENCIL_EXT},
    {GL_DEPTH24_STENCIL8_EXT, GL_DEPTH_STENCIL_EXT},
};

// The framebuffer a target names, or null (with GL_INVALID_ENUM and the
// caller's message) for a target this context does not accept.
bool resolve_target(gl_context *ctx, GLenum target, gl_framebuffer_record **fb) {
  // The pointer is written even when the separate draw and read targets are refused, so callers
  // must look at the result before using it. A true result can still come with a null framebuffer
  // if the context has none bound.
  switch (target) {
  case GL_FRAMEBUFFER_EXT: *fb = ctx->DrawBuffer; return true;
  case GL_DRAW_FRAMEBUFFER: *fb = ctx->DrawBuffer; return ctx->Extensions.EXT_framebuffer_blit != 0;
  case GL_READ_FRAMEBUFFER: *fb = ctx->ReadBuffer; return ctx->Extensions.EXT_framebuffer_blit != 0;
  default: return false;
  }
}

// Name 0 marks a framebuffer of the window system. Its attachments are not the application's to
// change, so most paths here test this first.
bool is_user_framebuffer(const gl_framebuffer_record *fb) { return fb && fb->Name != 0; }

gl_tex_image_record *slot_image(const gl_fb_attachment_slot *slot) {
  // The limits protect the fixed-size Image array. Level is unsigned, so a negative level stored
  // by a cast turns into a huge value and is caught as well. Null can also mean that the level has
  // no image yet.
  if (!slot->Texture || slot->Face >= MAX_FACES || slot->Level >= MAX_TEXTURE_LEVELS)
    return nullptr;
  return slot->Texture->Image[slot->Face][slot->Level];
}

// Shared by the two glGen calls: it hands out a run of consecutive names and enters the
// reservation record for them. With n = 3 and 7 as the first free name, the caller receives 7, 8
// and 9. The objects themselves are created at the first bind.
void gen_names(gl_context *ctx, GLsizei n, GLuint *names, gl_name_table *table, void *reservation, const char *func) {
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (n < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s(n)", func);
    return;
  }
  if (!names || n == 0)
    return;
  // Finding free names and entering them are one step, or two contexts
  // could be handed the same names.
  vorn_shared_lock guard(ctx->Shared);
  const GLuint first = _vorn_HashFindUnusedKeys(table, static_cast<uint32_t>(n));
  // Both failures end in GL_OUT_OF_MEMORY before the caller's array is touched, so it then holds
  // no half-written result.
  if (first == 0 || !_vorn_HashReserveKeys(table, first, static_cast<uint32_t>(n), reservation)) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "%s", func);
    return;
  }
  for (GLsizei i = 0; i < n; i++)
    names[i] = first + static_cast<GLuint>(i);
}

// Removes a name from its table and hands over the table's reference, in
// one step under the shared mutex: of two contexts deleting one name only
// one gets the object. Null for a name without one.
void *take_name(gl_context *ctx, gl_name_table *table, GLuint name) {
  if (name == 0)
    return nullptr;
  vorn_shared_lock guard(ctx->Shared);
  void *object = _vorn_HashLookup(table, name);
  if (object)
    _vorn_HashRemove(table, name);
  // From here the caller owns the reference that the table held and has to drop it. The exception
  // is the reservation record, which is shared and is not released.
  return object;
}

// Callers run this before they alter a binding, an attachment or storage, so the flush happens
// while the old buffers are still in place. The state bit then marks buffer state as changed.
void flag_buffers_changed(gl_context *ctx) {
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_BUFFERS;
}

void detach_renderbuffer(gl_context *ctx, gl_framebuffer_record *fb, gl_renderbuffer_record *rb) {
  // Other contexts may have the framebuffer bound as well.
  vorn_framebuffer_lock lock(fb);
  // The loop does not stop at the first hit: one renderbuffer can fill several slots, as a packed
  // depth-stencil buffer does for depth and stencil.
  for (gl_fb_attachment_slot &slot : fb->Attachment) {
    if (slot.Renderbuffer == rb)
      _vorn_remove_attachment(ctx, &slot);
  }
  // Zero means "not known", which makes the next status check test the framebuffer again.
  fb->CompletenessStatus = 0;
}

// Makes the named renderbuffer current and creates it on first use; name 0 leaves rb null and so
// clears the binding.
void bind_renderbuffer(gl_context *ctx, GLuint name) {
  gl_renderbuffer_record *rb = nullptr;
  gl_renderbuffer_record *held = nullptr;  // keeps rb alive until the binding has its own reference
  if (name) {
    // Look-up, creation for a new name and the reference are one step under
    // the shared mutex (see take_name).
    vorn_shared_lock guard(ctx->Shared);
    rb = _vorn_find_renderbuffer_by_name(ctx, name);
    // A generated name that was never bound holds the shared record. Treating it as null sends it
    // down the creation path below.
    if (rb == &_vorn_renderbuffer_name_reservation) {
      rb = nullptr;
    } else if (!rb && ctx->Extensions.ARB_framebuffer_object) {
      // With ARB_framebuffer_object a name must come from glGen first. Without it, any unused name
      // creates an object on first bind.
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBindRenderbuffer(buffer)");
      return;
    }
    if (!rb) {
      rb = ctx->Driver.NewRenderbuffer(ctx, name);
      if (!rb) {
        _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glBindRenderbufferEXT");
        return;
      }
      rb->RefCount = 1;  // the name table's
      // For a generated name this replaces the reservation entry, after which glIsRenderbufferEXT
      // begins to answer true.
      _vorn_HashInsert(ctx->Shared->RenderBuffers, name, rb);
    }
    _vorn_reference_renderbuffer(&held, rb);
  }
  _vorn_reference_renderbuffer(&ctx->Fbo.CurrentRenderbuffer, rb);
  // Dropped last: the binding took its own reference on the line before, so the object cannot
  // vanish between leaving the lock and being bound.
  _vorn_reference_renderbuffer(&held, nullptr);
}

void begin_render_to_textures(gl_context *ctx, gl_framebuffer_record *fb) {
  if (!ctx->Driver.BeginRenderToTexture)
    return;
  for (gl_fb_attachment_slot &slot : fb->Attachment) {
    // A slot whose texture has no image at the chosen face and level is skipped, since there is
    // nothing for the driver to render into.
    if (slot.Texture && slot_image(&slot))
      ctx->Driver.BeginRenderToTexture(ctx, fb, &slot);
  }
}

// Resolves the target into draw and read halves, finds or creates the framebuffer, then swaps only
// the halves that really change. The driver is told once at the end. The delete call also comes
// through here with name 0 to fall back to the window's buffers.
void bind_framebuffer(gl_context *ctx, GLenum target, GLuint name) {
  if (!ctx->Extensions.EXT_framebuffer_object) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBindFramebufferEXT(unsupported)");
    return;
  }
  bool bind_draw, bind_read;
  switch (target) {
  case GL_FRAMEBUFFER_EXT: bind_draw = bind_read = true; break;
  case GL_DRAW_FRAMEBUFFER:
  case GL_READ_FRAMEBUFFER:
    if (!ctx->Extensions.EXT_framebuffer_blit) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBindFramebufferEXT(target)");
      return;
    }
    // The separate targets touch one half each, so binding for drawing leaves the read binding
    // alone, and the other way round.
    bind_draw = target == GL_DRAW_FRAMEBUFFER;
    bind_read = !bind_draw;
    break;
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBindFramebufferEXT(target)"); return;
  }

  gl_framebuffer_record *new_draw, *new_read;
  gl_framebuffer_record *held = nullptr;  // keeps a named framebuffer alive until the bindings hold it
  if (name == 0) {
    // The window system may supply different framebuffers for drawing and reading, so name 0
    // restores two pointers, while a user framebuffer serves both halves.
    new_draw = ctx->WinSysDrawBuffer;
    new_read = ctx->WinSysReadBuffer;
  } else {
    // Look-up, creation for a new name and the reference are one step under
    // the shared mutex (see take_name).
    vorn_shared_lock guard(ctx->Shared);
    gl_framebuffer_record *fb = _vorn_find_framebuffer_by_name(ctx, name);
    if (fb == &_vorn_framebuffer_name_reservation) {
      fb = nullptr;
    } else if (!fb && ctx->Extensions.ARB_framebuffer_object) {
      // The same naming rule as for renderbuffers: with ARB_framebuffer_object, a name that glGen
      // did not hand out is refused.
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBindFramebuffer(buffer)");
      return;
    }
    if (!fb) {
      fb = ctx->Driver.NewFramebuffer(ctx, name);
      if (!fb) {
        _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glBindFramebufferEXT");
        return;
      }
      _vorn_HashInsert(ctx->Shared->FrameBuffers, name, fb);
    }
    // Taken inside the lock, before another context could delete the name and drop the table's
    // reference.
    _vorn_reference_framebuffer(&held, fb);
    new_draw = new_read = fb;
  }

  // The old pointers are kept because ctx->ReadBuffer may already be replaced when the draw half
  // is handled below.
  gl_framebuffer_record *old_draw = ctx->DrawBuffer, *old_read = ctx->ReadBuffer;
  // Binding what is already bound changes neither half, so it costs no flush, no state change and
  // no driver call.
  const bool read_changes = bind_read && old_read != new_read;
  const bool draw_changes = bind_draw && old_draw != new_draw;
  if (read_changes) {
    flag_buffers_changed(ctx);
    _vorn_check_end_render_texture(ctx, old_read);
    _vorn_reference_framebuffer(&ctx->ReadBuffer, new_read);
  }
  if (draw_changes) {
    flag_buffers_changed(ctx);
    // Ends texture rendering on the old framebuffers without doing it twice. Going from A for both
    // halves to B for both, the read branch has ended A, so this test and the next one skip it.
    // When only the draw half changes, the old read and draw framebuffers are both ended here.
    if (!read_changes)
      _vorn_check_end_render_texture(ctx, old_read);
    if (old_draw != old_read)
      _vorn_check_end_render_texture(ctx, old_draw);
    // Render-to-texture starts only for the draw half; binding for reading alone does not start
    // it.
    if (is_user_framebuffer(new_draw))
      begin_render_to_textures(ctx, new_draw);
    _vorn_reference_framebuffer(&ctx->DrawBuffer, new_draw);
  }
  // Called after both halves have settled, so the driver sees the final pair of framebuffers and
  // not a half-made change.
  if ((read_changes || draw_changes) && ctx->Driver.BindFramebuffer)
    ctx->Driver.BindFramebuffer(ctx, target, ctx->DrawBuffer, ctx->ReadBuffer);
  _vorn_reference_framebuffer(&held, nullptr);
}

// Common path of the storage calls. All arguments are checked before any state is touched, so a
// rejected call leaves the current renderbuffer as it was.
void renderbuffer_storage(GLenum target, GLenum internal_format, GLsizei width, GLsizei height, GLsizei samples) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  const char *func = samples == NO_SAMPLES_MARKER ? "glRenderbufferStorage" : "RenderbufferStorageMultisample";
  if (target != GL_RENDERBUFFER_EXT) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s(target)", func);
    return;
  }
  const GLenum base = _vorn_renderbuffer_base_format(ctx, internal_format);
  if (base == 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s(internalFormat)", func);
    return;
  }
  // The limit is converted to a signed type so that it compares with the signed sizes without
  // turning a negative width into a huge one. Zero is rejected too: the smallest accepted size is
  // 1.
  const auto max_size = static_cast<GLsizei>(ctx->Const.MaxRenderbufferSize);
  if (width < 1 || width > max_size) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s(width)", func);
    return;
  }
  if (height < 1 || height > max_size) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s(height)", func);
    return;
  }
  // The marker must become a real count here, before it reaches the range test or the narrow
  // SampleCount field.
  if (samples == NO_SAMPLES_MARKER) {
    samples = 0;
  } else if (samples < 0 || samples > static_cast<GLsizei>(ctx->Const.MaxSamples)) {
    // A negative count is as meaningless as one above the limit.
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s(samples)", func);
    return;
  }
  gl_renderbuffer_record *rb = ctx->Fbo.CurrentRenderbuffer;
  if (!rb) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", func);
    return;
  }
  flag_buffers_changed(ctx);
  if (rb->InternalFormat == internal_format && rb->Width == static_cast<GLuint>(width) &&
      rb->Height == static_cast<GLuint>(height))
    return;

  rb->SampleCount = static_cast<uint8_t>(samples);
  // Cleared first, so that the assertion after a successful AllocStorage shows that the hook
  // really chose a texel format.
  rb->Format = VORN_FORMAT_NONE;
  if (rb->AllocStorage &&
      rb->AllocStorage(ctx, rb, internal_format, static_cast<GLuint>(width), static_cast<GLuint>(height))) {
    assert(rb->Format != VORN_FORMAT_NONE);
    assert(rb->Width == static_cast<GLuint>(width));
    assert(rb->Height == static_cast<GLuint>(height));
    // Recorded only after success. AllocStorage is expected to set the size and texel format
    // itself, which the assertions above check; the formats the application sees are set here.
    rb->InternalFormat = internal_format;
    rb->_BaseFormat = base;
  } else {
    // A failed or absent allocation leaves an empty renderbuffer. Its zero format and size make
    // any slot that holds it fail the completeness test.
    rb->Width = rb->Height = 0;
    rb->Format = VORN_FORMAT_NONE;
    rb->InternalFormat = 0;
    rb->_BaseFormat = 0;
    rb->SampleCount = 0;
  }
  // Framebuffers that hold this renderbuffer may have become complete or incomplete through the
  // new storage. The walk over the whole table is spared for one that was never attached.
  if (rb->EverAttached) {
    // Framebuffers in the table stay alive while the lock is held.
    vorn_shared_lock guard(ctx->Shared);
    _vorn_HashForEach(ctx->Shared->FrameBuffers, _vorn_invalidate_fb_using_renderbuffer, rb);
  }
}

// The part of the framebuffer-texture entry points after their textarget
// test; dims is "1D", "2D", "3D" or "Layer".
void framebuffer_texture_common(gl_context *ctx, const char *dims, GLenum target, GLenum attachment, GLenum textarget,
                                GLuint texture, GLint level, GLint zoffset) {
  // Checks target, texture, layer and level in that order, then attaches the texture or, for
  // texture 0, empties the slot. The checks end before any state changes, so an error leaves the
  // framebuffer untouched.
  gl_framebuffer_record *fb = nullptr;
  if (!resolve_target(ctx, target, &fb)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glFramebufferTexture%sEXT(target=0x%x)", dims, target);
    return;
  }
  if (!is_user_framebuffer(fb)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glFramebufferTexture%sEXT", dims);
    return;
  }
  // A reference for the call: another context's delete cannot free the
  // texture between the look-up and the attachment.
  struct texture_hold {
    gl_texture_record *tex = nullptr;
    ~texture_hold() { _vorn_reference_texobj(&tex, nullptr); }
  } hold;
  gl_texture_record *tex = nullptr;
  if (texture) {
    // One reference is taken, and hold owns it. tex is a plain copy for reading, so the early
    // returns below release the texture through the destructor.
    tex = hold.tex = _vorn_find_texture_object_ref(ctx, texture);
    if (!tex) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glFramebufferTexture%sEXT(non existant texture)", dims);
      return;
    }
    bool mismatch;
    // Zero comes from the layer entry point, which has no textarget; only 3D and array textures
    // are accepted there. For a cube map the textarget names a face, so it is compared with the
    // range of the six faces and not with the texture's own target.
    if (textarget == 0)
      mismatch = tex->Target != GL_TEXTURE_3D && tex->Target != GL_TEXTURE_1D_ARRAY_EXT &&
                 tex->Target != GL_TEXTURE_2D_ARRAY_EXT;
    else if (tex->Target == GL_TEXTURE_CUBE_MAP)
      mismatch = textarget < GL_TEXTURE_CUBE_MAP_POSITIVE_X || textarget > GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
    else
      mismatch = tex->Target != textarget;
    if (mismatch) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glFramebufferTexture%sEXT(texture target mismatch)", dims);
      return;
    }
    if (tex->Target == GL_TEXTURE_3D) {
      // The largest depth follows from the number of mipmap levels: with 9 levels the limit is 1
      // << 8 = 256, so offsets 0 to 255 pass. This is the context's limit, not the depth of this
      // texture, which the completeness test checks later.
      const int64_t limit = int64_t{1} << (ctx->Const.Max3DTextureLevels - 1);
      if (zoffset < 0 || zoffset >= limit) {
        _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glFramebufferTexture%sEXT(zoffset)", dims);
        return;
      }
    } else if (tex->Target == GL_TEXTURE_1D_ARRAY_EXT || tex->Target == GL_TEXTURE_2D_ARRAY_EXT) {
      // Array textures are bounded by the layer count the context allows and not by mipmap levels,
      // because layers do not shrink from level to level.
      if (zoffset < 0 || zoffset >= static_cast<GLint>(ctx->Const.MaxArrayTextureLayers)) {
        _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glFramebufferTexture%sEXT(layer)", dims);
        return;
      }
    }
    // The number of levels depends on the kind of texture, so the limit is asked for the texture's
    // own target, not for the textarget passed in.
    if (level < 0 || level >= _vorn_max_tex_levels_for_target(ctx, tex->Target)) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glFramebufferTexture%sEXT(level)", dims);
      return;
    }
  }
  gl_fb_attachment_slot *slot = _vorn_get_attachment(ctx, fb, attachment);
  if (!slot) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glFramebufferTexture%sEXT(attachment)", dims);
    return;
  }
  flag_buffers_changed(ctx);
  // The framebuffer may be bound in other contexts too, so its slots and status are changed under
  // its own mutex.
  pthread_mutex_lock(&fb->Mutex);
  if (tex) {
    _vorn_set_texture_attachment(ctx, fb, slot, tex, textarget, level, zoffset);
    // Marks the texture as having been used as a render target. Nothing here clears the mark when
    // the texture is detached.
    tex->IsRenderTarget = 1;
  } else {
    _vorn_remove_attachment(ctx, slot);
  }
  fb->CompletenessStatus = 0;
  pthread_mutex_unlock(&fb->Mutex);
}

// Base formats a texture may have as a color attachment. RGB and RGBA are accepted in any context,
// red and red-green need ARB_texture_rg, and alpha, luminance and intensity need
// ARB_framebuffer_object.
bool color_texture_base_allowed(const gl_context *ctx, GLenum base) {
  switch (base) {
  case GL_RGB:
  case GL_RGBA: return true;
  case GL_RED:
  case GL_RG: return ctx->Extensions.ARB_texture_rg != 0;
  case GL_ALPHA:
  case GL_LUMINANCE:
  case GL_LUMINANCE_ALPHA:
  case GL_INTENSITY: return ctx->Extensions.ARB_framebuffer_object != 0;
  default: return false;
  }
}

// Whether a renderbuffer or texture of base format 'base' can serve 'role'.
bool base_serves_role(const gl_context *ctx, GLenum role, GLenum base, bool texture) {
  // A packed depth-stencil image can serve either role. For a texture this also needs depth
  // textures to be supported; a renderbuffer needs just the packed format.
  const bool packed = texture ? ctx->Extensions.EXT_packed_depth_stencil && ctx->Extensions.ARB_depth_texture
                              : ctx->Extensions.EXT_packed_depth_stencil != 0;
  switch (role) {
  case GL_COLOR: return texture ? color_texture_base_allowed(ctx, base) : base == GL_RGB || base == GL_RGBA;
  case GL_DEPTH: return base == GL_DEPTH_COMPONENT || (packed && base == GL_DEPTH_STENCIL_EXT);
  // This is the stencil role. A stencil-only format counts for renderbuffers alone, so a texture
  // can supply stencil only through a packed format.
  default: return (!texture && base == GL_STENCIL_INDEX) || (packed && base == GL_DEPTH_STENCIL_EXT);
  }
}

void test_attachment_completeness(gl_context *ctx, GLenum role, gl_fb_attachment_slot *slot) {
  // An empty slot stays complete, since a missing attachment is not an error in itself. The
  // framebuffer test counts the images and rejects a framebuffer that has none.
  slot->SlotComplete = 1;
  if (slot->Type == GL_TEXTURE) {
    const gl_texture_record *tex = slot->Texture;
    const gl_tex_image_record *image = tex ? slot_image(slot) : nullptr;
    if (!image) {
      slot->SlotComplete = 0;
      return;
    }
    if (image->Width == 0 || image->Height == 0) {
      fprintf(stderr, "texobj = %u\n", tex->Name);
      fprintf(stderr, "level = %d\n", static_cast<int>(slot->Level));
      slot->SlotComplete = 0;
      return;
    }
    // Attaching compares the slice with the context's limit only, so it may lie beyond this image.
    // For an image of depth 16, slice 15 passes and slice 16 makes the slot incomplete.
    if (tex->Target == GL_TEXTURE_3D && slot->Slice >= static_cast<uint32_t>(image->Depth)) {
      slot->SlotComplete = 0;
      return;
    }
    const GLenum base = _vorn_format_base_gl_format(image->TexelFormat);
    // Compressed formats are refused for color even when their base format is RGB or RGBA.
    if (!base_serves_role(ctx, role, base, true) ||
        (role == GL_COLOR && _vorn_format_is_block_compressed(image->TexelFormat)))
      slot->SlotComplete = 0;
  } else if (slot->Type == GL_RENDERBUFFER_EXT) {
    const gl_renderbuffer_record *rb = slot->Renderbuffer;
    // A renderbuffer that was bound but given no storage, or whose allocation failed, ends here
    // because its format and size are zero.
    if (!rb || rb->InternalFormat == 0 || rb->Width == 0 || rb->Height == 0) {
      slot->SlotComplete = 0;
      return;
    }
    const GLenum base = _vorn_format_base_gl_format(static_cast<gl_texel_format>(rb->Format));
    if (!base_serves_role(ctx, role, base, false))
      slot->SlotComplete = 0;
  }
}

// Whether a draw- or read-buffer enum of a user framebuffer names a slot
// that holds something; enums that name no slot count as empty.
bool buffer_enum_attached(gl_context *ctx, gl_framebuffer_record *fb, GLenum buffer) {
  // _vorn_get_attachment knows attachment enums only, so a window enum such as GL_BACK finds no
  // slot and makes the answer false.
  const gl_fb_attachment_slot *slot = _vorn_get_attachment(ctx, fb, buffer);
  return slot && slot->Type != 0;
}

// The slot of a window framebuffer that a query's attachment enum selects.
gl_fb_attachment_slot *window_attachment(gl_framebuffer_record *fb, GLenum attachment) {
  // Window framebuffers are queried by buffer names, which _vorn_get_attachment does not know. The
  // combined depth-stencil enum is not listed, so it gives null and the query reports
  // GL_INVALID_ENUM.
  switch (attachment) {
  case GL_FRONT_LEFT: return &fb->Attachment[BUFFER_FRONT_LEFT];
  case GL_BACK_LEFT: return &fb->Attachment[BUFFER_BACK_LEFT];
  case GL_FRONT_RIGHT: return &fb->Attachment[BUFFER_FRONT_RIGHT];
  case GL_BACK_RIGHT: return &fb->Attachment[BUFFER_BACK_RIGHT];
  case GL_AUX0: return fb->Visual.numAuxBuffers == 1 ? &fb->Attachment[BUFFER_AUX0] : nullptr;
  case GL_DEPTH_BUFFER:
  case GL_DEPTH_ATTACHMENT_EXT: return &fb->Attachment[BUFFER_DEPTH];
  case GL_STENCIL_BUFFER:
  case GL_STENCIL_ATTACHMENT_EXT: return &fb->Attachment[BUFFER_STENCIL];
  default: return nullptr;
  }
}

// The texel format of what a slot shows: its renderbuffer's, else the
// attached texture image's.
gl_texel_format slot_texel_format(const gl_fb_attachment_slot *slot) {
  // The renderbuffer is asked first even if the slot also has a texture. With neither a
  // renderbuffer nor an image the result is VORN_FORMAT_NONE.
  if (slot->Renderbuffer)
    return static_cast<gl_texel_format>(slot->Renderbuffer->Format);
  const gl_tex_image_record *image = slot_image(slot);
  return image ? image->TexelFormat : VORN_FORMAT_NONE;
}

bool is_component_size_pname(GLenum pname) {
  // Relies on the size enums from red to stencil having consecutive values.
  return pname >= GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE && pname <= GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE;
}

GLint stencil_or_depth_bits(const gl_framebuffer_record *fb, uint32_t slot, GLenum pname) {
  // The slot must hold a renderbuffer. The blit makes sure of that on both sides before it
  // compares their bits.
  const gl_renderbuffer_record *rb = fb->Attachment[slot].Renderbuffer;
  return _vorn_get_format_bits(static_cast<gl_texel_format>(rb->Format), pname);
}

int64_t span(GLint a, GLint b) {
  // Works in 64 bits because the distance between two GLint values can exceed 32 bits. The sign is
  // dropped, so a mirrored region counts as equal in size: 0 to 100 and 100 to 0 both give 100.
  const int64_t d = int64_t{b} - a;
  return d < 0 ? -d : d;
}

}  // namespace

// ---- records and attachment helpers ----

void _vorn_dummy_object_delete(gl_renderbuffer_record *) {}
void _vorn_dummy_object_delete_other(gl_framebuffer_record *) {}

void _vorn_init_fbobject_dummies(gl_context *) {
  // Once per process, never again while other contexts use the records.
  pthread_once(&dummies_once, init_dummy_records);
}

// Valid for user framebuffers only. The combined depth-stencil enum gives the depth slot, so code
// that must reach both has to handle the stencil slot itself.
gl_fb_attachment_slot *_vorn_get_attachment(gl_context *ctx, gl_framebuffer_record *fb, GLenum attachment) {
  assert(fb->Name > 0);
  switch (attachment) {
  case GL_DEPTH_ATTACHMENT_EXT:
  case GL_DEPTH_STENCIL_ATTACHMENT:
  case GL_DEPTH_BUFFER: return &fb->Attachment[BUFFER_DEPTH];
  case GL_STENCIL_ATTACHMENT_EXT:
  case GL_STENCIL_BUFFER: return &fb->Attachment[BUFFER_STENCIL];
  default:
    if (attachment >= GL_COLOR_ATTACHMENT0_EXT && attachment <= GL_COLOR_ATTACHMENT15_EXT) {
      const uint32_t i = attachment - GL_COLOR_ATTACHMENT0_EXT;
      // Both the context's limit and the size of the array bound the index. With a limit of 8,
      // GL_COLOR_ATTACHMENT8_EXT gives i = 8 and so null, which callers report as an invalid
      // attachment.
      if (i < ctx->Const.MaxColorAttachments && BUFFER_COLOR0 + i < BUFFER_COUNT)
        return &fb->Attachment[BUFFER_COLOR0 + i];
    }
    return nullptr;
  }
}

// Takes no reference and may return the reservation record. A caller that goes on using the object
// has to take its reference under the same hold of the shared mutex as the look-up.
gl_framebuffer_record *_vorn_find_framebuffer_by_name(gl_context *ctx, GLuint name) {
  return name ? static_cast<gl_framebuffer_record *>(_vorn_HashLookup(ctx->Shared->FrameBuffers, name)) : nullptr;
}

gl_renderbuffer_record *_vorn_find_renderbuffer_by_name(gl_context *ctx, GLuint name) {
  return name ? static_cast<gl_renderbuffer_record *>(_vorn_HashLookup(ctx->Shared->RenderBuffers, name)) : nullptr;
}

GLenum _vorn_renderbuffer_base_format(gl_context *ctx, GLenum internal_format) {
  for (const renderbuffer_format_row &row : renderbuffer_formats) {
    if (row.internal_format != internal_format)
      continue;
    // Window-system buffers are made without a context; only the
    // application's formats are gated by the extension.
    if (row.base_format == GL_DEPTH_STENCIL_EXT && ctx && !ctx->Extensions.EXT_packed_depth_stencil)
      return 0;
    return row.base_format;
  }
  return 0;
}

void _vorn_remove_attachment(gl_context *ctx, gl_fb_attachment_slot *slot) {
  if (slot->Type == GL_TEXTURE) {
    // The driver hook receives the slot, so it has to run while the slot still points at its
    // texture.
    if (ctx->Driver.EndRenderToTexture)
      ctx->Driver.EndRenderToTexture(ctx, slot);
    _vorn_reference_texobj(&slot->Texture, nullptr);
  }
  // A texture slot can carry a renderbuffer as well, so the renderbuffer is released for both
  // kinds of attachment.
  if (slot->Type == GL_TEXTURE || slot->Type == GL_RENDERBUFFER_EXT)
    _vorn_reference_renderbuffer(&slot->Renderbuffer, nullptr);
  slot->Type = 0;
  // An empty slot counts as complete, the same rule that the completeness test applies.
  slot->SlotComplete = 1;
}

void _vorn_set_renderbuffer_attachment(gl_context *ctx, gl_fb_attachment_slot *slot, gl_renderbuffer_record *rb) {
  // Empties the slot first, which may drop a reference to the very renderbuffer being attached.
  // The caller must therefore hold one of its own, as glFramebufferRenderbufferEXT does for the
  // length of its call.
  _vorn_remove_attachment(ctx, slot);
  slot->Type = GL_RENDERBUFFER_EXT;
  slot->Texture = nullptr;
  slot->SlotComplete = 0;
  _vorn_reference_renderbuffer(&slot->Renderbuffer, rb);
}

void _vorn_set_texture_attachment(gl_context *ctx, gl_framebuffer_record *fb, gl_fb_attachment_slot *slot,
                                  gl_texture_record *tex, GLenum textarget, GLint level, GLint zoffset) {
  // When the same texture is attached again, perhaps at another level or face, the slot keeps its
  // reference and only the running render-to-texture is ended.
  if (slot->Texture == tex) {
    if (ctx->Driver.EndRenderToTexture)
      ctx->Driver.EndRenderToTexture(ctx, slot);
  } else {
    // Removing a texture attachment ends its render-to-texture.
    _vorn_remove_attachment(ctx, slot);
    slot->Type = GL_TEXTURE;
    _vorn_reference_texobj(&slot->Texture, tex);
  }
  slot->Level = static_cast<uint32_t>(level);
  // A textarget of 0 comes from the layer call and uses face 0, where the images of textures that
  // are not cube maps are expected.
  slot->Face = textarget ? _vorn_cube_face_index(textarget) : 0;
  slot->SlotComplete = 0;
  slot->Slice = static_cast<uint32_t>(zoffset);
  // Started after Level, Face and Slice are stored, because the slot must describe the new image
  // when the driver looks at it.
  if (slot_image(slot) && ctx->Driver.BeginRenderToTexture)
    ctx->Driver.BeginRenderToTexture(ctx, fb, slot);
  fb->CompletenessStatus = 0;
}

void _vorn_framebuffer_renderbuffer(gl_context *ctx, gl_framebuffer_record *fb, GLenum attachment,
                                    gl_renderbuffer_record *rb) {
  pthread_mutex_lock(&fb->Mutex);
  gl_fb_attachment_slot *slot = _vorn_get_attachment(ctx, fb, attachment);
  assert(slot);
  if (rb) {
    // A combined attachment fills two slots, and the slot found above is the depth one, so stencil
    // is set separately. Each of the two slots takes its own reference.
    _vorn_set_renderbuffer_attachment(ctx, slot, rb);
    if (attachment == GL_DEPTH_STENCIL_ATTACHMENT)
      _vorn_set_renderbuffer_attachment(ctx, &fb->Attachment[BUFFER_STENCIL], rb);
    // Tells later storage calls that framebuffers may depend on this renderbuffer and have to be
    // invalidated.
    rb->EverAttached = 1;
  } else {
    _vorn_remove_attachment(ctx, slot);
  }
  fb->CompletenessStatus = 0;
  pthread_mutex_unlock(&fb->Mutex);
}

void _vorn_check_end_render_texture(gl_context *ctx, gl_framebuffer_record *fb) {
  if (!is_user_framebuffer(fb) || !ctx->Driver.EndRenderToTexture)
    return;
  for (gl_fb_attachment_slot &slot : fb->Attachment) {
    if (slot.Texture && slot.Renderbuffer)
      ctx->Driver.EndRenderToTexture(ctx, &slot);
  }
}

// Visitor for the framebuffer table, called from renderbuffer_storage with the changed
// renderbuffer as user data. The table also holds entries for names that were only generated; they
// all point at the shared record and must be skipped.
void _vorn_invalidate_fb_using_renderbuffer(uint32_t, void *data, void *user_data) {
  auto *fb = static_cast<gl_framebuffer_record *>(data);
  const auto *rb = static_cast<const gl_renderbuffer_record *>(user_data);
  if (!is_user_framebuffer(fb) || fb == &_vorn_framebuffer_name_reservation)
    return;
  // Another context may be changing the attachments.
  vorn_framebuffer_lock lock(fb);
  for (const gl_fb_attachment_slot &slot : fb->Attachment) {
    if (slot.Type == GL_RENDERBUFFER_EXT && slot.Renderbuffer == rb) {
      fb->CompletenessStatus = 0;
      return;
    }
  }
}

// The base format decides whether a component exists at all, and only then are its bits read. An
// RGB renderbuffer kept in a texel format with spare alpha bits thus reports 0 for alpha.
GLint _vorn_attachment_component_size(GLenum pname, GLenum base_format, gl_texel_format format) {
  bool has = false;
  switch (pname) {
  case GL_RENDERBUFFER_RED_SIZE_EXT:
  case GL_RENDERBUFFER_GREEN_SIZE_EXT:
  case GL_RENDERBUFFER_BLUE_SIZE_EXT:
  case GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE:
  case GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE:
  case GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE: has = base_format == GL_RGB || base_format == GL_RGBA; break;
  case GL_RENDERBUFFER_ALPHA_SIZE_EXT:
  case GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE: has = base_format == GL_ALPHA || base_format == GL_RGBA; break;
  case GL_RENDERBUFFER_DEPTH_SIZE_EXT:
  case GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE:
    has = base_format == GL_DEPTH_COMPONENT || base_format == GL_DEPTH_STENCIL_EXT;
    break;
  case GL_RENDERBUFFER_STENCIL_SIZE_EXT:
  case GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE:
    has = base_format == GL_STENCIL_INDEX || base_format == GL_DEPTH_STENCIL_EXT;
    break;
  default: break;
  }
  return has ? _vorn_get_format_bits(format, pname) : 0;
}

// ---- renderbuffer entry points ----

GLboolean _vorn_IsRenderbufferEXT(GLuint renderbuffer) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return GL_FALSE;
  const gl_renderbuffer_record *rb = _vorn_find_renderbuffer_by_name(ctx, renderbuffer);
  // A name that was generated but never bound is not an object yet, so it gives false. Name 0
  // finds nothing and gives false too.
  return rb && rb != &_vorn_renderbuffer_name_reservation ? GL_TRUE : GL_FALSE;
}

void _vorn_BindRenderbufferEXT(GLenum target, GLuint renderbuffer) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (target != GL_RENDERBUFFER_EXT) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBindRenderbufferEXT(target)");
    return;
  }
  bind_renderbuffer(ctx, renderbuffer);
}

void _vorn_DeleteRenderbuffersEXT(GLsizei n, const GLuint *renderbuffers) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  flag_buffers_changed(ctx);
  if (!renderbuffers)
    return;
  // A negative n runs no iteration. Names that are 0 or unknown are skipped without an error.
  for (GLsizei i = 0; i < n; i++) {
    const GLuint name = renderbuffers[i];
    // The name is gone from the table at this point, but the object stays alive through the
    // reference now held in rb while the bindings are cleaned up.
    auto *rb = static_cast<gl_renderbuffer_record *>(take_name(ctx, ctx->Shared->RenderBuffers, name));
    if (!rb)
      continue;
    if (rb == ctx->Fbo.CurrentRenderbuffer)
      bind_renderbuffer(ctx, 0);
    // Only the framebuffers bound in this context are cleaned. Slots elsewhere keep their own
    // references, so the renderbuffer lives on until those are dropped.
    if (is_user_framebuffer(ctx->DrawBuffer))
      detach_renderbuffer(ctx, ctx->DrawBuffer, rb);
    // When one framebuffer serves both halves it was handled just above, so it is not searched a
    // second time.
    if (is_user_framebuffer(ctx->ReadBuffer) && ctx->ReadBuffer != ctx->DrawBuffer)
      detach_renderbuffer(ctx, ctx->ReadBuffer, rb);
    if (rb != &_vorn_renderbuffer_name_reservation)
      _vorn_reference_renderbuffer(&rb, nullptr);
  }
}

void _vorn_GenRenderbuffersEXT(GLsizei n, GLuint *renderbuffers) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gen_names(ctx, n, renderbuffers, ctx->Shared->RenderBuffers, &_vorn_renderbuffer_name_reservation,
            "glGenRenderbuffersEXT");
}

void _vorn_RenderbufferStorageEXT(GLenum target, GLenum internal_format, GLsizei width, GLsizei height) {
  renderbuffer_storage(target, internal_format, width, height, NO_SAMPLES_MARKER);
}

void _vorn_RenderbufferStorageMultisample(GLenum target, GLsizei samples, GLenum internal_format, GLsizei width,
                                          GLsizei height) {
  renderbuffer_storage(target, internal_format, width, height, samples);
}

void _vorn_es_renderbuffer_storage(GLenum target, GLenum internal_format, GLsizei width, GLsizei height) {
  // GL_RGB565 has no row in the format table and would be rejected, so it is exchanged for
  // GL_RGB5. A sample count of 0 passes the range test and gives ordinary storage.
  renderbuffer_storage(target, internal_format == GL_RGB565 ? GL_RGB5 : internal_format, width, height, 0);
}

void _vorn_GetRenderbufferParameterivEXT(GLenum target, GLenum pname, GLint *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (target != GL_RENDERBUFFER_EXT) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetRenderbufferParameterivEXT(target)");
    return;
  }
  const gl_renderbuffer_record *rb = ctx->Fbo.CurrentRenderbuffer;
  if (!rb) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glGetRenderbufferParameterivEXT");
    return;
  }
  switch (pname) {
  case GL_RENDERBUFFER_WIDTH_EXT: *params = static_cast<GLint>(rb->Width); return;
  case GL_RENDERBUFFER_HEIGHT_EXT: *params = static_cast<GLint>(rb->Height); return;
  case GL_RENDERBUFFER_INTERNAL_FORMAT_EXT: *params = static_cast<GLint>(rb->InternalFormat); return;
  case GL_RENDERBUFFER_RED_SIZE_EXT:
  case GL_RENDERBUFFER_GREEN_SIZE_EXT:
  case GL_RENDERBUFFER_BLUE_SIZE_EXT:
  case GL_RENDERBUFFER_ALPHA_SIZE_EXT:
  case GL_RENDERBUFFER_DEPTH_SIZE_EXT:
  case GL_RENDERBUFFER_STENCIL_SIZE_EXT:
    *params = _vorn_attachment_component_size(pname, rb->_BaseFormat, static_cast<gl_texel_format>(rb->Format));
    return;
  case GL_RENDERBUFFER_SAMPLES:
    // Without the extension this falls through to the GL_INVALID_ENUM below, just as an unknown
    // pname does.
    if (ctx->Extensions.ARB_framebuffer_object) {
      *params = rb->SampleCount;
      return;
    }
    break;
  default: break;
  }
  _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetRenderbufferParameterivEXT(target)");
}

void _vorn_EGLImageTargetRenderbufferStorageOES(GLenum target, GLeglImageOES image) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (!ctx->Extensions.OES_EGL_image) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glEGLImageTargetRenderbufferStorageOES(unsupported)");
    return;
  }
  if (target != GL_RENDERBUFFER_EXT) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "EGLImageTargetRenderbufferStorageOES");
    return;
  }
  gl_renderbuffer_record *rb = ctx->Fbo.CurrentRenderbuffer;
  if (!rb) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "EGLImageTargetRenderbufferStorageOES");
    return;
  }
  flag_buffers_changed(ctx);
  // The hook is optional. Without it the call changes nothing except the state marked above.
  if (ctx->Driver.EGLImageTargetRenderbufferStorage)
    ctx->Driver.EGLImageTargetRenderbufferStorage(ctx, rb, image);
}

// ---- framebuffer entry points ----

GLboolean _vorn_IsFramebufferEXT(GLuint framebuffer) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return GL_FALSE;
  const gl_framebuffer_record *fb = _vorn_find_framebuffer_by_name(ctx, framebuffer);
  return fb && fb != &_vorn_framebuffer_name_reservation ? GL_TRUE : GL_FALSE;
}

void _vorn_BindFramebufferEXT(GLenum target, GLuint framebuffer) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  bind_framebuffer(ctx, target, framebuffer);
}

void _vorn_DeleteFramebuffersEXT(GLsizei n, const GLuint *framebuffers) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  flag_buffers_changed(ctx);
  if (!framebuffers)
    return;
  for (GLsizei i = 0; i < n; i++) {
    const GLuint name = framebuffers[i];
    auto *fb = static_cast<gl_framebuffer_record *>(take_name(ctx, ctx->Shared->FrameBuffers, name));
    if (!fb)
      continue;
    // With separate targets, each half that shows the deleted framebuffer goes back to the
    // window's buffer and the other binding is kept. Without them the halves are bound together,
    // so both are reset at once.
    if (ctx->Extensions.EXT_framebuffer_blit) {
      if (fb == ctx->DrawBuffer)
        bind_framebuffer(ctx, GL_DRAW_FRAMEBUFFER, 0);
      if (fb == ctx->ReadBuffer)
        bind_framebuffer(ctx, GL_READ_FRAMEBUFFER, 0);
    } else if (fb == ctx->DrawBuffer || fb == ctx->ReadBuffer) {
      bind_framebuffer(ctx, GL_FRAMEBUFFER_EXT, 0);
    }
    // Drops the table's reference that take_name handed over. For a name that was never bound this
    // would be the shared record, which is left alone.
    if (fb != &_vorn_framebuffer_name_reservation)
      _vorn_reference_framebuffer(&fb, nullptr);
  }
}

void _vorn_GenFramebuffersEXT(GLsizei n, GLuint *framebuffers) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gen_names(ctx, n, framebuffers, ctx->Shared->FrameBuffers, &_vorn_framebuffer_name_reservation,
            "glGenFramebuffersEXT");
}

void _vorn_FramebufferTexture1DEXT(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // The textarget matters only when something is attached; with texture 0 the call detaches and
  // any value is accepted.
  if (texture && textarget != GL_TEXTURE_1D) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glFramebufferTexture1DEXT(textarget)");
    return;
  }
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  framebuffer_texture_common(ctx, "1D", target, attachment, textarget, texture, level, 0);
}

void _vorn_FramebufferTexture2DEXT(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // The six cube faces have consecutive enum values, so a range test covers them. Whether the
  // texture really is a cube map is checked in framebuffer_texture_common.
  const bool face = textarget >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && textarget <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
  if (texture && textarget != GL_TEXTURE_2D && textarget != GL_TEXTURE_RECTANGLE_ARB && !face) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glFramebufferTexture2DEXT(textarget=0x%x)", textarget);
    return;
  }
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  framebuffer_texture_common(ctx, "2D", target, attachment, textarget, texture, level, 0);
}

void _vorn_FramebufferTexture3DEXT(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level,
                                   GLint zoffset) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (texture && textarget != GL_TEXTURE_3D) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glFramebufferTexture3DEXT(textarget)");
    return;
  }
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  framebuffer_texture_common(ctx, "3D", target, attachment, textarget, texture, level, zoffset);
}

void _vorn_FramebufferTextureLayerEXT(GLenum target, GLenum attachment, GLuint texture, GLint level, GLint layer) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // The 0 in place of a textarget makes the common code accept only 3D and array textures and
  // store face 0.
  framebuffer_texture_common(ctx, "Layer", target, attachment, 0, texture, level, layer);
}

void _vorn_FramebufferRenderbufferEXT(GLenum target, GLenum attachment, GLenum renderbuffer_target,
                                      GLuint renderbuffer) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  gl_framebuffer_record *fb = nullptr;
  if (!resolve_target(ctx, target, &fb)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glFramebufferRenderbufferEXT(target)");
    return;
  }
  if (renderbuffer_target != GL_RENDERBUFFER_EXT) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glFramebufferRenderbufferEXT(renderbufferTarget)");
    return;
  }
  if (!is_user_framebuffer(fb)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glFramebufferRenderbufferEXT");
    return;
  }
  // Only a check here; the slot itself is looked up again when the attachment is made, where
  // _vorn_framebuffer_renderbuffer merely asserts that it exists.
  if (!_vorn_get_attachment(ctx, fb, attachment)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glFramebufferRenderbufferEXT(invalid attachment %s)",
                          _vorn_enum_to_string(attachment));
    return;
  }
  // A reference for the call: another context's delete cannot free the
  // renderbuffer between the look-up and the attachment.
  struct renderbuffer_hold {
    gl_renderbuffer_record *rb = nullptr;
    ~renderbuffer_hold() { _vorn_reference_renderbuffer(&rb, nullptr); }
  } hold;
  gl_renderbuffer_record *rb = nullptr;
  if (renderbuffer) {
    {
      vorn_shared_lock guard(ctx->Shared);
      rb = _vorn_find_renderbuffer_by_name(ctx, renderbuffer);
      // The shared reservation record gets no reference, since it is refused just below. The inner
      // block ends the lock before any error is reported.
      if (rb && rb != &_vorn_renderbuffer_name_reservation)
        _vorn_reference_renderbuffer(&hold.rb, rb);
    }
    if (!rb) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glFramebufferRenderbufferEXT(non-existant renderbuffer %u)",
                            renderbuffer);
      return;
    }
    if (rb == &_vorn_renderbuffer_name_reservation) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glFramebufferRenderbufferEXT(renderbuffer %u)", renderbuffer);
      return;
    }
  }
  // A renderbuffer without storage passes here because its format is not known yet. If it later
  // gets a depth-only format, the stencil slot fails the completeness test.
  if (attachment == GL_DEPTH_STENCIL_ATTACHMENT && rb && rb->Format != VORN_FORMAT_NONE &&
      _vorn_format_base_gl_format(static_cast<gl_texel_format>(rb->Format)) != GL_DEPTH_STENCIL_EXT) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION,
                          "glFramebufferRenderbufferEXT(renderbuffer is not DEPTH_STENCIL format)");
    return;
  }
  flag_buffers_changed(ctx);
  assert(ctx->Driver.FramebufferRenderbuffer);
  ctx->Driver.FramebufferRenderbuffer(ctx, fb, attachment, rb);
  // Recomputes the framebuffer's visual after the attachment changed. The completeness test does
  // so too, but only for a framebuffer it finds complete.
  _vorn_derive_framebuffer_visual(fb);
}

void _vorn_FramebufferTextureARB(GLenum, GLenum, GLuint, GLint) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glFramebufferTextureARB not implemented!");
}

void _vorn_FramebufferTextureFaceARB(GLenum, GLenum, GLuint, GLint, GLenum) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glFramebufferTextureFaceARB not implemented!");
}

// ---- completeness ----

void _vorn_test_framebuffer_completeness(gl_context *ctx, gl_framebuffer_record *fb) {
  assert(fb->Name != 0);
  // The result is stored in the shared record; other contexts may test it
  // or change its attachments at the same time.
  vorn_framebuffer_lock lock(fb);
  // ARB_framebuffer_object lifts the rule that attachments must agree in size and color format;
  // equal sample counts are still required.
  const bool relaxed = ctx->Extensions.ARB_framebuffer_object != 0;
  // Cleared up front so that each early return below leaves an incomplete framebuffer with size 0.
  // The real size is stored only at the end.
  fb->Width = fb->Height = 0;

  // The minima start at the largest value and the maxima at 0, so the first image sets all four.
  // With images of 256x256 and 128x64 the minima become 128 and 64, and the maxima 256 and 256.
  uint32_t min_w = UINT32_MAX, min_h = UINT32_MAX, max_w = 0, max_h = 0;
  uint32_t images = 0;
  int32_t samples = -1;  // unset
  GLenum color_format = 0;

  // The subtraction gives the number of slots from the first color slot to the end of the array,
  // which caps the context's limit so that the loop stays inside Attachment.
  const uint32_t color_count = ctx->Const.MaxColorAttachments < BUFFER_COUNT - BUFFER_COLOR0
                                   ? ctx->Const.MaxColorAttachments
                                   : BUFFER_COUNT - BUFFER_COLOR0;
  // Walks depth first (-2), then stencil (-1), then the color slots from 0. With 8 color
  // attachments it makes 10 rounds, and the first problem found decides the status.
  for (int32_t i = -2; i < static_cast<int32_t>(color_count); i++) {
    const uint32_t index = i == -2 ? BUFFER_DEPTH : i == -1 ? BUFFER_STENCIL : BUFFER_COLOR0 + i;
    const GLenum role = i == -2 ? GL_DEPTH : i == -1 ? GL_STENCIL : GL_COLOR;
    gl_fb_attachment_slot *slot = &fb->Attachment[index];

    test_attachment_completeness(ctx, role, slot);
    // Slots that pass this test have a usable image or renderbuffer, or are empty, so the code
    // below reads their size without checking for null again.
    if (!slot->SlotComplete) {
      fb->CompletenessStatus = GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT;
      return;
    }
    uint32_t w, h;
    GLenum format;
    gl_texel_format texel_format;
    if (slot->Type == GL_TEXTURE) {
      const gl_tex_image_record *image = slot_image(slot);
      w = static_cast<uint32_t>(image->Width);
      h = static_cast<uint32_t>(image->Height);
      texel_format = image->TexelFormat;
      format = _vorn_format_base_gl_format(texel_format);
      const bool allowed =
          format == GL_DEPTH_COMPONENT || format == GL_DEPTH_STENCIL_EXT || color_texture_base_allowed(ctx, format);
      if (!allowed) {
        fb->CompletenessStatus = GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT;
        return;
      }
    } else if (slot->Type == GL_RENDERBUFFER_EXT) {
      w = slot->Renderbuffer->Width;
      h = slot->Renderbuffer->Height;
      format = slot->Renderbuffer->InternalFormat;
      texel_format = static_cast<gl_texel_format>(slot->Renderbuffer->Format);
    } else {
      // Empty slots do not count as images and do not take part in the comparisons.
      continue;
    }
    min_w = w < min_w ? w : min_w;
    min_h = h < min_h ? h : min_h;
    max_w = w > max_w ? w : max_w;
    max_h = h > max_h ? h : max_h;
    images++;

    if (samples < 0 && slot->Renderbuffer)
      samples = slot->Renderbuffer->SampleCount;
    fb->IntegerColor = _vorn_format_is_integer_color(texel_format);

    if (images == 1) {
      if (role == GL_COLOR)
        color_format = format;
      continue;
    }
    if (!relaxed) {
      // A minimum that differs from its maximum means that at least two images so far have
      // different widths or heights, so no comparison of pairs is needed.
      if (min_w != max_w || min_h != max_h) {
        fb->CompletenessStatus = GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT;
        return;
      }
      if (color_format && format != color_format) {
        fb->CompletenessStatus = GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT;
        return;
      }
    }
    // The first renderbuffer met sets the expected sample count, and later ones must match it. A
    // count of 4 followed by 0 gives GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE.
    if (slot->Renderbuffer && static_cast<int32_t>(slot->Renderbuffer->SampleCount) != samples) {
      fb->CompletenessStatus = GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE;
      return;
    }
  }

  // Only API kind 0 requires that the selected draw buffers and the read buffer name filled slots.
  // GL_NONE is accepted, so a depth-only framebuffer can pass with its buffers set to that.
  if (ctx->API == 0) {
    const uint32_t draw_count =
        ctx->Const.MaxDrawBuffers < MAX_DRAW_BUFFERS ? ctx->Const.MaxDrawBuffers : MAX_DRAW_BUFFERS;
    for (uint32_t i = 0; i < draw_count; i++) {
      const GLenum buffer = fb->DrawBufferEnums[i];
      if (buffer != GL_NONE && !buffer_enum_attached(ctx, fb, buffer)) {
        fb->CompletenessStatus = GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT;
        return;
      }
    }
    if (fb->ReadBufferEnum != GL_NONE && !buffer_enum_attached(ctx, fb, fb->ReadBufferEnum)) {
      fb->CompletenessStatus = GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT;
      return;
    }
  }
  if (images == 0) {
    fb->CompletenessStatus = GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT;
    return;
  }
  // Set before the driver is asked, because the hook takes no separate result: it can lower the
  // status in the record, and the test after it reads that back.
  fb->CompletenessStatus = GL_FRAMEBUFFER_COMPLETE_EXT;
  if (ctx->Driver.CheckFramebufferSupport)
    ctx->Driver.CheckFramebufferSupport(ctx, fb);
  if (fb->CompletenessStatus == GL_FRAMEBUFFER_COMPLETE_EXT) {
    // The smallest width and height are the area that all the attachments cover. In the relaxed
    // case, 256x256 and 128x64 give a framebuffer of 128x64.
    fb->Width = min_w;
    fb->Height = min_h;
    _vorn_derive_framebuffer_visual(fb);
  }
}

GLenum _vorn_CheckFramebufferStatusEXT(GLenum target) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return 0;
  gl_framebuffer_record *fb = nullptr;
  if (!resolve_target(ctx, target, &fb)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glCheckFramebufferStatus(target)");
    return 0;
  }
  if (!fb)
    return 0;
  // Window-system framebuffers have no user attachments to test and count as complete.
  if (fb->Name == 0)
    return GL_FRAMEBUFFER_COMPLETE_EXT;
  // Only a complete result is reused. Any other status, including the 0 left by a change of
  // attachments, leads to a new test.
  if (fb->CompletenessStatus != GL_FRAMEBUFFER_COMPLETE_EXT)
    _vorn_test_framebuffer_completeness(ctx, fb);
  return fb->CompletenessStatus;
}

// ---- attachment queries ----

void _vorn_GetFramebufferAttachmentParameterivEXT(GLenum target, GLenum attachment, GLenum pname, GLint *params) {
  static const char func[] = "glGetFramebufferAttachmentParameterivEXT";
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  gl_framebuffer_record *fb = nullptr;
  // The null test matters because a valid target can still name no framebuffer; both cases report
  // the same error.
  if (!resolve_target(ctx, target, &fb) || !fb) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s(target)", func);
    return;
  }
  const bool user = fb->Name != 0;
  // User and window framebuffers accept different sets of attachment enums, so the look-up depends
  // on the name. Calling _vorn_get_attachment for name 0 would trip its assertion.
  gl_fb_attachment_slot *slot = user ? _vorn_get_attachment(ctx, fb, attachment) : window_attachment(fb, attachment);
  if (!slot) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s(attachment)", func);
    return;
  }
  // One answer can describe the pair only if depth and stencil hold the same renderbuffer. Window
  // framebuffers do not get this far with the combined enum.
  if (attachment == GL_DEPTH_STENCIL_ATTACHMENT &&
      fb->Attachment[BUFFER_DEPTH].Renderbuffer != fb->Attachment[BUFFER_STENCIL].Renderbuffer) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(DEPTH/STENCIL attachments differ)", func);
    return;
  }

  switch (pname) {
  case GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT:
    *params = static_cast<GLint>(user ? slot->Type : GL_FRAMEBUFFER_DEFAULT);
    return;
  case GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT:
    if (slot->Type == GL_RENDERBUFFER_EXT)
      *params = slot->Renderbuffer ? static_cast<GLint>(slot->Renderbuffer->Name) : 0;
    else if (slot->Type == GL_TEXTURE)
      *params = slot->Texture ? static_cast<GLint>(slot->Texture->Name) : 0;
    else
      *params = 0;
    return;
  case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL_EXT:
  case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE_EXT:
  case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_3D_ZOFFSET_EXT:
    if (slot->Type != GL_TEXTURE) {
      // An empty slot and a slot of the wrong kind get different errors: GL_INVALID_OPERATION when
      // nothing is attached, GL_INVALID_ENUM when a renderbuffer is.
      _vorn_report_gl_error(ctx, slot->Type == 0 ? GL_INVALID_OPERATION : GL_INVALID_ENUM, "%s(pname)", func);
      return;
    }
    if (pname == GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL_EXT) {
      *params = static_cast<GLint>(slot->Level);
    } else if (pname == GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE_EXT) {
      *params = slot->Texture && slot->Texture->Target == GL_TEXTURE_CUBE_MAP
                    ? static_cast<GLint>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + slot->Face)
                    : 0;
    } else {
      *params = slot->Texture && slot->Texture->Target == GL_TEXTURE_3D ? static_cast<GLint>(slot->Slice) : 0;
    }
    return;
  default: break;
  }

  const bool arb_pname = pname == GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING ||
                         pname == GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE || is_component_size_pname(pname);
  // The remaining queries came with ARB_framebuffer_object. Without it they are rejected like an
  // unknown pname.
  if (!arb_pname || !ctx->Extensions.ARB_framebuffer_object) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s(pname)", func);
    return;
  }
  // These queries describe an image, so an empty slot is an error here, although the object type
  // and name can still be asked for.
  if (slot->Type == 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(pname)", func);
    return;
  }
  if (pname == GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING) {
    *params = static_cast<GLint>(_vorn_format_color_encoding(slot_texel_format(slot)));
  } else if (pname == GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE) {
    const gl_texel_format format = slot_texel_format(slot);
    *params = static_cast<GLint>(
        format == VORN_FORMAT_S8 || format == VORN_FORMAT_CI8 ? GL_INDEX : _vorn_format_gl_datatype(format));
  } else if (slot->Type == GL_TEXTURE) {
    const gl_tex_image_record *image =
        slot->Texture && slot->Level < MAX_TEXTURE_LEVELS ? slot->Texture->Image[0][slot->Level] : nullptr;
    *params = image ? _vorn_attachment_component_size(pname, image->_BaseFormat, image->TexelFormat) : 0;
  } else if (!slot->Renderbuffer) {
    _vorn_report_internal_problem(ctx, "%s: invalid FBO attachment structure", func);
  } else {
    const gl_renderbuffer_record *rb = slot->Renderbuffer;
    *params = _vorn_attachment_component_size(pname, rb->_BaseFormat, static_cast<gl_texel_format>(rb->Format));
  }
}

// ---- blits and mipmap generation ----

void _vorn_BlitFramebufferEXT(GLint src_x0, GLint src_y0, GLint src_x1, GLint src_y1, GLint dst_x0, GLint dst_y0,
                              GLint dst_x1, GLint dst_y1, GLbitfield mask, GLenum filter) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  flag_buffers_changed(ctx);
  // Brings derived state up to date before it is read. The buffer pointers, the completeness
  // status and the draw and read renderbuffers are all fetched after this call.
  _vorn_validate_derived_state(ctx);
  const gl_framebuffer_record *draw = ctx->DrawBuffer;
  const gl_framebuffer_record *read = ctx->ReadBuffer;
  if (!draw || !read)
    return;
  if (draw->CompletenessStatus != GL_FRAMEBUFFER_COMPLETE_EXT ||
      read->CompletenessStatus != GL_FRAMEBUFFER_COMPLETE_EXT) {
    _vorn_report_gl_error(ctx, GL_INVALID_FRAMEBUFFER_OPERATION_EXT,
                          "glBlitFramebufferEXT(incomplete draw/read buffers)");
    return;
  }
  if (filter != GL_NEAREST && filter != GL_LINEAR) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBlitFramebufferEXT(filter)");
    return;
  }
  if (mask & ~static_cast<GLbitfield>(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glBlitFramebufferEXT(mask)");
    return;
  }
  // Depth and stencil values cannot be blended between neighbors, so a mask with either bit
  // demands GL_NEAREST even if color is copied as well.
  if ((mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) && filter != GL_NEAREST) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBlitFramebufferEXT(depth/stencil requires GL_NEAREST filter");
    return;
  }
  // A missing color buffer on either side is no error; color is just taken out of the copy.
  if ((mask & GL_COLOR_BUFFER_BIT) && (!draw->DrawRenderbuffers[0] || !read->ReadRenderbuffer))
    mask &= ~static_cast<GLbitfield>(GL_COLOR_BUFFER_BIT);

  struct {
    GLbitfield bit;
    uint32_t slot;
    GLenum bits_pname;
    const char *message;
  } const depth_stencil[] = {
      {GL_STENCIL_BUFFER_BIT, BUFFER_STENCIL, GL_STENCIL_BITS, "glBlitFramebufferEXT(stencil buffer size mismatch"},
      {GL_DEPTH_BUFFER_BIT, BUFFER_DEPTH, GL_DEPTH_BITS, "glBlitFramebufferEXT(depth buffer size mismatch"},
  };
  // Stencil and depth follow the same rules, so one loop serves both. A buffer missing on either
  // side drops its bit, while two present buffers of different bit depth fail the whole call
  // before anything is copied.
  for (const auto &row : depth_stencil) {
    if (!(mask & row.bit))
      continue;
    if (!read->Attachment[row.slot].Renderbuffer || !draw->Attachment[row.slot].Renderbuffer) {
      mask &= ~row.bit;
      continue;
    }
    if (stencil_or_depth_bits(read, row.slot, row.bits_pname) !=
        stencil_or_depth_bits(draw, row.slot, row.bits_pname)) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", row.message);
      return;
    }
  }

  if (read->Visual.samples > 0 || draw->Visual.samples > 0) {
    // Different counts clash only when both sides are multisampled. With 4 and 0 this test passes,
    // and the size and format rules below still apply.
    if (read->Visual.samples > 0 && draw->Visual.samples > 0 && read->Visual.samples != draw->Visual.samples) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBlitFramebufferEXT(mismatched samples");
      return;
    }
    // Multisample copies may not scale, though they may mirror. A source of 0 to 64 copied to 64
    // to 0 passes; copied to 0 to 128 it fails.
    if (span(src_x0, src_x1) != span(dst_x0, dst_x1) || span(src_y0, src_y1) != span(dst_y0, dst_y1)) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBlitFramebufferEXT(bad src/dst multisample region sizes");
      return;
    }
    // Neither pointer can be null here: if one were missing, the color bit was removed from the
    // mask earlier.
    if ((mask & GL_COLOR_BUFFER_BIT) && draw->DrawRenderbuffers[0]->Format != read->ReadRenderbuffer->Format) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBlitFramebufferEXT(bad src/dst multisample pixel formats");
      return;
    }
  }
  if (!ctx->Extensions.EXT_framebuffer_blit) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBlitFramebufferEXT");
    return;
  }
  if (ctx->Driver.BlitFramebuffer)
    ctx->Driver.BlitFramebuffer(ctx, src_x0, src_y0, src_x1, src_y1, dst_x0, dst_y0, dst_x1, dst_y1, mask, filter);
}

void _vorn_GenerateMipmapEXT(GLenum target) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  flag_buffers_changed(ctx);
  switch (target) {
  case GL_TEXTURE_1D:
  case GL_TEXTURE_2D:
  case GL_TEXTURE_3D:
  case GL_TEXTURE_CUBE_MAP: break;
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGenerateMipmapEXT(target)"); return;
  }
  gl_texture_record *tex = _vorn_current_unit_tex_object(ctx, target);
  // Levels are made from LevelBase up to LevelMax. If the base is not below the maximum there is
  // nothing to generate, and the call ends without an error.
  if (!tex || tex->LevelBase >= tex->LevelMax)
    return;
  // A cube map is generated face by face, so its base level must be complete across the faces
  // before any of them is used as a source.
  if (target == GL_TEXTURE_CUBE_MAP && !_vorn_test_cube_base_complete(tex)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glGenerateMipmap(incomplete cube map)");
    return;
  }
  _vorn_begin_texture_change(ctx);
  if (ctx->Driver.GenerateMipmap) {
    if (target == GL_TEXTURE_CUBE_MAP) {
      // The driver hook handles one image chain per call, so a cube map needs six calls, each
      // given a face enum instead of the cube target.
      for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; face++)
        ctx->Driver.GenerateMipmap(ctx, face, tex);
    } else {
      ctx->Driver.GenerateMipmap(ctx, target, tex);
    }
  }
  // Closes the change begun above. No return lies between the two calls, so they stay paired even
  // when the driver has no hook.
  _vorn_end_texture_change(ctx);
}
