/*
 * Shrinks a gl_program's instruction list in place, then packs the remaining temporaries into
 * fewer registers. _vorn_run_program_optimizer runs four passes in order: forwarding copies to
 * their readers leaves MOVs unread, dead code removal drops those, and folding and overwrite
 * removal catch what needs liveness. A round that deletes an instruction starts another;
 * renumbering comes last, on the final list. The passes share no state but the program and lean on
 * two helpers, one for the channels an operand reads and one for what next happens to a temporary.
 * Deletions are flagged first, so indices stay stable during a pass.
 */
#include "program/prog_optimize.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "program/program.h"

namespace {

// Points where straight-line reasoning stops: forward_moves drops its copies and the liveness scan
// gives up. BRK is not listed, because code that falls through a BRK still sees the same register
// values; the liveness scan tests for it separately.
bool is_flow_control(prog_opcode op) {
  switch (op) {
  case OPCODE_BGNLOOP:
  case OPCODE_BGNSUB:
  case OPCODE_BRA:
  case OPCODE_CAL:
  case OPCODE_CONT:
  case OPCODE_ELSE:
  case OPCODE_END:
  case OPCODE_ENDIF:
  case OPCODE_ENDLOOP:
  case OPCODE_ENDSUB:
  case OPCODE_IF:
  case OPCODE_RET: return true;
  default: return false;
  }
}

// Opcodes whose result channel c depends only on position c of each operand. Two things rest on
// this: a narrower write mask means fewer channels read, and fold_moves can shift a swizzle from
// the result to the operands. An opcode that mixes channels, such as a dot product, would break
// both if added.
bool is_componentwise(prog_opcode op) {
  switch (op) {
  case OPCODE_ABS:
  case OPCODE_ADD:
  case OPCODE_MAD:
  case OPCODE_MAX:
  case OPCODE_MIN:
  case OPCODE_MOV:
  case OPCODE_MUL:
  case OPCODE_SUB: return true;
  default: return false;
  }
}

// Opcodes whose one result fills every written channel. LOG is not among
// them: it writes a different value to each channel.
bool is_replicated_scalar(prog_opcode op) {
  switch (op) {
  case OPCODE_RCP:
  case OPCODE_SIN:
  case OPCODE_COS:
  case OPCODE_RSQ:
  case OPCODE_POW:
  case OPCODE_EX2:
  case OPCODE_DP2:
  case OPCODE_DP3:
  case OPCODE_DP4: return true;
  default: return false;
  }
}

bool has_dest(const prog_insn &insn) { return _vorn_opcode_dest_count(insn.Opcode) > 0; }

bool writes_temp(const prog_insn &insn) { return has_dest(insn) && insn.DstReg.File == PROGRAM_TEMPORARY; }

// Accepts a MOV after which the written channels equal the selected source channels. Negation,
// absolute value or saturation would change the value, a condition could withhold it, and relative
// addressing hides which register is meant. A swizzle is allowed, as callers compose it.
bool is_plain_mov(const prog_insn &insn) {
  const prog_src_register &src = insn.SrcReg[0];
  return insn.Opcode == OPCODE_MOV && !insn.CondUpdate && !insn.Saturate && !src.RelAddr && !src.NegateMask &&
         !src.Abs && !src.HasSecondIndex && insn.DstReg.CondMask == COND_TR && !insn.DstReg.RelAddr;
}

// Callers use a selector as an index into another swizzle, so a value above SWIZZLE_W, which names
// no register channel, must be ruled out first.
bool selectors_are_channels(uint32_t swizzle, uint32_t mask) {
  for (uint32_t c = 0; c < 4; c++)
    if ((mask & (1u << c)) && GET_SWZ(swizzle, c) > SWIZZLE_W)
      return false;
  return true;
}

// Every temporary index inside the tables.
bool temp_indices_in_range(const gl_program *prog) {
  // Operand slots are checked even if the opcode does not use them, because interval finding and
  // renumbering visit them too. Relative sources pass here; the later passes test RelAddr
  // themselves.
  for (uint32_t i = 0; i < prog->NumInstructions; i++) {
    const prog_insn &insn = prog->Instructions[i];
    if (insn.DstReg.File == PROGRAM_TEMPORARY && insn.DstReg.Index >= PROGOPT_MAX_TEMPS)
      return false;
    for (const prog_src_register &src : insn.SrcReg)
      if (src.File == PROGRAM_TEMPORARY && !src.RelAddr &&
          (src.Index < 0 || static_cast<uint32_t>(src.Index) >= PROGOPT_MAX_TEMPS))
        return false;
  }
  return true;
}

// The MOV's source loses the channels in written; its readers keep only
// the MOV channels whose source channel is still needed.
void source_overwritten(const prog_src_register &from, uint32_t written, uint32_t *needed, uint32_t *remaining) {
  *needed &= ~written;
  // A selector above SWIZZLE_W takes nothing from the source, so its channel survives. Example:
  // for MOV T1, T0.xxyy, a write to T0.x cuts needed from xy to y and remaining from xyzw to zw.
  for (uint32_t c = 0; c < 4; c++) {
    const uint32_t sel = GET_SWZ(from.Swizzle, c);
    if (sel <= SWIZZLE_W && !(*needed & (1u << sel)))
      *remaining &= ~(1u << c);
  }
}

// Pass 1: readers of a plain MOV's temporary read its source instead, up
// to the next flow control and while the channels they read hold the
// copy. One walk does what a scan from every MOV would: the copies in
// force are indexed by their temporary and by their source register, so
// an instruction meets only the copies it reads or overwrites, and a
// source is rewritten by the copies in the order they were made.
void forward_moves(gl_program *prog) {
  // One recorded MOV. remaining holds the destination channels that still equal the source; it
  // only shrinks, and the copy dies when it is empty. needed holds the source channels they rely
  // on. A dead copy keeps its slot, because ids index the vector and their order is program order.
  struct copy {
    prog_insn mov;
    uint32_t remaining, needed;
    uint32_t seen;  // the last instruction whose write was applied
    bool live;
  };
  std::vector<copy> copies;
  std::unordered_map<uint32_t, std::vector<uint32_t>> of_temp;    // live copies by destination
  std::unordered_map<uint64_t, std::vector<uint32_t>> of_source;  // by source register
  std::vector<uint32_t> in_force;                                 // since the last flow control
  // The index goes through uint32_t so that a negative one cannot spill into the file bits.
  auto source_key = [](uint32_t file, int32_t index) { return uint64_t(file) << 32 | uint32_t(index); };
  auto find = [](auto &map, auto key) -> std::vector<uint32_t> * {
    auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
  };

  const uint32_t n = prog->NumInstructions;
  for (uint32_t j = 0; j < n; j++) {
    prog_insn &insn = prog->Instructions[j];
    if (is_flow_control(insn.Opcode)) {
      // Code past this point may be reached by a path that did not run these MOVs, so none of them
      // may be used there.
      for (uint32_t id : in_force) {
        copies[id].live = false;
        of_temp.erase(copies[id].mov.DstReg.Index);
        of_source.erase(source_key(copies[id].mov.SrcReg[0].File, copies[id].mov.SrcReg[0].Index));
      }
      in_force.clear();
      continue;
    }
    const uint32_t sources = _vorn_opcode_source_count(insn.Opcode);
    for (uint32_t s = 0; s < sources; s++) {
      prog_src_register &src = insn.SrcReg[s];
      // Ids rise with each copy applied, which also guarantees that the loop ends.
      for (uint32_t after = 0;;) {  // copies older than the last one applied have passed
        // All four selectors must be channels, even unread ones, because the composition below
        // indexes the MOV's swizzle with each. The reader's NegateMask can stay: it applies by
        // operand position, which the rewrite does not move.
        if (src.File != PROGRAM_TEMPORARY || src.RelAddr || src.Abs ||
            !selectors_are_channels(src.Swizzle, WRITEMASK_XYZW))
          break;
        const std::vector<uint32_t> *list = find(of_temp, uint32_t(src.Index));
        if (list == nullptr)
          break;
        const copy *applied = nullptr;
        for (uint32_t id : *list) {
          const copy &c = copies[id];
          // A read that is only partly covered by the copy stays as it is, since one operand
          // cannot name two registers.
          if (id < after || !c.live || (progopt_channels_read(&insn, s, WRITEMASK_XYZW) & ~c.remaining))
            continue;
          applied = &c;
          after = id + 1;
          break;
        }
        if (applied == nullptr)
          break;
        const prog_src_register &from = applied->mov.SrcReg[0];
        // Composes the two swizzles, three bits per channel. Example: with MOV T1, T0.wzyx, a read
        // of T1.yyyy picks field 1 of wzyx, which is z, and becomes T0.zzzz.
        uint32_t swizzle = 0;
        for (uint32_t c = 0; c < 4; c++)
          swizzle |= GET_SWZ(from.Swizzle, GET_SWZ(src.Swizzle, c)) << (3 * c);
        src.File = from.File;
        src.Index = from.Index;
        src.Swizzle = swizzle;
      }
    }
    if (!has_dest(insn))
      continue;

    // The write ends or narrows the copies of its register and those read
    // from it.
    const prog_dest_register &dst = insn.DstReg;
    // Narrows one copy for the current write. A copy can be listed under both maps, so seen stores
    // j + 1 to apply the write once, with 0 meaning none yet. Conditional writes count as full
    // ones, which at worst ends a copy early.
    auto overwrite = [&](copy &c) {
      if (!c.live || c.seen == j + 1)
        return;
      c.seen = j + 1;
      const prog_src_register &from = c.mov.SrcReg[0];
      if (dst.File == PROGRAM_TEMPORARY && (dst.RelAddr || dst.Index == c.mov.DstReg.Index)) {
        c.remaining &= ~dst.WriteMask;
        c.needed = progopt_channels_read(&c.mov, 0, c.remaining);
      }
      if (dst.File == from.File && (dst.RelAddr || static_cast<int32_t>(dst.Index) == from.Index))
        source_overwritten(from, dst.WriteMask, &c.needed, &c.remaining);
      c.live = c.remaining != 0;
    };
    // Filters in place and keeps ascending ids, which the reader search relies on. A copy that
    // dies through one map may linger in the other's list, hence the live test in that search.
    auto overwrite_list = [&](std::vector<uint32_t> *list) {
      if (list == nullptr)
        return;
      size_t kept = 0;
      for (uint32_t id : *list) {
        overwrite(copies[id]);
        if (copies[id].live)
          (*list)[kept++] = id;
      }
      list->resize(kept);
    };
    if (dst.RelAddr) {
      for (uint32_t id : in_force)
        overwrite(copies[id]);
    } else {
      if (dst.File == PROGRAM_TEMPORARY)
        overwrite_list(find(of_temp, dst.Index));
      overwrite_list(find(of_source, source_key(dst.File, int32_t(dst.Index))));
    }

    if (!is_plain_mov(insn) || dst.File != PROGRAM_TEMPORARY || j + 1 == n)
      continue;
    // Recorded after the operands were rewritten and older copies narrowed. So MOV T1, T0 followed
    // by MOV T2, T1 records T2 as a copy of T0, and this write does not end its own copy.
    copy c{insn, dst.WriteMask, progopt_channels_read(&insn, 0, WRITEMASK_XYZW), 0, true};
    const prog_src_register &from = insn.SrcReg[0];
    // A MOV that rewrites its own source leaves readers only the channels
    // it did not change.
    if (from.File == PROGRAM_TEMPORARY && from.Index == static_cast<int32_t>(dst.Index))
      source_overwritten(from, dst.WriteMask, &c.needed, &c.remaining);
    // Example: MOV T0.xy, T0.yxzw changes both channels it selects, so nothing remains to forward.
    if (c.remaining == 0)
      continue;
    const uint32_t id = uint32_t(copies.size());
    copies.push_back(c);
    of_temp[dst.Index].push_back(id);
    of_source[source_key(from.File, from.Index)].push_back(id);
    in_force.push_back(id);
  }
}

// Pass 3: a plain MOV of a temporary nobody reads afterwards becomes the
// destination of the instruction that produced it.
bool fold_moves(gl_program *prog) {
  const uint32_t n = prog->NumInstructions;
  std::vector<uint8_t> flags(n, 0);
  int nesting = 0;
  bool any = false;
  for (uint32_t i = 0; i < n; i++) {
    prog_insn &mov = prog->Instructions[i];
    nesting += int(_vorn_opcode_opens_block(mov.Opcode)) - int(_vorn_opcode_closes_block(mov.Opcode));
    if (i == 0 || nesting != 0 || !is_plain_mov(mov) || mov.SrcReg[0].File != PROGRAM_TEMPORARY)
      continue;
    const uint32_t t = static_cast<uint32_t>(mov.SrcReg[0].Index);
    uint32_t p = i;
    // Steps back over MOVs already folded, so a run collapses into one producer. With ADD T1, MOV
    // T2, T1 and MOV T3, T2, the first fold makes the ADD write T2 and the second makes it write
    // T3, provided T1 and T2 are not read later.
    while (p > 0 && flags[p - 1])
      p--;
    if (p == 0)
      continue;
    prog_insn &producer = prog->Instructions[p - 1];
    const prog_dest_register &pd = producer.DstReg;
    // A producer that sets condition codes would set them for other channels.
    if (!writes_temp(producer) || pd.Index != t || pd.RelAddr || pd.CondMask != COND_TR || pd.CondSel != 0 ||
        producer.CondUpdate)
      continue;
    // Checks all channels the producer writes, not just those the MOV reads, because after the
    // fold the temporary receives none of them. Flow control counts as a possible read.
    const progopt_temp_use next = progopt_scan_temp_liveness(prog, i + 1, t, pd.WriteMask);
    if (next != PROGOPT_USE_WRITE && next != PROGOPT_USE_END)
      continue;
    const uint32_t mask = mov.DstReg.WriteMask;
    const uint32_t mov_swizzle = mov.SrcReg[0].Swizzle;
    // A channel the MOV takes from an older write would be lost, so this producer must have
    // written all that the MOV reads.
    if ((progopt_channels_read(&mov, 0, WRITEMASK_XYZW) & ~pd.WriteMask) || !selectors_are_channels(mov_swizzle, mask))
      continue;
    if (is_componentwise(producer.Opcode)) {
      const uint32_t sources = _vorn_opcode_source_count(producer.Opcode);
      for (uint32_t s = 0; s < sources; s++) {
        prog_src_register &src = producer.SrcReg[s];
        uint32_t swizzle = 0, negate = 0;
        // Example: MUL T1, T0, T2.wzyx followed by MOV T3.x, T1.y takes field 1 of each operand
        // and becomes MUL T3.x, T0.y, T2.z. Channels outside the MOV's mask are left at zero, as
        // the new write mask excludes them.
        for (uint32_t c = 0; c < 4; c++) {
          if (!(mask & (1u << c)))
            continue;
          const uint32_t from = GET_SWZ(mov_swizzle, c);
          swizzle |= GET_SWZ(src.Swizzle, from) << (3 * c);
          negate |= ((src.NegateMask >> from) & 1u) << c;
        }
        src.Swizzle = swizzle;
        src.NegateMask = negate;
      }
    } else if (!is_replicated_scalar(producer.Opcode) &&
               (mov_swizzle != SWIZZLE_NOOP || pd.WriteMask != WRITEMASK_XYZW)) {
      continue;
    }
    producer.DstReg = mov.DstReg;
    flags[i] = 1;
    any = true;
  }
  return any && progopt_delete_flagged(prog, flags.data()) > 0;
}

// Pass 4: writes overwritten before anything reads them.
bool remove_overwritten(gl_program *prog) {
  const uint32_t n = prog->NumInstructions;
  std::vector<uint8_t> flags(n, 0);
  bool any = false;
  for (uint32_t i = 0; i < n; i++) {
    const prog_insn &insn = prog->Instructions[i];
    // One relative access could touch a temporary judged overwritten, so it ends the pass and
    // discards the flags gathered so far.
    if (has_dest(insn) && insn.DstReg.RelAddr)
      return false;
    const uint32_t sources = _vorn_opcode_source_count(insn.Opcode);
    for (uint32_t s = 0; s < sources; s++)
      if (insn.SrcReg[s].RelAddr)
        return false;
    // An instruction that sets condition codes is needed for them.
    if (is_flow_control(insn.Opcode) || !writes_temp(insn) || insn.CondUpdate)
      continue;
    const progopt_temp_use next = progopt_scan_temp_liveness(prog, i + 1, insn.DstReg.Index, insn.DstReg.WriteMask);
    if (next == PROGOPT_USE_WRITE || next == PROGOPT_USE_END) {
      flags[i] = 1;
      any = true;
    }
  }
  return any && progopt_delete_flagged(prog, flags.data()) > 0;
}

struct loop_entry {
  int32_t start;
  int32_t end;
};

// Widens reg's interval for an access at p. loops runs from the outermost inwards, so the first
// match is the widest loop. Example with a loop from 5 to 12: a register begun at 2 and read at 7
// ends at 12; one first touched at 7 gets 5 to 7, and a second touch at 9 extends it to 12.
void update_interval(int32_t *starts, int32_t *ends, const loop_entry *loops, uint32_t depth, uint32_t reg, int32_t p) {
  int32_t end = p;
  // A loop reached again keeps alive everything it uses that began before
  // it or at its top; an interval not begun yet compares as the largest.
  for (uint32_t l = 0; l < depth; l++) {
    if (static_cast<uint32_t>(loops[l].start) >= static_cast<uint32_t>(starts[reg])) {
      end = loops[l].end;
      break;
    }
  }
  // A value may be carried from one iteration to the next, so an interval first met inside a loop
  // begins at the top of the outermost one.
  int32_t begin = p;
  if (depth > 0 && p > loops[0].start && p < loops[0].end)
    begin = loops[0].start;
  if (starts[reg] < 0)
    starts[reg] = begin;
  ends[reg] = end;
}

}  // namespace

