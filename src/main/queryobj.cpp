// Query objects. Names live in the context's own table and are used only
// by the thread where the context is current; the table's lock covers
// each insertion, look-up and removal.
#include "main/queryobj.h"

#include <cstdlib>

#include "main/context.h"
#include "main/dd.h"
#include "main/dispatch.h"
#include "main/errors.h"
#include "main/hash.h"
#include "main/remap.h"
#include "main/state_entry.h"

namespace {

// The context's current-query field of a target whose extension is on, or
// null.
gl_query_record **current_for_target(gl_context *ctx, GLenum target) {
  const gl_extension_flags &ext = ctx->Extensions;
  gl_query_state &q = ctx->Query;
  // An extension that is off looks the same as an unknown target: GL_TIME_ELAPSED without
  // EXT_timer_query falls to null, and the callers answer GL_INVALID_ENUM. The result is the
  // address of the field, so glBeginQuery and glEndQuery can set or clear it through the pointer.
  switch (target) {
  case GL_SAMPLES_PASSED: return ext.ARB_occlusion_query ? &q.CurrentOcclusionObject : nullptr;
  case GL_TIME_ELAPSED: return ext.EXT_timer_query ? &q.CurrentTimerObject : nullptr;
  case GL_PRIMITIVES_GENERATED: return ext.EXT_transform_feedback ? &q.PrimitivesGenerated : nullptr;
  case GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN: return ext.EXT_transform_feedback ? &q.PrimitivesWritten : nullptr;
  default: return nullptr;
  }
}

// Name 0 is answered with null before the table is touched, so callers treat zero and unknown
// names alike.
gl_query_record *lookup(gl_context *ctx, GLuint id) {
  return id ? static_cast<gl_query_record *>(_vorn_HashLookup(ctx->Query.Objects, id)) : nullptr;
}

// Primitives queries are left out: an active GL_PRIMITIVES_GENERATED query does not stop
// glGenQueries or glDeleteQueries.
bool occlusion_or_timer_active(const gl_context *ctx) {
  return ctx->Query.CurrentOcclusionObject || ctx->Query.CurrentTimerObject;
}

// Must run before the current query changes, so that vertices stored earlier are not counted on
// the wrong side of the begin or end. Both callers run it ahead of their target checks, so a call
// refused for its target has still flushed and marked the depth state.
void prepare_query_state_change(gl_context *ctx) {
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_DEPTH;
}

// A record about to be freed must not stay reachable from the context.
void forget_record(gl_context *ctx, gl_query_record *q) {
  // Needed above all for the two primitives fields: names_call_allowed refuses a deletion while an
  // occlusion or timer query is current, but lets one through while a primitives query is.
  gl_query_state &state = ctx->Query;
  for (gl_query_record **field :
       {&state.CurrentOcclusionObject, &state.CurrentTimerObject, &state.PrimitivesGenerated, &state.PrimitivesWritten})
    if (*field == q)
      *field = nullptr;
  // The mode is cleared together with the pointer, so that no conditional-rendering mode outlives
  // its query.
  if (state.CondRenderQuery == q) {
    state.CondRenderQuery = nullptr;
    state.CondRenderMode = 0;
  }
}

// Called by _vorn_HashDeleteAll for the records left in the table, with the context as user data.
// The record goes back through the driver's hook because the driver's NewQueryObject allocated it,
// perhaps as a larger structure.
void delete_query_cb(uint32_t, void *data, void *user_data) {
  gl_context *ctx = static_cast<gl_context *>(user_data);
  ctx->Driver.DeleteQuery(ctx, static_cast<gl_query_record *>(data));
}

// The names and texts of the four glGetQueryObject forms.
struct object_getter {
  const char *invalid;  // with %d for the id
  const char *bad_pname;
};
constexpr object_getter getter_iv = {"glGetQueryObjectivARB(id=%d is invalid or active)",
                                     "glGetQueryObjectivARB(pname)"};
constexpr object_getter getter_uiv = {"glGetQueryObjectuivARB(id=%d is invalid or active)",
                                      "glGetQueryObjectuivARB(pname)"};
constexpr object_getter getter_i64v = {"glGetQueryObjectui64vARB(id=%d is invalid or active)",
                                       "glGetQueryObjecti64vARB(pname)"};
constexpr object_getter getter_ui64v = {"glGetQueryObjectuui64vARB(id=%d is invalid or active)",
                                        "glGetQueryObjectui64vARB(pname)"};

// The value of GL_QUERY_RESULT or GL_QUERY_RESULT_AVAILABLE; false after an
// error (nothing is then written).
bool get_query_object(GLuint id, GLenum pname, const object_getter &names, uint64_t *value) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return false;
  gl_query_record *q = lookup(ctx, id);
  // An active query has no final result yet, so both pnames are refused until glEndQuery clears
  // Active.
  if (!q || q->Active) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, names.invalid, int(id));
    return false;
  }
  switch (pname) {
  case GL_QUERY_RESULT:
    // The wait is skipped once Ready is set, so repeated reads of a finished query do not go back
    // to the driver.
    if (!q->Ready)
      ctx->Driver.WaitQuery(ctx, q);
    *value = q->Result;
    return true;
  case GL_QUERY_RESULT_AVAILABLE:
    // Polls once and does not wait. With the default hooks a begun query has Ready 0, glEndQuery
    // sets it to 1, and this then answers 1.
    if (!q->Ready)
      ctx->Driver.PollQueryResult(ctx, q);
    *value = q->Ready ? 1 : 0;
    return true;
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", names.bad_pname); return false;
  }
}

}  // namespace

