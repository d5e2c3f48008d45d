// Objects shared between contexts, used from many threads at once through
// the loaded driver: each thread has its own context of one share group and
// calls the exported gl* functions. Every test is bounded (a watchdog fails
// the process on a hang) and ends with the share group's name tables empty.
// VORN_THREADS_ITERATIONS scales the work (default 2000).
#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "dri_intel/loaded_fixture.h"
#include "e2e/glsl_window.h"
#include "main/bufferobj.h"
#include "main/context.h"
#include "main/hash.h"
#include "main/mtypes.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "program/program.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

using vorn_platform::DriContext;
using vorn_platform::DriScreen;
using vorn_platform::DriWindow;

constexpr int kThreads = 8;

int iterations() {
  const char *env = std::getenv("VORN_THREADS_ITERATIONS");
  const int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : 2000;
}

// Ends the process with a failure when the work is not done in time: a
// deadlock must fail the test, not stall the suite.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "watchdog: threads still running after %lld s, a hang\n",
                         static_cast<long long>(limit.count()));
            std::_Exit(3);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

// Which thread holds each live name of one object kind: a name handed out
// twice while the first holder still has it is a fault.
class NameRegistry {
 public:
  void handed(const GLuint *names, int count, int thread) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < count; ++i) {
      if (names[i] == 0 || !owner_.emplace(names[i], thread).second)
        faults_.push_back("name " + std::to_string(names[i]) + " handed to thread " + std::to_string(thread) +
                          (names[i] ? " while thread " + std::to_string(owner_[names[i]]) + " holds it" : ""));
    }
  }
  void released(const GLuint *names, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < count; ++i)
      owner_.erase(names[i]);
  }
  std::vector<std::string> faults() {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<GLuint, int> owner_;
  std::vector<std::string> faults_;
};

// The first fault a thread saw; a thread stops at its first.
struct ThreadResult {
  std::string fault;
  bool ok() const { return fault.empty(); }
  bool check(bool condition, const std::string &what, int iteration) {
    if (!condition && fault.empty())
      fault = what + " (iteration " + std::to_string(iteration) + ")";
    return condition;
  }
};

std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t &b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

uint32_t seed_of(int thread, int iteration, int k) {
  return static_cast<uint32_t>(thread) << 24 ^ static_cast<uint32_t>(iteration) << 4 ^ static_cast<uint32_t>(k);
}

gl_context *current() { return _vorn_get_current_context(); }

// What the bound array buffer holds, read back through the API.
bool buffer_holds(const std::vector<uint8_t> &expected) {
  GLint size = -1;
  glGetBufferParameterivARB(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  if (size != static_cast<GLint>(expected.size()))
    return false;
  std::vector<uint8_t> back(expected.size());
  glGetBufferSubDataARB(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(back.size()), back.data());
  return back == expected;
}

// The bound 2D texture of unit 0, as the context holds it.
const gl_texture_record *bound_texture_2d() { return current()->Texture.Unit[0].CurrentTex[TEXTURE_2D_INDEX]; }

bool texture_has_level0(const gl_texture_record *tex, GLuint name, int size) {
  const gl_tex_image_record *image = tex ? tex->Image[0][0] : nullptr;
  return tex && tex->Name == name && image && image->Width == size && image->Height == size;
}

bool renderbuffer_has_size(int width, int height) {
  GLint w = -1, h = -1;
  glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, &w);
  glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_HEIGHT_EXT, &h);
  return w == width && h == height;
}

void upload_texture(int size, uint32_t seed) {
  const std::vector<uint8_t> texels = pattern(static_cast<size_t>(size) * size * 4, seed);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
}