// Picks the operand positions the opcode consults, then maps them through the swizzle to register
// channels. Example: MUL T2.xy with operand T0.zzww consults positions x and y and so reads only
// T0.z. mask matters only for componentwise opcodes. An unlisted opcode counts as reading all four
// positions, since overstating reads merely loses an optimisation.
uint32_t progopt_channels_read(const prog_insn *insn, uint32_t src, uint32_t mask) {
  uint32_t positions;
  if (insn->CondUpdate) {
    positions = WRITEMASK_XYZW;
  } else if (is_componentwise(insn->Opcode)) {
    positions = insn->DstReg.WriteMask & mask;
  } else {
    switch (insn->Opcode) {
    case OPCODE_DP2: positions = WRITEMASK_XY; break;
    case OPCODE_DP3:
    case OPCODE_XPD: positions = WRITEMASK_XYZ; break;
    case OPCODE_COS:
    case OPCODE_EX2:
    case OPCODE_LOG:
    case OPCODE_POW:
    case OPCODE_RCP:
    case OPCODE_RSQ:
    case OPCODE_SIN: positions = WRITEMASK_X; break;
    default: positions = WRITEMASK_XYZW; break;
    }
  }
  uint32_t channels = 0;
  for (uint32_t c = 0; c < 4; c++) {
    if (!(positions & (1u << c)))
      continue;
    const uint32_t sel = GET_SWZ(insn->SrcReg[src].Swizzle, c);
    if (sel <= SWIZZLE_W)
      channels |= 1u << sel;
  }
  return channels;
}

