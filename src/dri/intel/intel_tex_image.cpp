// Texture images given through glTexImage and glCompressedTexImage stored
// in mipmap trees (or plain memory), read back for glGetTexImage, and
// window buffers and DRI images bound as textures.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dri/common/dri_util.h"
#include "dri/intel/intel_blit.h"
#include "dri/intel/intel_buffer_objects.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_mipmap_tree.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_screen.h"
#include "dri/intel/intel_tex.h"
#include "util/imports.h"
#include "main/bufferobj.h"
#include "main/dd.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/formats.h"
#include "main/state_modules.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "main/texstore.h"

namespace {

// Gives texture images their storage and moves texels in and out of it. intelTexImage drops the
// old storage and then takes the object's shared tree if the image fits, a tree of its own if not,
// or plain memory when there is no tree. Pixels in a buffer object may be shared or blitted;
// otherwise the CPU stores them through a mapping. Readback maps the same storage, and binding a
// window buffer or DRI image replaces the object's tree with one around that region. The object
// and the image hold separate tree references, and Data points into a tree only while it is
// mapped.
constexpr int64_t kBlitMax = 0x7fff;  // the blitter's signed 16-bit fields
// Caps the guessed base size at 16384 in each dimension.
constexpr uint64_t kLargestGuess = 1u << 14;

// Submits the batch only if it has commands that use this bo, so that unrelated work can go on
// gathering. CPU access to a bo needs this first: commands still in the batch would otherwise run
// after it and work on the wrong contents.
void flush_if_referenced(intel_context_record *intel, drm_intel_bo *bo) {
  intel_batch *batch = intel->batch;
  if (batch->bo && bo && intel_batch_used(batch) && drm_intel_bo_references(batch->bo, bo))
    intel_batch_flush_at(batch, "intel_tex_image", __LINE__);
}

// Texel bytes of a tree for the format, and the compressed-byte count.
void tree_cpp(gl_texel_format format, uint32_t *cpp, uint32_t *compress_byte) {
  // A compressed format is measured per texel column of a block row, which lets block rows be
  // copied like ordinary rows. The nonzero second value also marks the tree as compressed.
  if (_vorn_format_is_block_compressed(format)) {
    *cpp = *compress_byte = intel_compressed_bytes_per_column(format);
  } else {
    *cpp = _vorn_format_bytes_per_block(format);
    *compress_byte = 0;
  }
}

// A tree for the whole object, guessed from its first image.
void guess_and_alloc_mipmap_tree(intel_context_record *intel, intel_texture_object_record *obj,
                                 const intel_texture_image_record *image, bool expect_accelerated_upload) {
  INTEL_TEX_DBG("%s\n", "guess_and_alloc_mipmap_tree");
  const gl_tex_image_record &b = image->base;
  const GLenum target = obj->base.Target;
  // A negative base level counts as 0.
  const uint32_t level = image->level, base_level = uint32_t(std::max(obj->base.LevelBase, 0));
  uint64_t width = uint32_t(b.Width), height = uint32_t(b.Height), depth = uint32_t(b.Depth);
  // A size of 1 above the base level says too little about the base: widths 1 to 7 all shrink to 1
  // at level 2. Height is not tested for 1D targets, and depth only for 3D, since 1 is normal
  // there.
  const bool degenerate =
      width == 1 || (target != GL_TEXTURE_1D && height == 1) || (target == GL_TEXTURE_3D && depth == 1);
  // Leaves the object without a tree, and the caller then finds storage for this image alone.
  if (b.Border || (level > base_level && degenerate))
    return;
  // An image below the base level makes the tree start at 0, so that the image itself is covered.
  const uint32_t first_level = level < base_level ? 0 : base_level;
  // Works back to the first level by doubling: a 16x4 image at level 2 gives 32x8 and then 64x16
  // at level 0. A height or depth of 1 stays 1. Odd sizes are lost, as 5 halves to 2 and doubles
  // to 4, so this is only a guess and intelTexImage tests the fit before it uses the tree.
  for (uint32_t l = level; l > first_level; l--) {
    width <<= 1;
    if (height != 1)
      height <<= 1;
    if (depth != 1)
      depth <<= 1;
  }
  // 64-bit sizes keep the doubling from wrapping before this test.
  if (std::max({width, height, depth}) > kLargestGuess)
    return;
  // A filter without mipmaps on an object that starts with level 0 suggests a single level. In
  // other cases room is made for a full chain: 64x16 from level 0 gives ceil_log2(64) = 6, so
  // levels 0 to 6.
  const GLenum min_filter = obj->base.MinifyFilter;
  uint32_t last_level = first_level;
  if (!((min_filter == GL_NEAREST || min_filter == GL_LINEAR) && level == first_level && first_level == 0))
    last_level = first_level + _vorn_ceil_log2(std::max({width, height, depth}));
  uint32_t cpp, compress_byte;
  tree_cpp(b.TexelFormat, &cpp, &compress_byte);
  // A failed allocation leaves obj->mt null, which the caller tests, so no error is raised here.
  obj->mt = intel_miptree_new(intel, target, b._BaseFormat, GLenum(b.InternalFormat), first_level, last_level,
                              uint32_t(width), uint32_t(height), uint32_t(depth), cpp, compress_byte,
                              expect_accelerated_upload);
  if (obj->mt)
    INTEL_TEX_DBG("%s - success\n", "guess_and_alloc_mipmap_tree");
  else
    INTEL_TEX_DBG("%s: failed\n", "guess_and_alloc_mipmap_tree");
}

// The client layouts a blit or the buffer itself can serve.
struct pbo_layout {
  // The key of the lookup, compared with what the application asked for rather than with the
  // chosen texel format.
  GLenum internal_format;
  GLenum format;  // 0: any
  // Either type is accepted; a row with a single type repeats it.
  GLenum type, type2;
  gl_texel_format texel_format;  // VORN_FORMAT_NONE: any
};
// In these rows the client's texels already have the bytes of the stored format, so no conversion
// is needed. Each internal format has one row, and a second row for the same one would never be
// reached.
constexpr pbo_layout kPboLayouts[] = {
    {4, GL_BGRA, GL_UNSIGNED_BYTE, GL_UNSIGNED_INT_8_8_8_8_REV, VORN_FORMAT_ARGB8888},
    {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, GL_UNSIGNED_INT_8_8_8_8_REV, VORN_FORMAT_ARGB8888},
    {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, GL_UNSIGNED_INT_8_8_8_8_REV, VORN_FORMAT_ARGB8888},
    {3, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_SHORT_5_6_5, VORN_FORMAT_RGB565},
    {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_SHORT_5_6_5, VORN_FORMAT_RGB565},
    {1, GL_LUMINANCE, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, VORN_FORMAT_L8},
    {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, VORN_FORMAT_L8},
    {GL_YCBCR_VORN, 0, GL_UNSIGNED_SHORT_8_8_VORN, GL_UNSIGNED_BYTE, VORN_FORMAT_NONE},
};

// The first row with the internal format decides. GL_RGBA with client format GL_RGBA finds its
// row, fails on GL_BGRA and returns false without looking further.
bool pbo_layout_qualifies(GLint internal_format, GLenum format, GLenum type, gl_texel_format texel_format) {
  for (const pbo_layout &l : kPboLayouts)
    if (l.internal_format == GLenum(internal_format))
      return (!l.format || l.format == format) && (type == l.type || type == l.type2) &&
             (l.texel_format == VORN_FORMAT_NONE || l.texel_format == texel_format);
  return false;
}

// The buffer object named 0 stands for no buffer, so null means that pixels is a client pointer
// and not an offset.
intel_buffer_object_record *unpack_buffer(const gl_pixel_store_state *unpack) {
  return unpack->BufferObj && unpack->BufferObj->Name ? intel_buffer_object(unpack->BufferObj) : nullptr;
}

// The "failure 1" conditions shared by both buffer paths.
bool pbo_source_plain(gl_context *ctx, const gl_pixel_store_state *unpack, const char *who) {
  // Transfer operations change texel values and skips move the start of the source. Neither buffer
  // path applies them, so such uploads go to the mapped store.
  if (!unpack_buffer(unpack) || ctx->ImageTransferOps || unpack->SkipPixels || unpack->SkipRows) {
    INTEL_TEX_DBG("%s: failure 1\n", who);
    return false;
  }
  return true;
}

// Counted in texels. A RowLength of 0 means the rows are as wide as the image.
int64_t source_row_length(const gl_pixel_store_state *unpack, GLint width) {
  return unpack->RowLength > 0 ? unpack->RowLength : width;
}

// The texture's region borrows the buffer's bo: no copy at all.
bool try_pbo_zcopy(intel_context_record *intel, intel_texture_image_record *image, const gl_pixel_store_state *unpack,
                   GLint width, GLint height, const void *pixels) {
  constexpr const char *kSelf = "try_pbo_zcopy";
  if (!pbo_source_plain(&intel->ctx, unpack, kSelf))
    return false;
  intel_miptree_record *mt = image->mt;
  uint32_t x = 0, y = 0;
  intel_miptree_image_position(mt, image->level, image->face, 0, &x, &y);
  intel_buffer_object_record *pbo = unpack_buffer(unpack);
  // The region reads the whole of its rows from the buffer.
  const uint64_t region_bytes = uint64_t(mt->region->pitch) * mt->cpp * mt->region->height;
  // The region will start at byte 0 of the buffer, so the image must lie at 0,0 in the tree and
  // the buffer offset, passed as pixels, must be 0. Rows have to match the region's pitch exactly.
  // With a pitch of 256 texels, 4 bytes each and 256 rows, the buffer must hold at least 262144
  // bytes.
  if (source_row_length(unpack, width) != int64_t(mt->region->pitch) || x || y || pixels ||
      uint64_t(std::max<GLsizeiptr>(pbo->Base.Size, 0)) < region_bytes || height < 1) {
    INTEL_TEX_DBG("%s: failure 2\n", kSelf);
    return false;
  }
  intel_region_attach_pbo(intel, mt->region, pbo);
  // Attaching returns no result, so success is read from the region itself. On false the caller
  // goes on to the blit.
  return mt->region->pbo == pbo;
}

// One blit from the buffer into the tree.
bool try_pbo_upload(intel_context_record *intel, intel_texture_image_record *image, const gl_pixel_store_state *unpack,
                    GLenum format, GLenum type, GLint width, GLint height, const void *pixels) {
  constexpr const char *kSelf = "try_pbo_upload";
  if (!pbo_source_plain(&intel->ctx, unpack, kSelf))
    return false;
  intel_miptree_record *mt = image->mt;
  // An out-of-bounds source is refused by the mapped path with its error.
  if (!_vorn_pbo_access_in_bounds(2, unpack, width, height, 1, format, type, pixels))
    return false;
  const int64_t src_stride = source_row_length(unpack, width);
  // With a buffer bound, pixels is a byte offset into it.
  const uintptr_t src_offset = reinterpret_cast<uintptr_t>(pixels);
  uint32_t x = 0, y = 0;
  intel_miptree_image_position(mt, image->level, image->face, 0, &x, &y);
  // Pitches are tested in bytes, edges in texels and rows, all before they are cast to int16_t. At
  // 4 bytes a texel a row of 8192 makes 32768 and is refused. The source offset has to fit the
  // blit's 32-bit argument.
  if (src_stride * mt->cpp > kBlitMax || int64_t(mt->region->pitch) * mt->cpp > kBlitMax ||
      int64_t(x) + width > kBlitMax || int64_t(y) + height > kBlitMax || src_offset > UINT32_MAX)
    return false;
  drm_intel_bo *dst_bo = intel_region_bo_for_access(intel, mt->region, INTEL_WRITE_FULL);
  flush_if_referenced(intel, dst_bo);
  drm_intel_bo *src_bo = intel_bufferobj_get_bo(intel, unpack_buffer(unpack), INTEL_READ);
  if (!src_bo || !dst_bo)
    return false;
  // The buffer is read as linear memory and the image's position in the tree is the destination.
  // If the blit is refused, the false result sends the upload to the mapped store.
  return intelEmitCopyBlit(intel, mt->cpp, int16_t(src_stride), src_bo, uint32_t(src_offset), INTEL_TILING_NONE,
                           int16_t(mt->region->pitch), dst_bo, 0, mt->region->tiling, 0, 0, int16_t(x), int16_t(y),
                           int16_t(width), int16_t(height), GL_COPY);
}

}  // namespace

