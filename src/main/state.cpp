#include "main/state.h"

#include <algorithm>

#include "main/arrayobj.h"
#include "main/ffvertex_prog.h"
#include "main/framebuffer.h"
#include "main/matrix.h"
#include "main/state_modules.h"
#include "main/texenvprogram.h"
#include "main/viewport.h"

void (*_vorn_validation_step_observer)(gl_context *ctx, const char *step) = nullptr;

namespace {

void note_step(gl_context *ctx, const char *step) {
  if (_vorn_validation_step_observer)
    _vorn_validation_step_observer(ctx, step);
}

// The groups whose change can change which programs run.
GLbitfield program_state_mask(const gl_context *ctx) {
  constexpr GLbitfield texenv_mask =
      _NEW_FOG | _NEW_LIGHT | _NEW_POINT | _NEW_TEXTURE | _NEW_ARRAY | _NEW_RENDERMODE | _NEW_BUFFERS | _NEW_PROGRAM;
  constexpr GLbitfield tnl_mask = _NEW_MODELVIEW | _NEW_TEXTURE_MATRIX | _NEW_FOG | _NEW_LIGHT | _NEW_POINT |
                                  _NEW_TEXTURE | _NEW_TRANSFORM | _NEW_ARRAY | _NEW_PROGRAM;
  GLbitfield mask = _NEW_PROGRAM;
  if (ctx->FragmentProgram._MaintainTexEnvProgram)
    mask |= texenv_mask;
  if (ctx->VertexProgram._MaintainTnlProgram)
    mask |= tnl_mask;
  return mask;
}

void update_program_enables(gl_context *ctx) {
  note_step(ctx, "program enables");
  gl_vertex_program_state &vp = ctx->VertexProgram;
  gl_fragment_program_state &fp = ctx->FragmentProgram;
  gl_ati_fragment_shader_state &ati = ctx->ATIFragmentShader;
  vp._Enabled = vp.Enabled && vp.Current && _vorn_program_instruction_count(vp.Current) > 0;
  fp._Enabled = fp.Enabled && fp.Current && _vorn_program_instruction_count(fp.Current) > 0;
  ati._Enabled = ati.Enabled && ati.Current && _vorn_ati_fragment_shader_has_instructions(ati.Current);
}

void update_polygon_features(gl_context *ctx) {
  note_step(ctx, "polygon features");
  const gl_polygon_state &p = ctx->Polygon;
  ctx->RasterFeatures &= ~(RASTER_CULL_ALL | RASTER_TRI_OFFSET);
  if (p.CullFlag && p.CullFaceMode == GL_FRONT_AND_BACK)
    ctx->RasterFeatures |= RASTER_CULL_ALL;
  if (p.OffsetPoint || p.OffsetLine || p.OffsetFill)
    ctx->RasterFeatures |= RASTER_TRI_OFFSET;
}

void update_separate_specular(gl_context *ctx) {
  note_step(ctx, "separate specular");
  const gl_program *vp = ctx->VertexProgram._Current;
  const gl_program *fp = ctx->FragmentProgram._Current;
  const bool needed = (ctx->Light.Enabled && ctx->Light.Model.ColorControl == GL_SEPARATE_SPECULAR_COLOR) ||
                      ctx->Fog.ColorSumEnabled ||
                      (vp && vp != ctx->VertexProgram._TnlProgram && _vorn_program_writes_secondary_color(vp)) ||
                      (fp && fp != ctx->FragmentProgram._TexEnvProgram && _vorn_program_reads_secondary_color(fp));
  if (needed)
    ctx->RasterFeatures |= RASTER_SEPARATE_SPECULAR;
  else
    ctx->RasterFeatures &= ~RASTER_SEPARATE_SPECULAR;
}

void update_window_map(gl_context *ctx) {
  note_step(ctx, "_vorn_update_window_map");
  // Nothing to map onto before a draw framebuffer is bound.
  if (ctx->DrawBuffer)
    _vorn_update_window_map(ctx, ctx->DrawBuffer->DepthMaxFloat);
}

void update_multisample(gl_context *ctx) {
  note_step(ctx, "multisample enable");
  ctx->Multisample._Enabled = ctx->Multisample.Enabled && ctx->DrawBuffer && ctx->DrawBuffer->Visual.sampleBuffers > 0;
}

void update_logic_op(gl_context *ctx) {
  note_step(ctx, "logic op enable");
  const gl_colorbuffer_state &c = ctx->Color;
  ctx->Color.LogicOpInEffect = c.ColorLogicOpEnabled || (c.BlendEnabled && c.BlendEquationRGB == GL_LOGIC_OP);
}

// The stage's linked program of the current GLSL program object, or null.
gl_program *glsl_stage_program(const gl_shader_program *shader, GLenum stage) {
  if (!shader || !_vorn_shader_program_link_status(shader))
    return nullptr;
  return _vorn_shader_program_stage_program(shader, stage);
}

// Stores a counted reference and tells the driver; true when it changed.
bool bind_effective(gl_context *ctx, gl_program **slot, gl_program *prog, GLenum target) {
  if (*slot == prog)
    return false;
  _vorn_reference_program(ctx, slot, prog);
  if (ctx->Driver.BindProgram)
    ctx->Driver.BindProgram(ctx, target, prog);
  return true;
}

// Chooses the programs that will run; the bits to report to the driver.
GLbitfield update_programs(gl_context *ctx) {
  note_step(ctx, "program choice");
  gl_vertex_program_state &vps = ctx->VertexProgram;
  gl_fragment_program_state &fps = ctx->FragmentProgram;

  gl_program *fp = glsl_stage_program(ctx->Shader.CurrentFragmentProgram, GL_FRAGMENT_SHADER);
  if (!fp && fps._Enabled) {
    fp = fps.Current;
  } else if (!fp && ctx->ATIFragmentShader._Enabled) {
    // The ATI shader shades the fragments itself; the software rasterizer
    // runs it when no fragment program is current.
  } else if (!fp && fps._MaintainTexEnvProgram) {
    fp = _vorn_lookup_texenv_fragment_program(ctx);
    _vorn_reference_program(ctx, &fps._TexEnvProgram, fp);
  }

  // The generated vertex program feeds what the fragment program in use
  // reads, so that one is in place before the vertex stage is chosen.
  bool changed = bind_effective(ctx, &fps._Current, fp, GL_FRAGMENT_PROGRAM_ARB);

  gl_program *gp = glsl_stage_program(ctx->Shader.CurrentGeometryProgram, GL_GEOMETRY_SHADER);
  changed |= bind_effective(ctx, &ctx->GeometryProgram._Current, gp, GL_GEOMETRY_PROGRAM_NV);

  gl_program *vp = glsl_stage_program(ctx->Shader.CurrentVertexProgram, GL_VERTEX_SHADER);
  if (!vp && vps._Enabled) {
    vp = vps.Current;
  } else if (!vp && vps._MaintainTnlProgram) {
    vp = _vorn_lookup_fixed_function_vertex_program(ctx);
    _vorn_reference_program(ctx, &vps._TnlProgram, vp);
  }
  changed |= bind_effective(ctx, &vps._Current, vp, GL_VERTEX_PROGRAM_ARB);
  return changed ? _NEW_PROGRAM : 0;
}

// Array numbering of the array object's enabled mask.
constexpr unsigned ARRAY_VERTEX = 0;
constexpr unsigned ARRAY_EDGE_FLAG = 7;
constexpr unsigned ARRAY_TEXCOORD0 = 8;
constexpr unsigned ARRAY_GENERIC0 = 16;

// The enabled-mask bits (the array numbering above) of the arrays a draw
// reads, as the current program decides: with a vertex program a generic
// array stands in for the conventional one of its slot, and every enabled
// generic array is read. The object's mask follows each array's flag.
uint32_t drawn_array_bits(const gl_context *ctx, const gl_vertex_array_object *obj) {
  const uint32_t enabled = obj->_Enabled;
  const uint32_t generic = enabled >> ARRAY_GENERIC0;
  const bool vp_exists = ctx->VertexProgram._Current != nullptr;
  const bool vp_enabled = ctx->VertexProgram._Enabled;
  // Weight (1) has no conventional array here; the edge flag (7) is
  // always read.
  const unsigned units = std::min<unsigned>(ctx->Const.MaxTextureCoordUnits, VORN_MAX_TEXCOORD_ARRAYS);
  const uint32_t conventional = 0x7cu | (((1u << units) - 1) << ARRAY_TEXCOORD0);
  const uint32_t overridden = vp_enabled ? generic & 0xfffeu : 0;
  uint32_t bits = enabled & ((conventional & ~overridden) | (1u << ARRAY_EDGE_FLAG));
  bits |= overridden << ARRAY_GENERIC0;
  if (vp_exists)
    bits |= enabled & (0xffffu << ARRAY_GENERIC0);
  if (!(vp_exists && (generic & 1)))
    bits |= enabled & (1u << ARRAY_VERTEX);
  return bits;
}

// Calls use(array) for every enabled array that a draw reads.
template <typename Use>
void for_each_drawn_array(gl_context *ctx, gl_vertex_array_object *obj, Use use) {
  for (uint32_t bits = drawn_array_bits(ctx, obj); bits; bits &= bits - 1)
    use(_vorn_array_object_array(obj, unsigned(__builtin_ctz(bits))));
}

void update_array_max_element(gl_context *ctx) {
  note_step(ctx, "array max element");
  gl_vertex_array_object *obj = ctx->Array.ArrayObj;
  if (!obj)
    return;
  GLuint min = 0xFFFFFFFFu;
  for_each_drawn_array(ctx, obj, [&](gl_client_array_state *array) { min = _vorn_array_max_element(min, array); });
  _vorn_array_object_store_max_element(obj, min);
}

GLbitfield update_program_constants(gl_context *ctx, GLbitfield state) {
  const gl_program *fp = ctx->FragmentProgram._Current;
  const gl_program *vp = ctx->VertexProgram._Current;
  const gl_program *gp = ctx->GeometryProgram._Current;
  if ((fp && (_vorn_program_parameter_state_flags(fp) & state)) ||
      (vp && (_vorn_program_parameter_state_flags(vp) & state)) || (gp && _vorn_program_has_parameters(gp)))
    return _NEW_PROGRAM_CONSTANTS;
  return 0;
}

}  // namespace

