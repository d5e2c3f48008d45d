// The indirect state of the last batch, on stderr after its decoded
// commands (INTEL_DEBUG "bat"): binding table and surfaces, samplers, unit
// states and programs, viewports and the generation 6 colour-calculator
// blocks. Each block is read back by mapping its bo; fields come from the
// packet layouts.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "dri/hx40/brw_context.h"
#include "dri/intel/intel_reg.h"

namespace {

// Prints state blocks and programs to stderr, one line per dword or per row of four. Each dump
// function wraps a bo range in a mapped_block, which maps it for reading, cuts it to the bo's size
// and unmaps it on leaving scope; the line helpers then print the name, GPU address, raw value and
// decoded text. A bo that is null or cannot be mapped becomes an empty block, from which nothing
// is printed. brw_state_dump drives the sequence and picks the blocks by hardware generation.
__attribute__((format(printf, 5, 0))) void brw_dump_dword_vline(const char *name, const uint32_t *dwords, uint32_t gpu,
                                                                uint32_t index, const char *format, va_list args) {
  std::fprintf(stderr, "%8s: 0x%08x: 0x%08x: ", name, gpu + 4 * index, dwords[index]);
  std::vfprintf(stderr, format, args);
}

// A block of a bo mapped for reading: at most `bytes` from `offset`, cut at
// the end of the bo. Unmapped when it goes.
class mapped_block {
 public:
  mapped_block(drm_intel_bo *bo, uint32_t offset, uint32_t bytes) : bo_(bo) {
    // The offset test also protects the subtraction below, which would wrap for an offset past the
    // end. Clearing bo_ tells the destructor that there is nothing to unmap.
    if (!bo || offset >= bo->size || drm_intel_bo_map(bo, 0) != 0) {
      bo_ = nullptr;
      return;
    }
    words_ = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(bo->virt) + offset);
    // Counts whole dwords: 16 bytes asked for at offset 4088 of a 4096-byte bo leave 8, so the
    // count is 2.
    count_ = uint32_t(std::min<uint64_t>(bytes, bo->size - offset) / 4);
    gpu_ = uint32_t(bo->offset64 + offset);
  }
  ~mapped_block() {
    if (bo_)
      drm_intel_bo_unmap(bo_);
  }
  // A copy would unmap the same bo a second time.
  mapped_block(const mapped_block &) = delete;
  mapped_block &operator=(const mapped_block &) = delete;

  uint32_t count() const { return count_; }
  const uint32_t *words() const { return words_; }
  uint32_t gpu() const { return gpu_; }
  // Out-of-range fields read as 0. Callers evaluate these as arguments before line() has had the
  // chance to reject the index, so the check is needed here as well.
  uint32_t get(intel_field f) const { return f.word < count_ ? intel_get(f, words_) : 0; }
  float as_float(uint32_t index) const {
    // Copying the bytes reinterprets the dword as a float without breaking the aliasing rules.
    float f = 0;
    if (index < count_)
      std::memcpy(&f, &words_[index], sizeof f);
    return f;
  }

 private:
  drm_intel_bo *bo_;
  const uint32_t *words_ = nullptr;
  uint32_t count_ = 0;
  uint32_t gpu_ = 0;
};

__attribute__((format(printf, 4, 5))) void line(const char *name, const mapped_block &b, uint32_t index,
                                                const char *format, ...) {
  // Dwords beyond the block are dropped silently, so callers can list a full layout even when the
  // bo ends early.
  if (index >= b.count())
    return;
  va_list args;
  va_start(args, format);
  brw_dump_dword_vline(name, b.words(), b.gpu(), index, format, args);
  va_end(args);
}

// Dwords that hold one float each, with their texts (each with one %f).
void dump_floats(const char *name, const mapped_block &b, std::initializer_list<const char *> texts) {
  // The position of a text in the list is the index of its dword, so texts cannot be left out or
  // reordered.
  uint32_t i = 0;
  for (const char *text : texts) {
    const double value = b.as_float(i);
    line(name, b, i++, text, value);
  }
}

void dump_dwords(const char *name, const mapped_block &b) {
  for (uint32_t i = 0; i < b.count(); i++)
    brw_dump_dword_line(name, b.words(), b.gpu(), i, "dword %u\n", i);
}

