// The simulated i915 device: descriptors, buffer objects, the ioctls
// libdrm_intel issues, and the test interface. One GPU serves every
// descriptor; all object memory lives in one sparse memory file (the heap),
// so CPU maps, GTT maps, pread/pwrite and the engine see the same pages
// without a descriptor per object. A tiled object's memory holds the tiles;
// its GTT maps show a linear view through a fence, kept in a second memory
// file and synchronised with the tiles whenever libdrm synchronises (domain
// changes, CPU maps, pread/pwrite, execbuffer, unmap, tiling changes).
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <libdrm/i915_drm.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sim.h"
#include "tiling.h"
#include "vorn_platform/i915sim.h"

namespace vorn_i915sim {

namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t kHeapCapacity = 4ull << 30;    // most object memory at once
constexpr uint64_t kViewCapacity = 4ull << 30;    // linear views, and their copies
constexpr uint64_t kFakeOffsetBase = 1ull << 32;  // GTT mmap offsets
constexpr uint64_t kGttStart = 64 * 1024;         // no object at GPU address 0
constexpr uint64_t kDefaultAperture = 256ull << 20;
constexpr uint32_t kDefaultChip = 0x2a42;
constexpr int kMaxFd = 65536;
constexpr uint32_t kGpuDomains = I915_GEM_DOMAIN_RENDER | I915_GEM_DOMAIN_SAMPLER | I915_GEM_DOMAIN_COMMAND |
                                 I915_GEM_DOMAIN_INSTRUCTION | I915_GEM_DOMAIN_VERTEX;

// Rounds up to whole pages: 1 gives 4096, 4096 stays 4096, 0 stays 0. A value within the last page
// below 2^64 wraps to 0, which do_create detects as a result smaller than its input.
uint64_t page_up(uint64_t v) { return (v + kPage - 1) & ~(kPage - 1); }

struct Chip {
  uint32_t id;
  int gen;
};
// The generation 4-6 chips, and two older ones to test refusal with.
constexpr Chip kChips[] = {
    {0x0102, 6}, {0x0112, 6}, {0x0122, 6}, {0x0106, 6}, {0x0116, 6}, {0x0126, 6}, {0x010a, 6}, {0x0042, 5},
    {0x0046, 5}, {0x2972, 4}, {0x2982, 4}, {0x29a2, 4}, {0x2992, 4}, {0x2a02, 4}, {0x2a12, 4}, {0x2a42, 4},
    {0x2e02, 4}, {0x2e12, 4}, {0x2e22, 4}, {0x2e32, 4}, {0x2e42, 4}, {0x2e92, 4}, {0x2772, 3}, {0x2562, 2},
};

// A chip that is not in the table gives 0, which callers take to mean "not simulated".
int gen_of(uint32_t chip) {
  for (const Chip &c : kChips)
    if (c.id == chip)
      return c.gen;
  return 0;
}

// First-fit allocator of address ranges (heap offsets, GPU addresses).
class Ranges {
 public:
  // Forgets all earlier allocations. If end is not above start the list stays empty and alloc
  // fails until the next init.
  void init(uint64_t start, uint64_t end) {
    free_.clear();
    if (end > start)
      free_[start] = end - start;
  }
  // align must be a power of two, since it is used as a mask. Example: from the free range
  // [0x10000, 0x40000), size 0x1000 with align 0x20000 gives 0x20000 and leaves [0x10000, 0x20000)
  // and [0x21000, 0x40000) free.
  bool alloc(uint64_t size, uint64_t align, uint64_t *out) {
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      const uint64_t start = it->first, end = it->first + it->second;
      const uint64_t s = (start + align - 1) & ~(align - 1);
      if (s + size > end)
        continue;
      // start and end were copied out above because this invalidates the iterator. The old entry
      // must go first, as the piece before s is stored under the same key.
      free_.erase(it);
      if (s > start)
        free_[start] = s - start;
      if (end > s + size)
        free_[s + size] = end - (s + size);
      *out = s;
      return true;
    }
    return false;
  }
  // Takes exactly the start and size that alloc handed out, and joins the range with free
  // neighbours so that large requests can fit again. With [0, 0x1000) and [0x2000, 0x3000) free,
  // releasing 0x1000 bytes at 0x1000 leaves the single range [0, 0x3000).
  void release(uint64_t start, uint64_t size) {
    auto it = free_.emplace(start, size).first;
    auto next = std::next(it);
    if (next != free_.end() && start + size == next->first) {
      it->second += next->second;
      free_.erase(next);
    }
    // The entry may already have grown over its successor, so joining it to the predecessor here
    // closes a gap between two free ranges in one call.
    if (it != free_.begin()) {
      auto prev = std::prev(it);
      if (prev->first + prev->second == start) {
        prev->second += it->second;
        free_.erase(it);
      }
    }
  }

 private:
  // Start to length of each free range, in address order. Ranges neither overlap nor touch, which
  // is why release looks at just one neighbour on each side.
  std::map<uint64_t, uint64_t> free_;
};

// A buffer object, shared by the descriptors that hold a handle to it. It lives while handles or
// maps is above zero; State::maybe_free deletes it once both are zero.
struct Object {
  // Byte offset in the heap file. It is also the key in State::by_heap and the base of the
  // object's GTT mmap offset, so it stays fixed for the object's life.
  uint64_t heap = 0;
  uint64_t size = 0;
  unsigned handles = 0;  // across all descriptors
  unsigned maps = 0;     // tracked mappings
  // Global name given by FLINK; 0 means the object has none.
  uint32_t name = 0;
  uint32_t tiling = I915_TILING_NONE;
  unsigned busy_left = 0;  // busy answers still due (see vorn_i915sim_set_busy_polls)
  uint32_t stride = 0;
  uint32_t madv = I915_MADV_WILLNEED;
  // Set once by State::purge and not taken back: the contents are gone, and reads, writes, CPU
  // maps and submissions of the object then give EFAULT.
  bool purged = false;
  bool bound = false;
  // Meaningful only while bound is true; an eviction or a new aperture clears bound and leaves the
  // old number here.
  uint64_t gpu = 0;
  uint32_t read_domains = I915_GEM_DOMAIN_CPU;
  uint32_t write_domain = I915_GEM_DOMAIN_CPU;
  unsigned gtt_maps = 0;  // tracked mappings through the GTT
  bool has_view = false;  // a fenced linear view exists (while GTT-mapped)
  uint64_t view = 0;      // its offset in the view file: view, then its copy
};

// What one open descriptor owns. Handles and context ids are numbered per descriptor, so the same
// number can mean different objects in two descriptors. Both start at 1; do_execbuffer reads
// context 0 as "no context".
struct File {
  std::unordered_map<uint32_t, Object *> handles;
  uint32_t next_handle = 1;
  std::set<uint32_t> contexts;
  uint32_t next_context = 1;
};

// A tracked range of the process's address space, stored in State::mappings under its start
// address. len is a whole number of pages, and offset keeps a piece right after a partial unmap
// has cut the range.
struct Mapping {
  size_t len;
  Object *obj;
  bool gtt;
  uint64_t offset;  // of the first byte in the object
  // Kept so that remap_gtt can map the range again with the protection the program asked for.
  int prot;
};

// A finished submission. The pointers in pub lead into the vectors and the string below, so a
// filled record must stay where it is; State::batches therefore holds it through a unique_ptr.
struct BatchRecord {
  vorn_i915sim_batch pub{};
  std::vector<uint8_t> bytes;
  std::vector<vorn_i915sim_object> objects;
  std::vector<vorn_i915sim_reloc> relocs;
  std::string problems;
  // Each object's memory hashed before and after the batch ran (only when dumping).
  std::vector<uint64_t> before, after;
};

// Takes eight bytes per step and the rest singly, so 20 bytes are two words and four bytes. It
// only serves to show in the dump whether a batch changed an object's memory.
uint64_t hash_bytes(const uint8_t *p, uint64_t n) {
  uint64_t h = 0xcbf29ce484222325u;
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Loaded through memcpy, which has no alignment requirement on p + i.
    uint64_t w;
    memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x100000001b3u;
    // Multiplication carries changes only towards the higher bits; the shift brings them back down
    // to the low ones.
    h ^= h >> 29;
  }
  for (; i < n; i++)
    h = (h ^ p[i]) * 0x100000001b3u;
  return h;
}

