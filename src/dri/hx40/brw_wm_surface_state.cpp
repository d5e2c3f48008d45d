// The pixel shader's surfaces: render targets, the fragment program's
// constant buffer and the textures, as SURFACE_STATEs in the batch, and the
// binding table that lists them; also the pull constants behind the
// constant surface. Shared by every generation.
#include <algorithm>
#include <cstring>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/hx40/brw_wm.h"
#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_mipmap_tree.h"
#include "dri/intel/intel_reg.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_tex.h"
#include "main/errors.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "program/prog_parameter.h"
#include "program/prog_statevars.h"
#include "program/program.h"

namespace {

// Kernel memory domains for the relocations: render targets are read and written through the
// render domain, textures and constants are read through the sampler domain.
constexpr uint32_t DOMAIN_RENDER = 0x2;
constexpr uint32_t DOMAIN_SAMPLER = 0x4;

using surface = PKT_SURFACE_STATE;

constexpr uint32_t SURFACE_1D = 0, SURFACE_2D = 1, SURFACE_3D = 2, SURFACE_CUBE = 3, SURFACE_NULL = 7;
constexpr uint32_t FORMAT_B8G8R8A8_UNORM = 0x0c0;

struct format_row {
  gl_texel_format format;
  uint32_t hw;
};

// ARGB8888 and XRGB8888 share one code here, so the surface itself does not protect the unused
// channel. Before generation 6, `brw_write_renderbuffer_surface` does that by disabling alpha
// writes when the framebuffer has no alpha bits.
constexpr format_row kRenderFormats[] = {
    {VORN_FORMAT_ARGB8888, 0x0c0}, {VORN_FORMAT_XRGB8888, 0x0c0}, {VORN_FORMAT_SARGB8, 0x0c1},
    {VORN_FORMAT_RGB565, 0x100},   {VORN_FORMAT_ARGB1555, 0x102}, {VORN_FORMAT_ARGB4444, 0x104},
    {VORN_FORMAT_A8, 0x144},       {VORN_FORMAT_R8, 0x140},       {VORN_FORMAT_RG88, 0x106},
    {VORN_FORMAT_R16, 0x10a},      {VORN_FORMAT_RG1616, 0x0cc},
};

// Unlike the render table, XRGB8888 has its own code here. Depth formats are absent because
// `translate_tex_format` handles them first.
constexpr format_row kTextureFormats[] = {
    {VORN_FORMAT_ARGB8888, 0x0c0},  {VORN_FORMAT_XRGB8888, 0x0e9},  {VORN_FORMAT_RGBA8888_REV, 0x0c7},
    {VORN_FORMAT_RGB888, 0x193},    {VORN_FORMAT_RGB565, 0x100},    {VORN_FORMAT_ARGB4444, 0x104},
    {VORN_FORMAT_ARGB1555, 0x102},  {VORN_FORMAT_AL88, 0x114},      {VORN_FORMAT_AL1616, 0x0df},
    {VORN_FORMAT_A8, 0x144},        {VORN_FORMAT_L8, 0x146},        {VORN_FORMAT_I8, 0x145},
    {VORN_FORMAT_YCBCR, 0x183},     {VORN_FORMAT_YCBCR_REV, 0x182}, {VORN_FORMAT_R8, 0x140},
    {VORN_FORMAT_RG88, 0x106},      {VORN_FORMAT_R16, 0x10a},       {VORN_FORMAT_RG1616, 0x0cc},
    {VORN_FORMAT_SARGB8, 0x0c1},    {VORN_FORMAT_SL8, 0x14c},       {VORN_FORMAT_SLA8, 0x118},
    {VORN_FORMAT_SRGB_DXT1, 0x18b}, {VORN_FORMAT_RGB_FXT1, 0x192},  {VORN_FORMAT_RGBA_FXT1, 0x192},
    {VORN_FORMAT_RGB_DXT1, 0x191},  {VORN_FORMAT_RGBA_DXT1, 0x186}, {VORN_FORMAT_RGBA_DXT3, 0x187},
    {VORN_FORMAT_RGBA_DXT5, 0x188}, {VORN_FORMAT_DUDV8, 0x107},     {VORN_FORMAT_SIGNED_RGBA8888_REV, 0x0c9},
};

// Depth textures read as intensity, alpha, red or luminance.
struct depth_format_row {
  gl_texel_format format;
  uint32_t intensity, alpha, red, luminance;
};
// The column comes from the texture's depth mode: Z16 read as GL_ALPHA gives 0x113, and as GL_RED
// gives 0x10a.
constexpr depth_format_row kDepthFormats[] = {
    {VORN_FORMAT_S8_Z24, 0x0e0, 0x0e2, 0x0d9, 0x0e1},
    {VORN_FORMAT_Z16, 0x111, 0x113, 0x10a, 0x112},
};

// Returns the first match and leaves `*hw` untouched on a miss, so callers set it to a fallback
// beforehand. The array reference lets one function walk tables of different lengths.
template <size_t N>
bool find_format(const format_row (&table)[N], gl_texel_format format, uint32_t *hw) {
  for (const format_row &row : table)
    if (row.format == format) {
      *hw = row.hw;
      return true;
    }
  return false;
}

// Depth formats are resolved first and depend on `depth_mode`; a mode other than intensity, alpha
// or red reads as luminance. For colour formats the mode is ignored.
uint32_t translate_tex_format(gl_context *ctx, gl_texel_format format, GLenum depth_mode) {
  for (const depth_format_row &row : kDepthFormats)
    if (row.format == format)
      return depth_mode == GL_INTENSITY ? row.intensity
             : depth_mode == GL_ALPHA   ? row.alpha
             : depth_mode == GL_RED     ? row.red
                                        : row.luminance;
  // The report does not end the translation: the lookup below still returns this format's table
  // code.
  if (format == VORN_FORMAT_RGBA8888_REV)
    _vorn_report_internal_problem(ctx, "unexpected format in hx40:translate_tex_format()");
  // A format missing from the table yields 0, with no report.
  uint32_t hw = 0;
  find_format(kTextureFormats, format, &hw);
  return hw;
}

// Y tiling sets both flags, X tiling just the first, and a linear surface neither.
uint32_t tiling_bits(uint32_t tiling) {
  return (tiling != INTEL_TILING_NONE ? intel_flag(surface::tiled) : 0) |
         (tiling == INTEL_TILING_Y ? intel_flag(surface::tile_walk_y) : 0);
}

// The fields hold sizes minus one, so 256 by 128 is packed as 255 and 127. Both sizes must be at
// least 1, since 0 - 1 would wrap around.
uint32_t size_bits(uint32_t width, uint32_t height) {
  return intel_pack(surface::width, width - 1) | intel_pack(surface::height, height - 1);
}

// A surface's six words into the batch at `index`; false (with the
// reference dropped) when the batch has no room for them.
bool emit_surface(brw_context_record *brw, const uint32_t words[6], drm_intel_bo **bo_ref, uint32_t *offset) {
  void *state = brw_alloc_indirect_state(brw, 6 * 4, 32, bo_ref, offset);
  if (!state) {
    // The binding table takes a held reference as the sign that a slot is filled, so dropping it
    // makes the slot read as empty.
    brw_release_bo(bo_ref);
    return false;
  }
  std::memcpy(state, words, 6 * 4);
  return true;
}

// `offset` is where the surface state starts inside `surface_bo`, and the address word is added to
// it in bytes. `delta` must equal what the caller added to the address in that word, or the
// address would change when the kernel rewrites it.
void surface_reloc(drm_intel_bo *surface_bo, uint32_t offset, drm_intel_bo *target, uint32_t delta,
                   uint32_t read_domain, uint32_t write_domain) {
  drm_intel_bo_emit_reloc(surface_bo, offset + 4 * surface::base_address.word, target, delta, read_domain,
                          write_domain);
}

// Call this only for an enabled unit, since the current texture is used without a null check. The
// surface state is written into the slot after `SURF_INDEX_TEXTURE0` that belongs to `unit`.
void write_texture_surface(brw_context_record *brw, unsigned unit) {
  gl_context *ctx = &brw->intel.ctx;
  const unsigned index = SURF_INDEX_TEXTURE0 + unit;
  gl_texture_record *tex = ctx->Texture.Unit[unit]._Current;
  const intel_miptree_record *mt = intel_texture_object(tex)->mt;
  const gl_tex_image_record *image = brw_base_tex_image(tex);
  // With no storage or no base image there is nothing to describe, so the slot is emptied instead
  // of keeping the surface of an earlier texture.
  if (!mt || !mt->region || !image) {
    brw_release_bo(&brw->surface_bos[index]);
    return;
  }
  const intel_region_record *region = mt->region;
  uint32_t type = SURFACE_1D;
  switch (tex->Target) {
  case GL_TEXTURE_2D:
  case GL_TEXTURE_RECTANGLE: type = SURFACE_2D; break;
  case GL_TEXTURE_3D: type = SURFACE_3D; break;
  case GL_TEXTURE_CUBE_MAP: type = SURFACE_CUBE; break;
  // Targets not listed keep the 1D type set above.
  default: break;
  }
  uint32_t words[6] = {};
  words[0] = intel_pack(surface::surface_type, type) |
             intel_pack(surface::surface_format, translate_tex_format(ctx, image->TexelFormat, tex->DepthTextureMode));
  // The six low bits enable all six cube faces.
  if (type == SURFACE_CUBE)
    words[0] |= intel_pack(surface::cube_face_enables, 0x3f);
  words[1] = uint32_t(region->bo->offset64);
  // The field counts the levels beyond the base one: base 0 and last 8 give 8. A last level below
  // the base is held at 0 rather than wrapping.
  words[2] = intel_pack(surface::mip_count, uint32_t(std::max(tex->_LevelLast - tex->LevelBase, 0))) |
             size_bits(uint32_t(image->Width), uint32_t(image->Height));
  // The region's pitch is in pixels and the field wants bytes minus one: 256 pixels of 4 bytes
  // give 1023.
  words[3] = intel_pack(surface::depth, uint32_t(image->Depth) - 1) |
             intel_pack(surface::pitch, region->pitch * region->cpp - 1) | tiling_bits(region->tiling);
  // The relocation names a place in the batch that exists only once the words have been stored
  // there.
  if (emit_surface(brw, words, &brw->surface_bos[index], &brw->surface_offsets[index]))
    surface_reloc(brw->surface_bos[index], brw->surface_offsets[index], region->bo, 0, DOMAIN_SAMPLER, 0);
}

const gl_program *current_fragment_program(const brw_context_record *brw) {
  return brw->intel.ctx.FragmentProgram._Current;
}

// The WM constant buffer's vec4 elements: its pulled floats, four an
// element.
uint32_t wm_constant_elements(uint32_t floats) { return (floats + 3) / 4; }

}  // namespace

