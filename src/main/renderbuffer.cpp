// Renderbuffer records and software renderbuffers.
#include "main/renderbuffer.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "main/errors.h"
#include "main/formats.h"
#include "main/state_modules.h"

namespace {

// The size of a pixel as stored. get_datatype_bytes gives the size of a pixel as callers exchange
// it, and the two differ for some formats.
uint32_t bytes_per_pixel(const gl_renderbuffer_record *rb) {
  return _vorn_format_bytes_per_block(static_cast<gl_texel_format>(rb->Format));
}

uint8_t *pixel_address(const gl_renderbuffer_record *rb, GLint x, GLint y) {
  // RowStride counts pixels, not bytes: with a stride of 640 and 2 bytes per pixel, (3, 2) lies at
  // (2 * 640 + 3) * 2 = 2566 bytes. The widening comes before the multiplication, so large buffers
  // do not overflow an int.
  const ptrdiff_t index = static_cast<ptrdiff_t>(y) * rb->RowStride + x;
  return static_cast<uint8_t *>(rb->Data) + index * bytes_per_pixel(rb);
}

// ---- accessors that work for any format from its bytes per pixel ----

void *get_pointer_generic(gl_context *, gl_renderbuffer_record *rb, GLint x, GLint y) {
  // Null until storage has been allocated, and for a buffer of zero size.
  return rb->Data ? pixel_address(rb, x, y) : nullptr;
}

void read_row_generic(gl_context *, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, void *values) {
  // Copies the stored bytes unchanged, so it suits formats whose stored pixel is also the
  // exchanged one. RGB888 and the red_green formats replace it with rows that expand to RGBA.
  std::memcpy(values, pixel_address(rb, x, y), static_cast<size_t>(count) * bytes_per_pixel(rb));
}

void write_row_generic(gl_context *, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, const void *values,
                       const GLubyte *mask) {
  // Source and destination advance by different steps: for RG88 a stored pixel has 2 bytes and an
  // incoming RGBA value 4, so red and green are kept and the other two skipped. DataType and
  // _BaseFormat must be set, since the source step comes from them.
  const uint32_t b = bytes_per_pixel(rb);
  const uint32_t stride = get_datatype_bytes(rb);
  uint8_t *dst = pixel_address(rb, x, y);
  const uint8_t *src = static_cast<const uint8_t *>(values);
  for (GLuint i = 0; i < count; ++i)
    if (!mask || mask[i])
      std::memcpy(dst + i * b, src + i * stride, b);
}

void fill_row_generic(gl_context *, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, const void *value,
                      const GLubyte *mask) {
  // The value is one pixel in exchange layout, of which the first b bytes are stored; an RGBA
  // value filled into R8 leaves just its red byte.
  const uint32_t b = bytes_per_pixel(rb);
  uint8_t *dst = pixel_address(rb, x, y);
  for (GLuint i = 0; i < count; ++i)
    if (!mask || mask[i])
      std::memcpy(dst + i * b, value, b);
}

void write_points_generic(gl_context *, gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                          const void *values, const GLubyte *mask) {
  // The same two steps as in write_row_generic, but each pixel has its own address. Values and
  // mask are indexed by the point's number, not by its position.
  const uint32_t b = bytes_per_pixel(rb);
  const uint32_t stride = get_datatype_bytes(rb);
  const uint8_t *src = static_cast<const uint8_t *>(values);
  for (GLuint i = 0; i < count; ++i)
    if (!mask || mask[i])
      std::memcpy(pixel_address(rb, x[i], y[i]), src + i * stride, b);
}

void fill_points_generic(gl_context *, gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                         const void *value, const GLubyte *mask) {
  // No source step is needed, as one value goes to all the points the mask lets through.
  const uint32_t b = bytes_per_pixel(rb);
  for (GLuint i = 0; i < count; ++i)
    if (!mask || mask[i])
      std::memcpy(pixel_address(rb, x[i], y[i]), value, b);
}

// ---- formats whose stored pixel is exactly N elements of T ----

template <typename T, int N>
struct direct {
  // Pointer arithmetic counts elements of T, so the offset is scaled by N and not by bytes: for N
  // = 4 and a stride of 640, (3, 2) is element (2 * 640 + 3) * 4 = 5132.
  static T *row(gl_renderbuffer_record *rb, GLint x, GLint y) {
    return reinterpret_cast<T *>(static_cast<T *>(rb->Data) + (static_cast<ptrdiff_t>(y) * rb->RowStride + x) * N);
  }

  static void read_points(gl_context *, gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                          void *values) {
    T *dst = static_cast<T *>(values);
    // The output is packed without gaps in the order of the points: for N = 4, point 2 lands at
    // elements 8 to 11.
    for (GLuint i = 0; i < count; ++i)
      std::memcpy(dst + i * N, row(rb, x[i], y[i]), sizeof(T) * N);
  }

  static void write_row(gl_context *, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, const void *values,
                        const GLubyte *mask) {
    T *dst = row(rb, x, y);
    const T *src = static_cast<const T *>(values);
    // Without a mask the row is contiguous on both sides and goes in one copy; with one, each
    // pixel has to be tested.
    if (!mask) {
      std::memcpy(dst, src, sizeof(T) * N * count);
      return;
    }
    for (GLuint i = 0; i < count; ++i)
      if (mask[i])
        std::memcpy(dst + i * N, src + i * N, sizeof(T) * N);
  }

  // Three components in; alpha is written as all ones.
  static void write_row_rgb(gl_context *, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y,
                            const void *values, const GLubyte *mask) {
    // Checked only if this member is instantiated, which install avoids for other values of N.
    static_assert(N == 4, "RGB rows only for four-component formats");
    T *dst = row(rb, x, y);
    const T *src = static_cast<const T *>(values);
    for (GLuint i = 0; i < count; ++i) {
      if (mask && !mask[i])
        continue;
      // The source advances by three and the destination by four: for i = 2, elements 6 to 8 go to
      // 8 to 10.
      dst[i * 4 + 0] = src[i * 3 + 0];
      dst[i * 4 + 1] = src[i * 3 + 1];
      dst[i * 4 + 2] = src[i * 3 + 2];
      dst[i * 4 + 3] = static_cast<T>(~T(0));
    }
  }

