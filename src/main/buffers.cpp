// Draw and read buffer selection, clears and accumulation. The clearing
// itself is the driver's (Driver.Clear, Driver.Accum).
#include "main/buffers.h"

#include <algorithm>
#include <cstring>

#include "main/context.h"
#include "main/dispatch.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/pixel.h"
#include "main/state.h"
#include "main/state_entry.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// Buffer masks in this code hold one bit per framebuffer slot, so bit n stands for Attachment[n].
// All bits set marks an enum or index that names no buffer. Callers must compare with it before
// they AND with the supported mask, or an unknown enum would look like a request for every
// supported buffer.
constexpr GLbitfield unrecognised_buffer = 0xFFFFFFFF;
// Keeps GL_AUX1 to GL_AUX3 apart from unknown enums: the AND with the supported mask leaves 0, so
// glDrawBuffer reports GL_INVALID_OPERATION for them and not GL_INVALID_ENUM.
constexpr GLbitfield unsupported_aux = 0x10000;  // a bit no framebuffer has
constexpr GLbitfield clear_bits =
    GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT;

// Flushes buffered vertices, then (for clears) the current values too.
void flush_vertices_and_current(gl_context *ctx) {
  _vorn_flush_stored_vertices(ctx);
  if ((ctx->Driver.ExecFlushFlags & FLUSH_UPDATE_CURRENT) && ctx->Driver.FlushPendingVertices)
    ctx->Driver.FlushPendingVertices(ctx, FLUSH_UPDATE_CURRENT);
}

// The slot glReadBuffer reads for an enum; -2 for an enum outside the table.
GLint read_buffer_slot(GLenum buffer) {
  // A read uses one slot, so the enums that cover several buffers settle on one: GL_FRONT and
  // GL_LEFT read front left, while the draw mask of GL_FRONT has two bits.
  switch (buffer) {
  case GL_FRONT_LEFT:
  case GL_FRONT:
  case GL_LEFT: return BUFFER_FRONT_LEFT;
  case GL_BACK_LEFT:
  case GL_BACK: return BUFFER_BACK_LEFT;
  case GL_FRONT_RIGHT:
  case GL_RIGHT: return BUFFER_FRONT_RIGHT;
  case GL_BACK_RIGHT: return BUFFER_BACK_RIGHT;
  case GL_AUX0: return BUFFER_AUX0;
  // These are valid enums, so they must not give -2. Slot 16 is the bit of unsupported_aux, which
  // the support test in _vorn_ReadBuffer then refuses with GL_INVALID_OPERATION.
  case GL_AUX1:
  case GL_AUX2:
  case GL_AUX3: return 16;
  default:
    if (buffer >= GL_COLOR_ATTACHMENT0 && buffer <= GL_COLOR_ATTACHMENT7)
      return BUFFER_COLOR0 + static_cast<GLint>(buffer - GL_COLOR_ATTACHMENT0);
    return -2;
  }
}

// The zero test is needed because __builtin_ctz is undefined for 0; -1 is the slot value for no
// buffer. For example, 0xA gives 1.
GLint lowest_bit(GLbitfield mask) { return mask ? __builtin_ctz(mask) : -1; }

bool has_renderbuffer(const gl_framebuffer_record *fb, uint32_t slot) {
  return fb->Attachment[slot].Renderbuffer != nullptr;
}

// Runs one clear with temporary clear values; restore() puts the saved ones
// back, and the driver hears of both.
template <typename Set, typename Restore>
void clear_with(gl_context *ctx, GLbitfield mask, Set set, Restore restore) {
  set();
  // Driver.Clear takes no clear value as an argument, so set() has to run first. restore() runs
  // even when there is no Clear hook, which leaves the context with the application's own values.
  if (ctx->Driver.Clear)
    ctx->Driver.Clear(ctx, mask);
  restore();
}