class SharedObjectThreads : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    screen_ = make_screen(vorn_platform::kDefaultChipId);
    ASSERT_NE(screen_, nullptr);
    config_ = screen_->find_config({{kDoubleBuffer, 1}, {kDepthSize, 24}});
    ASSERT_NE(config_, nullptr);
    std::string error;
    for (auto &window : windows_) {
      window = DriWindow::create(*screen_, config_, 32, 32, &error);
      ASSERT_NE(window, nullptr) << error;
    }
    root_ = DriContext::create(*screen_, config_, &error);
    ASSERT_NE(root_, nullptr) << error;
    for (auto &context : contexts_) {
      context = DriContext::create(*screen_, config_, &error, DRI_API_OPENGL, root_.get());
      ASSERT_NE(context, nullptr) << error;
    }
  }
  void TearDown() override {
    for (auto &context : contexts_)
      context.reset();
    root_.reset();
    for (auto &window : windows_)
      window.reset();
    screen_.reset();
    DriverTest::TearDown();
  }
  // Runs body (thread index, its result) on every thread with its own
  // context current on one of the two windows, under a watchdog.
  void run(const std::function<void(int, ThreadResult &)> &body) {
    std::array<ThreadResult, kThreads> results;
    {
      Watchdog watchdog(std::chrono::seconds(300));
      std::vector<std::thread> pool;
      for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&, t] {
          if (!contexts_[t]->make_current(windows_[t % 2].get())) {
            results[t].fault = "make-current failed";
            return;
          }
          body(t, results[t]);
          if (const GLenum error = glGetError(); results[t].ok() && error != GL_NO_ERROR)
            results[t].fault = "GL error " + std::to_string(error);
          contexts_[t]->release();
        });
      for (std::thread &th : pool)
        th.join();
    }
    for (int t = 0; t < kThreads; ++t)
      EXPECT_TRUE(results[t].ok()) << "thread " << t << ": " << results[t].fault;
  }

  // Switches the calling thread's context to the other window.
  void switch_window(int thread, int iteration) {
    contexts_[thread]->make_current(windows_[(thread + iteration) % 2].get());
  }

  // Nothing is left in the share group's name tables.
  void expect_tables_empty() {
    ASSERT_TRUE(root_->make_current(windows_[0].get()));
    gl_shared_objects *shared = current()->Shared;
    EXPECT_EQ(_vorn_HashFirstEntry(shared->BufferObjects), 0u) << "buffer names left";
    EXPECT_EQ(_vorn_HashFirstEntry(shared->TexObjects), 0u) << "texture names left";
    EXPECT_EQ(_vorn_HashFirstEntry(shared->RenderBuffers), 0u) << "renderbuffer names left";
    EXPECT_EQ(_vorn_HashFirstEntry(shared->FrameBuffers), 0u) << "framebuffer names left";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    root_->release();
  }

  std::unique_ptr<DriScreen> screen_;
  const gl_visual_config *config_ = nullptr;
  std::array<std::unique_ptr<DriWindow>, 2> windows_;
  std::unique_ptr<DriContext> root_;
  std::array<std::unique_ptr<DriContext>, kThreads> contexts_;
};

