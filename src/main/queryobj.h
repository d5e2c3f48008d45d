// Asynchronous query objects. The core keeps the names and the active query
// of each target; the driver counts, polls and waits.
#ifndef VORN_MAIN_QUERYOBJ_H
#define VORN_MAIN_QUERYOBJ_H

#include "main/mtypes.h"

struct gl_dispatch_table;
struct gl_driver_hooks;

// A driver's query record may begin with this one.
struct gl_query_record {
  GLenum Target;  // of the last glBeginQuery
  uint32_t Id;
  uint64_t Result;
  uint8_t Active;
  uint8_t Ready;
};

gl_query_record *_vorn_default_new_query_object(gl_context *ctx, GLuint id);
void _vorn_default_delete_query(gl_context *ctx, gl_query_record *q);
void _vorn_default_begin_query(gl_context *ctx, gl_query_record *q);
void _vorn_default_end_query(gl_context *ctx, gl_query_record *q);
void _vorn_default_check_query(gl_context *ctx, gl_query_record *q);
void _vorn_wait_query(gl_context *ctx, gl_query_record *q);

void _vorn_init_query_state(gl_context *ctx);
void _vorn_free_query_state(gl_context *ctx);
void _vorn_install_query_driver_defaults(gl_driver_hooks *driver);
void _vorn_install_query_entry_points(gl_dispatch_table *table);

void _vorn_GenQueries(GLsizei n, GLuint *ids);
void _vorn_DeleteQueries(GLsizei n, const GLuint *ids);
GLboolean _vorn_IsQuery(GLuint id);
void _vorn_BeginQuery(GLenum target, GLuint id);
void _vorn_EndQuery(GLenum target);
void _vorn_GetQueryiv(GLenum target, GLenum pname, GLint *params);
void _vorn_GetQueryObjectiv(GLuint id, GLenum pname, GLint *params);
void _vorn_GetQueryObjectuiv(GLuint id, GLenum pname, GLuint *params);
void _vorn_GetQueryObjecti64vEXT(GLuint id, GLenum pname, GLint64 *params);
void _vorn_GetQueryObjectui64vEXT(GLuint id, GLenum pname, GLuint64 *params);

#endif
