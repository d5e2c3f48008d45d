// The DRI layer's shared utilities and the screen/drawable/context records'
// life cycle with a driver-hook table of the test's own.
#include "dri/common/dri_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "dri/common/dri_extension_functions.h"
#include "main/mtypes.h"
#include "vorn_dri/glapi.h"

namespace {

// The table ends at the entry with a null name. A name counts when it occurs as a substring of the
// given text, so "batch" turns on "bat", and the bits of all matching names are ORed together. A
// null or empty text gives 0.
TEST(DriParseDebugFlags, SubstringsAndAll) {
  static const dri_debug_control kFlags[] = {{"bat", 0x80},      {"sync", 0x2000}, {"sing", 0x400000},
                                             {"thre", 0x400000}, {"tex", 0x1},     {nullptr, 0}};
  EXPECT_EQ(driParseDebugFlags(nullptr, kFlags), 0u);
  EXPECT_EQ(driParseDebugFlags("", kFlags), 0u);
  EXPECT_EQ(driParseDebugFlags("batch,sync", kFlags), 0x80u | 0x2000u);
  // Any name occurring anywhere counts: "texture" holds "tex".
  EXPECT_EQ(driParseDebugFlags("texture", kFlags), 0x1u);
  EXPECT_EQ(driParseDebugFlags("all", kFlags), 0x80u | 0x2000u | 0x400000u | 0x1u);
  // "all" is special only as the whole text. Inside a list it is one more word that matches no
  // table name, so "bat" alone adds its bit.
  EXPECT_EQ(driParseDebugFlags("all,bat", kFlags), 0x80u);
}

// Each extension's entry points join the dispatch layer's slots: a later
// registration of one of their names alone finds the slot they joined.
TEST(DriInitExtensionList, KnownListedAndCoreAliasNamesJoinTheirSlots) {
  // Registers one name alone and returns the slot it gets. An unknown name would get a slot too,
  // so a join shows only by comparing the number with a fixed slot or another name's.
  auto slot_of = [](const char *name) {
    const char *names[] = {name, nullptr};
    return _glapi_add_dispatch(names, "");
  };
  // The first call resolves the extensions any context may reach.
  const dri_extension_entry none[] = {{nullptr, nullptr}};
  driInitExtensionList(nullptr, none, false);
  EXPECT_EQ(slot_of("glDeleteTexturesEXT"), 327);  // GL_EXT_texture_object, glDeleteTextures's slot
  EXPECT_EQ(slot_of("glIsTextureEXT"), 330);

  const dri_extension_entry listed[] = {
      {"GL_ATI_separate_stencil", GL_ATI_separate_stencil_functions},
      {"GL_ARB_shading_language_100", GL_ARB_shading_language_100_functions},  // an empty list
      {nullptr, nullptr}};
  driInitExtensionList(nullptr, listed, false);
  const int separate = slot_of("glStencilOpSeparate");
  EXPECT_GE(separate, 408);  // a run-time slot
  EXPECT_EQ(slot_of("glStencilOpSeparateATI"), separate);

  // No list: the EXT and SGI twins of the static functions.
  driInitExtensionList(nullptr, nullptr, false);
  EXPECT_EQ(slot_of("glGetColorTableSGI"), 343);
  EXPECT_EQ(slot_of("glGetConvolutionFilterEXT"), 356);
}

TEST(DriRendererString, ChipDateAgpAndCpu) {
  char buffer[256];
  const unsigned n = driRendererString(buffer, "Intel(R) G41", "", 0);
  EXPECT_EQ(n, std::strlen(buffer));
  const std::string s = buffer;
  // rfind with position 0 can match only at the start, so this is a prefix test; the text that
  // follows is left open.
  EXPECT_EQ(s.rfind("Vorn DRI Intel(R) G41 ", 0), 0u) << s;
  driRendererString(buffer, "X", "20100330", 4);
  EXPECT_EQ(std::string(buffer).rfind("Vorn DRI X 20100330 AGP 4x", 0), 0u) << buffer;
  driRendererString(buffer, "X", "d", 3);  // not an AGP mode
  EXPECT_EQ(std::string(buffer).find("AGP"), std::string::npos) << buffer;
}

TEST(DriCheckVersions, EachPartAndItsMessage) {
  const dri_version_triple dri{4, 1, 0}, drm{1, 5, 2}, ddx{1, 8, 0};
  const dri_version_triple want_dri{4, 0, 0}, want_drm{1, 5, 0};
  const dri_ddx_version_range ddx_range{1, 2, 6};
  // Passes because the majors match, or for the DDX lie between 1 and 2, and the minors are at
  // least the wanted ones: DDX 1.8 against a minimum minor of 6.
  EXPECT_TRUE(driCheckVersions("hx40", &dri, &want_dri, &ddx, &ddx_range, &drm, &want_drm));

  // Each row spoils one of the three versions and keeps the other two good. 1.5.1 has an accepted
  // major but a minor of 5, below 6; 1.4.9 fails on its minor although its last part exceeds the
  // wanted 0.
  struct Case {
    dri_version_triple dri, ddx, drm;
    const char *message;
  } cases[] = {
      {{5, 1, 0}, ddx, drm, "hx40 DRI driver expected DRI version 4.0.x but got version 5.1.0\n"},
      {dri, {3, 9, 0}, drm, "hx40 DRI driver expected DDX version 1-2.6.x but got version 3.9.0\n"},
      {dri, {1, 5, 1}, drm, "hx40 DRI driver expected DDX version 1-2.6.x but got version 1.5.1\n"},
      {dri, ddx, {1, 4, 9}, "hx40 DRI driver expected DRM version 1.5.x but got version 1.4.9\n"},
  };
  for (const Case &c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(driCheckVersions("hx40", &c.dri, &want_dri, &c.ddx, &ddx_range, &c.drm, &want_drm));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
  }
  // The plain DDX form checks one major.
  const dri_version_triple want_ddx{1, 6, 0}, ddx2{2, 7, 0};
  EXPECT_TRUE(driCheckVersions("hx40", &dri, &want_dri, &ddx, &want_ddx, &drm, &want_drm));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(driCheckVersions("hx40", &dri, &want_dri, &ddx2, &want_ddx, &drm, &want_drm));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "hx40 DRI driver expected DDX version 1-1.6.x but got version 2.7.0\n");
}

