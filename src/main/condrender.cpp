// Conditional rendering: draws are skipped while the occlusion query the
// application named counted no samples.
#include "main/condrender.h"

#include "main/context.h"
#include "main/dd.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/hash.h"
#include "main/queryobj.h"
#include "main/state_entry.h"
#include "main/state_modules.h"

// Lets an application make draws depend on an occlusion query: begin stores the query record and
// mode in ctx->Query, end clears them, and the check turns the stored result into a draw-or-skip
// answer. A non-null CondRenderQuery doubles as the "active" flag, so begin refuses to nest and
// end refuses to run alone.
void _vorn_BeginConditionalRenderNV(GLuint id, GLenum mode) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gl_query_state &state = ctx->Query;
  if (!ctx->Extensions.NV_conditional_render || state.CondRenderQuery) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBeginConditionalRender()");
    return;
  }
  // The range test works because the four query modes have consecutive enum values.
  if (mode < GL_QUERY_WAIT || mode > GL_QUERY_BY_REGION_NO_WAIT) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBeginConditionalRender(mode=%s)", _vorn_enum_to_string(mode));
    return;
  }
  // Id 0 skips the lookup and ends in the same error as an unknown name.
  gl_query_record *q = id ? static_cast<gl_query_record *>(_vorn_HashLookup(state.Objects, id)) : nullptr;
  if (!q) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glBeginConditionalRender(bad queryId=%u)", id);
    return;
  }
  if (q->Target != GL_SAMPLES_PASSED) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBeginConditionalRender()");
    return;
  }
  state.CondRenderQuery = q;
  state.CondRenderMode = mode;
  if (ctx->Driver.BeginConditionalRender)
    ctx->Driver.BeginConditionalRender(ctx, q, mode);
}

void _vorn_EndConditionalRenderNV() {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  _vorn_flush_stored_vertices(ctx);
  gl_query_state &state = ctx->Query;
  if (!ctx->Extensions.NV_conditional_render || !state.CondRenderQuery) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glEndConditionalRender()");
    return;
  }
  // The hook is given the query, so it runs before the pointer is cleared.
  if (ctx->Driver.EndConditionalRender)
    ctx->Driver.EndConditionalRender(ctx, state.CondRenderQuery);
  state.CondRenderQuery = nullptr;
  state.CondRenderMode = 0;
}

bool _vorn_check_conditional_render(gl_context *ctx) {
  gl_query_record *q = ctx->Query.CondRenderQuery;
  if (!q)
    return true;
  switch (ctx->Query.CondRenderMode) {
  case GL_QUERY_WAIT:
  case GL_QUERY_BY_REGION_WAIT:
    if (!q->Ready)
      ctx->Driver.WaitQuery(ctx, q);
    return q->Result != 0;
  case GL_QUERY_NO_WAIT:
  // Without waiting, an unfinished query counts as visible: not ready draws, ready with 0 samples
  // skips, ready with 5 draws.
  case GL_QUERY_BY_REGION_NO_WAIT: return q->Ready ? q->Result != 0 : true;
  default:
    _vorn_report_internal_problem(ctx, "Bad cond render mode %s in  _vorn_check_conditional_render()",
                                  _vorn_enum_to_string(ctx->Query.CondRenderMode));
    return true;
  }
}
