// glTexImage, glTexSubImage, glCopyTexImage, glCopyTexSubImage, their
// compressed forms and glEGLImageTargetTexture2DOES: argument checks in a
// fixed order, proxy images, and the driver hooks that store the texels.
#include "main/teximage_api.h"

#include <cstdio>

#include "main/context.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/formats.h"
#include "main/framebuffer.h"
#include "main/hash.h"
#include "main/image.h"
#include "main/mtypes.h"
#include "main/shared.h"
#include "main/state.h"
#include "main/state_entry.h"
#include "main/state_modules.h"
#include "main/texformat.h"
#include "main/teximage.h"
#include "main/texobj.h"

namespace {

// Reports the first failed check, unless quiet (proxy targets).
struct check_reporter {
  gl_context *ctx;
  // Set for proxy targets, where a refused image shows up as cleared proxy fields and not as a GL
  // error.
  bool quiet;
  // Returns false on both paths, so a check can end with "return r.fail(...)" and the caller still
  // learns of the failure when quiet has suppressed the report.
  template <typename... Args>
  bool fail(GLenum code, const char *fmt, Args... args) const {
    if (quiet)
      return false;
    // A message without arguments is passed through "%s", so a percent sign in it is printed as it
    // stands and not read as a conversion that has no value.
    if constexpr (sizeof...(Args) == 0)
      _vorn_report_gl_error(ctx, code, "%s", fmt);
    else
      _vorn_report_gl_error(ctx, code, fmt, args...);
    return false;
  }
};

// The common routines call this before they look at any argument. Between glBegin and glEnd it
// returns false and the call must have no effect. Otherwise vertices stored so far are flushed
// first, because they belong to the texture contents as they were before this call.
bool prologue(gl_context *ctx) {
  if (!_vorn_check_outside_begin_end(ctx))
    return false;
  _vorn_flush_stored_vertices(ctx);
  return true;
}

// NewState is a mask of dirty groups, and validation runs when at least one of the wanted bits is
// set. With groups = _NEW_PIXEL, a context where just _NEW_TEXTURE is pending is left as it is.
void validate_if_pending(gl_context *ctx, GLbitfield groups) {
  if (ctx->NewState & groups)
    _vorn_validate_derived_state(ctx);
}

// Relies on the six face enumerants being consecutive in GL, from POSITIVE_X to NEGATIVE_Z. The
// proxy cube target lies outside the range, so callers that accept it test for it separately.
bool is_cube_face(GLenum target) {
  return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

// Covers the proxy form too, so a proxy query meets the same border, YCbCr and depth limits as a
// real rectangle image.
bool is_rectangle(GLenum target) { return target == GL_TEXTURE_RECTANGLE || target == GL_PROXY_TEXTURE_RECTANGLE; }

// The targets a compressed image may have.
bool compressed_target_ok(const gl_context *ctx, GLenum target) {
  // 2D needs no extension, while cube and array targets depend on theirs. What is not listed, such
  // as 1D, 3D and rectangle targets, ends at the final false.
  if (target == GL_TEXTURE_2D || target == GL_PROXY_TEXTURE_2D)
    return true;
  if (is_cube_face(target) || target == GL_PROXY_TEXTURE_CUBE_MAP)
    return ctx->Extensions.ARB_texture_cube_map;
  if (target == GL_TEXTURE_2D_ARRAY_EXT || target == GL_PROXY_TEXTURE_2D_ARRAY_EXT)
    return ctx->Extensions.VORN_texture_array;
  return false;
}

// Tests two runs of consecutive enum values and one single value, so it depends on the numbering
// of the GL constants. The conversion to GLenum turns a negative argument into a huge value that
// lies outside both runs, and the old component counts 1 to 4 fall below them.
bool is_integer_internal_format(GLint f) {
  const GLenum e = GLenum(f);
  return (e >= GL_RGBA32UI && e <= GL_LUMINANCE_ALPHA8I_EXT) || (e >= GL_R8I && e <= GL_RG32UI) || e == GL_RGB10_A2UI;
}

// The proxy size test, which also refuses cube faces that are not square.
bool size_ok(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLenum format, GLenum type,
             GLint width, GLint height, GLint depth, GLint border) {
  // Real targets are mapped to their proxy form, since the driver hook judges sizes by proxy
  // target. Cube faces and the cube proxy thus share the square test below: a 64x32 face is
  // refused before the driver is asked.
  const GLenum proxy = get_proxy_target(target);
  if (proxy == GL_PROXY_TEXTURE_CUBE_MAP && width != height)
    return false;
  return ctx->Driver.CheckProxyTexImage(ctx, proxy, level, internal_format, format, type, width, height, depth, border);
}

// Gives 0 for POSITIVE_X up to 5 for NEGATIVE_Z. Targets without faces use index 0.
GLuint cube_face_or_zero(GLenum target) { return is_cube_face(target) ? target - GL_TEXTURE_CUBE_MAP_POSITIVE_X : 0; }

// After an image's texels changed: mipmaps, completeness and framebuffers
// that render into it.
void image_changed(gl_context *ctx, GLenum target, gl_texture_record *tex, GLint level, bool respecified,
                   bool update_framebuffers) {
  _vorn_check_gen_mipmap(ctx, target, tex, level);
  // A respecified image may have a new size or format that no longer fits the other levels, so the
  // completeness flag is dropped. Sub-image updates keep size and format and leave the flag alone.
  if (respecified)
    tex->_Complete = 0;
  // Taking the shared lock and walking the whole framebuffer table is limited to textures marked
  // as render targets. The level and face in the record let the callback pick out the attachments
  // that use this very image.
  if (update_framebuffers && tex->IsRenderTarget) {
    gl_fbo_texture_update update{ctx, tex, GLuint(level), cube_face_or_zero(target)};
    // Framebuffers in the table stay alive while the lock is held.
    vorn_shared_lock guard(ctx->Shared);
    _vorn_HashForEach(ctx->Shared->FrameBuffers, _vorn_update_fbo_texture_attachment, &update);
  }
  // Set for sub-image updates as well, so that the next state validation sees the texture as
  // changed.
  ctx->NewState |= _NEW_TEXTURE;
}

// The image at (target, level) of tex made ready for new contents: its old
// texels freed, its fields set for the size and the chosen storage format.
// Null, with the error reported, when it cannot be had or its format stored.
gl_tex_image_record *ready_image(gl_context *ctx, gl_texture_record *tex, GLenum target, GLint level,
                                 GLint internal_format, GLenum format, GLenum type, GLint width, GLint height,
                                 GLint depth, GLint border, const char *what, GLuint dims) {
  // The record may be an existing one that still holds the previous image, or a new one. Null
  // means that no record could be allocated, which is why the error is out of memory.
  gl_tex_image_record *image = _vorn_get_or_create_tex_image(ctx, tex, target, level);
  if (!image) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "%s%uD", what, dims);
    return nullptr;
  }
  // The old texels are released while the record still describes them. Setting the new fields
  // first would leave the free hook with a record that no longer matches its memory.
  if (image->Data)
    ctx->Driver.FreeTexImageData(ctx, image);
  // Storage is chosen from the texture and level as well as from the internal format. The copy and
  // compressed paths pass 0 for format and type, because they have no client pixel layout to
  // offer.
  const gl_texel_format f = _vorn_choose_level_format(ctx, tex, target, level, internal_format, format, type);
  if (f == VORN_FORMAT_NONE) {
    // The format choice has no storage for it; keep the image empty rather
    // than hand the driver a format it cannot store.
    _vorn_clear_tex_image(image);
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s%uD(internalFormat=%s)", what, dims,
                          _vorn_enum_to_string(GLuint(internal_format)));
    return nullptr;
  }
  // The limit is tested with the chosen storage format and not with the requested internal format,
  // since the bytes per texel depend on what is really stored.
  if (!_vorn_tex_image_fits_memory_limit(ctx, f, width, height, depth)) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "%s%uD", what, dims);
    return nullptr;
  }
  // Done last, once no check can fail any more. The driver's store hook, called next by the
  // caller, then finds size, border and format already in the record.
  _vorn_init_tex_image_fields(ctx, target, image, width, height, depth, border, internal_format, f);
  return image;
}

