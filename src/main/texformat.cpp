// Default texture format choice and the compressed-format helpers.
#include "main/texformat.h"

#include "main/errors.h"

namespace {

using extension_flag = uint8_t gl_extension_flags::*;
using E = gl_extension_flags;

// Where the stored format depends on more than the internal format.
enum class pick : uint8_t {
  // The row's own format is the result, moved on by step where that is set. The two float ranges
  // also use this value but take their formats from float_formats.
  fixed,
  compressed_rgb,
  compressed_rgba,
  ycbcr,
  compressed_srgb,
  compressed_srgb_alpha,
  srgb_dxt,  // only while S3TC is on as well
};

// What must hold in the context before a row can match: nothing, a set flag in ctx->Extensions, or
// a version above 3.0.
enum class gate : uint8_t { none, extension, version_above_30 };

// Internal formats lo..hi store as format, or with step 1 as consecutive
// formats from it.
struct choice_row {
  // Both ends are inclusive. The distance of an enum from lo serves as an index in stepped and
  // float rows, so those ranges rely on consecutive enum values in the same order as their
  // formats.
  GLenum lo, hi;
  // VORN_FORMAT_NONE in rows whose format is worked out in row_format, which are those built by
  // special() and the two float ranges.
  gl_texel_format format;
  gate when;
  // Must be non-null when the gate is gate::extension, because row_applies reads the flag through
  // it. It is null for the other gates. row_format also compares it to recognise the float rows.
  extension_flag ext;
  pick how;
  // With 0 the whole range shares one format. With 1 each enum after lo moves one format further.
  uint8_t step;
};

// An unconditional row that maps the whole range to one format, whatever the extensions or
// version.
constexpr choice_row any(GLenum lo, GLenum hi, gl_texel_format f) {
  return {lo, hi, f, gate::none, nullptr, pick::fixed, 0};
}
constexpr choice_row one(GLenum e, gl_texel_format f) { return any(e, e, f); }
// Leaving out step gives the many-to-one form. Passing 1 needs the formats after f to be declared
// in the same order as the enums after lo.
constexpr choice_row ext(GLenum lo, GLenum hi, gl_texel_format f, extension_flag x, uint8_t step = 0) {
  return {lo, hi, f, gate::extension, x, pick::fixed, step};
}
// The gate follows from x: without a flag the row is open to every context, so a null member
// pointer is never read. The format stays VORN_FORMAT_NONE because row_format picks it from how.
constexpr choice_row special(GLenum e, pick how, extension_flag x = nullptr) {
  return {e, e, VORN_FORMAT_NONE, x ? gate::extension : gate::none, x, how, 0};
}
// Depends on the context version alone, so no extension flag is needed to reach the row.
constexpr choice_row versioned(GLenum e, gl_texel_format f) {
  return {e, e, f, gate::version_above_30, nullptr, pick::fixed, 0};
}

// First matching row wins.
constexpr choice_row choice_rows[] = {
    one(4, VORN_FORMAT_RGBA8888),
    one(GL_RGBA, VORN_FORMAT_RGBA8888),
    one(GL_RGBA8, VORN_FORMAT_RGBA8888),
    one(GL_RGB10_A2, VORN_FORMAT_RGBA_16),
    one(GL_RGBA12, VORN_FORMAT_RGBA_16),
    one(GL_RGBA16, VORN_FORMAT_RGBA_16),
    one(GL_RGB10, VORN_FORMAT_RGBA_16),
    one(GL_RGB12, VORN_FORMAT_RGBA_16),
    one(GL_RGB16, VORN_FORMAT_RGBA_16),
    one(GL_RGBA4, VORN_FORMAT_ARGB4444),
    one(GL_RGBA2, VORN_FORMAT_ARGB4444_REV),
    one(GL_RGB5_A1, VORN_FORMAT_ARGB1555),
    one(3, VORN_FORMAT_RGB888),
    one(GL_RGB, VORN_FORMAT_RGB888),
    one(GL_RGB8, VORN_FORMAT_RGB888),
    one(GL_RGB5, VORN_FORMAT_RGB565),
    one(GL_RGB4, VORN_FORMAT_RGB565_REV),
    one(GL_R3_G3_B2, VORN_FORMAT_RGB332),
    one(GL_ALPHA, VORN_FORMAT_A8),
    any(GL_ALPHA4, GL_ALPHA16, VORN_FORMAT_A8),
    one(1, VORN_FORMAT_L8),
    one(GL_LUMINANCE, VORN_FORMAT_L8),
    any(GL_LUMINANCE4, GL_LUMINANCE16, VORN_FORMAT_L8),
    one(2, VORN_FORMAT_AL88),
    one(GL_LUMINANCE_ALPHA, VORN_FORMAT_AL88),
    any(GL_LUMINANCE4_ALPHA4, GL_LUMINANCE8_ALPHA8, VORN_FORMAT_AL88),
    any(GL_LUMINANCE12_ALPHA4, GL_LUMINANCE16_ALPHA16, VORN_FORMAT_AL1616),
    one(GL_INTENSITY, VORN_FORMAT_I8),
    any(GL_INTENSITY4, GL_INTENSITY16, VORN_FORMAT_I8),
    one(GL_COLOR_INDEX, VORN_FORMAT_CI8),
    any(GL_COLOR_INDEX1_EXT, GL_COLOR_INDEX16_EXT, VORN_FORMAT_CI8),
    ext(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT16, VORN_FORMAT_Z16, &E::ARB_depth_texture),
    ext(GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, VORN_FORMAT_Z32, &E::ARB_depth_texture),
    ext(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT32, VORN_FORMAT_Z32, &E::ARB_depth_texture),
    one(GL_COMPRESSED_ALPHA, VORN_FORMAT_A8),
    one(GL_COMPRESSED_LUMINANCE, VORN_FORMAT_L8),
    one(GL_COMPRESSED_LUMINANCE_ALPHA, VORN_FORMAT_AL88),
    one(GL_COMPRESSED_INTENSITY, VORN_FORMAT_I8),
    special(GL_COMPRESSED_RGB, pick::compressed_rgb),
    special(GL_COMPRESSED_RGBA, pick::compressed_rgba),
    special(GL_YCBCR_VORN, pick::ycbcr, &E::VORN_ycbcr_texture),
    ext(GL_COMPRESSED_RGB_FXT1_3DFX, GL_COMPRESSED_RGB_FXT1_3DFX, VORN_FORMAT_RGB_FXT1,
        &E::TDFX_texture_compression_FXT1),
    ext(GL_COMPRESSED_RGBA_FXT1_3DFX, GL_COMPRESSED_RGBA_FXT1_3DFX, VORN_FORMAT_RGBA_FXT1,
        &E::TDFX_texture_compression_FXT1),
    ext(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, VORN_FORMAT_RGB_DXT1,
        &E::EXT_texture_compression_s3tc, 1),
    ext(GL_RGB_S3TC, GL_RGB4_S3TC, VORN_FORMAT_RGB_DXT1, &E::S3_s3tc),
    ext(GL_RGBA_S3TC, GL_RGBA4_S3TC, VORN_FORMAT_RGBA_DXT3, &E::S3_s3tc),
    // Six forms each, in the order of float_formats.
    ext(GL_RGBA32F, GL_LUMINANCE_ALPHA32F_ARB, VORN_FORMAT_NONE, &E::VORNX_texture_float),
    ext(GL_RGBA16F, GL_LUMINANCE_ALPHA16F_ARB, VORN_FORMAT_NONE, &E::VORNX_texture_float),
    ext(GL_DEPTH_STENCIL, GL_DEPTH_STENCIL, VORN_FORMAT_Z24_S8, &E::EXT_packed_depth_stencil),
    ext(GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, VORN_FORMAT_Z24_S8, &E::EXT_packed_depth_stencil),
    ext(GL_DUDV_ATI, GL_DUDV_ATI, VORN_FORMAT_DUDV8, &E::ATI_envmap_bumpmap),
    ext(GL_DU8DV8_ATI, GL_DU8DV8_ATI, VORN_FORMAT_DUDV8, &E::ATI_envmap_bumpmap),
    ext(GL_RGBA_SNORM, GL_RGBA_SNORM, VORN_FORMAT_SIGNED_RGBA8888, &E::VORN_texture_signed_rgba),
    ext(GL_RGBA8_SNORM, GL_RGBA8_SNORM, VORN_FORMAT_SIGNED_RGBA8888, &E::VORN_texture_signed_rgba),
    versioned(GL_RED_SNORM, VORN_FORMAT_SIGNED_R8),
    versioned(GL_R8_SNORM, VORN_FORMAT_SIGNED_R8),
    versioned(GL_RG_SNORM, VORN_FORMAT_SIGNED_RG88),
    versioned(GL_RG8_SNORM, VORN_FORMAT_SIGNED_RG88),
    versioned(GL_RGB_SNORM, VORN_FORMAT_SIGNED_RGBX8888),
    versioned(GL_RGB8_SNORM, VORN_FORMAT_SIGNED_RGBX8888),
    versioned(GL_RGBA_SNORM, VORN_FORMAT_SIGNED_RGBA8888),
    versioned(GL_RGBA8_SNORM, VORN_FORMAT_SIGNED_RGBA8888),
    versioned(GL_R16_SNORM, VORN_FORMAT_SIGNED_R_16),
    versioned(GL_RG16_SNORM, VORN_FORMAT_SIGNED_RG_16),
    versioned(GL_RGB16_SNORM, VORN_FORMAT_SIGNED_RGB_16),
    versioned(GL_RGBA16_SNORM, VORN_FORMAT_SIGNED_RGBA_16),
    ext(GL_SRGB, GL_SRGB8, VORN_FORMAT_SRGB8, &E::EXT_texture_sRGB),
    ext(GL_SRGB_ALPHA, GL_SRGB8_ALPHA8, VORN_FORMAT_SRGBA8, &E::EXT_texture_sRGB),
    ext(GL_SLUMINANCE_ALPHA, GL_SLUMINANCE_ALPHA, VORN_FORMAT_SLA8, &E::EXT_texture_sRGB),
    ext(GL_SLUMINANCE8_ALPHA8, GL_SLUMINANCE8_ALPHA8, VORN_FORMAT_SLA8, &E::EXT_texture_sRGB),
    ext(GL_COMPRESSED_SLUMINANCE_ALPHA, GL_COMPRESSED_SLUMINANCE_ALPHA, VORN_FORMAT_SLA8, &E::EXT_texture_sRGB),
    ext(GL_SLUMINANCE, GL_SLUMINANCE, VORN_FORMAT_SL8, &E::EXT_texture_sRGB),
    ext(GL_SLUMINANCE8, GL_SLUMINANCE8, VORN_FORMAT_SL8, &E::EXT_texture_sRGB),
    ext(GL_COMPRESSED_SLUMINANCE, GL_COMPRESSED_SLUMINANCE, VORN_FORMAT_SL8, &E::EXT_texture_sRGB),
    special(GL_COMPRESSED_SRGB, pick::compressed_srgb, &E::EXT_texture_sRGB),
    special(GL_COMPRESSED_SRGB_ALPHA, pick::compressed_srgb_alpha, &E::EXT_texture_sRGB),
    {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, VORN_FORMAT_SRGB_DXT1, gate::extension,
     &E::EXT_texture_sRGB, pick::srgb_dxt, 1},
    ext(GL_RGBA32UI, GL_LUMINANCE_ALPHA32UI_EXT, VORN_FORMAT_RGBA_UINT32, &E::EXT_texture_integer),
    ext(GL_RGBA16UI, GL_LUMINANCE_ALPHA16UI_EXT, VORN_FORMAT_RGBA_UINT16, &E::EXT_texture_integer),
    ext(GL_RGBA8UI, GL_LUMINANCE_ALPHA8UI_EXT, VORN_FORMAT_RGBA_UINT8, &E::EXT_texture_integer),
    ext(GL_RGBA32I, GL_LUMINANCE_ALPHA32I_EXT, VORN_FORMAT_RGBA_INT32, &E::EXT_texture_integer),
    ext(GL_RGBA16I, GL_LUMINANCE_ALPHA16I_EXT, VORN_FORMAT_RGBA_INT16, &E::EXT_texture_integer),
    ext(GL_RGBA8I, GL_LUMINANCE_ALPHA8I_EXT, VORN_FORMAT_RGBA_INT8, &E::EXT_texture_integer),
    ext(GL_RED, GL_RED, VORN_FORMAT_R8, &E::ARB_texture_rg),
    ext(GL_COMPRESSED_RED, GL_COMPRESSED_RED, VORN_FORMAT_R8, &E::ARB_texture_rg),
    ext(GL_R8, GL_R8, VORN_FORMAT_R8, &E::ARB_texture_rg),
    ext(GL_RG, GL_RG, VORN_FORMAT_RG88, &E::ARB_texture_rg),
    ext(GL_COMPRESSED_RG, GL_COMPRESSED_RG, VORN_FORMAT_RG88, &E::ARB_texture_rg),
    ext(GL_RG8, GL_RG8, VORN_FORMAT_RG88, &E::ARB_texture_rg),
    ext(GL_R16, GL_R16, VORN_FORMAT_R16, &E::ARB_texture_rg),
    ext(GL_RG16, GL_RG16, VORN_FORMAT_RG1616, &E::ARB_texture_rg),
};

// The float formats of each group, 32-bit then 16-bit.
constexpr gl_texel_format float_formats[6][2] = {
    {VORN_FORMAT_RGBA_FLOAT32, VORN_FORMAT_RGBA_FLOAT16},
    {VORN_FORMAT_RGB_FLOAT32, VORN_FORMAT_RGB_FLOAT16},
    {VORN_FORMAT_ALPHA_FLOAT32, VORN_FORMAT_ALPHA_FLOAT16},
    {VORN_FORMAT_INTENSITY_FLOAT32, VORN_FORMAT_INTENSITY_FLOAT16},
    {VORN_FORMAT_LUMINANCE_FLOAT32, VORN_FORMAT_LUMINANCE_FLOAT16},
    {VORN_FORMAT_LUMINANCE_ALPHA_FLOAT32, VORN_FORMAT_LUMINANCE_ALPHA_FLOAT16},
};

// Tests only the row's gate. The caller has to check the enum range itself, and a row that passes
// here can still be turned down by row_format.
bool row_applies(const gl_context *ctx, const choice_row &r) {
  switch (r.when) {
  case gate::none: return true;
  case gate::extension: return ctx->Extensions.*(r.ext) != 0;
  // Major and minor combine into one number: 3.0 gives 30 and fails, 3.1 gives 31 and passes.
  case gate::version_above_30: return ctx->VersionMajor * 10 + ctx->VersionMinor > 30;
  }
  return false;
}

// Either extension is enough for the generic GL_COMPRESSED_RGB and GL_COMPRESSED_RGBA choices. The
// sRGB choices in row_format test EXT_texture_compression_s3tc alone.
bool s3tc_on(const gl_context *ctx) { return ctx->Extensions.EXT_texture_compression_s3tc || ctx->Extensions.S3_s3tc; }

// VORN_FORMAT_NONE when the row does not decide after all.
gl_texel_format row_format(const gl_context *ctx, const choice_row &r, GLint internal_format, GLenum type) {
  // The caller has already checked that the enum lies in lo..hi, so this subtraction cannot wrap
  // and the offset stays inside the row's range.
  const GLuint offset = GLuint(internal_format) - r.lo;
  const gl_extension_flags &e = ctx->Extensions;
  switch (r.how) {
  case pick::fixed:
    // Float rows are recognised by their flag. The offset selects the channel group and the
    // comparison with GL_RGBA16F the column: GL_LUMINANCE16F_ARB is 4 past GL_RGBA16F, so it reads
    // float_formats[4][1], VORN_FORMAT_LUMINANCE_FLOAT16. Another row using this flag would be
    // looked up here too, and its own format ignored.
    if (r.ext == &E::VORNX_texture_float)
      return float_formats[offset][r.lo == GL_RGBA16F];
    // The test on step avoids a division by zero in rows that share one format. In the S3TC row,
    // GL_COMPRESSED_RGBA_S3TC_DXT3_EXT has offset 2 and step 1, which leads from
    // VORN_FORMAT_RGB_DXT1 to VORN_FORMAT_RGBA_DXT3.
    return gl_texel_format(r.format + (r.step ? offset / r.step : 0));
  case pick::compressed_rgb:
    // S3TC is preferred over FXT1 when both are on. With neither, the texture is stored
    // uncompressed, so a generic compressed request still gets a format.
    return s3tc_on(ctx)                      ? VORN_FORMAT_RGB_DXT1
           : e.TDFX_texture_compression_FXT1 ? VORN_FORMAT_RGB_FXT1
                                             : VORN_FORMAT_RGB888;
  case pick::compressed_rgba:
    return s3tc_on(ctx)                      ? VORN_FORMAT_RGBA_DXT3
           : e.TDFX_texture_compression_FXT1 ? VORN_FORMAT_RGBA_FXT1
                                             : VORN_FORMAT_RGBA8888;
  // The only case that looks at type. Every type other than GL_UNSIGNED_SHORT_8_8_VORN gets the
  // reversed layout.
  case pick::ycbcr: return type == GL_UNSIGNED_SHORT_8_8_VORN ? VORN_FORMAT_YCBCR : VORN_FORMAT_YCBCR_REV;
  case pick::compressed_srgb: return e.EXT_texture_compression_s3tc ? VORN_FORMAT_SRGB_DXT1 : VORN_FORMAT_SRGB8;
  case pick::compressed_srgb_alpha: return e.EXT_texture_compression_s3tc ? VORN_FORMAT_SRGBA_DXT3 : VORN_FORMAT_SRGBA8;
  // The row's gate has checked only the sRGB extension, so S3TC is tested here. Without it
  // VORN_FORMAT_NONE sends the caller on to the remaining rows.
  case pick::srgb_dxt: return e.EXT_texture_compression_s3tc ? gl_texel_format(r.format + offset) : VORN_FORMAT_NONE;
  }
  return VORN_FORMAT_NONE;
}

// The compressed enums in the order of the compressed formats they name
// (SRGB_DXT1 .. RGBA_DXT5).
constexpr GLenum compressed_enums[] = {
    GL_COMPRESSED_SRGB_S3TC_DXT1_EXT,
    GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT,
    GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT,
    GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT,
    GL_COMPRESSED_RGB_FXT1_3DFX,
    GL_COMPRESSED_RGBA_FXT1_3DFX,
    GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
    GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
    GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
    GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
};
// GL_S3_s3tc's enums, paired with the DXT formats in order.
constexpr GLenum s3_enums[] = {GL_RGB_S3TC, GL_RGB4_S3TC, GL_RGBA_S3TC, GL_RGBA4_S3TC};

}  // namespace

