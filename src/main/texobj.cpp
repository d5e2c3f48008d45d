// Texture objects: life, references, the shared lock, completeness, the
// fallback texture and glGen/Bind/Delete/Is/Prioritize/AreTexturesResident.
#include "main/texobj.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "main/context.h"
#include "main/errors.h"
#include "main/framebuffer.h"
#include "main/hash.h"
#include "main/shared.h"
#include "main/state_entry.h"
#include "main/colortab.h"
#include "main/state_modules.h"
#include "main/teximage.h"

namespace {

// Bind targets by target index.
constexpr GLenum index_targets[NUM_TEXTURE_TARGETS] = {
    GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_1D_ARRAY_EXT, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D,
    GL_TEXTURE_RECTANGLE,    GL_TEXTURE_2D,           GL_TEXTURE_1D,
};

gl_texture_unit_state &current_unit(gl_context *ctx) { return ctx->Texture.Unit[ctx->Texture.CurrentUnit]; }

// Visits the filled slots of the face and level table. The callback can take the pointer by
// reference, which lets the delete hook clear a slot as it goes.
template <typename F>
void for_each_image(gl_texture_record *tex, F &&f) {
  for (auto &face : tex->Image)
    for (gl_tex_image_record *&image : face)
      if (image)
        f(image);
}

// Target 0 passes, since it marks an object not bound yet. The deleted mark is tested first to
// give a stale pointer its own message; it would otherwise be reported as a bad target.
bool valid_texture_object(const gl_texture_record *tex) {
  if (tex->Target == VORN_DELETED_TEXTURE_TARGET) {
    _vorn_report_internal_problem(nullptr, "invalid reference to a deleted texture object");
    return false;
  }
  if (tex->Target != 0 && _vorn_texture_target_index(tex->Target) < 0) {
    _vorn_report_internal_problem(nullptr, "invalid texture object Target 0x%x, Id = %u", tex->Target, tex->Name);
    return false;
  }
  return true;
}

// floor(log2) sizes of an image's largest dimension the target mipmaps over,
// with the level limit; false for a target that has no mipmaps.
bool level_limit_and_log2(const gl_context *ctx, const gl_texture_record *tex, const gl_tex_image_record *base,
                          int32_t *limit, int32_t *max_log2) {
  const gl_constants &c = ctx->Const;
  auto max2 = [](int32_t a, int32_t b) { return a > b ? a : b; };
  switch (tex->Target) {
  // In a 1D array the height is the number of layers, so the width alone decides how many levels
  // there are.
  case GL_TEXTURE_1D:
  case GL_TEXTURE_1D_ARRAY_EXT:
    *limit = int32_t(c.MaxTextureLevels);
    *max_log2 = base->WidthLog2;
    return true;
  case GL_TEXTURE_2D:
  case GL_TEXTURE_2D_ARRAY_EXT:
    *limit = int32_t(c.MaxTextureLevels);
    *max_log2 = max2(base->WidthLog2, base->HeightLog2);
    return true;
  // Depth shrinks too in a 3D texture: 32x8x64 has logs 5, 3 and 6, so max_log2 is 6 and the full
  // chain has seven levels.
  case GL_TEXTURE_3D:
    *limit = int32_t(c.Max3DTextureLevels);
    *max_log2 = max2(max2(base->WidthLog2, base->HeightLog2), base->DepthLog2);
    return true;
  case GL_TEXTURE_CUBE_MAP:
    *limit = int32_t(c.MaxCubeTextureLevels);
    *max_log2 = max2(base->WidthLog2, base->HeightLog2);
    return true;
  // A rectangle texture has no mipmaps: with limit 1 the last level cannot pass 0.
  case GL_TEXTURE_RECTANGLE:
    *limit = 1;
    *max_log2 = 0;
    return true;
  default: return false;
  }
}

// A missing image counts as a mismatch. Width is compared in every case; the flags add height and
// depth for targets where they matter, and refuse depth-component images for 3D and cube maps.
bool sizes_match(const gl_tex_image_record *image, int32_t width, int32_t height, int32_t depth, bool check_height,
                 bool check_depth, bool refuse_depth_format) {
  if (!image || image->InnerWidth != width)
    return false;
  if (check_height && image->InnerHeight != height)
    return false;
  if (check_depth && image->InnerDepth != depth)
    return false;
  return !(refuse_depth_format && image->_BaseFormat == GL_DEPTH_COMPONENT);
}

// Step 9 of the completeness test: the mipmap chain below the base level.
bool mipmap_chain_complete(gl_context *ctx, const gl_texture_record *tex, const gl_tex_image_record *base,
                           int32_t limit) {
  // Walks down from the base, halving the sizes and comparing each level up to _LevelLast with
  // what is expected. An 8x2 2D base expects 4x1, 2x1 and 1x1. Halving rounds down and stops at 1,
  // so 5 goes to 2 and then 1.
  int32_t width = base->InnerWidth, height = base->InnerHeight, depth = base->InnerDepth;
  const GLenum target = tex->Target;
  // Array layers are not mipmapped.
  const bool halve_height = target != GL_TEXTURE_1D_ARRAY_EXT;
  const bool halve_depth = target == GL_TEXTURE_3D;
  for (int32_t level = tex->LevelBase + 1; level < limit; ++level) {
    if (width > 1)
      width /= 2;
    if (halve_height && height > 1)
      height /= 2;
    if (halve_depth && depth > 1)
      depth /= 2;
    // Levels past _LevelLast are not sampled, so they may be missing or of any size. With the 8x2
    // base at level 0 and LevelMax 2, the 1x1 level is not looked at.
    if (level <= tex->_LevelLast) {
      const gl_tex_image_record *image = tex->Image[0][level];
      switch (target) {
      case GL_TEXTURE_1D:
      case GL_TEXTURE_1D_ARRAY_EXT:
        if (!sizes_match(image, width, height, depth, false, false, false))
          return false;
        break;
      case GL_TEXTURE_2D:
      case GL_TEXTURE_2D_ARRAY_EXT:
        if (!sizes_match(image, width, height, depth, true, false, false))
          return false;
        break;
      case GL_TEXTURE_3D:
        if (!sizes_match(image, width, height, depth, true, true, true))
          return false;
        break;
      case GL_TEXTURE_CUBE_MAP:
        // The six faces must each have this level; one missing or wrongly sized face fails the
        // whole texture.
        for (unsigned face = 0; face < MAX_FACES; ++face)
          if (!sizes_match(tex->Image[face][level], width, height, depth, true, false, true))
            return false;
        break;
      case GL_TEXTURE_RECTANGLE: return true;
      default: _vorn_report_internal_problem(ctx, "Bug in gl_test_texture_object_completeness\n"); return false;
      }
    }
    // A dimension that is not halved counts as finished. Otherwise a 1D array with 4 layers would
    // never reach its end here, as its height stays 4.
    const bool height_done = !halve_height || height == 1;
    const bool depth_done = !halve_depth || depth == 1;
    if (width == 1 && height_done && depth_done)
      return true;
  }
  return true;
}

GLfloat clamp01(GLfloat v) {
  if (v > 1.0f)
    v = 1.0f;
  if (v < 0.0f)
    v = 0.0f;
  return v;
}

}  // namespace

