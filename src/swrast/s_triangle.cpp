// Triangle rasterisation: the plain instances of the edge-walking
// template, the triangle chooser, the specular-add wrapper and the
// stand-alone cull test.
#include <cstring>

#include "main/formats.h"
#include "util/imports.h"
#include "main/texobj.h"
#include "main/teximage.h"
#include "swrast/s_primitive.h"
#include "swrast/s_tritemp.h"
#include "swrast/swrast.h"
#include "util/imports.h"

using namespace sw_tri;

// Chooses the function that draws triangles from the current GL state and supplies the untextured
// candidates, each a thin instance of the rasterize_triangle template. _swrast_pick_triangle_func
// stores its choice in draw_triangle_fn of the rasterizer context, so it must run again after a
// change to any state it reads. It tests the cases in a fixed order, and the first match wins. The
// general instance is the fallback for whatever the narrower ones cannot draw.
void _swrast_tri_flat_rgba(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                           const sw_setup_vertex *v2) {
  rasterize_triangle<TRI_Z | TRI_FLAT>(ctx, v0, v1, v2);
}

void _swrast_tri_smooth_rgba(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                             const sw_setup_vertex *v2) {
  // TRI_RGBA consults ShadeModel while drawing, whereas TRI_FLAT above ignores it and takes v2's
  // colour.
  rasterize_triangle<TRI_Z | TRI_RGBA>(ctx, v0, v1, v2);
}

void _swrast_tri_general(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                         const sw_setup_vertex *v2) {
  rasterize_triangle<TRI_Z | TRI_RGBA | TRI_ATTRIBS>(ctx, v0, v1, v2);
}

void _swrast_tri_occlusion_count(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                 const sw_setup_vertex *v2) {
  // Without TRI_RGBA or TRI_FLAT no colour planes are set up, and rows go to count_row instead of
  // the span pipeline.
  rasterize_triangle<TRI_Z | TRI_COUNT>(ctx, v0, v1, v2);
}

void _swrast_tri_culled(gl_context *, const sw_setup_vertex *, const sw_setup_vertex *, const sw_setup_vertex *) {}

// Uses the sign of the cross product of the edges leaving v0. For (0,0), (4,0), (0,4) the area is
// 4*4 - 0*0 = 16, so the triangle is culled when cull_sign * facing_sign is positive. The template
// computes its area with the opposite sign, -16 here, and therefore tests for less than zero. A
// zero area or a zero cull_sign gives false.
bool _swrast_triangle_is_culled(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                const sw_setup_vertex *v2) {
  const sw_rasterizer_context *sw = ctx->swrast_context;
  const float ex = v1->attrib[0][0] - v0->attrib[0][0], ey = v1->attrib[0][1] - v0->attrib[0][1];
  const float fx = v2->attrib[0][0] - v0->attrib[0][0], fy = v2->attrib[0][1] - v0->attrib[0][1];
  const float area = ex * fy - fx * ey;
  return sw->cull_sign * sw->facing_sign * area > 0.0f;
}

void _swrast_tri_add_specular(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                              const sw_setup_vertex *v2) {
  const sw_setup_vertex *vs[3] = {v0, v1, v2};
  // The object must stay in scope until the plain function returns, since it works on the same
  // three vertices. plain_triangle_fn has to be set before this wrapper is used.
  sw_prim::specular_added<3> added(vs);
  ctx->swrast_context->plain_triangle_fn(ctx, v0, v1, v2);
}

