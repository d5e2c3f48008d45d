// The backend's draw entry: decides whether the hardware can draw a call,
// brings the state up to date per primitive and writes 3DPRIMITIVE; the
// calls it cannot take go to the software pipeline.
#include <cstdio>
#include <cstring>

#include "dri/hx40/brw_context.h"
#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_reg.h"
#include "dri/intel/intel_regions.h"
#include "main/arrayobj.h"
#include "main/bufferobj.h"
#include "main/enums.h"
#include "main/state.h"
#include "main/state_modules.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "tnl/t_context.h"
#include "vbo/vbo.h"

namespace {

struct mode_row {
  GLenum reduced;
  uint32_t topology;
};
// Indexed by GL mode.
constexpr mode_row kModes[] = {
    {GL_POINTS, 0x01},    {GL_LINES, 0x02},     {GL_LINES, 0x10},     {GL_LINES, 0x03},     {GL_TRIANGLES, 0x04},
    {GL_TRIANGLES, 0x05}, {GL_TRIANGLES, 0x06}, {GL_TRIANGLES, 0x07}, {GL_TRIANGLES, 0x08}, {GL_TRIANGLES, 0x0e},
};

bool warned_aperture;  // process-wide, set once

bool debug(uint32_t flag) { return (INTEL_DEBUG & flag) != 0; }

// Quads and quad strips drawn as the equivalent triangle primitives when
// nothing tells the two apart.
GLenum translate_mode(const gl_context *ctx, const vbo_prim &prim) {
  const bool plain =
      ctx->Light.ShadeModel != GL_FLAT && ctx->Polygon.FrontMode == GL_FILL && ctx->Polygon.BackMode == GL_FILL;
  if (plain && prim.mode == GL_QUAD_STRIP)
    return GL_TRIANGLE_STRIP;
  if (plain && prim.mode == GL_QUADS && prim.count == 4)
    return GL_TRIANGLE_FAN;
  return prim.mode;
}

uint32_t hw_vertex_count(const vbo_prim &prim) {
  if (prim.mode == GL_QUAD_STRIP)
    return prim.count > 3 ? prim.count & ~1u : 0;
  if (prim.mode == GL_QUADS)
    return prim.count & ~3u;
  return prim.count;
}

bool clamps(GLenum wrap) { return wrap == GL_CLAMP; }

// Wrap modes the hardware samples differently from GL_CLAMP.
bool texture_clamp_fallback(const gl_context *ctx) {
  for (unsigned unit = 0; unit < 8; unit++) {
    const gl_texture_unit_state &u = ctx->Texture.Unit[unit];
    if (!(u.Enabled & ((1u << TEXTURE_1D_INDEX) | (1u << TEXTURE_2D_INDEX) | (1u << TEXTURE_3D_INDEX))))
      continue;
    const gl_texture_record *t1 = u.CurrentTex[TEXTURE_1D_INDEX];
    const gl_texture_record *t2 = u.CurrentTex[TEXTURE_2D_INDEX];
    const gl_texture_record *t3 = u.CurrentTex[TEXTURE_3D_INDEX];
    if ((u.Enabled & (1u << TEXTURE_1D_INDEX)) && t1 && clamps(t1->WrapModeS))
      return true;
    if ((u.Enabled & (1u << TEXTURE_2D_INDEX)) && t2 && (clamps(t2->WrapModeS) || clamps(t2->WrapModeT)))
      return true;
    if ((u.Enabled & (1u << TEXTURE_3D_INDEX)) && t3 &&
        (clamps(t3->WrapModeS) || clamps(t3->WrapModeT) || clamps(t3->WrapModeR)))
      return true;
  }
  return false;
}

// The set-up units start the line stipple again at every line, where GL
// runs it on along a strip, a loop and an outlined polygon.
bool stipple_runs_on(const gl_context *ctx, const vbo_prim *prims, GLuint nr_prims) {
  if (!ctx->Line.StippleFlag)
    return false;
  const bool outlined = ctx->Polygon.FrontMode == GL_LINE || ctx->Polygon.BackMode == GL_LINE;
  for (GLuint i = 0; i < nr_prims; i++) {
    const GLenum m = GLenum(prims[i].mode);
    if (m == GL_LINE_LOOP || m == GL_LINE_STRIP || (m == GL_POLYGON && outlined))
      return true;
  }
  return false;
}

// Flat shading under the first-vertex convention: the units hand a
// strip's odd triangles over as (v1, v0, v2), so the first-vertex select
// takes v1 where GL takes v0; and Sandybridge's clipper gives a quad its
// first vertex, where the context says quads keep their last.
bool provoking_vertex_unmet(const brw_context_record *brw, const vbo_prim *prims, GLuint nr_prims) {
  const gl_context *ctx = &brw->intel.ctx;
  if (ctx->Light.ShadeModel != GL_FLAT || ctx->Light.ProvokingVertex != GL_FIRST_VERTEX_CONVENTION)
    return false;
  for (GLuint i = 0; i < nr_prims; i++) {
    const GLenum m = GLenum(prims[i].mode);
    if (m == GL_TRIANGLE_STRIP || (brw->intel.gen == 6 && (m == GL_QUADS || m == GL_QUAD_STRIP)))
      return true;
  }
  return false;
}

// The conformance fallbacks: state the hardware draws close to, but not
// exactly as GL asks.
bool conformance_fallback(const gl_context *ctx, const vbo_prim *prims, GLuint nr_prims, int level) {
  if (level == 0)
    return false;
  if (level == 2)
    return true;
  auto any = [&](auto pred) {
    for (GLuint i = 0; i < nr_prims; i++)
      if (pred(GLenum(prims[i].mode)))
        return true;
    return false;
  };
  if (ctx->Polygon.SmoothFlag && any([](GLenum m) { return brw_reduced_primitive(m) == GL_TRIANGLES; }))
    return true;
  if (ctx->Line.SmoothFlag && any([](GLenum m) { return brw_reduced_primitive(m) == GL_LINES; }))
    return true;
  if (ctx->Point.SmoothFlag && any([](GLenum m) { return m == GL_POINTS; }))
    return true;
  return texture_clamp_fallback(ctx);
}

// Sandybridge's set-up draws every edge and corner of an unfilled polygon:
// edge flags that clear any of them are drawn in software.
bool edge_flag_fallback(const brw_context_record *brw, const gl_client_array_state *const *arrays,
                        const vbo_prim *prims, GLuint nr_prims) {
  const gl_context *ctx = &brw->intel.ctx;
  const gl_client_array_state *edge = arrays[VERT_ATTRIB_EDGEFLAG];
  if (brw->intel.gen < 6 || !edge || (ctx->Polygon.FrontMode == GL_FILL && ctx->Polygon.BackMode == GL_FILL))
    return false;
  bool triangles = false;
  for (GLuint i = 0; i < nr_prims; i++)
    triangles |= brw_reduced_primitive(GLenum(prims[i].mode)) == GL_TRIANGLES;
  if (!triangles)
    return false;
  if (edge->Stride != 0 || (edge->Buffer && edge->Buffer->Name != 0) || !edge->Ptr)
    return true;  // a flag per vertex
  if (edge->Type != GL_FLOAT)
    return edge->Ptr[0] == 0;
  float flag;
  std::memcpy(&flag, edge->Ptr, sizeof flag);
  return flag == 0.0f;
}

bool in_buffer_object(const gl_client_array_state *array) { return array && array->Buffer && array->Buffer->Name != 0; }

// Step 4: the inputs and their dimensions. A record keeps the bo of a
// buffer-object array, which the vertex upload checks again; client data
// is uploaded anew by every draw, so those records start without one.
// Returns whether every input with a stride lives in a buffer object, as
// the index rebase asks.
bool record_inputs(brw_context_record *brw, const gl_client_array_state *const *arrays) {
  gl_context *ctx = &brw->intel.ctx;
  const uint64_t stamp = ctx->NewState ? 0 : vbo_array_inputs_stamp(ctx, arrays);
  // The same list as last time: only the copies of client memory go.
  if (stamp != 0 && stamp == brw->recorded_inputs_stamp) {
    for (uint32_t bits = brw->uploaded_inputs; bits; bits &= bits - 1)
      brw_release_bo(&brw->vertex_inputs[__builtin_ctz(bits)].bo);
    brw->uploaded_inputs = 0;
    brw->enabled_input_count = 0;
    return brw->recorded_all_in_buffers;
  }
  uint32_t sizes[2] = {0, 0};
  bool all_in_buffers = true;
  for (unsigned i = 0; i < BRW_VERTEX_INPUTS; i++) {
    brw_vertex_input &input = brw->vertex_inputs[i];
    const gl_client_array_state *array = arrays[i];
    input.array = array;
    input.attribute = i;
    if (input.bo && !in_buffer_object(array))
      brw_release_bo(&input.bo);
    if (array && array->Stride != 0) {
      all_in_buffers &= in_buffer_object(array);
      if (array->Size >= 1)
        sizes[i / 16] |= uint32_t(array->Size - 1) << (2 * (i % 16));
    }
  }
  brw->enabled_input_count = 0;
  if (sizes[0] != brw->vertex_input_sizes[0] || sizes[1] != brw->vertex_input_sizes[1]) {
    brw->vertex_input_sizes[0] = sizes[0];
    brw->vertex_input_sizes[1] = sizes[1];
    brw->brw_dirty |= BRW_NEW_INPUT_DIMENSIONS;
  }
  brw->uploaded_inputs = 0;
  brw->vertex_inputs_changed = 1;
  brw->recorded_inputs_stamp = stamp;
  brw->recorded_all_in_buffers = all_in_buffers;
  return all_in_buffers;
}

bool aperture_fits(brw_context_record *brw) {
  return drm_intel_bufmgr_check_aperture_space(brw->validated_bos, int(brw->validated_bo_count)) == 0;
}

void emit_primitive(brw_context_record *brw, const vbo_prim &prim, GLenum mode) {
  intel_batch *batch = brw->intel.batch;
  const uint32_t count = hw_vertex_count(prim);
  if (brw->intel.always_flush_cache)
    intel_batch_emit_cache_flush(batch);
  if (count != 0) {
    const uint32_t start = prim.start + (prim.indexed ? brw->index_buffer.start_offset : 0);
    const uint32_t words[6] = {
        intel_header<PKT_3DPRIMITIVE>() | (prim.indexed ? PRIM_RANDOM : 0) |
            intel_pack(PKT_3DPRIMITIVE::topology, brw_hw_topology(mode)),
        count,
        start,
        1,
        0,
        uint32_t(prim.base_vertex),
    };
    intel_batch_copy_data(batch, words, sizeof(words), false);
  }
  if (brw->intel.always_flush_cache)
    intel_batch_emit_cache_flush(batch);
}

// Draws what the hardware can, in order: the number of primitives drawn.
GLuint try_draw_prims(brw_context_record *brw, const vbo_prim *prims, GLuint nr_prims) {
  intel_context_record *intel = &brw->intel;
  gl_context *ctx = &intel->ctx;
  intel_batch *batch = intel->batch;
  bool warn = false;
  GLuint drawn = 0;
  GLuint i = 0;

  for (; i < nr_prims; i++) {
    const vbo_prim &prim = prims[i];
    if (intel->gen >= 6 && batch->is_blit && intel_batch_used(batch) != 0)
      intel_batch_flush_at(batch, kFlushDrawRingChange);
    batch->is_blit = 0;
    if (intel_batch_space(batch) < int64_t{batch->size} / 4)
      intel_batch_flush_at(batch, kFlushDrawSpace);

    if (debug(DEBUG_PRIMS))
      std::fprintf(stderr, "PRIM: %s\n", _vorn_prim_mode_name(prim.mode));
    const GLenum mode = translate_mode(ctx, prim);
    if (mode != brw->primitive) {
      brw->primitive = mode;
      brw->brw_dirty |= BRW_NEW_PRIMITIVE;
      if (brw_reduced_primitive(mode) != brw->reduced_primitive) {
        brw->reduced_primitive = brw_reduced_primitive(mode);
        brw->brw_dirty |= BRW_NEW_REDUCED_PRIMITIVE;
      }
    }

    // Commands without a batch object would be dropped: software draws.
    if (!intel_batch_has_object(batch))
      break;
    if (i == 0 || (brw->brw_dirty & BRW_NEW_PRIMITIVE)) {
      brw_run_prepare_atoms(brw);
      if (intel->Fallback)
        break;
      if (!aperture_fits(brw)) {
        intel_batch_flush_at(batch, kFlushDrawAperture);
        brw_run_prepare_atoms(brw);
        if (intel->Fallback)
          break;
        if (!warned_aperture && !aperture_fits(brw)) {
          warned_aperture = true;
          warn = true;
        }
      }
      brw_run_emit_atoms(brw);
      // A constant upload refused while emitting.
      if (intel->Fallback)
        break;
    }

    if (debug(DEBUG_PRIMS))
      std::fprintf(stderr, "PRIM: %s %d %d\n", _vorn_prim_mode_name(prim.mode), int(prim.start), int(prim.count));
    emit_primitive(brw, prim, mode);
    drawn++;
  }

  if (i == nr_prims && intel->always_flush_batch)
    intel_batch_flush_at(batch, kFlushDrawAlways);
  brw_state_cache_check_size(brw);
  if (warn)
    std::fprintf(stderr, "hx40: Single primitive emit potentially exceeded available aperture space\n");
  return drawn;
}

}  // namespace