// Every thread generates, binds, fills, reads back and deletes objects of
// all four kinds, renders into its framebuffers and keeps switching
// between the two windows.
TEST_F(SharedObjectThreads, MixedWorkKeepsNamesApartAndContentsWhole) {
  NameRegistry buffers, textures, renderbuffers, framebuffers;
  const int n = iterations();
  run([&](int t, ThreadResult &r) {
    for (int i = 0; i < n && r.ok(); ++i) {
      if (i % 16 == 15)
        switch_window(t, i / 16);

      GLuint b[2] = {};
      glGenBuffersARB(2, b);
      buffers.handed(b, 2, t);
      for (int k = 0; k < 2; ++k) {
        std::vector<uint8_t> data = pattern(64 + static_cast<size_t>((i + k) % 7) * 16, seed_of(t, i, k));
        glBindBufferARB(GL_ARRAY_BUFFER, b[k]);
        glBufferDataARB(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size()), data.data(), GL_STATIC_DRAW);
        const uint8_t patch[4] = {uint8_t(t), uint8_t(i), uint8_t(k), 0x5a};
        glBufferSubDataARB(GL_ARRAY_BUFFER, 8, 4, patch);
        std::memcpy(&data[8], patch, 4);
        r.check(buffer_holds(data), "buffer contents differ", i);
        auto *map = static_cast<const uint8_t *>(glMapBufferARB(GL_ARRAY_BUFFER, GL_READ_ONLY));
        r.check(map && std::memcmp(map, data.data(), data.size()) == 0, "mapped buffer differs", i);
        glUnmapBufferARB(GL_ARRAY_BUFFER);
      }
      glBindBufferARB(GL_ARRAY_BUFFER, 0);
      buffers.released(b, 2);
      glDeleteBuffersARB(2, b);

      GLuint tex = 0, rb = 0, fb = 0;
      glGenTextures(1, &tex);
      textures.handed(&tex, 1, t);
      const int size = 4 << (i % 2);
      glBindTexture(GL_TEXTURE_2D, tex);
      upload_texture(size, seed_of(t, i, 2));
      r.check(texture_has_level0(bound_texture_2d(), tex, size), "texture lost its image", i);

      glGenRenderbuffersEXT(1, &rb);
      renderbuffers.handed(&rb, 1, t);
      glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, rb);
      glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, size, size);
      r.check(renderbuffer_has_size(size, size), "renderbuffer size differs", i);

      glGenFramebuffersEXT(1, &fb);
      framebuffers.handed(&fb, 1, t);
      glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb);
      glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, rb);
      r.check(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT,
              "renderbuffer framebuffer incomplete", i);
      glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      // The texture replaces the renderbuffer, is drawn into, and is
      // deleted while attached.
      glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0);
      // The Intel layer may refuse the texture as a render target (it can
      // not yet render into every texture); then there is nothing to draw.
      const GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
      r.check(status == GL_FRAMEBUFFER_COMPLETE_EXT || status == GL_FRAMEBUFFER_UNSUPPORTED_EXT,
              "texture framebuffer status " + std::to_string(status), i);
      if (status == GL_FRAMEBUFFER_COMPLETE_EXT)
        glClear(GL_COLOR_BUFFER_BIT);
      textures.released(&tex, 1);
      glDeleteTextures(1, &tex);
      r.check(bound_texture_2d() && bound_texture_2d()->Name == 0, "deleted texture still bound", i);
      r.check(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT,
              "deleted texture still attached", i);
      glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
      framebuffers.released(&fb, 1);
      glDeleteFramebuffersEXT(1, &fb);
      renderbuffers.released(&rb, 1);
      glDeleteRenderbuffersEXT(1, &rb);
      if (const GLenum error = glGetError())
        r.check(false, "GL error " + std::to_string(error), i);
    }
  });
  for (NameRegistry *registry : {&buffers, &textures, &renderbuffers, &framebuffers})
    for (const std::string &fault : registry->faults())
      ADD_FAILURE() << fault;
  expect_tables_empty();
}

// Four contexts in four threads clear and draw into each window, each with
// a scissor box of its own (a column of the window): one context's clears
// stay in its box, so afterwards every column holds the colour its own
// context cleared it to.
TEST_F(SharedObjectThreads, ScissorBoxesOfContextsSharingAWindowStayApart) {
  constexpr int kColumn = 8;
  const int n = std::max(iterations() / 10, 1);
  auto color_of = [](int t) {
    return std::array<GLubyte, 4>{GLubyte(40 * (t + 1)), GLubyte(255 - 30 * t), 0x80, 0xff};
  };
  run([&](int t, ThreadResult &r) {
    const std::array<GLubyte, 4> mine = color_of(t);
    const float quad[] = {-1, -1, 1, -1, 1, 1, -1, 1};
    glVertexPointer(2, GL_FLOAT, 0, quad);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnable(GL_SCISSOR_TEST);
    glScissor((t / 2) * kColumn, 0, kColumn, 32);
    glClearColor(mine[0] / 255.0f, mine[1] / 255.0f, mine[2] / 255.0f, 1.0f);
    glColor4ub(mine[0], mine[1], mine[2], mine[3]);
    for (int i = 0; i < n && r.ok(); ++i) {
      glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
      glClear(GL_COLOR_BUFFER_BIT);
      if (i % 16 == 15)
        glFinish();
    }
    glFinish();
    glDisable(GL_SCISSOR_TEST);
    glDisableClientState(GL_VERTEX_ARRAY);
  });
  for (int w = 0; w < 2; ++w) {
    ASSERT_TRUE(root_->make_current(windows_[w].get()));
    std::vector<GLubyte> pixels(size_t(32) * 32 * 4);
    glReadPixels(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const std::array<GLubyte, 4> want = color_of(2 * (x / kColumn) + w);
        wrong += !std::equal(want.begin(), want.end(), pixels.begin() + (std::ptrdiff_t(y) * 32 + x) * 4);
      }
    EXPECT_EQ(wrong, 0) << "window " << w;
    root_->release();
  }
}