// The position in index_targets is the index used for both DefaultTex and a unit's CurrentTex, so
// reordering the table changes which slot each target means in both arrays.
int _vorn_texture_target_index(GLenum target) {
  for (unsigned i = 0; i < NUM_TEXTURE_TARGETS; ++i)
    if (index_targets[i] == target)
      return int(i);
  return -1;
}

// ---- object life ----

namespace {

// The target and the sampler defaults that depend on it (clamped and
// linear for a rectangle).
void set_target(gl_texture_record *tex, GLenum target) {
  tex->Target = target;
  const bool rect = target == GL_TEXTURE_RECTANGLE;
  tex->WrapModeS = tex->WrapModeT = tex->WrapModeR = rect ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  tex->MinifyFilter = rect ? GL_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

}  // namespace

// Works on memory the caller supplies, so a driver whose larger record begins with this one can
// use it too. It runs on raw memory: on a live record it would lose the images and reset the
// mutex.
void _vorn_init_texture_object_record(gl_texture_record *tex, GLuint name, GLenum target) {
  // Fields not set below start at zero: no images, LevelBase 0, _Complete 0. The clearing has to
  // come before the mutex is set up, or it would wipe it.
  memset(static_cast<void *>(tex), 0, sizeof *tex);
  pthread_mutex_init(&tex->Mutex, nullptr);
  // This first reference belongs to the creator. In glBindTexture it passes to the name table
  // along with the object.
  tex->RefCount = 1;
  tex->Name = name;
  tex->Priority = 1.0f;
  set_target(tex, target);
  tex->MagnifyFilter = GL_LINEAR;
  // The LOD and level ranges start out too wide to limit anything; the completeness test cuts the
  // last level down to what the image size and the context's limit allow.
  tex->LodMin = -1000.0f;
  tex->LodMax = 1000.0f;
  tex->LevelMax = 1000;
  tex->AnisotropyMax = 1.0f;
  tex->CompareFunc = GL_LEQUAL;
  tex->DepthTextureMode = GL_LUMINANCE;
  tex->SwizzleMode[0] = GL_RED;
  tex->SwizzleMode[1] = GL_GREEN;
  tex->SwizzleMode[2] = GL_BLUE;
  tex->SwizzleMode[3] = GL_ALPHA;
  tex->_PackedSwizzle = 0x688;  // identity: red 0, green 1, blue 2, alpha 3, 3 bits each
  _vorn_init_color_table_record(&tex->Palette);
}

gl_texture_record *_vorn_default_new_texture_object(gl_context *, GLuint name, GLenum target) {
  auto *tex = static_cast<gl_texture_record *>(malloc(sizeof(gl_texture_record)));
  if (!tex)
    return nullptr;
  _vorn_init_texture_object_record(tex, name, target);
  return tex;
}

// Runs once the last reference is gone. Target is marked first, so that valid_texture_object can
// tell a stale pointer, and the mutex is destroyed last before the memory goes, so no caller may
// still hold it.
void _vorn_default_delete_texture(gl_context *ctx, gl_texture_record *tex) {
  tex->Target = VORN_DELETED_TEXTURE_TARGET;
  _vorn_release_color_table(&tex->Palette);
  for_each_image(tex, [ctx](gl_tex_image_record *&image) {
    _vorn_delete_tex_image(ctx, image);
    image = nullptr;
  });
  pthread_mutex_destroy(&tex->Mutex);
  free(tex);
}

// Empties the images but keeps their records in the slots, unlike the delete hook, which removes
// both. An object without a target is left alone.
void _vorn_free_texobj_images(gl_context *ctx, gl_texture_record *tex) {
  if (tex->Target == 0)
    return;
  for_each_image(tex, [ctx](gl_tex_image_record *image) { _vorn_free_and_clear_tex_image(ctx, image); });
}

// The byte copy runs from Priority through _LodSpan and so relies on the field order of the
// record. A field placed outside that range needs its own line below. Mutex, RefCount and the
// image pointers are left out, so dest keeps its own lifetime and images.
void _vorn_copy_texture_object_state(gl_texture_record *dest, const gl_texture_record *src) {
  dest->Target = src->Target;
  dest->Name = src->Name;
  const size_t first = offsetof(gl_texture_record, Priority);
  const size_t end = offsetof(gl_texture_record, _LodSpan) + sizeof(float);
  memcpy(reinterpret_cast<char *>(dest) + first, reinterpret_cast<const char *>(src) + first, end - first);
  dest->AutoMipmap = src->AutoMipmap;
  dest->Palette = src->Palette;  // the tables are shared, not duplicated
  dest->_Complete = src->_Complete;
  memcpy(dest->SwizzleMode, src->SwizzleMode, sizeof dest->SwizzleMode);
  dest->_PackedSwizzle = src->_PackedSwizzle;
}

namespace {

// What a name generated but never bound stands for in the name table: the
// object is made by the first bind.
char texture_name_reservation;

// A name glGenTextures handed out that has no object yet (shared lock held).
bool is_reserved(gl_context *ctx, GLuint name) {
  return _vorn_HashLookup(ctx->Shared->TexObjects, name) == &texture_name_reservation;
}

}  // namespace

// Hides the reservation marker, which is not a texture record, so callers cannot dereference it.
// Null therefore means either an unknown name or one just reserved; is_reserved tells them apart.
// The pointer carries no reference and is good only while the shared lock or some other reference
// keeps the object.
gl_texture_record *_vorn_find_texture_object(gl_context *ctx, GLuint name) {
  void *found = _vorn_HashLookup(ctx->Shared->TexObjects, name);
  return found == &texture_name_reservation ? nullptr : static_cast<gl_texture_record *>(found);
}

gl_texture_record *_vorn_find_texture_object_ref(gl_context *ctx, GLuint name) {
  gl_texture_record *held = nullptr;
  vorn_shared_lock guard(ctx->Shared);
  // A null result is harmless: held is null already, so the call returns at once and the caller
  // gets null.
  _vorn_reference_texobj(&held, _vorn_find_texture_object(ctx, name));
  return held;
}

namespace {

// Drops one reference; true when it was the last.
bool drop_reference(gl_texture_record *tex) {
  // The count is read and lowered under one lock, so of two threads dropping references just one
  // sees 1 and deletes. The mutex is released before that, because the delete hook destroys it.
  pthread_mutex_lock(&tex->Mutex);
  const int32_t before = tex->RefCount--;
  pthread_mutex_unlock(&tex->Mutex);
  return before == 1;
}

}  // namespace

void _vorn_reference_texobj(gl_texture_record **ptr, gl_texture_record *tex) {
  assert(ptr);
  // Setting a pointer to what it already holds must not touch the count: dropping first could free
  // the very object about to be referenced.
  if (*ptr == tex)
    return;
  if (gl_texture_record *old = *ptr) {
    // The delete hook belongs to a context, so the last reference has to be dropped while one is
    // current; without it the problem is reported and the object is not freed.
    if (drop_reference(old)) {
      if (gl_context *ctx = VORN_CURRENT_CONTEXT())
        ctx->Driver.DeleteTexture(ctx, old);
      else
        _vorn_report_internal_problem(nullptr, "Unable to delete texture, no context");
    }
    *ptr = nullptr;
  }
  assert(!*ptr);
  if (tex) {
    pthread_mutex_lock(&tex->Mutex);
    // A count of 0 means deletion has begun, and raising it again would not stop that. The
    // reference is refused and *ptr stays null.
    if (tex->RefCount == 0) {
      _vorn_report_internal_problem(nullptr, "referencing deleted texture object");
    } else {
      tex->RefCount++;
      *ptr = tex;
    }
    pthread_mutex_unlock(&tex->Mutex);
  }
}

// Clears the cached result, to be worked out again by _vorn_test_texobj_completeness. flag_state
// decides whether this context's texture state is marked dirty as well.
void _vorn_mark_texobj_incomplete(gl_context *ctx, gl_texture_record *tex, bool flag_state) {
  tex->_Complete = 0;
  if (flag_state)
    ctx->NewState |= _NEW_TEXTURE;
}

GLuint _vorn_texture_name(const gl_texture_record *tex) { return tex ? tex->Name : 0; }

// ---- the shared texture lock ----

void _vorn_lock_shared_textures(gl_context *ctx) {
  pthread_mutex_lock(&ctx->Shared->TextureMutex);
  // A differing stamp means textures were changed since this context last looked, so its derived
  // texture state is marked stale. The stamp cannot move again until unlock, because changing it
  // needs the same mutex.
  if (ctx->TextureStateTimestamp != ctx->Shared->TextureStateStamp) {
    ctx->NewState |= _NEW_TEXTURE;
    ctx->TextureStateTimestamp = ctx->Shared->TextureStateStamp;
  }
}

void _vorn_unlock_context_textures(gl_context *ctx) {
  // Pairs with _vorn_lock_shared_textures. After _vorn_begin_texture_change the stamps differ and
  // this would trip, so that one is closed by _vorn_end_texture_change.
  assert(ctx->Shared->TextureStateStamp == ctx->TextureStateTimestamp);
  pthread_mutex_unlock(&ctx->Shared->TextureMutex);
}

void _vorn_begin_texture_change(gl_context *ctx) {
  pthread_mutex_lock(&ctx->Shared->TextureMutex);
  // The context's own timestamp is left behind on purpose of the comparison: the changing context,
  // like the others, finds a difference at its next lock and marks its state dirty.
  ctx->Shared->TextureStateStamp++;
}

void _vorn_end_texture_change(gl_context *ctx) { pthread_mutex_unlock(&ctx->Shared->TextureMutex); }

// ---- completeness ----

void _vorn_test_texobj_completeness(gl_context *ctx, gl_texture_record *tex) {
  tex->_Complete = 1;
  auto incomplete = [tex]() { tex->_Complete = 0; };

  const int32_t base_level = tex->LevelBase;
  // The unsigned cast catches negative values as well: -1 becomes the largest 32-bit number. The
  // check must precede the use of base_level as an index.
  if (uint32_t(base_level) >= MAX_TEXTURE_LEVELS)
    return incomplete();
  const gl_tex_image_record *base = tex->Image[0][base_level];
  if (!base || base->Width == 0 || base->Height == 0 || base->Depth == 0)
    return incomplete();

  int32_t limit = 0, max_log2 = 0;
  if (!level_limit_and_log2(ctx, tex, base, &limit, &max_log2)) {
    _vorn_report_internal_problem(ctx, "Bad t->Target in _vorn_test_texobj_completeness");
    return;
  }
  // A 64x16 image at base level 2 has log 6, so the chain could end at level 8. With LevelMax 5 it
  // ends at 5, and _LodSpan is 5 - 2 = 3.
  int32_t last = base_level + max_log2;
  if (last > limit - 1)
    last = limit - 1;
  if (last > tex->LevelMax)
    last = tex->LevelMax;
  tex->_LevelLast = last;
  tex->_LodSpan = float(last - base_level);

  if (tex->Target == GL_TEXTURE_CUBE_MAP) {
    // Face 0 supplied the base image, so the loop starts at 1 and compares the others with it.
    for (unsigned face = 1; face < MAX_FACES; ++face) {
      const gl_tex_image_record *image = tex->Image[face][base_level];
      if (!image || image->InnerWidth != base->InnerWidth || image->InnerHeight != base->InnerHeight)
        return incomplete();
    }
  }

  // These filters read just the base level, which has passed by now. _LevelLast and _LodSpan are
  // set before this return, so they are fresh in this case too.
  if (tex->MinifyFilter == GL_NEAREST || tex->MinifyFilter == GL_LINEAR)
    return;
  // Happens when LevelMax or the level limit lies below LevelBase, leaving no level to filter
  // between.
  if (base_level > last)
    return incomplete();

  for (int32_t level = base_level; level <= last; ++level) {
    const gl_tex_image_record *image = tex->Image[0][level];
    // An empty slot is passed over here; the size walk below rejects a missing level.
    if (image && (image->TexelFormat != base->TexelFormat || image->Border != base->Border))
      return incomplete();
  }
  if (!mipmap_chain_complete(ctx, tex, base, limit))
    incomplete();
}

// Stricter about the base level than the full test: the faces must be square and share one texel
// format. It reads no derived field and writes nothing, so it needs no earlier completeness test.
bool _vorn_test_cube_base_complete(const gl_texture_record *tex) {
  if (tex->Target != GL_TEXTURE_CUBE_MAP || uint32_t(tex->LevelBase) >= MAX_TEXTURE_LEVELS)
    return false;
  const gl_tex_image_record *base = tex->Image[0][tex->LevelBase];
  if (!base || base->Width == 0 || base->Width != base->Height)
    return false;
  for (unsigned face = 1; face < MAX_FACES; ++face) {
    const gl_tex_image_record *image = tex->Image[face][tex->LevelBase];
    if (!image || image->Width != base->Width || image->Height != base->Height ||
        image->TexelFormat != base->TexelFormat)
      return false;
  }
  return true;
}

// Made at the first request and kept in the shared state, which holds the one reference it is
// created with. Callers get a borrowed pointer, or null if the object or its image cannot be made.
gl_texture_record *_vorn_get_fallback_texture(gl_context *ctx) {
  gl_shared_objects *shared = ctx->Shared;
  if (shared->FallbackTexture)
    return shared->FallbackTexture;

  // Opaque black, the same for every share group; filled once, never
  // written while another share group may be reading it.
  static const auto texels = [] {
    std::array<std::array<GLubyte, 4>, 8 * 8> t{};
    for (auto &texel : t)
      texel = {0, 0, 0, 255};
    return t;
  }();
  gl_texture_record *tex = ctx->Driver.NewTextureObject(ctx, 0, GL_TEXTURE_2D);
  if (!tex)
    return nullptr;
  assert(tex->RefCount == 1 && "texObj->RefCount == 1");
  // The default minifying filter needs mipmaps. With GL_NEAREST the single 8x8 level is enough for
  // the completeness test below.
  tex->MinifyFilter = GL_NEAREST;
  tex->MagnifyFilter = GL_NEAREST;
  gl_tex_image_record *image = _vorn_get_or_create_tex_image(ctx, tex, GL_TEXTURE_2D, 0);
  if (!image) {
    // Nothing else refers to the object yet, so it is given straight back to the driver.
    ctx->Driver.DeleteTexture(ctx, tex);
    return nullptr;
  }
  const auto format =
      static_cast<gl_texel_format>(ctx->Driver.ChooseTextureFormat(ctx, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE));
  // The completeness test reads sizes and format from these fields, so they have to be filled in
  // before it runs.
  _vorn_init_tex_image_fields(ctx, GL_TEXTURE_2D, image, 8, 8, 1, 0, GL_RGBA, format);
  ctx->Driver.TexImage2D(ctx, GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data(),
                         &ctx->DefaultUnpack, tex, image);
  _vorn_test_texobj_completeness(ctx, tex);
  assert(tex->_Complete && "texObj->_Complete");
  shared->FallbackTexture = tex;
  return tex;
}

// ---- entry points ----

void _vorn_GenTextures(GLsizei n, GLuint *textures) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (n < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGenTextures");
    return;
  }
  if (!textures)
    return;
  if (n == 0)
    return;
  // The names are reserved, not given objects: those come with the first
  // bind, so that a run of names costs the name table one record. Finding
  // and reserving them is one step, or two contexts could get one name.
  gl_shared_objects *shared = ctx->Shared;
  pthread_mutex_lock(&shared->Mutex);
  const GLuint first = _vorn_HashFindUnusedKeys(shared->TexObjects, GLuint(n));
  const bool reserved =
      first != 0 && _vorn_HashReserveKeys(shared->TexObjects, first, GLuint(n), &texture_name_reservation);
  pthread_mutex_unlock(&shared->Mutex);
  // Errors are reported after the mutex is released. Name 0 stands for the default textures, so a
  // first key of 0 can mean that no free run was found.
  if (!reserved) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glGenTextures");
    return;
  }
  // The names are consecutive: n = 3 with first = 5 gives 5, 6 and 7.
  for (GLsizei i = 0; i < n; ++i)
    textures[i] = first + GLuint(i);
}

