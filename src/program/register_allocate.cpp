#include "program/register_allocate.h"

#include "glsl/ralloc.h"

#include <assert.h>

namespace {

template <typename T>
T *alloc_zeroed(const void *ctx) {
  return static_cast<T *>(ralloc_alloc_zeroed(ctx, sizeof(T)));
}

template <typename T>
T *alloc_array_zeroed(const void *ctx, uint32_t count) {
  return static_cast<T *>(ralloc_alloc_array_zeroed(ctx, sizeof(T), count));
}

/* How much the node's remaining neighbours can block its class. */
uint64_t blocking_sum(const regalloc_graph *g, uint32_t n) {
  const regalloc_node &node = g->nodes[n];
  const uint32_t *q = g->regs->classes[node.class_index]->q;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < g->count; i++)
    if (i != n && node.adjacency[i] && !g->nodes[i].in_stack)
      sum += q[g->nodes[i].class_index];
  return sum;
}

bool trivially_colorable(const regalloc_graph *g, uint32_t n) {
  return blocking_sum(g, n) < g->regs->classes[g->nodes[n].class_index]->p;
}

void push(regalloc_graph *g, uint32_t n) {
  g->stack[g->stack_count++] = n;
  g->nodes[n].in_stack = true;
}

/* Whether register r conflicts with a register already given to a
 * neighbour of n that has left the stack. */
bool blocked(const regalloc_graph *g, uint32_t n, uint32_t r) {
  const uint8_t *conflicts = g->regs->conflicts[r];
  const regalloc_node &node = g->nodes[n];
  for (uint32_t i = 0; i < g->count; i++) {
    const regalloc_node &other = g->nodes[i];
    if (i != n && node.adjacency[i] && !other.in_stack && other.reg >= 0 && conflicts[other.reg])
      return true;
  }
  return false;
}

float spill_benefit(const regalloc_graph *g, uint32_t n) {
  const regalloc_node &node = g->nodes[n];
  const regalloc_class *c = g->regs->classes[node.class_index];
  if (c->p == 0)
    return 0.0f;
  /* Only the lowest-numbered neighbour counts. */
  for (uint32_t i = 0; i < g->count; i++)
    if (i != n && node.adjacency[i])
      return static_cast<float>(c->q[g->nodes[i].class_index]) / static_cast<float>(c->p);
  return 0.0f;
}

}  // namespace

regalloc_set *regalloc_create_register_set(uint32_t count) {
  auto *regs = alloc_zeroed<regalloc_set>(nullptr);
  if (!regs)
    return nullptr;
  regs->count = count;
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
    regs->conflicts[i][i] = 1;
  }
  return regs;
}

int regalloc_new_register_class(regalloc_set *regs) {
  auto *classes = static_cast<regalloc_class **>(
      ralloc_resize_array(regs, regs->classes, sizeof(regalloc_class *), regs->class_count + 1));
  if (!classes)
    return -1;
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

void regalloc_mark_registers_conflicting(regalloc_set *regs, uint32_t a, uint32_t b) {
  assert(a < regs->count && b < regs->count);
  regs->conflicts[a][b] = 1;
  regs->conflicts[b][a] = 1;
}

bool regalloc_finalize_register_set(regalloc_set *regs) {
  for (uint32_t x = 0; x < regs->class_count; x++) {
    regalloc_class *cx = regs->classes[x];
    auto *q = static_cast<uint32_t *>(ralloc_alloc_array(cx, sizeof(uint32_t), regs->class_count));
    if (!q)
      return false;
    for (uint32_t y = 0; y < regs->class_count; y++) {
      const regalloc_class *cy = regs->classes[y];
      uint32_t max_conflicts = 0;
      for (uint32_t ry = 0; ry < regs->count; ry++) {
        if (!cy->regs[ry])
          continue;
        uint32_t conflicts = 0;
        for (uint32_t rx = 0; rx < regs->count; rx++)
          if (cx->regs[rx] && regs->conflicts[rx][ry])
            conflicts++;
        if (conflicts > max_conflicts)
          max_conflicts = conflicts;
      }
      q[y] = max_conflicts;
    }
    ralloc_release(cx->q); /* finalising again replaces the old counts */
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
  g->nodes = alloc_array_zeroed<regalloc_node>(g, count);
  g->stack = alloc_array_zeroed<uint32_t>(g, count);
  if (count && (!g->nodes || !g->stack)) {
    ralloc_release(g);
    return nullptr;
  }
  for (uint32_t i = 0; i < count; i++) {
    g->nodes[i].adjacency = alloc_array_zeroed<uint8_t>(g, count);
    if (!g->nodes[i].adjacency) {
      ralloc_release(g);
      return nullptr;
    }
    g->nodes[i].adjacency[i] = 1;
    g->nodes[i].reg = -1;
  }
  return g;
}

void regalloc_assign_node_class(regalloc_graph *g, uint32_t n, uint32_t class_index) {
  assert(n < g->count && class_index < g->regs->class_count);
  g->nodes[n].class_index = class_index;
}

void regalloc_add_edge(regalloc_graph *g, uint32_t a, uint32_t b) {
  assert(a < g->count && b < g->count);
  g->nodes[a].adjacency[b] = 1;
  g->nodes[b].adjacency[a] = 1;
}

bool regalloc_simplify_pass(regalloc_graph *g) {
  bool progress = true;
  while (progress) {
    progress = false;
    for (uint32_t n = g->count; n-- > 0;) {
      if (!g->nodes[n].in_stack && trivially_colorable(g, n)) {
        push(g, n);
        progress = true;
      }
    }
  }
  return g->stack_count == g->count;
}

void regalloc_push_remaining_optimistically(regalloc_graph *g) {
  for (uint32_t n = 0; n < g->count; n++)
    if (!g->nodes[n].in_stack)
      push(g, n);
}

bool regalloc_select_pass(regalloc_graph *g) {
  const regalloc_set *regs = g->regs;
  while (g->stack_count) {
    const uint32_t n = g->stack[g->stack_count - 1];
    const regalloc_class *c = regs->classes[g->nodes[n].class_index];
    uint32_t r = 0;
    while (r < regs->count && (!c->regs[r] || blocked(g, n, r)))
      r++;
    if (r == regs->count)
      return false;
    g->nodes[n].reg = static_cast<int>(r);
    g->nodes[n].in_stack = false;
    g->stack_count--;
  }
  return true;
}

bool regalloc_color_graph(regalloc_graph *g) {
  assert(g->count == 0 || (g->regs->class_count > 0 && g->regs->classes[0]->q));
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
  int best = -1;
  /* Deliberately an integer: each new best only has to beat the truncated
    * ratio of the previous one. */
  unsigned best_value = 0;
  for (uint32_t n = 0; n < g->count; n++) {
    const float cost = g->nodes[n].spill_cost;
    if (!(cost > 0.0f))
      continue;
    const float ratio = spill_benefit(g, n) / cost;
    if (ratio > static_cast<float>(best_value)) {
      best = static_cast<int>(n);
      /* A tiny cost makes the ratio huge; saturate rather than overflow. */
      best_value = ratio >= 4294967296.0f ? UINT32_MAX : static_cast<unsigned>(ratio);
    }
  }
  return best;
}
