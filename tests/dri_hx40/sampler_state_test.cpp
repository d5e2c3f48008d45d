// Sampler states and border colours, read back from the bos the sampler
// atom leaves for the WM unit, field by field, for the GL texture state
// that produced them; relocations as the device applied them.
#include <cmath>
#include <cstring>
#include <limits>

#include "surface_state_fixture.h"

namespace brw_test {
namespace {

using S = PKT_SAMPLER_STATE;

// Checks the sampler atom by setting GL texture fields, running brw_prepare_samplers and decoding
// the buffers it leaves on brw. A test binds a texture to a unit, edits the record bind returns,
// then prepares; the helpers copy the sampler array or a unit's border colour block into words,
// from which intel_get extracts fields. The prepare has to come after every edit, since the
// helpers read whatever bo brw currently points to. Several tests loop over a table, reusing one
// context, so each row sets all the inputs its expectations depend on.
class SamplerState : public TextureStateTest {
 protected:
  // The 16 SAMPLER_STATEs of the current array, 4 words each.
  std::vector<uint32_t> sampler_words() {
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. With a null bo the failure is recorded and the caller gets 64 zero words,
    // so later indexing stays in range.
    EXPECT_NE(brw->sampler_bo, nullptr);
    std::vector<uint32_t> words(64);
    if (brw->sampler_bo) {
      const std::vector<uint8_t> bytes = read_bo(brw->sampler_bo, 256);
      std::memcpy(words.data(), bytes.data(), 256);
    }
    return words;
  }
  // Unit 0's sampler after the prepare.
  std::vector<uint32_t> unit0_sampler() {
    // Runs the prepare itself, so callers only edit the texture first. The copy holds words 0 to 3
    // of the array and stays valid after later prepares replace the bo.
    brw_prepare_samplers(brw);
    std::vector<uint32_t> all = sampler_words();
    return {all.begin(), all.begin() + 4};
  }
  // count is in 32-bit words, so 12 words read 48 bytes. Unlike sampler_words this has no null
  // check: callers assert that the unit's border bo exists before calling.
  std::vector<uint32_t> border_words(unsigned unit, size_t count) {
    std::vector<uint32_t> words(count);
    const std::vector<uint8_t> bytes = read_bo(brw->sampler_default_color_bos[unit], count * 4);
    std::memcpy(words.data(), bytes.data(), count * 4);
    return words;
  }
  // Copies the bit pattern, so colour channels are compared exactly, as stored words and without a
  // tolerance: 1.0f becomes 0x3f800000.
  static uint32_t bits_of(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
  }
};

// Repeats each test for every chip in kBrwChips; where the expected layout or bits differ, the
// tests branch on gen().
INSTANTIATE_TEST_SUITE_P(Chips, SamplerState, ::testing::ValuesIn(kBrwChips), brw_chip_name);

// Units 0 and 3 are bound with a gap between them. The count is the highest used unit plus one, so
// it is 4 rather than 2, and the gap keeps its place in the array.
TEST_P(SamplerState, CountGapsAndBorderRelocations) {
  bind(0, {});
  bind(3, {});
  // Cleared after the binds so that the flag checked below can only come from this prepare.
  brw->cache_dirty = 0;
  brw_prepare_samplers(brw);
  EXPECT_EQ(brw->sampler_count, 4u);
  EXPECT_TRUE(brw->cache_dirty & CACHE_NEW_SAMPLER);
  const std::vector<uint32_t> words = sampler_words();
  // A state is 4 words, so words 4 to 11 are entries 1 and 2, and unit 3 starts at word 12.
  for (unsigned i = 4; i < 12; i++)
    EXPECT_EQ(words[i], 0u) << "entries 1 and 2 stay zero, word " << i;
  for (unsigned i = 16; i < 64; i++)
    EXPECT_EQ(words[i], 0u) << "unused entries are zero, word " << i;
  EXPECT_EQ(intel_get(S::lod_preclamp, &words[0]), 1u);
  EXPECT_EQ(intel_get(S::lod_preclamp, &words[12]), 1u);

  drm_intel_bo *border0 = brw->sampler_default_color_bos[0], *border3 = brw->sampler_default_color_bos[3];
  ASSERT_NE(border0, nullptr);
  ASSERT_NE(border3, nullptr);
  // Our own references keep both border bos alive across the submit, because their offset64 is
  // read afterwards. They are dropped at the end of the test.
  drm_intel_bo_reference(border0);
  drm_intel_bo_reference(border3);
  const std::vector<seen_reloc> relocs = submit_and_read_relocs(brw->sampler_bo);
  ASSERT_EQ(relocs.size(), 2u);
  // Offsets are in bytes: the border pointer is word 2 of a state, so unit 0 has it at 8 and unit
  // 3 at 3 * 16 + 8 = 56.
  const seen_reloc *r0 = reloc_at(relocs, 8), *r3 = reloc_at(relocs, 56);
  ASSERT_NE(r0, nullptr);
  ASSERT_NE(r3, nullptr);
  EXPECT_EQ(r0->target_address, border0->offset64);
  EXPECT_EQ(r3->target_address, border3->offset64);
  for (const seen_reloc *r : {r0, r3}) {
    // The sampler only reads the border colour, hence no write domain, and the zero delta makes
    // the pointer name the start of the bo.
    EXPECT_EQ(r->read_domains, 0x4u);
    EXPECT_EQ(r->write_domain, 0u);
    EXPECT_EQ(r->delta, 0u);
  }
  drm_intel_bo_unreference(border0);
  drm_intel_bo_unreference(border3);
}

TEST_P(SamplerState, CacheHitsChangesAndNoUnits) {
  gl_texture_record *tex = bind(0, {});
  brw_prepare_samplers(brw);
  drm_intel_bo *first = brw->sampler_bo;
  // Held so that the first bo can't be freed and its address reused for the changed array, which
  // would make the pointer comparison below meaningless.
  drm_intel_bo_reference(first);
  brw->cache_dirty = 0;
  brw_prepare_samplers(brw);
  EXPECT_EQ(brw->sampler_bo, first) << "the same state finds the cached array";
  EXPECT_FALSE(brw->cache_dirty & CACHE_NEW_SAMPLER);
  // One changed wrap mode is enough to miss the cache. The dirty bits were still clear of
  // CACHE_NEW_SAMPLER after the hit, so the flag seen next belongs to this change.
  tex->WrapModeS = GL_CLAMP_TO_EDGE;
  brw_prepare_samplers(brw);
  EXPECT_NE(brw->sampler_bo, first);
  EXPECT_TRUE(brw->cache_dirty & CACHE_NEW_SAMPLER);
  drm_intel_bo_unreference(first);

  // With no unit enabled there is no array at all, yet the flag must still be raised, since going
  // from a bo to null is also a change.
  ctx->Texture.Unit[0]._ReallyEnabled = 0;
  brw->cache_dirty = 0;
  brw_prepare_samplers(brw);
  EXPECT_EQ(brw->sampler_count, 0u);
  EXPECT_EQ(brw->sampler_bo, nullptr);
  EXPECT_TRUE(brw->cache_dirty & CACHE_NEW_SAMPLER);
}

TEST_P(SamplerState, FiltersAndAnisotropy) {
  struct row {
    GLenum min, mag;
    float aniso;
    uint32_t min_filter, mip_filter, mag_filter, ratio;
  } const rows[] = {
      {GL_NEAREST, GL_NEAREST, 1.0f, 0, 0, 0, 0},
      {GL_LINEAR, GL_LINEAR, 1.0f, 1, 0, 1, 0},
      {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, 1.0f, 0, 1, 1, 0},
      {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, 1.0f, 1, 1, 0, 0},
      {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, 1.0f, 0, 3, 0, 0},
      {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 1.0f, 1, 3, 1, 0},
      // Anisotropy replaces both filters; the ratio counts steps of 2 past 2.
      {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 2.0f, 2, 3, 2, 0},
      {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 4.0f, 2, 3, 2, 1},
      {GL_NEAREST, GL_NEAREST, 16.0f, 2, 0, 2, 7},
      {GL_NEAREST, GL_NEAREST, 1e30f, 2, 0, 2, 7},
      {GL_NEAREST, GL_LINEAR, std::numeric_limits<float>::quiet_NaN(), 0, 0, 1, 0},
  };
  gl_texture_record *tex = bind(0, {});
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.min << " " << r.mag << " " << r.aniso);
    tex->MinifyFilter = r.min;
    tex->MagnifyFilter = r.mag;
    tex->AnisotropyMax = r.aniso;
    const std::vector<uint32_t> ss = unit0_sampler();
    EXPECT_EQ(intel_get(S::min_filter, ss.data()), r.min_filter);
    EXPECT_EQ(intel_get(S::mip_filter, ss.data()), r.mip_filter);
    EXPECT_EQ(intel_get(S::mag_filter, ss.data()), r.mag_filter);
    // The ratio is (aniso - 2) / 2, limited to 7: 4 gives 1, 16 gives 7, and 1e30 stays at 7. A
    // NaN fails to turn anisotropy on, so that row keeps its plain filters.
    EXPECT_EQ(intel_get(S::max_aniso, ss.data()), r.ratio);
    EXPECT_EQ(intel_get(S::base_level, ss.data()), 0u);
    // Only generation 6 has the bit; elsewhere it must stay clear.
    EXPECT_EQ(ss[0] >> S::min_mag_neq.lo & 1, gen() >= 6 && r.min_filter != r.mag_filter ? 1u : 0u);
  }
}

