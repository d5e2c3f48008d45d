// Framebuffer and renderbuffer objects through the entry points: names,
// binding, storage, parameter queries, attachments and deletion.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fbo_fixture.h"
#include "main/enums.h"
#include "main/hash.h"

namespace {

// Runs framebuffer and renderbuffer entry points against a context whose driver hooks are replaced
// by functions that count their calls. SetUp clears the shared hooks record and installs the
// hooks; a renderbuffer made through counting_renderbuffer carries counting_storage, so allocs
// counts the storage requests that get as far as the driver. The tests then make GL calls and
// compare three things: the error and message seen by expect_error, the fields of the context's
// objects, and the change in the counters. Refusals are mostly held in tables whose rows run in a
// loop, followed by a check that nothing was attached, bound or allocated on the way.
struct hook_log {
  int allocs = 0;
  int binds = 0;
  // Last draw framebuffer handed to the BindFramebuffer hook. It is a plain pointer for comparing
  // and holds no reference.
  gl_framebuffer_record *bound_draw = nullptr;
  int begin_rtt = 0;
  int end_rtt = 0;
  void *egl_image = nullptr;
} hooks;

// Counts the request and then forwards it to the software allocator, so the renderbuffer gets real
// storage and its fields can be checked. The count goes up before the allocation, so it counts
// attempts, not successes.
bool counting_storage(gl_context *ctx, gl_renderbuffer_record *rb, GLenum internal_format, GLuint w, GLuint h) {
  hooks.allocs++;
  return _vorn_soft_renderbuffer_storage(ctx, rb, internal_format, w, h);
}

// Builds the default renderbuffer and then swaps its allocation function. AllocStorage belongs to
// the object rather than to the context, which is why FailedStorageEmptiesTheRenderbuffer can
// later replace it for one renderbuffer alone.
gl_renderbuffer_record *counting_renderbuffer(gl_context *ctx, GLuint name) {
  gl_renderbuffer_record *rb = _vorn_default_new_renderbuffer(ctx, name);
  rb->AllocStorage = counting_storage;
  return rb;
}

class FboObjects : public FboTest {
 protected:
  // The base set-up runs first because the lines after it write through ctx. Clearing hooks here
  // matters because the record is a global: counts left by an earlier test would otherwise break
  // the exact comparisons below.
  void SetUp() override {
    FboTest::SetUp();
    hooks = hook_log{};
    ctx->Driver.NewRenderbuffer = counting_renderbuffer;
    // Keeps just the draw framebuffer; the read framebuffer in the last parameter is ignored. The
    // lambda needs no capture because hooks has namespace scope.
    ctx->Driver.BindFramebuffer = [](gl_context *, GLenum, gl_framebuffer_record *d, gl_framebuffer_record *) {
      hooks.binds++;
      hooks.bound_draw = d;
    };
    // The begin and end hooks count calls and do no rendering work. Tests compare differences
    // between two readings, since attaching, detaching and binding can each move these counters.
    ctx->Driver.BeginRenderToTexture = [](gl_context *, gl_framebuffer_record *, gl_fb_attachment_slot *) {
      hooks.begin_rtt++;
    };
    ctx->Driver.EndRenderToTexture = [](gl_context *, gl_fb_attachment_slot *) { hooks.end_rtt++; };
  }
  // The index is a BUFFER_ value, not a GL_COLOR_ATTACHMENT enum. The slot is looked up in
  // whatever draw() returns at the time of the call, so bind the framebuffer under test first.
  gl_fb_attachment_slot &slot(uint32_t index) { return draw()->Attachment[index]; }
};

// Generating a name only reserves it: the Is query stays false until a bind creates the object.
// Both object kinds follow the same rule, so one loop drives them through function wrappers.
TEST_F(FboObjects, GeneratedNamesAreReservedUntilTheFirstBind) {
  struct kind {
    // Serves twice: as the trace label for the row and as the message expected when the count is
    // negative.
    const char *gen_message;
    std::function<void(GLsizei, GLuint *)> gen;
    std::function<GLboolean(GLuint)> is;
    std::function<void(GLuint)> bind;
  } kinds[] = {
      {"glGenRenderbuffersEXT(n)", _vorn_GenRenderbuffersEXT, _vorn_IsRenderbufferEXT,
       [](GLuint n) { _vorn_BindRenderbufferEXT(GL_RENDERBUFFER_EXT, n); }},
      {"glGenFramebuffersEXT(n)", _vorn_GenFramebuffersEXT, _vorn_IsFramebufferEXT,
       [](GLuint n) { _vorn_BindFramebufferEXT(GL_FRAMEBUFFER_EXT, n); }},
  };
  for (const kind &k : kinds) {
    SCOPED_TRACE(k.gen_message);
    GLuint names[2] = {};
    expect_error(GL_NO_ERROR, "", [&] { k.gen(2, names); });
    ASSERT_NE(names[0], 0u);
    // Two names asked for in one call come back as a consecutive block, for example 1 and 2.
    EXPECT_EQ(names[1], names[0] + 1);
    EXPECT_FALSE(k.is(names[0]));
    EXPECT_FALSE(k.is(0));
    k.bind(names[0]);
    EXPECT_TRUE(k.is(names[0]));
    // Binding the first name must not create the second, although both came from the same call.
    EXPECT_FALSE(k.is(names[1]));
    // A count of -1 is refused with an error here, whereas
    // DeletingARenderbufferUnbindsAndDetachesIt shows a delete with a negative count passing
    // silently.
    expect_error(GL_INVALID_VALUE, k.gen_message, [&] { k.gen(-1, names); });
  }
}

TEST_F(FboObjects, UngeneratedNamesAreCreatedOnlyWithoutTheArbExtension) {
  struct {
    bool arb;
    GLenum error;
  } cases[] = {{false, GL_NO_ERROR}, {true, GL_INVALID_OPERATION}};
  // Each round needs a name that has no object yet. Round one creates 40 in both name tables;
  // reusing it in round two would bind an existing object, so the refusal under the ARB extension
  // has to be tried with 41.
  GLuint name = 40;
  for (const auto &c : cases) {
    ctx->Extensions.ARB_framebuffer_object = c.arb;
    expect_error(c.error, "glBindRenderbuffer(buffer)", [&] { _vorn_BindRenderbufferEXT(GL_RENDERBUFFER_EXT, name); });
    EXPECT_EQ(_vorn_IsRenderbufferEXT(name), !c.arb);
    expect_error(c.error, "glBindFramebuffer(buffer)", [&] { _vorn_BindFramebufferEXT(GL_FRAMEBUFFER_EXT, name); });
    EXPECT_EQ(_vorn_IsFramebufferEXT(name), !c.arb);
    // The second round's binds are refused, so renderbuffer 40 from the first round is still the
    // current one when its reference count is checked after the loop.
    ++name;
  }
  // A created renderbuffer is held by the name table and the binding.
  EXPECT_EQ(ctx->Fbo.CurrentRenderbuffer->RefCount, 2);
}

// A refused bind must leave the window framebuffer bound and must not reach the driver hook. Each
// row prepares its own condition in setup and then makes a single call.
TEST_F(FboObjects, BindRefusals) {
  struct {
    std::function<void()> setup;
    std::function<void()> call;
    GLenum error;
    const char *message;
  } cases[] = {
      {[] {}, [] { _vorn_BindRenderbufferEXT(GL_FRAMEBUFFER_EXT, 0); }, GL_INVALID_ENUM,
       "glBindRenderbufferEXT(target)"},
      {[] {}, [] { _vorn_BindFramebufferEXT(GL_RENDERBUFFER_EXT, 0); }, GL_INVALID_ENUM,
       "glBindFramebufferEXT(target)"},
      {[&] { ctx->Extensions.EXT_framebuffer_blit = 0; }, [] { _vorn_BindFramebufferEXT(GL_READ_FRAMEBUFFER, 0); },
       GL_INVALID_ENUM, "glBindFramebufferEXT(target)"},
      {[&] { ctx->Extensions.EXT_framebuffer_object = 0; }, [] { _vorn_BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0); },
       GL_INVALID_OPERATION, "glBindFramebufferEXT(unsupported)"},
      {[&] { begin_primitive(); }, [] { _vorn_BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0); }, GL_INVALID_OPERATION,
       "Inside glBegin/glEnd"},
  };
  // The state is put back after each row so that a disabled extension or an open primitive cannot
  // cause the next row's error. end_primitive therefore also runs for rows that never began one.
  for (const auto &c : cases) {
    c.setup();
    expect_error(c.error, c.message, c.call);
    EXPECT_EQ(draw(), window.get());
    EXPECT_EQ(hooks.binds, 0);
    end_primitive();
    ctx->Extensions.EXT_framebuffer_object = 1;
    ctx->Extensions.EXT_framebuffer_blit = 1;
  }
}