// Clears colour buffers to a value that applies to this call alone. The value is lent to
// ctx->Color.ClearColor for the length of the driver call, and _NEW_COLOR is not raised because
// the old colour is back on return. The name argument only serves the error text.
void clear_color_buffers(gl_context *ctx, GLint drawbuffer, const GLfloat value[4], const char *name) {
  const GLbitfield mask = _vorn_clear_buffer_color_mask(ctx, drawbuffer);
  if (mask == unrecognised_buffer) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s(drawbuffer=%d)", name, drawbuffer);
    return;
  }
  // Zero means that the draw buffer is none or has no renderbuffer; that is no error, and the
  // driver is not called.
  if (mask == 0)
    return;
  float saved[4];
  std::memcpy(saved, ctx->Color.ClearColor, sizeof saved);
  // Reads the context at the time of the call, so the same lambda announces the temporary colour
  // after set and the saved one after restore.
  auto notify = [ctx] {
    if (ctx->Driver.ClearColor)
      ctx->Driver.ClearColor(ctx, ctx->Color.ClearColor);
  };
  clear_with(
      ctx, mask,
      [&] {
        std::memcpy(ctx->Color.ClearColor, value, sizeof saved);
        notify();
      },
      [&] {
        std::memcpy(ctx->Color.ClearColor, saved, sizeof saved);
        notify();
      });
}

void clear_depth_buffer(gl_context *ctx, GLfloat depth) {
  // Kept as a double, the type it is put back as, so the application's depth clear value returns
  // without a rounding step through float.
  const double saved = ctx->Depth.Clear;
  auto notify = [ctx] {
    if (ctx->Driver.ClearDepth)
      ctx->Driver.ClearDepth(ctx, ctx->Depth.Clear);
  };
  clear_with(
      ctx, 1u << BUFFER_DEPTH,
      [&] {
        ctx->Depth.Clear = depth;
        notify();
      },
      [&] {
        ctx->Depth.Clear = saved;
        notify();
      });
}

void clear_stencil_buffer(gl_context *ctx, GLint stencil) {
  const GLint saved = ctx->Stencil.Clear;
  auto notify = [ctx] {
    if (ctx->Driver.ClearStencil)
      ctx->Driver.ClearStencil(ctx, ctx->Stencil.Clear);
  };
  clear_with(
      ctx, 1u << BUFFER_STENCIL,
      [&] {
        ctx->Stencil.Clear = stencil;
        notify();
      },
      [&] {
        ctx->Stencil.Clear = saved;
        notify();
      });
}

// The shared start of the four glClearBuffer entry points.
gl_context *begin_clear_buffer() {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return nullptr;
  // Flushing comes before validation, so that buffered vertices go out ahead of the clear. A null
  // return tells the entry point to stop without reporting anything more itself.
  flush_vertices_and_current(ctx);
  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);
  // Without a draw framebuffer there is nothing the driver could clear.
  return ctx->DrawBuffer ? ctx : nullptr;
}

// Converts by value and does not normalise: an integer 255 becomes 255.0f, not 1.0f.
template <typename T>
void to_float4(const T *value, GLfloat out[4]) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<GLfloat>(value[i]);
}

void store_clear_color(gl_context *ctx, const GLfloat c[4]) {
  // An unchanged colour costs no flush and no state change. The comparison is by float equality,
  // so -0.0f counts as equal to 0.0f, and a colour with a NaN in it is stored again each time.
  if (std::equal(c, c + 4, ctx->Color.ClearColor))
    return;
  // Buffered vertices are flushed before the state they were issued under is altered.
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_COLOR;
  std::memcpy(ctx->Color.ClearColor, c, 4 * sizeof(GLfloat));
  if (ctx->Driver.ClearColor)
    ctx->Driver.ClearColor(ctx, ctx->Color.ClearColor);
}

}  // namespace

