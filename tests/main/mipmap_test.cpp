// Software mipmap generation: the box filter of every data type, every
// target through glGenerateMipmap with levels read back through
// glGetTexImage and compared with the filter applied here, level limits,
// borders, and the two rescalers.
#include "main/mipmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "main/fbobject.h"
#include "main/formats.h"
#include "util/imports.h"
#include "main/pixelstore.h"
#include "main/texgetimage.h"
#include "main/teximage.h"
#include "main/teximage_api.h"
#include "main/texobj.h"
#include "raw_bytes.h"
#include "state_test_context.h"

namespace {

// Texels 0-3 are the 2 x 2 footprint of the 2D rule, 0-7 the 2 x 2 x 2 one.
struct filter_case {
  const char *name;
  GLenum type;
  // Components per texel; texels then holds eight times comps values of the type, stored as raw
  // bytes.
  GLuint comps;
  std::vector<GLubyte> texels;  // eight texels
  // Expected single texel after the 2D and the 3D reduction. Their sizes also tell the test how
  // many bytes one texel takes.
  std::vector<GLubyte> four, eight;
};

// Reduces a 2 x 2 (or 2 x 2 x 2) block without border to one texel. The output is prefilled with
// 0xEE so that bytes the filter fails to write show up. The strides passed, 2 and 1, equal the
// widths in texels, so they hold for any texel size.
std::vector<GLubyte> reduce_once(GLenum target, const filter_case &c, size_t bpt) {
  std::vector<GLubyte> out(bpt, 0xEE);
  const GLint d = target == GL_TEXTURE_3D ? 2 : 1;
  _vorn_build_mipmap_level(target, c.type, c.comps, 0, 2, 2, d, c.texels.data(), 2, 1, 1, 1, out.data(), 1);
  return out;
}

TEST(MipmapFilter, EveryDataType) {
  const GLhalf h1 = _vorn_half_from_float(1), h2 = _vorn_half_from_float(2), h3 = _vorn_half_from_float(3),
               h4 = _vorn_half_from_float(4);
  // Worked sums: ubyte 1 + 2 + 2 + 2 = 7 gives 7 >> 2 = 1, while all eight sum to 13 and (13 + 4)
  // >> 3 = 2. The byte row sums to -11 in 3D, and (-11 + 4) / 8 goes toward zero to 0; the short
  // row sums to -9, and (-9 + 4) >> 3 is -1. The uint sums exceed 32 bits and are truncated in 3D
  // too. Packed types are averaged field by field: 565 red 31 + 31 + 0 + 0 gives 15 in 2D and 8 in
  // 3D.
  const std::vector<filter_case> cases = {
      {"ubyte truncates in 2D, rounds in 3D", GL_UNSIGNED_BYTE, 1, {1, 2, 2, 2, 2, 2, 1, 1}, {1}, {2}},
      {"ubyte rgb per byte",
       GL_UNSIGNED_BYTE,
       3,
       {0, 10, 255, 4, 10, 255, 8, 10, 255, 12, 11, 251, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {6, 10, 254},
       {3, 5, 127}},
      {"byte toward zero", GL_BYTE, 1, raw_bytes<GLbyte>({-1, -2, -2, -2, -1, -1, -1, -1}), raw_bytes<GLbyte>({-1}),
       raw_bytes<GLbyte>({0})},
      {"byte extremes", GL_BYTE, 2,
       raw_bytes<GLbyte>({-128, 127, -128, 127, -128, 127, -128, 127, -128, 127, -128, 127, -128, 127, -128, 127}),
       raw_bytes<GLbyte>({-128, 127}), raw_bytes<GLbyte>({-127, 127})},
      {"short: 2D toward zero, 3D toward minus infinity", GL_SHORT, 1,
       raw_bytes<GLshort>({-1, -1, -1, -2, -1, -1, -1, -1}), raw_bytes<GLshort>({-1}), raw_bytes<GLshort>({-1})},
      {"short 3D shift", GL_SHORT, 1, raw_bytes<GLshort>({-2, 0, 0, 0, 0, 0, 0, -3}), raw_bytes<GLshort>({0}),
       raw_bytes<GLshort>({-1})},
      {"ushort", GL_UNSIGNED_SHORT, 1, raw_bytes<GLushort>({65535, 65535, 65535, 65534, 0, 0, 0, 3}),
       raw_bytes<GLushort>({65534}), raw_bytes<GLushort>({32768})},
      {"float", GL_FLOAT, 1, raw_bytes<float>({1, 2, 3, 4, 5, 6, 7, 8}), raw_bytes<float>({2.5f}),
       raw_bytes<float>({4.5f})},
      {"half float", GL_HALF_FLOAT, 1, raw_bytes<GLhalf>({h1, h2, h3, h4, h1, h2, h3, h4}),
       raw_bytes<GLhalf>({_vorn_half_from_float(2.5f)}), raw_bytes<GLhalf>({_vorn_half_from_float(2.5f)})},
      {"uint keeps every bit", GL_UNSIGNED_INT, 1,
       raw_bytes<GLuint>(
           {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFB, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}),
       raw_bytes<GLuint>({0xFFFFFFFE}), raw_bytes<GLuint>({0xFFFFFFFE})},
      {"uint per component", GL_UNSIGNED_INT, 2, raw_bytes<GLuint>({4, 8, 4, 8, 4, 8, 4, 8, 4, 8, 4, 8, 4, 8, 4, 8}),
       raw_bytes<GLuint>({4, 8}), raw_bytes<GLuint>({4, 8})},
      {"565 by field", GL_UNSIGNED_SHORT_5_6_5, 3, raw_bytes<GLushort>({0xF800, 0xF800, 0x07E1, 0x0003, 0, 0, 0, 0}),
       raw_bytes<GLushort>({0x79E1}), raw_bytes<GLushort>({0x4101})},
      {"4444 by field", GL_UNSIGNED_SHORT_4_4_4_4, 4, raw_bytes<GLushort>({0xF000, 0xF00F, 0x0F0F, 0x00F1, 0, 0, 0, 0}),
       raw_bytes<GLushort>({0x7337}), raw_bytes<GLushort>({0x4224})},
      {"1555 rev: alpha only when all four", GL_UNSIGNED_SHORT_1_5_5_5_REV, 4,
       raw_bytes<GLushort>({0x801F, 0x801F, 0x801F, 0x001F, 0x8000, 0x8000, 0x8000, 0x8000}),
       raw_bytes<GLushort>({0x001F}), raw_bytes<GLushort>({0x8010})},
      {"5551: alpha only when all four", GL_UNSIGNED_SHORT_5_5_5_1, 4,
       raw_bytes<GLushort>({0xF801, 0xF801, 0xF801, 0xF801, 0, 0, 0, 0}), raw_bytes<GLushort>({0xF801}),
       raw_bytes<GLushort>({0x8001})},
      {"332 by field", GL_UNSIGNED_BYTE_3_3_2, 3, {0xE0, 0xE0, 0x1C, 0x03, 0, 0, 0, 0}, {0x64}, {0x44}},
  };
  for (const filter_case &c : cases) {
    SCOPED_TRACE(c.name);
    // The 2D call reads just the first four texels; the 3D call below reads all eight.
    EXPECT_EQ(reduce_once(GL_TEXTURE_2D, c, c.four.size()), c.four);
    EXPECT_EQ(reduce_once(GL_TEXTURE_3D, c, c.eight.size()), c.eight);
  }
}

// GL_INT has no filter, so the row routine reports to stderr and returns without writing.
TEST(MipmapFilter, SignedIntegersHaveNoRule) {
  const std::vector<GLubyte> texels(4 * 16, 1);
  // The source bytes are 1, so a stray copy or average would replace the 0xEE marker and be seen.
  std::vector<GLubyte> out(16, 0xEE);
  ::testing::internal::CaptureStderr();
  _vorn_build_mipmap_level(GL_TEXTURE_2D, GL_INT, 4, 0, 2, 2, 1, texels.data(), 2, 1, 1, 1, out.data(), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("bad format in do_row()"), std::string::npos);
  EXPECT_EQ(out, std::vector<GLubyte>(16, 0xEE));
}

// The filter of one luminance level, written straight from the rule: a
// dimension that shrinks takes pairs, 2D truncates, 3D rounds.
std::vector<GLubyte> reference_level(const std::vector<GLubyte> &src, GLint w, GLint h, GLint d, GLint nw, GLint nh,
                                     GLint nd, bool volume) {
  std::vector<GLubyte> out;
  // Texels are packed without padding, x fastest, then y, then z. Widening to GLuint keeps sums of
  // eight bytes from wrapping.
  auto at = [&](GLint i, GLint j, GLint k) { return GLuint(src[size_t((k * h + j) * w + i)]); };
  for (GLint k = 0; k < nd; ++k)
    for (GLint j = 0; j < nh; ++j)
      for (GLint i = 0; i < nw; ++i) {
        // In a dimension that does not shrink both samples are the same texel, so a 4 x 1 row
        // gives (2a + 2b) >> 2, the plain pair average. With an odd size the last texel is never
        // read: 5 becomes 2 and uses columns 0 to 3.
        const GLint i0 = nw < w ? 2 * i : i, j0 = nh < h ? 2 * j : j, k0 = nd < d ? 2 * k : k;
        const GLint i1 = nw < w ? i0 + 1 : i0, j1 = nh < h ? j0 + 1 : j0, k1 = nd < d ? k0 + 1 : k0;
        if (volume) {
          const GLuint s = at(i0, j0, k0) + at(i1, j0, k0) + at(i0, j1, k0) + at(i1, j1, k0) + at(i0, j0, k1) +
                           at(i1, j0, k1) + at(i0, j1, k1) + at(i1, j1, k1);
          out.push_back(GLubyte((s + 4) >> 3));
        } else {
          // Uses k itself and not a pair in depth, so the layers of an array are never mixed.
          out.push_back(GLubyte((at(i0, j0, k) + at(i1, j0, k) + at(i0, j1, k) + at(i1, j1, k)) >> 2));
        }
      }
  return out;
}

class MipmapGeneration : public StateTestContext {
 protected:
  // The base set-up has to run first, since the flags and pixel store calls below work on its
  // context.
  void SetUp() override {
    StateTestContext::SetUp();
    gl_extension_flags &e = ctx->Extensions;
    e.ARB_texture_cube_map = e.VORN_texture_array = e.ARB_texture_non_power_of_two = 1;
    e.EXT_texture_integer = e.EXT_texture_compression_s3tc = 1;
    // Rows are packed tightly in the test buffers. With the default alignment of 4, a level 1, 2
    // or 5 texels wide would have padded rows, and uploads and read-backs would no longer match.
    _vorn_PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    _vorn_PixelStorei(GL_PACK_ALIGNMENT, 1);
  }
  gl_texture_record *bound(GLenum target) { return _vorn_current_unit_tex_object(ctx, target); }
  // A cube face is not a binding point, so the object is looked up under GL_TEXTURE_CUBE_MAP while
  // the face still selects the image. The result is null for a level that does not exist, which
  // the tests rely on.
  gl_tex_image_record *image(GLenum target, GLint level) {
    GLenum object = target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z
                        ? GLenum(GL_TEXTURE_CUBE_MAP)
                        : target;
    return _vorn_tex_image_for_target_level(ctx, bound(object), target, level);
  }
  // The level must exist, as its record is read for the size. That size includes the border, so
  // bordered levels come back whole.
  std::vector<GLubyte> read_level(GLenum target, GLint level) {
    const gl_tex_image_record *img = image(target, level);
    std::vector<GLubyte> out(size_t(img->Width) * size_t(img->Height) * size_t(img->Depth), 0xEE);
    _vorn_GetTexImage(target, level, GL_LUMINANCE, GL_UNSIGNED_BYTE, out.data());
    EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
    return out;
  }
  // Walks the chain from level base, checking sizes and texels against the
  // reference filter, and returns the number of levels found.
  int check_chain(GLenum target, std::vector<GLubyte> texels, GLint w, GLint h, GLint d, bool layers_h, bool layers_d,
                  GLint base = 0) {
    // Counts the base as the first level. texels is a by-value copy that is replaced by the
    // reference result at each step, so an error in one generated level cannot leak into the
    // expectation for the next.
    int levels = 1;
    // Ends at the first missing level, so a chain that stops early is caught by the size check
    // after the loop and by the returned count.
    for (GLint level = base + 1; image(target, level); ++level, ++levels) {
      SCOPED_TRACE(level);
      // Halves each size, rounding down, but not below 1. Layer counts are kept: height for 1D
      // arrays, depth for 2D arrays. For example 5 x 3 goes to 2 x 1 and then 1 x 1.
      const GLint nw = w > 1 ? w / 2 : 1, nh = layers_h || h == 1 ? h : h / 2, nd = layers_d || d == 1 ? d : d / 2;
      const gl_tex_image_record *img = image(target, level);
      EXPECT_EQ(img->Width, nw);
      EXPECT_EQ(img->Height, nh);
      EXPECT_EQ(img->Depth, nd);
      texels = reference_level(texels, w, h, d, nw, nh, nd, target == GL_TEXTURE_3D);
      EXPECT_EQ(read_level(target, level), texels);
      w = nw, h = nh, d = nd;
    }
    // For arrays the product may equal the layer count, which means the other two sizes have
    // reached 1.
    EXPECT_EQ(w * h * d, layers_h ? h : layers_d ? d : 1) << "the chain ends at 1 x 1 x 1";
    return levels;
  }
};

// Repeatable texels that depend on the seed; the squared term keeps them from being a plain ramp.
// With seed 3, texel 0 is 303 & 0xFF = 47 and texel 1 is 341 & 0xFF = 85.
std::vector<GLubyte> pattern(size_t n, unsigned seed) {
  std::vector<GLubyte> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = GLubyte((i * 37 + seed * 101 + (i * i) % 13) & 0xFF);
  return v;
}

TEST_F(MipmapGeneration, EveryTarget) {
  struct target_case {
    GLenum target;
    GLint w, h, d;
    // Levels including the base, set by the largest size that shrinks: 4 x 2 x 8 needs four
    // because of its depth, while the layers of an array do not count.
    int levels;
  };
  const target_case cases[] = {
      {GL_TEXTURE_1D, 8, 1, 1, 4},           {GL_TEXTURE_2D, 4, 1, 1, 3}, {GL_TEXTURE_2D, 8, 4, 1, 4},
      {GL_TEXTURE_2D, 5, 3, 1, 3},           {GL_TEXTURE_3D, 4, 2, 8, 4}, {GL_TEXTURE_1D_ARRAY_EXT, 8, 4, 1, 4},
      {GL_TEXTURE_2D_ARRAY_EXT, 8, 8, 4, 4},
  };
  for (const target_case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.target << std::dec << " " << c.w << "x" << c.h << "x" << c.d);
    GLuint name;
    // Each case gets its own texture. Otherwise the 5 x 3 case would still find level 3 of the 8 x
    // 4 case before it, and the chain would look too long.
    _vorn_GenTextures(1, &name);
    _vorn_BindTexture(c.target, name);
    const std::vector<GLubyte> texels = pattern(size_t(c.w * c.h * c.d), c.target);
    // Array layers travel in the next dimension: a 1D array is uploaded as a 2D image with its
    // layers as rows, a 2D array as a 3D image.
    if (c.target == GL_TEXTURE_1D)
      _vorn_TexImage1D(c.target, 0, GL_LUMINANCE8, c.w, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
    else if (c.d > 1 || c.target == GL_TEXTURE_3D)
      _vorn_TexImage3D(c.target, 0, GL_LUMINANCE8, c.w, c.h, c.d, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
    else
      _vorn_TexImage2D(c.target, 0, GL_LUMINANCE8, c.w, c.h, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
    ASSERT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
    // Arrays have no glGenerateMipmap target; drivers call the generator.
    if (c.target == GL_TEXTURE_1D_ARRAY_EXT || c.target == GL_TEXTURE_2D_ARRAY_EXT)
      _vorn_generate_mipmap(ctx, c.target, bound(c.target));
    else
      _vorn_GenerateMipmapEXT(c.target);
    ASSERT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
    EXPECT_EQ(check_chain(c.target, texels, c.w, c.h, c.d, c.target == GL_TEXTURE_1D_ARRAY_EXT,
                          c.target == GL_TEXTURE_2D_ARRAY_EXT),
              c.levels);
  }
}

TEST_F(MipmapGeneration, CubeFacesEach) {
  std::vector<std::vector<GLubyte>> faces;
  for (GLenum f = GL_TEXTURE_CUBE_MAP_POSITIVE_X; f <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++f) {
    // The seed is the face's enum, so the faces differ and a level built from the wrong face is
    // caught.
    faces.push_back(pattern(16, f));
    _vorn_TexImage2D(f, 0, GL_LUMINANCE8, 4, 4, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, faces.back().data());
  }
  _vorn_GenerateMipmapEXT(GL_TEXTURE_CUBE_MAP);
  ASSERT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  for (GLenum f = GL_TEXTURE_CUBE_MAP_POSITIVE_X; f <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(check_chain(f, faces[f - GL_TEXTURE_CUBE_MAP_POSITIVE_X], 4, 4, 1, false, false), 3);
  }
}

TEST_F(MipmapGeneration, RgbaAndLevelLimits) {
  // 4 x 1 RGBA: each new texel averages two horizontal neighbours.
  const std::vector<GLubyte> rgba = {0, 10, 200, 255, 2, 20, 100, 255, 4, 0, 0, 1, 8, 1, 1, 2};
  _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  _vorn_GenerateMipmapEXT(GL_TEXTURE_2D);
  std::vector<GLubyte> out(8, 0xEE);
  _vorn_GetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  // Each channel is averaged alone and truncated: green (10 + 20) / 2 = 15, and in the second
  // texel blue (0 + 1) / 2 = 0 and alpha (1 + 2) / 2 = 1.
  EXPECT_EQ(out, (std::vector<GLubyte>{1, 15, 150, 255, 6, 0, 0, 1}));
  _vorn_GetTexImage(GL_TEXTURE_2D, 2, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  // Level 2 is a single texel, so just the first four bytes are new; the rest of out still holds
  // level 1. Alpha is (255 + 1) / 2 = 128.
  EXPECT_EQ(std::vector<GLubyte>(out.begin(), out.begin() + 4), (std::vector<GLubyte>{3, 7, 75, 128}));

  // LevelBase 0, LevelMax 2: levels 1 and 2 only.
  GLuint name;
  // A fresh texture is needed because the one above already has levels 1 and 2.
  _vorn_GenTextures(1, &name);
  _vorn_BindTexture(GL_TEXTURE_2D, name);
  const std::vector<GLubyte> l8 = pattern(64, 3);
  _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, 8, 8, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, l8.data());
  bound(GL_TEXTURE_2D)->LevelMax = 2;
  _vorn_GenerateMipmapEXT(GL_TEXTURE_2D);
  EXPECT_NE(image(GL_TEXTURE_2D, 1), nullptr);
  EXPECT_NE(image(GL_TEXTURE_2D, 2), nullptr);
  EXPECT_EQ(image(GL_TEXTURE_2D, 3), nullptr);

  // From LevelBase 1; level 0 stays as it was, existing levels are replaced.
  bound(GL_TEXTURE_2D)->LevelMax = 1000;
  // The new level 1 uses another seed than level 0, so its chain cannot be mistaken for one
  // reduced from level 0. Level 2 is left over from the previous run and has to be overwritten.
  const std::vector<GLubyte> l4 = pattern(16, 4);
  _vorn_TexImage2D(GL_TEXTURE_2D, 1, GL_LUMINANCE8, 4, 4, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, l4.data());
  bound(GL_TEXTURE_2D)->LevelBase = 1;
  _vorn_GenerateMipmapEXT(GL_TEXTURE_2D);
  EXPECT_EQ(read_level(GL_TEXTURE_2D, 0), l8);
  EXPECT_EQ(check_chain(GL_TEXTURE_2D, l4, 4, 4, 1, false, false, 1), 3);
}

// A 6 x 6 image with a border: 4 x 4 inside, 2 x 2 + border at level 1.
TEST_F(MipmapGeneration, Border) {
  // The values 0 to 140 fit a byte and grow by 4 along x and 24 along y, so a sample taken from
  // the wrong place changes the result.
  std::vector<GLubyte> t(36);
  for (size_t i = 0; i < t.size(); ++i)
    t[i] = GLubyte(4 * i);
  _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, 6, 6, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, t.data());
  ASSERT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  _vorn_GenerateMipmapEXT(GL_TEXTURE_2D);
  const gl_tex_image_record *img = image(GL_TEXTURE_2D, 1);
  ASSERT_NE(img, nullptr);
  // Two interior texels plus one border texel on each side.
  EXPECT_EQ(img->Width, 4);
  EXPECT_EQ(img->Border, 1);
  // Coordinates in s and set count the border, so the interior starts at (1, 1). The first
  // interior result is (28 + 32 + 52 + 56) >> 2 = 42.
  auto s = [&](int x, int y) { return GLuint(t[size_t(y * 6 + x)]); };
  std::vector<GLubyte> e(16);
  auto set = [&](int x, int y, GLuint v) { e[size_t(y * 4 + x)] = GLubyte(v); };
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      set(1 + x, 1 + y,
          (s(1 + 2 * x, 1 + 2 * y) + s(2 + 2 * x, 1 + 2 * y) + s(1 + 2 * x, 2 + 2 * y) + s(2 + 2 * x, 2 + 2 * y)) >> 2);
  set(0, 0, s(0, 0)), set(3, 0, s(5, 0)), set(0, 3, s(0, 5)), set(3, 3, s(5, 5));
  // Corners are copied, while border edges are averaged in pairs along their own direction and
  // never with the interior. The first top texel is (2 * 4 + 2 * 8) >> 2 = 6.
  for (int x = 0; x < 2; ++x) {
    set(1 + x, 0, (2 * s(1 + 2 * x, 0) + 2 * s(2 + 2 * x, 0)) >> 2);
    set(1 + x, 3, (2 * s(1 + 2 * x, 5) + 2 * s(2 + 2 * x, 5)) >> 2);
  }
  // Left and right edges: row r reads source rows 2r - 1 and 2r, so the first left texel is (2 *
  // 24 + 2 * 48) >> 2 = 36.
  for (int r = 1; r <= 2; ++r) {
    set(0, r, (2 * s(0, 2 * r - 1) + 2 * s(0, 2 * r)) >> 2);
    set(3, r, (2 * s(5, 2 * r - 1) + 2 * s(5, 2 * r)) >> 2);
  }
  EXPECT_EQ(read_level(GL_TEXTURE_2D, 1), e);
}

// A 1D image with a border keeps its two end texels and halves the inside.
TEST_F(MipmapGeneration, Border1D) {
  const std::vector<GLubyte> t = {9, 10, 20, 30, 40, 50, 60, 70, 80, 7};  // 8 inside
  _vorn_TexImage1D(GL_TEXTURE_1D, 0, GL_LUMINANCE8, 10, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, t.data());
  ASSERT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  _vorn_GenerateMipmapEXT(GL_TEXTURE_1D);
  // The inside pairs up as (10 + 20) / 2 = 15, then 35, 55 and 75. Two levels later it has gone
  // through 25 and 65 to 45, with 9 and 7 still at the ends.
  EXPECT_EQ(read_level(GL_TEXTURE_1D, 1), (std::vector<GLubyte>{9, 15, 35, 55, 75, 7}));
  EXPECT_EQ(read_level(GL_TEXTURE_1D, 3), (std::vector<GLubyte>{9, 45, 7}));
}

// A decoder stands in for the codec: the base is decoded once, every level
// is reduced from the 8-bit image and handed to the compressed store in the
// base's format (what that store writes is the codec's own test).
void fake_decode(const gl_tex_image_record *, int32_t i, int32_t j, int32_t, GLfloat *texel) {
  // Gives a ramp in x and y that stays within 0 to 1 for the 8 x 8 base.
  texel[0] = float(i) / 8, texel[1] = float(j) / 8, texel[2] = 0.5f, texel[3] = 1.0f;
}

TEST_F(MipmapGeneration, CompressedBaseIsReducedAndStoredPerLevel) {
  // An 8 x 8 DXT1 image has four 4 x 4 blocks of 8 bytes, hence 32 bytes.
  const std::vector<GLubyte> blocks(32, 0x5A);
  _vorn_CompressedTexImage2DARB(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8, 0, 32, blocks.data());
  ASSERT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  // Has to be set after the upload, which creates the image record, and before generation, which
  // reads the base through it.
  image(GL_TEXTURE_2D, 0)->TexelFetchFloat = fake_decode;
  ::testing::internal::CaptureStderr();
  _vorn_GenerateMipmapEXT(GL_TEXTURE_2D);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  // Sizes run 4, 2, 1. Levels smaller than a block still keep the compressed format and have
  // storage of their own.
  for (GLint level = 1, size = 4; level <= 3; ++level, size /= 2) {
    const gl_tex_image_record *img = image(GL_TEXTURE_2D, level);
    ASSERT_NE(img, nullptr) << level;
    EXPECT_EQ(img->Width, size);
    EXPECT_EQ(img->Height, size);
    EXPECT_EQ(img->TexelFormat, VORN_FORMAT_RGB_DXT1);
    EXPECT_NE(img->Data, nullptr);
  }
  EXPECT_EQ(image(GL_TEXTURE_2D, 4), nullptr);
}

// Levels made while the application defines the base with GL_GENERATE_MIPMAP.
TEST_F(MipmapGeneration, AutomaticOnBaseUpload) {
  // With this flag the upload of the base level builds the chain itself, so no generate call
  // follows.
  bound(GL_TEXTURE_2D)->AutoMipmap = 1;
  const std::vector<GLubyte> l = pattern(16, 9);
  _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, 4, 4, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, l.data());
  EXPECT_EQ(check_chain(GL_TEXTURE_2D, l, 4, 4, 1, false, false), 3);
}

TEST_F(MipmapGeneration, SignedIntegerTexturesReportAndWriteNothing) {
  const std::vector<GLint> v(4 * 4, 7);
  _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32I, 2, 2, 0, GL_RGBA_INTEGER, GL_INT, v.data());
  // Confirms that the texture is stored as signed 32-bit integers, the type without a filter rule;
  // a different storage format would make the expected message meaningless.
  ASSERT_EQ(image(GL_TEXTURE_2D, 0)->TexelFormat, VORN_FORMAT_RGBA_INT32);
  ::testing::internal::CaptureStderr();
  _vorn_GenerateMipmapEXT(GL_TEXTURE_2D);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("bad format in do_row()"), std::string::npos);
  // The level image is set up before the row filter refuses the type, so it exists although the
  // filter reported an error.
  ASSERT_NE(image(GL_TEXTURE_2D, 1), nullptr);
}

