// Clean-up passes of the GLSL fragment backend over its instruction list.
// The translation emits one plain instruction per IR operation and a copy
// wherever a value moves; these passes fold the copies and immediates back
// into their users, write results straight into message registers and drop
// what nobody reads. Each returns whether it changed the list.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "dri/hx40/brw_fs.h"
#include "dri/hx40/brw_fs_gen.h"

namespace {

bool is_grf(const fs_operand &o, int reg) { return o.file == FS_FILE_GENERAL && o.reg == reg; }
bool is_grf(const fs_operand &o, int reg, int offset) { return is_grf(o, reg) && o.reg_offset == offset; }

// Unpredicated, unsaturated MOV: a plain copy.
bool is_plain_move(const fs_instruction *inst) {
  return inst->opcode == BRW_OPCODE_MOV && !inst->predicated && !inst->saturate;
}

// A plain copy of an immediate into a register of its type.
bool is_immediate_move(const fs_instruction *inst) {
  return is_plain_move(inst) && inst->dst.file == FS_FILE_GENERAL && inst->src[0].file == FS_FILE_IMMEDIATE &&
         inst->src[0].type == inst->dst.type;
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

// Dense numbers for the (register, offset) pairs the list names: each
// register's offsets follow its base, as many as the largest it shows.
class fs_grf_slots {
 public:
  // False when an operand names no register of the visitor's.
  bool build(const exec_list &instructions, int register_count) {
    std::vector<int> extent(size_t(register_count), 0);
    bool valid = true;
    auto note = [&](const fs_operand &o) {
      if (o.file != FS_FILE_GENERAL)
        return;
      if (o.reg < 0 || o.reg >= register_count || o.reg_offset < 0) {
        valid = false;
        return;
      }
      extent[size_t(o.reg)] = std::max(extent[size_t(o.reg)], o.reg_offset + 1);
    };
    listed = 0;
    for (const fs_instruction *inst : instructions.items<fs_instruction>()) {
      note(inst->dst);
      for (const fs_operand &src : inst->src)
        note(src);
      listed++;
    }
    base.assign(size_t(register_count) + 1, 0);
    for (int r = 0; r < register_count; r++)
      base[size_t(r) + 1] = base[size_t(r)] + extent[size_t(r)];
    return valid;
  }
  // For an operand of the list in the general file.
  int of(const fs_operand &o) const { return base[size_t(o.reg)] + o.reg_offset; }
  int count() const { return base.back(); }
  // The length of the list then: at least its length after passes that
  // only drop instructions.
  int instructions() const { return listed; }

 private:
  std::vector<int> base;
  int listed = 0;
};

namespace {

// Positions grouped by key, each group in increasing order: one counting
// sort of (key, position) pairs given in increasing position.
class position_lists {
 public:
  void build(int keys, const std::vector<std::pair<int, int>> &pairs) {
    start.assign(size_t(keys) + 1, 0);
    for (const auto &p : pairs)
      start[size_t(p.first) + 1]++;
    for (int k = 0; k < keys; k++)
      start[size_t(k) + 1] += start[size_t(k)];
    at.resize(pairs.size());
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (const auto &p : pairs)
      at[size_t(fill[size_t(p.first)]++)] = p.second;
  }
  const int *begin(int key) const { return at.data() + start[size_t(key)]; }
  const int *end(int key) const { return at.data() + start[size_t(key) + 1]; }
  // The first position of the key after pos, or INT32_MAX.
  int first_after(int key, int pos) const {
    const int *next = std::upper_bound(begin(key), end(key), pos);
    return next == end(key) ? INT32_MAX : *next;
  }

 private:
  std::vector<int> start, at;
};

}  // namespace

void fs_visitor::split_multi_register_grfs() {
  const int count = virtual_grf_next;
  bool *split = static_cast<bool *>(ralloc_alloc_array_zeroed(mem_ctx, sizeof(bool), uint32_t(count)));
  int *first_new = static_cast<int *>(ralloc_alloc_array_zeroed(mem_ctx, sizeof(int), uint32_t(count)));
  if (!split || !first_new) {
    failed = true;
    return;
  }
  // An operand outside its register (or naming none) would be split onto
  // a register that does not exist: the compile is refused, and the
  // operand names no register for the passes that still run.
  for (fs_instruction *inst : instructions.items<fs_instruction>())
    for (fs_operand *o : {&inst->dst, &inst->src[0], &inst->src[1], &inst->src[2]})
      if (o->file == FS_FILE_GENERAL && o->reg != 0 &&
          (o->reg < 0 || o->reg >= count || o->reg_offset < 0 || o->reg_offset >= virtual_grf_sizes[o->reg])) {
        failed = true;
        o->reg = 0;
        o->reg_offset = 0;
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
  uint32_t held = 0;  // bit m: last_move[m] is set
  auto forget = [&](int m) {
    last_move[m] = nullptr;
    held &= ~(1u << m);
  };
  bool progress = false;

  for (fs_instruction *inst : instructions.items<fs_instruction>()) {
    switch (inst->opcode) {
    case BRW_OPCODE_IF:
    case BRW_OPCODE_ELSE:
    case BRW_OPCODE_ENDIF:
    case BRW_OPCODE_DO:
    case BRW_OPCODE_WHILE:
      std::fill(last_move, last_move + kMessageRegs, nullptr);
      held = 0;
      continue;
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
      forget(inst->dst.hw_reg);
    if (inst->mlen > 0) {
      const int first = std::max(inst->base_mrf, 0);
      const int end = std::min(inst->base_mrf + inst->implied_message_writes(), kMessageRegs);
      for (int m = first; m < end; m++)
        forget(m);
    }
    if (inst->dst.file == FS_FILE_GENERAL)
      for (uint32_t bits = held; bits != 0; bits &= bits - 1) {
        const int m = std::countr_zero(bits);
        if (is_grf(last_move[m]->src[0], inst->dst.reg))
          forget(m);
      }

    if (inst->opcode == BRW_OPCODE_MOV && !inst->predicated && to_message && inst->src[0].file == FS_FILE_GENERAL) {
      last_move[inst->dst.hw_reg] = inst;
      held |= 1u << inst->dst.hw_reg;
    }
  }
  return progress;
}

// Each immediate move's scan covers the instructions after it up to the
// next DO, WHILE, ELSE or ENDIF (not processed) or the next write of its
// register offset (processed, then the scan ends). The list keeps its shape
// during the pass and reads only disappear, so the readers of every
// register offset, the writes and the flow positions are indexed once and
// each scan visits only the readers in its range.
bool fs_visitor::fold_immediate_moves(const fs_grf_slots *known_slots) {
  fs_grf_slots own_slots;
  if (!known_slots && !own_slots.build(instructions, virtual_grf_next))
    return false;
  const fs_grf_slots &slots = known_slots ? *known_slots : own_slots;
  std::vector<fs_instruction *> at;
  std::vector<int> flow;  // positions that stop a scan before them
  std::vector<std::pair<int, int>> read_pairs, write_pairs, sample_pairs;
  at.reserve(size_t(slots.instructions()));
  read_pairs.reserve(size_t(slots.instructions()));
  write_pairs.reserve(size_t(slots.instructions()));
  bool any_candidate = false;  // only a candidate's scan makes another
  for (fs_instruction *inst : instructions.items<fs_instruction>()) {
    const int pos = int(at.size());
    at.push_back(inst);
    any_candidate |= is_immediate_move(inst);
    const unsigned op = inst->opcode;
    if (op == BRW_OPCODE_DO || op == BRW_OPCODE_WHILE || op == BRW_OPCODE_ELSE || op == BRW_OPCODE_ENDIF)
      flow.push_back(pos);
    const size_t first_read = read_pairs.size();
    for (int i = 0; i < 3; i++) {
      const fs_operand &src = inst->src[i];
      if (src.file != FS_FILE_GENERAL)
        continue;
      const std::pair<int, int> read{slots.of(src), pos};
      if (std::find(read_pairs.begin() + std::ptrdiff_t(first_read), read_pairs.end(), read) == read_pairs.end())
        read_pairs.push_back(read);
    }
    if (inst->dst.file == FS_FILE_GENERAL) {
      write_pairs.emplace_back(slots.of(inst->dst), pos);
      if (inst->is_sample())  // a sample writes all four registers
        sample_pairs.emplace_back(inst->dst.reg, pos);
    }
  }
  if (!any_candidate)
    return false;
  position_lists readers, writes, sample_writes;
  readers.build(slots.count(), read_pairs);
  writes.build(slots.count(), write_pairs);
  sample_writes.build(virtual_grf_next, sample_pairs);

  bool progress = false;
  for (int pos = 0; pos < int(at.size()); pos++) {
    fs_instruction *inst = at[size_t(pos)];
    if (!is_immediate_move(inst))
      continue;
    const int reg = inst->dst.reg, offset = inst->dst.reg_offset, slot = slots.of(inst->dst);
    const fs_operand imm = inst->src[0];
    if (readers.begin(slot) == readers.end(slot))
      continue;
    // The last instruction the scan processes.
    const auto next_flow = std::upper_bound(flow.begin(), flow.end(), pos);
    const int end = std::min({next_flow == flow.end() ? INT32_MAX - 1 : *next_flow - 1, writes.first_after(slot, pos),
                              sample_writes.first_after(reg, pos)});
    for (const int *r = std::upper_bound(readers.begin(slot), readers.end(slot), pos);
         r != readers.end(slot) && *r <= end; ++r) {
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
bool fs_visitor::merge_grf_copies(const fs_grf_slots *known_slots) {
  fs_grf_slots own_slots;
  if (!known_slots && !own_slots.build(instructions, virtual_grf_next))
    return false;
  const fs_grf_slots &slots = known_slots ? *known_slots : own_slots;
  // One walk finds the first candidate and the last write of everything;
  // writes before the first candidate never count as after one.
  fs_instruction *first = next_of(&instructions.head_sentinel);
  int first_pos = 0;
  std::vector<int> last_write(size_t(slots.count()), -1);
  std::vector<int> last_sample_write(size_t(virtual_grf_next), -1);  // a sample writes all four registers
  int last_math = -1, pos = 0;
  for (fs_instruction *inst = first; inst; inst = next_of(inst), pos++) {
    const unsigned op = inst->opcode;
    if (op == BRW_OPCODE_ENDIF || op == BRW_OPCODE_DO || op == BRW_OPCODE_WHILE) {
      first = next_of(inst);
      first_pos = pos + 1;
    }
    if (inst->is_math())
      last_math = pos;
    if (inst->dst.file != FS_FILE_GENERAL)
      continue;
    last_write[size_t(slots.of(inst->dst))] = pos;
    if (inst->is_sample())
      last_sample_write[size_t(inst->dst.reg)] = pos;
  }
  // Whether an instruction after pos writes the operand's register offset.
  auto written_after = [&](const fs_operand &o, int at) {
    return last_write[size_t(slots.of(o))] > at || last_sample_write[size_t(o.reg)] > at;
  };

  bool progress = false;
  const bool gen6 = intel->gen == 6;
  // A merged destination's slot: the copy's source, in copies.
  std::vector<int> renamed(size_t(slots.count()), -1);
  std::vector<fs_operand> copies;
  pos = first_pos;
  for (fs_instruction *inst = first; inst; pos++) {
    fs_instruction *const next = next_of(inst);
    if (!copies.empty()) {
      for (fs_operand &s : inst->src) {
        if (s.file != FS_FILE_GENERAL || renamed[size_t(slots.of(s))] < 0)
          continue;
        const fs_operand &copy = copies[size_t(renamed[size_t(slots.of(s))])];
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
    const int r = inst->dst.reg;
    // The generation 6 MATH instruction takes no source modifiers.
    if (written_after(inst->dst, pos) || written_after(copy, pos) ||
        (gen6 && (copy.negate || copy.abs) && last_math > pos)) {
      inst = next;
      continue;
    }
    virtual_grf_use[copy.reg] = std::max(virtual_grf_use[copy.reg], virtual_grf_use[r]);
    renamed[size_t(slots.of(inst->dst))] = int(copies.size());
    copies.push_back(copy);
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

void fs_visitor::sink_interpolation() {
  // The interpolations come first, one per input channel: with many inputs
  // they would all be live at once. Each whose result nothing else writes
  // moves to the top-level instruction that holds its first read (the
  // opening IF or DO when the read is nested); its sources, the set-up
  // data and the deltas, stay as they are until the end.
  const int count = virtual_grf_next;
  std::vector<int> writes(size_t(count), 0);
  std::vector<fs_instruction *> first_read(size_t(count), nullptr);
  std::vector<int> first_read_ip(size_t(count), 0), write_ip(size_t(count), 0);
  int depth = 0, ip = 0, anchor_ip = 0;
  fs_instruction *anchor = nullptr;
  for (fs_instruction *inst : instructions.items<fs_instruction>()) {
    ip++;
    if (depth == 0)
      anchor = inst, anchor_ip = ip;
    if (inst->opcode == BRW_OPCODE_IF || inst->opcode == BRW_OPCODE_DO)
      depth++;
    else if (inst->opcode == BRW_OPCODE_ENDIF || inst->opcode == BRW_OPCODE_WHILE)
      depth = std::max(depth - 1, 0);
    for (const fs_operand &src : inst->src)
      if (src.file == FS_FILE_GENERAL && src.reg > 0 && src.reg < count && !first_read[size_t(src.reg)]) {
        first_read[size_t(src.reg)] = anchor;
        first_read_ip[size_t(src.reg)] = anchor_ip;
      }
    if (inst->dst.file == FS_FILE_GENERAL && inst->dst.reg > 0 && inst->dst.reg < count) {
      writes[size_t(inst->dst.reg)]++;
      write_ip[size_t(inst->dst.reg)] = ip;
    }
  }
  depth = 0;
  std::vector<std::pair<fs_instruction *, fs_instruction *>> moves;
  for (fs_instruction *inst : instructions.items<fs_instruction>()) {
    if (inst->opcode == BRW_OPCODE_IF || inst->opcode == BRW_OPCODE_DO)
      depth++;
    else if (inst->opcode == BRW_OPCODE_ENDIF || inst->opcode == BRW_OPCODE_WHILE)
      depth = std::max(depth - 1, 0);
    if (depth != 0 || (inst->opcode != FS_OP_LINEAR_INTERP && inst->opcode != FS_OP_CONST_INTERP) || inst->predicated ||
        inst->dst.file != FS_FILE_GENERAL || inst->dst.reg <= 0 || inst->dst.reg >= count)
      continue;
    const size_t r = size_t(inst->dst.reg);
    fs_instruction *to = first_read[r];
    if (writes[r] != 1 || !to || first_read_ip[r] <= write_ip[r] + 1)
      continue;
    moves.emplace_back(inst, to);
  }
  for (auto [inst, to] : moves) {
    inst->remove();
    to->insert_before(inst);
  }
}

void brw_fs_optimize(fs_visitor *v) {
  // The passes only ever drop register offsets from the list, so one
  // numbering of those it names now serves every round.
  fs_grf_slots slots;
  const fs_grf_slots *known = slots.build(v->instructions, v->virtual_grf_next) ? &slots : nullptr;
  bool progress;
  do {
    // Every pass runs every round, in this order.
    progress = v->drop_duplicate_message_moves();
    v->compute_live_intervals();
    progress |= v->fold_immediate_moves(known);
    progress |= v->merge_grf_copies(known);
    progress |= v->retarget_to_message_reg();
    progress |= v->drop_unread_results();
  } while (progress && !v->failed);
  v->sink_interpolation();
  v->compute_live_intervals();
}
