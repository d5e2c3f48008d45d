// The rasterizer record: state changes are only collected; the derived
// state is rebuilt the first time something is drawn after them.
#include <cstdlib>
#include <new>

#include "program/program.h"
#include "program/prog_statevars.h"
#include "swrast/swrast.h"

namespace {

// The named bits are tested with & against the new_state that callers hand to _swrast_invalidate,
// so each must keep the value the callers use for that group of state.
constexpr GLbitfield NEW_COLOR = 0x20;
constexpr GLbitfield NEW_HINT = 0x200;
constexpr GLbitfield NEW_LINE = 0x800;
constexpr GLbitfield NEW_POINT = 0x2000;
constexpr GLbitfield NEW_POLYGON = 0x4000;
constexpr GLbitfield NEW_TEXTURE = 0x40000;
constexpr GLbitfield NEW_PROGRAM = 0x8000000;
// Colour, depth, fog, hint, light, polygon, scissor, stencil, texture,
// viewport, render mode, buffers, program and program constants.
constexpr GLuint TRI_DIRTY_MASK = 0x29974760;
// Lines and points add one bit each to the triangle mask. A change of NEW_LINE alone therefore
// sends only the line function back to validation and leaves the chosen triangle and point
// functions in place.
constexpr GLuint LINE_DIRTY_MASK = TRI_DIRTY_MASK | NEW_LINE;
constexpr GLuint POINT_DIRTY_MASK = TRI_DIRTY_MASK | NEW_POINT;
static_assert(LINE_DIRTY_MASK == 0x29974f60 && POINT_DIRTY_MASK == 0x29976760);
// The eleventh state change since the last refresh passes this limit. From then on everything
// counts as dirty and further changes are not looked at until the next refresh.
constexpr GLuint SATURATE_AFTER = 10;

// True when a secondary colour has to be added to the primary one, either because colour sum is on
// or because lighting keeps the specular part separate.
bool separate_specular(const gl_context *ctx) {
  return ctx->Fog.ColorSumEnabled ||
         (ctx->Light.Enabled && ctx->Light.Model.ColorControl == GL_SEPARATE_SPECULAR_COLOR);
}

// The cast relies on the gl_program sitting at the very start of a fragment_program_record. Null
// means that no fragment program is in use.
const fragment_program_record *current_fragment_program(const gl_context *ctx) {
  const gl_program *p = ctx->FragmentProgram._Current;
  return p ? reinterpret_cast<const fragment_program_record *>(p) : nullptr;
}

bool viewport_outside(const gl_context *ctx, const gl_framebuffer_record *fb) {
  const gl_viewport_state &v = ctx->Viewport;
  // The sums are made in 64 bits because X + Width can pass the range of a GLint. With a
  // framebuffer 640 wide, X = 600 and Width = 100 give 700 > 640, so the viewport counts as
  // outside.
  const int64_t w = fb->Width, h = fb->Height;
  return v.X < 0 || int64_t(v.X) + v.Width > w || v.Y < 0 || int64_t(v.Y) + v.Height > h;
}

// Reads sw->fog_on, so choose_fog has to run first when both are due. A result of 0 means that no
// per-fragment step is needed, which copy_fast takes as leave to copy whole rows.
GLuint compute_raster_ops(const gl_context *ctx, const sw_rasterizer_context *sw) {
  GLuint ops = 0;
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  if (ctx->Color.AlphaEnabled)
    ops |= RASTER_ALPHA;
  if (ctx->Color.BlendEnabled)
    ops |= RASTER_BLEND;
  if (ctx->Depth.Test)
    ops |= RASTER_DEPTH;
  if (sw->fog_on)
    ops |= RASTER_FOG;
  if (ctx->Color.LogicOpInEffect)
    ops |= RASTER_LOGICOP;
  // A viewport that reaches past the framebuffer can produce fragments outside it, so they need
  // clipping even with the scissor test off.
  if (ctx->Scissor.Enabled || (fb && viewport_outside(ctx, fb)))
    ops |= RASTER_CLIP;
  if (ctx->Stencil.EnabledInEffect)
    ops |= RASTER_STENCIL;
  // One masked channel is enough for RASTER_COLORMASK, but a buffer counts as off when its four
  // channels are masked. Such a buffer is handled like a draw buffer count other than 1, through
  // RASTER_MULTIBUF.
  bool some_buffer_off = false;
  for (GLuint b = 0; b < ctx->Const.MaxDrawBuffers && b < MAX_DRAW_BUFFERS; b++) {
    const uint8_t *m = ctx->Color.ColorMask[b];
    if (!m[0] || !m[1] || !m[2] || !m[3])
      ops |= RASTER_COLORMASK;
    if (!m[0] && !m[1] && !m[2] && !m[3])
      some_buffer_off = true;
  }
  if ((fb && fb->DrawBufferCount != 1) || some_buffer_off)
    ops |= RASTER_MULTIBUF;
  if (ctx->Query.CurrentOcclusionObject)
    ops |= RASTER_OCCLUSION;
  if (ctx->Texture._EnabledUnits)
    ops |= RASTER_TEXTURE;
  if (ctx->FragmentProgram._Current)
    ops |= RASTER_FRAGPROG;
  if (ctx->ATIFragmentShader._Enabled)
    ops |= RASTER_ATIFS;
  return ops;
}

// Builds the list of attributes to interpolate, from the program's inputs if there is one and
// otherwise from the fixed-function state. It uses fog_on, so it must follow choose_fog.
void choose_live_attribs(gl_context *ctx, sw_rasterizer_context *sw) {
  GLuint mask;
  if (const gl_program *fp = ctx->FragmentProgram._Current)
    mask = fp->InputsRead & ~1u;
  else if (ctx->ATIFragmentShader._Enabled)
    mask = ~0u;
  else
    mask = (separate_specular(ctx) ? 1u << FRAG_ATTRIB_COL1 : 0) | (sw->fog_on ? 1u << FRAG_ATTRIB_FOGC : 0) |
           (ctx->Texture._EnabledUnits << FRAG_ATTRIB_TEX0);
  // The ATI shader case sets 32 bits, so the mask is cut to the attributes that exist before it
  // indexes anything.
  mask &= (1u << FRAG_ATTRIB_MAX) - 1;
  sw->live_attrib_mask = mask;
  sw->live_attrib_count = 0;
  for (GLuint a = 0; a < FRAG_ATTRIB_MAX; a++) {
    if (!(mask & (1u << a)))
      continue;
    // The list is packed in ascending order: a mask with bits 2 and 5 gives live_attribs = {2, 5}
    // and a count of 2. Users can walk the list without testing bits.
    sw->live_attribs[sw->live_attrib_count++] = a;
    // Only the two colours follow the shade model. Other attributes stay smooth even under
    // GL_FLAT.
    sw->attrib_shading[a] = (a == FRAG_ATTRIB_COL0 || a == FRAG_ATTRIB_COL1) ? ctx->Light.ShadeModel : GL_SMOOTH;
  }
}

// A program with the ARB target decides about fog through its own FogOption, and Fog.Enabled is
// then ignored. Without such a program the fixed-function switch and mode apply. With fog off,
// fog_mode keeps its old value and means nothing.
void choose_fog(gl_context *ctx, sw_rasterizer_context *sw) {
  sw->fog_on = 0;
  const gl_program *p = ctx->FragmentProgram._Current;
  if (p && p->Target == GL_FRAGMENT_PROGRAM_ARB) {
    const GLenum option = current_fragment_program(ctx)->FogOption;
    if (option) {
      sw->fog_on = 1;
      sw->fog_mode = option;
    }
  } else if (ctx->Fog.Enabled) {
    sw->fog_on = 1;
    sw->fog_mode = ctx->Fog.Mode;
  }
}

// Tells whether a texture combiner in use takes the primary colour as a source. Units without a
// current combiner are skipped.
bool combine_reads_primary(const gl_context *ctx) {
  const GLuint units = ctx->Const.MaxTextureUnits < MAX_COMBINED_TEXTURE_IMAGE_UNITS ? ctx->Const.MaxTextureUnits
                                                                                     : MAX_COMBINED_TEXTURE_IMAGE_UNITS;
  for (GLuint u = 0; u < units; u++) {
    const gl_tex_combine_record *c = ctx->Texture.Unit[u]._CurrentCombine;
    if (!c)
      continue;
    // Source slots past _NumArgsRGB or _NumArgsA are not part of the combiner's function, so a
    // GL_PRIMARY_COLOR left there must not count.
    for (GLuint j = 0; j < 4; j++)
      if ((j < c->_NumArgsRGB && c->SourceRGB[j] == GL_PRIMARY_COLOR) ||
          (j < c->_NumArgsA && c->SourceA[j] == GL_PRIMARY_COLOR))
        return true;
  }
  return false;
}

// Both the loop that clears sample_fn and the one that refills it take their limit from here, so
// that a cleared slot is one that also gets filled again.
GLuint sampler_units(const gl_context *ctx) {
  return ctx->Const.MaxTextureImageUnits < 16 ? ctx->Const.MaxTextureImageUnits : 16;
}

}  // namespace

