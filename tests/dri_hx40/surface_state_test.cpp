// Surface states, binding tables and the pull-constant buffers: the words
// the surface atoms leave in the batch, field by field, for the textures,
// render targets and program constants that produced them, and their
// relocations as the device applied them.
#include <cmath>
#include <cstring>
#include <limits>

#include "dri/hx40/brw_program.h"
#include "dri/hx40/brw_wm.h"
#include "program/prog_parameter.h"
#include "program/program.h"
#include "surface_state_fixture.h"

namespace brw_test {
namespace {

using SS = PKT_SURFACE_STATE;
// Surface type codes written out by hand, to compare with the type field read back from a surface
// state.
constexpr uint32_t kType1D = 0, kType2D = 1, kType3D = 2, kTypeCube = 3, kTypeBuffer = 4, kTypeNull = 7;

// Calls the surface atoms directly and reads the words they leave in the mapped batch. The helpers
// either return copies or pointers into that map; a test must be done with such a pointer, and
// must have noted the offsets it needs, before submit_and_read_relocs flushes the batch. Textures,
// colour buffers and their release come from the base fixture.
class SurfaceState : public TextureStateTest {
 protected:
  void SetUp() override {
    TextureStateTest::SetUp();
    saved_fp = ctx->FragmentProgram._Current;
    saved_vp = ctx->VertexProgram._Current;
    saved_prog_data = brw->wm_prog_data;
  }
  // The programs and program data go back first, because the tests point the context at vp and at
  // data on their own stack. After that nothing in the context refers to the parameter list and it
  // can be destroyed. The base TearDown comes last, since it still needs ctx and brw.
  void TearDown() override {
    ctx->FragmentProgram._Current = saved_fp;
    ctx->VertexProgram._Current = saved_vp;
    brw->wm_prog_data = saved_prog_data;
    if (vp.base.Base.Parameters)
      _vorn_destroy_parameter_list(vp.base.Base.Parameters);
    TextureStateTest::TearDown();
  }
  // The WM surfaces as the atoms write them; returns the binding table.
  const uint32_t *write_wm_surfaces() {
    // The order matters: prepare settles the count and validates the bos, the next two calls fill
    // surface_bos and surface_offsets, and the binding table copies those offsets, so it has to be
    // written last.
    brw_prepare_wm_surfaces(brw);
    brw_emit_wm_constant_surface(brw);
    brw_write_texture_surface(brw);
    brw_emit_wm_binding_table(brw);
    EXPECT_EQ(brw->wm_binding_table_bo, brw->intel.batch->bo);
    return batch_words(brw->wm_binding_table_offset);
  }
  // One texture's surface words (copied: the batch goes on).
  std::vector<uint32_t> texture_surface(unsigned unit) {
    // No prepare step and no table are needed to look at a single surface; surface_words checks
    // that the state really lies in the current batch.
    brw_write_texture_surface(brw);
    const uint32_t *w = surface_words(SURF_INDEX_TEXTURE0 + unit);
    return {w, w + 6};
  }
  // The same atom that writes the texture surfaces also writes those of the render targets, in
  // spite of its name. The index is the draw buffer's number, and the six words are copied out.
  std::vector<uint32_t> render_surface(unsigned index) {
    brw_write_texture_surface(brw);
    const uint32_t *w = surface_words(index);
    return {w, w + 6};
  }
  // Compares pointers within the first validated_bo_count entries, so what lies behind the count
  // does not matter.
  bool validated(drm_intel_bo *bo) const {
    for (uint32_t i = 0; i < brw->validated_bo_count; i++)
      if (brw->validated_bos[i] == bo)
        return true;
    return false;
  }
  // A vertex program of `count` constant vec4s, current.
  void use_vertex_constants(uint32_t count, bool const_buffer) {
    // Vector i is i, i + 0.25, -i and 1e30, for example 2, 2.25, -2, 1e30 for the third, so a
    // vector out of place or a converted value shows up. The list belongs to the fixture until
    // TearDown.
    vp.base.Base.Parameters = _vorn_create_parameter_list();
    for (uint32_t i = 0; i < count; i++) {
      const float v[4] = {float(i), float(i) + 0.25f, -float(i), 1e30f};
      _vorn_add_parameter(vp.base.Base.Parameters, PROGRAM_CONST, nullptr, 4, GL_FLOAT_VEC4, v, nullptr, 0);
    }
    vp.use_const_buffer = const_buffer;
    ctx->VertexProgram._Current = &vp.base.Base;
  }