const char *surface_type_name(uint32_t type) {
  // Indexed by the type field; the null entries hold places without a name. Type 4 gives BUFFER,
  // while 5 and anything above 7 give unknown.
  static const char *const kNames[] = {"1D", "2D", "3D", "CUBE", "BUFFER", nullptr, nullptr, "NULL"};
  return type < std::size(kNames) && kNames[type] ? kNames[type] : "unknown";
}

const char *surface_format_name(uint32_t format) {
  static const struct {
    uint32_t format;
    const char *name;
  } kNames[] = {
      {0x000, "r32g32b32a32_float"}, {0x0c0, "b8g8r8a8_unorm"}, {0x100, "b5g6r5_unorm"},
      {0x102, "b5g5r5a1_unorm"},     {0x104, "b4g4r4a4_unorm"},
  };
  for (const auto &row : kNames)
    if (row.format == format)
      return row.name;
  return "unknown";
}

// Yields just the prefix; the format texts complete it with "able", as in "write %sable".
const char *en_dis(uint32_t bit) { return bit ? "en" : "dis"; }

void dump_surface(const char *name, drm_intel_bo *bo, uint32_t offset) {
  using s = PKT_SURFACE_STATE;
  // The packet's length is in dwords, hence the factor 4 wherever a block is sized from a layout.
  const mapped_block b(bo, offset, 4 * s::most);
  line(name, b, 0, "%s %s\n", surface_type_name(b.get(s::surface_type)), surface_format_name(b.get(s::surface_format)));
  line(name, b, 1, "offset\n");
  // Width, height and pitch are printed one above the stored field, so a stored width of 639 reads
  // as 640.
  line(name, b, 2, "%dx%d size, %d mips\n", int(b.get(s::width) + 1), int(b.get(s::height) + 1),
       int(b.get(s::mip_count)));
  line(name, b, 3, "pitch %d, %stiled\n", int(b.get(s::pitch) + 1), b.get(s::tiled) ? "" : "not ");
  line(name, b, 4, "mip base %d\n", int(b.get(s::min_lod)));
  line(name, b, 5, "x,y offset: %d,%d\n", int(b.get(s::x_offset)), int(b.get(s::y_offset)));
}

// The surfaces through the binding table, which holds each surface's offset
// from the surface state base (the batch holding it).
void dump_wm_surfaces(brw_context_record *brw) {
  // Ends as the highest bound slot plus one, so gaps are kept: with slots 0 and 2 bound it is 3,
  // and slot 1 is reported as NULL.
  uint32_t count = 0;
  for (uint32_t i = 0; i < BRW_MAX_SURFACES; i++)
    if (brw->surface_bos[i])
      count = i + 1;
  uint32_t offsets[BRW_MAX_SURFACES] = {};
  {
    const mapped_block table(brw->wm_binding_table_bo, brw->wm_binding_table_offset, 4 * count);
    dump_dwords("WM bind", table);
    // The offsets are copied out because the table is unmapped at the end of this scope, before
    // the surfaces are mapped in turn.
    std::copy_n(table.words(), table.count(), offsets);
  }
  for (uint32_t i = 0; i < count; i++) {
    char name[20];
    std::snprintf(name, sizeof name, "WM SURF%u", i);
    if (!brw->surface_bos[i])
      std::fprintf(stderr, "%s: NULL\n", name);
    else
      dump_surface(name, brw->surface_bos[i], offsets[i]);
  }
}

// The unit's border colour block.
drm_intel_bo *border_color_bo(const brw_context_record *brw, unsigned unit) {
  // The sampler loop runs over 16 units whatever the size of this array; a unit beyond it gets
  // null, which prints no colour lines.
  return unit < BRW_MAX_TEX_UNIT ? brw->sampler_default_color_bos[unit] : nullptr;
}