// Appends a submission to the dump file: its record, each object's hashes,
// then the batch's words after relocation, eight to a line.
void dump_batch(const std::string &path, const BatchRecord &rec) {
  // Opened for appending on each submission, so earlier batches stay in the file. If it cannot be
  // opened the message below is all that happens, and the submission still succeeds.
  FILE *f = fopen(path.c_str(), "a");
  if (!f) {
    fprintf(stderr, "vorn_i915sim: cannot write %s: %s\n", path.c_str(), strerror(errno));
    return;
  }
  const vorn_i915sim_batch &p = rec.pub;
  fprintf(f, "batch %llu ring %u context %u address 0x%llx length %u\n", (unsigned long long)p.sequence, p.ring,
          p.context, (unsigned long long)p.gpu_address, p.length);
  for (size_t i = 0; i < rec.objects.size(); i++) {
    const vorn_i915sim_object &o = rec.objects[i];
    // before and after have one entry per object here: relocate_and_run fills them whenever
    // dump_path is set, and dump_batch is called under that same condition.
    fprintf(f, "object %zu handle %u flags 0x%x gpu 0x%llx size %llu tiling %u stride %u memory %016llx -> %016llx\n",
            i, o.handle, o.flags, (unsigned long long)o.gpu_address, (unsigned long long)o.size, o.tiling, o.stride,
            (unsigned long long)rec.before[i], (unsigned long long)rec.after[i]);
  }
  for (const vorn_i915sim_reloc &r : rec.relocs)
    fprintf(f, "reloc %u -> %u at 0x%llx delta 0x%llx domains 0x%x 0x%x value 0x%llx\n", r.object, r.target,
            (unsigned long long)r.offset, (unsigned long long)r.delta, r.read_domains, r.write_domain,
            (unsigned long long)r.value);
  if (!rec.problems.empty())
    fprintf(f, "problems %s\n", rec.problems.c_str());
  for (size_t i = 0; i + 4 <= rec.bytes.size(); i += 4) {
    uint32_t w;
    memcpy(&w, rec.bytes.data() + i, 4);
    // A line ends after the eighth word or after the last one. With 40 bytes, word 7 (i = 28) ends
    // the first line and word 9 (i = 36, 36 + 8 > 40) ends the second.
    fprintf(f, "%08x%c", w, (i / 4) % 8 == 7 || i + 8 > rec.bytes.size() ? '\n' : ' ');
  }
  fclose(f);
}

// The whole simulated device. The entry points below take mu once and then call these methods,
// which do not lock themselves; std::mutex is not recursive, so code that runs under it must not
// enter through another entry point.
struct State {
  std::mutex mu;
  // configuration
  uint32_t chip = kDefaultChip;
  uint64_t aperture = kDefaultAperture;
  bool trace = false;
  std::string dump_path;    // where executed batches are appended (VORN_I915SIM_DUMP)
  bool execute_3d = false;  // 3D commands run on the 3D model (VORN_I915SIM_3D)
  // Answers that replace the built-in ones in do_getparam; an entry in param_faults for the same
  // parameter wins over them.
  std::map<int32_t, int32_t> param_overrides;
  std::map<int32_t, int> param_faults;
  // Counts creations down to the one that fails; 0 means no fault is due. With 3, two creations
  // pass, the third fails, and the counter is then back at 0.
  unsigned create_fault_countdown = 0;
  int create_fault_error = 0;
  // Fails one submission and is then cleared, unlike vblank_fault_error, which keeps failing waits
  // until it is set to 0.
  int exec_fault_error = 0;
  bool memory_pressure = false;
  unsigned busy_polls = 0;  // busy answers of a submission's objects
  uint32_t vblank = 0;      // display's vertical-blank counter, one per wait
  int vblank_fault_error = 0;
  // Called with mu held, so a hook that calls one of the locking functions of the test interface
  // would deadlock.
  vorn_i915sim_submit_hook submit_hook = nullptr;
  void *submit_hook_user = nullptr;
  // device
  int heap_fd = -1;
  // Null until the first successful device_open; ensure_heap takes it as the sign that the heap is
  // set up.
  uint8_t *heap_base = nullptr;
  Ranges heap;
  int view_fd = -1;
  uint8_t *view_base = nullptr;
  Ranges views;
  Ranges gtt;
  std::unordered_map<int, std::unique_ptr<File>> files;
  // Every live object. The other tables hold plain pointers to the same objects, so maybe_free
  // must run only once those no longer refer to one.
  std::unordered_set<Object *> objects;
  // Objects by heap offset, in order, so that device_mmap can find the one that contains a given
  // offset.
  std::map<uint64_t, Object *> by_heap;
  std::unordered_map<uint32_t, Object *> names;
  // Counts up from 1, because 0 in Object::name means that there is no name.
  uint32_t next_name = 1;
  std::map<uintptr_t, Mapping> mappings;
  // records
  std::deque<std::unique_ptr<BatchRecord>> batches;
  uint64_t sequence = 0;
  // Every batch's problems until a test takes them, whatever clears the
  // records.
  std::string untaken_problems;

  // Member initialisers have run by now, so read_environment can already use the allocator and the
  // empty object set through set_aperture.
  State() { read_environment(); }

  // Runs at construction and again on reset. The defaults are set first, so a variable that is
  // missing or refused leaves the default instead of the previous setting.
  void read_environment() {
    chip = kDefaultChip;
    aperture = kDefaultAperture;
    if (const char *s = getenv("VORN_I915SIM_DEVID")) {
      // Base 0 accepts decimal as well as 0x-prefixed hexadecimal.
      const unsigned long v = strtoul(s, nullptr, 0);
      if (gen_of(static_cast<uint32_t>(v)))
        chip = static_cast<uint32_t>(v);
      else
        fprintf(stderr, "vorn_i915sim: VORN_I915SIM_DEVID=%s is not a simulated chip\n", s);
    }
    if (const char *s = getenv("VORN_I915SIM_APERTURE")) {
      char *end = nullptr;
      uint64_t v = strtoull(s, &end, 0);
      // At most one of the three suffixes matches, as each looks at the same character. "64M"
      // becomes 64 << 20 = 67108864; text without a number gives 0, which set_aperture refuses.
      if (end && (*end == 'K' || *end == 'k'))
        v <<= 10;
      if (end && (*end == 'M' || *end == 'm'))
        v <<= 20;
      if (end && (*end == 'G' || *end == 'g'))
        v <<= 30;
      if (!set_aperture(v))
        fprintf(stderr, "vorn_i915sim: VORN_I915SIM_APERTURE=%s is out of range\n", s);
    }
    trace = getenv("VORN_I915SIM_TRACE") != nullptr;
    const char *dump = getenv("VORN_I915SIM_DUMP");
    dump_path = dump ? dump : "";
    const char *three_d = getenv("VORN_I915SIM_3D");
    // Any value other than 0 turns 3D execution on; leaving the variable unset turns it off.
    execute_3d = three_d && strcmp(three_d, "0") != 0;
  }

  // Accepts 1 MiB up to one page short of 4 GiB, so each object address fits the 32 bits a
  // relocation writes. Other sizes return false and change nothing.
  bool set_aperture(uint64_t bytes) {
    if (bytes < (1u << 20) || bytes > (4ull << 30) - kPage)
      return false;
    aperture = bytes & ~(kPage - 1);
    // A new address space: every object is bound again at its next use.
    for (Object *o : objects)
      o->bound = false;
    // The fresh list counts all addresses as free. The bound flags had to be cleared with it, or a
    // later release would free a range that the list already holds.
    gtt.init(kGttStart, aperture);
    return true;
  }

  int gen() const { return gen_of(chip); }
  // The G4x chips (GM45, G45, Q45, G41, B43) among those of generation 4.
  bool g4x() const { return gen() == 4 && (chip == 0x2a42 || (chip & 0xff00) == 0x2e00); }
  // The object's bytes as the heap stores them. For a tiled object that is tile order, not the
  // linear order of its GTT maps.
  uint8_t *mem(const Object *o) const { return heap_base + o->heap; }

