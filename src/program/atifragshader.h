// GL_ATI_fragment_shader objects: so far only what the program state and
// the shared objects need (creation, counting, freeing); the entry-point
// installer (main/dispatch.h) installs nothing yet.
#ifndef VORN_PROGRAM_ATIFRAGSHADER_H
#define VORN_PROGRAM_ATIFRAGSHADER_H

#include <cstdint>

#include "vorn_gl/vorn_gl.h"

struct gl_context;

struct ati_fragment_shader_object {
  GLuint Id;         // 0 for the shared default shader
  int32_t RefCount;  // 1 at creation; each binding adds one
};

// Placeholder stored under names reserved by glGenFragmentShadersATI.
extern ati_fragment_shader_object _vorn_dummy_ati_shader;

ati_fragment_shader_object *_vorn_create_ati_fragment_shader(gl_context *ctx, GLuint id);
void _vorn_free_ati_fragment_shader(gl_context *ctx, ati_fragment_shader_object *shader);

#endif
