// Pixel rectangles. Validation and the three render modes live here; the
// pixel work is the driver's (blits, with the software rasterizer behind).
#include "main/drawpix.h"

#include <cmath>

#include "main/bufferobj.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/enums.h"
#include "main/feedback.h"
#include "main/formats.h"
#include "main/framebuffer.h"
#include "main/image.h"
#include "main/mtypes.h"
#include "main/state.h"
#include "main/state_entry.h"
#include "main/state_modules.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// Brings the current attribute values up to date when the driver has flagged them as pending in
// buffered vertices. Without a pending flag or an installed hook it does nothing.
void flush_current(gl_context *ctx) {
  if ((ctx->Driver.ExecFlushFlags & FLUSH_UPDATE_CURRENT) && ctx->Driver.FlushPendingVertices)
    ctx->Driver.FlushPendingVertices(ctx, FLUSH_UPDATE_CURRENT);
}

// A window coordinate as an integer, saturating where it does not fit.
GLint to_window_int(double v) {
  // The negated comparison also catches NaN, which compares false with everything, so NaN becomes
  // INT32_MIN instead of reaching the cast, where it would be undefined behaviour.
  if (!(v > static_cast<double>(INT32_MIN)))
    return INT32_MIN;
  // Saturates at the top end: 3e9 comes back as 2147483647.
  if (v >= static_cast<double>(INT32_MAX))
    return INT32_MAX;
  // The value now lies strictly between the two limits, so the cast can't overflow. It truncates,
  // which loses nothing because the callers have already rounded or floored.
  return static_cast<GLint>(v);
}

// Rounded to nearest, halves away from zero.
GLint round_coord(GLfloat v) { return to_window_int(std::round(static_cast<double>(v))); }

// The range tests rely on the numeric layout of the GL enums: GL_RED through GL_LUMINANCE_ALPHA
// are consecutive, with color index, stencil index and depth component just below GL_RED. Those
// three therefore stay out and reach the switch in _vorn_check_pixels_format_type.
bool is_color_format(GLenum format) {
  return (format >= GL_RED && format <= GL_LUMINANCE_ALPHA) || format == GL_ABGR_EXT || format == GL_BGR ||
         format == GL_BGRA || format == GL_RG ||
         (format >= GL_RED_INTEGER_EXT && format <= GL_LUMINANCE_ALPHA_INTEGER_EXT);
}

// The feedback token and the raster position as one vertex.
void feedback_raster_vertex(gl_context *ctx, GLenum token) {
  // Pending current values must land before the raster state is read from ctx->Current below.
  flush_current(ctx);
  gl_feedback_state &fb = ctx->Feedback;
  // A full buffer drops the token but the count still advances, so Count can exceed BufferSize.
  // With a size of 4 and a count of 4, nothing is stored and the count becomes 5.
  if (fb.Count < fb.BufferSize)
    fb.Buffer[fb.Count] = static_cast<GLfloat>(token);
  // Stops at the maximum instead of wrapping; a wrap to 0 would make the bounds test pass again
  // and overwrite the start of the buffer.
  if (fb.Count != UINT32_MAX)
    ++fb.Count;
  const gl_current_state &cur = ctx->Current;
  _vorn_write_feedback_vertex(ctx, cur.RasterPos, cur.RasterColor, cur.RasterTexCoords[0]);
}

// A named unpack buffer must hold the image and must not be mapped.
bool unpack_buffer_usable(gl_context *ctx, GLsizei width, GLsizei height, GLenum format, GLenum type,
                          const GLvoid *pixels, const char *func) {
  // Without a named buffer, pixels is an ordinary client address whose extent can't be checked, so
  // the test passes at once. With one, pixels is an offset into the buffer. Callers come here with
  // a positive width and height.
  const gl_buffer_record *buf = ctx->Unpack.BufferObj;
  if (!buf || buf->Name == 0)
    return true;
  if (!_vorn_pbo_access_in_bounds(2, &ctx->Unpack, width, height, 1, format, type, pixels)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(invalid PBO access)", func);
    return false;
  }
  // A non-null Pointer marks the buffer as mapped by the application.
  if (buf->Pointer) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(PBO is mapped)", func);
    return false;
  }
  return true;
}

