// Framebuffer completeness over a table of attachment configurations, the
// status and attachment queries, glBlitFramebufferEXT's checks and
// glGenerateMipmapEXT.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fbo_fixture.h"

namespace {

constexpr GLenum C0 = GL_COLOR_ATTACHMENT0_EXT, C1 = GL_COLOR_ATTACHMENT1_EXT;

// One attachment: a renderbuffer (width 0: without storage) or a 2D texture
// image of the given texel format.
struct attachment {
  // The framebuffer slot to attach to.
  GLenum point;
  GLenum internal_format;  // renderbuffer; 0 for a texture
  GLsizei width, height;
  // Used for renderbuffers only; build does not pass it on for a texture.
  GLsizei samples = 0;
  // Read only when internal_format is 0, in which case it is the format of the texture's level 0
  // image.
  gl_texel_format texel_format = VORN_FORMAT_NONE;
};

// One row of the completeness table: what to attach, the context settings to do it under, and the
// status and size that must result.
struct configuration {
  const char *name;
  std::vector<attachment> attachments;
  GLenum status;
  // Value of ARB_framebuffer_object for this row. The rows called relaxed set it to show which
  // rules the extension lifts.
  bool arb = false;
  bool none_buffers = false;  // draw and read buffers GL_NONE
  // Expected size of the framebuffer record. It stays 0 for every incomplete row, since only a
  // complete framebuffer gets a size.
  uint32_t width = 0, height = 0;
};

// Turns table rows into live framebuffer objects, using the helpers and the context of the base
// fixture.
class FboCompleteness : public FboTest {
 protected:
  // A new framebuffer is bound for every call, so attachments of an earlier configuration cannot
  // affect the next one. An empty list leaves it with no attachments.
  void build(const std::vector<attachment> &attachments) {
    bind_new_framebuffer();
    for (const attachment &a : attachments) {
      // A zero internal format selects the texture branch, so a renderbuffer entry must name a
      // format even when it has no storage.
      if (a.internal_format) {
        attach_renderbuffer(a.point, new_renderbuffer(a.internal_format, a.width, a.height, a.samples));
      } else {
        const GLuint tex = new_texture(GL_TEXTURE_2D, GL_TEXTURE_2D, 0, a.texel_format, a.width, a.height);
        _vorn_FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, a.point, GL_TEXTURE_2D, tex, 0);
      }
    }
  }
  // Writes the record's fields directly, so it has to run after build has bound the framebuffer
  // and before the status is queried.
  void set_none_buffers(gl_framebuffer_record *fb) {
    fb->DrawBufferEnums[0] = GL_NONE;
    fb->ReadBufferEnum = GL_NONE;
  }
};

