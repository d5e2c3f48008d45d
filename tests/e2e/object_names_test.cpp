// Names of every kind of object an application generates, through the
// exported gl* functions: a request that no free run of names can satisfy
// is GL_OUT_OF_MEMORY at once with no name written (the array handed in is
// read-only memory, so a write ends the test), and a long run of names comes
// at once and costs the driver next to nothing until the names are bound.
#include <sys/mman.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

// A run of names the driver may not write: every page read-only, none
// backed by memory until read.
class ReadOnlyNames {
 public:
  explicit ReadOnlyNames(size_t count)
      : bytes_(count * sizeof(GLuint)),
        block_(mmap(nullptr, bytes_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
  ~ReadOnlyNames() {
    if (block_ != MAP_FAILED)
      munmap(block_, bytes_);
  }
  ReadOnlyNames(const ReadOnlyNames &) = delete;
  ReadOnlyNames &operator=(const ReadOnlyNames &) = delete;
  GLuint *get() const { return block_ == MAP_FAILED ? nullptr : static_cast<GLuint *>(block_); }

 private:
  size_t bytes_;
  void *block_;
};

// One kind of object: how names of it are generated (the first name, 0
// when none) and how the application makes one under a name it chooses.
struct NameKind {
  const char *name;
  std::function<GLuint(GLsizei n, GLuint *names)> gen;
  std::function<void(GLuint name)> make;
  std::function<bool(GLuint name)> is;  // the kind's glIs*, where it has one
  bool objects_at_once;                 // the names come with their (small) objects
};

GLuint through_array(void (*gen)(GLsizei, GLuint *), GLsizei n, GLuint *names) {
  gen(n, names);
  return names[0];
}

const NameKind kKinds[] = {
    {"textures", [](GLsizei n, GLuint *names) { return through_array(glGenTextures, n, names); },
     [](GLuint name) { glBindTexture(GL_TEXTURE_2D, name); }, [](GLuint name) { return glIsTexture(name) != 0; },
     false},
    {"buffers", [](GLsizei n, GLuint *names) { return through_array(glGenBuffersARB, n, names); },
     [](GLuint name) { glBindBufferARB(GL_ARRAY_BUFFER, name); }, [](GLuint name) { return glIsBufferARB(name) != 0; },
     false},
    {"framebuffers", [](GLsizei n, GLuint *names) { return through_array(glGenFramebuffersEXT, n, names); },
     [](GLuint name) {
       glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, name);
       glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
     },
     [](GLuint name) { return glIsFramebufferEXT(name) != 0; }, false},
    {"renderbuffers", [](GLsizei n, GLuint *names) { return through_array(glGenRenderbuffersEXT, n, names); },
     [](GLuint name) { glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, name); },
     [](GLuint name) { return glIsRenderbufferEXT(name) != 0; }, false},
    {"programs", [](GLsizei n, GLuint *names) { return through_array(glGenProgramsARB, n, names); },
     [](GLuint name) { glBindProgramARB(GL_VERTEX_PROGRAM_ARB, name); },
     [](GLuint name) { return glIsProgramARB(name) != 0; }, false},
    {"vertex arrays", [](GLsizei n, GLuint *names) { return through_array(glGenVertexArraysAPPLE, n, names); },
     [](GLuint name) {
       glBindVertexArrayAPPLE(name);
       glBindVertexArrayAPPLE(0);
     },
     [](GLuint name) { return glIsVertexArrayAPPLE(name) != 0; }, false},
    {"queries", [](GLsizei n, GLuint *names) { return through_array(glGenQueriesARB, n, names); },
     [](GLuint name) {
       glBeginQueryARB(GL_SAMPLES_PASSED, name);
       glEndQueryARB(GL_SAMPLES_PASSED);
     },
     [](GLuint name) { return glIsQueryARB(name) != 0; }, true},
    {"display lists", [](GLsizei n, GLuint *) { return glGenLists(n); },
     [](GLuint name) {
       glNewList(name, GL_COMPILE);
       glEndList();
     },
     [](GLuint name) { return glIsList(name) != 0; }, true},
    {"ATI fragment shaders", [](GLsizei n, GLuint *) { return glGenFragmentShadersATI(GLuint(n)); },
     [](GLuint name) { glBindFragmentShaderATI(name); }, nullptr, false},
};

class ObjectNames : public WindowTest, public testing::WithParamInterface<NameKind> {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // Without ARB_framebuffer_object a framebuffer or renderbuffer can be
    // made under any name, as EXT_framebuffer_object has it.
    ScopedEnv extensions("VORN_EXTENSION_OVERRIDE", "GL_ATI_fragment_shader -GL_ARB_framebuffer_object");
    open_window(kChips[3].id, {{kDoubleBuffer, 1}, {kRedSize, 8}, {kAlphaSize, 8}, {kDepthSize, 24}}, 16, 16);
  }
};

INSTANTIATE_TEST_SUITE_P(Kinds, ObjectNames, testing::ValuesIn(kKinds), [](const auto &info) {
  std::string name = info.param.name;
  for (char &c : name)
    if (c == ' ')
      c = '_';
  return name;
});

// More names than a name table holds (2^26 + 1): refused at once.
TEST_P(ObjectNames, MoreThanATableHoldsIsOutOfMemoryAndWritesNothing) {
  const NameKind &kind = GetParam();
  constexpr GLsizei kPastTheTable = (1 << 26) + 1;
  ReadOnlyNames names{size_t(kPastTheTable)};
  ASSERT_NE(names.get(), nullptr);
  EXPECT_EQ(kind.gen(kPastTheTable, names.get()), 0u);
  EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
  GLuint one = 0;
  EXPECT_NE(kind.gen(1, &one), 0u) << "a name is still there to have";
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Objects made under names spread over the whole range of names (every
// 2^24th, up to the top) leave no run of 2^24 free names: such a request
// is refused at once and writes nothing, while a single name still comes,
// just past the highest.
TEST_P(ObjectNames, NoFreeRunLeftIsOutOfMemoryAndWritesNothing) {
  const NameKind &kind = GetParam();
  constexpr GLuint kStep = 1u << 24;
  for (uint64_t name = kStep; name <= 0xFF000000u; name += kStep)
    kind.make(GLuint(name));
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ReadOnlyNames names{kStep};
  ASSERT_NE(names.get(), nullptr);
  EXPECT_EQ(kind.gen(GLsizei(kStep), names.get()), 0u);
  EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
  GLuint one = 0;
  EXPECT_EQ(kind.gen(1, &one), 0xFF000001u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A run of 2^22 names comes at once and in order, each name reserved
// without an object of its own until the application makes one under it
// (an object a name would cost the driver gigabytes and minutes here).
TEST_P(ObjectNames, ALongRunComesAtOnceAndCostsNextToNothing) {
  const NameKind &kind = GetParam();
  if (kind.objects_at_once)
    GTEST_SKIP() << "these names come with an empty object each";
  constexpr GLsizei kRun = 1 << 22;
  std::vector<GLuint> names(static_cast<size_t>(kRun));
  const GLuint first = kind.gen(kRun, names.data());
  ASSERT_NE(first, 0u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  if (names[0] == first) {  // the kinds that fill an array
    EXPECT_EQ(names[size_t(kRun) - 1], first + GLuint(kRun) - 1);
  }
  kind.make(first + 5);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  if (kind.is) {
    EXPECT_TRUE(kind.is(first + 5));
  }
  GLuint one = 0;
  EXPECT_EQ(kind.gen(1, &one), first + GLuint(kRun));
}

}  // namespace
}  // namespace e2e
