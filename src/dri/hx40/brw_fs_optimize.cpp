// Clean-up passes of the GLSL fragment backend over its instruction list.
// The translation emits one plain instruction per IR operation and a copy
// wherever a value moves; these passes fold the copies and immediates back
// into their users, write results straight into message registers and drop
// what nobody reads. Each returns whether it changed the list.
#include <algorithm>
#include <cstdint>
#include <vector>
#include <unordered_map>

#include "dri/hx40/brw_fs.h"
#include "dri/hx40/brw_fs_gen.h"

namespace {

bool is_grf(const fs_operand &o, int reg) { return o.file == FS_FILE_GENERAL && o.reg == reg; }
bool is_grf(const fs_operand &o, int reg, int offset) { return is_grf(o, reg) && o.reg_offset == offset; }

// Unpredicated, unsaturated MOV: a plain copy.
bool is_plain_move(const fs_instruction *inst) {
  return inst->opcode == BRW_OPCODE_MOV && !inst->predicated && !inst->saturate;
}

fs_instruction *next_of(exec_node *node) {
  exec_node *n = node->next;
  return n && !n->is_tail_sentinel() ? static_cast<fs_instruction *>(n) : nullptr;
}
fs_instruction *prev_of(exec_node *node) {
  exec_node *n = node->prev;
  return n && !n->is_head_sentinel() ? static_cast<fs_instruction *>(n) : nullptr;
}

}  // namespace

void fs_visitor::split_multi_register_grfs() {
  const int count = virtual_grf_next;
  bool *split = static_cast<bool *>(ralloc_alloc_array_zeroed(mem_ctx, sizeof(bool), uint32_t(count)));
  int *first_new = static_cast<int *>(ralloc_alloc_array_zeroed(mem_ctx, sizeof(int), uint32_t(count)));
  if (!split || !first_new) {
    failed = true;
    return;
  }
  for (int r = 1; r < count; r++)
    split[r] = virtual_grf_sizes[r] > 1;
  // PLN reads delta X and delta Y as one adjacent pair.
  if (brw->plane_insn && delta_x.file == FS_FILE_GENERAL && delta_x.reg < count)
    split[delta_x.reg] = false;
  for (const fs_instruction *inst : instructions.items<fs_instruction>())
    if (inst->is_sample() && inst->dst.file == FS_FILE_GENERAL && inst->dst.reg < count)
      split[inst->dst.reg] = false;

  for (int r = 1; r < count; r++) {
    if (!split[r])
      continue;
    const int size = virtual_grf_sizes[r];
    first_new[r] = new_virtual_grf(1);
    for (int k = 2; k < size; k++)
      new_virtual_grf(1);
    if (failed)  // the size array could not grow
      break;
    virtual_grf_sizes[r] = 1;  // after the calls: they may move the array
  }
  if (failed) {
    ralloc_release(split);
    ralloc_release(first_new);
    return;
  }

  auto rewrite = [&](fs_operand &o) {
    if (o.file == FS_FILE_GENERAL && o.reg < count && split[o.reg] && o.reg_offset != 0) {
      o.reg = first_new[o.reg] + o.reg_offset - 1;
      o.reg_offset = 0;
    }
  };
  for (fs_instruction *inst : instructions.items<fs_instruction>()) {
    rewrite(inst->dst);
    for (fs_operand &src : inst->src)
      rewrite(src);
  }
  ralloc_release(split);
  ralloc_release(first_new);
}

