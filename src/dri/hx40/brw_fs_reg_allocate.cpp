// Register allocation of the GLSL fragment backend: every virtual register
// goes to hardware GRFs between the first free register and g127 through
// the graph-colouring allocator. A value of n registers needs n adjacent
// GRFs, so each distinct size is a class of its own over one shared file;
// delta X and Y of PLN also need an even first register. When the colouring
// fails, one register goes to scratch memory and the caller tries again.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "dri/hx40/brw_fs.h"
#include "dri/hx40/brw_fs_gen.h"
#include "util/ralloc.h"
#include "program/register_allocate.h"

namespace {

constexpr int kGrfCount = 128;

struct reg_class {
  int size;
  int start;  // first register of the class in the set
  int count;  // registers of the class
  int index;  // the allocator's class number
};

// Sorts items by an int key, items of equal keys in their order: a radix
// sort, linear in the count, as a long program has many intervals.
template <typename T, typename Key>
void stable_sort_by_key(std::vector<T> &items, Key key) {
  if (items.size() < 64) {
    std::stable_sort(items.begin(), items.end(), [&](const T &a, const T &b) { return key(a) < key(b); });
    return;
  }
  constexpr int kBits = 11;
  constexpr uint32_t kDigits = 1u << kBits;
  std::vector<T> other(items.size());
  std::vector<uint32_t> start(kDigits + 1);
  for (int shift = 0; shift < 32; shift += kBits) {
    auto digit = [&](const T &item) { return ((uint32_t(key(item)) ^ 0x80000000u) >> shift) & (kDigits - 1); };
    std::fill(start.begin(), start.end(), 0u);
    for (const T &item : items)
      start[digit(item) + 1]++;
    if (*std::max_element(start.begin(), start.end()) == items.size())
      continue;  // every item has this digit
    for (uint32_t d = 0; d < kDigits; d++)
      start[d + 1] += start[d];
    for (const T &item : items)
      other[start[digit(item)]++] = item;
    items.swap(other);
  }
}

int class_of_size(const std::vector<reg_class> &classes, int size) {
  for (size_t i = 0; i < classes.size(); i++)
    if (classes[i].size == size)
      return int(i);
  return -1;
}

}  // namespace