// Threads in pairs: the owner makes objects and deletes them while its
// partner has them bound and keeps using them (reads back, draws into the
// framebuffer); the partner's bindings keep sizes, contents and
// attachments, and the names are gone for both.
TEST_F(SharedObjectThreads, DeleteWhileAnotherContextUsesTheObjects) {
  struct Pair {
    std::barrier<> sync{2};
    GLuint buffer = 0, texture = 0, renderbuffer = 0, framebuffer = 0;
    std::vector<uint8_t> data;
  };
  std::array<Pair, kThreads / 2> pairs;
  const int n = iterations() / 2;
  run([&](int t, ThreadResult &r) {
    Pair &p = pairs[t / 2];
    const bool owner = t % 2 == 0;
    // Failing stops the loop only where both threads agree to stop.
    for (int i = 0; i < n; ++i) {
      const int size = 4 << (i % 2);
      if (owner) {
        p.data = pattern(256, seed_of(t, i, 0));
        glGenBuffersARB(1, &p.buffer);
        glBindBufferARB(GL_ARRAY_BUFFER, p.buffer);
        glBufferDataARB(GL_ARRAY_BUFFER, 256, p.data.data(), GL_DYNAMIC_DRAW);
        glGenTextures(1, &p.texture);
        glBindTexture(GL_TEXTURE_2D, p.texture);
        upload_texture(size, seed_of(t, i, 1));
        glGenRenderbuffersEXT(1, &p.renderbuffer);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, p.renderbuffer);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, size, size + 1);
        glGenFramebuffersEXT(1, &p.framebuffer);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, p.framebuffer);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, p.renderbuffer);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
      }
      p.sync.arrive_and_wait();  // objects made
      if (!owner) {
        glBindBufferARB(GL_ARRAY_BUFFER, p.buffer);
        glBindTexture(GL_TEXTURE_2D, p.texture);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, p.renderbuffer);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, p.framebuffer);
      }
      p.sync.arrive_and_wait();  // both bound
      if (owner) {
        glDeleteBuffersARB(1, &p.buffer);
        glDeleteTextures(1, &p.texture);
        glDeleteRenderbuffersEXT(1, &p.renderbuffer);
        glDeleteFramebuffersEXT(1, &p.framebuffer);
      } else {
        // Used while the owner deletes.
        for (int k = 0; k < 4; ++k) {
          r.check(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT,
                  "bound framebuffer incomplete during delete", i);
          glClear(GL_COLOR_BUFFER_BIT);
          r.check(buffer_holds(p.data), "bound buffer changed during delete", i);
          r.check(texture_has_level0(bound_texture_2d(), p.texture, size), "bound texture lost", i);
          r.check(renderbuffer_has_size(size, size + 1), "bound renderbuffer lost", i);
        }
      }
      p.sync.arrive_and_wait();  // deleted
      if (!owner) {
        r.check(buffer_holds(p.data), "bound buffer lost after delete", i);
        const uint8_t patch[2] = {1, 2};
        glBufferSubDataARB(GL_ARRAY_BUFFER, 0, 2, patch);
        std::vector<uint8_t> changed = p.data;
        changed[0] = 1;
        changed[1] = 2;
        r.check(buffer_holds(changed), "deleted but bound buffer refuses data", i);
        r.check(texture_has_level0(bound_texture_2d(), p.texture, size), "bound texture lost after delete", i);
        r.check(renderbuffer_has_size(size, size + 1), "bound renderbuffer lost after delete", i);
        GLint attached = 0;
        glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                                 GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, &attached);
        r.check(attached == static_cast<GLint>(p.renderbuffer) &&
                    glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT,
                "bound framebuffer lost its attachment after delete", i);
        r.check(!glIsBufferARB(p.buffer) && !glIsTexture(p.texture) && !glIsRenderbufferEXT(p.renderbuffer) &&
                    !glIsFramebufferEXT(p.framebuffer),
                "deleted names still known", i);
        // Dropping the last references frees the objects here.
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glBindBufferARB(GL_ARRAY_BUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
      } else {
        glBindBufferARB(GL_ARRAY_BUFFER, 0);
      }
      p.sync.arrive_and_wait();  // partner done with this round
    }
  });
  expect_tables_empty();
}