TEST_P(SamplerState, WrapModesByTarget) {
  struct row {
    GLenum target, s, t, r;
    bool seamless;
    GLenum min, mag;
    uint32_t ws, wt, wr;
  } const rows[] = {
      {GL_TEXTURE_2D, GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_BORDER, false, GL_LINEAR, GL_LINEAR, 0, 1, 4},
      // GL_CLAMP blends the border in when filtered linearly both ways (the
      // program clamps the coordinate), else clamps to the edge texels.
      {GL_TEXTURE_3D, GL_CLAMP, GL_CLAMP_TO_EDGE, GL_MIRROR_CLAMP_EXT, false, GL_LINEAR, GL_LINEAR, 4, 2, 0},
      {GL_TEXTURE_2D, GL_CLAMP, GL_CLAMP, GL_CLAMP, false, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 4, 4, 4},
      {GL_TEXTURE_2D, GL_CLAMP, GL_CLAMP, GL_REPEAT, false, GL_NEAREST, GL_NEAREST, 2, 2, 0},
      {GL_TEXTURE_2D, GL_CLAMP, GL_REPEAT, GL_REPEAT, false, GL_LINEAR, GL_NEAREST, 2, 0, 0},
      {GL_TEXTURE_RECTANGLE, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_REPEAT, false, GL_NEAREST, GL_NEAREST, 2, 4, 0},
      {GL_TEXTURE_1D, GL_MIRRORED_REPEAT, GL_CLAMP_TO_BORDER, GL_REPEAT, false, GL_LINEAR, GL_LINEAR, 1, 0, 0},
      // Cube maps clamp, or wrap across faces when seamless and filtered.
      {GL_TEXTURE_CUBE_MAP, GL_REPEAT, GL_REPEAT, GL_REPEAT, false, GL_LINEAR, GL_LINEAR, 2, 2, 2},
      {GL_TEXTURE_CUBE_MAP, GL_REPEAT, GL_REPEAT, GL_REPEAT, true, GL_LINEAR, GL_NEAREST, 3, 3, 3},
      {GL_TEXTURE_CUBE_MAP, GL_CLAMP_TO_BORDER, GL_REPEAT, GL_REPEAT, true, GL_NEAREST, GL_NEAREST, 2, 2, 2},
  };
  // Binds a new texture per row because the target itself changes. The 1D row asks for a border
  // clamp in T but expects 0, as a 1D texture has no use for that coordinate; GL_MIRROR_CLAMP_EXT
  // also comes out as 0.
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.target << " " << r.s << " seamless " << r.seamless);
    texture_desc d;
    d.target = r.target;
    if (r.target == GL_TEXTURE_1D)
      d.height = 1;
    if (r.target == GL_TEXTURE_3D)
      d.depth = 4;
    gl_texture_record *tex = bind(0, d);
    tex->WrapModeS = r.s;
    tex->WrapModeT = r.t;
    tex->WrapModeR = r.r;
    tex->MinifyFilter = r.min;
    tex->MagnifyFilter = r.mag;
    // Set for every row, so a seamless row can't influence the next. One linear filter is enough
    // for code 3; with both nearest, the cube map falls back to 2.
    ctx->Texture.CubeMapSeamless = r.seamless;
    const std::vector<uint32_t> ss = unit0_sampler();
    EXPECT_EQ(intel_get(S::wrap_s, ss.data()), r.ws);
    EXPECT_EQ(intel_get(S::wrap_t, ss.data()), r.wt);
    EXPECT_EQ(intel_get(S::wrap_r, ss.data()), r.wr);
  }
}