  static void fill_row(gl_context *, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, const void *value,
                       const GLubyte *mask) {
    T *dst = row(rb, x, y);
    T v[N];
    // The value arrives as an untyped pointer; copying it into a local T array lets its components
    // be compared below.
    std::memcpy(v, value, sizeof v);
    // An unmasked fill with zeros, as in a clear to black or to stencil 0, becomes one memset. A
    // mask rules this out, because skipped pixels must keep their contents.
    if (!mask) {
      bool zero = true;
      for (int c = 0; c < N; ++c)
        zero = zero && v[c] == 0;
      if (zero) {
        std::memset(dst, 0, sizeof(T) * N * count);
        return;
      }
    }
    for (GLuint i = 0; i < count; ++i)
      if (!mask || mask[i])
        std::memcpy(dst + i * N, v, sizeof v);
  }

  static void write_points(gl_context *, gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                           const void *values, const GLubyte *mask) {
    // Values are packed N elements apart, one per point, including the points the mask leaves out.
    const T *src = static_cast<const T *>(values);
    for (GLuint i = 0; i < count; ++i)
      if (!mask || mask[i])
        std::memcpy(row(rb, x[i], y[i]), src + i * N, sizeof(T) * N);
  }

  static void fill_points(gl_context *, gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                          const void *value, const GLubyte *mask) {
    for (GLuint i = 0; i < count; ++i)
      if (!mask || mask[i])
        std::memcpy(row(rb, x[i], y[i]), value, sizeof(T) * N);
  }

  // Sets neither GetPointer nor ReadRow: the generic ones that _vorn_soft_rb_set_accessors put
  // there already fit, since the stored and exchanged pixels are the same.
  static void install(gl_renderbuffer_record *rb) {
    rb->ReadPoints = read_points;
    rb->WriteRow = write_row;
    rb->FillRow = fill_row;
    rb->WritePoints = write_points;
    rb->FillPoints = fill_points;
    // With if constexpr, write_row_rgb is not even compiled for depth and stencil formats, where
    // its static_assert would fail. Their WriteRowRGB stays null.
    if constexpr (N == 4)
      rb->WriteRowRGB = write_row_rgb;
  }
};

// ---- RGB888: three bytes stored, RGBA exchanged ----

uint8_t *rgb888_pixel(gl_renderbuffer_record *rb, GLint x, GLint y) {
  // Three bytes per pixel, with the stride in pixels: at a stride of 640, (3, 2) is byte (2 * 640
  // + 3) * 3 = 3849.
  return static_cast<uint8_t *>(rb->Data) + (static_cast<ptrdiff_t>(y) * rb->RowStride + x) * 3;
}

void rgb888_read_row(gl_context *, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, void *values) {
  const uint8_t *src = rgb888_pixel(rb, x, y);
  // The caller's array needs four bytes per pixel although three are stored. Alpha reads as 255,
  // which alpha_read_row relies on being free to overwrite.
  uint8_t *dst = static_cast<uint8_t *>(values);
  for (GLuint i = 0; i < count; ++i) {
    dst[i * 4 + 0] = src[i * 3 + 0];
    dst[i * 4 + 1] = src[i * 3 + 1];
    dst[i * 4 + 2] = src[i * 3 + 2];
    dst[i * 4 + 3] = 255;
  }
}

void rgb888_read_points(gl_context *, gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                        void *values) {
  uint8_t *dst = static_cast<uint8_t *>(values);
  for (GLuint i = 0; i < count; ++i) {
    // The same expansion to RGBA as in rgb888_read_row, with the address worked out for each
    // point.
    const uint8_t *src = rgb888_pixel(rb, x[i], y[i]);
    dst[i * 4 + 0] = src[0];
    dst[i * 4 + 1] = src[1];
    dst[i * 4 + 2] = src[2];
    dst[i * 4 + 3] = 255;
  }
}

// in_stride is 4 for RGBA input, 3 for RGB input.
template <int in_stride>
void rgb888_write_row(gl_context *, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, const void *values,
                      const GLubyte *mask) {
  uint8_t *dst = rgb888_pixel(rb, x, y);
  const uint8_t *src = static_cast<const uint8_t *>(values);
  // Three bytes are copied whatever the input step, so the alpha of RGBA input is dropped.
  for (GLuint i = 0; i < count; ++i)
    if (!mask || mask[i])
      std::memcpy(dst + i * 3, src + i * in_stride, 3);
}

void rgb888_fill_row(gl_context *, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, const void *value,
                     const GLubyte *mask) {
  uint8_t *dst = rgb888_pixel(rb, x, y);
  const uint8_t *v = static_cast<const uint8_t *>(value);
  // When the three stored bytes are equal, as in (200, 200, 200), the row is a run of one byte and
  // memset can fill it. v[3] is not compared, as it is not stored.
  if (!mask && v[0] == v[1] && v[1] == v[2]) {
    std::memset(dst, v[0], static_cast<size_t>(count) * 3);
    return;
  }
  for (GLuint i = 0; i < count; ++i)
    if (!mask || mask[i])
      std::memcpy(dst + i * 3, v, 3);
}

void rgb888_write_points(gl_context *, gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                         const void *values, const GLubyte *mask) {
  // The values are RGBA, hence the step of 4; the fourth byte of each is not stored.
  const uint8_t *src = static_cast<const uint8_t *>(values);
  for (GLuint i = 0; i < count; ++i)
    if (!mask || mask[i])
      std::memcpy(rgb888_pixel(rb, x[i], y[i]), src + i * 4, 3);
}

void rgb888_fill_points(gl_context *, gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                        const void *value, const GLubyte *mask) {
  // Takes the first three bytes of an RGBA value, as rgb888_fill_row does.
  for (GLuint i = 0; i < count; ++i)
    if (!mask || mask[i])
      std::memcpy(rgb888_pixel(rb, x[i], y[i]), value, 3);
}

// ---- one- and two-channel formats read back as RGBA ----

template <typename T, int N>
struct red_green {
  // The complement is computed as an int and cast back to T, which gives 255 for 8 bits and 65535
  // for 16: full alpha for these unsigned formats.
  static constexpr T one = static_cast<T>(~T(0));