// Reports what first settles the fate of the given channels from start onwards. Partial writes add
// up: for xy, a write of x and then one of y gives PROGOPT_USE_WRITE. Sources are tested before
// the destination, so ADD T1, T1, T2 is a read of T1.
progopt_temp_use progopt_scan_temp_liveness(const gl_program *prog, uint32_t start, uint32_t temp, uint32_t channels) {
  for (uint32_t i = start; i < prog->NumInstructions; i++) {
    const prog_insn &insn = prog->Instructions[i];
    if (insn.Opcode == OPCODE_END)
      return PROGOPT_USE_END;
    // A taken BRK leaves the loop with the value written so far.
    if (is_flow_control(insn.Opcode) || insn.Opcode == OPCODE_BRK)
      return PROGOPT_USE_FLOW;
    const uint32_t sources = _vorn_opcode_source_count(insn.Opcode);
    for (uint32_t s = 0; s < sources; s++) {
      const prog_src_register &src = insn.SrcReg[s];
      // Tested before the register file, so a relative operand of any file ends the scan as a
      // read.
      if (src.RelAddr)
        return PROGOPT_USE_READ;
      if (src.File == PROGRAM_TEMPORARY && src.Index == static_cast<int32_t>(temp) &&
          (progopt_channels_read(&insn, s, WRITEMASK_XYZW) & channels))
        return PROGOPT_USE_READ;
    }
    // Only an unconditional write replaces the channels.
    if (writes_temp(insn) && insn.DstReg.Index == temp && insn.DstReg.CondMask == COND_TR) {
      channels &= ~insn.DstReg.WriteMask;
      if (!channels)
        return PROGOPT_USE_WRITE;
    }
  }
  return PROGOPT_USE_END;
}