// Follows the draw and read bindings as they part: first both move to the new framebuffer, then
// the read side returns to the window, then the draw side.
TEST_F(FboObjects, SplitBindingsMoveSeparatelyAndTellTheDriver) {
  const GLuint name = bind_new_framebuffer();
  gl_framebuffer_record *fb = _vorn_find_framebuffer_by_name(ctx, name);
  EXPECT_EQ(ctx->DrawBuffer, fb);
  EXPECT_EQ(ctx->ReadBuffer, fb);
  // Binding to the combined target moves both bindings but calls the hook once.
  EXPECT_EQ(hooks.binds, 1);
  EXPECT_TRUE(ctx->NewState & _NEW_BUFFERS);
  _vorn_BindFramebufferEXT(GL_READ_FRAMEBUFFER, 0);
  EXPECT_EQ(ctx->DrawBuffer, fb);
  EXPECT_EQ(ctx->ReadBuffer, window.get());
  _vorn_BindFramebufferEXT(GL_DRAW_FRAMEBUFFER, name);  // unchanged: no hook
  // One call for the first bind and one for moving the read side make two. The bind just above
  // asks for the framebuffer that is already the draw buffer, so it adds nothing.
  EXPECT_EQ(hooks.binds, 2);
  _vorn_BindFramebufferEXT(GL_DRAW_FRAMEBUFFER, 0);
  EXPECT_EQ(hooks.bound_draw, window.get());
}

