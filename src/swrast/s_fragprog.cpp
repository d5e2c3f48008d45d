// Fragment programs over spans: every live fragment runs through the
// program interpreter with the rasterizer's machine, and the program's
// colour and depth outputs go back into the span's arrays.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <vector>
#endif

#include "main/state_modules.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "program/prog_execute.h"
#include "program/prog_execute_ops.h"
#include "program/nvfragparse.h"
#include "swrast/swrast.h"

static_assert(PROG_EXEC_MAX_ELEMENTS == SW_MAX_SPAN && PROG_EXEC_FRAG_INPUTS == FRAG_ATTRIB_MAX,
              "the machine reads the span's attribute arrays directly");

namespace {

constexpr float kNoTexture[4] = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr GLuint FRAG_RESULT_DEPTH = 0;
constexpr GLuint FRAG_RESULT_DATA0 = 3;

// The unit's sampled texture, or null when the unit has none or no sampler.
const gl_texture_record *unit_texture(gl_context *ctx, unsigned unit, sw_sample_func *sample) {
  if (unit >= MAX_COMBINED_TEXTURE_IMAGE_UNITS || unit >= 16)
    return nullptr;
  *sample = ctx->swrast_context->sample_fn[unit];
  const gl_texture_record *tex = ctx->Texture.Unit[unit]._Current;
  return tex && *sample ? tex : nullptr;
}

void sample_clamped(gl_context *ctx, const gl_texture_record *tex, sw_sample_func sample, const float coord[4],
                    float lod, float color[4]) {
  lod = lod < tex->LodMin ? tex->LodMin : std::min(lod, tex->LodMax);
  float texcoord[1][4], rgba[1][4];
  memcpy(texcoord[0], coord, sizeof(texcoord[0]));
  sample(ctx, tex, 1, texcoord, &lod, rgba);
  _swrast_apply_texture_swizzle(rgba[0], color, tex->_PackedSwizzle);
}

// Window depth of a program's depth output.
GLuint depth_from_output(const gl_framebuffer_record *fb, float z) {
  if (!(z > 0.0f))
    return 0;
  if (z >= 1.0f)
    return fb->DepthMaxValue;
  return GLuint(std::lround(z * fb->DepthMaxFloat));
}

}  // namespace

void _swrast_apply_texture_swizzle(const float src[4], float dst[4], GLuint swizzle) {
  if (swizzle == SWIZZLE_NOOP) {
    memcpy(dst, src, 4 * sizeof(float));
    return;
  }
  const float table[6] = {src[0], src[1], src[2], src[3], 0.0f, 1.0f};
  for (GLuint c = 0; c < 4; c++) {
    const GLuint s = (swizzle >> (3 * c)) & 7;
    dst[c] = s < 6 ? table[s] : 0.0f;
  }
}

void _swrast_program_texel_at_lod(gl_context *ctx, const float coord[4], float lod, unsigned unit, float color[4]) {
  sw_sample_func sample = nullptr;
  const gl_texture_record *tex = unit_texture(ctx, unit, &sample);
  if (!tex) {
    memcpy(color, kNoTexture, sizeof(kNoTexture));
    return;
  }
  sample_clamped(ctx, tex, sample, coord, lod, color);
}

void _swrast_program_texel_with_derivs(gl_context *ctx, const float coord[4], const float ddx[4], const float ddy[4],
                                       float lod_bias, unsigned unit, float color[4]) {
  sw_sample_func sample = nullptr;
  const gl_texture_record *tex = unit_texture(ctx, unit, &sample);
  if (!tex) {
    memcpy(color, kNoTexture, sizeof(kNoTexture));
    return;
  }
  float lod = 0.0f;
  const int base = tex->LevelBase;
  if (base >= 0 && base < int(MAX_TEXTURE_LEVELS) && tex->Image[0][base]) {
    const gl_tex_image_record *image = tex->Image[0][base];
    // The coordinate and its derivatives are final (projected): q is 1.
    lod = _swrast_compute_lod(ddx[0], ddy[0], ddx[1], ddy[1], 0.0f, 0.0f, image->WidthScale, image->HeightScale,
                              coord[0], coord[1], 1.0f, 1.0f);
  }
  lod += tex->LodBias + ctx->Texture.Unit[unit].LodBias + lod_bias;
  sample_clamped(ctx, tex, sample, coord, lod, color);
}