// Until the S3TC codec decodes texels, a compressed base cannot be reduced:
// generation reports it and leaves the texture as it was.
TEST_F(MipmapGeneration, CompressedBaseWithoutDecoder) {
  const std::vector<GLubyte> blocks(32, 0x5A);
  _vorn_CompressedTexImage2DARB(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8, 0, 32, blocks.data());
  ASSERT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  // The message expected below appears while the image has no fetch function, so the test is
  // skipped once a decoder is installed.
  if (image(GL_TEXTURE_2D, 0)->TexelFetchFloat)
    GTEST_SKIP() << "the codec decodes: covered once it encodes as well";
  ::testing::internal::CaptureStderr();
  _vorn_GenerateMipmapEXT(GL_TEXTURE_2D);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("no texel fetch"), std::string::npos);
  // The missing decoder is noticed before a new level is set up, unlike the signed integer case,
  // where level 1 exists.
  EXPECT_EQ(image(GL_TEXTURE_2D, 1), nullptr);
}

TEST(MipmapRescale, NearestAndRepeating) {
  const GLubyte src[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // 4 x 2
  GLubyte shrunk[2] = {};
  _vorn_rescale_teximage2d(1, 4, 2, 4, 2, 2, 1, src, shrunk);
  // Nearest sampling without averaging: going from four columns to two picks columns 0 and 2, and
  // going from two rows to one picks row 0.
  EXPECT_EQ(shrunk[0], 1);
  EXPECT_EQ(shrunk[1], 3);
  GLubyte grown[16] = {};
  _vorn_rescale_teximage2d(1, 2, 8, 2, 1, 8, 2, src, grown);  // 2 x 1 -> 8 x 2, rows 8 bytes apart
  // Each source column is repeated four times, and the single source row fills both output rows.
  const GLubyte g[16] = {1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2};
  EXPECT_EQ(memcmp(grown, g, 16), 0);
  GLushort wide[2] = {};
  const GLushort wsrc[4] = {10, 20, 30, 40};
  // With two bytes per texel whole 16-bit values move, so columns 0 and 2 give 10 and 30.
  _vorn_rescale_teximage2d(2, 4, 4, 4, 1, 2, 1, wsrc, wide);
  EXPECT_EQ(wide[0], 10);
  EXPECT_EQ(wide[1], 30);

  GLubyte tiled[12] = {};
  const GLubyte two[4] = {1, 2, 3, 4};  // 2 x 1 of 2 components
  // This one repeats the image instead of stretching it: the third column wraps round to the first
  // texel {1, 2}, and the second row is the first row again.
  _vorn_upscale_teximage2d(2, 1, 3, 2, 2, two, 4, tiled);
  const GLubyte t[12] = {1, 2, 3, 4, 1, 2, 1, 2, 3, 4, 1, 2};
  EXPECT_EQ(memcmp(tiled, t, 12), 0);
}

}  // namespace
