// Texture formats and filters of the sampler on the hardware path against
// the software path: FXT1 blocks of every mode (and the driver's own
// encoding, mipmapped), YCbCr textures in both byte orders, and
// anisotropic filtering.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

class SamplerPaths : public ModelWindowTest, public testing::WithParamInterface<Chip> {
 protected:
  // `draw` on a fresh window of the path, a pixel for each window pixel
  // (0, 0)-(32, 32) under an orthographic projection; the back buffer.
  path_compare::Image draw_on(Path path, const std::function<void()> &draw) {
    open_blue_window(GetParam().id, path);
    draw();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const path_compare::Image out = image(DRI_BUFFER_BACK_LEFT, kSize, kSize);
    WindowTest::TearDown();
    return out;
  }
  path_compare::Image agree(const std::function<void()> &draw, const path_compare::Rules &rules,
                            const std::string &what) {
    return expect_paths_agree(
        GetParam(), [&](Path path) { return draw_on(path, draw); }, rules, what);
  }
  // A quad from (x0, y0) to (x1, y1) with texture coordinates (0, 0)-(s, t).
  static void quad(float x0, float y0, float x1, float y1, float s = 1, float t = 1) {
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y0);
    glTexCoord2f(s, 0);
    glVertex2f(x1, y0);
    glTexCoord2f(s, t);
    glVertex2f(x1, y1);
    glTexCoord2f(0, t);
    glVertex2f(x0, y1);
    glEnd();
  }
  static void replace_with_texture(GLenum min_filter, GLenum mag_filter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(min_filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(mag_filter));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
  }
};

INSTANTIATE_TEST_SUITE_P(Generations, SamplerPaths, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

// Bytes from a fixed sequence, so both paths see the same texels.
std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  for (uint8_t &b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return out;
}

// Four 8 x 4 blocks of arbitrary bits, one in each mode (the top three
// bits: HI 00x, CHROMA 010, ALPHA 011, MIXED 1xx), as a 16 x 8 RGBA
// texture magnified over the window: every texel's colour and alpha as the
// texel fetch decodes it.
TEST_P(SamplerPaths, FxtBlocksOfEveryModeDecodeAsTheTexelFetchDoes) {
  std::vector<uint8_t> blocks = noise(64, 97);
  const uint8_t modes[4] = {0x00, 0x40, 0x60, 0x80};
  for (int b = 0; b < 4; b++)
    blocks[size_t(16 * b + 15)] = uint8_t((blocks[size_t(16 * b + 15)] & 0x1f) | modes[b]);
  agree(
      [&] {
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_FXT1_3DFX, 16, 8, 0, GLsizei(blocks.size()),
                               blocks.data());
        replace_with_texture(GL_NEAREST, GL_NEAREST);
        quad(0, 0, kSize, kSize);
        glDeleteTextures(1, &tex);
      },
      {}, "FXT1 blocks");
}

// The same blocks as an RGB texture, read whole by an ARB program and by a
// GLSL shader: the texels of the alpha-carrying modes are opaque, as every
// texel of an RGB texture is.
TEST_P(SamplerPaths, RgbFxtTexturesAreOpaque) {
  std::vector<uint8_t> blocks = noise(64, 97);
  const uint8_t modes[4] = {0x00, 0x40, 0x60, 0x80 | 0x10};  // MIXED with its alpha bit
  for (int b = 0; b < 4; b++)
    blocks[size_t(16 * b + 15)] = uint8_t((blocks[size_t(16 * b + 15)] & 0x0f) | modes[b]);
  const auto texture = [&] {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_FXT1_3DFX, 16, 8, 0, GLsizei(blocks.size()),
                           blocks.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return tex;
  };
  const path_compare::Image arb = agree(
      [&] {
        const GLuint tex = texture();
        const char *fp = "!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], 2D;\nEND\n";
        GLuint prog = 0;
        glGenProgramsARB(1, &prog);
        glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, prog);
        glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(fp)), fp);
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
        quad(0, 0, kSize, kSize);
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
        glDeleteProgramsARB(1, &prog);
        glDeleteTextures(1, &tex);
      },
      {}, "RGB FXT1 through an ARB program");
  for (size_t i = 3; i < arb.bytes.size(); i += 4)
    ASSERT_EQ(arb.bytes[i], 255) << "pixel " << i / 4;
  agree(
      [&] {
        const GLuint tex = texture();
        const GLuint program =
            link_glsl("void main() { gl_Position = ftransform(); gl_TexCoord[0] = gl_MultiTexCoord0; }",
                      "uniform sampler2D s; void main() { gl_FragColor = texture2D(s, gl_TexCoord[0].xy); }");
        glUseProgram(program);
        quad(0, 0, kSize, kSize);
        glUseProgram(0);
        glDeleteProgram(program);
        glDeleteTextures(1, &tex);
      },
      {}, "RGB FXT1 through a GLSL shader");
}

// The driver's FXT1 encoding of a gradient at each mipmap level (16 x 16
// down to 1 x 1), levels 0-3 drawn where they are selected: the texture
// over 16, 8, 4 and 2 pixels.
TEST_P(SamplerPaths, MipmappedFxtTexturesSampleEachLevel) {
  agree(
      [&] {
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int level = 0, size = 16; size >= 1; level++, size /= 2) {
          std::vector<uint8_t> texels;
          for (int j = 0; j < size; j++)
            for (int i = 0; i < size; i++) {
              const uint8_t t[3] = {uint8_t(255 * i / size), uint8_t(255 * j / size), uint8_t(60 * level)};
              texels.insert(texels.end(), t, t + 3);
            }
          glTexImage2D(GL_TEXTURE_2D, level, GL_COMPRESSED_RGB_FXT1_3DFX, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE,
                       texels.data());
        }
        replace_with_texture(GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST);
        quad(0, 0, 16, 16);
        quad(16, 0, 24, 8);
        quad(16, 16, 20, 20);
        quad(24, 24, 26, 26);
        glDeleteTextures(1, &tex);
      },
      {}, "mipmapped FXT1");
}