// Switches the fixed-function vertex program override on for a scope.
struct vertex_program_override {
  // The destructor switches the override off on every return path of the entry point. Copying is
  // deleted because a second object would switch it off a second time, possibly while the first is
  // still in scope.
  gl_context *ctx;
  explicit vertex_program_override(gl_context *c) : ctx(c) { _vorn_override_vertex_program(ctx, true); }
  ~vertex_program_override() { _vorn_override_vertex_program(ctx, false); }
  vertex_program_override(const vertex_program_override &) = delete;
  vertex_program_override &operator=(const vertex_program_override &) = delete;
};

}  // namespace

bool _vorn_check_pixels_format_type(gl_context *ctx, GLenum format, GLenum type, bool drawing) {
  const char *rw = drawing ? "Draw" : "Read";
  const bool packed_ds = ctx->Extensions.EXT_packed_depth_stencil;
  // This pairing is tested first so that it yields GL_INVALID_OPERATION: GL_RGBA with
  // GL_UNSIGNED_INT_24_8 stops here and never reaches the GL_INVALID_ENUM of the general check.
  if (type == GL_UNSIGNED_INT_24_8 && packed_ds && format != GL_DEPTH_STENCIL) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "gl%sPixels(format is not GL_DEPTH_STENCIL_EXT)", rw);
    return true;
  }
  if (!_vorn_format_type_combination_is_legal(ctx, format, type)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "gl%sPixels(format or type)", rw);
    return true;
  }
  // Color formats need no further test for drawing. A read needs a color source, asked for as
  // GL_COLOR whichever component layout was requested.
  if (is_color_format(format)) {
    if (!drawing && !_vorn_source_buffer_exists(ctx, GL_COLOR)) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glReadPixels(no color buffer)");
      return true;
    }
    return false;
  }
  switch (format) {
  case GL_COLOR_INDEX:
    // Reading color indices fails in either case; the buffer test merely picks the message.
    if (!drawing) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION,
                            _vorn_source_buffer_exists(ctx, GL_COLOR) ? "glReadPixels(color buffer is RGB)"
                                                                      : "glReadPixels(no color buffer)");
      return true;
    }
    // Indices are turned into colors through the index-to-red, green and blue maps, so an empty
    // one among these three makes the draw an error. The alpha map is not consulted.
    if (ctx->PixelMaps.ItoR.Size == 0 || ctx->PixelMaps.ItoG.Size == 0 || ctx->PixelMaps.ItoB.Size == 0) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glDrawPixels(drawing color index pixels into RGB buffer)");
      return true;
    }
    return false;
  case GL_STENCIL_INDEX:
    if (drawing ? !_vorn_dest_buffer_exists(ctx, format) : !_vorn_source_buffer_exists(ctx, format)) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "gl%sPixels(no stencil buffer)", rw);
      return true;
    }
    return false;
  case GL_DEPTH_COMPONENT:
    // Only draws are tested here. A read without a depth buffer passes this function and is
    // refused later by the source buffer test in _vorn_ReadPixels.
    if (drawing && !_vorn_dest_buffer_exists(ctx, format)) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "gl%sPixels(no depth buffer)", rw);
      return true;
    }
    return false;
  case GL_DEPTH_STENCIL:
    // Depth and stencil travel together in the one packed type, and only with the extension
    // present.
    if (type != GL_UNSIGNED_INT_24_8 || !packed_ds) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "gl%sPixels(type)", rw);
      return true;
    }
    if (drawing ? !_vorn_dest_buffer_exists(ctx, format) : !_vorn_source_buffer_exists(ctx, format)) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "gl%sPixels(no depth or stencil buffer)", rw);
      return true;
    }
    return false;
  // Reached by a format that passed the legality check but has no case here. Returning true makes
  // the caller stop.
  default: _vorn_report_internal_problem(ctx, "unexpected format in _vorn_%sPixels", rw); return true;
  }
}