TEST_F(FboCompleteness, StatusOfEachConfiguration) {
  // Rows come in pairs that change one thing. Widths 64 and 32 are incomplete by default, but
  // complete with the ARB flag, at the smaller width of 32. Depth alone fails the draw buffer test
  // until the buffers are GL_NONE. With nothing attached, the draw buffer status is reported
  // rather than the missing attachment, which shows only once the buffers are GL_NONE.
  const configuration table[] = {
      {"nothing attached", {}, GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT},
      {"nothing attached, no buffers", {}, GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT, false, true},
      {"depth only",
       {{GL_DEPTH_ATTACHMENT_EXT, GL_DEPTH_COMPONENT24, 4, 4}},
       GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT},
      {"depth only, no buffers",
       {{GL_DEPTH_ATTACHMENT_EXT, GL_DEPTH_COMPONENT24, 4, 4}},
       GL_FRAMEBUFFER_COMPLETE_EXT,
       false,
       true,
       4,
       4},
      {"colour", {{C0, GL_RGBA8, 8, 4}}, GL_FRAMEBUFFER_COMPLETE_EXT, false, false, 8, 4},
      {"colour, depth and stencil",
       {{C0, GL_RGBA8, 8, 4},
        {GL_DEPTH_ATTACHMENT_EXT, GL_DEPTH_COMPONENT16, 8, 4},
        {GL_STENCIL_ATTACHMENT_EXT, GL_STENCIL_INDEX8, 8, 4}},
       GL_FRAMEBUFFER_COMPLETE_EXT,
       false,
       false,
       8,
       4},
      {"packed depth-stencil",
       {{C0, GL_RGBA8, 8, 4}, {GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH24_STENCIL8_EXT, 8, 4}},
       GL_FRAMEBUFFER_COMPLETE_EXT,
       false,
       false,
       8,
       4},
      {"widths 64 then 32", {{C0, GL_RGBA8, 64, 4}, {C1, GL_RGBA8, 32, 4}}, GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT},
      {"widths 32 then 64", {{C0, GL_RGBA8, 32, 4}, {C1, GL_RGBA8, 64, 4}}, GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT},
      {"widths 64 and 32, relaxed",
       {{C0, GL_RGBA8, 64, 4}, {C1, GL_RGBA8, 32, 4}},
       GL_FRAMEBUFFER_COMPLETE_EXT,
       true,
       false,
       32,
       4},
      {"depth smaller than colour",
       {{C0, GL_RGBA8, 8, 8}, {GL_DEPTH_ATTACHMENT_EXT, GL_DEPTH_COMPONENT16, 4, 8}},
       GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT},
      {"two colour formats", {{C0, GL_RGBA8, 4, 4}, {C1, GL_RGB8, 4, 4}}, GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT},
      {"two colour formats, relaxed",
       {{C0, GL_RGBA8, 4, 4}, {C1, GL_RGB8, 4, 4}},
       GL_FRAMEBUFFER_COMPLETE_EXT,
       true,
       false,
       4,
       4},
      {"sample counts differ",
       {{C0, GL_RGBA8, 4, 4, 0}, {C1, GL_RGBA8, 4, 4, 2}},
       GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE},
      {"renderbuffer without storage", {{C0, GL_RGBA8, 0, 0}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT},
      {"colour renderbuffer as depth",
       {{C0, GL_RGBA8, 4, 4}, {GL_DEPTH_ATTACHMENT_EXT, GL_RGBA8, 4, 4}},
       GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT},
      {"depth renderbuffer as colour", {{C0, GL_DEPTH_COMPONENT16, 4, 4}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT},
      {"alpha renderbuffer as colour", {{C0, GL_ALPHA8, 4, 4}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT},
      {"colour texture", {{C0, 0, 8, 2, 0, VORN_FORMAT_RGBA8888}}, GL_FRAMEBUFFER_COMPLETE_EXT, false, false, 8, 2},
      {"alpha texture", {{C0, 0, 4, 4, 0, VORN_FORMAT_A8}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT},
      {"alpha texture, relaxed", {{C0, 0, 4, 4, 0, VORN_FORMAT_A8}}, GL_FRAMEBUFFER_COMPLETE_EXT, true, false, 4, 4},
      {"compressed texture", {{C0, 0, 4, 4, 0, VORN_FORMAT_RGB_DXT1}}, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT},
      {"depth texture",
       {{GL_DEPTH_ATTACHMENT_EXT, 0, 4, 4, 0, VORN_FORMAT_Z16}},
       GL_FRAMEBUFFER_COMPLETE_EXT,
       false,
       true,
       4,
       4},
      {"colour texture as depth",
       {{GL_DEPTH_ATTACHMENT_EXT, 0, 4, 4, 0, VORN_FORMAT_RGBA8888}},
       GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT,
       false,
       true},
      {"texture and renderbuffer sizes differ",
       {{C0, 0, 4, 4, 0, VORN_FORMAT_RGBA8888}, {C1, GL_RGBA8, 8, 8}},
       GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT},
  };
  for (const configuration &c : table) {
    SCOPED_TRACE(c.name);
    // Assigned for every row, so a strict row that follows a relaxed one gets the flag turned off
    // again.
    ctx->Extensions.ARB_framebuffer_object = c.arb;
    build(c.attachments);
    if (c.none_buffers)
      set_none_buffers(draw());
    // An incomplete framebuffer is an answer and not a GL error, so no error may be recorded
    // whatever the status.
    expect_error(GL_NO_ERROR, "", [&] { EXPECT_EQ(_vorn_CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), c.status); });
    // The query also leaves its result in the framebuffer record, which must agree with the value
    // returned.
    EXPECT_EQ(draw()->CompletenessStatus, c.status);
    EXPECT_EQ(draw()->Width, c.width);
    EXPECT_EQ(draw()->Height, c.height);
  }
}

TEST_F(FboCompleteness, ReadBufferWithoutAttachmentAndDriverRefusal) {
  build({{C0, GL_RGBA8, 4, 4}});
  // The read buffer now names a colour slot that holds nothing, while the draw buffer still has
  // its image, so only the read side can fail.
  draw()->ReadBufferEnum = C1;
  EXPECT_EQ(_vorn_CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT),
            static_cast<GLenum>(GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT));
  // Put back first, so that the next refusal can come only from the driver hook.
  draw()->ReadBufferEnum = C0;
  // The hook has no return value: it refuses by overwriting the status in the record, and the
  // query then returns that status.
  ctx->Driver.CheckFramebufferSupport = [](gl_context *, gl_framebuffer_record *fb) {
    fb->CompletenessStatus = GL_FRAMEBUFFER_UNSUPPORTED_EXT;
  };
  EXPECT_EQ(_vorn_CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_UNSUPPORTED_EXT));
  EXPECT_EQ(draw()->Width, 0u);  // an unsupported framebuffer keeps no size
}

TEST_F(FboCompleteness, ImagesTheSlotTestRefuses) {
  bind_new_framebuffer();
  // The image exists at level 2, but its width is 0.
  const GLuint tex = new_texture(GL_TEXTURE_2D, GL_TEXTURE_2D, 2, VORN_FORMAT_RGBA8888, 0, 4);
  _vorn_FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, C0, GL_TEXTURE_2D, tex, 2);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(_vorn_CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT),
            static_cast<GLenum>(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT));
  // The text must match exactly: the refusal prints the texture's name and level. Fetching it also
  // ends the capture, so stderr is back to normal for the checks below.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "texobj = " + std::to_string(tex) + "\nlevel = 2\n");

  // A level with no image, and a 3D slice beyond the image's depth.
  _vorn_FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, C0, GL_TEXTURE_2D, tex, 1);
  // Only level 2 was given an image, so the attachment of level 1 points at nothing.
  EXPECT_EQ(_vorn_CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT),
            static_cast<GLenum>(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT));
  const GLuint tex3d = new_texture(GL_TEXTURE_3D, GL_TEXTURE_3D, 0, VORN_FORMAT_RGBA8888, 4, 4, 2);
  // The image has a depth of 2, so its slices are 0 and 1, and slice 2 is the first one out of
  // range.
  _vorn_FramebufferTexture3DEXT(GL_FRAMEBUFFER_EXT, C0, GL_TEXTURE_3D, tex3d, 0, 2);
  EXPECT_EQ(_vorn_CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT),
            static_cast<GLenum>(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT));
  // The same texture at its last valid slice is complete, which shows that the slice number alone
  // caused the refusal above.
  _vorn_FramebufferTexture3DEXT(GL_FRAMEBUFFER_EXT, C0, GL_TEXTURE_3D, tex3d, 0, 1);
  EXPECT_EQ(_vorn_CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
}