TEST_P(SamplerState, LodBiasAndRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct row {
    float object_bias, unit_bias, min_lod, max_lod;
    uint32_t bias, min, max;
  } const rows[] = {
      {0.0f, 0.0f, -1000.0f, 1000.0f, 0, 0, 13 * 64},
      {-20.0f, 0.0f, 0.0f, 0.0f, 0x400, 0, 0},  // clamped to -16: -1024 & 0x7ff
      {15.5f, 1.0f, 2.5f, 3.75f, 15 * 64, 160, 240},
      {0.5f, 0.25f, 0.0f, 13.0f, 48, 0, 832},
      {-0.5f, 0.0f, 14.0f, -1.0f, 0x7e0, 832, 0},  // -32 in 11 bits
      {nan, 0.0f, nan, nan, 0, 0, 0},
  };
  gl_texture_record *tex = bind(0, {});
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.object_bias << "+" << r.unit_bias << " " << r.min_lod << ".." << r.max_lod);
    tex->LodBias = r.object_bias;
    ctx->Texture.Unit[0].LodBias = r.unit_bias;
    tex->LodMin = r.min_lod;
    tex->LodMax = r.max_lod;
    const std::vector<uint32_t> ss = unit0_sampler();
    EXPECT_EQ(intel_get(S::lod_bias, ss.data()), r.bias);
    EXPECT_EQ(intel_get(S::min_lod, ss.data()), r.min);
    EXPECT_EQ(intel_get(S::max_lod, ss.data()), r.max);
  }
}

