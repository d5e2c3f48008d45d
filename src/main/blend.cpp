// Colour-group fragment state. Each setter validates, skips a call that
// changes nothing (where GL lets it), flushes buffered vertices, raises
// _NEW_COLOR, stores and tells the driver.
#include "main/blend.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "main/context.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "main/state_entry.h"

namespace {

// The number of draw buffers whose colour masks exist.
GLuint draw_buffer_limit(const gl_context *ctx) {
  // The driver's limit is capped at MAX_DRAW_BUFFERS so that an index below the result stays
  // inside ColorMask. If the constant were 8 and the context reported 16, the result would be 8.
  return std::min<GLuint>(ctx->Const.MaxDrawBuffers, MAX_DRAW_BUFFERS);
}

// Turns each flag into a full byte, so that two calls which mean the same mask compare equal with
// memcmp. Flags 1, 0, 2, 0 become FF 00 FF 00; stored raw, 1 and 2 would look like a change.
void store_mask_bytes(uint8_t out[4], GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
  out[0] = r ? 0xFF : 0x00;
  out[1] = g ? 0xFF : 0x00;
  out[2] = b ? 0xFF : 0x00;
  out[3] = a ? 0xFF : 0x00;
}

// Has to run before the caller writes its new value: the buffered vertices were issued under the
// old state, and a flush after the store would draw them with the new one.
void begin_color_change(gl_context *ctx) {
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_COLOR;
}

// glBlendEquationSeparate never takes GL_LOGIC_OP; glBlendEquation does
// with EXT_blend_logic_op.
bool blend_equation_accepted(const gl_context *ctx, GLenum mode, bool logic_op_allowed) {
  const gl_extension_flags &e = ctx->Extensions;
  switch (mode) {
  case GL_FUNC_ADD: return true;
  case GL_MIN:
  case GL_MAX: return e.EXT_blend_minmax;
  case GL_FUNC_SUBTRACT:
  case GL_FUNC_REVERSE_SUBTRACT: return e.EXT_blend_subtract;
  case GL_LOGIC_OP: return logic_op_allowed && e.EXT_blend_logic_op;
  default: return false;
  }
}

// The four constant factors have consecutive values, so two comparisons cover them together with
// their one-minus forms.
bool constant_factor(GLenum f) { return f >= GL_CONSTANT_COLOR && f <= GL_ONE_MINUS_CONSTANT_ALPHA; }

// Source factors may read the destination and saturate; the source colour
// itself needs NV_blend_square.
bool source_factor_accepted(const gl_context *ctx, GLenum f) {
  // The middle range runs from 0x0302 to 0x0308, which takes in source alpha, destination alpha,
  // destination colour and GL_SRC_ALPHA_SATURATE. GL_SRC_COLOR (0x0300) and its complement lie
  // just below it and are left to the extension test.
  if (f == GL_ZERO || f == GL_ONE || (f >= GL_SRC_ALPHA && f <= GL_SRC_ALPHA_SATURATE) || constant_factor(f))
    return true;
  return (f == GL_SRC_COLOR || f == GL_ONE_MINUS_SRC_COLOR) && ctx->Extensions.NV_blend_square;
}

// Destination factors may read the source; the destination colour itself
// needs NV_blend_square, and saturation is never allowed.
bool dest_factor_accepted(const gl_context *ctx, GLenum f) {
  // Here the range is 0x0300 to 0x0305: source colour, source alpha and destination alpha with
  // their complements. It stops before GL_DST_COLOR (0x0306), and GL_SRC_ALPHA_SATURATE (0x0308)
  // passes neither this test nor the next.
  if (f == GL_ZERO || f == GL_ONE || (f >= GL_SRC_COLOR && f <= GL_ONE_MINUS_DST_ALPHA) || constant_factor(f))
    return true;
  return (f == GL_DST_COLOR || f == GL_ONE_MINUS_DST_COLOR) && ctx->Extensions.NV_blend_square;
}

}  // namespace