  gl_program *saved_fp = nullptr;
  gl_program *saved_vp = nullptr;
  const brw_wm_program_data *saved_prog_data = nullptr;
  // The context points at this record while a test runs, so it has to be a member and not a local
  // of use_vertex_constants.
  brw_vertex_program_record vp{};
};

INSTANTIATE_TEST_SUITE_P(Chips, SurfaceState, ::testing::ValuesIn(kBrwChips), brw_chip_name);

TEST_P(SurfaceState, BindingTableOfTwoTargetsAndTwoTextures) {
  intel_renderbuffer_record *rt0 = add_color_buffer(VORN_FORMAT_ARGB8888, 4, 64, 32, INTEL_TILING_X);
  intel_renderbuffer_record *rt1 = add_color_buffer(VORN_FORMAT_RGB565, 2, 64, 32, INTEL_TILING_NONE);
  gl_texture_record *t0 = bind(0, {});
  gl_texture_record *t2 = bind(2, {});
  // Clears what earlier work has left in the list and the flags, so that the checks below see the
  // effect of this one pass.
  brw_release_validated_list(brw);
  brw->brw_dirty = 0;
  const uint32_t *table = write_wm_surfaces();
  // The count is the highest used index plus one, not the number of surfaces. Textures start at
  // index 9 and the last unit in use is 2, which gives 12 although just four surfaces exist.
  EXPECT_EQ(brw->wm_surface_count, 12u) << "9 + 2 + 1, with or without a constant buffer";
  EXPECT_TRUE(brw->brw_dirty & BRW_NEW_WM_SURFACE_COUNT);
  EXPECT_TRUE(brw->brw_dirty & BRW_NEW_WM_SURFACES);
  EXPECT_TRUE(brw->brw_dirty & BRW_NEW_BINDING_TABLE);
  for (drm_intel_bo *bo : {rt0->region->bo, rt1->region->bo, tree_bo(t0), tree_bo(t2)})
    EXPECT_TRUE(validated(bo));

  // The render targets are entries 0 and 1, texture units 0 and 2 are entries 9 and 11. An entry
  // is the offset of its surface in the batch, a multiple of 32.
  for (unsigned i : {0u, 1u, 9u, 11u}) {
    EXPECT_NE(table[i], 0u) << i;
    EXPECT_EQ(table[i], brw->surface_offsets[i]) << i;
    EXPECT_EQ(table[i] % 32, 0u) << i;
  }
  // The unused entries must be zero, among them entry 10 for the unit between the two textures and
  // those past the count.
  for (unsigned i = 0; i < BRW_MAX_SURFACES; i++) {
    if (i != 0 && i != 1 && i != 9 && i != 11) {
      EXPECT_EQ(table[i], 0u) << "empty entry " << i;
    }
  }
  EXPECT_EQ(brw->wm_binding_table_offset % 32, 0u);

  // With the flags cleared and nothing changed, a second prepare must not report a new count.
  brw->brw_dirty = 0;
  brw_prepare_wm_surfaces(brw);
  EXPECT_FALSE(brw->brw_dirty & BRW_NEW_WM_SURFACE_COUNT) << "the same count is no change";

  // Each surface points at its own bo.
  const uint32_t off[4] = {brw->surface_offsets[0], brw->surface_offsets[1], brw->surface_offsets[9],
                           brw->surface_offsets[11]};
  // In the same order as off, render targets first, so that i < 2 separates the two kinds below.
  drm_intel_bo *targets[4] = {rt0->region->bo, rt1->region->bo, tree_bo(t0), tree_bo(t2)};
  // The submit ends this batch. The extra references keep the bos valid for reading offset64
  // afterwards.
  for (drm_intel_bo *bo : targets)
    drm_intel_bo_reference(bo);
  // Null asks for the relocations inside the batch itself, which is where the surface states are.
  const std::vector<seen_reloc> relocs = submit_and_read_relocs(nullptr);
  for (unsigned i = 0; i < 4; i++) {
    // The base address is the second word of a surface state, so its relocation sits 4 bytes into
    // it.
    const seen_reloc *r = reloc_at(relocs, off[i] + 4);
    ASSERT_NE(r, nullptr) << i;
    EXPECT_EQ(r->target_address, targets[i]->offset64) << i;
    // Render targets are read and written in the render domain, 0x2. Textures are read through the
    // sampler domain, 0x4, and have no write domain, so the kernel need not treat them as changed.
    EXPECT_EQ(r->read_domains, i < 2 ? 0x2u : 0x4u) << i;
    EXPECT_EQ(r->write_domain, i < 2 ? 0x2u : 0u) << i;
    EXPECT_EQ(r->value, uint32_t(targets[i]->offset64)) << i;
    drm_intel_bo_unreference(targets[i]);
  }
}

TEST_P(SurfaceState, TextureSurfacesByTarget) {
  struct row {
    GLenum target;
    uint32_t width, height, depth, levels, tiling;
    uint32_t type;
  } const rows[] = {
      {GL_TEXTURE_2D, 64, 32, 1, 7, INTEL_TILING_NONE, kType2D},
      {GL_TEXTURE_RECTANGLE, 100, 30, 1, 1, INTEL_TILING_X, kType2D},
      {GL_TEXTURE_1D, 256, 1, 1, 9, INTEL_TILING_NONE, kType1D},
      {GL_TEXTURE_3D, 16, 8, 4, 5, INTEL_TILING_NONE, kType3D},
      {GL_TEXTURE_CUBE_MAP, 32, 32, 1, 6, INTEL_TILING_Y, kTypeCube},
  };
  // Each row binds a new texture to the same unit, so each pass also checks that the surface
  // follows the unit's current texture. The earlier ones stay in the fixture's list until
  // TearDown.
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.target);
    texture_desc d;
    d.target = r.target;
    d.width = r.width;
    d.height = r.height;
    d.depth = r.depth;
    d.levels = r.levels;
    d.tiling = r.tiling;
    gl_texture_record *tex = bind(5, d);
    // The pitch and tiling are taken from the region that was really created, not from the row, so
    // the checks hold whatever layout the allocation settled on.
    const intel_region_record *region = intel_texture_object(tex)->mt->region;
    const std::vector<uint32_t> w = texture_surface(5);
    EXPECT_EQ(intel_get(SS::surface_type, w.data()), r.type);
    EXPECT_EQ(intel_get(SS::surface_format, w.data()), 0x0c0u);
    // A cube map enables its six faces, 0x3f; other targets leave the bits clear.
    EXPECT_EQ(intel_get(SS::cube_face_enables, w.data()), r.type == kTypeCube ? 0x3fu : 0u);
    // Counts and sizes are stored less one: seven levels give 6, and a width of 64 gives 63.
    EXPECT_EQ(intel_get(SS::mip_count, w.data()), r.levels - 1);
    EXPECT_EQ(intel_get(SS::width, w.data()), r.width - 1);
    EXPECT_EQ(intel_get(SS::height, w.data()), r.height - 1);
    EXPECT_EQ(intel_get(SS::depth, w.data()), r.depth - 1);
    // The region counts its pitch in pixels; the default of 4 bytes per pixel turns it into bytes,
    // and the field again holds one less.
    EXPECT_EQ(intel_get(SS::pitch, w.data()), region->pitch * 4 - 1);
    EXPECT_EQ(intel_get(SS::tiled, w.data()), region->tiling != INTEL_TILING_NONE ? 1u : 0u);
    EXPECT_EQ(intel_get(SS::tile_walk_y, w.data()), region->tiling == INTEL_TILING_Y ? 1u : 0u);
    EXPECT_EQ(intel_get(SS::base_address, w.data()), uint32_t(region->bo->offset64));
    // These two words hold the minimum level and the x,y offsets, which are zero for a texture
    // whose base level is 0.
    EXPECT_EQ(w[4], 0u);
    EXPECT_EQ(w[5], 0u);
  }
  // Units switched off lose their surfaces.
  ctx->Texture.Unit[5]._ReallyEnabled = 0;
  // Writing again after the unit was switched off must clear the slot that the last row filled.
  brw_write_texture_surface(brw);
  EXPECT_EQ(brw->surface_bos[SURF_INDEX_TEXTURE0 + 5], nullptr);
}