// Bits 0 to 3 are front left, back left, front right and back right, in that order. GL_FRONT is
// therefore 0x1 | 0x4 = 0x5 and GL_LEFT is 0x1 | 0x2 = 0x3. The result says what the enum names,
// not what the framebuffer has; callers AND it with _vorn_supported_buffer_mask for that.
GLbitfield _vorn_draw_buffer_enum_to_mask(GLenum buffer) {
  switch (buffer) {
  case GL_NONE: return 0;
  case GL_FRONT_LEFT: return 0x1;
  case GL_FRONT_RIGHT: return 0x4;
  case GL_BACK_LEFT: return 0x2;
  case GL_BACK_RIGHT: return 0x8;
  case GL_FRONT: return 0x5;
  case GL_BACK: return 0xA;
  case GL_LEFT: return 0x3;
  case GL_RIGHT: return 0xC;
  case GL_FRONT_AND_BACK: return 0xF;
  case GL_AUX0: return 1u << BUFFER_AUX0;
  case GL_AUX1:
  case GL_AUX2:
  case GL_AUX3: return unsupported_aux;
  default:
    // Attachments follow on from bit 8: GL_COLOR_ATTACHMENT3 gives 0x100 << 3 = 0x800.
    if (buffer >= GL_COLOR_ATTACHMENT0 && buffer <= GL_COLOR_ATTACHMENT7)
      return 0x100u << (buffer - GL_COLOR_ATTACHMENT0);
    return unrecognised_buffer;
  }
}

GLbitfield _vorn_supported_buffer_mask(const gl_context *ctx, const gl_framebuffer_record *fb) {
  if (!fb)
    return 0;
  // For a framebuffer object the mask follows from the attachment limit alone, whether or not
  // anything is attached. With a limit of 4 it is 0xF << BUFFER_COLOR0.
  if (fb->Name != 0) {
    const uint32_t n = std::min<uint32_t>(ctx->Const.MaxColorAttachments, 8);
    return ((1u << n) - 1) << BUFFER_COLOR0;
  }
  // A window always has front left. Double buffering makes the mask 0x3, stereo alone makes it
  // 0x5, and both together make it 0xF; auxiliary buffers are added on top.
  const gl_visual_config &v = fb->Visual;
  GLbitfield mask = 0x1;
  if (v.doubleBufferMode)
    mask |= 0x2;
  if (v.stereoMode) {
    mask |= 0x4;
    if (v.doubleBufferMode)
      mask |= 0x8;
  }
  for (int32_t i = 0; i < v.numAuxBuffers && i < 8; ++i)
    mask |= (1u << BUFFER_AUX0) << i;
  return mask;
}

