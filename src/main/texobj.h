// Texture objects: the record, its life and reference counting, the shared
// texture lock, completeness, the fallback texture and the object entry
// points.
#ifndef VORN_MAIN_TEXOBJ_H
#define VORN_MAIN_TEXOBJ_H

#include <pthread.h>

#include <cstdint>

#include "main/mtypes.h"
#include "vorn_gl/vorn_gl.h"

struct gl_tex_image_record;

constexpr unsigned MAX_FACES = 6;
constexpr unsigned MAX_TEXTURE_LEVELS = 15;

// What the default delete hook leaves in Target, so a stale pointer shows.
constexpr GLenum VORN_DELETED_TEXTURE_TARGET = 0x99;

// A driver's texture record may begin with this one.
struct gl_texture_record {
  pthread_mutex_t Mutex;  // guards RefCount
  int32_t RefCount;       // 0: being or already deleted
  GLuint Name;
  GLenum Target;  // first bind target; 0 while never bound
  float Priority;
  float BorderColor[4];
  GLenum WrapModeS, WrapModeT, WrapModeR;
  GLenum MinifyFilter;
  GLenum MagnifyFilter;
  float LodMin, LodMax;
  float LodBias;
  int32_t LevelBase;
  int32_t LevelMax;
  float AnisotropyMax;
  GLenum CompareMode;
  GLenum CompareFunc;
  float CompareFailValue;
  GLenum DepthTextureMode;
  int32_t _LevelLast;  // derived by the completeness test
  float _LodSpan;      // derived: _LevelLast - LevelBase
  GLenum SwizzleMode[4];
  uint32_t _PackedSwizzle;
  uint8_t AutoMipmap;
  uint8_t _Complete;
  uint8_t IsRenderTarget;                                     // once attached to a framebuffer; never cleared
  gl_tex_image_record *Image[MAX_FACES][MAX_TEXTURE_LEVELS];  // face-major
  gl_color_table_record Palette;
  uint8_t PurgeableMarked;  // GL_APPLE_object_purgeable: glObjectPurgeableAPPLE was called
  void *DriverData;         // a legacy texture-heap driver's object, pointing back
};

// Object life.
void _vorn_init_texture_object_record(gl_texture_record *tex, GLuint name, GLenum target);
gl_texture_record *_vorn_default_new_texture_object(gl_context *ctx, GLuint name, GLenum target);
void _vorn_default_delete_texture(gl_context *ctx, gl_texture_record *tex);
void _vorn_free_texobj_images(gl_context *ctx, gl_texture_record *tex);
void _vorn_copy_texture_object_state(gl_texture_record *dest, const gl_texture_record *src);
gl_texture_record *_vorn_find_texture_object(gl_context *ctx, GLuint name);
// The same with a reference taken for the caller in the same step, so
// another context's delete cannot free it first; the caller drops it with
// _vorn_reference_texobj. Null for an unknown name.
gl_texture_record *_vorn_find_texture_object_ref(gl_context *ctx, GLuint name);
// Every change of a texture pointer that holds a reference goes through here.
void _vorn_reference_texobj(gl_texture_record **ptr, gl_texture_record *tex);
void _vorn_mark_texobj_incomplete(gl_context *ctx, gl_texture_record *tex, bool flag_state);
GLuint _vorn_texture_name(const gl_texture_record *tex);

// The shared texture lock. Lockers that change images or remove textures
// bump the stamp instead (_vorn_begin_texture_change).
void _vorn_lock_shared_textures(gl_context *ctx);
void _vorn_unlock_context_textures(gl_context *ctx);
void _vorn_begin_texture_change(gl_context *ctx);
void _vorn_end_texture_change(gl_context *ctx);

// Completeness.
void _vorn_test_texobj_completeness(gl_context *ctx, gl_texture_record *tex);
bool _vorn_test_cube_base_complete(const gl_texture_record *tex);
gl_texture_record *_vorn_get_fallback_texture(gl_context *ctx);

// Target index of a bind target, or -1.
int _vorn_texture_target_index(GLenum target);

// GL entry points.
void _vorn_GenTextures(GLsizei n, GLuint *textures);
void _vorn_BindTexture(GLenum target, GLuint texture);
void _vorn_DeleteTextures(GLsizei n, const GLuint *textures);
GLboolean _vorn_IsTexture(GLuint texture);
void _vorn_PrioritizeTextures(GLsizei n, const GLuint *textures, const GLclampf *priorities);
GLboolean _vorn_AreTexturesResident(GLsizei n, const GLuint *textures, GLboolean *residences);

#endif
