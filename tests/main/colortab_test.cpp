// Colour tables through their entry points: refusals with their messages,
// tables loaded and read back through glGetColorTable and the parameter
// getters, proxies, palette reloads announced to the driver, palettes seen
// by texel fetch, and the convolution entry points that refuse.
#include "main/colortab.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "main/dispatch.h"
#include "main/image.h"
#include "main/pixeltransfer.h"
#include "main/texfetch.h"
#include "main/teximage.h"
#include "main/teximage_api.h"
#include "main/texobj.h"
#include "state_test_context.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// Works on texture unit 0, with driver hooks that write what they receive to a log as text.
// SGI_texture_color_table is on and ARB_texture_rectangle off, and the refusal cases lean on both
// settings.
class ColorTable : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    ctx->Extensions.SGI_texture_color_table = 1;
    ctx->Extensions.ARB_texture_rectangle = 0;
    // The note tells which palette changed: "2d" for the texture bound to the 2D target of unit 0,
    // "null" when the driver is given no texture, as for the shared palette.
    ctx->Driver.ReloadTexturePalette = [](gl_context *c, gl_texture_record *tex) {
      hook_log::note("ReloadTexturePalette(%s)",
                     tex ? (tex == c->Texture.Unit[0].CurrentTex[TEXTURE_2D_INDEX] ? "2d" : "other") : "null");
    };
    ctx->Driver.CopyColorTable = [](gl_context *, GLenum target, GLenum internal_format, GLint x, GLint y,
                                    GLsizei width) {
      hook_log::note("CopyColorTable(0x%x, 0x%x, %d, %d, %d)", target, internal_format, x, y, width);
    };
    ctx->Driver.CopyColorSubTable = [](gl_context *, GLenum target, GLsizei start, GLint x, GLint y, GLsizei width) {
      hook_log::note("CopyColorSubTable(0x%x, %d, %d, %d, %d)", target, start, x, y, width);
    };
    hook_log::hooks.clear();
  }

  gl_color_table_record &unit_table() { return ctx->Texture.Unit[0].ColorTable; }
  gl_color_table_record &palette_2d() { return ctx->Texture.Unit[0].CurrentTex[TEXTURE_2D_INDEX]->Palette; }

  // For parameters with a single value only: scale and bias return four and do not fit the one
  // integer here. It starts at -1 so that a getter that writes nothing cannot pass for a width of
  // 0.
  GLint param(GLenum target, GLenum pname) {
    GLint v = -1;
    _vorn_GetColorTableParameteriv(target, pname, &v);
    return v;
  }

  // The state a refused call must leave alone. The pixel transfer settings are part of it because
  // table loads sit next to them in the same code path of the API.
  std::vector<uint8_t> tables() {
    return state_bytes(ctx->Texture.Unit[0].ColorTable, ctx->Texture.Unit[0].ProxyColorTable, ctx->Texture.Palette,
                       palette_2d(), ctx->Pixel);
  }
};

// Four RGBA entries, so component c of entry i is at 4 * i + c. Calls that name a longer table are
// refused before the data is read.
const GLfloat kRGBA4[16] = {0.0f, 0.1f, 0.2f, 0.3f,  0.4f, 0.5f,  0.6f,   0.7f,
                            0.8f, 0.9f, 1.0f, 0.25f, 0.5f, 0.75f, 0.125f, 1.0f};

