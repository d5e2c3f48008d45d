// A batch on its way to the simulated device, for tests that change it
// through the device's submit hook: its commands by opcode, the memory its
// pointers reach, and a field of either set at the dword and bits the
// hardware's layouts give.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>

#include "vorn_platform/i915sim.h"

namespace e2e {

// Bits lo..hi of a word set to v.
inline void put(uint32_t &w, unsigned lo, unsigned hi, uint32_t v) {
  const uint32_t mask = (hi - lo == 31 ? ~0u : (1u << (hi - lo + 1)) - 1) << lo;
  w = (w & ~mask) | ((v << lo) & mask);
}

// A submitted batch: its commands and the memory its pointers reach. The
// general, dynamic and instruction bases the driver sets are 0, so state
// pointers are addresses.
class Batch {
  // PIPELINE_SELECT and VF_STATISTICS are one word: the 3D commands of
  // subtype 1 (the G4x's and later opcodes) and the 965's two.
  static bool single_word(uint32_t header) {
    const uint32_t head = header >> 16;
    return (header >> 29 == 3 && (header >> 27 & 3) == 1) || head == 0x6104 || head == 0x780b;
  }

 public:
  explicit Batch(vorn_i915sim_submission *s) : s_(s) {}
  // The first command whose header's high 16 bits are `opcode`; null
  // without one.
  uint32_t *command(uint32_t opcode) const {
    for (uint32_t i = 0; i < s_->count;) {
      uint32_t *w = s_->words + i;
      const uint32_t type = *w >> 29, head = *w >> 16;
      if (head == opcode)
        return w;
      uint32_t length = 1;
      if (type == 0) {  // MI: one word below opcode 0x10
        const uint32_t op = *w >> 23 & 0x3f;
        if (op == 0x0a)  // MI_BATCH_BUFFER_END
          return nullptr;
        length = op < 0x10 ? 1 : (*w & 0x3f) + 2;
      } else if (type == 2 || type == 3) {
        length = single_word(*w) ? 1 : (*w & 0xff) + 2;
      }
      i += length;
    }
    return nullptr;
  }
  // Every command whose header's high 16 bits are one of `opcodes` turned
  // into MI_NOOPs; false when there is none.
  bool strip(std::initializer_list<uint32_t> opcodes) const {
    bool any = false;
    for (uint32_t opcode : opcodes)
      while (uint32_t *w = command(opcode)) {
        std::memset(w, 0, 4 * (single_word(*w) ? 1 : (*w & 0xff) + 2));
        any = true;
      }
    return any;
  }
  uint32_t *memory(uint64_t address, unsigned dwords) const {
    return static_cast<uint32_t *>(s_->memory(s_, address, uint64_t(dwords) * 4));
  }
  // The unit state of word `word` of 3DSTATE_PIPELINED_POINTERS (1 VS, 2
  // GS, 3 clip, 4 SF, 5 WM, 6 CC).
  uint32_t *unit(unsigned word, unsigned dwords) const {
    const uint32_t *p = command(0x7800);
    return p ? memory(p[word] & ~31u, dwords) : nullptr;
  }
  // The pixel shader's first sampler state: generation 6's sampler
  // pointer (dword 3) or the WM state's (dword 4).
  uint32_t *wm_sampler(bool gen6) const {
    if (gen6)
      return pointed(0x7802, 3, 4);
    const uint32_t *wm = unit(5, 8);
    return wm ? memory(wm[4] & ~31u, 4) : nullptr;
  }
  // The surface state of the first WM binding-table entry whose surface
  // type is `type`: the table (word 5 of the 965's pointer command, 3 of
  // generation 6's) and its entries are offsets from the surface state
  // base of STATE_BASE_ADDRESS dword 2.
  uint32_t *wm_surface(bool gen6, uint32_t type) const {
    const uint32_t *sba = command(0x6101), *bt = command(0x7801);
    if (!sba || !bt)
      return nullptr;
    const uint64_t base = sba[2] & ~0xfffu, table = base + (bt[gen6 ? 3 : 5] & ~31u);
    for (unsigned i = 0; i < 32; i++) {
      const uint32_t *entry = memory(table + 4 * i, 1);
      uint32_t *surface = entry && *entry ? memory(base + *entry, 6) : nullptr;
      if (surface && surface[0] >> 29 == type)
        return surface;
    }
    return nullptr;
  }
  // The state that word `word` of a pointer command names.
  uint32_t *pointed(uint32_t opcode, unsigned word, unsigned dwords) const {
    const uint32_t *p = command(opcode);
    return p ? memory(p[word] & ~31u, dwords) : nullptr;
  }

 private:
  vorn_i915sim_submission *s_;
};

// Sets a field of a state block; false when the batch lacks the block.
inline bool set(uint32_t *block, unsigned word, unsigned lo, unsigned hi, uint32_t v) {
  if (!block)
    return false;
  put(block[word], lo, hi, v);
  return true;
}

// Changes the first draw's batch; `changed` says whether it could.
struct Change {
  const std::function<bool(const Batch &)> *change;
  bool changed = false;
};
inline void change_the_draw(vorn_i915sim_submission *s, void *user) {
  Change &c = *static_cast<Change *>(user);
  const Batch b(s);
  if (!c.changed && b.command(0x7b00))
    c.changed = (*c.change)(b);
}

}  // namespace e2e
