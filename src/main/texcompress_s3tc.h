// S3TC (DXT1, DXT3, DXT5) through the run-time codec library
// "libtxc_dxtn.so": binding, the texel fetches and the texel stores.
#ifndef VORN_MAIN_TEXCOMPRESS_S3TC_H
#define VORN_MAIN_TEXCOMPRESS_S3TC_H

#include <cstdint>

#include "main/teximage.h"
#include "main/texstore.h"
#include "vorn_gl/vorn_gl.h"

struct gl_context;

// The library's file name; with VORN_DXTN_LIBRARY_DIR set it is opened from
// that directory only (tests point it at the build's own copy).
constexpr const char *VORN_DXTN_LIBRARY_NAME = "libtxc_dxtn.so";
constexpr const char *VORN_DXTN_LIBRARY_DIR_ENV = "VORN_DXTN_LIBRARY_DIR";

// Binds the library once per process (a failure is retried by the next
// context) and sets the context's DxtnLibraryLoaded.
void _vorn_init_dxtn_library(gl_context *ctx);

float _vorn_dxt_srgb_to_linear(GLuint code);

#define VORN_DXT_FETCHERS(X) \
  X(rgb_dxt1) X(rgba_dxt1) X(rgba_dxt3) X(rgba_dxt5) X(srgb_dxt1) X(srgba_dxt1) X(srgba_dxt3) X(srgba_dxt5)
#define VORN_DECLARE_DXT_FETCH(name) \
  void _vorn_texel_fetch2d_##name(const gl_tex_image_record *image, int32_t i, int32_t j, int32_t k, GLfloat *texel);
VORN_DXT_FETCHERS(VORN_DECLARE_DXT_FETCH)
#undef VORN_DECLARE_DXT_FETCH

#endif