// Pass 2: collects the channels read anywhere in the program, then trims each temporary write to
// them. Ignoring order makes flow analysis unnecessary, at the price of keeping some dead writes.
// Returns true only if instructions were deleted; a narrowed mask alone does not ask for another
// round.
bool progopt_remove_dead_code(gl_program *prog) {
  const uint32_t n = prog->NumInstructions;
  std::vector<uint8_t> read(PROGOPT_MAX_TEMPS, 0);
  for (uint32_t i = 0; i < n; i++) {
    const prog_insn &insn = prog->Instructions[i];
    if (writes_temp(insn)) {
      if (insn.DstReg.RelAddr || insn.DstReg.Index >= PROGOPT_MAX_TEMPS)
        return false;
      // Marks the register as fully read, so the trimming below cannot change which channels set
      // the condition codes.
      if (insn.CondUpdate)
        read[insn.DstReg.Index] = WRITEMASK_XYZW;
    }
    const uint32_t sources = _vorn_opcode_source_count(insn.Opcode);
    for (uint32_t s = 0; s < sources; s++) {
      const prog_src_register &src = insn.SrcReg[s];
      if (src.File != PROGRAM_TEMPORARY)
        continue;
      if (src.RelAddr || src.Index < 0 || static_cast<uint32_t>(src.Index) >= PROGOPT_MAX_TEMPS)
        return false;
      read[src.Index] |= static_cast<uint8_t>(progopt_channels_read(&insn, s, WRITEMASK_XYZW));
    }
  }
  std::vector<uint8_t> flags(n, 0);
  bool any = false;
  for (uint32_t i = 0; i < n; i++) {
    prog_insn &insn = prog->Instructions[i];
    if (!writes_temp(insn))
      continue;
    // Example: if only T3.x is read, a write to T3.xyzw shrinks to T3.x, and a componentwise
    // instruction then reads fewer channels itself in the next round.
    insn.DstReg.WriteMask &= read[insn.DstReg.Index];
    if (!insn.DstReg.WriteMask) {
      flags[i] = 1;
      any = true;
    }
  }
  return any && progopt_delete_flagged(prog, flags.data()) > 0;
}

