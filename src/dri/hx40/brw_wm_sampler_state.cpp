// Sampler states and border colours of the enabled texture units, shared by
// every generation: one 16-entry SAMPLER_STATE array in the state cache,
// keyed by the sampling parameters of the units in use, with each unit's
// border colour in its own cached block.
#include <bit>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_state.h"
#include "dri/intel/intel_reg.h"
#include "dri/intel/intel_state.h"
#include "main/errors.h"
#include "main/texobj.h"
#include "main/teximage.h"
#include "util/imports.h"

namespace {

constexpr uint32_t DOMAIN_SAMPLER = 0x4;
constexpr uint32_t SAMPLER_STATE_SIZE = 16;

// What one unit's SAMPLER_STATE is made of; all zero for a unit that is off.
struct sampler_unit_key {
  GLenum target;
  GLenum wrap_r, wrap_s, wrap_t;
  float max_lod, min_lod;
  float lod_bias;
  float max_aniso;
  GLenum min_filter, mag_filter;
  GLenum compare_mode, compare_func;
  uint8_t seamless_cube_map;
};
// Twelve 4-byte fields, one byte and three bytes of padding make 52. Keys are compared as raw
// memory, so that padding has to be zero.
static_assert(sizeof(sampler_unit_key) == 13 * 4);

// The count comes first so that a prefix of the struct, the count and the units in use, can serve
// as the cache key.
struct sampler_array_key {
  uint32_t sampler_count;
  sampler_unit_key units[BRW_MAX_TEX_UNIT];
};

using sampler = PKT_SAMPLER_STATE;

// Round half away from zero, as the border colour's fixed-point classes want.
uint32_t scaled_unorm16(float value) {
  // Clamps to 0..1; a NaN fails the comparison and gives 0. For example 0.5 scales to 32767.5 and
  // rounds to 32768.
  return value >= 0.0f ? uint32_t(std::lround(std::min(value, 1.0f) * 65535.0f)) : 0u;
}
uint32_t scaled_snorm(float value, float scale, uint32_t mask) {
  // Below -1, and for NaN, the result is -scale. With scale 127, -0.5 gives -63.5, rounds to -64
  // and is masked to 0xc0.
  const int32_t v = value >= -1.0f ? int32_t(std::lround(std::min(value, 1.0f) * scale)) : -int32_t(scale);
  return uint32_t(v) & mask;
}

struct filter_row {
  GLenum gl;
  uint32_t min_filter, mip_filter;
};
// In the mip column 0 is no mipmapping, 1 the nearest level and 3 a blend between levels.
constexpr filter_row kMinFilters[] = {
    {GL_NEAREST, 0, 0},
    {GL_LINEAR, 1, 0},
    {GL_NEAREST_MIPMAP_NEAREST, 0, 1},
    {GL_LINEAR_MIPMAP_NEAREST, 1, 1},
    {GL_NEAREST_MIPMAP_LINEAR, 0, 3},
    {GL_LINEAR_MIPMAP_LINEAR, 1, 3},
};

constexpr uint32_t WRAP = 0, MIRROR = 1, CLAMP = 2, CUBE = 3, CLAMP_BORDER = 4;
constexpr uint32_t FILTER_ANISOTROPIC = 2;

// GL_CLAMP has no mode of its own here: it reaches the border colour when the filter blends it in,
// and otherwise acts as clamp to edge.
uint32_t translate_wrap(GLenum wrap, bool clamp_to_border) {
  switch (wrap) {
  case GL_MIRRORED_REPEAT: return MIRROR;
  case GL_CLAMP: return clamp_to_border ? CLAMP_BORDER : CLAMP;
  case GL_CLAMP_TO_EDGE: return CLAMP;
  case GL_CLAMP_TO_BORDER: return CLAMP_BORDER;
  default: return WRAP;  // GL_REPEAT and anything unknown
  }
}

// LOD limits are unsigned 4.6 fixed point, the bias signed 4.6. A NaN
// (which glTexParameterf lets through) counts as 0.
float clamp_lod(float value, float low, float high) { return value == value ? std::clamp(value, low, high) : 0.0f; }
// A LOD of 1.5 becomes 96, and the upper limit of 13 becomes 832.
uint32_t lod_fixed(float lod) { return uint32_t(clamp_lod(lod, 0.0f, 13.0f) * 64.0f); }
// The value passes through int32_t because converting a negative float straight to unsigned is
// undefined; -1.5 becomes -96 in two's complement.
uint32_t lod_bias_fixed(float bias) { return uint32_t(int32_t(clamp_lod(bias, -16.0f, 15.0f) * 64.0f)); }

// The unit must be enabled, since _Current is dereferenced unchecked; brw_prepare_samplers skips
// units that are off.
void fill_unit_key(const gl_context *ctx, unsigned unit, sampler_unit_key *key) {
  const gl_texture_record *tex = ctx->Texture.Unit[unit]._Current;
  key->target = tex->Target;
  key->wrap_r = tex->WrapModeR;
  key->wrap_s = tex->WrapModeS;
  key->wrap_t = tex->WrapModeT;
  key->max_lod = tex->LodMax;
  key->min_lod = tex->LodMin;
  // The texture's bias and the unit's add up, and the sum is clamped later, when it is converted
  // to fixed point.
  key->lod_bias = tex->LodBias + ctx->Texture.Unit[unit].LodBias;
  key->max_aniso = tex->AnisotropyMax;
  key->min_filter = tex->MinifyFilter;
  key->mag_filter = tex->MagnifyFilter;
  key->compare_mode = tex->CompareMode;
  key->compare_func = tex->CompareFunc;
  // Stored for cube maps alone, so switching seamless filtering does not change the keys of other
  // textures.
  key->seamless_cube_map = tex->Target == GL_TEXTURE_CUBE_MAP ? ctx->Texture.CubeMapSeamless : 0;
}

void fill_sampler_state(const brw_context_record *brw, const sampler_unit_key &key, drm_intel_bo *border_bo,
                        uint32_t ss[4]) {
  // A minification filter missing from the table leaves these zeros, which is nearest without
  // mipmaps.
  uint32_t min_filter = 0, mip_filter = 0, mag_filter = 0, aniso = 0;
  for (const filter_row &row : kMinFilters)
    if (row.gl == key.min_filter) {
      min_filter = row.min_filter;
      mip_filter = row.mip_filter;
    }
  // Anisotropy replaces both the min and mag filter but keeps the mip filter. The ratio goes in
  // steps of two from 2: a maximum of 4 gives 1, and 16 gives 7, the cap.
  if (key.max_aniso > 1.0f) {
    min_filter = mag_filter = FILTER_ANISOTROPIC;
    if (key.max_aniso > 2.0f)
      aniso = uint32_t(std::min((key.max_aniso - 2.0f) * 0.5f, 7.0f));
  } else {
    mag_filter = key.mag_filter == GL_LINEAR ? 1 : 0;
  }

  const bool border = brw_clamp_blends_border(key.min_filter, key.mag_filter, key.max_aniso);
  uint32_t wrap_r = translate_wrap(key.wrap_r, border), wrap_s = translate_wrap(key.wrap_s, border),
           wrap_t = translate_wrap(key.wrap_t, border);
  if (key.target == GL_TEXTURE_CUBE_MAP) {
    // Seamless filtering reads across faces; nearest filtering never does.
    const bool seamless = key.seamless_cube_map && (key.min_filter != GL_NEAREST || key.mag_filter != GL_NEAREST);
    // Cube maps ignore the texture's own wrap modes on all three axes.
    wrap_r = wrap_s = wrap_t = seamless ? CUBE : CLAMP;
  } else if (key.target == GL_TEXTURE_1D) {
    wrap_t = WRAP;
  }

  ss[0] = intel_flag(sampler::lod_preclamp) | intel_pack(sampler::base_level, 0) |
          intel_pack(sampler::mip_filter, mip_filter) | intel_pack(sampler::mag_filter, mag_filter) |
          intel_pack(sampler::min_filter, min_filter) | intel_pack(sampler::lod_bias, lod_bias_fixed(key.lod_bias));
  if (brw->intel.gen >= 6 && min_filter != mag_filter)
    ss[0] |= intel_flag(sampler::min_mag_neq);
  // With comparison off the shadow function field stays 0.
  if (key.compare_mode == GL_COMPARE_R_TO_TEXTURE)
    ss[0] |= intel_pack(sampler::shadow_function, uint32_t(intel_translate_shadow_compare_func(key.compare_func)));
  ss[1] = intel_pack(sampler::min_lod, lod_fixed(key.min_lod)) | intel_pack(sampler::max_lod, lod_fixed(key.max_lod)) |
          intel_pack(sampler::wrap_s, wrap_s) | intel_pack(sampler::wrap_t, wrap_t) |
          intel_pack(sampler::wrap_r, wrap_r);
  // This is the buffer's address as last known; the relocation brw_prepare_samplers emits after
  // the upload lets the kernel correct it if the buffer moves.
  ss[2] = intel_pack_address(sampler::border_color, uint32_t(border_bo->offset64));
  ss[3] = intel_pack(sampler::max_aniso, aniso);
}

// The border colour of a unit's texture in its base format, as a texel of
// that format reads: the sampler returns the block as stored, whatever
// channels the surface format has. Depth textures repeat depth.
void border_color_of(const gl_texture_record *tex, float color[4]) {
  const gl_tex_image_record *base = brw_base_tex_image(tex);
  const float *b = tex->BorderColor;
  // A texture without a base image is treated as RGBA, so its border colour is copied unchanged.
  switch (base ? base->_BaseFormat : GLenum(GL_RGBA)) {
  case GL_DEPTH_COMPONENT:
  case GL_INTENSITY: std::fill(color, color + 4, b[0]); break;
  case GL_LUMINANCE: color[0] = color[1] = color[2] = b[0], color[3] = 1.0f; break;
  case GL_LUMINANCE_ALPHA: color[0] = color[1] = color[2] = b[0], color[3] = b[3]; break;
  case GL_ALPHA: color[0] = color[1] = color[2] = 0.0f, color[3] = b[3]; break;
  case GL_RGB: std::copy(b, b + 3, color), color[3] = 1.0f; break;
  case GL_RG: color[0] = b[0], color[1] = b[1], color[2] = 0.0f, color[3] = 1.0f; break;
  case GL_RED: color[0] = b[0], color[1] = color[2] = 0.0f, color[3] = 1.0f; break;
  default: std::copy(b, b + 4, color); break;
  }
}

}  // namespace