  // A sparse memory file of `capacity` bytes, mapped whole.
  static int make_file(const char *name, uint64_t capacity, int *fd_out, uint8_t **base_out) {
    int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
      return errno;
    // Only sets the length; a page takes memory when it is first written, so a 4 GiB file costs
    // little until it is used.
    if (ftruncate(fd, static_cast<off_t>(capacity)) != 0) {
      // Saved first, because close may overwrite errno.
      int e = errno;
      real().close(fd);
      return e;
    }
    // MAP_SHARED makes later maps of the same file show the same pages, which the CPU and GTT maps
    // rely on. MAP_NORESERVE avoids reserving swap for the full capacity.
    void *p = real().mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, fd, 0);
    if (p == MAP_FAILED) {
      int e = errno;
      real().close(fd);
      return e;
    }
    *fd_out = fd;
    *base_out = static_cast<uint8_t *>(p);
    return 0;
  }

  // Returns 0 or an errno. make_file stores its results only on success, so after a failure
  // heap_base is still null and the next open tries again.
  int ensure_heap() {
    if (heap_base)
      return 0;
    if (int e = make_file("vorn-i915sim-heap", kHeapCapacity, &heap_fd, &heap_base))
      return e;
    heap.init(0, kHeapCapacity);
    gtt.init(kGttStart, aperture);
    return 0;
  }

  // Drops the pages of [offset, + size) of a memory file: they read back as
  // zeros.
  static void discard(int fd, uint64_t off, uint64_t size) {
    // KEEP_SIZE leaves the file length alone, so the big mapping stays valid over the hole.
    fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(off), static_cast<off_t>(size));
  }
  void discard(uint64_t off, uint64_t size) { discard(heap_fd, off, size); }

  // ---- fenced linear views of tiled objects ----

  uint8_t *view_of(const Object *o) const { return view_base + o->view; }
  // The copy fills the second half of the allocation: for an object of 0x2000 bytes with its view
  // at 0x4000, it starts at 0x6000. This is why views are allocated, dropped and released as 2 *
  // size.
  uint8_t *view_copy_of(const Object *o) const { return view_base + o->view + o->size; }

  // Writes made through the GTT since the last synchronisation go to the
  // tiles.
  void merge_view(Object *o) {
    // After a purge the tiles and the view are both dropped, so there are no writes left to carry
    // over.
    if (!o->has_view || o->purged)
      return;
    merge_linear_view(tile_shape(o->tiling), o->stride, mem(o), view_of(o), view_copy_of(o),
                      static_cast<int64_t>(o->size));
  }

  // The view shows the tiles again.
  void refresh_view(Object *o) {
    if (!o->has_view)
      return;
    fill_linear_view(tile_shape(o->tiling), o->stride, mem(o), view_of(o), view_copy_of(o),
                     static_cast<int64_t>(o->size));
  }

  // The merge must come first: refreshing overwrites the view, and GTT writes not yet in the tiles
  // would be lost.
  void sync_view(Object *o) {
    merge_view(o);
    refresh_view(o);
  }

  // Room for a view of `size` bytes and its copy.
  int alloc_view(uint64_t size, uint64_t *out) {
    // The view file is made on first need, so a program that never maps a tiled object through the
    // GTT does not have one.
    if (!view_base) {
      if (int e = make_file("vorn-i915sim-views", kViewCapacity, &view_fd, &view_base))
        return e;
      views.init(0, kViewCapacity);
    }
    // Bounding size by half the capacity also keeps 2 * size from overflowing. A larger object
    // cannot have a view and gets ENOMEM.
    return size <= kViewCapacity / 2 && views.alloc(2 * size, kPage, out) ? 0 : ENOMEM;
  }

  // tiling and stride must already hold their new values, since filling the view reads them.
  void attach_view(Object *o, uint64_t at) {
    o->view = at;
    o->has_view = true;
    refresh_view(o);
  }

  // `keep_writes` false drops what the GTT wrote since the last
  // synchronisation (the object is going away).
  void close_view(Object *o, bool keep_writes = true) {
    if (!o->has_view)
      return;
    // Uses the object's current tiling and stride, so a caller that changes them has to close the
    // view beforehand.
    if (keep_writes)
      merge_view(o);
    // Gives the pages back to the system; releasing the range alone would keep them in the file.
    discard(view_fd, o->view, 2 * o->size);
    views.release(o->view, 2 * o->size);
    o->has_view = false;
  }

  // Points the object's GTT mappings at what the GTT now shows of it: the
  // view when fenced, else its memory (as a kernel zaps them when the
  // tiling changes).
  int remap_gtt(Object *o) {
    // MAP_FIXED replaces each mapping at its own address, so the pointers the program holds stay
    // valid. The mapping's offset is kept: with the view at 0x10000 and an offset of 0x1000, the
    // range now shows file offset 0x11000.
    for (auto &[addr, m] : mappings) {
      if (m.obj != o || !m.gtt)
        continue;
      const bool fenced = o->has_view;
      const uint64_t at = (fenced ? o->view : o->heap) + m.offset;
      void *p = real().mmap(reinterpret_cast<void *>(addr), m.len, m.prot, MAP_SHARED | MAP_FIXED,
                            fenced ? view_fd : heap_fd, static_cast<off_t>(at));
      if (p == MAP_FAILED)
        return errno;
    }
    return 0;
  }

  void maybe_free(Object *o) {
    // A mapping keeps the object alive after its last handle is closed, and the other way round.
    // When both counts are zero this deletes o, so callers must not touch it afterwards.
    if (o->handles || o->maps)
      return;
    close_view(o, false);
    // An unbound object owns no GPU range; its gpu field may hold an address that now belongs to
    // another object.
    if (o->bound)
      gtt.release(o->gpu, o->size);
    // Dropping the pages makes the next object placed here start out as zeros.
    discard(o->heap, o->size);
    heap.release(o->heap, o->size);
    by_heap.erase(o->heap);
    objects.erase(o);
    delete o;
  }

  void drop_handle(Object *o) {
    // handles counts all descriptors, so the name ends with the last handle anywhere. A mapping
    // may still keep the object alive, but GEM_OPEN can no longer find it.
    if (--o->handles == 0 && o->name) {
      names.erase(o->name);
      o->name = 0;
    }
    maybe_free(o);
  }

  // Drops the contents but keeps the heap range, handles and maps, so existing mappings remain
  // usable and read zeros.
  void purge(Object *o) {
    if (o->purged)
      return;
    discard(o->heap, o->size);
    if (o->has_view)
      discard(view_fd, o->view, 2 * o->size);
    o->purged = true;
  }

  // Releases the tracked mappings overlapping [a, a + len). The view of an
  // object goes with its last GTT mapping.
  void forget(uintptr_t a, size_t len) {
    const uintptr_t e = a + page_up(len);
    // upper_bound gives the first mapping that starts after a. The one before it may start earlier
    // and still reach into the range, so the walk begins there.
    auto it = mappings.upper_bound(a);
    if (it != mappings.begin())
      --it;
    while (it != mappings.end() && it->first < e) {
      const uintptr_t ms = it->first, me = ms + it->second.len;
      const Mapping m = it->second;
      // That earlier mapping ends before the range and stays as it is.
      if (me <= a) {
        ++it;
        continue;
      }
      it = mappings.erase(it);
      // The remaining pieces are tracked before the old entry is untracked, so the object's counts
      // never touch zero in between and it is not freed. Cutting [0x2000, 0x3000) out of [0x1000,
      // 0x5000) leaves [0x1000, 0x2000) at the old offset and [0x3000, 0x5000) at the old offset +
      // 0x2000; maps goes 1, 3, 2.
      if (ms < a)
        track(ms, {a - ms, m.obj, m.gtt, m.offset, m.prot});
      if (me > e)
        track(e, {me - e, m.obj, m.gtt, m.offset + (e - ms), m.prot});
      untrack(m);
    }
  }

  // No entry may exist at addr: the assignment would replace it without lowering the counts of its
  // object. device_mmap therefore calls forget for the range first.
  void track(uintptr_t addr, const Mapping &m) {
    mappings[addr] = m;
    m.obj->maps++;
    m.obj->gtt_maps += m.gtt;
  }

  void track(void *addr, size_t len, Object *o, bool gtt, uint64_t offset, int prot) {
    track(reinterpret_cast<uintptr_t>(addr), {page_up(len), o, gtt, offset, prot});
  }

  // The view is closed before maybe_free, while the object surely exists, and the last GTT writes
  // are merged into the tiles on the way. o may be deleted on return.
  void untrack(const Mapping &m) {
    Object *o = m.obj;
    o->maps--;
    if (m.gtt && --o->gtt_maps == 0)
      close_view(o);
    maybe_free(o);
  }

  Object *lookup(File &f, uint32_t handle) {
    auto it = f.handles.find(handle);
    return it == f.handles.end() ? nullptr : it->second;
  }

  // Each call gives a new number, even for an object the descriptor already holds, and adds one to
  // its count. Every handle has to be dropped separately.
  uint32_t add_handle(File &f, Object *o) {
    const uint32_t h = f.next_handle++;
    f.handles[h] = o;
    o->handles++;
    return h;
  }
};

// The first call builds the State and thereby reads the environment; initialisation of a local
// static is thread-safe.
State &st() {
  static State *s = new State;  // never destroyed: late ioctls stay safe
  return *s;
}

// Marks which descriptor numbers are devices, so that is_device_fd can answer without taking the
// mutex. Only device_open and device_close write it.
std::atomic<bool> g_device_fd[kMaxFd];

// libdrm's drmIoctl repeats a call that fails with EINTR or EAGAIN, so a lasting fault with one of
// these would loop forever. They become EIO, as do zero and negative values.
int sanitize_error(int e) { return (e == EINTR || e == EAGAIN || e <= 0) ? EIO : e; }

// Copies to and from the caller's memory the way the kernel does: a bad
// pointer gives EFAULT instead of a crash.
bool copy_in(void *dst, uint64_t src, size_t len) {
  if (len == 0)
    return true;
  if (src == 0)
    return false;
  // A failed attempt must not show in the caller's errno; device_ioctl sets errno itself when a
  // call fails.
  const int saved = errno;
  iovec local{dst, len}, remote{reinterpret_cast<void *>(src), len};
  // The kernel does the copying within this same process, so an unmapped address comes back as an
  // error instead of a signal.
  const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  // Where the system call is absent or forbidden, a plain memcpy takes over, and there a bad
  // pointer does crash.
  const bool fallback = n < 0 && (errno == ENOSYS || errno == EPERM);
  errno = saved;
  if (fallback)
    memcpy(dst, reinterpret_cast<void *>(src), len);
  // A copy that stopped part-way counts as a failure.
  return fallback || n == static_cast<ssize_t>(len);
}

