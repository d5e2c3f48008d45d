// The default choice of a texture image's storage format and the helpers
// shared by the compressed formats.
#ifndef VORN_MAIN_TEXFORMAT_H
#define VORN_MAIN_TEXFORMAT_H

#include "main/formats.h"
#include "main/mtypes.h"
#include "vorn_gl/vorn_gl.h"

// Default Driver.ChooseTextureFormat: a gl_texel_format value, or
// VORN_FORMAT_NONE (with an internal problem) for what it cannot store.
GLuint _vorn_choose_tex_format(gl_context *ctx, GLint internal_format, GLenum format, GLenum type);

// The compressed internal formats the context supports (written to formats
// unless it is null); all adds the formats that are only for rendering.
GLuint _vorn_list_compressed_formats(gl_context *ctx, GLenum *formats, bool all);

gl_texel_format _vorn_compressed_glenum_to_format(GLenum internal_format);
GLenum _vorn_compressed_format_to_glenum(gl_context *ctx, gl_texel_format format);

// The block holding texel (column, row) of a compressed image width texels
// wide whose rows of blocks start at data.
GLubyte *_vorn_compressed_texel_block_address(GLint column, GLint row, gl_texel_format format, GLsizei width,
                                              const GLubyte *data);

#endif
