// Fixed-function texturing over a span: every enabled unit is sampled for
// the whole span first, then each unit's combiner runs over the span's
// colours in unit order. The classic environment modes arrive here as
// their equivalent combiner states.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "main/errors.h"
#include "util/imports.h"
#include "main/pixeltransfer.h"
#include "main/texobj.h"
#include "swrast/swrast.h"

namespace {

using texel = float[4];

// Three bits per channel, lowest first, as swizzle_texels unpacks them: 0 | 1 << 3 | 2 << 6 | 3 <<
// 9 = 0x688, so each channel selects itself.
constexpr uint32_t IDENTITY_SWIZZLE = 0x688;

// Units whose coordinates, λ values, sample slots and texel buffers all exist.
GLuint combine_units(const gl_context *ctx) {
  GLuint units = std::min<GLuint>(ctx->Const.MaxTextureUnits, MAX_TEXTURE_COORD_UNITS);
  units = std::min<GLuint>(units, ctx->Const.MaxTextureImageUnits);
  // The cap matches the size of combine_inputs::enabled, which is indexed by unit.
  return std::min<GLuint>(units, 16);
}

float (*unit_texels(sw_rasterizer_context *sw, GLuint u))[4] {
  // Each unit owns a block of SW_MAX_SPAN texels, four elements apiece, so the samples of
  // different units coexist. Unit 2 starts at element 2 * SW_MAX_SPAN * 4.
  return reinterpret_cast<texel *>(sw->texel_scratch + size_t(u) * SW_MAX_SPAN * 4);
}

void adjust_lambda(const gl_context *ctx, const sw_span *span, GLuint u, float lambda[]) {
  // Spans without λ values keep their array untouched, as there is nothing to bias or clamp.
  if (!(span->array_flags & SW_LAMBDA))
    return;
  const gl_texture_unit_state &unit = ctx->Texture.Unit[u];
  const gl_texture_record *tex = unit._Current;
  const GLuint n = span->end;
  float bias = tex->LodBias + unit.LodBias;
  if (bias != 0.0f) {
    const float max = ctx->Const.MaxTextureLodBias;
    // The limit applies to the sum of both biases, not to each: 1.5 + 1.0 with a maximum of 2.0
    // gives 2.0.
    bias = std::clamp(bias, -max, max);
    for (GLuint i = 0; i < n; i++)
      lambda[i] += bias;
  }
  // The range -1000 to 1000 is GL's default and is treated as no limit, which saves the loop.
  if (tex->LodMin != -1000.0f || tex->LodMax != 1000.0f)
    for (GLuint i = 0; i < n; i++)
      lambda[i] = std::clamp(lambda[i], tex->LodMin, tex->LodMax);
}

void sample_unit(gl_context *ctx, sw_span *span, GLuint u) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  sw_span_arrays *a = span->arrays;
  // This changes the span's λ array in place, so a unit must be sampled once per span; a second
  // call would add the bias again.
  adjust_lambda(ctx, span, u, a->lod[u]);
  // A slot cleared by a texture change since the last validation.
  sw_sample_func fn = sw->sample_fn[u];
  // The choice is stored back in the slot, so later spans reuse it until the slot is cleared.
  if (!fn)
    fn = sw->sample_fn[u] = _swrast_choose_texture_sample_func(ctx, ctx->Texture.Unit[u]._Current);
  fn(ctx, ctx->Texture.Unit[u]._Current, span->end, a->attribs[FRAG_ATTRIB_TEX0 + u], a->lod[u], unit_texels(sw, u));
}

void swizzle_texels(uint32_t swizzle, GLuint n, float texels[][4]) {
  GLuint sel[4];
  // Selectors 0 to 3 pick a channel, 4 picks zero and 5 picks one. The values 6 and 7 are possible
  // in three bits and are lowered to 5, which keeps the index inside v.
  for (int c = 0; c < 4; c++)
    sel[c] = std::min<GLuint>((swizzle >> (3 * c)) & 7, 5);
  for (GLuint i = 0; i < n; i++) {
    // The texel is copied before any channel is written; otherwise a swap of red and blue would
    // read a red already overwritten.
    const float v[6] = {texels[i][0], texels[i][1], texels[i][2], texels[i][3], 0.0f, 1.0f};
    for (int c = 0; c < 4; c++)
      texels[i][c] = v[sel[c]];
  }
}