// Describes one colour buffer in slot `unit`, or a null surface when it has no storage. `target`
// stays null in the second case, which later skips the relocation.
void brw_write_renderbuffer_surface(brw_context_record *brw, gl_renderbuffer_record *rb, unsigned unit) {
  gl_context *ctx = &brw->intel.ctx;
  intel_renderbuffer_record *irb = intel_renderbuffer(rb);
  const intel_region_record *region = irb ? irb->region : nullptr;
  uint32_t words[6] = {};
  drm_intel_bo *target = nullptr;
  uint32_t delta = 0;
  // A 1x1 null surface keeps the slot valid when no colour buffer is there. Its pitch is one pixel
  // of 4 bytes, stored minus one.
  if (!region) {
    words[0] =
        intel_pack(surface::surface_type, SURFACE_NULL) | intel_pack(surface::surface_format, FORMAT_B8G8R8A8_UNORM);
    words[2] = size_bits(1, 1);
    words[3] = intel_pack(surface::pitch, 4 - 1) | tiling_bits(INTEL_TILING_X);
  } else {
    uint32_t format = 0;
    // After the report, the surface is still written, with format 0.
    if (!find_format(kRenderFormats, gl_texel_format(rb->Format), &format))
      _vorn_report_internal_problem(ctx, "Bad renderbuffer format: %d\n", int(rb->Format));
    const uint32_t cpp = region->cpp;
    const uint32_t pitch_bytes = region->pitch * cpp;
    // Inside a tiled region the base must be a tile; the rest of the draw
    // offset goes to the surface's x and y offsets.
    uint32_t tile_w = 0, tile_h = 0;
    // An X tile is 512 bytes wide and 8 rows high, so at 4 bytes per pixel it spans 128 pixels. A
    // Y tile is 128 bytes by 32 rows, or 32 pixels across.
    if (region->tiling == INTEL_TILING_X) {
      tile_w = 512 / cpp;
      tile_h = 8;
    } else if (region->tiling == INTEL_TILING_Y) {
      tile_w = 128 / cpp;
      tile_h = 32;
    }
    if (tile_w) {
      // Whole tiles go into the base address, 4096 bytes for each one across. In an X-tiled region
      // of 4-byte pixels with a 1024-byte pitch, a draw offset of (136, 20) gives 1 * 4096 + 16 *
      // 1024 = 20480.
      delta = region->draw_x / tile_w * 4096 + region->draw_y / tile_h * tile_h * pitch_bytes;
      // The remainder inside the tile is stored in units of 4 pixels and 2 rows. For the offset
      // (136, 20) above, 8 pixels and 4 rows are left, so both fields become 2.
      words[5] = intel_pack(surface::x_offset, region->draw_x % tile_w / 4) |
                 intel_pack(surface::y_offset, region->draw_y % tile_h / 2);
    } else {
      // A linear region can start at any pixel: with a pitch of 256 pixels of 4 bytes, offset (10,
      // 2) gives (512 + 10) * 4 = 2088.
      delta = (region->pitch * region->draw_y + region->draw_x) * cpp;
    }
    target = region->bo;
    words[0] = intel_pack(surface::surface_type, SURFACE_2D) | intel_pack(surface::surface_format, format);
    // Before generation 6 the channel masks and the blend switch live in the surface state;
    // generation 6 takes them from the blocks built in `gen6_upload_blend_state`.
    if (brw->intel.gen < 6) {
      const uint8_t *mask = ctx->Color.ColorMask[unit];
      // Alpha writes are also off when the framebuffer has no alpha bits, so drawing cannot
      // disturb the unused channel of an XRGB buffer.
      const bool no_alpha = !ctx->DrawBuffer || ctx->DrawBuffer->Visual.alphaBits == 0;
      words[0] |= (mask[0] ? 0 : intel_flag(surface::write_disable_red)) |
                  (mask[1] ? 0 : intel_flag(surface::write_disable_green)) |
                  (mask[2] ? 0 : intel_flag(surface::write_disable_blue)) |
                  (mask[3] && !no_alpha ? 0 : intel_flag(surface::write_disable_alpha));
      // A logic op in effect overrides blending. `BlendEnabled` holds one bit per draw buffer.
      if (!ctx->Color.LogicOpInEffect && (ctx->Color.BlendEnabled >> unit & 1))
        words[0] |= intel_flag(surface::color_blend);
    }
    // The address already includes `delta`, and the relocation below passes the same value so that
    // a moved buffer keeps its draw offset.
    words[1] = uint32_t(target->offset64) + delta;
    words[2] = size_bits(rb->Width, rb->Height);
    words[3] = intel_pack(surface::pitch, pitch_bytes - 1) | tiling_bits(region->tiling);
  }
  if (emit_surface(brw, words, &brw->surface_bos[unit], &brw->surface_offsets[unit]) && target)
    surface_reloc(brw->surface_bos[unit], brw->surface_offsets[unit], target, delta, DOMAIN_RENDER, DOMAIN_RENDER);
}