// Records the draw buffer choice in the bound framebuffer and raises _NEW_BUFFERS if anything
// differs. It reports no GL errors, so callers validate the enums first. Masks may be null, in
// which case they are derived here; masks that are passed in must already be limited to supported
// buffers. A count of 0 sets every draw buffer to none.
void _vorn_store_draw_buffers(gl_context *ctx, GLuint count, const GLenum *buffers, const GLbitfield *masks) {
  gl_framebuffer_record *fb = ctx->DrawBuffer;
  if (!fb)
    return;
  const GLuint limit = std::min<GLuint>(ctx->Const.MaxDrawBuffers, MAX_DRAW_BUFFERS);
  // Keeps own_masks and the per-output arrays within their bounds, whatever count the caller
  // passes.
  count = std::min(count, limit);
  GLbitfield own_masks[MAX_DRAW_BUFFERS];
  if (!masks) {
    const GLbitfield supported = _vorn_supported_buffer_mask(ctx, fb);
    for (GLuint i = 0; i < count; ++i)
      own_masks[i] = _vorn_draw_buffer_enum_to_mask(buffers[i]) & supported;
    masks = own_masks;
  }
  // Contexts in other threads bound to the same window read these fields:
  // each is written only when its value changes.
  bool changed = false;
  auto store = [&changed](auto &field, auto value) {
    if (field != value) {
      field = value;
      changed = true;
    }
  };
  // A single enum may stand for several buffers, and each of them becomes an output. GL_BACK in a
  // stereo window has mask 0xA, which gives slots 1 and 3 and a count of 2, while only
  // DrawBufferEnums[0] holds GL_BACK. Slots past the count keep their old values in this branch,
  // so readers must stop at DrawBufferCount, as _vorn_Clear does.
  if (count == 1) {
    GLbitfield bits = masks[0];
    GLuint outputs = 0;
    while (bits && outputs < MAX_DRAW_BUFFERS) {
      store(fb->DrawBufferSlots[outputs++], int32_t{lowest_bit(bits)});
      // Drops the lowest set bit: 0xA becomes 0x8, then 0, which ends the loop.
      bits &= bits - 1;
    }
    store(fb->DrawBufferCount, uint32_t{outputs});
    store(fb->DrawBufferEnums[0], buffers[0]);
    // One buffer named: the other draw buffers are none.
    for (GLuint j = 1; j < limit; ++j)
      store(fb->DrawBufferEnums[j], GLenum{GL_NONE});
  } else {
    // With several enums, output j belongs to buffers[j], so gaps stay in place as slot -1. The
    // count runs to the last output in use: none followed by an attachment gives 2, an attachment
    // followed by none gives 1.
    GLuint last = 0;
    for (GLuint j = 0; j < count; ++j) {
      store(fb->DrawBufferSlots[j], int32_t{lowest_bit(masks[j])});
      store(fb->DrawBufferEnums[j], buffers[j]);
      if (masks[j])
        last = j + 1;
    }
    store(fb->DrawBufferCount, uint32_t{last});
    for (GLuint j = count; j < limit; ++j) {
      store(fb->DrawBufferSlots[j], int32_t{-1});
      store(fb->DrawBufferEnums[j], GLenum{GL_NONE});
    }
  }
  // For a window the context keeps its own copy of the enums. A difference in that copy also
  // counts as a change, so a context still raises _NEW_BUFFERS when the shared framebuffer record
  // already held the new values.
  if (fb->Name == 0) {
    for (GLuint j = 0; j < limit; ++j) {
      changed |= ctx->Color.DrawBuffer[j] != fb->DrawBufferEnums[j];
      ctx->Color.DrawBuffer[j] = fb->DrawBufferEnums[j];
    }
  }
  if (changed) {
    _vorn_flush_stored_vertices(ctx);
    ctx->NewState |= _NEW_BUFFERS;
  }
}

// Needs a bound read framebuffer and a slot the caller has already checked, -1 meaning none. It
// flags _NEW_BUFFERS on every call, even for the same buffer.
void _vorn_store_read_buffer(gl_context *ctx, GLenum buffer, GLint slot) {
  gl_framebuffer_record *fb = ctx->ReadBuffer;
  if (fb->Name == 0)
    ctx->Pixel.ReadBuffer = buffer;
  fb->ReadBufferEnum = buffer;
  fb->ReadBufferSlot = slot;
  ctx->NewState |= _NEW_BUFFERS;
}

