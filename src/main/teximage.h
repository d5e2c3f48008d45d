// Texture image records: allocation, field set-up, clearing, the base format
// of each internal format, target tables, proxy textures and the small
// look-ups the texture-image entry points build on.
#ifndef VORN_MAIN_TEXIMAGE_H
#define VORN_MAIN_TEXIMAGE_H

#include <cstddef>
#include <cstdint>

#include "main/formats.h"
#include "main/mtypes.h"
#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_texture_record;
struct gl_framebuffer_record;
struct gl_tex_image_record;

using gl_texel_fetch_float = void (*)(const gl_tex_image_record *image, int32_t i, int32_t j, int32_t k,
                                      GLfloat *texel);
using gl_texel_fetch_chan = void (*)(const gl_tex_image_record *image, int32_t i, int32_t j, int32_t k, GLubyte *texel);

// A driver's image record may begin with this one.
struct gl_tex_image_record {
  int32_t InternalFormat;  // as the application gave it
  GLenum _BaseFormat;
  gl_texel_format TexelFormat;  // VORN_FORMAT_NONE while unset
  int32_t Border;
  int32_t Width, Height, Depth;  // with the border
  int32_t InnerWidth, InnerHeight, InnerDepth;
  int32_t WidthLog2, HeightLog2, DepthLog2;
  int32_t MaxLog2;  // of width and height only
  float WidthScale, HeightScale, DepthScale;
  uint8_t ClientOwnsData;
  uint8_t PowerOfTwoSized;
  gl_texture_record *TexObject;
  gl_texel_fetch_chan TexelFetchChan;
  gl_texel_fetch_float TexelFetchFloat;
  int32_t RowStride;       // texels per row
  uint32_t *SliceOffsets;  // Depth entries, in texels
  void *Data;
};

// Texel memory of the default hooks, 512-byte aligned.
void *_vorn_allocate_texture_memory(size_t bytes);
void _vorn_release_texture_memory(void *memory);

// Base format of an internal format under the context's extensions, or -1.
GLint _vorn_texture_base_format(const gl_context *ctx, GLint internal_format);

gl_tex_image_record *_vorn_default_new_tex_image(gl_context *ctx);
void _vorn_default_free_tex_image_data(gl_context *ctx, gl_tex_image_record *image);
void _vorn_clear_tex_image(gl_tex_image_record *image);
void _vorn_free_and_clear_tex_image(gl_context *ctx, gl_tex_image_record *image);
void _vorn_delete_tex_image(gl_context *ctx, gl_tex_image_record *image);

GLuint _vorn_cube_face_index(GLenum target);
void _vorn_attach_tex_image(gl_texture_record *tex, GLenum target, GLint level, gl_tex_image_record *image);
gl_tex_image_record *_vorn_tex_image_for_target_level(const gl_context *ctx, const gl_texture_record *tex,
                                                      GLenum target, GLint level);
gl_tex_image_record *_vorn_get_or_create_tex_image(gl_context *ctx, gl_texture_record *tex, GLenum target, GLint level);
gl_tex_image_record *_vorn_get_proxy_tex_image(gl_context *ctx, GLenum target, GLint level);
bool _vorn_is_proxy_tex_target(GLenum target);
GLenum get_proxy_target(GLenum target);
GLint _vorn_max_tex_levels_for_target(const gl_context *ctx, GLenum target);
gl_texture_record *_vorn_select_tex_object(gl_context *ctx, const gl_texture_unit_state *unit, GLenum target);
gl_texture_record *_vorn_current_unit_tex_object(gl_context *ctx, GLenum target);
bool _vorn_tex_image_fits_memory_limit(const gl_context *ctx, gl_texel_format format, GLint width, GLint height,
                                       GLint depth);
gl_texel_format _vorn_choose_level_format(gl_context *ctx, const gl_texture_record *tex, GLenum target, GLint level,
                                          GLint internal_format, GLenum format, GLenum type);
void _vorn_init_tex_image_fields(gl_context *ctx, GLenum target, gl_tex_image_record *image, GLint width, GLint height,
                                 GLint depth, GLint border, GLint internal_format, gl_texel_format format);
void _vorn_check_gen_mipmap(gl_context *ctx, GLenum target, gl_texture_record *tex, GLint level);

// What _vorn_update_fbo_texture_attachment compares against.
struct gl_fbo_texture_update {
  gl_context *Context;
  const gl_texture_record *Texture;
  uint32_t Level;
  uint32_t Face;
};
// A _vorn_HashForEach callback over the shared framebuffer table.
void _vorn_update_fbo_texture_attachment(uint32_t key, void *framebuffer, void *info);

bool legal_teximage_target(const gl_context *ctx, GLuint dims, GLenum target);
bool legal_texsubimage_target(const gl_context *ctx, GLuint dims, GLenum target);

// Default Driver.CheckProxyTexImage; true when the image would be accepted.
GLboolean _vorn_test_proxy_teximage(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLenum format,
                                    GLenum type, GLint width, GLint height, GLint depth, GLint border);

#endif