// Returns false with nothing left allocated and ctx unchanged if memory runs out. The zero fill
// from calloc matters: hooks, counters and zoom_arrays start as null or 0 and are tested or freed
// in that state.
bool _swrast_create_context(gl_context *ctx) {
  auto *sw = static_cast<sw_rasterizer_context *>(calloc(1, sizeof(sw_rasterizer_context)));
  if (!sw)
    return false;
  // With every bit set, the first refresh computes the whole derived state.
  sw->dirty_bits = ~0u;
  sw->point_dirty_mask = POINT_DIRTY_MASK;
  sw->line_dirty_mask = LINE_DIRTY_MASK;
  sw->tri_dirty_mask = TRI_DIRTY_MASK;
  sw->vertex_fog_ok = sw->pixel_fog_ok = 1;
  sw->pick_point = _swrast_pick_point_func;
  sw->pick_line = _swrast_pick_line_func;
  sw->pick_triangle = _swrast_pick_triangle_func;
  // The drawing slots start at the validators, so the first primitive of each kind triggers the
  // refresh and the choice of a real function.
  sw->draw_point_fn = _swrast_validate_then_point;
  sw->draw_line_fn = _swrast_validate_then_line;
  sw->draw_triangle_fn = _swrast_validate_then_triangle;
  sw->blend_fn = _swrast_validate_then_blend;
  // Nothing can be added to dirty_bits while it is full, so changes are ignored until
  // _swrast_refresh_derived_state installs the collector.
  sw->on_state_change = _swrast_ignore_state_change;
  sw->span_arrays = static_cast<sw_span_arrays *>(malloc(sizeof(sw_span_arrays)));
  const size_t scratch_bytes = size_t(ctx->Const.MaxTextureImageUnits) * SW_MAX_SPAN * 4 * sizeof(float);
  // malloc(0) may return null, which the check below would take for lack of memory. One byte is
  // asked for instead when there are no texture image units.
  sw->texel_scratch = static_cast<float *>(malloc(scratch_bytes ? scratch_bytes : 1));
  // One test covers both blocks, since free accepts null for the one that failed.
  if (!sw->span_arrays || !sw->texel_scratch) {
    free(sw->span_arrays);
    free(sw->texel_scratch);
    free(sw);
    return false;
  }
  // span_arrays comes from malloc, so the colour type and pointer need a starting value. copy_rgba
  // switches them to float and puts this same pair back when it is done.
  sw->span_arrays->color_type = GL_UNSIGNED_BYTE;
  sw->span_arrays->color = sw->span_arrays->color8;
  sw->point_batch.prim = GL_POINT;
  // Batched points share the arrays of sw and own none themselves, so they are freed once, through
  // span_arrays.
  sw->point_batch.arrays = sw->span_arrays;
  ctx->swrast_context = sw;
  return true;
}