bool fs_visitor::allocate_registers() {
  const int first = first_non_payload_grf;
  const int base_count = kGrfCount - first;
  const bool pairs = brw->plane_insn && gen() < 6;
  // The list has not changed since the last round of the passes; fresh
  // intervals also cover every register a spill has added.
  compute_live_intervals();
  if (failed)
    return false;

  std::vector<reg_class> classes;
  auto add_class = [&](int size) { classes.push_back({size, 0, std::max(0, base_count - size + 1), -1}); };
  add_class(1);
  if (pairs)
    add_class(2);
  bool too_large = false;
  for (int r = 1; r < virtual_grf_next; r++) {
    const int size = virtual_grf_sizes[r];
    if (size >= base_count && !too_large) {
      std::fprintf(stderr, "Object too large to register allocate.\n");
      too_large = failed = true;
    }
    if (class_of_size(classes, size) < 0)
      add_class(size);
  }
  // On generation 6 a colouring that fails fails the compile. Registers
  // live at one point all interfere, so when they need more GRFs than there
  // are no colouring succeeds, and the graph of such a program grows with
  // the square of its length for nothing.
  const int peak = live_grf_peak();
  if (gen() == 6 && peak > base_count) {
    failed = true;
    return false;
  }
  int total = 0;
  for (reg_class &k : classes) {
    k.start = total;
    total += k.count;
  }

  regalloc_set *set = regalloc_create_register_set(uint32_t(total));
  if (!set) {
    failed = true;
    return false;
  }
  bool ok = true;
  for (size_t ci = 0; ci < classes.size() && ok; ci++) {
    reg_class &k = classes[ci];
    k.index = regalloc_new_register_class(set);
    ok = k.index >= 0;
    for (int i = 0; ok && i < k.count; i++) {
      regalloc_put_register_in_class(set, uint32_t(k.index), uint32_t(k.start + i));
      // Every register of this or an earlier class whose GRFs meet these.
      for (size_t di = 0; di <= ci; di++) {
        const reg_class &d = classes[di];
        const int end = std::min(d.count, i + k.size);
        for (int l = std::max(0, i - d.size + 1); l < end; l++)
          regalloc_mark_registers_conflicting(set, uint32_t(k.start + i), uint32_t(d.start + l));
      }
    }
  }
  int pair_class = -1;
  if (ok && pairs) {
    pair_class = regalloc_new_register_class(set);
    ok = pair_class >= 0;
    const reg_class &k = classes[1];
    for (int i = 0; ok && i < (base_count - 1) / 2; i++) {
      const int reg = first % 2 + 2 * i;  // an even GRF
      if (reg < k.count)
        regalloc_put_register_in_class(set, uint32_t(pair_class), uint32_t(k.start + reg));
    }
  }
  if (!ok || !regalloc_finalize_register_set(set)) {
    ralloc_release(set);
    failed = true;
    return false;
  }

  const int nodes = virtual_grf_next;
  regalloc_graph *g = regalloc_create_graph(set, uint32_t(nodes));
  if (!g) {
    ralloc_release(set);
    failed = true;
    return false;
  }
  const int delta_reg = delta_x.file == FS_FILE_GENERAL ? delta_x.reg : 0;
  regalloc_assign_node_class(g, 0, uint32_t(classes[0].index));
  for (int i = 1; i < nodes; i++) {
    const int cls = pair_class >= 0 && i == delta_reg
                        ? pair_class
                        : classes[size_t(class_of_size(classes, virtual_grf_sizes[i]))].index;
    regalloc_assign_node_class(g, uint32_t(i), uint32_t(cls));
  }
  if (!add_interference_edges(g)) {
    ralloc_release(set);
    failed = true;
    return false;
  }

  if (!regalloc_color_graph(g)) {
    // Spilling one register lowers the most GRFs live at once by at most
    // its size, so a round spills at least what the peak exceeds the file
    // by: a long program would otherwise take a round per register.
    const std::vector<int> spills = gen() == 6 ? std::vector<int>{} : choose_spill_registers(g, peak - base_count);
    if (spills.empty())
      failed = true;
    for (int reg : spills)
      if (!failed)
        spill_register(reg);
    ralloc_release(set);
    return false;
  }

  std::vector<int> grf(size_t(nodes), 0);
  int used = first;  // the payload is in use even without virtual registers
  for (int i = 1; i < nodes; i++) {
    const int reg = regalloc_node_register(g, uint32_t(i));
    for (const reg_class &k : classes) {
      if (reg >= k.start && reg < k.start + k.count) {
        grf[size_t(i)] = first + reg - k.start;
        break;
      }
    }
    used = std::max(used, grf[size_t(i)] + virtual_grf_sizes[i]);
  }
  auto assign = [&](fs_operand &o) {
    if (o.file == FS_FILE_GENERAL && o.reg != 0) {
      o.hw_reg = grf[size_t(o.reg)] + o.reg_offset;
      o.reg = 0;
    }
  };
  for (fs_instruction *inst : instructions.items<fs_instruction>()) {
    assign(inst->dst);
    for (fs_operand &src : inst->src)
      assign(src);
  }
  grf_used = used;
  ralloc_release(set);
  return true;
}