TEST_F(ColorTable, RefusedCallsReportTheirMessageAndChangeNothing) {
  // A valid table of four entries comes first. Without it the glColorSubTable range cases would
  // have no size to be measured against, and a refusal that wiped the table would go unseen.
  _vorn_ColorTable(GL_TEXTURE_COLOR_TABLE_SGI, GL_RGBA, 4, GL_RGBA, GL_FLOAT, kRGBA4);
  const GLfloat one[4] = {1, 1, 1, 1};
  // The sub-table ranges are measured against those four entries: 2 + 3 reaches 5, and 0x7fffffff
  // + 0x7fffffff would wrap to -2 in a signed 32-bit sum and seem to fit. Width 3 fails as no
  // power of two, while 512 exceeds the maximum, which has its own error code. GL_INTENSITY is no
  // client pixel format, and 5_6_5 packs three components where GL_RGBA needs four.
  const std::vector<state_refusal> cases = {
      {GL_INVALID_ENUM, "glColorTable(target)",
       [] { _vorn_ColorTable(GL_TEXTURE_1D_ARRAY_EXT + 7, GL_RGBA, 4, GL_RGBA, GL_FLOAT, kRGBA4); }},
      {GL_INVALID_ENUM, "glColorTable(target)",
       [] { _vorn_ColorTable(GL_TEXTURE_RECTANGLE, GL_RGBA, 4, GL_RGBA, GL_FLOAT, kRGBA4); }},
      {GL_INVALID_OPERATION, "glColorTable(format or type)",
       [] { _vorn_ColorTable(GL_TEXTURE_2D, GL_RGBA, 4, GL_INTENSITY, GL_FLOAT, kRGBA4); }},
      {GL_INVALID_OPERATION, "glColorTable(format or type)",
       [] { _vorn_ColorTable(GL_TEXTURE_2D, GL_RGBA, 4, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, kRGBA4); }},
      {GL_INVALID_ENUM, "glColorTable(internalFormat)",
       [] { _vorn_ColorTable(GL_TEXTURE_2D, GL_DEPTH_COMPONENT, 4, GL_RGBA, GL_FLOAT, kRGBA4); }},
      {GL_INVALID_VALUE, "glColorTable(width=3)",
       [] { _vorn_ColorTable(GL_TEXTURE_2D, GL_RGBA, 3, GL_RGBA, GL_FLOAT, kRGBA4); }},
      {GL_INVALID_VALUE, "glColorTable(width=-4)",
       [] { _vorn_ColorTable(GL_TEXTURE_COLOR_TABLE_SGI, GL_RGBA, -4, GL_RGBA, GL_FLOAT, kRGBA4); }},
      {GL_TABLE_TOO_LARGE, "glColorTable(width)",
       [] { _vorn_ColorTable(GL_TEXTURE_COLOR_TABLE_SGI, GL_RGBA, 512, GL_RGBA, GL_FLOAT, kRGBA4); }},
      {GL_INVALID_ENUM, "glColorSubTable(target)",
       [] { _vorn_ColorSubTable(GL_PROXY_TEXTURE_COLOR_TABLE_SGI, 0, 1, GL_RGBA, GL_FLOAT, kRGBA4); }},
      {GL_INVALID_ENUM, "glColorSubTable(target)",
       [] { _vorn_ColorSubTable(GL_PROXY_TEXTURE_2D, 0, 1, GL_RGBA, GL_FLOAT, kRGBA4); }},
      {GL_INVALID_OPERATION, "glColorSubTable(format or type)",
       [] { _vorn_ColorSubTable(GL_TEXTURE_COLOR_TABLE_SGI, 0, 1, GL_INTENSITY, GL_FLOAT, kRGBA4); }},
      {GL_INVALID_VALUE, "glColorSubTable(count)",
       [] { _vorn_ColorSubTable(GL_TEXTURE_COLOR_TABLE_SGI, 2, 3, GL_RGBA, GL_FLOAT, kRGBA4); }},
      {GL_INVALID_VALUE, "glColorSubTable(count)",
       [] { _vorn_ColorSubTable(GL_TEXTURE_COLOR_TABLE_SGI, 0, 0, GL_RGBA, GL_FLOAT, kRGBA4); }},
      {GL_INVALID_VALUE, "glColorSubTable(count)",
       [] { _vorn_ColorSubTable(GL_TEXTURE_COLOR_TABLE_SGI, -1, 2, GL_RGBA, GL_FLOAT, kRGBA4); }},
      {GL_INVALID_VALUE, "glColorSubTable(count)",
       [] { _vorn_ColorSubTable(GL_TEXTURE_COLOR_TABLE_SGI, 0x7fffffff, 0x7fffffff, GL_RGBA, GL_FLOAT, kRGBA4); }},
      {GL_INVALID_ENUM, "glColorTableParameter(target)",
       [&] { _vorn_ColorTableParameterfv(GL_TEXTURE_2D, GL_COLOR_TABLE_SCALE, one); }},
      {GL_INVALID_ENUM, "glColorTableParameterfv(pname)",
       [&] { _vorn_ColorTableParameterfv(GL_TEXTURE_COLOR_TABLE_SGI, GL_COLOR_TABLE_WIDTH, one); }},
      {GL_INVALID_ENUM, "glGetColorTableParameter(target)",
       [] {
         GLfloat v[4];
         // An unrelated target is reported without the fv or iv suffix, while a rectangle target
         // with its extension off is reported with it. Both texts are compared in full, so the
         // difference has to be kept.
         _vorn_GetColorTableParameterfv(GL_TEXTURE_ENV, GL_COLOR_TABLE_WIDTH, v);
       }},
      {GL_INVALID_ENUM, "glGetColorTableParameterfv(target)",
       [] {
         GLfloat v[4];
         _vorn_GetColorTableParameterfv(GL_TEXTURE_RECTANGLE, GL_COLOR_TABLE_WIDTH, v);
       }},
      {GL_INVALID_ENUM, "glGetColorTableParameteriv(target)",
       [] {
         GLint v[4];
         _vorn_GetColorTableParameteriv(GL_PROXY_TEXTURE_RECTANGLE, GL_COLOR_TABLE_WIDTH, v);
       }},
      {GL_INVALID_ENUM, "glGetColorTableParameteriv(pname)",
       [] {
         GLint v[4];
         // Scale and bias belong to the unit's own table; a texture palette has none to return.
         _vorn_GetColorTableParameteriv(GL_TEXTURE_2D, GL_COLOR_TABLE_SCALE, v);
       }},
      {GL_INVALID_ENUM, "glGetColorTable(target)",
       [] {
         GLfloat v[16];
         // A proxy keeps a format and a width but no entries, so there is nothing to read back or,
         // in the cases above, to replace.
         _vorn_GetColorTable(GL_PROXY_TEXTURE_COLOR_TABLE_SGI, GL_RGBA, GL_FLOAT, v);
       }},
      {GL_INVALID_ENUM, "glGetColorTable(target)",
       [] {
         GLfloat v[16];
         _vorn_GetColorTable(GL_PROXY_TEXTURE_2D, GL_RGBA, GL_FLOAT, v);
       }},
  };
  for (const state_refusal &c : cases)
    expect_refused_call([&] { return tables(); }, c.error, c.message, c.call, true);

  // With the extension off, the very target that loaded a table at the start of this test counts
  // as unknown.
  ctx->Extensions.SGI_texture_color_table = 0;
  expect_refused_call([&] { return tables(); }, GL_INVALID_ENUM, "glColorTable(target)",
                      [] { _vorn_ColorTable(GL_TEXTURE_COLOR_TABLE_SGI, GL_RGBA, 4, GL_RGBA, GL_FLOAT, kRGBA4); },
                      true);
  expect_refused_call([&] { return tables(); }, GL_INVALID_ENUM, "glGetColorTableParameter(target)",
                      [] {
                        GLint v;
                        _vorn_GetColorTableParameteriv(GL_PROXY_TEXTURE_COLOR_TABLE_SGI, GL_COLOR_TABLE_WIDTH, &v);
                      },
                      true);
  ctx->Extensions.SGI_texture_color_table = 1;

  begin_primitive();
  expect_refused_call([&] { return tables(); }, GL_INVALID_OPERATION, "Inside glBegin/glEnd",
                      [] { _vorn_ColorTable(GL_TEXTURE_2D, GL_RGBA, 4, GL_RGBA, GL_FLOAT, kRGBA4); });
  expect_refused_call([&] { return tables(); }, GL_INVALID_OPERATION, "Inside glBegin/glEnd",
                      [] { _vorn_CopyColorTable(GL_TEXTURE_2D, GL_RGBA, 0, 0, 4); });
  end_primitive();
}

