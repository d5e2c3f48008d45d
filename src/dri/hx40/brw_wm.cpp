// The WM program: its key from the GL state, the thread payload layout, the
// compile driver and the state atom that finds or builds the program.
#include "dri/hx40/brw_wm.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dri/hx40/brw_program.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/brw_thread_prog.h"
#include "main/errors.h"
#include "main/formats.h"
#include "main/light.h"
#include "main/mtypes.h"
#include "main/queryobj.h"
#include "main/teximage.h"
#include "main/texenvprogram.h"
#include "main/texobj.h"
#include "program/prog_parameter.h"
#include "program/program.h"

namespace {

// The literals of ZERO and ONE selectors live as long as the programs that
// push them.
constexpr float kLiterals[2] = {0.0f, 1.0f};

// Turns the current GL state into a fragment program key, then finds the matching program in the
// state cache or compiles and uploads one. brw_prepare_wm_program drives this: on a cache miss the
// context's reusable compile record is cleared, the payload is laid out, and the GLSL backend is
// tried before the pass-based compiler. The program data holds pointers to constant values, which
// brw_wm_bound_program_data refreshes before uploads read them, since parameter storage can move.
// Code the hardware compiler cannot handle sends the drawing to software.
const fragment_program_record *fragment_flags(const gl_program *fp) {
  return reinterpret_cast<const fragment_program_record *>(fp);
}

bool reads_window_position(const gl_program *fp) { return (fp->InputsRead >> FRAG_ATTRIB_WPOS & 1) != 0; }

uint32_t line_smooth_mode(const brw_context_record *brw) {
  const gl_context *ctx = &brw->intel.ctx;
  if (!ctx->Line.SmoothFlag)
    return 0;
  switch (brw->reduced_primitive) {
  case GL_LINES: return 2;
  case GL_TRIANGLES: {
    const bool front_line = ctx->Polygon.FrontMode == GL_LINE, back_line = ctx->Polygon.BackMode == GL_LINE;
    if (front_line && back_line)
      return 2;
    // With one side drawn as lines, culling the other side leaves nothing but lines, so front
    // lines with GL_BACK culled give 2. Without that culling filled faces can reach the same
    // program, and it gets 1.
    if (front_line)
      return ctx->Polygon.CullFlag && ctx->Polygon.CullFaceMode == GL_BACK ? 2 : 1;
    if (back_line)
      return ctx->Polygon.CullFlag && ctx->Polygon.CullFaceMode == GL_FRONT ? 2 : 1;
    return 0;
  }
  default: return 0;
  }
}

// Combines the texture's own swizzle with a table of what the sampled channels stand for and, as a
// side effect, records YCbCr units in the key. Those bits are ORed in, so the key must have been
// cleared beforehand.
uint16_t unit_swizzle(brw_wm_program_key *key, const gl_texture_unit_state &unit, unsigned u) {
  const gl_texture_record *t = unit._Current;
  if (!unit._ReallyEnabled || !t)
    return BRW_WM_IDENTITY_SWIZZLE;
  unsigned table[8] = {SWIZZLE_X, SWIZZLE_Y, SWIZZLE_Z, SWIZZLE_W, SWIZZLE_ZERO, SWIZZLE_ONE, 7, 0};
  // For a depth comparison the table follows the depth texture mode. Under GL_RED the identity
  // swizzle 0x688, which is selectors 0, 1, 2, 3 from the low bits up, comes out as X, ZERO, ZERO,
  // ONE. Modes not listed keep the sampled channels.
  if (t->CompareMode == GL_COMPARE_R_TO_TEXTURE) {
    switch (t->DepthTextureMode) {
    case GL_ALPHA: table[0] = table[1] = table[2] = SWIZZLE_ZERO; break;
    case GL_LUMINANCE: table[3] = SWIZZLE_ONE; break;
    case GL_RED:
      table[1] = table[2] = SWIZZLE_ZERO;
      table[3] = SWIZZLE_ONE;
      break;
    default: break;
    }
  }
  // A base level outside the image array yields no image, and the format cases below are then
  // skipped.
  const int level = t->LevelBase;
  const gl_tex_image_record *image = level >= 0 && level < int(MAX_TEXTURE_LEVELS) ? t->Image[0][level] : nullptr;
  // The sampler's one FXT1 format decodes the blocks' alpha, which an RGB
  // texture does not have.
  if (image && image->TexelFormat == VORN_FORMAT_RGB_FXT1)
    table[3] = SWIZZLE_ONE;
  if (image && image->InternalFormat == GL_YCBCR_VORN) {
    key->ycbcr_unit_mask |= uint16_t(1u << u);
    if (image->TexelFormat == VORN_FORMAT_YCBCR)
      key->ycbcr_swap_mask |= uint16_t(1u << u);
  }
  uint32_t swizzle = 0;
  for (unsigned i = 0; i < 4; i++)
    swizzle |= table[(t->_PackedSwizzle >> (3 * i)) & 7] << (3 * i);
  return uint16_t(swizzle);
}

// The coordinates of a unit the program clamps to 0..1 for GL_CLAMP (a
// cube map's direction is never wrapped, nor an array's layer).
void set_gl_clamp_bits(brw_wm_program_key *key, const gl_texture_record *t, unsigned u) {
  if (!t || !brw_clamp_blends_border(t->MinifyFilter, t->MagnifyFilter, t->AnisotropyMax))
    return;
  // How many wrap modes the target uses. The rest are ignored: a 2D texture whose R mode is
  // GL_CLAMP sets no bit in the third mask.
  unsigned coords = 0;
  switch (t->Target) {
  case GL_TEXTURE_1D: coords = 1; break;
  case GL_TEXTURE_2D:
  case GL_TEXTURE_RECTANGLE_ARB: coords = 2; break;
  case GL_TEXTURE_3D: coords = 3; break;
  default: return;
  }
  const GLenum wraps[3] = {t->WrapModeS, t->WrapModeT, t->WrapModeR};
  for (unsigned i = 0; i < coords; i++)
    if (wraps[i] == GL_CLAMP)
      key->gl_clamp_mask[i] |= uint16_t(1u << u);
}

uint32_t program_serial(const gl_program *fp) {
  return reinterpret_cast<const brw_fragment_program_record *>(fp)->serial;
}

}  // namespace

