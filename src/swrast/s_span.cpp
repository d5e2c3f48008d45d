// The span writer: every per-fragment step in order, then one write per
// colour draw buffer; also the clipped row and scattered-value access.
#include <algorithm>
#include <cstring>

#include "main/image.h"
#include "main/queryobj.h"
#include "swrast/swrast.h"

// Takes a span of fragments through clipping, tests, shading and colour steps to the draw buffers,
// and gives row and point access cut to a renderbuffer's bounds. The pipeline function prepares
// the live mask, clips, runs the steps and then restores the span's flags and colour fields. The
// steps share one block of arrays: a zero in the live mask marks a dropped fragment, and the
// colour type and pointer tell which array holds the current colours. A step that moves the
// colours to another format has to update both fields, or the next step works on stale data.
GLuint _swrast_color_element_size(GLenum channel_type) {
  switch (channel_type) {
  case GL_UNSIGNED_BYTE: return 4;
  case GL_UNSIGNED_SHORT: return 8;
  default: return 16;
  }
}

namespace {

void *color_array_of(sw_span_arrays *a, GLenum type) {
  switch (type) {
  case GL_UNSIGNED_BYTE: return a->color8;
  case GL_UNSIGNED_SHORT: return a->color16;
  default: return a->attribs[FRAG_ATTRIB_COL0];
  }
}

// Drops the k leftmost fragments of a horizontal run.
void clip_left(sw_span *span, GLuint k) {
  sw_span_arrays *a = span->arrays;
  // k must not exceed the current length, or this unsigned difference wraps. The caller cuts the
  // right end first and has already rejected spans that lie wholly to the left.
  const GLuint n = span->end - k;
  // k steps of a value whose steps may be large: in the same modular
  // arithmetic that walking the fragments one by one gives.
  auto advance = [k](GLint &value, GLint step) { value = GLint(GLuint(value) + GLuint(step) * k); };
  advance(span->fx_red, span->fx_red_step);
  advance(span->fx_green, span->fx_green_step);
  advance(span->fx_blue, span->fx_blue_step);
  advance(span->fx_alpha, span->fx_alpha_step);
  advance(span->fx_index, span->fx_index_step);
  advance(span->fx_z, span->fx_z_step);
  advance(span->fx_tex[0], span->fx_tex_step[0]);
  advance(span->fx_tex[1], span->fx_tex_step[1]);
  // Only attributes already held as arrays are moved. The others keep their unclipped start values
  // and are interpolated later from left_skip on. The ranges overlap, hence memmove.
  for (GLuint at = 0; at < FRAG_ATTRIB_MAX; at++)
    if (span->array_attribs & (1u << at))
      memmove(a->attribs[at], a->attribs[at] + k, n * sizeof(a->attribs[at][0]));
  auto shift = [&](auto *arr) { memmove(arr, arr + k, n * sizeof(arr[0])); };
  shift(a->live);
  shift(a->color8);
  shift(a->color16);
  shift(a->xs);
  shift(a->ys);
  shift(a->zs);
  shift(a->spare32);
  for (auto &lod : a->lod)
    shift(lod);
  shift(a->coverage);
  // Float interpolation reads this to skip the clipped steps. The fixed-point values were advanced
  // above and must not be advanced a second time.
  span->left_skip = k;
  span->x += GLint(k);
  span->all_live = 0;
  span->end = n;
}

// Returns false when nothing of the span is left inside the drawing bounds.
bool clip_span(const gl_draw_bounds &b, sw_span *span) {
  const GLint xmin = b.XMin, xmax = b.XMax, ymin = b.YMin, ymax = b.YMax;
  sw_span_arrays *a = span->arrays;
  // Fragments with their own positions can't be cut as a run, so those outside are only marked
  // dead. The length stays the same and the result is true even if none is left.
  if (span->array_flags & SW_XY) {
    for (GLuint i = 0; i < span->end; i++)
      if (a->xs[i] < xmin || a->xs[i] >= xmax || a->ys[i] < ymin || a->ys[i] >= ymax)
        a->live[i] = 0;
    span->all_live = 0;
    return true;
  }
  // The sum is taken in 64 bits because x plus the length could pass the 32-bit range.
  const int64_t x = span->x, right = x + span->end;
  if (span->y < ymin || span->y >= ymax || right <= xmin || x >= xmax) {
    span->end = 0;
    return false;
  }
  // With x = -3, a length of 10 and bounds 0 to 5, the right cut leaves 8 fragments; the left cut
  // then drops 3, which leaves 5 starting at x = 0.
  if (right > xmax)
    span->end = GLuint(xmax - x);
  if (x < xmin)
    clip_left(span, GLuint(xmin - x));
  return true;
}

// The highest bit of a pattern word is the leftmost pixel, and the pattern repeats every 32 pixels
// both ways. The unsigned casts make negative positions wrap correctly: x = -1 selects column 31,
// the lowest bit.
bool stipple_bit(const uint32_t pattern[32], GLint x, GLint y) {
  return pattern[uint32_t(y) & 31] & (0x80000000u >> (uint32_t(x) & 31));
}

void apply_polygon_stipple(const gl_context *ctx, sw_span *span) {
  sw_span_arrays *a = span->arrays;
  if (span->array_flags & SW_XY) {
    for (GLuint i = 0; i < span->end; i++)
      if (!stipple_bit(ctx->PolygonStipple, a->xs[i], a->ys[i]))
        a->live[i] = 0;
  } else {
    const uint32_t row = ctx->PolygonStipple[uint32_t(span->y) & 31];
    uint32_t bit = 0x80000000u >> (uint32_t(span->x) & 31);
    for (GLuint i = 0; i < span->end; i++) {
      if (!(row & bit))
        a->live[i] = 0;
      // After the lowest bit the walk returns to the highest, where the next repeat of the pattern
      // starts.
      bit = bit == 1 ? 0x80000000u : bit >> 1;
    }
  }
  span->all_live = 0;
}

void add_secondary_color(gl_context *ctx, sw_span *span) {
  sw_span_arrays *a = span->arrays;
  float(*prim)[4] = a->attribs[FRAG_ATTRIB_COL0];
  // The sum is made in floats. Colours without a float array yet are interpolated if the span
  // works in floats, otherwise converted from the array that a->color points to.
  if (!(span->array_attribs & (1u << FRAG_ATTRIB_COL0))) {
    if (a->color_type == GL_FLOAT) {
      interpolate_int_colors(ctx, span);
    } else {
      _vorn_convert_colors(a->color_type, a->color, GL_FLOAT, prim, span->end, nullptr);
      span->array_attribs |= 1u << FRAG_ATTRIB_COL0;
    }
  }
  if (!(span->array_attribs & (1u << FRAG_ATTRIB_COL1)))
    _swrast_interpolate_attrib_persp(span, FRAG_ATTRIB_COL1);
  const float(*sec)[4] = a->attribs[FRAG_ATTRIB_COL1];
  // Only live fragments are summed, and alpha is left alone. The result may exceed 1, as nothing
  // is clamped here.
  for (GLuint i = 0; i < span->end; i++)
    if (a->live[i])
      for (int c = 0; c < 3; c++)
        prim[i][c] += sec[i][c];
  a->color_type = GL_FLOAT;
  a->color = prim;
}

template <typename T>
void scale_alpha(T (*rgba)[4], const float *coverage, GLuint n, float max) {
  for (GLuint i = 0; i < n; i++) {
    // The product is limited to the channel's range and then truncated: alpha 255 with coverage
    // 0.5 gives 127.5, stored as 127.
    const float v = float(rgba[i][3]) * coverage[i];
    rgba[i][3] = v < 0.0f ? T(0) : v > max ? T(max) : T(v);
  }
}

void apply_coverage(sw_span *span) {
  sw_span_arrays *a = span->arrays;
  switch (a->color_type) {
  case GL_UNSIGNED_BYTE: scale_alpha(a->color8, a->coverage, span->end, 255.0f); break;
  case GL_UNSIGNED_SHORT: scale_alpha(a->color16, a->coverage, span->end, 65535.0f); break;
  default: {
    float(*rgba)[4] = a->attribs[FRAG_ATTRIB_COL0];
    for (GLuint i = 0; i < span->end; i++)
      rgba[i][3] *= a->coverage[i];
  }
  }
}

void clamp_float_colors(sw_span *span) {
  float(*rgba)[4] = span->arrays->attribs[FRAG_ATTRIB_COL0];
  for (GLuint i = 0; i < span->end; i++)
    for (int c = 0; c < 4; c++)
      rgba[i][c] = std::clamp(rgba[i][c], 0.0f, 1.0f);
}

bool mask_all_off(const uint8_t m[4]) { return !m[0] && !m[1] && !m[2] && !m[3]; }

bool mask_all_on(const uint8_t m[4]) { return m[0] && m[1] && m[2] && m[3]; }

// Logic op or blending, colour mask and the write, once per colour draw
// buffer. Buffers after the first start again from the unblended colours.
void write_color_buffers(gl_context *ctx, sw_span *span) {
  gl_framebuffer_record *fb = ctx->DrawBuffer;
  sw_span_arrays *a = span->arrays;
  const gl_program *fp = ctx->FragmentProgram._Current;
  // Output bits from 3 upwards mean that the program writes a colour for each buffer. Otherwise
  // all buffers share one colour, which needs a copy when there are several, because blending,
  // logic op and masking change it in place.
  const bool per_buffer = fp && (fp->OutputsWritten >> 3);
  const bool keep_copy = !per_buffer && fb->DrawBufferCount > 1;
  alignas(16) static thread_local GLubyte saved[SW_MAX_SPAN * 16];
  for (GLuint b = 0; b < fb->DrawBufferCount && b < MAX_DRAW_BUFFERS; b++) {
    gl_renderbuffer_record *rb = fb->DrawRenderbuffers[b];
    if (!rb)
      continue;
    // Later buffers of such a program take their own output even when the types match. In other
    // cases a conversion is needed only if the buffer stores another channel type.
    if ((per_buffer && b > 0) || rb->DataType != a->color_type)
      _swrast_span_convert_colors(span, rb->DataType, per_buffer ? b : 0);
    else
      a->color = color_array_of(a, a->color_type);
    const size_t bytes = size_t(span->end) * _swrast_color_element_size(a->color_type);
    // Saved after the conversion, so the copy has the layout that is put back below and that the
    // next buffer starts from.
    if (keep_copy)
      memcpy(saved, a->color, bytes);
    // A logic op takes the place of blending, so the two never both run on a buffer.
    if (ctx->Color.LogicOpInEffect)
      _swrast_apply_logicop_to_span(ctx, rb, span);
    else if (ctx->Color.BlendEnabled & (1u << b))
      _swrast_apply_blend_to_span(ctx, rb, span);
    if (!mask_all_on(ctx->Color.ColorMask[b]))
      _swrast_apply_color_mask(ctx, rb, span, b);
    if (span->array_flags & SW_XY)
      rb->WritePoints(ctx, rb, span->end, a->xs, a->ys, a->color, a->live);
    else
      rb->WriteRow(ctx, rb, span->end, span->x, span->y, a->color, span->all_live ? nullptr : a->live);
    if (keep_copy)
      memcpy(a->color, saved, bytes);
  }
}

// The depth and stencil tests; false when no fragment is left.
bool depth_and_stencil(gl_context *ctx, sw_span *span) {
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  if (!(span->array_flags & SW_Z))
    _swrast_fill_z_array(ctx, span);
  if (ctx->Transform.DepthClamp)
    _swrast_clamp_span_depths(ctx, span);
  // With a stencil buffer, one call handles both tests, since the stencil update depends on the
  // depth result.
  if (ctx->Stencil.EnabledInEffect && fb->StencilRenderbuffer)
    return _swrast_stencil_and_depth_span(ctx, span);
  if (fb->Visual.depthBits > 0 && fb->DepthRenderbuffer)
    return _swrast_depth_test_span(ctx, span) != 0;
  return true;
}

void count_samples(gl_context *ctx, const sw_span *span) {
  gl_query_record *q = ctx->Query.CurrentOcclusionObject;
  if (!q)
    return;
  uint64_t passed = 0;
  // The live bytes are summed as numbers, so a mask supplied by the caller must hold only 0 and 1.
  for (GLuint i = 0; i < span->end; i++)
    passed += span->arrays->live[i];
  q->Result += passed;
}

// Steps 4 to 17 of the span writer; returns early when no fragment is left.
void run_fragment_steps(gl_context *ctx, sw_span *span) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  gl_framebuffer_record *fb = ctx->DrawBuffer;
  sw_span_arrays *a = span->arrays;
  const bool shader = ctx->FragmentProgram._Current || ctx->ATIFragmentShader._Enabled;
  const bool shading = shader || ctx->Texture._EnabledCoordUnits;
  if (ctx->Depth.BoundsTest && fb->Visual.depthBits > 0 && fb->DepthRenderbuffer &&
      !_swrast_span_depth_bounds(ctx, span))
    return;
  if (ctx->Polygon.StippleFlag && span->prim == GL_POLYGON)
    apply_polygon_stipple(ctx, span);
  if (shading && !sw->shade_late)
    _swrast_shade_span(ctx, span);
  if (ctx->Color.AlphaEnabled && !_swrast_alpha_test(ctx, span))
    return;
  if ((ctx->Stencil.EnabledInEffect || ctx->Depth.Test) && !depth_and_stencil(ctx, span))
    return;
  count_samples(ctx, span);
  // Depth, stencil and the sample count are already up to date here, so with a single fully masked
  // buffer the colour work can be skipped.
  if (fb->DrawBufferCount == 1 && mask_all_off(ctx->Color.ColorMask[0]))
    return;
  if (shading && sw->shade_late)
    _swrast_shade_span(ctx, span);
  if (!(span->array_flags & SW_RGBA))
    interpolate_int_colors(ctx, span);
  const bool color_sum =
      ctx->Fog.ColorSumEnabled || (ctx->Light.Enabled && ctx->Light.Model.ColorControl == GL_SEPARATE_SPECULAR_COLOR);
  // When the secondary colour is added per primitive, the vertex colours already contain it and a
  // second addition would count it twice. Bitmaps are the exception and get it here.
  if (!(span->prim != GL_BITMAP && sw->add_specular_per_primitive) && !shader && color_sum)
    add_secondary_color(ctx, span);
  if (sw->fog_on)
    _swrast_fog_rgba_span(ctx, span);
  // Coverage scales alpha after fog and the colour sum, in whichever array the colour type names
  // by then.
  if (span->array_flags & SW_COVERAGE)
    apply_coverage(span);
  if (ctx->Color.ClampFragmentColor == GL_TRUE && a->color_type == GL_FLOAT)
    clamp_float_colors(span);
  write_color_buffers(ctx, span);
}

}  // namespace