// Tells whether a lookup at the edge mixes in border texels, which decides how GL_CLAMP is
// translated. Anisotropy above 1 counts as blending; otherwise both filters must be linear within
// a level, so GL_NEAREST_MIPMAP_LINEAR does not qualify.
bool brw_clamp_blends_border(GLenum min_filter, GLenum mag_filter, float max_aniso) {
  if (max_aniso > 1.0f)
    return true;
  return mag_filter == GL_LINEAR &&
         (min_filter == GL_LINEAR || min_filter == GL_LINEAR_MIPMAP_NEAREST || min_filter == GL_LINEAR_MIPMAP_LINEAR);
}

// Works on the float's bits: a set sign bit gives 0, even for -0.0, and anything from 255/256 up,
// infinity included, gives 255.
uint32_t brw_float_to_ubyte(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  if (bits & 0x80000000u)
    return 0;
  if (bits >= 0x3f7f0000u)
    return 255;
  // Near 32768 a float's last mantissa bit is worth 1/256, so adding 32768 to value * 255/256
  // leaves value * 255, rounded, in the low byte. For 0.5 that is 127.5, a tie that rounds to the
  // even 128.
  return std::bit_cast<uint32_t>(value * 0.99609375f + 32768.0f) & 0xff;
}

// Null when the base level is out of range or has no image; the sign is tested before the cast to
// unsigned.
const gl_tex_image_record *brw_base_tex_image(const gl_texture_record *tex) {
  return tex->LevelBase >= 0 && uint32_t(tex->LevelBase) < MAX_TEXTURE_LEVELS ? tex->Image[0][tex->LevelBase] : nullptr;
}