GLuint _vorn_array_extent_max_element(const gl_client_array_extent &extent) {
  if (extent.BufferName == 0)
    return ARRAY_CLIENT_MEMORY_MAX_ELEMENT;
  if (extent.Offset >= extent.BufferSize)
    return 0;
  // A zero step would divide by zero: such an array steps by its element.
  const int64_t stride = extent.Stride > 0 ? extent.Stride : extent.ElementSize;
  if (stride <= 0)
    return 0;
  const int64_t count = (extent.BufferSize + stride - extent.ElementSize - extent.Offset) / stride;
  // Not even one element fits: nothing is valid (never a huge unsigned).
  if (count <= 0)
    return 0;
  return count > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<GLuint>(count);
}

GLuint _vorn_drawn_arrays_max_element(gl_context *ctx) {
  GLuint min = 0xFFFFFFFFu;
  if (gl_vertex_array_object *obj = ctx->Array.ArrayObj)
    for_each_drawn_array(ctx, obj, [&](gl_client_array_state *array) {
      gl_client_array_extent extent{};
      _vorn_client_array_extent(array, &extent);
      min = std::min(min, _vorn_array_extent_max_element(extent));
    });
  return min;
}

GLuint _vorn_array_max_element(GLuint running_min, gl_client_array_state *array) {
  gl_client_array_extent extent{};
  _vorn_client_array_extent(array, &extent);
  const GLuint max = _vorn_array_extent_max_element(extent);
  _vorn_client_array_store_max_element(array, max);
  return max < running_min ? max : running_min;
}