TEST_F(FboObjects, StorageRefusals) {
  // A size of 0 by 0 leaves a renderbuffer bound without asking for storage, as the zero
  // allocation count further down confirms. Having one bound matters, because otherwise the rows
  // could fail for lack of a renderbuffer instead of for their own bad argument.
  new_renderbuffer(GL_RGBA8, 0, 0);
  struct {
    std::function<void()> call;
    GLenum error;
    const char *message;
  } cases[] = {
      {[] { _vorn_RenderbufferStorageEXT(GL_TEXTURE_2D, GL_RGBA8, 4, 4); }, GL_INVALID_ENUM,
       "glRenderbufferStorage(target)"},
      {[] { _vorn_RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_LUMINANCE8, 4, 4); }, GL_INVALID_ENUM,
       "glRenderbufferStorage(internalFormat)"},
      {[] { _vorn_RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, 0, 4); }, GL_INVALID_VALUE,
       "glRenderbufferStorage(width)"},
      {[] { _vorn_RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, 16385, 4); }, GL_INVALID_VALUE,
       "glRenderbufferStorage(width)"},
      {[] { _vorn_RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, 4, -1); }, GL_INVALID_VALUE,
       "glRenderbufferStorage(height)"},
      {[] { _vorn_RenderbufferStorageMultisample(GL_RENDERBUFFER_EXT, 5, GL_RGBA8, 4, 4); }, GL_INVALID_VALUE,
       "RenderbufferStorageMultisample(samples)"},
      {[] { _vorn_RenderbufferStorageMultisample(GL_RENDERBUFFER_EXT, -1, GL_RGBA8, 4, 4); }, GL_INVALID_VALUE,
       "RenderbufferStorageMultisample(samples)"},
      {[] { _vorn_RenderbufferStorageMultisample(GL_RENDERBUFFER_EXT, 0, 0x1234, 4, 4); }, GL_INVALID_ENUM,
       "RenderbufferStorageMultisample(internalFormat)"},
  };
  for (const auto &c : cases)
    expect_error(c.error, c.message, c.call);
  // The packed depth-stencil format is accepted only while its extension is on. With the extension
  // off it is refused exactly like an unknown internal format.
  ctx->Extensions.EXT_packed_depth_stencil = 0;
  expect_error(GL_INVALID_ENUM, "glRenderbufferStorage(internalFormat)",
               [] { _vorn_RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, 4, 4); });
  // Checked after all the argument errors: each of them has to be caught before AllocStorage is
  // called.
  EXPECT_EQ(hooks.allocs, 0);
  // This comes last since it removes the binding that the earlier rows rely on. The arguments are
  // now valid, so the error can come only from having no renderbuffer bound.
  _vorn_BindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
  expect_error(GL_INVALID_OPERATION, "glRenderbufferStorage",
               [] { _vorn_RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, 4, 4); });
}

// A storage call with the same internal format and size as before returns without allocating. The
// sample count takes no part in that comparison.
TEST_F(FboObjects, UnchangedStorageSkipsTheAllocationEvenForOtherSampleCounts) {
  new_renderbuffer(GL_RGBA8, 8, 4);
  ASSERT_EQ(hooks.allocs, 1);
  gl_renderbuffer_record *rb = ctx->Fbo.CurrentRenderbuffer;
  EXPECT_EQ(rb->Width, 8u);
  EXPECT_EQ(rb->InternalFormat, static_cast<GLenum>(GL_RGBA8));
  EXPECT_EQ(rb->_BaseFormat, static_cast<GLenum>(GL_RGBA));
  // Set to zero so that the next check counts the flushes of one call, not those of the set-up.
  flushes = 0;
  // Only the sample count differs from the existing 8 by 4 RGBA8 storage. The call still flushes
  // once, but allocs stays at 1 and SampleCount keeps its 0 instead of becoming 2.
  _vorn_RenderbufferStorageMultisample(GL_RENDERBUFFER_EXT, 2, GL_RGBA8, 8, 4);
  EXPECT_EQ(hooks.allocs, 1);
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(rb->SampleCount, 0);
  // Same size but a new format, so the shortcut does not apply: allocs goes to 2 and the base
  // format is derived again.
  _vorn_RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT16, 8, 4);
  EXPECT_EQ(hooks.allocs, 2);
  EXPECT_EQ(rb->_BaseFormat, static_cast<GLenum>(GL_DEPTH_COMPONENT));
}