bool is_bump_unit(const gl_context *ctx, GLuint u) {
  // The pointers are checked before ModeRGB is read, so a disabled unit or one without a combiner
  // simply counts as no bump unit.
  const gl_texture_unit_state &unit = ctx->Texture.Unit[u];
  return unit._ReallyEnabled && unit._Current && unit._CurrentCombine &&
         unit._CurrentCombine->ModeRGB == GL_BUMP_ENVMAP_ATI;
}

// The bump texel's (du, dv), rotated, moves the target unit's s and t.
void perturb_coords(gl_context *ctx, sw_span *span, GLuint u) {
  const gl_texture_unit_state &unit = ctx->Texture.Unit[u];
  // The subtraction is unsigned, so a target below GL_TEXTURE0 wraps to a huge number and the
  // single test below rejects it too.
  const GLuint target = unit.BumpTarget - GL_TEXTURE0;
  if (target >= MAX_TEXTURE_COORD_UNITS)
    return;
  // The matrix is read by rows: m[0] and m[1] weight du and dv for s, m[2] and m[3] for t.
  const float *m = unit.RotMatrix;
  const texel *bump = unit_texels(ctx->swrast_context, u);
  float(*tc)[4] = span->arrays->attribs[FRAG_ATTRIB_TEX0 + target];
  for (GLuint i = 0; i < span->end; i++) {
    const float du = bump[i][0], dv = bump[i][1], q = tc[i][3];
    tc[i][0] += (du * m[0] + dv * m[1]) / q;
    tc[i][1] += (du * m[2] + dv * m[3]) / q;
  }
}

GLubyte to_ubyte(float x) {
  // Testing the sign bit catches negative zero along with negative numbers.
  if (std::signbit(x))
    return 0;
  // The bound is 255/256. Below it the value is scaled and rounded, so 0.5 gives 127.5 + 0.5 =
  // 128; anything from the bound up gives 255, which also clamps results above one.
  if (x < 0.99609375f)
    return GLubyte(x * 255.0f + 0.5f);
  return 255;
}

// combine_unit takes this by value and fills previous and constant in its own copy, while primary
// and enabled are set once for the span.
struct combine_inputs {
  const texel *primary;
  texel *previous;  // the working buffer
  const float *constant;
  bool enabled[16];
};

// The source of an argument: a buffer to read, or a constant written into
// the argument's own buffer.
const texel *argument_source(gl_context *ctx, GLenum source, const combine_inputs &in, GLuint unit, texel *own,
                             GLuint n, bool alpha, bool *abandon) {
  auto fill = [&](float r, float g, float b, float av) {
    for (GLuint i = 0; i < n; i++) {
      if (alpha) {
        own[i][3] = av;
      } else {
        own[i][0] = r, own[i][1] = g, own[i][2] = b;
      }
    }
    return own;
  };
  switch (source) {
  case GL_ZERO: return fill(0, 0, 0, 0);
  case GL_ONE: return fill(1, 1, 1, 1);
  case GL_CONSTANT: return fill(in.constant[0], in.constant[1], in.constant[2], in.constant[3]);
  // A plain GL_TEXTURE means the texels of the unit being combined, unlike GL_TEXTURE0 and up,
  // which name a unit outright.
  case GL_TEXTURE: return unit_texels(ctx->swrast_context, unit);
  case GL_PRIMARY_COLOR: return in.primary;
  case GL_PREVIOUS: return in.previous;
  default:
    if (source >= GL_TEXTURE0 && source < GL_TEXTURE0 + 16) {
      const GLuint other = source - GL_TEXTURE0;
      // A unit that is not enabled was not sampled for this span, so its block holds no usable
      // texels. The caller then drops the whole combiner and leaves the colours alone.
      if (!in.enabled[other]) {
        *abandon = true;
        return nullptr;
      }
      return unit_texels(ctx->swrast_context, other);
    }
    return in.previous;
  }
}

