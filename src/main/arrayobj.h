// Vertex arrays and vertex array objects: the array record, the object that
// groups a context's arrays, reference counting and the object entry points.
#ifndef VORN_MAIN_ARRAYOBJ_H
#define VORN_MAIN_ARRAYOBJ_H

#include <pthread.h>

#include <cstdint>

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_buffer_record;

// One vertex array; also describes current values (Stride 0) and the
// immediate-mode store to the draw hook.
struct gl_client_array_state {
  GLint Size;
  GLenum Type;
  GLenum Format;  // GL_RGBA, or GL_BGRA for BGRA-ordered colours
  GLsizei user_stride;
  GLsizei Stride;      // effective byte step; 0: one element for all vertices
  const GLubyte *Ptr;  // address, or offset into Buffer when it has a name
  uint8_t enabled;
  uint8_t normalized;
  uint8_t integer;
  GLuint ElemSize;
  gl_buffer_record *Buffer;  // counted; the null buffer object for client memory
  GLuint MaxElem;
};

constexpr unsigned VORN_MAX_TEXCOORD_ARRAYS = 8;
constexpr unsigned VORN_GENERIC_ARRAYS = 16;

struct gl_vertex_array_object {
  GLuint Name;
  int32_t RefCount;
  pthread_mutex_t Mutex;  // guards RefCount
  uint8_t arb_object;     // from glGenVertexArrays: arrays only from buffers
  gl_client_array_state Vertex;
  gl_client_array_state Weight;
  gl_client_array_state Normal;
  gl_client_array_state Color;
  gl_client_array_state SecondaryColor;
  gl_client_array_state FogCoord;
  gl_client_array_state Index;
  gl_client_array_state EdgeFlag;
  gl_client_array_state TexCoord[VORN_MAX_TEXCOORD_ARRAYS];
  gl_client_array_state PointSize;
  gl_client_array_state Attrib[VORN_GENERIC_ARRAYS];
  uint32_t _Enabled;  // generic array i is bit 16 + i
  GLuint _MaxElement;
};

// Bits of the array change mask (gl_array_state::NewState).
constexpr GLbitfield VERT_BIT_POS = 0x1;
constexpr GLbitfield VERT_BIT_NORMAL = 0x4;
constexpr GLbitfield VERT_BIT_COLOR0 = 0x8;
constexpr GLbitfield VERT_BIT_COLOR1 = 0x10;
constexpr GLbitfield VERT_BIT_FOG = 0x20;
constexpr GLbitfield VERT_BIT_COLOR_INDEX = 0x40;
constexpr GLbitfield VERT_BIT_EDGEFLAG = 0x80;
constexpr GLbitfield VERT_BIT_TEX0 = 0x100;
constexpr GLbitfield VERT_BIT_GENERIC0 = 0x10000;

// The array an enabled-mask bit names (0 vertex, 1 weight, ..., 7 edge
// flag, 8-15 texture coordinates, 16-31 generic), or null.
gl_client_array_state *_vorn_array_object_array(gl_vertex_array_object *obj, unsigned index);

gl_vertex_array_object *_vorn_alloc_array_object(gl_context *ctx, GLuint name);
void _vorn_free_array_object(gl_context *ctx, gl_vertex_array_object *obj);
void _vorn_set_array_object_ref(gl_context *ctx, gl_vertex_array_object **ptr, gl_vertex_array_object *obj);
void _vorn_init_array_objects(gl_context *ctx);
void _vorn_free_array_objects(gl_context *ctx);
// Points every array of obj that lives in buffer at the null buffer object.
void _vorn_unbind_buffer_from_arrays(gl_context *ctx, gl_vertex_array_object *obj, gl_buffer_record *buffer);
void _vorn_dump_array_object(gl_context *ctx);
void _vorn_clone_client_array(gl_context *ctx, gl_client_array_state *dst, const gl_client_array_state *src);

void _vorn_GenVertexArraysAPPLE(GLsizei n, GLuint *names);
void _vorn_GenVertexArrays(GLsizei n, GLuint *names);
void _vorn_BindVertexArrayAPPLE(GLuint name);
void _vorn_BindVertexArray(GLuint name);
void _vorn_DeleteVertexArraysAPPLE(GLsizei n, const GLuint *names);
GLboolean _vorn_IsVertexArrayAPPLE(GLuint name);

#endif