// Turns the drawbuffer argument of a colour clear into the slots to clear. It may be an output
// index or one of five enums; the enum values lie far above the index range, so the two cannot be
// confused. Zero means nothing to clear, and only unrecognised_buffer is an error.
GLbitfield _vorn_clear_buffer_color_mask(gl_context *ctx, GLint drawbuffer) {
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  if (!fb)
    return 0;
  GLbitfield wanted;
  switch (drawbuffer) {
  case GL_FRONT: wanted = 0x5; break;
  case GL_BACK: wanted = 0xA; break;
  case GL_LEFT: wanted = 0x3; break;
  case GL_RIGHT: wanted = 0xC; break;
  case GL_FRONT_AND_BACK: wanted = 0xF; break;
  default:
    // The negative test comes first, because the cast would turn -1 into a huge unsigned number.
    // The second limit protects the read of DrawBufferEnums.
    if (drawbuffer < 0 || static_cast<GLuint>(drawbuffer) >= ctx->Const.MaxDrawBuffers ||
        drawbuffer >= static_cast<GLint>(MAX_DRAW_BUFFERS))
      return unrecognised_buffer;
    // An output index clears what that draw buffer names now: the back
    // buffer of a window, or the attachment glDrawBuffers put there.
    wanted = _vorn_draw_buffer_enum_to_mask(fb->DrawBufferEnums[drawbuffer]);
    // The index itself was valid here, so the result is 0; handing the marker on would make the
    // caller report GL_INVALID_VALUE.
    if (wanted == unrecognised_buffer)
      return 0;
  }
  GLbitfield mask = 0;
  // Keeps only slots that have a renderbuffer. GL_FRONT_AND_BACK wants 0xF, but with only the two
  // left buffers present the result is 0x3.
  for (uint32_t slot = 0; slot < BUFFER_COUNT; ++slot)
    if ((wanted & (1u << slot)) && has_renderbuffer(fb, slot))
      mask |= 1u << slot;
  return mask;
}

void _vorn_init_accum_state(gl_context *ctx) {
  for (float &c : ctx->Accum.ClearColor)
    c = 0.0f;
}

void _vorn_install_accum_entry_points(gl_dispatch_table *exec) {
  _vorn_set_dispatch(exec, VORN_SLOT_glAccum, _vorn_Accum);
  _vorn_set_dispatch(exec, VORN_SLOT_glClearAccum, _vorn_ClearAccum);
}

void _vorn_DrawBuffer(GLenum buffer) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  GLbitfield mask = 0;
  if (buffer != GL_NONE) {
    mask = _vorn_draw_buffer_enum_to_mask(buffer);
    // Must be tested before the AND below, which would destroy the marker. Unknown enums are
    // GL_INVALID_ENUM; known ones the framebuffer lacks, such as GL_BACK (0xA) on a
    // single-buffered mono window (0x1), are GL_INVALID_OPERATION.
    if (mask == unrecognised_buffer) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glDrawBuffer(buffer=0x%x)", buffer);
      return;
    }
    mask &= _vorn_supported_buffer_mask(ctx, ctx->DrawBuffer);
    if (mask == 0) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glDrawBuffer(buffer=0x%x)", buffer);
      return;
    }
  }
  // GL_NONE arrives here with mask 0 and leaves no outputs. For GL_BACK on a double-buffered mono
  // window the mask has been cut from 0xA to 0x2, so there is one output.
  _vorn_store_draw_buffers(ctx, 1, &buffer, &mask);
  if (ctx->Driver.DrawBuffers)
    ctx->Driver.DrawBuffers(ctx, 1, &buffer);
  else if (ctx->Driver.DrawBuffer)
    ctx->Driver.DrawBuffer(ctx, buffer);
}