// The common body of the glTexImage and glCompressedTexImage hooks. Failures are reported as GL
// errors, since nothing is returned. An image in a tree leaves with Data null, while one in plain
// memory keeps its pointer. Null pixels after the mapping step mean storage with undefined
// contents.
void intelTexImage(gl_context *ctx, GLint dims, GLenum target, GLint level, GLint internal_format, GLint width,
                   GLint height, GLint depth, GLint border, GLenum format, GLenum type, const void *pixels,
                   const gl_pixel_store_state *unpack, gl_texture_record *tex, gl_tex_image_record *tex_image,
                   GLsizei image_size, bool compressed) {
  intel_context_record *intel = intel_context(ctx);
  intel_texture_object_record *obj = intel_texture_object(tex);
  intel_texture_image_record *image = intel_texture_image(tex_image);
  INTEL_TEX_DBG("%s target %s level %d %dx%dx%d border %d\n", "intelTexImage", _vorn_enum_to_string(target), level,
                width, height, depth, border);
  // Level and face are set before a tree is sought, because the guess and the position lookups
  // read them from the image.
  image->level = uint32_t(level);
  image->face = intel_tex_face_of(target);
  const gl_texel_format texel_format = tex_image->TexelFormat;
  const bool block_compressed = _vorn_format_is_block_compressed(texel_format);
  // Stays 0 for block formats, which have no byte size per texel; their sizes come from the format
  // helpers instead.
  const uint32_t texel_bytes = block_compressed ? 0 : _vorn_format_bytes_per_block(texel_format);
  uint32_t cpp, compress_byte;
  tree_cpp(texel_format, &cpp, &compress_byte);

  // Who owns Data depends on the storage. With a tree it is merely a pointer into the mapping and
  // is cleared, while without one it is an allocation that has to be released. The tree test must
  // come first, or mapped memory could be handed to the release call.
  if (image->mt) {
    intel_miptree_release(intel, &image->mt);
    tex_image->Data = nullptr;
  } else if (tex_image->Data) {
    _vorn_release_texture_memory(tex_image->Data);
    tex_image->Data = nullptr;
  }

  // Only an object without a tree gets a guess. Null pixels hint that the contents will come from
  // the GPU and not from a CPU store.
  if (!obj->mt)
    guess_and_alloc_mipmap_tree(intel, obj, image, pixels == nullptr);
  // A guess or an older tree may not match this image, so the fit is tested before sharing. The
  // image takes its own reference and can later let go of the tree without affecting the object.
  if (obj->mt && intel_miptree_fits_image(obj->mt, image)) {
    intel_miptree_reference(&image->mt, obj->mt);
  } else if (border == 0) {
    // A tree of its own, merged into the object's at validation.
    image->mt = intel_miptree_new(intel, target, _vorn_format_base_gl_format(texel_format), GLenum(internal_format),
                                  uint32_t(level), uint32_t(level), uint32_t(width), uint32_t(height), uint32_t(depth),
                                  cpp, compress_byte, pixels == nullptr);
  }

  // A compressed call passes type 0, which no layout row has, so it goes straight on to the mapped
  // store.
  if (dims <= 2 && image->mt && unpack_buffer(unpack) &&
      pbo_layout_qualifies(internal_format, format, type, texel_format)) {
    INTEL_TEX_DBG("trying pbo upload\n");
    // Sharing swaps the storage of the whole region, so it is tried only when the object's tree
    // holds this one level. Other levels in the region would lose their texels.
    if (obj->mt == image->mt && obj->mt->first_level == uint32_t(level) && obj->mt->last_level == uint32_t(level) &&
        try_pbo_zcopy(intel, image, unpack, width, height, pixels)) {
      INTEL_TEX_DBG("pbo zcopy upload succeeded\n");
      return;
    }
    // Both early returns come before the buffer is mapped, so they have nothing to unmap.
    if (try_pbo_upload(intel, image, unpack, format, type, width, height, pixels)) {
      INTEL_TEX_DBG("pbo upload succeeded\n");
      return;
    }
    INTEL_TEX_DBG("pbo upload failed\n");
  }

  // From here on pixels is an address the CPU can read, or null when there is nothing to store. A
  // bound buffer stays mapped until the unmap near the end.
  if (compressed)
    pixels = _vorn_map_compressed_upload_pbo(ctx, image_size, pixels, unpack, "glCompressedTexImage");
  else
    pixels = _vorn_map_texture_upload_pbo(ctx, GLuint(dims), width, height, depth, format, type, pixels, unpack,
                                          "glTexImage");

  uint32_t dst_row_stride = 0;
  uint32_t first_offset = 0;
  // An image without a slice offset array uses the single local offset.
  uint32_t *offsets = tex_image->SliceOffsets ? tex_image->SliceOffsets : &first_offset;
  // Recorded once so that the unmap at the end matches the map below.
  const bool mapped = image->mt && pixels;
  if (image->mt) {
    if (pixels) {
      // Queued commands that use the tree must be submitted before the CPU writes to it.
      flush_if_referenced(intel, image->mt->region->bo);
      tex_image->Data = intel_miptree_image_map(intel, image->mt, image->face, image->level, &dst_row_stride, offsets);
      // The map gives its stride in bytes, while RowStride counts texels: 1024 bytes at cpp 4
      // become 256.
      tex_image->RowStride = int32_t(dst_row_stride / image->mt->cpp);
      if (!tex_image->Data)
        _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glTexImage");
    } else {
      // Nothing is mapped for null pixels, so there is no stride to record.
      tex_image->RowStride = 0;
    }
  } else {
    size_t size;
    // Block formats are sized in whole blocks, so a partly covered block at the edge still gets
    // its full bytes.
    if (block_compressed) {
      size = _vorn_format_image_size(texel_format, uint32_t(width), uint32_t(height), uint32_t(depth));
      dst_row_stride = uint32_t(_vorn_format_bytes_per_row(texel_format, uint32_t(width)));
    } else {
      dst_row_stride = uint32_t(width) * texel_bytes;
      // Widened to size_t before multiplying, so that a large volume does not wrap at 32 bits
      // where size_t is wider.
      size = size_t(depth) * size_t(height) * dst_row_stride;
    }
    tex_image->Data = _vorn_allocate_texture_memory(size);
    if (!tex_image->Data)
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glTexImage");
  }
  INTEL_TEX_DBG("Upload image %dx%dx%d row_len %d pitch %d pixels %d compressed %d\n", width, height, depth,
                width * int(texel_bytes), dst_row_stride, pixels ? 1 : 0, compressed ? 1 : 0);

  // Skipped after a failed map or allocation too; the error has been reported by then.
  if (pixels && tex_image->Data) {
    if (compressed && image->mt) {
      // Block rows, each a row of texel columns of the tree's cpp.
      const intel_miptree_level &lvl = image->mt->level[image->level];
      // Starts as 1x1, then takes the format's block size. For a 10x10 level in 4x4 blocks,
      // columns is 12 and rows is 3. At a cpp of 2 that makes 24 bytes a row and 72 in all, which
      // is nine blocks of 8 bytes.
      uint32_t bw = 1, bh = 1;
      _vorn_format_block_dimensions(texel_format, &bw, &bh);
      const uint32_t columns = (lvl.width + bw - 1) / bw * bw;
      const uint32_t src_pitch = columns;  // the application's block rows are packed
      const uint32_t rows = (lvl.height + bh - 1) / bh;
      // The copy reads exactly this many bytes, so a shorter image_size skips it rather than
      // reading past the application's data. A negative size counts as 0.
      if (uint64_t(src_pitch) * image->mt->cpp * rows <= uint64_t(std::max(image_size, 0)))
        intel_copy_rect_cpu(tex_image->Data, image->mt->cpp, image->mt->region->pitch, 0, 0, columns, rows, pixels,
                            src_pitch, 0, 0);
    } else if (compressed) {
      // The smaller of the two sizes keeps the copy inside both the allocation and the
      // application's data.
      const size_t size = _vorn_format_image_size(texel_format, uint32_t(width), uint32_t(height), uint32_t(depth));
      std::memcpy(tex_image->Data, pixels, std::min(size, size_t(std::max(image_size, 0))));
    } else if (!_vorn_texstore_by_format(ctx, GLuint(dims), tex_image->_BaseFormat, texel_format, tex_image->Data, 0, 0,
                                         0, GLint(dst_row_stride), offsets, width, height, depth, format, type, pixels,
                                         unpack)) {
      // The store reports failure only as false, which is passed on as out of memory.
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glTexImage");
    }
  }

  // Comes after the last read of pixels, since the pointer ends with the mapping.
  _vorn_unmap_texture_upload_pbo(ctx, unpack);
  if (mapped) {
    intel_miptree_image_unmap(intel, image->mt);
    // The address is no longer valid once the tree is unmapped, and a later call must not take it
    // for plain memory.
    tex_image->Data = nullptr;
  }
}