TEST_F(FboCompleteness, StatusQueryOnTheWindowAndBadTargets) {
  // Zero serves as a marker: if the query ran the completeness test on the window, it would write
  // a status over it.
  window->CompletenessStatus = 0;  // the window answers complete without a test
  EXPECT_EQ(_vorn_CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
  EXPECT_EQ(window->CompletenessStatus, 0u);
  // A bad target returns 0 as well as recording the error.
  expect_error(GL_INVALID_ENUM, "glCheckFramebufferStatus(target)",
               [] { EXPECT_EQ(_vorn_CheckFramebufferStatusEXT(GL_TEXTURE_2D), 0u); });
  // The separate read target exists only with the blit extension, which the fixture turns on.
  // Without it, the name is refused like any unknown target.
  ctx->Extensions.EXT_framebuffer_blit = 0;
  expect_error(GL_INVALID_ENUM, "glCheckFramebufferStatus(target)",
               [] { EXPECT_EQ(_vorn_CheckFramebufferStatusEXT(GL_READ_FRAMEBUFFER), 0u); });
}

// One framebuffer with a different kind of image in each slot: a colour renderbuffer, a cube face,
// a slice of a 3D texture and a packed depth-stencil renderbuffer. Colour slot 3 is left empty on
// purpose.
class FboAttachmentQuery : public FboTest {
 protected:
  void SetUp() override {
    // Must come first, since the helpers below need the current context that it sets up.
    FboTest::SetUp();
    colour = new_renderbuffer(GL_RGBA8, 4, 4);
    ds = new_renderbuffer(GL_DEPTH24_STENCIL8_EXT, 4, 4);
    cube = new_texture(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 1, VORN_FORMAT_ARGB8888, 4, 4);
    // A second face at the same level, so that the attached face differs from the first one and
    // the face query has something to tell apart.
    add_image(cube, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 1, VORN_FORMAT_ARGB8888, 4, 4);
    tex3d = new_texture(GL_TEXTURE_3D, GL_TEXTURE_3D, 0, VORN_FORMAT_A8, 4, 4, 4);
    // The attach calls act on the bound framebuffer, so the binding has to come before them.
    bind_new_framebuffer();
    attach_renderbuffer(C0, colour);
    // The combined attachment point fills the depth slot and the stencil slot with the same
    // renderbuffer.
    attach_renderbuffer(GL_DEPTH_STENCIL_ATTACHMENT, ds);
    _vorn_FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, C1, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, cube, 1);
    // Slice 3 is the last of the four.
    _vorn_FramebufferTexture3DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT2_EXT, GL_TEXTURE_3D, tex3d, 0, 3);
  }
  GLint query(GLenum attachment, GLenum pname) {
    // Starts at -1, so a refused query that writes nothing is visible to the caller as -1.
    GLint v = -1;
    _vorn_GetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, attachment, pname, &v);
    return v;
  }
  GLuint colour = 0, ds = 0, cube = 0, tex3d = 0;
};