void _vorn_BindTexture(GLenum target, GLuint texture) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  const int index = _vorn_texture_target_index(target);
  if (index < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBindTexture(target)");
    return;
  }
  gl_shared_objects *shared = ctx->Shared;
  gl_texture_record *tex;
  gl_texture_record *held = nullptr;  // keeps tex alive until the unit has its own reference
  if (texture == 0) {
    // The default textures are not in the name table; the shared state keeps them alive, so held
    // stays null.
    tex = shared->DefaultTex[index];
  } else {
    // Look-up, creation for a new name, the first bind's target and the
    // reference are one step under the shared mutex, which deletion takes
    // to remove the name: the object cannot be freed before it is
    // referenced, and two binds of a new name make one object.
    vorn_shared_lock guard(shared);
    tex = _vorn_find_texture_object(ctx, texture);
    if (tex && tex->Target == 0) {
      // Made before its first bind (glPrioritizeTextures): it takes the
      // target now, with what was set on it kept.
      set_target(tex, target);
    } else if (tex) {
      // An object keeps the target of its first bind, since its defaults and its slot in each unit
      // depend on it. The bindings are unchanged after this error.
      if (tex->Target != target) {
        _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBindTexture(target mismatch)");
        return;
      }
    } else {
      // A new name, or one only reserved: the object is made for the
      // target, with that target's defaults (clamped and linear for a
      // rectangle).
      tex = ctx->Driver.NewTextureObject(ctx, texture, target);
      if (!tex) {
        _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glBindTexture");
        return;
      }
      _vorn_HashInsert(shared->TexObjects, texture, tex);
    }
    // For a new name the default hook gives count 1, owned by the table. held makes it 2, the
    // unit's binding 3, and dropping held brings it back to 2.
    _vorn_reference_texobj(&held, tex);
  }
  if (!valid_texture_object(tex))
    assert(false && "valid_texture_object(newTexObj)");

  gl_texture_unit_state &unit = current_unit(ctx);
  pthread_mutex_lock(&shared->Mutex);
  // Binding the same object again can be skipped just when no other context shares the textures.
  // With sharing, another context may have changed the object, so the bind goes on and marks the
  // state dirty.
  const bool unchanged = shared->RefCount == 1 && unit.CurrentTex[index] == tex;
  pthread_mutex_unlock(&shared->Mutex);
  if (unchanged) {
    _vorn_reference_texobj(&held, nullptr);
    return;
  }

  // Vertices already stored were issued under the old binding and must be drawn before it changes.
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_TEXTURE;
  _vorn_reference_texobj(&unit.CurrentTex[index], tex);
  _vorn_reference_texobj(&held, nullptr);
  if (ctx->Driver.BindTexture)
    ctx->Driver.BindTexture(ctx, target, tex);
}

