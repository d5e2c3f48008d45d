// The WM unit state of generations 4 and 5, and the WM scratch space.
#include <bit>
#include <cstring>
#include <strings.h>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/brw_thread_prog.h"
#include "dri/hx40/brw_wm.h"
#include "dri/intel/intel_reg.h"
#include "main/errors.h"
#include "main/shaderobj.h"
#include "program/program.h"

namespace {

// These are the kernel's memory domain bits for relocations. `brw_upload_wm_unit` passes them so
// that the kernel knows which caches may read or write each buffer the unit state points at.
constexpr uint32_t DOMAIN_RENDER = 0x2;
constexpr uint32_t DOMAIN_INSTRUCTION = 0x10;

// The state cache takes this struct as raw bytes, so context state that shapes the dwords in
// `fill_unit` needs a field here; otherwise two different states would share one cached buffer.
// The explicit `pad` leaves no hidden padding between the byte fields and the floats.
struct brw_wm_unit_key {
  uint32_t total_grf, total_scratch, urb_read_length, const_read_length, dispatch_grf_start;
  uint32_t const_offset, urb_entry_size, surface_count, sampler_count;
  uint8_t reads_position, computes_depth, uses_kill, is_glsl;
  uint8_t polygon_stipple, statistics, line_stipple, offset_fill;
  uint8_t writes_color;
  uint8_t pad[3];
  float offset_units, offset_factor;
};
// Nine dwords, nine flag bytes with three of padding, and two floats make 36 + 12 + 8 = 56 bytes.
// A new field that brings in hidden padding or changes the size stops the build here.
static_assert(sizeof(brw_wm_unit_key) == 14 * 4);

// True when a fragment program is current and its fragment stage has been linked. The result picks
// between 8-pixel and 16-pixel dispatch in `fill_unit`.
bool has_linked_fragment_shader(const gl_context *ctx) {
  const gl_shader_program *prog = ctx->Shader.CurrentFragmentProgram;
  return prog && prog->_LinkedShaders[VORN_STAGE_FRAGMENT];
}

void build_key(brw_context_record *brw, brw_wm_unit_key *key) {
  const gl_context *ctx = &brw->intel.ctx;
  // Clearing first gives the padding and any field skipped below a fixed value, so equal states
  // produce byte-equal keys.
  std::memset(key, 0, sizeof *key);
  // Without program data these five fields stay zero, and a zero `total_scratch` makes
  // `prepare_scratch` succeed without allocating.
  if (const brw_wm_program_data *data = brw->wm_prog_data) {
    key->total_grf = data->grf_count;
    key->total_scratch = data->scratch_size;
    key->urb_read_length = data->attr_read_regs;
    key->const_read_length = data->const_read_regs;
    key->dispatch_grf_start = data->first_const_grf;
  }
  key->const_offset = brw->curbe.fp_base;
  key->urb_entry_size = brw->urb.vs_entry_size;
  key->surface_count = brw->wm_surface_count;
  key->sampler_count = brw->sampler_count;
  if (const gl_program *fp = brw_current_fragment_program(brw)) {
    const auto *flags = reinterpret_cast<const fragment_program_record *>(fp);
    key->reads_position = (fp->InputsRead >> FRAG_ATTRIB_WPOS & 1) != 0;
    // A program that writes depth counts as computing depth only while a depth region is bound,
    // which is why the atom listens to BRW_NEW_DEPTH_BUFFER.
    key->computes_depth = (fp->OutputsWritten >> FRAG_RESULT_DEPTH & 1) != 0 && brw->depth_region;
    // The alpha test can discard pixels just as a kill instruction can, so either one sets the
    // flag.
    key->uses_kill = flags->UsesKill || ctx->Color.AlphaEnabled;
  } else {
    key->uses_kill = ctx->Color.AlphaEnabled;
  }
  key->is_glsl = has_linked_fragment_shader(ctx);
  key->polygon_stipple = ctx->Polygon.StippleFlag;
  key->statistics = uint8_t(brw->intel.active_occlusion_queries);
  key->line_stipple = ctx->Line.StippleFlag;
  key->offset_fill = ctx->Polygon.OffsetFill;
  key->writes_color = brw_any_color_output_written(brw);
  key->offset_units = ctx->Polygon.OffsetUnits;
  key->offset_factor = ctx->Polygon.OffsetFactor;
}

// The scratch bo holds every thread's spill space; a smaller one from an
// earlier program is replaced.
bool prepare_scratch(brw_context_record *brw, uint32_t per_thread) {
  // A program that spills nothing needs no buffer; one left by an earlier program is kept for
  // later use.
  if (per_thread == 0)
    return true;
  // Widened to 64 bits before multiplying. With 2048 bytes per thread and 32 threads, the buffer
  // needs 65536 bytes.
  const uint64_t size = uint64_t(per_thread) * brw->wm_thread_limit;
  if (brw->wm_scratch_bo && brw->wm_scratch_bo->size < size)
    brw_release_bo(&brw->wm_scratch_bo);
  if (!brw->wm_scratch_bo)
    brw->wm_scratch_bo = drm_intel_bo_alloc(brw->intel.bufmgr, "wm scratch", size, 4096);
  if (!brw->wm_scratch_bo) {
    brw_upload_failed(brw, "allocating the WM scratch space");
    return false;
  }
  return true;
}

// Per-thread scratch sizes are powers of two from 1 KB up, coded from 0.
uint32_t scratch_size_code(uint32_t bytes) { return bytes ? uint32_t(ffs(int(bytes))) - 11 : 0; }

using unit = PKT_WM_UNIT_STATE;

// Expects `wm` zeroed, as some dwords are written only under a condition. The addresses packed
// here are the buffers' last known offsets; the caller's relocations let the kernel correct them.
// `targets` holds program, scratch and samplers in that order, and a null entry leaves its address
// out.
void fill_unit(const brw_context_record *brw, const brw_wm_unit_key &key, drm_intel_bo *const targets[3],
               uint32_t wm[11]) {
  const int gen = int(brw->intel.gen);
  drm_intel_bo *program = targets[0], *scratch = targets[1], *samplers = targets[2];
  wm[0] = intel_pack(unit::grf_reg_count, brw_grf_blocks(key.total_grf)) |
          (program ? intel_pack_address(unit::kernel_start, uint32_t(program->offset64)) : 0);
  wm[1] = intel_pack(unit::binding_table_entry_count, gen == 5 ? 0 : key.surface_count) |
          intel_flag(unit::floating_point_mode) | intel_pack(unit::depth_coef_urb_read_offset, 1);
  // The size code shares the dword with the base address. For 1024 bytes `ffs` gives 11 and the
  // code is 0; for 2048 it gives 12 and the code is 1.
  if (scratch)
    wm[2] = intel_pack_address(unit::scratch_space_base, uint32_t(scratch->offset64)) |
            intel_pack(unit::per_thread_scratch_space, scratch_size_code(key.total_scratch));
  wm[3] = intel_pack(unit::const_urb_entry_read_length, key.const_read_length) |
          intel_pack(unit::const_urb_entry_read_offset, key.const_offset) |
          intel_pack(unit::urb_entry_read_length, key.urb_read_length) |
          intel_pack(unit::dispatch_grf_start_reg, key.dispatch_grf_start);
  wm[4] = intel_pack(unit::sampler_count, gen == 5 ? 0 : (key.sampler_count + 1) / 4) |
          intel_pack(unit::statistics_enable, (INTEL_DEBUG & DEBUG_STATS) || key.statistics);
  if (samplers)
    wm[4] |= intel_pack_address(unit::sampler_state, uint32_t(samplers->offset64));
  // The thread field holds the count minus one. Threads are dispatched when the program has some
  // effect: a colour write, a computed depth or a possible kill. `is_glsl` drives both width bits,
  // so exactly one of the 8-pixel and 16-pixel modes is on.
  wm[5] = intel_pack(unit::max_threads, brw->wm_thread_limit - 1) |
          intel_pack(unit::program_uses_killpixel, key.uses_kill) |
          intel_pack(unit::program_computes_depth, key.computes_depth) |
          intel_pack(unit::program_uses_depth, key.reads_position) |
          intel_pack(unit::thread_dispatch_enable, key.writes_color || key.computes_depth || key.uses_kill) |
          intel_flag(unit::early_depth_test) | intel_pack(unit::line_endcap_aa_region_width, 1) |
          intel_pack(unit::polygon_stipple, key.polygon_stipple) |
          intel_pack(unit::global_depth_offset_enable, key.offset_fill) |
          intel_pack(unit::line_stipple, key.line_stipple) | intel_pack(unit::enable_16_pix, !key.is_glsl) |
          intel_pack(unit::enable_8_pix, key.is_glsl);
  // The offset values go in as raw float bits, and both dwords stay zero while polygon offset is
  // off.
  if (key.offset_fill) {
    wm[unit::global_depth_offset_constant.word] = std::bit_cast<uint32_t>(brw_depth_offset_constant(key.offset_units));
    wm[unit::global_depth_offset_scale.word] = std::bit_cast<uint32_t>(key.offset_factor);
  }
}

}  // namespace

