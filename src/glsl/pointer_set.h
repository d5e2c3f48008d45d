/* A set of pointers and a map from pointers for the passes that meet every
 * node of a long shader: no node allocated per member. */
#ifndef VORN_GLSL_POINTER_SET_H
#define VORN_GLSL_POINTER_SET_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace pointer_hash {
/* The slot of p in a power-of-two table. */
inline size_t slot_of(const void *p, size_t table_size) {
  return size_t((uint64_t(uintptr_t(p)) >> 4) * 0x9E3779B97F4A7C15ull >> 32) & (table_size - 1);
}
/* A power of two of at least `slots` and 16. */
inline size_t table_size_for(size_t slots) {
  size_t size = 16;
  while (size < slots)
    size *= 2;
  return size;
}
}  // namespace pointer_hash

/* The first few members held in place (most sets stay that small), more
 * in one open-addressed table at most half full. */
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

  size_t slot_of(const T *p) const { return pointer_hash::slot_of(p, table.size()); }
  void place(const T *p) {
    size_t i = slot_of(p);
    while (table[i] != nullptr)
      i = (i + 1) & (table.size() - 1);
    table[i] = p;
  }
  void grow(size_t slots) {
    std::vector<const T *> old;
    old.swap(table);
    table.assign(pointer_hash::table_size_for(slots), nullptr);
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

/* Values by key in one open-addressed table at most half full. */
template <typename K, typename V>
class pointer_map {
 public:
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  /* The value of key, null when it has none. */
  V *find(const K *key) {
    if (count == 0)
      return nullptr;
    const size_t i = slot_for(key);
    return keys[i] == key ? &values[i] : nullptr;
  }
  const V *find(const K *key) const { return const_cast<pointer_map *>(this)->find(key); }
  /* The value of key, a value-initialised one made when it had none; valid
   * until the next insertion. */
  V &operator[](const K *key) {
    if (2 * (count + 1) > keys.size())
      grow(2 * (count + 1));
    const size_t i = slot_for(key);
    if (keys[i] == nullptr) {
      keys[i] = key;
      values[i] = V();
      count++;
    }
    return values[i];
  }
  /* A removal shifts back the members probed past the key, so a map that
   * loses members as fast as it gains them stays small. */
  void erase(const K *key) {
    if (count == 0)
      return;
    size_t hole = slot_for(key);
    if (keys[hole] != key)
      return;
    const size_t mask = keys.size() - 1;
    for (size_t j = (hole + 1) & mask; keys[j] != nullptr; j = (j + 1) & mask) {
      /* A member moves into the hole when the hole lies on its probe path. */
      const size_t home = pointer_hash::slot_of(keys[j], keys.size());
      if (((j - home) & mask) >= ((j - hole) & mask)) {
        keys[hole] = keys[j];
        values[hole] = std::move(values[j]);
        hole = j;
      }
    }
    keys[hole] = nullptr;
    count--;
  }
  /* Calls f(key, value) for every key, in no particular order. */
  template <typename F>
  void for_each(F f) const {
    for (size_t i = 0; i < keys.size(); i++)
      if (keys[i] != nullptr)
        f(keys[i], values[i]);
  }

 private:
  /* The slot holding key, or the free one where it would go. */
  size_t slot_for(const K *key) const {
    size_t i = pointer_hash::slot_of(key, keys.size());
    while (keys[i] != nullptr && keys[i] != key)
      i = (i + 1) & (keys.size() - 1);
    return i;
  }
  void grow(size_t slots) {
    std::vector<const K *> old_keys;
    std::vector<V> old_values;
    old_keys.swap(keys);
    old_values.swap(values);
    keys.assign(pointer_hash::table_size_for(slots), nullptr);
    values.resize(keys.size());
    for (size_t k = 0; k < old_keys.size(); k++) {
      if (old_keys[k] == nullptr)
        continue;
      const size_t i = slot_for(old_keys[k]);
      keys[i] = old_keys[k];
      values[i] = std::move(old_values[k]);
    }
  }

  std::vector<const K *> keys;
  std::vector<V> values;
  size_t count = 0;
};

#endif