void brw_wm_build_key(brw_context_record *brw, const gl_program *fp, brw_wm_program_key *key) {
  std::memset(key, 0, sizeof *key);
  if (!fp)
    return;
  const gl_context *ctx = &brw->intel.ctx;
  key->alpha_test_on = ctx->Color.AlphaEnabled != 0;
  if (brw_alpha_test_in_program(brw)) {
    key->alpha_test_in_program = 1;
    // GL numbers its comparison functions from GL_NEVER, 0x200, to GL_ALWAYS, 0x207, so the low
    // three bits tell them apart: GL_GREATER, 0x204, becomes 4.
    key->alpha_test_func = ctx->Color.AlphaFunc & 7;
    key->alpha_test_ref = brw_float_to_ubyte(ctx->Color.AlphaRef);
  }

  // These flags together form the row number that brw_wm_choose_depth_payload looks up in
  // kBrwWmIzTable. Depth write is nested in the depth test because GL writes no depth while the
  // test is off, and stencil counts when the draw buffer has stencil bits.
  uint32_t iz = 0;
  if (fragment_flags(fp)->UsesKill || ctx->Color.AlphaEnabled)
    iz |= BRW_WM_IZ_PS_KILL_ALPHATEST;
  if (fp->OutputsWritten >> FRAG_RESULT_DEPTH & 1)
    iz |= BRW_WM_IZ_PS_COMPUTES_DEPTH;
  if (ctx->Depth.Test) {
    iz |= BRW_WM_IZ_DEPTH_TEST_ENABLE;
    if (ctx->Depth.Mask)
      iz |= BRW_WM_IZ_DEPTH_WRITE_ENABLE;
  }
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  if (ctx->Stencil.Enabled && fb && fb->Visual.stencilBits > 0) {
    iz |= BRW_WM_IZ_STENCIL_TEST_ENABLE;
    // Entry 0 is the front face's mask; the remainder keeps the back face's index within 0 to 2.
    if (ctx->Stencil.WriteMask[0] != 0 || ctx->Stencil.WriteMask[ctx->Stencil.BackFace % 3] != 0)
      iz |= BRW_WM_IZ_STENCIL_WRITE_ENABLE;
  }
  key->depth_stencil_bits = iz;
  key->line_smooth_mode = line_smooth_mode(brw);

  key->occlusion_query_active = ctx->Query.CurrentOcclusionObject != nullptr;
  key->flat_shading = ctx->Light.ShadeModel == GL_FLAT;
  key->colors_linear = ctx->Hint.PerspectiveCorrection == GL_FASTEST;
  // The output-size analysis: attributes whose w the vertex program may
  // leave at something other than 1.
  key->w_live_attribs = brw->wm_input_size_masks[3];

  for (unsigned u = 0; u < 16; u++) {
    key->unit_swizzle[u] = unit_swizzle(key, ctx->Texture.Unit[u], u);
    set_gl_clamp_bits(key, ctx->Texture.Unit[u]._Current, u);
  }
  key->shadow_sampler_mask = uint16_t(fp->ShadowSamplers);

  // The height stays zero for programs that do not read the window position, so a resize does not
  // give them a new key. Framebuffer name 0 is the window system's own.
  if (reads_window_position(fp) && fb) {
    key->draw_height = uint16_t(fb->Height);
    key->draws_to_fbo = fb->Name != 0;
  }
  key->color_region_count = brw->color_region_count & 31;
  key->vs_outputs = brw_vs_outputs_written(brw);
  // The VS pairs the colours with their back colours in the VUE.
  key->two_sided_colors =
      brw->intel.gen >= 6 && gen6_fs_inputs_in_vue_order(fp->InputsRead) && _vorn_two_sided_colors(ctx);
  key->program_serial = program_serial(fp);
}

