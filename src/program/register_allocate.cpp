/*
 * Gives each node of a graph a register of its class so that joined nodes do not get conflicting
 * registers. Finalising a set turns its conflict bytes into lists and works out, for each pair of
 * classes, the worst-case blocking count q that simplifying relies on. Edges gather as raw pairs
 * and become neighbour lists when a reader next needs them. Simplifying pushes nodes onto a stack,
 * and selecting pops them and picks registers; in_stack links the two, marking nodes that do not
 * yet count as neighbours. When colouring fails, a separate scan weighs blocking against spill
 * cost to name a node to spill.
 */
#include "program/register_allocate.h"

#include "util/ralloc.h"

#include <assert.h>

namespace {

// No constructor runs here, so T has to be a plain type for which all-zero bytes are a valid
// start.
template <typename T>
T *alloc_zeroed(const void *ctx) {
  return static_cast<T *>(ralloc_alloc_zeroed(ctx, sizeof(T)));
}

// The elements are not set to anything here, so a caller has to write each one before reading it.
template <typename T>
T *alloc_array(const void *ctx, uint32_t count) {
  return static_cast<T *>(ralloc_alloc_array(ctx, sizeof(T), count));
}

template <typename T>
T *alloc_array_zeroed(const void *ctx, uint32_t count) {
  return static_cast<T *>(ralloc_alloc_array_zeroed(ctx, sizeof(T), count));
}

// Valid only after build_neighbours has succeeded for the current edges; an older list may miss
// edges added since.
const uint32_t *neighbours_begin(const regalloc_graph *g, uint32_t n) { return g->neighbours + g->neighbour_start[n]; }
const uint32_t *neighbours_end(const regalloc_graph *g, uint32_t n) {
  return g->neighbours + g->neighbour_start[n + 1];
}

/* The edge pairs as one sorted neighbour list per node, without repeats or
 * self edges: every directed edge is bucketed by its target, then stably by
 * its source, so that each source's list comes out in target order. */
bool build_neighbours(regalloc_graph *g) {
  // Only adding an edge sets the flag, so repeated reads of an unchanged graph cost nothing.
  if (!g->neighbours_stale)
    return true;
  const uint32_t n = g->count;
  const uint32_t directed = 2 * g->edge_count;
  uint32_t *start = alloc_array_zeroed<uint32_t>(g, n + 1);
  // Asking for at least one element keeps an edgeless graph from depending on what a zero-sized
  // allocation returns.
  uint32_t *by_target = alloc_array<uint32_t>(g, directed ? directed : 1);
  uint32_t *list = alloc_array<uint32_t>(g, directed ? directed : 1);
  uint32_t *fill = alloc_array_zeroed<uint32_t>(g, n + 1);
  // The old lists and the stale flag are left alone on failure, so a later call tries again.
  if (!start || !by_target || !list || !fill) {
    ralloc_release(start);
    ralloc_release(by_target);
    ralloc_release(list);
    ralloc_release(fill);
    return false;
  }
  /* Directed edge k: source edges[k ^ 1], target edges[k] (k < 2 * pairs). */
  for (uint32_t k = 0; k < directed; k++)
    fill[g->edges[k] + 1]++;
  // The counts were stored one slot up, so after this sum fill[t] is where target t's bucket
  // begins. The next loop advances it as the bucket fills.
  for (uint32_t i = 0; i < n; i++)
    fill[i + 1] += fill[i];
  for (uint32_t k = 0; k < directed; k++)
    by_target[fill[g->edges[k]]++] = k;
  for (uint32_t k = 0; k < directed; k++)
    start[g->edges[k ^ 1u] + 1]++;
  for (uint32_t i = 0; i < n; i++)
    start[i + 1] += start[i];
  for (uint32_t i = 0; i <= n; i++)
    fill[i] = start[i];
  // Walking the edges in target order makes each source receive its targets in rising order. For
  // the single pair (2, 0), k = 0 runs from 0 to 2 and k = 1 from 2 to 0; by_target is {1, 0}, so
  // node 2 receives 0 first and then node 0 receives 2.
  for (uint32_t i = 0; i < directed; i++) {
    const uint32_t k = by_target[i];
    list[fill[g->edges[k ^ 1u]]++] = g->edges[k];
  }
  /* Drop repeats in place, moving every list down to its new start. */
  uint32_t out = 0;
  for (uint32_t i = 0; i < n; i++) {
    // Both bounds are read before start[i] is overwritten, and start[i + 1] still holds its old
    // value. Since out never passes begin, no unread entry is overwritten.
    const uint32_t begin = start[i], end = start[i + 1];
    start[i] = out;
    // The test against start[i] stops a node's first neighbour from being compared with the last
    // one of the node before. With the pair (0, 1) added twice, {1, 1, 0, 0} shrinks to {1, 0} and
    // the starts become 0, 1, 2.
    for (uint32_t k = begin; k < end; k++)
      if (out == start[i] || list[out - 1] != list[k])
        list[out++] = list[k];
  }
  start[n] = out;
  ralloc_release(by_target);
  ralloc_release(fill);
  ralloc_release(g->neighbour_start);
  ralloc_release(g->neighbours);
  g->neighbour_start = start;
  g->neighbours = list;
  g->neighbours_stale = false;
  return true;
}

/* How much the node's remaining neighbours can block its class. */
uint64_t blocking_sum(const regalloc_graph *g, uint32_t n) {
  // q belongs to the node's own class and is indexed by the neighbour's class. Neighbours on the
  // stack are left out because they will be coloured after this node.
  const uint32_t *q = g->regs->classes[g->nodes[n].class_index]->q;
  uint64_t sum = 0;
  for (const uint32_t *m = neighbours_begin(g, n); m != neighbours_end(g, n); m++)
    if (!g->nodes[*m].in_stack)
      sum += q[g->nodes[*m].class_index];
  return sum;
}

// The stack has one slot per node, so a node must not be pushed while it is already on it.
void push(regalloc_graph *g, uint32_t n) {
  g->stack[g->stack_count++] = n;
  g->nodes[n].in_stack = true;
}

/* A set of node numbers with the largest member below a bound in a few
 * word steps: one bit per node, and one bit per non-empty word of those. */
struct node_bits {
  uint64_t *words;
  uint64_t *summary;
  uint32_t word_count;