TEST_F(ColorTable, TablesLoadAndReadBackAsRgba) {
  // One load and what must come back. k is the number of components stored per entry, while
  // reading back as RGBA gives four.
  struct row {
    GLenum internal_format, base;
    GLuint k;
    std::vector<GLint> sizes;       // red, green, blue, alpha, luminance, intensity
    std::vector<GLfloat> expanded;  // RGBA of entries 0 and 1
  };
  // Client data is RGBA; each table keeps the components of its base format.
  const GLfloat data[8] = {0.25f, 0.5f, 0.75f, 1.0f, 0.125f, 0.375f, 0.625f, 0.0f};
  // Luminance and intensity take the client's red, not an average: entry 0 gives 0.25. Components
  // a table lacks read as 0 for the colours of an alpha table and as 1 for alpha, while intensity
  // fills all four. Sizes are 8 for each component present, even for GL_INTENSITY4 or GL_R3_G3_B2,
  // which name fewer bits.
  const row rows[] = {
      {GL_ALPHA8, GL_ALPHA, 1, {0, 0, 0, 8, 0, 0}, {0, 0, 0, 1.0f, 0, 0, 0, 0.0f}},
      {GL_LUMINANCE, GL_LUMINANCE, 1, {0, 0, 0, 0, 8, 0}, {0.25f, 0.25f, 0.25f, 1, 0.125f, 0.125f, 0.125f, 1}},
      {GL_LUMINANCE8_ALPHA8,
       GL_LUMINANCE_ALPHA,
       2,
       {0, 0, 0, 8, 8, 0},
       {0.25f, 0.25f, 0.25f, 1.0f, 0.125f, 0.125f, 0.125f, 0.0f}},
      {GL_INTENSITY4,
       GL_INTENSITY,
       1,
       {0, 0, 0, 0, 0, 8},
       {0.25f, 0.25f, 0.25f, 0.25f, 0.125f, 0.125f, 0.125f, 0.125f}},
      {GL_R3_G3_B2, GL_RGB, 3, {8, 8, 8, 0, 0, 0}, {0.25f, 0.5f, 0.75f, 1, 0.125f, 0.375f, 0.625f, 1}},
      {GL_RGB10_A2, GL_RGBA, 4, {8, 8, 8, 8, 0, 0}, {0.25f, 0.5f, 0.75f, 1.0f, 0.125f, 0.375f, 0.625f, 0.0f}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.internal_format);
    expect_error(GL_NO_ERROR, "",
                 [&] { _vorn_ColorTable(GL_TEXTURE_2D, r.internal_format, 2, GL_RGBA, GL_FLOAT, data); });
    // The query returns the internal format as passed, such as GL_R3_G3_B2, and not the base
    // format it belongs to.
    EXPECT_EQ(param(GL_TEXTURE_2D, GL_COLOR_TABLE_FORMAT), GLint(r.internal_format));
    EXPECT_EQ(param(GL_TEXTURE_2D, GL_COLOR_TABLE_WIDTH), 2);
    const GLenum size_names[6] = {GL_COLOR_TABLE_RED_SIZE,       GL_COLOR_TABLE_GREEN_SIZE,
                                  GL_COLOR_TABLE_BLUE_SIZE,      GL_COLOR_TABLE_ALPHA_SIZE,
                                  GL_COLOR_TABLE_LUMINANCE_SIZE, GL_COLOR_TABLE_INTENSITY_SIZE};
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(param(GL_TEXTURE_2D, size_names[i]), r.sizes[size_t(i)]) << i;
    GLfloat back[8];
    // All bits set makes each float a NaN, which equals nothing, so a value the call did not write
    // fails the comparison.
    memset(back, 0xff, sizeof back);
    expect_error(GL_NO_ERROR, "", [&] { _vorn_GetColorTable(GL_TEXTURE_2D, GL_RGBA, GL_FLOAT, back); });
    for (int i = 0; i < 8; ++i)
      EXPECT_FLOAT_EQ(back[i], r.expanded[size_t(i)]) << i;
    // The byte copy holds the rounded entries.
    const gl_color_table_record &t = palette_2d();
    // Entries are packed, 2 * k values in all, and the bytes are rounded rather than truncated:
    // 0.25 * 255 = 63.75 is stored as 64.
    for (GLuint i = 0; i < 2 * r.k; ++i)
      EXPECT_EQ(t.TableUB[i], GLubyte(std::lround(t.TableF[i] * 255.0f))) << i;
  }
}