TEST_F(FboAttachmentQuery, ValuesOfEachAttachment) {
  // Needed for the size, encoding and component type rows. The Refusals test shows a size query
  // failing with GL_INVALID_ENUM while the flag is off.
  ctx->Extensions.ARB_framebuffer_object = 1;
  // C3 holds nothing. Asking for its type or its name is still allowed, and both answers are 0.
  constexpr GLenum C2 = GL_COLOR_ATTACHMENT2_EXT, C3 = GL_COLOR_ATTACHMENT3_EXT;
  // Queries that do not apply to a texture's kind answer 0 here: the slice of a cube face and the
  // face of a 3D slice. Each half of the packed renderbuffer reports its own size, 24 and 8, and
  // the stencil slot names the whole object.
  const struct {
    GLenum attachment, pname;
    GLint value;
  } rows[] = {
      {C0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT, GL_RENDERBUFFER_EXT},
      {C0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, static_cast<GLint>(colour)},
      {C0, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, 8},
      {C0, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, 0},
      {C0, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, GL_LINEAR},
      {C0, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, GL_UNSIGNED_NORMALIZED},
      {C1, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT, GL_TEXTURE},
      {C1, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, static_cast<GLint>(cube)},
      {C1, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL_EXT, 1},
      {C1, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE_EXT, GL_TEXTURE_CUBE_MAP_POSITIVE_Z},
      {C1, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_3D_ZOFFSET_EXT, 0},
      {C1, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, 8},  // of the first face's image
      {C2, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_3D_ZOFFSET_EXT, 3},
      {C2, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE_EXT, 0},
      {C2, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, 8},
      {C2, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, 0},
      {C3, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT, 0},
      {C3, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, 0},
      {GL_DEPTH_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, 24},
      {GL_STENCIL_ATTACHMENT_EXT, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, 8},
      {GL_STENCIL_ATTACHMENT_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, static_cast<GLint>(ds)},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << r.attachment << " " << r.pname);
    expect_error(GL_NO_ERROR, "", [&] { EXPECT_EQ(query(r.attachment, r.pname), r.value); });
  }
}

