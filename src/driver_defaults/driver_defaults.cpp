// The default driver hooks and the initial push of state to the driver.
#include "driver_defaults/driver_defaults.h"

#include <cstring>

#include "main/enable_caps.h"
#include "main/mtypes.h"
#include "main/state_modules.h"

// Builds the default hook table and hands a context's current state to the driver. The first
// function clears the table and fills it with core, software rasterizer, software pipeline and
// meta operations; a driver then puts its own hooks on top. The second calls state hooks on the
// finished table, most without a null test, so it has to run after the driver has installed them.
// The context supplies the values, and the calls pass them on in a fixed sequence.
void _vorn_init_driver_hooks(gl_driver_hooks *driver) {
  // Hooks not assigned afterwards stay null, which callers can test for, as
  // _vorn_init_driver_state does with ColorMaskIndexed. The clear must come first, or it would
  // wipe out the installers' work.
  memset(driver, 0, sizeof *driver);

  driver->ResizeBuffers = _vorn_resize_framebuffer;
  driver->Clear = _swrast_clear_buffers;
  driver->Accum = _swrast_Accum;
  driver->RasterPos = _tnl_compute_raster_position;
  driver->DrawPixels = _swrast_draw_pixels;
  driver->ReadPixels = _swrast_read_pixels;
  driver->CopyPixels = _swrast_CopyPixels;
  driver->Bitmap = _swrast_rasterize_bitmap;

  driver->ChooseTextureFormat = _vorn_choose_tex_format;
  driver->TexImage1D = _vorn_default_tex_image_1d;
  driver->TexImage2D = _vorn_default_tex_image_2d;
  driver->TexImage3D = _vorn_default_tex_image_3d;
  driver->TexSubImage1D = _vorn_default_tex_sub_image_1d;
  driver->TexSubImage2D = _vorn_default_tex_sub_image_2d;
  driver->TexSubImage3D = _vorn_default_tex_sub_image_3d;
  driver->GetTexImage = _vorn_default_get_tex_image;
  // The meta copies come back through this table: they read with ReadPixels and store with the
  // TexImage or TexSubImage hooks. A driver that replaces those hooks therefore changes the copies
  // too.
  driver->CopyTexImage1D = _vorn_meta_copy_tex_image_1d;
  driver->CopyTexImage2D = _vorn_meta_copy_tex_image_2d;
  driver->CopyTexSubImage1D = _vorn_meta_copy_tex_sub_image_1d;
  driver->CopyTexSubImage2D = _vorn_meta_copy_tex_sub_image_2d;
  driver->CopyTexSubImage3D = _vorn_meta_copy_tex_sub_image_3d;
  // Draws the levels with quads where it can and falls back to the software generator otherwise.
  driver->GenerateMipmap = _vorn_meta_generate_mipmap;
  driver->CheckProxyTexImage = _vorn_test_proxy_teximage;
  driver->CompressedTexImage1D = _vorn_default_compressed_tex_image_1d;
  driver->CompressedTexImage2D = _vorn_default_compressed_tex_image_2d;
  driver->CompressedTexImage3D = _vorn_default_compressed_tex_image_3d;
  driver->CompressedTexSubImage1D = _vorn_default_compressed_tex_sub_image_1d;
  driver->CompressedTexSubImage2D = _vorn_default_compressed_tex_sub_image_2d;
  driver->CompressedTexSubImage3D = _vorn_default_compressed_tex_sub_image_3d;
  driver->GetCompressedTexImage = _vorn_default_get_compressed_tex_image;
  driver->NewTextureObject = _vorn_default_new_texture_object;
  driver->DeleteTexture = _vorn_default_delete_texture;
  driver->NewTextureImage = _vorn_default_new_tex_image;
  driver->FreeTexImageData = _vorn_default_free_tex_image_data;
  // Plain memcpy, so source and destination must not overlap.
  driver->CopyTextureBytes = memcpy;
  driver->CopyColorTable = _vorn_meta_copy_color_table;
  driver->CopyColorSubTable = _vorn_meta_copy_color_sub_table;

  driver->NewProgram = _vorn_new_program;
  driver->DeleteProgram = _vorn_destroy_program;

  _vorn_install_buffer_object_hooks(driver);
  _vorn_install_query_driver_defaults(driver);
  _vorn_install_sync_driver_defaults(driver);

  driver->NewFramebuffer = _vorn_new_framebuffer;
  driver->NewRenderbuffer = _vorn_default_new_renderbuffer;
  driver->FramebufferRenderbuffer = _vorn_framebuffer_renderbuffer;
  driver->BeginRenderToTexture = _vorn_default_render_texture;
  driver->EndRenderToTexture = _vorn_default_finish_render_texture;
  // The software blit is the default; the meta blit takes the same arguments but is not put in the
  // table here.
  driver->BlitFramebuffer = _swrast_blit_framebuffer;
  driver->NewArrayObject = _vorn_alloc_array_object;
  driver->DeleteArrayObject = _vorn_free_array_object;
  driver->BindArrayObject = nullptr;

  _vorn_init_shader_object_functions(driver);
  _vorn_install_xfb_hooks(driver);

  driver->ProgramStringNotify = _tnl_program_string;
  driver->ExecPrimitiveMode = 0;
  driver->SavePrimitiveMode = 0;
  driver->ExecFlushFlags = 0;
  driver->SaveFlushFlags = 0;
  driver->FlushPendingVertices = nullptr;
  driver->FlushPendingSaveVertices = nullptr;
  driver->SaveBeginNotify = nullptr;
  driver->LightingSpaceChanged = nullptr;
  driver->NewList = nullptr;
  driver->EndList = nullptr;
  driver->EnterCallList = nullptr;
  driver->LeaveCallList = nullptr;
}