// The unit's table has a scale and bias of its own, applied while entries are loaded. The test
// sets conflicting pixel transfer values as well, which must have no influence on the result.
TEST_F(ColorTable, UnitTableUsesItsOwnScaleAndBiasNotPixelTransfer) {
  const GLint scale[4] = {2, 3, 4, 5};
  _vorn_ColorTableParameteriv(GL_TEXTURE_COLOR_TABLE_SGI, GL_COLOR_TABLE_SCALE, scale);
  GLfloat back[4];
  _vorn_GetColorTableParameterfv(GL_TEXTURE_COLOR_TABLE_SGI, GL_COLOR_TABLE_SCALE, back);
  EXPECT_EQ(std::vector<GLfloat>(back, back + 4), (std::vector<GLfloat>{2, 3, 4, 5}));
  const GLfloat scale2[4] = {2, 1, 1, 0.5f}, bias[4] = {0, 0.25f, 0, 0};
  _vorn_ColorTableParameterfv(GL_TEXTURE_COLOR_TABLE_SGI, GL_COLOR_TABLE_SCALE, scale2);
  _vorn_ColorTableParameterfv(GL_TEXTURE_COLOR_TABLE_SGI, GL_COLOR_TABLE_BIAS, bias);
  GLint ibias[4];
  _vorn_GetColorTableParameteriv(GL_TEXTURE_COLOR_TABLE_SGI, GL_COLOR_TABLE_BIAS, ibias);
  EXPECT_EQ(ibias[1], 0);  // truncated
  EXPECT_NE(ctx->NewState & _NEW_PIXEL, 0u);
  // If these took part, red would come to 0.75 * 0.5 * 2 = 0.75 and not reach the clamp at 1.
  ctx->Pixel.RedScale = 0.5f;  // pixel transfer does not apply to tables
  ctx->Pixel.GreenBias = 0.5f;

  // Loaded as value * scale + bias, clamped to 0..1: red 0.75 * 2 = 1.5 becomes 1, green 0.5 +
  // 0.25 = 0.75, blue stays 0.25, alpha 0.5 * 0.5 = 0.25. As bytes, 191.25 rounds to 191 and 63.75
  // to 64.
  const GLfloat entry[4] = {0.75f, 0.5f, 0.25f, 0.5f};
  _vorn_ColorTable(GL_TEXTURE_COLOR_TABLE_SGI, GL_RGBA, 1, GL_RGBA, GL_FLOAT, entry);
  EXPECT_EQ(std::vector<GLfloat>(unit_table().TableF, unit_table().TableF + 4),
            (std::vector<GLfloat>{1.0f, 0.75f, 0.25f, 0.25f}));
  EXPECT_EQ(std::vector<GLubyte>(unit_table().TableUB, unit_table().TableUB + 4),
            (std::vector<GLubyte>{255, 191, 64, 64}));
  // Every other table loads with scale 1 and bias 0.
  _vorn_ColorTable(GL_SHARED_TEXTURE_PALETTE_EXT, GL_RGBA, 1, GL_RGBA, GL_FLOAT, entry);
  EXPECT_EQ(std::vector<GLfloat>(ctx->Texture.Palette.TableF, ctx->Texture.Palette.TableF + 4),
            std::vector<GLfloat>(entry, entry + 4));
}