TEST_F(FboObjects, FailedStorageEmptiesTheRenderbuffer) {
  // Starts with a non-zero size, format and sample count, so that each zero checked below must
  // come from the failed call and not from a fresh object.
  new_renderbuffer(GL_RGBA8, 8, 4, 2);
  gl_renderbuffer_record *rb = ctx->Fbo.CurrentRenderbuffer;
  // Replaces the counting allocator on this object with one that reports failure and touches no
  // field, which leaves the clearing to the caller.
  rb->AllocStorage = [](gl_context *, gl_renderbuffer_record *, GLenum, GLuint, GLuint) { return false; };
  // Format and size both differ from the current storage. An identical request would be skipped as
  // unchanged and would never reach the failing allocator.
  _vorn_RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGB8, 4, 4);
  EXPECT_EQ(rb->Width, 0u);
  EXPECT_EQ(rb->Height, 0u);
  EXPECT_EQ(rb->InternalFormat, 0u);
  EXPECT_EQ(rb->_BaseFormat, 0u);
  EXPECT_EQ(rb->SampleCount, 0);
  EXPECT_EQ(rb->Format, static_cast<uint32_t>(VORN_FORMAT_NONE));
}

// The framebuffer caches its completeness result, so new storage for an attached renderbuffer has
// to drop it. A status of 0 means not yet known, and the next query works it out again.
TEST_F(FboObjects, StorageOfAnAttachedRenderbufferInvalidatesItsFramebuffers) {
  const GLuint rb = new_renderbuffer(GL_RGBA8, 4, 4);
  bind_new_framebuffer();
  attach_renderbuffer(GL_COLOR_ATTACHMENT0_EXT, rb);
  EXPECT_EQ(_vorn_CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
  _vorn_RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, 8, 8);
  EXPECT_EQ(draw()->CompletenessStatus, 0u);
  EXPECT_EQ(_vorn_CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
  // The framebuffer's own size comes from its attachment: it was 4 while the renderbuffer was 4 by
  // 4 and becomes 8 after the second check.
  EXPECT_EQ(draw()->Width, 8u);
}

TEST_F(FboObjects, RenderbufferParameterQueries) {
  // A depth-stencil format lets one object answer both ways: 24 and 8 for the components it has
  // and 0 for red, which it lacks. The size 6 by 3 is uneven so that swapped width and height
  // would show.
  new_renderbuffer(GL_DEPTH24_STENCIL8_EXT, 6, 3, 2);
  struct {
    GLenum pname;
    GLint value;
  } rows[] = {
      {GL_RENDERBUFFER_WIDTH_EXT, 6},
      {GL_RENDERBUFFER_HEIGHT_EXT, 3},
      {GL_RENDERBUFFER_INTERNAL_FORMAT_EXT, GL_DEPTH24_STENCIL8_EXT},
      {GL_RENDERBUFFER_RED_SIZE_EXT, 0},
      {GL_RENDERBUFFER_DEPTH_SIZE_EXT, 24},
      {GL_RENDERBUFFER_STENCIL_SIZE_EXT, 8},
  };
  for (const auto &r : rows) {
    // Starts at -1, a value no row expects, so a query that writes nothing fails the comparison.
    GLint v = -1;
    expect_error(GL_NO_ERROR, "", [&] { _vorn_GetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, r.pname, &v); });
    EXPECT_EQ(v, r.value) << std::hex << r.pname;
  }
  GLint v = -1;
  expect_error(GL_INVALID_ENUM, "glGetRenderbufferParameterivEXT(target)",
               [&] { _vorn_GetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_SAMPLES, &v); });
  // The sample count can be queried only with the ARB extension: the same call is refused just
  // above and returns 2 here.
  ctx->Extensions.ARB_framebuffer_object = 1;
  _vorn_GetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_SAMPLES, &v);
  EXPECT_EQ(v, 2);
  expect_error(GL_INVALID_ENUM, "glGetRenderbufferParameterivEXT(target)",
               [&] { _vorn_GetRenderbufferParameterivEXT(GL_TEXTURE_2D, GL_RENDERBUFFER_WIDTH_EXT, &v); });
  _vorn_BindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
  expect_error(GL_INVALID_OPERATION, "glGetRenderbufferParameterivEXT",
               [&] { _vorn_GetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, &v); });
}

