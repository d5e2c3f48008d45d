#include "main/shared.h"

#include <cassert>
#include <cstdlib>

#include "main/bufferobj.h"
#include "main/dlist.h"
#include "main/hash.h"
#include "main/mtypes.h"
#include "main/shaderobj.h"
#include "main/syncobj.h"
#include "main/texobj.h"
#include "main/state_modules.h"

namespace {

constexpr GLenum default_texture_targets[NUM_TEXTURE_TARGETS] = {
    GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_1D_ARRAY_EXT, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D,
    GL_TEXTURE_RECTANGLE,    GL_TEXTURE_2D,           GL_TEXTURE_1D,
};

// Empties a table through callback and deletes it; a table that was never
// made (failed creation) is skipped.
void delete_table(gl_name_table *&table, gl_context *ctx, void (*callback)(uint32_t, void *, void *)) {
  if (!table)
    return;
  _vorn_HashDeleteAll(table, callback, ctx);
  _vorn_DeleteHashTable(table);
  table = nullptr;
}

gl_context *ctx_of(void *user) { return static_cast<gl_context *>(user); }

void delete_display_list(uint32_t, void *list, void *user) {
  _vorn_destroy_list(ctx_of(user), static_cast<gl_display_list *>(list));
}

void free_program_object_data(uint32_t, void *object, void *user) {
  auto *program = static_cast<gl_shader_program *>(object);
  if (program && program->Type == VORN_SHADER_PROGRAM_TYPE)
    _vorn_free_shader_program_data(ctx_of(user), program);
}

void delete_shader_object(uint32_t, void *object, void *user) {
  gl_context *ctx = ctx_of(user);
  if (!object)
    return;
  // Only program objects carry the program tag; every other entry is a
  // shader of some stage (vertex, fragment or geometry).
  if (static_cast<gl_shader_program *>(object)->Type == VORN_SHADER_PROGRAM_TYPE) {
    if (ctx->Driver.DeleteProgramObject)
      ctx->Driver.DeleteProgramObject(ctx, static_cast<gl_shader_program *>(object));
  } else if (ctx->Driver.DeleteShader) {
    ctx->Driver.DeleteShader(ctx, static_cast<gl_shader *>(object));
  }
}

void delete_buffer(uint32_t, void *object, void *user) {
  gl_context *ctx = ctx_of(user);
  auto *buffer = static_cast<gl_buffer_record *>(object);
  if (!buffer)
    return;
  if (buffer->Pointer) {
    if (ctx->Driver.UnmapBuffer)
      ctx->Driver.UnmapBuffer(ctx, 0, buffer);
    buffer->Pointer = nullptr;
  }
  _vorn_set_buffer_object_ref(ctx, &buffer, nullptr);
}

void delete_framebuffer(uint32_t, void *object, void *) {
  auto *fb = static_cast<gl_framebuffer_record *>(object);
  if (!fb)
    return;
  fb->RefCount = 0;
  if (fb->Delete)
    fb->Delete(fb);
}

void delete_renderbuffer(uint32_t, void *object, void *) {
  auto *rb = static_cast<gl_renderbuffer_record *>(object);
  if (!rb)
    return;
  rb->RefCount = 0;
  if (rb->Delete)
    rb->Delete(rb);
}

void delete_texture(uint32_t, void *texture, void *user) {
  gl_context *ctx = ctx_of(user);
  if (texture && ctx->Driver.DeleteTexture)
    ctx->Driver.DeleteTexture(ctx, static_cast<gl_texture_record *>(texture));
}

// Steps 2-15 of the last release; also undoes a creation that failed half
// way, so every member may still be null.
void destroy_shared_objects(gl_context *ctx, gl_shared_objects *shared) {
  if (shared->FallbackTexture)
    delete_texture(0, shared->FallbackTexture, ctx);

  delete_table(shared->DisplayList, ctx, delete_display_list);

  if (shared->ShaderObjects) {
    // Dropping a program's attachments releases shader references, which
    // work on the context's share group: for this walk that must be the
    // group being destroyed (a context that adopts another group releases
    // its old one after switching).
    gl_shared_objects *current = ctx->Shared;
    ctx->Shared = shared;
    _vorn_HashForEach(shared->ShaderObjects, free_program_object_data, ctx);
    delete_table(shared->ShaderObjects, ctx, delete_shader_object);
    ctx->Shared = current;
  }

  _vorn_free_shared_programs(ctx, shared);

  delete_table(shared->BufferObjects, ctx, delete_buffer);
  delete_table(shared->FrameBuffers, ctx, delete_framebuffer);
  delete_table(shared->RenderBuffers, ctx, delete_renderbuffer);
  _vorn_set_buffer_object_ref(ctx, &shared->NullBufferObj, nullptr);

  // No context uses the share group any more, so no wait holds a fence:
  // each one left goes to the driver's delete at once.
  if (shared->SyncObjects.Next) {
    for (gl_sync_link *link = shared->SyncObjects.Next; link != &shared->SyncObjects;) {
      gl_sync_link *next = link->Next;
      if (ctx->Driver.DeleteSyncObject)
        ctx->Driver.DeleteSyncObject(ctx, reinterpret_cast<gl_sync_record *>(link));
      link = next;
    }
    shared->SyncObjects.Prev = shared->SyncObjects.Next = &shared->SyncObjects;
  }

  for (gl_texture_record *&texture : shared->DefaultTex) {
    delete_texture(0, texture, ctx);
    texture = nullptr;
  }
  delete_table(shared->TexObjects, ctx, delete_texture);

  pthread_mutex_destroy(&shared->Mutex);
  pthread_mutex_destroy(&shared->TextureMutex);
  std::free(shared);
}

}  // namespace