TEST_F(ColorTable, ProxiesAreClearedWithoutErrorsAndOwnNoArrays) {
  expect_error(GL_NO_ERROR, "",
               [] { _vorn_ColorTable(GL_PROXY_TEXTURE_COLOR_TABLE_SGI, GL_RGBA, 256, GL_RGBA, GL_FLOAT, nullptr); });
  EXPECT_EQ(param(GL_PROXY_TEXTURE_COLOR_TABLE_SGI, GL_COLOR_TABLE_WIDTH), 256);
  EXPECT_EQ(param(GL_PROXY_TEXTURE_COLOR_TABLE_SGI, GL_COLOR_TABLE_RED_SIZE), 8);
  EXPECT_EQ(ctx->Texture.Unit[0].ProxyColorTable.TableF, nullptr);
  // Too large, not a power of two, and negative. For a real table each is an error; a proxy
  // answers by dropping to width 0 and format 0 and raises none.
  for (GLsizei width : {300, 3, -1}) {
    expect_error(GL_NO_ERROR, "", [&] {
      _vorn_ColorTable(GL_PROXY_TEXTURE_COLOR_TABLE_SGI, GL_RGBA, width, GL_RGBA, GL_FLOAT, nullptr);
    });
    EXPECT_EQ(param(GL_PROXY_TEXTURE_COLOR_TABLE_SGI, GL_COLOR_TABLE_WIDTH), 0) << width;
    EXPECT_EQ(param(GL_PROXY_TEXTURE_COLOR_TABLE_SGI, GL_COLOR_TABLE_FORMAT), 0) << width;
  }
  expect_error(GL_NO_ERROR, "", [] { _vorn_ColorTable(GL_PROXY_TEXTURE_2D, GL_RGB, 16, GL_RGB, GL_FLOAT, nullptr); });
  EXPECT_EQ(param(GL_PROXY_TEXTURE_2D, GL_COLOR_TABLE_WIDTH), 16);
  // Width 0 is a table with no entries.
  expect_error(GL_NO_ERROR, "", [] { _vorn_ColorTable(GL_TEXTURE_2D, GL_RGB, 0, GL_RGB, GL_FLOAT, nullptr); });
  // An empty table has no array, so code that uses a palette has to cope with TableF being null.
  EXPECT_EQ(palette_2d().TableF, nullptr);
  EXPECT_EQ(param(GL_TEXTURE_2D, GL_COLOR_TABLE_WIDTH), 0);
}

TEST_F(ColorTable, SubTablesReplaceEntriesAndAnnounceChangedPalettes) {
  const GLubyte zeros[16] = {};
  _vorn_ColorTable(GL_TEXTURE_2D, GL_RGBA, 4, GL_RGBA, GL_UNSIGNED_BYTE, zeros);
  _vorn_ColorTable(GL_SHARED_TEXTURE_PALETTE_EXT, GL_LUMINANCE, 4, GL_LUMINANCE, GL_UNSIGNED_BYTE, zeros);
  _vorn_ColorTable(GL_TEXTURE_COLOR_TABLE_SGI, GL_RGBA, 4, GL_RGBA, GL_UNSIGNED_BYTE, zeros);
  // Of these three full loads the shared palette alone is announced, with a null texture. The
  // sub-table changes below are announced for the 2D palette as well, while the unit's own table
  // stays out of both lists.
  EXPECT_EQ(hook_log::hooks, (std::vector<std::string>{"ReloadTexturePalette(null)"}));
  hook_log::hooks.clear();

  const GLubyte two[8] = {255, 0, 0, 255, 0, 255, 0, 51};
  // Starts at entry 2, so bytes 8 to 15 of the RGBA table change and the first two entries keep
  // their zeros.
  _vorn_ColorSubTable(GL_TEXTURE_2D, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, two);
  _vorn_ColorSubTable(GL_SHARED_TEXTURE_PALETTE_EXT, 3, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, two);
  _vorn_ColorSubTable(GL_TEXTURE_COLOR_TABLE_SGI, 0, 1, GL_RGBA, GL_UNSIGNED_BYTE, two);
  EXPECT_EQ(hook_log::hooks, (std::vector<std::string>{"ReloadTexturePalette(2d)", "ReloadTexturePalette(null)"}));
  GLubyte back[16];
  _vorn_GetColorTable(GL_TEXTURE_2D, GL_RGBA, GL_UNSIGNED_BYTE, back);
  const GLubyte expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 255, 0, 51};
  EXPECT_EQ(memcmp(back, expected, 16), 0);
  EXPECT_EQ(ctx->Texture.Palette.TableUB[3], 255);
  EXPECT_EQ(unit_table().TableUB[0], 255);
}

// A colour index texel is a position in a palette, looked up at the time of the fetch. The same
// image therefore gives other colours once another palette is in force, without being loaded
// again.
TEST_F(ColorTable, PaletteIsWhatColourIndexTexelsRead) {
  ctx->Extensions.EXT_paletted_texture = 1;
  const GLfloat lum_alpha[8] = {0.0f, 0.0f, 0.5f, 0.25f, 0.75f, 1.0f, 1.0f, 0.5f};
  _vorn_ColorTable(GL_TEXTURE_2D, GL_LUMINANCE_ALPHA, 4, GL_LUMINANCE_ALPHA, GL_FLOAT, lum_alpha);
  const GLubyte indices[4] = {1, 2, 3, 0};
  _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_COLOR_INDEX8_EXT, 4, 1, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indices);
  gl_tex_image_record *image = ctx->Texture.Unit[0].CurrentTex[TEXTURE_2D_INDEX]->Image[0][0];
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->TexelFetchFloat, nullptr);
  GLfloat texel[4];
  image->TexelFetchFloat(image, 1, 0, 0, texel);  // index 2
  EXPECT_EQ(std::vector<GLfloat>(texel, texel + 4), (std::vector<GLfloat>{0.75f, 0.75f, 0.75f, 1.0f}));
  // The shared palette wins while it is enabled.
  const GLfloat red[8] = {1, 0, 0, 1, 0, 1, 0, 1};
  _vorn_ColorTable(GL_SHARED_TEXTURE_PALETTE_EXT, GL_RGBA, 2, GL_RGBA, GL_FLOAT, red);
  ctx->Texture.SharedPalette = 1;
  // x = 3 holds index 0, which is within the two entries of the shared palette. The texture's own
  // entry 0 is all zeros, so red can only come from the shared one.
  image->TexelFetchFloat(image, 3, 0, 0, texel);  // index 0
  EXPECT_EQ(std::vector<GLfloat>(texel, texel + 4), (std::vector<GLfloat>{1, 0, 0, 1}));
}