TEST_F(FboObjects, FramebufferRenderbufferRefusals) {
  const GLuint colour = new_renderbuffer(GL_RGBA8, 4, 4);
  // This name is generated but never bound, so it has no renderbuffer object behind it. The table
  // uses it to tell a reserved name, which gives GL_INVALID_VALUE, from the unknown name 99, which
  // gives GL_INVALID_OPERATION.
  GLuint reserved = 0;
  _vorn_GenRenderbuffersEXT(1, &reserved);
  struct {
    // Chooses between the user framebuffer and the window, which accepts no attachments.
    bool user_fb;
    GLenum target, attachment, rb_target;
    GLuint rb;
    GLenum error;
    // A string rather than a char pointer, because two rows build their text at run time from an
    // enum name and from the generated number.
    std::string message;
  } cases[] = {
      {true, GL_TEXTURE_2D, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour, GL_INVALID_ENUM,
       "glFramebufferRenderbufferEXT(target)"},
      {true, GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, colour, GL_INVALID_ENUM,
       "glFramebufferRenderbufferEXT(renderbufferTarget)"},
      {false, GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour, GL_INVALID_OPERATION,
       "glFramebufferRenderbufferEXT"},
      {true, GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + 8, GL_RENDERBUFFER_EXT, colour, GL_INVALID_ENUM,
       std::string("glFramebufferRenderbufferEXT(invalid attachment ") +
           _vorn_enum_to_string(GL_COLOR_ATTACHMENT0_EXT + 8) + ")"},
      {true, GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 99, GL_INVALID_OPERATION,
       "glFramebufferRenderbufferEXT(non-existant renderbuffer 99)"},
      {true, GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, reserved, GL_INVALID_VALUE,
       "glFramebufferRenderbufferEXT(renderbuffer " + std::to_string(reserved) + ")"},
      {true, GL_FRAMEBUFFER_EXT, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER_EXT, colour, GL_INVALID_OPERATION,
       "glFramebufferRenderbufferEXT(renderbuffer is not DEPTH_STENCIL format)"},
  };
  const GLuint fb = bind_new_framebuffer();
  for (const auto &c : cases) {
    // Bound again for each row, since the row that needs the window would otherwise leave it bound
    // for those after it.
    _vorn_BindFramebufferEXT(GL_FRAMEBUFFER_EXT, c.user_fb ? fb : 0);
    expect_error(c.error, c.message,
                 [&] { _vorn_FramebufferRenderbufferEXT(c.target, c.attachment, c.rb_target, c.rb); });
  }
  // Returns to the user framebuffer before looking at the slots; an empty Type in each of them
  // shows that no refused call attached anything part-way.
  _vorn_BindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb);
  for (const gl_fb_attachment_slot &s : draw()->Attachment)
    EXPECT_EQ(s.Type, 0u);
}

// One call on the combined attachment point stores the same renderbuffer in two slots, and each
// slot holds its own reference.
TEST_F(FboObjects, DepthStencilAttachmentFillsBothSlotsAndDetachClearsOnlyDepth) {
  const GLuint ds = new_renderbuffer(GL_DEPTH24_STENCIL8_EXT, 4, 4);
  bind_new_framebuffer();
  attach_renderbuffer(GL_DEPTH_STENCIL_ATTACHMENT, ds);
  gl_renderbuffer_record *rb = _vorn_find_renderbuffer_by_name(ctx, ds);
  EXPECT_EQ(slot(BUFFER_DEPTH).Renderbuffer, rb);
  EXPECT_EQ(slot(BUFFER_STENCIL).Renderbuffer, rb);
  EXPECT_EQ(slot(BUFFER_STENCIL).Type, static_cast<GLenum>(GL_RENDERBUFFER_EXT));
  EXPECT_TRUE(rb->EverAttached);
  EXPECT_EQ(rb->RefCount, 4);  // table, binding, two slots
  EXPECT_TRUE(draw()->Visual.haveDepthBuffer);
  // Attaching name 0 is the way to detach. Through the combined point it empties the depth slot,
  // while the stencil slot goes on holding the renderbuffer and its reference.
  attach_renderbuffer(GL_DEPTH_STENCIL_ATTACHMENT, 0);
  EXPECT_EQ(slot(BUFFER_DEPTH).Type, 0u);
  EXPECT_EQ(slot(BUFFER_STENCIL).Renderbuffer, rb);
}

TEST_F(FboObjects, DeletingARenderbufferUnbindsAndDetachesIt) {
  const GLuint rb = new_renderbuffer(GL_RGBA8, 4, 4);
  bind_new_framebuffer();
  attach_renderbuffer(GL_COLOR_ATTACHMENT0_EXT, rb);
  // The same renderbuffer sits in two slots, so the delete has to search all attachments and not
  // stop at the first match.
  attach_renderbuffer(GL_COLOR_ATTACHMENT1_EXT, rb);
  // Fills in the cached status first. Without this call the status could already be 0, and the
  // check after the delete would prove nothing.
  _vorn_CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
  expect_error(GL_NO_ERROR, "", [&] { _vorn_DeleteRenderbuffersEXT(1, &rb); });
  EXPECT_EQ(ctx->Fbo.CurrentRenderbuffer, nullptr);
  EXPECT_EQ(slot(BUFFER_COLOR0).Type, 0u);
  EXPECT_EQ(slot(BUFFER_COLOR0 + 1).Renderbuffer, nullptr);
  EXPECT_EQ(draw()->CompletenessStatus, 0u);
  EXPECT_FALSE(_vorn_IsRenderbufferEXT(rb));
  // Negative counts delete nothing and report nothing.
  expect_error(GL_NO_ERROR, "", [&] { _vorn_DeleteRenderbuffersEXT(-1, &rb); });
}