namespace {

// Makes the cached program data current; the constant uploads point its
// slots at the values (brw_wm_bound_program_data).
void use_program_data(brw_context_record *brw, const void *aux) {
  auto *data = static_cast<const brw_wm_program_data *>(aux);
  brw->wm_prog_data = data;
  brw->wm_bound.data = nullptr;  // a record found again may hold another program's slots
  brw->wm_push_param_count = data->push_param_count;
}

}  // namespace

brw_wm_param_source brw_wm_param_source_of(uint32_t file, uint32_t index, uint32_t component) {
  brw_wm_param_source source{};
  // The index field has 24 bits: 1 << 24 would be stored as 0 and name the wrong entry. Such an
  // index leaves the source zeroed, and file 0 is BRW_WM_PARAM_NONE.
  if (index < (1u << 24) && component < 4) {
    source.file = file;
    source.index = index;
    source.component = component;
  }
  return source;
}

// Returns an address inside live storage, not a copy of the value, so a parameter changed in place
// is seen without a new bind. The address holds as long as the storage does not move.
const float *brw_wm_param_value(const gl_program *fp, const float (*env)[4], brw_wm_param_source source) {
  const uint32_t index = source.index, component = source.component;
  switch (source.file) {
  case BRW_WM_PARAM_LIST: {
    const prog_param_list *list = fp ? fp->Parameters : nullptr;
    return list && index < list->NumParameters ? &list->ParameterValues[index][component] : nullptr;
  }
  case BRW_WM_PARAM_LOCAL: return fp && index < MAX_PROGRAM_LOCAL_PARAMS ? &fp->LocalParams[index][component] : nullptr;
  case BRW_WM_PARAM_ENV: return env && index < MAX_PROGRAM_ENV_PARAMS ? &env[index][component] : nullptr;
  // A literal is a single float, so the component plays no part.
  case BRW_WM_PARAM_LITERAL: return index < 2 ? &kLiterals[index] : nullptr;
  default: return nullptr;
  }
}