uint32_t brw_hw_topology(GLenum mode) { return mode < 10 ? kModes[mode].topology : 0; }
GLenum brw_reduced_primitive(GLenum mode) { return mode < 10 ? kModes[mode].reduced : GL_TRIANGLES; }

void brw_draw_primitives(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims,
                         GLuint nr_prims, const vbo_index_buffer *ib, GLboolean index_bounds_valid, GLuint min_index,
                         GLuint max_index) {
  brw_context_record *brw = brw_context(ctx);
  intel_context_record *intel = &brw->intel;

  // The inputs are recorded first: the same walk tells where they live.
  if (!record_inputs(brw, arrays)) {
    if (!index_bounds_valid && ib && nr_prims > 0)
      vbo_get_minmax_index(ctx, prims, ib, &min_index, &max_index);
    if (min_index != 0 && !vbo_arrays_any_in_buffer(arrays)) {
      vbo_rebase_prims(ctx, arrays, prims, nr_prims, ib, min_index, max_index, brw_draw_primitives);
      return;
    }
  }

  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);
  brw_finalize_bound_textures(brw);

  GLuint drawn = 0;
  const bool edge_flags = edge_flag_fallback(brw, arrays, prims, nr_prims);
  if (edge_flags && debug(DEBUG_FALLBACKS))
    std::fprintf(stderr, "FALLBACK: edge flags\n");
  const bool stipple = !edge_flags && stipple_runs_on(ctx, prims, nr_prims);
  if (stipple && debug(DEBUG_FALLBACKS))
    std::fprintf(stderr, "FALLBACK: line stipple\n");
  const bool provoking = !edge_flags && !stipple && provoking_vertex_unmet(brw, prims, nr_prims);
  if (provoking && debug(DEBUG_FALLBACKS))
    std::fprintf(stderr, "FALLBACK: provoking vertex\n");
  if (!edge_flags && !stipple && !provoking && !conformance_fallback(ctx, prims, nr_prims, intel->conformance_mode)) {
    brw->draw_min_index = min_index;
    brw->draw_max_index = max_index;
    brw->draw_ib = ib;
    brw->brw_dirty |= BRW_NEW_VERTICES | BRW_NEW_INDICES;
    intel_update_drawables_before_render(intel);
    drawn = try_draw_prims(brw, prims, nr_prims);
    brw->draw_ib = nullptr;  // the index buffer record lives no longer than the call
    if (drawn < nr_prims && debug(DEBUG_PRIMS))
      std::fprintf(stderr, "%s failed\n", "brw_try_draw_prims");
  }
  if (drawn == nr_prims)
    return;
  // The rest goes to software; what the batch already holds stays before it.
  _swsetup_attach_to_tnl(ctx);
  _tnl_draw_prims(ctx, arrays, prims + drawn, nr_prims - drawn, ib, min_index, max_index);
}