TEST_P(SurfaceState, TextureFormats) {
  // The hardware format depends on the depth mode as well for depth textures: Z16 gives 0x113 for
  // GL_ALPHA but 0x111 for GL_INTENSITY.
  struct row {
    gl_texel_format format;
    GLenum base, depth_mode;
    uint32_t cpp, hw;
  } const rows[] = {
      {VORN_FORMAT_ARGB8888, GL_RGBA, GL_LUMINANCE, 4, 0x0c0},
      {VORN_FORMAT_XRGB8888, GL_RGB, GL_LUMINANCE, 4, 0x0e9},
      {VORN_FORMAT_RGB565, GL_RGB, GL_LUMINANCE, 2, 0x100},
      {VORN_FORMAT_L8, GL_LUMINANCE, GL_LUMINANCE, 1, 0x146},
      {VORN_FORMAT_I8, GL_INTENSITY, GL_LUMINANCE, 1, 0x145},
      {VORN_FORMAT_AL88, GL_LUMINANCE_ALPHA, GL_LUMINANCE, 2, 0x114},
      {VORN_FORMAT_YCBCR_REV, GL_YCBCR_VORN, GL_LUMINANCE, 2, 0x182},
      {VORN_FORMAT_SARGB8, GL_RGBA, GL_LUMINANCE, 4, 0x0c1},
      {VORN_FORMAT_DUDV8, GL_DUDV_ATI, GL_LUMINANCE, 2, 0x107},
      {VORN_FORMAT_SIGNED_RGBA8888_REV, GL_RGBA, GL_LUMINANCE, 4, 0x0c9},
      {VORN_FORMAT_Z16, GL_DEPTH_COMPONENT, GL_ALPHA, 2, 0x113},
      {VORN_FORMAT_Z16, GL_DEPTH_COMPONENT, GL_INTENSITY, 2, 0x111},
      {VORN_FORMAT_Z16, GL_DEPTH_COMPONENT, GL_RED, 2, 0x10a},
      {VORN_FORMAT_Z16, GL_DEPTH_COMPONENT, GL_LUMINANCE, 2, 0x112},
      {VORN_FORMAT_S8_Z24, GL_DEPTH_COMPONENT, GL_INTENSITY, 4, 0x0e0},
      {VORN_FORMAT_S8_Z24, GL_DEPTH_COMPONENT, GL_ALPHA, 4, 0x0e2},
      {VORN_FORMAT_S8_Z24, GL_DEPTH_COMPONENT, GL_RED, 4, 0x0d9},
      {VORN_FORMAT_S8_Z24, GL_DEPTH_COMPONENT, GL_LUMINANCE, 4, 0x0e1},
      {VORN_FORMAT_RGBA_FLOAT32, GL_RGBA, GL_LUMINANCE, 16, 0},  // no surface format
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.format << " depth mode " << std::hex << r.depth_mode);
    texture_desc d;
    d.format = r.format;
    d.base_format = r.base;
    d.cpp = r.cpp;
    gl_texture_record *tex = bind(0, d);
    // Has to follow bind, which initialises the texture object and would overwrite a mode set
    // before.
    tex->DepthTextureMode = r.depth_mode;
    const std::vector<uint32_t> w = texture_surface(0);
    EXPECT_EQ(intel_get(SS::surface_format, w.data()), r.hw);
    // Here the bytes per pixel differ from row to row, so the pitch is checked with each row's own
    // size.
    EXPECT_EQ(intel_get(SS::pitch, w.data()), intel_texture_object(tex)->mt->region->pitch * r.cpp - 1);
  }
  // A format the hardware has but the texture code should not choose.
  texture_desc d;
  d.format = VORN_FORMAT_RGBA8888_REV;
  bind(0, d);
  // The message is part of what is tested: the format is reported on stderr and still translated
  // to 0x0c7, rather than replaced by zero.
  testing::internal::CaptureStderr();
  const std::vector<uint32_t> w = texture_surface(0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("unexpected format in hx40:translate_tex_format()"),
            std::string::npos);
  EXPECT_EQ(intel_get(SS::surface_format, w.data()), 0x0c7u);
}