  // Fills the missing channels: R8 with 40 reads as (40, 0, 0, 255), and RG88 with (40, 90) as
  // (40, 90, 0, 255). For N = 1, src[1] is not read, since it would belong to the next pixel.
  static void expand(T *dst, const T *src) {
    dst[0] = src[0];
    dst[1] = N > 1 ? src[1] : 0;
    dst[2] = 0;
    dst[3] = one;
  }

  static void read_row(gl_context *, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, void *values) {
    // The offset counts elements of T, N per pixel, while the output below advances by four.
    const T *src = static_cast<const T *>(rb->Data) + (static_cast<ptrdiff_t>(y) * rb->RowStride + x) * N;
    T *dst = static_cast<T *>(values);
    for (GLuint i = 0; i < count; ++i)
      expand(dst + i * 4, src + i * N);
  }

  static void read_points(gl_context *, gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                          void *values) {
    T *dst = static_cast<T *>(values);
    // Each point is located on its own; the output stays packed at four elements per point.
    for (GLuint i = 0; i < count; ++i)
      expand(dst + i * 4, static_cast<const T *>(rb->Data) + (static_cast<ptrdiff_t>(y[i]) * rb->RowStride + x[i]) * N);
  }

  // Reads need the expansion above. WriteRow and WritePoints can use the generic functions, which
  // step through RGBA input and keep the leading one or two channels. GetPointer is left as
  // _vorn_soft_rb_set_accessors set it.
  static void install(gl_renderbuffer_record *rb) {
    rb->ReadRow = read_row;
    rb->ReadPoints = read_points;
    rb->WriteRow = write_row_generic;
    rb->WriteRowRGB = write_row_generic;
    rb->FillRow = fill_row_generic;
    rb->WritePoints = write_points_generic;
    rb->FillPoints = fill_points_generic;
  }
};

// ---- the alpha wrapper: a software alpha plane beside an RGB colour buffer ----

uint8_t *alpha_at(gl_renderbuffer_record *arb, GLint x, GLint y) {
  // The plane has one byte per pixel, so RowStride serves as a byte count without scaling.
  return static_cast<uint8_t *>(arb->Data) + static_cast<ptrdiff_t>(y) * arb->RowStride + x;
}

bool alpha_alloc_storage(gl_context *ctx, gl_renderbuffer_record *arb, GLenum internal_format, GLuint width,
                         GLuint height) {
  gl_renderbuffer_record *wrapped = arb->WrappedRenderbuffer;
  // The colour buffer is resized first, with its own AllocStorage. If that fails, the alpha plane
  // and its size are left as they were.
  if (!wrapped->AllocStorage(ctx, wrapped, internal_format, width, height))
    return false;
  std::free(arb->Data);
  arb->Data = std::malloc(static_cast<size_t>(width) * height);
  // malloc may return null for zero bytes, so a null pointer is a failure only when both sides are
  // nonzero. After a failure the size is 0 by 0.
  if (!arb->Data && width && height) {
    arb->Width = arb->Height = 0;
    arb->RowStride = 0;
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "software alpha buffer allocation");
    return false;
  }
  arb->Width = width;
  arb->Height = height;
  arb->RowStride = static_cast<int32_t>(width);
  return true;
}

// The Delete hook of a wrapper, which owns the colour buffer it wraps: the alpha plane goes first,
// then the colour buffer through its own Delete hook, then the wrapper itself.
void alpha_delete(gl_renderbuffer_record *arb) {
  std::free(arb->Data);
  arb->Data = nullptr;
  if (gl_renderbuffer_record *wrapped = arb->WrappedRenderbuffer)
    wrapped->Delete(wrapped);
  arb->WrappedRenderbuffer = nullptr;
  pthread_mutex_destroy(&arb->Mutex);
  std::free(arb);
}

void alpha_read_row(gl_context *ctx, gl_renderbuffer_record *arb, GLuint count, GLint x, GLint y, void *values) {
  // The wrapped buffer fills all four channels first, and its alpha is then replaced from the
  // plane. In the reverse order the wrapped read would overwrite the real alpha.
  arb->WrappedRenderbuffer->ReadRow(ctx, arb->WrappedRenderbuffer, count, x, y, values);
  uint8_t *rgba = static_cast<uint8_t *>(values);
  const uint8_t *a = alpha_at(arb, x, y);
  for (GLuint i = 0; i < count; ++i)
    rgba[i * 4 + 3] = a[i];
}

void alpha_read_points(gl_context *ctx, gl_renderbuffer_record *arb, GLuint count, const GLint x[], const GLint y[],
                       void *values) {
  // The same order as in alpha_read_row: colour first, then alpha over it.
  arb->WrappedRenderbuffer->ReadPoints(ctx, arb->WrappedRenderbuffer, count, x, y, values);
  uint8_t *rgba = static_cast<uint8_t *>(values);
  for (GLuint i = 0; i < count; ++i)
    rgba[i * 4 + 3] = *alpha_at(arb, x[i], y[i]);
}

void alpha_write_row(gl_context *ctx, gl_renderbuffer_record *arb, GLuint count, GLint x, GLint y, const void *values,
                     const GLubyte *mask) {
  // Both parts get the same mask, so colour and alpha of a pixel change together or not at all.
  // The wrapped buffer receives full RGBA values.
  arb->WrappedRenderbuffer->WriteRow(ctx, arb->WrappedRenderbuffer, count, x, y, values, mask);
  const uint8_t *rgba = static_cast<const uint8_t *>(values);
  uint8_t *a = alpha_at(arb, x, y);
  for (GLuint i = 0; i < count; ++i)
    if (!mask || mask[i])
      a[i] = rgba[i * 4 + 3];
}

