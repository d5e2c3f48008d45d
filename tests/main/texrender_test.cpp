// Software render to texture: a texture image attached to a framebuffer
// object is wrapped as a renderbuffer whose rows and points land in the
// image's texels, for colour and depth formats, array layers and 3D
// slices; re-attaching refreshes the wrapper in place.
#include "main/texrender.h"

#include <cstring>
#include <vector>

#include "fbo_fixture.h"
#include "main/formats.h"
#include "main/get.h"
#include "main/teximage_api.h"

namespace {

// Works on the renderbuffer that attaching a texture image produces, calling its row and point
// functions directly and then looking at the image's own memory. A test makes an image, attaches
// it to a new framebuffer, fetches the renderbuffer from the attachment, and compares what the
// accessors wrote with what texel() or TexelFetchFloat finds. Images are created from null pixels,
// so their contents start undefined; a test that expects untouched texels to be zero clears Data
// first.
class TexRender : public FboTest {
 protected:
  // A texture of the target with a level-0 image made through glTexImage.
  GLuint texture(GLenum target, GLint internal_format, GLsizei w, GLsizei h, GLsizei d, GLenum format, GLenum type) {
    GLuint name = 0;
    _vorn_GenTextures(1, &name);
    _vorn_BindTexture(target, name);
    // Targets other than 1D and 3D take the 2D call and ignore d, which is why the array-layer
    // test uploads its images itself.
    if (target == GL_TEXTURE_1D)
      _vorn_TexImage1D(target, 0, internal_format, w, 0, format, type, nullptr);
    else if (target == GL_TEXTURE_3D)
      _vorn_TexImage3D(target, 0, internal_format, w, h, d, 0, format, type, nullptr);
    else
      _vorn_TexImage2D(target, 0, internal_format, w, h, 0, format, type, nullptr);
    // Checked here so that a refused upload is reported at its source and not later through a
    // missing image.
    EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
    return name;
  }
  gl_tex_image_record *image(GLuint name, GLint level = 0) {
    return _vorn_find_texture_object(ctx, name)->Image[0][level];
  }
  gl_renderbuffer_record *color0() { return draw()->Attachment[BUFFER_COLOR0].Renderbuffer; }
  // The texel bytes at (x, y, z) of the image.
  template <typename T>
  T texel(const gl_tex_image_record *img, int x, int y, int z = 0) {
    const uint32_t bytes = _vorn_format_bytes_per_block(img->TexelFormat);
    // Counted in texels, then scaled to bytes. In a 4 x 2 x 4 RGBA8 image, (1, 0, 3) is 3 * 8 + 0
    // + 1 = 25, or byte 100.
    const size_t index = size_t(z) * img->Width * img->Height + size_t(y) * img->RowStride + x;
    T v;
    // Copies sizeof(T) bytes, so T should match the texel size; memcpy avoids alignment and
    // aliasing trouble.
    std::memcpy(&v, static_cast<const uint8_t *>(img->Data) + index * bytes, sizeof v);
    return v;
  }
};

TEST_F(TexRender, ColourRowsAndPointsLandInTheImage) {
  const GLuint tex = texture(GL_TEXTURE_2D, GL_RGBA8, 8, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE);
  bind_new_framebuffer();
  _vorn_FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0);
  gl_renderbuffer_record *rb = color0();
  ASSERT_NE(rb, nullptr);
  gl_tex_image_record *img = image(tex);
  std::memset(img->Data, 0, 8 * 4 * 4);
  // The cast relies on the renderbuffer record being the start of the wrapper record.
  auto *w = reinterpret_cast<gl_texture_wrapper_record *>(rb);
  EXPECT_EQ(w->WrappedImage, img);
  EXPECT_EQ(rb->Width, 8u);
  EXPECT_EQ(rb->Height, 4u);
  EXPECT_EQ(rb->Format, uint32_t(img->TexelFormat));
  EXPECT_EQ(rb->DataType, GLenum(GL_UNSIGNED_BYTE));
  EXPECT_EQ(rb->_BaseFormat, GLenum(GL_RGBA));
  EXPECT_EQ(rb->Data, img->Data);
  // No direct pointer is offered even though Data is set, so callers have to go through the row
  // and point functions.
  EXPECT_EQ(rb->GetPointer(ctx, rb, 0, 0), nullptr);

