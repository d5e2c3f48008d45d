// The span kernels that sample 2D images of the 8-bit formats straight
// from memory give the bits of the texel-by-texel path through the fetch
// hooks (the rasterizer's reference switch), sampled directly and drawn as
// textured quads: every kernel format, square, wide and odd sizes, every
// filter pair, the wraps the kernels specialise and the ones they read at
// run time, magnified and minified with and without a level-of-detail bias;
// both the kernels chosen by the processor's features and the portable ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "main/texfetch.h"
#include "main/texstate.h"
#include "swrast_fixture.h"
#include "texture_fixture.h"

namespace {

using swrast_test::rgba8;
using swrast_test::rgbaf;
using swrast_test::TestTexture;

struct format_case {
  gl_texel_format format;
  GLint internal_format;
  int bytes;
};

const format_case kFormats[] = {
    {VORN_FORMAT_RGBA8888, GL_RGBA, 4}, {VORN_FORMAT_ARGB8888, GL_RGBA, 4},        {VORN_FORMAT_XRGB8888, GL_RGB, 4},
    {VORN_FORMAT_RGB888, GL_RGB, 3},    {VORN_FORMAT_AL88, GL_LUMINANCE_ALPHA, 2}, {VORN_FORMAT_L8, GL_LUMINANCE, 1},
    {VORN_FORMAT_A8, GL_ALPHA, 1},      {VORN_FORMAT_I8, GL_INTENSITY, 1},
};

struct size_case {
  int w, h;
};
const size_case kSizes[] = {{8, 4}, {5, 3}, {1, 7}};

struct wrap_case {
  GLenum s, t;
};
const wrap_case kWraps[] = {{GL_REPEAT, GL_REPEAT},
                            {GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
                            {GL_REPEAT, GL_CLAMP_TO_EDGE},
                            {GL_CLAMP, GL_CLAMP},
                            {GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT}};

struct filter_case {
  GLenum min, mag;
};
const filter_case kFilters[] = {{GL_NEAREST, GL_NEAREST},
                                {GL_LINEAR, GL_LINEAR},
                                {GL_LINEAR, GL_NEAREST},
                                {GL_NEAREST, GL_LINEAR},
                                {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR},
                                {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST},
                                {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
                                {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR}};

bool mipmapped(GLenum min) { return min != GL_NEAREST && min != GL_LINEAR; }

// A texture of the format with every byte value among its texels and, for
// the mipmap filters, its whole chain of levels.
std::unique_ptr<TestTexture> make_texture(gl_context *ctx, const format_case &f, size_case size, bool levels) {
  auto t = std::make_unique<TestTexture>(GL_TEXTURE_2D);
  int w = size.w, h = size.h;
  for (GLint level = 0;; level++) {
    std::vector<uint8_t> bytes(size_t(std::max(w * h * f.bytes, 256)));
    for (size_t i = 0; i < bytes.size(); i++)
      bytes[i] = uint8_t(i * 37 + 11 + size_t(level) * 101);
    t->add_image(ctx, 0, level, w, h, 1, std::move(bytes), 0, f.internal_format, f.format);
    if (!levels || (w == 1 && h == 1))
      break;
    w = std::max(w / 2, 1), h = std::max(h / 2, 1);
  }
  return t;
}

std::string describe(const format_case &f, size_case size, const wrap_case &w, const filter_case &filter) {
  char text[160];
  snprintf(text, sizeof(text), "format %d, %dx%d, wrap 0x%x/0x%x, min 0x%x mag 0x%x", int(f.format), size.w, size.h,
           w.s, w.t, filter.min, filter.mag);
  return text;
}

class TexSampleSpanTest : public swrast_test::SpanFixture {
 protected:
  void SetUp() override { build(); }
  void set_reference(bool on) { _swrast_get_context(ctx())->reference_samplers = on; }
  void set_portable(bool on) { _swrast_get_context(ctx())->portable_kernels = on; }
};

// Coordinates over a few repeats, near texel edges and centres, and the
// extremes; λ from well below to well above the levels there are.
TEST_F(TexSampleSpanTest, KernelsGiveTheFetchPathsBits) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<rgbaf> extremes = {
      {0.5f, 0.5f, 0, 1}, {0, 1, 0, 1},       {1e30f, -1e30f, 0, 1},   {-inf, inf, 0, 1},
      {nan, 0.25f, 0, 1}, {0.75f, nan, 0, 1}, {-2.5e9f, 2.5e9f, 0, 1}, {-1025.3f, 4097.1f, 0, 1}};
  std::vector<rgbaf> coords;
  std::vector<float> lambda;
  // The extremes first too, where the kernels take whole groups of fragments.
  for (const rgbaf &c : extremes) {
    coords.push_back(c);
    lambda.push_back(-4.5f);
  }
  for (int i = 0; i < 150; i++) {
    const float s = -2.1f + float(i) * 0.0371f, t = 3.3f - float(i) * 0.0437f;
    coords.push_back({s, t, 0, 1});
    lambda.push_back(-3.0f + float(i) * 0.05f);  // one run through the minified/magnified switch
  }
  for (const rgbaf &c : extremes) {
    coords.push_back(c);
    lambda.push_back(4.5f);
  }
  for (const format_case &f : kFormats)
    for (size_case size : kSizes)
      for (bool levels : {false, true}) {
        auto t = make_texture(ctx(), f, size, levels);
        EXPECT_TRUE(_swrast_2d_span_kernel_for(ctx(), t->get(), t->get()->Image[0][0])) << int(f.format);
        for (const wrap_case &w : kWraps)
          for (const filter_case &filter : kFilters) {
            if (mipmapped(filter.min) != levels)
              continue;
            t->filters(filter.min, filter.mag);
            t->wrap(w.s, w.t);
            set_reference(true);
            const std::vector<rgbaf> want = t->sample(ctx(), coords, lambda);
            set_reference(false);
            for (bool portable : {false, true}) {
              set_portable(portable);
              const std::vector<rgbaf> got = t->sample(ctx(), coords, lambda);
              int wrong = 0;
              for (size_t i = 0; i < coords.size(); i++)
                if (memcmp(got[i].data(), want[i].data(), sizeof(rgbaf)) != 0 && ++wrong <= 3)
                  ADD_FAILURE() << describe(f, size, w, filter) << (portable ? ", portable" : "") << ": coordinate "
                                << i << " (" << coords[i][0] << ", " << coords[i][1] << ", lambda " << lambda[i]
                                << ") gives " << got[i][0] << " " << got[i][1] << " " << got[i][2] << " " << got[i][3]
                                << ", want " << want[i][0] << " " << want[i][1] << " " << want[i][2] << " "
                                << want[i][3];
            }
            set_portable(false);
          }
      }
}

// Images the kernels leave to the fetch hooks: another target, a format
// without a kernel, a hook that is not the format's own.
TEST_F(TexSampleSpanTest, OtherImagesKeepTheFetchPath) {
  auto t = make_texture(ctx(), kFormats[0], {4, 4}, false);
  gl_tex_image_record *img = t->get()->Image[0][0];
  EXPECT_TRUE(_swrast_2d_span_kernel_for(ctx(), t->get(), img));
  t->get()->Target = GL_TEXTURE_CUBE_MAP;
  EXPECT_FALSE(_swrast_2d_span_kernel_for(ctx(), t->get(), img));
  t->get()->Target = GL_TEXTURE_2D;
  const gl_texel_fetch_float hook = img->TexelFetchFloat;
  img->TexelFetchFloat = _vorn_texel_fetch2d_ci8;
  EXPECT_FALSE(_swrast_2d_span_kernel_for(ctx(), t->get(), img));
  img->TexelFetchFloat = hook;
  set_reference(true);
  EXPECT_FALSE(_swrast_2d_span_kernel_for(ctx(), t->get(), img));
  set_reference(false);
  TestTexture f(GL_TEXTURE_2D);
  f.add_float_image(ctx(), 0, 0, 4, 4, 1, swrast_test::index_texel);
  EXPECT_FALSE(_swrast_2d_span_kernel_for(ctx(), f.get(), f->Image[0][0]));
}

// Textured quads through the general triangle and the texture
// environment, under perspective so that λ changes along every span: the
// same pixels with and without the kernels.
TEST_F(TexSampleSpanTest, TexturedQuadsGiveTheReferencePixels) {
  struct quad {
    float s0, t0, s1, t1, q_far, bias;
  };
  const quad quads[] = {{-0.3f, 0.1f, 0.4f, 0.6f, 1.0f, 1.5f},    // magnified, then minified by the bias
                        {0.2f, -2.0f, 9.7f, 3.0f, 1.0f, -2.25f},  // minified, then magnified by the bias
                        {-1.5f, 0.0f, 2.5f, 1.0f, 6.0f, 0.0f}};   // both, along the span
  gl_texture_unit_state &unit = ctx()->Texture.Unit[0];
  gl_texture_record *saved = unit._Current;
  ctx()->Hint.PerspectiveCorrection = GL_NICEST;
  ctx()->Light.ShadeModel = GL_SMOOTH;
  auto vertex = [](float x, float y, float s, float t, float q) {
    sw_setup_vertex v{};
    v.attrib[0][0] = x, v.attrib[0][1] = y, v.attrib[0][2] = 0.5f * 65535.0f, v.attrib[0][3] = 1.0f / q;
    v.attrib[FRAG_ATTRIB_TEX0][0] = s / q, v.attrib[FRAG_ATTRIB_TEX0][1] = t / q;
    v.attrib[FRAG_ATTRIB_TEX0][3] = 1.0f / q;
    for (int i = 0; i < 4; i++)
      v.color[i] = 255, v.attrib[FRAG_ATTRIB_COL0][i] = 1.0f;
    return v;
  };
  auto draw = [&](const quad &q) {
    std::vector<rgba8> pixels;
    const sw_setup_vertex a = vertex(0, 0, q.s0, q.t0, 1), b = vertex(float(W), 0, q.s1, q.t0, q.q_far),
                          c = vertex(float(W), float(H), q.s1, q.t1, q.q_far), d = vertex(0, float(H), q.s0, q.t1, 1);
    _swrast_tri_general(ctx(), &a, &b, &c);
    _swrast_tri_general(ctx(), &a, &c, &d);
    for (GLint y = 0; y < GLint(H); y++)
      for (GLint x = 0; x < GLint(W); x++)
        pixels.push_back(pixel(x, y));
    return pixels;
  };
  const filter_case filters[] = {{GL_LINEAR, GL_LINEAR},
                                 {GL_NEAREST, GL_LINEAR},
                                 {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST},
                                 {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR}};
  for (size_t fi = 0; fi < std::size(kFormats); fi++) {
    const format_case &f = kFormats[fi];
    const size_case size = fi % 2 ? size_case{5, 3} : size_case{8, 4};
    for (const filter_case &filter : filters) {
      auto t = make_texture(ctx(), f, size, mipmapped(filter.min));
      t->filters(filter.min, filter.mag);
      unit._Current = t->get();
      unit._ReallyEnabled = 1u << TEXTURE_2D_INDEX;
      ctx()->Texture._EnabledUnits = ctx()->Texture._EnabledCoordUnits = 1;
      unit.EnvMode = GL_REPLACE;
      _vorn_derive_texenv_combine(ctx(), &unit._EnvMode, GL_REPLACE, t->get()->Image[0][0]->_BaseFormat);
      swrast_test::count_classic_arguments(&unit._EnvMode);
      unit._CurrentCombine = &unit._EnvMode;
      for (const wrap_case &w : {kWraps[0], kWraps[1], kWraps[4]})
        for (const quad &q : quads) {
          t->wrap(w.s, w.t);
          unit.LodBias = q.bias;
          _swrast_invalidate(ctx(), ~0u);
          set_reference(true);
          const std::vector<rgba8> want = draw(q);
          set_reference(false);
          for (bool portable : {false, true}) {
            set_portable(portable);
            const std::vector<rgba8> got = draw(q);
            int wrong = 0;
            for (size_t i = 0; i < got.size(); i++)
              if (got[i] != want[i] && ++wrong <= 3)
                ADD_FAILURE() << describe(f, size, w, filter) << (portable ? ", portable" : "") << ", bias " << q.bias
                              << ": pixel " << i % W << "," << i / W << " differs";
          }
          set_portable(false);
        }
    }
  }
  unit.LodBias = 0.0f;
  unit._Current = saved;
  unit._ReallyEnabled = 0;
  ctx()->Texture._EnabledUnits = ctx()->Texture._EnabledCoordUnits = 0;
}

}  // namespace