TEST_F(ColorTable, CopiesGoToTheDriverOnlyWithAColourReadBuffer) {
  _vorn_CopyColorTable(GL_TEXTURE_COLOR_TABLE_SGI, GL_RGB, 1, 2, 8);
  _vorn_CopyColorSubTable(GL_TEXTURE_COLOR_TABLE_SGI, 4, 1, 2, 8);
  EXPECT_TRUE(hook_log::hooks.empty());  // no read framebuffer: nothing, no error
  EXPECT_EQ(ctx->ErrorValue, GLenum(GL_NO_ERROR));
  // A bare framebuffer on the stack with just the colour read renderbuffer set. It is put in place
  // by plain assignment, without taking a reference, so the saved pointer has to be back before
  // these locals go out of scope and the context is torn down.
  gl_framebuffer_record fb{};
  gl_renderbuffer_record rb{};
  fb.ReadRenderbuffer = &rb;
  gl_framebuffer_record *saved = ctx->ReadBuffer;
  ctx->ReadBuffer = &fb;
  _vorn_CopyColorTable(GL_TEXTURE_COLOR_TABLE_SGI, GL_RGB, 1, 2, 8);
  _vorn_CopyColorSubTable(GL_TEXTURE_COLOR_TABLE_SGI, 4, 1, 2, 8);
  ctx->ReadBuffer = saved;
  // 0x80bc is GL_TEXTURE_COLOR_TABLE_SGI and 0x1907 is GL_RGB. Start 4, x 1, y 2 and width 8 all
  // differ, so swapped arguments would show.
  EXPECT_EQ(hook_log::hooks, (std::vector<std::string>{"CopyColorTable(0x80bc, 0x1907, 1, 2, 8)",
                                                       "CopyColorSubTable(0x80bc, 4, 1, 2, 8)"}));
}

// The functions are called by slot through the current dispatch, so the context has to be made
// current first. The function type given in each call must match the entry point's signature.
TEST_F(ColorTable, ConvolutionEntryPointsRefuseEverywhere) {
  ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
  GLfloat f[4] = {};
  GLint i[4] = {};
  // Each message is the bare function name. glGetConvolutionFilter alone reports
  // GL_INVALID_OPERATION; the other twelve report GL_INVALID_ENUM.
  const std::vector<state_refusal> cases = {
      {GL_INVALID_ENUM, "glConvolutionFilter1D",
       [] {
         _vorn_call_current<void (*)(GLenum, GLenum, GLsizei, GLenum, GLenum, const GLvoid *)>(
             VORN_SLOT_glConvolutionFilter1D, GL_CONVOLUTION_1D, GL_RGBA, 1, GL_RGBA, GL_FLOAT, nullptr);
       }},
      {GL_INVALID_ENUM, "glConvolutionFilter2D",
       [] {
         _vorn_call_current<void (*)(GLenum, GLenum, GLsizei, GLsizei, GLenum, GLenum, const GLvoid *)>(
             VORN_SLOT_glConvolutionFilter2D, GL_CONVOLUTION_2D, GL_RGBA, 1, 1, GL_RGBA, GL_FLOAT, nullptr);
       }},
      {GL_INVALID_ENUM, "glConvolutionParameterf",
       [] {
         _vorn_call_current<void (*)(GLenum, GLenum, GLfloat)>(VORN_SLOT_glConvolutionParameterf, GL_CONVOLUTION_1D,
                                                               GL_CONVOLUTION_BORDER_MODE, 1.0f);
       }},
      {GL_INVALID_ENUM, "glConvolutionParameterfv",
       [&] {
         _vorn_call_current<void (*)(GLenum, GLenum, const GLfloat *)>(
             VORN_SLOT_glConvolutionParameterfv, GL_CONVOLUTION_1D, GL_CONVOLUTION_BORDER_MODE, f);
       }},
      {GL_INVALID_ENUM, "glConvolutionParameteri",
       [] {
         _vorn_call_current<void (*)(GLenum, GLenum, GLint)>(VORN_SLOT_glConvolutionParameteri, GL_CONVOLUTION_1D,
                                                             GL_CONVOLUTION_BORDER_MODE, 1);
       }},
      {GL_INVALID_ENUM, "glConvolutionParameteriv",
       [&] {
         _vorn_call_current<void (*)(GLenum, GLenum, const GLint *)>(VORN_SLOT_glConvolutionParameteriv,
                                                                     GL_CONVOLUTION_1D, GL_CONVOLUTION_BORDER_MODE, i);
       }},
      {GL_INVALID_ENUM, "glCopyConvolutionFilter1D",
       [] {
         _vorn_call_current<void (*)(GLenum, GLenum, GLint, GLint, GLsizei)>(VORN_SLOT_glCopyConvolutionFilter1D,
                                                                             GL_CONVOLUTION_1D, GL_RGBA, 0, 0, 4);
       }},
      {GL_INVALID_ENUM, "glCopyConvolutionFilter2D",
       [] {
         _vorn_call_current<void (*)(GLenum, GLenum, GLint, GLint, GLsizei, GLsizei)>(
             VORN_SLOT_glCopyConvolutionFilter2D, GL_CONVOLUTION_2D, GL_RGBA, 0, 0, 4, 4);
       }},
      {GL_INVALID_OPERATION, "glGetConvolutionFilter",
       [&] {
         _vorn_call_current<void (*)(GLenum, GLenum, GLenum, GLvoid *)>(VORN_SLOT_glGetConvolutionFilter,
                                                                        GL_CONVOLUTION_1D, GL_RGBA, GL_FLOAT, f);
       }},
      {GL_INVALID_ENUM, "glGetConvolutionParameterfv",
       [&] {
         _vorn_call_current<void (*)(GLenum, GLenum, GLfloat *)>(VORN_SLOT_glGetConvolutionParameterfv,
                                                                 GL_CONVOLUTION_1D, GL_CONVOLUTION_BORDER_MODE, f);
       }},
      {GL_INVALID_ENUM, "glGetConvolutionParameteriv",
       [&] {
         _vorn_call_current<void (*)(GLenum, GLenum, GLint *)>(VORN_SLOT_glGetConvolutionParameteriv, GL_CONVOLUTION_1D,
                                                               GL_CONVOLUTION_BORDER_MODE, i);
       }},
      {GL_INVALID_ENUM, "glGetSeparableFilter",
       [&] {
         _vorn_call_current<void (*)(GLenum, GLenum, GLenum, GLvoid *, GLvoid *, GLvoid *)>(
             VORN_SLOT_glGetSeparableFilter, GL_SEPARABLE_2D, GL_RGBA, GL_FLOAT, f, f, nullptr);
       }},
      {GL_INVALID_ENUM, "glSeparableFilter2D",
       [&] {
         _vorn_call_current<void (*)(GLenum, GLenum, GLsizei, GLsizei, GLenum, GLenum, const GLvoid *, const GLvoid *)>(
             VORN_SLOT_glSeparableFilter2D, GL_SEPARABLE_2D, GL_RGBA, 1, 1, GL_RGBA, GL_FLOAT, f, f);
       }},
  };
  // The expectations are the same outside and inside a primitive: these entry points give their
  // own error in both and do not report "Inside glBegin/glEnd".
  for (bool inside : {false, true}) {
    if (inside)
      begin_primitive();
    for (const state_refusal &c : cases)
      expect_refused_call([&] { return state_bytes(ctx->Pixel, ctx->Texture.Palette); }, c.error, c.message, c.call);
    end_primitive();
  }
}