void alpha_write_row_rgb(gl_context *ctx, gl_renderbuffer_record *arb, GLuint count, GLint x, GLint y,
                         const void *values, const GLubyte *mask) {
  // RGB input has no alpha, so the pixels written become opaque, with 255 in the plane.
  arb->WrappedRenderbuffer->WriteRowRGB(ctx, arb->WrappedRenderbuffer, count, x, y, values, mask);
  uint8_t *a = alpha_at(arb, x, y);
  for (GLuint i = 0; i < count; ++i)
    if (!mask || mask[i])
      a[i] = 255;
}

void alpha_fill_row(gl_context *ctx, gl_renderbuffer_record *arb, GLuint count, GLint x, GLint y, const void *value,
                    const GLubyte *mask) {
  arb->WrappedRenderbuffer->FillRow(ctx, arb->WrappedRenderbuffer, count, x, y, value, mask);
  // The fourth byte of the RGBA fill value goes to the plane; the wrapped buffer got the whole
  // value above.
  const uint8_t alpha = static_cast<const uint8_t *>(value)[3];
  uint8_t *a = alpha_at(arb, x, y);
  for (GLuint i = 0; i < count; ++i)
    if (!mask || mask[i])
      a[i] = alpha;
}

void alpha_write_points(gl_context *ctx, gl_renderbuffer_record *arb, GLuint count, const GLint x[], const GLint y[],
                        const void *values, const GLubyte *mask) {
  // Colour goes through the wrapped buffer and alpha to the plane, both located by the same
  // coordinates and limited by the same mask.
  arb->WrappedRenderbuffer->WritePoints(ctx, arb->WrappedRenderbuffer, count, x, y, values, mask);
  const uint8_t *rgba = static_cast<const uint8_t *>(values);
  for (GLuint i = 0; i < count; ++i)
    if (!mask || mask[i])
      *alpha_at(arb, x[i], y[i]) = rgba[i * 4 + 3];
}

void alpha_fill_points(gl_context *ctx, gl_renderbuffer_record *arb, GLuint count, const GLint x[], const GLint y[],
                       const void *value, const GLubyte *mask) {
  arb->WrappedRenderbuffer->FillPoints(ctx, arb->WrappedRenderbuffer, count, x, y, value, mask);
  // One alpha for all the points, taken from the RGBA value as in alpha_fill_row.
  const uint8_t alpha = static_cast<const uint8_t *>(value)[3];
  for (GLuint i = 0; i < count; ++i)
    if (!mask || mask[i])
      *alpha_at(arb, x[i], y[i]) = alpha;
}

// Which software format a renderbuffer storage request gets.
struct storage_choice {
  GLenum internal_format;
  gl_texel_format format;
};

// Requests are mapped to a few stored formats, so the precision can differ from the one asked for:
// GL_RGB5 is kept as RGB888 and GL_STENCIL_INDEX16 as S8. _vorn_soft_renderbuffer_storage refuses
// an internal format that is not listed here.
const storage_choice storage_choices[] = {
    {GL_RGBA, VORN_FORMAT_RGBA8888},
    {GL_RGBA2, VORN_FORMAT_RGBA8888},
    {GL_RGBA4, VORN_FORMAT_RGBA8888},
    {GL_RGB5_A1, VORN_FORMAT_RGBA8888},
    {GL_RGBA8, VORN_FORMAT_RGBA8888},
    {GL_RGB10_A2, VORN_FORMAT_RGBA8888},
    {GL_RGBA12, VORN_FORMAT_RGBA8888},
    {GL_RGB, VORN_FORMAT_RGB888},
    {GL_R3_G3_B2, VORN_FORMAT_RGB888},
    {GL_RGB4, VORN_FORMAT_RGB888},
    {GL_RGB5, VORN_FORMAT_RGB888},
    {GL_RGB8, VORN_FORMAT_RGB888},
    {GL_RGB10, VORN_FORMAT_RGB888},
    {GL_RGB12, VORN_FORMAT_RGB888},
    {GL_RGB16, VORN_FORMAT_RGB888},
    {GL_STENCIL_INDEX, VORN_FORMAT_S8},
    {GL_STENCIL_INDEX1, VORN_FORMAT_S8},
    {GL_STENCIL_INDEX4, VORN_FORMAT_S8},
    {GL_STENCIL_INDEX8, VORN_FORMAT_S8},
    {GL_STENCIL_INDEX16, VORN_FORMAT_S8},
    {GL_DEPTH_COMPONENT, VORN_FORMAT_Z16},
    {GL_DEPTH_COMPONENT16, VORN_FORMAT_Z16},
    {GL_DEPTH_COMPONENT24, VORN_FORMAT_X8_Z24},
    {GL_DEPTH_COMPONENT32, VORN_FORMAT_Z32},
    {GL_DEPTH_STENCIL_EXT, VORN_FORMAT_Z24_S8},
    {GL_DEPTH24_STENCIL8_EXT, VORN_FORMAT_Z24_S8},
    {GL_RGBA16, VORN_FORMAT_SIGNED_RGBA_16},
    {GL_RGBA16_SNORM, VORN_FORMAT_SIGNED_RGBA_16},
};

// The name is 0, as _vorn_add_renderbuffer demands for framebuffers that are themselves named 0.
// The record has no pixels and no row accessors until AllocStorage runs; Format is a starting
// value that AllocStorage sets again.
gl_renderbuffer_record *new_soft_renderbuffer(gl_texel_format format, GLenum internal_format) {
  gl_renderbuffer_record *rb = _vorn_new_renderbuffer_record(nullptr, 0);
  if (!rb)
    return nullptr;
  rb->Format = format;
  rb->InternalFormat = internal_format;
  rb->AllocStorage = _vorn_soft_renderbuffer_storage;
  return rb;
}