void _swrast_destroy_context(gl_context *ctx) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  if (!sw)
    return;
  free(sw->span_arrays);
  free(sw->zoom_arrays);
  free(sw->texel_scratch);
  _vorn_batch_machine_destroy(sw->program_batch);
  free(sw);
  // Cleared so that _swrast_invalidate and a second destroy find null and do nothing.
  ctx->swrast_context = nullptr;
}

sw_rasterizer_context *_swrast_get_context(gl_context *ctx) { return ctx->swrast_context; }

// Goes through on_state_change, which is either the collector or, while everything is already
// dirty, the function that ignores the change.
void _swrast_invalidate(gl_context *ctx, GLbitfield new_state) {
  if (sw_rasterizer_context *sw = ctx->swrast_context)
    sw->on_state_change(ctx, new_state);
}

void _swrast_ignore_state_change(gl_context *, GLbitfield) {}

// Records the change and puts the affected slots back to their validators. No derived value is
// computed here, so many changes between two draws cost one refresh.
void _swrast_collect_new_state(gl_context *ctx, GLbitfield new_state) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  sw->dirty_bits |= new_state;
  if (++sw->dirty_calls > SATURATE_AFTER) {
    sw->dirty_bits = ~0u;
    sw->on_state_change = _swrast_ignore_state_change;
    // This is the last change that will be looked at before the next refresh, so it has to reset
    // all slots, not just those named by the caller.
    new_state = ~0u;
  }
  if (new_state & sw->tri_dirty_mask)
    sw->draw_triangle_fn = _swrast_validate_then_triangle;
  if (new_state & sw->line_dirty_mask)
    sw->draw_line_fn = _swrast_validate_then_line;
  if (new_state & sw->point_dirty_mask)
    sw->draw_point_fn = _swrast_validate_then_point;
  if (new_state & NEW_COLOR)
    sw->blend_fn = _swrast_validate_then_blend;
  // The old choices may not fit the new textures. They are filled again by
  // _swrast_choose_unit_samplers, which the refresh runs because NEW_TEXTURE is now in dirty_bits.
  if (new_state & NEW_TEXTURE)
    for (GLuint u = 0; u < sampler_units(ctx); u++)
      sw->sample_fn[u] = nullptr;
}