  // On failure whatever was allocated stays with ctx, and the caller frees it by releasing ctx.
  bool init(const void *ctx, uint32_t count) {
    word_count = (count + 63) / 64;
    words = alloc_array_zeroed<uint64_t>(ctx, word_count ? word_count : 1);
    summary = alloc_array_zeroed<uint64_t>(ctx, (word_count + 63) / 64 + 1);
    return words && summary;
  }
  // Node 4100, for example, is bit 4 of words[64], and that word is bit 0 of summary[1].
  void set(uint32_t n) {
    words[n / 64] |= uint64_t(1) << (n % 64);
    summary[n / 4096] |= uint64_t(1) << (n / 64 % 64);
  }
  void clear(uint32_t n) {
    words[n / 64] &= ~(uint64_t(1) << (n % 64));
    // The summary bit may go only when the whole word is empty, or below() would skip other
    // members sharing the word.
    if (!words[n / 64])
      summary[n / 4096] &= ~(uint64_t(1) << (n / 64 % 64));
  }
  // w must not be zero, because __builtin_clzll is undefined for it.
  static int highest(uint64_t w) { return 63 - __builtin_clzll(w); }
  /* The largest member below `bound`, or -1. */
  int64_t below(uint32_t bound) const {
    if (bound == 0)
      return -1;
    const uint32_t last = bound - 1;
    uint32_t w = last / 64;
    // Keeps the bits up to and including last. For bound 70, last is 69, so w is 1 and the shift
    // of 58 leaves the low six bits, nodes 64 to 69.
    const uint64_t in_word = words[w] & (~uint64_t(0) >> (63 - last % 64));
    if (in_word)
      return int64_t(w) * 64 + highest(in_word);
    if (w == 0)
      return -1;
    /* The previous non-empty word, through the summary. */
    uint32_t s = (w - 1) / 64;
    uint64_t mask = summary[s] & (~uint64_t(0) >> (63 - (w - 1) % 64));
    while (!mask) {
      if (s == 0)
        return -1;
      mask = summary[--s];
    }
    w = s * 64 + uint32_t(highest(mask));
    return int64_t(w) * 64 + highest(words[w]);
  }
};

float spill_benefit(const regalloc_graph *g, uint32_t n) {
  const regalloc_node &node = g->nodes[n];
  const regalloc_class *c = g->regs->classes[node.class_index];
  // An empty class would otherwise divide by zero below.
  if (c->p == 0)
    return 0.0f;
  /* Only the lowest-numbered neighbour counts. */
  if (neighbours_begin(g, n) != neighbours_end(g, n))
    return static_cast<float>(c->q[g->nodes[*neighbours_begin(g, n)].class_index]) / static_cast<float>(c->p);
  return 0.0f;
}

}  // namespace