// Each row breaks one rule, and besides the error it checks that the caller's variable is left
// alone.
TEST_F(FboAttachmentQuery, Refusals) {
  const std::string m = "glGetFramebufferAttachmentParameterivEXT";
  constexpr GLenum TYPE = GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT;
  // The error depends on the slot as well as on the name. A texture level query gives
  // GL_INVALID_ENUM on a renderbuffer, but GL_INVALID_OPERATION on the empty slot 3. A red size
  // query on slot 0 is an unknown name until the ARB flag is on.
  const struct {
    bool arb;
    GLenum target, attachment, pname, error;
    std::string message;
  } rows[] = {
      {false, GL_TEXTURE_2D, C0, TYPE, GL_INVALID_ENUM, m + "(target)"},
      {false, GL_FRAMEBUFFER_EXT, GL_BACK_LEFT, TYPE, GL_INVALID_ENUM, m + "(attachment)"},
      {false, GL_FRAMEBUFFER_EXT, C0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL_EXT, GL_INVALID_ENUM, m + "(pname)"},
      {false, GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT3_EXT, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL_EXT,
       GL_INVALID_OPERATION, m + "(pname)"},
      {false, GL_FRAMEBUFFER_EXT, C0, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_INVALID_ENUM, m + "(pname)"},
      {true, GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT3_EXT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_INVALID_OPERATION,
       m + "(pname)"},
      {true, GL_FRAMEBUFFER_EXT, C0, GL_RENDERBUFFER_WIDTH_EXT, GL_INVALID_ENUM, m + "(pname)"},
  };
  for (const auto &r : rows) {
    ctx->Extensions.ARB_framebuffer_object = r.arb;
    GLint v = -1;
    expect_error(r.error, r.message,
                 [&] { _vorn_GetFramebufferAttachmentParameterivEXT(r.target, r.attachment, r.pname, &v); });
    // A refused query must not write its result, so the marker has to survive.
    EXPECT_EQ(v, -1);
  }
  // Depth and stencil holding different renderbuffers.
  attach_renderbuffer(GL_STENCIL_ATTACHMENT_EXT, new_renderbuffer(GL_STENCIL_INDEX8, 4, 4));
  expect_error(GL_INVALID_OPERATION, m + "(DEPTH/STENCIL attachments differ)",
               [&] { query(GL_DEPTH_STENCIL_ATTACHMENT, TYPE); });
}

TEST_F(FboAttachmentQuery, WindowFramebufferSlots) {
  // Name 0 brings back the window framebuffer, which has its own set of attachment names.
  _vorn_BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  // The window accepts its own buffer names and refuses colour attachment points, the reverse of a
  // framebuffer object, where GL_BACK_LEFT is the one refused.
  const struct {
    GLenum attachment, error;
  } rows[] = {
      {GL_BACK_LEFT, GL_NO_ERROR},
      {GL_FRONT_LEFT, GL_NO_ERROR},
      {GL_DEPTH_ATTACHMENT_EXT, GL_NO_ERROR},
      {0x8224 /* GL_STENCIL_BUFFER */, GL_NO_ERROR},
      {GL_AUX0, GL_INVALID_ENUM},
      {C0, GL_INVALID_ENUM},
  };
  for (const auto &r : rows) {
    GLint v = -1;
    expect_error(r.error, r.error ? "glGetFramebufferAttachmentParameterivEXT(attachment)" : "",
                 [&] { v = query(r.attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT); });
    // A refused query has no value to compare, so the type is checked only for accepted names.
    if (!r.error) {
      EXPECT_EQ(v, GL_FRAMEBUFFER_DEFAULT);
    }
  }
}