// An edge between every two registers whose intervals overlap (as
// ranges_overlap decides), found in one sweep over the intervals sorted by
// first definition instead of a test per pair. A register never read holds
// its register at the write alone, [def, def + 1); two of those never meet.
bool fs_visitor::add_interference_edges(regalloc_graph *g) {
  struct interval {
    int start, end;
    bool point;
    int reg;
  };
  const int *def = virtual_grf_def, *use = virtual_grf_use;
  // A point from where every interval has ended (the registers that are
  // neither written nor read any more, for one) meets only other points.
  int last_end = INT32_MIN;
  for (int r = 1; r < virtual_grf_next; r++)
    if (use[r] != -1 && def[r] < use[r])
      last_end = std::max(last_end, use[r]);
  std::vector<interval> order;
  order.reserve(size_t(virtual_grf_next));
  for (int r = 1; r < virtual_grf_next; r++) {
    const bool point = use[r] == -1;
    const int end = point ? def[r] + 1 : use[r];
    if (def[r] < end && !(point && def[r] >= last_end))
      order.push_back({def[r], end, point, r});
  }
  // By start, then register: they were added by register.
  stable_sort_by_key(order, [](const interval &iv) { return iv.start; });
  std::vector<const interval *> active;
  for (const interval &iv : order) {
    size_t kept = 0;
    for (const interval *other : active) {
      if (other->end <= iv.start)
        continue;
      active[kept++] = other;
      if ((!other->point || !iv.point) && !regalloc_add_edge(g, uint32_t(iv.reg), uint32_t(other->reg)))
        return false;
    }
    active.resize(kept);
    active.push_back(&iv);
  }
  return true;
}

// The GRFs the registers live at some instruction need, at the busiest
// one: the intervals containing a point, and one of the never-read
// registers written there (those do not meet each other).
int fs_visitor::live_grf_peak() const {
  const int *def = virtual_grf_def, *use = virtual_grf_use;
  std::vector<std::pair<int, int>> changes;  // (instruction, size added or removed)
  std::vector<std::pair<int, int>> points;   // (instruction, size)
  changes.reserve(2 * size_t(virtual_grf_next));
  for (int r = 1; r < virtual_grf_next; r++) {
    if (use[r] == -1) {
      points.push_back({def[r], virtual_grf_sizes[r]});
    } else if (def[r] < use[r]) {
      changes.push_back({def[r], virtual_grf_sizes[r]});
      changes.push_back({use[r], -virtual_grf_sizes[r]});
    }
  }
  // Only the sums and widths at each instruction count, not the order
  // within one.
  auto position = [](const std::pair<int, int> &change) { return change.first; };
  stable_sort_by_key(changes, position);
  stable_sort_by_key(points, position);
  // An interval is live from its definition up to, not at, its last use.
  size_t c = 0, p = 0;
  long live = 0, peak = 0;
  while (c < changes.size() || p < points.size()) {
    const int at = c < changes.size() && (p == points.size() || changes[c].first <= points[p].first) ? changes[c].first
                                                                                                     : points[p].first;
    while (c < changes.size() && changes[c].first == at)
      live += changes[c++].second;
    int widest_point = 0;
    while (p < points.size() && points[p].first == at)
      widest_point = std::max(widest_point, points[p++].second);
    peak = std::max(peak, live + widest_point);
  }
  return int(std::min<long>(peak, INT32_MAX));
}