TEST(DriClipToFramebufferBounds, Cases) {
  // The order is minimum x, maximum x, minimum y, maximum y, with each maximum exclusive: columns
  // 10 to 99 and rows 20 to 49.
  const gl_draw_bounds bounds{10, 100, 20, 50};
  struct Case {
    int x, y, w, h;
    // Tells whether some area is left after clipping, which is the expected return value; it does
    // not name a side.
    bool left;
    int ex, ey, ew, eh;
  } cases[] = {
      {15, 25, 5, 5, true, 15, 25, 5, 5},     // inside
      {0, 25, 15, 5, true, 10, 25, 5, 5},     // left edge
      {0, 25, 10, 5, false, 10, 25, 0, 5},    // wholly left
      {95, 25, 20, 5, true, 95, 25, 5, 5},    // right edge (the bound is exclusive)
      {15, 10, 5, 15, true, 15, 20, 5, 5},    // bottom edge
      {15, 45, 5, 20, true, 15, 45, 5, 5},    // top edge
      {15, 0, 5, 10, false, 15, 20, 5, -10},  // wholly below
      {100, 25, 5, 5, false, 100, 25, 0, 5},  // wholly right
      // Extreme arguments never overflow.
      {10, 25, INT_MAX, 5, true, 10, 25, 90, 5},
      {INT_MIN, 25, INT_MAX, 5, false, 10, 25, -11, 5},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX, false, 10, 20, -11, INT_MAX},
      {15, 25, 5, INT_MAX, true, 15, 25, 5, 25},
  };
  // The rectangle is clipped in place. With x = INT_MIN and w = INT_MAX the right edge is -1, so
  // moving x to 10 leaves a width of -1 - 10 = -11. The distance from INT_MIN to 10 does not fit
  // an int, so the clip must not form it.
  for (const Case &c : cases) {
    int x = c.x, y = c.y, w = c.w, h = c.h;
    EXPECT_EQ(driClipToFramebufferBounds(&bounds, &x, &y, &w, &h), c.left) << c.x << "," << c.y;
    EXPECT_EQ(x, c.ex);
    EXPECT_EQ(w, c.ew);
    // Where the width is used up, y and h stay unchecked. A row that fails in y only is compared
    // in full: wholly below gives a height of 0 + 10 - 20 = -10.
    if (c.left || c.ew > 0) {
      EXPECT_EQ(y, c.ey);
      EXPECT_EQ(h, c.eh);
    }
  }
}

