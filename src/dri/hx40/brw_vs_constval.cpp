// The output-size atom: for every texture-coordinate and generic output of
// the current vertex program, how many components may differ from the
// default (0, 0, 0, 1). The WM program key carries the result.
#include <cstring>

#include "dri/hx40/brw_eu.h"
#include "dri/hx40/brw_vs.h"
#include "main/mtypes.h"

namespace {

struct brw_vs_output_size_tracker {
  uint8_t active[3][256];  // [temporary, input, output][index]: channels not at their default
  uint32_t size_masks[4];  // mask k: fragment attributes with at least k + 1 such channels
};

void set_active_component(brw_vs_output_size_tracker *t, uint32_t file, uint32_t index, uint8_t mask) {
  if (file > PROGRAM_OUTPUT)
    return;
  // Fixed report line 57, with the condition's text as it has always read.
  VORN_CHECK(index < (sizeof(t->active[0]) / sizeof(*(t->active[0]))), __FILE_NAME__, 57, __func__,
             "index < (sizeof(t->active[0])/sizeof(*(t->active[0])))");
  t->active[file][index] |= mask;
}

bool is_tracked_file(uint32_t file) { return file <= PROGRAM_OUTPUT; }

// The channels of a MOV's source that may differ from (0, 0, 0, 1).
uint8_t source_mask(const brw_vs_output_size_tracker *t, const prog_src_register &src) {
  if (src.RelAddr)
    return 0xF;
  uint8_t mask = src.NegateMask;
  for (unsigned c = 0; c < 4; c++) {
    const uint32_t s = GET_SWZ(src.Swizzle, c);
    const uint8_t bit = uint8_t(1u << c);
    if (s == SWIZZLE_ZERO)
      mask |= c == 3 ? bit : 0;
    else if (s == SWIZZLE_ONE)
      mask |= c != 3 ? bit : 0;
    else if (s <= SWIZZLE_W && is_tracked_file(src.File) && uint32_t(src.Index) < 256)
      mask |= (t->active[src.File][src.Index] >> s & 1) ? bit : 0;
    else if (s <= SWIZZLE_W && !is_tracked_file(src.File))
      mask |= bit;
  }
  return mask;
}

// Mask k of an attribute whose highest live channel is channel k or above.
void calc_sizes(brw_vs_output_size_tracker *t, unsigned output, unsigned attribute) {
  const uint8_t a = t->active[PROGRAM_OUTPUT][output];
  const unsigned live = a & 8 ? 4 : a & 4 ? 3 : a & 2 ? 2 : a & 1 ? 1 : 0;
  for (unsigned k = 0; k < live; k++)
    t->size_masks[k] |= 1u << attribute;
}

}  // namespace

void brw_prepare_vs_output_sizes(brw_context_record *brw) {
  const gl_program *vp = brw->intel.ctx.VertexProgram._Current;
  if (!vp)
    return;
  brw_vs_output_size_tracker t;
  std::memset(&t, 0, sizeof t);
  static constexpr uint8_t kSizeMask[4] = {1, 3, 7, 15};
  for (unsigned i = 0; i < 32; i++)
    if (vp->InputsRead >> i & 1)
      set_active_component(&t, PROGRAM_INPUT, i, kSizeMask[(brw->vertex_input_sizes[i / 16] >> (2 * (i % 16))) & 3]);

  for (uint32_t n = 0; n < vp->NumInstructions; n++) {
    const prog_insn &insn = vp->Instructions[n];
    if (insn.Opcode == OPCODE_ARL)
      continue;
    uint8_t mask = insn.DstReg.WriteMask;
    if (insn.Opcode == OPCODE_MOV)
      mask &= source_mask(&t, insn.SrcReg[0]);
    set_active_component(&t, insn.DstReg.File, insn.DstReg.Index, mask);
  }

  for (unsigned slot = 4; slot < 12; slot++)  // texture coordinates: attributes 4-11
    calc_sizes(&t, slot, slot);
  for (unsigned slot = 16; slot < 32; slot++)  // generic outputs: attributes 14-29
    calc_sizes(&t, slot, slot - 2);

  if (std::memcmp(t.size_masks, brw->wm_input_size_masks, sizeof t.size_masks) != 0) {
    std::memcpy(brw->wm_input_size_masks, t.size_masks, sizeof t.size_masks);
    brw->brw_dirty |= BRW_NEW_WM_INPUT_DIMENSIONS;
  }
}

const brw_state_atom brw_vs_output_sizes = {
    .core_mask = _NEW_LIGHT,
    .brw_mask = BRW_NEW_VERTEX_PROGRAM | BRW_NEW_INPUT_DIMENSIONS,
    .prepare = brw_prepare_vs_output_sizes,
};
