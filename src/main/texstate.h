// Texture units: the texture state group of the context, glActiveTexture,
// glClientActiveTexture and the texture-unit step of state validation.
#ifndef VORN_MAIN_TEXSTATE_H
#define VORN_MAIN_TEXSTATE_H

#include "main/mtypes.h"
#include "vorn_gl/vorn_gl.h"

// The combiner setting every unit starts with.
extern const gl_tex_combine_record _vorn_default_combine;

bool _vorn_init_texture(gl_context *ctx);
void _vorn_free_texture_state(gl_context *ctx);
void _vorn_bind_shared_default_textures(gl_context *ctx);
void _vorn_copy_texture_unit_state(const gl_context *src, gl_context *dst);
void _vorn_update_texture_unit_state(gl_context *ctx, GLbitfield new_state);

// The classic environment mode over a texture of base_format, as a combiner
// setting (base formats already resolved: no colour-index or depth formats).
void _vorn_derive_texenv_combine(gl_context *ctx, gl_tex_combine_record *out, GLenum env_mode, GLenum base_format);

// Debug dump of one unit's environment (stderr).
void _vorn_print_texture_unit_state(gl_context *ctx, unsigned unit);

void _vorn_ActiveTexture(GLenum texture);
void _vorn_ClientActiveTexture(GLenum texture);

#endif