// Creates one software renderbuffer without storage and attaches it to an
// empty slot; false (with GL_OUT_OF_MEMORY) when it cannot be allocated.
bool add_soft_renderbuffer(gl_context *ctx, gl_framebuffer_record *fb, uint32_t slot, gl_texel_format format,
                           GLenum internal_format, const char *oom_message) {
  assert(!fb->Attachment[slot].Renderbuffer);
  gl_renderbuffer_record *rb = new_soft_renderbuffer(format, internal_format);
  if (!rb) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "%s", oom_message);
    return false;
  }
  // The record starts with a count of 0, and attaching it makes that 1, so the slot becomes its
  // owner.
  _vorn_add_renderbuffer(fb, slot, rb);
  return true;
}

}  // namespace

// Null tells the caller that there is no direct address and that the row and point accessors have
// to be used.
void *_vorn_rb_get_pointer_none(gl_context *, gl_renderbuffer_record *, GLint, GLint) { return nullptr; }

// Puts a record into its state before storage: no pixels, no format and null accessors apart from
// GetPointer, which can be called and answers null. A caller sets AllocStorage afterwards.
void _vorn_init_renderbuffer_record(gl_renderbuffer_record *rb, GLuint name) {
  pthread_mutex_init(&rb->Mutex, nullptr);
  rb->Magic = RB_MAGIC;
  rb->ClassTag = 0;
  rb->Name = name;
  // No one holds the record yet; the first _vorn_reference_renderbuffer raises the count to 1.
  rb->RefCount = 0;
  rb->Delete = _vorn_default_delete_renderbuffer;
  rb->AllocStorage = nullptr;
  rb->Width = rb->Height = 0;
  rb->InternalFormat = 0;
  rb->Format = VORN_FORMAT_NONE;
  rb->DataType = 0;
  rb->Data = nullptr;
  // A plain buffer points to itself, so following the field gives the buffer that holds the
  // colour. An alpha wrapper points to its colour buffer instead.
  rb->WrappedRenderbuffer = rb;
  rb->GetPointer = _vorn_rb_get_pointer_none;
  rb->ReadRow = nullptr;
  rb->ReadPoints = nullptr;
  rb->WriteRow = nullptr;
  rb->WriteRowRGB = nullptr;
  rb->FillRow = nullptr;
  rb->WritePoints = nullptr;
  rb->FillPoints = nullptr;
}

gl_renderbuffer_record *_vorn_new_renderbuffer_record(gl_context *, GLuint name) {
  // Zeroed memory matters for the fields the initialiser does not set, such as RowStride and
  // _BaseFormat. The allocation pairs with std::free in the Delete hooks.
  auto *rb = static_cast<gl_renderbuffer_record *>(std::calloc(1, sizeof(gl_renderbuffer_record)));
  if (rb)
    _vorn_init_renderbuffer_record(rb, name);
  return rb;
}

gl_renderbuffer_record *_vorn_default_new_renderbuffer(gl_context *ctx, GLuint name) {
  gl_renderbuffer_record *rb = _vorn_new_renderbuffer_record(ctx, name);
  // The one difference from a bare record: glRenderbufferStorage-style requests can be met in
  // software through this hook.
  if (rb)
    rb->AllocStorage = _vorn_soft_renderbuffer_storage;
  return rb;
}

gl_renderbuffer_record *_vorn_new_packed_depth_stencil_renderbuffer(gl_context *ctx, GLuint name) {
  gl_renderbuffer_record *rb = _vorn_default_new_renderbuffer(ctx, name);
  if (rb) {
    // Set before there is storage, so the buffer can be recognised as packed depth and stencil.
    // storage_choices maps this internal format to the same stored format.
    rb->InternalFormat = GL_DEPTH24_STENCIL8_EXT;
    rb->Format = VORN_FORMAT_Z24_S8;
  }
  return rb;
}

// The Delete hook of plain software buffers. The mutex must be unlocked by now, which is why
// _vorn_reference_renderbuffer releases it before calling Delete. Freeing a null Data is harmless.
void _vorn_default_delete_renderbuffer(gl_renderbuffer_record *rb) {
  std::free(rb->Data);
  pthread_mutex_destroy(&rb->Mutex);
  std::free(rb);
}

void _vorn_reference_renderbuffer(gl_renderbuffer_record **ptr, gl_renderbuffer_record *rb) {
  assert(ptr);
  // Pointing at the same buffer again changes nothing. Without this test a count of 1 would fall
  // to 0, and the buffer would be deleted just before being referenced again.
  if (*ptr == rb)
    return;
  if (gl_renderbuffer_record *old = *ptr) {
    assert(old->Magic == RB_MAGIC);
    pthread_mutex_lock(&old->Mutex);
    assert(old->Magic == RB_MAGIC);
    // The new count is read under the lock, so when several holders let go at once, only one of
    // them sees 0 and deletes the buffer.
    const int32_t count = --old->RefCount;
    pthread_mutex_unlock(&old->Mutex);
    if (count == 0) {
      old->Magic = 0;  // catches a late reference
      old->Delete(old);
    }
    *ptr = nullptr;
  }
  assert(!*ptr);
  // A null rb just releases the old buffer, as _vorn_remove_renderbuffer uses it. Otherwise *ptr
  // becomes one more counted holder.
  if (rb) {
    assert(rb->Magic == RB_MAGIC);
    pthread_mutex_lock(&rb->Mutex);
    rb->RefCount++;
    pthread_mutex_unlock(&rb->Mutex);
    *ptr = rb;
  }
}

void _vorn_add_renderbuffer(gl_framebuffer_record *fb, uint32_t slot, gl_renderbuffer_record *rb) {
  assert(fb);
  assert(rb);
  assert(slot < BUFFER_COUNT);
  // A slot must be empty, except for depth and stencil, whose buffer may be replaced; the old one
  // is then released below.
  assert(!fb->Attachment[slot].Renderbuffer || slot == BUFFER_DEPTH || slot == BUFFER_STENCIL);
  // Buffers named 0 belong to framebuffers named 0, and named buffers to named framebuffers; the
  // two kinds do not mix.
  assert((fb->Name == 0) == (rb->Name == 0));
  gl_fb_attachment_slot &att = fb->Attachment[slot];
  att.Type = GL_RENDERBUFFER_EXT;
  att.SlotComplete = 1;
  _vorn_reference_renderbuffer(&att.Renderbuffer, rb);
}