// Walks choice_rows in order and returns the first format a row yields. The unnamed format
// argument has no influence on the result, and type matters only for GL_YCBCR_VORN.
GLuint _vorn_choose_tex_format(gl_context *ctx, GLint internal_format, GLenum, GLenum type) {
  for (const choice_row &r : choice_rows) {
    // A failed gate skips the row without ending the search, so one enum can have several rows.
    // GL_RGBA_SNORM is accepted through its extension row or, failing that, through the later
    // version row.
    if (GLenum(internal_format) < r.lo || GLenum(internal_format) > r.hi || !row_applies(ctx, r))
      continue;
    // Relies on VORN_FORMAT_NONE being zero: a row that declines makes the condition false and the
    // loop goes on.
    if (const gl_texel_format f = row_format(ctx, r, internal_format, type))
      return f;
  }
  // Reached when no row covers the enum, or when each row that does is gated off or declines.
  // Callers must be ready for VORN_FORMAT_NONE.
  _vorn_report_internal_problem(ctx, "unexpected format in _vorn_choose_tex_format()");
  return VORN_FORMAT_NONE;
}

// Returns the number of enums and writes them only if formats is non-null. A caller can pass null
// first to learn the size, then call again with an array of at least that many entries and the
// same value of all.
GLuint _vorn_list_compressed_formats(gl_context *ctx, GLenum *formats, bool all) {
  GLuint n = 0;
  auto add = [&](GLenum f) {
    // The count advances even when nothing is stored, which keeps both kinds of call in agreement.
    if (formats)
      formats[n] = f;
    n++;
  };
  const gl_extension_flags &ext = ctx->Extensions;
  if (ext.TDFX_texture_compression_FXT1) {
    add(GL_COMPRESSED_RGB_FXT1_3DFX);
    add(GL_COMPRESSED_RGBA_FXT1_3DFX);
  }
  if (ext.EXT_texture_compression_s3tc) {
    add(GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    // GL_COMPRESSED_RGBA_S3TC_DXT1_EXT is listed only on request, so the result can differ by one
    // between the two values of all.
    if (all)
      add(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
    add(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT);
    add(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
  }
  if (ext.S3_s3tc)
    for (GLenum e : s3_enums)
      add(e);
  // The first four entries of compressed_enums are the sRGB ones. Reordering that array would
  // change what is listed here.
  if (ext.EXT_texture_sRGB)
    for (unsigned i = 0; i < 4; ++i)
      add(compressed_enums[i]);
  return n;
}

// Needs no context, so an enum is translated whether or not its extension is on. Enums found in
// neither array give VORN_FORMAT_NONE.
gl_texel_format _vorn_compressed_glenum_to_format(GLenum internal_format) {
  // The position in the array is the distance from VORN_FORMAT_SRGB_DXT1, so the array and the
  // format enum must keep the same order and the bound must match the array's length.
  for (unsigned i = 0; i < 10; ++i)
    if (compressed_enums[i] == internal_format)
      return gl_texel_format(VORN_FORMAT_SRGB_DXT1 + i);
  // These count from VORN_FORMAT_RGB_DXT1 instead: GL_RGBA_S3TC at index 2 becomes
  // VORN_FORMAT_RGBA_DXT3.
  for (unsigned i = 0; i < 4; ++i)
    if (s3_enums[i] == internal_format)
      return gl_texel_format(VORN_FORMAT_RGB_DXT1 + i);
  return VORN_FORMAT_NONE;
}

// Inverse of the first lookup in _vorn_compressed_glenum_to_format. The S3 enums do not survive a
// round trip: GL_RGBA_S3TC comes back as GL_COMPRESSED_RGBA_S3TC_DXT3_EXT.
GLenum _vorn_compressed_format_to_glenum(gl_context *ctx, gl_texel_format format) {
  // The range check keeps the index within the ten entries. Other formats are reported as an
  // internal problem and give 0.
  if (format >= VORN_FORMAT_SRGB_DXT1 && format <= VORN_FORMAT_RGBA_DXT5)
    return compressed_enums[format - VORN_FORMAT_SRGB_DXT1];
  _vorn_report_internal_problem(ctx, "Unexpected vorn texture format in _vorn_compressed_format_to_glenum()");
  return 0;
}

// Finds the block that holds a texel, not the texel itself, so all texels of one block share an
// address. Column, row and width are in texels, column and row must not be negative, and blocks
// are taken to be tightly packed, row after row.
GLubyte *_vorn_compressed_texel_block_address(GLint column, GLint row, gl_texel_format format, GLsizei width,
                                              const GLubyte *data) {
  GLuint bw = 1, bh = 1;
  _vorn_format_block_dimensions(format, &bw, &bh);
  const GLuint bytes = _vorn_format_bytes_per_block(format);
  // Rounds up, since a partly covered block at the right edge still takes full storage: width 10
  // with 4-texel blocks gives (10 + 3) / 4 = 3.
  const GLuint blocks_per_row = (GLuint(width) + bw - 1) / bw;
  // For 4x4 blocks of 8 bytes and width 10, the texel at column 5, row 6 lies in block column 1 of
  // block row 1, so the offset is 8 * (3 * 1 + 1) = 32.
  const GLuint offset = bytes * (blocks_per_row * (GLuint(row) / bh) + GLuint(column) / bw);
  // The result points into the caller's buffer and must not outlive it. Writing through it is
  // valid only if that memory is itself writable.
  return const_cast<GLubyte *>(data) + offset;
}
