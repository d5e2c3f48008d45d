#include "program/atifragshader.h"

#include <cstdlib>

#include "main/dispatch.h"

ati_fragment_shader_object _vorn_dummy_ati_shader;

ati_fragment_shader_object *_vorn_create_ati_fragment_shader(gl_context *, GLuint id) {
  auto *shader = static_cast<ati_fragment_shader_object *>(std::calloc(1, sizeof(ati_fragment_shader_object)));
  if (!shader)
    return nullptr;
  shader->Id = id;
  shader->RefCount = 1;
  return shader;
}

void _vorn_free_ati_fragment_shader(gl_context *, ati_fragment_shader_object *shader) {
  if (shader != &_vorn_dummy_ati_shader)
    std::free(shader);
}

void _vorn_install_ati_fragment_shader_entry_points(gl_dispatch_table *) {}