void _swrast_choose_unit_samplers(gl_context *ctx) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  if (!sw)
    return;
  for (GLuint u = 0; u < sampler_units(ctx); u++)
    sw->sample_fn[u] = _swrast_choose_texture_sample_func(ctx, ctx->Texture.Unit[u]._Current);
}

// Recomputes just the values whose source bits are dirty. The order matters: choose_fog sets
// fog_on before compute_raster_ops and choose_live_attribs read it.
void _swrast_refresh_derived_state(gl_context *ctx) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  const GLuint d = sw->dirty_bits;
  // The first validator to run clears the bits, so the validators of the other primitive kinds can
  // call this again at almost no cost.
  if (!d)
    return;
  if (d & NEW_POLYGON) {
    sw->cull_sign = 0.0f;
    if (ctx->Polygon.CullFlag) {
      if (ctx->Polygon.CullFaceMode == GL_FRONT)
        sw->cull_sign = 1.0f;
      else if (ctx->Polygon.CullFaceMode == GL_BACK)
        sw->cull_sign = -1.0f;
    }
    sw->facing_sign = ctx->Polygon.FrontFace == GL_CW ? -1.0f : 1.0f;
  }
  // Fog is worked out per fragment if vertex fog is not allowed, if a fragment program runs, or if
  // the hint asks for GL_NICEST and pixel fog is allowed.
  if (d & (NEW_HINT | NEW_PROGRAM))
    sw->fog_per_fragment =
        !sw->vertex_fog_ok || ctx->FragmentProgram._Current || (ctx->Hint.Fog == GL_NICEST && sw->pixel_fog_ok);
  if (d & NEW_TEXTURE)
    sw->combine_reads_primary = combine_reads_primary(ctx);
  if (d & 0x8000100)
    choose_fog(ctx, sw);
  if (d & 0x28000000)
    if (const gl_program *fp = ctx->FragmentProgram._Current; fp && fp->Parameters)
      _vorn_refresh_state_parameters(ctx, fp->Parameters);
  if (d & 0x8040000)
    _swrast_choose_unit_samplers(ctx);
  // The alpha test and a program's kill can drop a fragment only once it has been shaded, so
  // either of them rules out shade_late. So does an active occlusion query.
  if (d & 0x8000020) {
    const gl_program *fp = ctx->FragmentProgram._Current;
    const bool early =
        ctx->Color.AlphaEnabled || (fp && ((fp->OutputsWritten & 1) || current_fragment_program(ctx)->UsesKill));
    sw->shade_late = !early && !ctx->Query.CurrentOcclusionObject;
  }
  if (d & 0x9170160)
    sw->raster_ops = compute_raster_ops(ctx, sw);
  if (d & 0x8040540)
    choose_live_attribs(ctx, sw);
  // Adding the secondary colour to the primary before rasterization gives the right result only if
  // no texture or program works on the primary colour in between.
  if (d & 0x8040500)
    sw->add_specular_per_primitive = separate_specular(ctx) && !ctx->Texture._EnabledUnits &&
                                     !ctx->FragmentProgram._Current && !ctx->ATIFragmentShader._Enabled;
  sw->dirty_bits = 0;
  sw->dirty_calls = 0;
  // Needed after creation and after saturation, when the slot holds _swrast_ignore_state_change.
  // Without it later changes would go unnoticed.
  sw->on_state_change = _swrast_collect_new_state;
}