TEST_P(SurfaceState, RenderTargetOffsetsInsideTiles) {
  // The start of drawing is split into whole tiles, which go into the address, and a rest in steps
  // of 4 pixels and 2 rows. An X tile here is 128 pixels by 8 rows: at 300,7 two tiles are
  // skipped, delta 8192, and the rest 44,7 gives 11 and 3. A Y tile is 32 pixels by 32 rows: at
  // 8,70 two tile rows are skipped, delta 2 * 32 * 4096, and the rest 8,6 gives 2 and 3. Linear
  // surfaces put the whole offset into the address.
  struct row {
    uint32_t tiling, draw_x, draw_y;
    uint32_t delta, x_offset, y_offset;
  } const rows[] = {
      // 32-bit pixels, pitch 1024 pixels = 4096 bytes.
      {INTEL_TILING_X, 40, 12, 0 * 4096 + 1 * 8 * 4096, 10, 2},
      {INTEL_TILING_X, 300, 7, 2 * 4096, (300 - 256) / 4, 3},
      {INTEL_TILING_Y, 40, 12, 1 * 4096, 2, 6},
      {INTEL_TILING_Y, 8, 70, 2 * 32 * 4096, 2, 3},
      {INTEL_TILING_NONE, 40, 12, (1024 * 12 + 40) * 4, 0, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << "tiling " << r.tiling << " at " << r.draw_x << "," << r.draw_y);
    // Resets the buffer count, as add_color_buffer appends and the new target must be index 0.
    fb = gl_framebuffer_record{};
    intel_renderbuffer_record *irb = add_color_buffer(VORN_FORMAT_ARGB8888, 4, 1024, 128, r.tiling);
    // The deltas in the table are worked out for this pitch and for the tiling asked for, so
    // another layout would make them meaningless.
    ASSERT_EQ(irb->region->pitch, 1024u);
    ASSERT_EQ(irb->region->tiling, r.tiling);
    irb->region->draw_x = r.draw_x;
    irb->region->draw_y = r.draw_y;
    const std::vector<uint32_t> w = render_surface(0);
    EXPECT_EQ(intel_get(SS::surface_type, w.data()), kType2D);
    EXPECT_EQ(intel_get(SS::surface_format, w.data()), 0x0c0u);
    // Width and height stay those of the whole buffer, 1024 by 128; the drawing offset does not
    // shrink them.
    EXPECT_EQ(intel_get(SS::width, w.data()), 1023u);
    EXPECT_EQ(intel_get(SS::height, w.data()), 127u);
    EXPECT_EQ(intel_get(SS::pitch, w.data()), 4095u);
    EXPECT_EQ(intel_get(SS::x_offset, w.data()), r.x_offset);
    EXPECT_EQ(intel_get(SS::y_offset, w.data()), r.y_offset);
    EXPECT_EQ(intel_get(SS::tiled, w.data()), r.tiling != INTEL_TILING_NONE ? 1u : 0u);
    EXPECT_EQ(intel_get(SS::tile_walk_y, w.data()), r.tiling == INTEL_TILING_Y ? 1u : 0u);
    // Noted now, because the flush below starts the batch anew and brw may no longer describe this
    // surface.
    const uint32_t offset = brw->surface_offsets[0];
    drm_intel_bo *bo = irb->region->bo;
    drm_intel_bo_reference(bo);
    const std::vector<seen_reloc> relocs = submit_and_read_relocs(nullptr);
    const seen_reloc *rel = reloc_at(relocs, offset + 4);
    ASSERT_NE(rel, nullptr);
    EXPECT_EQ(rel->target_address, bo->offset64);
    EXPECT_EQ(rel->delta, r.delta);
    // The device must have written the sum of both, so the tile offset has to travel in the
    // relocation's delta.
    EXPECT_EQ(rel->value, uint32_t(bo->offset64) + r.delta);
    EXPECT_EQ(rel->read_domains, 0x2u);
    EXPECT_EQ(rel->write_domain, 0x2u);
    drm_intel_bo_unreference(bo);
  }
}