namespace {

// The missing height and depth are passed as 1, so size products and the tree guess work
// unchanged.
void intel_tex_image_1d(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLint width, GLint border,
                        GLenum format, GLenum type, const GLvoid *pixels, const gl_pixel_store_state *unpack,
                        gl_texture_record *tex, gl_tex_image_record *image) {
  intelTexImage(ctx, 1, target, level, internal_format, width, 1, 1, border, format, type, pixels, unpack, tex, image,
                0, false);
}

void intel_tex_image_2d(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLint width, GLint height,
                        GLint border, GLenum format, GLenum type, const GLvoid *pixels,
                        const gl_pixel_store_state *unpack, gl_texture_record *tex, gl_tex_image_record *image) {
  intelTexImage(ctx, 2, target, level, internal_format, width, height, 1, border, format, type, pixels, unpack, tex,
                image, 0, false);
}

void intel_tex_image_3d(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLint width, GLint height,
                        GLint depth, GLint border, GLenum format, GLenum type, const GLvoid *pixels,
                        const gl_pixel_store_state *unpack, gl_texture_record *tex, gl_tex_image_record *image) {
  intelTexImage(ctx, 3, target, level, internal_format, width, height, depth, border, format, type, pixels, unpack, tex,
                image, 0, false);
}

// This hook brings no unpack state, so the context's own is used. Format and type are 0 because
// compressed data has neither, and image_size bounds what may be read.
void intel_compressed_tex_image_2d(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLsizei width,
                                   GLsizei height, GLint border, GLsizei image_size, const GLvoid *data,
                                   gl_texture_record *tex, gl_tex_image_record *image) {
  intelTexImage(ctx, 2, target, level, internal_format, width, height, 1, border, 0, 0, data, &ctx->Unpack, tex, image,
                image_size, true);
}

void intel_get_tex_image_hook(gl_context *ctx, GLenum target, GLint level, GLenum format, GLenum type, GLvoid *pixels,
                              gl_texture_record *tex, gl_tex_image_record *image) {
  intel_get_tex_image(ctx, target, level, format, type, pixels, tex, image, false);
}

// The zero format and type go unused, because the compressed flag selects a reader that takes
// neither.
void intel_get_compressed_tex_image(gl_context *ctx, GLenum target, GLint level, GLvoid *pixels, gl_texture_record *tex,
                                    gl_tex_image_record *image) {
  intel_get_tex_image(ctx, target, level, 0, 0, pixels, tex, image, true);
}

// The image becomes level 0 of the object, over the region of `mt`.
void bind_image_to_tree(gl_context *ctx, GLenum target, intel_texture_object_record *obj,
                        gl_tex_image_record *tex_image, intel_miptree_record *mt, GLint internal_format,
                        gl_texel_format texel_format) {
  intel_context_record *intel = intel_context(ctx);
  intel_texture_image_record *image = intel_texture_image(tex_image);
  // Whatever the image held goes, plain memory included.
  ctx->Driver.FreeTexImageData(ctx, tex_image);
  // The image and the object each drop their own reference before the new tree goes in.
  intel_miptree_release(intel, &image->mt);
  intel_miptree_release(intel, &obj->mt);
  // Takes over the caller's reference instead of adding one, so the caller must not release the
  // tree after this call.
  obj->mt = mt;
  // The size comes from the region, since no application call supplies one.
  _vorn_init_tex_image_fields(ctx, target, tex_image, GLint(mt->region->width), GLint(mt->region->height), 1, 0,
                              internal_format, texel_format);
  image->level = 0;
  image->face = intel_tex_face_of(target);
  tex_image->RowStride = int32_t(mt->region->pitch);
  // The image needs a second reference, because it and the object release theirs separately.
  intel_miptree_reference(&image->mt, obj->mt);
  if (!intel_miptree_fits_image(obj->mt, image))
    std::fprintf(stderr, "miptree doesn't match image\n");
}

}  // namespace