namespace {

// Validates, lets the chooser fill the slot, moves the choice behind the
// specular-add wrapper when the secondary colour is added per primitive,
// then draws.
template <typename Fn, typename... V>
void validate_and_draw(gl_context *ctx, sw_hook_func sw_rasterizer_context::*pick, Fn sw_rasterizer_context::*slot,
                       Fn sw_rasterizer_context::*plain, Fn add_specular, V... v) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  // Must come before the chooser, which picks by the derived state.
  _swrast_refresh_derived_state(ctx);
  (sw->*pick)(ctx);
  // The wrapper takes the slot and reaches the real function through the plain slot. The chooser
  // must have replaced the validator by now, or the call below would come straight back here
  // without end.
  if (sw->add_specular_per_primitive) {
    sw->*plain = sw->*slot;
    sw->*slot = add_specular;
  }
  (sw->*slot)(ctx, v...);
}

}  // namespace

void _swrast_validate_then_point(gl_context *ctx, const sw_setup_vertex *v) {
  validate_and_draw(ctx, &sw_rasterizer_context::pick_point, &sw_rasterizer_context::draw_point_fn,
                    &sw_rasterizer_context::plain_point_fn, _swrast_point_add_specular, v);
}

void _swrast_validate_then_line(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1) {
  validate_and_draw(ctx, &sw_rasterizer_context::pick_line, &sw_rasterizer_context::draw_line_fn,
                    &sw_rasterizer_context::plain_line_fn, _swrast_line_add_specular, v0, v1);
}

void _swrast_validate_then_triangle(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                                    const sw_setup_vertex *v2) {
  validate_and_draw(ctx, &sw_rasterizer_context::pick_triangle, &sw_rasterizer_context::draw_triangle_fn,
                    &sw_rasterizer_context::plain_triangle_fn, _swrast_tri_add_specular, v0, v1, v2);
}