// ---- the span look-ups ----

TEST_F(ColorTable, FloatLookUpRoundsToTheNearestEntryPerBaseFormat) {
  // The index is value * (size - 1), rounded: 0.49 * 3 = 1.47 gives entry 1, 0.51 * 3 = 1.53 gives
  // entry 2. A luminance table is indexed by red, writes the result to red, green and blue, and
  // leaves alpha at 0.3.
  const GLfloat lum[4] = {0.0f, 0.25f, 0.5f, 1.0f};
  _vorn_ColorTable(GL_TEXTURE_COLOR_TABLE_SGI, GL_LUMINANCE, 4, GL_LUMINANCE, GL_FLOAT, lum);
  GLfloat rgba[3][4] = {{0.49f, 0.9f, 0.9f, 0.3f}, {0.51f, 0, 0, 0.3f}, {-2.0f, 0, 0, 0.3f}};
  _vorn_lookup_rgba_float(&unit_table(), 3, rgba);
  EXPECT_EQ(std::vector<GLfloat>(rgba[0], rgba[0] + 4), (std::vector<GLfloat>{0.25f, 0.25f, 0.25f, 0.3f}));
  EXPECT_EQ(std::vector<GLfloat>(rgba[1], rgba[1] + 4), (std::vector<GLfloat>{0.5f, 0.5f, 0.5f, 0.3f}));
  EXPECT_EQ(rgba[2][0], 0.0f);  // a negative index reads entry 0

  _vorn_ColorTable(GL_TEXTURE_COLOR_TABLE_SGI, GL_RGBA, 4, GL_RGBA, GL_FLOAT, kRGBA4);
  // In an RGBA table each component finds its own entry and takes its own component from it. Green
  // 1.0 reads green of entry 3, 0.75; blue 0.34 * 3 = 1.02 reads blue of entry 1, 0.6; alpha 5 is
  // clamped to entry 3, whose alpha is 1.
  GLfloat each[1][4] = {{0.0f, 1.0f, 0.34f, 5.0f}};  // entries 0, 3, 1, 3 (clamped)
  _vorn_lookup_rgba_float(&unit_table(), 1, each);
  EXPECT_EQ(std::vector<GLfloat>(each[0], each[0] + 4), (std::vector<GLfloat>{0.0f, 0.75f, 0.6f, 1.0f}));

  // Bytes are scaled in the same way, byte * 3 / 255 and then rounded, and the result comes from
  // the byte copy at 4 * entry + component.
  GLubyte bytes[2][4] = {{255, 0, 85, 170}, {128, 128, 128, 128}};
  _vorn_lookup_rgba_chan(&unit_table(), 2, bytes);
  const gl_color_table_record &t = unit_table();
  EXPECT_EQ(bytes[0][0], t.TableUB[12]);     // 255 -> entry 3
  EXPECT_EQ(bytes[0][1], t.TableUB[1]);      // 0 -> entry 0
  EXPECT_EQ(bytes[0][2], t.TableUB[4 + 2]);  // 85 -> entry 1
  EXPECT_EQ(bytes[0][3], t.TableUB[8 + 3]);  // 170 -> entry 2
  EXPECT_EQ(bytes[1][0], t.TableUB[8]);      // 128 -> round(1.506) = 2
}

