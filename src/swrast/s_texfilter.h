// Texture sample functions: one per target and filter choice, each
// sampling a whole span of coordinates into RGBA float texels.
#ifndef VORN_SWRAST_S_TEXFILTER_H
#define VORN_SWRAST_S_TEXFILTER_H

#include "swrast/swrast.h"

// clang-format off
#define VORN_SW_SAMPLERS(X)                                                                              \
  X(_swrast_sample_1d_nearest) X(_swrast_sample_1d_linear) X(sample_1d_texture)                          \
  X(_swrast_sample_2d_nearest) X(_swrast_sample_2d_nearest_repeat_rgb) X(_swrast_sample_2d_nearest_repeat_rgba) \
  X(_swrast_sample_2d_linear) X(sample_lambda_2d)                                                        \
  X(_swrast_sample_3d_nearest) X(_swrast_sample_3d_linear) X(sample_3d_texture)                          \
  X(_swrast_sample_cube_nearest) X(_swrast_sample_cube_linear) X(sample_lambda_cube)                     \
  X(_swrast_sample_rect_nearest) X(_swrast_sample_rect_linear) X(_swrast_sample_rect_lambda)             \
  X(_swrast_sample_1d_array_nearest) X(_swrast_sample_1d_array_linear) X(sample_1d_array_texture)        \
  X(_swrast_sample_2d_array_nearest) X(_swrast_sample_2d_array_linear) X(sample_2d_array_texture)        \
  X(sample_depth_texture) X(_swrast_sample_null_texture)
// clang-format on

#define VORN_SW_DECLARE_SAMPLER(name)                                                                                  \
  void name(gl_context *ctx, const gl_texture_record *tex, GLuint n, const float texcoords[][4], const float lambda[], \
            float rgba[][4]);
VORN_SW_SAMPLERS(VORN_SW_DECLARE_SAMPLER)
#undef VORN_SW_DECLARE_SAMPLER

// Whether runs of fragments on img of the 2D texture go to a span kernel
// that reads the texels straight from memory (for the tests).
bool _swrast_2d_span_kernel_for(gl_context *ctx, const gl_texture_record *tex, const gl_tex_image_record *img);

#endif