// The last row keeps GL_GREATER but turns comparison off, and must give 0 where the same function
// gave 7 with comparison on.
TEST_P(SamplerState, ShadowCompareOnlyWithCompareMode) {
  texture_desc d;
  d.format = VORN_FORMAT_Z16;
  d.base_format = GL_DEPTH_COMPONENT;
  d.cpp = 2;
  gl_texture_record *tex = bind(0, d);
  struct row {
    GLenum mode, func;
    uint32_t code;
  } const rows[] = {
      {GL_COMPARE_R_TO_TEXTURE, GL_LEQUAL, 2},
      {GL_COMPARE_R_TO_TEXTURE, GL_GREATER, 7},
      {GL_COMPARE_R_TO_TEXTURE, GL_NEVER, 0},
      {GL_NONE, GL_GREATER, 0},
  };
  for (const row &r : rows) {
    tex->CompareMode = r.mode;
    tex->CompareFunc = r.func;
    // The vector is a temporary, but it lives until the end of the full expression, so the pointer
    // is valid while intel_get reads it.
    EXPECT_EQ(intel_get(S::shadow_function, unit0_sampler().data()), r.code) << std::hex << r.mode << " " << r.func;
  }
}

// The integer formats clamp and then round: 0.5 * 255 = 127.5 gives 128, and -2.0 gives 0 unsigned
// but -32767, or 0x8001, as a signed short. The float and half-float formats keep the value
// outside the unit range, so -2.0 is 0xc000 as a half.
TEST_P(SamplerState, BorderColourBlocks) {
  struct row {
    float value;
    uint32_t ub, us, s, hf, b;
  } const rows[] = {
      {2.0f, 255, 65535, 32767, 0x4000, 0x7f}, {-2.0f, 0, 0, 0x8001, 0xc000, 0x81},
      {1.0f, 255, 65535, 32767, 0x3c00, 0x7f}, {0.5f, 128, 32768, 16384, 0x3800, 0x40},
      {0.25f, 64, 16384, 8192, 0x3400, 0x20},  {0.0f, 0, 0, 0, 0, 0},
  };
  gl_texture_record *tex = bind(0, {});
  for (const row &r : rows) {
    SCOPED_TRACE(r.value);
    tex->BorderColor[0] = r.value;
    // Green at 0 and alpha at 1 are fixed, so a channel stored in the wrong place shows up against
    // the varying red.
    tex->BorderColor[1] = tex->BorderColor[2] = 0.0f;
    tex->BorderColor[3] = 1.0f;
    brw_prepare_samplers(brw);
    ASSERT_NE(brw->sampler_default_color_bos[0], nullptr);
    // Generation 4 stores just four floats, while the other chips take a 12-word block repeating
    // the colour in several formats.
    if (gen() == 4) {
      using B = PKT_SAMPLER_DEFAULT_COLOR;
      const std::vector<uint32_t> w = border_words(0, 4);
      EXPECT_EQ(intel_get(B::red, w.data()), bits_of(r.value));
      EXPECT_EQ(intel_get(B::green, w.data()), 0u);
      EXPECT_EQ(intel_get(B::alpha, w.data()), bits_of(1.0f));
      continue;
    }
    using B = PKT_SAMPLER_DEFAULT_COLOR_GEN5;
    const std::vector<uint32_t> w = border_words(0, 12);
    EXPECT_EQ(intel_get(B::ub_red, w.data()), r.ub);
    EXPECT_EQ(intel_get(B::red, w.data()), bits_of(r.value)) << "the float is kept unclamped";
    EXPECT_EQ(intel_get(B::us_red, w.data()), r.us);
    EXPECT_EQ(intel_get(B::s_red, w.data()), r.s);
    EXPECT_EQ(intel_get(B::ub_green, w.data()), 0u);
    EXPECT_EQ(intel_get(B::ub_alpha, w.data()), 255u);
    EXPECT_EQ(intel_get(B::us_alpha, w.data()), 65535u);
    EXPECT_EQ(intel_get(B::s_alpha, w.data()), 32767u);
    EXPECT_EQ(intel_get(B::hf_red, w.data()), r.hf);
    EXPECT_EQ(intel_get(B::b_red, w.data()), r.b);
    EXPECT_EQ(intel_get(B::hf_green, w.data()), 0u);
    EXPECT_EQ(intel_get(B::hf_alpha, w.data()), 0x3c00u);
    EXPECT_EQ(intel_get(B::b_green, w.data()), 0u);
    EXPECT_EQ(intel_get(B::b_alpha, w.data()), 0x7fu);
  }
}