// ---- glTexImage ----

bool teximage_args_valid(gl_context *ctx, GLuint dims, GLenum target, GLint level, GLint internal_format, GLint width,
                         GLint height, GLint depth, GLint border, GLenum format, GLenum type) {
  // Proxy calls run through these checks like real ones but with a quiet reporter. The caller
  // turns the false result into a cleared proxy image.
  const bool proxy = _vorn_is_proxy_tex_target(target);
  const check_reporter r{ctx, proxy};
  const gl_extension_flags &e = ctx->Extensions;

  // The unsigned cast checks both ends with one comparison: level -1 becomes 4294967295 and is
  // refused along with levels that are too high.
  if (GLuint(level) >= MAX_TEXTURE_LEVELS)
    return r.fail(GL_INVALID_VALUE, "glTexImage%dD(level=%d)", dims, level);
  // The cast refuses negative borders too, which leaves 0 and 1. Rectangle targets may have no
  // border at all.
  if (GLuint(border) > 1 || (border != 0 && is_rectangle(target)))
    return r.fail(GL_INVALID_VALUE, "glTexImage%dD(border=%d)", dims, border);
  if (width < 0 || height < 0 || depth < 0)
    return r.fail(GL_INVALID_VALUE, "glTexImage%dD(width, height or depth < 0)", dims);
  // Comes after the sign checks, so the driver's size test is not handed a negative size from
  // here.
  if (!size_ok(ctx, target, level, internal_format, format, type, width, height, depth, border))
    return r.fail(GL_INVALID_VALUE, "glTexImage%dD(level=%d, width=%d, height=%d, depth=%d)", dims, level, width,
                  height, depth);
  // The base format look-up also covers extensions: a format whose extension is off in this
  // context gives -1 and is refused like an unknown one.
  if (_vorn_texture_base_format(ctx, internal_format) < 0)
    return r.fail(GL_INVALID_VALUE, "glTexImage%dD(internalFormat=%s)", dims,
                  _vorn_enum_to_string(GLuint(internal_format)));
  if (!_vorn_format_type_combination_is_legal(ctx, format, type))
    return r.fail(_vorn_is_integer_pixel_format(format) ? GL_INVALID_ENUM : GL_INVALID_OPERATION,
                  "glTexImage%dD(incompatible format 0x%x, type 0x%x)", dims, format, type);

  const GLenum ifmt = GLenum(internal_format);
  // The pairing is not the same for each kind of data. A color internal format accepts color or
  // color index data, while a color index internal format accepts index data alone. For depth,
  // YCbCr, depth-stencil and DuDv, both sides must be of the kind or neither, so depth pixels
  // cannot fill a color image, nor color pixels a depth image.
  const bool mismatch = (_vorn_is_color_internal_format(ifmt) && !_vorn_is_color_internal_format(format) &&
                         !_vorn_is_color_index_internal_format(format)) ||
                        (_vorn_is_color_index_internal_format(ifmt) && !_vorn_is_color_index_internal_format(format)) ||
                        _vorn_is_depth_internal_format(ifmt) != _vorn_is_depth_internal_format(format) ||
                        _vorn_is_ycbcr_format(ifmt) != _vorn_is_ycbcr_format(format) ||
                        _vorn_is_depth_stencil_format(ifmt) != _vorn_is_depth_stencil_format(format) ||
                        _vorn_is_dudv_format(ifmt) != _vorn_is_dudv_format(format);
  if (mismatch)
    return r.fail(GL_INVALID_OPERATION, "glTexImage%dD(incompatible internalFormat 0x%x, format 0x%x)", dims, ifmt,
                  format);

  if (ifmt == GL_YCBCR_VORN) {
    char message[100];
    if (type != GL_UNSIGNED_SHORT_8_8_VORN && type != GL_UNSIGNED_SHORT_8_8_REV_VORN) {
      snprintf(message, sizeof message, "glTexImage%dD(format/type YCBCR mismatch", dims);
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", message);
      return false;
    }
    // YCbCr images are limited to 2D and rectangle targets and their proxies, so 1D, 3D and cube
    // targets stop here.
    if (target != GL_TEXTURE_2D && target != GL_PROXY_TEXTURE_2D && !is_rectangle(target))
      return r.fail(GL_INVALID_ENUM, "glTexImage(target)");
    // The border check above has left just 0 and 1, so a nonzero border here is 1, the value the
    // message prints.
    if (border != 0) {
      snprintf(message, sizeof message, "glTexImage%dD(format=GL_YCBCR_VORN and border=%d)", dims, 1);
      return r.fail(GL_INVALID_VALUE, "%s", message);
    }
  }

  // Depth images are confined to 1D, 2D and rectangle targets; cube faces, 3D and array targets
  // are refused. The test uses the base format, so sized depth formats with that base are covered
  // as well.
  if (_vorn_texture_base_format(ctx, internal_format) == GL_DEPTH_COMPONENT && target != GL_TEXTURE_1D &&
      target != GL_PROXY_TEXTURE_1D && target != GL_TEXTURE_2D && target != GL_PROXY_TEXTURE_2D &&
      !is_rectangle(target))
    return r.fail(GL_INVALID_ENUM, "glTexImage(target/internalFormat)");

  // Compressed internal formats may also come through glTexImage, with uncompressed client pixels.
  // The target and border limits of compressed images therefore have to be applied here too.
  if (_vorn_is_compressed_format(ctx, ifmt)) {
    if (!compressed_target_ok(ctx, target))
      return r.fail(GL_INVALID_ENUM, "glTexImage%dD(target)", dims);
    if (border != 0)
      return r.fail(GL_INVALID_OPERATION, "glTexImage%dD(border!=0)", dims);
  }

  // Integer pixel data and integer internal formats must go together. GL_RGBA_INTEGER with
  // GL_RGBA32UI passes, but with GL_RGBA8 it fails, as does GL_RGBA with GL_RGBA32UI. Without the
  // extension the test is skipped.
  if (e.EXT_texture_integer && _vorn_is_integer_pixel_format(format) != is_integer_internal_format(internal_format))
    return r.fail(GL_INVALID_OPERATION, "glTexImage%dD(integer/non-integer format mismatch)", dims);
  return true;
}

