// Feedback and selection. Both buffers are the application's: a word is
// stored only while its counter is below the size, but the counter always
// advances, so glRenderMode can tell an overflow afterwards.
#include "main/feedback.h"

#include "main/context.h"
#include "main/dispatch.h"
#include "main/mtypes.h"
#include "main/state_modules.h"
#include "main/state_entry.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// Turns rendering into data for the application: vertices become feedback words, and hits become
// selection records. The application sets a buffer, enters the mode with glRenderMode and draws;
// rendering code reports through _vorn_write_feedback_vertex or _vorn_select_update_hit_depth, and
// the next glRenderMode call returns the result and clears the counters. A hit only widens a
// pending depth range, and its record is written when the name stack is about to change or the
// mode is left. Stored vertices are flushed before buffers, names or modes are switched, so they
// are handled under the state they were issued in.
constexpr uint32_t FB_Z = 0x1, FB_W = 0x2, FB_COLOR = 0x4, FB_TEXCOORD = 0x8;
// A push onto a stack that already holds 64 names is refused, so the highest index written is 63.
constexpr unsigned MAX_NAME_STACK_DEPTH = 64;

struct feedback_layout {
  GLenum type;
  uint32_t mask;
};
// x and y have no bit because every layout has them. The words per vertex follow from the mask:
// GL_3D_COLOR takes 2 + 1 + 4 = 7, GL_4D_COLOR_TEXTURE 2 + 1 + 1 + 4 + 4 = 12.
constexpr feedback_layout feedback_layouts[] = {
    {GL_2D, 0},
    {GL_3D, FB_Z},
    {GL_3D_COLOR, FB_Z | FB_COLOR},
    {GL_3D_COLOR_TEXTURE, FB_Z | FB_COLOR | FB_TEXCOORD},
    {GL_4D_COLOR_TEXTURE, FB_Z | FB_W | FB_COLOR | FB_TEXCOORD},
};

void feedback_token(gl_context *ctx, GLfloat value) {
  gl_feedback_state &fb = ctx->Feedback;
  if (fb.Count < fb.BufferSize)
    fb.Buffer[fb.Count] = value;
  // The counter sticks at its largest value. Wrapping to 0 would hide the overflow and start
  // storing at the front of the buffer again.
  if (fb.Count != UINT32_MAX)
    ++fb.Count;
}

void select_word(gl_context *ctx, GLuint value) {
  gl_selection_state &s = ctx->Select;
  if (s.BufferCount < s.BufferSize)
    s.Buffer[s.BufferCount] = value;
  if (s.BufferCount != UINT32_MAX)
    ++s.BufferCount;
}

// A window depth in [0, 1] as a hit-record word; 1.0 saturates instead of
// wrapping to 0.
GLuint depth_word(GLfloat z) {
  const double scaled = static_cast<double>(z) * 4294967296.0;
  // The negated test also catches a NaN, which becomes 0 like zero and negative depths. In range,
  // 0.5 gives 2147483648.
  if (!(scaled > 0.0))
    return 0;
  if (scaled >= 4294967295.0)
    return UINT32_MAX;
  return static_cast<GLuint>(scaled);
}

// The range starts inverted, so the first depth in [0, 1] becomes both limits: 0.3 lowers the
// minimum from 1 and raises the maximum from 0.
void reset_hit(gl_selection_state &s) {
  s.HitFlag = 0;
  s.HitMinZ = 1.0f;
  s.HitMaxZ = 0.0f;
}

// A record is the name count, the two depths and the names from the bottom of the stack up. With 5
// and 9 on the stack it is the five words 2, min, max, 5, 9. Hits rises even if the words did not
// fit.
void write_hit_record(gl_context *ctx) {
  gl_selection_state &s = ctx->Select;
  select_word(ctx, s.NameStackDepth);
  select_word(ctx, depth_word(s.HitMinZ));
  select_word(ctx, depth_word(s.HitMaxZ));
  for (uint32_t i = 0; i < s.NameStackDepth; ++i)
    select_word(ctx, s.NameStack[i]);
  ++s.Hits;
  // Without this the next name change would write the same hit again.
  s.HitFlag = 0;
  s.HitMinZ = 1.0f;
  s.HitMaxZ = -1.0f;
}

void flush(gl_context *ctx) { _vorn_flush_stored_vertices(ctx); }