  const GLubyte colour[2][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}};
  // A non-zero entry means write. The masked calls below therefore skip their second pixel, and a
  // null mask writes them all.
  const GLubyte mask[2] = {1, 0};
  rb->WriteRow(ctx, rb, 2, 3, 1, colour, nullptr);
  rb->FillRow(ctx, rb, 2, 0, 2, colour[1], mask);
  const GLubyte rgb[3] = {1, 2, 3};
  // Lands on the last texel of the image, (7, 3); the missing alpha is filled in as 255.
  rb->WriteRowRGB(ctx, rb, 1, 7, 3, rgb, nullptr);
  const GLint xs[2] = {5, 6}, ys[2] = {0, 3};
  rb->WritePoints(ctx, rb, 2, xs, ys, colour, mask);
  // Stepping both arrays by one addresses (6, 3), the point the mask has just held back.
  rb->FillPoints(ctx, rb, 1, xs + 1, ys + 1, colour[1], nullptr);

  GLubyte row[2][4] = {};
  rb->ReadRow(ctx, rb, 2, 3, 1, row);
  EXPECT_EQ(0, std::memcmp(row, colour, sizeof row));
  GLubyte pts[4][4] = {};
  // The points are (0, 2) filled, (1, 2) masked, (7, 3) from the RGB write and (6, 3) from the
  // point fill.
  const GLint rx[4] = {0, 1, 7, 6}, ry[4] = {2, 2, 3, 3};
  rb->ReadPoints(ctx, rb, 4, rx, ry, pts);
  EXPECT_EQ(0, std::memcmp(pts[0], colour[1], 4));
  const GLubyte untouched[4] = {0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(pts[1], untouched, 4));  // masked out
  const GLubyte rgb_back[4] = {1, 2, 3, 255};
  EXPECT_EQ(0, std::memcmp(pts[2], rgb_back, 4));
  EXPECT_EQ(0, std::memcmp(pts[3], colour[1], 4));
  // The bytes themselves, in the image's own layout.
  GLfloat fetched[4];
  // Texel (5, 0) came from WritePoints with the first colour. Fetching through the image's own
  // function avoids assuming a byte order.
  img->TexelFetchFloat(img, 5, 0, 0, fetched);
  EXPECT_FLOAT_EQ(fetched[0], 10 / 255.0f);
  EXPECT_FLOAT_EQ(fetched[3], 40 / 255.0f);
}

TEST_F(TexRender, PackedDepthStencilWordsRoundTrip) {
  ctx->Extensions.EXT_packed_depth_stencil = 1;
  const GLuint tex =
      texture(GL_TEXTURE_2D, GL_DEPTH24_STENCIL8_EXT, 4, 4, 1, GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT);
  gl_tex_image_record *img = image(tex);
  // The shift further down assumes depth in the upper 24 bits, so another format has to end the
  // test.
  ASSERT_EQ(img->TexelFormat, VORN_FORMAT_Z24_S8);
  bind_new_framebuffer();
  _vorn_FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, tex, 0);
  gl_renderbuffer_record *rb = draw()->Attachment[BUFFER_DEPTH].Renderbuffer;
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb->DataType, GLenum(GL_UNSIGNED_INT_24_8_EXT));
  EXPECT_EQ(rb->_BaseFormat, GLenum(GL_DEPTH_STENCIL_EXT));
  // Depth takes the upper 24 bits and stencil the lower 8, so this is maximum depth with stencil
  // 0.
  const GLuint word = 0xFFFFFF00;
  rb->FillRow(ctx, rb, 2, 1, 2, &word, nullptr);
  EXPECT_EQ(texel<uint32_t>(img, 1, 2) >> 8, 0xFFFFFFu);  // depth 1.0
  GLuint back[2] = {};
  rb->ReadRow(ctx, rb, 2, 1, 2, back);
  EXPECT_EQ(back[0], 0xFFFFFF00u);
  EXPECT_EQ(back[1], 0xFFFFFF00u);
  // Depth 0x800000, a mid-range value, has to come back bit for bit; the extreme 1.0 above would
  // not reveal a rounding error as easily.
  const GLuint half = 0x80000000u;
  const GLint x[1] = {3}, y[1] = {0};
  rb->WritePoints(ctx, rb, 1, x, y, &half, nullptr);
  rb->ReadPoints(ctx, rb, 1, x, y, back);
  EXPECT_EQ(back[0], 0x80000000u);
}