void brw_wm_bind_params(brw_wm_program_data *data, const gl_program *fp, const float (*env)[4]) {
  // Both counts are capped at the size of the slot arrays the loops write.
  const uint32_t push = std::min(data->push_param_count, BRW_WM_MAX_PUSH);
  const uint32_t pull = std::min(data->pull_param_count, BRW_WM_MAX_PUSH);
  for (uint32_t i = 0; i < push; i++)
    data->push_params[i] = brw_wm_param_value(fp, env, data->push_param_sources[i]);
  for (uint32_t i = 0; i < pull; i++)
    data->pull_params[i] = brw_wm_param_value(fp, env, data->pull_param_sources[i]);
}

const brw_wm_program_data *brw_wm_bound_program_data(brw_context_record *brw) {
  // The state cache's copy is this context's own to update.
  auto *data = const_cast<brw_wm_program_data *>(brw->wm_prog_data);
  if (!data)
    return data;
  const gl_program *fp = brw_current_fragment_program(brw);
  const prog_param_list *list = fp ? fp->Parameters : nullptr;
  const void *values = list ? list->ParameterValues : nullptr;
  const uint32_t count = list ? list->NumParameters : 0;
  auto &bound = brw->wm_bound;
  // Binding is skipped while the program data, the program, the list's storage and its length are
  // unchanged. The length matters as well as the address: a list that grew in place gives a value
  // to entries that resolved to null before.
  if (bound.data != data || bound.fp != fp || bound.values != values || bound.count != count) {
    brw_wm_bind_params(data, fp, brw->intel.ctx.FragmentProgram.Parameters);
    bound = {data, fp, values, count};
  }
  return data;
}

const gl_program *brw_current_fragment_program(brw_context_record *brw) {
  gl_context *ctx = &brw->intel.ctx;
  if (ctx->FragmentProgram._Current)
    return ctx->FragmentProgram._Current;
  return _vorn_lookup_texenv_fragment_program(ctx);
}

// Hands out payload registers in sequence from register 2 for generations before 6: source depth,
// the antialias and stencil register, then destination depth, leaving out those not needed. With
// the three present they start at 2, 4 and 5 and the payload counts 7 registers; with none it
// counts 2. A skipped item moves the later ones down, so the order of these steps is part of the
// layout.
void brw_wm_choose_depth_payload(brw_context_record *, brw_wm_compile_state *c) {
  const uint32_t bits = c->key.depth_stencil_bits;
  const uint32_t row = kBrwWmIzTable.row[bits & 63];
  // Applies when an occlusion query is active, pixels can be discarded and the row's low two bits
  // are clear. It brings source depth into the payload and sets depth_to_rt even where the table
  // row asks for neither.
  const bool workaround = c->key.occlusion_query_active && (bits & BRW_WM_IZ_PS_KILL_ALPHATEST) && (row & 3) == 0;
  c->writes_depth = (bits & BRW_WM_IZ_PS_COMPUTES_DEPTH) != 0;
  unsigned next = 2;
  if ((row & BRW_WM_IZ_SD) || reads_window_position(c->fp) || workaround) {
    c->src_depth_grf = 2;
    next = 4;
  }
  c->depth_to_rt = workaround || (row & BRW_WM_IZ_SDRT);
  if ((row & BRW_WM_IZ_DS) || c->key.line_smooth_mode != 0) {
    c->aa_stencil_grf = next;
    // The run-time test is asked for when line smoothing depends on the facing and the table row
    // does not itself call for this register.
    c->aa_runtime_test = !(row & BRW_WM_IZ_DS) && c->key.line_smooth_mode == 1;
    next++;
  }
  if (row & BRW_WM_IZ_DD) {
    c->dst_depth_grf = next;
    next += 2;
  }
  c->payload_grf_count = next;
}

void brw_wm_layout_payload(brw_context_record *brw, brw_wm_compile_state *c) {
  if (brw->intel.gen < 6) {
    brw_wm_choose_depth_payload(brw, c);
    return;
  }
  // Depth and w take one register per eight pixels. At width 16 source depth lands at 6, source w
  // at 8 and the count is 10; at width 8 these are 4, 5 and 6.
  const unsigned step = c->compile_width == 16 ? 2 : 1;
  unsigned count = c->compile_width == 16 ? 6 : 4;
  if (reads_window_position(c->fp)) {
    c->src_depth_grf = count;
    count += step;
    c->src_w_grf = count;
    count += step;
  }
  c->payload_grf_count = count;
  if (c->fp->OutputsWritten >> FRAG_RESULT_DEPTH & 1) {
    c->writes_depth = 1;
    c->depth_to_rt = 1;
  }
}

