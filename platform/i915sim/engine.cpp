// Command execution: MI commands and the 2D blitter run on the objects'
// memory; 3D commands go to the 3D model (gpu3d.h) or, with it switched
// off, are stepped over by their length field. A blit
// addresses a surface through the X tile layout when its command's tiled
// bit is set and linearly otherwise, whatever the object's tiling, as the
// hardware does; a disagreement with the object is listed as a problem.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "gpu3d.h"
#include "sim.h"
#include "tiling.h"

namespace vorn_i915sim {

namespace {

constexpr uint32_t kClipEnable = 1u << 30;
constexpr uint32_t kTransparent = 1u << 29;
constexpr uint32_t kWriteAlpha = 1u << 21;
constexpr uint32_t kWriteRgb = 1u << 20;
constexpr uint32_t kDstTiled = 1u << 11;
constexpr uint32_t kSrcTiled = 1u << 15;
constexpr uint32_t kBytePacked = 1u << 16;

enum : uint32_t {
  kMiBatchBufferEnd = 0x0a,
  kMiBatchBufferStart = 0x31,
  kXySetupBlt = 0x01,
  kXySetupClipBlt = 0x03,
  kXyTextImmediateBlt = 0x31,
  kXyColorBlt = 0x50,
  kXySrcCopyBlt = 0x53,
};

// 3D commands of one word outside the single-word subtype (pipeline select
// and statistics of the first generation 4 chips), as opcode bits 31-16.
constexpr uint32_t kSingleWord3d[] = {0x6104, 0x780b};

// The minimum dword count of each blitter command this engine executes.
struct BlitShape {
  uint32_t opcode;
  size_t words;
};
constexpr BlitShape kBlitShapes[] = {
    {kXySetupBlt, 8}, {kXySetupClipBlt, 3}, {kXyTextImmediateBlt, 3}, {kXyColorBlt, 6}, {kXySrcCopyBlt, 8},
};

int16_t lo16(uint32_t v) { return static_cast<int16_t>(v & 0xffff); }
int16_t hi16(uint32_t v) { return static_cast<int16_t>(v >> 16); }

int cpp_of(uint32_t br13) {
  static constexpr int kCpp[4] = {1, 2, 2, 4};
  return kCpp[(br13 >> 24) & 3];
}

// Three-operand raster operation, one minterm per bit of `rop`. The pattern
// is not modelled: callers pass the fill colour or the source as P.
uint32_t rop3(uint8_t rop, uint32_t p, uint32_t s, uint32_t d) {
  if (rop == 0xcc)
    return s;
  if (rop == 0xf0)
    return p;
  uint32_t r = 0;
  for (int i = 0; i < 8; i++) {
    if (rop & (1u << i))
      r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

uint32_t load(const uint8_t *p, int cpp) {
  uint32_t v = 0;
  memcpy(&v, p, cpp);
  return v;
}

void store(uint8_t *p, int cpp, uint32_t v) { memcpy(p, &v, cpp); }

struct Rect {
  int x1, y1, x2, y2;
  bool empty() const { return x2 <= x1 || y2 <= y1; }
};

Rect rect_of(uint32_t top_left, uint32_t bottom_right) {
  return {lo16(top_left), hi16(top_left), lo16(bottom_right), hi16(bottom_right)};
}

// A surface inside one object: pixel (x, y) lives at origin + y * pitch +
// x * cpp bytes into the object, or where the X layout puts that byte.
struct Surface {
  uint8_t *mem = nullptr;
  int64_t size = 0;
  int64_t origin = 0;
  int64_t pitch = 0;
  int cpp = 1;
  bool tiled = false;
  int64_t offset(int x, int y) const {
    const int64_t xb = int64_t{x} * cpp;
    return origin + (tiled ? tiled_offset(kTileX, pitch, xb, y) : y * pitch + xb);
  }
  uint8_t *at(int x, int y) const { return mem + offset(x, y); }
};

const char *tiling_name(uint32_t tiling) {
  switch (tiling) {
  case I915_TILING_NONE: return "linear";
  case I915_TILING_X: return "X-tiled";
  default: return "Y-tiled";
  }
}

class Engine {
 public:
  explicit Engine(EngineRun &run) : run_(run) {}

  void run() {
    size_t pos = 0;
    while (pos < run_.count) {
      at_ = pos;
      const uint32_t h = run_.words[pos];
      size_t len = 1;
      switch (h >> 29) {
      case 0: {  // MI
        const uint32_t op = (h >> 23) & 0x3f;
        if (op == kMiBatchBufferEnd)
          return;
        if (op == kMiBatchBufferStart) {
          problem("MI_BATCH_BUFFER_START is not supported");
          return;
        }
        len = op < 0x10 ? 1 : (h & 0xff) + 2;
        break;
      }
      case 2:  // 2D
        len = (h & 0xff) + 2;
        if (!fits(len))
          return;
        if (run_.gen == 6 && !run_.blit_ring)
          problem("2D command 0x%08x on the render ring", h);
        else
          blit(h, len);
        break;
      case 3: {  // 3D and media
        const uint32_t subtype = (h >> 27) & 3;
        len = subtype == 2 ? (h & 0xffff) + 2 : (h & 0xff) + 2;
        if (subtype == 1 ||
            std::find(std::begin(kSingleWord3d), std::end(kSingleWord3d), h >> 16) != std::end(kSingleWord3d))
          len = 1;
        if (run_.gen == 6 && run_.blit_ring) {
          problem("3D command 0x%08x on the blit ring", h);
        } else if (run_.execute_3d) {
          if (!fits(len))
            return;
          if (!gpu3d_)
            gpu3d_ = std::make_unique<Gpu3d>(run_, run_.g4x);
          gpu3d_->command(run_.words + pos, len, pos);
        }
        break;
      }
      default: problem("unknown command 0x%08x", h); return;
      }
      if (!fits(len))
        return;
      pos += len;
    }
    at_ = run_.count;
    problem("no MI_BATCH_BUFFER_END");
  }

 private:
  __attribute__((format(printf, 2, 3))) void problem(const char *fmt, ...) {
    char line[160];
    int n = snprintf(line, sizeof line, "dword %zu: ", at_);
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line + n, sizeof line - n, fmt, ap);
    va_end(ap);
    run_.problems += line;
    run_.problems += '\n';
  }

  bool fits(size_t len) {
    if (at_ + len <= run_.count)
      return true;
    problem("command 0x%08x runs past the end of the batch", run_.words[at_]);
    return false;
  }

  // Finds the object holding GPU address `addr`; false (with a problem)
  // when the address is in none of this batch's objects. The XY commands
  // address X tiles only: a Y-tiled object, or a tiled bit that disagrees
  // with the object, is carried out all the same and listed.
  bool surface(const char *role, uint32_t addr, uint32_t pitch_word, bool tiled, int cpp, Surface *s) {
    for (const EngineObject &o : run_.objects) {
      if (addr >= o.gpu && addr < o.gpu + o.size) {
        s->mem = o.cpu;
        s->size = static_cast<int64_t>(o.size);
        s->origin = addr - static_cast<int64_t>(o.gpu);
        s->pitch = int64_t{lo16(pitch_word)} * (tiled ? 4 : 1);
        s->cpp = cpp;
        s->tiled = tiled;
        if (o.tiling != (tiled ? I915_TILING_X : I915_TILING_NONE))
          problem("%s at 0x%08x: the command addresses it %s, the object is %s", role, addr,
                  tiling_name(tiled ? I915_TILING_X : I915_TILING_NONE), tiling_name(o.tiling));
        if (tiled && s->origin % kTileBytes)
          problem("%s at 0x%08x: a tiled surface starts off a tile", role, addr);
        if (tiled && s->pitch % kTileX.width)
          problem("%s at 0x%08x: tiled pitch %lld is not a whole number of tiles", role, addr,
                  static_cast<long long>(s->pitch));
        return true;
      }
    }
    problem("address 0x%08x is in no object of the batch", addr);
    return false;
  }

  // First and one-past-last byte a rectangle touches. Each row's first and
  // last pixel hold that row's extremes in either layout.
  static int64_t extent_start(const Surface &s, const Rect &r) {
    int64_t lo = s.offset(r.x1, r.y1);
    for (int y = r.y1 + 1; y < r.y2; y++)
      lo = std::min(lo, s.offset(r.x1, y));
    return lo;
  }
  static int64_t extent_end(const Surface &s, const Rect &r) {
    int64_t hi = s.offset(r.x2 - 1, r.y1);
    for (int y = r.y1 + 1; y < r.y2; y++)
      hi = std::max(hi, s.offset(r.x2 - 1, y));
    return hi + s.cpp;
  }

  bool covers(const Surface &s, const Rect &r) {
    if (extent_start(s, r) >= 0 && extent_end(s, r) <= s.size)
      return true;
    problem("blit rectangle (%d,%d)-(%d,%d) pitch %lld leaves its object", r.x1, r.y1, r.x2, r.y2,
            static_cast<long long>(s.pitch));
    return false;
  }

  static uint32_t write_mask(uint32_t header, int cpp) {
    if (cpp != 4)
      return 0xffffffffu;
    return ((header & kWriteAlpha) ? 0xff000000u : 0) | ((header & kWriteRgb) ? 0x00ffffffu : 0);
  }

  static void put(const Surface &s, int x, int y, uint8_t rop, uint32_t p, uint32_t src, uint32_t mask) {
    uint8_t *a = s.at(x, y);
    const uint32_t d = load(a, s.cpp);
    store(a, s.cpp, (d & ~mask) | (rop3(rop, p, src, d) & mask));
  }

  // Clips `r` to the clip rectangle when BR13 enables clipping; returns how
  // far the top-left corner moved.
  bool clip(uint32_t br13, Rect *r, int *dx, int *dy) {
    *dx = *dy = 0;
    if (!(br13 & kClipEnable))
      return true;
    if (!clip_valid_) {
      problem("clipping enabled without a clip rectangle");
      return false;
    }
    Rect c = {std::max(r->x1, clip_.x1), std::max(r->y1, clip_.y1), std::min(r->x2, clip_.x2),
              std::min(r->y2, clip_.y2)};
    *dx = c.x1 - r->x1;
    *dy = c.y1 - r->y1;
    *r = c;
    return true;
  }

  void blit(uint32_t h, size_t len) {
    const uint32_t op = (h >> 22) & 0x7f;
    const BlitShape *shape = nullptr;
    for (const BlitShape &b : kBlitShapes)
      if (b.opcode == op)
        shape = &b;
    if (!shape) {
      problem("unsupported 2D command 0x%08x", h);
      return;
    }
    if (len < shape->words) {
      problem("2D command 0x%08x is too short", h);
      return;
    }
    const uint32_t *w = run_.words + at_;
    switch (op) {
    case kXyColorBlt: color_blt(w); break;
    case kXySrcCopyBlt: src_copy_blt(w); break;
    case kXySetupBlt:
      setup_valid_ = true;
      memcpy(setup_, w, sizeof setup_);
      clip_ = rect_of(w[2], w[3]);
      clip_valid_ = true;
      break;
    case kXySetupClipBlt:
      clip_ = rect_of(w[1], w[2]);
      clip_valid_ = true;
      break;
    case kXyTextImmediateBlt: text_immediate_blt(w, len); break;
    }
  }

  void color_blt(const uint32_t *w) {
    const uint32_t br13 = w[1];
    const int cpp = cpp_of(br13);
    Rect r = rect_of(w[2], w[3]);
    int dx, dy;
    if (!clip(br13, &r, &dx, &dy) || r.empty())
      return;
    Surface dst;
    if (!surface("destination", w[4], br13, w[0] & kDstTiled, cpp, &dst) || !covers(dst, r))
      return;
    const uint8_t rop = (br13 >> 16) & 0xff;
    const uint32_t mask = write_mask(w[0], cpp);
    for (int y = r.y1; y < r.y2; y++)
      for (int x = r.x1; x < r.x2; x++)
        put(dst, x, y, rop, w[5], w[5], mask);
  }

  void src_copy_blt(const uint32_t *w) {
    const uint32_t br13 = w[1];
    const int cpp = cpp_of(br13);
    Rect r = rect_of(w[2], w[3]);
    int dx, dy;
    if (!clip(br13, &r, &dx, &dy) || r.empty())
      return;
    const int sx = lo16(w[5]) + dx, sy = hi16(w[5]) + dy;
    const Rect sr = {sx, sy, sx + (r.x2 - r.x1), sy + (r.y2 - r.y1)};
    Surface dst, src;
    if (!surface("destination", w[4], br13, w[0] & kDstTiled, cpp, &dst) || !covers(dst, r))
      return;
    if (!surface("source", w[7], w[6], w[0] & kSrcTiled, cpp, &src) || !covers(src, sr))
      return;
    // Within one object the source is read from a snapshot of its bytes, so
    // overlapping copies behave like memmove.
    std::vector<uint8_t> snapshot;
    if (src.mem == dst.mem) {
      const int64_t lo = extent_start(src, sr), hi = extent_end(src, sr);
      snapshot.assign(src.mem + lo, src.mem + hi);
      src.mem = snapshot.data();
      src.size = hi - lo;
      src.origin -= lo;
    }
    const uint8_t rop = (br13 >> 16) & 0xff;
    const uint32_t mask = write_mask(w[0], cpp);
    for (int y = 0; y < r.y2 - r.y1; y++)
      for (int x = 0; x < r.x2 - r.x1; x++) {
        const uint32_t s = load(src.at(sx + x, sy + y), cpp);
        put(dst, r.x1 + x, r.y1 + y, rop, s, s, mask);
      }
  }

  // Monochrome source expanded to the setup's colours, most significant bit
  // leftmost; byte-packed rows start on a byte boundary.
  void text_immediate_blt(const uint32_t *w, size_t len) {
    if (!setup_valid_) {
      problem("XY_TEXT_IMMEDIATE_BLT without XY_SETUP_BLT");
      return;
    }
    const uint32_t br13 = setup_[1];
    const int cpp = cpp_of(br13);
    const Rect full = rect_of(w[1], w[2]);
    if (full.empty())
      return;
    const int width = full.x2 - full.x1, height = full.y2 - full.y1;
    const bool byte_packed = w[0] & kBytePacked;
    const size_t row_bytes = (static_cast<size_t>(width) + 7) / 8;
    const size_t need = byte_packed ? row_bytes * height : (static_cast<size_t>(width) * height + 7) / 8;
    const size_t have = (len - 3) * 4;
    if (need > have) {
      problem("XY_TEXT_IMMEDIATE_BLT has %zu bytes of data, needs %zu", have, need);
      return;
    }
    Rect r = full;
    int dx, dy;
    if (!clip(br13, &r, &dx, &dy) || r.empty())
      return;
    Surface dst;
    if (!surface("destination", setup_[4], br13, setup_[0] & kDstTiled, cpp, &dst) || !covers(dst, r))
      return;
    const uint8_t *bits = reinterpret_cast<const uint8_t *>(w + 3);
    const uint8_t rop = (br13 >> 16) & 0xff;
    const uint32_t mask = write_mask(setup_[0], cpp);
    for (int y = r.y1; y < r.y2; y++)
      for (int x = r.x1; x < r.x2; x++) {
        const size_t row = y - full.y1, col = x - full.x1;
        const size_t bit = byte_packed ? row * row_bytes * 8 + col : row * width + col;
        const bool set = bits[bit / 8] & (0x80 >> (bit % 8));
        if (!set && (br13 & kTransparent))
          continue;
        const uint32_t s = set ? setup_[6] : setup_[5];
        put(dst, x, y, rop, s, s, mask);
      }
  }

  EngineRun &run_;
  std::unique_ptr<Gpu3d> gpu3d_;  // the 3D state of this batch
  size_t at_ = 0;
  uint32_t setup_[8] = {};
  bool setup_valid_ = false;
  Rect clip_ = {};
  bool clip_valid_ = false;
};

}  // namespace

void execute(EngineRun &run) { Engine(run).run(); }

}  // namespace vorn_i915sim
