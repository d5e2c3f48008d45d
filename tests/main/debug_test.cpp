// Debug dumps: PPM files read back byte for byte, the safe opening of their
// fixed paths, texel printing, and the texture, renderbuffer and window
// dumps through the driver's readback hooks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "main/debug.h"
#include "main/framebuffer.h"
#include "main/hash.h"
#include "main/renderbuffer.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "main/state_test_context.h"

namespace {

// A file that cannot be opened reads as an empty string, so a dump that was never written fails
// the comparison with ppm(), which has at least a header.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds the whole expected file, header and pixels, so the tests compare the writer's header byte
// for byte too, including its comment line.
std::string ppm(int w, int h, const std::vector<uint8_t> &rgb) {
  return "P6\n# ppm-file created by kvtest\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
         std::string(rgb.begin(), rgb.end());
}

// Gives each test its own new directory, so files can be planted there and their absence checked
// without meeting leftovers of other runs.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/vorn-debug-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  std::string path(const char *name) const { return dir + "/" + name; }
  std::string dir;
};

using WritePpm = TempDir;

TEST_F(WritePpm, RowsAndPixelBytes) {
  // Two rows of two pixels, four bytes each: the fourth byte is dropped.
  const std::vector<uint8_t> src = {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12, 99};
  const std::vector<uint8_t> src3 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  struct Case {
    const std::vector<uint8_t> *pixels;
    // Bytes per source pixel. With 4, the second row of src starts at byte 8, so a flipped file
    // begins 7, 8, 9; with 3, the second row of src3 starts at byte 6 and gives the same output.
    int bpp;
    bool flip;
    std::vector<uint8_t> expected;
  } cases[] = {
      {&src, 4, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {&src, 4, true, {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}},
      {&src3, 3, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {&src3, 3, true, {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case &c : cases) {
    const std::string file = path("out.ppm");
    ASSERT_TRUE(_vorn_write_ppm(file.c_str(), c.pixels->data(), 2, 2, c.bpp, c.flip));
    EXPECT_EQ(read_file(file), ppm(2, 2, c.expected)) << c.bpp << c.flip;
  }
  // Empty images have only the header; nonsense sizes write nothing.
  ASSERT_TRUE(_vorn_write_ppm(path("empty.ppm").c_str(), src.data(), 0, 0, 4, false));
  EXPECT_EQ(read_file(path("empty.ppm")), ppm(0, 0, {}));
  EXPECT_FALSE(_vorn_write_ppm(path("neg.ppm").c_str(), src.data(), -1, 2, 4, false));
  EXPECT_FALSE(_vorn_write_ppm(path("null.ppm").c_str(), nullptr, 2, 2, 4, false));
  EXPECT_FALSE(_vorn_write_ppm(nullptr, src.data(), 2, 2, 4, false));
  // The refusal has to come before the file is created, so not even an empty one is left behind.
  EXPECT_EQ(access(path("neg.ppm").c_str(), F_OK), -1);
}

TEST_F(WritePpm, OpensOnlyAPrivateRegularFile) {
  const uint8_t px[3] = {1, 2, 3};
  // New files are private; an old, longer file of ours is truncated.
  const std::string file = path("mine.ppm");
  { std::ofstream(file) << std::string(500, 'x'); }
  // Opens the mode up on purpose: the 0600 expected below then shows that the writer tightens a
  // file that already exists, not only one it creates.
  chmod(file.c_str(), 0644);
  ASSERT_TRUE(_vorn_write_ppm(file.c_str(), px, 1, 1, 3, false));
  // The new content is 43 bytes against the old 500, so without truncation the remaining x's would
  // follow the pixel and break the comparison.
  EXPECT_EQ(read_file(file), ppm(1, 1, {1, 2, 3}));
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A planted symbolic link or hard link is refused, its target untouched.
  const std::string victim = path("victim");
  { std::ofstream(victim) << "keep"; }
  // The symbolic link is tried before the hard link is made. At this point the victim still has a
  // link count of one, so the refusal can only be due to the symbolic link itself.
  ASSERT_EQ(symlink(victim.c_str(), path("sym.ppm").c_str()), 0);
  EXPECT_FALSE(_vorn_write_ppm(path("sym.ppm").c_str(), px, 1, 1, 3, false));
  ASSERT_EQ(link(victim.c_str(), path("hard.ppm").c_str()), 0);
  EXPECT_FALSE(_vorn_write_ppm(path("hard.ppm").c_str(), px, 1, 1, 3, false));
  // One check covers both attempts: opening the victim with truncation would already have emptied
  // it, even if nothing was written afterwards.
  EXPECT_EQ(read_file(victim), "keep");
  // A dangling link does not create its target either.
  ASSERT_EQ(symlink(path("nowhere").c_str(), path("dangling.ppm").c_str()), 0);
  EXPECT_FALSE(_vorn_write_ppm(path("dangling.ppm").c_str(), px, 1, 1, 3, false));
  EXPECT_EQ(access(path("nowhere").c_str(), F_OK), -1);
  // Neither a directory nor a FIFO is written; one without a reader does
  // not block, one with a reader is not written to.
  EXPECT_FALSE(_vorn_write_ppm(dir.c_str(), px, 1, 1, 3, false));
  // A plain write-only open of a FIFO waits until a reader appears, so a writer that opened it
  // that way would hang the test here.
  ASSERT_EQ(mkfifo(path("fifo.ppm").c_str(), 0600), 0);
  EXPECT_FALSE(_vorn_write_ppm(path("fifo.ppm").c_str(), px, 1, 1, 3, false));
  // O_NONBLOCK lets this open succeed with no writer present. With a reader in place a
  // non-blocking open for writing would succeed as well, so the next refusal has to come from the
  // file type.
  const int reader = open(path("fifo.ppm").c_str(), O_RDONLY | O_NONBLOCK);
  EXPECT_FALSE(_vorn_write_ppm(path("fifo.ppm").c_str(), px, 1, 1, 3, false));
  char byte;
  // Either end of file (0) or an error (-1) is fine; a result of 1 would mean that a byte reached
  // the pipe.
  EXPECT_LE(read(reader, &byte, 1), 0);
  close(reader);
}

// The names run from 700000 to 799999; process 123456, for example, uses 723456.
class Dumps : public StateTestContext {
 protected:
  // A name no other process of the suite uses, for the fixed /tmp paths.
  GLuint unique_name() const { return 700000u + static_cast<GLuint>(getpid() % 100000); }
};

TEST_F(Dumps, PrintTextureShowsTexelsPerFormat) {
  // With a stride of 3 texels the second row starts at byte 3 times the texel size: 12 for the
  // 32-bit formats (0x11), 9 for RGB888 (0xbb), 6 for AL88 (0x07) and 3 for the 8-bit ones (0x04).
  // The bytes are printed in memory order, which is why RGBA8888 and ARGB8888 give the same text.
  const uint8_t texels[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xaa, 0xbb, 0xcc, 0xdd,
                            0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0xee, 0xee, 0xee, 0xee};
  struct Case {
    gl_texel_format format;
    std::string expected;  // 2 x 2 texels, rows of stride 3 texels
  } cases[] = {
      {VORN_FORMAT_RGBA8888, "01020304  05060708  \n11121314  15161718  \n"},
      {VORN_FORMAT_ARGB8888, "01020304  05060708  \n11121314  15161718  \n"},
      {VORN_FORMAT_RGB888, "010203  040506  \nbbccdd  111213  \n"},
      {VORN_FORMAT_AL88, "0102  0304  \n0708  aabb  \n"},
      {VORN_FORMAT_L8, "01  02  \n04  05  \n"},
      {VORN_FORMAT_CI8, "01  02  \n04  05  \n"},
  };
  for (const Case &c : cases) {
    gl_tex_image_record img{};
    img.TexelFormat = c.format;
    img.Width = img.Height = 2;
    img.RowStride = 3;
    img.Data = const_cast<uint8_t *>(texels);
    ::testing::internal::CaptureStderr();
    PrintTexture(ctx, &img);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected) << _vorn_format_name(c.format);
  }
  gl_tex_image_record img{};
  ::testing::internal::CaptureStderr();
  PrintTexture(ctx, &img);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "No texture data\n");
  img.Data = const_cast<uint8_t *>(texels);
  // A format the printer does not handle must be reported even though this image is still 0 x 0,
  // so the report cannot depend on reaching a texel.
  img.TexelFormat = VORN_FORMAT_RGB565;
  ::testing::internal::CaptureStderr();
  PrintTexture(ctx, &img);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("error in PrintTexture"), std::string::npos);
}

TEST_F(Dumps, TextureObjectDumpWritesEachImage) {
  const GLuint name = unique_name();
  gl_texture_record *tex = _vorn_default_new_texture_object(ctx, name, GL_TEXTURE_CUBE_MAP);
  ASSERT_NE(tex, nullptr);
  _vorn_HashInsert(ctx->Shared->TexObjects, name, tex);
  // The driver hook below is a plain function pointer, so its lambda cannot capture; the counter
  // is static instead and is reset for repeated runs.
  static int calls;
  calls = 0;
  gl_tex_image_record *faces[2];
  for (unsigned f = 0; f < 2; f++) {
    faces[f] = _vorn_default_new_tex_image(ctx);
    faces[f]->Width = 2;
    faces[f]->Height = 1;
    faces[f]->Depth = 1;
    faces[f]->TexelFormat = VORN_FORMAT_ARGB8888;
    // Level 0 and the other faces stay empty, so the dump has to skip missing images instead of
    // stopping at the first gap.
    tex->Image[f * 3][1] = faces[f];  // faces 0 and 3 of level 1
  }
  // Any value other than the default of 1 would do: it makes both the check inside the hook and
  // the check for restoration meaningful.
  ctx->Pack.Alignment = 8;
  ctx->Driver.GetTexImage = [](gl_context *c, GLenum target, GLint level, GLenum format, GLenum type, GLvoid *pixels,
                               gl_texture_record *, gl_tex_image_record *) {
    EXPECT_EQ(c->Pack.Alignment, 1);  // the default pixel-store state
    EXPECT_EQ(level, 1);
    EXPECT_EQ(format, static_cast<GLenum>(GL_RGBA));
    EXPECT_EQ(type, static_cast<GLenum>(GL_UNSIGNED_BYTE));
    auto *p = static_cast<uint8_t *>(pixels);
    // The target tells the faces apart: face 0 yields bytes 0 to 7 and face 3 yields 48 to 55.
    // Without every fourth byte, face 3 becomes 48, 49, 50, 52, 53, 54 in its file.
    const uint8_t face = static_cast<uint8_t>(target - GL_TEXTURE_CUBE_MAP_POSITIVE_X);
    for (uint8_t i = 0; i < 8; i++)
      p[i] = static_cast<uint8_t>(face * 16 + i);
    calls++;
  };
  const std::string f0 = "/tmp/tex" + std::to_string(name) + ".l1.f0.ppm";
  const std::string f3 = "/tmp/tex" + std::to_string(name) + ".l1.f3.ppm";
  // These paths are fixed and outside a private directory, so leftovers are removed first;
  // otherwise an old file could pass for a new one.
  unlink(f0.c_str());
  unlink(f3.c_str());
  ::testing::internal::CaptureStderr();
  _vorn_dump_texture(name, 2);
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ctx->Pack.Alignment, 8);  // restored
  EXPECT_EQ(calls, 2);
  char line[160];
  // The text a pointer prints as depends on the platform, so the expected line is formatted with
  // %p as well.
  snprintf(line, sizeof line,
           "Texture %u\n  Target GL_TEXTURE_CUBE_MAP\n  Face 0 level 1: 2 x 1 x 1, format %s at %p\n", name,
           _vorn_format_name(VORN_FORMAT_ARGB8888), faces[0]->Data);
  // rfind with position 0 matches only at the start of the output.
  EXPECT_EQ(out.rfind(line, 0), 0u) << out;
  EXPECT_NE(out.find("  Writing image level 1 to " + f3 + "\n"), std::string::npos) << out;
  EXPECT_EQ(read_file(f0), ppm(2, 1, {0, 1, 2, 4, 5, 6}));
  EXPECT_EQ(read_file(f3), ppm(2, 1, {48, 49, 50, 52, 53, 54}));
  unlink(f0.c_str());
  unlink(f3.c_str());

  // Mode 1 writes only the first image, mode 0 none; unknown names nothing.
  calls = 0;
  ::testing::internal::CaptureStderr();
  _vorn_dump_textures(1);
  _vorn_dump_texture(name, 0);
  _vorn_dump_texture(name + 1, 2);
  ::testing::internal::GetCapturedStderr();
  // The single call is the first image written in mode 1; that also recreates the file of face 0,
  // which is why it is removed again below.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(access(f3.c_str(), F_OK), -1);
  unlink(f0.c_str());
}