// ---- driver defaults: a query is complete at its end, with a result of 0 ----

gl_query_record *_vorn_default_new_query_object(gl_context *, GLuint id) {
  // calloc leaves Target, Result and Active at zero. With Ready set to 1 below, a generated name
  // that was never begun reads as available with result 0.
  gl_query_record *q = static_cast<gl_query_record *>(calloc(1, sizeof(gl_query_record)));
  if (q) {
    q->Id = id;
    q->Ready = 1;
  }
  return q;
}
// Pairs with the calloc in _vorn_default_new_query_object; a driver that allocates its records in
// another way has to replace both hooks.
void _vorn_default_delete_query(gl_context *, gl_query_record *q) { free(q); }
void _vorn_default_begin_query(gl_context *, gl_query_record *) {}
// Result keeps the 0 that _vorn_BeginQuery stored.
void _vorn_default_end_query(gl_context *, gl_query_record *q) { q->Ready = 1; }
void _vorn_default_check_query(gl_context *, gl_query_record *) {}
// Nothing counts, so there is nothing to wait for; a query that is still
// active (reachable through conditional rendering) stays as it is.
void _vorn_wait_query(gl_context *, gl_query_record *) {}

void _vorn_install_query_driver_defaults(gl_driver_hooks *driver) {
  driver->NewQueryObject = _vorn_default_new_query_object;
  driver->DeleteQuery = _vorn_default_delete_query;
  driver->BeginQuery = _vorn_default_begin_query;
  driver->EndQuery = _vorn_default_end_query;
  driver->PollQueryResult = _vorn_default_check_query;
  driver->WaitQuery = _vorn_wait_query;
}

void _vorn_init_query_state(gl_context *ctx) {
  // The reset comes first, since it would otherwise wipe the pointer to the new table.
  ctx->Query = gl_query_state{};
  ctx->Query.Objects = _vorn_CreateHashTable();
}

void _vorn_free_query_state(gl_context *ctx) {
  // A null table means the state was never set up or has already been freed, so a second call does
  // nothing.
  if (!ctx->Query.Objects)
    return;
  // The records go before the table that holds them. The final reset then drops the current-query
  // pointers, which would dangle.
  _vorn_HashDeleteAll(ctx->Query.Objects, delete_query_cb, ctx);
  _vorn_DeleteHashTable(ctx->Query.Objects);
  ctx->Query = gl_query_state{};
}

