/*
 * Lets the software rasterizer read and write Intel buffers through plain memory. Before it draws,
 * the start hook submits pending commands and maps the textures and framebuffers in use; mapping a
 * renderbuffer also picks its row and point functions by texel format. The functions defined here
 * convert channel bytes, find the pixel through the region's mapping and clip to the buffer, so
 * they work only between the start and finish hooks. The finish hook walks the same state again to
 * undo the mappings, so bindings must not change in between. Window buffers, stored top row first,
 * are turned over on the way.
 */
#include "dri/intel/intel_span.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dri/intel/intel_buffers.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_tex.h"
#include "main/byte_swizzle.h"
#include "main/errors.h"
#include "swrast/swrast.h"
#include "main/renderbuffer.h"
#include "main/state_modules.h"
#include "main/texel_pack.h"
#include "program/program.h"

namespace {

// ---- pixel layouts of the formats with their own span functions ----
// (packed as the texel stores pack them)

struct rgb565_pixel {
  using T = uint16_t;
  static T pack(const GLubyte c[4]) { return vorn_texel::rgb565(c[0], c[1], c[2]); }
  static void unpack(T p, GLubyte out[4]) {
    // Each field is moved to the top of a byte and then scaled so that its maximum becomes 255,
    // with the fraction dropped. For 0x8410 all three masked values are 128: red and blue give 128
    // * 255 / 248 = 131, green 128 * 255 / 252 = 129.
    out[0] = GLubyte(((p >> 8) & 0xF8) * 255 / 248);
    out[1] = GLubyte(((p >> 3) & 0xFC) * 255 / 252);
    out[2] = GLubyte(((p << 3) & 0xF8) * 255 / 248);
    out[3] = 255;
  }
};

struct argb4444_pixel {
  using T = uint16_t;
  static T pack(const GLubyte c[4]) { return vorn_texel::argb4444(c[3], c[0], c[1], c[2]); }
  static void unpack(T p, GLubyte out[4]) {
    // Multiplying by 17 repeats the four bits in both halves of the byte: 0x8 becomes 136, or
    // 0x88, and 0xF becomes 255.
    out[0] = GLubyte(((p >> 8) & 0xF) * 17);
    out[1] = GLubyte(((p >> 4) & 0xF) * 17);
    out[2] = GLubyte((p & 0xF) * 17);
    out[3] = GLubyte(((p >> 12) & 0xF) * 17);
  }
};

struct argb1555_pixel {
  using T = uint16_t;
  static T pack(const GLubyte c[4]) { return vorn_texel::argb1555(c[3], c[0], c[1], c[2]); }
  static void unpack(T p, GLubyte out[4]) {
    out[0] = GLubyte(((p >> 7) & 0xF8) * 255 / 248);
    out[1] = GLubyte(((p >> 2) & 0xF8) * 255 / 248);
    out[2] = GLubyte(((p << 3) & 0xF8) * 255 / 248);
    // One alpha bit gives only the two ends: 0xC000 reads back as red 131 with alpha 255, and
    // 0x4000 as the same red with alpha 0.
    out[3] = p & 0x8000 ? 255 : 0;
  }
};

struct argb8888_pixel {
  using T = uint32_t;
  static T pack(const GLubyte c[4]) { return vorn_texel::word(c[3], c[0], c[1], c[2]); }
  static void unpack(T p, GLubyte out[4]) {
    // The casts keep the low byte of each shift, so 0x80FF4020 comes out as 255, 64, 32, 128.
    out[0] = GLubyte(p >> 16);
    out[1] = GLubyte(p >> 8);
    out[2] = GLubyte(p);
    out[3] = GLubyte(p >> 24);
  }
};

struct xrgb8888_pixel {
  using T = uint32_t;
  static T pack(const GLubyte c[4]) { return vorn_texel::word(0xFF, c[0], c[1], c[2]); }
  static void unpack(T p, GLubyte out[4]) {
    argb8888_pixel::unpack(p, out);
    out[3] = 255;
  }
};

struct a8_pixel {
  using T = uint8_t;
  static T pack(const GLubyte c[4]) { return c[3]; }
  static void unpack(T p, GLubyte out[4]) {
    out[0] = out[1] = out[2] = 0;
    out[3] = p;
  }
};

// Where the span functions address a mapped Intel renderbuffer.
struct span_target {
  uint8_t *base;  // row 0 of the image in the mapping
  size_t pitch;   // bytes
  GLint width, height;
  bool flip;  // window-system buffer: stored top row first
  GLint rb_height;