// Makes the colour array of channel_type current. A non-zero output, or colours that are already
// floats, are read from the float attribute output places after the primary colour; otherwise the
// source is the array of the current type.
void _swrast_span_convert_colors(sw_span *span, GLenum channel_type, GLuint output) {
  sw_span_arrays *a = span->arrays;
  GLenum src_type = a->color_type;
  const void *src = color_array_of(a, src_type);
  if (output || src_type == GL_FLOAT) {
    src_type = GL_FLOAT;
    src = a->attribs[FRAG_ATTRIB_COL0 + output];
  }
  void *dst = color_array_of(a, channel_type);
  // A float buffer's own colour attribute is copied: there is nothing to convert.
  if (src != dst && src_type == channel_type)
    memcpy(dst, src, size_t(span->end) * _swrast_color_element_size(channel_type));
  else if (src != dst)
    _vorn_convert_colors(src_type, src, channel_type, dst, span->end, span->all_live ? nullptr : a->live);
  a->color_type = channel_type;
  a->color = dst;
}

void _swrast_run_span_pipeline(gl_context *ctx, sw_span *span) {
  sw_span_arrays *a = span->arrays;
  gl_framebuffer_record *fb = ctx->DrawBuffer;
  // The steps change these fields as they fill arrays. Restoring them at the end lets the caller
  // reuse the span without old arrays passing for filled ones; position, length and start values
  // stay as clipping left them.
  const GLuint interp_flags = span->interp_flags, array_flags = span->array_flags;
  const GLuint array_attribs = span->array_attribs;
  const GLenum color_type = a->color_type;
  void *const color = a->color;
  span->end = std::min(span->end, SW_MAX_SPAN);

  // Without a mask from the caller every fragment starts live, and all_live lets the row write
  // pass no mask at all until a step clears it.
  if (!(span->array_flags & SW_MASK)) {
    memset(a->live, 1, span->end);
    span->all_live = 1;
  } else {
    span->all_live = 0;
  }
  span->left_skip = 0;

  if (fb && clip_span(ctx->DrawBounds, span) && span->end)
    run_fragment_steps(ctx, span);

  span->interp_flags = interp_flags;
  span->array_flags = array_flags;
  span->array_attribs = array_attribs;
  a->color_type = color_type;
  a->color = color;
}

