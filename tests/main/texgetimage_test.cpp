// glGetTexImage and glGetCompressedTexImage: texels stored through the
// texture-image entry points and read back into client memory and pack
// buffers under every pack parameter, and every error with its message.
#include "main/texgetimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "main/bufferobj.h"
#include "main/formats.h"
#include "main/pixelstore.h"
#include "main/teximage.h"
#include "main/teximage_api.h"
#include "main/texobj.h"
#include "raw_bytes.h"
#include "state_test_context.h"

namespace {

// Stores small images through the texture entry points, reads them back with glGetTexImage or
// glGetCompressedTexImage, and compares the result byte for byte. Destinations are mostly
// prefilled with 0xEE, so a byte that should not have been written shows up as a difference. The
// tests share the context's pixel-store state, bound texture and bound pack buffer: once a pack
// buffer is bound, the pointer argument becomes an offset into it. Some tests edit the image
// record directly to reach strides and formats that the entry points do not produce here.
class TexGetImage : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    gl_extension_flags &e = ctx->Extensions;
    // These flags decide which formats and targets are accepted at all. With them on, asking a
    // colour texture for depth is a format mismatch; the Errors test later clears some and gets an
    // invalid format instead.
    e.ARB_depth_texture = e.EXT_packed_depth_stencil = e.EXT_paletted_texture = e.VORN_ycbcr_texture = 1;
    e.EXT_texture_sRGB = e.VORNX_texture_float = e.EXT_texture_compression_s3tc = e.ARB_texture_cube_map = 1;
    e.VORN_texture_array = e.ARB_texture_rectangle = e.ARB_half_float_pixel = e.ARB_texture_non_power_of_two = 1;
    // Sources here are tightly packed. With GL's default alignment of 4, the second 2-byte row of
    // a 2 x 2 luminance image would be looked for at byte 4, past the end of its 4-byte source.
    _vorn_PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    _vorn_PixelStorei(GL_PACK_ALIGNMENT, 1);
  }

  // Finds the record through the texture bound on the current unit, so it reflects the latest
  // definition. Tests look it up before editing Data, RowStride or other fields.
  gl_tex_image_record *image(GLenum target, GLint level = 0) {
    return _vorn_tex_image_for_target_level(ctx, _vorn_current_unit_tex_object(ctx, target), target, level);
  }

  // A 2D image from client bytes; the texel format it got is checked.
  void define_2d(GLint internal, GLsizei w, GLsizei h, GLenum format, GLenum type, const void *data,
                 gl_texel_format expect) {
    _vorn_TexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, data);
    // A failed ASSERT leaves only this helper; the calling test carries on with whatever image is
    // there.
    ASSERT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
    // The stored format is part of the precondition, since it determines whether a readback can be
    // a straight copy or has to convert.
    ASSERT_EQ(image(GL_TEXTURE_2D)->TexelFormat, expect) << _vorn_format_name(image(GL_TEXTURE_2D)->TexelFormat);
  }

  // Reads level 0 into a prefilled vector of the given size. Asking for more bytes than the image
  // needs turns the rest into guard bytes that must keep the fill value.
  std::vector<GLubyte> read(GLenum target, GLenum format, GLenum type, size_t bytes, GLubyte fill = 0xEE) {
    std::vector<GLubyte> out(bytes, fill);
    _vorn_GetTexImage(target, 0, format, type, out.data());
    // EXPECT is used because a googletest ASSERT cannot appear in a function that returns a value.
    EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
    return out;
  }

  // Leaves the new buffer bound, so until it is unbound every readback goes into it. Its bytes
  // start as 0xEE, like the client-memory destinations.
  GLuint pack_buffer(GLsizeiptr size) {
    GLuint name;
    _vorn_GenBuffersARB(1, &name);
    _vorn_BindBufferARB(GL_PIXEL_PACK_BUFFER, name);
    std::vector<GLubyte> fill(size_t(size), 0xEE);
    _vorn_BufferDataARB(GL_PIXEL_PACK_BUFFER, size, fill.data(), GL_STREAM_READ);
    return name;
  }
  // Copies the first n bytes of the bound pack buffer. It maps the buffer itself, so the buffer
  // must not already be mapped, and n must not exceed its size.
  std::vector<GLubyte> buffer_bytes(size_t n) {
    const auto *p = static_cast<const GLubyte *>(_vorn_MapBufferARB(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
    std::vector<GLubyte> out(p, p + n);
    // The buffer has to be unmapped again, because a readback into a mapped buffer is refused with
    // an error.
    _vorn_UnmapBufferARB(GL_PIXEL_PACK_BUFFER);
    return out;
  }
};

// One stored image read back in one client format and type.
struct readback_case {
  const char *name;
  GLint internal;
  GLenum src_format, src_type;
  // The format the image is expected to be stored in, checked before the readback.
  gl_texel_format texel;
  std::vector<GLubyte> src;  // 2 x 1 texels
  GLenum format, type;
  // Its length is also the size of the destination, so it must cover the full 2 x 1 result.
  std::vector<GLubyte> expect;
};

// Each case redefines level 0 of the same texture, so no case depends on the image of an earlier
// one.
TEST_F(TexGetImage, FormatsIntoClientFormatsAndTypes) {
  // Several expectations follow rules that are easy to miss. Luminance and intensity expand to red
  // only, so L = 7 read as RGB is 7, 0, 0. Float RGBA keeps 2.0 when read as float, but float
  // luminance read as luminance clamps it to 1.0. Depth-stencil words hold depth in the upper 24
  // bits, so 0xFFFFFF01 read as 32-bit depth is 0xFFFFFFFF and the stencil value 1 is dropped. An
  // sRGB colour must come back as its stored byte.
  const std::vector<readback_case> cases = {
      {"rgba8 as rgba/ubyte",
       GL_RGBA8,
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       VORN_FORMAT_RGBA8888,
       {10, 20, 30, 40, 50, 60, 70, 80},
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       {10, 20, 30, 40, 50, 60, 70, 80}},
      {"rgba8 as bgra/ubyte",
       GL_RGBA8,
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       VORN_FORMAT_RGBA8888,
       {10, 20, 30, 40, 50, 60, 70, 80},
       GL_BGRA,
       GL_UNSIGNED_BYTE,
       {30, 20, 10, 40, 70, 60, 50, 80}},
      {"rgba8 as rgb/float",
       GL_RGBA8,
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       VORN_FORMAT_RGBA8888,
       {255, 0, 51, 40, 0, 255, 0, 80},
       GL_RGB,
       GL_FLOAT,
       raw_bytes<float>({1.0f, 0.0f, 51 * (1.0f / 255), 0.0f, 1.0f, 0.0f})},
      {"rgba8 as rgba/4444",
       GL_RGBA8,
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       VORN_FORMAT_RGBA8888,
       {255, 0, 255, 0, 0, 255, 0, 255},
       GL_RGBA,
       GL_UNSIGNED_SHORT_4_4_4_4,
       raw_bytes<GLushort>({0xF0F0, 0x0F0F})},
      {"alpha as rgba gives (0,0,0,a)",
       GL_ALPHA8,
       GL_ALPHA,
       GL_UNSIGNED_BYTE,
       VORN_FORMAT_A8,
       {7, 9},
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       {0, 0, 0, 7, 0, 0, 0, 9}},
      {"intensity as rgba gives (i,0,0,1)",
       GL_INTENSITY8,
       GL_LUMINANCE,
       GL_UNSIGNED_BYTE,
       VORN_FORMAT_I8,
       {7, 9},
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       {7, 0, 0, 255, 9, 0, 0, 255}},
      {"luminance as luminance (straight copy)",
       GL_LUMINANCE8,
       GL_LUMINANCE,
       GL_UNSIGNED_BYTE,
       VORN_FORMAT_L8,
       {7, 9},
       GL_LUMINANCE,
       GL_UNSIGNED_BYTE,
       {7, 9}},
      {"luminance as rgb",
       GL_LUMINANCE8,
       GL_LUMINANCE,
       GL_UNSIGNED_BYTE,
       VORN_FORMAT_L8,
       {7, 9},
       GL_RGB,
       GL_UNSIGNED_BYTE,
       {7, 0, 0, 9, 0, 0}},
      {"luminance-alpha as luminance-alpha",
       GL_LUMINANCE8_ALPHA8,
       GL_LUMINANCE_ALPHA,
       GL_UNSIGNED_BYTE,
       VORN_FORMAT_AL88,
       {1, 2, 3, 4},
       GL_LUMINANCE_ALPHA,
       GL_UNSIGNED_BYTE,
       {1, 2, 3, 4}},
      {"float rgba as float keeps values above one", GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT, VORN_FORMAT_RGBA_FLOAT32,
       raw_bytes<float>({2.0f, -1.0f, 0.5f, 1.0f, 3.0f, 0.0f, 0.0f, 0.0f}), GL_RGBA, GL_FLOAT,
       raw_bytes<float>({2.0f, -1.0f, 0.5f, 1.0f, 3.0f, 0.0f, 0.0f, 0.0f})},
      {"float rgba as ubyte clamps",
       GL_RGBA32F_ARB,
       GL_RGBA,
       GL_FLOAT,
       VORN_FORMAT_RGBA_FLOAT32,
       raw_bytes<float>({2.0f, -1.0f, 0.0f, 1.0f, 3.0f, 0.0f, 0.0f, 0.0f}),
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       {255, 0, 0, 255, 255, 0, 0, 0}},
      {"float luminance as luminance/float clamps", GL_LUMINANCE32F_ARB, GL_LUMINANCE, GL_FLOAT,
       VORN_FORMAT_LUMINANCE_FLOAT32, raw_bytes<float>({2.0f, 0.25f}), GL_LUMINANCE, GL_FLOAT,
       raw_bytes<float>({1.0f, 0.25f})},
      {"srgb luminance returns the stored encoding",
       GL_SLUMINANCE8,
       GL_LUMINANCE,
       GL_UNSIGNED_BYTE,
       VORN_FORMAT_SL8,
       {100, 200},
       GL_LUMINANCE,
       GL_UNSIGNED_BYTE,
       {100, 200}},
      {"srgb rgba re-encodes colour, not alpha",
       GL_SRGB8_ALPHA8,
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       VORN_FORMAT_SRGBA8,
       {0, 128, 255, 128, 64, 32, 16, 8},
       GL_RGBA,
       GL_UNSIGNED_BYTE,
       {0, 128, 255, 128, 64, 32, 16, 8}},
      {"rgb565 as rgb/565", GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, VORN_FORMAT_RGB565,
       raw_bytes<GLushort>({0xF800, 0x07E0}), GL_RGB, GL_UNSIGNED_SHORT_5_6_5, raw_bytes<GLushort>({0xF800, 0x07E0})},
      {"depth16 as depth/ushort", GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, VORN_FORMAT_Z16,
       raw_bytes<GLushort>({0, 0xFFFF}), GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, raw_bytes<GLushort>({0, 0xFFFF})},
      {"depth16 as depth/float", GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, VORN_FORMAT_Z16,
       raw_bytes<GLushort>({0, 0xFFFF}), GL_DEPTH_COMPONENT, GL_FLOAT, raw_bytes<float>({0.0f, 1.0f})},
      {"depth-stencil words unchanged", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, VORN_FORMAT_Z24_S8,
       raw_bytes<GLuint>({0x12345678, 0xFFFFFF01}), GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
       raw_bytes<GLuint>({0x12345678, 0xFFFFFF01})},
      {"depth of depth-stencil", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, VORN_FORMAT_Z24_S8,
       raw_bytes<GLuint>({0xFFFFFF01, 0x00000002}), GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
       raw_bytes<GLuint>({0xFFFFFFFF, 0x00000000})},
      {"ycbcr in its own order", GL_YCBCR_VORN, GL_YCBCR_VORN, GL_UNSIGNED_SHORT_8_8_VORN, VORN_FORMAT_YCBCR,
       raw_bytes<GLushort>({0x1234, 0xABCD}), GL_YCBCR_VORN, GL_UNSIGNED_SHORT_8_8_VORN,
       raw_bytes<GLushort>({0x1234, 0xABCD})},
      {"ycbcr in the other order", GL_YCBCR_VORN, GL_YCBCR_VORN, GL_UNSIGNED_SHORT_8_8_VORN, VORN_FORMAT_YCBCR,
       raw_bytes<GLushort>({0x1234, 0xABCD}), GL_YCBCR_VORN, GL_UNSIGNED_SHORT_8_8_REV_VORN,
       raw_bytes<GLushort>({0x3412, 0xCDAB})},
      {"colour index as ubyte",
       GL_COLOR_INDEX8_EXT,
       GL_COLOR_INDEX,
       GL_UNSIGNED_BYTE,
       VORN_FORMAT_CI8,
       {3, 250},
       GL_COLOR_INDEX,
       GL_UNSIGNED_BYTE,
       {3, 250}},
      {"colour index as ushort",
       GL_COLOR_INDEX8_EXT,
       GL_COLOR_INDEX,
       GL_UNSIGNED_BYTE,
       VORN_FORMAT_CI8,
       {3, 250},
       GL_COLOR_INDEX,
       GL_UNSIGNED_SHORT,
       raw_bytes<GLushort>({3, 250})},
  };
  for (const readback_case &c : cases) {
    // Names the case in any failure message, including one raised inside a helper.
    SCOPED_TRACE(c.name);
    define_2d(c.internal, 2, 1, c.src_format, c.src_type, c.src.data(), c.texel);
    EXPECT_EQ(read(GL_TEXTURE_2D, c.format, c.type, c.expect.size()), c.expect);
  }
}

// Pixel (x, y) of a 3 x 2 RGBA8 image is (x, y, 9, 99).
TEST_F(TexGetImage, PackParameters) {
  // Red carries x and green carries y, so a pixel written to the wrong place can be recognised by
  // its value.
  std::vector<GLubyte> texels;
  for (GLubyte y = 0; y < 2; ++y)
    for (GLubyte x = 0; x < 3; ++x)
      texels.insert(texels.end(), {x, y, 9, 99});
  // One set of pack parameters per row. Zero in row_length means the image's own width.
  struct pack_case {
    const char *name;
    GLint row_length, skip_pixels, skip_rows, alignment;
    bool invert, swap;
    GLenum type;
  };
  // In the skips case a row is 3 * 4 = 12 bytes and the first pixel goes to 1 * 12 + 2 * 4 = 20.
  // Image row 0 then fills bytes 20 to 31 and row 1 fills 32 to 43: the skipped pixels push each
  // row past its own end, and the two still do not overlap.
  const pack_case cases[] = {
      {"tight", 0, 0, 0, 4, false, false, GL_UNSIGNED_BYTE},
      {"row length", 5, 0, 0, 4, false, false, GL_UNSIGNED_BYTE},
      {"skips", 0, 2, 1, 4, false, false, GL_UNSIGNED_BYTE},
      {"alignment 8 on 6-byte rows", 0, 0, 0, 8, false, false, GL_UNSIGNED_SHORT},
      {"invert", 0, 0, 0, 4, true, false, GL_UNSIGNED_BYTE},
      {"swap bytes", 4, 1, 1, 2, false, true, GL_UNSIGNED_SHORT},
  };
  for (const pack_case &c : cases) {
    SCOPED_TRACE(c.name);
    define_2d(GL_RGBA8, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels.data(), VORN_FORMAT_RGBA8888);
    // Every parameter is set on each pass, zeros included, so that nothing carries over from the
    // previous case.
    _vorn_PixelStorei(GL_PACK_ROW_LENGTH, c.row_length);
    _vorn_PixelStorei(GL_PACK_SKIP_PIXELS, c.skip_pixels);
    _vorn_PixelStorei(GL_PACK_SKIP_ROWS, c.skip_rows);
    _vorn_PixelStorei(GL_PACK_ALIGNMENT, c.alignment);
    _vorn_PixelStorei(GL_PACK_SWAP_BYTES, c.swap);
    // Inversion is written straight into the pack state; the others go through glPixelStore.
    ctx->Pack.Invert = c.invert;
    const size_t elem = c.type == GL_UNSIGNED_BYTE ? 1 : 2;
    const size_t pixel = 4 * elem;
    const size_t row_pixels = c.row_length ? size_t(c.row_length) : 3;
    // Rounds the row's byte length up to a multiple of the alignment. A row length of 5 with byte
    // components gives (20 + 3) / 4 * 4 = 20.
    const size_t row = (row_pixels * pixel + size_t(c.alignment) - 1) / size_t(c.alignment) * size_t(c.alignment);
    // The extra 64 bytes hold what skipped pixels push past the last row, and act as a guard
    // beyond that. The skips case ends at byte 44, while its three rows take only 36.
    const size_t total = row * (2 + size_t(c.skip_rows)) + 64;
    const std::vector<GLubyte> out = read(GL_TEXTURE_2D, GL_RGBA, c.type, total);
    // Starts from the same fill value as the destination, so gaps, skipped areas and the tail are
    // compared as well as the pixels.
    std::vector<GLubyte> expect(total, 0xEE);
    for (size_t y = 0; y < 2; ++y)
      for (size_t x = 0; x < 3; ++x) {
        // With inversion, image row 0 goes to the last of the two client rows; skipped rows are
        // still counted from the start.
        const size_t dy = c.invert ? 1 - y : y;
        GLubyte *p = expect.data() + (dy + size_t(c.skip_rows)) * row + (x + size_t(c.skip_pixels)) * pixel;
        const GLubyte v[4] = {GLubyte(x), GLubyte(y), 9, 99};
        for (size_t k = 0; k < 4; ++k) {
          if (elem == 1) {
            p[k] = v[k];
          } else {
            // Multiplying by 257 maps the byte range onto the full 16-bit range: 255 becomes 65535
            // and 99 becomes 25443, which is 0x6363.
            const GLushort s = GLushort(v[k] * 257);
            // The low byte goes first unless swapping is on, which is how a little-endian host
            // lays out a short.
            p[2 * k + (c.swap ? 1 : 0)] = GLubyte(s & 0xFF);
            p[2 * k + (c.swap ? 0 : 1)] = GLubyte(s >> 8);
          }
        }
      }
    EXPECT_EQ(out, expect);
  }
}

// A row stride wider than the image (as a driver's image may have) is
// stepped over by the straight copy and the converting path alike.
TEST_F(TexGetImage, SourceRowStrideAndStraightCopySwap) {
  // The temporary vector is gone after this statement, so the reads below depend on the image's
  // own storage.
  define_2d(GL_LUMINANCE8, 2, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, std::vector<GLubyte>{1, 2, 3, 4}.data(),
            VORN_FORMAT_L8);
  gl_tex_image_record *img = image(GL_TEXTURE_2D);
  // Two rows at a stride of 4 one-byte texels. The block comes from the texture allocator because
  // the image's Data is freed by the matching release function.
  auto *wide = static_cast<GLubyte *>(_vorn_allocate_texture_memory(8));
  // 0x55 marks the padding after each pair of texels; it must never reach the client.
  const GLubyte stored[8] = {1, 2, 0x55, 0x55, 3, 4, 0x55, 0x55};
  memcpy(wide, stored, 8);
  // The old block is released before its pointer is overwritten, as the record holds the only
  // reference used here.
  _vorn_release_texture_memory(img->Data);
  img->Data = wide;
  // The stride is counted in texels. Here that equals bytes, since L8 uses one byte per texel.
  img->RowStride = 4;
  // Same format on both sides, so this takes the straight copy; the RGB read below has to convert.
  EXPECT_EQ(read(GL_TEXTURE_2D, GL_LUMINANCE, GL_UNSIGNED_BYTE, 4), (std::vector<GLubyte>{1, 2, 3, 4}));
  EXPECT_EQ(read(GL_TEXTURE_2D, GL_RGB, GL_UNSIGNED_BYTE, 12),
            (std::vector<GLubyte>{1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}));

  // BGRA from ARGB8888 is a copy, unless bytes are swapped.
  _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Looked up again because the image was just redefined.
  img = image(GL_TEXTURE_2D);
  _vorn_release_texture_memory(img->Data);
  img->Data = _vorn_allocate_texture_memory(4);
  // A plain GL_RGBA8 upload is stored as RGBA8888 in this suite, so the record is re-initialised
  // by hand to get ARGB8888. The 4 bytes allocated above match one texel of it.
  _vorn_init_tex_image_fields(ctx, GL_TEXTURE_2D, img, 1, 1, 1, 0, GL_RGBA8, VORN_FORMAT_ARGB8888);
  // Alpha 0x80, red 0x10, green 0x20, blue 0x30. In little-endian memory that reads 30 20 10 80,
  // already the BGRA byte order.
  const GLuint argb = 0x80102030;
  memcpy(img->Data, &argb, 4);
  EXPECT_EQ(read(GL_TEXTURE_2D, GL_BGRA, GL_UNSIGNED_BYTE, 4), (std::vector<GLubyte>{0x30, 0x20, 0x10, 0x80}));
  _vorn_PixelStorei(GL_PACK_SWAP_BYTES, 1);
  // Swapping acts within a component, and byte components have nothing to swap, so the result
  // stays the same although the straight copy is not used.
  EXPECT_EQ(read(GL_TEXTURE_2D, GL_BGRA, GL_UNSIGNED_BYTE, 4), (std::vector<GLubyte>{0x30, 0x20, 0x10, 0x80}));
}

// Every slice of a volume and every layer of an array comes back, each at
// its own place of the client image.
TEST_F(TexGetImage, VolumesAndArraysReadEverySlice) {
  const std::vector<GLubyte> texels = {1, 2, 3, 4, 5, 6, 7, 8};  // 2 x 2 x 2 luminance
  // Both targets take the same upload and the same expectations: array layers are laid out in
  // client memory just like volume slices.
  for (GLenum target : {GLenum(GL_TEXTURE_3D), GLenum(GL_TEXTURE_2D_ARRAY_EXT)}) {
    SCOPED_TRACE(target);
    _vorn_TexImage3D(target, 0, GL_LUMINANCE8, 2, 2, 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
    ASSERT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
    // With image height and skips at 0 the slices follow each other without gaps, so the output
    // equals the input.
    EXPECT_EQ(read(target, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8), texels);
    _vorn_PixelStorei(GL_PACK_IMAGE_HEIGHT, 3);
    _vorn_PixelStorei(GL_PACK_SKIP_IMAGES, 1);
    // Alignment 4 pads a 2-byte row to 4 bytes and an image height of 3 makes each image 12 bytes.
    // One skipped image plus two real ones gives 36. The last texel, z = 1 and i = 3, lands at 2 *
    // 12 + 4 + 1 = 29.
    std::vector<GLubyte> expect(36, 0xEE);  // images of 3 rows of 4 bytes
    for (size_t z = 0; z < 2; ++z)
      for (size_t i = 0; i < 4; ++i)
        expect[(z + 1) * 12 + (i / 2) * 4 + i % 2] = texels[z * 4 + i];
    _vorn_PixelStorei(GL_PACK_ALIGNMENT, 4);
    EXPECT_EQ(read(target, GL_LUMINANCE, GL_UNSIGNED_BYTE, 36), expect);
    // Restores the defaults for the next target, whose first read expects 8 tightly packed bytes.
    _vorn_PixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
    _vorn_PixelStorei(GL_PACK_SKIP_IMAGES, 0);
    _vorn_PixelStorei(GL_PACK_ALIGNMENT, 1);
  }
  // A 1D array's layers are the rows of the client image.
  _vorn_TexImage2D(GL_TEXTURE_1D_ARRAY_EXT, 0, GL_LUMINANCE8, 2, 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
  _vorn_PixelStorei(GL_PACK_ALIGNMENT, 1);
  // Two layers of two texels come back as two rows, without any image height or image skip being
  // involved.
  EXPECT_EQ(read(GL_TEXTURE_1D_ARRAY_EXT, GL_LUMINANCE, GL_UNSIGNED_BYTE, 4), (std::vector<GLubyte>{1, 2, 3, 4}));
  // A cube face.
  _vorn_TexImage2D(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_LUMINANCE8, 2, 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                   texels.data() + 4);
  // The face is named by its own target, both when storing and when reading. It was given the
  // second half of the texels, hence 5 to 8.
  EXPECT_EQ(read(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_LUMINANCE, GL_UNSIGNED_BYTE, 4),
            (std::vector<GLubyte>{5, 6, 7, 8}));
}

TEST_F(TexGetImage, IntoPackBuffer) {
  define_2d(GL_RGBA8, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, std::vector<GLubyte>{1, 2, 3, 4, 5, 6, 7, 8}.data(),
            VORN_FORMAT_RGBA8888);
  // Room for the 8 bytes of the image plus 4 in front, so offset 4 is the last one that fits.
  pack_buffer(12);
  _vorn_GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, reinterpret_cast<GLvoid *>(4));
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  EXPECT_EQ(buffer_bytes(12), (std::vector<GLubyte>{0xEE, 0xEE, 0xEE, 0xEE, 1, 2, 3, 4, 5, 6, 7, 8}));

  // One byte further needs 5 + 8 = 13 of 12 bytes. The whole call is refused; nothing is written
  // up to the limit.
  expect_error(GL_INVALID_OPERATION, "glGetTexImage(out of bounds PBO write)",
               [] { _vorn_GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, reinterpret_cast<GLvoid *>(5)); });
  // Offsets where careless arithmetic would go wrong. The last one is 4 below the wrap-around
  // point, so adding the 8 image bytes gives 4, which would look like it fits.
  for (uintptr_t offset : {uintptr_t(INT32_MAX), uintptr_t(1) << 40, ~uintptr_t(0) - 3})
    expect_error(GL_INVALID_OPERATION, "glGetTexImage(out of bounds PBO write)", [offset] {
      _vorn_GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, reinterpret_cast<GLvoid *>(offset));
    });
  // Any mapping blocks the readback, even a read-only one and even though offset 0 is in range.
  _vorn_MapBufferARB(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
  expect_error(GL_INVALID_OPERATION, "glGetTexImage(PBO is mapped)",
               [] { _vorn_GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  _vorn_UnmapBufferARB(GL_PIXEL_PACK_BUFFER);
  // The bytes are still those of the one successful call, so none of the refused ones wrote
  // anything.
  EXPECT_EQ(buffer_bytes(12), (std::vector<GLubyte>{0xEE, 0xEE, 0xEE, 0xEE, 1, 2, 3, 4, 5, 6, 7, 8}));

  // Offset 0 of a bound buffer is not a null pointer.
  _vorn_GetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  // The two texels sum to 1 + 2 + 3 = 6 and 5 + 6 + 7 = 18. This is not the inverse of reading
  // luminance as RGB, which fills red alone.
  EXPECT_EQ(buffer_bytes(2), (std::vector<GLubyte>{6, 18}));  // luminance is r + g + b
}

TEST_F(TexGetImage, Errors) {
  // A valid image is in place, so each error below comes from the arguments.
  define_2d(GL_RGBA8, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, std::vector<GLubyte>(8, 1).data(), VORN_FORMAT_RGBA8888);
  std::vector<GLubyte> out(64, 0xEE);
  GLvoid *p = out.data();
  struct error_case {
    GLenum target;
    GLint level;
    GLenum format, type, code;
    const char *message;
  };
  // The code depends on what is wrong. An unknown target, type or format is an invalid enum, a
  // level outside the range is an invalid value, and known values that do not fit the texture or
  // each other are an invalid operation. The proxy target has a message of its own, without the
  // hexadecimal value.
  const error_case cases[] = {
      {GL_TEXTURE_BINDING_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM, "glGetTexImage(target=0x8069)"},
      {0x1234, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM, "glGetTexImage(target=0x1234)"},
      {GL_TEXTURE_2D, -1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE, "glGetTexImage(level)"},
      {GL_TEXTURE_2D, 64, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE, "glGetTexImage(level)"},
      {GL_TEXTURE_2D, INT32_MAX, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE, "glGetTexImage(level)"},
      {GL_TEXTURE_2D, 0, GL_RGBA, GL_BITMAP, GL_INVALID_ENUM, "glGetTexImage(type)"},
      {GL_TEXTURE_2D, 0, GL_RGBA, 0x1234, GL_INVALID_ENUM, "glGetTexImage(type)"},
      {GL_TEXTURE_2D, 0, 0x1234, GL_UNSIGNED_BYTE, GL_INVALID_ENUM, "glGetTexImage(format)"},
      {GL_TEXTURE_2D, 0, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, GL_INVALID_ENUM, "glGetTexImage(format)"},
      {GL_PROXY_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM, "glGetTexImage(target)"},
      {GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, GL_INVALID_OPERATION, "glGetTexImage(format mismatch)"},
      {GL_TEXTURE_2D, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, GL_INVALID_OPERATION, "glGetTexImage(format mismatch)"},
      {GL_TEXTURE_2D, 0, GL_YCBCR_VORN, GL_UNSIGNED_SHORT_8_8_VORN, GL_INVALID_OPERATION,
       "glGetTexImage(format mismatch)"},
      {GL_TEXTURE_2D, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_INVALID_OPERATION,
       "glGetTexImage(format mismatch)"},
      {GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, GL_INVALID_OPERATION,
       "glGetTexImage(format/type mismatch)"},
  };
  for (const error_case &c : cases) {
    SCOPED_TRACE(c.message);
    expect_error(c.code, c.message, [&] { _vorn_GetTexImage(c.target, c.level, c.format, c.type, p); });
    // Checked after every case: a refused call must leave client memory alone.
    EXPECT_EQ(out, std::vector<GLubyte>(64, 0xEE));
  }
  // Formats of extensions the context lacks.
  ctx->Extensions.ARB_depth_texture = ctx->Extensions.EXT_paletted_texture = 0;
  // The same formats that gave a mismatch in the table are now unknown to the context, so the code
  // changes from invalid operation to invalid enum. The image itself is not touched.
  ctx->Extensions.VORN_ycbcr_texture = ctx->Extensions.EXT_packed_depth_stencil = 0;
  for (GLenum f : {GLenum(GL_DEPTH_COMPONENT), GLenum(GL_COLOR_INDEX), GLenum(GL_YCBCR_VORN), GLenum(GL_DEPTH_STENCIL),
                   GLenum(GL_DUDV_ATI)})
    expect_error(GL_INVALID_ENUM, "glGetTexImage(format)",
                 [&] { _vorn_GetTexImage(GL_TEXTURE_2D, 0, f, GL_UNSIGNED_SHORT_8_8_VORN, p); });

  // Inside glBegin/glEnd.
  begin_primitive();
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd",
               [&] { _vorn_GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, p); });
  // Must come before the next checks, which would otherwise fail with the glBegin/glEnd error.
  end_primitive();
  // Without an image at the level, or without memory to write: nothing, no error.
  expect_error(GL_NO_ERROR, "", [&] { _vorn_GetTexImage(GL_TEXTURE_2D, 3, GL_RGBA, GL_UNSIGNED_BYTE, p); });
  // No pack buffer is bound here, so null really means no destination. In IntoPackBuffer the same
  // argument means offset 0.
  expect_error(GL_NO_ERROR, "", [&] { _vorn_GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  EXPECT_EQ(out, std::vector<GLubyte>(64, 0xEE));
  // At least one of the calls above must have raised the fixture's flush count.
  EXPECT_GT(flushes, 0);
}

// 8 x 4 of DXT1: 2 x 1 blocks of 8 bytes.
TEST_F(TexGetImage, CompressedBlocks) {
  // Numbered bytes make a swapped or shifted block visible. The data need not be a meaningful
  // picture, since it is never decoded here.
  std::vector<GLubyte> blocks(16);
  for (size_t i = 0; i < blocks.size(); ++i)
    blocks[i] = GLubyte(i + 1);
  _vorn_CompressedTexImage2DARB(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 4, 0, 16, blocks.data());
  ASSERT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  // Four bytes more than the 16 of the image, to catch a write past the end.
  std::vector<GLubyte> out(20, 0xEE);
  _vorn_GetCompressedTexImageARB(GL_TEXTURE_2D, 0, out.data());
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  EXPECT_EQ(std::vector<GLubyte>(out.begin(), out.begin() + 16), blocks);
  EXPECT_EQ(out[16], 0xEE);

  // Into a pack buffer at offset 0, and at an offset.
  pack_buffer(20);
  // Null is a valid argument now that a pack buffer is bound.
  _vorn_GetCompressedTexImageARB(GL_TEXTURE_2D, 0, nullptr);
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  EXPECT_EQ(buffer_bytes(16), blocks);
  // 4 + 16 = 20 exactly fills the buffer; offset 5 in the next call would need 21.
  _vorn_GetCompressedTexImageARB(GL_TEXTURE_2D, 0, reinterpret_cast<GLvoid *>(4));
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  expect_error(GL_INVALID_OPERATION, "glGetCompressedTexImage(out of bounds PBO write)",
               [] { _vorn_GetCompressedTexImageARB(GL_TEXTURE_2D, 0, reinterpret_cast<GLvoid *>(5)); });
  // The largest possible offset: adding 16 wraps round to 15, which is below the buffer size, so a
  // plain sum would not notice it.
  expect_error(GL_INVALID_OPERATION, "glGetCompressedTexImage(out of bounds PBO write)",
               [] { _vorn_GetCompressedTexImageARB(GL_TEXTURE_2D, 0, reinterpret_cast<GLvoid *>(~uintptr_t(0))); });
  _vorn_MapBufferARB(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
  expect_error(GL_INVALID_OPERATION, "glGetCompressedTexImage(PBO is mapped)",
               [] { _vorn_GetCompressedTexImageARB(GL_TEXTURE_2D, 0, nullptr); });
  _vorn_UnmapBufferARB(GL_PIXEL_PACK_BUFFER);
  // Later reads pass real pointers, which would be taken as offsets if the buffer stayed bound.
  _vorn_BindBufferARB(GL_PIXEL_PACK_BUFFER, 0);

  // A row stride of two block columns more than the image: rows of blocks
  // come back tightly packed.
  gl_tex_image_record *img = image(GL_TEXTURE_2D);
  // Doubling the height to 8 gives a second row of blocks, without which the stride would have no
  // effect.
  img->Height = 8;
  // 16 texels are 4 blocks of 8 bytes, so block rows start 32 bytes apart while the image uses
  // only the first 16 bytes of each. Two rows need the 64 bytes allocated below.
  img->RowStride = 16;
  std::vector<GLubyte> wide(64);
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = GLubyte(100 + i);
  auto *data = static_cast<GLubyte *>(_vorn_allocate_texture_memory(64));
  memcpy(data, wide.data(), 64);
  _vorn_release_texture_memory(img->Data);
  img->Data = data;
  // Two rows of blocks at 16 bytes each, with no room for the padding.
  std::vector<GLubyte> tight(32, 0xEE), expect;
  _vorn_GetCompressedTexImageARB(GL_TEXTURE_2D, 0, tight.data());
  expect.insert(expect.end(), wide.begin(), wide.begin() + 16);
  // The second row starts at byte 32. Bytes 16 to 31 and 48 to 63 are stride padding and must not
  // be returned.
  expect.insert(expect.end(), wide.begin() + 32, wide.begin() + 48);
  EXPECT_EQ(tight, expect);
}

// Stands in for a driver map hook that fails. Its signature has to match the hook it is assigned
// to.
void *refuse_map(gl_context *, GLenum, GLenum, gl_buffer_record *) { return nullptr; }

// A pack buffer the driver cannot map is an allocation failure, and the
// buffer keeps its bytes.
TEST_F(TexGetImage, PackBufferMapFailure) {
  define_2d(GL_RGBA8, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, std::vector<GLubyte>(8, 1).data(), VORN_FORMAT_RGBA8888);
  // More than large enough for either image, so the calls pass the bounds check and get as far as
  // mapping.
  pack_buffer(64);
  // Kept because buffer_bytes() needs the working hook at the end.
  auto map = ctx->Driver.MapBuffer;
  ctx->Driver.MapBuffer = refuse_map;
  expect_error(GL_OUT_OF_MEMORY, "glGetTexImage(map PBO failed)",
               [] { _vorn_GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  // Replaces the image with a compressed one for the second entry point. This upload reads client
  // memory, so the refusing hook does not get in its way.
  _vorn_CompressedTexImage2DARB(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 0, 8,
                                std::vector<GLubyte>(8, 3).data());
  expect_error(GL_OUT_OF_MEMORY, "glGetCompresssedTexImage(map PBO failed)",
               [] { _vorn_GetCompressedTexImageARB(GL_TEXTURE_2D, 0, nullptr); });
  // Restored before the buffer is inspected, as that inspection maps it.
  ctx->Driver.MapBuffer = map;
  EXPECT_EQ(buffer_bytes(64), std::vector<GLubyte>(64, 0xEE));
}

// Until the codecs decode texels, a compressed image has no colour to read
// back as pixels: it is reported and nothing is written.
TEST_F(TexGetImage, CompressedAsPixelsWithoutDecoder) {
  _vorn_CompressedTexImage2DARB(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 0, 8,
                                std::vector<GLubyte>(8, 3).data());
  // A fetch function on the image means its texels can be decoded, and then the expectations below
  // would not apply.
  if (image(GL_TEXTURE_2D)->TexelFetchFloat)
    GTEST_SKIP() << "the codec decodes";
  ::testing::internal::CaptureStderr();
  // read() also checks that no GL error is raised, so the problem is visible only in the stderr
  // text. The size is 4 x 4 pixels of 4 bytes.
  EXPECT_EQ(read(GL_TEXTURE_2D, GL_RGBA, GL_UNSIGNED_BYTE, 64), std::vector<GLubyte>(64, 0xEE));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("no texel fetch"), std::string::npos);
}

TEST_F(TexGetImage, CompressedErrors) {
  // Null data is enough: the cases need an uncompressed image at level 0 and nothing at level 1.
  _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GLubyte out[64];
  struct error_case {
    GLenum target;
    GLint level, code;
    const char *message;
  };
  // A level without an image is an error here, whereas glGetTexImage quietly does nothing for one.
  // The last row has valid arguments and fails only because the stored image is not compressed.
  const error_case cases[] = {
      {0x1234, 0, GL_INVALID_ENUM, "glGetCompressedTexImage(target=0x1234)"},
      {GL_TEXTURE_2D, -1, GL_INVALID_VALUE, "glGetCompressedTexImageARB(bad level = -1)"},
      {GL_TEXTURE_2D, INT32_MAX, GL_INVALID_VALUE, "glGetCompressedTexImageARB(bad level = 2147483647)"},
      {GL_PROXY_TEXTURE_2D, 0, GL_INVALID_ENUM, "glGetCompressedTexImageARB(bad target = GL_PROXY_TEXTURE_2D)"},
      {GL_TEXTURE_2D, 1, GL_INVALID_VALUE, "glGetCompressedTexImageARB(level)"},
      {GL_TEXTURE_2D, 0, GL_INVALID_OPERATION, "glGetCompressedTexImageARB(texture is not compressed)"},
  };
  for (const error_case &c : cases)
    expect_error(GLenum(c.code), c.message, [&] { _vorn_GetCompressedTexImageARB(c.target, c.level, out); });
  begin_primitive();
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd",
               [&] { _vorn_GetCompressedTexImageARB(GL_TEXTURE_2D, 0, out); });
  end_primitive();
}

// Small values follow a straight line and larger ones a power curve, so one value is taken from
// each side of the join.
TEST(LinearToSrgb, BothPieces) {
  // On the linear piece the result is the input times 12.92.
  EXPECT_FLOAT_EQ(_vorn_linear_to_srgb(0.001f), 0.01292f);
  // The exponent is written as 0.41666, not as 1 / 2.4, because the comparison allows only a few
  // units in the last place.
  EXPECT_FLOAT_EQ(_vorn_linear_to_srgb(0.5f), float(1.055 * std::pow(0.5, 0.41666) - 0.055));
  // At full intensity the curve gives 1.055 - 0.055, which is 1 apart from rounding, hence the
  // tolerance.
  EXPECT_NEAR(_vorn_linear_to_srgb(1.0f), 1.0f, 1e-6);
}

}  // namespace