// The counterpart of copy_in. The const_cast is needed because iovec has no const pointer; the
// source is only read.
bool copy_out(uint64_t dst, const void *src, size_t len) {
  if (len == 0)
    return true;
  if (dst == 0)
    return false;
  const int saved = errno;
  iovec local{const_cast<void *>(src), len}, remote{reinterpret_cast<void *>(dst), len};
  const ssize_t n = process_vm_writev(getpid(), &local, 1, &remote, 1, 0);
  const bool fallback = n < 0 && (errno == ENOSYS || errno == EPERM);
  errno = saved;
  if (fallback)
    memcpy(reinterpret_cast<void *>(dst), src, len);
  return fallback || n == static_cast<ssize_t>(len);
}

uint64_t ptr_of(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// ---- ioctls -------------------------------------------------------------

int do_version(drm_version &v) {
  struct Text {
    const char *text;
    __kernel_size_t *len;
    char *dst;
  };
  v.version_major = 1;
  v.version_minor = 6;
  v.version_patchlevel = 0;
  const Text texts[] = {
      {"i915", &v.name_len, v.name}, {"20080730", &v.date_len, v.date}, {"Intel Graphics", &v.desc_len, v.desc}};
  for (const Text &t : texts) {
    const size_t n = strlen(t.text);
    // Callers ask twice: first with length 0 to learn the sizes, then with buffers. The full
    // length is reported even if less was copied: a name_len of 2 receives "i9" and is set to 4.
    // No terminating zero is written.
    if (*t.len && !copy_out(ptr_of(t.dst), t.text, std::min<size_t>(*t.len, n)))
      return EFAULT;
    *t.len = n;
  }
  return 0;
}

// One answer of GETPARAM, worked out from the chip's generation at the time of the call, so a
// change of chip takes effect at once.
struct ParamRow {
  int32_t param;
  int32_t (*value)(int gen);
};
// What the device answers; any other parameter is EINVAL, as for a kernel
// that does not know it.
const ParamRow kParams[] = {
    {I915_PARAM_HAS_GEM, [](int) { return 1; }},
    {I915_PARAM_NUM_FENCES_AVAIL, [](int gen) { return gen >= 3 ? 16 : 8; }},
    {I915_PARAM_HAS_EXECBUF2, [](int) { return 1; }},
    {I915_PARAM_HAS_BSD, [](int) { return 0; }},
    {I915_PARAM_HAS_BLT, [](int gen) { return gen == 6 ? 1 : 0; }},
    {I915_PARAM_HAS_RELAXED_FENCING, [](int) { return 1; }},
    {I915_PARAM_HAS_EXEC_CONSTANTS, [](int gen) { return gen >= 4 ? 1 : 0; }},
    {I915_PARAM_HAS_RELAXED_DELTA, [](int) { return 1; }},
    {I915_PARAM_HAS_LLC, [](int gen) { return gen == 6 ? 1 : 0; }},
    {I915_PARAM_HAS_WAIT_TIMEOUT, [](int) { return 1; }},
    {I915_PARAM_HAS_VEBOX, [](int) { return 0; }},
    {I915_PARAM_HAS_EXEC_NO_RELOC, [](int) { return 1; }},
    {I915_PARAM_HAS_EXEC_HANDLE_LUT, [](int) { return 1; }},
    {I915_PARAM_HAS_EXEC_SOFTPIN, [](int) { return 0; }},
    {I915_PARAM_HAS_EXEC_ASYNC, [](int) { return 0; }},
};

int do_getparam(State &s, drm_i915_getparam &g) {
  int32_t value;
  // Looked up in order: an injected fault, then an override, then the chip id, then the table.
  if (auto f = s.param_faults.find(g.param); f != s.param_faults.end())
    return f->second;
  if (auto o = s.param_overrides.find(g.param); o != s.param_overrides.end()) {
    value = o->second;
  } else if (g.param == I915_PARAM_CHIPSET_ID) {
    value = static_cast<int32_t>(s.chip);
  } else {
    const ParamRow *row = nullptr;
    for (const ParamRow &r : kParams)
      if (r.param == g.param)
        row = &r;
    if (!row)
      return EINVAL;
    value = row->value(s.gen());
  }
  // The answer goes through the pointer inside the request; the struct that device_ioctl copies
  // back does not hold it.
  return copy_out(ptr_of(g.value), &value, sizeof value) ? 0 : EFAULT;
}

int do_create(State &s, File &f, drm_i915_gem_create &c) {
  if (c.size == 0)
    return EINVAL;
  // Only requests with a non-zero size count. The fault strikes before anything is allocated, so
  // there is nothing to undo.
  if (s.create_fault_countdown && --s.create_fault_countdown == 0)
    return s.create_fault_error;
  const uint64_t size = page_up(c.size);
  // Rounding up wrapped past 2^64.
  if (size < c.size)
    return EINVAL;
  uint64_t off;
  if (size > kHeapCapacity || !s.heap.alloc(size, kPage, &off))
    return ENOMEM;
  Object *o = new Object;
  o->heap = off;
  o->size = size;
  s.objects.insert(o);
  s.by_heap[off] = o;
  c.handle = s.add_handle(f, o);
  // The caller learns the rounded size: 5000 bytes asked for become 8192.
  c.size = size;
  return 0;
}

// Serves pread and pwrite. The bytes are moved in the order the heap stores them, so a tiled
// object is read and written as tiles.
int do_rw(State &s, File &f, uint32_t handle, uint64_t offset, uint64_t size, uint64_t data, bool write) {
  Object *o = s.lookup(f, handle);
  if (!o)
    return ENOENT;
  // Written as a subtraction because offset + size could wrap. In a 4096-byte object, offset 4000
  // leaves 96 bytes, so a size of 200 is refused.
  if (offset > o->size || size > o->size - offset)
    return EINVAL;
  if (o->purged)
    return EFAULT;
  uint8_t *p = s.mem(o) + offset;
  // Pending GTT writes go to the tiles first: a read then sees them, and a write lands on top of
  // them. The refresh afterwards shows the new bytes in the GTT maps.
  s.merge_view(o);
  const bool ok = write ? copy_in(p, data, size) : copy_out(data, p, size);
  s.refresh_view(o);
  return ok ? 0 : EFAULT;
}

int do_mmap_cpu(State &s, File &f, drm_i915_gem_mmap &m) {
  Object *o = s.lookup(f, m.handle);
  if (!o)
    return ENOENT;
  // The write-combining flag is accepted but changes nothing in how the memory is mapped.
  if (m.flags & ~uint64_t{I915_MMAP_WC})
    return EINVAL;
  if (m.size == 0 || (m.offset & (kPage - 1)) || m.offset > o->size || m.size > o->size - m.offset)
    return EINVAL;
  if (o->purged)
    return EFAULT;
  void *p = real().mmap(nullptr, m.size, PROT_READ | PROT_WRITE, MAP_SHARED, s.heap_fd,
                        static_cast<off_t>(o->heap + m.offset));
  if (p == MAP_FAILED)
    return ENOMEM;
  // Tracking keeps the heap range from being reused while the program still has it mapped, even
  // after the handle is closed.
  s.track(p, m.size, o, false, m.offset, PROT_READ | PROT_WRITE);
  s.sync_view(o);
  m.addr_ptr = ptr_of(p);
  return 0;
}

int do_set_domain(State &s, File &f, drm_i915_gem_set_domain &d) {
  Object *o = s.lookup(f, d.handle);
  if (!o)
    return ENOENT;
  if ((d.read_domains | d.write_domain) & kGpuDomains)
    return EINVAL;
  // A caller that wants to write must name the same domain for reading and writing.
  if (d.write_domain && d.read_domains != d.write_domain)
    return EINVAL;
  o->busy_left = 0;  // moving to a CPU domain waits for the GPU
  o->read_domains = d.read_domains;
  // A request without a write domain leaves the recorded one in place.
  if (d.write_domain)
    o->write_domain = d.write_domain;
  s.sync_view(o);
  return 0;
}

// Linear is valid with any stride. X and Y tiling need a stride that a fence of this generation
// can hold and that is a whole number of tiles.
bool tiling_ok(int gen, uint32_t tiling, uint32_t stride) {
  if (tiling == I915_TILING_NONE)
    return true;
  if (tiling > I915_TILING_Y)
    return false;
  if (gen >= 4) {
    // At most 1023 units of 128 bytes, so 130944 passes and 131072 does not.
    if (stride / 128 > 0x3ff)
      return false;  // largest fence pitch
  } else if (stride > 8192 || (stride & (stride - 1))) {
    return false;
  }
  // On generation 4 a stride of 640 is right for Y tiling (five tiles of 128) but not for X
  // tiling, where 640 is no multiple of 512.
  const uint32_t tile_width = (gen == 2 || (tiling == I915_TILING_Y && gen >= 4)) ? 128 : 512;
  return stride && stride % tile_width == 0;
}

int do_set_tiling(State &s, File &f, drm_i915_gem_set_tiling &t) {
  Object *o = s.lookup(f, t.handle);
  if (!o)
    return ENOENT;
  if (!tiling_ok(s.gen(), t.tiling_mode, t.stride))
    return EINVAL;
  // Linear objects have stride 0, whatever was passed, so two linear requests compare equal in the
  // check below.
  if (t.tiling_mode == I915_TILING_NONE)
    t.stride = 0;
  t.swizzle_mode = I915_BIT_6_SWIZZLE_NONE;
  if (o->tiling == t.tiling_mode && o->stride == t.stride)
    return 0;
  // The bytes stay where they are; GTT maps see them through the new fence.
  const bool fenced = o->gtt_maps && t.tiling_mode != I915_TILING_NONE;
  // The new view is allocated before anything changes, so running out of room leaves the object
  // with its old tiling and view.
  uint64_t view = 0;
  if (fenced)
    if (int e = s.alloc_view(o->size, &view))
      return e;
  // Must precede the assignments below: merging needs the tiling and stride with which the old
  // view was filled.
  s.close_view(o);
  o->tiling = t.tiling_mode;
  o->stride = t.stride;
  if (fenced)
    s.attach_view(o, view);
  // The program's GTT maps still point at the old view or the plain heap, so they have to be moved
  // to what is valid now.
  return s.remap_gtt(o);
}

int do_madvise(State &s, File &f, drm_i915_gem_madvise &m) {
  Object *o = s.lookup(f, m.handle);
  if (!o)
    return ENOENT;
  if (m.madv != I915_MADV_WILLNEED && m.madv != I915_MADV_DONTNEED)
    return EINVAL;
  // A purged object cannot be brought back, so its advice no longer changes.
  if (!o->purged)
    o->madv = m.madv;
  if (o->madv == I915_MADV_DONTNEED && s.memory_pressure)
    s.purge(o);
  // 0 tells the caller that the contents are lost and the object is no longer worth reusing.
  m.retained = !o->purged;
  return 0;
}

// Gives every object of the submission a GPU address, evicting the others
// when the address space is full.
int bind_all(State &s, const std::vector<Object *> &objs, const std::vector<drm_i915_gem_exec_object2> &ex) {
  // The first pass binds what fits. If that is not enough, everything outside this submission is
  // evicted and the second pass tries again. Objects of the submission keep the addresses they
  // already have.
  for (int pass = 0; pass < 2; pass++) {
    bool ok = true;
    for (size_t i = 0; i < objs.size() && ok; i++) {
      Object *o = objs[i];
      if (o->bound)
        continue;
      // An alignment of 0 means that a page is enough.
      const uint64_t align = std::max<uint64_t>(kPage, ex[i].alignment);
      ok = s.gtt.alloc(o->size, align, &o->gpu);
      o->bound = ok;
    }
    if (ok)
      return 0;
    const std::unordered_set<Object *> keep(objs.begin(), objs.end());
    for (Object *o : s.objects)
      if (o->bound && !keep.count(o)) {
        s.gtt.release(o->gpu, o->size);
        o->bound = false;
      }
  }
  return ENOSPC;
}

// Relocates every object of a submission as a kernel does, then runs the
// batch at [start, start + len) of `batch`.
int relocate_and_run(State &s, const std::vector<Object *> &objs, std::vector<drm_i915_gem_exec_object2> &ex,
                     const std::unordered_map<uint32_t, size_t> &index, const drm_i915_gem_execbuffer2 &eb,
                     Object *batch, uint64_t start, uint64_t len, bool blit, BatchRecord &rec) {
  const size_t n = objs.size();
  // Relocations are read and written back in chunks, as a kernel does, so a
  // huge count from a bad caller costs no huge allocation.
  constexpr size_t kChunk = 256;
  drm_i915_gem_relocation_entry rel[kChunk];
  for (size_t i = 0; i < n; i++) {
    for (size_t done = 0; done < ex[i].relocation_count; done += kChunk) {
      // 600 relocations are handled as 256, 256 and 88.
      const size_t count = std::min<size_t>(kChunk, ex[i].relocation_count - done);
      const uint64_t at = ex[i].relocs_ptr + done * sizeof rel[0];
      if (!copy_in(rel, at, count * sizeof rel[0]))
        return EFAULT;
      for (size_t k = 0; k < count; k++) {
        drm_i915_gem_relocation_entry &r = rel[k];
        size_t t;
        // With this flag target_handle is a position in the buffer list; otherwise it is a handle,
        // and index gives the position.
        if (eb.flags & I915_EXEC_HANDLE_LUT) {
          if (r.target_handle >= n)
            return ENOENT;
          t = r.target_handle;
        } else {
          auto it = index.find(r.target_handle);
          if (it == index.end())
            return ENOENT;
          t = it->second;
        }
        // At most one write domain: clearing the lowest set bit must leave nothing.
        if (r.write_domain & (r.write_domain - 1))
          return EINVAL;
        if ((r.read_domains | r.write_domain) & ~kGpuDomains)
          return EINVAL;
        // Sizes are whole pages, so size - 4 cannot wrap. In a 4096-byte object 4092 is the last
        // valid offset.
        if (r.offset > objs[i]->size - 4 || (r.offset & 3))
          return EINVAL;
        // Target address plus delta: 0x20000 with delta 0x40 writes 0x20040. The word is written
        // whatever presumed_offset said.
        const uint32_t value = static_cast<uint32_t>(objs[t]->gpu + r.delta);
        memcpy(s.mem(objs[i]) + r.offset, &value, sizeof value);
        // Goes back to the caller with the chunk, so its entry now holds the address actually
        // used.
        r.presumed_offset = objs[t]->gpu;
        rec.relocs.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(t), r.offset, r.delta, r.read_domains,
                              r.write_domain, value});
      }
      if (!copy_out(at, rel, count * sizeof rel[0]))
        return EFAULT;
    }
  }
  for (size_t i = 0; i < n; i++)
    ex[i].offset = objs[i]->gpu;
  if (!copy_out(eb.buffers_ptr, ex.data(), n * sizeof ex[0]))
    return EFAULT;

  EngineRun run;
  run.gen = s.gen();
  run.g4x = s.g4x();
  run.chip = s.chip;
  run.blit_ring = blit;
  run.execute_3d = s.execute_3d;
  for (size_t i = 0; i < n; i++) {
    Object *o = objs[i];
    // The engine resolves GPU addresses through this list, whose pointers lead straight into the
    // heap; what a batch writes is in the object at once.
    run.objects.push_back({o->gpu, o->size, s.mem(o), o->tiling});
    rec.objects.push_back({ex[i].handle, static_cast<uint32_t>(ex[i].flags), o->gpu, o->size, o->tiling, o->stride});
    if (ex[i].flags & EXEC_OBJECT_WRITE)
      o->write_domain = I915_GEM_DOMAIN_RENDER;
  }
  uint32_t *words = reinterpret_cast<uint32_t *>(s.mem(batch) + start);
  // The hook sees the batch after relocation and before it runs.
  if (s.submit_hook) {
    vorn_i915sim_submission sub{};
    sub.words = words;
    sub.count = static_cast<uint32_t>(len / 4);
    sub.ring = blit ? I915_EXEC_BLT : I915_EXEC_RENDER;
    // Captures nothing, as it has to convert to a plain function pointer, and so reaches the run
    // through internal. The range must lie within one object, otherwise the answer is null; the
    // subtractions keep a huge size from wrapping.
    sub.memory = [](const vorn_i915sim_submission *sub, uint64_t address, uint64_t size) -> void * {
      for (const EngineObject &o : static_cast<const EngineRun *>(sub->internal)->objects)
        if (address >= o.gpu && address - o.gpu <= o.size && size <= o.size - (address - o.gpu))
          return o.cpu + (address - o.gpu);
      return nullptr;
    };
    sub.internal = &run;
    s.submit_hook(&sub, s.submit_hook_user);
  }
  // Copied before running, since the batch's own memory can change during or after execution.
  rec.bytes.assign(reinterpret_cast<const uint8_t *>(words), reinterpret_cast<const uint8_t *>(words) + len);
  run.words = words;
  run.count = len / 4;
  const bool dump = !s.dump_path.empty();
  // Taken after relocation and the hook, so a difference from the second hash comes from the
  // execution itself.
  for (size_t i = 0; dump && i < n; i++)
    rec.before.push_back(hash_bytes(s.mem(objs[i]), objs[i]->size));
  execute(run);
  for (size_t i = 0; dump && i < n; i++)
    rec.after.push_back(hash_bytes(s.mem(objs[i]), objs[i]->size));

  rec.problems = std::move(run.problems);
  return 0;
}