// Reads the points in runs of neighbours that lie inside the buffer: inside, inside, outside,
// inside gives one call for two points and one for the last. Entries for points outside keep their
// old contents.
void _swrast_read_scattered_values(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, const GLint xs[],
                                   const GLint ys[], void *values, GLuint element_size) {
  auto inside = [&](GLuint i) {
    return xs[i] >= 0 && ys[i] >= 0 && GLuint(xs[i]) < rb->Width && GLuint(ys[i]) < rb->Height;
  };
  GLuint i = 0;
  while (i < count) {
    if (!inside(i)) {
      i++;
      continue;
    }
    GLuint j = i + 1;
    while (j < count && inside(j))
      j++;
    rb->ReadPoints(ctx, rb, j - i, xs + i, ys + i, static_cast<GLubyte *>(values) + size_t(i) * element_size);
    i = j;
  }
}

namespace {

// Cuts a row to the renderbuffer; false when nothing of it is inside.
bool clip_row(const gl_renderbuffer_record *rb, GLuint *count, GLint *x, GLint y, size_t *skip) {
  const int64_t left = *x, right = left + *count;
  // On this exit count, x and skip are left unchanged, and skip may be unset, so callers must not
  // use it.
  if (y < 0 || int64_t(y) >= int64_t(rb->Height) || right <= 0 || left >= int64_t(rb->Width))
    return false;
  int64_t n = std::min<int64_t>(right, rb->Width);
  *skip = 0;
  if (left < 0) {
    *skip = size_t(-left);
    *x = 0;
  }
  // In a buffer 10 wide, x = -3 with a count of 20 ends at 17, which is cut to 10: the caller gets
  // skip 3, x = 0 and count 10.
  n -= std::max<int64_t>(left, 0);
  *count = GLuint(n);
  return true;
}

}  // namespace