  explicit span_target(gl_renderbuffer_record *rb) {
    intel_region_record *region = reinterpret_cast<intel_renderbuffer_record *>(rb)->region;
    // Needs the region to be mapped already, as the pointer is taken from region->map. The span
    // functions build a new target for each call and so follow a new mapping.
    base = static_cast<uint8_t *>(region->map) + region->draw_offset;
    pitch = static_cast<size_t>(region->pitch) * region->cpp;
    flip = rb->Name == 0;
    // Kept apart from height, which may shrink below: rows are turned over by the recorded height
    // and tested against the region's. With 100 recorded and 80 in the region, GL row 20 is memory
    // row 79, and rows 0 to 19 fall outside.
    rb_height = static_cast<GLint>(rb->Height);
    width = static_cast<GLint>(rb->Width);
    height = static_cast<GLint>(rb->Height);
    // A window's buffers may be smaller than its recorded size until the
    // loader hands out new ones.
    if (flip) {
      width = std::min(width, static_cast<GLint>(region->width));
      height = std::min(height, static_cast<GLint>(region->height));
    }
  }
  // The memory row of GL row y (flipped for a window), computed in 64 bits.
  int64_t row_of(GLint y) const { return flip ? int64_t(rb_height) - 1 - y : y; }
  bool inside(GLint x, int64_t row) const { return x >= 0 && x < width && row >= 0 && row < height; }
  uint8_t *address(int64_t x, int64_t row, size_t cpp) const {
    return base + static_cast<size_t>(row) * pitch + static_cast<size_t>(x) * cpp;
  }
};

template <typename P>
struct span_ops {
  using T = typename P::T;