// One channel's result of the shared modes; false for a mode without one.
inline bool combine_channel(GLenum mode, bool combine4, const float a0, const float a1, const float a2, const float a3,
                            float scale, float *out) {
  // Results are not clamped here; they may leave 0 to 1 until to_ubyte brings them back into
  // range.
  switch (mode) {
  case GL_REPLACE: *out = a0 * scale; return true;
  case GL_MODULATE: *out = a0 * a1 * scale; return true;
  // In the four-argument form this is a sum of two products: 0.5 * 0.5 + 1.0 * 0.25 = 0.5 before
  // scaling.
  case GL_ADD: *out = (combine4 ? a0 * a1 + a2 * a3 : a0 + a1) * scale; return true;
  case GL_ADD_SIGNED: *out = ((combine4 ? a0 * a1 + a2 * a3 : a0 + a1) - 0.5f) * scale; return true;
  // The third argument is the weight of the first: a0 = 1, a1 = 0 and a2 = 0.25 give 0.25.
  case GL_INTERPOLATE: *out = (a0 * a2 + a1 * (1.0f - a2)) * scale; return true;
  case GL_SUBTRACT: *out = (a0 - a1) * scale; return true;
  case GL_MODULATE_ADD_ATI: *out = (a0 * a2 + a1) * scale; return true;
  case GL_MODULATE_SIGNED_ADD_ATI: *out = (a0 * a2 + a1 - 0.5f) * scale; return true;
  case GL_MODULATE_SUBTRACT_ATI: *out = (a0 * a2 - a1) * scale; return true;
  default: return false;
  }
}

template <GLenum Mode>
void combine_rgb_mode(bool combine4, GLuint n, const texel *const arg[4], float scale, texel *work) {
  // Mode is a template argument, so the compiler can settle combine_channel's switch once per
  // instantiation instead of testing it for each channel.
  for (GLuint i = 0; i < n; i++)
    for (int c = 0; c < 3; c++)
      combine_channel(Mode, combine4, arg[0][i][c], arg[1][i][c], arg[2][i][c], arg[3][i][c], scale, &work[i][c]);
}

// The RGB result into the working buffer; false when the mode leaves the
// span's colours as they were.
bool combine_rgb(gl_context *ctx, const gl_tex_combine_record *cmb, bool combine4, GLuint n, const texel *const arg[4],
                 texel *work) {
  // The shift is held to 2, so the scale is 1, 2 or 4.
  const float scale = float(1u << std::min<uint32_t>(cmb->ScaleShiftRGB, 2));
  switch (cmb->ModeRGB) {
// Each use expands to a case that calls the loop instantiated for that mode, turning the run-time
// mode into a compile-time one.
#define RGB_MODE(m) \
  case m: combine_rgb_mode<m>(combine4, n, arg, scale, work); return true;
    RGB_MODE(GL_REPLACE)
    RGB_MODE(GL_MODULATE)
    RGB_MODE(GL_ADD)
    RGB_MODE(GL_ADD_SIGNED)
    RGB_MODE(GL_INTERPOLATE)
    RGB_MODE(GL_SUBTRACT)
    RGB_MODE(GL_MODULATE_ADD_ATI)
    RGB_MODE(GL_MODULATE_SIGNED_ADD_ATI)
    RGB_MODE(GL_MODULATE_SUBTRACT_ATI)
#undef RGB_MODE
  case GL_DOT3_RGB:
  case GL_DOT3_RGBA:
  case GL_DOT3_RGB_EXT:
  case GL_DOT3_RGBA_EXT: {
    const bool ext = cmb->ModeRGB == GL_DOT3_RGB_EXT || cmb->ModeRGB == GL_DOT3_RGBA_EXT;
    const float factor = ext ? 4.0f * scale : 4.0f;
    for (GLuint i = 0; i < n; i++) {
      // Components are centred on zero before they are multiplied. The vector (1, 0.5, 0.5)
      // against itself sums to 0.5 * 0.5 = 0.25.
      float sum = 0.0f;
      for (int c = 0; c < 3; c++)
        sum += (arg[0][i][c] - 0.5f) * (arg[1][i][c] - 0.5f);
      const float d = std::clamp(sum * factor, 0.0f, 1.0f);
      work[i][0] = work[i][1] = work[i][2] = d;
    }
    return true;
  }
  // A bump unit has done its work by moving coordinates; false makes the caller skip the alpha
  // combiner and the write-back as well.
  case GL_BUMP_ENVMAP_ATI: return false;
  // Returning true after the report leaves the incoming RGB in the working buffer and still lets
  // alpha be combined.
  default: _vorn_report_internal_problem(ctx, "invalid combine mode"); return true;
  }
}