gl_shared_objects *_vorn_alloc_shared_state(gl_context *ctx) {
  auto *shared = static_cast<gl_shared_objects *>(std::calloc(1, sizeof(gl_shared_objects)));
  if (!shared)
    return nullptr;
  pthread_mutex_init(&shared->Mutex, nullptr);
  pthread_mutex_init(&shared->TextureMutex, nullptr);
  const gl_driver_hooks &driver = ctx->Driver;
  // A hook that is installed but makes nothing fails the creation; a hook
  // that no module installs yet leaves its default object absent.
  bool ok = true;
  auto made = [&ok](auto *object, bool hook_present) {
    if (hook_present && !object)
      ok = false;
    return object;
  };
  auto table = [&ok]() {
    gl_name_table *t = _vorn_CreateHashTable();
    ok = ok && t;
    return t;
  };

  shared->DisplayList = table();
  shared->TexObjects = table();
  ok = _vorn_init_shared_programs(ctx, shared) && ok;
  shared->ShaderObjects = table();
  shared->BufferObjects = table();
  if (driver.NewBufferObject)
    shared->NullBufferObj = made(driver.NewBufferObject(ctx, 0, 0), true);
  if (driver.NewTextureObject) {
    for (unsigned i = 0; i < NUM_TEXTURE_TARGETS; ++i)
      shared->DefaultTex[i] = made(driver.NewTextureObject(ctx, 0, default_texture_targets[i]), true);
    assert(!shared->DefaultTex[TEXTURE_1D_INDEX] || shared->DefaultTex[TEXTURE_1D_INDEX]->RefCount == 1);
  }
  shared->TextureStateStamp = 0;
  shared->FrameBuffers = table();
  shared->RenderBuffers = table();
  shared->SyncObjects.Prev = shared->SyncObjects.Next = &shared->SyncObjects;

  if (!ok) {
    destroy_shared_objects(ctx, shared);
    return nullptr;
  }
  return shared;
}

void _vorn_release_shared_state(gl_context *ctx, gl_shared_objects *shared) {
  pthread_mutex_lock(&shared->Mutex);
  const int32_t count = --shared->RefCount;
  pthread_mutex_unlock(&shared->Mutex);
  assert(count >= 0 && "RefCount >= 0");
  if (count != 0)
    return;
  destroy_shared_objects(ctx, shared);
}
