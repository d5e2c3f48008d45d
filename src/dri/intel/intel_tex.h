// Intel texture objects and images: an object may own a mipmap tree; an
// image lives in a tree or in plain memory until validation moves it.
#ifndef VORN_DRI_INTEL_INTEL_TEX_H
#define VORN_DRI_INTEL_INTEL_TEX_H

#include <cstdint>
#include <cstdio>

#include "main/formats.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "vorn_gl/vorn_gl.h"

struct dri_context_record;
struct dri_drawable_record;
struct gl_context;
struct gl_driver_hooks;
struct gl_pixel_store_state;
struct intel_context_record;
struct intel_miptree_record;

struct intel_texture_object_record {
  gl_texture_record base;
  uint32_t needed_first_level;  // what the tree must hold, from validation
  uint32_t needed_last_level;
  intel_miptree_record *mt;
};

struct intel_texture_image_record {
  gl_tex_image_record base;
  uint32_t level;
  uint32_t face;  // 0-5 for cube faces, else 0
  intel_miptree_record *mt;
  bool is_render_target;
};

inline intel_texture_object_record *intel_texture_object(gl_texture_record *tex) {
  return reinterpret_cast<intel_texture_object_record *>(tex);
}
inline intel_texture_image_record *intel_texture_image(gl_tex_image_record *image) {
  return reinterpret_cast<intel_texture_image_record *>(image);
}

// Cube face of a target (0 for every other target).
inline uint32_t intel_tex_face_of(GLenum target) {
  const uint32_t face = target - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
  return face < 6 ? face : 0;
}

// INTEL_DEBUG "tex" and "fall" lines.
#define INTEL_TEX_DBG(...)               \
  do {                                   \
    if (INTEL_DEBUG & DEBUG_TEXTURE)     \
      std::fprintf(stderr, __VA_ARGS__); \
  } while (0)
#define INTEL_FALLBACK_DBG(...)          \
  do {                                   \
    if (INTEL_DEBUG & DEBUG_FALLBACKS)   \
      std::fprintf(stderr, __VA_ARGS__); \
  } while (0)

// The alignment unit of a tree's images: 8x4 for FXT1, 4x4 for DXT, else 4x2.
void intel_tex_alignment_for_format(GLenum internal_format, uint32_t *w, uint32_t *h);
// The common 2D layout: the second level below the first, the rest to its
// right, `nr_images` images per level.
void intel_layout_2d_mipmaps(intel_context_record *intel, intel_miptree_record *mt, uint32_t tiling,
                             uint32_t nr_images);

// Bytes per texel column of a compressed format: the cpp of its trees.
uint32_t intel_compressed_bytes_per_column(gl_texel_format format);

// ---- hook installers, in the order the driver-hook table is filled ----
void intel_install_texture_hooks(gl_driver_hooks *driver);
void intel_install_tex_image_hooks(gl_driver_hooks *driver);
void intel_install_tex_subimage_hooks(gl_driver_hooks *driver);
void intel_install_copy_tex_hooks(gl_driver_hooks *driver);

// ---- texture objects and images ----
GLuint intelChooseTextureFormat(gl_context *ctx, GLint internal_format, GLenum format, GLenum type);
gl_texture_record *intelNewTextureObject(gl_context *ctx, GLuint name, GLenum target);
gl_tex_image_record *intelNewTextureImage(gl_context *ctx);
void intel_delete_texture_object(gl_context *ctx, gl_texture_record *tex);
void intelFreeTextureImageData(gl_context *ctx, gl_tex_image_record *image);
void intelGenerateMipmap(gl_context *ctx, GLenum target, gl_texture_record *tex);

// ---- copies from the read framebuffer ----
// True when the blitter did the copy.
bool do_copy_texsubimage(intel_context_record *intel, GLenum target, intel_texture_image_record *image,
                         GLenum internal_format, GLint dstx, GLint dsty, GLint x, GLint y, GLsizei width,
                         GLsizei height);
void intelCopyTexImage1D(gl_context *ctx, GLenum target, GLint level, GLenum internal_format, GLint x, GLint y,
                         GLsizei width, GLint border);
void intelCopyTexImage2D(gl_context *ctx, GLenum target, GLint level, GLenum internal_format, GLint x, GLint y,
                         GLsizei width, GLsizei height, GLint border);
void intelCopyTexSubImage1D(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint x, GLint y,
                            GLsizei width);
void intelCopyTexSubImage2D(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                            GLsizei width, GLsizei height);
// Alpha of the whole image (in its tree) set to one by a blitter fill.
void intel_set_teximage_alpha_to_one(gl_context *ctx, intel_texture_image_record *image);

// ---- defining, updating and reading back images ----
void intelTexImage(gl_context *ctx, GLint dims, GLenum target, GLint level, GLint internal_format, GLint width,
                   GLint height, GLint depth, GLint border, GLenum format, GLenum type, const void *pixels,
                   const gl_pixel_store_state *unpack, gl_texture_record *tex, gl_tex_image_record *image,
                   GLsizei image_size, bool compressed);
void intelTexSubimage(gl_context *ctx, GLint dims, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                      GLint zoffset, GLint width, GLint height, GLint depth, GLsizei image_size, GLenum format,
                      GLenum type, const void *pixels, const gl_pixel_store_state *unpack, gl_texture_record *tex,
                      gl_tex_image_record *image, bool compressed);
void intel_get_tex_image(gl_context *ctx, GLenum target, GLint level, GLenum format, GLenum type, GLvoid *pixels,
                         gl_texture_record *tex, gl_tex_image_record *image, bool compressed);
void intel_image_target_texture_2d(gl_context *ctx, GLenum target, gl_texture_record *tex, gl_tex_image_record *image,
                                   void *image_handle);

// "DRI_TexBuffer": a window's front buffer as the level 0 of the bound
// texture (version 2 takes the texture format, version 1 means RGBA).
void intelSetTexBuffer2(dri_context_record *dri_ctx, int target, int texture_format, dri_drawable_record *drawable);
void intelSetTexBufferDefaultFormat(dri_context_record *dri_ctx, int target, dri_drawable_record *drawable);

// ---- CPU access for the software paths, and validation before drawing ----
void intel_tex_map_level(intel_context_record *intel, intel_texture_object_record *obj, uint32_t level);
void intel_tex_unmap_level(intel_context_record *intel, intel_texture_object_record *obj, uint32_t level);
void intel_tex_map_images(intel_context_record *intel, intel_texture_object_record *obj);
void intel_tex_unmap_images(intel_context_record *intel, intel_texture_object_record *obj);
// Gathers the images of the unit's current texture into one tree; true when
// the texture can be sampled from it.
bool intel_validate_texture_tree(intel_context_record *intel, unsigned unit);

#endif