// ---- entry points ----

// The refusals glGenQueries and glDeleteQueries share.
static bool names_call_allowed(gl_context *ctx, GLsizei n, const char *name) {
  // The first failing check decides the error: a negative n gives GL_INVALID_VALUE even while an
  // occlusion query is active. The caller passes its own GL name for the message.
  if (!_vorn_check_outside_begin_end(ctx))
    return false;
  if (n < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s(n < 0)", name);
    return false;
  }
  if (occlusion_or_timer_active(ctx)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", name);
    return false;
  }
  return true;
}

void _vorn_GenQueries(GLsizei n, GLuint *ids) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!names_call_allowed(ctx, n, "glGenQueriesARB"))
    return;
  if (n == 0 || !ids)
    return;
  // The names are a consecutive run: with n = 3 and first = 5 the caller gets 5, 6 and 7. A result
  // of 0 means that no such run is left.
  const GLuint first = _vorn_HashFindUnusedKeys(ctx->Query.Objects, GLuint(n));
  if (first == 0) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glGenQueriesARB");
    return;
  }
  for (GLsizei i = 0; i < n; i++) {
    // If a record cannot be allocated part-way, the names already made stay in the table and in
    // ids, and the rest of ids is not written.
    gl_query_record *q = ctx->Driver.NewQueryObject(ctx, first + GLuint(i));
    if (!q) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glGenQueriesARB");
      return;
    }
    ids[i] = first + GLuint(i);
    _vorn_HashInsert(ctx->Query.Objects, first + GLuint(i), q);
  }
}

void _vorn_DeleteQueries(GLsizei n, const GLuint *ids) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!names_call_allowed(ctx, n, "glDeleteQueriesARB"))
    return;
  for (GLsizei i = 0; i < n; i++) {
    // Zero, unknown names and repeats are skipped silently. For {4, 4} the second look-up finds
    // nothing, because the first pass has already removed name 4.
    gl_query_record *q = lookup(ctx, ids[i]);
    if (!q)
      continue;
    // The name and the context's pointers go before the record is freed, so nothing can reach it
    // afterwards.
    _vorn_HashRemove(ctx->Query.Objects, ids[i]);
    forget_record(ctx, q);
    ctx->Driver.DeleteQuery(ctx, q);
  }
}

GLboolean _vorn_IsQuery(GLuint id) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return GL_FALSE;
  return lookup(ctx, id) ? GL_TRUE : GL_FALSE;
}

void _vorn_BeginQuery(GLenum target, GLuint id) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  prepare_query_state_change(ctx);
  gl_query_record **current = current_for_target(ctx, target);
  if (!current) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBeginQueryARB(target)");
    return;
  }
  if (id == 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBeginQueryARB(id==0)");
    return;
  }
  // A second query on a busy target would leave the first active for
  // good, never to be ended or read.
  if (*current && (*current)->Active) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBeginQueryARB(query already active)");
    return;
  }
  // A name that glGenQueries did not hand out is accepted: its record is created and entered in
  // the table here.
  gl_query_record *q = lookup(ctx, id);
  if (!q) {
    q = ctx->Driver.NewQueryObject(ctx, id);
    if (!q) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glBeginQueryARB");
      return;
    }
    _vorn_HashInsert(ctx->Query.Objects, id, q);
  } else if (q->Active) {
    // Reached when the record is active under another target, for example id 7 begun for
    // GL_SAMPLES_PASSED and now for GL_TIME_ELAPSED. One record has one Target and one Result, so
    // it cannot serve both.
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBeginQueryARB(query already active)");
    return;
  }
  // A record can be begun again, so the old result and its Ready flag are cleared here. All fields
  // and the current pointer are set before the driver's hook sees the record.
  q->Target = target;
  q->Active = 1;
  q->Result = 0;
  q->Ready = 0;
  *current = q;
  ctx->Driver.BeginQuery(ctx, q);
}