bool fs_visitor::drop_duplicate_message_moves() {
  constexpr int kMessageRegs = 16;
  fs_instruction *last_move[kMessageRegs] = {};
  bool progress = false;

  for (fs_instruction *inst : instructions.items<fs_instruction>()) {
    switch (inst->opcode) {
    case BRW_OPCODE_IF:
    case BRW_OPCODE_ELSE:
    case BRW_OPCODE_ENDIF:
    case BRW_OPCODE_DO:
    case BRW_OPCODE_WHILE: std::fill(last_move, last_move + kMessageRegs, nullptr); continue;
    default: break;
    }
    const bool to_message =
        inst->dst.file == FS_FILE_MESSAGE && inst->dst.hw_reg >= 0 && inst->dst.hw_reg < kMessageRegs;
    if (inst->opcode == BRW_OPCODE_MOV && to_message) {
      const fs_instruction *prev = last_move[inst->dst.hw_reg];
      if (prev && inst->same_as(*prev)) {
        inst->remove();
        progress = true;
        continue;
      }
    }

    if (to_message)
      last_move[inst->dst.hw_reg] = nullptr;
    if (inst->mlen > 0) {
      const int first = std::max(inst->base_mrf, 0);
      const int end = std::min(inst->base_mrf + inst->implied_message_writes(), kMessageRegs);
      for (int m = first; m < end; m++)
        last_move[m] = nullptr;
    }
    if (inst->dst.file == FS_FILE_GENERAL)
      for (fs_instruction *&move : last_move)
        if (move && is_grf(move->src[0], inst->dst.reg))
          move = nullptr;

    if (inst->opcode == BRW_OPCODE_MOV && !inst->predicated && to_message && inst->src[0].file == FS_FILE_GENERAL)
      last_move[inst->dst.hw_reg] = inst;
  }
  return progress;
}

// Each immediate move's scan covers the instructions after it up to the
// next DO, WHILE, ELSE or ENDIF (not processed) or the next write of its
// register offset (processed, then the scan ends). The list keeps its shape
// during the pass and reads only disappear, so the readers of every
// register offset, the writes and the flow positions are indexed once and
// each scan visits only the readers in its range.
bool fs_visitor::fold_immediate_moves() {
  auto key = [](int reg, int offset) { return uint64_t(uint32_t(reg)) << 32 | uint32_t(offset); };
  std::vector<fs_instruction *> at;
  std::vector<int> flow;  // positions that stop a scan before them
  std::unordered_map<uint64_t, std::vector<int>> readers, writes;
  std::unordered_map<int, std::vector<int>> sample_writes;  // a sample writes all four registers
  for (fs_instruction *inst : instructions.items<fs_instruction>()) {
    const int pos = int(at.size());
    at.push_back(inst);
    const unsigned op = inst->opcode;
    if (op == BRW_OPCODE_DO || op == BRW_OPCODE_WHILE || op == BRW_OPCODE_ELSE || op == BRW_OPCODE_ENDIF)
      flow.push_back(pos);
    for (int i = 0; i < 3; i++) {
      const fs_operand &src = inst->src[i];
      if (src.file != FS_FILE_GENERAL)
        continue;
      std::vector<int> &list = readers[key(src.reg, src.reg_offset)];
      if (list.empty() || list.back() != pos)
        list.push_back(pos);
    }
    if (inst->dst.file == FS_FILE_GENERAL) {
      writes[key(inst->dst.reg, inst->dst.reg_offset)].push_back(pos);
      if (inst->is_sample())
        sample_writes[inst->dst.reg].push_back(pos);
    }
  }
  auto first_after = [](const std::vector<int> *list, int pos) {
    if (list == nullptr)
      return INT32_MAX;
    auto next = std::upper_bound(list->begin(), list->end(), pos);
    return next == list->end() ? INT32_MAX : *next;
  };
  auto find = [](auto &map, auto k) -> decltype(&map.begin()->second) {
    auto found = map.find(k);
    return found == map.end() ? nullptr : &found->second;
  };

  bool progress = false;
  for (int pos = 0; pos < int(at.size()); pos++) {
    fs_instruction *inst = at[size_t(pos)];
    if (!is_plain_move(inst) || inst->dst.file != FS_FILE_GENERAL || inst->src[0].file != FS_FILE_IMMEDIATE ||
        inst->src[0].type != inst->dst.type)
      continue;
    const int reg = inst->dst.reg, offset = inst->dst.reg_offset;
    const fs_operand imm = inst->src[0];
    const std::vector<int> *reads = find(readers, key(reg, offset));
    if (reads == nullptr)
      continue;
    // The last instruction the scan processes.
    const int end = std::min({first_after(&flow, pos) - 1, first_after(find(writes, key(reg, offset)), pos),
                              first_after(find(sample_writes, reg), pos)});
    for (auto r = std::upper_bound(reads->begin(), reads->end(), pos); r != reads->end() && *r <= end; ++r) {
      fs_instruction *scan = at[size_t(*r)];
      const unsigned op = scan->opcode;
      for (int i = 2; i >= 0; i--) {
        const fs_operand &s = scan->src[i];
        if (!is_grf(s, reg, offset) || s.negate || s.abs)
          continue;
        switch (op) {
        case BRW_OPCODE_MOV:
          scan->src[i] = imm;
          progress = true;
          break;
        case BRW_OPCODE_CMP:
        case BRW_OPCODE_SEL:
          if (i == 1) {
            scan->src[1] = imm;
            progress = true;
          }
          break;
        case BRW_OPCODE_ADD:
        case BRW_OPCODE_MUL:
          // Only source 1 takes an immediate; these two commute.
          if (i == 1) {
            scan->src[1] = imm;
            progress = true;
          } else if (i == 0 && scan->src[1].file != FS_FILE_IMMEDIATE) {
            scan->src[0] = scan->src[1];
            scan->src[1] = imm;
            progress = true;
          }
          break;
        default: break;
        }
      }
    }
  }
  return progress;
}