regalloc_set *regalloc_create_register_set(uint32_t count) {
  auto *regs = alloc_zeroed<regalloc_set>(nullptr);
  if (!regs)
    return nullptr;
  regs->count = count;
  // Everything is allocated under regs, so releasing regs on a failure also frees the rows made so
  // far.
  regs->conflicts = alloc_array_zeroed<uint8_t *>(regs, count);
  if (!regs->conflicts && count) {
    ralloc_release(regs);
    return nullptr;
  }
  for (uint32_t i = 0; i < count; i++) {
    regs->conflicts[i] = alloc_array_zeroed<uint8_t>(regs, count);
    if (!regs->conflicts[i]) {
      ralloc_release(regs);
      return nullptr;
    }
    // A register conflicts with itself; without this, two neighbours could both be given the same
    // one.
    regs->conflicts[i][i] = 1;
  }
  return regs;
}

int regalloc_new_register_class(regalloc_set *regs) {
  auto *classes = static_cast<regalloc_class **>(
      ralloc_resize_array(regs, regs->classes, sizeof(regalloc_class *), regs->class_count + 1));
  if (!classes)
    return -1;
  // Stored before the class itself is allocated, because resizing may have moved the array. If a
  // later step fails, class_count is unchanged and the spare slot is ignored.
  regs->classes = classes;

  auto *c = alloc_zeroed<regalloc_class>(regs);
  if (!c)
    return -1;
  c->regs = alloc_array_zeroed<uint8_t>(c, regs->count);
  if (!c->regs && regs->count) {
    ralloc_release(c);
    return -1;
  }
  classes[regs->class_count] = c;
  return static_cast<int>(regs->class_count++);
}

void regalloc_put_register_in_class(regalloc_set *regs, uint32_t class_index, uint32_t reg) {
  assert(class_index < regs->class_count && reg < regs->count);
  regalloc_class *c = regs->classes[class_index];
  c->regs[reg] = 1;
  c->p++;
}

// Conflicts are symmetric but not transitive: a pair overlapping two single registers needs a call
// for each, and the two singles stay independent.
void regalloc_mark_registers_conflicting(regalloc_set *regs, uint32_t a, uint32_t b) {
  assert(a < regs->count && b < regs->count);
  regs->conflicts[a][b] = 1;
  regs->conflicts[b][a] = 1;
}

