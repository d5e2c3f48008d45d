// Pass 2 of the fragment-program compiler: every value gets a pair of
// general registers, the payload, constants and attributes first where the
// hardware puts them; when the pairs run out the value whose next use is
// furthest away goes to scratch memory.
#include <algorithm>

#include "dri/hx40/brw_wm.h"
#include "dri/hx40/brw_thread_prog.h"
#include "program/program.h"

namespace {

unsigned slot_index(const brw_wm_compile_state *c, const brw_wm_grf_slot *slot) {
  return unsigned(slot - c->grf_slots);
}

// A reload keeps the value's register: that is where its defining
// instruction wrote it, and where the spill after it reads it.
void put_in_slot(brw_wm_compile_state *c, brw_wm_pass_value *value, unsigned slot, uint32_t next_use,
                 bool defines = true) {
  c->grf_slots[slot].value = value;
  c->grf_slots[slot].next_use = next_use;
  // Slot and value point at each other; free_slot breaks both links together.
  value->grf_slot = &c->grf_slots[slot];
  // Slot k covers registers 2k and 2k + 1, so slot 3 starts at register 6.
  if (defines)
    value->reg = brw_vec8_grf(2 * slot, 0);
}

// A payload or constant value that nothing reads is not placed, which leaves its registers free
// for other values. The next use of 0 holds until update_next_uses replaces it at instruction 1.
void brw_wm_prealloc_grf(brw_wm_compile_state *c, brw_wm_pass_value *value, unsigned slot) {
  if (value->newest_use)
    put_in_slot(c, value, slot, 0);
}

void free_slot(brw_wm_grf_slot *slot) {
  if (slot->value)
    slot->value->grf_slot = nullptr;
  slot->value = nullptr;
  slot->next_use = BRW_WM_SLOT_FREE;
}

// Rates each run of count neighbouring slots by the soonest next use in it and takes the run where
// that is latest, evicting what it holds. Slot 0 is never handed out.
unsigned brw_wm_choose_grf(brw_wm_compile_state *c, unsigned count, uint32_t) {
  unsigned best = 1;
  uint32_t best_use = 0;
  bool found = false;
  for (unsigned i = 1; i + count <= c->grf_limit; i++) {
    uint32_t use = BRW_WM_SLOT_FREE;
    for (unsigned k = 0; k < count; k++)
      use = std::min(use, c->grf_slots[i + k].next_use);
    if (!found || use > best_use) {
      best = i;
      best_use = use;
      found = true;
    }
    // A run that is entirely free cannot be beaten, so the search ends.
    if (use == BRW_WM_SLOT_FREE)
      break;
  }
  for (unsigned k = 0; k < count; k++) {
    brw_wm_grf_slot *slot = &c->grf_slots[best + k];
    // A value gets one 64-byte scratch block, a register pair, and keeps it if evicted again. The
    // space grows before the offset is taken, so offset 0 can mean never spilled.
    if (slot->value && !slot->value->spill_offset) {
      c->spill_space += 64;
      slot->value->spill_offset = c->spill_space;
    }
    free_slot(slot);
  }
  return best;
}

void note_grf_use(brw_wm_compile_state *c, unsigned first_slot, unsigned count) {
  // This is one past the last register: four slots from slot 3 cover registers 6 to 13 and give
  // 14.
  c->max_grf = std::max(c->max_grf, 2 * (first_slot + count));
}

void brw_wm_alloc_dst_grfs(brw_wm_compile_state *c, brw_wm_pass_value **values, unsigned count, uint32_t j) {
  const unsigned first = brw_wm_choose_grf(c, count, j);
  for (unsigned i = 0; i < count; i++) {
    // Pass 1 clears the channels nobody reads, but a texture result still fills four pairs, so the
    // gaps get placeholder values. Without uses, these are freed at the next instruction.
    if (!values[i]) {
      values[i] = &c->values[c->value_count++];
      *values[i] = brw_wm_pass_value{};
    }
    put_in_slot(c, values[i], first + i, j);
  }
  note_grf_use(c, first, count);
}

// Brings the slots up to date for instruction j: values without a later
// use leave, the others record their next use.
void update_next_uses(brw_wm_compile_state *c, uint32_t j) {
  for (unsigned k = 1; k < c->grf_limit; k++) {
    brw_wm_grf_slot *slot = &c->grf_slots[k];
    // A recorded use at or after j is still the next one, and free slots carry BRW_WM_SLOT_FREE,
    // so neither needs another look.
    if (slot->next_use >= j || !slot->value)
      continue;
    const brw_wm_pass_ref *use = slot->value->newest_use;
    if (!use || use->insn_index < j) {
      free_slot(slot);
      continue;
    }
    // The chain runs from latest to earliest, so this stops at the soonest use not before j: with
    // uses at 9, 6 and 2 and j = 4, it finds 6.
    while (use->older_use && use->older_use->insn_index >= j)
      use = use->older_use;
    slot->next_use = use->insn_index;
  }
}

bool writes_four_channels(unsigned opcode) {
  return opcode == OPCODE_TEX || opcode == OPCODE_TXB || opcode == OPCODE_TXP;
}

}  // namespace

