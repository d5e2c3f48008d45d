// glTexSubImage and glCompressedTexSubImage into an image's tree or its
// plain memory; a busy 2D tree on generations 4 and 5 is updated through a
// temporary and a blit instead of waiting for the GPU.
#include <algorithm>
#include <cstdio>

#include "dri/intel/intel_blit.h"
#include "dri/intel/intel_buffer_objects.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_mipmap_tree.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_tex.h"
#include "main/dd.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/formats.h"
#include "main/teximage.h"
#include "main/texstore.h"

namespace {

// Writes a glTexSubImage or glCompressedTexSubImage update into a texture image; the four hooks
// all end in intelTexSubimage. It maps the caller's pixels, picks a destination (a staging object,
// the mapped tree or plain memory), points tex_image->Data at it, stores the texels and takes the
// mapping down again. When make_staging yields an object, finish_staging must follow the store,
// because it moves the texels into the tree and drops the object. The blit takes coordinates,
// sizes and pitches as int16_t, so larger values rule the staging path out.
constexpr int64_t kBlitMax = 0x7fff;

// The staging object of one update, and where its blit goes.
struct staging {
  // Null means there is no staging and the caller maps the tree instead. Otherwise the object is
  // mapped and carries one reference, which finish_staging drops.
  drm_intel_bo *bo = nullptr;
  uint32_t pitch_bytes = 0;
  // Texel position in the tree's region: the image's origin plus the update offset. An image at
  // 0,64 updated at 8,4 gives 8,68.
  uint32_t dst_x = 0, dst_y = 0;
};

// A mapped "subimage blit bo" for a width x height update at the tree's
// position, or an empty staging when none can be had.
staging make_staging(intel_context_record *intel, intel_miptree_record *mt, uint32_t level, uint32_t face,
                     GLint xoffset, GLint yoffset, GLint width, GLint height) {
  staging s;
  uint32_t x = 0, y = 0;
  intel_miptree_image_position(mt, level, face, 0, &x, &y);
  const int64_t dst_x = int64_t(x) + xoffset, dst_y = int64_t(y) + yoffset;
  // The sums are made in 64 bits so they cannot wrap before the test, and finish_staging relies on
  // it when it narrows the values. The region's pitch is in texels: 8192 texels of 4 bytes are
  // 32768 bytes, one too many, so no staging is made.
  if (dst_x + width > kBlitMax || dst_y + height > kBlitMax || int64_t(width) * mt->cpp > kBlitMax ||
      int64_t(mt->region->pitch) * mt->cpp > kBlitMax)
    return s;
  uint32_t tiling = INTEL_TILING_NONE;
  unsigned long pitch = 0;
  drm_intel_bo *bo =
      drm_intel_bo_alloc_tiled(intel->bufmgr, "subimage blit bo", width, height, int(mt->cpp), &tiling, &pitch, 0);
  if (!bo)
    return s;
  // The allocator may choose a pitch wider than width * cpp, so it is tested again, in texels, the
  // unit handed to the blit.
  if (drm_intel_gem_bo_map_gtt(bo) != 0 || pitch / mt->cpp > uint64_t(kBlitMax)) {
    drm_intel_bo_unreference(bo);
    return s;
  }
  s.bo = bo;
  s.pitch_bytes = uint32_t(pitch);
  s.dst_x = uint32_t(dst_x);
  s.dst_y = uint32_t(dst_y);
  return s;
}

// The staged texels into the tree; a blit the batch cannot take is done by
// the CPU instead, so the update is never lost.
void finish_staging(intel_context_record *intel, intel_miptree_record *mt, staging &s, GLint width, GLint height) {
  // The CPU mapping ends before the blit that reads the object is queued.
  drm_intel_gem_bo_unmap_gtt(s.bo);
  intel_region_record *region = mt->region;
  drm_intel_bo *dst = intel_region_bo_for_access(intel, region, INTEL_WRITE_PART);
  // The staging object is linear and its texels start at 0,0. Both pitches go in as texels, so its
  // byte pitch is divided by cpp.
  if (!intelEmitCopyBlit(intel, mt->cpp, int16_t(s.pitch_bytes / mt->cpp), s.bo, 0, INTEL_TILING_NONE,
                         int16_t(region->pitch), dst, 0, region->tiling, 0, 0, int16_t(s.dst_x), int16_t(s.dst_y),
                         int16_t(width), int16_t(height), GL_COPY)) {
    // The fallback copies between two CPU mappings; the staging object has to be mapped again
    // because it was unmapped for the blit.
    GLubyte *to = intel_region_map(intel, region);
    if (to && drm_intel_gem_bo_map_gtt(s.bo) == 0) {
      intel_copy_rect_cpu(to, mt->cpp, region->pitch, s.dst_x, s.dst_y, uint32_t(width), uint32_t(height), s.bo->virt,
                          s.pitch_bytes / mt->cpp, 0, 0);
      drm_intel_gem_bo_unmap_gtt(s.bo);
    }
    intel_region_unmap(intel, region);
  }
  // A queued blit keeps the object alive through the batch's own reference, so this one can go at
  // once.
  drm_intel_bo_unreference(s.bo);
  s.bo = nullptr;
}

}  // namespace