void tex_image_common(GLuint dims, GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height,
                      GLsizei depth, GLint border, GLenum format, GLenum type, const GLvoid *pixels) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!prologue(ctx))
    return;
  // Tested before the quiet reporter exists, so a bad target is reported whatever it is. Past this
  // point the target is known to fit dims.
  if (!legal_teximage_target(ctx, dims, target)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexImage%uD(target=%s)", dims, _vorn_enum_to_string(target));
    return;
  }
  // The result is kept and not acted on at once, because a proxy target has to record the failure
  // in its image while a real target simply stops.
  const bool error =
      !teximage_args_valid(ctx, dims, target, level, internal_format, width, height, depth, border, format, type);

  // A proxy call stores no texels and calls none of the TexImage hooks. Its whole outcome is the
  // set of fields in the proxy image, which the application reads back: filled in when the image
  // would be accepted, cleared when not.
  if (_vorn_is_proxy_tex_target(target)) {
    gl_tex_image_record *image = _vorn_get_proxy_tex_image(ctx, target, level);
    if (!image)
      return;
    if (error) {
      _vorn_clear_tex_image(image);
      return;
    }
    const gl_texture_record *proxy = _vorn_current_unit_tex_object(ctx, target);
    // Uses the same format choice and memory test as ready_image, so that the proxy's answer
    // agrees with what a real call with these arguments would get.
    const gl_texel_format f = _vorn_choose_level_format(ctx, proxy, target, level, internal_format, format, type);
    if (f != VORN_FORMAT_NONE && _vorn_tex_image_fits_memory_limit(ctx, f, width, height, depth))
      _vorn_init_tex_image_fields(ctx, target, image, width, height, depth, border, internal_format, f);
    else
      _vorn_clear_tex_image(image);
    return;
  }
  if (error)
    return;

  // The store hook works with pixel transfer state, so pending changes to it are validated before
  // the texture change begins.
  validate_if_pending(ctx, _NEW_PIXEL);
  gl_texture_record *tex = _vorn_current_unit_tex_object(ctx, target);
  // The begin call must be matched by the end call at the bottom. For that reason nothing between
  // the two returns early; a failed step just skips the work that depends on it.
  _vorn_begin_texture_change(ctx);
  // On null, ready_image has already reported the error, so there is nothing left to do but end
  // the change.
  if (gl_tex_image_record *image = ready_image(ctx, tex, target, level, internal_format, format, type, width, height,
                                               depth, border, "glTexImage", dims)) {
    const gl_pixel_store_state *unpack = &ctx->Unpack;
    bool stored = true;
    // The public wrappers pass 1, 2 or 3. The default branch guards against a wrong internal call
    // and clears stored, so that no change is announced for an image that was not written.
    switch (dims) {
    case 1:
      // pixels is handed on unread, null included; in GL a null pointer asks for storage without
      // contents.
      ctx->Driver.TexImage1D(ctx, target, level, internal_format, width, border, format, type, pixels, unpack, tex,
                             image);
      break;
    case 2:
      ctx->Driver.TexImage2D(ctx, target, level, internal_format, width, height, border, format, type, pixels, unpack,
                             tex, image);
      break;
    case 3:
      ctx->Driver.TexImage3D(ctx, target, level, internal_format, width, height, depth, border, format, type, pixels,
                             unpack, tex, image);
      break;
    default: _vorn_report_internal_problem(ctx, "invalid dims=%u in teximage()", dims); stored = false;
    }
    if (stored)
      image_changed(ctx, target, tex, level, true, true);
  }
  _vorn_end_texture_change(ctx);
}

// ---- glTexSubImage ----

// The sizes of a sub-image call (name without its "1D"..."3D"); false when
// one is negative, reported.
bool sizes_valid(gl_context *ctx, const char *name, GLuint dims, GLsizei width, GLsizei height, GLsizei depth) {
  // The table decides by dims which sizes count: with dims 2, width and height are tested and
  // depth is passed over. The first negative size in this order is the one reported.
  const struct {
    GLuint dims;  // the least that reads it
    const char *what;
    GLsizei value;
  } sizes[] = {{1, "width", width}, {2, "height", height}, {3, "depth", depth}};
  for (const auto &size : sizes)
    if (dims >= size.dims && size.value < 0) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s%dD(%s=%d)", name, dims, size.what, size.value);
      return false;
    }
  return true;
}

// Checks of the region against the image (offsets already relative to the
// inner image); false when one failed and was reported.
bool region_valid(gl_context *ctx, const char *name, GLuint dims, const gl_tex_image_record *image, GLint xoffset,
                  GLint yoffset, GLint zoffset, GLint width, GLint height, GLint depth, bool named_offsets) {
  // Width, Height and Depth include the border on both sides, while offsets count from the inner
  // image. For an inner width of 64 with border 1, Width is 66, offsets start at -1 and the end
  // may reach 66 - 1 = 65. An offset of -1 with width 66 therefore covers the full image exactly.
  const GLint b = image->Border;
  char message[80];
  // value: the offset the copy's message names, null for none.
  auto fail = [&](const char *what, const GLint *value) {
    // The two callers word their messages differently: copies ask for the value of a bad offset,
    // glTexSubImage does not. Sum checks pass null, because no single argument is to blame.
    if (named_offsets && value)
      snprintf(message, sizeof message, "%s%uD(%s=%d)", name, dims, what, *value);
    else
      snprintf(message, sizeof message, "%s%uD(%s)", name, dims, what);
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s", message);
    return false;
  };
  // Sums of int arguments are formed wide: an offset near INT_MAX must not
  // wrap back inside the image.
  auto beyond = [&](GLint offset, GLint size, GLint full) { return int64_t{offset} + size > int64_t{full} - b; };
  // The offset is tested before the sum, so the message names the offset itself when it is below
  // the border.
  if (xoffset < -b)
    return fail("xoffset", &xoffset);
  if (beyond(xoffset, width, image->Width))
    return fail("xoffset+width", nullptr);
  // Dimensions the call does not have are skipped; a 1D call is not judged by its placeholder y
  // values.
  if (dims > 1) {
    if (yoffset < -b)
      return fail("yoffset", &yoffset);
    if (beyond(yoffset, height, image->Height))
      return fail("yoffset+height", nullptr);
  }
  if (dims > 2) {
    if (zoffset < -b)
      return fail("zoffset", nullptr);
    if (beyond(zoffset, depth, image->Depth))
      return fail("zoffset+depth", nullptr);
  }
  return true;
}