TEST_F(FboObjects, DeletingABoundFramebufferReturnsToTheWindow) {
  for (bool blit : {true, false}) {
    ctx->Extensions.EXT_framebuffer_blit = blit;
    const GLuint fb = bind_new_framebuffer();
    // Creating and binding the framebuffer has already called the hook, so the count starts afresh
    // to cover only the delete.
    hooks.binds = 0;
    _vorn_DeleteFramebuffersEXT(1, &fb);
    EXPECT_EQ(ctx->DrawBuffer, window.get());
    EXPECT_EQ(ctx->ReadBuffer, window.get());
    // With the blit extension the draw and read bindings return to the window in two hook calls;
    // without it, one call moves them together.
    EXPECT_EQ(hooks.binds, blit ? 2 : 1);
    EXPECT_FALSE(_vorn_IsFramebufferEXT(fb));
  }
}

// Covers the texture attachment calls one bad argument at a time. The textures and the framebuffer
// are valid, so a row fails only for the reason its message names.
TEST_F(FboObjects, FramebufferTextureRefusals) {
  const GLuint tex2d = new_texture(GL_TEXTURE_2D, GL_TEXTURE_2D, 0, VORN_FORMAT_RGBA8888, 4, 4);
  const GLuint tex3d = new_texture(GL_TEXTURE_3D, GL_TEXTURE_3D, 0, VORN_FORMAT_RGBA8888, 4, 4, 4);
  const GLuint array = new_texture(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_2D_ARRAY_EXT, 0, VORN_FORMAT_RGBA8888, 4, 4);
  const GLuint fb = bind_new_framebuffer();
  // The largest size of a 3D texture is two to the power of its level count less one; with 9
  // levels, for instance, that is 256. Offsets run from 0, so max_z itself is the first one out of
  // range.
  const GLint max_z = 1 << (ctx->Const.Max3DTextureLevels - 1);
  // Valid layers are 0 to layers - 1. The table tries the values just outside both ends, layers
  // and -1.
  const auto layers = static_cast<GLint>(ctx->Const.MaxArrayTextureLayers);
  constexpr GLenum C0 = GL_COLOR_ATTACHMENT0_EXT, FB = GL_FRAMEBUFFER_EXT;
  // Two messages carry the offending enum in hexadecimal: 0x806f is the GL_TEXTURE_3D and 0xde1
  // the GL_TEXTURE_2D passed in those rows.
  struct {
    std::function<void()> call;
    GLenum error;
    std::string message;
    // Defaults to the user framebuffer. A single row sets it, to show that the window takes no
    // texture attachments.
    bool window = false;
  } cases[] = {
      {[&] { _vorn_FramebufferTexture1DEXT(FB, C0, GL_TEXTURE_2D, tex2d, 0); }, GL_INVALID_ENUM,
       "glFramebufferTexture1DEXT(textarget)"},
      {[&] { _vorn_FramebufferTexture2DEXT(FB, C0, GL_TEXTURE_3D, tex3d, 0); }, GL_INVALID_OPERATION,
       "glFramebufferTexture2DEXT(textarget=0x806f)"},
      {[&] { _vorn_FramebufferTexture3DEXT(FB, C0, GL_TEXTURE_2D, tex2d, 0, 0); }, GL_INVALID_ENUM,
       "glFramebufferTexture3DEXT(textarget)"},
      {[&] { _vorn_FramebufferTexture2DEXT(GL_TEXTURE_2D, C0, GL_TEXTURE_2D, tex2d, 0); }, GL_INVALID_ENUM,
       "glFramebufferTexture2DEXT(target=0xde1)"},
      {[&] { _vorn_FramebufferTexture2DEXT(FB, C0, GL_TEXTURE_2D, tex2d, 0); }, GL_INVALID_OPERATION,
       "glFramebufferTexture2DEXT", true},
      {[&] { _vorn_FramebufferTexture2DEXT(FB, C0, GL_TEXTURE_2D, 77, 0); }, GL_INVALID_OPERATION,
       "glFramebufferTexture2DEXT(non existant texture)"},
      {[&] { _vorn_FramebufferTexture2DEXT(FB, C0, GL_TEXTURE_RECTANGLE_ARB, tex2d, 0); }, GL_INVALID_OPERATION,
       "glFramebufferTexture2DEXT(texture target mismatch)"},
      {[&] { _vorn_FramebufferTextureLayerEXT(FB, C0, tex2d, 0, 0); }, GL_INVALID_OPERATION,
       "glFramebufferTextureLayerEXT(texture target mismatch)"},
      {[&] { _vorn_FramebufferTexture3DEXT(FB, C0, GL_TEXTURE_3D, tex3d, 0, max_z); }, GL_INVALID_VALUE,
       "glFramebufferTexture3DEXT(zoffset)"},
      {[&] { _vorn_FramebufferTextureLayerEXT(FB, C0, array, 0, layers); }, GL_INVALID_VALUE,
       "glFramebufferTextureLayerEXT(layer)"},
      {[&] { _vorn_FramebufferTextureLayerEXT(FB, C0, array, 0, -1); }, GL_INVALID_VALUE,
       "glFramebufferTextureLayerEXT(layer)"},
      {[&] { _vorn_FramebufferTexture2DEXT(FB, C0, GL_TEXTURE_2D, tex2d, 15); }, GL_INVALID_VALUE,
       "glFramebufferTexture2DEXT(level)"},
      {[&] { _vorn_FramebufferTexture2DEXT(FB, GL_COLOR_ATTACHMENT0_EXT + 8, GL_TEXTURE_2D, tex2d, 0); },
       GL_INVALID_ENUM, "glFramebufferTexture2DEXT(attachment)"},
      {[&] { _vorn_FramebufferTextureARB(FB, C0, tex2d, 0); }, GL_INVALID_OPERATION,
       "glFramebufferTextureARB not implemented!"},
      {[&] { _vorn_FramebufferTextureFaceARB(FB, C0, tex2d, 0, GL_TEXTURE_CUBE_MAP_POSITIVE_X); }, GL_INVALID_OPERATION,
       "glFramebufferTextureFaceARB not implemented!"},
  };
  for (const auto &c : cases) {
    _vorn_BindFramebufferEXT(GL_FRAMEBUFFER_EXT, c.window ? 0 : fb);
    expect_error(c.error, c.message, c.call);
  }
  _vorn_BindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb);
  for (const gl_fb_attachment_slot &s : draw()->Attachment)
    EXPECT_EQ(s.Type, 0u);
  // No refused attachment may have told the driver to start rendering to a texture.
  EXPECT_EQ(hooks.begin_rtt, 0);
}

