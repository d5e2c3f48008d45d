// The GL core's default driver hooks and the initial push of state to the
// driver.
#include "main/dd.h"

#include <cstring>

#include "main/mtypes.h"
#include "main/state_modules.h"

// Fills a hook table with defaults so a driver only has to replace the operations it does itself.
// The table is wiped first, then loaded with the software rasteriser's pixel paths, the core's
// texture and framebuffer code and the meta copy functions, while helper installers add the
// buffer, query, sync, shader and transform feedback groups. Because of the wipe, a driver must
// call this before storing its own hooks. No context is needed, so the table can be prepared
// before one exists.
void _vorn_init_driver_hooks(gl_driver_hooks *driver) {
  // Slots that nothing below fills keep this zero, which reads as a null hook. Anything stored in
  // the table before this point is lost.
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
  driver->CopyTexImage1D = _vorn_meta_copy_tex_image_1d;
  driver->CopyTexImage2D = _vorn_meta_copy_tex_image_2d;
  driver->CopyTexSubImage1D = _vorn_meta_copy_tex_sub_image_1d;
  driver->CopyTexSubImage2D = _vorn_meta_copy_tex_sub_image_2d;
  driver->CopyTexSubImage3D = _vorn_meta_copy_tex_sub_image_3d;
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
  // memcpy already has the slot's exact signature, so no wrapper is needed. Its rule comes with
  // it: source and destination must not overlap.
  driver->CopyTextureBytes = memcpy;
  driver->CopyColorTable = _vorn_meta_copy_color_table;
  driver->CopyColorSubTable = _vorn_meta_copy_color_sub_table;

  driver->NewProgram = _vorn_new_program;
  driver->DeleteProgram = _vorn_destroy_program;

  // The installers write into the same table, so they have to run after the memset, which would
  // erase their entries.
  _vorn_install_buffer_object_hooks(driver);
  _vorn_install_query_driver_defaults(driver);
  _vorn_install_sync_driver_defaults(driver);

  driver->NewFramebuffer = _vorn_new_framebuffer;
  driver->NewRenderbuffer = _vorn_default_new_renderbuffer;
  driver->FramebufferRenderbuffer = _vorn_framebuffer_renderbuffer;
  driver->BeginRenderToTexture = _vorn_default_render_texture;
  driver->EndRenderToTexture = _vorn_default_finish_render_texture;
  driver->BlitFramebuffer = _swrast_blit_framebuffer;
  driver->NewArrayObject = _vorn_alloc_array_object;
  driver->DeleteArrayObject = _vorn_free_array_object;
  driver->BindArrayObject = nullptr;

  _vorn_init_shader_object_functions(driver);
  _vorn_install_xfb_hooks(driver);

  driver->ProgramStringNotify = _tnl_program_string;
  // These assignments follow the installers, so the zeros and nulls here are the final values for
  // the vertex-state words and list hooks, whatever an earlier step stored there.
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