// Writes a surface over `bo` and leaves its reference and offset in the caller's slot. Zero
// elements are treated as one, because the size is stored minus one.
void brw_write_constant_surface(brw_context_record *brw, drm_intel_bo *bo, uint32_t elements, drm_intel_bo **bo_ref,
                                uint32_t *out_offset) {
  // A buffer's size is split over the width, height and depth fields.
  const uint32_t last = std::max(elements, 1u) - 1;
  uint32_t words[6] = {};
  words[0] = intel_pack(surface::surface_type, 4) | intel_pack(surface::surface_format, 0);
  if (brw->intel.gen >= 6)
    words[0] |= intel_flag(surface::constant_buffer);
  words[1] = uint32_t(bo->offset64);
  // For 300 elements `last` is 299: the low seven bits give a width field of 43, and the rest
  // gives a height field of 2.
  words[2] = intel_pack(surface::width, last & 0x7f) | intel_pack(surface::height, last >> 7);
  words[3] = intel_pack(surface::depth, (last >> 20) & 0x7f) | intel_pack(surface::pitch, 16 * (last + 1) - 1);
  if (emit_surface(brw, words, bo_ref, out_offset))
    surface_reloc(*bo_ref, *out_offset, bo, 0, DOMAIN_SAMPLER, 0);
}