void brw_wm_allocate_grfs(brw_wm_compile_state *c) {
  for (unsigned k = 0; k < c->grf_limit; k++) {
    c->grf_slots[k].value = nullptr;
    c->grf_slots[k].next_use = BRW_WM_SLOT_FREE;
  }

  unsigned slot = 0;
  const unsigned payload_pairs = (c->payload_grf_count + 1) / 2;
  // The order of payload, constants, then attributes fixes the register numbers, and a slot is
  // counted even where its value goes unread.
  for (; slot < payload_pairs; slot++)
    if (slot < BRW_WM_PAYLOAD_PAIRS)
      brw_wm_prealloc_grf(c, &c->payload_depth[slot], slot);
  for (unsigned i = 0; i < c->const_value_count; i++)
    brw_wm_prealloc_grf(c, &c->const_values[i], slot++);
  unsigned attribs = 0;
  if (brw_eu_gen(&c->func) < 6) {
    for (unsigned j = 0; j < BRW_VUE_SLOTS; j++) {
      if (!(c->key.vs_outputs >> j & 1))
        continue;
      const int attr = brw_fragment_attribute_of_slot(j);
      // An output with no fragment attribute still takes up its slot, so the ones after it keep
      // their places.
      if (attr >= 0)
        brw_wm_prealloc_grf(c, &c->payload_attrib[attr], slot);
      slot++;
      attribs++;
    }
  } else {
    int32_t entry[FRAG_ATTRIB_MAX];
    // entry gives each attribute's position among those delivered, negative when it has none.
    attribs = gen6_fs_input_layout(c->fp->InputsRead, c->key.vs_outputs, c->key.two_sided_colors, entry);
    for (unsigned a = 0; a < FRAG_ATTRIB_MAX; a++)
      if (entry[a] >= 0)
        brw_wm_prealloc_grf(c, &c->payload_attrib[a], slot + unsigned(entry[a]));
    slot += attribs;
  }
  c->prog_data.attr_read_regs = 2 * attribs;
  c->max_grf = 2 * slot;
  // Rounded up to a whole pair: a payload of 5 registers puts the constants at register 6.
  c->prog_data.first_const_grf = (c->payload_grf_count + 1u) & ~1u;
  c->prog_data.const_read_regs = 2 * c->const_value_count;

  for (uint32_t j = 0; j < c->insn_count; j++) {
    brw_wm_pass_instruction *inst = &c->insns[j];
    // This comes before any allocation for j, so values that j reads carry next use j and are the
    // last choice for eviction.
    update_next_uses(c, j);
    for (unsigned s = 0; s < 3; s++) {
      for (unsigned ch = 0; ch < 4; ch++) {
        brw_wm_pass_ref *ref = inst->src[s][ch];
        if (!ref)
          continue;
        brw_wm_pass_value *value = ref->value;
        // A value without a slot here has to be loaded from scratch; unspill_grf records the
        // register the load goes to.
        if (!value->grf_slot) {
          const unsigned chosen = brw_wm_choose_grf(c, 1, j);
          put_in_slot(c, value, chosen, j, false);
          ref->unspill_grf = 2 * chosen;
          // A reload may land past every register allocated so far.
          note_grf_use(c, chosen, 1);
        }
        // Turns the pair-relative number from pass 0 into a real one: register 1 of slot 5 becomes
        // 11.
        ref->reg.nr += 2 * slot_index(c, value->grf_slot);
      }
    }
    // Texture results need four consecutive pairs whatever the writemask; other instructions place
    // each written channel separately.
    if (writes_four_channels(inst->opcode)) {
      brw_wm_alloc_dst_grfs(c, inst->dst, 4, j);
    } else {
      for (unsigned ch = 0; ch < 4; ch++)
        if (inst->writemask >> ch & 1)
          brw_wm_alloc_dst_grfs(c, &inst->dst[ch], 1, j);
    }
  }

  if (INTEL_DEBUG & DEBUG_WM)
    brw_wm_dump_program(c, "pass2");
  c->pass2_done = true;
  if (INTEL_DEBUG & DEBUG_WM)
    brw_wm_dump_program(c, "pass2/done");
}
