// The pixel hooks and the checks that admit the blit paths.
#include "dri/intel/intel_pixel.h"

#include <cstdlib>

#include "dri/meta/meta.h"
#include "main/enums.h"
#include "main/state.h"
#include "main/state_modules.h"

namespace {

// Blending that leaves the source colour as it is (with an opaque source,
// the usual alpha blend is one too).
bool blend_is_identity(const gl_context *ctx, bool src_alpha_is_one) {
  // With an opaque source the two alpha factors are constants, so GL_SRC_ALPHA with
  // GL_ONE_MINUS_SRC_ALPHA is tested below as GL_ONE with GL_ZERO and passes. Other factors are
  // compared as they are.
  auto src = [&](GLenum f) { return src_alpha_is_one && f == GL_SRC_ALPHA ? GLenum(GL_ONE) : f; };
  auto dst = [&](GLenum f) { return src_alpha_is_one && f == GL_ONE_MINUS_SRC_ALPHA ? GLenum(GL_ZERO) : f; };
  const gl_colorbuffer_state &c = ctx->Color;
  return src(c.BlendSrcRGB) == GL_ONE && src(c.BlendSrcA) == GL_ONE && dst(c.BlendDstRGB) == GL_ZERO &&
         dst(c.BlendDstA) == GL_ZERO && c.BlendEquationRGB == GL_FUNC_ADD && c.BlendEquationA == GL_FUNC_ADD;
}

}  // namespace

GLenum intel_pixel_logic_op(const gl_context *ctx) {
  return ctx->Color.ColorLogicOpEnabled ? ctx->Color.LogicOp : GLenum(GL_COPY);
}

bool intel_check_blit_format(const intel_region_record *region, GLenum format, GLenum type) {
  // On a little-endian host both types name the same four bytes in memory, B first, so one test
  // covers them and no pixel needs converting.
  if (region->cpp == 4 && format == GL_BGRA && (type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_INT_8_8_8_8_REV))
    return true;
  if (region->cpp == 2 && format == GL_BGR && type == GL_UNSIGNED_SHORT_5_6_5_REV)
    return true;
  INTEL_PIX_DBG("%s: bad format for blit (cpp %d, type %s format %s)\n", "intel_check_blit_format", int(region->cpp),
                _vorn_enum_to_string(type), _vorn_enum_to_string(format));
  return false;
}

// Walks the fragment state in a fixed order and keeps the first reason found, so the debug line
// names one obstacle even when several apply. Only colour buffer 0 is looked at: its mask, and bit
// 0 of the blend enables.
bool intel_check_blit_fragment_ops(gl_context *ctx, bool src_alpha_is_one) {
  // Several tests below read derived fields, which may be stale while NewState is set.
  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);
  const uint8_t *mask = ctx->Color.ColorMask[0];
  const char *why = nullptr;
  if (ctx->FragmentProgram._Enabled)
    why = "fallback due to fragment program";
  else if ((ctx->Color.BlendEnabled & 1u) && !blend_is_identity(ctx, src_alpha_is_one))
    why = "fallback due to blend";
  else if (ctx->Texture._EnabledUnits)
    why = "fallback due to texturing";
  else if (!(mask[0] && mask[1] && mask[2] && mask[3]))
    why = "fallback due to color masking";
  else if (ctx->Color.AlphaEnabled)
    why = "fallback due to alpha";
  else if (ctx->Depth.Test)
    why = "fallback due to depth test";
  else if (ctx->Fog.Enabled)
    why = "fallback due to fog";
  else if (ctx->ImageTransferOps)
    why = "fallback due to image transfer";
  else if (ctx->Stencil.EnabledInEffect)
    why = "fallback due to image stencil";
  else if (ctx->RenderMode != GL_RENDER)
    why = "fallback due to render mode";
  if (!why)
    return true;
  INTEL_PIX_DBG("%s\n", why);
  return false;
}

void intel_draw_pixels_hook(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                            GLenum type, const gl_pixel_store_state *unpack, const GLvoid *pixels) {
  // No blit is tried for glDrawPixels: stencil data goes to the software rasterizer and everything
  // else to the meta path.
  if (format == GL_STENCIL_INDEX)
    _swrast_draw_pixels(ctx, x, y, width, height, format, type, unpack, pixels);
  else
    _vorn_meta_draw_pixels(ctx, x, y, width, height, format, type, unpack, pixels);
}

void intel_install_pixel_hooks(gl_driver_hooks *driver) {
  driver->Accum = _swrast_Accum;
  driver->ReadPixels = intelReadPixels;
  // Any value of the variable counts, even an empty one, since only its presence is tested.
  // Bitmap, CopyPixels and DrawPixels then keep the hooks the table already had, while Accum and
  // ReadPixels are set either way.
  if (std::getenv("INTEL_NO_BLIT"))
    return;
  driver->Bitmap = intel_bitmap_hook;
  driver->CopyPixels = intelCopyPixels;
  driver->DrawPixels = intel_draw_pixels_hook;
}