uint32_t progopt_delete_flagged(gl_program *prog, const uint8_t *flags) {
  return _vorn_erase_flagged_program_instructions(prog, flags);
}

// Finds the first and last instruction, both inclusive, at which each temporary must keep its
// register. Calls, relative temporaries, indices beyond count and too deep nesting return false,
// with the arrays possibly half filled, so a caller must drop them.
bool progopt_find_temp_intervals(const gl_program *prog, uint32_t count, int32_t *starts, int32_t *ends) {
  for (uint32_t r = 0; r < count; r++)
    starts[r] = ends[r] = -1;
  loop_entry loops[PROGOPT_MAX_LOOP_DEPTH];
  uint32_t depth = 0;
  for (uint32_t i = 0; i < prog->NumInstructions; i++) {
    const prog_insn &insn = prog->Instructions[i];
    const int32_t p = static_cast<int32_t>(i);
    if (insn.Opcode == OPCODE_BGNLOOP) {
      if (depth == PROGOPT_MAX_LOOP_DEPTH)
        return false;
      loops[depth++] = {p, insn.BranchTarget};
    } else if (insn.Opcode == OPCODE_ENDLOOP) {
      if (depth > 0)
        depth--;
    } else if (insn.Opcode == OPCODE_CAL) {
      return false;
    }
    for (const prog_src_register &src : insn.SrcReg) {
      if (src.File != PROGRAM_TEMPORARY)
        continue;
      if (src.RelAddr || src.Index < 0 || static_cast<uint32_t>(src.Index) >= count)
        return false;
      update_interval(starts, ends, loops, depth, static_cast<uint32_t>(src.Index), p);
    }
    if (insn.DstReg.File == PROGRAM_TEMPORARY) {
      if (insn.DstReg.RelAddr || insn.DstReg.Index >= count)
        return false;
      update_interval(starts, ends, loops, depth, insn.DstReg.Index, p);
    }
  }
  return true;
}