// YCbCr pairs of arbitrary values within the RGB gamut (the software path
// clamps each texel's RGB before filtering, the hardware path after), in
// both byte orders, nearest and linear: the program's conversion of the
// sampler's Y, Cb and Cr gives the colours the texel fetch converts to (its
// constants round the other way by less than 1/255).
TEST_P(SamplerPaths, YcbcrTexturesConvertToRgb) {
  const std::vector<uint8_t> bytes = noise(8 * 8 * 2, 5);
  for (const GLenum type : {GL_UNSIGNED_SHORT_8_8_VORN, GL_UNSIGNED_SHORT_8_8_REV_VORN})
    for (const GLenum filter : {GL_NEAREST, GL_LINEAR}) {
      // Luma in 60-189 with each texel, chroma in 108-147 with the even
      // texel (Cb) and the odd one (Cr); the 8_8_REV words swap the bytes.
      std::vector<uint16_t> words;
      for (size_t n = 0; n < bytes.size(); n += 2) {
        const uint16_t luma = uint16_t(60 + bytes[n] % 130), chroma = uint16_t(108 + bytes[n + 1] % 40);
        words.push_back(type == GL_UNSIGNED_SHORT_8_8_VORN ? uint16_t(luma << 8 | chroma)
                                                           : uint16_t(chroma << 8 | luma));
      }
      const std::string what = std::string(type == GL_UNSIGNED_SHORT_8_8_VORN ? "8_8" : "8_8_REV") +
                               (filter == GL_NEAREST ? ", nearest" : ", linear");
      SCOPED_TRACE(what);
      agree(
          [&] {
            GLuint tex = 0;
            glGenTextures(1, &tex);
            glBindTexture(GL_TEXTURE_2D, tex);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_YCBCR_VORN, 8, 8, 0, GL_YCBCR_VORN, type, words.data());
            replace_with_texture(filter, filter);
            quad(0, 0, kSize, kSize);
            glDeleteTextures(1, &tex);
          },
          {}, what);
    }
}

// Anisotropic filtering over a 32 x 32 texture whose levels are each one
// colour: green 40 x level, red 250 - 40 x level, so a pixel's green tells
// the LOD it was sampled at (trilinear filtering blends two levels).
class Anisotropy : public SamplerPaths {
 protected:
  static void levels_texture(float max_anisotropy) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    for (int level = 0, size = 32; size >= 1; level++, size /= 2) {
      const std::vector<uint32_t> texels(size_t(size) * size,
                                         0xff000000u | uint32_t(40 * level) << 8 | uint32_t(250 - 40 * level));
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
    replace_with_texture(GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, max_anisotropy);
  }
  // The LOD of a pixel of the image (rows stored top first, BGRA bytes).
  static float lod_at(const path_compare::Image &img, int x, int gl_y) {
    return float(img.pixel(x, kSize - 1 - gl_y)[1]) / 40.0f;
  }
};

INSTANTIATE_TEST_SUITE_P(Generations, Anisotropy, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

// A footprint as long as it is wide leaves nothing to spread samples
// along: 32 texels over 8 pixels both ways is LOD 2 on either path.
TEST_P(Anisotropy, SquareFootprintsFilterAsTrilinear) {
  const path_compare::Image sw = agree(
      [] {
        levels_texture(16);
        quad(0, 0, 8, 8);
      },
      {}, "square footprint");
  EXPECT_NEAR(lod_at(sw, 4, 4), 2.0f, 0.05f);
}

// A footprint 8 texels tall and 1 wide (the texture over a 32 x 4 strip)
// is sampled along its length: the hardware takes as many samples as the
// state's ratio allows, up to 8, each at the LOD of the length they divide
// it into, log2(8 / samples), where the software path filters the whole
// footprint at LOD 3. Anisotropic results are the implementation's, so the
// paths are compared by this rule alone: the hardware's LOD lies between
// the software path's and that less log2 of the ratio; a sharper level,
// never a blurrier one.
TEST_P(Anisotropy, LongFootprintsAreSampledAlongTheirLength) {
  struct Case {
    float max_anisotropy;
    float lod;  // on the hardware path
  };
  for (const Case c : {Case{1, 3}, Case{2, 2}, Case{4, 1}, Case{16, 0}}) {
    SCOPED_TRACE("max anisotropy " + std::to_string(c.max_anisotropy));
    const auto draw = [&] {
      levels_texture(c.max_anisotropy);
      quad(0, 0, kSize, 4);
    };
    const path_compare::Image sw = draw_on(Path::software, draw);
    EXPECT_NEAR(lod_at(sw, 16, 2), 3.0f, 0.05f);
    if (!path_compare::model_runs(GetParam().id))
      continue;
    path_compare::Image hw;
    {
      PathScope scope(Path::hardware);
      hw = draw_on(Path::hardware, draw);
    }
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < kSize; x++) {
        const float h = lod_at(hw, x, y), s = lod_at(sw, x, y);
        ASSERT_NEAR(h, c.lod, 0.05f) << "pixel (" << x << ", " << y << ")";
        EXPECT_LE(h, s + 0.05f);
        EXPECT_GE(h, s - std::log2(c.max_anisotropy) - 0.05f);
      }
  }
}

}  // namespace
}  // namespace e2e