TEST_F(Dumps, RenderbufferDumpReadsThroughTheDriver) {
  const GLuint name = unique_name();
  gl_renderbuffer_record *rb = _vorn_new_renderbuffer_record(ctx, name);
  ASSERT_NE(rb, nullptr);
  rb->Width = 1;
  rb->Height = 2;
  rb->InternalFormat = GL_RGBA8;
  rb->_BaseFormat = GL_RGBA;
  _vorn_HashInsert(ctx->Shared->RenderBuffers, name, rb);
  ctx->Driver.ReadPixels = [](gl_context *, GLint, GLint, GLsizei w, GLsizei h, GLenum format, GLenum type,
                              const gl_pixel_store_state *pack, GLvoid *dest) {
    EXPECT_EQ(format, static_cast<GLenum>(GL_RGBA));
    EXPECT_EQ(type, static_cast<GLenum>(GL_UNSIGNED_BYTE));
    EXPECT_EQ(pack->Alignment, 1);
    // The hook returns rows bottom first, as GL readback does, so 1, 2, 3 is the bottom pixel and
    // comes last in the file. The array holds exactly 1 x 2 x 4 bytes; a larger renderbuffer would
    // need a larger array.
    const uint8_t rows[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    memcpy(dest, rows, static_cast<size_t>(w * h * 4));
  };
  const std::string file = "/tmp/renderbuffer" + std::to_string(name) + ".ppm";
  unlink(file.c_str());
  ::testing::internal::CaptureStderr();
  _vorn_dump_renderbuffers(false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Renderbuffer " + std::to_string(name) + ": 1 x 2  IntFormat = GL_RGBA8\n");
  EXPECT_EQ(access(file.c_str(), F_OK), -1);
  ::testing::internal::CaptureStderr();
  _vorn_dump_renderbuffers(true);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("  Writing renderbuffer image to " + file + "\n"),
            std::string::npos);
  EXPECT_EQ(read_file(file), ppm(1, 2, {5, 6, 7, 1, 2, 3}));  // flipped
  unlink(file.c_str());
}

TEST_F(Dumps, WindowBufferDumps) {
  gl_visual_config vis{};
  ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
  gl_framebuffer_record *fb = _vorn_create_framebuffer(&vis);
  fb->Width = 2;
  fb->Height = 1;
  // These are plain pointer copies that take no references. The saved buffers must be put back
  // before the last line drops the reference to fb, or the context could be left pointing at a
  // freed framebuffer.
  gl_framebuffer_record *saved_draw = ctx->DrawBuffer, *saved_read = ctx->ReadBuffer;
  ctx->DrawBuffer = ctx->ReadBuffer = fb;
  ctx->Driver.ReadPixels = [](gl_context *, GLint, GLint, GLsizei w, GLsizei h, GLenum format, GLenum,
                              const gl_pixel_store_state *pack, GLvoid *dest) {
    EXPECT_EQ(pack->Alignment, 1);
    // The rows are requested already inverted, so the driver does the flipping here, unlike in the
    // renderbuffer dump.
    EXPECT_EQ(pack->Invert, 1);
    EXPECT_EQ(w * h, 2);
    if (format == GL_RGBA) {
      const uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      memcpy(dest, px, 8);
    } else if (format == GL_DEPTH_COMPONENT) {
      // The file shows the top 24 bits, highest byte first: 0x11223344 becomes 0x11, 0x22, 0x33
      // and the low byte is dropped.
      const uint32_t z[2] = {0x11223344u, 0xFFFFFFFFu};
      memcpy(dest, z, 8);
    } else {
      // Green and blue are twice the stencil value, cut to eight bits: 3 gives 3, 6, 6, and 200
      // gives 200, 144, 144 because 400 - 256 = 144.
      const uint8_t s[2] = {3, 200};
      memcpy(dest, s, 2);
    }
  };
  char tmpl[] = "/tmp/vorn-window-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  struct Case {
    void (*dump)(const char *);
    const char *file, *what;
    std::vector<uint8_t> expected;
  } cases[] = {
      {_vorn_dump_color_buffer, "/c.ppm", "color", {1, 2, 3, 5, 6, 7}},
      {_vorn_dump_depth_buffer, "/d.ppm", "depth", {0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF}},
      {_vorn_dump_stencil_buffer, "/s.ppm", "stencil", {3, 6, 6, 200, 144, 144}},
  };
  for (const Case &c : cases) {
    const std::string file = dir + c.file;
    ::testing::internal::CaptureStderr();
    c.dump(file.c_str());
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(std::string("Writing 2 x 1 ") + c.what + " buffer to " + file + "\n"), std::string::npos) << out;
    EXPECT_EQ(read_file(file), ppm(2, 1, c.expected)) << c.what;
    unlink(file.c_str());
  }
  // rmdir removes only an empty directory, so the loop has to unlink each dump first.
  rmdir(dir.c_str());
  ctx->DrawBuffer = saved_draw;
  ctx->ReadBuffer = saved_read;
  _vorn_reference_framebuffer(&fb, nullptr);
}

}  // namespace