void tex_sub_image_common(GLuint dims, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                          GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                          const GLvoid *pixels) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!prologue(ctx))
    return;
  if (!legal_texsubimage_target(ctx, dims, target)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexSubImage%uD(target=%s)", dims, _vorn_enum_to_string(target));
    return;
  }
  // Done before the texture change begins, as in glTexImage, so the hook reads current pixel
  // transfer state.
  validate_if_pending(ctx, _NEW_PIXEL);
  if (GLuint(level) >= MAX_TEXTURE_LEVELS) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTexSubImage2D(level=%d)", level);
    return;
  }
  if (!sizes_valid(ctx, "glTexSubImage", dims, width, height, depth))
    return;
  if (!_vorn_format_type_combination_is_legal(ctx, format, type)) {
    _vorn_report_gl_error(ctx, _vorn_is_integer_pixel_format(format) ? GL_INVALID_OPERATION : GL_INVALID_ENUM,
                          "glTexSubImage%dD(incompatible format 0x%x, type 0x%x)", dims, format, type);
    return;
  }

  gl_texture_record *tex = _vorn_current_unit_tex_object(ctx, target);
  _vorn_begin_texture_change(ctx);
  gl_tex_image_record *image = _vorn_tex_image_for_target_level(ctx, tex, target, level);
  // A sub-image call needs a level that was specified earlier, and unlike glTexImage it creates
  // none. This early return has to end the texture change itself.
  if (!image) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glTexSubImage%dD", dims);
    _vorn_end_texture_change(ctx);
    return;
  }
  // Failures from here on are carried in a flag and not returned, so that control still reaches
  // the end of the texture change.
  bool error = !region_valid(ctx, "glTexSubImage", dims, image, xoffset, yoffset, zoffset, width, height, depth, false);
  if (!error && _vorn_format_is_block_compressed(image->TexelFormat)) {
    // Compressed storage is replaced in whole blocks. With 4x4 blocks, xoffset 8 is accepted and 6
    // refused. A width of 6 is refused as well unless the image is itself 6 wide, when the last
    // block is a partial one at the edge.
    GLuint bw = 1, bh = 1;
    _vorn_format_block_dimensions(image->TexelFormat, &bw, &bh);
    if (xoffset % GLint(bw) != 0 || yoffset % GLint(bh) != 0) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glTexSubImage%dD(xoffset = %d, yoffset = %d)", dims, xoffset,
                            yoffset);
      error = true;
    } else if (width % GLint(bw) != 0 && width != image->Width) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glTexSubImage%dD(width = %d)", dims, width);
      error = true;
    } else if (height % GLint(bh) != 0 && height != image->Height) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glTexSubImage%dD(height = %d)", dims, height);
      error = true;
    }
  }
  // A region with a zero size is legal and changes nothing. It passes the checks without an error,
  // but no hook is called and no change is announced.
  if (!error && width > 0 && height > 0 && depth > 0) {
    const GLint b = image->Border;
    const gl_pixel_store_state *unpack = &ctx->Unpack;
    bool stored = true;
    switch (dims) {
    case 1:
      // The border is added because stored texels are counted from the outer edge: with border 1,
      // the application's offset -1 becomes 0.
      ctx->Driver.TexSubImage1D(ctx, target, level, xoffset + b, width, format, type, pixels, unpack, tex, image);
      break;
    case 2:
      ctx->Driver.TexSubImage2D(ctx, target, level, xoffset + b, yoffset + b, width, height, format, type, pixels,
                                unpack, tex, image);
      break;
    case 3:
      ctx->Driver.TexSubImage3D(ctx, target, level, xoffset + b, yoffset + b, zoffset + b, width, height, depth, format,
                                type, pixels, unpack, tex, image);
      break;
    default: _vorn_report_internal_problem(ctx, "unexpected dims in subteximage()"); stored = false;
    }
    // Size and format are unchanged, so completeness stands and the framebuffer walk is left out.
    if (stored)
      image_changed(ctx, target, tex, level, false, false);
  }
  _vorn_end_texture_change(ctx);
}

// ---- glCopyTexImage and glCopyTexSubImage ----

bool read_framebuffer_incomplete(gl_context *ctx) {
  // A read buffer with name 0 is the window system's framebuffer, not one built by the
  // application, so it is not put to the completeness test. A null read buffer also gives false
  // here; the callers test for null themselves later.
  gl_framebuffer_record *fb = ctx->ReadBuffer;
  if (!fb || fb->Name == 0)
    return false;
  // The stored status may be out of date after attachment changes, so it is worked out again
  // before it is read.
  _vorn_test_framebuffer_completeness(ctx, fb);
  return fb->CompletenessStatus != GL_FRAMEBUFFER_COMPLETE;
}

// Tests that a renderbuffer is attached in the slot. With no read buffer the answer is false,
// which callers report as a missing depth or stencil buffer.
bool read_has(const gl_context *ctx, unsigned slot) {
  return ctx->ReadBuffer && ctx->ReadBuffer->Attachment[slot].Renderbuffer;
}

