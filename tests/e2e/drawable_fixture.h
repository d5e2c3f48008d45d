// A window on a Sandybridge screen, and the loader's buffer requests made
// as the driver makes them: the drawable tests' fixture, here and in the
// Intel layer's tests of what only the driver's records show.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace e2e::drawable_fixture {

using vorn_platform::DriScreen;
using vorn_platform::DriWindow;

class WindowTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    screen_ = make_screen(0x0102);
    ASSERT_NE(screen_, nullptr);
    config_ = screen_->find_config({{kDoubleBuffer, 1}, {kDepthSize, 24}, {kAlphaSize, 8}});
    ASSERT_NE(config_, nullptr);
    std::string error;
    window_ = DriWindow::create(*screen_, config_, 40, 30, &error);
    ASSERT_NE(window_, nullptr) << error;
  }

  const dri_loader_dri2_record *loader() {
    for (const dri_extension_record *const *e = vorn_platform::loader_extensions(); *e; ++e)
      if (!std::strcmp((*e)->name, "DRI_DRI2Loader"))
        return reinterpret_cast<const dri_loader_dri2_record *>(*e);
    return nullptr;
  }

  // Asks for buffers the way the driver does, with formats.
  std::vector<dri2_buffer_record> fetch(std::vector<unsigned> pairs, int *w, int *h) {
    int count = 0;
    dri2_buffer_record *b = loader()->getBuffersWithFormat(window_->handle(), w, h, pairs.data(),
                                                           static_cast<int>(pairs.size() / 2), &count, window_.get());
    return std::vector<dri2_buffer_record>(b, b + count);
  }

  std::unique_ptr<DriScreen> screen_;
  const gl_visual_config *config_ = nullptr;
  std::unique_ptr<DriWindow> window_;
};

}  // namespace e2e::drawable_fixture