// Orders by Start alone. qsort leaves ties in unspecified order, which the allocator accepts.
int progopt_compare_intervals(const void *a, const void *b) {
  const int32_t sa = static_cast<const progopt_interval *>(a)->Start;
  const int32_t sb = static_cast<const progopt_interval *>(b)->Start;
  return sa < sb ? -1 : sa > sb ? 1 : 0;
}

// Linear scan: intervals are taken by start and each gets the lowest free register. The program is
// not touched until the whole mapping is known, so the early returns leave it unchanged.
void progopt_reallocate_temporaries(gl_program *prog) {
  std::vector<int32_t> starts(PROGOPT_MAX_TEMPS), ends(PROGOPT_MAX_TEMPS);
  if (!progopt_find_temp_intervals(prog, PROGOPT_MAX_TEMPS, starts.data(), ends.data()))
    return;
  std::vector<progopt_interval> intervals;
  for (uint32_t r = 0; r < PROGOPT_MAX_TEMPS; r++)
    if (starts[r] >= 0)
      intervals.push_back({r, starts[r], ends[r]});
  if (intervals.empty())
    return;
  qsort(intervals.data(), intervals.size(), sizeof(progopt_interval), progopt_compare_intervals);

  std::vector<int32_t> new_reg(PROGOPT_MAX_TEMPS, -1);
  std::vector<uint8_t> used(PROGOPT_MAX_TEMPS, 0);
  std::vector<const progopt_interval *> active;  // by increasing end
  int32_t highest = -1;
  for (const progopt_interval &iv : intervals) {
    size_t retired = 0;
    // The comparison is strict: intervals 0 to 3 and 3 to 6 meet at instruction 3 and get separate
    // registers, while 0 to 3 and 4 to 6 can share one.
    while (retired < active.size() && active[retired]->End < iv.Start) {
      used[new_reg[active[retired]->Reg]] = 0;
      retired++;
    }
    active.erase(active.begin(), active.begin() + static_cast<std::ptrdiff_t>(retired));
    uint32_t reg = 0;
    while (reg < PROGOPT_MAX_TEMPS && used[reg])
      reg++;
    if (reg == PROGOPT_MAX_TEMPS)
      return;
    used[reg] = 1;
    new_reg[iv.Reg] = static_cast<int32_t>(reg);
    size_t at = 0;
    // Keeping active sorted by end lets the retiring loop above stop at the first interval still
    // alive.
    while (at < active.size() && active[at]->End <= iv.End)
      at++;
    active.insert(active.begin() + static_cast<std::ptrdiff_t>(at), &iv);
    if (static_cast<int32_t>(reg) > highest)
      highest = static_cast<int32_t>(reg);
  }
  // Renumbering must save registers to be applied: five intervals packed into registers 0 to 2 are
  // rewritten, five that need 0 to 4 are not.
  if (static_cast<size_t>(highest) + 1 >= intervals.size())
    return;
  for (uint32_t i = 0; i < prog->NumInstructions; i++) {
    prog_insn &insn = prog->Instructions[i];
    // Interval finding visited these same slots, so each temporary met here has an entry in
    // new_reg other than -1.
    for (prog_src_register &src : insn.SrcReg)
      if (src.File == PROGRAM_TEMPORARY)
        src.Index = new_reg[src.Index];
    if (insn.DstReg.File == PROGRAM_TEMPORARY)
      insn.DstReg.Index = static_cast<uint32_t>(new_reg[insn.DstReg.Index]);
  }
  prog->NumTemporaries = static_cast<uint32_t>(highest) + 1;
}

void _vorn_run_program_optimizer(gl_context *ctx, gl_program *prog) {
  (void)ctx;
  if (!prog || !temp_indices_in_range(prog))
    return;
  bool removed;
  // Ends because another round requires a deletion and the list is finite. The |= on the pass
  // results runs the later passes even when an earlier one has already removed something.
  do {
    forward_moves(prog);
    removed = progopt_remove_dead_code(prog);
    removed |= fold_moves(prog);
    removed |= remove_overwritten(prog);
  } while (removed);
  progopt_reallocate_temporaries(prog);
}