TEST_F(FboObjects, TextureAttachmentsByLevelFaceAndLayer) {
  // The cube map gets just one image, on the negative Y face at level 1. Attaching that face
  // starts rendering, whereas the positive X face has no image and can be attached but begins
  // nothing.
  const GLuint cube = new_texture(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 1, VORN_FORMAT_RGBA8888, 2, 2);
  const GLuint tex3d = new_texture(GL_TEXTURE_3D, GL_TEXTURE_3D, 0, VORN_FORMAT_RGBA8888, 4, 4, 4);
  bind_new_framebuffer();
  constexpr GLenum FB = GL_FRAMEBUFFER_EXT;
  struct {
    std::function<void()> call;
    // The face counts from GL_TEXTURE_CUBE_MAP_POSITIVE_X, so negative Y is 3. The slice is the z
    // offset or the layer, depending on the call, and stays 0 for cube faces.
    uint32_t slot, level, face, slice;
    GLuint texture;
    int begins;  // Begin calls the attachment makes (an image exists)
  } cases[] = {
      {[&] { _vorn_FramebufferTexture2DEXT(FB, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, cube, 1); },
       BUFFER_COLOR0, 1, 3, 0, cube, 1},
      {[&] { _vorn_FramebufferTexture2DEXT(FB, GL_COLOR_ATTACHMENT1_EXT, GL_TEXTURE_CUBE_MAP_POSITIVE_X, cube, 1); },
       BUFFER_COLOR0 + 1, 1, 0, 0, cube, 0},
      {[&] { _vorn_FramebufferTexture3DEXT(FB, GL_COLOR_ATTACHMENT2_EXT, GL_TEXTURE_3D, tex3d, 0, 3); },
       BUFFER_COLOR0 + 2, 0, 0, 3, tex3d, 1},
      {[&] { _vorn_FramebufferTextureLayerEXT(FB, GL_COLOR_ATTACHMENT3_EXT, tex3d, 0, 2); }, BUFFER_COLOR0 + 3, 0, 0, 2,
       tex3d, 1},
  };
  for (const auto &c : cases) {
    // The counter runs on across rows, so each row is judged by its own increase.
    const int before = hooks.begin_rtt;
    expect_error(GL_NO_ERROR, "", c.call);
    const gl_fb_attachment_slot &s = slot(c.slot);
    EXPECT_EQ(s.Type, static_cast<GLenum>(GL_TEXTURE));
    EXPECT_EQ(s.Texture, _vorn_find_texture_object(ctx, c.texture));
    EXPECT_EQ(s.Level, c.level);
    EXPECT_EQ(s.Face, c.face);
    EXPECT_EQ(s.Slice, c.slice);
    EXPECT_EQ(hooks.begin_rtt - before, c.begins);
    EXPECT_TRUE(s.Texture->IsRenderTarget);
  }
  // Re-attaching the same texture ends its rendering once; texture 0 clears.
  const int ends = hooks.end_rtt;
  _vorn_FramebufferTextureLayerEXT(FB, GL_COLOR_ATTACHMENT3_EXT, tex3d, 0, 1);
  EXPECT_EQ(hooks.end_rtt, ends + 1);
  // Texture name 0 detaches whatever the slot holds. The old attachment had an image, so its
  // rendering is ended first, which makes the second end call since the count was taken.
  _vorn_FramebufferTexture2DEXT(FB, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
  EXPECT_EQ(slot(BUFFER_COLOR0).Type, 0u);
  EXPECT_EQ(slot(BUFFER_COLOR0).Texture, nullptr);
  EXPECT_EQ(hooks.end_rtt, ends + 2);
  // Binding the framebuffer for drawing begins rendering to attached images.
  const GLuint name = draw()->Name;
  _vorn_BindFramebufferEXT(FB, 0);
  // Read after the window is bound, so that only the bind that follows is counted.
  const int begins = hooks.begin_rtt;
  _vorn_BindFramebufferEXT(FB, name);
  // Two of the four slots qualify: colour 2 and colour 3 hold images of the 3D texture. Colour 0
  // was cleared above, and colour 1 holds a cube face without an image.
  EXPECT_EQ(hooks.begin_rtt, begins + 2);
}

TEST_F(FboObjects, DeletingAnAttachedTextureClearsItsSlots) {
  const GLuint tex = new_texture(GL_TEXTURE_2D, GL_TEXTURE_2D, 0, VORN_FORMAT_RGBA8888, 4, 4);
  bind_new_framebuffer();
  _vorn_FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0);
  // A second slot with the same texture checks that the delete clears every attachment of it,
  // ending the rendering once per slot.
  _vorn_FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT1_EXT, GL_TEXTURE_2D, tex, 0);
  ASSERT_EQ(slot(BUFFER_COLOR0).Texture, _vorn_find_texture_object(ctx, tex));
  const int ends = hooks.end_rtt;
  _vorn_DeleteTextures(1, &tex);
  EXPECT_EQ(hooks.end_rtt, ends + 2);
  for (uint32_t i : {uint32_t{BUFFER_COLOR0}, uint32_t{BUFFER_COLOR0 + 1}}) {
    EXPECT_EQ(slot(i).Type, 0u);
    EXPECT_EQ(slot(i).Texture, nullptr);
    // An emptied slot counts as complete, so that it does not by itself make the framebuffer
    // incomplete.
    EXPECT_TRUE(slot(i).SlotComplete);
  }
  EXPECT_EQ(_vorn_find_texture_object(ctx, tex), nullptr);
}