void combine_alpha(gl_context *ctx, const gl_tex_combine_record *cmb, bool combine4, GLuint n,
                   const texel *const arg[4], texel *work) {
  const float scale = float(1u << std::min<uint32_t>(cmb->ScaleShiftA, 2));
  float probe;
  // A trial run with zeros checks the mode before the loop, so a bad one is reported once per span
  // and alpha stays as it came in.
  if (!combine_channel(cmb->ModeA, combine4, 0, 0, 0, 0, scale, &probe)) {
    _vorn_report_internal_problem(ctx, "invalid combine mode");
    return;
  }
  for (GLuint i = 0; i < n; i++)
    combine_channel(cmb->ModeA, combine4, arg[0][i][3], arg[1][i][3], arg[2][i][3], arg[3][i][3], scale, &work[i][3]);
}

// One unit's combiner over the span's 8-bit colours.
void combine_unit(gl_context *ctx, sw_span *span, GLuint u, combine_inputs in) {
  const gl_texture_unit_state &unit = ctx->Texture.Unit[u];
  const gl_tex_combine_record *cmb = unit._CurrentCombine;
  if (!cmb)
    return;
  const GLuint n = span->end;
  // RGB and alpha may use different argument counts; the larger decides which buffers count as
  // used.
  const GLuint nargs = std::min<GLuint>(std::max(cmb->_NumArgsRGB, cmb->_NumArgsA), 4);
  // The working buffer, then the argument buffers; arguments past the
  // mode's count read zeros.
  auto *block = static_cast<texel *>(malloc(size_t(n) * sizeof(texel) * (1 + 4) + 1));
  if (!block) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "texture_combine");
    return;
  }
  texel *work = block;
  texel *buf[4];
  for (int j = 0; j < 4; j++)
    buf[j] = block + size_t(n) * (1 + j);
  // The argument buffers lie back to back, so one memset from the first unused one reaches the end
  // of the block. With two arguments it clears buf[2] and buf[3].
  if (nargs < 4)
    memset(buf[nargs], 0, size_t(n) * sizeof(texel) * (4 - nargs));
  GLubyte(*rgba)[4] = static_cast<GLubyte(*)[4]>(span->arrays->color);
  const auto &to_float = _vorn_ubyte_to_float_table;
  // These colours are what the preceding unit wrote back, or the span's own for the first. Each
  // unit therefore starts from values already clamped and rounded to 8 bits.
  for (GLuint i = 0; i < n; i++)
    for (int c = 0; c < 4; c++)
      work[i][c] = to_float[rgba[i][c]];
  in.previous = work;
  in.constant = unit.EnvColor;

  // Arguments start out pointing at their own buffers. An operand that needs no change redirects
  // the pointer to the source instead, which avoids a copy.
  const texel *arg_rgb[4] = {buf[0], buf[1], buf[2], buf[3]};
  const texel *arg_a[4] = {buf[0], buf[1], buf[2], buf[3]};
  bool abandon = false;
  for (GLuint j = 0; j < cmb->_NumArgsRGB && j < 4 && !abandon; j++) {
    const texel *src = argument_source(ctx, cmb->SourceRGB[j], in, u, buf[j], n, false, &abandon);
    if (abandon)
      break;
    texel *dst = buf[j];
    switch (cmb->OperandRGB[j]) {
    case GL_SRC_COLOR: arg_rgb[j] = src; break;
    case GL_ONE_MINUS_SRC_COLOR:
      for (GLuint i = 0; i < n; i++)
        for (int c = 0; c < 3; c++)
          dst[i][c] = 1.0f - src[i][c];
      break;
    case GL_SRC_ALPHA:
      for (GLuint i = 0; i < n; i++)
        dst[i][0] = dst[i][1] = dst[i][2] = src[i][3];
      break;
    case GL_ONE_MINUS_SRC_ALPHA:
      for (GLuint i = 0; i < n; i++)
        dst[i][0] = dst[i][1] = dst[i][2] = 1.0f - src[i][3];
      break;
    default: _vorn_report_internal_problem(ctx, "Bad operandRGB"); break;
    }
  }
  // Alpha arguments share buf with the RGB ones but write channel 3 alone, so the RGB values
  // prepared above stay intact.
  for (GLuint j = 0; j < cmb->_NumArgsA && j < 4 && !abandon; j++) {
    const texel *src = argument_source(ctx, cmb->SourceA[j], in, u, buf[j], n, true, &abandon);
    if (abandon)
      break;
    // Any operand other than GL_ONE_MINUS_SRC_ALPHA is taken as plain source alpha.
    if (cmb->OperandA[j] == GL_ONE_MINUS_SRC_ALPHA) {
      for (GLuint i = 0; i < n; i++)
        buf[j][i][3] = 1.0f - src[i][3];
    } else {
      arg_a[j] = src;
    }
  }
  // Each result reads only its own fragment's arguments before writing
  // it, so the working buffer takes the results in place.
  const bool combine4 = unit.EnvMode == GL_COMBINE4_NV;
  if (!abandon && combine_rgb(ctx, cmb, combine4, n, arg_rgb, work)) {
    // Alpha arguments may point at the working buffer too; that is fine after the RGB pass, which
    // leaves channel 3 unwritten.
    combine_alpha(ctx, cmb, combine4, n, arg_a, work);
    // These modes put the dot product in alpha as well, so this must come after combine_alpha,
    // whose result it replaces.
    if (cmb->ModeRGB == GL_DOT3_RGBA || cmb->ModeRGB == GL_DOT3_RGBA_EXT)
      for (GLuint i = 0; i < n; i++)
        work[i][3] = work[i][0];
    for (GLuint i = 0; i < n; i++)
      for (int c = 0; c < 4; c++)
        rgba[i][c] = to_ubyte(work[i][c]);
  }
  free(block);
}

}  // namespace

