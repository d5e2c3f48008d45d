// Generation 6's state: the unit commands kept as the batch sent them
// (decoded at the draw) and the pointers to the indirect state blocks, all
// offsets from the dynamic state base.
#pragma once

#include <cstdint>
#include <cstring>

#include "gpu3d_state.h"

namespace vorn_i915sim {

struct Gpu3d::Gen6 {
  // The unit commands' words; false until the batch sent one.
  template <class P>
  struct Command {
    bool set = false;
    uint32_t w[P::most] = {};
    void keep(const uint32_t *from) {
      set = true;
      std::memcpy(w, from, sizeof w);
    }
  };
  Command<PKT_3DSTATE_VS> vs;
  Command<PKT_3DSTATE_GS> gs;
  Command<PKT_3DSTATE_CLIP> clip;
  Command<PKT_3DSTATE_SF> sf;
  Command<PKT_3DSTATE_WM> wm;
  // Push constants of the VS and PS: buffer 0 and its registers.
  struct Push {
    bool given = false;  // a 3DSTATE_CONSTANT command of the batch set it
    bool valid = false;
    uint64_t address = 0;
    uint32_t regs = 0;
  } vs_push, ps_push;
  bool blend_valid = false, depth_stencil_valid = false, color_calc_valid = false;
  uint32_t blend = 0, depth_stencil = 0, color_calc = 0;
  bool clip_viewport_given = false, sf_viewport_given = false, cc_viewport_given = false, scissor_set = false;
  uint32_t clip_viewport = 0, sf_viewport = 0, cc_viewport = 0, scissor = 0;
  bool ps_samplers_given = false;
  uint32_t ps_samplers = 0;
  bool urb = false;
  uint32_t vs_entries = 0, vs_entry_bytes = 0;
  bool multisample_given = false, sample_mask_given = false;
  uint32_t sample_mask = 1;
};

}  // namespace vorn_i915sim