namespace {

// With one filter for minification and magnification the sampler never
// reads the level of detail: the whole run is one call.
void program_texels_with_derivs(gl_context *ctx, uint32_t n, const float (*coords)[4], const float (*ddx)[4],
                                const float (*ddy)[4], const float *lod_biases, unsigned unit, float (*colors)[4]) {
  sw_sample_func sample = nullptr;
  const gl_texture_record *tex = unit_texture(ctx, unit, &sample);
  if (!tex) {
    for (uint32_t i = 0; i < n; i++)
      memcpy(colors[i], kNoTexture, sizeof(kNoTexture));
    return;
  }
  const GLenum filter = tex->MinifyFilter;
  if (filter != tex->MagnifyFilter || (filter != GL_NEAREST && filter != GL_LINEAR)) {
    for (uint32_t i = 0; i < n; i++)
      _swrast_program_texel_with_derivs(ctx, coords[i], ddx[i], ddy[i], lod_biases[i], unit, colors[i]);
    return;
  }
  static constexpr float lods[PROG_BATCH_LANES] = {};
  n = std::min(n, PROG_BATCH_LANES);
  if (tex->_PackedSwizzle == SWIZZLE_NOOP) {
    sample(ctx, tex, n, coords, lods, colors);
    return;
  }
  float rgba[PROG_BATCH_LANES][4];
  sample(ctx, tex, n, coords, lods, rgba);
  for (uint32_t i = 0; i < n; i++)
    _swrast_apply_texture_swizzle(rgba[i], colors[i], tex->_PackedSwizzle);
}

// Whether the projection divides any of the n coordinates (texel_divides
// of each q), four at a time where there are vectors.
bool any_divides(const float (*c)[4], GLuint n) {
  GLuint l = 0;
  bool any = false;
#ifdef __SSE2__
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  __m128 divides = zero;
  for (; l + 4 <= n; l += 4) {
    const __m128 ab = _mm_unpackhi_ps(_mm_loadu_ps(c[l]), _mm_loadu_ps(c[l + 1]));
    const __m128 cd = _mm_unpackhi_ps(_mm_loadu_ps(c[l + 2]), _mm_loadu_ps(c[l + 3]));
    const __m128 q = _mm_movehl_ps(cd, ab);
    divides = _mm_or_ps(divides, _mm_and_ps(_mm_cmpneq_ps(q, zero), _mm_cmpneq_ps(q, one)));
  }
  any = _mm_movemask_ps(divides) != 0;
#endif
  for (; l < n; l++)
    any |= prog_ops::texel_divides(c[l][3]);
  return any;
}

// A program that only samples a texture at a fragment input: the span's
// coordinates go to the sampler and the texels into the colours, each
// batch as the interpreter's texture step runs it, without the registers.
bool run_plain_texel(gl_context *ctx, sw_span *span, prog_exec_machine *m, const prog_plain_texel &t) {
  if (t.input >= FRAG_ATTRIB_MAX)
    return false;
  const prog_insn &insn = *t.insn;
  const prog_ops::texel_path path = prog_ops::texel_path_of(m, insn);
  if (!path.derivs || !m->fetch_texels_derivs)
    return false;
  sw_span_arrays *a = span->arrays;
  const GLuint n = span->end;
  const bool projects = prog_ops::texel_projects(insn);
  const bool steps_w = span->attr_dx[FRAG_ATTRIB_WPOS][3] != 0.0f || span->attr_dy[FRAG_ATTRIB_WPOS][3] != 0.0f;
  int64_t last = -1;
  // A span marked all live has no dead fragment to look for.
  const bool every = span->all_live;
  for (GLuint first = 0; first < n; first += PROG_BATCH_LANES) {
    const GLuint count = std::min(n - first, PROG_BATCH_LANES);
    const uint8_t *live = a->live + first;
    if (!every && std::none_of(live, live + count, [](uint8_t v) { return v != 0; }))
      continue;
    alignas(16) float coords[PROG_BATCH_LANES][4], colors[PROG_BATCH_LANES][4], biases[PROG_BATCH_LANES];
    const float(*in)[4] = a->attribs[t.input] + first;
    // Coordinates the instruction leaves as they are (TEX, or TXP by q = 1)
    // are read in place; TEX and TXP have no bias.
    const bool changes = projects && any_divides(in, count);
    static constexpr float kNoBias[PROG_BATCH_LANES] = {};
    const bool all_live = every || std::all_of(live, live + count, [](uint8_t v) { return v != 0; });
    float(*out)[4] = all_live ? a->attribs[FRAG_ATTRIB_COL0] + first : colors;
    const float(*wpos)[4] = a->attribs[FRAG_ATTRIB_WPOS] + first;
    // Each quotient by q, and each value where w steps, has derivatives of
    // its own.
    const bool each = changes || steps_w;
    alignas(16) float ddx[PROG_BATCH_LANES][4], ddy[PROG_BATCH_LANES][4];
    for (GLuint l = 0; l < count; l++) {
      if (each || l == 0) {
        prog_ops::texel_input_derivs(m, insn, in[l], in[l], wpos[l][3], ddx[l], ddy[l]);
      } else {
        memcpy(ddx[l], ddx[0], sizeof(ddx[l]));
        memcpy(ddy[l], ddy[0], sizeof(ddy[l]));
      }
    }
    if (changes) {
      for (GLuint l = 0; l < count; l++) {
        memcpy(coords[l], in[l], sizeof(coords[l]));
        biases[l] = prog_ops::texel_coord(insn, coords[l]);
      }
      m->fetch_texels_derivs(ctx, count, coords, ddx, ddy, biases, path.unit, out);
    } else {
      m->fetch_texels_derivs(ctx, count, in, ddx, ddy, kNoBias, path.unit, out);
    }
    if (all_live) {
      last = first + count - 1;
      continue;
    }
    for (GLuint l = 0; l < count; l++)
      if (live[l]) {
        memcpy(a->attribs[FRAG_ATTRIB_COL0][first + l], colors[l], sizeof(colors[l]));
        last = first + l;
      }
  }
  // The machine's registers as the last fragment's run leaves them.
  if (last >= 0) {
    memcpy(m->outputs[FRAG_RESULT_COLOR], a->attribs[FRAG_ATTRIB_COL0][last], 4 * sizeof(float));
    if (t.temporary >= 0 && uint32_t(t.temporary) < PROG_EXEC_TEMPORARIES)
      memcpy(m->temporaries[t.temporary], a->attribs[FRAG_ATTRIB_COL0][last], 4 * sizeof(float));
  }
  return true;
}

// The inputs of fragment j's right and upper neighbours: each interpolated
// attribute one step on, perspective-correct (the span steps each one
// times w); the window position one pixel on, in the program's own
// orientation; the rest as they are.
void neighbour_inputs(const sw_span *span, const gl_program *prog, GLuint j, bool upper_left, float (*right)[4],
                      float (*up)[4]) {
  const sw_span_arrays *a = span->arrays;
  const float *wpos = a->attribs[FRAG_ATTRIB_WPOS][j];
  const float w = wpos[3];
  const float wx = w + span->attr_dx[FRAG_ATTRIB_WPOS][3], wy = w + span->attr_dy[FRAG_ATTRIB_WPOS][3];
  for (GLbitfield read = prog->InputsRead; read;) {
    const GLuint i = GLuint(std::countr_zero(read));
    read &= read - 1;
    if (i >= FRAG_ATTRIB_MAX)
      break;
    const float *in = a->attribs[i][j];
    if (i == FRAG_ATTRIB_WPOS) {
      const float x[4] = {wpos[0] + 1.0f, wpos[1], wpos[2], wx};
      const float y[4] = {wpos[0], wpos[1] + (upper_left ? -1.0f : 1.0f), wpos[2], wy};
      memcpy(right[i], x, sizeof(x));
      memcpy(up[i], y, sizeof(y));
      continue;
    }
    if (i == FRAG_ATTRIB_FACE) {
      memcpy(right[i], in, sizeof(right[i]));
      memcpy(up[i], in, sizeof(up[i]));
      continue;
    }
    float dx[4], dy[4];
    prog_ops::input_derivative(in, span->attr_dx[i], w, span->attr_dx[FRAG_ATTRIB_WPOS][3], dx);
    prog_ops::input_derivative(in, span->attr_dy[i], w, span->attr_dy[FRAG_ATTRIB_WPOS][3], dy);
    for (int c = 0; c < 4; c++) {
      right[i][c] = in[c] + dx[c];
      up[i][c] = in[c] + dy[c];
    }
  }
}

// Output o of the last batch run: a row per component, the machine's
// value repeated where the program never writes it.
struct batch_output {
  const float *rows[4];
  float fixed[4];
  batch_output(const prog_batch_machine *b, const prog_exec_machine *m, uint32_t o) {
    for (uint32_t c = 0; c < 4; c++) {
      rows[c] = _vorn_batch_output(b, o, c);
      fixed[c] = m->outputs[o][c];
    }
  }
  void at(uint32_t l, float out[4]) const {
    for (uint32_t c = 0; c < 4; c++)
      out[c] = rows[c] ? rows[c][l] : fixed[c];
  }
};

}  // namespace