// Returns the 32 bits to store for one constant, in the form the shader expects for its `kind`. A
// null pointer gives 0.
uint32_t brw_convert_param(const float *value, uint32_t kind) {
  if (!value)
    return 0;
  const float v = *value;
  uint32_t bits;
  switch (kind) {
  case 1:  // signed integer
    // Converting an out-of-range float to an integer is undefined in C++, so NaN becomes 0 and the
    // rest is clamped first. The upper bound is the largest float below 2^31. For example, -3.7
    // truncates to -3, stored as 0xfffffffd.
    return uint32_t(v != v ? 0 : int32_t(std::clamp(v, -2147483648.0f, 2147483520.0f)));
  case 2:  // unsigned, through 64 bits as negative values wrap
    // -1.0 becomes 0xffffffff and 3e9 keeps its value, which a signed 32-bit step could not hold.
    // The limits keep the float inside the 64-bit range.
    return uint32_t(v != v ? 0 : int64_t(std::clamp(v, -9.2233715e18f, 9.2233715e18f)));
  case 3:  // boolean
    // NaN counts as true because it compares unequal to zero, while negative zero counts as false.
    return v != 0.0f ? 1u : 0u;
  default: std::memcpy(&bits, value, 4); return bits;
  }
}

// Refreshes the parameter values, then copies the pulled ones into a fresh buffer. Refreshing must
// come first, or the copy could pick up stale values.
void brw_prepare_wm_constants(brw_context_record *brw) {
  const gl_program *fp = current_fragment_program(brw);
  if (fp)
    brw_refresh_parameters(brw, fp->Parameters);
  const brw_wm_program_data *data = brw_wm_bound_program_data(brw);
  const uint32_t count = data ? data->pull_param_count : 0;
  // With nothing to pull, the old buffer is dropped, and the change is flagged only if there was
  // one, which avoids a needless surface update.
  if (count == 0) {
    if (!brw->wm_constant_bo)
      return;
    brw_release_bo(&brw->wm_constant_bo);
    brw->brw_dirty |= BRW_NEW_CONSTANT_BUFFER;
    return;
  }
  // A new buffer is used on each upload instead of overwriting the old one, whose contents earlier
  // batches may still be reading.
  brw_release_bo(&brw->wm_constant_bo);
  // Whole vec4 elements: the reads fetch 16 bytes at a time.
  const uint32_t floats = wm_constant_elements(count) * 4;
  // Five constants round up to two elements, so 8 floats and 32 bytes are allocated.
  brw->wm_constant_bo = drm_intel_bo_alloc(brw->intel.bufmgr, "WM const bo", uint64_t{floats} * 4, 64);
  // Allocation, mapping and a missing pointer share one failure path, which leaves no constant
  // buffer bound.
  if (!brw->wm_constant_bo || drm_intel_gem_bo_map_gtt(brw->wm_constant_bo) != 0 || !brw->wm_constant_bo->virt) {
    brw_release_bo(&brw->wm_constant_bo);
    brw_upload_failed(brw, "uploading fragment program constants");
  } else {
    auto *out = static_cast<uint32_t *>(brw->wm_constant_bo->virt);
    // The loop runs to the rounded size so that the tail of the last element is zero, not leftover
    // memory: with 5 constants, entries 5 to 7 are zeroed. Entries from `BRW_WM_MAX_PUSH` on are
    // zero too, which keeps the reads inside the parameter arrays.
    for (uint32_t i = 0; i < floats; i++)
      out[i] =
          i < count && i < BRW_WM_MAX_PUSH ? brw_convert_param(data->pull_params[i], data->pull_param_kinds[i]) : 0;
    drm_intel_gem_bo_unmap_gtt(brw->wm_constant_bo);
  }
  // Set after a failure too, so that `brw_emit_wm_constant_surface` stops pointing at the old
  // buffer.
  brw->brw_dirty |= BRW_NEW_CONSTANT_BUFFER;
}