TEST_P(SurfaceState, RenderTargetFormatsMasksAndBlend) {
  // A render target's format can differ from the one used for sampling: XRGB8888 is drawn as
  // 0x0c0, like ARGB8888, while the texture test expects 0x0e9 for it.
  struct format_row {
    gl_texel_format format;
    uint32_t cpp, hw;
  } const formats[] = {
      {VORN_FORMAT_ARGB8888, 4, 0x0c0}, {VORN_FORMAT_XRGB8888, 4, 0x0c0}, {VORN_FORMAT_SARGB8, 4, 0x0c1},
      {VORN_FORMAT_RGB565, 2, 0x100},   {VORN_FORMAT_ARGB1555, 2, 0x102}, {VORN_FORMAT_ARGB4444, 2, 0x104},
      {VORN_FORMAT_A8, 1, 0x144},       {VORN_FORMAT_R8, 1, 0x140},       {VORN_FORMAT_RG88, 2, 0x106},
      {VORN_FORMAT_R16, 2, 0x10a},      {VORN_FORMAT_RG1616, 4, 0x0cc},
  };
  for (const format_row &f : formats) {
    fb = gl_framebuffer_record{};
    add_color_buffer(f.format, f.cpp, 32, 32, INTEL_TILING_NONE);
    const std::vector<uint32_t> w = render_surface(0);
    EXPECT_EQ(intel_get(SS::surface_format, w.data()), f.hw) << f.format;
    const intel_region_record *region = intel_renderbuffer(fb.DrawRenderbuffers[0])->region;
    EXPECT_EQ(intel_get(SS::pitch, w.data()), region->pitch * f.cpp - 1) << f.format;
  }
  // A depth format cannot be a colour target here: the format field is left 0 and a message goes
  // to stderr.
  fb = gl_framebuffer_record{};
  add_color_buffer(VORN_FORMAT_Z16, 2, 32, 32, INTEL_TILING_NONE);
  testing::internal::CaptureStderr();
  EXPECT_EQ(intel_get(SS::surface_format, render_surface(0).data()), 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Bad renderbuffer format: "), std::string::npos);

  // Write masks and blending per draw buffer, generations 4 and 5 only.
  fb = gl_framebuffer_record{};
  add_color_buffer(VORN_FORMAT_ARGB8888, 4, 32, 32, INTEL_TILING_NONE);
  add_color_buffer(VORN_FORMAT_ARGB8888, 4, 32, 32, INTEL_TILING_NONE);
  // The row is applied to draw buffer 1 alone. BlendEnabled has a bit per buffer, so 2 means
  // buffer 1. The r, g, b and a results are write disables, the reverse of the mask: {0, 1, 0, 1}
  // disables red and blue. Without alpha bits in the visual, alpha writes are disabled even if the
  // mask allows them, and a logic op turns blending off.
  struct mask_row {
    uint8_t mask[4];
    uint32_t alpha_bits;
    uint32_t blend_enabled;
    uint8_t logic_op;
    bool r, g, b, a, blend;
  } const masks[] = {
      {{1, 1, 1, 0}, 8, 0, 0, false, false, false, true, false},
      {{0, 1, 0, 1}, 8, 2, 0, true, false, true, false, true},
      {{1, 1, 1, 1}, 0, 2, 0, false, false, false, true, true},    // no alpha bits
      {{1, 1, 1, 1}, 8, 2, 1, false, false, false, false, false},  // logic op wins
  };
  for (const mask_row &m : masks) {
    SCOPED_TRACE(testing::Message() << int(m.mask[0]) << int(m.mask[1]) << int(m.mask[2]) << int(m.mask[3]));
    // The fixture saved ctx->Color in SetUp and puts it back, so the masks need no cleaning up
    // here.
    std::memcpy(ctx->Color.ColorMask[1], m.mask, 4);
    fb.Visual.alphaBits = m.alpha_bits;
    ctx->Color.BlendEnabled = m.blend_enabled;
    ctx->Color.LogicOpInEffect = m.logic_op;
    const std::vector<uint32_t> w = render_surface(1);
    const bool old = gen() < 6;
    // Looks at the raw bits of the first word. On generation 6 the five bits must stay clear
    // whatever the masks and blending say.
    EXPECT_EQ(w[0] >> SS::write_disable_red.lo & 1, old && m.r ? 1u : 0u);
    EXPECT_EQ(w[0] >> SS::write_disable_green.lo & 1, old && m.g ? 1u : 0u);
    EXPECT_EQ(w[0] >> SS::write_disable_blue.lo & 1, old && m.b ? 1u : 0u);
    EXPECT_EQ(w[0] >> SS::write_disable_alpha.lo & 1, old && m.a ? 1u : 0u);
    EXPECT_EQ(w[0] >> SS::color_blend.lo & 1, old && m.blend ? 1u : 0u);
  }
}

TEST_P(SurfaceState, NullRenderTargetWithoutColourBuffers) {
  fb = gl_framebuffer_record{};
  ctx->DrawBuffer = &fb;
  const uint32_t *table = write_wm_surfaces();
  // Nothing is in use, so the count is 0, yet slot 0 must still hold a surface and the table must
  // name it.
  EXPECT_EQ(brw->wm_surface_count, 0u);
  ASSERT_NE(brw->surface_bos[0], nullptr);
  EXPECT_EQ(table[0], brw->surface_offsets[0]);
  const uint32_t *w = surface_words(0);
  EXPECT_EQ(intel_get(SS::surface_type, w), kTypeNull);
  EXPECT_EQ(intel_get(SS::surface_format, w), 0x0c0u);
  EXPECT_EQ(intel_get(SS::width, w), 0u);
  EXPECT_EQ(intel_get(SS::height, w), 0u);
  // Four bytes less one. Width and height are 0 in the same way, which stands for a 1x1 surface.
  EXPECT_EQ(intel_get(SS::pitch, w), 3u);
  EXPECT_EQ(intel_get(SS::tiled, w), 1u);
  EXPECT_EQ(intel_get(SS::tile_walk_y, w), 0u);
  EXPECT_EQ(w[1], 0u);
  // Saved before the submit. The search must then come back empty for the address word, which was
  // 0 in the batch.
  const uint32_t offset = brw->surface_offsets[0];
  EXPECT_EQ(reloc_at(submit_and_read_relocs(nullptr), offset + 4), nullptr) << "a null surface points nowhere";
}

TEST_P(SurfaceState, ConstantSurfaceSizes) {
  drm_intel_bo *bo = drm_intel_bo_alloc(bufmgr(), "constants", 4096, 64);
  // The number of elements less one is spread over three fields: bits 0-6 in the width, 7-19 in
  // the height and the rest in the depth. 129 gives 128, so width 0 and height 1; (1 << 20) + 5
  // leaves 4 in the width and 1 in the depth. An element is 16 bytes, so the pitch is 16 times the
  // number, less one: 2063 for 129.
  struct row {
    uint32_t elements, width, height, depth, pitch;
  } const rows[] = {
      {1, 0, 0, 0, 15},
      {128, 127, 0, 0, 2047},
      {129, 0, 1, 0, 2063},
      {(1u << 20) + 5, 4, 0, 1, 16 * ((1u << 20) + 5) - 1},  // the height holds bits 7-19 only
      {(1u << 21) - 1, 0x7e, 0x1fff, 1, 16 * ((1u << 21) - 1) - 1},
      {0, 0, 0, 0, 15},  // no elements is one
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.elements);
    // The call hands back the bo that holds the state and the offset in it. The reference is the
    // caller's and is released at the end of each pass.
    drm_intel_bo *ref = nullptr;
    uint32_t offset = 0;
    brw_write_constant_surface(brw, bo, r.elements, &ref, &offset);
    ASSERT_EQ(ref, brw->intel.batch->bo);
    const uint32_t *w = batch_words(offset);
    EXPECT_EQ(intel_get(SS::surface_type, w), kTypeBuffer);
    EXPECT_EQ(intel_get(SS::surface_format, w), 0u);
    EXPECT_EQ(intel_get(SS::constant_buffer, w), gen() >= 6 ? 1u : 0u);
    EXPECT_EQ(w[0] >> SS::constant_buffer.lo & 1, gen() >= 6 ? 1u : 0u);
    EXPECT_EQ(intel_get(SS::width, w), r.width);
    EXPECT_EQ(intel_get(SS::height, w), r.height);
    EXPECT_EQ(intel_get(SS::depth, w), r.depth);
    // The pitch field has 18 bits; for the two large rows the expected value is cut to them.
    EXPECT_EQ(intel_get(SS::pitch, w), r.pitch & 0x3ffff);
    // Comes after the field checks, since w points into the batch that is submitted here.
    const std::vector<seen_reloc> relocs = submit_and_read_relocs(nullptr);
    const seen_reloc *rel = reloc_at(relocs, offset + 4);
    ASSERT_NE(rel, nullptr);
    EXPECT_EQ(rel->target_address, bo->offset64);
    EXPECT_EQ(rel->read_domains, 0x4u);
    EXPECT_EQ(rel->write_domain, 0u);
    brw_release_bo(&ref);
  }
  drm_intel_bo_unreference(bo);
}