void _vorn_DrawBuffersARB(GLsizei n, const GLenum *buffers) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  // Both limits are checked because masks has a fixed MAX_DRAW_BUFFERS entries, whatever the
  // context advertises.
  if (n < 0 || static_cast<GLuint>(n) > ctx->Const.MaxDrawBuffers || static_cast<GLuint>(n) > MAX_DRAW_BUFFERS) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDrawBuffersARB(n)");
    return;
  }
  const GLbitfield supported = _vorn_supported_buffer_mask(ctx, ctx->DrawBuffer);
  GLbitfield masks[MAX_DRAW_BUFFERS] = {};
  GLbitfield used = 0;
  // All entries are checked before anything is stored, so an error part way through leaves the
  // previous draw buffers in force.
  for (GLsizei i = 0; i < n; ++i) {
    if (buffers[i] == GL_NONE)
      continue;
    const GLbitfield mask = _vorn_draw_buffer_enum_to_mask(buffers[i]);
    // mask & (mask - 1) is nonzero when more than one bit is set. GL_BACK gives 0xA & 0x9 = 0x8
    // and is refused even if the window has only one back buffer, since each output here must name
    // exactly one.
    if (mask == unrecognised_buffer || (mask & (mask - 1))) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glDrawBuffersARB(buffer)");
      return;
    }
    if (!(mask & supported)) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glDrawBuffersARB(unsupported buffer)");
      return;
    }
    // used gathers the bits of earlier entries, so one buffer cannot serve two outputs. GL_NONE
    // may repeat, as it is skipped above.
    if (mask & used) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glDrawBuffersARB(duplicated buffer)");
      return;
    }
    used |= mask;
    masks[i] = mask;
  }
  _vorn_store_draw_buffers(ctx, static_cast<GLuint>(n), buffers, masks);
  // The list hook is preferred; a driver with only the single-buffer hook hears of the first
  // entry, or of GL_NONE for an empty list.
  if (ctx->Driver.DrawBuffers)
    ctx->Driver.DrawBuffers(ctx, n, buffers);
  else if (ctx->Driver.DrawBuffer)
    ctx->Driver.DrawBuffer(ctx, n > 0 ? buffers[0] : GL_NONE);
}

void _vorn_ReadBuffer(GLenum buffer) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  gl_framebuffer_record *fb = ctx->ReadBuffer;
  GLint slot;
  // GL_NONE is accepted only for a framebuffer object. Otherwise it goes through the table, which
  // does not know it, and ends as GL_INVALID_ENUM.
  if (buffer == GL_NONE && fb && fb->Name != 0) {
    slot = -1;
  } else {
    slot = read_buffer_slot(buffer);
    if (slot == -2) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glReadBuffer(buffer=0x%x)", buffer);
      return;
    }
    // The range test guards the shift, which is undefined from 32 up. Without a read framebuffer
    // the supported mask is 0, so this also stops a null fb from reaching _vorn_store_read_buffer.
    if (slot >= 32 || !(_vorn_supported_buffer_mask(ctx, fb) & (1u << slot))) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glReadBuffer(buffer=0x%x)", buffer);
      return;
    }
  }
  _vorn_store_read_buffer(ctx, buffer, slot);
  if (ctx->Driver.ReadBuffer)
    ctx->Driver.ReadBuffer(ctx, buffer);
}

void _vorn_ClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Components are limited to 0 to 1 before the comparison in store_clear_color, so 1.5 and 1.0
  // count as the same colour.
  const GLfloat c[4] = {std::clamp(red, 0.0f, 1.0f), std::clamp(green, 0.0f, 1.0f), std::clamp(blue, 0.0f, 1.0f),
                        std::clamp(alpha, 0.0f, 1.0f)};
  store_clear_color(ctx, c);
}

void _vorn_ClearColorIiEXT(GLint red, GLint green, GLint blue, GLint alpha) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Integer colours share the float ClearColor storage but are not clamped, so 200 is kept as
  // 200.0f.
  const GLint v[4] = {red, green, blue, alpha};
  GLfloat c[4];
  to_float4(v, c);
  store_clear_color(ctx, c);
}

void _vorn_ClearColorIuiEXT(GLuint red, GLuint green, GLuint blue, GLuint alpha) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  const GLuint v[4] = {red, green, blue, alpha};
  GLfloat c[4];
  to_float4(v, c);
  store_clear_color(ctx, c);
}

void _vorn_ClearIndex(GLfloat c) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Compared after the conversion to an integer, so a value that converts to the stored index
  // causes no flush.
  const float index = static_cast<float>(_vorn_truncate_to_int(c));
  if (ctx->Color.ClearIndex == index)
    return;
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_COLOR;
  ctx->Color.ClearIndex = index;
}