// Keeps the constant slot in step with `wm_constant_bo`: it writes a surface when the buffer
// exists and empties the slot when it does not. If the slot was already empty it returns without
// flagging the binding table.
void brw_emit_wm_constant_surface(brw_context_record *brw) {
  const unsigned index = SURF_INDEX_FRAG_CONST_BUFFER;
  if (brw->wm_constant_bo) {
    const brw_wm_program_data *data = brw_wm_bound_program_data(brw);
    const uint32_t n = wm_constant_elements(data ? data->pull_param_count : 0);
    brw_write_constant_surface(brw, brw->wm_constant_bo, n, &brw->surface_bos[index], &brw->surface_offsets[index]);
  } else {
    if (!brw->surface_bos[index])
      return;
    brw_release_bo(&brw->surface_bos[index]);
  }
  brw->brw_dirty |= BRW_NEW_WM_SURFACES;
}

// Lists the buffers that the surfaces will point at for validation and works out how many binding
// table slots are in use. It reads `wm_constant_bo`, so `brw_prepare_wm_constants` has to run
// first.
void brw_prepare_wm_surfaces(brw_context_record *brw) {
  gl_context *ctx = &brw->intel.ctx;
  const gl_framebuffer_record *fb = ctx->DrawBuffer;
  const uint32_t buffers = fb ? std::min<uint32_t>(fb->DrawBufferCount, BRW_MAX_DRAW_BUFFERS) : 0;
  for (uint32_t i = 0; i < buffers; i++) {
    const intel_renderbuffer_record *irb = intel_renderbuffer(fb->DrawRenderbuffers[i]);
    if (irb && irb->region)
      brw_add_validated_bo(brw, irb->region->bo);
  }
  // This is the highest used slot plus one, not the number of surfaces, so gaps are counted. The
  // later assignments simply replace it, which relies on the slots being ordered as colour
  // buffers, constants, then textures. Unit 2 alone gives `SURF_INDEX_TEXTURE0` + 3.
  uint32_t count = buffers;
  if (brw->wm_constant_bo) {
    brw_add_validated_bo(brw, brw->wm_constant_bo);
    count = SURF_INDEX_FRAG_CONST_BUFFER + 1;
  }
  for (unsigned unit = 0; unit < BRW_MAX_TEX_UNIT; unit++) {
    if (!ctx->Texture.Unit[unit]._ReallyEnabled)
      continue;
    const intel_miptree_record *mt = intel_texture_object(ctx->Texture.Unit[unit]._Current)->mt;
    if (mt && mt->region)
      brw_add_validated_bo(brw, mt->region->bo);
    count = SURF_INDEX_TEXTURE0 + unit + 1;
  }
  // Flagged on a change only; the WM unit state has this count in its key and must then be
  // rebuilt.
  if (brw->wm_surface_count != count) {
    brw->wm_surface_count = count;
    brw->brw_dirty |= BRW_NEW_WM_SURFACE_COUNT;
  }
}