// A copy merges when nothing after it, to the end of the list, writes its
// source or its destination and no ENDIF, DO or WHILE follows it: so only
// the copies after the last of those can, and one walk over them with the
// last write of every register offset known settles each. A merge renames
// every later read of the destination; the walk applies the renames as it
// reaches each instruction, which is the same, since a renamed register is
// never written again after its copy.
bool fs_visitor::merge_grf_copies() {
  fs_instruction *first = next_of(&instructions.head_sentinel);
  for (fs_instruction *inst = first; inst; inst = next_of(inst)) {
    const unsigned op = inst->opcode;
    if (op == BRW_OPCODE_ENDIF || op == BRW_OPCODE_DO || op == BRW_OPCODE_WHILE)
      first = next_of(inst);
  }
  auto key = [](int reg, int offset) { return uint64_t(uint32_t(reg)) << 32 | uint32_t(offset); };
  // Positions count from the first candidate's instruction.
  std::unordered_map<uint64_t, int> last_write;
  std::unordered_map<int, int> last_sample_write;  // a sample writes all four registers
  int last_math = -1, pos = 0;
  for (fs_instruction *inst = first; inst; inst = next_of(inst), pos++) {
    if (inst->is_math())
      last_math = pos;
    if (inst->dst.file != FS_FILE_GENERAL)
      continue;
    last_write[key(inst->dst.reg, inst->dst.reg_offset)] = pos;
    if (inst->is_sample())
      last_sample_write[inst->dst.reg] = pos;
  }
  // Whether an instruction after pos writes (reg, offset).
  auto written_after = [&](int reg, int offset, int at) {
    auto w = last_write.find(key(reg, offset));
    if (w != last_write.end() && w->second > at)
      return true;
    auto sw = last_sample_write.find(reg);
    return sw != last_sample_write.end() && sw->second > at;
  };

  bool progress = false;
  const bool gen6 = intel->gen == 6;
  std::unordered_map<uint64_t, fs_operand> renamed;  // merged destination: the copy's source
  pos = 0;
  for (fs_instruction *inst = first; inst; pos++) {
    fs_instruction *const next = next_of(inst);
    if (!renamed.empty()) {
      for (fs_operand &s : inst->src) {
        if (s.file != FS_FILE_GENERAL)
          continue;
        auto r = renamed.find(key(s.reg, s.reg_offset));
        if (r == renamed.end())
          continue;
        const fs_operand &copy = r->second;
        s.reg = copy.reg;
        s.reg_offset = copy.reg_offset;
        // -|x| stays -|x| whatever sign the copy had.
        if (!s.abs)
          s.negate ^= copy.negate;
        s.abs |= copy.abs;
        if (copy.broadcast_channel != -1)
          s.broadcast_channel = copy.broadcast_channel;
      }
    }
    if (!is_plain_move(inst) || inst->dst.file != FS_FILE_GENERAL || inst->src[0].file != FS_FILE_GENERAL ||
        inst->src[0].type != inst->dst.type) {
      inst = next;
      continue;
    }
    const fs_operand copy = inst->src[0];
    const int r = inst->dst.reg, o = inst->dst.reg_offset;
    // The generation 6 MATH instruction takes no source modifiers.
    if (written_after(r, o, pos) || written_after(copy.reg, copy.reg_offset, pos) ||
        (gen6 && (copy.negate || copy.abs) && last_math > pos)) {
      inst = next;
      continue;
    }
    virtual_grf_use[copy.reg] = std::max(virtual_grf_use[copy.reg], virtual_grf_use[r]);
    renamed[key(r, o)] = copy;
    inst->remove();
    progress = true;
    inst = next;
  }
  return progress;
}