void _vorn_init_driver_state(gl_context *ctx) {
  gl_driver_hooks &d = ctx->Driver;
  d.AlphaFunc(ctx, ctx->Color.AlphaFunc, ctx->Color.AlphaRef);
  d.BlendColor(ctx, ctx->Color.BlendColor);
  d.BlendEquationSeparate(ctx, ctx->Color.BlendEquationRGB, ctx->Color.BlendEquationA);
  d.BlendFuncSeparate(ctx, ctx->Color.BlendSrcRGB, ctx->Color.BlendDstRGB, ctx->Color.BlendSrcA, ctx->Color.BlendDstA);

  // The mask of draw buffer 0 stands for all: where the driver has the indexed hook, the same four
  // values go to each draw buffer.
  const uint8_t *mask = ctx->Color.ColorMask[0];
  if (d.ColorMaskIndexed) {
    for (GLuint i = 0; i < ctx->Const.MaxDrawBuffers; i++)
      d.ColorMaskIndexed(ctx, i, mask[0], mask[1], mask[2], mask[3]);
  } else {
    d.ColorMask(ctx, mask[0], mask[1], mask[2], mask[3]);
  }

  d.CullFace(ctx, ctx->Polygon.CullFaceMode);
  d.DepthFunc(ctx, ctx->Depth.Func);
  d.DepthMask(ctx, ctx->Depth.Mask);

  // The capabilities enable.def marks TELL, in their places.
  for (uint8_t place = 1;; place++) {
    // Rows are told in the order of their place numbers, not their table order. Places 3, 1, 2 are
    // pushed as 1, 2, 3, and place 4 finds no row and ends the loop. The numbers must therefore
    // run from 1 without a gap, as a gap would cut off the rows after it.
    const gl_enable_cap *told = nullptr;
    for (const gl_enable_cap &row : gl_enable_caps)
      if (row.told == place)
        told = &row;
    if (!told)
      break;
    // Rows marked told_off are pushed as disabled without looking at the context.
    GLboolean state = GL_FALSE;
    // BlendEnabled is a set of bits, so it cannot be read through a plain flag; bit 0 gives the
    // state to push.
    if (told->kind == gl_cap_kind::BLEND)
      state = ctx->Color.BlendEnabled & 1;
    else if (!told->told_off)
      state = *_vorn_enable_cap_flag(ctx, *told);
    d.Enable(ctx, told->cap, state);
  }

  d.Fogfv(ctx, GL_FOG_COLOR, ctx->Fog.Color);
  // No value is passed with the mode, so a hook that needs it has to take it from the context.
  d.Fogfv(ctx, GL_FOG_MODE, nullptr);
  d.Fogfv(ctx, GL_FOG_DENSITY, &ctx->Fog.Density);
  d.Fogfv(ctx, GL_FOG_START, &ctx->Fog.Start);
  d.Fogfv(ctx, GL_FOG_END, &ctx->Fog.End);
  d.FrontFace(ctx, ctx->Polygon.FrontFace);

  // The hook takes a pointer to float, so the enum is converted into a local, which lives only
  // until this function returns.
  const GLfloat color_control = static_cast<GLfloat>(ctx->Light.Model.ColorControl);
  d.LightModelfv(ctx, GL_LIGHT_MODEL_COLOR_CONTROL, &color_control);
  d.LineWidth(ctx, ctx->Line.Width);
  d.LogicOp(ctx, ctx->Color.LogicOp);
  d.PointSize(ctx, ctx->Point.Size);
  d.PolygonStipple(ctx, reinterpret_cast<const GLubyte *>(ctx->PolygonStipple));
  d.Scissor(ctx, ctx->Scissor.X, ctx->Scissor.Y, ctx->Scissor.Width, ctx->Scissor.Height);
  d.ShadeModel(ctx, ctx->Light.ShadeModel);

  const gl_stencil_state &s = ctx->Stencil;
  // The order matches the stencil arrays: index 0 is front, index 1 is back.
  const GLenum faces[2] = {GL_FRONT, GL_BACK};
  for (int f = 0; f < 2; f++)
    d.StencilFuncSeparate(ctx, faces[f], s.Function[f], s.Ref[f], s.ValueMask[f]);
  for (int f = 0; f < 2; f++)
    d.StencilMaskSeparate(ctx, faces[f], s.WriteMask[f]);
  for (int f = 0; f < 2; f++)
    d.StencilOpSeparate(ctx, faces[f], s.FailFunc[f], s.ZFailFunc[f], s.ZPassFunc[f]);

  d.DrawBuffer(ctx, ctx->Color.DrawBuffer[0]);
}
