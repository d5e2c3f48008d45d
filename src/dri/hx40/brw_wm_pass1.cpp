// Pass 1 of the fragment-program compiler: walking backwards from the
// framebuffer writes and kills, every channel that cannot reach them is
// dropped, with the reads that only fed it.
#include "dri/hx40/brw_wm.h"
#include "main/mtypes.h"

namespace {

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

unsigned xpd_reads(unsigned written) {
  unsigned m = 0;
  if (written & WRITEMASK_X)
    m |= WRITEMASK_YZ;
  if (written & WRITEMASK_Y)
    m |= WRITEMASK_XZ;
  if (written & WRITEMASK_Z)
    m |= WRITEMASK_XY;
  return m;
}

// The channels source s reads for the written channels w.
unsigned read_mask(const brw_wm_pass_instruction *inst, unsigned s) {
  const unsigned w = inst->writemask;
  const unsigned none = 0;
  auto pick = [s](unsigned m0, unsigned m1, unsigned m2) { return s == 0 ? m0 : s == 1 ? m1 : m2; };
  switch (inst->opcode) {
  case OPCODE_ABS:
  case OPCODE_DDX:
  case OPCODE_DDY:
  case OPCODE_FLR:
  case OPCODE_FRC:
  case OPCODE_MOV:
  case OPCODE_SSG:
  case OPCODE_SWZ:
  case OPCODE_TRUNC: return pick(w, none, none);
  case OPCODE_ADD:
  case OPCODE_MAX:
  case OPCODE_MIN:
  case OPCODE_MUL:
  case OPCODE_SEQ:
  case OPCODE_SGE:
  case OPCODE_SGT:
  case OPCODE_SLE:
  case OPCODE_SLT:
  case OPCODE_SNE:
  case OPCODE_SUB: return pick(w, w, none);
  case OPCODE_CMP:
  case OPCODE_LRP:
  case OPCODE_MAD: return w;
  case OPCODE_COS:
  case OPCODE_EX2:
  case OPCODE_LG2:
  case OPCODE_RCP:
  case OPCODE_RSQ:
  case OPCODE_SCS:
  case OPCODE_SIN:
  case WM_PIXELXY:
  case WM_CINTERP: return pick(WRITEMASK_X, none, none);
  case OPCODE_DP2: return pick(WRITEMASK_XY, WRITEMASK_XY, none);
  case OPCODE_DP3: return pick(WRITEMASK_XYZ, WRITEMASK_XYZ, none);
  case OPCODE_DP4: return pick(WRITEMASK_XYZW, WRITEMASK_XYZW, none);
  case OPCODE_DPH: return pick(WRITEMASK_XYZ, WRITEMASK_XYZW, none);
  case OPCODE_LIT: return pick(WRITEMASK_XYW, none, none);
  case OPCODE_POW: return pick(WRITEMASK_X, WRITEMASK_X, none);
  case OPCODE_TEX:
  case OPCODE_TXP:
    return pick(texture_coords(inst->tex_target) | (inst->tex_shadow ? unsigned(WRITEMASK_Z) : 0u), none, none);
  case OPCODE_TXB: return pick(texture_coords(inst->tex_target) | WRITEMASK_W, none, none);
  case OPCODE_XPD: return pick(xpd_reads(w), xpd_reads(w), none);
  case WM_DELTAXY: return pick(w & WRITEMASK_XY, WRITEMASK_X, none);
  case WM_PIXELW:
  case WM_LINTERP: return pick(WRITEMASK_X, WRITEMASK_XY, none);
  case WM_PINTERP: return pick(WRITEMASK_X, WRITEMASK_XY, WRITEMASK_W);
  case WM_WPOSXY: return pick(w & WRITEMASK_XY, none, none);
  default: return none;
  }
}

}  // namespace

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
        if (ch == 2 && c->writes_depth && c->depth_to_rt)
          keep_ref(inst->src[2][ch]);
        else
          unlink_ref(&inst->src[2][ch]);
      }
      break;
    default: {
      for (unsigned ch = 0; ch < 4; ch++) {
        if ((inst->writemask >> ch & 1) && !inst->dst[ch]->live) {
          inst->writemask &= ~(1u << ch);
          inst->dst[ch] = nullptr;
        }
      }
      for (unsigned s = 0; s < 3; s++) {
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