// What the driver hook saw last, and how often it ran. The hook is a lambda without captures, so
// it has to record into an object at file level.
struct blit_call {
  int count = 0;
  GLbitfield mask = 0;
  GLenum filter = 0;
} blit;

// Replaces the driver's blit with a recorder, so the tests see which calls pass the checks, and
// with what mask, while no pixels are copied.
class FboBlit : public FboTest {
 protected:
  void SetUp() override {
    FboTest::SetUp();
    // The record outlives each fixture, so a count left by an earlier test has to be cleared.
    blit = blit_call{};
    ctx->Driver.BlitFramebuffer = [](gl_context *, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint,
                                     GLbitfield mask, GLenum filter) {
      blit.count++;
      blit.mask = mask;
      blit.filter = filter;
    };
  }
  // Binds a read framebuffer with the given attachments and the window to
  // draw into; returns the read framebuffer's name.
  GLuint read_from(const std::vector<std::pair<GLenum, GLenum>> &attachments, GLsizei samples = 0) {
    // This binds the new object for both drawing and reading, and attachments made through
    // GL_FRAMEBUFFER_EXT go to the draw binding. The window can therefore be bound for drawing
    // only after the attachments are in place.
    const GLuint name = bind_new_framebuffer();
    for (const auto &[point, format] : attachments)
      attach_renderbuffer(point, new_renderbuffer(format, 16, 8, samples));
    _vorn_BindFramebufferEXT(GL_DRAW_FRAMEBUFFER, 0);
    return name;
  }
  void blit_call_with(GLbitfield mask, GLenum filter) {
    // Both rectangles are 4 by 4 and fit inside the 16 by 8 buffers, so the region is never the
    // reason for an error in tests that use this helper.
    _vorn_BlitFramebufferEXT(0, 0, 4, 4, 0, 0, 4, 4, mask, filter);
  }
};