// The common start of the name-stack changes in GL_SELECT mode.
void begin_name_change(gl_context *ctx) {
  // Stored vertices may still cause hits, and those belong to the names as they are before the
  // change.
  flush(ctx);
  ctx->NewState |= _NEW_RENDERMODE;
  if (ctx->Select.HitFlag)
    write_hit_record(ctx);
}

// The checks glFeedbackBuffer and glSelectBuffer share: refused inside
// glBegin/glEnd, while in the mode the buffer serves, or with a negative size.
bool buffer_replaceable(gl_context *ctx, GLenum mode, GLsizei size, const char *func) {
  if (!_vorn_check_outside_begin_end(ctx))
    return false;
  // The active mode still has a count and perhaps an overflow to report, which a new buffer would
  // wipe out.
  if (ctx->RenderMode == mode) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", func);
    return false;
  }
  if (size < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s(size<0)", func);
    return false;
  }
  return true;
}

}  // namespace

void _vorn_init_feedback_state(gl_context *ctx) {
  ctx->RenderMode = GL_RENDER;
  ctx->Feedback = gl_feedback_state{};
  // The cleared TypeMask of 0 is the mask GL_2D has in the layout table, so type and mask agree
  // from the start.
  ctx->Feedback.Type = GL_2D;
  ctx->Select = gl_selection_state{};
  reset_hit(ctx->Select);
}

// The order of the groups is fixed and the mask only leaves some out, so color and texcoord are
// read only if the type asks for them.
void _vorn_write_feedback_vertex(gl_context *ctx, const GLfloat win[4], const GLfloat color[4],
                                 const GLfloat texcoord[4]) {
  const uint32_t mask = ctx->Feedback.TypeMask;
  feedback_token(ctx, win[0]);
  feedback_token(ctx, win[1]);
  if (mask & FB_Z)
    feedback_token(ctx, win[2]);
  if (mask & FB_W)
    feedback_token(ctx, win[3]);
  if (mask & FB_COLOR)
    for (int i = 0; i < 4; ++i)
      feedback_token(ctx, color[i]);
  if (mask & FB_TEXCOORD)
    for (int i = 0; i < 4; ++i)
      feedback_token(ctx, texcoord[i]);
}

void _vorn_select_update_hit_depth(gl_context *ctx, GLfloat z) {
  gl_selection_state &s = ctx->Select;
  s.HitFlag = 1;
  // A NaN passes this negated test and becomes the minimum, while the test for the maximum ignores
  // it.
  if (!(z >= s.HitMinZ))
    s.HitMinZ = z;
  if (z > s.HitMaxZ)
    s.HitMaxZ = z;
}

void _vorn_FeedbackBuffer(GLsizei size, GLenum type, GLfloat *buffer) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!buffer_replaceable(ctx, GL_FEEDBACK, size, "glFeedbackBuffer"))
    return;
  if (!buffer) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glFeedbackBuffer(buffer==NULL)");
    // With size 0 no later word is stored through the old pointer.
    ctx->Feedback.BufferSize = 0;
    return;
  }
  const feedback_layout *layout = nullptr;
  for (const feedback_layout &l : feedback_layouts)
    if (l.type == type)
      layout = &l;
  // The type is checked before anything changes, so a bad one leaves the previous buffer in use.
  if (!layout) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glFeedbackBuffer");
    return;
  }
  flush(ctx);
  ctx->NewState |= _NEW_RENDERMODE;
  gl_feedback_state &fb = ctx->Feedback;
  fb.Type = type;
  fb.TypeMask = layout->mask;
  fb.BufferSize = static_cast<uint32_t>(size);
  fb.Buffer = buffer;
  fb.Count = 0;
}

void _vorn_SelectBuffer(GLsizei size, GLuint *buffer) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // A negative size would let hit records run past the application's buffer.
  if (!buffer_replaceable(ctx, GL_SELECT, size, "glSelectBuffer"))
    return;
  flush(ctx);
  ctx->NewState |= _NEW_RENDERMODE;
  gl_selection_state &s = ctx->Select;
  s.Buffer = buffer;
  // A null buffer counts as size 0, so select_word never writes through it.
  s.BufferSize = buffer ? static_cast<uint32_t>(size) : 0;
  s.BufferCount = 0;
  reset_hit(s);
}

