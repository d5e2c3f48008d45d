/* Graph-colouring register allocator for register files whose registers
 * overlap (pairs, aligned pairs, wider classes over one physical file).
 *
 * Describe the machine once as a register set: registers, which pairs
 * conflict, and classes; finalize it. Then per allocation build a graph of
 * virtual registers under the set, colour it, and on failure spill the
 * candidate the allocator picks and try again. Everything lives in ralloc
 * contexts: the set is a root context and its graphs are its children, so
 * ralloc_release of the set frees them all. */
#ifndef VORN_PROGRAM_REGISTER_ALLOCATE_H
#define VORN_PROGRAM_REGISTER_ALLOCATE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct regalloc_class {
  uint8_t *regs; /* membership, one byte per register of the set */
  uint32_t p;    /* registers added (a register added twice counts twice) */
  /* After finalisation, per class Y: the most registers of this class that
    * a single register of Y conflicts with. */
  uint32_t *q;
  /* After finalisation: the member registers in increasing order. */
  uint32_t *members;
  uint32_t member_count;
};

struct regalloc_set {
  uint32_t count;
  uint8_t **conflicts; /* per register a row of count bytes */
  struct regalloc_class **classes;
  uint32_t class_count;
  /* After finalisation: per register the registers it conflicts with
    * (itself included), conflict_start[r] .. conflict_start[r + 1]. */
  uint32_t *conflict_start;
  uint32_t *conflict_list;
};

struct regalloc_node {
  uint32_t class_index;
  int reg; /* -1 until selected */
  bool in_stack;
  float spill_cost;
};

/* Edges are collected as pairs and turned into sorted neighbour lists,
 * without repeats or the node itself, the first time the graph is read
 * after a change: the graph costs memory in its edges, not its nodes
 * squared. */
struct regalloc_graph {
  struct regalloc_set *regs;
  uint32_t count;
  struct regalloc_node *nodes;
  uint32_t *stack;
  uint32_t stack_count;
  uint32_t *edges; /* pairs a, b */
  uint32_t edge_count, edge_capacity;
  uint32_t *neighbour_start; /* count + 1 offsets into neighbours */
  uint32_t *neighbours;
  bool neighbours_stale;
};

struct regalloc_set *regalloc_create_register_set(uint32_t count);
/* The index of the new, empty class; -1 when memory runs out. */
int regalloc_new_register_class(struct regalloc_set *regs);
void regalloc_put_register_in_class(struct regalloc_set *regs, uint32_t class_index, uint32_t reg);
void regalloc_mark_registers_conflicting(struct regalloc_set *regs, uint32_t a, uint32_t b);
/* Computes q and the member and conflict lists; call once every class and
 * conflict is in place. False when memory runs out. */
bool regalloc_finalize_register_set(struct regalloc_set *regs);

struct regalloc_graph *regalloc_create_graph(struct regalloc_set *regs, uint32_t count);
void regalloc_assign_node_class(struct regalloc_graph *g, uint32_t n, uint32_t class_index);
/* False when memory for the edge runs out. */
bool regalloc_add_edge(struct regalloc_graph *g, uint32_t a, uint32_t b);
/* Whether an edge joins a and b; a node is adjacent to itself. */
bool regalloc_nodes_adjacent(struct regalloc_graph *g, uint32_t a, uint32_t b);
/* False when the graph does not colour, or memory runs out. */
bool regalloc_color_graph(struct regalloc_graph *g);
int regalloc_node_register(struct regalloc_graph *g, uint32_t n);
void regalloc_set_spill_weight(struct regalloc_graph *g, uint32_t n, float cost);
/* The node to spill, -1 when none qualifies. */
int regalloc_pick_spill_candidate(struct regalloc_graph *g);

/* The steps of regalloc_color_graph, exposed for tests. */
bool regalloc_simplify_pass(struct regalloc_graph *g);
void regalloc_push_remaining_optimistically(struct regalloc_graph *g);
bool regalloc_select_pass(struct regalloc_graph *g);

#ifdef __cplusplus
}
#endif

#endif