TEST_F(TexRender, LayersAndSlicesOffsetRowsOrSlices) {
  ctx->Extensions.VORN_texture_array = 1;
  struct Case {
    const char *name;
    GLenum target;
    GLsizei w, h, d;
    // A 1D array keeps its layers as image rows, so layer 3 moves the pixel to row 3. For the
    // other two targets it moves to slice 3 and the row stays 0.
    int row, slice;  // where pixel (1, 0) of the attachment lands
  } cases[] = {
      {"1D array layer 3", GL_TEXTURE_1D_ARRAY_EXT, 4, 4, 1, 3, 0},
      {"3D slice 3", GL_TEXTURE_3D, 4, 2, 4, 0, 3},
      {"2D array layer 3", GL_TEXTURE_2D_ARRAY_EXT, 4, 2, 4, 0, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GLuint name = 0;
    _vorn_GenTextures(1, &name);
    _vorn_BindTexture(c.target, name);
    if (c.target == GL_TEXTURE_1D_ARRAY_EXT)
      _vorn_TexImage2D(c.target, 0, GL_RGBA8, c.w, c.h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    else
      _vorn_TexImage3D(c.target, 0, GL_RGBA8, c.w, c.h, c.d, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
    gl_tex_image_record *img = image(name);
    std::memset(img->Data, 0, size_t(c.w) * c.h * c.d * 4);
    bind_new_framebuffer();
    _vorn_FramebufferTextureLayerEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, name, 0, 3);
    ASSERT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
    gl_renderbuffer_record *rb = color0();
    ASSERT_NE(rb, nullptr);
    const GLubyte colour[4] = {9, 8, 7, 6};
    rb->FillRow(ctx, rb, 1, 1, 0, colour, nullptr);
    // Compared with zero because the packed order depends on the texel format; the read-back below
    // checks the actual colour.
    EXPECT_NE(texel<uint32_t>(img, 1, c.row, c.slice), 0u);
    // The same pixel in layer 0 must stay clear, which fails if the layer offset is dropped.
    EXPECT_EQ(texel<uint32_t>(img, 1, 0, 0), 0u);
    GLubyte back[4] = {};
    rb->ReadRow(ctx, rb, 1, 1, 0, back);
    EXPECT_EQ(0, std::memcmp(back, colour, 4));
  }
}

TEST_F(TexRender, ReattachingRefreshesTheSameWrapper) {
  const GLuint tex = texture(GL_TEXTURE_2D, GL_RGBA8, 8, 8, 1, GL_RGBA, GL_UNSIGNED_BYTE);
  // Level 2 of an 8 x 8 texture is 2 x 2, so the size after re-attaching tells the two levels
  // apart.
  _vorn_TexImage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  bind_new_framebuffer();
  _vorn_FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0);
  gl_renderbuffer_record *first = color0();
  _vorn_FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 2);
  // The pointer taken before the second attach must still be the current wrapper, with its fields
  // changed underneath it.
  EXPECT_EQ(color0(), first);
  EXPECT_EQ(first->Width, 2u);
  EXPECT_EQ(first->Height, 2u);
  EXPECT_EQ(reinterpret_cast<gl_texture_wrapper_record *>(first)->WrappedImage, image(tex, 2));
}

// The wrapper's accessors meet an unknown data type with an internal
// problem and leave the texels alone.
TEST_F(TexRender, UnknownDataTypeTouchesNoTexel) {
  const GLuint tex = texture(GL_TEXTURE_2D, GL_RGBA8, 4, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE);
  bind_new_framebuffer();
  _vorn_FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0);
  gl_renderbuffer_record *rb = color0();
  gl_tex_image_record *img = image(tex);
  std::memset(img->Data, 0, 64);
  // Changed after attaching, which had set GL_UNSIGNED_BYTE, so the accessors meet a type they do
  // not handle.
  rb->DataType = GL_FLOAT;
  const GLubyte colour[4] = {1, 2, 3, 4};
  testing::internal::CaptureStderr();
  rb->FillRow(ctx, rb, 4, 0, 0, colour, nullptr);
  const GLint x[1] = {0}, y[1] = {1};
  rb->FillPoints(ctx, rb, 1, x, y, colour, nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  // The text names the row function; that the point call wrote nothing is shown by texel (0, 1)
  // below.
  EXPECT_NE(err.find("invalid rb->DataType in texture_put_mono_row"), std::string::npos) << err;
  EXPECT_EQ(texel<uint32_t>(img, 0, 0), 0u);
  EXPECT_EQ(texel<uint32_t>(img, 0, 1), 0u);
}

// Texel formats whose store takes wider values than bytes get the bytes
// converted first.
TEST_F(TexRender, FloatImagesStoreConvertedBytes) {
  ctx->Extensions.VORNX_texture_float = 1;
  const GLuint tex = texture(GL_TEXTURE_2D, GL_RGBA32F_ARB, 4, 4, 1, GL_RGBA, GL_FLOAT);
  gl_tex_image_record *img = image(tex);
  // The offset and float layout used below fit this format alone, so another choice skips the
  // test.
  if (img->TexelFormat != VORN_FORMAT_RGBA_FLOAT32)
    GTEST_SKIP() << "no float textures in this context";
  bind_new_framebuffer();
  _vorn_FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0);
  gl_renderbuffer_record *rb = color0();
  const GLubyte colour[4] = {255, 0, 51, 255};
  rb->FillRow(ctx, rb, 1, 2, 1, colour, nullptr);
  float f[4];
  // Texel (2, 1) in rows of 4 with 16 bytes per texel starts at byte (4 + 2) * 16 = 96.
  std::memcpy(f, static_cast<const uint8_t *>(img->Data) + (size_t(1) * 4 + 2) * 16, sizeof f);
  EXPECT_FLOAT_EQ(f[0], 1.0f);
  EXPECT_FLOAT_EQ(f[1], 0.0f);
  // 51 / 255 is 0.2, so bytes are normalized to 0 to 1 before they are stored.
  EXPECT_FLOAT_EQ(f[2], 0.2f);
  EXPECT_FLOAT_EQ(f[3], 1.0f);
}

}  // namespace
