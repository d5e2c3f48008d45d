// Fence sync objects (GL_ARB_sync): the record, its references and the
// driver defaults. The GL handle of a sync object is its record's address.
#ifndef VORN_MAIN_SYNCOBJ_H
#define VORN_MAIN_SYNCOBJ_H

#include <cstdint>

#include "main/mtypes.h"
#include "vorn_gl/vorn_gl.h"

// Drivers may allocate a larger record that begins with this one.
struct gl_sync_record {
  gl_sync_link Link;  // in the shared sync list; first, so a link is its record
  GLenum Type;        // GL_SYNC_FENCE
  GLuint Name;        // 1
  int32_t RefCount;   // under the shared mutex: the creation reference, +1 per wait or query
  uint8_t DeleteFlag;
  GLenum SyncCondition;
  GLbitfield Flags;
  uint8_t StatusFlag;  // bit 0: signalled
};

constexpr uint8_t VORN_SYNC_SIGNALED = 1;

void _vorn_retain_sync_object(gl_context *ctx, gl_sync_record *sync);
// Drops a reference; the last one unlinks the record and deletes it
// through the driver, outside the shared mutex.
void _vorn_release_sync_object(gl_context *ctx, gl_sync_record *sync);

// The module's init, free and installers are declared with the other
// modules' in main/state_modules.h and main/dispatch.h.

gl_sync_record *_vorn_default_new_sync_object(gl_context *ctx, GLenum type);
void _vorn_default_fence_sync(gl_context *ctx, gl_sync_record *sync, GLenum condition, GLbitfield flags);
void _vorn_default_delete_sync_object(gl_context *ctx, gl_sync_record *sync);
void _vorn_default_check_sync(gl_context *ctx, gl_sync_record *sync);
void _vorn_default_wait_sync(gl_context *ctx, gl_sync_record *sync, GLbitfield flags, GLuint64 timeout);

GLboolean _vorn_IsSync(GLsync sync);
void _vorn_DeleteSync(GLsync sync);
GLsync _vorn_FenceSync(GLenum condition, GLbitfield flags);
GLenum _vorn_ClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout);
void _vorn_WaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout);
void _vorn_GetSynciv(GLsync sync, GLenum pname, GLsizei bufSize, GLsizei *length, GLint *values);

#endif