TEST_F(FboBlit, ChecksInOrderAndTheMaskHandedToTheDriver) {
  constexpr GLbitfield COLOUR = GL_COLOR_BUFFER_BIT, DEPTH = GL_DEPTH_BUFFER_BIT, STENCIL = GL_STENCIL_BUFFER_BIT;
  // The window has 24 depth bits and 8 stencil bits, so d24 and s8 match it, while d16 is the
  // deliberate mismatch.
  const std::pair<GLenum, GLenum> rgba{C0, GL_RGBA8}, d24{GL_DEPTH_ATTACHMENT_EXT, GL_DEPTH_COMPONENT24},
      d16{GL_DEPTH_ATTACHMENT_EXT, GL_DEPTH_COMPONENT16}, s8{GL_STENCIL_ATTACHMENT_EXT, GL_STENCIL_INDEX8};
  // Some rows fix the order of the checks. Depth with a linear filter and unequal sizes breaks two
  // rules, and the filter is the one reported. Otherwise, a bit whose buffer the read framebuffer
  // lacks is dropped without an error, but the filter check looks at the mask before that: colour
  // and depth with GL_LINEAR fail even with no depth to read, and the same mask with GL_NEAREST
  // passes on colour alone.
  const struct {
    const char *name;
    std::vector<std::pair<GLenum, GLenum>> read;
    GLbitfield mask;
    GLenum filter;
    GLenum error;
    std::string message;
    GLbitfield passed_mask;  // what reaches the driver when no error
  } rows[] = {
      {"incomplete read",
       {},
       COLOUR,
       GL_NEAREST,
       GL_INVALID_FRAMEBUFFER_OPERATION_EXT,
       "glBlitFramebufferEXT(incomplete draw/read buffers)",
       0},
      {"bad filter", {rgba}, COLOUR, GL_LINEAR_MIPMAP_LINEAR, GL_INVALID_ENUM, "glBlitFramebufferEXT(filter)", 0},
      {"bad mask", {rgba}, COLOUR | GL_ACCUM_BUFFER_BIT, GL_NEAREST, GL_INVALID_VALUE, "glBlitFramebufferEXT(mask)", 0},
      {"depth with linear, sizes unequal",
       {rgba, d16},
       DEPTH,
       GL_LINEAR,
       GL_INVALID_OPERATION,
       "glBlitFramebufferEXT(depth/stencil requires GL_NEAREST filter",
       0},
      {"depth sizes differ",
       {rgba, d16},
       DEPTH,
       GL_NEAREST,
       GL_INVALID_OPERATION,
       "glBlitFramebufferEXT(depth buffer size mismatch",
       0},
      {"stencil without a read stencil buffer", {rgba}, COLOUR | STENCIL, GL_NEAREST, GL_NO_ERROR, "", COLOUR},
      {"everything", {rgba, d24, s8}, COLOUR | DEPTH | STENCIL, GL_NEAREST, GL_NO_ERROR, "", COLOUR | DEPTH | STENCIL},
      {"no colour in the read framebuffer", {d24}, COLOUR | DEPTH, GL_NEAREST, GL_NO_ERROR, "", DEPTH},
      {"no depth in the read framebuffer",
       {rgba},
       COLOUR | DEPTH,
       GL_LINEAR,
       GL_INVALID_OPERATION,
       "glBlitFramebufferEXT(depth/stencil requires GL_NEAREST filter",
       0},
      {"no depth, nearest", {rgba}, COLOUR | DEPTH, GL_NEAREST, GL_NO_ERROR, "", COLOUR},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    const GLuint fb = read_from(r.read);
    // Taken from ReadBuffer because draw() returns the window once read_from is done.
    gl_framebuffer_record *read = ctx->ReadBuffer;
    // Limited to sources with a single attachment that is not colour slot 0. The row with no
    // attachments has to stay incomplete, so it must not get this treatment.
    if (r.read.size() == 1 && r.read[0].first != C0) {
      read->ReadBufferEnum = GL_NONE;  // a depth-only source is complete
      read->DrawBufferEnums[0] = GL_NONE;
    }
    // Cleared for each row, so the count below covers one blit only.
    blit = blit_call{};
    expect_error(r.error, r.message, [&] { blit_call_with(r.mask, r.filter); });
    // An error must stop the call before the driver is reached.
    EXPECT_EQ(blit.count, r.error ? 0 : 1);
    if (!r.error) {
      EXPECT_EQ(blit.mask, r.passed_mask);
      EXPECT_EQ(blit.filter, r.filter);
    }
    // Removes the row's read framebuffer while it is still bound, which returns the read binding
    // to the window.
    _vorn_DeleteFramebuffersEXT(1, &fb);
  }
}

TEST_F(FboBlit, MultisampleRulesAndTheExtensionFlag) {
  // Two samples and three channels: the rows below vary the window's side against this one source.
  const GLuint fb = read_from({{C0, GL_RGB8}}, 2);
  // The source has 2 samples. A window with 4 does not match. A window with 0 makes the blit a
  // resolve, where a region 4 wide may not be stretched to 8. With 2 on both sides the counts and
  // sizes agree, and only the difference in channels is left to refuse.
  const struct {
    int draw_samples;
    GLint dst_x1;
    GLenum error;
    const char *message;
  } rows[] = {
      {4, 4, GL_INVALID_OPERATION, "glBlitFramebufferEXT(mismatched samples"},
      {0, 8, GL_INVALID_OPERATION, "glBlitFramebufferEXT(bad src/dst multisample region sizes"},
      {2, 4, GL_INVALID_OPERATION, "glBlitFramebufferEXT(bad src/dst multisample pixel formats"},
  };
  for (const auto &r : rows) {
    // Changes only the sample count in the visual; the window's buffers are not made again.
    window->Visual.samples = r.draw_samples;
    // The window's buffers hold four channels, the read renderbuffer three.
    expect_error(r.error, r.message,
                 [&] { _vorn_BlitFramebufferEXT(0, 0, 4, 4, 0, 0, r.dst_x1, 4, GL_COLOR_BUFFER_BIT, GL_NEAREST); });
  }
  // Undone, with a matching source made next, so that the missing extension is the only reason
  // left for the last call to fail.
  window->Visual.samples = 0;
  _vorn_DeleteFramebuffersEXT(1, &fb);
  read_from({{C0, GL_RGBA8}});
  ctx->Extensions.EXT_framebuffer_blit = 0;
  expect_error(GL_INVALID_OPERATION, "glBlitFramebufferEXT", [&] { blit_call_with(GL_COLOR_BUFFER_BIT, GL_NEAREST); });
  // The count is not reset within this test, so 0 covers the three multisample calls as well as
  // the last one.
  EXPECT_EQ(blit.count, 0);
}