// Two contexts bind one generated name of every kind at the same moment:
// both end with the same object, which keeps what either stores in it.
TEST_F(SharedObjectThreads, TwoBindsOfOneNewNameMakeOneObject) {
  struct Pair {
    std::barrier<> sync{2};
    GLuint buffer = 0, texture = 0, renderbuffer = 0, framebuffer = 0;
    std::array<const void *, 2> buffer_obj{}, texture_obj{}, renderbuffer_obj{}, framebuffer_obj{};
  };
  std::array<Pair, kThreads / 2> pairs;
  const int n = iterations() / 2;
  run([&](int t, ThreadResult &r) {
    Pair &p = pairs[t / 2];
    const int me = t % 2;
    for (int i = 0; i < n; ++i) {
      if (me == 0) {
        glGenBuffersARB(1, &p.buffer);
        glGenTextures(1, &p.texture);
        glGenRenderbuffersEXT(1, &p.renderbuffer);
        glGenFramebuffersEXT(1, &p.framebuffer);
      }
      p.sync.arrive_and_wait();  // names reserved
      glBindBufferARB(GL_ARRAY_BUFFER, p.buffer);
      glBindTexture(GL_TEXTURE_2D, p.texture);
      glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, p.renderbuffer);
      glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, p.framebuffer);
      gl_context *ctx = current();
      p.buffer_obj[me] = ctx->Array.ArrayBufferObj;
      p.texture_obj[me] = bound_texture_2d();
      p.renderbuffer_obj[me] = ctx->Fbo.CurrentRenderbuffer;
      p.framebuffer_obj[me] = ctx->DrawBuffer;
      p.sync.arrive_and_wait();  // both bound
      r.check(p.buffer_obj[0] == p.buffer_obj[1], "two buffer objects for one name", i);
      r.check(p.texture_obj[0] == p.texture_obj[1], "two texture objects for one name", i);
      r.check(p.renderbuffer_obj[0] == p.renderbuffer_obj[1], "two renderbuffers for one name", i);
      r.check(p.framebuffer_obj[0] == p.framebuffer_obj[1], "two framebuffers for one name", i);
      const std::vector<uint8_t> data = pattern(128, seed_of(t, i, 0));
      if (me == 1)
        glBufferDataARB(GL_ARRAY_BUFFER, 128, data.data(), GL_STATIC_DRAW);
      p.sync.arrive_and_wait();  // stored by one
      if (me == 0) {
        r.check(buffer_holds(pattern(128, seed_of(t + 1, i, 0))), "data stored by the other context missing", i);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glDeleteBuffersARB(1, &p.buffer);
        glDeleteTextures(1, &p.texture);
        glDeleteRenderbuffersEXT(1, &p.renderbuffer);
        glDeleteFramebuffersEXT(1, &p.framebuffer);
      }
      p.sync.arrive_and_wait();  // deleted
      if (me == 1) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glBindBufferARB(GL_ARRAY_BUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
      }
      p.sync.arrive_and_wait();  // released
    }
  });
  expect_tables_empty();
}

// Two contexts that both have the objects bound delete the same names at
// the same moment: the names are gone, each object is freed once, and only
// after both contexts let go (a name another context already deleted leaves
// this context's binding alone).
TEST_F(SharedObjectThreads, TwoDeletesOfOneNameFreeOnce) {
  struct Pair {
    std::barrier<> sync{2};
    GLuint buffer = 0, texture = 0, renderbuffer = 0, framebuffer = 0;
  };
  std::array<Pair, kThreads / 2> pairs;
  const int n = iterations() / 2;
  run([&](int t, ThreadResult &r) {
    Pair &p = pairs[t / 2];
    const int me = t % 2;
    for (int i = 0; i < n; ++i) {
      if (me == 0) {
        glGenBuffersARB(1, &p.buffer);
        glGenTextures(1, &p.texture);
        glGenRenderbuffersEXT(1, &p.renderbuffer);
        glGenFramebuffersEXT(1, &p.framebuffer);
      }
      p.sync.arrive_and_wait();  // names reserved
      // Storage is given by one context only: two contexts changing one
      // object's store at once is the application's race to avoid.
      if (me == 0) {
        glBindBufferARB(GL_ARRAY_BUFFER, p.buffer);
        glBufferDataARB(GL_ARRAY_BUFFER, 64, nullptr, GL_STREAM_DRAW);
      }
      p.sync.arrive_and_wait();  // stored
      glBindBufferARB(GL_ARRAY_BUFFER, p.buffer);
      glBindTexture(GL_TEXTURE_2D, p.texture);
      glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, p.renderbuffer);
      glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, p.framebuffer);
      p.sync.arrive_and_wait();  // both bound
      glDeleteFramebuffersEXT(1, &p.framebuffer);
      glDeleteRenderbuffersEXT(1, &p.renderbuffer);
      glDeleteTextures(1, &p.texture);
      glDeleteBuffersARB(1, &p.buffer);
      p.sync.arrive_and_wait();  // both deleted
      r.check(!glIsBufferARB(p.buffer) && !glIsTexture(p.texture) && !glIsRenderbufferEXT(p.renderbuffer) &&
                  !glIsFramebufferEXT(p.framebuffer),
              "deleted names still known", i);
      // The context whose delete found the name was unbound; the other one
      // still holds the object.
      const gl_buffer_record *still_bound = current()->Array.ArrayBufferObj;
      GLint size = 64;
      if (still_bound && still_bound->Name != 0)
        glGetBufferParameterivARB(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
      r.check(still_bound && size == 64, "buffer kept by this context changed", i);
      glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
      glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
      glBindTexture(GL_TEXTURE_2D, 0);
      glBindBufferARB(GL_ARRAY_BUFFER, 0);
      p.sync.arrive_and_wait();  // both let go
    }
  });
  expect_tables_empty();
}