namespace {

// The machine's colour output as the last live fragment's run of a plain
// colour copy leaves it.
void keep_last_color(const sw_span *span, prog_exec_machine *m) {
  const sw_span_arrays *a = span->arrays;
  for (GLuint j = span->end; j-- > 0;)
    if (a->live[j]) {
      memcpy(m->outputs[FRAG_RESULT_COLOR], a->attribs[FRAG_ATTRIB_COL0][j], 4 * sizeof(float));
      return;
    }
}

// The span's fragments in batches; the inputs get what the per-element
// loop gives each fragment before its run.
void run_batched(gl_context *ctx, sw_span *span, prog_batch_machine *batch, GLuint buffers) {
  const gl_program *prog = ctx->FragmentProgram._Current;
  const auto *fprog = reinterpret_cast<const fragment_program_record *>(prog);
  prog_exec_machine *m = &ctx->swrast_context->program_machine;
  sw_span_arrays *a = span->arrays;
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  const gl_shader_program *glsl = ctx->Shader.CurrentFragmentProgram;
  const bool sets_facing = glsl && _vorn_shader_program_stage_program(glsl, GL_FRAGMENT_SHADER) == prog;
  const uint64_t written = prog->OutputsWritten;
  const bool writes_color = written & (uint64_t(1) << FRAG_RESULT_COLOR);
  const bool writes_depth = written & (uint64_t(1) << FRAG_RESULT_DEPTH);
  const GLuint n = span->end;
  const float height = float(fb->Height) - 1.0f;
  const bool reads_wpos = prog->InputsRead & (1u << FRAG_ATTRIB_WPOS);
  for (GLuint j = 0; (reads_wpos || sets_facing) && j < n; j++) {
    if (!a->live[j])
      continue;
    float *wpos = a->attribs[FRAG_ATTRIB_WPOS][j];
    if (reads_wpos && fprog->OriginUpperLeft)
      wpos[1] = height - wpos[1];
    if (reads_wpos && !fprog->PixelCenterInteger) {
      wpos[0] += 0.5f;
      wpos[1] += 0.5f;
    }
    if (sets_facing)
      a->attribs[FRAG_ATTRIB_FACE][j][0] = 1.0f - float(span->back_facing);
  }
  // A plain copy of the colour: the span already holds the result.
  if (writes_color && _vorn_batch_is_plain_move(batch, FRAG_ATTRIB_COL0, FRAG_RESULT_COLOR)) {
    keep_last_color(span, m);
    return;
  }
  prog_batch_input inputs[PROG_EXEC_VERT_INPUTS] = {};
  for (GLuint i = 0; i < FRAG_ATTRIB_MAX; i++)
    inputs[i] = {a->attribs[i], 4 * sizeof(float), 4};
  uint8_t kills[PROG_BATCH_LANES];
  for (GLuint first = 0; first < n; first += PROG_BATCH_LANES) {
    const GLuint count = std::min(n - first, PROG_BATCH_LANES);
    const uint8_t *live = a->live + first;
    if (std::none_of(live, live + count, [](uint8_t v) { return v != 0; }))
      continue;
    _vorn_batch_run(ctx, batch, inputs, first, count, live, kills);
    const batch_output color(batch, m, FRAG_RESULT_COLOR), depth(batch, m, FRAG_RESULT_DEPTH);
    for (GLuint l = 0; l < count; l++) {
      const GLuint j = first + l;
      if (!live[l])
        continue;
      if (kills[l]) {
        a->live[j] = 0;
        span->all_live = 0;
        continue;
      }
      if (writes_color) {
        color.at(l, a->attribs[FRAG_ATTRIB_COL0][j]);
      } else {
        for (GLuint b = 0; b < buffers; b++)
          if (written & (uint64_t(1) << (FRAG_RESULT_DATA0 + b)))
            batch_output(batch, m, FRAG_RESULT_DATA0 + b).at(l, a->attribs[FRAG_ATTRIB_COL0 + b][j]);
      }
      if (writes_depth) {
        float z[4];
        depth.at(l, z);
        a->zs[j] = depth_from_output(fb, z[2]);
      }
    }
  }
}

// NV fragment programs start each fragment with their registers zero.
void clear_nv_temporaries(prog_exec_machine *m) {
  memset(m->temporaries, 0, NVFP_MAX_TEMPORARIES * sizeof(m->temporaries[0]));
}

}  // namespace