int do_execbuffer(State &s, File &f, int fd, drm_i915_gem_execbuffer2 &eb) {
  if (s.exec_fault_error) {
    const int e = s.exec_fault_error;
    // Cleared before returning, so only this one submission fails.
    s.exec_fault_error = 0;
    return e;
  }
  constexpr uint64_t kUnsupported = I915_EXEC_GEN7_SOL_RESET | I915_EXEC_RESOURCE_STREAMER | I915_EXEC_FENCE_IN |
                                    I915_EXEC_FENCE_OUT | I915_EXEC_FENCE_ARRAY | I915_EXEC_FENCE_SUBMIT |
                                    I915_EXEC_USE_EXTENSIONS;
  if ((eb.flags & __I915_EXEC_UNKNOWN_FLAGS) || (eb.flags & kUnsupported))
    return EINVAL;
  if (eb.flags & I915_EXEC_SECURE)
    return EPERM;
  if (eb.buffer_count == 0 || eb.buffer_count > 65536)
    return EINVAL;
  if ((eb.batch_start_offset | eb.batch_len) & 7)
    return EINVAL;
  if (eb.num_cliprects)
    return EINVAL;
  const uint64_t ring = eb.flags & I915_EXEC_RING_MASK;
  const bool blit = ring == I915_EXEC_BLT;
  // The blit ring exists only on generation 6, matching the answer for HAS_BLT; the default ring
  // is the render ring.
  if (!(ring == I915_EXEC_DEFAULT || ring == I915_EXEC_RENDER || (blit && s.gen() == 6)))
    return EINVAL;
  const uint32_t ctx = static_cast<uint32_t>(eb.rsvd1);
  if (ctx && !f.contexts.count(ctx))
    return ENOENT;

  const size_t n = eb.buffer_count;
  std::vector<drm_i915_gem_exec_object2> ex(n);
  if (!copy_in(ex.data(), eb.buffers_ptr, n * sizeof ex[0]))
    return EFAULT;
  std::vector<Object *> objs(n);
  std::unordered_map<uint32_t, size_t> index;
  uint64_t total = 0;
  constexpr uint64_t kKnownFlags = EXEC_OBJECT_NEEDS_FENCE | EXEC_OBJECT_NEEDS_GTT | EXEC_OBJECT_WRITE |
                                   EXEC_OBJECT_SUPPORTS_48B_ADDRESS | EXEC_OBJECT_ASYNC | EXEC_OBJECT_CAPTURE;
  for (size_t i = 0; i < n; i++) {
    objs[i] = s.lookup(f, ex[i].handle);
    if (!objs[i])
      return ENOENT;
    // A handle may appear only once, as a relocation naming it must lead to a single entry.
    if (!index.emplace(ex[i].handle, i).second)
      return EINVAL;
    if (ex[i].flags & ~kKnownFlags)
      return EINVAL;
    // Zero or a power of two, which Ranges::alloc relies on.
    if (ex[i].alignment & (ex[i].alignment - 1))
      return EINVAL;
    if (objs[i]->purged)
      return EFAULT;
    total += objs[i]->size;
  }
  // Refuses early what could not fit even in an empty address space. Alignment and gaps can still
  // make bind_all fail later.
  if (total > s.aperture - kGttStart)
    return ENOSPC;
  // The batch is the last buffer of the list unless the flag says it is the first.
  const size_t bi = (eb.flags & I915_EXEC_BATCH_FIRST) ? 0 : n - 1;
  Object *batch = objs[bi];
  const uint64_t start = eb.batch_start_offset;
  // Length 0 means up to the end of the object: a start of 64 in a 4096-byte object gives 4032. A
  // start at or past the end gives 0, which the next check refuses.
  const uint64_t len = eb.batch_len ? eb.batch_len : (start < batch->size ? batch->size - start : 0);
  if (start + len > batch->size || len == 0)
    return EINVAL;
  if (int e = bind_all(s, objs, ex))
    return e;

  // The GPU sees what was written through the GTT; GTT maps see what the
  // GPU (or a relocation) wrote, however far this gets.
  for (Object *o : objs)
    s.merge_view(o);
  auto rec = std::make_unique<BatchRecord>();
  const int err = relocate_and_run(s, objs, ex, index, eb, batch, start, len, blit, *rec);
  for (Object *o : objs)
    s.refresh_view(o);
  // A failed submission leaves no record and uses up no sequence number.
  if (err)
    return err;

  for (Object *o : objs)
    o->busy_left = s.busy_polls;
  vorn_i915sim_batch &p = rec->pub;
  p.sequence = ++s.sequence;
  p.fd = fd;
  p.ring = blit ? I915_EXEC_BLT : I915_EXEC_RENDER;
  p.context = ctx;
  p.gpu_address = batch->gpu + start;
  p.length = static_cast<uint32_t>(len);
  // These pointers stay valid after the move into batches below, since only the unique_ptr moves
  // and not the record.
  p.bytes = rec->bytes.data();
  p.object_count = static_cast<uint32_t>(rec->objects.size());
  p.objects = rec->objects.data();
  p.reloc_count = static_cast<uint32_t>(rec->relocs.size());
  p.relocs = rec->relocs.data();
  p.problems = rec->problems.c_str();
  // Puts the batch number before each line: "a\nb" in batch 3 becomes "batch 3: a" and "batch 3:
  // b". For a last line without a newline find gives npos, which min turns into the end of the
  // text.
  for (size_t at = 0; at < rec->problems.size();) {
    const size_t end = std::min(rec->problems.find('\n', at), rec->problems.size());
    s.untaken_problems += "batch " + std::to_string(p.sequence) + ": " + rec->problems.substr(at, end - at) + "\n";
    at = end + 1;
  }
  if (!s.dump_path.empty())
    dump_batch(s.dump_path, *rec);
  s.batches.push_back(std::move(rec));
  return 0;
}