void intel_get_tex_image(gl_context *ctx, GLenum target, GLint level, GLenum format, GLenum type, GLvoid *pixels,
                         gl_texture_record *tex, gl_tex_image_record *tex_image, bool compressed) {
  intel_context_record *intel = intel_context(ctx);
  intel_texture_image_record *image = intel_texture_image(tex_image);
  // Flushes whatever is queued, without asking whether it uses this tree, so that pending
  // rendering is submitted before the CPU reads.
  if (intel_batch_used(intel->batch))
    intel_batch_flush_at(intel->batch, "intel_tex_image", __LINE__);
  // An image in plain memory already has its address in Data and needs no mapping.
  if (image->mt) {
    uint32_t stride = 0, first_offset = 0;
    uint32_t *offsets = tex_image->SliceOffsets ? tex_image->SliceOffsets : &first_offset;
    tex_image->Data = intel_miptree_image_map(intel, image->mt, image->face, image->level, &stride, offsets);
    tex_image->RowStride = int32_t(stride / image->mt->cpp);
    if (!tex_image->Data)
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glGetTexImage");
  }
  // An image without storage has nothing to give.
  if (tex_image->Data) {
    if (compressed)
      _vorn_default_get_compressed_tex_image(ctx, target, level, pixels, tex, tex_image);
    else
      _vorn_default_get_tex_image(ctx, target, level, format, type, pixels, tex, tex_image);
  }
  // Ends the mapping made above. Data of an image in plain memory is kept, as it is the storage
  // itself.
  if (image->mt) {
    intel_miptree_image_unmap(intel, image->mt);
    tex_image->Data = nullptr;
  }
}