void _vorn_remove_renderbuffer(gl_framebuffer_record *fb, uint32_t slot) {
  assert(slot < BUFFER_COUNT);
  // Drops the slot's reference, which deletes the buffer if no one else holds it.
  _vorn_reference_renderbuffer(&fb->Attachment[slot].Renderbuffer, nullptr);
}

// Bytes per pixel of the values passed to the accessors, which the generic writers use as their
// source step. It needs DataType and _BaseFormat, so it is meaningful after storage has been set
// up.
uint32_t get_datatype_bytes(const gl_renderbuffer_record *rb) {
  uint32_t component;
  switch (rb->DataType) {
  case GL_UNSIGNED_BYTE: component = 1; break;
  case GL_UNSIGNED_SHORT:
  case GL_SHORT: component = 2; break;
  case GL_UNSIGNED_INT:
  case GL_FLOAT:
  case GL_UNSIGNED_INT_24_8_EXT: component = 4; break;
  default: assert(!"bad renderbuffer data type"); return 0;
  }
  // Depth and packed depth-stencil values are one element, while colours are exchanged as four:
  // Z16 gives 2 bytes, 8-bit colour 4 and 16-bit colour 8.
  const bool single = rb->_BaseFormat == GL_DEPTH_COMPONENT || rb->_BaseFormat == GL_DEPTH_STENCIL;
  return single ? component : component * 4;
}

namespace {

void install_rgb888(gl_renderbuffer_record *rb) {
  // Replaces the generic GetPointer, because a direct address would expose three-byte pixels where
  // callers exchange four.
  rb->GetPointer = _vorn_rb_get_pointer_none;
  rb->ReadRow = rgb888_read_row;
  rb->ReadPoints = rgb888_read_points;
  // The same template serves both row writes; the argument is the number of bytes per incoming
  // pixel.
  rb->WriteRow = rgb888_write_row<4>;
  rb->WriteRowRGB = rgb888_write_row<3>;
  rb->FillRow = rgb888_fill_row;
  rb->WritePoints = rgb888_write_points;
  rb->FillPoints = rgb888_fill_points;
}

// The formats software renderbuffers store: the data type their accessors
// pass and the accessors.
struct soft_storage {
  gl_texel_format format;
  GLenum data_type;
  void (*install)(gl_renderbuffer_record *rb);
};

// Rows such as R8, RG88 or Z24_X8 are not reached through storage_choices; they serve a buffer
// whose Format is set before _vorn_soft_rb_set_accessors is called. The 24-bit depth formats share
// one 32-bit accessor set, since pixels are moved whole and not unpacked.
constexpr soft_storage soft_storages[] = {
    {VORN_FORMAT_RGBA8888, GL_UNSIGNED_BYTE, direct<uint8_t, 4>::install},
    {VORN_FORMAT_RGB888, GL_UNSIGNED_BYTE, install_rgb888},
    {VORN_FORMAT_S8, GL_UNSIGNED_BYTE, direct<uint8_t, 1>::install},
    {VORN_FORMAT_Z16, GL_UNSIGNED_SHORT, direct<uint16_t, 1>::install},
    {VORN_FORMAT_Z24_S8, GL_UNSIGNED_INT_24_8_EXT, direct<uint32_t, 1>::install},
    {VORN_FORMAT_S8_Z24, GL_UNSIGNED_INT_24_8_EXT, direct<uint32_t, 1>::install},
    {VORN_FORMAT_X8_Z24, GL_UNSIGNED_INT, direct<uint32_t, 1>::install},
    {VORN_FORMAT_Z24_X8, GL_UNSIGNED_INT, direct<uint32_t, 1>::install},
    {VORN_FORMAT_Z32, GL_UNSIGNED_INT, direct<uint32_t, 1>::install},
    {VORN_FORMAT_SIGNED_RGBA_16, GL_SHORT, direct<int16_t, 4>::install},
    {VORN_FORMAT_R8, GL_UNSIGNED_BYTE, red_green<uint8_t, 1>::install},
    {VORN_FORMAT_RG88, GL_UNSIGNED_BYTE, red_green<uint8_t, 2>::install},
    {VORN_FORMAT_R16, GL_UNSIGNED_SHORT, red_green<uint16_t, 1>::install},
    {VORN_FORMAT_RG1616, GL_UNSIGNED_SHORT, red_green<uint16_t, 2>::install},
};

}  // namespace

void _vorn_soft_rb_set_accessors(gl_renderbuffer_record *rb) {
  // Defaults come first and the format's install function then overrides what it needs. The nulls
  // clear accessors left from an earlier format, so none of them works with the wrong pixel size.
  rb->GetPointer = get_pointer_generic;
  rb->ReadRow = read_row_generic;
  rb->ReadPoints = nullptr;
  rb->WriteRow = nullptr;
  rb->WriteRowRGB = nullptr;
  rb->FillRow = nullptr;
  rb->WritePoints = nullptr;
  rb->FillPoints = nullptr;
  // A format missing from the table keeps the two generic accessors and the nulls, and its
  // DataType is not changed.
  for (const soft_storage &st : soft_storages)
    if (st.format == rb->Format) {
      rb->DataType = st.data_type;
      st.install(rb);
    }
}