uint64_t timestamp() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ns = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
  return ns / 80;  // the render ring's 12.5 MHz timestamp
}

// a points to device_ioctl's local copy of the request, so fields set here reach the caller only
// when that copy is written back. Returns 0 or a positive errno; runs with the mutex held.
int dispatch(State &s, File &f, int fd, unsigned long request, void *a) {
  switch (request) {
  case DRM_IOCTL_VERSION: return do_version(*static_cast<drm_version *>(a));
  case DRM_IOCTL_GEM_CLOSE: {
    auto &c = *static_cast<drm_gem_close *>(a);
    Object *o = s.lookup(f, c.handle);
    if (!o)
      return EINVAL;
    // Taken out of the table before the count drops, because drop_handle may delete the object.
    f.handles.erase(c.handle);
    s.drop_handle(o);
    return 0;
  }
  case DRM_IOCTL_GEM_FLINK: {
    auto &fl = *static_cast<drm_gem_flink *>(a);
    Object *o = s.lookup(f, fl.handle);
    if (!o)
      return ENOENT;
    // An object is named once; later calls return the same name.
    if (!o->name) {
      o->name = s.next_name++;
      s.names[o->name] = o;
    }
    fl.name = o->name;
    return 0;
  }
  case DRM_IOCTL_GEM_OPEN: {
    auto &op = *static_cast<drm_gem_open *>(a);
    auto it = s.names.find(op.name);
    if (it == s.names.end())
      return ENOENT;
    op.handle = s.add_handle(f, it->second);
    op.size = it->second->size;
    return 0;
  }
  case DRM_IOCTL_I915_GETPARAM: return do_getparam(s, *static_cast<drm_i915_getparam *>(a));
  case DRM_IOCTL_I915_GEM_BUSY: {
    auto &b = *static_cast<drm_i915_gem_busy *>(a);
    Object *o = s.lookup(f, b.handle);
    if (!o)
      return ENOENT;
    // Execution is synchronous; a test may ask for the GPU to look busy.
    b.busy = o->busy_left > 0;
    // With busy_left at 2, two calls answer busy and the third answers idle.
    if (o->busy_left)
      o->busy_left--;
    return 0;
  }
  case DRM_IOCTL_I915_GEM_CREATE: return do_create(s, f, *static_cast<drm_i915_gem_create *>(a));
  case DRM_IOCTL_I915_GEM_PREAD: {
    auto &r = *static_cast<drm_i915_gem_pread *>(a);
    return do_rw(s, f, r.handle, r.offset, r.size, r.data_ptr, false);
  }
  case DRM_IOCTL_I915_GEM_PWRITE: {
    auto &w = *static_cast<drm_i915_gem_pwrite *>(a);
    return do_rw(s, f, w.handle, w.offset, w.size, w.data_ptr, true);
  }
  case DRM_IOCTL_I915_GEM_MMAP: return do_mmap_cpu(s, f, *static_cast<drm_i915_gem_mmap *>(a));
  case DRM_IOCTL_I915_GEM_MMAP_GTT: {
    auto &m = *static_cast<drm_i915_gem_mmap_gtt *>(a);
    Object *o = s.lookup(f, m.handle);
    if (!o)
      return ENOENT;
    // A token for device_mmap, which subtracts the base again: an object at heap offset 0x3000
    // gets 0x100003000.
    m.offset = kFakeOffsetBase + o->heap;
    return 0;
  }
  case DRM_IOCTL_I915_GEM_SET_DOMAIN: return do_set_domain(s, f, *static_cast<drm_i915_gem_set_domain *>(a));
  case DRM_IOCTL_I915_GEM_SW_FINISH: return s.lookup(f, static_cast<drm_i915_gem_sw_finish *>(a)->handle) ? 0 : ENOENT;
  case DRM_IOCTL_I915_GEM_SET_TILING: return do_set_tiling(s, f, *static_cast<drm_i915_gem_set_tiling *>(a));
  case DRM_IOCTL_I915_GEM_GET_TILING: {
    auto &t = *static_cast<drm_i915_gem_get_tiling *>(a);
    Object *o = s.lookup(f, t.handle);
    if (!o)
      return ENOENT;
    t.tiling_mode = o->tiling;
    t.swizzle_mode = I915_BIT_6_SWIZZLE_NONE;
    t.phys_swizzle_mode = I915_BIT_6_SWIZZLE_NONE;
    return 0;
  }
  case DRM_IOCTL_I915_GEM_GET_APERTURE: {
    auto &ap = *static_cast<drm_i915_gem_get_aperture *>(a);
    ap.aper_size = s.aperture;
    ap.aper_available_size = s.aperture - kGttStart;
    return 0;
  }
  case DRM_IOCTL_I915_GEM_MADVISE: return do_madvise(s, f, *static_cast<drm_i915_gem_madvise *>(a));
  case DRM_IOCTL_I915_GEM_EXECBUFFER2:
  case DRM_IOCTL_I915_GEM_EXECBUFFER2_WR: return do_execbuffer(s, f, fd, *static_cast<drm_i915_gem_execbuffer2 *>(a));
  case DRM_IOCTL_I915_GEM_WAIT: {
    auto &w = *static_cast<drm_i915_gem_wait *>(a);
    if (w.flags)
      return EINVAL;
    Object *o = s.lookup(f, w.bo_handle);
    if (!o)
      return ENOENT;
    // Batches have finished by the time execbuffer returns, so the wait ends at once and its
    // timeout is not looked at.
    o->busy_left = 0;
    return 0;
  }
  case DRM_IOCTL_I915_GEM_CONTEXT_CREATE: {
    auto &c = *static_cast<drm_i915_gem_context_create *>(a);
    if (s.gen() < 6)
      return ENODEV;  // no hardware contexts before Sandybridge
    c.ctx_id = f.next_context++;
    f.contexts.insert(c.ctx_id);
    return 0;
  }
  case DRM_IOCTL_I915_GEM_CONTEXT_DESTROY: {
    auto &c = *static_cast<drm_i915_gem_context_destroy *>(a);
    return f.contexts.erase(c.ctx_id) ? 0 : ENOENT;
  }
  case DRM_IOCTL_WAIT_VBLANK: {
    // Each wait lets one vertical blank pass, or as many as the request
    // asks for; the reply is the counter after the wait.
    auto &v = *static_cast<drm_wait_vblank *>(a);
    if (s.vblank_fault_error)
      return s.vblank_fault_error;
    // The secondary display shares the one counter, so its flag is ignored; any other extra flag
    // fails the check below.
    const uint32_t type = v.request.type & ~static_cast<uint32_t>(_DRM_VBLANK_SECONDARY);
    if (type != _DRM_VBLANK_RELATIVE && type != _DRM_VBLANK_ABSOLUTE)
      return EINVAL;
    const uint32_t now = s.vblank + 1;
    uint32_t target = type == _DRM_VBLANK_RELATIVE ? s.vblank + v.request.sequence : v.request.sequence;
    // The signed difference stays right when the 32-bit counter wraps. With the counter at 5, a
    // relative wait for 0 gives 6, a relative wait for 3 gives 8 and an absolute wait for 2 gives
    // 6.
    if (static_cast<int32_t>(target - now) < 0)
      target = now;  // already passed
    s.vblank = target;
    v.reply.sequence = target;
    v.reply.tval_sec = 0;
    v.reply.tval_usec = 0;
    return 0;
  }
  case DRM_IOCTL_I915_REG_READ: {
    auto &r = *static_cast<drm_i915_reg_read *>(a);
    constexpr uint64_t kRenderTimestamp = 0x2358;
    // The timestamp is the only register that can be read; the 8-byte-read flag in the low bits is
    // masked off first.
    if ((r.offset & ~uint64_t{I915_REG_READ_8B_WA}) != kRenderTimestamp)
      return EINVAL;
    r.val = timestamp();
    return 0;
  }
  default:
    if (s.trace)
      fprintf(stderr, "vorn_i915sim: fd %d: unknown ioctl 0x%08lx\n", fd, request);
    return _IOC_TYPE(request) == DRM_IOCTL_BASE ? EINVAL : ENOTTY;
  }
}