// Returns true at the first bound draw buffer that the program writes and whose colour mask leaves
// a channel open. With no framebuffer or no program the answer is false.
bool brw_any_color_output_written(brw_context_record *brw) {
  const gl_context *ctx = &brw->intel.ctx;
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  const gl_program *fp = brw_current_fragment_program(brw);
  if (!fb || !fp)
    return false;
  for (uint32_t i = 0; i < fb->DrawBufferCount && i < MAX_DRAW_BUFFERS; i++) {
    if (!fb->DrawRenderbuffers[i])
      continue;
    // The single colour output feeds all buffers, while a DATA output feeds just its own. A
    // program that writes only DATA1 fails this test for buffer 0 and passes it for buffer 1.
    const bool written =
        (fp->OutputsWritten >> FRAG_RESULT_COLOR & 1) || (fp->OutputsWritten >> (FRAG_RESULT_DATA0 + i) & 1);
    const uint8_t *mask = ctx->Color.ColorMask[i];
    if (written && (mask[0] || mask[1] || mask[2] || mask[3]))
      return true;
  }
  return false;
}

// Builds the key, makes sure scratch space exists, then looks for a matching unit state in the
// cache. On a miss it packs the dwords, uploads them and attaches relocations for the buffers they
// point at.
void brw_upload_wm_unit(brw_context_record *brw) {
  brw_wm_unit_key key;
  build_key(brw, &key);
  // The failure has already been reported, and the previous unit state stays in place.
  if (!prepare_scratch(brw, key.total_scratch))
    return;
  // The same null entries steer both `fill_unit` and the relocation loop, so an address is packed
  // exactly when it is relocated. A scratch buffer left from an earlier program is passed over
  // when this one does not spill.
  drm_intel_bo *const targets[3] = {brw->wm_program_bo, key.total_scratch ? brw->wm_scratch_bo : nullptr,
                                    brw->sampler_count ? brw->sampler_bo : nullptr};

  brw_release_bo(&brw->wm_unit_bo);
  // The target buffers are part of the lookup, since the cached dwords hold their addresses. A hit
  // needs no further work: its relocations were added when it was uploaded.
  brw->wm_unit_bo = brw_state_cache_find(&brw->state_cache, BRW_WM_UNIT, &key, sizeof key, targets, 3, nullptr);
  if (brw->wm_unit_bo)
    return;
  uint32_t wm[11] = {};
  fill_unit(brw, key, targets, wm);
  brw->wm_unit_bo =
      brw_state_cache_upload_simple(&brw->state_cache, BRW_WM_UNIT, &key, sizeof key, targets, 3, wm, sizeof wm);
  if (!brw->wm_unit_bo) {
    brw_upload_failed(brw, "uploading unit state");
    return;
  }
  // Each pointer keeps the low bits of its dword as the delta.
  struct pointer {
    intel_field field;
    uint32_t read, write;
  };
  // The order must match `targets`, as one index walks both. Scratch is the one buffer that
  // threads write, so it alone has a write domain.
  static constexpr pointer kPointers[3] = {{unit::kernel_start, DOMAIN_INSTRUCTION, 0},
                                           {unit::scratch_space_base, DOMAIN_RENDER, DOMAIN_RENDER},
                                           {unit::sampler_state, DOMAIN_INSTRUCTION, 0}};
  for (unsigned i = 0; i < 3; i++) {
    if (!targets[i])
      continue;
    const pointer &p = kPointers[i];
    // A relocation replaces the whole dword with address plus delta, so the other fields packed
    // below the address must travel in the delta. For an address field starting at bit 5 the mask
    // is 0x1f.
    const uint32_t low = wm[p.field.word] & ((1u << p.field.lo) - 1);
    drm_intel_bo_emit_reloc(brw->wm_unit_bo, 4 * p.field.word, targets[i], low, p.read, p.write);
  }
}

// The program and sampler cache bits matter because those buffers are relocation targets; the
// other bits cover values gathered in `build_key`, such as the constant offset and the surface
// count.
const brw_state_atom brw_wm_unit = {
    .core_mask = _NEW_COLOR | _NEW_DEPTH | _NEW_LINE | _NEW_POLYGON | _NEW_POLYGONSTIPPLE | _NEW_BUFFERS,
    .brw_mask = BRW_NEW_FRAGMENT_PROGRAM | BRW_NEW_CURBE_OFFSETS | BRW_NEW_DEPTH_BUFFER | BRW_NEW_WM_SURFACE_COUNT,
    .cache_mask = CACHE_NEW_WM_PROG | CACHE_NEW_SAMPLER,
    .prepare = brw_upload_wm_unit,
};