void dump_samplers(brw_context_record *brw) {
  if (!brw->sampler_bo) {
    std::fprintf(stderr, "WM_SAMPLER: NULL\n");
    return;
  }
  const gl_context *ctx = &brw->intel.ctx;
  constexpr uint32_t kSamplerBytes = 4 * PKT_SAMPLER_STATE::most;
  for (unsigned i = 0; i < 16; i++) {
    char name[20];
    std::snprintf(name, sizeof name, "WM SAMP%u", i);
    // The sampler of a disabled unit is not read; its slot in the bo is still counted, as sampler
    // i sits at i times the sampler size.
    if (!ctx->Texture.Unit[i]._ReallyEnabled) {
      std::fprintf(stderr, "%s: disabled\n", name);
      continue;
    }
    {
      // The text merely labels these dwords; their contents appear as the raw hex value that
      // precedes it.
      const mapped_block b(brw->sampler_bo, kSamplerBytes * i, kSamplerBytes);
      line(name, b, 0, "filtering\n");
      line(name, b, 1, "wrapping, lod\n");
      line(name, b, 2, "default color pointer\n");
      line(name, b, 3, "chroma key, aniso\n");
    }
    std::snprintf(name, sizeof name, " WM SDC%u", i);
    const mapped_block sdc(border_color_bo(brw, i), 0, 16);
    line(name, sdc, 0, "r\n");
    line(name, sdc, 1, "g\n");
    line(name, sdc, 2, "b\n");
    line(name, sdc, 3, "a\n");
  }
}

void dump_sf_viewport(drm_intel_bo *bo) {
  if (!bo)
    return;
  using vp = PKT_SF_VIEWPORT;
  const mapped_block b(bo, 0, 4 * vp::most);
  // The first six dwords are the transform as floats. The scissor corners are packed fields
  // instead, so they are decoded through the layout and printed against the dword that holds them.
  dump_floats("SF VP", b, {"m00 = %f\n", "m11 = %f\n", "m22 = %f\n", "m30 = %f\n", "m31 = %f\n", "m32 = %f\n"});
  line("SF VP", b, vp::scissor_min_x.word, "top left = %d,%d\n", int(b.get(vp::scissor_min_x)),
       int(b.get(vp::scissor_min_y)));
  line("SF VP", b, vp::scissor_max_x.word, "bottom right = %d,%d\n", int(b.get(vp::scissor_max_x)),
       int(b.get(vp::scissor_max_y)));
}

void dump_cc_viewport(drm_intel_bo *bo) {
  if (bo)
    dump_floats("CC VP", mapped_block(bo, 0, 8), {"min_depth = %f\n", "max_depth = %f\n"});
}

// Blocks without a bo are skipped, so a partly built state can still be dumped.
void dump_gen6_blocks(brw_context_record *brw) {
  if (brw->clip_viewport_bo)
    dump_floats("CLIP VP", mapped_block(brw->clip_viewport_bo, 0, 16),
                {"xmin = %f\n", "xmax = %f\n", "ymin = %f\n", "ymax = %f\n"});
  if (brw->depth_stencil_state_bo) {
    using ds = PKT_DEPTH_STENCIL_STATE;
    const mapped_block b(brw->depth_stencil_state_bo, 0, 4 * ds::most);
    line("DEPTH STENCIL", b, 0, "stencil %sable, func %d, write %sable\n", en_dis(b.get(ds::stencil_enable)),
         int(b.get(ds::stencil_func)), en_dis(b.get(ds::stencil_write_enable)));
    line("DEPTH STENCIL", b, 1, "stencil test mask 0x%x, write mask 0x%x\n", b.get(ds::stencil_test_mask),
         b.get(ds::stencil_write_mask));
    line("DEPTH STENCIL", b, 2, "depth test %sable, func %d, write %sable\n", en_dis(b.get(ds::depth_test_enable)),
         int(b.get(ds::depth_func)), en_dis(b.get(ds::depth_write_enable)));
  }
  if (brw->color_calc_state_bo) {
    using cc = PKT_COLOR_CALC_STATE;
    const mapped_block b(brw->color_calc_state_bo, 0, 4 * cc::most);
    line("CC", b, 0, "alpha test format %s, round disable %d, stencil ref %d,bf stencil ref %d\n",
         b.get(cc::alpha_test_float) ? "FLOAT32" : "UNORM8", int(b.get(cc::round_disable)), int(b.get(cc::stencil_ref)),
         int(b.get(cc::back_stencil_ref)));
    line("CC", b, 1, "\n");
    const char *const texts[] = {"constant red %f\n", "constant green %f\n", "constant blue %f\n",
                                 "constant alpha %f\n"};
    // Runs parallel to the texts above: entry i of one describes entry i of the other, and the
    // field supplies the dword index.
    const intel_field constants[] = {cc::constant_red, cc::constant_green, cc::constant_blue, cc::constant_alpha};
    for (size_t i = 0; i < std::size(constants); i++)
      line("CC", b, constants[i].word, texts[i], double(b.as_float(constants[i].word)));
  }
  if (brw->blend_state_bo) {
    const mapped_block b(brw->blend_state_bo, 0, 4 * PKT_BLEND_STATE::most);
    line("BLEND", b, 0, "\n");
    line("BLEND", b, 1, "\n");
  }
}

}  // namespace