// For an image with a tree, Data is only borrowed: it is set to the mapping for the store and is
// null again afterwards. An image in plain memory keeps its Data. The image_size argument counts
// only when compressed is true.
void intelTexSubimage(gl_context *ctx, GLint dims, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                      GLint zoffset, GLint width, GLint height, GLint depth, GLsizei image_size, GLenum format,
                      GLenum type, const void *pixels, const gl_pixel_store_state *unpack, gl_texture_record *,
                      gl_tex_image_record *tex_image, bool compressed) {
  intel_context_record *intel = intel_context(ctx);
  intel_texture_image_record *image = intel_texture_image(tex_image);
  INTEL_TEX_DBG("%s target %s level %d offset %d,%d %dx%d\n", "intelTexSubimage", _vorn_enum_to_string(target), level,
                xoffset, yoffset, width, height);
  // The busy query further down sees only work already submitted to the kernel, so queued commands
  // are sent first.
  if (intel_batch_used(intel->batch))
    intel_batch_flush_at(intel->batch, "intel_tex_subimage", __LINE__);

  if (compressed)
    pixels = _vorn_map_compressed_upload_pbo(ctx, image_size, pixels, unpack, "glCompressedTexImage");
  else
    pixels = _vorn_map_texture_upload_pbo(ctx, GLuint(dims), width, height, depth, format, type, pixels, unpack,
                                          "glTexSubImage");
  if (!pixels)
    return;
  intel_update_drawables_before_render(intel);

  const gl_texel_format texel_format = tex_image->TexelFormat;
  intel_miptree_record *mt = image->mt;
  staging temp;
  GLint store_x = xoffset, store_y = yoffset;
  GLint dst_row_stride = 0;
  uint32_t first_offset = 0;
  // An image without slice offsets gets a one-entry table holding offset 0.
  uint32_t *offsets = tex_image->SliceOffsets ? tex_image->SliceOffsets : &first_offset;
  if (mt) {
    drm_intel_bo *bo = intel_region_bo_for_access(intel, mt->region, INTEL_WRITE_PART);
    // Staging pays off only when mapping the tree would wait, hence the busy test. Compressed data
    // and Y-tiled regions stay out, the latter because the blitter of these generations cannot
    // write them.
    if (!compressed && mt->region->tiling != INTEL_TILING_Y && target == GL_TEXTURE_2D && intel->gen <= 5 && bo &&
        drm_intel_bo_busy(bo))
      temp = make_staging(intel, mt, uint32_t(level), image->face, xoffset, yoffset, width, height);
    if (temp.bo) {
      tex_image->Data = temp.bo->virt;
      // The staging object holds just the updated rectangle, so the store starts at 0,0 with a
      // single slice; the real offsets are already in dst_x and dst_y.
      first_offset = 0;
      offsets = &first_offset;
      dst_row_stride = GLint(temp.pitch_bytes);
      store_x = store_y = 0;
    } else {
      // The flush at the top does not cover commands queued since then. Mapping waits for
      // submitted work only, so a batch that still refers to the tree must go out first.
      if (intel->batch->bo && drm_intel_bo_references(intel->batch->bo, mt->region->bo))
        intel_batch_flush_at(intel->batch, "intel_tex_subimage", __LINE__);
      uint32_t stride = 0;
      tex_image->Data = intel_miptree_image_map(intel, mt, image->face, image->level, &stride, offsets);
      dst_row_stride = GLint(stride);
      if (!tex_image->Data)
        _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "intelTexSubImage");
    }
  } else if (_vorn_format_is_block_compressed(texel_format)) {
    dst_row_stride = _vorn_format_bytes_per_row(texel_format, uint32_t(width));
  } else {
    dst_row_stride = tex_image->RowStride * GLint(_vorn_format_bytes_per_block(texel_format));
  }

  // Data is null here after a failed map; the store is skipped but the unmapping below still runs.
  if (tex_image->Data) {
    if (compressed) {
      // Whole blocks, each block row a row of texel columns.
      uint32_t bw = 1, bh = 1;
      _vorn_format_block_dimensions(texel_format, &bw, &bh);
      const uint32_t cpp = intel_compressed_bytes_per_column(texel_format);
      // Partial blocks count as whole ones: with 4x4 blocks a 5x5 update becomes 8 columns and 2
      // block rows.
      const uint32_t columns = (uint32_t(width) + bw - 1) / bw * bw;
      const uint32_t rows = (uint32_t(height) + bh - 1) / bh;
      // This pitch is in columns, not bytes. Plain memory uses the width of the whole image, since
      // the update may cover only part of a row.
      const uint32_t dst_pitch =
          mt ? mt->region->pitch : uint32_t(_vorn_format_bytes_per_row(texel_format, uint32_t(tex_image->Width))) / cpp;
      // The source must hold every block that will be read: 8 columns of 2 bytes in 2 rows need 32
      // bytes. A negative image_size counts as 0, and data that is too short leaves the image
      // unchanged.
      if (cpp && uint64_t(columns) * cpp * rows <= uint64_t(std::max(image_size, 0)))
        intel_copy_rect_cpu(tex_image->Data, cpp, dst_pitch, uint32_t(xoffset), uint32_t(yoffset) / bh, columns, rows,
                            pixels, columns, 0, 0);
    } else if (!_vorn_texstore_by_format(ctx, GLuint(dims), tex_image->_BaseFormat, texel_format, tex_image->Data,
                                         store_x, store_y, zoffset, dst_row_stride, offsets, width, height, depth,
                                         format, type, pixels, unpack)) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "intelTexSubImage");
    }
  }

  _vorn_unmap_texture_upload_pbo(ctx, unpack);
  if (temp.bo) {
    // The pointer belongs to the staging mapping, which finish_staging ends, so it is cleared
    // first.
    tex_image->Data = nullptr;
    finish_staging(intel, mt, temp, width, height);
  } else if (mt) {
    intel_miptree_image_unmap(intel, mt);
    tex_image->Data = nullptr;
  }
}