bool regalloc_finalize_register_set(regalloc_set *regs) {
  const uint32_t count = regs->count;
  /* Conflict lists first: q and colouring walk them instead of rows. */
  uint32_t conflict_total = 0;
  // The rows hold only 0 or 1, so adding the bytes gives the exact length of the joined lists.
  for (uint32_t a = 0; a < count; a++)
    for (uint32_t b = 0; b < count; b++)
      conflict_total += regs->conflicts[a][b];
  uint32_t *start = alloc_array<uint32_t>(regs, count + 1);
  uint32_t *list = alloc_array<uint32_t>(regs, conflict_total ? conflict_total : 1);
  if (!start || !list) {
    ralloc_release(start);
    ralloc_release(list);
    return false;
  }
  uint32_t at = 0;
  for (uint32_t a = 0; a < count; a++) {
    start[a] = at;
    for (uint32_t b = 0; b < count; b++)
      if (regs->conflicts[a][b])
        list[at++] = b;
  }
  start[count] = at;
  /* finalising again replaces the old lists and counts */
  ralloc_release(regs->conflict_start);
  ralloc_release(regs->conflict_list);
  regs->conflict_start = start;
  regs->conflict_list = list;

  for (uint32_t x = 0; x < regs->class_count; x++) {
    regalloc_class *cx = regs->classes[x];
    // Counted from the membership bytes, since p also counts repeated adds of one register.
    uint32_t members = 0;
    for (uint32_t r = 0; r < count; r++)
      members += cx->regs[r];
    auto *member_list = alloc_array<uint32_t>(cx, members ? members : 1);
    if (!member_list)
      return false;
    members = 0;
    for (uint32_t r = 0; r < count; r++)
      if (cx->regs[r])
        member_list[members++] = r;
    ralloc_release(cx->members);
    cx->members = member_list;
    cx->member_count = members;
  }
  // A second loop is needed because q for one class reads the member lists of all the others,
  // including later ones.
  for (uint32_t x = 0; x < regs->class_count; x++) {
    regalloc_class *cx = regs->classes[x];
    auto *q = alloc_array<uint32_t>(cx, regs->class_count);
    if (!q)
      return false;
    for (uint32_t y = 0; y < regs->class_count; y++) {
      const regalloc_class *cy = regs->classes[y];
      // Take singles 0 to 3 as class A, and as class B the pairs 4 (over 0 and 1) and 5 (over 2
      // and 3). Each pair hits two singles, so A's q for B is 2, while a single hits one pair, so
      // B's q for A is 1.
      uint32_t max_conflicts = 0;
      for (uint32_t i = 0; i < cy->member_count; i++) {
        const uint32_t ry = cy->members[i];
        uint32_t conflicts = 0;
        for (uint32_t k = start[ry]; k < start[ry + 1]; k++)
          conflicts += cx->regs[list[k]];
        if (conflicts > max_conflicts)
          max_conflicts = conflicts;
      }
      q[y] = max_conflicts;
    }
    ralloc_release(cx->q);
    cx->q = q;
  }
  return true;
}

regalloc_graph *regalloc_create_graph(regalloc_set *regs, uint32_t count) {
  auto *g = alloc_zeroed<regalloc_graph>(regs);
  if (!g)
    return nullptr;
  g->regs = regs;
  g->count = count;
  // Zeroed nodes start in class 0 with a spill cost of 0, which keeps them from being spilled
  // until a weight is set.
  g->nodes = alloc_array_zeroed<regalloc_node>(g, count);
  g->stack = alloc_array_zeroed<uint32_t>(g, count);
  if (count && (!g->nodes || !g->stack)) {
    ralloc_release(g);
    return nullptr;
  }
  for (uint32_t i = 0; i < count; i++)
    g->nodes[i].reg = -1;
  // Set even with no edges, so that the first read builds the offsets that the neighbour walks
  // need.
  g->neighbours_stale = true;
  return g;
}

// The neighbour lists hold node numbers only, so changing a class does not make them stale.
void regalloc_assign_node_class(regalloc_graph *g, uint32_t n, uint32_t class_index) {
  assert(n < g->count && class_index < g->regs->class_count);
  g->nodes[n].class_index = class_index;
}

