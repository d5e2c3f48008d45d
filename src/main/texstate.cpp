// Texture-unit state at context creation and destruction: the least the
// texture objects need (default bindings, proxies, colour tables) until the
// texture-unit state module is written.
#include <cstdlib>

#include "main/mtypes.h"
#include "main/state_modules.h"
#include "main/texobj.h"

void _vorn_release_color_table(gl_color_table_record *table) {
  free(table->FloatTable);
  table->FloatTable = nullptr;
  free(table->TableUB);
  table->TableUB = nullptr;
}

void _vorn_bind_shared_default_textures(gl_context *ctx) {
  for (gl_texture_unit_state &unit : ctx->Texture.Unit)
    for (unsigned index = 0; index < NUM_TEXTURE_TARGETS; ++index)
      _vorn_reference_texobj(&unit.CurrentTex[index], ctx->Shared->DefaultTex[index]);
}

bool _vorn_init_texture(gl_context *ctx) {
  ctx->Texture.CurrentUnit = 0;
  _vorn_bind_shared_default_textures(ctx);
  static constexpr GLenum proxy_targets[NUM_TEXTURE_TARGETS] = {
      GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_1D_ARRAY_EXT, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D,
      GL_TEXTURE_RECTANGLE,    GL_TEXTURE_2D,           GL_TEXTURE_1D,
  };
  for (unsigned index = 0; index < NUM_TEXTURE_TARGETS; ++index) {
    ctx->Texture.ProxyTex[index] = ctx->Driver.NewTextureObject(ctx, 0, proxy_targets[index]);
    if (!ctx->Texture.ProxyTex[index]) {
      _vorn_free_texture_state(ctx);
      return false;
    }
  }
  return true;
}

void _vorn_free_texture_state(gl_context *ctx) {
  for (gl_texture_unit_state &unit : ctx->Texture.Unit) {
    _vorn_reference_texobj(&unit._Current, nullptr);
    for (gl_texture_record *&tex : unit.CurrentTex)
      _vorn_reference_texobj(&tex, nullptr);
    _vorn_release_color_table(&unit.ColorTable);
  }
  for (gl_texture_record *&proxy : ctx->Texture.ProxyTex) {
    if (proxy)
      ctx->Driver.DeleteTexture(ctx, proxy);
    proxy = nullptr;
  }
}