std::vector<int> fs_visitor::choose_spill_registers(regalloc_graph *graph, int grfs) {
  std::vector<float> cost(size_t(virtual_grf_next), 0.0f);
  std::vector<bool> no_spill(size_t(virtual_grf_next), false);
  float weight = 1.0f;

  for (const fs_instruction *inst : instructions.items<fs_instruction>()) {
    for (const fs_operand &src : inst->src)
      if (src.file == FS_FILE_GENERAL)
        cost[size_t(src.reg)] += float(virtual_grf_sizes[src.reg]) * weight;
    if (inst->dst.file == FS_FILE_GENERAL)
      cost[size_t(inst->dst.reg)] += float(virtual_grf_sizes[inst->dst.reg]) * weight;
    if (inst->opcode == BRW_OPCODE_DO)
      weight *= 10.0f;
    else if (inst->opcode == BRW_OPCODE_WHILE)
      weight /= 10.0f;
    // Spilling the registers of a spill again gains nothing.
    if (inst->opcode == FS_OP_SCRATCH_WRITE && inst->src[0].file == FS_FILE_GENERAL)
      no_spill[size_t(inst->src[0].reg)] = true;
    if (inst->opcode == FS_OP_SCRATCH_READ && inst->dst.file == FS_FILE_GENERAL)
      no_spill[size_t(inst->dst.reg)] = true;
  }
  // Node 0 is no register.
  for (int r = 1; r < virtual_grf_next; r++)
    if (!no_spill[size_t(r)])
      regalloc_set_spill_weight(graph, uint32_t(r), cost[size_t(r)]);
  std::vector<int> chosen;
  int freed = 0;
  do {
    const int reg = regalloc_pick_spill_candidate(graph);
    if (reg < 0)
      break;
    chosen.push_back(reg);
    freed += virtual_grf_sizes[reg];
    regalloc_set_spill_weight(graph, uint32_t(reg), 0.0f);  // no longer a candidate
  } while (freed < grfs);
  return chosen;
}

void fs_visitor::insert_scratch_reads(fs_instruction *before, fs_operand operand, int scratch_offset) {
  const int size = virtual_grf_sizes[operand.reg];
  for (int j = 0; j < size; j++) {
    fs_instruction *read = new_instruction(fs_instruction(FS_OP_SCRATCH_READ, operand.at_offset(j)));
    if (!read) {
      failed = true;
      return;
    }
    read->offset = scratch_offset + 32 * j;
    read->base_mrf = int(BRW_FS_SCRATCH_MRF);
    read->mlen = 1;
    read->ir = before->ir;
    read->annotation = before->annotation;
    before->insert_before(read);
  }
}

void fs_visitor::spill_register(int reg) {
  const int size = virtual_grf_sizes[reg];
  const int base = int(c->spill_space);
  c->spill_space += uint32_t(32 * size);

  // A fresh register per use keeps every fill and write local to one
  // instruction, so the retry has short intervals to colour.
  auto fresh = [&](const fs_operand &like) {
    fs_operand o(FS_FILE_GENERAL, -1, like.type);
    o.reg = new_virtual_grf(size);
    return o;
  };
  for (fs_instruction *inst : instructions.items<fs_instruction>()) {
    for (fs_operand &src : inst->src) {
      if (src.file != FS_FILE_GENERAL || src.reg != reg)
        continue;
      const fs_operand t = fresh(src);
      if (failed)
        return;
      src.reg = t.reg;
      insert_scratch_reads(inst, t, base);
    }
    if (inst->dst.file != FS_FILE_GENERAL || inst->dst.reg != reg)
      continue;
    const fs_operand t = fresh(inst->dst);
    if (failed)
      return;
    inst->dst.reg = t.reg;
    // A partial write keeps the rest of the value: fetch it first.
    if (size != 1 || inst->predicated)
      insert_scratch_reads(inst, t, base);
    exec_node *after = inst;
    for (int j = 0; j < size; j++) {
      fs_instruction *write = new_instruction(fs_instruction(FS_OP_SCRATCH_WRITE, reg_null_f, t.at_offset(j)));
      if (!write) {
        failed = true;
        return;
      }
      write->offset = base + 32 * j;
      write->base_mrf = int(BRW_FS_SCRATCH_MRF);
      write->mlen = 2;
      write->ir = inst->ir;
      write->annotation = inst->annotation;
      after->insert_after(write);
      after = write;
    }
  }
}

bool brw_fs_assign_registers(fs_visitor *v) {
  // Tried once even after a failure, as the failure may be the allocation's.
  while (!v->allocate_registers()) {
    if (v->failed)
      return false;
    v->compute_live_intervals();
  }
  return !v->failed;
}