namespace {

void intel_tex_sub_image_1d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                            GLenum type, const GLvoid *pixels, const gl_pixel_store_state *unpack,
                            gl_texture_record *tex, gl_tex_image_record *image) {
  // A 1D update is a single row: y offset 0, height 1 and depth 1.
  intelTexSubimage(ctx, 1, target, level, xoffset, 0, 0, width, 1, 1, 0, format, type, pixels, unpack, tex, image,
                   false);
}

void intel_tex_sub_image_2d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                            GLsizei height, GLenum format, GLenum type, const GLvoid *pixels,
                            const gl_pixel_store_state *unpack, gl_texture_record *tex, gl_tex_image_record *image) {
  intelTexSubimage(ctx, 2, target, level, xoffset, yoffset, 0, width, height, 1, 0, format, type, pixels, unpack, tex,
                   image, false);
}

void intel_tex_sub_image_3d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                            GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                            const GLvoid *pixels, const gl_pixel_store_state *unpack, gl_texture_record *tex,
                            gl_tex_image_record *image) {
  intelTexSubimage(ctx, 3, target, level, xoffset, yoffset, zoffset, width, height, depth, 0, format, type, pixels,
                   unpack, tex, image, false);
}

void intel_compressed_tex_sub_image_2d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                       GLsizei width, GLsizei height, GLenum format, GLsizei image_size,
                                       const GLvoid *data, gl_texture_record *tex, gl_tex_image_record *image) {
  // The hook receives no unpack state, so the context's own is used; type has no meaning for
  // compressed data and is passed as 0.
  intelTexSubimage(ctx, 2, target, level, xoffset, yoffset, 0, width, height, 1, image_size, format, 0, data,
                   &ctx->Unpack, tex, image, true);
}

}  // namespace

// Compressed updates are hooked for 2D only; the other compressed entries of the table are left as
// they are.
void intel_install_tex_subimage_hooks(gl_driver_hooks *driver) {
  driver->TexSubImage1D = intel_tex_sub_image_1d;
  driver->TexSubImage2D = intel_tex_sub_image_2d;
  driver->TexSubImage3D = intel_tex_sub_image_3d;
  driver->CompressedTexSubImage2D = intel_compressed_tex_sub_image_2d;
}