void copy_tex_image_common(GLuint dims, GLenum target, GLint level, GLenum internal_format, GLint x, GLint y,
                           GLsizei width, GLsizei height, GLint border) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!prologue(ctx))
    return;
  // Buffer state is included because the texels come from the read framebuffer, whose derived
  // state must be current before the checks below look at it.
  validate_if_pending(ctx, _NEW_PIXEL | _NEW_BUFFERS);
  if (!legal_texsubimage_target(ctx, dims, target)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glCopyTexImage%uD(target=%s)", dims, _vorn_enum_to_string(target));
    return;
  }
  // Never quiet on this path, so a check that goes through it always raises its error.
  const check_reporter r{ctx, false};
  if (GLuint(level) >= MAX_TEXTURE_LEVELS) {
    r.fail(GL_INVALID_VALUE, "glCopyTexImage%dD(level=%d)", dims, level);
    return;
  }
  if (read_framebuffer_incomplete(ctx)) {
    r.fail(GL_INVALID_FRAMEBUFFER_OPERATION, "glCopyTexImage%dD(invalid readbuffer)", dims);
    return;
  }
  if (GLuint(border) > 1 || (border != 0 && is_rectangle(target)))
    return;
  // The base format has two uses below: it tells which source buffer the copy needs, and it stands
  // in for the pixel format in the size test.
  const GLint base = _vorn_texture_base_format(ctx, GLint(internal_format));
  if (base < 0) {
    r.fail(GL_INVALID_VALUE, "glCopyTexImage%dD(internalFormat)", dims);
    return;
  }
  if (!ctx->ReadBuffer || !_vorn_source_buffer_exists(ctx, GLenum(base))) {
    r.fail(GL_INVALID_OPERATION, "glCopyTexImage%dD(missing readbuffer)", dims);
    return;
  }
  // A copy has no client format or type, so the base format and GL_FLOAT are given to the size
  // test in their place. A copied image is one slice, hence depth 1.
  if (!size_ok(ctx, target, level, GLint(internal_format), GLenum(base), GL_FLOAT, width, height, 1, border)) {
    if (dims == 1)
      r.fail(GL_INVALID_VALUE, "glCopyTexImage1D(width=%d)", width);
    else
      r.fail(GL_INVALID_VALUE, "glCopyTexImage2D(width=%d, height=%d)", width, height);
    return;
  }
  if (_vorn_is_compressed_format(ctx, internal_format)) {
    if (!compressed_target_ok(ctx, target)) {
      r.fail(GL_INVALID_ENUM, "glCopyTexImage%dD(target)", dims);
      return;
    }
    if (border != 0) {
      r.fail(GL_INVALID_OPERATION, "glCopyTexImage%dD(border!=0)", dims);
      return;
    }
  } else if (_vorn_is_depth_internal_format(internal_format)) {
    // A color read buffer cannot supply depth values, so the depth attachment has to be there
    // before the old image is freed.
    if (!read_has(ctx, BUFFER_DEPTH)) {
      r.fail(GL_INVALID_OPERATION, "glCopyTexImage%dD(no depth)", dims);
      return;
    }
  } else if (_vorn_is_depth_stencil_format(internal_format)) {
    if (!read_has(ctx, BUFFER_DEPTH) || !read_has(ctx, BUFFER_STENCIL)) {
      r.fail(GL_INVALID_OPERATION, "glCopyTexImage%dD(no depth/stencil buffer)", dims);
      return;
    }
  }

  gl_texture_record *tex = _vorn_current_unit_tex_object(ctx, target);
  // The checks above need just the arguments and the read framebuffer, so they are finished before
  // the change begins. From here on, control must reach the matching end call.
  _vorn_begin_texture_change(ctx);
  // Prepares the record and frees the old texels; the copy hooks are not passed the record but
  // find the image through target and level. Format and type are 0 because the source is a
  // framebuffer and not client memory.
  if (ready_image(ctx, tex, target, level, GLint(internal_format), 0, 0, width, height, 1, border, "glCopyTexImage",
                  dims)) {
    if (dims == 1)
      ctx->Driver.CopyTexImage1D(ctx, target, level, internal_format, x, y, width, border);
    else
      ctx->Driver.CopyTexImage2D(ctx, target, level, internal_format, x, y, width, height, border);
    image_changed(ctx, target, tex, level, true, true);
  }
  _vorn_end_texture_change(ctx);
}

void copy_tex_sub_image_common(GLuint dims, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                               GLint x, GLint y, GLsizei width, GLsizei height) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!prologue(ctx))
    return;
  validate_if_pending(ctx, _NEW_PIXEL | _NEW_BUFFERS);
  // Tested ahead of the target and level, so a call with both an incomplete read framebuffer and a
  // bad target reports the framebuffer error.
  if (read_framebuffer_incomplete(ctx)) {
    _vorn_report_gl_error(ctx, GL_INVALID_FRAMEBUFFER_OPERATION, "glCopyTexImage%dD(invalid readbuffer)", dims);
    return;
  }
  if (!legal_texsubimage_target(ctx, dims, target)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glCopyTexSubImage%uD(target=%s)", dims, _vorn_enum_to_string(target));
    return;
  }
  if (GLuint(level) >= MAX_TEXTURE_LEVELS) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glCopyTexSubImage%dD(level=%d)", dims, level);
    return;
  }

  gl_texture_record *tex = _vorn_current_unit_tex_object(ctx, target);
  _vorn_begin_texture_change(ctx);
  // Every failed check below ends the call at the unlock.
  [&] {
    // Looked up after the change has begun, so that the image checked below is the same one the
    // driver writes to.
    gl_tex_image_record *image = _vorn_tex_image_for_target_level(ctx, tex, target, level);
    if (!image) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glCopyTexSubImage%dD(undefined texture level: %d)", dims,
                            level);
      return;
    }
    // There is no depth argument in a copy: even the 3D form writes a single slice, so depth 1 is
    // used here and in the region check.
    if (!sizes_valid(ctx, "glCopyTexSubImage", dims, width, height, 1))
      return;
    if (!region_valid(ctx, "glCopyTexSubImage", dims, image, xoffset, yoffset, zoffset, width, height, 1, true))
      return;
    if (_vorn_format_is_block_compressed(image->TexelFormat)) {
      if (xoffset % 4 != 0 || yoffset % 4 != 0) {
        _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glCopyTexSubImage%dD(xoffset or yoffset)", dims);
        return;
      }
      if (width % 4 != 0 && width != image->Width) {
        _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glCopyTexSubImage%dD(width)", dims);
        return;
      }
      if (height % 4 != 0 && height != image->Height) {
        _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glCopyTexSubImage%dD(height)", dims);
        return;
      }
    }
    // A framebuffer copy cannot produce the packed YCbCr layout, so such images are refused as
    // destinations.
    if (image->InternalFormat == GL_YCBCR_VORN) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glCopyTexSubImage2D");
      return;
    }
    // The source needed follows from the base format of the existing image, since a sub-image copy
    // has no internal format argument of its own.
    if (!ctx->ReadBuffer || !_vorn_source_buffer_exists(ctx, image->_BaseFormat)) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glCopyTexSubImage%dD(missing readbuffer, format=0x%x)", dims,
                            image->_BaseFormat);
      return;
    }
    if (image->_BaseFormat == GL_DEPTH_COMPONENT && !read_has(ctx, BUFFER_DEPTH)) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glCopyTexSubImage%dD(no depth buffer)", dims);
      return;
    }
    // Both attachments are needed, because a depth-stencil texel takes a value from each of them.
    if (image->_BaseFormat == GL_DEPTH_STENCIL && (!read_has(ctx, BUFFER_DEPTH) || !read_has(ctx, BUFFER_STENCIL))) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glCopyTexSubImage%dD(no depth/stencil buffer)", dims);
      return;
    }
    // An integer image has to be filled from an integer color buffer, as no conversion from other
    // buffers is offered. A read framebuffer without a color renderbuffer to read fails the same
    // test.
    if (_vorn_format_is_integer_color(image->TexelFormat)) {
      const gl_renderbuffer_record *rb = ctx->ReadBuffer ? ctx->ReadBuffer->ReadRenderbuffer : nullptr;
      if (!rb || !_vorn_format_is_integer_color(gl_texel_format(rb->Format))) {
        _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glCopyTexSubImage%dD(source buffer is not integer format)",
                              dims);
        return;
      }
    }
    // The checks above use offsets relative to the inner image, so the border is added only after
    // them. Adding it earlier would shift the allowed range. Offsets for dimensions the call lacks
    // stay 0.
    const GLint b = image->Border;
    xoffset += b;
    if (dims > 1)
      yoffset += b;
    if (dims > 2)
      zoffset += b;
    // Clipping changes the offsets, source position and size in place, so the hooks below must use
    // the updated values. False means that nothing is left to copy: the call then ends without an
    // error and without announcing a change.
    if (!_vorn_clip_copy_tex_source_rect(ctx, &xoffset, &yoffset, &x, &y, &width, &height))
      return;
    switch (dims) {
    case 1: ctx->Driver.CopyTexSubImage1D(ctx, target, level, xoffset, x, y, width); break;
    case 2: ctx->Driver.CopyTexSubImage2D(ctx, target, level, xoffset, yoffset, x, y, width, height); break;
    case 3: ctx->Driver.CopyTexSubImage3D(ctx, target, level, xoffset, yoffset, zoffset, x, y, width, height); break;
    default: _vorn_report_internal_problem(ctx, "bad dims in copytexsubimage()"); return;
    }
    // Reached once a hook has run; the default branch returns before it. Size and format are kept,
    // so completeness is not reset.
    image_changed(ctx, target, tex, level, false, false);
  }();
  _vorn_end_texture_change(ctx);
}