TEST_P(SurfaceState, FragmentPullConstants) {
  // One value per conversion: kind 0 keeps the float's bits, 1 makes a signed integer, 2 an
  // unsigned one and 3 a truth value. -3.5 becomes -3, as the fraction is cut off and not rounded
  // down.
  const float values[5] = {2.75f, -3.5f, -1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()};
  brw_wm_program_data data{};
  data.pull_param_count = 5;
  const uint32_t kinds[5] = {0, 1, 2, 3, 3};
  for (unsigned i = 0; i < 5; i++) {
    data.pull_params[i] = &values[i];
    data.pull_param_kinds[i] = kinds[i];
  }
  // data lives on this test's stack; TearDown sets the pointer back.
  brw->wm_prog_data = &data;
  brw->brw_dirty = 0;
  brw_prepare_wm_constants(brw);
  ASSERT_NE(brw->wm_constant_bo, nullptr);
  EXPECT_TRUE(brw->brw_dirty & BRW_NEW_CONSTANT_BUFFER);
  // Five parameters of 4 bytes each, packed without gaps.
  std::vector<uint8_t> bytes = read_bo(brw->wm_constant_bo, 20);
  uint32_t words[5];
  std::memcpy(words, bytes.data(), 20);
  uint32_t float_bits;
  std::memcpy(&float_bits, &values[0], 4);
  EXPECT_EQ(words[0], float_bits);
  EXPECT_EQ(words[1], uint32_t(-3));
  EXPECT_EQ(words[2], 0xffffffffu) << "unsigned through 64 bits";
  EXPECT_EQ(words[3], 0u);
  EXPECT_EQ(words[4], 1u) << "NaN is not 0.0";

  fb = gl_framebuffer_record{};
  ctx->DrawBuffer = &fb;
  const uint32_t *table = write_wm_surfaces();
  // There are no colour buffers and no textures here, so the constant buffer's slot, the last one
  // before the textures, sets the count by itself.
  EXPECT_EQ(brw->wm_surface_count, 9u);
  ASSERT_NE(brw->surface_bos[SURF_INDEX_FRAG_CONST_BUFFER], nullptr);
  EXPECT_EQ(table[SURF_INDEX_FRAG_CONST_BUFFER], brw->surface_offsets[SURF_INDEX_FRAG_CONST_BUFFER]);
  EXPECT_EQ(intel_get(SS::surface_type, surface_words(SURF_INDEX_FRAG_CONST_BUFFER)), kTypeBuffer);
  EXPECT_TRUE(validated(brw->wm_constant_bo));

  // Without pull constants the bo and the entry go.
  data.pull_param_count = 0;
  brw->brw_dirty = 0;
  // The change from a buffer to none must be flagged too, or users of the old binding would not be
  // updated.
  brw_prepare_wm_constants(brw);
  EXPECT_EQ(brw->wm_constant_bo, nullptr);
  EXPECT_TRUE(brw->brw_dirty & BRW_NEW_CONSTANT_BUFFER);
  // The slot was filled by the earlier pass, so this checks that the constant atom clears it and
  // that the table follows.
  table = write_wm_surfaces();
  EXPECT_EQ(brw->surface_bos[SURF_INDEX_FRAG_CONST_BUFFER], nullptr);
  EXPECT_EQ(table[SURF_INDEX_FRAG_CONST_BUFFER], 0u);
  brw->brw_dirty = 0;
  brw_prepare_wm_constants(brw);
  EXPECT_FALSE(brw->brw_dirty & BRW_NEW_CONSTANT_BUFFER) << "nothing to drop is no change";
}

