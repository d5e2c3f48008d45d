// Fresh desktop contexts with the vertex-submission module, a window and a
// recording draw hook, made current one at a time; GL calls go through the
// loader's current dispatch as an application's would.
#ifndef VORN_TESTS_MAIN_LIST_COMPILE_FIXTURE_H
#define VORN_TESTS_MAIN_LIST_COMPILE_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "driver_defaults/driver_defaults.h"
#include "main/bufferobj.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/errors.h"
#include "main/remap.h"
#include "vbo/vbo.h"
#include "vorn_dri/glapi.h"
#include "vorn_dri/glapi_slots.h"

// The table is fetched again on each use, so a call written once in a test lands in whichever
// table is current at that moment. The cast is unchecked: Fn has to be the signature of the
// function kept in that slot.
template <typename Fn>
Fn current_entry(int slot) {
  return reinterpret_cast<Fn>(reinterpret_cast<_glapi_proc *>(_glapi_get_dispatch())[slot]);
}
// GLF(BlendFunc)(...) calls the fixed slot, GLR(BlendFuncSeparate)(...) the
// remapped one, of the current dispatch.
#define GLF(cmd) current_entry<decltype(&gl##cmd)>(VORN_SLOT_gl##cmd)
#define GLR(cmd) current_entry<decltype(&gl##cmd)>(_vorn_remap_slot(cmd##_remap_index))

// One draw-hook call as the hook saw it, with the values (as floats) of
// every per-vertex input for the vertices min..max.
struct seen_draw {
  std::vector<vbo_prim> prims;
  GLuint min = 0, max = 0;
  // Values lie flat: component c of vertex v in slot a is inputs[a][(v - min) * sizes[a] + c].
  // With min 4 and three components, vertex 6 starts at index 6.
  std::vector<std::vector<float>> inputs;  // per input slot 0..31
  std::vector<GLint> sizes;                // components, 0 for inputs without per-vertex data
  std::vector<std::vector<GLuint>> order;  // per primitive, the vertices it reads in order
  // The order lists take no part in the comparison. sizes needs no check of its own, because for a
  // given non-empty range the length of an input list fixes its component count.
  bool operator==(const seen_draw &o) const {
    // The primitive counts are compared first because the loop below indexes both lists with one
    // counter.
    if (prims.size() != o.prims.size() || min != o.min || max != o.max || inputs != o.inputs)
      return false;
    for (size_t i = 0; i < prims.size(); i++)
      if (prims[i].mode != o.prims[i].mode || prims[i].start != o.prims[i].start ||
          prims[i].count != o.prims[i].count || prims[i].begin != o.prims[i].begin || prims[i].end != o.prims[i].end)
        return false;
    return true;
  }
};

// The points, lines, triangles and quads the draws make, each as its
// vertices' input values completed to four components, whatever pieces the
// primitives were cut into.
inline std::vector<std::vector<float>> drawn_shapes(const std::vector<seen_draw> &draws) {
  std::vector<std::vector<float>> shapes;
  for (const seen_draw &d : draws) {
    auto vertex = [&](GLuint v, std::vector<float> &out) {
      for (size_t a = 0; a < d.inputs.size(); a++) {
        const GLint n = d.sizes[a];
        if (!n)
          continue;
        // Components the draw did not supply take 0, 0, 0, 1, so a two-component (5, 6) and a
        // four-component (5, 6, 0, 1) give the same shape.
        float c[4] = {0, 0, 0, 1};
        for (GLint i = 0; i < n; i++)
          c[i] = d.inputs[a][(v - d.min) * n + i];
        out.insert(out.end(), c, c + 4);
      }
    };
    for (size_t pi = 0; pi < d.prims.size(); pi++) {
      const vbo_prim &p = d.prims[pi];
      const std::vector<GLuint> &v = d.order[pi];
      std::vector<std::vector<GLuint>> groups;
      const size_t n = v.size();
      switch (p.mode) {
      case GL_POINTS:
        for (size_t i = 0; i < n; i++)
          groups.push_back({v[i]});
        break;
      case GL_LINES:
        // The bound drops an incomplete tail: five vertices give two lines.
        for (size_t i = 0; i + 1 < n; i += 2)
          groups.push_back({v[i], v[i + 1]});
        break;
      case GL_LINE_STRIP:
        for (size_t i = 0; i + 1 < n; i++)
          groups.push_back({v[i], v[i + 1]});
        break;
      case GL_TRIANGLES:
        for (size_t i = 0; i + 2 < n; i += 3)
          groups.push_back({v[i], v[i + 1], v[i + 2]});
        break;
      case GL_TRIANGLE_STRIP:
        // Vertices stay in strip order, with no swap on odd triangles.
        for (size_t i = 0; i + 2 < n; i++)
          groups.push_back({v[i], v[i + 1], v[i + 2]});
        break;
      // Both split into triangles around the first vertex: five vertices give (0,1,2), (0,2,3) and
      // (0,3,4). A polygon cut into pieces gives the same triangles as the whole when each piece
      // starts again with the first vertex and the last one used.
      case GL_TRIANGLE_FAN:
      case GL_POLYGON:
        for (size_t i = 1; i + 1 < n; i++)
          groups.push_back({v[0], v[i], v[i + 1]});
        break;
      case GL_QUADS:
        for (size_t i = 0; i + 3 < n; i += 4)
          groups.push_back({v[i], v[i + 1], v[i + 2], v[i + 3]});
        break;
      default: ADD_FAILURE() << "mode " << p.mode << " not compared";
      }
      for (const auto &g : groups) {
        // The vertex count leads the list, so a line and a triangle differ from their first
        // element on.
        std::vector<float> shape{static_cast<float>(g.size())};
        for (GLuint i : g)
          vertex(i, shape);
        shapes.push_back(shape);
      }
    }
  }
  return shapes;
}