namespace {

bool separate_specular(const gl_context *ctx) {
  return ctx->Light.Enabled && ctx->Light.Model.ColorControl == GL_SEPARATE_SPECULAR_COLOR;
}

bool occlusion_counting_only(const gl_context *ctx) {
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  // Enabled stencilling only matters if the draw buffer has stencil bits.
  const bool stencil = ctx->Stencil.Enabled && fb && fb->Visual.stencilBits > 0;
  const uint8_t *mask = ctx->Color.ColorMask[0];
  // count_row compares with a strict less-than and writes nothing, so only GL_LESS with depth and
  // colour writes off qualifies.
  return ctx->Query.CurrentOcclusionObject && ctx->Depth.Test && !ctx->Depth.Mask && ctx->Depth.Func == GL_LESS &&
         !stencil && !mask[0] && !mask[1] && !mask[2] && !mask[3];
}

// Unit 0 alone samples a power-of-two 2D RGB(A) image the inline
// texturing triangles can address directly.
bool simple_texture(const gl_context *ctx) {
  const gl_texture_unit_state &unit = ctx->Texture.Unit[0];
  const gl_texture_record *tex = unit._Current;
  // LevelBase indexes the image array below, so it is range-checked first.
  if (!tex || tex->LevelBase < 0 || tex->LevelBase >= int32_t(MAX_TEXTURE_LEVELS))
    return false;
  const gl_tex_image_record *image = tex->Image[0][tex->LevelBase];
  const uint32_t format = image ? uint32_t(image->TexelFormat) : 0u;
  // The image test has to come before the reads of its fields, because an absent level gives a
  // null pointer.
  return ctx->Texture._EnabledCoordUnits == 1 && !ctx->FragmentProgram._Current && !ctx->ATIFragmentShader._Enabled &&
         ctx->Texture._EnabledUnits == 1 && unit._ReallyEnabled == (1u << TEXTURE_2D_INDEX) &&
         tex->WrapModeS == GL_REPEAT && tex->WrapModeT == GL_REPEAT && tex->_PackedSwizzle == 0x688 && image &&
         image->PowerOfTwoSized && image->Border == 0 && image->RowStride == image->Width &&
         (format == VORN_FORMAT_RGBA8888 || format == VORN_FORMAT_RGB888) && tex->MinifyFilter == tex->MagnifyFilter &&
         ctx->Light.Model.ColorControl == GL_SINGLE_COLOR && !ctx->swrast_context->fog_on &&
         unit.EnvMode != GL_COMBINE && unit.EnvMode != GL_COMBINE4_NV;
}

sw_triangle_func textured_triangle(const gl_context *ctx) {
  // Call this only after simple_texture has returned true: the texture and its base image are
  // dereferenced without a test.
  if (ctx->Hint.PerspectiveCorrection != GL_FASTEST)
    return persp_textured_triangle;
  const gl_texture_record *tex = ctx->Texture.Unit[0]._Current;
  const gl_tex_image_record *image = tex->Image[0][tex->LevelBase];
  if (tex->MinifyFilter != GL_NEAREST || image->TexelFormat != VORN_FORMAT_RGB888)
    return affine_texture_triangle;
  const GLenum env = ctx->Texture.Unit[0].EnvMode;
  const GLuint ops = ctx->swrast_context->raster_ops;
  // The nearest rows step their depth unclamped: not for offset polygons.
  if ((env == GL_DECAL || env == GL_REPLACE) && !ctx->Polygon.StippleFlag && !ctx->Polygon.OffsetFill &&
      ctx->DrawBuffer->Visual.depthBits <= 16) {
    // Equality, not a bit test: any further raster operation rules out the nearest-sampling
    // functions.
    if (ops == RASTER_TEXTURE)
      return _swrast_tri_textured_nearest_rgb;
    if (ops == (RASTER_TEXTURE | RASTER_DEPTH) && ctx->Depth.Func == GL_LESS && ctx->Depth.Mask)
      return _swrast_tri_textured_nearest_rgb_zless;
  }
  return affine_texture_triangle;
}

}  // namespace

void _swrast_pick_triangle_func(gl_context *ctx) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  // A reference, so each assignment to fn below installs the function in the context.
  sw_triangle_func &fn = sw->draw_triangle_fn;
  if (ctx->Polygon.CullFlag && ctx->Polygon.CullFaceMode == GL_FRONT_AND_BACK) {
    fn = _swrast_tri_culled;
    return;
  }
  if (ctx->RenderMode != GL_RENDER) {
    fn = ctx->RenderMode == GL_FEEDBACK ? _swrast_triangle_feedback_mode : _swrast_triangle_select_mode;
    return;
  }
  // The antialiased chooser is given the context and makes its own choice, so fn is not assigned
  // here.
  if (ctx->Polygon.SmoothFlag) {
    _swrast_pick_aa_triangle_func(ctx);
    return;
  }
  if (occlusion_counting_only(ctx)) {
    fn = _swrast_tri_occlusion_count;
    return;
  }
  // Plain means that vertex colour and depth alone decide the fragment; a texture, program,
  // secondary colour or fog needs interpolated attributes.
  const bool plain = !ctx->Texture._EnabledCoordUnits && !ctx->FragmentProgram._Current &&
                     !ctx->ATIFragmentShader._Enabled && !separate_specular(ctx) && !ctx->Fog.ColorSumEnabled &&
                     !sw_prim::program_reads_secondary_color(ctx) && !sw->fog_on;
  if (plain) {
    fn = ctx->Light.ShadeModel == GL_SMOOTH ? _swrast_tri_smooth_rgba : _swrast_tri_flat_rgba;
    return;
  }
  fn = simple_texture(ctx) ? textured_triangle(ctx) : _swrast_tri_general;
}