bool _vorn_soft_renderbuffer_storage(gl_context *ctx, gl_renderbuffer_record *rb, GLenum internal_format, GLuint width,
                                     GLuint height) {
  const storage_choice *choice = nullptr;
  for (const storage_choice &c : storage_choices)
    if (c.internal_format == internal_format)
      choice = &c;
  // Nothing has been changed yet, so after a refused format the buffer keeps its old storage.
  if (!choice) {
    _vorn_report_internal_problem(ctx, "Bad internalFormat in _vorn_soft_renderbuffer_storage");
    return false;
  }
  // Format has to be set first: the accessors are chosen from it, and bytes_per_pixel below reads
  // it for the allocation size.
  rb->Format = choice->format;
  _vorn_soft_rb_set_accessors(rb);
  std::free(rb->Data);
  // Old pixels are not kept. The null matters when either side is 0, since no allocation follows
  // then and the call still succeeds.
  rb->Data = nullptr;
  rb->RowStride = static_cast<int32_t>(width);
  if (width && height) {
    const uint32_t b = bytes_per_pixel(rb);
    // Rows are packed without padding: 640 by 480 in RGB888 takes 640 * 480 * 3 = 921600 bytes.
    // The cast makes the product a size_t from the first step.
    rb->Data = std::malloc(static_cast<size_t>(width) * height * b);
    if (!rb->Data) {
      // After a failure the buffer is left empty, with size and stride 0 to match its null Data.
      rb->Width = rb->Height = 0;
      rb->RowStride = 0;
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "software renderbuffer allocation (%d x %d x %d)",
                            static_cast<int>(width), static_cast<int>(height), static_cast<int>(b));
      return false;
    }
  }
  rb->Width = width;
  rb->Height = height;
  // get_datatype_bytes depends on this to tell a single depth value from a four-channel colour.
  rb->_BaseFormat = _vorn_renderbuffer_base_format(ctx, internal_format);
  return true;
}

bool _vorn_add_color_renderbuffers(gl_context *ctx, gl_framebuffer_record *fb, GLuint rgb_bits, GLuint alpha_bits,
                                   bool front_left, bool back_left, bool front_right, bool back_right) {
  if (rgb_bits > 16 || alpha_bits > 16) {
    _vorn_report_internal_problem(ctx, "Unsupported bit depth in _vorn_add_color_renderbuffers");
    return false;
  }
  // Indexed directly by slot number below, so this order has to agree with the slots from
  // BUFFER_FRONT_LEFT to BUFFER_BACK_RIGHT, starting at 0. _vorn_add_alpha_renderbuffers relies on
  // the same order.
  const bool wanted[4] = {front_left, back_left, front_right, back_right};
  // Only the format until storage is allocated; _vorn_soft_renderbuffer_storage sets Format again
  // from the internal format it is given.
  const gl_texel_format format = rgb_bits > 8 ? VORN_FORMAT_NONE
                                 : alpha_bits ? VORN_FORMAT_RGBA8888
                                              : VORN_FORMAT_RGB888;
  // Buffers attached before a failure stay in their slots, owned by the framebuffer.
  for (uint32_t slot = BUFFER_FRONT_LEFT; slot <= BUFFER_BACK_RIGHT; ++slot)
    if (wanted[slot] && !add_soft_renderbuffer(ctx, fb, slot, format, GL_RGBA, "Allocating color buffer"))
      return false;
  return true;
}

bool _vorn_add_depth_renderbuffer(gl_context *ctx, gl_framebuffer_record *fb, GLuint depth_bits) {
  if (depth_bits > 32) {
    _vorn_report_internal_problem(ctx, "Unsupported depthBits in _vorn_add_depth_renderbuffer");
    return false;
  }
  // Picks the smallest of three formats that holds the requested bits: 16 gives Z16, 17 to 24 give
  // X8_Z24, and 25 to 32 give Z32. Each internal format leads to the same stored format in
  // storage_choices, so the later allocation agrees.
  if (depth_bits <= 16)
    return add_soft_renderbuffer(ctx, fb, BUFFER_DEPTH, VORN_FORMAT_Z16, GL_DEPTH_COMPONENT16,
                                 "Allocating depth buffer");
  if (depth_bits <= 24)
    return add_soft_renderbuffer(ctx, fb, BUFFER_DEPTH, VORN_FORMAT_X8_Z24, GL_DEPTH_COMPONENT24,
                                 "Allocating depth buffer");
  return add_soft_renderbuffer(ctx, fb, BUFFER_DEPTH, VORN_FORMAT_Z32, GL_DEPTH_COMPONENT32, "Allocating depth buffer");
}

bool _vorn_add_stencil_renderbuffer(gl_context *ctx, gl_framebuffer_record *fb, GLuint stencil_bits) {
  if (stencil_bits > 16) {
    _vorn_report_internal_problem(ctx, "Unsupported stencilBits in _vorn_add_stencil_renderbuffer");
    return false;
  }
  assert(stencil_bits <= 8);
  return add_soft_renderbuffer(ctx, fb, BUFFER_STENCIL, VORN_FORMAT_S8, GL_STENCIL_INDEX8, "Allocating stencil buffer");
}

bool _vorn_add_accum_renderbuffer(gl_context *ctx, gl_framebuffer_record *fb, GLuint red_bits, GLuint green_bits,
                                  GLuint blue_bits, GLuint alpha_bits) {
  if (red_bits > 16 || green_bits > 16 || blue_bits > 16 || alpha_bits > 16) {
    _vorn_report_internal_problem(ctx, "Unsupported accumBits in _vorn_add_accum_renderbuffer");
    return false;
  }
  // The bit counts are only checked against the limit; the buffer has four signed 16-bit channels
  // whatever was asked for.
  return add_soft_renderbuffer(ctx, fb, BUFFER_ACCUM, VORN_FORMAT_SIGNED_RGBA_16, GL_RGBA16_SNORM,
                               "Allocating accum buffer");
}