// ---- glCompressedTexImage and glCompressedTexSubImage ----

// The error code of the first failed check, or GL_NO_ERROR.
GLenum compressed_teximage_error(gl_context *ctx, GLenum target, GLint level, GLenum internal_format, GLsizei width,
                                 GLsizei height, GLsizei depth, GLint border, GLsizei image_size) {
  // The limit is the level count of this very target, which can be lower than the general maximum
  // used by the other entry points.
  if (level < 0 || level >= _vorn_max_tex_levels_for_target(ctx, target))
    return GL_INVALID_VALUE;
  if (!compressed_target_ok(ctx, target))
    return GL_INVALID_ENUM;
  // The format must be known as a compressed one and also have a base format in this context;
  // failing either gives the same error code.
  if (!_vorn_is_compressed_format(ctx, internal_format) || _vorn_texture_base_format(ctx, GLint(internal_format)) < 0)
    return GL_INVALID_ENUM;
  if (border != 0)
    return GL_INVALID_VALUE;
  if (is_cube_face(target) && width != height)
    return GL_INVALID_VALUE;
  if (width < 0 || height < 0 || depth < 0)
    return GL_INVALID_VALUE;
  // Block size is taken from the format the driver would store. Format and type are 0 because the
  // data is already encoded and has no client pixel layout.
  const auto chosen = gl_texel_format(ctx->Driver.ChooseTextureFormat(ctx, GLint(internal_format), 0, 0));
  GLuint bw = 1, bh = 1;
  _vorn_format_block_dimensions(chosen, &bw, &bh);
  // Sizes up to one block pass, which lets small mipmap levels through; larger ones must be whole
  // blocks. For a block width of 4, widths 1, 2, 4 and 8 pass and 6 is refused. The sign check
  // above makes the casts harmless to the comparison.
  if ((GLuint(width) > bw && GLuint(width) % bw != 0) || (GLuint(height) > bh && GLuint(height) % bh != 0))
    return GL_INVALID_OPERATION;
  if (!ctx->Driver.CheckProxyTexImage(ctx, get_proxy_target(target), level, GLint(internal_format), 0, 0, width, height,
                                      depth, 0))
    return GL_INVALID_OPERATION;
  // The byte count must match exactly, worked out from the format the application named, since
  // that is how its data is laid out. With 4x4 blocks of 8 bytes, an 8x8 image takes 2 * 2 * 8 =
  // 32 bytes. The sign is tested first because the cast would turn a negative count into a large
  // one.
  if (image_size < 0 ||
      GLuint(image_size) != _vorn_format_image_size(_vorn_compressed_glenum_to_format(internal_format), GLuint(width),
                                                    GLuint(height), GLuint(depth)))
    return GL_INVALID_VALUE;
  return GL_NO_ERROR;
}

void compressed_tex_image_common(GLuint dims, GLenum target, GLint level, GLenum internal_format, GLsizei width,
                                 GLsizei height, GLsizei depth, GLint border, GLsizei image_size, const GLvoid *data) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!prologue(ctx))
    return;
  if (!legal_teximage_target(ctx, dims, target)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glCompressedTexImage%uD(target=%s)", dims,
                          _vorn_enum_to_string(target));
    return;
  }
  // The check returns a code and reports nothing itself, so the same function serves real targets,
  // which raise the code, and proxies, which keep silent.
  const GLenum error =
      compressed_teximage_error(ctx, target, level, internal_format, width, height, depth, border, image_size);

  if (_vorn_is_proxy_tex_target(target)) {
    bool failed = error != GL_NO_ERROR;
    if (!failed) {
      // The arguments alone do not settle the answer: an image that passes them may still be too
      // large for the memory limit, which depends on the storage format.
      const gl_texture_record *proxy = _vorn_current_unit_tex_object(ctx, target);
      const gl_texel_format f = _vorn_choose_level_format(ctx, proxy, target, level, GLint(internal_format), 0, 0);
      failed = !_vorn_tex_image_fits_memory_limit(ctx, f, width, height, depth);
    }
    gl_tex_image_record *image = _vorn_get_proxy_tex_image(ctx, target, level);
    if (!image)
      return;
    if (failed)
      _vorn_clear_tex_image(image);
    else
      _vorn_init_tex_image_fields(ctx, target, image, width, height, depth, border, GLint(internal_format),
                                  VORN_FORMAT_NONE);
    return;
  }
  if (error != GL_NO_ERROR) {
    _vorn_report_gl_error(ctx, error, "glCompressedTexImage%uD", dims);
    return;
  }

  gl_texture_record *tex = _vorn_current_unit_tex_object(ctx, target);
  _vorn_begin_texture_change(ctx);
  // ready_image runs after the byte count has been verified, so a call with a wrong image_size
  // leaves the previous image as it was.
  if (gl_tex_image_record *image = ready_image(ctx, tex, target, level, GLint(internal_format), 0, 0, width, height,
                                               depth, border, "glCompressedTexImage", dims)) {
    // As in tex_image_common, a change is announced only when one of the hooks was really called.
    bool stored = true;
    switch (dims) {
    case 1:
      ctx->Driver.CompressedTexImage1D(ctx, target, level, GLint(internal_format), width, border, image_size, data, tex,
                                       image);
      break;
    case 2:
      ctx->Driver.CompressedTexImage2D(ctx, target, level, GLint(internal_format), width, height, border, image_size,
                                       data, tex, image);
      break;
    case 3:
      ctx->Driver.CompressedTexImage3D(ctx, target, level, GLint(internal_format), width, height, depth, border,
                                       image_size, data, tex, image);
      break;
    default: _vorn_report_internal_problem(ctx, "bad dims in compressedteximage"); stored = false;
    }
    if (stored)
      image_changed(ctx, target, tex, level, true, false);
  }
  _vorn_end_texture_change(ctx);
}