// Writes the fields directly, with no flush, no state bit and no driver call, so it suits a
// context that has not drawn yet. The setters compare against these values, which means they must
// be in place before the first GL call.
void _vorn_init_color_state(gl_context *ctx) {
  gl_colorbuffer_state &c = ctx->Color;
  c.ClearIndex = 0;
  std::fill(std::begin(c.ClearColor), std::end(c.ClearColor), 0.0f);
  c.IndexMask = ~0u;
  // The same byte encoding as store_mask_bytes gives for four true flags, so a first glColorMask
  // with everything enabled finds nothing to change.
  std::memset(c.ColorMask, 0xFF, sizeof c.ColorMask);
  c.DrawBuffer[0] = ctx->Visual.doubleBufferMode ? GL_BACK : GL_FRONT;
  c.AlphaEnabled = 0;
  c.AlphaFunc = GL_ALWAYS;
  c.AlphaRef = 0.0f;
  c.BlendEnabled = 0;
  // Source times one plus destination times zero: with GL_FUNC_ADD the defaults yield the source
  // colour unchanged even if blending is switched on.
  c.BlendSrcRGB = c.BlendSrcA = GL_ONE;
  c.BlendDstRGB = c.BlendDstA = GL_ZERO;
  c.BlendEquationRGB = c.BlendEquationA = GL_FUNC_ADD;
  std::fill(std::begin(c.BlendColor), std::end(c.BlendColor), 0.0f);
  c.LogicOp = GL_COPY;
  c.IndexLogicOpEnabled = c.ColorLogicOpEnabled = c.LogicOpInEffect = 0;
  c.DitherFlag = 1;
  c.ClampFragmentColor = GL_FIXED_ONLY;
  c.ClampReadColor = GL_FIXED_ONLY;
}

void _vorn_ColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  uint8_t mask[4];
  store_mask_bytes(mask, red, green, blue, alpha);
  bool changed = false;
  // The masks are compared buffer by buffer because glColorMaskIndexed can have made them differ.
  // The flush happens at the first difference and once per call, before that mask is overwritten.
  for (GLuint i = 0; i < draw_buffer_limit(ctx); ++i) {
    if (std::memcmp(ctx->Color.ColorMask[i], mask, sizeof mask) == 0)
      continue;
    if (!changed)
      begin_color_change(ctx);
    changed = true;
    std::memcpy(ctx->Color.ColorMask[i], mask, sizeof mask);
  }
  // The driver hears of every call, also one that changes nothing.
  if (ctx->Driver.ColorMask)
    ctx->Driver.ColorMask(ctx, red, green, blue, alpha);
}

void _vorn_ColorMaskIndexed(GLuint buf, GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (buf >= draw_buffer_limit(ctx)) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glColorMaskIndexed(buf=%u)", buf);
    return;
  }
  uint8_t mask[4];
  store_mask_bytes(mask, red, green, blue, alpha);
  // Unlike glColorMask, a repeated mask returns here and the driver is not told.
  if (std::memcmp(ctx->Color.ColorMask[buf], mask, sizeof mask) == 0)
    return;
  begin_color_change(ctx);
  std::memcpy(ctx->Color.ColorMask[buf], mask, sizeof mask);
  if (ctx->Driver.ColorMaskIndexed)
    ctx->Driver.ColorMaskIndexed(ctx, buf, red, green, blue, alpha);
}

// Any bit pattern is valid, so there is nothing to reject. No driver hook is called either; the
// raised _NEW_COLOR bit is the notice of the change.
void _vorn_IndexMask(GLuint mask) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (ctx->Color.IndexMask == mask)
    return;
  begin_color_change(ctx);
  ctx->Color.IndexMask = mask;
}

void _vorn_LogicOp(GLenum opcode) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // The sixteen logic operations have consecutive values from GL_CLEAR to GL_SET, so a range test
  // is enough.
  if (opcode < GL_CLEAR || opcode > GL_SET) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glLogicOp");
    return;
  }
  if (ctx->Color.LogicOp == opcode)
    return;
  begin_color_change(ctx);
  ctx->Color.LogicOp = opcode;
  if (ctx->Driver.LogicOp)
    ctx->Driver.LogicOp(ctx, opcode);
}

void _vorn_AlphaFunc(GLenum func, GLclampf ref) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (func < GL_NEVER || func > GL_ALWAYS) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glAlphaFunc(func)");
    return;
  }
  // Clamping comes before the comparison, so references of 1.5 and then 2.0 both become 1.0 and
  // the second call changes nothing.
  ref = std::clamp(ref, 0.0f, 1.0f);
  if (ctx->Color.AlphaFunc == func && ctx->Color.AlphaRef == ref)
    return;
  begin_color_change(ctx);
  ctx->Color.AlphaFunc = func;
  ctx->Color.AlphaRef = ref;
  if (ctx->Driver.AlphaFunc)
    ctx->Driver.AlphaFunc(ctx, func, ref);
}

void _vorn_BlendEquation(GLenum mode) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (!blend_equation_accepted(ctx, mode, true)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBlendEquation");
    return;
  }
  // Both halves have to match, since an earlier separate call may have left the alpha equation
  // different from the RGB one.
  if (ctx->Color.BlendEquationRGB == mode && ctx->Color.BlendEquationA == mode)
    return;
  begin_color_change(ctx);
  ctx->Color.BlendEquationRGB = ctx->Color.BlendEquationA = mode;
  if (ctx->Driver.BlendEquationSeparate)
    ctx->Driver.BlendEquationSeparate(ctx, mode, mode);
}