bool _vorn_add_aux_renderbuffers(gl_context *ctx, gl_framebuffer_record *fb, GLuint color_bits, GLuint count) {
  if (color_bits > 16) {
    _vorn_report_internal_problem(ctx, "Unsupported accumBits in _vorn_add_aux_renderbuffers");
    return false;
  }
  assert(count <= 1);
  assert(color_bits <= 8);
  // Auxiliary buffers take consecutive slots from BUFFER_AUX0.
  for (GLuint i = 0; i < count; ++i)
    if (!add_soft_renderbuffer(ctx, fb, BUFFER_AUX0 + i, VORN_FORMAT_RGBA8888, GL_RGBA, "Allocating aux buffer"))
      return false;
  return true;
}

bool _vorn_add_alpha_renderbuffers(gl_context *ctx, gl_framebuffer_record *fb, GLuint alpha_bits, bool front_left,
                                   bool back_left, bool front_right, bool back_right) {
  if (alpha_bits > 8) {
    _vorn_report_internal_problem(ctx, "Unsupported bit depth in _vorn_add_alpha_renderbuffers");
    return false;
  }
  // The wrapper is created with name 0, which _vorn_add_renderbuffer accepts only for a
  // framebuffer named 0.
  assert(fb->Name == 0);
  const bool wanted[4] = {front_left, back_left, front_right, back_right};
  for (uint32_t slot = BUFFER_FRONT_LEFT; slot <= BUFFER_BACK_RIGHT; ++slot) {
    if (!wanted[slot])
      continue;
    gl_renderbuffer_record *color = fb->Attachment[slot].Renderbuffer;
    // The colour buffer must already be in the slot, as the wrapper is built around it.
    assert(color);
    // A data type of 0 means that the colour buffer has no storage yet. Otherwise it must be
    // 8-bit, because the alpha accessors treat the exchanged values as bytes.
    assert(color->DataType == GL_UNSIGNED_BYTE || color->DataType == 0);
    gl_renderbuffer_record *arb = _vorn_new_renderbuffer_record(ctx, 0);
    if (!arb) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "Allocating alpha buffer");
      return false;
    }
    arb->Format = VORN_FORMAT_A8;
    arb->InternalFormat = color->InternalFormat;
    arb->DataType = GL_UNSIGNED_BYTE;
    // Overrides the self-reference from the initialiser. From here on the accessors reach the
    // colour through this field, and alpha_delete frees it.
    arb->WrappedRenderbuffer = color;
    arb->AllocStorage = alpha_alloc_storage;
    arb->Delete = alpha_delete;
    arb->GetPointer = _vorn_rb_get_pointer_none;
    arb->ReadRow = alpha_read_row;
    arb->ReadPoints = alpha_read_points;
    arb->WriteRow = alpha_write_row;
    arb->WriteRowRGB = alpha_write_row_rgb;
    arb->FillRow = alpha_fill_row;
    arb->WritePoints = alpha_write_points;
    arb->FillPoints = alpha_fill_points;
    // The wrapper takes over the slot's reference to the colour buffer.
    fb->Attachment[slot].Renderbuffer = nullptr;
    // The slot had to be emptied first: _vorn_add_renderbuffer would otherwise release the colour
    // buffer, and with a count of 1 delete it under the wrapper.
    _vorn_add_renderbuffer(fb, slot, arb);
  }
  return true;
}

bool _vorn_add_soft_renderbuffers(gl_framebuffer_record *fb, bool color, bool depth, bool stencil, bool accum,
                                  bool alpha, bool aux) {
  const gl_visual_config &v = fb->Visual;
  // Double buffering asks for the back buffers and stereo for the right ones. Front left is always
  // made, and back right needs both: a mono double-buffered visual gets front left and back left.
  const bool d = v.doubleBufferMode != 0;
  const bool s = v.stereoMode != 0;
  bool ok = true;
  if (color) {
    assert(v.redBits == v.greenBits);
    assert(v.redBits == v.blueBits);
    ok = _vorn_add_color_renderbuffers(nullptr, fb, v.redBits, v.alphaBits, true, d, s, d && s);
  }
  if (depth) {
    assert(v.depthBits > 0);
    ok = _vorn_add_depth_renderbuffer(nullptr, fb, v.depthBits);
  }
  if (stencil) {
    assert(v.stencilBits > 0);
    ok = _vorn_add_stencil_renderbuffer(nullptr, fb, v.stencilBits);
  }
  if (accum) {
    assert(v.accumRedBits > 0 && v.accumGreenBits > 0 && v.accumBlueBits > 0);
    ok = _vorn_add_accum_renderbuffer(nullptr, fb, v.accumRedBits, v.accumGreenBits, v.accumBlueBits, v.accumAlphaBits);
  }
  if (aux) {
    assert(v.numAuxBuffers > 0);
    ok = _vorn_add_aux_renderbuffers(nullptr, fb, v.redBits, v.numAuxBuffers);
  }
  // Comes after the colour step, since it wraps the colour buffers found in the slots, and uses
  // the same four conditions so that it expects no buffer that was not made.
  if (alpha) {
    assert(v.alphaBits > 0);
    ok = _vorn_add_alpha_renderbuffers(nullptr, fb, v.alphaBits, true, d, s, d && s);
  }
  return ok;
}

void _vorn_copy_back_alpha_to_front(gl_context *, gl_framebuffer_record *fb) {
  const uint32_t pairs[2][2] = {{BUFFER_BACK_LEFT, BUFFER_FRONT_LEFT}, {BUFFER_BACK_RIGHT, BUFFER_FRONT_RIGHT}};
  for (const auto &pair : pairs) {
    gl_renderbuffer_record *back = fb->Attachment[pair[0]].Renderbuffer;
    gl_renderbuffer_record *front = fb->Attachment[pair[1]].Renderbuffer;
    // A pair is skipped if either buffer is missing or has no pixels, as with the right-hand pair
    // of a mono visual.
    if (!back || !front || !back->Data || !front->Data)
      continue;
    // The slots are expected to hold alpha wrappers, whose Data is the alpha plane alone. At one
    // byte per pixel, stride times height is the byte count: 640 * 480 = 307200. Colour is not
    // copied. Both planes must have the same size.
    std::memcpy(front->Data, back->Data, static_cast<size_t>(back->RowStride) * back->Height);
  }
}