TEST_P(SurfaceState, ParameterConversions) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Signed values are cut towards zero and clamped: 3e9 becomes 0x7fffff80, the largest float
  // below 2^31, and NaN becomes 0. Unsigned ones go through 64 bits, so -2 wraps to 0xfffffffe,
  // while 1e30 fits neither and gives 0. As a truth value -0.0 is false and 0.001 is true.
  struct row {
    float value;
    uint32_t kind, bits;
  } const rows[] = {
      {7.9f, 1, 7},           {-7.9f, 1, uint32_t(-7)}, {3e9f, 1, 0x7fffff80}, {-3e9f, 1, 0x80000000}, {nan, 1, 0},
      {3e9f, 2, 3000000000u}, {-2.0f, 2, 0xfffffffe},   {1e30f, 2, 0},         {0.0f, 3, 0},           {-0.0f, 3, 0},
      {0.001f, 3, 1},
  };
  for (const row &r : rows)
    EXPECT_EQ(brw_convert_param(&r.value, r.kind), r.bits) << r.value << " kind " << r.kind;
}

TEST_P(SurfaceState, VertexConstantBufferAndBindingTable) {
  // Three vectors of 16 bytes, which explains the 48 below.
  use_vertex_constants(3, true);
  brw->brw_dirty = 0;
  brw_prepare_vs_constants(brw);
  ASSERT_NE(brw->vs_constant_bo, nullptr);
  EXPECT_TRUE(brw->brw_dirty & BRW_NEW_CONSTANT_BUFFER);
  const std::vector<uint8_t> bytes = read_bo(brw->vs_constant_bo, 48);
  // Vertex constants are copied as they are, without the conversion by kind that fragment
  // parameters go through.
  EXPECT_EQ(std::memcmp(bytes.data(), vp.base.Base.Parameters->ParameterValues, 48), 0);

  brw_release_validated_list(brw);
  // As for the WM, prepare sets the count and validates the constant bo, and only then does emit
  // write the surface and the one-entry table that points at it.
  brw_prepare_vs_surfaces(brw);
  EXPECT_EQ(brw->vs_surface_count, 1u);
  EXPECT_TRUE(brw->brw_dirty & BRW_NEW_VS_SURFACE_COUNT);
  EXPECT_TRUE(validated(brw->vs_constant_bo));
  brw_emit_vs_surfaces(brw);
  EXPECT_TRUE(brw->brw_dirty & BRW_NEW_BINDING_TABLE);
  ASSERT_EQ(brw->vs_binding_table_bo, brw->intel.batch->bo);
  ASSERT_EQ(brw->vs_surface_bo, brw->intel.batch->bo);
  EXPECT_EQ(batch_words(brw->vs_binding_table_offset)[0], brw->vs_surface_offset);
  const uint32_t *w = batch_words(brw->vs_surface_offset);
  EXPECT_EQ(intel_get(SS::surface_type, w), kTypeBuffer);
  // Three elements less one, and 3 * 16 - 1 for the pitch.
  EXPECT_EQ(intel_get(SS::width, w), 2u);
  EXPECT_EQ(intel_get(SS::pitch, w), 47u);
  const uint32_t offset = brw->vs_surface_offset;
  drm_intel_bo *bo = brw->vs_constant_bo;
  // Keeps the constants alive over the submit so that their address can be compared afterwards.
  drm_intel_bo_reference(bo);
  const seen_reloc *rel = nullptr;
  const std::vector<seen_reloc> relocs = submit_and_read_relocs(nullptr);
  rel = reloc_at(relocs, offset + 4);
  ASSERT_NE(rel, nullptr);
  EXPECT_EQ(rel->target_address, bo->offset64);
  drm_intel_bo_unreference(bo);

  // A program without a constant buffer drops it, the surface and the table.
  vp.use_const_buffer = false;
  brw->brw_dirty = 0;
  // The steps run in the same order as before: dropping the bo lets prepare find no surface, and
  // the count of 0 makes emit let go of the table.
  brw_prepare_vs_constants(brw);
  EXPECT_EQ(brw->vs_constant_bo, nullptr);
  brw_prepare_vs_surfaces(brw);
  EXPECT_EQ(brw->vs_surface_count, 0u);
  EXPECT_TRUE(brw->brw_dirty & BRW_NEW_VS_SURFACE_COUNT);
  brw_emit_vs_surfaces(brw);
  EXPECT_EQ(brw->vs_binding_table_bo, nullptr);
  EXPECT_EQ(brw->vs_binding_table_offset, 0u);
  brw->brw_dirty = 0;
  // A second emit with no table left must stay quiet, so the pointers are not sent again for
  // nothing.
  brw_emit_vs_surfaces(brw);
  EXPECT_FALSE(brw->brw_dirty & BRW_NEW_BINDING_TABLE) << "nothing to drop is no change";
}

}  // namespace
}  // namespace brw_test