class ListCompileTest : public ::testing::Test {
 protected:
  struct made {
    gl_context *ctx;
    core_test::framebuffer_ptr window;
  };

  void SetUp() override {
    // Remembered so that TearDown removes the variable only when this fixture set it; a value from
    // the environment stays.
    set_debug_ = getenv("VORN_DEBUG") == nullptr;
    if (set_debug_)
      setenv("VORN_DEBUG", "1", 0);
    // The list is static and outlives each test, so draws of an earlier test would otherwise still
    // be in it.
    draws().clear();
  }
  void TearDown() override {
    // Nothing stays current while the contexts are torn down. The vertex module's state goes
    // before its context, and the windows go last, when made_ is cleared.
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
    // Stored before the context is made current, since the binding takes the raw window pointer
    // from this list, which keeps the window until TearDown.
    made_.push_back({c, core_test::make_window(vis, 64, 64)});
    EXPECT_TRUE(_vorn_set_current_context(c, made_.back().window.get(), made_.back().window.get()));
    ctx = c;
    return c;
  }
  // c has to come from fresh(), because its window is looked up in made_.
  void use(gl_context *c) {
    for (made &m : made_) {
      if (m.ctx == c) {
        EXPECT_TRUE(_vorn_set_current_context(c, m.window.get(), m.window.get()));
      }
    }
    ctx = c;
  }

  // The error a call leaves, with its message when messages print (the
  // process decides once, at the first message of any test).
  void expect_error(GLenum code, const std::string &message, const std::function<void()> &call) {
    // Cleared first so that an error left by an earlier call is not taken for this one's.
    ctx->ErrorValue = GL_NO_ERROR;
    ::testing::internal::CaptureStderr();
    call();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx->ErrorValue, code) << message;
    if (code != GL_NO_ERROR && _vorn_error_messages_enabled()) {
      // The newline ties the message to the end of its output line, so a longer text that merely
      // begins with it does not match.
      const std::string line = std::string("in ") + message + "\n";
      EXPECT_NE(out.find(line), std::string::npos) << "stderr was: " << out;
    }
    ctx->ErrorValue = GL_NO_ERROR;
  }

  // record is a static function with no fixture pointer, so the draws go to this one list, shared
  // by the contexts of a test.
  static std::vector<seen_draw> &draws() {
    static std::vector<seen_draw> d;
    return d;
  }

  static void record(gl_context *, const gl_client_array_state *const *arrays, const vbo_prim *prims, GLuint n,
                     const vbo_index_buffer *ib, GLboolean bounds_valid, GLuint min, GLuint max) {
    seen_draw d;
    d.prims.assign(prims, prims + n);
    for (GLuint p = 0; p < n; p++) {
      std::vector<GLuint> order;
      // start and count name positions in the index buffer when there is one, and vertex numbers
      // otherwise.
      for (GLuint i = prims[p].start; i < prims[p].start + prims[p].count; i++) {
        if (!ib) {
          order.push_back(i);
          continue;
        }
        const GLubyte *data = static_cast<const GLubyte *>(ib->data);
        // With a named buffer the pointer is a byte offset into the buffer's data; otherwise it is
        // used as an address.
        if (ib->buffer && ib->buffer->Name != 0)
          data = ib->buffer->Data + reinterpret_cast<uintptr_t>(ib->data);
        const GLuint index = ib->type == GL_UNSIGNED_BYTE    ? data[i]
                             : ib->type == GL_UNSIGNED_SHORT ? reinterpret_cast<const GLushort *>(data)[i]
                                                             : reinterpret_cast<const GLuint *>(data)[i];
        order.push_back(index);
      }
      d.order.push_back(order);
    }
    if (!bounds_valid) {
      // The start values are reversed so that the first vertex replaces both: indices 7, 3, 5 give
      // 3 and 7. A draw without vertices keeps min above max, and the vertex loop below then reads
      // nothing.
      min = ~0u;
      max = 0;
      for (const auto &o : d.order)
        for (GLuint v : o) {
          min = std::min(min, v);
          max = std::max(max, v);
        }
    }
    d.min = min;
    d.max = max;
    // The conventional inputs: the others repeat them or carry materials.
    for (unsigned a = 0; a < VBO_ATTRIB_GENERIC0; a++) {
      const gl_client_array_state *in = arrays[a];
      std::vector<float> values;
      GLint size = 0;
      // A stride of 0 means one value for the whole draw. Such an input, like one of another type,
      // is recorded with size 0, which drawn_shapes skips.
      if (in && in->Stride != 0 && (in->Type == GL_FLOAT || in->Type == GL_UNSIGNED_BYTE)) {
        size = in->Size;
        const GLubyte *base = in->Ptr;
        if (in->Buffer && in->Buffer->Name != 0)
          base = in->Buffer->Data + reinterpret_cast<uintptr_t>(in->Ptr);
        for (GLuint v = min; v <= max; v++) {
          const GLubyte *e = base + size_t{v} * in->Stride;
          for (GLint c = 0; c < in->Size; c++)
            values.push_back(in->Type == GL_FLOAT ? reinterpret_cast<const float *>(e)[c] : e[c] * (1.0f / 255.0f));
        }
      }
      d.inputs.push_back(values);
      d.sizes.push_back(size);
    }
    draws().push_back(d);
  }

  gl_context *ctx = nullptr;

 private:
  std::vector<made> made_;
  bool set_debug_ = false;
};

#endif