void _swrast_texture_env_span(gl_context *ctx, sw_span *span) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  sw_span_arrays *a = span->arrays;
  const GLuint n = span->end;
  // The scratch block holds the sampled texels of each unit, so without it no unit can be sampled
  // and the colours stay as they are.
  if (!n || !sw->texel_scratch)
    return;
  // combine_unit reads and writes the colour array as GLubyte, so the conversion has to precede
  // it.
  if (a->color_type != GL_UNSIGNED_BYTE)
    _swrast_span_convert_colors(span, GL_UNSIGNED_BYTE, 0);
  auto *primary = static_cast<texel *>(malloc(size_t(n) * sizeof(texel)));
  if (!primary) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "texture_span");
    return;
  }
  // The copy is made before any combiner overwrites the span's colours, since GL_PRIMARY_COLOR
  // means the untextured ones. When no combiner reads it, filling it is skipped.
  if (sw->combine_reads_primary) {
    const GLubyte(*rgba)[4] = static_cast<const GLubyte(*)[4]>(a->color);
    for (GLuint i = 0; i < n; i++)
      for (int c = 0; c < 4; c++)
        primary[i][c] = _vorn_ubyte_to_float_table[rgba[i][c]];
  }

  const GLuint units = combine_units(ctx);
  // Zero initialisation leaves enabled false for units past the usable count, so a combiner that
  // names one is abandoned.
  combine_inputs in{};
  in.primary = primary;
  for (GLuint u = 0; u < units; u++)
    in.enabled[u] = ctx->Texture.Unit[u]._ReallyEnabled && ctx->Texture.Unit[u]._Current;

  // Bump units go first because they shift the coordinates another unit is about to be sampled
  // with. Among bump units, a shift reaches only a target with a higher index, as lower ones have
  // already been sampled.
  for (GLuint u = 0; u < units; u++)
    if (in.enabled[u] && is_bump_unit(ctx, u)) {
      sample_unit(ctx, span, u);
      perturb_coords(ctx, span, u);
    }
  for (GLuint u = 0; u < units; u++) {
    if (!in.enabled[u] || is_bump_unit(ctx, u))
      continue;
    sample_unit(ctx, span, u);
    const gl_texture_unit_state &unit = ctx->Texture.Unit[u];
    // The colour table is looked up before the swizzle, so the swizzle rearranges the table's
    // output and not its input.
    if (unit.ColorTableEnabled)
      _vorn_lookup_rgba_float(&unit.ColorTable, n, unit_texels(sw, u));
    if (unit._Current->_PackedSwizzle != IDENTITY_SWIZZLE)
      swizzle_texels(unit._Current->_PackedSwizzle, n, unit_texels(sw, u));
  }
  // Combining starts after the sampling loops have ended, so a unit may read the texels of any
  // enabled unit, including a later one. The order matters, as each unit takes the colours the one
  // before it left.
  for (GLuint u = 0; u < units; u++)
    if (in.enabled[u])
      combine_unit(ctx, span, u, in);
  free(primary);
}