void _swrast_read_clipped_row(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, void *values,
                              GLuint element_size) {
  size_t skip;
  if (!clip_row(rb, &count, &x, y, &skip))
    return;
  rb->ReadRow(ctx, rb, count, x, y, static_cast<GLubyte *>(values) + skip * element_size);
}

void _swrast_write_clipped_row(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y,
                               const void *values, GLuint element_size) {
  size_t skip;
  if (!clip_row(rb, &count, &x, y, &skip))
    return;
  rb->WriteRow(ctx, rb, count, x, y, static_cast<const GLubyte *>(values) + skip * element_size, nullptr);
}

void _swrast_read_rgba_row(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y,
                           GLenum channel_type, void *values) {
  const GLuint element = _swrast_color_element_size(channel_type);
  // The temporary row below holds SW_MAX_SPAN pixels, so longer requests are cut to that.
  count = std::min(count, SW_MAX_SPAN);
  size_t skip;
  if (!clip_row(rb, &count, &x, y, &skip)) {
    // A row wholly outside reads as zeros. In a row that is partly outside, only the inside
    // entries are written.
    memset(values, 0, size_t(count) * element);
    return;
  }
  GLubyte *dst = static_cast<GLubyte *>(values) + skip * element;
  if (channel_type == rb->DataType) {
    rb->ReadRow(ctx, rb, count, x, y, dst);
    return;
  }
  alignas(16) static thread_local GLubyte tmp[SW_MAX_SPAN * 16];
  rb->ReadRow(ctx, rb, count, x, y, tmp);
  _vorn_convert_colors(rb->DataType, tmp, channel_type, dst, count, nullptr);
}

// Returns the buffer's present colours under the span, in the last attribute array, whose contents
// are lost. No conversion takes place, so the span's colour type must already match the buffer's.
void *_swrast_read_dest_colors(gl_context *ctx, gl_renderbuffer_record *rb, sw_span *span) {
  sw_span_arrays *a = span->arrays;
  void *dest = a->attribs[FRAG_ATTRIB_MAX - 1];
  const GLuint element = _swrast_color_element_size(a->color_type);
  if (span->array_flags & SW_XY)
    _swrast_read_scattered_values(ctx, rb, span->end, a->xs, a->ys, dest, element);
  else
    _swrast_read_clipped_row(ctx, rb, span->end, span->x, span->y, dest, element);
  return dest;
}
