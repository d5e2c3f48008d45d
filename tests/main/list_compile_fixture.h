// Fresh desktop contexts with the vertex-submission module, a window and a
// recording draw hook, made current one at a time; GL calls go through the
// loader's current dispatch as an application's would.
#ifndef VORN_TESTS_MAIN_LIST_COMPILE_FIXTURE_H
#define VORN_TESTS_MAIN_LIST_COMPILE_FIXTURE_H

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "main/bufferobj.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/errors.h"
#include "main/remap.h"
#include "vbo/vbo.h"
#include "vorn_dri/glapi.h"
#include "vorn_dri/glapi_slots.h"

template <typename Fn> Fn current_entry(int slot) {
  return reinterpret_cast<Fn>(reinterpret_cast<_glapi_proc *>(_glapi_get_dispatch())[slot]);
}
// GLF(BlendFunc)(...) calls the fixed slot, GLR(BlendFuncSeparate)(...) the
// remapped one, of the current dispatch.
#define GLF(cmd) current_entry<decltype(&gl##cmd)>(VORN_SLOT_gl##cmd)
#define GLR(cmd) current_entry<decltype(&gl##cmd)>(_vorn_remap_slot(cmd##_remap_index))

// One draw-hook call as the hook saw it, with the vertices of every input
// it reads (the floats of each vertex min..max).
struct seen_draw {
  std::vector<vbo_prim> prims;
  GLuint min = 0, max = 0;
  std::vector<std::vector<float>> inputs;  // per enabled input slot 0..31, in order
  bool operator==(const seen_draw &o) const {
    if (prims.size() != o.prims.size() || min != o.min || max != o.max || inputs != o.inputs)
      return false;
    for (size_t i = 0; i < prims.size(); i++)
      if (prims[i].mode != o.prims[i].mode || prims[i].start != o.prims[i].start ||
          prims[i].count != o.prims[i].count || prims[i].begin != o.prims[i].begin || prims[i].end != o.prims[i].end)
        return false;
    return true;
  }
};

class ListCompileTest : public ::testing::Test {
 protected:
  struct made {
    gl_context *ctx;
    core_test::framebuffer_ptr window;
  };

  void SetUp() override {
    set_debug_ = getenv("VORN_DEBUG") == nullptr;
    if (set_debug_)
      setenv("VORN_DEBUG", "1", 0);
    draws().clear();
  }
  void TearDown() override {
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    for (made &m : made_) {
      vbo_context_destroy(m.ctx);
      _vorn_delete_context(m.ctx);
    }
    made_.clear();
    if (set_debug_)
      unsetenv("VORN_DEBUG");
  }

  // A new context, current from now on.
  gl_context *fresh() {
    gl_driver_hooks hooks;
    _vorn_init_driver_hooks(&hooks);
    const gl_visual_config vis = core_test::make_visual(24, 8);
    gl_context *c = _vorn_create_desktop_context(&vis, nullptr, &hooks, nullptr);
    EXPECT_NE(c, nullptr);
    EXPECT_TRUE(vbo_context_create(c));
    vbo_set_draw_hook(c, record);
    made_.push_back({c, core_test::make_window(vis, 64, 64)});
    EXPECT_TRUE(_vorn_set_current_context(c, made_.back().window.get(), made_.back().window.get()));
    ctx = c;
    return c;
  }
  void use(gl_context *c) {
    for (made &m : made_) {
      if (m.ctx == c) {
        EXPECT_TRUE(_vorn_set_current_context(c, m.window.get(), m.window.get()));
      }
    }
    ctx = c;
  }

  // The error a call leaves, with its message when messages print.
  void expect_error(GLenum code, const std::string &message, const std::function<void()> &call) {
    ctx->ErrorValue = GL_NO_ERROR;
    ::testing::internal::CaptureStderr();
    call();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx->ErrorValue, code) << message;
    if (code != GL_NO_ERROR) {
      const std::string line = std::string("in ") + message + "\n";
      EXPECT_NE(out.find(line), std::string::npos) << "stderr was: " << out;
    }
    ctx->ErrorValue = GL_NO_ERROR;
  }

  static std::vector<seen_draw> &draws() {
    static std::vector<seen_draw> d;
    return d;
  }

  static void record(gl_context *, const gl_client_array_state *const *arrays, const vbo_prim *prims, GLuint n,
                     const vbo_index_buffer *ib, GLboolean, GLuint min, GLuint max) {
    seen_draw d;
    d.prims.assign(prims, prims + n);
    d.min = min;
    d.max = max;
    EXPECT_EQ(ib, nullptr);
    for (unsigned a = 0; a < VBO_DRAW_INPUTS; a++) {
      const gl_client_array_state *in = arrays[a];
      std::vector<float> values;
      if (in && in->Stride != 0) {
        const GLubyte *base = in->Ptr;
        if (in->Buffer && in->Buffer->Name != 0)
          base = in->Buffer->Data + reinterpret_cast<uintptr_t>(in->Ptr);
        for (GLuint v = min; v <= max; v++)
          for (GLint c = 0; c < in->Size; c++)
            values.push_back(reinterpret_cast<const float *>(base + size_t{v} * in->Stride)[c]);
      }
      d.inputs.push_back(values);
    }
    draws().push_back(d);
  }

  gl_context *ctx = nullptr;

 private:
  std::vector<made> made_;
  bool set_debug_ = false;
};

#endif
