// Buffer objects: the record, the binding points of a context, the GL entry
// points, the default storage hooks (ordinary memory) and the mapping of
// pixel-pack and pixel-unpack buffers for pixel transfers.
#ifndef VORN_MAIN_BUFFEROBJ_H
#define VORN_MAIN_BUFFEROBJ_H

#include <pthread.h>

#include <cstdint>

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_driver_hooks;
struct gl_pixel_store_state;

// Driver records (the Intel buffer object) begin with this one.
struct gl_buffer_record {
  pthread_mutex_t Mutex;  // guards RefCount
  int32_t RefCount;
  GLuint Name;  // 0 for the null buffer object and the name reservation
  GLenum Usage;
  int64_t Size;            // bytes in the store
  GLubyte *Data;           // the default hooks' store
  GLbitfield AccessFlags;  // GL_MAP_*_BIT of the current mapping
  GLvoid *Pointer;         // the mapping, null when unmapped
  int64_t Offset;          // of the mapped range
  int64_t Length;
  uint8_t ContentsWritten;
  uint8_t PurgeableMarked;
};

// AccessFlags at creation and after every unmap by the entry points.
constexpr GLbitfield VORN_DEFAULT_BUFFER_ACCESS = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;

void _vorn_init_buffer_object_record(gl_buffer_record *obj, GLuint name);
// The record every generated, never bound name maps to.
extern gl_buffer_record _vorn_buffer_name_reservation;

void _vorn_set_buffer_object_ref(gl_context *ctx, gl_buffer_record **ptr, gl_buffer_record *obj);
void _vorn_unbind_buffer_if_bound(gl_context *ctx, gl_buffer_record **ptr, gl_buffer_record *obj);
gl_buffer_record *_vorn_lookup_buffer_object(gl_context *ctx, GLuint name);
gl_buffer_record *_vorn_buffer_binding_for_target(gl_context *ctx, GLenum target);
void _vorn_bind_buffer_to_target(gl_context *ctx, GLenum target, GLuint name);

void _vorn_init_buffer_bindings(gl_context *ctx);
void _vorn_release_buffer_bindings(gl_context *ctx);
void _vorn_unbind_classic_buffer_targets(gl_context *ctx);
void _vorn_install_buffer_object_hooks(gl_driver_hooks *driver);

// Default hooks.
gl_buffer_record *_vorn_default_new_buffer_object(gl_context *ctx, GLuint name, GLenum target);
void _vorn_default_delete_buffer_object(gl_context *ctx, gl_buffer_record *obj);
GLboolean _vorn_default_buffer_data(gl_context *ctx, GLenum target, GLsizeiptr size, const GLvoid *data, GLenum usage,
                                    gl_buffer_record *obj);
void _vorn_default_buffer_subdata(gl_context *ctx, GLenum target, GLintptr offset, GLsizeiptr size, const GLvoid *data,
                                  gl_buffer_record *obj);
void _vorn_default_get_buffer_subdata(gl_context *ctx, GLenum target, GLintptr offset, GLsizeiptr size, GLvoid *data,
                                      gl_buffer_record *obj);
void *_vorn_default_map_buffer(gl_context *ctx, GLenum target, GLenum access, gl_buffer_record *obj);
void _vorn_copy_buffer_subdata(gl_context *ctx, gl_buffer_record *src, gl_buffer_record *dst, GLintptr read_offset,
                               GLintptr write_offset, GLsizeiptr size);
void *_vorn_buffer_map_range(gl_context *ctx, GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access,
                             gl_buffer_record *obj);
void _vorn_default_flush_mapped_range(gl_context *ctx, GLenum target, GLintptr offset, GLsizeiptr length,
                                      gl_buffer_record *obj);
GLboolean _vorn_default_unmap_buffer(gl_context *ctx, GLenum target, gl_buffer_record *obj);

// GL entry points.
void _vorn_BindBufferARB(GLenum target, GLuint buffer);
void _vorn_DeleteBuffersARB(GLsizei n, const GLuint *names);
void _vorn_GenBuffersARB(GLsizei n, GLuint *names);
GLboolean _vorn_IsBufferARB(GLuint name);
void _vorn_BufferDataARB(GLenum target, GLsizeiptr size, const GLvoid *data, GLenum usage);
void _vorn_BufferSubDataARB(GLenum target, GLintptr offset, GLsizeiptr size, const GLvoid *data);
void _vorn_GetBufferSubDataARB(GLenum target, GLintptr offset, GLsizeiptr size, GLvoid *data);
void *_vorn_MapBufferARB(GLenum target, GLenum access);
GLboolean _vorn_UnmapBufferARB(GLenum target);
void *_vorn_MapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access);
void _vorn_FlushMappedBufferRange(GLenum target, GLintptr offset, GLsizeiptr length);
void _vorn_CopyBufferSubData(GLenum read_target, GLenum write_target, GLintptr read_offset, GLintptr write_offset,
                             GLsizeiptr size);
void _vorn_GetBufferParameterivARB(GLenum target, GLenum pname, GLint *params);
void _vorn_GetBufferParameteri64v(GLenum target, GLenum pname, GLint64 *params);
void _vorn_GetBufferPointervARB(GLenum target, GLenum pname, GLvoid **params);
GLenum _vorn_ObjectPurgeableAPPLE(GLenum object_type, GLuint name, GLenum option);
GLenum _vorn_ObjectUnpurgeableAPPLE(GLenum object_type, GLuint name, GLenum option);
void _vorn_GetObjectParameterivAPPLE(GLenum object_type, GLuint name, GLenum pname, GLint *params);

// Pixel transfers through the bound pack or unpack buffer; client pointers
// are offsets into the buffer while one is bound.
void *_vorn_map_unpack_pbo(gl_context *ctx, const gl_pixel_store_state *unpack, const GLvoid *pointer);
void _vorn_unmap_unpack_pbo(gl_context *ctx, const gl_pixel_store_state *unpack);
void *_vorn_map_pack_pbo(gl_context *ctx, const gl_pixel_store_state *pack, GLvoid *pointer);
void _vorn_unmap_pack_pbo(gl_context *ctx, const gl_pixel_store_state *pack);
bool _vorn_pbo_access_in_bounds(GLuint dimensions, const gl_pixel_store_state *store, GLsizei width, GLsizei height,
                                GLsizei depth, GLenum format, GLenum type, const GLvoid *pointer);
void *_vorn_map_validate_pack_pbo(gl_context *ctx, GLuint dimensions, const gl_pixel_store_state *pack, GLsizei width,
                                  GLsizei height, GLsizei depth, GLenum format, GLenum type, GLvoid *pointer,
                                  const char *where);
const void *_vorn_map_validate_unpack_pbo(gl_context *ctx, GLuint dimensions, const gl_pixel_store_state *unpack,
                                          GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                                          const GLvoid *pointer, const char *where);

#endif