// A share group made, used and torn down over and over: every thread binds
// one generated program name (made by whichever bind comes first), clears
// through the meta path (which saves and restores the current programs,
// the shared defaults among them), deletes the name, and destroys its
// context while the others may still be clearing; the first context goes
// last. The program counts and the teardown order must hold in every
// round. Four threads, kept for every round, keep a round cheap enough for
// hundreds of them; each draws into a window of its own (the objects are
// what is shared here).
TEST_F(SharedObjectThreads, ProgramsSurviveClearsAndTeardownInEveryRound) {
  constexpr int kGroup = 4;
  const int rounds = std::max(iterations() / 8, 1);
  std::string error;
  std::array<std::unique_ptr<DriWindow>, kGroup> windows;
  for (auto &window : windows) {
    window = DriWindow::create(*screen_, config_, 16, 16, &error);
    ASSERT_NE(window, nullptr) << error;
  }
  std::array<std::unique_ptr<DriContext>, kGroup> group;
  std::array<ThreadResult, kGroup> results;
  GLuint name = 0;
  std::atomic<bool> stop{false};
  // Three steps a round: the group is made, the threads bound the name,
  // the threads are done (the main thread takes part in the first and last).
  std::barrier<> made(kGroup + 1), bound(kGroup), done(kGroup + 1);
  Watchdog watchdog(std::chrono::seconds(300));
  std::vector<std::thread> pool;
  for (int t = 0; t < kGroup; ++t)
    pool.emplace_back([&, t] {
      ThreadResult &r = results[t];
      for (int round = 0;; ++round) {
        made.arrive_and_wait();
        if (stop)
          return;
        if (r.check(group[t]->make_current(windows[t].get()), "make-current failed", round)) {
          glBindProgramARB(GL_VERTEX_PROGRAM_ARB, name);
          r.check(current()->VertexProgram.Current && current()->VertexProgram.Current->Id == name,
                  "bound program lost", round);
        }
        bound.arrive_and_wait();
        if (r.ok()) {
          glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
          for (int k = 0; k < 2; ++k)
            glClear(GL_COLOR_BUFFER_BIT);
          r.check(current()->VertexProgram.Current && current()->VertexProgram.Current->Id == name,
                  "clear did not restore the program", round);
          glDeleteProgramsARB(1, &name);
          glClear(GL_COLOR_BUFFER_BIT);
          if (const GLenum e = glGetError())
            r.check(false, "GL error " + std::to_string(e), round);
          group[t]->release();
        }
        if (t != 0)
          group[t].reset();
        done.arrive_and_wait();
      }
    });
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    for (auto &context : group) {
      context = DriContext::create(*screen_, config_, &error, DRI_API_OPENGL, group[0].get());
      ASSERT_NE(context, nullptr) << error;
    }
    ASSERT_TRUE(group[0]->make_current(windows[0].get()));
    glGenProgramsARB(1, &name);
    gl_shared_objects *shared = current()->Shared;
    group[0]->release();
    made.arrive_and_wait();
    done.arrive_and_wait();
    for (int t = 0; t < kGroup; ++t)
      EXPECT_TRUE(results[t].ok()) << "thread " << t << ": " << results[t].fault;
    EXPECT_EQ(_vorn_HashFirstEntry(shared->Programs), 0u) << "program names left";
    group[0].reset();
  }
  stop = true;
  made.arrive_and_wait();
  for (std::thread &th : pool)
    th.join();
}