void _vorn_ReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid *pixels) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Vertices queued before this call must be drawn first, or the read would miss them.
  _vorn_flush_stored_vertices(ctx);
  flush_current(ctx);
  if (width < 0 || height < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glReadPixels(width=%d height=%d)", width, height);
    return;
  }
  // Derived state is refreshed before the read renderbuffer and the completeness status are looked
  // at, since both tests below depend on it.
  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);
  // With no read framebuffer bound there is nothing to read from.
  if (!ctx->ReadBuffer) {
    _vorn_report_gl_error(ctx, GL_INVALID_FRAMEBUFFER_OPERATION, "glReadPixels(incomplete framebuffer)");
    return;
  }
  if (_vorn_check_pixels_format_type(ctx, format, type, false))
    return;
  const gl_renderbuffer_record *rb = ctx->ReadBuffer ? ctx->ReadBuffer->ReadRenderbuffer : nullptr;
  // For color formats, integer data must be read from an integer buffer and normalized data from a
  // non-integer one. Asking for GL_RGBA from an integer color buffer is an error, while
  // GL_RGBA_INTEGER_EXT passes.
  if (ctx->Extensions.EXT_texture_integer && _vorn_is_color_internal_format(format) && rb &&
      _vorn_format_is_integer_color(static_cast<gl_texel_format>(rb->Format)) !=
          _vorn_is_integer_pixel_format(format)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glReadPixels(integer / non-integer format mismatch");
    return;
  }
  if (!ctx->ReadBuffer || ctx->ReadBuffer->CompletenessStatus != GL_FRAMEBUFFER_COMPLETE) {
    _vorn_report_gl_error(ctx, GL_INVALID_FRAMEBUFFER_OPERATION, "glReadPixels(incomplete framebuffer)");
    return;
  }
  if (!_vorn_source_buffer_exists(ctx, format)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glReadPixels(no readbuffer)");
    return;
  }
  // An empty rectangle is a silent no-op, but only after the checks above: a bad format with width
  // 0 still raises its error. The pack buffer tests are skipped.
  if (width == 0 || height == 0)
    return;
  const gl_buffer_record *buf = ctx->Pack.BufferObj;
  // The counterpart of unpack_buffer_usable for the pack side: pixels is an offset into the named
  // buffer, and the image must fit there with the buffer unmapped.
  if (buf && buf->Name != 0) {
    if (!_vorn_pbo_access_in_bounds(2, &ctx->Pack, width, height, 1, format, type, pixels)) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glReadPixels(invalid PBO access)");
      return;
    }
    if (buf->Pointer) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glReadPixels(PBO is mapped)");
      return;
    }
  }
  ctx->Driver.ReadPixels(ctx, x, y, width, height, format, type, &ctx->Pack, pixels);
}

void _vorn_DrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid *pixels) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  if (width < 0 || height < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDrawPixels(width or height < 0");
    return;
  }
  // Must precede _vorn_check_render_state, so that the check and the driver call both see the
  // state with the override in force.
  const vertex_program_override override(ctx);
  // The order decides which error is reported: render state first, then format and type. An
  // invalid raster position comes last and discards the draw without an error.
  if (!_vorn_check_render_state(ctx, "glDrawPixels") || _vorn_check_pixels_format_type(ctx, format, type, true) ||
      !ctx->Current.RasterPosValid)
    return;
  switch (ctx->RenderMode) {
  case GL_RENDER:
    // The size and unpack buffer tests belong to rendering alone; in feedback mode even an empty
    // rectangle records its token and vertex.
    if (width > 0 && height > 0 && unpack_buffer_usable(ctx, width, height, format, type, pixels, "glDrawPixels"))
      ctx->Driver.DrawPixels(ctx, round_coord(ctx->Current.RasterPos[0]), round_coord(ctx->Current.RasterPos[1]), width,
                             height, format, type, &ctx->Unpack, pixels);
    return;
  case GL_FEEDBACK: feedback_raster_vertex(ctx, GL_DRAW_PIXEL_TOKEN); return;
  default: return;
  }
}