// Targets passed to the driver, in call order. It sits at file level for the same reason as the
// blit record.
struct mipmap_calls {
  std::vector<GLenum> targets;
} mipmaps;

// Replaces the driver's mipmap generation with a recorder, so no level images are made.
class FboMipmap : public FboTest {
 protected:
  void SetUp() override {
    FboTest::SetUp();
    mipmaps = mipmap_calls{};
    ctx->Driver.GenerateMipmap = [](gl_context *, GLenum target, gl_texture_record *) {
      mipmaps.targets.push_back(target);
    };
  }
};

TEST_F(FboMipmap, TargetsLevelsAndCubeFaces) {
  expect_error(GL_INVALID_ENUM, "glGenerateMipmapEXT(target)",
               [] { _vorn_GenerateMipmapEXT(GL_TEXTURE_RECTANGLE_ARB); });

  const GLuint tex = new_texture(GL_TEXTURE_2D, GL_TEXTURE_2D, 0, VORN_FORMAT_RGBA8888, 4, 4);
  gl_texture_record *obj = _vorn_find_texture_object(ctx, tex);
  // Read after the texture is set up, so that only the generate call can account for the step of
  // one checked below.
  const uint32_t stamp = ctx->Shared->TextureStateStamp;
  expect_error(GL_NO_ERROR, "", [] { _vorn_GenerateMipmapEXT(GL_TEXTURE_2D); });
  EXPECT_EQ(mipmaps.targets, std::vector<GLenum>{GL_TEXTURE_2D});
  EXPECT_EQ(ctx->Shared->TextureStateStamp, stamp + 1);
  EXPECT_TRUE(ctx->NewState & _NEW_BUFFERS);

  // With the highest level equal to the base there is nothing to generate. The call succeeds
  // without reaching the driver, so the list still holds just the first target.
  obj->LevelMax = obj->LevelBase;
  expect_error(GL_NO_ERROR, "", [] { _vorn_GenerateMipmapEXT(GL_TEXTURE_2D); });
  EXPECT_EQ(mipmaps.targets.size(), 1u);

  // Only one of the six faces has an image, which makes the cube map incomplete.
  const GLuint cube = new_texture(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, VORN_FORMAT_RGBA8888, 4, 4);
  expect_error(GL_INVALID_OPERATION, "glGenerateMipmap(incomplete cube map)",
               [] { _vorn_GenerateMipmapEXT(GL_TEXTURE_CUBE_MAP); });
  // The face names are consecutive values starting at positive X, so this loop adds the remaining
  // five faces.
  for (GLenum face = GL_TEXTURE_CUBE_MAP_NEGATIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; face++)
    add_image(cube, face, 0, VORN_FORMAT_RGBA8888, 4, 4);
  // Forgets the 2D call, so the count below is for the cube map alone.
  mipmaps.targets.clear();
  expect_error(GL_NO_ERROR, "", [] { _vorn_GenerateMipmapEXT(GL_TEXTURE_CUBE_MAP); });
  // One driver call per face, not one for the whole cube. This has to be an ASSERT, because front
  // and back may not be called on an empty vector.
  ASSERT_EQ(mipmaps.targets.size(), 6u);
  EXPECT_EQ(mipmaps.targets.front(), static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X));
  EXPECT_EQ(mipmaps.targets.back(), static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z));
}

}  // namespace