// Runs when the blend slot was reset. The chooser puts a function for this channel type in
// blend_fn, and the pending call is then passed on to it.
void _swrast_validate_then_blend(gl_context *ctx, GLuint n, const GLubyte live[], void *src, const void *dst,
                                 GLenum channel_type) {
  _swrast_refresh_derived_state(ctx);
  _swrast_pick_blend_func(ctx, channel_type);
  ctx->swrast_context->blend_fn(ctx, n, live, src, dst, channel_type);
}

// The slot holds either the validator or the function it chose, so the caller need not check for
// dirty state.
void _swrast_draw_point(gl_context *ctx, const sw_setup_vertex *v) { ctx->swrast_context->draw_point_fn(ctx, v); }

void _swrast_draw_line(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1) {
  ctx->swrast_context->draw_line_fn(ctx, v0, v1);
}

void _swrast_draw_triangle(gl_context *ctx, const sw_setup_vertex *v0, const sw_setup_vertex *v1,
                           const sw_setup_vertex *v2) {
  ctx->swrast_context->draw_triangle_fn(ctx, v0, v1, v2);
}

void _swrast_draw_quad(gl_context *ctx, const sw_setup_vertex *q0, const sw_setup_vertex *q1, const sw_setup_vertex *q2,
                       const sw_setup_vertex *q3) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  // The quad is split along the diagonal q1 to q3. Both halves keep the winding of the quad and
  // end in q3, so a last-vertex rule for flat shading gives them the same colour. The slot is read
  // again for the second half because the first call may have replaced the validator.
  sw->draw_triangle_fn(ctx, q0, q1, q3);
  sw->draw_triangle_fn(ctx, q1, q2, q3);
}

void _swrast_reset_stipple_counter(gl_context *ctx) { ctx->swrast_context->stipple_count = 0; }

void _swrast_set_point_line_facing(gl_context *ctx, GLuint facing) { ctx->swrast_context->prim_facing = facing; }

void _swrast_set_vertex_fog_allowed(gl_context *ctx, bool allowed) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  if (!sw)
    return;
  // Announcing the change before storing the flag is fine: the call just marks the hint state
  // dirty, and the flag is read at the next refresh.
  sw->on_state_change(ctx, NEW_HINT);
  sw->vertex_fog_ok = allowed;
}

void _swrast_set_pixel_fog_allowed(gl_context *ctx, bool allowed) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  if (!sw)
    return;
  sw->on_state_change(ctx, NEW_HINT);
  sw->pixel_fog_ok = allowed;
}

void _swrast_set_primitive(gl_context *ctx, GLenum prim) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  // Points are gathered in a batch. Leaving GL_POINTS draws them at once, so that they land before
  // the primitives that follow.
  if (prim != GL_POINTS && sw->current_prim == GL_POINTS)
    _swrast_flush_point_span(ctx);
  sw->current_prim = prim;
}

// Resets the program machine's guard and calls the optional hook. _swrast_CopyPixels calls it
// directly, while primitives come through _swrast_render_begin.
void _swrast_span_begin(gl_context *ctx) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  sw->program_machine.guard = {};
  if (sw->span_begin_hook)
    sw->span_begin_hook(ctx);
}

void _swrast_render_begin(gl_context *ctx) {
  _swrast_span_begin(ctx);
  ctx->swrast_context->point_batch.end = 0;
}

void _swrast_render_end(gl_context *ctx) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  if (sw->span_end_hook)
    sw->span_end_hook(ctx);
  _swrast_flush_point_span(ctx);
}

void _swrast_flush_point_span(gl_context *ctx) {
  sw_rasterizer_context *sw = ctx->swrast_context;
  // Does nothing for a missing context or an empty batch. Setting end back to 0 afterwards keeps
  // the same points from being drawn twice.
  if (!sw || !sw->point_batch.end)
    return;
  _swrast_run_span_pipeline(ctx, &sw->point_batch);
  sw->point_batch.end = 0;
}