// Holds the checks that need no image, so they run before the texture is looked up. The comparison
// with the actual image follows in compressed_tex_sub_image_common.
GLenum compressed_sub_image_error(gl_context *ctx, GLuint dims, GLenum target, GLint level, GLint xoffset,
                                  GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLsizei image_size) {
  // 1D and 3D updates end here with GL_INVALID_ENUM, whatever their other arguments are.
  if (dims != 2)
    return GL_INVALID_ENUM;
  GLint limit;
  // Proxy images hold no texels to change.
  if (target == GL_TEXTURE_2D)
    limit = GLint(ctx->Const.MaxTextureLevels);
  else if (is_cube_face(target) && ctx->Extensions.ARB_texture_cube_map)
    limit = GLint(ctx->Const.MaxCubeTextureLevels);
  else
    return GL_INVALID_ENUM;
  if (!_vorn_is_compressed_format(ctx, format))
    return GL_INVALID_ENUM;
  // The largest size follows from the number of levels, as each level halves the one before down
  // to 1. With 13 levels the limit is 1 << 12 = 4096.
  const GLint max_size = GLint(1) << (limit - 1);
  // Zero sizes are an error here, unlike in glTexSubImage, where an empty region is accepted and
  // does nothing.
  if (width < 1 || width > max_size || height < 1 || height > max_size || level < 0 || level >= limit)
    return GL_INVALID_VALUE;
  const gl_texel_format f = _vorn_compressed_glenum_to_format(format);
  GLuint bw = 1, bh = 1;
  _vorn_format_block_dimensions(f, &bw, &bh);
  // An update must start on a block boundary, since blocks cannot be split: with a block width of
  // 4, offset 4 passes and 2 does not.
  if (xoffset < 0 || GLuint(xoffset) % bw != 0)
    return GL_INVALID_VALUE;
  // Sizes 1 and 2 are let through although they are not whole blocks, because the smallest mipmap
  // levels have them. bad_size in the caller later accepts them just for images of that very size.
  if (GLuint(width) % bw != 0 && width != 1 && width != 2)
    return GL_INVALID_VALUE;
  if (GLuint(height) % bh != 0 && height != 1 && height != 2)
    return GL_INVALID_VALUE;
  // Compares with the size of the region, not of the whole image, in the format the data is said
  // to have. A short or long buffer is refused before the driver reads it.
  if (image_size < 0 || GLuint(image_size) != _vorn_format_image_size(f, GLuint(width), GLuint(height), GLuint(depth)))
    return GL_INVALID_VALUE;
  return GL_NO_ERROR;
}

void compressed_tex_sub_image_common(GLuint dims, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                     GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                                     GLsizei image_size, const GLvoid *data) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!prologue(ctx))
    return;
  // These checks need no texture, so a call that fails them returns before the change begins and
  // has nothing to undo.
  const GLenum error =
      compressed_sub_image_error(ctx, dims, target, level, xoffset, width, height, depth, format, image_size);
  if (error != GL_NO_ERROR) {
    _vorn_report_gl_error(ctx, error, "glCompressedTexSubImage%uD", dims);
    return;
  }
  gl_texture_record *tex = _vorn_current_unit_tex_object(ctx, target);
  _vorn_begin_texture_change(ctx);
  // The lambda gives the image checks one common way out: a return inside it leads to the end call
  // below, so the change is ended on each path.
  [&] {
    gl_tex_image_record *image = _vorn_tex_image_for_target_level(ctx, tex, target, level);
    if (!image) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glCompressedTexSubImage%uD", dims);
      return;
    }
    // Compressed blocks are stored as given, with no conversion, so the data must have the
    // internal format the image was specified with.
    if (GLint(format) != image->InternalFormat) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glCompressedTexSubImage%uD(format=0x%x)", dims, format);
      return;
    }
    // Sizes 1 and 2 must equal the full image size, and no size may exceed it. A width of 2 passes
    // for an image 2 wide but fails for one 8 wide, and a width of 12 fails for both.
    auto bad_size = [](GLint size, GLint full) { return ((size == 1 || size == 2) && size != full) || size > full; };
    if (bad_size(width, image->Width)) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glCompressedTexSubImage%uD(width=%d)", dims, width);
      return;
    }
    if (dims > 1 && bad_size(height, image->Height)) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glCompressedTexSubImage%uD(height=%d)", dims, height);
      return;
    }
    if (dims > 2 && bad_size(depth, image->Depth)) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glCompressedTexSubImage%uD(depth=%d)", dims, depth);
      return;
    }
    // The region must also lie inside the image before the driver writes.
    auto beyond = [](GLint offset, GLint size, GLint full) { return int64_t{offset} + size > full; };
    // A negative xoffset was already refused by compressed_sub_image_error, so only yoffset and
    // zoffset are tested for sign here. The sums are 64-bit, so an offset near INT_MAX cannot wrap
    // to a small value and pass.
    if (beyond(xoffset, width, image->Width) || yoffset < 0 || beyond(yoffset, height, image->Height) || zoffset < 0 ||
        beyond(zoffset, depth, image->Depth)) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glCompressedTexSubImage%uD(offset)", dims);
      return;
    }
    if (height < 1 || depth < 1)
      return;
    // Stays false unless the driver's hook has run, so no change is announced for texels that were
    // not written.
    bool stored = false;
    if (dims == 2 && ctx->Driver.CompressedTexSubImage2D) {
      ctx->Driver.CompressedTexSubImage2D(ctx, target, level, xoffset, yoffset, width, height, format, image_size, data,
                                          tex, image);
      stored = true;
    }
    if (stored)
      image_changed(ctx, target, tex, level, false, false);
  }();
  _vorn_end_texture_change(ctx);
}

}  // namespace

