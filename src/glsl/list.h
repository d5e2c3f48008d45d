/* Intrusive doubly linked list: syntax trees, IR and backend instruction
 * lists are chains of objects that embed an `exec_node`.
 *
 * A list owns two sentinel nodes, so every real node has a non-null `next`
 * and `prev` while it is linked and no operation needs a special case for
 * the ends. The sentinels make a list self-referential: it can be neither
 * copied nor moved by value; use `move_nodes_to` or `append_list`. */
#ifndef VORN_GLSL_LIST_H
#define VORN_GLSL_LIST_H

#include "util/ralloc.h"

#include <assert.h>
#include <stddef.h>

struct exec_list;

struct exec_node {
  exec_node *next = nullptr;
  exec_node *prev = nullptr;

  /* Nodes live in a ralloc context and die with it (zero-filled storage;
    * a failed allocation is not handled by callers). */
  static void *operator new(size_t size, void *mem_ctx) {
    assert(mem_ctx != nullptr);
    return ralloc_alloc(mem_ctx, size);
  }
  /* Only reached when a constructor throws. */
  static void operator delete(void *ptr, void *) { ralloc_release(ptr); }
  static void operator delete(void *ptr) { ralloc_release(ptr); }

  exec_node() = default;
  exec_node(const exec_node &) = delete;
  exec_node &operator=(const exec_node &) = delete;

  exec_node *get_next() const { return next; }
  exec_node *get_prev() const { return prev; }

  bool is_head_sentinel() const { return prev == nullptr; }
  bool is_tail_sentinel() const { return next == nullptr; }

  /* Unlinks the node; it may be linked again elsewhere. */
  void remove() {
    next->prev = prev;
    prev->next = next;
    next = nullptr;
    prev = nullptr;
  }

  void insert_after(exec_node *after) {
    after->next = next;
    after->prev = this;
    next->prev = after;
    next = after;
  }

  void insert_before(exec_node *before) {
    before->next = this;
    before->prev = prev;
    prev->next = before;
    prev = before;
  }

  /* Moves every node of `before` in front of this node, leaving it empty. */
  inline void insert_before(exec_list *before);

  /* Puts `replacement` where this node is and unlinks this node. */
  void replace_with(exec_node *replacement) {
    replacement->prev = prev;
    replacement->next = next;
    prev->next = replacement;
    next->prev = replacement;
    next = nullptr;
    prev = nullptr;
  }
};

/* Iterates the nodes of a list as T (a class derived from exec_node). The
 * successor is read before a node is handed out, so the loop body may
 * unlink or replace the current node. */
template <typename T>
class exec_list_iterator {
 public:
  explicit exec_list_iterator(exec_node *node) : node(node), succ(node ? node->next : nullptr) {}

  T *operator*() const { return static_cast<T *>(node); }
  exec_list_iterator &operator++() {
    node = succ;
    succ = node ? node->next : nullptr;
    return *this;
  }
  bool operator!=(const exec_list_iterator &other) const { return node != other.node; }

 private:
  exec_node *node;
  exec_node *succ;
};

template <typename T>
struct exec_list_range {
  exec_node *first;
  exec_node *end_sentinel;
  exec_list_iterator<T> begin() const { return exec_list_iterator<T>(first); }
  exec_list_iterator<T> end() const { return exec_list_iterator<T>(end_sentinel); }
};

struct exec_list {
  exec_node head_sentinel;
  exec_node tail_sentinel;

  static void *operator new(size_t size, void *mem_ctx) {
    assert(mem_ctx != nullptr);
    return ralloc_alloc(mem_ctx, size);
  }
  static void operator delete(void *ptr, void *) { ralloc_release(ptr); }
  static void operator delete(void *ptr) { ralloc_release(ptr); }

  exec_list() { make_empty(); }
  exec_list(const exec_list &) = delete;
  exec_list &operator=(const exec_list &) = delete;

  /* Forgets the nodes without touching them. */
  void make_empty() {
    head_sentinel.prev = nullptr;
    head_sentinel.next = &tail_sentinel;
    tail_sentinel.prev = &head_sentinel;
    tail_sentinel.next = nullptr;
  }

  bool is_empty() const { return head_sentinel.next == &tail_sentinel; }

  /* The first and last nodes, or the other sentinel when empty. */
  exec_node *get_head() const { return head_sentinel.next; }
  exec_node *get_tail() const { return tail_sentinel.prev; }

  unsigned length() const {
    unsigned n = 0;
    for (const exec_node *node = head_sentinel.next; node != &tail_sentinel; node = node->next)
      n++;
    return n;
  }

  void push_head(exec_node *node) { head_sentinel.insert_after(node); }
  void push_tail(exec_node *node) { tail_sentinel.insert_before(node); }

  /* Unlinks and returns the first node, null when empty. */
  exec_node *pop_head() {
    if (is_empty())
      return nullptr;
    exec_node *node = get_head();
    node->remove();
    return node;
  }

  /* Moves every node to the end of this list, leaving `source` empty. */
  void append_list(exec_list *source) {
    if (source->is_empty())
      return;
    exec_node *first = source->get_head();
    exec_node *last = source->get_tail();
    exec_node *old_tail = get_tail();
    old_tail->next = first;
    first->prev = old_tail;
    last->next = &tail_sentinel;
    tail_sentinel.prev = last;
    source->make_empty();
  }

  /* Replaces the contents of `target` with these nodes; this list ends
    * empty. */
  void move_nodes_to(exec_list *target) {
    target->make_empty();
    target->append_list(this);
  }

  template <typename T>
  exec_list_range<T> items() {
    return exec_list_range<T>{head_sentinel.next, &tail_sentinel};
  }
  template <typename T>
  exec_list_range<const T> items() const {
    return exec_list_range<const T>{head_sentinel.next, const_cast<exec_node *>(&tail_sentinel)};
  }
};

inline void exec_node::insert_before(exec_list *before) {
  if (before->is_empty())
    return;
  exec_node *first = before->get_head();
  exec_node *last = before->get_tail();
  first->prev = prev;
  last->next = this;
  prev->next = first;
  prev = last;
  before->make_empty();
}

#endif
