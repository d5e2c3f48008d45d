// Screens through the loader, checked in the driver's own records: the
// loader records the screen keeps, the window framebuffers' renderbuffers,
// the refused pixmaps.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "dri/common/dri_util.h"
#include "dri/intel/intel_screen.h"
#include "dri_intel/loaded_fixture.h"
#include "main/formats.h"
#include "main/mtypes.h"

namespace e2e {
namespace {

using vorn_platform::DriContext;
using vorn_platform::DriScreen;
using vorn_platform::DriWindow;

// The driver remembers the loader's records by name; a later record of the
// same name replaces an earlier one, and unknown names are skipped.
TEST_F(DriverTest, LoaderRecordsFoundByName) {
  // The records are told apart by address below, so both carry the same name and differ in
  // version.
  static const dri_loader_dri2_record first = {{"DRI_DRI2Loader", 1}, nullptr, nullptr, nullptr};
  static const dri_loader_dri2_record second = {{"DRI_DRI2Loader", 2}, nullptr, nullptr, nullptr};
  static const dri_extension_record other = {"DRI_Something", 1};
  static const dri_damage_record damage = {{"DRI_Damage", 1}, nullptr};
  // The list ends with a null entry. The unknown record sits between the two loader records, so
  // the search has to go on past it to reach the second.
  const dri_extension_record *list[] = {&first.base, &other, &second.base, &damage.base, nullptr};
  const int fd = open("/dev/dri/card0", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const gl_visual_config **configs = nullptr;
  dri_screen_record *psp = driver().dri2()->createNewScreen(3, fd, list, &configs, nullptr);
  ASSERT_NE(psp, nullptr);
  EXPECT_EQ(psp->dri2_loader, &second);
  EXPECT_EQ(reinterpret_cast<const void *>(psp->damage), &damage);
  // No record in the list carries the names these two fields are filled from, so they stay null.
  EXPECT_EQ(psp->image_lookup, nullptr);
  EXPECT_EQ(psp->use_invalidate, nullptr);
  EXPECT_EQ(psp->myNum, 3);
  EXPECT_EQ(psp->fd, fd);
  EXPECT_EQ(psp->dri2, 1);
  driver().core()->destroyScreen(psp);
  // The configuration list belongs to the caller: a null-terminated array whose entries are freed
  // one by one before the array itself. The screen is destroyed first.
  for (const gl_visual_config **c = configs; *c; ++c)
    std::free(const_cast<gl_visual_config *>(*c));
  std::free(configs);
  close(fd);
}

// The window framebuffer's renderbuffers follow the configuration.
TEST_F(DriverTest, WindowFramebuffersPerConfiguration) {
  auto screen = make_screen(0x0102);
  ASSERT_NE(screen, nullptr);
  // The config numbers index the screen's configuration list for this chip, so a change in the
  // order or number of configurations means the table has to follow.
  struct Case {
    unsigned config;
    gl_texel_format color;
    bool back;
    gl_texel_format depth;  // VORN_FORMAT_NONE: no depth
    bool accum;
  } cases[] = {
      {0, VORN_FORMAT_RGB565, false, VORN_FORMAT_NONE, false},
      {4, VORN_FORMAT_RGB565, true, VORN_FORMAT_Z16, false},
      {10, VORN_FORMAT_XRGB8888, true, VORN_FORMAT_S8_Z24, false},
      {15, VORN_FORMAT_ARGB8888, false, VORN_FORMAT_S8_Z24, false},
      {23, VORN_FORMAT_ARGB8888, true, VORN_FORMAT_S8_Z24, true},
  };
  std::string error;
  for (const Case &c : cases) {
    // Adds the configuration index to each failure message, since all cases run through the same
    // checks.
    SCOPED_TRACE(c.config);
    auto window = DriWindow::create(*screen, screen->configs()[c.config], 8, 8, &error);
    ASSERT_NE(window, nullptr) << error;
    const auto *fb = static_cast<const gl_framebuffer_record *>(window->handle()->driverPrivate);
    ASSERT_NE(fb, nullptr);
    const gl_renderbuffer_record *front = fb->Attachment[BUFFER_FRONT_LEFT].Renderbuffer;
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->Format, c.color);
    EXPECT_EQ(front->ClassTag, 0x12345678u);
    const gl_renderbuffer_record *back = fb->Attachment[BUFFER_BACK_LEFT].Renderbuffer;
    // Compares presence only, so a back buffer the configuration did not ask for fails just like a
    // missing one.
    EXPECT_EQ(back != nullptr, c.back);
    const gl_renderbuffer_record *depth = fb->Attachment[BUFFER_DEPTH].Renderbuffer;
    const gl_renderbuffer_record *stencil = fb->Attachment[BUFFER_STENCIL].Renderbuffer;
    if (c.depth == VORN_FORMAT_NONE) {
      EXPECT_EQ(depth, nullptr);
    } else {
      // Fatal, because the format is read through the pointer next; a failure here also ends the
      // remaining cases.
      ASSERT_NE(depth, nullptr);
      EXPECT_EQ(depth->Format, c.depth);
    }
    // The packed buffer serves both slots; 16-bit depth has no stencil.
    EXPECT_EQ(stencil, c.depth == VORN_FORMAT_S8_Z24 ? depth : nullptr);
    EXPECT_EQ(fb->Attachment[BUFFER_ACCUM].Renderbuffer != nullptr, c.accum);
  }
}

TEST_F(DriverTest, PixmapsAreRefused) {
  auto screen = make_screen(0x0102);
  ASSERT_NE(screen, nullptr);
  // Zeroed, so driverPrivate starts null and the last check shows that the refused call attached
  // nothing.
  dri_drawable_record drawable{};
  // Calls the driver's entry directly with a real configuration, so the refusal comes from the
  // final argument, which asks for a pixmap, and not from a bad configuration.
  EXPECT_FALSE(screen->handle()->DriverAPI.CreateBuffer(screen->handle(), &drawable, screen->configs()[0], true));
  EXPECT_EQ(drawable.driverPrivate, nullptr);
}

}  // namespace
}  // namespace e2e