void _vorn_EndQuery(GLenum target) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  prepare_query_state_change(ctx);
  gl_query_record **current = current_for_target(ctx, target);
  if (!current) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glEndQueryARB(target)");
    return;
  }
  // The target is released before the check, so it is free for a new query whatever the outcome.
  gl_query_record *q = *current;
  *current = nullptr;
  if (!q || !q->Active) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glEndQueryARB(no matching glBeginQueryARB)");
    return;
  }
  // From here on get_query_object accepts the id. Ready is left to the driver, which may set it in
  // EndQuery or later when polled or waited for.
  q->Active = 0;
  ctx->Driver.EndQuery(ctx, q);
}

void _vorn_GetQueryiv(GLenum target, GLenum pname, GLint *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  gl_query_record **current = current_for_target(ctx, target);
  if (!current) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetQueryARB(target)");
    return;
  }
  switch (pname) {
  // Matches the 64-bit Result field, whatever the target.
  case GL_QUERY_COUNTER_BITS: *params = 64; break;
  case GL_CURRENT_QUERY: *params = *current ? GLint((*current)->Id) : 0; break;
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetQueryivARB(pname)"); break;
  }
}

void _vorn_GetQueryObjectiv(GLuint id, GLenum pname, GLint *params) {
  uint64_t value;
  // Results too large for the type are capped, not wrapped: 3000000000 is returned as 2147483647.
  // After an error params is left untouched.
  if (get_query_object(id, pname, getter_iv, &value))
    *params = value > 0x7FFFFFFFu ? 0x7FFFFFFF : GLint(value);
}

void _vorn_GetQueryObjectuiv(GLuint id, GLenum pname, GLuint *params) {
  uint64_t value;
  if (get_query_object(id, pname, getter_uiv, &value))
    *params = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : GLuint(value);
}

void _vorn_GetQueryObjecti64vEXT(GLuint id, GLenum pname, GLint64 *params) {
  uint64_t value;
  if (get_query_object(id, pname, getter_i64v, &value))
    *params = GLint64(value);
}

void _vorn_GetQueryObjectui64vEXT(GLuint id, GLenum pname, GLuint64 *params) {
  uint64_t value;
  if (get_query_object(id, pname, getter_ui64v, &value))
    *params = value;
}

void _vorn_install_query_entry_points(gl_dispatch_table *table) {
  const struct {
    vorn_remap_index index;
    _glapi_proc fn;
  } entries[] = {
      {GenQueries_remap_index, reinterpret_cast<_glapi_proc>(_vorn_GenQueries)},
      {DeleteQueries_remap_index, reinterpret_cast<_glapi_proc>(_vorn_DeleteQueries)},
      {IsQuery_remap_index, reinterpret_cast<_glapi_proc>(_vorn_IsQuery)},
      {BeginQuery_remap_index, reinterpret_cast<_glapi_proc>(_vorn_BeginQuery)},
      {EndQuery_remap_index, reinterpret_cast<_glapi_proc>(_vorn_EndQuery)},
      {GetQueryiv_remap_index, reinterpret_cast<_glapi_proc>(_vorn_GetQueryiv)},
      {GetQueryObjectiv_remap_index, reinterpret_cast<_glapi_proc>(_vorn_GetQueryObjectiv)},
      {GetQueryObjectuiv_remap_index, reinterpret_cast<_glapi_proc>(_vorn_GetQueryObjectuiv)},
      {GetQueryObjecti64vEXT_remap_index, reinterpret_cast<_glapi_proc>(_vorn_GetQueryObjecti64vEXT)},
      {GetQueryObjectui64vEXT_remap_index, reinterpret_cast<_glapi_proc>(_vorn_GetQueryObjectui64vEXT)},
  };
  // The slots come from the remap table, so _vorn_remap_init has to run first; before that they
  // are all -1 and nothing would be installed. An entry the loader gave no slot is left out.
  for (const auto &entry : entries) {
    const int slot = _vorn_remap_slot(entry.index);
    if (slot >= 0)
      _vorn_set_dispatch_entry(table, slot, entry.fn);
  }
}
