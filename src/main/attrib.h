// The server and client attribute stacks: glPushAttrib, glPopAttrib,
// glPushClientAttrib and glPopClientAttrib.
#ifndef VORN_MAIN_ATTRIB_H
#define VORN_MAIN_ATTRIB_H

#include "main/mtypes.h"
#include "vorn_gl/vorn_gl.h"

struct gl_dispatch_table;

// Node kinds of the client stack (the server stack uses the GL bits).
constexpr GLbitfield VORN_CLIENT_PACK_NODE = 0x100000;
constexpr GLbitfield VORN_CLIENT_UNPACK_NODE = 0x200000;
constexpr GLbitfield VORN_CLIENT_ARRAY_NODE = 0x2;

// A saved group; the node owns it and releases what it holds through
// release before deleting it.
struct gl_attrib_copy {
  virtual ~gl_attrib_copy() = default;
  virtual void release(gl_context *) {}
};

struct gl_attrib_node {
  GLbitfield Kind;
  gl_attrib_copy *Data;
  gl_attrib_node *Next;
};

void _vorn_init_attrib_stacks(gl_context *ctx);
void _vorn_free_attrib_stacks(gl_context *ctx);
void _vorn_install_attrib_entries(gl_dispatch_table *table);
// Puts a node at the head of the list; nothing is added (and data is
// released) when the node cannot be allocated.
void _vorn_push_attrib_node(gl_context *ctx, gl_attrib_node **head, GLbitfield kind, gl_attrib_copy *data);
void _vorn_copy_pixel_store_record(gl_context *ctx, gl_pixel_store_state *dst, const gl_pixel_store_state *src);

void _vorn_PushAttrib(GLbitfield mask);
void _vorn_PopAttrib();
void _vorn_PushClientAttrib(GLbitfield mask);
void _vorn_PopClientAttrib();

#endif