// Writes the colour buffer surfaces as well as the textures, then flags the binding table, which
// must be emitted afterwards to see the new offsets.
void brw_write_texture_surface(brw_context_record *brw) {
  gl_context *ctx = &brw->intel.ctx;
  gl_framebuffer_record *fb = ctx->DrawBuffer;
  const uint32_t buffers = fb ? std::min<uint32_t>(fb->DrawBufferCount, BRW_MAX_DRAW_BUFFERS) : 0;
  // With no draw buffers, slot 0 still gets a null surface.
  if (buffers == 0)
    brw_write_renderbuffer_surface(brw, nullptr, 0);
  for (uint32_t i = 0; i < buffers; i++)
    brw_write_renderbuffer_surface(brw, fb->DrawRenderbuffers[i], i);
  // Units that are off give up their reference, so the binding table does not list a texture used
  // earlier.
  for (unsigned unit = 0; unit < BRW_MAX_TEX_UNIT; unit++) {
    if (ctx->Texture.Unit[unit]._ReallyEnabled)
      write_texture_surface(brw, unit);
    else
      brw_release_bo(&brw->surface_bos[SURF_INDEX_TEXTURE0 + unit]);
  }
  brw->brw_dirty |= BRW_NEW_WM_SURFACES;
}

// Writes a table of the full fixed size, so a slot's index is the same whichever surfaces are
// present. The surfaces must be emitted before it.
void brw_emit_wm_binding_table(brw_context_record *brw) {
  auto *table = static_cast<uint32_t *>(brw_alloc_indirect_state(
      brw, BRW_MAX_SURFACES * 4, 32, &brw->wm_binding_table_bo, &brw->wm_binding_table_offset));
  if (!table) {
    brw_release_bo(&brw->wm_binding_table_bo);
    return;
  }
  // An entry is the surface state's offset, or 0 for an empty slot. The reference is tested
  // because the offset of a released surface is not cleared.
  for (unsigned i = 0; i < BRW_MAX_SURFACES; i++)
    table[i] = brw->surface_bos[i] ? brw->surface_offsets[i] : 0;
  brw->brw_dirty |= BRW_NEW_BINDING_TABLE;
}

