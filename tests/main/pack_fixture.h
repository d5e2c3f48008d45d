// A context for the pack and unpack tests (its creation also fills the
// byte-to-float table), pixel-store records and capture of reports.
#ifndef VORN_TESTS_MAIN_PACK_FIXTURE_H
#define VORN_TESTS_MAIN_PACK_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "core_fixture.h"
#include "main/pack.h"

namespace pack_test {

inline gl_pixel_store_state store(GLint alignment = 1) {
  gl_pixel_store_state p{};
  p.Alignment = alignment;
  return p;
}

class PackTest : public core_test::CoreTest {
 protected:
  void SetUp() override {
    ctx = core_test::make_context(core_test::make_visual(24, 8));
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override {
    ctx.reset();
    core_test::CoreTest::TearDown();
  }

  // Runs call and returns what it printed on standard error.
  template <typename F>
  std::string stderr_of(F call) {
    testing::internal::CaptureStderr();
    call();
    return testing::internal::GetCapturedStderr();
  }

  void set_map(gl_pixelmap &map, std::initializer_list<float> values) {
    map.Size = static_cast<GLint>(values.size());
    int i = 0;
    for (float v : values)
      map.Map[i++] = v;
  }

  gl_pixel_store_state unpack = store();
  gl_pixel_store_state pack = store();
  core_test::context_ptr ctx;
};

}  // namespace pack_test

#endif