void _swrast_run_fragment_program_span(gl_context *ctx, sw_span *span) {
  const gl_program *prog = ctx->FragmentProgram._Current;
  const auto *fprog = reinterpret_cast<const fragment_program_record *>(prog);
  sw_rasterizer_context *sw = ctx->swrast_context;
  sw_span_arrays *a = span->arrays;
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  prog_exec_machine *m = &sw->program_machine;
  const gl_shader_program *glsl = ctx->Shader.CurrentFragmentProgram;
  const bool sets_facing = glsl && _vorn_shader_program_stage_program(glsl, GL_FRAGMENT_SHADER) == prog;
  const uint64_t written = prog->OutputsWritten;
  const bool writes_color = written & (uint64_t(1) << FRAG_RESULT_COLOR);
  const bool writes_depth = written & (uint64_t(1) << FRAG_RESULT_DEPTH);
  const GLuint buffers = std::min<GLuint>(fb->DrawBufferCount, FRAG_ATTRIB_MAX - 1);

  m->fragment_inputs = a->attribs;
  m->x_derivs = span->attr_dx;
  m->y_derivs = span->attr_dy;
  m->derivative_count = FRAG_ATTRIB_MAX;
  m->sampler_units = prog->SamplerUnits;
  m->fetch_texel_lod = _swrast_program_texel_at_lod;
  m->fetch_texel_derivs = _swrast_program_texel_with_derivs;
  m->fetch_texels_derivs = program_texels_with_derivs;
  for (uint32_t &code : m->cond_codes)
    code = COND_EQ;
  m->call_depth = 0;
  // The fixed-function programs of an untextured fragment (a copy of the
  // colour: the span already holds the result) and of one replacing
  // texture need no preparing.
  const bool simple = writes_color && prog->Target == GL_FRAGMENT_PROGRAM_ARB && !sets_facing &&
                      !(prog->InputsRead & (1u << FRAG_ATTRIB_WPOS));
  const bool plain_move = simple && _vorn_program_is_plain_move(prog, FRAG_ATTRIB_COL0, FRAG_RESULT_COLOR);
  // The program of an untextured fragment in a colour that does not vary
  // (the current colour) writes one parameter: every fragment gets it.
  const float *constant = nullptr;
  const bool plain_constant =
      simple && !plain_move && _vorn_program_is_plain_parameter(prog, FRAG_RESULT_COLOR, &constant);
  prog_plain_texel texel;
  const bool done =
      plain_move || plain_constant ||
      (simple && _vorn_program_is_plain_texel(prog, FRAG_RESULT_COLOR, &texel) && run_plain_texel(ctx, span, m, texel));
  if (plain_move)
    keep_last_color(span, m);
  if (plain_constant) {
    const std::array<float, 4> color = {constant[0], constant[1], constant[2], constant[3]};
    float(*colors)[4] = a->attribs[FRAG_ATTRIB_COL0];
    std::fill(reinterpret_cast<std::array<float, 4> *>(colors),
              reinterpret_cast<std::array<float, 4> *>(colors + span->end), color);
    memcpy(m->outputs[FRAG_RESULT_COLOR], color.data(), sizeof color);
  }
  if (!sw->program_batch)
    sw->program_batch = _vorn_batch_machine_create();
  prog_batch_machine *batch = sw->program_batch;
  if (batch && prog->Target == GL_FRAGMENT_PROGRAM_NV)
    clear_nv_temporaries(m);
  // Derivatives of computed values come from runs of the neighbours beside
  // each fragment's own.
  const bool with_neighbours = !done && _vorn_program_takes_neighbour_derivatives(prog);
  prog_exec_neighbours neighbours{{&sw->neighbour_machines[0], &sw->neighbour_machines[1]}};
  thread_local std::vector<uint8_t> neighbour_steps;
  if (with_neighbours) {
    neighbour_steps.resize(prog->NumInstructions);
    _vorn_program_neighbour_steps(prog, neighbour_steps.data());
    neighbours.steps = neighbour_steps.data();
  }
  // Each neighbour starts as the fragment's machine, registers included.
  for (int l = 0; with_neighbours && l < 2; l++) {
    prog_exec_machine *lane = neighbours.lanes[l];
    *lane = *m;
    lane->fragment_inputs = nullptr;
    lane->element_inputs = sw->neighbour_inputs[l];
  }
  if (with_neighbours)
    batch = nullptr;
  if (!done && batch && !_vorn_batch_prepare(ctx, prog, m, batch))
    batch = nullptr;
  if (batch && !done)
    run_batched(ctx, span, batch, buffers);
  for (GLuint j = 0; batch == nullptr && !done && j < span->end; j++) {
    if (!a->live[j])
      continue;
    if (prog->Target == GL_FRAGMENT_PROGRAM_NV)
      clear_nv_temporaries(m);
    float *wpos = a->attribs[FRAG_ATTRIB_WPOS][j];
    if (fprog->OriginUpperLeft)
      wpos[1] = float(fb->Height) - 1.0f - wpos[1];
    if (!fprog->PixelCenterInteger) {
      wpos[0] += 0.5f;
      wpos[1] += 0.5f;
    }
    m->element = GLint(j);
    for (uint32_t &code : m->cond_codes)
      code = COND_EQ;
    m->call_depth = 0;
    if (sets_facing)
      a->attribs[FRAG_ATTRIB_FACE][j][0] = 1.0f - float(span->back_facing);

    if (with_neighbours) {
      neighbour_inputs(span, prog, j, fprog->OriginUpperLeft, sw->neighbour_inputs[0], sw->neighbour_inputs[1]);
      for (prog_exec_machine *lane : neighbours.lanes) {
        if (prog->Target == GL_FRAGMENT_PROGRAM_NV)
          clear_nv_temporaries(lane);
        for (uint32_t &code : lane->cond_codes)
          code = COND_EQ;
        lane->call_depth = 0;
      }
    }
    if (!(with_neighbours ? _vorn_execute_program_with_neighbours(ctx, prog, m, neighbours)
                          : _vorn_execute_program(ctx, prog, m))) {
      a->live[j] = 0;
      span->all_live = 0;
      continue;
    }
    if (writes_color) {
      memcpy(a->attribs[FRAG_ATTRIB_COL0][j], m->outputs[FRAG_RESULT_COLOR], 4 * sizeof(float));
    } else {
      // Buffer b's colour lives in attribute 1 + b for the colour conversion.
      for (GLuint b = 0; b < buffers; b++)
        if (written & (uint64_t(1) << (FRAG_RESULT_DATA0 + b)))
          memcpy(a->attribs[FRAG_ATTRIB_COL0 + b][j], m->outputs[FRAG_RESULT_DATA0 + b], 4 * sizeof(float));
    }
    if (writes_depth)
      a->zs[j] = depth_from_output(fb, m->outputs[FRAG_RESULT_DEPTH][2]);
  }

  // Per-buffer colours count as colour too: interpolating the primary colour
  // afterwards would overwrite buffer 0's output.
  if (writes_color || (written >> FRAG_RESULT_DATA0)) {
    span->interp_flags &= ~SW_RGBA;
    span->array_flags |= SW_RGBA;
  }
  if (writes_depth) {
    span->interp_flags &= ~SW_Z;
    span->array_flags |= SW_Z;
  }
}