void _vorn_Bitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                  const GLubyte *bitmap) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  if (width < 0 || height < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glBitmap(width or height < 0)");
    return;
  }
  // An invalid raster position ends the call silently before the render state is checked, and the
  // position is not moved.
  if (!ctx->Current.RasterPosValid || !_vorn_check_render_state(ctx, "glBitmap"))
    return;
  GLfloat *pos = ctx->Current.RasterPos;
  if (ctx->RenderMode == GL_RENDER) {
    // An empty bitmap draws nothing but still goes on to the move at the end, so it can serve
    // purely to shift the raster position.
    if (width > 0 && height > 0) {
      // A bitmap is checked as one-bit color index data. A failure returns before the raster
      // position is moved.
      if (!unpack_buffer_usable(ctx, width, height, GL_COLOR_INDEX, GL_BITMAP, bitmap, "glBitmap"))
        return;
      // The small bias keeps a position just below an integer from being floored to the pixel
      // before it: with xorig 0, 9.99995 becomes 10.00005 and lands on 10. A position of 20 with
      // xorig 2 gives 18.
      const GLint x = to_window_int(std::floor(pos[0] + 0.0001f - xorig));
      const GLint y = to_window_int(std::floor(pos[1] + 0.0001f - yorig));
      ctx->Driver.Bitmap(ctx, x, y, width, height, &ctx->Unpack, bitmap);
    }
  } else if (ctx->RenderMode == GL_FEEDBACK) {
    feedback_raster_vertex(ctx, GL_BITMAP_TOKEN);
  }
  // Runs in every render mode, after the bitmap or the feedback vertex has used the old position.
  pos[0] += xmove;
  pos[1] += ymove;
}

void _vorn_CopyPixels(GLint srcx, GLint srcy, GLsizei width, GLsizei height, GLenum type) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  if (width < 0 || height < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glCopyPixels(width or height < 0)");
    return;
  }
  if (type != GL_COLOR && type != GL_DEPTH && type != GL_STENCIL && type != GL_DEPTH_STENCIL) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glCopyPixels(type=%s)", _vorn_enum_to_string(type));
    return;
  }
  const vertex_program_override override(ctx);
  if (!_vorn_check_render_state(ctx, "glCopyPixels"))
    return;
  if (!ctx->ReadBuffer || ctx->ReadBuffer->CompletenessStatus != GL_FRAMEBUFFER_COMPLETE) {
    _vorn_report_gl_error(ctx, GL_INVALID_FRAMEBUFFER_OPERATION, "glCopyPixels(incomplete framebuffer)");
    return;
  }
  // The copied channel must exist on both sides: in the read framebuffer and in the draw
  // framebuffer.
  if (!_vorn_source_buffer_exists(ctx, type) || !_vorn_dest_buffer_exists(ctx, type)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glCopyPixels(missing source or dest buffer)");
    return;
  }
  // Empty copies and invalid raster positions are dropped without an error. Unlike
  // _vorn_DrawPixels, this comes before the mode test, so an empty copy records no feedback token.
  if (width == 0 || height == 0 || !ctx->Current.RasterPosValid)
    return;
  if (ctx->RenderMode == GL_RENDER)
    ctx->Driver.CopyPixels(ctx, srcx, srcy, width, height, round_coord(ctx->Current.RasterPos[0]),
                           round_coord(ctx->Current.RasterPos[1]), type);
  else if (ctx->RenderMode == GL_FEEDBACK)
    feedback_raster_vertex(ctx, GL_COPY_PIXEL_TOKEN);
}

void _vorn_install_drawpix_entry_points(gl_dispatch_table *table) {
  _vorn_set_dispatch(table, VORN_SLOT_glBitmap, _vorn_Bitmap);
  _vorn_set_dispatch(table, VORN_SLOT_glCopyPixels, _vorn_CopyPixels);
  _vorn_set_dispatch(table, VORN_SLOT_glDrawPixels, _vorn_DrawPixels);
  _vorn_set_dispatch(table, VORN_SLOT_glReadPixels, _vorn_ReadPixels);
}
