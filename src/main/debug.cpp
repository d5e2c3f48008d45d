// Debug dumps. The image files have fixed names under /tmp, where anyone
// may plant a link: they are opened without following symbolic links, only
// as a regular, singly linked file of this user, and truncated only after
// that check.
#include "main/debug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "main/context.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/formats.h"
#include "main/hash.h"
#include "main/fbobject.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "util/imports.h"

namespace {

// Non-blocking, so that a planted FIFO without a reader cannot hang us.
int open_for_dump(const char *path) {
  // O_TRUNC is left out on purpose, so an existing file keeps its contents until it has been
  // checked. The mode 0600 given here counts only when the file is created.
  const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0)
    return -1;
  // The facts come from the open descriptor rather than the path, so they describe the very file
  // that will be written, even if the name is changed meanwhile.
  struct stat st;
  // The tests run left to right and stop at the first failure, so ftruncate is reached only by a
  // file that passed all the others. fchmod covers a file left by an earlier run, whose mode open
  // does not change. A link count other than 1 means the contents have a second name, or none any
  // more.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
      fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Repeats write until the whole block is out, since one call may take only part of it: with 100
// bytes to write and 60 taken, the next pass offers the last 40. A size of 0 succeeds without a
// call.
bool write_all(int fd, const void *data, size_t size) {
  const auto *p = static_cast<const uint8_t *>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    // An interrupted call has written nothing, so p and size stay as they are and the same range
    // is tried again.
    if (n < 0 && errno == EINTR)
      continue;
    // A result of 0 counts as failure too, otherwise the loop could spin without progress.
    if (n <= 0)
      return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A zeroed buffer of width x height x depth x bpp bytes, or empty when the
// size is not positive or cannot be had.
std::vector<GLubyte> image_buffer(int64_t width, int64_t height, int64_t depth, int64_t bpp) {
  std::vector<GLubyte> buf;
  if (width <= 0 || height <= 0 || depth <= 0)
    return buf;
  const int64_t bytes = width * height * depth * bpp;  // each factor is below 2^31 and bpp <= 4
  try {
    buf.resize(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc &) {
    buf.clear();
  }
  return buf;
}

// Expects the target of a texture object, so the single cube face targets fall to the default.
const char *target_name(GLenum target) {
  switch (target) {
  case GL_TEXTURE_1D: return "GL_TEXTURE_1D";
  case GL_TEXTURE_2D: return "GL_TEXTURE_2D";
  case GL_TEXTURE_3D: return "GL_TEXTURE_3D";
  case GL_TEXTURE_CUBE_MAP: return "GL_TEXTURE_CUBE_MAP";
  case GL_TEXTURE_RECTANGLE: return "GL_TEXTURE_RECTANGLE";
  case GL_TEXTURE_1D_ARRAY: return "GL_TEXTURE_1D_ARRAY";
  case GL_TEXTURE_2D_ARRAY: return "GL_TEXTURE_2D_ARRAY";
  default: return "UNKNOWN TEX TARGET";
  }
}

// Bytes PrintTexture shows per texel, 0 for formats it does not know.
int printed_texel_bytes(gl_texel_format format) {
  // PrintTexture also uses this count as its step from texel to texel, so it must equal the real
  // texel size of the format.
  switch (format) {
  case VORN_FORMAT_RGBA8888:
  case VORN_FORMAT_ARGB8888: return 4;
  case VORN_FORMAT_RGB888:
  case VORN_FORMAT_BGR888: return 3;
  case VORN_FORMAT_AL88:
  case VORN_FORMAT_AL88_REV: return 2;
  case VORN_FORMAT_A8:
  case VORN_FORMAT_L8:
  case VORN_FORMAT_I8:
  case VORN_FORMAT_CI8: return 1;
  default: return 0;
  }
}

// The one user argument points to the image mode, so the context is fetched again for each
// texture. Mode 1 writes one image per texture, not one per walk, because
// _vorn_dump_texture_object starts afresh in each call.
void dump_texture_cb(uint32_t, void *data, void *user) {
  auto *tex = static_cast<gl_texture_record *>(data);
  const auto mode = *static_cast<unsigned *>(user);
  if (tex)
    _vorn_dump_texture_object(_vorn_get_current_context(), tex, mode);
}

// The write-images switch of the renderbuffer walk.
bool write_renderbuffer_images;

// Here the user argument carries the context, which leaves no room for the write switch; that one
// travels in write_renderbuffer_images.
void dump_renderbuffer_cb(uint32_t, void *data, void *user) {
  auto *ctx = static_cast<gl_context *>(user);
  auto *rb = static_cast<gl_renderbuffer_record *>(data);
  if (!rb || rb == &_vorn_renderbuffer_name_reservation)
    return;
  fprintf(stderr, "Renderbuffer %u: %u x %u  IntFormat = %s\n", rb->Name, rb->Width, rb->Height,
          _vorn_enum_to_string(rb->InternalFormat));
  // The text line above is printed in either case; from here on only the image is skipped.
  if (!write_renderbuffer_images || !ctx->Driver.ReadPixels)
    return;
  GLenum format, type;
  // RGB is requested as RGBA too, so that each accepted format has four bytes per pixel, as the
  // buffer size and the writer call below assume.
  if (rb->_BaseFormat == GL_RGB || rb->_BaseFormat == GL_RGBA) {
    format = GL_RGBA;
    type = GL_UNSIGNED_BYTE;
  } else if (rb->_BaseFormat == GL_DEPTH_STENCIL) {
    // Each pixel is one word with depth in the upper 24 bits and stencil in the low 8. The writer
    // takes the first three bytes in memory, on a little-endian machine the stencil and the two
    // lower depth bytes.
    format = GL_DEPTH_STENCIL;
    type = GL_UNSIGNED_INT_24_8;
  } else {
    // Other base formats, such as depth alone, are listed but give no image.
    return;
  }
  std::vector<GLubyte> buf = image_buffer(rb->Width, rb->Height, 1, 4);
  if (buf.empty())
    return;
  char path[64];
  // With a ten-digit name the path has 31 characters, so it cannot be cut off.
  snprintf(path, sizeof path, "/tmp/renderbuffer%u.ppm", rb->Name);
  ctx->Driver.ReadPixels(ctx, 0, 0, static_cast<GLsizei>(rb->Width), static_cast<GLsizei>(rb->Height), format, type,
                         &ctx->DefaultUnpack, buf.data());
  fprintf(stderr, "  Writing renderbuffer image to %s\n", path);
  _vorn_write_ppm(path, buf.data(), static_cast<int>(rb->Width), static_cast<int>(rb->Height), 4, true);
}

// Reads the draw framebuffer's size from the read buffer with alignment 1
// and inverted rows, the pixel-store state the dumps need, without touching
// the application's.
std::vector<GLubyte> read_window(gl_context *ctx, GLenum format, GLenum type, int bpp, int *width, int *height) {
  *width = ctx->DrawBuffer ? static_cast<int>(ctx->DrawBuffer->Width) : 0;
  *height = ctx->DrawBuffer ? static_cast<int>(ctx->DrawBuffer->Height) : 0;
  // Without a draw buffer the size is 0 x 0, which gives an empty buffer and ends the dump below.
  std::vector<GLubyte> buf = image_buffer(*width, *height, 1, bpp);
  // An empty result is the only sign of failure the callers get.
  if (buf.empty() || !ctx->Driver.ReadPixels)
    return {};
  gl_pixel_store_state pack = ctx->DefaultUnpack;
  // The buffer has no room for row padding. A 3 x 2 stencil image has 6 bytes; with an alignment
  // of 4 its second row would start at byte 4 and end past the buffer.
  pack.Alignment = 1;
  pack.Invert = 1;
  ctx->Driver.ReadPixels(ctx, 0, 0, *width, *height, format, type, &pack, buf.data());
  return buf;
}

}  // namespace

// Packs one row at a time into RGB and writes it out, so no second full-size copy is needed.
// Source rows must follow each other without padding.
bool _vorn_write_ppm(const char *path, const GLubyte *pixels, int width, int height, int bytes_per_pixel, bool flip) {
  // Each pixel copy reads three bytes, hence the lower limit. A width or height of 0 is accepted
  // and yields a file with the header alone.
  if (!path || !pixels || width < 0 || height < 0 || bytes_per_pixel < 3)
    return false;
  const int fd = open_for_dump(path);
  if (fd < 0)
    return false;
  char header[96];
  // Two ten-digit sizes make a header of 58 characters, so n is the length really stored.
  const int n = snprintf(header, sizeof header, "P6\n# ppm-file created by kvtest\n%i %i\n255\n", width, height);
  bool ok = write_all(fd, header, static_cast<size_t>(n));
  std::vector<GLubyte> row(static_cast<size_t>(width) * 3);
  const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(bytes_per_pixel);
  for (int y = 0; ok && y < height; y++) {
    // With flip and a height of 3, the source rows are taken in the order 2, 1, 0.
    const GLubyte *src = pixels + static_cast<size_t>(flip ? height - 1 - y : y) * stride;
    for (int x = 0; x < width; x++)
      memcpy(&row[static_cast<size_t>(x) * 3], src + static_cast<size_t>(x) * bytes_per_pixel, 3);
    ok = write_all(fd, row.data(), row.size());
  }
  // close stands first so that the descriptor is released after a failed write as well. An error
  // from close also makes the result false; a file that failed midway is left as it is.
  return close(fd) == 0 && ok;
}

// Prints the texels as hex bytes in memory order, without sorting channels by format. Depth is not
// walked, so a 3D image shows its first slice.
void PrintTexture(gl_context *ctx, const gl_tex_image_record *image) {
  if (!image->Data) {
    fprintf(stderr, "No texture data\n");
    return;
  }
  const int c = printed_texel_bytes(image->TexelFormat);
  if (c == 0) {
    _vorn_report_internal_problem(ctx, "error in PrintTexture\n");
    return;
  }
  const auto *data = static_cast<const GLubyte *>(image->Data);
  for (int i = 0; i < image->Height; i++) {
    // RowStride counts texels, hence the factor c: with a stride of 8 and 3 bytes per texel, row 2
    // starts at byte 48.
    const GLubyte *p = data + static_cast<size_t>(i) * static_cast<size_t>(image->RowStride) * c;
    for (int j = 0; j < image->Width; j++, p += c) {
      for (int k = 0; k < c; k++)
        fprintf(stderr, "%02x", p[k]);
      fputs("  ", stderr);
    }
    fputc('\n', stderr);
  }
}

void _vorn_dump_texture_object(gl_context *ctx, gl_texture_record *tex, unsigned image_mode) {
  fprintf(stderr, "Texture %u\n", tex->Name);
  fprintf(stderr, "  Target %s\n", target_name(tex->Target));
  const unsigned faces = tex->Target == GL_TEXTURE_CUBE_MAP ? MAX_FACES : 1;
  bool written = false;
  // Levels form the outer loop, so the first image, the one mode 1 writes, belongs to the lowest
  // level present and to its lowest face.
  for (unsigned level = 0; level < MAX_TEXTURE_LEVELS; level++) {
    for (unsigned face = 0; face < faces; face++) {
      // A missing image does not end the walk; later faces and levels are still looked at.
      gl_tex_image_record *img = tex->Image[face][level];
      if (!img)
        continue;
      fprintf(stderr, "  Face %u level %u: %d x %d x %d, format %s at %p\n", face, level, img->Width, img->Height,
              img->Depth, _vorn_format_name(img->TexelFormat), img->Data);
      if (image_mode == 0 || (image_mode == 1 && written) || !ctx->Driver.GetTexImage)
        continue;
      written = true;
      // The driver reads back every slice of a 3D image.
      std::vector<GLubyte> buf = image_buffer(img->Width, img->Height, img->Depth, 4);
      if (buf.empty())
        continue;
      // The face targets are consecutive values, so face 2 gives GL_TEXTURE_CUBE_MAP_POSITIVE_Y.
      const GLenum target = faces == MAX_FACES ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : tex->Target;
      // GetTexImage has no packing argument, unlike ReadPixels, so the context's own pack state is
      // swapped for the call and must be put back right after it.
      const gl_pixel_store_state saved = ctx->Pack;
      ctx->Pack = ctx->DefaultUnpack;
      ctx->Driver.GetTexImage(ctx, target, static_cast<GLint>(level), GL_RGBA, GL_UNSIGNED_BYTE, buf.data(), tex, img);
      ctx->Pack = saved;
      char path[96];
      // Level and face are part of the name, so the images of mode 2 do not overwrite each other.
      snprintf(path, sizeof path, "/tmp/tex%u.l%u.f%u.ppm", tex->Name, level, face);
      fprintf(stderr, "  Writing image level %u to %s\n", level, path);
      // Only the first slice reaches the file: for 16 x 16 x 4 the buffer holds 4096 bytes and the
      // writer uses the first 1024.
      _vorn_write_ppm(path, buf.data(), img->Width, img->Height, 4, false);
    }
  }
}

void _vorn_dump_textures(unsigned image_mode) {
  gl_context *ctx = _vorn_get_current_context();
  _vorn_HashForEach(ctx->Shared->TexObjects, dump_texture_cb, &image_mode);
}

void _vorn_dump_texture(GLuint name, unsigned image_mode) {
  gl_context *ctx = _vorn_get_current_context();
  // A name that is not found prints nothing.
  if (gl_texture_record *tex = _vorn_find_texture_object(ctx, name))
    _vorn_dump_texture_object(ctx, tex, image_mode);
}

void _vorn_dump_renderbuffers(bool write_images) {
  gl_context *ctx = _vorn_get_current_context();
  // Must be set before the walk, whose callback reads it. Each call sets it again, so an earlier
  // value has no effect.
  write_renderbuffer_images = write_images;
  _vorn_HashForEach(ctx->Shared->RenderBuffers, dump_renderbuffer_cb, ctx);
}

void _vorn_dump_color_buffer(const char *path) {
  gl_context *ctx = _vorn_get_current_context();
  const gl_framebuffer_record *read = ctx->ReadBuffer;
  const gl_framebuffer_record *draw = ctx->DrawBuffer;
  // Either framebuffer may be missing and then shows as null and 0. Of the draw attachments only
  // the first is printed.
  fprintf(stderr, "ReadBuffer %p 0x%x  DrawBuffer %p 0x%x\n",
          read ? static_cast<void *>(read->ReadRenderbuffer) : nullptr, read ? read->ReadBufferEnum : 0,
          draw ? static_cast<void *>(draw->DrawRenderbuffers[0]) : nullptr, draw ? draw->DrawBufferEnums[0] : 0);
  int w, h;
  std::vector<GLubyte> buf = read_window(ctx, GL_RGBA, GL_UNSIGNED_BYTE, 4, &w, &h);
  if (buf.empty())
    return;
  fprintf(stderr, "Writing %d x %d color buffer to %s\n", w, h, path);
  _vorn_write_ppm(path, buf.data(), w, h, 4, true);
}

void _vorn_dump_depth_buffer(const char *path) {
  gl_context *ctx = _vorn_get_current_context();
  int w, h;
  std::vector<GLubyte> buf = read_window(ctx, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, &w, &h);
  if (buf.empty())
    return;
  std::vector<GLubyte> rgb(buf.size() / 4 * 3);
  for (size_t i = 0; i < buf.size() / 4; i++) {
    uint32_t z;
    // memcpy reads the word from the byte buffer without aligned or typed access to it.
    memcpy(&z, &buf[i * 4], 4);
    // The top 24 bits become red, green and blue, and the low byte is dropped: 0x80402010 gives 80
    // 40 20. Red alone is thus a coarse depth.
    rgb[i * 3] = static_cast<GLubyte>(z >> 24);
    rgb[i * 3 + 1] = static_cast<GLubyte>(z >> 16);
    rgb[i * 3 + 2] = static_cast<GLubyte>(z >> 8);
  }
  fprintf(stderr, "Writing %d x %d depth buffer to %s\n", w, h, path);
  _vorn_write_ppm(path, rgb.data(), w, h, 3, true);
}

void _vorn_dump_stencil_buffer(const char *path) {
  gl_context *ctx = _vorn_get_current_context();
  int w, h;
  std::vector<GLubyte> buf = read_window(ctx, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 1, &w, &h);
  if (buf.empty())
    return;
  std::vector<GLubyte> rgb(buf.size() * 3);
  for (size_t i = 0; i < buf.size(); i++) {
    // Red holds the exact stencil value; green and blue hold its double, cut to a byte. So 5 gives
    // 5, 10, 10 and 200 gives 200, 144, 144.
    rgb[i * 3] = buf[i];
    rgb[i * 3 + 1] = rgb[i * 3 + 2] = static_cast<GLubyte>(buf[i] * 2);
  }
  fprintf(stderr, "Writing %d x %d stencil buffer to %s\n", w, h, path);
  _vorn_write_ppm(path, rgb.data(), w, h, 3, true);
}

// The position in the table is the bit number, so the order of the names matters. Bits 0x5 print
// "flat-shade,cull-all,"; bits from 13 up show only in the hex value.
void _vorn_print_tri_caps(const char *message, GLbitfield bits) {
  static const char *const names[13] = {"flat-shade,",    "separate-specular,", "cull-all,",     "tri-light-twoside,",
                                        "tri-unfilled,",  "tri-smooth,",        "tri-stipple,",  "tri-offset,",
                                        "line-smooth,",   "line-stipple,",      "point-smooth,", "point-atten,",
                                        "tri-twostencil,"};
  const char *n[13];
  for (int i = 0; i < 13; i++)
    n[i] = (bits >> i) & 1 ? names[i] : "";
  _vorn_debug_log(nullptr, "%s: (0x%x) %s%s%s%s%s%s%s%s%s%s%s%s%s\n", message, bits, n[0], n[1], n[2], n[3], n[4], n[5],
                  n[6], n[7], n[8], n[9], n[10], n[11], n[12]);
}

// Works like _vorn_print_tri_caps with 24 names: bits 0x30 print "ctx->Color, ctx->Depth, ". A new
// name needs the array sizes, the loop limit, the %s list and the arguments extended together.
void _vorn_print_state(const char *message, GLbitfield bits) {
  static const char *const names[24] = {
      "ctx->ModelView, ",   "ctx->Projection, ", "ctx->TextureMatrix, ",  "ctx->Accum, ",
      "ctx->Color, ",       "ctx->Depth, ",      "ctx->Eval/EvalMap, ",   "ctx->Fog, ",
      "ctx->Hint, ",        "ctx->Light, ",      "ctx->Line, ",           "ctx->Pixel, ",
      "ctx->Point, ",       "ctx->Polygon, ",    "ctx->PolygonStipple, ", "ctx->Scissor, ",
      "ctx->Stencil, ",     "ctx->Texture, ",    "ctx->Transform, ",      "ctx->Viewport, ",
      "ctx->Pack/Unpack, ", "ctx->Array, ",      "ctx->RenderMode, ",     "ctx->Visual, ctx->DrawBuffer,, "};
  const char *n[24];
  for (int i = 0; i < 24; i++)
    n[i] = (bits >> i) & 1 ? names[i] : "";
  _vorn_debug_log(nullptr, "%s: (0x%x) %s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s\n", message, bits, n[0], n[1],
                  n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11], n[12], n[13], n[14], n[15], n[16],
                  n[17], n[18], n[19], n[20], n[21], n[22], n[23]);
}