void _vorn_Clear(GLbitfield mask) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  flush_vertices_and_current(ctx);
  if (mask & ~clear_bits) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glClear(0x%x)", mask);
    return;
  }
  // Derived state is brought up to date before the completeness status and the draw bounds are
  // relied on.
  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  if (!fb || fb->CompletenessStatus != GL_FRAMEBUFFER_COMPLETE) {
    _vorn_report_gl_error(ctx, GL_INVALID_FRAMEBUFFER_OPERATION, "glClear(incomplete framebuffer)");
    return;
  }
  // An empty framebuffer, empty draw bounds or a render mode other than GL_RENDER makes the clear
  // do nothing, without an error.
  if (!fb->Width || !fb->Height || ctx->DrawBounds.XMin >= ctx->DrawBounds.XMax ||
      ctx->DrawBounds.YMin >= ctx->DrawBounds.YMax || ctx->RenderMode != GL_RENDER)
    return;
  // Translates the GL mask into slot bits for the driver. With front left and back left as
  // outputs, GL_COLOR_BUFFER_BIT becomes 0x1 | 0x2 = 0x3. Outputs set to none hold -1 and are
  // skipped, since a shift by a negative count is undefined.
  GLbitfield buffers = 0;
  if (mask & GL_COLOR_BUFFER_BIT)
    for (GLuint i = 0; i < fb->DrawBufferCount && i < MAX_DRAW_BUFFERS; ++i)
      if (fb->DrawBufferSlots[i] >= 0)
        buffers |= 1u << fb->DrawBufferSlots[i];
  // Depth is left out while depth writes are off. Buffers the framebuffer lacks are dropped
  // without an error, so the driver may be called with a mask of 0.
  if ((mask & GL_DEPTH_BUFFER_BIT) && ctx->Depth.Mask && fb->Visual.haveDepthBuffer)
    buffers |= 1u << BUFFER_DEPTH;
  if ((mask & GL_STENCIL_BUFFER_BIT) && fb->Visual.haveStencilBuffer)
    buffers |= 1u << BUFFER_STENCIL;
  if ((mask & GL_ACCUM_BUFFER_BIT) && fb->Visual.haveAccumBuffer)
    buffers |= 1u << BUFFER_ACCUM;
  if (ctx->Driver.Clear)
    ctx->Driver.Clear(ctx, buffers);
}

void _vorn_ClearBufferfv(GLenum buffer, GLint drawbuffer, const GLfloat *value) {
  gl_context *ctx = begin_clear_buffer();
  if (!ctx)
    return;
  // Colour reads four floats from value, depth only the first.
  if (buffer == GL_COLOR) {
    clear_color_buffers(ctx, drawbuffer, value, "glClearBufferfv");
  } else if (buffer == GL_DEPTH) {
    if (drawbuffer != 0) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glClearBufferfv(drawbuffer=%d)", drawbuffer);
      return;
    }
    clear_depth_buffer(ctx, value[0]);
  } else {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glClearBufferfv(buffer=%s)", _vorn_enum_to_string(buffer));
  }
}

void _vorn_ClearBufferiv(GLenum buffer, GLint drawbuffer, const GLint *value) {
  gl_context *ctx = begin_clear_buffer();
  if (!ctx)
    return;
  if (buffer == GL_COLOR) {
    GLfloat c[4];
    // clear_color_buffers takes floats, so the integers are converted before the call.
    to_float4(value, c);
    clear_color_buffers(ctx, drawbuffer, c, "glClearBufferiv");
  } else if (buffer == GL_STENCIL) {
    if (drawbuffer != 0) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glClearBufferiv(drawbuffer=%d)", drawbuffer);
      return;
    }
    clear_stencil_buffer(ctx, value[0]);
  } else {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glClearBufferiv(buffer=%s)", _vorn_enum_to_string(buffer));
  }
}