bool regalloc_add_edge(regalloc_graph *g, uint32_t a, uint32_t b) {
  assert(a < g->count && b < g->count);
  if (a == b)
    return true;
  if (g->edge_count == g->edge_capacity) {
    const uint32_t capacity = g->edge_capacity ? 2 * g->edge_capacity : 64;
    // Keeps 2 * capacity, and so every index into the pairs and the directed edge count, within 32
    // bits.
    if (capacity > UINT32_MAX / 4)
      return false;
    auto *edges = static_cast<uint32_t *>(ralloc_resize_array(g, g->edges, sizeof(uint32_t), 2 * capacity));
    if (!edges)
      return false;
    g->edges = edges;
    g->edge_capacity = capacity;
  }
  g->edges[2 * g->edge_count] = a;
  g->edges[2 * g->edge_count + 1] = b;
  g->edge_count++;
  g->neighbours_stale = true;
  return true;
}

bool regalloc_nodes_adjacent(regalloc_graph *g, uint32_t a, uint32_t b) {
  assert(a < g->count && b < g->count);
  if (a == b)
    return true;
  // Without memory for the lists, the raw pairs still give the right answer, only more slowly.
  if (!build_neighbours(g)) {
    for (uint32_t k = 0; k < g->edge_count; k++)
      if ((g->edges[2 * k] == a && g->edges[2 * k + 1] == b) || (g->edges[2 * k] == b && g->edges[2 * k + 1] == a))
        return true;
    return false;
  }
  for (const uint32_t *m = neighbours_begin(g, a); m != neighbours_end(g, a); m++)
    if (*m == b)
      return true;
  return false;
}

/* Passes from the highest node down, each pushing every node it finds
 * trivially colourable at once, until a pass pushes nothing. The blocking
 * sums only fall as neighbours leave, so each node's sum is kept and
 * lowered as they do, and the next node a pass meets is the largest
 * colourable one below where it stands. */
bool regalloc_simplify_pass(regalloc_graph *g) {
  if (!build_neighbours(g))
    return false;
  void *mem = ralloc_new_context(g);
  uint64_t *sum = mem ? alloc_array<uint64_t>(mem, g->count ? g->count : 1) : nullptr;
  node_bits colourable;
  if (!sum || !colourable.init(mem, g->count)) {
    ralloc_release(mem);
    return false;
  }
  const regalloc_set *regs = g->regs;
  for (uint32_t n = 0; n < g->count; n++) {
    if (g->nodes[n].in_stack)
      continue;
    sum[n] = blocking_sum(g, n);
    // With a sum below p, some register stays free whatever the remaining neighbours take. In a
    // class with p = 4, neighbours with q of 2 and 1 sum to 3 and the node is colourable; two with
    // q of 2 sum to 4 and it is not.
    if (sum[n] < regs->classes[g->nodes[n].class_index]->p)
      colourable.set(n);
  }
  uint32_t bound = g->count;
  bool pushed_this_pass = false;
  for (;;) {
    const int64_t found = colourable.below(bound);
    if (found < 0) {
      // A pass that pushed something may have made higher nodes colourable, so only a pass that
      // pushed nothing ends the search.
      if (!pushed_this_pass)
        break;
      bound = g->count;
      pushed_this_pass = false;
      continue;
    }
    const uint32_t n = uint32_t(found);
    colourable.clear(n);
    push(g, n);
    pushed_this_pass = true;
    // Nodes above n that become colourable now wait for the next pass, which keeps the order that
    // of a plain downward scan.
    bound = n;
    const uint32_t cn = g->nodes[n].class_index;
    for (const uint32_t *m = neighbours_begin(g, n); m != neighbours_end(g, n); m++) {
      regalloc_node &other = g->nodes[*m];
      // Sums exist only for nodes off the stack, so this also keeps unset entries from being read.
      if (other.in_stack)
        continue;
      const regalloc_class *c = regs->classes[other.class_index];
      const bool was = sum[*m] < c->p;
      // Takes away exactly what this neighbour added in blocking_sum, so the unsigned sum cannot
      // wrap.
      sum[*m] -= c->q[cn];
      if (!was && sum[*m] < c->p)
        colourable.set(*m);
    }
  }
  ralloc_release(mem);
  return g->stack_count == g->count;
}