namespace brw_test {
namespace {

// Through the upload loops: the binding-table pointers name the tables
// these atoms wrote, and the WM table names their surfaces.
TEST_P(SurfaceState, UploadLoopsPointAtTheTables) {
  add_color_buffer(VORN_FORMAT_ARGB8888, 4, 64, 64, INTEL_TILING_X);
  bind(1, {});
  // Marks all state as changed, so that no atom is skipped for lack of a dirty bit.
  brw->core_dirty = ~0u;
  brw->brw_dirty = ~0u;
  brw->cache_dirty = ~0u;
  // The prepare loop has to finish before the emit loop, which writes the state that the first one
  // has settled.
  brw_run_prepare_atoms(brw);
  brw_run_emit_atoms(brw);
  ASSERT_FALSE(brw->intel.Fallback);
  // Counts reach up to the highest unit in use: with unit 1 alone there are 2 samplers, and the
  // surfaces end at the texture base plus 2.
  EXPECT_EQ(brw->sampler_count, 2u);
  EXPECT_NE(brw->sampler_bo, nullptr);
  EXPECT_EQ(brw->wm_surface_count, SURF_INDEX_TEXTURE0 + 2);

  const intel_batch *b = brw->intel.batch;
  const auto *words = reinterpret_cast<const uint32_t *>(b->map);
  const uint32_t count = intel_batch_used(b) / 4;
  // Opcode and length; generation 6 adds its changed-table bits.
  const uint32_t header = gen() >= 6 ? intel_header<PKT_3DSTATE_BINDING_TABLE_POINTERS_GEN6>()
                                     : intel_header<PKT_3DSTATE_BINDING_TABLE_POINTERS>();
  int at = -1;
  // The mask leaves out bits 8-15, where generation 6 puts flags that vary. If several words
  // match, the last one counts, as its pointers are those in force at the end of the batch.
  for (uint32_t i = 0; i < count; i++)
    if ((words[i] & 0xffff00ffu) == header)
      at = int(i);
  ASSERT_GE(at, 0) << "binding-table pointers in the batch";
  const uint32_t wm = gen() >= 6 ? intel_get(PKT_3DSTATE_BINDING_TABLE_POINTERS_GEN6::ps_binding_table, &words[at])
                                 : intel_get(PKT_3DSTATE_BINDING_TABLE_POINTERS::wm_binding_table, &words[at]);
  // The packet field holds the offset in units of 32 bytes, which loses nothing because the tables
  // are aligned to 32.
  EXPECT_EQ(wm << 5, brw->wm_binding_table_offset);
  const uint32_t *table = batch_words(brw->wm_binding_table_offset);
  EXPECT_EQ(table[0], brw->surface_offsets[0]);
  EXPECT_EQ(table[SURF_INDEX_TEXTURE0 + 1], brw->surface_offsets[SURF_INDEX_TEXTURE0 + 1]);
  // Follows the chain to its end: packet, table, entry, and there a surface of the bound texture's
  // type.
  EXPECT_EQ(intel_get(PKT_SURFACE_STATE::surface_type, batch_words(table[SURF_INDEX_TEXTURE0 + 1])), kType2D);
  // Unit 0 has no texture, so its entry must be empty although it lies below the count.
  EXPECT_EQ(table[SURF_INDEX_TEXTURE0], 0u);
}

}  // namespace
}  // namespace brw_test