void brw_install_draw_hook(brw_context_record *brw) { vbo_set_draw_hook(&brw->intel.ctx, brw_draw_primitives); }

void brw_check_fallbacks(brw_context_record *brw) {
  intel_context_record *intel = &brw->intel;
  gl_context *ctx = &intel->ctx;
  const char *reason = nullptr;
  const gl_framebuffer_record *fb = ctx->DrawBuffer;

  auto texture_border = [ctx] {
    for (unsigned unit = 0; unit < 16; unit++) {
      const gl_texture_unit_state &u = ctx->Texture.Unit[unit];
      const gl_texture_record *t = u._Current;
      if (!u._ReallyEnabled || !t || t->LevelBase < 0 || t->LevelBase >= int32_t(MAX_TEXTURE_LEVELS))
        continue;
      const gl_tex_image_record *image = t->Image[0][t->LevelBase];
      if (image && image->Border)
        return true;
    }
    return false;
  };
  auto untiled_offset = [brw, fb] {
    if (brw->tile_offset_surfaces || !fb)
      return false;
    for (uint32_t i = 0; i < fb->DrawBufferCount && i < MAX_DRAW_BUFFERS; i++) {
      const intel_renderbuffer_record *irb = intel_renderbuffer(fb->DrawRenderbuffers[i]);
      if (irb && irb->region && irb->region->tiling != INTEL_TILING_NONE && (irb->region->draw_offset & 0xfff))
        return true;
    }
    return false;
  };

  if (intel->no_rast)
    reason = "FALLBACK: rasterization disabled";
  else if (ctx->RenderMode != GL_RENDER)
    reason = "FALLBACK: render mode";
  else if (ctx->ATIFragmentShader._Enabled && !ctx->FragmentProgram._Current)
    reason = "FALLBACK: ATI fragment shader";  // only the software rasterizer runs one
  else if (texture_border())
    reason = "FALLBACK: texture border";
  else if (ctx->Stencil.EnabledInEffect && fb && fb->Name == 0 && !intel->hw_stencil)
    reason = "FALLBACK: stencil";
  else if (untiled_offset())
    reason = "FALLBACK: non-tile-aligned destination for tiled FBO";

  if (reason && debug(DEBUG_FALLBACKS))
    std::fprintf(stderr, "%s\n", reason);
  intel->Fallback = reason ? 1 : 0;
}

const brw_state_atom brw_check_fallback = {
    .core_mask = _NEW_STENCIL | _NEW_TEXTURE | _NEW_RENDERMODE | _NEW_BUFFERS | _NEW_PROGRAM,
    .prepare = brw_check_fallbacks,
};