// These nodes failed the worst-case test but may still colour, as neighbours can share registers
// or block fewer than q. Being pushed last, they are popped first, highest number first.
void regalloc_push_remaining_optimistically(regalloc_graph *g) {
  for (uint32_t n = 0; n < g->count; n++)
    if (!g->nodes[n].in_stack)
      push(g, n);
}

/* Each popped node takes the first register of its class that conflicts
 * with no register a neighbour off the stack already has. */
bool regalloc_select_pass(regalloc_graph *g) {
  if (!build_neighbours(g))
    return false;
  const regalloc_set *regs = g->regs;
  /* blocked[r] == stamp: r conflicts with a coloured neighbour's register. */
  uint32_t *blocked = alloc_array_zeroed<uint32_t>(g, regs->count ? regs->count : 1);
  if (!blocked)
    return false;
  // A fresh stamp for each node makes old marks lapse without clearing the array. It is raised
  // before use, so the zeroed entries never match.
  uint32_t stamp = 0;
  bool ok = true;
  while (g->stack_count) {
    const uint32_t n = g->stack[g->stack_count - 1];
    const regalloc_class *c = regs->classes[g->nodes[n].class_index];
    stamp++;
    for (const uint32_t *m = neighbours_begin(g, n); m != neighbours_end(g, n); m++) {
      const regalloc_node &other = g->nodes[*m];
      // Neighbours still on the stack have no register in this run; any they hold is left from an
      // earlier colouring.
      if (other.in_stack || other.reg < 0)
        continue;
      const uint32_t r = uint32_t(other.reg);
      for (uint32_t k = regs->conflict_start[r]; k < regs->conflict_start[r + 1]; k++)
        blocked[regs->conflict_list[k]] = stamp;
    }
    uint32_t i = 0;
    while (i < c->member_count && blocked[c->members[i]] == stamp)
      i++;
    if (i == c->member_count) {
      // The node that failed and those below it stay on the stack, while nodes already popped keep
      // their registers.
      ok = false;
      break;
    }
    g->nodes[n].reg = static_cast<int>(c->members[i]);
    g->nodes[n].in_stack = false;
    g->stack_count--;
  }
  ralloc_release(blocked);
  return ok;
}

bool regalloc_color_graph(regalloc_graph *g) {
  assert(g->count == 0 || (g->regs->class_count > 0 && g->regs->classes[0]->q));
  if (!build_neighbours(g))
    return false;
  // A false result for lack of memory is handled the same way: whatever is not yet on the stack is
  // pushed, and selection decides.
  if (!regalloc_simplify_pass(g))
    regalloc_push_remaining_optimistically(g);
  return regalloc_select_pass(g);
}

int regalloc_node_register(regalloc_graph *g, uint32_t n) {
  assert(n < g->count);
  return g->nodes[n].reg;
}

void regalloc_set_spill_weight(regalloc_graph *g, uint32_t n, float cost) {
  assert(n < g->count);
  g->nodes[n].spill_cost = cost;
}

int regalloc_pick_spill_candidate(regalloc_graph *g) {
  if (!build_neighbours(g))
    return -1;
  int best = -1;
  /* Deliberately an integer: each new best only has to beat the truncated
    * ratio of the previous one. */
  unsigned best_value = 0;
  for (uint32_t n = 0; n < g->count; n++) {
    const float cost = g->nodes[n].spill_cost;
    // Written as a negated test so that a NaN cost is passed over along with zero and negative
    // ones.
    if (!(cost > 0.0f))
      continue;
    const float ratio = spill_benefit(g, n) / cost;
    // After a ratio of 2.9 the stored value is 2, so a later 2.1 still wins. A node without
    // neighbours has ratio 0 and cannot be picked.
    if (ratio > static_cast<float>(best_value)) {
      best = static_cast<int>(n);
      /* A tiny cost makes the ratio huge; saturate rather than overflow. */
      best_value = ratio >= 4294967296.0f ? UINT32_MAX : static_cast<unsigned>(ratio);
    }
  }
  return best;
}