int fail(int e) {
  errno = e;
  return -1;
}

}  // namespace

// ---- called by the interposers --------------------------------------------

bool is_device_path(const char *path) {
  // Matches by prefix, so other nodes such as /dev/dri/card1 also arrive in device_open, which
  // answers ENOENT for them.
  return strncmp(path, "/dev/dri/card", 13) == 0 || strncmp(path, "/dev/dri/renderD", 16) == 0;
}

bool is_device_fd(int fd) { return fd >= 0 && fd < kMaxFd && g_device_fd[fd].load(std::memory_order_acquire); }

int device_open(const char *path, int flags) {
  // One GPU: its primary and render nodes. No real node is ever opened.
  if (strcmp(path, "/dev/dri/card0") != 0 && strcmp(path, "/dev/dri/renderD128") != 0)
    return fail(ENOENT);
  State &s = st();
  std::lock_guard<std::mutex> lock(s.mu);
  if (int e = s.ensure_heap())
    return fail(e);
  // A descriptor of our own keeps the number unique in the process.
  const int fd = memfd_create("vorn-i915sim-device", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
  if (fd < 0)
    return -1;
  // g_device_fd has no entry for such a number, so the descriptor could not be recognised later.
  if (fd >= kMaxFd) {
    real().close(fd);
    return fail(EMFILE);
  }
  // The table entry is made before the flag is set, so a descriptor reported as a device already
  // has its File.
  s.files[fd] = std::make_unique<File>();
  g_device_fd[fd].store(true, std::memory_order_release);
  return fd;
}

int device_close(int fd) {
  State &s = st();
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.files.find(fd);
  if (it != s.files.end()) {
    // Closing a descriptor drops all its handles. Objects that another descriptor holds or that
    // are still mapped live on.
    for (auto &[handle, o] : it->second->handles)
      s.drop_handle(o);
    s.files.erase(it);
  }
  // Must come before the real close: after that another thread's open may receive the same number,
  // which must not be taken for the device.
  g_device_fd[fd].store(false, std::memory_order_release);
  return real().close(fd);
}

// The request number encodes the argument's size and direction. The argument is copied into buf,
// handled there and copied back, so the handlers never work on memory that the program can change
// meanwhile.
int device_ioctl(int fd, unsigned long request, void *arg) {
  const size_t size = _IOC_SIZE(request);
  const unsigned dir = _IOC_DIR(request);
  alignas(16) unsigned char buf[256];
  if (size > sizeof buf)
    return fail(EINVAL);
  // Gives requests that carry no input defined contents.
  memset(buf, 0, size);
  if ((dir & _IOC_WRITE) && !copy_in(buf, ptr_of(arg), size))
    return fail(EFAULT);
  int err;
  {
    State &s = st();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.files.find(fd);
    if (it == s.files.end())
      return fail(EBADF);
    err = dispatch(s, *it->second, fd, request, buf);
    if (s.trace) {
      const int param = request == DRM_IOCTL_I915_GETPARAM ? reinterpret_cast<drm_i915_getparam *>(buf)->param : -1;
      fprintf(stderr, "vorn_i915sim: fd %d: ioctl 0x%08lx nr 0x%02x param %d: %s\n", fd, request,
              static_cast<unsigned>(_IOC_NR(request)), param, err ? strerror(err) : "ok");
    }
  }
  // The copy back also happens when the request failed, and a bad pointer here replaces the
  // handler's own error.
  if ((dir & _IOC_READ) && !copy_out(ptr_of(arg), buf, size))
    err = EFAULT;
  if (err)
    return fail(sanitize_error(err));
  return 0;
}

void *device_mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset) {
  State &s = st();
  std::lock_guard<std::mutex> lock(s.mu);
  auto fit = s.files.find(fd);
  if (fit == s.files.end())
    return errno = EBADF, MAP_FAILED;
  if (!(flags & MAP_SHARED) || len == 0 || offset < 0 || static_cast<uint64_t>(offset) < kFakeOffsetBase ||
      (offset & (kPage - 1)))
    return errno = EINVAL, MAP_FAILED;
  const uint64_t off = static_cast<uint64_t>(offset) - kFakeOffsetBase;
  // The object with the highest heap offset not above off. If off lies in a gap behind that
  // object, the size check that follows refuses it.
  auto it = s.by_heap.upper_bound(off);
  if (it == s.by_heap.begin())
    return errno = EINVAL, MAP_FAILED;
  Object *o = std::prev(it)->second;
  // The whole pages must lie inside one object; a mapping cannot run on into the next one.
  if (off + page_up(len) > o->heap + o->size)
    return errno = EINVAL, MAP_FAILED;
  bool allowed = false;
  // Knowing an offset is not enough: this descriptor must hold a handle to the object.
  for (auto &[h, obj] : fit->second->handles)
    allowed |= obj == o;
  if (!allowed)
    return errno = EACCES, MAP_FAILED;
  if (o->tiling != I915_TILING_NONE && !o->has_view) {
    uint64_t view;
    if (int e = s.alloc_view(o->size, &view))
      return errno = e, MAP_FAILED;
    s.attach_view(o, view);
  }
  s.sync_view(o);
  const uint64_t in_object = off - o->heap;
  void *p = o->has_view ? real().mmap(addr, len, prot, flags, s.view_fd, static_cast<off_t>(o->view + in_object))
                        : real().mmap(addr, len, prot, flags, s.heap_fd, static_cast<off_t>(off));
  if (p == MAP_FAILED) {
    // The view may have been made just for this attempt; it stays only if other GTT maps use it.
    if (!o->gtt_maps)
      s.close_view(o);
    return p;
  }
  // A MAP_FIXED map replaced what was at these addresses; the object and
  // its view are held meanwhile, in case that was the object's last map.
  o->maps++;
  o->gtt_maps++;
  s.forget(reinterpret_cast<uintptr_t>(p), len);
  s.track(p, len, o, true, in_object, prot);
  // The temporary hold is taken back directly instead of through untrack: track has just added its
  // own count, so neither count can reach zero here.
  o->maps--;
  o->gtt_maps--;
  return p;
}