// Generation 4 takes four plain floats. Otherwise the block holds each channel in six encodings
// side by side, from unsigned byte to float. The caller owns the returned buffer and must handle
// null.
drm_intel_bo *brw_sampler_default_color(brw_context_record *brw, const float color[4]) {
  if (brw->intel.gen == 4) {
    using block = PKT_SAMPLER_DEFAULT_COLOR;
    uint32_t words[4] = {};
    words[block::red.word] = std::bit_cast<uint32_t>(color[0]);
    words[block::green.word] = std::bit_cast<uint32_t>(color[1]);
    words[block::blue.word] = std::bit_cast<uint32_t>(color[2]);
    words[block::alpha.word] = std::bit_cast<uint32_t>(color[3]);
    return brw_state_cache_upload_struct(&brw->state_cache, BRW_SAMPLER_DEFAULT_COLOR, words, sizeof words);
  }
  using block = PKT_SAMPLER_DEFAULT_COLOR_GEN5;
  struct channel_fields {
    intel_field ub, f, hf, us, s, b;
  };
  constexpr channel_fields kChannels[4] = {
      {block::ub_red, block::red, block::hf_red, block::us_red, block::s_red, block::b_red},
      {block::ub_green, block::green, block::hf_green, block::us_green, block::s_green, block::b_green},
      {block::ub_blue, block::blue, block::hf_blue, block::us_blue, block::s_blue, block::b_blue},
      {block::ub_alpha, block::alpha, block::hf_alpha, block::us_alpha, block::s_alpha, block::b_alpha},
  };
  uint32_t words[12] = {};
  for (unsigned c = 0; c < 4; c++) {
    const channel_fields &f = kChannels[c];
    // Narrow fields of several channels share a dword, so they are ORed into words that start at
    // zero.
    words[f.ub.word] |= intel_pack(f.ub, brw_float_to_ubyte(color[c]));
    words[f.f.word] |= intel_pack(f.f, std::bit_cast<uint32_t>(color[c]));
    words[f.hf.word] |= intel_pack(f.hf, _vorn_half_from_float(color[c]));
    words[f.us.word] |= intel_pack(f.us, scaled_unorm16(color[c]));
    words[f.s.word] |= intel_pack(f.s, scaled_snorm(color[c], 32767.0f, 0xffff));
    words[f.b.word] |= intel_pack(f.b, scaled_snorm(color[c], 127.0f, 0xff));
  }
  return brw_state_cache_upload_struct(&brw->state_cache, BRW_SAMPLER_DEFAULT_COLOR, words, sizeof words);
}

