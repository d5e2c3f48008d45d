// Textures, render targets and submitted relocations for the sampler and
// surface tests: texture objects with real mipmap trees bound straight into
// the units, a framebuffer of Intel renderbuffers, and the relocations the
// simulated device saw for a bo.
#pragma once

#include <memory>
#include <vector>

#include "brw_fixture.h"
#include "dri/intel/intel_batchbuffer.h"
#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_mipmap_tree.h"
#include "dri/intel/intel_reg.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_tex.h"
#include "main/formats.h"
#include "main/renderbuffer.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "vorn_platform/i915sim.h"

namespace brw_test {

struct texture_desc {
  GLenum target = GL_TEXTURE_2D;
  gl_texel_format format = VORN_FORMAT_ARGB8888;
  GLenum base_format = GL_RGBA;
  uint32_t width = 16, height = 16, depth = 1;
  uint32_t levels = 1;
  uint32_t cpp = 4;
  uint32_t tiling = INTEL_TILING_NONE;
};

// A relocation as the device applied it.
struct seen_reloc {
  uint64_t offset;  // in the patched object
  uint64_t target_address;
  uint32_t delta, read_domains, write_domain, value;
};

class TextureStateTest : public BrwTest {
 protected:
  void SetUp() override {
    BrwTest::SetUp();
    ctx = &brw->intel.ctx;
    saved_texture = ctx->Texture;
    saved_color = ctx->Color;
    saved_draw = ctx->DrawBuffer;
  }
  void TearDown() override {
    ctx->Texture = saved_texture;
    ctx->Color = saved_color;
    ctx->DrawBuffer = saved_draw;
    for (auto &t : textures)
      intel_miptree_release(&brw->intel, &t->obj.mt);
    for (gl_renderbuffer_record *&rb : renderbuffers)
      _vorn_reference_renderbuffer(&rb, nullptr);
    BrwTest::TearDown();
  }

  // A texture of one image per level (base level 0) on `unit`.
  gl_texture_record *bind(unsigned unit, const texture_desc &d) {
    auto t = std::make_unique<test_texture>();
    gl_texture_record *tex = &t->obj.base;
    _vorn_init_texture_object_record(tex, 100 + unit, d.target);
    t->image.TexelFormat = d.format;
    t->image._BaseFormat = d.base_format;
    t->image.Width = int32_t(d.width);
    t->image.Height = int32_t(d.height);
    t->image.Depth = int32_t(d.depth);
    t->image.TexObject = tex;
    tex->Image[0][0] = &t->image;
    tex->_LevelLast = int32_t(d.levels) - 1;
    t->obj.mt = intel_miptree_create_internal(&brw->intel, d.target, d.base_format, 0, d.levels - 1, d.width, d.height,
                                              d.depth, d.cpp, 0, d.tiling);
    EXPECT_NE(t->obj.mt, nullptr);
    if (t->obj.mt) {
      intel_miptree_record *mt = t->obj.mt;
      mt->region =
          intel_region_create(brw->intel.intelScreen, d.tiling, mt->cpp, mt->total_width, mt->total_height, false);
      EXPECT_NE(mt->region, nullptr);
    }
    gl_texture_unit_state &u = ctx->Texture.Unit[unit];
    u._ReallyEnabled = 1u << _vorn_texture_target_index(d.target);
    u._Current = tex;
    u.LodBias = 0.0f;
    textures.push_back(std::move(t));
    return tex;
  }
  drm_intel_bo *tree_bo(const gl_texture_record *tex) {
    return intel_texture_object(const_cast<gl_texture_record *>(tex))->mt->region->bo;
  }

  // A draw framebuffer of one Intel renderbuffer per entry.
  intel_renderbuffer_record *add_color_buffer(gl_texel_format format, uint32_t cpp, uint32_t width, uint32_t height,
                                              uint32_t tiling) {
    // The window-system constructor knows few formats; the surface reads
    // the format field alone.
    gl_renderbuffer_record *rb = intel_create_renderbuffer(VORN_FORMAT_ARGB8888);
    renderbuffers.push_back(nullptr);
    _vorn_reference_renderbuffer(&renderbuffers.back(), rb);
    rb->Format = format;
    rb->Width = width;
    rb->Height = height;
    intel_renderbuffer_record *irb = intel_renderbuffer(rb);
    intel_region_record *region = intel_region_create(brw->intel.intelScreen, tiling, cpp, width, height, true);
    EXPECT_NE(region, nullptr);
    intel_renderbuffer_attach_region(&brw->intel, irb, region);
    intel_region_release(&region);
    fb.DrawRenderbuffers[fb.DrawBufferCount++] = rb;
    fb.Visual.alphaBits = 8;
    ctx->DrawBuffer = &fb;
    return irb;
  }

  // The words of a surface state the batch holds now.
  const uint32_t *surface_words(unsigned index) const {
    EXPECT_EQ(brw->surface_bos[index], brw->intel.batch->bo);
    return reinterpret_cast<const uint32_t *>(brw->intel.batch->map + brw->surface_offsets[index]);
  }
  const uint32_t *batch_words(uint32_t offset) const {
    return reinterpret_cast<const uint32_t *>(brw->intel.batch->map + offset);
  }

  // Submits the batch with one pointer to `bo` (so that the device sees it
  // and what it points at), and returns the relocations of `bo` (or of the
  // batch itself when `bo` is null) as applied.
  std::vector<seen_reloc> submit_and_read_relocs(drm_intel_bo *bo) {
    intel_batch *batch = brw->intel.batch;
    intel_batch_begin(batch, 2, false);
    intel_batch_emit(batch, MI_NOOP);
    if (bo)
      intel_batch_emit_reloc(batch, bo, 0x4, 0, 0);
    else
      intel_batch_emit(batch, MI_NOOP);
    intel_batch_advance(batch);
    vorn_i915sim_clear_batches();
    intel_batch_flush_at(batch, __FILE__, __LINE__);
    std::vector<seen_reloc> out;
    EXPECT_EQ(vorn_i915sim_batch_count(), 1u);
    const vorn_i915sim_batch *b = vorn_i915sim_get_batch(0);
    if (!b)
      return out;
    const uint64_t address = bo ? bo->offset64 : b->gpu_address;
    for (uint32_t i = 0; i < b->reloc_count; i++) {
      const vorn_i915sim_reloc &r = b->relocs[i];
      if (b->objects[r.object].gpu_address == address)
        out.push_back({r.offset, b->objects[r.target].gpu_address, r.delta, r.read_domains, r.write_domain, r.value});
    }
    return out;
  }
  static const seen_reloc *reloc_at(const std::vector<seen_reloc> &relocs, uint64_t offset) {
    for (const seen_reloc &r : relocs)
      if (r.offset == offset)
        return &r;
    return nullptr;
  }

  struct test_texture {
    intel_texture_object_record obj{};
    gl_tex_image_record image{};
  };
  gl_context *ctx = nullptr;
  gl_texture_state saved_texture{};
  gl_colorbuffer_state saved_color{};
  gl_framebuffer_record *saved_draw = nullptr;
  std::vector<std::unique_ptr<test_texture>> textures;
  std::vector<gl_renderbuffer_record *> renderbuffers;
  gl_framebuffer_record fb{};
};

}  // namespace brw_test