void _vorn_validate_derived_state_locked(gl_context *ctx) {
  const GLbitfield state = ctx->NewState;
  GLbitfield added = 0;

  if (state != _NEW_CURRENT_ATTRIB) {
    const GLbitfield prog_mask = program_state_mask(ctx);
    if (state & prog_mask)
      update_program_enables(ctx);
    if (state & (_NEW_MODELVIEW | _NEW_PROJECTION)) {
      note_step(ctx, "_vorn_update_derived_matrices");
      _vorn_update_derived_matrices(ctx, state);
    }
    if (state & (_NEW_PROGRAM | _NEW_TEXTURE | _NEW_TEXTURE_MATRIX)) {
      note_step(ctx, "_vorn_update_texture_unit_state");
      _vorn_update_texture_unit_state(ctx, state);
    }
    if (state & _NEW_BUFFERS) {
      note_step(ctx, "_vorn_update_framebuffer");
      _vorn_update_framebuffer(ctx);
    }
    if (state & (_NEW_BUFFERS | _NEW_VIEWPORT | _NEW_SCISSOR)) {
      note_step(ctx, "_vorn_compute_draw_bounds");
      _vorn_compute_draw_bounds(ctx);
    }
    if (state & _NEW_POLYGON)
      update_polygon_features(ctx);
    if (state & _NEW_LIGHT) {
      note_step(ctx, "_vorn_update_lighting_derived");
      _vorn_update_lighting_derived(ctx);
    }
    if (state & (_NEW_BUFFERS | _NEW_STENCIL)) {
      note_step(ctx, "_vorn_update_stencil_derived");
      _vorn_update_stencil_derived(ctx);
    }
    if (state & _NEW_PIXEL) {
      note_step(ctx, "_vorn_update_pixel_transfer_ops");
      _vorn_update_pixel_transfer_ops(ctx, state);
    }
    if (state & (_NEW_BUFFERS | _NEW_VIEWPORT))
      update_window_map(ctx);
    if (state & _NEW_MULTISAMPLE)
      update_multisample(ctx);
    if (state & _NEW_COLOR)
      update_logic_op(ctx);
    // Point attenuation needs eye coordinates, so _NEW_POINT re-decides too.
    if (state & (_NEW_PROGRAM | _NEW_TEXTURE | _NEW_LIGHT | _NEW_POLYGON | _NEW_POINT | _NEW_MODELVIEW)) {
      note_step(ctx, "_vorn_update_eye_space_lighting");
      _vorn_update_eye_space_lighting(ctx, state);
    }
    if (state & prog_mask)
      added |= update_programs(ctx);
    // Reads the programs just chosen, so it follows the choice.
    if (state & (_NEW_PROGRAM | _NEW_LIGHT | _NEW_FOG))
      update_separate_specular(ctx);
    if (state & (_NEW_ARRAY | _NEW_PROGRAM | _NEW_BUFFER_OBJECT))
      update_array_max_element(ctx);
  }
  added |= update_program_constants(ctx, state);
  if ((state | added) & (_NEW_ARRAY | _NEW_PROGRAM | _NEW_BUFFER_OBJECT))
    ctx->Array.Generation++;

  // Bits raised while updating are reported too, not lost.
  const GLbitfield report = ctx->NewState | added;
  ctx->NewState = 0;
  note_step(ctx, "notify");
  if (ctx->Driver.StateChangedNotify)
    ctx->Driver.StateChangedNotify(ctx, report);
  ctx->Array.NewState = 0;
}

void _vorn_validate_derived_state(gl_context *ctx) {
  _vorn_lock_shared_textures(ctx);
  if (ctx->NewState)
    _vorn_validate_derived_state_locked(ctx);
  _vorn_unlock_context_textures(ctx);
}

void _vorn_note_varying_inputs(gl_context *ctx, GLbitfield mask) {
  if (ctx->varying_vp_inputs != mask) {
    ctx->varying_vp_inputs = mask;
    ctx->NewState |= _NEW_ARRAY;
  }
}

void _vorn_override_vertex_program(gl_context *ctx, bool flag) {
  if (static_cast<bool>(ctx->VertexProgram._Overriden) != flag) {
    ctx->VertexProgram._Overriden = flag;
    ctx->NewState |= _NEW_PROGRAM;
  }
}