uint32_t brw_wm_scratch_size(uint32_t spill_space) {
  if (spill_space == 0)
    return 0;
  // Finds the smallest power of two, from 1024 up, that is strictly larger than the spill space:
  // 1000 gives 1024, but 1024 gives 2048.
  uint32_t size = 1024;
  while (size <= spill_space)
    size *= 2;
  return size;
}

brw_wm_compile_state *brw_wm_get_compile(brw_context_record *brw) {
  auto *c = static_cast<brw_wm_compile_state *>(brw->wm_compile);
  if (!c) {
    c = static_cast<brw_wm_compile_state *>(std::calloc(1, sizeof *c));
    if (!c)
      return nullptr;
    c->fp_insns = static_cast<prog_insn *>(std::calloc(BRW_WM_MAX_INSN, sizeof(prog_insn)));
    c->values = static_cast<brw_wm_pass_value *>(std::calloc(4 * BRW_WM_MAX_INSN, sizeof(brw_wm_pass_value)));
    c->refs = static_cast<brw_wm_pass_ref *>(std::calloc(16 * BRW_WM_MAX_INSN, sizeof(brw_wm_pass_ref)));
    c->insns = static_cast<brw_wm_pass_instruction *>(std::calloc(BRW_WM_MAX_INSN, sizeof(brw_wm_pass_instruction)));
    // Attached to the context before the checks, since brw_wm_destroy_compile finds the record
    // there and frees whichever arrays were obtained.
    brw->wm_compile = c;
    if (!c->fp_insns || !c->values || !c->refs || !c->insns) {
      brw_wm_destroy_compile(brw);
      return nullptr;
    }
    return c;
  }
  // Saved across the wipe, which would otherwise lose the allocations. The contents of the arrays
  // are not cleared, while the counts of entries in use go back to zero.
  prog_insn *fp_insns = c->fp_insns;
  brw_wm_pass_value *values = c->values;
  brw_wm_pass_ref *refs = c->refs;
  brw_wm_pass_instruction *insns = c->insns;
  brw_eu_insn *store = c->func.instructions;
  const uint32_t store_capacity = c->func.insn_capacity;
  std::memset(static_cast<void *>(c), 0, sizeof *c);
  c->fp_insns = fp_insns;
  c->values = values;
  c->refs = refs;
  c->insns = insns;
  c->func.instructions = store;
  c->func.insn_capacity = store_capacity;
  return c;
}

void brw_wm_destroy_compile(brw_context_record *brw) {
  auto *c = static_cast<brw_wm_compile_state *>(brw->wm_compile);
  if (!c)
    return;
  std::free(c->fp_insns);
  std::free(c->values);
  std::free(c->refs);
  std::free(c->insns);
  brw_eu_release_store(&c->func);  // calloc'd: no destructor runs
  std::free(c);
  brw->wm_compile = nullptr;
}

// With a single colour region the key still records alpha_test_on but leaves function and
// reference at zero, so a change of those two does not lead to another program.
bool brw_alpha_test_in_program(const brw_context_record *brw) {
  return brw->intel.ctx.Color.AlphaEnabled && brw->color_region_count > 1;
}

