// The texel-format table and its queries.
#include "main/formats.h"

#include <cstdio>
#include <cstdlib>

#include "main/errors.h"

namespace {

// Describes each texel format by one row of constant data and answers size, type and component
// questions from it. The rows come from expanding main/formats.def, and a format's enumerator is
// its index. Most queries fetch their row through _vorn_get_format_info, which checks the index
// first; the size queries then round partial blocks up. _vorn_test_formats walks the whole table
// and stops at a row that contradicts itself.
const gl_texel_format_info format_info[VORN_FORMAT_COUNT] = {
#define VORN_FORMAT_ROW(suffix, base, type, r, g, b, a, l, i, idx, z, s, bw, bh, bytes, mt, mc) \
  {VORN_FORMAT_##suffix, "VORN_FORMAT_" #suffix, base, type, r, g, b, a, l, i, idx, z, s, bw, bh, bytes},
#include "main/formats.def"
#undef VORN_FORMAT_ROW
};

struct type_and_comps {
  GLenum type;
  GLuint comps;
};

// A second expansion of the same list, so it has the same order and index as format_info; it keeps
// only the last two columns.
const type_and_comps mipmap_layout[VORN_FORMAT_COUNT] = {
#define VORN_FORMAT_ROW(suffix, base, type, r, g, b, a, l, i, idx, z, s, bw, bh, bytes, mt, mc) {mt, mc},
#include "main/formats.def"
#undef VORN_FORMAT_ROW
};

// A table inconsistency is a build fault, not a run-time condition: stop
// with the failed condition as the text.
constexpr char kWhere[] = "main/formats";

// Which of red, green, blue, alpha, luminance and intensity a base format
// must have ('+') and must not have ('-').
struct base_format_rule {
  GLenum base;
  // Six marks and the terminating zero. Their order must match the names and bits arrays in
  // check_base_format_bits.
  const char pattern[7];
};

const base_format_rule base_format_rules[] = {
    {GL_RGB, "+++---"}, {GL_RGBA, "++++--"},      {GL_RG, "++----"},
    {GL_RED, "+-----"}, {GL_LUMINANCE, "----+-"}, {GL_INTENSITY, "-----+"},
};

// Compares each of the six channel widths with the rule for the row's base format, in both
// directions. A GL_RGB row with AlphaBits 8 fails on the fourth mark, '-', and the reported text
// is "info->AlphaBits == 0". A base format without a rule passes unchecked.
void check_base_format_bits(const gl_texel_format_info *info) {
  static const char *const names[6] = {"Red", "Green", "Blue", "Alpha", "Luminance", "Intensity"};
  const uint8_t bits[6] = {info->RedBits,   info->GreenBits,     info->BlueBits,
                           info->AlphaBits, info->LuminanceBits, info->IntensityBits};
  for (const base_format_rule &rule : base_format_rules) {
    if (rule.base != info->BaseFormat)
      continue;
    for (int c = 0; c < 6; ++c) {
      const bool want = rule.pattern[c] == '+';
      if ((bits[c] > 0) == want)
        continue;
      char condition[64];
      std::snprintf(condition, sizeof condition, "info->%sBits %s", names[c], want ? "> 0" : "== 0");
      _vorn_check_failed(kWhere, 0, "_vorn_test_formats", condition);
    }
  }
}

}  // namespace

// The returned row is part of the constant table, so callers must not free it and may keep the
// pointer. The range check has to precede the indexing; the second check catches a row that sits
// at the wrong index.
const gl_texel_format_info *_vorn_get_format_info(gl_texel_format format) {
  VORN_CHECK(format < VORN_FORMAT_COUNT, kWhere, 0, "_vorn_get_format_info", "format < VORN_FORMAT_COUNT");
  const gl_texel_format_info *info = &format_info[format];
  VORN_CHECK(info->Name == format, kWhere, 0, "_vorn_get_format_info", "info->Name == format");
  return info;
}

const char *_vorn_format_name(gl_texel_format format) { return _vorn_get_format_info(format)->StrName; }

GLenum _vorn_format_base_gl_format(gl_texel_format format) { return _vorn_get_format_info(format)->BaseFormat; }

GLenum _vorn_format_gl_datatype(gl_texel_format format) { return _vorn_get_format_info(format)->DataType; }

uint32_t _vorn_format_bytes_per_block(gl_texel_format format) { return _vorn_get_format_info(format)->BytesPerBlock; }

void _vorn_format_block_dimensions(gl_texel_format format, uint32_t *width, uint32_t *height) {
  const gl_texel_format_info *info = _vorn_get_format_info(format);
  *width = info->BlockWidth;
  *height = info->BlockHeight;
}

// Decided by block size alone: a block wider or taller than one texel counts as compressed.
bool _vorn_format_is_block_compressed(gl_texel_format format) {
  const gl_texel_format_info *info = _vorn_get_format_info(format);
  return info->BlockWidth > 1 || info->BlockHeight > 1;
}

bool _vorn_format_is_packed_depth_stencil(gl_texel_format format) {
  return _vorn_get_format_info(format)->BaseFormat == GL_DEPTH_STENCIL;
}

bool _vorn_format_is_integer_color(gl_texel_format format) {
  const gl_texel_format_info *info = _vorn_get_format_info(format);
  // An integer data type is not enough, since depth and stencil rows can carry one too; the base
  // format rules those out below.
  if (info->DataType != GL_INT && info->DataType != GL_UNSIGNED_INT)
    return false;
  return info->BaseFormat != GL_DEPTH_COMPONENT && info->BaseFormat != GL_DEPTH_STENCIL &&
         info->BaseFormat != GL_STENCIL_INDEX;
}

GLenum _vorn_format_color_encoding(gl_texel_format format) {
  // Relies on the order of main/formats.def: whatever lies between these two enumerators is
  // reported as GL_SRGB, so a linear format must not be inserted there. No row is read, and a
  // value past the table gives GL_LINEAR.
  return format >= VORN_FORMAT_SRGB8 && format <= VORN_FORMAT_SRGBA_DXT5 ? GL_SRGB : GL_LINEAR;
}

int32_t _vorn_format_bytes_per_row(gl_texel_format format, uint32_t width) {
  const gl_texel_format_info *info = _vorn_get_format_info(format);
  if (_vorn_format_is_block_compressed(format)) {
    // Rounds up to whole blocks: width 5 with 4-texel blocks gives (5 + 3) / 4 = 2 blocks, and
    // width 0 gives 0.
    uint32_t blocks = (width + info->BlockWidth - 1) / info->BlockWidth;
    return static_cast<int32_t>(blocks * info->BytesPerBlock);
  }
  return static_cast<int32_t>(width * info->BytesPerBlock);
}

// The product is formed in 32 bits, so it holds only sizes below 4 GiB; _vorn_format_image_size64
// serves larger ones. With 4x4 blocks of 16 bytes, a 10x6 image takes 3 * 2 blocks, or 96 bytes.
uint32_t _vorn_format_image_size(gl_texel_format format, uint32_t width, uint32_t height, uint32_t depth) {
  const gl_texel_format_info *info = _vorn_get_format_info(format);
  if (_vorn_format_is_block_compressed(format)) {
    VORN_CHECK(depth == 1, kWhere, 0, "_vorn_format_image_size", "depth == 1");
    uint32_t wblocks = (width + info->BlockWidth - 1) / info->BlockWidth;
    uint32_t hblocks = (height + info->BlockHeight - 1) / info->BlockHeight;
    return wblocks * info->BytesPerBlock * hblocks;
  }
  return width * height * depth * info->BytesPerBlock;
}

uint64_t _vorn_format_image_size64(gl_texel_format format, int32_t width, int32_t height, int32_t depth) {
  const gl_texel_format_info *info = _vorn_get_format_info(format);
  // Widened before multiplying, so the product is formed in 64 bits: 16384 * 16384 texels of 16
  // bytes give 4294967296, which 32 bits cannot hold.
  uint64_t w = static_cast<uint64_t>(static_cast<int64_t>(width));
  uint64_t h = static_cast<uint64_t>(static_cast<int64_t>(height));
  uint64_t d = static_cast<uint64_t>(static_cast<int64_t>(depth));
  if (_vorn_format_is_block_compressed(format)) {
    VORN_CHECK(depth == 1, kWhere, 0, "_vorn_format_image_size64", "depth == 1");
    uint64_t wblocks = (w + info->BlockWidth - 1) / info->BlockWidth;
    uint64_t hblocks = (h + info->BlockHeight - 1) / info->BlockHeight;
    return wblocks * info->BytesPerBlock * hblocks;
  }
  return w * h * d * info->BytesPerBlock;
}

// Several queries (framebuffer, texture, renderbuffer, attachment) share one field. A result of 0
// means either that the format lacks the component or that pname was unknown, and only the latter
// is reported.
GLint _vorn_get_format_bits(gl_texel_format format, GLenum pname) {
  const gl_texel_format_info *info = _vorn_get_format_info(format);
  switch (pname) {
  case GL_RED_BITS:
  case GL_TEXTURE_RED_SIZE:
  case GL_RENDERBUFFER_RED_SIZE:
  case GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE: return info->RedBits;
  case GL_GREEN_BITS:
  case GL_TEXTURE_GREEN_SIZE:
  case GL_RENDERBUFFER_GREEN_SIZE:
  case GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE: return info->GreenBits;
  case GL_BLUE_BITS:
  case GL_TEXTURE_BLUE_SIZE:
  case GL_RENDERBUFFER_BLUE_SIZE:
  case GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE: return info->BlueBits;
  case GL_ALPHA_BITS:
  case GL_TEXTURE_ALPHA_SIZE:
  case GL_RENDERBUFFER_ALPHA_SIZE:
  case GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE: return info->AlphaBits;
  case GL_TEXTURE_LUMINANCE_SIZE: return info->LuminanceBits;
  case GL_TEXTURE_INTENSITY_SIZE: return info->IntensityBits;
  case GL_INDEX_BITS:
  case GL_TEXTURE_INDEX_SIZE_EXT: return info->IndexBits;
  case GL_DEPTH_BITS:
  case GL_TEXTURE_DEPTH_SIZE:
  case GL_RENDERBUFFER_DEPTH_SIZE:
  case GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE: return info->DepthBits;
  case GL_STENCIL_BITS:
  case GL_TEXTURE_STENCIL_SIZE:
  case GL_RENDERBUFFER_STENCIL_SIZE:
  case GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE: return info->StencilBits;
  default: _vorn_report_internal_problem(nullptr, "bad pname in _vorn_get_format_bits()"); return 0;
  }
}

void _vorn_format_to_type_and_comps(gl_texel_format format, GLenum *datatype, GLuint *comps) {
  if (format == VORN_FORMAT_NONE || format >= VORN_FORMAT_COUNT) {
    // Looks up the name only for an index inside the table; the other values print as "?". Both
    // outputs are still set, to 0 and 1, so the caller never reads them uninitialized.
    const char *name = format < VORN_FORMAT_COUNT ? format_info[format].StrName : "?";
    _vorn_report_internal_problem(nullptr, "bad format %s in _vorn_format_to_type_and_comps", name);
    *datatype = 0;
    *comps = 1;
    return;
  }
  *datatype = mipmap_layout[format].type;
  *comps = mipmap_layout[format].comps;
}

void _vorn_test_formats(void) {
  static const char fn[] = "_vorn_test_formats";
  for (uint32_t i = 0; i < VORN_FORMAT_COUNT; ++i) {
    const gl_texel_format_info *info = &format_info[i];
    VORN_CHECK(info->Name == i, kWhere, 0, fn, "info->Name == i");
    // VORN_FORMAT_NONE only has to sit at its own index; the content rules below do not apply to
    // it.
    if (i == VORN_FORMAT_NONE)
      continue;
    if (info->BlockWidth == 1 && info->BlockHeight == 1 && info->RedBits > 0) {
      const unsigned t = info->RedBits + info->GreenBits + info->BlueBits + info->AlphaBits;
      // An upper bound, not an equality, because a texel may have padding: 8 + 8 + 8 bits need 3
      // bytes and may occupy 4. Rows without red bits are not measured.
      VORN_CHECK(t / 8 <= info->BytesPerBlock, kWhere, 0, fn, "t / 8 <= info->BytesPerBlock");
    }
    // The condition stands twice, as code and as the reported text, so a newly accepted data type
    // must be added to both.
    VORN_CHECK(info->DataType == 0x8C17 || info->DataType == 0x8F9C || info->DataType == 0x1405 ||
                   info->DataType == 0x1404 || info->DataType == 0x1406,
               kWhere, 0, fn,
               "info->DataType == 0x8C17 || info->DataType == 0x8F9C || info->DataType == 0x1405 || "
               "info->DataType == 0x1404 || info->DataType == 0x1406");
    check_base_format_bits(info);
  }
}