// With 256 entries the byte is the index itself. The table runs backwards so that a look-up cannot
// be mistaken for an unchanged byte: alpha 10 becomes 245. An alpha table leaves the colours
// alone.
TEST_F(ColorTable, ByteLookUpIndexesByTheByteInA256EntryTable) {
  std::vector<GLubyte> alpha(256);
  for (int i = 0; i < 256; ++i)
    alpha[size_t(i)] = GLubyte(255 - i);
  _vorn_ColorTable(GL_TEXTURE_COLOR_TABLE_SGI, GL_ALPHA, 256, GL_ALPHA, GL_UNSIGNED_BYTE, alpha.data());
  GLubyte px[1][4] = {{1, 2, 3, 10}};
  _vorn_lookup_rgba_chan(&unit_table(), 1, px);
  EXPECT_EQ(std::vector<GLubyte>(px[0], px[0] + 4), (std::vector<GLubyte>{1, 2, 3, 245}));
}

// Settings are written straight into the context and carry over from one block to the next, such
// as the depth bias, so reordering the blocks changes the results.
TEST_F(ColorTable, TransferEdgeValues) {
  gl_pixelmap &itor = ctx->PixelMaps.ItoR;
  itor.Size = 4;
  const GLfloat values[4] = {0.0f, 0.25f, 0.5f, 1.0f};
  for (int i = 0; i < 4; ++i)
    itor.Map[i] = values[i], itor.Map8[i] = GLubyte(values[i] * 255);
  // Indices wrap by the map size, a power of two: 5 & 3 and 9 & 3 are both 1, which reads 0.25.
  // Clamping to the last entry would give 1.0.
  const GLuint index[2] = {5, 9};
  GLfloat rgba[2][4];
  _vorn_map_index_to_rgba_float(ctx, 2, index, rgba);
  EXPECT_EQ(rgba[0][0], 0.25f);
  EXPECT_EQ(rgba[1][0], 0.25f);
  const GLubyte index8[2] = {6, 3};
  GLubyte rgba8[2][4];
  _vorn_map_index8_to_rgba8(ctx, 2, index8, rgba8);
  EXPECT_EQ(rgba8[0][0], 127);
  EXPECT_EQ(rgba8[1][0], 255);

  // A negative shift goes right, and the offset is added afterwards: 0xFFFFFFFF >> 2 = 0x3FFFFFFF,
  // plus 1 = 0x40000000. A signed shift would keep all bits set and end at 0.
  ctx->Pixel.IndexShift = -2;
  ctx->Pixel.IndexOffset = 1;
  GLuint big[1] = {0xFFFFFFFFu};
  _vorn_index_span_transfer_ops(ctx, TRANSFER_SHIFT_OFFSET_BIT, 1, big);
  EXPECT_EQ(big[0], 0x40000000u);

  // 200 << 1 = 400, of which a stencil byte keeps the low eight bits, 400 - 256 = 144; it wraps
  // and is not clamped to 255.
  ctx->Pixel.IndexShift = 1;
  ctx->Pixel.IndexOffset = 0;
  GLubyte stencil[1] = {200};
  _vorn_stencil_span_transfer_ops(ctx, 1, stencil);
  EXPECT_EQ(stencil[0], 144);

  ctx->Pixel.DepthScale = 2.0f;
  GLfloat depth[1] = {0.75f};
  _vorn_depth_span_scale_bias(ctx, 1, depth);
  EXPECT_EQ(depth[0], 1.0f);
  ctx->Pixel.DepthScale = 0.5f;
  ctx->Pixel.DepthBias = 0.25f;
  // The last value gives 0x80000000 * 0.5 + 0.25 * (2^32 - 1) = 2147483647.75, truncated. A
  // float's 24-bit mantissa cannot hold these results, so the helper has to compute with more
  // precision.
  GLuint udepth[3] = {0u, 0xFFFFFFFFu, 0x80000000u};
  _vorn_depth_uint_span_scale_bias(ctx, 3, udepth);
  EXPECT_EQ(udepth[0], 1073741823u);  // 0.25 * (2^32 - 1), truncated
  EXPECT_EQ(udepth[1], 3221225471u);
  EXPECT_EQ(udepth[2], 2147483647u);
  // The entry now holds 3221225471, about 0.75 of the range; times 4, plus the bias that is still
  // 0.25, is far above 1.
  ctx->Pixel.DepthScale = 4.0f;
  _vorn_depth_uint_span_scale_bias(ctx, 1, udepth + 1);
  EXPECT_EQ(udepth[1], 0xFFFFFFFFu);  // saturated
}

}  // namespace