// The GLSL text of one round of a compiling thread: array and structure
// types every thread also makes (so two compiles may ask for one type at
// the same moment) beside types of its own, each used in both stages so
// that the link matches them across the stages. Local arrays of new
// lengths in every round keep the type tables growing meanwhile.
std::pair<std::string, std::string> compile_round_shaders(int thread, int round) {
  const int own = 30 + thread * 8 + round % 4;
  const std::string own_length = std::to_string(own);
  const std::string own_struct = "Own" + std::to_string(thread) + "_" + std::to_string(round % 3);
  const std::string common =
      "struct Light { vec4 c[3]; float k; };\n"
      "uniform Light light;\n"
      "uniform float shared_a[21];\n"
      "uniform vec2 shared_b[" +
      std::to_string(5 + round % 6) +
      "];\n"
      "struct " +
      own_struct + " { float w[" + own_length +
      "]; Light l; };\n"
      "uniform " +
      own_struct + " own;\n";
  std::string locals;
  for (int i = 0; i < 12; ++i) {
    locals += "  float s" + std::to_string(i) + "[" + std::to_string(1000 + round * 12 + i) + "];\n";
    locals += "  vec3 o" + std::to_string(i) + "[" + std::to_string(5000 + thread * 1000 + round * 12 + i) + "];\n";
  }
  const std::string use = "shared_a[20] + shared_b[1].y + light.c[2].x + light.k + own.w[1] + own.l.k";
  return {common + "uniform float own_a[" + own_length +
              "];\n"
              "void main() {\n" +
              locals + "  gl_Position = vec4(" + use + " + own_a[" + std::to_string(own - 1) + "]);\n}\n",
          common + "void main() {\n" + locals + "  gl_FragColor = vec4(" + use + ");\n}\n"};
}

// The active uniform of that name (GL may add "[0]" to an array's name):
// its size and type, or size -1 when the program has none.
std::pair<GLint, GLenum> active_uniform(GLuint program, const std::string &name) {
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    char text[128] = {};
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, static_cast<GLuint>(i), sizeof text, nullptr, &size, &type, text);
    if (name == text || name + "[0]" == text)
      return {size, type};
  }
  return {-1, 0};
}

// Four contexts of one share group compile and link at the same time, each
// on its own thread: the array and structure types the compiles make are
// one object per type for all of them, so every program links and reports
// its uniforms' sizes.
TEST_F(SharedObjectThreads, ConcurrentCompilesShareArrayAndStructureTypes) {
  constexpr int kCompilers = 4;
  const int rounds = std::max(iterations() / 100, 4);
  std::array<ThreadResult, kCompilers> results;
  std::barrier<> start(kCompilers);
  {
    Watchdog watchdog(std::chrono::seconds(300));
    std::vector<std::thread> pool;
    for (int t = 0; t < kCompilers; ++t)
      pool.emplace_back([&, t] {
        ThreadResult &r = results[t];
        const bool current_ok = contexts_[t]->make_current(windows_[t % 2].get());
        start.arrive_and_wait();
        if (!r.check(current_ok, "make-current failed", 0))
          return;
        for (int round = 0; round < rounds && r.ok(); ++round) {
          const auto [vs, fs] = compile_round_shaders(t, round);
          std::string log;
          const GLuint program = GlslWindow::build(vs, fs, &log);
          r.check(log.empty(), "compile or link failed: " + log, round);
          r.check(active_uniform(program, "shared_a") == std::pair<GLint, GLenum>(21, GL_FLOAT), "shared_a", round);
          r.check(active_uniform(program, "own_a") == std::pair<GLint, GLenum>(30 + t * 8 + round % 4, GL_FLOAT),
                  "own_a", round);
          r.check(active_uniform(program, "light.c") == std::pair<GLint, GLenum>(3, GL_FLOAT_VEC4), "light.c", round);
          glUseProgram(0);
          glDeleteProgram(program);
          if (const GLenum e = glGetError())
            r.check(false, "GL error " + std::to_string(e), round);
        }
        contexts_[t]->release();
      });
    for (std::thread &th : pool)
      th.join();
  }
  for (int t = 0; t < kCompilers; ++t)
    EXPECT_TRUE(results[t].ok()) << "thread " << t << ": " << results[t].fault;
}

}  // namespace
}  // namespace e2e