bool fs_visitor::retarget_to_message_reg() {
  bool progress = false;
  const bool gen6 = intel->gen == 6;
  int ip = -1;

  for (fs_instruction *inst : instructions.items<fs_instruction>()) {
    ip++;  // counts removed instructions: the intervals predate the pass
    const fs_operand &src = inst->src[0];
    if (inst->opcode != BRW_OPCODE_MOV || inst->predicated || inst->dst.file != FS_FILE_MESSAGE ||
        src.file != FS_FILE_GENERAL || src.type != inst->dst.type || src.negate || src.abs ||
        src.broadcast_channel != -1 || virtual_grf_use[src.reg] > ip)
      continue;
    const int m = inst->dst.hw_reg, r = src.reg, o = src.reg_offset;

    for (fs_instruction *scan = prev_of(inst); scan; scan = prev_of(scan)) {
      if (is_grf(scan->dst, r)) {
        if (scan->opcode == FS_OP_SAMPLE || scan->predicated || scan->mlen > 0 || (gen6 && scan->is_math()))
          break;
        if (scan->dst.reg_offset == o) {
          scan->dst = fs_operand(FS_FILE_MESSAGE, m, scan->dst.type);
          scan->saturate |= inst->saturate;
          inst->remove();
          progress = true;
        }
        break;
      }
      const unsigned op = scan->opcode;
      if (op == BRW_OPCODE_DO || op == BRW_OPCODE_WHILE || op == BRW_OPCODE_ELSE || op == BRW_OPCODE_ENDIF)
        break;
      bool reads = false;
      for (const fs_operand &s : scan->src)
        reads |= is_grf(s, r, o);
      if (reads || (scan->dst.file == FS_FILE_MESSAGE && scan->dst.hw_reg == m) ||
          (scan->mlen > 0 && scan->base_mrf <= m && m < scan->base_mrf + scan->mlen))
        break;
    }
  }
  return progress;
}

bool fs_visitor::drop_unread_results() {
  bool progress = false;
  int ip = -1;
  for (fs_instruction *inst : instructions.items<fs_instruction>()) {
    ip++;  // counts removed instructions: the intervals predate the pass
    if (inst->dst.file == FS_FILE_GENERAL && inst->dst.reg != 0 && virtual_grf_use[inst->dst.reg] <= ip) {
      inst->remove();
      progress = true;
    }
  }
  return progress;
}

void brw_fs_optimize(fs_visitor *v) {
  bool progress;
  do {
    // Every pass runs every round, in this order.
    progress = v->drop_duplicate_message_moves();
    v->compute_live_intervals();
    progress |= v->fold_immediate_moves();
    progress |= v->merge_grf_copies();
    progress |= v->retarget_to_message_reg();
    progress |= v->drop_unread_results();
  } while (progress && !v->failed);
}