TEST_F(FboObjects, EglImageStorageAndBeginEndRefusals) {
  // Any non-null address serves as the image handle here, because the hook just stores the pointer
  // and never looks behind it.
  GLeglImageOES image = &hooks;
  ctx->Driver.EGLImageTargetRenderbufferStorage = [](gl_context *, gl_renderbuffer_record *, void *img) {
    hooks.egl_image = img;
  };
  // The refusals go in order: first the missing extension, then a wrong target, then no bound
  // renderbuffer. Each step removes one cause, so the next error can only be the following one.
  expect_error(GL_INVALID_OPERATION, "glEGLImageTargetRenderbufferStorageOES(unsupported)",
               [&] { _vorn_EGLImageTargetRenderbufferStorageOES(GL_RENDERBUFFER_EXT, image); });
  ctx->Extensions.OES_EGL_image = 1;
  expect_error(GL_INVALID_ENUM, "EGLImageTargetRenderbufferStorageOES",
               [&] { _vorn_EGLImageTargetRenderbufferStorageOES(GL_TEXTURE_2D, image); });
  expect_error(GL_INVALID_OPERATION, "EGLImageTargetRenderbufferStorageOES",
               [&] { _vorn_EGLImageTargetRenderbufferStorageOES(GL_RENDERBUFFER_EXT, image); });
  // Binding a renderbuffer, even one without storage, is the last thing the call needs before it
  // hands the image to the driver.
  new_renderbuffer(GL_RGBA8, 0, 0);
  _vorn_EGLImageTargetRenderbufferStorageOES(GL_RENDERBUFFER_EXT, image);
  EXPECT_EQ(hooks.egl_image, image);

  begin_primitive();
  // Zero at the start, so that the final check can tell whether the refused generate call wrote a
  // name.
  GLuint name = 0;
  // The entry points have to refuse before doing any work while a primitive is open. The status
  // query has a result to give as well, and it returns 0 along with the error.
  const std::function<void()> calls[] = {
      [&] { _vorn_GenRenderbuffersEXT(1, &name); },
      [&] { _vorn_BindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0); },
      [&] { _vorn_DeleteFramebuffersEXT(1, &name); },
      [&] { _vorn_RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, 2, 2); },
      [&] { _vorn_FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0); },
      [&] { _vorn_GenerateMipmapEXT(GL_TEXTURE_2D); },
      [&] { EXPECT_EQ(_vorn_CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), 0u); },
  };
  for (const auto &call : calls)
    expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", call);
  EXPECT_EQ(name, 0u);
}

}  // namespace