void _vorn_DeleteTextures(GLsizei n, const GLuint *textures) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  if (!textures)
    return;
  gl_shared_objects *shared = ctx->Shared;
  for (GLsizei i = 0; i < n; ++i) {
    if (textures[i] == 0)
      continue;
    // Look-up and removal are one step: of two contexts deleting one name
    // only one finds it, and the table's reference passes to tex. A name
    // only reserved is freed as well.
    gl_texture_record *tex;
    {
      vorn_shared_lock guard(shared);
      tex = _vorn_find_texture_object(ctx, textures[i]);
      // tex is null for a reserved name too, so the raw look-up is what finds the marker and lets
      // the name be removed.
      if (tex || _vorn_HashLookup(shared->TexObjects, textures[i]))
        _vorn_HashRemove(shared->TexObjects, textures[i]);
    }
    if (!tex)
      continue;

    // The new stamp tells the other contexts to check their texture state again. Bindings are
    // replaced in this context alone; another one that has the texture bound keeps its reference.
    _vorn_begin_texture_change(ctx);
    // When drawing and reading use one framebuffer, the second entry is null, so its attachments
    // are not walked twice.
    gl_framebuffer_record *fbs[2] = {ctx->DrawBuffer, ctx->ReadBuffer != ctx->DrawBuffer ? ctx->ReadBuffer : nullptr};
    for (gl_framebuffer_record *fb : fbs) {
      // Name 0 is the window system's framebuffer, which has no texture attachments.
      if (!fb || fb->Name == 0)
        continue;
      // Other contexts may have the framebuffer bound as well.
      vorn_framebuffer_lock lock(fb);
      for (gl_fb_attachment_slot &slot : fb->Attachment)
        if (slot.Type == GL_TEXTURE && slot.Texture == tex) {
          _vorn_remove_attachment(ctx, &slot);
          fb->CompletenessStatus = 0;  // tested again at the next use
        }
    }
    for (unsigned u = 0; u < 16; ++u) {
      gl_texture_unit_state &unit = ctx->Texture.Unit[u];
      for (unsigned index = 0; index < NUM_TEXTURE_TARGETS; ++index) {
        // The default texture takes the place of the deleted one. An object has one target and so
        // at most one slot in a unit, which is why the search stops there.
        if (unit.CurrentTex[index] == tex) {
          _vorn_reference_texobj(&unit.CurrentTex[index], shared->DefaultTex[index]);
          break;
        }
      }
    }
    _vorn_end_texture_change(ctx);
    ctx->NewState |= _NEW_TEXTURE;
    // Until here the table's old reference kept tex alive, so the unbinding above could not free
    // it. If it is the last one, the delete hook runs now, with neither the shared mutex nor the
    // texture mutex held by this function.
    _vorn_reference_texobj(&tex, nullptr);
  }
}

