// The exported gl* functions: each jumps through the calling thread's
// current dispatch table, so programs linked with the layer are ordinary
// GL programs.
#include "glapi_internal.h"
#include "vorn_dri/glapi.h"
#include "vorn_platform/glapi_test.h"

#include <atomic>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#pragma GCC visibility push(default)
#include "vorn_gl/vorn_gl.h"
#pragma GCC visibility pop

namespace vorn_glapi {
namespace {

// A stub's slot, looked up by name on first use. The cache word is 0 while
// unknown, static_bit | slot for a fixed slot, or generation << 32 | slot for
// an extension slot, which a reset of the registry makes stale.
struct stub_slot {
  const char *name;
  std::atomic<std::uint64_t> cache{0};
};

constexpr std::uint64_t static_bit = std::uint64_t{1} << 63;

int resolve(stub_slot &s) {
  std::uint64_t c = s.cache.load(std::memory_order_acquire);
  if (c & static_bit)
    return static_cast<int>(static_cast<std::uint32_t>(c));
  if (c && static_cast<std::uint32_t>(c >> 32) == registry_generation())
    return static_cast<int>(static_cast<std::uint32_t>(c));
  int slot = static_slot(s.name);
  if (slot >= 0) {
    s.cache.store(static_bit | static_cast<std::uint32_t>(slot), std::memory_order_release);
    return slot;
  }
  std::uint32_t gen = 0;
  slot = dynamic_slot(s.name, &gen);
  if (slot >= 0)
    s.cache.store(std::uint64_t{gen} << 32 | static_cast<std::uint32_t>(slot), std::memory_order_release);
  return slot;
}

// The entry the calling thread's table holds for the stub, or null when
// there is no table, no slot, or the slot lies past the reported size.
_glapi_proc current_entry(stub_slot &s) {
  auto *table = reinterpret_cast<_glapi_proc *>(_glapi_get_dispatch());
  if (!table)
    return nullptr;
  int slot = resolve(s);
  if (slot < 0 || static_cast<unsigned>(slot) >= table_size())
    return nullptr;
  return table[slot];
}

template <typename R>
R zero() {
  if constexpr (std::is_void_v<R>)
    return;
  else
    return R{};
}

}  // namespace
}  // namespace vorn_glapi

#pragma GCC visibility push(default)
extern "C" {
// Locals carry a prefix no GL parameter name uses.
#define VORN_GL_COMMAND(ret, name, params, args)                                                  \
  ret VORN_APIENTRY name params {                                                                 \
    static vorn_glapi::stub_slot vorn_slot_{#name};                                               \
    using vorn_entry_type_ = ret(VORN_APIENTRY *) params;                                         \
    auto vorn_entry_ = reinterpret_cast<vorn_entry_type_>(vorn_glapi::current_entry(vorn_slot_)); \
    if (!vorn_entry_)                                                                             \
      return vorn_glapi::zero<ret>();                                                             \
    return vorn_entry_ args;                                                                      \
  }
#include "vorn_gl/vorn_gl_commands.inc"
#undef VORN_GL_COMMAND
}  // extern "C"
#pragma GCC visibility pop

namespace {
struct named_stub {
  const char *name;
  _glapi_proc stub;
};

const named_stub all_stubs[] = {
#define VORN_GL_COMMAND(ret, name, params, args) {#name, reinterpret_cast<_glapi_proc>(&name)},
#include "vorn_gl/vorn_gl_commands.inc"
#undef VORN_GL_COMMAND
};
}  // namespace

extern "C" __attribute__((visibility("default"))) _glapi_proc vorn_glapi_get_proc_address(const char *name) {
  static const std::unordered_map<std::string_view, _glapi_proc> by_name = [] {
    std::unordered_map<std::string_view, _glapi_proc> m;
    for (const named_stub &s : all_stubs)
      m.emplace(s.name, s.stub);
    return m;
  }();
  if (!name)
    return nullptr;
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}