// Open to callers outside this file. There is no bounds check, so the index must lie within the
// dwords passed.
void brw_dump_dword_line(const char *name, const uint32_t *dwords, uint32_t gpu, uint32_t index, const char *format,
                         ...) {
  va_list args;
  va_start(args, format);
  brw_dump_dword_vline(name, dwords, gpu, index, format, args);
  va_end(args);
}

void brw_dump_dwords(const char *name, drm_intel_bo *bo, uint32_t offset, uint32_t bytes) {
  dump_dwords(name, mapped_block(bo, offset, bytes));
}

void brw_dump_program(const char *name, drm_intel_bo *bo) {
  // The size is read here before the block's own null check, hence the test on bo.
  const mapped_block b(bo, 0, bo ? uint32_t(bo->size) : 0);
  // Prints rows of 16 bytes; a remainder shorter than a row is left out.
  for (uint32_t i = 0; i + 4 <= b.count(); i += 4) {
    const uint32_t *row = b.words() + i;
    std::fprintf(stderr, "%8s: 0x%08x: 0x%08x 0x%08x 0x%08x 0x%08x\n", name, b.gpu() + 4 * i, row[0], row[1], row[2],
                 row[3]);
    // An all-zero row ends the listing after being printed itself, which avoids dumping the unused
    // rest of a larger bo.
    if ((row[0] | row[1] | row[2] | row[3]) == 0)
      break;
  }
}

// Programs and the SF and CC viewports are dumped for all generations. Unit state blocks are read
// before generation 6 only; from there on the separate blend, depth-stencil and colour-calculator
// blocks take the place of the CC unit.
void brw_state_dump(brw_context_record *brw) {
  const bool gen45 = brw->intel.gen < 6;
  dump_wm_surfaces(brw);
  dump_samplers(brw);
  // Unit states and their programs, in pipeline order.
  struct unit {
    const char *name, *prog_name;
    drm_intel_bo *state, *program;
    uint32_t bytes;
  } const units[] = {
      {"VS", "VS prog", brw->vs_unit_bo, brw->vs_program_bo, 4 * PKT_VS_UNIT_STATE::most},
      {"GS", "GS prog", brw->gs_unit_bo, brw->gs_program_bo, 4 * PKT_GS_UNIT_STATE::most},
      {"CLIP", "CLIP prog", brw->clip_unit_bo, brw->clip_program_bo, 4 * PKT_CLIP_UNIT_STATE::most},
      {"SF", "SF prog", brw->sf_unit_bo, brw->sf_program_bo, 4 * PKT_SF_UNIT_STATE::most},
  };
  // A stage without a state or program bo needs no test here, since a null bo prints nothing.
  for (const unit &u : units) {
    if (gen45)
      brw_dump_dwords(u.name, u.state, 0, u.bytes);
    brw_dump_program(u.prog_name, u.program);
  }
  dump_sf_viewport(brw->sf_viewport_bo);
  if (gen45)
    brw_dump_dwords("WM", brw->wm_unit_bo, 0, 4 * PKT_WM_UNIT_STATE::most);
  brw_dump_program("WM prog", brw->wm_program_bo);
  dump_cc_viewport(brw->cc_viewport_bo);
  if (gen45)
    brw_dump_dwords("CC", brw->cc_unit_bo, brw->cc_unit_offset, 4 * PKT_CC_UNIT_STATE::most);
  else
    dump_gen6_blocks(brw);
}