void brw_prepare_samplers(brw_context_record *brw) {
  gl_context *ctx = &brw->intel.ctx;
  sampler_array_key key;
  std::memset(&key, 0, sizeof key);  // padding too: the key is hashed whole

  for (unsigned unit = 0; unit < BRW_MAX_TEX_UNIT; unit++) {
    if (!ctx->Texture.Unit[unit]._ReallyEnabled)
      continue;
    const gl_texture_record *tex = ctx->Texture.Unit[unit]._Current;
    fill_unit_key(ctx, unit, &key.units[unit]);
    float color[4];
    border_color_of(tex, color);
    // The unit's previous border buffer is released before its pointer is overwritten, or that
    // reference would leak.
    brw_release_bo(&brw->sampler_default_color_bos[unit]);
    brw->sampler_default_color_bos[unit] = brw_sampler_default_color(brw, color);
    if (!brw->sampler_default_color_bos[unit]) {
      brw_upload_failed(brw, "uploading a texture border colour");
      // A failed unit goes back to the all-zero key of a unit that is off, and sampler_count does
      // not grow for it.
      key.units[unit] = sampler_unit_key{};
      continue;
    }
    // This is the highest unit in use plus one, not how many are in use: with units 0 and 3
    // enabled it is 4, and the gaps stay zero.
    key.sampler_count = unit + 1;
  }

  if (brw->sampler_count != key.sampler_count) {
    brw->sampler_count = key.sampler_count;
    brw->cache_dirty |= CACHE_NEW_SAMPLER;
  }
  brw_release_bo(&brw->sampler_bo);
  if (key.sampler_count == 0)
    return;

  // Units past the count keep their old border colours, but only those of
  // the units in use belong to the key.
  drm_intel_bo *border_bos[BRW_MAX_TEX_UNIT] = {};
  for (unsigned unit = 0; unit < key.sampler_count; unit++)
    if (ctx->Texture.Unit[unit]._ReallyEnabled)
      border_bos[unit] = brw->sampler_default_color_bos[unit];
  // Units past the count stay out of the key: two samplers make 4 + 2 * 52 = 108 bytes.
  const uint32_t key_size = sizeof key.sampler_count + key.sampler_count * sizeof(sampler_unit_key);
  // The border buffers take part in the lookup because the states contain their addresses; equal
  // sampling parameters with another border colour need another array.
  brw->sampler_bo =
      brw_state_cache_find(&brw->state_cache, BRW_SAMPLER, &key, key_size, border_bos, key.sampler_count, nullptr);
  if (brw->sampler_bo)
    return;

  // The array is uploaded at full size whatever the count, with zeros for units that are off.
  uint32_t states[BRW_MAX_TEX_UNIT][4] = {};
  for (unsigned unit = 0; unit < key.sampler_count; unit++)
    if (border_bos[unit])
      fill_sampler_state(brw, key.units[unit], border_bos[unit], states[unit]);
  brw->sampler_bo = brw_state_cache_upload_simple(&brw->state_cache, BRW_SAMPLER, &key, key_size, border_bos,
                                                  key.sampler_count, states, sizeof states);
  if (!brw->sampler_bo) {
    brw_upload_failed(brw, "uploading sampler state");
    return;
  }
  // Needed just after a fresh upload, since a cached array already has its relocations. Each one
  // points at the border colour dword of its unit's 16-byte state.
  for (unsigned unit = 0; unit < key.sampler_count; unit++)
    if (border_bos[unit])
      drm_intel_bo_emit_reloc(brw->sampler_bo, SAMPLER_STATE_SIZE * unit + 4 * sampler::border_color.word,
                              border_bos[unit], 0, DOMAIN_SAMPLER, 0);
}

// Runs again when texture state changes, which covers the parameters the key is built from.
const brw_state_atom brw_samplers = {.core_mask = _NEW_TEXTURE, .prepare = brw_prepare_samplers};