void _vorn_TexImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border, GLenum format,
                      GLenum type, const GLvoid *pixels) {
  // Lower-dimensional calls pass 1 for the sizes they lack. The size and memory checks then work
  // on all three sizes, and a zero there would make the image count as empty.
  tex_image_common(1, target, level, internalFormat, width, 1, 1, border, format, type, pixels);
}
void _vorn_TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                      GLenum format, GLenum type, const GLvoid *pixels) {
  tex_image_common(2, target, level, internalFormat, width, height, 1, border, format, type, pixels);
}
void _vorn_TexImage3D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLsizei depth,
                      GLint border, GLenum format, GLenum type, const GLvoid *pixels) {
  tex_image_common(3, target, level, internalFormat, width, height, depth, border, format, type, pixels);
}
void _vorn_TexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type,
                         const GLvoid *pixels) {
  // Missing offsets are 0 and missing sizes 1. The shared code tests that width, height and depth
  // are all above 0 before it writes, so a 0 here would turn the call into a no-op.
  tex_sub_image_common(1, target, level, xoffset, 0, 0, width, 1, 1, format, type, pixels);
}
void _vorn_TexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                         GLenum format, GLenum type, const GLvoid *pixels) {
  tex_sub_image_common(2, target, level, xoffset, yoffset, 0, width, height, 1, format, type, pixels);
}
void _vorn_TexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                         GLsizei height, GLsizei depth, GLenum format, GLenum type, const GLvoid *pixels) {
  tex_sub_image_common(3, target, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels);
}
void _vorn_CopyTexImage1D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width,
                          GLint border) {
  copy_tex_image_common(1, target, level, internalFormat, x, y, width, 1, border);
}
void _vorn_CopyTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width,
                          GLsizei height, GLint border) {
  copy_tex_image_common(2, target, level, internalFormat, x, y, width, height, border);
}
void _vorn_CopyTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width) {
  copy_tex_sub_image_common(1, target, level, xoffset, 0, 0, x, y, width, 1);
}
void _vorn_CopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width,
                             GLsizei height) {
  copy_tex_sub_image_common(2, target, level, xoffset, yoffset, 0, x, y, width, height);
}
void _vorn_CopyTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLint x, GLint y,
                             GLsizei width, GLsizei height) {
  // Just one slice is written, the one at zoffset; width and height describe the rectangle read
  // from the framebuffer.
  copy_tex_sub_image_common(3, target, level, xoffset, yoffset, zoffset, x, y, width, height);
}
void _vorn_CompressedTexImage1DARB(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLint border,
                                   GLsizei imageSize, const GLvoid *data) {
  // Passes the target check for 1D targets, but compressed_target_ok accepts no 1D target, so the
  // call ends in an error or, for a proxy, in a cleared image.
  compressed_tex_image_common(1, target, level, internalFormat, width, 1, 1, border, imageSize, data);
}
void _vorn_CompressedTexImage2DARB(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLsizei height,
                                   GLint border, GLsizei imageSize, const GLvoid *data) {
  compressed_tex_image_common(2, target, level, internalFormat, width, height, 1, border, imageSize, data);
}
void _vorn_CompressedTexImage3DARB(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLsizei height,
                                   GLsizei depth, GLint border, GLsizei imageSize, const GLvoid *data) {
  compressed_tex_image_common(3, target, level, internalFormat, width, height, depth, border, imageSize, data);
}
void _vorn_CompressedTexSubImage1DARB(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                                      GLsizei imageSize, const GLvoid *data) {
  // Refused by the dims test in compressed_sub_image_error, so no texture is changed through this
  // entry point.
  compressed_tex_sub_image_common(1, target, level, xoffset, 0, 0, width, 1, 1, format, imageSize, data);
}
void _vorn_CompressedTexSubImage2DARB(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                      GLsizei height, GLenum format, GLsizei imageSize, const GLvoid *data) {
  compressed_tex_sub_image_common(2, target, level, xoffset, yoffset, 0, width, height, 1, format, imageSize, data);
}
void _vorn_CompressedTexSubImage3DARB(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                      GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLsizei imageSize,
                                      const GLvoid *data) {
  // Like the 1D form, this is refused at the dims test before a texture is looked up.
  compressed_tex_sub_image_common(3, target, level, xoffset, yoffset, zoffset, width, height, depth, format, imageSize,
                                  data);
}

// Makes an EGL image the contents of level 0 of the bound 2D texture. There are no size or format
// arguments, so none of the record's fields are set here; the record goes to the driver hook
// together with the EGL image handle.
void _vorn_EGLImageTargetTexture2DOES(GLenum target, GLeglImageOES egl_image) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!prologue(ctx))
    return;
  // Tested before the target, so a context without the extension gives the same error for any
  // target.
  if (!ctx->Extensions.OES_EGL_image) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glEGLImageTargetTexture2DOES(unsupported)");
    return;
  }
  if (target != GL_TEXTURE_2D) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glEGLImageTargetTexture2D(target=%d)", target);
    return;
  }
  validate_if_pending(ctx, _NEW_PIXEL);
  gl_texture_record *tex = _vorn_current_unit_tex_object(ctx, target);
  _vorn_begin_texture_change(ctx);
  // Level 0 is created when the texture has none yet, so the call also works on a texture that was
  // just generated and bound.
  gl_tex_image_record *image = _vorn_get_or_create_tex_image(ctx, tex, target, 0);
  if (!image) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glEGLImageTargetTexture2D");
  } else {
    // Texels from an earlier glTexImage call are released before the driver attaches the EGL image
    // to the same record.
    if (image->Data)
      ctx->Driver.FreeTexImageData(ctx, image);
    // Only drivers that turn the extension on install the hook.
    if (ctx->Driver.EGLImageTargetTexture2D)
      ctx->Driver.EGLImageTargetTexture2D(ctx, GL_TEXTURE_2D, tex, image, egl_image);
    // The attached image may differ in size or format from the one before, so completeness must be
    // worked out again and the texture state marked as changed.
    tex->_Complete = 0;
    ctx->NewState |= _NEW_TEXTURE;
  }
  _vorn_end_texture_change(ctx);
}
