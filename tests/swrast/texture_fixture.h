// Small textures with known texels for the sampling, texture environment
// and textured triangle tests: a texture object with hand-made images of
// any format, marked complete over the levels it has.
#ifndef VORN_TESTS_SWRAST_TEXTURE_FIXTURE_H
#define VORN_TESTS_SWRAST_TEXTURE_FIXTURE_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "main/formats.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "swrast/s_texfilter.h"
#include "swrast/swrast.h"

namespace swrast_test {

using rgbaf = std::array<float, 4>;

class TestTexture {
 public:
  TestTexture(GLenum target) {
    _vorn_init_texture_object_record(&tex_, 1, target);
    tex_.BorderColor[0] = 0.9f, tex_.BorderColor[1] = 0.8f, tex_.BorderColor[2] = 0.7f, tex_.BorderColor[3] = 0.6f;
  }
  ~TestTexture() {
    for (auto &img : images_)
      free(img->SliceOffsets);
    pthread_mutex_destroy(&tex_.Mutex);
  }
  TestTexture(const TestTexture &) = delete;
  TestTexture &operator=(const TestTexture &) = delete;

  // A float RGBA image (sizes with the border) whose texel at (i, j, k)
  // is `texel(i, j, k)`.
  void add_float_image(gl_context *ctx, GLuint face, GLint level, GLint w, GLint h, GLint d,
                       const std::function<rgbaf(int, int, int)> &texel, GLint border = 0,
                       GLint internal_format = GL_RGBA, gl_texel_format format = VORN_FORMAT_RGBA_FLOAT32) {
    std::vector<uint8_t> bytes(size_t(w) * h * d * 16);
    for (int k = 0; k < d; k++)
      for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
          const rgbaf t = texel(i, j, k);
          memcpy(&bytes[((size_t(k) * h + j) * w + i) * 16], t.data(), 16);
        }
    add_image(ctx, face, level, w, h, d, std::move(bytes), border, internal_format, format);
  }

  // An image of any format from its raw bytes.
  void add_image(gl_context *ctx, GLuint face, GLint level, GLint w, GLint h, GLint d, std::vector<uint8_t> bytes,
                 GLint border, GLint internal_format, gl_texel_format format) {
    auto img = std::make_unique<gl_tex_image_record>();
    data_.push_back(std::move(bytes));
    _vorn_init_tex_image_fields(ctx, tex_.Target, img.get(), w, h, d, border, internal_format, format);
    img->Data = data_.back().data();
    img->TexObject = &tex_;
    tex_.Image[face][level] = img.get();
    images_.push_back(std::move(img));
    complete_over(tex_.LevelBase, level > tex_._LevelLast ? level : tex_._LevelLast);
  }

  void complete_over(GLint base, GLint last) {
    tex_.LevelBase = base;
    tex_._LevelLast = last;
    tex_._LodSpan = float(last - base);
    tex_._Complete = 1;
  }

  void filters(GLenum min, GLenum mag) { tex_.MinifyFilter = min, tex_.MagnifyFilter = mag; }
  void wrap(GLenum s, GLenum t = GL_REPEAT, GLenum r = GL_REPEAT) {
    tex_.WrapModeS = s, tex_.WrapModeT = t, tex_.WrapModeR = r;
  }

  // Samples through the chooser's function.
  std::vector<rgbaf> sample(gl_context *ctx, const std::vector<rgbaf> &coords, std::vector<float> lambda = {}) {
    lambda.resize(coords.size(), 0.0f);
    std::vector<rgbaf> out(coords.size(), rgbaf{-1, -1, -1, -1});
    const sw_sample_func fn = _swrast_choose_texture_sample_func(ctx, &tex_);
    fn(ctx, &tex_, GLuint(coords.size()), reinterpret_cast<const float(*)[4]>(coords.data()), lambda.data(),
       reinterpret_cast<float(*)[4]>(out.data()));
    return out;
  }
  rgbaf sample1(gl_context *ctx, rgbaf coord, float lambda = 0.0f) { return sample(ctx, {coord}, {lambda})[0]; }

  gl_texture_record *get() { return &tex_; }
  gl_texture_record *operator->() { return &tex_; }

 private:
  gl_texture_record tex_{};
  std::vector<std::unique_ptr<gl_tex_image_record>> images_;
  std::vector<std::vector<uint8_t>> data_;
};

// Argument counts of the combine modes the classic environments derive
// (the texture state counts them when it updates the units).
inline void count_classic_arguments(gl_tex_combine_record *c) {
  auto count = [](GLenum mode) -> GLuint {
    switch (mode) {
    case GL_REPLACE: return 1;
    case GL_INTERPOLATE: return 3;
    default: return 2;
    }
  };
  c->_NumArgsRGB = count(c->ModeRGB);
  c->_NumArgsA = count(c->ModeA);
}

// Texel values that name their indices: R = (i + 1) / 16, G = (j + 1) / 16,
// B = (k + 1) / 16, A = 1.
inline rgbaf index_texel(int i, int j, int k) {
  return {float(i + 1) / 16.0f, float(j + 1) / 16.0f, float(k + 1) / 16.0f, 1.0f};
}

}  // namespace swrast_test

#endif