GLboolean _vorn_IsTexture(GLuint texture) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return GL_FALSE;
  if (texture == 0)
    return GL_FALSE;
  vorn_shared_lock guard(ctx->Shared);
  const gl_texture_record *tex = _vorn_find_texture_object(ctx, texture);
  // A name becomes a texture at its first bind. A reserved name has no object, and one made by
  // glPrioritizeTextures still has target 0, so both give false.
  return tex && tex->Target != 0 ? GL_TRUE : GL_FALSE;
}

void _vorn_PrioritizeTextures(GLsizei n, const GLuint *textures, const GLclampf *priorities) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  _vorn_flush_stored_vertices(ctx);
  if (n < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glPrioritizeTextures");
    return;
  }
  if (!priorities)
    return;
  {
    vorn_shared_lock guard(ctx->Shared);
    for (GLsizei i = 0; i < n; ++i) {
      if (textures[i] == 0)
        continue;
      gl_texture_record *tex = _vorn_find_texture_object(ctx, textures[i]);
      if (!tex && is_reserved(ctx, textures[i])) {
        // A generated name is a used one: its object is made now, without
        // a target, so that the priority outlives the first bind.
        tex = ctx->Driver.NewTextureObject(ctx, textures[i], 0);
        if (!tex) {
          _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glPrioritizeTextures");
          // Leaves the loop rather than the function, so the priorities already set still mark the
          // texture state dirty.
          break;
        }
        _vorn_HashInsert(ctx->Shared->TexObjects, textures[i], tex);
      }
      // Unknown names are passed over without an error.
      if (tex)
        tex->Priority = clamp01(priorities[i]);
    }
  }
  ctx->NewState |= _NEW_TEXTURE;
}