TEST_P(SamplerState, DepthTexturesRepeatDepthInTheBorder) {
  texture_desc d;
  d.format = VORN_FORMAT_S8_Z24;
  d.base_format = GL_DEPTH_COMPONENT;
  gl_texture_record *tex = bind(2, d);
  // Only the first component is 0.25, so finding it in all four channels shows that it was copied
  // over the ones.
  const float border[4] = {0.25f, 1.0f, 1.0f, 1.0f};
  std::memcpy(tex->BorderColor, border, sizeof border);
  brw_prepare_samplers(brw);
  // Unit 2 is the only one bound, and the count still covers the two empty units before it.
  EXPECT_EQ(brw->sampler_count, 3u);
  ASSERT_NE(brw->sampler_default_color_bos[2], nullptr);
  const uint32_t quarter = bits_of(0.25f);
  if (gen() == 4) {
    const std::vector<uint32_t> w = border_words(2, 4);
    for (uint32_t word : w)
      EXPECT_EQ(word, quarter);
  } else {
    using B = PKT_SAMPLER_DEFAULT_COLOR_GEN5;
    const std::vector<uint32_t> w = border_words(2, 12);
    for (intel_field f : {B::red, B::green, B::blue, B::alpha})
      EXPECT_EQ(intel_get(f, w.data()), quarter);
    // The integer copies must be made from the replicated depth too: 0.25 * 65535 = 16383.75,
    // which rounds to 16384.
    for (intel_field f : {B::us_red, B::us_green, B::us_blue, B::us_alpha})
      EXPECT_EQ(intel_get(f, w.data()), 16384u);
  }
}

}  // namespace
}  // namespace brw_test