void _vorn_BlendEquationSeparateEXT(GLenum mode_rgb, GLenum mode_a) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Equal modes need no extension, as they ask for no more than glBlendEquation does. This test
  // comes first, so two differing modes without the extension give GL_INVALID_OPERATION even if
  // one of them is unknown.
  if (mode_rgb != mode_a && !ctx->Extensions.EXT_blend_equation_separate) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBlendEquationSeparateEXT not supported by driver");
    return;
  }
  if (!blend_equation_accepted(ctx, mode_rgb, false)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBlendEquationSeparateEXT(modeRGB)");
    return;
  }
  if (!blend_equation_accepted(ctx, mode_a, false)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBlendEquationSeparateEXT(modeA)");
    return;
  }
  if (ctx->Color.BlendEquationRGB == mode_rgb && ctx->Color.BlendEquationA == mode_a)
    return;
  begin_color_change(ctx);
  ctx->Color.BlendEquationRGB = mode_rgb;
  ctx->Color.BlendEquationA = mode_a;
  if (ctx->Driver.BlendEquationSeparate)
    ctx->Driver.BlendEquationSeparate(ctx, mode_rgb, mode_a);
}

void _vorn_BlendFuncSeparateEXT(GLenum sfactor_rgb, GLenum dfactor_rgb, GLenum sfactor_a, GLenum dfactor_a) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // The factors are checked in argument order and the first bad one is named in the error. Nothing
  // is stored until the four have passed, so a failed call leaves the blend state whole.
  const struct {
    GLenum factor;
    bool source;
    const char *what;
  } checks[] = {
      {sfactor_rgb, true, "sfactorRGB"},
      {dfactor_rgb, false, "dfactorRGB"},
      {sfactor_a, true, "sfactorA"},
      {dfactor_a, false, "dfactorA"},
  };
  for (const auto &c : checks) {
    if (!(c.source ? source_factor_accepted(ctx, c.factor) : dest_factor_accepted(ctx, c.factor))) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBlendFunc or glBlendFuncSeparate (%s)", c.what);
      return;
    }
  }
  gl_colorbuffer_state &col = ctx->Color;
  if (col.BlendSrcRGB == sfactor_rgb && col.BlendDstRGB == dfactor_rgb && col.BlendSrcA == sfactor_a &&
      col.BlendDstA == dfactor_a)
    return;
  begin_color_change(ctx);
  col.BlendSrcRGB = sfactor_rgb;
  col.BlendDstRGB = dfactor_rgb;
  col.BlendSrcA = sfactor_a;
  col.BlendDstA = dfactor_a;
  if (ctx->Driver.BlendFuncSeparate)
    ctx->Driver.BlendFuncSeparate(ctx, sfactor_rgb, dfactor_rgb, sfactor_a, dfactor_a);
}

// Uses one factor pair for both RGB and alpha; validation, comparison and the driver call are
// those of the separate form.
void _vorn_BlendFunc(GLenum sfactor, GLenum dfactor) { _vorn_BlendFuncSeparateEXT(sfactor, dfactor, sfactor, dfactor); }

void _vorn_BlendColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  const GLfloat c[4] = {std::clamp(red, 0.0f, 1.0f), std::clamp(green, 0.0f, 1.0f), std::clamp(blue, 0.0f, 1.0f),
                        std::clamp(alpha, 0.0f, 1.0f)};
  // Compares the clamped colour with the stored one, which was clamped in the same way, so
  // out-of-range input that clamps to the current colour causes no flush.
  if (std::equal(c, c + 4, ctx->Color.BlendColor))
    return;
  begin_color_change(ctx);
  std::memcpy(ctx->Color.BlendColor, c, sizeof c);
  if (ctx->Driver.BlendColor)
    ctx->Driver.BlendColor(ctx, ctx->Color.BlendColor);
}

void _vorn_ClampColorARB(GLenum target, GLenum clamp) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // The value is checked before the target, so when both are bad the error names the clamp
  // argument and no field is written.
  if (clamp != GL_TRUE && clamp != GL_FALSE && clamp != GL_FIXED_ONLY) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glClampColorARB(clamp)");
    return;
  }
  // Read when colours are produced or read back; nothing to flush or tell.
  switch (target) {
  case GL_CLAMP_VERTEX_COLOR: ctx->Light.ClampVertexColor = clamp; break;
  case GL_CLAMP_FRAGMENT_COLOR: ctx->Color.ClampFragmentColor = clamp; break;
  case GL_CLAMP_READ_COLOR: ctx->Color.ClampReadColor = clamp; break;
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glClampColorARB(target)"); break;
  }
}