GLboolean _vorn_AreTexturesResident(GLsizei n, const GLuint *textures, GLboolean *residences) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return GL_FALSE;
  if (n < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glAreTexturesResident(n)");
    return GL_FALSE;
  }
  if (!textures || !residences)
    return GL_FALSE;
  bool all_resident = true;
  vorn_shared_lock guard(ctx->Shared);
  // The array is left unwritten while everything is resident. With n = 4 and the third texture not
  // resident, i = 2 fills entries 0 and 1 with true, then writes false to 2 and the real answer to
  // 3.
  for (GLsizei i = 0; i < n; ++i) {
    gl_texture_record *tex = textures[i] ? _vorn_find_texture_object(ctx, textures[i]) : nullptr;
    // A name generated and not yet bound is used, and holds nothing that
    // could be out of memory.
    const bool reserved = !tex && textures[i] && is_reserved(ctx, textures[i]);
    if (!tex && !reserved) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glAreTexturesResident");
      return GL_FALSE;
    }
    // A reserved name has no object, so it is settled before the driver would be handed a null
    // texture. Without a query hook each texture counts as resident.
    const bool resident =
        reserved || !ctx->Driver.QueryTextureResident || ctx->Driver.QueryTextureResident(ctx, tex);
    if (all_resident && !resident) {
      for (GLsizei j = 0; j < i; ++j)
        residences[j] = GL_TRUE;
      all_resident = false;
    }
    if (!all_resident)
      residences[i] = resident ? GL_TRUE : GL_FALSE;
  }
  return all_resident ? GL_TRUE : GL_FALSE;
}