GLint _vorn_RenderMode(GLenum mode) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return 0;
  // The old mode is still set here, so the last stored vertices count towards its result.
  flush(ctx);
  ctx->NewState |= _NEW_RENDERMODE;
  GLint result = 0;
  switch (ctx->RenderMode) {
  case GL_FEEDBACK: {
    gl_feedback_state &fb = ctx->Feedback;
    // A full buffer is not an overflow: 100 words in a buffer of 100 return 100, and one more word
    // makes the result -1.
    result = fb.Count > fb.BufferSize ? -1 : static_cast<GLint>(fb.Count);
    fb.Count = 0;
    break;
  }
  case GL_SELECT: {
    gl_selection_state &s = ctx->Select;
    // No name change follows the last primitives, so their hit is still pending and must be
    // written before the words are counted.
    if (s.HitFlag)
      write_hit_record(ctx);
    result = s.BufferCount > s.BufferSize ? -1 : static_cast<GLint>(s.Hits);
    s.BufferCount = 0;
    s.Hits = 0;
    s.NameStackDepth = 0;
    break;
  }
  default: break;
  }
  if (mode != GL_RENDER && mode != GL_FEEDBACK && mode != GL_SELECT) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glRenderMode");
    return 0;
  }
  if ((mode == GL_SELECT && ctx->Select.BufferSize == 0) || (mode == GL_FEEDBACK && ctx->Feedback.BufferSize == 0))
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glRenderMode");
  ctx->RenderMode = mode;
  if (ctx->Driver.RenderMode)
    ctx->Driver.RenderMode(ctx, mode);
  return result;
}

void _vorn_PassThrough(GLfloat token) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (ctx->RenderMode != GL_FEEDBACK)
    return;
  // The marker has to land after the vertices issued before it.
  flush(ctx);
  feedback_token(ctx, static_cast<GLfloat>(GL_PASS_THROUGH_TOKEN));
  feedback_token(ctx, token);
}

void _vorn_InitNames() {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  flush(ctx);
  // The pending hit is written with the old names, before the stack is emptied.
  if (ctx->RenderMode == GL_SELECT && ctx->Select.HitFlag)
    write_hit_record(ctx);
  ctx->NewState |= _NEW_RENDERMODE;
  ctx->Select.NameStackDepth = 0;
  reset_hit(ctx->Select);
}

void _vorn_LoadName(GLuint name) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (ctx->RenderMode != GL_SELECT)
    return;
  // Tested before begin_name_change, so a refused load writes no record. glPushName and glPopName
  // test after it, and there a pending hit is recorded even when the call fails.
  if (ctx->Select.NameStackDepth == 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glLoadName");
    return;
  }
  begin_name_change(ctx);
  ctx->Select.NameStack[ctx->Select.NameStackDepth - 1] = name;
}

void _vorn_PushName(GLuint name) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (ctx->RenderMode != GL_SELECT)
    return;
  begin_name_change(ctx);
  gl_selection_state &s = ctx->Select;
  if (s.NameStackDepth >= MAX_NAME_STACK_DEPTH) {
    _vorn_report_gl_error(ctx, GL_STACK_OVERFLOW, "glPushName");
    return;
  }
  s.NameStack[s.NameStackDepth++] = name;
}

void _vorn_PopName() {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (ctx->RenderMode != GL_SELECT)
    return;
  begin_name_change(ctx);
  gl_selection_state &s = ctx->Select;
  if (s.NameStackDepth == 0) {
    _vorn_report_gl_error(ctx, GL_STACK_UNDERFLOW, "glPopName");
    return;
  }
  --s.NameStackDepth;
}

void _vorn_install_feedback_entry_points(gl_dispatch_table *table) {
  _vorn_set_dispatch(table, VORN_SLOT_glFeedbackBuffer, _vorn_FeedbackBuffer);
  _vorn_set_dispatch(table, VORN_SLOT_glSelectBuffer, _vorn_SelectBuffer);
  _vorn_set_dispatch(table, VORN_SLOT_glRenderMode, _vorn_RenderMode);
  _vorn_set_dispatch(table, VORN_SLOT_glInitNames, _vorn_InitNames);
  _vorn_set_dispatch(table, VORN_SLOT_glLoadName, _vorn_LoadName);
  _vorn_set_dispatch(table, VORN_SLOT_glPassThrough, _vorn_PassThrough);
  _vorn_set_dispatch(table, VORN_SLOT_glPopName, _vorn_PopName);
  _vorn_set_dispatch(table, VORN_SLOT_glPushName, _vorn_PushName);
}