  static T load(const uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void save(uint8_t *p, T v) { std::memcpy(p, &v, sizeof v); }

  // Clips a row to the buffer: the first pixel in memory, how many input
  // values are skipped and how many pixels remain; false for an empty row.
  static bool clip_row(const span_target &t, GLuint count, GLint x, GLint y, uint8_t **first, GLuint *skip, GLuint *n) {
    const int64_t row = t.row_of(y);
    if (row < 0 || row >= t.height)
      return false;
    // 64 bits, as x + count could overflow a GLint. With x = -3, count = 10 and width = 5, start
    // becomes 0 and end 5, so skip is 3 and n is 5.
    int64_t start = x, end = int64_t(x) + count;
    end = std::min<int64_t>(end, t.width);
    start = std::max<int64_t>(start, 0);
    if (start >= end)
      return false;
    *skip = static_cast<GLuint>(start - x);
    *n = static_cast<GLuint>(end - start);
    *first = t.address(start, row, sizeof(T));
    return true;
  }

  static void read_row(gl_context *, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, void *values) {
    const span_target t(rb);
    uint8_t *p;
    GLuint skip, n;
    if (!clip_row(t, count, x, y, &p, &skip, &n))
      return;
    // The output moves on by the pixels clipped at the left, so values stay at their index and
    // those outside the buffer are left as the caller had them.
    auto *out = static_cast<GLubyte *>(values) + static_cast<size_t>(skip) * 4;
    for (GLuint i = 0; i < n; ++i)
      P::unpack(load(p + i * sizeof(T)), out + i * 4);
  }

  static void read_values(gl_context *, gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                          void *values) {
    const span_target t(rb);
    auto *out = static_cast<GLubyte *>(values);
    for (GLuint i = 0; i < count; ++i) {
      const int64_t row = t.row_of(y[i]);
      if (t.inside(x[i], row))
        P::unpack(load(t.address(x[i], row, sizeof(T))), out + size_t(i) * 4);
    }
  }

  // Where each byte of a packed pixel comes from when the pixel is its
  // four channels' bytes rearranged (or constants): false otherwise.
  static bool byte_layout(int8_t from[4], uint8_t fill[4]) {
    // The values within a probe differ from each other, so at most one channel can match a byte;
    // using three probes makes a chance match with a computed byte unlikely.
    static constexpr GLubyte probes[3][4] = {
        {0x11, 0x22, 0x33, 0x44}, {0xA5, 0x5A, 0xC3, 0x3C}, {0x00, 0xFF, 0x80, 0x01}};
    T packed[3];
    for (int k = 0; k < 3; k++)
      packed[k] = P::pack(probes[k]);
    for (unsigned b = 0; b < 4; b++) {
      const GLubyte got[3] = {GLubyte(packed[0] >> (8 * b)), GLubyte(packed[1] >> (8 * b)),
                              GLubyte(packed[2] >> (8 * b))};
      // -1 means that no channel matches, and the byte then has to be the same for all three
      // probes. The argb8888 layout gives from = {2, 1, 0, 3}; xrgb8888 gives -1 for the top byte,
      // with fill 0xFF.
      from[b] = -1;
      fill[b] = got[0];
      for (int8_t c = 0; c < 4 && from[b] < 0; c++)
        if (got[0] == probes[0][c] && got[1] == probes[1][c] && got[2] == probes[2][c])
          from[b] = c;
      if (from[b] < 0 && (got[1] != got[0] || got[2] != got[0]))
        return false;
    }
    return true;
  }

  // stride: bytes per input value (4 RGBA, 3 RGB, 0 for one colour).
  static void write_row_from(gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, const GLubyte *in,
                             size_t stride, const GLubyte *mask) {
    const span_target t(rb);
    uint8_t *p;
    GLuint skip, n;
    if (!clip_row(t, count, x, y, &p, &skip, &n))
      return;
    in += skip * stride;
    if (mask)
      mask += skip;
    const bool rgb = stride == 3;
    // A single colour is packed once here; with stride 0 the advance above did not move the input
    // pointer.
    const T mono = stride == 0 ? P::pack(in) : T(0);
    GLuint i = 0;
    // The shortcut is for 32-bit pixels, as byte_layout looks at four bytes, and for unmasked RGBA
    // input. Its result is the number of pixels already done, and the loop below finishes the rest
    // from there.
    if constexpr (sizeof(T) == 4) {
      int8_t from[4];
      uint8_t fill[4];
      if (stride == 4 && !mask && byte_layout(from, fill))
        i = GLuint(vorn_swizzle::to_4x8(p, in, n, 4, from, fill));
    }
    for (; i < n; ++i) {
      if (mask && !mask[i])
        continue;
      T v = mono;
      if (rgb) {
        const GLubyte c[4] = {in[i * 3], in[i * 3 + 1], in[i * 3 + 2], 255};
        v = P::pack(c);
      } else if (stride) {
        v = P::pack(in + i * stride);
      }
      save(p + i * sizeof(T), v);
    }
  }

  static void write_values_from(gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                                const GLubyte *in, size_t stride, const GLubyte *mask) {
    const span_target t(rb);
    const T mono = stride == 0 ? P::pack(in) : T(0);
    for (GLuint i = 0; i < count; ++i) {
      if (mask && !mask[i])
        continue;
      const int64_t row = t.row_of(y[i]);
      if (t.inside(x[i], row))
        save(t.address(x[i], row, sizeof(T)), stride ? P::pack(in + i * stride) : mono);
    }
  }

  static void write_row(gl_context *, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, const void *values,
                        const GLubyte *mask) {
    write_row_from(rb, count, x, y, static_cast<const GLubyte *>(values), 4, mask);
  }
  static void write_rgb_row(gl_context *, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y,
                            const void *values, const GLubyte *mask) {
    write_row_from(rb, count, x, y, static_cast<const GLubyte *>(values), 3, mask);
  }
  static void write_mono_row(gl_context *, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y,
                             const void *value, const GLubyte *mask) {
    write_row_from(rb, count, x, y, static_cast<const GLubyte *>(value), 0, mask);
  }
  static void write_values(gl_context *, gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                           const void *values, const GLubyte *mask) {
    write_values_from(rb, count, x, y, static_cast<const GLubyte *>(values), 4, mask);
  }
  static void write_mono_values(gl_context *, gl_renderbuffer_record *rb, GLuint count, const GLint x[],
                                const GLint y[], const void *value, const GLubyte *mask) {
    write_values_from(rb, count, x, y, static_cast<const GLubyte *>(value), 0, mask);
  }

  // Replaces the set of seven accessors at once, so functions of one pixel layout are not left
  // mixed with another's.
  static void install(gl_renderbuffer_record *rb) {
    rb->ReadRow = read_row;
    rb->ReadPoints = read_values;
    rb->WriteRow = write_row;
    rb->WriteRowRGB = write_rgb_row;
    rb->FillRow = write_mono_row;
    rb->WritePoints = write_values;
    rb->FillPoints = write_mono_values;
  }
};

void intel_span_init_rgb565(gl_renderbuffer_record *rb) { span_ops<rgb565_pixel>::install(rb); }
void intel_span_init_argb4444(gl_renderbuffer_record *rb) { span_ops<argb4444_pixel>::install(rb); }
void intel_span_init_argb1555(gl_renderbuffer_record *rb) { span_ops<argb1555_pixel>::install(rb); }
void intel_span_init_argb8888(gl_renderbuffer_record *rb) { span_ops<argb8888_pixel>::install(rb); }
void intel_span_init_xrgb8888(gl_renderbuffer_record *rb) { span_ops<xrgb8888_pixel>::install(rb); }
void intel_span_init_a8(gl_renderbuffer_record *rb) { span_ops<a8_pixel>::install(rb); }

using span_installer = void (*)(gl_renderbuffer_record *rb);

// One installer (or none) per texel format.
constexpr std::array<span_installer, VORN_FORMAT_COUNT> make_span_init_funcs() {
  std::array<span_installer, VORN_FORMAT_COUNT> t{};
  t[VORN_FORMAT_ARGB8888] = t[VORN_FORMAT_SARGB8] = intel_span_init_argb8888;
  t[VORN_FORMAT_XRGB8888] = intel_span_init_xrgb8888;
  t[VORN_FORMAT_RGB565] = intel_span_init_rgb565;
  t[VORN_FORMAT_ARGB4444] = intel_span_init_argb4444;
  t[VORN_FORMAT_ARGB1555] = intel_span_init_argb1555;
  t[VORN_FORMAT_A8] = intel_span_init_a8;
  for (gl_texel_format f : {VORN_FORMAT_R8, VORN_FORMAT_RG88, VORN_FORMAT_R16, VORN_FORMAT_RG1616, VORN_FORMAT_S8_Z24,
                            VORN_FORMAT_Z16, VORN_FORMAT_X8_Z24})
    t[f] = _vorn_soft_rb_set_accessors;
  return t;
}
constexpr std::array<span_installer, VORN_FORMAT_COUNT> intel_span_init_funcs = make_span_init_funcs();

// The cast relies on the gl_context being the first member of the Intel context.
intel_context_record *intel_of(gl_context *ctx) { return reinterpret_cast<intel_context_record *>(ctx); }

void map_renderbuffer(intel_context_record *intel, gl_renderbuffer_record *rb, bool map) {
  if (map)
    intel_set_span_functions(intel, rb);
  else
    intel_renderbuffer_unmap_spans(intel, rb);
}

void map_texture(intel_context_record *intel, gl_texture_record *tex, bool map) {
  if (map)
    intel_tex_map_images(intel, intel_texture_object(tex));
  else
    intel_tex_unmap_images(intel, intel_texture_object(tex));
}

// Textures of the units in effect: a fragment program samples every image
// unit, not only those with coordinates.
void map_unit_textures(gl_context *ctx, bool map) {
  intel_context_record *intel = intel_of(ctx);
  const uint32_t units = std::min<uint32_t>(ctx->Const.MaxCombinedTextureImageUnits, MAX_COMBINED_TEXTURE_IMAGE_UNITS);
  for (uint32_t i = 0; i < units; ++i) {
    const gl_texture_unit_state &unit = ctx->Texture.Unit[i];
    if (!unit._ReallyEnabled || !unit._Current)
      continue;
    // Done only when mapping, and before it, because validation may put the images into another
    // tree; the unmap has to meet the tree that was mapped.
    if (map)
      intel_validate_texture_tree(intel, i);
    map_texture(intel, unit._Current, map);
  }
}

}  // namespace

bool intel_span_format_supported(gl_texel_format format) {
  return static_cast<uint32_t>(format) < intel_span_init_funcs.size() && intel_span_init_funcs[format] != nullptr;
}

void intel_set_span_functions(intel_context_record *intel, gl_renderbuffer_record *rb) {
  intel_renderbuffer_record *irb = intel_renderbuffer(rb);
  if (!irb || !irb->region)
    return;
  intel_region_record *region = irb->region;
  uint8_t *map = intel_region_map(intel, region);
  if (!map) {
    // A refused mapping leaves the buffer without spans; the unmap still
    // pairs with this map.
    _vorn_report_internal_problem(&intel->ctx, "intel_set_span_functions: the region could not be mapped");
    return;
  }
  const auto format = static_cast<gl_texel_format>(rb->Format);
  // The region stays mapped on this path as well; intel_renderbuffer_unmap_spans unmaps whenever
  // there is a region, so the two still pair up.
  if (!intel_span_format_supported(format)) {
    _vorn_report_internal_problem(&intel->ctx, "intel_set_span_functions: no span functions for %s",
                                  _vorn_format_name(format));
    return;
  }
  uint8_t *base = map + region->draw_offset;
  const size_t pitch = static_cast<size_t>(region->pitch) * region->cpp;
  // A user renderbuffer starts at its first row with a positive stride. For a window, Data points
  // at the last row and the stride is negative, so going up in GL rows goes back in memory: with
  // 100 rows of 4096 bytes, Data is base + 405504. RowStride counts pixels, while pitch here
  // counts bytes.
  if (rb->Name != 0) {
    rb->Data = base;
    rb->RowStride = static_cast<int32_t>(region->pitch);
  } else {
    rb->Data = region->height ? base + pitch * (region->height - 1) : base;
    rb->RowStride = -static_cast<int32_t>(region->pitch);
  }
  intel_span_init_funcs[format](rb);
}

void intel_renderbuffer_unmap_spans(intel_context_record *intel, gl_renderbuffer_record *rb) {
  intel_renderbuffer_record *irb = intel_renderbuffer(rb);
  if (!irb || !irb->region)
    return;
  intel_region_unmap(intel, irb->region);
  // After this a row read or write meets a null pointer instead of memory that may no longer be
  // mapped.
  rb->ReadRow = nullptr;
  rb->WriteRow = nullptr;
  rb->Data = nullptr;
  rb->RowStride = 0;
}

void intel_map_framebuffer_spans(intel_context_record *intel, gl_framebuffer_record *fb, bool map) {
  // A renderbuffer that is both drawn to and read from passes through here twice, once per role.
  // Mapping and unmapping visit the same list, so each map gets its unmap.
  for (uint32_t i = 0; i < fb->DrawBufferCount && i < MAX_DRAW_BUFFERS; ++i)
    map_renderbuffer(intel, fb->DrawRenderbuffers[i], map);
  map_renderbuffer(intel, fb->ReadRenderbuffer, map);
  for (gl_fb_attachment_slot &att : fb->Attachment)
    if (att.Type == GL_TEXTURE && att.Texture)
      map_texture(intel, att.Texture, map);
  // The wrapped buffer is mapped, not the wrapper, as it is the one with the region. With a packed
  // depth and stencil buffer both slots may lead to the same one, which is then mapped twice.
  if (fb->DepthRenderbuffer)
    map_renderbuffer(intel, fb->DepthRenderbuffer->WrappedRenderbuffer, map);
  if (fb->StencilRenderbuffer)
    map_renderbuffer(intel, fb->StencilRenderbuffer->WrappedRenderbuffer, map);
  intel_get_draw_framebuffer_for_front(intel);
}

void intel_span_render_start(gl_context *ctx) {
  intel_context_record *intel = intel_of(ctx);
  // Pending commands go out first, so that the mapping can see their results. Drawables are
  // brought up to date before the mapping, because that may exchange the regions behind a window's
  // buffers.
  intel_flush_batch_here(intel);
  intel_update_drawables_before_render(intel);
  map_unit_textures(ctx, true);
  intel_map_framebuffer_spans(intel, ctx->DrawBuffer, true);
  // With one framebuffer bound for both, a second pass would only repeat its mappings; the finish
  // hook makes the same comparison to stay balanced.
  if (ctx->ReadBuffer != ctx->DrawBuffer)
    intel_map_framebuffer_spans(intel, ctx->ReadBuffer, true);
}

void intel_span_render_finish(gl_context *ctx) {
  intel_context_record *intel = intel_of(ctx);
  // Points still collected are written through the span functions, so this has to run while the
  // buffers are mapped.
  _swrast_flush_point_span(ctx);
  map_unit_textures(ctx, false);
  intel_map_framebuffer_spans(intel, ctx->DrawBuffer, false);
  if (ctx->ReadBuffer != ctx->DrawBuffer)
    intel_map_framebuffer_spans(intel, ctx->ReadBuffer, false);
}

void intel_install_span_render_hooks(gl_context *ctx) {
  sw_rasterizer_context *sw = _swrast_get_context(ctx);
  sw->span_begin_hook = intel_span_render_start;
  sw->span_end_hook = intel_span_render_finish;
}
