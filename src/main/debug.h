// Developer aids: texture, renderbuffer and window-buffer dumps as PPM
// images, texel printing and state-bit printing. Nothing calls them on its
// own; each runs with a current context. Text goes to standard error.
#ifndef VORN_MAIN_DEBUG_H
#define VORN_MAIN_DEBUG_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_texture_record;
struct gl_tex_image_record;

// Writes a binary PPM (rows bottom-up from the source when flip is set),
// taking the first three bytes of each source pixel. The file is created
// 0600 without following a symbolic link and must be a regular file of this
// user; false when it cannot be written.
bool _vorn_write_ppm(const char *path, const GLubyte *pixels, int width, int height, int bytes_per_pixel, bool flip);
void PrintTexture(gl_context *ctx, const gl_tex_image_record *image);
// Image mode 0 prints, 1 also writes the first image, 2 every image.
void _vorn_dump_texture_object(gl_context *ctx, gl_texture_record *tex, unsigned image_mode);
void _vorn_dump_textures(unsigned image_mode);
void _vorn_dump_texture(GLuint name, unsigned image_mode);
void _vorn_dump_renderbuffers(bool write_images);
void _vorn_dump_color_buffer(const char *path);
void _vorn_dump_depth_buffer(const char *path);
void _vorn_dump_stencil_buffer(const char *path);
void _vorn_print_tri_caps(const char *message, GLbitfield bits);
void _vorn_print_state(const char *message, GLbitfield bits);

#endif
