// The texture image entry points: argument checks with their errors and
// messages, proxies, format choice and the driver hooks they call.
#include "main/teximage_api.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "main/bufferobj.h"
#include "main/formats.h"
#include "main/framebuffer.h"
#include "main/hash.h"
#include "main/renderbuffer.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "state_test_context.h"

namespace {

// What the recording hooks saw.
struct hook_calls {
  // One counter per kind of hook, shared by its 1D, 2D and 3D forms, so a test that must tell them
  // apart also reads dims. The copy and compressed recorders leave dims alone.
  int tex_image = 0, tex_sub_image = 0, copy_tex_image = 0, copy_tex_sub_image = 0;
  int compressed = 0, compressed_sub = 0, egl = 0, mipmap = 0;
  // Arguments of the latest recorded call. A recorder writes just the fields it has arguments for,
  // so the others keep what an earlier call left: after a 1D image, height is still that of the
  // last 2D or 3D one. Check a field only after a hook that sets it.
  GLint dims = 0, xoffset = 0, yoffset = 0, zoffset = 0, width = 0, height = 0;
  GLenum format = 0;
};
// Global because the hooks are plain function pointers and have no other place to report to. SetUp
// clears it so counts do not carry over from one test to the next.
hook_calls calls;

// The recorders store no texels and raise no error. Whatever a test then finds in the image record
// was therefore written by the entry point itself, not by the driver.
void rec_tex_image_1d(gl_context *, GLenum, GLint, GLint, GLint w, GLint, GLenum, GLenum, const GLvoid *,
                      const gl_pixel_store_state *, gl_texture_record *, gl_tex_image_record *) {
  calls.tex_image++, calls.dims = 1, calls.width = w;
}
void rec_tex_image_2d(gl_context *, GLenum, GLint, GLint, GLint w, GLint h, GLint, GLenum, GLenum, const GLvoid *,
                      const gl_pixel_store_state *, gl_texture_record *, gl_tex_image_record *) {
  calls.tex_image++, calls.dims = 2, calls.width = w, calls.height = h;
}
void rec_tex_image_3d(gl_context *, GLenum, GLint, GLint, GLint w, GLint h, GLint, GLint, GLenum, GLenum,
                      const GLvoid *, const gl_pixel_store_state *, gl_texture_record *, gl_tex_image_record *) {
  calls.tex_image++, calls.dims = 3, calls.width = w, calls.height = h;
}
// The offset recorded here is the one the driver receives, which differs from the caller's when
// the image has a border.
void rec_sub_1d(gl_context *, GLenum, GLint, GLint x, GLsizei w, GLenum, GLenum, const GLvoid *,
                const gl_pixel_store_state *, gl_texture_record *, gl_tex_image_record *) {
  calls.tex_sub_image++, calls.dims = 1, calls.xoffset = x, calls.width = w;
}
void rec_sub_2d(gl_context *, GLenum, GLint, GLint x, GLint y, GLsizei w, GLsizei h, GLenum, GLenum, const GLvoid *,
                const gl_pixel_store_state *, gl_texture_record *, gl_tex_image_record *) {
  calls.tex_sub_image++, calls.dims = 2, calls.xoffset = x, calls.yoffset = y, calls.width = w, calls.height = h;
}
void rec_sub_3d(gl_context *, GLenum, GLint, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei, GLenum, GLenum,
                const GLvoid *, const gl_pixel_store_state *, gl_texture_record *, gl_tex_image_record *) {
  calls.tex_sub_image++, calls.dims = 3, calls.xoffset = x, calls.yoffset = y, calls.zoffset = z;
  calls.width = w, calls.height = h;
}
// Copy recorders ignore the source position. Clipping against the read buffer shows only through
// the destination offset and the size.
void rec_copy_1d(gl_context *, GLenum, GLint, GLenum, GLint, GLint, GLsizei w, GLint) {
  calls.copy_tex_image++, calls.width = w;
}
void rec_copy_2d(gl_context *, GLenum, GLint, GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint) {
  calls.copy_tex_image++, calls.width = w, calls.height = h;
}
void rec_copy_sub_1d(gl_context *, GLenum, GLint, GLint x, GLint, GLint, GLsizei w) {
  calls.copy_tex_sub_image++, calls.xoffset = x, calls.width = w;
}
void rec_copy_sub_2d(gl_context *, GLenum, GLint, GLint x, GLint y, GLint, GLint, GLsizei w, GLsizei h) {
  calls.copy_tex_sub_image++, calls.xoffset = x, calls.yoffset = y, calls.width = w, calls.height = h;
}
void rec_copy_sub_3d(gl_context *, GLenum, GLint, GLint x, GLint y, GLint z, GLint, GLint, GLsizei w, GLsizei h) {
  calls.copy_tex_sub_image++, calls.xoffset = x, calls.yoffset = y, calls.zoffset = z, calls.width = w;
  calls.height = h;
}
void rec_compressed_2d(gl_context *, GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLsizei, const GLvoid *,
                       gl_texture_record *, gl_tex_image_record *) {
  calls.compressed++, calls.width = w, calls.height = h;
}
// Besides the region this keeps the format argument, which no other recorder stores.
void rec_compressed_sub_2d(gl_context *, GLenum, GLint, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLsizei,
                           const GLvoid *, gl_texture_record *, gl_tex_image_record *) {
  calls.compressed_sub++, calls.xoffset = x, calls.yoffset = y, calls.width = w, calls.height = h, calls.format = f;
}
// Writes a width that no test asks for, so finding 7 in the texture's image proves that the entry
// point passed that very record to the hook.
void rec_egl(gl_context *, GLenum, gl_texture_record *, gl_tex_image_record *image, void *) {
  calls.egl++;
  image->Width = 7;
}
void rec_mipmap(gl_context *, GLenum, gl_texture_record *) { calls.mipmap++; }

// Fixture for the argument and dispatch tests: the context's driver table points at the recorders,
// and a small window serves as draw and read buffer. No test here binds a texture, so they all
// work on the ones the context starts with.
class TexImageEntryPoints : public StateTestContext {
 protected:
  // The base SetUp has to run first because everything below works on ctx. The hooks and extension
  // flags are in place before a test makes its first texture call.
  void SetUp() override {
    StateTestContext::SetUp();
    calls = {};
    // Only the hooks the tests count are replaced. ChooseTextureFormat keeps its default, and
    // tests that need another choice override it themselves. The 1D and 3D compressed hooks are
    // not replaced either, since the tests expect those calls to be refused.
    gl_driver_hooks &d = ctx->Driver;
    d.TexImage1D = rec_tex_image_1d, d.TexImage2D = rec_tex_image_2d, d.TexImage3D = rec_tex_image_3d;
    d.TexSubImage1D = rec_sub_1d, d.TexSubImage2D = rec_sub_2d, d.TexSubImage3D = rec_sub_3d;
    d.CopyTexImage1D = rec_copy_1d, d.CopyTexImage2D = rec_copy_2d;
    d.CopyTexSubImage1D = rec_copy_sub_1d, d.CopyTexSubImage2D = rec_copy_sub_2d;
    d.CopyTexSubImage3D = rec_copy_sub_3d;
    d.CompressedTexImage2D = rec_compressed_2d, d.CompressedTexSubImage2D = rec_compressed_sub_2d;
    d.EGLImageTargetTexture2D = rec_egl;
    d.GenerateMipmap = rec_mipmap;
    // These flags decide which error a call meets first. Compressed, integer, depth, cube and
    // rectangle arguments must be supported for their later checks to be reached.
    gl_extension_flags &e = ctx->Extensions;
    e.ARB_texture_cube_map = e.ARB_texture_rectangle = e.VORN_texture_array = 1;
    e.EXT_texture_compression_s3tc = e.EXT_texture_integer = e.ARB_depth_texture = 1;
    // Switched off so that sizes must be powers of two, plus twice the border. The tests that
    // expect width 6 to be refused depend on it.
    e.ARB_texture_non_power_of_two = 0;

    gl_visual_config vis{};
    ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 0, 24, 8, 0, 0, 0, 0, 0));
    // The copy calls read from this window, so it needs real renderbuffers and must be current
    // before any of them runs.
    window = core_test::make_window(vis);
    ASSERT_TRUE(_vorn_add_soft_renderbuffers(window.get(), true, true, true, false, false, false));
    ASSERT_TRUE(_vorn_set_current_context(ctx, window.get(), window.get()));
    // The read buffer becomes 16 wide and 8 high. An 8 x 8 copy from the origin fits whole, while
    // a source starting at x = -2 loses two columns.
    _vorn_resize_framebuffer(ctx, window.get(), 16, 8);
    _vorn_update_framebuffer(ctx);
    // Both are cleared last, so that what the steps above left in them cannot be mistaken for the
    // effect of the call under test.
    ctx->NewState = 0;
    flushes = 0;
  }
  // The context is unbound before the base class tears down, and the window goes last, when
  // nothing current refers to it any more. Releasing it earlier would leave the context with
  // pointers to a freed framebuffer.
  void TearDown() override {
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    StateTestContext::TearDown();
    ctx = nullptr;
    window.reset();
  }
  // Owns the framebuffer. The context is only handed raw pointers to it, so it has to outlive the
  // time the context is current.
  core_test::framebuffer_ptr window;

  gl_texture_record *tex2d() { return _vorn_current_unit_tex_object(ctx, GL_TEXTURE_2D); }
  // Looks the record up in the texture now bound to the target and returns the live record, not a
  // copy. A caller that wants to compare before and after must copy it first.
  gl_tex_image_record *image(GLenum target, GLint level) {
    return _vorn_tex_image_for_target_level(ctx, _vorn_current_unit_tex_object(ctx, target), target, level);
  }
  // Proxy images are found through the context, not through a bound texture.
  gl_tex_image_record *proxy_image(GLenum target, GLint level) { return _vorn_get_proxy_tex_image(ctx, target, level); }

  // An 8 x 8 RGBA level 0 of the 2D texture.
  void define_2d() {
    // Passes no pixels, which is valid and defines the image with undefined contents. It also
    // counts as one tex_image call, so later expectations on that counter start from 1.
    expect_error(GL_NO_ERROR, "",
                 [] { _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  }
};

// Follows one successful definition through all its effects: format choice, image record, driver
// call, dirty state and flush. Then it shows that the 1D and 3D entry points reach their own
// hooks.
TEST_F(TexImageEntryPoints, TexImageChoosesTheFormatInitialisesTheImageAndStores) {
  define_2d();
  EXPECT_EQ(calls.tex_image, 1);
  EXPECT_EQ(calls.dims, 2);
  const gl_tex_image_record *img = image(GL_TEXTURE_2D, 0);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->Width, 8);
  EXPECT_EQ(img->Height, 8);
  EXPECT_EQ(img->InternalFormat, GL_RGBA);
  EXPECT_EQ(img->TexelFormat, VORN_FORMAT_RGBA8888);
  // SetUp cleared NewState, so the texture bit can only come from this definition. Without it,
  // state derived from the old image would stay in use.
  EXPECT_TRUE(ctx->NewState & _NEW_TEXTURE);
  // A new image can change whether the levels fit together, so an earlier verdict of completeness
  // must not survive it.
  EXPECT_EQ(tex2d()->_Complete, 0);
  // One definition makes one flush, so vertices queued before the change are not drawn with the
  // new image.
  EXPECT_EQ(flushes, 1);

  expect_error(GL_NO_ERROR, "", [] {
    _vorn_TexImage1D(GL_TEXTURE_1D, 0, GL_LUMINANCE, 16, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
  });
  EXPECT_EQ(calls.dims, 1);
  EXPECT_EQ(image(GL_TEXTURE_1D, 0)->TexelFormat, VORN_FORMAT_L8);
  expect_error(GL_NO_ERROR, "",
               [] { _vorn_TexImage3D(GL_TEXTURE_3D, 0, GL_RGBA4, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  EXPECT_EQ(calls.dims, 3);
  // The sized request GL_RGBA4 picks the 16-bit format even though the pixels arrive as 8-bit
  // channels: the internal format decides here, not the incoming type.
  EXPECT_EQ(image(GL_TEXTURE_3D, 0)->TexelFormat, VORN_FORMAT_ARGB4444);
}

TEST_F(TexImageEntryPoints, FormatChoiceGoesThroughTheDriverHook) {
  // The default choice for the same call is RGBA8888, as the test above shows, so ARGB8888 can
  // only have come through this hook.
  ctx->Driver.ChooseTextureFormat = [](gl_context *, GLint, GLenum, GLenum) -> GLuint { return VORN_FORMAT_ARGB8888; };
  define_2d();
  EXPECT_EQ(image(GL_TEXTURE_2D, 0)->TexelFormat, VORN_FORMAT_ARGB8888);
}

// The recording store hook never builds mipmaps itself, so the single count shows that the entry
// point asks for them after the store.
TEST_F(TexImageEntryPoints, RespecifyingTheBaseLevelGeneratesMipmaps) {
  tex2d()->AutoMipmap = 1;
  // Level 0 must be the base level for this test, as define_2d specifies level 0. The high
  // LevelMax leaves room for levels above it.
  tex2d()->LevelBase = 0;
  tex2d()->LevelMax = 1000;
  define_2d();
  EXPECT_EQ(calls.mipmap, 1);
}

// Builds by hand a framebuffer with the 2D texture attached, then redefines the texture. The
// driver must be told again and the cached completeness dropped, because the attachment now has
// new storage.
TEST_F(TexImageEntryPoints, RedefiningAnAttachedImageReannouncesTheAttachment) {
  // Static because a lambda used as a driver hook cannot capture. It is set to 0 separately, since
  // a static initialiser would not run again if the test is repeated in one process.
  static int announced;
  announced = 0;
  ctx->Driver.BeginRenderToTexture = [](gl_context *, gl_framebuffer_record *, gl_fb_attachment_slot *) {
    announced++;
  };
  gl_framebuffer_record *fb = _vorn_new_framebuffer(ctx, 9);
  ASSERT_NE(fb, nullptr);
  // The framebuffer is never bound and the texture call does not name it, so it is entered in the
  // shared table where it can be found.
  _vorn_HashInsert(ctx->Shared->FrameBuffers, 9, fb);
  gl_fb_attachment_slot &slot = fb->Attachment[BUFFER_COLOR0];
  slot.Type = GL_TEXTURE;
  // Takes a counted reference, which the end of the test has to give back.
  _vorn_reference_texobj(&slot.Texture, tex2d());
  // Set by hand because the attachment was made without going through an entry point. It marks the
  // texture as one whose redefinition concerns framebuffers.
  tex2d()->IsRenderTarget = 1;
  // Starts from complete so that the drop to 0, meaning not yet checked, is visible afterwards.
  fb->CompletenessStatus = GL_FRAMEBUFFER_COMPLETE;

  define_2d();
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(fb->CompletenessStatus, 0u);
  // Level 1 is not the attached level.
  fb->CompletenessStatus = GL_FRAMEBUFFER_COMPLETE;
  expect_error(GL_NO_ERROR, "",
               [] { _vorn_TexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  // The count is still the one from level 0, and the status set just before the call survives.
  // Redefining another level must not make the framebuffer be checked again.
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(fb->CompletenessStatus, GLenum(GL_FRAMEBUFFER_COMPLETE));

  // Undo in this order: release the texture, take the name out of the table, then drop the
  // framebuffer reference. Dropping it first would leave the table with a pointer the test no
  // longer keeps alive.
  _vorn_reference_texobj(&slot.Texture, nullptr);
  slot.Type = 0;
  _vorn_HashRemove(ctx->Shared->FrameBuffers, 9);
  _vorn_reference_framebuffer(&fb, nullptr);
}

// A failure this late differs from a bad argument. The arguments pass, so the old 8 x 8 image is
// already given up when no format is found, and the level ends up empty instead of keeping its
// former contents.
TEST_F(TexImageEntryPoints, AnImageTheFormatChoiceCannotStoreIsLeftEmpty) {
  define_2d();
  ctx->Driver.ChooseTextureFormat = [](gl_context *, GLint, GLenum, GLenum) -> GLuint { return VORN_FORMAT_NONE; };
  expect_error(GL_INVALID_VALUE, "glTexImage2D(internalFormat=GL_RGBA)",
               [] { _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  // The 1 comes from define_2d; the failed call adds nothing.
  EXPECT_EQ(calls.tex_image, 1);
  EXPECT_EQ(image(GL_TEXTURE_2D, 0)->Width, 0);
}

TEST_F(TexImageEntryPoints, InsideBeginEndNothingHappens) {
  // The primitive must be closed again before the checks so the context is outside begin/end when
  // the test finishes.
  begin_primitive();
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd",
               [] { _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  end_primitive();
  EXPECT_EQ(calls.tex_image, 0);
}

TEST_F(TexImageEntryPoints, ProxiesRecordNoErrorAndReportTheSize) {
  // With L levels the largest size is 1 << (L - 1), so this is the first power of two beyond it.
  // For L = 13 the limit is 4096 and this is 8192, which makes the size limit, not the
  // power-of-two rule, the reason to refuse.
  const GLint too_big = (1 << (ctx->Const.MaxTextureLevels - 1)) * 2;
  expect_error(GL_NO_ERROR, "", [&] {
    _vorn_TexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, too_big, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  });
  // A proxy gives its answer through the image record: width 0 means the image would not fit,
  // while the error state stays clean.
  EXPECT_EQ(proxy_image(GL_PROXY_TEXTURE_2D, 0)->Width, 0);
  expect_error(GL_NO_ERROR, "", [] {
    _vorn_TexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGB5, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  });
  const gl_tex_image_record *p = proxy_image(GL_PROXY_TEXTURE_2D, 0);
  EXPECT_EQ(p->Width, 64);
  EXPECT_EQ(p->Height, 32);
  EXPECT_EQ(p->InternalFormat, GL_RGB5);
  // A proxy that succeeds records its sizes but must not reach the driver, as there is nothing to
  // store.
  EXPECT_EQ(calls.tex_image, 0);
  // A negative width on a proxy is no error either, and clears it.
  expect_error(GL_NO_ERROR, "",
               [] { _vorn_TexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, -1, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  // The previous accepted request left 64 here, so 0 shows that the refusal really cleared the
  // record.
  EXPECT_EQ(proxy_image(GL_PROXY_TEXTURE_2D, 0)->Width, 0);
  // The target check reports even for proxies.
  expect_error(GL_INVALID_ENUM, "glTexImage2D(target=GL_PROXY_TEXTURE_1D)",
               [] { _vorn_TexImage2D(GL_PROXY_TEXTURE_1D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  // Non-square cube proxies fail silently.
  expect_error(GL_NO_ERROR, "", [] {
    _vorn_TexImage2D(GL_PROXY_TEXTURE_CUBE_MAP, 0, GL_RGBA, 8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  });
  EXPECT_EQ(proxy_image(GL_PROXY_TEXTURE_CUBE_MAP, 0)->Width, 0);
}

TEST_F(TexImageEntryPoints, SubImageOffsetsAreShiftedByTheBorder) {
  // Width 6 with border 1 is an interior of 4 texels plus one on each side, so it passes the
  // power-of-two rule. Valid texel positions then run from -1 to 4.
  expect_error(GL_NO_ERROR, "",
               [] { _vorn_TexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  // Offset -1 with width 6 ends at 5, just past the last texel, so the whole image including both
  // border texels is covered. The driver counts from the border and gets -1 + 1 = 0.
  expect_error(GL_NO_ERROR, "",
               [] { _vorn_TexSubImage1D(GL_TEXTURE_1D, 0, -1, 6, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  EXPECT_EQ(calls.tex_sub_image, 1);
  EXPECT_EQ(calls.xoffset, 0);
  // The same width from offset 0 would end at 6, one texel too far. The counter below stays at 1
  // because the check comes before the hook.
  expect_error(GL_INVALID_VALUE, "glTexSubImage1D(xoffset+width)",
               [] { _vorn_TexSubImage1D(GL_TEXTURE_1D, 0, 0, 6, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  EXPECT_EQ(calls.tex_sub_image, 1);

  define_2d();
  // Without a border the offsets arrive unchanged. The region ends at 2 + 4 = 6 and 3 + 5 = 8, so
  // its top edge exactly meets the image height and is still allowed.
  expect_error(GL_NO_ERROR, "",
               [] { _vorn_TexSubImage2D(GL_TEXTURE_2D, 0, 2, 3, 4, 5, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  EXPECT_EQ(calls.xoffset, 2);
  EXPECT_EQ(calls.yoffset, 3);
  EXPECT_EQ(calls.height, 5);
  // An empty region changes nothing.
  expect_error(GL_NO_ERROR, "",
               [] { _vorn_TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 5, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  // One 1D and one 2D update so far; the zero-width call was accepted but not passed on.
  EXPECT_EQ(calls.tex_sub_image, 2);
}

// One row of a table test. Rows that expect GL_NO_ERROR and an empty message are allowed too, for
// calls that must succeed without reaching the driver.
struct invalid_call {
  // Shown by SCOPED_TRACE, since a failure inside the loop would otherwise not say which row it
  // belongs to.
  const char *what;
  GLenum code;
  // A string object, not a literal pointer, because some messages contain sizes worked out at run
  // time.
  std::string message;
  // std::function so that a row's lambda may capture locals such as the size limit or the
  // compressed format.
  std::function<void()> call;
};

// Offsets at the ends of the int range never wrap back inside the image:
// the region checks refuse them before any hook writes.
TEST_F(TexImageEntryPoints, SubImageRegionsAtTheIntLimitsAreRefused) {
  constexpr GLint MAX = INT32_MAX, MIN = INT32_MIN;
  // The table needs a defined image in each texture it addresses. Otherwise the calls would stop
  // at the undefined-level check and never get to the region checks.
  expect_error(GL_NO_ERROR, "",
               [] { _vorn_TexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  define_2d();
  expect_error(GL_NO_ERROR, "",
               [] { _vorn_TexImage3D(GL_TEXTURE_3D, 0, GL_RGBA, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  expect_error(GL_NO_ERROR, "", [] {
    // This image sits on a cube face because the 2D texture already holds an uncompressed one.
    // DXT1 packs 4 x 4 texels into 8 bytes, so 8 x 8 takes four blocks, 32 bytes.
    _vorn_CompressedTexImage2DARB(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, 8, 0, 32,
                                  nullptr);
  });
  const GLenum dxt1 = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, face = GL_TEXTURE_CUBE_MAP_POSITIVE_X;
  // In 32 bits, 2147483647 + 2 would come out as -2147483647 and pass a plain "end <= width" test,
  // so the sums must not be formed that way. The compressed x case uses MAX - 3 = 2147483644, a
  // multiple of 4, so block alignment is satisfied and the bounds check has to do the refusing.
  // The copy rows at the end put the extreme value in the source position instead, which is legal
  // and leaves nothing to copy.
  const invalid_call cases[] = {
      {"1D x max", GL_INVALID_VALUE, "glTexSubImage1D(xoffset+width)",
       [] { _vorn_TexSubImage1D(GL_TEXTURE_1D, 0, MAX, 2, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"1D x min", GL_INVALID_VALUE, "glTexSubImage1D(xoffset)",
       [] { _vorn_TexSubImage1D(GL_TEXTURE_1D, 0, MIN, 2, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"2D x max", GL_INVALID_VALUE, "glTexSubImage2D(xoffset+width)",
       [] { _vorn_TexSubImage2D(GL_TEXTURE_2D, 0, MAX - 1, 0, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"2D y max", GL_INVALID_VALUE, "glTexSubImage2D(yoffset+height)",
       [] { _vorn_TexSubImage2D(GL_TEXTURE_2D, 0, 0, MAX, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"2D y min", GL_INVALID_VALUE, "glTexSubImage2D(yoffset)",
       [] { _vorn_TexSubImage2D(GL_TEXTURE_2D, 0, 0, MIN, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"3D z max", GL_INVALID_VALUE, "glTexSubImage3D(zoffset+depth)",
       [] { _vorn_TexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, MAX, 1, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"3D z min", GL_INVALID_VALUE, "glTexSubImage3D(zoffset)",
       [] { _vorn_TexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, MIN, 1, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"3D y max", GL_INVALID_VALUE, "glTexSubImage3D(yoffset+height)",
       [] { _vorn_TexSubImage3D(GL_TEXTURE_3D, 0, 0, MAX, 0, 1, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"compressed x max", GL_INVALID_VALUE, "glCompressedTexSubImage2D(offset)",
       [=] { _vorn_CompressedTexSubImage2DARB(face, 0, MAX - 3, 0, 4, 4, dxt1, 8, nullptr); }},
      {"compressed y max", GL_INVALID_VALUE, "glCompressedTexSubImage2D(offset)",
       [=] { _vorn_CompressedTexSubImage2DARB(face, 0, 0, MAX, 4, 4, dxt1, 8, nullptr); }},
      {"compressed y min", GL_INVALID_VALUE, "glCompressedTexSubImage2D(offset)",
       [=] { _vorn_CompressedTexSubImage2DARB(face, 0, 0, MIN, 4, 4, dxt1, 8, nullptr); }},
      {"compressed x min", GL_INVALID_VALUE, "glCompressedTexSubImage2D",
       [=] { _vorn_CompressedTexSubImage2DARB(face, 0, MIN, 0, 4, 4, dxt1, 8, nullptr); }},
      {"copy x max", GL_INVALID_VALUE, "glCopyTexSubImage2D(xoffset+width)",
       [] { _vorn_CopyTexSubImage2D(GL_TEXTURE_2D, 0, MAX, 0, 0, 0, 2, 1); }},
      {"copy y min", GL_INVALID_VALUE, "glCopyTexSubImage2D(yoffset=-2147483648)",
       [] { _vorn_CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, MIN, 0, 0, 2, 1); }},
      {"copy 1D x max", GL_INVALID_VALUE, "glCopyTexSubImage1D(xoffset+width)",
       [] { _vorn_CopyTexSubImage1D(GL_TEXTURE_1D, 0, MAX - 1, 0, 0, 2); }},
      {"copy 3D z max", GL_INVALID_VALUE, "glCopyTexSubImage3D(zoffset+depth)",
       [] { _vorn_CopyTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, MAX, 0, 0, 1, 1); }},
      // Sources far outside the read buffer clip to nothing.
      {"copy source x max", GL_NO_ERROR, "", [] { _vorn_CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, MAX, 0, 4, 4); }},
      {"copy source x min", GL_NO_ERROR, "", [] { _vorn_CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, MIN, 0, 4, 4); }},
      {"copy source y max", GL_NO_ERROR, "", [] { _vorn_CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, MAX - 2, 4, 4); }},
      {"copy source y min", GL_NO_ERROR, "", [] { _vorn_CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, MIN + 2, 4, 4); }},
  };
  for (const invalid_call &c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each row, so a stray driver call is blamed on the row that made it and does
    // not fail the rows after it.
    const hook_calls seen = calls;
    expect_error(c.code, c.message, c.call);
    EXPECT_EQ(calls.tex_sub_image, seen.tex_sub_image);
    EXPECT_EQ(calls.copy_tex_sub_image, seen.copy_tex_sub_image);
    EXPECT_EQ(calls.compressed_sub, seen.compressed_sub);
  }
  // A source partly outside moves the destination by the amount clipped.
  expect_error(GL_NO_ERROR, "", [] { _vorn_CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, -2, 0, 4, 4); });
  // The only copy that reached the driver in this whole test, table included.
  EXPECT_EQ(calls.copy_tex_sub_image, 1);
  // Source columns -2 and -1 lie outside the read buffer. Dropping them moves the destination from
  // 0 to 2 and cuts the width from 4 to 2, so the remaining texels land where they would have
  // anyway.
  EXPECT_EQ(calls.xoffset, 2);
  EXPECT_EQ(calls.width, 2);
}

TEST_F(TexImageEntryPoints, CopiesGoToTheDriverClippedToTheReadBuffer) {
  // The 8 x 8 source fits inside the 16 x 8 read buffer, so nothing is clipped.
  expect_error(GL_NO_ERROR, "", [] { _vorn_CopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 8, 8, 0); });
  EXPECT_EQ(calls.copy_tex_image, 1);
  // The recorder does not touch the image, so the entry point must have filled in the record
  // before or after calling it.
  EXPECT_EQ(image(GL_TEXTURE_2D, 0)->Width, 8);
  // Border 2 ends the call without error or effect.
  expect_error(GL_NO_ERROR, "", [] { _vorn_CopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 4, 4, 2); });
  EXPECT_EQ(calls.copy_tex_image, 1);
  EXPECT_EQ(image(GL_TEXTURE_2D, 0)->Width, 8);

  // Source and destination regions both lie fully inside, so the offsets reach the driver as
  // given.
  expect_error(GL_NO_ERROR, "", [] { _vorn_CopyTexSubImage2D(GL_TEXTURE_2D, 0, 1, 2, 0, 0, 4, 4); });
  EXPECT_EQ(calls.copy_tex_sub_image, 1);
  EXPECT_EQ(calls.xoffset, 1);
  EXPECT_EQ(calls.yoffset, 2);
}

TEST_F(TexImageEntryPoints, CompressedImagesAndSubImages) {
  // A 4 x 4 DXT1 image is one 8-byte block.
  expect_error(GL_NO_ERROR, "", [] {
    // Four blocks here, so the data size must be exactly 32 bytes.
    _vorn_CompressedTexImage2DARB(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, 8, 0, 32, nullptr);
  });
  EXPECT_EQ(calls.compressed, 1);
  EXPECT_EQ(image(GL_TEXTURE_2D, 0)->TexelFormat, VORN_FORMAT_RGBA_DXT1);
  // One byte short of the four blocks. The size has to match exactly; it is not enough that some
  // data is there.
  expect_error(GL_INVALID_VALUE, "glCompressedTexImage2D", [] {
    _vorn_CompressedTexImage2DARB(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, 8, 0, 31, nullptr);
  });
  // The size of 16 bytes would suit two blocks, but this format has no 1D form, so the target is
  // what gets refused.
  expect_error(GL_INVALID_ENUM, "glCompressedTexImage1D", [] {
    _vorn_CompressedTexImage1DARB(GL_TEXTURE_1D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, 0, 16, nullptr);
  });
  EXPECT_EQ(calls.compressed, 1);

  // One block, 8 bytes. In x it starts on a block boundary and ends at 4 + 4 = 8, the image's
  // right edge.
  expect_error(GL_NO_ERROR, "", [] {
    _vorn_CompressedTexSubImage2DARB(GL_TEXTURE_2D, 0, 4, 2, 4, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, nullptr);
  });
  EXPECT_EQ(calls.compressed_sub, 1);
  EXPECT_EQ(calls.yoffset, 2);
  // Two texels are only half a block, and blocks cannot be split, so the width is refused.
  expect_error(GL_INVALID_VALUE, "glCompressedTexSubImage2D(width=2)", [] {
    _vorn_CompressedTexSubImage2DARB(GL_TEXTURE_2D, 0, 0, 0, 2, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, nullptr);
  });
  // 0x83f2 is the DXT3 format passed in. Its 16 bytes are right for one DXT3 block, so the only
  // thing wrong is that the stored image is DXT1.
  expect_error(GL_INVALID_OPERATION, "glCompressedTexSubImage2D(format=0x83f2)", [] {
    _vorn_CompressedTexSubImage2DARB(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16, nullptr);
  });
  // A region past the image's edge never reaches the driver.
  expect_error(GL_INVALID_VALUE, "glCompressedTexSubImage2D(offset)", [] {
    _vorn_CompressedTexSubImage2DARB(GL_TEXTURE_2D, 0, 8, 0, 4, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, nullptr);
  });
  EXPECT_EQ(calls.compressed_sub, 1);

  // Compressed proxies.
  expect_error(GL_NO_ERROR, "", [] {
    // DXT5 uses 16 bytes per block, so 8 x 8 takes 64.
    _vorn_CompressedTexImage2DARB(GL_PROXY_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 8, 8, 0, 64, nullptr);
  });
  EXPECT_EQ(proxy_image(GL_PROXY_TEXTURE_2D, 0)->Width, 8);
  // A wrong data size is an error for a real texture but not for a proxy, which just drops from
  // width 8 to 0.
  expect_error(GL_NO_ERROR, "", [] {
    _vorn_CompressedTexImage2DARB(GL_PROXY_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 8, 8, 0, 63, nullptr);
  });
  EXPECT_EQ(proxy_image(GL_PROXY_TEXTURE_2D, 0)->Width, 0);
}

TEST_F(TexImageEntryPoints, EGLImageNeedsTheExtensionAndTheHook) {
  expect_error(GL_INVALID_OPERATION, "glEGLImageTargetTexture2DOES(unsupported)",
               [] { _vorn_EGLImageTargetTexture2DOES(GL_TEXTURE_2D, nullptr); });
  // The test goes on from here with the extension present, so the remaining calls get past the
  // first check.
  ctx->Extensions.OES_EGL_image = 1;
  // The target is printed in decimal: 34067 is GL_TEXTURE_CUBE_MAP.
  expect_error(GL_INVALID_ENUM, "glEGLImageTargetTexture2D(target=34067)",
               [] { _vorn_EGLImageTargetTexture2DOES(GL_TEXTURE_CUBE_MAP, nullptr); });
  // The null image handle is harmless here because the recorder ignores it. The width of 7 read
  // below is the one the recorder wrote.
  expect_error(GL_NO_ERROR, "", [] { _vorn_EGLImageTargetTexture2DOES(GL_TEXTURE_2D, nullptr); });
  EXPECT_EQ(calls.egl, 1);
  EXPECT_EQ(image(GL_TEXTURE_2D, 0)->Width, 7);
}

// Each invalid call reports its error and leaves the defined 8 x 8 image and
// the driver untouched.
TEST_F(TexImageEntryPoints, InvalidCallsReportTheirErrorAndChangeNothing) {
  define_2d();
  // The largest size allowed at level 0. Twice this value is still a power of two, so only the
  // limit can refuse it.
  const GLint max = 1 << (ctx->Const.MaxTextureLevels - 1);
  // Rows are built to be valid apart from the point they test, since the first failing check
  // decides the error. For instance the rectangle border row uses 6 x 6 with border 1, an interior
  // of 4, so the size cannot be blamed. When adding a row, check that no earlier check catches it.
  const invalid_call cases[] = {
      {"bad target", GL_INVALID_ENUM, "glTexImage2D(target=GL_TEXTURE_3D)",
       [] { _vorn_TexImage2D(GL_TEXTURE_3D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"level", GL_INVALID_VALUE, "glTexImage2D(level=15)",
       [] { _vorn_TexImage2D(GL_TEXTURE_2D, 15, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"negative level", GL_INVALID_VALUE, "glTexImage2D(level=-1)",
       [] { _vorn_TexImage2D(GL_TEXTURE_2D, -1, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"border", GL_INVALID_VALUE, "glTexImage2D(border=2)",
       [] { _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"rectangle border", GL_INVALID_VALUE, "glTexImage2D(border=1)",
       [] { _vorn_TexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, 6, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"negative size", GL_INVALID_VALUE, "glTexImage2D(width, height or depth < 0)",
       [] { _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, -4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"beyond the limit", GL_INVALID_VALUE,
       "glTexImage2D(level=0, width=" + std::to_string(2 * max) + ", height=4, depth=1)",
       [max] { _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2 * max, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"non-power-of-two", GL_INVALID_VALUE, "glTexImage2D(level=0, width=6, height=4, depth=1)",
       [] { _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 6, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"internal format", GL_INVALID_VALUE, "glTexImage2D(internalFormat=GL_RGB2_EXT)",
       [] { _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGB2_EXT, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"format/type", GL_INVALID_OPERATION, "glTexImage2D(incompatible format 0x1907, type 0x8033)",
       [] { _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, nullptr); }},
      {"integer format/type", GL_INVALID_ENUM, "glTexImage2D(incompatible format 0x8d99, type 0x1406)",
       [] { _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8UI, 4, 4, 0, GL_RGBA_INTEGER, GL_FLOAT, nullptr); }},
      {"depth from colour", GL_INVALID_OPERATION, "glTexImage2D(incompatible internalFormat 0x1902, format 0x1908)",
       [] { _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"depth 3D", GL_INVALID_ENUM, "glTexImage(target/internalFormat)",
       [] {
         // Format and type suit a depth image, so it is the pairing of a depth format with the 3D
         // target that fails.
         _vorn_TexImage3D(GL_TEXTURE_3D, 0, GL_DEPTH_COMPONENT, 4, 4, 4, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
       }},
      {"compressed border", GL_INVALID_OPERATION, "glTexImage2D(border!=0)",
       [] {
         // 6 x 6 with border 1 has a 4 x 4 interior, so the size is fine and the error comes from
         // giving a compressed format a border.
         _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 6, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                          nullptr);
       }},
      {"integer mismatch", GL_INVALID_OPERATION, "glTexImage2D(integer/non-integer format mismatch)",
       [] { _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8UI, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"sub target", GL_INVALID_ENUM, "glTexSubImage2D(target=GL_PROXY_TEXTURE_2D)",
       [] { _vorn_TexSubImage2D(GL_PROXY_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"sub level", GL_INVALID_ENUM, "glTexSubImage2D(level=20)",
       [] { _vorn_TexSubImage1D(GL_TEXTURE_1D, 20, 0, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"sub width", GL_INVALID_VALUE, "glTexSubImage2D(width=-1)",
       [] { _vorn_TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"sub integer format/type", GL_INVALID_OPERATION, "glTexSubImage2D(incompatible format 0x8d99, type 0x1406)",
       [] { _vorn_TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA_INTEGER, GL_FLOAT, nullptr); }},
      {"sub undefined level", GL_INVALID_OPERATION, "glTexSubImage2D",
       [] { _vorn_TexSubImage2D(GL_TEXTURE_2D, 3, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"sub xoffset", GL_INVALID_VALUE, "glTexSubImage2D(xoffset)",
       [] { _vorn_TexSubImage2D(GL_TEXTURE_2D, 0, -1, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"sub yoffset+height", GL_INVALID_VALUE, "glTexSubImage2D(yoffset+height)",
       [] { _vorn_TexSubImage2D(GL_TEXTURE_2D, 0, 0, 4, 1, 5, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"copy target", GL_INVALID_ENUM, "glCopyTexImage2D(target=GL_PROXY_TEXTURE_2D)",
       [] { _vorn_CopyTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, 0, 0, 4, 4, 0); }},
      {"copy level", GL_INVALID_VALUE, "glCopyTexImage2D(level=15)",
       [] { _vorn_CopyTexImage2D(GL_TEXTURE_2D, 15, GL_RGBA, 0, 0, 4, 4, 0); }},
      {"copy internal format", GL_INVALID_VALUE, "glCopyTexImage2D(internalFormat)",
       [] { _vorn_CopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB2_EXT, 0, 0, 4, 4, 0); }},
      {"copy size", GL_INVALID_VALUE, "glCopyTexImage2D(width=6, height=4)",
       [] { _vorn_CopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 6, 4, 0); }},
      {"copy 1D size", GL_INVALID_VALUE, "glCopyTexImage1D(width=6)",
       [] { _vorn_CopyTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 0, 0, 6, 0); }},
      {"copy sub undefined", GL_INVALID_OPERATION, "glCopyTexSubImage2D(undefined texture level: 2)",
       [] { _vorn_CopyTexSubImage2D(GL_TEXTURE_2D, 2, 0, 0, 0, 0, 1, 1); }},
      {"copy sub xoffset", GL_INVALID_VALUE, "glCopyTexSubImage2D(xoffset=-1)",
       [] { _vorn_CopyTexSubImage2D(GL_TEXTURE_2D, 0, -1, 0, 0, 0, 1, 1); }},
      {"copy sub xoffset+width", GL_INVALID_VALUE, "glCopyTexSubImage2D(xoffset+width)",
       [] { _vorn_CopyTexSubImage2D(GL_TEXTURE_2D, 0, 4, 0, 0, 0, 5, 1); }},
      {"copy sub height", GL_INVALID_VALUE, "glCopyTexSubImage2D(height=-1)",
       [] { _vorn_CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 1, -1); }},
      {"compressed level", GL_INVALID_VALUE, "glCompressedTexImage2D",
       [] { _vorn_CompressedTexImage2DARB(GL_TEXTURE_2D, 15, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 4, 4, 0, 8, nullptr); }},
      {"compressed 3D target", GL_INVALID_ENUM, "glCompressedTexImage3D",
       [] {
         // 32 bytes is four slices of one 8-byte block, so the size is right and the target is the
         // cause.
         _vorn_CompressedTexImage3DARB(GL_TEXTURE_3D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 4, 4, 4, 0, 32, nullptr);
       }},
      {"not compressed", GL_INVALID_ENUM, "glCompressedTexImage2D",
       [] { _vorn_CompressedTexImage2DARB(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, 64, nullptr); }},
      {"compressed border", GL_INVALID_VALUE, "glCompressedTexImage2D",
       [] { _vorn_CompressedTexImage2DARB(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 4, 4, 1, 8, nullptr); }},
      {"compressed block multiple", GL_INVALID_OPERATION, "glCompressedTexImage2D",
       [] { _vorn_CompressedTexImage2DARB(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 6, 4, 0, 16, nullptr); }},
      {"compressed size", GL_INVALID_VALUE, "glCompressedTexImage2D",
       [] { _vorn_CompressedTexImage2DARB(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 4, 4, 0, 16, nullptr); }},
      {"compressed sub 1D", GL_INVALID_ENUM, "glCompressedTexSubImage1D",
       [] { _vorn_CompressedTexSubImage1DARB(GL_TEXTURE_1D, 0, 0, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, nullptr); }},
      {"compressed sub size", GL_INVALID_VALUE, "glCompressedTexSubImage2D",
       [] {
         // One block needs 8 bytes, so 9 is refused. The 2D image is uncompressed here, yet the
         // error is the one for a bad size: the arguments are checked before the format is
         // compared with the image.
         _vorn_CompressedTexSubImage2DARB(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 9, nullptr);
       }},
      {"compressed sub xoffset", GL_INVALID_VALUE, "glCompressedTexSubImage2D",
       [] {
         // The region ends at 2 + 4 = 6, inside the 8 texels, so the cause is that x = 2 is not on
         // a block boundary.
         _vorn_CompressedTexSubImage2DARB(GL_TEXTURE_2D, 0, 2, 0, 4, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8, nullptr);
       }},
  };
  // A copy by value. Keeping the pointer would compare the live record with itself and never fail.
  const gl_tex_image_record before = *image(GL_TEXTURE_2D, 0);
  // Holds the one call made by define_2d. It is taken once because no row may add to it.
  const hook_calls seen = calls;
  for (const invalid_call &c : cases) {
    SCOPED_TRACE(c.what);
    expect_error(c.code, c.message, c.call);
    // Looked up again after each call, in case a call replaced the record. The null check below
    // stops the test before the fields are read.
    const gl_tex_image_record *now = image(GL_TEXTURE_2D, 0);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->Width, before.Width);
    EXPECT_EQ(now->Height, before.Height);
    EXPECT_EQ(now->InternalFormat, before.InternalFormat);
    EXPECT_EQ(now->TexelFormat, before.TexelFormat);
    // The counters only go up, so equal sums mean that none of them moved. For rows aimed at 1D,
    // 3D or rectangle textures this is the check that counts, as the fields compared above belong
    // to the 2D image.
    EXPECT_EQ(calls.tex_image + calls.tex_sub_image + calls.copy_tex_image + calls.copy_tex_sub_image +
                  calls.compressed + calls.compressed_sub,
              seen.tex_image + seen.tex_sub_image + seen.copy_tex_image + seen.copy_tex_sub_image + seen.compressed +
                  seen.compressed_sub);
  }
}

}  // namespace

namespace {

// The default hooks store the texels; fetching them back shows the entry
// points handed over the right image, sizes and unpack state.
class TexImageStore : public StateTestContext {};

TEST_F(TexImageStore, TexImageAndSubImageStoreWhatFetchReadsBack) {
  // Rows are stored one after another, so texel (x, y) starts at (y * 2 + x) * 4. A row is 8
  // bytes, which the default unpack alignment leaves without padding.
  const GLubyte texels[2 * 2 * 4] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
  expect_error(GL_NO_ERROR, "",
               [&] { _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels); });
  gl_tex_image_record *img =
      _vorn_tex_image_for_target_level(ctx, _vorn_current_unit_tex_object(ctx, GL_TEXTURE_2D), GL_TEXTURE_2D, 0);
  ASSERT_NE(img, nullptr);
  // The store must have allocated memory and set a fetch function. Both are asserted because the
  // fetches below would otherwise go through null pointers.
  ASSERT_NE(img->Data, nullptr);
  ASSERT_NE(img->TexelFetchChan, nullptr);
  GLubyte t[4];
  // Texel (1, 1) starts at byte 12, the value 130.
  img->TexelFetchChan(img, 1, 1, 0, t);
  EXPECT_EQ(std::vector<GLubyte>(t, t + 4), (std::vector<GLubyte>{130, 140, 150, 160}));
  // Texel (1, 0) starts at byte 4. Swapped axes would give 90 here instead of 50, which the (1, 1)
  // fetch alone could not show.
  img->TexelFetchChan(img, 1, 0, 0, t);
  EXPECT_EQ(std::vector<GLubyte>(t, t + 4), (std::vector<GLubyte>{50, 60, 70, 80}));

  const GLubyte one[4] = {1, 2, 3, 4};
  // Replaces the single texel at (0, 1). The same image record stays in use, so img is not looked
  // up again.
  expect_error(GL_NO_ERROR, "",
               [&] { _vorn_TexSubImage2D(GL_TEXTURE_2D, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, one); });
  img->TexelFetchChan(img, 0, 1, 0, t);
  EXPECT_EQ(std::vector<GLubyte>(t, t + 4), (std::vector<GLubyte>{1, 2, 3, 4}));
  // The right-hand neighbour must keep its old value, which shows that the update wrote only one
  // texel.
  img->TexelFetchChan(img, 1, 1, 0, t);
  EXPECT_EQ(std::vector<GLubyte>(t, t + 4), (std::vector<GLubyte>{130, 140, 150, 160}));
}

// An unpack buffer is read only inside its bounds: a row length whose row
// offsets pass 2^32 must not wrap back inside the buffer.
TEST_F(TexImageStore, UnpackBufferAccessesAreCheckedWhole) {
  // Needed for height 9. Nine rows put the last one exactly eight strides from the first.
  ctx->Extensions.ARB_texture_non_power_of_two = 1;
  GLuint name = 0;
  _vorn_GenBuffersARB(1, &name);
  _vorn_BindBufferARB(GL_PIXEL_UNPACK_BUFFER, name);
  // 4096 bytes with undefined contents, which is enough because only the bounds matter and no
  // texel is read back.
  _vorn_BufferDataARB(GL_PIXEL_UNPACK_BUFFER, 4096, nullptr, GL_STATIC_DRAW);
  // The buffer calls above are made without expect_error, so a failure there has to be caught here
  // before it spoils the next check.
  ASSERT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  // 2^27 texels of 4 bytes make a stride of 2^29 bytes. The ninth row starts at 8 * 2^29 = 2^32,
  // which cut to 32 bits is 0 and would seem to lie inside the buffer.
  ctx->Unpack.RowLength = 1 << 27;
  // With an unpack buffer bound, the null pointer means offset 0 in that buffer, not missing
  // pixels.
  expect_error(GL_INVALID_OPERATION, "glTexImage2D(invalid PBO access)",
               [] { _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 9, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  ctx->Unpack.RowLength = 0;
  // Row length 0 means the image width is used, so nine rows of 4 bytes take 36 and fit. This call
  // also defines the image that the sub-image call below needs.
  expect_error(GL_NO_ERROR, "",
               [] { _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 9, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  // The same stride again for the sub-image path, which reports under its own name.
  ctx->Unpack.RowLength = 1 << 27;
  expect_error(GL_INVALID_OPERATION, "glTexSubImage2D(invalid PBO access)",
               [] { _vorn_TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 9, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); });
  ctx->Unpack.RowLength = 0;
  _vorn_BindBufferARB(GL_PIXEL_UNPACK_BUFFER, 0);
}

}  // namespace
