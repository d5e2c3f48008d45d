/* A set of pointers for the passes that meet every node of a long shader:
 * the first few members held in place (most sets stay that small), more in
 * one open-addressed table at most half full. No removal. */
#ifndef VORN_GLSL_POINTER_SET_H
#define VORN_GLSL_POINTER_SET_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <typename T>
class pointer_set {
 public:
  size_t size() const { return count; }
  bool contains(const T *p) const {
    if (table.empty())
      return std::find(held, held + count, p) != held + count;
    for (size_t i = slot_of(p);; i = (i + 1) & (table.size() - 1)) {
      if (table[i] == p)
        return true;
      if (table[i] == nullptr)
        return false;
    }
  }
  /* False when p was a member already. */
  bool insert(const T *p) {
    if (contains(p))
      return false;
    if (table.empty() && count < kHeld) {
      held[count++] = p;
      return true;
    }
    if (2 * (count + 1) > table.size())
      grow(2 * (count + 1));
    place(p);
    count++;
    return true;
  }
  /* Room for n members without growing again. */
  void reserve(size_t n) {
    if (n > kHeld && 2 * n > table.size())
      grow(2 * n);
  }
  /* Calls f for every member, in no particular order. */
  template <typename F>
  void for_each(F f) const {
    if (table.empty()) {
      std::for_each(held, held + count, f);
      return;
    }
    for (const T *p : table)
      if (p != nullptr)
        f(p);
  }
  void swap(pointer_set &other) {
    std::swap(held, other.held);
    std::swap(count, other.count);
    table.swap(other.table);
  }
  /* Empties the set and gives its table back. */
  void release() { pointer_set().swap(*this); }

 private:
  static constexpr size_t kHeld = 4;

  size_t slot_of(const T *p) const {
    return size_t((uint64_t(uintptr_t(p)) >> 4) * 0x9E3779B97F4A7C15ull >> 32) & (table.size() - 1);
  }
  void place(const T *p) {
    size_t i = slot_of(p);
    while (table[i] != nullptr)
      i = (i + 1) & (table.size() - 1);
    table[i] = p;
  }
  /* A power of two of at least `slots` and 16. */
  void grow(size_t slots) {
    size_t size = 16;
    while (size < slots)
      size *= 2;
    std::vector<const T *> old;
    old.swap(table);
    table.assign(size, nullptr);
    if (old.empty())
      std::for_each(held, held + count, [&](const T *p) { place(p); });
    else
      for (const T *p : old)
        if (p != nullptr)
          place(p);
  }

  const T *held[kHeld] = {};
  size_t count = 0;
  std::vector<const T *> table; /* empty while the members are held */
};

#endif