// Makes a DRI image's region the storage of level 0 without copying texels. Each early return
// comes before the old storage is dropped, so a failed lookup or wrap leaves the texture as it
// was.
void intel_image_target_texture_2d(gl_context *ctx, GLenum target, gl_texture_record *tex,
                                   gl_tex_image_record *tex_image, void *image_handle) {
  intel_context_record *intel = intel_context(ctx);
  dri_screen_record *screen = intel->intelScreen->driScrnPriv;
  if (!screen->image_lookup)
    return;
  dri_image_record *dri_image = screen->image_lookup->lookupEGLImage(screen, image_handle, screen->loaderPrivate);
  if (!dri_image || !dri_image->region)
    return;
  // Levels 0 to 0: the wrapped region holds this one image and no mipmaps.
  intel_miptree_record *mt =
      intel_miptree_wrap_region(intel, target, dri_image->internal_format, 0, 0, dri_image->region, 1, 0);
  if (!mt)
    return;
  bind_image_to_tree(ctx, target, intel_texture_object(tex), tex_image, mt, GLint(dri_image->internal_format),
                     gl_texel_format(dri_image->format));
}

// Binds the front left buffer of a drawable as level 0 of the current unit's texture, sharing its
// region instead of copying. It returns without a change if there is no texture, drawable or
// region.
void intelSetTexBuffer2(dri_context_record *dri_ctx, int target, int texture_format, dri_drawable_record *drawable) {
  auto *intel = static_cast<intel_context_record *>(dri_ctx->driverPrivate);
  gl_context *ctx = &intel->ctx;
  const auto gl_target = GLenum(target);
  gl_texture_record *tex = _vorn_current_unit_tex_object(ctx, gl_target);
  if (!tex || !drawable)
    return;
  // The buffers are refreshed when the drawable's stamps differ, or at each call without DRI2.
  // This comes before the renderbuffer is fetched, so that the region wrapped below is the
  // refreshed one.
  if (drawable->lastStamp != drawable->dri2_stamp || !dri_ctx->driScreenPriv->dri2)
    intel_update_renderbuffers(dri_ctx, drawable);
  auto *fb = static_cast<gl_framebuffer_record *>(drawable->driverPrivate);
  intel_renderbuffer_record *irb = fb ? intel_get_renderbuffer(fb, BUFFER_FRONT_LEFT) : nullptr;
  if (!irb || !irb->region)
    return;
  constexpr int kTextureFormatRgb = 0x20D9;
  // Any other value counts as RGBA. The XRGB format keeps the fourth byte of the window's pixels
  // from being used as alpha.
  const bool rgb = texture_format == kTextureFormatRgb;
  const GLint internal_format = rgb ? GL_RGB : GL_RGBA;
  const gl_texel_format texel_format = rgb ? VORN_FORMAT_XRGB8888 : VORN_FORMAT_ARGB8888;
  intel_miptree_record *mt =
      intel_miptree_wrap_region(intel, gl_target, GLenum(internal_format), 0, 0, irb->region, 1, 0);
  if (!mt)
    return;
  // The change is bracketed by begin and end, and there is no return between them, so the pair
  // stays balanced.
  _vorn_begin_texture_change(ctx);
  // Binding hands the tree's reference to the object. If no image can be had, the reference is
  // still held here and has to be released.
  if (gl_tex_image_record *image = _vorn_get_or_create_tex_image(ctx, tex, gl_target, 0))
    bind_image_to_tree(ctx, gl_target, intel_texture_object(tex), image, mt, internal_format, texel_format);
  else
    intel_miptree_release(intel, &mt);
  _vorn_end_texture_change(ctx);
}

// The value passed differs from the one tested for RGB, so the buffer is bound as ARGB with its
// alpha in use.
void intelSetTexBufferDefaultFormat(dri_context_record *dri_ctx, int target, dri_drawable_record *drawable) {
  intelSetTexBuffer2(dri_ctx, target, 0x20DA, drawable);
}

// The plain hooks for one to three dimensions and the compressed 2D hook all end in intelTexImage,
// and both readback hooks in intel_get_tex_image, so a change there affects each of them.
void intel_install_tex_image_hooks(gl_driver_hooks *driver) {
  driver->TexImage1D = intel_tex_image_1d;
  driver->TexImage2D = intel_tex_image_2d;
  driver->TexImage3D = intel_tex_image_3d;
  driver->GetTexImage = intel_get_tex_image_hook;
  driver->CompressedTexImage2D = intel_compressed_tex_image_2d;
  driver->GetCompressedTexImage = intel_get_compressed_tex_image;
  driver->EGLImageTargetTexture2D = intel_image_target_texture_2d;
}
