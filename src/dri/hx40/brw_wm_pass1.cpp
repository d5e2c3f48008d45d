// Pass 1 of the fragment-program compiler: walking backwards from the
// framebuffer writes and kills, every channel that cannot reach them is
// dropped, with the reads that only fed it.
#include "dri/hx40/brw_wm.h"
#include "main/mtypes.h"

namespace {

// Takes a read out of its value's use chain and clears the operand. Starting from the address of
// newest_use lets the head be removed like a later link. A value left with an empty chain gets no
// register up front in pass 2.
void unlink_ref(brw_wm_pass_ref **slot) {
  brw_wm_pass_ref *ref = *slot;
  if (!ref)
    return;
  brw_wm_pass_ref **link = &ref->value->newest_use;
  while (*link && *link != ref)
    link = &(*link)->older_use;
  if (*link)
    *link = ref->older_use;
  *slot = nullptr;
}

void keep_ref(brw_wm_pass_ref *ref) {
  if (ref)
    ref->value->live = 1;
}

unsigned texture_coords(unsigned target) {
  switch (target) {
  case TEXTURE_CUBE_INDEX:
  case TEXTURE_3D_INDEX: return WRITEMASK_XYZ;
  case TEXTURE_RECT_INDEX:
  case TEXTURE_2D_INDEX: return WRITEMASK_XY;
  case TEXTURE_1D_INDEX: return WRITEMASK_X;
  default: return 0;
  }
}

// The channels source s reads for the written channels w: the program
// opcodes' from their table, the sampler's coordinates by target.
unsigned read_mask(const brw_wm_pass_instruction *inst, unsigned s) {
  const unsigned w = inst->writemask;
  const unsigned none = 0;
  auto pick = [s](unsigned m0, unsigned m1, unsigned m2) { return s == 0 ? m0 : s == 1 ? m1 : m2; };
  switch (inst->opcode) {
  case WM_PIXELXY:
  case WM_CINTERP: return pick(WRITEMASK_X, none, none);
  case OPCODE_TEX:
  case OPCODE_TXP:
    // A shadow lookup also reads its reference value from z, so a 1D one reads x and z.
    return pick(texture_coords(inst->tex_target) | (inst->tex_shadow ? unsigned(WRITEMASK_Z) : 0u), none, none);
  // TXB carries its LOD bias in w.
  case OPCODE_TXB: return pick(texture_coords(inst->tex_target) | WRITEMASK_W, none, none);
  case WM_DELTAXY: return pick(w & WRITEMASK_XY, WRITEMASK_X, none);
  case WM_PIXELW:
  case WM_LINTERP: return pick(WRITEMASK_X, WRITEMASK_XY, none);
  case WM_PINTERP: return pick(WRITEMASK_X, WRITEMASK_XY, WRITEMASK_W);
  case WM_WPOSXY: return pick(w & WRITEMASK_XY, none, none);
  default: return inst->opcode < MAX_OPCODE ? _vorn_opcode_channels_read(prog_opcode(inst->opcode), s, w) : none;
  }
}

}  // namespace

// One backward walk is enough: the reads of a value come after its definition, so by the time the
// definition is reached its live flag is final.
void brw_wm_compute_needed_channels(brw_wm_compile_state *c) {
  for (uint32_t i = c->insn_count; i-- > 0;) {
    brw_wm_pass_instruction *inst = &c->insns[i];
    switch (inst->opcode) {
    case OPCODE_KIL:
      for (unsigned ch = 0; ch < 4; ch++)
        keep_ref(inst->src[0][ch]);
      break;
    case WM_FB_WRITE:
      for (unsigned ch = 0; ch < 4; ch++) {
        keep_ref(inst->src[0][ch]);
        keep_ref(inst->src[1][ch]);
      }
      for (unsigned ch = 0; ch < 4; ch++) {
        // Source 2 counts for its z alone, and then just when the shader writes depth that goes to
        // the render target.
        if (ch == 2 && c->writes_depth && c->depth_to_rt)
          keep_ref(inst->src[2][ch]);
        else
          unlink_ref(&inst->src[2][ch]);
      }
      break;
    default: {
      // Dead channels leave the writemask first, since read_mask works from it: an ADD with just x
      // live then reads only x of its sources.
      for (unsigned ch = 0; ch < 4; ch++) {
        if ((inst->writemask >> ch & 1) && !inst->dst[ch]->live) {
          inst->writemask &= ~(1u << ch);
          inst->dst[ch] = nullptr;
        }
      }
      for (unsigned s = 0; s < 3; s++) {
        // With no channel left nothing is read, so the producers of these sources can die in turn
        // further up.
        const unsigned reads = inst->writemask ? read_mask(inst, s) : 0;
        for (unsigned ch = 0; ch < 4; ch++) {
          if (reads >> ch & 1)
            keep_ref(inst->src[s][ch]);
          else
            unlink_ref(&inst->src[s][ch]);
        }
      }
      break;
    }
    }
  }
  if (INTEL_DEBUG & DEBUG_WM)
    brw_wm_dump_program(c, "pass1");
}