// As the push constants, the pull constants follow the WM program's layout.
const brw_state_atom brw_wm_constants = {
    .core_mask = _NEW_PROGRAM_CONSTANTS,
    .brw_mask = BRW_NEW_FRAGMENT_PROGRAM,
    .cache_mask = CACHE_NEW_WM_PROG,
    .prepare = brw_prepare_wm_constants,
};
// The surface state lives in the batch, so a new batch needs it written again even when the
// constants are unchanged.
const brw_state_atom brw_wm_constant_surface = {
    .brw_mask = BRW_NEW_BATCH | BRW_NEW_CONSTANT_BUFFER,
    .emit = brw_emit_wm_constant_surface,
};
// Colour state is listed because surfaces before generation 6 carry the write masks and the blend
// switch.
const brw_state_atom brw_wm_surfaces = {
    .core_mask = _NEW_COLOR | _NEW_TEXTURE | _NEW_BUFFERS,
    .brw_mask = BRW_NEW_BATCH,
    .prepare = brw_prepare_wm_surfaces,
    .emit = brw_write_texture_surface,
};
// Both surface atoms raise BRW_NEW_WM_SURFACES while emitting, so this one has to come after them
// in the list.
const brw_state_atom brw_wm_binding_table = {
    .brw_mask = BRW_NEW_WM_SURFACES | BRW_NEW_BATCH,
    .emit = brw_emit_wm_binding_table,
};