void _vorn_ClearBufferuiv(GLenum buffer, GLint drawbuffer, const GLuint *value) {
  gl_context *ctx = begin_clear_buffer();
  if (!ctx)
    return;
  // Unsigned values are accepted for colour alone; stencil goes through the signed entry point.
  if (buffer != GL_COLOR) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glClearBufferuiv(buffer=%s)", _vorn_enum_to_string(buffer));
    return;
  }
  GLfloat c[4];
  to_float4(value, c);
  clear_color_buffers(ctx, drawbuffer, c, "glClearBufferuiv");
}

void _vorn_ClearBufferfi(GLenum buffer, GLint drawbuffer, GLfloat depth, GLint stencil) {
  gl_context *ctx = begin_clear_buffer();
  if (!ctx)
    return;
  if (buffer != GL_DEPTH_STENCIL) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glClearBufferfi(buffer=%s)", _vorn_enum_to_string(buffer));
    return;
  }
  if (drawbuffer != 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glClearBufferfi(drawbuffer=%d)", drawbuffer);
    return;
  }
  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);
  const double saved_depth = ctx->Depth.Clear;
  const GLint saved_stencil = ctx->Stencil.Clear;
  // Announces both values together, since both are replaced and restored as a pair.
  auto notify = [ctx] {
    if (ctx->Driver.ClearDepth)
      ctx->Driver.ClearDepth(ctx, ctx->Depth.Clear);
    if (ctx->Driver.ClearStencil)
      ctx->Driver.ClearStencil(ctx, ctx->Stencil.Clear);
  };
  // Both bits go to the driver in one Clear call, so depth and stencil are cleared together and
  // not in two passes.
  clear_with(
      ctx, (1u << BUFFER_DEPTH) | (1u << BUFFER_STENCIL),
      [&] {
        ctx->Depth.Clear = depth;
        ctx->Stencil.Clear = stencil;
        notify();
      },
      [&] {
        ctx->Depth.Clear = saved_depth;
        ctx->Stencil.Clear = saved_stencil;
        notify();
      });
}

void _vorn_Accum(GLenum op, GLfloat value) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  // The five accumulation operations have consecutive enum values from GL_ACCUM to GL_ADD, so a
  // range test covers them all.
  if (op < GL_ACCUM || op > GL_ADD) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glAccum(op)");
    return;
  }
  if (!ctx->DrawBuffer || !ctx->DrawBuffer->Visual.haveAccumBuffer) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glAccum(no accum buffer)");
    return;
  }
  // Compares the records themselves: the same framebuffer must be bound for reading and drawing.
  if (ctx->DrawBuffer != ctx->ReadBuffer) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glAccum(different read/draw buffers)");
    return;
  }
  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);
  if (ctx->DrawBuffer->CompletenessStatus != GL_FRAMEBUFFER_COMPLETE) {
    _vorn_report_gl_error(ctx, GL_INVALID_FRAMEBUFFER_OPERATION, "glAccum(incomplete framebuffer)");
    return;
  }
  // In feedback or selection mode a valid call ends here without an effect or an error.
  if (ctx->RenderMode == GL_RENDER && ctx->Driver.Accum)
    ctx->Driver.Accum(ctx, op, value);
}

void _vorn_ClearAccum(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // The range is -1 to 1, not 0 to 1 as in glClearColor, because accumulation values are signed.
  const GLfloat c[4] = {std::clamp(red, -1.0f, 1.0f), std::clamp(green, -1.0f, 1.0f), std::clamp(blue, -1.0f, 1.0f),
                        std::clamp(alpha, -1.0f, 1.0f)};
  if (std::equal(c, c + 4, ctx->Accum.ClearColor))
    return;
  _vorn_flush_stored_vertices(ctx);
  // No driver hook is called for this colour; the change shows only in the context and in
  // _NEW_ACCUM.
  ctx->NewState |= _NEW_ACCUM;
  std::memcpy(ctx->Accum.ClearColor, c, sizeof c);
}