void brw_wm_build_program(brw_context_record *brw, brw_wm_compile_state *c, const brw_wm_program_key *key,
                          const gl_program *fp) {
  std::memcpy(&c->key, key, sizeof *key);
  c->fp = fp;
  c->env_params = brw->intel.ctx.FragmentProgram.Parameters;
  c->unsupported_opcode = false;
  brw_eu_begin_program(brw, &c->func);
  // compile_width is still zero in a freshly cleared record, so on generation 6 this first layout
  // uses the width 8 positions.
  brw_wm_layout_payload(brw, c);

  if (!brw_fs_compile(brw, c)) {
    // Whatever the GLSL backend emitted before it gave up goes.
    brw_eu_begin_program(brw, &c->func);
    // The layout code sets the fields it needs and leaves the others alone, so what the first
    // layout set must go before the payload is laid out again for width 16.
    c->src_depth_grf = c->src_w_grf = c->aa_stencil_grf = c->dst_depth_grf = 0;
    c->payload_grf_count = c->writes_depth = c->depth_to_rt = c->aa_runtime_test = 0;
    c->compile_width = 16;
    brw_wm_layout_payload(brw, c);
    // The order is fixed, as the passes feed one another: translated instructions become values
    // and references, the needed channels are worked out, registers are assigned, and emission
    // uses them. max_grf is read after allocation for the same reason.
    brw_wm_pass_fp(c);
    brw_wm_build_value_refs(c);
    brw_wm_compute_needed_channels(c);
    c->grf_limit = BRW_WM_MAX_GRF_PAIRS;
    brw_wm_allocate_grfs(c);
    c->prog_data.grf_count = c->max_grf;
    brw_wm_emit_native(c);
  }
  c->prog_data.simd_width = c->compile_width;
  c->prog_data.scratch_size = brw_wm_scratch_size(c->spill_space);
}

void brw_prepare_wm_program(brw_context_record *brw) {
  const gl_program *fp = brw_current_fragment_program(brw);
  if (!fp)
    return;
  brw_wm_program_key key;
  brw_wm_build_key(brw, fp, &key);

  // Released first because the lookup, and later the upload, store the new program's buffer
  // through the same pointer.
  brw_release_bo(&brw->wm_program_bo);
  if (const void *cached =
          brw_find_thread_program(brw, BRW_WM_PROG, &key, sizeof key, nullptr, 0, &brw->wm_program_bo)) {
    use_program_data(brw, cached);
    return;
  }

  brw_wm_compile_state *c = brw_wm_get_compile(brw);
  if (!c)
    return;
  brw_wm_build_program(brw, c, &key, fp);
  if (INTEL_DEBUG & DEBUG_WM)
    std::fprintf(stderr, "\n");
  // Tested before the upload, so that incomplete code does not enter the cache and get found again
  // under this key.
  if (c->func.overflowed || c->unsupported_opcode) {
    // More code than the instruction store holds, or code the fallback
    // compiler cannot emit: the software pipeline draws it.
    _vorn_report_internal_problem(
        &brw->intel.ctx, c->func.overflowed
                             ? "fragment program too large for the hardware, using software"
                             : "fragment program needs flow control the hardware compiler lacks, using software");
    brw->wm_prog_data = nullptr;
    brw->intel.Fallback = 1;
    return;
  }

  const void *cached = brw_upload_thread_program(brw, &c->func, 0, "wm", BRW_WM_PROG, &key, sizeof key, &c->prog_data,
                                                 sizeof c->prog_data, &brw->wm_program_bo);
  if (!cached) {
    brw->wm_prog_data = nullptr;
    return;
  }
  // Takes the cache's copy and not the one in the compile record, which the next compile wipes.
  use_program_data(brw, cached);
}

// The masks follow what the key reads: the reduced primitive decides line smoothing, the input
// dimensions give w_live_attribs, the hint gives colors_linear, and a new VS program can change
// vs_outputs. A key field fed from other state needs its bit here too.
const brw_state_atom brw_wm_prog = {
    .core_mask = _NEW_COLOR | _NEW_DEPTH | _NEW_HINT | _NEW_LIGHT | _NEW_LINE | _NEW_POLYGON | _NEW_STENCIL |
                 _NEW_TEXTURE | _NEW_BUFFERS,
    .brw_mask = BRW_NEW_FRAGMENT_PROGRAM | BRW_NEW_REDUCED_PRIMITIVE | BRW_NEW_WM_INPUT_DIMENSIONS,
    .cache_mask = CACHE_NEW_VS_PROG,
    .prepare = brw_prepare_wm_program,
};