// The variable changes between two calls in one process, so driDebugMessage must look at the
// environment again and not keep its first answer.
TEST(DriDebugMessage, OnlyWithLibglDebug) {
  unsetenv("LIBGL_DEBUG");
  ::testing::internal::CaptureStderr();
  driDebugMessage("hidden %d", 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  setenv("LIBGL_DEBUG", "verbose", 1);
  ::testing::internal::CaptureStderr();
  driDebugMessage("shown %d", 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "libGL: shown 2\n");
  unsetenv("LIBGL_DEBUG");
}

// Drawable reference counts and swap damage, with a screen record made by
// hand and an empty driver table.
struct DamageLog {
  int calls = 0;
  int x = 0, y = 0, count = 0;
  dri_clip_rect first{};
  unsigned char front = 0;
};
DamageLog damage_log;

// Keeps just the latest report and its first rectangle. It reads rects[0] without looking at
// count, so it relies on not being called for an empty list.
void report_damage(dri_drawable_record *, int x, int y, const dri_clip_rect *rects, int count, unsigned char front,
                   void *) {
  damage_log.calls++;
  damage_log.x = x;
  damage_log.y = y;
  damage_log.count = count;
  damage_log.first = rects[0];
  damage_log.front = front;
}

TEST(DriDrawables, SwapReportsDamageAndCopySubBufferFlipsY) {
  static const dri_damage_record kDamage = {{DRI_DAMAGE, 1}, report_damage};
  dri_screen_record screen{};
  screen.damage = &kDamage;
  dri_drawable_record drawable{};
  drawable.driScreenPriv = &screen;
  drawable.x = 5;
  drawable.y = 7;
  drawable.h = 100;
  dri_clip_rect rect{1, 2, 3, 4};
  drawable.pClipRects = &rect;

  damage_log = {};
  driCoreSwapBuffers(&drawable);  // no clip rectangles: no damage
  EXPECT_EQ(damage_log.calls, 0);
  drawable.numClipRects = 1;
  driCoreSwapBuffers(&drawable);
  EXPECT_EQ(damage_log.calls, 1);
  // A full swap passes the drawable's position negated, while the partial copy below passes it
  // unchanged with a rectangle relative to the drawable.
  EXPECT_EQ(damage_log.x, -5);
  EXPECT_EQ(damage_log.y, -7);
  EXPECT_EQ(damage_log.front, 1);

  damage_log = {};
  driCopySubBufferHook(&drawable, 10, 20, 30, 40);
  ASSERT_EQ(damage_log.calls, 1);
  EXPECT_EQ(damage_log.x, 5);
  EXPECT_EQ(damage_log.first.x1, 10);
  // GL counts y from the bottom, the rectangle from the top: with height 100, y 20 and h 40 it
  // runs from 100 - 20 - 40 = 40 to 100 - 20 = 80.
  EXPECT_EQ(damage_log.first.y1, 100 - 20 - 40);
  EXPECT_EQ(damage_log.first.x2, 40);
  EXPECT_EQ(damage_log.first.y2, 80);
}

TEST(DriDrawables, SwapIntervalAndUsageWithoutSystemTime) {
  dri_screen_record screen{};
  dri_drawable_record drawable{};
  drawable.driScreenPriv = &screen;
  driSwapIntervalSet(&drawable, 3);
  EXPECT_EQ(driSwapIntervalGet(&drawable), 3u);
  EXPECT_EQ(driSwapUsageEstimate(&drawable, 0, 1000), 1.0f);
}

// Written by the resize hook, a lambda that cannot capture locals because it becomes a function
// pointer. Null shows that the hook has not run.
gl_framebuffer_record *resized_fb = nullptr;
GLuint resized_w = 0, resized_h = 0;

TEST(DriResizeFramebufferToDrawable, OnlyWhenTheSizeDiffers) {
  auto ctx = std::make_unique<gl_context>();
  ctx->Driver.ResizeBuffers = [](gl_context *, gl_framebuffer_record *fb, GLuint w, GLuint h) {
    resized_fb = fb;
    resized_w = w;
    resized_h = h;
  };
  gl_framebuffer_record fb{};
  fb.Width = 10;
  fb.Height = 20;
  dri_drawable_record drawable{};
  drawable.driverPrivate = &fb;
  drawable.w = 10;
  drawable.h = 20;
  // Both sides are 10 by 20, so the hook must stay silent; one more row then triggers it with the
  // drawable's size.
  driResizeFramebufferToDrawable(ctx.get(), &drawable);
  EXPECT_EQ(resized_fb, nullptr);
  drawable.h = 21;
  driResizeFramebufferToDrawable(ctx.get(), &drawable);
  EXPECT_EQ(resized_fb, &fb);
  EXPECT_EQ(resized_w, 10u);
  EXPECT_EQ(resized_h, 21u);
}

}  // namespace