// For maps of other files that may replace tracked ranges. The lock covers both steps, so no other
// entry point sees the new mapping while the old one is still tracked.
void *device_mmap_over(void *addr, size_t len, int prot, int flags, int fd, off_t offset) {
  State &s = st();
  std::lock_guard<std::mutex> lock(s.mu);
  void *p = real().mmap(addr, len, prot, flags, fd, offset);
  if (p != MAP_FAILED)
    s.forget(reinterpret_cast<uintptr_t>(p), len);
  return p;
}

int device_munmap(void *addr, size_t len) {
  State &s = st();
  std::lock_guard<std::mutex> lock(s.mu);
  const int r = real().munmap(addr, len);
  // Only after the real unmap succeeded, since forgetting may free the heap range for another
  // object. Merging the last GTT writes still works, as it reads the view through view_base and
  // not through the program's mapping.
  if (r == 0)
    s.forget(reinterpret_cast<uintptr_t>(addr), len);
  return r;
}

}  // namespace vorn_i915sim

// ---- test interface -------------------------------------------------------

using vorn_i915sim::st;
using vorn_i915sim::State;

namespace {

// Runs f with the mutex held and returns its result by value. f must not call another function
// that locks, such as those built on this one.
template <typename F>
auto locked(F &&f) {
  State &s = st();
  std::lock_guard<std::mutex> lock(s.mu);
  return f(s);
}

}  // namespace

extern "C" {

// Returns 0 for a chip that is not simulated.
int vorn_i915sim_chip_generation(uint32_t chip_id) { return vorn_i915sim::gen_of(chip_id); }

int vorn_i915sim_3d_model_runs(uint32_t chip_id) {
  // The generations whose pipeline the 3D model has.
  const int gen = vorn_i915sim::gen_of(chip_id);
  return gen >= 4 && gen <= 6;
}

int vorn_i915sim_set_chip_id(uint32_t chip_id) {
  if (!vorn_i915sim::gen_of(chip_id))
    return -1;
  locked([&](State &s) { s.chip = chip_id; });
  return 0;
}

uint32_t vorn_i915sim_chip_id(void) {
  return locked([](State &s) { return s.chip; });
}

// Success unbinds all objects, so they may get other GPU addresses at their next submission; -1
// means the size was refused and nothing changed.
int vorn_i915sim_set_aperture_size(uint64_t bytes) {
  return locked([&](State &s) { return s.set_aperture(bytes) ? 0 : -1; });
}

uint64_t vorn_i915sim_aperture_size(void) {
  return locked([](State &s) { return s.aperture; });
}

// Restores the configuration only. Open descriptors, objects, mappings, the sequence count and the
// problems not yet taken are kept.
void vorn_i915sim_reset(void) {
  locked([](State &s) {
    s.read_environment();
    // read_environment may only have set the field to its default; this also rebuilds the address
    // space to match and unbinds the objects.
    s.set_aperture(s.aperture);
    s.param_overrides.clear();
    s.param_faults.clear();
    s.create_fault_countdown = 0;
    s.exec_fault_error = 0;
    s.memory_pressure = false;
    s.busy_polls = 0;
    s.vblank = 0;
    s.vblank_fault_error = 0;
    s.submit_hook = nullptr;
    s.batches.clear();
  });
}

void vorn_i915sim_set_3d_execution(int on) {
  locked([&](State &s) { s.execute_3d = on != 0; });
}

int vorn_i915sim_3d_execution(void) {
  return locked([](State &s) { return s.execute_3d ? 1 : 0; });
}

void vorn_i915sim_override_param(int32_t param, int32_t value) {
  locked([&](State &s) { s.param_overrides[param] = value; });
}

// 1 fails the next creation, 2 the one after it; 0 cancels a pending fault.
void vorn_i915sim_fail_create(unsigned nth, int error) {
  locked([&](State &s) {
    s.create_fault_countdown = nth;
    s.create_fault_error = vorn_i915sim::sanitize_error(error);
  });
}

void vorn_i915sim_fail_param(int32_t param, int error) {
  locked([&](State &s) {
    if (error == 0)
      s.param_faults.erase(param);
    else
      s.param_faults[param] = vorn_i915sim::sanitize_error(error);
  });
}

void vorn_i915sim_fail_vblank(int error) {
  locked([&](State &s) { s.vblank_fault_error = error ? vorn_i915sim::sanitize_error(error) : 0; });
}

uint32_t vorn_i915sim_vblank_count(void) {
  uint32_t count = 0;
  locked([&](State &s) { count = s.vblank; });
  return count;
}

void vorn_i915sim_fail_next_execbuffer(int error) {
  locked([&](State &s) { s.exec_fault_error = error ? vorn_i915sim::sanitize_error(error) : 0; });
}

void vorn_i915sim_set_busy_polls(unsigned polls) {
  // Copied into the objects at each submission, so a change affects later submissions and not
  // objects already marked.
  locked([&](State &s) { s.busy_polls = polls; });
}

void vorn_i915sim_set_memory_pressure(int on) {
  locked([&](State &s) {
    s.memory_pressure = on != 0;
    // Objects already marked as not needed go at once; later ones go when do_madvise marks them.
    if (on)
      for (vorn_i915sim::Object *o : s.objects)
        if (o->madv == I915_MADV_DONTNEED)
          s.purge(o);
  });
}

// Also counts objects without a handle that only a mapping keeps alive.
unsigned vorn_i915sim_live_objects(void) {
  return locked([](State &s) { return static_cast<unsigned>(s.objects.size()); });
}

unsigned vorn_i915sim_batch_count(void) {
  return locked([](State &s) { return static_cast<unsigned>(s.batches.size()); });
}

// Null when index is past the end. The pointer stays valid while further batches are added, until
// the records are cleared or the simulator is reset.
const struct vorn_i915sim_batch *vorn_i915sim_get_batch(unsigned index) {
  return locked([&](State &s) -> const vorn_i915sim_batch * {
    return index < s.batches.size() ? &s.batches[index]->pub : nullptr;
  });
}

void vorn_i915sim_clear_batches(void) {
  locked([](State &s) { s.batches.clear(); });
}

void vorn_i915sim_set_submit_hook(vorn_i915sim_submit_hook hook, void *user) {
  locked([&](State &s) {
    s.submit_hook = hook;
    s.submit_hook_user = user;
  });
}

// Hands over the text gathered since the last call and empties the store; null when there was
// none. The string comes from strdup, so the caller releases it with free.
char *vorn_i915sim_take_problems(void) {
  return locked([](State &s) -> char * {
    if (s.untaken_problems.empty())
      return nullptr;
    char *out = strdup(s.untaken_problems.c_str());
    s.untaken_problems.clear();
    return out;
  });
}

}  // extern "C"
